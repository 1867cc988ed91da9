// The round trip: a request built in a message buffer goes out over the
// connection's port and its reply comes back into the same buffer, under the
// connection's exchange mutex; what happened decides whether the connection
// stays, is disconnected or must move to another server.
#pragma once

#include <stdint.h>

#include "wpi/core/conn.h"
#include "wpi/core/msgbuf.h"

struct wpi_con;
typedef struct comm_port comm_port;

// What the round trip and the fail-over need of the statement code and the
// transaction calls above them: the layers below may not call up, so the top
// hands these in once at start-up (wpi_set_stmt_side), before any connection
// exists. replay: one queued task of the read-write pair; reprepare: a
// statement that was prepared on the standby only; commit: the connection's
// commit (command CMD_COMMIT); unable: every statement loses its server ids;
// rebuild: the statements made again after a redirect.
struct wpi_stmt_side {
    wpi_sync_replay_fn replay;
    int32_t (*reprepare)(msgbuf *buf);
    int32_t (*commit)(wpi_con *con, int16_t command);
    void (*unable)(wpi_con *con);
    int32_t (*rebuild)(wpi_con *con);
};
void wpi_set_stmt_side(const wpi_stmt_side *side);
const wpi_stmt_side &wpi_stmt_side_of(void);

// Ordinary requests: sync-task replay, server choice, generation stamp,
// statement id, then wpi_msg_inner with the read-write switch allowed.
int32_t wpi_msg(wpi_con *con, msgbuf *buf);
// The caller chose svr_sel; no stamp, no read-write switch.
int32_t wpi_msg_without_rw_switch(wpi_con *con, msgbuf *buf);
// Called with the exchange mutex held; releases it before returning.
int32_t wpi_msg_inner(wpi_con *con, msgbuf *buf, int32_t rw_allowed);
// One exchange without any fail-over (login, liveness): the standby block's
// port when standby is 1, else the primary's.
int32_t wpi_msg_without_switch(wpi_con *con, msgbuf *buf, int32_t standby);
// A request built outside a message buffer (data holds len bytes and 4 more
// of room for the transport's trailer), always on the primary port. The
// reply lands in *reply (recv_area of recv_cap bytes, or a heap block of the
// module's memory left in *heap for the caller to free).
int32_t wpi_msg_direct(wpi_con *con, uint8_t *data, uint32_t len, uint8_t *recv_area,
                       uint32_t recv_cap, uint8_t **reply, uint32_t *reply_len, uint8_t **heap);

// 70000, WPI_ERR_OUT_OF_MEMORY, WPI_ERR_NET, WPI_ERR_COMPRESS or WPI_ERR_ENCRYPT.
int32_t wpi_send_msg(comm_port *port, msgbuf *buf);
// 70000, WPI_ERR_NET, WPI_ERR_CRC, WPI_ERR_DECOMPRESS or WPI_ERR_DECRYPT.
int32_t wpi_recv_msg(comm_port *port, msgbuf *buf);
// 1 when a wait that timed out in that direction (0 receive, 1 send) should
// be repeated.
uint8_t wpi_need_comm_again(const comm_port *port, int32_t direction);
uint8_t wpi_retcode_is_net_error(int32_t code);
uint8_t wpi_rw_sqlcode_need_switch(int32_t code);
// Examines a received reply for a redirect note, a changed server mode under
// read-write separation or a -613 naming another node.
uint8_t wpi_stat_need_swich(wpi_con *con, int32_t svr_sel, const msgbuf *buf);

// 70000, or the validator's WPI_ERR_INVALID_MSG; 70000 when message checking is off.
int32_t wpi_msg_validate(int16_t command, const msgbuf *buf, const wpi_con *con);
// 70000 or WPI_ERR_INVALID_MSG: a reply that carries nothing but a possible error block.
int32_t wpi_validate_nsimple(const uint8_t *reply, uint32_t len);

// A reply its reader found damaged after the round trip: with message
// checking on, the connection it came over is broken as for a reply that
// failed validation (1); with checking off, or when that connection is gone
// already, only the call fails (0).
int32_t wpi_reply_invalid(wpi_con *con, const msgbuf *buf);

// ---- Disconnect and fail-over ----------------------------------------------------

// connected 0 under the exchange mutex; 0.
int32_t wpi_set_port_alive_false(wpi_con *con);
void wpi_disconn(wpi_con *con);
// Disconnects and releases both ports, keeping the primary block. Takes the
// exchange mutex unless the caller holds it (held 1).
void wpi_disconn_low(wpi_con *con, int32_t held);
// The disconnect of a kill: after a fail-over that is running has ended,
// connected 0 and both ports released under one hold of the exchange mutex.
void wpi_disconn_killed(wpi_con *con);
// The fail-over itself (wpi_comm_switch, the redirect) is failover.h's.
