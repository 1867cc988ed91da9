// Helpers of the lock and event tests: a fixture with the event log enabled
// in a temporary directory, memory shared with forked children, child
// processes and elapsed time.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../pub/elog/elog_fixture.h"

namespace synctest
{

// The event log is on for every test: death tests and lock take-overs are
// checked by the lines they leave.
class LogFixture : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
    }

    // Each logged line as "LEVEL|message".
    std::vector<std::string> logged() const
    {
        std::vector<std::string> out;
        for (const std::string &l : log_lines()) {
            size_t a = l.find('['), b = l.find(']');
            out.push_back(l.substr(a + 1, b - a - 1) + "|" + elogtest::body_of(l));
        }
        return out;
    }
};

// An anonymous shared mapping holding one zeroed T, seen by children forked
// after its creation.
template <typename T> class Shared
{
  public:
    Shared()
    {
        void *p =
            mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        p_ = new (p) T();
    }
    ~Shared() { munmap(p_, sizeof(T)); }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    T &operator*() const { return *p_; }

  private:
    T *p_;
};

// Runs fn in a forked child, which ends with fn's result as its status.
inline pid_t spawn(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    return pid;
}

// The child's exit status, or 1000 + the signal that ended it.
inline int reap(pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    if (WIFSIGNALED(st))
        return 1000 + WTERMSIG(st);
    return WEXITSTATUS(st);
}

inline int run_child(const std::function<int()> &fn)
{
    return reap(spawn(fn));
}

// A child that runs hold() and then reports on a pipe and waits to be
// killed: hold() takes a lock that the child dies holding.
inline void kill_while_holding(const std::function<void()> &hold)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::bad_alloc();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        hold();
        char c = 'x';
        if (write(fds[1], &c, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(fds[1]);
    char c;
    ssize_t n = read(fds[0], &c, 1);
    close(fds[0]);
    kill(pid, SIGKILL);
    reap(pid);
    if (n != 1)
        throw std::runtime_error("holder did not report");
}

using Clock = std::chrono::steady_clock;

inline int64_t ms_since(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Upper bound for a timed wait to come back after its time ran out, wide
// enough for a loaded machine or a sanitizer build.
constexpr int64_t kLateMs = 2000;

// Runs body(i) on n threads at once, i from 0 to n - 1, and joins them.
inline void run_threads(int n, const std::function<void(int)> &body)
{
    std::vector<std::thread> ts;
    for (int i = 0; i < n; i++)
        ts.emplace_back(body, i);
    for (std::thread &t : ts)
        t.join();
}

inline void sleep_ms(int ms)
{
    usleep(static_cast<useconds_t>(ms) * 1000);
}

// Halts provoked by a real misuse of a lock (an unlock by a thread that does
// not hold it, a lock destroyed while held): ThreadSanitizer reports the misuse
// itself and ends the child before the halt it is meant to show.
#if defined(__SANITIZE_THREAD__)
#define WV_SKIP_LOCK_MISUSE_UNDER_TSAN()                                                           \
    GTEST_SKIP() << "ThreadSanitizer stops at the lock misuse before the halt"
#else
#define WV_SKIP_LOCK_MISUSE_UNDER_TSAN() (void)0
#endif

} // namespace synctest
