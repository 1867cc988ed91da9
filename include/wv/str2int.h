/*
 * Number texts to 64-bit integers (and one to a double): a fast path that
 * scans the text once, and, for texts with an exponent letter, the decimal
 * number type (wv/xdec.h), which reads the full number syntax.
 *
 * Texts come as a pointer and a byte length and need no NUL. The decimal
 * character is the caller's (the plain forms use '.'). Nothing is pushed on
 * an error stack and nothing is allocated; a failure leaves the value 0.
 * Codes: -6128 "Invalid number", -6102 "Data overflow", -6164 / -6165 "Data
 * overflow" (positive / negative), 109 "Try convert empty string", 114
 * "Scale truncated"; 100 (an exponent letter met) and 101 (integer of a
 * number with a fraction, for compares) are the fast paths' own answers.
 */
#ifndef WV_STR2INT_H
#define WV_STR2INT_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define STR2INT_EXPONENT 100
#define STR2INT_INEXACT 101
#define STR2INT_EMPTY 109
#define STR2INT_SCALE_CUT 114

/* Rounded half away from zero; 0, 100, -6128 or -6102. */
WV_EXPORT int32_t str2int64_low(const char *text, uint32_t len, char dec, int64_t *out);
/* The same with exponent texts through the decimal type. */
WV_EXPORT int32_t str2int64_with_nls(const char *text, uint32_t len, char dec, int64_t *out);
WV_EXPORT int32_t str2int64(const char *text, uint32_t len, int64_t *out);
/* Blanks and tabs around the text are dropped; nothing left gives 109. */
WV_EXPORT int32_t str2int64_with_blank(const char *text, uint32_t len, char dec, int64_t *out);

/* Through the decimal type; the value, the code in *code. */
WV_EXPORT int64_t nstr_to_lint64_with_nls(const char *text, uint32_t len, char dec, int32_t *code);
WV_EXPORT int64_t nstr_to_lint64(const char *text, uint32_t len, int32_t *code);
/* For compares: 101 when the number had a fraction. */
WV_EXPORT int64_t nstr_to_lint64_for_cmp(const char *text, uint32_t len, char dec, int32_t *code);

/* Truncated toward zero; the signed value in *out and its sign ('+' or '-')
   in *sign on every path. 0, 114 (a non-zero fraction was cut), 100,
   -6128, -6164, -6165. */
WV_EXPORT int32_t str2int64_directly_low(const char *text, uint32_t len, char dec, int64_t *out,
                                         char *sign);
WV_EXPORT int32_t str2int64_directly(const char *text, uint32_t len, char dec, int64_t *out,
                                     char *sign);
WV_EXPORT int32_t nstr_to_lint64_with_e(const char *text, uint32_t len, char dec, int64_t *out,
                                        char *sign);

/* The correctly rounded double of the digits and exponent into *out; 0,
   109 (nothing but blanks), -6128, -6102 (not finite). '.' is the decimal
   character; the text ends at its length or a NUL byte. */
WV_EXPORT int32_t nstr_to_digit(const char *text, uint32_t len, double *out);

WV_END_DECLS

#endif /* WV_STR2INT_H */
