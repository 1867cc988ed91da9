// Distances between date/time values: exact day counts across the 1582 gap,
// unit counts rounded to the nearest unit, boundaries crossed and whole
// units elapsed, and differences as interval values.
#include <limits.h>
#include <stdint.h>

#include "wv/calc_var.h"
#include "wv/wverr.h"
#include "wv/wvtime.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_week.h"
#include "wvtime_internal.h"

namespace
{

using wvt::frac_of;

constexpr int64_t kUsPerSec = 1000000;
constexpr int64_t kUsPerMin = 60 * kUsPerSec;
constexpr int64_t kUsPerHour = 60 * kUsPerMin;
constexpr int64_t kUsPerDay = 24 * kUsPerHour;

inline bool fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

inline bool month_ok(const wvtime *v)
{
    return v->month >= 1 && v->month <= 12;
}

inline int64_t month_count(const wvtime *a, const wvtime *b)
{
    return (int64_t{b->year} - a->year) * 12 + (b->month - a->month);
}

inline int64_t quarter_count(const wvtime *a, const wvtime *b)
{
    return wvt::floor_div(b->month - 1, 3) - wvt::floor_div(a->month - 1, 3) +
           4 * (int64_t{b->year} - a->year);
}

// The two operands with a damaged month carried on a copy (the one rule of
// wvt::carry_month); a sound operand is the caller's own, which the
// difference may move out of the calendar gap.
struct Operands {
    wvtime ca, cb;
    wvtime *a, *b;
    Operands(wvtime *x, wvtime *y) : a(x), b(y)
    {
        if (__builtin_expect(wvt::month_damaged(x->month), 0)) {
            ca = wvt::month_carried(x);
            a = &ca;
        }
        if (__builtin_expect(wvt::month_damaged(y->month), 0)) {
            cb = wvt::month_carried(y);
            b = &cb;
        }
    }
    Operands(const Operands &) = delete;
    Operands &operator=(const Operands &) = delete;
};

// b - a in hours, minutes and seconds over the exact day count (gap dates
// of both values moved).
inline int64_t hour_count(wvtime *a, wvtime *b)
{
    return int64_t{wvtime_diff_day(b, a)} * 24 + (b->hour - a->hour);
}

inline int64_t minute_count(wvtime *a, wvtime *b)
{
    return hour_count(a, b) * 60 + (b->minute - a->minute);
}

inline int64_t second_count(wvtime *a, wvtime *b)
{
    return minute_count(a, b) * 60 + (b->second - a->second);
}

inline int64_t ns_diff(const wvtime *a, const wvtime *b)
{
    return int64_t{frac_of(b)} - int64_t{frac_of(a)};
}

// Sunday boundaries crossed from a to b. Across the gap the day count and
// the weekdays are both exact, so no correction for the lost days applies.
inline int64_t week_boundaries(wvtime *a, wvtime *b)
{
    const int64_t d = wvtime_diff_day(a, b);
    if (d == 0)
        return 0;
    const int64_t x = -d - wvtime_day_of_week(b) + wvtime_day_of_week(a);
    return x / 7;
}

// The boundary count of step "crossed" in 64 bits; false for an unknown
// unit.
bool boundaries(int32_t unit, wvtime *a, wvtime *b, int64_t *out)
{
    switch (unit) {
    case WVTIME_UNIT_YEAR:
        *out = int64_t{b->year} - a->year;
        return true;
    case WVTIME_UNIT_MONTH:
        *out = month_count(a, b);
        return true;
    case WVTIME_UNIT_DAY:
    case WVTIME_UNIT_DAY2:
    case WVTIME_UNIT_DAY3:
        *out = wvtime_diff_day(b, a);
        return true;
    case WVTIME_UNIT_HOUR:
        *out = hour_count(a, b);
        return true;
    case WVTIME_UNIT_MINUTE:
        *out = minute_count(a, b);
        return true;
    case WVTIME_UNIT_SECOND:
        *out = second_count(a, b);
        return true;
    case WVTIME_UNIT_MILLISECOND:
        *out = second_count(a, b) * 1000 + ns_diff(a, b) / 1000000;
        return true;
    case WVTIME_UNIT_QUARTER:
        *out = quarter_count(a, b);
        return true;
    case WVTIME_UNIT_WEEK:
        *out = week_boundaries(a, b);
        return true;
    case WVTIME_UNIT_MICROSECOND:
        *out = second_count(a, b) * 1000000 + ns_diff(a, b) / 1000;
        return true;
    default:
        return false;
    }
}

inline bool narrow_unit(int32_t unit)
{
    return unit == WVTIME_UNIT_MINUTE || unit == WVTIME_UNIT_SECOND ||
           unit == WVTIME_UNIT_MILLISECOND || unit == WVTIME_UNIT_MICROSECOND;
}

inline int32_t round_step(int64_t diff, int64_t above, int64_t below)
{
    return diff > above ? 1 : (diff < below ? -1 : 0);
}

// The fraction rule of a zero fractional precision: half a second or more
// rounds the seconds, carrying up to the field named by top (0 days, 1
// hours, 2 minutes, 3 seconds only).
void round_fraction(interval_dt *r, int32_t top)
{
    int32_t step = 0;
    if (r->fraction >= 500000)
        step = 1;
    else if (r->fraction <= -500000)
        step = -1;
    if (step == 0)
        return;
    r->fraction = 0;
    r->seconds += step;
    if (top >= 3 || (r->seconds != 60 && r->seconds != -60))
        return;
    r->seconds = 0;
    r->minutes += step;
    if (top >= 2 || (r->minutes != 60 && r->minutes != -60))
        return;
    r->minutes = 0;
    r->hours += step;
    if (top >= 1 || (r->hours != 24 && r->hours != -24))
        return;
    r->hours = 0;
    r->days += step;
}

} // namespace

WV_EXPORT int32_t wvtime_diff_day(wvtime *a, wvtime *b)
{
    if (__builtin_expect(wvt::month_damaged(a->month) || wvt::month_damaged(b->month), 0)) {
        const Operands o(a, b);
        return wvtime_diff_day(o.a, o.b);
    }
    // Both after the gap: the day numbers' difference is exact, and so is
    // that of the proleptic Gregorian counts (a month or day out of range
    // keeps the day number's own answer).
    if (__builtin_expect(
            a->year > 1582 && b->year > 1582 && static_cast<uint32_t>(a->month - 1) < 12u &&
                static_cast<uint32_t>(b->month - 1) < 12u &&
                static_cast<uint32_t>(a->day - 1) < 31u && static_cast<uint32_t>(b->day - 1) < 31u,
            1))
        return static_cast<int32_t>(
            wvt::gregorian_index(static_cast<uint32_t>(a->year), a->month, a->day) -
            wvt::gregorian_index(static_cast<uint32_t>(b->year), b->month, b->day));
    if (a->year > 1582 && b->year > 1582)
        return wvtime_calc_n_days_from_zero(a->year, a->month, a->day) -
               wvtime_calc_n_days_from_zero(b->year, b->month, b->day);
    wvtime_glgl_adjust(a);
    wvtime_glgl_adjust(b);
    return wvtime_diff_day_without_glgl_adjust(a, b);
}

WV_EXPORT double wvtime_diff_day_double(wvtime *a, wvtime *b)
{
    const int32_t days = wvtime_diff_day(a, b);
    const int32_t sa = a->hour * 3600 + a->minute * 60 + a->second;
    const int32_t sb = b->hour * 3600 + b->minute * 60 + b->second;
    return days + (sa - sb) / 86400.0 + static_cast<double>(ns_diff(b, a)) / 8.64e13;
}

WV_EXPORT int64_t wvtime_datediff_low(int32_t unit, wvtime *a, wvtime *b, int32_t flag)
{
    const Operands o(a, b);
    a = o.a;
    b = o.b;
    switch (unit) {
    case WVTIME_UNIT_YEAR:
        return int64_t{b->year} - a->year + round_step(b->month - a->month, 5, -5);
    case WVTIME_UNIT_MONTH:
        return month_count(a, b) + round_step(b->day - a->day, 14, -14);
    case WVTIME_UNIT_DAY:
        return int64_t{wvtime_diff_day(b, a)} + round_step(b->hour - a->hour, 11, -11);
    case WVTIME_UNIT_WEEK:
        return (int64_t{wvtime_diff_day(b, a)} + round_step(b->hour - a->hour, 11, -11)) / 7;
    case WVTIME_UNIT_HOUR:
        return hour_count(a, b) + round_step(b->minute - a->minute, 29, -29);
    case WVTIME_UNIT_MINUTE:
        return minute_count(a, b) + round_step(b->second - a->second, 29, -29);
    case WVTIME_UNIT_SECOND:
        return second_count(a, b) + (flag ? round_step(ns_diff(a, b), 499999999, -499999999) : 0);
    case WVTIME_UNIT_MILLISECOND: {
        const int64_t nd = ns_diff(a, b);
        return second_count(a, b) * 1000000 + nd / 1000 + round_step(nd % 1000, 499, -499);
    }
    default:
        return 4294967295LL;
    }
}

WV_EXPORT int64_t wvtime_datediff(int32_t unit, wvtime *a, wvtime *b)
{
    return wvtime_datediff_low(unit, a, b, 1);
}

WV_EXPORT int32_t wvtime_parse_datediff_int64(int32_t unit, wvtime *a, wvtime *b, int64_t *out)
{
    // Sunday boundaries need each date's weekday, which a damaged month
    // does not have.
    if (unit == WVTIME_UNIT_WEEK && (!month_ok(a) || !month_ok(b)))
        return EC_MONTH_RANGE;
    const Operands o(a, b);
    int64_t n = 0;
    if (!boundaries(unit, o.a, o.b, &n))
        return EC_INVALID_PARAM;
    if (narrow_unit(unit) && !fits32(n))
        return EC_DATA_OVERFLOW;
    *out = n;
    return 0;
}

WV_EXPORT int32_t wvtime_parse_datediff(int32_t unit, wvtime *a, wvtime *b, int32_t *out)
{
    int64_t n = 0;
    const int32_t rc = wvtime_parse_datediff_int64(unit, a, b, &n);
    if (rc != 0)
        return rc;
    // The wider units stay far inside 32 bits over the calendar's range.
    *out = static_cast<int32_t>(n);
    return 0;
}

WV_EXPORT int32_t wvtime_parse_bigdatediff(int32_t unit, wvtime *a, wvtime *b, int64_t *out)
{
    const Operands o(a, b);
    a = o.a;
    b = o.b;
    int64_t n = 0;
    int32_t level = 0;
    int32_t divisor = 1;
    switch (unit) {
    case WVTIME_UNIT_YEAR:
        n = int64_t{b->year} - a->year;
        level = 2;
        break;
    case WVTIME_UNIT_MONTH:
        n = month_count(a, b);
        level = 3;
        break;
    case WVTIME_UNIT_QUARTER:
        // Whole quarters are whole months / 3: a quarter has not elapsed
        // from 03-01 to 04-01.
        n = month_count(a, b);
        level = 3;
        divisor = 3;
        break;
    case WVTIME_UNIT_DAY:
    case WVTIME_UNIT_DAY2:
    case WVTIME_UNIT_DAY3:
        n = wvtime_diff_day(b, a);
        level = 4;
        break;
    case WVTIME_UNIT_WEEK:
        // Whole weeks are whole days / 7, not Sunday boundaries.
        n = wvtime_diff_day(b, a);
        level = 4;
        divisor = 7;
        break;
    case WVTIME_UNIT_HOUR:
        n = hour_count(a, b);
        level = 5;
        break;
    case WVTIME_UNIT_MINUTE:
        n = minute_count(a, b);
        level = 6;
        break;
    case WVTIME_UNIT_SECOND:
        n = second_count(a, b);
        level = 7;
        break;
    case WVTIME_UNIT_MILLISECOND:
    case WVTIME_UNIT_MICROSECOND: {
        // Truncated as one count: truncating the fraction's part alone would
        // count a millisecond that has not elapsed when the seconds and the
        // fractions differ in sign (1.9995 s to 3.0 s is 1000 ms, not 1001).
        // Beyond 64 bits in nanoseconds over the whole calendar.
        const __int128 ns =
            static_cast<__int128>(second_count(a, b)) * wvt::kNsPerSec + ns_diff(a, b);
        *out = static_cast<int64_t>(ns / (unit == WVTIME_UNIT_MILLISECOND ? 1000000 : 1000));
        return 0;
    }
    default:
        return EC_INVALID_PARAM;
    }
    const int32_t finer = wvtime_compare(a, b, level);
    if (n > 0 && finer < 0)
        --n;
    else if (n < 0 && finer > 0)
        ++n;
    *out = n / divisor;
    return 0;
}

WV_EXPORT int32_t datetime_sub_datetime_into_interval_ym(wvtime *a, wvtime *b, interval_ym *out,
                                                         int32_t word)
{
    interval_ym r{0, 0, word};
    switch (INTERVAL_KIND(word)) {
    case INTERVAL_YEAR:
        r.years = static_cast<int32_t>(wvtime_datediff(WVTIME_UNIT_YEAR, b, a));
        break;
    case INTERVAL_YEAR_TO_MONTH: {
        const int64_t m = wvtime_datediff(WVTIME_UNIT_MONTH, b, a);
        r.years = static_cast<int32_t>(m / 12);
        r.months = static_cast<int32_t>(m % 12);
        break;
    }
    case INTERVAL_MONTH: {
        const int64_t m = wvtime_datediff(WVTIME_UNIT_MONTH, b, a);
        r.months = static_cast<int32_t>(m);
        break;
    }
    default:
        return EC_INVALID_INTERVAL;
    }
    // Like the day-time results: a leading field beyond the type's leading
    // precision is not a value of that type.
    const int32_t rc = interval_ym_validate(&r, word);
    if (rc != 0)
        return rc;
    *out = r;
    return 0;
}

WV_EXPORT int32_t datetime_sub_datetime_into_ivdt(wvtime *a, wvtime *b, interval_dt *out)
{
    const int64_t u = wvtime_datediff(WVTIME_UNIT_MILLISECOND, b, a);
    interval_dt r{};
    r.type = out->type;
    r.fraction = static_cast<int32_t>(u % kUsPerSec);
    r.seconds = static_cast<int32_t>(u / kUsPerSec - (u / kUsPerMin) * 60);
    r.minutes = static_cast<int32_t>(u / kUsPerMin - (u / kUsPerHour) * 60);
    r.days = static_cast<int32_t>(u / kUsPerDay);
    r.hours = static_cast<int32_t>(u / kUsPerHour - int64_t{r.days} * 24);
    if (INTERVAL_FRAC(r.type) == 0)
        round_fraction(&r, 0);
    *out = r;
    return 0;
}

WV_EXPORT int32_t datetime_sub_datetime_into_interval_dt(wvtime *a, wvtime *b, interval_dt *out,
                                                         int32_t word)
{
    *out = interval_dt{0, 0, 0, 0, 0, word};
    interval_dt r{0, 0, 0, 0, 0, word};
    const int32_t kind = INTERVAL_KIND(word);
    switch (kind) {
    case INTERVAL_DAY:
        r.days = static_cast<int32_t>(wvtime_datediff(WVTIME_UNIT_DAY, b, a));
        break;
    case INTERVAL_DAY_TO_HOUR: {
        const int64_t h = wvtime_datediff(WVTIME_UNIT_HOUR, b, a);
        r.days = static_cast<int32_t>(h / 24);
        r.hours = static_cast<int32_t>(h % 24);
        break;
    }
    case INTERVAL_DAY_TO_MINUTE:
    case INTERVAL_HOUR_TO_MINUTE:
    case INTERVAL_MINUTE: {
        const int64_t m = wvtime_datediff(WVTIME_UNIT_MINUTE, b, a);
        if (!fits32(m))
            return EC_INTERVAL_OVERFLOW;
        if (kind == INTERVAL_DAY_TO_MINUTE) {
            r.days = static_cast<int32_t>(m / 1440);
            r.hours = static_cast<int32_t>(m / 60 - int64_t{r.days} * 24);
            r.minutes = static_cast<int32_t>(m % 60);
        } else if (kind == INTERVAL_HOUR_TO_MINUTE) {
            r.hours = static_cast<int32_t>(m / 60);
            r.minutes = static_cast<int32_t>(m % 60);
        } else {
            r.minutes = static_cast<int32_t>(m);
        }
        break;
    }
    case INTERVAL_DAY_TO_SECOND:
        datetime_sub_datetime_into_ivdt(a, b, &r);
        break;
    case INTERVAL_HOUR: {
        const int64_t h = wvtime_datediff(WVTIME_UNIT_HOUR, b, a);
        r.hours = static_cast<int32_t>(h);
        // An hour count beyond 32 bits cannot be written as this type.
        if (!fits32(h))
            return EC_INTERVAL_OVERFLOW;
        break;
    }
    case INTERVAL_HOUR_TO_SECOND:
    case INTERVAL_MINUTE_TO_SECOND:
    case INTERVAL_SECOND: {
        const int64_t u = wvtime_datediff(WVTIME_UNIT_MILLISECOND, b, a);
        r.fraction = static_cast<int32_t>(u % kUsPerSec);
        if (kind == INTERVAL_HOUR_TO_SECOND) {
            r.seconds = static_cast<int32_t>(u / kUsPerSec - (u / kUsPerMin) * 60);
            r.minutes = static_cast<int32_t>(u / kUsPerMin - (u / kUsPerHour) * 60);
            const int64_t h = u / kUsPerHour;
            if (!fits32(h))
                return EC_INTERVAL_OVERFLOW;
            r.hours = static_cast<int32_t>(h);
        } else if (kind == INTERVAL_MINUTE_TO_SECOND) {
            const int64_t m = u / kUsPerMin;
            if (!fits32(m))
                return EC_INTERVAL_OVERFLOW;
            r.minutes = static_cast<int32_t>(m);
            r.seconds = static_cast<int32_t>(u / kUsPerSec - m * 60);
        } else {
            const int64_t s = u / kUsPerSec;
            if (!fits32(s))
                return EC_INTERVAL_OVERFLOW;
            r.seconds = static_cast<int32_t>(s);
        }
        if (INTERVAL_FRAC(word) == 0)
            round_fraction(&r,
                           kind == INTERVAL_HOUR_TO_SECOND ? 1 : (kind == INTERVAL_SECOND ? 3 : 2));
        break;
    }
    default:
        return EC_INVALID_INTERVAL;
    }
    const int32_t rc = interval_dt_validate(&r, word);
    if (rc != 0)
        return rc;
    *out = r;
    return 0;
}

namespace
{

int32_t to_utc(sess_ctx *session, wvtime *v, bool time_only)
{
    int32_t zone = v->zone;
    if (zone == WVTIME_NO_ZONE)
        zone = static_cast<int16_t>(wvtime_get_timezone(session));
    int32_t shift = -zone;
    // A TIME keeps its date: the UTC minute of day, as the comparisons of
    // zoned times take it, whichever way the zone pushes it.
    if (time_only) {
        const int32_t m = v->hour * 60 + v->minute - zone;
        if (m < 0)
            shift += 1440;
        else if (m >= 1440)
            shift -= 1440;
    }
    wvtime moved{};
    const int32_t rc = wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE, shift, &moved);
    if (rc != 0)
        return rc;
    moved.zone = 0;
    *v = moved;
    return 0;
}

int32_t zoned_sub(sess_ctx *session, wvtime *a, wvtime *b, interval_dt *out, int32_t word,
                  bool time_only, const char *name)
{
    wvtime ua = *a, ub = *b;
    int32_t rc = to_utc(session, &ua, time_only);
    if (rc == 0)
        rc = to_utc(session, &ub, time_only);
    if (rc != 0) {
        *out = interval_dt{0, 0, 0, 0, 0, word};
        wverr_stk_push(session, rc, name, 5);
        return rc;
    }
    return datetime_sub_datetime_into_interval_dt(&ua, &ub, out, word);
}

} // namespace

WV_EXPORT int32_t datetime_sub_datetime_into_interval_dttz(sess_ctx *session, wvtime *a, wvtime *b,
                                                           interval_dt *out, int32_t word)
{
    return zoned_sub(session, a, b, out, word, false, "datetime_sub_datetime_into_interval_dttz");
}

WV_EXPORT int32_t time_sub_time_into_interval_dttz(sess_ctx *session, wvtime *a, wvtime *b,
                                                   interval_dt *out, int32_t word)
{
    return zoned_sub(session, a, b, out, word, true, "time_sub_time_into_interval_dttz");
}
