// Decimals as canonical text, as 64- and 32-bit integers and in the
// two-word sequence form.
#include <limits>

#include "wv/xdec_cast.h"
#include "xdec_internal.h"

using namespace wv::xd;

namespace
{

// Return codes of this file. kScaleTruncated is positive, so a caller that fails only on code < 0
// treats a dropped fraction as success.
constexpr int32_t kCastFail = -6111;
constexpr int32_t kScaleTruncated = 114;
constexpr int32_t kPosOverflow = -6164;
constexpr int32_t kNegOverflow = -6165;
// A negative result may reach kInt64Max + 1, the magnitude of the int64 minimum, so the range
// checks below add 1 when neg is set.
constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// "00" to "99": a base-100 digit is two characters at once.
struct Pairs {
    // Pair i sits at c[2 * i] and c[2 * i + 1]; for example, 7 is "07" and 42 is "42".
    char c[200];
    constexpr Pairs() : c()
    {
        for (int i = 0; i < 100; i++) {
            c[2 * i] = static_cast<char>('0' + i / 10);
            c[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr Pairs kPairs;

// d must be 0 to 99, or the copy reads past kPairs. Writes two characters and no terminator, and
// returns the position after them.
inline char *put_pair(char *p, uint8_t d)
{
    memcpy(p, kPairs.c + 2 * d, 2);
    return p + 2;
}

// Characters of the sign and integer part ("0" below 1), and of the
// fraction after the decimal character.
void text_shape(const Mag &m, bool neg, int32_t *int_chars, int32_t *frac_chars)
{
    *int_chars = (neg ? 1 : 0) + (m.weight >= 0 ? 2 * m.weight + 1 + (m.d[0] >= 10 ? 1 : 0) : 1);
    // last_place is the base-100 place of the last stored digit. For example, digits {12, 34, 50}
    // at weight 0 give 2 integer characters and last_place -2. The fraction is then 4 characters,
    // less 1 because 50 ends in a zero: "12.345".
    const int32_t last_place = m.weight - (m.n - 1);
    *frac_chars = last_place >= 0 ? 0 : 2 * -last_place - (m.d[m.n - 1] % 10 == 0 ? 1 : 0);
}

// Writes the text of a trimmed magnitude; returns its length.
size_t write_text(const Mag &m, bool neg, char dec_char, char *out)
{
    // m must be trimmed with n >= 1, and out must hold what text_shape counts. The caller writes
    // the terminator.
    char *p = out;
    if (neg)
        *p++ = '-';
    const int32_t w = m.weight;
    const int32_t last = m.n - 1;
    if (w >= 0) {
        const uint8_t f = m.d[0];
        if (f >= 10)
            p = put_pair(p, f);
        else
            *p++ = static_cast<char>('0' + f);
        // top is the last integer place actually stored. For example, {12, 34} at weight 3 gives
        // "1234" and then 4 zeros for places 1 and 0: 12340000.
        const int32_t top = w < last ? w : last;
        for (int32_t i = 1; i <= top; i++)
            p = put_pair(p, m.d[i]);
        if (w > top) {
            // Places between the last stored digit and the point.
            const size_t zeros = 2 * static_cast<size_t>(w - top);
            memset(p, '0', zeros);
            p += zeros;
        }
    } else {
        *p++ = '0';
    }
    // There is a fraction only when a digit is stored past place 0. For example, {5} at weight -2
    // gives "0." then "00" for place -1, then "05": 0.0005.
    if (last > w) {
        *p++ = dec_char;
        if (w < -1) {
            const size_t zeros = 2 * static_cast<size_t>(-w - 1);
            memset(p, '0', zeros);
            p += zeros;
        }
        // The fraction starts at the digit after place 0, or at d[0] when every digit is
        // fractional.
        for (int32_t i = w >= 0 ? w + 1 : 0; i < last; i++)
            p = put_pair(p, m.d[i]);
        const uint8_t d = m.d[last];
        // The last digit drops its trailing zero, so 50 is written as "5".
        if (d % 10 == 0)
            *p++ = static_cast<char>('0' + d / 10);
        else
            p = put_pair(p, d);
    }
    return static_cast<size_t>(p - out);
}

template <bool Neg> inline uint8_t digit_of(uint8_t b)
{
    // Positive forms store digit + 1 and negative forms store 101 - digit. Any byte outside its
    // sign's range wraps or lands above 99, which the callers test for.
    return static_cast<uint8_t>(Neg ? 101 - b : b - 1);
}

// The text straight from a well-formed stored form whose whole text fits
// the limit: no magnitude is built. Returns the length, or -1 when the form
// needs the general path (rounding to the limit, a damaged or untrimmed
// form); nothing is promised about buf then.
template <bool Neg>
int64_t fast_text(const uint8_t *v, size_t len, uint32_t limit, char dec_char, char *buf,
                  uint32_t *frac_len)
{
    // The exponent byte is mirrored for negatives, as in load.
    const int32_t w = Neg ? XDEC_SIGN_NEG - v[0] : v[0] - XDEC_SIGN_POS;
    size_t end = len;
    // A negative form may end in a terminator byte, which is not a digit.
    if (Neg && v[len - 1] == kTerminator)
        end--;
    if (end < 2 || w < kMinWeight || w > kMaxWeight)
        return -1;
    const uint8_t *d = v + 1;
    const int32_t last = static_cast<int32_t>(end) - 2;
    const uint8_t first = digit_of<Neg>(d[0]), low = digit_of<Neg>(d[last]);
    // A zero first or last digit means the form is untrimmed, and the general path trims it.
    if (first == 0 || first > 99 || low == 0 || low > 99)
        return -1;
    const int32_t ic = (Neg ? 1 : 0) + (w >= 0 ? 2 * w + 1 + (first >= 10 ? 1 : 0) : 1);
    const int32_t last_place = w - last;
    const int32_t fc = last_place >= 0 ? 0 : 2 * -last_place - (low % 10 == 0 ? 1 : 0);
    // limit counts characters without the NUL, so buf needs limit + 1 bytes.
    if (static_cast<uint32_t>(ic + (fc != 0 ? fc + 1 : 0)) > limit)
        return -1;
    char *p = buf;
    if (Neg)
        *p++ = '-';
    // Middle digits are checked as they are written. A bad one is written as 00, so put_pair stays
    // inside kPairs, and the whole text is refused at the end.
    uint8_t bad = 0;
    if (w >= 0) {
        if (first >= 10)
            p = put_pair(p, first);
        else
            *p++ = static_cast<char>('0' + first);
        const int32_t top = w < last ? w : last;
        for (int32_t i = 1; i <= top; i++) {
            const uint8_t x = digit_of<Neg>(d[i]);
            bad |= x > 99 ? 1 : 0;
            p = put_pair(p, x > 99 ? 0 : x);
        }
        if (w > top) {
            const size_t zeros = 2 * static_cast<size_t>(w - top);
            memset(p, '0', zeros);
            p += zeros;
        }
    } else {
        *p++ = '0';
    }
    if (last > w) {
        *p++ = dec_char;
        if (w < -1) {
            const size_t zeros = 2 * static_cast<size_t>(-w - 1);
            memset(p, '0', zeros);
            p += zeros;
        }
        for (int32_t i = w >= 0 ? w + 1 : 0; i < last; i++) {
            const uint8_t x = digit_of<Neg>(d[i]);
            bad |= x > 99 ? 1 : 0;
            p = put_pair(p, x > 99 ? 0 : x);
        }
        if (low % 10 == 0)
            *p++ = static_cast<char>('0' + low / 10);
        else
            p = put_pair(p, low);
    }
    // The caller then reads the value again through load, which refuses the same bytes.
    if (bad != 0)
        return -1;
    *p = '\0';
    *frac_len = static_cast<uint32_t>(fc);
    return p - buf;
}

// The integer part of a magnitude of at most 19 integer digits, and what
// follows the point: whether its first digit byte is 50 or more (a half),
// whether any of it is non-zero. false for 20 or more integer digits.
bool integer_part(const Mag &m, uint64_t *ip, bool *half, bool *fraction)
{
    const int32_t w = m.weight;
    // With a negative weight the value is below 1. It reaches a half only if its first digit sits
    // at place -1 and is 50 or more, i.e. 0.5 or more.
    if (w < 0) {
        *ip = 0;
        *half = w == -1 && m.d[0] >= 50;
        *fraction = true;
        return true;
    }
    // At most 19 integer digits means the value is below 10^19, which fits in uint64, so acc * 100
    // below never wraps.
    if (2 * w + 1 + (m.d[0] >= 10 ? 1 : 0) >= 20)
        return false;
    uint64_t acc = 0;
    // Integer places past the stored digits count as zeros; for example, {12} at weight 1 gives
    // 1200.
    for (int32_t i = 0; i <= w; i++)
        acc = acc * 100 + (i < m.n ? m.d[i] : 0);
    *ip = acc;
    *half = w + 1 < m.n && m.d[w + 1] >= 50;
    *fraction = w + 1 < m.n; // trimmed: any digit stored past the point is non-zero
    return true;
}

int32_t rounded_int64(const Mag &m, bool neg, int64_t *out)
{
    uint64_t ip = 0;
    bool half = false, fraction = false;
    if (!integer_part(m, &ip, &half, &fraction))
        return kOverflow;
    // Rounding is applied to the magnitude, so halves round away from zero: -2.5 gives -3.
    const uint64_t mag = ip + (half ? 1 : 0); // ip < 10^19: no wrap
    if (mag > kInt64Max + (neg ? 1 : 0))
        return kOverflow;
    *out = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return 0;
}

int32_t truncated_int64(const Mag &m, bool neg, int64_t *out)
{
    uint64_t ip = 0;
    bool half = false, fraction = false;
    if (!integer_part(m, &ip, &half, &fraction) || ip > kInt64Max + (neg ? 1 : 0))
        return neg ? kNegOverflow : kPosOverflow;
    *out = neg ? static_cast<int64_t>(0 - ip) : static_cast<int64_t>(ip);
    // Truncation toward zero. A dropped non-zero fraction is reported but still stores the result.
    return fraction ? kScaleTruncated : 0;
}

const xdec &ten_to_18()
{
    // Built once on first use as a function-local static.
    static const xdec v = [] {
        xdec t;
        (void)xdec_from_int64(&t, 1000000000000000000LL, 255);
        return t;
    }();
    return v;
}

} // namespace

extern "C" {

// Tries fast_text on the stored bytes first, then the general path through load. buf needs limit +
// 1 bytes, and frac_len counts the characters after dec_char.
WV_EXPORT int32_t xdec_to_char2_low(const xdec *x, char *buf, uint32_t limit, char dec_char,
                                    uint32_t *len_out, uint32_t *frac_len_out)
{
    if (frac_len_out != nullptr)
        *frac_len_out = 0;
    const size_t flen = x->len;
    if (flen >= 2 && flen <= XDEC_REC_MAX_LEN && x->value[0] != XDEC_SIGN_ZERO) {
        uint32_t fc = 0;
        // A leading byte below XDEC_SIGN_ZERO marks a negative.
        const int64_t n = x->value[0] < XDEC_SIGN_ZERO
                              ? fast_text<true>(x->value, flen, limit, dec_char, buf, &fc)
                              : fast_text<false>(x->value, flen, limit, dec_char, buf, &fc);
        if (n >= 0) {
            if (len_out != nullptr)
                *len_out = static_cast<uint32_t>(n);
            if (frac_len_out != nullptr)
                *frac_len_out = fc;
            return 0;
        }
    }
    Mag m;
    bool neg = false;
    bool nonzero = load(x, &m, &neg);
    // A zero, or a form that load refuses, is written as "0": one character and no fraction.
    int32_t ic = 1, fc = 0;
    if (nonzero)
        text_shape(m, neg, &ic, &fc);
    const uint64_t total =
        static_cast<uint64_t>(ic) + (fc != 0 ? static_cast<uint64_t>(fc) + 1 : 0);
    if (total > limit) {
        // The integer part alone does not fit, so no rounding can help.
        if (limit < static_cast<uint32_t>(ic))
            return kCastFail;
        // Keeps as many fraction places as fit after the integer part and the decimal character.
        // For example, ic 3 and limit 6 give 2 places; limit equal to ic gives 0.
        const int32_t places =
            limit == static_cast<uint32_t>(ic) ? 0 : static_cast<int32_t>(limit) - ic - 1;
        xdec r;
        const int32_t code = xdec_round(x, 0, places, &r);
        if (code != 0)
            return code;
        // The rounded value is measured again, since a carry can add an integer digit. For
        // example, 99.6 with limit 2 becomes 100, which needs 3 characters and gives kOverflow.
        nonzero = load(&r, &m, &neg);
        ic = 1;
        fc = 0;
        if (nonzero)
            text_shape(m, neg, &ic, &fc);
        if (static_cast<uint64_t>(ic) + (fc != 0 ? static_cast<uint64_t>(fc) + 1 : 0) > limit)
            return kOverflow;
    }
    size_t n = 1;
    if (nonzero)
        n = write_text(m, neg, dec_char, buf);
    else
        buf[0] = '0';
    buf[n] = '\0';
    if (len_out != nullptr)
        *len_out = static_cast<uint32_t>(n);
    if (frac_len_out != nullptr)
        *frac_len_out = nonzero ? static_cast<uint32_t>(fc) : 0;
    return 0;
}

WV_EXPORT int32_t xdec_to_char2_with_nls(const xdec *x, char *buf, uint32_t limit, char dec_char,
                                         uint32_t *len_out)
{
    return xdec_to_char2_low(x, buf, limit, dec_char, len_out, nullptr);
}

WV_EXPORT int32_t xdec_to_char2(const xdec *x, char *buf, uint32_t limit, uint32_t *len_out)
{
    // Same as the _with_nls form, always with '.' as the decimal character.
    return xdec_to_char2_low(x, buf, limit, '.', len_out, nullptr);
}

WV_EXPORT int32_t xdec_get_int64(const xdec *x, int64_t *out)
{
    Mag m;
    bool neg = false;
    // Zero, and any form load refuses, gives 0 with success.
    if (!load(x, &m, &neg)) {
        *out = 0;
        return 0;
    }
    return rounded_int64(m, neg, out);
}

WV_EXPORT int32_t xdec_get_int64_ex(const xdec *abs_x, int64_t *out, uint8_t sign)
{
    Mag m;
    bool neg = false;
    if (!load(abs_x, &m, &neg)) {
        *out = 0;
        return 0;
    }
    // The magnitude comes from abs_x, and the sign comes only from the sign argument.
    return rounded_int64(m, sign == XDEC_SIGN_NEG, out);
}

WV_EXPORT int32_t xdec_get_int(const xdec *x, int32_t *out)
{
    int64_t v = 0;
    const int32_t code = xdec_get_int64(x, &v);
    if (code != 0)
        return code;
    // The int64 result is rounded first, and then range-checked for int32.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return kOverflow;
    *out = static_cast<int32_t>(v);
    return 0;
}

WV_EXPORT int32_t xdec_get_int64_directly(const xdec *x, int64_t *out, char *sign_char)
{
    *out = 0;
    *sign_char = '+';
    Mag m;
    bool neg = false;
    if (!load(x, &m, &neg))
        return 0;
    if (neg)
        *sign_char = '-';
    // Truncates, unlike xdec_get_int64, which rounds.
    return truncated_int64(m, neg, out);
}

WV_EXPORT int32_t xdec_get_int64_directly_with_19_digit(const xdec *abs_x, int64_t *out,
                                                        uint8_t sign)
{
    *out = 0;
    Mag m;
    bool neg = false;
    if (!load(abs_x, &m, &neg))
        return 0;
    return truncated_int64(m, sign == XDEC_SIGN_NEG, out);
}

WV_EXPORT int32_t xdec_in_ulint64(const xdec *x)
{
    Mag m;
    bool neg = false;
    if (!load(x, &m, &neg) || neg)
        return 0;
    // Weight below 9 means at most 18 integer digits, always in range. Larger weights are compared
    // with xdec_max_ulint64_val.
    return m.weight < 9 || xdec_cmp(x, &xdec_max_ulint64_val) <= 0 ? 1 : 0;
}

// Splits |value| into high, the quotient by 10^18 (truncated), and low, the remainder rounded to
// an integer. The sign goes in bit 63 of high.
WV_EXPORT int32_t xdec_to_extd_seq(const xdec *value, uint64_t *high, uint64_t *low)
{
    Mag m;
    bool neg = false;
    if (!load(value, &m, &neg)) {
        *high = 0;
        *low = 0;
        return 0;
    }
    xdec a, q, r;
    xdec_abs(value, &a);
    int32_t code = 0;
    if (xdec_cmp(&a, &ten_to_18()) < 0) {
        // The high part is 0; a quotient below 1E-128 would not be a number.
        set_zero(&q);
        r = a;
    } else {
        code = xdec_div(&a, &ten_to_18(), &q);
        if (code == 0)
            code = xdec_mod(&a, &ten_to_18(), &r);
        if (code != 0)
            return code;
    }
    int64_t h = 0, l = 0;
    char sc = '+';
    // A positive code from dropping q's fraction is accepted; only negative codes fail.
    code = xdec_get_int64_directly(&q, &h, &sc);
    if (code < 0)
        return code;
    code = xdec_get_int64(&r, &l);
    if (code != 0)
        return code;
    // high must stay below 2^60, leaving bits 60 to 62 clear below the sign bit.
    constexpr int64_t kHighLimit = int64_t{1} << 60;
    if (h >= kHighLimit)
        return kOverflow;
    // For example, a remainder of 999999999999999999.6 rounds to 10^18 and moves one unit into
    // high.
    if (l == 1000000000000000000LL) {
        // The fraction rounded the low part up to a whole unit of the high.
        l = 0;
        if (++h == kHighLimit)
            return kOverflow;
    }
    *high = static_cast<uint64_t>(h) | (neg ? 1ULL << 63 : 0);
    *low = static_cast<uint64_t>(l);
    return 0;
}

WV_EXPORT int32_t xdec_from_extd_seq(uint64_t high, uint64_t low, xdec *value)
{
    // The marker means low holds a plain int64.
    if (high == XDEC_EXTD_SEQ_MARKER)
        return xdec_from_int64(value, static_cast<int64_t>(low), 255);
    const bool neg = (high >> 63) != 0;
    // Magnitude bits 0 to 59 only; bits 60 to 62 are ignored.
    const uint64_t h = high & ((1ULL << 60) - 1);
    xdec l;
    (void)xdec_from_ulint64(&l, low);
    if (h == 0) {
        if (neg)
            xdec_neg(&l, &l);
        *value = l;
        return 0;
    }
    xdec hx, p, s;
    (void)xdec_from_ulint64(&hx, h);
    // value = h * 10^18 + low, negated afterwards when bit 63 was set.
    int32_t code = xdec_mul(&hx, &ten_to_18(), &p);
    if (code == 0)
        code = xdec_add(&p, &l, &s);
    if (code != 0)
        return code;
    if (neg)
        xdec_neg(&s, &s);
    *value = s;
    return 0;
}

} // extern "C"
