/*
 * Replaces pwrite, pread and posix_fallocate (and their 64-bit names) in the test binary; each
 * replacement applies the test's rules and then forwards to the next definition that dlsym finds.
 * Descriptor rules fail or shorten calls on one fd and count them. Path rules, keyed by resolved
 * path and operation, fail a numbered run of calls and can write a torn prefix first. Stalls block
 * calls on a path until they are released. All rule state sits under one mutex; two atomic flags
 * let calls skip the /proc lookup and the lock while no path rule or stall exists.
 */
#include "io_fault.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace iofault
{
namespace
{

// One descriptor rule: times 0 leaves it inert, a positive count is decremented per matched call,
// and a negative one never runs out; short_len -1 means no cut.
struct Rule {
    int fd = -1;
    int err = 0;
    ssize_t short_len = -1;
    int times = 0;
};

// Guards every rule, count, log and map below, and is the mutex g_stall_cv waits on.
std::mutex mu;
Rule g_pwrite, g_pread, g_fallocate;
int g_pwrite_calls, g_pread_calls;
// The descriptors being counted are kept apart from the rules, so counting goes on after a rule's
// times has run down to 0.
int g_pwrite_fd = -1, g_pread_fd = -1;
// Offset and length of each pwrite on g_pwrite_fd, in call order.
std::vector<std::pair<long, size_t>> g_log;

// Calls are counted and logged only when they pass the at and len filters; nth and times pick
// which counted calls fail.
struct PathRule {
    int nth = 0;
    int times = 0;
    int err = 0;
    ssize_t torn = -1;
    long at = -1;
    size_t len = 0;
    int calls = 0;
    std::vector<std::pair<long, size_t>> log;
};
// Keyed by (real path, op); only consulted while a rule exists.
std::map<std::pair<std::string, int>, PathRule> g_paths;
std::atomic<bool> g_have_paths{false};

// calls counts arrivals on the path, held counts calls blocked right now, and released lets every
// current and later call through.
struct Stall {
    int nth = 1;
    int calls = 0;
    int held = 0;
    bool released = false;
};
// Stalls by (real path, op), under mu; cv wakes both the held calls and the
// waiters of wait_stalled.
std::map<std::pair<std::string, int>, Stall> g_stalls;
std::atomic<bool> g_have_stalls{false};
std::condition_variable g_stall_cv;

// Keys are resolved so they compare equal to what the /proc/self/fd links give; an unresolvable
// path is kept as given.
std::string real_path_of(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

// Yields an empty string when the link can't be read, which matches no key.
std::string fd_path(int fd)
{
    char link[64], buf[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Holds a call on a stalled path until its stall is released.
void stall_point(int fd, Op op)
{
    // Fast path: no /proc lookup and no lock while no stall has ever been set.
    if (!g_have_stalls.load())
        return;
    std::string p = fd_path(fd);
    std::unique_lock<std::mutex> g(mu);
    auto it = g_stalls.find({p, static_cast<int>(op)});
    if (it == g_stalls.end() || it->second.released)
        return;
    Stall &st = it->second;
    // Calls before nth pass: with nth 2, the first call returns and the second blocks.
    if (++st.calls < st.nth)
        return;
    st.held++;
    // Wakes wait_stalled, whose predicate reads held.
    g_stall_cv.notify_all();
    // The key is copied and looked up again after waking rather than trusting the iterator across
    // the unlocked wait; a missing entry counts as released.
    auto key = it->first;
    g_stall_cv.wait(g, [&] {
        auto j = g_stalls.find(key);
        return j == g_stalls.end() || j->second.released;
    });
    auto j = g_stalls.find(key);
    if (j != g_stalls.end())
        j->second.held--;
}

// Counts a call on a path with a rule; true when it is to fail, with the
// error and the torn length.
bool take_path(int fd, Op op, long off, size_t n, int &err, ssize_t &torn)
{
    if (!g_have_paths.load())
        return false;
    std::string p = fd_path(fd);
    std::lock_guard<std::mutex> g(mu);
    auto it = g_paths.find({p, static_cast<int>(op)});
    if (it == g_paths.end())
        return false;
    PathRule &r = it->second;
    // Calls that miss the offset or length filter are neither counted nor logged.
    if ((r.at >= 0 && r.at != off) || (r.len != 0 && r.len != n))
        return false;
    r.calls++;
    r.log.emplace_back(off, n);
    // With nth 2 and times 1: call 1 passes, call 2 fails (2 < 3), call 3 passes; times -1 fails
    // every call from nth on.
    bool hit = r.calls >= r.nth && (r.times < 0 || r.calls < r.nth + r.times);
    err = r.err;
    torn = r.torn;
    return hit;
}

// Applies a rule to one call: true when the call is to fail with err;
// *limit set when it is to be cut short.
bool take(Rule &r, int fd, int &err, ssize_t &limit)
{
    std::lock_guard<std::mutex> g(mu);
    // A non-zero times means the rule applies; err 0 then only cuts the length.
    if (r.fd != fd || r.times == 0)
        return false;
    if (r.times > 0)
        r.times--;
    err = r.err;
    limit = r.short_len;
    return true;
}

// RTLD_NEXT skips this binary's definition and finds the library one.
template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Installing a rule restarts the count and the log for the new descriptor.
void on_pwrite(int fd, int err, ssize_t short_len, int times)
{
    std::lock_guard<std::mutex> g(mu);
    g_pwrite = Rule{fd, err, short_len, times};
    g_pwrite_fd = fd;
    g_pwrite_calls = 0;
    g_log.clear();
}

void on_pread(int fd, int err, ssize_t short_len, int times)
{
    std::lock_guard<std::mutex> g(mu);
    g_pread = Rule{fd, err, short_len, times};
    g_pread_fd = fd;
    g_pread_calls = 0;
}

void on_fallocate(int fd, int err, int times)
{
    std::lock_guard<std::mutex> g(mu);
    g_fallocate = Rule{fd, err, -1, times};
}

// Stalls are marked released, not erased, and their held calls are woken.
void reset()
{
    std::lock_guard<std::mutex> g(mu);
    g_pwrite = g_pread = g_fallocate = Rule{};
    g_pwrite_calls = g_pread_calls = 0;
    g_pwrite_fd = g_pread_fd = -1;
    g_log.clear();
    g_paths.clear();
    g_have_paths = false;
    for (auto &kv : g_stalls)
        kv.second.released = true;
    g_stall_cv.notify_all();
}

int pwrite_calls(int fd)
{
    std::lock_guard<std::mutex> g(mu);
    return fd == g_pwrite_fd ? g_pwrite_calls : 0;
}

std::vector<std::pair<long, size_t>> pwrite_log(int fd)
{
    std::lock_guard<std::mutex> g(mu);
    return fd == g_pwrite_fd ? g_log : std::vector<std::pair<long, size_t>>{};
}

void on_path(const std::string &path, Op op, int nth, int times, int err, ssize_t torn, long at,
             size_t len)
{
    std::lock_guard<std::mutex> g(mu);
    PathRule r;
    r.at = at;
    r.len = len;
    r.nth = nth;
    r.times = times;
    r.err = err;
    r.torn = torn;
    g_paths[{real_path_of(path), static_cast<int>(op)}] = r;
    g_have_paths = true;
}

void clear_paths()
{
    std::lock_guard<std::mutex> g(mu);
    g_paths.clear();
    g_have_paths = false;
    for (auto &kv : g_stalls)
        kv.second.released = true;
    g_stall_cv.notify_all();
}

void stall_path(const std::string &path, Op op, int nth)
{
    std::lock_guard<std::mutex> g(mu);
    Stall st;
    st.nth = nth;
    g_stalls[{real_path_of(path), static_cast<int>(op)}] = st;
    g_have_stalls = true;
}

void release_stall(const std::string &path, Op op)
{
    std::lock_guard<std::mutex> g(mu);
    auto it = g_stalls.find({real_path_of(path), static_cast<int>(op)});
    if (it != g_stalls.end())
        it->second.released = true;
    g_stall_cv.notify_all();
}

void wait_stalled(const std::string &path, Op op, int n)
{
    std::unique_lock<std::mutex> g(mu);
    auto key = std::make_pair(real_path_of(path), static_cast<int>(op));
    g_stall_cv.wait(g, [&] {
        auto it = g_stalls.find(key);
        return it != g_stalls.end() && it->second.held >= n;
    });
}

int path_calls(const std::string &path, Op op)
{
    std::lock_guard<std::mutex> g(mu);
    auto it = g_paths.find({real_path_of(path), static_cast<int>(op)});
    return it == g_paths.end() ? 0 : it->second.calls;
}

std::vector<std::pair<long, size_t>> path_log(const std::string &path, Op op)
{
    std::lock_guard<std::mutex> g(mu);
    auto it = g_paths.find({real_path_of(path), static_cast<int>(op)});
    return it == g_paths.end() ? std::vector<std::pair<long, size_t>>{} : it->second.log;
}

int pread_calls(int fd)
{
    std::lock_guard<std::mutex> g(mu);
    return fd == g_pread_fd ? g_pread_calls : 0;
}

} // namespace iofault

using namespace iofault;

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t off)
{
    // The real function is resolved once, on the first call.
    static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    {
        std::lock_guard<std::mutex> g(mu);
        // Counting and logging come before any rule, so calls that then fail are counted too.
        if (fd == g_pwrite_fd) {
            g_pwrite_calls++;
            g_log.emplace_back(static_cast<long>(off), n);
        }
    }
    // The stall runs before any failure is decided, so a released call can still fail.
    stall_point(fd, Op::write);
    int err;
    ssize_t limit;
    if (take_path(fd, Op::write, static_cast<long>(off), n, err, limit)) {
        // Torn write: min(torn, n) bytes reach the file before the call reports failure; a torn of
        // 0 or -1 writes nothing.
        if (limit > 0)
            real(fd, buf, static_cast<size_t>(limit) < n ? static_cast<size_t>(limit) : n, off);
        errno = err;
        return -1;
    }
    if (take(g_pwrite, fd, err, limit)) {
        if (err != 0) {
            errno = err;
            return -1;
        }
        // err 0 with a short_len only shrinks the transfer, and the real call's shorter count is
        // returned.
        if (limit >= 0 && static_cast<size_t>(limit) < n)
            n = static_cast<size_t>(limit);
    }
    return real(fd, buf, n, off);
}

// Forwards so both names meet the same rules and counts.
extern "C" ssize_t pwrite64(int fd, const void *buf, size_t n, off_t off)
{
    return pwrite(fd, buf, n, off);
}

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t off)
{
    static auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    {
        std::lock_guard<std::mutex> g(mu);
        if (fd == g_pread_fd)
            g_pread_calls++;
    }
    stall_point(fd, Op::read);
    int err;
    ssize_t limit;
    // Read path rules have no torn part: a hit fails outright.
    if (take_path(fd, Op::read, static_cast<long>(off), n, err, limit)) {
        errno = err;
        return -1;
    }
    if (take(g_pread, fd, err, limit)) {
        if (err != 0) {
            errno = err;
            return -1;
        }
        if (limit >= 0 && static_cast<size_t>(limit) < n)
            n = static_cast<size_t>(limit);
    }
    return real(fd, buf, n, off);
}

extern "C" ssize_t pread64(int fd, void *buf, size_t n, off_t off)
{
    return pread(fd, buf, n, off);
}

extern "C" int posix_fallocate(int fd, off_t off, off_t len)
{
    static auto real = next<int (*)(int, off_t, off_t)>("posix_fallocate");
    int err;
    ssize_t limit;
    if (take(g_fallocate, fd, err, limit)) {
        // A device that runs full part-way leaves the space it got.
        if (err == ENOSPC)
            real(fd, off, len / 2);
        // posix_fallocate reports failure by its return value, not errno.
        return err;
    }
    return real(fd, off, len);
}

extern "C" int posix_fallocate64(int fd, off_t off, off_t len)
{
    return posix_fallocate(fd, off, len);
}
