// Connection-side routines: the service settings a connection copies, its
// transport port by kind, the read-write state, the host name and the
// reader-writer lock wrappers.
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/comm.h"
#include "wv/comm_udp.h"
#include "wv/os_thread.h"
#include "wv/wpi_mem_track.h"

namespace
{

void copy_text(char *dst, size_t size, const char *src)
{
    size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// The recorded setting of the service's section, when it differs from the
// value that marks it unset.
template <class T, class U> bool is_set(T value, U unset)
{
    return value != static_cast<T>(unset);
}

// Moves the settings whose bits are in `which` between the connection and
// its record of what the application set: into the record (to_app) or back
// onto the connection.
void move_app_settings(wpi_con *con, uint32_t which, bool to_app)
{
    wpi_app_settings &a = con->app;
    auto num = [&](uint32_t bit, auto &live, auto &kept) {
        if ((which & bit) != 0)
            (to_app ? kept : live) = to_app ? live : kept;
    };
    auto text = [&](uint32_t bit, char *live, size_t live_size, char *kept, size_t kept_size) {
        if ((which & bit) != 0)
            to_app ? copy_text(kept, kept_size, live) : copy_text(live, live_size, kept);
    };
    num(WPI_APP_LOGIN_TIMEOUT, con->login_timeout, a.login_timeout);
    num(WPI_APP_RW_SEPARATE, con->rw_separate, a.rw_separate);
    num(WPI_APP_RW_PERCENT, con->rw_percent, a.rw_percent);
    num(WPI_APP_UDP_SWITCH, con->udp_switch, a.udp_switch);
    num(WPI_APP_INET_TYPE, con->inet_type, a.inet_type);
    text(WPI_APP_LOGIN_CERT, con->login_cert, sizeof con->login_cert, a.login_cert,
         sizeof a.login_cert);
    text(WPI_APP_SHAKE_CRYPTO, con->shake_crypto, sizeof con->shake_crypto, a.shake_crypto,
         sizeof a.shake_crypto);
}

} // namespace

// ---- Service settings ---------------------------------------------------------------

void wpi_init_svc_conf(wpi_con *con)
{
    wpi_mdl_init_con_settings(con);
    con->zid_adapt = nullptr;
    // A new connection has no settings of the application's to put back.
    if (con->app.set != 0)
        move_app_settings(con, con->app.set, false);
}

void wpi_keep_app_setting(wpi_con *con, uint32_t setting)
{
    con->app.set |= setting;
    move_app_settings(con, setting, true);
}

void wpi_set_svc_conf(const conf_svc_node *service, wpi_con *con)
{
    if (service == nullptr || service->conf == nullptr)
        return;
    const conf_svc_conf *c = service->conf;
    if (is_set(c->time_zone, 0x7FFF))
        con->time_zone = c->time_zone;
    if (is_set(c->language, 2147483647)) {
        con->cnvt_info.lang_id = c->language;
        con->cnvt_info.lang_id2 = c->language;
        con->language = c->language;
    }
    if (is_set(c->char_code, 2147483647)) {
        con->cnvt_info.local_code = c->char_code;
        con->local_code = c->char_code;
    }
    if (is_set(c->compress_msg, 2) && con->svr != nullptr)
        con->svr->key.compress = c->compress_msg == 1 && wpi_mdl_get_msgcpr_fun_id() != 255 ? 2 : 0;
    if (is_set(c->login_encrypt, 2))
        con->login_encrypt = static_cast<uint8_t>(c->login_encrypt);
    if (is_set(c->login_mode, -1))
        con->login_mode = static_cast<uint16_t>(c->login_mode);
    if (is_set(c->ep_selection, -1))
        con->ep_selector = c->ep_selection;
    if (is_set(c->auto_reconnect, -1))
        con->auto_reconnect = c->auto_reconnect;
    if (is_set(c->switch_time, -1))
        con->switch_time = c->switch_time;
    if (is_set(c->switch_interval, -1))
        con->switch_interval = c->switch_interval;
    if (is_set(c->dec2doub, 2))
        con->dec2doub = static_cast<uint8_t>(c->dec2doub);
    if (is_set(c->char_chk, 2))
        con->chr_chk = static_cast<uint8_t>(c->char_chk);
    if (is_set(c->rw_separate, 2))
        con->rw_separate = static_cast<uint8_t>(c->rw_separate);
    if (is_set(c->rw_percent, -1))
        con->rw_percent = c->rw_percent;
    if (is_set(c->udp_mode, -1))
        con->udp_switch = c->udp_mode;
    if (is_set(c->protocol_type, -1))
        con->inet_type = c->protocol_type;
    if (is_set(c->udp_trace_mode, -1))
        con->udp_trace_mode = c->udp_trace_mode;
    if (is_set(c->connect_timeout, -1))
        con->login_timeout = c->connect_timeout;
    if (c->login_certificate[0] != '\0')
        copy_text(con->login_cert, sizeof con->login_cert, c->login_certificate);
    if (c->shake_crypto[0] != '\0')
        copy_text(con->shake_crypto, sizeof con->shake_crypto, c->shake_crypto);
    if (is_set(c->login_wsc_ctrl, 2))
        con->login_wsc_ctrl = static_cast<uint8_t>(c->login_wsc_ctrl);
    if (is_set(c->tcp_ack_timeout, -1))
        con->tcp_ack_timeout = c->tcp_ack_timeout;
    if (c->reconnect_error_count != 0) {
        con->reconnect_errors = c->reconnect_errors;
        con->n_reconnect_errors = static_cast<int32_t>(c->reconnect_error_count);
    }
    if (is_set(c->prepare_optimize, 2))
        con->prepare_opt = static_cast<uint8_t>(c->prepare_optimize);
    if (is_set(c->msg_validate, 2))
        con->msg_chk = static_cast<uint8_t>(c->msg_validate);
    if (is_set(c->varchar_maxsz_desc, -1))
        con->vchr_mxsz = c->varchar_maxsz_desc;
    if (is_set(c->c2p_rebuild_mode, -1))
        con->rebuild_mode = c->c2p_rebuild_mode;
    if (is_set(c->ukey_login, 2))
        con->ukey_login = static_cast<uint8_t>(c->ukey_login);
}

void wpi_reset_svc_conf(wpi_con *con)
{
    wpi_init_con_cnvt_info(con);
    if (con->svr != nullptr)
        con->svr->key.port = WPI_DEFAULT_PORT;
    wpi_init_svc_conf(con);
}

// ---- Transport port --------------------------------------------------------------------

void wpi_init_comm_port_low(comm_port *port, wpi_con *con)
{
    switch (con->inet_type) {
    case 1: {
        comm_port_init_low(port, VIO_TYPE_UDP);
        // Mode 1 sends stop-and-wait, any other the window; 0 would make a
        // request no server accepts, so it takes the module's default.
        int32_t m = con->udp_switch;
        uint8_t mode = m >= 1 && m <= 255 ? static_cast<uint8_t>(m) : 2;
        // Without its state the port stays unconnected and login reports it.
        (void)vioudp_udp_create(nullptr, &port->vio, vioudp_client_sys(), con->udp_trace_mode, mode,
                                static_cast<uint8_t>(wpi_mdl_get_udp_max_idle()),
                                static_cast<uint8_t>(wpi_mdl_get_udp_btu_count()));
        break;
    }
    case 2:
        comm_port_init_low(port, VIO_TYPE_IPC);
        port->ipc.side = 'C';
        break;
    case 3:
        comm_port_init_low(port, VIO_TYPE_RDMA);
        break;
    case 4:
        comm_port_init_low(port, VIO_TYPE_UNIX);
        break;
    default:
        comm_port_init_with_ack_timeout(port, static_cast<uint32_t>(con->tcp_ack_timeout));
        break;
    }
    if (con->login_timeout > 0)
        port->connect_timeout_ms = static_cast<uint32_t>(con->login_timeout);
}

int32_t wpi_init_comm_port(wpi_con *con)
{
    int32_t sel = __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
    con_svr_info **slot = sel == 0 ? &con->svr : &con->standby_svr;
    if (*slot == nullptr) {
        if (sel == 0)
            return 0;
        con_svr_info *b = wpi_alloc_con_svr_info();
        if (b == nullptr)
            return 0;
        wpi_init_key_info(&b->key);
        wpi_ports_lock(con);
        *slot = b;
        wpi_ports_unlock(con);
    }
    // Zeroed, its wait-round counter and registered flag with it.
    comm_port *port = wpi_port_alloc();
    if (port == nullptr)
        return 0;
    wpi_init_comm_port_low(port, con);
    wpi_ports_lock(con);
    (*slot)->port = port;
    wpi_ports_unlock(con);
    return 1;
}

void wpi_ports_lock(wpi_con *con)
{
    while (__atomic_test_and_set(&con->ports_busy, __ATOMIC_ACQUIRE))
        os_thread_sleep_low(0);
}

void wpi_ports_unlock(wpi_con *con)
{
    __atomic_clear(&con->ports_busy, __ATOMIC_RELEASE);
}

void wpi_deinit_comm_port(wpi_con *con, con_svr_info *block)
{
    comm_port *port = block->port;
    if (port == nullptr)
        return;
    wpi_ports_lock(con);
    block->port = nullptr;
    wpi_ports_unlock(con);
    // Nothing of the port goes while the TCP detect thread holds it.
    wpi_port_wait_unregistered(port);
    comm_port_deinit(nullptr, port);
    comm_port_free_psess(port, con->shake_crypto);
    // The session key and the key pair stay in the port record until here.
    wpi_wipe(&port->dh, sizeof port->dh);
    // Freed once the TCP detect thread no longer holds it.
    wpi_port_free(port);
}

void wpi_clear_con_port(wpi_con *con)
{
    if (con->svr != nullptr && con->svr->port != nullptr) {
        comm_port *port = con->svr->port;
        // The record is used again: the detect thread must be done with it.
        wpi_port_wait_unregistered(port);
        comm_server_disconnect_port(port);
        comm_port_free_psess(port, con->shake_crypto);
        comm_port_deinit(nullptr, port);
        wpi_wipe(&port->dh, sizeof port->dh);
        wpi_ports_lock(con);
        memset(port, 0, sizeof *port);
        wpi_init_comm_port_low(port, con);
        wpi_ports_unlock(con);
    }
    wpi_free_standby_block(con);
    wpi_clear_rw_run_info(con);
    wpi_destroy_all_sync_tsk(con);
}

void wpi_free_standby_block(wpi_con *con)
{
    con_svr_info *sb = con->standby_svr;
    if (sb == nullptr)
        return;
    wpi_ports_lock(con);
    con->standby_svr = nullptr;
    wpi_ports_unlock(con);
    if (sb->port != nullptr) {
        wpi_port_wait_unregistered(sb->port);
        comm_server_disconnect_port(sb->port);
        wpi_deinit_comm_port(con, sb);
    }
    wpi_free_svr_block(sb);
}

void wpi_clear_rw_run_info(wpi_con *con)
{
    con->rw_active = 0;
    con->primary_share = 25;
    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    wpi_ports_lock(con);
    con->standby_svr = nullptr;
    wpi_ports_unlock(con);
    con->standby_host[0] = '\0';
    con->standby_port = -1;
    con->standby_value = 0;
    con->primary_trx = 0;
    con->standby_trx = 0;
    con->force_primary = 0;
    con->sync_owner = -1;
}

// ---- Names and locks ------------------------------------------------------------------

int32_t wpi_get_host_name(char *buffer, size_t size)
{
    // Every new connection copies the name, and asking the kernel costs a
    // system call each time: it is asked once.
    struct HostName {
        bool known = false;
        char text[HOST_NAME_MAX + 1] = {};
    };
    static const HostName host = [] {
        HostName h;
        h.known = gethostname(h.text, sizeof h.text) == 0;
        h.text[sizeof h.text - 1] = '\0';
        return h;
    }();
    memset(buffer, 0, size + 1);
    if (host.known) {
        // As gethostname gives it: a name that does not fit is copied as far
        // as it fits and the call fails.
        const size_t n = strlen(host.text) + 1;
        memcpy(buffer, host.text, n < size ? n : size);
        if (n > size)
            buffer[0] = '\0';
    }
    buffer[size] = '\0';
    return 1;
}

int32_t wpi_init_rw_lock(os_rwlock *lock)
{
    return os_rwlock_create(lock);
}
int32_t wpi_deinit_rw_lock(os_rwlock *lock)
{
    return os_rwlock_free(lock);
}
int32_t wpi_rw_lock_r(os_rwlock *lock)
{
    return os_rwlock_s_lock(lock);
}
int32_t wpi_rw_lock_w(os_rwlock *lock)
{
    return os_rwlock_x_lock(lock);
}
int32_t wpi_rw_unlock_w(os_rwlock *lock)
{
    return os_rwlock_x_unlock(lock);
}
