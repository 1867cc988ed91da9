// The calendar: leap years by compatibility mode, the gap of 1582, two-digit
// years, day numbers and their inverse, and arithmetic on field sets.
#include <math.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/wvtime.h"

using namespace wvt;

extern "C" {
// Index 0 holds December's 31 so that month 0, the December before, reads directly; February's
// leap day is added by callers.
const int32_t global_day_by_month[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month of a common year, indexed month - 1: March's 59 is 31 + 28.
const int32_t global_days_befor_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int32_t n_days_of_1582_10_15 = kGregorianStart;
}

namespace
{

// The day number without range checks; month 1 to 12. From 1600 on (the
// common case) it is the Gregorian count; before, every fourth year is a
// leap year, -4712 excepted.
inline int64_t day_number(int64_t year, int32_t month, int32_t day)
{
    // Worked example: 1600-03-01 gives base 584060, y = 1600 and z = 0; adding 401 yields 584461,
    // which is kFirstGregorianCount, so the two branches meet there.
    const int64_t base = year * 365 + day + global_days_befor_month[month - 1];
    // 1 for January and February, without a branch on the month.
    const int64_t jan_feb = static_cast<uint32_t>(month - 3) >> 31;
    const int64_t y = year - jan_feb;
    if (__builtin_expect(y >= 1600, 1)) {
        const uint64_t z = static_cast<uint64_t>(y - 1600);
        return base + static_cast<int64_t>(z / 4 - z / 100 + z / 400) + 401;
    }
    if (year >= 0)
        return base + y / 4 + (y == -1 ? 0 : 1);
    // Worked example: year -4 is leap here, since -4-01-01 counts base -1459 plus yn / 4 = -1, so
    // -1460, and -4-03-01 counts -1400 plus 0, 60 days later.
    const int64_t yn = year + (month >= 3 ? 1 : 0);
    return base + yn / 4 + (yn == kMinYear ? 1 : 0);
}

constexpr int32_t kFirstGregorianCount = 584461; // 1600-03-01: the count turns Gregorian
constexpr int32_t kFirstJulianMarch = -1720997;  // -4712-03-01

// The date of a day number of the valid range, by the same leap rule as the
// count, so that every valid date maps back to itself whatever the
// compatibility mode. Years are counted from March, so that the leap day
// ends its year.
void date_of_day_number(int32_t n, int32_t *year, int32_t *month, int32_t *day)
{
    if (__builtin_expect(n >= kFirstGregorianCount, 1)) {
        // Gregorian: century, year of the century and day of the year by
        // multiplications and shifts only (Neri and Schneider's Euclidean
        // affine forms), from the days since 0000-03-01.
        const uint32_t n1 = 4 * static_cast<uint32_t>(n - 73) + 3;
        const uint32_t century = n1 / 146097;
        const uint32_t n2 = n1 % 146097 | 3;
        const uint64_t p2 = uint64_t{2939745} * n2;
        const uint32_t yoc = static_cast<uint32_t>(p2 >> 32);
        const uint32_t doy = static_cast<uint32_t>(p2) / 2939745 / 4;
        const uint32_t n3 = 2141 * doy + 197913;
        const uint32_t wrap = doy >= 306 ? 1 : 0;
        *year = static_cast<int32_t>(100 * century + yoc + wrap);
        *month = static_cast<int32_t>((n3 >> 16) - 12 * wrap);
        *day = static_cast<int32_t>((n3 & 0xFFFF) / 2141 + 1);
        return;
    }
    if (n < kFirstJulianMarch) {
        // January and February of -4712, a common year.
        const int32_t e = n - kMinDayNumber + 1;
        *year = kMinYear;
        *month = e <= 31 ? 1 : 2;
        *day = e <= 31 ? e : e - 31;
        return;
    }
    // Julian: four-year cycles from 0000-03-01, the leap day ending each.
    const int32_t j = n - 61;
    const int32_t era = static_cast<int32_t>(floor_div(j, 1461));
    const uint32_t doe = static_cast<uint32_t>(j - era * 1461);
    // doe / 1460 is 1 only on the cycle's last day, the leap day, which keeps yoe at 3 rather than
    // 4.
    const uint32_t yoe = (doe - doe / 1460) / 365;
    const int32_t y = static_cast<int32_t>(yoe) + era * 4;
    const uint32_t doy = doe - 365 * yoe; // day of the March-based year, from 0
    const uint32_t mp = (5 * doy + 2) / 153;
    // January and February end the March-based year; arithmetic rather than
    // a branch, which random months would mispredict.
    const uint32_t wrap = mp >= 10 ? 1 : 0;
    *year = y + static_cast<int32_t>(wrap);
    *month = static_cast<int32_t>(mp + 3 - 12 * wrap);
    *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
}

bool fits_int32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

bool year_in_range(int64_t y)
{
    return y >= kMinYear && y <= kMaxYear;
}

__int128 floor_div128(__int128 a, int64_t b)
{
    // C++ division truncates, so with a remainder and opposite signs the quotient drops by one: -7
    // / 60 gives -1, not 0.
    __int128 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Adds n to a field of the given base and returns the carry (floor).
int64_t carry_into(int64_t *field, int64_t n, int64_t base)
{
    // The sum is taken in __int128 so it cannot overflow. Worked example: field 10, n = -15, base
    // 60 gives carry -1 and field 55.
    const __int128 t = static_cast<__int128>(*field) + n;
    const __int128 c = floor_div128(t, base);
    *field = static_cast<int64_t>(t - c * base);
    return static_cast<int64_t>(c);
}

int32_t add_number_of_days(const wvtime *v, wvtime *out, double x, int sign)
{
    if (!isfinite(x) || x > static_cast<double>(kMaxDayCount) ||
        x < -static_cast<double>(kMaxDayCount))
        return EC_DATETIME_OVERFLOW;
    // The fraction of a day splits into hour, minute, second and nanosecond parts; x = 1.5 gives h
    // = 12 and zero below.
    const double h = 24.0 * (x - trunc(x));
    const double mi = 60.0 * (h - trunc(h));
    const double s = 60.0 * (mi - trunc(mi));
    const double ns = trunc(1e9 * (s - trunc(s)) + 0.5);

    int32_t year, month, day, hour, minute, second, frac;
    int16_t zone;
    wvtime_decode(v, &year, &month, &day, &hour, &minute, &second, &frac, &zone);
    hour += sign * static_cast<int32_t>(trunc(h));
    minute += sign * static_cast<int32_t>(trunc(mi));
    second += sign * static_cast<int32_t>(trunc(s));
    frac += sign * static_cast<int32_t>(ns);
    // k is the days format_time carries out of the shifted time: 23:00 plus 0.25 day makes hour
    // 29, which becomes 05:00 with k = 1.
    const int32_t k = format_time(&hour, &minute, &second, &frac);
    const int32_t whole = static_cast<int32_t>(trunc(x));
    // With sign -1 the date moves back by the whole days while k keeps its own sign.
    const int32_t rc = wvtime_date_add(&year, &month, &day, sign > 0 ? whole + k : k - whole);
    if (rc != 0)
        return rc;
    return wvtime_encode(out, year, month, day, hour, minute, second, frac, zone);
}

} // namespace

extern "C" {

WV_EXPORT int32_t wvtime_is_leap_year(int32_t year)
{
    // The first year and every year not divisible by 4 are never leap.
    if (year == kMinYear || year % 4 != 0)
        return 0;
    const int32_t mode = global_calc_var.compatible_mode;
    // Modes 1, 4 and 7 use the Gregorian rule throughout; the others use the Julian rule up to
    // 1582, so 1500 is leap there.
    const bool gregorian_mode = mode == 1 || mode == 4 || mode == 7;
    if (year == 0) {
        // Only mode 4 makes year 0 common; other non-Gregorian modes make it leap, and modes 1 and
        // 7 ask gregorian_leap.
        if (mode == 4)
            return 0;
        if (!gregorian_mode)
            return 1;
    } else if (year < 0 || year <= 1582) {
        if (!gregorian_mode)
            return 1;
    }
    return gregorian_leap(year) ? 1 : 0;
}

WV_EXPORT int32_t wvtime_get_february_days_by_year(int32_t year)
{
    return wvtime_is_leap_year(year) ? 29 : 28;
}

WV_EXPORT int32_t wvtime_month_end_day(int32_t year, int32_t month)
{
    // Month 0 is the December before; the months past it carry alike.
    if (month < 0 || month > 12) {
        // Months past ten thousand years either way return 0; others are carried into year and
        // month before the table is read.
        if (month < -12 * 10000 || month > 12 * 10000)
            return 0; // no year of the calendar
        wvt::carry_month(year, month);
    }
    return global_day_by_month[month] + (month == 2 ? wvtime_is_leap_year(year) : 0);
}

WV_EXPORT int32_t wvtime_cmp_with_glgl(int32_t year, int32_t month, int32_t day)
{
    // -1 before 1582-10-05, 0 for the ten skipped days up to 1582-10-14, and 1 from 1582-10-15 on.
    if (year != 1582)
        return year > 1582 ? 1 : -1;
    if (month != 10)
        return month > 10 ? 1 : -1;
    if (day >= 15)
        return 1;
    return day >= 5 ? 0 : -1;
}

WV_EXPORT int32_t wvtime_adjust_year(int32_t *year, int32_t digits)
{
    const int32_t y = *year;
    if (y < 0 || y > 99)
        return 0;
    switch (global_calc_var.compatible_mode) {
    case 4:
        // Mode 4 pivots two-digit years at 70: 69 becomes 2069 and 70 becomes 1970; longer input
        // and year 0 pass.
        if (digits <= 2)
            *year = y < 70 ? 2000 + y : 1900 + y;
        return 0;
    case 3:
        // Mode 3 pivots at 50: 49 becomes 2049 and 50 becomes 1950; only year 0 given with more
        // than two digits is refused.
        if (digits > 2)
            return y == 0 ? EC_YEAR_RANGE : 0;
        *year = y < 50 ? 2000 + y : 1900 + y;
        return 0;
    default:
        return y == 0 ? EC_YEAR_RANGE : 0;
    }
}

WV_EXPORT int32_t wvtime_calc_n_days_from_zero(int32_t year, int32_t month, int32_t day)
{
    // The unsigned casts wrap month 0 and a day of 0 or less high, so one comparison checks both
    // ends; the day is bounded by 31, not by the month.
    if (static_cast<uint32_t>(month - 1) > 11u || static_cast<uint32_t>(day - 1) > 30u)
        return 0;
    return static_cast<int32_t>(day_number(year, month, day));
}

WV_EXPORT int32_t wvtime_get_date_by_ndays_from_zero(int32_t n, int32_t *year, int32_t *month,
                                                     int32_t *day)
{
    // The two days before -4712-01-01 would give dates of year -4713, which
    // no value may hold; they are refused like every day beyond the ends.
    if (n < kMinDayNumber || n > kMaxDayNumber) {
        *year = *month = *day = 99;
        return EC_DATETIME_OVERFLOW;
    }
    date_of_day_number(n, year, month, day);
    return 0;
}

WV_EXPORT int32_t wvtime_date_add(int32_t *year, int32_t *month, int32_t *day, int32_t n)
{
    // A zero count returns at once, before the start is validated.
    if (n == 0)
        return 0;
    if (n > kMaxDayCount || n < -kMaxDayCount)
        return EC_DATETIME_OVERFLOW;
    // A start outside the calendar has no day number; counting from the 0
    // the day number gives it would be a plausible but wrong date.
    const int32_t valid = wvtime_date_validate(*year, *month, *day);
    if (valid != 0)
        return valid;
    if (wvtime_cmp_with_glgl(*year, *month, *day) == 0) {
        *month = 10;
        *day = 15;
    }
    const int64_t c = day_number(*year, *month, *day);
    int64_t f = c + n;
    // The day number keeps the ten gap days, so a move across the gap skips them: 1582-10-04 plus
    // 1 reaches kGregorianStart - 10 and is raised to 1582-10-15, and 1582-10-15 minus 1 falls to
    // 1582-10-04.
    if (n < 0) {
        if (c >= kGregorianStart && f < kGregorianStart)
            f -= 10;
    } else if (c < kGregorianStart && f >= kGregorianStart - 10) {
        f += 10;
    }
    if (f < kMinDayNumber || f > kMaxDayNumber) {
        *year = *month = *day = 99;
        return EC_DATETIME_OVERFLOW;
    }
    int32_t y, m, d;
    date_of_day_number(static_cast<int32_t>(f), &y, &m, &d);
    // date_of_day_number has its own fixed leap rule, so February 29 in a year the mode calls
    // common is refused, with the outputs untouched.
    if (m == 2 && d == 29 && !wvtime_is_leap_year(y))
        return EC_DAY_RANGE;
    *year = y;
    *month = m;
    *day = d;
    return 0;
}

WV_EXPORT int32_t wvtime_add_by_fmt_inl(int32_t *year, int32_t *month, int32_t *day, int32_t *hour,
                                        int32_t *minute, int32_t *second, int32_t *nanoseconds,
                                        int32_t unit, int64_t n)
{
    if (n == 0)
        return 0;
    int64_t y = *year, mo = *month, d = *day, h = *hour, mi = *minute, s = *second,
            ns = *nanoseconds;
    int64_t days = 0;
    switch (unit) {
    case WVTIME_UNIT_YEAR:
        if (!fits_int32(n))
            return EC_YEAR_RANGE;
        y += n;
        // A year shift from February 29 into a common year clamps to the 28th; out-of-range years
        // skip this and fail after the switch.
        if (year_in_range(y) && mo == 2 && d == 29 && !wvtime_is_leap_year(static_cast<int32_t>(y)))
            d = 28;
        break;
    case WVTIME_UNIT_QUARTER:
    case WVTIME_UNIT_MONTH: {
        if (unit == WVTIME_UNIT_QUARTER) {
            if (!fits_int32(n) || !fits_int32(3 * n))
                return EC_MONTH_RANGE;
            n *= 3;
        } else if (!fits_int32(n)) {
            return EC_MONTH_RANGE;
        }
        // t / 12 and t % 12 truncate, so a sum of 0 or less is fixed below: month 1 minus 1 gives
        // t = 0, then month 12 of the year before.
        const int64_t t = mo + n;
        y += t / 12;
        mo = t % 12;
        if (mo <= 0) {
            mo += 12;
            y -= 1;
        }
        if (year_in_range(y)) {
            const int64_t last =
                wvtime_month_end_day(static_cast<int32_t>(y), static_cast<int32_t>(mo));
            // The day is clamped to the new month's end: January 31 plus one month ends on
            // February's last day.
            if (d > last)
                d = last;
        }
        break;
    }
    case WVTIME_UNIT_MICROSECOND:
    case WVTIME_UNIT_MILLISECOND:
    case WVTIME_UNIT_SECOND:
    case WVTIME_UNIT_MINUTE:
    case WVTIME_UNIT_HOUR: {
        int64_t carry = n;
        if (unit == WVTIME_UNIT_MICROSECOND || unit == WVTIME_UNIT_MILLISECOND) {
            const int64_t per = unit == WVTIME_UNIT_MICROSECOND ? 1000000 : 1000;
            // scale is nanoseconds per unit. Worked example: minus 1 millisecond from a zero
            // fraction gives ns = -scale, which wraps up by kNsPerSec with carry -1 into the
            // seconds.
            const int64_t scale = kNsPerSec / per;
            carry = n / per;
            ns += (n % per) * scale;
            carry += ns / kNsPerSec;
            ns %= kNsPerSec;
            if (ns < 0) {
                ns += kNsPerSec;
                carry -= 1;
            }
        }
        // Each step stops as soon as nothing is carried.
        if (carry != 0 && unit != WVTIME_UNIT_MINUTE && unit != WVTIME_UNIT_HOUR)
            carry = carry_into(&s, carry, 60);
        if (carry != 0 && unit != WVTIME_UNIT_HOUR)
            carry = carry_into(&mi, carry, 60);
        if (carry != 0)
            carry = carry_into(&h, carry, 24);
        if (carry != 0) {
            if (!fits_int32(carry))
                return EC_DAY_RANGE;
            days = carry;
        }
        break;
    }
    case WVTIME_UNIT_DAY:
    case WVTIME_UNIT_DAY2:
    case WVTIME_UNIT_DAY3:
        if (!fits_int32(n))
            return EC_DAY_RANGE;
        days = n;
        break;
    case WVTIME_UNIT_WEEK:
        if (!fits_int32(n) || !fits_int32(7 * n))
            return EC_INVALID_DATETIME;
        days = 7 * n;
        break;
    default:
        // An unknown unit leaves the fields as they are, yet the year check and gap shift below
        // still run.
        break;
    }
    if (days != 0) {
        int32_t y32 = static_cast<int32_t>(y), m32 = static_cast<int32_t>(mo),
                d32 = static_cast<int32_t>(d);
        const int32_t rc = wvtime_date_add(&y32, &m32, &d32, static_cast<int32_t>(days));
        if (rc != 0)
            return rc;
        y = y32;
        mo = m32;
        d = d32;
    }
    if (!year_in_range(y))
        return EC_YEAR_RANGE;
    // Year or month steps can land in the gap, 1582-09-10 plus one month for one; such a date
    // becomes 1582-10-15.
    if (wvtime_cmp_with_glgl(static_cast<int32_t>(y), static_cast<int32_t>(mo),
                             static_cast<int32_t>(d)) == 0) {
        mo = 10;
        d = 15;
    }
    *year = static_cast<int32_t>(y);
    *month = static_cast<int32_t>(mo);
    *day = static_cast<int32_t>(d);
    *hour = static_cast<int32_t>(h);
    *minute = static_cast<int32_t>(mi);
    *second = static_cast<int32_t>(s);
    *nanoseconds = static_cast<int32_t>(ns);
    return 0;
}

WV_EXPORT int32_t wvtime_add_by_fmt(const wvtime *src, int32_t unit, int64_t n, wvtime *dst)
{
    if (n == 0) {
        *dst = *src;
        return 0;
    }
    int32_t year, month, day, hour, minute, second, frac;
    int16_t zone;
    wvtime_decode(src, &year, &month, &day, &hour, &minute, &second, &frac, &zone);
    const int32_t rc =
        wvtime_add_by_fmt_inl(&year, &month, &day, &hour, &minute, &second, &frac, unit, n);
    if (rc != 0)
        return rc;
    return wvtime_encode(dst, year, month, day, hour, minute, second, frac, zone);
}

WV_EXPORT int32_t wvtime_date_add_number(const wvtime *v, wvtime *out, double days)
{
    if (!isfinite(days) || days > static_cast<double>(kMaxDayCount) ||
        days < -static_cast<double>(kMaxDayCount))
        return EC_DATETIME_OVERFLOW;
    int32_t year, month, day, hour, minute, second, frac;
    int16_t zone;
    wvtime_decode(v, &year, &month, &day, &hour, &minute, &second, &frac, &zone);
    // Only whole days move, truncated toward zero, so 1.9 and -1.9 each move one day; the time of
    // day is kept.
    const int32_t rc = wvtime_date_add(&year, &month, &day, static_cast<int32_t>(trunc(days)));
    if (rc != 0)
        return rc;
    return wvtime_encode(out, year, month, day, hour, minute, second, frac, zone);
}

WV_EXPORT int32_t datetime_add_number(const wvtime *v, wvtime *out, double days)
{
    return add_number_of_days(v, out, days, 1);
}

WV_EXPORT int32_t datetime_sub_number(const wvtime *v, wvtime *out, double days)
{
    return add_number_of_days(v, out, days, -1);
}

WV_EXPORT int32_t format_time(int32_t *hour, int32_t *minute, int32_t *second, int32_t *nanoseconds)
{
    int64_t ns = *nanoseconds, s = *second, mi = *minute, h = *hour;
    // Floor carries make negatives borrow: nanosecond -1 takes a second, turning second 0 into 59
    // and borrowing upward; the returned day carry can be negative.
    int64_t c = carry_into(&ns, 0, kNsPerSec);
    c = carry_into(&s, c, 60);
    c = carry_into(&mi, c, 60);
    c = carry_into(&h, c, 24);
    *nanoseconds = static_cast<int32_t>(ns);
    *second = static_cast<int32_t>(s);
    *minute = static_cast<int32_t>(mi);
    *hour = static_cast<int32_t>(h);
    return static_cast<int32_t>(c);
}

WV_EXPORT void wvtime_format_date(int32_t *years, int32_t *months, int32_t flag)
{
    const int64_t m = *months;
    // With flag 0 or negative months, floor_div(m - 1, 12) keeps months in 1..12: 0 becomes 12 of
    // the year before, 13 becomes 1. Otherwise m / 12 gives 0..11, so 12 becomes 0.
    const int64_t q = (m < 0 || flag == 0) ? floor_div(m - 1, 12) : m / 12;
    *years = static_cast<int32_t>(*years + q);
    *months = static_cast<int32_t>(m - 12 * q);
}

WV_EXPORT void wvtime_format_date_sign(int32_t *years, int32_t *months)
{
    const int32_t y = *years, m = *months;
    // Only pairs of opposite signs are recombined to share the total's sign: 1 year and -3 months
    // becomes 0 years and 9 months.
    if ((y > 0 && m < 0) || (y < 0 && m > 0)) {
        const int64_t total = static_cast<int64_t>(y) * 12 + m;
        *years = static_cast<int32_t>(total / 12);
        *months = static_cast<int32_t>(total % 12);
    }
}

} // extern "C"
