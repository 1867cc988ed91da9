/*
 * Descriptor fields and records, cursor names and parameter descriptions,
 * row counts and ROWID values, positioned changes and bulk operations.
 *
 * Descriptors (dhdesc) are a statement's own (WSQL_ATTR_APP_ROW_DESC and the
 * like) or explicit ones (wpi_alloc_desc). Record 0 is the bookmark; its
 * fields read as a 12-byte bookmark through both get calls. A refused set
 * changes nothing, not even the record count.
 */
#ifndef WV_WPI_DESC_H
#define WV_WPI_DESC_H

#include "wpi.h"

WV_BEGIN_DECLS

/* Field identifiers besides those of wpi.h. */
#define WSQL_DESC_ARRAY_SIZE 20
#define WSQL_DESC_ARRAY_STATUS_PTR 21
#define WSQL_DESC_BIND_OFFSET_PTR 24
#define WSQL_DESC_BIND_TYPE 25
#define WSQL_DESC_DATETIME_INTERVAL_PRECISION 26
#define WSQL_DESC_PARAMETER_TYPE 33
#define WSQL_DESC_ROWS_PROCESSED_PTR 34
#define WSQL_DESC_ROWVER 35
#define WSQL_DESC_DATETIME_FORMAT 1000
#define WSQL_DESC_OCTET_LENGTH_PTR 1004
#define WSQL_DESC_DATETIME_INTERVAL_CODE 1007
#define WSQL_DESC_INDICATOR_PTR 1009
#define WSQL_DESC_DATA_PTR 1010
#define WSQL_DESC_ALLOC_TYPE 1099
#define WSQL_DESC_OBJ_DESCRIPTOR 10001
#define WSQL_DESC_CHARSET 10002
#define WSQL_DESC_BIND_PARAMETER_TYPE 10003
#define WSQL_DESC_IND_BIND_TYPE 10004
#define WSQL_DESC_OBJ_CLASSID 10005
#define WSQL_DESC_FENC 10006
#define WSQL_DESC_PARAM_AFFECT_ROWS_PTR 10007
#define WSQL_DESC_CHAR_FLAG 10008
#define WSQL_DESC_CHAR_SIZE 10009
#define WSQL_DESC_PARAM_ROWS_IS_NULL_PTR 10011
#define WSQL_DESC_OBJ_DESCRIPTOR2 30001

/* One field of record (0 the bookmark, header fields on any record up to the
 * count). Integers travel in value itself, pointers as themselves, texts as
 * a pointer and a length (WSQL_NTS: terminated). A record above the count
 * raises the count once the field is accepted. 0, 1 (a name cut to 128
 * characters, warning 70004) or -1. */
WV_EXPORT int16_t wpi_set_desc_field(dhdesc desc, uint16_t record, int16_t field, void *value,
                                     int32_t length);
/* Integers are written at their own width (2, 4 or 8 bytes; pointers 8) and
 * *length gets the width; texts are cut at whole characters with warning
 * 70004 (result 1) and *length gets the full length. 100 for a record above
 * the count. */
WV_EXPORT int16_t wpi_get_desc_field(dhdesc desc, uint16_t record, int16_t field, void *value,
                                     int32_t buffer_len, int32_t *length);
/* The type fields of a record at once; -70056 for a type, sub-code,
 * precision or scale that do not agree. On record 0 only WSQL_C_BINARY binds
 * the bookmark (a null data pointer unbinds it). */
WV_EXPORT int16_t wpi_set_desc_rec(dhdesc desc, uint16_t record, int16_t type, int16_t subcode,
                                   int64_t length, int16_t precision, int16_t scale, void *data,
                                   int64_t *octet_length_ptr, int64_t *indicator_ptr);
/* Every output pointer may be null; a cut name reports its full length. */
WV_EXPORT int16_t wpi_get_desc_rec(dhdesc desc, uint16_t record, uint8_t *name, int16_t buffer_len,
                                   int16_t *name_len, int16_t *type, int16_t *subcode,
                                   int64_t *length, int16_t *precision, int16_t *scale,
                                   int16_t *nullable);

/* Names the statement's cursor (at most 128 bytes, WSQL_NTS: terminated):
 * -70023 for a name that is too long, holds a NUL byte or ends inside a
 * character; -70072 for an empty name or the current one (ignoring case).
 * Under read-write separation the other server is told too; its refusal
 * does not fail the call. A failed call keeps the old name. */
WV_EXPORT int16_t wpi_set_cursor_name(dhstmt stmt, const char *name, int16_t length);
/* The name, cut at a whole character with warning 70004 (result 1) when it
 * does not fit before the NUL; *name_len gets the full length. */
WV_EXPORT int16_t wpi_get_cursor_name(dhstmt stmt, char *buffer, int16_t buffer_len,
                                      int16_t *name_len);
/* The parameters the server described. */
WV_EXPORT int16_t wpi_number_params(dhstmt stmt, int16_t *count);
/* One parameter's SQL type, size, digits and nullability (each pointer may
 * be null); a statement prepared on the client only is prepared on the
 * server first. -70045 for number 0 or above the described parameters. */
WV_EXPORT int16_t wpi_desc_param(dhstmt stmt, uint16_t number, int16_t *type, uint64_t *size,
                                 int16_t *digits, int16_t *nullable);
/* Not provided: always WSQL_ERROR, without a record. */
WV_EXPORT int16_t wpi_exec_add_batch(dhstmt stmt);
WV_EXPORT int16_t wpi_exec_batch(dhstmt stmt);
/* Sets an added-batch state, the block the batch execute reads, to its
 * empty form; a null state is left alone. */
WV_EXPORT void wpi_init_add_batch_info(void *state);
/* The execute request (command 6 or 13) of the rows the statement's added-
 * batch state holds, as it goes to the server before the transport's
 * framing: the 64-byte header (the statement's server id at 0, the row
 * count at 24), the parameter
 * descriptions, the collected rows as they stand. *length gets its size;
 * -70018 when request is null or capacity below it; -70026 for a statement
 * not prepared or without an added-batch state; -70001 for a state whose
 * counts do not hold together. */
WV_EXPORT int16_t wpi_req_add_batch_exec(dhstmt stmt, uint8_t *request, uint32_t capacity,
                                         uint32_t *length);

/* Rows the last statement changed, or for a query the rows of its result
 * (asked from the server while unknown; -1 on a forward-only cursor before
 * its first row); -1 for other statements. -70026 before the statement ran. */
WV_EXPORT int16_t wpi_row_count(dhstmt stmt, int64_t *count);

/* ROWID values without the server: 12 bytes (the i16, i32 and 48-bit parts,
 * big-endian) and their 18-character text. -70084 for parts, lengths or
 * pointers out of range (a part of -1 is stored as 0); the zero and the
 * undefined ROWID read as the empty text. */
WV_EXPORT int16_t wpi_build_rowid(dhcon con, int32_t first, int64_t second, uint64_t row,
                                  uint8_t *buffer, uint32_t buffer_len, uint32_t *length);
/* -70047 for a text buffer below 19 bytes; without a buffer *length gets the
 * text's length (-70032 without either). */
WV_EXPORT int16_t wpi_rowid_to_char(dhcon con, uint8_t *rowid, uint32_t rowid_len, uint8_t *text,
                                    uint32_t buffer_len, uint32_t *length);
/* -70011 for a text that is no ROWID (the buffer is then left alone). */
WV_EXPORT int16_t wpi_char_to_rowid(dhcon con, uint8_t *text, uint32_t text_len, uint8_t *buffer,
                                    uint32_t buffer_len, uint32_t *length);

/* Positioned changes on the rows of the current rowset (row 0: all of them),
 * run as generated statements on a second statement of the connection with
 * the bound row buffers as parameters; names are quoted identifiers. An
 * indicator of WSQL_COLUMN_IGNORE leaves a column out for that row; a row
 * operation entry of WSQL_ROW_IGNORE skips the row. The lock type is only
 * traced. Rows that fail get status 5 and record -70080 (result 1 when some
 * row was done, else -1). */
#define WSQL_POSITION 0
#define WSQL_REFRESH 1
#define WSQL_UPDATE 2
#define WSQL_DELETE 3
#define WSQL_ADD 4
#define WSQL_LOCK_NO_CHANGE 0
#define WSQL_LOCK_EXCLUSIVE 1
#define WSQL_LOCK_UNLOCK 2
#define WSQL_COLUMN_IGNORE (-6)
#define WSQL_ROW_PROCEED 0
#define WSQL_ROW_IGNORE 1
WV_EXPORT int16_t wpi_set_pos(dhstmt stmt, uint64_t row, uint16_t operation, uint16_t lock_type);
/* The same over the whole row array, rows addressed by their bookmark (bound
 * as column 0, 12 bytes an element). */
#define WSQL_UPDATE_BY_BOOKMARK 5
#define WSQL_DELETE_BY_BOOKMARK 6
#define WSQL_FETCH_BY_BOOKMARK 7
WV_EXPORT int16_t wpi_bulk_operation(dhstmt stmt, uint16_t operation);

WV_END_DECLS

#endif /* WV_WPI_DESC_H */
