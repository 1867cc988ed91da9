/*
 * The database control file wv.ctl and the temporary-tablespace control file
 * wvtemp.ctl: the in-memory form ctl_info, its byte image, reading from
 * whichever storage copy answers, writing with a safety copy, a read-back
 * check and time-stamped backups, and the operations on tablespaces, data
 * files and huge-data paths.
 *
 * A control file is used in one sequence: get (takes the registry's lock and
 * hands out a parsed ctl_info), change, flush, destroy (frees it and releases
 * the lock). An ordinary file is replaced atomically, never rewritten in
 * place: a reader sees the old file or the new one. The check byte of the
 * image catches accidents (any one flipped byte), not forgery.
 *
 * Results are 0 (or a count) for success and a negative code otherwise; the
 * add operations refuse with -2206 what a field of the file cannot count and
 * with -6124 a name or path longer than its field, so that what is written
 * reads back the same.
 */
#ifndef WV_CTL_H
#define WV_CTL_H

#include "wv_base.h"
#include "wvtime.h"

WV_BEGIN_DECLS

#define CTL_HEADER_LEN 2048
#define CTL_NAME_MAX 128
#define CTL_PATH_MAX 256
#define CTL_EXT_MAX 148
#define CTL_BODY_MAX 0x4000000u
#define CTL_HTS_ROOM 127 /* paths of a huge tablespace created without one */

typedef struct ctl_fil {
    struct ctl_fil *prev;
    struct ctl_fil *next;
    uint32_t id;
    char path[257];
    char mirror_path[257];
    uint32_t fil_attr_a;
    uint32_t fil_attr_b;
    uint32_t fil_attr_c;
    wvtime crt_time;
    wvtime mod_time;
    uint8_t fil_flag;
    uint32_t fil_attr_d;
} ctl_fil;

typedef struct ctl_huge_path {
    struct ctl_huge_path *prev;
    struct ctl_huge_path *next;
    char path[257];
    wvtime crt_time;
    wvtime mod_time;
} ctl_huge_path;

typedef struct ctl_ts {
    struct ctl_ts *prev;
    struct ctl_ts *next;
    uint16_t id;
    uint16_t state;
    char name[129];
    char aux_name[129];
    char ext_name[129];
    uint8_t ext_data[CTL_EXT_MAX];
    uint32_t ext_len;
    int16_t node_key;
    wvtime crt_time;
    wvtime mod_time;
    uint16_t attr_a;
    uint32_t attr_b;
    uint32_t huge_size_flag;
    uint16_t attr_c;
    uint8_t attr_d;
    uint32_t file_count;
    ctl_fil *file_head;
    ctl_fil *file_tail;
    uint32_t huge_path_count;
    ctl_huge_path *huge_path_head;
    ctl_huge_path *huge_path_tail;
} ctl_ts;

typedef struct ctl_hts {
    struct ctl_hts *prev;
    struct ctl_hts *next;
    char name[130];
    uint16_t id;
    uint16_t path_count;
    uint16_t path_cap; /* slots of the path block */
    char **paths;      /* path_cap pointers, then path_cap strings of 257 bytes */
    uint32_t hts_flag;
    wvtime crt_time;
    wvtime mod_time;
    int16_t wfs_value_a;
    int32_t wfs_value_b;
} ctl_hts;

typedef struct ctl_info {
    char name[129];
    uint32_t svr_mode;
    uint32_t oguid;
    uint32_t global_version;
    uint32_t sysinfo_value;
    uint32_t rpkg_upgrade_stage;
    uint32_t db_version;
    uint32_t pseg_version;
    uint32_t sguid;
    uint16_t next_ts_id;
    uint16_t next_hts_id;
    uint16_t hts_count;
    ctl_hts *hts_head;
    ctl_hts *hts_tail;
    uint32_t ts_count;
    ctl_ts *ts_head;
    ctl_ts *ts_tail;
    uint32_t hpc_node;
    uint16_t max_ts_id;
    uint16_t max_file_count;
    uint8_t time_flag;
    uint8_t mdir_flag;
    uint64_t startup_count;
    wvtime last_startup_time;
    uint8_t n_copy;
} ctl_info;

typedef struct ctl_path_node {
    struct ctl_path_node *prev;
    struct ctl_path_node *next;
    char *path;
} ctl_path_node;

/* The registry of control-file paths; only the first path is kept. */
typedef struct ctl_sys {
    void *lock; /* an os_mutex2 of level -51 */
    uint32_t count;
    ctl_path_node *head;
    ctl_path_node *tail;
    uint16_t ts_id_hint;
} ctl_sys;

typedef struct ctl_bak_node {
    struct ctl_bak_node *prev;
    struct ctl_bak_node *next;
    char *name;
} ctl_bak_node;

typedef struct ctl_bak_list {
    uint32_t count;
    ctl_bak_node *head;
    ctl_bak_node *tail;
} ctl_bak_list;

/* ---- Records and the byte image ------------------------------------------- */

WV_EXPORT void *ctl_mem_alloc(size_t len);
WV_EXPORT void ctl_mem_free(void *p);
WV_EXPORT ctl_info *ctl_info_create(void);
/* Frees the info with everything it owns; touches neither lock nor storage. */
WV_EXPORT void ctl_info_destory_low(ctl_info *info);
WV_EXPORT uint32_t ctl_info_len_calc(const ctl_info *info);
WV_EXPORT uint32_t ctl_calc_chksum(uint32_t init, const uint8_t *bytes, uint32_t len);
/* image: the start of an image sized by ctl_info_len_calc; offsets count from it. */
WV_EXPORT uint32_t ctl_write_crt_modify_time_info(uint8_t *image, uint32_t offset,
                                                  const ctl_info *info);
WV_EXPORT uint32_t ctl_write_mdir_info(uint8_t *image, uint32_t offset, const ctl_info *info);
/* Builds the whole image into a 512-aligned buffer (free with ctl_mem_free);
   its length in *len_out. -503 when memory is short. */
WV_EXPORT int32_t ctl_image_build(const ctl_info *info, uint8_t **image_out, uint32_t *len_out);
/* Parses an image of len bytes (header and body). path: for messages only;
   n_copy: stored in the result; now: the times of a file without time area.
   0 and *out, or -105 for an invalid image, -503 when memory is short. */
WV_EXPORT int32_t ctl_image_parse(const uint8_t *image, uint32_t len, const char *path,
                                  uint8_t n_copy, const wvtime *now, ctl_info **out);

/* ---- Registry, reading, writing, backups ------------------------------------ */

WV_EXPORT void ctl_sys_init(void);
WV_EXPORT ctl_sys *ctl_sys_get(void);
WV_EXPORT void ctl_sys_enter(void);
WV_EXPORT void ctl_sys_exit(void);
WV_EXPORT int32_t ctl_sys_file_exist(const char *path);
WV_EXPORT void ctl_sys_add_file(const char *path, int32_t force);
WV_EXPORT void ctl_sys_destory(void);
WV_EXPORT int32_t ctl_read_from_file(const char *path, ctl_info **out, int32_t halt_mode);
WV_EXPORT int32_t ctl_info_get_low(ctl_info **out, int32_t halt_mode);
WV_EXPORT int32_t ctl_info_get(ctl_info **out);
WV_EXPORT int32_t ctl_info_get_for_backup(ctl_info **out);
WV_EXPORT void ctl_info_destory(ctl_info *info);
WV_EXPORT int32_t ctl_write_to_file(sess_ctx *ctx, const char *path, ctl_info *info);
WV_EXPORT int32_t ctl_info_flush_low(sess_ctx *ctx, ctl_info *info);
WV_EXPORT int32_t ctl_info_flush(sess_ctx *ctx, ctl_info *info);
WV_EXPORT int32_t ctl_backup(const char *path, const char *bak_dir, uint16_t n_copy,
                             const uint8_t *image, uint32_t len);
WV_EXPORT int32_t ctl_collect_bak_files(const char *dir, ctl_bak_list *list);
WV_EXPORT int32_t ctl_del_bak_files_if_necessary(sess_ctx *ctx, const char *dir);
WV_EXPORT void ctl_free_bak_files(ctl_bak_list *list);
/* buf: at least 22 bytes; "%04d%02d%02d%02d%02d%02d_%06d" of the local time. */
WV_EXPORT void ctl_get_local_time_str(char *buf);

/* ---- Tablespaces, data files, huge paths (on a held ctl_info) ----------------
   Identifier 2 (the temporary tablespace) exists once per node and matches
   with its key; the mapped forms turn 65518..65535 into 2 with key 65534 - id.
   A null time stands for the current time. */

WV_EXPORT ctl_ts *ctl_find_ts_by_id_low(ctl_info *info, uint16_t id, int16_t key);
WV_EXPORT ctl_ts *ctl_find_ts_by_id(ctl_info *info, uint16_t id);
WV_EXPORT ctl_fil *ctl_ts_find_file_by_id_low(ctl_ts *ts, uint32_t file_id);
WV_EXPORT ctl_fil *ctl_find_file_by_id_low(ctl_info *info, uint16_t id, int16_t key,
                                           uint32_t file_id);
WV_EXPORT ctl_fil *ctl_find_file_by_id(ctl_info *info, uint16_t id, uint32_t file_id);
WV_EXPORT ctl_fil *ctl_find_file_by_name(ctl_info *info, uint16_t id, int16_t key,
                                         const char *path);
WV_EXPORT uint32_t ctl_calc_ts_with_huge_path(const ctl_info *info);
WV_EXPORT int32_t temp_ctl_file_exist(const char *path, const ctl_info *info);

WV_EXPORT int32_t ctl_add_table_space_low(ctl_info *info, uint16_t id, int16_t key, uint16_t attr_c,
                                          uint16_t state, const char *name, const char *aux_name,
                                          const char *ext_name, const uint8_t *ext_data,
                                          uint32_t ext_len, const wvtime *crt_time,
                                          const wvtime *mod_time, uint8_t attr_d);
WV_EXPORT int32_t ctl_add_table_space_ex_low(ctl_info *info, uint16_t id, int16_t key,
                                             uint16_t attr_c, uint16_t state, const char *name,
                                             const char *aux_name, const char *ext_name,
                                             const uint8_t *ext_data, uint32_t ext_len,
                                             const wvtime *crt_time, const wvtime *mod_time,
                                             uint16_t attr_a, uint32_t attr_b, uint8_t attr_d);
WV_EXPORT int32_t ctl_add_table_space(ctl_info *info, uint16_t id, uint16_t state, const char *name,
                                      const char *aux_name, const char *ext_name,
                                      const uint8_t *ext_data, uint32_t ext_len, uint8_t attr_d);
WV_EXPORT int32_t ctl_add_table_space_ex(ctl_info *info, uint16_t id, uint16_t state,
                                         const char *name, const char *aux_name,
                                         const char *ext_name, const uint8_t *ext_data,
                                         uint32_t ext_len, uint16_t attr_a, uint32_t attr_b,
                                         uint8_t attr_d);
WV_EXPORT int32_t ctl_reset_ts(ctl_ts *ts, uint16_t attr_c, uint16_t state, const char *name,
                               const char *aux_name, const char *ext_name, const uint8_t *ext_data,
                               uint32_t ext_len, const wvtime *time, uint8_t attr_d);
WV_EXPORT int32_t ctl_reset_ts_ex(ctl_ts *ts, uint16_t attr_c, uint16_t state, const char *name,
                                  const char *aux_name, const char *ext_name,
                                  const uint8_t *ext_data, uint32_t ext_len, uint16_t attr_a,
                                  uint32_t attr_b, const wvtime *time, uint8_t attr_d);
WV_EXPORT int32_t ctl_rename_ts_name_low(ctl_info *info, uint16_t id, int16_t key, const char *name,
                                         const wvtime *time);
WV_EXPORT int32_t ctl_rename_ts_name(ctl_info *info, uint16_t id, const char *name,
                                     const wvtime *time);
WV_EXPORT int32_t ctl_del_table_space_low(ctl_info *info, uint16_t id, int16_t key,
                                          int32_t delete_files, int32_t delete_dirs);
WV_EXPORT int32_t ctl_del_table_space(ctl_info *info, uint16_t id);
WV_EXPORT int32_t ctl_add_file_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id,
                                   const char *path, const char *mirror_path, uint32_t fil_attr_a,
                                   uint32_t fil_attr_b, uint32_t fil_attr_c, const wvtime *crt_time,
                                   const wvtime *mod_time, uint8_t fil_flag);
WV_EXPORT int32_t ctl_add_file(sess_ctx *ctx, ctl_info *info, uint16_t id, uint32_t file_id,
                               const char *path, const char *mirror_path, uint32_t fil_attr_a,
                               uint32_t fil_attr_b, uint32_t fil_attr_c, uint8_t fil_flag);
WV_EXPORT int32_t ctl_reset_file(ctl_info *info, uint16_t id, uint32_t file_id, const char *path,
                                 const char *mirror_path, uint32_t fil_attr_a, uint32_t fil_attr_b,
                                 uint32_t fil_attr_c, const wvtime *time);
WV_EXPORT int32_t ctl_del_file_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id,
                                   int32_t delete_file, const wvtime *time);
WV_EXPORT int32_t ctl_del_file(ctl_info *info, uint16_t id, uint32_t file_id, const wvtime *time);
WV_EXPORT int32_t ctl_add_huge_table_space_low(ctl_info *info, uint16_t id, const char *name,
                                               const char *path, uint32_t hts_flag,
                                               const wvtime *crt_time, const wvtime *mod_time,
                                               int16_t wfs_value_a, int32_t wfs_value_b);
WV_EXPORT int32_t ctl_add_hts_path(ctl_info *info, uint16_t id, const char *path, int32_t grow,
                                   const wvtime *time);
WV_EXPORT int32_t ctl_ts_add_huge_path_low(ctl_info *info, uint16_t id, int16_t key,
                                           const char *path, uint32_t flag, const wvtime *crt_time,
                                           const wvtime *mod_time);
WV_EXPORT int32_t ctl_ts_add_huge_path(sess_ctx *ctx, ctl_info *info, uint16_t id, const char *path,
                                       uint32_t flag);
WV_EXPORT int32_t ctl_ts_reset_huge_path(ctl_ts *ts, const char *const *paths, uint32_t count,
                                         uint32_t flag, const wvtime *time);
WV_EXPORT int32_t ctl_drop_ts_huge_path(sess_ctx *ctx, ctl_info *info, uint16_t id);
WV_EXPORT int32_t ctl_check_huge_size_flag(sess_ctx *ctx, ctl_info *info, uint16_t id, int16_t key,
                                           int32_t *flag);
WV_EXPORT int32_t ctl_path_create_for_hts(const char *path, const char *base);
WV_EXPORT void ctl_ts_destory(ctl_ts *ts, int32_t delete_files, int32_t delete_dirs);
WV_EXPORT void ctl_fil_destory(ctl_fil *file, int32_t delete_file);
WV_EXPORT void ctl_huge_path_destory(ctl_huge_path *path, int32_t delete_dir);

/* ---- Whole sequences: get, change, flush, destroy ------------------------- */

WV_EXPORT int64_t ctl_get_svr_mode(void);
WV_EXPORT int64_t ctl_get_hpc_node(void);
WV_EXPORT int64_t ctl_get_sguid(void);
WV_EXPORT int64_t ctl_get_oguid(void);
WV_EXPORT int32_t ctl_get_n_copy(void);
WV_EXPORT int32_t ctl_read_next_tsid(void);
WV_EXPORT int32_t ctl_file_exist(const char *path);
WV_EXPORT int32_t ctl_set_svr_mode(sess_ctx *ctx, uint32_t mode);
WV_EXPORT int32_t ctl_set_hpc_node(sess_ctx *ctx, uint32_t value);
WV_EXPORT int32_t ctl_set_oguid(sess_ctx *ctx, uint32_t value);
WV_EXPORT int32_t ctl_info_disable_mirror_file(sess_ctx *ctx, uint16_t id, uint32_t file_id,
                                               const wvtime *time);
WV_EXPORT int32_t ctl_update_ts_state(sess_ctx *ctx, uint16_t id, uint16_t state,
                                      const wvtime *time);
WV_EXPORT int32_t ctl_rename_file_name_low(sess_ctx *ctx, uint16_t id, int16_t key, int32_t file_id,
                                           const char *old_path, const char *new_path,
                                           const wvtime *time);
WV_EXPORT int32_t ctl_rename_file_name(sess_ctx *ctx, uint16_t id, int32_t file_id,
                                       const char *old_path, const char *new_path,
                                       const wvtime *time);
WV_EXPORT uint32_t ctl_get_next_tsid_with_check(sess_ctx *ctx, const ctl_info *info);
WV_EXPORT int32_t ctl_get_next_tsid(sess_ctx *ctx, uint16_t *out);
WV_EXPORT int32_t ctl_adjust_next_tsid(sess_ctx *ctx, uint16_t id);
WV_EXPORT void ctl_set_database_startup_info(uint64_t count, const wvtime *time);
WV_EXPORT void ctl_get_database_startup_info(uint64_t *count_out, wvtime *time_out);

/* ---- The temporary-tablespace control file --------------------------------- */

WV_EXPORT void temp_ctl_sys_init(void);
WV_EXPORT void temp_ctl_sys_destory(void);
WV_EXPORT ctl_sys *temp_ctl_sys_get(void);
WV_EXPORT void temp_ctl_sys_enter(void);
WV_EXPORT void temp_ctl_sys_exit(void);
WV_EXPORT int32_t temp_ctl_sys_file_exist(const char *path);
WV_EXPORT void temp_ctl_sys_add_file(const char *path, int32_t force);
/* -4552 (path kept) when a new name would pass 256 characters. */
WV_EXPORT int32_t temp_ctl_path_adjust_for_wsc(sess_ctx *ctx);
WV_EXPORT int32_t temp_ctl_info_get_low(ctl_info **out, int32_t halt_mode);
WV_EXPORT int32_t temp_ctl_info_get(ctl_info **out);
WV_EXPORT int32_t temp_ctl_info_flush_low(sess_ctx *ctx, ctl_info *info);
WV_EXPORT void temp_ctl_info_destory(ctl_info *info);
WV_EXPORT int32_t temp_ctl_add_file_low(ctl_info *info, uint16_t id, int16_t key, uint32_t file_id,
                                        const char *path, const char *mirror_path,
                                        uint32_t fil_attr_a, uint32_t fil_attr_b,
                                        uint32_t fil_attr_c, const wvtime *crt_time,
                                        const wvtime *mod_time, uint8_t fil_flag,
                                        uint32_t fil_attr_d);

WV_END_DECLS

#endif /* WV_CTL_H */
