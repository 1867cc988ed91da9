// LOB, BFILE, get-data and put-data requests and their replies. Every reply
// is read through the byte reader over the bytes received, so a reply that
// was not checked (message checking off) still cannot lead a reader past
// its end; a reader stores nothing until the whole reply was read.
#include "wpi/wire/lob_msg.h"

#include <string.h>

#include <algorithm>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/wire/xchg.h"
#include "wv/wpi_mem_track.h"
#include "wv/wvrd.h"

namespace
{

constexpr int32_t kOk = WPI_CODE_OK;
// A reply whose return code is 100 carries no data: the read functions return it as it is and
// store nothing from the body.
constexpr int32_t kNoData = 100;
// The 4-byte unknown mark. read_lob_len turns it into -1 and write_lob_len sends it for -1.
// Without the wide flag, lob_len_fits keeps every real length or place below it.
constexpr uint32_t kUnknown32 = 0xFFFFFFFFu;
// Every body starts right after the header, so each reader below skips exactly this many bytes
// before its first field.
constexpr size_t kBody = MSG_HDR_LEN;
// Header fields of the request for several LOBs' data.
constexpr size_t kArrReqSize = MSG_HDR_CMD_FIELDS; // i32: piece size in KB, plus one
// These are offsets into send_inline, stored directly after start rather than appended. The body
// that follows then holds only the per-LOB entries.
constexpr size_t kArrReqCount = 24;                // u16
// The longest reply of a LOB piece: the header, end mark, length, current
// page and wide place, the piece, its character count and a transport's
// check tail.
constexpr uint32_t kReadReplyMax = MSG_HDR_LEN + 19 + WPI_LOB_PIECE_MAX + 4 + 4;

// Two per-server capabilities. locator makes the length and read requests carry the row id. wide
// makes lengths and places travel in 8 bytes instead of 4, and leaves out the trailing no-page
// address.
struct Flags {
    uint8_t locator;
    uint8_t wide;
};

// The flags the login reply stored for a server (0 the primary); the
// primary's when the other block is gone.
Flags flags_of(const wpi_con *con, int32_t svr_sel)
{
    // For example, svr_sel 1 with no standby block falls back to con->svr. With neither block both
    // flags are 0, so lengths go out as 4 bytes.
    const con_svr_info *blk =
        svr_sel == 1 && con->standby_svr != nullptr ? con->standby_svr : con->svr;
    if (blk == nullptr)
        return {0, 0};
    return {blk->key.lob_locator, blk->key.wide_lob};
}

// Any selector but 1, including -1, is taken as the primary, 0. Every request and reply uses this,
// so a stray value never picks a missing block.
int32_t sel_of(int32_t svr_sel)
{
    return svr_sel == 1 ? 1 : 0;
}

// Without the wide flag a length or place travels in 4 bytes: one from
// 0xFFFFFFFF up would arrive as another place of the LOB (or as the unknown
// mark), so it is refused before anything is sent. unknown_ok lets -1 (the
// unknown mark) through.
bool lob_len_fits(int64_t v, uint8_t wide, bool unknown_ok)
{
    if (v == -1)
        return unknown_ok;
    if (v < 0)
        return false;
    // Example for wide 0: 0xFFFFFFFE fits, while 0xFFFFFFFF and up do not. -1 passes only where
    // unknown_ok is set; any other negative value never does.
    return wide != 0 || v < static_cast<int64_t>(kUnknown32);
}

void write_lob_len(msgbuf *buf, int64_t v, uint8_t wide)
{
    // For wide 0, -1 becomes 0xFFFFFFFF. Every caller has checked other values with lob_len_fits,
    // so the 32-bit cast loses nothing.
    if (wide != 0)
        msgbuf_write_8bytes(buf, static_cast<uint64_t>(v));
    else
        msgbuf_write_4bytes(buf, v == -1 ? kUnknown32 : static_cast<uint32_t>(v));
}

// An all-ones page address (2-byte file, 2-byte group, 4-byte number). The requests append it only
// when the server lacks the wide flag.
void write_no_page(msgbuf *buf)
{
    msgbuf_write_2bytes(buf, 0xFFFF);
    msgbuf_write_2bytes(buf, 0xFFFF);
    msgbuf_write_4bytes(buf, kUnknown32);
}

// The LOB's first page: file, group and number, 8 bytes in all.
void write_page_addr(msgbuf *buf, const wpi_lob_info &i)
{
    msgbuf_write_2bytes(buf, i.page_file);
    msgbuf_write_2bytes(buf, i.page_group);
    msgbuf_write_4bytes(buf, i.page_no);
}

// The page the reader has reached: 2-byte file and 4-byte number, 6 bytes. It holds no group.
void write_cur_page(msgbuf *buf, const wpi_lob_info &i)
{
    msgbuf_write_2bytes(buf, i.cur_file);
    msgbuf_write_4bytes(buf, i.cur_no);
}

// The row id in the form of the server's protocol level: the 8-byte old
// form (little-endian) below level 9, which not every row id has. out holds
// WPI_ROWID_SIZE bytes; *n gets the form's size.
int32_t rowid_form(const wpi_con *con, const wpi_lob_info &i, uint8_t *out, uint32_t *n)
{
    // From level 9 the row id travels as stored, all WPI_ROWID_SIZE bytes, with no conversion.
    if (con->msg_version >= 9) {
        memcpy(out, i.rowid, WPI_ROWID_SIZE);
        *n = WPI_ROWID_SIZE;
        return kOk;
    }
    int64_t id = 0;
    // The old form is built from the connection's layout values. A row id it cannot express fails
    // the conversion, and the request is refused with WPI_ERR_ROWID_VERSION.
    if (wvrd_bin_to_old_rowid(static_cast<uint16_t>(con->epno_bits),
                              static_cast<uint16_t>(con->real_bits),
                              static_cast<uint32_t>(con->max_hpno),
                              static_cast<uint16_t>(con->max_epno), i.rowid, &id) < 0)
        return WPI_ERR_ROWID_VERSION;
    wv::store_le64(out, static_cast<uint64_t>(id));
    *n = 8;
    return kOk;
}

int32_t write_rowid(msgbuf *buf, const wpi_con *con, const wpi_lob_info &i)
{
    uint8_t id[WPI_ROWID_SIZE];
    uint32_t n = 0;
    // A failed row id form is passed up; each caller then withdraws the half-built request through
    // refuse.
    if (int32_t rc = rowid_form(con, i, id, &n); rc != kOk)
        return rc;
    msgbuf_write(buf, id, n);
    return kOk;
}

// Every request begins here. The reset drops anything left from an earlier request, then the
// statement, command and server selector are set. The put-data requests pass -1 as the selector.
void start(msgbuf *buf, int16_t cmd, wpi_stmt *stmt, int32_t svr_sel)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, cmd);
    buf->svr_sel = svr_sel;
}

// A built request is withdrawn when it fails, so that no half of it can be
// sent by mistake.
int32_t refuse(msgbuf *buf, int32_t code)
{
    msgbuf_reset(buf);
    return code;
}

int32_t ret_code(const msgbuf *buf)
{
    // A reply too short for the return code gives WPI_ERR_INVALID_MSG. That code never equals
    // kNoData, so a no-data test fails and the body reader then reports the short reply.
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_RET_CODE);
    int32_t v = r.i32le();
    return r.ok() ? v : WPI_ERR_INVALID_MSG;
}

void add_rec(wpi_diag *area, const wpi_cnvt_info *cnvt, int32_t code)
{
    // The code is recorded with no row or column (-1, -1) and no text, in the connection's
    // language and local character code.
    wpi_diag_add_rec(area, code, -1, -1, nullptr, cnvt->lang_id, cnvt->local_code);
}

// A reply's server error on the handle's area: -1, or 0 when there is none.
// A reply too short for its header is a bad message.
int32_t server_error(wpi_diag *area, const msgbuf *buf, const wpi_cnvt_info *cnvt)
{
    // A missing or header-short reply is recorded as a bad message here, before the shared
    // simple-reply reader is asked for a server error.
    if (buf->reply == nullptr || buf->reply_len < MSG_HDR_LEN) {
        add_rec(area, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    return wpi_resp_nsimple(area, buf, cnvt);
}

// A reader of the body of a received reply.
wv::ByteReader body(const msgbuf *buf)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(kBody);
    return r;
}

// Mirrors write_lob_len: 8 signed bytes when wide, else 4 with 0xFFFFFFFF read as -1. A short body
// leaves the reader failed, and every caller checks r.ok() before storing the value.
int64_t read_lob_len(wv::ByteReader &r, uint8_t wide)
{
    if (wide != 0)
        return r.i64le();
    uint32_t v = r.u32le();
    return v == kUnknown32 ? -1 : static_cast<int64_t>(v);
}

// Tracked allocation tagged with this file and line; the results are released with di_free in
// wpi_free_lob_rs.
void *heap(size_t n)
{
    return di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
}

} // namespace

// ---- Command 29 ------------------------------------------------------------------------------

int32_t wpi_req_get_lob_len(wpi_lob *lob, msgbuf *buf, int32_t is_clob)
{
    const int32_t sel = sel_of(lob->svr_sel);
    const Flags f = flags_of(lob->con, sel);
    const wpi_lob_info &i = lob->info;
    // No statement is attached. The LOB's own selector picks the block whose flags shape both this
    // request and the reply read.
    start(buf, CMD_GET_LOB_LEN, nullptr, sel);
    msgbuf_write_1byte(buf, is_clob != 0 ? 1 : 0);
    msgbuf_write_8bytes(buf, i.lob_id);
    write_page_addr(buf, i);
    // With the locator flag, table id, column id and row id follow the page address. The no-page
    // tail is added only when the server lacks the wide flag.
    if (f.locator != 0) {
        msgbuf_write_4bytes(buf, i.table_id);
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(i.col_id));
        if (int32_t rc = write_rowid(buf, lob->con, i); rc != kOk)
            return refuse(buf, rc);
        if (f.wide == 0)
            write_no_page(buf);
    }
    msgbuf_set_nlen(buf);
    return kOk;
}

int32_t wpi_resp_get_lob_len(wpi_lob *lob, const msgbuf *buf)
{
    const wpi_cnvt_info *cnvt = &lob->con->cnvt_info;
    if (server_error(&lob->diag, buf, cnvt) < 0)
        return -1;
    wv::ByteReader r = body(buf);
    // The wide flag is looked up for buf->svr_sel, which start set from the request, so the reply
    // is read in the width it was asked in.
    int64_t len = read_lob_len(r, flags_of(lob->con, sel_of(buf->svr_sel)).wide);
    if (!r.ok()) {
        add_rec(&lob->diag, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    lob->info.lob_len = len;
    // A 4-byte 0xFFFFFFFF arrives as -1: lob_len becomes -1 and len_known 0, so the length still
    // counts as unknown.
    lob->len_known = len >= 0 ? 1 : 0;
    return 0;
}

// ---- Command 32, LOB ---------------------------------------------------------------------------

int32_t wpi_req_read_lob(wpi_lob *lob, msgbuf *buf, int64_t offset, int32_t is_clob)
{
    const int32_t sel = sel_of(lob->svr_sel);
    const Flags f = flags_of(lob->con, sel);
    // resume may be -1 (no place reached yet), but the offset may not. Either one too large for 4
    // bytes refuses the request before anything is built.
    if (!lob_len_fits(lob->resume, f.wide, true) || !lob_len_fits(offset, f.wide, false))
        return refuse(buf, WPI_ERR_LOB_TOO_LONG);
    const wpi_lob_info &i = lob->info;
    start(buf, CMD_GET_LOB_DATA, nullptr, sel);
    // The byte after the command fields marks the read kind: 0 a LOB, 1 a BFILE (set in
    // wpi_req_read_bfile). wpi_validate_lob_read reads this byte of the sent request to choose its
    // check.
    buf->send_inline[MSG_HDR_CMD_FIELDS] = 0;
    msgbuf_write_1byte(buf, is_clob != 0 ? 1 : 0);
    msgbuf_write_4bytes(buf, i.table_id);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(i.col_id));
    msgbuf_write_8bytes(buf, i.lob_id);
    write_page_addr(buf, i);
    write_cur_page(buf, i);
    write_lob_len(buf, lob->resume, f.wide);
    write_lob_len(buf, offset, f.wide);
    // The piece size asked for depends only on whether the LOB is character or binary.
    msgbuf_write_4bytes(buf, is_clob != 0 ? WPI_LOB_PIECE_CLOB : WPI_LOB_PIECE_BLOB);
    if (f.locator != 0) {
        if (int32_t rc = write_rowid(buf, lob->con, i); rc != kOk)
            return refuse(buf, rc);
        if (f.wide == 0)
            write_no_page(buf);
    }
    msgbuf_set_nlen(buf);
    // The piece is read where it lands; without the room it is still
    // received, only copied once more.
    msgbuf_reserve_reply(buf, kReadReplyMax);
    return kOk;
}

int32_t wpi_resp_read_lob(wpi_lob *lob, const msgbuf *buf, int32_t *count)
{
    const uint8_t *data = nullptr;
    uint32_t len = 0;
    // A piece longer than WPI_LOB_PIECE_MAX is refused by the piece reader, so len is bounded
    // before the copy into inrow.
    const int32_t r = wpi_resp_read_lob_piece(lob, buf, count, &data, &len);
    // kNoData and -1 pass through with inrow and inrow_len left as they were.
    if (r != 0)
        return r;
    memcpy(lob->info.inrow, data, len);
    lob->info.inrow_len = len;
    return 0;
}

int32_t wpi_resp_read_lob_piece(wpi_lob *lob, const msgbuf *buf, int32_t *count,
                                const uint8_t **piece, uint32_t *piece_len)
{
    *piece = nullptr;
    *piece_len = 0;
    const wpi_cnvt_info *cnvt = &lob->con->cnvt_info;
    *count = -1;
    if (server_error(&lob->diag, buf, cnvt) < 0)
        return -1;
    // A no-data reply ends the read before the body is touched: count stays -1 and the LOB info is
    // unchanged.
    if (ret_code(buf) == kNoData)
        return kNoData;
    const uint8_t wide = flags_of(lob->con, sel_of(buf->svr_sel)).wide;
    wv::ByteReader r = body(buf);
    // Body layout: end mark u8, piece length u32, current page file u16 and number u32, the place
    // (4 or 8 bytes), the piece, then an optional character count.
    const uint8_t end = r.u8();
    const uint32_t len = r.u32le();
    const uint16_t cur_file = r.u16le();
    const uint32_t cur_no = r.u32le();
    const int64_t pos = read_lob_len(r, wide);
    // A length above WPI_LOB_PIECE_MAX is never read; data stays null and the reply is recorded as
    // a bad message.
    const uint8_t *data = len <= WPI_LOB_PIECE_MAX ? r.bytes(len) : nullptr;
    // Anything after the data is the piece's character count, whole or not
    // at all.
    int32_t n = -1;
    // Two trailing bytes, for example, leave the reader failed on i32le, and the whole reply is
    // refused below.
    if (r.ok() && !r.at_end())
        n = r.i32le();
    if (data == nullptr || !r.ok()) {
        add_rec(&lob->diag, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    // Nothing is stored until every field was read successfully. get_word goes back to 0 because
    // this read moved the current page.
    wpi_lob_info &i = lob->info;
    i.get_word = 0;
    i.end_of_data = end;
    i.cur_file = cur_file;
    i.cur_no = cur_no;
    lob->resume = pos;
    *count = n;
    *piece = data;
    *piece_len = len;
    return 0;
}

// ---- Command 30 --------------------------------------------------------------------------------

int32_t wpi_req_lob_write(wpi_lob *lob, msgbuf *buf, int32_t first, int32_t last, int64_t offset,
                          const uint8_t *data, uint32_t len, int32_t is_clob)
{
    // Writes and truncations always go to the primary: both the flags and the request's selector
    // are 0.
    const Flags f = flags_of(lob->con, 0);
    if (!lob_len_fits(lob->resume, f.wide, true) || !lob_len_fits(offset, f.wide, false))
        return refuse(buf, WPI_ERR_LOB_TOO_LONG);
    const wpi_lob_info &i = lob->info;
    start(buf, CMD_SET_LOB_DATA, nullptr, 0);
    msgbuf_write_1byte(buf, is_clob != 0 ? 1 : 0);
    // Bit 1 marks the first piece and bit 2 the last, so a write in a single piece sends 3.
    msgbuf_write_1byte(buf, static_cast<uint8_t>((first != 0 ? 1 : 0) | (last != 0 ? 2 : 0)));
    msgbuf_write_8bytes(buf, i.lob_id);
    write_page_addr(buf, i);
    write_cur_page(buf, i);
    write_lob_len(buf, lob->resume, f.wide);
    msgbuf_write_4bytes(buf, i.table_id);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(i.col_id));
    // Unlike the read requests, the write always carries the row id, whether or not the server has
    // the locator flag.
    if (int32_t rc = write_rowid(buf, lob->con, i); rc != kOk)
        return refuse(buf, rc);
    write_lob_len(buf, offset, f.wide);
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, data, len);
    if (f.wide == 0)
        write_no_page(buf);
    msgbuf_set_nlen(buf);
    return kOk;
}

int32_t wpi_resp_lob_write(wpi_lob *lob, const msgbuf *buf, uint32_t *written)
{
    const wpi_cnvt_info *cnvt = &lob->con->cnvt_info;
    if (server_error(&lob->diag, buf, cnvt) < 0)
        return -1;
    wv::ByteReader r = body(buf);
    // Reply layout: bytes written u32, LOB id u64, page address (8 bytes), current page (6 bytes),
    // then the new place in 4 or 8 bytes.
    const uint32_t n = r.u32le();
    const uint64_t lob_id = r.u64le();
    const uint16_t page_file = r.u16le();
    const uint16_t page_group = r.u16le();
    const uint32_t page_no = r.u32le();
    const uint16_t cur_file = r.u16le();
    const uint32_t cur_no = r.u32le();
    const int64_t pos = read_lob_len(r, flags_of(lob->con, sel_of(buf->svr_sel)).wide);
    if (!r.ok()) {
        add_rec(&lob->diag, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    wpi_lob_info &i = lob->info;
    i.lob_id = lob_id;
    i.page_file = page_file;
    i.page_group = page_group;
    i.page_no = page_no;
    i.cur_file = cur_file;
    i.cur_no = cur_no;
    i.get_word = 0;
    // A page file of 0xFFFF, meaning no page, marks the LOB as kind 1, the in-row kind that
    // wpi_append_lob_locator_form tests for. Any other page file gives kind 2.
    i.kind = page_file == 0xFFFF ? 1 : 2;
    lob->resume = pos;
    *written = n;
    return 0;
}

// ---- Command 31 --------------------------------------------------------------------------------

int32_t wpi_req_lob_trunc(wpi_lob *lob, msgbuf *buf, int64_t new_len, int32_t is_clob)
{
    const Flags f = flags_of(lob->con, 0);
    if (!lob_len_fits(new_len, f.wide, false))
        return refuse(buf, WPI_ERR_LOB_TOO_LONG);
    const wpi_lob_info &i = lob->info;
    start(buf, CMD_LOB_TRUNCATE, nullptr, 0);
    msgbuf_write_1byte(buf, is_clob != 0 ? 1 : 0);
    msgbuf_write_8bytes(buf, i.lob_id);
    write_page_addr(buf, i);
    msgbuf_write_4bytes(buf, i.table_id);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(i.col_id));
    if (int32_t rc = write_rowid(buf, lob->con, i); rc != kOk)
        return refuse(buf, rc);
    write_lob_len(buf, new_len, f.wide);
    if (f.wide == 0)
        write_no_page(buf);
    msgbuf_set_nlen(buf);
    return kOk;
}

int32_t wpi_resp_lob_trunc(wpi_lob *lob, const msgbuf *buf, int64_t *len)
{
    const wpi_cnvt_info *cnvt = &lob->con->cnvt_info;
    if (server_error(&lob->diag, buf, cnvt) < 0)
        return -1;
    wv::ByteReader r = body(buf);
    // Reply layout: the new length first (4 or 8 bytes), then the LOB id.
    const int64_t n = read_lob_len(r, flags_of(lob->con, sel_of(buf->svr_sel)).wide);
    const uint64_t lob_id = r.u64le();
    if (!r.ok()) {
        add_rec(&lob->diag, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    wpi_lob_info &i = lob->info;
    i.lob_id = lob_id;
    i.get_word = 0;
    // Reading starts over at the first page: the current page is set from page_group and page_no,
    // and resume becomes 0.
    i.cur_file = i.page_group;
    i.cur_no = i.page_no;
    lob->resume = 0;
    lob->len_known = 1;
    *len = n;
    return 0;
}

// ---- Command 32, BFILE -------------------------------------------------------------------------

int32_t wpi_req_read_bfile(wpi_bfile *bfile, msgbuf *buf, uint64_t offset, uint32_t length,
                           uint8_t flag)
{
    start(buf, CMD_GET_LOB_DATA, nullptr, sel_of(bfile->svr_sel));
    // Kind byte 1 marks a BFILE read for wpi_validate_lob_read. flag, offset and length follow in
    // place of a LOB's ids and pages.
    buf->send_inline[MSG_HDR_CMD_FIELDS] = 1;
    msgbuf_write_1byte(buf, flag);
    msgbuf_write_8bytes(buf, offset);
    msgbuf_write_4bytes(buf, length);
    // Both names are kept terminated within their records.
    const size_t dir_len = strnlen(bfile->dir, WPI_BFILE_DIR_SIZE - 1);
    const size_t name_len = strnlen(bfile->name, WPI_BFILE_NAME_SIZE - 1);
    // Directory and file name each travel as a 2-byte length followed by their bytes, without the
    // terminator.
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(dir_len));
    msgbuf_write(buf, bfile->dir, static_cast<uint32_t>(dir_len));
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(name_len));
    msgbuf_write(buf, bfile->name, static_cast<uint32_t>(name_len));
    msgbuf_write_4bytes(buf, bfile->id);
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_resp_read_bfile(wpi_bfile *bfile, const msgbuf *buf, uint8_t *dst, uint32_t dst_len,
                            uint32_t *len, uint32_t *len2, uint8_t *end)
{
    const wpi_cnvt_info *cnvt = &bfile->con->cnvt_info;
    if (server_error(&bfile->diag, buf, cnvt) < 0)
        return -1;
    // No data is reported as the end with both lengths 0; dst is not written.
    if (ret_code(buf) == kNoData) {
        *end = 1;
        *len = *len2 = 0;
        return kNoData;
    }
    wv::ByteReader r = body(buf);
    const uint8_t e = r.u8();
    const uint32_t n = r.u32le();
    // A piece longer than dst_len refuses the whole reply, so the copy never writes past dst.
    const uint8_t *data = n <= dst_len ? r.bytes(n) : nullptr;
    if (data == nullptr) {
        add_rec(&bfile->diag, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    if (n > 0)
        memcpy(dst, data, n);
    *end = e;
    *len = *len2 = n;
    return 0;
}

// ---- Command 15 --------------------------------------------------------------------------------

int32_t wpi_req_get_data(msgbuf *buf, const wpi_lob_info *info, wpi_stmt *stmt, int32_t is_clob,
                         uint32_t len)
{
    // The selector follows the statement's cursor server. Without a statement the request goes to
    // the primary.
    start(buf, CMD_GET_DATA, stmt, stmt != nullptr ? sel_of(stmt->cursor_svr) : 0);
    msgbuf_write_1byte(buf, is_clob != 0 ? 1 : 0);
    msgbuf_write_4bytes(buf, info->table_id);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->col_id));
    msgbuf_write_8bytes(buf, info->lob_id);
    write_page_addr(buf, *info);
    write_cur_page(buf, *info);
    // get_word is the offset the last get-data reply returned (stored at 1199), sent back so the
    // server resumes inside the current page.
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(info->get_word));
    msgbuf_write_4bytes(buf, len);
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_resp_get_data(wpi_diag *area, wpi_lob_info *info, const msgbuf *buf, uint8_t *dst,
                          uint32_t dst_len, uint32_t *len, const wpi_cnvt_info *cnvt)
{
    if (server_error(area, buf, cnvt) < 0)
        return -1;
    wv::ByteReader r = body(buf);
    const uint8_t end = r.u8();
    const uint32_t n = r.u32le();
    const uint16_t cur_file = r.u16le();
    const uint32_t cur_no = r.u32le();
    // Body layout: end mark, length, current page file and number, and this offset, 13 bytes
    // before the data; wpi_validate_get_data checks the same count.
    const uint16_t off = r.u16le();
    const uint8_t *data = n <= dst_len ? r.bytes(n) : nullptr;
    if (data == nullptr || !r.ok()) {
        add_rec(area, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    if (n > 0)
        memcpy(dst, data, n);
    info->end_of_data = end;
    info->cur_file = cur_file;
    info->cur_no = cur_no;
    info->get_word = off;
    *len = n;
    return 0;
}

// ---- Command 24 --------------------------------------------------------------------------------

int32_t wpi_create_lob_rs_elmts(wpi_lob_rs *rs, int32_t count)
{
    // Earlier elements are always freed first. A count of 0 or less leaves the set empty and
    // returns success.
    wpi_free_lob_rs(rs);
    if (count <= 0)
        return 0;
    auto *e = static_cast<wpi_lob_rs_elmt *>(heap(sizeof(wpi_lob_rs_elmt) * count));
    if (e == nullptr)
        return WPI_ERR_OUT_OF_MEMORY;
    // Zeroed, so every element's data is null until it is filled. A failure part-way can then free
    // the whole set at once.
    memset(e, 0, sizeof(wpi_lob_rs_elmt) * count);
    rs->elmts = e;
    rs->count = count;
    return 0;
}

void wpi_free_lob_rs(wpi_lob_rs *rs)
{
    // Relies on count matching elmts. After a free both are reset, so calling it twice is
    // harmless.
    for (int32_t k = 0; k < rs->count; ++k)
        di_free(&wpi_mem_mgmt, rs->elmts[k].data);
    di_free(&wpi_mem_mgmt, rs->elmts);
    rs->elmts = nullptr;
    rs->count = 0;
}

int32_t wpi_req_get_data_arr(msgbuf *buf, int32_t count, const wpi_lob_get_item *list,
                             wpi_stmt *stmt, int32_t size_kb)
{
    // The count travels as a 16-bit field, so anything above INT16_MAX, or negative, is refused
    // before the request is built.
    if (count < 0 || count > INT16_MAX)
        return refuse(buf, WPI_ERR_INVALID_MSG);
    start(buf, CMD_GET_DATA_ARR, stmt, stmt != nullptr ? sel_of(stmt->cursor_svr) : 0);
    // The piece size in KB, plus one: 64 goes out as 65.
    wv::store_le32(buf->send_inline + kArrReqSize, static_cast<uint32_t>(size_kb + 1));
    wv::store_le16(buf->send_inline + kArrReqCount, static_cast<uint16_t>(count));
    // Each entry is 23 bytes: clob flag, table id, column id, LOB id and page address. No current
    // page is sent, so each LOB is asked for from its start.
    for (int32_t k = 0; k < count; ++k) {
        const wpi_lob_info &i = *list[k].info;
        msgbuf_write_1byte(buf, list[k].is_clob != 0 ? 1 : 0);
        msgbuf_write_4bytes(buf, i.table_id);
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(i.col_id));
        msgbuf_write_8bytes(buf, i.lob_id);
        write_page_addr(buf, i);
    }
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_req_get_data_refs(msgbuf *buf, int32_t count, const wpi_lob_ref *refs, wpi_stmt *stmt,
                              int32_t size_kb)
{
    if (count < 0 || count > INT16_MAX)
        return refuse(buf, WPI_ERR_INVALID_MSG);
    start(buf, CMD_GET_DATA_ARR, stmt, stmt != nullptr ? sel_of(stmt->cursor_svr) : 0);
    wv::store_le32(buf->send_inline + kArrReqSize, static_cast<uint32_t>(size_kb + 1));
    wv::store_le16(buf->send_inline + kArrReqCount, static_cast<uint16_t>(count));
    // The same 23-byte entries as wpi_req_get_data_arr, taken from plain references rather than
    // decoded LOB info.
    for (int32_t k = 0; k < count; ++k) {
        const wpi_lob_ref &i = refs[k];
        msgbuf_write_1byte(buf, i.is_clob != 0 ? 1 : 0);
        msgbuf_write_4bytes(buf, i.table_id);
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(i.col_id));
        msgbuf_write_8bytes(buf, i.lob_id);
        msgbuf_write_2bytes(buf, i.page_file);
        msgbuf_write_2bytes(buf, i.page_group);
        msgbuf_write_4bytes(buf, i.page_no);
    }
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_resp_get_data_arr(const msgbuf *buf, wpi_stmt *stmt, int32_t count,
                              const wpi_lob_get_item *list, wpi_lob_rs *rs)
{
    const wpi_cnvt_info *cnvt = &stmt->con->cnvt_info;
    if (server_error(&stmt->diag, buf, cnvt) < 0)
        return -1;
    // The count indexes the request's list: one above it would read past it.
    // Every length is checked before any element is made.
    wv::ByteReader h(buf->reply, buf->reply_len);
    // The reply's element count sits in the header's command fields, not in the body.
    h.skip(MSG_HDR_CMD_FIELDS);
    const int16_t n = h.i16le();
    bool ok = h.ok() && n >= 0 && n <= count;
    wv::ByteReader r = body(buf);
    // First pass: every length is only skipped, so a reply whose lengths run past the end is
    // refused before any element exists.
    for (int32_t k = 0; ok && k < n; ++k) {
        r.skip(r.u32le());
        ok = r.ok();
    }
    if (!ok) {
        wpi_free_lob_rs(rs);
        add_rec(&stmt->diag, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    // This frees whatever rs held before; an allocation failure is recorded on the statement.
    if (int32_t rc = wpi_create_lob_rs_elmts(rs, n); rc != 0) {
        add_rec(&stmt->diag, cnvt, rc);
        return -1;
    }
    r = body(buf);
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t len = r.u32le();
        const uint8_t *data = r.bytes(len);
        wpi_lob_rs_elmt &e = rs->elmts[k];
        // Row and column come from the request's list at the same index, which is why n above
        // count is refused.
        e.row = list[k].row;
        e.col = list[k].col;
        e.len = len;
        // At least 1 byte, so a zero-length value still has its own buffer and a non-null data
        // pointer.
        e.data = static_cast<uint8_t *>(heap(len > 0 ? len : 1));
        if (e.data == nullptr) {
            wpi_free_lob_rs(rs);
            add_rec(&stmt->diag, cnvt, WPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (len > 0)
            memcpy(e.data, data, len);
    }
    return 0;
}

// ---- Commands 14 and 26 ------------------------------------------------------------------------

void wpi_put_data_set_head(msgbuf *buf, int32_t index)
{
    // The parameter index is stored in the header's command fields; the value goes in the body.
    wv::store_le32(buf->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint32_t>(index));
}

namespace
{

uint32_t head_len(uint8_t kind)
{
    // A head whose first byte is 4 is WPI_LOB_HEAD_MAX long; every other head is
    // WPI_LOB_HEAD_SHORT long.
    return kind == 4 ? WPI_LOB_HEAD_MAX : WPI_LOB_HEAD_SHORT;
}

// Byte length and character count, 4 bytes each, then the bytes themselves.
void put_value(msgbuf *buf, const uint8_t *data, uint32_t len, int32_t chars)
{
    msgbuf_write_4bytes(buf, len);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(chars));
    msgbuf_write(buf, data, len);
}

} // namespace

int32_t wpi_req_put_data(msgbuf *buf, wpi_stmt *stmt, const uint8_t *data, uint32_t len,
                         int32_t chars, int32_t index)
{
    // Put-data requests pass selector -1, left as it is by start.
    start(buf, CMD_PUT_DATA, stmt, -1);
    wpi_put_data_set_head(buf, index);
    put_value(buf, data, len, chars);
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_req_put_data2(msgbuf *buf, wpi_stmt *stmt, const uint8_t *data, uint32_t len,
                          int32_t chars, int32_t index, const uint8_t *head)
{
    start(buf, CMD_PUT_DATA2, stmt, -1);
    wpi_put_data_set_head(buf, index);
    // The head's own first byte decides how many of its bytes go out.
    msgbuf_write(buf, head, head_len(head[0]));
    put_value(buf, data, len, chars);
    msgbuf_set_nlen(buf);
    return 0;
}

int32_t wpi_req_put_data_side(msgbuf *buf, wpi_stmt *stmt, const uint8_t *data, uint32_t len,
                              int32_t chars, int32_t index, const uint8_t *head)
{
    // Without a head this builds CMD_PUT_DATA, with one CMD_PUT_DATA2. Either way the value's
    // bytes are not copied into the buffer.
    start(buf, head != nullptr ? CMD_PUT_DATA2 : CMD_PUT_DATA, stmt, -1);
    wpi_put_data_set_head(buf, index);
    if (head != nullptr)
        msgbuf_write(buf, head, head_len(head[0]));
    msgbuf_write_4bytes(buf, len);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(chars));
    // A zero length leaves no side data, so nothing follows the two count fields.
    buf->side_data = len != 0 ? data : nullptr;
    buf->side_len = len;
    // The length field counts the body written plus the side bytes. For example, 72 bytes written
    // with no head, less the 64-byte header, plus 1000 side bytes gives 1008.
    wv::store_le32(buf->send_inline + MSG_HDR_LEN_FIELD, buf->written - MSG_HDR_LEN + len);
    return 0;
}

int32_t wpi_resp_put_data2(wpi_diag *area, const msgbuf *buf, const wpi_cnvt_info *cnvt,
                           uint8_t *head)
{
    if (server_error(area, buf, cnvt) < 0)
        return -1;
    wv::ByteReader r = body(buf);
    // A negative peek means the body is empty; the reply is then refused instead of reading a
    // head.
    const int kind = r.peek();
    const uint8_t *h = kind >= 0 ? r.bytes(head_len(static_cast<uint8_t>(kind))) : nullptr;
    if (h == nullptr) {
        add_rec(area, cnvt, WPI_ERR_INVALID_MSG);
        return -1;
    }
    // The head's kind byte again sets the copy length; head must hold WPI_LOB_HEAD_MAX bytes for
    // kind 4.
    memcpy(head, h, head_len(h[0]));
    return 0;
}

// ---- Reply checks ------------------------------------------------------------------------------

namespace
{

// The reply's total (body length + 64) equals what was received when the
// dispatcher calls a check; the sums here are 64-bit, so that a length near
// 2^32 cannot wrap past them.
struct Reply {
    // p is the reply's start, total is header plus body length, and rc is the header's return
    // code.
    const uint8_t *p;
    uint64_t total;
    int32_t rc;
};

bool reply_of(const msgbuf *buf, Reply *out)
{
    if (buf->reply == nullptr || buf->reply_len < MSG_HDR_LEN)
        return false;
    out->p = buf->reply;
    // Summed in 64 bits: a length field of 0xFFFFFFFF gives 0x10000003F, above any reply_len, so
    // it is refused at the next check instead of wrapping.
    out->total = static_cast<uint64_t>(wv::load_le32(buf->reply + MSG_HDR_LEN_FIELD)) + kBody;
    // A reply may hold more bytes than its header claims, but never fewer.
    if (out->total > buf->reply_len)
        return false;
    out->rc = static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
    return true;
}

// The length of the piece a read reply carries, after its end mark; 0 when
// the body is shorter than both.
uint32_t piece_len(const Reply &m)
{
    // The reader is bounded by total, so a body shorter than the end mark and length gives 0.
    wv::ByteReader r(m.p + kBody, m.total - kBody);
    r.skip(1);
    return r.u32le();
}

int32_t err_reply(const Reply &m)
{
    // An error reply is checked as a whole by the shared validator; a failure there makes the
    // reply invalid.
    return wpi_validate_err_msg(m.p, static_cast<uint32_t>(m.total)) < 0 ? WPI_ERR_INVALID_MSG
                                                                         : kOk;
}

int32_t body_at_least(const msgbuf *buf, uint64_t n)
{
    Reply m;
    if (!reply_of(buf, &m))
        return WPI_ERR_INVALID_MSG;
    if (m.rc < 0)
        return err_reply(m);
    // For a success reply only the body length is tested against the fixed fields the matching
    // reader takes.
    return m.total >= kBody + n ? kOk : WPI_ERR_INVALID_MSG;
}

uint8_t cap_of(const wpi_con *con, const msgbuf *buf)
{
    return flags_of(con, sel_of(buf->svr_sel)).wide;
}

} // namespace

int32_t wpi_validate_get_data(const msgbuf *buf)
{
    // 13 bytes: end mark 1, length 4, current page file 2 and number 4, and offset 2.
    return body_at_least(buf, 13);
}

int32_t wpi_validate_get_data_arr(const msgbuf *buf)
{
    Reply m;
    if (!reply_of(buf, &m))
        return WPI_ERR_INVALID_MSG;
    if (m.rc < 0)
        return err_reply(m);
    const int16_t n = static_cast<int16_t>(wv::load_le16(m.p + MSG_HDR_CMD_FIELDS));
    if (n < 0)
        return WPI_ERR_INVALID_MSG;
    uint64_t pos = kBody;
    // Each element is a 4-byte length and that many bytes. For example, total 100 with n 2 and
    // lengths 10 and 20 ends at 64+14+24 = 102, which is refused.
    for (int16_t k = 0; k < n; ++k) {
        if (pos + 4 > m.total)
            return WPI_ERR_INVALID_MSG;
        pos += 4 + static_cast<uint64_t>(wv::load_le32(m.p + pos));
        if (pos > m.total)
            return WPI_ERR_INVALID_MSG;
    }
    return kOk;
}

int32_t wpi_validate_put_data2(const msgbuf *buf)
{
    Reply m;
    if (!reply_of(buf, &m))
        return WPI_ERR_INVALID_MSG;
    if (m.rc < 0)
        return err_reply(m);
    if (m.total <= kBody)
        return WPI_ERR_INVALID_MSG;
    // The head's first byte gives its length; the body must hold the whole head.
    return m.total >= kBody + head_len(m.p[kBody]) ? kOk : WPI_ERR_INVALID_MSG;
}

int32_t wpi_validate_get_lob_len(const wpi_con *con, const msgbuf *buf)
{
    // The reply body is only the length: 8 bytes when wide, else 4.
    return body_at_least(buf, cap_of(con, buf) != 0 ? 8 : 4);
}

int32_t wpi_validate_lob_write(const wpi_con *con, const msgbuf *buf)
{
    // 26 bytes of count, LOB id and pages, plus a place of 4 or 8 bytes: 30 or 34.
    return body_at_least(buf, cap_of(con, buf) != 0 ? 34 : 30);
}

int32_t wpi_validate_lob_trunc(const wpi_con *con, const msgbuf *buf)
{
    // New length (4 or 8 bytes) plus the 8-byte LOB id: 12 or 16.
    return body_at_least(buf, cap_of(con, buf) != 0 ? 16 : 12);
}

int32_t wpi_validate_lob_read(const wpi_con *con, const msgbuf *buf)
{
    Reply m;
    if (!reply_of(buf, &m))
        return WPI_ERR_INVALID_MSG;
    if (m.rc < 0)
        return err_reply(m);
    // A no-data reply has no body to check.
    if (m.rc == kNoData)
        return kOk;
    const uint64_t received = buf->reply_len;
    // This reads the request this buffer sent, not the reply. Kind 1 was set by
    // wpi_req_read_bfile.
    if (buf->send_inline[MSG_HDR_CMD_FIELDS] == 1) {
        if (m.total <= 68)
            return WPI_ERR_INVALID_MSG;
        // A BFILE reply needs the header plus end mark and length (69 bytes) and then the whole
        // piece.
        return piece_len(m) + uint64_t{69} <= m.total ? kOk : WPI_ERR_INVALID_MSG;
    }
    // 75 bytes cover the header plus end mark, length and current page; the place comes after.
    if (m.total <= 74)
        return WPI_ERR_INVALID_MSG;
    const uint64_t d = piece_len(m);
    if (d > WPI_LOB_PIECE_MAX)
        return WPI_ERR_INVALID_MSG;
    // Header and fixed fields with a 4-byte place make 79; with an 8-byte place, 83.
    const uint64_t head = cap_of(con, buf) != 0 ? 83 : 79;
    if (m.total <= head - 1 || m.total < d + head)
        return WPI_ERR_INVALID_MSG;
    // Exactly header and piece, or 4 bytes more for a trailing character count. For example, with
    // head 79 and piece 100, only 179 or 183 bytes received pass.
    if (received == d + head)
        return kOk;
    return received == d + head + 4 && m.total >= d + head + 4 ? kOk : WPI_ERR_INVALID_MSG;
}

// ---- Locator forms
// -------------------------------------------------------------------------------

uint32_t wpi_lob_form_size(const wpi_con *con)
{
    // The locator form's size follows the protocol level, matching rowid_form's full or 8-byte row
    // id.
    return con->msg_version >= 9 ? WPI_LOB_FORM_FULL : WPI_LOB_FORM_OLD;
}

namespace
{

// Table id, column id and row id from offset 21 of a whole form.
void read_table_info(const wpi_con *con, wv::ByteReader &r, wpi_lob_info &i)
{
    // Table id and column id come first, then the row id in the level's form.
    i.table_id = r.u32le();
    i.col_id = static_cast<int16_t>(r.u16le());
    if (con->msg_version >= 9) {
        // A short form gives no id bytes, and the rowid is left as it was. The caller's r.ok()
        // then refuses the form.
        const uint8_t *id = r.bytes(WPI_ROWID_SIZE);
        if (id != nullptr)
            memcpy(i.rowid, id, WPI_ROWID_SIZE);
        return;
    }
    const uint64_t old = r.u64le();
    // Zeroed before conversion, so a form too short for the old id leaves zeros instead of old
    // bytes.
    memset(i.rowid, 0, sizeof i.rowid);
    if (r.ok())
        wvrd_bin_from_old_rowid(
            static_cast<uint16_t>(con->epno_bits), static_cast<uint16_t>(con->real_bits),
            static_cast<uint32_t>(con->max_hpno), static_cast<uint16_t>(con->max_epno),
            static_cast<int64_t>(old), i.rowid);
}

} // namespace

int32_t wpi_read_inrow_lob_info(const wpi_con *con, wpi_lob_info *info, const uint8_t *bytes,
                                uint32_t len, int32_t with_table, uint32_t *size)
{
    // The short form has no table fields; with them the size follows the protocol level.
    const uint32_t need = with_table != 0 ? wpi_lob_form_size(con) : WPI_LOB_FORM_SHORT;
    if (bytes == nullptr || len < need)
        return WPI_ERR_INVALID_MSG;
    // The reader is bounded by need rather than len, so bytes beyond the form are never read.
    wv::ByteReader r(bytes, need);
    // Work is done on a copy; info is replaced only when the whole form was read.
    wpi_lob_info i = *info;
    r.skip(1);
    i.kind = 1;
    i.lob_id = r.u64le();
    // The in-row form's length word, 4 bytes.
    i.lob_len = r.u32le();
    if (with_table != 0) {
        r.skip(12);
        read_table_info(con, r, i);
    }
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    i.decoded = 1;
    *info = i;
    *size = need;
    return 0;
}

int32_t wpi_read_outrow_lob_info(const wpi_con *con, wpi_lob_info *info, const uint8_t *bytes,
                                 uint32_t len, int32_t with_table)
{
    const uint32_t need = wpi_lob_form_size(con);
    if (bytes == nullptr || len < need)
        return WPI_ERR_INVALID_MSG;
    wv::ByteReader r(bytes, need);
    wpi_lob_info i = *info;
    // Kind, LOB id, 4-byte length and page address take 21 bytes. Table fields or a skip follow,
    // and the form ends with an 8-byte long length.
    i.kind = r.u8();
    i.lob_id = r.u64le();
    const uint32_t short_len = r.u32le();
    i.page_file = r.u16le();
    i.page_group = r.u16le();
    i.page_no = r.u32le();
    if (with_table != 0) {
        read_table_info(con, r, i);
    } else {
        // Without table info the reader jumps straight to the last 8 bytes: from offset 21 it
        // skips need less 29.
        r.skip(need - 21 - 8);
    }
    const uint64_t long_len = r.u64le();
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    // Kind 2 takes the 4-byte length; every other kind takes the 8-byte one at the form's end.
    i.lob_len = i.kind == 2 ? static_cast<int64_t>(short_len) : static_cast<int64_t>(long_len);
    // Reading starts at the first page, with no offset inside it.
    i.cur_file = i.page_group;
    i.cur_no = i.page_no;
    i.get_word = 0;
    i.decoded = 1;
    *info = i;
    return 0;
}

bool wpi_lob_form_has_table(const wpi_con *con, int32_t sel)
{
    // The same fallback as flags_of: the standby block only for selector 1 when it exists.
    const con_svr_info *blk = sel == 1 && con->standby_svr != nullptr ? con->standby_svr : con->svr;
    return blk != nullptr && blk->key.lob_locator != 0;
}

int32_t wpi_append_lob_locator_form(const wpi_con *con, const wpi_lob_info *info,
                                    std::vector<uint8_t> &out)
{
    const wpi_lob_info &i = *info;
    uint8_t id[WPI_ROWID_SIZE];
    uint32_t id_len = 0;
    if (int32_t rc = rowid_form(con, i, id, &id_len); rc != kOk)
        return rc;
    const bool in_row = i.kind == 1;
    // An in-row LOB's bytes follow its form; the length word says how many.
    const uint32_t inrow = in_row ? std::min<uint32_t>(i.inrow_len, WPI_LOB_INROW_SIZE) : 0;
    uint8_t f[WPI_LOB_FORM_FULL];
    f[0] = i.kind;
    wv::store_le64(f + 1, i.lob_id);
    // In-row forms carry their byte count; other kinds carry the unknown mark.
    wv::store_le32(f + 9, in_row ? inrow : kUnknown32);
    wv::store_le16(f + 13, i.page_file);
    wv::store_le16(f + 15, i.page_group);
    wv::store_le32(f + 17, i.page_no);
    wv::store_le32(f + 21, i.table_id);
    wv::store_le16(f + 25, static_cast<uint16_t>(i.col_id));
    memcpy(f + 27, id, id_len);
    // The trailing 8 bytes are all ones for kind 4 and 0 for every other kind.
    wv::store_le64(f + 27 + id_len, i.kind == 4 ? UINT64_MAX : 0);
    // The appended form is 27 bytes, the row id and 8 more. With the 8-byte old row id that makes
    // 43 bytes, before any in-row bytes.
    out.insert(out.end(), f, f + 27 + id_len + 8);
    out.insert(out.end(), i.inrow, i.inrow + inrow);
    return kOk;
}
