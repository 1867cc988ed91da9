/*
 * Descriptions of remote tables, views and procedures reached through a
 * database link (commands 462 and 463). Names go as given, without code-page
 * conversion; a null name is sent empty, and one over 65,535 bytes is
 * refused unsent (-70023). The whole reply, its 64-byte header included,
 * goes to buf and its length to *outlen; a reply longer than bufcap is not
 * copied (-70084 "Invalid argument", *outlen 0). The calls answer 0, or -1
 * with a record; WSQL_INVALID_HANDLE for a bad handle; no trace lines.
 */
#ifndef WV_WPI_DBLINK_H
#define WV_WPI_DBLINK_H

#include <stdint.h>

#include "wpi.h"
#include "wv_base.h"

WV_BEGIN_DECLS

WV_EXPORT int32_t wpi_link_get_tv(dhcon con, const char *owner, const char *name, int16_t kind,
                                  void *buf, uint32_t bufcap, uint32_t *outlen);
WV_EXPORT int32_t wpi_link_get_proc(dhcon con, const char *s1, const char *s2, const char *s3,
                                    uint16_t v, int16_t kind, void *buf, uint32_t bufcap,
                                    uint32_t *outlen);

WV_END_DECLS

#endif /* WV_WPI_DBLINK_H */
