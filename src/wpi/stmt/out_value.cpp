// Out values: the out-value cells of the last execute reply and their
// delivery into the application's bound buffers.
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

namespace
{

void *mem_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

} // namespace

// ---- Out values ------------------------------------------------------------------------------

void wpi_free_out_values(wpi_stmt *stmt)
{
    // Frees each of the four arrays that is present, then the block itself. The pointer is cleared
    // afterwards, so a second call, wpi_get_out_value and wpi_deliver_out_values all see no out
    // values and return early.
    wpi_out_vals *o = stmt->out_vals;
    if (o == nullptr)
        return;
    for (void *q : {static_cast<void *>(o->section), static_cast<void *>(o->off),
                    static_cast<void *>(o->len), static_cast<void *>(o->count)})
        if (q != nullptr)
            di_free(&wpi_mem_mgmt, q);
    di_free(&wpi_mem_mgmt, o);
    stmt->out_vals = nullptr;
}

// Reads one cell of the out-value table. out_no counts from 1 over the out parameters, and row
// counts from 0 over the request rows. Returns -1 when there is no table or the pair is out of
// range. Otherwise it sets len, and sets data to the cell's bytes inside section for a
// non-negative len or to null for a negative one.
int32_t wpi_get_out_value(const wpi_stmt *stmt, uint32_t out_no, uint32_t row, const uint8_t **data,
                          int32_t *len)
{
    const wpi_out_vals *o = stmt->out_vals;
    if (o == nullptr || out_no == 0 || out_no > o->params || row >= o->rows)
        return -1;
    // Cells are stored parameter by parameter: with rows = 3, out_no 2 and row 1 give cell
    // (2-1)*3+1 = 4. The product is widened to 64 bits before it is formed.
    uint64_t cell = static_cast<uint64_t>(out_no - 1) * o->rows + row;
    *len = o->len[cell];
    *data = *len >= 0 ? o->section + o->off[cell] : nullptr;
    return 0;
}

namespace
{

constexpr int16_t kParamIO = 2;
constexpr int16_t kSqlRset = 119;
constexpr int32_t kCursorType = 120;

// Collects the outcome of every value delivered: one failure makes wpi_deliver_out_values return
// -1, and otherwise one warning makes it return 1.
struct out_result {
    bool failed = false;
    bool warned = false;
};

// The per-row no-value marks of a parameter record for rows request rows,
// cleared; false when they cannot be had.
bool clear_row_marks(ipd_rec *ir, uint32_t rows)
{
    // The buffer is replaced only when it is missing or smaller than rows; a larger old buffer is
    // kept.
    if (ir->row_nulls == nullptr || ir->row_nulls_cap < rows) {
        auto *m = static_cast<uint8_t *>(mem_alloc(rows));
        // On an allocation failure the old buffer stays on the record unchanged.
        if (m == nullptr)
            return false;
        if (ir->row_nulls != nullptr)
            di_free(&wpi_mem_mgmt, ir->row_nulls);
        ir->row_nulls = m;
        ir->row_nulls_cap = rows;
    }
    // The whole capacity is cleared, not just rows bytes, so marks left by an earlier, larger
    // request do not survive.
    memset(ir->row_nulls, 0, ir->row_nulls_cap);
    return true;
}

// An input-output result-set parameter: the statement handle in the
// application's data takes the returned cursor as its result.
int32_t attach_result_set(wpi_stmt *stmt, void *data, int64_t *ind, int64_t *oct, int64_t *second)
{
    // The buffer holds a statement handle; memcpy reads it without needing the buffer to be
    // aligned for a pointer.
    void *h = nullptr;
    if (data != nullptr)
        memcpy(&h, data, sizeof h);
    // A null buffer leaves h null, which is refused with the same code as a handle that fails the
    // magic check.
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_STMT) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    auto *target = static_cast<wpi_stmt *>(h);
    // The target must be usable and belong to the same connection, because it takes over this
    // statement's server selector.
    if (target->usable == 0 || target->con != stmt->con)
        return WPI_ERR_INVALID_DATA_BUFFER;
    wpi_diag_clear(&target->diag);
    target->diag.func_code = 0;
    target->no_more_results = 0;
    target->cursor_svr = stmt->cursor_svr;
    int32_t r = wpi_more_results_low(target, 1);
    // Codes 0, 1 and 100 all count as attached, and each sets indicator and lengths to 8.
    if (r == 0 || r == 1 || r == 100) {
        // Indicator and length both tell the handle's size.
        for (int64_t *p : {ind, oct, second})
            if (p != nullptr)
                *p = 8;
        return 0;
    }
    // The bound statement's records tell why: they move to this statement.
    wpi_copy_diag_info(&target->diag, &stmt->diag);
    wpi_diag_clear(&target->diag);
    // The records have already been moved to this statement, so deliver_one passes -1 up without
    // adding one; only WPI_ERR_INVALID_DATA_BUFFER gets a record there.
    return -1;
}

// An out-of-row LOB value into the application's buffer, read in pieces
// from the server the statement ran on through the parameter's read state:
// what the buffer holds, and the LOB's length with 70004 when it is cut
// (or when there is no buffer). 0, 1 or -1 as deliver_one.
int32_t deliver_outrow_lob(wpi_stmt *stmt, uint32_t no, ipd_rec *ir, const ad_rec *ar,
                           int16_t ctype, const uint8_t *val, int32_t len, void *data, int64_t cap,
                           int64_t *ind, int64_t *oct, int64_t *second, int64_t row_no)
{
    // The read state is created on first use and stays on the record for later calls.
    if (ir->lob == nullptr) {
        ir->lob = static_cast<wpi_lob_info *>(mem_alloc(sizeof(wpi_lob_info)));
        if (ir->lob == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY, nullptr, static_cast<int32_t>(no),
                             row_no);
            return -1;
        }
        wpi_init_lob_info(ir->lob);
        ir->has_lob = 1;
    }
    // Restarting before the read makes this delivery begin at the value's first byte, even if an
    // earlier read left the state partway through.
    wpi_lob_state_restart(ir->lob);
    zone_info zone = ar->zone;
    // The copied zone carries the statement's server; the application record's own zone is not
    // changed.
    zone.svr_sel = stmt->cursor_svr;
    int64_t put = 0;
    bool complete = false;
    int32_t rc = wpi_fill_lob_data(stmt, ir->lob, ctype, &ir->col.dtype, &zone, val,
                                   static_cast<uint32_t>(len), data, data != nullptr ? cap : 0,
                                   &put, &complete);
    int64_t total = ir->lob->lob_len;
    // Get output data reads the value again from its start.
    wpi_lob_state_restart(ir->lob);
    // WPI_LOB_RECORDED fails without a record from this function; any other negative code gets
    // one.
    if (rc == WPI_LOB_RECORDED)
        return -1;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc, nullptr, static_cast<int32_t>(no), row_no);
        return -1;
    }
    if (complete) {
        wpi_set_ind_oct_len(put, put, ind, oct, second);
        return 0;
    }
    // A CLOB delivered as UTF-16 has its character count doubled to bytes: a length of 1000
    // reports 2000.
    if (ir->col.dtype.type == WPI_LOB_CLOB && zone.local_code == PG_UTF16 &&
        (ctype == WSQL_C_NCHAR || ctype == WSQL_C_DEFAULT))
        total *= 2;
    // Never below what was placed: a TEXT's length counts characters.
    wpi_set_ind_oct_len(std::max(total, put), put, ind, oct, second);
    wpi_stmt_add_err(stmt, 70004, nullptr, static_cast<int32_t>(no), row_no);
    return 1;
}

// One value into the application's buffers of row app_row: 0, 1 with a
// warning record, -1 with a failure record (parameter no, row row_no).
int32_t deliver_one(wpi_stmt *stmt, uint32_t no, ipd_rec *ir, const ad_rec *ar, int64_t app_row,
                    int64_t row_no, const uint8_t *val, int32_t len)
{
    wpi_con *con = stmt->con;
    const wpi_desc *apd = stmt->cur_apd;
    // A bind offset, when set, shifts every bound address by the same number of bytes.
    const int64_t offset = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    void *data = nullptr;
    int64_t cap = 0;
    int64_t *ind = nullptr, *oct = nullptr, *second = nullptr;
    wpi_get_nth_row_ad_data_ptr(ar, apd->bind_type, apd->ind_bind_type, app_row, offset, &data,
                                &cap, &ind, &oct, &second);
    // Adds a record tied to parameter no and row row_no, and yields -1.
    auto fail = [&](int32_t code) {
        wpi_stmt_add_err(stmt, code, nullptr, static_cast<int32_t>(no), row_no);
        return -1;
    };
    const dtype_info &type = ir->col.dtype;
    const int16_t ctype = ar->dtype.concise_type;
    // Cursor-typed parameters are never converted. A concise type other than kSqlRset fails, only
    // the kParamIO direction attaches the cursor to a handle, and any other direction delivers
    // nothing.
    if (type.type == kCursorType) {
        if (ir->dtype_fields.concise_type != kSqlRset)
            return fail(WPI_ERR_PARAM_TYPE_MISMATCH);
        if (ir->direction != kParamIO)
            return 0;
        int32_t r = attach_result_set(stmt, data, ind, oct, second);
        return r == WPI_ERR_INVALID_DATA_BUFFER ? fail(r) : r;
    }
    const bool no_value = len == WPI_OUT_NULL || len == WPI_OUT_NO_VALUE;
    // A locator is allowed only for a LOB column; indicator and length become -1/0 for no value
    // and 8/8 otherwise.
    if (ctype == kCLobHandle) {
        if (wpi_dtype_is_lob(type.type) != 1)
            return fail(WPI_ERR_INVALID_C_TYPE);
        // The locator refers to the server the statement ran on; a NULL
        // binds it as NULL, as a fetch does.
        if (wpi_fill_loblctr_info_ex(data, val, no_value ? WPI_FLD_NULL : len, &type, ir->lob,
                                     stmt->cursor_svr, con) != 0)
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        if (no_value)
            wpi_set_ind_oct_len(-1, 0, ind, oct, second);
        else
            wpi_set_ind_oct_len(8, 8, ind, oct, second);
        return 0;
    }
    if (no_value) {
        // A value without bytes is reported through the indicator as -1; without an indicator the
        // row fails.
        if (ind == nullptr)
            return fail(WPI_ERR_IND_PTR);
        wpi_set_ind_oct_len(-1, 0, ind, oct, second);
        return 0;
    }
    if (wpi_dtype_is_lob(type.type) == 1) {
        // The first byte selects the LOB's form: 2 and 4 are read piecewise from the server, and
        // any other form is inline.
        if (len < 1)
            return fail(WPI_ERR_INVALID_MSG);
        if (val[0] == 2 || val[0] == 4)
            return deliver_outrow_lob(stmt, no, ir, ar, ctype, val, len, data, cap, ind, oct,
                                      second, row_no);
        // In row: the bytes behind the form's head, as any other value.
        wpi_lob_info info;
        wpi_init_lob_info(&info);
        uint32_t size = 0;
        // The inline head must read, its length must lie in 0..WPI_LOB_INROW_SIZE, and head plus
        // length must fit in len; otherwise the reply counts as damaged.
        if (wpi_read_inrow_lob_info(con, &info, val, static_cast<uint32_t>(len),
                                    wpi_lob_form_has_table(con, stmt->cursor_svr) ? 1 : 0,
                                    &size) < 0 ||
            info.lob_len < 0 || info.lob_len > WPI_LOB_INROW_SIZE ||
            static_cast<int64_t>(size) + info.lob_len > len)
            return fail(WPI_ERR_INVALID_MSG);
        val += size;
        // len becomes the content length alone: a 10-byte head with lob_len 90 inside len 100
        // leaves val advanced by 10 and len 90.
        len = static_cast<int32_t>(info.lob_len);
    }
    // With no data buffer, the needed length is reported with a 70004 warning when the conversion
    // can tell it; otherwise the conversion still runs, with capacity 0.
    if (data == nullptr) {
        int64_t need = wpi_get_d2c_val_len(ctype, type.type, len);
        if (need != -1) {
            wpi_set_ind_oct_len(need, 0, ind, oct, second);
            wpi_stmt_add_err(stmt, 70004, nullptr, static_cast<int32_t>(no), row_no);
            return 1;
        }
        cap = 0;
    }
    zone_info zone = ar->zone;
    wpi_desc_rec_fmt fmts{ar->fmt_c.format, ar->fmt2_c.format};
    // The dynamic zone info is released right after the conversion, before rc is looked at, so it
    // is freed on the failing path too.
    wpi_set_dynamic_zone_info(&zone, con, &fmts);
    int32_t consumed = 0;
    int64_t written = 0, full = 0;
    int32_t rc = wpi_dtype2ctype(&type, val, static_cast<uint32_t>(len), ctype, data,
                                 cap < 0 ? 0 : cap, &zone, 0, &consumed, &written, &full);
    wpi_release_dynamic_zone_info(&zone, con);
    if (rc < 0)
        return fail(rc);
    // full is the value's whole length and written is what fit, so a cut value reports more than
    // it placed.
    wpi_set_ind_oct_len(full, written, ind, oct, second);
    // Codes above 70000 become warning records after the indicator is already set, so the
    // application still gets the partial value.
    if (rc > 70000) {
        wpi_stmt_add_err(stmt, rc, nullptr, static_cast<int32_t>(no), row_no);
        return 1;
    }
    return 0;
}

} // namespace

// In per-row mode counts must hold one entry for each of the reply's rows, giving how many values
// that request row returned.
int32_t wpi_deliver_out_values(wpi_stmt *stmt, bool per_row, const int64_t *counts)
{
    const wpi_out_vals *o = stmt->out_vals;
    if (o == nullptr)
        return 0;
    const wpi_desc *apd = stmt->cur_apd;
    const uint16_t level = level_of(stmt->con);
    const uint32_t rows = o->rows;
    // An array size of 0 or less counts as a single row.
    const int64_t array = apd->array_size > 0 ? apd->array_size : 1;
    bool many = false;
    // many is true when some request row returned more than one value; it stays false outside
    // per-row mode.
    for (uint32_t i = 0; per_row && i < rows; i++)
        many = many || counts[i] > 1;
    out_result res;
    auto take = [&](int32_t r) {
        res.failed = res.failed || r < 0;
        res.warned = res.warned || r == 1;
    };
    // out_counter starts at 1 and rises, from level 12 on, to the largest value count of any out
    // parameter.
    stmt->out_counter = 1;
    uint32_t k = 0;
    // k advances only for parameters that pass the direction check. The k-th such parameter owns
    // count[k] and cells k*rows through k*rows+rows-1, whether or not it is bound.
    for (uint32_t no = 1; no <= stmt->ipd.count; no++) {
        ipd_rec *ir = wpi_ipd_rec(&stmt->ipd, no);
        if (ir == nullptr || direction_class(ir->direction) == 0)
            continue;
        const uint32_t base = k * rows;
        const uint32_t raw = o->count[k++];
        const ad_rec *ar = no <= apd->count ? wpi_ad_rec(apd, no) : nullptr;
        if (ir->direction == 8 || ir->direction == 16)
            stmt->out_streamed = 1;
        // Values reach the application only for a bound record with kParamIO or kParamOut
        // direction. Other parameters still use up their count and cells.
        const bool bound = ar != nullptr && ar->bound == 1 &&
                           (ir->direction == kParamIO || ir->direction == kParamOut);
        // With a row index and a nonzero batch, request row i maps to the application row stored
        // for it; otherwise it maps to row i itself.
        auto app_row = [&](uint32_t i) {
            return stmt->row_idx != nullptr && stmt->batch.n_rows > 0
                       ? static_cast<int64_t>(stmt->row_idx[i])
                       : static_cast<int64_t>(i);
        };
        auto deliver = [&](uint32_t i, uint32_t cell) {
            if (!bound)
                return;
            int32_t len = o->len[base + cell];
            const uint8_t *val = len >= 0 ? o->section + o->off[base + cell] : nullptr;
            take(deliver_one(stmt, no, ir, ar, app_row(i), i + 1, val, len));
        };
        auto deliver_null = [&](uint32_t i) {
            if (bound)
                take(deliver_one(stmt, no, ir, ar, app_row(i), i + 1, nullptr, WPI_OUT_NULL));
        };
        // Below level 12 each delivered row takes its own cell i, and several values in one row
        // cannot go to a bound parameter.
        if (level < 12) {
            ir->out_rows = 1;
            if (per_row && many && bound) {
                wpi_stmt_add_err(stmt, WPI_ERR_PARAM_BIND_TYPE);
                return -1;
            }
            for (uint32_t i = 0; i < rows; i++)
                if (!per_row || counts[i] >= 1)
                    deliver(i, i);
            continue;
        }
        // From level 18 the count's top bit flags skipped rows in per-row mode, and the low 31
        // bits give the count: 0x80000003 means three values with skips.
        const bool skips = per_row && level >= 18 && (raw & 0x80000000u) != 0;
        const uint32_t n = level >= 18 ? raw & 0x7FFFFFFFu : raw;
        // Outside per-row mode, more values than the application's array holds is an error for a
        // bound parameter.
        if (bound && !per_row && static_cast<int64_t>(n) > array) {
            wpi_stmt_add_err(stmt, WPI_ERR_PARAM_BIND_TYPE);
            return -1;
        }
        if (per_row && many && bound && n != 0) {
            wpi_stmt_add_err(stmt, WPI_ERR_PARAM_BIND_TYPE);
            return -1;
        }
        if (per_row) {
            int64_t sum = 0;
            for (uint32_t i = 0; i < rows; i++)
                sum += counts[i];
            ir->out_rows = static_cast<uint32_t>(sum);
        } else {
            ir->out_rows = n;
        }
        if (static_cast<int32_t>(n) > stmt->out_counter)
            stmt->out_counter = static_cast<int32_t>(n);
        // A failed allocation stops the whole delivery with an out-of-memory record.
        if (!clear_row_marks(ir, rows)) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        // Values past the request's rows were read over when they were
        // kept: only request rows are delivered.
        uint32_t next = 0;
        for (uint32_t i = 0; i < rows; i++) {
            if (skips && counts[i] == 0) {
                ir->row_nulls[i] = 1;
                // When some row had several values, a skipped row is only marked, not delivered.
                if (!many)
                    deliver_null(i);
                continue;
            }
            // In per-row mode only rows that are not skipped take cells, in order: with counts
            // 1,0,1 and skips, rows 0 and 2 take cells 0 and 1.
            const uint32_t cell = per_row ? next++ : i;
            // A row past the count, or a cell with no value, is marked and delivered as NULL.
            if (n == 0 || cell >= n || o->len[base + cell] == WPI_OUT_NO_VALUE) {
                ir->row_nulls[i] = 1;
                deliver_null(i);
                continue;
            }
            if (n != 0)
                deliver(i, cell);
        }
    }
    // Failure outranks warning, so one failed value makes the result -1 even after warnings.
    return res.failed ? -1 : res.warned ? 1 : 0;
}
