// Setting environment and connection attributes, reading environment ones,
// and the session isolation request. A refused attribute changes nothing.
#include <string.h>

#include "base/codec.h"
#include "wpi/con_ops.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/put_data.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wv_codepage.h"

namespace
{

// Warning code recorded when a value is replaced or ignored: the query timeout clamped to
// kMaxTimeout, or the read percentage set without read-write separation. The call then reports
// success with info.
constexpr int32_t kWarnChanged = 70007;
// The largest timeout accepted. It equals INT32_MAX, so a larger or negative request is clamped to
// it.
constexpr int64_t kMaxTimeout = 2147483647;
// The value of wpi_mdl_get_msgcpr_fun_id for which compression is refused with
// WPI_ERR_NO_COMPRESS.
constexpr uint8_t kNoCompressLib = 255;

// Integer attributes arrive in the pointer itself: its bits are reinterpreted as a number and
// never dereferenced.
int64_t as_int(const void *value)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
}

int32_t as_i32(const void *value)
{
    // Keeps only the low 32 bits, so a 64-bit value such as 0x100000001 becomes 1 and the range
    // checks see 1.
    return static_cast<int32_t>(as_int(value));
}

// ---- Environment ------------------------------------------------------------------------

// With no handle: the module's settings, before the first environment; no
// record can be made, so refusals are only the result.
int16_t set_module_attr(int32_t attr, const void *value)
{
    // Once the module no longer allows changes, every attribute is refused and nothing is touched.
    if (wpi_mdl_get_can_modify() == 0)
        return WSQL_ERROR;
    int32_t v = as_i32(value);
    switch (attr) {
    case 12345:
        if (pg_check_encoding(v) == 0)
            return WSQL_ERROR;
        wpi_mdl_set_local_coding(v);
        return WSQL_SUCCESS;
    case 12346:
        if (v < 0 || v > 2)
            return WSQL_ERROR;
        wpi_mdl_set_langid(v);
        return WSQL_SUCCESS;
    case 12347:
        if (v != 0 && v != 1)
            return WSQL_ERROR;
        wpi_mdl_set_use_sess_pool(static_cast<uint8_t>(v));
        // Turning the pool on also resets its cache count to 20. Turning it off leaves the count
        // as it was.
        if (v == 1)
            wpi_mdl_set_sess_cache_num(20);
        return WSQL_SUCCESS;
    case 12348:
        // The accepted range, -779 to 840, fits int16_t, so the narrowing below keeps the value.
        if (v < -779 || v > 840)
            return WSQL_ERROR;
        wpi_mdl_set_tz(static_cast<int16_t>(v));
        return WSQL_SUCCESS;
    case 12349:
        if (v < 1)
            return WSQL_ERROR;
        // Any count of 1 or more is accepted, but it is stored only while the pool is on. Set
        // before the pool is turned on it is lost, and turning the pool on sets 20 anyway.
        if (wpi_mdl_get_use_sess_pool() == 1)
            wpi_mdl_set_sess_cache_num(v);
        return WSQL_SUCCESS;
    case 12350:
    case 12351:
    case 12352:
    case 12353: {
        if (v != 0 && v != 1)
            return WSQL_ERROR;
        // The four switches share one 0-or-1 check, and attr then picks the setter.
        auto b = static_cast<uint8_t>(v);
        if (attr == 12350)
            wpi_mdl_set_dec2doub(b);
        else if (attr == 12351)
            wpi_mdl_set_chr_chk(b);
        else if (attr == 12352)
            wpi_mdl_set_chr_trunc(b);
        else
            wpi_mdl_set_fnum2char_mode(b);
        return WSQL_SUCCESS;
    }
    default:
        return WSQL_ERROR;
    }
}

// Unlike set_module_attr, each refusal leaves a record on the environment, and the values go into
// the environment, not the module.
int16_t set_env_attr(wpi_env *env, int32_t attr, const void *value)
{
    int32_t v = as_i32(value);
    switch (attr) {
    case 12345:
        if (pg_check_encoding(v) == 0) {
            wpi_env_add_err(env, WPI_ERR_INVALID_PARAMETER);
            return WSQL_ERROR;
        }
        env->local_code = v;
        return WSQL_SUCCESS;
    case 12346:
        if (v < 0 || v > 2) {
            wpi_env_add_err(env, WPI_ERR_INVALID_PARAMETER);
            return WSQL_ERROR;
        }
        env->language = v;
        return WSQL_SUCCESS;
    // env_flag takes any integer, with no range check.
    case 88888:
        env->env_flag = v;
        return WSQL_SUCCESS;
    default:
        wpi_env_add_err(env, WPI_ERR_INVALID_ATTR);
        return WSQL_ERROR;
    }
}

int16_t get_env_attr(wpi_env *env, int32_t attr, void *buffer, int32_t buffer_len, int32_t *length)
{
    // The buffer is refused before the attribute is looked at. buffer_len is not compared with the
    // 4 or 2 bytes written, so the caller must supply at least that much.
    if (buffer == nullptr || buffer_len < 0) {
        wpi_env_add_err(env, WPI_ERR_INVALID_DATA_BUFFER);
        return WSQL_ERROR;
    }
    int32_t n;
    switch (attr) {
    case 12345:
        memcpy(buffer, &env->local_code, n = 4);
        break;
    case 12346:
        memcpy(buffer, &env->language, n = 4);
        break;
    // The time zone is read from the module, not the environment, and is two bytes wide.
    case 12348: {
        int16_t tz = wpi_mdl_get_tz();
        memcpy(buffer, &tz, n = 2);
        break;
    }
    default:
        wpi_env_add_err(env, WPI_ERR_INVALID_ATTR);
        return WSQL_ERROR;
    }
    // length receives the bytes written, 4 or 2, only when it is given and the attribute is known.
    if (length != nullptr)
        *length = n;
    return WSQL_SUCCESS;
}

// ---- Connection --------------------------------------------------------------------------

struct Text {
    const char *p;
    int64_t len;
};

// A text value: WSQL_NTS measures it (a null pointer is empty); a null
// pointer with a length is no text.
bool text_of(const void *value, int32_t length, Text *t)
{
    // Example: WSQL_NTS with "abc" gives length 3. Length 0 with a null pointer is an empty text.
    // Length 5 with a null pointer, or any other negative length, is refused.
    t->p = static_cast<const char *>(value);
    if (length == WSQL_NTS) {
        t->len = t->p == nullptr ? 0 : static_cast<int64_t>(strlen(t->p));
        return true;
    }
    if (length < 0 || (t->p == nullptr && length > 0))
        return false;
    t->len = length;
    return true;
}

// Stores a text of at most max bytes into a field of size max + 1.
bool store_text(char *field, int64_t max, const Text &t, int64_t min = 0)
{
    // Every caller here uses the default min of 0, so an empty text stores an empty string.
    if (t.len > max || t.len < min)
        return false;
    // The copy is skipped for an empty text, so a null pointer is never passed to memmove.
    if (t.len > 0)
        memmove(field, t.p, static_cast<size_t>(t.len));
    // At t.len == max the terminator lands at field[max], which is why the field needs max + 1
    // bytes.
    field[t.len] = '\0';
    return true;
}

// Appends "name=value" to the server options, keeping what is there. The
// value may not hold ',' or '=': it would add options of its own.
int32_t append_svr_opt(wpi_con *con, const char *name, const Text &t)
{
    // Every check comes before any write, so a refused value leaves the options as they were.
    if (t.len < 1 || t.len > 128 || memchr(t.p, ',', static_cast<size_t>(t.len)) != nullptr ||
        memchr(t.p, '=', static_cast<size_t>(t.len)) != nullptr)
        return WPI_ERR_INVALID_PARAMETER;
    uint32_t old = con->svr_opts_len;
    // Example: with old = 10, name "SCHEMA" and a 4-byte value, add = 1 + 6 + 1 + 4 = 12 and need
    // = 23, counting the terminator.
    uint32_t add =
        (old > 0 ? 1 : 0) + static_cast<uint32_t>(strlen(name)) + 1 + static_cast<uint32_t>(t.len);
    uint32_t need = old + add + 1;
    if (need > 0xFFFF)
        return WPI_ERR_INVALID_PARAMETER; // the login carries a 16-bit length
    // The buffer grows to exactly need bytes. The inline buffer is never freed; only a heap buffer
    // from an earlier growth is.
    if (need > con->svr_opts_cap) {
        auto *p = static_cast<char *>(
            di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(need), __FILE__, __LINE__));
        if (p == nullptr)
            return WPI_ERR_INVALID_PARAMETER;
        memcpy(p, con->svr_opts, old);
        p[old] = '\0';
        if (con->svr_opts != con->svr_opts_inline)
            di_free(&wpi_mem_mgmt, con->svr_opts);
        con->svr_opts = p;
        con->svr_opts_cap = need;
    }
    char *w = con->svr_opts + old;
    if (old > 0)
        *w++ = ',';
    size_t nl = strlen(name);
    memcpy(w, name, nl);
    w += nl;
    *w++ = '=';
    memcpy(w, t.p, static_cast<size_t>(t.len));
    w[t.len] = '\0';
    // The length excludes the terminator, so it is the next call's old.
    con->svr_opts_len = old + add;
    return WPI_CODE_OK;
}

void recompute_modes(wpi_con *con)
{
    // Both modes come from the same pair of local and server pages: direction 1 gives the send
    // mode and direction 2 the receive mode.
    const int32_t pages[2] = {con->cnvt_info.local_code, con->cnvt_info.svr_code};
    con->cnvt_info.send_mode = wpi_need_cnvt(pages, 1);
    con->cnvt_info.recv_mode = wpi_need_cnvt(pages, 2);
}

// These are refused with WPI_ERR_CONNECTION_IN_USE once logged in. set_con_attr checks this before
// any value check.
bool before_login_only(int32_t attr)
{
    switch (attr) {
    case 12346:
    case 12350:
    case 12354:
    case 12357:
    case 12358:
    case 12359:
    case 12401:
    case 12402:
    case 12403:
    case 12405:
    case 12406:
    case 12408:
    case 12409:
    case 12410:
    case 12412:
    case 12415:
    case 12422:
    case 12424:
    case 12425:
    case 12426:
    case 12428:
    case 12429:
    case 12431:
        return true;
    default:
        return false;
    }
}

// set_con_attr checks this list before everything else, so these are refused whatever the value or
// login state. Some numbers here are settable on the module through set_module_attr.
bool read_only(int32_t attr)
{
    switch (attr) {
    case 109:
    case 1209:
    case 10001:
    case 12349:
    case 12351:
    case 12352:
    case 12353:
    case 12355:
    case 12356:
    case 12404:
    case 12414:
    case 12416:
    case 12417:
    case 12418:
    case 12419:
    case 12420:
    case 12430:
    case 12432:
    case 13001:
        return true;
    default:
        return false;
    }
}

// 0 or 1 (the result), or a negative code to record.
int32_t set_autocommit(wpi_con *con, int32_t v)
{
    if (v != 0 && v != 1)
        return WPI_ERR_ATTR_VALUE;
    // Going from on to off marks the transaction clean. Turning autocommit off when it is already
    // off changes nothing.
    if (v == 0) {
        if (con->autocommit == 1) {
            con->autocommit = 0;
            con->trx_clean = 1;
        }
        return 0;
    }
    // Turning autocommit on is refused while xa_flag is 1.
    if (con->xa_flag == 1)
        return WPI_ERR_XA_AUTOCOMMIT;
    if (con->autocommit == 1)
        return 0;
    int32_t r = 0;
    // Before login there is nothing to commit and autocommit is simply switched on. After login
    // the open work is committed first, and the commit's non-negative result becomes the result.
    if (con->logged_in == 1) {
        r = wpi_commit_inner(con, CMD_COMMIT);
        if (r < 0) {
            // The open transaction was not ended: autocommit stays off and
            // the commit's record says why. Turned on, it would mark the
            // transaction clean, so that a later rollback sends nothing
            // and the next statement's commit takes the open work along.
            wpi_con_add_err(con, WPI_ERR_TRX_STATE_UNKNOWN);
            return -1;
        }
    }
    con->autocommit = 1;
    con->trx_clean = 1;
    return r;
}

int32_t set_isolation(wpi_con *con, int32_t v)
{
    if (v != 0 && v != 1 && v != 3)
        return WPI_ERR_ATTR_VALUE;
    // Asking for the level already stored returns at once, with no message to the server.
    if (con->svr->key.isolation == v)
        return 0;
    // After login the server must take the level first. Any other result leaves the stored level
    // unchanged, and -1 keeps set_con_attr from adding a record of its own.
    if (con->logged_in == 1) {
        int32_t r = wpi_set_con_iso(con, v);
        if (r != 0 && r != 1)
            return -1;
    }
    con->svr->key.isolation = v;
    return 0;
}

// The session's mode changes on the server through a statement of the
// library's own; the execution's result is the caller's, and its records
// go to the connection.
int32_t set_session_access_mode(wpi_con *con, int32_t v)
{
    dhstmt h = nullptr;
    // Any result other than WSQL_SUCCESS is passed back unchanged, and no statement exists to
    // free.
    int32_t r = wpi_alloc_stmt_inner(con, &h);
    if (r != WSQL_SUCCESS)
        return r;
    auto *stmt = static_cast<wpi_stmt *>(h);
    r = wpi_exec_direct_inner(
        stmt, v == 1 ? "SP_SET_SESSION_READONLY(1)" : "SP_SET_SESSION_READONLY(0)", 1, 0);
    // The records are copied to the connection before the statement and its records are freed.
    if (r < 0)
        wpi_copy_diag_info(&stmt->diag, &con->diag);
    wpi_free_stmt_inner(stmt, 0);
    return r;
}

int32_t set_local_code(wpi_con *con, int32_t v)
{
    // UTF-16 is refused as a local code page even when pg_check_encoding accepts it.
    if (pg_check_encoding(v) == 0 || v == PG_UTF16)
        return WPI_ERR_INVALID_PARAMETER;
    con->cnvt_info.local_code = v;
    // The connection's own records come in the new code page too.
    con->local_code = v;
    os_mutex2_enter(&con->mutex);
    // The mutex guards the statement list while each statement's local code follows the
    // connection's.
    for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next)
        s->local_code = v;
    os_mutex2_exit(&con->mutex);
    // With no server code page set (0), the conversion modes are not recomputed.
    if (con->cnvt_info.svr_code != 0)
        recompute_modes(con);
    return 0;
}

int32_t set_svc_dir(wpi_con *con, Text t)
{
    // One trailing '/' is dropped, so "/a/b/" is stored as "/a/b". A lone "/" becomes empty and is
    // refused.
    if (t.len >= 1 && t.p[t.len - 1] == '/')
        t.len--;
    // Room for "/" and the file name within 256 bytes.
    if (t.len < 1 || t.len > 244)
        return WPI_ERR_INVALID_PARAMETER;
    memcpy(con->own_svc_dir, t.p, static_cast<size_t>(t.len));
    // own_svc_dir must hold at least 245 bytes: up to 244 bytes plus the terminator.
    con->own_svc_dir[t.len] = '\0';
    return 0;
}

// The result (0 or 1), or a negative code to record (-1: already recorded).
int32_t set_con_attr(wpi_con *con, int32_t attr, const void *value, int32_t length)
{
    // The read-only check comes first, so those attributes are refused even with a bad value or
    // while logged in.
    if (read_only(attr))
        return WPI_ERR_ATTR_READONLY;
    // These two check their value before the login state.
    if (attr == 12411 || attr == 12413) {
        int32_t v = as_i32(value);
        // 12411 accepts 1 or 2; 12413 accepts 0 to 4.
        bool ok = attr == 12411 ? v == 1 || v == 2 : v >= 0 && v <= 4;
        if (!ok)
            return WPI_ERR_ATTR_VALUE;
        if (con->logged_in == 1)
            return WPI_ERR_CONNECTION_IN_USE;
        (attr == 12411 ? con->udp_switch : con->inet_type) = v;
        wpi_keep_app_setting(con, attr == 12411 ? WPI_APP_UDP_SWITCH : WPI_APP_INET_TYPE);
        return 0;
    }
    if (before_login_only(attr) && con->logged_in == 1)
        return WPI_ERR_CONNECTION_IN_USE;
    // The key lives in the server block. wpi_set_con_attr refuses a connection whose svr is null
    // before this runs.
    wpi_key_info &k = con->svr->key;
    // For text attributes value is a pointer, and v is meaningless there.
    int32_t v = as_i32(value);
    Text t{};
    switch (attr) {
    case 0: {
        // The timeout is read at full width, so a large value is clamped rather than truncated.
        // Example: 3000000000 becomes 2147483647, the warning is recorded and the call returns 1.
        int64_t n = as_int(value);
        if (n < 0 || n > kMaxTimeout) {
            con->query_timeout = kMaxTimeout;
            wpi_con_add_err(con, kWarnChanged);
            return 1;
        }
        con->query_timeout = n;
        return 0;
    }
    case 1: {
        int64_t n = as_int(value);
        // 0 means no limit and is stored as INT64_MAX. A negative value is stored as given.
        con->max_rows = n == 0 ? INT64_MAX : n;
        return 0;
    }
    case 4:
    case 104:
    case 105:
    case 112:
        return WPI_ERR_NOT_IMPLEMENTED;
    case 101:
        if (v != 0 && v != 1)
            return WPI_ERR_ATTR_VALUE;
        // Only a change on a logged-in connection goes to the server. The mode is stored only
        // after the server accepted it, so a failure leaves k.access_mode unchanged.
        if (con->logged_in == 1 && k.access_mode != v) {
            int32_t r = set_session_access_mode(con, v);
            if (r < 0)
                return -1; // recorded on the connection
            k.access_mode = v;
            return r == WSQL_SUCCESS_WITH_INFO ? 1 : 0;
        }
        k.access_mode = v;
        return 0;
    case 102:
        return set_autocommit(con, v);
    case 103:
        // Any int32 is stored as the login timeout, with no range check.
        con->login_timeout = v;
        wpi_keep_app_setting(con, WPI_APP_LOGIN_TIMEOUT);
        return 0;
    case 108:
        return set_isolation(con, v);
    case 113:
        con->con_timeout = v;
        return 0;
    case 12345:
        return set_local_code(con, v);
    case 12346:
        if (v < 0 || v > 2)
            return WPI_ERR_INVALID_PARAMETER;
        // The connection's language and both language fields of its conversion info get the same
        // value.
        con->cnvt_info.lang_id = con->cnvt_info.lang_id2 = v;
        con->language = v;
        return 0;
    case 12348:
    case 12360:
    case 12400:
    case 12407:
    case 12423:
        // These are refused with WPI_ERR_INVALID_ATTR rather than as read-only.
        return WPI_ERR_INVALID_ATTR;
    case 12350:
        if (v < 0 || v > 65535)
            return WPI_ERR_INVALID_PARAMETER;
        k.port = static_cast<uint16_t>(v);
        return 0;
    case 12358:
        if (wpi_mdl_get_msgcpr_fun_id() == kNoCompressLib)
            return WPI_ERR_NO_COMPRESS;
        // 1 stores 2, and any other value turns compression off (0).
        k.compress = v == 1 ? 2 : 0;
        return 0;
    case 12359:
        // A value other than 1 is taken as off rather than refused.
        con->stmt_pool_on = v == 1 ? 1 : 0;
        return 0;
    case 12403:
        if (v != 0 && v != 1)
            return WPI_ERR_INVALID_PARAMETER;
        k.mpp_login = v;
        return 0;
    case 12408:
        if (v != 0 && v != 1 && v != 4)
            return WPI_ERR_ATTR_VALUE;
        con->rw_separate = static_cast<uint8_t>(v);
        wpi_keep_app_setting(con, WPI_APP_RW_SEPARATE);
        return 0;
    case 12409:
        // Without read-write separation the percentage is ignored with a warning before its range
        // is checked. Even an out-of-range value then succeeds with info.
        if (con->rw_separate == 0) {
            wpi_con_add_err(con, kWarnChanged);
            return 1;
        }
        if (v < 0 || v > 100)
            return WPI_ERR_ATTR_VALUE;
        con->rw_percent = v;
        wpi_keep_app_setting(con, WPI_APP_RW_PERCENT);
        return 0;
    case 12410:
        if (v != 1 && v != 2)
            return WPI_ERR_INVALID_PARAMETER;
        con->cursor_rollback = v;
        return 0;
    case 12412:
        if (v < 0 || v > 5)
            return WPI_ERR_INVALID_PARAMETER;
        con->osauth_type = v;
        return 0;
    case 12422:
    case 12424:
    case 12425:
    case 12427:
    case 12428: {
        if (v != 0 && v != 1)
            return WPI_ERR_INVALID_PARAMETER;
        auto b = static_cast<uint8_t>(v);
        if (attr == 12422)
            con->space_trunc = b;
        else if (attr == 12424)
            con->compatible_mode = b;
        else if (attr == 12425)
            con->tcname_lower = b;
        else if (attr == 12427)
            con->quote_replace = b;
        else
            con->fe_mode = b;
        return 0;
    }
    case 12354:
    case 12357:
    case 12401:
    case 12402:
    case 12405:
    case 12406:
    case 12415:
    case 12426:
    case 12429:
    case 12431:
        // These go on to the text handling below. Every other number has already been handled or
        // refused above.
        break;
    default:
        return WPI_ERR_INVALID_ATTR;
    }
    // The text attributes.
    if (!text_of(value, length, &t))
        return WPI_ERR_INVALID_PARAMETER;
    bool ok = true;
    switch (attr) {
    case 12354:
        // Each call appends another pair, so setting the schema twice leaves two SCHEMA entries in
        // the options.
        return append_svr_opt(con, "SCHEMA", t) == WPI_CODE_OK ? 0 : WPI_ERR_INVALID_PARAMETER;
    case 12429:
        return append_svr_opt(con, "PROXY_CLIENT", t) == WPI_CODE_OK ? 0
                                                                     : WPI_ERR_INVALID_PARAMETER;
    case 12431:
        // set_svc_dir's code, 0 or WPI_ERR_INVALID_PARAMETER, is the call's result.
        return set_svc_dir(con, t);
    case 12357:
        ok = store_text(con->app_name, 128, t);
        break;
    case 12401:
        ok = store_text(k.ssl_path, 256, t);
        break;
    case 12402:
        ok = store_text(k.ssl_pwd, 512, t);
        break;
    case 12405:
        ok = store_text(k.ukey_name, 128, t);
        break;
    case 12406:
        ok = store_text(k.ukey_pin, 512, t);
        break;
    case 12415:
        ok = store_text(con->login_cert, 256, t);
        // The setting is kept only when the text was stored.
        if (ok)
            wpi_keep_app_setting(con, WPI_APP_LOGIN_CERT);
        break;
    case 12426:
        ok = store_text(con->shake_crypto, 128, t);
        if (ok)
            wpi_keep_app_setting(con, WPI_APP_SHAKE_CRYPTO);
        break;
    default:
        break;
    }
    return ok ? 0 : WPI_ERR_INVALID_PARAMETER;
}

} // namespace

int32_t wpi_req_sessiso(msgbuf *buf, int32_t level)
{
    // The request carries no statement. The level goes as a little-endian 32-bit word right after
    // the command fields, and the length is set last, once the body is complete.
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_SET_ISO_LEVEL);
    wv::store_le32(buf->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint32_t>(level));
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_set_con_iso(wpi_con *con, int32_t level)
{
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    wpi_req_sessiso(buf, level);
    int32_t rc = wpi_msg(con, buf);
    // A failed exchange records rc on the connection and frees the buffer, and -1 leaves the
    // caller's stored level unchanged.
    if (rc < 0) {
        wpi_con_add_err(con, rc);
        wpi_release_con_msgbuf(con, buf);
        return -1;
    }
    int32_t r = wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
    // Read-write separation work runs only when the primary accepted the level with 0 or 1.
    if ((r == 0 || r == 1) && con->rw_active == 1) {
        // Level 3 is not sent to the standby. The selector goes back to 0 with a release store
        // only when the transaction is clean, and the force to the primary is lifted.
        if (level == 3) {
            if (con->trx_clean == 1)
                __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
            con->force_primary = 0;
        } else if (con->standby_svr != nullptr) {
            // The other server of the pair takes the same level; while it
            // has not, reads go to the primary.
            wpi_req_sessiso(buf, level);
            buf->svr_sel = 0;
            wpi_diag other;
            // The standby's records go to a separate diagnostic area that is released afterwards,
            // so they never reach the connection's records.
            wpi_init_diag(&other, WSQL_HANDLE_DBC, con);
            int32_t taken = 0;
            const int32_t s = wpi_rw_syn_simple_op(con, &other, buf, &taken);
            // A failed exchange, or a level the standby did not take, forces reads to the primary.
            // Success clears the force.
            con->force_primary = s < 0 || taken == 0 ? 1 : 0;
            wpi_deinit_diag(&other);
        }
    }
    wpi_release_con_msgbuf(con, buf);
    // The result is always the primary's. The standby's outcome only sets force_primary.
    return r;
}

// ---- Exported calls ----------------------------------------------------------------------

WV_EXPORT int16_t wpi_set_env_attr(dhenv henv, int32_t attr, void *value, int32_t length)
{
    // No environment sets the module's own attributes: the body checks the
    // handle.
    return wpi_entry<void, WPI_TRACED>(
        "wpi_set_env_attr", nullptr,
        wpi_args(wpi_arg::hdl{WSQL_HANDLE_ENV, henv}, wpi_arg::named(attr, wpi_trc_get_env_attr),
                 value, length),
        [&]() -> int16_t {
            // A null handle is not refused: it routes the call to the module's settings.
            if (henv == nullptr)
                return set_module_attr(attr, value);
            wpi_env *env = wpi_enter_handle<wpi_env>(henv, WSQL_HANDLE_ENV);
            if (env == nullptr)
                return WSQL_INVALID_HANDLE;
            return set_env_attr(env, attr, value);
        });
}

WV_EXPORT int16_t wpi_get_env_attr(dhenv henv, int32_t attr, void *buffer, int32_t buffer_len,
                                   int32_t *length)
{
    return wpi_entry<wpi_env, WPI_CALL>(
        "wpi_get_env_attr", henv,
        wpi_args(wpi_arg::named(attr, wpi_trc_get_env_attr), buffer, buffer_len, length),
        [&](wpi_env *env) { return get_env_attr(env, attr, buffer, buffer_len, length); });
}

WV_EXPORT int16_t wpi_set_con_attr(dhcon hcon, int32_t attr, void *value, int32_t length)
{
    // The value is shown as an address only: some are secrets.
    return wpi_entry<wpi_con, WPI_CALL>(
        "wpi_set_con_attr", hcon,
        wpi_args(wpi_arg::named(attr, wpi_trc_get_con_attr), value, length),
        [&](wpi_con *con) -> int16_t {
            // A connection without a server block has nowhere to keep its key settings, so the
            // call is refused with an out-of-memory record.
            if (con->svr == nullptr) {
                wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
                return WSQL_ERROR;
            }
            int32_t r = set_con_attr(con, attr, value, length);
            // -1 means the failure is already recorded, so only other negative codes are recorded
            // here. 1 becomes success with info.
            if (r < -1)
                wpi_con_add_err(con, r);
            if (r < 0)
                return WSQL_ERROR;
            return r == 1 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
        });
}
