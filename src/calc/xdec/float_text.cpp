// Doubles and floats as text and back, and a double as a 64-bit integer.
//
// The digits come from the standard library's locale-free conversions: its
// shortest form is the shortest digit string inside the value's rounding
// interval (bounds kept for an even mantissa), and its reader rounds
// correctly, so neither the process locale nor long digit strings change a
// result. What this file adds is the layout of the texts and the reader's own
// grammar (blanks, a chosen decimal character, the exponent's signs).
// A reader summing digits in double arithmetic would lose the last place of
// long texts and read subnormals such as 1e-310 as 0.0: wrong values, so the
// correctly rounded reading stands instead (1e23 is 1e23, its shortest text
// 1E+23, which reads back to the same double).
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <limits>

#include "base/chars.h"
#include "wv/num_text.h"

namespace
{

constexpr int32_t kOverflow = -6102;
constexpr int32_t kInvalidNumber = -6128;
constexpr int32_t kEmpty = 109;
constexpr int32_t kNotSpecial = 100;

constexpr uint64_t kPosInfBits = 0x7FF0000000000000ull;
constexpr uint64_t kNegInfBits = 0xFFF0000000000000ull;
constexpr uint64_t kNanBits = 0x7FF8000000000000ull;

template <typename F> int32_t shortest_text(char dec_char, char *buf, F x)
{
    if (isnan(x)) {
        memcpy(buf, "Nan", 4);
        return 3;
    }
    if (isinf(x)) {
        memcpy(buf, x < 0 ? "-Inf" : "Inf", x < 0 ? 5 : 4);
        return x < 0 ? 4 : 3;
    }
    if (x == 0) {
        memcpy(buf, signbit(x) ? "-0" : "0", signbit(x) ? 3 : 2);
        return signbit(x) ? 2 : 1;
    }
    // The standard's scientific form is this layout already but for the
    // letter case and the decimal character: d.ddde+XX, the exponent in at
    // least two digits. The longest text leaves room for the NUL.
    constexpr size_t kRoom = sizeof(F) == 8 ? 24 : 15;
    auto r = std::to_chars(buf, buf + kRoom, x, std::chars_format::scientific);
    // The point follows the first digit; the exponent is e, a sign and two
    // or three digits at the end.
    char *first = buf + (buf[0] == '-' ? 1 : 0);
    if (first[1] == '.')
        first[1] = dec_char;
    char *e = r.ptr[-4] == 'e' ? r.ptr - 4 : r.ptr - 5;
    *e = 'E';
    *r.ptr = '\0';
    return static_cast<int32_t>(r.ptr - buf);
}

// Whether a text that the standard reader took whole is one the grammar
// reads alike: it starts with a digit or a point (after an optional '-'),
// so it is no special value; it is short enough that its digits stay a
// double; and an exponent of more than three digits is at most 1000.
bool standard_reading_agrees(const char *t, size_t n)
{
    if (n > 300)
        return false;
    const char c = t[t[0] == '-' ? 1 : 0];
    if (!wv::is_digit(c) && c != '.')
        return false;
    size_t i = n;
    while (i > 0 && wv::is_digit(t[i - 1]))
        i--;
    const size_t exp_digits = n - i;
    if (exp_digits <= 3 || i == 0)
        return true;
    size_t j = i;
    if (t[j - 1] == '+' || t[j - 1] == '-')
        j--;
    if (j == 0 || (t[j - 1] != 'e' && t[j - 1] != 'E'))
        return true; // all digits: no exponent
    int64_t e = 0;
    for (size_t k = i; k < n && e <= 1000; k++)
        e = e * 10 + (t[k] - '0');
    return e <= 1000;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The scan of the reader's grammar: the digits of the mantissa without the
// decimal character (leading zeros dropped), and the decimal exponent that
// applies to them read as an integer.
struct Scanned {
    bool negative = false;
    // The digits read as one integer must be a double: 309 digits at most.
    static constexpr size_t kMaxDigits = 309;
    char digits[kMaxDigits];
    size_t ndigits = 0;
    bool too_long = false;
    int64_t frac = 0;     // digits after the decimal character
    int64_t exponent = 0; // the exponent as written, sign applied
};

int32_t scan_number(const char *text, size_t len, char dec_char, Scanned *s)
{
    size_t b = 0;
    size_t e = len;
    // A zero byte ends the text.
    if (const void *nul = memchr(text, '\0', len))
        e = static_cast<size_t>(static_cast<const char *>(nul) - text);
    while (b < e && is_blank(text[b]))
        b++;
    if (b == e)
        return kEmpty;
    while (e > b && is_blank(text[e - 1]))
        e--;
    if (text[b] == '-' || text[b] == '+') {
        s->negative = text[b] == '-';
        b++;
        if (b == e)
            return kInvalidNumber;
    }
    if (e - b >= 2 && text[b] == dec_char && (text[b + 1] == 'e' || text[b + 1] == 'E'))
        return kInvalidNumber;

    bool seen_point = false;
    bool seen_exp = false;
    bool exp_negative = false;
    int64_t exponent = 0;
    for (size_t i = b; i < e; i++) {
        const char c = text[i];
        if (wv::is_digit(c) && !seen_exp) {
            if (seen_point)
                s->frac++;
            if (s->ndigits == 0 && c == '0')
                continue;
            if (s->ndigits < Scanned::kMaxDigits)
                s->digits[s->ndigits++] = c;
            else
                s->too_long = true;
        } else if (c == dec_char) {
            if (seen_point || seen_exp)
                return kInvalidNumber;
            seen_point = true;
        } else if (c == 'e' || c == 'E') {
            if (i == b || i == e - 1 || seen_exp)
                return kInvalidNumber;
            seen_exp = true;
        } else if (wv::is_digit(c)) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 1000)
                return kInvalidNumber;
        } else if (c == '+' || c == '-') {
            if (!seen_exp)
                return kInvalidNumber;
            exp_negative |= c == '-';
        } else {
            // A blank inside the number: the trailing ones are gone, so
            // something other than a blank follows it.
            return kInvalidNumber;
        }
    }
    s->exponent = exp_negative ? -exponent : exponent;
    return 0;
}

// The correctly rounded magnitude of the scanned digits times 10^exp10;
// infinity beyond the range, zero below it.
double convert_digits(const Scanned &s, int64_t exp10)
{
    char buf[Scanned::kMaxDigits + 32];
    const size_t n = s.ndigits;
    memcpy(buf, s.digits, n);
    buf[n] = 'e';
    auto w = std::to_chars(buf + n + 1, buf + sizeof buf, exp10);
    double v = 0;
    auto r = std::from_chars(buf, w.ptr, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Zero or infinity: which one the place of the first digit tells.
        return exp10 + static_cast<int64_t>(n) - 1 >= 0 ? std::numeric_limits<double>::infinity()
                                                        : 0.0;
    }
    return v;
}

} // namespace

extern "C" {

WV_EXPORT int32_t num_str_replace_decimal_char(char *text, char dec_char)
{
    if (dec_char != '.') {
        if (char *p = strchr(text, '.'))
            *p = dec_char;
    }
    return 0;
}

WV_EXPORT int32_t wv_dou2char_with_nls(int32_t kind, char dec_char, char *buf, double x)
{
    if (x == 0) {
        memcpy(buf, "0E0", 4);
        return 3;
    }
    if (isnan(x) || isinf(x)) {
        // The C library's text of the special values holds no decimal
        // point, so the locale has no say in it.
        snprintf(buf, 32, kind != 0 ? "%1.15f" : "%1.7f", x);
        num_str_replace_decimal_char(buf, dec_char);
        return 0;
    }
    char sci[48];
    auto r =
        std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, kind != 0 ? 15 : 7);
    const char *ep = static_cast<const char *>(memchr(sci, 'e', static_cast<size_t>(r.ptr - sci)));
    const char *mend = ep;
    while (mend[-1] == '0')
        mend--;
    if (mend[-1] == '.')
        mend--;
    char *p = buf;
    memcpy(p, sci, static_cast<size_t>(mend - sci));
    p += mend - sci;
    *p++ = 'E';
    const char *q = ep + 1;
    if (*q == '-')
        *p++ = *q++;
    else if (*q == '+')
        q++;
    while (q < r.ptr - 1 && *q == '0')
        q++;
    memcpy(p, q, static_cast<size_t>(r.ptr - q));
    p += r.ptr - q;
    *p = '\0';
    num_str_replace_decimal_char(buf, dec_char);
    return static_cast<int32_t>(p - buf);
}

WV_EXPORT int32_t wv_dou2char(int32_t kind, char *buf, double x)
{
    return wv_dou2char_with_nls(kind, '.', buf, x);
}

WV_EXPORT int32_t wv_double_to_shortest_decimal_buf(char dec_char, char *buf, double x)
{
    return shortest_text(dec_char, buf, x);
}

WV_EXPORT int32_t wv_float_to_shortest_decimal_buf(char dec_char, char *buf, float x)
{
    return shortest_text(dec_char, buf, x);
}

WV_EXPORT int32_t wv_double_from_char_with_nls(const char *text, uint32_t len, double *out,
                                               int32_t overflow_check, char dec_char)
{
    if (len == 0 || text == nullptr) {
        *out = 0.0;
        return kEmpty;
    }
    if (dec_char == '.') {
        // Most texts are in the form the standard reader reads the same way.
        double v = 0;
        auto r = std::from_chars(text, text + len, v);
        if (r.ec == std::errc() && r.ptr == text + len && !isinf(v) &&
            standard_reading_agrees(text, len)) {
            *out = v;
            return 0;
        }
    }
    Scanned s;
    const int32_t code = scan_number(text, len, dec_char, &s);
    if (code == kEmpty) {
        *out = 0.0;
        return kEmpty;
    }
    if (code != 0)
        return code;
    double v = 0.0;
    if (s.ndigits > 0) {
        // The digit string read as an integer must be a double of its own.
        if (s.too_long || (s.ndigits == Scanned::kMaxDigits && isinf(convert_digits(s, 0))))
            return kOverflow;
        v = convert_digits(s, s.exponent - s.frac);
    }
    if (s.negative)
        v = -v;
    *out = v;
    if (isinf(v) && overflow_check == 1)
        return kOverflow;
    return 0;
}

WV_EXPORT int32_t wv_double_from_char(const char *text, uint32_t len, double *out,
                                      int32_t overflow_check)
{
    return wv_double_from_char_with_nls(text, len, out, overflow_check, '.');
}

WV_EXPORT int32_t wv_double_special_from_str(int32_t enable, const char *text, uint32_t len,
                                             uint64_t *out)
{
    if (enable == 0 || text == nullptr)
        return kNotSpecial;
    struct Special {
        const char *text;
        uint32_t len;
        uint64_t bits;
    };
    static const Special specials[] = {
        {"inf", 3, kPosInfBits},  {"nan", 3, kNanBits},          {"infinity", 8, kPosInfBits},
        {"-inf", 4, kNegInfBits}, {"-infinity", 9, kNegInfBits},
    };
    for (const Special &sp : specials) {
        if (sp.len == len && strncasecmp(text, sp.text, len) == 0) {
            *out = sp.bits;
            return 0;
        }
    }
    return kNotSpecial;
}

WV_EXPORT int32_t wv_double_special_to_str(int32_t enable, char *text, int32_t *len, double x)
{
    if (enable == 0)
        return kNotSpecial;
    const char *t;
    if (isnan(x))
        t = "Nan";
    else if (x > DBL_MAX)
        t = "Inf";
    else if (x < -DBL_MAX)
        t = "-Inf";
    else
        return kNotSpecial;
    const size_t n = strlen(t);
    memcpy(text, t, n + 1);
    *len = static_cast<int32_t>(n);
    return 0;
}

WV_EXPORT int32_t dou2int64(int32_t mode, int64_t *out, double x)
{
    // 2^63 as a double: every double below it in magnitude truncates into
    // range, and -2^63 itself is the smallest int64.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (isnan(x) || x >= kTwo63 || x < -kTwo63) {
        *out = 0;
        return kOverflow;
    }
    const double td = trunc(x);
    int64_t t = static_cast<int64_t>(td);
    if (mode == 1) {
        if (x > 0 && x - td >= 0.5) {
            if (t == std::numeric_limits<int64_t>::max()) {
                *out = 0;
                return kOverflow;
            }
            t++;
        } else if (x <= 0 && x - td <= -0.5) {
            if (t == std::numeric_limits<int64_t>::min()) {
                *out = 0;
                return kOverflow;
            }
            t--;
        }
    }
    *out = t;
    return 0;
}

} // extern "C"
