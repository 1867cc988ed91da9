// The library's own column cipher for the record writers' tests: the
// cryptography subsystem started (OpenSSL loaded at run time by name), a
// column descriptor under a user key, and OpenSSL linked into the test as
// the oracle of the stored forms.
#pragma once

#include "cyt/col_test_util.h"
#include "wv/cyt.h"

namespace dtatest
{

class RealCipher
{
  public:
    // AES-256-CBC under a user key, with a SHA-256 digest of the plain
    // value.
    explicit RealCipher(sess_ctx *ctx) : ctx_(ctx)
    {
        started_ = cyt_sys_init(ctx_) == 0;
        EXPECT_TRUE(started_);
        key = coltest::pattern(32, 0x21);
        d.cipher_id = coltest::kAes256Cbc;
        d.enc_kind = 'U';
        memcpy(d.key, key.data(), key.size());
        d.key_len = static_cast<uint16_t>(key.size());
        d.hash_id = coltest::kSha256;
        d.hash_len = 32;
        d.key_available = 1;
    }
    ~RealCipher()
    {
        if (started_)
            cyt_sys_destroy(ctx_);
    }
    RealCipher(const RealCipher &) = delete;
    RealCipher &operator=(const RealCipher &) = delete;

    // What the column's field holds for a plain field form.
    coltest::Bytes stored(const coltest::Bytes &plain) const
    {
        return coltest::cat(coltest::evp_encrypt(d.cipher_id, key, plain),
                            coltest::evp_digest(d.hash_id, plain.data(), plain.size()));
    }

    // The descriptor with a cipher id that gives no size (a digest's).
    col_cipher_desc without_size() const
    {
        col_cipher_desc c = d;
        c.cipher_id = CYT_ID_SHA256;
        return c;
    }
    // The descriptor of a manual key that nobody gives (no host session).
    col_cipher_desc manual_without_key() const
    {
        col_cipher_desc c = d;
        c.enc_kind = 'M';
        c.key_len = 0;
        return c;
    }

    col_cipher_desc d{};
    coltest::Bytes key;

  private:
    sess_ctx *ctx_;
    bool started_ = false;
};

} // namespace dtatest
