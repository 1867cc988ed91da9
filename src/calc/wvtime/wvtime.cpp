// The unpacked value: construction, readers, setters and validation.
#include <time.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/wvtime.h"

using namespace wvt;

namespace
{

constexpr int32_t kZoneMin = -779; // -12:59
constexpr int32_t kZoneMax = 840;  // +14:00

// Casting to unsigned turns any negative value into one above every bound used here, so one
// comparison checks both ends: -1 becomes 4294967295 and fails against 23.
bool in_range_u(int32_t v, uint32_t max)
{
    return static_cast<uint32_t>(v) <= max;
}

} // namespace

extern "C" {

// A plain struct copy with no validation of the value.
WV_EXPORT void wvtime_assign(wvtime *dst, wvtime value)
{
    *dst = value;
}

// Checks year, then month, then day, and returns the code of the first failure or 0. The day bound
// comes from wvtime_month_end_day, so whether February 29 passes depends on the compatibility
// mode's leap rule.
WV_EXPORT int32_t wvtime_date_validate(int32_t year, int32_t month, int32_t day)
{
    if (year < kMinYear || year > kMaxYear)
        return EC_YEAR_RANGE;
    if (month < 1 || month > 12)
        return EC_MONTH_RANGE;
    if (day < 1 || day > wvtime_month_end_day(year, month))
        return EC_DAY_RANGE;
    return 0;
}

WV_EXPORT int32_t wvtime_time_validate(int32_t hour, int32_t minute, int32_t second,
                                       int32_t nanoseconds)
{
    if (!in_range_u(hour, 23))
        return EC_HOUR_RANGE;
    if (!in_range_u(minute, 59))
        return EC_MINUTE_RANGE;
    if (!in_range_u(second, 59))
        return EC_SECOND_RANGE;
    if (!in_range_u(nanoseconds, kNsPerSec - 1))
        return EC_FRAC_RANGE;
    return 0;
}

WV_EXPORT int32_t wvtime_tz_validate(int32_t zone)
{
    // The zone is compared as the int16_t that wvtime_encode stores; accepted are minute offsets
    // from kZoneMin to kZoneMax and the no-zone marker.
    const int16_t z = static_cast<int16_t>(zone);
    if ((z >= kZoneMin && z <= kZoneMax) || z == WVTIME_NO_ZONE)
        return 0;
    return EC_DATETIME_OVERFLOW;
}

WV_EXPORT int32_t dfm_day_check_by_month(int32_t year, int32_t month, int32_t day)
{
    // Callers pass months 1 to 12; any other month is refused rather than
    // read past the table.
    if (month < 1 || month > 12)
        return EC_DATETIME_PARAM_CHECK;
    // February alone takes its length from the leap rule of the compatibility mode; the other
    // months read the fixed table.
    const int32_t last =
        month == 2 ? wvtime_get_february_days_by_year(year) : global_day_by_month[month];
    return day > last ? EC_DATETIME_PARAM_CHECK : 0;
}

// Validates date, time and zone in that order and writes out only when all three pass, so on any
// error out keeps its old contents.
WV_EXPORT int32_t wvtime_encode(wvtime *out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, int32_t second, int32_t nanoseconds, int32_t zone)
{
    int32_t rc = wvtime_date_validate(year, month, day);
    if (rc != 0) {
        // Only an all-zero date means today; a partly empty one such as 0-0-5 returns the
        // validation error.
        if (year != 0 || month != 0 || day != 0)
            return rc;
        // An empty date stands for today.
        const time_t now = static_cast<time_t>(wvt::wall_seconds_checked());
        struct tm tm {
        };
        // A failed conversion of the wall clock is reported as overflow rather than leaving tm
        // zeroed.
        if (localtime_r(&now, &tm) == nullptr)
            return EC_DATETIME_OVERFLOW;
        year = tm.tm_year + 1900;
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
    }
    rc = wvtime_time_validate(hour, minute, second, nanoseconds);
    if (rc != 0)
        return rc;
    rc = wvtime_tz_validate(zone);
    if (rc != 0)
        return rc;
    fill(out, year, month, day, hour, minute, second, static_cast<uint32_t>(nanoseconds),
         static_cast<int16_t>(zone));
    return 0;
}

// Stores the fields with no range checks; callers must already hold the ranges that wvtime_encode
// enforces, since nothing here rejects a bad day or zone.
WV_EXPORT void wvtime_encode_without_check(wvtime *out, int32_t year, int32_t month, int32_t day,
                                           int32_t hour, int32_t minute, int32_t second,
                                           int32_t nanoseconds, int32_t zone)
{
    fill(out, year, month, day, hour, minute, second, static_cast<uint32_t>(nanoseconds),
         static_cast<int16_t>(zone));
}

// Reads through the date and time readers, so the nanosecond fraction comes from frac_of as in
// wvtime_decode_time.
WV_EXPORT void wvtime_decode(const wvtime *v, int32_t *year, int32_t *month, int32_t *day,
                             int32_t *hour, int32_t *minute, int32_t *second, int32_t *nanoseconds,
                             int16_t *zone)
{
    wvtime_decode_date(v, year, month, day);
    wvtime_decode_time(v, hour, minute, second, nanoseconds);
    *zone = v->zone;
}

WV_EXPORT void wvtime_decode_date(const wvtime *v, int32_t *year, int32_t *month, int32_t *day)
{
    *year = v->year;
    *month = v->month;
    *day = v->day;
}

WV_EXPORT void wvtime_decode_time(const wvtime *v, int32_t *hour, int32_t *minute, int32_t *second,
                                  int32_t *nanoseconds)
{
    *hour = v->hour;
    *minute = v->minute;
    *second = v->second;
    *nanoseconds = static_cast<int32_t>(frac_of(v));
}

WV_EXPORT int32_t wvtime_get_year(const wvtime *v)
{
    return v->year;
}
WV_EXPORT int32_t wvtime_get_month(const wvtime *v)
{
    return v->month;
}
WV_EXPORT int32_t wvtime_get_day(const wvtime *v)
{
    return v->day;
}
WV_EXPORT int32_t wvtime_get_hour(const wvtime *v)
{
    return v->hour;
}
WV_EXPORT int32_t wvtime_get_min(const wvtime *v)
{
    return v->minute;
}
WV_EXPORT int32_t wvtime_get_sec(const wvtime *v)
{
    return v->second;
}
// Returns the fraction in nanoseconds, the same value wvtime_decode_time gives.
WV_EXPORT int32_t wvtime_get_msec(const wvtime *v)
{
    return static_cast<int32_t>(frac_of(v));
}
WV_EXPORT int32_t wvtime_get_zone_hour(const wvtime *v)
{
    // Integer division truncates toward zero, so hour and minute both carry the zone's sign: -330
    // gives -5 here and -30 from wvtime_get_zone_min.
    return v->zone / 60;
}
WV_EXPORT int32_t wvtime_get_zone_min(const wvtime *v)
{
    return v->zone % 60;
}

WV_EXPORT int32_t wvtime_set_year(wvtime *v, int32_t year)
{
    // Only the year is checked; month and day stay as they are even if the day no longer fits the
    // new year.
    if (year < kMinYear || year > kMaxYear)
        return EC_YEAR_RANGE;
    v->year = static_cast<int16_t>(year);
    return 0;
}

WV_EXPORT int32_t wvtime_set_month(wvtime *v, int32_t month)
{
    if (month < 1 || month > 12)
        return EC_MONTH_RANGE;
    v->month = static_cast<uint8_t>(month);
    return 0;
}

WV_EXPORT int32_t wvtime_set_day(wvtime *v, int32_t day)
{
    // The day is checked against the stored year and month, and any failure, including one of
    // those two fields, is reported as EC_DAY_RANGE.
    if (wvtime_date_validate(v->year, v->month, day) != 0)
        return EC_DAY_RANGE;
    v->day = static_cast<uint8_t>(day);
    return 0;
}

WV_EXPORT void wvtime_set_day_fast(wvtime *v, int32_t day)
{
    // No check: the value is truncated to the byte the field holds.
    v->day = static_cast<uint8_t>(day);
}

WV_EXPORT int32_t wvtime_set_hour(wvtime *v, int32_t hour)
{
    if (!in_range_u(hour, 23))
        return EC_HOUR_RANGE;
    v->hour = static_cast<uint8_t>(hour);
    return 0;
}

WV_EXPORT int32_t wvtime_set_min(wvtime *v, int32_t minute)
{
    if (!in_range_u(minute, 59))
        return EC_MINUTE_RANGE;
    v->minute = static_cast<uint8_t>(minute);
    return 0;
}

WV_EXPORT int32_t wvtime_set_sec(wvtime *v, int32_t second)
{
    if (!in_range_u(second, 59))
        return EC_SECOND_RANGE;
    v->second = static_cast<uint8_t>(second);
    return 0;
}

WV_EXPORT int32_t wvtime_set_msec(wvtime *v, int32_t nanoseconds)
{
    if (!in_range_u(nanoseconds, kNsPerSec - 1))
        return EC_FRAC_RANGE;
    set_frac(v, static_cast<uint32_t>(nanoseconds));
    return 0;
}

WV_EXPORT int32_t dfm_is_x_char(int32_t c)
{
    // 1 for either case of the letter, 0 for any other code.
    return c == 'X' || c == 'x' ? 1 : 0;
}

} // extern "C"
