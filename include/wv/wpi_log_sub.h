/*
 * Log subscription and remote I/O. The subscription calls work on a
 * statement handle (WSQL_INVALID_HANDLE for a null, foreign or disabled
 * one); they clear its records and answer 0, or -1 with a record: the
 * server's code and text, the round trip's code, -70101 for a reply that
 * does not hold together, -70084 "Invalid argument" when an entry's data
 * does not fit bufcap bytes (nothing written beyond). These calls write no
 * trace lines.
 */
#ifndef WV_WPI_LOG_SUB_H
#define WV_WPI_LOG_SUB_H

#include <stdint.h>

#include "wpi.h"
#include "wv_base.h"
#include "wvtime.h"

WV_BEGIN_DECLS

/* Starts a subscription (command 130) with the server's values. */
WV_EXPORT int32_t wpi_set_subscribe_log(dhstmt stmt, int32_t a1, uint16_t a2, uint64_t q1,
                                        uint64_t q2, uint64_t q3, uint64_t q4, uint32_t a3,
                                        uint32_t a4);
/* Ends it (command 131); records go to the statement's connection. */
WV_EXPORT int32_t wpi_clear_subscribe_log(dhstmt stmt);
/*
 * The next entry (command 132), or the entry v (command 133, whose buf must
 * lie on a 512-byte boundary: else -70084 on the connection's records,
 * nothing sent). The entry's data goes to buf and its length to *outlen (on
 * a server error *outlen is the reply's length value); the header's values
 * to the eight outputs. When the entry carries times, *has_time is 1 when
 * the first is set, and t1, t2 are those times in the local zone (empty
 * values, 1900-01-01 00:00:00, for none).
 */
WV_EXPORT int32_t wpi_get_subscribe_log_orderly(dhstmt stmt, void *buf, uint32_t bufcap,
                                                uint32_t *outlen, int64_t *q20, int64_t *q28,
                                                int64_t *q36, int64_t *q44, int32_t *i52,
                                                int32_t *i56, int32_t *i57, int32_t *has_time,
                                                wvtime *t1, wvtime *t2);
WV_EXPORT int32_t wpi_get_subscribe_log_singlely(dhstmt stmt, uint16_t v, void *buf,
                                                 uint32_t bufcap, uint32_t *outlen, int64_t *q20,
                                                 int64_t *q28, int64_t *q36, int64_t *q44,
                                                 int32_t *i52, int32_t *i56, int32_t *i57,
                                                 int32_t *has_time, wvtime *t1, wvtime *t2);

/*
 * Remote I/O (command 65) on a logged-in connection (-70025 otherwise): the
 * kind and the datalen bytes of data. For kind 7 the bufcap bytes of buf
 * travel after the request, sent from buf itself; for the other kinds the
 * reply's body is copied into buf (-70084 when it does not fit, nothing
 * copied). A refusal (reply 187) leaves buf untouched. The request travels
 * without compression, encipherment or check trailer, as the server reads
 * it, whatever the connection's settings.
 */
WV_EXPORT int32_t wpi_rio(dhcon con, uint16_t kind, const void *data, uint32_t datalen, void *buf,
                          uint32_t bufcap);

WV_END_DECLS

#endif /* WV_WPI_LOG_SUB_H */
