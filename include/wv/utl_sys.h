/*
 * Clock ticks, the assertion trap, the product's environment variables and
 * the dynamic loader with the search order of every optional library.
 *
 * Monotonic ticks come from CLOCK_MONOTONIC, wall-clock ticks from
 * gettimeofday. WV_HOME (the installation directory) and WV_SVC_PATH (the
 * directory of the service-name file) count only when 1 to 256 characters
 * long; their values are copied into buffers of at least 257 bytes.
 */
#ifndef WV_UTL_SYS_H
#define WV_UTL_SYS_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Largest step between two tick values that is not read as an overlap. */
#define WV_TICK_OVERLAP_LIMIT 2400

/* Clocks */
WV_EXPORT uint64_t wv_get_tick_count(void);
WV_EXPORT int64_t wv_get_usec_tick_count(void);
WV_EXPORT int64_t wv_get_nsec_tick_count(void);
WV_EXPORT int64_t wv_get_sec_tick_count(void);
WV_EXPORT uint32_t wv_get_tick_count_sys(void);
WV_EXPORT int64_t wv_get_usec_tick_count_sys(void);
WV_EXPORT uint32_t wv_get_tick_count_interval(uint32_t first, uint32_t second);
WV_EXPORT int64_t wv_get_usec_tick_count_interval(int64_t first, int64_t second);
WV_EXPORT int32_t wv_tc_is_overlap(int64_t start, int64_t now);
WV_EXPORT int32_t wv_is_timeout(int64_t start, int64_t now, int64_t limit);
WV_EXPORT int32_t wv_tc_is_overlap_ex(int64_t start, int64_t now);
WV_EXPORT int32_t wv_is_timeout_ex(int64_t start, int64_t now, int64_t limit);

/* Assertion trap: prints "assert fault 0" on the console and aborts. */
WV_EXPORT WV_NORETURN void err_none(void);

/* Environment */
WV_EXPORT int32_t get_env_path(const char *name, char *dst);
WV_EXPORT int32_t get_env_wvhome(char *dst);
WV_EXPORT int32_t get_env_wvsvc_path(char *dst);

/* Dynamic loading; every name must not be null. */
WV_EXPORT const char *wv_dlerror(void);
WV_EXPORT void wv_dlmsg_free(const char *text);
WV_EXPORT void *wv_dlsym(void *handle, const char *name);
WV_EXPORT int32_t wv_dlclose(void *handle);
WV_EXPORT void *wv_dlopen_without_path(const char *name);
WV_EXPORT void *wv_dlopen_curr_path(const char *name);
WV_EXPORT void *wv_dlopen_from_wvhome(const char *name);
WV_EXPORT void *wv_dlopen_from_wvhome_dll(const char *name);
/*
 * The library search: WV_HOME/bin, then WV_HOME/bin/dependencies, then the
 * system loader with the plain name. The working directory is never searched
 * (a name that is absolute or begins with '.' goes to the loader unchanged).
 */
WV_EXPORT void *wv_dlopen2(const char *name);
WV_EXPORT void *wv_dlopen(const char *name);
WV_EXPORT void *wv_dlopen_curr_path_ex(const char *name);
WV_EXPORT void *wv_dlopen_from_wvhome_ex(const char *name);
/* WV_HOME/bin only, with no limit on the name and a leading "./" dropped. */
WV_EXPORT void *wv_dlopen2_ex(const char *name);

WV_END_DECLS

#endif /* WV_UTL_SYS_H */
