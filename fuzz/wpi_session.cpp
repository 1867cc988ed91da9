// Fuzz target of the session replies: the startup and login readers and
// their checks over arbitrary replies, under each crypto-device login kind,
// protocol level and receive conversion. Input: a byte choosing the reader
// (bit 0: startup or login), the device kind (bits 1-2), a high protocol
// level (bit 3) and the conversion (bits 4-6), then the reply.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/wire/xchg.h"
#include "wv/comm.h"
#include "wv/cyt.h"
#include "wv/sess_ctx.h"
#include "wv/wpi.h"

namespace
{

struct Session {
    sess_ctx ctx{};
    dhenv env = nullptr;
    dhcon h = nullptr;
    wpi_con *con = nullptr;
    msgbuf *buf = nullptr;
    Session()
    {
        cyt_sys_init(&ctx);
        if (wpi_alloc_env(&env) != WSQL_SUCCESS || wpi_alloc_con(env, &h) != WSQL_SUCCESS)
            abort();
        con = static_cast<wpi_con *>(h);
        con->inet_type = 0;
        if (wpi_init_comm_port(con) != 1)
            abort();
        buf = wpi_alloc_con_msgbuf(con);
        strcpy(con->svr->key.user, "scott");
    }
};

const int32_t kCodePages[][2] = {{1, 1},  {10, 1}, {1, 10}, {10, 10},
                                 {2, 10}, {6, 1},  {1, 6},  {3, 1}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Session s;
    if (size < 1 || size - 1 > MSGBUF_INLINE_SIZE)
        return 0;
    wpi_con *con = s.con;
    const uint8_t sel = data[0];
    con->ukey_kind = (sel >> 1) & 3;
    if (con->ukey_kind == 3)
        con->ukey_kind = 0;
    con->msg_version = (sel & 8) != 0 ? 12 : 3;
    const int32_t *cp = kCodePages[(sel >> 4) & 7];
    con->cnvt_info.local_code = cp[0];
    con->cnvt_info.svr_code = cp[1];
    const int32_t pages[2] = {cp[0], cp[1]};
    con->cnvt_info.send_mode = wpi_need_cnvt(pages, 1);
    con->cnvt_info.recv_mode = wpi_need_cnvt(pages, 2);
    comm_port *port = con->svr->port;
    port->cipher_id = -1;
    port->digest_id = -1;
    port->plugin_key = nullptr;
    // The reply in a heap block of its own size, so that a read past
    // reply_len is seen by the sanitizer.
    const uint32_t len = static_cast<uint32_t>(size - 1);
    std::unique_ptr<uint8_t[]> reply(new uint8_t[len > 0 ? len : 1]);
    memcpy(reply.get(), data + 1, len);
    msgbuf *buf = s.buf;
    msgbuf_set_heap_reply(buf, buf->recv_inline, 0);
    buf->reply = reply.get();
    buf->reply_len = len;
    buf->svr_sel = 0;
    wpi_diag_clear(&con->diag);
    int32_t r, v;
    if ((sel & 1) == 0) {
        v = wpi_validate_startup(con, reply.get(), len);
        r = wpi_resp_startup(con, buf);
        FUZZ_CHECK(r == 0 || r == -1, "startup %d", r);
        FUZZ_CHECK(memchr(con->svr->key.svr_version, '\0', sizeof con->svr->key.svr_version),
                   "version without terminator");
        FUZZ_CHECK(con->svr->key.challenge_len <= sizeof con->svr->key.challenge, "challenge %u",
                   con->svr->key.challenge_len);
    } else {
        v = wpi_validate_login(con, reply.get(), len);
        con->ukey_kind = con->ukey_kind == 2 ? 0 : con->ukey_kind; // no device is loaded
        r = wpi_resp_login(con, buf);
        FUZZ_CHECK(r == 0 || r == 1 || r == 99 || r == -1, "login %d", r);
        const wpi_key_info &k = con->svr->key;
        for (const char *t : {k.instance_name, k.schema, k.last_login_ip, k.last_login_dt,
                              k.svr_text40, k.svr_text128})
            FUZZ_CHECK(strlen(t) < 129, "text without terminator");
        FUZZ_CHECK(strlen(con->standby_host) < sizeof con->standby_host, "standby host");
        for (const auto &f : con->dtfmt)
            FUZZ_CHECK(strlen(f) < WPI_DTFMT_SIZE, "format text");
    }
    FUZZ_CHECK(v == WPI_CODE_OK || v == WPI_ERR_INVALID_MSG, "check %d", v);
    FUZZ_CHECK(r != -1 || con->diag.rec_count >= 1, "failure without a record");
    buf->reply = buf->recv_inline;
    buf->reply_len = 0;
    return 0;
}
