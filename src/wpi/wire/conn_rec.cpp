// The session part of a connection record: its start and end, the login
// key test, the address list, the message-buffer pool, the sync-task queue
// and the login and logout marks.
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "os/shared_slot.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/svr_choice.h"
#include "wpi/core/tcp_detect.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_msg.h"
#include "wv/comm.h"
#include "wv/mout.h"
#include "wv/os_thread.h"
#include "wv/wpi_mem_track.h"

namespace
{

void *rec_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

bool same_host(const char *a, const char *b)
{
    if (strcasecmp(a, b) == 0)
        return true;
    auto local = [](const char *h) {
        return strcmp(h, "127.0.0.1") == 0 || strcasecmp(h, "localhost") == 0;
    };
    return local(a) && local(b);
}

void copy_text(char *dst, size_t size, const char *src)
{
    size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// Frees a chain of a connection's message buffers: the embedded one keeps
// its record, the others go with theirs.
void free_msgbuf_chain(msgbuf *b)
{
    while (b != nullptr) {
        msgbuf *next = b->next;
        if (b->kind == MSGBUF_KIND_OTHER)
            wpi_free_msgbuf_all(b);
        else
            wpi_deinit_msgbuf(b);
        b = next;
    }
}

} // namespace

void wpi_init_key_info(wpi_key_info *key)
{
    memset(key, 0, sizeof *key);
    key->port = WPI_DEFAULT_PORT;
    key->isolation = 1;
    key->access_mode = 0;
    key->pwd_life = 0xFFFF;
    key->svr_mode = -1;
    key->svr_state = -1;
    key->compress = wpi_mdl_get_compress_msg() != 0 ? 2 : 0;
    key->mpp_login = 0;
}

con_svr_info *wpi_alloc_con_svr_info(void)
{
    // The key is nearly all of the block, and wpi_init_key_info zeroes it
    // before anyone can reach the block: zeroing it here too was a second
    // pass over three kilobytes on every connection made.
    auto *svr = static_cast<con_svr_info *>(rec_alloc(sizeof(con_svr_info)));
    if (svr != nullptr)
        svr->port = nullptr;
    return svr;
}

void wpi_free_svr_block(con_svr_info *block)
{
    wpi_wipe_key_secrets(&block->key);
    di_free(&wpi_mem_mgmt, block);
}

void wpi_wipe(void *p, size_t n)
{
    explicit_bzero(p, n);
}

// ---- Login key ------------------------------------------------------------------

uint8_t wpi_key_info_is_equ(const wpi_key_info *a, const wpi_key_info *b)
{
    // The two option words compare as one 64-bit value.
    uint64_t oa = (static_cast<uint64_t>(static_cast<uint32_t>(a->isolation)) << 32) |
                  static_cast<uint32_t>(a->access_mode);
    uint64_t ob = (static_cast<uint64_t>(static_cast<uint32_t>(b->isolation)) << 32) |
                  static_cast<uint32_t>(b->access_mode);
    return oa == ob && a->port == b->port && strcasecmp(a->user, b->user) == 0 &&
           strcmp(a->password, b->password) == 0 && same_host(a->server, b->server);
}

void wpi_wipe_key_secrets(wpi_key_info *key)
{
    wpi_wipe(key->password, sizeof key->password);
    wpi_wipe(key->answer, sizeof key->answer);
    wpi_wipe(key->ssl_pwd, sizeof key->ssl_pwd);
    wpi_wipe(key->ukey_pin, sizeof key->ukey_pin);
}

// ---- Address list -----------------------------------------------------------------

void wpi_init_con_svc(wpi_con_svc *svc)
{
    memset(svc, 0, sizeof *svc);
    svc->capacity = WPI_CON_SVC_INLINE;
    svc->addrs = svc->inline_addrs;
    svc->marks = svc->inline_marks;
}

void wpi_reset_con_svc(wpi_con_svc *svc)
{
    if (svc->addrs != svc->inline_addrs)
        di_free(&wpi_mem_mgmt, svc->addrs); // the marks share the block
    svc->addrs = svc->inline_addrs;
    svc->marks = svc->inline_marks;
    svc->count = 0;
    svc->capacity = WPI_CON_SVC_INLINE;
    svc->marks[0] = 0;
    svc->name[0] = '\0';
}

int32_t wpi_con_svc_add(wpi_con_svc *svc, const char *host, uint16_t port, uint16_t default_port)
{
    if (svc->count == svc->capacity) {
        uint32_t cap = svc->capacity + 2;
        auto *block = static_cast<uint8_t *>(rec_alloc(static_cast<size_t>(cap) * 69));
        if (block == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        auto *addrs = reinterpret_cast<svc_addr *>(block);
        uint8_t *marks = block + static_cast<size_t>(cap) * sizeof(svc_addr);
        memcpy(addrs, svc->addrs, svc->count * sizeof(svc_addr));
        memcpy(marks, svc->marks, svc->count);
        memset(marks + svc->count, 0, cap - svc->count);
        if (svc->addrs != svc->inline_addrs)
            di_free(&wpi_mem_mgmt, svc->addrs);
        svc->addrs = addrs;
        svc->marks = marks;
        svc->capacity = cap;
    }
    svc_addr *a = &svc->addrs[svc->count];
    copy_text(a->host, sizeof a->host, host);
    a->port = port == 0xFFFF ? default_port : port;
    svc->marks[svc->count] = 0;
    svc->count++;
    return 0;
}

// ---- Start and end ------------------------------------------------------------------

int32_t wpi_init_con_session(wpi_con *con)
{
    con->app.set = 0;
    con->own_svc_node = nullptr;
    con->own_zid = nullptr;
    con->own_kw = nullptr;
    con->own_rs = nullptr;
    con->standby_svr = nullptr;
    con->ports_busy = 0;
    con->kill_due = 0;
    con->login_busy = 0;
    con->login_cut = 0;
    con->login_end_ms = 0;
    con->exchange_ready = 0;
    con->connected = 0;
    con->generation = 0;
    wpi_init_con_svc(&con->svc);
    con->con_timeout = 0;
    con->compatible_mode = 0;
    copy_text(con->os_name, sizeof con->os_name, wpi_mdl_get_os());
    wpi_get_host_name(con->host_name, sizeof con->host_name - 1);
    con->switching = 0;
    con->force_primary = 0;
    con->standby_host[0] = '\0';
    con->standby_port = -1;
    con->standby_value = 0;
    con->svr_opts = con->svr_opts_inline;
    con->svr_opts_inline[0] = '\0';
    con->svr_opts_cap = sizeof con->svr_opts_inline;
    con->svr_opts_len = 0;
    con->trx_pending = 0;
    con->trx_pending2 = 0;
    con->autocommit = 1;
    con->trx_clean = 1;
    con->msg_version = 0;
    con->login_suite = 0;
    con->ukey_kind = 0;
    con->ukey_hdl[0] = con->ukey_hdl[1] = nullptr;
    con->exec_value39 = 0;
    con->c2p_value54 = 0;
    con->fetch_pkg_size = 0;
    con->ora_date_fmt = 0;
    con->max_hpno = 0;
    con->max_epno = 0;
    con->epno_bits = 0;
    con->real_bits = 0;
    // A server at message version 16 or above may not tell its compatible
    // mode; every conversion context copies it.
    con->svr_compat_mode = 0;
    con->svr_time_zone = 0;
    for (auto &h : con->dtfmt_c)
        wpi_init_dtfmt(&h);
    memcpy(con->num_chars, ".,", 3);
    con->xa_flag = 0;
    con->new_password[0] = '\0';
    con->redirect_busy = 0;
    con->redirect_due = 0;
    con->redirect_target[0] = '\0';
    con->redirect_by_addr = 0;
    memset(&con->redirect_addr, 0, sizeof con->redirect_addr);
    con->fe_mode = 0;
    con->n_sync = 0;
    con->sync_first = con->sync_last = nullptr;
    con->sync_owner = -1;
    con->sync_lost = 0;
    con->query_timeout = 0;
    con->max_rows = INT64_MAX;
    con->challenge_due = 0;
    con->challenge_idx = 0;
    // The module's settings, the time zone, connect time-out, transport kind
    // and reconnect codes among them, are copied here once.
    wpi_init_svc_conf(con);

    msgbuf_init(&con->own_msgbuf, MSGBUF_KIND_CON);
    con->own_msgbuf.prev = con->own_msgbuf.next = nullptr;
    con->free_first = con->free_last = &con->own_msgbuf;
    con->n_free_bufs = 1;
    con->busy_first = con->busy_last = nullptr;
    con->n_busy_bufs = 0;

    // Connections are made and freed often: their exchange mutexes share
    // shared pages instead of mapping one each.
    char text[OS_SHARED_MUTEX_ERR_SIZE];
    text[0] = '\0';
    if (wv::os::shared_slot_create(&con->exchange_mutex, text) != 1) {
        // The system's message is in the system's code page; the record is
        // read in the environment's.
        int32_t os_code = 0;
        mout_get_os_code_ex(&os_code, nullptr);
        char shown[4 * OS_SHARED_MUTEX_ERR_SIZE];
        wpi_os_text_for(text, os_code, con->env->local_code, shown, sizeof shown);
        wpi_diag_add_rec(&con->env->diag, WPI_ERR_INTERNAL, -1, -1, shown, con->env->language,
                         con->env->local_code);
        msgbuf_free_tail(&con->own_msgbuf);
        return -1;
    }
    con->exchange_ready = 1;
    os_rwlock_create(&con->dtfmt_lock);
    // Both events are made reset.
    os_event2_create(&con->switch_event);
    os_event2_create(&con->sync_event);
    return 0;
}

void wpi_deinit_con_session(wpi_con *con)
{
    // No other thread reaches the connection any more (it is unlinked from
    // its environment, or was never linked), so its mutex would guard
    // nothing here: the lists are walked without it.
    free_msgbuf_chain(con->free_first);
    // A buffer still handed out is the caller's fault; it is freed all the
    // same instead of left behind.
    free_msgbuf_chain(con->busy_first);
    con->free_first = con->free_last = con->busy_first = con->busy_last = nullptr;
    con->n_free_bufs = con->n_busy_bufs = 0;

    if (con->svr_opts != con->svr_opts_inline)
        di_free(&wpi_mem_mgmt, con->svr_opts);
    con->svr_opts = con->svr_opts_inline;
    for (auto &h : con->dtfmt_c)
        wpi_deinit_dtfmt(&h);
    os_rwlock_free(&con->dtfmt_lock);
    wpi_reset_con_svc(&con->svc);
    wpi_free_own_svc(con);
    if ((con->svr != nullptr && con->svr->port != nullptr) || con->standby_svr != nullptr) {
        // A port may still be held by the detect thread: the full release
        // waits for it.
        wpi_free_con_svr(con, 0);
    } else {
        // Nothing else holds the blocks or the queue: the spin lock and the
        // mutex of the full release, and its resetting of fields about to
        // be freed, would change nothing.
        if (con->svr != nullptr)
            wpi_free_svr_block(con->svr);
        con->svr = nullptr;
        wpi_destroy_all_sync_tsk_low(con);
    }
    wpi_wipe(con->new_password, sizeof con->new_password);
    if (con->exchange_ready) {
        wv::os::shared_slot_free(&con->exchange_mutex);
        con->exchange_ready = 0;
    }
    os_event2_free(&con->switch_event);
    os_event2_free(&con->sync_event);
}

void wpi_init_con_cnvt_info(wpi_con *con)
{
    con->cnvt_info.lang_id = con->env->language;
    con->cnvt_info.lang_id2 = con->env->language;
    con->cnvt_info.local_code = con->env->local_code;
    con->cnvt_info.svr_code = 0;
    con->cnvt_info.send_mode = 0;
    con->cnvt_info.recv_mode = 0;
    con->language = con->env->language;
    con->local_code = con->env->local_code;
}

void wpi_reset_con(wpi_con *con)
{
    wpi_diag_clear(&con->diag);
    con->logged_in = 0;
    con->generation = 0;
    con->connected = 0;
    __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
    con->switching = 0;
    con->osauth_type = 0;
    con->rw_active = 0;
    con->primary_share = 25;
    con->con_timeout = 0;
    con->trx_pending = 0;
    con->autocommit = 1;
    con->trx_clean = 1;
    con->trx_pending2 = 0;
    wpi_init_con_cnvt_info(con);
    wpi_init_svc_conf(con);
    con->query_timeout = 0;
    con->max_rows = INT64_MAX;
}

// ---- Server blocks --------------------------------------------------------------------

void wpi_free_con_svr(wpi_con *con, int32_t keep_primary)
{
    // The detect thread may hold a port until it clears its flag; the
    // descriptor is closed only after that.
    if (con->svr != nullptr && con->svr->port != nullptr) {
        wpi_port_wait_unregistered(con->svr->port);
        comm_server_disconnect_port(con->svr->port);
        wpi_deinit_comm_port(con, con->svr);
    }
    if (con->svr != nullptr && keep_primary == 0) {
        con_svr_info *primary = con->svr;
        wpi_ports_lock(con);
        con->svr = nullptr;
        wpi_ports_unlock(con);
        wpi_free_svr_block(primary);
    }
    wpi_free_standby_block(con);
    wpi_clear_rw_run_info(con);
    wpi_destroy_all_sync_tsk(con);
}

// ---- Message buffers ------------------------------------------------------------------

msgbuf *wpi_alloc_con_msgbuf(wpi_con *con)
{
    os_mutex2_enter(&con->mutex);
    msgbuf *b = con->free_first;
    if (b != nullptr) {
        con->free_first = b->next;
        if (con->free_first != nullptr)
            con->free_first->prev = nullptr;
        else
            con->free_last = nullptr;
        con->n_free_bufs--;
    } else {
        // Made outside the pool's order: a new buffer is 64 KiB of zeroes
        // to set up, not worth holding the mutex for, but the allocation is
        // small next to a round trip, so it stays simple.
        b = static_cast<msgbuf *>(rec_alloc(sizeof(msgbuf)));
        if (b == nullptr) {
            os_mutex2_exit(&con->mutex);
            return nullptr; // callers record WPI_ERR_OUT_OF_MEMORY
        }
        msgbuf_init(b, MSGBUF_KIND_OTHER);
    }
    b->next = nullptr;
    b->prev = con->busy_last;
    if (con->busy_last != nullptr)
        con->busy_last->next = b;
    else
        con->busy_first = b;
    con->busy_last = b;
    con->n_busy_bufs++;
    os_mutex2_exit(&con->mutex);
    return b;
}

int32_t wpi_release_con_msgbuf(wpi_con *con, msgbuf *buf)
{
    msgbuf_reset(buf);
    os_mutex2_enter(&con->mutex);
    (buf->prev != nullptr ? buf->prev->next : con->busy_first) = buf->next;
    (buf->next != nullptr ? buf->next->prev : con->busy_last) = buf->prev;
    con->n_busy_bufs--;
    buf->next = nullptr;
    buf->prev = con->free_last;
    if (con->free_last != nullptr)
        con->free_last->next = buf;
    else
        con->free_first = buf;
    con->free_last = buf;
    con->n_free_bufs++;
    os_mutex2_exit(&con->mutex);
    return 0;
}

void wpi_deinit_msgbuf(msgbuf *buf)
{
    msgbuf_free_tail(buf);
}

void wpi_free_msgbuf_all(msgbuf *buf)
{
    msgbuf_free_tail(buf);
    di_free(&wpi_mem_mgmt, buf);
}

// ---- Sync tasks -------------------------------------------------------------------------

namespace
{

void put_back_front(wpi_con *con, sync_tsk *first, sync_tsk *last, int32_t n)
{
    if (first == nullptr)
        return;
    last->next = con->sync_first;
    if (con->sync_first != nullptr)
        con->sync_first->prev = last;
    else
        con->sync_last = last;
    con->sync_first = first;
    first->prev = nullptr;
    con->n_sync += n;
}

} // namespace

int32_t wpi_add_one_sync_tsk(wpi_con *con, uint8_t kind, uint8_t svr_sel, uint64_t generation,
                             const char *sql)
{
    size_t n = strlen(sql);
    auto *t = static_cast<sync_tsk *>(rec_alloc(sizeof(sync_tsk) + n));
    os_mutex2_enter(&con->mutex);
    if (t == nullptr) {
        // A task that cannot be queued must not vanish silently: the two
        // servers would drift apart. The next round trip reports it.
        con->sync_lost = 1;
        os_mutex2_exit(&con->mutex);
        return 0;
    }
    t->kind = kind;
    t->svr_sel = svr_sel;
    t->generation = generation;
    memcpy(t->sql, sql, n + 1);
    t->next = nullptr;
    t->prev = con->sync_last;
    if (con->sync_last != nullptr)
        con->sync_last->next = t;
    else
        con->sync_first = t;
    con->sync_last = t;
    con->n_sync++;
    os_mutex2_exit(&con->mutex);
    return 0;
}

void wpi_destroy_all_sync_tsk_low(wpi_con *con)
{
    for (sync_tsk *t = con->sync_first; t != nullptr;) {
        sync_tsk *next = t->next;
        di_free(&wpi_mem_mgmt, t);
        t = next;
    }
    con->sync_first = con->sync_last = nullptr;
    con->n_sync = 0;
    con->sync_lost = 0;
}

void wpi_destroy_all_sync_tsk(wpi_con *con)
{
    os_mutex2_enter(&con->mutex);
    wpi_destroy_all_sync_tsk_low(con);
    os_mutex2_exit(&con->mutex);
}

uint8_t wpi_deal_sync_tsks(wpi_con *con, wpi_sync_replay_fn replay)
{
    // Nearly every request finds nothing queued: answer that without the
    // thread-id system call the ownership checks below need.
    os_mutex2_enter(&con->mutex);
    const bool idle = !con->sync_lost && con->sync_owner == -1 && con->sync_first == nullptr;
    os_mutex2_exit(&con->mutex);
    if (idle)
        return 1;
    const int32_t self = os_thread_self_id();
    sync_tsk *first;
    sync_tsk *last;
    int32_t n;
    for (;;) {
        os_mutex2_enter(&con->mutex);
        if (con->sync_lost) {
            // Lost tasks cannot be replayed: report the pair as inconsistent
            // once, then carry on with what is queued.
            con->sync_lost = 0;
            os_mutex2_exit(&con->mutex);
            return 0;
        }
        if (con->sync_owner != -1 && con->sync_owner != self) {
            os_mutex2_exit(&con->mutex);
            os_event2_wait(&con->sync_event);
            continue;
        }
        if (con->sync_owner == self || con->sync_first == nullptr) {
            os_mutex2_exit(&con->mutex);
            return 1;
        }
        os_event2_reset(&con->sync_event);
        con->sync_owner = self;
        first = con->sync_first;
        last = con->sync_last;
        n = con->n_sync;
        con->sync_first = con->sync_last = nullptr;
        con->n_sync = 0;
        os_mutex2_exit(&con->mutex);
        break;
    }
    uint8_t all_done = 1;
    sync_tsk *t = first;
    while (t != nullptr) {
        if (t->generation == con->generation) {
            int32_t r = replay != nullptr ? replay(con, t->svr_sel, t->generation, t->sql) : -1;
            if (r == WPI_SYNC_REFUSED) {
                all_done = 0;
            } else if (r != 0 && r != 1) {
                all_done = 0;
                break;
            }
        }
        sync_tsk *next = t->next;
        di_free(&wpi_mem_mgmt, t);
        t = next;
        n--;
    }
    os_mutex2_enter(&con->mutex);
    if (t != nullptr)
        put_back_front(con, t, last, n);
    con->sync_owner = -1;
    os_event2_set(&con->sync_event);
    os_mutex2_exit(&con->mutex);
    return all_done;
}

// ---- Login and logout marks ----------------------------------------------------------------

void wpi_set_con_login(wpi_con *con)
{
    os_shared_mutex_enter(&con->exchange_mutex);
    con->generation++;
    con->logged_in = 1;
    con->connected = 1;
    os_shared_mutex_exit(&con->exchange_mutex);
}

void wpi_set_con_logout(wpi_con *con)
{
    wpi_wipe(con->new_password, sizeof con->new_password);
    if (con->svr != nullptr) {
        wpi_wipe_key_secrets(&con->svr->key);
        wpi_init_key_info(&con->svr->key);
    }
    wpi_reset_con_svc(&con->svc);
    os_rwlock_x_lock(&con->dtfmt_lock);
    for (int i = 0; i < 5; ++i) {
        con->dtfmt[i][0] = '\0';
        wpi_clear_dtfmt(&con->dtfmt_c[i]);
    }
    os_rwlock_x_unlock(&con->dtfmt_lock);
    con->logged_in = 0;
    con->challenge_due = 0;
    wpi_reset_svc_conf(con);
    wpi_free_own_svc(con);
}

int32_t wpi_extend_con_svr_opt(wpi_con *con, uint32_t size)
{
    if (con->svr_opts_cap >= size)
        return WPI_CODE_OK;
    if (con->svr_opts != con->svr_opts_inline)
        di_free(&wpi_mem_mgmt, con->svr_opts);
    con->svr_opts = con->svr_opts_inline;
    con->svr_opts_cap = sizeof con->svr_opts_inline;
    con->svr_opts_len = 0;
    con->svr_opts_inline[0] = '\0';
    auto *p = static_cast<char *>(rec_alloc(size));
    if (p == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    p[0] = '\0';
    con->svr_opts = p;
    con->svr_opts_cap = size;
    return WPI_CODE_OK;
}
