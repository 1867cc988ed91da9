/*
 * Replaces selected threads-library, yield, sleep and mmap entry points in the test binary with
 * forwarding versions that first consult a per-call arm and, if it is armed, return its error code
 * instead of calling the real function found through dlsym(RTLD_NEXT). Tests arm a call with
 * fail_next, once and optionally for one object address, or with fail_always for every call;
 * disarm clears every arm. Spin tries and yields can be counted, and nanosleep can be skipped
 * while the requested durations are recorded. When WV_SYNC_FAULTS is off, the controls are empty
 * functions and the real calls run unchanged.
 */
#include "sync_fault.h"

#if WV_SYNC_FAULTS

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>

namespace syncfault
{
namespace
{

// Each field is atomic because arming happens on the test thread while any thread may consult the
// arm; a null target matches every object.
struct Arm {
    std::atomic<int> mode{0}; // 0 off, 1 next call, 2 every call
    std::atomic<int> code{0};
    std::atomic<const void *> target{nullptr};
};

// One arm per Call value; only the first kKeptSleeps skipped sleeps are kept.
Arm g_arms[kCallCount];
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_spin_tries{0};
std::atomic<uint64_t> g_yields{0};
std::atomic<bool> g_skip_sleeps{false};
std::atomic<int> g_n_sleeps{0};
std::atomic<int64_t> g_sleeps[kKeptSleeps];

// The armed code for this call, or 0 to run the real one.
int injected(Call c, const void *obj)
{
    Arm &a = g_arms[c];
    int mode = a.mode.load();
    if (mode == 0)
        return 0;
    const void *t = a.target.load();
    if (t != nullptr && t != obj)
        return 0;
    // A one-shot arm is consumed by compare_exchange, so of threads racing on the same call only
    // one gets the code and the others run the real call. Example: after fail_next(kCondInit,
    // ENOMEM, &s.cond), an init of another condition passes through and leaves the arm on, and the
    // first init of s.cond returns ENOMEM and turns it off.
    if (mode == 1) {
        int expected = 1;
        if (!a.mode.compare_exchange_strong(expected, 0))
            return 0;
    }
    return a.code.load();
}

// The real call, looked up on first use. A plain atomic slot rather than a
// function-local static: the guard of a local static may itself lock.
template <typename Fn> Fn real(std::atomic<void *> &slot, const char *name)
{
    void *p = slot.load(std::memory_order_relaxed);
    // Racing first calls may each look up the name, but they store the same pointer.
    if (p == nullptr) {
        p = dlsym(RTLD_NEXT, name);
        slot.store(p, std::memory_order_relaxed);
    }
    return reinterpret_cast<Fn>(p);
}

} // namespace

void fail_next(Call c, int code, const void *target)
{
    g_arms[c].code = code;
    g_arms[c].target = target;
    // mode is stored last, so a caller that sees the arm on also sees its new code and target.
    g_arms[c].mode = 1;
}

void fail_always(Call c, int code)
{
    g_arms[c].code = code;
    g_arms[c].target = nullptr;
    g_arms[c].mode = 2;
}

void disarm()
{
    for (Arm &a : g_arms)
        a.mode = 0;
}

void count_spin(bool on)
{
    // Counters are cleared only when counting starts, so they can still be read after it stops.
    if (on) {
        g_spin_tries = 0;
        g_yields = 0;
    }
    g_counting = on;
}

uint64_t spin_tries()
{
    return g_spin_tries.load();
}
uint64_t yields()
{
    return g_yields.load();
}

void skip_sleeps(bool on)
{
    if (on)
        g_n_sleeps = 0;
    g_skip_sleeps = on;
}

std::vector<int64_t> skipped_sleeps()
{
    // g_n_sleeps keeps counting past the array, so the read is capped at kKeptSleeps.
    int n = std::min(g_n_sleeps.load(), kKeptSleeps);
    std::vector<int64_t> out;
    for (int i = 0; i < n; i++)
        out.push_back(g_sleeps[i].load());
    return out;
}

} // namespace syncfault

using namespace syncfault;

// One forwarding definition per call: the armed code, else the real call.
#define WV_FORWARD(ret, name, call, params, args, obj)                                             \
    static std::atomic<void *> real_##name{nullptr};                                               \
    extern "C" ret name params noexcept                                                            \
    {                                                                                              \
        if (int code = injected(call, obj))                                                        \
            return code;                                                                           \
        return real<ret(*) params>(real_##name, #name) args;                                       \
    }

// obj is compared with the arm's target; the attribute setters pass nullptr, so a targeted arm
// never matches them and they can only be failed with a null target.
WV_FORWARD(int, pthread_mutex_init, kMutexInit, (pthread_mutex_t * m, const pthread_mutexattr_t *a),
           (m, a), m)
WV_FORWARD(int, pthread_mutex_destroy, kMutexDestroy, (pthread_mutex_t * m), (m), m)
WV_FORWARD(int, pthread_mutex_unlock, kMutexUnlock, (pthread_mutex_t * m), (m), m)
WV_FORWARD(int, pthread_mutexattr_setpshared, kMutexattrSetpshared,
           (pthread_mutexattr_t * a, int v), (a, v), nullptr)
WV_FORWARD(int, pthread_mutexattr_setrobust, kMutexattrSetrobust, (pthread_mutexattr_t * a, int v),
           (a, v), nullptr)
WV_FORWARD(int, pthread_rwlock_init, kRwlockInit,
           (pthread_rwlock_t * l, const pthread_rwlockattr_t *a), (l, a), l)
WV_FORWARD(int, pthread_rwlock_destroy, kRwlockDestroy, (pthread_rwlock_t * l), (l), l)
WV_FORWARD(int, pthread_rwlock_unlock, kRwlockUnlock, (pthread_rwlock_t * l), (l), l)
WV_FORWARD(int, pthread_cond_init, kCondInit, (pthread_cond_t * c, const pthread_condattr_t *a),
           (c, a), c)
WV_FORWARD(int, pthread_cond_destroy, kCondDestroy, (pthread_cond_t * c), (c), c)
WV_FORWARD(int, pthread_cond_signal, kCondSignal, (pthread_cond_t * c), (c), c)
WV_FORWARD(int, pthread_cond_broadcast, kCondBroadcast, (pthread_cond_t * c), (c), c)
WV_FORWARD(int, pthread_cond_wait, kCondWait, (pthread_cond_t * c, pthread_mutex_t *m), (c, m), c)
WV_FORWARD(int, pthread_condattr_setpshared, kCondattrSetpshared, (pthread_condattr_t * a, int v),
           (a, v), nullptr)

#undef WV_FORWARD

static std::atomic<void *> real_spin_trylock{nullptr};
static std::atomic<void *> real_sched_yield{nullptr};
static std::atomic<void *> real_mmap{nullptr};

extern "C" int pthread_spin_trylock(pthread_spinlock_t *l) noexcept
{
    auto fn = real<int (*)(pthread_spinlock_t *)>(real_spin_trylock, "pthread_spin_trylock");
    // Tries are counted before the injection check, so injected failures are counted too.
    if (g_counting)
        g_spin_tries++;
    if (int code = injected(kSpinTrylock, const_cast<const int *>(l)))
        return code;
    return fn(l);
}

extern "C" int sched_yield(void) noexcept
{
    auto fn = real<int (*)(void)>(real_sched_yield, "sched_yield");
    if (g_counting)
        g_yields++;
    return fn();
}

static std::atomic<void *> real_nanosleep{nullptr};

extern "C" int nanosleep(const struct timespec *req, struct timespec *rem)
{
    auto fn =
        real<int (*)(const struct timespec *, struct timespec *)>(real_nanosleep, "nanosleep");
    if (!g_skip_sleeps)
        return fn(req, rem);
    // While skipping, nanosleep returns 0 at once, leaves rem untouched and records the request in
    // nanoseconds: 1 s and 500 ns is kept as 1000000500.
    int i = g_n_sleeps.fetch_add(1);
    if (i < kKeptSleeps)
        g_sleeps[i] = int64_t{req->tv_sec} * 1000000000 + req->tv_nsec;
    return 0;
}

extern "C" void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off) noexcept
{
    auto fn = real<void *(*)(void *, size_t, int, int, int, off_t)>(real_mmap, "mmap");
    // Only a 40-byte anonymous mapping and a 4096-byte anonymous shared mapping can be failed;
    // like the real mmap, a failure sets errno and returns MAP_FAILED.
    if (len == 40 && (flags & MAP_ANONYMOUS) != 0) {
        if (int code = injected(kMmap40, nullptr)) {
            errno = code;
            return MAP_FAILED;
        }
    }
    if (len == 4096 && (flags & (MAP_ANONYMOUS | MAP_SHARED)) == (MAP_ANONYMOUS | MAP_SHARED)) {
        if (int code = injected(kMmapSlotPage, nullptr)) {
            errno = code;
            return MAP_FAILED;
        }
    }
    return fn(addr, len, prot, flags, fd, off);
}

#else

namespace syncfault
{
// Without fault support the controls do nothing: counts read 0 and the sleep list is empty.
void fail_next(Call, int, const void *) {}
void fail_always(Call, int) {}
void disarm() {}
void count_spin(bool) {}
void skip_sleeps(bool) {}
std::vector<int64_t> skipped_sleeps()
{
    return {};
}
uint64_t spin_tries()
{
    return 0;
}
uint64_t yields()
{
    return 0;
}
} // namespace syncfault

#endif
