// The round trip (see round_trip.h). The exchange mutex is held from the
// first byte sent to the last byte received; a fail-over runs without it with
// `switching` set, and other threads entering meanwhile wait on switch_event.
#include "wpi/wire/round_trip.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>

#include "base/codec.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/failover.h"
#include "wpi/wire/login.h"
#include "wpi/wire/protocol.h"
#include "wpi/wire/response.h"
#include "wpi/core/rs_cache.h"
#include "wpi/wire/special_check.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/mem.h"

namespace
{

// A kill is cutting the transport, or the login that runs this exchange is
// over: a lost connection ends, it starts no fail-over.
bool cut_short(const wpi_con *con)
{
    return __atomic_load_n(&con->kill_due, __ATOMIC_ACQUIRE) != 0 || wpi_login_over(con);
}

} // namespace

namespace
{

constexpr int32_t kRetResend = -5004;  // execute asks to be sent again
constexpr int16_t kResendMark = 159;   // ... when its bytes 20-21 hold this
constexpr int32_t kRetRedirect = -613; // the error text names another node
constexpr int32_t kRetNoSwitch = -7036;
constexpr uint32_t kNoteMax = 4119;
constexpr uint32_t kTargetMax = 64;

int32_t ret_code(const uint8_t *rep, uint32_t len)
{
    if (rep == nullptr || len < MSG_HDR_LEN)
        return 0;
    return static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
}

int32_t ret_code(const msgbuf *buf)
{
    return ret_code(buf->reply, buf->reply_len);
}

int16_t reply_cmd(const uint8_t *rep, uint32_t len)
{
    if (rep == nullptr || len < MSG_HDR_LEN)
        return 0;
    return static_cast<int16_t>(wv::load_le16(rep + MSG_HDR_CMD));
}

int16_t request_cmd(const msgbuf *buf)
{
    return static_cast<int16_t>(wv::load_le16(buf->send_inline + MSG_HDR_CMD));
}

void *heap_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

// Commands after which a transaction may be open on the server.
bool opens_trx(int16_t cmd)
{
    switch (cmd) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 13:
    case 14:
    case 15:
    case 24:
    case 26:
    case 29:
    case 31:
    case 32:
    case 44:
    case 53:
    case 55:
    case 57:
    case 61:
    case 90:
    case 91:
    case 93:
    case 111:
    case 113:
    case 118:
    case 119:
    case 122:
    case 123:
    case 462:
    case 463:
        return true;
    default:
        return false;
    }
}

int32_t map_send(int32_t rc)
{
    switch (rc) {
    case COMM_E_NET:
        return WPI_ERR_NET;
    case COMM_E_COMPRESS:
        return WPI_ERR_COMPRESS;
    case COMM_E_ENCRYPT:
        return WPI_ERR_ENCRYPT;
    default:
        return WPI_CODE_OK;
    }
}

int32_t map_recv(int32_t rc)
{
    switch (rc) {
    case 0:
        return WPI_CODE_OK;
    case COMM_E_NET:
        return WPI_ERR_NET;
    case COMM_E_UNCOMPRESS:
        return WPI_ERR_DECOMPRESS;
    case COMM_E_DECRYPT:
        return WPI_ERR_DECRYPT;
    case -1:
        return WPI_ERR_CRC;
    default:
        // Anything else the transport reports is a receive that did not
        // deliver a reply: the stream cannot be trusted any more.
        return rc < 0 ? WPI_ERR_NET : WPI_CODE_OK;
    }
}

comm_port *port_of(wpi_con *con, int32_t svr_sel)
{
    con_svr_info *b = svr_sel == 1 ? con->standby_svr : con->svr;
    return b != nullptr ? b->port : nullptr;
}

int16_t block_mode(const wpi_con *con, int32_t svr_sel)
{
    const con_svr_info *b = svr_sel == 1 ? con->standby_svr : con->svr;
    return b != nullptr ? b->key.svr_mode : -1;
}

void lock(wpi_con *con)
{
    os_shared_mutex_enter(&con->exchange_mutex);
}

void unlock(wpi_con *con)
{
    os_shared_mutex_exit(&con->exchange_mutex);
}

// The error text of a reply's error block, as the server sent it (the node
// name after its last "_" is plain ASCII either way); false when the block
// does not fit the reply.
bool raw_err_text(const uint8_t *rep, uint32_t len, char *out, size_t cap)
{
    wv::ByteReader r(rep, len);
    r.skip(MSG_HDR_LEN);
    for (int i = 0; i < 3; i++) {
        uint32_t n = r.u32le();
        if (n > 128)
            return false;
        r.skip(n);
    }
    uint32_t n = r.u32le();
    const uint8_t *t = n < cap ? r.bytes(n) : nullptr;
    if (!r.ok() || t == nullptr)
        return false;
    memcpy(out, t, n);
    out[n] = '\0';
    return strlen(out) == n; // an embedded zero would hide the node name
}

// The -613 text names the node after its last "_": "host:port" or the index
// of an entry of the address list. false (and no redirect) for anything else.
bool parse_redirect(wpi_con *con, const char *text)
{
    const char *us = strrchr(text, '_');
    if (us == nullptr)
        return false;
    const char *node = us + 1;
    const char *colon = strrchr(node, ':');
    svc_addr a{};
    if (colon != nullptr) {
        size_t hlen = static_cast<size_t>(colon - node);
        if (hlen == 0 || hlen > kTargetMax || hlen >= sizeof a.host)
            return false;
        char *end = nullptr;
        errno = 0;
        unsigned long p = strtoul(colon + 1, &end, 10);
        if (colon[1] == '\0' || *end != '\0' || errno != 0 || p == 0 || p > 65534)
            return false;
        memcpy(a.host, node, hlen);
        a.host[hlen] = '\0';
        a.port = static_cast<uint16_t>(p);
        // A node that is not an address the application configured is no
        // place to send the client and its password: the reply goes to the
        // caller as the server's error, as for an index past the list.
        if (wpi_con_listed_addr(con, a.host, a.port) < 0) {
            memset(&con->redirect_addr, 0, sizeof con->redirect_addr);
            return false;
        }
    } else {
        char *end = nullptr;
        errno = 0;
        unsigned long idx = strtoul(node, &end, 10);
        if (node[0] == '\0' || *end != '\0' || errno != 0)
            return false;
        if (idx >= con->svc.count) {
            memset(&con->redirect_addr, 0, sizeof con->redirect_addr);
            return false;
        }
        const svc_addr *list = con->svc.addrs != nullptr ? con->svc.addrs : con->svc.inline_addrs;
        a = list[idx];
    }
    con->redirect_addr = a;
    con->redirect_by_addr = 1;
    return true;
}

// A send that timed out waits again while the detect thread tells a slow
// server from a vanished one; not on a port whose server interleaves
// notices. The transport's result, a final time-out as -6007.
int32_t send_repeating(comm_port *port, uint8_t *data, uint32_t len)
{
    int32_t rc;
    for (;;) {
        rc = comm_msg_send(wpi_mdl_get_env(), port, data, len);
        if ((rc != COMM_E_NET && rc != COMM_E_TIMEOUT) || port->notices != 0 ||
            wpi_need_comm_again(port, 1) == 0)
            break;
        wpi_add_port_tcp_detect(port);
    }
    wpi_port_reset_rounds(port);
    return rc == COMM_E_TIMEOUT ? COMM_E_NET : rc;
}

// The same for a receive into area (cap bytes) or a heap block the transport
// makes (*p); notice_rule consults the notice flag. A wait is not repeated
// once the transport started a heap block for a long reply: a repetition
// would read from its middle.
int32_t recv_repeating(comm_port *port, uint8_t *area, uint32_t cap, uint8_t **p, uint32_t *len,
                       bool notice_rule)
{
    int32_t rc;
    for (;;) {
        *p = area;
        *len = 0;
        rc = comm_msg_recv_low(wpi_mdl_get_env(), port, len, p, cap, 1);
        if ((rc != COMM_E_NET && rc != COMM_E_TIMEOUT) || (notice_rule && port->notices != 0) ||
            wpi_need_comm_again(port, 0) == 0 || (*p != nullptr && *p != area))
            break;
        wpi_add_port_tcp_detect(port);
    }
    wpi_port_reset_rounds(port);
    return rc == COMM_E_TIMEOUT ? COMM_E_NET : rc;
}

// Sends and receives; the caller holds the mutex. The transport's result
// mapped.
// Remote I/O goes out plain (no compression, cipher or trailer: the server
// reads it so), its side data after it from the caller's own buffer.
int32_t send_rio(comm_port *port, msgbuf *buf)
{
    if (buf->fault != 0)
        return buf->fault;
    if (port == nullptr)
        return WPI_ERR_NET;
    uint8_t *heap = nullptr;
    uint8_t *data = buf->first_seg.data;
    if (msgbuf_has_chained_data(buf)) {
        heap = static_cast<uint8_t *>(heap_alloc(buf->written));
        if (heap == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        msgbuf_copy_out(buf, heap);
        data = heap;
    }
    int32_t rc;
    for (;;) {
        rc = comm_msg_send_rio(wpi_mdl_get_env(), port, data, buf->written, buf->side_data,
                               buf->side_len);
        if ((rc != COMM_E_NET && rc != COMM_E_TIMEOUT) || wpi_need_comm_again(port, 1) == 0)
            break;
        wpi_add_port_tcp_detect(port);
    }
    wpi_port_reset_rounds(port);
    if (heap != nullptr)
        di_free(&wpi_mem_mgmt, heap);
    return map_send(rc == COMM_E_TIMEOUT ? COMM_E_NET : rc);
}

int32_t exchange_once(msgbuf *buf, comm_port *port)
{
    int32_t rc = request_cmd(buf) == CMD_REMOTE_IO ? send_rio(port, buf) : wpi_send_msg(port, buf);
    if (rc < 0)
        return rc;
    if (request_cmd(buf) == CMD_LOGIN || request_cmd(buf) == CMD_CHANGE_PWD_CRYPTO)
        wpi_msgbuf_wipe(buf); // the login's texts leave the buffer once sent
    return wpi_recv_msg(port, buf);
}

} // namespace

// ---- Transport ------------------------------------------------------------------------

namespace
{

// A stream that carries a message's bytes as they are: nothing compresses,
// encrypts or checks them, so they may leave from two places in turn.
bool plain_stream(const comm_port *port)
{
    const sess_ctx *sess = wpi_mdl_get_env();
    const bool no_cpr =
        port->cpr_mode == 0 || (sess != nullptr && (sess->flags & SESS_FLAG_MSG_NO_COMPRESS) != 0);
    const uint32_t t = port->vio.type;
    return no_cpr && port->cipher_id == -1 && port->crc_flag == 0 &&
           (t == VIO_TYPE_TCPIP || t == VIO_TYPE_UNIX || t == VIO_TYPE_SSL || t == VIO_TYPE_TLCP);
}

// A request whose bulk stays in the caller's memory (its side data, counted
// in the header's length): on a plain stream it goes from there after the
// buffer's bytes, else both are copied once into one block.
int32_t send_with_side(comm_port *port, msgbuf *buf)
{
    const uint64_t total = static_cast<uint64_t>(buf->written) + buf->side_len;
    if (total > MSGBUF_MAX_WRITTEN)
        return WPI_ERR_MSG_TOO_LONG;
    // Commands whose check byte sums their body are sent whole.
    const int16_t cmd = request_cmd(buf);
    if (!msgbuf_has_chained_data(buf) && plain_stream(port) && (cmd < 379 || cmd > 398)) {
        int32_t rc;
        for (;;) {
            rc = comm_msg_send_rio(wpi_mdl_get_env(), port, buf->first_seg.data, buf->written,
                                   buf->side_data, buf->side_len);
            if ((rc != COMM_E_NET && rc != COMM_E_TIMEOUT) || port->notices != 0 ||
                wpi_need_comm_again(port, 1) == 0)
                break;
            wpi_add_port_tcp_detect(port);
        }
        wpi_port_reset_rounds(port);
        return map_send(rc == COMM_E_TIMEOUT ? COMM_E_NET : rc);
    }
    auto *heap = static_cast<uint8_t *>(heap_alloc(static_cast<size_t>(total) + 4));
    if (heap == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    msgbuf_copy_out(buf, heap);
    memcpy(heap + buf->written, buf->side_data, buf->side_len);
    int32_t rc = send_repeating(port, heap, static_cast<uint32_t>(total));
    di_free(&wpi_mem_mgmt, heap);
    return map_send(rc);
}

} // namespace

int32_t wpi_send_msg(comm_port *port, msgbuf *buf)
{
    if (buf->fault != 0)
        return buf->fault;
    if (port == nullptr)
        return WPI_ERR_NET;
    if (buf->side_data != nullptr && buf->side_len != 0)
        return send_with_side(port, buf);
    uint8_t *heap = nullptr;
    uint8_t *data = buf->first_seg.data;
    uint32_t len = buf->written;
    if (msgbuf_has_chained_data(buf) ||
        (port->vio.type != VIO_TYPE_IPC && buf->first_seg.capacity < buf->first_seg.used + 4)) {
        heap = static_cast<uint8_t *>(heap_alloc(static_cast<size_t>(buf->written) + 4));
        if (heap == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        msgbuf_copy_out(buf, heap);
        data = heap;
    }
    int32_t rc = send_repeating(port, data, len);
    if (heap != nullptr)
        di_free(&wpi_mem_mgmt, heap);
    return map_send(rc);
}

int32_t wpi_recv_msg(comm_port *port, msgbuf *buf)
{
    if (port == nullptr)
        return WPI_ERR_NET;
    msgbuf_set_heap_reply(buf, buf->recv_inline, 0);
    // A reply that fits the buffer's room is read into it in place.
    uint32_t cap = 0;
    uint8_t *room = msgbuf_recv_room(buf, &cap);
    uint8_t *p = nullptr;
    uint32_t len = 0;
    int32_t rc = recv_repeating(port, room, cap, &p, &len, true);
    if (rc != 0) {
        if (p != nullptr && p != room)
            mem_free(nullptr, p);
        return map_recv(rc);
    }
    if (p != room) {
        // The transport's block becomes one of this module's memory, which
        // the buffer frees with its next reply or its reset.
        auto *h = static_cast<uint8_t *>(heap_alloc(len));
        if (h == nullptr) {
            mem_free(nullptr, p);
            return WPI_ERR_OUT_OF_MEMORY;
        }
        memcpy(h, p, len);
        mem_free(nullptr, p);
        msgbuf_set_heap_reply(buf, h, len);
    } else {
        buf->reply = room;
        buf->reply_len = len;
    }
    return WPI_CODE_OK;
}

uint8_t wpi_need_comm_again(const comm_port *port, int32_t direction)
{
    if (port == nullptr || wpi_mdl_get_tcp_detect() != 1 || port->err_code != ETIMEDOUT ||
        port->vio.type == VIO_TYPE_CLOSED || wpi_port_past_deadline(port))
        return 0;
    uint32_t t = direction == 0 ? port->vio.recv_timeout_ms : port->vio.send_timeout_ms;
    return t != 0 ? 1 : 0;
}

uint8_t wpi_retcode_is_net_error(int32_t code)
{
    return code == WPI_ERR_NET || code == WPI_ERR_SWITCHED || code == WPI_ERR_SWITCH_FAILED ? 1 : 0;
}

uint8_t wpi_rw_sqlcode_need_switch(int32_t code)
{
    return code < 0 && code != kRetNoSwitch ? 1 : 0;
}

namespace
{

uint8_t need_switch(wpi_con *con, int32_t svr_sel, const uint8_t *rep, uint32_t total)
{
    if (rep == nullptr || total < MSG_HDR_LEN)
        return 0;
    uint16_t note = wv::load_le16(rep + MSG_HDR_NOTE_OFF);
    if (note != 0 && note < total) {
        // Read only within the reply; an oversized note or target is ignored.
        wv::ByteReader r(rep + note, total - note);
        uint32_t n = r.u32le();
        const uint8_t *text = n <= kNoteMax ? r.bytes(n) : nullptr;
        if (text != nullptr && n == 6 &&
            strncasecmp(reinterpret_cast<const char *>(text), "SWITCH", 6) == 0) {
            uint32_t tn = r.u32le();
            const uint8_t *target = tn <= kTargetMax ? r.bytes(tn) : nullptr;
            if (r.ok() && target != nullptr) {
                // Only an address the application configured is taken: the
                // client would carry its password to whatever host a reply
                // names. Any other target is dropped, and the note moves over
                // the address list.
                if (tn != 0 &&
                    wpi_con_listed_target(con, reinterpret_cast<const char *>(target), tn) >= 0) {
                    memcpy(con->redirect_target, target, tn);
                    con->redirect_target[tn] = '\0';
                } else {
                    con->redirect_target[0] = '\0';
                }
                con->redirect_due = 1;
            }
        }
    }
    if (con->rw_active == 1 &&
        static_cast<int16_t>(wv::load_le16(rep + MSG_HDR_SVR_MODE)) != block_mode(con, svr_sel))
        return 1;
    if (ret_code(rep, total) == kRetRedirect && con->auto_reconnect == 1) {
        char text[2048 + 1];
        if (!raw_err_text(rep, total, text, sizeof text))
            return 0;
        return parse_redirect(con, text) ? 1 : 0;
    }
    return 0;
}

} // namespace

uint8_t wpi_stat_need_swich(wpi_con *con, int32_t svr_sel, const msgbuf *buf)
{
    return need_switch(con, svr_sel, buf->reply, buf->reply_len);
}

// ---- Checks -------------------------------------------------------------------------------

int32_t wpi_validate_nsimple(const uint8_t *reply, uint32_t len)
{
    if (len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    if (static_cast<int32_t>(wv::load_le32(reply + MSG_HDR_RET_CODE)) >= 0)
        return WPI_CODE_OK;
    return wpi_validate_err_msg(reply, len) < 0 ? WPI_ERR_INVALID_MSG : WPI_CODE_OK;
}

int32_t wpi_msg_validate(int16_t command, const msgbuf *buf, const wpi_con *con)
{
    if (con->msg_chk == 0)
        return WPI_CODE_OK;
    const uint8_t *rep = buf->reply;
    uint32_t received = buf->reply_len;
    if (rep == nullptr || received < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    uint32_t total = wv::load_le32(rep + MSG_HDR_LEN_FIELD) + MSG_HDR_LEN;
    if (total != received)
        return WPI_ERR_INVALID_MSG;
    const wpi_proto_entry *e = wpi_proto_entry_of(command);
    // The loader replies get their validators with their readers.
    return e != nullptr ? e->check(con, buf) : WPI_CODE_OK;
}

// ---- Disconnect -------------------------------------------------------------------------

int32_t wpi_set_port_alive_false(wpi_con *con)
{
    lock(con);
    con->connected = 0;
    unlock(con);
    return 0;
}

void wpi_disconn_low(wpi_con *con, int32_t held)
{
    // Under the exchange mutex: a thread that entered a round trip before
    // the disconnect holds it until its exchange ended, and one entering
    // later finds `connected` 0; nobody uses a port being released.
    if (held == 0)
        lock(con);
    wpi_free_con_svr(con, 1);
    if (held == 0)
        unlock(con);
}

void wpi_disconn(wpi_con *con)
{
    wpi_set_port_alive_false(con);
    wpi_disconn_low(con, 0);
}

namespace
{

// A reply that failed its check ends the connection: nothing more that
// arrives on it is trusted. Under the exchange mutex.
void break_con(wpi_con *con)
{
    con->trx_clean = 1;
    con->connected = 0;
    wpi_disconn_low(con, 1);
}

} // namespace

int32_t wpi_reply_invalid(wpi_con *con, const msgbuf *buf)
{
    lock(con);
    // A fail-over works on the ports without the mutex; one that ran since
    // this reply came (a new generation) left nothing of its connection.
    while (con->switching == 1) {
        unlock(con);
        os_event2_wait(&con->switch_event);
        lock(con);
    }
    const bool broken =
        con->msg_chk != 0 && con->connected != 0 && buf->generation == con->generation;
    if (broken)
        break_con(con);
    unlock(con);
    return broken ? 1 : 0;
}

void wpi_disconn_killed(wpi_con *con)
{
    lock(con);
    // A fail-over works on the ports without the mutex: they are released
    // once it has ended.
    while (con->switching == 1) {
        unlock(con);
        os_event2_wait(&con->switch_event);
        lock(con);
    }
    con->connected = 0;
    wpi_disconn_low(con, 1);
    unlock(con);
}

// ---- Entries -------------------------------------------------------------------------------

namespace
{

std::atomic<const wpi_stmt_side *> g_stmt_side{nullptr};

} // namespace

void wpi_set_stmt_side(const wpi_stmt_side *side)
{
    g_stmt_side.store(side, std::memory_order_release);
}

const wpi_stmt_side &wpi_stmt_side_of(void)
{
    return *g_stmt_side.load(std::memory_order_acquire);
}

int32_t wpi_msg(wpi_con *con, msgbuf *buf)
{
    if (wpi_deal_sync_tsks(con, wpi_stmt_side_of().replay) == 0)
        return WPI_ERR_RW_INCONSISTENT;
    lock(con);
    // A statement whose cursor the application named stays on the primary,
    // where that name is known for sure.
    if (buf->svr_sel == -1)
        buf->svr_sel = con->force_primary == 1 || (buf->stmt != nullptr && buf->stmt->cursor_named)
                           ? 0
                           : __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
    if (buf->generation == 0)
        buf->generation = con->generation;
    int32_t id = -1;
    if (buf->stmt != nullptr)
        id = buf->stmt->svr_stmt_id[buf->svr_sel == 1 ? 1 : 0];
    wv::store_le32(buf->send_inline + MSG_HDR_STMT_ID, static_cast<uint32_t>(id));
    return wpi_msg_inner(con, buf, 1);
}

int32_t wpi_msg_without_rw_switch(wpi_con *con, msgbuf *buf)
{
    lock(con);
    return wpi_msg_inner(con, buf, 0);
}

int32_t wpi_msg_inner(wpi_con *con, msgbuf *buf, int32_t rw_allowed)
{
    if (buf->written > MSGBUF_MAX_WRITTEN || buf->fault == WPI_ERR_MSG_TOO_LONG) {
        unlock(con);
        return WPI_ERR_MSG_TOO_LONG;
    }
    bool resent = false;
    for (;;) {
        while (con->switching == 1) {
            unlock(con);
            os_event2_wait(&con->switch_event);
            lock(con);
        }
        if (con->connected == 0) {
            unlock(con);
            return WPI_ERR_NOT_OPENED;
        }
        if (buf->generation != con->generation) {
            unlock(con);
            return WPI_ERR_SWITCHED;
        }
        if (con->redirect_due == 1 && con->redirect_busy == 0) {
            int32_t rd = wpi_redirect_con_if_necessary(con);
            if (rd < 0) {
                unlock(con);
                return rd;
            }
            // The request goes to the new server under its statement's new id.
            buf->generation = con->generation;
            if (buf->stmt != nullptr)
                wv::store_le32(
                    buf->send_inline + MSG_HDR_STMT_ID,
                    static_cast<uint32_t>(buf->stmt->svr_stmt_id[buf->svr_sel == 1 ? 1 : 0]));
        }
        int16_t cmd = request_cmd(buf);
        if (buf->stmt != nullptr && cmd != CMD_STMT_ALLOCATE &&
            (buf->stmt->usable == 0 || buf->stmt->svr_stmt_id[buf->svr_sel == 1 ? 1 : 0] < 0)) {
            unlock(con);
            return WPI_ERR_STMT_INVALID;
        }
        comm_port *port = port_of(con, buf->svr_sel);
        int32_t rc = exchange_once(buf, port);
        bool lost = rc == WPI_ERR_NET;
        if (lost) {
            con->trx_clean = 1;
            con->connected = 0;
            // A kill cut the transport, or the login this exchange serves
            // is over: the connection ends, it does not move.
            if (con->auto_reconnect == 1 && !cut_short(con)) {
                os_event2_reset(&con->switch_event);
                con->switching = 1;
            }
        } else if (rc >= 0) {
            if (con->autocommit == 0 && opens_trx(cmd))
                con->trx_clean = 0;
            int32_t v = wpi_msg_validate(cmd, buf, con);
            if (v != WPI_CODE_OK) {
                break_con(con);
                unlock(con);
                return v;
            }
            int16_t code = reply_cmd(buf->reply, buf->reply_len);
            if (code != MSG_REPLY_LOGIN_OK && code != MSG_REPLY_STARTUP_OK &&
                wpi_stat_need_swich(con, buf->svr_sel, buf) == 1) {
                os_event2_reset(&con->switch_event);
                con->switching = 1;
                con->connected = 0;
            }
        }
        // Read under the mutex: whether this round trip started a fail-over,
        // and the state the reply is judged by below (a kill of another
        // thread may clear it as soon as the mutex is free).
        bool run_switch = con->switching == 1;
        const bool rw_active = con->rw_active == 1;
        const bool redirect_by_addr = con->redirect_by_addr == 1;
        unlock(con);
        if (run_switch) {
            int32_t r = wpi_comm_switch(con);
            lock(con);
            con->switching = 0;
            os_event2_set(&con->switch_event);
            con->redirect_by_addr = 0;
            unlock(con);
            return r;
        }
        if (rc >= 0) {
            int32_t ret = ret_code(buf);
            if (buf->svr_sel == 0 && ret == kRetResend && !resent &&
                (cmd == CMD_PREPARE_EXEC || cmd == CMD_EXECUTE2) && buf->reply_len >= MSG_HDR_LEN &&
                static_cast<int16_t>(wv::load_le16(buf->reply + MSG_HDR_CMD_FIELDS)) ==
                    kResendMark) {
                // Once per request: a server answering so forever would
                // loop the client.
                resent = true;
                // Bit 7 marks the resend; the low bits keep the statement's
                // own choice on the batch's parameter errors, which the
                // first request carried.
                const uint8_t own = buf->stmt != nullptr ? buf->stmt->batch.ignore_errs : 0;
                buf->send_inline[EXEC_REQ_IGNORE_ERRS] = static_cast<uint8_t>(own | 0x80);
                lock(con);
                continue;
            }
            if (rw_active && rw_allowed == 1 && buf->svr_sel == 1) {
                if (wpi_rw_sqlcode_need_switch(ret) == 1) {
                    int32_t c = wpi_stmt_side_of().commit(con, CMD_COMMIT);
                    if (c == 0 || c == 1) {
                        if (con->primary_share != 0)
                            __atomic_add_fetch(&con->standby_trx, 1, __ATOMIC_ACQ_REL);
                        msgbuf_switch_comm_svr(buf);
                        __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
                        // The statement was prepared on the standby only.
                        if (buf->stmt != nullptr && wpi_stmt_side_of().reprepare(buf) < 0)
                            return rc;
                        return wpi_msg_without_rw_switch(con, buf);
                    }
                }
                return rc;
            }
            if (ret == kRetRedirect && redirect_by_addr) {
                wpi_disconn(con);
                return WPI_ERR_NET;
            }
            return rc;
        }
        if (lost) {
            wpi_disconn_low(con, 0);
            return WPI_ERR_NET;
        }
        return rc;
    }
}

int32_t wpi_msg_without_switch(wpi_con *con, msgbuf *buf, int32_t standby)
{
    bool take = con->redirect_busy != 1;
    if (take)
        lock(con);
    buf->svr_sel = standby == 1 ? 1 : 0;
    buf->generation = con->generation;
    if (buf->stmt != nullptr)
        wv::store_le32(buf->send_inline + MSG_HDR_STMT_ID,
                       static_cast<uint32_t>(buf->stmt->svr_stmt_id[buf->svr_sel]));
    comm_port *port = port_of(con, buf->svr_sel);
    int32_t rc;
    if (port == nullptr) {
        rc = WPI_ERR_NOT_OPENED; // disconnected meanwhile: nothing to send on
    } else {
        rc = exchange_once(buf, port);
        if (rc >= 0) {
            int32_t v = wpi_msg_validate(request_cmd(buf), buf, con);
            if (v != WPI_CODE_OK) {
                con->trx_clean = 1;
                con->connected = 0;
                rc = v;
            }
        } else if (rc == WPI_ERR_NET && standby != 1) {
            con->connected = 0;
        }
    }
    if (take)
        unlock(con);
    return rc;
}

int32_t wpi_msg_direct(wpi_con *con, uint8_t *data, uint32_t len, uint8_t *recv_area,
                       uint32_t recv_cap, uint8_t **reply, uint32_t *reply_len, uint8_t **heap)
{
    *heap = nullptr;
    *reply = nullptr;
    *reply_len = 0;
    lock(con);
    if (con->connected == 0) {
        unlock(con);
        return WPI_ERR_NOT_OPENED;
    }
    comm_port *port = port_of(con, 0);
    int32_t rc = port == nullptr ? WPI_ERR_NET : map_send(send_repeating(port, data, len));
    if (rc >= 0) {
        uint8_t *p = nullptr;
        uint32_t n = 0;
        // The notice flag is not consulted here.
        int32_t t = recv_repeating(port, recv_area, recv_cap, &p, &n, false);
        if (t == 0) {
            if (p != recv_area) {
                auto *h = static_cast<uint8_t *>(heap_alloc(n));
                if (h == nullptr) {
                    rc = WPI_ERR_OUT_OF_MEMORY;
                } else {
                    memcpy(h, p, n);
                    *heap = h;
                    *reply = h;
                    *reply_len = n;
                }
                mem_free(nullptr, p);
            } else {
                *reply = p;
                *reply_len = n;
            }
            if (rc >= 0 && con->autocommit == 0)
                con->trx_clean = 0;
        } else {
            if (p != nullptr && p != recv_area)
                mem_free(nullptr, p);
            rc = map_recv(t);
        }
    }
    const bool killed = cut_short(con);
    if (rc == WPI_ERR_NET) {
        con->trx_clean = 1;
        con->connected = 0;
    }
    unlock(con);
    if (rc == WPI_ERR_NET) {
        if (con->auto_reconnect == 1 && !killed)
            return wpi_comm_switch(con);
        wpi_disconn_low(con, 0);
        return WPI_ERR_NET;
    }
    if (rc < 0)
        return rc;
    int16_t code = reply_cmd(*reply, *reply_len);
    if (code != MSG_REPLY_LOGIN_OK && code != MSG_REPLY_STARTUP_OK &&
        need_switch(con, 0, *reply, *reply_len) == 1) {
        wpi_set_port_alive_false(con);
        int32_t r = wpi_comm_switch(con);
        con->redirect_by_addr = 0;
        return r;
    }
    if (ret_code(*reply, *reply_len) == kRetRedirect) {
        wpi_disconn(con);
        return WPI_ERR_NET;
    }
    return rc;
}
