/*
 * Fast-loader calls of the call interface: a bulk-loading tool sends rows it
 * has packed in the server's row format, sets null-value options, commits
 * and clears a load. Each call checks its handle (WSQL_INVALID_HANDLE for a
 * null one or one of another kind), clears the handle's records, makes one
 * exchange and answers 0, or -1 with a record (the server's code and text,
 * or the round trip's code without text). These calls write no trace lines.
 *
 * Output buffers: a reply body that does not fit the caller's capacity is
 * never written beyond it; the call records -70084 "Invalid argument" and
 * answers -1 with *outlen 0. What the server did stays done.
 */
#ifndef WV_WPI_FLDR_H
#define WV_WPI_FLDR_H

#include <stdint.h>

#include "wpi.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Command 55 with value and the len bytes of packed rows; value -1 with len
   0 commits what was loaded instead (command 8). */
WV_EXPORT int32_t wpi_fldr_insert(dhcon con, int32_t value, const void *rows, uint32_t len);
/* Null-value settings: commands 124 and 125, the 16-bit value in the
   header and the len bytes of data as given. */
WV_EXPORT int32_t wpi_fldr_nset(dhcon con, int32_t value, const void *data, uint32_t len);
WV_EXPORT int32_t wpi_fldr_nset_huge_sub(dhcon con, int32_t value, const void *data, uint32_t len);
/* Clears a load (command 56). *flag receives the server's flag (0 on every
   failure); when it is not 0 the reply body goes to buf and its length to
   *outlen, else *outlen is 0. A successful reply marks the connection as
   having no uncommitted work, also when the body did not fit. */
WV_EXPORT int32_t wpi_fldr_clear(dhcon con, int32_t value, int32_t *flag, void *buf,
                                 uint32_t buflen, uint32_t *outlen);
/* Command 64: a1, a2, flag and the len bytes of data; the reply body into
   buf, its length into *outlen. */
WV_EXPORT int32_t wpi_fldr_interval(dhcon con, int32_t a1, int32_t a2, uint8_t flag,
                                    const void *data, uint32_t len, void *buf, uint32_t buflen,
                                    uint32_t *outlen);
/* The server's LOB capability byte of the login reply, without an exchange;
   -1 with -70025 when the connection is not logged in. */
WV_EXPORT int32_t wpi_fldr_get_lob_flag(dhcon con, int32_t *flag);

/*
 * LOB data for a load (command 62, or 63 for the long form). head is a LOB
 * locator head of WPI_FLDR_LOB_HEAD_SIZE (29) bytes: the server may answer
 * in the long form, and its updated head is written back into it (21 bytes
 * in the short form, 29 in the long). The i32 at head byte 9 chooses the
 * form: -1 the long one; otherwise the long command with the short head when
 * that value and len added as wrapping 32-bit values come out negative.
 * Schema and table are sent as given.
 */
#define WPI_FLDR_LOB_HEAD_SIZE 29
WV_EXPORT int32_t wpi_fldr_put_lob(dhcon con, const char *schema, const char *table,
                                   uint16_t column, uint8_t *head, uint8_t flag, const void *data,
                                   uint32_t len);

/*
 * Whether the statement's table takes fast inserts (command 23). *fast is 0
 * or 1; for 1 the two names (each at most 128 bytes and a terminator, so
 * name1 and name2 need WPI_FLDR_NAME_SIZE bytes) and *count column numbers
 * (at most 65,535, so cols needs room for that many) are written. A
 * negative return code is the server's error: a record and -1.
 */
#define WPI_FLDR_NAME_SIZE 129
WV_EXPORT int32_t wpi_get_table_fast_insert_info(dhstmt stmt, int32_t *fast, char *name1,
                                                 char *name2, uint16_t *count, int16_t *cols);

WV_END_DECLS

#endif /* WV_WPI_FLDR_H */
