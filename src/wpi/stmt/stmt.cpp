// The statement record: initialisation, the resets, the run-time release,
// prepared flags, the conversion row buffer, data at execution and the
// added-batch state.
#include "wpi/core/wpi_stmt.h"

#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "wpi/stmt/c2p_stmt.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/stmt/set_pos.h"
#include "wv/wpi_desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/put_data.h"
#include "wpi/core/wpi_hndl.h"

namespace
{

// Every allocation in this file goes through the shared wpi_mem_mgmt manager, tagged with this
// file and line, and the byte count is widened to a signed 64-bit value; the matching release is
// stmt_free.
void *stmt_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

// Tolerates null, so a release path can hand over a field that was never allocated, such as an
// add_batch that is still nullptr.
void stmt_free(void *p)
{
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
}

// The result-set kind of the primary server's block: row blocks until
// column batches are negotiated.
uint8_t default_cursor_kind(const wpi_con *)
{
    // Gives 0 for every connection, so init, the pool reset, the close/prepare reset and the
    // run-time release all put cursor_kind back to the same value.
    return 0;
}

// Copies the query timeout, row limit, fetch package size and local code from the connection, so
// each statement starts from the connection's current settings; the pool reset calls this again,
// so a reused statement picks up settings changed since it was first made.
void init_attrs(wpi_stmt *stmt)
{
    stmt_attrs &a = stmt->attrs;
    const wpi_con *con = stmt->con;
    a.query_timeout = con->query_timeout;
    a.max_rows = static_cast<uint64_t>(con->max_rows);
    a.noscan = 0;
    a.max_length = 0;
    a.cursor_type = 0;
    // Concurrency 1 is the value wpi_derive_rs_updatable treats as never updatable, so a fresh
    // statement reports no updatable result until the attribute is changed.
    a.concurrency = 1;
    a.scrollable = 0;
    a.sensitivity = 0;
    a.enable_auto_ipd = 0;
    a.fetch_bookmark = nullptr;
    a.retrieve_data = 1;
    a.use_bookmarks = 0;
    a.metadata_id = 0;
    a.flag_87654 = 0;
    stmt->fetch_pkg_size = con->fetch_pkg_size;
    stmt->local_code = con->cnvt_info.local_code;
}

// The full start state: unlike reset_batch, this also clears max_errs and ignore_errs.
void init_batch(batch_info *b)
{
    b->n_rows = 0;
    b->n_sent = 0;
    b->n_errs = 0;
    b->max_errs = 0;
    b->ignore_errs = 0;
}

// Clears only the per-run counters and keeps max_errs and ignore_errs; the run-time release and
// the pool reset clear ignore_errs on their own.
void reset_batch(batch_info *b)
{
    b->n_rows = 0;
    b->n_sent = 0;
    b->n_errs = 0;
}

// Sets up the six implicit descriptors; fe_ipd and fe_apd reuse the IPD and APD kinds. The current
// APD and ARD start as the statement's own and only change when an explicit descriptor is bound
// elsewhere.
void init_descs(wpi_stmt *stmt)
{
    wpi_init_desc(&stmt->ipd, stmt, WPI_DESC_IPD);
    wpi_init_desc(&stmt->ird, stmt, WPI_DESC_IRD);
    wpi_init_desc(&stmt->apd, stmt, WPI_DESC_APD);
    wpi_init_desc(&stmt->ard, stmt, WPI_DESC_ARD);
    wpi_init_desc(&stmt->fe_ipd, stmt, WPI_DESC_IPD);
    wpi_init_desc(&stmt->fe_apd, stmt, WPI_DESC_APD);
    stmt->cur_apd = &stmt->apd;
    stmt->cur_ard = &stmt->ard;
}

// Leaves the user lists of the explicit descriptors in use; the statement is
// listed once when one descriptor is both.
void leave_explicit_descs(wpi_stmt *stmt)
{
    // Afterwards both current pointers point at the statement's own descriptors again, so nothing
    // on the statement still refers to an explicit descriptor it has left.
    wpi_desc *ard = stmt->cur_ard;
    wpi_desc *apd = stmt->cur_apd;
    if (ard->kind == WPI_DESC_EXPLICIT)
        wpi_desc_unlink_user(ard, stmt);
    if (apd->kind == WPI_DESC_EXPLICIT && apd != ard)
        wpi_desc_unlink_user(apd, stmt);
    stmt->cur_ard = &stmt->ard;
    stmt->cur_apd = &stmt->apd;
}

// What a data-at-execution record holds besides itself: the request being
// built, the builder's place and a value buffer that grew.
void release_dyn_parts(wpi_stmt *stmt, dyn_info *d)
{
    // The request being built belongs to the connection's pool of message buffers, so it goes back
    // there rather than to the allocator.
    if (d->pending != nullptr)
        wpi_release_con_msgbuf(stmt->con, d->pending);
    d->pending = nullptr;
    wpi_free_exec_build(d->build);
    d->build = nullptr;
    // Only a buffer that grew onto the heap is freed; afterwards the record again uses its inline
    // buffer with capacity WPI_DYN_INLINE, so it can be reused straight away.
    if (d->value_buf != d->value_inline)
        stmt_free(d->value_buf);
    d->value_buf = d->value_inline;
    d->value_cap = WPI_DYN_INLINE;
}

// Does nothing when no record exists; otherwise releases the parts first and then the record,
// leaving stmt->dyn null.
void free_dyn(wpi_stmt *stmt)
{
    if (stmt->dyn == nullptr)
        return;
    release_dyn_parts(stmt, stmt->dyn);
    stmt_free(stmt->dyn);
    stmt->dyn = nullptr;
}

// Shared by close and prepare.
void reset_close_prepare_cmn(wpi_stmt *stmt)
{
    // The cursor object is kept but marked invalid, and the server cursor, current result and
    // current out-parameter go back to -1 with no further results pending.
    stmt->svr_obj_to_clear = 0;
    stmt->cursor_open = 0;
    if (stmt->cursor != nullptr)
        stmt->cursor->valid = 0;
    stmt->rs_updatable = 0;
    stmt->out_streamed = 0;
    stmt->out_pending = 0;
    stmt->out_counter = 0;
    stmt->cursor_svr = -1;
    stmt->no_more_results = 1;
    stmt->cur_out_param = -1;
    stmt->result_no = -1;
    stmt->exec_retry = 1;
    stmt->cursor_kind = default_cursor_kind(stmt->con);
    stmt->fldr_value = 0;
    // The row buffer is freed outright; wpi_alloc_cnvt_rowbuf creates it again on demand.
    wpi_destroy_cnvt_rowbuf(stmt);
    // The added-batch state is cleared in place and keeps its allocation, unlike the run-time
    // release, which frees it.
    if (stmt->add_batch != nullptr)
        wpi_clear_add_batch_info(stmt->add_batch);
    // Frees the whole data-at-execution record; stmt_reset_for_prepare has reset it beforehand, so
    // both paths end with no record.
    free_dyn(stmt);
    reset_batch(&stmt->batch);
    // A set position or bulk operation paused for data at execution ends
    // with the result it worked on.
    wpi_end_bulk_op(stmt);
}

} // namespace

// ---- Life ---------------------------------------------------------------------------

void wpi_init_stmt(wpi_con *con, wpi_stmt *stmt)
{
    // Sets every field to its starting value; the magic is written last, so the handle passes a
    // magic check only once the record is complete.
    stmt->con = con;
    wpi_init_diag(&stmt->diag, WSQL_HANDLE_STMT, stmt);
    stmt->usable = 1;
    stmt->released = 0;
    // Index 0 holds the primary server's id and index 1 the other server's, used when read/write
    // separation is active; -1 means no id has been given yet.
    stmt->svr_stmt_id[0] = stmt->svr_stmt_id[1] = -1;
    stmt->svr_stmt_byte = 0;
    stmt->out_of_sync = 0;
    stmt->sql_inline[0] = '\0';
    // The text starts in the inline buffer with capacity WPI_STMT_SQL_INLINE;
    // wpi_stmt_sql_to_inline brings it back there later.
    stmt->sql = stmt->sql_inline;
    stmt->c2p = nullptr;
    stmt->fe_lens = nullptr;
    stmt->fe_rewritten = 0;
    stmt->sql_cap = WPI_STMT_SQL_INLINE;
    stmt->from_cache = 0;
    stmt->cached_params = 0;
    init_attrs(stmt);
    init_batch(&stmt->batch);
    stmt->rowbuf = nullptr;
    stmt->cursor_open = 0;
    stmt->cursor_svr = -1;
    stmt->related = nullptr;
    stmt->cursor = nullptr;
    stmt->affected_total = 0;
    stmt->out_vals = nullptr;
    stmt->row_idx = nullptr;
    stmt->row_idx_cap = 0;
    stmt->positioning = 0;
    stmt->more_results = 0;
    stmt->fe_bits = nullptr;
    stmt->fe_bits_len = 0;
    stmt->bulk = nullptr;
    stmt_init_prepared_flag(stmt);
    stmt->no_more_results = 1;
    stmt->rs_updatable = 0;
    init_descs(stmt);
    stmt->plan_sent = 0;
    stmt->svr_obj_to_clear = 0;
    stmt->dyn = nullptr;
    stmt->cursor_name[0][0] = stmt->cursor_name[1][0] = '\0';
    stmt->cursor_named = 0;
    stmt->out_streamed = 0;
    stmt->out_pending = 0;
    stmt->cur_out_param = -1;
    stmt->result_no = -1;
    stmt->out_counter = 0;
    stmt->add_batch = nullptr;
    stmt->cursor_kind = default_cursor_kind(con);
    stmt->fldr_value = 0;
    stmt->fldr_inner = 0;
    stmt->exec_ptr_attr = nullptr;
    stmt->catalog_call = 0;
    stmt->exec_retry = 1;
    stmt->quote_replace = con->quote_replace;
    stmt->executed = 0;
    stmt->prev = stmt->next = nullptr;
    stmt->user_prev = stmt->user_next = nullptr;
    hhead_set_magic(stmt, WSQL_HANDLE_STMT);
}

// Turns a statement that wpi_clear_stmt_rt_info has released back into a usable one for the pool,
// keeping its server ids and cursor names.
void wpi_reset_stmt_for_pool(wpi_stmt *stmt)
{
    init_attrs(stmt);
    stmt->cursor_open = 0;
    stmt->cursor_svr = -1;
    stmt_init_prepared_flag(stmt);
    stmt->no_more_results = 1;
    stmt->rs_updatable = 0;
    stmt->out_streamed = 0;
    stmt->out_pending = 0;
    stmt->cur_out_param = -1;
    stmt->result_no = -1;
    stmt->out_counter = 0;
    stmt->cursor_kind = default_cursor_kind(stmt->con);
    stmt->fldr_value = 0;
    stmt->fldr_inner = 0;
    // Only ignore_errs needs clearing here; the batch counters were zeroed by the run-time
    // release.
    stmt->batch.ignore_errs = 0;
    stmt->exec_ptr_attr = nullptr;
    stmt->executed = 0;
    stmt->out_of_sync = 0;
    // The run-time release ended the area and the descriptors already.
    wpi_init_diag(&stmt->diag, WSQL_HANDLE_STMT, stmt);
    init_descs(stmt);
    stmt->usable = 1;
    stmt->released = 0;
    // Zeroing the header leaves a pooled statement failing every magic check until
    // wpi_alloc_stmt_inner sets the magic again on reuse.
    hhead_bzero(stmt);
}

// The header is zeroed before the memory is freed, so a stale handle fails its magic check;
// callers run wpi_clear_stmt_rt_info first.
void wpi_free_stmt_low(wpi_stmt *stmt)
{
    hhead_bzero(stmt);
    stmt_free(stmt);
}

// Releases everything a statement holds at run time and marks it released and unusable; a second
// call returns at once, and wpi_reset_stmt_for_pool is what makes the statement usable again.
void wpi_clear_stmt_rt_info(wpi_stmt *stmt)
{
    if (stmt->released == 1)
        return; // nothing is held any more
    wpi_diag_clear(&stmt->diag);
    wpi_deinit_diag(&stmt->diag);
    // The explicit descriptors are left before the statement's own ones are ended, so the current
    // pointers end on the statement's own descriptors.
    leave_explicit_descs(stmt);
    for (wpi_desc *d :
         {&stmt->ipd, &stmt->ird, &stmt->apd, &stmt->ard, &stmt->fe_ipd, &stmt->fe_apd})
        wpi_deinit_desc(d); // their handles answer as wrong ones from now on
    free_dyn(stmt);
    wpi_free_fe_flag(stmt);
    wpi_free_bulk_op(stmt);
    reset_batch(&stmt->batch);
    wpi_free_out_values(stmt);
    if (stmt->row_idx != nullptr) {
        di_free(&wpi_mem_mgmt, stmt->row_idx);
        stmt->row_idx = nullptr;
        stmt->row_idx_cap = 0;
    }
    // Unlike the close and prepare resets, which only mark the cursor invalid, the cursor is ended
    // and its memory freed here.
    if (stmt->cursor != nullptr) {
        wpi_deinit_cursor(stmt->cursor);
        di_free(&wpi_mem_mgmt, stmt->cursor);
        stmt->cursor = nullptr;
    }
    stmt->cursor_kind = default_cursor_kind(stmt->con);
    stmt->fldr_value = 0;
    stmt_free(stmt->add_batch);
    stmt->add_batch = nullptr;
    wpi_destroy_cnvt_rowbuf(stmt);
    wpi_stmt_free_c2p(stmt);
    wpi_fenc_free_consts(stmt);
    // Returns the text to the inline buffer, freeing a grown one.
    wpi_stmt_sql_to_inline(stmt);
    stmt->usable = 0;
    stmt->plan_sent = 0;
    stmt->svr_obj_to_clear = 0;
    stmt->batch.ignore_errs = 0;
    stmt->exec_ptr_attr = nullptr;
    stmt->from_cache = 0;
    stmt->cached_params = 0;
    stmt->prepared_client = 0;
    stmt->executed = 0;
    stmt->released = 1;
}

// Keeps the prepared state and the described columns; only the fetch ids of the IPD and IRD are
// reset, and those of the FE IPD only when the connection's fe_mode is 1.
void stmt_reset_for_close_cursor(wpi_stmt *stmt)
{
    reset_close_prepare_cmn(stmt);
    wpi_reset_desc_ids_for_fetch(&stmt->ipd);
    wpi_reset_desc_ids_for_fetch(&stmt->ird);
    if (stmt->con->fe_mode == 1)
        wpi_reset_desc_ids_for_fetch(&stmt->fe_ipd);
}

// Also clears the plan, cache and executed state and fully resets the IPD and IRD; the APD and ARD
// are not touched, so the application's bindings survive a new prepare.
void stmt_reset_for_prepare_low(wpi_stmt *stmt)
{
    reset_close_prepare_cmn(stmt);
    stmt->plan_sent = 0;
    stmt->from_cache = 0;
    stmt->cached_params = 0;
    stmt->executed = 0;
    stmt->related = nullptr;
    wpi_reset_desc(&stmt->ipd);
    wpi_reset_desc(&stmt->ird);
    if (stmt->con->fe_mode == 1) {
        wpi_reset_desc(&stmt->fe_ipd);
        wpi_reset_desc(&stmt->fe_apd);
        wpi_reset_fe_flag(stmt);
    }
}

void stmt_reset_for_prepare(wpi_stmt *stmt)
{
    // A new text ends a data-at-execution exchange of the old one. (The
    // rebuild of a fail-over and the reprepare of an execute keep it: they
    // run inside the exchange.)
    wpi_reset_dyn_info(stmt);
    stmt_reset_for_prepare_low(stmt);
    stmt_init_prepared_flag(stmt);
    // A heap text buffer is given up only when its capacity exceeds 1024 bytes: with sql_cap 4096
    // the text goes back inline, while a 800-byte buffer is kept for the next text.
    if (stmt->sql != stmt->sql_inline && stmt->sql_cap > 1024)
        wpi_stmt_sql_to_inline(stmt);
}

// Only marks the cursor closed on the client; no request goes to the server.
void stmt_reset_for_rollback(wpi_stmt *stmt)
{
    stmt->cursor_open = 0;
    stmt->cursor_svr = -1;
    stmt->no_more_results = 1;
}

// Builds the name from "WV7CUR" and the server id as unsigned decimal, so id 5 gives "WV7CUR5";
// the second name is made only when read/write separation is active, and cursor_named 0 marks both
// as defaults.
void wpi_create_default_cursorname(wpi_stmt *stmt)
{
    stmt->cursor_named = 0;
    snprintf(stmt->cursor_name[0], WPI_CURSOR_NAME_SIZE, "WV7CUR%u",
             static_cast<uint32_t>(stmt->svr_stmt_id[0]));
    if (stmt->con->rw_active == 1)
        snprintf(stmt->cursor_name[1], WPI_CURSOR_NAME_SIZE, "WV7CUR%u",
                 static_cast<uint32_t>(stmt->svr_stmt_id[1]));
}

// Reports the schema and table of column 1 only; returns the general error when the IRD is empty,
// its kind is outside the IRD to explicit range, either buffer size is zero or the column is not
// described.
int32_t wpi_get_table_info(const wpi_stmt *stmt, char *schema, size_t schema_size, char *table,
                           size_t table_size)
{
    const wpi_desc *ird = &stmt->ird;
    if (ird->count == 0 || ird->kind < WPI_DESC_IRD || ird->kind > WPI_DESC_EXPLICIT ||
        schema_size == 0 || table_size == 0)
        return WPI_ERR_GENERAL;
    const ird_rec *r = wpi_ird_rec(ird, 1);
    if (r == nullptr || r->col.desc_state == 0)
        return WPI_ERR_GENERAL;
    // snprintf with "%s" copies the names, cutting them to fit each buffer and always ending them
    // with a terminator.
    snprintf(schema, schema_size, "%s", r->col.schema_name);
    snprintf(table, table_size, "%s", r->col.table_name);
    return WPI_CODE_OK;
}

uint8_t wpi_derive_rs_updatable(const wpi_stmt *stmt)
{
    // The execute and next-result replies carry no field telling whether a
    // result can be changed, so the client derives it from what it has: a
    // result drawn from one table alone, on a statement not asked to be read
    // only. The server still refuses a generated statement it cannot run.
    const wpi_desc *ird = &stmt->ird;
    // Concurrency 1, the value init_attrs sets, or a result with no columns gives 0.
    if (stmt->attrs.concurrency == 1 || ird->count == 0)
        return 0;
    const ird_rec *first = wpi_ird_rec(ird, 1);
    if (first == nullptr || first->col.table_name[0] == '\0')
        return 0;
    // Every later column must name exactly the same table and schema as column 1 (case-sensitive);
    // columns from T1, T1, T2 give 0, while a one-column result with a table name gives 1.
    for (uint32_t j = 2; j <= ird->count; ++j) {
        const ird_rec *r = wpi_ird_rec(ird, j);
        if (r == nullptr || strcmp(r->col.table_name, first->col.table_name) != 0 ||
            strcmp(r->col.schema_name, first->col.schema_name) != 0)
            return 0;
    }
    return 1;
}

void stmt_init_prepared_flag(wpi_stmt *stmt)
{
    stmt->prepared_primary = 0;
    stmt->prepared_other = 0;
    stmt->prepared_client = 0;
}

// Server 0 is the primary; any other value marks the other server.
void stmt_set_cur_svr_prepared(wpi_stmt *stmt, int32_t server)
{
    if (server != 0)
        stmt->prepared_other = 1;
    else
        stmt->prepared_primary = 1;
}

// A statement counts as described when it is prepared in any way, came from the cache or has an
// open cursor.
bool wpi_stmt_is_described(const wpi_stmt *stmt)
{
    return stmt_is_prepared(stmt) != 0 || stmt->from_cache == 1 || stmt->cursor_open == 1;
}

// Returns 2 when prepared on either server, 1 when prepared only on the client and 0 otherwise;
// the server case wins when both are set.
int32_t stmt_is_prepared(const wpi_stmt *stmt)
{
    if (stmt->prepared_primary == 1 || stmt->prepared_other == 1)
        return 2;
    return stmt->prepared_client == 1 ? 1 : 0;
}

// Runs under the descriptor's mutex; a statement with no predecessor is on the list only when it
// is the head, so a call for an unlisted statement changes nothing and n_users stays right.
void wpi_desc_unlink_user(wpi_desc *desc, wpi_stmt *stmt)
{
    os_mutex2_enter(&desc->mutex);
    bool listed = stmt->user_prev != nullptr || desc->user_first == stmt;
    if (listed) {
        (stmt->user_prev != nullptr ? stmt->user_prev->user_next : desc->user_first) =
            stmt->user_next;
        (stmt->user_next != nullptr ? stmt->user_next->user_prev : desc->user_last) =
            stmt->user_prev;
        stmt->user_prev = stmt->user_next = nullptr;
        desc->n_users--;
    }
    os_mutex2_exit(&desc->mutex);
}

// Appends the statement at the tail under the descriptor's mutex and counts it in n_users.
void wpi_desc_link_user(wpi_desc *desc, wpi_stmt *stmt)
{
    os_mutex2_enter(&desc->mutex);
    stmt->user_prev = desc->user_last;
    stmt->user_next = nullptr;
    (desc->user_last != nullptr ? desc->user_last->user_next : desc->user_first) = stmt;
    desc->user_last = stmt;
    desc->n_users++;
    os_mutex2_exit(&desc->mutex);
}

// ---- Conversion row buffer ---------------------------------------------------------------

int32_t wpi_alloc_cnvt_rowbuf(wpi_stmt *stmt)
{
    if (stmt->rowbuf != nullptr)
        return WPI_CODE_OK;
    auto *b = static_cast<cnvt_rowbuf *>(stmt_alloc(sizeof(cnvt_rowbuf)));
    if (b == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    b->data = static_cast<uint8_t *>(stmt_alloc(WPI_ROWBUF_SIZE0));
    if (b->data == nullptr) {
        stmt_free(b);
        return WPI_ERR_OUT_OF_MEMORY;
    }
    b->capacity = WPI_ROWBUF_SIZE0;
    b->used = 0;
    b->row_off = 0;
    stmt->rowbuf = b;
    return WPI_CODE_OK;
}

// Grows along the fixed ladder SIZE0, SIZE1, SIZE2, SIZE3; at SIZE3 it returns
// WPI_ERR_ROW_TOO_LONG. The used bytes are copied over, and on an allocation failure the old
// buffer is left intact.
int32_t wpi_inc_cnvt_rowbuf(cnvt_rowbuf *b)
{
    uint32_t next;
    switch (b->capacity) {
    case WPI_ROWBUF_SIZE0:
        next = WPI_ROWBUF_SIZE1;
        break;
    case WPI_ROWBUF_SIZE1:
        next = WPI_ROWBUF_SIZE2;
        break;
    case WPI_ROWBUF_SIZE2:
        next = WPI_ROWBUF_SIZE3;
        break;
    default:
        return WPI_ERR_ROW_TOO_LONG;
    }
    auto *data = static_cast<uint8_t *>(stmt_alloc(next));
    if (data == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    memcpy(data, b->data, b->used);
    stmt_free(b->data);
    b->data = data;
    b->capacity = next;
    return WPI_CODE_OK;
}

// True once fewer than WPI_ROWBUF_NEARLY_FULL_ROOM bytes remain free.
bool wpi_cnvt_rowbuf_nearly_full(const cnvt_rowbuf *b)
{
    return b->used > b->capacity - WPI_ROWBUF_NEARLY_FULL_ROOM;
}

// Returns where the next write goes, the end of the used bytes, and reports the free bytes through
// free_bytes.
uint8_t *wpi_get_cnvt_rowbuf(cnvt_rowbuf *b, uint32_t *free_bytes)
{
    *free_bytes = b->capacity - b->used;
    return b->data + b->used;
}

// Clamps to the capacity: with capacity 100, used 90 and n 20, used becomes 100.
void wpi_add_cnvt_rowbuf(cnvt_rowbuf *b, uint32_t n)
{
    // A writer never claims more than the free space it was given.
    b->used = n > b->capacity - b->used ? b->capacity : b->used + n;
}

// Marks the end of the last complete row; bytes after row_off belong to the row still being
// converted.
void wpi_set_cnvt_rowbuf_row_off(cnvt_rowbuf *b)
{
    b->row_off = b->used;
}

// Drops the bytes of the row in progress back to the last complete row.
void wpi_reset_cnvt_buf_used_bytes(cnvt_rowbuf *b)
{
    b->used = b->row_off;
}

// Moves the row in progress to the front: with used 70 and row_off 50, 20 bytes move, leaving used
// 20 and row_off 0.
void wpi_reset_cnvt_rowbuf(cnvt_rowbuf *b)
{
    uint32_t rest = b->used - b->row_off;
    memmove(b->data, b->data + b->row_off, rest);
    b->used = rest;
    b->row_off = 0;
}

// Writes only the complete rows to the message and keeps the row in progress; with no buffer or no
// complete row nothing is written.
void wpi_flush_rowbuf(wpi_stmt *stmt, msgbuf *buf)
{
    cnvt_rowbuf *b = stmt->rowbuf;
    if (b == nullptr || b->row_off == 0)
        return;
    msgbuf_write(buf, b->data, b->row_off);
    wpi_reset_cnvt_rowbuf(b);
}

void wpi_destroy_cnvt_rowbuf(wpi_stmt *stmt)
{
    if (stmt->rowbuf == nullptr)
        return;
    stmt_free(stmt->rowbuf->data);
    stmt_free(stmt->rowbuf);
    stmt->rowbuf = nullptr;
}

// ---- Data at execution and added batches ---------------------------------------------------

void wpi_mk_blob_head(uint8_t *head)
{
    wv::ByteWriter w(head, WPI_BLOB_HEAD_SIZE);
    w.u8(2);
    w.u64le(UINT64_MAX);
    w.u32le(0);
    w.u16le(0xFFFF);
    w.u16le(0xFFFF);
    w.u32le(0xFFFFFFFFu);
}

// Clears only the value length; the buffer and its capacity are kept.
void wpi_reset_dyn_data_buf(dyn_info *dyn)
{
    dyn->value_len = 0;
}

// Starting state: waiting for data, the parameter, ordinal and FE counters at 1 and the row at 0.
// It does not release anything, so wpi_reset_dyn_info releases the parts first.
void wpi_init_dyn_info(dyn_info *dyn)
{
    dyn->active = 0;
    dyn->awaiting = 1;
    dyn->data_put = 0;
    dyn->is_null = 0;
    dyn->streamed = 0;
    dyn->error = 0;
    dyn->warned = 0;
    dyn->row_no = 0;
    dyn->base_row = 0;
    dyn->param_no = 1;
    dyn->ord_no = 1;
    dyn->fe_no = 1;
    dyn->pending = nullptr;
    dyn->build = nullptr;
    dyn->value_buf = dyn->value_inline;
    dyn->value_cap = WPI_DYN_INLINE;
    wpi_reset_dyn_data_buf(dyn);
    wpi_mk_blob_head(dyn->blob_head);
}

// An existing record keeps its counters and parts and only gets a fresh value length and blob
// head; a new record that cannot be allocated adds an out-of-memory record to the statement's
// diagnostics and returns -1.
int32_t wpi_create_stmt_dyn_info(wpi_stmt *stmt)
{
    if (stmt->dyn != nullptr) {
        wpi_reset_dyn_data_buf(stmt->dyn);
        wpi_mk_blob_head(stmt->dyn->blob_head);
        return 0;
    }
    auto *dyn = static_cast<dyn_info *>(stmt_alloc(sizeof(dyn_info)));
    if (dyn == nullptr) {
        wpi_diag_add_rec(&stmt->diag, WPI_ERR_OUT_OF_MEMORY, -1, -1, nullptr, stmt->con->language,
                         stmt->con->local_code);
        return -1;
    }
    wpi_init_dyn_info(dyn);
    stmt->dyn = dyn;
    return 0;
}

// Keeps the allocation but releases the parts and starts the record over.
void wpi_reset_dyn_info(wpi_stmt *stmt)
{
    if (stmt->dyn == nullptr)
        return;
    release_dyn_parts(stmt, stmt->dyn);
    wpi_init_dyn_info(stmt->dyn);
}

void wpi_destroy_stmt_dyn_info(wpi_stmt *stmt)
{
    free_dyn(stmt);
}

// Resets the added-batch state to no first entry, zero counters and a zeroed area.
void wpi_clear_add_batch_info(add_batch_info *s)
{
    s->first = -1;
    s->value = 0;
    s->counters[0] = s->counters[1] = s->counters[2] = 0;
    memset(s->area, 0, sizeof s->area);
}

// The exported form takes an untyped pointer and ignores null.
WV_EXPORT void wpi_init_add_batch_info(void *state)
{
    if (state != nullptr)
        wpi_clear_add_batch_info(static_cast<add_batch_info *>(state));
}
