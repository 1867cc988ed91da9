// Unix seconds, day counts and digit-written dates for the server's SQL
// functions.
#include <stdint.h>

#include "wv/wvtime.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_unix.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"
#include "wvtime_internal.h"

WV_EXPORT int32_t get_hms_by_digit(int32_t n, wvtime *v)
{
    // n is read as HHMMSS, so 123456 sets 12, 34 and 56. The first setter that fails stops the
    // rest, and its code is returned.
    const int32_t hour = n / 10000;
    int32_t rc = wvtime_set_hour(v, hour);
    if (rc == 0)
        rc = wvtime_set_min(v, n / 100 - hour * 100);
    if (rc == 0)
        rc = wvtime_set_sec(v, n % 100);
    return rc;
}

WV_EXPORT int32_t get_ymd_by_digit(int32_t n, wvtime *v)
{
    // Two-digit years below 70 become 20xx and 70..99 become 19xx, so 690101 is 2069-01-01 and
    // 700101 is 1970-01-01.
    int32_t year = n / 10000;
    if (year < 70)
        year += 2000;
    else if (year < 100)
        year += 1900;
    int32_t rc = wvtime_set_year(v, year);
    if (rc == 0)
        rc = wvtime_set_month(v, n / 100 % 100);
    if (rc == 0)
        rc = wvtime_set_day(v, n % 100);
    return rc;
}

WV_EXPORT int32_t wvtime_unix_timestamp_low(int64_t n, wvtime *out)
{
    *out = wvtime{};
    // A negative number narrowed to 32 bits below could wrap into a valid
    // date; none is a date written in digits.
    if (n < 0 || n > 99999999999999LL)
        return EC_INVALID_ARG_VALUE;
    // Below 10^8 the number is a date alone. Above that it is split at 10^6 into date and time:
    // 20240102030405 gives 20240102 and 030405.
    if (n < 100000000)
        return get_ymd_by_digit(static_cast<int32_t>(n), out);
    const int32_t rc = get_ymd_by_digit(static_cast<int32_t>(n / 1000000), out);
    return rc != 0 ? rc : get_hms_by_digit(static_cast<int32_t>(n % 1000000), out);
}

WV_EXPORT int32_t wvtime_unix_build_begin_dt(wvtime *v, int32_t zone)
{
    // The zone is narrowed to 16 bits; the call always succeeds.
    wvt::fill(v, 1970, 1, 1, 0, 0, 0, 0, static_cast<int16_t>(zone));
    return 0;
}

WV_EXPORT int32_t wvtime_unix_timestamp(const wvtime *v, int64_t *seconds, int32_t round)
{
    wvtime begin{};
    // The start is 1970-01-01 with no zone. The seconds are counted from it by
    // wvtime_datediff_low, with round passed through.
    wvtime_unix_build_begin_dt(&begin, WVTIME_NO_ZONE);
    wvtime value = *v;
    *seconds = wvtime_datediff_low(WVTIME_UNIT_SECOND, &begin, &value, round);
    return 0;
}

WV_EXPORT int32_t wvtime_unix_timestamp_num_to_dec(const wvtime *v, int64_t seconds, xdec *out)
{
    xdec r{};
    // The fraction is read as a nine-place decimal, rounded to six places and added to the
    // seconds: 123456789 ns adds 0.123457.
    int32_t rc = xdec_from_int64(&r, seconds, 255);
    if (rc != 0)
        return rc;
    const uint32_t ns = wvt::frac_of(v);
    if (ns != 0) {
        xdec f{};
        xdec fr{};
        rc = xdec_from_dec_int64(&f, ns, 9);
        if (rc == 0)
            rc = xdec_round(&f, 0, 6, &fr);
        if (rc == 0)
            rc = xdec_add(&r, &fr, &r);
        if (rc != 0)
            return rc;
    }
    *out = r;
    return 0;
}

WV_EXPORT int32_t wvtime_from_unix_time(int32_t zone, int32_t seconds, wvtime *out)
{
    wvtime begin{};
    wvtime_unix_build_begin_dt(&begin, 0);
    wvtime r{};
    // The seconds are added to 1970-01-01 first. A nonzero zone then shifts the fields by that
    // many minutes, and the zone field is left at 0, so 0 s with zone 480 gives 1970-01-01
    // 08:00:00.
    int32_t rc = wvtime_add_by_fmt(&begin, WVTIME_UNIT_SECOND, seconds, &r);
    if (rc != 0)
        return rc;
    const int16_t z = static_cast<int16_t>(zone);
    if (z != 0) {
        wvtime shifted{};
        rc = wvtime_add_by_fmt(&r, WVTIME_UNIT_MINUTE, z, &shifted);
        if (rc != 0)
            return rc;
        r = shifted;
    }
    r.zone = 0;
    *out = r;
    return 0;
}

WV_EXPORT int32_t wvtime_from_unix_time_dec_to_dt(const xdec *seconds, int32_t zone, wvtime *out)
{
    // Whole seconds floored and the fraction counted forward from them, so
    // that -1.5 s is 23:59:58.5; truncating toward zero would put the
    // fraction on the wrong side of the second (23:59:59 and a half lost).
    xdec w{};
    int32_t rc = xdec_trunc_scale_with_pos(seconds, 0, &w);
    if (rc != 0)
        return rc;
    xdec f{};
    rc = xdec_sub(seconds, &w, &f);
    if (rc != 0)
        return rc;
    int64_t whole = 0;
    rc = xdec_get_int64(&w, &whole);
    if (rc != 0)
        return rc;
    // Traced for -1.5: w is -1 and f is -0.5. Because f is negative it becomes 0.5 and whole
    // becomes -2, which gives 23:59:58.5 the day before.
    if (f.sign == XDEC_SIGN_NEG) {
        static const xdec kOne = [] {
            xdec one{};
            xdec_from_int64(&one, 1, 255);
            return one;
        }();
        rc = xdec_add(&f, &kOne, &f);
        if (rc != 0)
            return rc;
        --whole;
    }
    xdec fr{};
    // Rounding to six places can reach a whole second: 0.9999996 becomes 1.000000, so ns is
    // 1000000000 and the carry below applies.
    rc = xdec_round(&f, 0, 6, &fr);
    if (rc != 0)
        return rc;
    int64_t ns = 0;
    rc = xdec_get_dec_int64(&fr, 18, 9, &ns);
    if (rc != 0)
        return rc;
    // whole must fit int32 for wvtime_from_unix_time.
    if (whole < INT32_MIN || whole > INT32_MAX || ns > INT32_MAX)
        return EC_DATA_LOSE;
    wvtime r{};
    rc = wvtime_from_unix_time(zone, static_cast<int32_t>(whole), &r);
    if (rc != 0)
        return rc;
    // A fraction that rounds up to a whole second carries into the
    // seconds rather than being refused by the setter.
    if (ns >= wvt::kNsPerSec) {
        wvtime next{};
        rc = wvtime_add_by_fmt(&r, WVTIME_UNIT_SECOND, 1, &next);
        if (rc != 0)
            return rc;
        r = next;
        ns -= wvt::kNsPerSec;
    }
    wvtime_set_msec(&r, static_cast<int32_t>(ns));
    *out = r;
    return 0;
}

WV_EXPORT int32_t wvtime_to_days(const wvtime *v, int64_t *days)
{
    wvtime value = *v;
    wvtime zero{};
    // Days are counted from January 1 of year 0, with the value passed first to wvtime_diff_day.
    wvt::fill(&zero, 0, 1, 1, 0, 0, 0, 0, WVTIME_NO_ZONE);
    *days = wvtime_diff_day(&value, &zero);
    return 0;
}
