// Start-up and shut-down of the call interface: one guard, one count, and the
// steps in their fixed order. Steps of the transport, Kerberos, TLS, the
// cipher catalogue, column encryption, the date names and the UDP state are
// added at their places by those parts.
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

#include "wpi/con_ops.h"
#include "wpi/stmt/exec.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/stmt/stmt_rebuild.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_mdl.h"
#include "wv/comm.h"
#include "wv/comm_auth.h"
#include "wv/comm_udp.h"
#include "wv/cyt.h"
#include "wpi/core/wpi_trc.h"
#include "wv/cpr.h"
#include "wv/mout.h"
#include "wv/os_mutex.h"
#include "wv/os_thread.h"
#include "wv/utl_misc.h"
#include "wv/vio_tls.h"
#include "wv/wpi.h"

namespace
{

const char kLeakFile[] = "wpi_leak.log";

// The file's unsigned numbers reach the record as int32 bits; from 2^31 they
// would turn negative (an endless wait, a negative index). All ones is the
// record's unset mark.
bool u32_setting(int32_t raw, int32_t *out)
{
    if (raw == CONF_UNSET_NUM) {
        return false;
    }
    *out = raw < 0 ? INT32_MAX : raw;
    return true;
}

// Ignore SIGPIPE for the process, unless the application chose its own
// handling before the library was loaded.
int32_t ignore_sigpipe(void)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    int r = pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (r != 0) {
        return -r;
    }
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) < 0) {
        return -1;
    }
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
        return 0;
    }
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = SIG_IGN;
    sigfillset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &act, nullptr) < 0 ? -1 : 0;
}

} // namespace

int32_t wpi_read_cfg_ipv6_zid_flag(int32_t *flag, char *zid_text)
{
    conf_global_conf conf;
    const int32_t r = conf_get_global_conf_value(CONF_OPT_NONE, &conf);
    if (r == 1) {
        if (conf.svc.ipv6_zid_flag != CONF_UNSET_FLAG) {
            *flag = conf.svc.ipv6_zid_flag;
        }
        if (conf.svc.ipv6_zid[0] != '\0') {
            memcpy(zid_text, conf.svc.ipv6_zid, sizeof conf.svc.ipv6_zid);
        }
    }
    conf_destroy_global_conf(&conf);
    return r;
}

void wpi_mdl_copy_conf(conf_global_conf *conf)
{
    conf_svc_conf &s = conf->svc;
    int32_t v;
    if (s.language != CONF_UNSET_CODE) {
        wpi_mdl_set_langid(s.language);
    }
    if (s.char_code != CONF_UNSET_CODE) {
        wpi_mdl_set_local_coding(s.char_code);
    }
    if (s.time_zone != CONF_UNSET_TZ) {
        wpi_mdl_set_tz(s.time_zone);
    }
    if (s.compress_msg != CONF_UNSET_FLAG) {
        wpi_mdl_set_compress_msg(static_cast<uint8_t>(s.compress_msg));
    }
    if (s.switch_time != CONF_UNSET_NUM) {
        wpi_mdl_set_switch_time(s.switch_time);
    }
    if (s.switch_interval != CONF_UNSET_NUM) {
        wpi_mdl_set_switch_intv(s.switch_interval);
    }
    if (u32_setting(s.ep_selection, &v)) {
        wpi_mdl_set_ep_selection(v);
    }
    if (s.auto_reconnect != CONF_UNSET_NUM) {
        wpi_mdl_set_auto_reconnect(s.auto_reconnect);
    }
    if (s.dec2doub != CONF_UNSET_FLAG) {
        wpi_mdl_set_dec2doub(static_cast<uint8_t>(s.dec2doub));
    }
    if (s.char_chk != CONF_UNSET_FLAG) {
        wpi_mdl_set_chr_chk(static_cast<uint8_t>(s.char_chk));
    }
    if (s.login_mode != static_cast<int16_t>(CONF_UNSET_NUM) && s.login_mode >= 0) {
        wpi_mdl_set_login_mode(static_cast<uint16_t>(s.login_mode));
    }
    if (s.enable_rs_cache != CONF_UNSET_FLAG) {
        wpi_mdl_set_enable_rs_cache(nullptr, s.enable_rs_cache, s.rs_cache_size, s.rs_refresh_freq,
                                    1);
    }
    if (s.key_words != nullptr) {
        wpi_mdl_set_key_words(nullptr, s.key_words, 1);
    }
    if (s.login_encrypt != CONF_UNSET_FLAG) {
        wpi_mdl_set_login_encrypt(static_cast<uint8_t>(s.login_encrypt));
    }
    if (s.rw_separate != CONF_UNSET_FLAG) {
        wpi_mdl_set_rw_sep(static_cast<uint8_t>(s.rw_separate));
    }
    if (s.rw_percent != CONF_UNSET_NUM) {
        wpi_mdl_set_rw_sep_percent(s.rw_percent);
    }
    if (s.udp_mode != CONF_UNSET_NUM) {
        wpi_mdl_set_enable_udp(s.udp_mode);
    }
    if (s.protocol_type != CONF_UNSET_NUM) {
        wpi_mdl_set_inet_type(s.protocol_type);
    }
    if (s.udp_trace_mode != CONF_UNSET_NUM) {
        wpi_mdl_set_udp_trace_mode(s.udp_trace_mode);
    }
    if (u32_setting(s.connect_timeout, &v)) {
        wpi_mdl_set_connect_timeout(v);
    }
    if (s.ipv6_zid_flag != CONF_UNSET_FLAG) {
        wpi_mdl_set_ipv6_zid_flag(s.ipv6_zid_flag);
    }
    if (s.login_certificate[0] != '\0') {
        wpi_mdl_set_login_cert(s.login_certificate);
    }
    if (s.shake_crypto[0] != '\0') {
        wpi_mdl_set_shake_crypto(s.shake_crypto);
    }
    if (s.login_wsc_ctrl != CONF_UNSET_FLAG) {
        wpi_mdl_set_login_wsc_ctrl(static_cast<uint8_t>(s.login_wsc_ctrl));
    }
    if (s.msg_validate != CONF_UNSET_FLAG) {
        wpi_mdl_set_msg_chk(static_cast<uint8_t>(s.msg_validate));
    }
    if (s.prepare_optimize != CONF_UNSET_FLAG) {
        wpi_mdl_set_prepare_opt(static_cast<uint8_t>(s.prepare_optimize));
    }
    if (s.tcp_ack_timeout != CONF_UNSET_NUM) {
        wpi_mdl_set_tcp_ack_timeout(s.tcp_ack_timeout);
    }
    if (s.reconnect_error_count != 0) {
        wpi_mdl_set_reconnect_errors(s.reconnect_errors,
                                     static_cast<int32_t>(s.reconnect_error_count));
        s.reconnect_errors = nullptr;
        s.reconnect_error_count = 0;
    }
    if (s.varchar_maxsz_desc != CONF_UNSET_NUM) {
        wpi_mdl_set_vchr_mxsz_desc(s.varchar_maxsz_desc);
    }
    if (s.c2p_rebuild_mode != CONF_UNSET_NUM) {
        wpi_mdl_set_c2p_rebuild_mode(s.c2p_rebuild_mode);
    }
    if (s.ukey_login != CONF_UNSET_FLAG) {
        wpi_mdl_set_ukey_login(static_cast<uint8_t>(s.ukey_login));
    }
    if (conf->trace_path != nullptr && conf->trace_path[0] != '\0') {
        wpi_trace_init(conf->trace_path);
    }
    if (conf->use_con_pool != CONF_UNSET_FLAG) {
        wpi_mdl_set_use_sess_pool(static_cast<uint8_t>(conf->use_con_pool));
    }
    if (u32_setting(conf->con_cache_size, &v)) {
        wpi_mdl_set_sess_cache_num(v);
    }
    if (conf->udp_max_idle != CONF_UNSET_NUM) {
        wpi_mdl_set_udp_max_idle(conf->udp_max_idle);
    }
    if (conf->udp_btu_count != CONF_UNSET_NUM) {
        wpi_mdl_set_udp_btu_count(conf->udp_btu_count);
    }
    if (conf->address_remap.count != 0) {
        wpi_mdl_set_address_remap_lst(&conf->address_remap);
    }
    if (conf->user_remap.count != 0) {
        wpi_mdl_set_user_remap_lst(&conf->user_remap);
    }
    if (conf->wallet_location[0] != '\0') {
        wpi_mdl_set_wallet_dir(conf->wallet_location);
    }
    if (conf->ssl_config != nullptr) {
        wpi_mdl_set_ssl(conf->ssl_config);
        // The record's copy holds the passwords too.
        volatile char *p = conf->ssl_config;
        while (*p != '\0') {
            *p++ = 0;
        }
    }
    if (conf->wpi_tcp_detect != CONF_UNSET_FLAG) {
        wpi_mdl_set_tcp_detect(static_cast<uint8_t>(conf->wpi_tcp_detect));
    }
    if (conf->fnum2char_mode != CONF_UNSET_NUM) {
        wpi_mdl_set_fnum2char_mode(static_cast<uint8_t>(conf->fnum2char_mode));
    }
    if (u32_setting(conf->detect_timeout, &v)) {
        wpi_mdl_set_detect_timeout(v);
    }
    if (conf->libssl_load_path[0] != '\0') {
        wpi_mdl_set_libssl_path(conf->libssl_load_path);
    }
}

namespace
{
// Under the start-up lock, as the start-up count is.
bool g_cyt_started = false;
} // namespace

namespace
{

// Takes back what start-up did before a failure, the start count included,
// so that a later start-up runs every step again.
void undo_start(bool transport)
{
    if (transport) {
        comm_global_zid_adapt_free(wpi_mdl_get_env());
        comm_localhost_destroy();
    }
    wpi_deinit_module_ele();
    di_mem_deinit(&wpi_mem_mgmt);
    os_mutex2_deinit();
}

// The statement side the round trip and the fail-over call through: only
// this layer sees both them and the statement code.
const wpi_stmt_side kStmtSide = {wpi_replay_sync_task, wpi_msg_reprepare_if_necessary,
                                 wpi_commit_inner, wpi_unable_stmts, wpi_rebuild_stmt};

} // namespace

int32_t wpi_init_low(void)
{
    int32_t n = wpi_init_n_fix_inc();
    if (n > 1) {
        return n;
    }
    wpi_set_stmt_side(&kStmtSide);
    int32_t r = ignore_sigpipe();
    if (r < 0) {
        return r;
    }
    // Each start-up decides the trace anew: a restart without WPI_TRACE
    // traces nothing.
    wpi_trace_init(nullptr);
    di_mem_init(0, &wpi_mem_mgmt, kLeakFile);
    (void)os_mutex2_init(); // the count it answers is the layer's own
    wpi_init_module_ele();

    int32_t zid_flag = 1;
    char zid_text[CONF_ZID_MAX_LEN + 1] = "";
    // A file read short of memory is no picture of it: start-up fails
    // rather than run with services or settings missing.
    if (wpi_read_cfg_ipv6_zid_flag(&zid_flag, zid_text) == CONF_E_NO_MEMORY) {
        undo_start(false);
        return CONF_E_NO_MEMORY;
    }
    // The transport with the process-wide zone-id list; a local address list
    // that cannot be read only leaves local addresses unknown.
    (void)comm_init(wpi_mdl_get_env(), zid_flag, zid_text, 1, 128, 512, 100);

    int32_t code_page = 0;
    int32_t language = 0;
    mout_get_local_code_ex(&code_page, &language);
    wpi_mdl_set_local_coding(code_page);
    wpi_mdl_set_langid(language);
    wpi_mdl_set_tz(static_cast<int16_t>(utl_get_local_tz()));

    conf_global_conf conf;
    char path[CONF_SVC_PATH_BUF_SIZE] = "";
    int64_t mtime = 0;
    // No file: the defaults.
    if (conf_get_global_conf_value2(CONF_OPT_WPI, &conf, path, &mtime) == CONF_E_NO_MEMORY) {
        conf_destroy_global_conf(&conf);
        undo_start(true);
        return CONF_E_NO_MEMORY;
    }
    wpi_mdl_set_wvsvc_infos(path, mtime);
    wpi_mdl_copy_conf(&conf);
    wpi_mdl_store_svc_lists(&conf.services, 1);
    wpi_mdl_set_svc_name_lst(&conf.services);
    conf_destroy_global_conf(&conf);

    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    if (cpr_zlib_loaded() == 1) {
        wpi_mdl_set_msgcpr_fun_id(cpr_snap_loaded() == 1 ? 1 : 0);
    } else {
        wpi_mdl_set_compress_msg(0);
    }
    // TLS and TLCP: a library that does not load leaves that transport
    // unavailable; a login whose server asks for it then fails.
    (void)vio_ssl_client_init(wpi_mdl_get_libssl_path());
    (void)vio_gmssl_client_init();
    // The cipher catalogue: login needs it for the session key. A library
    // that cannot be loaded leaves the state word negative, which login
    // reports; the start-up itself goes on.
    g_cyt_started = cyt_sys_init(nullptr) == 0;
    // Kerberos: a missing library only leaves "///" logins unavailable.
    wv_auth_init();
    (void)wpi_fenc_init();
    // The date names and the UDP state start here.

    wpi_mdl_set_initialized(1);
    return 1;
}

int32_t wpi_deinit_low(void)
{
    int32_t n = wpi_init_n_fix_dec();
    if (n != 0) {
        return n;
    }
    // The TCP detect thread and the UDP state stop here.
    wpi_destroy_tcp_detect_thread();
    wpi_deinit_module_ele();
    vioudp_client_sys_end();
    cpr_dll_deinit();
    // Before the crypto library goes: the cached master keys are its objects.
    wpi_fenc_deinit(); // wipes the cached plain column keys
    if (g_cyt_started) {
        cyt_sys_destroy(nullptr);
        g_cyt_started = false;
    }
    wv_auth_destroy();
    vio_ssl_client_destroy();
    vio_gmssl_client_destroy();
    // What start-up gave the transport; the RDMA context stays, since other
    // users of the transport in the process (a host's listeners) may still
    // hold its objects.
    comm_global_zid_adapt_free(wpi_mdl_get_env());
    comm_localhost_destroy();
    di_mem_deinit(&wpi_mem_mgmt);
    os_mutex2_deinit();
    return 0;
}

WV_EXPORT int32_t wpi_init(void)
{
    wpi_init_enter();
    (void)wpi_init_low(); // callers learn the outcome from the flag
    return wpi_init_leave();
}

WV_EXPORT int32_t wpi_deinit(void)
{
    if (wpi_mdl_get_initialized() == 0) {
        return 0;
    }
    wpi_init_enter();
    (void)wpi_deinit_low(); // the count left is nobody's business
    wpi_init_leave();
    return 0;
}

WV_EXPORT int32_t wpi_module_init(void)
{
    if (wpi_mdl_get_initialized() == 1) {
        return 0;
    }
    wpi_init();
    return wpi_mdl_get_initialized() == 1 ? 0 : -1;
}

WV_EXPORT int32_t wpi_module_deinit(void)
{
    if (wpi_mdl_get_initialized() == 1) {
        wpi_deinit();
    }
    return 0;
}
