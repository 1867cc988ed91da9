// Floating-point text of the call interface in its three modes.
#include <math.h>
#include <string.h>

#include <charconv>
#include <cfloat>

#include "wpi/core/wpi_pub.h"
#include "wv/num_text.h"

namespace
{

// Room for any of the texts before the caller's size is applied.
constexpr size_t kWork = 64;

// Copies at most size - 1 bytes and a terminator; returns the bytes copied.
int32_t put(const char *text, size_t len, char *output, int64_t size)
{
    if (output == nullptr || size <= 0) {
        return 0;
    }
    size_t n = static_cast<uint64_t>(size - 1) < len ? static_cast<size_t>(size - 1) : len;
    memcpy(output, text, n);
    output[n] = '\0';
    return static_cast<int32_t>(n);
}

// The text of NaN and of values beyond the finite range; null for others.
const char *special(double v, double max)
{
    if (isnan(v)) {
        return "Nan";
    }
    if (v > max) {
        return "Inf";
    }
    if (v < -max) {
        return "-Inf";
    }
    return nullptr;
}

// The classic text: what gcvt writes with the given significant digits, in
// the C locale whatever the process locale is, without a trailing '.'.
size_t classic(double v, int digits, char *buf)
{
    auto r = std::to_chars(buf, buf + kWork - 1, v, std::chars_format::general, digits);
    size_t n = static_cast<size_t>(r.ptr - buf);
    if (n > 0 && buf[n - 1] == '.') {
        --n;
    }
    buf[n] = '\0';
    return n;
}

// The exponent text "%.NE" reshaped: trailing zeros of the mantissa go, a
// bare '.' keeps one '0' when an exponent follows, and an exponent of zero
// goes together with a bare '.'.
size_t exponent_form(double v, int digits, char *buf)
{
    char raw[kWork];
    auto r = std::to_chars(raw, raw + sizeof raw - 1, v, std::chars_format::scientific, digits);
    size_t n = static_cast<size_t>(r.ptr - raw);
    raw[n] = '\0';
    char *e = strchr(raw, 'e');
    size_t mlen = e != nullptr ? static_cast<size_t>(e - raw) : n;
    bool has_point = memchr(raw, '.', mlen) != nullptr;
    while (has_point && mlen > 0 && raw[mlen - 1] == '0') {
        --mlen;
    }
    bool exp_zero = true;
    if (e != nullptr) {
        for (const char *p = e + 1; *p != '\0'; ++p) {
            if (*p >= '1' && *p <= '9') {
                exp_zero = false;
            }
        }
    }
    bool keep_exp = e != nullptr && !exp_zero;
    if (mlen > 0 && raw[mlen - 1] == '.') {
        if (keep_exp) {
            raw[mlen++] = '0';
        } else {
            --mlen;
        }
    }
    size_t out = mlen;
    memcpy(buf, raw, mlen);
    if (keep_exp) {
        buf[out++] = 'E';
        size_t elen = strlen(e + 1);
        memcpy(buf + out, e + 1, elen);
        out += elen;
    }
    buf[out] = '\0';
    return out;
}

int32_t to_char(int32_t mode, char *output, int64_t size, char decimal_char, double v,
                bool is_float)
{
    char buf[kWork];
    size_t n;
    const char *sp = special(v, is_float ? double(FLT_MAX) : DBL_MAX);
    if (sp != nullptr) {
        return put(sp, strlen(sp), output, size);
    }
    if (mode == 0) {
        n = classic(v, is_float ? 8 : 15, buf);
    } else if (mode == 1) {
        n = exponent_form(v, is_float ? 7 : 15, buf);
    } else {
        // The shortest text places the decimal character itself.
        int32_t len =
            is_float ? wv_float_to_shortest_decimal_buf(decimal_char, buf, static_cast<float>(v))
                     : wv_double_to_shortest_decimal_buf(decimal_char, buf, v);
        return put(buf, static_cast<size_t>(len), output, size);
    }
    num_str_replace_decimal_char(buf, decimal_char);
    return put(buf, n, output, size);
}

} // namespace

int32_t wpi_double_to_char(int32_t mode, char *output, int64_t size, char decimal_char,
                           double value)
{
    return to_char(mode, output, size, decimal_char, value, false);
}

int32_t wpi_float_to_char(int32_t mode, char *output, int64_t size, char decimal_char, float value)
{
    return to_char(mode, output, size, decimal_char, static_cast<double>(value), true);
}
