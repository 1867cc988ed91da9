/*
 * Table replication between instances: the replication service instance,
 * the masters (each bound to a logical log of wv/llog_cfg.h), the slaves
 * with their table maps and the source columns of each map, kept in one
 * process-wide record with two hashes made through the host (global_cfg_hook
 * slots 0 and 1), read from wvrep.ini by a row reader of their own and
 * written back whole on request. Switching REP_INI off calls the host's
 * replication close (slot 16).
 *
 * No operation takes the lock: the host serialises its calls, with
 * rep_sys_enter / rep_sys_exit where it needs to.
 */
#ifndef WV_REP_CFG_H
#define WV_REP_CFG_H

#include "hash.h"
#include "llog_cfg.h"
#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define REP_NAME_MAX 127
#define REP_HASH_SIZE 1000
/* Destination table ids up to this one are never read-only. */
#define REP_SYS_TAB_ID_MAX 998

typedef struct rep_master {
    llog_cfg *llog;
    struct rep_master *prev;
    struct rep_master *next;
} rep_master;

typedef struct rep_col_info {
    int32_t col_id;
    int16_t type;
    int16_t len;
    int16_t prec;
    struct rep_col_info *prev;
    struct rep_col_info *next;
} rep_col_info;

typedef struct rep_tab_map {
    struct rep_tab_map *src_next;
    struct rep_tab_map *dst_next;
    int32_t rep_id;
    int32_t src_sch_id;
    int32_t src_tab_id;
    int32_t dst_sch_id; /* -1: every schema */
    int32_t dst_tab_id; /* -1: every table of the destination schema */
    int32_t readonly;   /* 1: the destination is read-only */
    char src_sch_name[REP_NAME_MAX + 1];
    int32_t col_count;
    rep_col_info *col_first;
    rep_col_info *col_last;
    struct rep_tab_map *prev;
    struct rep_tab_map *next;
} rep_tab_map;

typedef struct rep_slave {
    int32_t rep_id;
    char master_inst[REP_NAME_MAX + 1]; /* upper case */
    int16_t master_site;                /* -1 when the instance is unknown */
    int32_t add_tick;
    int32_t map_count;
    rep_tab_map *map_first;
    rep_tab_map *map_last;
    struct rep_slave *prev;
    struct rep_slave *next;
} rep_slave;

typedef struct rep2_sys_t {
    char rps_inst_name[REP_NAME_MAX + 1]; /* upper case */
    int32_t master_count;
    rep_master *master_first;
    rep_master *master_last;
    hash_table *src_hash;
    hash_table *dst_hash;
    int32_t slave_count;
    rep_slave *slave_first;
    rep_slave *slave_last;
    int32_t open_flag; /* the host's; while 0 every table is writable */
    os_mutex2 lock;    /* the host's */
} rep2_sys_t;

/* ---- The record and the file ------------------------------------------------------- */

WV_EXPORT int32_t rep_sys_cfg_init(sess_ctx *sess);
WV_EXPORT int32_t rep_sys_cfg_deinit(sess_ctx *sess);
WV_EXPORT rep2_sys_t *rep_sys_get(void);
WV_EXPORT rep2_sys_t *rep_sys_get_sys(void);
WV_EXPORT void rep_sys_enter(void);
WV_EXPORT void rep_sys_exit(void);
/* CONFIG_PATH/wvrep.ini (the logical logs loaded first); -140 when missing,
   else the first bad row's code ("Read wvrep.ini error in line %d"). */
WV_EXPORT int32_t rep_sys_load_info(void);
WV_EXPORT int32_t rep_sys_unload_info(void);
/* 0; -140 when the file cannot be made; -4548 when writing it failed (the
   old file stays whole). */
WV_EXPORT int32_t rep_sys_write_to_file(void);
WV_EXPORT int32_t rep_sys_validate(void);
/* Upper-cases the text in place and stores it; -803 when it does not fit in
   the field or would not read back as one word. */
WV_EXPORT int32_t rep_sys_set_rps_inst_name(char *name);

/* ---- Masters and slaves ------------------------------------------------------------ */

/* -803 also when no logical log has the id. */
WV_EXPORT int32_t rep_sys_add_master_low(int32_t llog_id);
WV_EXPORT int32_t rep_sys_add_master(int32_t llog_id, int32_t write);
WV_EXPORT int32_t rep_sys_remove_master(rep_master *master, int32_t write);
WV_EXPORT rep_master *rep_sys_find_master_replication(int32_t llog_id);
WV_EXPORT rep_master *rep_master_create(int32_t llog_id);
WV_EXPORT void rep_master_destroy(rep_master **master);
/* The name is upper-cased in place; -803 for a duplicate rep id or a name
   that does not fit or would not read back. */
WV_EXPORT int32_t rep_sys_add_slave_low(int32_t rep_id, char *master_inst, int32_t add_tick);
WV_EXPORT int32_t rep_sys_add_slave(int32_t rep_id, char *master_inst, int32_t write);
WV_EXPORT int32_t rep_sys_remove_slave(rep_slave *slave, int32_t write);
WV_EXPORT rep_slave *rep_sys_get_slave_by_id(int32_t rep_id);
WV_EXPORT rep_slave *rep_sys_find_slave_replication(int32_t rep_id);
WV_EXPORT rep_slave *rep_slave_create(int32_t rep_id, const char *master_inst, int32_t add_tick);
WV_EXPORT void rep_slave_destroy(rep_slave **slave);

/* ---- Table maps and columns -------------------------------------------------------- */

WV_EXPORT rep_tab_map *rep_s_tab_map_create(int32_t rep_id, int32_t src_sch_id,
                                            const char *src_sch_name, int32_t src_tab_id,
                                            int32_t dst_sch_id, int32_t dst_tab_id,
                                            int32_t readonly);
/* -803 when no slave has the rep id, the slave has a map with the same five
   ids, or the schema name would not read back; the caller keeps a refused
   map. */
WV_EXPORT int32_t rep_sys_add_tab_map_low(rep_tab_map *map);
WV_EXPORT rep_tab_map *rep_sys_get_s_tab_map_by_id(int32_t rep_id, int32_t src_sch_id,
                                                   int32_t src_tab_id, int32_t dst_sch_id,
                                                   int32_t dst_tab_id);
WV_EXPORT int32_t rep_sys_remove_tab_map(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                                         int32_t dst_sch_id, int32_t dst_tab_id, int32_t write);
WV_EXPORT void rep_sys_remove_tab_map_low(rep_tab_map *map, rep_slave *slave);
WV_EXPORT void rep_s_tab_map_destroy(rep_tab_map **map);
WV_EXPORT rep_col_info *rep_col_info_create(int32_t col_id, int16_t type, int16_t len,
                                            int16_t prec);
WV_EXPORT int32_t rep_sys_add_col_info_low(rep_tab_map *map, int32_t col_id, int16_t type,
                                           int16_t len, int16_t prec);
WV_EXPORT int32_t rep_s_tab_col_info_appare_before(const rep_tab_map *map);
WV_EXPORT uint32_t rep_tab_map_get_fold(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id);

/* ---- Questions of the host --------------------------------------------------------- */

WV_EXPORT int32_t rep_sys_tab_is_readonly(int32_t tab_id, int32_t sch_id);
/* 1 and the slave (when slave is not null) for a destination table, else 0. */
WV_EXPORT int32_t rep_sys_is_rep_dst_tab(int32_t tab_id, rep_slave **slave);
/* Turns REP_INI off (then calls the close slot) when nothing replicates, on
   when something does: in the parameter file where that parameter's rules
   let it be written, and in the values in force; 0. */
WV_EXPORT int32_t rep_sys_open_or_close_if_necessary(sess_ctx *sess);
WV_EXPORT int32_t rep_sys_is_open(void);
WV_EXPORT rep_master *rep_sys_get_master_by_id(void);
WV_EXPORT void rep_debug_record_open_file(void);
WV_EXPORT void rep_debug_record_close_file(void);
WV_EXPORT void rep_debug_record_msg(void);

/* ---- Row readers ------------------------------------------------------------------- */

WV_EXPORT int32_t rep_rps_inst_name_decode_line(const char *row);
WV_EXPORT int32_t rep_master_info_decode_line(const char *row);
WV_EXPORT int32_t rep_slave_info_decode_line(const char *row);
WV_EXPORT int32_t rep_tab_map_decode_line(const char *row);
WV_EXPORT int32_t rep_src_col_info_decode_line(const char *row);

WV_END_DECLS

#endif /* WV_REP_CFG_H */
