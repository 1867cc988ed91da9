// The readers of execute, fetch, more-results and explain replies: each
// walks the reply first (reply_walk.h, the walk the round trip's check ran)
// and stores nothing from a reply that does not fit.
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
#include "wpi/wire/reply_walk.h"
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
#include "wv/wvrd.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wv/rt_memobj.h"
#include "wv/wpi_mem_track.h"
#include "wpi/wire/exec_shared.h"

using namespace exec_shared;

namespace
{

// Longest per-row diagnostic text row_diags accepts; an entry that is longer than this, or empty,
// makes the whole reply count as damaged.
constexpr uint32_t kWarnTextMax = 512;

// Every block in this file comes from the library's tracked allocator and goes back through
// di_free on wpi_mem_mgmt; a null answer is turned by each caller into WPI_ERR_OUT_OF_MEMORY.
void *mem_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

// The output parameters of a statement: the parameter records whose type
// sends values back.
uint32_t out_params(const wpi_stmt *stmt)
{
    // Records are numbered from 1 to count, and the order kept here is the order of out_no in
    // wpi_get_out_value, which counts output records only.
    uint32_t n = 0;
    for (uint32_t i = 1; i <= stmt->ipd.count; i++) {
        const ipd_rec *r = wpi_ipd_rec(&stmt->ipd, i);
        if (r != nullptr && direction_is_out(r->direction))
            n++;
    }
    return n;
}

} // namespace

// ---- Replies ----------------------------------------------------------------------------------

namespace
{

// The receive conversion of a server text into a heap string.
char *heap_text(const wpi_con *con, const uint8_t *src, uint32_t len)
{
    // Four output bytes per received byte plus the terminator, so a 10-byte text gets a 41-byte
    // block.
    uint64_t cap = 4 * static_cast<uint64_t>(len) + 1;
    auto *out = static_cast<char *>(mem_alloc(cap));
    if (out == nullptr)
        return nullptr;
    uint32_t n = 0;
    // When the conversion fails the server's bytes are kept as they stand, so the caller still
    // gets a text; only a failed allocation answers null.
    if (!wpi_xchg_cnvt(con, 2, reinterpret_cast<const char *>(src), len, out,
                       static_cast<uint32_t>(cap), &n)) {
        memcpy(out, src, len);
        n = len;
    }
    out[n] = '\0';
    return out;
}

// The reply's print text into the diagnostic area: 0, or -1 after a record.
int32_t keep_print_text(wpi_stmt *stmt, const uint8_t *rep, const exec_parts &p)
{
    // An empty print text leaves any earlier print_info in place.
    if (p.print_len == 0)
        return 0;
    char *t = heap_text(stmt->con, rep + p.print_pos, p.print_len);
    if (t == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The statement owns a single print text: the earlier one is freed before the new one takes
    // its place.
    if (stmt->diag.print_info != nullptr)
        di_free(&wpi_mem_mgmt, stmt->diag.print_info);
    stmt->diag.print_info = t;
    return 0;
}

// The row id of the last changed row: 12 bytes in the body from protocol
// level 9; below it the old 8-byte form at header 43, in the server's
// row-id parameters from the login.
void keep_rowid(wpi_stmt *stmt, const uint8_t *rep, const exec_parts &p)
{
    const wpi_con *con = stmt->con;
    // exec_layout sets has_rowid when the body carries the 12-byte form; it is then copied as it
    // stands.
    if (p.has_rowid) {
        memcpy(stmt->diag.rowid, rep + p.rowid_pos, WPI_ROWID_SIZE);
        return;
    }
    // From level 9 a reply without a body row id stores nothing, and diag.rowid keeps its earlier
    // value.
    if (level_of(con) > 8)
        return;
    // The 8-byte form is widened with the bit widths and limits the login reported for this
    // connection.
    const int64_t old = static_cast<int64_t>(wv::load_le64(rep + EXEC_RSP_OLD_ROWID));
    wvrd_bin_from_old_rowid(static_cast<uint16_t>(con->epno_bits),
                            static_cast<uint16_t>(con->real_bits),
                            static_cast<uint32_t>(con->max_hpno),
                            static_cast<uint16_t>(con->max_epno), old, stmt->diag.rowid);
}

// Always -1, so callers can return it directly; when the reply's message text cannot be read, the
// record is WPI_ERR_INVALID_MSG instead of the server's code.
int32_t server_error(wpi_stmt *stmt, const msgbuf *buf, int32_t rc)
{
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    if (wpi_resp_get_err_msg(buf, &stmt->con->cnvt_info, text) < 0)
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
    else
        wpi_stmt_add_err(stmt, rc, text);
    return -1;
}

// The cursor is made on first use, zeroed, and kept on the statement across results; open_result
// initialises it again for each result.
wpi_cursor *cursor_of(wpi_stmt *stmt)
{
    if (stmt->cursor == nullptr) {
        stmt->cursor = static_cast<wpi_cursor *>(mem_alloc(sizeof(wpi_cursor)));
        if (stmt->cursor == nullptr)
            return nullptr;
        memset(stmt->cursor, 0, sizeof(wpi_cursor));
    }
    return stmt->cursor;
}

// The batches of data into the cursor: 0, or the code to record, with
// *damaged set when the items themselves are at fault (not the memory).
int32_t unpack_batches(wpi_stmt *stmt, int64_t total, uint32_t rows, const uint8_t *data,
                       uint32_t len, bool *damaged)
{
    *damaged = false;
    // The cursor is read without a check; open_result and the batch fetch reader reach here only
    // after it exists.
    wpi_cursor *c = stmt->cursor;
    // No rows: only the total is recorded and the block is emptied; the items are not read, so
    // data and len may be anything.
    if (rows == 0) {
        c->total_rows = total;
        c->block_first = 0;
        c->block_rows = 0;
        return 0;
    }
    // The batch holds the rows its items carry; a header count that says
    // otherwise is a damaged reply.
    uint64_t carried = 0;
    *damaged = true;
    // The walk proves each item whole; only then does the loop below, stepping by the 32-bit item
    // length at offset 6, stay inside data. Items of 100 and 60 bytes: at goes 0, 100, 160, and
    // stops at len 160.
    if (!wpi_walk_batches(data, len))
        return WPI_ERR_INVALID_MSG;
    for (uint32_t at = 0; at < len; at += wv::load_le32(data + at + 6))
        carried += static_cast<uint32_t>(bdta3_unpack_n_rows(data + at));
    // Items of 500 and 24 rows pass a header count of 524; a header count of 600 is a damaged
    // reply.
    if (carried != rows || rows > BDTA3_MAX_ROWS)
        return WPI_ERR_INVALID_MSG;
    *damaged = false;
    sess_ctx *ctx = wpi_mdl_get_env();
    // One pool per cursor holds every batch unpacked into it and lives as long as the cursor.
    if (c->mo == nullptr) {
        c->mo = rt_memobj_vpool_create_ex(ctx, nullptr, 65536, __FILE__, __LINE__, 0);
        if (c->mo == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
    }
    // The earlier batch goes before the unpack, so a failure below leaves the cursor with no batch
    // rather than an old one.
    if (c->batch != nullptr) {
        bdta3_free2(ctx, c->mo, c->batch);
        c->batch = nullptr;
    }
    // Object columns go to the data layer as the bytes they carry.
    std::vector<uint8_t> obj_items;
    // When the description has object columns the rewritten items are built in obj_items and read
    // from there; the vector lives until the unpack below is over.
    if (wpi_obj_batch_items(&stmt->ird, data, len, obj_items))
        data = obj_items.data();
    int32_t code = 0;
    // The first item makes the batch; code tells whether the failure was memory, the only case in
    // which the reply is not called damaged.
    bdta3 *b = bdta3_unpack_low(ctx, c->mo, data, rows, 0, &code);
    if (b == nullptr) {
        *damaged = code != EC_OUT_OF_MEMORY;
        return WPI_ERR_INVALID_DATA_BUFFER;
    }
    // first is the row where the next item's rows go: after a 500-row first item, the second item
    // fills rows from 500.
    uint32_t first = static_cast<uint32_t>(bdta3_unpack_n_rows(data));
    // Starting at the first item's length skips it, so the loop appends the second and later
    // items.
    for (uint32_t at = wv::load_le32(data + 6); at < len; at += wv::load_le32(data + at + 6)) {
        int32_t r = bdta3_unpack_with_bdta_low(ctx, c->mo, b, data + at, first, 0, rows, 0);
        if (r < 0) {
            bdta3_free2(ctx, c->mo, b);
            *damaged = r != EC_OUT_OF_MEMORY;
            return r;
        }
        first += static_cast<uint32_t>(bdta3_unpack_n_rows(data + at));
    }
    // Every described column must be there for the fill to read.
    if (b->n_cols < stmt->ird.count) {
        bdta3_free2(ctx, c->mo, b);
        *damaged = true;
        return WPI_ERR_INVALID_MSG;
    }
    // The batch replaces the cursor's data, and the block starts at its row 0.
    c->batch = b;
    c->total_rows = total;
    c->block_first = 0;
    c->block_rows = rows;
    return 0;
}

// The batches of a reply: as wpi_resp_rs_bdta_data, and damaged ones are
// a damaged reply, which with message checking on breaks the connection.
int32_t reply_batches(wpi_stmt *stmt, const msgbuf *buf, int64_t total, uint32_t rows,
                      const uint8_t *data, uint32_t len)
{
    // Differs from wpi_resp_rs_bdta_data only in putting damaged items through wpi_reply_invalid.
    bool damaged = false;
    int32_t code = unpack_batches(stmt, total, rows, data, len, &damaged);
    if (code == 0)
        return 0;
    // When the check answers 1 the record is WPI_ERR_INVALID_MSG even if the unpack gave another
    // code, such as WPI_ERR_INVALID_DATA_BUFFER.
    if (damaged && wpi_reply_invalid(stmt->con, buf) == 1)
        code = WPI_ERR_INVALID_MSG;
    wpi_stmt_add_err(stmt, code);
    return -1;
}

// Opens the cursor on a query's rows: 0, or -1 after a record.
int32_t open_result(wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    const uint8_t *rep = buf->reply;
    wpi_cursor *c = cursor_of(stmt);
    if (c == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // Format 0 is rows filled into the cursor, 1 the packed bytes kept as received, 2 column
    // batches.
    wpi_init_cursor(c, p.format == 0 ? 0 : p.format);
    // The cursor belongs to the server that answered: wpi_fetch_data sends its fetches there.
    stmt->cursor_svr = buf->svr_sel == 1 ? 1 : 0;
    if (p.format == 1) {
        // The buffer grows only when too small, with 1024 bytes spare, and is reused otherwise:
        // with raw_cap 5000, a 4999-byte section reuses it and a 5000-byte one gets a new
        // 6024-byte block.
        if (c->raw_cap < p.data_len + 1) {
            auto *raw = static_cast<uint8_t *>(mem_alloc(p.data_len + 1024));
            if (raw == nullptr) {
                wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            if (c->raw != nullptr)
                di_free(&wpi_mem_mgmt, c->raw);
            c->raw = raw;
            c->raw_cap = p.data_len + 1024;
        }
        // Packed data is kept as received and handed out later; the total comes from the affected
        // count, the block from the reply's row count.
        memcpy(c->raw, rep + p.data_pos, p.data_len);
        c->raw_len = p.data_len;
        c->total_rows = p.affected;
        c->block_rows = p.rows;
    } else {
        // Columns are described before any rows are read, since both the row fill and the batch
        // unpack use ird.count; the reader ends at data_pos, so the column section cannot run into
        // the data.
        if (p.ncols != 0) {
            wv::ByteReader r(rep, p.data_pos);
            r.skip(p.cols_pos);
            if (wpi_fill_ird_info(stmt, r, p.ncols) < 0)
                return -1;
        }
        c->total_rows = p.affected;
        // The batch path sets the same cursor state as the common tail below, then returns.
        if (p.format == 2) {
            int32_t rc = reply_batches(stmt, buf, p.affected, p.rows, rep + p.data_pos, p.data_len);
            if (rc < 0)
                return -1;
            c->valid = 1;
            stmt->cursor_open = 1;
            stmt->rs_updatable = wpi_derive_rs_updatable(stmt);
            return 0;
        }
        // Rows go in from row 0; with no rows no data pointer is passed.
        int32_t rc =
            wpi_fill_cursor(c, level_of(stmt->con), static_cast<uint16_t>(stmt->ird.count), 0,
                            p.rows, p.rows != 0 ? rep + p.data_pos : nullptr, p.data_len);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
    }
    c->valid = 1;
    stmt->cursor_open = 1;
    stmt->rs_updatable = wpi_derive_rs_updatable(stmt);
    return 0;
}

uint32_t request_rows(const wpi_stmt *stmt)
{
    // A request with no parameter batch, or a batch of one row, counts as one row.
    return stmt->batch.n_rows > 1 ? stmt->batch.n_rows : 1;
}

// One value at r into its cell: offset in the section and length, -2 NULL,
// -3 no value. The section was walked already: the reads cannot fail.
void take_value(wv::ByteReader &r, uint16_t level, uint32_t *off, int32_t *len)
{
    // A 16-bit length comes first; 0xFFFF means a 32-bit length follows, in which 0xFFFFFFFE is
    // NULL. The offset points past the length field: FF FF 10 00 00 00 gives an offset six bytes
    // on and a length of 16.
    uint16_t w = r.u16le();
    *off = static_cast<uint32_t>(r.pos());
    if (w == 0xFFFE) {
        *len = WPI_OUT_NULL;
        return;
    }
    // Below level 18, 0xFFFD is an ordinary length of 65533 bytes.
    if (w == 0xFFFD && level >= 18) {
        *len = WPI_OUT_NO_VALUE;
        return;
    }
    uint32_t n = w;
    if (w == 0xFFFF) {
        n = r.u32le();
        *off = static_cast<uint32_t>(r.pos());
        if (n == 0xFFFFFFFEu) {
            *len = WPI_OUT_NULL;
            return;
        }
    }
    *len = static_cast<int32_t>(n);
    r.skip(n);
}

// Keeps the out values of a reply in their server form, one cell per output
// parameter and request row; values past the request's rows are stepped
// over, rows without a value are marked so. 0, or -1 after a record.
int32_t store_out_values(wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    // Values from an earlier reply are freed first, so a failure here leaves the statement with
    // none.
    wpi_free_out_values(stmt);
    const uint16_t level = level_of(stmt->con);
    const uint32_t outs = out_params(stmt);
    const uint32_t rows = request_rows(stmt);
    // Cells are counted in 64 bits: 3 output parameters by 1000 rows make 3000 cells; the +1 on
    // each array keeps a block non-empty when there are no cells.
    auto *o = static_cast<wpi_out_vals *>(mem_alloc(sizeof(wpi_out_vals)));
    uint64_t cells = static_cast<uint64_t>(outs) * rows;
    if (o == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    memset(o, 0, sizeof *o);
    // The block is attached before its arrays, so wpi_free_out_values can free whatever part of it
    // was made.
    stmt->out_vals = o;
    o->section = static_cast<uint8_t *>(mem_alloc(p.out_len + 1));
    o->off = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * (cells + 1)));
    o->len = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (cells + 1)));
    o->count = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * (outs + 1)));
    if (o->section == nullptr || o->off == nullptr || o->len == nullptr || o->count == nullptr) {
        wpi_free_out_values(stmt);
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The cells hold offsets into this copy, so they stay usable after the reply buffer is
    // released.
    memcpy(o->section, buf->reply + p.out_pos, p.out_len);
    o->section_len = p.out_len;
    o->params = outs;
    o->rows = rows;
    // Every cell starts as no value; rows the reply does not cover stay so.
    for (uint64_t i = 0; i < cells; i++) {
        o->off[i] = 0;
        o->len[i] = WPI_OUT_NO_VALUE;
    }
    // Below level 12 the reply carries no counts, and each parameter counts as one value.
    for (uint32_t k = 0; k < outs; k++)
        o->count[k] = 1;
    wv::ByteReader r(o->section, o->section_len);
    uint32_t scratch_off = 0;
    int32_t scratch_len = 0;
    // From level 12 values are grouped by parameter, each group led by its count; from level 18
    // the top bit is masked before use, while count[k] keeps it as sent. With 2 rows and a count
    // of 3, the third value is read into scratch and dropped.
    if (level >= 12) {
        for (uint32_t k = 0; k < outs; k++) {
            uint32_t n = r.u32le();
            o->count[k] = n;
            if (level >= 18)
                n &= 0x7FFFFFFFu;
            for (uint32_t i = 0; i < n; i++) {
                bool kept = i < rows;
                take_value(r, level, kept ? &o->off[k * rows + i] : &scratch_off,
                           kept ? &o->len[k * rows + i] : &scratch_len);
            }
        }
    } else {
        // Below level 12 values come row by row, each row holding every output parameter; cells
        // are indexed k*rows+i in both layouts.
        for (uint32_t i = 0; i < rows; i++)
            for (uint32_t k = 0; k < outs; k++)
                take_value(r, level, &o->off[k * rows + i], &o->len[k * rows + i]);
    }
    return 0;
}

// The affected counts of each request row; those past the request's rows
// are read over.
void store_row_counts(wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    // The counts go into the current APD's array; with no such array nothing is stored.
    int64_t *dst = stmt->cur_apd != nullptr ? stmt->cur_apd->affect_rows : nullptr;
    if (dst == nullptr)
        return;
    wv::ByteReader r(buf->reply, buf->reply_len);
    // The counts begin four bytes past counts_pos.
    r.skip(p.counts_pos + 4);
    const uint32_t rows = request_rows(stmt);
    // Each count is read even when it is dropped, so the reader stays on the next one. With
    // row_idx {0, 2, 5}, request row 1's count lands in dst[2].
    for (int32_t i = 0; i < p.n_counts; i++) {
        int64_t v = r.i64le();
        if (static_cast<uint32_t>(i) >= rows)
            continue;
        dst[stmt->row_idx != nullptr && stmt->batch.n_rows > 0 ? stmt->row_idx[i]
                                                               : static_cast<uint64_t>(i)] = v;
    }
}

// The affected count of every request row (0 for rows the reply has none
// for).
std::vector<int64_t> row_counts(const wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    // Indexed by request row without row_idx, in the order the delivery of out values reads it.
    std::vector<int64_t> out(request_rows(stmt), 0);
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(p.counts_pos + 4);
    for (int32_t i = 0; i < p.n_counts; i++) {
        int64_t v = r.i64le();
        if (static_cast<size_t>(i) < out.size())
            out[static_cast<size_t>(i)] = v;
    }
    return out;
}

// The reply's result after the delivery of its out values.
int32_t merge_out(int32_t result, int32_t delivered)
{
    // A failure of either wins, then a warning of either: 0 and 1 give 1, 1 and -1 give -1.
    if (result < 0 || delivered < 0)
        return -1;
    return result == 1 || delivered == 1 ? 1 : result;
}

} // namespace

int32_t wpi_resp_rs_bdta_data(wpi_stmt *stmt, int64_t total, uint32_t rows, const uint8_t *data,
                              uint32_t len)
{
    // Unlike reply_batches, the unpack's code is recorded as it is, without the damaged-reply
    // check.
    bool damaged = false;
    int32_t code = unpack_batches(stmt, total, rows, data, len, &damaged);
    if (code == 0)
        return 0;
    wpi_stmt_add_err(stmt, code);
    return -1;
}

namespace
{

// Per-row diagnostics of a parameter batch: 1, or -1 with WPI_ERR_INVALID_MSG alone
// when an entry is damaged or names a row the request did not carry.
int32_t row_diags(wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    // Entries follow a count at warn_pos+4: each a row, a code, a 16-bit length and that many text
    // bytes.
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(p.warn_pos + 4);
    int32_t n = r.i32le();
    uint32_t rows = stmt->batch.n_rows > 1 ? stmt->batch.n_rows : 1;
    for (int32_t i = 0; i < n; i++) {
        int32_t row = r.i32le();
        int32_t code = r.i32le();
        uint16_t len = r.u16le();
        const uint8_t *text = r.bytes(len);
        // Any bad entry clears the whole diagnostic area, so the records of earlier entries and of
        // the execute go and WPI_ERR_INVALID_MSG is left alone.
        if (!r.ok() || len == 0 || len > kWarnTextMax || row < 0 ||
            static_cast<uint32_t>(row) >= rows) {
            wpi_diag_clear(&stmt->diag);
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
            return -1;
        }
        // A text that cannot be had gives a record without text.
        char *t = heap_text(stmt->con, text, len);
        // The entry names a row of the request; the record, the row of the
        // parameter set it came from.
        int64_t set_row = stmt->row_idx != nullptr && stmt->batch.n_rows > 0
                              ? static_cast<int64_t>(stmt->row_idx[row])
                              : row;
        // Records number rows from 1: request row 0, mapped through row_idx to set row 4, is
        // reported as row 5.
        wpi_stmt_add_err(stmt, code, t, -1, set_row + 1);
        if (t != nullptr)
            di_free(&wpi_mem_mgmt, t);
    }
    // Per-row diagnostics make the result a warning.
    return 1;
}

} // namespace

int32_t wpi_resp_exec_low(wpi_stmt *stmt, const msgbuf *buf, int32_t *balance)
{
    wpi_con *con = stmt->con;
    // The statement counts as executed even when the reply cannot be read.
    stmt->executed = 1;
    // Only a result this reply opens can be updatable (open_result).
    stmt->rs_updatable = 0;
    exec_parts p;
    if (buf->reply == nullptr || !exec_layout(stmt, buf, level_of(con), &p)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    const uint8_t *rep = buf->reply;
    // Earlier out values go before the reply is read, so a failing reply leaves none behind.
    wpi_free_out_values(stmt);
    stmt->diag.func_code = p.fcode;
    *balance = static_cast<int32_t>(wv::load_le32(rep + EXEC_RSP_BALANCE));
    if (p.ret < 0) {
        // What the statement printed before it failed is kept too.
        server_error(stmt, buf, p.ret);
        // A text that cannot be kept has its own record; the result is the
        // failure either way.
        (void)keep_print_text(stmt, rep, p);
        return -1;
    }
    int32_t result = 0;
    // Row diagnostics are not one warning: row_diags records them per row below.
    if (p.ret != 0 && p.ret != WPI_RET_ROW_DIAGS && wpi_is_valid_warn_code(p.ret)) {
        wpi_stmt_add_err(stmt, p.ret);
        result = 1;
    }
    if (keep_print_text(stmt, rep, p) < 0)
        return -1;
    stmt->diag.row_count = p.affected;
    stmt->diag.exec_id = static_cast<int32_t>(wv::load_le32(rep + EXEC_RSP_EXEC_ID));
    // no_more_results starts at 1; only kind 28 clears it.
    stmt->more_results = rep[EXEC_RSP_MORE];
    stmt->no_more_results = 1;
    switch (p.fcode) {
    case 1:
        if (open_result(stmt, buf, p) < 0)
            return -1;
        if (p.cache_len != 0) {
            // The whole result came with its tables: the cache keeps a copy.
            const wpi_rs_reply cached{buf->svr_sel == 1 ? 1 : 0,
                                      p.format,
                                      wv::load_le16(rep + EXEC_RSP_VALUE44),
                                      p.affected,
                                      p.rows,
                                      rep + p.data_pos,
                                      p.data_len,
                                      rep + p.cache_pos,
                                      p.cache_len};
            wpi_rs_cache_reply(stmt, &cached);
        }
        break;
    case 2:
    case 3:
    case 4:
        // Kinds 2 and 4 keep the row id, kind 3 does not.
        if (p.fcode != 3)
            keep_rowid(stmt, rep, p);
        // Each reply adds to the statement's running total, and the row count reports that total,
        // not this reply alone.
        stmt->affected_total += p.affected;
        stmt->diag.row_count = stmt->affected_total;
        // Out values and row counts are both stored before the delivery, which reads them.
        if (p.has_out != 0) {
            stmt->cursor_svr = buf->svr_sel == 1 ? 1 : 0;
            if (store_out_values(stmt, buf, p) < 0)
                return -1;
        }
        if (p.flags & 0x1)
            store_row_counts(stmt, buf, p);
        if (p.has_out != 0) {
            std::vector<int64_t> counts;
            if (p.flags & 0x1)
                counts = row_counts(stmt, buf, p);
            result = merge_out(result,
                               wpi_deliver_out_values(stmt, (p.flags & 0x1) != 0, counts.data()));
        }
        // The row diagnostics' 1 or -1 is the result unless the delivery already failed.
        if (p.ret == WPI_RET_ROW_DIAGS) {
            int32_t d = row_diags(stmt, buf, p);
            return result < 0 ? result : d;
        }
        break;
    case 16:
    case 17:
        // Both kinds leave no transaction pending; wpi_set_after_commit_rollback gets 1 only for
        // kind 17.
        con->trx_clean = 1;
        con->trx_pending = 0;
        wpi_set_after_commit_rollback(con, p.fcode == 17 ? 1 : 0);
        break;
    case 28:
        // Kind 28 may be followed by further results; out values are delivered before its result
        // set is opened.
        stmt->no_more_results = 0;
        stmt->cursor_svr = buf->svr_sel == 1 ? 1 : 0;
        if (p.has_out != 0) {
            if (store_out_values(stmt, buf, p) < 0)
                return -1;
            result = merge_out(result, wpi_deliver_out_values(stmt, false, nullptr));
        }
        if (p.ncols != 0 && open_result(stmt, buf, p) < 0)
            return -1;
        break;
    case 33:
        // A kind-33 reply with code 100 is a warning record and returns 1 with no out values read.
        if (p.ret == 100) {
            wpi_stmt_add_err(stmt, 100);
            return 1;
        }
        [[fallthrough]];
    case 43:
    case 44:
        if (p.fcode == 44 && p.ret != 107)
            keep_rowid(stmt, rep, p);
        if (p.has_out != 0) {
            stmt->cursor_svr = buf->svr_sel == 1 ? 1 : 0;
            if (store_out_values(stmt, buf, p) < 0)
                return -1;
            result = merge_out(result, wpi_deliver_out_values(stmt, false, nullptr));
        }
        // A 107 while the statement is already positioned is taken as a damaged reply, so the
        // positioned execute cannot be asked for again and again.
        if (p.ret == 107 && p.has_out == 0 && p.fcode != 33) {
            // The statement works on another statement's cursor: the
            // execute goes again, positioned on that cursor's row.
            if (stmt->positioning == 1) {
                wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
                return -1;
            }
            return wpi_exec_cursor_stmt(stmt, buf);
        }
        break;
    case 18: {
        // The plan text is a 32-bit length followed by its bytes at tail_pos.
        uint32_t n = wv::load_le32(rep + p.tail_pos);
        char *t = heap_text(con, rep + p.tail_pos + 4, n);
        if (t == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (stmt->diag.explain != nullptr)
            di_free(&wpi_mem_mgmt, stmt->diag.explain);
        stmt->diag.explain = t;
        break;
    }
    case 19:
        // For 150 a fourth tail byte of 1 marks a transaction pending; for 166 the isolation level
        // and access mode go into the answering server's block.
        if (p.kind == 150) {
            if (p.tail_len >= 4 && rep[p.tail_pos + 3] == 1)
                con->trx_pending = 1;
        } else if (p.kind == 166) {
            con_svr_info *blk = wpi_xchg_block(con, buf->svr_sel);
            if (blk != nullptr) {
                blk->key.isolation = static_cast<int16_t>(wv::load_le16(rep + p.tail_pos));
                blk->key.access_mode = rep[p.tail_pos + 2];
            }
        }
        break;
    case 68: {
        uint32_t n = wv::load_le32(rep + p.tail_pos);
        // The schema name is converted into a fixed buffer; a name that does not convert makes the
        // reply invalid.
        con_svr_info *blk = wpi_xchg_block(con, buf->svr_sel);
        if (blk != nullptr) {
            uint32_t out = 0;
            char name[WPI_SERVER_NAME_SIZE];
            if (!wpi_xchg_cnvt(con, 2, reinterpret_cast<const char *>(rep + p.tail_pos + 4), n,
                               name, sizeof name, &out)) {
                wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
                return -1;
            }
            name[out] = '\0';
            memcpy(blk->key.schema, name, out + 1);
        }
        break;
    }
    case 70:
        con->time_zone = static_cast<int16_t>(wv::load_le16(rep + p.tail_pos));
        break;
    case 82:
    case 83:
    case 84:
    case 85:
    case 86: {
        // Kinds 253, 254, 252, 251, 255: timestamp, timestamp with zone,
        // time, date, time with zone.
        static const int32_t kFmtKind[] = {2, 3, 1, 0, 4};
        // A one-byte length, then the format text.
        uint8_t n = rep[p.tail_pos];
        int32_t fr = wpi_set_dtfmt_str(kFmtKind[p.fcode - 82], con,
                                       reinterpret_cast<const char *>(rep + p.tail_pos + 1), n,
                                       con->num_chars[0]);
        if (fr < 0) {
            wpi_stmt_add_err(stmt, fr);
            return -1;
        }
        break;
    }
    case 87:
        con->cnvt_info.lang_id2 = rep[p.tail_pos];
        break;
    case 97:
        // num_chars[0] is the character the date-time formats are parsed with, so a character
        // other than '.' has them derived again.
        con->num_chars[0] = static_cast<char>(rep[p.tail_pos]);
        con->num_chars[1] = static_cast<char>(rep[p.tail_pos + 1]);
        if (con->num_chars[0] != '.')
            wpi_set_dtfmt(con);
        break;
    default:
        break;
    }
    return result;
}

namespace
{

// The kinds that change the session: under read-write separation the other
// server must run them as well.
bool replayed_kind(uint16_t f)
{
    // Kinds 16, 17, 68, 70 and 82 to 87.
    return f == 16 || f == 17 || f == 68 || f == 70 || (f >= 82 && f <= 87);
}

} // namespace

namespace
{

// The replay prepares and runs the statement's own text directly on svr_sel, under the generation
// of the first execute.
int32_t syn_rw_sql(wpi_stmt *stmt, int32_t svr_sel, uint64_t generation, int32_t no_queue)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    bool failed = buf == nullptr;
    if (!failed && wpi_req_prepare(stmt, buf, stmt->sql, 1) < 0)
        failed = true;
    // A replay that is not sent stays queued; one the server refuses is not
    // queued again, it is answered.
    if (failed && no_queue != 0) {
        if (buf != nullptr)
            wpi_release_con_msgbuf(con, buf);
        return -1;
    }
    if (!failed) {
        buf->svr_sel = svr_sel;
        buf->generation = generation;
        // The header carries the statement's id on the server the replay goes to.
        wv::store_le32(buf->send_inline + MSG_HDR_STMT_ID,
                       static_cast<uint32_t>(stmt->svr_stmt_id[svr_sel == 1 ? 1 : 0]));
        int32_t rc = wpi_msg_without_rw_switch(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            wpi_release_con_msgbuf(con, buf);
            return -1;
        }
        const uint8_t *rep = buf->reply;
        exec_parts p;
        // An unreadable reply or a failure code marks the replay refused; a kind-68 reply also
        // sets that server's schema.
        if (!exec_layout(stmt, buf, level_of(con), &p) || p.ret < 0) {
            failed = true;
        } else if (p.fcode == 68) {
            uint32_t n = wv::load_le32(rep + p.tail_pos);
            con_svr_info *blk = wpi_xchg_block(con, svr_sel);
            char name[WPI_SERVER_NAME_SIZE];
            uint32_t out = 0;
            if (blk == nullptr ||
                !wpi_xchg_cnvt(con, 2, reinterpret_cast<const char *>(rep + p.tail_pos + 4), n,
                               name, sizeof name, &out)) {
                failed = true;
            } else {
                name[out] = '\0';
                memcpy(blk->key.schema, name, out + 1);
            }
        }
    }
    // The buffer is released on every path past this point.
    if (buf != nullptr)
        wpi_release_con_msgbuf(con, buf);
    // What the other server could not run waits in the queue; until it is
    // replayed the pair is reported inconsistent rather than left apart.
    if (failed && no_queue == 0)
        wpi_add_one_sync_tsk(con, 1, static_cast<uint8_t>(svr_sel), generation, stmt->sql);
    // A refusal with no_queue answers WPI_SYNC_REFUSED; a refusal queued, or a replay that ran,
    // answers 0.
    return failed && no_queue != 0 ? WPI_SYNC_REFUSED : 0;
}

} // namespace

int32_t wpi_syn_rw_sql(wpi_stmt *stmt, int32_t svr_sel, uint64_t generation, int32_t no_queue)
{
    // Only this entry clears the diagnostics; the replay from wpi_resp_exec keeps the execute's
    // records.
    wpi_diag_clear(&stmt->diag);
    return syn_rw_sql(stmt, svr_sel, generation, no_queue);
}

int32_t wpi_resp_exec(wpi_stmt *stmt, const msgbuf *buf)
{
    int32_t balance = 0;
    int32_t r = wpi_resp_exec_low(stmt, buf, &balance);
    uint16_t f = stmt->diag.func_code;
    // The replay goes to the other server: a reply from server 1 is replayed on 0, any other on 1.
    // It counts as run on success, a warning, or a first record of -710.
    if (stmt->con->rw_active == 1 && replayed_kind(f)) {
        wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
        bool ran = r == 0 || r == 1 || (stmt->diag.rec_count > 0 && first->code == -710);
        // The execution's own records, row count and print text stay: the
        // replay only adds the failure to send it.
        if (ran)
            syn_rw_sql(stmt, buf->svr_sel == 1 ? 0 : 1, buf->generation, 0);
    }
    // Kinds 19, 68 and 70 leave the connection's server choice as it is.
    if (f != 19 && f != 68 && f != 70)
        wpi_resp_switch_con_svr(stmt->con, buf->svr_sel, balance);
    return r;
}

int32_t wpi_resp_fetch(wpi_stmt *stmt, int64_t start_row, const msgbuf *buf, uint32_t *rows)
{
    *rows = 0;
    const uint8_t *rep = buf->reply;
    if (rep == nullptr || buf->reply_len < MSG_HDR_LEN) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    // A total the reply cannot hold makes it invalid before anything is stored.
    if (!wpi_fetch_total_is_possible(rep)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    int64_t total = static_cast<int64_t>(wv::load_le64(rep + FETCH_RSP_TOTAL));
    wpi_cursor *c = stmt->cursor;
    // No data is not an error: the total is kept, no record is added, and the answer is 100.
    if (rc == WPI_RET_NO_DATA) {
        if (c != nullptr)
            c->total_rows = total;
        return 100;
    }
    if (rc < 0)
        return server_error(stmt, buf, rc);
    if (rc != WPI_RET_ROW_DIAGS && wpi_is_valid_warn_code(rc))
        wpi_stmt_add_err(stmt, rc);
    uint32_t n = wv::load_le32(rep + FETCH_RSP_ROWS);
    uint64_t len = wv::load_le32(rep + MSG_HDR_LEN_FIELD);
    // The header's length field must equal the bytes after the header, or the rows cannot be
    // trusted to end where the reply does.
    if (c == nullptr || len != buf->reply_len - MSG_HDR_LEN) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    int32_t f = wpi_fill_cursor(c, level_of(stmt->con), static_cast<uint16_t>(stmt->ird.count),
                                start_row, n, rep + MSG_HDR_LEN, static_cast<uint32_t>(len));
    if (f < 0) {
        wpi_stmt_add_err(stmt, f);
        return -1;
    }
    // The total changes only after a fill that worked.
    c->total_rows = total;
    *rows = n;
    return 0;
}

// A fetch reply of column batches: 0 with the rows in the cursor's batch (or
// its packed buffer), 100 at the end (total rows set), -1 after a record.
int32_t wpi_resp_fetch_bdta(wpi_stmt *stmt, int64_t start_row, const msgbuf *buf, uint32_t *rows)
{
    *rows = 0;
    const uint8_t *rep = buf->reply;
    wpi_cursor *c = stmt->cursor;
    if (rep == nullptr || buf->reply_len < MSG_HDR_LEN || c == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    if (!wpi_fetch_total_is_possible(rep)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    int64_t total = static_cast<int64_t>(wv::load_le64(rep + FETCH_RSP_TOTAL));
    if (rc == WPI_RET_NO_DATA) {
        c->total_rows = total;
        return 100;
    }
    // Only 0, 100 and 126 go on; any other code, warnings included, goes through server_error.
    if (rc != 0 && rc != 100 && rc != 126)
        return server_error(stmt, buf, rc);
    uint32_t n = wv::load_le32(rep + FETCH_RSP_ROWS);
    uint64_t len = wv::load_le32(rep + MSG_HDR_LEN_FIELD);
    if (len != buf->reply_len - MSG_HDR_LEN) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    // Kind 1 keeps the packed items for later; any other kind unpacks them now.
    if (c->kind == 1) {
        // Kept as they came, handed out later: whole items only.
        if (n != 0 && !wpi_walk_batches(rep + MSG_HDR_LEN, static_cast<uint32_t>(len))) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
            return -1;
        }
        // Same growth rule as open_result: 1024 bytes spare, reused while large enough.
        if (c->raw_cap < len + 1) {
            auto *raw = static_cast<uint8_t *>(mem_alloc(len + 1024));
            if (raw == nullptr) {
                wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            if (c->raw != nullptr)
                di_free(&wpi_mem_mgmt, c->raw);
            c->raw = raw;
            c->raw_cap = static_cast<uint32_t>(len + 1024);
        }
        memcpy(c->raw, rep + MSG_HDR_LEN, len);
        c->raw_len = static_cast<uint32_t>(len);
        c->total_rows = total;
        c->block_first = start_row;
        c->block_rows = n;
    } else if (reply_batches(stmt, buf, total, n, rep + MSG_HDR_LEN, static_cast<uint32_t>(len)) <
               0) {
        return -1;
    } else {
        // reply_batches starts the block at row 0; here it is placed at the fetch's first row.
        c->block_first = start_row;
    }
    *rows = n;
    return 0;
}

int32_t wpi_fetch_data(wpi_stmt *stmt, int64_t first_row, int64_t rows, uint32_t *received)
{
    wpi_con *con = stmt->con;
    *received = 0;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    wpi_req_fetch(stmt, first_row, rows, buf);
    // A statement with no cursor server (-1) fetches from server 0.
    buf->svr_sel = stmt->cursor_svr < 0 ? 0 : stmt->cursor_svr;
    int32_t rc = wpi_msg(con, buf);
    int32_t result;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        result = -1;
    } else if (stmt->cursor != nullptr && stmt->cursor->kind != 0) {
        result = wpi_resp_fetch_bdta(stmt, first_row, buf, received);
    } else {
        result = wpi_resp_fetch(stmt, first_row, buf, received);
    }
    // The reply goes back to the connection, so what the readers kept is held in copies of their
    // own.
    wpi_release_con_msgbuf(con, buf);
    return result;
}

// ---- More results ----------------------------------------------------------------------------

int32_t wpi_resp_more_result(wpi_stmt *stmt, const msgbuf *buf)
{
    // The result before this one is over: its cursor and descriptions go,
    // also when the reply cannot be read.
    stmt->cursor_open = 0;
    // The earlier result ends here whatever this reply holds.
    stmt->rs_updatable = 0;
    if (stmt->cursor != nullptr)
        stmt->cursor->valid = 0;
    stmt->more_results = 0;
    // The next result's columns come with its reply, so the old description goes.
    wpi_reset_desc(&stmt->ird);
    exec_parts p;
    if (buf->reply == nullptr ||
        !exec_more_layout(stmt, buf->reply, buf->reply_len, level_of(stmt->con), &p)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    stmt->diag.cur_func_code = p.fcode;
    // func_code keeps the first result's kind; cur_func_code follows the current one.
    if (stmt->diag.func_code == 0)
        stmt->diag.func_code = p.fcode;
    if (p.ret < 0)
        return server_error(stmt, buf, p.ret);
    if (p.ret == WPI_RET_NO_MORE_RESULTS) {
        stmt->no_more_results = 1;
        // While streamed out values remain to be handed out, the cursor server is kept.
        if (stmt->out_streamed == 0)
            stmt->cursor_svr = -1;
        return 100;
    }
    stmt->more_results = buf->reply[EXEC_RSP_MORE];
    stmt->diag.row_count = p.affected;
    int32_t result = 0;
    if (p.ret != 0 && wpi_is_valid_warn_code(p.ret)) {
        wpi_stmt_add_err(stmt, p.ret);
        result = 1;
    }
    // Only kinds 1 and 28 with columns open a result.
    if ((p.fcode == 1 || p.fcode == 28) && p.ncols != 0) {
        if (open_result(stmt, buf, p) < 0)
            return -1;
    }
    return result;
}

// ---- Explain ---------------------------------------------------------------------------------

int32_t wpi_resp_get_explain(wpi_stmt *stmt, const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    if (rep == nullptr || buf->reply_len < MSG_HDR_LEN) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return WSQL_ERROR;
    }
    // The kind is set from the reply before its return code is looked at.
    stmt->diag.func_code = wpi_sqlret2fcode(wv::load_le16(rep + EXEC_RSP_KIND));
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    if (rc < 0)
        return server_error(stmt, buf, rc);
    wv::ByteReader r(rep, buf->reply_len);
    r.skip(MSG_HDR_LEN);
    // A length past the end of the reply leaves the reader not ok and the reply invalid.
    uint32_t n = r.u32le();
    const uint8_t *text = r.bytes(n);
    if (!r.ok()) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return WSQL_ERROR;
    }
    char *t = heap_text(stmt->con, text, n);
    if (t == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    if (stmt->diag.explain != nullptr)
        di_free(&wpi_mem_mgmt, stmt->diag.explain);
    stmt->diag.explain = t;
    // Answers are WSQL_SUCCESS or WSQL_ERROR, unlike the 0 and -1 of the other readers.
    return WSQL_SUCCESS;
}
