// Key schedules, their cache and the own block modes, against the published
// known answers: NIST SP 800-38A (AES), FIPS 81 (DES) and RFC 6229 (RC4).
#include <string.h>

#include "crypto/cyt_internal.h"
#include "cyt_test_util.h"

namespace
{

using cyttest::Bytes;
using cyttest::CytFixture;
using cyttest::hex;
using cyttest::to_hex;

// Four 16-byte blocks shared by every AES vector.
const char kAesPlain[] = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// The IV shared by the AES chaining and stream vectors.
const char kIv16[] = "000102030405060708090a0b0c0d0e0f";
// Three 8-byte blocks shared by every DES vector.
const char kDesPlain[] = "4e6f772069732074"
                         "68652074696d6520"
                         "666f7220616c6c20";
// The IV shared by the DES chaining and stream vectors.
const char kIv8[] = "1234567890abcdef";

// One known-answer case; the expected ciphertext is compared as lower-case hex.
struct Vector {
    const char *what;
    uint32_t id; // cipher id; the mode comes from its low bits
    const char *key;
    // Null for ECB cases, which then get 16 zero bytes as the IV.
    const char *iv;
    const char *plain;
    const char *cipher;
};

const Vector kVectors[] = {
    {"AES128 ECB", 544, "2b7e151628aed2a6abf7158809cf4f3c", nullptr, kAesPlain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"AES128 CBC", 528, "2b7e151628aed2a6abf7158809cf4f3c", kIv16, kAesPlain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"AES128 CFB128", 516, "2b7e151628aed2a6abf7158809cf4f3c", kIv16, kAesPlain,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"AES128 OFB", 520, "2b7e151628aed2a6abf7158809cf4f3c", kIv16, kAesPlain,
     "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
    {"AES192 ECB", 1056, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", nullptr, kAesPlain,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"AES256 ECB", 2080, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     nullptr, kAesPlain,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"AES256 CBC", 2064, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kIv16,
     kAesPlain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"DES ECB", 160, "0123456789abcdef", nullptr, kDesPlain,
     "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
    {"DES CBC", 144, "0123456789abcdef", kIv8, kDesPlain,
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    {"DES CFB64", 132, "0123456789abcdef", kIv8, kDesPlain,
     "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
    {"DES OFB64", 136, "0123456789abcdef", kIv8, kDesPlain,
     "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"},
};

class CytMode : public CytFixture
{
  protected:
    // Direction 1 asks for the encryption schedule and 0 for decryption; the last argument is the
    // flag Rc4FullLengthFlagIsPartOfTheCacheKey varies, left at 0 here.
    Bytes schedule(uint32_t id, const Bytes &key, int direction)
    {
        // Every schedule area has the fixed size CYT_KEY_SCH_SIZE, whatever the algorithm.
        Bytes sch(CYT_KEY_SCH_SIZE);
        EXPECT_EQ(cyt_gen_key_set(&ctx_, id, key.data(), static_cast<uint32_t>(key.size()),
                                  sch.data(), direction, 0),
                  1);
        return sch;
    }

    // Runs the mode loop of the id's mode in one direction.
    Bytes crypt(uint32_t id, const Bytes &key, const Bytes &iv, const Bytes &in, bool decrypt)
    {
        Bytes sch = schedule(id, key, decrypt ? 0 : 1);
        // The mode functions take only the algorithm bits of the id; the switch reads the mode
        // bits.
        uint32_t alg = id & CYT_ALG_MASK;
        // 32 spare bytes past the input; the result is then cut to the length actually written.
        Bytes out(in.size() + 32);
        uint32_t n = 0;
        int32_t ok = 0;
        uint32_t len = static_cast<uint32_t>(in.size());
        switch (id & CYT_MODE_MASK) {
        // ECB and CBC report the written length through n.
        case CYT_MODE_ECB_NOPAD:
            ok = decrypt ? cyt_ecb_decrypt_nopad(alg, in.data(), len, out.data(), &n, sch.data())
                         : cyt_ecb_encrypt_nopad(alg, in.data(), len, out.data(), &n, sch.data());
            break;
        case CYT_MODE_CBC_NOPAD:
            ok = decrypt ? cyt_cbc_decrypt_nopad(alg, in.data(), len, out.data(), &n, sch.data(),
                                                 iv.data())
                         : cyt_cbc_encrypt_nopad(alg, in.data(), len, out.data(), &n, sch.data(),
                                                 iv.data());
            break;
        case CYT_MODE_CFB:
            ok = decrypt ? cyt_cfb_decrypt(alg, in.data(), len, out.data(), sch.data(), iv.data())
                         : cyt_cfb_encrypt(alg, in.data(), len, out.data(), sch.data(), iv.data());
            // CFB and OFB write as many bytes as they read, so n is the input length.
            n = len;
            break;
        case CYT_MODE_OFB:
            ok = decrypt ? cyt_ofb_decrypt(alg, in.data(), len, out.data(), sch.data(), iv.data())
                         : cyt_ofb_encrypt(alg, in.data(), len, out.data(), sch.data(), iv.data());
            n = len;
            break;
        default:
            // An unhandled mode records a failure and, with n still 0, returns an empty result.
            ADD_FAILURE() << "mode of " << id;
        }
        EXPECT_EQ(ok, 1);
        out.resize(n);
        return out;
    }
};

TEST_F(CytMode, PublishedVectors)
{
    for (const Vector &v : kVectors) {
        SCOPED_TRACE(v.what);
        // ECB vectors get 16 zero bytes as the IV.
        Bytes key = hex(v.key), iv = v.iv != nullptr ? hex(v.iv) : Bytes(16);
        Bytes plain = hex(v.plain), cipher = hex(v.cipher);
        // Encryption is checked against the hex text, decryption back to the plaintext bytes.
        EXPECT_EQ(to_hex(crypt(v.id, key, iv, plain, false)), v.cipher);
        EXPECT_EQ(crypt(v.id, key, iv, cipher, true), plain);
        // Stream modes cut anywhere: the first bytes alone give the same.
        if ((v.id & 0x7F) == CYT_MODE_CFB || (v.id & 0x7F) == CYT_MODE_OFB) {
            // Five bytes are ten hex digits, so the expected text is the first 10 characters of
            // the full ciphertext.
            Bytes part(plain.begin(), plain.begin() + 5);
            EXPECT_EQ(to_hex(crypt(v.id, key, iv, part, false)), std::string(v.cipher, 10));
            Bytes sch = schedule(v.id, key, 1);
            uint8_t byte = 0x5A;
            // Length 0 with input and output on the same byte: the byte must come back as 0x5A.
            EXPECT_EQ(cyt_ofb_encrypt(v.id & CYT_ALG_MASK, &byte, 0, &byte, sch.data(), iv.data()),
                      1);
            EXPECT_EQ(byte, 0x5A) << "an empty text is done at once";
        }
    }
}

TEST_F(CytMode, Rc4StreamOfRfc6229)
{
    // A 16-byte key goes through the front end's default key handling; the
    // 40-bit key needs the full-length form.
    Bytes zeros(32);
    Bytes out(32);
    Bytes k128 = hex("0102030405060708090a0b0c0d0e0f10");
    // Returns the byte count written, 32 here; only the first 16 bytes of keystream are checked
    // against the vector.
    ASSERT_EQ(cyt_do_encrypt(&ctx_, 4096, k128.data(), 16, zeros.data(), 32, out.data(), 32), 32u);
    EXPECT_EQ(to_hex(out).substr(0, 32), "9ac7cc9a609d1ef7b2932899cde41b97");
    Bytes k40 = hex("0102030405");
    // The _with_iv form with a null IV takes the 5-byte key at its own length.
    ASSERT_EQ(cyt_do_encrypt_with_iv(&ctx_, 4096, k40.data(), 5, zeros.data(), 32, out.data(), 32,
                                     nullptr),
              32u);
    EXPECT_EQ(to_hex(out), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
    // The short key through the 16-byte form is zero-padded: another stream.
    Bytes padded(16);
    // padded is the 5-byte key followed by 11 zero bytes.
    memcpy(padded.data(), k40.data(), 5);
    Bytes a(32), b(32);
    cyt_do_encrypt(&ctx_, 4096, k40.data(), 5, zeros.data(), 32, a.data(), 32);
    cyt_do_encrypt(&ctx_, 4096, padded.data(), 16, zeros.data(), 32, b.data(), 32);
    // The 16-byte form gives the same stream for the short key and its padded copy, and that
    // stream differs from the one of the true 5-byte key.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, out);
}

TEST_F(CytMode, PaddingOnTheOwnPath)
{
    Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    // Schedules for both directions of id 513, used with the AES-128 algorithm value.
    Bytes enc = schedule(513, key, 1), dec = schedule(513, key, 0);
    const uint32_t alg = CYT_ALG_AES128;
    Bytes in(64, 0x41), out(80), back(80);
    struct {
        uint32_t n, padded;
    } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {64, 80}};
    for (auto &s : sizes) {
        uint32_t n = 0, m = 0;
        ASSERT_EQ(cyt_ecb_encrypt(alg, in.data(), s.n, out.data(), &n, enc.data()), 1);
        EXPECT_EQ(n, s.padded) << s.n;
        ASSERT_EQ(cyt_ecb_decrypt(alg, out.data(), n, back.data(), &m, dec.data()), 1);
        EXPECT_EQ(m, s.n);
        EXPECT_EQ(memcmp(back.data(), in.data(), s.n), 0);
        // CBC uses the first 16 bytes of in as the IV on both sides.
        ASSERT_EQ(cyt_cbc_encrypt(alg, in.data(), s.n, out.data(), &n, enc.data(), in.data()), 1);
        EXPECT_EQ(n, s.padded);
        ASSERT_EQ(cyt_cbc_decrypt(alg, out.data(), n, back.data(), &m, dec.data(), in.data()), 1);
        EXPECT_EQ(m, s.n);
    }
    // The empty text is one block of sixteen 16s.
    uint32_t n = 0;
    ASSERT_EQ(cyt_ecb_encrypt(alg, in.data(), 0, out.data(), &n, enc.data()), 1);
    // Decrypting without padding removal shows the raw pad block.
    ASSERT_EQ(cyt_ecb_decrypt_nopad(alg, out.data(), 16, back.data(), &n, dec.data()), 1);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), Bytes(16, 16));

    // Unsound padding fails: a last byte of 0, above the block size, or pad
    // bytes that disagree. A block ending in 0x20 is not taken as padding.
    struct {
        const char *what;
        // Each plain is encrypted without padding, so padded decryption sees exactly this block as
        // the last one.
        Bytes plain;
    } bad[] = {{"zero", Bytes(16, 0)},
               {"0x20", Bytes(16, 0x20)},
               {"17", Bytes(16, 17)},
               {"disagreeing", [] {
                    // The last byte claims three bytes of padding, but the third byte from the end
                    // is 4.
                    Bytes b(16, 3);
                    b[13] = 4;
                    return b;
                }()}};
    for (auto &c : bad) {
        Bytes ct(16);
        uint32_t l = 0;
        ASSERT_EQ(cyt_ecb_encrypt_nopad(alg, c.plain.data(), 16, ct.data(), &l, enc.data()), 1);
        EXPECT_EQ(cyt_ecb_decrypt(alg, ct.data(), 16, back.data(), &l, dec.data()), 0) << c.what;
        ASSERT_EQ(
            cyt_cbc_encrypt_nopad(alg, c.plain.data(), 16, ct.data(), &l, enc.data(), in.data()),
            1);
        EXPECT_EQ(cyt_cbc_decrypt(alg, ct.data(), 16, back.data(), &l, dec.data(), in.data()), 0)
            << c.what;
        // After the failed CBC decryption l still reads 16, the length of the whole block.
        EXPECT_EQ(l, 16u);
    }
}

TEST_F(CytMode, LengthAndArgumentErrors)
{
    Bytes key(8, 1);
    // Schedule for id 129 with an 8-byte key, used with the DES algorithm value below.
    Bytes sch = schedule(129, key, 1);
    Bytes in(32, 7), out(48), iv(8);
    uint32_t n = 0;
    const uint32_t des = CYT_ALG_DES;
    // Padded decryption needs a whole number of 8-byte blocks and at least one, so 7 and 0 both
    // fail.
    EXPECT_EQ(cyt_ecb_decrypt(des, in.data(), 7, out.data(), &n, sch.data()), 0) << "7 of 8";
    EXPECT_EQ(cyt_ecb_decrypt(des, in.data(), 0, out.data(), &n, sch.data()), 0);
    // ECB without padding refuses empty input, CBC without padding accepts it, and CBC with
    // padding refuses it, having no pad block to strip.
    EXPECT_EQ(cyt_ecb_decrypt_nopad(des, in.data(), 0, out.data(), &n, sch.data()), 0);
    EXPECT_EQ(cyt_cbc_decrypt_nopad(des, in.data(), 0, out.data(), &n, sch.data(), iv.data()), 1);
    EXPECT_EQ(cyt_cbc_decrypt(des, in.data(), 0, out.data(), &n, sch.data(), iv.data()), 0);
    // Encryption without padding refuses 9 bytes, not a multiple of 8.
    EXPECT_EQ(cyt_ecb_encrypt_nopad(des, in.data(), 9, out.data(), &n, sch.data()), 0);
    EXPECT_EQ(cyt_cbc_encrypt_nopad(des, in.data(), 9, out.data(), &n, sch.data(), iv.data()), 0);
    // A null IV, input or length pointer makes the call fail; CFB also fails on a null schedule.
    EXPECT_EQ(cyt_cbc_encrypt(des, in.data(), 8, out.data(), &n, sch.data(), nullptr), 0);
    EXPECT_EQ(cyt_ecb_encrypt(des, nullptr, 8, out.data(), &n, sch.data()), 0);
    EXPECT_EQ(cyt_ecb_encrypt(des, in.data(), 8, out.data(), nullptr, sch.data()), 0);
    EXPECT_EQ(cyt_cfb_encrypt(des, in.data(), 8, out.data(), nullptr, iv.data()), 0);
    EXPECT_EQ(cyt_ofb_encrypt(CYT_ALG_SM4, in.data(), 8, out.data(), sch.data(), iv.data()), 0)
        << "SM4 has no own path";
    // Unknown algorithms leave a single block alone.
    uint8_t block[16] = {1, 2, 3};
    uint8_t copy[16];
    memcpy(copy, block, 16);
    // Input and output are the same buffer, so any write would show in the compare.
    cyt_encrypt_single_block(0x40, block, block, sch.data());
    EXPECT_EQ(memcmp(block, copy, 16), 0);
    // Key schedules of algorithms without an own path are refused.
    Bytes area(CYT_KEY_SCH_SIZE);
    EXPECT_EQ(cyt_gen_key_set(&ctx_, 65, key.data(), 8, area.data(), 1, 0), 0);
    EXPECT_EQ(cyt_gen_key_set(&ctx_, 2304, key.data(), 8, area.data(), 1, 0), 0);
    Bytes huge(257, 1);
    // 257 bytes is one over the limit; the same id takes an 8-byte key elsewhere.
    EXPECT_EQ(cyt_gen_key_set(&ctx_, 129, huge.data(), 257, area.data(), 1, 0), 0)
        << "keys over 256 bytes";
}

TEST_F(CytMode, ShortKeysAreZeroPadded)
{
    // An 8-byte key for AES-128 reads as the key followed by eight zeros.
    Bytes short_key = hex("0011223344556677");
    Bytes full = hex("00112233445566770000000000000000");
    // Equal schedules show the short key is zero-padded rather than refused or repeated.
    EXPECT_EQ(schedule(513, short_key, 1), schedule(513, full, 1));
    // Two-key triple DES equals three-key with the first key repeated.
    Bytes k2 = hex("0123456789abcdeffedcba9876543210");
    Bytes k3 = hex("0123456789abcdeffedcba98765432100123456789abcdef");
    Bytes in = hex(kDesPlain), a(24), b(24);
    uint32_t n = 0;
    // 288 takes the 16-byte key and 4896 the 24-byte one whose last 8 bytes repeat the first;
    // equal ciphertext over all three blocks shows the two encrypt alike.
    Bytes s2 = schedule(288, k2, 1), s3 = schedule(4896, k3, 1);
    ASSERT_EQ(cyt_ecb_encrypt_nopad(CYT_ALG_DESEDE, in.data(), 24, a.data(), &n, s2.data()), 1);
    ASSERT_EQ(cyt_ecb_encrypt_nopad(CYT_ALG_DESEDE3, in.data(), 24, b.data(), &n, s3.data()), 1);
    EXPECT_EQ(a, b);
}

TEST_F(CytMode, CacheKeepsOneEntryPerKeyAndDirection)
{
    Bytes key(16, 0x33);
    // Counts are taken relative to the starting value, so entries left by earlier tests do not
    // matter.
    uint32_t before = cyt_cache_count();
    Bytes e1 = schedule(514, key, 1);
    Bytes d1 = schedule(514, key, 0);
    // The encryption and decryption schedules of one key are two entries.
    EXPECT_EQ(cyt_cache_count(), before + 2);
    EXPECT_NE(e1, d1) << "encryption and decryption forms differ";
    Bytes e2 = schedule(514, key, 1);
    EXPECT_EQ(cyt_cache_count(), before + 2) << "a hit";
    EXPECT_EQ(e1, e2);
    Bytes got(CYT_KEY_SCH_SIZE);
    // Entries are matched by id, key bytes, length and direction, so the same bytes with length 15
    // miss.
    EXPECT_EQ(cyt_cache_get_keyset(514, key.data(), 16, 0, got.data()), 1);
    EXPECT_EQ(got, d1);
    EXPECT_EQ(cyt_cache_get_keyset(514, key.data(), 15, 0, got.data()), 0);
    cyt_enter();
    // Searches by schedule contents and direction, inside cyt_enter and cyt_leave; the decrypt
    // form is not found under direction 1.
    EXPECT_NE(cyt_search_key_set(d1.data(), 514, 0), nullptr);
    EXPECT_EQ(cyt_search_key_set(d1.data(), 514, 1), nullptr);
    cyt_leave();
    // CFB and OFB decrypt with the encryption form.
    EXPECT_EQ(schedule(516, key, 0), schedule(516, key, 1));
}

TEST_F(CytMode, Rc4FullLengthFlagIsPartOfTheCacheKey)
{
    Bytes key(20);
    for (size_t i = 0; i < key.size(); i++)
        key[i] = static_cast<uint8_t>(i + 1);
    Bytes a(CYT_KEY_SCH_SIZE), b(CYT_KEY_SCH_SIZE);
    ASSERT_EQ(cyt_gen_key_set(&ctx_, 4096, key.data(), 20, a.data(), 1, 0), 1);
    // The same 20-byte key with flag 0 and flag 1 must give different schedules, so a cached entry
    // made under one flag never answers the other.
    ASSERT_EQ(cyt_gen_key_set(&ctx_, 4096, key.data(), 20, b.data(), 1, 1), 1);
    EXPECT_NE(a, b);
    // And in the other order, from a fresh key.
    key[0] = 0x77;
    ASSERT_EQ(cyt_gen_key_set(&ctx_, 4096, key.data(), 20, b.data(), 1, 1), 1);
    ASSERT_EQ(cyt_gen_key_set(&ctx_, 4096, key.data(), 20, a.data(), 1, 0), 1);
    EXPECT_NE(a, b);
}

TEST_F(CytMode, FullCacheRecyclesTheLeastRecentlyUsedEntry)
{
    // DES keys are cheap to expand; enough of them fill the 10 MiB target.
    auto key_of = [](uint32_t i) {
        // Key i is its 4 bytes in host order followed by four zeros, so every i below 20000 gives
        // a distinct key.
        Bytes k(8);
        memcpy(k.data(), &i, 4);
        return k;
    };
    Bytes area(CYT_KEY_SCH_SIZE);
    uint32_t i = 0;
    uint32_t last_count = 0;
    // Inserts distinct keys until the count stops rising, which marks the first recycled entry; i
    // is then the key whose insert recycled it.
    for (; i < 20000; i++) {
        Bytes k = key_of(i);
        ASSERT_EQ(cyt_gen_key_set(&ctx_, 129, k.data(), 8, area.data(), 1, 0), 1);
        uint32_t c = cyt_cache_count();
        if (c == last_count)
            break; // the pool is at its target: an entry was recycled
        last_count = c;
    }
    ASSERT_LT(i, 20000u) << "the cache never stopped growing";
    // The pool must hold more than 1000 DES schedules before it recycles.
    EXPECT_GT(last_count, 1000u);
    Bytes first = key_of(0), newest = key_of(i);
    // Key 0, the oldest, is gone; key i, the newest, is present.
    EXPECT_EQ(cyt_cache_get_keyset(129, first.data(), 8, 1, area.data()), 0) << "recycled";
    EXPECT_EQ(cyt_cache_get_keyset(129, newest.data(), 8, 1, area.data()), 1);
    // A hit moves an entry to the recent end, so it outlives the next one.
    Bytes second = key_of(1), third = key_of(2);
    // This hit makes key 2 the oldest, so the next insert recycles key 2 instead of key 1.
    EXPECT_EQ(cyt_cache_get_keyset(129, second.data(), 8, 1, area.data()), 1);
    Bytes k = key_of(i + 1);
    cyt_gen_key_set(&ctx_, 129, k.data(), 8, area.data(), 1, 0);
    EXPECT_EQ(cyt_cache_get_keyset(129, second.data(), 8, 1, area.data()), 1);
    EXPECT_EQ(cyt_cache_get_keyset(129, third.data(), 8, 1, area.data()), 0);
    // The count is unchanged: at the target each insert replaces an entry.
    EXPECT_EQ(cyt_cache_count(), last_count);
}

TEST(CytCache, WithoutCacheNothingIsKept)
{
    // Outside the fixture the cache starts with no entries.
    EXPECT_EQ(cyt_cache_count(), 0u);
    cyt_cache_init(nullptr); // no environment: no cache
    EXPECT_EQ(cyt_cache_count(), 0u);
    Bytes area(CYT_KEY_SCH_SIZE), key(16, 1);
    EXPECT_EQ(cyt_cache_get_keyset(513, key.data(), 16, 1, area.data()), 0);
    // An insert with no cache is dropped, so the count stays 0.
    cyt_cache_insert_keyset(nullptr, 513, key.data(), 16, area.data(), 1);
    EXPECT_EQ(cyt_cache_count(), 0u);
    // Deinit with no cache is allowed as well.
    cyt_cache_deinit(nullptr);
}

} // namespace
