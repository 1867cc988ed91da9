/*
 * The archive configuration: the destinations of wvarch.ini (local
 * directories, standby instances, the archives of other shared-storage nodes,
 * RAFT members and a subscriber) in one process-wide record, read through the
 * common reader, validated against the mail-system sites, timers and network
 * server, changed while the server runs and written back whole.
 *
 * Host programs walk the destination list between arch_cfg_sys_get and
 * arch_cfg_sys_release; the field layout of both records is part of the
 * interface.
 */
#ifndef WV_ARCH_CFG_H
#define WV_ARCH_CFG_H

#include <stddef.h>

#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Destination types. */
#define ARCH_TYPE_NONE 0
#define ARCH_TYPE_LOCAL 1
#define ARCH_TYPE_REALTIME 2
#define ARCH_TYPE_SYNC 3
#define ARCH_TYPE_ASYNC 4
#define ARCH_TYPE_TIMELY 5
#define ARCH_TYPE_REMOTE 6
#define ARCH_TYPE_RAFT 7
#define ARCH_TYPE_LEARNER 8
#define ARCH_TYPE_SUBSCRIBE 9

#define ARCH_MAX_INST 16      /* instance names in one ARCH_DEST */
#define ARCH_INST_NAME_LEN 16 /* characters of one instance name */
#define ARCH_NAME_LEN 129     /* characters of a section name */
#define ARCH_DEST_LEN 256     /* characters of dest and timer_name */
#define ARCH_IP_LEN 64        /* characters of an address */
#define ARCH_HOST_BLOCK 64    /* bytes of the block left to the host */

/* Bytes of the text arch_cfg_sys_write_to_file builds in. */
#define ARCH_CFG_TEXT_SIZE 160000

typedef struct arch_cfg {
    char name[ARCH_NAME_LEN + 1];
    uint16_t arch_type;
    char inst_names[ARCH_MAX_INST][ARCH_INST_NAME_LEN + 1];
    uint8_t inst_count;
    char dest[ARCH_DEST_LEN + 1];
    char recv_path[ARCH_IP_LEN + 1];
    uint32_t space_limit;
    uint32_t file_size;
    uint16_t hang_flag;
    uint32_t flush_buf_size;
    char timer_name[ARCH_DEST_LEN + 1];
    uint8_t state_flag;
    uint16_t ep_seqno;
    char dest_ip[ARCH_IP_LEN + 1];
    uint16_t dest_port;
    uint32_t send_delay;
    uint16_t dest_id;
    uint16_t center_id;
    uint32_t recover_time;
    uint32_t wait_apply;
    uint32_t failover;
    uint32_t subscribe_mode;
    uint32_t threshold_per_second;
    uint8_t host_block[ARCH_HOST_BLOCK];
    uint32_t standby_apply;
    int32_t district_id;
    int32_t vote_priority;
    int32_t center_commit;
    struct arch_cfg *prev;
    struct arch_cfg *next;
} arch_cfg;

typedef struct arch_cfg_sys_t {
    uint8_t active;
    int32_t loaded;
    os_mutex2 lock;
    uint32_t count;
    arch_cfg *first;
    arch_cfg *last;
    uint32_t wait_apply;
    uint16_t cfg_changing;
    char xmal_ip[ARCH_IP_LEN + 1];
    uint16_t xmal_port;
    uint32_t xmal_hb_interval;
    uint32_t raft_hb_interval;
    uint32_t raft_vote_interval;
    uint32_t raft_self_id;
    uint16_t self_center_id;
    uint32_t raft_pkg_interval;
    uint32_t raft_cnt;
    uint32_t raft_learner;
    uint32_t reserve_time;
    uint32_t local_share;
    uint32_t local_share_check;
    uint8_t asm_mirror;
    uint16_t asm_striping;
    uint32_t send_policy;
    int32_t self_district_id;
    int32_t self_vote_priority;
    int32_t self_center_commit;
} arch_cfg_sys_t;

/* ---- Lock, load and unload ---------------------------------------------------- */

WV_EXPORT void arch_cfg_sys_enter(void);
WV_EXPORT void arch_cfg_sys_exit(void);
WV_EXPORT arch_cfg_sys_t *arch_cfg_sys_get(void);
WV_EXPORT void arch_cfg_sys_release(void);
WV_EXPORT void arch_cfg_sys_init_env(void);
WV_EXPORT int32_t arch_cfg_sys_init(sess_ctx *sess, const char *path, int32_t check_a,
                                    int32_t check_b);
WV_EXPORT int32_t arch_cfg_sys_init_with_check(sess_ctx *sess, const char *path, int32_t check_a,
                                               int32_t validate, int32_t check_b, int32_t fresh);
WV_EXPORT void arch_cfg_sys_destroy(void);
WV_EXPORT void arch_cfg_sys_reset(void);
WV_EXPORT int32_t arch_cfg_destroy(arch_cfg *record);
WV_EXPORT void arch_cfg_destroy_for_wrs(arch_cfg *record);
WV_EXPORT void arch_cfg_sys_destroy_one_ep(uint16_t ep_seqno);
/* Zero-fills the record, copies the name and sets the defaults. */
WV_EXPORT void arch_init(arch_cfg *record, const char *name);

/* ---- Reader callbacks (sys null: the process's record) ------------------------- */

WV_EXPORT int32_t arch_cfg_create(arch_cfg_sys_t *sys, const char *name, arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_value(sess_ctx *sess, arch_cfg_sys_t *sys, arch_cfg *record,
                                     const char *key, char *value);

/* ---- Counts and small queries --------------------------------------------------- */

WV_EXPORT uint32_t arch_cfg_get_cnt_by_type(uint16_t type);
WV_EXPORT uint32_t arch_cfg_get_local_cnt(void);
WV_EXPORT uint32_t arch_cfg_get_realtime_cnt(void);
WV_EXPORT uint32_t arch_cfg_get_sync_cnt(void);
WV_EXPORT uint32_t arch_cfg_get_async_cnt(void);
WV_EXPORT uint32_t arch_cfg_get_timely_cnt(void);
WV_EXPORT uint32_t arch_cfg_get_remote_cnt(void);
WV_EXPORT uint32_t arch_cfg_get_raft_cnt(void);
WV_EXPORT int32_t arch_cfg_has_local_or_sync(void);
WV_EXPORT uint32_t arch_cfg_get_wait_apply(void);
WV_EXPORT uint32_t arch_cfg_get_send_policy(void);
WV_EXPORT void arch_cfg_get_asm_mirror_striping(uint8_t *mirror, uint16_t *striping);
/* Inactive: 0 into active, nothing else written. xmal_ip holds 65 bytes. */
WV_EXPORT void arch_cfg_sys_get_info(
    uint8_t *active, uint16_t *count, int32_t *wait_apply, uint16_t *cfg_changing,
    uint8_t *raft_self_id, char *xmal_ip, uint16_t *xmal_port, int32_t *xmal_hb_interval,
    int32_t *raft_hb_interval, int32_t *raft_vote_interval, uint16_t *raft_cnt,
    int32_t *reserve_time, int32_t *local_share, int32_t *local_share_check, int32_t *raft_learner,
    uint8_t *asm_mirror, uint16_t *asm_striping, uint16_t *self_center_id,
    int32_t *self_district_id, int32_t *self_vote_priority, int32_t *self_center_commit);
/* names: one 129-byte slot per record of the type; -6124 (nothing copied)
   when a destination does not fit its slot. */
WV_EXPORT int32_t arch_cfg_get_arch_arr_by_type(uint16_t type, uint16_t *out_count,
                                                char (*names)[129]);

/* ---- Names ------------------------------------------------------------------------- */

WV_EXPORT uint16_t arch_cfg_get_arch_type_by_name(const char *text);
WV_EXPORT const char *arch_cfg_get_arch_name_by_type(uint16_t type);
WV_EXPORT const char *arch_get_name_by_status(uint32_t status);
WV_EXPORT const char *arch_cfg_get_stat_str(uint32_t status);

/* ---- Look-ups ------------------------------------------------------------------------ */

WV_EXPORT arch_cfg *arch_cfg_find_by_dest_low_without_enter(arch_cfg_sys_t *sys, const char *text);
WV_EXPORT arch_cfg *arch_cfg_find_by_dest_low(const char *text);
WV_EXPORT arch_cfg *arch_cfg_find_by_dest(const char *text, int32_t subscribe);
WV_EXPORT arch_cfg *arch_cfg_find_subscribe_without_enter(void);
WV_EXPORT arch_cfg *arch_cfg_find_subscribe(void);
WV_EXPORT arch_cfg *arch_cfg_find_remote_by_inst_name(const char *name);

/* ---- Validation ---------------------------------------------------------------------- */

WV_EXPORT int32_t arch_cfg_check_dest_validate(arch_cfg_sys_t *sys, const char *text,
                                               uint16_t type);
/* out holds 129 bytes; *cursor becomes null after the last piece. */
WV_EXPORT int32_t arch_cfg_calc_next_inst_dest(const char **cursor, char *out);
WV_EXPORT int32_t arch_cfg_inst_dests_validate(arch_cfg_sys_t *sys, arch_cfg *record,
                                               const char *text);
WV_EXPORT int32_t arch_cfg_check_subscb_dest(sess_ctx *sess, const char *text);
WV_EXPORT int32_t arch_cfg_check_subscb_svc(sess_ctx *sess, const char *service);
WV_EXPORT int32_t arch_cfg_check_local_path_validate(const char *path, int32_t check_b);
WV_EXPORT int32_t arch_cfg_local_dest_check(sess_ctx *sess, const char *path, int32_t check_b);
WV_EXPORT int32_t arch_cfg_inst_check_in_mal(sess_ctx *sess, const arch_cfg *record, uint16_t type);
WV_EXPORT int32_t arch_cfg_inst_check_in_netsvr(sess_ctx *sess, const arch_cfg *record);
WV_EXPORT int32_t arch_cfg_validate(sess_ctx *sess, arch_cfg *record, int32_t check_a,
                                    int32_t check_b);
WV_EXPORT int32_t arch_cfg_sys_validate(sess_ctx *sess, int32_t check_a, int32_t check_b);
WV_EXPORT int32_t mal_cfg_inst_check_in_arch(sess_ctx *sess);
WV_EXPORT int32_t arch_cfg_sys_check_low(int32_t mode);
WV_EXPORT int32_t arch_cfg_check_standby_wait(int32_t mode);
/* A login text as it may be shown: the password left out. out holds at
   least 260 bytes. */
WV_EXPORT void arch_cfg_subscribe_display(const char *login, char *out, size_t capacity);

/* ---- Writing --------------------------------------------------------------------------- */

/* The text buffers hold capacity bytes; -6124 when the text does not fit. */
WV_EXPORT int32_t arch_cfg_sys_write_to_rec(char *text, size_t capacity);
/* The blocks appended to text (capacity bytes, holding a terminated text). */
WV_EXPORT int32_t arch_cfg_write_global_ini(char *text, size_t capacity);
WV_EXPORT int32_t arch_cfg_write_local_ini(char *text, size_t capacity, const arch_cfg *record);
WV_EXPORT int32_t arch_cfg_write_all_local_ini(char *text, size_t capacity);
WV_EXPORT int32_t arch_cfg_write_raft_ini(char *text, size_t capacity, const arch_cfg *record);
WV_EXPORT int32_t arch_cfg_write_subscribe_ini(char *text, size_t capacity, const arch_cfg *record);
/* -140 when the file cannot be opened, -4548 when a later step fails; the
   old file then stays whole. */
WV_EXPORT int32_t arch_cfg_sys_write_to_file(void);
WV_EXPORT int32_t arch_cfg_sys_write_by_rec(const char *text, int32_t lock);
WV_EXPORT int32_t arch_file_gen_bak(int64_t n);
WV_EXPORT int32_t arch_file_delete_bak(int64_t n);
/* The path of wvarch.ini: CONFIG_PATH/wvarch.ini or the bare name. */
WV_EXPORT void arch_cfg_get_file_path(char *out, size_t capacity);

/* ---- Option strings and on-line changes ------------------------------------------------ */

#define ARCH_SQL_DEST_LEN 272

WV_EXPORT int32_t arch_cfg_parse_sql(char *text, arch_cfg *record, char *dest_text, uint16_t *given,
                                     uint32_t *vote_interval);
WV_EXPORT int32_t arch_cfg_validate_for_modify(sess_ctx *sess, arch_cfg *new_record,
                                               const arch_cfg *old_record, uint16_t given,
                                               char *dest_text);
/* out holds 129 bytes. */
WV_EXPORT int32_t arch_cfg_get_name(uint16_t type, char *out);
WV_EXPORT void arch_cfg_set_dest(arch_cfg *record, const char *text);
WV_EXPORT int32_t arch_cfg_add_local(sess_ctx *sess, const char *path, uint32_t space_limit,
                                     uint32_t file_size, uint16_t hang_flag,
                                     uint32_t flush_buf_size, arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_remote(sess_ctx *sess, const char *incoming_path,
                                      const char *instance, uint32_t space_limit,
                                      uint32_t file_size, uint32_t spare, uint32_t flush_buf_size,
                                      arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_march(sess_ctx *sess, arch_cfg *proto, arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_timely(sess_ctx *sess, arch_cfg *proto, arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_timer(sess_ctx *sess, arch_cfg *proto, arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_sync(sess_ctx *sess, arch_cfg *proto, int32_t mode,
                                    arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_add_subscribe(sess_ctx *sess, arch_cfg *proto, const char *login_text,
                                         arch_cfg **out_record);
WV_EXPORT int32_t arch_cfg_drop_low(arch_cfg *record);
WV_EXPORT int32_t arch_cfg_drop(const char *text);

/* ---- RAFT membership ------------------------------------------------------------------ */

/* Member lists are arrays of 129-byte names; the file texts are built in
   text (capacity bytes). */
WV_EXPORT int32_t arch_cfg_add_learner_or_raft(sess_ctx *sess, const char *member, const char *ip,
                                               uint16_t port, uint16_t dest_id, uint16_t center_id,
                                               uint16_t type, arch_cfg **out_record, char *text,
                                               size_t capacity);
WV_EXPORT int32_t arch_cfg_validate_raft_info(const char *section_name, const char *member,
                                              const char *ip, uint16_t port, uint16_t dest_id);
WV_EXPORT int32_t arch_cfg_change_learner_to_raft(uint32_t count, const char (*members)[129],
                                                  char *text, size_t capacity, uint32_t *out_count,
                                                  uint16_t *out_ids);
WV_EXPORT int32_t arch_cfg_change_to_new(uint32_t count, const char (*members)[129], char *text,
                                         size_t capacity);
WV_EXPORT int32_t arch_cfg_delete_learner(const char *member, uint32_t spare, char *text,
                                          size_t capacity);
WV_EXPORT int32_t arch_cfg_delete_raft(const char *member);
WV_EXPORT int32_t arch_cfg_sys_delete_raft_info(void);
WV_EXPORT int32_t arch_delete_raft_info(void);
WV_EXPORT void arch_cfg_set_raft_cnt(void);
WV_EXPORT int32_t arch_cfg_update_raft_info(const char *member, const char *ip, uint16_t port);
WV_EXPORT int32_t arch_cfg_sys_update_raft_info(sess_ctx *sess, uint32_t raft_hb_interval,
                                                uint32_t raft_vote_interval,
                                                uint32_t xmal_hb_interval, const char *xmal_ip,
                                                uint16_t xmal_port, uint32_t raft_self_id,
                                                uint16_t self_center_id);
WV_EXPORT void arch_cfg_sys_set_raft_vote_interval(uint32_t value);
WV_EXPORT uint32_t arch_cfg_sys_get_raft_hb_interval(void);
WV_EXPORT uint32_t arch_cfg_check_self_is_learner(void);
WV_EXPORT uint32_t arch_cfg_find_dest_id_by_name(const char *member);
WV_EXPORT int32_t arch_cfg_check_raft_dest_validate(const char *member, uint16_t type);
WV_EXPORT void arch_cfg_get_raft_center_arr(int16_t *center_ids);
WV_EXPORT int32_t arch_cfg_update_raft_center_info(sess_ctx *sess, const char *member,
                                                   uint16_t center_id, int32_t district_id,
                                                   int32_t center_commit, int32_t vote_priority);
WV_EXPORT uint16_t arch_cfg_get_self_center_id(void);
WV_EXPORT int32_t arch_cfg_update_raft_center_commit(sess_ctx *sess, uint16_t center_id,
                                                     int32_t center_commit);

/* ---- Destinations across cluster nodes -------------------------------------------- */

/* A directory and its instance (null when not asked for). */
typedef struct arch_dest_item {
    char dir[ARCH_DEST_LEN + 1];
    const char *inst;
    char inst_buf[129];
    struct arch_dest_item *prev;
    struct arch_dest_item *next;
} arch_dest_item;

typedef struct arch_dest_list {
    uint32_t count;
    arch_dest_item *first;
    arch_dest_item *last;
} arch_dest_list;

/* One element of arch_cfg_collect_inst_name. */
typedef struct arch_inst_names {
    uint16_t count;
    char names[ARCH_MAX_INST][129];
} arch_inst_names;

/* The archive list message: a uint32 body length, then per LOCAL or REMOTE
   destination a uint16 length and the directory, and with instances a
   uint16 length and the instance name; little-endian. */
WV_EXPORT uint32_t arch_cfg_info_len_calc(int32_t with_inst);
/* Writes at buf + offset within capacity bytes of buf; the bytes written,
   or -6124 when the message does not fit. */
WV_EXPORT int32_t arch_cfg_info_encode(uint8_t *buf, uint32_t offset, uint32_t capacity,
                                       int32_t with_inst);
/* body: the body_len bytes after the length field. A body that is cut, too
   long for its entries or otherwise malformed gives -6006. */
WV_EXPORT int32_t arch_cfg_info_decode_and_check(sess_ctx *sess, const uint8_t *body,
                                                 uint32_t body_len, uint32_t peer_nodes,
                                                 int32_t with_inst);
/* node: 0 to 7, or 255 for the whole cluster; others -2206. */
WV_EXPORT int32_t arch_set_cfg_changing(uint32_t node);
WV_EXPORT int32_t arch_reset_cfg_changing(uint32_t node);
WV_EXPORT int32_t arch_cfg_get_all_local_and_remote_dest(sess_ctx *sess, arch_dest_list *list,
                                                         int32_t with_inst,
                                                         int32_t first_local_only);
WV_EXPORT int32_t arch_cfg_get_all_remote_dest(sess_ctx *sess, arch_dest_list *list);
WV_EXPORT void arch_cfg_dest_list_free(arch_dest_list *list);
/* out_paths: an array of 257-byte slots freed with os_free. */
WV_EXPORT int32_t rarch_cfg_arch_path_get(sess_ctx *sess, uint32_t *out_count,
                                          char (**out_paths)[257]);
WV_EXPORT int32_t rarch_cfg_arch_path_arr_fill(sess_ctx *sess, uint32_t *capacity, uint32_t *count,
                                               char (**paths)[257], const char *text);
/* capacity: the elements of array; positions past it are not written. */
WV_EXPORT void arch_cfg_collect_inst_name(uint32_t *position, arch_inst_names *array,
                                          uint32_t capacity);
WV_EXPORT int32_t arch_cfg_has_wsc_arch_dest(void);
WV_EXPORT arch_cfg *arch_cfg_find_remote_by_mal_seqno(uint32_t site);
/* In a shared-storage cluster, every other endpoint of the own database
   group in the registry (working ones, then failed ones) must name an
   instance that has a REMOTE destination: 0, or -8219 for the first that
   has none, or the code of a failed registry query. A failure's text, in the
   given language, goes to out_text (WVERR_DESC_MAX bytes) and its length to
   out_len. */
WV_EXPORT int32_t arch_cfg_remote_all_other_ep_check(sess_ctx *sess, int32_t language,
                                                     uint32_t *out_len, char *out_text);
WV_EXPORT int32_t arch_cfg_cmp(const arch_cfg *a, const arch_cfg *b);

WV_END_DECLS

#endif /* WV_ARCH_CFG_H */
