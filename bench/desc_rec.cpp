// Record n of a descriptor whose records were bound one at a time up to 500
// (so that its store is a chain of small blocks) against a plain array
// index: the store's index reaches any record in one step. First use (a
// fresh process) and steady state.
//
//   build/bench/bench_desc_rec
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_ratio.h"
#include "wpi/core/desc.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/wpi.h"

namespace
{

constexpr uint32_t kRecs = 500;

struct Setup {
    dhenv env = nullptr;
    dhcon con = nullptr;
    wpi_desc desc{};
    std::vector<ad_rec> plain;
    Setup()
    {
        wpi_alloc_env(&env);
        wpi_alloc_con(env, &con);
        wpi_init_desc_u(&desc, static_cast<wpi_con *>(con));
        for (uint32_t n = 1; n <= kRecs; ++n) {
            wpi_set_desc_count(&desc, n);
            wpi_ad_rec(&desc, n)->dtype.length = n;
        }
        plain.resize(kRecs);
        for (uint32_t n = 1; n <= kRecs; ++n)
            plain[n - 1].dtype.length = n;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// Every record once, in the order a row of 500 columns is bound or fetched.
int64_t walk_desc(const wpi_desc *d)
{
    int64_t sum = 0;
    for (uint32_t n = 1; n <= kRecs; ++n)
        sum += wpi_ad_rec(d, n)->dtype.length;
    return sum;
}

int64_t walk_plain(const ad_rec *recs)
{
    int64_t sum = 0;
    for (uint32_t n = 1; n <= kRecs; ++n)
        sum += recs[n - 1].dtype.length;
    return sum;
}

void BM_First_DescRec(benchmark::State &state)
{
    const wpi_desc *d = &setup().desc;
    wvbench::first_use(state, [d] { benchmark::DoNotOptimize(walk_desc(d)); });
}
BENCHMARK(BM_First_DescRec)->UseManualTime()->Iterations(200);

void BM_First_ArrayIndex(benchmark::State &state)
{
    const ad_rec *r = setup().plain.data();
    wvbench::first_use(state, [r] { benchmark::DoNotOptimize(walk_plain(r)); });
}
BENCHMARK(BM_First_ArrayIndex)->UseManualTime()->Iterations(200);

void BM_DescRec(benchmark::State &state)
{
    const wpi_desc *d = &setup().desc;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(walk_desc(d));
    }
}
BENCHMARK(BM_DescRec);

void BM_ArrayIndex(benchmark::State &state)
{
    const ad_rec *r = setup().plain.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(walk_plain(r));
    }
}
BENCHMARK(BM_ArrayIndex);

} // namespace

int main(int argc, char **argv)
{
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.ratios({
            {"BM_First_DescRec/iterations:200/manual_time",
             "BM_First_ArrayIndex/iterations:200/manual_time", 2.0, "record n, first use"},
            {"BM_DescRec", "BM_ArrayIndex", 2.0, "record n, steady"},
        });
    });
}
