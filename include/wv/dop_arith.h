/*
 * Arithmetic on typed values (wv/dop_data.h) in place, comparison constants
 * rewritten into the domain of an integer or REAL column, the text of a
 * value for messages, and two host code predicates.
 *
 * The result's flag is the AND of the operands' flags; 0 makes it NULL with
 * no arithmetic. A failure returns its code and leaves the first operand as
 * it was. Codes: -2004 unsupported SQL type, -6102 data overflow, -6103
 * divide zero, -6108 string truncated, and those of the decimal, interval
 * and date/time operations. Nothing is pushed but by dop_value_to_str.
 */
#ifndef WV_DOP_ARITH_H
#define WV_DOP_ARITH_H

#include <stdint.h>

#include "dop_data.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* a = a + b. A date/time result of an interval a (INTERVAL + DATE) is
   written over a, whose node must be a 20-byte date/time node. */
WV_EXPORT int32_t dop_data_add(sess_ctx *ctx, dop_data *a, uint16_t a_type, const dop_data *b,
                               uint16_t b_type);
WV_EXPORT int32_t dop_data_sub(sess_ctx *ctx, dop_data *a, uint16_t a_type, const dop_data *b,
                               uint16_t b_type);
/* out (an INT value) = how many whole times b goes into a. */
WV_EXPORT int32_t dop_data_div(sess_ctx *ctx, dop_data *a, uint16_t a_type, const dop_data *b,
                               uint16_t b_type, dop_data *out);

WV_EXPORT int32_t dop_data_add_int(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_int(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_int64(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_int64(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_int64_int(int64_t *total, int32_t v);
WV_EXPORT int32_t dop_data_add_float(sess_ctx *ctx, dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_float(sess_ctx *ctx, dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_double(sess_ctx *ctx, dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_double(sess_ctx *ctx, dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_dec(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_dec(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_ivym(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_ivym(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_ivdt(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_sub_ivdt(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_add_str(dop_data *a, const dop_data *b);
WV_EXPORT int32_t dop_data_div_int(const dop_data *a, const dop_data *b, dop_data *out);
WV_EXPORT int32_t dop_data_div_int64(const dop_data *a, const dop_data *b, dop_data *out);
WV_EXPORT int32_t dop_data_div_dec(const dop_data *a, const dop_data *b, dop_data *out);
WV_EXPORT int32_t dop_data_div_float(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                     dop_data *out);
WV_EXPORT int32_t dop_data_div_double(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                      dop_data *out);
WV_EXPORT int32_t dop_data_div_ivym(const dop_data *a, const dop_data *b, dop_data *out);
WV_EXPORT int32_t dop_data_div_ivdt(const dop_data *a, const dop_data *b, dop_data *out);

/* ---- Comparison rewriting: out gets flag 1 and the bound, or flag 0 when no
   value of its type satisfies the comparison. ---- */
#define DOP_CVT(name) WV_EXPORT void name(const dop_data *value, dop_data *out)
DOP_CVT(dop_cvt_for_e_float_to_e_int);
DOP_CVT(dop_cvt_for_e_double_to_e_int);
DOP_CVT(dop_cvt_for_e_dec_to_e_int);
DOP_CVT(dop_cvt_for_e_dec_to_e_int64);
DOP_CVT(dop_cvt_for_e_int64_to_e_int);
DOP_CVT(dop_cvt_for_e_dec_to_e_float);
DOP_CVT(dop_cvt_for_e_double_to_e_float);
DOP_CVT(dop_cvt_for_l_dec_to_le_int);
DOP_CVT(dop_cvt_for_l_dec_to_le_int64);
DOP_CVT(dop_cvt_for_le_dec_to_le_int);
DOP_CVT(dop_cvt_for_le_dec_to_le_int64);
DOP_CVT(dop_cvt_for_g_dec_to_ge_int);
DOP_CVT(dop_cvt_for_g_dec_to_ge_int64);
DOP_CVT(dop_cvt_for_ge_dec_to_ge_int);
DOP_CVT(dop_cvt_for_ge_dec_to_ge_int64);
#undef DOP_CVT

/* ---- Plan constants: a value's payload without its flag, laid out as in
   dop_data from its first byte; strings as a cell, CLASS (119) as an
   nblob_obj. Unsupported codes: -543, logged and pushed. ---- */
WV_EXPORT int32_t dop_from_imd(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *value,
                               uint16_t code, const void *imd);
WV_EXPORT int32_t dop_null_from_imd(sess_ctx *ctx, void *ignored, dop_data *value, uint16_t code);
/* Codes without a constant form: nothing, 0. */
WV_EXPORT int32_t dop_to_imd(sess_ctx *ctx, struct rt_memobj *memobj, const dop_data *value,
                             uint16_t code, void *imd);

/* The text of a value into buf (buf_len bytes, at least 1); 0 or a pushed
   negative code. */
WV_EXPORT int32_t dop_value_to_str(sess_ctx *ctx, uint16_t code, const dop_data *value, char *buf,
                                   uint32_t buf_len);

WV_EXPORT int32_t dop_is_supstore(uint16_t code);
WV_EXPORT int32_t dop_lea_need_rt_cls(uint16_t code);

WV_END_DECLS

#endif /* WV_DOP_ARITH_H */
