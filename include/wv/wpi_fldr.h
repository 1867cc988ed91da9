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

/*
 * Load set-up (command 111). Schema, table and text (null: empty) are
 * converted to the server's code page; a name that does not convert whole
 * into 2,048 bytes, or whose length passes 65,535 bytes, gives -70062 for
 * the schema and -70063 for a later name, nothing sent. w1..w10, h1, h2 go
 * into the header (b2, a signed byte, into the second byte of w6), b1 and b3
 * after the names. When ranges is not null: cols is a u16 count and count
 * 6-byte entries, ranges a u32 n and 9 * n bytes, extra (null: none) a block
 * whose first u32 is its own length; all copied as given. With ranges null
 * neither cols nor extra is read.
 */
WV_EXPORT int32_t wpi_fldr_set(dhcon con, const char *schema, const char *table, int32_t w1,
                               int32_t w2, int32_t w3, int32_t w4, int32_t w5, int32_t w6,
                               int32_t w7, int32_t w8, int32_t w9, int32_t w10, const char *text,
                               int16_t h1, int16_t h2, uint8_t b1, int8_t b2, uint8_t b3,
                               const void *cols, const void *ranges, const void *extra);
/* Set-up of a huge table's load (command 118): the words and the two names;
   x and y are the tool's own and are not sent. */
WV_EXPORT int32_t wpi_fldr_set_huge_sub(dhcon con, const char *schema, const char *table,
                                        int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5,
                                        int32_t w6, int32_t w7, int32_t w8, int32_t w9, int32_t w10,
                                        int64_t x, int16_t h1, int16_t h2, uint8_t y);
/* The reader of a set-up reply that also hands out the reply's header i32
   at byte 20: 0 with that value in *value (when value is not null) when the
   reply's return code is not negative; else a record in diag with the
   server's code and text (or -70101 for a reply too short to hold them)
   and -1, *value untouched. diag, buf and nls are the library's own
   diagnostic area, message buffer holding the reply and code-page record
   of a connection; -1 without a record when one of them is null. No call
   of this library reads its replies through it. */
WV_EXPORT int32_t wpi_resp_fldr_set(void *diag, const void *buf, int32_t *value, const void *nls);
/* The server refreshes the table's identity value (command 113). */
WV_EXPORT int32_t wpi_fldr_fresh_identity(dhcon con, const char *schema, const char *table,
                                          int64_t value);
/*
 * Sends a message the caller built whole (64-byte header and body, len
 * bytes, its body length word equal to len - 64) on the primary server, and
 * reads the reply's return code. The transport frames the message in place:
 * message must have WPI_FLDR_DIRECT_ROOM bytes of room after len, and its
 * bytes may be changed by the framing.
 */
#define WPI_FLDR_DIRECT_ROOM 4
WV_EXPORT int32_t wpi_fldr_insert_direct(dhcon con, uint8_t *message, uint32_t len);

/*
 * Reading a table as the server's packed column batches. wpi_fldr_select
 * runs the query with the batch value; wpi_fldr_get_bdta then hands out one
 * packed batch per call into *buf (buflen bytes at *buflen): 0 (1 with a
 * warning) with the batch's length in *outlen, 100 at the end, -503 with the
 * needed length in *outlen when the buffer is short (the batch stays for
 * the next call), -1 with -70026 when the statement has no batch source.
 */
WV_EXPORT int32_t wpi_fldr_select(dhstmt stmt, const char *sql, uint16_t value);
WV_EXPORT int32_t wpi_fldr_get_bdta(dhstmt stmt, uint8_t **buf, uint32_t *buflen, uint32_t *outlen);
/* Fills a LOB locator from the out-of-row locator bytes of a value in hand
   (the connection's whole form: WPI_FLDR_LOCATOR_SIZE bytes at most); a
   null or in-row locator (first byte 1) gives -70023. */
#define WPI_FLDR_LOCATOR_SIZE 47
WV_EXPORT int32_t wpi_fill_loblctr(dhloblctr lob, const uint8_t *locator);
/* The statement's inner mark (low byte of inner) for its later prepare and
   execute requests; diagnostics are not touched. */
WV_EXPORT int32_t wpi_fldr_stmt_set_inner(dhstmt stmt, int32_t inner);

WV_END_DECLS

#endif /* WV_WPI_FLDR_H */
