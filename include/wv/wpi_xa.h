/*
 * XA transaction branches over a connection (command 60). A branch id is an
 * opaque block of WPI_XID_SIZE bytes: 4-byte format id, global-id length and
 * branch-qualifier length, then 128 data bytes; it is sent as given.
 *
 * wpi_xa answers 0, or -1 with a record; WSQL_INVALID_HANDLE for a bad
 * handle. *xa_result receives the server's XA result: codes other than
 * -9314 reach the caller only there, the call itself succeeding. Operation 5
 * (recovery) returns *count branch ids in *xids, a block of count x 140
 * bytes that the caller frees with os_free (null for none). Operation 7
 * needs autocommit off (-70091, nothing sent) and, answered 0, marks the
 * connection as inside a branch; another operation answered 0 clears the
 * mark. -9314 (the branch lives on another site) is recorded with the text
 * "[host]:port" of the site and leaves the mark as it was.
 */
#ifndef WV_WPI_XA_H
#define WV_WPI_XA_H

#include <stdint.h>

#include "wpi.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define WPI_XID_SIZE 140

WV_EXPORT int32_t wpi_xa(dhcon con, int32_t op, int32_t flags, const uint8_t *xid,
                         int32_t *xa_result, int32_t *count, uint8_t **xids);

WV_END_DECLS

#endif /* WV_WPI_XA_H */
