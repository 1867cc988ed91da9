// The walks over reply layouts that the round trip's reply check and the
// readers share, so that the two can never disagree about where a field
// lies: descriptor sections, row records and execute replies; and the
// checks of the prepare, execute, fetch, more-results and explain replies.
#include "wpi/wire/reply_walk.h"

#include <string.h>

#include "wpi/wire/conn_int.h"
#include "wpi/core/cursor_rec.h"
#include "wpi/core/desc.h"
#include "wpi/core/obj.h"
#include "wpi/core/rs_cache.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/wire/exec_shared.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/xchg.h"
#include "wv/bdta3.h"

using namespace exec_shared;

namespace
{

constexpr uint16_t kNoValue = 0xFFFD;
constexpr uint16_t kNullWord = 0xFFFE;
constexpr uint16_t kLongWord = 0xFFFF;
constexpr int32_t kTypeArray = 117;
constexpr int32_t kTypeSArray = 122;
constexpr int32_t kTypeRecord = 121;
constexpr int32_t kTypeClass = 119;

std::string_view name_of(wv::ByteReader &r, uint32_t n)
{
    const uint8_t *p = r.bytes(n);
    return p == nullptr ? std::string_view()
                        : std::string_view(reinterpret_cast<const char *>(p), n);
}

// One field at the reader: its data offset (from the reader's start) and
// length; false when it does not fit.
bool walk_field(wv::ByteReader &r, uint32_t *off, int32_t *len)
{
    uint16_t w = r.u16le();
    int64_t n = w;
    if (w == kNullWord) {
        n = WPI_FLD_NULL;
    } else if (w == kLongWord) {
        int32_t l = r.i32le();
        if (l < 0)
            return false;
        n = l;
    }
    if (!r.ok())
        return false;
    if (off != nullptr)
        *off = static_cast<uint32_t>(r.pos());
    if (len != nullptr)
        *len = static_cast<int32_t>(n);
    if (n > 0)
        r.skip(static_cast<size_t>(n));
    return r.ok();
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

// ---- Descriptor sections ------------------------------------------------------------

// The type of a record as the descriptor keeps it.
void wpi_desc_rec_dtype(const wpi_desc_rec_raw &raw, dtype_info *t)
{
    t->type = static_cast<int32_t>(raw.type);
    t->length = static_cast<int32_t>(raw.prec);
    t->scale = static_cast<int32_t>(raw.scale_word);
    t->char_length = 0;
    t->type_desc = nullptr;
    if (raw.type <= 2) {
        uint32_t word = raw.scale_word & 0xFFFFu;
        t->scale = static_cast<int32_t>(word);
        if (word == 7 || word == 8 || word == 0) {
            uint32_t high = raw.scale_word >> 16;
            t->char_length = static_cast<int32_t>(high != 0 ? high : raw.prec);
        }
    }
}

bool wpi_walk_desc_rec(wv::ByteReader &r, bool labels, wpi_desc_rec_raw *out)
{
    wpi_desc_rec_raw v{};
    v.type = r.u32le();
    v.prec = r.u32le();
    v.scale_word = r.u32le();
    v.attr = r.u32le();
    v.flags = r.u16le();
    v.value18 = r.u32le();
    v.value22 = r.u16le();
    uint16_t len[4];
    for (uint16_t &l : len)
        l = r.u16le();
    if (!r.ok())
        return false;
    for (int i = 0; i < 4; i++) {
        if (len[i] > WPI_DESC_REC_NAME_MAX)
            return false;
        v.names[i] = name_of(r, len[i]);
    }
    if (labels) {
        uint16_t n = r.u16le();
        if (n > WPI_DESC_REC_NAME_MAX)
            return false;
        v.has_label = true;
        v.label = name_of(r, n);
    }
    if (v.flags & DESC_FLAG_IDS) {
        v.table_id = r.i32le();
        v.col_id = r.i16le();
    }
    if (v.flags & DESC_FLAG_FE_INFO) {
        v.fe_key = r.u32le();
        uint16_t n = r.u16le();
        if (n > WPI_DESC_REC_NAME_MAX)
            return false;
        v.fe_text = name_of(r, n);
    }
    if (!r.ok())
        return false;
    if (out != nullptr)
        *out = v;
    return true;
}

bool wpi_desc_rec_is_obj(const wpi_desc_rec_raw &rec)
{
    dtype_info t;
    wpi_desc_rec_dtype(rec, &t);
    return wpi_dtype_is_obj(&t) != 0;
}

bool wpi_walk_type_desc(wv::ByteReader &r, int32_t depth)
{
    if (depth > WPI_TYPE_DESC_DEPTH_MAX)
        return false;
    int32_t code = r.i32le();
    if (!r.ok())
        return false;
    switch (code) {
    case kTypeArray:
    case kTypeSArray:
        r.skip(r.u16le());
        r.skip(20);
        return r.ok() && wpi_walk_type_desc(r, depth + 1);
    case kTypeRecord: {
        r.skip(r.u16le());
        r.skip(16);
        uint16_t k = r.u16le();
        for (uint32_t i = 0; i < k && r.ok(); i++)
            if (!wpi_walk_type_desc(r, depth + 1))
                return false;
        return r.ok();
    }
    case kTypeClass: {
        r.skip(r.u16le());
        r.skip(8);
        int32_t kind = r.i32le();
        r.skip(4);
        if (!r.ok())
            return false;
        if (kind == 4) {
            r.skip(10);
            int16_t ckind = r.i16le();
            r.skip(4);
            if (!r.ok())
                return false;
            if (ckind == 3 && !wpi_walk_type_desc(r, depth + 1))
                return false;
            return wpi_walk_type_desc(r, depth + 1);
        }
        uint16_t k = r.u16le();
        for (uint32_t i = 0; i < k && r.ok(); i++)
            if (!wpi_walk_type_desc(r, depth + 1))
                return false;
        return r.ok();
    }
    default:
        r.skip(8);
        return r.ok();
    }
}

bool wpi_walk_desc_section(wv::ByteReader &r, uint32_t n, bool labels, wpi_desc_rec_raw *out)
{
    uint32_t objects = 0;
    for (uint32_t i = 0; i < n; i++) {
        wpi_desc_rec_raw one;
        if (!wpi_walk_desc_rec(r, labels, &one))
            return false;
        objects += wpi_desc_rec_is_obj(one) ? 1 : 0;
        if (out != nullptr)
            out[i] = one;
    }
    // The descriptions follow in the order of the object records.
    uint32_t next = 0;
    for (uint32_t i = 0; i < objects; i++) {
        size_t from = r.pos();
        if (!wpi_walk_type_desc(r))
            return false;
        if (out == nullptr)
            continue;
        while (next < n && !wpi_desc_rec_is_obj(out[next]))
            next++;
        if (next < n)
            out[next++].type_form =
                std::string_view(reinterpret_cast<const char *>(r.data() + from), r.pos() - from);
    }
    return true;
}

// ---- Row records ----------------------------------------------------------------------

bool wpi_walk_row_rec(const uint8_t *base, size_t size, size_t *pos, uint16_t level, uint16_t ncols,
                      uint32_t *off, int32_t *len)
{
    const size_t start = *pos;
    const uint32_t head = 2 + wpi_rowid_width(level);
    wv::ByteReader r(base, size);
    r.skip(start);
    uint16_t rec_len = r.u16le();
    r.skip(head - 2 + 2u * ncols);
    if (!r.ok())
        return false;
    if (rec_len == 0) {
        for (uint16_t i = 0; i < ncols; i++)
            if (!walk_field(r, off ? off + i : nullptr, len ? len + i : nullptr))
                return false;
        *pos = r.pos();
        return true;
    }
    // A record that gives its length holds every field inside it, found
    // through its offset table (after the row id, whatever its width).
    if (rec_len < head + 2u * ncols || rec_len > size - start)
        return false;
    const uint8_t *rec = base + start;
    for (uint16_t i = 0; i < ncols; i++) {
        uint16_t fo = wv::load_le16(rec + head + 2u * i);
        if (fo < head + 2u * ncols || fo >= rec_len)
            return false;
        wv::ByteReader f(rec, rec_len);
        f.skip(fo);
        uint32_t o = 0;
        if (!walk_field(f, &o, len ? len + i : nullptr))
            return false;
        if (off != nullptr)
            off[i] = static_cast<uint32_t>(start + o);
    }
    *pos = start + rec_len;
    return true;
}

bool wpi_walk_row_block(const uint8_t *base, size_t size, size_t *pos, uint16_t level,
                        uint32_t rows, uint16_t ncols)
{
    for (uint32_t i = 0; i < rows; i++)
        if (!wpi_walk_row_rec(base, size, pos, level, ncols, nullptr, nullptr))
            return false;
    return true;
}

// ---- Execute, fetch, more-results and explain replies --------------------------------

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
        return wpi_walk_batches(rep + p.data_pos, p.data_len);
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

// The fast loader's rows stay packed as they came until the application or
// a later fetch takes them: the items must be whole now.
bool packed_rows_fit(const uint8_t *rep, const exec_parts &p)
{
    return p.rows == 0 || wpi_walk_batches(rep + p.data_pos, p.data_len);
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

} // namespace

// Packed column batches laid end to end: each item's u32 at byte 6 is its
// length, at least 1, and the lengths add up to exactly len.
bool wpi_walk_batches(const uint8_t *p, uint32_t len)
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

// The total of a fetch reply (bytes 20-27) against the rows it carries
// (bytes 28-31); the end of the rows carries a total too, other errors none.
bool wpi_fetch_total_is_possible(const uint8_t *rep)
{
    const auto rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    if (rc < 0 && rc != WPI_RET_NO_DATA)
        return true;
    const uint64_t rows = rc == WPI_RET_NO_DATA ? 0 : wv::load_le32(rep + FETCH_RSP_ROWS);
    return total_is_possible(static_cast<int64_t>(wv::load_le64(rep + FETCH_RSP_TOTAL)), rows);
}

// The walk of a next-result reply: an error block, no further result (111),
// or a result set from byte 64 for a query or a procedure call.
bool exec_more_layout(const wpi_stmt *stmt, const uint8_t *rep, uint32_t received, uint16_t level,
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
        // The print text follows the error block, and must lie in the reply
        // as it does after a success.
        const int64_t at = wpi_validate_err_msg(rep, end);
        if (at < 0)
            return false;
        p.print_len = wv::load_le32(rep + EXEC_RSP_PRINT_LEN);
        p.print_pos = static_cast<size_t>(at);
        if (p.print_len > end - static_cast<uint64_t>(at))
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
        if (p.ret == WPI_RET_ROW_DIAGS) {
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

int32_t wpi_validate_fetch(const wpi_con *con, const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    uint32_t len = buf->reply_len;
    int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    if (!wpi_fetch_total_is_possible(rep))
        return WPI_ERR_INVALID_MSG;
    if (rc < 0)
        return rc == WPI_RET_NO_DATA || wpi_validate_err_msg(rep, len) >= 0 ? WPI_CODE_OK
                                                                            : WPI_ERR_INVALID_MSG;
    uint32_t rows = wv::load_le32(rep + FETCH_RSP_ROWS);
    if (rows == 0)
        return rc == 0 ? WPI_ERR_INVALID_MSG : WPI_CODE_OK;
    const wpi_stmt *stmt = buf->stmt;
    if (stmt == nullptr)
        return WPI_CODE_OK;
    // Packed batches, unpacked now (2) or kept packed (1), are whole items.
    if (stmt->cursor != nullptr && (stmt->cursor->kind == 1 || stmt->cursor->kind == 2))
        return wpi_walk_batches(rep + MSG_HDR_LEN, len - MSG_HDR_LEN) ? WPI_CODE_OK
                                                                      : WPI_ERR_INVALID_MSG;
    size_t pos = MSG_HDR_LEN;
    return wpi_walk_row_block(rep, len, &pos, level_of(con), rows, stmt->ird.count) && pos == len
               ? WPI_CODE_OK
               : WPI_ERR_INVALID_MSG;
}

int32_t wpi_validate_more_result(const wpi_con *con, const msgbuf *buf)
{
    exec_parts p;
    return exec_more_layout(buf->stmt, buf->reply, buf->reply_len, level_of(con), &p)
               ? WPI_CODE_OK
               : WPI_ERR_INVALID_MSG;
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

// ---- Prepare replies --------------------------------------------------------------------

namespace
{

// A statement that ran before and whose change the standby refused (-710)
// is prepared again on the primary of a read-write pair: the reply then
// only names the statement kind, which must be one that carries no
// descriptors.
bool standby_refused_rerun(const wpi_con *con, wpi_stmt *stmt)
{
    if (con->rw_active != 1 || stmt == nullptr || stmt->executed == 0 || stmt->diag.rec_count == 0)
        return false;
    const wpi_diag_rec *first = wpi_get_diag_nth_rec(&stmt->diag, 1);
    return first != nullptr && first->code == -710;
}

int32_t validate_rerun_kind(const uint8_t *rep, uint32_t len)
{
    switch (wpi_sqlret2fcode(wv::load_le16(rep + PREP_RSP_KIND))) {
    case 16:
    case 17:
    case 70:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
        return WPI_CODE_OK;
    case 68: {
        wv::ByteReader r(rep, len);
        r.skip(MSG_HDR_LEN);
        const uint32_t n = r.u32le();
        return r.ok() && n <= WPI_DESC_REC_NAME_MAX && n <= r.left() ? WPI_CODE_OK
                                                                     : WPI_ERR_INVALID_MSG;
    }
    default:
        return WPI_ERR_INVALID_MSG;
    }
}

} // namespace

int32_t wpi_validate_prepare(const wpi_con *con, const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    uint32_t len = buf->reply_len;
    if (static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE)) < 0)
        return wpi_validate_err_msg(rep, len) < 0 ? WPI_ERR_INVALID_MSG : WPI_CODE_OK;
    if (standby_refused_rerun(con, buf->stmt))
        return validate_rerun_kind(rep, len);
    bool labels = buf->stmt != nullptr && buf->stmt->svr_stmt_byte != 0;
    wv::ByteReader r(rep, len);
    r.skip(MSG_HDR_LEN);
    if (!wpi_walk_desc_section(r, wv::load_le16(rep + PREP_RSP_PARAMS), false, nullptr) ||
        !wpi_walk_desc_section(r, wv::load_le16(rep + PREP_RSP_COLUMNS), labels, nullptr))
        return WPI_ERR_INVALID_MSG;
    return WPI_CODE_OK;
}
