/*
 * The conversion dispatchers of the call interface and the statement's
 * field-encryption marks, for the host programs of the product family that
 * convert values and build requests with the library's own rules.
 *
 * wpi_ctype2dtype turns an application value of a C type into the server
 * form of a column, parameter or object-field type: source and its length
 * (WSQL_NTS for NUL-terminated text), C type, destination and its
 * capacity, the target type, the conversion context; out: bytes written,
 * source characters used, source bytes used. It answers the cell's result:
 * 70000, a warning (70001: the value travels as NULL), or a negative code.
 *
 * wpi_dtype2ctype turns one server value into an application buffer of a
 * C type: out the source bytes used, the bytes written (terminator
 * excluded) and the full length of the converted value.
 *
 * wpi_dtype2ctype_ex converts rows [first, first + n) of one column of a
 * column batch into the bound-buffer array `fill`, each row's outcome in
 * the rowset's per-row record `err`; consumed and returned (may be null)
 * receive one entry a row. 70000 when every row ran, whatever the rows'
 * own outcomes, else the code that ended the call.
 *
 * The type, context, bound-buffer array and per-row record are the
 * library's own records; a host program takes them from the library's
 * builders, never lays them out itself.
 *
 * The field-encryption marks of a statement say which of its parameters
 * and columns travel encrypted: wpi_stmt_init_fe_flag makes room for marks
 * 0 to highest, all clear (70000, or -70017); wpi_stmt_set_fe_flag marks
 * index (0); wpi_stmt_get_fe_flag answers 1 for a marked index, else 0;
 * wpi_reset_fe_flag clears every mark (0). Without field encryption on the
 * connection no mark is kept. wpi_stmt_get_stmtid answers the statement's
 * id on the primary server (0) or the other server of a pair (1), -1 while
 * that server has none. Each answers WSQL_INVALID_HANDLE (-2) for a handle
 * that is no usable statement.
 */
#ifndef WV_WPI_CONV_H
#define WV_WPI_CONV_H

#include <stdint.h>

#include "wpi.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct dtype_info;
struct zone_info;
struct bdta3_col;
struct fill_info;
struct err_info;

WV_EXPORT int32_t wpi_ctype2dtype(const void *src, int64_t src_len, int16_t ctype, void *dst,
                                  int64_t dst_cap, const struct dtype_info *type,
                                  struct zone_info *zone, int64_t *written, int64_t *used_chars,
                                  int64_t *used_bytes);
WV_EXPORT int32_t wpi_dtype2ctype(const struct dtype_info *type, const uint8_t *value,
                                  uint32_t value_len, int16_t ctype, void *buf, int64_t buf_len,
                                  struct zone_info *zone, int32_t flag, int32_t *consumed,
                                  int64_t *written, int64_t *full);
WV_EXPORT int32_t wpi_dtype2ctype_ex(const struct dtype_info *type, const struct bdta3_col *col,
                                     uint32_t first, uint32_t n, int16_t ctype,
                                     struct zone_info *zone, int32_t *consumed, int64_t *returned,
                                     struct fill_info *fill, struct err_info *err);

WV_EXPORT int32_t wpi_stmt_init_fe_flag(dhstmt stmt, int32_t highest);
WV_EXPORT int32_t wpi_stmt_set_fe_flag(dhstmt stmt, int32_t index);
WV_EXPORT int32_t wpi_stmt_get_fe_flag(dhstmt stmt, int32_t index);
WV_EXPORT int32_t wpi_reset_fe_flag(dhstmt stmt);
WV_EXPORT int32_t wpi_stmt_get_stmtid(dhstmt stmt, int32_t server);

WV_END_DECLS

#endif /* WV_WPI_CONV_H */
