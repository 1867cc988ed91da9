/*
 * The decimal number of the value library: the working value `xdec` on which
 * every operation computes, and its stored form of 1 to 21 bytes that rows,
 * records, column batches and messages carry.
 *
 * Stored form: an exponent byte (0x80 zero; 0xC1 + weight positive; its
 * complement, 0x3E - weight, negative) and up to 20 base-100 digits, most
 * significant first, as bytes d + 1 (positive) or 101 - d (negative); a
 * negative form shorter than 21 bytes ends with the byte 102. Comparing two
 * stored forms byte by byte gives the order of the numbers. The weight runs
 * from -64 to 61: magnitudes from 1E-128 to just below 1E124, at most 40
 * significant digits.
 *
 * Results of the computations keep at most 20 digit bytes (the working
 * length 21: 40 significant digits, 39 when the first base-100 digit is
 * below 10) or, when the setting xdec_max40 is 0, 38 significant digits
 * (working length 20); they are rounded half away from zero. Digits of an
 * operand beyond the working length are cut, not rounded, before a sum or a
 * difference.
 *
 * Every operation is a plain function over caller-owned values; nothing is
 * allocated and nothing is locked. Results are 0 or a negative code of the
 * error catalogue unless stated: -6102 "Data overflow", -6103 "Divide zero",
 * -6108 "String truncated", -6122 "Decimal precision out of length", -6128
 * "Invalid number", -6149 "Data lose", -6151 "Invalid decimal", 109 "Try
 * convert empty string" (an empty text: the value is zero).
 */
#ifndef WV_XDEC_H
#define WV_XDEC_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define XDEC_MAX_DIGITS 40  /* significant decimal digits */
#define XDEC_REC_MAX_LEN 21 /* bytes of the longest stored form */
#define XDEC_SIGN_ZERO 0x80
#define XDEC_SIGN_POS 0xC1
#define XDEC_SIGN_NEG 0x3E
#define XDEC_TEXT_MAX 48 /* xdec_to_char: the longest text and its NUL fit */

typedef struct xdec {
    uint8_t sign;      /* 0x80 zero, 0xC1 positive, 0x3E negative */
    uint8_t ndigits;   /* precision: digits from the first significant integer digit
                          (or the point) to the last non-zero one */
    uint8_t rscale;    /* digits after the point up to the last non-zero one */
    uint8_t reserved;  /* kept 0 */
    int16_t weight;    /* base-100 exponent of the first digit */
    uint8_t len;       /* bytes of the stored form in value, 1 to 21 */
    uint8_t value[22]; /* the stored form and a zero byte after it */
} xdec;

WV_STATIC_ASSERT(sizeof(xdec) == 30, "xdec is 30 bytes");
WV_STATIC_ASSERT(offsetof(xdec, weight) == 4, "weight at byte 4");
WV_STATIC_ASSERT(offsetof(xdec, len) == 6, "len at byte 6");
WV_STATIC_ASSERT(offsetof(xdec, value) == 7, "value at byte 7");

/* ---- Constants and limits ---- */
WV_EXPORT extern const xdec xdec_zero;
WV_EXPORT extern const xdec xdec_min_int64_val;   /* -9223372036854775808 */
WV_EXPORT extern const xdec xdec_max_ulint64_val; /* 18446744073709551615 */
WV_EXPORT extern const xdec dec_str;              /* 9223372036854775808 */
/* 1 for the positive digit bytes of multiples of 10 (1, 11, ..., 91). */
WV_EXPORT extern const int32_t xdec_low_zero_arr[101];
/* Integer digits a text may have (40 or 38), and the digit position at which
   computed digit strings are cut (21 or 20). Set by xdec_sys_init. */
WV_EXPORT extern int32_t g_xdec_max_len;
WV_EXPORT extern int32_t g_xdec_calcing_len;
/* The local currency sign in the settings' character set (up to 3 bytes). */
WV_EXPORT extern char local_currency[4];

/* ---- The value and its stored form ---- */
WV_EXPORT void xdec_fill_zero(xdec *v);
WV_EXPORT void xdec_fill_one(xdec *v);
/* The largest positive number of prec digits, scale of them after the point
   (scale <= prec <= 40): (5, 2) is 999.99. */
WV_EXPORT void xdec_fill_max_with_len_prec(xdec *v, uint8_t prec, uint8_t scale);
/* Takes the limits and the currency sign from the settings (calc_var.h). */
WV_EXPORT void xdec_sys_init(void);
WV_EXPORT void xdec_init_rmb_flag(void);
WV_EXPORT int32_t xdec_get_max_def_len(void);
/* 1 when the weight lies outside -64 .. 61. */
WV_EXPORT int32_t xdec_is_overflow(int16_t weight);
WV_EXPORT void xdec_copy(xdec *dst, const xdec *src);
WV_EXPORT int32_t xdec_is_integer(const xdec *v);
/* -1, 0 or 1 by the byte order of the stored forms. */
WV_EXPORT int32_t xdec_cmp(const xdec *a, const xdec *b);
/* dst may be src. */
WV_EXPORT void xdec_neg(const xdec *src, xdec *dst);
WV_EXPORT void xdec_abs(const xdec *src, xdec *dst);
/* Recomputes ndigits and rscale from the stored form; always 0. */
WV_EXPORT int32_t xdec_set_len_prec(xdec *v);
/* Drops leading and trailing zero digits (ndigits and rscale are left). */
WV_EXPORT void xdec_remove_zero(xdec *v);
/* 1 when the value is exactly +9223372036854775808. */
WV_EXPORT int32_t xdec_is_8000000000000000(const xdec *v);
/* Writes the stored form (dst holds 21 bytes) and its length (may be null);
   a damaged value (len 0 or above 21) is logged and written as zero, or
   halts the process when data_validate is 2. Always 0. */
WV_EXPORT int32_t xdec_write_to_rec(const xdec *v, uint8_t *dst, uint16_t *len_out);
/* Reads a stored form from outside. A length outside 1 .. 21 gives -6122; a
   digit byte outside its sign's range, or an exponent byte of a weight
   outside -64 .. 61, gives -6151. Either is logged and leaves zero, or halts
   the process when data_validate is 2. */
WV_EXPORT int32_t xdec_move_from_nrec(xdec *v, const uint8_t *src, uint16_t len);
/* 0 when the bytes are a well-formed stored form, else -6151. */
WV_EXPORT int32_t xdec_validate(const uint8_t *src, uint16_t len);
/* The damage check before a calculation: a value whose len is outside 1 ..
   21 (at data_validate other than 0) is logged and set to zero, or halts the
   process at data_validate 2 with the caller's name. Always 0. */
WV_EXPORT int32_t xdec_validate_for_calc(xdec *v, const char *caller);
WV_EXPORT int32_t xdec_compress(const uint8_t *src, uint16_t len, uint8_t *dst, uint16_t *len_out);
WV_EXPORT uint8_t *xdec_decompress(void *ignored1, void *ignored2, const uint8_t *src, uint16_t len,
                                   uint8_t *dst, uint16_t *len_out);
/* Diagnostic texts of a value and of a stored form; buf holds 216 bytes. */
WV_EXPORT void xdec_dump(const xdec *v, char *buf);
WV_EXPORT void xdec_value_dump(const uint8_t *src, uint16_t len, char *buf);

/* ---- Multiplication and short division ---- */
WV_EXPORT int32_t xdec_mul(const xdec *a, const xdec *b, xdec *out);
/* a and b not negative. */
WV_EXPORT int32_t xdec_mul_abs(const xdec *a, const xdec *b, xdec *out);
/* Digit strings: position 0 stands for the exponent byte, positions 1 on
   hold positive digit bytes (1 to 100). Cuts a string of at least
   g_xdec_calcing_len positions to the working length with rounding, raising
   res's weight on a carry out of the first digit; returns the positions
   used (position 0 included). */
WV_EXPORT int32_t xdec_abs_calc_over(xdec *res, uint8_t *digits);
/* Builds out (sign 0xC1 and weight preset) from n positions of a digit
   string; shift leading positions were not stored. 0 or -6102. */
WV_EXPORT int32_t xdec_set_result(xdec *out, uint8_t *digits, int32_t n, int32_t shift);
/* out = dividend / divisor (magnitudes; divisor of 1 to 3 or 1 to 8 digit
   bytes) to the working length; out's sign and weight are set here. */
WV_EXPORT int32_t xdec_div_get_quotient_int(const xdec *dividend, const xdec *divisor, xdec *out);
WV_EXPORT int32_t xdec_div_get_quotient_int64(const xdec *dividend, const xdec *divisor, xdec *out);
/* out = the integer part of value / 16, *rem = the integer part mod 16. */
WV_EXPORT int32_t xdec_div_get_quotient_int_by_16(const xdec *value, xdec *out, int32_t *rem);
/* One step of the short division of the magnitude of dividend by v, the
   divisor's digits read as one base-100 integer (the divisor gives their
   count m). At *pos 0 the remainder becomes the dividend's first m digits,
   at a later position *rem x 100 + the digit there (0 beyond the last).
   Returns the quotient digit as a digit byte (digit + 1), stores the new
   remainder and position, and sets *done to 1 when the remainder is 0 at
   or beyond the dividend's last digit, else 0. 0 for a v of 0. The 32-bit
   form serves divisors of up to 3 digit bytes, the 64-bit one up to 8. */
WV_EXPORT uint8_t xdec_div_get_quotient_bytes_int(const xdec *dividend, const xdec *divisor,
                                                  uint32_t v, uint32_t *rem, int32_t *pos,
                                                  int32_t *done);
WV_EXPORT uint8_t xdec_div_get_quotient_bytes_int64(const xdec *dividend, const xdec *divisor,
                                                    uint64_t v, uint64_t *rem, int32_t *pos,
                                                    int32_t *done);
/* One step of the division of value's integer part by 16: the remainder
   becomes *rem x 100 + the digit at pos (0 beyond the last); returns the
   quotient digit as a digit byte, stores the remainder (0 to 15) and sets
   *done when it is 0 at or beyond the last digit. */
WV_EXPORT uint8_t xdec_div_get_quotient_bytes_int_by_16(const xdec *value, int32_t *rem,
                                                        int32_t pos, int32_t *done);
/* The bounds of the next quotient digit of the long division: b is the
   remainder's first three digits read as one base-100 number (four when its
   weight is 1), a3 the divisor's first three; *high = min(b / a3, 99) + 1
   and *low = b / (a3 + 1) + 1, as digit bytes. The second argument is not
   used. An a3 of 0 gives the bounds 0 and 99. */
WV_EXPORT void xdec_div_get_high_low(const xdec *rem, const xdec *unused, uint32_t a3,
                                     uint8_t *high, uint8_t *low);

/* ---- Sum, difference, quotient, remainder, rounding ---- */
WV_EXPORT int32_t xdec_add(const xdec *a, const xdec *b, xdec *out);
WV_EXPORT int32_t xdec_sub(const xdec *a, const xdec *b, xdec *out);
/* a and b not negative. */
WV_EXPORT int32_t xdec_add_abs(const xdec *a, const xdec *b, xdec *out);
WV_EXPORT int32_t xdec_sub_abs(const xdec *a, const xdec *b, xdec *out);
/* x (not negative) cut to the digits at positions up to the working length
   when it starts at position shift + 1; no rounding. */
WV_EXPORT int32_t xdec_abs_move_over(const xdec *x, int32_t shift, xdec *out);
/* -6103 (out untouched) for a zero divisor. */
WV_EXPORT int32_t xdec_div(const xdec *a, const xdec *b, xdec *out);
WV_EXPORT int32_t xdec_div_abs(const xdec *a, const xdec *b, xdec *out);
WV_EXPORT int32_t xdec_div_get_quotient_ex(const xdec *a, const xdec *b, xdec *out);
/* a - b * trunc(a / b), exact; the sign of a. */
WV_EXPORT int32_t xdec_mod(const xdec *a, const xdec *b, xdec *out);
/* x rounded half away from zero to scale places (negative: tens, hundreds);
   -6102 when prec is not 0 and the result has more than prec - scale
   integer digits (taken unsigned), out then holding the rounded value. */
WV_EXPORT int32_t xdec_round(const xdec *x, uint32_t prec, int32_t scale, xdec *out);
/* Drops the fraction in place, toward zero. */
WV_EXPORT void xdec_trunc_scale(xdec *v);

/* ---- Digit tables and single steps of the digit loops ---- */
/* A table of 102 x 102 cells {result byte, carry or borrow byte}, indexed
   [row][column]; bytes are positive digit bytes (digit + 1), carry and
   borrow bytes 1 (none) or 2 (one). */
typedef struct xdec_digit_cells {
    uint8_t cell[102][102][2];
} xdec_digit_cells;
/* Sum: row a digit byte (0 past the last digit), column the other digit
   byte plus the carry byte minus 1 (or the carry byte alone where the other
   operand has no digit). Row 0 and column 0 pass the other through. */
WV_EXPORT extern const xdec_digit_cells xdec_add_arr;
/* Difference: row the minuend's digit byte, column the subtrahend's digit
   byte plus the borrow byte minus 1; column 0 passes the row through. */
WV_EXPORT extern const xdec_digit_cells xdec_sub_arr;
/* Product: row and column digit bytes (1 to 100), the cell the product's
   low and high digits as digit bytes; 0 in either index gives zero. */
WV_EXPORT extern const xdec_digit_cells xdec_mul_arr;
/* The hundred two-character texts "00" to "99" by base-100 digit. */
WV_EXPORT extern const char xdec_to_char_arr[100][2];
/* A base-100 digit's positive digit byte (digit + 1). */
WV_EXPORT extern const uint8_t xdec_char_to_digit_arr[100];
/* 10^(2i - 166) for i from 0 to 148, correctly rounded (entry 83 is 1). */
WV_EXPORT extern const double power100_arr[149];
/* The tens character of each base-100 digit value 0 to 99. */
WV_EXPORT extern const char xdec_to_div_arr[101];
/* The next digit of the long division (divisor of 9 or more digit bytes):
   rem and divisor with weight 0 (rem one position ahead: weight 1), t a
   scratch value for the one-digit multipliers, a3 the divisor's first three
   digits read as one base-100 number. Returns the quotient digit as a digit
   byte; rem becomes (rem - divisor x digit) x 100, or zero with *done 1
   when nothing remains. */
WV_EXPORT uint8_t xdec_div_get_sub_count(xdec *rem, const xdec *divisor, xdec *t, uint32_t a3,
                                         int32_t *done);
/* The part of the positive value v below a rounding position: pos (from 1)
   is the last digit byte kept; with partial 1 to 9 that byte keeps only its
   tens digit and out starts with the dropped units digit (123.456, pos 3,
   partial 5: 0.056); with 0 the byte is kept whole (pos 2: 0.456). 0, or
   -6803 for a pos outside v's digits, a partial outside 0 .. 9 or a v that
   is not positive. */
WV_EXPORT int32_t xdec_round_subtmp(const xdec *v, int32_t pos, int32_t partial, xdec *out);

/* ---- Conversions ---- */
/* limit: the most integer digits n may have (255: none); -6149 beyond. */
WV_EXPORT int32_t xdec_from_int64(xdec *v, int64_t n, uint8_t limit);
WV_EXPORT int32_t xdec_from_ulint64(xdec *v, uint64_t n);
/* v = n * 10^-scale; a scale that takes the value below 1E-128 gives zero. */
WV_EXPORT int32_t xdec_from_dec_int64(xdec *v, int64_t n, uint16_t scale);
WV_EXPORT int32_t xdec_from_dec_int(xdec *v, int32_t n, uint16_t scale);
/* *out = v * 10^scale rounded half away from zero; -6102 when v has more
   than prec - scale integer digits, when rounding reaches 10^prec, or when
   the result does not fit the integer. */
WV_EXPORT int32_t xdec_get_dec_int64(const xdec *v, uint16_t prec, uint16_t scale, int64_t *out);
WV_EXPORT int32_t xdec_get_dec_int(const xdec *v, uint16_t prec, uint16_t scale, int32_t *out);
/* Rounded half up; -6102 for a negative value and beyond 2^64 - 1. */
WV_EXPORT int32_t xdec_get_ulint64(const xdec *v, uint64_t *out);
/* The value as a double: correctly rounded when the setting xdec2double_mode
   is 1, a sum of the digits' powers otherwise; with check 1 a result beyond
   the double range gives -6102 in *code and 0.0. */
WV_EXPORT double xdec_get_double(const xdec *v, int32_t *code, int32_t check);
WV_EXPORT double xdec_get_double_org(const xdec *v, int32_t *code, int32_t check);
/* By the setting double_to_dec_mode: 0 the text %.15g (float %.6g), 1
   %.15e for very large and small magnitudes else %.15g (float %.8e), other
   values the shortest text. NaN and infinities give -6128. */
WV_EXPORT int32_t xdec_from_double(xdec *v, double x);
WV_EXPORT int32_t xdec_from_float(xdec *v, float x);
/* Reads a number with dec_char as its decimal character; 0, 109 (empty or
   blank: zero), -6128, -6102. */
WV_EXPORT int32_t xdec_from_char_with_nls(xdec *v, const char *text, uint32_t len, char dec_char);
WV_EXPORT int32_t xdec_from_char(xdec *v, const char *text, uint32_t len);
/* Exponent text (1, 1.2E1, 5.0E-1, -1.25E1) and a NUL; -6108 when it does
   not fit buf_len bytes (XDEC_TEXT_MAX always do). */
WV_EXPORT int32_t xdec_to_char(const xdec *v, char *buf, uint32_t buf_len, uint32_t *len_out);
/* A bound for the length of the value's canonical text. */
WV_EXPORT int32_t xdec_to_char_len(const xdec *v);

WV_END_DECLS

#endif /* WV_XDEC_H */
