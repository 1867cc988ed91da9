// The peer's side of the special commands (see wv_peer_special.h).
#include "wv_peer_special.h"

#include <errno.h>
#include <sys/socket.h>

#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "wv/comm.h"

namespace wvpeer
{

namespace
{

constexpr int16_t kReplyRio = 271;

void scripted_body(ReplyCtx &c)
{
    // Writes the script's body after the reply header; an empty body leaves a header-only reply,
    // and the request's body is never copied back.
    const Bytes &b = c.script.body;
    if (!b.empty())
        msgbuf_write(c.out, b.data(), static_cast<uint32_t>(b.size()));
}

void rio(ReplyCtx &c)
{
    // A reply code of zero in the script stands for none given, so only then is the header's
    // command field replaced with 271; any scripted code is left to stand.
    if (!c.script.reply_code)
        wv::store_le16(c.out->send_inline + MSG_HDR_CMD, static_cast<uint16_t>(kReplyRio));
    scripted_body(c);
}

} // namespace

void add_special_handlers(std::map<int16_t, Handler> &table)
{
    // Each of these commands gets only the scripted body; the assignment replaces any handler the
    // built-in table already held for that code.
    for (int16_t code : {CMD_CHECK_TAB_FAST_INS,
                         CMD_FLDR_GET_TABLE_INFO,
                         CMD_FLDR_CLR,
                         CMD_XA,
                         CMD_FLDR_SEND_LOB,
                         CMD_FLDR_SEND_LOB2,
                         CMD_FLDR_INTERVAL,
                         CMD_FLDR_SET2,
                         CMD_FLDR_GET_TABLE_MPP_INFO,
                         CMD_FLDR_REFRESH_IDENT,
                         CMD_FLDR_SET_HUGE_SUB,
                         CMD_FLDR_INS_HUGE_SUB,
                         CMD_FLDR_COL_INFO,
                         CMD_FLDR_COL_FUNC_INFO,
                         CMD_FLDR_GET_INDEX_INFO,
                         CMD_FLDR_RESET_INDEX_INFO,
                         CMD_FLDR_NULL_SET,
                         CMD_FLDR_NULL_SET_HUGE,
                         CMD_SET_SUBSCRIBE_LOG,
                         CMD_CLEAR_SUBSCRIBE,
                         CMD_GET_SUBSCRIBE_ORDERLY,
                         CMD_GET_SUBSCRIBE_SINGLELY,
                         CMD_FLDR_INSERT})
        table[code] = scripted_body;
    // Remote I/O also goes through scripted_body, by way of rio, after its command field is
    // settled.
    table[CMD_REMOTE_IO] = rio;
}

bool next_is_plain_rio(comm_port *port)
{
    // A port with no cipher (cipher_id -1) or a non-TCP port is never treated as plain remote I/O
    // here.
    if (port->cipher_id == -1 || port->vio.type != VIO_TYPE_TCPIP)
        return false;
    uint8_t head[MSG_HDR_LEN];
    for (;;) {
        // MSG_PEEK leaves the header in the socket so the normal receive still reads the whole
        // message, and MSG_WAITALL waits for all MSG_HDR_LEN bytes; an interrupted wait is
        // retried.
        ssize_t n = recv(static_cast<int>(port->vio.sd), head, sizeof head, MSG_PEEK | MSG_WAITALL);
        if (n < 0 && errno == EINTR)
            continue;
        // A short peek, from a closed socket or an error, answers false.
        if (n != static_cast<ssize_t>(sizeof head))
            return false;
        break;
    }
    return static_cast<int16_t>(wv::load_le16(head + MSG_HDR_CMD)) == COMM_CODE_NO_CRC;
}

} // namespace wvpeer
