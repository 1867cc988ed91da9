// The handles a connection owns: statements (with the statement pool),
// explicit descriptors, LOB locators and BFILEs, and the connection-side
// walks over the statements.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "wpi/stmt/set_pos.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/obj.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wv/wpi_obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"

namespace
{

// Together, the pool and the statements being reset for it never exceed 15.
constexpr int32_t kPoolMax = 15;

void *hndl_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

// The application did not rename the cursor: its name is still the default
// one of its primary statement id.
bool default_cursor_name(const wpi_stmt *stmt)
{
    // Rebuilds the default name of the primary id as wpi_create_default_cursorname does and
    // compares it without case, so with id 5 a name set to "wv7cur5" still counts as the default;
    // only the primary name is checked.
    char name[WPI_CURSOR_NAME_SIZE];
    snprintf(name, sizeof name, "WV7CUR%u", static_cast<uint32_t>(stmt->svr_stmt_id[0]));
    return strcasecmp(name, stmt->cursor_name[0]) == 0;
}

// Statements counted against the pool while they are reset outside the
// connection mutex.
int32_t pool_used(const wpi_con *con)
{
    // pool_pending counts statements taken off stmts but not yet appended to the pool, so two
    // threads freeing at once cannot both take the last slot while the resets run outside the
    // mutex.
    return con->stmt_pool.count + con->pool_pending;
}

} // namespace

// ---- Statements ---------------------------------------------------------------------

wpi_stmt *wpi_alloc_stmt_low(wpi_con *con)
{
    // Only sets up the record; no server id is requested here, and null comes back when the
    // allocation fails.
    auto *stmt = static_cast<wpi_stmt *>(hndl_alloc(sizeof(wpi_stmt)));
    if (stmt != nullptr)
        wpi_init_stmt(con, stmt);
    return stmt;
}

// A selector of -1 leaves the server the buffer already names; when switching is not allowed and
// none is named, server 0 is used. Any non-negative reply counts as success.
int32_t wpi_free_svr_stmt_low(wpi_con *con, int32_t selector, wpi_stmt *stmt, msgbuf *buf,
                              int32_t switch_allowed)
{
    wpi_req_nsimple(buf, CMD_STMT_FREE, stmt);
    if (selector != -1)
        buf->svr_sel = selector;
    int32_t rc;
    if (switch_allowed == 1) {
        rc = wpi_msg(con, buf);
    } else {
        if (buf->svr_sel == -1)
            buf->svr_sel = 0;
        rc = wpi_msg_without_switch(con, buf, buf->svr_sel);
    }
    return rc < 0 ? rc : WPI_CODE_OK;
}

// The error of a failed send goes to the connection's diagnostics; otherwise the reply is read
// into them.
int32_t wpi_con_svr_free_stmt(wpi_stmt *stmt, msgbuf *buf)
{
    wpi_con *con = stmt->con;
    // The buffer still names the server the first free went to.
    int32_t used = buf->svr_sel;
    wpi_req_nsimple(buf, CMD_STMT_FREE, stmt);
    buf->svr_sel = used;
    msgbuf_switch_comm_svr(buf);
    int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        wpi_con_add_err(con, rc);
        return WSQL_ERROR;
    }
    return wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
}

// Errors of the first free go to the statement's diagnostics; the second server is freed only when
// both were asked for (selector -1), separation is active and a second id was given. The buffer
// goes back in every path after it was obtained.
int32_t wpi_free_svr_stmt(wpi_stmt *stmt, int32_t selector)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    int32_t r = wpi_free_svr_stmt_low(con, selector, stmt, buf, 1);
    int32_t result = WSQL_SUCCESS;
    if (r < 0) {
        wpi_stmt_add_err(stmt, r);
        result = WSQL_ERROR;
    } else if (selector == -1 && con->rw_active == 1 && stmt->svr_stmt_id[1] >= 0) {
        result = wpi_con_svr_free_stmt(stmt, buf);
    }
    wpi_release_con_msgbuf(con, buf);
    return result;
}

// code carries the raw result of the send, so the caller can tell a network failure from a
// refusal.
int32_t wpi_con_svr_alloc_stmt(wpi_stmt *stmt, msgbuf *buf, int32_t *code)
{
    wpi_con *con = stmt->con;
    *code = WPI_CODE_OK;
    msgbuf_switch_comm_svr(buf);
    int32_t rc = wpi_msg_without_rw_switch(con, buf);
    *code = rc;
    if (rc < 0) {
        wpi_con_add_err(con, rc);
        return WSQL_ERROR;
    }
    return wpi_resp_alloc_stmt_for_rwseparate(con, stmt, buf);
}

// A pooled statement is reused first; otherwise a new one gets an id from the server, and a second
// id as well when read/write separation is active. Either way, the statement then joins the
// connection's list under its mutex.
int16_t wpi_alloc_stmt_inner(dhcon hcon, dhstmt *out)
{
    wpi_con *con = wpi_enter_handle<wpi_con>(hcon, WSQL_HANDLE_DBC);
    if (con == nullptr)
        return WSQL_INVALID_HANDLE;
    if (out == nullptr) {
        wpi_con_add_err(con, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    *out = nullptr;
    if (con->logged_in == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return WSQL_ERROR;
    }
    // The pool is looked at under the mutex only: another thread may be
    // filling or emptying it.
    os_mutex2_enter(&con->mutex);
    wpi_stmt *stmt = con->stmt_pool.first;
    if (stmt != nullptr)
        wpi_list_remove(&con->stmt_pool, stmt);
    os_mutex2_exit(&con->mutex);
    if (stmt != nullptr) {
        // The pool reset zeroed the header, so the magic is set again; the local code and quote
        // setting are taken fresh from the connection.
        hhead_set_magic(stmt, WSQL_HANDLE_STMT);
        stmt->local_code = con->cnvt_info.local_code;
        stmt->quote_replace = con->quote_replace;
    } else {
        stmt = wpi_alloc_stmt_low(con);
        if (stmt == nullptr) {
            wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
            return WSQL_ERROR;
        }
        msgbuf *buf = wpi_alloc_con_msgbuf(con);
        if (buf == nullptr) {
            wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
            wpi_clear_stmt_rt_info(stmt);
            wpi_free_stmt_low(stmt);
            return WSQL_ERROR;
        }
        wpi_req_alloc_stmt(buf);
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_con_add_err(con, rc);
        } else {
            // The server text is passed only for codes above -70000: -60001 carries it, while
            // -70001 passes null.
            char text[WPI_ERRMSG_TEXT_MAX + 1];
            rc = wpi_resp_alloc_stmt(stmt, buf, text, &con->cnvt_info);
            if (rc < 0)
                wpi_diag_add_rec(&con->diag, rc, -1, -1, rc > -70000 ? text : nullptr,
                                 con->language, con->local_code);
        }
        if (rc >= 0 && con->rw_active == 1) {
            int32_t code;
            rc = wpi_con_svr_alloc_stmt(stmt, buf, &code);
            // After a network failure no id is given back; otherwise, with buf->svr_sel 0 the free
            // goes to server 1, and with any other value to server 0.
            if (rc < 0 && wpi_retcode_is_net_error(code) == 0) {
                // The id the first server gave goes back to it.
                wpi_free_svr_stmt(stmt, buf->svr_sel == 0 ? 1 : 0);
            }
        }
        wpi_release_con_msgbuf(con, buf);
        if (rc < 0) {
            // A failure at any step releases the run-time state and the record in the same order
            // as the free path.
            wpi_clear_stmt_rt_info(stmt);
            wpi_free_stmt_low(stmt);
            return WSQL_ERROR;
        }
        // Only new statements get the default names; a pooled one keeps the names of its unchanged
        // id.
        wpi_create_default_cursorname(stmt);
    }
    os_mutex2_enter(&con->mutex);
    wpi_list_append(&con->stmts, stmt);
    os_mutex2_exit(&con->mutex);
    *out = stmt;
    return WSQL_SUCCESS;
}

// Ends paused work and closes an open cursor, then either moves the statement to the pool or gives
// its id back and frees it. Both paths report success.
int16_t wpi_free_stmt_inner(wpi_stmt *stmt, int32_t pooling)
{
    wpi_con *con = stmt->con;
    // A paused set-position or bulk operation goes with its statement, its
    // internal statement too (a closed cursor has ended it already); so do
    // the object descriptors its descriptor fields handed out.
    wpi_end_bulk_op(stmt);
    wpi_free_stmt_objdescs(con, stmt);
    // A server cursor still open is closed there first (command 17).
    if (stmt->cursor_open == 1) {
        if (stmt->usable == 1 && con->logged_in == 1)
            wpi_close_cursor_low(stmt);
        else
            stmt_reset_for_close_cursor(stmt);
    }
    // Pooling needs a usable statement, a pooling request, the pool turned on, no read/write
    // separation and the default cursor name.
    if (stmt->usable == 1 && pooling == 1 && con->stmt_pool_on == 1 && con->rw_active == 0 &&
        default_cursor_name(stmt)) {
        bool slot = false;
        os_mutex2_enter(&con->mutex);
        // The slot is reserved under the mutex; the reset runs without it, and the statement joins
        // the pool under the mutex again.
        if (pool_used(con) < kPoolMax) {
            wpi_list_remove(&con->stmts, stmt);
            con->pool_pending++;
            slot = true;
        }
        os_mutex2_exit(&con->mutex);
        if (slot) {
            // The statement keeps its server id; everything else starts anew.
            wpi_clear_stmt_rt_info(stmt);
            wpi_reset_stmt_for_pool(stmt);
            os_mutex2_enter(&con->mutex);
            con->pool_pending--;
            wpi_list_append(&con->stmt_pool, stmt);
            os_mutex2_exit(&con->mutex);
            return WSQL_SUCCESS;
        }
    }
    // A disabled statement has no server id left to give back. A failure
    // stays on the statement and does not stop the release.
    if (stmt->usable == 1)
        wpi_free_svr_stmt(stmt, -1);
    wpi_clear_stmt_rt_info(stmt);
    os_mutex2_enter(&con->mutex);
    wpi_list_remove(&con->stmts, stmt);
    os_mutex2_exit(&con->mutex);
    wpi_free_stmt_low(stmt);
    return WSQL_SUCCESS;
}

// Marks every live statement unusable, so a later free skips the server, and releases the pooled
// ones at once; the whole walk runs under the connection mutex.
void wpi_unable_stmts(wpi_con *con)
{
    os_mutex2_enter(&con->mutex);
    for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next)
        s->usable = 0;
    while (con->stmt_pool.first != nullptr) {
        wpi_stmt *s = con->stmt_pool.first;
        wpi_list_remove(&con->stmt_pool, s);
        wpi_clear_stmt_rt_info(s);
        wpi_free_stmt_low(s);
    }
    os_mutex2_exit(&con->mutex);
}

// Acts only on a rollback when the connection's cursor_rollback is 1; a commit or any other
// setting leaves the cursors as they are.
void wpi_set_after_commit_rollback(wpi_con *con, int32_t rollback)
{
    if (rollback != 1 || con->cursor_rollback != 1)
        return;
    os_mutex2_enter(&con->mutex);
    for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next)
        stmt_reset_for_rollback(s);
    os_mutex2_exit(&con->mutex);
}

// ---- Descriptors, LOB locators, BFILEs ---------------------------------------------------

int16_t wpi_alloc_desc_inner(dhcon hcon, dhdesc *out)
{
    wpi_con *con = wpi_enter_handle<wpi_con>(hcon, WSQL_HANDLE_DBC);
    if (con == nullptr)
        return WSQL_INVALID_HANDLE;
    if (out == nullptr) {
        wpi_con_add_err(con, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    *out = nullptr;
    if (con->logged_in == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return WSQL_ERROR;
    }
    // A new descriptor joins the connection's list under its mutex only after wpi_init_desc_u has
    // set it up.
    auto *desc = static_cast<wpi_desc *>(hndl_alloc(sizeof(wpi_desc)));
    if (desc == nullptr) {
        wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    wpi_init_desc_u(desc, con);
    os_mutex2_enter(&con->mutex);
    wpi_list_append(&con->descs, desc);
    os_mutex2_exit(&con->mutex);
    *out = desc;
    return WSQL_SUCCESS;
}

// Gives every statement that uses the descriptor its own one back, then
// releases it. The descriptor's mutex and the connection's are taken one
// after the other.
void wpi_release_desc_u(wpi_desc *desc)
{
    // The owner of an explicit descriptor is taken to be its connection.
    wpi_con *con = static_cast<wpi_con *>(desc->owner);
    os_mutex2_enter(&desc->mutex);
    while (desc->user_first != nullptr) {
        wpi_stmt *s = desc->user_first;
        // A statement may use the descriptor as its ARD, its APD or both, and each use falls back
        // to the statement's own descriptor.
        if (s->cur_ard == desc)
            s->cur_ard = &s->ard;
        if (s->cur_apd == desc)
            s->cur_apd = &s->apd;
        desc->user_first = s->user_next;
        s->user_prev = s->user_next = nullptr;
        desc->n_users--;
    }
    desc->user_last = nullptr;
    os_mutex2_exit(&desc->mutex);
    os_mutex2_enter(&con->mutex);
    wpi_list_remove(&con->descs, desc);
    os_mutex2_exit(&con->mutex);
    wpi_deinit_desc_u(desc);
    di_free(&wpi_mem_mgmt, desc);
}

// Only explicit descriptors can be freed; an implicit one gets a descriptor-type error on its own
// diagnostics.
int16_t wpi_free_desc_inner(dhdesc hdesc)
{
    auto *desc = wpi_enter_handle<wpi_desc>(hdesc, WSQL_HANDLE_DESC);
    if (desc == nullptr)
        return WSQL_INVALID_HANDLE;
    if (desc->kind != WPI_DESC_EXPLICIT) {
        wpi_con *con = wpi_desc_con(desc);
        wpi_diag_add_rec(&desc->diag, WPI_ERR_DESC_TYPE, -1, -1, nullptr, con->language,
                         con->local_code);
        return WSQL_ERROR;
    }
    wpi_release_desc_u(desc);
    return WSQL_SUCCESS;
}

// The whole record is zeroed first, so every field not set here starts at zero; a svr_sel of -1
// means no server has been chosen yet.
void wpi_init_lob(wpi_con *con, wpi_lob *lob)
{
    memset(lob, 0, sizeof *lob);
    lob->con = con;
    lob->svr_sel = -1;
    wpi_init_lob_info(&lob->info);
    wpi_init_diag(&lob->diag, WSQL_HANDLE_LOB_LOCATOR, lob);
    hhead_set_magic(lob, WSQL_HANDLE_LOB_LOCATOR);
}

// Ends the diagnostics and zeroes the header before freeing, so a stale handle fails its magic
// check.
void wpi_free_lob_locator_low(wpi_lob *lob)
{
    wpi_deinit_diag(&lob->diag);
    hhead_bzero(lob);
    di_free(&wpi_mem_mgmt, lob);
}

void wpi_init_bfile(wpi_con *con, wpi_bfile *bfile)
{
    bfile->con = con;
    bfile->svr_sel = -1;
    bfile->dir[0] = '\0';
    bfile->name[0] = '\0';
    bfile->id = 0;
    bfile->prev = bfile->next = nullptr;
    wpi_init_diag(&bfile->diag, WPI_HANDLE_BFILE, bfile);
    hhead_set_magic(bfile, WPI_HANDLE_BFILE);
}

void wpi_free_bfile_low(wpi_bfile *bfile)
{
    wpi_deinit_diag(&bfile->diag);
    hhead_bzero(bfile);
    di_free(&wpi_mem_mgmt, bfile);
}

// The work of both LOB-locator allocations on the connection.
int32_t wpi_alloc_lob_on_con(wpi_con *con, dhloblctr *out)
{
    if (out == nullptr) {
        wpi_con_add_err(con, WPI_ERR_INVALID_PARAMETER);
        return -1;
    }
    *out = nullptr;
    auto *lob = static_cast<wpi_lob *>(hndl_alloc(sizeof(wpi_lob)));
    if (lob == nullptr) {
        wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    wpi_init_lob(con, lob);
    os_mutex2_enter(&con->mutex);
    wpi_list_append(&con->lobs, lob);
    os_mutex2_exit(&con->mutex);
    *out = lob;
    return 0;
}

// Checks the statement's magic, that it is usable and its connection's magic, then clears both
// diagnostics; errors recorded on the connection are copied to the statement, where the caller
// looks for them. No login is required.
int16_t wpi_alloc_lob_locator_inner(dhstmt hstmt, dhloblctr *out)
{
    if (hstmt == nullptr || hhead_magic_valid(hstmt, WSQL_HANDLE_STMT) == 0)
        return WSQL_INVALID_HANDLE;
    auto *stmt = static_cast<wpi_stmt *>(hstmt);
    if (stmt->usable == 0 || hhead_magic_valid(stmt->con, WSQL_HANDLE_DBC) == 0)
        return WSQL_INVALID_HANDLE;
    wpi_con *con = stmt->con;
    wpi_diag_clear(&stmt->diag);
    wpi_diag_clear(&con->diag);
    if (wpi_alloc_lob_on_con(con, out) != 0) {
        wpi_copy_diag_info(&con->diag, &stmt->diag);
        return WSQL_ERROR;
    }
    return WSQL_SUCCESS;
}

int16_t wpi_alloc_lob_locator2_inner(dhcon hcon, dhloblctr *out)
{
    wpi_con *con = wpi_enter_handle<wpi_con>(hcon, WSQL_HANDLE_DBC);
    if (con == nullptr)
        return WSQL_INVALID_HANDLE;
    return wpi_alloc_lob_on_con(con, out) == 0 ? WSQL_SUCCESS : WSQL_ERROR;
}

// The locator leaves the connection's list under the mutex before its memory is freed.
int16_t wpi_free_lob_locator_inner(dhloblctr h)
{
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_LOB_LOCATOR) == 0)
        return WSQL_INVALID_HANDLE;
    auto *lob = static_cast<wpi_lob *>(h);
    wpi_con *con = lob->con;
    os_mutex2_enter(&con->mutex);
    wpi_list_remove(&con->lobs, lob);
    os_mutex2_exit(&con->mutex);
    wpi_free_lob_locator_low(lob);
    return WSQL_SUCCESS;
}

int16_t wpi_alloc_bfile_inner(dhcon hcon, dhbfile *out)
{
    wpi_con *con = wpi_enter_handle<wpi_con>(hcon, WSQL_HANDLE_DBC);
    if (con == nullptr)
        return WSQL_INVALID_HANDLE;
    // The login is checked before the out pointer, so a null out pointer on a closed connection
    // reports WPI_ERR_NOT_OPENED.
    if (con->logged_in == 0) {
        wpi_con_add_err(con, WPI_ERR_NOT_OPENED);
        return WSQL_ERROR;
    }
    if (out == nullptr) {
        wpi_con_add_err(con, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    *out = nullptr;
    auto *bfile = static_cast<wpi_bfile *>(hndl_alloc(sizeof(wpi_bfile)));
    if (bfile == nullptr) {
        wpi_con_add_err(con, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    wpi_init_bfile(con, bfile);
    os_mutex2_enter(&con->mutex);
    wpi_list_append(&con->bfiles, bfile);
    os_mutex2_exit(&con->mutex);
    *out = bfile;
    return WSQL_SUCCESS;
}

// The BFILE leaves the connection's list under the mutex before its memory is freed.
int16_t wpi_free_bfile_inner(dhbfile h)
{
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_BFILE) == 0)
        return WSQL_INVALID_HANDLE;
    auto *bfile = static_cast<wpi_bfile *>(h);
    wpi_con *con = bfile->con;
    os_mutex2_enter(&con->mutex);
    wpi_list_remove(&con->bfiles, bfile);
    os_mutex2_exit(&con->mutex);
    wpi_free_bfile_low(bfile);
    return WSQL_SUCCESS;
}

// ---- Exported calls -------------------------------------------------------------------------

WV_EXPORT int16_t wpi_alloc_stmt(dhcon con, dhstmt *stmt)
{
    // The wrapper gets the call name, the input and output handle kinds and the handles, and the
    // work runs in the lambda.
    return wpi_call_alloc("wpi_alloc_stmt", WSQL_HANDLE_DBC, con, WSQL_HANDLE_STMT, stmt,
                          [&] { return wpi_alloc_stmt_inner(con, stmt); });
}

WV_EXPORT int16_t wpi_free_stmt(dhstmt stmt)
{
    // Checks the handle itself, clears the statement's diagnostics and frees it with pooling
    // allowed.
    return wpi_call_free("wpi_free_stmt", WSQL_HANDLE_STMT, stmt, [&]() -> int16_t {
        if (stmt == nullptr || hhead_magic_valid(stmt, WSQL_HANDLE_STMT) == 0)
            return WSQL_INVALID_HANDLE;
        auto *s = static_cast<wpi_stmt *>(stmt);
        wpi_diag_clear(&s->diag);
        return wpi_free_stmt_inner(s, 1);
    });
}

WV_EXPORT int16_t wpi_alloc_desc(dhcon con, dhdesc *desc)
{
    return wpi_call_alloc("wpi_alloc_desc", WSQL_HANDLE_DBC, con, WSQL_HANDLE_DESC, desc,
                          [&] { return wpi_alloc_desc_inner(con, desc); });
}

WV_EXPORT int16_t wpi_free_desc(dhdesc desc)
{
    return wpi_call_free("wpi_free_desc", WSQL_HANDLE_DESC, desc,
                         [&] { return wpi_free_desc_inner(desc); });
}

WV_EXPORT int16_t wpi_alloc_lob_locator(dhstmt stmt, dhloblctr *lob)
{
    return wpi_call_alloc("wpi_alloc_lob_locator", WSQL_HANDLE_STMT, stmt, WSQL_HANDLE_LOB_LOCATOR,
                          lob, [&] { return wpi_alloc_lob_locator_inner(stmt, lob); });
}

WV_EXPORT int16_t wpi_alloc_lob_locator2(dhcon con, dhloblctr *lob)
{
    return wpi_call_alloc("wpi_alloc_lob_locator", WSQL_HANDLE_DBC, con, WSQL_HANDLE_LOB_LOCATOR,
                          lob, [&] { return wpi_alloc_lob_locator2_inner(con, lob); });
}

WV_EXPORT int16_t wpi_free_lob_locator(dhloblctr lob)
{
    return wpi_call_free("wpi_free_lob_locator", WSQL_HANDLE_LOB_LOCATOR, lob,
                         [&] { return wpi_free_lob_locator_inner(lob); });
}

WV_EXPORT int16_t wpi_alloc_bfile(dhcon con, dhbfile *bfile)
{
    return wpi_call_alloc("wpi_alloc_bfile", WSQL_HANDLE_DBC, con, WPI_HANDLE_BFILE, bfile,
                          [&] { return wpi_alloc_bfile_inner(con, bfile); });
}

WV_EXPORT int16_t wpi_free_bfile(dhbfile bfile)
{
    return wpi_call_free("wpi_free_bfile", WPI_HANDLE_BFILE, bfile,
                         [&] { return wpi_free_bfile_inner(bfile); });
}
