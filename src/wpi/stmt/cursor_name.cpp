// Cursor names (kept on both servers of a read-write pair), the parameter
// count and description, the two batch calls the interface names but does
// not provide, and the statement's field-encryption bit array.
#include <string.h>
#include <strings.h>

#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/wire/failover.h"
#include "wpi/stmt/stmt_rebuild.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"
#include "wv/wpi_conv.h"
#include "wv/wpi_desc.h"

namespace
{

constexpr int32_t kTextCut = 70004;
constexpr int32_t kNameMax = WPI_CURSOR_NAME_SIZE - 1;

int16_t fail(wpi_stmt *stmt, int32_t code)
{
    wpi_stmt_add_err(stmt, code);
    return WSQL_ERROR;
}

bool same_name(const char *stored, const char *name, size_t n)
{
    return strlen(stored) == n && strncasecmp(stored, name, n) == 0;
}

// The request already built in buf again on the other server of the pair:
// 0 (accepted tells whether the server took it) or -1 after a transport
// error's record.
int32_t repeat_on_other(wpi_stmt *stmt, msgbuf *buf, bool *accepted)
{
    wpi_con *con = stmt->con;
    *accepted = true;
    buf->svr_sel = 0;
    msgbuf_switch_comm_svr(buf);
    buf->generation = con->generation;
    int32_t rc = wpi_msg_without_rw_switch(con, buf);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return WSQL_ERROR;
    }
    // The other server's refusal is not the call's: its records go.
    wpi_diag rest;
    wpi_init_diag(&rest, WSQL_HANDLE_STMT, stmt);
    const int32_t r = wpi_resp_nsimple(&rest, buf, &con->cnvt_info);
    wpi_deinit_diag(&rest);
    *accepted = r == 0 || r == 1;
    return WSQL_SUCCESS;
}

int16_t set_cursor_name(wpi_stmt *stmt, const char *name, int16_t length)
{
    if (name == nullptr || (length < 0 && length != WSQL_NTS) || length > kNameMax)
        return fail(stmt, WPI_ERR_INVALID_PARAMETER);
    const size_t n = length == WSQL_NTS ? strnlen(name, kNameMax + 1) : static_cast<size_t>(length);
    if (n > kNameMax)
        return fail(stmt, WPI_ERR_INVALID_PARAMETER);
    // A name with a NUL inside, or ending inside a character, cannot be
    // written as an identifier of the statements that use it.
    int64_t bytes = 0;
    if (memchr(name, '\0', n) != nullptr ||
        wpi_cacl_chars(name, static_cast<int64_t>(n), stmt->con->local_code, nullptr, &bytes) !=
            WPI_CODE_OK ||
        bytes != static_cast<int64_t>(n))
        return fail(stmt, WPI_ERR_INVALID_PARAMETER);
    wpi_con *con = stmt->con;
    const bool pair = con->rw_active == 1 && con->standby_svr != nullptr;
    if (n == 0 || same_name(stmt->cursor_name[0], name, n) ||
        (pair && same_name(stmt->cursor_name[1], name, n)))
        return fail(stmt, WPI_ERR_CURSOR_NAME_EXISTS);
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return fail(stmt, WPI_ERR_OUT_OF_MEMORY);
    int32_t r = wpi_req_set_cur_name(buf, stmt, name, static_cast<int32_t>(n), 1);
    if (r < 0) {
        wpi_release_con_msgbuf(con, buf);
        return fail(stmt, r);
    }
    buf->svr_sel = 0;
    int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        wpi_release_con_msgbuf(con, buf);
        return fail(stmt, rc);
    }
    r = wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
    if (r != 0 && r != 1) {
        wpi_release_con_msgbuf(con, buf);
        return static_cast<int16_t>(r);
    }
    if (pair) {
        // The request is built again: the reply overwrote nothing of it, but
        // the statement id in its header is the other server's.
        int32_t b = wpi_req_set_cur_name(buf, stmt, name, static_cast<int32_t>(n), 1);
        bool accepted = true;
        if (b < 0 || repeat_on_other(stmt, buf, &accepted) < 0) {
            wpi_release_con_msgbuf(con, buf);
            if (b < 0)
                wpi_stmt_add_err(stmt, b);
            return WSQL_ERROR;
        }
        stmt->out_of_sync = accepted ? 0 : 1;
    }
    wpi_release_con_msgbuf(con, buf);
    memcpy(stmt->cursor_name[0], name, n);
    stmt->cursor_name[0][n] = '\0';
    stmt->cursor_named = 1;
    if (pair) {
        memcpy(stmt->cursor_name[1], name, n);
        stmt->cursor_name[1][n] = '\0';
    }
    return static_cast<int16_t>(r);
}

int16_t get_cursor_name(wpi_stmt *stmt, char *buf, int16_t buf_len, int16_t *out_len)
{
    if (buf == nullptr || buf_len < 0)
        return fail(stmt, WPI_ERR_INVALID_PARAMETER);
    const char *name = stmt->cursor_name[0];
    const auto len = static_cast<int16_t>(strlen(name));
    if (out_len != nullptr)
        *out_len = len;
    if (buf_len == 0) {
        wpi_stmt_add_err(stmt, kTextCut);
        return WSQL_SUCCESS_WITH_INFO;
    }
    int32_t res = 0;
    wpi_strcpy_n_chars(buf, buf_len, name, len, 0, stmt->con->local_code, 1, &res, nullptr,
                       nullptr);
    if (len < buf_len)
        return WSQL_SUCCESS;
    wpi_stmt_add_err(stmt, kTextCut);
    return WSQL_SUCCESS_WITH_INFO;
}

bool fractional_seconds(int32_t type)
{
    switch (type) {
    case 15:  // TIME
    case 16:  // TIMESTAMP
    case 22:  // TIME WITH TIME ZONE
    case 23:  // TIMESTAMP WITH TIME ZONE
    case 105: // INTERVAL SECOND
    case 109: // INTERVAL DAY TO SECOND
    case 111: // INTERVAL HOUR TO SECOND
    case 112: // INTERVAL MINUTE TO SECOND
        return true;
    default:
        return false;
    }
}

int16_t desc_param(wpi_stmt *stmt, uint16_t number, int16_t *type, uint64_t *size, int16_t *digits,
                   int16_t *nullable)
{
    if (stmt_is_prepared(stmt) != 2 && wpi_check_reprepare(stmt) < 0)
        return WSQL_ERROR;
    // The application's marker of that number, whichever record the
    // server's description put it in.
    wpi_param_ref p{};
    if (!wpi_param_bound_as(stmt, number, false, &p) || p.ir == nullptr)
        return fail(stmt, WPI_ERR_DESC_INDEX);
    const ipd_rec *rec = p.ir;
    const desc_type &d = rec->dtype_fields;
    const int16_t t = d.concise_type;
    int64_t s = d.length;
    int16_t dg = d.scale;
    if (t == 9 || t == 10 || t == 11) {
        s = d.precision;
    } else if (fractional_seconds(t)) {
        dg = d.precision;
    }
    if (type != nullptr)
        *type = t;
    if (size != nullptr)
        *size = static_cast<uint64_t>(s);
    if (digits != nullptr)
        *digits = dg;
    if (nullable != nullptr)
        *nullable = rec->col.nullable;
    return WSQL_SUCCESS;
}

} // namespace

// ---- Field-encryption bit array ----------------------------------------------------------------

int32_t wpi_stmt_init_fe_flag(wpi_stmt *stmt, int32_t highest)
{
    if (stmt->con->fe_mode != 1)
        return WPI_CODE_OK;
    const int32_t bytes = highest < 0 ? 1 : highest / 8 + 1;
    if (bytes <= stmt->fe_bits_len) {
        memset(stmt->fe_bits, 0, static_cast<size_t>(stmt->fe_bits_len));
        return WPI_CODE_OK;
    }
    // The length is an i16: more indexes than that are more than any
    // statement has parameters and columns.
    if (bytes > INT16_MAX)
        return WPI_ERR_OUT_OF_MEMORY;
    auto *fresh = static_cast<uint8_t *>(di_malloc(&wpi_mem_mgmt, bytes, __FILE__, __LINE__));
    if (fresh == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    memset(fresh, 0, static_cast<size_t>(bytes));
    if (stmt->fe_bits != nullptr)
        di_free(&wpi_mem_mgmt, stmt->fe_bits);
    stmt->fe_bits = fresh;
    stmt->fe_bits_len = static_cast<int16_t>(bytes);
    return WPI_CODE_OK;
}

int32_t wpi_stmt_set_fe_flag(wpi_stmt *stmt, int32_t index)
{
    if (stmt->con->fe_mode == 1 && index >= 0 && index / 8 < stmt->fe_bits_len)
        stmt->fe_bits[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
    return 0;
}

int32_t wpi_stmt_get_fe_flag(const wpi_stmt *stmt, int32_t index)
{
    if (stmt->con->fe_mode != 1 || index < 0 || index / 8 >= stmt->fe_bits_len)
        return 0;
    return (stmt->fe_bits[index / 8] >> (index % 8)) & 1;
}

int32_t wpi_reset_fe_flag(wpi_stmt *stmt)
{
    if (stmt->fe_bits != nullptr)
        memset(stmt->fe_bits, 0, static_cast<size_t>(stmt->fe_bits_len));
    return 0;
}

void wpi_free_fe_flag(wpi_stmt *stmt)
{
    if (stmt->fe_bits != nullptr)
        di_free(&wpi_mem_mgmt, stmt->fe_bits);
    stmt->fe_bits = nullptr;
    stmt->fe_bits_len = 0;
}

int32_t wpi_stmt_get_stmtid(const wpi_stmt *stmt, int32_t server)
{
    return stmt->svr_stmt_id[server == 1 ? 1 : 0];
}

// The same calls for host programs: a handle that is no usable statement
// answers WSQL_INVALID_HANDLE. They add no record, so the statement's
// records of the call before stay to be read.
WV_EXPORT int32_t wpi_stmt_init_fe_flag(dhstmt h, int32_t highest)
{
    return wpi_entry<wpi_stmt, WPI_TRACED | WPI_USABLE, int32_t>(
        "wpi_stmt_init_fe_flag", h, wpi_args(highest),
        [&](wpi_stmt *s) { return wpi_stmt_init_fe_flag(s, highest); });
}

WV_EXPORT int32_t wpi_stmt_set_fe_flag(dhstmt h, int32_t index)
{
    return wpi_entry<wpi_stmt, WPI_TRACED | WPI_USABLE, int32_t>(
        "wpi_stmt_set_fe_flag", h, wpi_args(index),
        [&](wpi_stmt *s) { return wpi_stmt_set_fe_flag(s, index); });
}

WV_EXPORT int32_t wpi_stmt_get_fe_flag(dhstmt h, int32_t index)
{
    return wpi_entry<wpi_stmt, WPI_TRACED | WPI_USABLE, int32_t>(
        "wpi_stmt_get_fe_flag", h, wpi_args(index),
        [&](wpi_stmt *s) { return wpi_stmt_get_fe_flag(s, index); });
}

WV_EXPORT int32_t wpi_reset_fe_flag(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_TRACED | WPI_USABLE, int32_t>(
        "wpi_reset_fe_flag", h, wpi_no_args, [&](wpi_stmt *s) { return wpi_reset_fe_flag(s); });
}

WV_EXPORT int32_t wpi_stmt_get_stmtid(dhstmt h, int32_t server)
{
    return wpi_entry<wpi_stmt, WPI_TRACED | WPI_USABLE, int32_t>(
        "wpi_stmt_get_stmtid", h, wpi_args(server),
        [&](wpi_stmt *s) { return wpi_stmt_get_stmtid(s, server); });
}

// ---- Exported calls
// -------------------------------------------------------------------------------

WV_EXPORT int16_t wpi_set_cursor_name(dhstmt h, const char *name, int16_t length)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_set_cursor_name", h, wpi_args(wpi_arg::text{name, length}, length),
        [&](wpi_stmt *s) { return set_cursor_name(s, name, length); });
}

WV_EXPORT int16_t wpi_get_cursor_name(dhstmt h, char *buffer, int16_t buffer_len, int16_t *name_len)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_get_cursor_name", h,
        wpi_args(wpi_arg::out_text{buffer, buffer_len, 50}, buffer_len, name_len),
        [&](wpi_stmt *s) { return get_cursor_name(s, buffer, buffer_len, name_len); });
}

WV_EXPORT int16_t wpi_number_params(dhstmt h, int16_t *count)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>("wpi_number_params", h, wpi_args(count),
                                              [&](wpi_stmt *s) {
                                                  // The application's own markers: the constants
                                                  // the rewrite took out are not its.
                                                  uint32_t n = 0;
                                                  wpi_param_walk w{};
                                                  wpi_param_ref p{};
                                                  while (wpi_param_next(s, &w, &p))
                                                      n += p.constant ? 0 : 1;
                                                  if (count != nullptr)
                                                      *count = static_cast<int16_t>(n);
                                                  return WSQL_SUCCESS;
                                              });
}

WV_EXPORT int16_t wpi_desc_param(dhstmt h, uint16_t number, int16_t *type, uint64_t *size,
                                 int16_t *digits, int16_t *nullable)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_desc_param", h,
        wpi_args(number, wpi_arg::out_named{type, wpi_trc_get_d_type}, size, digits, nullable),
        [&](wpi_stmt *s) { return desc_param(s, number, type, size, digits, nullable); });
}

// Named by the interface, provided by no server of this protocol: the
// handle is not even looked at.
WV_EXPORT int16_t wpi_exec_add_batch(dhstmt h)
{
    return wpi_entry<void, WPI_TRACED>("wpi_exec_add_batch", h,
                                       wpi_args(wpi_arg::hdl{WSQL_HANDLE_STMT, h}),
                                       [] { return WSQL_ERROR; });
}

WV_EXPORT int16_t wpi_exec_batch(dhstmt h)
{
    return wpi_entry<void, WPI_TRACED>("wpi_exec_batch", h,
                                       wpi_args(wpi_arg::hdl{WSQL_HANDLE_STMT, h}),
                                       [] { return WSQL_ERROR; });
}
