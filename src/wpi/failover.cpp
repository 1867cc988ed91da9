// Fail-over and statement rebuild (see failover.h).
#include "wpi/failover.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "base/codec.h"
#include "wpi/conn_int.h"
#include "wpi/exec.h"
#include "wpi/login.h"
#include "wpi/response.h"
#include "wpi/round_trip.h"
#include "wpi/stmt_hndl.h"
#include "wpi/svr_choice.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/xchg.h"

namespace
{

constexpr uint32_t kCmdSetCurName = 27;
// Size of the server-message buffer that attempt hands to wpi_switch_server; the text is not read
// afterwards.
constexpr size_t kTextCap = 4097;
// Names of up to kScratchMax bytes are converted in a stack area of kScratch bytes; longer names
// get a heap area of 4n+1 bytes instead.
constexpr uint32_t kScratch = 2048;
constexpr uint32_t kScratchMax = 512;

// Per-thread flag that is true only between wpi_rebuild_stmt's mutex enter and exit, so
// wpi_rebuild_holds_con_mutex answers for the calling thread alone.
thread_local bool t_rebuilding = false;

// Optional hook that wait_between calls before every pause between passes over the address list,
// with g_sleep_arg as its first argument.
std::atomic<wpi_switch_sleep_fn> g_sleep_fn{nullptr};
std::atomic<void *> g_sleep_arg{nullptr};

const svc_addr *addrs_of(const wpi_con *con)
{
    // A heap-held address list takes precedence; otherwise the inline array holds the entries.
    return con->svc.addrs != nullptr ? con->svc.addrs : con->svc.inline_addrs;
}

// The login mark. Inside a redirect the round trip already holds the
// exchange mutex that wpi_set_con_login would take.
void mark_login(wpi_con *con)
{
    if (con->redirect_busy == 1) {
        con->generation++;
        con->logged_in = 1;
        con->connected = 1;
    } else {
        wpi_set_con_login(con);
    }
}

void disconnect(wpi_con *con)
{
    // The second argument is 1 only while a redirect is running.
    wpi_disconn_low(con, con->redirect_busy == 1 ? 1 : 0);
}

// One login attempt at a list entry: the statements lose their server ids
// first, as the port they belong to is cleared.
int32_t attempt(wpi_con *con, uint32_t idx)
{
    wpi_unable_stmts(con);
    char text[kTextCap];
    return wpi_switch_server(con, text, sizeof text, idx);
}

void wait_between(int64_t ms)
{
    // The hook is told the pause even when it is zero or negative, although no sleep happens then.
    wpi_switch_sleep_fn fn = g_sleep_fn.load(std::memory_order_acquire);
    if (fn != nullptr)
        fn(g_sleep_arg.load(std::memory_order_acquire), ms);
    // A plain sleep with no lock held: other threads' round trips wait on
    // the switch event, not on this thread.
    if (ms > 0)
        usleep(static_cast<useconds_t>(ms > 4000000 ? 4000000 : ms) * 1000u);
}

void mark_failed(wpi_con *con, uint32_t idx)
{
    // Reports entry idx of the named service with status 1; callers do this only after a network
    // or socket-creation failure.
    wpi_mdl_svc_set_stat(con->svc.name, static_cast<int32_t>(idx), &addrs_of(con)[idx], 1);
}

bool listed_error(const wpi_con *con, int32_t code)
{
    // With a null list or a count of zero or less, no code counts as listed, so an unlisted error
    // ends the switch loop.
    for (int32_t i = 0; i < con->n_reconnect_errors; ++i)
        if (con->reconnect_errors != nullptr && con->reconnect_errors[i] == code)
            return true;
    return false;
}

// After a successful login at the chosen server: the standby of a
// read-write pair, the login mark; WPI_ERR_SWITCHED.
int32_t moved(wpi_con *con)
{
    if (con->rw_active == 1)
        wpi_login_standby(con);
    mark_login(con);
    return WPI_ERR_SWITCHED;
}

} // namespace

void wpi_set_switch_sleep_recorder(wpi_switch_sleep_fn fn, void *arg)
{
    // The argument is stored before the function, and both use release order, so a reader that
    // loads the new function with acquire also sees its argument.
    g_sleep_arg.store(arg, std::memory_order_release);
    g_sleep_fn.store(fn, std::memory_order_release);
}

bool wpi_rebuild_holds_con_mutex(void)
{
    return t_rebuilding;
}

int32_t wpi_con_listed_addr(const wpi_con *con, const char *host, uint16_t port)
{
    const svc_addr *list = addrs_of(con);
    // Host names compare case-insensitively and ports exactly; the first matching index wins, and
    // -1 means no entry matches.
    for (uint32_t i = 0; i < con->svc.count; ++i)
        if (list[i].port == port && strcasecmp(list[i].host, host) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t wpi_con_listed_target(const wpi_con *con, const char *text, uint32_t len)
{
    const char *colon = nullptr;
    // Scans exactly len bytes: an embedded NUL rejects the text, and the last colon splits host
    // from port. For "db1:5236" with len 8, hlen is 3, plen is 4 and the port is 5236.
    for (uint32_t i = 0; i < len; ++i) {
        if (text[i] == '\0')
            return -1;
        if (text[i] == ':')
            colon = text + i;
    }
    if (colon == nullptr)
        return -1;
    size_t hlen = static_cast<size_t>(colon - text);
    size_t plen = len - hlen - 1;
    if (hlen == 0 || hlen > WPI_SVC_HOST_MAX || plen == 0 || plen > 5)
        return -1;
    char host[WPI_SVC_HOST_MAX + 1];
    memcpy(host, text, hlen);
    host[hlen] = '\0';
    uint32_t port = 0;
    for (size_t i = 0; i < plen; ++i) {
        char c = colon[1 + i];
        if (c < '0' || c > '9')
            return -1;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    // Up to five digits are accepted, so 0 and values such as 99999 are rejected here.
    if (port < 1 || port > 65534)
        return -1;
    return wpi_con_listed_addr(con, host, static_cast<uint16_t>(port));
}

// ---- The move over the address list -------------------------------------------------

int32_t wpi_comm_switch(wpi_con *con)
{
    // The budget is switch_time attempts per listed entry, saturating on overflow. For switch_time
    // 3 and 4 entries, there are 12 attempts with a pause after every 4; with no entries, the
    // budget stays 0 and the switch fails at once.
    uint32_t n = con->svc.count;
    int64_t budget = 0;
    if (n > 0 && __builtin_mul_overflow(con->switch_time, static_cast<int64_t>(n), &budget))
        budget = INT64_MAX;
    // A redirect to a node the server named goes to that listed entry only.
    int32_t by_addr = -1;
    if (con->redirect_by_addr == 1) {
        by_addr = wpi_con_listed_addr(con, con->redirect_addr.host, con->redirect_addr.port);
        // A redirect to an address that is not in the list gets no attempts at all.
        if (by_addr < 0)
            budget = 0;
    }
    if (budget >= 1) {
        uint32_t idx;
        // ep_selector counts from 1: selector 3 with two entries starts at (3-1)%2 = 0. Without a
        // selector, the service seed picks the start.
        if (n == 1)
            idx = 0;
        else if (con->ep_selector != 0)
            idx = static_cast<uint32_t>(con->ep_selector - 1) % n;
        else
            idx = wpi_mdl_get_svc_ip_seed() % n;
        int32_t best = -1;
        int32_t cur = -1; // the entry the connection is logged in to now
        uint16_t best_level = WPI_SWITCH_LEVEL_NONE;
        // Each successful login ranks the server. Level 0 is taken immediately. Otherwise the
        // lowest level other than NONE is remembered, with ties going to the later entry, and the
        // walk stops once that level is 2 or less, or on a redirect by address.
        for (int64_t count = 0;;) {
            uint32_t at = by_addr >= 0 ? static_cast<uint32_t>(by_addr) : idx;
            int32_t r = attempt(con, at);
            // Reset on every attempt, so after the loop cur names an entry only if the very last
            // attempt ended logged in there.
            cur = -1;
            if (r == WPI_CODE_OK) {
                const wpi_key_info &k = con->svr->key;
                uint16_t lv =
                    wpi_adjust_switch_level(con->login_mode, k.svr_mode, k.svr_state, k.svr_flag);
                if (lv == 0)
                    return moved(con);
                cur = static_cast<int32_t>(at);
                if (lv != WPI_SWITCH_LEVEL_NONE &&
                    (best_level == WPI_SWITCH_LEVEL_NONE || lv <= best_level)) {
                    best = static_cast<int32_t>(at);
                    best_level = lv;
                }
                if (best_level <= 2 || by_addr >= 0)
                    break;
            } else if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE) {
                mark_failed(con, at);
            } else if (r == WPI_SVR_SESSION_LIMIT) {
                // the next address
            } else if (!listed_error(con, r)) {
                break;
            }
            ++count;
            idx = (idx + 1) % n;
            if (count >= budget)
                break;
            if (count % n == 0)
                wait_between(con->switch_interval);
        }
        if (best >= 0) {
            // The server that ranked best, unless the connection is still
            // logged in to it from the last attempt.
            if (cur == best)
                return moved(con);
            int32_t r = attempt(con, static_cast<uint32_t>(best));
            if (r == WPI_CODE_OK)
                return moved(con);
            if (r == WPI_ERR_NET || r == WPI_ERR_SOCKET_CREATE)
                mark_failed(con, static_cast<uint32_t>(best));
        }
    }
    // The failure path clears the connection and its statements' server ids before dropping the
    // socket.
    con->connected = 0;
    wpi_unable_stmts(con);
    disconnect(con);
    return WPI_ERR_SWITCH_FAILED;
}

// ---- Redirect ---------------------------------------------------------------------------

int32_t wpi_redirect_con_if_necessary(wpi_con *con)
{
    // redirect_busy stays 1 until the end, so mark_login and disconnect behave as they do inside a
    // round trip that already holds the exchange mutex.
    if (con->redirect_due == 0)
        return WPI_CODE_OK;
    con->redirect_busy = 1;
    con->connected = 0;
    int32_t target = -1;
    if (con->redirect_target[0] != '\0')
        target = wpi_con_listed_target(con, con->redirect_target,
                                       static_cast<uint32_t>(strlen(con->redirect_target)));
    int32_t r;
    // A listed target is tried once only; with fewer than two entries there is nowhere else to go,
    // so the result is a network error.
    if (target >= 0) {
        int32_t s = attempt(con, static_cast<uint32_t>(target));
        if (s == WPI_CODE_OK) {
            mark_login(con);
            int32_t b = wpi_rebuild_stmt(con);
            // A rebuild error replaces the success code; otherwise the caller sees
            // WPI_CODE_SWITCHED, not WPI_ERR_SWITCHED.
            r = b < 0 ? b : WPI_CODE_SWITCHED;
        } else {
            // A challenge is no way to continue a running session.
            r = s < 0 ? s : WPI_ERR_SWITCH_FAILED;
            con->connected = 0;
            disconnect(con);
        }
    } else if (con->svc.count < 2) {
        wpi_unable_stmts(con);
        disconnect(con);
        r = WPI_ERR_NET;
    } else {
        r = wpi_comm_switch(con);
        if (r == WPI_ERR_SWITCHED) {
            int32_t b = wpi_rebuild_stmt(con);
            r = b < 0 ? b : WPI_CODE_SWITCHED;
        }
    }
    // All three redirect fields are cleared on every path, so a failed redirect is not retried by
    // the next call.
    con->redirect_busy = 0;
    con->redirect_due = 0;
    con->redirect_target[0] = '\0';
    return r;
}

// ---- Statement rebuild -----------------------------------------------------------------

uint8_t wpi_stmt_cur_is_def(const wpi_stmt *stmt)
{
    char name[WPI_CURSOR_NAME_SIZE];
    // A statement with server id 12 has the default name WV7CUR12; the comparison ignores case.
    snprintf(name, sizeof name, "WV7CUR%u", static_cast<uint32_t>(stmt->svr_stmt_id[0]));
    return strcasecmp(name, stmt->cursor_name[0]) == 0 ? 1 : 0;
}

int32_t wpi_realloc_stmt(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    wpi_req_alloc_stmt(buf);
    // The new statement is requested on the current session; a failing exchange returns its code
    // without touching diagnostics.
    int32_t rc = wpi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    int32_t r = wpi_resp_alloc_stmt(stmt, buf, text, &con->cnvt_info);
    if (r < 0) {
        // Server text is attached only to codes above -70000; lower codes get a record without
        // text.
        wpi_diag_add_rec(&stmt->diag, r, -1, -1, r > -70000 ? text : nullptr, con->language,
                         con->local_code);
        return r;
    }
    // The other server of a pair is gone with the old session.
    stmt->svr_stmt_id[1] = -1;
    return r;
}

int32_t wpi_rebuild_curname(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    const char *name = stmt->cursor_name[0];
    // The stored name is sent again with a value of 1, and the reply's header return code becomes
    // the result.
    int32_t r = wpi_req_set_cur_name(buf, stmt, name,
                                     static_cast<int32_t>(strnlen(name, WPI_CURSOR_NAME_SIZE)), 1);
    if (r < 0)
        return r;
    int32_t rc = wpi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    // A missing reply, or one shorter than the header, counts as an invalid message.
    if (buf->reply == nullptr || buf->reply_len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    return static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
}

int32_t wpi_notify_free_stmt(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    return wpi_free_svr_stmt_low(con, 0, stmt, buf, 0);
}

int32_t wpi_rebuild_stmt_low(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    // Must be checked before the realloc, which replaces svr_stmt_id[0] and with it the name the
    // default would match.
    bool def = wpi_stmt_cur_is_def(stmt) == 1;
    int32_t r = wpi_realloc_stmt(con, stmt, buf);
    if (r < 0)
        return r;
    if (def) {
        // Default names are regenerated locally from the new server id, with no exchange.
        wpi_create_default_cursorname(stmt);
        return r;
    }
    int32_t c = wpi_rebuild_curname(con, stmt, buf);
    if (c >= 0) {
        // The server took the name: the statement is whole again. (Its
        // reply code is 0, which would otherwise leave it unusable.)
        return WPI_CODE_OK;
    }
    // When the name is refused, the fresh server statement is freed again. A network error from
    // that free takes precedence over the refusal code.
    if (c != WPI_ERR_NET) {
        int32_t f = wpi_notify_free_stmt(con, stmt, buf);
        if (f == WPI_ERR_NET)
            return WPI_ERR_NET;
    }
    return c;
}

int32_t wpi_prepare_for_rebuild_stmt(wpi_stmt *stmt, msgbuf *buf)
{
    wpi_con *con = stmt->con;
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    // Error results come from the first diagnostic record when one exists, otherwise
    // WPI_ERR_GENERAL.
    auto first_code = [&](int32_t fallback) {
        return stmt->diag.rec_count > 0 ? stmt->diag.first_rec.code : fallback;
    };
    if (wpi_req_prepare(stmt, buf, stmt->sql, 0) < 0)
        return first_code(WPI_ERR_GENERAL);
    int32_t rc = wpi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    if (wpi_resp_prepare(stmt, buf) < 0)
        return first_code(WPI_ERR_GENERAL);
    stmt_set_cur_svr_prepared(stmt, 0);
    return rc;
}

int32_t wpi_rebuild_stmt(wpi_con *con)
{
    // A buffer of its own: the connection's pool is under the mutex held
    // here.
    auto *buf = static_cast<msgbuf *>(di_malloc(&wpi_mem_mgmt, sizeof(msgbuf), __FILE__, __LINE__));
    if (buf == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    msgbuf_init(buf, MSGBUF_KIND_OTHER);
    int32_t result = WPI_CODE_OK;
    // The mutex is held for the whole walk; other threads see t_rebuilding only for their own
    // thread, so it stays false for them.
    os_mutex2_enter(&con->mutex);
    t_rebuilding = true;
    for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next) {
        int32_t r = wpi_rebuild_stmt_low(con, s, buf);
        // Only a network error stops the walk and is returned. A statement whose rebuild fails
        // otherwise is skipped and stays unusable.
        if (r == WPI_ERR_NET) {
            result = WPI_ERR_NET;
            break;
        }
        if (r != WPI_CODE_OK)
            continue;
        s->usable = 1;
        // Only statements in prepared state 2 with non-empty SQL are prepared again. A failed
        // re-prepare other than a network error leaves its codes in the statement's diagnostics
        // and the walk continues.
        if (stmt_is_prepared(s) == 2 && s->sql != nullptr && s->sql[0] != '\0') {
            wpi_diag_clear(&s->diag);
            if (wpi_prepare_for_rebuild_stmt(s, buf) == WPI_ERR_NET) {
                result = WPI_ERR_NET;
                break;
            }
        }
    }
    t_rebuilding = false;
    os_mutex2_exit(&con->mutex);
    // The tail storage is released before the buffer struct itself.
    msgbuf_free_tail(buf);
    di_free(&wpi_mem_mgmt, buf);
    return result;
}

// ---- Cursor name ---------------------------------------------------------------------------

int32_t wpi_req_set_cur_name(msgbuf *buf, wpi_stmt *stmt, const char *name, int32_t len,
                             int32_t value)
{
    wpi_con *con = stmt->con;
    // A negative length is treated as an empty name.
    if (len < 0)
        len = 0;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, static_cast<int16_t>(kCmdSetCurName));
    uint32_t n = static_cast<uint32_t>(len);
    // With send_mode 0 the name goes out unconverted. Either way it is followed by a NUL byte,
    // then the 4-byte value, and finally the message length is set.
    if (con->cnvt_info.send_mode == 0) {
        msgbuf_write(buf, name, n);
        msgbuf_write_1byte(buf, 0);
    } else {
        // Four bytes per character are the most a conversion makes of one;
        // the size is worked in 64 bits so that no length wraps it.
        char small[kScratch];
        char *area = small;
        uint64_t cap = sizeof small;
        if (n > kScratchMax) {
            // A 1000-byte name gets a 4001-byte heap area. A size above UINT32_MAX cannot be
            // passed to the converter and is reported as out of memory.
            cap = 4 * static_cast<uint64_t>(n) + 1;
            area = cap <= UINT32_MAX
                       ? static_cast<char *>(di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(cap),
                                                       __FILE__, __LINE__))
                       : nullptr;
            if (area == nullptr)
                return WPI_ERR_OUT_OF_MEMORY;
        }
        uint32_t out = 0;
        bool ok = wpi_xchg_cnvt(con, 1, name, n, area, static_cast<uint32_t>(cap), &out);
        if (ok) {
            msgbuf_write(buf, area, out);
            msgbuf_write_1byte(buf, 0);
        }
        if (area != small)
            di_free(&wpi_mem_mgmt, area);
        // Send mode 1 reports an incomplete UTF string; any other conversion mode reports an
        // incomplete string.
        if (!ok)
            return con->cnvt_info.send_mode == 1 ? WPI_ERR_UTF_INCOMPLETE
                                                 : WPI_ERR_STRING_INCOMPLETE;
    }
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(value));
    msgbuf_set_nlen(buf);
    return 0;
}
