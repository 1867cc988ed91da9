// Fuzz target of what the round trip reads of a reply before any reader: the
// redirect note and the -613 text (the switch test), and the check chosen by
// the request's command.
// Input: a byte of switches (read-write pair, automatic reconnect, command
// chooser), then the reply (header included).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "wpi/wire/failover.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"

namespace
{

const int16_t kCmds[] = {1, 3, 8, 9, 25, 70, 99, 200};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size - 1 > MSGBUF_INLINE_SIZE)
        return 0;
    // Only plain fields of the record are read: a zeroed one stands in.
    auto *con = static_cast<wpi_con *>(calloc(1, sizeof(wpi_con)));
    auto *blk = static_cast<con_svr_info *>(calloc(1, sizeof(con_svr_info)));
    if (con == nullptr || blk == nullptr) {
        free(con);
        free(blk);
        return 0;
    }
    con->svr = blk;
    con->rw_active = data[0] & 1;
    con->auto_reconnect = (data[0] >> 1) & 1;
    con->msg_chk = 1;
    wpi_init_con_svc(&con->svc);
    wpi_con_svc_add(&con->svc, "10.0.0.1", 5236, 5236);
    wpi_con_svc_add(&con->svc, "10.0.0.2", 5237, 5236);
    std::unique_ptr<msgbuf> buf(new msgbuf);
    msgbuf_init(buf.get(), MSGBUF_KIND_OTHER);
    const uint32_t len = static_cast<uint32_t>(size - 1);
    std::unique_ptr<uint8_t[]> reply(new uint8_t[len > 0 ? len : 1]);
    memcpy(reply.get(), data + 1, len);
    buf->reply = reply.get();
    buf->reply_len = len;

    uint8_t sw = wpi_stat_need_swich(con, 0, buf.get());
    FUZZ_CHECK(sw == 0 || sw == 1, "switch %u", sw);
    FUZZ_CHECK(memchr(con->redirect_target, '\0', sizeof con->redirect_target) != nullptr,
               "target without terminator");
    if (con->redirect_by_addr == 1)
        FUZZ_CHECK(memchr(con->redirect_addr.host, '\0', sizeof con->redirect_addr.host) !=
                           nullptr &&
                       con->redirect_addr.port != 0,
                   "redirect address");
    // Only addresses of the list are ever taken from a reply.
    if (con->redirect_by_addr == 1)
        FUZZ_CHECK(wpi_con_listed_addr(con, con->redirect_addr.host, con->redirect_addr.port) >= 0,
                   "unlisted redirect address");
    if (con->redirect_target[0] != '\0')
        FUZZ_CHECK(wpi_con_listed_target(con, con->redirect_target,
                                         static_cast<uint32_t>(strlen(con->redirect_target))) >= 0,
                   "unlisted redirect target");
    int16_t cmd = kCmds[(data[0] >> 2) % (sizeof kCmds / sizeof kCmds[0])];
    int32_t v = wpi_msg_validate(cmd, buf.get(), con);
    FUZZ_CHECK(v == 70000 || v == WPI_ERR_INVALID_MSG, "validate %d", v);
    wpi_reset_con_svc(&con->svc);
    free(blk);
    free(con);
    return 0;
}
