// The calendar against ICU and Python: day numbers over the whole range,
// their inverse in every compatibility mode, and arithmetic by days and
// units on random dates.
#include <gtest/gtest.h>

#include <random>

#include "oracle.h"
#include "wv/calc_var.h"
#include "wv/wvtime.h"

namespace calendar_test
{
namespace
{

using oracle::Ymd;

// Sets global_calc_var.compatible_mode for one scope and puts back the earlier value on
// destruction, so each mode loop and each test sees the saved mode again once its guard is gone.
class ModeGuard
{
  public:
    explicit ModeGuard(int32_t mode) : saved_(global_calc_var.compatible_mode)
    {
        global_calc_var.compatible_mode = mode;
    }
    ~ModeGuard() { global_calc_var.compatible_mode = saved_; }

  private:
    int32_t saved_;
};

// The ten days that ICU's calendar skips in October 1582.
bool in_gap(Ymd v)
{
    return v.y == 1582 && v.m == 10 && v.d >= 5 && v.d <= 14;
}

// Every valid date of the range, in order, under the current mode.
template <typename Fn> void each_valid_date(Fn fn)
{
    // Month lengths come from wvtime_month_end_day, so the dates visited follow the current
    // compatible mode.
    for (int32_t y = WVTIME_MIN_YEAR; y <= WVTIME_MAX_YEAR; ++y)
        for (int32_t m = 1; m <= 12; ++m)
            for (int32_t d = 1, last = wvtime_month_end_day(y, m); d <= last; ++d)
                fn(Ymd{y, m, d});
}

TEST(CalendarIcu, DayNumbersOfTheWholeRange)
{
    oracle::Icu icu;
    ASSERT_TRUE(icu.ok());
    // All mismatches are counted but only the first nine are reported; the final check fails on
    // any.
    int mismatches = 0;
    for (int32_t y = WVTIME_MIN_YEAR; y <= WVTIME_MAX_YEAR; ++y) {
        for (int32_t m = 1; m <= 12; ++m) {
            const int64_t jd1 = icu.julian_day(y, m, 1);
            const int32_t icu_last = icu.month_length(y, m);
            const int32_t last = wvtime_month_end_day(y, m);
            // ICU keeps the Julian leap day of -4712 (4713 BC); the value
            // library's calendar starts with a common year.
            if (y == WVTIME_MIN_YEAR && m <= 2) {
                // ICU's February of this year is one day longer, so only each month's first day is
                // compared and February's length is expected one short.
                EXPECT_EQ(wvtime_calc_n_days_from_zero(y, m, 1), jd1 - 1721057 + 1);
                EXPECT_EQ(last, m == 2 ? icu_last - 1 : icu_last);
                continue;
            }
            if (y == 1582 && m == 10) {
                // ICU's October 1582 has 21 days; the ten missing ones are
                // valid dates here, counted like any others.
                EXPECT_EQ(icu_last, 31);
                EXPECT_EQ(last, 31);
                for (int32_t d = 1; d <= 31; ++d) {
                    // The first and last branches both reduce to jd1 + d - 1 - 1721057, so the
                    // whole month counts on from its first day, and the gap days are pinned so
                    // that the 15th is 578114, the same number RangeEnds expects.
                    const int64_t want = d <= 4    ? jd1 + d - 1 - 1721057
                                         : d >= 15 ? jd1 + d - 11 - 1721047
                                                   : 578114 - 15 + d;
                    EXPECT_EQ(wvtime_calc_n_days_from_zero(y, m, d), want) << d;
                }
                continue;
            }
            if (last != icu_last && ++mismatches < 10)
                ADD_FAILURE() << y << "-" << m << " has " << last << " days, ICU " << icu_last;
            // The oracle is told which calendar the month belongs to: Gregorian from November 1582
            // on.
            const bool greg = y > 1582 || (y == 1582 && m > 10);
            const int64_t first = oracle::day_number_of_jd(jd1, greg);
            for (int32_t d = 1; d <= last; ++d) {
                if (wvtime_calc_n_days_from_zero(y, m, d) != first + d - 1 && ++mismatches < 10)
                    ADD_FAILURE() << y << "-" << m << "-" << d;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CalendarPython, DayNumbersAndLengthsFromTheGregorianStart)
{
    const auto months = oracle::python_months();
    // The Python oracle must list every month from 1583 to 9999 plus three more; any other count,
    // such as none, stops the test.
    ASSERT_EQ(months.size(), (9999 - 1583 + 1) * 12 + 3u) << "python3 oracle did not run";
    int mismatches = 0;
    for (const auto &pm : months) {
        if (wvtime_month_end_day(pm.y, pm.m) != pm.last && ++mismatches < 10)
            ADD_FAILURE() << pm.y << "-" << pm.m << " length";
        for (int32_t d = pm.first; d <= pm.last; ++d) {
            // Each day's number is the Python ordinal of the month's listed first day plus the
            // days since it, shifted by a fixed 378.
            if (wvtime_calc_n_days_from_zero(pm.y, pm.m, d) != pm.ordinal + (d - pm.first) + 378 &&
                ++mismatches < 10)
                ADD_FAILURE() << pm.y << "-" << pm.m << "-" << d;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every valid date maps back to itself and consecutive dates have
// consecutive numbers, in every mode, including the modes that drop Julian
// leap days (their February 29 has a number no date takes).
TEST(CalendarInverse, EveryValidDateRoundTripsInEveryMode)
{
    // Each mode is set by its own guard for the whole walk.
    for (int32_t mode = 0; mode <= 7; ++mode) {
        ModeGuard guard(mode);
        int mismatches = 0;
        int64_t prev = 0;
        Ymd prev_date{0, 0, 0};
        each_valid_date([&](Ymd v) {
            const int32_t n = wvtime_calc_n_days_from_zero(v.y, v.m, v.d);
            Ymd back{};
            // Each number must convert back, with return 0, to exactly the date it came from.
            const int32_t rc = wvtime_get_date_by_ndays_from_zero(n, &back.y, &back.m, &back.d);
            if ((rc != 0 || !(back == v)) && ++mismatches < 5)
                ADD_FAILURE() << "mode " << mode << ": " << v.y << "-" << v.m << "-" << v.d
                              << " -> " << n << " -> " << back.y << "-" << back.m << "-" << back.d;
            // Only a jump of two from February 28 to March 1, in a year wvtime_is_leap_year calls
            // common, is excused.
            const bool skipped_leap_day = prev_date.m == 2 && prev_date.d == 28 && v.m == 3 &&
                                          !wvtime_is_leap_year(v.y) &&
                                          n - prev == 2; // a Feb 29 the mode lacks
            if (prev_date.y != 0 && n != prev + 1 && !skipped_leap_day && ++mismatches < 5)
                ADD_FAILURE() << "mode " << mode << ": gap in numbers at " << v.y << "-" << v.m
                              << "-" << v.d;
            prev = n;
            prev_date = v;
        });
        EXPECT_EQ(mismatches, 0) << "mode " << mode;
    }
}

TEST(CalendarInverse, RangeEnds)
{
    struct {
        int32_t n;
        int32_t rc;
        Ymd want;
    } cases[] = {
        {-1721056, 0, {-4712, 1, 1}},
        {3652437, 0, {9999, 12, 31}},
        {1, 0, {0, 1, 1}},
        {0, 0, {-1, 12, 31}},
        {578114, 0, {1582, 10, 15}},
        {3652438, EC_DATETIME_OVERFLOW, {99, 99, 99}},
        // The two numbers below -4712-01-01 would be dates of year -4713.
        {-1721057, EC_DATETIME_OVERFLOW, {99, 99, 99}},
        {-1721058, EC_DATETIME_OVERFLOW, {99, 99, 99}},
        {INT32_MIN, EC_DATETIME_OVERFLOW, {99, 99, 99}},
    };
    // On failure the outputs are set to 99, 99, 99, so got is checked in every case; 1 is 0-01-01
    // and 0 is -1-12-31, so the numbering has a year zero.
    for (const auto &c : cases) {
        Ymd got{};
        EXPECT_EQ(wvtime_get_date_by_ndays_from_zero(c.n, &got.y, &got.m, &got.d), c.rc) << c.n;
        EXPECT_TRUE(got == c.want) << c.n << ": " << got.y << "-" << got.m << "-" << got.d;
    }
}

// A random valid date of the mode, outside January-February of -4712 (where
// ICU's calendar has a leap day the value library's does not).
Ymd random_date(std::mt19937_64 &rng)
{
    // Years -4712 to 9999 and days 1 to 31, drawn until wvtime_date_validate accepts the date
    // under the current mode.
    for (;;) {
        const Ymd v{static_cast<int32_t>(rng() % 14712) - 4712,
                    static_cast<int32_t>(rng() % 12) + 1, static_cast<int32_t>(rng() % 31) + 1};
        if (wvtime_date_validate(v.y, v.m, v.d) == 0 && !(v.y == -4712 && v.m <= 2))
            return v;
    }
}

int64_t jd_of(oracle::Icu &icu, Ymd v)
{
    // ICU has no day for a gap date, so it stands for the 15th, the date the library's arithmetic
    // is expected to start from.
    if (in_gap(v))
        v.d = 15;
    return icu.julian_day(v.y, v.m, v.d);
}

// The outcome the value library owes for a date reached through ICU.
struct Want {
    int32_t rc;
    Ymd date;
};

Want landing(oracle::Icu &icu, int64_t jd)
{
    // first is ICU's -4712-03-01; the 59 days before it are January and February of the library's
    // common year -4712, 31 + 28.
    const int64_t first = icu.julian_day(-4712, 3, 1), last = icu.julian_day(9999, 12, 31);
    if (jd < first - 59 || jd > last)
        return {EC_DATETIME_OVERFLOW, {99, 99, 99}};
    if (jd < first)
        return {-1, {}}; // January-February -4712: not comparable with ICU
    const Ymd d = icu.date_of(jd);
    // A February 29 the current mode lacks must be refused with EC_DAY_RANGE.
    if (d.m == 2 && d.d == 29 && !wvtime_is_leap_year(d.y))
        return {EC_DAY_RANGE, {}};
    return {0, d};
}

TEST(CalendarArithmetic, AddingDaysMatchesIcuInEveryMode)
{
    oracle::Icu icu;
    std::mt19937_64 rng(14);
    for (int32_t mode = 0; mode <= 7; ++mode) {
        ModeGuard guard(mode);
        int mismatches = 0;
        for (int i = 0; i < 40000; ++i) {
            const Ymd from = random_date(rng);
            // Small steps around the start, and steps across the whole range.
            const int32_t n = i % 2 ? static_cast<int32_t>(rng() % 2001) - 1000
                                    : static_cast<int32_t>(rng() % 10746967) - 5373483;
            if (n == 0)
                continue;
            const Want want = landing(icu, jd_of(icu, from) + n);
            // -1 from landing marks a result ICU cannot be compared with, so the round is dropped.
            if (want.rc == -1)
                continue;
            Ymd got = from;
            const int32_t rc = wvtime_date_add(&got.y, &got.m, &got.d, n);
            // Success must land on ICU's date and overflow must also set the outputs to 99, 99,
            // 99; any other error is checked by its code only.
            const bool ok = rc == want.rc && (rc != 0 || got == want.date) &&
                            (rc != EC_DATETIME_OVERFLOW || got == Ymd{99, 99, 99});
            if (!ok && ++mismatches < 10)
                ADD_FAILURE() << "mode " << mode << ": " << from.y << "-" << from.m << "-" << from.d
                              << " + " << n << " gave " << rc << " " << got.y << "-" << got.m << "-"
                              << got.d << ", want " << want.rc << " " << want.date.y << "-"
                              << want.date.m << "-" << want.date.d;
        }
        EXPECT_EQ(mismatches, 0) << "mode " << mode;
    }
}

TEST(CalendarArithmetic, AddingMonthsQuartersYearsMatchesIcuInEveryMode)
{
    oracle::Icu icu;
    std::mt19937_64 rng(15);
    for (int32_t mode = 0; mode <= 7; ++mode) {
        ModeGuard guard(mode);
        int mismatches = 0;
        for (int i = 0; i < 40000; ++i) {
            const Ymd from = random_date(rng);
            // Units rotate year, month, quarter; year counts span 16000 either way and the others
            // 60000.
            const int32_t unit = i % 3 == 0   ? WVTIME_UNIT_YEAR
                                 : i % 3 == 1 ? WVTIME_UNIT_MONTH
                                              : WVTIME_UNIT_QUARTER;
            const int32_t span = unit == WVTIME_UNIT_YEAR ? 16000 : 60000;
            const int64_t n = static_cast<int64_t>(rng() % (2 * span + 1)) - span;
            if (n == 0)
                continue;
            const int32_t months = static_cast<int32_t>(n) * (unit == WVTIME_UNIT_YEAR      ? 12
                                                              : unit == WVTIME_UNIT_QUARTER ? 3
                                                                                            : 1);
            // The target month, to know the range and the gap.
            const int64_t total = int64_t{from.y} * 12 + (from.m - 1) + months;
            // Floor division keeps negative totals in the right year: total = -1 gives ty = -((1 +
            // 11) / 12) = -1 and tm = -1 + 12 + 1 = 12, December of year -1.
            const int64_t ty = total >= 0 ? total / 12 : -((-total + 11) / 12);
            const int32_t tm = static_cast<int32_t>(total - ty * 12) + 1;
            Want want;
            // Leaving the year range must fail with EC_YEAR_RANGE and leave the date as it was; a
            // target of October 1582 keeps the day except that gap days become the 15th; targets
            // in January or February of -4712 are skipped.
            if (ty < WVTIME_MIN_YEAR || ty > WVTIME_MAX_YEAR) {
                want = {EC_YEAR_RANGE, {}};
            } else if (ty == 1582 && tm == 10) {
                want = {0, {1582, 10, from.d >= 5 && from.d <= 14 ? 15 : from.d}};
            } else if (ty == WVTIME_MIN_YEAR && tm <= 2) {
                continue;
            } else {
                want = {0, icu.add_months(from, months)};
                // The day is pinned to the month's end by the mode's rule.
                if (want.date.m == 2 && want.date.d == 29 && !wvtime_is_leap_year(want.date.y))
                    want.date.d = 28;
            }
            // The clock fields start at 1, 2, 3, 4 so the check can show that calendar units leave
            // them untouched.
            int32_t y = from.y, m = from.m, d = from.d, h = 1, mi = 2, s = 3, ns = 4;
            const int32_t rc = wvtime_add_by_fmt_inl(&y, &m, &d, &h, &mi, &s, &ns, unit, n);
            const bool ok =
                rc == want.rc &&
                (rc != 0 ? (y == from.y && m == from.m && d == from.d)
                         : (Ymd{y, m, d} == want.date && h == 1 && mi == 2 && s == 3 && ns == 4));
            if (!ok && ++mismatches < 10)
                ADD_FAILURE() << "mode " << mode << " unit " << unit << ": " << from.y << "-"
                              << from.m << "-" << from.d << " + " << n << " gave " << rc << " " << y
                              << "-" << m << "-" << d << ", want " << want.rc << " " << want.date.y
                              << "-" << want.date.m << "-" << want.date.d;
        }
        EXPECT_EQ(mismatches, 0) << "mode " << mode;
    }
}

TEST(CalendarArithmetic, AddingClockUnitsMatchesIcuDays)
{
    oracle::Icu icu;
    std::mt19937_64 rng(16);
    struct Unit {
        int32_t code;
        int64_t ns;
        int64_t span; // random counts up to about the range's length
    } units[] = {
        {WVTIME_UNIT_HOUR, 3600000000000, 128963592},
        {WVTIME_UNIT_MINUTE, 60000000000, 7737815520},
        {WVTIME_UNIT_SECOND, 1000000000, 464268931200},
        {WVTIME_UNIT_MILLISECOND, 1000000, 464268931200000},
        {WVTIME_UNIT_MICROSECOND, 1000, 464268931200000000},
        {WVTIME_UNIT_WEEK, 604800000000000, 767640},
        {WVTIME_UNIT_DAY2, 86400000000000, 5373483},
        {WVTIME_UNIT_DAY3, 86400000000000, 5373483},
    };
    for (int32_t mode = 0; mode <= 7; ++mode) {
        ModeGuard guard(mode);
        int mismatches = 0;
        for (int i = 0; i < 40000; ++i) {
            // Units in turn: hour down to microsecond, then week and the two day codes, each with
            // its length in nanoseconds.
            const Unit &u = units[i % (sizeof units / sizeof units[0])];
            const Ymd from = random_date(rng);
            const int32_t h = rng() % 24, mi = rng() % 60, s = rng() % 60, ns = rng() % 1000000000;
            // Half the counts stay within a few days.
            const int64_t span =
                i % 4 < 2 ? std::min<int64_t>(u.span, 86400000000000 * 3 / u.ns + 1) : u.span;
            const int64_t n =
                static_cast<int64_t>(rng() % (2 * static_cast<uint64_t>(span) + 1)) - span;
            if (n == 0)
                continue;
            const Ymd start = in_gap(from) ? Ymd{1582, 10, 15} : from;
            // Nanoseconds counted from ICU's day zero pass the 64-bit range (a Julian day in the
            // millions times 86400e9 is already over 1e20), hence the 128-bit arithmetic.
            const __int128 day_ns = __int128{86400} * 1000000000;
            const __int128 t =
                (__int128{jd_of(icu, start)} * 86400 + h * 3600 + mi * 60 + s) * 1000000000 + ns +
                __int128{n} * u.ns;
            // Floor division by a day, so rest falls in [0, one day) and is the expected time of
            // day even for instants before day zero.
            __int128 jd = t / day_ns;
            if (t % day_ns < 0)
                --jd;
            const int64_t rest = static_cast<int64_t>(t - jd * day_ns);
            const int64_t carried = static_cast<int64_t>(jd) - jd_of(icu, start);
            // No whole day carried means the date stays start, even where landing could not judge
            // it; a carry beyond 5373483 days either way must overflow whatever ICU says.
            Want want = carried == 0 ? Want{0, start} : landing(icu, static_cast<int64_t>(jd));
            if (carried > 5373483 || carried < -5373483)
                want = {EC_DATETIME_OVERFLOW, {}};
            if (want.rc == -1)
                continue;
            int32_t y = from.y, m = from.m, d = from.d, gh = h, gmi = mi, gs = s, gns = ns;
            const int32_t rc = wvtime_add_by_fmt_inl(&y, &m, &d, &gh, &gmi, &gs, &gns, u.code, n);
            // The returned clock fields as nanoseconds of the day, to compare with rest.
            const int64_t got_rest = ((int64_t{gh} * 60 + gmi) * 60 + gs) * 1000000000 + gns;
            // Whole units leave the finer fields as they were.
            const bool ok =
                rc == want.rc && (rc != 0 || (Ymd{y, m, d} == want.date && got_rest == rest));
            if (!ok && ++mismatches < 10)
                ADD_FAILURE() << "mode " << mode << " unit " << u.code << ": " << from.y << "-"
                              << from.m << "-" << from.d << " + " << n << " gave " << rc << " " << y
                              << "-" << m << "-" << d << ", want " << want.rc << " " << want.date.y
                              << "-" << want.date.m << "-" << want.date.d;
        }
        EXPECT_EQ(mismatches, 0) << "mode " << mode;
    }
}

} // namespace
} // namespace calendar_test
