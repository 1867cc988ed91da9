/*
 * Type codes of the SQL type descriptor (wv/ntype.h): what each code means
 * for storage (batch cell, memory, value record, composite slots, record
 * length, default and display lengths), the classification predicates, the
 * numeric overflow checks that conversions call, the descriptor of a typed
 * value, and the fixed descriptors of the object-id and row-information
 * pseudo fields.
 *
 * Every table is constant and read with a bound: a code outside a table
 * gives 0. Nothing here pushes on the error stack; the checks return 0 or
 * -6102 "Data overflow".
 */
#ifndef WV_NTYPE_CODE_H
#define WV_NTYPE_CODE_H

#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Type codes that have names. */
#define NTYPE_CHAR 0
#define NTYPE_CHAR_VAR 1 /* CHAR kept in variable form */
#define NTYPE_VARCHAR 2
#define NTYPE_BIT 3
#define NTYPE_TINYINT 5
#define NTYPE_SMALLINT 6
#define NTYPE_INT 7
#define NTYPE_BIGINT 8
#define NTYPE_DEC 9
#define NTYPE_REAL 10
#define NTYPE_DOUBLE 11
#define NTYPE_BLOB 12
#define NTYPE_BOOLEAN 13
#define NTYPE_DATE 14
#define NTYPE_TIME 15
#define NTYPE_DATETIME 16
#define NTYPE_BINARY 17
#define NTYPE_VARBINARY 18
#define NTYPE_TEXT 19
#define NTYPE_INTERVAL_YM 20
#define NTYPE_INTERVAL_DT 21
#define NTYPE_TIME_TZ 22
#define NTYPE_DATETIME_TZ 23
#define NTYPE_DEC4 24 /* DEC in a 4-byte record form */
#define NTYPE_DEC8 25 /* DEC in an 8-byte record form */
#define NTYPE_DATETIME2 26
#define NTYPE_DATETIME2_TZ 27
#define NTYPE_ROWID 28
#define NTYPE_NULL 29
#define NTYPE_OBJTYPE 41
#define NTYPE_REF 42
#define NTYPE_BTR_POINTER 52
#define NTYPE_VERSION 53 /* the 32-byte version cell */
#define NTYPE_UNKNOWN 54
#define NTYPE_ARR 117
#define NTYPE_CLASS 119
#define NTYPE_RECORD 121
#define NTYPE_SARR 122

#define NTYPE_FLAG_ARR_LEN 123       /* codes 0 to 122 */
#define NTYPE_DEFAULT_LEN_ARR_LEN 29 /* codes 0 to 28 */
#define NTYPE_PREC_FLOAT 129         /* DEC: a binary FLOAT */

/* Pseudo-field numbers whose descriptors are fixed here. */
#define NTYPE_FLD_ROWINFO 0xFFF1
#define NTYPE_FLD_OID 0xFFF2

/* 1 when the type has a fixed-width record form / is held in a string cell. */
WV_EXPORT extern const int32_t ntype_represent_fixed_flag_arr[NTYPE_FLAG_ARR_LEN];
WV_EXPORT extern const int32_t ntype_represent_nstr_flag_arr[NTYPE_FLAG_ARR_LEN];
WV_EXPORT extern const int32_t ntype_default_len_arr[NTYPE_DEFAULT_LEN_ARR_LEN];
/* A CHAR of this length is never kept in variable form; the host may change it. */
WV_EXPORT extern int32_t ntype_non_varchar2_len;
/* The four pseudo-field descriptors, null outside init .. deinit. */
WV_EXPORT extern ntype *global_ntype_objtab_tp;

/* ---- Setters (no checks) ---- */
WV_EXPORT void ntype_set_ntype(ntype *t, uint16_t code);
WV_EXPORT void ntype_set_len(ntype *t, uint16_t len);
WV_EXPORT void ntype_set_prec(ntype *t, uint16_t prec);
/* type 117, len count, prec the element's type; desc the element's desc for
   a CLASS element, else (len << 16 | prec) sign-extended; aux the mark of
   which (NTYPE_ARR_AUX_*, wv/ntype_cast.h). */
WV_EXPORT void ntype_set_array_ntype(ntype *arr, const ntype *elem, uint16_t count);

/* ---- Sizes by code (0 outside the tables) ---- */
WV_EXPORT uint8_t ntype_get_bdta_len_low(uint16_t code);
WV_EXPORT uint8_t ntype_get_bdta_len(const ntype *t);
WV_EXPORT uint8_t ntype_get_mem_len_low(uint16_t code);
WV_EXPORT uint8_t ntype_get_dop_length_by_plsql_type(uint16_t code);
WV_EXPORT uint8_t ntype_get_length_low(uint16_t code);
WV_EXPORT uint8_t ntype_get_length(const ntype *t);
/* The slot table without NULL (29) and UNKNOWN DATATYPE (54). */
WV_EXPORT uint8_t ntype_get_pop_size_by_plsql_type(uint32_t code);
/* The longest record form: the declared len for strings and binaries. */
WV_EXPORT uint32_t ntype_get_max_len(const ntype *t);
/* The display length in characters. */
WV_EXPORT uint32_t ntype_get_char_len(const ntype *t);

/* The descriptor of a typed value (wv/dop_data.h) of the code: zeroed, the
   default length (0 above code 28), then the value's own precision words. */
WV_EXPORT void ntype_get_data_ntype(uint16_t code, const void *value, ntype *out);

/* ---- Classes (1 or 0) ---- */
WV_EXPORT int32_t ntype_is_integer(uint16_t code);
WV_EXPORT int32_t ntype_is_present_by_integer(uint16_t code);
WV_EXPORT int32_t ntype_is_digit(uint16_t code);
WV_EXPORT int32_t ntype_is_interval(uint16_t code);
WV_EXPORT int32_t ntype_is_binary(uint16_t code);
/* 22, 23, 27 count only while compatible_mode of global_dta_var is 1. */
WV_EXPORT int32_t ntype_is_datetime(uint16_t code);
WV_EXPORT int32_t ntype_is_date_tz(uint16_t code);
WV_EXPORT int32_t ntype_is_datetime_with_prec(uint16_t code);
WV_EXPORT int32_t ntype_is_define_datetime(uint16_t code);
WV_EXPORT int32_t ntype_is_define_datetime_tz(uint16_t code);
WV_EXPORT int32_t ntype_is_dt2_low(uint16_t code, uint16_t prec);
WV_EXPORT int32_t ntype_is_dt2(const ntype *t);
WV_EXPORT int32_t ntype_is_dt2_tz_low(uint16_t code, uint16_t prec);
WV_EXPORT int32_t ntype_is_dt2_tz(const ntype *t);
WV_EXPORT int32_t ntype_is_pltype(uint16_t code);
WV_EXPORT int32_t ntype_is_packable(uint16_t code);
WV_EXPORT int32_t ntype_is_packable_vertical(uint16_t code);
WV_EXPORT int32_t ntype_can_be_json_path(uint16_t code);
WV_EXPORT int32_t ntype_is_clen(sess_ctx *ctx, const ntype *t);
WV_EXPORT int32_t ntype_is_fix_clen(sess_ctx *ctx, const ntype *t);
WV_EXPORT int32_t ntype_is_varchar2(sess_ctx *ctx, const ntype *t);
WV_EXPORT int32_t ntype_is_number_00(const ntype *t);
WV_EXPORT int32_t ntype_is_float_dec(sess_ctx *ctx, const ntype *t);
/* which 0: JSONB (0x4000), 1: JSON in a BLOB (0x2000), other: either. */
WV_EXPORT int32_t ntype_is_jsonb(const ntype *t, int32_t which);
WV_EXPORT int32_t ntype_is_xmltype(const ntype *t);
WV_EXPORT int32_t ntype_is_empty_str(const ntype *t);
WV_EXPORT int32_t ntype_is_unsure_pltype(const ntype *t);
WV_EXPORT int32_t ntype_param_can_cvt_double_to_dec(uint16_t code, uint32_t flag);
WV_EXPORT int32_t ntype_param_is_double_to_dec(uint16_t code, uint16_t other);
WV_EXPORT int32_t ntype_check_date_to_oracle_date(const void *any, uint16_t code);

/* ---- Overflow checks: 0 or -6102 ---- */
WV_EXPORT int32_t ntype_is_tint_overflow(int64_t v);
WV_EXPORT int32_t ntype_is_sint_overflow(int64_t v);
WV_EXPORT int32_t ntype_is_lint_overflow(int64_t v);
/* Outside [-2^63, 2^63); NaN overflows. */
WV_EXPORT int32_t ntype_is_lint64_overflow(double x);
/* Beyond the largest finite double; NaN passes. */
WV_EXPORT int32_t ntype_is_double_overflow(double x);
/* Rounded to single precision beyond the largest finite float; NaN passes. */
WV_EXPORT int32_t ntype_is_float_overflow(double x);

/* ---- Pseudo-field descriptors ----
 * [0] VARBINARY 16, [1] VARBINARY 1024, [2] BLOB 0x8000 (row information),
 * [3] ROWID 12. The init returns 0 or -503 (out of memory; lookups then give
 * null); the host runs init and deinit while no other thread uses them. */
WV_EXPORT int32_t ntype_oid_rowinfo_type_init(sess_ctx *ctx);
WV_EXPORT void nytpe_oid_rowinfo_type_deinit(sess_ctx *ctx);
/* 0xFFF1: [2]; 0xFFF2: [1] when flag is nonzero, else [0]; other: [3]. */
WV_EXPORT const ntype *ntype_get_oid_or_rowinfo_tp(uint16_t field, int32_t flag);

WV_END_DECLS

#endif /* WV_NTYPE_CODE_H */
