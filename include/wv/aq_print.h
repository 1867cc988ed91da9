/*
 * Console printing and checked wrappers of system-library calls.
 *
 * Messages that modules print to standard output or standard error appear
 * only after a host program has switched console printing on, so that the
 * library stays silent inside an application. Other streams (open files) are
 * always written.
 */
#ifndef WV_AQ_PRINT_H
#define WV_AQ_PRINT_H

#include <dirent.h>
#include <stdio.h>
#include <sys/types.h>

#include "wv_base.h"

WV_BEGIN_DECLS

/* The console switch: 0 at load, 1 once aq_enable_print was called. */
WV_EXPORT extern int32_t enable_aq_print;

WV_EXPORT void aq_enable_print(void);
WV_EXPORT int32_t aq_fprintf_inner(FILE *stream, const char *fmt, ...) WV_PRINTF(2, 3);
WV_EXPORT int32_t aq_printf_inner(const char *fmt, ...) WV_PRINTF(1, 2);
/* capacity -1: no practical limit (2147483647). */
WV_EXPORT int32_t aq_sprintf_inner(char *buffer, int32_t capacity, const char *fmt, ...)
    WV_PRINTF(3, 4);

/*
 * Copies that take the destination's capacity in bytes. A negative capacity
 * means the caller gives none and the copy is the plain system call. A copy
 * that would overrun the capacity writes nothing past it and returns null; the
 * string forms then leave an empty text.
 */
WV_EXPORT void *aq_memcpy_inner(void *dst, int64_t capacity, const void *src, uint32_t len);
WV_EXPORT void *aq_memcpy_large_inner(void *dst, int64_t capacity, const void *src, uint64_t len);
WV_EXPORT void *aq_memmove_inner(void *dst, int64_t capacity, const void *src, uint32_t len);
WV_EXPORT void *aq_memset_inner(void *dst, int64_t capacity, int32_t value, uint64_t len);
WV_EXPORT char *aq_strcpy_inner(char *dst, int64_t capacity, const char *src);
WV_EXPORT char *aq_strcat_inner(char *dst, int64_t capacity, const char *src);

/*
 * Resolves every path of a comma-separated list (at most 8 paths of at most
 * 256 characters) and joins the results with commas. out must hold at least
 * 4,096 bytes whatever the capacity, since each path is first resolved into
 * it; on failure it holds what realpath left there. Result: out, or null.
 */
WV_EXPORT char *realpath_inner(const char *list, char *out, int32_t capacity);
WV_EXPORT char *aq_realpath_inner(const char *list, char *out, int32_t capacity);

/* One-line forwards with the system call's arguments and result. */
WV_EXPORT int32_t aq_execv_inner(const char *path, char *const argv[]);
WV_EXPORT DIR *aq_opendir_inner(const char *path);
WV_EXPORT int32_t aq_unlink_inner(const char *path);
WV_EXPORT int32_t aq_open_2_inner(const char *path, int32_t flags);
WV_EXPORT int32_t aq_open_3_inner(const char *path, int32_t flags, mode_t mode);
WV_EXPORT int32_t aq_mkdir_inner(const char *path, mode_t mode);
WV_EXPORT FILE *aq_fopen_inner(const char *path, const char *mode);
WV_EXPORT int32_t aq_system_inner(const char *command);
WV_EXPORT int32_t aq_rename_inner(const char *from, const char *to);
WV_EXPORT void *wv_sys_memcpy(void *dst, const void *src, uint32_t len);

WV_END_DECLS

#endif /* WV_AQ_PRINT_H */
