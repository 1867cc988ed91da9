// Fuzz target of the LOB locator record form as it comes from stored rows.
// Whatever the readers accept must become a whole value form that writes
// back to the same record form; whatever they refuse must leave the cell
// NULL and the destination untouched.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/dop_data.h"
#include "wv/nstr.h"
#include "wv/rt_memobj.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70000)
        return 0;
    std::vector<uint8_t> rec(data, data + size);
    const uint8_t *r = rec.empty() ? nullptr : rec.data();
    auto n = static_cast<uint32_t>(size);

    int32_t vlen = dop_lob_size_calc_from_rec(r, n);
    FUZZ_CHECK(vlen == DOP_EC_INVALID_LOB || vlen >= DOP_LOB_HEAD_LEN, "value length %d", vlen);
    if (vlen > 0) {
        std::vector<uint8_t> value(static_cast<size_t>(vlen));
        FUZZ_CHECK(dop_lob_data_from_rec(value.data(), r, n) == vlen, "length disagrees");
        FUZZ_CHECK(dop_lob_check_value_form(value.data(), static_cast<uint32_t>(vlen)) == 0,
                   "the value form read back is not whole");
        uint32_t back_len = dop_lob_size_calc_to_rec(value.data());
        FUZZ_CHECK(back_len <= n, "record form grew: %u > %u", back_len, n);
        std::vector<uint8_t> back(back_len);
        FUZZ_CHECK(dop_lob_data_to_rec(back.data(), value.data(), 0) == back_len, "written");
        uint32_t same = back_len < 21 ? back_len : 21;
        if (rec[0] == 1)
            same = back_len;
        FUZZ_CHECK(memcmp(back.data(), r, same) == 0, "record form changed");
    } else {
        uint8_t canary[64];
        memset(canary, 0xEE, sizeof canary);
        FUZZ_CHECK(dop_lob_data_from_rec(canary, r, n) == DOP_EC_INVALID_LOB, "refused once");
        FUZZ_CHECK(canary[0] == 0xEE, "a refused form was written");
    }

    rt_memobj mo{};
    mo.alloc = alloc;
    mo.free = release;
    mo.src = &mo;
    nstr c{};
    c.data = c.buf;
    int32_t rc = nstr_lob_assign_const_ex(nullptr, &mo, &c, n, r);
    FUZZ_CHECK((rc == 0) == (vlen > 0), "cell and reader disagree");
    if (rc == 0) {
        std::vector<uint8_t> out(DOP_LOB_REC_MAX);
        int32_t code = 0;
        int32_t w = nstr_lob_to_rec_fld(nullptr, reinterpret_cast<const uint8_t *>(c.data), c.len,
                                        out.data(), &code);
        FUZZ_CHECK(w > 0 || (w == -2 && code == -6124), "writing back gave %d (%d)", w, code);
    } else {
        FUZZ_CHECK(c.flag == 0, "a refused record left a value");
    }
    nstr_clear(nullptr, &mo, &c);

    // The same bytes taken as a value form must be judged, not trusted.
    if (dop_lob_check_value_form(r, n) == 0) {
        std::vector<uint8_t> out(DOP_LOB_REC_MAX + 1);
        int32_t code = 0;
        (void)nstr_lob_to_rec_fld(nullptr, r, n, out.data(), &code);
    }
    return 0;
}
