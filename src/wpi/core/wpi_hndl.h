// The environment and connection records, and the one shape every exported
// call of the interface has.
#pragma once

#include <stdint.h>

#include "base/c_barrier.h"
#include "wpi/core/conn.h"
#include "wpi/core/diag.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/os_event.h"
#include "wv/os_mutex.h"
#include "wv/wpi.h"

struct wpi_con;
struct wpi_stmt;
struct wpi_desc;
struct wpi_lob;
struct wpi_bfile;
struct wpi_obj;
struct wpi_objdesc;
typedef struct comm_port comm_port;

// A list of child handles, linked through their prev and next members.
template <class T> struct wpi_list {
    int32_t count;
    T *first;
    T *last;
};

template <class T> inline void wpi_list_init(wpi_list<T> *l)
{
    l->count = 0;
    l->first = l->last = nullptr;
}

template <class T> inline void wpi_list_append(wpi_list<T> *l, T *h)
{
    h->prev = l->last;
    h->next = nullptr;
    (l->last != nullptr ? l->last->next : l->first) = h;
    l->last = h;
    l->count++;
}

template <class T> inline void wpi_list_remove(wpi_list<T> *l, T *h)
{
    (h->prev != nullptr ? h->prev->next : l->first) = h->next;
    (h->next != nullptr ? h->next->prev : l->last) = h->prev;
    h->prev = h->next = nullptr;
    l->count--;
}

#define WPI_OWN_SVC_DIR_SIZE 256
typedef struct comm_zid_adapt comm_zid_adapt;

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
#define WPI_DTFMT_SIZE 76

// The login key of a connection's server block; the login fills the rest.
struct wpi_key_info {
    char server[WPI_SERVER_NAME_SIZE];
    uint16_t port;
    int32_t reuse_word; // 0: the key may be shared by pooled sessions
    int32_t isolation;  // transaction isolation, 1 at creation
    // The login's texts; the widths hold the terminator.
    char user[264];
    char password[129];
    char answer[131];
    int32_t access_mode;
    int32_t compress; // 2 compression wanted at startup, else 0
    int32_t tls_kind; // what the startup reply asked for
    int32_t mpp_login;
    // What the startup reply stored.
    int32_t startup_value24;
    int32_t svr_code; // the server's code page by this library's ids
    int32_t cpr_mode;
    int32_t case_sensitive;
    uint8_t stmt_flag;    // reply byte 42, copied by statements made later
    uint8_t env_in_login; // reply byte 47
    char svr_version[129];
    uint32_t svr_version_num;
    uint8_t challenge[128];
    uint16_t challenge_len;
    int64_t session_id;
    // What the login reply stored.
    int32_t max_row_size;
    int32_t login_value24;
    uint8_t ddl_autocommit;
    uint8_t str_case;
    uint8_t c2p_value34;
    uint8_t lob_locator;
    uint8_t wide_lob;
    uint16_t pwd_life; // password life remaining; 0xFFFF unknown
    char instance_name[129];
    char schema[129];
    char last_login_ip[65];
    char last_login_dt[33];
    int32_t failed_attempts;
    int32_t login_value2;
    int32_t pwd_grace;
    char svr_text40[41];
    char svr_text128[129];
    char catalog[129];
    int16_t svr_mode;  // 0 normal, 1 primary, 2 standby; -1 unknown
    int16_t svr_state; // 3 mount, 4 open, 5 suspend; -1 unknown
    uint8_t svr_flag;
    uint8_t ctl_node;
    char ssl_path[257];
    char ssl_pwd[513];
    char ukey_name[129];
    char ukey_pin[513];
    uint8_t dtfmt_switch;
    uint8_t tls_flag;
    uint8_t prepare_sid; // login reply byte 63: prepares carry the session id
};

// The server block: the transport port first, then the login key.
struct con_svr_info {
    comm_port *port;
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

// Bits of wpi_app_settings::set: which attribute the application gave.
enum wpi_app_setting : uint32_t {
    WPI_APP_LOGIN_TIMEOUT = 1u << 0,
    WPI_APP_RW_SEPARATE = 1u << 1,
    WPI_APP_RW_PERCENT = 1u << 2,
    WPI_APP_UDP_SWITCH = 1u << 3,
    WPI_APP_INET_TYPE = 1u << 4,
    WPI_APP_LOGIN_CERT = 1u << 5,
    WPI_APP_SHAKE_CRYPTO = 1u << 6,
};

struct wpi_app_settings {
    uint32_t set;
    int32_t login_timeout;
    uint8_t rw_separate;
    int32_t rw_percent;
    int32_t udp_switch;
    int32_t inet_type;
    char login_cert[257];
    char shake_crypto[129];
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

    // ---- The session: server blocks, port state, buffers, sync tasks ----
    // `svr` is the primary block; the standby block lives only while a
    // standby login of read-write separation is in force.
    con_svr_info *standby_svr;
    os_shared_mutex exchange_mutex; // one round trip, the login marks
    uint8_t exchange_ready;
    uint8_t connected;
    uint64_t generation; // + 1 at every login mark
    wpi_con_svc svc;
    int32_t con_timeout;
    int32_t login_timeout; // ms, the transport's connect time-out
    uint8_t compatible_mode;
    comm_zid_adapt *zid_adapt;
    char os_name[WPI_APP_NAME_SIZE];
    char host_name[128];
    uint8_t rw_separate;
    int32_t rw_percent;
    uint8_t switching;
    // The block pointers and their ports may be read by a kill from another
    // thread: they change and are freed only under this flag (a spin lock,
    // wpi_ports_lock), and a port's socket closes only under the
    // transport's own lock (comm_port_cut).
    uint8_t ports_busy;
    uint8_t kill_due; // a kill is cutting the transport: no fail-over for it
    // A login (wpi_login) in progress and whether a kill cut it (both
    // atomic: a kill reads and sets them from another thread), and its end
    // as LOGIN_TIMEOUT gives it (monotonic ms; 0 none).
    uint8_t login_busy;
    uint8_t login_cut;
    int64_t login_end_ms;
    uint8_t force_primary;
    char standby_host[66];
    int16_t standby_port;
    int16_t standby_value;
    char *svr_opts;
    char svr_opts_inline[128];
    uint32_t svr_opts_cap;
    uint32_t svr_opts_len;
    uint8_t trx_pending;
    uint8_t trx_pending2;
    uint8_t autocommit;
    uint8_t trx_clean;
    int32_t udp_switch;
    int32_t udp_trace_mode;
    uint16_t msg_version; // the protocol level of the startup reply
    int32_t login_suite;  // login cipher-suite index
    int32_t ukey_kind;    // crypto-device login kind, 0 none
    void *ukey_hdl[2];
    // The login reply's session facts kept on the connection.
    uint8_t exec_value39;
    uint8_t c2p_value54;
    int32_t fetch_pkg_size;
    uint8_t ora_date_fmt;
    int32_t max_hpno;
    int16_t max_epno;
    int16_t epno_bits;
    int16_t real_bits;
    int16_t time_zone;
    int16_t svr_time_zone; // the database's, from the login reply
    // Compiled formats in record order, under dtfmt_lock.
    wpi_dtfmt dtfmt_c[5];
    os_rwlock dtfmt_lock;
    char num_chars[3]; // decimal character, group character
    uint8_t xa_flag;
    // The service settings, from the module and then the service's section.
    uint8_t login_encrypt;
    uint16_t login_mode;
    int32_t ep_selector;
    int32_t auto_reconnect;
    int64_t switch_time;
    int64_t switch_interval;
    uint8_t dec2doub;
    uint8_t chr_chk;
    uint8_t chr_trunc;
    uint8_t login_wsc_ctrl;
    int32_t tcp_ack_timeout;
    char login_cert[257];
    char shake_crypto[129];
    uint8_t prepare_opt;
    int32_t *reconnect_errors;
    int32_t n_reconnect_errors;
    int32_t vchr_mxsz;
    uint8_t msg_chk;
    int32_t rebuild_mode;
    uint8_t ukey_login;
    int32_t svr_compat_mode;
    char new_password[129];
    uint8_t redirect_busy;
    uint8_t redirect_due;
    char redirect_target[65];
    uint8_t redirect_by_addr;
    svc_addr redirect_addr;
    uint8_t fe_mode;
    os_event2 switch_event;
    // Sync-task queue, under `mutex`; sync_owner is the replaying thread.
    int32_t n_sync;
    sync_tsk *sync_first;
    sync_tsk *sync_last;
    int32_t sync_owner;
    os_event2 sync_event;
    uint8_t sync_lost; // a task could not be queued: the next round trip fails
    int64_t query_timeout;
    int64_t max_rows;
    uint8_t challenge_due;
    int32_t challenge_idx;
    // Message buffers: `own_msgbuf` is handed out first; buffers are reused
    // first in, first out and freed only with the connection.
    int32_t n_free_bufs;
    msgbuf *free_first;
    msgbuf *free_last;
    int32_t n_busy_bufs;
    msgbuf *busy_first;
    msgbuf *busy_last;
    msgbuf own_msgbuf;

    // ---- Child handles: the five lists are under `mutex` ----
    wpi_list<wpi_stmt> stmts;
    wpi_list<wpi_stmt> stmt_pool;
    wpi_list<wpi_desc> descs;
    wpi_list<wpi_lob> lobs;
    wpi_list<wpi_bfile> bfiles;
    // Object handles and object descriptors, also under `mutex`.
    wpi_list<wpi_obj> objs;
    wpi_list<wpi_objdesc> objdescs;
    int32_t pool_pending; // statements on their way into the pool
    uint8_t stmt_pool_on;
    uint8_t quote_replace;   // copied into statements allocated later
    int32_t cursor_rollback; // 1: a rollback closes every cursor
    uint8_t space_trunc;
    uint8_t tcname_lower;
    char own_svc_dir[WPI_OWN_SVC_DIR_SIZE];
    // The service taken from the file in own_svc_dir at login, the zone-id
    // list, keyword table and result-set cache of its section (each null
    // when the section gives none); all live until the logout mark.
    conf_svc_node *own_svc_node;
    comm_zid_adapt *own_zid;
    struct wpi_kw_table *own_kw;
    struct wpi_rs_cache_info *own_rs;
    // The service settings the application set by attribute: a logout or a
    // failed login puts the module's values back and then these over them,
    // so that the next login is made as the application asked.
    wpi_app_settings app;
};

// ---- The entry of an exported call ----------------------------------------

// What an exported call's entry does besides checking its handle.
enum wpi_entry_policy : uint32_t {
    WPI_TRACED = 1u << 0, // ENTER and EXIT entries while the trace is on
    WPI_CLEARS = 1u << 1, // the handle's records are cleared first
    WPI_USABLE = 1u << 2, // a statement whose connection went away answers
                          // WSQL_INVALID_HANDLE
    // A probe: a bad handle or a failure answers 0.
    WPI_ZERO_ON_FAIL = 1u << 3,
    // The ROWID calls have always named their connection "dhcont".
    WPI_ROWID_CON = 1u << 4,
};
inline constexpr uint32_t WPI_CALL = WPI_TRACED | WPI_CLEARS;
inline constexpr uint32_t WPI_STMT_CALL = WPI_CALL | WPI_USABLE;

#define WPI_HANDLE_BFILE 8

// The kind in the tag of each handle record. The object and BFILE kinds are
// the library's own (WPI_HANDLE_OBJ, WPI_HANDLE_OBJDESC, WPI_HANDLE_BFILE:
// their headers are checked against these values).
template <class T> constexpr int32_t wpi_hdl_kind()
{
    if constexpr (std::is_same_v<T, wpi_env>)
        return WSQL_HANDLE_ENV;
    else if constexpr (std::is_same_v<T, wpi_con>)
        return WSQL_HANDLE_DBC;
    else if constexpr (std::is_same_v<T, wpi_stmt>)
        return WSQL_HANDLE_STMT;
    else if constexpr (std::is_same_v<T, wpi_desc>)
        return WSQL_HANDLE_DESC;
    else if constexpr (std::is_same_v<T, wpi_lob>)
        return WSQL_HANDLE_LOB_LOCATOR;
    else if constexpr (std::is_same_v<T, wpi_obj>)
        return 6;
    else if constexpr (std::is_same_v<T, wpi_objdesc>)
        return 7;
    else {
        static_assert(std::is_same_v<T, wpi_bfile>, "not a handle record");
        return 8;
    }
}

// The one skeleton of an exported call on a handle of record type T (void:
// a call on no handle, whose body takes no argument): the trace's ENTER
// entry with the handle's line and those of args, the handle check as the
// policy P says, the body with no exception crossing the C boundary, the
// EXIT entry. The body takes the record and answers the call's result; the
// outputs in first are zeroed before the handle check.
template <class T, uint32_t P, class R = int16_t, class Args, class First, class Body>
inline R wpi_entry(const char *name, const void *h, const Args &args, const First &first,
                   const Body &body)
{
    constexpr R kBadHandle = (P & WPI_ZERO_ON_FAIL) != 0 ? R(0) : R(WSQL_INVALID_HANDLE);
    constexpr R kFailed = (P & WPI_ZERO_ON_FAIL) != 0 ? R(0) : R(WSQL_ERROR);
    auto entry = [&](bool exit, R r) {
        wpi_trc_args a(exit, static_cast<int16_t>(r));
        if constexpr (!std::is_void_v<T>) {
            a.ptr((P & WPI_ROWID_CON) != 0 ? "dhcont" : wpi_trc_hdl_name(wpi_hdl_kind<T>(), false),
                  h);
        }
        args.put(a);
        wpi_trc_entry(name, exit, static_cast<int16_t>(r), a);
    };
    if constexpr ((P & WPI_TRACED) != 0) {
        if (wpi_trc_on()) [[unlikely]]
            entry(false, R(0));
    }
    auto run = [&]() -> R {
        first();
        if constexpr (std::is_void_v<T>) {
            return static_cast<R>(body());
        } else {
            if (h == nullptr || hhead_magic_valid(h, wpi_hdl_kind<T>()) == 0) [[unlikely]]
                return kBadHandle;
            T *t = static_cast<T *>(const_cast<void *>(h));
            if constexpr ((P & WPI_CLEARS) != 0)
                wpi_diag_clear(&t->diag);
            if constexpr ((P & WPI_USABLE) != 0) {
                static_assert(std::is_same_v<T, wpi_stmt>, "only a statement can be unusable");
                if (t->usable == 0) [[unlikely]]
                    return kBadHandle;
            }
            return static_cast<R>(body(t));
        }
    };
    const R r = wv_c_barrier(kFailed, run);
    if constexpr ((P & WPI_TRACED) != 0) {
        if (wpi_trc_on()) [[unlikely]]
            entry(true, r);
    }
    return r;
}

// The outputs a call zeroes before its handle is checked, so that its
// caller finds 0 in them after any failure, a bad handle's included.
template <class... O> struct wpi_outs_first {
    std::tuple<O *...> outs;

    void operator()() const
    {
        std::apply([](O *...p) { ((p != nullptr ? void(*p = O{}) : void()), ...); }, outs);
    }
};
template <class... O> wpi_outs_first<O...> wpi_zero_first(O *...p)
{
    return {std::tuple<O *...>(p...)};
}

// The skeleton of a call whose outputs are not touched before the body.
template <class T, uint32_t P, class R = int16_t, class Args, class Body>
inline R wpi_entry(const char *name, const void *h, const Args &args, const Body &body)
{
    return wpi_entry<T, P, R>(name, h, args, wpi_outs_first<>{}, body);
}

// A call with no arguments besides its handle.
inline constexpr wpi_trc_list<> wpi_no_args{};

// The skeleton of a call that makes a handle of the kind under a parent of
// parent_kind: the trace shows the new handle on every exit. The body checks
// the parent itself.
template <class Body>
inline int16_t wpi_call_alloc(const char *name, int32_t parent_kind, void *parent, int32_t kind,
                              void **out, const Body &body)
{
    return wpi_entry<void, WPI_TRACED>(
        name, nullptr, wpi_args(wpi_arg::hdl{parent_kind, parent}, wpi_arg::out_addr{kind, out}),
        body);
}

// The skeleton of a call that frees one handle of the kind; the body checks
// it.
template <class Body>
inline int16_t wpi_call_free(const char *name, int32_t kind, void *handle, const Body &body)
{
    return wpi_entry<void, WPI_TRACED>(name, nullptr, wpi_args(wpi_arg::hdl{kind, handle}), body);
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
uint8_t wpi_con_dtfmt_modified(const wpi_con *con);

uint8_t wpi_con_pool_is_empty(const wpi_env *env);
uint8_t wpi_con_pool_is_full(const wpi_env *env);

// A record of the call interface on a connection, in its language.
void wpi_con_add_err(wpi_con *con, int32_t code);
void wpi_env_add_err(wpi_env *env, int32_t code);
// The same on a statement, with the server's text and the column and row it
// concerns when there are such (-1 for none), and on a descriptor, in its
// connection's language.
void wpi_stmt_add_err(wpi_stmt *stmt, int32_t code, const char *text = nullptr, int32_t column = -1,
                      int64_t row = -1);
void wpi_desc_add_err(wpi_desc *desc, int32_t code);

// The connection forms of the text routines: the connection's language and
// local code page.
int32_t wpi_error_msg_build(const wpi_con *con, const char *simplified, const char *traditional,
                            const char *english, char *output, int64_t output_size);
void wpi_lower_case(const wpi_con *con, char *text);
