/*
 * The message value form read into a typed value: the bytes of one column
 * value in a message, its length given apart (0xFFFE: NULL). Strings and
 * REF their bytes; 3 and 5 one byte, 6 int16, 7 int32, 8 int64; 9, 24, 25
 * the stored decimal; 10 float, 11 double; 12 and 19 the LOB bytes; 13 one
 * byte, the BOOLEAN state; the date/time codes their packed forms; 17 and
 * 18 their bytes; 20 and 21 the interval record forms; 28 the ROWID in 12
 * bytes big-endian. The batch cell reader (wv/bdta3.h, bdta3_from_msg)
 * takes the same bytes and refuses the same ones.
 */
#ifndef WV_DOP_MSG_H
#define WV_DOP_MSG_H

#include "dop_data.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* 0, or a negative code: -6119 (a code without the form), -6006 (a
   fixed-width value not of its width, a BOOLEAN byte other than 0 and 1),
   -6108 (longer than declared), -6102 (NaN or infinite REAL/DOUBLE unless
   float_no_check), the decimal's codes, the string cells' codes, all pushed
   as "dop_from_msg"; a date's or time's validation code and -6146 (zone out
   of range), not pushed. A failed read may leave the value's flag at 1: the
   caller discards the value. empty_is_null: an empty CHAR or VARCHAR value
   is NULL. */
WV_EXPORT int32_t dop_from_msg(sess_ctx *ctx, struct rt_memobj *memobj, const uint8_t *bytes,
                               uint32_t len, dop_data *value, const ntype *t,
                               int32_t empty_is_null);

WV_END_DECLS

#endif /* WV_DOP_MSG_H */
