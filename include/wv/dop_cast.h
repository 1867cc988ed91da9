/*
 * Casts of typed values (wv/dop_data.h) in memory: the front door
 * dop_data_cast_ex, the table of cast functions by target type code, and the
 * narrower cast between the numeric types.
 *
 * Errors are negative codes pushed on the session's error stack: -2004
 * unsupported SQL type, -2300 invalid ROWID, -6102 data overflow, -6105 data
 * type mismatch, -6111 fail to cast string, -6119 invalid data type, -6120
 * type cast is forbidden, and the codes of the parsers and stores. After a
 * failure the target's flag is the source's and its payload is undefined.
 */
#ifndef WV_DOP_CAST_H
#define WV_DOP_CAST_H

#include <stdint.h>

#include "dop_data.h"
#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

typedef int32_t (*dop_data_cast_fn)(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *src_type,
                                    const ntype *dst_type, const dop_data *src, dop_data *dst);

#define DOP_CAST_FUN_ARR_LEN 30
/* By target code 0 to 29; null where no cast leads to the code. */
WV_EXPORT extern const dop_data_cast_fn dop_data_cast_fun_arr[DOP_CAST_FUN_ARR_LEN];

/* A target code of 30 or more gives -6120. */
WV_EXPORT int32_t dop_data_cast_ex(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *src_type,
                                   const ntype *dst_type, const dop_data *src, dop_data *dst);
WV_EXPORT int32_t dop_data_can_cast(sess_ctx *ctx, const ntype *src_type, const ntype *dst_type);
/* Between TINYINT, SMALLINT, INT, BIGINT, REAL and DOUBLE only. */
WV_EXPORT int32_t dop_data_cast(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *src_type,
                                const ntype *dst_type, const dop_data *src, dop_data *dst);

#define DOP_CAST_MEMBER(name)                                                                      \
    WV_EXPORT int32_t name(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *src_type,         \
                           const ntype *dst_type, const dop_data *src, dop_data *dst)
DOP_CAST_MEMBER(dop_data_cast_str);
DOP_CAST_MEMBER(dop_data_cast_clob);
DOP_CAST_MEMBER(dop_data_cast_binary);
DOP_CAST_MEMBER(dop_data_cast_blob);
DOP_CAST_MEMBER(dop_data_cast_bit);
DOP_CAST_MEMBER(dop_data_cast_tinyint);
DOP_CAST_MEMBER(dop_data_cast_smallint);
DOP_CAST_MEMBER(dop_data_cast_int);
DOP_CAST_MEMBER(dop_data_cast_int64);
DOP_CAST_MEMBER(dop_data_cast_xdec);
DOP_CAST_MEMBER(dop_data_cast_float);
DOP_CAST_MEMBER(dop_data_cast_double);
DOP_CAST_MEMBER(dop_data_cast_date);
DOP_CAST_MEMBER(dop_data_cast_time);
DOP_CAST_MEMBER(dop_data_cast_datetime);
DOP_CAST_MEMBER(dop_data_cast_datetime_tz);
DOP_CAST_MEMBER(dop_data_cast_rowid);
#undef DOP_CAST_MEMBER

WV_END_DECLS

#endif /* WV_DOP_CAST_H */
