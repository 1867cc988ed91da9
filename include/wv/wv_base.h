/*
 * Common definitions of every exported header: fixed-width integers, the
 * export and C-linkage markers, and the session context that runtime calls
 * take first.
 */
#ifndef WV_BASE_H
#define WV_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define WV_BEGIN_DECLS extern "C" {
#define WV_END_DECLS }
#define WV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define WV_BEGIN_DECLS
#define WV_END_DECLS
#define WV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Functions and data a host program or application may call or read. */
#define WV_EXPORT __attribute__((visibility("default")))
#define WV_NORETURN __attribute__((noreturn))
#define WV_PRINTF(fmt_idx, arg_idx) __attribute__((format(printf, fmt_idx, arg_idx)))

/*
 * The caller's session context. It belongs to the host program; the runtime
 * only passes it along (null is always allowed).
 */
typedef struct sess_ctx sess_ctx;

#endif /* WV_BASE_H */
