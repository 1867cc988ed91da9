// Fuzz target of stored values of encrypted columns: both decrypt calls over
// arbitrary bytes under fixed descriptors (each kind, with and without a
// digest, plain, large-object and DATE columns). Input: a selector byte, a
// capacity byte, then the stored field.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/dta_cyt.h"
#include "wv/dta_var.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"

namespace
{

sess_ctx g_ctx{};
const uint8_t g_session_key[32] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b,
                                   0x5c, 0x5d, 0x5e, 0x5f, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,
                                   0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x70};
const cyt_manual_key g_manual = {17, 32, g_session_key};
cyt_sess_rec g_rec = {&g_manual};

void *session_record(int64_t)
{
    return &g_rec;
}

constexpr uint32_t kCbc = CYT_ALG_AES256 | CYT_MODE_CBC;
constexpr uint32_t kCfb = CYT_ALG_AES128 | CYT_MODE_CFB;

// Selector bits: 0 kind 'M', 1 digest, 2 CFB, 3 'M' with the descriptor's own
// key, 4-5 the column type (none, BLOB, DATE, none).
col_cipher_desc descriptor(uint8_t sel)
{
    col_cipher_desc d{};
    d.cipher_id = (sel & 4) != 0 ? kCfb : kCbc;
    d.enc_kind = (sel & 1) != 0 ? 'M' : 'U';
    if (d.enc_kind == 'U' || (sel & 8) != 0) {
        d.key_len = d.cipher_id == kCbc ? 32 : 16;
        for (uint32_t i = 0; i < d.key_len; i++)
            d.key[i] = static_cast<uint8_t>(0x21 + i);
        d.key_id = 5;
    }
    d.hash_id = (sel & 2) != 0 ? static_cast<int32_t>(CYT_ID_SHA256) : -1;
    d.hash_len = (sel & 2) != 0 ? 32 : 0;
    d.key_available = 1;
    return d;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("WV_SVC_PATH", "/nonexistent", 1);
    unsetenv("WV_HOME");
    if (cyt_sys_init(&g_ctx) != 0)
        abort();
    global_dta_hook.sess_get = session_record;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 0x11000)
        return 0;
    const uint8_t sel = data[0];
    const uint8_t cap_byte = data[1];
    const uint32_t n = static_cast<uint32_t>(size - 2);
    // An exact copy, so that a read past the field is seen.
    std::vector<uint8_t> field(data + 2, data + size);
    col_cipher_desc d = descriptor(sel);
    ntype t{};
    const ntype *type = nullptr;
    switch ((sel >> 4) & 3) {
    case 1:
        t.type = NTYPE_BLOB;
        type = &t;
        break;
    case 2:
        t.type = NTYPE_DATE;
        type = &t;
        break;
    default:
        break;
    }

    // The record form, with a capacity near the field's length.
    uint32_t cap = n + (cap_byte & 0x3F);
    cap = cap > (cap_byte >> 6) * 9u ? cap - (cap_byte >> 6) * 9u : 0;
    if (cap > 0xFFFF)
        cap = 0xFFFF;
    std::vector<uint8_t> dst(cap + 16, 0xEE);
    uint16_t len = static_cast<uint16_t>(cap);
    int32_t rc = nrec_decrypt_it_with_length(&g_ctx, &d, type, field.data(), n, &len, dst.data());
    for (uint32_t i = cap; i < cap + 16; i++)
        FUZZ_CHECK(dst[i] == 0xEE, "wrote past the capacity %u", cap);
    if (rc != 0) {
        FUZZ_CHECK(rc == CYT_COL_EC_DECRYPT && len == CYT_COL_DEC_FAIL, "rc %d len %u", rc, len);
    } else {
        FUZZ_CHECK(len <= cap, "plain %u over the capacity %u", len, cap);
        if (type == nullptr || type->type != NTYPE_BLOB) {
            // What was read writes back to the same bytes: one vector, one key.
            std::vector<uint8_t> again(n + 64);
            uint16_t out = 0;
            nrec_encrypt_it(&g_ctx, &d, type, dst.data(), len, again.data(), &out);
            FUZZ_CHECK(out == n && (n == 0 || memcmp(again.data(), field.data(), n) == 0),
                       "read %u bytes that write as %u", len, out);
        }
    }
    if (n < 0xFFFF) {
        std::vector<uint8_t> whole(n + 16, 0xEE);
        rc = nrec_decrypt_it(&g_ctx, &d, type, field.data(), n, &len, whole.data());
        for (uint32_t i = n; i < n + 16; i++)
            FUZZ_CHECK(whole[i] == 0xEE, "wrote past the stored length %u", n);
        FUZZ_CHECK(rc == 0 || rc == CYT_COL_EC_DECRYPT, "rc %d", rc);
    }

    // The second form; its destination holds the field less its fold and key id.
    uint32_t trail = 4 + (d.enc_kind == 'M' ? 4 : 0);
    uint32_t cap2 = n > trail ? n - trail : 0;
    std::vector<uint8_t> dst2(cap2 + 16, 0xEE);
    int32_t out2 = 0;
    int32_t r2 = cyt_col_data_decrypt_it(&g_ctx, &d, nullptr, field.data(), n, &out2, dst2.data());
    FUZZ_CHECK(r2 == out2, "result %d, out length %d", r2, out2);
    FUZZ_CHECK(r2 == -1 || (r2 >= 0 && static_cast<uint32_t>(r2) <= cap2), "plain %d of %u", r2,
               cap2);
    for (uint32_t i = cap2; i < cap2 + 16; i++)
        FUZZ_CHECK(dst2[i] == 0xEE, "second form wrote past %u", cap2);
    return 0;
}
