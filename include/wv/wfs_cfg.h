/*
 * The distributed-storage client file wvwfs.ini: up to three storage nodes
 * and the client's settings, read through the common reader (kind 23) into
 * one process-wide record, and the message that carries the record between
 * cluster nodes (little-endian, no gaps).
 */
#ifndef WV_WFS_CFG_H
#define WV_WFS_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define WFS_MAX_NODES 3
#define WFS_HOST_MAX 64
#define WFS_VALUE_MAX 128
#define WFS_MSG_HEAD 22
/* The longest message: the head and three nodes of the longest host. */
#define WFS_MSG_MAX (WFS_MSG_HEAD + WFS_MAX_NODES * (WFS_HOST_MAX + 1 + 2))

typedef struct wfs_cfg_sys_t {
    int16_t copy_num;
    int32_t trace;
    int32_t hb_interval; /* 0..4294967294 held in 32 bits */
    int32_t switch_times;
    int32_t switch_interval;
    int32_t read_copy_num;
    uint16_t node_count;
    char hosts[WFS_MAX_NODES][WFS_HOST_MAX + 1];
    uint16_t ports[WFS_MAX_NODES];
} wfs_cfg_sys_t;

/* path: at most 256 characters, or null for CONFIG_PATH/wvwfs.ini. 0 or the
   reader's code (the record is zeroed then). */
WV_EXPORT int32_t wfs_cfg_sys_init(sess_ctx *sess, const char *path);
WV_EXPORT void wfs_cfg_sys_deinit(void);
WV_EXPORT wfs_cfg_sys_t *wfs_cfg_sys_get(void);
/* Reader callbacks. */
WV_EXPORT int32_t wfs_node_create(wfs_cfg_sys_t *sys, const char *name);
WV_EXPORT int32_t wfs_cfg_add_value(wfs_cfg_sys_t *sys, const char *key, const char *value);
/* Writes the message into buffer (WFS_MSG_MAX bytes); its length, or 0
   (nothing written) when there is no node. */
WV_EXPORT uint32_t wfs_cfg_sys_pack(uint8_t *buffer);
/* Reads a message of len bytes, checked whole before the record changes:
   -6006 for a message cut short, longer than its content, with more than
   three nodes, a host not ended within the message or over 64 bytes, or a
   value out of its range. */
WV_EXPORT int32_t wfs_cfg_sys_unpack(const uint8_t *buffer, uint32_t len);

WV_END_DECLS

#endif /* WV_WFS_CFG_H */
