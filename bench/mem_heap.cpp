// Region-heap pieces beside the system heap, and a memory object's
// allocation over a heap and over a pool. Each iteration takes a batch of
// pieces and gives them back the way each source does it (a heap to a mark,
// malloc and pools piece by piece); the rate is per piece.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "wv/mem_heap.h"
#include "wv/rt_memobj.h"

namespace
{

constexpr int kBatch = 1000;

void BM_malloc_free(benchmark::State &state)
{
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<void *> p(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            p[i] = malloc(n);
            benchmark::DoNotOptimize(p[i]);
        }
        for (int i = 0; i < kBatch; i++)
            free(p[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_heap_alloc(benchmark::State &state)
{
    uint32_t n = static_cast<uint32_t>(state.range(0));
    mem_heap *h = mem_heap_create_low2(nullptr, nullptr, nullptr, 256 * 1024, nullptr, __FILE__,
                                       __LINE__, 0, 0);
    void *mark = mem_heap_get_heap_top(h);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++)
            benchmark::DoNotOptimize(mem_heap_alloc_low(nullptr, h, n, 0, __FILE__, __LINE__));
        mem_heap_free_heap_top(nullptr, h, mark);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    mem_heap_free(nullptr, h);
}

// A heap that starts small and grows block by block every round.
void BM_heap_alloc_growing(benchmark::State &state)
{
    uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        mem_heap *h =
            mem_heap_create_low2(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0, 0);
        for (int i = 0; i < kBatch; i++)
            benchmark::DoNotOptimize(mem_heap_alloc_low(nullptr, h, n, 0, __FILE__, __LINE__));
        mem_heap_free(nullptr, h);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_memobj_heap(benchmark::State &state)
{
    uint64_t n = static_cast<uint64_t>(state.range(0));
    rt_memobj *obj =
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 256 * 1024, nullptr, 0, __FILE__, __LINE__);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++)
            benchmark::DoNotOptimize(obj->alloc(nullptr, obj->src, n, __FILE__, __LINE__));
        rt_memobj_clear(nullptr, obj);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    rt_memobj_destroy(nullptr, obj);
}

void BM_memobj_pool(benchmark::State &state)
{
    uint64_t n = static_cast<uint64_t>(state.range(0));
    rt_memobj *obj = rt_memobj_mem2_pool_create_low(nullptr, nullptr, "BENCH", 1 << 20, 1 << 20, 0,
                                                    0, 0, nullptr, __FILE__, __LINE__);
    std::vector<void *> p(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            p[i] = obj->alloc(nullptr, obj->src, n, __FILE__, __LINE__);
            benchmark::DoNotOptimize(p[i]);
        }
        for (int i = 0; i < kBatch; i++)
            obj->free(nullptr, obj->src, p[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    rt_memobj_destroy(nullptr, obj);
}

} // namespace

BENCHMARK(BM_malloc_free)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK(BM_heap_alloc)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK(BM_heap_alloc_growing)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK(BM_memobj_heap)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK(BM_memobj_pool)->Arg(16)->Arg(64)->Arg(200);

BENCHMARK_MAIN();
