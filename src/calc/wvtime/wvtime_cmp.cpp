// Ordering and hashing of date/time values: plain field comparisons, zoned
// comparisons as instants (DATETIME) or UTC times of day (TIME), hash folds
// that agree with those equalities, and the gap-corrected day difference.
// These run per row in sorts and hash joins: no allocation, no calls beyond
// the day number.
#include <stdint.h>

#include "wv/wvtime.h"
#include "wv/wvtime_cmp.h"
#include "wvtime_internal.h"

namespace
{

using wvt::frac_of;

constexpr int32_t kDefaultZone = 480; // a value without zone counts as +08:00
constexpr int32_t kMinutesPerDay = 1440;

inline int32_t sign3(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

inline int32_t zone_or_default(int32_t zone, int32_t dflt)
{
    return zone == WVTIME_NO_ZONE ? dflt : zone;
}

inline int32_t time_fields_cmp(const wvtime *a, const wvtime *b)
{
    int32_t r = sign3(a->hour, b->hour);
    if (r == 0)
        r = sign3(a->minute, b->minute);
    if (r == 0)
        r = sign3(a->second, b->second);
    if (r == 0)
        r = sign3(frac_of(a), frac_of(b));
    return r;
}

inline int32_t date_fields_cmp(const wvtime *a, const wvtime *b)
{
    int32_t r = sign3(a->year, b->year);
    if (r == 0)
        r = sign3(a->month, b->month);
    if (r == 0)
        r = sign3(a->day, b->day);
    return r;
}

// The UTC minute of day of a time at a zone, in 0..1439.
inline int32_t utc_minute_of_day(const wvtime *v, int32_t zone)
{
    int32_t r = v->hour * 60 + v->minute - zone;
    if (r > kMinutesPerDay - 1)
        r -= kMinutesPerDay;
    else if (r < 0)
        r += kMinutesPerDay;
    return r;
}

// UTC day number and minute of day of a zoned date/time.
inline void utc_day_minute(const wvtime *v, int64_t *day, int32_t *minute)
{
    const int32_t zone = zone_or_default(v->zone, kDefaultZone);
    const int64_t m = v->hour * 60 + v->minute - zone;
    *day = wvtime_calc_n_days_from_zero(v->year, v->month, v->day) + wvt::floor_div(m, 1440);
    *minute = static_cast<int32_t>(wvt::floor_mod(m, 1440));
}

} // namespace

WV_EXPORT int32_t wvtime_cmp(const wvtime *a, const wvtime *b)
{
    const int32_t r = date_fields_cmp(a, b);
    return r != 0 ? r : time_fields_cmp(a, b);
}

WV_EXPORT int32_t wvtime_date_cmp(const wvtime *a, const wvtime *b)
{
    return date_fields_cmp(a, b);
}

WV_EXPORT int32_t wvtime_time_cmp(const wvtime *a, const wvtime *b)
{
    return time_fields_cmp(a, b);
}

WV_EXPORT int32_t wvtime_time_tz_cmp(const wvtime *a, const wvtime *b, int32_t default_zone)
{
    if (a->zone == b->zone)
        return time_fields_cmp(a, b);
    const int32_t dflt = default_zone == WVTIME_NO_ZONE ? kDefaultZone : default_zone;
    int32_t r = sign3(utc_minute_of_day(a, zone_or_default(a->zone, dflt)),
                      utc_minute_of_day(b, zone_or_default(b->zone, dflt)));
    if (r == 0)
        r = sign3(a->second, b->second);
    if (r == 0)
        r = sign3(frac_of(a), frac_of(b));
    return r;
}

WV_EXPORT int32_t wvtime_datetime_tz_cmp(const wvtime *a, const wvtime *b)
{
    if (a->zone == b->zone)
        return wvtime_cmp(a, b);
    int64_t da = 0;
    int64_t db = 0;
    int32_t ma = 0;
    int32_t mb = 0;
    utc_day_minute(a, &da, &ma);
    utc_day_minute(b, &db, &mb);
    int32_t r = sign3(da * kMinutesPerDay + ma, db * kMinutesPerDay + mb);
    if (r == 0)
        r = sign3(a->second, b->second);
    if (r == 0)
        r = sign3(frac_of(a), frac_of(b));
    return r;
}

WV_EXPORT int32_t wvtime_compare(const wvtime *a, const wvtime *b, int32_t unit)
{
    if (unit < WVTIME_UNIT_MONTH || unit > WVTIME_UNIT_MILLISECOND)
        return 0;
    // Reverse sense: 1 when a's fields are the smaller ones, so that the
    // caller learns that a partial unit of b - a remains.
    const int64_t fa[] = {a->month, a->day, a->hour, a->minute, a->second, frac_of(a)};
    const int64_t fb[] = {b->month, b->day, b->hour, b->minute, b->second, frac_of(b)};
    for (int32_t i = unit - WVTIME_UNIT_MONTH; i < 6; ++i) {
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? 1 : -1;
    }
    return 0;
}

WV_EXPORT int32_t wvtime_diff_day_without_glgl_adjust(const wvtime *a, const wvtime *b)
{
    if (wvt::month_damaged(a->month) || wvt::month_damaged(b->month)) {
        const wvtime ca = wvt::month_carried(a), cb = wvt::month_carried(b);
        return wvtime_diff_day_without_glgl_adjust(&ca, &cb);
    }
    // The day number keeps the ten days of the gap; a difference that spans
    // it takes them out again.
    int32_t diff = wvtime_calc_n_days_from_zero(a->year, a->month, a->day) -
                   wvtime_calc_n_days_from_zero(b->year, b->month, b->day);
    const int32_t sa = wvtime_cmp_with_glgl(a->year, a->month, a->day);
    const int32_t sb = wvtime_cmp_with_glgl(b->year, b->month, b->day);
    if (diff <= 0 && sa < 0 && sb > 0)
        diff += 10;
    else if (diff > 0 && sb < 0 && sa > 0)
        diff -= 10;
    return diff;
}

WV_EXPORT uint32_t wvtime_datetime_tz_get_hash_fold(const wvtime *v)
{
    int64_t d = 0;
    int32_t r = 0;
    utc_day_minute(v, &d, &r);
    return static_cast<uint32_t>(d) + static_cast<uint32_t>(r) + v->second + frac_of(v) / 1000u;
}

WV_EXPORT uint32_t wvtime_datetime_tz_get_hash_fold_fnv1a(const wvtime *v)
{
    int64_t d = 0;
    int32_t r = 0;
    utc_day_minute(v, &d, &r);
    return static_cast<uint32_t>(d) + 3u * static_cast<uint32_t>(r) + frac_of(v) / 1000u +
           59u * v->second - 1u;
}

WV_EXPORT uint32_t wvtime_time_tz_get_hash_fold(const wvtime *v)
{
    const uint32_t r =
        static_cast<uint32_t>(utc_minute_of_day(v, zone_or_default(v->zone, kDefaultZone)));
    return r + v->second + frac_of(v) / 1000u;
}

WV_EXPORT uint32_t wvtime_time_tz_get_hash_fold_fnv1a(const wvtime *v)
{
    const uint32_t r =
        static_cast<uint32_t>(utc_minute_of_day(v, zone_or_default(v->zone, kDefaultZone)));
    return 3u * r + frac_of(v) / 1000u + 59u * v->second - 1u;
}
