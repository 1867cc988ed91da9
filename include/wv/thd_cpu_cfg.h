/*
 * Thread placement: wvthrd.ini binds kinds of server threads to a range of
 * CPU cores ("wv_sql_thd = [2,5]"); the host asks, each time it starts a
 * thread of a kind, which core to bind it to, and the cores of the kind's
 * range are handed out in turn. The file is read through the common reader
 * (kind 25) when the server parameter WVTHRD_INI is 1.
 *
 * Handing out a core takes no lock: the next core advances by an atomic
 * compare-exchange, so concurrent callers each get a core of the range and
 * the turn goes on from the last one handed out. Set-up and teardown must not
 * run beside any other call.
 */
#ifndef WV_THD_CPU_CFG_H
#define WV_THD_CPU_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

struct hash_table;

#define WVTHD_KIND_COUNT 31
#define WVTHD_NAME_MAX 128
#define WVTHD_UNBOUND 0xFFFF

typedef struct thd_cpu_bind {
    char name[WVTHD_NAME_MAX + 1];
    uint16_t first_core; /* WVTHD_UNBOUND while the kind is not bound */
    uint16_t last_core;
    uint16_t next_core; /* changed only atomically once set up */
    struct thd_cpu_bind *hash_next;
} thd_cpu_bind;

typedef struct wvthd_cpu_cfg_sys_t {
    struct hash_table *table;
    thd_cpu_bind *binds; /* WVTHD_KIND_COUNT records, wvthd_name_map's order */
    uint16_t cpu_num;    /* at least 1 */
} wvthd_cpu_cfg_sys_t;

/* The kind names, in the order of the records. */
WV_EXPORT extern const char wvthd_name_map[WVTHD_KIND_COUNT][WVTHD_NAME_MAX + 1];

/* Builds the kinds, counts the cores and reads path or
   CONFIG_PATH/wvthrd.ini. 0, -503, -803 for a path over 256 characters, or
   the reader's negative code, with the module torn down. */
WV_EXPORT int32_t wvthd_cpu_cfg_sys_init(sess_ctx *sess, const char *path);
WV_EXPORT void wvthd_cpu_cfg_sys_destory(sess_ctx *sess);
WV_EXPORT wvthd_cpu_cfg_sys_t *wvthd_cpu_cfg_sys_get(void);
/* The kind of that name (any case), or null. */
WV_EXPORT thd_cpu_bind *wvthd_cpu_cfg_find_hash_node(const char *name);
/* Reader callback: binds the kind named by key to the range of value; 0 or
   -803. */
WV_EXPORT int32_t wvthd_cpu_cfg_add_value(const char *key, const char *value);
/* "[first,last]" or "[core]" into the kind; 0, or -803 (null kind too). */
WV_EXPORT int32_t wvthd_cpu_cfg_set_seq_value(const char *value, thd_cpu_bind *bind);
/* The core for the next thread of the kind, or -1 (WVTHRD_INI 0, not set
   up, unknown or unbound kind). */
WV_EXPORT int32_t wvthd_cpu_cfg_find_seq_next(sess_ctx *sess, const char *name);
/* The kind's range: 0, or -1 with both -1 when WVTHRD_INI is 0, the module
   is not set up, or the kind is unknown or unbound. */
WV_EXPORT int32_t wvthd_cpu_cfg_get_by_name(sess_ctx *sess, const char *name, int32_t *first,
                                            int32_t *last);

WV_END_DECLS

#endif /* WV_THD_CPU_CFG_H */
