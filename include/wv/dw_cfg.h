/*
 * The watcher's configuration, wvwatcher.ini: one watch group per section,
 * each naming a watched instance by the path of its wv.ini; the groups'
 * validation and completion from the instance's own files, the start
 * commands, the peers a watcher links to, the printed monitor settings and
 * the on-line change of one value with the rewrite of the file.
 *
 * A full validation reads each instance's wv.ini through the parameter
 * store, which reads wvmal.ini and wvarch.ini with it: the host sets up the
 * mail-system sites (mal_cfg_sys_init_ex) and the archive configuration
 * (arch_cfg_sys_init_env) before, as a server does.
 */
#ifndef WV_DW_CFG_H
#define WV_DW_CFG_H

#include <stddef.h>

#include "wv_base.h"

WV_BEGIN_DECLS

struct arch_cfg_sys_t;

#define DW2_GROUP_NAME_LEN 16
#define DW2_PATH_LEN 256
#define DW2_CMD_LEN 256
#define DW2_HOST_LEN 64
#define DW2_INST_NAME_LEN 128
#define DW2_MAX_GROUPS 8
#define DW2_MAX_PEERS 128
#define DW2_MAX_DESTS 8
#define DW2_MAX_MEMBERS 16
/* Bytes of the message buffer of dw2_cfg_alter and dw2_cfg_check_alter_for_dwmon. */
#define DW2_MSG_LEN 512

/* Type word: low byte, archive kind in bits 8 to 11, parallel-cluster bit. */
#define DW2_TYPE_LOCAL 0
#define DW2_TYPE_GLOBAL 1
#define DW2_TYPE_UNKNOWN 0xFF
#define DW2_ARCH_REALTIME 2
#define DW2_ARCH_TIMELY 5
#define DW2_TYPE_MPP 0x1000

/* One archive destination whose watchers form the group's cluster. */
typedef struct dw2_dest_info {
    uint8_t n_member;
    char member_names[DW2_MAX_MEMBERS][DW2_GROUP_NAME_LEN + 1];
    char mal_hosts[DW2_MAX_MEMBERS][DW2_HOST_LEN + 1];
    char inst_hosts[DW2_MAX_MEMBERS][DW2_HOST_LEN + 1];
    uint16_t dw_ports[DW2_MAX_MEMBERS];
} dw2_dest_info;

typedef struct dw2_peer {
    char host[DW2_HOST_LEN + 1];
    int32_t port;
} dw2_peer;

typedef struct dw2_group_cfg {
    char name[DW2_GROUP_NAME_LEN + 1];
    char inst_name[DW2_INST_NAME_LEN + 1];
    int32_t svr_dw_port;
    int32_t svr_port;
    int32_t inst_oguid; /* -1: not configured */
    uint16_t dw_type_given;
    uint16_t type;
    uint16_t dw_mode; /* 0 MANUAL, 1 AUTO */
    int32_t inst_auto_restart;
    int16_t direct_start;
    char startup_cmd[DW2_CMD_LEN + 1];
    char startup_cmd_eff[DW2_CMD_LEN + 1];
    int32_t inst_service_ip_check;
    char service_ip[DW2_HOST_LEN + 1];
    int16_t inst_error_time;
    int16_t dw_error_time;
    int32_t inst_recover_time;
    int32_t rlog_send_threshold;
    int32_t rlog_apply_threshold;
    int32_t dw_reconnect;
    int32_t dw_failover_force;
    int32_t dw_suspend_check;
    int32_t own_dw_port;
    char own_mal_host[DW2_HOST_LEN + 1];
    uint16_t n_peer;
    dw2_peer peers[DW2_MAX_PEERS];
    char inst_ini[DW2_PATH_LEN + 1];
    char wcr_ini[DW2_PATH_LEN + 1];
    char system_path[DW2_PATH_LEN + 1];
    char system_path2[DW2_PATH_LEN + 1];
    uint16_t n_dest;
    dw2_dest_info dests[DW2_MAX_DESTS];
    int32_t wcs_port;
    int16_t wcs_direct_start;
    char wcs_ini[DW2_PATH_LEN + 1];
    char wcs_startup_cmd[DW2_CMD_LEN + 1];
    char wcs_startup_cmd_eff[DW2_CMD_LEN + 1];
    int16_t inst_restart_cnt;
    int32_t dw_log_flag;
    struct dw2_group_cfg *prev;
    struct dw2_group_cfg *next;
} dw2_group_cfg;

typedef struct dw2_cfg_sys_t {
    char path[DW2_PATH_LEN + 1];
    uint32_t n_group;
    dw2_group_cfg *first;
    dw2_group_cfg *last;
} dw2_cfg_sys_t;

/* ---- The file --------------------------------------------------------------- */

WV_EXPORT dw2_cfg_sys_t *dw2_cfg_sys_get(void);
WV_EXPORT int32_t dw2_cfg_sys_init(sess_ctx *sess, const char *path, int32_t full_check);
WV_EXPORT int32_t dw2_cfg_sys_destroy(void);
/* Reader callbacks of file kind 19. */
WV_EXPORT int32_t dw2_group_cfg_create(const char *name, dw2_group_cfg **out, const char *file);
WV_EXPORT int32_t dw2_group_cfg_add_value(dw2_group_cfg *group, const char *key, const char *value);
WV_EXPORT dw2_group_cfg *dw2_cfg_find_by_name(const char *name);
/* 1 when the name (trailing blanks cut in place) is a word of the monitor's
   commands. */
WV_EXPORT int32_t dw2_check_include_key_str(char *name);
WV_EXPORT int32_t dw2_cfg_sys_validate(sess_ctx *sess, int32_t full_check);
WV_EXPORT int32_t dw2_cfg_group_validate(sess_ctx *sess, dw2_group_cfg *group, int32_t full_check);

/* ---- On-line change ------------------------------------------------------------ */

/* value_text null: the number is taken. msg: DW2_MSG_LEN bytes or null. */
WV_EXPORT int32_t dw2_cfg_check_alter_for_dwmon(const char *key, const char *value_text,
                                                int32_t value_num, int32_t *key_index,
                                                int32_t *value_out, char *msg);
/* Changes one value of a group and replaces the file at path atomically:
   0; -802/-803 for a refused change; -2423 (nothing written) for a path
   without the suffix .ini, .log or .txt; -104 when the file cannot be made;
   -4548 when writing fails. On failure the group keeps its old value, unless
   the new file is in place (a failure after the rename): then both hold the
   new one. */
WV_EXPORT int32_t dw2_cfg_alter(const char *path, const char *group_name, const char *key,
                                const char *value, char *msg);
/* Appends the group's block at text[*len]; -523 (nothing appended) when it
   does not fit cap bytes with its terminator. */
WV_EXPORT int32_t dw2_cfg_to_buf(char *text, size_t cap, size_t *len, const dw2_group_cfg *group);

/* ---- Type words ------------------------------------------------------------------ */

WV_EXPORT uint16_t dw2_cfg_get_type_by_name(const char *text);
WV_EXPORT uint16_t dw2_cfg_get_dw_mode_by_name(const char *text);
WV_EXPORT const char *dw2_cfg_get_mode_name(uint16_t mode);
WV_EXPORT const char *dw2_cfg_get_type_name(uint16_t word);
WV_EXPORT int32_t dw2_type_is_local(uint16_t word);
WV_EXPORT int32_t dw2_type_is_global(uint16_t word);
WV_EXPORT int32_t dw2_type_is_unknown(uint16_t word);
WV_EXPORT uint16_t dw2_cfg_set_arch_type(uint16_t word, uint16_t kind);
WV_EXPORT const char *dw2_cfg_get_arch_type_name(uint16_t word);
WV_EXPORT uint16_t dw2_type_set_mpp(uint16_t word, int32_t flag);
WV_EXPORT int32_t dw2_type_is_realtime(uint16_t word);
WV_EXPORT int32_t dw2_type_is_timely(uint16_t word);
WV_EXPORT int32_t dw2_type_is_mpp(uint16_t word);

/* ---- Completion, peers, printed monitor settings ----------------------------------- */

/* The start commands: a command that runs the server (or the cluster
   service) directly gets the settings path appended. -803 when that path
   holds a blank, quote or shell character, or the result passes 256
   characters; else 0. No command is ever run. */
WV_EXPORT int32_t dw2_cfg_cmd_str_validate(dw2_group_cfg *group);
WV_EXPORT int32_t dw2_cfg_wcs_cmd_str_validate(dw2_group_cfg *group);
/* Completes the group from its instance's wv.ini, wvmal.ini and wvarch.ini
   (the archive configuration's lock held while it is read): 0 or a code. */
WV_EXPORT int32_t dw2_cfg_set_info_by_ini(sess_ctx *sess, dw2_group_cfg *group);
/* The destinations of the chosen kind (REALTIME, else TIMELY) and the peers
   of a GLOBAL group; the caller holds the archive lock. 0 or -803. */
WV_EXPORT int32_t dw2_set_tcp_conn_info(struct arch_cfg_sys_t *arch, dw2_group_cfg *group,
                                        uint32_t mpp_flag);
/* The settings the group's monitor needs, printed to standard output. */
WV_EXPORT int32_t dw2_cfg_group_show_mon_conf(sess_ctx *sess, dw2_group_cfg *group);
WV_EXPORT int32_t dw2_cfg_sys_show_mon_conf(sess_ctx *sess);
/* host: DW2_HOST_LEN + 1 bytes. */
WV_EXPORT int32_t dw2_cfg_get_ip_port(const dw2_group_cfg *group, const char *inst_name, char *host,
                                      int32_t *port);

WV_END_DECLS

#endif /* WV_DW_CFG_H */
