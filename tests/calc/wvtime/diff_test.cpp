// Date differences: day counts against ICU across the whole calendar, unit
// counts against Python's datetime, the interval results and the decisions
// by table.
#include <stdio.h>

#include <random>
#include <string>

#include "oracle.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_week.h"
#include "wv_test.h"

namespace diff_test
{
namespace
{

// Builds a wvtime from raw fields without validation, so tests can make gap days such as
// 1582-10-09, months like 0 or 13, and zoned values. Omitted arguments give midnight with no zone.
wvtime mk(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
          int32_t ns = 0, int32_t zone = WVTIME_NO_ZONE)
{
    // Zero-initialised so that any field or padding the encoder leaves alone has a fixed value.
    wvtime v{};
    wvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, zone);
    return v;
}

// Checks wvtime_diff_day against the difference of ICU Julian day numbers for 200000 random pairs.
TEST(DiffDayIcu, RandomPairsOverTheWholeCalendar)
{
    oracle::Icu icu;
    ASSERT_TRUE(icu.ok());
    // The fixed seed 11 makes the pair sequence repeatable, so a failing pair printed below can be
    // reproduced.
    std::mt19937 rng(11);
    // With near_gap set, years run from 1581 to 1584 so that the 1582 switch is crossed often.
    // Otherwise they span the whole range, -4712 to 9999.
    auto rand_date = [&](bool near_gap) {
        std::uniform_int_distribution<int32_t> year(near_gap ? 1581 : -4712,
                                                    near_gap ? 1584 : 9999);
        std::uniform_int_distribution<int32_t> month(1, 12);
        const int32_t y = year(rng), m = month(rng);
        // The day is drawn up to wvtime_month_end_day for that year and month. In October 1582
        // this can still land on a gap day, which jd maps below.
        std::uniform_int_distribution<int32_t> day(1, wvtime_month_end_day(y, m));
        return mk(y, m, day(rng));
    };
    for (int i = 0; i < 200000; ++i) {
        // Using i % 4 and i % 3 makes a and b near the gap independently, so pairs with both, one
        // or neither near 1582 all occur.
        wvtime a = rand_date(i % 4 == 0);
        wvtime b = rand_date(i % 3 == 0);
        // ICU's calendar has no gap dates; they count as the 15th.
        // -4712 has no 29 February here: its January and February lie one
        // day later on ICU's count.
        auto jd = [&](const wvtime &v) {
            // A gap day is counted as the 15th, so 1582-10-09 scores the same as 1582-10-15.
            // DiffDay below shows wvtime_diff_day moving it the same way.
            const bool gap = wvtime_glgl_need_adjust_by_zero(&v);
            return icu.julian_day(v.year, v.month, gap ? 15 : v.day) +
                   (v.year == -4712 && v.month <= 2 ? 1 : 0);
        };
        // The expected value is a minus b in days. For example, a = 1582-10-15 and b = 1582-10-04
        // gives 1.
        const int64_t want = jd(a) - jd(b);
        // Month and day are cast to int so the failure message prints them as numbers.
        ASSERT_EQ(wvtime_diff_day(&a, &b), want)
            << a.year << "-" << int(a.month) << "-" << int(a.day) << " " << b.year << "-"
            << int(b.month) << "-" << int(b.day);
    }
}

// Reads 30000 rows from the Python script. Each row holds fields for two datetimes (fractions in
// microseconds), then the expected day and week boundary counts, then the whole days, hours,
// minutes, seconds, milliseconds and microseconds between them.
TEST(DiffPython, BoundariesAndWholeUnits)
{
    const std::string cmd = std::string("python3 ") + wvtest::source_dir() +
                            "/tests/calc/wvtime/diff_oracle.py 30000 3";
    // popen goes through the shell, so a missing interpreter or script usually shows up as zero
    // rows rather than nullptr. The row-count check at the end catches that.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int32_t f[14];
    long long days, sundays, wd, wh, wmi, ws, wms, wus;
    int rows = 0;
    // The loop stops at end of output or at the first line that does not yield all 22 numbers.
    while (
        fscanf(p,
               "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %lld %lld %lld %lld %lld %lld %lld %lld",
               &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11],
               &f[12], &f[13], &days, &sundays, &wd, &wh, &wmi, &ws, &wms, &wus) == 22) {
        // The script's fraction is in microseconds and mk takes nanoseconds, so 250000 becomes
        // 250000000.
        wvtime a = mk(f[0], f[1], f[2], f[3], f[4], f[5], f[6] * 1000);
        wvtime b = mk(f[7], f[8], f[9], f[10], f[11], f[12], f[13] * 1000);
        int64_t n = 0;
        // A return of 0 means success. The result is a count of day boundaries crossed, compared
        // with the script's days.
        ASSERT_EQ(wvtime_parse_datediff_int64(WVTIME_UNIT_DAY, &a, &b, &n), 0);
        ASSERT_EQ(n, days) << rows;
        ASSERT_EQ(wvtime_parse_datediff_int64(WVTIME_UNIT_WEEK, &a, &b, &n), 0);
        ASSERT_EQ(n, sundays) << rows;
        // Whole weeks are expected as whole days / 7, which truncates toward zero in C++, so -13
        // days gives -1.
        const struct {
            int32_t unit;
            long long want;
        } whole[] = {{WVTIME_UNIT_DAY, wd},         {WVTIME_UNIT_WEEK, wd / 7},
                     {WVTIME_UNIT_HOUR, wh},        {WVTIME_UNIT_MINUTE, wmi},
                     {WVTIME_UNIT_SECOND, ws},      {WVTIME_UNIT_MILLISECOND, wms},
                     {WVTIME_UNIT_MICROSECOND, wus}};
        for (const auto &w : whole) {
            // wvtime_parse_bigdatediff counts whole elapsed units, where the calls above count
            // boundaries.
            ASSERT_EQ(wvtime_parse_bigdatediff(w.unit, &a, &b, &n), 0);
            ASSERT_EQ(n, w.want) << rows << " unit " << w.unit;
        }
        // The fractional day count is compared with the microsecond span divided by 86400e6
        // microseconds per day, so 43200000000 µs is 0.5. The 1e-6 day tolerance is about 86 ms.
        const double dd = wvtime_diff_day_double(&b, &a);
        ASSERT_NEAR(dd, static_cast<double>(wus) / 86400e6, 1e-6);
        ++rows;
    }
    pclose(p);
    // Zero rows means the script did not run or printed lines the format could not read.
    ASSERT_EQ(rows, 30000) << "python3 oracle did not run";
}

TEST(DiffDay, CasesOfThePartAndGapMove)
{
    // 1600-03-01 minus 1500-03-01 is 36500 + 25 leap days - 10 gap days = 36515. 2000-03-01 minus
    // 1900-03-01 is 36500 + 25 = 36525. A gap day 1582-10-09 behaves as the 15th: minus 10-04
    // gives 1, and minus 10-16 gives -1.
    struct Case {
        wvtime a, b;
        int32_t want;
    } cases[] = {
        {mk(1582, 10, 15), mk(1582, 10, 4), 1},  {mk(1582, 10, 4), mk(1582, 10, 15), -1},
        {mk(1600, 3, 1), mk(1500, 3, 1), 36515}, {mk(2000, 3, 1), mk(1900, 3, 1), 36525},
        {mk(1582, 10, 9), mk(1582, 10, 4), 1},   {mk(1582, 10, 9), mk(1582, 10, 16), -1},
    };
    for (const Case &c : cases) {
        // Copies are passed because wvtime_diff_day may rewrite its arguments, as the check below
        // shows.
        wvtime a = c.a, b = c.b;
        EXPECT_EQ(wvtime_diff_day(&a, &b), c.want);
    }
    // Both gap values come back with day 15, so wvtime_diff_day writes its gap move into the
    // caller's values.
    wvtime g = mk(1582, 10, 9), h = mk(1582, 10, 9);
    wvtime_diff_day(&g, &h);
    EXPECT_EQ(g.day, 15);
    EXPECT_EQ(h.day, 15);
}

// wvtime_datediff_low rounds to the nearest unit. In unit 7, +500 ns gives 1, -500 ns gives -1 and
// +499 ns gives 0, so halves round away from zero on both sides.
TEST(Datediff, RoundedCountsOfThePart)
{
    const wvtime from = mk(2020, 1, 15, 10, 20, 30, 500000000);
    struct Case {
        int32_t unit;
        wvtime to;
        int32_t flag;
        int64_t want;
    } cases[] = {
        {1, mk(2020, 7, 14), 1, 1},
        {1, mk(2019, 7, 16), 1, 0},
        {2, mk(2020, 2, 29), 1, 1},
        {2, mk(2019, 12, 30), 1, 0},
        {3, mk(2020, 1, 15, 22, 20, 30), 1, 1},
        {3, mk(2020, 1, 15, 21, 59, 59), 1, 0},
        {4, mk(2020, 1, 15, 11, 50, 0), 1, 2},
        {4, mk(2020, 1, 15, 11, 49, 59), 1, 1},
        {5, mk(2020, 1, 15, 10, 21, 0), 1, 0}, // 29.5 s
        {5, mk(2020, 1, 15, 10, 21, 1), 1, 1},
        {6, mk(2020, 1, 15, 10, 20, 31), 1, 0},
        {6, mk(2020, 1, 15, 10, 20, 31), 0, 1},
        {7, mk(2020, 1, 15, 10, 20, 30, 500000500), 1, 1},
        {7, mk(2020, 1, 15, 10, 20, 30, 500000499), 1, 0},
        {7, mk(2020, 1, 15, 10, 20, 30, 499999500), 1, -1},
        {10, mk(2020, 1, 22, 0), 1, 1},
        {10, mk(2020, 1, 8, 23), 1, 0}, // -6 rounded days, truncated to weeks
        {10, mk(2020, 1, 8, 0), 1, -1},
        {8, mk(2020, 1, 22), 1, 4294967295LL},
        {0, mk(2020, 1, 22), 1, 4294967295LL},
    };
    // With unit 6, a 0.5 s span gives 0 when flag is 1 and 1 when flag is 0. Units 8 and 0 return
    // 4294967295 rather than a count.
    for (const Case &c : cases) {
        wvtime a = from, b = c.to;
        EXPECT_EQ(wvtime_datediff_low(c.unit, &a, &b, c.flag), c.want) << "unit " << c.unit;
    }
}

// These count boundaries, not elapsed time. 2020-01-15 to 2021-01-01 gives 1 in unit 1, and to
// 2020-12-31 gives 0.
TEST(ParseDatediff, BoundariesOfThePartAndErrors)
{
    const wvtime from = mk(2020, 1, 15, 10, 20, 30, 500000000);
    struct Case {
        int32_t unit;
        wvtime to;
        int64_t want;
    } cases[] = {
        {1, mk(2021, 1, 1), 1},
        {1, mk(2020, 12, 31), 0},
        {10, mk(2020, 1, 19), 1},
        {10, mk(2020, 1, 18), 0},
        {7, mk(2020, 1, 15, 10, 20, 31), 500},
        {8, mk(2020, 4, 1), 1},
        {8, mk(2019, 12, 31), -1},
        {9, mk(2020, 1, 16), 1},
        {11, mk(2020, 1, 14, 23), -1},
        {14, mk(2020, 1, 15, 10, 20, 30, 499999999), 0},
        {14, mk(2020, 1, 15, 10, 20, 30, 499999000), -1},
    };
    for (const Case &c : cases) {
        wvtime a = from, b = c.to;
        // Outputs start at -7 so that a call which did not write would be seen.
        int32_t n32 = -7;
        int64_t n64 = -7;
        EXPECT_EQ(wvtime_parse_datediff(c.unit, &a, &b, &n32), 0);
        EXPECT_EQ(n32, c.want) << "unit " << c.unit;
        EXPECT_EQ(wvtime_parse_datediff_int64(c.unit, &a, &b, &n64), 0);
        EXPECT_EQ(n64, c.want) << "unit " << c.unit;
    }
    // Decision: Sunday boundaries across the gap take the exact day count.
    wvtime g1 = mk(1582, 10, 1), g2 = mk(1582, 10, 17);
    int64_t n = 0;
    EXPECT_EQ(wvtime_parse_datediff_int64(10, &g1, &g2, &n), 0);
    EXPECT_EQ(n, 1);
    g1 = mk(1582, 10, 17), g2 = mk(1582, 10, 1);
    EXPECT_EQ(wvtime_parse_datediff_int64(10, &g1, &g2, &n), 0);
    EXPECT_EQ(n, -1);
    g1 = mk(1582, 9, 29), g2 = mk(1582, 10, 16);
    EXPECT_EQ(wvtime_parse_datediff_int64(10, &g1, &g2, &n), 0);
    EXPECT_EQ(n, 1); // only 1582-09-30 lies between (10-07 is lost)

    // The span from 2000-01-01 to 2068-01-19 03:14:07 is 24855 days plus 3:14:07, or 2147483647
    // seconds, which is exactly the int32 maximum in unit 6.
    wvtime a = mk(2000, 1, 1), b = mk(2068, 1, 19, 3, 14, 7);
    int32_t n32 = 0;
    EXPECT_EQ(wvtime_parse_datediff(6, &a, &b, &n32), 0);
    EXPECT_EQ(n32, 2147483647);
    b = mk(2068, 1, 19, 3, 14, 8);
    n32 = 5;
    n = 5;
    // One more second overflows. Both the int32 and the int64 variants return EC_DATA_OVERFLOW and
    // leave their preset 5 untouched, so the int64 variant keeps the same limit for unit 6.
    EXPECT_EQ(wvtime_parse_datediff(6, &a, &b, &n32), EC_DATA_OVERFLOW);
    EXPECT_EQ(wvtime_parse_datediff_int64(6, &a, &b, &n), EC_DATA_OVERFLOW);
    EXPECT_EQ(n32, 5);
    EXPECT_EQ(n, 5);
    // Reversed, the span is -2147483647, which still fits, since the negative side reaches
    // -2147483648.
    EXPECT_EQ(wvtime_parse_datediff(6, &b, &a, &n32), 0);
    EXPECT_EQ(n32, -2147483648LL);
    // lo and hi span the whole calendar. Units 5, 7 and 14 overflow there, while unit 4 fits.
    wvtime lo = mk(-4712, 1, 1), hi = mk(9999, 12, 31, 23, 59, 59, 999999999);
    for (int32_t unit : {5, 7, 14})
        EXPECT_EQ(wvtime_parse_datediff_int64(unit, &lo, &hi, &n), EC_DATA_OVERFLOW) << unit;
    // The result is 5373483 whole days of 24 boundaries each, plus 23 on the last day, which ends
    // at 23:59:59.
    EXPECT_EQ(wvtime_parse_datediff_int64(4, &lo, &hi, &n), 0);
    EXPECT_EQ(n, 5373483LL * 24 + 23); // the gap's ten days are not counted
    // Unit values 0, 12, 13, 15 and -1 are rejected with EC_INVALID_PARAM by both the boundary and
    // the whole-unit functions.
    for (int32_t unit : {0, 12, 13, 15, -1}) {
        EXPECT_EQ(wvtime_parse_datediff(unit, &a, &b, &n32), EC_INVALID_PARAM);
        EXPECT_EQ(wvtime_parse_bigdatediff(unit, &a, &b, &n), EC_INVALID_PARAM);
    }
}

// A date with month 0, 13 or 255 in either position makes the week count fail with EC_MONTH_RANGE,
// and neither output changes from -7.
TEST(ParseDatediff, WeeksRefuseADamagedMonth)
{
    // Months a damaged record can hold, before and after 1602 (where the
    // weekday takes different roads).
    for (int32_t year : {1500, 1582, 1601, 2020}) {
        for (int32_t month : {0, 13, 255}) {
            wvtime bad = mk(year, month, 1), good = mk(2020, 1, 15);
            int64_t n64 = -7;
            int32_t n32 = -7;
            EXPECT_EQ(wvtime_parse_datediff_int64(WVTIME_UNIT_WEEK, &bad, &good, &n64),
                      EC_MONTH_RANGE)
                << year << "-" << month;
            EXPECT_EQ(wvtime_parse_datediff_int64(WVTIME_UNIT_WEEK, &good, &bad, &n64),
                      EC_MONTH_RANGE);
            EXPECT_EQ(wvtime_parse_datediff(WVTIME_UNIT_WEEK, &good, &bad, &n32), EC_MONTH_RANGE);
            EXPECT_EQ(n64, -7);
            EXPECT_EQ(n32, -7);
        }
    }
}

// Only whole elapsed units count. A year short by 1 ns gives 0, a month short by 0.1 s gives 0,
// and a negative span of 499.5 units is truncated toward zero to -499.
TEST(BigDatediff, WholeUnitsOfThePartAndDecisions)
{
    const wvtime from = mk(2020, 1, 15, 10, 20, 30, 500000000);
    struct Case {
        int32_t unit;
        wvtime to;
        int64_t want;
    } cases[] = {
        {1, mk(2021, 1, 15, 10, 20, 30, 500000000), 1},
        {1, mk(2021, 1, 15, 10, 20, 30, 499999999), 0},
        {3, mk(2020, 1, 14, 10, 20, 30, 400000000), -1},
        {7, mk(2020, 1, 15, 10, 20, 30, 499999), -499},
        {2, mk(2020, 2, 15, 10, 20, 30, 500000000), 1},
        {2, mk(2020, 2, 15, 10, 20, 30, 400000000), 0},
        {2, mk(2019, 12, 15, 10, 20, 30, 600000000), 0},
        // Decisions: whole weeks are whole days / 7 and whole quarters
        // whole months / 3 (not Sunday or quarter boundaries).
        {10, mk(2020, 1, 19), 0},
        {10, mk(2020, 1, 22, 10, 20, 30, 500000000), 1},
        {10, mk(2020, 1, 22, 10, 20, 30, 400000000), 0},
        {8, mk(2020, 4, 1), 0},
        {8, mk(2020, 4, 15, 10, 20, 30, 500000000), 1},
        {8, mk(2019, 10, 15, 10, 20, 30, 600000000), 0},
        {8, mk(2019, 10, 15, 10, 20, 30, 500000000), -1},
    };
    for (const Case &c : cases) {
        wvtime a = from, b = c.to;
        int64_t n = -7;
        EXPECT_EQ(wvtime_parse_bigdatediff(c.unit, &a, &b, &n), 0);
        EXPECT_EQ(n, c.want) << "unit " << c.unit << " to " << b.year << "-" << int(b.month);
    }
    // q1 and q2 lie one month apart and s1 and s2 one day apart, so both whole counts are 0 even
    // though boundaries lie between them.
    wvtime q1 = mk(2020, 3, 1), q2 = mk(2020, 4, 1);
    int64_t n = -7;
    EXPECT_EQ(wvtime_parse_bigdatediff(8, &q1, &q2, &n), 0);
    EXPECT_EQ(n, 0);
    wvtime s1 = mk(2020, 1, 18), s2 = mk(2020, 1, 19);
    EXPECT_EQ(wvtime_parse_bigdatediff(10, &s1, &s2, &n), 0);
    EXPECT_EQ(n, 0);
}

// later minus earlier is 60 days (31 in January plus 29 in February 2020) plus 12:30:45.123456789.
// The lowest field is rounded: 60.52 days gives 61, 12.51 h gives 13, 1452.51 h gives 1453 and
// 87150.75 min gives 87151. The nanoseconds round to 123457 µs.
TEST(DiffIntervals, DayTimeKindsOfThePart)
{
    const wvtime later = mk(2020, 3, 1, 12, 30, 45, 123456789);
    const wvtime earlier = mk(2020, 1, 1);
    struct Case {
        int32_t kind, frac;
        interval_dt want;
    } cases[] = {
        {INTERVAL_DAY, 0, {61, 0, 0, 0, 0, 0}},
        {INTERVAL_DAY_TO_HOUR, 0, {60, 13, 0, 0, 0, 0}},
        {INTERVAL_DAY_TO_MINUTE, 0, {60, 12, 31, 0, 0, 0}},
        {INTERVAL_DAY_TO_SECOND, 6, {60, 12, 30, 45, 123457, 0}},
        // Precision 0 rounds half a second or more only; a smaller fraction stays.
        {INTERVAL_DAY_TO_SECOND, 0, {60, 12, 30, 45, 123457, 0}},
        {INTERVAL_HOUR, 0, {0, 1453, 0, 0, 0, 0}},
        {INTERVAL_HOUR_TO_MINUTE, 0, {0, 1452, 31, 0, 0, 0}},
        {INTERVAL_HOUR_TO_SECOND, 6, {0, 1452, 30, 45, 123457, 0}},
        {INTERVAL_MINUTE, 0, {0, 0, 87151, 0, 0, 0}},
        {INTERVAL_MINUTE_TO_SECOND, 6, {0, 0, 87150, 45, 123457, 0}},
        {INTERVAL_SECOND, 6, {0, 0, 0, 5229045, 123457, 0}},
    };
    for (const Case &c : cases) {
        // Each case runs in both orders, and every field of the reversed result must be the exact
        // negation.
        for (int32_t sign : {1, -1}) {
            // The type word built from kind, leading precision 9 and fraction precision is copied
            // into out.type unchanged.
            const int32_t word = INTERVAL_NTYPE(c.kind, 9, c.frac);
            wvtime a = sign > 0 ? later : earlier, b = sign > 0 ? earlier : later;
            interval_dt out{};
            ASSERT_EQ(datetime_sub_datetime_into_interval_dt(&a, &b, &out, word), 0) << c.kind;
            const interval_dt &w = c.want;
            EXPECT_EQ(out.days, sign * w.days) << c.kind;
            EXPECT_EQ(out.hours, sign * w.hours) << c.kind;
            EXPECT_EQ(out.minutes, sign * w.minutes) << c.kind;
            EXPECT_EQ(out.seconds, sign * w.seconds) << c.kind;
            EXPECT_EQ(out.fraction, sign * w.fraction) << c.kind;
            EXPECT_EQ(out.type, word);
        }
    }
    // The fraction rule carries a rounded second up to the days.
    wvtime a = mk(2020, 1, 2, 0, 0, 0, 0), b = mk(2020, 1, 1, 0, 0, 0, 400000000);
    interval_dt out{};
    ASSERT_EQ(datetime_sub_datetime_into_interval_dt(&a, &b, &out,
                                                     INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 2, 0)),
              0);
    EXPECT_EQ(out.days, 1);
    EXPECT_EQ(out.hours + out.minutes + out.seconds + out.fraction, 0);
    ASSERT_EQ(datetime_sub_datetime_into_interval_dt(&b, &a, &out,
                                                     INTERVAL_NTYPE(INTERVAL_HOUR_TO_SECOND, 2, 0)),
              0);
    EXPECT_EQ(out.hours, -24);
    EXPECT_EQ(out.minutes + out.seconds + out.fraction, 0);
    // Leading precision and kinds.
    wvtime lo = mk(1, 1, 1), hi = mk(9999, 12, 31);
    EXPECT_EQ(
        datetime_sub_datetime_into_interval_dt(&hi, &lo, &out, INTERVAL_NTYPE(INTERVAL_DAY, 2, 0)),
        EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(out.days, 0);
    EXPECT_EQ(datetime_sub_datetime_into_interval_dt(&hi, &lo, &out,
                                                     INTERVAL_NTYPE(INTERVAL_MINUTE, 9, 0)),
              EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(datetime_sub_datetime_into_interval_dt(&hi, &lo, &out,
                                                     INTERVAL_NTYPE(INTERVAL_SECOND, 9, 6)),
              EC_INTERVAL_OVERFLOW);
    // A year kind passed to the day-time function is refused with EC_INVALID_INTERVAL.
    EXPECT_EQ(
        datetime_sub_datetime_into_interval_dt(&hi, &lo, &out, INTERVAL_NTYPE(INTERVAL_YEAR, 2, 0)),
        EC_INVALID_INTERVAL);
}

TEST(DiffIntervals, YearMonthKindsAndLeadingPrecision)
{
    // a minus b is 1 year 7 months 14 days. Kind 0 gives 2 years, kind 1 gives 1 year 7 months and
    // kind 2 gives 19 months, and the reversed order negates both fields.
    wvtime a = mk(2021, 8, 15), b = mk(2020, 1, 1);
    interval_ym out{};
    ASSERT_EQ(datetime_sub_datetime_into_interval_ym(&a, &b, &out, INTERVAL_NTYPE(0, 2, 0)), 0);
    EXPECT_EQ(out.years, 2);
    EXPECT_EQ(out.months, 0);
    ASSERT_EQ(datetime_sub_datetime_into_interval_ym(&a, &b, &out, INTERVAL_NTYPE(1, 2, 0)), 0);
    EXPECT_EQ(out.years, 1);
    EXPECT_EQ(out.months, 7);
    ASSERT_EQ(datetime_sub_datetime_into_interval_ym(&b, &a, &out, INTERVAL_NTYPE(1, 2, 0)), 0);
    EXPECT_EQ(out.years, -1);
    EXPECT_EQ(out.months, -7);
    ASSERT_EQ(datetime_sub_datetime_into_interval_ym(&a, &b, &out, INTERVAL_NTYPE(2, 2, 0)), 0);
    EXPECT_EQ(out.years, 0);
    EXPECT_EQ(out.months, 19);
    EXPECT_EQ(out.type, INTERVAL_NTYPE(2, 2, 0));
    // Decision: 480-7 does not fit leading precision 2.
    wvtime c = mk(2500, 8, 15);
    // Preset to 5s so that a failing call can be seen to leave the output unwritten.
    interval_ym keep{5, 5, 5};
    EXPECT_EQ(datetime_sub_datetime_into_interval_ym(&c, &b, &keep, INTERVAL_NTYPE(1, 2, 0)),
              EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(keep.years, 5);
    // 2500-08-15 minus 2020-01-01 is 480 years 7 months. The three-digit year needs leading
    // precision 3, and kind 3 is refused.
    EXPECT_EQ(datetime_sub_datetime_into_interval_ym(&c, &b, &keep, INTERVAL_NTYPE(1, 3, 0)), 0);
    EXPECT_EQ(keep.years, 480);
    EXPECT_EQ(keep.months, 7);
    EXPECT_EQ(datetime_sub_datetime_into_interval_ym(&c, &b, &keep, INTERVAL_NTYPE(3, 3, 0)),
              EC_INVALID_INTERVAL);
}

TEST(DiffIntervals, ZonedValues)
{
    const int32_t ds = INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 2, 0);
    const int32_t hs = INTERVAL_NTYPE(INTERVAL_HOUR_TO_SECOND, 2, 0);
    // In UTC, a is 2020-01-02 04:30 (10:00 at +330 minutes) and b is 2020-01-01 15:00 (10:00 at
    // -300), so the difference is 13 h 30 min.
    wvtime a = mk(2020, 1, 2, 10, 0, 0, 0, 330), b = mk(2020, 1, 1, 10, 0, 0, 0, -300);
    interval_dt out{};
    ASSERT_EQ(datetime_sub_datetime_into_interval_dttz(nullptr, &a, &b, &out, ds), 0);
    EXPECT_EQ(out.days, 0);
    EXPECT_EQ(out.hours, 13);
    EXPECT_EQ(out.minutes, 30);
    EXPECT_EQ(a.zone, 330); // the caller's values are not moved
    // Decision: TIME WITH TIME ZONE by each value's UTC minute of day.
    struct Case {
        wvtime a, b;
        int32_t h, m;
    } cases[] = {
        {mk(2000, 1, 1, 0, 50, 0, 0, 45), mk(2000, 1, 1, 0, 0, 0, 0, 0), 0, 5},
        {mk(2000, 1, 1, 23, 0, 0, 0, -300), mk(2000, 1, 1, 0, 0, 0, 0, 0), 4, 0},
        {mk(2000, 1, 1, 1, 0, 0, 0, 480), mk(2000, 1, 1, 0, 0, 0, 0, 0), 17, 0},
    };
    // Only the UTC time of day is compared. 00:50 at +45 is 00:05 UTC, giving 0 h 5 min, and 01:00
    // at +480 is 17:00 UTC of the day before, giving 17 h rather than -7.
    for (Case &c : cases) {
        ASSERT_EQ(time_sub_time_into_interval_dttz(nullptr, &c.a, &c.b, &out, hs), 0);
        EXPECT_EQ(out.hours, c.h);
        EXPECT_EQ(out.minutes, c.m);
    }
    // A shift out of the calendar fails, leaving a zero interval.
    wvtime edge = mk(9999, 12, 31, 23, 0, 0, 0, -600), base = mk(2000, 1, 1, 0, 0, 0, 0, 0);
    out = interval_dt{1, 1, 1, 1, 1, 0};
    EXPECT_NE(datetime_sub_datetime_into_interval_dttz(nullptr, &edge, &base, &out, ds), 0);
    EXPECT_EQ(out.days + out.hours + out.minutes + out.seconds + out.fraction, 0);
    EXPECT_EQ(out.type, ds);
}

TEST(BigDatediff, SubUnitsTruncateAsOneCount)
{
    // Mended: the fraction's part truncated alone counted a unit that has
    // not elapsed when seconds and fractions differ in sign.
    struct Case {
        wvtime a, b;
        int32_t unit;
        int64_t want;
    } cases[] = {
        {mk(2020, 1, 1, 0, 0, 1, 999500000), mk(2020, 1, 1, 0, 0, 3, 0), 7, 1000},
        {mk(2020, 1, 1, 0, 0, 3, 0), mk(2020, 1, 1, 0, 0, 1, 999500000), 7, -1000},
        {mk(2020, 1, 1, 0, 0, 1, 999999500), mk(2020, 1, 1, 0, 0, 2, 0), 14, 0},
        {mk(2020, 1, 1, 0, 0, 1, 999999500), mk(2020, 1, 1, 0, 0, 2, 600), 14, 1},
    };
    // A non-const reference is used because the functions take non-const pointers.
    for (Case &c : cases) {
        int64_t n = -7;
        EXPECT_EQ(wvtime_parse_bigdatediff(c.unit, &c.a, &c.b, &n), 0);
        EXPECT_EQ(n, c.want);
    }
}

} // namespace
} // namespace diff_test
