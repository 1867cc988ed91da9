// The date/time literal reader, the zoned comparison and folds, and the
// calendar answers (weekday, ISO week, day difference), each beside the
// usual way to do the same without this library: a std::from_chars parser
// of the one layout and strptime; memcmp and FNV-1a of the 13 bytes;
// std::chrono's civil calendar. Steady state over 4096 values per
// iteration, and the first call in a fresh process. After the runs a table
// gives each ratio beside its target.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_literal.h"
#include "wv/wvtime_week.h"

namespace
{

// Each iteration of both benchmarks walks all kN values, so SetItemsProcessed counts kN items per
// iteration.
constexpr size_t kN = 4096;

// texts and values are built from the same random year, month, day, time and microseconds, entry
// by entry in the same order.
struct Data {
    std::vector<std::string> texts;
    std::vector<wvtime> values;
};

const Data &data()
{
    // Built once, on the first call, from the fixed seed 21, so every run and every process sees
    // the same inputs.
    static const Data dd = [] {
        Data x;
        std::mt19937 rng(21);
        for (size_t i = 0; i < kN; ++i) {
            char b[64];
            // The day stops at 28 so any month is valid without its length; years run 1970 to 2069
            // and zone hours 0 to 12.
            const int y = 1970 + static_cast<int>(rng() % 100),
                      mo = 1 + static_cast<int>(rng() % 12), d = 1 + static_cast<int>(rng() % 28),
                      h = static_cast<int>(rng() % 24), mi = static_cast<int>(rng() % 60),
                      s = static_cast<int>(rng() % 60), us = static_cast<int>(rng() % 1000000),
                      zh = static_cast<int>(rng() % 13);
            // For example "2003-07-09 14:05:33.000042 +05:00", 33 characters, which fits in b.
            snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%06d %c%02d:00", y, mo, d, h, mi,
                     s, us, (rng() & 1) ? '+' : '-', zh);
            x.texts.emplace_back(b);
            wvtime v{};
            // The fraction goes in at us * 1000 and the zone as a signed count, zh * 60.
            wvtime_encode_without_check(&v, y, mo, d, h, mi, s, us * 1000,
                                        (rng() & 1) ? zh * 60 : -zh * 60);
            x.values.push_back(v);
        }
        return x;
    }();
    return dd;
}

enum class Op {
    literal,
    from_chars,
    strptime_,
    tz_cmp_fold,
    memcmp_fnv,
    calendar,
    chrono,
};

// Succeeds only when the number parsed spans exactly n characters; the range given to from_chars
// is cut at end, so a short text fails instead of reading on. On success p moves past the n
// characters; for example "2003-07" with n = 4 gives 2003 and leaves p at the '-'.
bool digits(const char *&p, const char *end, int n, int &out)
{
    const auto r = std::from_chars(p, p + n <= end ? p + n : end, out);
    if (r.ec != std::errc() || r.ptr != p + n)
        return false;
    p += n;
    return true;
}

// The one layout "YYYY-MM-DD HH:MI:SS.ffffff +HH:MM", checked field by field.
bool parse_layout(const std::string &t, wvtime *v)
{
    const char *p = t.data(), *end = t.data() + t.size();
    int y, mo, d, h, mi, s, f, zh, zm;
    // Checked left to right, each separator only after its digits, stopping at the first mismatch.
    if (!digits(p, end, 4, y) || *p++ != '-' || !digits(p, end, 2, mo) || *p++ != '-' ||
        !digits(p, end, 2, d) || *p++ != ' ' || !digits(p, end, 2, h) || *p++ != ':' ||
        !digits(p, end, 2, mi) || *p++ != ':' || !digits(p, end, 2, s) || *p++ != '.' ||
        !digits(p, end, 6, f) || *p++ != ' ')
        return false;
    const char sign = *p++;
    if ((sign != '+' && sign != '-') || !digits(p, end, 2, zh) || *p++ != ':' ||
        !digits(p, end, 2, zm))
        return false;
    // The day is checked against the month's last day for year y, so "2001-02-29" is refused; the
    // zone hour may reach 14.
    if (mo < 1 || mo > 12 || d < 1 || d > wvtime_month_end_day(y, mo) || h > 23 || mi > 59 ||
        s > 59 || zh > 14 || zm > 59)
        return false;
    // The zone is signed minutes: "-05:30" gives -(300 + 30) = -330.
    const int zone = (sign == '-' ? -1 : 1) * (zh * 60 + zm);
    wvtime_encode_without_check(v, y, mo, d, h, mi, s, f * 1000, zone);
    return true;
}

// 32-bit FNV-1a over the raw bytes, the plain hash beside the library's fold.
uint32_t fnv1a(const void *p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const uint8_t *>(p)[i]) * 16777619u;
    return h;
}

// Each result is added into acc so no call can be dropped; the sum is handed to DoNotOptimize.
int64_t run_op(Op op)
{
    const Data &x = data();
    int64_t acc = 0;
    switch (op) {
    case Op::literal:
        for (const std::string &t : x.texts) {
            wvtime v;
            int32_t flags = 0, prec = 0;
            // Adding v.day makes the parsed value itself part of the result, not just the return
            // code.
            acc += wvtime_from_char_ex_new2(t.data(), static_cast<int32_t>(t.size()), &v, &flags,
                                            &prec, nullptr) +
                   v.day;
        }
        break;
    case Op::from_chars:
        for (const std::string &t : x.texts) {
            wvtime v{};
            // The bool adds 0 or 1; v starts zeroed, so a failed parse still gives a defined day.
            acc += parse_layout(t, &v) + v.day;
        }
        break;
    case Op::strptime_:
        for (const std::string &t : x.texts) {
            struct tm tm {
            };
            // strptime takes only the date and time; the fraction and zone are read by sscanf,
            // which is skipped when strptime stops early.
            const char *end = strptime(t.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
            long us = 0;
            int zh = 0, zm = 0;
            char sign = 0;
            if (end != nullptr)
                sscanf(end, ".%6ld %c%2d:%2d", &us, &sign, &zh, &zm);
            acc += tm.tm_mday + us + zh;
        }
        break;
    case Op::tz_cmp_fold:
        for (size_t i = 0; i < kN; ++i) {
            // Each value is paired with the next, wrapping at kN so the last meets the first.
            const wvtime &a = x.values[i], &b = x.values[(i + 1) % kN];
            acc += wvtime_datetime_tz_cmp(&a, &b) + wvtime_datetime_tz_get_hash_fold_fnv1a(&a);
        }
        break;
    case Op::memcmp_fnv:
        for (size_t i = 0; i < kN; ++i) {
            const wvtime &a = x.values[i], &b = x.values[(i + 1) % kN];
            acc += memcmp(&a, &b, sizeof a) + fnv1a(&a, sizeof a);
        }
        break;
    case Op::calendar:
        for (size_t i = 0; i < kN; ++i) {
            wvtime a = x.values[i], b = x.values[(i + 1) % kN];
            acc += wvtime_day_of_week(&a) + wvtime_week(&a) + wvtime_diff_day(&a, &b);
        }
        break;
    case Op::chrono:
        for (size_t i = 0; i < kN; ++i) {
            using namespace std::chrono;
            const wvtime &a = x.values[i], &b = x.values[(i + 1) % kN];
            const year_month_day ya{year{a.year}, month{a.month}, day{a.day}};
            const year_month_day yb{year{b.year}, month{b.month}, day{b.day}};
            const sys_days da{ya}, db{yb};
            const weekday wd{da};
            // ISO week: the Thursday of the date's week decides the year.
            const sys_days thu = da - days{(wd.iso_encoding() - 1)} + days{3};
            const year_month_day ty{thu};
            const sys_days jan1{ty.year() / January / 1};
            // For 2021-01-01, a Friday (ISO 5): thu = Jan 1 - 4 + 3 = 2020-12-31, whose year is
            // 2020; 365 days after 2020-01-01 gives 365 / 7 + 1 = week 53.
            const int64_t week = (thu - jan1).count() / 7 + 1;
            // c_encoding counts Sunday as 0; the day difference is signed, a minus b.
            acc += wd.c_encoding() + week + (da - db).count();
        }
        break;
    }
    return acc;
}

void BM_Steady(benchmark::State &state, Op op)
{
    // Built before the timed loop, so the first iteration does not pay for the inputs.
    data();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_op(op));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

// The first use in a fresh process: the child has never run the contender.
void BM_First(benchmark::State &state, Op op)
{
    // Built here, in the parent, so the fresh process measures only the contender.
    data();
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(run_op(op)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}

// These names are the labels the ratio table matches; the enumerator is strptime_ so it does not
// clash with the C function.
const std::pair<const char *, Op> kOps[] = {
    {"literal", Op::literal},         {"from_chars", Op::from_chars}, {"strptime", Op::strptime_},
    {"tz_cmp_fold", Op::tz_cmp_fold}, {"memcmp_fnv", Op::memcmp_fnv}, {"calendar", Op::calendar},
    {"chrono", Op::chrono},
};

// theirs / ours: above 1 we are faster. "within Nx" holds when ours is at
// most N times theirs.
void print_ratios(const wvbench::RatioReporter &rep)
{
    // A target below 1 allows ours to be slower: 0.5 holds when ours takes 2 µs and theirs 1 µs.
    rep.use_table(
        {
            {"literal", "from_chars", "within 2x", 0.5},
            {"literal", "strptime", "faster", 1.0},
            {"tz_cmp_fold", "memcmp_fnv", "within 3x", 1.0 / 3},
            {"calendar", "chrono", "within 2x", 0.5},
        },
        {.ours = 12, .theirs = 12, .per_iteration = kN});
}

} // namespace

int main(int argc, char **argv)
{
    // Each kOps entry is registered with both bodies; the ratio table is printed after all runs.
    wvbench::register_uses(kOps, BM_First, BM_Steady, 100, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, print_ratios);
}
