// Numbers of days, hours, minutes, seconds, years or months as intervals.
//
// The last field is rounded half up and carried into the next one, so a
// fraction of a year that rounds to twelve months makes a year and a
// fraction of a second that rounds to a full second makes a second.
#include <math.h>
#include <strings.h>

#include "wv/wvtime_ivl.h"
#include "wv/xdec_cast.h"
#include "wvtime_ivl_internal.h"

namespace
{

enum Unit { kDay, kHour, kMinute, kSecond, kYear, kMonth, kNone };

Unit dt_unit(const char *u, int32_t len)
{
    if (u == nullptr)
        return kNone;
    const char *want = len == 3 ? "DAY" : len == 4 ? "HOUR" : len == 6 ? "MINUTE" : nullptr;
    if (want == nullptr)
        return kNone;
    if (strncasecmp(u, want, static_cast<size_t>(len)) == 0)
        return len == 3 ? kDay : len == 4 ? kHour : kMinute;
    if (len == 6 && strncasecmp(u, "SECOND", 6) == 0)
        return kSecond;
    return kNone;
}

Unit ym_unit(const char *u, int32_t len)
{
    if (u == nullptr)
        return kNone;
    if (len == 4 && strncasecmp(u, "YEAR", 4) == 0)
        return kYear;
    if (len == 5 && strncasecmp(u, "MONTH", 5) == 0)
        return kMonth;
    return kNone;
}

bool is_zero(const xdec *x)
{
    return x->sign == XDEC_SIGN_ZERO;
}

// The integer value of x rounded half away from zero, limited to int32.
int32_t int_value(const xdec *x, int64_t *n)
{
    const int32_t rc = xdec_get_int64(x, n);
    if (rc != 0)
        return rc;
    return (*n > INT32_MAX || *n < INT32_MIN) ? EC_INTERVAL_OVERFLOW : 0;
}

int32_t double_value(const xdec *x, double *v)
{
    int32_t code = 0;
    *v = xdec_get_double(x, &code, 1);
    if (code != 0)
        return code;
    return (*v > 2147483647.0 || *v < -2147483648.0) ? EC_INTERVAL_OVERFLOW : 0;
}

// |x| times per_unit microseconds, rounded half up at the microsecond,
// exactly: the stored digits are multiplied from the last one with a carry,
// and the first fraction digit of the product decides the rounding. The
// caller has kept |x| below 2^31.
unsigned __int128 rounded_micros(const xdec *x, uint64_t per_unit)
{
    xdec a;
    xdec_abs(x, &a);
    // Stored form: the exponent byte, then one byte per base-100 digit
    // (digit + 1), the first of weight a.weight.
    const int32_t n = a.len > 1 ? a.len - 1 : 0;
    uint64_t carry = 0;
    uint32_t first_fraction = 0;
    unsigned __int128 whole = 0;
    // Places from the last stored digit up to the first below the point;
    // the places between a small value and the point hold zeros.
    for (int32_t place = a.weight - n + 1; place < 0; ++place) {
        const int32_t i = a.weight - place;
        const uint64_t digit = i >= 0 && i < n ? static_cast<uint64_t>(a.value[1 + i]) - 1 : 0;
        const uint64_t t = digit * per_unit + carry;
        carry = t / 100;
        if (place == -1)
            first_fraction = static_cast<uint32_t>(t % 100);
    }
    for (int32_t i = 0; i < n && a.weight - i >= 0; ++i)
        whole = whole * 100 + (static_cast<uint64_t>(a.value[1 + i]) - 1);
    // Integer digits not stored (trailing zero digits) still count.
    for (int32_t place = a.weight - n; place >= 0; --place)
        whole *= 100;
    return whole * per_unit + carry + (first_fraction >= 50 ? 1 : 0);
}

} // namespace

extern "C" {

WV_EXPORT int32_t xdec_to_ivdt(const xdec *x, const char *unit, int32_t len, interval_dt *out)
{
    const Unit u = dt_unit(unit, len);
    if (u == kNone)
        return EC_INVALID_PARAM;
    const int32_t word = INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 9, 6);
    *out = {0, 0, 0, 0, 0, word};
    if (is_zero(x))
        return 0;
    int64_t f[5] = {0, 0, 0, 0, 0};
    if (x->rscale == 0) {
        int64_t n;
        const int32_t rc = int_value(x, &n);
        if (rc != 0)
            return rc;
        const int64_t mult[4] = {86400, 3600, 60, 1};
        const int64_t t = n * mult[u];
        f[0] = t / 86400;
        f[1] = t % 86400 / 3600;
        f[2] = t % 3600 / 60;
        f[3] = t % 60;
    } else {
        // The double decides the range and its errors; the fields come from
        // the decimal digits themselves, since a double's view of a tie (a
        // half microsecond) lands on either side of it.
        double v;
        const int32_t rc = double_value(x, &v);
        if (rc != 0)
            return rc;
        const int64_t sg = v < 0 ? -1 : 1;
        const uint64_t per_unit[4] = {86400000000, 3600000000, 60000000, 1000000};
        const unsigned __int128 total = rounded_micros(x, per_unit[u]);
        const uint64_t us = static_cast<uint64_t>(total % 1000000);
        const unsigned __int128 secs = total / 1000000;
        f[0] = sg * static_cast<int64_t>(secs / 86400);
        f[1] = sg * static_cast<int64_t>(secs % 86400 / 3600);
        f[2] = sg * static_cast<int64_t>(secs % 3600 / 60);
        f[3] = sg * static_cast<int64_t>(secs % 60);
        f[4] = sg * static_cast<int64_t>(us);
    }
    // |x| below 2^31 of any unit keeps the days inside int32.
    ivl::dt_store(out, f);
    const int32_t rc = interval_dt_validate(out, word);
    return rc < 0 ? rc : 0;
}

WV_EXPORT int32_t xdec_to_ivym(const xdec *x, const char *unit, int32_t len, interval_ym *out)
{
    const Unit u = ym_unit(unit, len);
    if (u == kNone)
        return EC_INVALID_PARAM;
    const int32_t word = INTERVAL_NTYPE(INTERVAL_YEAR_TO_MONTH, 9, 6);
    *out = {0, 0, word};
    if (is_zero(x))
        return 0;
    int64_t y = 0, m = 0;
    if (x->rscale == 0) {
        int64_t n;
        const int32_t rc = int_value(x, &n);
        if (rc != 0)
            return rc;
        if (u == kYear) {
            y = n;
        } else {
            y = n / 12;
            m = n % 12;
        }
    } else {
        double v;
        const int32_t rc = double_value(x, &v);
        if (rc != 0)
            return rc;
        const int64_t sg = v < 0 ? -1 : 1;
        if (v < 0)
            v = -v;
        if (u == kYear) {
            y = static_cast<int64_t>(v);
            m = static_cast<int64_t>((v - trunc(v)) * 12 + 0.5);
        } else {
            const int64_t t = static_cast<int64_t>(v + 0.5);
            y = t / 12;
            m = t % 12;
        }
        y += m / 12;
        m %= 12;
        y *= sg;
        m *= sg;
    }
    out->years = static_cast<int32_t>(y);
    out->months = static_cast<int32_t>(m);
    const int32_t rc = interval_ym_validate(out, word);
    return rc < 0 ? rc : 0;
}

} // extern "C"
