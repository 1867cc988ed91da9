// Data at execution: wpi_param_data and wpi_put_data drive an execute that
// stopped for a parameter's value; LOB values too long for the parameter
// row go to the server ahead of the execute in pieces (commands 14 and 26)
// and stand in the row as the server's head (or 0 below protocol level 10);
// the same wpi_param_data hands out streamed output parameters. The read-
// write pair's repeat of a simple command lives here too.
#include "wpi/stmt/put_data.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/codec.h"
#include "wpi/stmt/bind_param.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wpi/stmt/cursor_name.h"
#include "wpi/core/desc.h"
#include "wpi/stmt/exec.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/stmt/set_pos.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wv/utl_str.h"
#include "wv/wpi_mem_track.h"
#include "wv/wv_codepage.h"

namespace
{

constexpr int16_t kCNchar = 0;
constexpr int16_t kCBinary = 12;
constexpr int16_t kCDefault = 30;
constexpr int32_t kBlob = 12;
constexpr int32_t kClob = 19;
constexpr int64_t kFixArea = 32767;
constexpr uint64_t kGrowWhole = 1048576;
constexpr uint16_t kEntryLob = 0xFFF9; // -7: the value is the server's LOB head
constexpr uint16_t kEntryNull = 0xFFFE;

uint32_t head_len(const uint8_t *head)
{
    return head[0] == 4 ? WPI_LOB_HEAD_MAX : WPI_LOB_HEAD_SHORT;
}

// The C type a value of the record is read as.
int16_t ctype_of(const ad_rec *ar, const dtype_info &type)
{
    int16_t c = ar->dtype.concise_type;
    if (c == kCDefault)
        c = static_cast<int16_t>(wpi_dtype_ctype_mapping(type.type, type.scale));
    return c;
}

// The value buffer holds at least need bytes: it grows on the heap, never
// past WPI_DYN_BUF_SIZE.
bool reserve(dyn_info *d, uint64_t need)
{
    if (need <= d->value_cap)
        return true;
    if (need > WPI_DYN_BUF_SIZE)
        return false;
    uint64_t cap = std::max<uint64_t>(need, static_cast<uint64_t>(d->value_cap) * 2);
    // Past a megabyte the value is a large one: the buffer takes its whole
    // room at once, whose pages become memory only as the data fills them,
    // and no further growth copies what came before.
    if (cap > kGrowWhole)
        cap = WPI_DYN_BUF_SIZE;
    cap = std::min<uint64_t>(cap, WPI_DYN_BUF_SIZE);
    auto *p = static_cast<uint8_t *>(
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(cap), __FILE__, __LINE__));
    if (p == nullptr)
        return false;
    memcpy(p, d->value_buf, d->value_len);
    if (d->value_buf != d->value_inline)
        di_free(&wpi_mem_mgmt, d->value_buf);
    d->value_buf = p;
    d->value_cap = static_cast<uint32_t>(cap);
    return true;
}

// At the end of an exchange a grown buffer is given back when it is large:
// a statement that once took a big value holds no megabytes afterwards.
void shrink(dyn_info *d)
{
    d->value_len = 0;
    if (d->value_buf != d->value_inline && d->value_cap > WPI_DAE_KEEP) {
        di_free(&wpi_mem_mgmt, d->value_buf);
        d->value_buf = d->value_inline;
        d->value_cap = WPI_DYN_INLINE;
    }
}

// The exchange ends: the request buffer and the builder's place go.
void end_exchange(wpi_stmt *stmt, dyn_info *d)
{
    if (d->pending != nullptr)
        wpi_release_con_msgbuf(stmt->con, d->pending);
    d->pending = nullptr;
    wpi_free_exec_build(d->build);
    d->build = nullptr;
    d->active = 0;
    d->streamed = 0;
    d->data_put = 0;
    d->is_null = 0;
    shrink(d);
}

// A failed exchange: nothing more is taken until the next execute.
void fail_exchange(wpi_stmt *stmt, dyn_info *d)
{
    end_exchange(stmt, d);
    d->error = 1;
}

// The byte length of a terminated text: a 16-bit NUL ends UTF-16 text.
int64_t nts_len(const void *data, int32_t code)
{
    if (data == nullptr)
        return 0;
    if (code == PG_UTF16)
        return static_cast<int64_t>(wv_mb_len(static_cast<const char *>(data), 1));
    return static_cast<int64_t>(strlen(static_cast<const char *>(data)));
}

// The whole characters of a code page at the start of n bytes.
void whole_chars(const uint8_t *p, uint64_t n, int32_t code, uint64_t *bytes, uint64_t *chars)
{
    uint32_t b = 0, c = 0;
    wv_get_valid_chars(reinterpret_cast<const char *>(p), static_cast<uint32_t>(n), code, &c, &b);
    *bytes = b;
    *chars = c;
}

// The bytes of n up to where the converter's reading of UTF-8 from p stops
// at a character cut by the end: each lead takes the bytes its length says,
// whatever they are.
uint64_t utf8_whole_bytes(const uint8_t *p, uint64_t n)
{
    uint64_t bytes = 0, chars = 0;
    whole_chars(p, n, PG_UTF8, &bytes, &chars);
    return bytes;
}

// A converted LOB value: the output of wpi_ctype2dtype for the whole input.
struct converted {
    wpi_lib_bytes own;
    wpi_lib_bytes *area = &own; // the exchange's area when it has one
    size_t n = 0;
    const uint8_t *data() const { return area->p; }
    size_t size() const { return n; }
};

// The room the conversion of len bytes is given.
int64_t lob_out_cap(const wpi_stmt *stmt, int64_t len, int16_t ctype, const dtype_info *type,
                    const zone_info *zone)
{
    int64_t cap = len;
    if (ctype == kCBinary && type->type == kClob)
        cap = 2 * len + 10;
    else if (ctype == kCNchar && type->type == kClob &&
             zone->local_code != stmt->con->cnvt_info.svr_code)
        cap = 4 * len;
    return cap < 16 ? 16 : cap;
}

// One run of wpi_ctype2dtype into dst: its result, *written its bytes.
int32_t convert_run(wpi_stmt *stmt, const void *data, int64_t len, int16_t ctype,
                    const dtype_info *type, const zone_info *zone_in, uint8_t *dst, int64_t cap,
                    int64_t *written)
{
    zone_info zone = *zone_in;
    wpi_desc_rec_fmt fmts{nullptr, nullptr};
    wpi_set_dynamic_zone_info(&zone, stmt->con, &fmts);
    int64_t chars = 0, used = 0;
    int32_t rc = wpi_ctype2dtype(data, len, ctype, dst, cap, type, &zone, written, &chars, &used);
    wpi_release_dynamic_zone_info(&zone, stmt->con);
    return rc;
}

// wpi_cnvt_lob_data: 70000 or the conversion's result (negative codes as
// they come), WPI_ERR_OUT_OF_MEMORY when memory fails.
int32_t cnvt_lob_data(wpi_stmt *stmt, const void *data, int64_t len, int16_t ctype,
                      const dtype_info *type, const zone_info *zone_in, converted *out)
{
    const int64_t cap = lob_out_cap(stmt, len, ctype, type, zone_in);
    // Room only: the conversion writes what is read.
    if (!out->area->room(static_cast<size_t>(cap)))
        return WPI_ERR_OUT_OF_MEMORY;
    int64_t written = 0;
    int32_t rc = convert_run(stmt, data, len, ctype, type, zone_in, out->area->p, cap, &written);
    if (rc < 0)
        return rc;
    out->n = static_cast<size_t>(written);
    return rc;
}

// ---- A value in two parts -------------------------------------------------------------
//
// The bytes that wait in the value buffer (a) and the application's next
// piece (b) are one text. Where the text is cut between them only a
// character's few bytes need to be in one place: the rest of each part is
// read where it lies, and the result is the same as for the text joined.

// The bytes of the text a, then b, at i.
inline uint8_t byte_of(const uint8_t *a, uint64_t an, const uint8_t *b, uint64_t i)
{
    return i < an ? a[i] : b[i - an];
}

// Whether no sequence the UTF-8 converter may read crosses position at of
// the text: a byte from 0xC0 to 0xF7 leads two to four bytes whatever
// follows it, every other byte stands alone, and no lead among the three
// bytes before at reaches past it. The converter's walk from the start then
// stops at at, and a run of it from at reads as the walk through it would.
bool utf8_seam_at(const uint8_t *a, uint64_t an, const uint8_t *b, uint64_t at)
{
    for (uint64_t i = at >= 3 ? at - 3 : 0; i < at; i++) {
        const uint8_t c = byte_of(a, an, b, i);
        if (c >= 0xC0 && c < 0xF8) {
            const uint64_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (i + len > at)
                return false;
        }
    }
    return true;
}

// The whole characters of a piece held in two parts (p, then q) in a server
// code page whose reading goes from the start: p and the first bytes of q in
// one small place, then the rest of q from where that reading stopped.
// False when this cannot be had so (another code page, p too long, or an
// invalid character met near the cut): the caller joins the piece.
constexpr uint64_t kSeamMax = 64; // bytes of p read in the small place
constexpr uint64_t kSeamLook = 8; // bytes of q with them

bool whole_chars_split(const uint8_t *p, uint64_t pn, const uint8_t *q, uint64_t qn, int32_t code,
                       uint64_t *bytes, uint64_t *chars)
{
    if (pn > kSeamMax || (code != PG_UTF8 && code != PG_GB18030))
        return false;
    uint8_t seam[kSeamMax + kSeamLook];
    const uint64_t look = std::min(qn, kSeamLook);
    memcpy(seam, p, pn);
    memcpy(seam + pn, q, look);
    uint64_t sb = 0, sc = 0;
    whole_chars(seam, pn + look, code, &sb, &sc);
    if (look == qn) {
        *bytes = sb;
        *chars = sc;
        return true;
    }
    // The reading must have passed the cut and stopped only for the end of
    // the small place (a character takes at most four bytes).
    if (sb <= pn || sb + 3 < pn + look)
        return false;
    uint64_t rb = 0, rc = 0;
    whole_chars(q + (sb - pn), qn - (sb - pn), code, &rb, &rc);
    *bytes = sb + rb;
    *chars = sc + rc;
    return true;
}

// One round trip of a put-data piece on a buffer of its own; the first
// piece fixes the server every later piece of the value goes to. The bytes
// travel from where they lie: the request holds only its head, and for a
// piece in two parts the few bytes of the first (first_n of them, ahead of
// the n at p).
int32_t put_piece(wpi_stmt *stmt, msgbuf *exec_buf, const uint8_t *p, uint32_t n, int32_t chars,
                  int32_t index, uint8_t *head, const uint8_t *first = nullptr,
                  uint32_t first_n = 0)
{
    wpi_con *con = stmt->con;
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    wpi_req_put_data_side(buf, stmt, p, first_n + n, chars, index, head);
    if (first_n != 0) {
        // The length in the header already counts them.
        msgbuf_write(buf, first, first_n);
        buf->side_data = n != 0 ? p : nullptr;
        buf->side_len = n;
    }
    buf->svr_sel = exec_buf->svr_sel == -1 ? 0 : exec_buf->svr_sel;
    if (exec_buf->svr_sel != -1)
        buf->generation = exec_buf->generation;
    int32_t r;
    int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc);
        r = -1;
    } else {
        r = head != nullptr ? wpi_resp_put_data2(&stmt->diag, buf, &con->cnvt_info, head)
                            : wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
        if (r >= 0) {
            exec_buf->svr_sel = buf->svr_sel;
            exec_buf->generation = buf->generation;
            r = 0;
        }
    }
    // The application's memory is not the buffer's after this round trip.
    buf->side_data = nullptr;
    buf->side_len = 0;
    wpi_release_con_msgbuf(con, buf);
    return r;
}

// The plan goes before any LOB data of the execute; below protocol level 10
// the rows of the request that came before go first, as the data put with
// command 14 belongs to the execute that follows it.
int32_t plan_or_flush(wpi_stmt *stmt, msgbuf *exec_buf)
{
    if (stmt->con->msg_version < 10 && stmt->batch.n_rows > 0) {
        int32_t r = wpi_exec_for_put_data(stmt, exec_buf);
        if (r != 0 && r != 1)
            return -1;
        stmt->plan_sent = 1;
        return 0;
    }
    if (stmt->plan_sent == 1)
        return 0;
    int32_t server = 0;
    uint64_t generation = 0;
    int32_t r = wpi_generate_pln(stmt, &server, &generation);
    if (r != 0 && r != 1)
        return -1;
    stmt->plan_sent = 1;
    if (exec_buf->svr_sel == -1) {
        exec_buf->svr_sel = server;
        exec_buf->generation = generation;
    }
    return 0;
}

// The pieces of a value held in two parts, the buffered bytes a and the
// application's piece b, sent as the pieces of their concatenation (at most
// max bytes, whole characters of the server's code page): a piece inside
// either part goes from where it lies, and so does one that spans both when
// a's share of it is a few bytes (they go in the request ahead of b's); a
// longer spanning piece is made whole in the value buffer (a is that
// buffer's start). The last characters left incomplete are the tail (out),
// kept for the next piece. 0, or -1 after a record.
int32_t put_two_parts(wpi_stmt *stmt, dyn_info *d, const uint8_t *b, uint64_t bn, int32_t type,
                      uint8_t *tail, uint32_t *tail_len)
{
    const uint64_t an = d->value_len;
    const uint64_t total = an + bn;
    const int32_t param = d->param_no;
    const int64_t row = static_cast<int64_t>(d->row_no + d->base_row) + 1;
    const uint32_t max = stmt->con->msg_version >= 10 ? WPI_PUT_PIECE26 : WPI_PUT_PIECE14;
    uint8_t *head = stmt->con->msg_version >= 10 ? d->blob_head : nullptr;
    const int32_t svr_code = stmt->con->cnvt_info.svr_code;
    *tail_len = 0;
    uint64_t at = 0;
    while (at < total) {
        const uint64_t n = std::min<uint64_t>(max, total - at);
        // The piece: `first` bytes of a, then from p.
        const uint8_t *first = nullptr;
        uint64_t keep = 0;
        const uint8_t *p;
        uint64_t whole = n, chars = n;
        if (at + n <= an) {
            p = d->value_buf + at;
        } else if (at >= an) {
            p = b + (at - an);
        } else {
            first = d->value_buf + at;
            keep = an - at;
            p = b;
            const bool split =
                keep <= kSeamMax && (type == kBlob || whole_chars_split(first, keep, b, n - keep,
                                                                        svr_code, &whole, &chars));
            if (!split) {
                // The spanning piece, at most max bytes: it fits the buffer.
                if (!reserve(d, n)) {
                    wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY, nullptr, param, row);
                    return -1;
                }
                memmove(d->value_buf, d->value_buf + at, keep);
                memcpy(d->value_buf + keep, b, n - keep);
                // What b gave is now read from the buffer: b moves on.
                b += n - keep;
                bn -= n - keep;
                d->value_len = static_cast<uint32_t>(n);
                return put_two_parts(stmt, d, b, bn, type, tail, tail_len);
            }
        }
        if (type != kBlob) {
            if (first == nullptr)
                whole_chars(p, n, svr_code, &whole, &chars);
            if (at + n == total && whole != n) {
                // An incomplete character at the end waits for the next
                // piece: at most a character's bytes.
                if (n - whole > 4) {
                    wpi_stmt_add_err(stmt, WPI_ERR_STRING_INCOMPLETE, nullptr, param, row);
                    return -1;
                }
                *tail_len = static_cast<uint32_t>(n - whole);
                for (uint64_t i = whole; i < n; i++)
                    tail[i - whole] = first == nullptr ? p[i] : byte_of(first, keep, p, i);
                if (whole == 0)
                    break;
            } else if (whole == 0) {
                wpi_stmt_add_err(stmt, WPI_ERR_STRING_INCOMPLETE, nullptr, param, row);
                return -1;
            }
        }
        int32_t r;
        if (whole <= keep)
            r = put_piece(stmt, d->pending, first, static_cast<uint32_t>(whole),
                          static_cast<int32_t>(chars), param - 1, head);
        else
            r = put_piece(stmt, d->pending, p, static_cast<uint32_t>(whole - keep),
                          static_cast<int32_t>(chars), param - 1, head, first,
                          static_cast<uint32_t>(keep));
        if (r < 0)
            return -1;
        at += whole;
        if (*tail_len != 0)
            break;
    }
    return 0;
}

// UTF-8 text that waits in the value buffer (a) and the next piece (b) into
// the server's code page without joining them: the converter reads one
// character at a time from the start, so its runs over a up to the cut of
// a's last whole character, over the few bytes around the end of a, and
// over the rest of b write what one run over the joined text writes,
// provided no character crosses where a run ends (utf8_seam_at). False when
// such places are not found near the end of a (the caller joins the parts);
// else *result is lob_to_svr's.
bool convert_across(wpi_stmt *stmt, dyn_info *d, int16_t ctype, const dtype_info *type,
                    const zone_info *zone, const uint8_t *b, uint64_t bn, int32_t *result)
{
    const uint8_t *a = d->value_buf;
    const uint64_t an = d->value_len;
    const uint64_t a_end = utf8_whole_bytes(a, an);
    if (!utf8_seam_at(a, an, b, a_end))
        return false;
    uint64_t j = 0;
    while (j <= kSeamLook && !utf8_seam_at(a, an, b, an + j))
        j++;
    if (j > kSeamLook || j > bn)
        return false;
    // The text taken ends where the joined text's reading, which passes the
    // place j of b, stops at the end of b.
    const uint64_t b_end = j + utf8_whole_bytes(b + j, bn - j);
    const int32_t param = d->param_no;
    const int64_t row = static_cast<int64_t>(d->row_no + d->base_row) + 1;
    converted out;
    if (d->build != nullptr)
        out.area = &d->build->lob_out;
    const int64_t cap = lob_out_cap(stmt, static_cast<int64_t>(an + b_end), ctype, type, zone);
    if (!out.area->room(static_cast<size_t>(cap))) {
        wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY, nullptr, param, row);
        *result = -1;
        return true;
    }
    uint8_t seam[8 + kSeamLook];
    memcpy(seam, a + a_end, an - a_end);
    memcpy(seam + (an - a_end), b, j);
    const struct {
        const uint8_t *p;
        uint64_t n;
    } runs[3] = {{a, a_end}, {seam, an - a_end + j}, {b + j, b_end - j}};
    int64_t w = 0;
    for (const auto &run : runs) {
        if (run.n == 0)
            continue;
        int64_t made = 0;
        const int32_t rc = convert_run(stmt, run.p, static_cast<int64_t>(run.n), ctype, type, zone,
                                       out.area->p + w, cap - w, &made);
        if (rc < 0) {
            wpi_stmt_add_err(stmt, rc, nullptr, param, row);
            *result = -1;
            return true;
        }
        w += made;
    }
    out.n = static_cast<size_t>(w);
    uint8_t *head = stmt->con->msg_version >= 10 ? d->blob_head : nullptr;
    *result = wpi_put_lob_data(stmt, d->pending, out.data(), out.size(), param - 1, type->type,
                               param, row, head);
    // What was not taken stays for the next piece: less than a character,
    // which the buffer always has room for.
    memcpy(d->value_buf, b + b_end, bn - b_end);
    d->value_len = static_cast<uint32_t>(bn - b_end);
    return true;
}

// wpi_put_lob_data_to_svr: the buffered bytes and the new piece, cut to
// whole characters in the local code page, converted and sent; the tail
// waits in the value buffer for the next piece. 0 or -1 after a record.
int32_t lob_to_svr(wpi_stmt *stmt, dyn_info *d, int16_t ctype, const dtype_info *type,
                   const zone_info *zone, const uint8_t *piece, uint64_t n)
{
    const int32_t param = d->param_no;
    const int64_t row = static_cast<int64_t>(d->row_no + d->base_row) + 1;
    // Text in the server's own code page into a CLOB, and bytes into a
    // BLOB, are sent as they are: converting would copy them unchanged.
    const wpi_cnvt_info &cv = stmt->con->cnvt_info;
    const bool as_is = (ctype == kCBinary && type->type == kBlob) ||
                       (ctype == kCNchar && type->type == kClob && cv.send_mode == 0 &&
                        zone->local_code != PG_UTF16 && zone->local_code == cv.local_code);
    if (as_is) {
        const uint64_t total = d->value_len + n;
        if (total > static_cast<uint64_t>(INT32_MAX)) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_LENGTH, nullptr, param, row);
            return -1;
        }
        uint8_t tail[8];
        uint32_t tail_len = 0;
        const int32_t r = put_two_parts(stmt, d, piece, n, type->type, tail, &tail_len);
        if (r < 0)
            return r;
        memcpy(d->value_buf, tail, tail_len);
        d->value_len = tail_len;
        return 0;
    }
    // UTF-8 converted by the connection's converter: the waiting bytes and
    // the piece are read where they lie.
    if (ctype == kCNchar && type->type == kClob && zone->local_code == PG_UTF8 &&
        zone->cnvt != nullptr && zone->cnvt->send_mode == 1 && d->value_len != 0 &&
        n > kSeamLook + 4) {
        int32_t r = 0;
        if (convert_across(stmt, d, ctype, type, zone, piece, n, &r))
            return r;
    }
    wpi_lib_bytes joined;
    const uint8_t *all;
    uint64_t total = d->value_len + n;
    if (d->value_len == 0) {
        // Nothing waits: the piece is read where the application holds it.
        all = piece;
    } else if (total <= WPI_DYN_BUF_SIZE && reserve(d, total)) {
        memcpy(d->value_buf + d->value_len, piece, n);
        d->value_len = static_cast<uint32_t>(total);
        all = d->value_buf;
    } else {
        if (!joined.room(static_cast<size_t>(total))) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY, nullptr, param, row);
            return -1;
        }
        memcpy(joined.p, d->value_buf, d->value_len);
        memcpy(joined.p + d->value_len, piece, n);
        all = joined.p;
    }
    uint64_t take = total;
    if (ctype != kCBinary) {
        // Where the converter's reading stops at a character cut by the end.
        uint64_t chars = 0;
        whole_chars(all, total, zone->local_code, &take, &chars);
    }
    converted out;
    if (d->build != nullptr)
        out.area = &d->build->lob_out;
    int32_t rc = cnvt_lob_data(stmt, all, static_cast<int64_t>(take), ctype, type, zone, &out);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc, nullptr, param, row);
        return -1;
    }
    uint8_t *head = stmt->con->msg_version >= 10 ? d->blob_head : nullptr;
    int32_t r = wpi_put_lob_data(stmt, d->pending, out.data(), out.size(), param - 1, type->type,
                                 param, row, head);
    // What was not taken stays for the next piece.
    const uint64_t tail = total - take;
    if (tail > 0 && all != d->value_buf) {
        if (!reserve(d, tail)) {
            wpi_stmt_add_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        memcpy(d->value_buf, all + take, tail);
    } else if (tail > 0) {
        memmove(d->value_buf, all + take, tail);
    }
    d->value_len = static_cast<uint32_t>(tail);
    return r;
}

// The records of the current parameter and what its value is read as.
struct param_view {
    const wpi_desc *apd;
    ad_rec *ar;
    ipd_rec *ir;
    dtype_info type;
    int16_t ctype;
    bool fe;        // an encrypted parameter, of the field-encryption pair
    bool constant;  // a constant the rewrite took out of the text
    zone_info zone; // the value's conversion context
};

// False when the records are gone (the parameters were unbound or the
// descriptor shrank while the exchange waited).
bool view_of(wpi_stmt *stmt, const dyn_info *d, param_view *v)
{
    *v = param_view{};
    // The records as the request builder took them.
    wpi_param_ref p{};
    if (!wpi_param_at(stmt, d->param_no, &p))
        return false;
    const wpi_desc *ipd = p.fe ? &stmt->fe_ipd : &stmt->ipd;
    v->fe = p.fe;
    v->constant = p.constant;
    v->apd = p.apd;
    v->ar = p.apd_no <= p.apd->count ? wpi_ad_rec(p.apd, p.apd_no) : nullptr;
    v->ir = p.ipd_no <= ipd->count ? p.ir : nullptr;
    if (v->ar == nullptr || v->ir == nullptr || v->ar->bound != 1)
        return false;
    if (v->fe && v->ir->fe == nullptr)
        return false;
    // The type the request's description named (a failure there ended the
    // execute before any value was asked for).
    if (wpi_param_send_type(v->ir, v->ar, &v->type) < 0)
        v->type = v->ir->col.dtype;
    v->ctype = ctype_of(v->ar, v->type);
    v->zone = wpi_param_zone(stmt, v->ar);
    return true;
}

// The row of the element a parameter's value is read from: the constants
// bound as encrypted parameters are one value for every parameter set.
int64_t elem_row(const param_view &v, const dyn_info *d)
{
    if (v.constant)
        return 0;
    return static_cast<int64_t>(d->row_no + d->base_row);
}

// The server form of an encrypted parameter into its cipher text in enc:
// 0, or the code that failed it.
int32_t encrypt_value(wpi_stmt *stmt, const param_view &v, const uint8_t *plain, int64_t n,
                      std::vector<uint8_t> &enc, uint32_t *out_len)
{
    if (n > kFixArea)
        return WPI_ERR_FE_TOO_LONG;
    if (enc.size() < WPI_FENC_VALUE_MAX)
        enc.resize(WPI_FENC_VALUE_MAX);
    int32_t e =
        wpi_fenc_encrypt(stmt, plain, static_cast<uint32_t>(n), v.ir->fe, enc.data(), out_len);
    return e < 0 ? e : 0;
}

// The current value into the parameter row: 0, or -1 after a record.
int32_t finish_value(wpi_stmt *stmt, dyn_info *d, std::vector<uint8_t> &row)
{
    const int32_t param = d->param_no;
    const int64_t app_row = static_cast<int64_t>(d->row_no + d->base_row) + 1;
    param_view v;
    if (!view_of(stmt, d, &v)) {
        wpi_stmt_add_err(stmt, WPI_ERR_PARAM_COUNT, nullptr, param, app_row);
        return -1;
    }
    auto put_word = [&](uint16_t w) {
        row.push_back(static_cast<uint8_t>(w));
        row.push_back(static_cast<uint8_t>(w >> 8));
    };
    if (d->is_null == 1) {
        put_word(kEntryNull);
        return 0;
    }
    const bool lob = wpi_dtype_is_lob(v.type.type) == 1;
    if (wpi_ctype_is_fix_len(v.ctype) != 0) {
        put_word(static_cast<uint16_t>(d->value_len));
        row.insert(row.end(), d->value_buf, d->value_buf + d->value_len);
        return 0;
    }
    if (lob && d->streamed == 1) {
        // A tail left after the last piece is not a whole character: the
        // value would lose it.
        if (d->value_len != 0) {
            wpi_stmt_add_err(stmt, WPI_ERR_STRING_INCOMPLETE, nullptr, param, app_row);
            return -1;
        }
        if (stmt->con->msg_version >= 10) {
            put_word(kEntryLob);
            row.insert(row.end(), d->blob_head, d->blob_head + head_len(d->blob_head));
        } else {
            put_word(0);
        }
        return 0;
    }
    int64_t len = d->value_len;
    if (v.ctype == kCNchar && lob) {
        uint32_t whole = 0;
        wv_get_valid_chars(reinterpret_cast<const char *>(d->value_buf), static_cast<uint32_t>(len),
                           v.ar->zone.local_code, nullptr, &whole);
        len = whole;
    }
    // An encrypted LOB stays in the row (see the parameter rows).
    if (lob && len > WPI_LOB_INROW_MAX && !v.fe) {
        zone_info zone = v.zone;
        uint8_t entry[2 + WPI_LOB_HEAD_MAX];
        uint32_t n = 0;
        int32_t rc = wpi_bind_lob_inrow_to_out(stmt, d->pending, v.ctype, &v.type, d->value_buf,
                                               len, param, app_row, &zone, entry, &n);
        if (rc != 0)
            return -1;
        row.insert(row.end(), entry, entry + 2 + n);
        return 0;
    }
    std::vector<uint8_t> out(static_cast<size_t>(std::min<int64_t>(4 * len + 32768, 67141632)));
    zone_info zone = v.zone;
    wpi_desc_rec_fmt fmts{v.ar->fmt_c.format, v.ar->fmt2_c.format};
    wpi_set_dynamic_zone_info(&zone, stmt->con, &fmts);
    int64_t written = 0, chars = 0, used = 0;
    int32_t rc =
        wpi_ctype2dtype(d->value_buf, len, v.ctype, out.data(), static_cast<int64_t>(out.size()),
                        &v.type, &zone, &written, &chars, &used);
    wpi_release_dynamic_zone_info(&zone, stmt->con);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc, nullptr, param, app_row);
        return -1;
    }
    if (rc == 70001) {
        put_word(kEntryNull);
        return 0;
    }
    if (written > 32767 || written < 0) {
        wpi_stmt_add_err(stmt, v.fe ? WPI_ERR_FE_TOO_LONG : WPI_ERR_STRING_TRUNCATED, nullptr,
                         param, app_row);
        return -1;
    }
    if (rc != 70000)
        wpi_stmt_add_err(stmt, rc, nullptr, param, app_row);
    const uint8_t *value = out.data();
    if (v.fe) {
        uint32_t n = 0;
        int32_t e = encrypt_value(stmt, v, out.data(), written, d->build->enc, &n);
        if (e < 0) {
            wpi_stmt_add_err(stmt, e, nullptr, param, app_row);
            return -1;
        }
        value = d->build->enc.data();
        written = n;
    }
    put_word(static_cast<uint16_t>(written));
    row.insert(row.end(), value, value + written);
    return 0;
}

// The hand-out of streamed output parameters: 101 with the next one, 0 when
// none is left.
int32_t hand_out_streamed(wpi_stmt *stmt, void **value)
{
    if (stmt->out_pending != 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return -1;
    }
    const wpi_desc *apd = stmt->cur_apd;
    const int32_t from = stmt->cur_out_param < 1 ? 1 : stmt->cur_out_param + 1;
    for (uint32_t i = static_cast<uint32_t>(from); i <= stmt->ipd.count; i++) {
        const ipd_rec *ir = wpi_ipd_rec(&stmt->ipd, i);
        const ad_rec *ar = i <= apd->count ? wpi_ad_rec(apd, i) : nullptr;
        if (ir == nullptr || ar == nullptr || ir->col.param_mode == 0 || ar->bound != 1)
            continue;
        if (ir->direction != WSQL_PARAM_OUTPUT_STREAM &&
            ir->direction != WSQL_PARAM_INPUT_OUTPUT_STREAM)
            continue;
        stmt->cur_out_param = static_cast<int16_t>(i);
        if (value != nullptr)
            *value = ar->data_ptr;
        return WSQL_PARAM_DATA_AVAILABLE;
    }
    stmt->out_pending = 0;
    stmt->cur_out_param = -1;
    return WSQL_SUCCESS;
}

} // namespace

wpi_lib_bytes &wpi_lib_bytes::operator=(wpi_lib_bytes &&o) noexcept
{
    if (this != &o) {
        release();
        p = o.p;
        cap = o.cap;
        o.p = nullptr;
        o.cap = 0;
    }
    return *this;
}

void wpi_lib_bytes::release()
{
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
    p = nullptr;
    cap = 0;
}

bool wpi_lib_bytes::room(size_t n)
{
    if (n <= cap)
        return true;
    // A quarter more than an area that no longer fits: the pieces of one
    // value ask for sizes a few bytes apart.
    const size_t want = cap != 0 ? std::max(n, cap + cap / 4) : n;
    release();
    p = static_cast<uint8_t *>(
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(want), __FILE__, __LINE__));
    if (p == nullptr)
        return false;
    cap = want;
    return true;
}

int32_t wpi_put_lob_data(wpi_stmt *stmt, msgbuf *exec_buf, const uint8_t *data, uint64_t len,
                         int32_t index, int32_t type, int32_t param, int64_t row, uint8_t *head)
{
    if (len > static_cast<uint64_t>(INT32_MAX)) {
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_DATA_LENGTH, nullptr, param, row);
        return -1;
    }
    const uint32_t max = head != nullptr ? WPI_PUT_PIECE26 : WPI_PUT_PIECE14;
    const int32_t svr_code = stmt->con->cnvt_info.svr_code;
    uint64_t at = 0;
    do {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(max, len - at));
        int32_t chars = static_cast<int32_t>(n);
        if (type != kBlob) {
            uint64_t whole = 0, nchars = 0;
            whole_chars(data + at, n, svr_code, &whole, &nchars);
            // A piece never splits a character; the value's end must be
            // whole.
            const bool last = at + n == len;
            if ((last && whole != n) || (whole == 0 && n != 0)) {
                wpi_stmt_add_err(stmt, WPI_ERR_STRING_INCOMPLETE, nullptr, param, row);
                return -1;
            }
            n = static_cast<uint32_t>(whole);
            chars = static_cast<int32_t>(nchars);
        }
        if (put_piece(stmt, exec_buf, data + at, n, chars, index, head) < 0)
            return -1;
        at += n;
    } while (at < len);
    return 0;
}

int32_t wpi_bind_lob_inrow_to_out(wpi_stmt *stmt, msgbuf *buf, int16_t ctype,
                                  const dtype_info *type, const void *data, int64_t len,
                                  int32_t param, int64_t row, const zone_info *zone, uint8_t *entry,
                                  uint32_t *entry_len)
{
    if (plan_or_flush(stmt, buf) < 0)
        return -1;
    converted out;
    int32_t rc = cnvt_lob_data(stmt, data, len, ctype, type, zone, &out);
    if (rc < 0) {
        wpi_stmt_add_err(stmt, rc, nullptr, param, row);
        return 1;
    }
    if (stmt->con->msg_version >= 10) {
        uint8_t head[WPI_BLOB_HEAD_ROOM] = {};
        wpi_mk_blob_head(head);
        if (wpi_put_lob_data(stmt, buf, out.data(), out.size(), param - 1, type->type, param, row,
                             head) < 0)
            return 1;
        const uint32_t n = head_len(head);
        wv::store_le16(entry, kEntryLob);
        memcpy(entry + 2, head, n);
        *entry_len = n;
        return 0;
    }
    // Below level 10 the server keeps the data for the execute: it must be
    // removed when the execute does not take it.
    stmt->svr_obj_to_clear = 1;
    if (wpi_put_lob_data(stmt, buf, out.data(), out.size(), param - 1, type->type, param, row,
                         nullptr) < 0)
        return 1;
    wv::store_le16(entry, 0);
    *entry_len = 0;
    return 0;
}

int32_t wpi_param_data_low(wpi_stmt *stmt, void **value)
{
    if (stmt->out_streamed == 1 && (stmt->dyn == nullptr || stmt->dyn->active == 0))
        return hand_out_streamed(stmt, value);
    dyn_info *d = stmt->dyn;
    if (d == nullptr || d->active == 0 || d->awaiting == 0 || d->error == 1) {
        if (d != nullptr && d->pending != nullptr)
            fail_exchange(stmt, d);
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return -1;
    }
    wpi_exec_build *b = d->build;
    // A failure ends the exchange; LOB data put for it goes from the server.
    auto drop = [&]() {
        if (stmt->svr_obj_to_clear == 1 && d->pending != nullptr) {
            stmt->svr_obj_to_clear = 0;
            wpi_clear_svr_blob(stmt, d->pending->svr_sel == 1 ? 1 : 0, d->pending->generation);
        }
        fail_exchange(stmt, d);
        return -1;
    };
    while (d->data_put == 1) {
        if (finish_value(stmt, d, b->row_bytes) < 0)
            return drop();
        d->data_put = 0;
        d->is_null = 0;
        d->streamed = 0;
        d->value_len = 0;
        wpi_mk_blob_head(d->blob_head);
        b->param = d->param_no + 1u;
        d->active = 0;
        msgbuf *buf = d->pending;
        int32_t r = wpi_req_exec_from(stmt, buf, b);
        if (r == WSQL_NEED_DATA)
            break;
        if (r < 0)
            return drop();
        r = wpi_exec_finish(stmt, buf, r, b);
        end_exchange(stmt, d);
        if (r < 0)
            d->error = 1;
        return r;
    }
    d->streamed = 0;
    // The element the application fills: the same place the parameter rows
    // read a bound value from.
    param_view v;
    if (!view_of(stmt, d, &v)) {
        fail_exchange(stmt, d);
        wpi_stmt_add_err(stmt, WPI_ERR_PARAM_COUNT, nullptr, d->param_no,
                         static_cast<int64_t>(d->row_no + d->base_row) + 1);
        return -1;
    }
    void *p = nullptr;
    wpi_param_elem(v.apd, v.ar, v.ctype, elem_row(v, d), &p);
    if (value != nullptr)
        *value = p;
    d->awaiting = 0;
    return WSQL_NEED_DATA;
}

int32_t wpi_put_data_low(wpi_stmt *stmt, const void *data, int64_t len)
{
    dyn_info *d = stmt->dyn;
    if (d == nullptr || d->active == 0 || (d->awaiting == 1 && d->data_put == 0) || d->error == 1) {
        wpi_stmt_add_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
        return -1;
    }
    const int32_t param = d->param_no;
    const int64_t app_row = static_cast<int64_t>(d->row_no + d->base_row) + 1;
    auto fail = [&](int32_t code) {
        if (code != 0)
            wpi_stmt_add_err(stmt, code, nullptr, param, app_row);
        if (stmt->svr_obj_to_clear == 1 && d->pending != nullptr) {
            stmt->svr_obj_to_clear = 0;
            wpi_clear_svr_blob(stmt, d->pending->svr_sel == 1 ? 1 : 0, d->pending->generation);
        }
        fail_exchange(stmt, d);
        return -1;
    };
    if (data == nullptr && len != 0 && len != -1)
        return fail(WPI_ERR_BUFFER_LEN);
    if (len < -1 && len != WSQL_NTS)
        return fail(WPI_ERR_BUFFER_LEN);
    if (d->is_null == 1 || (len == -1 && d->data_put == 1))
        return fail(WPI_ERR_CONCAT_NULL);
    if (len == -1) {
        d->data_put = 1;
        d->awaiting = 1;
        d->is_null = 1;
        return 0;
    }
    param_view v;
    if (!view_of(stmt, d, &v))
        return fail(WPI_ERR_PARAM_COUNT);
    const bool fixed = wpi_ctype_is_fix_len(v.ctype) != 0;
    if (len == WSQL_NTS)
        len = fixed ? wpi_get_fix_ctype_len(v.ctype) : nts_len(data, v.ar->zone.local_code);
    if (len > INT32_MAX) {
        // The piece is refused; the exchange stays as it was.
        wpi_stmt_add_err(stmt, WPI_ERR_LOB_TOO_LONG, nullptr, param, app_row);
        return -1;
    }
    int32_t result = 0;
    if (fixed) {
        if (d->data_put == 1)
            return fail(WPI_ERR_PUT_DATA_ALREADY);
        if (data == nullptr || len == 0) {
            // Nothing to read, or nothing given: the value is NULL.
            d->is_null = 1;
        } else {
            // A fixed-size value is read whole whatever its positive length
            // says.
            uint8_t area[kFixArea];
            zone_info zone = v.zone;
            wpi_desc_rec_fmt fmts{v.ar->fmt_c.format, v.ar->fmt2_c.format};
            wpi_set_dynamic_zone_info(&zone, stmt->con, &fmts);
            int64_t written = 0, chars = 0, used = 0;
            int32_t rc = wpi_ctype2dtype(data, wpi_get_fix_ctype_len(v.ctype), v.ctype, area,
                                         kFixArea, &v.type, &zone, &written, &chars, &used);
            wpi_release_dynamic_zone_info(&zone, stmt->con);
            if (rc < 0)
                return fail(rc);
            if (rc == 70001) {
                d->is_null = 1;
            } else {
                if (rc > 70000) {
                    wpi_stmt_add_err(stmt, rc, nullptr, param, app_row);
                    result = 1;
                }
                const uint8_t *value = area;
                if (v.fe) {
                    uint32_t n = 0;
                    int32_t e = encrypt_value(stmt, v, area, written, d->build->enc, &n);
                    if (e < 0)
                        return fail(e);
                    value = d->build->enc.data();
                    written = n;
                }
                if (!reserve(d, static_cast<uint64_t>(written)))
                    return fail(WPI_ERR_OUT_OF_MEMORY);
                memcpy(d->value_buf, value, static_cast<size_t>(written));
                d->value_len = static_cast<uint32_t>(written);
            }
        }
    } else if (len > 0) {
        const auto *piece = static_cast<const uint8_t *>(data);
        const uint64_t after = static_cast<uint64_t>(d->value_len) + static_cast<uint64_t>(len);
        const bool lob = wpi_dtype_is_lob(v.type.type) == 1;
        dtype_info type = v.type;
        if (!lob || v.fe) {
            // An encrypted value is gathered whole, LOB or not: it goes in
            // the row, and its cipher text holds at most 32,767 bytes.
            if (after > WPI_DAE_VALUE_MAX)
                return fail(lob ? WPI_ERR_FE_TOO_LONG : WPI_ERR_STRING_TRUNCATED);
            if (!reserve(d, after))
                return fail(WPI_ERR_OUT_OF_MEMORY);
            memcpy(d->value_buf + d->value_len, piece, static_cast<size_t>(len));
            d->value_len = static_cast<uint32_t>(after);
        } else if (d->streamed == 1) {
            if (type.scale == 5)
                type.scale = 0;
            if (lob_to_svr(stmt, d, v.ctype, &type, &v.zone, piece, static_cast<uint64_t>(len)) < 0)
                return fail(0);
        } else if (after <= WPI_DAE_VALUE_MAX) {
            if (!reserve(d, after))
                return fail(WPI_ERR_OUT_OF_MEMORY);
            memcpy(d->value_buf + d->value_len, piece, static_cast<size_t>(len));
            d->value_len = static_cast<uint32_t>(after);
        } else {
            if (plan_or_flush(stmt, d->pending) < 0)
                return fail(0);
            if (stmt->con->msg_version < 10)
                stmt->svr_obj_to_clear = 1;
            if (lob_to_svr(stmt, d, v.ctype, &type, &v.zone, piece, static_cast<uint64_t>(len)) < 0)
                return fail(0);
            d->streamed = 1;
        }
    }
    d->data_put = 1;
    d->awaiting = 1;
    return result;
}

int32_t wpi_rw_syn_simple_op(wpi_con *con, wpi_diag *area, msgbuf *buf, int32_t *success)
{
    *success = 1;
    wpi_diag_clear(area);
    msgbuf_switch_comm_svr(buf);
    buf->generation = con->generation;
    int32_t rc = wpi_msg_without_rw_switch(con, buf);
    if (rc < 0) {
        wpi_diag_add_rec(area, rc, -1, -1, nullptr, con->language, con->local_code);
        return -1;
    }
    if (wpi_resp_nsimple(area, buf, &con->cnvt_info) < 0) {
        // The other server refused: the caller decides what that means for
        // the pair; the refusal is not the caller's error.
        wpi_diag_clear(area);
        *success = 0;
    }
    return 0;
}

// ---- Exported calls --------------------------------------------------------------------

WV_EXPORT int16_t wpi_param_data(dhstmt h, void **value)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_param_data", h, wpi_args(wpi_arg::out_addr{-1, value}), [&](wpi_stmt *stmt) {
            if (stmt->bulk != nullptr)
                return static_cast<int16_t>(wpi_bulk_param_data(stmt, value));
            return static_cast<int16_t>(wpi_param_data_low(stmt, value));
        });
}

WV_EXPORT int16_t wpi_put_data(dhstmt h, void *data, int64_t len)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>(
        "wpi_put_data", h, wpi_args(data, len), [&](wpi_stmt *stmt) {
            if (stmt->bulk != nullptr)
                return static_cast<int16_t>(wpi_bulk_put_data(stmt, data, len));
            return static_cast<int16_t>(wpi_put_data_low(stmt, data, len));
        });
}
