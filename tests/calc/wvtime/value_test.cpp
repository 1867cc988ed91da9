// The unpacked value: layout, construction, setters, validation, the leap
// rule of each mode, two-digit years, the clock and the arithmetic's edges.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include <random>

#include "clock_guard.h"
#include "wv/wvdt.h"
#include "wv_child_log.h"
#include "tz_guard.h"
#include "wv/calc_var.h"
#include "wv/wvtime.h"

namespace value_test
{
namespace
{

// Sets the process-wide compatible mode for one scope and puts the previous value back in the
// destructor. Even an ASSERT that returns early cannot leave a mode behind for later tests.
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

// Decoded fields as plain integers, so results compare and print field by field rather than as raw
// bytes.
struct Fields {
    int32_t y, mo, d, h, mi, s, ns;
    int16_t zone;
    bool operator==(const Fields &o) const
    {
        return y == o.y && mo == o.mo && d == o.d && h == o.h && mi == o.mi && s == o.s &&
               ns == o.ns && zone == o.zone;
    }
};

std::ostream &operator<<(std::ostream &os, const Fields &f)
{
    return os << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s << "."
              << f.ns << " zone " << f.zone;
}

Fields fields(const wvtime &v)
{
    Fields f{};
    wvtime_decode(&v, &f.y, &f.mo, &f.d, &f.h, &f.mi, &f.s, &f.ns, &f.zone);
    return f;
}

// Uses the checked encoder; a non-zero return is reported as a test failure at the call site.
wvtime make(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
            int32_t ns = 0, int32_t zone = WVTIME_NO_ZONE)
{
    wvtime v;
    EXPECT_EQ(wvtime_encode(&v, y, mo, d, h, mi, s, ns, zone), 0);
    return v;
}

TEST(WvtimeLayout, BytesOfTheRecord)
{
    // -779 minutes is split into a zone hour of -12 and a zone minute of -59, both negative, since
    // -12*60 - 59 = -779.
    const wvtime v = make(-4712, 12, 31, 23, 59, 58, 999999999, -779);
    const uint8_t want[13] = {0x98, 0xED, 12, 31, 23, 59, 58, 0xFF, 0xC9, 0x9A, 0xF5, 0xFC, 0x3B};
    // The record is 13 bytes, compared byte by byte, and the getters below read each field back
    // out of them.
    EXPECT_EQ(memcmp(&v, want, 13), 0);
    EXPECT_EQ(wvtime_get_msec(&v), 999999999);
    EXPECT_EQ(wvtime_get_year(&v), -4712);
    EXPECT_EQ(wvtime_get_zone_hour(&v), -12);
    EXPECT_EQ(wvtime_get_zone_min(&v), -59);
    wvtime copy;
    wvtime_assign(&copy, v);
    EXPECT_EQ(memcmp(&copy, &v, 13), 0);
}

// The cases show the check order: the date fails before the time (2001-02-29 with hour 24 reports
// the day) and the year before the month. Year 0 with month 0 but day 1 is no empty date and
// reports the month.
TEST(WvtimeEncode, FirstErrorWinsAndTheOutputStays)
{
    struct {
        int32_t y, mo, d, h, mi, s, ns, zone, rc;
    } cases[] = {
        {2001, 2, 29, 0, 0, 0, 0, 1000, EC_DAY_RANGE},
        {2001, 2, 29, 24, 60, 60, -1, 2000, EC_DAY_RANGE},
        {10000, 1, 1, 0, 0, 0, 0, 1000, EC_YEAR_RANGE},
        {-4713, 1, 1, 0, 0, 0, 0, 1000, EC_YEAR_RANGE},
        {2001, 13, 1, 0, 0, 0, 0, 1000, EC_MONTH_RANGE},
        {2001, 0, 1, 0, 0, 0, 0, 1000, EC_MONTH_RANGE},
        {2001, 1, 0, 0, 0, 0, 0, 1000, EC_DAY_RANGE},
        {0, 0, 1, 0, 0, 0, 0, 1000, EC_MONTH_RANGE},
        {2001, 1, 1, 24, 60, 0, 0, 1000, EC_HOUR_RANGE},
        {2001, 1, 1, -1, 0, 0, 0, 1000, EC_HOUR_RANGE},
        {2001, 1, 1, 0, 60, 60, 0, 1000, EC_MINUTE_RANGE},
        {2001, 1, 1, 0, 0, 60, 0, 1000, EC_SECOND_RANGE},
        {2001, 1, 1, 0, 0, 0, 1000000000, 1000, EC_FRAC_RANGE},
        {2001, 1, 1, 0, 0, 0, -1, 1000, EC_FRAC_RANGE},
        {2001, 1, 1, 0, 0, 0, 0, 999, EC_DATETIME_OVERFLOW},
        {2001, 1, 1, 0, 0, 0, 0, -780, EC_DATETIME_OVERFLOW},
    };
    for (const auto &c : cases) {
        wvtime v;
        // The pattern fill reveals any byte written by a call that then reports an error.
        memset(&v, 0xA5, sizeof v);
        EXPECT_EQ(wvtime_encode(&v, c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, c.zone), c.rc)
            << c.y << "-" << c.mo << "-" << c.d;
        for (size_t i = 0; i < sizeof v; ++i) {
            EXPECT_EQ(reinterpret_cast<uint8_t *>(&v)[i], 0xA5);
        }
    }
}

TEST(WvtimeEncode, EmptyDateIsTodayAndKeepsTheTime)
{
    // 2024-07-04 23:30 UTC is already 5 July in Tokyo: today is the local
    // date.
    TzGuard tz("Asia/Tokyo");
    // ClockGuard is given microseconds since 1970, hence the factor of a million.
    ClockGuard clock(INT64_C(1720135800) * 1000000);
    wvtime v;
    // An all-zero year, month and day asks for today; the given time, nanoseconds and zone 480 are
    // kept as passed.
    ASSERT_EQ(wvtime_encode(&v, 0, 0, 0, 13, 14, 15, 16, 480), 0);
    const Fields f = fields(v);
    EXPECT_EQ(f.y, 2024);
    EXPECT_EQ(f.mo, 7);
    EXPECT_EQ(f.d, 5) << f;
    EXPECT_EQ(f.h, 13);
    EXPECT_EQ(f.ns, 16);
    EXPECT_EQ(f.zone, 480);
    // The empty date still has its time and zone checked.
    EXPECT_EQ(wvtime_encode(&v, 0, 0, 0, 24, 0, 0, 0, 1000), EC_HOUR_RANGE);
}

TEST(WvtimeClockDeath, AClockBefore1970Halts)
{
    // Today and the packed "now" stop the process, as the library's local
    // time does, rather than give a date from a broken clock.
    for (int which = 0; which < 2; ++which) {
        // The log is enabled inside the child, and after the child dies the parent checks that the
        // fatal message was written.
        wvtest::ChildLog log;
        EXPECT_EXIT(
            {
                log.enable();
                ClockGuard clock(-1000000);
                wvtime v;
                if (which == 0)
                    wvtime_encode(&v, 0, 0, 0, 1, 2, 3, 0, 0);
                else
                    wvdt_now();
            },
            ::testing::KilledBySignal(SIGFPE), "");
        EXPECT_TRUE(log.has("FATAL", "Invalid local time")) << log.text();
    }
}

TEST(WvtimeEncode, WithoutCheckCutsEachField)
{
    wvtime v;
    // Each oversized field keeps only its low bits: year 0x12345 becomes 0x2345, month 0x1FF
    // becomes 0xFF and zone 0x10005 becomes 5. Day 40, hour 99 and ns -1 are stored unchecked.
    wvtime_encode_without_check(&v, 0x12345, 0x1FF, 40, 99, 98, 97, -1, 0x10005);
    const Fields f = fields(v);
    EXPECT_EQ(f, (Fields{0x2345, 0xFF, 40, 99, 98, 97, -1, 5}));
}

TEST(WvtimeSetters, RangesOnUnsignedArgumentsAndNoChangeOnError)
{
    using Setter = int32_t (*)(wvtime *, int32_t);
    struct {
        Setter set;
        int32_t good, bad, rc;
    } cases[] = {
        {wvtime_set_year, -4712, 10000, EC_YEAR_RANGE},
        {wvtime_set_year, 9999, -4713, EC_YEAR_RANGE},
        {wvtime_set_month, 12, 13, EC_MONTH_RANGE},
        {wvtime_set_month, 1, 0, EC_MONTH_RANGE},
        {wvtime_set_day, 30, 31, EC_DAY_RANGE}, // the value's month is April
        {wvtime_set_day, 1, 0, EC_DAY_RANGE},
        {wvtime_set_hour, 23, 24, EC_HOUR_RANGE},
        {wvtime_set_hour, 0, -1, EC_HOUR_RANGE},
        {wvtime_set_min, 59, 60, EC_MINUTE_RANGE},
        {wvtime_set_min, 0, INT32_MIN, EC_MINUTE_RANGE},
        {wvtime_set_sec, 59, 60, EC_SECOND_RANGE},
        {wvtime_set_sec, 0, -1, EC_SECOND_RANGE},
        {wvtime_set_msec, 999999999, 1000000000, EC_FRAC_RANGE},
        {wvtime_set_msec, 0, -1, EC_FRAC_RANGE},
    };
    for (const auto &c : cases) {
        // Each case starts again from 2004-04-10 01:02:03, so day 31 is out of range for April.
        // The bad value is tried first and must leave the record as it was.
        wvtime v = make(2004, 4, 10, 1, 2, 3, 4);
        const wvtime before = v;
        EXPECT_EQ(c.set(&v, c.bad), c.rc) << c.bad;
        EXPECT_EQ(memcmp(&v, &before, sizeof v), 0);
        EXPECT_EQ(c.set(&v, c.good), 0) << c.good;
    }
    wvtime v = make(2004, 4, 10);
    // The fast setter does no month-end check, so April 31 is stored.
    wvtime_set_day_fast(&v, 31);
    EXPECT_EQ(wvtime_get_day(&v), 31);
}

TEST(WvtimeValidate, LeapDaysByMode)
{
    struct {
        int32_t year;
        // Mode n reads character n: 1500 and -100 ("10110110") have a 29 February only in modes 0,
        // 2, 3, 5 and 6. 1900, 1582 and -4712 never have one, while 1600, 2000 and 1584 always do.
        const char *valid_in; // modes 0-7, '1' where February 29 is valid
    } cases[] = {
        {0, "11110111"},    {1500, "10110110"},  {1600, "11111111"}, {2000, "11111111"},
        {1900, "00000000"}, {-4712, "00000000"}, {-4, "11111111"},   {-100, "10110110"},
        {4, "11111111"},    {1582, "00000000"},  {1584, "11111111"}, {2001, "00000000"},
    };
    for (const auto &c : cases) {
        for (int32_t mode = 0; mode <= 7; ++mode) {
            ModeGuard guard(mode);
            const bool valid = c.valid_in[mode] == '1';
            EXPECT_EQ(wvtime_date_validate(c.year, 2, 29), valid ? 0 : EC_DAY_RANGE)
                << c.year << " mode " << mode;
            // The four leap queries must agree under each mode; the day check reports
            // EC_DATETIME_PARAM_CHECK where validation reports EC_DAY_RANGE.
            EXPECT_EQ(wvtime_is_leap_year(c.year), valid ? 1 : 0);
            EXPECT_EQ(wvtime_get_february_days_by_year(c.year), valid ? 29 : 28);
            EXPECT_EQ(dfm_day_check_by_month(c.year, 2, 29), valid ? 0 : EC_DATETIME_PARAM_CHECK);
        }
    }
}

TEST(WvtimeValidate, FieldsZonesAndTheGap)
{
    // A day inside the October 1582 gap still validates as a date. The comparison reports 0 for
    // the 5th to the 14th, -1 for any earlier day and 1 for any later one.
    EXPECT_EQ(wvtime_date_validate(1582, 10, 10), 0);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 10, 10), 0);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 10, 5), 0);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 10, 14), 0);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 10, 4), -1);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 10, 15), 1);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 9, 30), -1);
    EXPECT_EQ(wvtime_cmp_with_glgl(1582, 11, 1), 1);
    EXPECT_EQ(wvtime_cmp_with_glgl(1581, 12, 31), -1);
    EXPECT_EQ(wvtime_cmp_with_glgl(1583, 1, 1), 1);

    // Zones from -779 to 840 pass, and so does 1000. The 0x10000 cases fit the low 16 bits being
    // read as signed: 0x10000+480 passes like 480, while 0x10000-780 fails like -780.
    for (int32_t z : {-779, 840, 1000, 0, 0x10000 + 480}) {
        EXPECT_EQ(wvtime_tz_validate(z), 0) << z;
    }
    for (int32_t z : {-780, 841, 999, 1001, 0x10000 - 780}) {
        EXPECT_EQ(wvtime_tz_validate(z), EC_DATETIME_OVERFLOW) << z;
    }

    EXPECT_EQ(wvtime_time_validate(23, 59, 59, 999999999), 0);
    EXPECT_EQ(wvtime_time_validate(0, 0, 0, 1000000000), EC_FRAC_RANGE);

    // Day checks against each month's end; months outside 1-12 are refused.
    EXPECT_EQ(dfm_day_check_by_month(2001, 4, 30), 0);
    EXPECT_EQ(dfm_day_check_by_month(2001, 4, 31), EC_DATETIME_PARAM_CHECK);
    EXPECT_EQ(dfm_day_check_by_month(2001, 4, 0), 0); // no lower bound
    EXPECT_EQ(dfm_day_check_by_month(2001, 13, 1), EC_DATETIME_PARAM_CHECK);
    EXPECT_EQ(dfm_day_check_by_month(2001, -1, 1), EC_DATETIME_PARAM_CHECK);

    // Month 0 is the December of the year before (31 days). So 2004 month 14 is February 2005 (28
    // days), and 2003 month 14 is February 2004 (29 days).
    EXPECT_EQ(wvtime_month_end_day(2004, 0), 31);
    EXPECT_EQ(wvtime_month_end_day(2004, 2), 29);
    // Months outside 0..12 carry into the years as month 0 does: 13 is the
    // January after, -1 the November of the year before.
    EXPECT_EQ(wvtime_month_end_day(2004, 13), 31);
    EXPECT_EQ(wvtime_month_end_day(2004, 14), 28);
    EXPECT_EQ(wvtime_month_end_day(2003, 14), 29);
    EXPECT_EQ(wvtime_month_end_day(2004, -1), 30);
    EXPECT_EQ(wvtime_month_end_day(2004, INT32_MIN), 0);
    // 'X' and 'x' count and 'Y' does not, giving 2.
    EXPECT_EQ(dfm_is_x_char('X') + dfm_is_x_char('x') + dfm_is_x_char('Y'), 2);
}

TEST(WvtimeCalendar, DayNumbersOfNamedDates)
{
    EXPECT_EQ(wvtime_calc_n_days_from_zero(1582, 10, 15), 578114);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(1582, 10, 15), n_days_of_1582_10_15);
    // Day numbers start at 1 on 0000-01-01; an impossible month or day gives 0 instead of a count.
    EXPECT_EQ(wvtime_calc_n_days_from_zero(0, 1, 1), 1);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(-4712, 1, 1), -1721056);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(9999, 12, 31), 3652437);
    // 1600 is leap and 1700 is not, so 1 March follows 29 and 28 February respectively.
    EXPECT_EQ(wvtime_calc_n_days_from_zero(1600, 3, 1),
              wvtime_calc_n_days_from_zero(1600, 2, 29) + 1);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(1700, 3, 1),
              wvtime_calc_n_days_from_zero(1700, 2, 28) + 1);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(2001, 13, 1), 0);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(2001, 1, 32), 0);
    EXPECT_EQ(wvtime_calc_n_days_from_zero(2001, 1, 0), 0);
    // One count for every mode.
    for (int32_t mode : {1, 4, 7}) {
        // Modes 1, 4 and 7 refuse 1500-02-29 in validation, yet the count still includes it: 1
        // March is two days after 28 February in each.
        ModeGuard guard(mode);
        EXPECT_EQ(wvtime_calc_n_days_from_zero(1500, 3, 1),
                  wvtime_calc_n_days_from_zero(1500, 2, 28) + 2);
    }
}

TEST(WvtimeCalendar, TwoDigitYears)
{
    struct {
        int32_t mode, year, digits, rc, want;
    } cases[] = {
        {3, 49, 2, 0, 2049},   {4, 49, 2, 0, 2049}, {3, 50, 2, 0, 1950},
        {4, 50, 2, 0, 2050},   {3, 70, 2, 0, 1970}, {4, 70, 2, 0, 1970},
        {4, 69, 2, 0, 2069},   {3, 0, 2, 0, 2000},  {4, 0, 1, 0, 2000},
        {4, 5, 3, 0, 5},       {4, 0, 4, 0, 0},     {3, 0, 4, EC_YEAR_RANGE, 0},
        {3, 7, 4, 0, 7},       {0, 5, 2, 0, 5},     {0, 0, 2, EC_YEAR_RANGE, 0},
        {2, 99, 2, 0, 99},     {0, 100, 3, 0, 100}, {3, -5, 2, 0, -5},
        {4, 1999, 4, 0, 1999},
    };
    for (const auto &c : cases) {
        ModeGuard guard(c.mode);
        int32_t y = c.year;
        // Mode 3 pivots two-digit years at 50 (50 is 1950), while mode 4 pivots at 70 (50 is 2050,
        // 69 is 2069, 70 is 1970). Other digit counts usually keep the year, but year 0 written
        // with four digits is refused in mode 3. Mode 0 refuses two-digit 0.
        EXPECT_EQ(wvtime_adjust_year(&y, c.digits), c.rc) << c.mode << " " << c.year;
        EXPECT_EQ(y, c.want) << c.mode << " " << c.year;
    }
}

TEST(WvtimeClock, FractionDigitsAreCut)
{
    // The second argument is microseconds: the precision keeps that many of its six digits, then
    // scales to nanoseconds. (5, 999999) gives 999990000, and precision 7 or -1 keeps all six.
    EXPECT_EQ(wvtime_get_prec_nanosec2(3, 123456), 123000000);
    EXPECT_EQ(wvtime_get_prec_nanosec2(7, 123456), 123456000);
    EXPECT_EQ(wvtime_get_prec_nanosec2(6, 999999), 999999000);
    EXPECT_EQ(wvtime_get_prec_nanosec2(0, 999999), 0);
    EXPECT_EQ(wvtime_get_prec_nanosec2(5, 999999), 999990000);
    EXPECT_EQ(wvtime_get_prec_nanosec2(-1, 123456), 123456000);
    // The nanosec1 variant takes three digits: 987 at precision 1 keeps the 9, giving 900000000.
    EXPECT_EQ(wvtime_get_prec_nanosec1(1, 987), 900000000);
    EXPECT_EQ(wvtime_get_prec_nanosec1(0, 987), 0);
    EXPECT_EQ(wvtime_get_prec_nanosec1(3, 987), 987000000);
}

// 2024-07-04 16:05:06.123456 UTC: 12:05:06 in New York (summer time).
constexpr int64_t kClock = INT64_C(1720109106123456);

TEST(WvtimeClock, NowIsTheLocalClockWithItsDigits)
{
    TzGuard tz("America/New_York");
    ClockGuard clock(kClock);
    // The clock gives microseconds: nine digits keep six.
    const struct {
        int32_t precision, ns;
    } cases[] = {{0, 0},         {1, 100000000}, {3, 123000000}, {5, 123450000},
                 {6, 123456000}, {9, 123456000}, {-1, 123456000}};
    for (const auto &c : cases) {
        // New York is four hours behind UTC in July, so 16:05 UTC reads 12:05. The record then
        // carries no zone, because the local clock gave it.
        const Fields f = fields(wvtime_now(c.precision));
        EXPECT_EQ(f.y, 2024);
        EXPECT_EQ(f.mo, 7);
        EXPECT_EQ(f.d, 4);
        EXPECT_EQ(f.h, 12) << f;
        EXPECT_EQ(f.mi, 5);
        EXPECT_EQ(f.s, 6);
        EXPECT_EQ(f.ns, c.ns) << c.precision;
        EXPECT_EQ(f.zone, WVTIME_NO_ZONE);
    }
}

TEST(WvtimeClock, NowInAZoneCarriesTheZone)
{
    TzGuard tz("America/New_York"); // not used: the zone is given
    ClockGuard clock(kClock);
    const struct {
        int32_t precision, zone, d, h, mi, ns;
    } cases[] = {
        {2, 330, 4, 21, 35, 120000000}, {0, -60, 4, 15, 5, 0},         {-3, -60, 4, 15, 5, 0},
        {9, 840, 5, 6, 5, 123456000},   {6, -779, 4, 3, 6, 123456000},
    };
    for (const auto &c : cases) {
        // The zone in minutes is added to UTC 16:05:06. 330 gives 21:35, 840 passes midnight into
        // the 5th at 06:05, and -779 gives 03:06. Precision -3 yields no fraction here.
        const Fields f = fields(wvtime_now_ltz(c.precision, c.zone));
        EXPECT_EQ(f.zone, c.zone);
        EXPECT_EQ(f.d, c.d) << f;
        EXPECT_EQ(f.h, c.h) << f;
        EXPECT_EQ(f.mi, c.mi) << f;
        EXPECT_EQ(f.s, 6);
        EXPECT_EQ(f.ns, c.ns) << f;
    }
}

TEST(WvtimeClock, FromUnixTime)
{
    TzGuard tz("UTC");
    // Arguments are seconds, microseconds and precision; the result has zone 1000 in each case.
    EXPECT_EQ(fields(wvtime_from_unix_time_2(951782400, 123456, 3)),
              (Fields{2000, 2, 29, 0, 0, 0, 123000000, 1000}));
    EXPECT_EQ(fields(wvtime_from_unix_time_2(951782400, 123456, 0)),
              (Fields{2000, 2, 29, 0, 0, 0, 0, 1000}));
    // Microseconds beyond a second belong to the seconds.
    EXPECT_EQ(fields(wvtime_from_unix_time_2(951782400, -1, 6)),
              (Fields{2000, 2, 28, 23, 59, 59, 999999000, 1000}));
    // No date in the calendar: 13 zero bytes.
    const wvtime far = wvtime_from_unix_time_2(INT64_C(400000000000), 0, 0);
    const wvtime zero{};
    EXPECT_EQ(memcmp(&far, &zero, sizeof zero), 0);
}

TEST(WvtimeClock, FastSecondToDateMatchesGmtimeWithTheWholeZone)
{
    int32_t out[6];
    // The output order is seconds, minutes, hours, day of month, zero-based month and years since
    // 1900, as in struct tm. So epoch zero gives day 1, month 0, year 70.
    ASSERT_EQ(wvtime_fast_second_to_date(0, out, 0), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 0, 0, 1, 0, 70}));
    ASSERT_EQ(wvtime_fast_second_to_date(0, out, 330), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 30, 5, 1, 0, 70}));
    // -90 minutes before the epoch is 22:30 on 31 December 1969.
    ASSERT_EQ(wvtime_fast_second_to_date(0, out, -90), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 30, 22, 31, 11, 69}));

    // The fixed seed makes the random run repeatable. Zones span -779 to 840 (0..1619 shifted by
    // 779), and gmtime_r of the shifted seconds is the oracle.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const int64_t s = static_cast<int64_t>(rng() % (INT64_C(253402300800)));
        const int32_t zone = static_cast<int32_t>(rng() % 1620) - 779;
        const time_t t = static_cast<time_t>(s + zone * 60);
        struct tm tm {
        };
        gmtime_r(&t, &tm);
        ASSERT_EQ(wvtime_fast_second_to_date(s, out, zone), 0);
        const int32_t want[6] = {tm.tm_sec,  tm.tm_min, tm.tm_hour,
                                 tm.tm_mday, tm.tm_mon, tm.tm_year};
        ASSERT_EQ(memcmp(out, want, sizeof want), 0) << s << " zone " << zone;
    }
    // Before the algorithm's first day there is no answer.
    EXPECT_EQ(wvtime_fast_second_to_date(INT64_MIN, out, 0), EC_DATETIME_OVERFLOW);
    EXPECT_EQ(wvtime_fast_second_to_date(INT64_MAX, out, 0), EC_DATETIME_OVERFLOW);
}

struct Ymd {
    int32_t y, m, d;
};

TEST(WvtimeArithmetic, DaysAcrossTheGap)
{
    struct {
        Ymd from;
        int32_t n;
        int32_t rc;
        Ymd want;
    } cases[] = {
        {{1582, 10, 4}, 1, 0, {1582, 10, 15}},
        {{1582, 10, 15}, -1, 0, {1582, 10, 4}},
        {{1582, 10, 10}, 1, 0, {1582, 10, 16}},
        {{1582, 10, 10}, 0, 0, {1582, 10, 10}},
        {{1582, 10, 10}, -1, 0, {1582, 10, 4}},
        {{1582, 10, 1}, 10, 0, {1582, 10, 21}},
        {{2004, 2, 28}, 1, 0, {2004, 2, 29}},
        {{9999, 12, 31}, 1, EC_DATETIME_OVERFLOW, {99, 99, 99}},
        {{-4712, 1, 1}, -1, EC_DATETIME_OVERFLOW, {99, 99, 99}},
        {{-4712, 1, 1}, 5373483, 0, {9999, 12, 31}}, // the range, less the gap
        {{2001, 1, 1}, 5373484, EC_DATETIME_OVERFLOW, {2001, 1, 1}},
        {{2001, 1, 1}, -5373484, EC_DATETIME_OVERFLOW, {2001, 1, 1}},
        // A start that is no date is refused, not counted from day 0.
        {{2001, 2, 30}, 1, EC_DAY_RANGE, {2001, 2, 30}},
        {{2001, 13, 1}, 1, EC_MONTH_RANGE, {2001, 13, 1}},
    };
    for (const auto &c : cases) {
        Ymd got = c.from;
        EXPECT_EQ(wvtime_date_add(&got.y, &got.m, &got.d, c.n), c.rc) << c.from.y << " " << c.n;
        EXPECT_EQ(got.y * 10000 + got.m * 100 + got.d, c.want.y * 10000 + c.want.m * 100 + c.want.d)
            << c.from.y << "-" << c.from.m << "-" << c.from.d << " + " << c.n;
    }
}

TEST(WvtimeArithmetic, FebruaryTwentyNinthTheModeLacks)
{
    // In mode 1, 1500 has no 29 February, so a one-day step is refused and leaves the fields
    // unchanged, while a two-day step reaches 1 March.
    ModeGuard guard(1);
    Ymd d{1500, 2, 28};
    EXPECT_EQ(wvtime_date_add(&d.y, &d.m, &d.d, 1), EC_DAY_RANGE);
    EXPECT_EQ(d.d, 28);
    EXPECT_EQ(wvtime_date_add(&d.y, &d.m, &d.d, 2), 0);
    EXPECT_EQ(d.m * 100 + d.d, 301);
    int32_t y = 1500, m = 2, day = 28, h = 23, mi = 0, s = 0, ns = 0;
    // 23:00 plus one hour lands on the refused 29 February, so the call fails and the hour keeps
    // its value.
    EXPECT_EQ(wvtime_add_by_fmt_inl(&y, &m, &day, &h, &mi, &s, &ns, WVTIME_UNIT_HOUR, 1),
              EC_DAY_RANGE);
    EXPECT_EQ(h, 23);
    // Months and years are pinned to the mode's month end instead.
    EXPECT_EQ(wvtime_add_by_fmt_inl(&y, &m, &day, &h, &mi, &s, &ns, WVTIME_UNIT_MONTH, -11), 0);
    // 1500-02-28 minus eleven months is 1499-03-28.
    EXPECT_EQ(y * 10000 + m * 100 + day, 14990328);
}

TEST(WvtimeArithmetic, UnitsOfNamedCases)
{
    struct {
        Fields from;
        int32_t unit;
        int64_t n;
        int32_t rc;
        Fields want;
    } cases[] = {
        {{2001, 1, 31, 5, 6, 7, 8, 1000}, WVTIME_UNIT_MONTH, 1, 0, {2001, 2, 28, 5, 6, 7, 8, 1000}},
        {{2004, 1, 31, 0, 0, 0, 0, 1000}, WVTIME_UNIT_MONTH, 1, 0, {2004, 2, 29, 0, 0, 0, 0, 1000}},
        {{2004, 2, 29, 0, 0, 0, 0, 1000}, WVTIME_UNIT_YEAR, 1, 0, {2005, 2, 28, 0, 0, 0, 0, 1000}},
        {{2001, 3, 31, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MONTH,
         -1,
         0,
         {2001, 2, 28, 0, 0, 0, 0, 1000}},
        {{2001, 1, 15, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MONTH,
         -13,
         0,
         {1999, 12, 15, 0, 0, 0, 0, 1000}},
        {{2001, 1, 15, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MONTH,
         -1,
         0,
         {2000, 12, 15, 0, 0, 0, 0, 1000}},
        {{2001, 1, 15, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MONTH,
         11,
         0,
         {2001, 12, 15, 0, 0, 0, 0, 1000}},
        {{2001, 11, 30, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_QUARTER,
         1,
         0,
         {2002, 2, 28, 0, 0, 0, 0, 1000}},
        {{2001, 1, 1, 0, 0, 0, 0, 60},
         WVTIME_UNIT_MICROSECOND,
         -1,
         0,
         {2000, 12, 31, 23, 59, 59, 999999000, 60}},
        {{2001, 1, 1, 23, 59, 59, 0, 1000},
         WVTIME_UNIT_MILLISECOND,
         1500,
         0,
         {2001, 1, 2, 0, 0, 0, 500000000, 1000}},
        {{2001, 1, 1, 23, 59, 59, 0, 1000},
         WVTIME_UNIT_SECOND,
         -86400 * 2,
         0,
         {2000, 12, 30, 23, 59, 59, 0, 1000}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_WEEK, 1, 0, {2001, 1, 8, 0, 0, 0, 0, 1000}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_DAY3, -1, 0, {2000, 12, 31, 0, 0, 0, 0, 1000}},
        {{1582, 9, 10, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MONTH,
         1,
         0,
         {1582, 10, 15, 0, 0, 0, 0, 1000}},
        {{9999, 6, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_YEAR, 1, EC_YEAR_RANGE, {}},
        {{9999, 12, 31, 23, 59, 59, 999999999, 1000},
         WVTIME_UNIT_MICROSECOND,
         1,
         EC_DATETIME_OVERFLOW,
         {}},
        {{-4712, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_MONTH, -1, EC_YEAR_RANGE, {}},
        // Counts that do not fit the unit's int32 arithmetic.
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_YEAR, INT64_C(1) << 31, EC_YEAR_RANGE, {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MONTH,
         -(INT64_C(1) << 31) - 1,
         EC_MONTH_RANGE,
         {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_QUARTER, INT64_C(1) << 30, EC_MONTH_RANGE, {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_DAY, INT64_C(1) << 31, EC_DAY_RANGE, {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_WEEK,
         INT64_C(1) << 29,
         EC_INVALID_DATETIME,
         {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_HOUR, INT64_MAX, EC_DAY_RANGE, {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000}, WVTIME_UNIT_SECOND, INT64_MIN, EC_DAY_RANGE, {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MICROSECOND,
         INT64_MAX,
         EC_DATETIME_OVERFLOW,
         {}},
        {{2001, 1, 1, 0, 0, 0, 0, 1000},
         WVTIME_UNIT_MICROSECOND,
         INT64_MIN,
         EC_DATETIME_OVERFLOW,
         {}},
        // Codes without a unit run the final checks only.
        {{1582, 10, 7, 1, 0, 0, 0, 1000}, 12, 5, 0, {1582, 10, 15, 1, 0, 0, 0, 1000}},
    };
    for (const auto &c : cases) {
        wvtime src;
        wvtime_encode_without_check(&src, c.from.y, c.from.mo, c.from.d, c.from.h, c.from.mi,
                                    c.from.s, c.from.ns, c.from.zone);
        wvtime dst;
        // The pattern fill shows that a failing add writes nothing to the destination.
        memset(&dst, 0x5A, sizeof dst);
        const wvtime untouched = dst;
        EXPECT_EQ(wvtime_add_by_fmt(&src, c.unit, c.n, &dst), c.rc) << c.from << " unit " << c.unit;
        if (c.rc == 0)
            EXPECT_EQ(fields(dst), c.want) << c.from << " unit " << c.unit << " n " << c.n;
        else {
            EXPECT_EQ(memcmp(&dst, &untouched, sizeof dst), 0);
        }

        Fields f = c.from;
        const Fields before = f;
        // The field-by-field variant must return the same code, and on error must leave every
        // field unchanged.
        EXPECT_EQ(wvtime_add_by_fmt_inl(&f.y, &f.mo, &f.d, &f.h, &f.mi, &f.s, &f.ns, c.unit, c.n),
                  c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(f, before);
        }
    }
    // A count of 0 copies the source, even one no encode would accept.
    wvtime src, dst;
    wvtime_encode_without_check(&src, 2001, 2, 30, 0, 0, 0, 0, 1000);
    EXPECT_EQ(wvtime_add_by_fmt(&src, WVTIME_UNIT_DAY, 0, &dst), 0);
    EXPECT_EQ(memcmp(&src, &dst, sizeof src), 0);
}

TEST(WvtimeArithmetic, NumbersOfDays)
{
    struct {
        int sign; // 1 add, -1 subtract, 0 whole days only
        double x;
        int32_t rc;
        Fields want;
    } cases[] = {
        {1, 0.5, 0, {2001, 1, 1, 12, 0, 0, 0, 480}},
        {1, -0.25, 0, {2000, 12, 31, 18, 0, 0, 0, 480}},
        {-1, 0.25, 0, {2000, 12, 31, 18, 0, 0, 0, 480}},
        {-1, -1.5, 0, {2001, 1, 2, 12, 0, 0, 0, 480}},
        {1, 1.0 / 86400, 0, {2001, 1, 1, 0, 0, 1, 0, 480}},
        {1, 5373484, EC_DATETIME_OVERFLOW, {}},
        {-1, -5373484, EC_DATETIME_OVERFLOW, {}},
        {1, NAN, EC_DATETIME_OVERFLOW, {}},
        {-1, INFINITY, EC_DATETIME_OVERFLOW, {}},
        {1, 3000000, EC_DATETIME_OVERFLOW, {}},
        {0, 1.9, 0, {2001, 1, 2, 0, 0, 0, 0, 480}},
        {0, -31.9, 0, {2000, 12, 1, 0, 0, 0, 0, 480}},
        {0, NAN, EC_DATETIME_OVERFLOW, {}},
        {0, -INFINITY, EC_DATETIME_OVERFLOW, {}},
        {0, 5373483.5, EC_DATETIME_OVERFLOW, {}},
    };
    const wvtime v = make(2001, 1, 1, 0, 0, 0, 0, 480);
    for (const auto &c : cases) {
        wvtime out;
        memset(&out, 0, sizeof out);
        const int32_t rc = c.sign > 0   ? datetime_add_number(&v, &out, c.x)
                           : c.sign < 0 ? datetime_sub_number(&v, &out, c.x)
                                        : wvtime_date_add_number(&v, &out, c.x);
        EXPECT_EQ(rc, c.rc) << c.sign << " " << c.x;
        // Fields are compared only when success was expected and returned, since a failing call
        // gives no defined output.
        if (rc == 0 && c.rc == 0) {
            EXPECT_EQ(fields(out), c.want) << c.sign << " " << c.x;
        }
    }
}

TEST(WvtimeNormalise, TimeCarriesAndYearMonthSplits)
{
    struct {
        Fields in; // y unused: the carry out of the hours is compared there
        Fields want;
    } cases[] = {
        {{0, 0, 0, 23, 59, 59, 1000000000, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0, -1, 0, 0}, {-1, 0, 0, 23, 59, 59, 0, 0}},
        {{0, 0, 0, 0, 0, 0, -1, 0}, {-1, 0, 0, 23, 59, 59, 999999999, 0}},
        {{0, 0, 0, 49, 61, 61, 0, 0}, {2, 0, 0, 2, 2, 1, 0, 0}},
        {{0, 0, 0, -25, 0, 0, 0, 0}, {-2, 0, 0, 23, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Fields f = c.in;
        // The return value is the carry in days, stored in the year slot for comparison. 49:61:61
        // carries two days and leaves 02:02:01, and -1 ns borrows a day to leave
        // 23:59:59.999999999.
        f.y = format_time(&f.h, &f.mi, &f.s, &f.ns);
        EXPECT_EQ(f, c.want) << c.in;
    }

    struct {
        int32_t years, months, flag, want_years, want_months;
    } ym[] = {
        {0, 24, 0, 1, 12},   {0, 24, 1, 2, 0}, {0, -1, 0, -1, 11}, {0, -1, 1, -1, 11},
        {0, -12, 1, -2, 12}, {5, 0, 0, 4, 12}, {5, 0, 1, 5, 0},    {0, 13, 1, 1, 1},
    };
    for (const auto &c : ym) {
        int32_t y = c.years, m = c.months;
        // Flag 0 yields months 1 to 12, while flag 1 yields 0 to 11 for these positive inputs. So
        // 24 months gives one year and 12 months, or two years and 0 months.
        wvtime_format_date(&y, &m, c.flag);
        EXPECT_EQ(y, c.want_years) << c.years << " " << c.months << " " << c.flag;
        EXPECT_EQ(m, c.want_months) << c.years << " " << c.months << " " << c.flag;
    }
    struct {
        int32_t years, months, want_years, want_months;
    } sign[] = {
        {1, -1, 0, 11}, {-1, 1, 0, -11}, {2, -25, 0, -1},
        {0, -5, 0, -5}, {3, 4, 3, 4},    {-3, -4, -3, -4},
    };
    for (const auto &c : sign) {
        int32_t y = c.years, m = c.months;
        // Makes years and months share a sign by moving whole years into months: 1 year -1 month
        // gives 11 months, and 2 years -25 months gives -1 month. Pairs that already share a sign
        // stay as they are.
        wvtime_format_date_sign(&y, &m);
        EXPECT_EQ(y, c.want_years) << c.years << " " << c.months;
        EXPECT_EQ(m, c.want_months) << c.years << " " << c.months;
    }
}

} // namespace
} // namespace value_test
