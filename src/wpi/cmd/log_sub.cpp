// Log subscription on a statement: set up, cleared, and its entries read in
// order or one by one, each entry's header values and, when flagged, the
// two time values that end its body.
#include "wv/wpi_log_sub.h"

#include <stdint.h>
#include <string.h>

#include "wpi/cmd/fldr_int.h"
#include "wpi/wire/special_check.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wvdt.h"
#include "wv/wvtime_literal.h"

namespace
{

// Single-entry reads require the caller's buffer to start on a boundary of this many bytes.
constexpr int32_t kAlign = 512;
constexpr uint8_t kHasTimes = 0x01;
// Two eight-byte time values at the very end of a flagged body.
constexpr size_t kTimesLen = 16;
// Header fields of an entry reply.
constexpr size_t kRspOutLen = 20; // u32 of an error reply
// Four eight-byte values at 20, 28, 36 and 44, matching the output names q20 to q44. An error
// reply reads its u32 length at the same offset 20.
constexpr size_t kRspQ = 20;      // four i64
constexpr size_t kRspI52 = 52;    // i32
constexpr size_t kRspI56 = 56;    // u8
// A four-byte value at 57, straight after the one-byte field at 56. It ends at 60, just before the
// flags byte at 61.
constexpr size_t kRspI57 = 57;    // i32
constexpr size_t kRspFlags = 61;  // u8: kHasTimes
// The mark the entry and clearing requests carry in their header.
constexpr size_t kReqMark = 21; // u16

// Records code on the statement, with text when one is given, and returns -1.
int32_t stmt_err(wpi_stmt *stmt, int32_t code, const char *text = nullptr)
{
    wpi_stmt_add_err(stmt, code, text);
    return -1;
}

// A statement handle that may send: kind 3 with its valid flag.
wpi_stmt *stmt_of(void *h)
{
    if (h == nullptr || hhead_magic_valid(h, WSQL_HANDLE_STMT) == 0)
        return nullptr;
    auto *stmt = static_cast<wpi_stmt *>(h);
    return stmt->usable != 0 ? stmt : nullptr;
}

// Resets buf for stmt and sets its command. With mark, the header word at 21 is set to 1, as the
// entry and clearing requests do and the log set-up does not.
void start(msgbuf *buf, wpi_stmt *stmt, int16_t code, bool mark)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, code);
    if (mark)
        wv::store_le16(buf->send_inline + kReqMark, 1);
}

// A system time as a date-time of the local zone; -1 is the empty value.
void time_value(int64_t t, wvtime *out)
{
    // -1 becomes the empty value without any conversion.
    if (t == -1) {
        wvtime_fill_empty(out);
        return;
    }
    uint8_t dt[WVDT_DATETIME_LEN + 8] = {};
    // The system time goes through the packed date-time form and is then decoded into out.
    wvdt_from_time(t, dt);
    wvdt_decode_fast(dt, out);
}

using Outs = wpi_sub_entry_out;

// The reply read, then recorded on the statement: 0 or -1.
int32_t resp_entry(wpi_stmt *stmt, const msgbuf *buf, const Outs &o)
{
    wpi_con *con = stmt->con;
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    // text is filled only for errors the reply itself carries. A reply that fails to parse, or a
    // buffer that is too small, yields a local code whose record gets no text.
    const int32_t rc = wpi_resp_subscribe_entry(buf, &con->cnvt_info, text, o);
    if (rc == 0)
        return 0;
    const bool server = rc != WPI_ERR_INVALID_MSG && rc != WPI_ERR_INVALID_ARG;
    return stmt_err(stmt, rc, server ? text : nullptr);
}

int32_t get_entry(void *h, bool single, uint16_t v, const Outs &o)
{
    // outlen is zeroed before the handle is checked, so every return, even an invalid handle,
    // leaves it at 0 unless the reply sets it.
    if (o.outlen != nullptr)
        *o.outlen = 0;
    wpi_stmt *stmt = stmt_of(h);
    if (stmt == nullptr)
        return WSQL_INVALID_HANDLE;
    // The statement's records are cleared here, but an alignment refusal goes on the connection's
    // records, which are cleared just before it.
    wpi_diag_clear(&stmt->diag);
    wpi_con *con = stmt->con;
    // For example, a buffer at address 0x1000 passes, while one at 0x1010 is refused. Ordered
    // reads skip this check.
    if (single && reinterpret_cast<uintptr_t>(o.buf) % kAlign != 0) {
        wpi_diag_clear(&con->diag);
        wpi_fldr_con_err(con, WPI_ERR_INVALID_ARG);
        return -1;
    }
    WpiConBuf cb(con);
    msgbuf *buf = cb.get();
    if (buf == nullptr)
        return stmt_err(stmt, WPI_ERR_OUT_OF_MEMORY);
    start(buf, stmt, single ? CMD_GET_SUBSCRIBE_SINGLELY : CMD_GET_SUBSCRIBE_ORDERLY, true);
    // The body is the caller's capacity followed by v for a single read, or 0xFFFF for an ordered
    // read, whose v is ignored.
    msgbuf_write_4bytes(buf, o.cap);
    msgbuf_write_2bytes(buf, single ? v : 0xFFFF);
    msgbuf_set_nlen(buf);
    const int32_t rc = wpi_msg(con, buf);
    if (rc < 0)
        return stmt_err(stmt, rc);
    // resp_entry reads the reply into the caller's outputs and records any failure.
    return resp_entry(stmt, buf, o);
}

} // namespace

int32_t wpi_set_subscribe_log(dhstmt h, int32_t a1, uint16_t a2, uint64_t q1, uint64_t q2,
                              uint64_t q3, uint64_t q4, uint32_t a3, uint32_t a4)
{
    return wpi_entry<wpi_stmt, WPI_CLEARS | WPI_USABLE, int32_t>(
        "wpi_set_subscribe_log", h, wpi_no_args, [&](wpi_stmt *stmt) -> int32_t {
            wpi_con *con = stmt->con;
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr)
                return stmt_err(stmt, WPI_ERR_OUT_OF_MEMORY);
            // No header mark here, unlike the entry and clearing requests.
            start(buf, stmt, CMD_SET_SUBSCRIBE_LOG, false);
            // The body is a1 as four bytes, a2 as two, q1 to q4 as eight each, then a3 and a4 as
            // four each: 46 bytes in all.
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(a1));
            msgbuf_write_2bytes(buf, a2);
            for (uint64_t q : {q1, q2, q3, q4})
                msgbuf_write_8bytes(buf, q);
            msgbuf_write_4bytes(buf, a3);
            msgbuf_write_4bytes(buf, a4);
            msgbuf_set_nlen(buf);
            const int32_t rc = wpi_msg(con, buf);
            if (rc < 0)
                return stmt_err(stmt, rc);
            return wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info) != 0 ? -1 : 0;
        });
}

int32_t wpi_clear_subscribe_log(dhstmt h)
{
    // WPI_USABLE without WPI_CLEARS, so the statement's records are left as they are; the
    // connection's records are cleared here instead.
    return wpi_entry<wpi_stmt, WPI_USABLE, int32_t>(
        "wpi_clear_subscribe_log", h, wpi_no_args, [&](wpi_stmt *stmt) -> int32_t {
            // This one answers on the connection's records.
            wpi_con *con = stmt->con;
            wpi_diag_clear(&con->diag);
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            start(buf, stmt, CMD_CLEAR_SUBSCRIBE, true);
            // The all-ones capacity and value fill the same body shape as an entry request.
            msgbuf_write_4bytes(buf, 0xFFFFFFFFu);
            msgbuf_write_2bytes(buf, 0xFFFF);
            msgbuf_set_nlen(buf);
            // Passes false, where the loader's requests pass true. A failed exchange returns -1
            // without reading a reply.
            if (wpi_fldr_exchange(con, buf, false) != 0)
                return -1;
            return wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0 ? -1 : 0;
        });
}

int32_t wpi_get_subscribe_log_orderly(dhstmt stmt, void *buf, uint32_t bufcap, uint32_t *outlen,
                                      int64_t *q20, int64_t *q28, int64_t *q36, int64_t *q44,
                                      int32_t *i52, int32_t *i56, int32_t *i57, int32_t *has_time,
                                      wvtime *t1, wvtime *t2)
{
    // No handle is given to wpi_entry, because get_entry checks the statement itself.
    return wpi_entry<
        void, 0, int32_t>("wpi_get_subscribe_log_orderly", nullptr, wpi_no_args, [&]() -> int32_t {
        // The pointers go into one Outs, and the reply reader writes only to those the caller
        // passed.
        const Outs o{buf, bufcap, outlen, {q20, q28, q36, q44}, i52, i56, i57, has_time, t1, t2};
        return get_entry(stmt, false, 0, o);
    });
}

int32_t wpi_get_subscribe_log_singlely(dhstmt stmt, uint16_t v, void *buf, uint32_t bufcap,
                                       uint32_t *outlen, int64_t *q20, int64_t *q28, int64_t *q36,
                                       int64_t *q44, int32_t *i52, int32_t *i56, int32_t *i57,
                                       int32_t *has_time, wvtime *t1, wvtime *t2)
{
    return wpi_entry<
        void, 0, int32_t>("wpi_get_subscribe_log_singlely", nullptr, wpi_no_args, [&]() -> int32_t {
        const Outs o{buf, bufcap, outlen, {q20, q28, q36, q44}, i52, i56, i57, has_time, t1, t2};
        // v names the entry for the single read, while the ordered read always sends 0xFFFF.
        return get_entry(stmt, true, v, o);
    });
}

int32_t wpi_resp_subscribe_entry(const msgbuf *buf, const wpi_cnvt_info *cv, char *errtext,
                                 const wpi_sub_entry_out &o)
{
    // Every output this reader owns is reset first, so a refused reply leaves empty text, a zero
    // length and no time flag.
    errtext[0] = '\0';
    if (o.outlen != nullptr)
        *o.outlen = 0;
    if (o.has_time != nullptr)
        *o.has_time = 0;
    const uint8_t *rep = buf->reply;
    // A reply too short for a header is an invalid message.
    if (rep == nullptr || buf->reply_len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    const int32_t rc = static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE));
    // For a negative return code, outlen takes the u32 at 20 and the error text is read. A text
    // that cannot be read turns the result into an invalid message instead of the server's code.
    if (rc < 0) {
        if (o.outlen != nullptr)
            *o.outlen = wv::load_le32(rep + kRspOutLen);
        if (wpi_resp_get_err_msg(buf, cv, errtext) < 0)
            return WPI_ERR_INVALID_MSG;
        return rc;
    }
    // Each header value is written only where the caller passed a pointer.
    for (int i = 0; i < 4; ++i)
        if (o.q[i] != nullptr)
            *o.q[i] = static_cast<int64_t>(wv::load_le64(rep + kRspQ + 8 * i));
    if (o.i52 != nullptr)
        *o.i52 = static_cast<int32_t>(wv::load_le32(rep + kRspI52));
    if (o.i56 != nullptr)
        *o.i56 = rep[kRspI56];
    if (o.i57 != nullptr)
        *o.i57 = static_cast<int32_t>(wv::load_le32(rep + kRspI57));
    const uint8_t *body = rep + MSG_HDR_LEN;
    size_t len = buf->reply_len - MSG_HDR_LEN;
    int64_t s1 = -1;
    int64_t s2 = -1;
    // The times are the last 16 bytes of the body and are stripped before the copy: a flagged
    // 116-byte body reads them at 100 and 108 and copies 100 bytes. A flag on an empty body leaves
    // both times at -1.
    if ((rep[kRspFlags] & kHasTimes) != 0 && len != 0) {
        // Flagged times need their 16 bytes: a shorter body is refused.
        if (len < kTimesLen)
            return WPI_ERR_INVALID_MSG;
        s1 = static_cast<int64_t>(wv::load_le64(body + len - 16));
        s2 = static_cast<int64_t>(wv::load_le64(body + len - 8));
        len -= kTimesLen;
    }
    if (o.t1 != nullptr)
        time_value(s1, o.t1);
    if (o.t2 != nullptr)
        time_value(s2, o.t2);
    // has_time follows the first time only.
    if (o.has_time != nullptr)
        *o.has_time = s1 != -1 ? 1 : 0;
    // The capacity is checked only after the times are stripped and written out. A buffer that is
    // too small therefore still leaves the times and header values set.
    if (len > o.cap || (len != 0 && o.buf == nullptr))
        return WPI_ERR_INVALID_ARG;
    if (len != 0)
        memcpy(o.buf, body, len);
    if (o.outlen != nullptr)
        *o.outlen = static_cast<uint32_t>(len);
    return 0;
}
