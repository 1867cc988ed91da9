// The layer's allocator beside the system heap it stands on: a plain block
// costs one header word; a checked block adds guards and atomic accounting.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "wv/os_hook.h"
#include "wv/os_mem.h"

namespace
{

void BM_system_malloc_free(benchmark::State &state)
{
    size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = malloc(n);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}

// Set once before the threads of a run start and cleared after they end.
void mem_check_from_args(const benchmark::State &state)
{
    global_os_var.mem_check = static_cast<int32_t>(state.range(1));
}
void mem_check_off(const benchmark::State &)
{
    global_os_var.mem_check = 0;
}

void BM_os_malloc_free(benchmark::State &state)
{
    uint64_t n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        void *p = os_malloc(n);
        benchmark::DoNotOptimize(p);
        os_free(p);
    }
}

} // namespace

BENCHMARK(BM_system_malloc_free)->Arg(64)->Arg(4096)->Threads(1)->Threads(8);
// Second argument: 0 plain blocks, 1 checked blocks.
BENCHMARK(BM_os_malloc_free)
    ->Setup(mem_check_from_args)
    ->Teardown(mem_check_off)
    ->Args({64, 0})
    ->Args({4096, 0})
    ->Args({64, 1})
    ->Args({4096, 1})
    ->Threads(1)
    ->Threads(8);

BENCHMARK_MAIN();
