// Commit, rollback, kill, liveness and logout (see con_ops.h).
#include "wpi/con_ops.h"

#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/login.h"
#include "wpi/stmt/put_data.h"
#include "wpi/handles.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/wire/svr_choice.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/comm_ipc.h"
#include "wv/os_mutex.h"

namespace
{

// The IPC transport sends the header alone, body length -1, for a request
// whose first segment claims one byte more than its 2 MB window.
constexpr uint32_t kIpcHeaderOnly = 2097153;

int32_t resp_trx_end(wpi_con *con, const msgbuf *buf)
{
    int32_t r = wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
    wpi_resp_switch_con_svr(con, buf->svr_sel, 0);
    return r;
}

} // namespace

int32_t wpi_resp_commit(wpi_con *con, const msgbuf *buf)
{
    return resp_trx_end(con, buf);
}

int32_t wpi_resp_rollback(wpi_con *con, const msgbuf *buf)
{
    return resp_trx_end(con, buf);
}

int32_t wpi_commit_inner(wpi_con *con, int16_t command)
{
    if (con->logged_in == 0 || con->connected == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return -1;
    }
    if (con->trx_pending == 0 && con->trx_pending2 == 0 &&
        (con->autocommit == 1 || con->trx_clean == 1)) {
        // Nothing can be open on the server; the cursors end all the same.
        wpi_set_after_commit_rollback(con, command == CMD_ROLLBACK ? 1 : 0);
        return 0;
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    wpi_req_nsimple(buf, command, nullptr);
    buf->svr_sel = 0;
    int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        wpi_con_add_err(con, rc);
        wpi_release_con_msgbuf(con, buf);
        return -1;
    }
    int32_t r = command == CMD_COMMIT ? wpi_resp_commit(con, buf) : wpi_resp_rollback(con, buf);
    if ((r == 0 || r == 1) && con->rw_active == 1 && con->standby_svr != nullptr) {
        // The other server of the pair ends its transaction too. When it
        // refuses, its state is not known: reads go to the primary until
        // the next change of the pair's state.
        wpi_req_nsimple(buf, command, nullptr);
        buf->svr_sel = 0;
        wpi_diag other;
        wpi_init_diag(&other, WSQL_HANDLE_DBC, con);
        int32_t taken = 0;
        if (wpi_rw_syn_simple_op(con, &other, buf, &taken) < 0) {
            wpi_copy_diag_info(&other, &con->diag);
            r = -1;
        } else if (taken == 0) {
            con->force_primary = 1;
        }
        wpi_deinit_diag(&other);
    }
    wpi_release_con_msgbuf(con, buf);
    if (r == 0 || r == 1) {
        con->trx_clean = 1;
        con->trx_pending = 0;
        wpi_set_after_commit_rollback(con, command == CMD_ROLLBACK ? 1 : 0);
    }
    return r;
}

int32_t wpi_con_is_active_inner(wpi_con *con)
{
    if (con->logged_in == 0 || con->connected == 0)
        return 0;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return 0;
    wpi_req_nsimple(buf, CMD_IS_ALIVE, nullptr);
    int32_t rc = wpi_msg_without_switch(con, buf, 0);
    int32_t alive = rc >= 0 && wpi_validate_nsimple(buf->reply, buf->reply_len) == WPI_CODE_OK &&
                            static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE)) >= 0
                        ? 1
                        : 0;
    wpi_release_con_msgbuf(con, buf);
    return alive;
}

int32_t wpi_kill_con_inner(wpi_con *con)
{
    // A login in progress is cut as well: it stops at once and fails with
    // a record of its own. Its ports are the login's to release.
    const bool login = wpi_login_cut(con);
    if (con->logged_in == 0 && login) {
        wpi_ports_lock(con);
        for (con_svr_info *b : {con->svr, con->standby_svr})
            if (b != nullptr && b->port != nullptr)
                comm_port_cut(b->port);
        wpi_ports_unlock(con);
        return 0;
    }
    if (con->logged_in == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return -1;
    }
    // A round trip of another thread may be waiting on the server with the
    // exchange mutex held: the transport is cut first, without that mutex,
    // so that the wait ends at once, and the round trip that sees its
    // connection lost starts no fail-over for it.
    __atomic_store_n(&con->kill_due, 1, __ATOMIC_RELEASE);
    wpi_ports_lock(con);
    for (con_svr_info *b : {con->svr, con->standby_svr})
        if (b != nullptr && b->port != nullptr)
            comm_port_cut(b->port);
    wpi_ports_unlock(con);
    wpi_disconn_killed(con);
    __atomic_store_n(&con->kill_due, 0, __ATOMIC_RELEASE);
    return 0;
}

int32_t wpi_logout_inner(wpi_con *con)
{
    if (con->logged_in == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return -1;
    }
    if (con->inet_type == 2 && con->connected == 1 && con->svr != nullptr &&
        con->svr->port != nullptr) {
        msgbuf *buf = wpi_alloc_con_msgbuf(con);
        if (buf != nullptr) {
            wpi_req_nsimple(buf, CMD_LOGOUT, nullptr);
            // One byte more than the segment holds: the transport puts down
            // the header alone with a body length of -1, which its server
            // takes as the end of the session; no reply comes. Only the
            // header is read from the buffer.
            os_shared_mutex_enter(&con->exchange_mutex);
            (void)comm_ipc_msg_send(con->svr->port, buf->first_seg.data, kIpcHeaderOnly);
            os_shared_mutex_exit(&con->exchange_mutex);
            wpi_release_con_msgbuf(con, buf);
        }
    }
    // Statements stay as unusable handles until the application frees them;
    // the pool, descriptors, LOB locators and BFILEs go now.
    wpi_con_free_children(con, 0);
    wpi_destroy_all_sync_tsk(con);
    wpi_set_port_alive_false(con);
    wpi_disconn_low(con, 0);
    wpi_set_con_logout(con);
    // The own service-name directory names the service of this session
    // only; a failed login keeps it for the next attempt.
    con->own_svc_dir[0] = '\0';
    return 0;
}

// ---- Exported calls --------------------------------------------------------------------

namespace
{

int16_t as_result(int32_t r)
{
    if (r < 0)
        return WSQL_ERROR;
    return r == 1 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
}

} // namespace

WV_EXPORT int16_t wpi_commit(dhcon con)
{
    return wpi_entry<wpi_con, WPI_CALL>("wpi_commit", con, wpi_no_args, [](wpi_con *c) {
        return as_result(wpi_commit_inner(c, CMD_COMMIT));
    });
}

WV_EXPORT int16_t wpi_rollback(dhcon con)
{
    return wpi_entry<wpi_con, WPI_CALL>("wpi_rollback", con, wpi_no_args, [](wpi_con *c) {
        return as_result(wpi_commit_inner(c, CMD_ROLLBACK));
    });
}

WV_EXPORT int16_t wpi_kill_con(dhcon con)
{
    return wpi_entry<wpi_con, WPI_CALL>("wpi_kill_con", con, wpi_no_args, [](wpi_con *c) {
        return as_result(wpi_kill_con_inner(c));
    });
}

WV_EXPORT int16_t wpi_logout(dhcon con)
{
    return wpi_entry<wpi_con, WPI_CALL>("wpi_logout", con, wpi_no_args,
                                        [](wpi_con *c) { return as_result(wpi_logout_inner(c)); });
}

WV_EXPORT int32_t wpi_con_is_active(dhcon con)
{
    // The records stay: a liveness probe is no call to report on. The tag
    // is checked all the same, so that a stale or foreign handle answers 0
    // instead of being read as a connection.
    return wpi_entry<wpi_con, WPI_ZERO_ON_FAIL, int32_t>(
        "wpi_con_is_active", con, wpi_no_args,
        [](wpi_con *c) { return wpi_con_is_active_inner(c); });
}

// ---- Server liveness ---------------------------------------------------------------------

namespace
{

constexpr uint32_t kAliveConnectMs = 2000;

int32_t server_is_alive_inner(const char *server, uint16_t port)
{
    if (server == nullptr || strnlen(server, WPI_CON_SVC_NAME_SIZE) >= WPI_CON_SVC_NAME_SIZE)
        return 0;
    wpi_con_svc list;
    wpi_init_con_svc(&list);
    os_rwlock *lock = nullptr;
    const conf_svc_node *node = nullptr;
    int32_t alive = 0;
    if (wpi_resolve_svc_name(&list, server, port, &lock, &node) == WPI_CODE_OK) {
        wpi_rw_unlock_r(lock);
        for (uint32_t i = 0; i < list.count && alive == 0; ++i) {
            comm_port p;
            memset(&p, 0, sizeof p);
            comm_port_init(&p);
            p.connect_timeout_ms = kAliveConnectMs;
            if (comm_server_connect_port(wpi_mdl_get_env(), &p, list.addrs[i].host,
                                         list.addrs[i].port) == 1) {
                alive = 1;
                comm_server_disconnect_port(&p);
            }
            comm_port_deinit(nullptr, &p);
        }
    }
    wpi_reset_con_svc(&list);
    return alive;
}

} // namespace

WV_EXPORT int32_t wpi_server_is_alive(const char *server, uint16_t port)
{
    // Not a handle call: the result is an int, traced as the others'.
    return wpi_entry<void, WPI_TRACED | WPI_ZERO_ON_FAIL, int32_t>(
        "wpi_server_is_alive", nullptr, wpi_args(server, port),
        [&] { return server_is_alive_inner(server, port); });
}
