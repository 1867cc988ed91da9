// Decimals to and from integers, scaled integers, doubles, floats and text.
#include <float.h>
#include <math.h>
#include <string.h>

#include <bit>
#include <charconv>
#include <limits>

#include "base/chars.h"
#include "base/codec.h"
#include "wv/calc_var.h"
#include "wv/num_text.h"
#include "xdec_internal.h"

namespace wv::xd
{

namespace
{

using u128 = unsigned __int128;

int32_t setting(const int32_t *field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

int32_t floor_half(int32_t p)
{
    return p >= 0 ? p / 2 : -((1 - p) / 2);
}

// Decimal digits (values) with the first at first_place, as a magnitude;
// only the digits that can reach the working length and its rounding
// digit are taken.
void mag_from_decimal(const uint8_t *dd, int32_t n, int32_t first_place, Mag *m)
{
    const int32_t limit = 2 * (Mag::kCap - 2);
    if (n > limit)
        n = limit;
    m->weight = floor_half(first_place);
    // An even place is the units of its base-100 digit: a zero tens digit
    // goes in front, and the digits pair up from there.
    const int32_t lead = (first_place & 1) == 0 ? 1 : 0;
    const int32_t total = n + lead;
    m->n = (total + 1) / 2;
    for (int32_t k = 0; k < m->n; k++) {
        const int32_t t = 2 * k - lead, u = t + 1;
        const uint8_t tens = t >= 0 ? dd[t] : 0;
        const uint8_t units = u < n ? dd[u] : 0;
        m->d[k] = static_cast<uint8_t>(tens * 10 + units);
    }
}

// The decimal digits of an unsigned integer, most significant first.
int32_t decimal_digits(u128 v, uint8_t *dd)
{
    uint8_t tmp[40];
    int32_t n = 0;
    do {
        tmp[n++] = static_cast<uint8_t>(v % 10);
        v /= 10;
    } while (v != 0);
    for (int32_t i = 0; i < n; i++)
        dd[i] = tmp[n - 1 - i];
    return n;
}

// v = m * 10^-scale (m not 0).
int32_t from_scaled(xdec *v, bool negative, u128 m, int32_t scale)
{
    uint8_t dd[40];
    const int32_t n = decimal_digits(m, dd);
    Mag mag;
    mag_from_decimal(dd, n, n - 1 - scale, &mag);
    return store(v, negative, &mag, true);
}

// The magnitude times 10^scale, rounded half up, when it stays below 2^127;
// false otherwise.
bool scaled_integer(const Mag &m, int32_t scale, u128 *out)
{
    const int32_t first_place = 2 * m.weight + 1;
    const int64_t count = static_cast<int64_t>(first_place) + scale + 1; // digits kept
    if (count > 38)
        return false;
    u128 r = 0;
    int32_t round_digit = 0;
    for (int64_t i = 0; i < count; i++) {
        const int64_t k = i; // decimal index from the first place
        int32_t digit = 0;
        if (k < 2 * m.n)
            digit = k % 2 == 0 ? m.d[k / 2] / 10 : m.d[k / 2] % 10;
        r = r * 10 + static_cast<u128>(digit);
    }
    if (count >= 0 && count < 2 * m.n)
        round_digit = count % 2 == 0 ? m.d[count / 2] / 10 : m.d[count / 2] % 10;
    if (round_digit >= 5)
        r++;
    *out = r;
    return true;
}

int32_t integer_digits(const Mag &m)
{
    return m.weight >= 0 ? 2 * m.weight + 1 + (m.d[0] >= 10 ? 1 : 0) : 0;
}

// The reader of decimal text (see xdec_from_char_with_nls).
int32_t read_text(xdec *v, const char *text, uint32_t len, char dec_char)
{
    if (len == 0) {
        set_zero(v);
        return kEmpty;
    }
    if (len > 32767)
        return kOverflow;
    wv::ByteReader in(text, len);
    std::string_view all = in.rest();
    if (in.failed()) {
        set_zero(v);
        return kEmpty;
    }
    // A plain integer (an optional sign, then digits from a non-zero one,
    // no more than the integer digits allowed), the commonest text, goes
    // straight into its magnitude in one pass: the same digits, and so the
    // same result, as the general reading below. The digit bytes are
    // gathered in words and written whole, as the store reads them.
    {
        size_t i = 0;
        bool negative = false;
        if (all.size() > 1 && (all[0] == '-' || all[0] == '+')) {
            negative = all[0] == '-';
            i = 1;
        }
        const size_t k = all.size() - i;
        if (k <= static_cast<size_t>(g_xdec_max_len) && k <= 2 * kMaxDigitBytes && all[i] >= '1' &&
            all[i] <= '9') {
            const size_t lead = k & 1; // an odd count: the first digit alone
            const size_t nb = (k + lead) / 2;
            uint64_t words[3] = {};
            uint8_t bad = 0;
            for (size_t b = 0; b < nb; b++) {
                const size_t t = i + 2 * b - lead; // the tens digit's character
                const uint8_t tens = (b == 0 && lead != 0) ? 0 : static_cast<uint8_t>(all[t] - '0');
                const uint8_t units = static_cast<uint8_t>(all[t + 1] - '0');
                bad |= static_cast<uint8_t>(tens > 9 || units > 9);
                static_assert(std::endian::native == std::endian::little,
                              "digit words are little-endian");
                words[b / 8] |= static_cast<uint64_t>(tens * 10 + units) << (8 * (b % 8));
            }
            if (bad == 0) {
                Mag m;
                memcpy(m.d, words, sizeof words);
                m.n = static_cast<int32_t>(nb);
                m.weight = static_cast<int32_t>(k - 1) / 2;
                return store(v, negative, &m, true);
            }
        }
    }
    size_t b = 0;
    size_t e = all.size();
    while (b < e && all[b] == ' ')
        b++;
    if (b == e) {
        set_zero(v);
        return kEmpty;
    }
    bool zeros_skipped = false;
    if (all[b] == '0') {
        zeros_skipped = true;
        while (b < e && all[b] == '0')
            b++;
        if (b == e) {
            set_zero(v);
            return 0;
        }
    }
    while (e > b && all[e - 1] == ' ')
        e--;
    if (b == e) {
        set_zero(v);
        return 0;
    }
    bool negative = false;
    if (all[b] == '+' || all[b] == '-') {
        if (zeros_skipped || e - b == 1)
            return kInvalidNumber;
        negative = all[b] == '-';
        b++;
        if (all[b] == '0') {
            zeros_skipped = true;
            while (b < e && all[b] == '0')
                b++;
            if (b == e) {
                set_zero(v);
                return 0;
            }
        }
    }
    std::string_view rest = all.substr(b, e - b);
    // The exponent letter: the first 'e', or the first 'E' when there is
    // no 'e' (one pass over the text for both).
    size_t letter = std::string_view::npos;
    size_t upper = std::string_view::npos;
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] == 'e') {
            letter = i;
            break;
        }
        if (rest[i] == 'E' && upper == std::string_view::npos)
            upper = i;
    }
    if (letter == std::string_view::npos)
        letter = upper;
    std::string_view mant = rest.substr(0, letter);
    std::string_view expo;
    if (letter != std::string_view::npos) {
        if (letter + 1 == rest.size())
            return kInvalidNumber; // 1e, 0e, 5.e
        if (letter == 0 && !zeros_skipped)
            return kInvalidNumber; // e5, E
        if (letter == 1 && rest[0] == dec_char)
            return kInvalidNumber; // .e5
        expo = rest.substr(letter + 1);
    }
    // The exponent: an optional sign and digits; no digit reads as 0.
    int32_t exponent = 0;
    if (!expo.empty()) {
        size_t i = 0;
        bool exp_negative = false;
        if (expo[0] == '+' || expo[0] == '-') {
            exp_negative = expo[0] == '-';
            i = 1;
        }
        for (; i < expo.size(); i++) {
            if (!wv::is_digit(expo[i]))
                return kInvalidNumber;
            if (exponent <= 32767)
                exponent = exponent * 10 + (expo[i] - '0');
        }
        if (exponent > 32767)
            return kOverflow;
        if (exp_negative)
            exponent = -exponent;
    }
    // The mantissa, in one pass: digits and at most one decimal character;
    // the significant digits (from the first non-zero one) are gathered as
    // far as they can matter, the last non-zero one is remembered.
    constexpr size_t kNone = std::string_view::npos;
    size_t point = kNone;
    size_t first_nonzero = kNone;
    size_t last_nonzero = kNone;
    size_t first_index = 0; // digits before the first non-zero one
    uint8_t dd[2 * Mag::kCap];
    int32_t n = 0;
    size_t digit_index = 0;
    for (size_t i = 0; i < mant.size(); i++) {
        const char c = mant[i];
        const uint8_t d = static_cast<uint8_t>(c - '0');
        if (d <= 9) {
            if (d != 0) {
                last_nonzero = i;
                if (first_nonzero == kNone) {
                    first_nonzero = i;
                    first_index = digit_index;
                }
            }
            if (first_nonzero != kNone && n < static_cast<int32_t>(sizeof dd))
                dd[n++] = d;
            digit_index++;
        } else if (c == dec_char && point == kNone) {
            point = i;
        } else {
            return kInvalidNumber;
        }
    }
    if (last_nonzero == kNone) {
        // 0e5, -0e5, a lone point, zeros: the exponent's characters were good.
        set_zero(v);
        return 0;
    }
    const size_t int_len = point == kNone ? mant.size() : point;
    // The integer digits that carry the value: all of them when a non-zero
    // digit follows the point, else those up to the last non-zero one, so
    // that 1E40 is one value with or without a point after it.
    const size_t limited = point != kNone && last_nonzero > point ? int_len : last_nonzero + 1;
    if (limited > static_cast<size_t>(g_xdec_max_len))
        return kOverflow;
    // The place of the first significant digit: int_len - 1 - k for the
    // k-th digit (the point not counted).
    const int32_t first_place =
        static_cast<int32_t>(int_len) - 1 - static_cast<int32_t>(first_index);
    Mag m;
    mag_from_decimal(dd, n, first_place + exponent, &m);
    return store(v, negative, &m, true);
}

} // namespace

} // namespace wv::xd

using namespace wv::xd;

extern "C" {

WV_EXPORT int32_t xdec_from_ulint64(xdec *v, uint64_t n)
{
    if (n == 0) {
        set_zero(v);
        return 0;
    }
    return from_scaled(v, false, n, 0);
}

WV_EXPORT int32_t xdec_from_int64(xdec *v, int64_t n, uint8_t limit)
{
    if (n == 0) {
        set_zero(v);
        return 0;
    }
    if (n == std::numeric_limits<int64_t>::min()) {
        if (limit != 255 && limit < 19)
            return kDataLose;
        *v = xdec_min_int64_val;
        return 0;
    }
    const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    (void)from_scaled(v, n < 0, mag, 0); // an integer below 2^63 always fits
    if (limit != 255 && v->ndigits - v->rscale > limit)
        return kDataLose;
    return 0;
}

WV_EXPORT int32_t xdec_from_dec_int64(xdec *v, int64_t n, uint16_t scale)
{
    if (n == 0) {
        set_zero(v);
        return 0;
    }
    const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    return from_scaled(v, n < 0, mag, scale);
}

WV_EXPORT int32_t xdec_from_dec_int(xdec *v, int32_t n, uint16_t scale)
{
    return xdec_from_dec_int64(v, n, scale);
}

WV_EXPORT int32_t xdec_get_dec_int64(const xdec *v, uint16_t prec, uint16_t scale, int64_t *out)
{
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg)) {
        *out = 0;
        return 0;
    }
    const uint32_t allowed = static_cast<uint32_t>(prec) - static_cast<uint32_t>(scale);
    const uint32_t integer = static_cast<uint32_t>(integer_digits(m));
    if (integer > allowed)
        return kOverflow;
    u128 r = 0;
    if (!scaled_integer(m, scale, &r))
        return kOverflow;
    if (integer == allowed) {
        u128 bound = 1;
        for (uint32_t i = 0; i < prec && bound <= (static_cast<u128>(1) << 120); i++)
            bound *= 10;
        if (r >= bound)
            return kOverflow;
    }
    const u128 max_mag = neg ? static_cast<u128>(1) << 63 : (static_cast<u128>(1) << 63) - 1;
    if (r > max_mag)
        return kOverflow;
    *out = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(r)) : static_cast<int64_t>(r);
    return 0;
}

WV_EXPORT int32_t xdec_get_dec_int(const xdec *v, uint16_t prec, uint16_t scale, int32_t *out)
{
    int64_t r = 0;
    const int32_t code = xdec_get_dec_int64(v, prec, scale, &r);
    if (code != 0)
        return code;
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        return kOverflow;
    *out = static_cast<int32_t>(r);
    return 0;
}

WV_EXPORT int32_t xdec_get_ulint64(const xdec *v, uint64_t *out)
{
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg)) {
        if (v->value[0] != XDEC_SIGN_ZERO && v->value[0] < XDEC_SIGN_ZERO)
            return kOverflow;
        *out = 0;
        return 0;
    }
    if (neg)
        return kOverflow;
    u128 r = 0;
    if (!scaled_integer(m, 0, &r) || r > std::numeric_limits<uint64_t>::max())
        return kOverflow;
    *out = static_cast<uint64_t>(r);
    return 0;
}

WV_EXPORT double xdec_get_double_org(const xdec *v, int32_t *code, int32_t check)
{
    *code = 0;
    char text[XDEC_TEXT_MAX];
    uint32_t n = 0;
    (void)xdec_to_char(v, text, sizeof text, &n);
    double r = 0;
    // The exponent text is always in the reader's grammar and range.
    (void)std::from_chars(text, text + n, r);
    if (check == 1 && (r > DBL_MAX || r < -DBL_MAX)) {
        *code = kOverflow;
        return 0.0;
    }
    return r;
}

WV_EXPORT double xdec_get_double(const xdec *v, int32_t *code, int32_t check)
{
    if (setting(&global_calc_var.xdec2double_mode) == 1)
        return xdec_get_double_org(v, code, check);
    *code = 0;
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg))
        return 0.0;
    const double *pw = power100_arr;
    double r = 0.0;
    for (int32_t i = 0; i < m.n; i++) {
        const int32_t k = 83 + m.weight - i;
        if (k >= 0 && k < 149)
            r += m.d[i] * pw[k];
    }
    if (neg)
        r = -r;
    if (check == 1 && (r > DBL_MAX || r < -DBL_MAX)) {
        *code = kOverflow;
        return 0.0;
    }
    return r;
}

WV_EXPORT int32_t xdec_from_double(xdec *v, double x)
{
    if (isnan(x) || isinf(x))
        return kInvalidNumber;
    char text[64];
    int32_t n = 0;
    const int32_t mode = setting(&global_calc_var.double_to_dec_mode);
    if (mode == 0 || mode == 1) {
        const bool sci = mode == 1 && (x >= 1e15 || x <= -1e15 || (x > -0.0001 && x < 0.0001));
        auto r = sci ? std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 15)
                     : std::to_chars(text, text + sizeof text, x, std::chars_format::general, 15);
        n = static_cast<int32_t>(r.ptr - text);
    } else {
        n = wv_double_to_shortest_decimal_buf('.', text, x);
    }
    return xdec_from_char(v, text, static_cast<uint32_t>(n));
}

WV_EXPORT int32_t xdec_from_float(xdec *v, float x)
{
    if (isnan(x) || isinf(x))
        return kInvalidNumber;
    char text[64];
    int32_t n = 0;
    const int32_t mode = setting(&global_calc_var.double_to_dec_mode);
    const double wide = x;
    if (mode == 0) {
        auto r = std::to_chars(text, text + sizeof text, wide, std::chars_format::general, 6);
        n = static_cast<int32_t>(r.ptr - text);
    } else if (mode == 1) {
        auto r = std::to_chars(text, text + sizeof text, wide, std::chars_format::scientific, 8);
        n = static_cast<int32_t>(r.ptr - text);
    } else {
        n = wv_float_to_shortest_decimal_buf('.', text, x);
    }
    return xdec_from_char(v, text, static_cast<uint32_t>(n));
}

WV_EXPORT int32_t xdec_from_char_with_nls(xdec *v, const char *text, uint32_t len, char dec_char)
{
    return read_text(v, text, len, dec_char);
}

WV_EXPORT int32_t xdec_from_char(xdec *v, const char *text, uint32_t len)
{
    return read_text(v, text, len, '.');
}

WV_EXPORT int32_t xdec_to_char(const xdec *v, char *buf, uint32_t buf_len, uint32_t *len_out)
{
    char t[XDEC_TEXT_MAX];
    size_t n = 0;
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg)) {
        t[n++] = '0';
    } else {
        if (neg)
            t[n++] = '-';
        const uint8_t f = m.d[0];
        const bool two = f >= 10;
        if (two) {
            t[n++] = static_cast<char>('0' + f / 10);
            t[n++] = '.';
            t[n++] = static_cast<char>('0' + f % 10);
        } else {
            t[n++] = static_cast<char>('0' + f);
            if (m.n > 1)
                t[n++] = '.';
        }
        for (int32_t i = 1; i < m.n; i++) {
            t[n++] = static_cast<char>('0' + m.d[i] / 10);
            if (i + 1 < m.n || m.d[i] % 10 != 0)
                t[n++] = static_cast<char>('0' + m.d[i] % 10);
        }
        if (m.weight != 0 || two) {
            t[n++] = 'E';
            auto r = std::to_chars(t + n, t + sizeof t, 2 * m.weight + (two ? 1 : 0));
            n = static_cast<size_t>(r.ptr - t);
        }
    }
    if (n + 1 > buf_len)
        return kTruncated;
    memcpy(buf, t, n);
    buf[n] = '\0';
    if (len_out != nullptr)
        *len_out = static_cast<uint32_t>(n);
    return 0;
}

WV_EXPORT int32_t xdec_to_char_len(const xdec *v)
{
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg))
        return 1;
    uint8_t nd = 0, rs = 0;
    derive(m, &nd, &rs);
    return nd + 1 + (nd == rs ? 1 : 0) + (neg ? 1 : 0);
}

} // extern "C"
