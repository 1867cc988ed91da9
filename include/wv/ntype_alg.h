/*
 * Type algebra of the SQL type descriptor (wv/ntype.h): type names and the
 * alias table that reads them, interval qualifier names, the built-in
 * spatial class ids, applying a declaration's numbers to a descriptor, the
 * declaration text of a descriptor and the character/byte length rules.
 *
 * Names depend on compatible_mode of global_dta_var and on the server
 * parameters NUMBER_MODE, LENGTH_IN_CHAR, GLOBAL_CHARSET, CHAR_FIX_STORAGE
 * and GLOBAL_STR_CASE_SENSITIVE, read at the moment of use. Nothing here
 * pushes on the error stack: the codes are returned.
 */
#ifndef WV_NTYPE_ALG_H
#define WV_NTYPE_ALG_H

#include <stdint.h>

#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* A buffer for declaration and parameter type texts: the longest fixed text
   ("TIMESTAMP(65535) WITH LOCAL TIME ZONE") and the longest interval text
   fit, with the terminating zero; host names are cut to it. */
#define NTYPE_NAME_BUF 48

/* Qualifier numbers of intervals; 13 is "no qualifier". */
#define NTYPE_INTERVAL_QUA_NONE 13

/* Class ids of the built-in spatial and point-cloud classes. */
#define NTYPE_CLSID_GEO_FIRST 0xE000064u
#define NTYPE_CLSID_GEO_LAST 0xE00006Fu
#define NTYPE_CLSID_GEO2_FIRST 0xE000071u
#define NTYPE_CLSID_GEO2_GEOMETRY_LAST 0xE000080u
#define NTYPE_CLSID_GEO2_GEOGRAPHY 0xE000081u
#define NTYPE_CLSID_PCPOINT 0xE000087u
#define NTYPE_CLSID_PCPATCH 0xE000088u
/* The precision word of a BLOB that holds an object (class id in ext). */
#define NTYPE_PREC_BLOB_OBJECT 5

/* ---- Names (constant strings) ---- */
WV_EXPORT const char *ntype_to_name(const ntype *t);
WV_EXPORT const char *sqltype_to_name(uint16_t code);
/* The type code of a name (whole, case-insensitive), -1 when unknown. */
WV_EXPORT int32_t ntype_from_name(const char *name);
/* 0 to 12, or 13 for anything else. */
WV_EXPORT int32_t ntype_interval_qua_from_name(const char *name);
WV_EXPORT int32_t ntype_name_is_ora_float(const char *name);
WV_EXPORT int32_t ntype_from_name_for_sys(sess_ctx *ctx, const char *name);
WV_EXPORT int32_t ntype_number_mode_match(sess_ctx *ctx, const ntype *t, const char *name);
WV_EXPORT const char *ntype_get_lt_timestamp_prefix(uint16_t code);

/* ---- Built-in classes: lookups give the id or -1 ---- */
WV_EXPORT int32_t ntype_get_geo_clsid_by_name(const char *name);
WV_EXPORT int32_t ntype_get_geo2_clsid_by_name(const char *name);
WV_EXPORT int32_t ntype_get_pointcloud_clsid_by_name(const char *name);
WV_EXPORT int32_t ntype_is_geo_cls(const ntype *t);
WV_EXPORT int32_t ntype_is_geo2_cls(const ntype *t);
WV_EXPORT int32_t ntype_is_geo2_geometry_cls(const ntype *t);
WV_EXPORT int32_t ntype_is_geo2_geography_cls(const ntype *t);
WV_EXPORT int32_t ntype_is_pointcloud_pcpoint_cls(const ntype *t);
WV_EXPORT int32_t ntype_is_pointcloud_pcpatch_cls(const ntype *t);
WV_EXPORT int32_t ntype_is_geo_blob(const ntype *t);
WV_EXPORT int32_t ntype_is_geo2_geometry_blob(const ntype *t);
WV_EXPORT int32_t ntype_is_geo2_geography_blob(const ntype *t);
WV_EXPORT int32_t ntype_is_pointcloud_pcpoint_blob(const ntype *t);
WV_EXPORT int32_t ntype_is_pointcloud_pcpatch_blob(const ntype *t);
WV_EXPORT int32_t ntype_belong_collection(uint32_t clsid);
/* A CLASS described as a result set. */
WV_EXPORT int32_t ntype_is_cursor(const ntype *t);

/* ---- Declarations ----
 * Applies count numbers (p1, then p2) of a declaration written with name to
 * t, whose type is already set; max_prec asks for DEC precision 38. 0, or
 * -6119, -6121, -6143, -6144. FLOAT(n) with n up to 24 on DOUBLE becomes
 * REAL (code 10, len 4); name is never written. */
WV_EXPORT int32_t ntype_set_and_check_prec(sess_ctx *ctx, ntype *t, const char *name,
                                           int32_t allow_lob_len, int32_t p1, int32_t p2,
                                           int32_t count, int32_t max_prec);
/* buf holds NTYPE_NAME_BUF bytes. 0, or -2004 (buf untouched). */
WV_EXPORT int32_t ntype_to_typedef_name(sess_ctx *ctx, const ntype *t, char *buf);
/* dst holds NTYPE_NAME_BUF bytes; is_user_type gets 1 for arrays, records
   and user classes. 0 or the error of ntype_to_typedef_name. */
WV_EXPORT int32_t ntype_get_para_type_str(sess_ctx *ctx, const ntype *t, char *dst,
                                          int32_t *is_user_type, int32_t simple,
                                          uint16_t declared_len);
/* "VARCHAR(n)" into buf (NTYPE_NAME_BUF bytes). */
WV_EXPORT void ntype_get_char_org_len(sess_ctx *ctx, int32_t ignored, uint16_t len,
                                      uint16_t declared_len, char *buf);
WV_EXPORT int32_t ntype_length_char2byte(sess_ctx *ctx, int32_t chars);
WV_EXPORT int32_t ntype_varchar_need_adjust_len(sess_ctx *ctx, const ntype *t);
WV_EXPORT int32_t ntype_can_using_outtext(const ntype *t);

WV_END_DECLS

#endif /* WV_NTYPE_ALG_H */
