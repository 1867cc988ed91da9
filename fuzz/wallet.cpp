// Fuzz target of the credential wallet reader.
// Input: a mode byte, then
//   mode even: a whole wallet file, read as the file reader reads it;
//   mode 1 (mod 4): the wallet version byte, then the plain body after the
//              wallet-password digest. The target writes the header and
//              enciphers the body as the wallet tool does, so that the item
//              readers behind the CRCs and the cipher see the fuzzed bytes;
//   mode 3 (mod 4): the same with a real RSA key item put first, so that
//              the credential items behind it are reached.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "wpi/core/mkstore.h"
#include "wv/cyt.h"
#include "wv/utl_crc.h"
#include "wv/wvf.h"

namespace
{

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A file of the plain body, or empty when the cipher cannot run.
std::vector<uint8_t> build(int32_t version, const uint8_t *rest, size_t n)
{
    const uint32_t cipher = CYT_ALG_AES256 | CYT_MODE_CBC;
    const uint8_t when[12] = {0xEA, 0x07, 5, 14, 9, 30, 5, 0, 0, 0, 0xE0, 0x01};
    uint8_t digest[64];
    for (int i = 0; i < 64; i++)
        digest[i] = uint8_t(i * 7);
    uint8_t key[MKSTORE_KEY_SIZE];
    if (mkstore_make_body_key(when, digest, sizeof digest, key) != 0)
        return {};
    std::vector<uint8_t> plain;
    put32(plain, sizeof digest);
    plain.insert(plain.end(), digest, digest + sizeof digest);
    plain.insert(plain.end(), rest, rest + n);
    std::vector<uint8_t> stored(plain.begin(), plain.begin() + 68);
    std::vector<uint8_t> enc(n + 64);
    const uint32_t m = cyt_do_encrypt(nullptr, cipher, key, sizeof key, rest, uint32_t(n),
                                      enc.data(), uint32_t(enc.size()));
    if (m == CYT_FAIL)
        return {};
    stored.insert(stored.end(), enc.begin(), enc.begin() + m);
    std::vector<uint8_t> f(WVF_HEAD_SIZE);
    wvf_build_head(f.data(), WVF_TYPE_WALLET);
    put32(f, uint32_t(version));
    put32(f, uint32_t(plain.size()));
    f.insert(f.end(), when, when + 12);
    f.insert(f.end(), when, when + 12);
    put32(f, cipher);
    put32(f, CYT_ID_SHA512);
    put32(f, utl_calc_crc32(plain.data(), uint32_t(plain.size())));
    put32(f, uint32_t(stored.size()));
    put32(f, utl_calc_crc32(stored.data(), uint32_t(stored.size())));
    put32(f, 1);
    f.insert(f.end(), stored.begin(), stored.end());
    return f;
}

// A key item of a 2048-bit key made once through the library's binding.
const std::vector<uint8_t> &key_item()
{
    static const std::vector<uint8_t> item = [] {
        std::vector<uint8_t> out;
        void **lib = cyt_get_ssl_lib();
        using new_fn = void *(*)();
        using free_fn = void (*)(void *);
        using set_word_fn = int (*)(void *, unsigned long);
        using gen_fn = int (*)(void *, int, void *, void *);
        auto rsa_new = reinterpret_cast<new_fn>(lib[27]);
        auto rsa_free = reinterpret_cast<free_fn>(lib[31]);
        auto gen = reinterpret_cast<gen_fn>(lib[33]);
        auto bn_new = reinterpret_cast<new_fn>(lib[91]);
        auto bn_free = reinterpret_cast<free_fn>(lib[95]);
        auto set_word = reinterpret_cast<set_word_fn>(lib[96]);
        void *rsa = rsa_new();
        void *e = bn_new();
        uint8_t blob[4096];
        uint32_t n = 0;
        if (rsa != nullptr && e != nullptr && set_word(e, 65537) == 1 &&
            gen(rsa, 2048, e, nullptr) == 1 &&
            cyt_rsa_write_private_key(rsa, blob, sizeof blob, &n) == 1) {
            put32(out, n);
            out.insert(out.end(), blob, blob + n);
        }
        bn_free(e);
        rsa_free(rsa);
        return out;
    }();
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = cyt_load_ssl_lib() == 1;
    if (!ready || size < 2 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> file;
    if (data[0] % 2 == 0) {
        file.assign(data + 1, data + size);
    } else if (data[0] % 4 == 1) {
        file = build(data[1] % 4, data + 2, size - 2);
    } else {
        std::vector<uint8_t> rest = key_item();
        if (rest.empty())
            return 0;
        rest.insert(rest.end(), data + 2, data + size);
        file = build(data[1] % 4, rest.data(), rest.size());
    }
    if (file.empty())
        return 0;
    mkstore_ctl_info ctl;
    mkstore_ctl_info_init(nullptr, &ctl);
    ctl.report = 0;
    ctl.code_page = 1;
    strcpy(ctl.path, "fuzz");
    // The image in a block of its own size, so that a read past it is seen.
    std::unique_ptr<uint8_t[]> image(new uint8_t[file.size()]);
    memcpy(image.get(), file.data(), file.size());
    const int32_t rc = mkstore_ctl_read_image(&ctl, image.get(), file.size());
    FUZZ_CHECK(rc == 0 || mkstore_err_find(rc) != nullptr, "unknown code %d", rc);
    if (rc == 0) {
        for (const mkstore_service *s = ctl.first; s != nullptr; s = s->next) {
            FUZZ_CHECK(strlen(s->alias) <= MKSTORE_NAME_MAX, "alias");
            FUZZ_CHECK(strlen(s->user) <= MKSTORE_NAME_MAX, "user");
            FUZZ_CHECK(strlen(s->password) <= MKSTORE_PWD_MAX, "password");
        }
    }
    mkstore_ctl_info_destroy(&ctl);
    return 0;
}
