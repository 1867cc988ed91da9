// Helpers of the lock and event tests: a fixture with the event log enabled
// in a temporary directory, memory shared with forked children, child
// processes, elapsed time, and proof from the kernel that a thread is blocked
// on a given lock or condition.
#pragma once

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

// ---- Proof that a thread waits ----------------------------------------------
//
// A check that something has not happened ("nobody woke it", "it has not
// returned") means something only once the thread is known to be inside its
// wait. The kernel tells: while a thread is blocked in a system call,
// /proc/<pid>/task/<tid>/syscall gives the call and its arguments, and a
// thread shown blocked in a futex wait on a word of a mutex or condition is
// queued on that word, so a wake-up given from then on reaches it. Its count
// of voluntary context switches tells whether it has woken and gone to sleep
// again since it was last seen.

// A thread of some process, as the kernel names it.
struct Task {
    pid_t pid = 0;
    pid_t tid = 0;
};

inline Task this_task()
{
    return {getpid(), static_cast<pid_t>(syscall(SYS_gettid))};
}

// The only thread of a forked child.
inline Task child_task(pid_t pid)
{
    return {pid, pid};
}

// Where a new thread says who it is before it goes to wait; whoever watches
// it waits for that.
class TaskBox
{
  public:
    void publish()
    {
        tid_.store(this_task().tid);
        tid_.notify_all();
    }
    Task get() const
    {
        pid_t t;
        while ((t = tid_.load()) == 0)
            tid_.wait(0);
        return {getpid(), t};
    }

  private:
    std::atomic<pid_t> tid_{0};
};

// What the kernel showed of a task at one moment.
struct TaskWait {
    bool futex_wait = false; // blocked in a futex wait...
    uintptr_t word = 0;      // ...on this word
    uint64_t switches = 0;   // voluntary context switches so far
};

namespace detail
{

inline bool read_text(const std::string &path, std::string *out)
{
    FILE *f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    out->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->append(buf, n);
    fclose(f);
    return true;
}

inline std::string task_dir(Task t)
{
    return "/proc/" + std::to_string(t.pid) + "/task/" + std::to_string(t.tid) + "/";
}

inline bool read_switches(Task t, uint64_t *n)
{
    std::string text;
    if (!read_text(task_dir(t) + "status", &text))
        return false;
    static const char kKey[] = "voluntary_ctxt_switches:";
    size_t at = text.find(kKey);
    // The key also ends "nonvoluntary_ctxt_switches:": take the line that
    // begins with it.
    while (at != std::string::npos && at != 0 && text[at - 1] != '\n')
        at = text.find(kKey, at + 1);
    if (at == std::string::npos)
        return false;
    *n = strtoull(text.c_str() + at + sizeof(kKey) - 1, nullptr, 10);
    return true;
}

inline bool is_futex_wait(unsigned long op)
{
    switch (op & FUTEX_CMD_MASK) {
    case FUTEX_WAIT:
    case FUTEX_WAIT_BITSET:
    case FUTEX_LOCK_PI:
    case FUTEX_WAIT_REQUEUE_PI:
    case 13: // FUTEX_LOCK_PI2, newer than some headers
        return true;
    default:
        return false;
    }
}

} // namespace detail

// The task's state, read so that its parts belong to one and the same wait:
// the switch count is read before and after and must not have moved. The
// scheduling state, read before the call, must be asleep too: a thread just
// woken may still show the call it slept in while the wake-up is on its way
// to its processor, but its state then reads as running; and a thread about
// to sleep again is waited for by the kernel before it shows its call, which
// moves the switch count. false when the kernel's files cannot be read (the
// thread has ended, or they are not there).
inline bool task_wait(Task t, TaskWait *out)
{
    // A thread that sleeps and wakes without end is taken as it was last
    // seen rather than read for ever.
    for (int tries = 0;; tries++) {
        uint64_t before = 0, after = 0;
        std::string stat, call;
        if (!detail::read_switches(t, &before) ||
            !detail::read_text(detail::task_dir(t) + "stat", &stat) ||
            !detail::read_text(detail::task_dir(t) + "syscall", &call) ||
            !detail::read_switches(t, &after))
            return false;
        if (before != after && tries < 1000)
            continue;
        *out = TaskWait{};
        out->switches = after;
        // The state follows the name, which is in parentheses and may hold
        // any character.
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 2 >= stat.size())
            return false;
        const char state = stat[paren + 2];
        if (state != 'S' && state != 'D')
            return true;
        // "running", or the call number and six arguments in hexadecimal.
        char *end = nullptr;
        long nr = strtol(call.c_str(), &end, 10);
        if (end == call.c_str() || nr != SYS_futex)
            return true;
        unsigned long word = strtoul(end, &end, 0);
        unsigned long op = strtoul(end, &end, 0);
        out->futex_wait = detail::is_futex_wait(op);
        out->word = word;
        return true;
    }
}

// Whether the state shows the task blocked on a futex word inside *obj.
template <typename T> bool waits_on(const TaskWait &w, const T *obj)
{
    const auto lo = reinterpret_cast<uintptr_t>(obj);
    return w.futex_wait && w.word >= lo && w.word < lo + sizeof(T);
}

namespace detail
{

// Polls the task until done(state) holds, at most a minute: a thread that
// never gets there fails the test instead of hanging it.
template <typename Done>
::testing::AssertionResult poll_task(Task t, const char *what, TaskWait *out, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    TaskWait w;
    for (;;) {
        if (!task_wait(t, &w))
            return ::testing::AssertionFailure()
                   << "cannot read the state of task " << t.pid << "/" << t.tid;
        if (done(w)) {
            if (out != nullptr)
                *out = w;
            return ::testing::AssertionSuccess();
        }
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure()
                   << "task " << t.pid << "/" << t.tid << " never " << what << " (last futex word "
                   << std::hex << w.word << ")";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace detail

// Waits until the task is blocked on *obj; its state then in *out.
template <typename T>
::testing::AssertionResult wait_blocked(Task t, const T *obj, TaskWait *out = nullptr)
{
    return detail::poll_task(t, "blocked on the object", out,
                             [obj](const TaskWait &w) { return waits_on(w, obj); });
}

// Waits until the task, seen blocked on *obj in state `seen`, has woken and
// is blocked on *obj again.
template <typename T>
::testing::AssertionResult wait_blocked_again(Task t, const T *obj, const TaskWait &seen)
{
    return detail::poll_task(
        t, "woke and blocked again on the object", nullptr,
        [obj, &seen](const TaskWait &w) { return waits_on(w, obj) && w.switches > seen.switches; });
}

// Whether the task, seen blocked on *obj in state `seen`, is still in that
// same wait: blocked on *obj without having slept anywhere since, so nothing
// woke it. A wake-up changes the thread's state before the waking call
// returns, so after that call a thread it reached never passes this check.
template <typename T> bool still_waiting(Task t, const T *obj, const TaskWait &seen)
{
    TaskWait w;
    return task_wait(t, &w) && waits_on(w, obj) && w.switches == seen.switches;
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
