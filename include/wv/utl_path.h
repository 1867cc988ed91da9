/*
 * Paths and file names: the current directory, cutting a path into directory
 * and name, roots and absolute paths, validity of path names, appending a
 * relative path, simplifying, normalising separators and splitting lists of
 * paths.
 *
 * A path holds at most 256 characters (a path buffer is 257 bytes). A path
 * beginning with "+" belongs to the storage manager and one beginning with
 * "$/" to the distributed storage; both count as absolute and are not checked
 * character by character.
 */
#ifndef WV_UTL_PATH_H
#define WV_UTL_PATH_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Longest path in characters, and the bytes of one path buffer. */
#define UTL_PATH_MAX_LEN 256
#define UTL_PATH_BUF_SIZE 257

/* Separators at the end */
WV_EXPORT void cut_path_end_dir(char *path);
WV_EXPORT int32_t path_is_root_dir(const char *path);
WV_EXPORT int32_t add_path_end_dir(char *path);

/* Roots and absolute paths */
WV_EXPORT int32_t is_root_dir(const char *path);
WV_EXPORT int32_t is_absolute_dir(const char *path);
WV_EXPORT int32_t utl_is_absolute_unix_dir(const char *path);
WV_EXPORT int32_t utl_is_absolute_win_dir(const char *path);
WV_EXPORT int32_t utl_is_absolute_dir_ex(const char *path);
WV_EXPORT int32_t utl_cut_path_root(const char *path, char *out);

/* Directory and file name */
WV_EXPORT int32_t get_current_dir(char *buf, uint32_t size);
WV_EXPORT int32_t get_current_exec_dir(char *buf, int32_t size);
WV_EXPORT int32_t utl_cut_path_filename(const char *path, char *dir_out);
WV_EXPORT int32_t utl_cut_path(const char *path, char *name_out);
WV_EXPORT int32_t utl_path_get_dir(const char *path, char *dst, uint32_t dst_len);
WV_EXPORT int32_t split_file_path_with_valid_check(const char *path, char *dir_out, char *name_out,
                                                   int32_t check);
WV_EXPORT int32_t split_file_path(const char *path, char *dir_out, char *name_out);
WV_EXPORT void utl_get_parent_dir(const char *src, int32_t count, char *dst);

/* Validity */
WV_EXPORT int32_t is_id_char(uint8_t c);
WV_EXPORT int32_t is_valid_raw_pathname(const char *path, int32_t check_last, char sep);
WV_EXPORT int32_t is_valid_pathname_raw(const char *path, int32_t check_last);
WV_EXPORT int32_t utl_is_valid_unix_pathname(const char *path, int32_t check_last);
WV_EXPORT int32_t utl_is_valid_win_pathname(const char *path, int32_t check_last);
WV_EXPORT int32_t is_valid_absolute_path(const char *path);
WV_EXPORT int32_t utl_path_has_parent_ref(const char *path);
WV_EXPORT int32_t utl_is_sub_dir(const char *dir, uint32_t dir_len, const char *path,
                                 uint32_t path_len);

/* Rewriting */
WV_EXPORT int32_t utl_fil_path_append(const char *base, const char *rel, char *out);
WV_EXPORT int32_t utl_fil_path_append_low(const char *base, const char *rel, char sep, char *out);
WV_EXPORT int32_t utl_get_simplified_path(char *path);
WV_EXPORT int32_t utl_file_path_dirchar_covert(char *path);
/* entries: max slots of UTL_PATH_BUF_SIZE bytes. */
WV_EXPORT int32_t utl_path_arg_decode(char *list, char sep, uint32_t max, int32_t exact,
                                      uint32_t *count_out, char *entries);

/* File names and files */
WV_EXPORT int32_t utl_judge_file_postfix_name(const char *name, const char *suffix);
/* The size in bytes, or -1 when the path cannot be examined. */
WV_EXPORT int64_t utl_get_file_size(const char *path);

WV_END_DECLS

#endif /* WV_UTL_PATH_H */
