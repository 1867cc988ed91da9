/*
 * Result types of expressions, comparisons and CASE branches over type
 * descriptors (wv/ntype.h), compatibility values for ranking overloads, and
 * the rewrite of the type tables from the server settings.
 *
 * Results depend on the server parameters COMPATIBLE_MODE, NUMBER_MODE,
 * BLANK_PAD_MODE, SPACE_COMPARE_MODE, CMP_AS_DECIMAL, JSON_MODE,
 * CLOB_MAX_CALC_LEN, BINARY_TO_LOB_FLAG, DEC_BIN_CVT_MODE and CASE_TYPE_MODE,
 * and on compatible_mode and str_len_max of global_dta_var. Every operation
 * returns 0 or a negative code and pushes nothing: -6105 data type mismatch,
 * -6102 data overflow, -6116 incomparable data type, -6119 invalid data type.
 */
#ifndef WV_NTYPE_MATCH_H
#define WV_NTYPE_MATCH_H

#include <stdint.h>

#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Operators besides the ASCII ones ('%', '&', '*', '+', '-', '/', '^', '|', '~'). */
#define NTYPE_OP_CONCAT 1000
#define NTYPE_OP_INT1 1011 /* integer operators checked like the bitwise ones */
#define NTYPE_OP_INT2 1012

#define NTYPE_CMP_CODES 29
#define NTYPE_CPT_CODES 30
/* Entry of a table pair without a type, and a compatibility value for a type
   that cannot be used. */
#define NTYPE_MAP_NONE 29
#define NTYPE_CPT_NONE (-2)

/* Process-wide tables; only ntype_priority_adjust writes them, rebuilding the
   adjusted ones from their originals on every call. */
WV_EXPORT extern int32_t ntype_cmp_map[NTYPE_CMP_CODES][NTYPE_CMP_CODES];
WV_EXPORT extern int32_t dtype_case_map[NTYPE_CMP_CODES][NTYPE_CMP_CODES];
WV_EXPORT extern int32_t ntype_cast3_digit_cmp_map[NTYPE_CMP_CODES][NTYPE_CMP_CODES];
WV_EXPORT extern int32_t ntype_cpt_map[NTYPE_CPT_CODES][NTYPE_CPT_CODES];
WV_EXPORT extern const int32_t dtype_case_map_org[NTYPE_CMP_CODES][NTYPE_CMP_CODES];
WV_EXPORT extern const int32_t ntype_cpt_map_org[NTYPE_CPT_CODES][NTYPE_CPT_CODES];

/* ---- Operators ----
 * second (may be null) receives the interval operand of a date/time
 * operation; data is passed through unread. */
WV_EXPORT int32_t ntype_match(sess_ctx *ctx, const ntype *left, const ntype *right, uint16_t op,
                              ntype *result, ntype *second, void *data, int32_t concat_mode,
                              int32_t exact);
WV_EXPORT int32_t ntype_match_check_with_op(const ntype *t, uint16_t op);
WV_EXPORT int32_t ntype_match_for_digit(sess_ctx *ctx, const ntype *left, const ntype *right,
                                        uint16_t op, int32_t exact, ntype *result);
WV_EXPORT int32_t ntype_match_for_date(const ntype *left, const ntype *right, uint16_t op,
                                       ntype *result, ntype *second);
WV_EXPORT int32_t ntype_match_for_interval(const ntype *left, const ntype *right, uint16_t op,
                                           ntype *result, void *ignored);
/* '+' between two strings: VARCHAR of the summed lengths (str_len_max when
   the sum passes it or either is a CHAR of unknown length) when
   COMPATIBLE_MODE is 1 or 3 or concat_mode is 1, else DEC(0, 0). */
WV_EXPORT void ntype_match_set_str_plus_str_ntype(const ntype *left, const ntype *right,
                                                  int32_t concat_mode, ntype *result);
WV_EXPORT int32_t ntype_match_for_binary(const ntype *left, const ntype *right, uint16_t op,
                                         ntype *result);
WV_EXPORT int32_t ntype_match_for_string_concat(sess_ctx *ctx, const ntype *left,
                                                const ntype *right, ntype *result);
WV_EXPORT ntype *ntype_get_calc_result_for_int_chr(ntype *out, sess_ctx *ctx, const ntype *number,
                                                   const ntype *string);

/* ---- Comparisons and CASE ---- */
WV_EXPORT int32_t ntype_of_cmp(sess_ctx *ctx, const ntype *left, const ntype *right, ntype *result);
WV_EXPORT int32_t ntype_of_cmp_is_json(sess_ctx *ctx, const ntype *left, const ntype *right,
                                       int32_t *is_json);
WV_EXPORT void ntype_of_digit_cmp(const ntype *left, const uint16_t *right_code, ntype *result,
                                  int32_t *flag);
WV_EXPORT int32_t ntype_digit_need_cast3(uint16_t code_a, uint16_t code_b);
WV_EXPORT int32_t ntype_of_case(sess_ctx *ctx, const ntype *left, const ntype *right, int32_t vary,
                                ntype *result);

/* ---- Compatibility values: 0 the same, a power of ten, or NTYPE_CPT_NONE ---- */
WV_EXPORT int32_t ntype_get_cpt_value(sess_ctx *ctx, const ntype *expected, const ntype *given);
WV_EXPORT int32_t ntype_get_cpt_value_low(uint32_t expected_code, uint32_t given_code);

/* Rebuilds the compatibility, cast and CASE tables from their originals and
   the settings current now; 0. The host calls it while no statement is
   compiled. */
WV_EXPORT int32_t ntype_priority_adjust(sess_ctx *ctx);

/* ---- Helpers ---- */
WV_EXPORT uint16_t ntype_get_max_prec(const ntype *a, const ntype *b);
/* Fits digits integer digits and scale into 38 digits; mode 1 keeps a scale
   of at least 6. */
WV_EXPORT void ntype_adjust_dec_define(int32_t digits, int32_t scale, uint16_t *len_out,
                                       uint16_t *prec_out, int32_t mode);
WV_EXPORT uint16_t ntype_interval_expand_prec(uint16_t prec);
WV_EXPORT void ntype_get_interval_prec(const ntype *left, const ntype *right, ntype *result);
WV_EXPORT uint16_t ntype_get_cmp_dt_prec(uint16_t code, uint16_t prec_a, uint16_t prec_b);
WV_EXPORT uint16_t ntype_adjust_interval_prec(uint16_t prec_a, uint16_t prec_b,
                                              uint16_t default_qualifier);
WV_EXPORT void ntype_adjust_datetime_prec(const ntype *left, const ntype *right, ntype *result);

WV_END_DECLS

#endif /* WV_NTYPE_MATCH_H */
