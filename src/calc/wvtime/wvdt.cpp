// Packed date/time forms: the field codec, whole forms field by field,
// validation, clock, weekday, comparison and differences.
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "base/codec.h"
#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/wvdt.h"

using namespace wvt;

namespace
{

// Field places: bit offset and width within the date or the time part.
struct Field {
    unsigned start;
    unsigned width;
};
// Date part: year in bits 0-14, month in 15-18 and day in 19-23, filling three bytes, which is why
// the time part starts at byte 3.
constexpr Field kYear{0, 15}, kMonth{15, 4}, kDay{19, 5};
// Time part: hour, minute and second in bits 0-16, with the fraction from bit 17, 20 bits for
// microseconds or 30 for nanoseconds.
constexpr Field kHour{0, 5}, kMinute{5, 6}, kSecond{11, 6};
constexpr Field kMicros{17, 20}, kNanos{17, 30};
constexpr unsigned kTimeAt = 3; // the time part of a DATETIME

// Any nonzero nano selects the 30-bit fraction.
Field frac_field(int32_t nano)
{
    return nano != 0 ? kNanos : kMicros;
}

// A field of at most 30 bits spans at most five bytes; only those are read.
uint64_t span(const uint8_t *p, Field f)
{
    const unsigned first = f.start / 8, last = (f.start + f.width - 1) / 8;
    uint64_t v = 0;
    // Bytes are read from the last down, so byte i supplies bits 8i to 8i+7 of the result: bit
    // numbering runs upward from the first byte.
    for (unsigned i = last + 1; i-- > first;)
        v = v << 8 | p[i];
    return v;
}

// Shifts the spanned bytes down by the field's offset within its first byte and masks to its
// width; e.g. the month (start 15, width 4) reads bytes 1 and 2, shifts by 7 and keeps four bits.
uint32_t get_field(const uint8_t *p, Field f)
{
    return static_cast<uint32_t>((span(p, f) >> (f.start % 8)) & ((uint64_t{1} << f.width) - 1));
}

// Read-modify-write: bits outside the field in the touched bytes are kept, and value bits beyond
// the width are dropped by the mask.
void set_field(uint8_t *p, Field f, uint32_t value)
{
    const unsigned first = f.start / 8, last = (f.start + f.width - 1) / 8;
    const uint64_t mask = ((uint64_t{1} << f.width) - 1) << (f.start % 8);
    uint64_t v = span(p, f);
    v = (v & ~mask) | ((static_cast<uint64_t>(value) << (f.start % 8)) & mask);
    for (unsigned i = first; i <= last; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// Negative years are stored as year + 32768 in the 15 bits. Setting -1 stores 32767, which reads
// back as -1; 9999 is the largest stored value read as positive.
int32_t year_of(uint32_t stored)
{
    return stored <= 9999 ? static_cast<int32_t>(stored) : static_cast<int32_t>(stored) - 32768;
}

int32_t cmp3(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The date part's fields, a damaged month (0, 13-15 in four bits) carried
// into the year by the one rule of wvt::carry_month.
struct Ymd {
    int32_t year, month, day;
};

Ymd read_date(const uint8_t *date)
{
    Ymd r{wv_date_get_year(date), static_cast<int32_t>(get_field(date, kMonth)),
          static_cast<int32_t>(get_field(date, kDay))};
    if (wvt::month_damaged(r.month))
        wvt::carry_month(r.year, r.month);
    return r;
}

// Multiples of k in [a, b).
int64_t multiples(int64_t a, int64_t b, int64_t k)
{
    // floor_div keeps the count right for negative bounds; e.g. [1, 9) with k 4 gives floor_div(8,
    // 4) - floor_div(0, 4) = 2, the years 4 and 8.
    return a >= b ? 0 : floor_div(b - 1, k) - floor_div(a - 1, k);
}

// Every fourth year, less the centuries, plus every fourth century.
int64_t gregorian_leaps(int64_t a, int64_t b)
{
    return multiples(a, b, 4) - multiples(a, b, 100) + multiples(a, b, 400);
}

bool contains(int64_t a, int64_t b, int64_t y)
{
    return a <= y && y < b;
}

// Leap years in [a, b) by the day number's rule (the Julian rule before
// 1583, without -4712), without walking the years.
int64_t leap_years(int64_t a, int64_t b)
{
    // Years below 1583 are counted by the four-year rule alone and years from 1583 by the
    // Gregorian rule; either part is empty when the range lies wholly on one side.
    constexpr int64_t kGregorianFrom = 1583;
    const int64_t n = multiples(a, b < kGregorianFrom ? b : kGregorianFrom, 4) +
                      gregorian_leaps(a > kGregorianFrom ? a : kGregorianFrom, b);
    // One fewer when kMinYear lies in the range.
    return n - (contains(a, b, kMinYear) ? 1 : 0);
}

// Days from y0-01-01 to the date. Differences count the days of the day
// number in every compatibility mode, so that a date plus the difference of
// two dates is the other date; in modes 0, 2, 3, 5 and 6 this is the count
// by the mode's own leap rule.
int64_t days_from(int64_t y0, const Ymd &date)
{
    // Whole years from y0 plus their leap days, the days before the month, and the day itself; the
    // year's own leap day counts only after February, by day_number_leap. month indexes
    // global_days_befor_month, so it must be 1..12; the callers here pass dates from read_date.
    int64_t n = (date.year - y0) * 365 + leap_years(y0, date.year) +
                global_days_befor_month[date.month - 1] + date.day - 1;
    if (date.month > 2 && day_number_leap(date.year))
        ++n;
    return n;
}

int32_t clamp32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

bool year_ok(int32_t y)
{
    return y >= kMinYear && y <= kMaxYear;
}

// Converts seconds since the epoch to a local DATETIME with us as the microsecond field. A
// localtime_r failure or a year outside kMinYear..kMaxYear gives a cleared value instead of an
// error.
uint8_t *from_time(int64_t t, int32_t us, uint8_t *out)
{
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {
    };
    if (localtime_r(&tt, &tm) == nullptr || !year_ok(tm.tm_year + 1900)) {
        wvdt_clear_dt_info(out, 0);
        return out;
    }
    wvdt_encode(out, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                us);
    return out;
}

} // namespace

extern "C" {

// ---- Field codec ----

WV_EXPORT int32_t wv_date_get_year(const uint8_t *date)
{
    return year_of(get_field(date, kYear));
}
WV_EXPORT int32_t wv_date_get_month(const uint8_t *date)
{
    return static_cast<int32_t>(get_field(date, kMonth));
}
WV_EXPORT int32_t wv_date_get_day(const uint8_t *date)
{
    return static_cast<int32_t>(get_field(date, kDay));
}
WV_EXPORT void wv_date_set_year(uint8_t *date, int32_t year)
{
    set_field(date, kYear, static_cast<uint32_t>(year));
}
WV_EXPORT void wv_date_set_month(uint8_t *date, int32_t month)
{
    set_field(date, kMonth, static_cast<uint32_t>(month));
}
WV_EXPORT void wv_date_set_day(uint8_t *date, int32_t day)
{
    set_field(date, kDay, static_cast<uint32_t>(day));
}

WV_EXPORT int32_t wv_time_get_hour(const uint8_t *time)
{
    return static_cast<int32_t>(get_field(time, kHour));
}
WV_EXPORT int32_t wv_time_get_min(const uint8_t *time)
{
    return static_cast<int32_t>(get_field(time, kMinute));
}
WV_EXPORT int32_t wv_time_get_sec(const uint8_t *time)
{
    return static_cast<int32_t>(get_field(time, kSecond));
}
WV_EXPORT int32_t wv_time_get_msec(const uint8_t *time)
{
    // Always the 20-bit microsecond field.
    return static_cast<int32_t>(get_field(time, kMicros));
}
WV_EXPORT void wv_time_set_hour(uint8_t *time, int32_t hour)
{
    set_field(time, kHour, static_cast<uint32_t>(hour));
}
WV_EXPORT void wv_time_set_min(uint8_t *time, int32_t minute)
{
    set_field(time, kMinute, static_cast<uint32_t>(minute));
}
WV_EXPORT void wv_time_set_sec(uint8_t *time, int32_t second)
{
    set_field(time, kSecond, static_cast<uint32_t>(second));
}
WV_EXPORT void wv_time_set_msec(uint8_t *time, int32_t microseconds)
{
    set_field(time, kMicros, static_cast<uint32_t>(microseconds));
}
// nano picks the 30-bit nanosecond field or the 20-bit microsecond field; both start at the same
// bit.
WV_EXPORT int32_t wv_time_get_msec_low(const uint8_t *time, int32_t nano)
{
    return static_cast<int32_t>(get_field(time, frac_field(nano)));
}
WV_EXPORT void wv_time_set_msec_low(uint8_t *time, int32_t value, int32_t nano)
{
    set_field(time, frac_field(nano), static_cast<uint32_t>(value));
}

// The shared bodies of DATETIME and DATETIME(9): every field but the
// fraction lies at the same place in both, so nano selects nothing else.
WV_EXPORT int32_t wvdt_get_year_low(const uint8_t *dt, int32_t /*nano*/)
{
    return wv_date_get_year(dt);
}
WV_EXPORT void wvdt_set_year_low(uint8_t *dt, int32_t year, int32_t /*nano*/)
{
    wv_date_set_year(dt, year);
}
WV_EXPORT int32_t wvdt_get_month_low(const uint8_t *dt, int32_t /*nano*/)
{
    return wv_date_get_month(dt);
}
WV_EXPORT void wvdt_set_month_low(uint8_t *dt, int32_t month, int32_t /*nano*/)
{
    wv_date_set_month(dt, month);
}
WV_EXPORT int32_t wvdt_get_day_low(const uint8_t *dt, int32_t /*nano*/)
{
    return wv_date_get_day(dt);
}
WV_EXPORT void wvdt_set_day_low(uint8_t *dt, int32_t day, int32_t /*nano*/)
{
    wv_date_set_day(dt, day);
}
// The time fields lie kTimeAt bytes after the date.
WV_EXPORT int32_t wvdt_get_hour_low(const uint8_t *dt, int32_t /*nano*/)
{
    return wv_time_get_hour(dt + kTimeAt);
}
WV_EXPORT void wvdt_set_hour_low(uint8_t *dt, int32_t hour, int32_t /*nano*/)
{
    wv_time_set_hour(dt + kTimeAt, hour);
}
WV_EXPORT int32_t wvdt_get_min_low(const uint8_t *dt, int32_t /*nano*/)
{
    return wv_time_get_min(dt + kTimeAt);
}
WV_EXPORT void wvdt_set_min_low(uint8_t *dt, int32_t minute, int32_t /*nano*/)
{
    wv_time_set_min(dt + kTimeAt, minute);
}
WV_EXPORT int32_t wvdt_get_sec_low(const uint8_t *dt, int32_t /*nano*/)
{
    return wv_time_get_sec(dt + kTimeAt);
}
WV_EXPORT void wvdt_set_sec_low(uint8_t *dt, int32_t second, int32_t /*nano*/)
{
    wv_time_set_sec(dt + kTimeAt, second);
}
WV_EXPORT int32_t wvdt_get_year(const uint8_t *dt)
{
    return wvdt_get_year_low(dt, 0);
}
WV_EXPORT int32_t wvdt_get_month(const uint8_t *dt)
{
    return wvdt_get_month_low(dt, 0);
}
WV_EXPORT int32_t wvdt_get_day(const uint8_t *dt)
{
    return wvdt_get_day_low(dt, 0);
}
WV_EXPORT int32_t wvdt_get_hour(const uint8_t *dt)
{
    return wvdt_get_hour_low(dt, 0);
}
WV_EXPORT int32_t wvdt_get_min(const uint8_t *dt)
{
    return wvdt_get_min_low(dt, 0);
}
WV_EXPORT int32_t wvdt_get_sec(const uint8_t *dt)
{
    return wvdt_get_sec_low(dt, 0);
}
WV_EXPORT int32_t wvdt_get_msec(const uint8_t *dt)
{
    return wv_time_get_msec(dt + kTimeAt);
}
WV_EXPORT void wvdt_set_year(uint8_t *dt, int32_t year)
{
    wvdt_set_year_low(dt, year, 0);
}
WV_EXPORT void wvdt_set_month(uint8_t *dt, int32_t month)
{
    wvdt_set_month_low(dt, month, 0);
}
WV_EXPORT void wvdt_set_day(uint8_t *dt, int32_t day)
{
    wvdt_set_day_low(dt, day, 0);
}
WV_EXPORT void wvdt_set_hour(uint8_t *dt, int32_t hour)
{
    wvdt_set_hour_low(dt, hour, 0);
}
WV_EXPORT void wvdt_set_min(uint8_t *dt, int32_t minute)
{
    wvdt_set_min_low(dt, minute, 0);
}
WV_EXPORT void wvdt_set_sec(uint8_t *dt, int32_t second)
{
    wvdt_set_sec_low(dt, second, 0);
}
WV_EXPORT void wvdt_set_msec(uint8_t *dt, int32_t microseconds)
{
    wv_time_set_msec(dt + kTimeAt, microseconds);
}
WV_EXPORT int32_t wvdt2_get_year(const uint8_t *dt)
{
    return wvdt_get_year_low(dt, 1);
}
WV_EXPORT int32_t wvdt2_get_month(const uint8_t *dt)
{
    return wvdt_get_month_low(dt, 1);
}
WV_EXPORT int32_t wvdt2_get_day(const uint8_t *dt)
{
    return wvdt_get_day_low(dt, 1);
}
WV_EXPORT int32_t wvdt2_get_hour(const uint8_t *dt)
{
    return wvdt_get_hour_low(dt, 1);
}
WV_EXPORT int32_t wvdt2_get_min(const uint8_t *dt)
{
    return wvdt_get_min_low(dt, 1);
}
WV_EXPORT int32_t wvdt2_get_sec(const uint8_t *dt)
{
    return wvdt_get_sec_low(dt, 1);
}
WV_EXPORT int32_t wvdt2_get_msec(const uint8_t *dt)
{
    return wv_time_get_msec_low(dt + kTimeAt, 1);
}
WV_EXPORT void wvdt2_set_msec(uint8_t *dt, int32_t nanoseconds)
{
    wv_time_set_msec_low(dt + kTimeAt, nanoseconds, 1);
}
WV_EXPORT int32_t wvdt_get_msec_low(const uint8_t *dt, int32_t nano)
{
    return wv_time_get_msec_low(dt + kTimeAt, nano);
}
WV_EXPORT void wvdt_set_msec_low(uint8_t *dt, int32_t value, int32_t nano)
{
    wv_time_set_msec_low(dt + kTimeAt, value, nano);
}
// The date part opens the DATETIME, so the pointer is returned as it is.
WV_EXPORT uint8_t *wvdt_get_date_from_datetime(uint8_t *dt)
{
    return dt;
}
WV_EXPORT uint8_t *wvdt_get_time_from_datetime(uint8_t *dt)
{
    return dt + kTimeAt;
}

// ---- Whole forms ----

WV_EXPORT void wvdt_clear_dt_info(uint8_t *dt, int32_t nano)
{
    // The nano flag picks the DATETIME(9) length.
    memset(dt, 0, nano != 0 ? WVDT_DATETIME9_LEN : WVDT_DATETIME_LEN);
}

WV_EXPORT void wvdt_clear_date_info(uint8_t *date)
{
    memset(date, 0, WVDT_DATE_LEN);
}

WV_EXPORT void wvdt_encode_low(uint8_t *dt, int32_t nano, int32_t year, int32_t month, int32_t day,
                               int32_t hour, int32_t minute, int32_t second, int32_t fraction)
{
    // Cleared first so that every bit no field covers is zero, since set_field keeps the bits
    // around a field.
    wvdt_clear_dt_info(dt, nano);
    wv_date_set_year(dt, year);
    wv_date_set_month(dt, month);
    wv_date_set_day(dt, day);
    wv_time_set_hour(dt + kTimeAt, hour);
    wv_time_set_min(dt + kTimeAt, minute);
    wv_time_set_sec(dt + kTimeAt, second);
    // Values wider than a field lose their high bits; nothing is range-checked here.
    wv_time_set_msec_low(dt + kTimeAt, fraction, nano);
}

WV_EXPORT void wvdt_encode(uint8_t *dt, int32_t year, int32_t month, int32_t day, int32_t hour,
                           int32_t minute, int32_t second, int32_t microseconds)
{
    wvdt_encode_low(dt, 0, year, month, day, hour, minute, second, microseconds);
}

WV_EXPORT void wvdt2_encode(uint8_t *dt, int32_t year, int32_t month, int32_t day, int32_t hour,
                            int32_t minute, int32_t second, int32_t nanoseconds)
{
    wvdt_encode_low(dt, 1, year, month, day, hour, minute, second, nanoseconds);
}

WV_EXPORT int32_t wvdt_date_encode(uint8_t *date, int32_t year, int32_t month, int32_t day)
{
    wvdt_clear_date_info(date);
    wv_date_set_year(date, year);
    wv_date_set_month(date, month);
    wv_date_set_day(date, day);
    // Always 0.
    return 0;
}

WV_EXPORT void wv_date_decode(const uint8_t *date, int32_t *year, int32_t *month, int32_t *day)
{
    *year = wv_date_get_year(date);
    *month = wv_date_get_month(date);
    *day = wv_date_get_day(date);
}

WV_EXPORT void wv_time_decode_low(const uint8_t *time, int32_t nano, int32_t *hour, int32_t *minute,
                                  int32_t *second, int32_t *fraction)
{
    *hour = wv_time_get_hour(time);
    *minute = wv_time_get_min(time);
    *second = wv_time_get_sec(time);
    *fraction = wv_time_get_msec_low(time, nano);
}

WV_EXPORT void wv_time_decode(const uint8_t *time, int32_t *hour, int32_t *minute, int32_t *second,
                              int32_t *microseconds)
{
    wv_time_decode_low(time, 0, hour, minute, second, microseconds);
}

WV_EXPORT void wvdt_decode(const uint8_t *dt, int32_t *year, int32_t *month, int32_t *day,
                           int32_t *hour, int32_t *minute, int32_t *second, int32_t *microseconds)
{
    wv_date_decode(dt, year, month, day);
    wv_time_decode_low(dt + kTimeAt, 0, hour, minute, second, microseconds);
}

WV_EXPORT void wvdt2_decode(const uint8_t *dt, int32_t *year, int32_t *month, int32_t *day,
                            int32_t *hour, int32_t *minute, int32_t *second, int32_t *nanoseconds)
{
    wv_date_decode(dt, year, month, day);
    wv_time_decode_low(dt + kTimeAt, 1, hour, minute, second, nanoseconds);
}

// ---- Validation ----

WV_EXPORT int32_t wvdt_date_validate(const uint8_t *date)
{
    // A date whose three bytes are all zero passes without the field check.
    if (date[0] == 0 && date[1] == 0 && date[2] == 0)
        return 0;
    int32_t y, m, d;
    wv_date_decode(date, &y, &m, &d);
    // Any failure from wvtime_date_validate is reported as EC_INVALID_DATE.
    return wvtime_date_validate(y, m, d) == 0 ? 0 : EC_INVALID_DATE;
}

static int32_t time_validate(const uint8_t *time, int32_t nano)
{
    int32_t h, mi, s, f;
    wv_time_decode_low(time, nano, &h, &mi, &s, &f);
    // The fields are unsigned, so only upper bounds are checked; the fraction limit follows the
    // field width in use.
    if (h > 23 || mi > 59 || s > 59 || f > (nano != 0 ? 999999999 : 999999))
        return EC_INVALID_DATE;
    return 0;
}

WV_EXPORT int32_t wvdt_time_validate(const uint8_t *time)
{
    return time_validate(time, 0);
}

WV_EXPORT int32_t wvdt2_time_validate(const uint8_t *time)
{
    return time_validate(time, 1);
}

WV_EXPORT int32_t wvdt_datetime_validate(const uint8_t *dt)
{
    const int32_t rc = wvdt_date_validate(dt);
    // The date is checked first, and its error is returned before the time is looked at.
    return rc != 0 ? rc : time_validate(dt + kTimeAt, 0);
}

WV_EXPORT int32_t wvdt2_datetime_validate(const uint8_t *dt)
{
    const int32_t rc = wvdt_date_validate(dt);
    return rc != 0 ? rc : time_validate(dt + kTimeAt, 1);
}

// ---- Clock and system time ----

WV_EXPORT uint8_t *wvdt_from_time(int64_t t, uint8_t *out)
{
    return from_time(t, 0, out);
}

WV_EXPORT uint8_t *wvdt_from_time_ex(int64_t t, int32_t microseconds, uint8_t *out)
{
    return from_time(t, microseconds, out);
}

WV_EXPORT wvdt wvdt_now(void)
{
    wvdt v;
    // Whole seconds only; the microsecond field is 0.
    from_time(wvt::wall_seconds_checked(), 0, v.bytes);
    return v;
}

WV_EXPORT wvdt wvdt_now_ex(void)
{
    // One reading gives both the seconds and the microseconds, so that the
    // fraction belongs to the second it is stored with.
    int64_t seconds = 0;
    int32_t microseconds = 0;
    wvt::wall_clock(&seconds, &microseconds);
    wvdt v;
    from_time(seconds, microseconds, v.bytes);
    return v;
}

// Reads the value as local time. The microsecond field is decoded but dropped, and mktime's -1 on
// failure is passed through.
WV_EXPORT int64_t wvdt_to_time(const uint8_t *dt)
{
    int32_t y, mo, d, h, mi, s, us;
    wvdt_decode(dt, &y, &mo, &d, &h, &mi, &s, &us);
    struct tm tm {
    };
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // The C library knows whether summer time is in force on that date;
    // forcing it off would put summer dates an hour late.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// ---- Weekday, comparison, difference ----

WV_EXPORT int32_t wv_date_day_of_week(const uint8_t *date)
{
    // read_date carries a damaged month into the year before the table lookup.
    const Ymd ymd = read_date(date);
    int32_t n = global_days_befor_month[ymd.month - 1];
    if (ymd.month > 2 && wvtime_is_leap_year(ymd.year))
        ++n;
    const int32_t p = ymd.year - 1;
    // Each earlier year counts as one day mod 7 (365 = 52 * 7 + 1), giving p, plus the Gregorian
    // leap days before this year, p/4 - p/100 + p/400; the day within the year is added and the
    // sum is taken mod 7.
    const int32_t w = n + ymd.day + p + p / 4 - p / 100 + p / 400;
    return static_cast<int32_t>(static_cast<uint32_t>(w) % 7);
}

WV_EXPORT int32_t wvdt_day_of_week(const uint8_t *dt)
{
    return wv_date_day_of_week(dt);
}

// Compares the raw stored fields in the order year, month, day. The year is decoded signed, so
// negative years sort first; damaged months are not carried here, unlike in read_date.
WV_EXPORT int32_t wvdt_date_cmp(const uint8_t *a, const uint8_t *b)
{
    int32_t r = cmp3(wv_date_get_year(a), wv_date_get_year(b));
    if (r == 0)
        r = cmp3(wv_date_get_month(a), wv_date_get_month(b));
    if (r == 0)
        r = cmp3(wv_date_get_day(a), wv_date_get_day(b));
    return r;
}

// Hour, minute and second, then the fraction, with nano choosing the fraction field.
WV_EXPORT int32_t wvdt_time_cmp_low(const uint8_t *a, const uint8_t *b, int32_t nano)
{
    int32_t r = cmp3(wv_time_get_hour(a), wv_time_get_hour(b));
    if (r == 0)
        r = cmp3(wv_time_get_min(a), wv_time_get_min(b));
    if (r == 0)
        r = cmp3(wv_time_get_sec(a), wv_time_get_sec(b));
    if (r == 0)
        r = cmp3(wv_time_get_msec_low(a, nano), wv_time_get_msec_low(b, nano));
    return r;
}

WV_EXPORT int32_t wvdt_time_cmp(const uint8_t *a, const uint8_t *b)
{
    return wvdt_time_cmp_low(a, b, 0);
}

WV_EXPORT int32_t wvdt2_time_cmp(const uint8_t *a, const uint8_t *b)
{
    return wvdt_time_cmp_low(a, b, 1);
}

WV_EXPORT int32_t wvdt_cmp(const uint8_t *a, const uint8_t *b)
{
    const int32_t r = wvdt_date_cmp(a, b);
    // Date first, then the time with the microsecond fraction only.
    return r != 0 ? r : wvdt_time_cmp(a + kTimeAt, b + kTimeAt);
}

// a minus b in days, positive when a is later. Both counts start from the smaller year, so neither
// passes leap_years a backward range.
WV_EXPORT int32_t wv_date_diff_day(const uint8_t *a, const uint8_t *b)
{
    const Ymd da = read_date(a), db = read_date(b);
    const int64_t y0 = da.year < db.year ? da.year : db.year;
    return static_cast<int32_t>(days_from(y0, da) - days_from(y0, db));
}

WV_EXPORT int32_t wvdt_diff_day(const uint8_t *a, const uint8_t *b)
{
    return wv_date_diff_day(a, b);
}

// Whole seconds since midnight with the fraction ignored; e.g. 01:02:03 gives 3723.
WV_EXPORT int32_t wv_time_nsecs_from_midnight(const uint8_t *time)
{
    return wv_time_get_hour(time) * 3600 + wv_time_get_min(time) * 60 + wv_time_get_sec(time);
}

WV_EXPORT int32_t wv_time_diff_sec(const uint8_t *a, const uint8_t *b)
{
    return wv_time_nsecs_from_midnight(a) - wv_time_nsecs_from_midnight(b);
}

WV_EXPORT int32_t wvdt_diff_sec(const uint8_t *a, const uint8_t *b)
{
    constexpr int32_t kMaxDays = 24855; // the last whole day count within int32 seconds
    const int32_t d = wvdt_diff_day(a, b);
    if (d > kMaxDays)
        return INT32_MAX;
    if (d < -kMaxDays)
        return INT32_MIN;
    // Within kMaxDays the time part can still overflow: 24855 days plus 50000 seconds is
    // 2147522000, which clamp32 holds at INT32_MAX.
    return clamp32(static_cast<int64_t>(d) * 86400 + wv_time_diff_sec(a + kTimeAt, b + kTimeAt));
}

} // extern "C"
