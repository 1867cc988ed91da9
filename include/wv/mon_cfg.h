/*
 * The monitor's configuration wvmonitor.ini: monitor-wide keys, group
 * sections (a watch group's INST_OGUID and its watchers' addresses) and
 * monitor-instance sections (the monitors that vote). The caller owns the
 * record: the loaders fill the one they are given, from the file through the
 * common reader (kind 18) or from the same text carried in a message, and
 * validate it. Nothing is locked.
 *
 * A MON_DW_IP line: "[(priority,]host:port[/host:port...][)]", at most 16
 * addresses; a bracketed host is an IPv6 address kept without brackets.
 */
#ifndef WV_MON_CFG_H
#define WV_MON_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define DWMON_NAME_MAX 16
#define DWMON_HOST_MAX 64
#define DWMON_PATH_MAX 256
#define DWMON_MAX_ADDR 16
#define DWMON_MAX_DW_IP 33
#define DWMON_MAX_GROUPS 128
#define DWMON_DEFAULT_PRIORITY 8

#define EC_DWMON_NO_PATH (-7039) /* no file path given */

typedef struct dwmon_dw_ip {
    int32_t addr_num;
    char hosts[DWMON_MAX_ADDR][DWMON_HOST_MAX + 1];
    uint16_t ports[DWMON_MAX_ADDR];
    int32_t priority; /* takeover priority 1..8 */
} dwmon_dw_ip;

typedef struct dwmon_grp_cfg {
    char name[DWMON_NAME_MAX + 1];
    int32_t inst_oguid;
    int32_t dw_ip_num;
    dwmon_dw_ip dw_ips[DWMON_MAX_DW_IP];
    struct dwmon_grp_cfg *prev;
    struct dwmon_grp_cfg *next;
} dwmon_grp_cfg;

typedef struct dwmon_inst_cfg {
    char name[DWMON_NAME_MAX + 1];
    int32_t inst_id;
    char host[DWMON_HOST_MAX + 1];
    uint16_t port;
    int32_t vote_priority;
    struct dwmon_inst_cfg *prev;
    struct dwmon_inst_cfg *next;
} dwmon_inst_cfg;

typedef struct dwmon_cfg_sys {
    int32_t dw_confirm;
    int32_t message_check;
    int32_t takeover_shutdown;
    char log_path[DWMON_PATH_MAX + 1];
    int32_t log_interval;
    int32_t log_file_size;
    int32_t log_space_limit;
    int32_t log_flag;
    uint16_t hb_interval;
    uint16_t bro_interval;
    uint32_t vote_interval; /* up to 3,600,000 */
    uint16_t inst_num;      /* MON_INST_NUM */
    int32_t mon_id;
    int32_t mon_mid;
    char wallet_location[DWMON_PATH_MAX + 1];
    char mon_name[DWMON_NAME_MAX + 1];
    int32_t grp_count;
    dwmon_grp_cfg *grp_first;
    dwmon_grp_cfg *grp_last;
    int32_t inst_count;
    dwmon_inst_cfg *inst_first;
    dwmon_inst_cfg *inst_last;
} dwmon_cfg_sys;

/* sys: zero-filled, or filled by an earlier load (whose lists are freed
   here). Clears sys, sets the defaults, reads path and validates. 0, or the
   code with sys holding no groups and no instances. */
WV_EXPORT int32_t dwmon_cfg_sys_init(sess_ctx *sess, dwmon_cfg_sys *sys, const char *path);
/* The same from the text of a message, len bytes (read within them). */
WV_EXPORT int32_t dwmon_cfg_sys_init_by_msg(void *unused, dwmon_cfg_sys *sys, const char *text,
                                            uint32_t len);
WV_EXPORT void dwmon_cfg_sys_destroy(dwmon_cfg_sys *sys);
WV_EXPORT int32_t dwmon_cfg_sys_validate(dwmon_cfg_sys *sys);

/* The reader's callbacks. */
WV_EXPORT int32_t dwmon_cfg_grp_create(dwmon_cfg_sys *sys, const char *name, dwmon_grp_cfg **out,
                                       const char *file);
WV_EXPORT int32_t dwmon_cfg_inst_create(dwmon_cfg_sys *sys, const char *name, dwmon_inst_cfg **out,
                                        const char *file);
WV_EXPORT int32_t dwmon_cfg_grp_add_value(dwmon_cfg_sys *sys, dwmon_grp_cfg *grp, const char *key,
                                          const char *value);
WV_EXPORT int32_t dwmon_cfg_inst_add_value(dwmon_cfg_sys *sys, dwmon_inst_cfg *inst,
                                           const char *key, const char *value);
/* The group or else the instance of that name, without regard to case. */
WV_EXPORT void *dwmon_cfg_find_by_name(dwmon_cfg_sys *sys, const char *name);

/* MON_DW_IP pieces. out_text holds strlen(text) + 1 bytes. 0 or -803. */
WV_EXPORT int32_t dwmon_cfg_get_takeover_priority(const char *text, char *out_text,
                                                  int32_t *priority);
/* Splits at "/" into parts of DWMON_PATH_MAX + 1 bytes each, at most
   DWMON_MAX_ADDR of them: 0, or -803 for more parts or a longer one. */
WV_EXPORT int32_t dwmon_cfg_get_ip_port_str(const char *text, int32_t *count,
                                            char (*parts)[DWMON_PATH_MAX + 1]);
/* host holds DWMON_HOST_MAX + 1 bytes. 0 or -803. */
WV_EXPORT int32_t dwmon_cfg_split_ip_port(const char *text, char *host, uint16_t *port);
/* 1 when a line of a group of sys holds host (any case) with port. */
WV_EXPORT int32_t dwmon_check_ip_port_exist(dwmon_cfg_sys *sys, const char *host, uint16_t port);

WV_END_DECLS

#endif /* WV_MON_CFG_H */
