// The layer's locks, events and counters against the threads library and
// std::atomic used directly, in one run: each pair does the same work.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "wv/os_atomic.h"
#include "wv/os_event.h"
#include "wv/os_mutex.h"

namespace
{

// ---- Mutex enter and exit ----------------------------------------------------------

os_mutex2 g_mutex;
pthread_mutex_t g_raw_mutex = PTHREAD_MUTEX_INITIALIZER;
int64_t g_guarded = 0;

// Each pass locks, bumps the shared counter and unlocks, so the timed work is one uncontended or
// contended lock cycle. Only thread 0 creates the mutex.
void BM_MutexEnterExit(benchmark::State &state)
{
    if (state.thread_index() == 0)
        os_mutex2_create(&g_mutex);
    for (auto _ : state) {
        os_mutex2_enter(&g_mutex);
        // DoNotOptimize on the increment keeps real work inside the critical section, so the
        // enter/exit pair is not timed around nothing.
        benchmark::DoNotOptimize(++g_guarded);
        os_mutex2_exit(&g_mutex);
    }
}

void BM_MutexEnterExitOutOfLine(benchmark::State &state)
{
    if (state.thread_index() == 0)
        os_mutex2_create(&g_mutex);
    for (auto _ : state) {
        // The same loop through the _ext entry points, so the two call paths can be compared on
        // one thread.
        os_mutex_enter_ext(&g_mutex);
        benchmark::DoNotOptimize(++g_guarded);
        os_mutex_exit_ext(&g_mutex);
    }
}

// The statically initialized pthread mutex needs no create step, so every thread goes straight to
// the loop.
void BM_PthreadMutexLockUnlock(benchmark::State &state)
{
    for (auto _ : state) {
        pthread_mutex_lock(&g_raw_mutex);
        benchmark::DoNotOptimize(++g_guarded);
        pthread_mutex_unlock(&g_raw_mutex);
    }
}

// The 4-thread runs contend on one mutex and one counter.
BENCHMARK(BM_MutexEnterExit)->Threads(1)->Threads(4);
BENCHMARK(BM_MutexEnterExitOutOfLine)->Threads(1);
BENCHMARK(BM_PthreadMutexLockUnlock)->Threads(1)->Threads(4);

// ---- Reader-writer lock ------------------------------------------------------------

os_rwlock g_rwlock;
pthread_rwlock_t g_raw_rwlock = PTHREAD_RWLOCK_INITIALIZER;

void BM_RwlockShared(benchmark::State &state)
{
    if (state.thread_index() == 0)
        os_rwlock_create(&g_rwlock);
    for (auto _ : state) {
        os_rwlock_s_lock(&g_rwlock);
        // Shared mode only reads g_guarded, so at 4 threads the readers can hold the lock
        // together.
        benchmark::DoNotOptimize(g_guarded);
        os_rwlock_s_unlock(&g_rwlock);
    }
}

void BM_PthreadRwlockRead(benchmark::State &state)
{
    for (auto _ : state) {
        pthread_rwlock_rdlock(&g_raw_rwlock);
        benchmark::DoNotOptimize(g_guarded);
        pthread_rwlock_unlock(&g_raw_rwlock);
    }
}

void BM_RwlockExclusive(benchmark::State &state)
{
    if (state.thread_index() == 0)
        os_rwlock_create(&g_rwlock);
    for (auto _ : state) {
        os_rwlock_x_lock(&g_rwlock);
        benchmark::DoNotOptimize(++g_guarded);
        os_rwlock_x_unlock(&g_rwlock);
    }
}

void BM_PthreadRwlockWrite(benchmark::State &state)
{
    for (auto _ : state) {
        pthread_rwlock_wrlock(&g_raw_rwlock);
        benchmark::DoNotOptimize(++g_guarded);
        pthread_rwlock_unlock(&g_raw_rwlock);
    }
}

BENCHMARK(BM_RwlockShared)->Threads(1)->Threads(4);
BENCHMARK(BM_PthreadRwlockRead)->Threads(1)->Threads(4);
// Exclusive cases are registered for one thread only, so they time uncontended lock and unlock.
BENCHMARK(BM_RwlockExclusive)->Threads(1);
BENCHMARK(BM_PthreadRwlockWrite)->Threads(1);

// ---- Atomic increments ---------------------------------------------------------------

alignas(64) int32_t g_counter = 0;
// Each counter starts on its own 64-byte boundary, so no two of them share a 64-byte line.
alignas(64) std::atomic<int32_t> g_std_counter{0};
alignas(64) int64_t g_counter64 = 0;
alignas(64) std::atomic<int64_t> g_std_counter64{0};

void BM_InterlockInc(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(os_interlock_inc(&g_counter));
}

void BM_StdAtomicIncrement(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(++g_std_counter);
}

void BM_InterlockAdd64(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(os_interlock_add64(&g_counter64, 8));
}

void BM_StdAtomicFetchAdd64(benchmark::State &state)
{
    // fetch_add returns the old value; adding 8 yields the value after the add, as a result the
    // optimizer must keep.
    for (auto _ : state)
        benchmark::DoNotOptimize(g_std_counter64.fetch_add(8) + 8);
}

BENCHMARK(BM_InterlockInc)->Threads(1)->Threads(4);
BENCHMARK(BM_StdAtomicIncrement)->Threads(1)->Threads(4);
BENCHMARK(BM_InterlockAdd64)->Threads(1);
BENCHMARK(BM_StdAtomicFetchAdd64)->Threads(1);

// ---- Event round trips: two threads hand a turn back and forth ------------------------

// The same manual-reset event written directly over the threads library.
struct RawEvent {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c;
    // Guarded by m; a raise stays visible until lower clears it.
    bool set = false;

    RawEvent()
    {
        pthread_condattr_t a;
        pthread_condattr_init(&a);
        // Timed waits on c would measure against the monotonic clock; wait() below never times
        // out.
        pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
        pthread_cond_init(&c, &a);
        pthread_condattr_destroy(&a);
    }
    ~RawEvent()
    {
        pthread_cond_destroy(&c);
        pthread_mutex_destroy(&m);
    }
    void raise()
    {
        pthread_mutex_lock(&m);
        // Only the transition from lowered to raised broadcasts; raising an event already set
        // wakes no one.
        if (!set) {
            set = true;
            pthread_cond_broadcast(&c);
        }
        pthread_mutex_unlock(&m);
    }
    void lower()
    {
        pthread_mutex_lock(&m);
        set = false;
        pthread_mutex_unlock(&m);
    }
    void wait()
    {
        pthread_mutex_lock(&m);
        // Rechecking set under m covers spurious wakeups and a raise that came before the wait.
        while (!set)
            pthread_cond_wait(&c, &m);
        pthread_mutex_unlock(&m);
    }
};

struct WvEvent {
    os_event2 ev;
    WvEvent() { os_event2_create(&ev); }
    ~WvEvent() { os_event2_free(&ev); }
    void raise() { os_event2_set(&ev); }
    void lower() { os_event2_reset(&ev); }
    void wait() { os_event2_wait(&ev); }
};

// Each iteration is one round trip: the main thread raises ping, the other thread wakes and
// answers with pong, so two cross-thread wakeups are timed.
template <typename Ev> void ping_pong(benchmark::State &state)
{
    Ev ping, pong;
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (;;) {
            ping.wait();
            // Both events are manual-reset: without this lower the next ping.wait would return at
            // once.
            ping.lower();
            // stop is stored before the last ping.raise, so the wake after that raise ends the
            // thread instead of sending pong.
            if (stop.load(std::memory_order_relaxed))
                return;
            pong.raise();
        }
    });
    for (auto _ : state) {
        ping.raise();
        pong.wait();
        pong.lower();
    }
    stop = true;
    // Wakes the thread blocked in ping.wait so join can return.
    ping.raise();
    other.join();
}

void BM_EventPingPong(benchmark::State &state)
{
    ping_pong<WvEvent>(state);
}
void BM_PthreadCondPingPong(benchmark::State &state)
{
    ping_pong<RawEvent>(state);
}

// Real time, because the main thread spends most of each round trip blocked, and CPU time would
// leave that out.
BENCHMARK(BM_EventPingPong)->UseRealTime();
BENCHMARK(BM_PthreadCondPingPong)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The threads library takes a shortcut while a process has one thread;
    // starting one first puts every case, whichever runs first, on the same
    // path as in a multi-threaded client.
    std::thread([] {}).join();
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the run with status 1 before any case runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
