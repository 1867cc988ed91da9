// Execute: the execute requests, the execute and fetch replies, and the
// road of execute and execute-direct with the retry of two server answers.
// The layout of an execute reply is found by one walk (exec_layout) that the
// round trip's check runs alone and the reader runs before it stores
// anything.
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include <stdio.h>

#include "wpi/bind_param.h"
#include "wpi/c2p.h"
#include "wpi/c2p_stmt.h"
#include "wpi/con_ops.h"
#include "wpi/ctype2dtype.h"
#include "wpi/cursor_name.h"
#include "wpi/conn_int.h"
#include "wpi/cursor.h"
#include "wpi/desc.h"
#include "wpi/dtype_ex.h"
#include "wpi/exec.h"
#include "wpi/get_data.h"
#include "wpi/lob_call.h"
#include "wpi/lob_msg.h"
#include "wpi/obj.h"
#include "wpi/login.h"
#include "wpi/put_data.h"
#include "wpi/response.h"
#include "wpi/round_trip.h"
#include "wpi/rs_cache.h"
#include "wpi/stmt_hndl.h"
#include "wpi/wpi_hndl.h"
#include "wpi/wpi_mdl.h"
#include "wpi/wpi_stmt.h"
#include "wpi/wpi_trc.h"
#include "wpi/wpi_fenc.h"
#include "wpi/wpi_trc_args.h"
#include "wpi/xchg.h"
#include "wv/bdta3.h"
#include "wv/wv_codepage.h"
#include "wv/rt_memobj.h"
#include "wv/wpi_mem_track.h"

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

uint16_t level_of(const wpi_con *con)
{
    return con->msg_version;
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
    const uint64_t rows = rc == kEndOfData ? 0 : wv::load_le32(rep + 28);
    return total_is_possible(static_cast<int64_t>(wv::load_le64(rep + 20)), rows);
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
    p.kind = wv::load_le16(rep + 20);
    p.fcode = wpi_sqlret2fcode(p.kind);
    p.ncols = wv::load_le16(rep + 22);
    p.affected = static_cast<int64_t>(wv::load_le64(rep + 24));
    p.has_out = wv::load_le16(rep + 32);
    p.rows = wv::load_le32(rep + 35);
    p.format = rep[43];
    p.data_end = wv::load_le32(rep + 55);
    p.flags = rep[59];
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
    p.print_len = wv::load_le32(rep + 39);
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

// ---- Requests --------------------------------------------------------------------------------

namespace
{

void exec_fields(uint8_t *h, wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    memset(h + MSG_HDR_CMD_FIELDS, 0, MSG_HDR_LEN - MSG_HDR_CMD_FIELDS);
    h[20] = con->autocommit == 1 ? 1 : 0;
    wv::store_le16(h + 21, wpi_get_all_param_count(stmt));
    h[23] = stmt->attrs.cursor_type == 0 ? 1 : 0;
    if (stmt->related != nullptr && stmt->related->cursor != nullptr)
        wv::store_le64(h + 32, static_cast<uint64_t>(wpi_get_cursor_pos(stmt->related->cursor)));
    uint64_t max_rows = stmt->attrs.max_rows;
    if (max_rows == 0 || max_rows > static_cast<uint64_t>(INT64_MAX))
        max_rows = static_cast<uint64_t>(INT64_MAX);
    wv::store_le64(h + 40, max_rows);
    h[49] = stmt->batch.ignore_errs;
    wv::store_le32(h + 52, static_cast<uint32_t>(stmt->attrs.query_timeout));
    wv::store_le32(h + 56, static_cast<uint32_t>(stmt->batch.max_errs));
    h[60] = stmt->fldr_inner;
}

} // namespace

void wpi_set_req_exec_head(msgbuf *buf, wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, con->svr != nullptr && con->svr->key.svr_version_num > 0x07010280u
                             ? CMD_EXECUTE2
                             : CMD_EXECUTE);
    exec_fields(buf->send_inline, stmt);
}

namespace
{

constexpr int16_t kCChar = 0;
constexpr int16_t kCBinary = 12;
constexpr int16_t kCDefault = 30;
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusError = 5;
constexpr uint16_t kStatusUnused = 7;
constexpr int32_t kMaxValueLen = 32767;

int32_t direction_class(int16_t direction)
{
    switch (direction) {
    case 4:
    case 16:
        return 1;
    case 2:
    case 8:
        return 2;
    default:
        return 0;
    }
}

// Every parameter must carry the type the server described: a type derived
// from the application's binding comes with parameter binding, and
// field-encrypted parameters with field encryption.
bool params_described(const wpi_stmt *stmt)
{
    const bool fe = stmt->con->fe_mode == 1;
    for (const wpi_desc *d : {&stmt->ipd, &stmt->fe_ipd}) {
        if (d == &stmt->fe_ipd && !fe)
            break;
        for (uint32_t i = 1; i <= d->count; i++) {
            const ipd_rec *r = wpi_ipd_rec(d, i);
            if (r == nullptr || r->described != 1)
                return false;
        }
    }
    return true;
}

} // namespace

bool wpi_param_next(const wpi_stmt *stmt, wpi_param_walk *w, wpi_param_ref *out)
{
    if (w->number == 0)
        w->total = wpi_get_all_param_count(stmt);
    if (w->number >= w->total)
        return false;
    const uint32_t i = ++w->number;
    const bool fe = wpi_stmt_get_fe_flag(stmt, static_cast<int32_t>(i)) == 1;
    // Without the rewrite's account of the markers every one is the text's.
    const c2p_info *c = stmt->fe_rewritten != 0 ? stmt->c2p : nullptr;
    const bool constant = c != nullptr && i <= c->marks_len && c->marks[i - 1] == 1;
    out->number = i;
    out->fe = fe;
    out->constant = constant;
    out->ipd_no = fe ? ++w->enc : ++w->plain;
    out->ir = wpi_ipd_rec(fe ? &stmt->fe_ipd : &stmt->ipd, out->ipd_no);
    out->apd = constant ? &stmt->fe_apd : stmt->cur_apd;
    out->apd_no = constant ? ++w->consts : ++w->own;
    return true;
}

namespace
{

// Without field encryption every marker is the text's own and its records
// carry its number: no walk is needed.
bool plain_param(const wpi_stmt *stmt, uint32_t number, wpi_param_ref *out)
{
    out->number = number;
    out->fe = false;
    out->constant = false;
    out->ipd_no = number;
    out->ir = wpi_ipd_rec(&stmt->ipd, number);
    out->apd = stmt->cur_apd;
    out->apd_no = number;
    return number != 0 && number <= stmt->ipd.count;
}

template <typename Pred> bool find_param(const wpi_stmt *stmt, wpi_param_ref *out, Pred &&pred)
{
    wpi_param_walk w{};
    while (wpi_param_next(stmt, &w, out))
        if (pred(*out))
            return true;
    return false;
}

} // namespace

bool wpi_param_at(const wpi_stmt *stmt, uint32_t number, wpi_param_ref *out)
{
    if (stmt->con->fe_mode != 1)
        return plain_param(stmt, number, out);
    return find_param(stmt, out, [&](const wpi_param_ref &p) { return p.number == number; });
}

bool wpi_param_bound_as(const wpi_stmt *stmt, uint32_t no, bool constant, wpi_param_ref *out)
{
    if (stmt->con->fe_mode != 1)
        return !constant && plain_param(stmt, no, out);
    return find_param(stmt, out, [&](const wpi_param_ref &p) {
        return p.constant == constant && p.apd_no == no;
    });
}

namespace
{

using param_ref = wpi_param_ref;

// From parameter first on: the ones before it are only counted.
template <typename Fn> int32_t for_each_param(const wpi_stmt *stmt, uint32_t first, Fn &&fn)
{
    wpi_param_walk w{};
    param_ref p{};
    while (wpi_param_next(stmt, &w, &p)) {
        if (p.number < first)
            continue;
        if (p.ir == nullptr)
            return WPI_ERR_PARAM_ROWS;
        int32_t r = fn(p);
        if (r != 0)
            return r;
    }
    return 0;
}

// The type a parameter is sent and converted in (see wpi_param_send_type).
int32_t send_type(const param_ref &p, dtype_info *out)
{
    const ad_rec *ar = p.apd_no <= p.apd->count ? wpi_ad_rec(p.apd, p.apd_no) : nullptr;
    return wpi_param_send_type(p.ir, ar, out);
}

// An output parameter whose type came from the binding keeps it in its
// record, where the reply's value is read by it; the record owns a copy of
// an object type's tree.
int32_t keep_out_type(const param_ref &p, const dtype_info &t)
{
    auto *r = const_cast<ipd_rec *>(p.ir);
    if (r->col.desc_state == 1 || direction_class(r->direction) == 0)
        return 0;
    dtype_info &own = r->col.dtype;
    if (own.type_desc != t.type_desc &&
        (t.type_desc == nullptr || own.type_desc == nullptr || !wpi_type_is_same(&own, &t))) {
        wpi_free_type_desc(&own);
        if (t.type_desc != nullptr)
            return wpi_copy_dtype_with_new_desc(&own, &t) < 0 ? WPI_ERR_OUT_OF_MEMORY : 0;
    }
    own.type = t.type;
    own.length = t.length;
    own.scale = t.scale;
    return 0;
}

int32_t write_descriptions(wpi_stmt *stmt, msgbuf *buf)
{
    return for_each_param(stmt, 1, [&](const param_ref &p) -> int32_t {
        const ipd_rec *r = p.ir;
        dtype_info t{};
        int32_t rc = send_type(p, &t);
        if (rc < 0)
            return rc;
        if (!p.fe && (rc = keep_out_type(p, t)) < 0)
            return rc;
        int32_t type = t.type, prec = t.length, scale = t.scale;
        if (t.type <= 2 && (t.scale == 7 || t.scale == 8))
            prec = t.char_length;
        // The server sees an encrypted parameter as the bytes it stores.
        if (p.fe) {
            type = 18;
            prec = WPI_FENC_VALUE_MAX;
            scale = 0;
        }
        // An object parameter carries its type's client form, whose length
        // stands in the precision word.
        const bool obj = !p.fe && wpi_dtype_is_obj(&t) != 0 && t.type_desc != nullptr;
        if (obj)
            prec = static_cast<int32_t>(wpi_type_pack_to(stmt->con->msg_version, nullptr, &t));
        msgbuf_write_1byte(buf, static_cast<uint8_t>(direction_class(r->direction)));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(type));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(prec));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(scale));
        if (obj)
            wpi_type_pack(stmt->con, buf, &t);
        return 0;
    });
}

constexpr int16_t kCLobHandle = 999;
constexpr int16_t kCRset = 1000;
constexpr int64_t kLobInRowMax = 16384;
// The conversion writes at most this much of one value: the row buffer's
// largest size.
constexpr int64_t kConvertCap = 67141632;

// The byte length of a NUL-terminated text: a 16-bit NUL ends UTF-16 text.
int64_t terminated_len(const void *data, int32_t local_code)
{
    if (data == nullptr)
        return 0;
    if (local_code == PG_UTF16) {
        const auto *p = static_cast<const uint8_t *>(data);
        int64_t n = 0;
        while (p[n] != 0 || p[n + 1] != 0)
            n += 2;
        return n;
    }
    return static_cast<int64_t>(strlen(static_cast<const char *>(data)));
}

// The value of a result-set parameter: the bound statement's id on the
// primary. 0, or the code of a handle that cannot stand for a result set.
int32_t rset_value(const wpi_stmt *stmt, const void *data, std::vector<uint8_t> &out)
{
    if (data == nullptr || stmt->con->rw_active == 1)
        return WPI_ERR_INVALID_DATA_BUFFER;
    void *h = nullptr;
    memcpy(&h, data, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_STMT) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    const auto *bound = static_cast<const wpi_stmt *>(h);
    if (bound->usable == 0 || bound->svr_stmt_id[0] < 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    uint8_t v[6];
    wv::store_le16(v, 4);
    wv::store_le32(v + 2, static_cast<uint32_t>(bound->svr_stmt_id[0]));
    out.insert(out.end(), v, v + 6);
    return 0;
}

// One parameter row into out from parameter first on: 0, 1 with a record
// naming the parameter and the row, -1 a hard failure, 99 when parameter
// *stop wants its data at execution (*ord and *fe_ord the numbers of the
// next ordinary and encrypted records, one of them its own). Values are
// converted from the bound C type into the server form of the parameter's
// described type; warnings of the conversion are recorded and the value
// goes; an encrypted parameter's value is encrypted after its conversion.
int32_t fill_row(wpi_stmt *stmt, msgbuf *buf, int64_t row, uint32_t first,
                 std::vector<uint8_t> &out, std::vector<uint8_t> &scratch,
                 std::vector<uint8_t> &enc, uint32_t *stop, uint32_t *ord, uint32_t *fe_ord)
{
    wpi_con *con = stmt->con;
    const int32_t r = for_each_param(stmt, first, [&](const param_ref &p) -> int32_t {
        const uint32_t i = p.number;
        const ipd_rec *ir = p.ir;
        const wpi_desc *apd = p.apd;
        auto fail = [&](int32_t code) {
            wpi_stmt_add_err(stmt, code, nullptr, static_cast<int32_t>(i), row + 1);
            return 1;
        };
        if (direction_class(ir->direction) == 1)
            return 0;
        const ad_rec *ar = p.apd_no <= apd->count ? wpi_ad_rec(apd, p.apd_no) : nullptr;
        if (ar == nullptr || ar->bound != 1)
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        int16_t ctype = ar->dtype.concise_type;
        dtype_info type{};
        if (int32_t rc = wpi_param_send_type(ir, ar, &type); rc < 0)
            return fail(rc);
        if (ctype == kCDefault)
            ctype = static_cast<int16_t>(wpi_dtype_ctype_mapping(type.type, type.scale));
        void *data = nullptr;
        // The constants bound as encrypted parameters are one value each,
        // the same in every parameter set.
        const int64_t at = p.constant ? 0 : row;
        int64_t len = wpi_param_elem(apd, ar, ctype, at, &data);
        const bool var_len = wpi_ctype_is_fix_len(ctype) == 0;
        if (data == nullptr && len != -1 && !wpi_is_need_data_len(len) && !(len == 0 && var_len))
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        if (ctype == kCChar && ar->zone.local_code == PG_UTF16 && len > 0 && (len & 1) != 0)
            len--;
        // LOB locators travel with the LOB calls.
        if (ctype == kCLobHandle && len != -1)
            return fail(WPI_ERR_PARAM_ROWS);
        if (wpi_is_need_data_len(len)) {
            // The records of the other kind before this one: the number
            // less its own kind's.
            *stop = i;
            *ord = p.fe ? i - p.ipd_no + 1 : p.ipd_no;
            *fe_ord = p.fe ? p.ipd_no : i - p.ipd_no + 1;
            return WSQL_NEED_DATA;
        }
        if (len == WPI_NTS && var_len)
            len = terminated_len(data, ctype == kCChar ? ar->zone.local_code : 0);
        if (len == -5)
            return fail(WPI_ERR_DEFAULT_PARAM);
        // An encrypted LOB value stays in the row, encrypted: the server
        // knows the parameter as the bytes it stores, and the pieces sent
        // ahead of the execute would carry it in the clear.
        if (len > kLobInRowMax && wpi_dtype_is_lob(type.type) == 1 && !p.fe) {
            if (len > INT32_MAX)
                return fail(WPI_ERR_LOB_TOO_LONG);
            if (ctype == kCChar) {
                uint32_t whole = 0;
                wv_get_valid_chars(static_cast<const char *>(data), static_cast<uint32_t>(len),
                                   ar->zone.local_code, nullptr, &whole);
                len = whole;
            }
            zone_info zone = wpi_param_zone(stmt, ar);
            uint8_t entry[2 + WPI_LOB_HEAD_MAX];
            uint32_t entry_len = 0;
            int32_t rc = wpi_bind_lob_inrow_to_out(stmt, buf, ctype, &type, data, len,
                                                   static_cast<int32_t>(i), row + 1, &zone, entry,
                                                   &entry_len);
            if (rc != 0)
                return rc;
            out.insert(out.end(), entry, entry + 2 + entry_len);
            return 0;
        }
        if (len == -1) {
            out.push_back(0xFE);
            out.push_back(0xFF);
            return 0;
        }
        if (ctype == kCRset) {
            int32_t rc = rset_value(stmt, data, out);
            if (rc < 0)
                return fail(rc);
            return 0;
        }
        if (len < 0 && len != WPI_NTS)
            return fail(WPI_ERR_INVALID_DATA_BUFFER);
        // The room: every conversion of a value of len bytes fits in four
        // times as many; what passes the length word fails below.
        // The scratch area grows once to the largest need and is reused for
        // every value after it.
        const int64_t src = len > 0 ? len : 0;
        const int64_t cap = std::min<int64_t>(kConvertCap, 4 * src + kMaxValueLen + 1);
        if (scratch.size() < static_cast<size_t>(cap))
            scratch.resize(static_cast<size_t>(cap));
        zone_info zone = wpi_param_zone(stmt, ar);
        wpi_desc_rec_fmt fmts{ar->fmt_c.format, ar->fmt2_c.format};
        wpi_set_dynamic_zone_info(&zone, con, &fmts);
        int64_t written = 0, used_chars = 0, used_bytes = 0;
        int32_t rc = wpi_ctype2dtype(data, len, ctype, scratch.data(), cap, &type, &zone, &written,
                                     &used_chars, &used_bytes);
        wpi_release_dynamic_zone_info(&zone, con);
        if (rc < 0)
            return fail(rc);
        if (rc == 70001) {
            // An empty text into a type that has no empty value: NULL.
            out.push_back(0xFE);
            out.push_back(0xFF);
            return 0;
        }
        // The length word's top values are markers: a longer value would
        // read as one. An encrypted value is measured by its cipher text,
        // never shorter than the plain bytes.
        if (written > kMaxValueLen || written < 0)
            return fail(p.fe ? WPI_ERR_FE_TOO_LONG : WPI_ERR_VALUE_TOO_LONG);
        if (rc != 70000)
            wpi_stmt_add_err(stmt, rc, nullptr, static_cast<int32_t>(i), row + 1);
        const uint8_t *value = scratch.data();
        if (p.fe) {
            if (enc.size() < WPI_FENC_VALUE_MAX)
                enc.resize(WPI_FENC_VALUE_MAX);
            uint32_t n = 0;
            int32_t e = wpi_fenc_encrypt(stmt, scratch.data(), static_cast<uint32_t>(written),
                                         ir->fe, enc.data(), &n);
            if (e < 0)
                return fail(e);
            value = enc.data();
            written = n;
        }
        out.push_back(static_cast<uint8_t>(written));
        out.push_back(static_cast<uint8_t>(written >> 8));
        out.insert(out.end(), value, value + written);
        return 0;
    });
    // Below -1: a parameter without its records, the row fails.
    return r < -1 ? (wpi_stmt_add_err(stmt, r), 1) : r;
}

// Parameter no waits for its data; ord and fe_ord number the next records
// of each kind, one of them its own.
void stop_at(wpi_stmt *stmt, msgbuf *buf, int64_t row, uint32_t no, uint32_t ord, uint32_t fe_ord)
{
    dyn_info *d = stmt->dyn;
    d->active = 1;
    d->awaiting = 1;
    d->data_put = 0;
    d->is_null = 0;
    d->error = 0;
    d->streamed = 0;
    d->pending = buf;
    d->row_no = static_cast<uint64_t>(row);
    d->base_row = 0;
    d->param_no = static_cast<uint16_t>(no);
    d->ord_no = static_cast<uint16_t>(ord);
    d->fe_no = static_cast<uint16_t>(fe_ord);
}

} // namespace

void wpi_free_exec_build(wpi_exec_build *b)
{
    delete b;
}

int64_t wpi_param_elem(const wpi_desc *apd, const ad_rec *ar, int16_t ctype, int64_t row,
                       void **data)
{
    const int64_t offset = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    int64_t len = 0;
    wpi_get_nth_row_ad_data(ar, apd->bind_type, apd->ind_bind_type, row, offset, data, &len);
    // An application leaves the buffer length of a fixed-size type 0: its
    // elements lie one type size apart.
    if (apd->bind_type == 0 && wpi_ctype_is_fix_len(ctype) != 0 && ar->data_ptr != nullptr) {
        const int64_t size = wpi_get_fix_ctype_len(ctype);
        if (size > 0)
            *data = static_cast<char *>(ar->data_ptr) + offset + row * size;
    }
    return len;
}

int32_t wpi_req_exec_from(wpi_stmt *stmt, msgbuf *buf, wpi_exec_build *b)
{
    uint16_t *status = stmt->ipd.array_status;
    const uint16_t *op = stmt->cur_apd->array_status;
    int64_t *affected = stmt->cur_apd->affect_rows;
    const bool low_level = level_of(stmt->con) < 10;
    for (; b->row < b->rows; b->row++, b->param = 1) {
        const int64_t r = b->row;
        if (stmt->ipd.rows_processed != nullptr)
            *stmt->ipd.rows_processed = r + 1;
        uint16_t st = kStatusOk;
        if (op != nullptr && op[r] == 1) {
            st = kStatusUnused;
        } else {
            if (b->param == 1)
                b->row_bytes.clear();
            uint32_t stop = 0, ord = 0, fe_ord = 0;
            int32_t rc = fill_row(stmt, buf, r, b->param, b->row_bytes, b->scratch, b->enc, &stop,
                                  &ord, &fe_ord);
            if (rc == WSQL_NEED_DATA) {
                b->param = stop;
                wv::store_le64(buf->send_inline + 24, stmt->batch.n_rows);
                if (wpi_create_stmt_dyn_info(stmt) < 0)
                    return -1;
                stop_at(stmt, buf, r, stop, ord, fe_ord);
                return WSQL_NEED_DATA;
            }
            if (rc < 0) {
                wv::store_le64(buf->send_inline + 24, stmt->batch.n_rows);
                return -1;
            }
            if (rc != 0) {
                // The LOB data this row put on the server goes with it.
                if (stmt->svr_obj_to_clear == 1) {
                    stmt->svr_obj_to_clear = 0;
                    if (wpi_clear_svr_blob(stmt, buf->svr_sel == 1 ? 1 : 0, buf->generation) < 0)
                        return -1;
                }
                st = kStatusError;
                b->failed++;
                b->result = 1;
            } else {
                msgbuf_write(buf, b->row_bytes.data(), static_cast<uint32_t>(b->row_bytes.size()));
                stmt->row_idx[stmt->batch.n_rows++] = static_cast<uint64_t>(r);
                // Data put with command 14 belongs to the execute that
                // follows it: the rows so far go now.
                if (low_level && stmt->svr_obj_to_clear == 1 && r + 1 < b->rows) {
                    stmt->svr_obj_to_clear = 0;
                    int32_t x = wpi_exec_for_put_data(stmt, buf);
                    if (x != 0 && x != 1)
                        return -1;
                }
            }
        }
        if (status != nullptr)
            status[r] = st;
        if (affected != nullptr && st != kStatusOk)
            affected[r] = 0;
        if (st == kStatusError && (stmt->batch.ignore_errs == 0 || b->failed == b->rows)) {
            wv::store_le64(buf->send_inline + 24, stmt->batch.n_rows);
            return -1;
        }
    }
    wv::store_le64(buf->send_inline + 24, stmt->batch.n_rows);
    msgbuf_set_nlen(buf);
    return b->result;
}

// Command 6 or 13: the execute header, the parameter descriptions and one
// row per parameter set; 0, 1 when some rows failed and were left out, -1
// after a record, 99 when the builder stopped for data at execution (its
// place is kept in the statement's data-at-execution record).
int32_t wpi_req_exec(wpi_stmt *stmt, msgbuf *buf)
{
    const uint16_t n = wpi_get_all_param_count(stmt);
    // A new execute ends any exchange an earlier one left.
    wpi_reset_dyn_info(stmt);
    stmt->batch.n_rows = 0;
    stmt->batch.n_sent = 0;
    stmt->plan_sent = 0;
    stmt->svr_obj_to_clear = 0;
    if (n != 0 && !params_described(stmt)) {
        wpi_stmt_add_err(stmt, WPI_ERR_PARAM_ROWS);
        return -1;
    }
    const int32_t server = buf->svr_sel;
    wpi_set_req_exec_head(buf, stmt);
    buf->svr_sel = server;
    if (n == 0) {
        msgbuf_set_nlen(buf);
        return 0;
    }
    if (int32_t rc = write_descriptions(stmt, buf); rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        return -1;
    }
    wpi_desc *apd = stmt->cur_apd;
    const int64_t rows = apd->array_size > 0 ? apd->array_size : 1;
    if (stmt->row_idx_cap < static_cast<uint64_t>(rows)) {
        auto *idx = static_cast<uint64_t *>(mem_alloc(sizeof(uint64_t) * rows));
        if (idx == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (stmt->row_idx != nullptr)
            di_free(&wpi_mem_mgmt, stmt->row_idx);
        stmt->row_idx = idx;
        stmt->row_idx_cap = static_cast<uint64_t>(rows);
    }
    wpi_exec_build local;
    local.rows = rows;
    local.server = server;
    int32_t r = wpi_req_exec_from(stmt, buf, &local);
    if (r == WSQL_NEED_DATA) {
        auto *kept = new (std::nothrow) wpi_exec_build(std::move(local));
        if (kept == nullptr) {
            stmt->dyn->pending = nullptr;
            stmt->dyn->active = 0;
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        wpi_free_exec_build(stmt->dyn->build);
        stmt->dyn->build = kept;
    }
    return r;
}

int32_t wpi_exec_for_put_data(wpi_stmt *stmt, msgbuf *buf)
{
    wv::store_le64(buf->send_inline + 24, stmt->batch.n_rows);
    msgbuf_set_nlen(buf);
    if (buf->svr_sel == -1)
        buf->svr_sel = 0;
    int32_t rc = wpi_msg(stmt->con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = -1;
    } else {
        r = wpi_resp_exec(stmt, buf);
    }
    stmt->batch.n_sent++;
    const int32_t now_sel = buf->svr_sel;
    const uint64_t now_gen = buf->generation;
    wpi_set_req_exec_head(buf, stmt);
    // The same descriptions as the request before this one, which took them.
    (void)write_descriptions(stmt, buf);
    buf->svr_sel = now_sel;
    buf->generation = now_gen;
    stmt->batch.n_rows = 0;
    return r;
}

// Command 90: the parameter count and descriptions, for the server to hold
// the statement's plan before LOB data is put for its parameters.
int32_t wpi_req_pre_exec(msgbuf *buf, wpi_stmt *stmt)
{
    const uint16_t n = wpi_get_all_param_count(stmt);
    if (n != 0 && !params_described(stmt)) {
        wpi_stmt_add_err(stmt, WPI_ERR_PARAM_ROWS);
        return -1;
    }
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_BUILD_PLAN);
    wv::store_le16(buf->send_inline + 20, n);
    if (n != 0) {
        if (int32_t rc = write_descriptions(stmt, buf); rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
    }
    msgbuf_set_nlen(buf);
    return 0;
}

void wpi_req_clear_blob(msgbuf *buf, wpi_stmt *stmt)
{
    wpi_req_nsimple(buf, CMD_FREE_LOB_DATA, stmt);
}

int32_t wpi_req_prepare_opt_exec(wpi_stmt *stmt, msgbuf *buf)
{
    if (wpi_get_all_param_count(stmt) != 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_PARAM_ROWS);
        return -1;
    }
    // The text goes as the prepare writes it (converted, with its zero);
    // the header is the execute one.
    if (wpi_req_prepare(stmt, buf, stmt->sql, 0) < 0)
        return -1;
    exec_fields(buf->send_inline, stmt);
    msgbuf_set_ncmd(buf, CMD_PREPARE_EXEC);
    msgbuf_set_nlen(buf);
    return 0;
}

// Command 91 (93 beyond 65,535 values) from the rewrite: the rewritten text
// as the prepare writes it, then the value descriptions and the one row of
// values as the rewrite built them.
int32_t wpi_req_exec_c2p(wpi_stmt *stmt, msgbuf *buf)
{
    const c2p_info *c = stmt->c2p;
    wpi_con *con = stmt->con;
    const bool wide = c->n_vals > 0xFFFF;
    if (wide && con->msg_version < 14) {
        wpi_stmt_add_err(stmt, WPI_ERR_SVR_VERSION);
        return -1;
    }
    if (wpi_req_prepare(stmt, buf, c->sql, 0) < 0)
        return -1;
    uint8_t *h = buf->send_inline;
    if (!wide) {
        exec_fields(h, stmt);
        wv::store_le16(h + 21, static_cast<uint16_t>(c->n_vals));
        wv::store_le64(h + 24, 1);
        msgbuf_set_ncmd(buf, CMD_PREPARE_EXEC);
    } else {
        memset(h + MSG_HDR_CMD_FIELDS, 0, MSG_HDR_LEN - MSG_HDR_CMD_FIELDS);
        h[20] = static_cast<uint8_t>((con->autocommit == 1 ? 1 : 0) |
                                     (stmt->attrs.cursor_type == 0 ? 2 : 0) |
                                     (stmt->fldr_inner != 0 ? 4 : 0));
        wv::store_le32(h + 21, c->n_vals);
        wv::store_le32(h + 25, 1);
        if (stmt->related != nullptr && stmt->related->cursor != nullptr)
            wv::store_le64(h + 29,
                           static_cast<uint64_t>(wpi_get_cursor_pos(stmt->related->cursor)));
        uint64_t max_rows = stmt->attrs.max_rows;
        if (max_rows == 0 || max_rows > static_cast<uint64_t>(INT64_MAX))
            max_rows = static_cast<uint64_t>(INT64_MAX);
        wv::store_le64(h + 37, max_rows);
        wv::store_le32(h + 46, static_cast<uint32_t>(stmt->attrs.query_timeout));
        wv::store_le32(h + 50, static_cast<uint32_t>(stmt->batch.max_errs));
        msgbuf_set_ncmd(buf, CMD_PREPARE_EXEC32);
    }
    msgbuf_write(buf, c->desc, c->desc_len);
    msgbuf_write(buf, c->data, c->data_len);
    stmt->batch.n_rows = 1;
    msgbuf_set_nlen(buf);
    return 0;
}

void wpi_req_fetch(wpi_stmt *stmt, int64_t start_row, int64_t rows, msgbuf *buf)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_FETCH);
    wv::store_le64(buf->send_inline + 20, static_cast<uint64_t>(start_row));
    wv::store_le64(buf->send_inline + 28, static_cast<uint64_t>(rows));
    wv::store_le32(buf->send_inline + 38, static_cast<uint32_t>(stmt->fetch_pkg_size));
    msgbuf_set_nlen(buf);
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

// Per-row diagnostics of a parameter batch: 1, or -1 with -70101 alone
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
    *balance = static_cast<int32_t>(wv::load_le32(rep + 60));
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
    stmt->diag.exec_id = static_cast<int32_t>(wv::load_le32(rep + 51));
    stmt->more_results = rep[34];
    stmt->no_more_results = 1;
    switch (p.fcode) {
    case 1:
        if (open_result(stmt, buf, p) < 0)
            return -1;
        if (p.cache_len != 0) {
            // The whole result came with its tables: the cache keeps a copy.
            const wpi_rs_reply cached{
                buf->svr_sel == 1 ? 1 : 0, p.format,   wv::load_le16(rep + 44), p.affected, p.rows,
                rep + p.data_pos,          p.data_len, rep + p.cache_pos,       p.cache_len};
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
    int64_t total = static_cast<int64_t>(wv::load_le64(rep + 20));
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
    uint32_t n = wv::load_le32(rep + 28);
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
    uint32_t rows = wv::load_le32(rep + 28);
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
    int64_t total = static_cast<int64_t>(wv::load_le64(rep + 20));
    if (rc == kEndOfData) {
        c->total_rows = total;
        return 100;
    }
    if (rc != 0 && rc != 100 && rc != 126)
        return server_error(stmt, buf, rc);
    uint32_t n = wv::load_le32(rep + 28);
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

// ---- Out values ------------------------------------------------------------------------------

void wpi_free_out_values(wpi_stmt *stmt)
{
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

int32_t wpi_get_out_value(const wpi_stmt *stmt, uint32_t out_no, uint32_t row, const uint8_t **data,
                          int32_t *len)
{
    const wpi_out_vals *o = stmt->out_vals;
    if (o == nullptr || out_no == 0 || out_no > o->params || row >= o->rows)
        return -1;
    uint64_t cell = static_cast<uint64_t>(out_no - 1) * o->rows + row;
    *len = o->len[cell];
    *data = *len >= 0 ? o->section + o->off[cell] : nullptr;
    return 0;
}

namespace
{

constexpr int16_t kParamIO = 2;
constexpr int16_t kParamOut = 4;
constexpr int16_t kSqlRset = 119;
constexpr int32_t kCursorType = 120;

struct out_result {
    bool failed = false;
    bool warned = false;
};

// The per-row no-value marks of a parameter record for rows request rows,
// cleared; false when they cannot be had.
bool clear_row_marks(ipd_rec *ir, uint32_t rows)
{
    if (ir->row_nulls == nullptr || ir->row_nulls_cap < rows) {
        auto *m = static_cast<uint8_t *>(mem_alloc(rows));
        if (m == nullptr)
            return false;
        if (ir->row_nulls != nullptr)
            di_free(&wpi_mem_mgmt, ir->row_nulls);
        ir->row_nulls = m;
        ir->row_nulls_cap = rows;
    }
    memset(ir->row_nulls, 0, ir->row_nulls_cap);
    return true;
}

// An input-output result-set parameter: the statement handle in the
// application's data takes the returned cursor as its result.
int32_t attach_result_set(wpi_stmt *stmt, void *data, int64_t *ind, int64_t *oct, int64_t *second)
{
    void *h = nullptr;
    if (data != nullptr)
        memcpy(&h, data, sizeof h);
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_STMT) == 0)
        return WPI_ERR_INVALID_DATA_BUFFER;
    auto *target = static_cast<wpi_stmt *>(h);
    if (target->usable == 0 || target->con != stmt->con)
        return WPI_ERR_INVALID_DATA_BUFFER;
    wpi_diag_clear(&target->diag);
    target->diag.func_code = 0;
    target->no_more_results = 0;
    target->cursor_svr = stmt->cursor_svr;
    int32_t r = wpi_more_results_low(target, 1);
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
    wpi_lob_state_restart(ir->lob);
    zone_info zone = ar->zone;
    zone.svr_sel = stmt->cursor_svr;
    int64_t put = 0;
    bool complete = false;
    int32_t rc = wpi_fill_lob_data(stmt, ir->lob, ctype, &ir->col.dtype, &zone, val,
                                   static_cast<uint32_t>(len), data, data != nullptr ? cap : 0,
                                   &put, &complete);
    int64_t total = ir->lob->lob_len;
    // Get output data reads the value again from its start.
    wpi_lob_state_restart(ir->lob);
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
    const int64_t offset = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    void *data = nullptr;
    int64_t cap = 0;
    int64_t *ind = nullptr, *oct = nullptr, *second = nullptr;
    wpi_get_nth_row_ad_data_ptr(ar, apd->bind_type, apd->ind_bind_type, app_row, offset, &data,
                                &cap, &ind, &oct, &second);
    auto fail = [&](int32_t code) {
        wpi_stmt_add_err(stmt, code, nullptr, static_cast<int32_t>(no), row_no);
        return -1;
    };
    const dtype_info &type = ir->col.dtype;
    const int16_t ctype = ar->dtype.concise_type;
    if (type.type == kCursorType) {
        if (ir->dtype_fields.concise_type != kSqlRset)
            return fail(WPI_ERR_PARAM_TYPE_MISMATCH);
        if (ir->direction != kParamIO)
            return 0;
        int32_t r = attach_result_set(stmt, data, ind, oct, second);
        return r == WPI_ERR_INVALID_DATA_BUFFER ? fail(r) : r;
    }
    const bool no_value = len == WPI_OUT_NULL || len == WPI_OUT_NO_VALUE;
    if (ctype == kCLobHandle) {
        if (wpi_dtype_is_lob(type.type) != 1)
            return fail(-70004);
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
        if (ind == nullptr)
            return fail(WPI_ERR_IND_PTR);
        wpi_set_ind_oct_len(-1, 0, ind, oct, second);
        return 0;
    }
    if (wpi_dtype_is_lob(type.type) == 1) {
        if (len < 1)
            return fail(WPI_ERR_INVALID_MSG);
        if (val[0] == 2 || val[0] == 4)
            return deliver_outrow_lob(stmt, no, ir, ar, ctype, val, len, data, cap, ind, oct,
                                      second, row_no);
        // In row: the bytes behind the form's head, as any other value.
        wpi_lob_info info;
        wpi_init_lob_info(&info);
        uint32_t size = 0;
        if (wpi_read_inrow_lob_info(con, &info, val, static_cast<uint32_t>(len),
                                    wpi_lob_form_has_table(con, stmt->cursor_svr) ? 1 : 0,
                                    &size) < 0 ||
            info.lob_len < 0 || info.lob_len > WPI_LOB_INROW_SIZE ||
            static_cast<int64_t>(size) + info.lob_len > len)
            return fail(WPI_ERR_INVALID_MSG);
        val += size;
        len = static_cast<int32_t>(info.lob_len);
    }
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
    wpi_set_dynamic_zone_info(&zone, con, &fmts);
    int32_t consumed = 0;
    int64_t written = 0, full = 0;
    int32_t rc = wpi_dtype2ctype(&type, val, static_cast<uint32_t>(len), ctype, data,
                                 cap < 0 ? 0 : cap, &zone, 0, &consumed, &written, &full);
    wpi_release_dynamic_zone_info(&zone, con);
    if (rc < 0)
        return fail(rc);
    wpi_set_ind_oct_len(full, written, ind, oct, second);
    if (rc > 70000) {
        wpi_stmt_add_err(stmt, rc, nullptr, static_cast<int32_t>(no), row_no);
        return 1;
    }
    return 0;
}

} // namespace

int32_t wpi_deliver_out_values(wpi_stmt *stmt, bool per_row, const int64_t *counts)
{
    const wpi_out_vals *o = stmt->out_vals;
    if (o == nullptr)
        return 0;
    const wpi_desc *apd = stmt->cur_apd;
    const uint16_t level = level_of(stmt->con);
    const uint32_t rows = o->rows;
    const int64_t array = apd->array_size > 0 ? apd->array_size : 1;
    bool many = false;
    for (uint32_t i = 0; per_row && i < rows; i++)
        many = many || counts[i] > 1;
    out_result res;
    auto take = [&](int32_t r) {
        res.failed = res.failed || r < 0;
        res.warned = res.warned || r == 1;
    };
    stmt->out_counter = 1;
    uint32_t k = 0;
    for (uint32_t no = 1; no <= stmt->ipd.count; no++) {
        ipd_rec *ir = wpi_ipd_rec(&stmt->ipd, no);
        if (ir == nullptr || direction_class(ir->direction) == 0)
            continue;
        const uint32_t base = k * rows;
        const uint32_t raw = o->count[k++];
        const ad_rec *ar = no <= apd->count ? wpi_ad_rec(apd, no) : nullptr;
        if (ir->direction == 8 || ir->direction == 16)
            stmt->out_streamed = 1;
        const bool bound = ar != nullptr && ar->bound == 1 &&
                           (ir->direction == kParamIO || ir->direction == kParamOut);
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
        const bool skips = per_row && level >= 18 && (raw & 0x80000000u) != 0;
        const uint32_t n = level >= 18 ? raw & 0x7FFFFFFFu : raw;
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
                if (!many)
                    deliver_null(i);
                continue;
            }
            const uint32_t cell = per_row ? next++ : i;
            if (n == 0 || cell >= n || o->len[base + cell] == WPI_OUT_NO_VALUE) {
                ir->row_nulls[i] = 1;
                deliver_null(i);
                continue;
            }
            if (n != 0)
                deliver(i, cell);
        }
    }
    return res.failed ? -1 : res.warned ? 1 : 0;
}

// ---- The road -------------------------------------------------------------------------------

bool wpi_can_exec_retry(wpi_stmt *stmt, int32_t *count)
{
    if (stmt->exec_retry == 0 || stmt->diag.rec_count == 0 || *count > 4)
        return false;
    wpi_diag_rec *last = wpi_get_diag_nth_rec(&stmt->diag, stmt->diag.rec_count);
    if (last == nullptr || (last->code != -3934 && last->code != -3887))
        return false;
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
    int32_t count = 0;
    for (;;) {
        int32_t rc = wpi_msg(stmt->con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            return -1;
        }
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
    stmt_reset_for_prepare_low(stmt);
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int32_t r = wpi_req_prepare(stmt, buf, wpi_fenc_prepare_text(stmt), 0);
    if (r == 0) {
        if (server != -1)
            buf->svr_sel = server;
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            r = -1;
        } else {
            stmt->prepared_client = 1;
            r = wpi_resp_prepare(stmt, buf);
        }
    }
    wpi_release_con_msgbuf(con, buf);
    return r;
}

} // namespace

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
    switch (stmt_is_prepared(stmt)) {
    case 0:
        wpi_stmt_add_err(stmt, WPI_ERR_NOT_PREPARED);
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
    if (stmt->ipd.count > apd->count)
        return true;
    // Markers counted on the client carry no type yet, and the parameter
    // row is converted only to the types the server described.
    if (stmt->ipd.count != 0)
        return true;
    if (apd->array_size == 0)
        return false;
    const int64_t offset = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    const uint16_t *op = apd->array_status;
    for (int64_t r = 0; r < apd->array_size; r++) {
        if (op != nullptr && op[r] == 1)
            continue;
        for (uint32_t j = 1; j <= stmt->ipd.count; j++) {
            const ipd_rec *ir = wpi_ipd_rec(&stmt->ipd, j);
            const ad_rec *ar = wpi_ad_rec(apd, j);
            if (ir == nullptr || ar == nullptr)
                continue;
            if (ar->bound == 1 && (ir->direction == kParamOut || ir->direction == 16))
                return true;
            const int16_t sql_type = ir->dtype_fields.concise_type;
            if (sql_type == 24)
                return true;
            if (ar->bound != 1 || wpi_dtype_is_lob(sql_type) != 1)
                continue;
            void *data = nullptr;
            int64_t len = wpi_get_nth_row_ad_data(ar, apd->bind_type, apd->ind_bind_type, r, offset,
                                                  &data, &len);
            if (wpi_is_need_data_len(len) || len > kLobInRowMax)
                return true;
        }
    }
    return false;
}

} // namespace

int32_t wpi_check_whether_to_reprepare(wpi_stmt *stmt)
{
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
    wpi_stmt *stmt = buf->stmt;
    if (stmt == nullptr ||
        static_cast<int16_t>(wv::load_le16(buf->send_inline + MSG_HDR_CMD)) != CMD_EXECUTE2)
        return WPI_CODE_OK;
    wpi_con *con = stmt->con;
    wpi_reset_desc(&stmt->ipd);
    wpi_reset_desc(&stmt->ird);
    if (con->fe_mode == 1)
        wpi_reset_desc(&stmt->fe_ipd);
    msgbuf *own = wpi_alloc_con_msgbuf(con);
    if (own == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    int32_t r = wpi_req_prepare(stmt, own, wpi_fenc_prepare_text(stmt), 0);
    if (r < 0) {
        wpi_release_con_msgbuf(con, own);
        wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
        return first != nullptr ? first->code : WSQL_ERROR;
    }
    const int32_t sel = buf->svr_sel == 1 ? 1 : 0;
    own->svr_sel = sel;
    own->generation = buf->generation;
    wv::store_le32(own->send_inline + MSG_HDR_STMT_ID,
                   static_cast<uint32_t>(stmt->svr_stmt_id[sel]));
    int32_t rc = wpi_msg_without_rw_switch(con, own);
    if (rc >= 0) {
        int32_t pr = wpi_resp_prepare(stmt, own);
        if (pr < 0) {
            wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
            rc = first != nullptr ? first->code : WSQL_ERROR;
        } else {
            stmt_set_cur_svr_prepared(stmt, sel);
        }
    }
    wpi_release_con_msgbuf(con, own);
    return rc;
}

int32_t wpi_replay_sync_task(wpi_con *con, uint8_t svr_sel, uint64_t generation, const char *sql)
{
    dhstmt h = nullptr;
    if (wpi_alloc_stmt_inner(con, &h) != WSQL_SUCCESS) {
        // The failed allocation's record is not the caller's business.
        if (con->diag.rec_count > 0) {
            wpi_diag_rec *last = wpi_get_diag_nth_rec(&con->diag, con->diag.rec_count);
            wpi_deinit_diag_rec(last);
            wpi_init_diag_rec(last);
            con->diag.rec_count--;
        }
        return WSQL_ERROR;
    }
    auto *stmt = static_cast<wpi_stmt *>(h);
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
    if (con->rw_active != 1)
        return 0;
    if (stmt->prepared_primary == 1) {
        __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
        return 0;
    }
    if (stmt->prepared_other == 1) {
        uint16_t f = stmt->diag.func_code;
        if (f == 1 || f == 33)
            return 1;
        int32_t r = prepare_for_exec(stmt, 0);
        if (r != 0 && r != 1)
            return -1;
        __atomic_store_n(&con->svr_selector, 0, __ATOMIC_RELEASE);
        return 0;
    }
    return __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
}

int32_t wpi_exec_low(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    if (stmt->cursor_open == 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_OPEN);
        return WSQL_ERROR;
    }
    if (stmt->from_cache == 1) {
        // Prepared from the result-set cache: the cached result of these
        // values, else the statement is prepared on the server now.
        int32_t cached = 0;
        if (wpi_rs_exec_from_cache(stmt, stmt->cached_params, &cached)) {
            if (stmt->result_no == -1)
                stmt->result_no = 1;
            return cached;
        }
        const int32_t pr = prepare_for_exec(stmt, -1);
        if (pr != WSQL_SUCCESS && pr != WSQL_SUCCESS_WITH_INFO)
            return WSQL_ERROR;
    }
    if (stmt_is_prepared(stmt) == 0) {
        wpi_stmt_add_err(stmt, WPI_ERR_NOT_PREPARED);
        return WSQL_ERROR;
    }
    if (wpi_check_bind_params(stmt) < 0)
        return WSQL_ERROR;
    stmt_reset_for_close_cursor(stmt);
    stmt->affected_total = 0;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    int32_t server = stmt_choose_server(stmt);
    if (server < 0 || wpi_check_whether_to_reprepare(stmt) < 0) {
        wpi_release_con_msgbuf(con, buf);
        return WSQL_ERROR;
    }
    bool client_only = stmt_is_prepared(stmt) == 1;
    buf->svr_sel = server;
    int32_t r = client_only ? wpi_req_prepare_opt_exec(stmt, buf) : wpi_req_exec(stmt, buf);
    if (r == WSQL_NEED_DATA) {
        // The request waits in the data-at-execution record, which owns the
        // buffer from now on.
        stmt->dyn->build->client_only = client_only ? 1 : 0;
        if (stmt->result_no == -1)
            stmt->result_no = 1;
        return r;
    }
    wpi_exec_build plain;
    plain.server = server;
    plain.client_only = client_only ? 1 : 0;
    r = wpi_exec_finish(stmt, buf, r, &plain);
    wpi_release_con_msgbuf(con, buf);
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
    if (r == 1 && stmt->batch.n_rows == 0)
        r = -1;
    if ((r == 0 || r == 1) && stmt->batch.n_rows == 0 && stmt->batch.n_sent != 0 &&
        wpi_get_all_param_count(stmt) != 0)
        return stmt->diag.rec_count != 0 ? WSQL_SUCCESS_WITH_INFO : WSQL_SUCCESS;
    if (r == 0 || r == 1) {
        buf->svr_sel = b->server;
        r = send_exec(stmt, buf);
        if (some_failed && r == 0)
            r = WSQL_SUCCESS_WITH_INFO;
        if (b->client_only != 0 && (r == 0 || r == 1))
            stmt_set_cur_svr_prepared(stmt, buf->svr_sel);
    }
    if (r < 0 && stmt->svr_obj_to_clear == 1) {
        // The LOB data put for this execute is of no use to the server now.
        wpi_clear_svr_blob(stmt, buf->svr_sel == 1 ? 1 : 0, buf->generation);
    }
    stmt->svr_obj_to_clear = 0;
    if (r >= 0 && stmt->diag.rec_count != 0) {
        r = WSQL_SUCCESS_WITH_INFO;
    } else if (r == 0 && stmt->cursor_open == 0 && stmt->out_streamed == 1) {
        // Streamed out values wait for their hand-out; a procedure call
        // answers 0 all the same.
        stmt->out_pending = 1;
        stmt->cur_out_param = -1;
        if (stmt->diag.func_code != 28)
            r = WSQL_PARAM_DATA_AVAILABLE;
    }
    return r;
}

namespace
{

constexpr int32_t kPlainRoad = INT32_MIN;

// The rewrite's execute: its result, or kPlainRoad when the text goes as it
// stands (not rewritten, or refused by the server as rewritten).
int32_t exec_rewritten(wpi_stmt *stmt)
{
    int32_t r = wpi_exec_c2p_opt(stmt, stmt->sql);
    if (r == kC2pNotRewritten || r == kC2pFailed)
        return kPlainRoad;
    if (r >= 0) {
        if (r == 0 && stmt->diag.rec_count != 0)
            r = WSQL_SUCCESS_WITH_INFO;
        return r;
    }
    const wpi_diag_rec *first =
        stmt->diag.rec_count != 0 ? wpi_get_diag_nth_rec(&stmt->diag, 1) : nullptr;
    if (first != nullptr && first->code == WPI_ERR_NET)
        return r;
    // The statements before the failing one of several have run: sent again
    // as they stand they would run twice.
    if (wpi_c2p_several_stmts(stmt))
        return r;
    wpi_diag_clear(&stmt->diag);
    return kPlainRoad;
}

} // namespace

int32_t wpi_exec_direct_inner(wpi_stmt *stmt, const char *sql, int32_t catalog, int32_t server)
{
    wpi_con *con = stmt->con;
    if (sql == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_SQL_NULL);
        return WSQL_ERROR;
    }
    if (stmt->cursor_open == 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_OPEN);
        return WSQL_ERROR;
    }
    stmt_reset_for_prepare(stmt);
    stmt->catalog_call = catalog == 1 ? 1 : 0;
    stmt->affected_total = 0;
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
        sql = stmt->c2p->sql;
    }
    int32_t c = wpi_stmt_cache_sql(stmt, sql);
    if (c < 0) {
        wpi_stmt_add_err(stmt, c);
        stmt->catalog_call = 0;
        return WSQL_ERROR;
    }
    if (server == -1) {
        // A result of the same text kept by the result-set cache.
        stmt->cached_params = 0;
        int32_t cached = 0;
        if (wpi_rs_exec_from_cache(stmt, 0, &cached)) {
            stmt->catalog_call = 0;
            return cached;
        }
    }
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
    int32_t r = wpi_req_prepare(stmt, buf, stmt->sql, 1);
    if (r == 0) {
        if (server != -1)
            buf->svr_sel = server;
        r = send_exec(stmt, buf);
    }
    wpi_release_con_msgbuf(con, buf);
    stmt->catalog_call = 0;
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
    if (!a.is_exit())
        return;
    bool stmt = h != nullptr && hhead_magic_valid(h, WSQL_HANDLE_STMT) != 0;
    a.fact("exec_id", stmt ? static_cast<wpi_stmt *>(h)->diag.exec_id : -1);
}

} // namespace

WV_EXPORT int16_t wpi_exec(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_exec", h, wpi_args([&](wpi_trc_args &a) { exec_id_fact(a, h); }),
        [&](wpi_stmt *stmt) -> int16_t { return static_cast<int16_t>(wpi_exec_low(stmt)); });
}

WV_EXPORT int16_t wpi_exec_direct(dhstmt h, const char *sql)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_exec_direct", h, wpi_args(sql, [&](wpi_trc_args &a) { exec_id_fact(a, h); }),
        [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_exec_direct_inner(stmt, sql, 0, -1));
        });
}

// The catalog calls' execute-direct: on the primary, traced under its
// internal name.
WV_EXPORT int16_t wpi_exec_direct_catalog(dhstmt h, const char *sql)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_exec_direct2", h, wpi_args([&](wpi_trc_args &a) { a.text("sdbyte*", sql); }),
        [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_exec_direct_inner(stmt, sql, 1, 0));
        });
}

// ---- Positioned execute -----------------------------------------------------------------------

int32_t wpi_exec_cursor_stmt(wpi_stmt *stmt, const msgbuf *reply)
{
    wpi_con *con = stmt->con;
    const int32_t sel = reply->svr_sel == 1 ? 1 : 0;
    if (stmt->related == nullptr) {
        int32_t id = static_cast<int32_t>(wv::load_le32(reply->reply + MSG_HDR_STMT_ID));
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
    msgbuf_set_ncmd(buf, con->svr != nullptr && con->svr->key.svr_version_num > 0x07010280u
                             ? CMD_EXECUTE2
                             : CMD_EXECUTE);
    uint8_t *h = buf->send_inline;
    h[20] = con->autocommit == 1 ? 1 : 0;
    h[23] = stmt->attrs.cursor_type == 0 ? 1 : 0;
    wv::store_le64(h + 32, static_cast<uint64_t>(wpi_get_cursor_pos(stmt->related->cursor)));
    msgbuf_set_nlen(buf);
    buf->svr_sel = sel;
    int32_t rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = -1;
    } else {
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
    int32_t r = wpi_req_pre_exec(buf, stmt);
    if (r == 0) {
        buf->svr_sel = 0;
        int32_t rc = wpi_msg(con, buf);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc);
            r = WSQL_ERROR;
        } else {
            r = wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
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

void wpi_req_more_result(msgbuf *buf, wpi_stmt *stmt, int16_t value)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_MORE_RESULT);
    wv::store_le16(buf->send_inline + 20, static_cast<uint16_t>(value));
    msgbuf_set_nlen(buf);
}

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
    stmt->more_results = buf->reply[34];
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

int32_t wpi_more_results_low(wpi_stmt *stmt, int32_t mode)
{
    wpi_con *con = stmt->con;
    if (stmt->no_more_results == 1) {
        if (stmt->out_streamed == 1) {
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
        if (stmt->cursor_open == 1 && wpi_close_cursor_low(stmt) < 0)
            return WSQL_ERROR;
        return WSQL_NO_DATA;
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    wpi_req_more_result(buf, stmt, static_cast<int16_t>(mode));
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

// ---- Cursor close, explain, cancel -------------------------------------------------------------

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
        if (rc < 0) {
            wpi_release_con_msgbuf(con, buf);
            wpi_stmt_add_err(stmt, rc);
            return WSQL_ERROR;
        }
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
    if (stmt->cursor_open != 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_OPEN);
        return WSQL_ERROR;
    }
    return wpi_close_cursor_low(stmt);
}

int32_t wpi_resp_get_explain(wpi_stmt *stmt, const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    if (rep == nullptr || buf->reply_len < MSG_HDR_LEN) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return WSQL_ERROR;
    }
    stmt->diag.func_code = wpi_sqlret2fcode(wv::load_le16(rep + 20));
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
    if (wpi_sqlret2fcode(wv::load_le16(rep + 20)) != 18)
        return WPI_ERR_INVALID_MSG;
    if (static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE)) < 0)
        return wpi_validate_err_msg(rep, len) < 0 ? WPI_ERR_INVALID_MSG : WPI_CODE_OK;
    wv::ByteReader r(rep, len);
    r.skip(MSG_HDR_LEN);
    r.skip(r.u32le());
    return r.ok() ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}

int32_t wpi_get_explain_inner(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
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

namespace
{

// Copies the records of one area into the statement's.
void take_records(wpi_stmt *stmt, wpi_diag *from)
{
    wpi_copy_diag_info(from, &stmt->diag);
}

} // namespace

// Cancels the running request of the statement's connection from a second
// session on the same server, which asks the server to end the operation
// of the first session.
int32_t wpi_cancel_svr_op(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    int32_t sel = __atomic_load_n(&con->svr_selector, __ATOMIC_ACQUIRE);
    con_svr_info *blk = wpi_xchg_block(con, sel);
    if (blk == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_NOT_OPENED);
        return WSQL_ERROR;
    }
    dhcon h = nullptr;
    int16_t r = wpi_alloc_con_inner(con->env, &h);
    if (r != WSQL_SUCCESS) {
        take_records(stmt, &con->env->diag);
        return r;
    }
    auto *other = static_cast<wpi_con *>(h);
    uint16_t port = blk->key.port;
    wpi_set_con_attr(h, WSQL_ATTR_LOGIN_PORT, reinterpret_cast<void *>(static_cast<intptr_t>(port)),
                     0);
    if (blk->key.ssl_path[0] != '\0') {
        wpi_set_con_attr(h, WSQL_ATTR_SSL_PATH, blk->key.ssl_path, WSQL_NTS);
        wpi_set_con_attr(h, WSQL_ATTR_SSL_PWD, blk->key.ssl_pwd, WSQL_NTS);
    }
    if (blk->key.ukey_name[0] != '\0') {
        wpi_set_con_attr(h, WSQL_ATTR_UKEY_NAME, blk->key.ukey_name, WSQL_NTS);
        wpi_set_con_attr(h, WSQL_ATTR_UKEY_PIN, blk->key.ukey_pin, WSQL_NTS);
    }
    char server[WPI_SERVER_NAME_SIZE + 2];
    if (strchr(blk->key.server, ':') != nullptr)
        snprintf(server, sizeof server, "[%s]", blk->key.server);
    else
        snprintf(server, sizeof server, "%s", blk->key.server);
    int32_t lr = wpi_login_inner(other, server, blk->key.user, blk->key.password);
    if (lr != WSQL_SUCCESS && lr != WSQL_SUCCESS_WITH_INFO) {
        take_records(stmt, &other->diag);
        wpi_free_con_inner(h);
        return WSQL_ERROR;
    }
    dhstmt hs = nullptr;
    int32_t result = wpi_alloc_stmt_inner(h, &hs);
    if (result != WSQL_SUCCESS) {
        take_records(stmt, &other->diag);
    } else {
        auto *inner = static_cast<wpi_stmt *>(hs);
        char text[64];
        snprintf(text, sizeof text, "SP_CANCEL_SESSION_OPERATION(%lld)",
                 static_cast<long long>(blk->key.session_id));
        result = wpi_exec_direct_inner(inner, text, 1, -1);
        if (result != WSQL_SUCCESS && result != WSQL_SUCCESS_WITH_INFO)
            take_records(stmt, &inner->diag);
        wpi_free_stmt_inner(inner, 0);
    }
    wpi_logout_inner(other);
    wpi_free_con_inner(h);
    return result;
}

int32_t wpi_cancel_inner(wpi_stmt *stmt)
{
    wpi_con *con = stmt->con;
    if (os_shared_mutex_try_enter(&con->exchange_mutex) == 1) {
        // Nothing of the connection runs: only the local cursor closes.
        os_shared_mutex_exit(&con->exchange_mutex);
        stmt_reset_for_close_cursor(stmt);
        return WSQL_SUCCESS;
    }
    return wpi_cancel_svr_op(stmt);
}

WV_EXPORT int16_t wpi_get_explain(dhstmt h)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_get_explain", h, wpi_no_args, [&](wpi_stmt *stmt) -> int16_t {
            return static_cast<int16_t>(wpi_get_explain_inner(stmt));
        });
}

WV_EXPORT int16_t wpi_cancel(dhstmt h)
{
    // The statement's records belong to the thread running it; the cancel
    // clears them as every call does.
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>("wpi_cancel", h, wpi_no_args, [&](wpi_stmt *stmt) {
        return static_cast<int16_t>(wpi_cancel_inner(stmt));
    });
}
