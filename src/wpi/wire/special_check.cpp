// The checks of the fast-loader, XA and remote-I/O replies: each follows its
// reply's layout and answers 70000 when every length and count its reader
// uses stays inside the received message, else WPI_ERR_INVALID_MSG.
#include "wpi/wire/special_check.h"

#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/wire/response.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/wire/xchg.h"
#include "wv/wv_codepage.h"

namespace
{

// A reply whose checks pass answers kOk; every other outcome below answers WPI_ERR_INVALID_MSG, or
// WPI_ERR_INVALID_ARG from the readers when the caller's buffer is too small.
constexpr int32_t kOk = WPI_CODE_SUCCESS;
constexpr int32_t kOpRecover = 5;
constexpr int32_t kOtherSite = -9314;
// Upper bounds on a host length (the XA other-site reply) and on a name length (the fast-insert
// check). A length above them fails the reply even when that many bytes are present.
constexpr int32_t kHostMax = 64;
constexpr int32_t kNameMax = 128;
// Each recovered id takes this many bytes, so a recover reply with count ids needs count * 140
// bytes left after its two words. For example, 3 ids need 420 bytes.
constexpr uint32_t kXidSize = 140;
// The only two command codes a remote-I/O reply may carry in its header; wpi_validate_rio fails
// any other.
constexpr int16_t kReplyRio = 271;
constexpr int16_t kReplyRefused = 187;
// The field-encryption check key: an i32 cipher id, a u16 length, the key.
constexpr uint32_t kFeckLenAt = 4;

// The header's return code, read as signed: a negative value marks an error reply. The checks
// below either hand such a reply to the error-block check, refuse it or let it pass.
int32_t ret_code(const msgbuf *buf)
{
    return static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
}

// An error reply passes when its error block is sound.
int32_t error_block(const msgbuf *buf)
{
    // wpi_validate_err_msg reports a bad block with a negative result; any other result counts as
    // sound.
    return wpi_validate_err_msg(buf->reply, buf->reply_len) < 0 ? WPI_ERR_INVALID_MSG : kOk;
}

// The reply from byte 64 as a reader over the received bytes.
wv::ByteReader body(const msgbuf *buf)
{
    // The checks read and skip through this reader and then test ok(). They rely on ok() turning
    // false once a read or skip went past reply_len, so a whole group can be tested at once.
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN);
    return r;
}

} // namespace

// The layout checked is an i32 flag; when it is non-zero, two length-prefixed names follow, then a
// u16 count of 2-byte entries.
int32_t wpi_validate_check_tab_fast_ins(const msgbuf *buf)
{
    // The reader takes no error block: a negative code is not a reply here.
    if (ret_code(buf) < 0)
        return WPI_ERR_INVALID_MSG;
    wv::ByteReader r = body(buf);
    const int32_t flag = r.i32le();
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    if (flag == 0)
        return kOk;
    // Each name is an i32 length and then its bytes. A negative length is refused before the skip,
    // where the cast would make it huge.
    for (int i = 0; i < 2; ++i) {
        const int32_t n = r.i32le();
        if (!r.ok() || n < 0 || n > kNameMax)
            return WPI_ERR_INVALID_MSG;
        r.skip(static_cast<size_t>(n));
    }
    // For example, a count of 3 needs 6 more bytes; a skip past the end leaves ok() false and the
    // reply fails.
    const uint16_t count = r.u16le();
    r.skip(static_cast<size_t>(count) * 2);
    return r.ok() ? kOk : WPI_ERR_INVALID_MSG;
}

// Only two XA results carry more than the result word: a recover's list of ids and the other-site
// note. Every other result passes once its first word has been read.
int32_t wpi_validate_xa(const msgbuf *buf)
{
    if (ret_code(buf) < 0)
        return error_block(buf);
    wv::ByteReader r = body(buf);
    const int32_t result = r.i32le();
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    // The operation the request carried, the first word of its body.
    const int32_t op = static_cast<int32_t>(wv::load_le32(buf->send_inline + MSG_HDR_LEN));
    if (result >= 0 && op == kOpRecover) {
        const int32_t one = r.i32le();
        const int32_t count = r.i32le();
        // The first word must be exactly 1, and count ids must fit in what is left: a count of 2
        // needs 280 bytes. The product is taken in 64 bits so that a large count cannot wrap.
        if (!r.ok() || one != 1 || count < 0 || static_cast<uint64_t>(count) * kXidSize > r.left())
            return WPI_ERR_INVALID_MSG;
        return kOk;
    }
    // The other-site note, only for operations 1, 6 and 7: an i32 host length up to kHostMax, the
    // host, then two more bytes.
    if (result == kOtherSite && (op == 1 || op == 6 || op == 7)) {
        const int32_t n = r.i32le();
        if (!r.ok() || n < 0 || n > kHostMax)
            return WPI_ERR_INVALID_MSG;
        r.skip(static_cast<size_t>(n) + 2);
        return r.ok() ? kOk : WPI_ERR_INVALID_MSG;
    }
    return kOk;
}

int32_t wpi_validate_fldr_lob_put(const msgbuf *buf)
{
    if (ret_code(buf) < 0)
        return error_block(buf);
    const uint32_t total = buf->reply_len;
    // The floor of 76 bytes keeps the mark's four bytes, which end at byte 77, inside the reply.
    // The mark then sets the minimum: a 90-byte reply passes when the mark is not -1 (90 > 84) and
    // fails when it is -1.
    if (total <= 76)
        return WPI_ERR_INVALID_MSG;
    // The head the server sends back: its mark follows nine bytes.
    wv::ByteReader r = body(buf);
    r.skip(9);
    const int32_t mark = r.i32le();
    return total > (mark == -1 ? 92u : 84u) ? kOk : WPI_ERR_INVALID_MSG;
}

int32_t wpi_validate_rio(const msgbuf *buf)
{
    if (ret_code(buf) < 0)
        return error_block(buf);
    // The command code in the reply's header decides, not anything in the body.
    const int16_t code = static_cast<int16_t>(wv::load_le16(buf->reply + MSG_HDR_CMD));
    return code == kReplyRio || code == kReplyRefused ? kOk : WPI_ERR_INVALID_MSG;
}

// Unlike the checks above, an error reply passes here without its error block being examined. A
// good reply needs 8 bytes per entry after the header: a count of 5 needs 64 + 40 = 104 bytes.
int32_t wpi_validate_table_ts(const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    const uint32_t total = buf->reply_len;
    if (rep == nullptr || total < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    if (static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE)) < 0)
        return WPI_CODE_OK;
    const uint64_t need =
        static_cast<uint64_t>(wv::load_le16(rep + TS_MSG_COUNT)) * 8 + MSG_HDR_LEN;
    return need <= total ? WPI_CODE_OK : WPI_ERR_INVALID_MSG;
}

// ---- The fast loader's table and column information ---------------------------------------

int32_t wpi_fldr_copy_body(const msgbuf *buf, void *out, uint32_t cap, uint32_t *outlen)
{
    // Copies the body unchanged. A body larger than cap, or a non-empty body with no out, fails
    // with WPI_ERR_INVALID_ARG and writes nothing; an empty body only sets *outlen to 0.
    wv::ByteReader body = wpi_fldr_reply_body(buf);
    size_t n = body.left();
    if (n > cap || (n != 0 && out == nullptr))
        return WPI_ERR_INVALID_ARG;
    if (n != 0)
        memcpy(out, body.bytes(n), n);
    if (outlen != nullptr)
        *outlen = static_cast<uint32_t>(n);
    return 0;
}

int32_t wpi_fldr_charset_convert(int32_t mode, int32_t server_cp, int32_t local_cp, const char *src,
                                 int64_t srclen, char *dst, int64_t dstcap, uint64_t *chars,
                                 int64_t *used, int64_t *written)
{
    // Modes 1 and 2 convert between UTF and local text, and modes 3 and 4 between GBK and GB18030.
    // Any other mode converts nothing and answers success, leaving the counters untouched.
    switch (mode) {
    case 1:
        return wv_UtfToLocal(src, srclen, local_cp, dst, dstcap, chars, used, written);
    case 2:
        return wv_LocalToUtf(src, srclen, server_cp, dst, dstcap, chars, used, written);
    case 3:
        return wv_GbkToGb18030(src, srclen, dst, dstcap, chars, used, written);
    case 4:
        return wv_Gb18030ToGbk(src, srclen, dst, dstcap, chars, used, written);
    default:
        return WPI_CODE_SUCCESS;
    }
}

namespace
{

// What the walks and the sinks answer when all is well.
constexpr int32_t kWalkOk = 0;

// Where a walked reply goes: nowhere (the check) or rewritten into a
// caller's buffer (the reader).
struct NullSink {
    // Accepts every name and every run without writing, so a walk with this sink only tests the
    // bounds.
    int32_t name(const uint8_t *, uint16_t) { return kWalkOk; }
    int32_t raw(const uint8_t *, size_t) { return kWalkOk; }
};

// Writes names as a u16 length followed by the converted bytes, and copies all else raw. w_ counts
// the bytes written, and each write tests cap_ - w_ first, so w_ never passes cap_.
class OutSink
{
  public:
    OutSink(const wpi_cnvt_info *cv, uint8_t *out, uint32_t cap) : cv_(cv), out_(out), cap_(cap) {}
    int32_t name(const uint8_t *p, uint16_t n)
    {
        // Two bytes are kept for the length prefix; the name itself is written at w_ + 2.
        if (cap_ - w_ < 2 || out_ == nullptr)
            return WPI_ERR_INVALID_ARG;
        const int32_t mode = cv_->recv_mode;
        uint64_t chars = 0;
        int64_t used = 0;
        int64_t written = 0;
        const int64_t room = static_cast<int64_t>(cap_ - w_ - 2);
        if (n != 0) {
            // Mode 3 is not converted here: as in mode 0, the name is copied unchanged when it
            // fits.
            if (mode == 1 || mode == 2 || mode == 4) {
                (void)wpi_fldr_charset_convert(
                    mode, cv_->svr_code, cv_->local_code, reinterpret_cast<const char *>(p), n,
                    reinterpret_cast<char *>(out_ + w_ + 2), room, &chars, &used, &written);
            } else if (n <= room) {
                memcpy(out_ + w_ + 2, p, n);
                used = written = n;
            }
        }
        // A name that did not convert whole into the space left does not fit.
        if (used != n || written < 0 || written > room || written > UINT16_MAX)
            return WPI_ERR_INVALID_ARG;
        // The prefix holds the converted length, which may differ from n: a 4-byte name converted
        // to 6 bytes stores 6 and advances w_ by 8.
        wv::store_le16(out_ + w_, static_cast<uint16_t>(written));
        w_ += 2 + static_cast<uint32_t>(written);
        return kWalkOk;
    }
    int32_t raw(const uint8_t *p, size_t n)
    {
        if (n > cap_ - w_ || (n != 0 && out_ == nullptr))
            return WPI_ERR_INVALID_ARG;
        if (n != 0)
            memcpy(out_ + w_, p, n);
        w_ += static_cast<uint32_t>(n);
        return kWalkOk;
    }
    uint32_t written() const { return w_; }

  private:
    const wpi_cnvt_info *cv_;
    uint8_t *out_;
    uint32_t cap_;
    uint32_t w_ = 0;
};

// One name: a u16 length of at most 128 and its bytes.
template <class S> int32_t walk_name(wv::ByteReader &r, S &s)
{
    // The bytes are taken before the limit is tested, so a name fails either by overrun or by
    // exceeding WPI_FLDR_REPLY_NAME_MAX. The sink sees only names that passed both.
    const uint16_t n = r.u16le();
    const uint8_t *p = r.bytes(n);
    if (!r.ok() || n > WPI_FLDR_REPLY_NAME_MAX)
        return WPI_ERR_INVALID_MSG;
    return s.name(p, n);
}

// n bytes copied unchanged.
template <class S> int32_t walk_raw(wv::ByteReader &r, size_t n, S &s)
{
    const uint8_t *p = r.bytes(n);
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    return s.raw(p, n);
}

// A count of width bytes (2 or 4) and count * unit bytes after it.
template <class S> int32_t walk_list(wv::ByteReader &r, int width, size_t unit, S &s)
{
    // The count word goes to the sink raw, followed by the list. A 4-byte count is read as signed,
    // so a negative count fails. With width 2, unit 4 and count 3, 12 bytes must be left after the
    // count.
    const uint8_t *p = r.bytes(static_cast<size_t>(width));
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    int64_t count = width == 2 ? wv::load_le16(p) : static_cast<int32_t>(wv::load_le32(p));
    if (count < 0 || static_cast<uint64_t>(count) * unit > r.left())
        return WPI_ERR_INVALID_MSG;
    int32_t rc = s.raw(p, static_cast<size_t>(width));
    if (rc != kWalkOk)
        return rc;
    return walk_raw(r, static_cast<size_t>(count) * unit, s);
}

// Returns the first result that is not kWalkOk from the enclosing walk, so a sink's
// WPI_ERR_INVALID_ARG and a walk's WPI_ERR_INVALID_MSG both pass through unchanged.
#define WALK(expr)                                                                                 \
    do {                                                                                           \
        int32_t rc_ = (expr);                                                                      \
        if (rc_ != kWalkOk)                                                                        \
            return rc_;                                                                            \
    } while (0)

// The table-information body: columns, indexes, column sets, and the rest.
template <class S>
int32_t walk_tab_info(wv::ByteReader r, uint16_t cols, uint16_t idx, uint16_t sets, S &s)
{
    // A body with both indexes and column sets is refused before any walking.
    if (idx != 0 && sets != 0)
        return WPI_ERR_INVALID_MSG;
    for (uint32_t i = 0; i < cols; ++i) {
        WALK(walk_name(r, s));
        WALK(walk_raw(r, 8, s));
    }
    for (uint32_t i = 0; i < idx; ++i) {
        WALK(walk_name(r, s));
        WALK(walk_raw(r, 8 + 4 + 2, s));
        WALK(walk_list(r, 2, 4, s));
        WALK(walk_list(r, 2, 2, s));
        WALK(walk_list(r, 4, 1, s));
    }
    for (uint32_t i = 0; i < sets; ++i) {
        WALK(walk_name(r, s));
        WALK(walk_list(r, 2, 2, s));
    }
    // Whatever follows the sets goes to the sink unchanged, so this walk consumes the body to its
    // end.
    return walk_raw(r, r.left(), s);
}

// The column-information body: the flag, two names, then the entries.
template <class S> int32_t walk_col_info(wv::ByteReader r, uint16_t count, S &s)
{
    WALK(walk_raw(r, 1, s));
    WALK(walk_name(r, s));
    WALK(walk_name(r, s));
    // Bytes after the last entry are neither walked nor, in a converting mode, copied.
    for (uint32_t i = 0; i < count; ++i) {
        WALK(walk_name(r, s));
        WALK(walk_raw(r, 8, s));
    }
    return kWalkOk;
}

// Reads a u16 at a fixed header offset. The callers use 20, 22 and 24 as the counts of columns,
// indexes and column sets; for column information, 20 alone is the entry count.
uint16_t hdr_u16(const msgbuf *buf, size_t off)
{
    return wv::load_le16(buf->reply + off);
}

// A reply whose return code is negative: 0 when its error block is sound.
bool error_reply(const uint8_t *rep, uint32_t len, bool *bad)
{
    *bad = false;
    if (static_cast<int32_t>(wv::load_le32(rep + MSG_HDR_RET_CODE)) >= 0)
        return false;
    *bad = wpi_validate_err_msg(rep, len) < 0;
    return true;
}

// Reads a body into out: rewritten by the receive mode, or as received.
template <class Walk>
int32_t rewrite(const wpi_cnvt_info *cv, const msgbuf *buf, void *out, uint32_t cap,
                uint32_t *outlen, Walk walk)
{
    // The body is walked twice. A first pass with NullSink lets a bad body fail before out is
    // touched. The walk takes the reader by value, so the second pass, with OutSink, starts at the
    // same place. Mode 0 copies the body whole instead.
    wv::ByteReader body = wpi_fldr_reply_body(buf);
    NullSink check;
    int32_t rc = walk(body, check);
    if (rc != kWalkOk)
        return rc;
    if (cv->recv_mode == 0)
        return wpi_fldr_copy_body(buf, out, cap, outlen);
    OutSink sink(cv, static_cast<uint8_t *>(out), cap);
    rc = walk(body, sink);
    if (rc != kWalkOk)
        return rc;
    if (outlen != nullptr)
        *outlen = sink.written();
    return kWalkOk;
}

} // namespace

// ---- Checks --------------------------------------------------------------------------

int32_t wpi_validate_fldr_get_tab_info(const wpi_cnvt_info *cv, const msgbuf *buf)
{
    const uint8_t *rep = buf->reply;
    bool bad = false;
    if (error_reply(rep, buf->reply_len, &bad))
        return bad ? WPI_ERR_INVALID_MSG : WPI_CODE_SUCCESS;
    const uint16_t idx = hdr_u16(buf, 22);
    const uint16_t sets = hdr_u16(buf, 24);
    if (idx != 0 && sets != 0)
        return WPI_ERR_INVALID_MSG;
    // With recv_mode 0, only the error block and the index and set counts are checked, because the
    // reader then copies the body without walking it.
    if (cv->recv_mode == 0)
        return WPI_CODE_SUCCESS;
    NullSink s;
    return walk_tab_info(wpi_fldr_reply_body(buf), hdr_u16(buf, 20), idx, sets, s) == kWalkOk
               ? WPI_CODE_SUCCESS
               : WPI_ERR_INVALID_MSG;
}

int32_t wpi_validate_fldr_get_col_info(const wpi_cnvt_info *cv, const msgbuf *buf)
{
    bool bad = false;
    if (error_reply(buf->reply, buf->reply_len, &bad))
        return bad ? WPI_ERR_INVALID_MSG : WPI_CODE_SUCCESS;
    // As with table information, mode 0 skips the walk because the body is copied as received.
    if (cv->recv_mode == 0)
        return WPI_CODE_SUCCESS;
    NullSink s;
    return walk_col_info(wpi_fldr_reply_body(buf), hdr_u16(buf, 20), s) == kWalkOk
               ? WPI_CODE_SUCCESS
               : WPI_ERR_INVALID_MSG;
}

// ---- Readers -----------------------------------------------------------------------------

int32_t wpi_resp_fldr_tab_info_body(const wpi_cnvt_info *cv, const msgbuf *buf, void *out,
                                    uint32_t cap, uint32_t *outlen)
{
    // A reply shorter than the header is refused before the header counts are read.
    if (buf->reply_len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    const uint16_t cols = hdr_u16(buf, 20);
    const uint16_t idx = hdr_u16(buf, 22);
    const uint16_t sets = hdr_u16(buf, 24);
    return rewrite(cv, buf, out, cap, outlen,
                   [&](wv::ByteReader r, auto &s) { return walk_tab_info(r, cols, idx, sets, s); });
}

int32_t wpi_resp_fldr_col_info_body(const wpi_cnvt_info *cv, const msgbuf *buf, void *out,
                                    uint32_t cap, uint32_t *outlen)
{
    if (buf->reply_len < MSG_HDR_LEN)
        return WPI_ERR_INVALID_MSG;
    const uint16_t count = hdr_u16(buf, 20);
    return rewrite(cv, buf, out, cap, outlen,
                   [&](wv::ByteReader r, auto &s) { return walk_col_info(r, count, s); });
}

// Skips the i32 cipher id, then needs a u16 key length no larger than WPI_FENC_KEY_TEXT_MAX and
// that many bytes. For example, a length of 16 needs 4 + 2 + 16 bytes after the header.
int32_t wpi_validate_fe_get_feck(const msgbuf *buf)
{
    if (ret_code(buf) < 0)
        return error_block(buf);
    wv::ByteReader r = body(buf);
    r.skip(kFeckLenAt);
    const uint16_t n = r.u16le();
    if (!r.ok() || n > WPI_FENC_KEY_TEXT_MAX)
        return WPI_ERR_INVALID_MSG;
    r.skip(n);
    return r.ok() ? kOk : WPI_ERR_INVALID_MSG;
}
