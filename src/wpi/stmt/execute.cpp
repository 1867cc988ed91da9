// Execute: the road of execute and execute-direct with the retry of two
// server answers, re-prepare, read-write replay, more results, cursor
// close, explain and cancel.
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include <stdio.h>

#include "wpi/stmt/bind_param.h"
#include "wpi/stmt/c2p.h"
#include "wpi/stmt/c2p_stmt.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/get_data.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/obj.h"
#include "wpi/wire/login.h"
#include "wpi/stmt/put_data.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/wire/xchg.h"
#include "wv/bdta3.h"
#include "wv/wv_codepage.h"
#include "wv/rt_memobj.h"
#include "wv/wpi_mem_track.h"
#include "wpi/wire/exec_shared.h"

using namespace exec_shared;

// ---- The road -------------------------------------------------------------------------------

bool wpi_can_exec_retry(wpi_stmt *stmt, int32_t *count)
{
    // Allows a resend only when retries are on for the statement, some diagnostic record exists
    // and count is at most 4. count starts at 0 in send_exec and rises by one per granted retry,
    // so the fifth grant is the last and at most six sends go out.
    if (stmt->exec_retry == 0 || stmt->diag.rec_count == 0 || *count > 4)
        return false;
    // Only the newest record decides: its code must be one of the two server answers that permit a
    // retry, and an older matching record does not count.
    wpi_diag_rec *last = wpi_get_diag_nth_rec(&stmt->diag, stmt->diag.rec_count);
    if (last == nullptr || (last->code != -3934 && last->code != -3887))
        return false;
    // The matching record is cleared and dropped from the count so the resent execute does not
    // report the answer it retries; earlier records stay.
    wpi_deinit_diag_rec(last);
    wpi_init_diag_rec(last);
    stmt->diag.rec_count--;
    (*count)++;
    return true;
}

namespace
{

// Sends the request in buf and reads its execute reply, again while the
// retry rule allows it.
int32_t send_exec(wpi_stmt *stmt, msgbuf *buf)
{
    // count lives for this call only, so each execute gets a fresh retry allowance.
    int32_t count = 0;
    for (;;) {
        // On a retry the same buffer goes out again, unchanged by this loop. A transport failure
        // (negative rc) is recorded and ends the loop without any retry.
        int32_t rc = wpi_msg(stmt->con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
        // Replies 0 and 1 end the loop at once; any other reply is returned as it stands once
        // wpi_can_exec_retry refuses.
        int32_t r = wpi_resp_exec(stmt, buf);
        if (r == 0 || r == 1 || !wpi_can_exec_retry(stmt, &count))
            return r;
    }
}

} // namespace

namespace
{

// Prepares on one server without the execute: 0, 1, or -1 after a record.
int32_t prepare_for_exec(wpi_stmt *stmt, int32_t server)
{
    wpi_con *con = stmt->con;
    // The earlier prepare's state is cleared before the request is built from the text
    // wpi_fenc_prepare_text gives.
    stmt_reset_for_prepare_low(stmt);
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The final argument 0 builds a prepare alone; execute-direct passes 1 and then reads an
    // execute reply.
    int32_t r = wpi_req_prepare(stmt, buf, wpi_fenc_prepare_text(stmt), 0);
    if (r == 0) {
        // A server of -1 leaves the selection the buffer's allocation set.
        if (server != -1)
            buf->svr_sel = server;
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            r = -1;
        } else {
            // The flag is set as soon as the message went through, before the reply is read, so a
            // failing reply still leaves it set.
            stmt->prepared_client = 1;
            r = wpi_resp_prepare(stmt, buf);
        }
    }
    // The buffer is released on every path after allocation, including a failed request build.
    wpi_release_con_msgbuf(con, buf);
    return r;
}

} // namespace

// Unlike prepare_for_exec, this neither resets the statement nor picks a server. It returns
// WSQL_ERROR on a send failure, otherwise what the request builder or the prepare reply returned.
int32_t wpi_reprepare(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    int32_t r = wpi_req_prepare(stmt, buf, wpi_fenc_prepare_text(stmt), 0);
    if (r == 0) {
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            r = WSQL_ERROR;
        } else {
            stmt->prepared_client = 1;
            r = wpi_resp_prepare(stmt, buf);
            // The constants go as encrypted parameters again.
            if (r >= 0 && con->fe_mode == 1 && stmt->fe_rewritten != 0 &&
                wpi_fenc_bind_consts(stmt) < 0)
                r = WSQL_ERROR;
        }
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}

int32_t wpi_check_reprepare(wpi_stmt *stmt)
{
    // stmt_is_prepared gives 0 for a statement never prepared, which is a sequence error. It gives
    // 1 for the client-only state that wpi_exec_low also tests, which is prepared on the server
    // now. Any other value needs nothing.
    switch (stmt_is_prepared(stmt)) {
    case 0:
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return WSQL_ERROR;
    case 1:
        return wpi_reprepare(stmt) < 0 ? WSQL_ERROR : WSQL_SUCCESS;
    default:
        return WSQL_SUCCESS;
    }
}

namespace
{

// Whether a statement prepared on the client only needs the server's
// description of its parameters before it runs: output parameters, object
// parameters and long LOB values cannot go as one prepare-and-execute.
bool needs_reprepare(const wpi_stmt *stmt)
{
    const wpi_desc *apd = stmt->cur_apd;
    // Markers counted on the client go in the types their binding gives;
    // one the application left unbound has none.
    if (stmt->ipd.count > apd->count)
        return true;
    // With array_size 0 there are no rows to examine, so only the unbound-marker rule above can
    // ask for a reprepare.
    if (apd->array_size == 0)
        return false;
    // The bind offset, when its pointer is set, shifts every bound address; a null pointer means
    // no shift.
    const int64_t offset = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    const uint16_t *op = apd->array_status;
    // Every row of the parameter array is checked, and one row that needs the server is enough.
    // Rows whose status entry is 1 are skipped.
    for (int64_t r = 0; r < apd->array_size; r++) {
        if (op != nullptr && op[r] == 1)
            continue;
        for (uint32_t j = 1; j <= stmt->ipd.count; j++) {
            const ipd_rec *ir = wpi_ipd_rec(&stmt->ipd, j);
            const ad_rec *ar = wpi_ad_rec(apd, j);
            // A marker without a record on either side is passed over, not treated as needing the
            // server.
            if (ir == nullptr || ar == nullptr)
                continue;
            if (ar->bound == 1 && (ir->direction == kParamOut || ir->direction == 16))
                return true;
            const int16_t sql_type = ir->dtype_fields.concise_type;
            if (sql_type == 24)
                return true;
            // Only bound LOB parameters reach the length test; the direction and type tests above
            // apply to every row.
            if (ar->bound != 1 || wpi_dtype_is_lob(sql_type) != 1)
                continue;
            void *data = nullptr;
            int64_t len = wpi_get_nth_row_ad_data(ar, apd->bind_type, apd->ind_bind_type, r, offset,
                                                  &data, &len);
            // Example: with bound LOB lengths of 10 in row 0 and kLobInRowMax+1 in row 1, row 0
            // passes and row 1 returns true.
            if (wpi_is_need_data_len(len) || len > kLobInRowMax)
                return true;
        }
    }
    return false;
}

} // namespace

int32_t wpi_check_whether_to_reprepare(wpi_stmt *stmt)
{
    // Only a client-only prepared statement is reprepared here; any other state returns success
    // untouched.
    if (stmt_is_prepared(stmt) != 1 || !needs_reprepare(stmt))
        return WSQL_SUCCESS;
    // The bound directions stay with the records the binding set; the
    // server's description replaces the rest.
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    return wpi_reprepare(stmt);
}

int32_t wpi_msg_reprepare_if_necessary(msgbuf *buf)
{
    // Works on the pending request of another round trip. It acts only on a statement's
    // CMD_EXECUTE2 request and returns WPI_CODE_OK for anything else, so the caller goes on
    // unchanged.
    wpi_stmt *stmt = buf->stmt;
    if (stmt == nullptr ||
        static_cast<int16_t>(wv::load_le16(buf->send_inline + MSG_HDR_CMD)) != CMD_EXECUTE2)
        return WPI_CODE_OK;
    wpi_con *con = stmt->con;
    // The parameter and result descriptors are emptied so the prepare reply below rebuilds them,
    // as is the encrypted-parameter descriptor in fe_mode 1.
    wpi_reset_desc(&stmt->ipd);
    wpi_reset_desc(&stmt->ird);
    if (con->fe_mode == 1)
        wpi_reset_desc(&stmt->fe_ipd);
    // The prepare uses its own buffer, because buf still holds the execute that goes afterwards.
    msgbuf *own = wpi_alloc_con_msgbuf(con);
    if (own == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    int32_t r = wpi_req_prepare(stmt, own, wpi_fenc_prepare_text(stmt), 0);
    if (r < 0) {
        wpi_release_con_msgbuf(con, own);
        // Failures return the code of the first diagnostic record, not a WSQL result, and fall
        // back to WSQL_ERROR when there is none.
        wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
        return first != nullptr ? first->code : WSQL_ERROR;
    }
    // Any selection other than 1 counts as server 0. That same index picks the statement id
    // written into the header below.
    const int32_t sel = buf->svr_sel == 1 ? 1 : 0;
    own->svr_sel = sel;
    // The prepare carries the execute's generation, so a connection re-established since refuses
    // it as it would the execute.
    own->generation = buf->generation;
    wv::store_le32(own->send_inline + MSG_HDR_STMT_ID,
                   static_cast<uint32_t>(stmt->svr_stmt_id[sel]));
    // It is sent without the read-write switch, so it stays on the server the execute is bound
    // for.
    int32_t rc = wpi_msg_without_rw_switch(con, own);
    if (rc >= 0) {
        int32_t pr = wpi_resp_prepare(stmt, own);
        if (pr < 0) {
            wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
            rc = first != nullptr ? first->code : WSQL_ERROR;
        } else {
            // Only a successful prepare reply records the statement as prepared on that server. A
            // transport failure returns the negative rc unchanged, and success returns the
            // non-negative rc of the send.
            stmt_set_cur_svr_prepared(stmt, sel);
        }
    }
    wpi_release_con_msgbuf(con, own);
    return rc;
}

// Runs sql once on a short-lived internal statement aimed at svr_sel under the given generation
// through wpi_syn_rw_sql. The statement is freed on both paths below.
int32_t wpi_replay_sync_task(wpi_con *con, uint8_t svr_sel, uint64_t generation, const char *sql)
{
    dhstmt h = nullptr;
    if (wpi_alloc_stmt_inner(con, &h) != WSQL_SUCCESS) {
        // The failed allocation's record is not the caller's business.
        if (con->diag.rec_count > 0) {
            // The newest record is dropped only when one exists; a failure that recorded nothing
            // leaves the connection's diagnostics as they are.
            wpi_diag_rec *last = wpi_get_diag_nth_rec(&con->diag, con->diag.rec_count);
            wpi_deinit_diag_rec(last);
            wpi_init_diag_rec(last);
            con->diag.rec_count--;
        }
        return WSQL_ERROR;
    }
    auto *stmt = static_cast<wpi_stmt *>(h);
    // A failure to cache the text returns WSQL_ERROR without contacting the server.
    int32_t r = wpi_stmt_cache_sql(stmt, sql) < 0 ? WSQL_ERROR
                                                  : wpi_syn_rw_sql(stmt, svr_sel, generation, 1);
    wpi_free_stmt_inner(stmt, 0);
    return r;
}

// The server an execute goes to: under read-write separation a query
// prepared on the other server runs there, any other statement on the
// primary (prepared there first when it was not).
int32_t stmt_choose_server(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    // Without active read-write separation every execute goes to server 0.
    if (con->rw_active != 1)
        return 0;
    if (stmt->prepared_primary == 1) {
        // A statement prepared on the primary also moves the shared selector back to 0 with a
        // release store, so later statements prepared on neither server read 0.
        __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
        return 0;
    }
    if (stmt->prepared_other == 1) {
        uint16_t f = stmt->diag.func_code;
        // Only func codes 1 and 33 run on the other server. Any other statement prepared only
        // there is prepared on server 0 first, and a failed prepare returns -1.
        if (f == 1 || f == 33)
            return 1;
        int32_t r = prepare_for_exec(stmt, 0);
        if (r != 0 && r != 1)
            return -1;
        __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
        return 0;
    }
    // A statement prepared on neither server follows the connection's current selector, which
    // other threads may store to; the acquire load pairs with the release stores above.
    return __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
}

int32_t wpi_exec_low(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    // An open cursor must be closed before a new execute; nothing is sent.
    if (stmt->cursor_open == 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
        return WSQL_ERROR;
    }
    if (stmt->from_cache == 1) {
        // Prepared from the result-set cache: the cached result of these
        // values, else the statement is prepared on the server now.
        int32_t cached = 0;
        // A hit returns the cached result without any request and, like a server execute, moves
        // result_no from -1 to 1.
        if (wpi_rs_exec_from_cache(stmt, stmt->cached_params, &cached)) {
            if (stmt->result_no == -1)
                stmt->result_no = 1;
            return cached;
        }
        // -1 keeps the default server selection for this prepare; a failed prepare ends the
        // execute.
        const int32_t pr = prepare_for_exec(stmt, -1);
        if (pr != WSQL_SUCCESS && pr != WSQL_SUCCESS_WITH_INFO)
            return WSQL_ERROR;
    }
    if (stmt_is_prepared(stmt) == 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return WSQL_ERROR;
    }
    // Binding errors stop the execute before the previous results' state is reset.
    if (wpi_check_bind_params(stmt) < 0)
        return WSQL_ERROR;
    // The earlier execute's cursor state and affected-row total are cleared before the new request
    // is built.
    stmt_reset_for_close_cursor(stmt);
    stmt->affected_total = 0;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // stmt_choose_server may itself prepare the statement on server 0, and it runs before the
    // reprepare check. On either failure the unsent buffer is released here.
    int32_t server = stmt_choose_server(stmt);
    if (server < 0 || wpi_check_whether_to_reprepare(stmt) < 0) {
        wpi_release_con_msgbuf(con, buf);
        return WSQL_ERROR;
    }
    // Read after the reprepare check, so that check's outcome decides between the
    // prepare-and-execute request and the plain execute request.
    bool client_only = stmt_is_prepared(stmt) == 1;
    buf->svr_sel = server;
    int32_t r = client_only ? wpi_req_prepare_opt_exec(stmt, buf) : wpi_req_exec(stmt, buf);
    if (r == WSQL_NEED_DATA) {
        // The request waits in the data-at-execution record, which owns the
        // buffer from now on.
        stmt->dyn->build->client_only = client_only ? 1 : 0;
        // result_no moves from -1 to 1 here as well, because this path returns before the common
        // ending.
        if (stmt->result_no == -1)
            stmt->result_no = 1;
        return r;
    }
    // A stack build record carries the server and client-only flag that wpi_exec_finish needs,
    // like the one stored for data at execution.
    wpi_exec_build plain;
    plain.server = server;
    plain.client_only = client_only ? 1 : 0;
    r = wpi_exec_finish(stmt, buf, r, &plain);
    wpi_release_con_msgbuf(con, buf);
    // result_no starts at 1 after every execute that reached the request, whatever its result.
    if (stmt->result_no == -1)
        stmt->result_no = 1;
    return r;
}

int32_t wpi_exec_finish(wpi_stmt *stmt, msgbuf *buf, int32_t r, const wpi_exec_build *b)
{
    // Rows left out (1) still send the others; a request without any row
    // of a statement with parameters is not sent, nor one whose rows all
    // went while their values were put.
    bool some_failed = r == 1;
    // Example: in a three-row batch with one row left out, r is 1 and n_rows is 2, so two rows go
    // and a success returns WSQL_SUCCESS_WITH_INFO. With all three left out, n_rows is 0 and r
    // becomes -1, so nothing is sent.
    if (r == 1 && stmt->batch.n_rows == 0)
        r = -1;
    // When every row already went during put-data and the statement has a parameter, the result
    // depends only on whether diagnostic records exist; no further send happens.
    if ((r == 0 || r == 1) && stmt->batch.n_rows == 0 && stmt->batch.n_sent != 0 &&
        wpi_get_all_param_count(stmt) != 0)
        return stmt->diag.rec_count != 0 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
    if (r == 0 || r == 1) {
        // The server comes from the build record, so a request that waited for data at execution
        // goes to the server chosen when the execute started.
        buf->svr_sel = b->server;
        r = send_exec(stmt, buf);
        if (some_failed && r == 0)
            r = WSQL_SUCCESS_WITH_INFO;
        // Only a successful prepare-and-execute marks the statement prepared, on the server the
        // buffer names after the round trip.
        if (b->client_only != 0 && (r == 0 || r == 1))
            stmt_set_cur_svr_prepared(stmt, buf->svr_sel);
    }
    // The clear goes to the buffer's server (anything but 1 counts as 0) under its generation.
    if (r < 0 && stmt->svr_obj_to_clear == 1) {
        // The LOB data put for this execute is of no use to the server now.
        wpi_clear_svr_blob(stmt, buf->svr_sel == 1 ? 1 : 0, buf->generation);
    }
    // The flag is cleared on every path, so the next execute starts without a pending clear.
    stmt->svr_obj_to_clear = 0;
    // Any diagnostic record turns a non-negative result into WSQL_SUCCESS_WITH_INFO; with records
    // present the streamed-out branch below is not entered.
    if (r >= 0 && stmt->diag.rec_count != 0) {
        r = WSQL_SUCCESS_WITH_INFO;
    } else if (r == 0 && stmt->cursor_open == 0 && stmt->out_streamed == 1) {
        // Streamed out values wait for their hand-out; a procedure call
        // answers 0 all the same.
        stmt->out_pending = 1;
        stmt->cur_out_param = -1;
        // Func code 28 keeps the 0 result while out_pending stays set.
        if (stmt->diag.func_code != 28)
            r = WSQL_PARAM_DATA_AVAILABLE;
    }
    return r;
}

namespace
{

// Only exec_rewritten returns this sentinel, and only exec_direct compares with it; any other
// value is a result the caller returns.
constexpr int32_t kPlainRoad = INT32_MIN;

// The rewrite's execute: its result, or kPlainRoad when the text goes as it
// stands (not rewritten, or refused by the server as rewritten).
int32_t exec_rewritten(wpi_stmt *stmt)
{
    // Both kC2pNotRewritten and kC2pFailed fall back to sending the text unchanged.
    int32_t r = wpi_exec_c2p_opt(stmt, stmt->sql);
    if (r == kC2pNotRewritten || r == kC2pFailed)
        return kPlainRoad;
    // A non-negative result is final; 0 with records becomes WSQL_SUCCESS_WITH_INFO.
    if (r >= 0) {
        if (r == 0 && stmt->diag.rec_count != 0)
            r = WSQL_SUCCESS_WITH_INFO;
        return r;
    }
    const wpi_diag_rec *first =
        stmt->diag.rec_count != 0 ? wpi_get_diag_nth_rec(&stmt->diag, 1) : nullptr;
    // A network failure is returned, not retried as plain text.
    if (first != nullptr && first->code == WPI_ERR_NET)
        return r;
    // The statements before the failing one of several have run: sent again
    // as they stand they would run twice.
    if (wpi_c2p_several_stmts(stmt))
        return r;
    // The refused rewrite's records are cleared so the plain execute's outcome is reported alone.
    wpi_diag_clear(&stmt->diag);
    return kPlainRoad;
}

} // namespace

int32_t wpi_exec_direct_inner(wpi_stmt *stmt, const char *sql, int32_t catalog, int32_t server)
{
    wpi_con *con = stmt->con;
    if (sql == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    if (stmt->cursor_open == 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
        return WSQL_ERROR;
    }
    stmt_reset_for_prepare(stmt);
    // catalog_call holds for this call only: every return below first sets it back to 0.
    stmt->catalog_call = catalog == 1 ? 1 : 0;
    stmt->affected_total = 0;
    // With parameters described on the current APD, the call becomes prepare plus wpi_exec_low.
    // The binding checks, reprepare and server choice of the prepared road then all apply.
    if (stmt->cur_apd != nullptr && stmt->cur_apd->count != 0) {
        int32_t r = wpi_prepare_inner(stmt, sql, 0);
        if (r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO)
            r = wpi_exec_low(stmt);
        stmt->catalog_call = 0;
        return r;
    }
    if (con->fe_mode == 1) {
        // The constants go as encrypted parameters: prepared, bound, then
        // executed; an explained text ran with its prepare already.
        int32_t r = wpi_prepare_inner(stmt, sql, 0);
        if ((r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO) &&
            !(stmt->c2p != nullptr && stmt->c2p->explain != 0)) {
            r = wpi_exec_low(stmt);
            // The prepared flag is set back only after a successful execute; a failed one leaves
            // the statement as the prepare left it.
            if (r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO)
                stmt_init_prepared_flag(stmt);
        }
        stmt->catalog_call = 0;
        return r;
    }
    if (stmt->quote_replace == 1) {
        if (wpi_sql_quote_replace(stmt, sql) < 0) {
            stmt->catalog_call = 0;
            return WSQL_ERROR;
        }
        // From here the replaced text in c2p->sql stands for the application's text.
        sql = stmt->c2p->sql;
    }
    // A negative code from caching is recorded as the statement's error. Later steps read
    // stmt->sql, not sql.
    int32_t c = wpi_stmt_cache_sql(stmt, sql);
    if (c < 0) {
        wpi_stmt_add_err(stmt, c);
        stmt->catalog_call = 0;
        return WSQL_ERROR;
    }
    // Only the public execute-direct passes -1; the catalog call passes 0 and never reads the
    // result-set cache.
    if (server == -1) {
        // A result of the same text kept by the result-set cache.
        stmt->cached_params = 0;
        int32_t cached = 0;
        if (wpi_rs_exec_from_cache(stmt, 0, &cached)) {
            stmt->catalog_call = 0;
            return cached;
        }
    }
    // The rewrite is tried only for non-catalog calls outside fe_mode 1 that wpi_stmt_c2p_wanted
    // accepts; kPlainRoad falls through to the plain request.
    if (catalog != 1 && con->fe_mode != 1 && wpi_stmt_c2p_wanted(stmt)) {
        int32_t r = exec_rewritten(stmt);
        if (r != kPlainRoad) {
            stmt->catalog_call = 0;
            return r;
        }
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        stmt->catalog_call = 0;
        return WSQL_ERROR;
    }
    // The final argument 1 builds a request whose reply send_exec reads as an execute reply, under
    // the same retry rule.
    int32_t r = wpi_req_prepare(stmt, buf, stmt->sql, 1);
    if (r == 0) {
        if (server != -1)
            buf->svr_sel = server;
        r = send_exec(stmt, buf);
    }
    wpi_release_con_msgbuf(con, buf);
    stmt->catalog_call = 0;
    // 0 with records becomes WSQL_SUCCESS_WITH_INFO, after the buffer is already released.
    if (r == 0 && stmt->diag.rec_count != 0)
        r = WSQL_SUCCESS_WITH_INFO;
    return r;
}

namespace
{

// The execute calls end their EXIT entry with the execution id; a handle
// that is no statement has none.
void exec_id_fact(wpi_trc_args &a, dhstmt h)
{
    // The ENTRY side of the trace gets no fact.
    if (!a.is_exit())
        return;
    // A handle failing the statement magic check traces -1 instead of being read as a statement.
    bool stmt = h != nullptr && hhead_magic_valid(h, WSQL_HANDLE_STMT) != 0;
    a.fact("exec_id", stmt ? static_cast<wpi_stmt *>(h)->diag.exec_id : -1);
}

} // namespace

WV_EXPORT int16_t wpi_exec(dhstmt h)
{
    // Traced as wpi_exec; the 32-bit result is narrowed to int16.
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_exec", h, wpi_args([&](wpi_trc_args &a) { exec_id_fact(a, h); }),
        [&](wpi_stmt *stmt) -> int16_t { return static_cast<int16_t>(wpi_exec_low(stmt)); });
}

WV_EXPORT int16_t wpi_exec_direct(dhstmt h, const char *sql)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_exec_direct", h, wpi_args(sql, [&](wpi_trc_args &a) { exec_id_fact(a, h); }),
        [&](wpi_stmt *stmt) -> int16_t {
            // Server -1 keeps the default selection and allows the result-set cache lookup;
            // catalog is 0.
            return static_cast<int16_t>(wpi_exec_direct_inner(stmt, sql, 0, -1));
        });
}

// The catalog calls' execute-direct: on the primary, traced under its
// internal name.
WV_EXPORT int16_t wpi_exec_direct_catalog(dhstmt h, const char *sql)
{
    // Unlike the other two execute calls, this one adds no exec_id fact at exit.
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_exec_direct2", h, wpi_args(sql), [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_exec_direct_inner(stmt, sql, 1, 0));
        });
}

// ---- Positioned execute -----------------------------------------------------------------------

int32_t wpi_exec_cursor_stmt(wpi_stmt *stmt, const msgbuf *reply)
{
    wpi_con *con = stmt->con;
    // The reply's server (anything but 1 counts as 0) indexes svr_stmt_id and receives the request
    // below.
    const int32_t sel = reply->svr_sel == 1 ? 1 : 0;
    // The related statement is looked up once and kept in stmt->related; later calls reuse it
    // without comparing ids.
    if (stmt->related == nullptr) {
        int32_t id = static_cast<int32_t>(wv::load_le32(reply->reply + MSG_HDR_STMT_ID));
        // The connection mutex guards the statement list while it is walked, and the statement
        // itself is skipped.
        os_mutex2_enter(&con->mutex);
        for (wpi_stmt *s = con->stmts.first; s != nullptr; s = s->next)
            if (s != stmt && s->svr_stmt_id[sel] == id) {
                stmt->related = s;
                break;
            }
        os_mutex2_exit(&con->mutex);
    }
    // A cursor the server names but this connection does not hold cannot
    // be positioned on.
    if (stmt->related == nullptr || stmt->related->cursor == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    // A server version number above 0x07010280 gets CMD_EXECUTE2, any other CMD_EXECUTE; a
    // connection without a server record counts as older.
    msgbuf_set_ncmd(buf, con->svr != nullptr && con->svr->key.svr_version_num > 0x07010280u
                             ? CMD_EXECUTE2
                             : CMD_EXECUTE);
    uint8_t *h = buf->send_inline;
    // The header carries autocommit, forward-only when cursor_type is 0, and the related cursor's
    // current position.
    h[EXEC_REQ_AUTOCOMMIT] = con->autocommit == 1 ? 1 : 0;
    h[EXEC_REQ_FWD_ONLY] = stmt->attrs.cursor_type == 0 ? 1 : 0;
    wv::store_le64(h + EXEC_REQ_CURSOR_POS,
                   static_cast<uint64_t>(wpi_get_cursor_pos(stmt->related->cursor)));
    // The length is set only after every header field is written.
    msgbuf_set_nlen(buf);
    buf->svr_sel = sel;
    int32_t rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = -1;
    } else {
        // positioning is set only while the reply is read and cleared right after, whatever the
        // result.
        stmt->positioning = 1;
        r = wpi_resp_exec(stmt, buf);
        stmt->positioning = 0;
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}

// ---- Plan and temporary LOB data -----------------------------------------------------------

int32_t wpi_generate_pln(wpi_stmt *stmt, int32_t *server, uint64_t *generation)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // The pre-exec request always goes to server 0.
    int32_t r = wpi_req_pre_exec(buf, stmt);
    if (r == 0) {
        buf->svr_sel = 0;
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            r = WSQL_ERROR;
        } else {
            r = wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
            // The server and generation the round trip ended on are handed back only on a 0 or 1
            // reply, for wpi_clear_svr_blob to use later; on failure both outputs stay untouched.
            if (r == 0 || r == 1) {
                *server = buf->svr_sel;
                *generation = buf->generation;
            }
        }
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}

int32_t wpi_clear_svr_blob(wpi_stmt *stmt, int32_t server, uint64_t generation)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    wpi_req_clear_blob(buf, stmt);
    buf->svr_sel = server;
    // A connection re-established since the plan was sent holds none of
    // the statement's data: the round trip refuses the stale stamp.
    buf->generation = generation;
    int32_t rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = WSQL_ERROR;
    } else {
        r = wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}

// ---- More results ----------------------------------------------------------------------------

int32_t wpi_more_results_low(wpi_stmt *stmt, int32_t mode)
{
    // With no further server results the call answers from local state only, sending nothing.
    wpi_con *con = stmt->con;
    if (stmt->no_more_results == 1) {
        if (stmt->out_streamed == 1) {
            // Each call advances result_no (from -1 to 1, then by one) and resets every out
            // parameter's progress. Example: with out_counter 2, the first two calls return
            // WSQL_PARAM_DATA_AVAILABLE and the third returns WSQL_NO_DATA.
            stmt->result_no = stmt->result_no == -1 ? 1 : stmt->result_no + 1;
            for (uint32_t i = 1; i <= stmt->ipd.count; i++)
                wpi_ipd_rec(&stmt->ipd, i)->out_progress = 0;
            if (stmt->result_no <= stmt->out_counter) {
                stmt->out_pending = 1;
                stmt->cur_out_param = -1;
                return WSQL_PARAM_DATA_AVAILABLE;
            }
            return WSQL_NO_DATA;
        }
        // Without streamed out values an open cursor is closed; a close failure returns WSQL_ERROR
        // instead of WSQL_NO_DATA.
        if (stmt->cursor_open == 1 && wpi_close_cursor_low(stmt) < 0)
            return WSQL_ERROR;
        return WSQL_NO_DATA;
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // mode is narrowed to 16 bits for the request; the public call passes 0.
    wpi_req_more_result(buf, stmt, static_cast<int16_t>(mode));
    // The request goes to the server holding the cursor; a negative cursor_svr means server 0.
    buf->svr_sel = stmt->cursor_svr < 0 ? 0 : stmt->cursor_svr;
    int32_t rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = WSQL_ERROR;
    } else {
        r = wpi_resp_more_result(stmt, buf);
    }
    wpi_release_con_msgbuf(con, buf);
    // The server's end of results hands over to streamed out values, with result_no starting at 1
    // if it was -1.
    if (r == WSQL_NO_DATA && stmt->out_streamed == 1) {
        if (stmt->result_no == -1)
            stmt->result_no = 1;
        stmt->out_pending = 1;
        return WSQL_PARAM_DATA_AVAILABLE;
    }
    if (r == 0 && stmt->diag.rec_count != 0)
        r = WSQL_SUCCESS_WITH_INFO;
    return r;
}

WV_EXPORT int16_t wpi_more_results(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_more_results", h, wpi_no_args, [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_more_results_low(stmt, 0));
        });
}

// ---- Cursor close, explain -------------------------------------------------------------------

int32_t wpi_close_cursor_low(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    // A query whose total the server has not told still holds a cursor
    // there.
    if (stmt->diag.func_code == 1 && stmt->cursor != nullptr &&
        stmt->cursor->total_rows == INT64_MAX) {
        msgbuf *buf = wpi_alloc_con_msgbuf(con);
        if (buf == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return WSQL_ERROR;
        }
        wpi_req_nsimple(buf, CMD_CLOSE_STMT, stmt);
        buf->svr_sel = stmt->cursor_svr < 0 ? 0 : stmt->cursor_svr;
        int32_t rc = wpi_msg(con, buf);
        // A failed send returns before the local reset, so the cursor state stays as it was.
        if (rc < 0) {
            wpi_release_con_msgbuf(con, buf);
            wpi_stmt_add_err(stmt, rc);
            return WSQL_ERROR;
        }
        // After any server reply the local state is reset, and the reply's own result is returned.
        int32_t r = wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
        wpi_release_con_msgbuf(con, buf);
        stmt_reset_for_close_cursor(stmt);
        return r;
    }
    stmt_reset_for_close_cursor(stmt);
    return WSQL_SUCCESS;
}

int32_t wpi_close_cursor_inner(wpi_stmt *stmt)
{
    // The public close needs an open cursor; wpi_more_results_low calls the low form after its own
    // check.
    if (stmt->cursor_open != 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
        return WSQL_ERROR;
    }
    return wpi_close_cursor_low(stmt);
}

int32_t wpi_get_explain_inner(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // No server is set, so the request goes wherever the allocated buffer's selection points.
    wpi_req_nsimple(buf, CMD_EXPLAIN, stmt);
    int32_t rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = WSQL_ERROR;
    } else {
        r = wpi_resp_get_explain(stmt, buf);
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}
