// Decimals fitted to a declared precision and scale, and the constructors
// that convert and fit in one call.
#include <math.h>

#include "wv/num_text.h"
#include "wv/nbin.h"
#include "wv/xdec_cast.h"
#include "xdec_internal.h"

using namespace wv::xd;

namespace
{

// Decimal digits that FLOAT(b) keeps, less one; huge binary precisions keep
// more than any value has.
int32_t float_digits(uint32_t bin_prec)
{
    // Caps the result at 1000 for huge binary precisions.
    if (bin_prec > 1000)
        return 1000;
    // 0.30103 is log10(2). For example, 53 bits gives 15.95, which truncates to 15.
    return static_cast<int32_t>(static_cast<double>(bin_prec) * 0.30103);
}

// Takes two decimal digits per base-100 digit, less one for a leading digit below 10 and one for a
// last digit ending in 0. For 520 (weight 1, digits 5 and 20) this gives 4 - 1 - 1 = 2. The
// magnitude must be trimmed and non-empty.
int32_t significant_digits(const Mag &m)
{
    return 2 * m.n - (m.d[0] < 10 ? 1 : 0) - (m.d[m.n - 1] % 10 == 0 ? 1 : 0);
}

// The decimal place of the first significant digit (0 for units).
int32_t first_place(const Mag &m)
{
    // For digit 5 at weight 0 the result is 0; for digit 12 at weight 0 it is 1.
    return 2 * m.weight + (m.d[0] >= 10 ? 1 : 0);
}

int32_t integer_digits(const xdec &v)
{
    return static_cast<int32_t>(v.ndigits) - static_cast<int32_t>(v.rscale);
}

// The check in front of the fitting of the constructors: signed, so that a
// scale above the precision refuses every non-zero value.
bool integer_part_too_long(const xdec &v, uint8_t prec, uint8_t scale)
{
    // A prec or scale of 0 skips this check entirely and leaves the decision to xdec_format.
    return v.sign != XDEC_SIGN_ZERO && prec != 0 && scale != 0 &&
           integer_digits(v) > static_cast<int32_t>(prec) - static_cast<int32_t>(scale);
}

// Fits a converted value v (a copy owned by the caller) and hands it out.
int32_t fit_converted(xdec *v, uint8_t prec, uint8_t scale, int32_t too_long, xdec *out)
{
    // The FLOAT marker takes prec as a binary precision. out is written only on success.
    if (scale == XDEC_SCALE_FLOAT) {
        xdec r;
        const int32_t code = xdec_to_float_xdec(v, prec, &r);
        if (code != 0)
            return code;
        *out = r;
        return 0;
    }
    // too_long is the caller's code: kTruncated for text, kDataLose for the other sources.
    if (integer_part_too_long(*v, prec, scale))
        return too_long;
    // Rounds v in place; a failure leaves out untouched.
    const int32_t code = xdec_format(v, prec, scale);
    if (code != 0)
        return code;
    *out = *v;
    return 0;
}

// Keeps the digits at decimal places >= -places (places may be negative),
// toward zero.
void truncate_places(xdec *v, int32_t places)
{
    // For 12.345 with places 1: low is -1, digit 12 is kept, 34 becomes 30, and 50 stops the loop,
    // giving 12.3. For 12345 with places -2: digits 1 and 23 are kept, giving 12300.
    Mag m;
    bool neg = false;
    if (!load(v, &m, &neg))
        return;
    // Base-100 digit i stands at places 2(w - i) + 1 and 2(w - i); the
    // lowest place kept is -places.
    const int32_t low = -places;
    Mag r = m;
    int32_t keep = 0;
    for (int32_t i = 0; i < m.n; i++) {
        const int32_t units = 2 * (m.weight - i); // place of the digit's units
        if (units >= low) {
            keep = i + 1;
        } else if (units + 1 == low) {
            r.d[i] = static_cast<uint8_t>(m.d[i] / 10 * 10);
            keep = i + 1;
        } else {
            break;
        }
    }
    r.n = keep;
    // Nothing at or above the lowest kept place, or only zero digits left, gives zero.
    if (keep == 0 || !trim(&r)) {
        set_zero(v);
        return;
    }
    // Digits are only dropped and the weight is unchanged, so the value fits without a cut.
    encode(v, neg, r);
}

} // namespace

extern "C" {

// Returns 1 when the significant digits number at most float_digits + 1, so 16 for 53 bits. A zero
// or unreadable value passes.
WV_EXPORT int32_t xdec_check_float_format(const xdec *x, uint32_t bin_prec)
{
    Mag m;
    bool neg = false;
    if (!load(x, &m, &neg))
        return 1;
    return significant_digits(m) <= float_digits(bin_prec) + 1 ? 1 : 0;
}

// A return of 1 means x already fits. A return of 0 with *code 0 means rounding is needed; 0 with
// kOverflow means the integer part is too long. Zero, and prec and scale both 0, always fit.
WV_EXPORT int32_t xdec_check_format(xdec *x, uint32_t prec, uint32_t scale, int32_t *code)
{
    (void)xdec_validate_for_calc(x, "xdec_check_format");
    *code = 0;
    if (x->sign == XDEC_SIGN_ZERO || (prec == 0 && scale == 0))
        return 1;
    if (scale == XDEC_SCALE_FLOAT)
        return xdec_check_float_format(x, prec);
    // With prec 0, only the scale limits the fraction.
    if (prec == 0)
        return scale >= x->rscale ? 1 : 0;
    // Unsigned: a scale above the precision sets no limit here.
    if (static_cast<uint32_t>(integer_digits(*x)) <= prec - scale)
        return scale >= x->rscale ? 1 : 0;
    *code = kOverflow;
    return 0;
}

// Rounds to float_digits + 1 significant digits: for 53 bits and 123.456, first_place is 2, so
// places is 13, which keeps places 2 down to -13, that is 16 digits.
WV_EXPORT int32_t xdec_to_float_xdec(const xdec *x, uint32_t bin_prec, xdec *out)
{
    Mag m;
    bool neg = false;
    if (!load(x, &m, &neg)) {
        set_zero(out);
        return 0;
    }
    const int32_t places = float_digits(bin_prec) - first_place(m);
    return xdec_round(x, 0, places, out);
}

// Rounds only when the check reports that rounding is needed. A value that fits returns 0
// unchanged, and an overflow returns its code. x is replaced only after rounding succeeds.
WV_EXPORT int32_t xdec_format(xdec *x, uint32_t prec, uint32_t scale)
{
    int32_t code = 0;
    if (xdec_check_format(x, prec, scale, &code) == 1 || code != 0)
        return code;
    xdec r;
    if (scale == XDEC_SCALE_FLOAT)
        code = xdec_to_float_xdec(x, prec, &r);
    else
        code = xdec_round(x, prec, static_cast<int32_t>(scale), &r);
    if (code != 0)
        return code;
    *x = r;
    return 0;
}

// Formats a copy so that x stays as it was, then writes the record.
WV_EXPORT int32_t xdec_move_to_nrec_fld(uint8_t *dst, const xdec *x, uint32_t prec, uint32_t scale,
                                        uint16_t *len_out)
{
    xdec v = *x;
    const int32_t code = xdec_format(&v, prec, scale);
    if (code != 0)
        return code;
    return xdec_write_to_rec(&v, dst, len_out);
}

// out starts as a copy of x. Places 0 drops the whole fraction. Positive places act only when the
// fraction is longer, and negative places also clear integer digits.
WV_EXPORT int32_t xdec_trunc_scale_with_pos(const xdec *x, int32_t places, xdec *out)
{
    *out = *x;
    if (places == 0)
        xdec_trunc_scale(out);
    else if (places < 0 || out->rscale > places)
        truncate_places(out, places);
    return 0;
}

WV_EXPORT int32_t xdec_trunc_scale_with_pos_p(const xdec *x, int32_t places, xdec *out)
{
    return xdec_trunc_scale_with_pos(x, places, out);
}

WV_EXPORT int32_t xdec_trunc_scale_with_pos_n(const xdec *x, int32_t places, xdec *out)
{
    return xdec_trunc_scale_with_pos(x, places, out);
}

// room is prec - scale. For prec 7 and scale 2 the integer limit is 5; a negative room becomes 0.
// prec 0, or a room of 10 or more, passes 255.
WV_EXPORT int32_t xdec_from_int64_with_len_prec(int64_t n, uint8_t prec, uint8_t scale, xdec *out)
{
    xdec v;
    if (scale == XDEC_SCALE_FLOAT) {
        (void)xdec_from_int64(&v, n, 255);
        return xdec_to_float_xdec(&v, prec, out);
    }
    const int32_t room = static_cast<int32_t>(prec) - static_cast<int32_t>(scale);
    uint8_t limit = 255;
    if (prec != 0 && room <= 9)
        limit = static_cast<uint8_t>(room < 0 ? 0 : room);
    const int32_t code = xdec_from_int64(&v, n, limit);
    if (code != 0)
        return code;
    *out = v;
    return 0;
}

WV_EXPORT int32_t xdec_from_char_with_len_prec_low(const char *text, uint32_t len, uint8_t prec,
                                                   uint8_t scale, int32_t empty_ok, char dec_char,
                                                   xdec *out)
{
    xdec v;
    const int32_t code = xdec_from_char_with_nls(&v, text, len, dec_char);
    // Empty text sets out to zero in both cases; only empty_ok 1 turns it into success.
    if (code == kEmpty) {
        set_zero(out);
        return empty_ok == 1 ? 0 : kEmpty;
    }
    if (code != 0)
        return code;
    return fit_converted(&v, prec, scale, kTruncated, out);
}

WV_EXPORT int32_t xdec_from_char_with_len_prec(const char *text, uint32_t len, uint8_t prec,
                                               uint8_t scale, char dec_char, xdec *out)
{
    return xdec_from_char_with_len_prec_low(text, len, prec, scale, 1, dec_char, out);
}

WV_EXPORT int32_t xdec_from_char_with_len_prec2(const char *text, uint32_t len, uint8_t prec,
                                                uint8_t scale, char dec_char, xdec *out)
{
    return xdec_from_char_with_len_prec_low(text, len, prec, scale, 0, dec_char, out);
}

WV_EXPORT int32_t xdec_from_double_with_len_prec(uint8_t prec, uint8_t scale, xdec *out, double x)
{
    xdec v;
    const int32_t code = xdec_from_double(&v, x);
    if (code != 0)
        return code;
    return fit_converted(&v, prec, scale, kDataLose, out);
}

WV_EXPORT int32_t xdec_from_float_with_len_prec(uint8_t prec, uint8_t scale, xdec *out, float x)
{
    xdec v;
    const int32_t code = xdec_from_float(&v, x);
    if (code != 0)
        return code;
    return fit_converted(&v, prec, scale, kDataLose, out);
}

// Validates the copy; its result is ignored, and the copy is then fitted.
WV_EXPORT int32_t xdec_from_xdec_with_len_prec(const xdec *src, uint8_t prec, uint8_t scale,
                                               xdec *out)
{
    xdec v = *src;
    (void)xdec_validate_for_calc(&v, "xdec_from_xdec_with_len_prec");
    return fit_converted(&v, prec, scale, kDataLose, out);
}

// The sign of the result comes from the sign argument, not from src; the magnitude is |src| plus
// the unit. A zero src counts as one integer digit.
WV_EXPORT int32_t xdec_add_one_to_lowest_digit(const xdec *src, int32_t ignored, int16_t position,
                                               uint8_t sign, xdec *out)
{
    (void)ignored;
    Mag m;
    bool neg = false;
    const bool nonzero = load(src, &m, &neg);
    xdec a;
    xdec_abs(src, &a);
    int32_t integer = 0, tens = 0;
    if (nonzero) {
        uint8_t nd = 0, rs = 0;
        derive(m, &nd, &rs);
        integer = nd - rs;
        tens = m.d[0] >= 10 ? 1 : 0;
    } else {
        set_zero(&a);
        integer = 1;
    }
    // The unit 10^e as one digit byte: weight floor(e / 2), digit 1 or 10.
    const int32_t b = position + integer;
    const int32_t e = 1 + tens - b;
    // Computes floor(e / 2). For example, with 3 integer digits, tens 0 and position 0: b is 3, e
    // is -2, w is -1 and the digit is 1, so the unit is 0.01 and 123.45 becomes 123.46. For e =
    // -3: w is -2 and the digit is 10, giving 0.001.
    const int32_t w = e >= 0 ? e / 2 : -((1 - e) / 2);
    if (w < kMinWeight || w > kMaxWeight)
        return kOverflow;
    Mag u;
    u.weight = w;
    u.n = 1;
    u.d[0] = static_cast<uint8_t>(e - 2 * w == 1 ? 10 : 1);
    xdec unit;
    encode(&unit, false, u);
    xdec r;
    const int32_t code = xdec_add_abs(&a, &unit, &r);
    if (code != 0)
        return code;
    if (sign == XDEC_SIGN_NEG)
        xdec_neg(&r, &r);
    *out = r;
    return 0;
}

// The unsigned integer read from the bytes is reinterpreted as int64 and then fitted like any
// integer.
WV_EXPORT int32_t xdec_from_binary_old(const uint8_t *bytes, uint32_t len, uint8_t prec,
                                       uint8_t scale, xdec *out)
{
    uint64_t n = 0;
    const int32_t code = nbin_to_lint64(bytes, len, &n);
    if (code != 0)
        return code;
    return xdec_from_int64_with_len_prec(static_cast<int64_t>(n), prec, scale, out);
}

// Accepts only a record that already fits prec and scale. No rounding is done, and every failure,
// including the need to round, gives kInvalidDecimal.
WV_EXPORT int32_t xdec_from_binary_new(const uint8_t *bytes, uint16_t len, uint8_t prec,
                                       uint8_t scale, xdec *out)
{
    if (xdec_validate(bytes, len) != 0)
        return kInvalidDecimal;
    xdec v;
    if (xdec_move_from_nrec(&v, bytes, len) != 0)
        return kInvalidDecimal;
    int32_t code = 0;
    if (xdec_check_format(&v, prec, scale, &code) != 1 || code != 0)
        return kInvalidDecimal;
    *out = v;
    return 0;
}

} // extern "C"
