/*
 * Logical logs of a database server: the numbered logs of wvllog.ini, each
 * covering a set of tables and optionally shipped to a remote instance, kept
 * in one process-wide record with a table-info hash made through the host
 * (global_cfg_hook slots 0 and 1), read by a row reader of their own and
 * written back whole on request.
 *
 * No lock: the host calls these from one thread at a time.
 */
#ifndef WV_LLOG_CFG_H
#define WV_LLOG_CFG_H

#include "hash.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Longest path, instance name and timer name (without the terminator). */
#define LLOG_TEXT_MAX 127
/* What an entry occupies; the module uses the head, the host the rest. */
#define LLOG_CFG_SIZE 131576
#define LLOG_HASH_SIZE 1000
#define LLOG_PATH_SIZE 257

struct llog_cfg;
struct llog_tab_info;

/* A node of a list of entries or table infos: {item, reserved 0, prev, next}. */
typedef struct llog_link {
    void *item;
    uint64_t reserved;
    struct llog_link *prev;
    struct llog_link *next;
} llog_link;

typedef struct llog_remote {
    int16_t type; /* 0 SYNC, 1 ASYNC */
    char inst_name[LLOG_TEXT_MAX + 1];
    int16_t site; /* the instance's mail-system site number */
    char timer_name[LLOG_TEXT_MAX + 1];
} llog_remote;

typedef struct llog_cfg_head {
    int32_t id;
    uint16_t remote_flag;
    char path[LLOG_TEXT_MAX + 1];
    llog_remote *remote;
    int32_t tab_count;
    llog_link *tab_first; /* items: llog_tab_info */
    llog_link *tab_last;
    int32_t space_limit; /* gigabytes */
    int32_t wildcard;    /* 1 when a covered table info has id -1 */
} llog_cfg_head;

typedef struct llog_cfg {
    llog_cfg_head h;
    uint8_t host_area[LLOG_CFG_SIZE - sizeof(llog_cfg_head)];
} llog_cfg;

WV_STATIC_ASSERT(sizeof(llog_cfg) == LLOG_CFG_SIZE, "llog_cfg size");

typedef struct llog_tab_info {
    struct llog_tab_info *hash_next;
    int32_t sch_id; /* -1: every schema */
    int32_t tab_id; /* -1: every table */
    int32_t llog_count;
    llog_link *llog_first; /* items: llog_cfg */
    llog_link *llog_last;
} llog_tab_info;

typedef struct llog_sys_t {
    hash_table *tab_hash;
    int32_t llog_count;
    llog_link *llog_first; /* items: llog_cfg */
    llog_link *llog_last;
    char log_file1[LLOG_PATH_SIZE];
    char log_file2[LLOG_PATH_SIZE];
    hash_table *hash2; /* the host's */
} llog_sys_t;

typedef struct llog_sys_buf {
    uint8_t *aligned;
    void *raw;
    uint32_t used;
    int32_t capacity;
} llog_sys_buf;

WV_EXPORT extern uint32_t global_llog_page_size;
WV_EXPORT extern uint32_t global_llog_buf_size;

/* ---- The record and the file ------------------------------------------------------- */

WV_EXPORT int32_t llog_sys_cfg_init(sess_ctx *sess);
WV_EXPORT int32_t llog_sys_cfg_deinit(sess_ctx *sess);
WV_EXPORT llog_sys_t *llog_sys_get(void);
/* CONFIG_PATH/wvllog.ini; -140 when missing, the first bad row's code
   ("Read wvllog.ini error in line %d" on standard error). */
WV_EXPORT int32_t llog_sys_load_info(void);
WV_EXPORT int32_t llog_sys_unload_info(void);
/* 0; -140 when the file cannot be made; -4548 when writing it failed (the
   old file stays whole). */
WV_EXPORT int32_t llog_sys_write_to_file(void);

/* ---- Entries ----------------------------------------------------------------------- */

/* -803 for a duplicate id or path (case-insensitive) or a text that does not
   fit or cannot be read back (empty, blanks, comment marks); -803 for an
   unknown remote instance or timer; -503 when memory fails. */
WV_EXPORT int32_t llog_sys_add_llog_low(int32_t id, const char *path, int32_t space_limit,
                                        int32_t remote_flag, const char *inst_name,
                                        const char *type, const char *timer, llog_cfg **out);
WV_EXPORT int32_t llog_sys_add_llog(int32_t id, const char *path, int32_t space_limit,
                                    int32_t remote_flag, const char *inst_name, const char *type,
                                    const char *timer, int32_t write, llog_cfg **out);
/* Null when memory fails or the remote instance or timer is unknown. */
WV_EXPORT llog_cfg *llog_cfg_create(int32_t id, const char *path, int32_t space_limit,
                                    int32_t remote_flag, const char *inst_name, const char *type,
                                    const char *timer);
WV_EXPORT void llog_cfg_destroy(llog_cfg **entry);
WV_EXPORT llog_cfg *llog_sys_find_llog(int32_t id);
WV_EXPORT void llog_sys_remove_llog(int32_t id);
WV_EXPORT int32_t llog_sys_del_llog(llog_cfg *entry, int32_t write);
WV_EXPORT void llog_remove_free_tab_info_node(llog_cfg *entry, llog_link *node);

/* ---- Table infos ------------------------------------------------------------------- */

WV_EXPORT llog_tab_info *llog_sys_find_tab_info_by_tabid(int32_t sch_id, int32_t tab_id);
WV_EXPORT llog_tab_info *llog_tab_info_create(int32_t sch_id, int32_t tab_id, llog_cfg *entry);
WV_EXPORT int32_t llog_tab_info_add_llog_ref(llog_tab_info *info, llog_cfg *entry);
WV_EXPORT void llog_tab_info_remove_llog(llog_tab_info **info, llog_cfg *entry);
WV_EXPORT void llog_tab_info_destroy(llog_tab_info **info);
WV_EXPORT int32_t llog_sys_add_tab_info_low(int32_t llog_id, int32_t sch_id, int32_t tab_id);
WV_EXPORT int32_t llog_sys_add_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id,
                                        int32_t write);
WV_EXPORT int32_t llog_sys_remove_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id,
                                           int32_t write);

/* ---- Log buffers ------------------------------------------------------------------- */

WV_EXPORT llog_sys_buf *llog_sys_buf_create(void);
/* Contents are not kept when the block is replaced. */
WV_EXPORT int32_t llog_sys_buf_append_if_necessary(llog_sys_buf *buf, uint32_t need);
WV_EXPORT void llog_sys_buf_free(llog_sys_buf *buf);

/* ---- Row readers ------------------------------------------------------------------- */

WV_EXPORT int32_t llog_info_decode_line(const char *row);
WV_EXPORT int32_t llog_tab_map_decode_line(const char *row);

WV_END_DECLS

#endif /* WV_LLOG_CFG_H */
