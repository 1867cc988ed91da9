// XA transaction branches: the request of command 60 and its reply, with
// the recovered branch ids and the redirect to another site.
#include "wv/wpi_xa.h"

#include <stdio.h>
#include <string.h>

#include "base/codec.h"
#include "wpi/wire/conn_int.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/round_trip.h"
#include "wpi/wire/special_check.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/os_mem.h"

namespace
{

// Operation codes go into the first four bytes of the request body. Recover changes the reply to
// carry a count and the ids. Start is refused under autocommit and is the only op that sets
// xa_flag to 1.
constexpr int32_t kOpRecover = 5;
constexpr int32_t kOpStart = 7;
// A result value that means a redirect. The reply then goes on with a host text and a port, which
// are formatted into the error text.
constexpr int32_t kOtherSite = -9314;
// The longest host text a redirect may carry.
constexpr int32_t kHostMax = 64;

// Adds a record to the connection's diagnostics, using the connection's language and local code. A
// null text passes no message with the code.
void con_err(wpi_con *con, int32_t code, const char *text = nullptr)
{
    wpi_diag_add_rec(&con->diag, code, -1, -1, text, con->language, con->local_code);
}

// Returns 0 or -1. Whatever the server decides about the branch is left in *xa_result. The request
// body is op (4 bytes), then WPI_XID_SIZE bytes of xid, then flags (4 bytes).
int32_t xa_low(wpi_con *con, int32_t op, int32_t flags, const uint8_t *xid, int32_t *xa_result,
               int32_t *count, uint8_t **xids)
{
    if (con->logged_in != 1) {
        con_err(con, WPI_ERR_NOT_OPENED);
        return -1;
    }
    if (op == kOpStart && con->autocommit == 1) {
        con_err(con, WPI_ERR_XA_AUTOCOMMIT);
        return -1;
    }
    // count and xids are needed only for recover, since no other op fills them.
    if (xid == nullptr || xa_result == nullptr ||
        (op == kOpRecover && (count == nullptr || xids == nullptr))) {
        con_err(con, WPI_ERR_INVALID_PARAMETER);
        return -1;
    }
    *xa_result = 0;
    if (op == kOpRecover) {
        *count = 0;
        *xids = nullptr;
    }
    msgbuf *buf = wpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        con_err(con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_XA);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(op));
    msgbuf_write(buf, xid, WPI_XID_SIZE);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(flags));
    // The length is set after the body writes, so it covers all three fields.
    msgbuf_set_nlen(buf);
    int32_t rc = wpi_msg(con, buf);
    int32_t r;
    if (rc < 0) {
        con_err(con, rc);
        r = -1;
    } else {
        // The text starts empty so that a reply code that came without a message still passes an
        // empty string.
        char text[WPI_ERRMSG_TEXT_MAX + 1] = "";
        rc = wpi_resp_xa(buf, &con->cnvt_info, text, xa_result, op, count, xids);
        if (rc < 0) {
            // These two codes come from local parsing or allocation, not from the server, so the
            // text was never filled and none is passed.
            const bool own = rc == WPI_ERR_OUT_OF_MEMORY || rc == WPI_ERR_INVALID_MSG;
            con_err(con, rc, own ? nullptr : text);
            r = -1;
        } else {
            r = 0;
        }
    }
    // The buffer is released on every path once it has been allocated.
    wpi_release_con_msgbuf(con, buf);
    // A redirect (or a server XA code) leaves the mark as it was.
    if (*xa_result != 0)
        return r;
    // Here *xa_result is 0. For example, a transport failure leaves it at the 0 from above, so the
    // mark is cleared. A successful end or recover also clears it.
    if (r != 0)
        con->xa_flag = 0;
    else
        con->xa_flag = op == kOpStart ? 1 : 0;
    return r;
}

} // namespace

// Reads the reply: 70000, or a negative code with its text in errtext.
int32_t wpi_resp_xa(const msgbuf *buf, const wpi_cnvt_info *cnvt, char *errtext, int32_t *xa_result,
                    int32_t op, int32_t *count, uint8_t **xids)
{
    // The return code is read first. A negative code fetches the server's text. A second reader
    // starts again from the beginning of the reply to read the result after the header.
    wv::ByteReader r(buf->reply, buf->reply_len);
    r.skip(MSG_HDR_RET_CODE);
    const int32_t rc = r.i32le();
    if (!r.ok())
        return WPI_ERR_INVALID_MSG;
    if (rc < 0) {
        if (wpi_resp_get_err_msg(buf, cnvt, errtext) < 0)
            return WPI_ERR_INVALID_MSG;
        return rc;
    }
    wv::ByteReader b(buf->reply, buf->reply_len);
    b.skip(MSG_HDR_LEN);
    const int32_t result = b.i32le();
    if (!b.ok())
        return WPI_ERR_INVALID_MSG;
    *xa_result = result;
    // The reply then holds four skipped bytes, the count n, and n ids of WPI_XID_SIZE bytes each.
    // They are copied into one block from os_malloc, which the caller then owns. For example, n =
    // 3 needs 3 × WPI_XID_SIZE bytes left in the reply.
    if (op == kOpRecover && result >= 0) {
        b.skip(4);
        const int32_t n = b.i32le();
        if (!b.ok() || n < 0)
            return WPI_ERR_INVALID_MSG;
        // The ids must lie inside the reply before anything is allocated
        // for them; the product is taken in 64 bits.
        const uint64_t bytes = static_cast<uint64_t>(n) * WPI_XID_SIZE;
        if (bytes > b.left())
            return WPI_ERR_INVALID_MSG;
        // No ids means nothing is allocated.
        if (n == 0) {
            *count = 0;
            *xids = nullptr;
            return WPI_CODE_SUCCESS;
        }
        auto *block = static_cast<uint8_t *>(os_malloc(bytes));
        if (block == nullptr)
            return WPI_ERR_OUT_OF_MEMORY;
        memcpy(block, b.bytes(bytes), bytes);
        *count = n;
        *xids = block;
        return WPI_CODE_SUCCESS;
    }
    // The redirect is read right after the result: a length of 0 to 64, the host bytes, and a
    // 16-bit port. A host "db1" on port 5236 gives "[db1]:5236". The negative return makes xa_low
    // record this text as an error.
    if (result == kOtherSite) {
        const int32_t n = b.i32le();
        if (!b.ok() || n < 0 || n > kHostMax)
            return WPI_ERR_INVALID_MSG;
        const uint8_t *host = b.bytes(static_cast<size_t>(n));
        const uint16_t port = b.u16le();
        if (!b.ok())
            return WPI_ERR_INVALID_MSG;
        snprintf(errtext, WPI_ERRMSG_TEXT_MAX + 1, "[%.*s]:%d", n,
                 reinterpret_cast<const char *>(host), port);
        return kOtherSite;
    }
    // Any other result, a negative server XA code included, stays in *xa_result, and the reply
    // counts as read.
    return WPI_CODE_SUCCESS;
}

// Runs xa_low through the shared entry wrapper. The lambda captures the arguments by reference.
int32_t wpi_xa(dhcon h, int32_t op, int32_t flags, const uint8_t *xid, int32_t *xa_result,
               int32_t *count, uint8_t **xids)
{
    return wpi_entry<wpi_con, WPI_CLEARS, int32_t>(
        "wpi_xa", h, wpi_no_args, [&](wpi_con *con) -> int32_t {
            return xa_low(con, op, flags, xid, xa_result, count, xids);
        });
}
