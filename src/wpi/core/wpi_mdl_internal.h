// The module record itself: only the module's own sources touch its fields.
#pragma once

#include "wpi/core/wpi_mdl.h"

// The module's settings and shared state, all held inline in one record; the paths and names are
// fixed character arrays bounded by the size macros, so a longer text cannot be stored whole.
struct wpi_module_t {
    uint8_t initialized;
    // ctx is a session context stored in the record itself, while env is a separate pointer whose
    // target the record does not hold.
    sess_ctx ctx;
    sess_ctx *env;
    char wvsvc_path[WPI_WVSVC_PATH_SIZE];
    int64_t wvsvc_mtime;
    char app_name[WPI_APP_NAME_SIZE];
    char os_name[WPI_APP_NAME_SIZE];
    uint8_t can_modify;

    uint8_t use_sess_pool;
    os_mutex2 sess_pool_mutex;
    int32_t sess_cache_num;
    int32_t sess_pool_count;
    int32_t sess_pool_ports;

    uint8_t compress_msg;
    uint8_t msgcpr_fun_id;
    int64_t switch_time;
    int64_t switch_intv;
    uint8_t login_encrypt;
    int32_t langid;
    int32_t local_coding;
    int16_t tz;
    uint8_t dec2doub;
    uint8_t chr_chk;
    uint8_t chr_trunc;
    uint16_t login_mode;
    int32_t ep_selection;
    int32_t auto_reconnect;
    uint8_t rw_sep;
    int32_t rw_sep_percent;
    int32_t inet_type;
    int32_t enable_udp;
    int32_t udp_trace_mode;
    int32_t udp_max_idle;
    int32_t udp_btu_count;

    int32_t connect_timeout;
    int32_t ipv6_zid_flag;
    char login_cert[WPI_LOGIN_CERT_SIZE];
    char shake_crypto[WPI_SHAKE_CRYPTO_SIZE];
    uint8_t login_wsc_ctrl;
    int32_t tcp_ack_timeout;
    uint8_t prepare_opt;
    // The codes behind this pointer live outside the record; reconnect_error_count is the only
    // length kept beside it.
    int32_t *reconnect_errors;
    int32_t reconnect_error_count;
    int32_t vchr_mxsz_desc;
    int32_t c2p_rebuild_mode;
    uint8_t msg_chk;

    char wallet_dir[WPI_PATH_SIZE];
    char libssl_path[WPI_PATH_SIZE];
    uint8_t tcp_detect;
    uint8_t fnum2char_mode;
    int32_t detect_timeout;

    os_mutex2 module_mutex;
    int32_t start_count;
    uint32_t start_guard;
    uint8_t ukey_login;
};

// A single instance shared by every source that includes this header.
extern wpi_module_t g_wpi_mdl;
