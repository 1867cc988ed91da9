// The current time from the system clock, and seconds since 1970 broken
// down into fields.
#include <sys/time.h>
#include <time.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/elog.h"
#include "wv/wvtime.h"

using namespace wvt;

namespace
{

// The value of broken-down time, or 13 zero bytes when its year is outside
// the calendar (a system time far beyond 9999).
wvtime from_tm(const struct tm *tm, uint32_t ns, int16_t zone)
{
    // Both converters below return null when they cannot convert, for example when the year no
    // longer fits in tm_year, and that case also falls through to the zero value.
    wvtime v{};
    if (tm == nullptr)
        return v;
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 here and the +1 below. The sum
    // is widened to 64 bits so that adding 1900 to a large tm_year cannot overflow an int.
    const int64_t year = static_cast<int64_t>(tm->tm_year) + 1900;
    if (year < kMinYear || year > kMaxYear)
        return v;
    fill(&v, static_cast<int32_t>(year), tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
         tm->tm_sec, ns, zone);
    return v;
}

int64_t system_usec()
{
    struct timeval tv {
    };
    gettimeofday(&tv, nullptr);
    // A timeval of 2 s and 500000 us gives 2500000.
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

struct timeval clock_now()
{
    int64_t s = 0;
    int32_t us = 0;
    // wall_clock hands back seconds and microseconds separately. They are repacked into a timeval
    // so that each "now" function below reads tv_sec and tv_usec alike.
    wall_clock(&s, &us);
    struct timeval tv {
    };
    tv.tv_sec = static_cast<time_t>(s);
    tv.tv_usec = us;
    return tv;
}

} // namespace

// Starts out pointing at system_usec. It is a non-const pointer, so another clock can be put in
// its place at run time.
int64_t (*wvt::g_wall_usec)(void) = system_usec;

int64_t wvt::wall_seconds_checked()
{
    int64_t s = 0;
    int32_t us = 0;
    wall_clock(&s, &us);
    // A negative second count does not come back to the caller: wv_sys_halt is called with code
    // -1.
    if (s < 0)
        wv_sys_halt("Invalid local time", -1);
    return s;
}

extern "C" {

WV_EXPORT int32_t wvtime_get_prec_nanosec2(int32_t precision, int32_t microseconds)
{
    // kCut[p] is the step that keeps p fractional digits of the microseconds. For precision 3 the
    // cut is 1000, so 123456 us becomes 123000 us and 123000000 ns. Precision 0 drops the whole
    // fraction, and any precision outside 0..5 keeps all six digits.
    static constexpr int32_t kCut[6] = {1000000, 100000, 10000, 1000, 100, 10};
    // The value is widened so that the multiplication by 1000 is done in 64 bits. For 0..999999 us
    // the result, at most 999999000, fits the int32 return.
    int64_t us = microseconds;
    if (precision >= 0 && precision <= 5)
        us = us / kCut[precision] * kCut[precision];
    return static_cast<int32_t>(us * 1000);
}

WV_EXPORT int32_t wvtime_get_prec_nanosec1(int32_t precision, int32_t milliseconds)
{
    // Precision 1 cuts at 100, so 987 ms becomes 900 ms and 900000000 ns. A precision outside 0..2
    // keeps all three digits.
    static constexpr int32_t kCut[3] = {1000, 100, 10};
    int64_t ms = milliseconds;
    if (precision >= 0 && precision <= 2)
        ms = ms / kCut[precision] * kCut[precision];
    return static_cast<int32_t>(ms * 1000000);
}

WV_EXPORT wvtime wvtime_now(int32_t precision)
{
    const struct timeval tv = clock_now();
    struct tm tm {
    };
    const time_t t = tv.tv_sec;
    // Precision 0 skips the call. A negative precision goes through and keeps every microsecond
    // digit.
    const uint32_t ns = precision == 0 ? 0
                                       : static_cast<uint32_t>(wvtime_get_prec_nanosec2(
                                             precision, static_cast<int32_t>(tv.tv_usec)));
    // localtime_r gives the fields in the process's local zone, but the value itself is marked as
    // having no zone.
    return from_tm(localtime_r(&t, &tm), ns, WVTIME_NO_ZONE);
}

WV_EXPORT wvtime wvtime_now_ltz(int32_t precision, int32_t zone)
{
    const struct timeval tv = clock_now();
    const int16_t z = static_cast<int16_t>(zone);
    // The zone is in minutes and is narrowed to 16 bits first. The seconds are shifted by it
    // before gmtime_r, so the fields show the clock at that offset; 480 adds 28800 s.
    const time_t t = tv.tv_sec + static_cast<time_t>(z) * 60;
    struct tm tm {
    };
    // Precision above 9 is clamped to 9. Since 6..9 all lie outside 0..5, they all keep the full
    // six microsecond digits. Precision 0 or below gives no fraction here, unlike wvtime_now.
    const uint32_t ns = precision > 0
                            ? static_cast<uint32_t>(wvtime_get_prec_nanosec2(
                                  precision > 9 ? 9 : precision, static_cast<int32_t>(tv.tv_usec)))
                            : 0;
    return from_tm(gmtime_r(&t, &tm), ns, z);
}

WV_EXPORT wvtime wvtime_from_unix_time_2(int64_t seconds, int32_t microseconds, int32_t precision)
{
    // Microseconds beyond a second carry into the seconds, so that the
    // fraction stays a fraction.
    const int64_t carry = floor_div(microseconds, 1000000);
    // Worked case: 2500000 us carries 2 into the seconds and leaves 500000 us.
    const int32_t us = static_cast<int32_t>(microseconds - carry * 1000000);
    int64_t whole;
    // A sum that overflows int64 gives the same all-zero value as a year outside the calendar.
    if (__builtin_add_overflow(seconds, carry, &whole))
        return wvtime{};
    const time_t t = static_cast<time_t>(whole);
    struct tm tm {
    };
    const uint32_t ns =
        precision == 0 ? 0 : static_cast<uint32_t>(wvtime_get_prec_nanosec2(precision, us));
    return from_tm(localtime_r(&t, &tm), ns, WVTIME_NO_ZONE);
}

WV_EXPORT int32_t wvtime_fast_second_to_date(int64_t seconds, int32_t *out, int32_t zone)
{
    // The whole zone is applied: +05:30 moves the clock by 5 h 30 min.
    const int64_t minutes = floor_div(seconds, 60) + static_cast<int16_t>(zone);
    const int64_t hours = floor_div(minutes, 60);
    // Whole days since 1970 are offset by this constant into the day count the civil-from-day
    // formulas start from.
    const int64_t a = floor_div(hours, 24) + 2472632;
    // The civil-from-day algorithm counts from a day before any Gregorian
    // year that matters; below it, or with a year beyond int32, there is no
    // answer.
    if (a < 0 || a > (int64_t{1} << 40))
        return EC_DATETIME_OVERFLOW;
    // b counts 400-year cycles of 146097 days, d counts 4-year spans of 1461 days, and e is the
    // day within a year that starts in March. m counts months in steps of 153 days per five
    // months.
    const int64_t b = (4 * a + 3) / 146097;
    const int64_t c = a - (146097 * b) / 4;
    const int64_t d = (4 * c + 3) / 1461;
    const int64_t e = c - (1461 * d) / 4;
    const int64_t m = (5 * e + 2) / 153;
    const int64_t year = 100 * b + d - 6700 + m / 10;
    if (!(year >= INT32_MIN && year <= INT32_MAX))
        return EC_DATETIME_OVERFLOW;
    // out must hold six int32s, in the order second, minute, hour, day, month, year.
    out[0] = static_cast<int32_t>(floor_mod(seconds, 60));
    out[1] = static_cast<int32_t>(floor_mod(minutes, 60));
    out[2] = static_cast<int32_t>(floor_mod(hours, 24));
    out[3] = static_cast<int32_t>(e - (153 * m + 2) / 5 + 1);
    // The month comes out 0-based: m = 0 (March) gives 2, and m = 10 (January) gives 0, where m /
    // 10 also moves the year on by one.
    out[4] = static_cast<int32_t>(m + 2 - 12 * (m / 10));
    out[5] = static_cast<int32_t>(year);
    return 0;
}

} // extern "C"
