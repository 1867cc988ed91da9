// Fast-loader commands: packed rows, null-value settings, commit and clear
// of a load, interval data and the LOB capability byte.
#include "wv/wpi_fldr.h"

#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/cmd/fldr_int.h"
#include "wpi/wire/special_check.h"

namespace
{

// Where a LOB head (21 bytes, 29 in the long form) keeps its i32 mark, -1
// for the long form.
constexpr size_t kHeadMark = 9;

void con_err(wpi_con *con, int32_t code, const char *text = nullptr)
{
    wpi_fldr_con_err(con, code, text);
}

using ConBuf = WpiConBuf;

wv::ByteReader reply_body(const msgbuf *buf)
{
    return wpi_fldr_reply_body(buf);
}

int32_t exchange(wpi_con *con, msgbuf *buf, bool primary)
{
    return wpi_fldr_exchange(con, buf, primary);
}

int32_t copy_body(const msgbuf *buf, void *out, uint32_t cap, uint32_t *outlen)
{
    return wpi_fldr_copy_body(buf, out, cap, outlen);
}

// Shared body of the insert and null-setting calls. It checks the arguments and takes the
// connection's buffer. It writes the command and its value after the header, as 16 or 32 bits. It
// hangs any rows on the buffer as side data and makes the round trip to the primary. The result is
// -1 on a local or transport failure, else what wpi_resp_nsimple makes of the reply.
int32_t fldr_write(wpi_con *con, int16_t code, int32_t value, bool i16_value, const void *data,
                   uint32_t len)
{
    // A null pointer is accepted only with a zero length, which sends a header-only command.
    if (len != 0 && data == nullptr) {
        con_err(con, WPI_ERR_INVALID_PARAMETER);
        return -1;
    }
    // The buffer goes back to the connection when cb leaves scope, so each early return below
    // releases it.
    ConBuf cb(con);
    msgbuf *buf = cb.get();
    if (buf == nullptr) {
        con_err(con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The command is sent without a statement, so it belongs to the connection.
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    // The loading tool's commit: a header-only command 8 in place of rows.
    const bool commit = code == CMD_FLDR_INSERT && value == -1 && len == 0;
    // For example, wpi_fldr_insert(con, -1, nullptr, 0) sends CMD_COMMIT and no value field. The
    // same value -1 with 10 bytes of rows is sent as an ordinary insert.
    msgbuf_set_ncmd(buf, commit ? static_cast<int16_t>(CMD_COMMIT) : code);
    if (!commit) {
        // Only the null-setting calls ask for 16 bits, and for them the value is cut to its low 16
        // bits.
        if (i16_value)
            wv::store_le16(buf->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint16_t>(value));
        else
            wv::store_le32(buf->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint32_t>(value));
    }
    // msgbuf_set_nlen counts only what the buffer holds, so the length field is rewritten below
    // when side rows follow.
    msgbuf_set_nlen(buf);
    if (!commit && len != 0) {
        // The rows go from the caller's memory after the header (copied
        // once only where the connection compresses or checks its
        // messages), not through the buffer's segments and a second block.
        buf->side_data = static_cast<const uint8_t *>(data);
        buf->side_len = len;
        // The length field becomes the bytes past the header already in the buffer plus len, so
        // the server reads the rows that follow the buffer's own bytes.
        wv::store_le32(buf->send_inline + MSG_HDR_LEN_FIELD, buf->written - MSG_HDR_LEN + len);
    }
    const int32_t rc = exchange(con, buf, true);
    // The side pointer is cleared on success and failure alike, before the buffer goes back to the
    // connection. This way a later use of the buffer does not send rows from the caller's memory.
    buf->side_data = nullptr;
    buf->side_len = 0;
    if (rc != 0)
        return -1;
    // Server errors are recorded on the connection's diagnostics here, with the connection's
    // conversion settings.
    return wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info);
}

} // namespace

// value is sent as 32 bits. With no rows and a value of -1, the call commits the load instead of
// inserting.
int32_t wpi_fldr_insert(dhcon con, int32_t value, const void *rows, uint32_t len)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_insert", con, wpi_no_args, [&](wpi_con *c) -> int32_t {
            return fldr_write(c, CMD_FLDR_INSERT, value, false, rows, len);
        });
}

// value travels as 16 bits. The data, if any, follows the header as side rows.
int32_t wpi_fldr_nset(dhcon con, int32_t value, const void *data, uint32_t len)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_nset", con, wpi_no_args, [&](wpi_con *c) -> int32_t {
            return fldr_write(c, CMD_FLDR_NULL_SET, value, true, data, len);
        });
}

// Same as wpi_fldr_nset except for the command code.
int32_t wpi_fldr_nset_huge_sub(dhcon con, int32_t value, const void *data, uint32_t len)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_nset_huge_sub", con, wpi_no_args, [&](wpi_con *c) -> int32_t {
            return fldr_write(c, CMD_FLDR_NULL_SET_HUGE, value, true, data, len);
        });
}

// Sends CMD_FLDR_CLR with a 32-bit value to the primary. It reads an i32 flag from the reply's
// command fields, and copies the reply body into out only when that flag is nonzero.
int32_t wpi_fldr_clear(dhcon h, int32_t value, int32_t *flag, void *out, uint32_t outcap,
                       uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_clear", h, wpi_no_args, wpi_zero_first(flag, outlen),
        [&](wpi_con *con) -> int32_t {
            ConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, CMD_FLDR_CLR);
            wv::store_le32(buf->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint32_t>(value));
            msgbuf_set_nlen(buf);
            if (exchange(con, buf, true) != 0)
                return -1;
            if (wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0)
                return -1;
            // The flag sits in the header's command fields, not in the body, so the reader starts
            // at the reply's first byte and skips to MSG_HDR_CMD_FIELDS.
            wv::ByteReader r(buf->reply, buf->reply_len);
            r.skip(MSG_HDR_CMD_FIELDS);
            const int32_t f = r.i32le();
            // A reply too short to hold the flag leaves trx_clean and *flag untouched.
            if (!r.ok()) {
                con_err(con, WPI_ERR_INVALID_MSG);
                return -1;
            }
            // The load is gone on the server whatever the copy below finds.
            con->trx_clean = 1;
            // The flag is stored before the copy, so the caller sees it even when the copy fails.
            if (flag != nullptr)
                *flag = f;
            // With a zero flag there is no body to hand back, and out and *outlen are not written
            // here.
            if (f == 0)
                return 0;
            // A failed copy still returns -1, even though trx_clean and *flag have already been
            // set.
            if (copy_body(buf, out, outcap, outlen) != 0) {
                con_err(con, WPI_ERR_INVALID_ARG);
                return -1;
            }
            return 0;
        });
}

// Sends a1 and a2 as 4 bytes each, then the flag byte, then the data. The reply body is copied
// whole into out. The round trip does not force the primary, so svr_sel stays as the buffer has
// it.
int32_t wpi_fldr_interval(dhcon h, int32_t a1, int32_t a2, uint8_t flag, const void *data,
                          uint32_t len, void *out, uint32_t outcap, uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_interval", h, wpi_no_args, wpi_zero_first(outlen), [&](wpi_con *con) -> int32_t {
            if (len != 0 && data == nullptr) {
                con_err(con, WPI_ERR_INVALID_PARAMETER);
                return -1;
            }
            ConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, CMD_FLDR_INTERVAL);
            // The body is a1, a2, flag, then data. With len 3 that is 4 + 4 + 1 + 3 = 12 bytes.
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(a1));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(a2));
            msgbuf_write_1byte(buf, flag);
            if (len != 0)
                msgbuf_write(buf, data, len);
            msgbuf_set_nlen(buf);
            if (exchange(con, buf, false) != 0)
                return -1;
            if (wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0)
                return -1;
            // A body that copy_body rejects for out and outcap is reported as WPI_ERR_INVALID_ARG.
            if (copy_body(buf, out, outcap, outlen) != 0) {
                con_err(con, WPI_ERR_INVALID_ARG);
                return -1;
            }
            return 0;
        });
}

// Answers from the connection's state without a round trip. It gives the server key's lob_locator,
// or 0 when no server record is attached. A null flag only checks the login.
int32_t wpi_fldr_get_lob_flag(dhcon h, int32_t *flag)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_get_lob_flag", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            if (con->logged_in != 1) {
                con_err(con, WPI_ERR_NOT_OPENED);
                return -1;
            }
            if (flag != nullptr)
                *flag = con->svr != nullptr ? con->svr->key.lob_locator : 0;
            return 0;
        });
}

// Sends one LOB piece for a column with the caller's head, then rewrites head in place from the
// server's reply. The caller's head must have room for 29 bytes whenever the server may answer in
// the long form.
int32_t wpi_fldr_put_lob(dhcon h, const char *schema, const char *table, uint16_t column,
                         uint8_t *head, uint8_t flag, const void *data, uint32_t len)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_put_lob", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            if (con->logged_in != 1) {
                con_err(con, WPI_ERR_NOT_OPENED);
                return -1;
            }
            if (schema == nullptr || table == nullptr || head == nullptr ||
                (len != 0 && data == nullptr)) {
                con_err(con, WPI_ERR_INVALID_PARAMETER);
                return -1;
            }
            const size_t schema_len = strlen(schema);
            const size_t table_len = strlen(table);
            // Both lengths travel as 4-byte fields, so each must fit 32 bits.
            if (schema_len > UINT32_MAX || table_len > UINT32_MAX) {
                con_err(con, WPI_ERR_INVALID_PARAMETER);
                return -1;
            }
            const int32_t mark = static_cast<int32_t>(wv::load_le32(head + kHeadMark));
            // The server's own sum wraps at 32 bits; an unsigned add gives the
            // same bits without a signed overflow.
            const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(mark) + len);
            const bool long_head = mark == -1;
            // The second command is chosen for a long head or for a sum that turns negative as a
            // signed 32-bit value. For example, mark 2147483632 with len 32 gives 0x80000010,
            // which is negative, so LOB2 is sent with a 21-byte head. Mark 100 with len 50 gives
            // 150, so CMD_FLDR_SEND_LOB is sent.
            const int16_t code = long_head || sum < 0 ? static_cast<int16_t>(CMD_FLDR_SEND_LOB2)
                                                      : static_cast<int16_t>(CMD_FLDR_SEND_LOB);
            // The head's size follows the mark alone, so LOB2 can carry a 21-byte head.
            const uint32_t head_len = long_head ? 29 : 21;
            ConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, code);
            // The layout is a u32 length and the schema bytes, a u32 length and the table bytes, a
            // u16 column, the head, the flag, a u32 len, then the data. The names go unconverted
            // and without terminators.
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(schema_len));
            msgbuf_write(buf, schema, static_cast<uint32_t>(schema_len));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(table_len));
            msgbuf_write(buf, table, static_cast<uint32_t>(table_len));
            msgbuf_write_2bytes(buf, column);
            msgbuf_write(buf, head, head_len);
            msgbuf_write_1byte(buf, flag);
            msgbuf_write_4bytes(buf, len);
            if (len != 0)
                msgbuf_write(buf, data, len);
            msgbuf_set_nlen(buf);
            if (exchange(con, buf, true) != 0)
                return -1;
            if (wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0)
                return -1;
            // The updated head: 21 bytes, or 29 when the server answers in the
            // long form; a body too short for the form it claims is refused.
            wv::ByteReader body = reply_body(buf);
            // start marks the head's first byte in the reply. A mark of -1 needs 9 + 4 + 16 = 29
            // bytes and any other mark needs 9 + 4 + 8 = 21.
            const uint8_t *start = body.bytes(kHeadMark);
            const int32_t reply_mark = body.i32le();
            body.skip(reply_mark == -1 ? 16 : 8);
            // A short body leaves the caller's head unchanged.
            if (!body.ok()) {
                con_err(con, WPI_ERR_INVALID_MSG);
                return -1;
            }
            memcpy(head, start, reply_mark == -1 ? 29 : 21);
            return 0;
        });
}

// The reply of command 23: 0, or WPI_ERR_INVALID_MSG when a name is over 128 bytes or a
// field runs past the reply (nothing written then but *fast 0).
int32_t wpi_resp_check_tab_fast_ins(const msgbuf *buf, int32_t *fast, char *name1, char *name2,
                                    uint16_t *count, int16_t *cols)
{
    *fast = 0;
    wv::ByteReader b = reply_body(buf);
    const int32_t flag = b.i32le();
    if (!b.ok())
        return WPI_ERR_INVALID_MSG;
    // A zero flag sets only *fast; the names, count and columns are left as they were.
    if (flag == 0) {
        *fast = 0;
        return 0;
    }
    const int32_t len1 = b.i32le();
    // A length below WPI_FLDR_NAME_SIZE leaves room for the terminator written below. name1 and
    // name2 must each hold WPI_FLDR_NAME_SIZE bytes.
    if (!b.ok() || len1 < 0 || len1 >= WPI_FLDR_NAME_SIZE)
        return WPI_ERR_INVALID_MSG;
    const uint8_t *n1 = b.bytes(static_cast<size_t>(len1));
    const int32_t len2 = b.i32le();
    if (!b.ok() || len2 < 0 || len2 >= WPI_FLDR_NAME_SIZE)
        return WPI_ERR_INVALID_MSG;
    const uint8_t *n2 = b.bytes(static_cast<size_t>(len2));
    const uint16_t n = b.u16le();
    // There are n columns of 2 bytes each. cols must hold up to 65535 entries.
    const uint8_t *c = b.bytes(static_cast<size_t>(n) * 2);
    // One check covers every read since the names' lengths. All fields are read before anything is
    // copied out, so a short reply leaves the outputs untouched.
    if (!b.ok())
        return WPI_ERR_INVALID_MSG;
    memcpy(name1, n1, static_cast<size_t>(len1));
    name1[len1] = '\0';
    memcpy(name2, n2, static_cast<size_t>(len2));
    name2[len2] = '\0';
    *count = n;
    for (uint16_t i = 0; i < n; ++i)
        cols[i] = static_cast<int16_t>(wv::load_le16(c + 2 * i));
    *fast = flag == 1 ? 1 : 0;
    return 0;
}

// Runs on a statement handle, and each failure is recorded on the statement's diagnostics. The
// request is built for the statement and sent to the primary. Its reply is parsed by
// wpi_resp_check_tab_fast_ins.
int32_t wpi_get_table_fast_insert_info(dhstmt h, int32_t *fast, char *name1, char *name2,
                                       uint16_t *count, int16_t *cols)
{
    return wpi_entry<wpi_stmt, WPI_CLEARS | WPI_USABLE, int32_t>(
        "wpi_get_table_fast_insert_info", h, wpi_no_args, [&](wpi_stmt *stmt) -> int32_t {
            wpi_con *con = stmt->con;
            auto stmt_err = [&](int32_t code) {
                wpi_stmt_add_err(stmt, code);
                return -1;
            };
            // All five outputs are required, unlike the connection calls, which skip null outputs.
            if (fast == nullptr || name1 == nullptr || name2 == nullptr || count == nullptr ||
                cols == nullptr)
                return stmt_err(WPI_ERR_INVALID_PARAMETER);
            *fast = 0;
            ConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr)
                return stmt_err(WPI_ERR_OUT_OF_MEMORY);
            wpi_req_nsimple(buf, CMD_CHECK_TAB_FAST_INS, stmt);
            // svr_sel is set after the request is built, so the primary gets the question.
            buf->svr_sel = 0;
            // A negative transport code is recorded on the statement as it stands.
            const int32_t rc = wpi_msg(con, buf);
            if (rc < 0)
                return stmt_err(rc);
            // The server's error is not a flag and two names.
            if (wpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info) != 0)
                return -1;
            // Parser failures are recorded on the statement as WPI_ERR_INVALID_MSG.
            const int32_t r = wpi_resp_check_tab_fast_ins(buf, fast, name1, name2, count, cols);
            if (r != 0)
                return stmt_err(r);
            return 0;
        });
}
