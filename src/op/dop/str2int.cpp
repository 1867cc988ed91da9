// Number texts to integers: one scan on the fast path, the decimal type for
// exponent forms.
#include "wv/str2int.h"

#include <charconv>
#include <string.h>
#include <system_error>

#include "npar/dl_para.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace
{

// Return codes of this file's own checks. kPosOverflow and kNegOverflow come only from
// str2int64_directly_low, which tells the sign of an overflow apart; the other forms give
// kOverflow for both.
constexpr int32_t kInvalid = -6128;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kPosOverflow = -6164;
constexpr int32_t kNegOverflow = -6165;
// Largest magnitude for each sign: the int64 maximum for a positive text, and one more for a
// negative text, since -9223372036854775808 fits in int64.
constexpr uint64_t kPosBound = 9223372036854775807ull;
constexpr uint64_t kNegBound = 9223372036854775808ull;

inline unsigned digit(char c)
{
    // Unsigned subtraction wraps any byte below '0' to a huge value, so one d > 9 test rejects
    // every non-digit, such as '/' or ' '.
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

inline bool is_e(char c)
{
    return c == 'E' || c == 'e';
}

inline int64_t signed_of(uint64_t m, bool neg)
{
    // Negating in unsigned arithmetic lets m = 9223372036854775808 with neg become the int64
    // minimum without signed overflow.
    return neg ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
}

// The integer digits into m under bound; false on overflow. Eighteen digits
// never reach the bound and are summed without a check.
inline bool integer_digits(const char *&p, const char *e, uint64_t bound, uint64_t &m)
{
    uint64_t v = 0;
    // p is advanced through the reference and left on the first non-digit, which the callers
    // inspect next.
    const char *stop = e - p > 18 ? p + 18 : e;
    while (p < stop) {
        unsigned d = digit(*p);
        if (d > 9) {
            m = v;
            return true;
        }
        v = v * 10 + d;
        ++p;
    }
    // Worked check for a positive text: with v = 922337203685477580, digit 7 gives (bound - 7) /
    // 10 equal to v and is taken, while digit 8 gives one less and fails.
    while (p < e) {
        unsigned d = digit(*p);
        if (d > 9)
            break;
        // v * 10 + d > bound, without overflowing.
        if (v > (bound - d) / 10)
            return false;
        v = v * 10 + d;
        ++p;
    }
    m = v;
    return true;
}

// The rest of the fraction after its first digit: digits only; returns 0,
// the exponent answer or -6128, and whether a non-zero digit was seen.
inline int32_t fraction_rest(const char *p, const char *e, char dec, bool *nonzero)
{
    // Every fraction digit is scanned even though the value ignores it, so a stray character
    // anywhere still makes the text invalid. An exponent letter hands over to the decimal path
    // without reading its exponent.
    for (; p < e; ++p) {
        unsigned d = digit(*p);
        if (d <= 9) {
            if (d != 0)
                *nonzero = true;
            continue;
        }
        if (*p == dec)
            return kInvalid;
        return is_e(*p) ? STR2INT_EXPONENT : kInvalid;
    }
    return 0;
}

inline bool mysql_lenient()
{
    return wv::dl::ini_is_mysql_illegal_varchar_cast_digit();
}

// The bodies of the exported forms: the forms call these, never each other,
// so that a call inside the library is not one through the symbol table.
inline int32_t low_impl(const char *text, uint32_t len, char dec, int64_t *out)
{
    *out = 0;
    // An empty text is invalid, but a text of only blanks is zero. Only spaces count as blanks,
    // and blanks after the number make the text invalid.
    if (len == 0)
        return kInvalid;
    const char *p = text;
    const char *e = text + len;
    while (p < e && *p == ' ')
        ++p;
    if (p == e)
        return 0;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        if (++p == e)
            return kInvalid;
    }
    // Leading zeros are dropped, so a text of zeros, with or without a sign, returns 0 at once.
    while (p < e && *p == '0')
        ++p;
    if (p == e)
        return 0;
    const uint64_t bound = neg ? kNegBound : kPosBound;
    uint64_t m = 0;
    if (!integer_digits(p, e, bound, m))
        return kOverflow;
    // Only the first fraction digit affects the value, and it rounds the magnitude half away from
    // zero: "2.5" gives 3 and "-2.5" gives -3. A text ending in the decimal sign, such as "12.",
    // gives 12.
    if (p < e) {
        if (*p != dec)
            return is_e(*p) ? STR2INT_EXPONENT : kInvalid;
        if (++p < e) {
            unsigned d = digit(*p);
            if (d > 9)
                return *p == dec ? kInvalid : (is_e(*p) ? STR2INT_EXPONENT : kInvalid);
            if (d >= 5) {
                // Rounding up past the bound overflows, as with 9223372036854775807.5.
                if (m == bound)
                    return kOverflow;
                ++m;
            }
            bool nz = false;
            int32_t rc = fraction_rest(p + 1, e, dec, &nz);
            if (rc != 0)
                return rc;
        }
    }
    *out = signed_of(m, neg);
    return 0;
}

int64_t to_lint64_impl(const char *text, uint32_t len, char dec, int32_t *code);

inline int32_t with_nls_impl(const char *text, uint32_t len, char dec, int64_t *out)
{
    // Only the exponent answer goes on to the decimal parse; a value or an error from the fast
    // scan is final.
    int32_t rc = low_impl(text, len, dec, out);
    if (rc != STR2INT_EXPONENT)
        return rc;
    int32_t code = 0;
    *out = to_lint64_impl(text, len, dec, &code);
    // Positive codes from the decimal path count as success, and the value is kept.
    return code <= 0 ? code : 0;
}

int64_t to_lint64_impl(const char *text, uint32_t len, char dec, int32_t *code)
{
    xdec d;
    // Full decimal parse. Any negative code gives 0, and the code is also cleared when the
    // MySQL-lenient cast setting holds.
    int32_t rc = xdec_from_char_with_nls(&d, text, len, dec);
    *code = rc;
    if (rc < 0) {
        if (mysql_lenient())
            *code = 0;
        return 0;
    }
    if (rc == STR2INT_EMPTY) {
        // An empty text gives 0, and its code is cleared only in compatible modes 3 and 4.
        int32_t mode = wv::dl::para_get(nullptr, wv::dl::PARA_COMPATIBLE_MODE);
        if (mode == 3 || mode == 4)
            *code = 0;
        return 0;
    }
    int64_t v = 0;
    int32_t r2 = xdec_get_int64(&d, &v);
    if (r2 != 0) {
        *code = mysql_lenient() ? 0 : r2;
        return 0;
    }
    // On success, *code keeps the parse's non-negative answer.
    return v;
}

} // namespace

extern "C" {

WV_EXPORT int32_t str2int64_low(const char *text, uint32_t len, char dec, int64_t *out)
{
    return low_impl(text, len, dec, out);
}

WV_EXPORT int64_t nstr_to_lint64_with_nls(const char *text, uint32_t len, char dec, int32_t *code)
{
    return to_lint64_impl(text, len, dec, code);
}

WV_EXPORT int64_t nstr_to_lint64(const char *text, uint32_t len, int32_t *code)
{
    return to_lint64_impl(text, len, '.', code);
}

// Like nstr_to_lint64_with_nls, but it ignores the lenient setting. It also reports
// STR2INT_INEXACT when the parse answered 0 and the decimal's rscale is non-zero.
WV_EXPORT int64_t nstr_to_lint64_for_cmp(const char *text, uint32_t len, char dec, int32_t *code)
{
    xdec d;
    int32_t rc = xdec_from_char_with_nls(&d, text, len, dec);
    *code = rc;
    if (rc < 0)
        return 0;
    if (rc == STR2INT_EMPTY) {
        int32_t mode = wv::dl::para_get(nullptr, wv::dl::PARA_COMPATIBLE_MODE);
        if (mode == 3 || mode == 4)
            *code = 0;
        return 0;
    }
    int64_t v = 0;
    int32_t r2 = xdec_get_int64(&d, &v);
    if (r2 != 0) {
        *code = r2;
        return 0;
    }
    if (rc == 0 && d.rscale != 0)
        *code = STR2INT_INEXACT;
    return v;
}

WV_EXPORT int32_t str2int64_with_nls(const char *text, uint32_t len, char dec, int64_t *out)
{
    return with_nls_impl(text, len, dec, out);
}

WV_EXPORT int32_t str2int64(const char *text, uint32_t len, int64_t *out)
{
    return with_nls_impl(text, len, '.', out);
}

WV_EXPORT int32_t str2int64_with_blank(const char *text, uint32_t len, char dec, int64_t *out)
{
    // Unlike the other forms, tabs count as blanks here and are trimmed at both ends. An all-blank
    // text gives STR2INT_EMPTY rather than 0.
    const char *p = text;
    const char *e = text + len;
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    if (p == e) {
        *out = 0;
        return STR2INT_EMPTY;
    }
    return with_nls_impl(p, static_cast<uint32_t>(e - p), dec, out);
}

// Truncating variant: empty, all-blank, sign-only or all-zero texts give 0, and the fraction is
// dropped rather than rounded. *sign keeps the written sign even for zero, so "-0" gives '-'.
WV_EXPORT int32_t str2int64_directly_low(const char *text, uint32_t len, char dec, int64_t *out,
                                         char *sign)
{
    *out = 0;
    *sign = '+';
    const char *p = text;
    const char *e = text + len;
    while (p < e && *p == ' ')
        ++p;
    if (p == e)
        return 0;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        if (neg)
            *sign = '-';
        if (++p == e)
            return 0;
    }
    while (p < e && *p == '0')
        ++p;
    if (p == e)
        return 0;
    uint64_t m = 0;
    if (!integer_digits(p, e, neg ? kNegBound : kPosBound, m))
        return neg ? kNegOverflow : kPosOverflow;
    bool cut = false;
    if (p < e) {
        if (*p != dec)
            return is_e(*p) ? STR2INT_EXPONENT : kInvalid;
        // The scan starts at the first fraction digit, so any non-zero fraction digit reports
        // STR2INT_SCALE_CUT: "7.30" gives 7 with SCALE_CUT, and "7.00" gives 7 with 0.
        int32_t rc = fraction_rest(p + 1, e, dec, &cut);
        if (rc != 0)
            return rc;
    }
    *out = signed_of(m, neg);
    return cut ? STR2INT_SCALE_CUT : 0;
}

WV_EXPORT int32_t nstr_to_lint64_with_e(const char *text, uint32_t len, char dec, int64_t *out,
                                        char *sign)
{
    *out = 0;
    *sign = '+';
    xdec d;
    int32_t rc = xdec_from_char_with_nls(&d, text, len, dec);
    // An empty text is zero, with sign '+'.
    if (rc == STR2INT_EMPTY)
        return 0;
    if (rc < 0)
        return rc;
    // The signed integer part, like the fast path's value.
    return xdec_get_int64_directly(&d, out, sign);
}

WV_EXPORT int32_t str2int64_directly(const char *text, uint32_t len, char dec, int64_t *out,
                                     char *sign)
{
    int32_t rc = str2int64_directly_low(text, len, dec, out, sign);
    // Only the exponent answer re-parses the whole text through the decimal type. With the lenient
    // setting, every error becomes 0 with *out zeroed and *sign left as already set.
    if (rc == STR2INT_EXPONENT)
        rc = nstr_to_lint64_with_e(text, len, dec, out, sign);
    if (rc < 0 && mysql_lenient()) {
        *out = 0;
        return 0;
    }
    return rc;
}

WV_EXPORT int32_t nstr_to_digit(const char *text, uint32_t len, double *out)
{
    *out = 0.0;
    const char *p = text;
    const char *e = text + len;
    // Blanks are spaces only, and a NUL byte ends the text just as the end pointer does.
    while (p < e && *p == ' ')
        ++p;
    if (p == e || *p == '\0')
        return STR2INT_EMPTY;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        // A sign with no digits after it yields 0.0 and success.
        neg = *p == '-';
        ++p;
    }
    // Significant digits: enough for a correctly rounded double, the rest
    // kept as one sticky digit.
    constexpr uint32_t kKeep = 800;
    // Room for the kept digits, one sticky digit, the 'e' and the exponent text that to_chars
    // writes.
    char digits[kKeep + 1 + 32];
    uint32_t nd = 0;
    bool sticky = false;
    int64_t exp10 = 0; // of the last digit kept
    bool point = false, in_exp = false, exp_neg = false, exp_sign = false;
    uint32_t exp_digits = 0;
    int32_t exp = 0;
    for (; p < e && *p != '\0'; ++p) {
        char c = *p;
        unsigned d = digit(c);
        if (d <= 9) {
            if (in_exp) {
                exp = exp * 10 + static_cast<int32_t>(d);
                // Exponents above 1000 are invalid, which also keeps exp from overflowing.
                if (exp > 1000)
                    return kInvalid;
                ++exp_digits;
                continue;
            }
            // Each fraction digit lowers the scale, skipped leading zeros included: "0.05" stores
            // "5" with exp10 = -2.
            if (point)
                --exp10;
            if (nd == 0 && d == 0)
                continue;
            if (nd < kKeep) {
                digits[nd++] = c;
            } else {
                ++exp10;
                sticky = sticky || d != 0;
            }
        } else if (c == '.') {
            if (point || in_exp)
                return kInvalid;
            point = true;
        } else if (is_e(c)) {
            if (in_exp)
                return kInvalid;
            // So "1e" reads as 1, while "1e+" reads an empty exponent of 0.
            if (p + 1 == e || p[1] == '\0')
                break; // a final exponent letter is ignored
            in_exp = true;
        } else if (c == '+' || c == '-') {
            if (!in_exp || exp_sign || exp_digits > 0)
                return kInvalid;
            exp_sign = true;
            exp_neg = c == '-';
        } else if (c == ' ') {
            // Spaces are allowed only as a tail that runs to the end or to a NUL.
            const char *q = p;
            while (q < e && *q == ' ')
                ++q;
            if (q < e && *q != '\0')
                return kInvalid;
            break;
        } else {
            return kInvalid;
        }
    }
    double v = 0.0;
    if (nd > 0) {
        // The sticky '1' goes one place below the last kept digit, so rounding to double sees that
        // the dropped digits were non-zero.
        if (sticky)
            digits[nd++] = '1', --exp10;
        int64_t e10 = exp10 + (exp_neg ? -exp : exp);
        char *end = digits + nd;
        *end++ = 'e';
        auto [ptr, ec] = std::to_chars(end, digits + sizeof digits, e10);
        (void)ec;
        auto r = std::from_chars(digits, ptr, v);
        // On out-of-range, v is not taken from the parse. "1e400" has e10 + nd = 401 and gives
        // kOverflow, with no sign, while "1e-400" has -399 and becomes 0.0.
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the double range in one direction or the other: the
            // magnitude's decimal exponent tells which.
            if (e10 + static_cast<int64_t>(nd) > 0)
                return kOverflow;
            v = 0.0;
        } else if (r.ec != std::errc()) {
            return kInvalid;
        }
    }
    *out = neg ? -v : v;
    return 0;
}

} // extern "C"
