// The digit strings of TO_CHAR: a value's digits without its point, their
// rounding or zero-filling to a format's fraction, and the mantissa and
// exponent of the scientific forms. Plain character work in the caller's
// buffers; nothing is allocated.
#include <string.h>

#include "wv/xdec_cast.h"
#include "wv/xdec_fmt.h"

namespace
{

// Returned when a digit string and its terminating zero would not fit in the caller's capacity.
constexpr int32_t kTooLong = -6108;

} // namespace

// Writes the value's digits with the sign and decimal point dropped, and sets int_len to the count
// before the point. For example, "12.5" gives "125" with int_len 2, and "-0.25" gives "25" with
// int_len 0.
WV_EXPORT int32_t xdec_to_char2_without_dot(const xdec *x, char *buf, uint32_t cap,
                                            uint32_t *int_len)
{
    char t[NFMT_OUT_MAX];
    uint32_t n = 0;
    const int32_t rc = xdec_to_char2_low(x, t, NFMT_OUT_MAX - 1, '.', &n, nullptr);
    if (rc != 0)
        return rc;
    const char *p = t;
    const char *end = t + n;
    if (p < end && *p == '-')
        p++;
    // Below 1 the integer part is empty: its "0" is no digit.
    if (end - p >= 1 && p[0] == '0' && (end - p == 1 || p[1] == '.'))
        p++;
    uint32_t k = 0, ilen = 0;
    bool in_frac = false;
    for (; p < end; p++) {
        if (*p == '.') {
            in_frac = true;
            continue;
        }
        // The + 1 keeps a byte free for the terminating zero.
        if (k + 1 >= cap)
            return kTooLong;
        buf[k++] = *p;
        if (!in_frac)
            ilen++;
    }
    // With no digits the loop never checked cap, so a zero cap still has no byte for the
    // terminator.
    if (cap == 0)
        return kTooLong;
    buf[k] = 0;
    *int_len = ilen;
    return 0;
}

// Adds one to the last digit, carrying through trailing nines. "199" becomes "200" and returns 0.
// "99" becomes "100", grows len by one and returns 1, so the buffer needs room for len + 2 bytes.
WV_EXPORT int32_t xdec_to_char_trunc_or_fill_low(char *digits, uint32_t *len)
{
    uint32_t i = *len;
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i > 0) {
        digits[i - 1]++;
        return 0;
    }
    // All digits are now '0'; shifting them right frees the first place for the carried 1.
    memmove(digits + 1, digits, *len);
    digits[0] = '1';
    digits[++*len] = 0;
    return 1;
}

// Appends n zeros, so "125" with n 2 becomes "12500"; it fails unless the zeros and the terminator
// fit in cap.
WV_EXPORT int32_t xdec_to_char_fill_tail_zero(char *digits, uint32_t cap, uint32_t n)
{
    const size_t len = strlen(digits);
    if (len + n >= cap)
        return kTooLong;
    memset(digits + len, '0', n);
    digits[len + n] = 0;
    return 0;
}

// Keeps int_len + places digits and rounds half up on the first one dropped. "12345" with int_len
// 2 and places 2 becomes "1235". "9996" with int_len 1 and places 2 becomes "1000", and int_len
// grows to 2.
WV_EXPORT int32_t xdec_to_char_trunc_with_scale(char *digits, uint32_t cap, uint32_t *int_len,
                                                uint32_t places)
{
    uint32_t len = static_cast<uint32_t>(strlen(digits));
    const uint32_t keep = *int_len + places;
    if (keep >= len)
        return 0;
    const bool up = digits[keep] >= '5';
    digits[keep] = 0;
    len = keep;
    if (!up)
        return 0;
    // A carry out of the first digit needs one more byte.
    if (len + 1 >= cap)
        return kTooLong;
    *int_len += static_cast<uint32_t>(xdec_to_char_trunc_or_fill_low(digits, &len));
    return 0;
}

WV_EXPORT int32_t xdec_to_char_trunc_or_fill(char *digits, uint32_t cap, uint32_t *int_len,
                                             uint32_t places)
{
    const auto len = static_cast<uint32_t>(strlen(digits));
    const uint32_t frac = len - *int_len;
    // Too few fraction digits are padded with zeros; an exact count appends none.
    if (frac <= places)
        return xdec_to_char_fill_tail_zero(digits, cap, places - frac);
    return xdec_to_char_trunc_with_scale(digits, cap, int_len, places);
}

// When every digit is '0', it drops the integer digits, sets int_len to 0 and returns 1. For
// example, "000" with int_len 1 becomes "00".
WV_EXPORT int32_t xdec_to_char_trunc_deal_zero(char *digits, uint32_t *int_len)
{
    for (const char *p = digits; *p != 0; p++)
        if (*p != '0')
            return 0;
    // Zero from here on: no integer digit, the fraction's zeros stay.
    memmove(digits, digits + *int_len, strlen(digits + *int_len) + 1);
    *int_len = 0;
    return 1;
}

WV_EXPORT int32_t xdec_to_char_has_valid_digit(const char *text)
{
    for (; *text != 0; text++)
        if (*text >= '0' && *text <= '9')
            return 1;
    return 0;
}

WV_EXPORT int32_t xdec_to_char_has_digit_not_zero(const char *text)
{
    for (; *text != 0; text++)
        if (*text >= '1' && *text <= '9')
            return 1;
    return 0;
}

// Cuts or pads the mantissa to places + 1 digits, rounding half up, and returns 1 when the
// rounding carried past the first digit. For example, "9996" with places 2 gives "100" and returns
// 1.
WV_EXPORT int32_t xdec_update_value_str(char *m, uint32_t *len, uint32_t places)
{
    int32_t carried = 0;
    if (*len > places + 1) {
        const bool up = m[places + 1] >= '5';
        *len = places + 1;
        m[*len] = 0;
        if (up && xdec_to_char_trunc_or_fill_low(m, len) != 0) {
            // 9.99 became 10.00: the mantissa 1, one more in the exponent.
            *len = places + 1;
            m[*len] = 0;
            carried = 1;
        }
    }
    while (*len < places + 1)
        m[(*len)++] = '0';
    m[*len] = 0;
    return carried;
}

WV_EXPORT int32_t xdec_get_eeee_integer_decimal(const xdec *x, int32_t round, uint32_t places,
                                                char *m, uint32_t cap, uint32_t *len, int32_t *exp)
{
    char d[NFMT_OUT_MAX];
    uint32_t ilen = 0;
    const int32_t rc = xdec_to_char2_without_dot(x, d, sizeof d, &ilen);
    if (rc != 0)
        return rc;
    const char *p = d;
    // "0.0025" arrives as "0025", and stripping both ends leaves "25".
    while (*p == '0')
        p++;
    uint32_t n = static_cast<uint32_t>(strlen(p));
    while (n > 0 && p[n - 1] == '0')
        n--;
    int32_t e = 0;
    // An all-zero value has no nonzero digit; its mantissa is "0" and its exponent is 0.
    if (n == 0) {
        p = "0";
        n = 1;
    } else {
        e = get_xdec_base10_weight(x);
    }
    // Room for the digits kept and the padding to places.
    const uint32_t need = (round != 0 && places + 1 > n ? places + 1 : n) + 2;
    if (need > cap)
        return kTooLong;
    memcpy(m, p, n);
    m[n] = 0;
    *len = n;
    // A carry out of the mantissa's first digit raises the exponent by one.
    if (round != 0 && xdec_update_value_str(m, len, places) != 0)
        e++;
    *exp = e;
    return 0;
}
