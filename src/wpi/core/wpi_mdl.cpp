// The module record: every process-wide setting with its default, reached
// only through its getter and setter.
#include "wpi/core/wpi_mdl.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl_internal.h"
#include "wv/os_mem.h"
#include "wv/os_pipe.h"
#include "wv/os_thread.h"
#include "wv/utl_str.h"
#include "wv/wpi.h"

// The one module record, zero-initialised as a global until wpi_init_module_ele fills it. The
// getters and setters below read and write it without a lock; only the initialized flag uses
// atomic access.
wpi_module_t g_wpi_mdl;

namespace
{

// Copies at most size-1 bytes and always terminates, so size must be at least 1. A null src stores
// an empty text. For example, with size 4 and "abcdef", strnlen gives 3 and dst becomes "abc".
void copy_text(char *dst, size_t size, const char *src)
{
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

// Each use defines a plain getter and setter for one field. The setter stores the value unchecked,
// so keeping it in range is up to the callers.
#define WPI_MDL_PAIR(type, name, field)                                                            \
    type wpi_mdl_get_##name(void)                                                                  \
    {                                                                                              \
        return g_wpi_mdl.field;                                                                    \
    }                                                                                              \
    void wpi_mdl_set_##name(type value)                                                            \
    {                                                                                              \
        g_wpi_mdl.field = value;                                                                   \
    }
WPI_MDL_PAIR(uint8_t, compress_msg, compress_msg)
WPI_MDL_PAIR(uint8_t, msgcpr_fun_id, msgcpr_fun_id)
WPI_MDL_PAIR(int64_t, switch_time, switch_time)
WPI_MDL_PAIR(int64_t, switch_intv, switch_intv)
WPI_MDL_PAIR(uint8_t, login_encrypt, login_encrypt)
WPI_MDL_PAIR(int32_t, langid, langid)
WPI_MDL_PAIR(int32_t, local_coding, local_coding)
WPI_MDL_PAIR(int16_t, tz, tz)
WPI_MDL_PAIR(uint8_t, dec2doub, dec2doub)
WPI_MDL_PAIR(uint8_t, chr_chk, chr_chk)
WPI_MDL_PAIR(uint8_t, chr_trunc, chr_trunc)
WPI_MDL_PAIR(uint16_t, login_mode, login_mode)
WPI_MDL_PAIR(int32_t, ep_selection, ep_selection)
WPI_MDL_PAIR(int32_t, auto_reconnect, auto_reconnect)
WPI_MDL_PAIR(uint8_t, rw_sep, rw_sep)
WPI_MDL_PAIR(int32_t, rw_sep_percent, rw_sep_percent)
WPI_MDL_PAIR(int32_t, inet_type, inet_type)
WPI_MDL_PAIR(int32_t, enable_udp, enable_udp)
WPI_MDL_PAIR(int32_t, udp_trace_mode, udp_trace_mode)
WPI_MDL_PAIR(int32_t, udp_max_idle, udp_max_idle)
WPI_MDL_PAIR(int32_t, udp_btu_count, udp_btu_count)
WPI_MDL_PAIR(int32_t, connect_timeout, connect_timeout)
WPI_MDL_PAIR(int32_t, ipv6_zid_flag, ipv6_zid_flag)
WPI_MDL_PAIR(uint8_t, login_wsc_ctrl, login_wsc_ctrl)
WPI_MDL_PAIR(int32_t, tcp_ack_timeout, tcp_ack_timeout)
WPI_MDL_PAIR(uint8_t, prepare_opt, prepare_opt)
WPI_MDL_PAIR(int32_t, vchr_mxsz_desc, vchr_mxsz_desc)
WPI_MDL_PAIR(int32_t, c2p_rebuild_mode, c2p_rebuild_mode)
WPI_MDL_PAIR(uint8_t, msg_chk, msg_chk)
WPI_MDL_PAIR(uint8_t, ukey_login, ukey_login)
WPI_MDL_PAIR(uint8_t, tcp_detect, tcp_detect)
WPI_MDL_PAIR(uint8_t, fnum2char_mode, fnum2char_mode)
WPI_MDL_PAIR(int32_t, detect_timeout, detect_timeout)
WPI_MDL_PAIR(uint8_t, can_modify, can_modify)
#undef WPI_MDL_PAIR

// The session pool is never engaged: the switch is kept, its query says 0.
uint8_t wpi_mdl_get_use_sess_pool(void)
{
    // The stored switch is still kept, because wpi_mdl_set_sess_cache_num reads it.
    return 0;
}

// Only the value 1 also sets the cache count, to 20. Any other value leaves the count as it was.
void wpi_mdl_set_use_sess_pool(uint8_t value)
{
    g_wpi_mdl.use_sess_pool = value;
    if (value == 1) {
        g_wpi_mdl.sess_cache_num = 20;
    }
}

int32_t wpi_mdl_get_sess_cache_num(void)
{
    return g_wpi_mdl.sess_cache_num;
}

// The count changes only while the stored switch is 1; otherwise the call is ignored. Set the
// switch before the count.
void wpi_mdl_set_sess_cache_num(int32_t value)
{
    if (g_wpi_mdl.use_sess_pool == 1) {
        g_wpi_mdl.sess_cache_num = value;
    }
}

// Returns a pointer into the record, so a later set call changes what the caller sees.
const char *wpi_mdl_get_login_cert(void)
{
    return g_wpi_mdl.login_cert;
}

void wpi_mdl_set_login_cert(const char *text)
{
    copy_text(g_wpi_mdl.login_cert, sizeof g_wpi_mdl.login_cert, text);
}

const char *wpi_mdl_get_shake_crypto(void)
{
    return g_wpi_mdl.shake_crypto;
}

void wpi_mdl_set_shake_crypto(const char *text)
{
    copy_text(g_wpi_mdl.shake_crypto, sizeof g_wpi_mdl.shake_crypto, text);
}

// Copies the stored text with its terminator, so buffer must hold as many bytes as the record's
// field can.
void wpi_mdl_get_wallet_dir(char *buffer)
{
    memcpy(buffer, g_wpi_mdl.wallet_dir, strlen(g_wpi_mdl.wallet_dir) + 1);
}

void wpi_mdl_set_wallet_dir(const char *text)
{
    copy_text(g_wpi_mdl.wallet_dir, sizeof g_wpi_mdl.wallet_dir, text);
}

const char *wpi_mdl_get_libssl_path(void)
{
    return g_wpi_mdl.libssl_path;
}

void wpi_mdl_set_libssl_path(const char *text)
{
    copy_text(g_wpi_mdl.libssl_path, sizeof g_wpi_mdl.libssl_path, text);
}

// Stores the pointer itself, not a copy. The record owns the array from here on, and
// wpi_deinit_module_ele frees it when the stored count is nonzero.
void wpi_mdl_set_reconnect_errors(int32_t *codes, int32_t count)
{
    g_wpi_mdl.reconnect_errors = codes;
    g_wpi_mdl.reconnect_error_count = count;
}

// Both outputs are the record's own values. The array is shared by pointer, not copied.
void wpi_mdl_get_reconnect_errors(int32_t **codes, int32_t *count)
{
    *codes = g_wpi_mdl.reconnect_errors;
    *count = g_wpi_mdl.reconnect_error_count;
}

// Points at the record's own ctx once wpi_init_module_ele has run. Before that, the
// zero-initialised global gives null.
sess_ctx *wpi_mdl_get_env(void)
{
    return g_wpi_mdl.env;
}

const char *wpi_mdl_get_app_name(void)
{
    return g_wpi_mdl.app_name;
}

const char *wpi_mdl_get_os(void)
{
    return g_wpi_mdl.os_name;
}

// Leaves buffer terminated in every case: it is empty when len is not positive or the name can't
// be read. Up to len bytes are copied and then a terminator, so buffer needs len+1 bytes. For
// example, with len 128 and a 200-byte name, bytes 0..127 are copied and index 128 becomes the
// terminator.
void wpi_get_app_name(char *buffer, int32_t len)
{
    char name[OS_PRCS_NAME_SIZE];
    buffer[0] = '\0';
    if (len <= 0 || os_prcs_get_name(os_prcs_get_cur_id(), name, 0) != 0) {
        return;
    }
    size_t n = strnlen(name, static_cast<size_t>(len));
    memcpy(buffer, name, n);
    buffer[n] = '\0';
}

uint8_t wpi_mdl_get_initialized(void)
{
    // The acquire pairs with the release in the setter. A reader that sees 1 also sees the writes
    // made before the flag was set.
    return __atomic_load_n(&g_wpi_mdl.initialized, __ATOMIC_ACQUIRE);
}

void wpi_mdl_set_initialized(uint8_t flag)
{
    __atomic_store_n(&g_wpi_mdl.initialized, flag, __ATOMIC_RELEASE);
}

void wpi_module_svc_mutex_enter(void)
{
    os_mutex2_enter(&g_wpi_mdl.module_mutex);
}

void wpi_module_svc_mutex_exit(void)
{
    os_mutex2_exit(&g_wpi_mdl.module_mutex);
}

void wpi_init_module_ele(void)
{
    wpi_module_t &m = g_wpi_mdl;
    // The context is cleared before env is pointed at it. The session number -1 and the WPI flag
    // are its only set fields.
    memset(&m.ctx, 0, sizeof m.ctx);
    m.ctx.sess_no = -1;
    m.ctx.flags = SESS_FLAG_WPI;
    wpi_mdl_set_initialized(0);
    m.wvsvc_path[0] = '\0';
    m.wvsvc_mtime = 0;

    // Seeds rand with the time XORed with the context's address folded to 32 bits. Two starts in
    // the same second still get different seeds when the address differs.
    uintptr_t a = reinterpret_cast<uintptr_t>(&m.ctx);
    srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<uint32_t>(a ^ (a >> 32)));

    m.env = &m.ctx;
    // Passes one less than the field size because the terminator is written at index len.
    wpi_get_app_name(m.app_name, WPI_APP_NAME_SIZE - 1);
    wv_get_os(m.os_name);

    m.can_modify = 1;
    m.login_mode = 4;
    m.use_sess_pool = 0;
    m.sess_cache_num = 0;
    m.switch_time = 1;
    m.switch_intv = 200;
    m.compress_msg = 1;
    m.msgcpr_fun_id = 255;
    m.login_encrypt = 1;
    m.inet_type = 0;
    m.enable_udp = 2;
    m.udp_trace_mode = 0;
    m.udp_max_idle = 15;
    m.udp_btu_count = 8;
    m.ipv6_zid_flag = 1;
    m.connect_timeout = 5000;
    m.dec2doub = 0;
    m.chr_chk = 1;
    m.chr_trunc = 1;
    m.ep_selection = 0;
    m.auto_reconnect = 0;
    m.rw_sep = 0;
    m.rw_sep_percent = 25;
    m.login_cert[0] = '\0';
    m.shake_crypto[0] = '\0';
    m.login_wsc_ctrl = 0;
    m.tcp_ack_timeout = 0;
    m.reconnect_errors = nullptr;
    m.reconnect_error_count = 0;
    m.vchr_mxsz_desc = -1;
    m.c2p_rebuild_mode = -1;
    m.wallet_dir[0] = '\0';
    m.libssl_path[0] = '\0';
    m.msg_chk = 1;
    m.ukey_login = 0;
    m.prepare_opt = 0;
    m.tcp_detect = 1;
    m.fnum2char_mode = 1;
    m.detect_timeout = 0;

    // The lists and both mutexes are created after the defaults. wpi_deinit_module_ele frees them,
    // so each init pairs with one deinit.
    wpi_svc_lists_init();
    m.sess_pool_count = 0;
    m.sess_pool_ports = 0;
    os_mutex2_create(&m.sess_pool_mutex);
    os_mutex2_create(&m.module_mutex);
}

void wpi_deinit_module_ele(void)
{
    wpi_module_t &m = g_wpi_mdl;
    // The pool never holds a port (its switch reads 0): only its mutex.
    os_mutex2_free(&m.sess_pool_mutex);
    wpi_svc_lists_deinit();
    // The array is freed only when a count was stored with it. The pointer and count are then
    // cleared, so a repeat call frees nothing twice.
    if (m.reconnect_error_count != 0) {
        os_free(m.reconnect_errors);
    }
    m.reconnect_errors = nullptr;
    m.reconnect_error_count = 0;
    // Resets the start counter so that a later start counts from zero again.
    m.start_count = 0;
    os_mutex2_free(&m.module_mutex);
    // Cleared last, after everything it guards has been released.
    wpi_mdl_set_initialized(0);
}

void wpi_init_enter(void)
{
    // Spin lock on start_guard: the caller whose increment yields 1 holds it. Any other caller
    // undoes its increment and sleeps before retrying, so wpi_init_leave must follow every entry.
    while (di_interlock_inc(&g_wpi_mdl.start_guard) != 1) {
        di_interlock_dec(&g_wpi_mdl.start_guard);
        os_thread_sleep_low(1);
    }
}

int32_t wpi_init_leave(void)
{
    // Returns the guard after the decrement. That is 0 when no other thread was trying to enter at
    // that moment.
    return static_cast<int32_t>(di_interlock_dec(&g_wpi_mdl.start_guard));
}

int32_t wpi_init_n_fix_inc(void)
{
    // Unlike start_guard, this counter is not atomic. Concurrent callers need wpi_init_enter held
    // around it.
    return ++g_wpi_mdl.start_count;
}

int32_t wpi_init_n_fix_dec(void)
{
    return --g_wpi_mdl.start_count;
}

int32_t wpi_init_count(void)
{
    return g_wpi_mdl.start_count;
}

// A connection takes some thirty of the settings as it is made, and
// connections are made often: one call copies them all.
void wpi_mdl_init_con_settings(wpi_con *con)
{
    const wpi_module_t &m = g_wpi_mdl;
    // Every value is read at the moment of the call. A later change to a setting leaves an
    // existing connection as it was, apart from the shared reconnect array.
    con->time_zone = m.tz;
    con->login_encrypt = m.login_encrypt;
    con->login_mode = m.login_mode;
    con->ep_selector = m.ep_selection;
    con->auto_reconnect = m.auto_reconnect;
    con->switch_time = m.switch_time;
    con->switch_interval = m.switch_intv;
    con->dec2doub = m.dec2doub;
    con->chr_chk = m.chr_chk;
    con->chr_trunc = m.chr_trunc;
    con->rw_separate = m.rw_sep;
    con->rw_percent = m.rw_sep_percent;
    con->udp_switch = m.enable_udp;
    con->inet_type = m.inet_type;
    con->udp_trace_mode = m.udp_trace_mode;
    con->login_timeout = m.connect_timeout;
    // The texts go into the connection's own buffers and are truncated to their sizes.
    copy_text(con->login_cert, sizeof con->login_cert, m.login_cert);
    copy_text(con->shake_crypto, sizeof con->shake_crypto, m.shake_crypto);
    con->login_wsc_ctrl = m.login_wsc_ctrl;
    con->tcp_ack_timeout = m.tcp_ack_timeout;
    // Shared by pointer with the record, so the array stays owned by the module and is freed at
    // shut-down.
    con->reconnect_errors = m.reconnect_errors;
    con->n_reconnect_errors = m.reconnect_error_count;
    con->prepare_opt = m.prepare_opt;
    con->msg_chk = m.msg_chk;
    con->vchr_mxsz = m.vchr_mxsz_desc;
    con->rebuild_mode = m.c2p_rebuild_mode;
    con->ukey_login = m.ukey_login;
}
