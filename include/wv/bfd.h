/*
 * Hash folds: the 32-bit values that hash joins, hash aggregation and hash
 * partitioning compute for key values, over single typed values (`hc_get_*`)
 * and over whole batch columns (`bfd_*`), with the selectors that pick a
 * fold for a type code under the settings of `global_dta_var`.
 *
 * Two families: the plain one (strings mix into a start value of 1, NULL
 * folds to 0) and the FNV-1a one (prime 16777619 from a start value of 0,
 * a NULL of a fixed-size type folds to HC_FNV_NULL_FOLD). All arithmetic
 * wraps modulo 2^32. The families are fixed: stored hash partitions and
 * the peers of a cluster depend on every value folding as it always has.
 *
 * A hash join builds and probes with folds of one selector and one family:
 * the single-value and the batch folds of a type agree on most values but
 * not on all (empty values, DATE and TIME images, year-month intervals,
 * blank-padded strings, LOBs), so a host must never build with one side
 * and probe with the other.
 *
 * Nothing here keeps state; every function may run on any thread. The
 * selectors read `global_dta_var` at each call. The LOB folds call the host
 * through slots 16, 17 and 34 of `global_dta_hook`; with a slot empty they
 * fail with -543 "Internal error occurred during execution" rather than
 * folding every LOB alike. A LOB locator too short for its length field is
 * refused with -9114 "Invalid lob data format".
 */
#ifndef WV_BFD_H
#define WV_BFD_H

#include "bdta3.h"
#include "dop_data.h"
#include "wv_base.h"
#include "wvrd.h"

WV_BEGIN_DECLS

#define HC_FNV_PRIME 16777619u
/* The fold of a NULL in the FNV-1a folds of fixed-size types: -5901. */
#define HC_FNV_NULL_FOLD 0xFFFFE8F3u
/* At most this many bytes of a LOB enter its fold. */
#define HC_LOB_READ_MAX 32767u
/* The work area a fold hands the host's LOB-open slot. */
#define HC_LOB_OPEN_AREA 312u

/* Batch flags: force a case-sensitive (wins) or case-insensitive string fold. */
#define BFD_FLAG_CS 0x100u
#define BFD_FLAG_NCS 0x200u

/* (ctx, column slot, rows, out[rows]): 0 or a negative code. */
typedef int32_t (*bfd_fold_fn)(sess_ctx *ctx, const bdta3_col *slot, uint32_t n, uint32_t *out);
/* (ctx, value, error): the fold; *error is 0 or a LOB fold's negative code. */
typedef uint32_t (*hc_fold_fn)(sess_ctx *ctx, const dop_data *v, int32_t *error);

/* ---- Byte workers (no NULL handling) ---- */
WV_EXPORT uint32_t hc_get_varlen_fold_cs_low(const void *p, uint32_t n);
WV_EXPORT uint32_t hc_get_varlen_fold_ncs_low(const void *p, uint32_t n);
/* The sampled fold of strings over 64 bytes. */
WV_EXPORT uint32_t bfd_varlen_low_cs_max(const void *p, uint32_t n);
WV_EXPORT uint32_t bfd_varlen_low_ncs_max(const void *p, uint32_t n);
/* FNV-1a with trailing blanks stripped; 0 for a null pointer. */
WV_EXPORT uint32_t bfd_varlen_low_cs_for_wvhash2(const void *p, uint32_t n);
WV_EXPORT uint32_t bfd_varlen_low_ncs_for_wvhash2(const void *p, uint32_t n);
WV_EXPORT uint32_t hc_get_varlen_cs_fold_fnv1a_low(const void *p, uint32_t n);
WV_EXPORT uint32_t hc_get_int_fnv1_fold_low(int32_t v);
WV_EXPORT uint32_t hc_get_int64_fnv1_fold_low(int64_t v);
WV_EXPORT uint32_t bfd_calc_dec_fold_single(const xdec *d);
WV_EXPORT uint32_t bfd_calc_rowid_fold_single(const wvrd *r);

/* ---- Single-value folds, plain family ---- */
WV_EXPORT uint32_t hc_get_l4_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_int_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_int64_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
/* DOUBLE and REAL: both zeros fold as +0.0 and every NaN as the quiet NaN,
   as the compare holds them equal. */
WV_EXPORT uint32_t hc_get_double_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_float_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_dec_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_datetime_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_time_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_time_with_tz_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_datetime_with_tz_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_ivym_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_ivdt_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_rowid_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_varlen_cs_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_varlen_ncs_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
/* Trailing 0x00 bytes are stripped as well as blanks (compatibility mode 3). */
WV_EXPORT uint32_t hc_get_binary_fold_in_sqlserver_mode(sess_ctx *ctx, const dop_data *v,
                                                        int32_t *error);

/* ---- Single-value folds, FNV-1a family ---- */
WV_EXPORT uint32_t hc_get_int_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_int64_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_double_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_float_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_dec_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_datetime_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_time_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_time_with_tz_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_datetime_with_tz_fnv1_fold(sess_ctx *ctx, const dop_data *v,
                                                     int32_t *error);
WV_EXPORT uint32_t hc_get_ivym_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_ivdt_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_rowid_fnv1_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_varlen_cs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_varlen_ncs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, int32_t *error);

/* ---- Single-value LOB folds: at most HC_LOB_READ_MAX bytes, untrimmed ---- */
WV_EXPORT uint32_t hc_get_lob_cs_fold(sess_ctx *ctx, const dop_data *v, uint8_t is_text,
                                      int32_t *error);
WV_EXPORT uint32_t hc_get_lob_ncs_fold(sess_ctx *ctx, const dop_data *v, uint8_t is_text,
                                       int32_t *error);
WV_EXPORT uint32_t hc_get_lob_cs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, uint8_t is_text,
                                            int32_t *error);
WV_EXPORT uint32_t hc_get_lob_ncs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, uint8_t is_text,
                                             int32_t *error);
WV_EXPORT uint32_t hc_get_blob_cs_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_blob_ncs_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_clob_cs_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_clob_ncs_fold(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_blob_cs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_blob_ncs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_clob_cs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, int32_t *error);
WV_EXPORT uint32_t hc_get_clob_ncs_fold_fnv1a(sess_ctx *ctx, const dop_data *v, int32_t *error);

/* ---- Batch folds: a row without a value takes the member's NULL fold ---- */
#define WV_BFD_DECL(name)                                                                          \
    WV_EXPORT int32_t name(sess_ctx *ctx, const bdta3_col *slot, uint32_t n, uint32_t *out)
WV_BFD_DECL(bfd_l4);
WV_BFD_DECL(bfd_ge4);
WV_BFD_DECL(bfd_int64);
WV_BFD_DECL(bfd_double);
WV_BFD_DECL(bfd_double_lpq);
WV_BFD_DECL(bfd_float);
WV_BFD_DECL(bfd_dec);
WV_BFD_DECL(bfd_date);
WV_BFD_DECL(bfd_time);
WV_BFD_DECL(bfd_datetime);
WV_BFD_DECL(bfd_time_with_tz);
WV_BFD_DECL(bfd_datetime_with_tz);
WV_BFD_DECL(bfd_ivym);
WV_BFD_DECL(bfd_ivdt);
WV_BFD_DECL(bfd_rowid);
WV_BFD_DECL(bfd_char1);
WV_BFD_DECL(bfd_varlen_cs);
WV_BFD_DECL(bfd_varlen_ncs);
WV_BFD_DECL(bfd_get_binary_fold_in_sqlserver_mode);
/* Blank-padding members: a value folds with its implied blanks written out
   (and, when its own bytes end in a blank, untrimmed), NULL to
   HC_FNV_NULL_FOLD. */
WV_BFD_DECL(bfd_varlen_with_blank_cs);
WV_BFD_DECL(bfd_varlen_with_blank_ncs);
WV_BFD_DECL(bfd_varlen_cs_with_blank_fnv1a);
WV_BFD_DECL(bfd_varlen_ncs_with_blank_fnv1a);
WV_BFD_DECL(bfd_l4_fnv1a);
WV_BFD_DECL(bfd_ge4_fnv1a);
WV_BFD_DECL(bfd_int64_fnv1a);
WV_BFD_DECL(bfd_double_fnv1a);
WV_BFD_DECL(bfd_float_fnv1a);
WV_BFD_DECL(bfd_dec_fnv1a);
WV_BFD_DECL(bfd_date_fnv1a);
WV_BFD_DECL(bfd_time_fnv1a);
WV_BFD_DECL(bfd_datetime_fnv1a);
WV_BFD_DECL(bfd_time_with_tz_fnv1a);
WV_BFD_DECL(bfd_datetime_with_tz_fnv1a);
WV_BFD_DECL(bfd_ivym_fnv1a);
WV_BFD_DECL(bfd_ivdt_fnv1a);
WV_BFD_DECL(bfd_rowid_fnv1a);
WV_BFD_DECL(bfd_varlen_cs_fnv1a);
WV_BFD_DECL(bfd_varlen_ncs_fnv1a);
/* LOB batch folds: the first HC_LOB_READ_MAX bytes of each LOB, trailing
   blanks stripped. A failing row folds to 0 and the rows after it are not
   written; the code is pushed and returned. */
WV_BFD_DECL(bfd_blob_cs);
WV_BFD_DECL(bfd_clob_cs);
WV_BFD_DECL(bfd_blob_ncs);
WV_BFD_DECL(bfd_clob_ncs);
WV_BFD_DECL(bfd_blob_cs_fnv1a);
WV_BFD_DECL(bfd_clob_cs_fnv1a);
WV_BFD_DECL(bfd_blob_ncs_fnv1a);
WV_BFD_DECL(bfd_clob_ncs_fnv1a);
#undef WV_BFD_DECL
#define WV_BFD_LOB_DECL(name)                                                                      \
    WV_EXPORT int32_t name(sess_ctx *ctx, uint8_t is_text, const bdta3_col *slot, uint32_t n,      \
                           uint32_t *out)
WV_BFD_LOB_DECL(bfd_lob_cs);
WV_BFD_LOB_DECL(bfd_lob_ncs);
WV_BFD_LOB_DECL(bfd_lob_cs_fnv1a);
WV_BFD_LOB_DECL(bfd_lob_ncs_fnv1a);
#undef WV_BFD_LOB_DECL

/* out[i] = out[i] * 4^m + the m column folds of row i, most significant first. */
WV_EXPORT void bfd_makeup_folds(uint32_t **row_folds, uint16_t m, uint32_t *out, uint32_t count);

/* ---- Selectors: null for a type without a fold ---- */
WV_EXPORT bfd_fold_fn bfd_get_fold_fun(uint16_t type, uint32_t flags);
/* CHAR(1) folds by its one byte only when it compares case-sensitively. */
WV_EXPORT bfd_fold_fn bfd_get_fold_fun_with_len(const ntype *t, uint32_t flags);
WV_EXPORT bfd_fold_fn bfd_get_fold_fun2(uint16_t type, uint32_t flags);
WV_EXPORT bfd_fold_fn bfd_get_fold_fun3(uint16_t type, uint32_t flags);
WV_EXPORT hc_fold_fn hc_get_fold_fun(uint16_t type);
WV_EXPORT hc_fold_fn hc_get_fold_fnv1_fun(uint16_t type);

WV_END_DECLS

#endif /* WV_BFD_H */
