// The cached current time beside the coarse clock it stands in for.
#include <benchmark/benchmark.h>
#include <time.h>

#include "wv/wvtime_start.h"

namespace
{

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

// First use: one call each, right after the cache was refreshed.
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

void Refresh(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(wv_set_current_time(1));
}
BENCHMARK(Refresh);

} // namespace

BENCHMARK_MAIN();
