/*
 * Decimals (xdec.h) in the forms that code outside the decimals needs: the
 * canonical text, 64- and 32-bit integers, the two-word sequence form; fitted
 * to a declared precision and scale; raised to integer powers.
 *
 * Every routine is a plain function over caller-owned values; nothing is
 * allocated. Results are 0 or a negative code of the error catalogue unless
 * stated: -6102 "Data overflow", -6108 "String truncated", -6111 "Fail to
 * cast string", -6128 "Invalid number", -6149 "Data lose", -6151 "Invalid
 * decimal", -6164 / -6165 "Data overflow" (positive / negative), -6803
 * "Invalid parameter value"; the positive codes 109 "Try convert empty
 * string" and 114 "Scale truncated".
 */
#ifndef WV_XDEC_CAST_H
#define WV_XDEC_CAST_H

#include "wv_base.h"
#include "xdec.h"

WV_BEGIN_DECLS

/* ---- Canonical text ----
 * Plain positional text: "-", the integer digits ("0" below 1), then, when
 * there is a fraction, dec_char and the fraction up to its last non-zero
 * digit: 0, -0.5, 0.05, 100, 12 followed by 29 zeros for 1.2E30. A text
 * longer than limit is rounded half away from zero to the places that fit;
 * -6111 when the sign and the integer part alone pass the limit, -6102 when
 * the rounding adds an integer digit that no longer fits; nothing is written
 * on either. buf holds limit + 1 bytes (the text and a NUL). The length and
 * the number of characters after dec_char go to the outs that are not null. */
WV_EXPORT int32_t xdec_to_char2_low(const xdec *x, char *buf, uint32_t limit, char dec_char,
                                    uint32_t *len_out, uint32_t *frac_len_out);
WV_EXPORT int32_t xdec_to_char2_with_nls(const xdec *x, char *buf, uint32_t limit, char dec_char,
                                         uint32_t *len_out);
WV_EXPORT int32_t xdec_to_char2(const xdec *x, char *buf, uint32_t limit, uint32_t *len_out);

/* ---- Integers ----
 * Rounded half away from zero; -6102 outside the target range. The _ex form
 * takes |x| of 19 integer digits and x's sign byte (0x3E negative). */
WV_EXPORT int32_t xdec_get_int64(const xdec *x, int64_t *out);
WV_EXPORT int32_t xdec_get_int64_ex(const xdec *abs_x, int64_t *out, uint8_t sign);
WV_EXPORT int32_t xdec_get_int(const xdec *x, int32_t *out);
/* Truncated toward zero; *out = 0 and *sign_char = '+' first, '-' for a
 * negative x. 0, or 114 when a non-zero fraction was dropped (the value is
 * delivered); -6164 (positive) or -6165 (negative) outside the int64 range.
 * The _with_19_digit form takes |x| of 19 integer digits and x's sign byte. */
WV_EXPORT int32_t xdec_get_int64_directly(const xdec *x, int64_t *out, char *sign_char);
WV_EXPORT int32_t xdec_get_int64_directly_with_19_digit(const xdec *abs_x, int64_t *out,
                                                        uint8_t sign);
/* 1 when 0 < x <= 18446744073709551615, else 0. */
WV_EXPORT int32_t xdec_in_ulint64(const xdec *x);

/* ---- Extended sequence form ----
 * Two words: high holds the sign in bit 63 and H (below 2^60) in bits 0-59,
 * low holds L below 10^18; the value is +-(H * 10^18 + L). The high word
 * 0x7FFFFFFFFFFFFFFF marks a value held in low alone, read signed. Writing
 * rounds the fraction into L (a carry to 10^18 moves into H); -6102 when H
 * reaches 2^60. */
#define XDEC_EXTD_SEQ_MARKER 0x7FFFFFFFFFFFFFFFULL
WV_EXPORT int32_t xdec_from_extd_seq(uint64_t high, uint64_t low, xdec *value);
WV_EXPORT int32_t xdec_to_extd_seq(const xdec *value, uint64_t *high, uint64_t *low);

/* ---- Precision and scale ----
 * A declaration (p, s): at most p - s integer digits and s places; p = s = 0
 * declares nothing; s = 129 declares FLOAT(p), p being a binary precision
 * that keeps floor(p * 0.30103) + 1 significant digits. */
#define XDEC_SCALE_FLOAT 129

/* 1 when x fits as it is, 0 when it must be rounded; *code = 0, or -6102
 * (result 0) when its integer part is too long. A damaged x (len outside
 * 1 .. 21) is handled by xdec_validate_for_calc. */
WV_EXPORT int32_t xdec_check_format(xdec *x, uint32_t prec, uint32_t scale, int32_t *code);
WV_EXPORT int32_t xdec_check_float_format(const xdec *x, uint32_t bin_prec);
/* Fits x in place (rounding half away from zero); on an error x is left. */
WV_EXPORT int32_t xdec_format(xdec *x, uint32_t prec, uint32_t scale);
/* Writes the stored form of x fitted (dst holds 21 bytes); x is unchanged;
 * nothing is written on an error. */
WV_EXPORT int32_t xdec_move_to_nrec_fld(uint8_t *dst, const xdec *x, uint32_t prec, uint32_t scale,
                                        uint16_t *len_out);
/* out = x rounded to floor(bin_prec * 0.30103) + 1 significant digits. */
WV_EXPORT int32_t xdec_to_float_xdec(const xdec *x, uint32_t bin_prec, xdec *out);
/* out = x truncated toward zero to places decimal places (negative: tens,
 * hundreds ...). The _p and _n forms serve positive and negative places. */
WV_EXPORT int32_t xdec_trunc_scale_with_pos(const xdec *x, int32_t places, xdec *out);
WV_EXPORT int32_t xdec_trunc_scale_with_pos_p(const xdec *x, int32_t places, xdec *out);
WV_EXPORT int32_t xdec_trunc_scale_with_pos_n(const xdec *x, int32_t places, xdec *out);

/* Constructors fitting their result. Too many integer digits for p - s
 * (both non-zero; a scale above the precision refuses every non-zero value)
 * give -6108 for text and -6149 for numbers before any rounding; with s = 0
 * the fitting reports -6102. out is written on success only. */
WV_EXPORT int32_t xdec_from_int64_with_len_prec(int64_t n, uint8_t prec, uint8_t scale, xdec *out);
/* empty_ok 1: an empty or blank text gives zero and 0; else 109. */
WV_EXPORT int32_t xdec_from_char_with_len_prec_low(const char *text, uint32_t len, uint8_t prec,
                                                   uint8_t scale, int32_t empty_ok, char dec_char,
                                                   xdec *out);
WV_EXPORT int32_t xdec_from_char_with_len_prec(const char *text, uint32_t len, uint8_t prec,
                                               uint8_t scale, char dec_char, xdec *out);
WV_EXPORT int32_t xdec_from_char_with_len_prec2(const char *text, uint32_t len, uint8_t prec,
                                                uint8_t scale, char dec_char, xdec *out);
WV_EXPORT int32_t xdec_from_double_with_len_prec(uint8_t prec, uint8_t scale, xdec *out, double x);
WV_EXPORT int32_t xdec_from_float_with_len_prec(uint8_t prec, uint8_t scale, xdec *out, float x);
WV_EXPORT int32_t xdec_from_xdec_with_len_prec(const xdec *src, uint8_t prec, uint8_t scale,
                                               xdec *out);
/* out = |src| plus one unit at a decimal position: with b = position +
 * integer digits (+1 for zero), the unit is 10^(1 - b), or 10^(2 - b) when
 * the first base-100 digit is 10 or more; negated when sign is 0x3E. */
WV_EXPORT int32_t xdec_add_one_to_lowest_digit(const xdec *src, int32_t ignored, int16_t position,
                                               uint8_t sign, xdec *out);
/* A big-endian binary integer (bytes in front of the last eight zero, else
 * -6102), taken as a two's-complement int64 and fitted as an integer. */
WV_EXPORT int32_t xdec_from_binary_old(const uint8_t *bytes, uint32_t len, uint8_t prec,
                                       uint8_t scale, xdec *out);
/* A stored form that must be well formed and fit (p, s) without rounding;
 * else -6151. */
WV_EXPORT int32_t xdec_from_binary_new(const uint8_t *bytes, uint16_t len, uint8_t prec,
                                       uint8_t scale, xdec *out);

/* ---- Powers ----
 * out = x to the n-th power (0^0 = 1), small integer bases exactly in 64-bit
 * integers, others by repeated squaring, each product rounded to the working
 * length; -6102 when a weight leaves -64 .. 61 (out must not be used), -6803
 * for a negative n. The other routines are the steps of xdec_pow: x not
 * negative; base from 0 to 134217727 and n >= 1 for the integer ones. */
WV_EXPORT extern const xdec global_dec_08000000; /* 134217728 */
WV_EXPORT int32_t xdec_pow(const xdec *x, int32_t n, xdec *out);
WV_EXPORT int32_t xdec_pow_abs(const xdec *x, int32_t n, xdec *out);
WV_EXPORT int32_t xdec_pow_abs_recursive(const xdec *x, int32_t n, xdec *out);
WV_EXPORT int32_t xdec_pow_int64(int64_t base, int32_t n, xdec *out);
WV_EXPORT int32_t xdec_pow_int64_recursive(int64_t base, int32_t n, int32_t *is_int,
                                           int64_t *int_out, xdec *out);

WV_END_DECLS

#endif /* WV_XDEC_CAST_H */
