// Pools against the system heap. A pool's first life (created, its first
// 10,000 requests, destroyed) against malloc making the same requests; mixed
// sizes from 16 bytes to 64 KiB over a working set of live blocks where each
// step frees one and allocates a new one, fresh and after a fragmenting
// warm-up; one small allocation and its free, in private and shared pools;
// and the allocation front without a host (one system block per request),
// also on its first use in a fresh process.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench_ratio.h"
#include "wv/mem.h"
#include "wv/mem2.h"

namespace
{

constexpr size_t kSlots = 4096;
constexpr size_t kSizes = 1 << 16;

// Sizes spread evenly over the powers of two from 16 B to 64 KiB, so small
// requests dominate as they do in practice.
const std::vector<uint32_t> &sizes()
{
    static const std::vector<uint32_t> s = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> exp2(4.0, 16.0);
        std::vector<uint32_t> v(kSizes);
        for (uint32_t &x : v)
            x = static_cast<uint32_t>(std::exp2(exp2(rng)));
        return v;
    }();
    return s;
}

struct SysHeap {
    void *alloc(uint32_t n) { return malloc(n); }
    void release(void *p) { free(p); }
};

mem2_pool *make_pool(uint32_t shared, uint64_t size)
{
    return mem2_pool_create_low(nullptr, nullptr, "BENCH", size, 0, 0, shared, 0, 0, nullptr,
                                __FILE__, __LINE__);
}

struct Pool {
    explicit Pool(uint32_t shared, uint64_t size = 64 << 20) : pool(make_pool(shared, size)) {}
    struct Made {
        mem2_pool *pool;
    };
    explicit Pool(Made made) : pool(made.pool) {}
    ~Pool() { mem2_pool_destroy(nullptr, pool); }
    void *alloc(uint32_t n) { return mem2_malloc_ex(nullptr, pool, n, 0, __FILE__, __LINE__); }
    void release(void *p) { mem2_free(nullptr, p); }
    mem2_pool *pool;
};

struct Front {
    void *alloc(uint32_t n) { return mem_malloc_ex(nullptr, n, __FILE__, __LINE__); }
    void release(void *p) { mem_free(nullptr, p); }
};

// Many blocks of random sizes, then every other one freed at random: the
// free space is cut into holes of all sizes.
template <typename A> std::vector<void *> fragment(A &a)
{
    std::mt19937 rng(11);
    std::vector<void *> held;
    const auto &s = sizes();
    for (size_t i = 0; i < 20000; i++)
        held.push_back(a.alloc(s[(i * 7919) % kSizes]));
    std::vector<void *> kept;
    for (void *p : held) {
        if (rng() % 2)
            a.release(p);
        else
            kept.push_back(p);
    }
    return kept;
}

template <typename A> void churn(benchmark::State &state, A &a, bool fragmented)
{
    std::vector<void *> kept;
    if (fragmented)
        kept = fragment(a);
    const auto &s = sizes();
    std::vector<void *> slot(kSlots);
    size_t k = 0;
    for (void *&p : slot)
        p = a.alloc(s[k++ % kSizes]);
    for (auto _ : state) {
        size_t i = k % kSlots;
        a.release(slot[i]);
        void *p = a.alloc(s[k++ % kSizes]);
        // Touch the block as a caller would.
        *static_cast<volatile char *>(p) = 1;
        slot[i] = p;
    }
    for (void *p : slot)
        a.release(p);
    for (void *p : kept)
        a.release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_malloc_mixed(benchmark::State &state)
{
    SysHeap a;
    churn(state, a, state.range(0) != 0);
}

void BM_pool_mixed(benchmark::State &state)
{
    Pool a(0);
    churn(state, a, state.range(0) != 0);
}

void BM_shared_pool_mixed(benchmark::State &state)
{
    Pool a(1);
    churn(state, a, state.range(0) != 0);
}

void BM_front_mixed(benchmark::State &state)
{
    Front a;
    churn(state, a, state.range(0) != 0);
}

// One allocation and its free back to back, fixed size.
template <typename A> void pair(benchmark::State &state, A &a)
{
    uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        void *p = a.alloc(n);
        benchmark::DoNotOptimize(p);
        a.release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_malloc_pair(benchmark::State &state)
{
    SysHeap a;
    pair(state, a);
}

void BM_front_pair(benchmark::State &state)
{
    Front a;
    pair(state, a);
}

// The same pair once, in a child where neither call has run before.
template <typename A> void first_pair(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    wvbench::first_use(state, [n] {
        A a;
        void *p = a.alloc(n);
        benchmark::DoNotOptimize(p);
        a.release(p);
    });
}

void BM_first_malloc_pair(benchmark::State &state)
{
    first_pair<SysHeap>(state);
}

void BM_first_front_pair(benchmark::State &state)
{
    first_pair<Front>(state);
}

void BM_pool_pair(benchmark::State &state)
{
    Pool a(0);
    pair(state, a);
}

void BM_shared_pool_pair(benchmark::State &state)
{
    Pool a(1);
    pair(state, a);
}

// A pool's first life: created, its first 10,000 allocations made (the
// working set filled, then one block freed for each new one), everything
// freed and the pool destroyed, per iteration. malloc does the same requests.
constexpr size_t kFreshOps = 10000;

template <typename A> void first_ops(A &a, std::vector<void *> &slot)
{
    const auto &s = sizes();
    for (size_t k = 0; k < kFreshOps; k++) {
        size_t i = k % kSlots;
        if (k >= kSlots)
            a.release(slot[i]);
        void *p = a.alloc(s[k % kSizes]);
        *static_cast<volatile char *>(p) = 1;
        slot[i] = p;
    }
    for (void *p : slot)
        a.release(p);
}

void BM_malloc_fresh(benchmark::State &state)
{
    std::vector<void *> slot(kSlots);
    for (auto _ : state) {
        SysHeap a;
        first_ops(a, slot);
    }
    state.SetItemsProcessed(state.iterations() * kFreshOps);
}

template <uint32_t Shared> void BM_pool_fresh(benchmark::State &state)
{
    std::vector<void *> slot(kSlots);
    for (auto _ : state) {
        Pool a(Shared, static_cast<uint64_t>(state.range(0)));
        first_ops(a, slot);
    }
    state.SetItemsProcessed(state.iterations() * kFreshOps);
}

// The same with every pool of a length no pool had before, so that none finds
// memory a destroyed pool left: what the first pool of a process pays.
void BM_pool_fresh_new_size(benchmark::State &state)
{
    std::vector<void *> slot(kSlots);
    uint64_t size = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        size += 4096;
        Pool a(0, size);
        first_ops(a, slot);
    }
    state.SetItemsProcessed(state.iterations() * kFreshOps);
}

// A process with several threads: the threads library's locks become atomic
// operations once a second thread exists, for good, so these come last. A
// thread that stays idle keeps the process in that state; a pool made by
// another thread is used by one that does not own its small-block lists.
class OtherThread
{
  public:
    OtherThread()
        : t_([this] {
              std::unique_lock<std::mutex> lock(m_);
              cv_.wait(lock, [this] { return stop_; });
          })
    {
    }
    ~OtherThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        t_.join();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread t_;
};

void BM_malloc_pair_threads(benchmark::State &state)
{
    OtherThread other;
    SysHeap a;
    pair(state, a);
}

void BM_shared_pool_pair_threads(benchmark::State &state)
{
    OtherThread other;
    Pool a(1);
    pair(state, a);
}

void BM_shared_pool_pair_not_owner(benchmark::State &state)
{
    OtherThread other;
    mem2_pool *made = nullptr;
    std::thread([&made] { made = make_pool(1, 64 << 20); }).join();
    Pool a(Pool::Made{made});
    pair(state, a);
}

} // namespace

// First use comes first: nothing has run in this process before the forks.
BENCHMARK(BM_first_malloc_pair)
    ->Arg(64)
    ->Arg(4096)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_first_front_pair)
    ->Arg(64)
    ->Arg(4096)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_malloc_fresh);
// Argument: the pool's initial size.
BENCHMARK_TEMPLATE(BM_pool_fresh, 0)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK_TEMPLATE(BM_pool_fresh, 1)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_pool_fresh_new_size)->Arg(64 << 20);
// Argument: 0 fresh, 1 after a fragmenting warm-up.
BENCHMARK(BM_malloc_mixed)->Arg(0)->Arg(1);
BENCHMARK(BM_pool_mixed)->Arg(0)->Arg(1);
BENCHMARK(BM_shared_pool_mixed)->Arg(0)->Arg(1);
BENCHMARK(BM_front_mixed)->Arg(0)->Arg(1);
// Argument: the request's length; the pools' small-block lists serve up to
// 1 KiB.
BENCHMARK(BM_malloc_pair)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_front_pair)->Arg(64)->Arg(4096);
BENCHMARK(BM_pool_pair)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_shared_pool_pair)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_malloc_pair_threads)->Arg(64)->Arg(1024);
BENCHMARK(BM_shared_pool_pair_threads)->Arg(64)->Arg(1024);
BENCHMARK(BM_shared_pool_pair_not_owner)->Arg(64)->Arg(1024);

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        const char *first = "/iterations:200/manual_time";
        std::vector<wvbench::Pair> pairs;
        for (const char *n : {"64", "4096"}) {
            pairs.push_back(
                {std::string("BM_front_pair/") + n, std::string("BM_malloc_pair/") + n, 1.5});
            pairs.push_back({std::string("BM_first_front_pair/") + n + first,
                             std::string("BM_first_malloc_pair/") + n + first, 1.5});
        }
        for (const char *n : {"16", "64", "256", "1024", "4096"}) {
            pairs.push_back(
                {std::string("BM_pool_pair/") + n, std::string("BM_malloc_pair/") + n, 1.5});
            pairs.push_back(
                {std::string("BM_shared_pool_pair/") + n, std::string("BM_malloc_pair/") + n, 1.5});
        }
        for (const char *n : {"64", "1024"}) {
            pairs.push_back({std::string("BM_shared_pool_pair_threads/") + n,
                             std::string("BM_malloc_pair_threads/") + n, 1.5});
            pairs.push_back({std::string("BM_shared_pool_pair_not_owner/") + n,
                             std::string("BM_malloc_pair_threads/") + n, 1.5});
        }
        r.ratios(pairs);
    });
}
