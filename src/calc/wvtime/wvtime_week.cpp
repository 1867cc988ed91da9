// Day of week and week numbering in the library's calendar: Julian up to
// 1582-10-04, Gregorian from 1582-10-15, a year 0 and the leap rule of the
// compatibility mode.
#include <stdint.h>

#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_week.h"
#include "wvtime_internal.h"

namespace
{

inline bool in_gap(int32_t y, int32_t m, int32_t d)
{
    return wvtime_cmp_with_glgl(y, m, d) == 0;
}

int32_t weekday_slow(int32_t y, int32_t m, int32_t d);

// The weekday of a date outside the gap (0 Sunday), by the leap rule of the
// compatibility mode for the days before the month.
inline int32_t weekday_of(int32_t y, int32_t m, int32_t d)
{
    // Every mode's leap rule is the Gregorian one from 1602, and no date
    // there lies near the gap: the common case takes no calls. The March
    // count of that path spreads months past 14 over more than a year, so a
    // damaged month goes the other way.
    if (__builtin_expect(y >= 1602 && !wvt::month_damaged(m), 1))
        return static_cast<int32_t>(wvt::gregorian_weekday(wvt::gregorian_index(
            static_cast<uint32_t>(y), static_cast<uint32_t>(m), static_cast<uint32_t>(d))));
    return weekday_slow(y, m, d);
}

__attribute__((noinline)) int32_t weekday_slow(int32_t y, int32_t m, int32_t d)
{
    if (wvt::month_damaged(m)) {
        wvt::carry_month(y, m);
        return weekday_of(y, m, d);
    }
    int32_t n = global_days_befor_month[m - 1] + d;
    if (m > 2 && wvtime_is_leap_year(y))
        ++n;
    if (y > 0) {
        const int32_t o = y - 1;
        if (wvtime_cmp_with_glgl(y, m, d) < 0)
            n += o + o / 4;
        else if (y <= 1601)
            n += y + o / 4 - 11;
        else {
            const int32_t r = y - 1601;
            n += y + r / 4 - r / 100 + r / 400 + 389;
        }
        return (n % 7 + 5) % 7;
    }
    int32_t w = ((n + y + y / 4 + (y == WVTIME_MIN_YEAR ? 1 : 0) + 1) % 7 + 2) % 7;
    return w < 0 ? w + 7 : w;
}

// Continuous day counts of the two calendars (Julian day numbers), floor
// division so that negative years count on.
int64_t julian_count(int64_t y, int64_t m, int64_t d)
{
    const int64_t a = (14 - m) / 12;
    const int64_t yy = y + 4800 - a;
    const int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + wvt::floor_div(yy, 4) - 32083;
}

int64_t gregorian_count(int64_t y, int64_t m, int64_t d)
{
    const int64_t a = (14 - m) / 12;
    const int64_t yy = y + 4800 - a;
    const int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

} // namespace

WV_EXPORT void wvtime_glgl_adjust_ignore(wvtime *v)
{
    if (in_gap(v->year, v->month, v->day))
        wvtime_set_day_fast(v, 15);
}

WV_EXPORT void wvtime_glgl_adjust(wvtime *v)
{
    wvtime_glgl_adjust_ignore(v);
}

WV_EXPORT int32_t wvtime_glgl_need_adjust_by_zero(const wvtime *v)
{
    return in_gap(v->year, v->month, v->day) ? 1 : 0;
}

WV_EXPORT int32_t wvtime_glgl_need_adjust_for_diff(const wvtime *a, const wvtime *b, int32_t *side)
{
    const int32_t sa = wvtime_cmp_with_glgl(a->year, a->month, a->day);
    const int32_t sb = wvtime_cmp_with_glgl(b->year, b->month, b->day);
    *side = sa < 0 ? 1 : (sb < 0 ? 2 : 0);
    return sa != sb ? 1 : 0;
}

WV_EXPORT int32_t wvtime_glgl_need_adjust_for_w(const wvtime *v)
{
    return v->year == 1582 && v->month == 10 && v->day >= 2 && v->day <= 30 ? 1 : 0;
}

WV_EXPORT int32_t wvtime_day_of_week(wvtime *v)
{
    // A damaged month is carried on a copy: the caller's value is moved only
    // out of the gap, which a damaged month is not in.
    if (wvt::month_damaged(v->month)) {
        wvtime c = wvt::month_carried(v);
        return wvtime_day_of_week(&c);
    }
    if (v->year == 1582)
        wvtime_glgl_adjust(v);
    return weekday_of(v->year, v->month, v->day);
}

WV_EXPORT void wvtime_calc_begin_end_weekday_lastyear(const wvtime *v, int32_t *first,
                                                      int32_t *last, int32_t *leap,
                                                      int32_t *leap_last)
{
    if (wvt::month_damaged(v->month)) {
        const wvtime c = wvt::month_carried(v);
        wvtime_calc_begin_end_weekday_lastyear(&c, first, last, leap, leap_last);
        return;
    }
    const int32_t y = v->year;
    if (y == 1 && v->month == 1 && v->day <= 2) {
        *first = 3;
        *last = 4;
        *leap = 0;
        return;
    }
    const int32_t p = y - 1;
    *first = weekday_of(p, 1, 1);
    // The true weekday of 31 December: 1582 lost ten days, so it is not
    // 1 January's plus the leap day there.
    *last = weekday_of(p, 12, 31);
    *leap = wvtime_is_leap_year(y);
    *leap_last = wvtime_is_leap_year(p);
}

WV_EXPORT int32_t wvtime_week(const wvtime *v)
{
    if (wvt::month_damaged(v->month)) {
        const wvtime c = wvt::month_carried(v);
        return wvtime_week(&c);
    }
    const int32_t y = v->year, m = v->month, d = v->day;
    int32_t c = 0, o = 0, l = 0, ll = 0;
    int32_t g;
    if (__builtin_expect(y >= 1603 && static_cast<uint32_t>(m - 1) < 12u, 1)) {
        // The same answers without the calls: Gregorian years on both sides,
        // from one day index for 1 January and one for the date.
        const uint32_t uy = static_cast<uint32_t>(y), p = uy - 1;
        const uint32_t p100 = p / 100;
        // Leap without a branch: what a random year would mispredict.
        const uint32_t leap = ((uy & 3) == 0) & ((uy % 100 != 0) | ((uy & 15) == 0));
        g = global_days_befor_month[m - 1] + d + static_cast<int32_t>(leap & (m > 2));
        // The weekday of 31 December of the year before: 1 January of the
        // year 1 was a Monday, and each year moves it on by one day, a leap
        // year by two.
        c = static_cast<int32_t>((p + p / 4 - p100 + p100 / 4) % 7);
        // From 8 January to 28 December neither the week of the year before
        // nor week 1 of the next can hold the date: one answer without a
        // branch on the weekday, which random dates would mispredict.
        if (__builtin_expect(g > 7 && g < 363, 1))
            return static_cast<int32_t>(static_cast<uint32_t>(g + c - 8) / 7) + 1 + (c < 4 ? 1 : 0);
        l = wvt::gregorian_leap(y);
        // Its 1 January is 364 or 365 days earlier (364 is whole weeks).
        o = (c + 7 - (wvt::gregorian_leap(y - 1) ? 1 : 0)) % 7;
    } else {
        if ((y == 1582 && m == 12 && d == 31) || (y == 1583 && m == 1 && d <= 2))
            return 53;
        g = wvtime_day_of_year(v);
        wvtime_calc_begin_end_weekday_lastyear(v, &o, &c, &l, &ll);
    }
    const int32_t dy = 365 + l;
    const int32_t e = 7 - c;
    const int32_t f = (dy - e) % 7;
    if (f <= 3 && g > dy - f)
        return 1;
    if (e <= 3) {
        if (g > e)
            return (g - e - 1) / 7 + 1;
        if (y == WVTIME_MIN_YEAR)
            return 1;
        return 51 + ((c == 0 || c >= 4) ? 1 : 0) + (o <= 4 ? 1 : 0);
    }
    return g > e ? (g - e - 1) / 7 + 2 : 1;
}

WV_EXPORT int32_t wvtime_year(const wvtime *v, int32_t *year)
{
    if (wvt::month_damaged(v->month)) {
        // The counter holds the value's year: it moves with the carry.
        const wvtime c = wvt::month_carried(v);
        *year += c.year - v->year;
        return wvtime_year(&c, year);
    }
    const int32_t y = v->year, m = v->month, d = v->day;
    if (m == 1 && d <= 3 && y != WVTIME_MIN_YEAR) {
        const int32_t w = weekday_of(y, 1, 1);
        // Friday, Saturday or Sunday: the first Monday is 1 January + 3, 2
        // or 1 days.
        if ((w == 5 || w == 6 || w == 0) && d <= (8 - w) % 7)
            --*year;
    } else if (m == 12 && d >= 29 && y != WVTIME_MAX_YEAR) {
        const int32_t w = weekday_of(y + 1, 1, 1);
        if (w >= 2 && w <= 4 && 31 - d < w - 1)
            ++*year;
    }
    return 0;
}

WV_EXPORT int32_t wvtime_week_for_datepart(const wvtime *v)
{
    if (wvt::month_damaged(v->month)) {
        const wvtime c = wvt::month_carried(v);
        return wvtime_week_for_datepart(&c);
    }
    const int32_t a = weekday_of(v->year, 1, 1);
    const int32_t b = wvtime_day_of_year(v);
    return b <= 7 - a ? 1 : (b + a - 8) / 7 + 2;
}

WV_EXPORT int32_t wvtime_week_mysql_low(wvtime *v, int32_t mode, int16_t *week)
{
    if (mode < 0 || mode > 7)
        return EC_INVALID_PROC_PARAM;
    if (wvt::month_damaged(v->month)) {
        wvtime c = wvt::month_carried(v);
        return wvtime_week_mysql_low(&c, mode, week);
    }
    wvtime_glgl_adjust(v);
    const bool monday_first = (mode & 1) != 0;
    const bool first_day_rule = mode == 0 || mode == 2 || mode == 5 || mode == 7;
    const bool zero_range = mode == 0 || mode == 1 || mode == 4 || mode == 5;
    int32_t y = v->year;
    // WEEK counts in one calendar per side of the gap, so that from
    // 1582-10-15 on the year 1582 starts on its Gregorian 1 January, as the
    // function it mirrors has it.
    const bool greg = wvtime_cmp_with_glgl(v->year, v->month, v->day) > 0;
    auto count = [greg](int64_t yy, int64_t mm, int64_t dd) {
        return greg ? gregorian_count(yy, mm, dd) : julian_count(yy, mm, dd);
    };
    const int64_t day = count(y, v->month, v->day);
    int64_t first = count(y, 1, 1);
    int32_t w = static_cast<int32_t>(wvt::floor_mod(first + 1, 7));
    if (monday_first)
        w = (w + 6) % 7;
    bool week_year = false;
    auto starts_late = [&](int32_t wd) { return first_day_rule ? wd != 0 : wd >= 4; };
    if (v->month == 1 && v->day <= 7 - w) {
        if (zero_range && starts_late(w)) {
            *week = 0;
            return 0;
        }
        // Counted in the year before; from here the week-1 test of the
        // year's end applies in every mode.
        week_year = true;
        --y;
        const int64_t n = first - count(y, 1, 1);
        first -= n;
        w = static_cast<int32_t>((w + 371 - n) % 7);
    }
    const int64_t days = starts_late(w) ? day - (first + 7 - w) : day - (first - w);
    if ((week_year || !zero_range) && days >= 364) {
        const int64_t len = count(y + 1, 1, 1) - count(y, 1, 1);
        const int32_t w2 = static_cast<int32_t>((w + len) % 7);
        if (first_day_rule ? w2 == 0 : w2 < 4) {
            *week = 1;
            return 0;
        }
    }
    *week = static_cast<int16_t>(days / 7 + 1);
    return 0;
}

WV_EXPORT uint16_t wvtime_get_week_mysql(wvtime *v, int32_t mode)
{
    int16_t week = 0;
    wvtime_week_mysql_low(v, mode, &week);
    return static_cast<uint16_t>(week);
}

WV_EXPORT uint16_t wvtime_week_U(wvtime *v, int32_t flag)
{
    return wvtime_get_week_mysql(v, flag ? 0 : 1);
}

WV_EXPORT uint16_t wvtime_week_V(wvtime *v, int32_t flag)
{
    return wvtime_get_week_mysql(v, flag ? 2 : 3);
}

WV_EXPORT int32_t wvtime_week_X(wvtime *v, int32_t flag)
{
    if (wvt::month_damaged(v->month)) {
        wvtime c = wvt::month_carried(v);
        return wvtime_week_X(&c, flag);
    }
    const int32_t week = wvtime_get_week_mysql(v, flag ? 2 : 3);
    const int32_t yday = wvtime_day_of_year(v);
    if (yday <= 7 && week >= 50)
        return v->year - 1;
    if (yday >= 358 && week == 1)
        return v->year + 1;
    return v->year;
}
