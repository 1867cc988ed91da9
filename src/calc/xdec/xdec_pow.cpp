// Decimals raised to non-negative integer powers.
#include "wv/xdec_cast.h"
#include "xdec_internal.h"

using namespace wv::xd;

namespace
{

// Returned for a negative exponent, a negative base, or a base at or above the int64 bound.
constexpr int32_t kInvalidParam = -6803;
constexpr int64_t kIntBound = 134217728; // 2^27: a square stays below 2^54

} // namespace

extern "C" {

// 134217728: weight 4, digits 1 34 21 77 28.
const xdec global_dec_08000000 = {
    XDEC_SIGN_POS, 9, 0, 0, 4, 6, {XDEC_SIGN_POS + 4, 2, 35, 22, 78, 29}};

// Computes x^n by halving n: x^n is (x^(n/2))^2, times x once more when n is odd. For n = 5, the n
// = 2 level gives t = x^2, squaring gives x^4, and the odd step gives x^5. Every product goes
// through xdec_mul_abs, so each one is cut to the working length. An n of 0 or 1 returns x itself.
WV_EXPORT int32_t xdec_pow_abs_recursive(const xdec *x, int32_t n, xdec *out)
{
    if (n <= 1) {
        *out = *x;
        return 0;
    }
    xdec t;
    int32_t code = xdec_pow_abs_recursive(x, n / 2, &t);
    if (code != 0)
        return code;
    xdec sq;
    code = xdec_mul_abs(&t, &t, &sq);
    if (code != 0)
        return code;
    if (n % 2 == 1) {
        code = xdec_mul_abs(&sq, x, out);
        return code;
    }
    *out = sq;
    return 0;
}

// Squares the base and halves n while staying in int64. *is_int tells whether the result is in
// *int_out or in *out. For base 3 and n 5: the call with 9 and 2 reaches 81 and 1, which returns
// 81; the odd step then gives 81 * 3 = 243.
WV_EXPORT int32_t xdec_pow_int64_recursive(int64_t base, int32_t n, int32_t *is_int,
                                           int64_t *int_out, xdec *out)
{
    if (base < 0)
        return kInvalidParam; // the steps serve magnitudes only
    if (n <= 1) {
        *is_int = 1;
        *int_out = base;
        return 0;
    }
    if (base >= kIntBound) {
        // Out of the integers: the rest by squaring of working values.
        xdec b;
        (void)xdec_from_int64(&b, base, 255);
        *is_int = 0;
        return xdec_pow_abs_recursive(&b, n, out);
    }
    int32_t code = xdec_pow_int64_recursive(base * base, n / 2, is_int, int_out, out);
    // An even n is complete after the square; an odd n still needs one factor of this level's
    // base.
    if (code != 0 || n % 2 == 0)
        return code;
    int64_t p = 0;
    // The result stays an integer until a multiplication overflows; from then on it is carried in
    // out.
    if (*is_int != 0 && !__builtin_mul_overflow(*int_out, base, &p)) {
        *int_out = p;
        return 0;
    }
    xdec acc, b;
    if (*is_int != 0) {
        (void)xdec_from_int64(&acc, *int_out, 255);
        *is_int = 0;
    } else {
        acc = *out;
    }
    (void)xdec_from_int64(&b, base, 255);
    return xdec_mul_abs(&acc, &b, out);
}

// A base of 1 gives one before any check, so n < 1 is accepted for it.
WV_EXPORT int32_t xdec_pow_int64(int64_t base, int32_t n, xdec *out)
{
    if (base == 1) {
        xdec_fill_one(out);
        return 0;
    }
    if (n < 1 || base < 0 || base >= kIntBound)
        return kInvalidParam;
    int32_t is_int = 0;
    int64_t v = 0;
    const int32_t code = xdec_pow_int64_recursive(base, n, &is_int, &v, out);
    if (code != 0)
        return code;
    if (is_int != 0)
        (void)xdec_from_int64(out, v, 255);
    return 0;
}

WV_EXPORT int32_t xdec_pow_abs(const xdec *x, int32_t n, xdec *out)
{
    if (n < 0)
        return kInvalidParam;
    if (n == 0) {
        xdec_fill_one(out);
        return 0;
    }
    if (x->sign == XDEC_SIGN_ZERO || n == 1) {
        *out = *x;
        return 0;
    }
    // An integer below 134217728 takes the exact int64 path; only a product that overflows int64
    // falls back to working values.
    if (xdec_is_integer(x) && xdec_cmp(x, &global_dec_08000000) < 0) {
        int64_t b = 0;
        (void)xdec_get_int64(x, &b);
        return xdec_pow_int64(b, n, out);
    }
    return xdec_pow_abs_recursive(x, n, out);
}

// Raises the magnitude, then restores the minus sign for odd n; n = 0 gives one whatever the sign
// of x.
WV_EXPORT int32_t xdec_pow(const xdec *x, int32_t n, xdec *out)
{
    if (n < 0)
        return kInvalidParam;
    xdec a;
    xdec_abs(x, &a);
    const int32_t code = xdec_pow_abs(&a, n, out);
    if (code != 0)
        return code;
    if (x->sign == XDEC_SIGN_NEG && n % 2 == 1)
        xdec_neg(out, out);
    return 0;
}

} // extern "C"
