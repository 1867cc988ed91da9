// The checks of the fast-loader, XA and remote-I/O replies: each follows its
// reply's layout and answers 70000 when every length and count its reader
// uses stays inside the received message, else WPI_ERR_INVALID_MSG.
#include "wpi/special_check.h"

#include "base/codec.h"
#include "wpi/conn_int.h"
#include "wpi/response.h"
#include "wpi/xchg.h"

namespace
{

constexpr int32_t kOk = WPI_CODE_SUCCESS;
constexpr int32_t kOpRecover = 5;
constexpr int32_t kOtherSite = -9314;
constexpr int32_t kHostMax = 64;
constexpr int32_t kNameMax = 128;
constexpr uint32_t kXidSize = 140;
constexpr int16_t kReplyRio = 271;
constexpr int16_t kReplyRefused = 187;

int32_t ret_code(const msgbuf *buf)
{
    return static_cast<int32_t>(wv::load_le32(buf->reply + MSG_HDR_RET_CODE));
}

// An error reply passes when its error block is sound.
int32_t error_block(const msgbuf *buf)
{
    return wpi_validate_err_msg(buf->reply, buf->reply_len) < 0 ? WPI_ERR_INVALID_MSG : kOk;
}

// The reply from byte 64 as a reader over the received bytes.
wv::ByteReader body(const msgbuf *buf)
{
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_LEN);
    return r;
}

} // namespace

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
    for (int i = 0; i < 2; ++i) {
        const int32_t n = r.i32le();
        if (!r.ok() || n < 0 || n > kNameMax)
            return WPI_ERR_INVALID_MSG;
        r.skip(static_cast<size_t>(n));
    }
    const uint16_t count = r.u16le();
    r.skip(static_cast<size_t>(count) * 2);
    return r.ok() ? kOk : WPI_ERR_INVALID_MSG;
}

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
        if (!r.ok() || one != 1 || count < 0 || static_cast<uint64_t>(count) * kXidSize > r.left())
            return WPI_ERR_INVALID_MSG;
        return kOk;
    }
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
    const int16_t code = static_cast<int16_t>(wv::load_le16(buf->reply + MSG_HDR_CMD));
    return code == kReplyRio || code == kReplyRefused ? kOk : WPI_ERR_INVALID_MSG;
}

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
