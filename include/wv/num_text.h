/*
 * Text forms of numbers that are not decimals: binary values as hexadecimal
 * text, and doubles and floats as text and back.
 *
 * Every routine is a pure function of its arguments; none allocates, takes a
 * lock or reads a setting. Results are 0 or a negative code of the error
 * catalogue unless stated.
 */
#ifndef WV_NUM_TEXT_H
#define WV_NUM_TEXT_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* ---- Hexadecimal text to bytes ----
 * Two digits per byte, the high nibble first; '0'-'9', 'a'-'f' and 'A'-'F'.
 * len 0 means a NUL-terminated text (a null text with len 0 is empty).
 * floor(len / 2) pairs are read; an odd last digit is ignored unread. On
 * success *out_len receives the number of bytes. At the first pair holding a
 * non-digit the result is -6147, the bytes before it being written and
 * *out_len left as it was. out must hold len / 2 bytes. */
WV_EXPORT int32_t nbin_from_char_low_with_len(const char *text, uint32_t len, uint8_t *out,
                                              uint32_t *out_len);
WV_EXPORT int32_t nbin_from_char_low(const char *text, uint8_t *out, uint32_t *out_len);

/* ---- Doubles and floats as text ----
 * The texts are the same whatever the process locale; dec_char stands where
 * a decimal point is written or read. */

/* Exponent text with 16 (kind non-zero: double) or 8 (kind 0: float, passed
 * widened) significant digits, trailing zeros removed: 1,5E0, 1E2, -1E-3,
 * zero 0E0. Returns the length (the text is NUL-terminated); NaN and
 * infinities write nan, -nan, inf or -inf and return 0. buf holds 32 bytes. */
WV_EXPORT int32_t wv_dou2char_with_nls(int32_t kind, char dec_char, char *buf, double x);
WV_EXPORT int32_t wv_dou2char(int32_t kind, char *buf, double x);

/* The shortest text that reads back as the same double (float): 1.2E+01,
 * 1E-07, 1E+100, zero 0 or -0, Inf, -Inf, Nan. Returns the length of the
 * NUL-terminated text. buf holds 25 (float: 16) bytes. */
WV_EXPORT int32_t wv_double_to_shortest_decimal_buf(char dec_char, char *buf, double x);
WV_EXPORT int32_t wv_float_to_shortest_decimal_buf(char dec_char, char *buf, float x);

/* Reads a number: blanks (space, tab) around it, a sign, digits with at most
 * one dec_char, an exponent letter e or E whose exponent (at most 1000) may
 * carry signs anywhere, each '-' making it negative. The value is the
 * correctly rounded double. 0; 109 for an empty or blank text (out 0.0);
 * -6128 for anything else; -6102 for a digit string beyond the double range,
 * and, when overflow_check is 1, for a value that rounds to infinity (out
 * then holds the infinity, which it also holds with 0 otherwise). */
WV_EXPORT int32_t wv_double_from_char_with_nls(const char *text, uint32_t len, double *out,
                                               int32_t overflow_check, char dec_char);
WV_EXPORT int32_t wv_double_from_char(const char *text, uint32_t len, double *out,
                                      int32_t overflow_check);

/* Special values. Reading (letter case ignored) inf, nan, infinity, -inf,
 * -infinity gives 0 with the bit pattern; writing an infinity or NaN gives
 * Inf, -Inf or Nan with its length. Anything else, or enable 0, gives 100. */
WV_EXPORT int32_t wv_double_special_from_str(int32_t enable, const char *text, uint32_t len,
                                             uint64_t *out);
WV_EXPORT int32_t wv_double_special_to_str(int32_t enable, char *text, int32_t *len, double x);

/* x truncated (mode 1: rounded half away from zero) to an int64; -6102 with
 * *out = 0 for NaN, infinities and values beyond the int64 range. */
WV_EXPORT int32_t dou2int64(int32_t mode, int64_t *out, double x);

/* Replaces the first '.' of a NUL-terminated text by dec_char; always 0. */
WV_EXPORT int32_t num_str_replace_decimal_char(char *text, char dec_char);

WV_END_DECLS

#endif /* WV_NUM_TEXT_H */
