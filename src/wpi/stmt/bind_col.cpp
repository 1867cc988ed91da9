// Column binding and the exported fetch calls: bind, unbind, fetch, scroll,
// close and the column count.
#include <stdio.h>
#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wpi.h"

// Column 0 is the bookmark, kept in the ARD's bookmark field outside the record array; every other
// column goes through the ARD records. Null data unbinds instead of binding, so the same call
// serves both. Both range checks run before the descriptor is touched, so a refused call leaves
// the earlier binding as it was.
int32_t wpi_bind_col_inner(wpi_stmt *stmt, uint16_t column, int16_t ctype, void *data,
                           int64_t buffer_len, int64_t *len_ind, int64_t *ret_len)
{
    if (column > WPI_MAX_BIND_COL) {
        wpi_stmt_add_err(stmt, WPI_ERR_COL_NUMBER);
        return WSQL_ERROR;
    }
    if (buffer_len < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_BUFFER_LEN);
        return WSQL_ERROR;
    }
    wpi_desc *ard = stmt->cur_ard;
    // The bookmark accepts only WSQL_C_BINARY, and the type check runs before the null-data test,
    // so even an unbind of column 0 must pass that type.
    if (column == 0) {
        if (ctype != WSQL_C_BINARY) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_C_TYPE);
            return WSQL_ERROR;
        }
        bookmark_rec &b = ard->bookmark;
        if (data == nullptr) {
            wpi_init_bookmark(&b);
            return WSQL_SUCCESS;
        }
        b.bound = 1;
        b.buffer = data;
        b.buffer_len = buffer_len;
        b.ind = len_ind;
        // The indicator and octet-length pointers both take len_ind, so one caller variable
        // receives both values.
        b.oct_len = len_ind;
        b.ret_len = ret_len;
        return WSQL_SUCCESS;
    }
    // Grows the ARD until record `column` exists; a failure code from the grow becomes the
    // statement's diagnostic.
    int32_t rc = wpi_desc_grow_to(ard, column);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return WSQL_ERROR;
    }
    ad_rec *rec = wpi_ad_rec(ard, column);
    // Resetting first means a rebind keeps none of the old fields, and a null data pointer leaves
    // the column reset and unbound.
    wpi_init_ad_rec(ard, rec);
    if (data == nullptr)
        return WSQL_SUCCESS;
    wpi_con *con = stmt->con;
    int16_t stored = ctype;
    int32_t code = con->local_code;
    uint8_t nul = 1;
    // Both character C types are stored as NCHAR. CHAR drops the terminator requirement and keeps
    // the connection's local code; WCHAR keeps the terminator and uses code 12. Any other type
    // keeps its own ctype, the local code and nul_term 1.
    if (ctype == WSQL_C_CHAR) {
        nul = 0;
        stored = WSQL_C_NCHAR;
    } else if (ctype == WSQL_C_WCHAR) {
        code = 12;
        stored = WSQL_C_NCHAR;
    }
    wpi_set_ad_rec_type_info(rec, stored);
    rec->dtype.octet_length = buffer_len;
    rec->data_ptr = data;
    rec->ind_ptr = len_ind;
    rec->oct_len_ptr = len_ind;
    rec->ret_len_ptr = ret_len;
    rec->text_code = code;
    rec->zone.local_code = code;
    rec->zone.nul_term = nul;
    rec->bound = 1;
    return WSQL_SUCCESS;
}

// Sends a prepare only when the statement is marked prepared but not yet executed, so that the IRD
// holds the server's description; otherwise it returns success without a round trip.
int32_t wpi_describe_deferred(wpi_stmt *stmt)
{
    if (stmt->executed != 0 || stmt_is_prepared(stmt) != 1)
        return WSQL_SUCCESS;
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // A nonzero result from building the request skips the round trip and is returned as it is;
    // the buffer is released on every path once it has been allocated.
    int32_t result = wpi_req_prepare(stmt, buf, stmt->sql, 0);
    if (result == 0) {
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            result = WSQL_ERROR;
        } else {
            result = wpi_resp_prepare(stmt, buf);
        }
    }
    wpi_release_con_msgbuf(con, buf);
    if (result == WSQL_SUCCESS || result == WSQL_SUCCESS_WITH_INFO)
        stmt->prepared_client = 0;
    return result;
}

// Passes a null ret_len; wpi_bind_col2 differs only in also taking and tracing ret_len, under the
// same trace name.
WV_EXPORT int16_t wpi_bind_col(dhstmt h, uint16_t column, int16_t ctype, void *data,
                               int64_t buffer_len, int64_t *len_ind)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_bind_col", h,
        wpi_args(column, wpi_arg::named(ctype, wpi_trc_get_c_type), data, buffer_len,
                 wpi_arg::at(len_ind)),
        [&](wpi_stmt *stmt) {
            return wpi_bind_col_inner(stmt, column, ctype, data, buffer_len, len_ind, nullptr);
        });
}

WV_EXPORT int16_t wpi_bind_col2(dhstmt h, uint16_t column, int16_t ctype, void *data,
                                int64_t buffer_len, int64_t *len_ind, int64_t *ret_len)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_bind_col", h,
        wpi_args(column, wpi_arg::named(ctype, wpi_trc_get_c_type), data, buffer_len,
                 wpi_arg::at(len_ind), wpi_arg::at(ret_len)),
        [&](wpi_stmt *stmt) {
            return wpi_bind_col_inner(stmt, column, ctype, data, buffer_len, len_ind, ret_len);
        });
}

WV_EXPORT int16_t wpi_unbind_columns(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>("wpi_unbind_columns", h, wpi_no_args,
                                              [&](wpi_stmt *stmt) {
                                                  // Only the current ARD is reset; the parameter
                                                  // descriptors are left untouched.
                                                  wpi_reset_desc(stmt->cur_ard);
                                                  return WSQL_SUCCESS;
                                              });
}

WV_EXPORT int16_t wpi_close_cursor(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_close_cursor", h, wpi_no_args,
        [&](wpi_stmt *stmt) { return wpi_close_cursor_inner(stmt); });
}

WV_EXPORT int16_t wpi_number_columns(dhstmt h, int16_t *count)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_number_columns", h, wpi_args(count), [&](wpi_stmt *stmt) {
            // The deferred describe runs first so that ird.count reflects the server's
            // description; any failure is reported as WSQL_ERROR, and a null count pointer is
            // accepted.
            int32_t rc = wpi_describe_deferred(stmt);
            if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
                return WSQL_ERROR;
            if (count != nullptr)
                *count = static_cast<int16_t>(stmt->ird.count);
            return WSQL_SUCCESS;
        });
}
