/*
 * The backup auxiliary process's file wvap.ini: its port and its log
 * settings, read through the common reader (kind 28, no sections).
 */
#ifndef WV_WVAP_CFG_H
#define WV_WVAP_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define WVAP_PATH_SIZE 260

typedef struct wvap_cfg_sys_t {
    uint32_t ap_port;
    uint32_t ap_log_flag;
    uint32_t ap_log_size;
    uint32_t ap_log_switch_mode;
    char wvap_ini[WVAP_PATH_SIZE];
} wvap_cfg_sys_t;

/* Zeroes the record, takes port as AP_PORT's default and reads path: 0
   (nothing read for an empty or null path), -802 for a path that does not
   exist, -103 for one that does not name wvap.ini or is longer than 259
   characters, or the reader's negative code. */
WV_EXPORT int32_t wvap_cfg_init(sess_ctx *sess, const char *path, uint32_t port);
/* Reader callback (record null: the process's): 0, -802, or -803 for a
   value that is no number or out of its key's range. */
WV_EXPORT int32_t wvap_cfg_add_value(wvap_cfg_sys_t *sys, const char *key, const char *value);
WV_EXPORT wvap_cfg_sys_t *wvap_cfg_get_sys(void);
WV_EXPORT uint32_t wvap_cfg_get_port_num(void);
WV_EXPORT uint32_t wvap_cfg_get_log_flag(void);
WV_EXPORT const char *wvap_cfg_get_wvap_ini(void);

WV_END_DECLS

#endif /* WV_WVAP_CFG_H */
