/*
 * MP sites of a WPC cluster: mp.ini's named sites (host and port each) and
 * the one reconnect time-out, in one process-wide record read through the
 * common reader (kind 24), replaced whole by the host (optionally written
 * back) and carried between nodes in a small binary message.
 *
 * The message, little-endian, no padding: time-out (4), site count (2), then
 * per site name length (2), name, host length (2), host, port (2).
 */
#ifndef WV_MP_CFG_H
#define WV_MP_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define MP_CFG_MAX_SITES 9
#define MP_CFG_NAME_MAX 128
#define MP_CFG_HOST_MAX 64
/* reconn_timeout of a file that does not set it. */
#define MP_CFG_RECONN_UNSET 0xFFFFFFFEu
/* The longest message: every site with the longest name and host. */
#define MP_CFG_MSG_MAX (4 + 2 + MP_CFG_MAX_SITES * (2 + MP_CFG_NAME_MAX + 2 + MP_CFG_HOST_MAX + 2))

#define EC_MP_BAD_PORT (-2129)   /* MP_PORT outside 1024..65534 */
#define EC_MP_BAD_NAME (-840)    /* a section name null, empty or too long */
#define EC_MP_TOO_MANY (-2206)   /* a tenth site */
#define EC_MP_WRITE_OPEN (-9728) /* mp.ini cannot be made */
#define EC_MP_WRITE_FAIL (-4548) /* writing mp.ini failed; the old file stays */
#define EC_MP_BAD_MSG (-6006)    /* a received message is malformed */

typedef struct mp_site {
    char name[MP_CFG_NAME_MAX + 1]; /* the section name */
    char host[MP_CFG_HOST_MAX + 1]; /* an IPv6 address without its brackets */
    uint16_t port;
} mp_site;

typedef struct mp_cfg_sys_t {
    uint32_t reconn_timeout; /* MP_CFG_RECONN_UNSET when not configured */
    uint16_t site_num;
    uint16_t reserved; /* 0; keeps the sites without padding before them */
    mp_site sites[MP_CFG_MAX_SITES];
} mp_cfg_sys_t;

/* Zeroes the record and reads path, or CONFIG_PATH/mp.ini for null. 0,
   -803 for a path over 256 characters, or the reader's negative code. */
WV_EXPORT int32_t mp_cfg_sys_init(sess_ctx *sess, const char *path);
WV_EXPORT mp_cfg_sys_t *mp_cfg_sys_get(void);
/* A copy of the whole record taken under the parameter lock; 0. */
WV_EXPORT int32_t mp_cfg_sys_get2(void *unused, mp_cfg_sys_t *dst);
/* The site of that index, or null at or past site_num. */
WV_EXPORT mp_site *mp_cfg_get(uint32_t index);
/* The last site; with none, site 0 is zeroed, counted and returned. */
WV_EXPORT mp_site *mp_cfg_get_curr_inst(void);
WV_EXPORT uint32_t mp_cfg_get_reconn_timeout(void);
/* The site named so without regard to case (record null: the process's).
   A site with an empty name ends the scan: returned when empty_slot is set,
   else null. mp_cfg_find_by_name sets it. */
WV_EXPORT mp_site *mp_cfg_find_by_name_ex(mp_cfg_sys_t *sys, const char *name, int32_t empty_slot);
WV_EXPORT mp_site *mp_cfg_find_by_name(mp_cfg_sys_t *sys, const char *name);
WV_EXPORT void mp_cfg_inst_init(mp_site *site);
/* Reader callbacks of a section and a key line of the process's record. */
WV_EXPORT int32_t mp_cfg_inst_create(const char *name, const char *path);
WV_EXPORT int32_t mp_cfg_add_value(const char *key, const char *value);
/* Appends a site to sys (null: the process's): 0, EC_MP_TOO_MANY when full,
   -803 for a null, empty or over-long name or an over-long host. */
WV_EXPORT int32_t mp_cfg_inst_create2(mp_cfg_sys_t *sys, const char *name, const char *host,
                                      uint16_t port);
/* dst holds len + 1 bytes. 1 when text is a bracketed valid IPv6 address,
   copied without its brackets; else 0 and text copied as is. */
WV_EXPORT int32_t mp_cfg_ipv6_format(const char *text, uint32_t len, char *dst);
/* Replaces the process's record by a copy of sys under the parameter lock;
   with write set, CONFIG_PATH/mp.ini is then replaced whole. 0,
   EC_MP_WRITE_OPEN or EC_MP_WRITE_FAIL (the record keeps the change, the old
   file stays as it was). -803 for a record with more than nine sites. */
WV_EXPORT int32_t mp_cfg_sys_refresh(void *unused, const mp_cfg_sys_t *sys, int32_t write);
/* Writes the message of sys (null: the process's) into buf, which holds
   MP_CFG_MSG_MAX bytes; its length. */
WV_EXPORT uint32_t mp_cfg_sys_encode(const mp_cfg_sys_t *sys, uint8_t *buf);
/* Fills sys from a message of len bytes, checked whole first: at most nine
   sites, names up to 128 and hosts up to 64 bytes, nothing left over. 0, or
   EC_MP_BAD_MSG with sys unchanged. A time-out of 0 is stored as 1. */
WV_EXPORT int32_t mp_cfg_sys_decode(mp_cfg_sys_t *sys, const uint8_t *msg, uint32_t len);

WV_END_DECLS

#endif /* WV_MP_CFG_H */
