// The short way of a local-zone move: a shift of less than a day on a valid
// value well inside the Gregorian calendar moves the date by at most one
// day, done here without the general calendar arithmetic. Inline, so that a
// loop over a column's rows (the packed-form readers here, the conversion
// cells of the call interface) keeps its fields in registers; values it
// does not take go to wvtime_add_by_fmt.
#pragma once

#include <stdint.h>

namespace wvdt_near
{

// The fields of a value, widened.
struct Fields {
    int32_t year;
    uint32_t month, day, hour, minute, second;
    uint32_t frac; // nanoseconds
};

// From 1601 on the leap rule is the Gregorian one in every compatibility
// mode; the years 1582-1600 are left out so that the calendar change stays
// with the general path.
constexpr int32_t kFirstYear = 1601;
// A year short of the last, so that a day forward never leaves the range.
constexpr int32_t kLastYear = 9998;

inline uint32_t month_end(int32_t year, uint32_t month)
{
    // Days of months 1-12 in two bits each above 28.
    constexpr uint32_t kOver28 = 0b11'10'11'10'11'11'10'11'10'11'00'11'00u;
    const uint32_t end = 28 + (kOver28 >> (2 * month) & 3u);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return end + (month == 2 && leap ? 1u : 0u);
}

// Every field in range, the year within the short way's span. One test of
// all of them, so that a column of valid values takes one branch a row.
inline bool ordinary(const Fields &f)
{
    const bool bad = (static_cast<uint32_t>(f.year - kFirstYear) > kLastYear - kFirstYear) |
                     (f.month - 1 > 11u) | (f.hour > 23) | (f.minute > 59) | (f.second > 59) |
                     (f.frac > 999999999u) | (f.day - 1 > 30u);
    return !bad && f.day <= month_end(f.year, f.month);
}

// Moves an ordinary value by -1439 to 1439 minutes.
inline void shift(Fields &f, int32_t minutes)
{
    int32_t m = static_cast<int32_t>(f.hour * 60 + f.minute) + minutes;
    const int32_t carry = (m >= 1440) - (m < 0);
    m -= carry * 1440;
    f.hour = static_cast<uint32_t>(m) / 60;
    f.minute = static_cast<uint32_t>(m) % 60;
    const uint32_t day = f.day + static_cast<uint32_t>(carry);
    if (day - 1 < 28) {
        // Within every month: the common case, no month end looked at.
        f.day = day;
        return;
    }
    if (carry > 0) {
        if (day <= month_end(f.year, f.month)) {
            f.day = day;
        } else {
            f.day = 1;
            if (f.month == 12) {
                f.month = 1;
                f.year++;
            } else {
                f.month++;
            }
        }
    } else if (carry < 0) {
        if (day >= 1) {
            f.day = day;
        } else {
            if (f.month == 1) {
                f.month = 12;
                f.year--;
            } else {
                f.month--;
            }
            f.day = month_end(f.year, f.month);
        }
    } else {
        f.day = day;
    }
}

} // namespace wvdt_near
