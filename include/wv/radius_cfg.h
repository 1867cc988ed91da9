/*
 * The RADIUS client file wvradius.ini (the server the database asks to
 * authenticate users: address, port, shared secret), read through the common
 * reader (kind 27, no sections) from CONFIG_PATH.
 *
 * The secret stays in its field: it is never printed, logged or handed out
 * except into the caller's buffer by radius_cfg_get_value, and it is wiped
 * when the record is read again.
 */
#ifndef WV_RADIUS_CFG_H
#define WV_RADIUS_CFG_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define RADIUS_SERVER_SIZE 132
#define RADIUS_SECRET_SIZE 1028

enum radius_item_type { RADIUS_ITEM_SERVER = 0, RADIUS_ITEM_PORT = 1, RADIUS_ITEM_SECRET = 2 };

#define EC_RADIUS_NOT_LOADED (-992) /* wvradius.ini was not read */
#define EC_RADIUS_BUF_SMALL (-6124) /* the caller's buffer cannot hold the value */

typedef struct radius_sys_t {
    int32_t loaded; /* 1 once the file was read without error */
    char radius_server[RADIUS_SERVER_SIZE];
    int32_t radius_port;
    char radius_secret[RADIUS_SECRET_SIZE];
} radius_sys_t;

/* Reads CONFIG_PATH/wvradius.ini: 0 without the file (nothing loaded), else
   the reader's code. */
WV_EXPORT int32_t radius_cfg_sys_init(sess_ctx *sess);
/* Reader callback: 0, -802 for another key, -803 for a value that does not
   fit its field or a port that is no decimal number. */
WV_EXPORT int32_t radius_cfg_add_value(const char *key, const char *value);
/* Copies the item into dest of dest_len bytes (the text with its terminator,
   or the port as an int32). 0, EC_RADIUS_NOT_LOADED, EC_RADIUS_BUF_SMALL
   (nothing copied) or -802 for another type. */
WV_EXPORT int32_t radius_cfg_get_value(int32_t type, void *dest, uint32_t dest_len);

WV_END_DECLS

#endif /* WV_RADIUS_CFG_H */
