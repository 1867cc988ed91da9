// Login (see login_call.h): credentials, resolution and server choice, the
// steps after a successful choice; the sessions themselves are session.cpp's.
#include "wpi/login_call.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/core/mkstore.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/wire/svr_choice.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_msg.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/comm_auth.h"
#include "wv/comm_udp.h"
#include "wv/cyt.h"
#include "wv/utl_check.h"
#include "wv/utl_misc.h"
#include "wv/vio_tls.h"

#include "wpi/wire/login.h"
#include "wpi/wire/login_shared.h"

using namespace login_shared;

namespace
{

// Longest server, user or password text accepted; each buffer sized kTextMax + 1 holds such a text
// with its NUL.
constexpr size_t kTextMax = 128;
// After a choice that found no server, the login waits this long before it records the error and
// returns.
constexpr uint32_t kFailedChoicePauseMs = 1000;

} // namespace

namespace
{

// The server parameters the connection's ROWID layout and compatible mode
// come from, read with a query of its own; values not fetched keep theirs.
void read_ini_params(wpi_stmt *stmt, int32_t *mpp, int32_t *max_ep, int32_t *wpc, int32_t *compat)
{
    // One row per parameter name the server knows, so at most four rows come back, and each fits
    // one slot of the four-element arrays below.
    static const char kSql[] = "SELECT PARA_NAME, PARA_VALUE FROM V$WV_INI WHERE PARA_NAME IN "
                               "('MPP_INI', 'MAX_EP_SITES', 'WPC_MODE', 'COMPATIBLE_MODE')";
    // A failed execution, or one that opened no cursor, leaves all four outputs as the caller set
    // them.
    int32_t rc = wpi_exec_direct_inner(stmt, kSql, 0, -1);
    if ((rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO) || stmt->cursor_open != 1)
        return;
    // sizeof names[0] is passed as the buffer length, so each name is cut to 129 bytes with its
    // NUL; the names compared below are much shorter.
    char names[4][129];
    int32_t values[4];
    int64_t name_len[4], value_len[4];
    uint16_t status[4];
    uint64_t rows = 0;
    if (wpi_bind_col_inner(stmt, 1, WSQL_C_NCHAR, names, sizeof names[0], name_len, nullptr) ==
            WSQL_SUCCESS &&
        wpi_bind_col_inner(stmt, 2, WSQL_C_SLONG, values, sizeof values[0], value_len, nullptr) ==
            WSQL_SUCCESS) {
        // An array size of 4 with a status array brings all rows in one fetch, one per slot.
        stmt->cur_ard->array_size = 4;
        stmt->ird.array_status = status;
        rc = wpi_fetch_cursor(stmt, WPI_FETCH_NEXT, 0, &rows);
        // Detached at once: the status array is a local of this call and the statement outlives
        // it.
        stmt->ird.array_status = nullptr;
        // A failed fetch counts as no rows, so the loop never reads slots the fetch did not fill.
        if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
            rows = 0;
    }
    // The i < 4 bound keeps the index inside the arrays whatever count the fetch reports.
    for (uint64_t i = 0; i < rows && i < 4; i++) {
        // A row that failed, or a NULL on either side, tells nothing.
        if (status[i] == 5 || name_len[i] < 0 || value_len[i] < 0)
            continue;
        const char *n = names[i];
        // Names match ignoring case; a row with any other name is skipped.
        if (strcasecmp(n, "MPP_INI") == 0)
            *mpp = values[i];
        else if (strcasecmp(n, "MAX_EP_SITES") == 0)
            *max_ep = values[i];
        else if (strcasecmp(n, "WPC_MODE") == 0)
            *wpc = values[i];
        else if (strcasecmp(n, "COMPATIBLE_MODE") == 0)
            *compat = values[i];
    }
    // The cursor is closed here; the caller frees the statement afterwards.
    wpi_close_cursor_inner(stmt);
}

} // namespace

// Runs only up to message version 15; above that it returns 0 and leaves the layout fields
// unchanged. It returns -1 when the connection was lost or the login is over, else 0.
int32_t wpi_get_ini_info(wpi_con *con)
{
    if (con->msg_version > 15)
        return 0;
    // Defaults used when the server refuses the query or leaves a parameter out.
    int32_t mpp = 0, wpc = 0, compat = 0, max_ep = 1024;
    // The statement calls clear the connection's records: the warnings of
    // the login stay.
    wpi_diag saved;
    // A copy of the login's records, put back at the end so the query's own records do not replace
    // them.
    wpi_init_diag(&saved, WSQL_HANDLE_DBC, con);
    wpi_copy_diag_info(&con->diag, &saved);
    // Autocommit is on for the query and restored to its earlier value afterwards.
    const uint8_t autocommit = con->autocommit;
    con->autocommit = 1;
    // The query is part of the login: its waits end by the login's end.
    // The port is looked at under the ports' lock: a kill may release it.
    auto on_port = [con](void (*f)(wpi_con *, comm_port *)) {
        // The check for a null server and the call both run under the ports' lock, so the port
        // cannot be released between them.
        wpi_ports_lock(con);
        if (con->svr != nullptr)
            f(con, con->svr->port);
        wpi_ports_unlock(con);
    };
    // Bound before the query and unbound after it: this pair must bracket the statement's whole
    // life.
    on_port(wpi_login_bound_port);
    dhstmt h = nullptr;
    if (wpi_alloc_stmt_inner(con, &h) == WSQL_SUCCESS) {
        auto *stmt = static_cast<wpi_stmt *>(h);
        read_ini_params(stmt, &mpp, &max_ep, &wpc, &compat);
        wpi_free_stmt_inner(stmt, 0);
    }
    on_port(wpi_login_unbound_port);
    con->autocommit = autocommit;
    // Clear, then copy back: the connection ends with exactly the records it had before the query.
    wpi_diag_clear(&con->diag);
    wpi_copy_diag_info(&saved, &con->diag);
    wpi_deinit_diag(&saved);
    // A server that refuses the query leaves the defaults; a connection
    // lost on the way is no login.
    if (con->connected == 0 || wpi_login_over(con))
        return -1;
    // For example, a server answer of 0 or -3 for MAX_EP_SITES is replaced with 1024 before any
    // bits are computed.
    if (max_ep <= 0)
        max_ep = 1024; // a layout over no site cannot be computed
    // Only up to message version 8 is the ROWID layout computed here; the bit count for the EP
    // number feeds the maximum EP number.
    if (con->msg_version <= 8) {
        const auto ep = static_cast<uint32_t>(max_ep);
        con->max_hpno =
            static_cast<int32_t>(utl_rowid_get_max_hpno_org(static_cast<int32_t>(ep), mpp, wpc));
        uint32_t ep_bits = utl_rowid_get_n_bits_for_epno_org(ep, mpp, wpc);
        con->epno_bits = static_cast<int16_t>(ep_bits);
        con->real_bits = static_cast<int16_t>(utl_rowid_get_n_bits_for_real_org(ep, mpp, wpc));
        con->max_epno = static_cast<int16_t>(utl_rowid_get_max_epno_org(ep_bits, mpp, wpc));
    }
    // Set for every version up to 15; it stays 0 when the server did not send COMPATIBLE_MODE.
    con->svr_compat_mode = compat;
    return 0;
}

// Reply layout: the length field is skipped, then come a little-endian u32 body length and a
// little-endian i32 code. The body must fit in the reply after the header.
int32_t wpi_resp_nsimple_for_qx(wpi_con *con, const msgbuf *buf)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN_FIELD);
    uint32_t body = r.u32le();
    int32_t rc = r.i32le();
    if (!r.ok() || body > buf->reply_len - MSG_HDR_LEN)
        return fail(con, WPI_ERR_INVALID_MSG);
    // A negative code carries the server's message text, which becomes the record; the return is
    // then -1.
    if (rc < 0) {
        char text[WPI_ERRMSG_TEXT_MAX + 1];
        if (wpi_resp_get_err_msg(buf, &con->cnvt_info, text) < 0)
            return fail(con, WPI_ERR_INVALID_MSG);
        wpi_xchg_rec(con, rc, text);
        return -1;
    }
    // A device is looked up only when a device name is set; without one, or without a digest
    // check, the reply fails as a password-change warning.
    external_crypto *c = con->svr->key.ukey_name[0] != '\0'
                             ? cyt_find_crypto(con->svr->key.ukey_name, CYT_CRYPTO_TYPE_DEVICE)
                             : nullptr;
    auto check =
        c != nullptr && c->cipher_user_auth_check_digest != nullptr
            ? reinterpret_cast<xchg_user_auth_check_digest_fn>(c->cipher_user_auth_check_digest)
            : nullptr;
    // out_len goes in as the buffer's capacity; the check may lower it.
    uint8_t out[XCHG_DEVICE_OUT_MAX];
    uint32_t out_len = sizeof out;
    if (check == nullptr ||
        check(con->ukey_hdl[1], buf->reply + MSG_HDR_LEN, body, out, &out_len) != 0)
        return fail(con, WPI_WARN_PWD_CHANGE);
    return 0;
}

// Returns 0 at once when no new password is set. Otherwise the password must be sealed by the
// device (kind 2 only), sent, and the reply checked; a failure disconnects.
int32_t wpi_chg_user_pwd(wpi_con *con)
{
    if (con->new_password[0] == '\0')
        return 0;
    // The device's sessions and the new password serve this change only.
    struct Done {
        wpi_con *con;
        ~Done()
        {
            wpi_logout_ukey(con, 0);
            wpi_wipe(con->new_password, sizeof con->new_password);
        }
    } done{con};
    external_crypto *c = con->ukey_kind == 2 && con->svr->key.ukey_name[0] != '\0'
                             ? cyt_find_crypto(con->svr->key.ukey_name, CYT_CRYPTO_TYPE_DEVICE)
                             : nullptr;
    auto update = c != nullptr && c->cipher_user_auth_update != nullptr
                      ? reinterpret_cast<xchg_user_auth_update_fn>(c->cipher_user_auth_update)
                      : nullptr;
    uint8_t sealed[XCHG_DEVICE_OUT_MAX];
    uint32_t sealed_len = sizeof sealed;
    // A sealed length above the buffer size is refused as well, so only a sealed value that fits
    // in the buffer is sent.
    if (update == nullptr ||
        update(con->ukey_hdl[1], con->new_password,
               static_cast<uint32_t>(strnlen(con->new_password, sizeof con->new_password)), sealed,
               &sealed_len) != 0 ||
        sealed_len > sizeof sealed) {
        wpi_con_add_err(con, WPI_WARN_PWD_CHANGE);
        wpi_disconn(con);
        return -1;
    }
    int32_t r = session_exchange(
        con, 0,
        [&](msgbuf *b) {
            wpi_req_passwd_chg(b, sealed, sealed_len);
            return 0;
        },
        [&](msgbuf *b) { return wpi_resp_nsimple_for_qx(con, b); });
    // The sealed password is wiped whatever the exchange returned.
    wpi_wipe(sealed, sizeof sealed);
    // Only 0 and 1 keep the connection; any other result disconnects.
    if (r != 0 && r != 1)
        wpi_disconn(con);
    return r;
}

namespace
{

// The end of the choice and the success steps.
int32_t finish_login(wpi_con *con, wpi_choice &ch)
{
    bool challenge = false;
    // No server was chosen. With at most one address and a negative code, the choice's own error
    // is reported; otherwise a generic network error is reported.
    if (ch.best == -1) {
        wpi_disconn_low(con, 0);
        if (wpi_login_over(con)) {
            wpi_login_stopped(con);
            wpi_set_con_logout(con);
            return -1;
        }
        wpi_login_pause(con, kFailedChoicePauseMs);
        if (con->svc.count <= 1 && ch.rc < 0) {
            add_text_rec(con, ch.rc, ch.text[0] != '\0' ? ch.text : nullptr);
        } else {
            char text[256];
            wpi_error_msg_build(con, "没有匹配的服务器可以登录", "沒有匹配的服務器可以登錄",
                                "No matching server to login", text, sizeof text);
            add_text_rec(con, WPI_ERR_NET, text);
        }
        wpi_set_con_logout(con);
        return -1;
    }
    // What the login does from here stops when it is over.
    auto stop = [con] {
        wpi_disconn(con);
        wpi_login_stopped(con);
        wpi_set_con_logout(con);
        return -1;
    };
    // best == cur: the connection already sits on the chosen server, and only its code says
    // whether a challenge is due. Otherwise the login switches to the best address.
    if (ch.best == ch.cur) {
        challenge = ch.best_rc == WPI_WARN_CHALLENGE;
    } else if (wpi_login_over(con)) {
        return stop();
    } else {
        int32_t r = wpi_switch_server(con, ch.text, sizeof ch.text, static_cast<uint32_t>(ch.best));
        if (r == WPI_WARN_CHALLENGE) {
            challenge = true;
        } else if (r != WPI_CODE_OK) {
            // A network or socket-creation failure sets that address's status to 1 in the
            // service's records.
            if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE)
                wpi_mdl_svc_set_stat(con->svc.name, ch.best, &con->svc.addrs[ch.best], 1);
            add_text_rec(con, r, ch.text[0] != '\0' ? ch.text : nullptr);
            // The port is released in the same order as before a fresh login: wait until
            // unregistered, disconnect, deinitialise.
            if (con->svr->port != nullptr) {
                wpi_port_wait_unregistered(con->svr->port);
                comm_server_disconnect_port(con->svr->port);
                wpi_deinit_comm_port(con, con->svr);
            }
            wpi_set_con_logout(con);
            return -1;
        }
    }
    // The password change runs only once the server is settled; a failure leaves the connection
    // logged out.
    if (wpi_chg_user_pwd(con) == -1) {
        wpi_set_con_logout(con);
        return -1;
    }
    // The challenge index is kept with the due flag, so the next login call resumes at
    // finish_login with the answer. For example, best 2 gives challenge_idx 2, and the next call
    // sets best = 2 and cur = -1, which forces the switch branch.
    if (challenge) {
        if (rw_ipc_only(con))
            return fail(con, WPI_ERR_RW_IPC);
        add_text_rec(con, WPI_WARN_CHALLENGE, ch.text);
        con->challenge_due = 1;
        con->challenge_idx = ch.best;
        return WPI_LOGIN_CHALLENGE;
    }
    wpi_add_warn_if_necessary(con);
    if (con->rw_active == 1)
        wpi_login_standby(con);
    if (wpi_login_over(con))
        return stop();
    // The connection is marked logged in before the parameter query; a failure there marks it
    // logged out again.
    wpi_set_con_login(con);
    if (wpi_get_ini_info(con) != 0) {
        // The records of a kill or of the login's end, else those of the
        // lost connection.
        if (wpi_login_over(con))
            return stop();
        wpi_disconn(con);
        wpi_con_add_err(con, WPI_ERR_NET);
        wpi_set_con_logout(con);
        return -1;
    }
    return 0;
}

// Reads at most 129 bytes, so an unterminated input stays bounded. A 128-character text passes and
// a 129-character text is refused.
bool too_long(const char *s)
{
    return strnlen(s, kTextMax + 1) > kTextMax;
}

} // namespace

namespace
{

int32_t login_inner(wpi_con *con, const char *server, const char *user, const char *password);

} // namespace

// A connection already logged in skips the begin/end pair, so its running login's time and kill
// state are untouched; login_inner then refuses it as in use.
int32_t wpi_login_inner(wpi_con *con, const char *server, const char *user, const char *password)
{
    // LOGIN_TIMEOUT bounds the call as a whole, and a kill from another
    // thread cuts it, from here to its return.
    if (con->logged_in == 1)
        return login_inner(con, server, user, password);
    wpi_login_begin(con);
    int32_t r = login_inner(con, server, user, password);
    wpi_login_end(con);
    return r;
}

namespace
{

int32_t login_inner(wpi_con *con, const char *server, const char *user, const char *password)
{
    // A state of -115 is reported as a crypto load error, and any other negative state as a
    // version error.
    int32_t state = cyt_get_state();
    if (state < 0)
        return fail(con, state == -115 ? WPI_ERR_CRYPTO_LOAD : WPI_ERR_CRYPTO_VERSION);
    if (con->logged_in == 1)
        return fail(con, WPI_ERR_CONNECTION_IN_USE);
    if (con->svr == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    wpi_key_info &key = con->svr->key;
    // On the heap and freed by Free on every return.
    wpi_choice *ch =
        static_cast<wpi_choice *>(di_malloc(&wpi_mem_mgmt, sizeof(wpi_choice), __FILE__, __LINE__));
    if (ch == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    struct Free {
        wpi_choice *p;
        ~Free() { di_free(&wpi_mem_mgmt, p); }
    } free_ch{ch};

    // A due challenge resumes the earlier login: no resolution and no new port, only the answer
    // and a switch to the remembered address.
    if (con->challenge_due == 1) {
        if (rw_ipc_only(con))
            return fail(con, WPI_ERR_RW_IPC);
        // The field holds 130 bytes; a longer answer is refused before
        // anything is sent and the challenge stays due.
        if (password == nullptr || too_long(password))
            return fail(con, WPI_ERR_INVALID_PARAMETER);
        copy_text(key.answer, sizeof key.answer, password);
        ch->best = con->challenge_idx;
        ch->cur = -1;
        ch->rc = 0;
        ch->best_rc = 0;
        ch->text[0] = '\0';
        return finish_login(con, *ch);
    }
    // A fresh login clears any earlier answer, so a stale answer is never sent.
    key.answer[0] = '\0';
    char user_buf[kTextMax + 1] = "";
    // Credentials from the wallet; the password is wiped on every way out.
    char wallet_user[MKSTORE_NAME_MAX + 1] = "";
    char wallet_pwd[MKSTORE_NAME_MAX + 1] = "";
    struct Wipe {
        char *p;
        ~Wipe() { explicit_bzero(p, MKSTORE_NAME_MAX + 1); }
    } wipe_pwd{wallet_pwd};
    // Credentials come from the caller only without OS authentication. A remapped user name
    // replaces the given one, and an empty user with an empty password is looked up in the wallet
    // under the server name.
    if (con->osauth_type == 0) {
        if (user != nullptr) {
            const conf_remap_node *m = wpi_mdl_get_user_remap_node(user);
            if (m != nullptr)
                user = m->second;
        }
        if (user != nullptr && password != nullptr && user[0] == '\0' && password[0] == '\0') {
            char wallet[1024] = "";
            wpi_mdl_get_wallet_dir(wallet);
            if (wallet[0] != '\0') {
                // A wallet that has no entry for the server fails the call; without a wallet
                // directory the empty credentials go on and meet the checks below.
                if (mkstore_file_find_service(wpi_mdl_get_env(), con->local_code, wallet,
                                              server != nullptr ? server : "", wallet_user,
                                              wallet_pwd) != 1)
                    return fail(con, WPI_ERR_INVALID_PARAMETER);
                user = wallet_user;
                password = wallet_pwd;
            }
        }
    }
    // Every network type but 2 needs a server name; type 2 logs in to "localhost".
    if (con->inet_type != 2 && (server == nullptr || too_long(server)))
        return fail(con, WPI_ERR_INVALID_PARAMETER);
    if (con->osauth_type == 0 &&
        (user == nullptr || password == nullptr || too_long(user) || too_long(password)))
        return fail(con, WPI_ERR_INVALID_PARAMETER);
    if (con->osauth_type == 0) {
        const char *tls_pwd = nullptr;
        const char *tls_dir = nullptr;
        // A user's TLS directory and password from the configuration are used only when none was
        // set, for example by login2's options.
        if (key.ssl_path[0] == '\0' && wpi_mdl_get_ssl_user(user, &tls_pwd, &tls_dir) != 0) {
            copy_text(key.ssl_path, sizeof key.ssl_path, tls_dir != nullptr ? tls_dir : "");
            copy_text(key.ssl_pwd, sizeof key.ssl_pwd, tls_pwd != nullptr ? tls_pwd : "");
        }
    }
    char name[kTextMax + 1];
    if (con->inet_type == 2) {
        if (rw_ipc_only(con))
            return fail(con, WPI_ERR_RW_IPC);
        copy_text(name, sizeof name, "localhost");
    } else {
        copy_text(name, sizeof name, server);
    }
    // An address remap replaces the name before resolution.
    const conf_remap_node *am = wpi_mdl_get_address_remap_node(name);
    if (am != nullptr)
        copy_text(name, sizeof name, am->second);
    int32_t r = wpi_svc_resolve_for_login(con, name);
    if (r != WPI_CODE_OK)
        return fail(con, r);
    uint32_t start = wpi_svc_start_index(con);
    // OS authentication takes the user from the OS login name, with an empty password and answer.
    if (con->osauth_type != 0) {
        utl_get_os_login_name(user_buf);
        copy_text(key.user, sizeof key.user, user_buf);
        key.password[0] = '\0';
        key.answer[0] = '\0';
    } else {
        copy_text(key.user, sizeof key.user, user);
        copy_text(key.password, sizeof key.password, password);
    }
    // The port of an earlier attempt is released before a new one is set up.
    if (con->svr->port != nullptr) {
        wpi_port_wait_unregistered(con->svr->port);
        comm_server_disconnect_port(con->svr->port);
        wpi_deinit_comm_port(con, con->svr);
    }
    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    wpi_init_comm_port(con);
    if (con->svr->port == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    // The choice result goes to finish_login; a failure of the choice itself logs the connection
    // out.
    r = wpi_choose_server(con, start, ch);
    if (r != WPI_CODE_OK) {
        wpi_set_con_logout(con);
        return fail(con, r);
    }
    return finish_login(con, *ch);
}

} // namespace

// ---- Exported calls ---------------------------------------------------------------------

namespace
{

// Maps the inner codes to the call's result: a challenge passes through, and any negative code is
// an error.
int16_t login_result(int32_t r)
{
    if (r == WPI_LOGIN_CHALLENGE)
        return WPI_LOGIN_CHALLENGE;
    if (r < 0)
        return WSQL_ERROR;
    // Warnings recorded on the way stay on the connection; the result is
    // still plain success.
    return WSQL_SUCCESS;
}

} // namespace

WV_EXPORT int16_t wpi_login(dhcon con, const char *server, const char *user, const char *password)
{
    // The server name is shown; user name and password never are.
    return wpi_entry<wpi_con, WPI_CALL>(
        "wpi_login", con, wpi_args(server, wpi_arg::masked{user}, wpi_arg::masked{password}),
        [&](wpi_con *c) { return login_result(wpi_login_inner(c, server, user, password)); });
}

namespace
{

// An empty source leaves the destination unchanged; a longer text is cut to cap - 1 bytes. For
// example, cap 4 and "abcdef" give "abc". src_cap bounds the read of an unterminated option field.
void take_text(char *dst, size_t cap, const char *src, size_t src_cap)
{
    size_t n = strnlen(src, src_cap);
    if (n == 0)
        return;
    if (n >= cap)
        n = cap - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Options are applied to the connection before the login; null options mean a plain login. Values
// outside the listed ranges leave the current setting.
int32_t login2_inner(wpi_con *con, const char *server, const char *user, const char *password,
                     const wpi_login_opts *o)
{
    if (con->logged_in == 1)
        return fail(con, WPI_ERR_CONNECTION_IN_USE);
    if (o != nullptr) {
        if (con->svr == nullptr)
            return fail(con, WPI_ERR_OUT_OF_MEMORY);
        wpi_key_info &k = con->svr->key;
        // 0 and 0xFFFF both mean off.
        k.mpp_login = o->mpp != 0 && o->mpp != 0xFFFF ? 1 : 0;
        switch (o->protocol) {
        case 0:
        case 0xFFFF:
            con->inet_type = 0;
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            con->inet_type = o->protocol;
            break;
        default:
            break;
        }
        // 1 to 5 sets the kind, -1 resets it to 0, and any other value keeps the current one.
        if (o->osauth >= 1 && o->osauth <= 5)
            con->osauth_type = o->osauth;
        else if (o->osauth == -1)
            con->osauth_type = 0;
        take_text(k.ssl_path, sizeof k.ssl_path, o->cert_dir, sizeof o->cert_dir);
        take_text(k.ssl_pwd, sizeof k.ssl_pwd, o->cert_pwd, sizeof o->cert_pwd);
        take_text(k.ukey_name, sizeof k.ukey_name, o->device_name, sizeof o->device_name);
        take_text(k.ukey_pin, sizeof k.ukey_pin, o->device_pin, sizeof o->device_pin);
        take_text(con->shake_crypto, sizeof con->shake_crypto, o->shake_crypto,
                  sizeof o->shake_crypto);
        take_text(con->new_password, sizeof con->new_password, o->new_password,
                  sizeof o->new_password);
        con->fe_mode = o->fe != 0 ? 1 : 0;
        // The given length is clamped to the field's size, so the copy never reads past the
        // options.
        uint32_t n = o->svr_opts_len < sizeof o->svr_opts ? o->svr_opts_len : sizeof o->svr_opts;
        if (n == 0) {
            con->svr_opts_len = 0;
            con->svr_opts[0] = '\0';
        } else {
            // One byte more than the text, for the NUL written after it.
            if (wpi_extend_con_svr_opt(con, n + 1) != WPI_CODE_OK)
                return fail(con, WPI_ERR_OUT_OF_MEMORY);
            memcpy(con->svr_opts, o->svr_opts, n);
            con->svr_opts[n] = '\0';
            con->svr_opts_len = n;
        }
    }
    return wpi_login_inner(con, server, user, password);
}

} // namespace

WV_EXPORT int16_t wpi_login2(dhcon con, const char *server, const char *user, const char *password,
                             const wpi_login_opts *options)
{
    // The options hold secrets too: only their address is shown.
    return wpi_entry<wpi_con, WPI_CALL>(
        "wpi_login2", con,
        wpi_args(server, wpi_arg::masked{user}, wpi_arg::masked{password},
                 static_cast<const void *>(options)),
        [&](wpi_con *c) { return login_result(login2_inner(c, server, user, password, options)); });
}
