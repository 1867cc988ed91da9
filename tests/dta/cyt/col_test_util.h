// Shared by the encrypted-column tests: a fixture with the crypto subsystem
// started and an error stack, descriptors, calls on buffers of exact size
// (so that the address sanitizer sees any byte read or written beyond), and
// OpenSSL as the oracle.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "wv/dta_cyt.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

namespace coltest
{

using Bytes = std::vector<uint8_t>;

// The vector every column value is encrypted under.
inline const uint8_t kDefaultIv[16] = {0x7b, 0x3f, 0x9e, 0x1c, 0x5a, 0x8d, 0x2e, 0x6f,
                                       0x4c, 0x9b, 0x9a, 0x7d, 0x3e, 0x5f, 0x1c, 0x8b};

// Ids are an algorithm bit ORed with a mode.
constexpr uint32_t kAes256Cbc = CYT_ALG_AES256 | CYT_MODE_CBC; // 2050
constexpr uint32_t kAes128Cfb = CYT_ALG_AES128 | CYT_MODE_CFB;
constexpr int32_t kSha256 = CYT_ID_SHA256;
// kNoHash means no digest is stored; desc() leaves hash_len at 0 for it.
constexpr int32_t kNoHash = -1;

// Byte i is seed + 13·i modulo 256; seed 1 gives 1, 14, 27 and so on. Different seeds make keys
// and values differ.
inline Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// SM4 ids carry their algorithm bit among the mode bits.
inline uint32_t alg_of(uint32_t id)
{
    uint32_t alg = id & CYT_ALG_MASK;
    return alg == 0 && (id & CYT_ALG_SM4) != 0 ? CYT_ALG_SM4 : alg;
}

inline uint32_t mode_of(uint32_t id)
{
    // For SM4 the mode is taken with a different mask than CYT_MODE_MASK.
    return alg_of(id) == CYT_ALG_SM4 ? id & 0x3F : id & CYT_MODE_MASK;
}

inline uint32_t key_len_of(uint32_t id)
{
    switch (alg_of(id)) {
    case CYT_ALG_AES192:
        return 24;
    case CYT_ALG_AES256:
        return 32;
    // The default covers AES-128, SM4 and any unknown algorithm.
    default:
        return 16;
    }
}

inline ntype type_of(uint16_t code, uint16_t prec = 0)
{
    // All fields but the type code and precision are left zero.
    ntype t{};
    t.type = code;
    t.prec = prec;
    return t;
}

// A bare copy of bytes in a block of exactly their size (0 bytes too).
inline std::unique_ptr<uint8_t[]> exact(const Bytes &b)
{
    auto p = std::make_unique<uint8_t[]>(b.size());
    // memcpy is skipped for an empty vector, whose data() may be null.
    if (!b.empty())
        memcpy(p.get(), b.data(), b.size());
    return p;
}

// ---- Oracle ----

inline const EVP_CIPHER *evp_cipher(uint32_t id)
{
    // Padded and nopad modes map to the same OpenSSL name; evp_encrypt switches padding off on the
    // context instead. A null return means the name is unknown to OpenSSL.
    std::string name;
    switch (alg_of(id)) {
    case CYT_ALG_AES128:
        name = "AES-128-";
        break;
    case CYT_ALG_AES192:
        name = "AES-192-";
        break;
    case CYT_ALG_AES256:
        name = "AES-256-";
        break;
    case CYT_ALG_SM4:
        name = "SM4-";
        break;
    default:
        return nullptr;
    }
    switch (mode_of(id)) {
    case CYT_MODE_ECB:
    case CYT_MODE_ECB_NOPAD:
        name += "ECB";
        break;
    case CYT_MODE_CBC:
    case CYT_MODE_CBC_NOPAD:
        name += "CBC";
        break;
    case CYT_MODE_CFB:
        name += "CFB";
        break;
    case CYT_MODE_OFB:
        name += "OFB";
        break;
    default:
        return nullptr;
    }
    return EVP_get_cipherbyname(name.c_str());
}

inline bool evp_has(uint32_t id)
{
    return evp_cipher(id) != nullptr;
}

inline Bytes evp_encrypt(uint32_t id, const Bytes &key, const Bytes &plain)
{
    const EVP_CIPHER *c = evp_cipher(id);
    if (c == nullptr)
        return {0xEE};
    uint32_t mode = mode_of(id);
    // ECB takes no vector, and the other modes take kDefaultIv.
    bool ecb = mode == CYT_MODE_ECB || mode == CYT_MODE_ECB_NOPAD;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // 32 spare bytes cover the one padding block a padded mode adds.
    Bytes out(plain.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), ecb ? nullptr : kDefaultIv);
    // With padding off, OpenSSL writes only whole blocks of cipher text.
    if (mode == CYT_MODE_ECB_NOPAD || mode == CYT_MODE_CBC_NOPAD)
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    // The result is the update length plus the final length.
    out.resize(static_cast<size_t>(n + m));
    return out;
}

inline const EVP_MD *evp_md(int32_t hash_id)
{
    switch (static_cast<uint32_t>(hash_id)) {
    case CYT_ID_MD5:
        return EVP_md5();
    case CYT_ID_SHA256:
        return EVP_sha256();
    case CYT_ID_SHA512:
        return EVP_sha512();
    case CYT_ID_SM3:
        // SM3 is looked up by name; the lookup returns null if OpenSSL does not know it.
        return EVP_get_digestbyname("SM3");
    default:
        return nullptr;
    }
}

inline Bytes evp_digest(int32_t hash_id, const uint8_t *p, size_t n)
{
    // The buffer starts at the largest digest size and is cut to the length OpenSSL reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(p, n, out.data(), &len, evp_md(hash_id), nullptr);
    out.resize(len);
    return out;
}

inline Bytes cat(Bytes a, const Bytes &b)
{
    // a is taken by value, so the caller's vectors are unchanged, and nested calls build their
    // result left to right.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes le32(uint32_t v)
{
    // The least significant byte comes first: 0x01020304 gives 04 03 02 01.
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// ---- Fixture ----

class ColTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The catalogue, once per program: pushes are no-ops before it.
        static const bool ready = [] {
            // The static lambda runs once per program; every later test only attaches the stack
            // and starts the crypto subsystem.
            ucvt_init();
            return wverr_sys_init(1, 0) == 0;
        }();
        ASSERT_TRUE(ready);
        // The stack is attached to ctx_ before cyt_sys_init, so pushes made during start-up land
        // in stk_.
        wverr_stk_init_ex(&ctx_, stk_.get(), 1);
        ASSERT_EQ(cyt_sys_init(&ctx_), 0);
    }
    // Each test starts and stops the crypto subsystem on its own.
    void TearDown() override { cyt_sys_destroy(&ctx_); }

    static col_cipher_desc desc(uint32_t id, char kind, const Bytes &key, int32_t hash,
                                int32_t key_id = 0)
    {
        // The key is copied into the descriptor's own array; an empty key gives key_len 0, and the
        // session tests then use the session's key.
        col_cipher_desc d{};
        d.cipher_id = id;
        d.enc_kind = static_cast<uint8_t>(kind);
        if (!key.empty())
            memcpy(d.key, key.data(), key.size());
        d.key_len = static_cast<uint16_t>(key.size());
        d.hash_id = hash;
        if (hash != kNoHash)
            d.hash_len =
                static_cast<uint16_t>(cyt_find_cipher_by_id(static_cast<uint32_t>(hash))->key_size);
        d.key_id = key_id;
        // key_available is always set; one session test clears it by hand.
        d.key_available = 1;
        return d;
    }

    // The size the storage layer gives nrec_encrypt_it's destination.
    static uint32_t sized(const col_cipher_desc &d, const ntype *t, const Bytes &plain)
    {
        // cyt_get_lob_size reads the value's first byte, so it is given the data, or null for an
        // empty value.
        if (t != nullptr && (t->type == NTYPE_BLOB || t->type == NTYPE_TEXT))
            return cyt_get_lob_size(d.cipher_id, d.hash_id, static_cast<uint32_t>(plain.size()),
                                    plain.empty() ? nullptr : plain.data(),
                                    static_cast<char>(d.enc_kind));
        return cyt_get_cipher_hash_col_size(d.cipher_id, d.hash_id,
                                            static_cast<uint32_t>(plain.size()),
                                            static_cast<char>(d.enc_kind));
    }

    // nrec_encrypt_it into a destination of exactly the sized length; the
    // out length, the stored bytes in out.
    uint16_t enc(col_cipher_desc &d, const ntype *t, const Bytes &plain, Bytes *out = nullptr)
    {
        uint32_t n = sized(d, t, plain);
        // When sizing fails or gives more than 0x20000, the destination gets plain + 128 bytes, so
        // the call can run and report the failure itself.
        size_t cap = n == CYT_FAIL || n > 0x20000 ? plain.size() + 128 : n;
        Bytes dst(cap);
        auto src = exact(plain);
        // The sentinel shows whether the call wrote a length.
        uint16_t len = 0x1234;
        nrec_encrypt_it(&ctx_, &d, t, src.get(), static_cast<uint32_t>(plain.size()), dst.data(),
                        &len);
        if (out != nullptr)
            *out = len == CYT_COL_ENC_FAIL ? Bytes{} : Bytes(dst.begin(), dst.begin() + len);
        return len;
    }

    // nrec_decrypt_it_with_length over an exact copy of stored into an exact
    // destination of cap bytes; the result, the length and the value.
    int32_t dec(col_cipher_desc &d, const ntype *t, const Bytes &stored, uint32_t cap,
                uint16_t *out_len, Bytes *out = nullptr)
    {
        auto src = exact(stored);
        auto dst = std::make_unique<uint8_t[]>(cap);
        *out_len = static_cast<uint16_t>(cap);
        int32_t rc = nrec_decrypt_it_with_length(
            &ctx_, &d, t, src.get(), static_cast<uint32_t>(stored.size()), out_len, dst.get());
        if (out != nullptr)
            *out = rc == 0 ? Bytes(dst.get(), dst.get() + *out_len) : Bytes{};
        return rc;
    }

    // The second form.
    int32_t enc2(col_cipher_desc &d, const Bytes &plain, Bytes *out)
    {
        uint32_t csize = cyt_get_cipher_text_size(d.cipher_id, static_cast<uint32_t>(plain.size()));
        // The 8 extra bytes hold the two 4-byte trailers the second form can add: the fold and,
        // for kind 'M', the key id.
        size_t cap = (csize == CYT_FAIL ? plain.size() + 32 : csize) + d.hash_len + 8;
        Bytes dst(cap);
        auto src = exact(plain);
        // The sentinel 77 must be replaced; the returned length must equal the written one.
        int32_t len = 77;
        int32_t rc = cyt_col_data_encrypt_it(&ctx_, &d, nullptr, src.get(),
                                             static_cast<uint32_t>(plain.size()), dst.data(), &len);
        EXPECT_EQ(rc, len);
        *out = rc < 0 ? Bytes{} : Bytes(dst.begin(), dst.begin() + rc);
        return rc;
    }

    // Reads the second form into a destination of the documented size.
    int32_t dec2(col_cipher_desc &d, const Bytes &stored, Bytes *out = nullptr)
    {
        // The capacity is the stored length minus the trailers, so it still includes any digest
        // and padding.
        size_t trail = CYT_COL_FOLD_SIZE + (d.enc_kind == 'M' ? CYT_COL_KEY_ID_SIZE : 0);
        // A stored form no longer than its trailers gets capacity 0 instead of an unsigned wrap.
        size_t cap = stored.size() > trail ? stored.size() - trail : 0;
        auto src = exact(stored);
        auto dst = std::make_unique<uint8_t[]>(cap);
        int32_t len = 77;
        int32_t rc = cyt_col_data_decrypt_it(&ctx_, &d, nullptr, src.get(),
                                             static_cast<uint32_t>(stored.size()), &len, dst.get());
        EXPECT_EQ(rc, len);
        if (out != nullptr)
            *out = rc >= 0 && rc != static_cast<int32_t>(CYT_COL_DEC_FAIL)
                       ? Bytes(dst.get(), dst.get() + rc)
                       : Bytes{};
        return rc;
    }

    // The most recent item is the top; 0 means the stack is empty.
    int32_t top_code() const { return stk_->n_items > 0 ? stk_->items[stk_->n_items - 1].code : 0; }
    std::string top_func() const
    {
        return stk_->n_items > 0 ? stk_->items[stk_->n_items - 1].func_name : "";
    }
    // The match can be anywhere in the stack, so codes pushed beneath a later one still count.
    bool pushed(int32_t code, const char *fn) const
    {
        for (int i = 0; i < stk_->n_items; i++)
            if (stk_->items[i].code == code && strcmp(stk_->items[i].func_name, fn) == 0)
                return true;
        return false;
    }
    void clear_stack() { wverr_stk_clear(&ctx_); }

    sess_ctx ctx_{};
    // The stack is owned by the fixture and attached to ctx_ on each SetUp.
    std::unique_ptr<wverr_stk> stk_ = std::make_unique<wverr_stk>();
};

} // namespace coltest
