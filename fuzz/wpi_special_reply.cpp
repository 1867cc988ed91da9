// Fuzz target of the special commands' replies: the checks of the fast
// loader's, XA's and remote I/O's replies, the table and column information
// readers under each receive conversion and capacity, the fast-insert and
// XA readers, the subscription entry reader, and the field-encryption check
// key's check and reader. A reply the check passes must read without a
// bounds refusal.
// Input: a byte choosing the conversion, a byte choosing the capacity and
// the XA operation, then the reply (header included).
#include <stdint.h>
#include <string.h>

#include <memory>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/wire/special_check.h"
#include "wpi/wire/wpi_fenc.h"
#include "wpi/core/wpi_hndl.h"
#include "wv/os_mem.h"

namespace
{

// Receive modes 0, 1 (UTF-8 server, GB18030 client), 2 (GB18030 server,
// UTF-8 client) and 4 (GB18030 server, GBK client).
const wpi_cnvt_info kCnvt[] = {
    {1, 1, 1, 1, 0, 0},
    {10, 1, 1, 1, 2, 1},
    {1, 10, 1, 1, 1, 2},
    {2, 10, 1, 1, 3, 4},
};

constexpr int32_t kOps[] = {5, 7, 1, 6, 2};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size - 2 > MSGBUF_INLINE_SIZE)
        return 0;
    const wpi_cnvt_info &cv = kCnvt[data[0] % (sizeof kCnvt / sizeof kCnvt[0])];
    const int32_t op = kOps[data[1] % (sizeof kOps / sizeof kOps[0])];
    std::unique_ptr<msgbuf> buf(new msgbuf);
    msgbuf_init(buf.get(), MSGBUF_KIND_OTHER);
    // The operation the XA check reads from the request.
    wv::store_le32(buf->send_inline + MSG_HDR_LEN, static_cast<uint32_t>(op));
    // The reply in a heap block of its own size, so that a read past
    // reply_len is seen by the sanitizer.
    const uint32_t len = static_cast<uint32_t>(size - 2);
    if (len < MSG_HDR_LEN)
        return 0;
    std::unique_ptr<uint8_t[]> reply(new uint8_t[len]);
    memcpy(reply.get(), data + 2, len);
    buf->reply = reply.get();
    buf->reply_len = len;

    for (int32_t v : {wpi_validate_check_tab_fast_ins(buf.get()), wpi_validate_xa(buf.get()),
                      wpi_validate_fldr_lob_put(buf.get()), wpi_validate_rio(buf.get())})
        FUZZ_CHECK(v == WPI_CODE_SUCCESS || v == WPI_ERR_INVALID_MSG, "check %d", v);

    // Table and column information into a buffer of the chosen size.
    const uint32_t cap = data[1] & 0x80 ? 4096 : (data[1] & 0x7F);
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap > 0 ? cap : 1]);
    const bool tab_ok = wpi_validate_fldr_get_tab_info(&cv, buf.get()) == WPI_CODE_SUCCESS;
    const bool col_ok = wpi_validate_fldr_get_col_info(&cv, buf.get()) == WPI_CODE_SUCCESS;
    const bool err = static_cast<int32_t>(wv::load_le32(reply.get() + MSG_HDR_RET_CODE)) < 0;
    uint32_t outlen = 0;
    int32_t r = wpi_resp_fldr_tab_info_body(&cv, buf.get(), out.get(), cap, &outlen);
    FUZZ_CHECK(r == 0 || r == WPI_ERR_INVALID_ARG || r == WPI_ERR_INVALID_MSG, "table info %d", r);
    FUZZ_CHECK(r != 0 || outlen <= cap, "table info wrote %u of %u", outlen, cap);
    if (tab_ok && !err && cv.recv_mode != 0)
        FUZZ_CHECK(r != WPI_ERR_INVALID_MSG, "table info refused a checked reply");
    outlen = 0;
    r = wpi_resp_fldr_col_info_body(&cv, buf.get(), out.get(), cap, &outlen);
    FUZZ_CHECK(r == 0 || r == WPI_ERR_INVALID_ARG || r == WPI_ERR_INVALID_MSG, "column info %d", r);
    FUZZ_CHECK(r != 0 || outlen <= cap, "column info wrote %u of %u", outlen, cap);
    if (col_ok && !err && cv.recv_mode != 0)
        FUZZ_CHECK(r != WPI_ERR_INVALID_MSG, "column info refused a checked reply");

    // The fast-insert check: names within their 129 bytes, columns within
    // the count the reply gave.
    int32_t fast = 7;
    char n1[129], n2[129];
    uint16_t count = 0;
    static int16_t cols[65535];
    r = wpi_resp_check_tab_fast_ins(buf.get(), &fast, n1, n2, &count, cols);
    FUZZ_CHECK(r == 0 || r == WPI_ERR_INVALID_MSG, "fast insert %d", r);
    FUZZ_CHECK(fast == 0 || fast == 1, "fast %d", fast);
    if (r == 0 && fast == 1)
        FUZZ_CHECK(strlen(n1) <= 128 && strlen(n2) <= 128, "long names");
    if (wpi_validate_check_tab_fast_ins(buf.get()) == WPI_CODE_SUCCESS)
        FUZZ_CHECK(r == 0, "fast insert refused a checked reply");

    // XA: the recovered ids lie within the reply, the host text within its
    // 64 bytes.
    char text[WPI_ERRMSG_TEXT_MAX + 1];
    text[0] = '\0';
    int32_t xa_result = 0, n = 0;
    uint8_t *xids = nullptr;
    r = wpi_resp_xa(buf.get(), &cv, text, &xa_result, op, &n, &xids);
    FUZZ_CHECK(memchr(text, '\0', sizeof text) != nullptr, "text without terminator");
    if (xids != nullptr) {
        FUZZ_CHECK(n > 0 && static_cast<uint64_t>(n) * 140 <= len, "%d ids in %u bytes", n, len);
        os_free(xids);
    }
    if (r == -9314)
        FUZZ_CHECK(strlen(text) <= 64 + 9, "host text %zu", strlen(text));
    // A subscription entry: the data within the capacity and the body, the
    // times only from a body that holds them.
    uint32_t sub_len = 0;
    int64_t q[4];
    int32_t i52, i56, i57, has = 9;
    wvtime t1, t2;
    const wpi_sub_entry_out o{
        out.get(), cap, &sub_len, {&q[0], &q[1], &q[2], &q[3]}, &i52, &i56, &i57, &has, &t1, &t2};
    r = wpi_resp_subscribe_entry(buf.get(), &cv, text, o);
    FUZZ_CHECK(r <= 0, "subscription %d", r);
    if (r == 0)
        FUZZ_CHECK(sub_len <= cap && sub_len <= len - MSG_HDR_LEN, "entry of %u", sub_len);
    FUZZ_CHECK(has == 0 || has == 1, "has_time %d", has);
    // The check key: a reply the check passes reads, or is refused for
    // what its text says, never for its bounds.
    int32_t cipher = 0;
    uint8_t key[WPI_FENC_WRAPPED_MAX];
    uint32_t key_len = 0;
    const int32_t feck_ok = wpi_validate_fe_get_feck(buf.get());
    FUZZ_CHECK(feck_ok == WPI_CODE_SUCCESS || feck_ok == WPI_ERR_INVALID_MSG, "check key %d",
               feck_ok);
    r = wpi_fenc_read_feck(reply.get(), len, &cipher, key, &key_len);
    FUZZ_CHECK(r == 70000 || r == WPI_ERR_FECK || r == WPI_ERR_INVALID_MSG, "check key read %d", r);
    FUZZ_CHECK(key_len <= sizeof key, "check key of %u", key_len);
    if (feck_ok == WPI_CODE_SUCCESS && !err)
        FUZZ_CHECK(r != WPI_ERR_INVALID_MSG, "check key refused a checked reply");
    buf->reply = buf->recv_inline;
    msgbuf_free_tail(buf.get());
    return 0;
}
