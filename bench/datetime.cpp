// Date/time values: the fast packed codecs and the dispatch by type code
// beside the C library's gmtime_r and timegm (which do the same work between
// seconds and calendar fields), with memcpy of the same bytes as the floor;
// day numbers and their inverse beside std::chrono's sys_days and
// year_month_day. Steady state over 4096 values per iteration, and the first
// call in a fresh process. After the runs a table gives each ratio beside
// its target.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/wvdt.h"

namespace
{

constexpr size_t kN = 4096;

struct Data {
    std::vector<wvtime> values;
    std::vector<uint8_t> packed; // DATETIME forms, 8 bytes each
    std::vector<time_t> seconds;
    std::vector<struct tm> tms;
    std::vector<int32_t> y, m, d, days;
    std::vector<std::chrono::sys_days> sys;
};

const Data &data()
{
    static const Data dd = [] {
        Data x;
        std::mt19937_64 rng(2026);
        for (size_t i = 0; i < kN; ++i) {
            // 1900 to 2100: the years the C library's routines are made for.
            const time_t t = static_cast<time_t>(rng() % INT64_C(6311390400)) - INT64_C(2208988800);
            struct tm tm {
            };
            gmtime_r(&t, &tm);
            wvtime v;
            wvtime_encode(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, static_cast<int32_t>(rng() % 1000000) * 1000, 1000);
            x.values.push_back(v);
            uint8_t p[8];
            wvdt_encode_fast(&v, p);
            x.packed.insert(x.packed.end(), p, p + 8);
            x.seconds.push_back(t);
            x.tms.push_back(tm);
            x.y.push_back(tm.tm_year + 1900);
            x.m.push_back(tm.tm_mon + 1);
            x.d.push_back(tm.tm_mday);
            x.days.push_back(wvtime_calc_n_days_from_zero(x.y.back(), x.m.back(), x.d.back()));
            x.sys.push_back(std::chrono::sys_days{
                std::chrono::year_month_day{std::chrono::year{x.y.back()},
                                            std::chrono::month{static_cast<unsigned>(x.m.back())},
                                            std::chrono::day{static_cast<unsigned>(x.d.back())}}});
        }
        return x;
    }();
    return dd;
}

// ---- Contenders, each over all kN values -----------------------------------
// Every result is taken one value at a time, as a caller converting one
// value would: no contender's loop is turned into vector code.

enum class Op {
    memcpy_floor,
    wvdt_encode_fast,
    wvdt_decode_fast,
    write_to_rec4,
    from_rec4,
    timegm,
    gmtime_r,
    day_number,
    chrono_sys_days,
    date_of_day_number,
    chrono_year_month_day,
};

uint64_t run_op(Op op)
{
    const Data &x = data();
    uint64_t sink = 0;
    switch (op) {
    case Op::memcpy_floor: {
        static uint8_t out[kN * 8];
        for (size_t i = 0; i < kN; ++i)
            memcpy(out + i * 8, &x.values[i], 8);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        break;
    }
    case Op::wvdt_encode_fast: {
        static uint8_t out[kN * 8];
        for (size_t i = 0; i < kN; ++i)
            wvdt_encode_fast(&x.values[i], out + i * 8);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        break;
    }
    case Op::wvdt_decode_fast: {
        static wvtime out[kN];
        for (size_t i = 0; i < kN; ++i)
            wvdt_decode_fast(&x.packed[i * 8], &out[i]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        break;
    }
    case Op::write_to_rec4: {
        static uint8_t out[kN * 8];
        for (size_t i = 0; i < kN; ++i)
            sink += static_cast<uint64_t>(
                wvtime_write_to_rec4(&x.values[i], WVDT_TYPE_DATETIME, out + i * 8, 0, 0));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        break;
    }
    case Op::from_rec4: {
        static wvtime out[kN];
        for (size_t i = 0; i < kN; ++i)
            out[i] = wvtime_from_rec4(&x.packed[i * 8], WVDT_TYPE_DATETIME, 0, 0);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        break;
    }
    case Op::timegm:
        for (size_t i = 0; i < kN; ++i) {
            struct tm tm = x.tms[i];
            benchmark::DoNotOptimize(timegm(&tm));
        }
        break;
    case Op::gmtime_r: {
        static struct tm out[kN];
        for (size_t i = 0; i < kN; ++i)
            gmtime_r(&x.seconds[i], &out[i]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        break;
    }
    case Op::day_number:
        for (size_t i = 0; i < kN; ++i)
            benchmark::DoNotOptimize(wvtime_calc_n_days_from_zero(x.y[i], x.m[i], x.d[i]));
        break;
    case Op::chrono_sys_days:
        for (size_t i = 0; i < kN; ++i) {
            const std::chrono::year_month_day ymd{std::chrono::year{x.y[i]},
                                                  std::chrono::month{static_cast<unsigned>(x.m[i])},
                                                  std::chrono::day{static_cast<unsigned>(x.d[i])}};
            benchmark::DoNotOptimize(std::chrono::sys_days{ymd}.time_since_epoch().count());
        }
        break;
    case Op::date_of_day_number:
        for (size_t i = 0; i < kN; ++i) {
            int32_t y, m, d;
            benchmark::DoNotOptimize(wvtime_get_date_by_ndays_from_zero(x.days[i], &y, &m, &d));
            benchmark::DoNotOptimize(y);
            benchmark::DoNotOptimize(m);
            benchmark::DoNotOptimize(d);
        }
        break;
    case Op::chrono_year_month_day:
        for (size_t i = 0; i < kN; ++i) {
            const std::chrono::year_month_day ymd{x.sys[i]};
            int32_t y = static_cast<int>(ymd.year());
            uint32_t m = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
            benchmark::DoNotOptimize(y);
            benchmark::DoNotOptimize(m);
            benchmark::DoNotOptimize(d);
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

// The first use in a fresh process: the child has never run the contender
// (its code pages, caches and predictors are cold; the C library has not yet
// read its zone data). The inputs are made before the fork.
void BM_First(benchmark::State &state, Op op)
{
    data();
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(run_op(op)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

const std::pair<const char *, Op> kOps[] = {
    {"memcpy_floor", Op::memcpy_floor},
    {"wvdt_encode_fast", Op::wvdt_encode_fast},
    {"wvdt_decode_fast", Op::wvdt_decode_fast},
    {"write_to_rec4", Op::write_to_rec4},
    {"from_rec4", Op::from_rec4},
    {"timegm", Op::timegm},
    {"gmtime_r", Op::gmtime_r},
    {"day_number", Op::day_number},
    {"chrono_sys_days", Op::chrono_sys_days},
    {"date_of_day_number", Op::date_of_day_number},
    {"chrono_year_month_day", Op::chrono_year_month_day},
};

// The ratio is theirs / ours: the target is how much faster ours must be.
void print_ratios(const wvbench::RatioReporter &rep)
{
    rep.use_table(
        {
            {"wvdt_encode_fast", "timegm", "at least 4x faster", 4},
            {"write_to_rec4", "timegm", "at least 4x faster", 4},
            {"wvdt_decode_fast", "gmtime_r", "at least 4x faster", 4},
            {"from_rec4", "gmtime_r", "at least 4x faster", 4},
            {"day_number", "chrono_sys_days", "within 2x (ratio >= 0.5)", 0.5},
            {"date_of_day_number", "chrono_year_month_day", "within 2x (ratio >= 0.5)", 0.5},
        },
        {.ours = 22, .theirs = 24, .per_iteration = kN, .floor = "memcpy_floor"});
}

} // namespace

int main(int argc, char **argv)
{
    wvbench::register_uses(kOps, BM_First, BM_Steady, 100, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, print_ratios);
}
