// Weekdays and week numbers: every Gregorian date against Python's
// isocalendar and strftime, the cases and decisions around them by table.
#include <stdio.h>
#include <string.h>

#include <string>

#include "wv/calc_var.h"
#include "wv/wvdt.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_func.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_week.h"
#include "wv_test.h"

namespace week_test
{
namespace
{

// Builds a midnight, zone-less date without validation, so the tests can hold months such as 0, 13
// or 255 and the skipped 5–14 October 1582 days exactly as given.
wvtime mk(int32_t y, int32_t mo, int32_t d)
{
    wvtime v{};
    wvtime_encode_without_check(&v, y, mo, d, 0, 0, 0, 0, WVTIME_NO_ZONE);
    return v;
}

// Restores compatible_mode when the scope ends, so a test that switches to mode 1 does not leak it
// into later tests, even when an assertion fails first.
struct ModeGuard {
    int32_t saved = global_calc_var.compatible_mode;
    ~ModeGuard() { global_calc_var.compatible_mode = saved; }
};

// Python prints one row per day and no date, so the C++ side walks y/m/d in step with it from
// 1583-01-01. If either side skips or adds a day, every later row is misaligned, which is why the
// row count is checked at the end.
TEST(WeekPython, EveryDateFrom1583MatchesIsocalendarAndStrftime)
{
    const std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/calc/wvtime/week_oracle.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int32_t y = 1583, m = 1, d = 1;
    int32_t wd, iy, iw, u, w;
    // Set on each 1 January row and kept for the rest of that year. The walk starts on 1 January,
    // so it is never read while still -1.
    int32_t jan1 = -1;
    int64_t rows = 0;
    // Each row holds the weekday, the ISO year, the ISO week and two strftime week numbers, which
    // are checked against modes 0 and 5 below.
    while (fscanf(p, "%d %d %d %d %d", &wd, &iy, &iw, &u, &w) == 5) {
        if (m == 1 && d == 1)
            jan1 = wd;
        wvtime v = mk(y, m, d);
        const std::string at =
            std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
        ASSERT_EQ(wvtime_day_of_week(&v), wd) << at;
        // The three days 1582's lost ten make week 53 are not ISO's.
        if (!(y == 1583 && m == 1 && d <= 2)) {
            ASSERT_EQ(wvtime_week(&v), iw) << at;
        }
        int32_t year = y;
        wvtime_year(&v, &year);
        ASSERT_EQ(year, iy) << at;
        ASSERT_EQ(wvtime_get_week_mysql(&v, 0), u) << at;
        ASSERT_EQ(wvtime_get_week_mysql(&v, 5), w) << at;
        // Unlike wvtime_week above, mode 3 is held to the ISO week even on 1583-01-01 and
        // 1583-01-02.
        ASSERT_EQ(wvtime_get_week_mysql(&v, 3), iw) << at;
        // Kind 0 of wvtime_week_X yields the ISO year, the same value wvtime_year writes.
        ASSERT_EQ(wvtime_week_X(&v, 0), iy) << at;
        // DATEPART: weeks from Sunday, the first one holding 1 January.
        ASSERT_EQ(wvtime_week_for_datepart(&v), (wvtime_day_of_year(&v) - 1 + jan1) / 7 + 1) << at;
        ++rows;
        // The walk takes its month lengths from the library itself, so a month-length error shows
        // up as misaligned rows rather than as one bad date.
        if (++d > wvtime_month_end_day(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    pclose(p);
    // 3074246 is the number of days from 1583-01-01 to 9999-12-31 inclusive, so a script that
    // stops early fails here.
    ASSERT_EQ(rows, 3074246) << "python3 oracle did not run to the end";
}

// Weekdays count from 0 for Sunday (2000-01-01, a Saturday, is 6). Computing the weekday of a day
// inside the 5–14 October 1582 gap also rewrites that value's day to 15, while days outside the
// gap keep theirs.
TEST(Weekday, CasesAndGapMove)
{
    struct Case {
        int32_t y, m, d, want, moved_day;
    } cases[] = {
        {2000, 1, 1, 6, 1},   {1582, 10, 4, 4, 4},   {1582, 10, 15, 5, 15}, {1582, 10, 10, 5, 15},
        {1582, 10, 5, 5, 15}, {1582, 10, 14, 5, 15}, {-4712, 2, 28, 4, 28}, {-4712, 3, 1, 5, 1},
        {-4712, 1, 1, 2, 1},  {0, 1, 1, 4, 1},       {1, 1, 1, 6, 1},       {9999, 12, 31, 5, 31},
    };
    for (const Case &c : cases) {
        wvtime v = mk(c.y, c.m, c.d);
        EXPECT_EQ(wvtime_day_of_week(&v), c.want) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(v.day, c.moved_day);
    }
}

TEST(Weekday, DamagedMonthCarriesIntoTheYears)
{
    // The value has no failure result: a month outside 1..12 counts on
    // from the year's start, in every year and in every routine that takes
    // it: each answers for the damaged value what it answers for the date
    // the month carries to (2020-15-10 is 2021-03-10).
    struct Case {
        // ny and nm are where the month count lands. For example, 1500-255 is 254 months after
        // January 1500, and 254 = 21 * 12 + 2, which gives 1521, month 3.
        int32_t y, m, d, ny, nm;
    } cases[] = {
        {1500, 13, 1, 1501, 1},   {1500, 0, 1, 1499, 12},   {1500, 255, 3, 1521, 3},
        {-4000, 13, 9, -3999, 1}, {1601, 13, 1, 1602, 1},   {2020, 13, 1, 2021, 1},
        {2020, 0, 31, 2019, 12},  {2020, 15, 10, 2021, 3},  {2021, 14, 28, 2022, 2},
        {1602, 25, 31, 1604, 1},  {2020, 24, 31, 2021, 12}, {9999, 255, 28, 10020, 3},
        {1581, 22, 10, 1582, 10}, {2019, 0, 29, 2018, 12},  {1604, 38, 28, 1607, 2},
    };
    using Week = int32_t (*)(wvtime *);
    // The lambdas capture nothing, so they convert to the plain function pointer. Routines with
    // several outputs or a status are folded into one int32_t, so that a single comparison covers
    // everything they return.
    struct Routine {
        const char *name;
        Week f;
    } const routines[] = {
        {"day_of_week", [](wvtime *v) { return wvtime_day_of_week(v); }},
        {"week", [](wvtime *v) { return wvtime_week(v); }},
        {"week_for_datepart", [](wvtime *v) { return wvtime_week_for_datepart(v); }},
        {"year",
         [](wvtime *v) {
             int32_t y = v->year;
             wvtime_year(v, &y);
             return y;
         }},
        {"begin_end",
         [](wvtime *v) {
             // The four outputs are packed as decimal digits, so a difference in any of them
             // changes the packed value.
             int32_t a = 0, b = 0, l = 0, ll = 0;
             wvtime_calc_begin_end_weekday_lastyear(v, &a, &b, &l, &ll);
             return a * 1000 + b * 100 + l * 10 + ll;
         }},
        {"week_mysql_0", [](wvtime *v) { return int32_t{wvtime_get_week_mysql(v, 0)}; }},
        {"week_mysql_3", [](wvtime *v) { return int32_t{wvtime_get_week_mysql(v, 3)}; }},
        {"week_mysql_6", [](wvtime *v) { return int32_t{wvtime_get_week_mysql(v, 6)}; }},
        {"week_X", [](wvtime *v) { return wvtime_week_X(v, 1); }},
        {"diff_day",
         [](wvtime *v) {
             // The reference date is fixed, so the two results differ only if the routine treats
             // the damaged value and its carried date differently.
             wvtime ref = mk(2000, 1, 1);
             return wvtime_diff_day(v, &ref);
         }},
        {"datediff_year",
         [](wvtime *v) {
             wvtime ref = mk(2000, 6, 1);
             return static_cast<int32_t>(wvtime_datediff(WVTIME_UNIT_YEAR, &ref, v));
         }},
        {"datediff_quarter",
         [](wvtime *v) {
             wvtime ref = mk(2000, 6, 1);
             int32_t n = 0;
             // The status is scaled by 100000 and the count added, so a differing status and a
             // differing count both show in one number.
             return wvtime_parse_datediff(WVTIME_UNIT_QUARTER, &ref, v, &n) * 100000 + n;
         }},
        {"diff_day_without_glgl_adjust",
         [](wvtime *v) {
             // The reference lies in 1500, so differences across the 1582 gap go through the
             // unadjusted path.
             const wvtime ref = mk(1500, 6, 1);
             return wvtime_diff_day_without_glgl_adjust(v, &ref);
         }},
        {"is_month_end_day", [](wvtime *v) { return wvtime_is_month_end_day(v); }},
        {"bigdatediff_day",
         [](wvtime *v) {
             wvtime ref = mk(2000, 6, 1);
             int64_t n = 0;
             return wvtime_parse_bigdatediff(WVTIME_UNIT_DAY, &ref, v, &n) * 100000 +
                    static_cast<int32_t>(n);
         }},
    };
    for (const Case &c : cases) {
        for (const Routine &r : routines) {
            // Years the routines' range holds.
            if (c.ny > 9999 && r.f != routines[0].f)
                continue;
            // Both values are rebuilt for each routine. The case 1581-22-10 carries to 1582-10-10,
            // a gap day, and a routine such as day_of_week moves that day to 15 in `same`.
            wvtime bad = mk(c.y, c.m, c.d), same = mk(c.ny, c.nm, c.d);
            // The copy is compared byte for byte afterwards, to show that the damaged month is
            // carried only in the computation.
            const wvtime kept = bad;
            EXPECT_EQ(r.f(&bad), r.f(&same)) << r.name << " " << c.y << "-" << c.m << "-" << c.d;
            // The damaged value itself is not rewritten.
            EXPECT_EQ(memcmp(&bad, &kept, sizeof bad), 0) << r.name;
        }
    }
}

// wvdt_date_encode writes a three-byte date. Its month field has only four bits, so 0, 13, 14 and
// 15 are the only damaged months it can hold. Differences are taken in both argument orders
// against a fixed 1999-07-04 date.
TEST(Weekday, PackedDatesCarryDamagedMonthsAlike)
{
    // The packed date's four-bit month (0, 13, 14, 15) by the same rule.
    struct Case {
        int32_t y, m, d, ny, nm;
    } const cases[] = {
        {2020, 0, 31, 2019, 12}, {2020, 13, 1, 2021, 1}, {2020, 14, 28, 2021, 2},
        {2020, 15, 10, 2021, 3}, {1500, 15, 1, 1501, 3}, {2023, 14, 28, 2024, 2},
    };
    for (const Case &c : cases) {
        uint8_t bad[3], same[3], ref[3];
        wvdt_date_encode(bad, c.y, c.m, c.d);
        wvdt_date_encode(same, c.ny, c.nm, c.d);
        wvdt_date_encode(ref, 1999, 7, 4);
        EXPECT_EQ(wv_date_day_of_week(bad), wv_date_day_of_week(same)) << c.y << "-" << c.m;
        EXPECT_EQ(wv_date_diff_day(bad, ref), wv_date_diff_day(same, ref)) << c.y << "-" << c.m;
        EXPECT_EQ(wv_date_diff_day(ref, bad), wv_date_diff_day(ref, same)) << c.y << "-" << c.m;
    }
}

// Both weekdays are taken in mode 0 first, then recomputed on the same values in mode 1. (wa + 6)
// % 7 is one weekday earlier with wraparound, so 0 becomes 6.
TEST(Weekday, CompatibilityModesWithoutJulianCenturyLeapDays)
{
    ModeGuard guard;
    // Mode 1 drops 29 February of 1500: March 1500 comes one weekday
    // earlier, and 1501 starts as before.
    global_calc_var.compatible_mode = 0;
    wvtime a = mk(1500, 3, 1);
    wvtime b = mk(1501, 1, 1);
    const int32_t wa = wvtime_day_of_week(&a);
    const int32_t wb = wvtime_day_of_week(&b);
    global_calc_var.compatible_mode = 1;
    EXPECT_EQ(wvtime_day_of_week(&a), (wa + 6) % 7);
    EXPECT_EQ(wvtime_day_of_week(&b), wb);
}

// In this table, by_zero marks only 5–14 October 1582. for_w also marks days around the gap, from
// the 2nd to the 30th. The 1st, the 31st and 1583 are outside both.
TEST(GapChecks, Predicates)
{
    struct Case {
        int32_t y, m, d, by_zero, for_w;
    } cases[] = {
        {1582, 10, 1, 0, 0},  {1582, 10, 2, 0, 1},  {1582, 10, 4, 0, 1},
        {1582, 10, 5, 1, 1},  {1582, 10, 14, 1, 1}, {1582, 10, 15, 0, 1},
        {1582, 10, 30, 0, 1}, {1582, 10, 31, 0, 0}, {1583, 10, 10, 0, 0},
    };
    for (const Case &c : cases) {
        const wvtime v = mk(c.y, c.m, c.d);
        EXPECT_EQ(wvtime_glgl_need_adjust_by_zero(&v), c.by_zero) << c.d;
        EXPECT_EQ(wvtime_glgl_need_adjust_for_w(&v), c.for_w) << c.d;
    }
    struct Pair {
        wvtime a, b;
        int32_t want, side;
    } pairs[] = {
        {mk(1582, 10, 4), mk(1582, 10, 15), 1, 1}, {mk(1582, 10, 15), mk(1582, 10, 4), 1, 2},
        {mk(1582, 10, 6), mk(1582, 10, 15), 1, 0}, {mk(1582, 10, 4), mk(1582, 10, 6), 1, 1},
        {mk(1582, 10, 6), mk(1582, 10, 9), 0, 0},  {mk(1500, 1, 1), mk(1582, 10, 4), 0, 1},
        {mk(2000, 1, 1), mk(1600, 1, 1), 0, 0},
    };
    for (const Pair &c : pairs) {
        // side starts at -1, so each case also proves that the call writes it, even where the
        // answer is 0 (1500-01-01 against 1582-10-04 still reports side 1).
        int32_t side = -1;
        EXPECT_EQ(wvtime_glgl_need_adjust_for_diff(&c.a, &c.b, &side), c.want);
        EXPECT_EQ(side, c.side);
    }
    // wvtime_glgl_adjust moves a gap day forward to 15 and leaves 4 October, the last day before
    // the gap, as it is.
    wvtime v = mk(1582, 10, 9);
    wvtime_glgl_adjust(&v);
    EXPECT_EQ(v.day, 15);
    v = mk(1582, 10, 4);
    wvtime_glgl_adjust(&v);
    EXPECT_EQ(v.day, 4);
}

// 1583-01-01 and 1583-01-02 fall in week 53 of 1582, so the ISO week and the ISO year stay
// consistent for them. 0001-01-01 belongs to year 0.
TEST(IsoWeek, CasesOfThePartAndYearEdges)
{
    struct Case {
        int32_t y, m, d, week, iso_year;
    } cases[] = {
        {2021, 1, 3, 53, 2020},   {2021, 1, 4, 1, 2021},    {2019, 12, 30, 1, 2020},
        {2021, 1, 1, 53, 2020},   {1582, 12, 31, 53, 1582}, {1583, 1, 1, 53, 1582},
        {1583, 1, 2, 53, 1582},   {1583, 1, 3, 1, 1583},    {1583, 1, 9, 1, 1583},
        {1583, 1, 10, 2, 1583},   {1, 1, 1, 53, 0},         {1, 1, 2, 53, 0},
        {9999, 12, 31, 52, 9999}, {2020, 12, 31, 53, 2020},
    };
    for (const Case &c : cases) {
        const wvtime v = mk(c.y, c.m, c.d);
        EXPECT_EQ(wvtime_week(&v), c.week) << c.y << "-" << c.m << "-" << c.d;
        int32_t year = c.y;
        // wvtime_year returns 0 as its status and writes the ISO year through the pointer.
        EXPECT_EQ(wvtime_year(&v, &year), 0);
        EXPECT_EQ(year, c.iso_year) << c.y << "-" << c.m << "-" << c.d;
    }
}

// Worked case: 2000-01-01 is a Saturday (jan1 = 6) and 31 December is day 366, so (365 + 6) / 7 +
// 1 = 54.
TEST(DatepartWeek, CasesOfThePart)
{
    struct Case {
        int32_t y, m, d, want;
    } cases[] = {
        {2023, 1, 1, 1}, {2023, 1, 8, 2}, {2022, 12, 31, 53}, {2000, 12, 31, 54}, {2000, 1, 1, 1},
    };
    for (const Case &c : cases) {
        const wvtime v = mk(c.y, c.m, c.d);
        EXPECT_EQ(wvtime_week_for_datepart(&v), c.want) << c.y << "-" << c.m << "-" << c.d;
    }
}

// Worked case: 2000-01-01 is a Saturday. Modes 0 and 1 count it as week 0, while modes 2 and 3
// count it as week 52 of the year before.
TEST(MysqlWeek, ModesByTable)
{
    struct Case {
        int32_t y, m, d, mode, want;
    } cases[] = {
        // 2000-01-01, a Saturday.
        {2000, 1, 1, 0, 0},
        {2000, 1, 1, 1, 0},
        {2000, 1, 1, 2, 52},
        {2000, 1, 1, 3, 52},
        // Decisions: a January date counted in the year before takes the
        // week-1 test in the zero-range modes too (as written: 53).
        {2023, 1, 1, 0, 1},
        {2020, 1, 1, 1, 1},
        {2020, 1, 1, 4, 1},
        {2023, 1, 1, 2, 1},
        {2023, 1, 1, 5, 0},
        {2023, 1, 1, 7, 52},
        {2024, 12, 30, 3, 1},
        {2024, 12, 30, 1, 53},
        {2024, 12, 30, 6, 1},
        {2024, 12, 29, 4, 53},
        {2024, 12, 29, 6, 1},
        // From the gap's end 1582 starts on its Gregorian 1 January (a
        // Friday) as the function mirrored has it.
        {1582, 10, 15, 0, 41},
        {1582, 10, 15, 1, 41},
        {1582, 10, 10, 0, 41},
    };
    for (const Case &c : cases) {
        wvtime v = mk(c.y, c.m, c.d);
        int16_t week = -1;
        // Each valid mode returns status 0 and writes the week through the pointer.
        EXPECT_EQ(wvtime_week_mysql_low(&v, c.mode, &week), 0);
        EXPECT_EQ(week, c.want) << c.y << "-" << c.m << "-" << c.d << " mode " << c.mode;
    }
    wvtime v = mk(2000, 1, 1);
    int16_t week = -1;
    // Modes outside 0..7 return EC_INVALID_PROC_PARAM and leave week at its -1, while
    // wvtime_get_week_mysql answers 0 for such a mode.
    EXPECT_EQ(wvtime_week_mysql_low(&v, 8, &week), EC_INVALID_PROC_PARAM);
    EXPECT_EQ(wvtime_week_mysql_low(&v, -1, &week), EC_INVALID_PROC_PARAM);
    EXPECT_EQ(week, -1);
    EXPECT_EQ(wvtime_get_week_mysql(&v, 9), 0);
    EXPECT_EQ(wvtime_week_U(&v, 1), 0);
    EXPECT_EQ(wvtime_week_V(&v, 1), 52);
    EXPECT_EQ(wvtime_week_X(&v, 1), 1999);
    wvtime e = mk(2024, 12, 30);
    // 2024-12-30 is a Monday in ISO week 1 of 2025, so kind 0 gives 2025.
    EXPECT_EQ(wvtime_week_X(&e, 0), 2025);
    // The wrappers move a gap date in the caller's value.
    wvtime g = mk(1582, 10, 7);
    wvtime_week_V(&g, 0);
    EXPECT_EQ(g.day, 15);
}

// The script's rows carry their own dates, so nothing has to stay in step. A weekday or datepart
// mismatch stops the test at once. Week and ISO-year mismatches are counted instead, so a failure
// reports how many dates differ and the first one.
TEST(WeekJulianModel, EveryDateOfYears1To1581)
{
    const std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/calc/wvtime/julian_week_oracle.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int32_t y, m, d, wd, iw, iy, dp;
    int64_t rows = 0, week_diff = 0, year_diff = 0;
    std::string first;
    while (fscanf(p, "%d %d %d %d %d %d %d", &y, &m, &d, &wd, &iw, &iy, &dp) == 7) {
        wvtime v = mk(y, m, d);
        ASSERT_EQ(wvtime_day_of_week(&v), wd) << y << "-" << m << "-" << d;
        ASSERT_EQ(wvtime_week_for_datepart(&v), dp) << y << "-" << m << "-" << d;
        if (wvtime_week(&v) != iw) {
            // Only the first mismatching date is kept for the failure message.
            if (first.empty())
                first = std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
            ++week_diff;
        }
        int32_t year = y;
        wvtime_year(&v, &year);
        year_diff += year != iy;
        ++rows;
    }
    pclose(p);
    // Years 1 to 1581 hold about 577000 days, so fewer than 570000 rows means the script did not
    // run through.
    ASSERT_GT(rows, 570000) << "python3 oracle did not run";
    EXPECT_EQ(week_diff, 0) << "first at " << first;
    EXPECT_EQ(year_diff, 0);
}

} // namespace
} // namespace week_test
