/*
 * Database creation settings: the tool's initialisation control file, read
 * through the common reader (kind 10) with every key line handed to the
 * host's parameter parser (global_cfg_hook slot 17) and every section making
 * a cluster node in the host's record (slot 18); then the paths the settings
 * leave out derived from the database path, checked against each other and
 * their directories made.
 */
#ifndef WV_INIT_CTL_CFG_H
#define WV_INIT_CTL_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define INIT_PATH_MAX 256
#define INIT_NAME_MAX 128
#define INIT_MAX_NODES 16
/* Nodes a control file may make in this release. */
#define INIT_CTL_MAX_NODES 4
/* Bytes of the message buffer every call here writes into. */
#define INIT_MSG_SIZE 1024
/* Longest KEY=VALUE handed to the host's parser, without the "=". */
#define INIT_LINE_MAX 1000
#define INIT_SEQNO_UNSET 255

typedef struct init_node {
    char inst_name[INIT_NAME_MAX + 1]; /* upper case */
    int32_t port;
    int16_t seqno; /* 255: not given */
    char ini_path[INIT_PATH_MAX + 1];
    char config_path[INIT_PATH_MAX + 1];
    uint32_t log_count;
    char log_path[2][INIT_PATH_MAX + 1];
    char mal_host[INIT_NAME_MAX + 1];
    int32_t mal_port;
    char temp_path[INIT_PATH_MAX + 1];
    char bak_path[INIT_PATH_MAX + 1];
    char sqllog_path[INIT_PATH_MAX + 1];
    char addr_host[INIT_NAME_MAX + 1]; /* the host's */
    int32_t addr_ports[4];             /* the host's */
} init_node;

typedef struct init_ctl_cfg {
    char db_name[INIT_NAME_MAX + 1];
    char db_path[INIT_PATH_MAX + 1];
    char sep[2];
    char main_path[INIT_PATH_MAX + 1];
    int32_t main_size;
    char roll_path[INIT_PATH_MAX + 1];
    int32_t roll_size;
    char system_path[INIT_PATH_MAX + 1];
    int32_t system_size;
    uint16_t ctl_count;
    char ctl_path[INIT_PATH_MAX + 1];
    char huge_path[INIT_PATH_MAX + 1];
    char wcr_path[INIT_PATH_MAX + 1];
    int16_t wcr_seqno;  /* 255: not given */
    int16_t node_count; /* index of the last node; -1 after a parse without sections */
    init_node nodes[INIT_MAX_NODES];
    int32_t append_name; /* 1: the database name is appended to the path */
    int32_t ctl_flag;
    int32_t host_settings[9]; /* the host parser's */
} init_ctl_cfg;

WV_EXPORT void init_ctl_cfg_init(init_ctl_cfg *cfg);
/* msg: INIT_MSG_SIZE bytes. */
WV_EXPORT int32_t init_ctl_cfg_parse(sess_ctx *sess, init_ctl_cfg *cfg, const char *path,
                                     char *msg);
WV_EXPORT int32_t init_ctl_cfg_add_value(sess_ctx *sess, const char *key, const char *value);
WV_EXPORT int32_t init_ctl_node_create(const char *name);
WV_EXPORT init_node *init_ctl_node_find_by_name(const char *name);
/* 0, -1 or -7039 with the reason in msg (INIT_MSG_SIZE bytes); every path
   derived is held to 256 characters ("%s is too long."). */
WV_EXPORT int32_t init_ctl_cfg_validate(sess_ctx *sess, init_ctl_cfg *cfg, char *msg);
WV_EXPORT int32_t init_cfg_ctl_path_validate(init_ctl_cfg *cfg, char *msg);
WV_EXPORT int32_t init_cfg_inst_log_path_validate(init_ctl_cfg *cfg, int32_t node, char *msg);
WV_EXPORT int32_t init_cfg_inst_path_validate_low(init_ctl_cfg *cfg, int32_t node, char *msg);
WV_EXPORT int32_t init_cfg_inst_path_validate(init_ctl_cfg *cfg, char *msg);
WV_EXPORT int32_t init_cfg_validate_for_rac(init_ctl_cfg *cfg, char *msg);
WV_EXPORT int32_t init_cfg_create_parent_dir(const char *path, char *msg);
WV_EXPORT int32_t init_path_is_parent(const char *dir, const char *parent);
WV_EXPORT int32_t init_para_str_is_help(const char *text);

WV_END_DECLS

#endif /* WV_INIT_CTL_CFG_H */
