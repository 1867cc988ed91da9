// The fatal halt ends the process the same way with or without a host; these
// run each halt in a child process and check how it ended and what it logged.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "elog_fixture.h"
#include "pub/elog/elog_internal.h"
#include "wv/wv_ecode.h"

namespace
{

using elogtest::body_of;
using elogtest::ElogFixture;

// The first FATAL line each halt writes, before its reason.
constexpr char kAbortLine[] = "[for wem]SYSTEM SHUTDOWN ABORT.";

class HaltDeath : public ElogFixture
{
  protected:
    // The bodies of the logged lines and their levels, "LEVEL|body".
    std::vector<std::string> logged() const
    {
        std::vector<std::string> out;
        for (const std::string &l : log_lines()) {
            // The level is the text between a line's first '[' and first ']'; body_of supplies the
            // body, giving "LEVEL|body".
            size_t a = l.find('['), b = l.find(']');
            out.push_back(l.substr(a + 1, b - a - 1) + "|" + body_of(l));
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

// Callbacks record into a file so the parent can see what the child ran.
std::string g_mark_file;
// The callbacks run inside the EXPECT_EXIT child, whose memory the parent never sees, so each mark
// is appended to a file; closing after every write puts the line in the file before the child ends
// abruptly.
void mark(const char *what)
{
    FILE *f = fopen(g_mark_file.c_str(), "a");
    if (f != nullptr) {
        fprintf(f, "%s\n", what);
        fclose(f);
    }
}
// Its value shows up as the INFO line "total 7 rfil opened!".
int32_t rfil_count()
{
    return 7;
}
// Records whether the context's thread_id matches the calling thread and what its active field
// holds; the tests expect "tid_ok=1 active=1".
void halt_first(void *ctx)
{
    auto *c = static_cast<wv_halt_ctx_t *>(ctx);
    char text[96];
    snprintf(text, sizeof(text), "first tid_ok=%d active=%llu",
             c->thread_id == static_cast<int32_t>(elog_thread_self_id()),
             static_cast<unsigned long long>(c->active));
    mark(text);
}
// Records whether the halt passed 0.
void halt_second(int32_t arg)
{
    mark(arg == 0 ? "second 0" : "second ?");
}
void halt_third()
{
    mark("third");
}
void halt_last(void *)
{
    mark("last");
}
void shared_storage()
{
    mark("storage");
}

// The order of lines in the marks file shows the order in which the halt calls these slots.
void install_all_hooks()
{
    global_elog_hook.rfil_count = rfil_count;
    global_elog_hook.halt_first = halt_first;
    global_elog_hook.halt_second = halt_second;
    global_elog_hook.halt_third = halt_third;
    global_elog_hook.halt_last = halt_last;
    global_elog_hook.shared_storage = shared_storage;
}

// Code 0 writes only the abort line and the reason, with no code line or rfil count, then exits
// with 255.
TEST_F(HaltDeath, CodeZeroExitsAtOnceWithoutCodeLine)
{
    enable();
    EXPECT_EXIT(wv_sys_halt("disk gone", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(), (Lines{std::string("FATAL|") + kAbortLine, "FATAL|disk gone"}));
}

// Code -1 logs the code line and the rfil count, runs first, second, third and last in that order,
// then dies by SIGFPE.
TEST_F(HaltDeath, MinusOneRunsCallbacksAndRaisesSigfpe)
{
    enable();
    g_mark_file = dir_.file("marks");
    install_all_hooks();
    EXPECT_EXIT(wv_sys_halt("os_mutex_enter failure, code = 22", -1),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EQ(logged(),
              (Lines{std::string("FATAL|") + kAbortLine, "FATAL|os_mutex_enter failure, code = 22",
                     "FATAL|code = -1, wv_sys_halt now!!!", "INFO|total 7 rfil opened!"}));
    EXPECT_EQ(wvtest::read_file(g_mark_file), "first tid_ok=1 active=1\nsecond 0\nthird\nlast\n");
}

// This code ends with exit 255 after the code line; halt_last is not called.
TEST_F(HaltDeath, DbVersionMismatchExitsAtOnceAfterTheCodeLine)
{
    enable();
    g_mark_file = dir_.file("marks");
    install_all_hooks();
    EXPECT_EXIT(wv_sys_halt("DB version mismatch", EC_DB_VERSION_MISMATCH),
                ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(),
              (Lines{std::string("FATAL|") + kAbortLine, "FATAL|DB version mismatch",
                     "FATAL|code = -109, wv_sys_halt now!!!", "INFO|total 7 rfil opened!"}));
    // Slot 12 belongs to the abnormal end only.
    EXPECT_EQ(wvtest::read_file(g_mark_file), "first tid_ok=1 active=1\nsecond 0\nthird\n");
}

TEST_F(HaltDeath, PositiveCodeExitsWithoutCodeLine)
{
    enable();
    g_mark_file = dir_.file("marks");
    install_all_hooks();
    global_elog_hook.halt_first = nullptr; // slots 14 and 15 follow slot 2 only
    // Code 801 logs the rfil count but no code line; with halt_first cleared, the marks file stays
    // empty.
    EXPECT_EXIT(wv_sys_halt("license expired", 801), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(), (Lines{std::string("FATAL|") + kAbortLine, "FATAL|license expired",
                               "INFO|total 7 rfil opened!"}));
    EXPECT_EQ(wvtest::read_file(g_mark_file), "");
}

void storage_logs()
{
    // Logging from inside the callback places its line in the log, showing when the halt calls it.
    elog_report_ex(ELOG_WARNING, "storage callback");
}

// Puts the halt's waits back after a test changed them.
class HaltWaitsGuard
{
  public:
    HaltWaitsGuard() : saved_(wv::elog::g_halt_waits) {}
    ~HaltWaitsGuard() { wv::elog::g_halt_waits = saved_; }
    HaltWaitsGuard(const HaltWaitsGuard &) = delete;
    HaltWaitsGuard &operator=(const HaltWaitsGuard &) = delete;

  private:
    // A copy of the whole struct, so both pause_ms and gdb_timeout_ms are restored in the parent
    // when the test ends.
    wv::elog::HaltWaits saved_;
};

// Stands for the pause: logs what was asked, where it was asked.
void log_pause(int32_t ms)
{
    // Replaces the real sleep: the test sees the 3000 ms request as a log line and waits for
    // nothing.
    elog_report_ex(ELOG_INFO, "pause of %d ms", ms);
}

TEST_F(HaltDeath, SharedStorageHintCallsSlot13AndWaits)
{
    enable();
    global_elog_hook.shared_storage = storage_logs;
    HaltWaitsGuard waits;
    wv::elog::g_halt_waits.pause_ms = log_pause;
    // The third argument 0 and fourth -1 give no dump and no numbered message; the reason carries
    // the shared-storage hint, and the negative code ends the process by SIGFPE.
    EXPECT_EXIT(wv_sys_halt_low_inner("[!!!WSC INFO!!!]failed to write voting disk, SUGGEST TO "
                                      "Check Shared Storage",
                                      -14003, 0, -1),
                ::testing::KilledBySignal(SIGFPE), "");
    // Three seconds for the host, after its callback and before the reason.
    EXPECT_EQ(logged(),
              (Lines{std::string("FATAL|") + kAbortLine, "WARNING|storage callback",
                     "INFO|pause of 3000 ms",
                     "FATAL|[!!!WSC INFO!!!]failed to write voting disk, SUGGEST TO Check Shared "
                     "Storage",
                     "FATAL|code = -14003, wv_sys_halt now!!!"}));
}

// The time a thread of this process has asked the kernel to sleep, read from
// the arguments of the sleep call it is blocked in; false while it is not.
bool asked_sleep(pid_t tid, timespec *out)
{
    // The file starts with the syscall number and then its arguments in hex, which strtoul reads
    // with base 0; a thread not in a syscall shows no leading number, so strtol consumes nothing
    // and the result is false.
    std::string call = wvtest::read_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    char *p = nullptr;
    long nr = strtol(call.c_str(), &p, 10);
    if (p == call.c_str())
        return false;
    unsigned long args[3] = {};
    for (unsigned long &a : args)
        a = strtoul(p, &p, 0);
    // clock_nanosleep takes (clock, flags, request), so its request is the third argument;
    // nanosleep's is the first.
    const timespec *req = nr == SYS_clock_nanosleep ? reinterpret_cast<const timespec *>(args[2])
                          : nr == SYS_nanosleep     ? reinterpret_cast<const timespec *>(args[0])
                                                    : nullptr;
    if (req == nullptr)
        return false;
    // The request lies in the sleeping thread's frame, which stays put while
    // the thread is blocked. It is copied by the kernel, as a debugger would,
    // since it is that thread's memory and no lock orders the read.
    iovec local{out, sizeof *out};
    iovec remote{const_cast<timespec *>(req), sizeof *req};
    // Success only when the whole timespec was copied.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) ==
           static_cast<ssize_t>(sizeof *out);
}

// An empty handler makes SIGUSR1 cut the sleep short instead of killing the process.
void on_signal(int) {}

// The pause the halt makes unless a test replaces it asks the kernel for the
// whole time, seconds and milliseconds both, and really sleeps; a signal cuts
// it short, which ends each case here at once.
TEST(HaltWaits, PauseAsksForTheWholeTime)
{
    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    struct Case {
        int32_t ms;
        time_t sec;
        long nsec;
    };
    // Milliseconds split into seconds and nanoseconds: 1001 ms becomes 1 s and 1,000,000 ns, and
    // 25 ms becomes 0 s and 25,000,000 ns.
    const Case cases[] = {
        {wv::elog::kSharedStoragePauseMs, 3, 0}, {1001, 1, 1000000}, {25, 0, 25000000}};
    for (const Case &c : cases) {
        // The sleeper publishes its kernel thread id through an atomic, and wait/notify makes the
        // main thread read it only after it is set.
        std::atomic<pid_t> tid{0};
        std::atomic<bool> back{false};
        std::thread sleeper([&] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            tid.notify_one();
            wv::elog::g_halt_waits.pause_ms(c.ms);
            back = true;
        });
        tid.wait(0);
        timespec asked{};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls until the thread is seen blocked in its sleep call, with a 60 s limit; if the
        // pause returns first, asked stays zero and the checks fail.
        while (!back && !asked_sleep(tid, &asked) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(asked.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(asked.tv_nsec, c.nsec) << c.ms;
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        sleeper.join();
    }
    sigaction(SIGUSR1, &old, nullptr);

    // The pause actually sleeps at least as long as asked.
    auto start = std::chrono::steady_clock::now();
    wv::elog::g_halt_waits.pause_ms(25);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST_F(HaltDeath, ReasonWithoutHintDoesNotCallSlot13)
{
    enable();
    global_elog_hook.shared_storage = storage_logs;
    // Without the hint text in the reason, the storage callback writes no line.
    EXPECT_EXIT(wv_sys_halt("shared storage is fine", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(),
              (Lines{std::string("FATAL|") + kAbortLine, "FATAL|shared storage is fine"}));
}

TEST_F(HaltDeath, ReasonIsNeverAFormat)
{
    enable();
    // The reason is logged literally; its % sequences come out unchanged.
    EXPECT_EXIT(wv_sys_halt("disk 100% full %s %n %d", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(),
              (Lines{std::string("FATAL|") + kAbortLine, "FATAL|disk 100% full %s %n %d"}));
}

TEST_F(HaltDeath, NullOrEmptyReason)
{
    enable();
    g_mark_file = dir_.file("marks");
    global_elog_hook.shared_storage = shared_storage;
    // A null reason writes no reason line, and an empty one adds nothing either; the number 47
    // with a null reason adds no line, and the storage callback is never called.
    EXPECT_EXIT(wv_sys_halt(nullptr, -1), ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(wv_sys_halt("", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(wv_sys_halt_low_inner(nullptr, 5, 1, 47), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(),
              (Lines{std::string("FATAL|") + kAbortLine, "FATAL|code = -1, wv_sys_halt now!!!",
                     std::string("FATAL|") + kAbortLine, std::string("FATAL|") + kAbortLine}));
    EXPECT_EQ(wvtest::read_file(g_mark_file), "");
}

TEST_F(HaltDeath, DisabledLogWritesNothingAndEndsTheSameWay)
{
    enable();
    // Logging is switched off while gdb_flag is set; the halts still end in the same four ways,
    // and the log file is never created.
    global_elog_var.enable = 0;
    global_elog_var.gdb_flag = 1;
    EXPECT_EXIT(wv_sys_halt("gone", -1), ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(wv_sys_halt("gone", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(wv_sys_halt("gone", EC_DB_VERSION_MISMATCH), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(wv_sys_halt("gone", 801), ::testing::ExitedWithCode(255), "");
    struct stat st;
    EXPECT_NE(stat(current_log().c_str(), &st), 0);
}

TEST_F(HaltDeath, NumberedMessageInsteadOfTheReason)
{
    enable();
    // With the table created, the kept reason gets a "[EID:n]" prefix and loses its trailing
    // newline.
    ASSERT_EQ(elog_sel_arr_create(), 0);
    EXPECT_EXIT(
        wv_sys_halt_low_inner("ini_set_para_value write file fail! out of space!\n", -523, 1, 47),
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(wv_sys_halt_low_inner("blob data format invalid", -1, 1, 55),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EQ(
        logged(),
        (Lines{std::string("FATAL|") + kAbortLine,
               "FATAL|[EID:47]ini_set_para_value write file fail! out of space!",
               "FATAL|code = -523, wv_sys_halt now!!!", std::string("FATAL|") + kAbortLine,
               "FATAL|[EID:55]blob data format invalid", "FATAL|code = -1, wv_sys_halt now!!!"}));
}

// Catching SIGFPE lets the raise return, after which the halt aborts.
void fpe_handler(int) {}

TEST_F(HaltDeath, AbortsWhenSigfpeComesBack)
{
    enable();
    // In both children SIGFPE cannot end the process, the first by blocking it and the second by
    // handling it, so the halt falls back to SIGABRT.
    EXPECT_EXIT(
        {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGFPE);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            wv_sys_halt("blocked", -1);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            signal(SIGFPE, fpe_handler);
            wv_sys_halt("handled", -1);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

void at_exit_mark()
{
    mark("exit handler");
}

TEST_F(HaltDeath, NoExitHandlersRun)
{
    enable();
    g_mark_file = dir_.file("marks");
    // Handlers registered with atexit in the child do not run when the halt exits with 255, for
    // code 801 or 0.
    EXPECT_EXIT(
        {
            atexit(at_exit_mark);
            wv_sys_halt("no handlers", 801);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            atexit(at_exit_mark);
            wv_sys_halt("no handlers", 0);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(wvtest::read_file(g_mark_file), "");
}

TEST_F(HaltDeath, WatchedCodeInHaltModeHalts)
{
    enable();
    elog_wverr_clear();
    // Watching -503 in halt mode makes reporting it log a WARNING with code, file and line, then
    // halt with the code shown in the code line.
    ASSERT_EQ(elog_wverr_set(-503, ELOG_WVERR_HALT), 0);
    EXPECT_EXIT(elog_try_report_wverr(-503, "mem.c", 88), ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EQ(logged(),
              (Lines{"WARNING|wverr, code[-503] file_name[mem.c : line 88], elog_mode[2]",
                     std::string("FATAL|") + kAbortLine, "FATAL|halt in elog_try_report_wverr",
                     "FATAL|code = -543, wv_sys_halt now!!!"}));
    // The watch was set in the parent, so it is cleared here to keep later tests from seeing it.
    elog_wverr_clear();
}

bool have_gdb()
{
    // system returns 0 only when gdb --version succeeds.
    return system("gdb --version >/dev/null 2>&1") == 0;
}

class HaltDump : public HaltDeath
{
};

TEST_F(HaltDump, StackDumpOfEveryThread)
{
    if (!have_gdb())
        GTEST_SKIP() << "gdb is not installed";
    enable();
    work_in_dir();
    elog_dll_set_gdb_flag(1);
    // The child starts a second thread waiting in pause() and waits until it runs, so the dump has
    // at least two threads; code 801 with gdb_flag set makes the halt dump.
    EXPECT_EXIT(
        {
            // A second thread, waiting, must show in the dump too.
            static std::atomic<bool> started{false};
            std::thread([] {
                started = true;
                started.notify_one();
                pause();
            }).detach();
            started.wait(false);
            wv_sys_halt("dump me", 801);
        },
        ::testing::ExitedWithCode(255), "");
    std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 6u) << read_log();
    EXPECT_EQ(body_of(lines[1]), "dump me");
    EXPECT_EQ(body_of(lines[2]), "begin generate gdb thread info...");
    EXPECT_EQ(body_of(lines[3]), "gdb thread info");
    EXPECT_EQ(body_of(lines.back()), "generate gdb thread info end!");
    // Between them: only back-trace lines, at least one thread with frames,
    // among them the halt itself.
    size_t threads = 0, frames = 0;
    bool halt_frame = false;
    // Skips the four lines before the dump (abort, reason, begin, header) and the closing line.
    for (size_t i = 4; i + 1 < lines.size(); i++) {
        const std::string &l = lines[i];
        ASSERT_TRUE(l.rfind("Thread", 0) == 0 || l.rfind("#", 0) == 0) << l;
        threads += l.rfind("Thread", 0) == 0;
        frames += l.rfind("#", 0) == 0;
        halt_frame = halt_frame || l.find("wv_sys_halt") != std::string::npos;
    }
    EXPECT_GE(threads, 2u);
    EXPECT_GE(frames, 3u);
    EXPECT_TRUE(halt_frame) << read_log();
}

TEST_F(HaltDump, NoDumpWhenNotAllowed)
{
    enable();
    work_in_dir();
    elog_dll_set_gdb_flag(1);
    EXPECT_EXIT(wv_sys_halt_low_inner("no dump", 801, 0, -1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(wv_sys_halt("no dump at code 0", 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(), (Lines{std::string("FATAL|") + kAbortLine, "FATAL|no dump",
                               std::string("FATAL|") + kAbortLine, "FATAL|no dump at code 0"}));
}

// A stand-in debugger that prints a fixed text: the filter keeps back-trace
// lines only, after dropping a leading prompt.
TEST_F(HaltDump, OutputIsFilteredLikeTheBackTraceFilter)
{
    enable();
    work_in_dir();
    elog_dll_set_gdb_flag(1);
    std::string bin = dir_.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::string big;
    for (int i = 0; i < 2000; i++)
        big += "#" + std::to_string(i) + " frame of a long back trace\n"; // > 32,640 bytes
    ASSERT_TRUE(wvtest::write_file(dir_.file("big.txt"), big));
    ASSERT_TRUE(wvtest::write_file(bin + "/gdb", "#!/bin/sh\n"
                                                 "echo 'Reading symbols...'\n"
                                                 "echo '(gdb) Thread 1 (LWP 5):'\n"
                                                 "echo '(gdb) #0  main ()'\n"
                                                 "echo 'warning: #not a frame'\n"
                                                 "echo '  #1 indented'\n"
                                                 "echo 'Threads are many'\n"
                                                 "echo '(gdb) (gdb) #2 two prompts'\n"
                                                 "/bin/cat " +
                                                     dir_.file("big.txt") +
                                                     "\n"
                                                     "printf '#last without newline'\n"));
    ASSERT_EQ(chmod((bin + "/gdb").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            setenv("PATH", bin.c_str(), 1);
            wv_sys_halt("fake dump", 801);
        },
        ::testing::ExitedWithCode(255), "");
    std::vector<std::string> lines = log_lines();
    // Four lines before the dump, three kept prompt lines, the 2000 frames, the unterminated last
    // line and the closing line; "Reading symbols", "warning:", indented and twice-prompted lines
    // are dropped because after one leading prompt they start with neither "Thread" nor "#".
    ASSERT_EQ(lines.size(), 4u + 3u + 2000u + 1u + 1u);
    EXPECT_EQ(body_of(lines[3]), "gdb thread info");
    // Dump lines are written bare, with no log prefix, so they are compared whole.
    EXPECT_EQ(lines[4], "Thread 1 (LWP 5):");
    EXPECT_EQ(lines[5], "#0  main ()");
    EXPECT_EQ(lines[6], "Threads are many");
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(lines[7 + i], "#" + std::to_string(i) + " frame of a long back trace");
    EXPECT_EQ(lines[2007], "#last without newline");
    EXPECT_EQ(body_of(lines[2008]), "generate gdb thread info end!");
}

// A debugger that never ends is killed when its time is up, and the halt
// goes on to end the process.
TEST_F(HaltDump, HangingDebuggerIsKilledInTime)
{
    enable();
    work_in_dir();
    elog_dll_set_gdb_flag(1);
    std::string bin = dir_.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_TRUE(wvtest::write_file(bin + "/gdb", "#!/bin/sh\nexec /bin/sleep 600\n"));
    ASSERT_EQ(chmod((bin + "/gdb").c_str(), 0755), 0);
    HaltWaitsGuard waits;
    // The debugger is killed after 100 ms instead of its 600 s sleep; with no output, only the
    // begin and end lines are logged.
    wv::elog::g_halt_waits.gdb_timeout_ms = 100;
    EXPECT_EXIT(
        {
            setenv("PATH", bin.c_str(), 1);
            wv_sys_halt("hanging debugger", 801);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(logged(), (Lines{std::string("FATAL|") + kAbortLine, "FATAL|hanging debugger",
                               "INFO|begin generate gdb thread info...",
                               "INFO|generate gdb thread info end!"}));
}

TEST_F(HaltDump, NoOutputWritesNoDumpHeader)
{
    enable();
    work_in_dir();
    elog_dll_set_gdb_flag(1);
    std::string bin = dir_.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // A debugger whose output keeps no line, and a PATH with no debugger at all, both log just the
    // begin and end lines with no header.
    ASSERT_TRUE(wvtest::write_file(bin + "/gdb", "#!/bin/sh\necho 'nothing to keep'\nexit 3\n"));
    ASSERT_EQ(chmod((bin + "/gdb").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            setenv("PATH", bin.c_str(), 1);
            wv_sys_halt("quiet dump", -1);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(
        {
            setenv("PATH", dir_.file("nowhere").c_str(), 1);
            wv_sys_halt("no debugger", 801);
        },
        ::testing::ExitedWithCode(255), "");
    // For code -1 the dump follows the code line, and the process then dies by SIGFPE.
    EXPECT_EQ(
        logged(),
        (Lines{std::string("FATAL|") + kAbortLine, "FATAL|quiet dump",
               "FATAL|code = -1, wv_sys_halt now!!!", "INFO|begin generate gdb thread info...",
               "INFO|generate gdb thread info end!", std::string("FATAL|") + kAbortLine,
               "FATAL|no debugger", "INFO|begin generate gdb thread info...",
               "INFO|generate gdb thread info end!"}));
}

} // namespace
