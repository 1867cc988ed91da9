/*
 * Builds wallet files byte by byte for the tests, all sharing one RSA key that is generated once
 * per process. write_wallet first assembles a plain body: a wallet-password digest item, the key
 * blob, a count, one item group per credential and, for version 2 and above, the key's PEM. It
 * keeps the digest item in clear and AES-256-CBC-encrypts the rest, under a key hashed from the
 * encryption time and the wallet digest. It then prefixes a header of lengths and CRCs. Each
 * WalletShape field either picks an option or bends one value so a test can watch the reader
 * refuse it, and edit_file alters the finished bytes last.
 */
#include "wallet_writer.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <string.h>

#include <stdexcept>

#include "wv_iconv.h"
#include "wv/utl_crc.h"

namespace wvtest
{
namespace
{

// The library enciphers with a fixed initial vector; its first 16 bytes
// serve AES.
const uint8_t kIv[16] = {0x7b, 0x3f, 0x9e, 0x1c, 0x5a, 0x8d, 0x2e, 0x6f,
                         0x4c, 0x9b, 0x9a, 0x7d, 0x3e, 0x5f, 0x1c, 0x8b};

// Appends v as four little-endian bytes, lowest byte first.
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A length word followed by the raw bytes, with no terminator, so an empty string is just four
// zero bytes.
void put_item(std::vector<uint8_t> &b, const std::string &s)
{
    put32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// The static is initialised once; if generation fails it stays null and every later call throws
// rather than retrying.
EVP_PKEY *the_key()
{
    // One key for the whole program: generating one takes a while.
    static EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    if (key == nullptr)
        throw std::runtime_error("RSA key generation failed");
    return key;
}

const EVP_MD *md_of(uint32_t id)
{
    // Any id other than 0x900 or 0x980 falls to SHA-512, so a shape whose digest_id is not a
    // digest still gets written, and only the reader refuses it.
    return id == 0x900 ? EVP_sha256() : id == 0x980 ? EVP_sha384() : EVP_sha512();
}

std::string digest(uint32_t id, const std::string &data)
{
    // The result is as long as the chosen digest: 32, 48 or 64 bytes.
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md_of(id), nullptr);
    return std::string(reinterpret_cast<char *>(out), n);
}

// The library's key blob: a zero word, then n, e, d, p, q, dP, dQ, qInv, each
// as a length word and its big-endian bytes.
std::string key_blob()
{
    static const char *const kNames[] = {
        OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
        OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
        OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    std::vector<uint8_t> b;
    put32(b, 0);
    for (const char *name : kNames) {
        BIGNUM *bn = nullptr;
        if (EVP_PKEY_get_bn_param(the_key(), name, &bn) != 1)
            throw std::runtime_error("RSA parameter");
        // BN_num_bytes gives the minimal length, so a number with leading zero bytes is stored
        // shorter and the length word records that.
        std::vector<uint8_t> bytes(size_t(BN_num_bytes(bn)));
        BN_bn2bin(bn, bytes.data());
        BN_clear_free(bn);
        put32(b, uint32_t(bytes.size()));
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    return std::string(b.begin(), b.end());
}

std::string rsa_encrypt(const std::string &plain)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(the_key(), nullptr);
    // With PKCS#1 v1.5 padding a 2048-bit key yields 256 bytes and takes at most 245 plain bytes;
    // the 512-byte buffer is cut to the real length below.
    size_t n = 512;
    std::string out(n, '\0');
    if (ctx == nullptr || EVP_PKEY_encrypt_init(ctx) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx, reinterpret_cast<uint8_t *>(out.data()), &n,
                         reinterpret_cast<const uint8_t *>(plain.data()), plain.size()) != 1)
        throw std::runtime_error("RSA encrypt");
    EVP_PKEY_CTX_free(ctx);
    out.resize(n);
    return out;
}

std::vector<uint8_t> aes_cbc(const uint8_t *key, const std::vector<uint8_t> &plain)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The 32 spare bytes cover the padding block that EVP adds by default, e.g. 100 plain bytes
    // become 112.
    std::vector<uint8_t> out(plain.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, kIv);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + m));
    return out;
}

// Only the month varies, so a shape can store a creation month of 13.
std::vector<uint8_t> time_form(int month)
{
    // year, month, day, hour, minute, second, microseconds (3), zone (2)
    return {0xEA, 0x07, uint8_t(month), 14, 9, 30, 5, 0x20, 0xA1, 0x07, 0xE0, 0x01};
}

} // namespace

std::string wallet_pem()
{
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the PEM is unencrypted and every call yields the same text for the
    // shared key.
    PEM_write_bio_PrivateKey(bio, the_key(), nullptr, nullptr, 0, nullptr, nullptr);
    char *p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    std::string pem(p, size_t(n));
    BIO_free(bio);
    return pem;
}

std::vector<uint8_t> write_wallet(const WalletShape &shape)
{
    // Texts pass through gb only when the wallet's code page is 10; any other page stores them as
    // given.
    auto local = [&](const std::string &utf8) { return shape.code_page == 10 ? gb(utf8) : utf8; };
    const std::string wallet_digest = digest(shape.digest_id, local(shape.wallet_password));
    std::vector<uint8_t> plain;
    // The delta changes only the length word, not the digest bytes that follow it.
    put32(plain, uint32_t(int32_t(wallet_digest.size()) + shape.digest_item_delta));
    plain.insert(plain.end(), wallet_digest.begin(), wallet_digest.end());
    // Everything before this offset stays in clear in the file; everything after it is encrypted.
    const size_t item_len = plain.size();
    put_item(plain, shape.garbage_key ? std::string(300, '\x11') : key_blob());
    // A negative count means the real number of credentials; any other value is stored as given,
    // even if it disagrees.
    put32(plain, shape.count >= 0 ? uint32_t(shape.count) : uint32_t(shape.creds.size()));
    for (const WalletCred &c : shape.creds) {
        put32(plain, uint32_t(c.number));
        put_item(plain, local(c.alias));
        put_item(plain, local(c.user));
        const std::string pwd = local(c.password);
        std::string d = digest(shape.digest_id, pwd);
        if (shape.bad_password_digest)
            d[0] = char(d[0] ^ 1);
        // The password block is the RSA ciphertext, then the password digest, then block_extra
        // filler bytes.
        put_item(plain, rsa_encrypt(pwd) + d + std::string(size_t(shape.block_extra), 'x'));
    }
    if (shape.version >= 2)
        put_item(plain, wallet_pem());
    plain.insert(plain.end(), shape.trailing, 0);
    // cut_plain drops bytes from the end after trailing is added, so both lengths and CRCs
    // describe the shortened body.
    plain.resize(plain.size() - shape.cut_plain);

    const std::vector<uint8_t> enc_time = time_form(5);
    std::string key_src(enc_time.begin(), enc_time.end());
    key_src += wallet_digest;
    // rekey changes only the AES key, so lengths and the plain CRC still match and only decryption
    // or the plain check can fail.
    if (shape.rekey)
        key_src += "other";
    uint8_t key[32];
    unsigned kn = 0;
    EVP_Digest(key_src.data(), key_src.size(), key, &kn, EVP_sha256(), nullptr);
    std::vector<uint8_t> stored(plain.begin(), plain.begin() + long(item_len));
    const std::vector<uint8_t> rest(plain.begin() + long(item_len), plain.end());
    const std::vector<uint8_t> enc = aes_cbc(key, rest);
    stored.insert(stored.end(), enc.begin(), enc.end());

    std::vector<uint8_t> f;
    const char tag[] = "WVFILE";
    f.insert(f.end(), tag, tag + 6);
    put32(f, shape.type);
    put32(f, 0x08010203);
    f.insert(f.end(), {0xEA, 0x07, 12, 14, 9, 30});
    // The header is zero-padded to 60 bytes, which is the span its CRC covers.
    f.resize(60, 0);
    put32(f, utl_calc_crc32(f.data(), 60));
    put32(f, uint32_t(shape.version));
    // The stored plain length is the real one plus plain_len_delta, so a delta of -1 claims one
    // byte less.
    put32(f, uint32_t(int64_t(plain.size()) + shape.plain_len_delta));
    const std::vector<uint8_t> created = time_form(shape.created_month);
    f.insert(f.end(), created.begin(), created.end());
    f.insert(f.end(), enc_time.begin(), enc_time.end());
    put32(f, shape.cipher_id);
    put32(f, shape.digest_id);
    // The plain CRC covers the unencrypted body; bad_plain_crc flips its lowest bit.
    put32(f, utl_calc_crc32(plain.data(), uint32_t(plain.size())) ^ (shape.bad_plain_crc ? 1 : 0));
    // Stored bytes are the clear digest item plus the AES ciphertext, and this length and the next
    // CRC cover exactly them.
    put32(f, uint32_t(stored.size()));
    put32(f, utl_calc_crc32(stored.data(), uint32_t(stored.size())));
    put32(f, uint32_t(shape.code_page));
    f.insert(f.end(), stored.begin(), stored.end());
    // The edit runs after every CRC is computed, so a changed byte is not covered by a recomputed
    // checksum.
    if (shape.edit_file)
        shape.edit_file(f);
    return f;
}

} // namespace wvtest
