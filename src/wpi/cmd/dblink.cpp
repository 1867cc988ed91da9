// Database links: the descriptions of remote tables, views and procedures,
// handed to the caller as the server sent them.
#include "wv/wpi_dblink.h"

#include "wv/wpi_chars.h"

#include <string.h>

#include <initializer_list>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_pub.h"

namespace
{

// Adds a record to the connection's diagnostics in its language and local code page; the text is
// optional.
void con_err(wpi_con *con, int32_t code, const char *text = nullptr)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, text, con->language, con->local_code);
}

// Sends one database-link request and copies the whole reply into out. Each name goes as a 2-byte
// length and its bytes (a null name as length 0), then the optional 2-byte value, then a 4-byte 1.
// Returns 0, or -1 with a diagnostic on the connection.
int32_t link_call(wpi_con *con, int16_t code, int16_t kind,
                  std::initializer_list<const char *> names, const uint16_t *value, void *out,
                  uint32_t cap, uint32_t *outlen)
{
    // A u16 length over 65,535 would disagree with the bytes sent.
    for (const char *n : names) {
        if (n != nullptr && strlen(n) > UINT16_MAX) {
            con_err(con, WPI_ERR_INVALID_PARAMETER);
            return -1;
        }
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        con_err(con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // The connection's buffer is shared, so it is reset and detached from any statement before the
    // command is written.
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, code);
    // kind goes into the header's command fields, not into the body after the names.
    wv::store_le16(buf->send_inline + MSG_HDR_CMD_FIELDS, static_cast<uint16_t>(kind));
    for (const char *n : names) {
        const size_t len = n != nullptr ? strlen(n) : 0;
        msgbuf_write_2bytes(buf, static_cast<uint16_t>(len));
        if (len != 0)
            msgbuf_write(buf, n, static_cast<uint32_t>(len));
    }
    if (value != nullptr)
        msgbuf_write_2bytes(buf, *value);
    msgbuf_write_4bytes(buf, 1);
    // The message length is set only after every field has been written.
    msgbuf_set_nlen(buf);
    int32_t r = 0;
    const int32_t rc = wpi_msg(con, buf);
    if (rc < 0) {
        con_err(con, rc);
        r = -1;
    } else if (wpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) != 0) {
        r = -1;
    } else if (buf->reply_len < MSG_HDR_LEN) {
        con_err(con, WPI_ERR_INVALID_MSG);
        r = -1;
    } else if (buf->reply_len > cap || out == nullptr) {
        con_err(con, WPI_ERR_INVALID_ARG);
        r = -1;
    } else {
        memcpy(out, buf->reply, buf->reply_len);
        if (outlen != nullptr)
            *outlen = buf->reply_len;
    }
    // The buffer is released on every path once it was taken, whether the request succeeded or
    // failed.
    wpi_release_con_msgbuf(con, buf);
    return r;
}

} // namespace

int32_t wpi_link_get_tv(dhcon con, const char *owner, const char *name, int16_t kind, void *buf,
                        uint32_t bufcap, uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_link_get_tv", con, wpi_no_args, wpi_zero_first(outlen), [&](wpi_con *c) -> int32_t {
            return link_call(c, CMD_DBLINK_TAB_DESC, kind, {owner, name}, nullptr, buf, bufcap,
                             outlen);
        });
}

int32_t wpi_link_get_proc(dhcon con, const char *s1, const char *s2, const char *s3, uint16_t v,
                          int16_t kind, void *buf, uint32_t bufcap, uint32_t *outlen)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_link_get_proc", con, wpi_no_args, wpi_zero_first(outlen), [&](wpi_con *c) -> int32_t {
            // Three names, then the 2-byte value v, in that order on the wire.
            return link_call(c, CMD_DBLINK_PROC_DESC, kind, {s1, s2, s3}, &v, buf, bufcap, outlen);
        });
}

// ---- The two small calls of the family ----------------------------------

bool wpi_is_oracle_client(int32_t code)
{
    return code == 7 || code == 8;
}

int32_t wpi_calc_chars_len(const char *data, int64_t len, int32_t code_page, int64_t *chars,
                           int64_t *bytes)
{
    // The counter's own result (a cut character) is not the caller's
    // business: the counts tell where the whole characters end.
    (void)wpi_cacl_chars(data, len, code_page, chars, bytes);
    // The result is 0 whatever the counter returned; only chars and bytes carry information.
    return 0;
}
