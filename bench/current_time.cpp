// The cached current time beside the coarse clock it stands in for.
#include <benchmark/benchmark.h>
#include <time.h>

#include "wv/wvtime_start.h"

namespace
{

// First use: one call each, registered first so that they run before any
// other call of the process; the cache was just refreshed.
// An empty first run: the benchmark library's own first-run costs land
// here, not on the first calls measured after it.
void EmptyFirstUse(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::ClobberMemory();
}
BENCHMARK(EmptyFirstUse)->Iterations(1);

void CachedWithCheckFirstUse(benchmark::State &st)
{
    wv_set_current_time(0);
    for (auto _ : st) {
        wvtime v = wv_get_current_time_with_check();
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(CachedWithCheckFirstUse)->Iterations(1);

void ClockRealtimeCoarseFirstUse(benchmark::State &st)
{
    for (auto _ : st) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME_COARSE, &ts);
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(ClockRealtimeCoarseFirstUse)->Iterations(1);

void CachedWithCheck(benchmark::State &st)
{
    wv_set_current_time(0);
    for (auto _ : st) {
        wvtime v = wv_get_current_time_with_check();
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(CachedWithCheck);

void ClockRealtimeCoarse(benchmark::State &st)
{
    for (auto _ : st) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME_COARSE, &ts);
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(ClockRealtimeCoarse);

void Refresh(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(wv_set_current_time(1));
}
BENCHMARK(Refresh);

} // namespace

BENCHMARK_MAIN();
