// The shape of an exported call with the trace off against its inner body,
// on a handle that is refused at once (the cost the wrapper adds to every
// call); and a connection's allocation and release against malloc and free of
// the same blocks with one mutex made and destroyed.
//
//   taskset -c 6,7 build/bench/bench_wpi_call --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>

#include "bench_ratio.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wpi.h"

namespace
{

// An environment's tag with a connection's kind asked for: refused.
uint64_t g_wrong[64] = {0x6ec730a9589cf1daULL};

void malloc_free_same_blocks()
{
    void *con = malloc(sizeof(wpi_con));
    void *svr = malloc(sizeof(con_svr_info));
    benchmark::DoNotOptimize(con);
    benchmark::DoNotOptimize(svr);
    pthread_mutex_t m;
    pthread_mutex_init(&m, nullptr);
    benchmark::DoNotOptimize(&m);
    pthread_mutex_destroy(&m);
    free(svr);
    free(con);
}

dhenv g_env;

void BM_FirstCall_ExportedRefused(benchmark::State &state)
{
    wvbench::first_use(state, [] { benchmark::DoNotOptimize(wpi_free_con(g_wrong)); });
}
BENCHMARK(BM_FirstCall_ExportedRefused)->UseManualTime()->Iterations(200);

void BM_FirstCall_InnerRefused(benchmark::State &state)
{
    wvbench::first_use(state, [] { benchmark::DoNotOptimize(wpi_free_con_inner(g_wrong)); });
}
BENCHMARK(BM_FirstCall_InnerRefused)->UseManualTime()->Iterations(200);

// The environment is made in the parent: only the connection's pair is timed.
void BM_FirstCall_AllocFreeCon(benchmark::State &state)
{
    wpi_init();
    wpi_alloc_env(&g_env);
    wvbench::first_use(state, [] {
        dhcon con = nullptr;
        benchmark::DoNotOptimize(wpi_alloc_con(g_env, &con));
        benchmark::DoNotOptimize(wpi_free_con(con));
    });
    wpi_free_env(g_env);
    wpi_deinit();
}
BENCHMARK(BM_FirstCall_AllocFreeCon)->UseManualTime()->Iterations(200);

void BM_FirstCall_MallocFreeSameBlocks(benchmark::State &state)
{
    wvbench::first_use(state, [] { malloc_free_same_blocks(); });
}
BENCHMARK(BM_FirstCall_MallocFreeSameBlocks)->UseManualTime()->Iterations(200);

void BM_ExportedRefused(benchmark::State &state)
{
    void *h = g_wrong;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h);
        benchmark::DoNotOptimize(wpi_free_con(h));
    }
}
BENCHMARK(BM_ExportedRefused);

void BM_InnerRefused(benchmark::State &state)
{
    void *h = g_wrong;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h);
        benchmark::DoNotOptimize(wpi_free_con_inner(h));
    }
}
BENCHMARK(BM_InnerRefused);

struct Env {
    Env()
    {
        wpi_init();
        wpi_alloc_env(&env);
    }
    ~Env()
    {
        wpi_free_env(env);
        wpi_deinit();
    }
    dhenv env = nullptr;
};

void BM_AllocFreeCon(benchmark::State &state)
{
    Env e;
    for (auto _ : state) {
        dhcon con = nullptr;
        benchmark::DoNotOptimize(wpi_alloc_con(e.env, &con));
        benchmark::DoNotOptimize(wpi_free_con(con));
    }
}
BENCHMARK(BM_AllocFreeCon);

void BM_MallocFreeSameBlocks(benchmark::State &state)
{
    for (auto _ : state) {
        malloc_free_same_blocks();
    }
}
BENCHMARK(BM_MallocFreeSameBlocks);

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &r) {
        r.ratios({
            {"BM_AllocFreeCon", "BM_MallocFreeSameBlocks", 3.0},
            {"BM_FirstCall_AllocFreeCon/iterations:200/manual_time",
             "BM_FirstCall_MallocFreeSameBlocks/iterations:200/manual_time", 3.0},
            {"BM_ExportedRefused", "BM_InnerRefused", 0},
        });
    });
}
