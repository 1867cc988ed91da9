// The default text of DATETIME(6) values beside the C library's strftime of
// the same fields plus snprintf of the six fraction digits (the usual way to
// print such a value without this library). Steady state over 4096 values
// per iteration, and the first call in a fresh process. After the runs a
// table gives the ratio beside its target.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/wvtime_ivl.h"

namespace
{

constexpr size_t kN = 4096;

struct Data {
    std::vector<wvtime> values;
    std::vector<struct tm> tms;
    std::vector<int32_t> micros;
};

const Data &data()
{
    static const Data dd = [] {
        Data x;
        std::mt19937_64 rng(15);
        for (size_t i = 0; i < kN; ++i) {
            const time_t t = static_cast<time_t>(rng() % INT64_C(6311390400)) - INT64_C(2208988800);
            struct tm tm {
            };
            gmtime_r(&t, &tm);
            const int32_t us = static_cast<int32_t>(rng() % 1000000);
            wvtime v;
            wvtime_encode(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, us * 1000, WVTIME_NO_ZONE);
            x.values.push_back(v);
            x.tms.push_back(tm);
            x.micros.push_back(us);
        }
        return x;
    }();
    return dd;
}

enum class Op { wvtime_to_char, strftime_snprintf };

size_t run_op(Op op)
{
    const Data &x = data();
    size_t sink = 0;
    char buf[64];
    switch (op) {
    case Op::wvtime_to_char:
        for (size_t i = 0; i < kN; ++i) {
            wvtime_to_char(&x.values[i], WVTIME_TYPE_DATETIME, 6, buf);
            benchmark::DoNotOptimize(buf);
            sink += static_cast<uint8_t>(buf[20]);
        }
        break;
    case Op::strftime_snprintf:
        for (size_t i = 0; i < kN; ++i) {
            const size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &x.tms[i]);
            snprintf(buf + n, sizeof buf - n, ".%06d", x.micros[i]);
            benchmark::DoNotOptimize(buf);
            sink += static_cast<uint8_t>(buf[20]);
        }
        break;
    }
    return sink;
}

void BM_Steady(benchmark::State &state, Op op)
{
    data();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_op(op));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

// The first use in a fresh process: the child has never run the contender.
// The inputs are made before the fork.
void BM_First(benchmark::State &state, Op op)
{
    data();
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(run_op(op)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

const std::pair<const char *, Op> kOps[] = {
    {"wvtime_to_char", Op::wvtime_to_char},
    {"strftime_snprintf", Op::strftime_snprintf},
};

// The ratio is theirs / ours: the target is how much faster ours must be.
void print_ratios(const wvbench::RatioReporter &rep)
{
    rep.use_table({{"wvtime_to_char", "strftime_snprintf", "at least 2x faster", 2}},
                  {.ours = 16, .theirs = 20, .per_iteration = kN});
}

} // namespace

int main(int argc, char **argv)
{
    wvbench::register_uses(kOps, BM_First, BM_Steady, 100, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, print_ratios);
}
