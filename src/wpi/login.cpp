// Login (see login.h). One attempt connects a port, exchanges startup and
// login without fail-over; the choice of the server is svr_choice.cpp's.
#include "wpi/login.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/codec.h"
#include "wpi/conn_int.h"
#include "wpi/exec.h"
#include "wpi/fetch.h"
#include "wpi/core/mkstore.h"
#include "wpi/response.h"
#include "wpi/round_trip.h"
#include "wpi/stmt_hndl.h"
#include "wpi/svr_choice.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_msg.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/xchg.h"
#include "wv/comm.h"
#include "wv/comm_auth.h"
#include "wv/comm_udp.h"
#include "wv/cyt.h"
#include "wv/utl_check.h"
#include "wv/utl_misc.h"
#include "wv/vio_tls.h"

namespace
{

constexpr size_t kTextMax = 128;
// "///" and the principal's user fit the user field's 128 characters.
constexpr uint32_t kKerberosUserMax = 125;
constexpr uint32_t kFailedChoicePauseUs = 1000 * 1000;

bool rw_ipc_only(const wpi_con *con)
{
    return con->rw_separate == 1 || con->rw_separate == 4;
}

void copy_text(char *dst, size_t cap, const char *src)
{
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int32_t fail(wpi_con *con, int32_t code)
{
    wpi_con_add_err(con, code);
    return -1;
}

con_svr_info *block_of(wpi_con *con, int32_t standby)
{
    return standby == 1 ? con->standby_svr : con->svr;
}

void disconnect_block(wpi_con *con, int32_t standby)
{
    con_svr_info *b = block_of(con, standby);
    if (b != nullptr && b->port != nullptr) {
        wpi_port_wait_unregistered(b->port); // the detect thread may hold it
        comm_server_disconnect_port(b->port);
    }
    wpi_logout_ukey(con, standby);
}

// One exchange of a request the builder made: 0 and the reader's result, or
// -1 with a record.
template <class Build, class Read>
int32_t session_exchange(wpi_con *con, int32_t standby, Build build, Read read)
{
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    int32_t r = build(buf);
    if (r == 0) {
        int32_t rc = wpi_msg_without_switch(con, buf, standby);
        if (rc < 0) {
            wpi_con_add_err(con, rc);
            r = -1;
        } else {
            r = read(buf);
        }
    }
    wpi_msgbuf_wipe(buf);
    wpi_release_con_msgbuf(con, buf);
    return r;
}

// TLS or TLCP on the connected port when the startup reply asked for it:
// 0, or the code of the record to add. A handshake that failed because the
// server's certificate was refused leaves the reason in why.
int32_t start_secure(wpi_con *con, con_svr_info *blk, char *why, size_t why_cap)
{
    const wpi_key_info &pk = con->svr->key;
    comm_port *port = blk->port;
    int32_t kind = blk->key.tls_kind;
    int32_t code = 0;
    if (kind == VIO_TLS_KIND_TLS || kind == VIO_TLS_KIND_HANDSHAKE_ONLY ||
        kind == VIO_TLS_KIND_ENCRYPT_ONLY) {
        void *ctx = kind == VIO_TLS_KIND_ENCRYPT_ONLY
                        ? vio_ssl_client_startup_only_encryption_ex(pk.user, pk.ssl_path, &code)
                        : vio_ssl_client_startup(pk.user, blk->key.case_sensitive, &code,
                                                 pk.ssl_path, pk.ssl_pwd, pk.tls_flag);
        if (ctx == nullptr)
            return WPI_ERR_SSL_CTX;
        // The server's certificate must name the host this port connected to.
        int32_t verify = 0;
        int32_t ok = vio_ssl_client_connect_why(ctx, &port->vio, port->connect_timeout_ms, kind,
                                                blk->key.server, &verify, why, why_cap);
        // The connection holds its own reference to the context.
        vio_ssl_client_close(ctx);
        if (ok != 1)
            return WPI_ERR_NET;
        if (kind != VIO_TLS_KIND_HANDSHAKE_ONLY)
            verify = vio_ssl_client_login_verify(&port->vio, kind);
        if (verify == VIO_SSL_CERT_EXPIRED)
            return WPI_ERR_SSL_EXPIRED;
        if (verify == VIO_SSL_CERT_NOT_YET_VALID)
            return WPI_ERR_SSL_NOT_YET_VALID;
        return 0;
    }
    if (kind == VIO_TLS_KIND_TLCP) {
        void *ctx = vio_gmssl_client_startup(pk.user, blk->key.case_sensitive, &code, pk.ssl_path,
                                             pk.ssl_pwd);
        if (ctx == nullptr)
            return WPI_ERR_SSL_CTX;
        // The connection uses the context to its end: the port keeps it and
        // frees it when it is de-initialised.
        if (port->tlcp_sess != nullptr)
            vio_gmssl_client_close(port->tlcp_sess);
        port->tlcp_sess = ctx;
        if (vio_gmssl_client_connect(ctx, &port->vio, port->connect_timeout_ms) != 1)
            return WPI_ERR_NET;
        return 0;
    }
    return 0;
}

void add_text_rec(wpi_con *con, int32_t code, const char *text)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, text, con->language, con->local_code);
}

// LOGIN_TIMEOUT bounds the whole login on a port: the connect, the startup
// exchange, the TLS handshake and the login exchange. Each wait of the
// socket gets what is left (or the TCP detect time-out, when shorter), and
// the round trip repeats no wait past the end (the port's deadline). After
// the login the port waits as any connection does.
class LoginWait
{
  public:
    LoginWait(wpi_con *con, comm_port *port) : port_(port)
    {
        if (con->login_timeout > 0) {
            deadline_ = wv::mono_ms() + con->login_timeout;
            wpi_port_set_deadline(port, deadline_);
            port->connect_timeout_ms = static_cast<uint32_t>(con->login_timeout);
        }
    }
    ~LoginWait() { wpi_port_set_deadline(port_, 0); }
    LoginWait(const LoginWait &) = delete;
    LoginWait &operator=(const LoginWait &) = delete;

    // Before each exchange or handshake: false when the time is up.
    bool arm()
    {
        uint32_t t = detect_ms();
        if (deadline_ != 0) {
            int64_t left = deadline_ - wv::mono_ms();
            if (left <= 0)
                return false;
            uint32_t l = left > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(left);
            t = t == 0 || l < t ? l : t;
            port_->connect_timeout_ms = l;
        }
        if (t != 0)
            set_waits(t);
        return true;
    }
    // Before the login reply is read (which may set the waits the server
    // asks for): the waits of a logged-in connection.
    void release()
    {
        if (deadline_ != 0)
            set_waits(detect_ms());
        wpi_port_set_deadline(port_, 0);
    }

  private:
    static uint32_t detect_ms()
    {
        return wpi_mdl_get_tcp_detect() == 1 ? wpi_detect_sock_timeout_ms() : 0;
    }
    void set_waits(uint32_t ms)
    {
        if (port_->vio.ops.settimeout == nullptr)
            return;
        port_->vio.ops.settimeout(&port_->vio, 0, ms);
        port_->vio.ops.settimeout(&port_->vio, 1, ms);
    }

    comm_port *port_;
    int64_t deadline_ = 0;
};

int32_t login_timed_out(wpi_con *con, int32_t standby)
{
    wpi_con_add_err(con, WPI_ERR_NET);
    disconnect_block(con, standby);
    return -1;
}

} // namespace

int32_t wpi_try_login(wpi_con *con, int32_t standby)
{
    con_svr_info *blk = block_of(con, standby);
    if (blk == nullptr || blk->port == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    comm_port *port = blk->port;
    LoginWait wait(con, port);
    if (con->inet_type == 1 && vioudp_detect_thread_start(vioudp_client_sys()) != 1)
        return fail(con, WPI_ERR_SOCKET_CREATE);
    if (con->challenge_due != 1) {
        if (comm_server_connect_port_inner(wpi_mdl_get_env(), port, blk->key.server, blk->key.port,
                                           con->zid_adapt) != 1)
            return fail(con, WPI_ERR_SOCKET_CREATE);
    }
    if (port->vio.ops.reset_linger != nullptr)
        port->vio.ops.reset_linger(&port->vio);
    if (!wait.arm())
        return login_timed_out(con, standby);
    if (con->challenge_due != 1) {
        // Sessions an earlier login kept for its password change end here.
        wpi_logout_ukey(con, standby);
        int32_t r = session_exchange(
            con, standby, [&](msgbuf *b) { return wpi_req_startup(con, b, standby); },
            [&](msgbuf *b) { return wpi_resp_startup(con, b); });
        if (r < 0) {
            disconnect_block(con, standby);
            return r;
        }
        if (!wait.arm())
            return login_timed_out(con, standby);
        if (blk->key.tls_kind == 0 && con->svr->key.ssl_path[0] != '\0' &&
            port->vio.type == VIO_TYPE_TCPIP) {
            // The server (or whoever answered in its place) asks for no
            // TLS: a connection the application gave certificates does not
            // go on in clear.
            char text[256];
            wpi_error_msg_build(con, "服务器未要求TLS，已配置证书目录的连接不以明文登录",
                                "伺服器未要求TLS，已配置憑證目錄的連線不以明文登入",
                                "The server asked for no TLS: a connection with a certificate "
                                "directory does not log in in clear",
                                text, sizeof text);
            add_text_rec(con, WPI_ERR_NET, text);
            disconnect_block(con, standby);
            return -1;
        }
        char why[160] = "";
        int32_t sec = start_secure(con, blk, why, sizeof why);
        if (sec == WPI_ERR_NET && why[0] != '\0') {
            char zh_cn[256], zh_tw[256], en[256], text[256];
            snprintf(zh_cn, sizeof zh_cn, "TLS握手失败，服务器证书被拒绝: %s", why);
            snprintf(zh_tw, sizeof zh_tw, "TLS握手失敗，伺服器憑證被拒絕: %s", why);
            snprintf(en, sizeof en,
                     "TLS handshake failed, the server's certificate was refused: %s", why);
            wpi_error_msg_build(con, zh_cn, zh_tw, en, text, sizeof text);
            add_text_rec(con, WPI_ERR_NET, text);
            disconnect_block(con, standby);
            return -1;
        }
        if (sec != 0) {
            wpi_con_add_err(con, sec);
            disconnect_block(con, standby);
            return -1;
        }
    }
    // A "///" user logs in as the principal of the caller's Kerberos
    // credential, proven by a token for the server's service name.
    wpi_key_info &key = blk->key;
    auth_info *kerberos = nullptr;
    struct FreeToken {
        auth_info *&p;
        ~FreeToken() { auth_info_free(p); }
    } free_token{kerberos};
    wpi_token token{0, nullptr};
    if (strlen(key.user) >= 3 && strncmp(key.user, "///", 3) == 0) {
        char name[kKerberosUserMax + 1];
        kerberos = auth_gen_client_auth_info(AUTH_KIND_KERBEROS, key.server);
        if (kerberos == nullptr || auth_get_cred_user_name(kerberos, kKerberosUserMax, name) != 1) {
            wpi_con_add_err(con, WPI_ERR_KERBEROS);
            disconnect_block(con, standby);
            return -1;
        }
        snprintf(key.user, sizeof key.user, "///%s", name);
        token = {kerberos->token_len, kerberos->token};
    }
    if (!wait.arm())
        return login_timed_out(con, standby);
    int32_t r = session_exchange(
        con, standby,
        [&](msgbuf *b) {
            return wpi_req_login(con, b, kerberos != nullptr ? &token : nullptr, standby);
        },
        [&](msgbuf *b) {
            wait.release();
            return wpi_resp_login(con, b);
        });
    if (r == WPI_LOGIN_CHALLENGE)
        return r;
    if (r < 0) {
        disconnect_block(con, standby);
        return r;
    }
    if (standby == 0 && con->login_wsc_ctrl == 1 && blk->key.ctl_node == 0) {
        comm_server_disconnect_port(port);
        char text[256];
        wpi_error_msg_build(con, "只允许登录控制节点", "只允許登錄控制節點",
                            "Only login control nodes are allowed", text, sizeof text);
        add_text_rec(con, WPI_ERR_NET, text);
        wpi_logout_ukey(con, standby);
        return -1;
    }
    // A new password goes through the device's user-authentication session
    // of this login: it stays open until the change is made.
    if (!(standby == 0 && con->ukey_kind == 2 && con->new_password[0] != '\0'))
        wpi_logout_ukey(con, standby);
    return r;
}

int32_t wpi_switch_server(wpi_con *con, char *text, size_t cap, uint32_t entry)
{
    text[0] = '\0';
    if (con->challenge_due != 1)
        wpi_clear_con_port(con);
    const svc_addr &a = con->svc.addrs[entry];
    copy_text(con->svr->key.server, sizeof con->svr->key.server, a.host);
    con->svr->key.port = a.port;
    int32_t r = wpi_try_login(con, 0);
    if (r == 0 || r == 1)
        return WPI_CODE_OK;
    int32_t code = WPI_ERR_NET;
    int16_t len = 0;
    int16_t c16 = cap > 0x7FFF ? 0x7FFF : static_cast<int16_t>(cap);
    if (wpi_get_diag_rec(WSQL_HANDLE_DBC, con, 1, &code, reinterpret_cast<uint8_t *>(text), c16,
                         &len) != WSQL_SUCCESS)
        text[0] = '\0';
    wpi_diag_clear(&con->diag);
    return code;
}

int32_t wpi_add_warn_if_necessary(wpi_con *con)
{
    const wpi_key_info &k = con->svr->key;
    int32_t code = 0;
    if (k.svr_mode == 1 && k.svr_state == 5)
        code = 70008;
    else if (k.svr_mode == 1 && k.svr_state == 3)
        code = 70009;
    else if (k.svr_mode == 2 && k.svr_state == 3)
        code = 70010;
    else if (k.svr_mode == 2 && k.svr_state == 4)
        code = 70011;
    if (code == 0)
        return 0;
    wpi_con_add_err(con, code);
    return 1;
}

void wpi_login_standby(wpi_con *con)
{
    __atomic_store_n(&con->svr_selector, 1, __ATOMIC_RELEASE);
    int32_t made = wpi_init_comm_port(con);
    con_svr_info *sb = con->standby_svr;
    bool ok = false;
    if (made != 1 || sb == nullptr || sb->port == nullptr) {
        wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
    } else {
        const wpi_key_info &pk = con->svr->key;
        wpi_key_info &k = sb->key;
        copy_text(k.server, sizeof k.server, con->standby_host);
        k.port = static_cast<uint16_t>(con->standby_port);
        copy_text(k.user, sizeof k.user, pk.user);
        copy_text(k.password, sizeof k.password, pk.password);
        k.compress = pk.compress;
        copy_text(k.ukey_name, sizeof k.ukey_name, pk.ukey_name);
        copy_text(k.ukey_pin, sizeof k.ukey_pin, pk.ukey_pin);
        int32_t r = wpi_try_login(con, 1);
        ok = r == 0 || r == 1;
    }
    if (ok) {
        con->rw_active = 1;
        con->primary_share = con->rw_percent;
    } else {
        // The connection works on the primary alone; the standby's records
        // say why.
        con->rw_active = 0;
        con->primary_share = 100;
        if (sb != nullptr)
            wpi_free_standby_block(con);
    }
    if (!(ok && con->primary_share != 100))
        __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
}

namespace
{

// The server parameters the connection's ROWID layout and compatible mode
// come from, read with a query of its own; values not fetched keep theirs.
void read_ini_params(wpi_stmt *stmt, int32_t *mpp, int32_t *max_ep, int32_t *wpc, int32_t *compat)
{
    static const char kSql[] = "SELECT PARA_NAME, PARA_VALUE FROM V$WV_INI WHERE PARA_NAME IN "
                               "('MPP_INI', 'MAX_EP_SITES', 'WPC_MODE', 'COMPATIBLE_MODE')";
    int32_t rc = wpi_exec_direct_inner(stmt, kSql, 0, -1);
    if ((rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO) || stmt->cursor_open != 1)
        return;
    char names[4][129];
    int32_t values[4];
    int64_t name_len[4], value_len[4];
    uint16_t status[4];
    uint64_t rows = 0;
    if (wpi_bind_col_inner(stmt, 1, WSQL_C_NCHAR, names, sizeof names[0], name_len, nullptr) ==
            WSQL_SUCCESS &&
        wpi_bind_col_inner(stmt, 2, WSQL_C_SLONG, values, sizeof values[0], value_len, nullptr) ==
            WSQL_SUCCESS) {
        stmt->cur_ard->array_size = 4;
        stmt->ird.array_status = status;
        rc = wpi_fetch_cursor(stmt, WPI_FETCH_NEXT, 0, &rows);
        stmt->ird.array_status = nullptr;
        if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
            rows = 0;
    }
    for (uint64_t i = 0; i < rows && i < 4; i++) {
        // A row that failed, or a NULL on either side, tells nothing.
        if (status[i] == 5 || name_len[i] < 0 || value_len[i] < 0)
            continue;
        const char *n = names[i];
        if (strcasecmp(n, "MPP_INI") == 0)
            *mpp = values[i];
        else if (strcasecmp(n, "MAX_EP_SITES") == 0)
            *max_ep = values[i];
        else if (strcasecmp(n, "WPC_MODE") == 0)
            *wpc = values[i];
        else if (strcasecmp(n, "COMPATIBLE_MODE") == 0)
            *compat = values[i];
    }
    wpi_close_cursor_inner(stmt);
}

} // namespace

int32_t wpi_get_ini_info(wpi_con *con)
{
    if (con->msg_version > 15)
        return 0;
    int32_t mpp = 0, wpc = 0, compat = 0, max_ep = 1024;
    // The statement calls clear the connection's records: the warnings of
    // the login stay.
    wpi_diag saved;
    wpi_init_diag(&saved, WSQL_HANDLE_DBC, con);
    wpi_copy_diag_info(&con->diag, &saved);
    const uint8_t autocommit = con->autocommit;
    con->autocommit = 1;
    dhstmt h = nullptr;
    if (wpi_alloc_stmt_inner(con, &h) == WSQL_SUCCESS) {
        auto *stmt = static_cast<wpi_stmt *>(h);
        read_ini_params(stmt, &mpp, &max_ep, &wpc, &compat);
        wpi_free_stmt_inner(stmt, 0);
    }
    con->autocommit = autocommit;
    wpi_diag_clear(&con->diag);
    wpi_copy_diag_info(&saved, &con->diag);
    wpi_deinit_diag(&saved);
    if (max_ep <= 0)
        max_ep = 1024; // a layout over no site cannot be computed
    if (con->msg_version <= 8) {
        const auto ep = static_cast<uint32_t>(max_ep);
        con->max_hpno =
            static_cast<int32_t>(utl_rowid_get_max_hpno_org(static_cast<int32_t>(ep), mpp, wpc));
        uint32_t ep_bits = utl_rowid_get_n_bits_for_epno_org(ep, mpp, wpc);
        con->epno_bits = static_cast<int16_t>(ep_bits);
        con->real_bits = static_cast<int16_t>(utl_rowid_get_n_bits_for_real_org(ep, mpp, wpc));
        con->max_epno = static_cast<int16_t>(utl_rowid_get_max_epno_org(ep_bits, mpp, wpc));
    }
    con->svr_compat_mode = compat;
    return 0;
}

int32_t wpi_resp_nsimple_for_qx(wpi_con *con, const msgbuf *buf)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN_FIELD);
    uint32_t body = r.u32le();
    int32_t rc = r.i32le();
    if (!r.ok() || body > buf->reply_len - MSG_HDR_LEN)
        return fail(con, WPI_ERR_INVALID_MSG);
    if (rc < 0) {
        char text[WPI_ERRMSG_TEXT_MAX + 1];
        if (wpi_resp_get_err_msg(buf, &con->cnvt_info, text) < 0)
            return fail(con, WPI_ERR_INVALID_MSG);
        wpi_xchg_rec(con, rc, text);
        return -1;
    }
    external_crypto *c = con->svr->key.ukey_name[0] != '\0'
                             ? cyt_find_crypto(con->svr->key.ukey_name, CYT_CRYPTO_TYPE_DEVICE)
                             : nullptr;
    auto check =
        c != nullptr && c->cipher_user_auth_check_digest != nullptr
            ? reinterpret_cast<xchg_user_auth_check_digest_fn>(c->cipher_user_auth_check_digest)
            : nullptr;
    uint8_t out[XCHG_DEVICE_OUT_MAX];
    uint32_t out_len = sizeof out;
    if (check == nullptr ||
        check(con->ukey_hdl[1], buf->reply + MSG_HDR_LEN, body, out, &out_len) != 0)
        return fail(con, WPI_WARN_PWD_CHANGE);
    return 0;
}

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
    wpi_wipe(sealed, sizeof sealed);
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
    if (ch.best == -1) {
        wpi_disconn_low(con, 0);
        usleep(kFailedChoicePauseUs);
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
    if (ch.best == ch.cur) {
        challenge = ch.best_rc == WPI_WARN_CHALLENGE;
    } else {
        int32_t r = wpi_switch_server(con, ch.text, sizeof ch.text, static_cast<uint32_t>(ch.best));
        if (r == WPI_WARN_CHALLENGE) {
            challenge = true;
        } else if (r != WPI_CODE_OK) {
            if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE)
                wpi_mdl_svc_set_stat(con->svc.name, ch.best, &con->svc.addrs[ch.best], 1);
            add_text_rec(con, r, ch.text[0] != '\0' ? ch.text : nullptr);
            if (con->svr->port != nullptr) {
                wpi_port_wait_unregistered(con->svr->port);
                comm_server_disconnect_port(con->svr->port);
                wpi_deinit_comm_port(con, con->svr);
            }
            wpi_set_con_logout(con);
            return -1;
        }
    }
    if (wpi_chg_user_pwd(con) == -1) {
        wpi_set_con_logout(con);
        return -1;
    }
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
    wpi_set_con_login(con);
    return wpi_get_ini_info(con);
}

bool too_long(const char *s)
{
    return strnlen(s, kTextMax + 1) > kTextMax;
}

} // namespace

int32_t wpi_login_inner(wpi_con *con, const char *server, const char *user, const char *password)
{
    int32_t state = cyt_get_state();
    if (state < 0)
        return fail(con, state == -115 ? WPI_ERR_CRYPTO_LOAD : WPI_ERR_CRYPTO_VERSION);
    if (con->logged_in == 1)
        return fail(con, WPI_ERR_CONNECTION_IN_USE);
    if (con->svr == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    wpi_key_info &key = con->svr->key;
    wpi_choice *ch =
        static_cast<wpi_choice *>(di_malloc(&wpi_mem_mgmt, sizeof(wpi_choice), __FILE__, __LINE__));
    if (ch == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    struct Free {
        wpi_choice *p;
        ~Free() { di_free(&wpi_mem_mgmt, p); }
    } free_ch{ch};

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
    key.answer[0] = '\0';
    char user_buf[kTextMax + 1] = "";
    // Credentials from the wallet; the password is wiped on every way out.
    char wallet_user[MKSTORE_NAME_MAX + 1] = "";
    char wallet_pwd[MKSTORE_NAME_MAX + 1] = "";
    struct Wipe {
        char *p;
        ~Wipe() { explicit_bzero(p, MKSTORE_NAME_MAX + 1); }
    } wipe_pwd{wallet_pwd};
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
                if (mkstore_file_find_service(wpi_mdl_get_env(), con->local_code, wallet,
                                              server != nullptr ? server : "", wallet_user,
                                              wallet_pwd) != 1)
                    return fail(con, WPI_ERR_INVALID_PARAMETER);
                user = wallet_user;
                password = wallet_pwd;
            }
        }
    }
    if (con->inet_type != 2 && (server == nullptr || too_long(server)))
        return fail(con, WPI_ERR_INVALID_PARAMETER);
    if (con->osauth_type == 0 &&
        (user == nullptr || password == nullptr || too_long(user) || too_long(password)))
        return fail(con, WPI_ERR_INVALID_PARAMETER);
    if (con->osauth_type == 0) {
        const char *tls_pwd = nullptr;
        const char *tls_dir = nullptr;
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
    const conf_remap_node *am = wpi_mdl_get_address_remap_node(name);
    if (am != nullptr)
        copy_text(name, sizeof name, am->second);
    int32_t r = wpi_svc_resolve_for_login(con, name);
    if (r != WPI_CODE_OK)
        return fail(con, r);
    uint32_t start = wpi_svc_start_index(con);
    if (con->osauth_type != 0) {
        utl_get_os_login_name(user_buf);
        copy_text(key.user, sizeof key.user, user_buf);
        key.password[0] = '\0';
        key.answer[0] = '\0';
    } else {
        copy_text(key.user, sizeof key.user, user);
        copy_text(key.password, sizeof key.password, password);
    }
    if (con->svr->port != nullptr) {
        wpi_port_wait_unregistered(con->svr->port);
        comm_server_disconnect_port(con->svr->port);
        wpi_deinit_comm_port(con, con->svr);
    }
    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    wpi_init_comm_port(con);
    if (con->svr->port == nullptr)
        return fail(con, WPI_ERR_OUT_OF_MEMORY);
    r = wpi_choose_server(con, start, ch);
    if (r != WPI_CODE_OK) {
        wpi_set_con_logout(con);
        return fail(con, r);
    }
    return finish_login(con, *ch);
}

// ---- Exported calls ---------------------------------------------------------------------

namespace
{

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

// The server name is shown; user name and password never are.
void login_args(wpi_trc_args &a, dhcon con, const char *server, const char *user,
                const char *password)
{
    a.ptr("dhcon", con).text("sdbyte*", server).masked("sdbyte*", user).masked("sdbyte*", password);
}

} // namespace

WV_EXPORT int16_t wpi_login(dhcon con, const char *server, const char *user, const char *password)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_login", nullptr,
        wpi_args([&](wpi_trc_args &a) { login_args(a, con, server, user, password); }),
        [&]() -> int16_t {
            wpi_con *c = wpi_enter_handle<wpi_con>(con, WSQL_HANDLE_DBC);
            if (c == nullptr)
                return WSQL_INVALID_HANDLE;
            return login_result(wpi_login_inner(c, server, user, password));
        });
}

namespace
{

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

int32_t login2_inner(wpi_con *con, const char *server, const char *user, const char *password,
                     const wpi_login_opts *o)
{
    if (con->logged_in == 1)
        return fail(con, WPI_ERR_CONNECTION_IN_USE);
    if (o != nullptr) {
        if (con->svr == nullptr)
            return fail(con, WPI_ERR_OUT_OF_MEMORY);
        wpi_key_info &k = con->svr->key;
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
        uint32_t n = o->svr_opts_len < sizeof o->svr_opts ? o->svr_opts_len : sizeof o->svr_opts;
        if (n == 0) {
            con->svr_opts_len = 0;
            con->svr_opts[0] = '\0';
        } else {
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
    return wpi_entry<void, WPI_TRACED>(
        "wpi_login2", nullptr, wpi_args([&](wpi_trc_args &a) {
            login_args(a, con, server, user, password);
            a.ptr("dpointer", options);
        }),
        [&]() -> int16_t {
            wpi_con *c = wpi_enter_handle<wpi_con>(con, WSQL_HANDLE_DBC);
            if (c == nullptr)
                return WSQL_INVALID_HANDLE;
            return login_result(login2_inner(c, server, user, password, options));
        });
}
