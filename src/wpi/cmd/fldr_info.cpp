// Fast-loader table, index and column information: five questions about a
// target table, their replies handed on as received or rewritten with every
// name converted from the server's code page; and their reply checks.
#include <string.h>

#include "wpi/cmd/fldr_int.h"
#include "wv/wpi_fldr.h"
#include "wv/wpi_fldr_info.h"
#include "wpi/wire/special_check.h"
#include "wpi/wire/xchg.h"

namespace
{

constexpr int32_t kOk = 0;
// Header fields of the table-information reply.
constexpr size_t kTabColumns = 20;  // u16
constexpr size_t kTabIndexes = 22;  // u16
constexpr size_t kTabSets = 24;     // u16
constexpr size_t kTabP26 = 26;      // u8
constexpr size_t kTabP27 = 27;      // u8
constexpr size_t kTabP28 = 28;      // u8
constexpr size_t kTabValue = 29;    // i16
// Offset 20 carries a different field in each reply, as its command defines.
constexpr size_t kIndexResult = 20; // i32 of the index-information reply
constexpr size_t kColCount = 20;    // i16 of the column-information reply
constexpr size_t kColP28 = 28;      // u8 of the column-information reply
constexpr size_t kMppValue = 20;    // 2 bytes of the distribution reply
// Header fields of the table-information and distribution requests.
constexpr size_t kTabReqValue = 20; // i16
// Two adjacent bytes of the request header, written directly into send_inline.
constexpr size_t kMppReq20 = 20;    // u8
constexpr size_t kMppReq21 = 21;    // u8

// The request of one call with the two converted names, or -1 after a
// record; body_after writes what follows the names.
template <class Fields, class After>
int32_t build(wpi_con *con, msgbuf *buf, int16_t code, const char *schema, const char *table,
              Fields fields, After after)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, code);
    // The fixed header fields are written into the inline header before the names. Their offsets
    // therefore do not depend on the body's length.
    fields(buf->send_inline);
    // The schema goes first, then the table. On a failure the record is already on the connection,
    // and the half-built buffer is released by the caller's WpiConBuf.
    if (wpi_fldr_put_cname(con, buf, schema, true) != 0 ||
        wpi_fldr_put_cname(con, buf, table, false) != 0)
        return -1;
    after(buf);
    // The length is set last, after every write to the body.
    msgbuf_set_nlen(buf);
    return 0;
}

// The reader's failure as the call reports it: -1 after a record.
int32_t reader_failed(wpi_con *con, int32_t rc)
{
    wpi_fldr_con_err(con, rc);
    return -1;
}

// 0 for a usable reply. Otherwise -1 with a record, either for a reply shorter than a header or
// for the server's own error.
int32_t reply_ok(wpi_con *con, const msgbuf *buf)
{
    if (buf->reply_len < MSG_HDR_LEN)
        return reader_failed(con, WPI_ERR_INVALID_MSG);
    return wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0 ? -1 : 0;
}

} // namespace

// ---- Calls -------------------------------------------------------------------------------

int32_t wpi_fldr_get_table_info(dhcon h, uint8_t flag, const char *schema, const char *table,
                                uint16_t *columns, uint16_t *indexes, uint16_t *sets, void *buf,
                                uint32_t bufcap, uint32_t *outlen, int32_t *p26, int32_t *p27,
                                int32_t *p28, int16_t *value)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_get_table_info", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            WpiConBuf cb(con);
            msgbuf *m = cb.get();
            if (m == nullptr)
                return reader_failed(con, WPI_ERR_OUT_OF_MEMORY);
            // value is both input and output. Its incoming i16, or 0 when null, goes into the
            // request header. On success it is overwritten with the reply's i16 at offset 29.
            const int16_t in = value != nullptr ? *value : 0;
            if (build(
                    con, m, CMD_FLDR_GET_TABLE_INFO, schema, table,
                    [&](uint8_t *hd) {
                        wv::store_le16(hd + kTabReqValue, static_cast<uint16_t>(in));
                    },
                    [&](msgbuf *b) { msgbuf_write_1byte(b, flag); }) != 0)
                return -1;
            if (wpi_fldr_exchange(con, m, true) != 0 || reply_ok(con, m) != 0)
                return -1;
            uint32_t n = 0;
            // The body is rewritten into buf with names converted from the server's code page, and
            // n is its length.
            const int32_t rc = wpi_resp_fldr_tab_info_body(&con->cnvt_info, m, buf, bufcap, &n);
            if (rc != kOk)
                return reader_failed(con, rc);
            // Nothing is stored before the whole reply was read.
            const uint8_t *rep = m->reply;
            if (columns != nullptr)
                *columns = wv::load_le16(rep + kTabColumns);
            if (indexes != nullptr)
                *indexes = wv::load_le16(rep + kTabIndexes);
            if (sets != nullptr)
                *sets = wv::load_le16(rep + kTabSets);
            // Each of p26, p27 and p28 is a single header byte widened to int32_t, so it ranges
            // from 0 to 255.
            if (p26 != nullptr)
                *p26 = rep[kTabP26];
            if (p27 != nullptr)
                *p27 = rep[kTabP27];
            if (p28 != nullptr)
                *p28 = rep[kTabP28];
            if (value != nullptr)
                *value = static_cast<int16_t>(wv::load_le16(rep + kTabValue));
            // *outlen is written only after the whole reply was read.
            if (outlen != nullptr)
                *outlen = n;
            return 0;
        });
}

int32_t wpi_fldr_get_index_info(dhcon h, const char *schema, const char *table, uint8_t b1,
                                uint8_t b2, int32_t v, int32_t *result, void *buf, uint32_t bufcap,
                                uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_get_index_info", h, wpi_no_args, wpi_zero_first(outlen),
        [&](wpi_con *con) -> int32_t {
            WpiConBuf cb(con);
            msgbuf *m = cb.get();
            if (m == nullptr)
                return reader_failed(con, WPI_ERR_OUT_OF_MEMORY);
            // No header fields are set; b1, b2 and v follow the names as 1, 1 and 4 bytes.
            if (build(
                    con, m, CMD_FLDR_GET_INDEX_INFO, schema, table, [](uint8_t *) {},
                    [&](msgbuf *b) {
                        msgbuf_write_1byte(b, b1);
                        msgbuf_write_1byte(b, b2);
                        msgbuf_write_4bytes(b, static_cast<uint32_t>(v));
                    }) != 0)
                return -1;
            if (wpi_fldr_exchange(con, m, false) != 0 || reply_ok(con, m) != 0)
                return -1;
            // The result is read before the copy but stored only when the copy succeeds.
            const int32_t r = static_cast<int32_t>(wv::load_le32(m->reply + kIndexResult));
            const int32_t rc = wpi_fldr_copy_body(m, buf, bufcap, outlen);
            if (rc != kOk)
                return reader_failed(con, rc);
            if (result != nullptr)
                *result = r;
            return 0;
        });
}

int32_t wpi_fldr_get_col_info(dhcon h, const char *schema, const char *table, void *buf,
                              uint32_t bufcap, uint32_t *outlen, int16_t *count, int32_t *p28)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_get_col_info", h, wpi_no_args, wpi_zero_first(outlen),
        [&](wpi_con *con) -> int32_t {
            WpiConBuf cb(con);
            msgbuf *m = cb.get();
            if (m == nullptr)
                return reader_failed(con, WPI_ERR_OUT_OF_MEMORY);
            if (build(
                    con, m, CMD_FLDR_COL_INFO, schema, table, [](uint8_t *) {}, [](msgbuf *) {}) !=
                0)
                return -1;
            if (wpi_fldr_exchange(con, m, true) != 0)
                return -1;
            // This check is repeated ahead of reply_ok because the count and p28 are read before
            // the server's error is examined.
            if (m->reply_len < MSG_HDR_LEN)
                return reader_failed(con, WPI_ERR_INVALID_MSG);
            // The count and the value come with every reply, an error's too.
            if (count != nullptr)
                *count = static_cast<int16_t>(wv::load_le16(m->reply + kColCount));
            if (p28 != nullptr)
                *p28 = m->reply[kColP28];
            if (reply_ok(con, m) != 0)
                return -1;
            const int32_t rc = wpi_resp_fldr_col_info_body(&con->cnvt_info, m, buf, bufcap, outlen);
            // A failed conversion reports 0 bytes in *outlen.
            if (rc != kOk) {
                if (outlen != nullptr)
                    *outlen = 0;
                return reader_failed(con, rc);
            }
            return 0;
        });
}

// funcs holds a u16 v, a u16 len1, len1 name bytes, a u16 len2 and len2 name bytes, so it must
// span 6 + len1 + len2 bytes. For example, with len1 = 3 the second length is at offset 7 and its
// name at offset 9. The names are sent with their explicit lengths, not read as terminated
// strings.
int32_t wpi_fldr_col_fun_info(dhcon h, const void *funcs, void *buf, uint32_t bufcap,
                              uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_col_fun_info", h, wpi_no_args, wpi_zero_first(outlen),
        [&](wpi_con *con) -> int32_t {
            if (funcs == nullptr)
                return reader_failed(con, WPI_ERR_INVALID_PARAMETER);
            const auto *s = static_cast<const uint8_t *>(funcs);
            const uint16_t v = wv::load_le16(s);
            const uint16_t len1 = wv::load_le16(s + 2);
            const char *t1 = reinterpret_cast<const char *>(s + 4);
            const uint16_t len2 = wv::load_le16(s + 4 + len1);
            const char *t2 = reinterpret_cast<const char *>(s + 6 + len1);
            WpiConBuf cb(con);
            msgbuf *m = cb.get();
            if (m == nullptr)
                return reader_failed(con, WPI_ERR_OUT_OF_MEMORY);
            msgbuf_reset(m);
            msgbuf_set_stmt(m, nullptr);
            msgbuf_set_ncmd(m, CMD_FLDR_COL_FUNC_INFO);
            // v precedes both names in the body.
            msgbuf_write_2bytes(m, v);
            if (wpi_fldr_put_name(con, m, t1, len1, true) != 0 ||
                wpi_fldr_put_name(con, m, t2, len2, false) != 0)
                return -1;
            msgbuf_set_nlen(m);
            if (wpi_fldr_exchange(con, m, false) != 0 || reply_ok(con, m) != 0)
                return -1;
            const int32_t rc = wpi_fldr_copy_body(m, buf, bufcap, outlen);
            return rc != kOk ? reader_failed(con, rc) : 0;
        });
}

int32_t wpi_fldr_get_mpp_info(dhcon h, uint8_t flag, const char *schema, const char *table,
                              uint8_t h20, uint8_t h21, void *buf, uint32_t bufcap,
                              uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_fldr_get_mpp_info", h, wpi_no_args, wpi_zero_first(outlen),
        [&](wpi_con *con) -> int32_t {
            WpiConBuf cb(con);
            msgbuf *m = cb.get();
            if (m == nullptr)
                return reader_failed(con, WPI_ERR_OUT_OF_MEMORY);
            if (build(
                    con, m, CMD_FLDR_GET_TABLE_MPP_INFO, schema, table,
                    [&](uint8_t *hd) {
                        hd[kMppReq20] = h20;
                        hd[kMppReq21] = h21;
                    },
                    [&](msgbuf *b) { msgbuf_write_1byte(b, flag); }) != 0)
                return -1;
            if (wpi_fldr_exchange(con, m, false) != 0 || reply_ok(con, m) != 0)
                return -1;
            // The body, then the header's two bytes: both must fit.
            const uint32_t body = m->reply_len - MSG_HDR_LEN;
            // bufcap is tested first so that bufcap - 2 cannot wrap. For example, with bufcap 10 a
            // body of 8 fits and *outlen becomes 10, while a body of 9 is refused.
            if (bufcap < 2 || body > bufcap - 2 || buf == nullptr)
                return reader_failed(con, WPI_ERR_INVALID_ARG);
            auto *out = static_cast<uint8_t *>(buf);
            memcpy(out, m->reply + MSG_HDR_LEN, body);
            // The two bytes at header offset 20 are appended right after the body.
            memcpy(out + body, m->reply + kMppValue, 2);
            if (outlen != nullptr)
                *outlen = body + 2;
            return 0;
        });
}

// Runs without a handle, so no record lands on any connection. Null counters are replaced with
// local ones, so the converter always gets three valid pointers. Its result is returned unchanged.
int32_t wpi_charset_convert(int32_t mode, int32_t server_cp, int32_t local_cp, const char *src,
                            int64_t srclen, char *dst, int64_t dstcap, uint64_t *c1, int64_t *c2,
                            int64_t *c3)
{
    return wpi_entry<void, 0, int32_t>(
        "wpi_charset_convert", nullptr, wpi_no_args, [&]() -> int32_t {
            uint64_t chars = 0;
            int64_t used = 0;
            int64_t written = 0;
            return wpi_fldr_charset_convert(mode, server_cp, local_cp, src, srclen, dst, dstcap,
                                            c1 != nullptr ? c1 : &chars, c2 != nullptr ? c2 : &used,
                                            c3 != nullptr ? c3 : &written);
        });
}
