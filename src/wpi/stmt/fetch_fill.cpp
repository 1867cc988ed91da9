// Filling the application's bound columns from the cursor: a row block value
// by value, a column batch a whole column at a time (column-wise binding) or
// a row at a time (row-wise binding). The three forms give one result: the
// same buffers, lengths, row statuses, rows filled and records, whichever
// form the server chose, except where a whole column is answered at once:
// a column batch bound column-wise fails the call for a binding that cannot
// serve the column (a LOB handle on another type, a buffer length without a
// buffer), where the row forms fail each row that reaches it, and both batch
// forms fail the call for a pair with no conversion, which a row block fails
// per row; and a column batch bound column-wise tells an out-of-row LOB's
// length without a buffer as a length, where the row forms read it as a cut
// value (70004).
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype_map.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/stmt/get_data.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/bdta3.h"
#include "wv/wvrd.h"

namespace
{

bool is_bfile(const dtype_info &t)
{
    return (t.type & 0xFFFF) == 2 && (t.length & 0xFFFF) == 512 && (t.scale & 0xFFFF) == 6;
}

// Lengths only: server types whose length is the column's declared one, and
// those whose length is the value's own.
bool declared_len_type(int32_t t)
{
    return t == 3 || (t >= 5 && t <= 11) || (t >= 14 && t <= 16) || (t >= 20 && t <= 23) ||
           (t >= 26 && t <= 28);
}
bool value_len_type(int32_t t)
{
    return (t >= 0 && t <= 2) || t == 17 || t == 18;
}

// Whether both dispatchers convert the pair: one that does not fails the
// whole column in every form, before any row.
bool pair_converts(const dtype_info &t, int16_t ctype)
{
    if (!wpi_is_valid_c_type(ctype))
        return false;
    if (is_bfile(t))
        return ctype == WSQL_C_NCHAR || ctype == WSQL_C_BFILE || ctype == WSQL_C_DEFAULT;
    int16_t c = ctype;
    if (wpi_ctype_slot(t.type) == 9 && t.length == 0 && t.scale == 0 && c == WSQL_C_DEFAULT &&
        wpi_mdl_get_dec2doub() == 1)
        c = WSQL_C_DOUBLE;
    d2c_cell one = wpi_d2c_lookup(t.type, c);
    d2c_ex_cell many = wpi_d2c_ex_lookup(t.type, c);
    // Object values convert one at a time only.
    if (wpi_dtype_is_obj(&t) && one != nullptr && one != wpi_d2c_unserved)
        return true;
    return one != nullptr && many != nullptr && one != wpi_d2c_unserved &&
           many != wpi_d2c_ex_unserved;
}

// One bound column of a fill.
struct col_plan {
    uint16_t no;
    ad_rec *ad;
    const ird_rec *ird;
    int16_t ctype;
    // The element: the stride of column-wise arrays and the room a value
    // may fill. Fixed-size C types take their own size whatever the buffer
    // length says.
    int64_t elem;
    bool lob;
    bool lengths_only;
    // Stored encrypted: decrypted before it converts.
    bool fe = false;
    // A binding the row forms refuse per row: every row with a value that
    // reaches the column fails with this code.
    int32_t row_fault = 0;
};

struct row_bufs {
    uint8_t *data;
    int64_t *ind;
    int64_t *oct;
    int64_t *ret;
};

struct filler {
    wpi_stmt *stmt = nullptr;
    wpi_cursor *cur = nullptr;
    wpi_desc *ard = nullptr;
    int64_t bind_type = 0;
    int64_t ind_stride = 8;
    int64_t offset = 0;
    uint16_t *status = nullptr;
    bool stop_on_error = false;
    // A column batch bound column-wise: binding faults fail the call.
    bool whole_columns = false;
    bool bookmark = false;
    std::vector<col_plan> cols;
    bool attached = false;
    bool any_failed = false;
    bool any_warn = false;
    std::vector<uint8_t> plain;  // an encrypted value decrypted
    std::vector<uint8_t> cipher; // a batch cell's cipher text with its blanks
    // The read state of out-of-row LOB values, made on first use.
    std::unique_ptr<wpi_lob_info> lob_state;

    row_bufs bufs(const col_plan &p, int64_t app_row) const
    {
        const int64_t stride = bind_type != 0 ? bind_type : p.elem;
        auto at = [&](void *base, int64_t step) -> uint8_t * {
            return base == nullptr ? nullptr
                                   : static_cast<uint8_t *>(base) + offset + app_row * step;
        };
        return {at(p.ad->data_ptr, stride),
                reinterpret_cast<int64_t *>(at(p.ad->ind_ptr, ind_stride)),
                reinterpret_cast<int64_t *>(at(p.ad->oct_len_ptr, ind_stride)),
                reinterpret_cast<int64_t *>(at(p.ad->ret_len_ptr, ind_stride))};
    }

    // Formats are attached once per held block and released before any
    // round trip: a fail-over inside one recompiles them under the write
    // lock.
    void attach()
    {
        if (attached)
            return;
        for (col_plan &p : cols) {
            wpi_desc_rec_fmt own{p.ad->fmt_c.format, p.ad->fmt2_c.format};
            wpi_set_dynamic_zone_info(&p.ad->zone, stmt->con, &own);
        }
        attached = true;
    }
    void release()
    {
        if (!attached)
            return;
        for (col_plan &p : cols)
            wpi_release_dynamic_zone_info(&p.ad->zone, stmt->con);
        attached = false;
    }
};

// The plan of every bound column: 0, or -1 after the record of a binding
// that fails its whole column.
int32_t make_plan(filler &f)
{
    wpi_stmt *stmt = f.stmt;
    const uint16_t n = std::min(f.ard->count, stmt->ird.count);
    for (uint16_t j = 1; j <= n; ++j) {
        ad_rec *ad = wpi_ad_rec(f.ard, j);
        const ird_rec *ird = wpi_ird_rec(&stmt->ird, j);
        if (ad == nullptr || ird == nullptr || ad->bound == 0)
            continue;
        const bool has_len =
            ad->ind_ptr != nullptr || ad->oct_len_ptr != nullptr || ad->ret_len_ptr != nullptr;
        if (ad->data_ptr == nullptr && !has_len)
            continue;
        const int64_t buf_len = ad->dtype.octet_length;
        const int16_t ctype = ad->dtype.concise_type;
        const int32_t type = ird->col.dtype.type;
        col_plan p{
            j, ad, ird, ctype, buf_len, wpi_dtype_is_lob(type) != 0, ad->data_ptr == nullptr};
        const bool batch = f.cur != nullptr && f.cur->kind == 2;
        int32_t code = 0;
        int32_t fault = 0;
        if (buf_len < 0)
            code = WPI_ERR_BUFFER_LEN;
        else if (ctype == WSQL_C_LOB_HANDLE && !p.lob)
            fault = WPI_ERR_INVALID_C_TYPE;
        else if (ad->data_ptr == nullptr && buf_len != 0)
            fault = WPI_ERR_INVALID_DATA_BUFFER;
        else if (!p.lob && p.lengths_only && !declared_len_type(type) && !value_len_type(type))
            code = WPI_ERR_NO_CONVERSION;
        else if (!p.lob && !p.lengths_only && !pair_converts(ird->col.dtype, ctype))
            fault = WPI_ERR_NO_CONVERSION;
        // A batch converts a whole column (or a row of it) in one call,
        // which refuses a pair it has no cell for; bound column-wise it
        // answers for the whole column at once.
        if (fault != 0 && (f.whole_columns || (batch && fault == WPI_ERR_NO_CONVERSION)))
            code = fault;
        else
            p.row_fault = fault;
        if (code != 0) {
            wpi_stmt_add_err(stmt, code, nullptr, j);
            return WSQL_ERROR;
        }
        if (wpi_ctype_is_fix_len(ctype) && wpi_get_fix_ctype_len(ctype) > 0)
            p.elem = wpi_get_fix_ctype_len(ctype);
        p.fe = stmt->con->fe_mode == 1 && ird->fe_flag != 0 && ird->fe != nullptr && !p.lob;
        // Handles filled from the values read through the cursor's server.
        ad->zone.svr_sel = stmt->cursor_svr;
        f.cols.push_back(p);
    }
    return WSQL_SUCCESS;
}

// The lengths of a value put down without converting it.
void put_lengths_only(const col_plan &p, const row_bufs &b, int64_t value_len)
{
    int64_t len = value_len_type(p.ird->col.dtype.type) ? value_len : p.ird->col.dtype.length;
    wpi_set_ind_oct_len(len, 0, b.ind, b.oct, b.ret);
}

// NULLs, LOB columns and lengths-only bindings, the same in every form:
// 1 when the value was dealt with here (code set), 0 when it is converted.
int32_t special_value(const col_plan &p, const row_bufs &b, bool is_null, int64_t value_len,
                      int32_t *code)
{
    *code = 0;
    if (is_null) {
        if (b.ind == nullptr)
            *code = WPI_ERR_IND_PTR;
        else if (p.ctype == WSQL_C_LOB_HANDLE && b.data != nullptr &&
                 wpi_fill_loblctr_info(b.data, nullptr, WPI_FLD_NULL, p.ird, -1, nullptr) != 0)
            *code = WPI_ERR_INVALID_DATA_BUFFER;
        else
            wpi_set_ind_oct_len(-1, 0, b.ind, b.oct, b.ret);
        return 1;
    }
    if (p.row_fault != 0) {
        *code = p.row_fault;
        return 1;
    }
    // LOB values are read by the form's own step (lob_value).
    if (p.lob)
        return 0;
    if (p.lengths_only) {
        put_lengths_only(p, b, value_len);
        return 1;
    }
    return 0;
}

// ---- Rows of the application and their outcome ------------------------------------------

struct row_outcome {
    bool failed = false;
    bool warned = false;
};

void note(filler &f, row_outcome &o, int32_t code, uint16_t column, int64_t app_row)
{
    if (code >= 0 && code <= 70000)
        return;
    if (code != WPI_LOB_RECORDED)
        wpi_stmt_add_err(f.stmt, code, nullptr, column, app_row + 1);
    if (code < 0)
        o.failed = true;
    else
        o.warned = true;
}

void put_status(filler &f, int64_t app_row, const row_outcome &o)
{
    if (f.status != nullptr)
        f.status[app_row] = o.failed ? WPI_ROW_ERROR : o.warned ? WPI_ROW_SUCCESS_WITH_INFO : 0;
    f.any_failed |= o.failed;
    f.any_warn |= o.warned;
}

// The bookmark buffer of an application row receives a result row's id.
int32_t put_bookmark(filler &f, const uint8_t id[WPI_BOOKMARK_LEN], int64_t app_row)
{
    wpi_stmt *stmt = f.stmt;
    const bookmark_rec &bm = f.ard->bookmark;
    if (stmt->attrs.use_bookmarks != 1)
        return WPI_ERR_DESC_INDEX;
    if (bm.buffer_len < WPI_BOOKMARK_LEN)
        return WPI_ERR_INVALID_DATA_BUFFER;
    const int64_t stride = f.bind_type != 0 ? f.bind_type : bm.buffer_len;
    auto at = [&](void *base, int64_t step) -> uint8_t * {
        return base == nullptr ? nullptr : static_cast<uint8_t *>(base) + f.offset + app_row * step;
    };
    uint8_t *data = at(bm.buffer, stride);
    if (data != nullptr)
        memcpy(data, id, WPI_BOOKMARK_LEN);
    wpi_set_ind_oct_len(WPI_BOOKMARK_LEN, data != nullptr ? WPI_BOOKMARK_LEN : 0,
                        reinterpret_cast<int64_t *>(at(bm.ind, f.ind_stride)),
                        reinterpret_cast<int64_t *>(at(bm.oct_len, f.ind_stride)),
                        reinterpret_cast<int64_t *>(at(bm.ret_len, f.ind_stride)));
    return 0;
}

// ---- The row source ------------------------------------------------------------------------

// Makes the cursor hold result row `row`, fetching when it does not: 0, 100
// past the end, -1 after a record.
int32_t hold_row(filler &f, int64_t row)
{
    wpi_cursor *c = f.cur;
    if (row >= c->block_first && row < c->block_first + c->block_rows)
        return 0;
    if (c->total_rows != INT64_MAX && row >= c->total_rows)
        return 100;
    f.release();
    const int64_t ask = c->total_rows != INT64_MAX ? c->total_rows - row : INT32_MAX;
    uint32_t got = 0;
    int32_t rc = wpi_fetch_data(f.stmt, row, ask, &got);
    if (rc != 0)
        return rc == 100 ? 100 : WSQL_ERROR;
    if (got == 0 || row < c->block_first || row >= c->block_first + c->block_rows)
        return 100;
    return 0;
}

// The 12-byte id of a held row of the row block.
void rowbuf_id(const wpi_stmt *stmt, const wpi_cursor *c, int64_t row, uint8_t out[12])
{
    const uint32_t width = wpi_rowid_width(stmt->con->msg_version);
    const uint8_t *rec = c->rb.data + c->rb.rec_off[row - c->block_first] + 2;
    if (width == WVRD_BIN_LEN) {
        memcpy(out, rec, WVRD_BIN_LEN);
        return;
    }
    int64_t id;
    memcpy(&id, rec, 8);
    const wpi_con *con = stmt->con;
    wvrd_bin_from_old_rowid(
        static_cast<uint16_t>(con->epno_bits), static_cast<uint16_t>(con->real_bits),
        static_cast<uint32_t>(con->max_hpno), static_cast<uint16_t>(con->max_epno), id, out);
}

// The bookmark column of a batch: the column after the result's, of ROWID
// cells; null when the batch carries none.
const bdta3_col *batch_id_col(const wpi_stmt *stmt, const bdta3 *b)
{
    const uint16_t k = stmt->ird.count;
    if (b == nullptr || b->n_cols <= k || b->cols[k].data == nullptr ||
        b->cols[k].data->step != static_cast<int16_t>(sizeof(wvrd)))
        return nullptr;
    return &b->cols[k];
}

void batch_id(const wpi_stmt *stmt, const wpi_cursor *c, int64_t row, uint8_t out[12])
{
    const bdta3_col *col = batch_id_col(stmt, c->batch);
    const uint32_t r = static_cast<uint32_t>(row - c->block_first);
    if (col == nullptr || r >= col->data->capacity) {
        memset(out, 0, WVRD_BIN_LEN);
        return;
    }
    wvrd rd;
    memcpy(&rd, col->data->values + static_cast<size_t>(r) * sizeof(wvrd), sizeof rd);
    const uint16_t a = static_cast<uint16_t>(rd.first);
    const uint32_t s = static_cast<uint32_t>(rd.second);
    const uint64_t n = static_cast<uint64_t>(rd.row);
    out[0] = static_cast<uint8_t>(a >> 8);
    out[1] = static_cast<uint8_t>(a);
    for (int k = 0; k < 4; ++k)
        out[2 + k] = static_cast<uint8_t>(s >> (24 - 8 * k));
    for (int k = 0; k < 6; ++k)
        out[6 + k] = static_cast<uint8_t>(n >> (40 - 8 * k));
}

// The id of a held row, whatever the form.
void held_id(const filler &f, int64_t row, uint8_t out[12])
{
    if (f.cur->kind == 2)
        batch_id(f.stmt, f.cur, row, out);
    else
        rowbuf_id(f.stmt, f.cur, row, out);
}

bool batch_ok(const filler &f)
{
    const bdta3 *b = f.cur->batch;
    if (f.cur->block_rows == 0)
        return true;
    return b != nullptr && b->n_cols >= f.stmt->ird.count;
}

// ---- Row block, and column batches a row at a time ---------------------------------------

// One LOB value, whatever the form: its read may take round trips, so the
// formats are let go for it.
int32_t lob_value(filler &f, const col_plan &p, const row_bufs &b, const uint8_t *field,
                  int64_t len, int64_t row = -1)
{
    const bool held = f.attached;
    f.release();
    if (f.lob_state == nullptr)
        f.lob_state = std::make_unique<wpi_lob_info>();
    int32_t code = wpi_fill_lob_value(f.stmt, p.ird, p.ctype, &p.ad->zone, field,
                                      static_cast<int32_t>(len), b.data, p.elem, b.ind, b.oct,
                                      b.ret, f.lob_state.get(), row, p.no, !f.whole_columns);
    if (held)
        f.attach();
    return code;
}

// The stored bytes of a batch row's cell of a LOB column (its locator form).
bool batch_field(const bdta3_col *col, uint32_t r, const uint8_t **field, int64_t *len)
{
    if (col->data->step != static_cast<int16_t>(sizeof(colstr)))
        return false;
    colstr s;
    memcpy(&s, col->data->values + static_cast<size_t>(r) * sizeof(colstr), sizeof s);
    *field = reinterpret_cast<const uint8_t *>(s.data);
    *len = s.data == nullptr ? 0 : s.len;
    return true;
}

// One value in the row-block form (a field, or the plain form of an
// encrypted one) converted into a row's buffers: the code to record.
int32_t convert_value(const col_plan &p, const row_bufs &b, const uint8_t *value, uint32_t n)
{
    int32_t consumed = 0;
    int64_t written = 0, full = 0;
    int32_t code = wpi_dtype2ctype(&p.ird->col.dtype, value, n, p.ctype, b.data, p.elem,
                                   &p.ad->zone, 0, &consumed, &written, &full);
    if (code < 0)
        return code;
    wpi_set_ind_oct_len(full, written, b.ind, b.oct, b.ret);
    return code;
}

// An encrypted value, a row block's field or a batch's cell alike: its
// plain server form is a row block's field, converted as one.
int32_t plain_value(filler &f, const col_plan &p, const row_bufs &b, const uint8_t *cipher,
                    uint32_t n)
{
    if (f.plain.size() < WPI_FENC_VALUE_MAX)
        f.plain.resize(WPI_FENC_VALUE_MAX);
    // A key not cached yet is fetched from the server: no formats are held
    // across that round trip.
    const bool held = f.attached;
    f.release();
    int32_t code = wpi_fenc_decrypt(f.stmt, cipher, n, p.ird->fe, f.plain.data(), &n);
    if (held)
        f.attach();
    if (code < 0)
        return code;
    return convert_value(p, b, f.plain.data(), n);
}

// An encrypted value of a held batch row.
int32_t batch_plain_value(filler &f, const col_plan &p, const bdta3_col *col, uint32_t r,
                          const row_bufs &b)
{
    const uint8_t *bytes = nullptr;
    uint32_t n = 0;
    if (!wpi_batch_cipher(col, r, f.cipher, &bytes, &n))
        return WPI_ERR_INVALID_MSG;
    return plain_value(f, p, b, bytes, n);
}

// One value of a held row block row into application row app_row.
int32_t rowbuf_value(filler &f, const col_plan &p, int64_t row, int64_t app_row)
{
    const wpi_rowbuf &rb = f.cur->rb;
    // The block was walked with the description it came with; a column
    // past it is not in the block.
    if (p.no > rb.ncols)
        return WPI_ERR_INVALID_MSG;
    const uint64_t cell = static_cast<uint64_t>(row - f.cur->block_first) * rb.ncols + (p.no - 1);
    const int32_t len = rb.fld_len[cell];
    const row_bufs b = f.bufs(p, app_row);
    int32_t code = 0;
    if (special_value(p, b, len == WPI_FLD_NULL, len, &code))
        return code;
    if (p.lob)
        return lob_value(f, p, b, rb.data + rb.fld_off[cell], len, row);
    const uint8_t *value = rb.data + rb.fld_off[cell];
    if (p.fe)
        return plain_value(f, p, b, value, static_cast<uint32_t>(len));
    return convert_value(p, b, value, static_cast<uint32_t>(len));
}

// NULLs, LOB columns and lengths-only bindings of a held batch row: 1 when
// dealt with (*code to record), 0 when the value is to be converted, -1
// when the batch does not hold the row (a damaged reply).
int32_t batch_special(filler &f, const col_plan &p, int64_t row, int64_t app_row, int32_t *code)
{
    const bdta3_col *col = &f.cur->batch->cols[p.no - 1];
    const uint32_t r = static_cast<uint32_t>(row - f.cur->block_first);
    *code = 0;
    if (wpi_batch_rows_ok(col, r, 1) < 0)
        return -1;
    const int cls = col->all_not_null != 0 ? 1 : wpi_batch_flag_class(col->data->null_flags[r]);
    if (cls < 0) {
        *code = WPI_ERR_INVALID_MSG;
        return 1;
    }
    int64_t vlen = 0;
    if (p.lengths_only && !p.lob && value_len_type(p.ird->col.dtype.type) && cls == 1) {
        if (col->data->step != static_cast<int16_t>(sizeof(colstr))) {
            *code = WPI_ERR_INVALID_MSG;
            return 1;
        }
        colstr s;
        memcpy(&s, col->data->values + static_cast<size_t>(r) * sizeof(colstr), sizeof s);
        vlen = static_cast<int64_t>(s.len) + s.n_blank;
    }
    return special_value(p, f.bufs(p, app_row), cls == 0, vlen, code);
}

// One value of a held batch row through the batch dispatcher, its records
// going straight to the statement (they are this row's, in column order):
// 0, or the dispatcher's code that ends the fill.
int32_t batch_value(filler &f, const col_plan &p, int64_t row, int64_t app_row, row_outcome *o)
{
    int32_t code = 0;
    int32_t s = batch_special(f, p, row, app_row, &code);
    if (s < 0)
        return WPI_ERR_INVALID_MSG;
    if (s == 1) {
        note(f, *o, code, p.no, app_row);
        return 0;
    }
    const bdta3_col *col = &f.cur->batch->cols[p.no - 1];
    const uint32_t r = static_cast<uint32_t>(row - f.cur->block_first);
    if (p.lob) {
        const uint8_t *field = nullptr;
        int64_t len = 0;
        code = batch_field(col, r, &field, &len) ? lob_value(f, p, f.bufs(p, app_row), field, len)
                                                 : WPI_ERR_INVALID_MSG;
        note(f, *o, code, p.no, app_row);
        return 0;
    }
    if (p.fe) {
        note(f, *o, batch_plain_value(f, p, col, r, f.bufs(p, app_row)), p.no, app_row);
        return 0;
    }
    const row_bufs b = f.bufs(p, app_row);
    uint8_t flag = 0;
    uint16_t st = 0;
    wpi_con *con = f.stmt->con;
    err_info err{&f.stmt->diag, app_row,        static_cast<int16_t>(p.no), &flag, &st, 0, 0,
                 con->language, con->local_code};
    fill_info fi{b.data, p.elem, b.ind, b.oct, b.ret};
    int32_t rc = wpi_dtype2ctype_ex(&p.ird->col.dtype, col, r, 1, p.ctype, &p.ad->zone, nullptr,
                                    nullptr, &fi, &err);
    if (rc < 0)
        return rc;
    if (flag != 0)
        o->failed = true;
    else if (err.warn_count != 0)
        o->warned = true;
    return 0;
}

// Row by row over a row block or batches: every bound column of a row, then
// its bookmark; a failed row's later columns are passed over.
int32_t fill_by_row(filler &f, wpi_location *loc, int64_t app_row)
{
    const bool batch = f.cur->kind == 2;
    for (int64_t i = 0; i < loc->rows; ++i) {
        const int64_t row = loc->start + i;
        int32_t h = hold_row(f, row);
        if (h == 100)
            break;
        if (h < 0) {
            f.release();
            return WSQL_ERROR;
        }
        if (batch && !batch_ok(f)) {
            f.release();
            wpi_stmt_add_err(f.stmt, WPI_ERR_INVALID_MSG);
            return WSQL_ERROR;
        }
        f.attach();
        const int64_t ar = app_row + i;
        row_outcome o;
        for (const col_plan &p : f.cols) {
            if (batch) {
                int32_t rc = batch_value(f, p, row, ar, &o);
                if (rc < 0) {
                    f.release();
                    wpi_stmt_add_err(f.stmt, rc, nullptr, p.no);
                    return WSQL_ERROR;
                }
            } else {
                note(f, o, rowbuf_value(f, p, row, ar), p.no, ar);
            }
            if (o.failed)
                break;
        }
        if (!o.failed && f.bookmark) {
            uint8_t id[WPI_BOOKMARK_LEN];
            held_id(f, row, id);
            note(f, o, put_bookmark(f, id, ar), 0, ar);
        }
        put_status(f, ar, o);
        if (o.failed && f.stop_on_error) {
            // These clients see a failed row end the fetch; the rows before
            // it are the rowset.
            // (None of them failed, or the fill would have ended there.)
            f.any_failed = false;
            f.release();
            return loc->filled == 0 ? WSQL_ERROR : WSQL_SUCCESS;
        }
        loc->filled++;
    }
    f.release();
    return WSQL_SUCCESS;
}

// ---- Column batches, a column at a time ------------------------------------------------------

// Moves the records of one batch into the statement ordered by row: within
// a row they keep their order (columns, then the bookmark).
void move_records(wpi_stmt *stmt, wpi_diag *scratch)
{
    const int32_t n = scratch->rec_count;
    if (n == 0)
        return;
    std::vector<wpi_diag_rec *> recs;
    recs.reserve(static_cast<size_t>(n));
    for (int32_t k = 1; k <= n; ++k)
        if (wpi_diag_rec *r = wpi_get_diag_nth_rec(scratch, k))
            recs.push_back(r);
    std::stable_sort(recs.begin(), recs.end(),
                     [](const wpi_diag_rec *a, const wpi_diag_rec *b) { return a->row < b->row; });
    for (const wpi_diag_rec *r : recs)
        wpi_diag_add_rec(&stmt->diag, r->code, r->column, r->row, r->text, stmt->con->language,
                         stmt->con->local_code);
}

struct scratch_diag {
    wpi_diag d;
    explicit scratch_diag(wpi_stmt *stmt) { wpi_init_diag(&d, WSQL_HANDLE_STMT, stmt); }
    ~scratch_diag() { wpi_deinit_diag(&d); }
    scratch_diag(const scratch_diag &) = delete;
    scratch_diag &operator=(const scratch_diag &) = delete;
};

int32_t fill_by_column(filler &f, wpi_location *loc, int64_t app_row)
{
    wpi_stmt *stmt = f.stmt;
    wpi_con *con = stmt->con;
    std::vector<uint8_t> flags;
    std::vector<uint16_t> statuses;
    int64_t done = 0;
    while (done < loc->rows) {
        const int64_t row = loc->start + done;
        int32_t h = hold_row(f, row);
        if (h == 100)
            break;
        if (h < 0)
            return WSQL_ERROR;
        if (!batch_ok(f)) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
            return WSQL_ERROR;
        }
        const wpi_cursor *c = f.cur;
        const uint32_t first = static_cast<uint32_t>(row - c->block_first);
        const uint32_t n = static_cast<uint32_t>(
            std::min<int64_t>(c->block_first + c->block_rows - row, loc->rows - done));
        const int64_t ar = app_row + done;
        flags.assign(n, 0);
        statuses.assign(n, 0);
        scratch_diag scratch(stmt);
        err_info err{&scratch.d,     ar, 0, flags.data(), statuses.data(), 0, 0, con->language,
                     con->local_code};
        for (const col_plan &p : f.cols) {
            const bdta3_col *col = &c->batch->cols[p.no - 1];
            err.column = static_cast<int16_t>(p.no);
            const row_bufs b = f.bufs(p, ar);
            if (p.lob || p.lengths_only || p.fe) {
                if (wpi_batch_rows_ok(col, first, n) < 0) {
                    wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, p.no);
                    return WSQL_ERROR;
                }
                // Encrypted values convert one by one from their plain
                // form, with the formats held as a row's are.
                if (p.fe)
                    f.attach();
                for (uint32_t i = 0; i < n; ++i) {
                    if (flags[i] != 0)
                        continue;
                    int32_t code = 0;
                    if (batch_special(f, p, row + i, ar + i, &code) == 0) {
                        if (p.lob) {
                            const uint8_t *field = nullptr;
                            int64_t len = 0;
                            code = batch_field(col, first + i, &field, &len)
                                       ? lob_value(f, p, f.bufs(p, ar + i), field, len)
                                       : WPI_ERR_INVALID_MSG;
                        } else if (p.fe) {
                            code = batch_plain_value(f, p, col, first + i, f.bufs(p, ar + i));
                        }
                    }
                    if (code == WPI_LOB_RECORDED) {
                        // Its record is on the statement already.
                        flags[i] = 1;
                        statuses[i] = WPI_ROW_ERROR;
                        err.err_count++;
                        continue;
                    }
                    wpi_set_err_info_code(&err, code, i);
                }
                f.release();
            } else {
                fill_info fi{b.data, p.elem, b.ind, b.oct, b.ret};
                wpi_desc_rec_fmt own{p.ad->fmt_c.format, p.ad->fmt2_c.format};
                wpi_set_dynamic_zone_info(&p.ad->zone, con, &own);
                int32_t rc = wpi_dtype2ctype_ex(&p.ird->col.dtype, col, first, n, p.ctype,
                                                &p.ad->zone, nullptr, nullptr, &fi, &err);
                wpi_release_dynamic_zone_info(&p.ad->zone, con);
                if (rc < 0) {
                    move_records(stmt, &scratch.d);
                    wpi_stmt_add_err(stmt, rc, nullptr, p.no);
                    return WSQL_ERROR;
                }
                // A NULL's second length is 0, as a row block's is.
                if (b.ret != nullptr && b.ind != nullptr)
                    for (uint32_t i = 0; i < n; ++i)
                        if (flags[i] == 0 && b.ind[i] == -1 && b.ind != b.oct)
                            b.ret[i] = 0;
            }
            if (std::find(flags.begin(), flags.end(), 0) == flags.end())
                break;
        }
        if (f.bookmark) {
            for (uint32_t i = 0; i < n; ++i) {
                if (flags[i] != 0)
                    continue;
                uint8_t id[WPI_BOOKMARK_LEN];
                held_id(f, row + i, id);
                err.column = 0;
                wpi_set_err_info_code(&err, put_bookmark(f, id, ar + i), i);
            }
        }
        move_records(stmt, &scratch.d);
        for (uint32_t i = 0; i < n; ++i) {
            row_outcome o;
            o.failed = flags[i] != 0;
            o.warned = statuses[i] == WPI_ROW_SUCCESS_WITH_INFO;
            put_status(f, ar + i, o);
        }
        done += n;
        loc->filled += n;
    }
    return WSQL_SUCCESS;
}

// Batches kept packed as the server sent them are unpacked (checked whole
// on the way) before a fill reads them; the cursor then reads every later
// block unpacked too. 0, or -1 after a record.
} // namespace

int32_t wpi_unpack_raw_batches(wpi_stmt *stmt)
{
    wpi_cursor *c = stmt->cursor;
    if (c->kind != 1)
        return WSQL_SUCCESS;
    const int64_t first = c->block_first;
    const int64_t rows = c->block_rows;
    c->kind = 2;
    if (rows <= 0 || rows > UINT32_MAX) {
        c->block_rows = 0;
        return WSQL_SUCCESS;
    }
    if (wpi_resp_rs_bdta_data(stmt, c->total_rows, static_cast<uint32_t>(rows), c->raw,
                              c->raw_len) < 0) {
        c->block_rows = 0;
        return WSQL_ERROR;
    }
    c->block_first = first;
    return WSQL_SUCCESS;
}

namespace
{

int32_t make_filler(wpi_stmt *stmt, filler *f)
{
    f->stmt = stmt;
    f->cur = stmt->cursor;
    f->ard = stmt->cur_ard;
    f->bind_type = f->ard->bind_type;
    int64_t ibt = f->ard->ind_bind_type != 0 ? f->ard->ind_bind_type : f->bind_type;
    f->ind_stride = ibt != 0 ? ibt : static_cast<int64_t>(sizeof(int64_t));
    f->offset = f->ard->bind_offset != nullptr ? *f->ard->bind_offset : 0;
    f->status = stmt->ird.array_status;
    f->stop_on_error = stmt->con->env->env_flag == 7 || stmt->con->env->env_flag == 8;
    f->bookmark = f->ard->bookmark.bound != 0;
    f->whole_columns = f->cur->kind == 2 && f->bind_type == 0;
    return make_plan(*f);
}

} // namespace

int32_t wpi_fill_ard(wpi_stmt *stmt, wpi_location *loc, int64_t app_row)
{
    loc->filled = 0;
    if (stmt->cursor == nullptr || loc->rows <= 0)
        return WSQL_NO_DATA;
    filler f;
    int32_t rc = wpi_unpack_raw_batches(stmt);
    if (rc == WSQL_SUCCESS)
        rc = make_filler(stmt, &f);
    if (rc == WSQL_SUCCESS) {
        // Whole batch columns need arrays of 64-bit lengths side by side.
        const bool by_column = stmt->cursor->kind == 2 && f.bind_type == 0 &&
                               (f.ind_stride == static_cast<int64_t>(sizeof(int64_t))) &&
                               !f.stop_on_error;
        rc = by_column ? fill_by_column(f, loc, app_row) : fill_by_row(f, loc, app_row);
    }
    // Rows past those filled are no rows: a status left from an earlier
    // fetch would read as a row.
    if (uint16_t *status = stmt->ird.array_status; status != nullptr) {
        int64_t from = app_row + loc->filled;
        const int64_t end = app_row + std::max<int64_t>(stmt->cur_ard->array_size, 1);
        if (f.stop_on_error && from < end && status[from] == WPI_ROW_ERROR)
            from++;
        for (int64_t k = from; k < end; ++k)
            status[k] = WPI_ROW_NOROW;
    }
    if (rc < 0)
        return WSQL_ERROR;
    if (loc->filled == 0)
        return WSQL_NO_DATA;
    if (f.any_failed && stmt->cur_ard->array_size <= 1)
        return WSQL_ERROR;
    return f.any_failed || f.any_warn ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
}

int32_t wpi_row_bookmark(wpi_stmt *stmt, int64_t row, uint8_t out[WPI_BOOKMARK_LEN])
{
    if (wpi_unpack_raw_batches(stmt) < 0)
        return WSQL_ERROR;
    filler f;
    f.stmt = stmt;
    f.cur = stmt->cursor;
    int32_t h = hold_row(f, row);
    if (h != 0)
        return h;
    if (f.cur->kind == 2 && !batch_ok(f)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return WSQL_ERROR;
    }
    held_id(f, row, out);
    return WSQL_SUCCESS;
}
