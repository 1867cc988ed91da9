// The services of the cluster and tool configuration files, the control file
// and the cluster registry that the parameter module calls. Until those
// modules exist the table answers as an unconfigured system (no archive
// destinations, no control file record, an empty registry); tests fill it
// with doubles.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

// What the load takes from the control information.
struct ini_ctl_words {
    uint32_t global_version;
    uint32_t db_version;
    uint32_t pseg_version;
    uint32_t word1;
    uint32_t level; // gates the page upgrade at 3 or below
    uint32_t wsc_nodes;
};

struct ini_ext_table {
    // Archive destinations: RAFT ones, and the kinds that need the mail system.
    uint32_t (*arch_raft_cnt)(void);
    uint32_t (*arch_remote_cnt)(void);
    // Paths (257 bytes each) of the system data file and its mirror from the
    // control file's record of tablespace 0, file 0; -124 when there is none.
    int32_t (*ctl_system_file)(sess_ctx *sess, void *ctl, char *path, char *mirror);
    // The database version of the control file: read it, write a new one.
    int32_t (*ctl_db_version_get)(sess_ctx *sess, uint32_t *version);
    int32_t (*ctl_db_version_set)(sess_ctx *sess, uint32_t version);
    // Cluster registry: groups of a type; the endpoint of a type and kind
    // (host of 129 bytes); the cluster manager's port and instance name; the
    // database group holding this node (-13209 when none).
    uint32_t (*wcr_n_group)(int32_t type);
    int32_t (*wcr_ep_info)(int32_t type, int32_t kind, char *host, int32_t *port);
    int32_t (*wcr_cfg_port)(void);
    const char *(*wcr_inst_name)(void);
    int32_t (*wcr_db_group)(int32_t *group_kind, int32_t *ep_state);
    // The control file named by CTL_PATH and the temporary one beside it
    // (temp 1), registered when the values in force are read.
    int32_t (*ctl_add_file)(const char *path, int32_t temp);
    // The companion files the parameters switch on, read after wv.ini: timer,
    // mail-system sites (prepared first, then read), thread and CPU, archive,
    // MPP sites and the WPC site file. 0 or a negative code. The timers are
    // validated at once (validate 1) or by timer_check after the load.
    int32_t (*timer_init)(sess_ctx *sess, int32_t validate);
    void (*mal_pre_init)(void);
    int32_t (*mal_init)(sess_ctx *sess);
    int32_t (*thd_cpu_init)(sess_ctx *sess);
    int32_t (*arch_init)(sess_ctx *sess, int32_t arch_flag);
    void (*mpp_clear)(void);
    int32_t (*mpp_init)(void);
    int32_t (*mp_init)(sess_ctx *sess);

    // The load sequence, the file writer and the messages.
    // The timers of wvtimer.ini validated once the load is done.
    int32_t (*timer_check)(sess_ctx *sess);
    // The control information's words; once: one pass over the copies, no
    // retry. 0 or a negative code.
    int32_t (*ctl_words)(sess_ctx *sess, int32_t once, ini_ctl_words *out);
    // The control-file copies registered from CTL_PATH, in order.
    uint32_t (*ctl_copy_count)(void);
    const char *(*ctl_copy_path)(uint32_t i);
    // Teardown of the companion files by ini_destroy: the timers.
    void (*timer_destroy)(void);
    // The archive destinations, freed with their lock.
    void (*arch_destroy)(void);
};

extern ini_ext_table ini_ext;
