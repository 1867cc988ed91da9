/*
 * Diagnostics of the call interface: the two calls through which an
 * application reads the records and per-call facts that a call left on a
 * handle.
 *
 * Every handle carries one diagnostic area. Each call on a handle empties it
 * first and appends one record per failure or warning met on the way; records
 * stay readable until the next call on the same handle. Reading never clears
 * them.
 *
 * Record texts are in the handle's message language and local code page: the
 * interface's own messages exist in Simplified Chinese (language 0, GB18030 or
 * UTF-8), English (1) and Traditional Chinese (2, Big5 or UTF-8).
 */
#ifndef WV_WPI_DIAG_H
#define WV_WPI_DIAG_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Return codes of the exported calls. */
#define WSQL_SUCCESS 0
#define WSQL_SUCCESS_WITH_INFO 1
#define WSQL_NO_DATA 100
/* Streamed out values of the execute wait to be handed out. */
#define WSQL_PARAM_DATA_AVAILABLE 101
#define WSQL_ERROR (-1)
#define WSQL_INVALID_HANDLE (-2)

/* A length that marks a terminated text. */
#define WSQL_NTS (-3)

/* Handle kinds, also the first tag of every handle. Kinds 6 (object), 7
 * (object descriptor) and 8 (BFILE) have no name of their own. */
#define WSQL_HANDLE_ENV 1
#define WSQL_HANDLE_DBC 2
#define WSQL_HANDLE_STMT 3
#define WSQL_HANDLE_DESC 4
#define WSQL_HANDLE_LOB_LOCATOR 5

/* Header fields (rec_number is not looked at). */
#define WSQL_DIAG_NUMBER 1
#define WSQL_DIAG_DYNAMIC_FUNCTION_CODE 2 /* statements only */
#define WSQL_DIAG_ROW_COUNT 3             /* statements only */
#define WSQL_DIAG_PRINT_INFO 4            /* statements only, text */
#define WSQL_DIAG_EXPLAIN 5               /* statements only, text */
#define WSQL_DIAG_ROWID 6                 /* statements only, 12 bytes */
#define WSQL_DIAG_EXECID 7                /* statements only */
#define WSQL_DIAG_SERVER_STAT 8           /* connections only, text */
/* Record fields of record rec_number (from 1). */
#define WSQL_DIAG_COLUMN_NUMBER 101
#define WSQL_DIAG_MESSAGE_TEXT 102
#define WSQL_DIAG_ERROR_CODE 103
#define WSQL_DIAG_ROW_NUMBER 104

/*
 * Record rec_number of the handle's area: its code into native_error, and its
 * text cut to buffer_length - 1 bytes and terminated into message, with the
 * bytes copied (not the full length) in text_length. Every output may be null.
 * -2 for a null handle, a kind outside 1 to 8 or a handle not of that kind;
 * -1 for a record number below 1; 100 past the last record; else 0, also when
 * the text was cut.
 */
WV_EXPORT int16_t wpi_get_diag_rec(int16_t handle_type, void *handle, int16_t rec_number,
                                   int32_t *native_error, uint8_t *message, int16_t buffer_length,
                                   int16_t *text_length);

/*
 * One field of the handle's area (ids above). Fixed-size fields are written
 * when value is not null. Texts: -1 for a negative buffer_length; the full
 * length goes to text_length; 0 when the whole text and its terminator fit,
 * else 1 with buffer_length - 1 bytes and a terminator. The ROWID needs a
 * buffer_length of 0 or at least 12. A field of another handle kind, an
 * unknown id or a record number below 1 gives -1; a record past the last
 * gives 100.
 */
WV_EXPORT int16_t wpi_get_diag_field(int16_t handle_type, void *handle, int16_t rec_number,
                                     int16_t diag_id, void *value, int64_t buffer_length,
                                     int64_t *text_length);

WV_END_DECLS

#endif /* WV_WPI_DIAG_H */
