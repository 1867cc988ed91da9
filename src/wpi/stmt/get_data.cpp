// Get data: one column of the current row, or the current output parameter,
// read into a buffer in pieces; every call continues where the last one of
// the same value stopped. A value reads the same from a row block and from
// a column batch: the batch path converts a view of its cell that starts
// after the bytes already returned.
#include "wpi/stmt/get_data.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/stmt_hndl.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/bdta3.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kTrunc = 70004;
constexpr int64_t kDone = -2;
constexpr uint32_t kPieceAsk = WPI_BFILE_PIECE_MAX;
constexpr uint32_t kInrowMax = WPI_LOB_INROW_SIZE;

bool is_lob_type(int32_t t)
{
    return t == WPI_LOB_BLOB || t == WPI_LOB_CLOB;
}

// The C type and context of a get-data call.
void prepare_zone(wpi_stmt *stmt, zone_info *zone, int16_t *ctype, int32_t wide)
{
    wpi_init_zone_info(zone, stmt->con);
    zone->svr_sel = stmt->cursor_svr;
    if (*ctype == WSQL_C_WCHAR) {
        *ctype = WSQL_C_NCHAR;
        zone->local_code = PG_UTF16;
    } else if (*ctype == WSQL_C_CHAR) {
        *ctype = WSQL_C_NCHAR;
        zone->nul_term = 0;
    }
    if (wide != 0)
        zone->local_code = PG_UTF16;
}

// One piece of an out-of-row LOB through command 15 into dst.
int32_t read_piece(wpi_stmt *stmt, wpi_lob_info *state, bool clob, uint8_t *dst, uint32_t room,
                   uint32_t *len)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    const uint32_t ask = std::min(room, kPieceAsk);
    int32_t rc = wpi_req_get_data(buf, state, stmt, clob ? 1 : 0, ask);
    if (rc == 0)
        rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = -1;
    } else {
        // The room is what was asked for: a longer piece is a damaged reply.
        r = wpi_resp_get_data(&stmt->diag, state, buf, dst, ask, len, &con->cnvt_info);
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}

// Reads an out-of-row value's locator into the read state and sets its
// reading back to the value's start; false when the locator is malformed.
bool start_outrow(wpi_stmt *stmt, wpi_lob_info *state, const uint8_t *form, uint32_t form_len)
{
    wpi_con *con = stmt->con;
    if (wpi_read_outrow_lob_info(con, state, form, form_len,
                                 wpi_lob_form_has_table(con, stmt->cursor_svr) ? 1 : 0) < 0)
        return false;
    state->cur_file = 0xFFFF;
    state->cur_no = 0xFFFFFFFFu;
    state->get_word = 0;
    return true;
}

} // namespace

void wpi_lob_state_restart(wpi_lob_info *state)
{
    const uint32_t table = state->table_id;
    const int16_t col = state->col_id;
    wpi_reset_lob_info(state);
    state->table_id = table;
    state->col_id = col;
}

int32_t wpi_fill_lob_data(wpi_stmt *stmt, wpi_lob_info *state, int16_t ctype,
                          const dtype_info *type, zone_info *zone, const uint8_t *form,
                          uint32_t form_len, void *buf, int64_t buf_len, int64_t *written,
                          bool *complete)
{
    *written = 0;
    *complete = false;
    if (state->decoded == 0) {
        // Nothing read yet: the first piece starts at the value's start.
        if (!start_outrow(stmt, state, form, form_len))
            return WPI_ERR_INVALID_MSG;
        state->end_of_data = 0;
        state->inrow_len = 0;
    }
    const bool clob = type->type == WPI_LOB_CLOB;
    if (buf == nullptr || buf_len <= 0)
        return kTrunc;
    if (state->lob_len == 0) {
        *complete = true;
        return WPI_CODE_OK;
    }
    auto *out = static_cast<uint8_t *>(buf);
    // A text keeps one byte (two in UTF-16) for its terminator.
    const int64_t keep =
        ctype == WSQL_C_NCHAR && zone->nul_term != 0 ? (zone->local_code == PG_UTF16 ? 2 : 1) : 0;
    int64_t w = 0;
    bool full = false;
    for (;;) {
        // What is kept from an earlier piece goes first.
        if (state->inrow_len != 0) {
            int32_t used = 0;
            int64_t put = 0, whole = 0;
            int32_t rc = wpi_dtype2ctype(type, state->inrow, state->inrow_len, ctype, out + w,
                                         buf_len - w, zone, 0, &used, &put, &whole);
            if (rc < 0)
                return rc;
            if (used < 0 || static_cast<uint32_t>(used) > state->inrow_len)
                used = static_cast<int32_t>(state->inrow_len);
            w += put;
            const uint32_t rest = state->inrow_len - static_cast<uint32_t>(used);
            memmove(state->inrow, state->inrow + used, rest);
            state->inrow_len = rest;
            if (rc > 70000 || (rest != 0 && state->end_of_data != 0)) {
                full = true;
                break;
            }
        }
        if (state->end_of_data != 0 || buf_len - w <= keep)
            break;
        // The next piece, after a cut character that waits for its rest.
        uint32_t n = 0;
        int32_t rc = read_piece(stmt, state, clob, state->inrow + state->inrow_len,
                                kInrowMax - state->inrow_len, &n);
        if (rc == WSQL_NO_DATA) {
            state->end_of_data = 1;
            continue;
        }
        if (rc < 0)
            return WPI_LOB_RECORDED;
        // A piece of nothing before the end would ask for the same again.
        if (n == 0 && state->end_of_data == 0)
            return WPI_ERR_INVALID_MSG;
        state->inrow_len += n;
    }
    *written = w;
    if (!full && state->inrow_len == 0 && state->end_of_data != 0) {
        *complete = true;
        return WPI_CODE_OK;
    }
    return kTrunc;
}

int32_t wpi_fill_loblctr_info(void *buffer, const uint8_t *field, int32_t len, const ird_rec *ird,
                              int32_t svr_sel, wpi_con *con)
{
    return wpi_fill_loblctr_info_ex(buffer, field, len, &ird->col.dtype, ird->lob, svr_sel, con);
}

int32_t wpi_fill_loblctr_info_ex(void *buffer, const uint8_t *field, int32_t len,
                                 const dtype_info *type, const wpi_lob_info *ids, int32_t svr_sel,
                                 wpi_con *con)
{
    void *h = nullptr;
    if (buffer != nullptr)
        memcpy(&h, buffer, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_LOB_LOCATOR) == 0)
        return WSQL_INVALID_HANDLE;
    auto *lob = static_cast<wpi_lob *>(h);
    wpi_diag_clear(&lob->diag);
    wpi_init_lob_info(&lob->info);
    lob->bound = 1;
    lob->dtype = *type;
    lob->svr_sel = svr_sel;
    lob->resume = 0;
    lob->len_known = 0;
    if (ids != nullptr) {
        lob->info.table_id = ids->table_id;
        lob->info.col_id = ids->col_id;
    }
    if (len == WPI_FLD_NULL) {
        lob->info.null_flag = 1;
        return 0;
    }
    if (len < 1 || field == nullptr) {
        wpi_init_lob(con, lob);
        return -1;
    }
    const int32_t with_table = wpi_lob_form_has_table(con, svr_sel) ? 1 : 0;
    const uint8_t kind = field[0];
    if (kind == 2 || kind == 4) {
        if (wpi_read_outrow_lob_info(con, &lob->info, field, static_cast<uint32_t>(len),
                                     with_table) < 0) {
            wpi_init_lob(con, lob);
            return -1;
        }
        lob->info.null_flag = 0;
        return 0;
    }
    uint32_t size = 0;
    if (wpi_read_inrow_lob_info(con, &lob->info, field, static_cast<uint32_t>(len), with_table,
                                &size) < 0 ||
        lob->info.lob_len < 0 || lob->info.lob_len > static_cast<int64_t>(kInrowMax) ||
        static_cast<int64_t>(size) + lob->info.lob_len > len) {
        wpi_init_lob(con, lob);
        return -1;
    }
    memcpy(lob->info.inrow, field + size, static_cast<size_t>(lob->info.lob_len));
    lob->info.inrow_len = static_cast<uint32_t>(lob->info.lob_len);
    lob->info.null_flag = 0;
    return 0;
}

int64_t wpi_get_nth_len_from_bdta(int32_t type, const bdta3_col *col, uint32_t row,
                                  int32_t declared)
{
    switch (type) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 20:
    case 21:
    case 22:
    case 23:
    case 26:
    case 27:
        return declared;
    case 0:
    case 1:
    case 2:
    case 17:
    case 18: {
        const uint8_t flag = col->all_not_null != 0 || col->data->null_flags == nullptr
                                 ? 1
                                 : col->data->null_flags[row];
        // Only the data layer's NULL is NULL; an empty value is a value.
        if (flag == 0 || flag == 8)
            return -1;
        colstr c;
        memcpy(&c, col->data->values + static_cast<size_t>(row) * sizeof(colstr), sizeof c);
        return static_cast<int64_t>(c.data == nullptr ? 0 : c.len) + c.n_blank;
    }
    case 28:
        return 16;
    default:
        return 0;
    }
}

namespace
{

// Where one value of a held row lies.
struct cell_ref {
    bool null = false;
    // Row block: the field's bytes.
    const uint8_t *data = nullptr;
    int64_t len = 0;
    // Column batch: the column and the row in it.
    const bdta3_col *col = nullptr;
    uint32_t batch_row = 0;
};

// Makes the cursor hold result row `row` (0-based): 0, 100, or -1 after a
// record.
int32_t hold_row(wpi_stmt *stmt, int64_t row)
{
    wpi_cursor *c = stmt->cursor;
    if (row >= c->block_first && row < c->block_first + c->block_rows)
        return 0;
    if (c->total_rows != INT64_MAX && row >= c->total_rows)
        return WSQL_NO_DATA;
    const int64_t ask = c->total_rows != INT64_MAX ? c->total_rows - row : INT32_MAX;
    uint32_t got = 0;
    int32_t rc = wpi_fetch_data(stmt, row, ask, &got);
    if (rc != 0)
        return rc == WSQL_NO_DATA ? WSQL_NO_DATA : WSQL_ERROR;
    if (got == 0 || row < c->block_first || row >= c->block_first + c->block_rows)
        return WSQL_NO_DATA;
    return 0;
}

// The value of column `no` in held row `row`: 0, or a negative code.
int32_t locate(wpi_stmt *stmt, int64_t row, uint16_t no, cell_ref *out)
{
    wpi_cursor *c = stmt->cursor;
    const int64_t r = row - c->block_first;
    if (c->kind == 2) {
        const bdta3 *b = c->batch;
        if (b == nullptr || no > b->n_cols)
            return WPI_ERR_INVALID_MSG;
        const bdta3_col *col = &b->cols[no - 1];
        if (wpi_batch_rows_ok(col, static_cast<uint32_t>(r), 1) < 0)
            return WPI_ERR_INVALID_MSG;
        const int cls = col->all_not_null != 0 ? 1 : wpi_batch_flag_class(col->data->null_flags[r]);
        if (cls < 0)
            return WPI_ERR_INVALID_MSG;
        out->col = col;
        out->batch_row = static_cast<uint32_t>(r);
        out->null = cls == 0;
        return 0;
    }
    const wpi_rowbuf &rb = c->rb;
    if (no > rb.ncols)
        return WPI_ERR_INVALID_MSG;
    const uint64_t k = static_cast<uint64_t>(r) * rb.ncols + (no - 1);
    const int32_t len = rb.fld_len[k];
    out->null = len == WPI_FLD_NULL;
    out->data = rb.data + rb.fld_off[k];
    out->len = out->null ? 0 : len;
    return 0;
}

// The stored bytes of a batch cell of a string or binary column.
bool batch_bytes(const cell_ref &v, const uint8_t **data, int64_t *len, uint32_t *blanks)
{
    if (v.col->data->step != static_cast<int16_t>(sizeof(colstr)))
        return false;
    colstr s;
    memcpy(&s, v.col->data->values + static_cast<size_t>(v.batch_row) * sizeof(colstr), sizeof s);
    *data = reinterpret_cast<const uint8_t *>(s.data);
    *len = s.data == nullptr ? 0 : s.len;
    *blanks = s.n_blank;
    return true;
}

} // namespace

bool wpi_batch_cipher(const bdta3_col *col, uint32_t row, std::vector<uint8_t> &scratch,
                      const uint8_t **bytes, uint32_t *len)
{
    if (col->data->step != static_cast<int16_t>(sizeof(colstr)))
        return false;
    colstr s;
    memcpy(&s, col->data->values + static_cast<size_t>(row) * sizeof(colstr), sizeof s);
    const uint64_t n = (s.data == nullptr ? 0 : static_cast<uint64_t>(s.len)) + s.n_blank;
    if (n > WPI_FENC_VALUE_MAX)
        return false;
    *len = static_cast<uint32_t>(n);
    if (s.n_blank == 0) {
        *bytes = reinterpret_cast<const uint8_t *>(s.data);
        return true;
    }
    scratch.resize(static_cast<size_t>(n));
    const size_t have = s.data == nullptr ? 0 : s.len;
    if (have != 0)
        memcpy(scratch.data(), s.data, have);
    memset(scratch.data() + have, ' ', s.n_blank);
    *bytes = scratch.data();
    return true;
}

namespace
{

// The bytes a value is read in pieces over: a CHAR value read as text
// carries its blanks up to the declared length, the cells place them and
// count them as used.
int64_t piece_len(const dtype_info *type, int16_t ctype, int64_t stored, uint32_t blanks)
{
    if (ctype != WSQL_C_NCHAR && ctype != WSQL_C_DEFAULT)
        return stored + blanks;
    return stored + wpi_chr_blanks(type->type, type->length, static_cast<uint32_t>(stored), blanks);
}

// The type the rest after `progress` bytes converts as: a CHAR's declared
// length less what was returned, so that the blanks already returned are
// not given again.
dtype_info rest_type(const dtype_info *type, int64_t progress)
{
    dtype_info t = *type;
    if ((t.type == 0 || t.type == 1) && progress > 0)
        t.length = t.length > progress ? static_cast<int32_t>(t.length - progress) : 0;
    return t;
}

// One piece of a plain value: converts the rest after `progress` bytes.
// rc the conversion's code; used the source bytes it took; full the length
// of the converted rest; put the bytes placed.
struct piece_out {
    int32_t rc = 0;
    int64_t used = 0;
    int64_t full = 0;
    int64_t put = 0;
};

piece_out convert_rest(wpi_stmt *stmt, const dtype_info *type, const cell_ref &v, int64_t progress,
                       int16_t ctype, void *buf, int64_t buf_len, zone_info *zone, int64_t row,
                       uint16_t no)
{
    piece_out o;
    const dtype_info rest = rest_type(type, progress);
    if (v.col == nullptr) {
        // Past the stored bytes only blanks are left.
        const int64_t at = std::min<int64_t>(progress, v.len);
        int32_t used = 0;
        o.rc = wpi_dtype2ctype(&rest, v.data + at, static_cast<uint32_t>(v.len - at), ctype, buf,
                               buf_len, zone, 0, &used, &o.put, &o.full);
        o.used = used;
        return o;
    }
    // A view of the batch cell after the bytes already returned: one row,
    // a value, the same type.
    colstr view{};
    coldata data{};
    bdta3_col col{};
    uint8_t one = 1;
    const bdta3_col *src = v.col;
    uint32_t at = v.batch_row;
    if (progress > 0 && src->data->step == static_cast<int16_t>(sizeof(colstr))) {
        const uint8_t *bytes = nullptr;
        int64_t len = 0;
        uint32_t blanks = 0;
        batch_bytes(v, &bytes, &len, &blanks);
        if (progress <= len) {
            view.data = const_cast<char *>(reinterpret_cast<const char *>(bytes + progress));
            view.len = static_cast<uint32_t>(len - progress);
            view.n_blank = blanks;
        } else {
            // Blanks the cell did not count come from the declared length.
            const int64_t past = progress - len;
            view.n_blank = past < blanks ? static_cast<uint32_t>(blanks - past) : 0;
        }
        if (view.len == 0)
            view.data = nullptr;
        data = *src->data;
        data.values = reinterpret_cast<uint8_t *>(&view);
        data.capacity = 1;
        data.null_flags = &one;
        col.all_not_null = 1;
        col.data = &data;
        src = &col;
        at = 0;
    }
    uint8_t flag = 0;
    uint16_t status = 0;
    wpi_con *con = stmt->con;
    err_info err{&stmt->diag, row,           static_cast<int16_t>(no), &flag, &status, 0,
                 0,           con->language, con->local_code};
    int64_t len = 0, put = 0;
    int32_t used = 0;
    fill_info fi{buf, buf_len, &len, &len, &put};
    o.rc = wpi_dtype2ctype_ex(&rest, src, at, 1, ctype, zone, &used, &put, &fi, &err);
    if (o.rc >= 0 && flag != 0)
        o.rc = -1; // recorded by the batch converter
    else if (o.rc >= 0 && err.warn_count != 0)
        o.rc = 1; // recorded too
    else if (o.rc >= 0)
        o.rc = 70000;
    o.used = used;
    o.full = len;
    o.put = put;
    return o;
}

// A row block's out-of-row value that the read-ahead window holds (command
// 24, fetching the window from this row when it does not cover it): its
// bytes become what the read state keeps, read to their end, so the pieces
// come from them as they would from the server. The locator's length
// stays, so that indicators are those of reading through command 15. 0
// (nothing held, or held), or a negative code (WPI_LOB_RECORDED recorded).
int32_t from_window(wpi_stmt *stmt, wpi_lob_info *state, int64_t row, uint16_t no,
                    const uint8_t *form, uint32_t form_len)
{
    const wpi_lob_rs_elmt *e = nullptr;
    const int32_t rc = wpi_get_lob_rs_elmt(stmt, row, no, &e);
    if (rc < 0 || e == nullptr || e->len > kInrowMax)
        return rc < 0 ? rc : 0;
    if (!start_outrow(stmt, state, form, form_len))
        return WPI_ERR_INVALID_MSG;
    if (e->len != 0)
        memcpy(state->inrow, e->data, e->len);
    state->inrow_len = e->len;
    state->end_of_data = 1;
    return 0;
}

int32_t deal_col_get(wpi_stmt *stmt, uint16_t no, int16_t ctype, void *buf, int64_t buf_len,
                     int64_t *ind, int64_t *ret, int32_t wide)
{
    wpi_cursor *c = stmt->cursor;
    if (c == nullptr || c->valid == 0 || stmt->cursor_open == 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return WSQL_ERROR;
    }
    if (c->position < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
        return WSQL_ERROR;
    }
    if ((no == 0 && stmt->attrs.use_bookmarks == 0) || no > stmt->ird.count) {
        wpi_stmt_add_err(stmt, WPI_ERR_COL_NUMBER);
        return WSQL_ERROR;
    }
    if (stmt->attrs.cursor_type == 0 && stmt->cur_ard->array_size > 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_POSITION);
        return WSQL_ERROR;
    }
    const int64_t row = wpi_get_cursor_pos(c);
    const int64_t row_no = row + 1;
    if (buf == nullptr)
        buf_len = 0;
    if (buf_len < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_BUFFER_LEN, nullptr, no, row_no);
        return WSQL_ERROR;
    }
    // Bookmark column.
    if (no == 0) {
        int64_t &progress = stmt->ird.bookmark.fetch_state;
        if (progress == kDone)
            return WSQL_NO_DATA;
        if (ctype != WSQL_C_BINARY) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_C_TYPE, nullptr, 0, row_no);
            return WSQL_ERROR;
        }
        if (buf_len < WPI_BOOKMARK_LEN) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER, nullptr, 0, row_no);
            return WSQL_ERROR;
        }
        uint8_t id[WPI_BOOKMARK_LEN];
        int32_t rc = wpi_row_bookmark(stmt, row, id);
        if (rc != 0)
            return rc < 0 ? WSQL_ERROR : rc;
        memcpy(buf, id, WPI_BOOKMARK_LEN);
        progress = kDone;
        wpi_set_ind_oct_len(WPI_BOOKMARK_LEN, WPI_BOOKMARK_LEN, ind, ind, ret);
        return WSQL_SUCCESS;
    }
    ird_rec *ird = wpi_ird_rec(&stmt->ird, no);
    if (ird == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_COL_NUMBER);
        return WSQL_ERROR;
    }
    int64_t &progress = ird->piece_progress;
    if (progress == kDone)
        return WSQL_NO_DATA;
    zone_info zone;
    prepare_zone(stmt, &zone, &ctype, wide);
    int32_t h = hold_row(stmt, row);
    if (h != 0)
        return h < 0 ? WSQL_ERROR : h;
    if (wpi_unpack_raw_batches(stmt) < 0)
        return WSQL_ERROR;
    cell_ref v;
    int32_t lc = locate(stmt, row, no, &v);
    if (lc < 0) {
        wpi_stmt_add_err(stmt, lc, nullptr, no, row_no);
        return WSQL_ERROR;
    }
    const dtype_info *type = &ird->col.dtype;
    if (v.null) {
        if (ind == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_IND_PTR, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        // A locator handle is bound to the NULL, as the fill binds it: left
        // as it was it would still read the previous row's value.
        if (ctype == WSQL_C_LOB_HANDLE && buf != nullptr && is_lob_type(type->type) &&
            wpi_fill_loblctr_info(buf, nullptr, WPI_FLD_NULL, ird, stmt->cursor_svr, stmt->con) !=
                0) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        wpi_set_ind_oct_len(-1, 0, ind, ind, ret);
        progress = kDone;
        return WSQL_SUCCESS;
    }
    // An encrypted column's value is decrypted before anything reads it,
    // a row block's field and a batch's cell alike; the plain server form
    // is then read as a row block's field.
    std::vector<uint8_t> plain;
    if (stmt->con->fe_mode == 1 && ird->fe_flag != 0 && ird->fe != nullptr &&
        !is_lob_type(type->type)) {
        std::vector<uint8_t> cipher;
        const uint8_t *bytes = v.data;
        uint32_t n = static_cast<uint32_t>(v.len);
        if (v.col != nullptr ? !wpi_batch_cipher(v.col, v.batch_row, cipher, &bytes, &n)
                             : v.len < 0 || v.len > WPI_FENC_VALUE_MAX) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        plain.resize(WPI_FENC_VALUE_MAX);
        const int32_t rc = wpi_fenc_decrypt(stmt, bytes, n, ird->fe, plain.data(), &n);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        v.col = nullptr;
        v.data = plain.data();
        v.len = n;
    }
    // The value's bytes: a row block's field; a batch keeps strings and
    // binaries (LOB locators among them) as counted cells.
    const uint8_t *bytes = v.data;
    int64_t vlen = v.len;
    uint32_t blanks = 0;
    if (v.col != nullptr) {
        if (!batch_bytes(v, &bytes, &vlen, &blanks)) {
            bytes = nullptr;
            vlen = wpi_get_nth_len_from_bdta(type->type, v.col, v.batch_row, type->length);
        } else {
            vlen += blanks;
        }
    }
    if (is_lob_type(type->type)) {
        if (bytes == nullptr || vlen - blanks < 1) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        const uint32_t flen = static_cast<uint32_t>(vlen - blanks);
        if (ctype == WSQL_C_LOB_HANDLE) {
            if (buf == nullptr) {
                wpi_set_ind_oct_len(8, 0, ind, ind, ret);
                wpi_stmt_add_err(stmt, kTrunc, nullptr, no, row_no);
                return WSQL_SUCCESS_WITH_INFO;
            }
            if (wpi_fill_loblctr_info(buf, bytes, static_cast<int32_t>(flen), ird, stmt->cursor_svr,
                                      stmt->con) != 0) {
                wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER, nullptr, no, row_no);
                return WSQL_ERROR;
            }
            progress = kDone;
            wpi_set_ind_oct_len(8, 8, ind, ind, ret);
            return WSQL_SUCCESS;
        }
        if (!wpi_is_valid_c_type(ctype) || ctype > 30) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_C_TYPE, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        if (bytes[0] == 2 || bytes[0] == 4) {
            if (ird->lob == nullptr) {
                ird->lob = static_cast<wpi_lob_info *>(
                    di_malloc(&wpi_mem_mgmt, sizeof(wpi_lob_info), __FILE__, __LINE__));
                if (ird->lob == nullptr) {
                    wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY, nullptr, no, row_no);
                    return WSQL_ERROR;
                }
                wpi_init_lob_info(ird->lob);
                ird->has_lob = 1;
            }
            if (progress == 0)
                wpi_lob_state_restart(ird->lob);
            if (progress == 0 && v.col == nullptr && buf != nullptr && buf_len > 0) {
                const int32_t wr = from_window(stmt, ird->lob, row, no, bytes, flen);
                if (wr < 0) {
                    if (wr != WPI_LOB_RECORDED)
                        wpi_stmt_add_err(stmt, wr, nullptr, no, row_no);
                    return WSQL_ERROR;
                }
            }
            int64_t put = 0;
            bool complete = false;
            int32_t rc = wpi_fill_lob_data(stmt, ird->lob, ctype, type, &zone, bytes, flen, buf,
                                           buf_len, &put, &complete);
            if (rc != WPI_LOB_RECORDED && (rc < 0 || rc > 70000))
                wpi_stmt_add_err(stmt, rc, nullptr, no, row_no);
            if (rc < 0)
                return WSQL_ERROR;
            rc = rc > 70000 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
            int64_t total = ird->lob->lob_len;
            if (type->type == WPI_LOB_CLOB && zone.local_code == PG_UTF16 &&
                (ctype == WSQL_C_NCHAR || ctype == WSQL_C_DEFAULT))
                total *= 2;
            // Never below what this call delivered: a TEXT's length may
            // count other units than the bytes given.
            int64_t avail = std::max(total - std::max<int64_t>(progress, 0), put);
            if (buf != nullptr && buf_len > 0)
                progress = complete ? kDone : progress + put;
            wpi_set_ind_oct_len(avail, put, ind, ind, ret);
            return rc;
        }
        // In row: the data after the form's header, as a plain value.
        wpi_lob_info info;
        wpi_init_lob_info(&info);
        uint32_t size = 0;
        if (wpi_read_inrow_lob_info(stmt->con, &info, bytes, flen,
                                    wpi_lob_form_has_table(stmt->con, stmt->cursor_svr) ? 1 : 0,
                                    &size) < 0 ||
            info.lob_len < 0 || info.lob_len > static_cast<int64_t>(kInrowMax) ||
            static_cast<int64_t>(size) + info.lob_len > static_cast<int64_t>(flen)) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, no, row_no);
            return WSQL_ERROR;
        }
        v.col = nullptr;
        v.data = bytes + size;
        v.len = info.lob_len;
        vlen = v.len;
    }
    if (buf == nullptr) {
        int64_t need = wpi_get_d2c_val_len(ctype, type->type, vlen);
        if (need != -1) {
            wpi_set_ind_oct_len(need, 0, ind, ind, ret);
            wpi_stmt_add_err(stmt, kTrunc, nullptr, no, row_no);
            return WSQL_SUCCESS_WITH_INFO;
        }
    }
    vlen = piece_len(type, ctype, vlen - blanks, blanks);
    if (progress < 0 || progress > vlen)
        progress = 0;
    piece_out o = convert_rest(stmt, type, v, progress, ctype, buf, buf_len, &zone, row_no - 1, no);
    if (o.rc == -1)
        return WSQL_ERROR;
    if (o.rc < 0) {
        wpi_stmt_add_err(stmt, o.rc, nullptr, no, row_no);
        return WSQL_ERROR;
    }
    if (buf != nullptr) {
        if (wpi_dtype_is_fix_len(type->type) != 0) {
            progress = kDone;
        } else {
            progress += o.used;
            if (progress >= vlen)
                progress = kDone;
        }
    }
    wpi_set_ind_oct_len(o.full, o.put, ind, ind, ret);
    if (o.rc == 1)
        return WSQL_SUCCESS_WITH_INFO;
    if (o.rc > 70000) {
        wpi_stmt_add_err(stmt, o.rc, nullptr, no, row_no);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return WSQL_SUCCESS;
}

} // namespace

namespace
{

constexpr uint64_t kOutDone = UINT64_MAX;

bool is_out(int16_t direction)
{
    return direction == 2 || direction == 4 || direction == 8 || direction == 16;
}

// The value of the (k+1)-th output parameter for output row `row` (from
// 0) in the execute reply's section: 1 found, 0 none there, -1 a section
// that does not hold what it says. Below level 12 one value a parameter;
// from 12 a group a parameter, its count first. From level 18 the values
// an INSERT, UPDATE or DELETE returns leave out the rows that returned
// none: their no-value entries are not rows, so running past the group's
// last value is the end; for other statements a no-value entry is a row
// and reads as NULL.
int32_t out_value_of(const wpi_stmt *stmt, uint32_t k, uint32_t row, const uint8_t **val,
                     int32_t *len)
{
    const wpi_out_vals *o = stmt->out_vals;
    if (o == nullptr || o->section == nullptr)
        return 0;
    const uint16_t level = stmt->con->msg_version;
    wv::ByteReader r(o->section, o->section_len);
    // One value: its bytes and length, or NULL / no value.
    auto next = [&](bool keep) -> bool {
        const uint16_t w = r.u16le();
        int64_t n = w;
        if (w == 0xFFFF)
            n = r.i32le();
        else if (w == 0xFFFE || (w == 0xFFFD && level >= 18))
            n = -1;
        if (!r.ok() || n < -1 || n > INT32_MAX)
            return false;
        const uint8_t *b = n > 0 ? r.bytes(static_cast<size_t>(n)) : nullptr;
        if (!r.ok())
            return false;
        if (keep) {
            *val = b;
            *len =
                n < 0 ? (w == 0xFFFE ? WPI_OUT_NULL : WPI_OUT_NO_VALUE) : static_cast<int32_t>(n);
        }
        return true;
    };
    if (level < 12) {
        if (row != 0)
            return 0;
        for (uint32_t i = 0; i < k; ++i)
            if (!next(false))
                return -1;
        return next(true) ? 1 : -1;
    }
    for (uint32_t g = 0;; ++g) {
        uint32_t count = r.u32le();
        if (!r.ok())
            return -1;
        if (level >= 18)
            count &= 0x7FFFFFFFu;
        if (g == k) {
            const uint16_t fc = stmt->diag.func_code;
            if (level >= 18 && fc >= 2 && fc <= 4) {
                uint32_t seen = 0;
                for (uint32_t i = 0; i < count; ++i) {
                    if (!next(true))
                        return -1;
                    if (*len == WPI_OUT_NO_VALUE)
                        continue;
                    if (seen++ == row)
                        return 1;
                }
                return 0;
            }
            if (row >= count)
                return 0;
            for (uint32_t i = 0; i < row; ++i)
                if (!next(false))
                    return -1;
            return next(true) ? 1 : -1;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (!next(false))
                return -1;
    }
}

// An output parameter in pieces; the current output row names which value
// of a streamed one.
int32_t get_output_data_inner(wpi_stmt *stmt, uint16_t no, int16_t ctype, void *buf,
                              int64_t buf_len, int64_t *ind, int64_t *ret, int32_t wide)
{
    ipd_rec *ir = no >= 1 && no <= stmt->ipd.count ? wpi_ipd_rec(&stmt->ipd, no) : nullptr;
    if (ir == nullptr || !is_out(ir->direction)) {
        wpi_stmt_add_err(stmt, WPI_ERR_DESC_INDEX, nullptr, no, -1);
        return WSQL_ERROR;
    }
    const int32_t out_row = stmt->result_no > 0 ? stmt->result_no : 1;
    if ((stmt->out_streamed != 0 && out_row > static_cast<int32_t>(ir->out_rows)) ||
        ir->out_progress == kOutDone)
        return WSQL_NO_DATA;
    uint32_t k = 0;
    for (uint16_t i = 1; i < no; ++i) {
        const ipd_rec *p = wpi_ipd_rec(&stmt->ipd, i);
        if (p != nullptr && is_out(p->direction))
            ++k;
    }
    const uint8_t *val = nullptr;
    int32_t len = 0;
    const int32_t found = out_value_of(stmt, k, static_cast<uint32_t>(out_row - 1), &val, &len);
    if (found < 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, no, -1);
        return WSQL_ERROR;
    }
    if (found == 0)
        return WSQL_NO_DATA;
    if (len == WPI_OUT_NULL || len == WPI_OUT_NO_VALUE) {
        if (ind == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_IND_PTR, nullptr, no, -1);
            return WSQL_ERROR;
        }
        wpi_set_ind_oct_len(-1, 0, ind, ind, ret);
        ir->out_progress = kOutDone;
        return WSQL_SUCCESS;
    }
    zone_info zone;
    prepare_zone(stmt, &zone, &ctype, wide);
    if (buf == nullptr)
        buf_len = 0;
    const dtype_info *type = &ir->col.dtype;
    int64_t vlen = len;
    if (is_lob_type(type->type)) {
        if (ctype > 30 && ctype != WSQL_C_CHAR) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_C_TYPE, nullptr, no, -1);
            return WSQL_ERROR;
        }
        if (len < 1) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, no, -1);
            return WSQL_ERROR;
        }
        if (val[0] == 2 || val[0] == 4) {
            if (ir->lob == nullptr) {
                ir->lob = static_cast<wpi_lob_info *>(
                    di_malloc(&wpi_mem_mgmt, sizeof(wpi_lob_info), __FILE__, __LINE__));
                if (ir->lob == nullptr) {
                    wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY, nullptr, no, -1);
                    return WSQL_ERROR;
                }
                wpi_init_lob_info(ir->lob);
                ir->has_lob = 1;
            }
            if (ir->out_progress == 0)
                wpi_lob_state_restart(ir->lob);
            int64_t put = 0;
            bool complete = false;
            int32_t rc =
                wpi_fill_lob_data(stmt, ir->lob, ctype, type, &zone, val,
                                  static_cast<uint32_t>(len), buf, buf_len, &put, &complete);
            if (rc != WPI_LOB_RECORDED && (rc < 0 || rc > 70000))
                wpi_stmt_add_err(stmt, rc, nullptr, no, -1);
            if (rc < 0)
                return WSQL_ERROR;
            rc = rc > 70000 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
            int64_t total = ir->lob->lob_len;
            if (type->type == WPI_LOB_CLOB && zone.local_code == PG_UTF16)
                total *= 2;
            const int64_t avail = std::max(total - static_cast<int64_t>(ir->out_progress), put);
            if (buf != nullptr && buf_len > 0)
                ir->out_progress = complete ? kOutDone : ir->out_progress + put;
            wpi_set_ind_oct_len(avail, put, ind, ind, ret);
            return rc;
        }
        wpi_lob_info info;
        wpi_init_lob_info(&info);
        uint32_t size = 0;
        if (wpi_read_inrow_lob_info(stmt->con, &info, val, static_cast<uint32_t>(len),
                                    wpi_lob_form_has_table(stmt->con, stmt->cursor_svr) ? 1 : 0,
                                    &size) < 0 ||
            info.lob_len < 0 || info.lob_len > static_cast<int64_t>(kInrowMax) ||
            static_cast<int64_t>(size) + info.lob_len > len) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG, nullptr, no, -1);
            return WSQL_ERROR;
        }
        val += size;
        vlen = info.lob_len;
    }
    const ad_rec *ar = no <= stmt->cur_apd->count ? wpi_ad_rec(stmt->cur_apd, no) : nullptr;
    wpi_desc_rec_fmt fmts{ar != nullptr ? ar->fmt_c.format : nullptr,
                          ar != nullptr ? ar->fmt2_c.format : nullptr};
    uint64_t &progress = ir->out_progress;
    const int64_t stored = vlen;
    vlen = piece_len(type, ctype, stored, 0);
    if (progress > static_cast<uint64_t>(vlen))
        progress = 0;
    int32_t used = 0;
    int64_t put = 0, full = 0;
    const int64_t at = std::min<int64_t>(static_cast<int64_t>(progress), stored);
    const dtype_info rest = rest_type(type, static_cast<int64_t>(progress));
    wpi_set_dynamic_zone_info(&zone, stmt->con, &fmts);
    int32_t rc = wpi_dtype2ctype(&rest, val + at, static_cast<uint32_t>(stored - at), ctype, buf,
                                 buf_len, &zone, 0, &used, &put, &full);
    wpi_release_dynamic_zone_info(&zone, stmt->con);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc, nullptr, no, -1);
        return WSQL_ERROR;
    }
    if (wpi_dtype_is_fix_len(type->type) != 0) {
        progress = kOutDone;
    } else {
        progress += static_cast<uint64_t>(used);
        if (progress >= static_cast<uint64_t>(vlen))
            progress = kOutDone;
    }
    wpi_set_ind_oct_len(full, put, ind, ind, ret);
    if (rc > 70000) {
        wpi_stmt_add_err(stmt, rc, nullptr, no, -1);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return WSQL_SUCCESS;
}

int16_t get_data_inner(wpi_stmt *stmt, uint16_t no, int16_t ctype, void *buf, int64_t buf_len,
                       int64_t *ind, int64_t *ret, int32_t wide)
{
    if (stmt->out_pending != 0) {
        if (no != static_cast<uint16_t>(stmt->cur_out_param)) {
            wpi_stmt_add_err(stmt, WPI_ERR_DESC_INDEX, nullptr, no, -1);
            return WSQL_ERROR;
        }
        return static_cast<int16_t>(
            get_output_data_inner(stmt, no, ctype, buf, buf_len, ind, ret, wide));
    }
    return static_cast<int16_t>(deal_col_get(stmt, no, ctype, buf, buf_len, ind, ret, wide));
}

} // namespace

WV_EXPORT int16_t wpi_get_data(dhstmt stmt, uint16_t column, int16_t ctype, void *buffer,
                               int64_t buffer_length, int64_t *length_or_ind)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_get_data", stmt,
        wpi_args(column, wpi_arg::named(ctype, wpi_trc_get_c_type), buffer, buffer_length,
                 length_or_ind),
        [&](wpi_stmt *s) {
            return get_data_inner(s, column, ctype, buffer, buffer_length, length_or_ind, nullptr,
                                  0);
        });
}

WV_EXPORT int16_t wpi_get_data2(dhstmt stmt, uint16_t column, int16_t ctype, void *buffer,
                                int64_t buffer_length, int64_t *length_or_ind,
                                int64_t *returned_length)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_get_data", stmt,
        wpi_args(column, wpi_arg::named(ctype, wpi_trc_get_c_type), buffer, buffer_length,
                 length_or_ind, returned_length),
        [&](wpi_stmt *s) {
            return get_data_inner(s, column, ctype, buffer, buffer_length, length_or_ind,
                                  returned_length, 0);
        });
}

// Text in UTF-16; the narrow call traces.
WV_EXPORT int16_t wpi_get_dataW(dhstmt stmt, uint16_t column, int16_t ctype, void *buffer,
                                int64_t buffer_length, int64_t *length_or_ind)
{
    return wpi_entry<wpi_stmt, WPI_CLEARS | WPI_USABLE>(
        "wpi_get_dataW", stmt, wpi_no_args, [&](wpi_stmt *s) {
            return get_data_inner(s, column, ctype, buffer, buffer_length, length_or_ind, nullptr,
                                  1);
        });
}

WV_EXPORT int16_t wpi_get_output_data(dhstmt stmt, uint16_t parameter, int16_t ctype, void *buffer,
                                      int64_t buffer_length, int64_t *length_or_ind,
                                      int64_t *returned_length)
{
    // Untraced, and the statement's records stay: it is read between the
    // calls of another.
    return wpi_entry<wpi_stmt, WPI_USABLE>(
        "wpi_get_output_data", stmt, wpi_no_args, [&](wpi_stmt *s) {
            return get_output_data_inner(s, parameter, ctype, buffer, buffer_length, length_or_ind,
                                         returned_length, 0);
        });
}
