// Login sessions (see login.h): one attempt connects a port, exchanges
// startup and login without fail-over; the switch to another server and the
// standby login. The choice of the server is svr_choice.cpp's.
#include "wpi/wire/login.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/mkstore.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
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
#include "wv/os_thread.h"
#include "wv/utl_check.h"
#include "wv/utl_misc.h"
#include "wv/vio_tls.h"

#include "wpi/wire/login_shared.h"

using namespace login_shared;

namespace
{

// "///" and the principal's user fit the user field's 128 characters.
constexpr uint32_t kKerberosUserMax = 125;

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

// The login's end bounds every wait of an attempt: the connect, the
// startup exchange, the TLS handshake and the login exchange. The port ends
// each wait by it (its wait_end_ms), the socket's waits get what is left
// (or the TCP detect time-out, when shorter), and the round trip repeats no
// wait past it. A login call has one end for all it does (wpi_login_begin);
// an attempt outside one (a fail-over's) has LOGIN_TIMEOUT of its own.
// After the login the port waits as any connection does.
class LoginWait
{
  public:
    LoginWait(wpi_con *con, comm_port *port) : con_(con), port_(port)
    {
        deadline_ = con->login_end_ms;
        if (deadline_ == 0 && con->login_timeout > 0)
            deadline_ = wv::mono_ms() + con->login_timeout;
        if (deadline_ != 0) {
            wpi_port_set_deadline(port, deadline_);
            port->connect_timeout_ms = left_ms();
        }
    }
    ~LoginWait() { wpi_port_set_deadline(port_, 0); }
    LoginWait(const LoginWait &) = delete;
    LoginWait &operator=(const LoginWait &) = delete;

    // A kill cut the login, or the time is up.
    bool over() const
    {
        return wpi_login_over(con_) || (deadline_ != 0 && wv::mono_ms() >= deadline_);
    }
    // Before each step once connected: false when over.
    bool arm()
    {
        if (over())
            return false;
        uint32_t t = detect_ms();
        if (deadline_ != 0) {
            uint32_t l = left_ms();
            t = t == 0 || l < t ? l : t;
            port_->connect_timeout_ms = l;
        }
        if (t != 0)
            set_waits(port_, t);
        return true;
    }
    // Before the login reply is read (which may set the waits the server
    // asks for): the waits of a logged-in connection.
    void release()
    {
        if (deadline_ != 0)
            set_waits(port_, detect_ms());
        wpi_port_set_deadline(port_, 0);
    }

    static uint32_t detect_ms()
    {
        return wpi_mdl_get_tcp_detect() == 1 ? wpi_detect_sock_timeout_ms() : 0;
    }
    static void set_waits(comm_port *port, uint32_t ms)
    {
        if (port->vio.ops.settimeout == nullptr)
            return;
        port->vio.ops.settimeout(&port->vio, 0, ms);
        port->vio.ops.settimeout(&port->vio, 1, ms);
    }

  private:
    // At least 1: 0 would mean no time-out to the connect.
    uint32_t left_ms() const
    {
        int64_t left = deadline_ - wv::mono_ms();
        return left < 1 ? 1 : left > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(left);
    }

    wpi_con *con_;
    comm_port *port_;
    int64_t deadline_ = 0;
};

// The attempt stopped at the login's end or by a kill: the port goes.
int32_t login_timed_out(wpi_con *con, int32_t standby)
{
    wpi_login_stopped(con);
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
    if (wait.over())
        return login_timed_out(con, standby);
    if (con->challenge_due != 1) {
        if (comm_server_connect_port_inner(wpi_mdl_get_env(), port, blk->key.server, blk->key.port,
                                           con->zid_adapt) != 1) {
            // A kill or the end of the login, not the server, stopped it.
            if (wait.over())
                return login_timed_out(con, standby);
            return fail(con, WPI_ERR_SOCKET_CREATE);
        }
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
    // The first record after the login is the one reported: a record left
    // from before would stand in for the login's own failure.
    wpi_diag_clear(&con->diag);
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

// ---- The login call's bounds ----------------------------------------------------------------

void wpi_login_begin(wpi_con *con)
{
    __atomic_store_n(&con->login_cut, 0, __ATOMIC_RELEASE);
    con->login_end_ms = con->login_timeout > 0 ? wv::mono_ms() + con->login_timeout : 0;
    __atomic_store_n(&con->login_busy, 1, __ATOMIC_RELEASE);
}

void wpi_login_end(wpi_con *con)
{
    __atomic_store_n(&con->login_busy, 0, __ATOMIC_RELEASE);
    con->login_end_ms = 0;
}

bool wpi_login_cut(wpi_con *con)
{
    if (__atomic_load_n(&con->login_busy, __ATOMIC_ACQUIRE) == 0)
        return false;
    __atomic_store_n(&con->login_cut, 1, __ATOMIC_RELEASE);
    return true;
}

bool wpi_login_over(const wpi_con *con)
{
    if (__atomic_load_n(&con->login_busy, __ATOMIC_ACQUIRE) == 0)
        return false;
    if (__atomic_load_n(&con->login_cut, __ATOMIC_ACQUIRE) != 0)
        return true;
    return con->login_end_ms != 0 && wv::mono_ms() >= con->login_end_ms;
}

void wpi_login_pause(wpi_con *con, uint32_t ms)
{
    // In short steps, so that a kill ends it soon; never past the end.
    constexpr int64_t kStepMs = 10;
    const int64_t until = wv::mono_ms() + ms;
    for (;;) {
        if (wpi_login_over(con))
            return;
        int64_t now = wv::mono_ms();
        int64_t end =
            con->login_end_ms != 0 && con->login_end_ms < until ? con->login_end_ms : until;
        if (now >= end)
            return;
        os_thread_sleep(static_cast<uint32_t>(end - now < kStepMs ? end - now : kStepMs));
    }
}

int32_t wpi_login_stopped(wpi_con *con)
{
    char text[256];
    if (__atomic_load_n(&con->login_cut, __ATOMIC_ACQUIRE) != 0)
        wpi_error_msg_build(con, "登录被wpi_kill_con中止", "登錄被wpi_kill_con中止",
                            "The login was cut by wpi_kill_con", text, sizeof text);
    else
        wpi_error_msg_build(con, "登录未在LOGIN_TIMEOUT内完成", "登錄未在LOGIN_TIMEOUT內完成",
                            "The login did not end within LOGIN_TIMEOUT", text, sizeof text);
    add_text_rec(con, WPI_ERR_NET, text);
    return -1;
}

void wpi_login_bound_port(wpi_con *con, comm_port *port)
{
    if (port == nullptr || con->login_end_ms == 0)
        return;
    wpi_port_set_deadline(port, con->login_end_ms);
    const int64_t left = con->login_end_ms - wv::mono_ms();
    uint32_t t = LoginWait::detect_ms();
    const uint32_t l = left < 1 ? 1 : left > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(left);
    LoginWait::set_waits(port, t == 0 || l < t ? l : t);
}

void wpi_login_unbound_port(wpi_con *con, comm_port *port)
{
    if (port == nullptr || con->login_end_ms == 0)
        return;
    LoginWait::set_waits(port, LoginWait::detect_ms());
    wpi_port_set_deadline(port, 0);
}
