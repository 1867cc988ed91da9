/*
 * BFILE texts and LOB locator texts.
 *
 * A BFILE text reads directory ':' file [':' id]: a directory of 1 to 128
 * bytes, a file of 1 to 256 bytes and an id of exactly 10 characters, each a
 * decimal digit or a blank. The BFILE calls work on counted texts and need no
 * terminator.
 *
 * A LOB locator text names a data file with an offset and a length, in the
 * colon form name ':' offset ':' length (to the end of the text), or in the
 * dotted form name '.' offset '.' length '/' rest (the first '/' ends it, the
 * last two dots before it delimit the numbers, the name may hold dots). Names
 * have 1 to 256 bytes, offsets 1 to 20 digits; lengths take an optional '-'.
 *
 * Results are returned to the caller, never pushed.
 */
#ifndef WV_UTL_BFILE_H
#define WV_UTL_BFILE_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define UTL_BFILE_DIR_MAX 128
#define UTL_BFILE_FILE_MAX 256
#define UTL_BFILE_ID_LEN 10
#define UTL_LOB_NAME_MAX 256

#define EC_INVALID_BFILE_DATA (-2255)
#define EC_LOB_FORMAT (-9114)
#define EC_LOB_PATH (-9107)
#define EC_LOB_OFFSET (-9110)
#define EC_LOB_LEN (-9109)

/* Drops trailing blanks (len is updated); 1 when the text is a valid BFILE
   text without id, else 0. *empty: 1 when the directory or the file is empty. */
WV_EXPORT int32_t utl_is_valid_bfile_str(const char *text, uint32_t *len, int32_t *empty);
/* dir_out: 129 bytes, file_out: 257 bytes; both emptied and *id 0 first. */
WV_EXPORT void utl_get_bfile_info(const char *text, uint32_t len, char *dir_out, char *file_out,
                                  int32_t *id);
/* Cuts the id off (len set to the second ':') when len is at least 10. */
WV_EXPORT void utl_trunc_bfile_id(const char *text, uint16_t *len);
/* Checks and cuts: 0 or EC_INVALID_BFILE_DATA (len may be cut already). */
WV_EXPORT int32_t utl_trunc_bfile_id_ex(const char *text, uint16_t *len);
/* name_out: 257 bytes. The text is NUL-terminated. */
WV_EXPORT int32_t utl_lob_get_info(const char *text, char *name_out, uint64_t *offset,
                                   int64_t *length);
/* Writes NULs into text at the first '/' and at the two dots. */
WV_EXPORT int32_t utl_lob_get_info_db2(char *text, char *name_out, uint64_t *offset,
                                       int64_t *length);

WV_END_DECLS

#endif /* WV_UTL_BFILE_H */
