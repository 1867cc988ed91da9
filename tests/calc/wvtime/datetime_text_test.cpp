// Default date/time text, rounding to a precision, zones, values from
// numbers, byte equality, numbers as intervals; and the Python differential
// of the texts, the rounding, date plus interval and the rounding casts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clock_guard.h"
#include "tz_guard.h"
#include "wv/calc_var.h"
#include "wv/wvtime_ivl.h"
#include "wv_test.h"

namespace datetime_text_test
{
namespace
{

// Packs a type word as kind * 256 + lead * 16 + frac, the layout the tests read back with >> 8 and
// & 15; for example, W(6, 9, 6) = 1536 + 144 + 6 = 1686.
constexpr int32_t W(int32_t kind, int32_t lead, int32_t frac)
{
    return kind * 256 + lead * 16 + frac;
}

// Sets global_calc_var.compatible_mode for one scope and restores the old mode in the destructor,
// so nested guards unwind in reverse order.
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

// Encodes without range checks, so gap dates, month 13 and hour 24 can be built for the
// validators.
wvtime make(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ns,
            int32_t zone = WVTIME_NO_ZONE)
{
    wvtime v;
    wvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, zone);
    return v;
}

// Formats into a buffer of the largest text size plus the terminator and expects success.
std::string text_of(const wvtime &v, int32_t type, int32_t word)
{
    char buf[WVTIME_TEXT_MAX + 1];
    EXPECT_EQ(wvtime_to_char(&v, type, word, buf), 0);
    return buf;
}

// Covers year to second only; tests add the fraction from wvtime_get_msec where it matters.
std::string fields(const wvtime &v)
{
    return std::to_string(wvtime_get_year(&v)) + " " + std::to_string(wvtime_get_month(&v)) + " " +
           std::to_string(wvtime_get_day(&v)) + " " + std::to_string(wvtime_get_hour(&v)) + " " +
           std::to_string(wvtime_get_min(&v)) + " " + std::to_string(wvtime_get_sec(&v));
}

TEST(DefaultText, ByTypeAndWord)
{
    const wvtime v = make(2024, 1, 15, 10, 30, 45, 123456789, -330);
    // Word -1 prints every fractional digit up to the last nonzero one, so 500000000 prints as .5
    // and 0 prints no point at all.
    EXPECT_EQ(text_of(v, WVTIME_TYPE_DATETIME, -1), "2024-01-15 10:30:45.123456789");
    EXPECT_EQ(text_of(make(2024, 1, 15, 10, 30, 45, 500000000), WVTIME_TYPE_DATETIME, -1),
              "2024-01-15 10:30:45.5");
    EXPECT_EQ(text_of(make(2024, 1, 15, 10, 30, 45, 0), WVTIME_TYPE_DATETIME, -1),
              "2024-01-15 10:30:45");
    EXPECT_EQ(text_of(v, WVTIME_TYPE_DATETIME, 3), "2024-01-15 10:30:45.123");
    // Fraction digits are cut, not rounded: six digits of 123456789 give 123456. Only the low 12
    // bits of 0x1006 set the count, here 6.
    EXPECT_EQ(text_of(v, WVTIME_TYPE_DATETIME, 0x1006), "2024-01-15 10:30:45.123456");
    // The TZ type appends the zone as signed hours and minutes, so -330 minutes gives -05:30.
    EXPECT_EQ(text_of(v, WVTIME_TYPE_DATETIME_TZ, 6), "2024-01-15 10:30:45.123456 -05:30");
    EXPECT_EQ(text_of(v, WVTIME_TYPE_TIME, 2), "10:30:45.12");
    // TIME takes its digits from the low 12 bits too.
    EXPECT_EQ(text_of(v, WVTIME_TYPE_TIME, 0x1002), "10:30:45.12");
    EXPECT_EQ(text_of(make(2024, 1, 15, 10, 30, 45, 0, 480), WVTIME_TYPE_TIME_TZ, 0),
              "10:30:45 +08:00");
    // Negative years print with a minus sign and no padding.
    EXPECT_EQ(text_of(make(-44, 3, 15, 0, 0, 0, 0), WVTIME_TYPE_DATE, 0), "-44-03-15");
    // A date in the 1582 gap prints as 1582-10-15, while the without_adjust writer below keeps the
    // stored day.
    EXPECT_EQ(text_of(make(1582, 10, 10, 0, 0, 0, 0), WVTIME_TYPE_DATE, 0), "1582-10-15");
    char buf[WVTIME_TEXT_MAX + 1];
    wvtime gap = make(1582, 10, 10, 0, 0, 0, 0);
    ASSERT_EQ(wvtime_to_char_without_adjust(&gap, WVTIME_TYPE_DATE, 0, buf), 0);
    EXPECT_STREQ(buf, "1582-10-10");
    // The nls writer puts the given character where the decimal point would go.
    ASSERT_EQ(wvtime_to_char_with_nls(&v, WVTIME_TYPE_DATETIME9, 12, ',', buf), 0);
    EXPECT_STREQ(buf, "2024-01-15 10:30:45,123456789");
    strcpy(buf, "x");
    // An unknown type returns success with an empty text, overwriting what was in the buffer.
    ASSERT_EQ(wvtime_to_char(&v, 99, 0, buf), 0);
    EXPECT_STREQ(buf, "");
    char lit[64];
    // datetime_to_char returns 1 and wraps the nine-digit text in a DATETIME literal.
    EXPECT_EQ(datetime_to_char(&v, lit), 1);
    EXPECT_STREQ(lit, "DATETIME '2024-01-15 10:30:45.123456789'");
}

TEST(DefaultText, LongestAndDamaged)
{
    // The longest valid text fills an exact buffer.
    char *buf = new char[WVTIME_TEXT_MAX + 1];
    // Year -4712, zone -12:59 and nine digits make the longest text. The heap buffer has no slack,
    // so the sanitizer tree would see a write past it.
    const wvtime longest = make(-4712, 12, 31, 23, 59, 59, 999999999, -779);
    ASSERT_EQ(wvtime_to_char(&longest, WVTIME_TYPE_DATETIME9_TZ, 9, buf), 0);
    EXPECT_STREQ(buf, "-4712-12-31 23:59:59.999999999 -12:59");
    // Fetched values are not validated: bytes that make a longer text give
    // an empty one and a code, never a write past the buffer.
    wvtime bad;
    // All bytes are 0xFF, with year and zone set to -32768. The TZ text of these bytes gives
    // EC_INVALID_DATETIME and an empty string.
    memset(&bad, 0xFF, sizeof bad);
    bad.year = -32768;
    bad.zone = -32768;
    EXPECT_EQ(wvtime_to_char(&bad, WVTIME_TYPE_DATETIME9_TZ, -1, buf), EC_INVALID_DATETIME);
    EXPECT_STREQ(buf, "");
    // The DATE text of the same bytes prints the raw fields, with month and day 255.
    EXPECT_EQ(wvtime_to_char(&bad, WVTIME_TYPE_DATE, 0, buf), 0);
    EXPECT_STREQ(buf, "-32768-255-255");
    // Without a zone the same bytes just fit: the text stays bounded.
    char lit[64];
    EXPECT_EQ(datetime_to_char(&bad, lit), 1);
    EXPECT_STREQ(lit, "DATETIME '-32768-255-255 255:255:255.4294967295'");
    delete[] buf;
}

TEST(ValueUtilities, DayOfYearValidateEquality)
{
    const wvtime m1 = make(2024, 3, 1, 0, 0, 0, 0);
    // Day of year counts from January 1: 31 + 29 + 1 = 61 in leap 2024, and 60 in 2023.
    EXPECT_EQ(wvtime_day_of_year(&m1), 61);
    const wvtime a = make(2023, 3, 1, 0, 0, 0, 0), b = make(2024, 12, 31, 0, 0, 0, 0),
                 g1 = make(1582, 10, 15, 0, 0, 0, 0), g2 = make(1582, 10, 10, 0, 0, 0, 0);
    EXPECT_EQ(wvtime_day_of_year(&a), 60);
    EXPECT_EQ(wvtime_day_of_year(&b), 366);
    // 1582-10-15 is day 288 (273 days from January to September, plus 15), so the ten gap days are
    // not taken out; the gap date 10-10 gives the same day.
    EXPECT_EQ(wvtime_day_of_year(&g1), 288);
    EXPECT_EQ(wvtime_day_of_year(&g2), 288);
    const wvtime bad_month = make(2024, 13, 1, 0, 0, 0, 0);
    // A month outside 1..12 gives 0.
    EXPECT_EQ(wvtime_day_of_year(&bad_month), 0);

    // Validation returns the code of the field that is out of range: day 29 in February 2023, hour
    // 24, or month 13. Day 28 is valid in the last case, so the month is what fails.
    EXPECT_EQ(wvtime_datetime_validate(make(2024, 2, 29, 23, 59, 59, 999999999)), 0);
    EXPECT_EQ(wvtime_datetime_validate(make(2023, 2, 29, 0, 0, 0, 0)), EC_DAY_RANGE);
    EXPECT_EQ(wvtime_datetime_validate(make(2023, 2, 28, 24, 0, 0, 0)), EC_HOUR_RANGE);
    EXPECT_EQ(wvtime_datetime_validate(make(2023, 13, 28, 0, 0, 0, 0)), EC_MONTH_RANGE);

    wvtime x = make(2024, 1, 1, 1, 2, 3, 0x12345678, 480), y = x;
    // Flipping the low bit of frac_high changes a nine-digit value but not a DATETIME one, so
    // DATETIME equality ignores that bit.
    y.frac_high ^= 1;
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, WVTIME_TYPE_DATETIME9), 0);
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, WVTIME_TYPE_DATETIME), 1);
    y = x;
    // The zone counts only for the TZ type.
    y.zone = 0;
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, WVTIME_TYPE_DATETIME), 1);
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, WVTIME_TYPE_DATETIME_TZ), 0);
    y = x;
    // TIME_TZ compares no date, DATE compares the day, and an unknown type reports equal.
    y.day = 2;
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, WVTIME_TYPE_TIME_TZ), 1);
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, WVTIME_TYPE_DATE), 0);
    EXPECT_EQ(wvtime_is_equ_low(&x, &y, 99), 1);
}

TEST(ValueUtilities, FromNumbers)
{
    // In mode 0, date_from_long counts days from 1900-01-01, so -1 is 1899-12-31 and 45000 is
    // 2023-03-17.
    ModeGuard mode(0);
    wvtime v;
    ASSERT_EQ(date_from_long(0, &v), 0);
    EXPECT_EQ(fields(v), "1900 1 1 0 0 0");
    ASSERT_EQ(date_from_long(-1, &v), 0);
    EXPECT_EQ(fields(v), "1899 12 31 0 0 0");
    ASSERT_EQ(date_from_long(45000, &v), 0);
    EXPECT_EQ(fields(v), "2023 3 17 0 0 0");
    // A count past the 32-bit range gives EC_DATA_OVERFLOW. 6000000 days, about 16400 years,
    // passes year 9999 and gives EC_DATETIME_OVERFLOW.
    EXPECT_EQ(date_from_long(int64_t(1) << 33, &v), EC_DATA_OVERFLOW);
    EXPECT_EQ(date_from_long(6000000, &v), EC_DATETIME_OVERFLOW);
    // datetime_from_long counts seconds: 90061 = 86400 + 3600 + 60 + 1 is 1900-01-02 01:01:01, -1
    // is the last second of 1899, and 2^31 overflows.
    ASSERT_EQ(datetime_from_long(90061, &v), 0);
    EXPECT_EQ(fields(v), "1900 1 2 1 1 1");
    ASSERT_EQ(datetime_from_long(-1, &v), 0);
    EXPECT_EQ(fields(v), "1899 12 31 23 59 59");
    EXPECT_EQ(datetime_from_long(int64_t(1) << 31, &v), EC_DATA_OVERFLOW);
    // time_from_long counts seconds from midnight of 1900-01-01.
    ASSERT_EQ(time_from_long(3661, &v), 0);
    EXPECT_EQ(fields(v), "1900 1 1 1 1 1");
    // Mode 3 forbids the date and time casts, and there datetime_from_long counts days, so 2 is
    // 1900-01-03.
    ModeGuard ms(3);
    EXPECT_EQ(date_from_long(0, &v), EC_TYPE_CAST_FORBIDDEN);
    EXPECT_EQ(time_from_long(0, &v), EC_TYPE_CAST_FORBIDDEN);
    ASSERT_EQ(datetime_from_long(2, &v), 0);
    EXPECT_EQ(fields(v), "1900 1 3 0 0 0");
}

TEST(ValueUtilities, RoundByPrecision)
{
    // 999999500 ns rounded to six digits becomes a full second and carries through minute, hour,
    // day, month and year. The zone stays 60, and the output may be the same object as the input.
    wvtime v = make(2024, 12, 31, 23, 59, 59, 999999500, 60);
    ASSERT_EQ(wvtime_round_by_prec(&v, 6, &v), 0);
    EXPECT_EQ(fields(v), "2025 1 1 0 0 0");
    EXPECT_EQ(wvtime_get_msec(&v), 0);
    EXPECT_EQ(v.zone, 60);
    wvtime w = make(2024, 1, 1, 0, 0, 59, 123456789), out;
    // Three digits of 123456789 round to 123000000.
    ASSERT_EQ(wvtime_round_by_prec(&w, 3, &out), 0);
    EXPECT_EQ(wvtime_get_msec(&out), 123000000);
    // With 0x2000 set in the word, the fraction comes out 0 even at nine digits.
    ASSERT_EQ(wvtime_round_by_prec(&w, 0x2000 | 9, &out), 0);
    EXPECT_EQ(wvtime_get_msec(&out), 0);
    const wvtime end = make(9999, 12, 31, 23, 59, 59, 999999999);
    // Rounding up the last nanosecond of 9999 would pass the range, so the call fails with
    // EC_DATETIME_OVERFLOW.
    EXPECT_EQ(wvtime_round_by_prec(&end, 6, &out), EC_DATETIME_OVERFLOW);
}

TEST(Zones, TextAndReader)
{
    char buf[8];
    const struct {
        int32_t zone;
        const char *text;
    } to_text[] = {{480, "+08:00"}, {-330, "-05:30"}, {-779, "-12:59"}, {0, "+00:00"}};
    for (const auto &c : to_text) {
        // Minutes become a signed HH:MM text; 900 minutes, that is 15 hours, is rejected.
        ASSERT_EQ(wvtime_tz_to_str(c.zone, buf), 0);
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(wvtime_tz_to_str(900, buf), EC_DATETIME_OVERFLOW);
    const struct {
        const char *text;
        int32_t rc;
        int16_t zone;
    } reads[] = {
        {"+08:00", 0, 480},
        {"-05:30", 0, -330},
        {"8", 0, 480},
        {"14:00", 0, 840},
        {" - 12 : 59", 0, -779},
        {"15:00", EC_TIME_ZONE_RANGE, 0},
        {"+1092:00", EC_TIME_ZONE_RANGE, 0},
        {"8:60", EC_TIME_ZONE_RANGE, 0},
        {"", EC_TIME_ZONE_RANGE, 0},
        {"UTC", EC_TIME_ZONE_RANGE, 0},
        {"99999999999:00", EC_TIME_ZONE_RANGE, 0},
    };
    // A bare number is read as hours, and spaces may sit around the sign and the colon. 14:00 is
    // accepted, but 15:00 or minute 60 fail. On failure the output keeps its prior value, which
    // the test checks with 1234.
    for (const auto &c : reads) {
        int16_t z = 1234;
        ASSERT_EQ(wvtime_check_time_zone(c.text, &z), c.rc) << c.text;
        EXPECT_EQ(z, c.rc == 0 ? c.zone : 1234) << c.text;
    }
    wvtime v = make(2024, 1, 1, 0, 0, 0, 0);
    // Setting and reading back a zone round-trips the minutes.
    wvtime_set_tz(&v, -60);
    EXPECT_EQ(wvtime_get_tz(&v), -60);
    // The clock's own reading, with the session's zone or the system's.
    TzGuard tz("Asia/Kolkata");
    // TzGuard makes the system zone +05:30, and ClockGuard stops the wall clock at 16:05:06.123456
    // UTC; both restore their state when they go out of scope.
    ClockGuard clock(INT64_C(1720109106123456)); // 2024-07-04 16:05:06.123456 UTC
    const int16_t saved = global_calc_var.time_zone;
    // The session zone is changed only around the first reading and restored right after it.
    global_calc_var.time_zone = 345;
    const wvtime session = wvtime_now_tz(3);
    global_calc_var.time_zone = saved;
    const wvtime local = wvtime_now_tz2(0);
    // Both readings hold the system's wall time, 21:35:06 (16:05 plus 5:30), and differ only in
    // the zone field. wvtime_now_tz takes 345 from the session, and wvtime_now_tz2 takes 330 from
    // the system.
    EXPECT_EQ(session.zone, 345);
    EXPECT_EQ(local.zone, 330);
    for (const wvtime &n : {session, local}) {
        EXPECT_EQ(n.day, 4);
        EXPECT_EQ(n.hour, 21);
        EXPECT_EQ(n.minute, 35);
        EXPECT_EQ(n.second, 6);
    }
    // The argument is the digit count: 3 keeps 123 ms and 0 keeps none.
    EXPECT_EQ(wvtime_get_msec(&session), 123000000);
    EXPECT_EQ(wvtime_get_msec(&local), 0);
}

TEST(NumberInterval, DayTimeAndYearMonth)
{
    // Parses decimal text into an xdec, failing the test if it does not parse.
    auto num = [](const char *t) {
        xdec x;
        EXPECT_EQ(xdec_from_char(&x, t, static_cast<uint32_t>(strlen(t))), 0) << t;
        return x;
    };
    const struct {
        const char *x, *unit;
        int32_t rc, d, h, m, s, f;
    } dt[] = {
        {"1.5", "DAY", 0, 1, 12, 0, 0, 0},
        {"-1.5", "day", 0, -1, -12, 0, 0, 0},
        {"25", "HOUR", 0, 1, 1, 0, 0, 0},
        {"1.75", "HOUR", 0, 0, 1, 45, 0, 0},
        {"1500", "MINUTE", 0, 1, 1, 0, 0, 0},
        {"90.5", "MINUTE", 0, 0, 1, 30, 30, 0},
        {"90061.25", "SECOND", 0, 1, 1, 1, 1, 250000},
        {"-90061", "second", 0, -1, -1, -1, -1, 0},
        {"2147483648", "SECOND", EC_INTERVAL_OVERFLOW, 0, 0, 0, 0, 0},
        {"2147483647.5", "SECOND", EC_INTERVAL_OVERFLOW, 0, 0, 0, 0, 0},
        {"1", "DAYS", EC_INVALID_PARAM, 0, 0, 0, 0, 0},
        {"1", "WEEK", EC_INVALID_PARAM, 0, 0, 0, 0, 0},
        // A fraction rounding to a full second carries all the way up.
        {"59.9999999", "SECOND", 0, 0, 0, 1, 0, 0},
        {"1.99999999999999", "MINUTE", 0, 0, 0, 2, 0, 0},
        {"0.99999999999", "DAY", 0, 0, 23, 59, 59, 999999},
        {"0", "HOUR", 0, 0, 0, 0, 0, 0},
        // Exact half microseconds round up (away from zero), whatever a
        // double makes of them; a hair below rounds down.
        {"0.0000005", "SECOND", 0, 0, 0, 0, 0, 1},
        {"-0.0000005", "SECOND", 0, 0, 0, 0, 0, -1},
        {"0.0000004999999999999999", "SECOND", 0, 0, 0, 0, 0, 0},
        {"1.0000025", "SECOND", 0, 0, 0, 0, 1, 3},
        {"0.000000025", "MINUTE", 0, 0, 0, 0, 0, 2},
        {"0.00000000125", "HOUR", 0, 0, 0, 0, 0, 5},
        {"0.00000000015625", "DAY", 0, 0, 0, 0, 0, 14},
        {"-2.00000000015625", "DAY", 0, -2, 0, 0, 0, -14},
        {"100.0000015", "SECOND", 0, 0, 0, 1, 40, 2},
        // Integers: a DAY(9) overflow passes the validation's code.
        {"1000000000", "DAY", EC_INTERVAL_OVERFLOW, 0, 0, 0, 0, 0},
        {"99999999999999999999", "DAY", EC_DATA_OVERFLOW, 0, 0, 0, 0, 0},
    };
    // Unit names match in any letter case, singular only, and each result carries the type word
    // W(6, 9, 6). Fractions are rounded to microseconds: 0.000000025 MINUTE is 1.5 us, which
    // becomes 2. 0.99999999999 DAY is 86399.999999136 s, which becomes 23:59:59.999999. Every
    // field takes the number's sign.
    for (const auto &c : dt) {
        const xdec x = num(c.x);
        interval_dt out;
        ASSERT_EQ(xdec_to_ivdt(&x, c.unit, static_cast<int32_t>(strlen(c.unit)), &out), c.rc)
            << c.x << " " << c.unit;
        if (c.rc == 0) {
            EXPECT_EQ(out.days, c.d) << c.x;
            EXPECT_EQ(out.hours, c.h) << c.x;
            EXPECT_EQ(out.minutes, c.m) << c.x;
            EXPECT_EQ(out.seconds, c.s) << c.x;
            EXPECT_EQ(out.fraction, c.f) << c.x;
            EXPECT_EQ(out.type, W(6, 9, 6));
        }
    }
    const struct {
        const char *x, *unit;
        int32_t rc, y, m;
    } ym[] = {
        {"1.5", "YEAR", 0, 1, 6},
        {"14", "MONTH", 0, 1, 2},
        {"14.5", "MONTH", 0, 1, 3},
        {"-14", "month", 0, -1, -2},
        {"1.99", "YEAR", 0, 2, 0},
        {"-1.99", "YEAR", 0, -2, 0},
        {"11.5", "MONTH", 0, 1, 0},
        {"1", "YEARS", EC_INVALID_PARAM, 0, 0},
        {"1000000000", "YEAR", EC_INTERVAL_OVERFLOW, 0, 0},
    };
    // Fractional months round to whole months: 14.5 months gives 15 (1 y 3 m), and 1.99 years,
    // which is 23.88 months, gives 24 (2 y 0 m). The result carries W(1, 9, 6).
    for (const auto &c : ym) {
        const xdec x = num(c.x);
        interval_ym out;
        ASSERT_EQ(xdec_to_ivym(&x, c.unit, static_cast<int32_t>(strlen(c.unit)), &out), c.rc)
            << c.x;
        if (c.rc == 0) {
            EXPECT_EQ(out.years, c.y) << c.x;
            EXPECT_EQ(out.months, c.m) << c.x;
            EXPECT_EQ(out.type, W(1, 9, 6));
        }
    }
    const xdec one = num("1");
    interval_dt o;
    // A null unit or a zero length is rejected with EC_INVALID_PARAM.
    EXPECT_EQ(xdec_to_ivdt(&one, nullptr, 3, &o), EC_INVALID_PARAM);
    EXPECT_EQ(xdec_to_ivdt(&one, "DAY", 0, &o), EC_INVALID_PARAM);
}

// ---- Python differential -----------------------------------------------------

std::vector<std::string> run_oracle(const std::string &input)
{
    // Writes the cases to a temp file and runs interval_oracle.py with standard input and output
    // redirected to files. It returns the answers one per line, in the order of the cases. A
    // failed run gives a nonzero system() result and too few lines, which the callers' size checks
    // catch.
    wvtest::TempDir dir;
    const std::string in = dir.file("cases.txt"), out = dir.file("answers.txt");
    EXPECT_TRUE(wvtest::write_file(in, input));
    const std::string cmd = std::string("python3 ") + wvtest::source_dir() +
                            "/tests/calc/wvtime/interval_oracle.py < " + in + " > " + out;
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::vector<std::string> lines;
    std::istringstream is(wvtest::read_file(out));
    for (std::string line; std::getline(is, line);)
        lines.push_back(line);
    return lines;
}

// A fixed seed makes every run draw the same cases; in() returns a value from lo to hi inclusive.
struct Rnd {
    std::mt19937_64 rng{20261214};
    int32_t in(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(rng() % static_cast<uint64_t>(hi - lo + 1));
    }
};

TEST(PythonOracle, DefaultTextAndRounding)
{
    ModeGuard mode(0);
    Rnd r;
    std::ostringstream cases;
    std::vector<std::pair<wvtime, int32_t>> values;
    for (int i = 0; i < 4000; ++i) {
        // Years from 1583 on keep the 1582 gap and the earlier calendar out of these cases.
        const int32_t y = r.in(1583, 9999), mo = r.in(1, 12);
        const int32_t d = r.in(1, wvtime_month_end_day(y, mo));
        int32_t ns = r.in(0, 999999999);
        // One value in four ends in 999 ns, just below a digit boundary. One in fifty is
        // 999999999, where rounding carries into the second; this overrides the first rule.
        if (i % 4 == 0)
            ns = ns / 1000 * 1000 + 999; // near a rounding edge
        if (i % 50 == 0)
            ns = 999999999;
        const int32_t p = r.in(-1, 9);
        const wvtime v = make(y, mo, d, r.in(0, 23), r.in(0, 59), r.in(0, 59), ns);
        values.push_back({v, p});
        // Each value sends a text case and a round case; the round case turns word -1 into 9
        // digits, matching the rounding call below.
        for (const char *kind : {"text", "round"})
            cases << kind << " " << y << " " << mo << " " << d << " " << int(v.hour) << " "
                  << int(v.minute) << " " << int(v.second) << " " << ns << " "
                  << (p < 0 && kind[0] == 'r' ? 9 : p) << "\n";
    }
    const std::vector<std::string> want = run_oracle(cases.str());
    ASSERT_EQ(want.size(), values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
        const wvtime &v = values[i].first;
        const int32_t p = values[i].second;
        // Answers alternate: the text at 2i, then at 2i+1 either ERR or the rounded fields
        // followed by nanoseconds.
        EXPECT_EQ(text_of(v, WVTIME_TYPE_DATETIME, p), want[2 * i]) << "word " << p;
        wvtime out;
        const int32_t rc = wvtime_round_by_prec(&v, p < 0 ? 9 : p, &out);
        if (want[2 * i + 1] == "ERR") {
            EXPECT_EQ(rc, EC_DATETIME_OVERFLOW);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(fields(out) + " " + std::to_string(wvtime_get_msec(&out)), want[2 * i + 1]);
        }
    }
}

TEST(PythonOracle, DatePlusInterval)
{
    ModeGuard mode(0);
    Rnd r;
    std::ostringstream cases;
    struct Row {
        wvtime v;
        interval_ym ym;
        int keep;
        interval_dt dt;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i) {
        const int32_t y = r.in(1900, 9999), mo = r.in(1, 12);
        // One day in three is the month's last day, so adding months runs into shorter months.
        const int32_t d =
            i % 3 == 0 ? wvtime_month_end_day(y, mo) : r.in(1, wvtime_month_end_day(y, mo));
        const int32_t us = r.in(0, 999999);
        const wvtime v = make(y, mo, d, r.in(0, 23), r.in(0, 59), r.in(0, 59), us * 1000);
        const int32_t sign = r.in(0, 1) ? 1 : -1;
        // Both fields of the year-month interval share one sign. One case in five mixes signs and
        // uses month counts up to 40.
        interval_ym ym = {sign * r.in(0, 300), sign * r.in(0, 11), W(1, 9, 6)};
        if (i % 5 == 0)
            ym = {r.in(-3, 3), r.in(-40, 40), W(1, 9, 6)}; // mixed signs, months past 11
        // keep picks wvtime_date_add_iv_ym or datetime_add_interval_ym and is also sent to the
        // oracle, so the answer follows the chosen function.
        const int keep = r.in(0, 1);
        const interval_dt dt = {sign * r.in(0, 100000), sign * r.in(0, 23),     sign * r.in(0, 59),
                                sign * r.in(0, 59),     sign * r.in(0, 999999), W(6, 9, 6)};
        rows.push_back({v, ym, keep, dt});
        cases << "ym " << y << " " << mo << " " << d << " " << int(v.hour) << " " << int(v.minute)
              << " " << int(v.second) << " " << ym.years << " " << ym.months << " " << keep << "\n";
        cases << "dt " << y << " " << mo << " " << d << " " << int(v.hour) << " " << int(v.minute)
              << " " << int(v.second) << " " << us << " " << dt.days << " " << dt.hours << " "
              << dt.minutes << " " << dt.seconds << " " << dt.fraction << "\n";
    }
    const std::vector<std::string> want = run_oracle(cases.str());
    ASSERT_EQ(want.size(), rows.size() * 2);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        wvtime out;
        int32_t rc = row.keep ? wvtime_date_add_iv_ym(&row.v, &row.ym, &out)
                              : datetime_add_interval_ym(&row.v, &row.ym, &out);
        // ERR for the year-month case must come back as EC_YEAR_RANGE; for the day-time case any
        // nonzero code passes.
        if (want[2 * i] == "ERR") {
            EXPECT_EQ(rc, EC_YEAR_RANGE);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(fields(out), want[2 * i]);
        }
        rc = datetime_add_interval_dt(&row.v, &row.dt, &out);
        if (want[2 * i + 1] == "ERR") {
            EXPECT_NE(rc, 0);
        } else {
            ASSERT_EQ(rc, 0);
            // The oracle works in microseconds, so the nanosecond reading is divided by 1000.
            EXPECT_EQ(fields(out) + " " + std::to_string(wvtime_get_msec(&out) / 1000),
                      want[2 * i + 1]);
        }
        // Subtraction is addition of the negated interval.
        interval_dt neg = row.dt;
        // Every field is negated, while the type word is kept.
        neg.days = -neg.days, neg.hours = -neg.hours, neg.minutes = -neg.minutes;
        neg.seconds = -neg.seconds, neg.fraction = -neg.fraction;
        wvtime a, b;
        const int32_t ra = datetime_sub_interval_dt(&row.v, &row.dt, &a);
        const int32_t rb = datetime_add_interval_dt(&row.v, &neg, &b);
        ASSERT_EQ(ra, rb);
        if (ra == 0) {
            // Subtraction must match adding the negated interval byte for byte, with the same
            // return code.
            EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
        }
    }
}

TEST(PythonOracle, RoundingCasts)
{
    Rnd r;
    std::ostringstream cases;
    std::vector<std::pair<interval_dt, int32_t>> rows;
    for (int i = 0; i < 6000; ++i) {
        const int32_t sign = r.in(0, 1) ? 1 : -1;
        // Two sources in three take any microsecond count. The third ends in 500 us, an exact half
        // at millisecond steps.
        const interval_dt src = {sign * r.in(0, 9999),
                                 sign * r.in(0, 23),
                                 sign * r.in(0, 59),
                                 sign * r.in(0, 59),
                                 sign * (i % 3 ? r.in(0, 999999) : r.in(0, 999) * 1000 + 500),
                                 W(6, 9, 6)};
        // Target kind 3..12 and 0..6 fractional digits make the word the cast converts into.
        const int32_t kind = r.in(3, 12), frac = r.in(0, 6);
        rows.push_back({src, W(kind, 9, frac)});
        cases << "cast " << src.days << " " << src.hours << " " << src.minutes << " " << src.seconds
              << " " << src.fraction << " " << kind << " " << frac << "\n";
    }
    const std::vector<std::string> want = run_oracle(cases.str());
    ASSERT_EQ(want.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        interval_dt out;
        out.type = rows[i].second;
        ASSERT_EQ(cast_interval_dt(&out, &rows[i].first, 1), 0);
        const std::string got = std::to_string(out.days) + " " + std::to_string(out.hours) + " " +
                                std::to_string(out.minutes) + " " + std::to_string(out.seconds) +
                                " " + std::to_string(out.fraction);
        // Failure messages split the word back into kind (>> 8) and digits (& 15).
        EXPECT_EQ(got, want[i]) << "kind " << (rows[i].second >> 8) << " frac "
                                << (rows[i].second & 15);
    }
}

TEST(PythonOracle, YearRoundingCast)
{
    Rnd r;
    std::ostringstream cases;
    std::vector<interval_ym> rows;
    for (int i = 0; i < 3000; ++i) {
        const int32_t sign = r.in(0, 1) ? 1 : -1;
        // YEAR(9) TO MONTH extremes included: the total passes 2^31.
        const int32_t years = i % 10 ? r.in(0, 99999) : r.in(999000000, 999999999);
        const interval_ym v = {sign * years, sign * r.in(0, 11), W(1, 9, 6)};
        rows.push_back(v);
        cases << "castym " << v.years << " " << v.months << "\n";
    }
    const std::vector<std::string> want = run_oracle(cases.str());
    ASSERT_EQ(want.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        interval_ym out;
        // Only years are read back. An oracle answer of 1000000000 in either sign means the
        // rounded count needs ten digits, and the cast must return EC_INTERVAL_OVERFLOW.
        out.type = W(0, 9, 6);
        const int32_t rc = cast_interval_ym(&out, &rows[i], 1);
        if (want[i] == "1000000000" || want[i] == "-1000000000") {
            EXPECT_EQ(rc, EC_INTERVAL_OVERFLOW);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(std::to_string(out.years), want[i]);
        }
    }
}

// Stored and fetched values are not validated: random bytes and extreme
// int32 fields go through every writer into buffers of exactly the
// documented size, which the sanitizer tree checks for any write past them.
TEST(Writers, DamagedValuesInExactBuffers)
{
    std::mt19937_64 rng(613);
    const int32_t types[] = {WVTIME_TYPE_DATE,        WVTIME_TYPE_TIME,
                             WVTIME_TYPE_DATETIME,    WVTIME_TYPE_TIME_TZ,
                             WVTIME_TYPE_DATETIME_TZ, WVTIME_TYPE_DATETIME9,
                             WVTIME_TYPE_DATETIME9_TZ};
    // Words include -1, all twelve low bits set, values with bits above the low 12, and INT32_MIN.
    const int32_t words[] = {-1, 0, 3, 6, 9, 0xFFF, 0x1006, 0x2009, INT32_MIN};
    char *buf = new char[WVTIME_TEXT_MAX + 1];
    for (int i = 0; i < 20000; ++i) {
        wvtime v;
        uint8_t *b = reinterpret_cast<uint8_t *>(&v);
        // Every byte of the value is random, fields and padding alike.
        for (size_t k = 0; k < sizeof v; ++k)
            b[k] = static_cast<uint8_t>(rng());
        for (const int32_t t : types) {
            for (const int32_t w : words) {
                const int32_t rc = wvtime_to_char(&v, t, w, buf);
                // Each writer either succeeds or returns EC_INVALID_DATETIME with an empty text,
                // and the text never exceeds WVTIME_TEXT_MAX.
                ASSERT_TRUE(rc == 0 || rc == EC_INVALID_DATETIME);
                ASSERT_LE(strlen(buf), size_t{WVTIME_TEXT_MAX});
                if (rc != 0) {
                    ASSERT_STREQ(buf, "");
                }
            }
        }
    }
    delete[] buf;

    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1000000000, -1,        0,
                                1,         999999,        1000000,     999999999, INT32_MAX};
    char *ibuf = new char[INTERVAL_TEXT_MAX + 1];
    for (int i = 0; i < 20000; ++i) {
        int32_t f[6];
        for (int32_t &x : f)
            x = rng() % 2 ? extremes[rng() % 10] : static_cast<int32_t>(rng());
        const int32_t word = static_cast<int32_t>(rng() % 2 ? rng() : rng() % 0x1000);
        const interval_dt dt = {f[0], f[1], f[2], f[3], f[4], f[5]};
        // The year-month value takes its type word from f[5], as the day-time value does.
        const interval_ym ym = {f[0], f[1], f[5]};
        int32_t (*dtw[])(const interval_dt *, char *, int32_t) = {
            wv_interval_dt_to_char, wv_interval_dt_to_char_ora_fmt, wv_interval_dt_to_char_oracle};
        int32_t (*ymw[])(const interval_ym *, char *, int32_t) = {wv_interval_ym_to_char,
                                                                  wv_interval_ym_to_char_ora_fmt};
        for (auto w : dtw) {
            const int32_t rc = w(&dt, ibuf, word);
            ASSERT_LE(strlen(ibuf), size_t{INTERVAL_TEXT_MAX});
            // Day-time writers return 1 with text, or 0 with an empty buffer. The year-month
            // writers' codes are not checked, only the length of their text.
            ASSERT_TRUE(rc == 1 || (rc == 0 && ibuf[0] == '\0'));
        }
        for (auto w : ymw) {
            w(&ym, ibuf, word);
            ASSERT_LE(strlen(ibuf), size_t{INTERVAL_TEXT_MAX});
        }
        // Every operation takes such fields without undefined arithmetic.
        interval_dt o;
        // Results are discarded; these calls check only that such fields cause no undefined
        // arithmetic.
        int32_t q;
        (void)interval_dt_validate(&dt, 0xFFFF);
        (void)interval_dt_add(&dt, &dt, &o);
        (void)interval_dt_sub(&dt, &dt, &o);
        o.type = word;
        (void)cast_interval_dt(&o, &dt, 1);
        (void)interval_dt_mul(&dt, &o, -1.0);
        (void)interval_dt_mul(&dt, &o, 0.37);
        (void)interval_dt_division(&dt, &dt, &q);
        interval_ym oy;
        (void)interval_ym_add(&ym, &ym, &oy);
        oy.type = word;
        (void)cast_interval_ym(&oy, &ym, 1);
        (void)interval_ym_mul(&ym, &oy, -2.5);
        (void)interval_ym_division(&ym, &ym, &q);
        wvtime base, out;
        // A valid leap-day base, built with the checked encoder, takes the damaged intervals.
        ASSERT_EQ(wvtime_encode(&base, 2000, 2, 29, 12, 0, 0, 0, WVTIME_NO_ZONE), 0);
        (void)datetime_add_interval_dt(&base, &dt, &out);
        (void)datetime_sub_interval_dt(&base, &dt, &out);
        (void)datetime_add_interval_ym(&base, &ym, &out);
        (void)wvtime_date_add_iv_ym(&base, &ym, &out);
        (void)wv_interval_round(&o.days, &o.hours, &o.minutes, &o.seconds, &o.fraction, 6, 9,
                                static_cast<int32_t>(rng() % 7), INT32_MAX,
                                static_cast<int32_t>(rng() % 14));
    }
    delete[] ibuf;
}

} // namespace
} // namespace datetime_text_test
