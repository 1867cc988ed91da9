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

[[gnu::always_inline]] inline uint32_t month_end(int32_t year, uint32_t month)
{
    // Days of months 1-12 in two bits each above 28.
    constexpr uint32_t kOver28 = 0b11'10'11'10'11'11'10'11'10'11'00'11'00u;
    const uint32_t end = 28 + (kOver28 >> (2 * month) & 3u);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return end + (month == 2 && leap ? 1u : 0u);
}

// Every field in range, the year within the short way's span, from bytes
// 0-7 of an unpacked value as one little-endian word (year, month, day,
// hour, minute, second, the fraction's low byte) and the whole fraction: the
// byte fields' limits in one addition, one branch a row for a column of
// valid values, the month's end looked at only for days past the 28th. A
// loop over packed cells keeps two words a row in registers instead of
// seven fields.
[[gnu::always_inline]] inline bool ordinary_word(uint64_t lo, uint32_t frac)
{
    // Adding 127 minus a byte's limit to its low seven bits sets its top bit
    // when it is above the limit; a byte of 128 or more has it already. No
    // sum leaves its byte.
    constexpr uint64_t kAdd = (127ull - 12) << 16 | (127ull - 31) << 24 | (127ull - 23) << 32 |
                              (127ull - 59) << 40 | (127ull - 59) << 48;
    constexpr uint64_t kTop = 0x0080808080800000ull;
    const uint64_t over = (((lo & 0x7F7F7F7F7F7F7F7Full) + kAdd) | lo) & kTop;
    const int32_t year = static_cast<int16_t>(lo & 0xFFFF);
    const uint32_t month = lo >> 16 & 0xFF, day = lo >> 24 & 0xFF;
    const bool bad = (over != 0) | (month == 0) | (day == 0) |
                     (static_cast<uint32_t>(year - kFirstYear) > kLastYear - kFirstYear) |
                     (frac > 999999999u);
    return !bad && (day <= 28 || day <= month_end(year, month));
}

// A shift as hours and minutes of the same sign, made once for a column.
struct Shift {
    int32_t hours, minutes;
    explicit Shift(int32_t total) : hours(total / 60), minutes(total % 60) {}
};

// Year, month and day of the day before the first (`day` 0) or after the
// end of the month (`day` the end plus one, or within the month): out of the
// row loop, taken once a month's rows. By value, so that the caller's fields
// stay in registers.
struct Date {
    int32_t year;
    uint32_t month, day;
};

[[gnu::cold, gnu::noinline]] inline Date roll_month(Date d)
{
    if (d.day == 0) {
        if (d.month == 1) {
            d.month = 12;
            d.year--;
        } else {
            d.month--;
        }
        d.day = month_end(d.year, d.month);
    } else if (d.day > month_end(d.year, d.month)) {
        d.day = 1;
        if (d.month == 12) {
            d.month = 1;
            d.year++;
        } else {
            d.month++;
        }
    }
    return d;
}

// Moves the clock of an ordinary value by less than a day either way and
// returns its day moved by the carry, not yet checked against the month:
// 0, or up to the month's end plus one.
[[gnu::always_inline]] inline uint32_t shift_clock(uint32_t &hour, uint32_t &minute, uint32_t day,
                                                   Shift by)
{
    int32_t m = static_cast<int32_t>(minute) + by.minutes;
    const int32_t borrow = (m >= 60) - (m < 0);
    m -= 60 * borrow;
    int32_t h = static_cast<int32_t>(hour) + by.hours + borrow;
    const int32_t carry = (h >= 24) - (h < 0);
    h -= 24 * carry;
    hour = static_cast<uint32_t>(h);
    minute = static_cast<uint32_t>(m);
    return day + static_cast<uint32_t>(carry);
}

// Whether a day shift_clock returned lies in the month; days 1 to 28 are in
// every month, and no month end is looked at for them.
[[gnu::always_inline]] inline bool in_month(int32_t year, uint32_t month, uint32_t day)
{
    return day - 1 < 28 || (day != 0 && day <= month_end(year, month));
}

// Moves an ordinary value by less than a day either way.
[[gnu::always_inline]] inline void shift(Fields &f, Shift by)
{
    const uint32_t day = shift_clock(f.hour, f.minute, f.day, by);
    if (day - 1 < 28) [[likely]] {
        f.day = day;
    } else {
        const Date d = roll_month({f.year, f.month, day});
        f.year = d.year;
        f.month = d.month;
        f.day = d.day;
    }
}

} // namespace wvdt_near
