/*
 * The group monitor's configuration wvgrpmon.ini: global settings, one
 * section per monitored database group and, for a monitor set electing a
 * leader, one section per monitor instance. Read through the common reader
 * (kind 26) into the process-wide record, validated (start commands resolved,
 * instances ordered by MON_INST_ID, RAFT ports checked against the hosts and
 * ports in use), extended by groups given at run time as one line of
 * KEY=value pairs, and rendered back as text. One thread only; no lock.
 *
 * A MON_DW_IP entry: "[(priority,]address[/address...][)]", at most four
 * addresses, each IPv4:port or [IPv6]:port. MON_RAFT_PORT and
 * MON_RAFT_PRIORITY are lists joined with ":", position k belonging to the
 * k-th instance in MON_INST_ID order.
 *
 * Functions that take an error text and its size write their refusal text
 * there when given one (run-time groups), else to standard error.
 */
#ifndef WV_GMON_CFG_H
#define WV_GMON_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define GMON_NAME_MAX 16
#define GMON_HOST_MAX 64
#define GMON_PATH_MAX 256
#define GMON_MAX_DW 33
#define GMON_DW_ADDR_MAX 4
#define GMON_RAFT_MAX 9
#define GMON_MAX_GROUPS 128
#define GMON_KEY_MAX 128
#define GMON_PAIR_VALUE_MAX 512

#define EC_GMON_NO_PATH (-7039)    /* no file path given */
#define EC_GMON_BAD_KEY (-840)     /* a malformed key in a run-time group text */
#define EC_GMON_TEXT_SMALL (-6124) /* the caller's text buffer cannot hold the text */

typedef struct gmon_dw_entry {
    uint32_t addr_num;
    char hosts[GMON_DW_ADDR_MAX][GMON_HOST_MAX + 1];
    uint16_t ports[GMON_DW_ADDR_MAX];
    int32_t takeover_prio; /* 1..8 */
    int32_t is_ipv6[GMON_DW_ADDR_MAX];
} gmon_dw_entry;

typedef struct gmon_grp {
    char name[GMON_NAME_MAX + 1];
    uint32_t inst_oguid;
    uint32_t dw_num;
    gmon_dw_entry dw[GMON_MAX_DW];
    char startup_cmd[GMON_PATH_MAX + 1]; /* MON_STARTUP_CMD */
    char start_cmd[GMON_PATH_MAX + 1];   /* resolved */
    uint16_t is_monitor_cmd;
    char log_path[260];
    uint32_t mid;
    uint16_t raft_port_num;
    uint16_t raft_prio_num;
    uint16_t raft_ports[GMON_RAFT_MAX];
    int32_t raft_prios[GMON_RAFT_MAX];
    struct gmon_grp *prev;
    struct gmon_grp *next;
} gmon_grp;

typedef struct gmon_inst {
    char name[GMON_NAME_MAX + 1];
    int32_t inst_id;
    char host[GMON_HOST_MAX + 1];
    uint16_t port; /* GMON_INST_PORT */
    int32_t vote_priority;
    struct gmon_inst *prev;
    struct gmon_inst *next;
} gmon_inst;

typedef struct gmon_cfg_sys_t {
    char gmon_log_path[GMON_PATH_MAX + 1];
    char gmon_startup_cmd[GMON_PATH_MAX + 1];
    uint32_t restart_interval; /* 60 by default, up to 86400 */
    uint32_t gmon_log_flag;
    uint32_t dw_confirm; /* 1 by default */
    uint32_t message_check;
    uint32_t takeover_shutdown;
    uint16_t hb_interval;
    uint16_t bro_interval;
    uint32_t vote_interval; /* up to 3,600,000 */
    char wallet_location[GMON_PATH_MAX + 1];
    uint32_t log_interval; /* 1 by default */
    uint32_t log_flag;
    uint32_t grp_num;
    gmon_grp *grp_first;
    gmon_grp *grp_last;
    uint16_t gmon_port;
    uint16_t mon_inst_num; /* MON_INST_NUM */
    uint32_t mon_id;
    char mon_name[GMON_NAME_MAX + 1];
    uint32_t log_file_size; /* 64 by default */
    uint32_t log_space_limit;
    uint32_t inst_num;
    gmon_inst *inst_first;
    gmon_inst *inst_last;
} gmon_cfg_sys_t;

/* ---- The file ---- */

/* Zeroes the record, sets the defaults, reads path and validates; 0, or the
   first negative code with everything torn down. */
WV_EXPORT int32_t gmon_cfg_sys_init(sess_ctx *sess, const char *path);
WV_EXPORT gmon_cfg_sys_t *gmon_cfg_sys_get(void);
WV_EXPORT uint32_t gmon_cfg_get_self_id(void);
WV_EXPORT void gmon_cfg_sys_destroy(gmon_cfg_sys_t *sys);
/* Unlinks the group from the process's list when it is on it, and frees it. */
WV_EXPORT void gmon_cfg_grp_free(gmon_grp *grp);

/* runtime 0: the group is appended and texts go to standard error; 1: it is
   left unlinked and texts go to err. */
WV_EXPORT int32_t gmon_cfg_grp_create(gmon_cfg_sys_t *sys, const char *name, gmon_grp **out,
                                      const char *path, char *err, uint32_t err_size,
                                      int32_t runtime);
/* group_only 1: only group keys are taken and texts go to err. */
WV_EXPORT int32_t gmon_cfg_grp_add_value(gmon_cfg_sys_t *sys, gmon_grp *grp, const char *key,
                                         const char *value, char *err, uint32_t err_size,
                                         int32_t group_only);
WV_EXPORT int32_t gmon_cfg_inst_create(gmon_cfg_sys_t *sys, const char *name, gmon_inst **out,
                                       const char *path);
WV_EXPORT int32_t gmon_cfg_inst_add_value(gmon_cfg_sys_t *sys, gmon_inst *inst, const char *key,
                                          const char *value);
/* The group or else the instance of that name, any case. */
WV_EXPORT void *gmon_cfg_find_by_name(gmon_cfg_sys_t *sys, const char *name);
/* 1 when the trimmed name is "state" or "global" in any case. */
WV_EXPORT int32_t gmon_cfg_include_key_str(const char *name);

/* The process's configuration as the text of a file, terminated: 0, or
   EC_GMON_TEXT_SMALL with buf holding an empty text. */
WV_EXPORT int32_t gmon_cfg_sys_write_to_rec(char *buf, uint32_t size);

/* ---- Value forms ---- */

/* out_text holds strlen(text) + 1 bytes. 0 or -803. */
WV_EXPORT int32_t gmon_cfg_get_takeover_priority(const char *text, char *out_text,
                                                 int32_t *priority);
/* Pieces at "/" into parts of GMON_PATH_MAX + 1 bytes, at most 16: their
   count, or -803. */
WV_EXPORT int32_t gmon_cfg_get_ip_port_str(const char *text, char (*parts)[GMON_PATH_MAX + 1]);
/* IPv4:port or [IPv6]:port; host holds GMON_HOST_MAX + 1 bytes. 0 or -803. */
WV_EXPORT int32_t gmon_cfg_split_ip_port(const char *text, char *host, uint16_t *port,
                                         int32_t *is_ipv6);
/* "p1:p2:...", 1 to 9 ports 1024..65534: 0 or -803. */
WV_EXPORT int32_t gmon_cfg_split_port_str(const char *text, uint16_t *ports, uint16_t *count);
/* "r1:r2:...", 1 to 9 priorities 1..9: 0 or -803. */
WV_EXPORT int32_t gmon_cfg_split_priority_str(const char *text, int32_t *prios, uint16_t *count);
WV_EXPORT int32_t gmon_check_ip_port_exist(gmon_cfg_sys_t *sys, const char *host, uint16_t port);
WV_EXPORT int32_t gmon_check_grp_ip_port_exist(gmon_grp *grp, const char *host, uint16_t port);

/* ---- Checks ---- */

/* mode 0: the whole file (texts to standard error); mode 1: grp alone,
   being added (texts to err). 0 or -803. */
WV_EXPORT int32_t gmon_cfg_sys_validate(gmon_cfg_sys_t *sys, gmon_grp *grp, int32_t mode, char *err,
                                        uint32_t err_size);
WV_EXPORT int32_t gmon_cfg_group_validate(gmon_cfg_sys_t *sys, gmon_grp *grp, int32_t mode,
                                          char *msg, uint32_t msg_size);
WV_EXPORT int32_t gmon_cfg_inst_validate(gmon_cfg_sys_t *sys);
/* hosts: n slots of GMON_HOST_MAX + 1 bytes. */
WV_EXPORT int32_t gmon_cfg_port_check_conflict(gmon_cfg_sys_t *sys, gmon_grp *grp, uint32_t n,
                                               const uint16_t *ports,
                                               char (*hosts)[GMON_HOST_MAX + 1], char *msg,
                                               uint32_t msg_size);
/* Resolves the group's start command: 0, or -803 when none is set or the
   resolved text passes 256 characters. The library never runs it. */
WV_EXPORT int32_t gmon_cfg_cmd_str_validate(gmon_grp *grp);
/* ports and hosts hold GMON_RAFT_MAX entries. */
WV_EXPORT void gmon_cfg_inst_ip_arr_get(gmon_cfg_sys_t *sys, uint32_t *count, uint16_t *ports,
                                        char (*hosts)[GMON_HOST_MAX + 1]);
/* One group from a text "GROUP_NAME=g MON_INST_OGUID=1 MON_DW_IP=...":
   checked and appended; 0 or a negative code with the refusal in err
   (EC_GMON_TEXT_SMALL when it does not fit there). name holds
   GMON_NAME_MAX + 1 bytes. */
WV_EXPORT int32_t gmon_cfg_add_grp(gmon_grp **out, const char *text, const char *path, char *err,
                                   uint32_t err_size, char *name);
/* One KEY=value pair of such a text; key holds GMON_KEY_MAX + 1 bytes and
   value GMON_PAIR_VALUE_MAX + 1. 0 (rest set), -1 for nothing left, -840 or
   -803. */
WV_EXPORT int32_t gmon_cfg_parse_key_value_str(const char *text, char *key, char *value,
                                               const char **rest);

WV_END_DECLS

#endif /* WV_GMON_CFG_H */
