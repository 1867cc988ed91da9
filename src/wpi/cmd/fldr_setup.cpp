// Fast-loader set-up and the rest of its calls: the load set-up requests,
// the identity refresh, the message the caller built whole, reading a table
// as packed batches, the locator of a value in hand and the inner mark; with
// the conversion of names that every loader request shares.
#include <string.h>

#include "wpi/stmt/cursor.h"
#include "wpi/stmt/exec.h"
#include "wpi/cmd/fldr_int.h"
#include "wpi/cmd/lob_call.h"
#include "wpi/wire/lob_msg.h"
#include "wpi/core/lob_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_fldr.h"
#include "wv/wv_codepage.h"

// ---- Shared helpers --------------------------------------------------------------------

int32_t wpi_fldr_put_name(wpi_con *con, msgbuf *buf, const char *name, size_t len, bool first)
{
    // The error recorded for every refusal below names the schema for the first name of a request
    // and the table for any later one, so wpi_fldr_set reports a bad text as a table name too.
    const int32_t bad = first ? WPI_ERR_SCHEMA_NAME : WPI_ERR_TABLE_NAME;
    const int32_t mode = con->cnvt_info.send_mode;
    // A null pointer is accepted only with a zero length, and then sends an empty name: the
    // two-byte length 0 with no bytes after it.
    if (name == nullptr && len != 0) {
        wpi_fldr_con_err(con, bad);
        return -1;
    }
    // Modes 1 to 3 send the converted bytes from the stack scratch buffer. Any other mode sends
    // the caller's bytes unchanged.
    if (mode == 1 || mode == 2 || mode == 3) {
        char scratch[WPI_FLDR_NAME_SCRATCH];
        uint64_t chars = 0;
        int64_t used = 0;
        int64_t written = 0;
        // Towards the server the UTF-8 side is the client's for mode 1 and
        // the server's for mode 2: the receive-side converter with the code
        // pages exchanged.
        if (len != 0)
            (void)wpi_fldr_charset_convert(mode, con->cnvt_info.local_code, con->cnvt_info.svr_code,
                                           name, static_cast<int64_t>(len), scratch, sizeof scratch,
                                           &chars, &used, &written);
        // The converter's own return value is not used. Success is judged from its counters, which
        // must show every input byte used and an output that fits the scratch buffer. An empty
        // name skips the call, leaves all counters at zero and passes.
        if (used < 0 || static_cast<size_t>(used) < len || written < 0 ||
            static_cast<uint64_t>(written) > sizeof scratch) {
            wpi_fldr_con_err(con, bad);
            return -1;
        }
        // The name goes out as a two-byte length followed by its bytes, the form every name of
        // these requests takes.
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(written));
        if (written != 0)
            msgbuf_write(buf, scratch, static_cast<uint32_t>(written));
        return 0;
    }
    // The low 16 bits of a longer length would disagree with the bytes sent.
    if (len > UINT16_MAX) {
        wpi_fldr_con_err(con, bad);
        return -1;
    }
    // For example a 12-byte table name sends 12 as two bytes and then the 12 bytes. A length of
    // 70000 is refused above.
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(len));
    if (len != 0)
        msgbuf_write(buf, name, static_cast<uint32_t>(len));
    return 0;
}

// The C-string form refuses a null pointer, where wpi_fldr_put_name accepts one with a zero
// length. The length comes from strlen, so the terminator is never sent.
int32_t wpi_fldr_put_cname(wpi_con *con, msgbuf *buf, const char *name, bool first)
{
    if (name == nullptr) {
        wpi_fldr_con_err(con, first ? WPI_ERR_SCHEMA_NAME : WPI_ERR_TABLE_NAME);
        return -1;
    }
    return wpi_fldr_put_name(con, buf, name, strlen(name), first);
}

namespace
{

// A request of the connection without a statement, to the primary, whose
// reply carries nothing but its return code: 0, or -1 after a record.
int32_t send_simple(wpi_con *con, msgbuf *buf)
{
    // The length field is set only here, after the whole body has been written, so every write of
    // a request must come before this call.
    msgbuf_set_nlen(buf);
    // true sends to the connection's primary, where the subscription clearing passes false. A
    // failed exchange returns -1 at once, without reading any reply.
    if (wpi_fldr_exchange(con, buf, true) != 0)
        return -1;
    // The reply carries only a return code. wpi_resp_nsimple records a server error on the
    // connection's records, and any nonzero result becomes -1.
    return wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0 ? -1 : 0;
}

// Header fields of the loader's setting requests.
constexpr size_t kSetWords = 20; // ten i32
// The ten words fill bytes 20 to 59 of the header, so the two halves follow directly at 60 and 62.
constexpr size_t kSetH1 = 60;    // i16
constexpr size_t kSetH2 = 62;    // i16

void put_words(msgbuf *buf, const int32_t w[10], int16_t h1, int16_t h2)
{
    // The fields go straight into the inline send area at fixed offsets. Word i lands at 20 + 4i,
    // so the tenth starts at 56 and ends at 59.
    uint8_t *h = buf->send_inline;
    for (int i = 0; i < 10; ++i)
        wv::store_le32(h + kSetWords + 4 * i, static_cast<uint32_t>(w[i]));
    wv::store_le16(h + kSetH1, static_cast<uint16_t>(h1));
    wv::store_le16(h + kSetH2, static_cast<uint16_t>(h2));
}

} // namespace

// ---- Load set-up -------------------------------------------------------------------------

int32_t wpi_fldr_set(dhcon h, const char *schema, const char *table, int32_t w1, int32_t w2,
                     int32_t w3, int32_t w4, int32_t w5, int32_t w6, int32_t w7, int32_t w8,
                     int32_t w9, int32_t w10, const char *text, int16_t h1, int16_t h2, uint8_t b1,
                     int8_t b2, uint8_t b3, const void *cols, const void *ranges, const void *extra)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_set", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            // The column list is written ahead of the ranges, so ranges without columns are
            // refused. Columns without ranges are accepted and never sent.
            if (ranges != nullptr && cols == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_INVALID_PARAMETER);
                return -1;
            }
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            // The buffer is reset and marked as a connection request with no statement before the
            // command and the header words are set.
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, CMD_FLDR_SET2);
            // b2 is taken as a signed byte and moved into the second byte of w6.
            const int32_t w6b = static_cast<int32_t>(static_cast<uint32_t>(w6) |
                                                     (static_cast<uint32_t>(int32_t{b2}) << 8));
            // w6b takes w6's place, so the server receives b2 only inside the sixth word. For b2 =
            // 3 the word gains 0x300. For b2 = -1 sign extension sets every bit from 8 up, so w6 =
            // 5 becomes 0xFFFFFF05.
            const int32_t w[10] = {w1, w2, w3, w4, w5, w6b, w7, w8, w9, w10};
            put_words(buf, w, h1, h2);
            // Names go in the order schema, table, text, each as a length and its bytes. A null
            // text is sent as an empty name, while a null schema or table stops the request before
            // it is sent.
            if (wpi_fldr_put_cname(con, buf, schema, true) != 0 ||
                wpi_fldr_put_cname(con, buf, table, false) != 0 ||
                wpi_fldr_put_cname(con, buf, text != nullptr ? text : "", false) != 0)
                return -1;
            // b1 and b3 follow the names as single bytes; b2 has already gone into the sixth word.
            msgbuf_write_1byte(buf, b1);
            msgbuf_write_1byte(buf, b3);
            if (ranges != nullptr) {
                const auto *c = static_cast<const uint8_t *>(cols);
                // cols starts with a two-byte little-endian count followed by six bytes per
                // column, so a count of 3 copies 18 bytes after the count.
                const uint16_t count = wv::load_le16(c);
                msgbuf_write_2bytes(buf, count);
                if (count != 0)
                    msgbuf_write(buf, c + 2, static_cast<uint32_t>(count) * 6);
                const auto *r = static_cast<const uint8_t *>(ranges);
                // ranges starts with a four-byte count and holds nine bytes per range, so a count
                // of 2 gives 4 + 18 = 22 bytes. The size is worked out in 64 bits, so a large
                // count cannot wrap before the size check.
                const uint64_t rlen = 4 + 9 * static_cast<uint64_t>(wv::load_le32(r));
                if (extra != nullptr) {
                    // The first four bytes of extra hold its whole length, that word included. A
                    // length below 4 is refused, and so is a sum with the ranges beyond the
                    // buffer's limit.
                    const uint32_t elen = wv::load_le32(static_cast<const uint8_t *>(extra));
                    if (rlen + elen > MSGBUF_MAX_WRITTEN || elen < 4) {
                        wpi_fldr_con_err(con, WPI_ERR_INVALID_PARAMETER);
                        return -1;
                    }
                }
                if (rlen > MSGBUF_MAX_WRITTEN) {
                    wpi_fldr_con_err(con, WPI_ERR_INVALID_PARAMETER);
                    return -1;
                }
                // Both blocks are copied with their own count and length words at their head,
                // exactly as the caller laid them out.
                msgbuf_write(buf, r, static_cast<uint32_t>(rlen));
                if (extra != nullptr)
                    msgbuf_write(buf, extra, wv::load_le32(static_cast<const uint8_t *>(extra)));
            }
            return send_simple(con, buf);
        });
}

int32_t wpi_resp_fldr_set(void *diag, const void *buf, int32_t *value, const void *nls)
{
    // Without diagnostics, buffer or conversion settings there is nowhere to record an error, so
    // -1 comes back with no record.
    if (diag == nullptr || buf == nullptr || nls == nullptr)
        return -1;
    auto *d = static_cast<wpi_diag *>(diag);
    const auto *b = static_cast<const msgbuf *>(buf);
    const auto *cnvt = static_cast<const wpi_cnvt_info *>(nls);
    // A server error is recorded by wpi_resp_nsimple. Only a successful reply goes on to be read.
    if (wpi_resp_nsimple(d, b, cnvt) != 0)
        return -1;
    // The value is the 32-bit little-endian word right after the command's header fields. A reply
    // too short to hold it leaves the reader not ok and is recorded as an invalid message.
    wv::ByteReader r(b->reply, b->reply_len);
    r.skip(MSG_HDR_CMD_FIELDS);
    const int32_t v = r.i32le();
    if (!r.ok()) {
        wpi_diag_add_rec(d, WPI_ERR_INVALID_MSG, -1, -1, nullptr, cnvt->lang_id, cnvt->local_code);
        return -1;
    }
    // value is optional: with a null pointer the reply is still checked and 0 is returned.
    if (value != nullptr)
        *value = v;
    return 0;
}

int32_t wpi_fldr_set_huge_sub(dhcon h, const char *schema, const char *table, int32_t w1,
                              int32_t w2, int32_t w3, int32_t w4, int32_t w5, int32_t w6,
                              int32_t w7, int32_t w8, int32_t w9, int32_t w10, int64_t x,
                              int16_t h1, int16_t h2, uint8_t y)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_set_huge_sub", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            // x and y belong to the loading tool; the request has no place for them.
            (void)x;
            (void)y;
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, CMD_FLDR_SET_HUGE_SUB);
            // Unlike wpi_fldr_set, w6 goes in unchanged, and the body ends after the schema and
            // table names.
            const int32_t w[10] = {w1, w2, w3, w4, w5, w6, w7, w8, w9, w10};
            put_words(buf, w, h1, h2);
            if (wpi_fldr_put_cname(con, buf, schema, true) != 0 ||
                wpi_fldr_put_cname(con, buf, table, false) != 0)
                return -1;
            return send_simple(con, buf);
        });
}

int32_t wpi_fldr_fresh_identity(dhcon h, const char *schema, const char *table, int64_t value)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_fresh_identity", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, CMD_FLDR_REFRESH_IDENT);
            if (wpi_fldr_put_cname(con, buf, schema, true) != 0 ||
                wpi_fldr_put_cname(con, buf, table, false) != 0)
                return -1;
            // The identity value follows the two names as eight bytes, with a negative value sent
            // as its two's-complement bits.
            msgbuf_write_8bytes(buf, static_cast<uint64_t>(value));
            return send_simple(con, buf);
        });
}

// ---- The caller's own message ------------------------------------------------------------

int32_t wpi_fldr_insert_direct(dhcon h, uint8_t *message, uint32_t len)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_insert_direct", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            // A message whose length word disagrees with the bytes sent would
            // leave the server reading the next request as this one's body.
            if (message == nullptr || len < MSG_HDR_LEN ||
                wv::load_le32(message + MSG_HDR_LEN_FIELD) != len - MSG_HDR_LEN ||
                len > MSGBUF_MAX_WRITTEN) {
                // Reached for a null message, one shorter than a header, one beyond the buffer's
                // limit, or a length word other than len minus the header; a 100-byte body needs
                // len = MSG_HDR_LEN + 100 and a word of 100. The header length is tested before
                // the word inside it is read.
                wpi_fldr_con_err(con, WPI_ERR_INVALID_PARAMETER);
                return -1;
            }
            // The buffer's receive area takes the reply, and a longer reply
            // becomes the buffer's, which frees it.
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            uint8_t *reply = nullptr;
            uint32_t reply_len = 0;
            uint8_t *heap = nullptr;
            // The caller's message is sent as it stands. The reply lands in the buffer's inline
            // receive area when it fits; otherwise wpi_msg_direct hands back a separate allocation
            // in heap.
            const int32_t rc = wpi_msg_direct(con, message, len, buf->recv_inline,
                                              MSGBUF_INLINE_SIZE, &reply, &reply_len, &heap);
            // The reply is attached to buf before rc is looked at, so a heap reply belongs to the
            // buffer even when the call fails.
            if (heap != nullptr) {
                msgbuf_set_heap_reply(buf, heap, reply_len);
            } else {
                // With no heap reply the inline area is the reply. Its length counts only when a
                // reply pointer came back, and otherwise stays 0.
                msgbuf_set_heap_reply(buf, buf->recv_inline, 0);
                buf->reply_len = reply != nullptr ? reply_len : 0;
            }
            if (rc < 0) {
                // A negative result is itself an error code and is recorded on the connection as
                // it is.
                wpi_fldr_con_err(con, rc);
                return -1;
            }
            // With msg_chk set, the reply's form is checked before wpi_resp_nsimple reads it.
            if (con->msg_chk != 0 && wpi_validate_nsimple(buf->reply, buf->reply_len) < 0) {
                wpi_fldr_con_err(con, WPI_ERR_INVALID_MSG);
                return -1;
            }
            return wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0 ? -1 : 0;
        });
}

// ---- Reading a table as packed batches ---------------------------------------------------

namespace
{

// Records code on the statement and returns -1, so a failing step can end in a single return.
int32_t stmt_err(wpi_stmt *stmt, int32_t code)
{
    wpi_stmt_add_err(stmt, code);
    return -1;
}

// Returned to the caller with no record added when the batch is larger than the caller's buffer.
// outlen then holds the size needed.
constexpr int32_t kBufferShort = -503;

} // namespace

int32_t wpi_fldr_select(dhstmt h, const char *sql, uint16_t value)
{
    return wpi_entry<wpi_stmt, WPI_CLEARS | WPI_USABLE, int32_t>(
        "wpi_fldr_select", h, wpi_no_args, [&](wpi_stmt *stmt) -> int32_t {
            if (sql == nullptr)
                return stmt_err(stmt, WPI_ERR_INVALID_PARAMETER);
            // A new prepare is refused while a cursor is open, and the statement is reset only
            // after this check.
            if (stmt->cursor_open != 0)
                return stmt_err(stmt, WPI_ERR_CURSOR_STATE);
            wpi_con *con = stmt->con;
            stmt_reset_for_prepare(stmt);
            stmt->cursor_kind = 1;
            stmt->fldr_value = value;
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr)
                return stmt_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            if (wpi_req_prepare(stmt, buf, sql, 1) != 0)
                return -1;
            // The prepare goes out with svr_sel 0, and its reply is read by wpi_resp_exec, whose
            // result is this call's result. A transport failure is recorded on the statement.
            buf->svr_sel = 0;
            const int32_t rc = wpi_msg(con, buf);
            if (rc < 0)
                return stmt_err(stmt, rc);
            return wpi_resp_exec(stmt, buf);
        });
}

int32_t wpi_fldr_get_bdta(dhstmt h, uint8_t **buf, uint32_t *buflen, uint32_t *outlen)
{
    return wpi_entry<wpi_stmt, WPI_CLEARS | WPI_USABLE, int32_t>(
        "wpi_fldr_get_bdta", h, wpi_no_args, wpi_zero_first(outlen),
        [&](wpi_stmt *stmt) -> int32_t {
            wpi_cursor *c = stmt->cursor;
            // Batches exist only on a valid cursor of kind 1, so any other state is a sequence
            // error.
            if (c == nullptr || c->kind != 1 || c->valid == 0)
                return stmt_err(stmt, WPI_ERR_FUNCTION_SEQUENCE);
            if (buf == nullptr || buflen == nullptr || outlen == nullptr)
                return stmt_err(stmt, WPI_ERR_INVALID_PARAMETER);
            // INT64_MAX stands for a total not yet known. Once the total is known, raw_pos equal
            // to it means every row has been handed out: a total of 100 with raw_pos 100 gives no
            // data.
            if (c->total_rows != INT64_MAX && c->total_rows == c->raw_pos)
                return WSQL_NO_DATA;
            int32_t result = 0;
            // block_rows 0 means no batch is pending, so one is fetched starting at raw_pos. A
            // batch left pending by a short-buffer call is returned without fetching again.
            if (c->block_rows == 0) {
                uint32_t received = 0;
                result = wpi_fetch_data(stmt, c->raw_pos, INT64_MAX, &received);
                // Results 0 and 1 both go on, and that same result is returned after the copy.
                if (result != 0 && result != 1)
                    return result;
            }
            // The batch stays pending for a second call with room enough.
            if (*buflen < c->raw_len) {
                *outlen = c->raw_len;
                // For example, a 4096-byte buffer and a 6000-byte batch set outlen to 6000 and
                // leave raw_pos, block_rows and raw_len as they were.
                return kBufferShort;
            }
            if (c->raw_len != 0) {
                // A null destination is refused only when there are bytes to copy; an empty batch
                // needs none.
                if (*buf == nullptr)
                    return stmt_err(stmt, WPI_ERR_INVALID_PARAMETER);
                memcpy(*buf, c->raw, c->raw_len);
            }
            *outlen = c->raw_len;
            // Only a delivered batch moves the cursor on: raw_pos 200 with a 50-row block becomes
            // 250. Clearing block_rows and raw_len makes the next call fetch.
            c->raw_pos += c->block_rows;
            c->block_rows = 0;
            c->raw_len = 0;
            return result;
        });
}

// ---- Locator and inner mark --------------------------------------------------------------

int32_t wpi_fill_loblctr(dhloblctr h, const uint8_t *locator)
{
    return wpi_entry<wpi_lob, WPI_CLEARS, int32_t>(
        "wpi_fill_loblctr", h, wpi_no_args, [&](wpi_lob *lob) -> int32_t {
            wpi_con *con = lob->con;
            // Errors go on the LOB handle's own records, in the connection's language and code
            // page.
            auto lob_err = [&](int32_t code) {
                wpi_diag_add_rec(&lob->diag, code, -1, -1, nullptr, con->language, con->local_code);
                return -1;
            };
            // A null locator, or one whose first byte is 1, is refused before anything is read.
            if (locator == nullptr || locator[0] == 1)
                return lob_err(WPI_ERR_INVALID_PARAMETER);
            // The info starts initialised and reset, and is marked not NULL before the parse fills
            // it.
            wpi_lob_info info;
            wpi_init_lob_info(&info);
            wpi_reset_lob_info(&info);
            info.null_flag = 0;
            // The form is the connection's whole out-of-row one (43 or 47 bytes).
            if (wpi_read_outrow_lob_info(con, &info, locator, wpi_lob_form_size(con), 1) != 0)
                return lob_err(WPI_ERR_INVALID_MSG);
            // The handle is then bound with type 12, the largest 32-bit length and zero scale. Its
            // resume position, known-length flag and svr_sel are put back to their starting
            // values.
            lob->bound = 1;
            lob->dtype.type = 12;
            lob->dtype.length = INT32_MAX;
            lob->dtype.scale = 0;
            lob->dtype.char_length = 0;
            lob->dtype.type_desc = nullptr;
            lob->resume = 0;
            lob->len_known = 0;
            lob->svr_sel = -1;
            // The parsed info is copied in last, so a failed parse leaves the handle exactly as it
            // was.
            lob->info = info;
            return 0;
        });
}

int32_t wpi_fldr_stmt_set_inner(dhstmt h, int32_t inner)
{
    // The handle is checked here directly rather than through wpi_entry, so no records are cleared
    // or added. A bad or unusable statement gets WSQL_INVALID_HANDLE.
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_STMT) == 0)
        return WSQL_INVALID_HANDLE;
    auto *stmt = static_cast<wpi_stmt *>(h);
    if (stmt->usable == 0)
        return WSQL_INVALID_HANDLE;
    // Only the low byte is kept: 0x1234 stores 0x34, and -1 stores 255.
    stmt->fldr_inner = static_cast<uint8_t>(inner & 0xFF);
    return 0;
}
