// Named pipe pairs between processes, timed reads, processes and their exit
// codes and names, and the password prompt in a pseudo-terminal and on a
// pipe.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>

#include "../../pub/elog/elog_fixture.h"
#include "ipc_test_util.h"
#include "wv/os_pipe.h"

using namespace ipctest;

namespace
{

// Works in a temporary directory, where the server's FIFOs are made; every
// FIFO a test names is removed afterwards.
class Pipe : public ::testing::Test
{
  protected:
    // Moves into the temporary directory so that the FIFOs the server makes under relative names
    // land there; the old directory is saved first so that TearDown can return to it.
    void SetUp() override
    {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Returns to the saved directory so that later tests do not run inside this test's temporary
    // one.
    void TearDown() override { EXPECT_EQ(chdir(old_cwd_.c_str()), 0); }

    // Registers the paths that dir_.file gives for both FIFO names of a pair, so IpcObjects
    // unlinks them even when an assertion ends the test early.
    void record(const os_pipe2 &p)
    {
        objs.file(dir_.file(p.rd_name));
        objs.file(dir_.file(p.wr_name));
    }

    // Byte i is (i * 131 + seed) & 0xFF, e.g. with seed 1 the bytes start 1, 132, 7, so two seeds
    // give two different messages and a swapped or shifted reply fails the comparison.
    static std::string pattern(size_t n, int seed)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) & 0xFF);
        return s;
    }

    // Members are destroyed in reverse order, so objs unlinks the recorded FIFOs before dir_ goes.
    wvtest::TempDir dir_;
    std::string old_cwd_;
    IpcObjects objs;
};

// Uses the steady clock, which wall-clock changes do not move, and truncates to whole
// milliseconds.
int64_t elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

TEST_F(Pipe, ServerAndClientExchangeLongMessages)
{
    // With the mask at 0 the 0600 checked below is the mode the call itself asks for; the old mask
    // is put back at once so nothing else is affected.
    mode_t old = umask(0);
    os_pipe2 srv{};
    ASSERT_EQ(os_pipe_create_server(1234, &srv), 1);
    umask(old);
    record(srv);
    char base[OS_PIPE_NAME_SIZE];
    ASSERT_EQ(os_pipe_get_name(base, &srv), 1);
    EXPECT_EQ(std::string(srv.rd_name), std::string(base) + "_RD");
    EXPECT_EQ(std::string(srv.wr_name), std::string(base) + "_WR");
    // The base name starts with the fixed mark and carries the number passed to
    // os_pipe_create_server as "_p1234_".
    EXPECT_EQ(std::string(base).rfind("WV_PIPE_NUMBER_", 0), 0u) << base;
    EXPECT_NE(std::string(base).find("_p1234_"), std::string::npos) << base;
    for (const char *n : {srv.rd_name, srv.wr_name}) {
        struct stat st {
        };
        ASSERT_EQ(stat(n, &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // The server end is opened before the fork, so the child only has to find and open the
    // existing FIFOs.
    ASSERT_EQ(os_pipe_open_server(&srv, 1000), 1);

    const std::string ask = pattern(10000, 1), answer = pattern(10000, 2);
    std::string b(base);
    // Each failed step returns its own code (1 to 4), so the status from wait_child tells which
    // step broke; the references in the lambda point into the child's own copy of this memory
    // after the fork.
    pid_t c = fork_child(objs, [&] {
        os_pipe2 cli{};
        if (os_pipe_open_client(b.c_str(), &cli, 1000) != 1)
            return 1;
        std::string got(10000, '\0');
        if (os_pipe_recv(&cli, got.data(), 10000, 1500) != 1 || got != ask)
            return 2;
        if (os_pipe_send(&cli, answer.data(), 10000) != 1)
            return 3;
        return os_pipe_close_client(&cli) == 1 ? 0 : 4;
    });
    // The server writes first and the child answers only after reading all 10,000 bytes, so the
    // two sides never wait on each other at the same time.
    ASSERT_EQ(os_pipe_send(&srv, ask.data(), 10000), 1);
    std::string got(10000, '\0');
    EXPECT_EQ(os_pipe_recv(&srv, got.data(), 10000, 1500), 1);
    EXPECT_TRUE(got == answer);
    EXPECT_EQ(wait_child(objs, c), 0);

    // Short messages through the single calls.
    int32_t n = 0;
    ASSERT_EQ(os_pipe_write(&srv, "ping", 4, &n), 1);
    EXPECT_EQ(n, 4);
    // After disconnecting, the descriptors read -1 and a second disconnect finds nothing to close;
    // destroy unlinks both FIFOs and a second destroy returns 0.
    EXPECT_EQ(os_pipe_disconnect(&srv), 1);
    EXPECT_EQ(srv.fd0, -1);
    EXPECT_EQ(os_pipe_disconnect(&srv), 0); // nothing left to close
    EXPECT_EQ(os_pipe_destroy(&srv), 1);
    struct stat st {
    };
    EXPECT_EQ(stat(srv.rd_name, &st), -1);
    EXPECT_EQ(stat(srv.wr_name, &st), -1);
    EXPECT_EQ(os_pipe_destroy(&srv), 0);
}

TEST_F(Pipe, SinglePieceReadAndWrite)
{
    os_pipe2 srv{};
    ASSERT_EQ(os_pipe_create_server(1, &srv), 1);
    record(srv);
    char base[OS_PIPE_NAME_SIZE];
    ASSERT_EQ(os_pipe_get_name(base, &srv), 1);
    ASSERT_EQ(os_pipe_open_server(&srv, 1000), 1);
    os_pipe2 cli{};
    ASSERT_EQ(os_pipe_open_client(base, &cli, 1000), 1);
    int32_t n = 0;
    ASSERT_EQ(os_pipe_write(&cli, "hello", 5, &n), 1);
    // Zero-filled so that EXPECT_STREQ finds a terminator right after the five bytes read.
    char buf[16] = {};
    ASSERT_EQ(os_pipe_read(&srv, buf, sizeof buf, &n, 1500), 1);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(buf, "hello");
    ASSERT_EQ(os_pipe_write(&srv, "back", 4, &n), 1);
    // Only four bytes come in, over the old "hello", leaving "backo" in buf; hence the comparison
    // of exactly four characters.
    ASSERT_EQ(os_pipe_read(&cli, buf, 4, &n, 1500), 1);
    EXPECT_EQ(std::string(buf, 4), "back");
    EXPECT_EQ(os_pipe_close_client(&cli), 1);
    EXPECT_EQ(os_pipe_disconnect(&srv), 1);
    EXPECT_EQ(os_pipe_destroy(&srv), 1);
}

// A read waits for its whole time-out when nothing arrives, and gives up at
// once when the time-out has passed already.
TEST_F(Pipe, ReadTimeOuts)
{
    os_pipe2 srv{};
    ASSERT_EQ(os_pipe_create_server(2, &srv), 1);
    record(srv);
    ASSERT_EQ(os_pipe_open_server(&srv, 1000), 1);
    // Each pass expects a failed read with n set to -1, errno ETIME and at least the whole
    // time-out spent; the following recv with time-out 0 also fails.
    for (int32_t timeout : {500, 1500}) {
        SCOPED_TRACE(timeout);
        char buf[8];
        int32_t n = 0;
        auto t0 = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(os_pipe_read(&srv, buf, sizeof buf, &n, timeout), 0);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, ETIME);
        EXPECT_GE(elapsed_ms(t0), timeout);
        EXPECT_EQ(os_pipe_recv(&srv, buf, sizeof buf, 0), 0);
    }
    // A message that is there already is read within a short time-out.
    int32_t n = 0;
    // A copy of the server pair whose write end opens the server's read FIFO; the non-blocking
    // open for writing succeeds because srv.fd0 already holds the FIFO open for reading, so the
    // byte written lands where srv reads.
    os_pipe2 loop = srv;
    loop.fd1 = open(srv.rd_name, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(loop.fd1, 0);
    ASSERT_EQ(os_pipe_write(&loop, "x", 1, &n), 1);
    close(loop.fd1);
    char c = 0;
    EXPECT_EQ(os_pipe_read(&srv, &c, 1, &n, 500), 1);
    EXPECT_EQ(c, 'x');

    // The whole seconds since the start already reach the time-out.
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    errno = 0;
    auto t0 = std::chrono::steady_clock::now();
    // The start passed is two seconds back against a 1,500 ms time-out, e.g. now = 100 gives start
    // 98 and 2,000 ms already gone, so the call fails with ETIME well under 500 ms instead of
    // waiting.
    EXPECT_EQ(waitfdtimed(srv.fd0, now - 2, 1500), -1);
    EXPECT_EQ(errno, ETIME);
    EXPECT_LT(elapsed_ms(t0), 500);
    // An invalid descriptor fails too, and readtimed with a zero time-out fails with ETIME.
    EXPECT_EQ(waitfdtimed(-1, now, 1500), -1);
    EXPECT_EQ(readtimed(srv.fd0, &c, 1, 0), -1);
    EXPECT_EQ(errno, ETIME);
    EXPECT_EQ(os_pipe_disconnect(&srv), 1);
    EXPECT_EQ(os_pipe_destroy(&srv), 1);
}

TEST_F(Pipe, FlagsOnBothDescriptors)
{
    os_pipe2 srv{};
    ASSERT_EQ(os_pipe_create_server(3, &srv), 1);
    record(srv);
    ASSERT_EQ(os_pipe_open_server(&srv, 1000), 1);
    // The flag starts clear; set_os_pipe_flag changes both descriptors, after which a read of the
    // empty pipe returns -1 with EAGAIN instead of blocking.
    EXPECT_EQ(fcntl(srv.fd0, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(set_os_pipe_flag(&srv, O_NONBLOCK), 1);
    EXPECT_NE(fcntl(srv.fd0, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(srv.fd1, F_GETFL) & O_NONBLOCK, 0);
    char c;
    EXPECT_EQ(r_read(srv.fd0, &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(clr_os_pipe_flag(&srv, O_NONBLOCK), 1);
    EXPECT_EQ(fcntl(srv.fd0, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(srv.fd1, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(os_pipe_disconnect(&srv), 1);
    // With the descriptors closed by the disconnect there is nothing to set, so the call returns
    // 0.
    EXPECT_EQ(set_os_pipe_flag(&srv, O_NONBLOCK), 0);
    EXPECT_EQ(os_pipe_destroy(&srv), 1);
}

TEST_F(Pipe, NamesAndRefusals)
{
    // An existing FIFO of the base is reported and left in place.
    os_pipe2 a{}, b{};
    // unique_name keeps concurrent runs and other tests off this base; the second create with the
    // same base fails, reports exists = 1 and leaves the first pair's FIFOs in place.
    std::string base = unique_name("WV_PIPE_T");
    ASSERT_EQ(os_pipe_create_server_low(&a, base.c_str(), nullptr), 1);
    record(a);
    int32_t exists = 0;
    EXPECT_EQ(os_pipe_create_server_low(&b, base.c_str(), &exists), 0);
    EXPECT_EQ(exists, 1);
    struct stat st {
    };
    EXPECT_EQ(stat(a.rd_name, &st), 0);
    EXPECT_EQ(stat(a.wr_name, &st), 0);
    // Only the second FIFO exists: the first, made by this call, is removed.
    std::string half = unique_name("WV_PIPE_H");
    // Both names are registered before the call, so whichever of them exists at the end is
    // removed.
    objs.file(dir_.file(half + "_RD"));
    objs.file(dir_.file(half + "_WR"));
    ASSERT_EQ(mkfifo((half + "_WR").c_str(), 0600), 0);
    EXPECT_EQ(os_pipe_create_server_low(&b, half.c_str(), &exists), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(stat((half + "_RD").c_str(), &st), -1);
    EXPECT_EQ(stat((half + "_WR").c_str(), &st), 0);

    // A base too long for the names.
    std::string longer(126, 'W');
    // exists was 1 from the previous call, so the 0 here shows the call resets it when the base is
    // merely too long; a client open with that base fails as well.
    EXPECT_EQ(os_pipe_create_server_low(&b, longer.c_str(), &exists), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(os_pipe_open_client(longer.c_str(), &b, 0), 0);

    // Names without the mark are not a server's pair.
    os_pipe2 other{};
    // A pair made under a base without the mark still works for destroy, but get_name and
    // open_server refuse it.
    ASSERT_EQ(os_pipe_create_server_low(&other, "plain", nullptr), 1);
    record(other);
    char out[OS_PIPE_NAME_SIZE] = "x";
    EXPECT_EQ(os_pipe_get_name(out, &other), 0);
    EXPECT_EQ(os_pipe_open_server(&other, 1000), 0);
    EXPECT_EQ(os_pipe_destroy(&other), 1);
    EXPECT_EQ(os_pipe_destroy(&a), 1);

    // A client whose FIFOs never appear gives up after its time-out.
    os_pipe2 cli{};
    auto t0 = std::chrono::steady_clock::now();
    // With time-out 0 the client gives up in under three seconds and leaves both descriptors at
    // -1.
    EXPECT_EQ(os_pipe_open_client(unique_name("WV_PIPE_none").c_str(), &cli, 0), 0);
    EXPECT_LT(elapsed_ms(t0), 3000);
    EXPECT_EQ(cli.fd0, -1);
    EXPECT_EQ(cli.fd1, -1);
}

// ---- Processes ----

class Prcs : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        // After the fixture's own SetUp, enable() is called; the tests then check logged text
        // through read_log.
        enable();
    }
    // Waits until the child has ended without reaping it, so that the call
    // under test sees it ended.
    static void wait_ended(pid_t pid)
    {
        // WNOWAIT leaves the ended child waitable, so os_prcs_get_exit_code can still reap it and
        // see its status.
        siginfo_t si{};
        waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT);
    }
    IpcObjects objs;
};

TEST_F(Prcs, ExitCodes)
{
    struct Case {
        const char *name;
        const char *path;
        std::vector<const char *> args;
        bool kill_it;
        int code;
    } cases[] = {
        {"exit(3)", "/bin/sh", {"sh", "-c", "exit 3"}, false, 3},
        {"exit(0)", "/bin/sh", {"sh", "-c", "exit 0"}, false, 0},
        {"SIGKILL", "/bin/sleep", {"sleep", "1000"}, true, -1},
        {"exec fails", "/nonexistent/prog", {"prog"}, false, 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char *> argv;
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        // Registered at once, so the IpcObjects destructor kills the child if an assertion below
        // ends the test early.
        pid_t pid = objs.child(os_prcs_create(c.path, argv.data()));
        ASSERT_GT(pid, 0);
        if (c.kill_it) {
            // While the child runs, the call gives 0; after SIGKILL the expected code is -1, and
            // an exec that fails yields 127.
            EXPECT_EQ(os_prcs_get_exit_code(pid), 0); // still running
            EXPECT_EQ(os_prcs_kill(pid), 0);
        }
        wait_ended(pid);
        EXPECT_EQ(os_prcs_get_exit_code(pid), c.code);
        // The exit-code call has reaped the child, so it is dropped from the record and the
        // destructor will not signal a pid that may be reused; asking again gives 0.
        objs.reaped(pid);
        EXPECT_EQ(os_prcs_get_exit_code(pid), 0); // no such child any more
    }
    std::string log = read_log();
    // The failed exec case logs errno 2 with its description.
    EXPECT_NE(log.find("os_prcs_create failed, pid "), std::string::npos) << log;
    EXPECT_NE(log.find(", errno = 2, desc = No such file or directory"), std::string::npos) << log;
}

TEST_F(Prcs, SignalsAndOwnId)
{
    EXPECT_EQ(os_prcs_get_cur_id(), getpid());
    char *argv[] = {const_cast<char *>("sleep"), const_cast<char *>("1000"), nullptr};
    pid_t pid = objs.child(os_prcs_create("/bin/sleep", argv));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(os_prcs_kill_use_signal(pid, SIGTERM), 0);
    wait_ended(pid);
    EXPECT_EQ(os_prcs_get_exit_code(pid), -1);
    objs.reaped(pid);
}

TEST_F(Prcs, NamesAndPaths)
{
    char exe[PATH_MAX] = {};
    // readlink does not terminate the string, so one byte is held back and the returned length
    // builds self.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string self(exe, static_cast<size_t>(n));

    char out[OS_PRCS_NAME_SIZE];
    // The name of this process is the last path component of its executable; the server check
    // answers 100 for it and logs why.
    EXPECT_EQ(os_prcs_get_name(getpid(), out, 1), 0);
    EXPECT_EQ(std::string(out), self.substr(self.rfind('/') + 1));
    EXPECT_EQ(os_prcs_is_wvsvr_prcs(getpid(), 1), 100);
    EXPECT_NE(read_log().find("name(TEST_OS_IPC) is not WVSERVER"), std::string::npos);

    // 0x3FFFFFF0 is 1073741808, the pid that shows in the expected message; a failed lookup
    // returns 100 and leaves out empty.
    EXPECT_EQ(os_prcs_get_name(0x3FFFFFF0, out, 1), 100);
    EXPECT_EQ(out[0], '\0');
    EXPECT_NE(read_log().find("os_prcs_get_name failed, execute fopen(/proc/1073741808/cmdline)"),
              std::string::npos);

    // A program whose name holds the server's name (compared in upper case).
    wvtest::TempDir d;
    // argv[0] is "x", so a match below must come from the executable, a copy of /bin/sleep named
    // to hold the server's name.
    char *argv[] = {const_cast<char *>("x"), const_cast<char *>("1000"), nullptr};
    std::string copy = d.file("wvserver_copy");
    {
        std::string body = wvtest::read_file("/bin/sleep");
        ASSERT_FALSE(body.empty());
        ASSERT_TRUE(wvtest::write_file(copy, body));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    }
    pid_t pid = objs.child(os_prcs_create(copy.c_str(), argv));
    ASSERT_GT(pid, 0);
    // The name is that of the executable, which the exec has set once the
    // link differs from this program's.
    for (int i = 0;
         i < 100000 && os_prcs_get_name(pid, out, 0) == 0 && std::string(out) != "wvserver_copy";
         ++i)
        sched_yield();
    // Until the exec, the forked child still shows this program's name, hence the loop above
    // polling up to 100,000 yields until the name matches or a lookup fails.
    EXPECT_STREQ(out, "wvserver_copy");
    EXPECT_EQ(os_prcs_is_wvsvr_prcs(pid, 0), 0);
    // Kill, wait without reaping, let the exit-code call reap, then drop the pid from the record.
    os_prcs_kill(pid);
    wait_ended(pid);
    os_prcs_get_exit_code(pid);
    objs.reaped(pid);

    char real[OS_PRCS_NAME_SIZE];
    // Only when the path fits the name buffer; e.g. self /a/b/bin/prog gives the log path
    // /a/b/log/, two directories up plus "log/".
    if (self.size() < OS_PRCS_NAME_SIZE) {
        EXPECT_EQ(os_prcs_get_real_path(real), 1);
        EXPECT_EQ(std::string(real), self);
        char logp[OS_PRCS_LOG_PATH_SIZE];
        os_prcs_get_log_path(logp);
        std::string up2 = self.substr(0, self.rfind('/'));
        up2 = up2.substr(0, up2.rfind('/'));
        EXPECT_EQ(std::string(logp), up2 + "/log/");
    }
}

// ---- Password prompt ----

// Reads from the pseudo-terminal's master until want has appeared (or the
// child has gone); everything read is kept.
bool read_until(int master, std::string &seen, const std::string &want)
{
    while (seen.find(want) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        // Gives up after 10 s without output, and on EOF or a read error, so a child that dies
        // cannot hang the test.
        if (poll(&p, 1, 10000) <= 0)
            return false;
        char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

TEST(Passwd, TerminalWithoutEchoCutAndRestDiscarded)
{
    IpcObjects objs;
    int res[2];
    // The child reports through its own pipe, since its terminal output mixes prompts and
    // newlines.
    ASSERT_EQ(pipe(res), 0);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(res[0]);
        char a[8], b[32];
        // a holds 8 bytes, so "abcdefghij" comes back as "abcdefg" and the rest of that line is
        // discarded, leaving "next" for the second prompt; "echo" in the result shows echo
        // restored afterwards.
        int32_t ra = os_get_client_passwd("Password:", a, sizeof a);
        int32_t rb = os_get_client_passwd("Again:", b, sizeof b);
        termios t{};
        tcgetattr(0, &t);
        std::string out = std::to_string(ra) + "|" + a + "|" + std::to_string(rb) + "|" + b + "|" +
                          ((t.c_lflag & ECHO) != 0 ? "echo" : "quiet") + "\n";
        ssize_t w = write(res[1], out.data(), out.size());
        (void)w;
        _exit(0);
    }
    objs.child(pid);
    // The parent's copy of the write end is closed so that the loop below ends once the child
    // exits.
    close(res[1]);
    std::string seen;
    ASSERT_TRUE(read_until(master, seen, "Password:"));
    ASSERT_EQ(write(master, "abcdefghij\n", 11), 11);
    ASSERT_TRUE(read_until(master, seen, "Again:"));
    ASSERT_EQ(write(master, "next\n", 5), 5);
    std::string result;
    char buf[128];
    ssize_t n;
    while ((n = read(res[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(n));
    close(res[0]);
    // Drains what the terminal still prints; the result is ignored because that newline may not
    // come.
    read_until(master, seen, "\n\n"); // the newline after the second line, if any
    EXPECT_EQ(wait_child(objs, pid), 0);
    close(master);
    EXPECT_EQ(result, "1|abcdefg|1|next|echo\n");
    // Nothing typed was echoed.
    EXPECT_EQ(seen.find("abc"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("next"), std::string::npos) << seen;
}

// Without a terminal the standard input is read as it is and the prompt goes
// to the standard error.
TEST(Passwd, PipeAsInput)
{
    IpcObjects objs;
    int in[2], err[2], res[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(res), 0);
    pid_t pid = fork_child(objs, [&] {
        // Without a controlling terminal the prompt cannot use /dev/tty and falls back to the
        // standard streams redirected below.
        setsid(); // no controlling terminal: /dev/tty cannot be opened
        dup2(in[0], 0);
        dup2(err[1], 2);
        close(in[1]);
        close(err[0]);
        close(res[0]);
        char a[8], b[32], c[4];
        int32_t ra = os_get_client_passwd("P:", a, sizeof a);
        // Size 0 returns 0; the last call meets end of input after "next" and returns 0 with c
        // empty.
        int32_t rz = os_get_client_passwd(nullptr, c, 0);
        int32_t rb = os_get_client_passwd(nullptr, b, sizeof b);
        int32_t rc = os_get_client_passwd(nullptr, c, sizeof c);
        std::string out = std::to_string(ra) + a + "|" + std::to_string(rz) + "|" +
                          std::to_string(rb) + b + "|" + std::to_string(rc) + c;
        ssize_t w = write(res[1], out.data(), out.size());
        (void)w;
        return 0;
    });
    // Unused ends are closed so that the child sees end of input once in[1] is closed and the
    // parent's reads end when the child exits.
    close(in[0]);
    close(err[1]);
    close(res[1]);
    const char text[] = "abcdefghijklmnopqrstuvwxyz0123456789-over-one-piece\nnext\n";
    ASSERT_EQ(write(in[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(in[1]);
    EXPECT_EQ(wait_child(objs, pid), 0);
    std::string result, prompt;
    char buf[256];
    ssize_t n;
    while ((n = read(res[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(n));
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        prompt.append(buf, static_cast<size_t>(n));
    close(res[0]);
    close(err[0]);
    EXPECT_EQ(result, "1abcdefg|0|1next|0");
    // Only the non-null prompt appears in the standard error, followed by three newlines.
    EXPECT_EQ(prompt, "P:\n\n\n");
}

} // namespace
