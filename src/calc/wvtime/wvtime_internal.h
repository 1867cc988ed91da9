// Helpers shared by the value, calendar and packed-form sources.
#pragma once

#include <stdint.h>

#include "wv/calc_var.h"
#include "wv/wvtime.h"

namespace wvt
{

// The wall clock of every "now" and "today" of the module: microseconds
// since 1970-01-01 00:00 UTC. Tests put a stand-in here so that results
// that depend on the time are exact.
extern int64_t (*g_wall_usec)(void);

// The seam's reading as whole seconds and the microseconds within them.
inline void wall_clock(int64_t *seconds, int32_t *microseconds)
{
    const int64_t us = g_wall_usec();
    int64_t s = us / 1000000, r = us % 1000000;
    if (r < 0) {
        r += 1000000;
        --s;
    }
    *seconds = s;
    *microseconds = static_cast<int32_t>(r);
}

// Whole seconds for the calls that stop the process on a clock before
// 1970, as the library's local time does.
int64_t wall_seconds_checked();

constexpr int32_t kMinYear = WVTIME_MIN_YEAR;
constexpr int32_t kMaxYear = WVTIME_MAX_YEAR;
constexpr int32_t kNsPerSec = 1000000000;
// Day numbers of the first and last valid dates.
constexpr int32_t kMinDayNumber = -1721056; // -4712-01-01
constexpr int32_t kMaxDayNumber = 3652437;  //  9999-12-31
constexpr int32_t kGregorianStart = 578114; //  1582-10-15
// Beyond this many days no sum of days stays in the range.
constexpr int64_t kMaxDayCount = 5373483;

// The least digits of a year's magnitude in the default texts: the modes
// whose reader takes a year of one or two digits for one of this century
// get four, so that what is written reads back the same.
inline int year_width()
{
    const int32_t m = global_calc_var.compatible_mode;
    return m == 3 || m == 4 ? 4 : 0;
}

inline uint32_t frac_of(const wvtime *v)
{
    return static_cast<uint32_t>(v->frac_low[0]) | static_cast<uint32_t>(v->frac_low[1]) << 8 |
           static_cast<uint32_t>(v->frac_low[2]) << 16 | static_cast<uint32_t>(v->frac_high) << 24;
}

inline void set_frac(wvtime *v, uint32_t ns)
{
    v->frac_low[0] = static_cast<uint8_t>(ns);
    v->frac_low[1] = static_cast<uint8_t>(ns >> 8);
    v->frac_low[2] = static_cast<uint8_t>(ns >> 16);
    v->frac_high = static_cast<uint8_t>(ns >> 24);
}

inline int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline int64_t floor_mod(int64_t a, int64_t b)
{
    return a - floor_div(a, b) * b;
}

// A month outside 1..12, which only a damaged record holds, counts on from
// the year's start: month 13 is January of the next year, month 0 December
// of the year before. Every routine that takes such a month instead of
// refusing it counts with this one rule, in every year.
inline bool month_damaged(int32_t month)
{
    return static_cast<uint32_t>(month - 1) > 11u;
}

inline void carry_month(int32_t &year, int32_t &month)
{
    const int32_t c = static_cast<int32_t>(floor_div(month - 1, 12));
    year += c;
    month -= 12 * c;
}

// A copy of a value with its damaged month carried (a byte month moves the
// year by 21 at most, which the year's 16 bits hold).
inline wvtime month_carried(const wvtime *v)
{
    int32_t y = v->year, m = v->month;
    carry_month(y, m);
    wvtime c = *v;
    c.year = static_cast<int16_t>(y);
    c.month = static_cast<uint8_t>(m);
    return c;
}

inline bool gregorian_leap(int64_t y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Days from 0000-03-01 in the proleptic Gregorian calendar, for years from
// 1 on (true from the gap on). Unsigned and counted from March, so that the
// leap day ends the counted year and every division is by a constant
// without a sign fix: the hot paths of weekday, week and day difference.
inline uint32_t gregorian_index(uint32_t y, uint32_t m, uint32_t d)
{
    y -= m <= 2;
    const uint32_t era = y / 400, yoe = y - era * 400;
    // March is month 0; written without a branch, which random months
    // would mispredict.
    const uint32_t mp = m - 3 + 12 * (m <= 2);
    const uint32_t doy = (153 * mp + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// 0000-03-01 was a Wednesday: 0 Sunday as everywhere here.
inline uint32_t gregorian_weekday(uint32_t index)
{
    return (index + 3) % 7;
}

// The leap rule of the day number, one for every compatibility mode: every
// fourth year up to 1599 (year 0 included, -4712 excluded), the Gregorian
// rule from 1600. In modes 0, 2, 3, 5 and 6 it is the mode's own rule; modes
// 1, 4 and 7 drop some of these leap days from their valid dates, and date
// arithmetic that lands on one fails rather than skip it.
inline bool day_number_leap(int64_t y)
{
    if (y == kMinYear)
        return false;
    return y < 1600 ? y % 4 == 0 : gregorian_leap(y);
}

// Fills every field of an unchecked value (used by the decoders, which
// write the whole record at once).
inline void fill(wvtime *v, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second, uint32_t ns, int16_t zone)
{
    v->year = static_cast<int16_t>(year);
    v->month = static_cast<uint8_t>(month);
    v->day = static_cast<uint8_t>(day);
    v->hour = static_cast<uint8_t>(hour);
    v->minute = static_cast<uint8_t>(minute);
    v->second = static_cast<uint8_t>(second);
    set_frac(v, ns);
    v->zone = zone;
}

} // namespace wvt
