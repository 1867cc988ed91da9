/*
 * LOB locators: the length, reads, writes and cuts of one BLOB or TEXT value
 * of a result row or an out parameter without fetching it whole.
 *
 * Positions are 1-based: bytes of a BLOB, characters of a TEXT in the
 * server's code page. Every call answers WSQL_SUCCESS, WSQL_SUCCESS_WITH_INFO
 * (a read cut by its buffer or count, a write that left an incomplete last
 * character out), WSQL_NO_DATA (a read past the end), WSQL_ERROR with a
 * record on the locator, or WSQL_INVALID_HANDLE.
 */
#ifndef WV_WPI_LOB_H
#define WV_WPI_LOB_H

#include "wpi.h"

WV_BEGIN_DECLS

/* -70036 for a locator that holds no value; -1 in *length for NULL. */
WV_EXPORT int16_t wpi_lob_get_length(dhloblctr lob, int64_t *length);
WV_EXPORT int16_t wpi_lob_get_length2(dhloblctr lob, int64_t *length);
/* count units (0: as many as fit) from start into buffer: WSQL_C_BINARY of a
 * BLOB, WSQL_C_NCHAR (or WSQL_C_CHAR, or WSQL_C_WCHAR in UTF-16) of a TEXT,
 * text terminated. units_read and bytes_written receive what was delivered,
 * -1 for a NULL value. */
WV_EXPORT int16_t wpi_lob_read(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                               void *buffer, int64_t buffer_length, int64_t *units_read);
WV_EXPORT int16_t wpi_lob_read2(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                void *buffer, int64_t buffer_length, int64_t *units_read);
WV_EXPORT int16_t wpi_lob_read3(dhloblctr lob, uint64_t start, int16_t ctype, int64_t count,
                                void *buffer, int64_t buffer_length, int64_t *units_read,
                                int64_t *bytes_written);
/* length bytes of WSQL_C_BINARY or WSQL_C_NCHAR data written at start;
 * units_written receives the units the server wrote. */
WV_EXPORT int16_t wpi_lob_write(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                uint64_t length, uint64_t *units_written);
WV_EXPORT int16_t wpi_lob_write2(dhloblctr lob, uint64_t start, int16_t ctype, const void *data,
                                 uint64_t length, uint64_t *units_written);
WV_EXPORT int16_t wpi_lob_truncate(dhloblctr lob, uint64_t length, uint64_t *new_length);
WV_EXPORT int16_t wpi_lob_truncate2(dhloblctr lob, uint64_t length, uint64_t *new_length);
/* target refers to source's value afterwards (unbound when source is);
 * -70023 for locators of two connections. */
WV_EXPORT int16_t wpi_lob_assign(dhloblctr source, dhloblctr target);
/* *equal 1 when both refer to the same value. */
WV_EXPORT int16_t wpi_lob_is_equal(dhloblctr first, dhloblctr second, int32_t *equal);
/* Replaces the locator's records by one. */
WV_EXPORT int16_t wpi_lob_diag_add_rec(dhloblctr lob, int32_t code, int32_t column, int64_t row,
                                       const char *text);

/*
 * BFILEs: a reference to a file of a directory the server reads. Built from
 * names (to pass as a parameter) or filled from a fetched BFILE column with
 * WSQL_C_BFILE (then readable, and not to be rebuilt).
 */
/* Names as NUL-terminated texts of the local code page, either may be null:
 * -70023 for a directory above 128 or a file name above 256 bytes in the
 * server's code page; -70036 for a BFILE filled from a column. */
WV_EXPORT int16_t wpi_bfile_construct(dhbfile bfile, const char *directory, const char *file_name);
/* Each name terminated in its buffer, cut (WSQL_SUCCESS_WITH_INFO, 70004)
 * when it does not fit; the lengths receive the names' full lengths. */
WV_EXPORT int16_t wpi_bfile_get_name(dhbfile bfile, char *directory_buffer,
                                     uint32_t directory_buffer_length, uint32_t *directory_length,
                                     char *file_buffer, uint32_t file_buffer_length,
                                     uint32_t *file_length);
/* count bytes (0: as many as fit) of the file from the 1-based start into
 * buffer as WSQL_C_BINARY: WSQL_SUCCESS at the end of the file,
 * WSQL_SUCCESS_WITH_INFO (70004) when more follows, WSQL_NO_DATA past the
 * end. */
WV_EXPORT int16_t wpi_bfile_read(dhbfile bfile, uint64_t start, int16_t ctype, int64_t count,
                                 void *buffer, int64_t buffer_length, int64_t *bytes_read);

WV_END_DECLS

#endif
