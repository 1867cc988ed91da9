/*
 * Fast-loader table, index and column information: before a load the tool
 * asks the server to describe the target table. Schema and table names are
 * converted to the server's code page (-70062 for the schema, -70063 for a
 * later name that does not convert whole; nothing is sent then). Every call
 * checks its handle (WSQL_INVALID_HANDLE), clears the connection's records
 * and answers 0, or -1 with a record: the server's code and text, the round
 * trip's code, -70101 for a reply that does not hold together, or -70084
 * "Invalid argument" when the result does not fit bufcap bytes (nothing is
 * written beyond the capacity). These calls write no trace lines.
 */
#ifndef WV_WPI_FLDR_INFO_H
#define WV_WPI_FLDR_INFO_H

#include <stdint.h>

#include "wpi.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/*
 * The table's columns, indexes and column sets (command 53). *value goes
 * into the request and receives the reply's value. The body is written to
 * buf with every name converted to the local code page and its u16 length
 * rewritten (as received when no conversion applies). On failure no output
 * is changed.
 */
WV_EXPORT int32_t wpi_fldr_get_table_info(dhcon con, uint8_t flag, const char *schema,
                                          const char *table, uint16_t *columns, uint16_t *indexes,
                                          uint16_t *sets, void *buf, uint32_t bufcap,
                                          uint32_t *outlen, int32_t *p26, int32_t *p27,
                                          int32_t *p28, int16_t *value);
/* Index information (command 122): *result the reply's value, the body as
   received. */
WV_EXPORT int32_t wpi_fldr_get_index_info(dhcon con, const char *schema, const char *table,
                                          uint8_t b1, uint8_t b2, int32_t v, int32_t *result,
                                          void *buf, uint32_t bufcap, uint32_t *outlen);
/* Column information (command 120), names converted as for the table; *count
   and *p28 come with every reply, an error's too. */
WV_EXPORT int32_t wpi_fldr_get_col_info(dhcon con, const char *schema, const char *table, void *buf,
                                        uint32_t bufcap, uint32_t *outlen, int16_t *count,
                                        int32_t *p28);
/* The server functions filling columns (command 121). funcs is a record
   {u16 value; u16 len1; len1 bytes; u16 len2; len2 bytes}; both texts are
   converted. The body as received. */
WV_EXPORT int32_t wpi_fldr_col_fun_info(dhcon con, const void *funcs, void *buf, uint32_t bufcap,
                                        uint32_t *outlen);
/* The table's distribution (command 112): the body as received and the
   reply's 16-bit value after it (*outlen = body length + 2). */
WV_EXPORT int32_t wpi_fldr_get_mpp_info(dhcon con, uint8_t flag, const char *schema,
                                        const char *table, uint8_t h20, uint8_t h21, void *buf,
                                        uint32_t bufcap, uint32_t *outlen);
/* One conversion: mode 1 UTF-8 to local_cp, 2 server_cp to UTF-8, 3 GBK to
   GB18030, 4 GB18030 to GBK; the converter's result with its character,
   consumed and written counts. Any other mode answers 70000 and touches
   nothing. */
WV_EXPORT int32_t wpi_charset_convert(int32_t mode, int32_t server_cp, int32_t local_cp,
                                      const char *src, int64_t srclen, char *dst, int64_t dstcap,
                                      uint64_t *c1, int64_t *c2, int64_t *c3);

WV_END_DECLS

#endif /* WV_WPI_FLDR_INFO_H */
