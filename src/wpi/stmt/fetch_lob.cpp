// LOB values of result rows into bound buffers: the locator handle of C
// type 999, lengths only, in-row data converted, out-of-row data read in
// pieces. The same for a row block's field and a batch's cell, so that a
// LOB column fills the same buffers, statuses and records in every form.
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/wire/round_trip.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/stmt/get_data.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int32_t kTrunc = 70004;

// The LOB's length as its locator tells it, without reading it.
int32_t told_length(const wpi_con *con, const uint8_t *field, int32_t len, int32_t with_table,
                    int64_t *out)
{
    wpi_lob_info info;
    wpi_init_lob_info(&info);
    if (field[0] == 2 || field[0] == 4) {
        if (wpi_read_outrow_lob_info(con, &info, field, static_cast<uint32_t>(len), with_table) < 0)
            return WPI_ERR_INVALID_MSG;
        // A kind-2 form's 0xFFFFFFFF is an unknown length.
        if (info.lob_len < 0 || (field[0] == 2 && info.lob_len == 0xFFFFFFFFll))
            return WPI_ERR_ROW_TOO_LONG;
        *out = info.lob_len;
        return 0;
    }
    uint32_t size = 0;
    if (wpi_read_inrow_lob_info(con, &info, field, static_cast<uint32_t>(len), with_table, &size) <
        0)
        return WPI_ERR_INVALID_MSG;
    *out = info.lob_len;
    return 0;
}

// The total length a cut LOB value reports: the locator's, doubled for a
// TEXT handed out in UTF-16.
int64_t cut_total(int64_t told, int16_t ctype, const zone_info *zone, const dtype_info *type)
{
    if ((ctype == WSQL_C_NCHAR || ctype == WSQL_C_DEFAULT) && zone->local_code == PG_UTF16 &&
        type->type == WPI_LOB_CLOB)
        return told * 2;
    return told;
}

// A value the block's prefetch holds, converted at once.
int32_t local_value(wpi_stmt *stmt, const dtype_info *type, int16_t ctype, zone_info *zone,
                    const uint8_t *field, int32_t len, const wpi_lob_rs_elmt &e, void *data,
                    int64_t buf_len, int64_t *ind, int64_t *oct, int64_t *ret, int32_t with_table)
{
    int32_t used = 0;
    int64_t written = 0, full = 0;
    int32_t rc =
        wpi_dtype2ctype(type, e.data, e.len, ctype, data, buf_len, zone, 0, &used, &written, &full);
    if (rc < 0)
        return rc;
    if (rc <= 70000) {
        wpi_set_ind_oct_len(written, written, ind, oct, ret);
        return 0;
    }
    int64_t told = 0;
    if (told_length(stmt->con, field, len, with_table, &told) < 0)
        told = e.len;
    const int64_t total = cut_total(told, ctype, zone, type);
    wpi_set_ind_oct_len(total < written ? written : total, written, ind, oct, ret);
    return kTrunc;
}

// Every piece of an out-of-row value, read as the bytes stored: the buffer
// grows with what arrives rather than with the length the locator claims.
// An object's byte form is at most INT32_MAX bytes long (WPI_ERR_INVALID_DATA_BUFFER beyond).
int32_t whole_lob(wpi_stmt *stmt, wpi_lob_info *state, const dtype_info *type, zone_info *zone,
                  const uint8_t *field, int32_t len, std::vector<uint8_t> &out)
{
    constexpr size_t kMax = INT32_MAX;
    out.clear();
    for (;;) {
        const size_t have = out.size();
        const size_t room = std::min(std::max<size_t>(have, 65536), kMax - have);
        if (room == 0)
            return WPI_ERR_INVALID_DATA_BUFFER;
        out.resize(have + room);
        int64_t written = 0;
        bool complete = false;
        int32_t rc = wpi_fill_lob_data(stmt, state, WSQL_C_BINARY, type, zone, field,
                                       static_cast<uint32_t>(len), out.data() + have,
                                       static_cast<int64_t>(room), &written, &complete);
        if (rc < 0)
            return rc;
        if (written < 0 || static_cast<uint64_t>(written) > room)
            return WPI_ERR_INVALID_MSG;
        out.resize(have + static_cast<size_t>(written));
        if (complete)
            return 0;
        // Nothing came and nothing ended: the same ask would follow forever.
        if (written == 0)
            return WPI_ERR_INVALID_MSG;
    }
}

} // namespace

// ---- The prefetch window ------------------------------------------------------------------

struct wpi_lob_window {
    std::vector<uint16_t> cols; // the result's LOB columns, in order
    int64_t first_row = -1;
    int32_t first_idx = -1;
    int64_t last_row = -1;
    int32_t last_idx = -1; // the first not fetched
    wpi_lob_rs rs{};
};

void wpi_clear_lob_window(wpi_lob_window *w)
{
    if (w == nullptr)
        return;
    wpi_free_lob_rs(&w->rs);
    w->first_row = w->last_row = -1;
    w->first_idx = w->last_idx = -1;
}

void wpi_free_lob_window(wpi_lob_window *w)
{
    if (w == nullptr)
        return;
    wpi_free_lob_rs(&w->rs);
    delete w;
}

namespace
{

bool in_window(const wpi_lob_window &w, int64_t row, int32_t idx)
{
    if (w.first_row < 0 || row < w.first_row || row > w.last_row)
        return false;
    if (row == w.first_row && idx < w.first_idx)
        return false;
    if (row == w.last_row && idx >= w.last_idx)
        return false;
    return true;
}

// The ids and length of an out-of-row form without a read state: false for
// a form too short or a length not told.
bool form_ref(const wpi_con *con, const uint8_t *f, int32_t len, int32_t with_table,
              const ird_rec *ird, uint8_t clob, wpi_lob_ref *ref, int64_t *lob_len)
{
    const uint32_t need = wpi_lob_form_size(con);
    if (len < static_cast<int32_t>(need))
        return false;
    wv::ByteReader r(f, need);
    const uint8_t kind = r.u8();
    ref->is_clob = clob;
    ref->lob_id = r.u64le();
    const uint32_t short_len = r.u32le();
    ref->page_file = r.u16le();
    ref->page_group = r.u16le();
    ref->page_no = r.u32le();
    ref->table_id = ird->lob != nullptr ? ird->lob->table_id : 0xFFFFFFFFu;
    ref->col_id = ird->lob != nullptr ? ird->lob->col_id : -1;
    if (with_table != 0) {
        ref->table_id = r.u32le();
        ref->col_id = static_cast<int16_t>(r.u16le());
    }
    wv::ByteReader t(f + need - 8, 8);
    const uint64_t long_len = t.u64le();
    if (!r.ok() || !t.ok())
        return false;
    if (kind == 2)
        *lob_len = short_len == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(short_len);
    else
        *lob_len =
            long_len > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(long_len);
    return *lob_len >= 0;
}

// A new window from (row, idx) over the held block: out-of-row values one
// after another while their lengths stay within the fetch package; one
// longer than the package alone is left to be read on its own.
int32_t fetch_window(wpi_stmt *stmt, wpi_lob_window &w, int64_t row, int32_t idx)
{
    wpi_cursor *c = stmt->cursor;
    wpi_clear_lob_window(&w);
    const int64_t i0 = row - c->block_first;
    if (i0 < 0 || i0 >= c->block_rows) {
        w.first_row = w.last_row = row;
        w.first_idx = w.last_idx = idx;
        return 0;
    }
    wpi_con *con = stmt->con;
    const int32_t with_table = wpi_lob_form_has_table(con, stmt->cursor_svr) ? 1 : 0;
    const int64_t limit = static_cast<int64_t>(stmt->fetch_pkg_size) * 1024;
    const wpi_rowbuf &rb = c->rb;
    std::vector<wpi_lob_ref> refs;
    std::vector<wpi_lob_get_item> items;
    int64_t sum = 0;
    int64_t r = i0;
    int32_t e = idx;
    bool stopped = false;
    for (; r < c->block_rows; ++r, e = 0) {
        for (; e < static_cast<int32_t>(w.cols.size()); ++e) {
            const uint16_t col = w.cols[static_cast<size_t>(e)];
            if (col > rb.ncols)
                continue;
            const uint64_t cell = static_cast<uint64_t>(r) * rb.ncols + (col - 1);
            const int32_t len = rb.fld_len[cell];
            if (len < 1)
                continue;
            const uint8_t *f = rb.data + rb.fld_off[cell];
            if (f[0] != 2 && f[0] != 4)
                continue;
            const ird_rec *ird = wpi_ird_rec(&stmt->ird, col);
            wpi_lob_ref ref{};
            int64_t lob_len = 0;
            if (ird == nullptr ||
                !form_ref(con, f, len, with_table, ird, ird->col.dtype.type == WPI_LOB_CLOB ? 1 : 0,
                          &ref, &lob_len))
                continue;
            if (sum + lob_len > limit) {
                if (!refs.empty()) {
                    stopped = true;
                    break;
                }
                continue;
            }
            sum += lob_len;
            refs.push_back(ref);
            items.push_back({ref.is_clob, nullptr, c->block_first + r, col});
            if (refs.size() >= static_cast<size_t>(INT16_MAX)) {
                ++e;
                stopped = true;
                break;
            }
        }
        if (stopped)
            break;
    }
    w.first_row = row;
    w.first_idx = idx;
    if (stopped) {
        w.last_row = c->block_first + r;
        w.last_idx = e;
    } else {
        w.last_row = c->block_first + c->block_rows;
        w.last_idx = 0;
    }
    if (refs.empty())
        return 0;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    const int32_t n = static_cast<int32_t>(refs.size());
    int32_t rc = wpi_req_get_data_refs(buf, n, refs.data(), stmt, static_cast<int32_t>(sum / 1024));
    if (rc == 0)
        rc = wpi_msg(con, buf);
    int32_t result = 0;
    if (rc < 0) {
        wpi_diag_add_rec(&stmt->diag, rc, -1, -1, nullptr, con->language, con->local_code);
        result = WPI_LOB_RECORDED;
    } else if (wpi_resp_get_data_arr(buf, stmt, n, items.data(), &w.rs) < 0) {
        result = WPI_LOB_RECORDED;
    }
    wpi_release_con_msgbuf(con, buf);
    if (result < 0)
        wpi_clear_lob_window(&w);
    return result;
}

} // namespace

int32_t wpi_get_lob_rs_elmt(wpi_stmt *stmt, int64_t row, uint16_t column,
                            const wpi_lob_rs_elmt **out)
{
    *out = nullptr;
    wpi_cursor *c = stmt->cursor;
    if (c == nullptr || c->kind != 0 || stmt->fetch_pkg_size == 0)
        return 0;
    if (c->lob_win == nullptr) {
        auto *w = new (std::nothrow) wpi_lob_window;
        if (w == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        for (uint16_t j = 1; j <= stmt->ird.count; ++j) {
            const ird_rec *ird = wpi_ird_rec(&stmt->ird, j);
            if (ird != nullptr && wpi_dtype_is_lob(ird->col.dtype.type) != 0)
                w->cols.push_back(j);
        }
        c->lob_win = w;
    }
    wpi_lob_window &w = *c->lob_win;
    int32_t idx = -1;
    for (size_t k = 0; k < w.cols.size(); ++k)
        if (w.cols[k] == column)
            idx = static_cast<int32_t>(k);
    if (idx < 0)
        return 0;
    if (!in_window(w, row, idx)) {
        int32_t rc = fetch_window(stmt, w, row, idx);
        if (rc < 0)
            return rc;
    }
    for (int32_t k = 0; k < w.rs.count; ++k)
        if (w.rs.elmts[k].row == row && w.rs.elmts[k].col == column) {
            *out = &w.rs.elmts[k];
            break;
        }
    return 0;
}

int32_t wpi_fill_lob_value(wpi_stmt *stmt, const ird_rec *ird, int16_t ctype, zone_info *zone,
                           const uint8_t *field, int32_t len, void *data, int64_t buf_len,
                           int64_t *ind, int64_t *oct, int64_t *ret, wpi_lob_info *scratch,
                           int64_t row, uint16_t column, bool cut_without_buffer)
{
    wpi_con *con = stmt->con;
    if (field == nullptr || len < 1)
        return WPI_ERR_INVALID_MSG;
    const int32_t with_table = wpi_lob_form_has_table(con, stmt->cursor_svr) ? 1 : 0;
    if (ctype == WSQL_C_LOB_HANDLE) {
        if (data != nullptr &&
            wpi_fill_loblctr_info(data, field, len, ird, stmt->cursor_svr, con) != 0)
            return WPI_ERR_INVALID_DATA_BUFFER;
        wpi_set_ind_oct_len(8, data != nullptr ? 8 : 0, ind, oct, ret);
        return 0;
    }
    const dtype_info *type = &ird->col.dtype;
    if (data == nullptr) {
        int64_t n = 0;
        int32_t rc = told_length(con, field, len, with_table, &n);
        if (rc < 0)
            return rc;
        // An out-of-row value read into no buffer is a value cut before
        // its first byte: its whole length in the C type, nothing placed.
        if (cut_without_buffer && (field[0] == 2 || field[0] == 4)) {
            wpi_set_ind_oct_len(cut_total(n, ctype, zone, type), 0, ind, oct, ret);
            return kTrunc;
        }
        wpi_set_ind_oct_len(n, 0, ind, oct, ret);
        return 0;
    }
    if (field[0] != 2 && field[0] != 4) {
        wpi_lob_info info;
        wpi_init_lob_info(&info);
        uint32_t size = 0;
        if (wpi_read_inrow_lob_info(con, &info, field, static_cast<uint32_t>(len), with_table,
                                    &size) < 0 ||
            info.lob_len < 0 || info.lob_len > WPI_LOB_INROW_SIZE ||
            static_cast<int64_t>(size) + info.lob_len > len)
            return WPI_ERR_INVALID_MSG;
        int32_t used = 0;
        int64_t written = 0, full = 0;
        int32_t rc = wpi_dtype2ctype(type, field + size, static_cast<uint32_t>(info.lob_len), ctype,
                                     data, buf_len, zone, 0, &used, &written, &full);
        if (rc < 0)
            return rc;
        wpi_set_ind_oct_len(full, written, ind, oct, ret);
        return rc > 70000 ? rc : 0;
    }
    // Fetched ahead with others of the block: the same lengths as a read.
    if (row >= 0) {
        const wpi_lob_rs_elmt *e = nullptr;
        int32_t rc = wpi_get_lob_rs_elmt(stmt, row, column, &e);
        if (rc < 0)
            return rc;
        if (e != nullptr)
            return local_value(stmt, type, ctype, zone, field, len, *e, data, buf_len, ind, oct,
                               ret, with_table);
    }
    // Out of row: a new value each time, its description's ids kept.
    wpi_init_lob_info(scratch);
    if (ird->lob != nullptr) {
        scratch->table_id = ird->lob->table_id;
        scratch->col_id = ird->lob->col_id;
    }
    // An object held in a BLOB fills its handle from the whole value: the
    // object cell reads one value, never a piece of one.
    if (wpi_is_obj_blob(type) && ctype >= WSQL_C_CLASS && ctype <= WSQL_C_SARRAY) {
        std::vector<uint8_t> whole;
        int32_t rc = whole_lob(stmt, scratch, type, zone, field, len, whole);
        if (rc < 0)
            return rc;
        int32_t used = 0;
        int64_t put = 0, full = 0;
        rc = wpi_dtype2ctype(type, whole.data(), static_cast<uint32_t>(whole.size()), ctype, data,
                             buf_len, zone, 0, &used, &put, &full);
        if (rc < 0)
            return rc;
        wpi_set_ind_oct_len(full, put, ind, oct, ret);
        return rc > 70000 ? rc : 0;
    }
    int64_t written = 0;
    bool complete = false;
    int32_t rc = wpi_fill_lob_data(stmt, scratch, ctype, type, zone, field,
                                   static_cast<uint32_t>(len), data, buf_len, &written, &complete);
    if (rc < 0)
        return rc;
    if (complete) {
        wpi_set_ind_oct_len(written, written, ind, oct, ret);
        return 0;
    }
    const int64_t total = cut_total(scratch->lob_len, ctype, zone, type);
    wpi_set_ind_oct_len(total < written ? written : total, written, ind, oct, ret);
    return kTrunc;
}
