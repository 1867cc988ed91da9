/*
 * The multi-instance initialisation file of a tool that creates the
 * databases of a parallel system at once: the database settings shared by
 * every instance and one section per instance (address, ports, paths, MPP
 * site number, NORMAL / PRIMARY / STANDBY role), read through the common
 * reader (kind 9), standbys linked to their primaries and the whole set
 * checked. The path is the host's; no lock (the host reads the file once).
 */
#ifndef WV_MINIT_CFG_H
#define WV_MINIT_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define MINIT_NAME_MAX 127
#define MINIT_HOST_MAX 64
#define MINIT_DB_NAME_MAX 128
#define MINIT_TZ_MAX 255
#define MINIT_PATH_MAX 256
#define MINIT_MAX_INSTS 1024
#define MINIT_MAX_STANDBYS 8

enum { MINIT_MODE_NORMAL = 0, MINIT_MODE_PRIMARY = 1, MINIT_MODE_STANDBY = 2 };

typedef struct minit_cfg {
    char name[MINIT_NAME_MAX + 1]; /* upper case */
    char host[MINIT_HOST_MAX + 1];
    int32_t lsnr_port; /* -1: not given */
    int32_t mal_port;
    char db_path[MINIT_PATH_MAX + 1];
    int16_t mpp_seqno; /* -1: not given */
    char arch_path[MINIT_PATH_MAX + 1];
    int16_t mode;
    char primary[MINIT_DB_NAME_MAX + 1]; /* upper case */
    struct minit_cfg *prev;
    struct minit_cfg *next;
    uint32_t stdby_count;
    struct minit_cfg *stdby_first;
    struct minit_cfg *stdby_last;
    struct minit_cfg *stdby_prev;
    struct minit_cfg *stdby_next;
} minit_cfg;

typedef struct minit_cfg_sys_t {
    int32_t extent_size; /* -1: not given */
    int32_t page_size;
    int32_t log_size;
    int32_t case_sensitive;
    int32_t unicode_flag;
    char db_name[MINIT_DB_NAME_MAX + 1];
    char time_zone[MINIT_TZ_MAX + 1];
    int32_t page_check;
    int32_t arch_file_size;
    int32_t arch_space_limit;
    int32_t arch_hang_flag;
    int32_t ps_flag; /* 1: primaries and standbys */
    int32_t tz;      /* the host's */
    int32_t inst_count;
    minit_cfg *inst_first;
    minit_cfg *inst_last;
} minit_cfg_sys_t;

/* 0, or the code of the read, the standby resolution or the checks (the
   instances are freed then). */
WV_EXPORT int32_t minit_cfg_sys_init(sess_ctx *sess, const char *path);
WV_EXPORT void minit_cfg_sys_destroy(void);
WV_EXPORT minit_cfg_sys_t *minit_cfg_sys_get(void);
WV_EXPORT minit_cfg *minit_cfg_find_by_name(const char *name);
/* Reader callbacks. */
WV_EXPORT int32_t minit_cfg_create(const char *name, minit_cfg **current);
WV_EXPORT int32_t minit_cfg_add_value(minit_cfg *current, const char *key, const char *value);
WV_EXPORT int32_t minit_resolve_lst_stdbys(void);
WV_EXPORT int32_t minit_cfg_sys_validate(void);
WV_EXPORT minit_cfg_sys_t *minit_cfg_set_tz(int32_t tz);

WV_END_DECLS

#endif /* WV_MINIT_CFG_H */
