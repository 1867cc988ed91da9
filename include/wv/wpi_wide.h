/*
 * UTF-16 twins of the text calls. A twin converts its UTF-16 text arguments
 * for the narrow call of the same name without the W, calls it and converts
 * its text results back. Every UTF-16 length, in or out, counts bytes;
 * WSQL_NTS (-3) measures an input up to its 16-bit zero. An output is ended
 * with a 16-bit zero and never splits a character; the length returned is
 * that of the whole UTF-16 text, also when it was cut (warning 70004 and
 * result 1, unless the call says otherwise).
 */
#ifndef WV_WPI_WIDE_H
#define WV_WPI_WIDE_H

#include "wpi.h"
#include "wpi_diag.h"
#include "wpi_lob.h"
#include "wpi_obj.h"

WV_BEGIN_DECLS

/* SQL text, converted to UTF-8 and run with the statement's SQL code page
   set to UTF-8 for the call: a length of 0 or below other than WSQL_NTS is
   -70047, text that is no UTF-16 -70023. */
WV_EXPORT int16_t wpi_exec_directW(dhstmt stmt, const uint16_t *sql, int32_t length);
WV_EXPORT int16_t wpi_prepareW(dhstmt stmt, const uint16_t *sql, int32_t length);
/* The three texts end at their 16-bit zero. */
WV_EXPORT int16_t wpi_loginW(dhcon con, const uint16_t *server, const uint16_t *user,
                             const uint16_t *password);
/* Text attributes (current schema, application name, TLS path and password,
   device name and PIN, login certificate, proxy client name) are converted;
   others go as they are. */
WV_EXPORT int16_t wpi_set_con_attrW(dhcon con, int32_t attribute, void *value, int32_t length);
/* Attribute 12430 needs at least 6 bytes (-70018). */
WV_EXPORT int16_t wpi_get_con_attrW(dhcon con, int32_t attribute, void *buffer, int32_t buffer_len,
                                    int32_t *length);
/* The message text; a cut text gives no warning and the narrow result. */
WV_EXPORT int16_t wpi_get_diag_recW(int16_t handle_type, void *handle, int16_t rec_number,
                                    int32_t *native_error, uint16_t *message, int16_t buffer_length,
                                    int16_t *text_length);
/* The text fields; the handle's records stay in place. */
WV_EXPORT int16_t wpi_get_diag_fieldW(int16_t handle_type, void *handle, int16_t rec_number,
                                      int16_t diag_id, void *value, int64_t buffer_length,
                                      int64_t *text_length);
WV_EXPORT int16_t wpi_desc_columnW(dhstmt stmt, int16_t column, uint16_t *name, int16_t buffer_len,
                                   int16_t *name_len, int16_t *type, uint64_t *size,
                                   int16_t *digits, int16_t *nullable);
WV_EXPORT int16_t wpi_col_attrW(dhstmt stmt, uint16_t column, uint16_t field, void *buffer,
                                int16_t buffer_len, int16_t *text_len, int64_t *num);
/* LOB text in UTF-16. */
WV_EXPORT int16_t wpi_lob_readW(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                void *buffer, int64_t buffer_length, int64_t *units_read);
WV_EXPORT int16_t wpi_lob_readW2(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                 void *buffer, int64_t buffer_length, int64_t *units_read);
WV_EXPORT int16_t wpi_lob_readW3(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                 void *buffer, int64_t buffer_length, int64_t *units_read,
                                 int64_t *bytes_written);
WV_EXPORT int16_t wpi_lob_writeW(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                 uint64_t length, uint64_t *units_written);
WV_EXPORT int16_t wpi_lob_writeW2(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                  uint64_t length, uint64_t *units_written);

/* BFILE names between UTF-16 and the server's code page: a directory of at
   most 128 bytes and a file name of at most 256 there (-70023 beyond); a
   BFILE filled from a column is not rebuilt (-70036), its names kept. */
WV_EXPORT int16_t wpi_bfile_constructW(dhbfile bfile, const uint16_t *dir, int32_t dir_len,
                                       const uint16_t *file, int32_t file_len);
/* Both buffers at least 2 bytes (-70023); a name that does not convert is
   -70037; 1 with warning 70004 when either was cut. */
WV_EXPORT int16_t wpi_bfile_get_nameW(dhbfile bfile, uint16_t *dir, int32_t dir_cap,
                                      int32_t *dir_len, uint16_t *file, int32_t file_cap,
                                      int32_t *file_len);

/* Descriptor texts: the name (1011) and the datetime formats (1000, 10010)
   are set from UTF-16; those and the other names and literals (14 to 18,
   22, 23, 27 to 29) read back in UTF-16. Other fields go as they are. */
WV_EXPORT int16_t wpi_set_desc_fieldW(dhdesc desc, uint16_t record, int16_t field, void *value,
                                      int32_t length);
WV_EXPORT int16_t wpi_get_desc_fieldW(dhdesc desc, uint16_t record, int16_t field, void *value,
                                      int32_t buffer_len, int32_t *length);
WV_EXPORT int16_t wpi_get_desc_recW(dhdesc desc, uint16_t record, uint16_t *name,
                                    int16_t buffer_len, int16_t *name_len, int16_t *type,
                                    int16_t *subcode, int64_t *length, int16_t *precision,
                                    int16_t *scale, int16_t *nullable);
/* The cursor name, at most 128 bytes in the connection's code page once
   converted (-70023 beyond, as the narrow call). */
WV_EXPORT int16_t wpi_set_cursor_nameW(dhstmt stmt, const uint16_t *name, int16_t length);
WV_EXPORT int16_t wpi_get_cursor_nameW(dhstmt stmt, uint16_t *buffer, int16_t buffer_len,
                                       int16_t *name_len);

/* An object type's name (WSQL_ATTR_OBJ_NAME) and a class's schema
   (WSQL_ATTR_OBJ_SCHAME), in the code page of the descriptor's connection;
   a NULL buffer or a buffer length of 0 is the narrow call's answer. Other
   attributes go as they are. */
WV_EXPORT int16_t wpi_get_obj_desc_attrW(dhobjdesc objdesc, uint32_t field, uint16_t attribute,
                                         void *buffer, uint32_t buffer_length, int64_t *length);

WV_END_DECLS

#endif /* WV_WPI_WIDE_H */
