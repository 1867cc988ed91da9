// Statement rebuild after a redirect: the statements of a connection that
// moved to another server are made again there (see stmt_rebuild.h).
#include "wpi/stmt/stmt_rebuild.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/failover.h"
#include "wpi/stmt/exec.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/wire/xchg.h"

namespace
{

// Command number that wpi_req_set_cur_name puts into the message header.
constexpr uint32_t kCmdSetCurName = 27;
// Byte size of the stack area for a converted cursor name. Names longer than kScratchMax
// characters get a heap area instead, sized at 4 bytes per character plus one.
constexpr uint32_t kScratch = 2048;
constexpr uint32_t kScratchMax = 512;

// Each thread has its own copy, and it is true only between the mutex enter and exit in
// wpi_rebuild_stmt. Other threads keep reading false while one thread rebuilds.
thread_local bool t_rebuilding = false;

} // namespace

bool wpi_rebuild_holds_con_mutex(void)
{
    return t_rebuilding;
}

// ---- Statement rebuild -----------------------------------------------------------------

uint8_t wpi_stmt_cur_is_def(const wpi_stmt *stmt)
{
    // The default name is rebuilt from the first server id and compared ignoring case. With id 12,
    // the statement counts as default-named when its name is "WV7CUR12" in any mix of cases.
    char name[WPI_CURSOR_NAME_SIZE];
    snprintf(name, sizeof name, "WV7CUR%u", static_cast<uint32_t>(stmt->svr_stmt_id[0]));
    return strcasecmp(name, stmt->cursor_name[0]) == 0 ? 1 : 0;
}

// Sends an allocation request on the current session with server switching disallowed. A transport
// failure returns its code unchanged. A refused reply is also recorded on the statement, with the
// reply text only for codes above -70000.
int32_t wpi_realloc_stmt(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    wpi_req_alloc_stmt(buf);
    int32_t rc = wpi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    int32_t r = wpi_resp_alloc_stmt(stmt, buf, text, &con->cnvt_info);
    if (r < 0) {
        wpi_diag_add_rec(&stmt->diag, r, -1, -1, r > -70000 ? text : nullptr, con->language,
                         con->local_code);
        return r;
    }
    // The other server of a pair is gone with the old session.
    stmt->svr_stmt_id[1] = -1;
    return r;
}

// Sends the statement's current name (at most WPI_CURSOR_NAME_SIZE bytes) with value 1 and returns
// the little-endian return code from the reply header. A missing reply, or one shorter than the
// header, gives WPI_ERR_INVALID_MSG.
int32_t wpi_rebuild_curname(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    const char *name = stmt->cursor_name[0];
    int32_t r = wpi_req_set_cur_name(buf, stmt, name,
                                     static_cast<int32_t>(strnlen(name, WPI_CURSOR_NAME_SIZE)), 1);
    if (r < 0)
        return r;
    int32_t rc = wpi_msg_without_switch(con, buf, 0);
    if (rc < 0)
        return rc;
    if (buf->reply == nullptr || buf->reply_len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    return static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
}

int32_t wpi_notify_free_stmt(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    // Passes selector 0 and disallows switching, so the free goes to the server this session now
    // talks to.
    return wpi_free_svr_stmt_low(con, 0, stmt, buf, 0);
}

int32_t wpi_rebuild_stmt_low(wpi_con *con, wpi_stmt *stmt, msgbuf *buf)
{
    // The name is tested before the reallocation, so it is checked against the id the old session
    // gave. A default name is then made again locally instead of being sent.
    bool def = wpi_stmt_cur_is_def(stmt) == 1;
    int32_t r = wpi_realloc_stmt(con, stmt, buf);
    if (r < 0)
        return r;
    if (def) {
        wpi_create_default_cursorname(stmt);
        return r;
    }
    int32_t c = wpi_rebuild_curname(con, stmt, buf);
    if (c >= 0) {
        // The server took the name: the statement is whole again. (Its
        // reply code is 0, which would otherwise leave it unusable.)
        return WPI_CODE_OK;
    }
    // When the name is refused, the new server statement is released again. A network error from
    // that release takes precedence over the name error; otherwise the negative name code is
    // returned and the walk does not mark the statement usable.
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
    // Request and reply failures return the code of the first diagnostic record, or
    // WPI_ERR_GENERAL when none was recorded. A transport failure returns its own code.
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
    // The mutex is held for the whole walk. t_rebuilding tells readers called inside the walk that
    // the mutex is already taken.
    os_mutex2_enter(&con->mutex);
    t_rebuilding = true;
    for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next) {
        int32_t r = wpi_rebuild_stmt_low(con, s, buf);
        // Only a network error stops the walk and is returned. Any other failure skips that
        // statement, which is not marked usable. For example, with three statements where the
        // second's name is refused, the first and third become usable and the result is
        // WPI_CODE_OK.
        if (r == WPI_ERR_NET) {
            result = WPI_ERR_NET;
            break;
        }
        if (r != WPI_CODE_OK)
            continue;
        s->usable = 1;
        // Only statements whose prepared state is 2 and that still hold non-empty SQL are prepared
        // again. Their old diagnostics are cleared first, so the first-record code returned on
        // failure belongs to this prepare.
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
    // The buffer is released after the mutex is let go: its tail storage first, then the buffer
    // itself.
    msgbuf_free_tail(buf);
    di_free(&wpi_mem_mgmt, buf);
    return result;
}

// ---- Cursor name ---------------------------------------------------------------------------

int32_t wpi_req_set_cur_name(msgbuf *buf, wpi_stmt *stmt, const char *name, int32_t len,
                             int32_t value)
{
    wpi_con *con = stmt->con;
    // A negative length is sent as an empty name.
    if (len < 0)
        len = 0;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, static_cast<int16_t>(kCmdSetCurName));
    uint32_t n = static_cast<uint32_t>(len);
    // Send mode 0 writes the name bytes unchanged; any other mode converts them first. The error
    // returned on a failed conversion depends on whether the mode is 1.
    if (con->cnvt_info.send_mode == 0) {
        msgbuf_write(buf, name, n);
        msgbuf_write_1byte(buf, 0);
    } else {
        // Four bytes per character are the most a conversion makes of one;
        // the size is worked in 64 bits so that no length wraps it.
        char small[kScratch];
        char *area = small;
        uint64_t cap = sizeof small;
        // A 600-character name needs 2401 bytes and goes to the heap, while a 100-character name
        // fits the 2048-byte stack area. A length of 1,073,741,824 would need 4,294,967,297 bytes,
        // which exceeds the 32-bit capacity, so it is refused as out of memory.
        if (n > kScratchMax) {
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
        // The heap area is freed before a conversion failure is returned, so no path keeps it.
        if (area != small)
            di_free(&wpi_mem_mgmt, area);
        if (!ok)
            return con->cnvt_info.send_mode == 1 ? WPI_ERR_UTF_INCOMPLETE
                                                 : WPI_ERR_STRING_INCOMPLETE;
    }
    // The value follows the terminating NUL. The length field is set last, once the body is
    // complete.
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(value));
    msgbuf_set_nlen(buf);
    return 0;
}
