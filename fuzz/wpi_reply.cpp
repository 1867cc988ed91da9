// Fuzz target of the reply basics: the error block of a reply under each
// receive conversion, the reader of replies that carry nothing else (and its
// twin that hands out the header word of a set-up reply), and the allocate
// reply.
// Input: a byte choosing the conversion, then the reply (header included).
#include <stdint.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "wpi/core/diag.h"
#include "wpi/core/msgbuf.h"
#include "wpi/wire/response.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_fldr.h"

namespace
{

const wpi_cnvt_info kCnvt[] = {
    {1, 1, 1, 1, 0, 0},  {10, 1, 0, 0, 0, 1}, {1, 10, 0, 0, 0, 2},
    {1, 10, 2, 2, 0, 2}, {1, 10, 1, 1, 0, 2}, {2, 10, 1, 1, 0, 4},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size - 1 > MSGBUF_INLINE_SIZE)
        return 0;
    const wpi_cnvt_info &cv = kCnvt[data[0] % (sizeof kCnvt / sizeof kCnvt[0])];
    std::unique_ptr<msgbuf> buf(new msgbuf);
    msgbuf_init(buf.get(), MSGBUF_KIND_OTHER);
    // The reply in a heap block of its own size, so that a read past
    // reply_len is seen by the sanitizer.
    const uint32_t len = static_cast<uint32_t>(size - 1);
    std::unique_ptr<uint8_t[]> reply(new uint8_t[len > 0 ? len : 1]);
    memcpy(reply.get(), data + 1, len);
    buf->reply = reply.get();
    buf->reply_len = len;
    char dst[WPI_ERRMSG_TEXT_MAX + 1];
    int32_t off = wpi_resp_get_err_msg(buf.get(), &cv, dst);
    FUZZ_CHECK(off == WPI_ERR_INVALID_MSG || (off >= 80 && static_cast<uint32_t>(off) <= len),
               "offset %d of %u", off, len);
    FUZZ_CHECK(memchr(dst, '\0', sizeof dst) != nullptr, "text without terminator");
    if (off < 0)
        FUZZ_CHECK(dst[0] == '\0', "text with a bad block");
    wpi_diag area;
    wpi_init_diag(&area, 2, nullptr);
    int32_t r = wpi_resp_nsimple(&area, buf.get(), &cv);
    FUZZ_CHECK(r == 0 || (r == -1 && area.rec_count == 1), "nsimple %d with %d records", r,
               area.rec_count);
    wpi_deinit_diag(&area);
    // The set-up reply: the plain reader's answer, and the word at 20 only
    // from a successful reply that holds it.
    wpi_init_diag(&area, 2, nullptr);
    int32_t word = 0x5A5A5A5A;
    int32_t f = wpi_resp_fldr_set(&area, buf.get(), &word, &cv);
    FUZZ_CHECK(f == 0 || (f == -1 && area.rec_count == 1), "set-up %d with %d records", f,
               area.rec_count);
    FUZZ_CHECK(f == -1 || (r == 0 && len >= 24), "set-up %d where the plain reader gave %d", f, r);
    if (f == 0) {
        int32_t want;
        memcpy(&want, reply.get() + 20, 4);
        FUZZ_CHECK(word == want, "set-up word %d", word);
    } else {
        FUZZ_CHECK(word == 0x5A5A5A5A, "set-up word written on failure");
    }
    wpi_deinit_diag(&area);
    // The allocate reply: an id only when the server said yes, and then
    // from a header that lies within the reply.
    static wpi_stmt st;
    st.svr_stmt_id[0] = st.svr_stmt_id[1] = -1;
    st.svr_stmt_byte = 0;
    buf->svr_sel = static_cast<int32_t>(data[0] & 1);
    int32_t a = wpi_resp_alloc_stmt(&st, buf.get(), dst, &cv);
    FUZZ_CHECK(a == WPI_CODE_SUCCESS || a < 0, "allocate %d", a);
    if (a != WPI_CODE_SUCCESS)
        FUZZ_CHECK(st.svr_stmt_id[0] == -1 && st.svr_stmt_id[1] == -1, "id kept on %d", a);
    else
        FUZZ_CHECK(len >= MSG_HDR_LEN, "allocated from a reply of %u bytes", len);
    buf->reply = buf->recv_inline;
    msgbuf_free_tail(buf.get());
    return 0;
}
