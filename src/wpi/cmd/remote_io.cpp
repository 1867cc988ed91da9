// Remote I/O: a request of the server's own file family, its write data
// sent from the caller's buffer after the message, its read data copied
// back within the caller's capacity.
#include <string.h>

#include "wpi/cmd/fldr_int.h"
#include "wv/wpi_log_sub.h"

namespace
{

constexpr uint16_t kKindWrite = 7;
constexpr int16_t kReplyRefused = 187;

// The reply: 70000, or WPI_ERR_GENERAL after the server's record, or WPI_ERR_INVALID_ARG after
// its own; WPI_ERR_INVALID_MSG for a reply shorter than its header.
int32_t resp_rio(wpi_con *con, const msgbuf *buf, void *out, uint32_t cap)
{
    if (buf->reply_len < MSG_HDR_LEN) {
        wpi_fldr_con_err(con, WPI_ERR_INVALID_MSG);
        return WPI_ERR_INVALID_MSG;
    }
    if (wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0)
        return WPI_ERR_GENERAL;
    if (static_cast<int16_t>(wv::load_le16(buf->reply + MSG_HDR_CMD)) == kReplyRefused)
        return WPI_CODE_SUCCESS;
    if (wpi_fldr_copy_body(buf, out, cap, nullptr) != 0) {
        wpi_fldr_con_err(con, WPI_ERR_INVALID_ARG);
        return WPI_ERR_INVALID_ARG;
    }
    return WPI_CODE_SUCCESS;
}

} // namespace

int32_t wpi_rio(dhcon h, uint16_t kind, const void *data, uint32_t datalen, void *out, uint32_t cap)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_rio", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            if (con->logged_in != 1) {
                wpi_fldr_con_err(con, WPI_ERR_NOT_OPENED);
                return -1;
            }
            const bool write = kind == kKindWrite;
            if ((data == nullptr && datalen != 0) || (write && out == nullptr && cap != 0) ||
                static_cast<uint64_t>(datalen) + (write ? cap : 0) + 2 >
                    MSGBUF_MAX_WRITTEN - MSG_HDR_LEN) {
                wpi_fldr_con_err(con, WPI_ERR_INVALID_PARAMETER);
                return -1;
            }
            WpiConBuf cb(con);
            msgbuf *buf = cb.get();
            if (buf == nullptr) {
                wpi_fldr_con_err(con, WPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
            msgbuf_reset(buf);
            msgbuf_set_stmt(buf, nullptr);
            msgbuf_set_ncmd(buf, CMD_REMOTE_IO);
            msgbuf_write_2bytes(buf, kind);
            if (data != nullptr && datalen != 0)
                msgbuf_write(buf, data, datalen);
            msgbuf_set_nlen(buf);
            if (write) {
                // The side data counts in the body length; the transport sends
                // it from the caller's buffer after the message.
                buf->side_data = static_cast<const uint8_t *>(out);
                buf->side_len = cap;
                wv::store_le32(buf->send_inline + MSG_HDR_LEN_FIELD,
                               buf->written - MSG_HDR_LEN + cap);
            }
            const int32_t rc = wpi_msg(con, buf);
            buf->side_data = nullptr;
            buf->side_len = 0;
            if (rc < 0) {
                wpi_fldr_con_err(con, rc);
                return -1;
            }
            return resp_rio(con, buf, out, cap) < 0 ? -1 : 0;
        });
}
