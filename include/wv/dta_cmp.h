/*
 * Typed comparators of values (wv/dop_data.h), their tables by type code
 * and the lookups that pick a member once per column, and the
 * interpolation family that places a value between two bounds.
 *
 * A comparator gives -1, 0 or 1. Order of the plain and descending members:
 * NULL (flag 0 or 8, all equal) first, then NULL2 (flag 3, all equal), then
 * SQL_MIN (flag 5) below every value, the values, and SQL_MAX (flag 6) above
 * every value; the descending members reverse the values only, never the
 * flags' places. The _without_nullflag members take values known not to be
 * NULL (SQL_MIN and SQL_MAX keep their places); the _ex members compare a
 * value's payload with a raw batch cell (wv/bdta3.h: int32, int64, float,
 * double, the 30-byte decimal, the 13-byte date/time, the intervals, the
 * ROWID, or a colstr for strings, binaries and LOBs), a SQL_MIN or SQL_MAX
 * value keeping its place.
 *
 * REAL and DOUBLE: NaN after every number and equal to NaN; -0.0 equals 0.0.
 * Strings compare under the flags of wv_mbsncmp_with_flag_f (0x100 bytewise,
 * 0x200 case-insensitive); the string members set SESS_FLAG_STR_PAD_EQUAL
 * when two strings are equal but for their implied blanks. BLOB and TEXT
 * ask the host (slot 15 of global_dta_hook; BLOB with flag 0x400 as JSON,
 * slot 25): without a host record in the session, without the slot, or when
 * the host fails, the code (-543, or the host's) is pushed and the result
 * is 2, never "equal".
 *
 * Comparators keep no state, never allocate and read the settings at each
 * call; look them up once per column.
 */
#ifndef WV_DTA_CMP_H
#define WV_DTA_CMP_H

#include "dop_data.h"

WV_BEGIN_DECLS

#define DTA_CMP_FAILED 2 /* a LOB or JSON compare the host could not do */
#define DTA_CMP_FLAG_JSON 0x400

typedef int32_t (*dta_cmp_fn)(sess_ctx *ctx, const dop_data *a, const dop_data *b, uint16_t flags);
typedef int32_t (*dta_cmp_ex_fn)(sess_ctx *ctx, const dop_data *a, const void *key, uint16_t flags);
typedef double (*dta_cmp_percent_fn)(sess_ctx *ctx, const dop_data *low, const dop_data *value,
                                     const dop_data *high);

#define DTA_CMP_DECL(cls)                                                                          \
    WV_EXPORT int32_t dta_cmp_##cls(sess_ctx *ctx, const dop_data *a, const dop_data *b,           \
                                    uint16_t flags);                                               \
    WV_EXPORT int32_t dta_cmp_##cls##_ex(sess_ctx *ctx, const dop_data *a, const void *key,        \
                                         uint16_t flags);                                          \
    WV_EXPORT int32_t dta_cmp_##cls##_without_nullflag(sess_ctx *ctx, const dop_data *a,           \
                                                       const dop_data *b, uint16_t flags)
#define DTA_CMP_DECL_DESC(cls)                                                                     \
    WV_EXPORT int32_t dta_cmp_##cls##_desc(sess_ctx *ctx, const dop_data *a, const dop_data *b,    \
                                           uint16_t flags)
#define DTA_CMP_DECL_DESC_WN(cls)                                                                  \
    WV_EXPORT int32_t dta_cmp_##cls##_desc_without_nullflag(sess_ctx *ctx, const dop_data *a,      \
                                                            const dop_data *b, uint16_t flags)
#define DTA_CMP_DECL_PERCENT(cls)                                                                  \
    WV_EXPORT double dta_cmp_percent_##cls(sess_ctx *ctx, const dop_data *low,                     \
                                           const dop_data *value, const dop_data *high)

DTA_CMP_DECL(int);
DTA_CMP_DECL(int64);
DTA_CMP_DECL(float);
DTA_CMP_DECL(double);
DTA_CMP_DECL(dec);
DTA_CMP_DECL(str);
DTA_CMP_DECL(bin);
DTA_CMP_DECL(blob);
DTA_CMP_DECL(clob);
DTA_CMP_DECL(date);
DTA_CMP_DECL(time);
DTA_CMP_DECL(timestamp);
DTA_CMP_DECL(time_tz);
DTA_CMP_DECL(datetime_tz);
DTA_CMP_DECL(ivym);
DTA_CMP_DECL(ivdt);
DTA_CMP_DECL(rowid);

DTA_CMP_DECL_DESC(int);
DTA_CMP_DECL_DESC(int64);
DTA_CMP_DECL_DESC(float);
DTA_CMP_DECL_DESC(double);
DTA_CMP_DECL_DESC(dec);
DTA_CMP_DECL_DESC(str);
DTA_CMP_DECL_DESC(bin);
DTA_CMP_DECL_DESC(date);
DTA_CMP_DECL_DESC(time);
DTA_CMP_DECL_DESC(timestamp);
DTA_CMP_DECL_DESC(time_tz);
DTA_CMP_DECL_DESC(datetime_tz);
DTA_CMP_DECL_DESC(ivym);
DTA_CMP_DECL_DESC(ivdt);
DTA_CMP_DECL_DESC(rowid);
DTA_CMP_DECL_DESC(real_rowid);

DTA_CMP_DECL_DESC_WN(int);
DTA_CMP_DECL_DESC_WN(int64);
DTA_CMP_DECL_DESC_WN(float);
DTA_CMP_DECL_DESC_WN(double);
DTA_CMP_DECL_DESC_WN(dec);
DTA_CMP_DECL_DESC_WN(str);
DTA_CMP_DECL_DESC_WN(date);
DTA_CMP_DECL_DESC_WN(time);
DTA_CMP_DECL_DESC_WN(timestamp);
DTA_CMP_DECL_DESC_WN(time_tz);
DTA_CMP_DECL_DESC_WN(datetime_tz);
DTA_CMP_DECL_DESC_WN(ivym);
DTA_CMP_DECL_DESC_WN(ivdt);

DTA_CMP_DECL_PERCENT(int);
DTA_CMP_DECL_PERCENT(int64);
DTA_CMP_DECL_PERCENT(float);
DTA_CMP_DECL_PERCENT(double);
DTA_CMP_DECL_PERCENT(dec);
DTA_CMP_DECL_PERCENT(str);
DTA_CMP_DECL_PERCENT(bin);
DTA_CMP_DECL_PERCENT(date);
DTA_CMP_DECL_PERCENT(time);
DTA_CMP_DECL_PERCENT(timestamp);
DTA_CMP_DECL_PERCENT(ivym);
DTA_CMP_DECL_PERCENT(ivdt);

/* Strings counting implied blanks: equal but for them, fewer first. */
WV_EXPORT int32_t dta_cmp_str_with_blank(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                         uint16_t flags);
WV_EXPORT int32_t dta_cmp_str_ex_with_blank(sess_ctx *ctx, const dop_data *a, const void *key,
                                            uint16_t flags);
WV_EXPORT int32_t dta_cmp_str_with_blank_without_nullflag(sess_ctx *ctx, const dop_data *a,
                                                          const dop_data *b, uint16_t flags);
WV_EXPORT int32_t dta_cmp_str_desc_with_blank(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                              uint16_t flags);
/* INT-class and BIGINT payloads of values known not to be NULL. */
WV_EXPORT int32_t dta_cmp_int_not_null(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                       uint16_t flags);
WV_EXPORT int32_t dta_cmp_int64_not_null(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                         uint16_t flags);
/* The host's JSON compare (slot 25) after the NULL order. */
WV_EXPORT int32_t dta_cmp_jsonb(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                uint16_t flags);
/* ROWIDs by their 64-bit row numbers alone, signed. */
WV_EXPORT int32_t dta_cmp_real_rowid(sess_ctx *ctx, const dop_data *a, const dop_data *b,
                                     uint16_t flags);

/* ---- Tables by type code and their lookups ---- */
#define DTA_CMP_TABLE_LEN 31
#define DTA_CMP_PERCENT_TABLE_LEN 30

WV_EXPORT extern const dta_cmp_fn dta_cmp_fun_cluster[DTA_CMP_TABLE_LEN];
WV_EXPORT extern const dta_cmp_fn dta_cmp_with_blank_fun_cluster[DTA_CMP_TABLE_LEN];
WV_EXPORT extern const dta_cmp_ex_fn dta_cmp_fun_ex_cluster[DTA_CMP_TABLE_LEN];
WV_EXPORT extern const dta_cmp_fn dta_cmp_fun_without_nullflag_cluster[DTA_CMP_TABLE_LEN];
WV_EXPORT extern const dta_cmp_percent_fn dta_cmp_percent_fun_cluster[DTA_CMP_PERCENT_TABLE_LEN];

/* Null for a code beyond the table or without a comparator. VARCHAR (2)
   takes the with-blank member when blank_pad_mode or blank_pad_mode2 is 1
   (dta_cmp_fun_search, dta_cmp_fun_ex_search,
   dta_cmp_fun_without_nullflag_search), when blank_pad_mode is 1
   (dta_cmp_fun_search_ex), or always (dta_cmp_fun_ex_search2). */
WV_EXPORT dta_cmp_fn dta_cmp_fun_search(uint16_t code);
WV_EXPORT dta_cmp_fn dta_cmp_fun_search_ex(uint16_t code);
WV_EXPORT dta_cmp_fn dta_cmp_with_blank_fun_search(uint16_t code);
WV_EXPORT dta_cmp_ex_fn dta_cmp_fun_ex_search(uint16_t code);
WV_EXPORT dta_cmp_ex_fn dta_cmp_fun_ex_search2(uint16_t code);
WV_EXPORT dta_cmp_fn dta_cmp_fun_without_nullflag_search(uint16_t code);
WV_EXPORT dta_cmp_percent_fn dta_cmp_percent_fun_search(uint16_t code);

WV_END_DECLS

#endif /* WV_DTA_CMP_H */
