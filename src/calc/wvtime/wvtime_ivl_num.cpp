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
        double v;
        const int32_t rc = double_value(x, &v);
        if (rc != 0)
            return rc;
        const int64_t sg = v < 0 ? -1 : 1;
        if (v < 0)
            v = -v;
        double rest = 0;
        int64_t d = 0, h = 0, m = 0, s = 0;
        switch (u) {
        case kDay: {
            d = static_cast<int64_t>(v);
            double t = (v - trunc(v)) * 24;
            h = static_cast<int64_t>(t);
            t = (t - trunc(t)) * 60;
            m = static_cast<int64_t>(t);
            t = (t - trunc(t)) * 60;
            s = static_cast<int64_t>(t);
            rest = t - trunc(t);
            break;
        }
        case kHour: {
            const int64_t hh = static_cast<int64_t>(v);
            d = hh / 24;
            h = hh % 24;
            double t = (v - trunc(v)) * 60;
            m = static_cast<int64_t>(t);
            t = (t - trunc(t)) * 60;
            s = static_cast<int64_t>(t);
            rest = t - trunc(t);
            break;
        }
        case kMinute: {
            const int64_t mm = static_cast<int64_t>(v);
            m = mm % 60;
            d = mm / 60 / 24;
            h = mm / 60 % 24;
            const double t = (v - trunc(v)) * 60;
            s = static_cast<int64_t>(t);
            rest = t - trunc(t);
            break;
        }
        default: {
            const int64_t tt = static_cast<int64_t>(v);
            s = tt % 60;
            m = tt / 60 % 60;
            d = tt / 3600 / 24;
            h = tt / 3600 % 24;
            rest = v - trunc(v);
            break;
        }
        }
        int64_t us = static_cast<int64_t>(rest * 1000000 + 0.5);
        // Carry the rounded last field upward.
        s += us / 1000000;
        us %= 1000000;
        m += s / 60;
        s %= 60;
        h += m / 60;
        m %= 60;
        d += h / 24;
        h %= 24;
        f[0] = sg * d;
        f[1] = sg * h;
        f[2] = sg * m;
        f[3] = sg * s;
        f[4] = sg * us;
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
