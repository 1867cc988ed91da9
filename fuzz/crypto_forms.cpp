// Fuzz target of the crypto forms that come from outside: the stored RSA
// private-key blob, the zero-free packed text and certificates in DER form.
// Input: a selector byte, then the form.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wv/cyt.h"
#include "wv/mem.h"
#include "wv/sess_ctx.h"

namespace
{

sess_ctx g_ctx{};

using new_fn = void *(*)(void);
using free_fn = void (*)(void *);

// Slots of the library table the target uses to make and free an RSA key.
constexpr int kRsaNew = 27;
constexpr int kRsaFree = 31;

void rsa_blob(const uint8_t *data, uint32_t size)
{
    void **lib = cyt_get_ssl_lib();
    auto rsa_new = reinterpret_cast<new_fn>(lib[kRsaNew]);
    auto rsa_free = reinterpret_cast<free_fn>(lib[kRsaFree]);
    void *rsa = rsa_new();
    if (cyt_rsa_read_private_key(rsa, data, size) == 1) {
        // What was taken writes out again, and reads back to the same blob.
        std::vector<uint8_t> out(size + 64);
        uint32_t n = 0;
        FUZZ_CHECK(
            cyt_rsa_write_private_key(rsa, out.data(), static_cast<uint32_t>(out.size()), &n) == 1,
            "a read key does not write");
        FUZZ_CHECK(n <= size, "%u bytes written from %u", n, size);
        void *back = rsa_new();
        FUZZ_CHECK(cyt_rsa_read_private_key(back, out.data(), n) == 1,
                   "the written blob is refused");
        std::vector<uint8_t> again(n);
        uint32_t m = 0;
        FUZZ_CHECK(cyt_rsa_write_private_key(back, again.data(), n, &m) == 1 && m == n &&
                       memcmp(again.data(), out.data(), n) == 0,
                   "the blob changed on the way");
        rsa_free(back);
    }
    rsa_free(rsa);
    // One number at any offset stays inside the form.
    wv::ByteReader r(data, size);
    uint32_t off = r.u8();
    void *bn = nullptr;
    int64_t next = cyt_read_bin2bin(&bn, data, size, off);
    FUZZ_CHECK(next == -1 || (next >= off + 4 && next <= size), "next offset %lld",
               (long long)next);
    if (bn != nullptr)
        reinterpret_cast<free_fn>(lib[95])(bn);
}

void packed_text(const uint8_t *data, uint32_t size)
{
    uint32_t cap = size * 7 / 8;
    std::vector<uint8_t> out(cap + 1, 0xEE);
    uint32_t n = 0;
    FUZZ_CHECK(cyt_decode_str(&g_ctx, data, size, out.data(), cap, &n) == 1 && n == cap,
               "%u bytes from %u", n, size);
    FUZZ_CHECK(out[cap] == 0xEE, "wrote past %u", cap);
    // Packing the bytes again gives every input byte's seven bits back.
    std::vector<uint8_t> packed(cyt_calc_encode_size(n) + 1);
    uint32_t p = 0;
    FUZZ_CHECK(cyt_encode_str(&g_ctx, out.data(), n, packed.data(),
                              static_cast<uint32_t>(packed.size()), &p) == 1,
               "packing failed");
    for (uint32_t i = 0; i + 1 < p && i < size; i++)
        FUZZ_CHECK((packed[i] | 1) == (data[i] | 1), "byte %u", i);
}

void certificate(const uint8_t *data, uint32_t size)
{
    char subject[CYT_CERT_NAME_SIZE];
    uint8_t buf[80];
    uint8_t *key = buf;
    uint32_t cap = sizeof(buf);
    if (cyt_cert_get_info(&g_ctx, data, size, subject, &key, &cap) == 1) {
        FUZZ_CHECK(memchr(subject, 0, sizeof(subject)) != nullptr, "subject unterminated");
        if (key != buf)
            mem_free(&g_ctx, key);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("WV_SVC_PATH", "/nonexistent", 1);
    unsetenv("WV_HOME");
    if (cyt_sys_init(&g_ctx) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1u << 20)
        return 0;
    const uint8_t *form = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);
    switch (data[0] % 3) {
    case 0:
        rsa_blob(form, n);
        break;
    case 1:
        packed_text(form, n);
        break;
    default:
        certificate(form, n);
        break;
    }
    return 0;
}
