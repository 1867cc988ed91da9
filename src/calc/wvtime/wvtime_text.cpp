// Default text of a date/time value, zones, and the small value utilities:
// day of the year, whole-value validation, values from numbers, rounding to
// a precision and byte equality by type code.
#include <string.h>
#include <strings.h>

#include "wv/calc_var.h"
#include "wv/utl_misc.h"
#include "wv/wvtime_ivl.h"
#include "wvtime_internal.h"
#include "wvtime_ivl_internal.h"

namespace
{

// Digits written by hand: the default text is printed per fetched row, and
// a formatted print of seven fields costs several times the value's work.
char *put_uint(char *p, uint64_t v, int width)
{
    // Digits are produced last-first into tmp, padded with zeros to width, then copied out
    // reversed. Writing 7 with width 2 gives "07". A width smaller than the number of digits does
    // not truncate: 123 with width 2 gives "123". Nothing is NUL-terminated, and the return value
    // points past the last character written. tmp holds the 20 digits of any uint64 and padding up
    // to 24 characters.
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width)
        tmp[n++] = '0';
    while (n > 0)
        *p++ = tmp[--n];
    return p;
}

char *put_int(char *p, int64_t v, int width)
{
    // The sign goes before the zero padding, so -5 with width 4 prints "-0005".
    if (v < 0) {
        *p++ = '-';
        return put_uint(p, static_cast<uint64_t>(-v), width);
    }
    return put_uint(p, static_cast<uint64_t>(v), width);
}

char *put2(char *p, uint32_t v)
{
    // Two digits are written directly. Values of 100 or more go through put_uint and print every
    // digit, so 123 prints "123".
    if (v < 100) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
        return p + 2;
    }
    return put_uint(p, v, 2);
}

// kPow10[9 - digits] shortens the nine-digit nanoseconds to the requested number of digits. With 3
// digits, 123456789 / 1000000 gives 123.
constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};

bool is_datetime_type(int32_t t)
{
    return t == WVTIME_TYPE_DATETIME || t == WVTIME_TYPE_DATETIME_TZ ||
           t == WVTIME_TYPE_DATETIME9 || t == WVTIME_TYPE_DATETIME9_TZ;
}

bool has_zone(int32_t t)
{
    return t == WVTIME_TYPE_TIME_TZ || t == WVTIME_TYPE_DATETIME_TZ ||
           t == WVTIME_TYPE_DATETIME9_TZ;
}

// Mode 3 refuses the casts from plain numbers below.
int32_t mode()
{
    return global_calc_var.compatible_mode;
}

} // namespace

extern "C" {

WV_EXPORT int32_t wvtime_to_char_low(const wvtime *v, int32_t type, int32_t word, int32_t adjust,
                                     char dec, char *buf)
{
    // Text is built in tmp and copied to buf only after its length passes the WVTIME_TEXT_MAX
    // check, so buf needs WVTIME_TEXT_MAX + 1 bytes.
    char tmp[96];
    char *p = tmp;
    const int32_t year = v->year;
    const uint32_t month = v->month, hour = v->hour, minute = v->minute, second = v->second;
    uint32_t day = v->day;
    const uint32_t ns = wvt::frac_of(v);
    // With adjust set, a date for which wvtime_cmp_with_glgl returns 0 is printed with day 15.
    if (adjust &&
        wvtime_cmp_with_glgl(year, static_cast<int32_t>(month), static_cast<int32_t>(day)) == 0)
        day = 15;
    const bool dt = is_datetime_type(type);
    const bool time_only = type == WVTIME_TYPE_TIME || type == WVTIME_TYPE_TIME_TZ;
    // DATE and the datetime types print the date part. Only the datetime types add the space
    // before the time.
    if (dt || type == WVTIME_TYPE_DATE) {
        p = put_int(p, year, wvt::year_width());
        *p++ = '-';
        p = put2(p, month);
        *p++ = '-';
        p = put2(p, day);
        if (dt)
            *p++ = ' ';
    }
    if (dt || time_only) {
        p = put2(p, hour);
        *p++ = ':';
        p = put2(p, minute);
        *p++ = ':';
        p = put2(p, second);
        // A word of -1 prints the fraction with trailing zeros trimmed, so 500000000 ns prints
        // ".5". A zero fraction prints no decimal mark at all.
        if (word == -1) {
            if (ns != 0) {
                *p++ = dec;
                char *start = p;
                p = put_uint(p, ns, 9);
                while (p > start + 1 && p[-1] == '0')
                    --p;
            }
        } else {
            // Otherwise the low 12 bits of word give the digit count, capped at 9. The digits are
            // cut, not rounded: 2 digits of 987654321 ns give "98".
            int32_t digits = word & 0xFFF;
            if (digits > 9)
                digits = 9;
            if (digits != 0) {
                *p++ = dec;
                p = put_uint(p, ns / kPow10[9 - digits], digits);
            }
        }
        // Zone minutes print as a sign and HH:MM, so -330 prints " -05:30".
        if (has_zone(type)) {
            const int32_t z = v->zone;
            const uint32_t mag = static_cast<uint32_t>(z < 0 ? -z : z);
            *p++ = ' ';
            *p++ = z < 0 ? '-' : '+';
            p = put2(p, mag / 60);
            *p++ = ':';
            p = put2(p, mag % 60);
        }
    }
    const size_t n = static_cast<size_t>(p - tmp);
    // Text that is too long leaves an empty string in buf and returns an error.
    if (n > WVTIME_TEXT_MAX) {
        buf[0] = '\0';
        return EC_INVALID_DATETIME;
    }
    memcpy(buf, tmp, n);
    buf[n] = '\0';
    return 0;
}

WV_EXPORT int32_t wvtime_to_char(const wvtime *v, int32_t type, int32_t word, char *buf)
{
    // This and the two functions after it fix the adjust flag and the decimal mark; only
    // wvtime_to_char_without_adjust turns adjust off.
    return wvtime_to_char_low(v, type, word, 1, '.', buf);
}

WV_EXPORT int32_t wvtime_to_char_without_adjust(const wvtime *v, int32_t type, int32_t word,
                                                char *buf)
{
    return wvtime_to_char_low(v, type, word, 0, '.', buf);
}

WV_EXPORT int32_t wvtime_to_char_with_nls(const wvtime *v, int32_t type, int32_t word, char dec,
                                          char *buf)
{
    return wvtime_to_char_low(v, type, word, 1, dec, buf);
}

WV_EXPORT int32_t datetime_to_char(const wvtime *v, char *buf)
{
    char text[WVTIME_TEXT_MAX + 1];
    // On failure an empty string is written and 0 is returned. On success 1 is returned and buf
    // holds the text wrapped as DATETIME '...', which takes 11 bytes more than the text.
    if (wvtime_to_char_low(v, WVTIME_TYPE_DATETIME, -1, 1, '.', text) != 0) {
        buf[0] = '\0';
        return 0;
    }
    const size_t n = strlen(text);
    memcpy(buf, "DATETIME '", 10);
    memcpy(buf + 10, text, n);
    buf[10 + n] = '\'';
    buf[11 + n] = '\0';
    return 1;
}

WV_EXPORT int32_t wvtime_day_of_year(const wvtime *v)
{
    const int32_t y = v->year, m = v->month;
    int32_t d = v->day;
    if (m < 1 || m > 12)
        return 0; // a damaged month has no place in the year
    if (wvtime_cmp_with_glgl(y, m, d) == 0)
        d = 15;
    // The leap day is added only from March on, so in a leap year March 1 counts one more than the
    // table entry plus 1.
    return global_days_befor_month[m - 1] + d + (m > 2 && wvtime_is_leap_year(y) ? 1 : 0);
}

WV_EXPORT int32_t wvtime_datetime_validate(wvtime v)
{
    // The date is checked first, and its error is returned before the time is looked at.
    const int32_t rc = wvtime_date_validate(v.year, v.month, v.day);
    if (rc != 0)
        return rc;
    return wvtime_time_validate(v.hour, v.minute, v.second, static_cast<int32_t>(wvt::frac_of(&v)));
}

WV_EXPORT int32_t date_from_long(int64_t n, wvtime *out)
{
    if (mode() == 3)
        return EC_TYPE_CAST_FORBIDDEN;
    // A value outside int32 is a data overflow. A value inside int32 but beyond kMaxDayCount is a
    // datetime overflow.
    if (n > INT32_MAX || n < INT32_MIN)
        return EC_DATA_OVERFLOW;
    if (n > wvt::kMaxDayCount || n < -wvt::kMaxDayCount)
        return EC_DATETIME_OVERFLOW;
    int32_t y = 1900, m = 1, d = 1;
    // n is added to 1900-01-01 by wvtime_date_add, and n = 0 keeps that day without the call.
    if (n != 0) {
        const int32_t rc = wvtime_date_add(&y, &m, &d, static_cast<int32_t>(n));
        if (rc != 0)
            return rc;
    }
    return wvtime_encode(out, y, m, d, 0, 0, 0, 0, WVTIME_NO_ZONE);
}

WV_EXPORT int32_t datetime_from_long(int64_t n, wvtime *out)
{
    if (n > INT32_MAX || n < INT32_MIN)
        return EC_DATA_OVERFLOW;
    wvtime base;
    wvtime_encode_without_check(&base, 1900, 1, 1, 0, 0, 0, 0, WVTIME_NO_ZONE);
    // In mode 3, n counts days; otherwise it counts seconds from 1900-01-01 00:00:00.
    return wvtime_add_by_fmt(&base, mode() == 3 ? WVTIME_UNIT_DAY : WVTIME_UNIT_SECOND, n, out);
}

WV_EXPORT int32_t time_from_long(int64_t n, wvtime *out)
{
    if (mode() == 3)
        return EC_TYPE_CAST_FORBIDDEN;
    return datetime_from_long(n, out);
}

WV_EXPORT int32_t wvtime_round_by_prec(const wvtime *v, int32_t word, wvtime *out)
{
    int32_t y, m, d, h, mi, s, ns;
    int16_t zone;
    wvtime_decode(v, &y, &m, &d, &h, &mi, &s, &ns, &zone);
    uint32_t r = 0;
    // With bit 0x2000 set, r stays 0 and the fraction is dropped. Otherwise the low 12 bits pick
    // the precision for wvtime_trunc_msec.
    if ((word & 0x2000) == 0)
        r = wvtime_trunc_msec(static_cast<uint32_t>(ns), word & 0xFFF);
    // A result of a whole second or more keeps only the remainder and carries one second into the
    // fields, which can roll over the minute, hour and date.
    if (r >= static_cast<uint32_t>(wvt::kNsPerSec)) {
        r -= static_cast<uint32_t>(wvt::kNsPerSec);
        const int32_t rc =
            wvtime_add_by_fmt_inl(&y, &m, &d, &h, &mi, &s, &ns, WVTIME_UNIT_SECOND, 1);
        if (rc != 0)
            return rc;
    }
    return wvtime_encode(out, y, m, d, h, mi, s, static_cast<int32_t>(r), zone);
}

WV_EXPORT int16_t wvtime_get_tz(const wvtime *v)
{
    return v->zone;
}

WV_EXPORT void wvtime_set_tz(wvtime *v, int16_t zone)
{
    v->zone = zone;
}

WV_EXPORT int32_t wvtime_tz_to_str(int32_t zone, char *buf)
{
    // The zone is validated before formatting. buf receives the sign, HH:MM and a NUL, which is
    // seven bytes.
    if (wvtime_tz_validate(zone) != 0)
        return EC_DATETIME_OVERFLOW;
    const int32_t z = static_cast<int16_t>(zone);
    const uint32_t mag = static_cast<uint32_t>(z < 0 ? -z : z);
    char *p = buf;
    *p++ = z < 0 ? '-' : '+';
    p = put2(p, mag / 60);
    *p++ = ':';
    p = put2(p, mag % 60);
    *p = '\0';
    return 0;
}

WV_EXPORT int32_t wvtime_check_time_zone(const char *text, int16_t *zone)
{
    if (text == nullptr)
        return EC_TIME_ZONE_RANGE;
    interval_dt iv;
    int32_t sign = 1;
    if (wv_get_dt_from_str(text, INTERVAL_NTYPE(INTERVAL_HOUR_TO_MINUTE, 9, 9), &iv, &sign) != 0)
        return EC_TIME_ZONE_RANGE;
    const int64_t z = static_cast<int64_t>(iv.hours) * 60 + iv.minutes;
    // The accepted range in minutes is -779..840, that is -12:59 to +14:00.
    if (z < -779 || z > 840)
        return EC_TIME_ZONE_RANGE;
    *zone = static_cast<int16_t>(z);
    return 0;
}

WV_EXPORT wvtime wvtime_now_tz(int32_t precision)
{
    wvtime v = wvtime_now(precision);
    // The fields stay those of the local clock; only the zone comes from the time_zone set through
    // calc_dll_var_init_for_exe.
    v.zone = global_calc_var.time_zone;
    return v;
}

WV_EXPORT wvtime wvtime_now_tz2(int32_t precision)
{
    wvtime v = wvtime_now(precision);
    v.zone = static_cast<int16_t>(utl_get_local_tz());
    return v;
}

WV_EXPORT int32_t wvtime_is_equ_low(const wvtime *a, const wvtime *b, int32_t type)
{
    const uint8_t *x = reinterpret_cast<const uint8_t *>(a);
    const uint8_t *y = reinterpret_cast<const uint8_t *>(b);
    int32_t from, to;
    bool high = false;
    // Each type compares its own byte range of the 13-byte value: bytes 0..3 for the date, 4..9
    // for the time, 10..11 for the zone and byte 12 last. An unknown type counts as equal.
    switch (type) {
    case WVTIME_TYPE_DATE:
        from = 0, to = 4;
        break;
    case WVTIME_TYPE_TIME:
        from = 4, to = 10;
        break;
    case WVTIME_TYPE_DATETIME:
        from = 0, to = 10;
        break;
    case WVTIME_TYPE_TIME_TZ:
        from = 4, to = 12;
        break;
    case WVTIME_TYPE_DATETIME_TZ:
        from = 0, to = 12;
        break;
    case WVTIME_TYPE_DATETIME9:
        from = 0, to = 10;
        // DATETIME9 compares bytes 0..9 and then byte 12, skipping the zone bytes 10..11.
        high = true;
        break;
    case WVTIME_TYPE_DATETIME9_TZ:
        from = 0, to = 13;
        break;
    default:
        return 1;
    }
    if (memcmp(x + from, y + from, static_cast<size_t>(to - from)) != 0)
        return 0;
    // The result is 1 for equal and 0 for different.
    return high && x[12] != y[12] ? 0 : 1;
}

} // extern "C"
