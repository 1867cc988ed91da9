// The fatal halt: the last log lines, the host's last callbacks, an optional
// stack dump of every thread by the debugger, and the end of the process
// without exit handlers.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/clock.h"
#include "pub/elog/elog_internal.h"
#include "wv/wv_ecode.h"

using namespace wv::elog;

namespace
{

constexpr char kSharedStorageHint[] = "suggest to check shared storage";

void pause_for(int32_t ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

using wv::mono_ms;

// Keeps the lines of the debugger's output that are back-trace lines (after a
// leading "(gdb) " prompt is dropped): those beginning with '#' or "Thread".
class TraceFilter
{
  public:
    // Feeds raw output; complete kept lines go to out.
    template <typename Sink> void feed(const char *p, size_t n, Sink &&out)
    {
        for (size_t i = 0; i < n; i++) {
            char ch = p[i];
            if (ch == '\n') {
                finish(out);
                continue;
            }
            if (len_ < sizeof(line_) - 1)
                line_[len_++] = ch;
            else
                overflow_ = true;
        }
    }
    template <typename Sink> void end(Sink &&out)
    {
        if (len_ > 0 || overflow_)
            finish(out);
    }

  private:
    template <typename Sink> void finish(Sink &&out)
    {
        const char *s = line_;
        size_t n = len_;
        static constexpr char kPrompt[] = "(gdb) ";
        if (n >= sizeof(kPrompt) - 1 && memcmp(s, kPrompt, sizeof(kPrompt) - 1) == 0) {
            s += sizeof(kPrompt) - 1;
            n -= sizeof(kPrompt) - 1;
        }
        if ((n > 0 && s[0] == '#') || (n >= 6 && memcmp(s, "Thread", 6) == 0)) {
            out(s, n);
            out("\n", 1);
        }
        len_ = 0;
        overflow_ = false;
    }

    char line_[4096];
    size_t len_ = 0;
    bool overflow_ = false; // a longer line keeps its first 4,095 bytes
};

// Collects kept output in chunks for the dump file, opened at the first chunk.
// The chunk buffer is mapped rather than taken from the heap, which may be
// what the halt is about, or from a stack that may be small.
class DumpWriter
{
  public:
    DumpWriter()
    {
        void *p = mmap(nullptr, ELOG_GDB_CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        buf_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
        failed_ = buf_ == nullptr;
    }
    ~DumpWriter()
    {
        flush();
        if (fd_ >= 0)
            close(fd_);
        if (buf_ != nullptr)
            munmap(buf_, ELOG_GDB_CHUNK);
    }
    DumpWriter(const DumpWriter &) = delete;
    DumpWriter &operator=(const DumpWriter &) = delete;
    void add(const char *p, size_t n)
    {
        while (n > 0 && !failed_) {
            size_t take = n < ELOG_GDB_CHUNK - len_ ? n : ELOG_GDB_CHUNK - len_;
            memcpy(buf_ + len_, p, take);
            len_ += take;
            p += take;
            n -= take;
            if (len_ == ELOG_GDB_CHUNK)
                flush();
        }
    }
    void flush()
    {
        if (len_ == 0 || failed_)
            return;
        if (fd_ < 0 && !open_file()) {
            failed_ = true;
            return;
        }
        // After a chunk that could not be written the dump stops: later
        // chunks would follow a gap in the file and read as one whole dump.
        if (!write_whole(fd_, buf_, len_))
            failed_ = true;
        len_ = 0;
    }

  private:
    bool open_file()
    {
        elog_report_ex(ELOG_INFO, "gdb thread info");
        time_t now = time(nullptr);
        if (now < 0)
            now = 2147483647;
        struct tm tm = {};
        localtime_r(&now, &tm);
        char name[ELOG_FILE_NAME_SIZE];
        snprintf(name, sizeof(name), "../log/wv_%s_%04d%02d.log", global_elog_var.inst_name,
                 tm.tm_year + 1900, tm.tm_mon + 1);
        fd_ = open_append(name);
        if (fd_ >= 0)
            return true;
        if (global_elog_hook.dir_create != nullptr)
            global_elog_hook.dir_create("../log");
        snprintf(name, sizeof(name), "../log/wv_%s_00.log", global_elog_var.inst_name);
        fd_ = open_append(name);
        return fd_ >= 0;
    }

    char *buf_ = nullptr;
    size_t len_ = 0;
    int fd_ = -1;
    bool failed_ = false;
};

// The debugger's full name from PATH, found before the fork so that the
// child only has to exec it. false when there is none.
bool find_gdb(char (&out)[ELOG_FILE_NAME_SIZE])
{
    const char *path = getenv("PATH");
    if (path == nullptr || path[0] == '\0')
        path = "/usr/bin:/bin";
    for (const char *p = path;;) {
        const char *colon = strchr(p, ':');
        size_t n = colon == nullptr ? strlen(p) : static_cast<size_t>(colon - p);
        // Only absolute directories: a relative one would make the halt run
        // whatever "gdb" lies in the working directory.
        if (n > 0 && p[0] == '/' && n + 5 < sizeof(out)) {
            memcpy(out, p, n);
            memcpy(out + n, "/gdb", 5);
            if (access(out, X_OK) == 0)
                return true;
        }
        if (colon == nullptr)
            return false;
        p = colon + 1;
    }
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_gdb(const char *gdb, const int (&out_pipe)[2], const int (&go_pipe)[2],
                           char *const argv[])
{
    close(out_pipe[0]);
    close(go_pipe[1]);
    int out_fd = out_pipe[1];
    // Waits until the parent has named this process its tracer and closed
    // its end of the pipe.
    char go;
    while (read(go_pipe[0], &go, 1) < 0 && errno == EINTR) {
    }
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0)
        dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    // Nothing of the halting process (sockets, pipes, locks on files) stays
    // open in the debugger.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    execv(gdb, argv);
    _exit(127);
}

} // namespace

namespace wv::elog
{
HaltWaits g_halt_waits = {pause_for, kGdbTimeoutMs};
} // namespace wv::elog

extern "C" {

int32_t wv_sys_halt_gdb(void *)
{
    pid_t self = getpid();
    char exe[64], pid_text[24];
    snprintf(exe, sizeof(exe), "/proc/%d/exe", static_cast<int>(self));
    snprintf(pid_text, sizeof(pid_text), "%d", static_cast<int>(self));
    char arg0[] = "gdb", quiet[] = "--quiet", nx[] = "-nx", batch[] = "-batch", ex[] = "-ex",
         cmd[] = "thread apply all bt";
    char *const argv[] = {arg0, quiet, nx, batch, ex, cmd, exe, pid_text, nullptr};
    char gdb[ELOG_FILE_NAME_SIZE];
    if (!find_gdb(gdb))
        return 0;

    int out_pipe[2], go_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return 0;
    if (pipe2(go_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return 0;
    }
    pid_t child = fork();
    if (child == 0)
        exec_gdb(gdb, out_pipe, go_pipe, argv);
    close(out_pipe[1]);
    close(go_pipe[0]);
    if (child < 0) {
        close(out_pipe[0]);
        close(go_pipe[1]);
        return 0;
    }
    // Where the system restricts tracing to ancestors, the debugger (a child)
    // may attach only when named; elsewhere this fails harmlessly.
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    close(go_pipe[1]);

    TraceFilter filter;
    DumpWriter dump;
    auto sink = [&dump](const char *p, size_t n) { dump.add(p, n); };
    int64_t deadline = mono_ms() + g_halt_waits.gdb_timeout_ms;
    bool timed_out = false;
    char chunk[4096];
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        struct pollfd pfd = {out_pipe[0], POLLIN, 0};
        int pr = poll(&pfd, 1, static_cast<int>(left));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0) {
            timed_out = pr == 0;
            break;
        }
        ssize_t n = read(out_pipe[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filter.feed(chunk, static_cast<size_t>(n), sink);
    }
    filter.end(sink);
    dump.flush();
    close(out_pipe[0]);
    if (timed_out)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void wv_sys_halt(const char *reason, int32_t code)
{
    wv_sys_halt_low_inner(reason, code, 1, -1);
}

void wv_sys_halt_low_inner(const char *reason, int32_t code, int32_t dump_allowed,
                           int32_t message_number)
{
    wv_halt_ctx_t ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.thread_id = static_cast<int32_t>(elog_thread_self_id());
    ctx.active = 1;
    uint64_t addr = reinterpret_cast<uintptr_t>(&ctx);
    srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(addr) ^
          static_cast<unsigned>(addr >> 32));

    const elog_hook_t &hook = global_elog_hook;
    bool has_reason = reason != nullptr && reason[0] != '\0';
    elog_report_ex(ELOG_FATAL, "[for wem]SYSTEM SHUTDOWN ABORT.");
    if (hook.shared_storage != nullptr && has_reason && strcasestr(reason, kSharedStorageHint)) {
        hook.shared_storage();
        g_halt_waits.pause_ms(kSharedStoragePauseMs);
    }
    if (has_reason) {
        if (message_number == ELOG_NO_EID)
            elog_report_ex(ELOG_FATAL, "%s", reason);
        else
            elog_st_report(message_number, 0);
    }
    if (code < 0)
        elog_report_ex(ELOG_FATAL, "code = %d, wv_sys_halt now!!!", code);
    if (hook.rfil_count != nullptr)
        elog_report_ex(ELOG_INFO, "total %d rfil opened!", hook.rfil_count());
    if (hook.halt_first != nullptr) {
        hook.halt_first(&ctx);
        if (hook.halt_second != nullptr)
            hook.halt_second(0);
        if (hook.halt_third != nullptr)
            hook.halt_third();
    }
    if (code == 0 || code == EC_DB_VERSION_MISMATCH)
        _exit(-1);
    if (enabled() && global_elog_var.gdb_flag != 0 && dump_allowed == 1) {
        elog_report_ex(ELOG_INFO, "begin generate gdb thread info...");
        wv_sys_halt_gdb(nullptr);
        elog_report_ex(ELOG_INFO, "generate gdb thread info end!");
    }
    if (code > 0)
        _exit(-1);
    if (hook.halt_last != nullptr)
        hook.halt_last(&ctx);
    raise(SIGFPE);
    abort();
}

} // extern "C"
