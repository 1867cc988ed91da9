/*
 * The cluster-service monitor's file wvcssm.ini: a flat list of keys (the
 * cluster's identifier, the addresses of 1 to 16 services, the log settings
 * and the message check), read through the common reader (kind 22) into the
 * caller's record. Integers are plain decimal numbers. Nothing is locked.
 */
#ifndef WV_CSSM_CFG_H
#define WV_CSSM_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define CSSM_MAX_ADDR 16
#define CSSM_HOST_MAX 64
#define CSSM_PATH_MAX 256

typedef struct cssm_cfg_sys {
    int64_t oguid;
    char log_path[CSSM_PATH_MAX + 1];
    int32_t log_interval;
    int32_t log_file_size;
    int32_t log_space_limit;
    int32_t addr_num;
    char hosts[CSSM_MAX_ADDR][CSSM_HOST_MAX + 1];
    int32_t ports[CSSM_MAX_ADDR];
    int32_t message_check;
} cssm_cfg_sys;

/* Clears sys, sets the defaults, reads path and validates: 0, -7039 for a
   null or empty path, the reader's code, or -803. */
WV_EXPORT int32_t cssm_cfg_sys_init(sess_ctx *sess, cssm_cfg_sys *sys, const char *path);
/* The reader's callback: 0, -802 or -803. */
WV_EXPORT int32_t cssm_cfg_sys_add_value(cssm_cfg_sys *sys, const char *key, const char *value);
/* host holds CSSM_HOST_MAX + 1 bytes. 0 or -803. */
WV_EXPORT int32_t cssm_cfg_split_ip_port(const char *text, char *host, uint16_t *port);
WV_EXPORT int32_t cssm_cfg_sys_validate(cssm_cfg_sys *sys);

WV_END_DECLS

#endif /* WV_CSSM_CFG_H */
