// Fuzz target of stored record fields read into typed values. Byte 0 picks
// the type code, byte 1 the column's flags (local time zone, the decimal
// switch), the rest is the field. Whatever is read must write back within
// the column's room, and the fixed-width integer and float codes must write
// back the very bytes they read.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/dop_data.h"
#include "wv/dop_fld.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"

namespace
{

void *alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    return malloc(len);
}

int32_t release(sess_ctx *, void *, void *p)
{
    free(p);
    return 0;
}

bool is_cell(uint16_t c)
{
    return c <= NTYPE_VARCHAR || c == NTYPE_BLOB || c == NTYPE_TEXT || c == NTYPE_BINARY ||
           c == NTYPE_VARBINARY || c == NTYPE_REF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 70000)
        return 0;
    uint16_t code = data[0] % 44;
    uint8_t opt = data[1];
    std::vector<uint8_t> fld(data + 2, data + size);
    auto n = static_cast<uint32_t>(fld.size());
    if ((opt & 0x80) != 0)
        n = 0xFFFE; // the record's NULL mark: no bytes are read

    rt_memobj mo{};
    mo.alloc = alloc;
    mo.free = release;
    mo.kind = RT_MEMOBJ_POOL;
    mo.src = &mo; // frees are made only through a memory object with a source
    sess_ctx ctx{};
    sess_mem_acct host{};
    host.time_zone = static_cast<int16_t>((opt & 0x0F) * 60);
    ctx.mem_sess = &host;
    if ((opt & 0x10) != 0)
        ctx.flags |= SESS_FLAG_DATA_VALIDATE;
    ntype t{};
    t.type = code;
    t.len = static_cast<uint16_t>(n == 0xFFFE ? 0 : n);
    t.prec = static_cast<uint16_t>(((opt & 0x20) != 0 ? 0x1000 : 0) | (opt & 0x06));

    dop_data v{};
    const uint8_t *p = fld.empty() ? nullptr : fld.data();
    int32_t rc = dop_from_rec_fld(&ctx, &mo, p, n, &v, &t);
    FUZZ_CHECK(rc <= 0, "result %d", rc);
    if (rc == 0 && n != 0xFFFE && !DOP_IS_NULL(v.flag)) {
        std::vector<uint8_t> back(0x10000);
        uint16_t len = 0;
        int32_t wc = dop_to_rec_fld_inner(&ctx, back.data(), &v, &t, &len, 0);
        if (wc == 0) {
            uint32_t want = 0;
            dop_get_rec_len(&v, &t, &want);
            // A LOB's size is its value form, a bound of its record form.
            if (code == NTYPE_BLOB || code == NTYPE_TEXT)
                FUZZ_CHECK(want >= len, "size %u, written %u", want, len);
            else if (code != NTYPE_DEC)
                FUZZ_CHECK(want == len, "size %u, written %u", want, len);
            bool exact = code == NTYPE_SMALLINT || code == NTYPE_INT || code == NTYPE_BIGINT ||
                         code == NTYPE_REAL || code == NTYPE_DOUBLE || code == NTYPE_TINYINT ||
                         code == NTYPE_ROWID || code == NTYPE_VARBINARY;
            if (exact)
                FUZZ_CHECK(len == n && (n == 0 || memcmp(back.data(), p, n) == 0), "bytes changed");
        }
    }
    if (is_cell(code))
        nstr_clear(&ctx, &mo, &v.str);
    return 0;
}
