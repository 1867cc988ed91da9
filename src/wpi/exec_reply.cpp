// Execute and fetch replies: the one walk over an execute reply's layout
// (exec_layout) that the round trip's check runs alone and the reader runs
// before it stores anything, the checks of the execute, fetch, more-results
// and explain replies, and their readers.
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include <stdio.h>

#include "wpi/bind_param.h"
#include "wpi/c2p.h"
#include "wpi/c2p_stmt.h"
#include "wpi/ctype2dtype.h"
#include "wpi/cursor_name.h"
#include "wpi/conn_int.h"
#include "wpi/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/dtype_ex.h"
#include "wpi/exec.h"
#include "wpi/get_data.h"
#include "wpi/lob_msg.h"
#include "wpi/core/obj.h"
#include "wpi/login.h"
#include "wpi/put_data.h"
#include "wpi/response.h"
#include "wpi/round_trip.h"
#include "wpi/core/rs_cache.h"
#include "wpi/stmt_hndl.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wpi/wpi_fenc.h"
#include "wpi/core/wpi_trc_args.h"
#include "wpi/xchg.h"
#include "wv/bdta3.h"
#include "wv/wv_codepage.h"
#include "wv/rt_memobj.h"
#include "wv/wpi_mem_track.h"
#include "wpi/exec_shared.h"

using namespace exec_shared;

namespace
{

constexpr uint16_t kNoValue = 0xFFFD;
constexpr uint16_t kNullWord = 0xFFFE;
constexpr uint16_t kLongWord = 0xFFFF;
constexpr int32_t kWarnRows = 121;
constexpr int32_t kEndOfData = -7036;
constexpr uint32_t kWarnTextMax = 512;

void *mem_alloc(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

bool direction_is_out(int16_t direction)
{
    return direction == 2 || direction == 4 || direction == 8 || direction == 16;
}

// The output parameters of a statement: the parameter records whose type
// sends values back.
uint32_t out_params(const wpi_stmt *stmt)
{
    uint32_t n = 0;
    for (uint32_t i = 1; i <= stmt->ipd.count; i++) {
        const ipd_rec *r = wpi_ipd_rec(&stmt->ipd, i);
        if (r != nullptr && direction_is_out(r->direction))
            n++;
    }
    return n;
}

// One value; its bytes and their count go to *at and *len (0 for a null or
// no value) when asked for.
bool walk_value(wv::ByteReader &r, uint16_t level, const uint8_t **at = nullptr,
                uint32_t *len = nullptr)
{
    uint16_t w = r.u16le();
    if (w == kNullWord || (w == kNoValue && level >= 18))
        return r.ok();
    uint32_t n = w;
    if (w == kLongWord) {
        n = r.u32le();
        if (n == 0xFFFFFFFEu)
            return r.ok();
    }
    const uint8_t *b = r.bytes(n);
    if (at != nullptr) {
        *at = b;
        *len = n;
    }
    return r.ok();
}

} // namespace

// Where the parts of an execute reply lie; every position is inside the
// message.
struct exec_parts {
    int32_t ret;
    uint16_t kind;
    uint16_t fcode;
    uint16_t ncols;
    int64_t affected;
    uint16_t has_out;
    uint32_t rows;
    uint8_t format;
    uint32_t data_end;
    uint8_t flags;
    size_t print_pos;
    uint32_t print_len;
    size_t cols_pos;
    size_t data_pos;
    uint32_t data_len;
    size_t rowid_pos; // kinds 2, 4 from level 9: 12 bytes
    bool has_rowid;
    size_t counts_pos; // per-row affected counts: i32 n, then n i64
    int32_t n_counts;
    size_t warn_pos; // per-row diagnostics
    size_t out_pos;  // the out-value section and its length
    uint32_t out_len;
    size_t tail_pos; // the kind's own fields
    uint32_t tail_len;
    size_t cache_pos; // the result-set cache trailer, when walked
    size_t cache_len;
};

namespace
{

// An out value of parameter no that the application bound as a LOB is read
// as a locator form, without a look at its length: the form must be whole.
// An in-row value is short when the server sends no table information.
bool lob_out_value_fits(const wpi_stmt *stmt, int32_t sel, uint32_t no, const ipd_rec *ir,
                        const uint8_t *v, uint32_t n)
{
    if (v == nullptr)
        return true; // NULL or no value
    const wpi_desc *apd = stmt->cur_apd;
    const ad_rec *ar = apd != nullptr && no <= apd->count ? wpi_ad_rec(apd, no) : nullptr;
    if (ar == nullptr || ar->bound != 1 || (ir->direction != 2 && ir->direction != 4) ||
        wpi_dtype_is_lob(ir->col.dtype.type) != 1)
        return true;
    const bool outrow = n >= 1 && (v[0] == 2 || v[0] == 4);
    const uint32_t need = outrow || wpi_lob_form_has_table(stmt->con, sel)
                              ? wpi_lob_form_size(stmt->con)
                              : WPI_LOB_FORM_SHORT;
    return n >= need;
}

// The out-value section from r's position (both forms by protocol level),
// of a request to server sel; false when it does not fit or a value is too
// short for its parameter.
bool walk_out_values(wv::ByteReader &r, const wpi_stmt *stmt, uint16_t level, int32_t sel)
{
    if (stmt == nullptr)
        return r.ok();
    auto value = [&](uint32_t no, const ipd_rec *ir) {
        const uint8_t *v = nullptr;
        uint32_t n = 0;
        return walk_value(r, level, &v, &n) && lob_out_value_fits(stmt, sel, no, ir, v, n);
    };
    // Calls f(parameter number, its record) for every output parameter in
    // order; false as soon as f is.
    auto each_out = [stmt](auto &&f) {
        for (uint32_t no = 1; no <= stmt->ipd.count; no++) {
            const ipd_rec *ir = wpi_ipd_rec(&stmt->ipd, no);
            if (ir != nullptr && direction_is_out(ir->direction) && !f(no, ir))
                return false;
        }
        return true;
    };
    if (level >= 12) {
        return each_out([&](uint32_t no, const ipd_rec *ir) {
                   uint32_t n = r.u32le();
                   if (level >= 18)
                       n &= 0x7FFFFFFFu;
                   // Every value takes at least two bytes: a count past what
                   // is left fails here, before the loop.
                   if (!r.ok() || static_cast<uint64_t>(n) * 2 > r.left())
                       return false;
                   for (uint32_t k = 0; k < n; k++)
                       if (!value(no, ir))
                           return false;
                   return true;
               }) &&
               r.ok();
    }
    uint32_t rows = stmt->batch.n_rows > 1 ? stmt->batch.n_rows : 1;
    for (uint32_t row = 0; row < rows; row++)
        if (!each_out(value))
            return false;
    return r.ok();
}

// Packed column batches laid end to end: each item's u32 at byte 6 is its
// length, at least 1, and the lengths add up to exactly len.
bool walk_batches(const uint8_t *p, uint32_t len)
{
    uint64_t at = 0;
    while (at < len) {
        if (len - at < BDTA3_PACK_HEAD_LEN)
            return false;
        uint32_t n = wv::load_le32(p + at + 6);
        // The unpacker takes an uncompressed item's extent from byte 10:
        // both words must agree.
        if (n < BDTA3_PACK_HEAD_LEN || n > len - at || bdta3_unpack_len(p + at) != n ||
            bdta3_unpack_n_rows(p + at) < 0)
            return false;
        at += n;
    }
    return len != 0;
}

// The result-set cache trailer at the data end: a u16 table count and 12
// bytes a table, all inside the message. It is there only for a connection
// that caches results.
bool walk_cache_part(const uint8_t *rep, uint32_t end, exec_parts &p)
{
    if (p.data_end < p.data_pos || p.data_end > end)
        return false;
    wv::ByteReader t(rep, end);
    t.skip(p.data_end);
    const uint16_t n = t.u16le();
    if (!t.ok() || static_cast<uint64_t>(n) * 12 > t.left())
        return false;
    p.cache_pos = p.data_end;
    p.cache_len = 2 + static_cast<size_t>(n) * 12;
    return true;
}

// A result set from r's position: the column records, then the rows up to
// the data end (header 55) or the end of the message, then the cache
// trailer when one is wanted.
bool walk_result_set(const wpi_stmt *stmt, const uint8_t *rep, uint32_t end, uint16_t level,
                     wv::ByteReader &r, exec_parts &p, bool trailer = false)
{
    p.cols_pos = r.pos();
    if (p.ncols != 0 &&
        !wpi_walk_desc_section(r, p.ncols, stmt != nullptr && stmt->svr_stmt_byte, nullptr))
        return false;
    p.data_pos = r.pos();
    const bool cached = trailer && p.data_end != 0 && stmt != nullptr &&
                        wpi_mdl_get_enable_rs_cache(stmt->con) != nullptr;
    if (cached && !walk_cache_part(rep, end, p))
        return false;
    if (p.rows == 0)
        return true;
    uint32_t stop = p.data_end != 0 ? p.data_end : end;
    if (stop < p.data_pos || stop > end)
        return false;
    p.data_len = static_cast<uint32_t>(stop - p.data_pos);
    if (p.format == 2)
        return walk_batches(rep + p.data_pos, p.data_len);
    if (p.format == 0) {
        size_t pos = p.data_pos;
        return wpi_walk_row_block(rep, stop, &pos, level, p.rows, p.ncols) && pos == stop;
    }
    return true;
}

// The total row count of a result: unknown (the largest value) or at least
// the rows that came with it. A server never counts below that; a count
// that does is damaged and would mislead every later positioning.
bool total_is_possible(int64_t total, uint64_t rows)
{
    return total >= 0 && static_cast<uint64_t>(total) >= rows;
}

// The total of a fetch reply (bytes 20-27) against the rows it carries
// (bytes 28-31); the end of the rows carries a total too, other errors none.
bool fetch_total_is_possible(const uint8_t *rep)
{
    const auto rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    if (rc < 0 && rc != kEndOfData)
        return true;
    const uint64_t rows = rc == kEndOfData ? 0 : wv::load_le32(rep + FETCH_RSP_ROWS);
    return total_is_possible(static_cast<int64_t>(wv::load_le64(rep + FETCH_RSP_TOTAL)), rows);
}

// The fast loader's rows stay packed as they came until the application or
// a later fetch takes them: the items must be whole now.
bool packed_rows_fit(const uint8_t *rep, const exec_parts &p)
{
    return p.rows == 0 || walk_batches(rep + p.data_pos, p.data_len);
}

// The header fields of an execute or next-result reply; false when the
// message is shorter than its header or its body length says.
bool read_head(const uint8_t *rep, uint32_t received, exec_parts &p, uint32_t *end)
{
    if (received < MSG_HDR_LEN)
        return false;
    // The body length must be the body received: a reply that says more or
    // less is damaged.
    uint64_t total = static_cast<uint64_t>(wv::load_le32(rep + MSG_HDR_LEN_FIELD)) + MSG_HDR_LEN;
    if (total != received)
        return false;
    *end = static_cast<uint32_t>(total);
    p = exec_parts{};
    p.ret = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    p.kind = wv::load_le16(rep + EXEC_RSP_KIND);
    p.fcode = wpi_sqlret2fcode(p.kind);
    p.ncols = wv::load_le16(rep + EXEC_RSP_COLUMNS);
    p.affected = static_cast<int64_t>(wv::load_le64(rep + EXEC_RSP_AFFECTED));
    p.has_out = wv::load_le16(rep + EXEC_RSP_HAS_OUT);
    p.rows = wv::load_le32(rep + EXEC_RSP_ROWS);
    p.format = rep[EXEC_RSP_FORMAT];
    p.data_end = wv::load_le32(rep + EXEC_RSP_DATA_END);
    p.flags = rep[EXEC_RSP_FLAGS];
    return true;
}

// The walk of a next-result reply: an error block, no further result (111),
// or a result set from byte 64 for a query or a procedure call.
bool more_layout(const wpi_stmt *stmt, const uint8_t *rep, uint32_t received, uint16_t level,
                 exec_parts *o)
{
    exec_parts p;
    uint32_t end = 0;
    if (!read_head(rep, received, p, &end))
        return false;
    if (p.ret < 0) {
        if (wpi_validate_err_msg(rep, end) < 0)
            return false;
    } else if (p.ret != WPI_RET_NO_MORE_RESULTS && (p.fcode == 1 || p.fcode == 28) &&
               p.ncols != 0) {
        if (!total_is_possible(p.affected, p.rows))
            return false;
        wv::ByteReader r(rep, end);
        r.skip(MSG_HDR_LEN);
        if (p.format == 1) {
            p.cols_pos = p.data_pos = MSG_HDR_LEN;
            p.data_len = end - MSG_HDR_LEN;
            if (!packed_rows_fit(rep, p))
                return false;
        } else if (!walk_result_set(stmt, rep, end, level, r, p)) {
            return false;
        }
    }
    *o = p;
    return true;
}

} // namespace

// The walk of an execute reply. stmt may be null (the check of a reply the
// round trip cannot place); then statements without output records are
// assumed.
bool exec_layout(const wpi_stmt *stmt, const msgbuf *buf, uint16_t level, exec_parts *o)
{
    const uint8_t *rep = buf->reply;
    const uint32_t received = buf->reply_len;
    exec_parts p;
    uint32_t end = 0;
    if (!read_head(rep, received, p, &end))
        return false;
    const uint64_t total = end;
    if (p.ret < 0) {
        if (wpi_validate_err_msg(rep, end) < 0)
            return false;
        *o = p;
        return true;
    }
    wv::ByteReader r(rep, end);
    r.skip(MSG_HDR_LEN);
    p.print_len = wv::load_le32(rep + EXEC_RSP_PRINT_LEN);
    p.print_pos = r.pos();
    r.skip(p.print_len);
    if (!r.ok())
        return false;
    auto out_section = [&]() {
        if (p.has_out == 0)
            return true;
        p.out_pos = r.pos();
        if (!walk_out_values(r, stmt, level, buf->svr_sel))
            return false;
        p.out_len = static_cast<uint32_t>(r.pos() - p.out_pos);
        return true;
    };
    auto row_lists = [&]() {
        if (p.flags & 0x1) {
            p.counts_pos = r.pos();
            p.n_counts = r.i32le();
            if (!r.ok() || p.n_counts < 0 || static_cast<uint64_t>(p.n_counts) * 8 > r.left())
                return false;
            r.skip(static_cast<size_t>(p.n_counts) * 8);
        }
        if (p.flags & 0x2) {
            int32_t m = r.i32le();
            if (!r.ok() || m < 0)
                return false;
            uint32_t w = level <= 8 ? 8 : (p.flags & 0x80) ? 12 : (p.flags & 0x40) ? 8 : 0;
            if (static_cast<uint64_t>(m) * w > r.left())
                return false;
            r.skip(static_cast<size_t>(m) * w);
        }
        if (p.ret == kWarnRows) {
            p.warn_pos = r.pos();
            r.skip(4);
            int32_t c = r.i32le();
            if (!r.ok() || c < 0 || static_cast<uint64_t>(c) * 10 > r.left())
                return false;
            for (int32_t i = 0; i < c; i++) {
                r.skip(8);
                r.skip(r.u16le());
            }
        }
        return r.ok();
    };
    auto result_set = [&]() { return walk_result_set(stmt, rep, end, level, r, p, true); };
    bool ok = true;
    // A result set opens with its total.
    if ((p.fcode == 1 || (p.fcode == 28 && p.ncols != 0)) && !total_is_possible(p.affected, p.rows))
        return false;
    switch (p.fcode) {
    case 1:
        if (p.format == 1) {
            p.data_pos = r.pos();
            p.data_len = static_cast<uint32_t>(end - p.data_pos);
            ok = total == received && packed_rows_fit(rep, p);
        } else {
            ok = result_set();
        }
        break;
    case 2:
    case 4:
        if (level > 8) {
            p.has_rowid = true;
            p.rowid_pos = r.pos();
            r.skip(12);
        }
        ok = r.ok() && out_section() && row_lists();
        break;
    case 3:
        ok = out_section() && row_lists();
        break;
    case 18:
    case 68: {
        p.tail_pos = r.pos();
        int32_t n = r.i32le();
        if (p.fcode == 68 && (n < 1 || n > WPI_DESC_REC_NAME_MAX))
            return false;
        ok = r.ok() && n >= 0 && static_cast<uint32_t>(n) <= r.left();
        break;
    }
    case 19:
        // Kind 166 carries the isolation (i16) and the access mode (u8);
        // kind 150 may carry a transaction mark in its fourth byte.
        p.tail_pos = r.pos();
        p.tail_len = static_cast<uint32_t>(end - r.pos());
        if (p.kind == 166)
            r.skip(3);
        ok = r.ok();
        break;
    case 28:
        ok = out_section() && (p.ncols == 0 || result_set());
        break;
    case 33:
    case 43:
        ok = p.ret == 100 || out_section();
        break;
    case 44:
        if (p.ret != 107 && level > 8) {
            p.has_rowid = true;
            p.rowid_pos = r.pos();
            r.skip(12);
        }
        ok = r.ok() && out_section();
        break;
    case 70:
    case 97:
        p.tail_pos = r.pos();
        r.skip(2);
        ok = r.ok();
        break;
    case 82:
    case 83:
    case 84:
    case 85:
    case 86: {
        p.tail_pos = r.pos();
        uint8_t n = r.u8();
        ok = r.ok() && n <= WPI_DTFMT_SIZE - 1 && n <= r.left();
        break;
    }
    case 87:
        p.tail_pos = r.pos();
        r.skip(1);
        ok = r.ok();
        break;
    default:
        break;
    }
    if (!ok)
        return false;
    *o = p;
    return true;
}

int32_t wpi_validate_exec(const wpi_con *con, const msgbuf *buf)
{
    exec_parts p;
    return exec_layout(buf->stmt, buf, level_of(con), &p) ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}

// ---- Replies ----------------------------------------------------------------------------------

namespace
{

// The receive conversion of a server text into a heap string.
char *heap_text(const wpi_con *con, const uint8_t *src, uint32_t len)
{
    uint64_t cap = 4 * static_cast<uint64_t>(len) + 1;
    auto *out = static_cast<char *>(mem_alloc(cap));
    if (out == nullptr)
        return nullptr;
    uint32_t n = 0;
    if (!wpi_xchg_cnvt(con, 2, reinterpret_cast<const char *>(src), len, out,
                       static_cast<uint32_t>(cap), &n)) {
        memcpy(out, src, len);
        n = len;
    }
    out[n] = '\0';
    return out;
}

int32_t server_error(wpi_stmt *stmt, const msgbuf *buf, int32_t rc)
{
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    if (wpi_resp_get_err_msg(buf, &stmt->con->cnvt_info, text) < 0)
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
    else
        wpi_stmt_add_err(stmt, rc, text);
    return -1;
}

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

// Opens the cursor on a query's rows: 0, or -1 after a record.
int32_t open_result(wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    const uint8_t *rep = buf->reply;
    wpi_cursor *c = cursor_of(stmt);
    if (c == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    wpi_init_cursor(c, p.format == 0 ? 0 : p.format);
    stmt->cursor_svr = buf->svr_sel == 1 ? 1 : 0;
    if (p.format == 1) {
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
        memcpy(c->raw, rep + p.data_pos, p.data_len);
        c->raw_len = p.data_len;
        c->total_rows = p.affected;
        c->block_rows = p.rows;
    } else {
        if (p.ncols != 0) {
            wv::ByteReader r(rep, p.data_pos);
            r.skip(p.cols_pos);
            if (wpi_fill_ird_info(stmt, r, p.ncols) < 0)
                return -1;
        }
        c->total_rows = p.affected;
        if (p.format == 2) {
            int32_t rc =
                wpi_resp_rs_bdta_data(stmt, p.affected, p.rows, rep + p.data_pos, p.data_len);
            if (rc < 0)
                return -1;
            c->valid = 1;
            stmt->cursor_open = 1;
            stmt->rs_updatable = wpi_derive_rs_updatable(stmt);
            return 0;
        }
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
    return stmt->batch.n_rows > 1 ? stmt->batch.n_rows : 1;
}

// One value at r into its cell: offset in the section and length, -2 NULL,
// -3 no value. The section was walked already: the reads cannot fail.
void take_value(wv::ByteReader &r, uint16_t level, uint32_t *off, int32_t *len)
{
    uint16_t w = r.u16le();
    *off = static_cast<uint32_t>(r.pos());
    if (w == 0xFFFE) {
        *len = WPI_OUT_NULL;
        return;
    }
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
    wpi_free_out_values(stmt);
    const uint16_t level = level_of(stmt->con);
    const uint32_t outs = out_params(stmt);
    const uint32_t rows = request_rows(stmt);
    auto *o = static_cast<wpi_out_vals *>(mem_alloc(sizeof(wpi_out_vals)));
    uint64_t cells = static_cast<uint64_t>(outs) * rows;
    if (o == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    memset(o, 0, sizeof *o);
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
    memcpy(o->section, buf->reply + p.out_pos, p.out_len);
    o->section_len = p.out_len;
    o->params = outs;
    o->rows = rows;
    for (uint64_t i = 0; i < cells; i++) {
        o->off[i] = 0;
        o->len[i] = WPI_OUT_NO_VALUE;
    }
    for (uint32_t k = 0; k < outs; k++)
        o->count[k] = 1;
    wv::ByteReader r(o->section, o->section_len);
    uint32_t scratch_off = 0;
    int32_t scratch_len = 0;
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
    int64_t *dst = stmt->cur_apd != nullptr ? stmt->cur_apd->affect_rows : nullptr;
    if (dst == nullptr)
        return;
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(p.counts_pos + 4);
    const uint32_t rows = request_rows(stmt);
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
    if (result < 0 || delivered < 0)
        return -1;
    return result == 1 || delivered == 1 ? 1 : result;
}

} // namespace

int32_t wpi_resp_rs_bdta_data(wpi_stmt *stmt, int64_t total, uint32_t rows, const uint8_t *data,
                              uint32_t len)
{
    wpi_cursor *c = stmt->cursor;
    if (rows == 0) {
        c->total_rows = total;
        c->block_first = 0;
        c->block_rows = 0;
        return 0;
    }
    // The batch holds the rows its items carry; a header count that says
    // otherwise is a damaged reply.
    uint64_t carried = 0;
    if (!walk_batches(data, len)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    for (uint32_t at = 0; at < len; at += wv::load_le32(data + at + 6))
        carried += static_cast<uint32_t>(bdta3_unpack_n_rows(data + at));
    if (carried != rows || rows > BDTA3_MAX_ROWS) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    sess_ctx *ctx = wpi_mdl_get_env();
    if (c->mo == nullptr) {
        c->mo = rt_memobj_vpool_create_ex(ctx, nullptr, 65536, __FILE__, __LINE__, 0);
        if (c->mo == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
    }
    if (c->batch != nullptr) {
        bdta3_free2(ctx, c->mo, c->batch);
        c->batch = nullptr;
    }
    // Object columns go to the data layer as the bytes they carry.
    std::vector<uint8_t> obj_items;
    if (wpi_obj_batch_items(&stmt->ird, data, len, obj_items))
        data = obj_items.data();
    int32_t code = 0;
    bdta3 *b = bdta3_unpack_low(ctx, c->mo, data, rows, 0, &code);
    if (b == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_BUFFER);
        return -1;
    }
    uint32_t first = static_cast<uint32_t>(bdta3_unpack_n_rows(data));
    for (uint32_t at = wv::load_le32(data + 6); at < len; at += wv::load_le32(data + at + 6)) {
        int32_t r = bdta3_unpack_with_bdta_low(ctx, c->mo, b, data + at, first, 0, rows, 0);
        if (r < 0) {
            bdta3_free2(ctx, c->mo, b);
            wpi_stmt_add_err(stmt, r);
            return -1;
        }
        first += static_cast<uint32_t>(bdta3_unpack_n_rows(data + at));
    }
    c->batch = b;
    c->total_rows = total;
    c->block_first = 0;
    c->block_rows = rows;
    return 0;
}

namespace
{

// Per-row diagnostics of a parameter batch: 1, or -1 with WPI_ERR_INVALID_MSG alone
// when an entry is damaged or names a row the request did not carry.
int32_t row_diags(wpi_stmt *stmt, const msgbuf *buf, const exec_parts &p)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(p.warn_pos + 4);
    int32_t n = r.i32le();
    uint32_t rows = stmt->batch.n_rows > 1 ? stmt->batch.n_rows : 1;
    for (int32_t i = 0; i < n; i++) {
        int32_t row = r.i32le();
        int32_t code = r.i32le();
        uint16_t len = r.u16le();
        const uint8_t *text = r.bytes(len);
        if (!r.ok() || len == 0 || len > kWarnTextMax || row < 0 ||
            static_cast<uint32_t>(row) >= rows) {
            wpi_diag_clear(&stmt->diag);
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
            return -1;
        }
        char *t = heap_text(stmt->con, text, len);
        // The entry names a row of the request; the record, the row of the
        // parameter set it came from.
        int64_t set_row = stmt->row_idx != nullptr && stmt->batch.n_rows > 0
                              ? static_cast<int64_t>(stmt->row_idx[row])
                              : row;
        wpi_stmt_add_err(stmt, code, t, -1, set_row + 1);
        if (t != nullptr)
            di_free(&wpi_mem_mgmt, t);
    }
    return 1;
}

} // namespace

int32_t wpi_resp_exec_low(wpi_stmt *stmt, const msgbuf *buf, int32_t *balance)
{
    wpi_con *con = stmt->con;
    stmt->executed = 1;
    // Only a result this reply opens can be updatable (open_result).
    stmt->rs_updatable = 0;
    exec_parts p;
    if (buf->reply == nullptr || !exec_layout(stmt, buf, level_of(con), &p)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    const uint8_t *rep = buf->reply;
    wpi_free_out_values(stmt);
    stmt->diag.func_code = p.fcode;
    *balance = static_cast<int32_t>(wv::load_le32(rep + EXEC_RSP_BALANCE));
    if (p.ret < 0)
        return server_error(stmt, buf, p.ret);
    int32_t result = 0;
    if (p.ret != 0 && p.ret != kWarnRows && wpi_is_valid_warn_code(p.ret)) {
        wpi_stmt_add_err(stmt, p.ret);
        result = 1;
    }
    if (p.print_len != 0) {
        char *t = heap_text(con, rep + p.print_pos, p.print_len);
        if (t == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (stmt->diag.print_info != nullptr)
            di_free(&wpi_mem_mgmt, stmt->diag.print_info);
        stmt->diag.print_info = t;
    }
    stmt->diag.row_count = p.affected;
    stmt->diag.exec_id = static_cast<int32_t>(wv::load_le32(rep + EXEC_RSP_EXEC_ID));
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
        if (p.has_rowid)
            memcpy(stmt->diag.rowid, rep + p.rowid_pos, WPI_ROWID_SIZE);
        stmt->affected_total += p.affected;
        stmt->diag.row_count = stmt->affected_total;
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
        if (p.ret == kWarnRows) {
            int32_t d = row_diags(stmt, buf, p);
            return result < 0 ? result : d;
        }
        break;
    case 16:
    case 17:
        con->trx_clean = 1;
        con->trx_pending = 0;
        wpi_set_after_commit_rollback(con, p.fcode == 17 ? 1 : 0);
        break;
    case 28:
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
        if (p.ret == 100) {
            wpi_stmt_add_err(stmt, 100);
            return 1;
        }
        [[fallthrough]];
    case 43:
    case 44:
        if (p.fcode == 44 && p.has_rowid)
            memcpy(stmt->diag.rowid, rep + p.rowid_pos, WPI_ROWID_SIZE);
        if (p.has_out != 0) {
            stmt->cursor_svr = buf->svr_sel == 1 ? 1 : 0;
            if (store_out_values(stmt, buf, p) < 0)
                return -1;
            result = merge_out(result, wpi_deliver_out_values(stmt, false, nullptr));
        }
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
    return f == 16 || f == 17 || f == 68 || f == 70 || (f >= 82 && f <= 87);
}

} // namespace

namespace
{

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
    if (buf != nullptr)
        wpi_release_con_msgbuf(con, buf);
    // What the other server could not run waits in the queue; until it is
    // replayed the pair is reported inconsistent rather than left apart.
    if (failed && no_queue == 0)
        wpi_add_one_sync_tsk(con, 1, static_cast<uint8_t>(svr_sel), generation, stmt->sql);
    return failed && no_queue != 0 ? WPI_SYNC_REFUSED : 0;
}

} // namespace

int32_t wpi_syn_rw_sql(wpi_stmt *stmt, int32_t svr_sel, uint64_t generation, int32_t no_queue)
{
    wpi_diag_clear(&stmt->diag);
    return syn_rw_sql(stmt, svr_sel, generation, no_queue);
}

int32_t wpi_resp_exec(wpi_stmt *stmt, const msgbuf *buf)
{
    int32_t balance = 0;
    int32_t r = wpi_resp_exec_low(stmt, buf, &balance);
    uint16_t f = stmt->diag.func_code;
    if (stmt->con->rw_active == 1 && replayed_kind(f)) {
        wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
        bool ran = r == 0 || r == 1 || (stmt->diag.rec_count > 0 && first->code == -710);
        // The execution's own records, row count and print text stay: the
        // replay only adds the failure to send it.
        if (ran)
            syn_rw_sql(stmt, buf->svr_sel == 1 ? 0 : 1, buf->generation, 0);
    }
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
    if (!fetch_total_is_possible(rep)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    int64_t total = static_cast<int64_t>(wv::load_le64(rep + FETCH_RSP_TOTAL));
    wpi_cursor *c = stmt->cursor;
    if (rc == kEndOfData) {
        if (c != nullptr)
            c->total_rows = total;
        return 100;
    }
    if (rc < 0)
        return server_error(stmt, buf, rc);
    if (rc != kWarnRows && wpi_is_valid_warn_code(rc))
        wpi_stmt_add_err(stmt, rc);
    uint32_t n = wv::load_le32(rep + FETCH_RSP_ROWS);
    uint64_t len = wv::load_le32(rep + MSG_HDR_LEN_FIELD);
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
    c->total_rows = total;
    *rows = n;
    return 0;
}

int32_t wpi_validate_fetch(const wpi_con *con, const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    uint32_t len = buf->reply_len;
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    if (!fetch_total_is_possible(rep))
        return WPI_ERR_INVALID_MSG;
    if (rc < 0)
        return rc == kEndOfData || wpi_validate_err_msg(rep, len) >= 0 ? WPI_CODE_OK
                                                                       : WPI_ERR_INVALID_MSG;
    uint32_t rows = wv::load_le32(rep + FETCH_RSP_ROWS);
    if (rows == 0)
        return rc == 0 ? WPI_ERR_INVALID_MSG : WPI_CODE_OK;
    const wpi_stmt *stmt = buf->stmt;
    if (stmt == nullptr)
        return WPI_CODE_OK;
    // Packed batches, unpacked now (2) or kept packed (1), are whole items.
    if (stmt->cursor != nullptr && (stmt->cursor->kind == 1 || stmt->cursor->kind == 2))
        return walk_batches(rep + MSG_HDR_LEN, len - MSG_HDR_LEN) ? WPI_CODE_OK
                                                                  : WPI_ERR_INVALID_MSG;
    size_t pos = MSG_HDR_LEN;
    return wpi_walk_row_block(rep, len, &pos, level_of(con), rows, stmt->ird.count) && pos == len
               ? WPI_CODE_OK
               : WPI_ERR_INVALID_MSG;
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
    if (!fetch_total_is_possible(rep)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    int64_t total = static_cast<int64_t>(wv::load_le64(rep + FETCH_RSP_TOTAL));
    if (rc == kEndOfData) {
        c->total_rows = total;
        return 100;
    }
    if (rc != 0 && rc != 100 && rc != 126)
        return server_error(stmt, buf, rc);
    uint32_t n = wv::load_le32(rep + FETCH_RSP_ROWS);
    uint64_t len = wv::load_le32(rep + MSG_HDR_LEN_FIELD);
    if (len != buf->reply_len - MSG_HDR_LEN) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    if (c->kind == 1) {
        // Kept as they came, handed out later: whole items only.
        if (n != 0 && !walk_batches(rep + MSG_HDR_LEN, static_cast<uint32_t>(len))) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
            return -1;
        }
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
    } else if (wpi_resp_rs_bdta_data(stmt, total, n, rep + MSG_HDR_LEN,
                                     static_cast<uint32_t>(len)) < 0) {
        return -1;
    } else {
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
    wpi_release_con_msgbuf(con, buf);
    return result;
}

// ---- More results ----------------------------------------------------------------------------

int32_t wpi_validate_more_result(const wpi_con *con, const msgbuf *buf)
{
    exec_parts p;
    return more_layout(buf->stmt, buf->reply, buf->reply_len, level_of(con), &p)
               ? WPI_CODE_OK
               : WPI_ERR_INVALID_MSG;
}

int32_t wpi_resp_more_result(wpi_stmt *stmt, const msgbuf *buf)
{
    // The result before this one is over: its cursor and descriptions go,
    // also when the reply cannot be read.
    stmt->cursor_open = 0;
    stmt->rs_updatable = 0;
    if (stmt->cursor != nullptr)
        stmt->cursor->valid = 0;
    stmt->more_results = 0;
    wpi_reset_desc(&stmt->ird);
    exec_parts p;
    if (buf->reply == nullptr ||
        !more_layout(stmt, buf->reply, buf->reply_len, level_of(stmt->con), &p)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    stmt->diag.cur_func_code = p.fcode;
    if (stmt->diag.func_code == 0)
        stmt->diag.func_code = p.fcode;
    if (p.ret < 0)
        return server_error(stmt, buf, p.ret);
    if (p.ret == WPI_RET_NO_MORE_RESULTS) {
        stmt->no_more_results = 1;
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
    stmt->diag.func_code = wpi_sqlret2fcode(wv::load_le16(rep + EXEC_RSP_KIND));
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    if (rc < 0)
        return server_error(stmt, buf, rc);
    wv::ByteReader r(rep, buf->reply_len);
    r.skip(MSG_HDR_LEN);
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
    return WSQL_SUCCESS;
}

int32_t wpi_validate_explain(const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    uint32_t len = buf->reply_len;
    if (wpi_sqlret2fcode(wv::load_le16(rep + EXEC_RSP_KIND)) != 18)
        return WPI_ERR_INVALID_MSG;
    if (static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE)) < 0)
        return wpi_validate_err_msg(rep, len) < 0 ? WPI_ERR_INVALID_MSG : WPI_CODE_OK;
    wv::ByteReader r(rep, len);
    r.skip(MSG_HDR_LEN);
    r.skip(r.u32le());
    return r.ok() ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}
