// The environment and connection records, and the one shape every exported
// call of the interface has.
#pragma once

#include <stdint.h>

#include "wpi/diag.h"
#include "wpi/wpi_mdl.h"
#include "wpi/wpi_trc.h"
#include "wv/os_mutex.h"
#include "wv/wpi.h"

struct wpi_con;

struct wpi_con_list {
    int32_t count;
    wpi_con *first;
    wpi_con *last;
};

struct wpi_env {
    uint64_t tag;
    os_mutex2 mutex; // guards both lists
    int32_t language;
    int32_t local_code;
    int32_t env_flag;
    wpi_diag diag;
    wpi_con_list cons;
    wpi_con_list free_cons; // only a session pool would fill it
};

#define WPI_DEFAULT_PORT 5236
#define WPI_SERVER_NAME_SIZE 129
#define WPI_DTFMT_SIZE 64

// The login key of a connection's server block; the login fills the rest.
struct wpi_key_info {
    char server[WPI_SERVER_NAME_SIZE];
    uint16_t port;
    int32_t reuse_word; // 0: the key may be shared by pooled sessions
    int32_t isolation;  // transaction isolation, 1 at creation
};

// The server block: the transport port first, then the login key.
struct con_svr_info {
    void *port;
    wpi_key_info key;
};

// The text conversions of a connection: the modes are wpi_need_cnvt's for
// client to server (send) and server to client (receive).
struct wpi_cnvt_info {
    int32_t local_code;
    int32_t svr_code; // 0 until the startup reply
    int32_t lang_id;
    int32_t lang_id2;
    int32_t send_mode;
    int32_t recv_mode;
};

struct wpi_con {
    uint64_t tag;
    os_mutex2 mutex;
    wpi_env *env;
    uint8_t logged_in;
    int32_t language;
    int32_t local_code;
    wpi_diag diag;
    con_svr_info *svr;
    int32_t svr_selector; // 0 primary, 1 standby; atomic
    int32_t osauth_type;
    int32_t inet_type;
    int32_t svr_mode;  // 1 primary, 2 standby, else normal
    int32_t svr_state; // 3 mount, 4 open, 5 suspend, else unknown
    uint8_t unix_socket;
    uint8_t dtfmt_default;
    char dtfmt[5][WPI_DTFMT_SIZE];
    char app_name[WPI_APP_NAME_SIZE];
    uint8_t fnum2char_mode;
    wpi_cnvt_info cnvt_info;
    // Read-write separation: in force, the primary's share of transactions
    // in percent, and the transactions counted on each side (atomic).
    uint8_t rw_active;
    int32_t primary_share;
    int64_t primary_trx;
    int64_t standby_trx;
    wpi_con *prev;
    wpi_con *next;
    wpi_con *free_prev;
    wpi_con *free_next;
};

// ---- The shape of an exported call ----------------------------------------

// Trace entry, the body with no exception crossing the boundary, trace exit.
// The trace lambdas only run while the trace is on; the body checks its
// handle and clears its records through wpi_enter_handle.
template <class Enter, class Body, class Exit>
inline int16_t wpi_call(const Enter &enter, const Body &body, const Exit &exit)
{
    if (wpi_trc_on()) [[unlikely]] {
        enter();
    }
    int16_t r;
    try {
        r = body();
    } catch (...) {
        r = WSQL_ERROR;
    }
    if (wpi_trc_on()) [[unlikely]] {
        exit(r);
    }
    return r;
}

// The record of a handle of the kind after the tag check, with its records
// cleared; null (the call answers WSQL_INVALID_HANDLE) for a null handle or
// one of another kind, whose records stay untouched.
template <class T> inline T *wpi_enter_handle(void *handle, int32_t kind)
{
    if (handle == nullptr || hhead_magic_valid(handle, kind) == 0) [[unlikely]] {
        return nullptr;
    }
    T *h = static_cast<T *>(handle);
    wpi_diag_clear(&h->diag);
    return h;
}

// ---- Environment and connection -------------------------------------------

int16_t wpi_alloc_env_inner(dhenv *out);
int16_t wpi_free_env_inner(dhenv env);
int32_t wpi_init_env(wpi_env *env);
void wpi_deinit_env(wpi_env *env);

int16_t wpi_alloc_con_inner(dhenv env, dhcon *out);
int16_t wpi_free_con_inner(dhcon con);
int32_t wpi_init_con(wpi_con *con, wpi_env *env);
void wpi_deinit_con(wpi_con *con);
con_svr_info *wpi_alloc_con_svr_info(void);
void wpi_init_key_info(wpi_key_info *key);
uint8_t wpi_con_dtfmt_modified(const wpi_con *con);

uint8_t wpi_con_pool_is_empty(const wpi_env *env);
uint8_t wpi_con_pool_is_full(const wpi_env *env);

// A record of the call interface on a connection, in its language.
void wpi_con_add_err(wpi_con *con, int32_t code);
void wpi_env_add_err(wpi_env *env, int32_t code);

// The connection forms of the text routines: the connection's language and
// local code page.
int32_t wpi_error_msg_build(const wpi_con *con, const char *simplified, const char *traditional,
                            const char *english, char *output, int64_t output_size);
void wpi_lower_case(const wpi_con *con, char *text);
