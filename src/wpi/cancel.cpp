// The cancel of a statement's running request: a second session on the same
// server asks it to end the first session's operation.
#include "wpi/con_ops.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/stmt/exec.h"
#include "wpi/login_call.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/wire/xchg.h"
#include "wv/wpi.h"

namespace
{

// Copies the records of one area into the statement's.
void take_records(wpi_stmt *stmt, wpi_diag *from)
{
    wpi_copy_diag_info(from, &stmt->diag);
}

} // namespace

// Cancels the running request of the statement's connection from a second
// session on the same server, which asks the server to end the operation
// of the first session.
int32_t wpi_cancel_svr_op(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    int32_t sel = __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
    con_svr_info *blk = wpi_xchg_block(con, sel);
    if (blk == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_NOT_OPENED);
        return WSQL_ERROR;
    }
    dhcon h = nullptr;
    int16_t r = wpi_alloc_con_inner(con->env, &h);
    if (r != WSQL_SUCCESS) {
        take_records(stmt, &con->env->diag);
        return r;
    }
    auto *other = static_cast<wpi_con *>(h);
    uint16_t port = blk->key.port;
    wpi_set_con_attr(h, WSQL_ATTR_LOGIN_PORT, reinterpret_cast<void *>(static_cast<intptr_t>(port)),
                     0);
    if (blk->key.ssl_path[0] != '\0') {
        wpi_set_con_attr(h, WSQL_ATTR_SSL_PATH, blk->key.ssl_path, WSQL_NTS);
        wpi_set_con_attr(h, WSQL_ATTR_SSL_PWD, blk->key.ssl_pwd, WSQL_NTS);
    }
    if (blk->key.ukey_name[0] != '\0') {
        wpi_set_con_attr(h, WSQL_ATTR_UKEY_NAME, blk->key.ukey_name, WSQL_NTS);
        wpi_set_con_attr(h, WSQL_ATTR_UKEY_PIN, blk->key.ukey_pin, WSQL_NTS);
    }
    char server[WPI_SERVER_NAME_SIZE + 2];
    if (strchr(blk->key.server, ':') != nullptr)
        snprintf(server, sizeof server, "[%s]", blk->key.server);
    else
        snprintf(server, sizeof server, "%s", blk->key.server);
    int32_t lr = wpi_login_inner(other, server, blk->key.user, blk->key.password);
    if (lr != WSQL_SUCCESS && lr != WSQL_SUCCESS_WITH_INFO) {
        take_records(stmt, &other->diag);
        wpi_free_con_inner(h);
        return WSQL_ERROR;
    }
    dhstmt hs = nullptr;
    int32_t result = wpi_alloc_stmt_inner(h, &hs);
    if (result != WSQL_SUCCESS) {
        take_records(stmt, &other->diag);
    } else {
        auto *inner = static_cast<wpi_stmt *>(hs);
        char text[64];
        snprintf(text, sizeof text, "SP_CANCEL_SESSION_OPERATION(%lld)",
                 static_cast<long long>(blk->key.session_id));
        result = wpi_exec_direct_inner(inner, text, 1, -1);
        if (result != WSQL_SUCCESS && result != WSQL_SUCCESS_WITH_INFO)
            take_records(stmt, &inner->diag);
        wpi_free_stmt_inner(inner, 0);
    }
    wpi_logout_inner(other);
    wpi_free_con_inner(h);
    return result;
}

int32_t wpi_cancel_inner(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    if (os_shared_mutex_try_enter(&con->exchange_mutex) == 1) {
        // Nothing of the connection runs: only the local cursor closes.
        os_shared_mutex_exit(&con->exchange_mutex);
        stmt_reset_for_close_cursor(stmt);
        return WSQL_SUCCESS;
    }
    return wpi_cancel_svr_op(stmt);
}

WV_EXPORT int16_t wpi_get_explain(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_get_explain", h, wpi_no_args, [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_get_explain_inner(stmt));
        });
}

WV_EXPORT int16_t wpi_cancel(dhstmt h)
{
    // The statement's records belong to the thread running it; the cancel
    // clears them as every call does.
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>("wpi_cancel", h, wpi_no_args, [&](wpi_stmt *stmt) {
        return static_cast<int16_t>(wpi_cancel_inner(stmt));
    });
}
