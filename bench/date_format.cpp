// Date format models, formats compiled once: TO_CHAR of
// "YYYY-MM-DD HH24:MI:SS.FF6" beside strftime plus snprintf of the fraction
// on the same fields; TO_DATE through fast layout 10 beside strptime and a
// std::from_chars parser of the layout; the general reader (a quoted "T"
// between date and time, so no fast layout) beside strptime. Steady state
// over 4096 values per iteration and the first call in a fresh process;
// after the runs a table gives each ratio beside its target.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"

namespace
{

constexpr size_t kN = 4096;

struct Data {
    std::vector<wvtime> values;
    std::vector<struct tm> tms;
    std::vector<int32_t> micros;
    std::vector<std::string> texts, t_texts;
    dfm *out_fmt = nullptr, *in_fmt = nullptr, *t_fmt = nullptr;
};

const Data &data()
{
    static const Data dd = [] {
        Data x;
        mem_heap *heap =
            mem_heap_create_low(nullptr, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
        parse_date_fmt_low(nullptr, "YYYY-MM-DD HH24:MI:SS.FF6", heap, 6, '.', &x.out_fmt);
        x.in_fmt = x.out_fmt;
        parse_date_fmt_low(nullptr, "YYYY-MM-DD\"T\"HH24:MI:SS.FF6", heap, 6, '.', &x.t_fmt);
        std::mt19937_64 rng(18);
        for (size_t i = 0; i < kN; ++i) {
            const time_t t = static_cast<time_t>(rng() % INT64_C(6311390400)) - INT64_C(2208988800);
            struct tm tm {
            };
            gmtime_r(&t, &tm);
            const int32_t us = static_cast<int32_t>(rng() % 1000000);
            wvtime v{};
            wvtime_encode(&v, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, us * 1000, 1000);
            char buf[64];
            dfm_char_get(&v, x.out_fmt, buf);
            x.texts.emplace_back(buf);
            dfm_char_get(&v, x.t_fmt, buf);
            x.t_texts.emplace_back(buf);
            x.values.push_back(v);
            x.tms.push_back(tm);
            x.micros.push_back(us);
        }
        return x;
    }();
    return dd;
}

enum class Op { to_char, strftime, fast_read, strptime, from_chars, general_read, strptime_t };

// Nanoseconds per unit of a fraction of 0-9 digits.
constexpr int32_t kScale[10] = {0, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};

// A parser of layout 10's text by std::from_chars, as one would write by hand;
// the fraction (the last field) in nanoseconds.
bool parse_from_chars(const std::string &s, int32_t f[7])
{
    const char *p = s.data(), *e = p + s.size();
    const char seps[] = {'-', '-', ' ', ':', ':', '.'};
    for (int i = 0; i < 7; ++i) {
        auto r = std::from_chars(p, e, f[i]);
        if (r.ec != std::errc() || (i == 6 && r.ptr - p > 9))
            return false;
        if (i == 6)
            f[i] *= kScale[r.ptr - p];
        p = r.ptr;
        if (i < 6) {
            if (p == e || *p != seps[i])
                return false;
            ++p;
        }
    }
    return true;
}

size_t run_op(Op op)
{
    const Data &d = data();
    size_t sum = 0;
    char buf[64];
    for (size_t i = 0; i < kN; ++i) {
        switch (op) {
        case Op::to_char:
            dfm_char_get(&d.values[i], d.out_fmt, buf);
            sum += static_cast<unsigned char>(buf[18]);
            break;
        case Op::strftime: {
            const size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &d.tms[i]);
            snprintf(buf + n, sizeof buf - n, ".%06d", d.micros[i]);
            sum += static_cast<unsigned char>(buf[18]);
            break;
        }
        case Op::fast_read: {
            int16_t zone = 1000;
            int32_t y, m, dd, h, mi, s, fr;
            char_to_date_simple_low(d.texts[i].data(), static_cast<uint32_t>(d.texts[i].size()), 26,
                                    d.in_fmt, &y, &m, &dd, &h, &mi, &s, &fr, &zone, 0);
            sum += static_cast<size_t>(s + fr);
            break;
        }
        case Op::strptime:
        case Op::strptime_t: {
            struct tm tm {
            };
            const std::string &t = op == Op::strptime ? d.texts[i] : d.t_texts[i];
            const char *rest = strptime(
                t.c_str(), op == Op::strptime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%dT%H:%M:%S", &tm);
            // The fraction in nanoseconds from its digit count, as the
            // readers give it.
            int32_t ns = 0;
            if (rest != nullptr && *rest == '.') {
                const auto r = std::from_chars(rest + 1, t.c_str() + t.size(), ns);
                const auto k = r.ptr - rest - 1;
                ns = k <= 9 ? ns * kScale[k] : 0;
            }
            sum += static_cast<size_t>(tm.tm_sec + ns);
            break;
        }
        case Op::from_chars: {
            int32_t f[7];
            parse_from_chars(d.texts[i], f);
            sum += static_cast<size_t>(f[5] + f[6]);
            break;
        }
        case Op::general_read: {
            int16_t zone = 1000;
            int32_t y, m, dd, h, mi, s, fr;
            char_to_date_simple_low(d.t_texts[i].data(), static_cast<uint32_t>(d.t_texts[i].size()),
                                    26, d.t_fmt, &y, &m, &dd, &h, &mi, &s, &fr, &zone, 0);
            sum += static_cast<size_t>(s + fr);
            break;
        }
        }
    }
    return sum;
}

void BM_Steady(benchmark::State &state, Op op)
{
    data();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_op(op));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

// The first use in a fresh process; the inputs are made before the fork.
void BM_First(benchmark::State &state, Op op)
{
    data();
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(run_op(op)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

const std::pair<const char *, Op> kOps[] = {
    {"to_char", Op::to_char},          {"strftime_snprintf", Op::strftime},
    {"to_date_fast10", Op::fast_read}, {"strptime", Op::strptime},
    {"from_chars", Op::from_chars},    {"to_date_general", Op::general_read},
    {"strptime_T", Op::strptime_t},
};

// The ratio is theirs / ours: the target is how much faster ours must be.
void print_ratios(const wvbench::RatioReporter &rep)
{
    rep.use_table({{"to_char", "strftime_snprintf", "faster", 1.0},
                   {"to_date_fast10", "strptime", "at least 2x faster", 2.0},
                   {"to_date_fast10", "from_chars", "within 2x", 0.5},
                   {"to_date_general", "strptime_T", "no slower", 1.0}},
                  {.ours = 16, .theirs = 18, .per_iteration = kN});
}

} // namespace

int main(int argc, char **argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    wvtime_init_date_str();
    wvbench::register_uses(kOps, BM_First, BM_Steady, 50, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, print_ratios);
}
