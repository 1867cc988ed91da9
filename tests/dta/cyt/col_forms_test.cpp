// The stored forms: cipher text, digest and fold against OpenSSL, the
// lengths against the size calls up to the 16-bit limit, large objects.
#include "col_test_util.h"
#include "wv/hash.h"

namespace
{

using namespace coltest;

const uint32_t kAlgs[] = {CYT_ALG_AES128, CYT_ALG_AES192, CYT_ALG_AES256, CYT_ALG_SM4};
const uint32_t kModes[] = {CYT_MODE_ECB, CYT_MODE_CBC,       CYT_MODE_CFB,
                           CYT_MODE_OFB, CYT_MODE_CBC_NOPAD, CYT_MODE_ECB_NOPAD};
const int32_t kDigests[] = {CYT_ID_SHA256, CYT_ID_SM3, CYT_ID_SHA512};

bool nopad(uint32_t id)
{
    uint32_t m = mode_of(id);
    return m == CYT_MODE_CBC_NOPAD || m == CYT_MODE_ECB_NOPAD;
}

using ColForms = ColTest;

// For every algorithm and mode pair that both the catalogue and OpenSSL know, the stored form is
// checked byte for byte: OpenSSL's cipher text under kDefaultIv, then OpenSSL's digest of the
// plain value, then for kind 'M' the key id as four little-endian bytes. The second form is
// checked the same way, with the 32-bit fold of the plain value after the digest.
TEST_F(ColForms, CipherTextDigestAndFoldEqualTheOracle)
{
    // round is never reset between ciphers, so the digest rotates over every length tried in the
    // whole loop rather than restarting for each cipher.
    int round = 0;
    for (uint32_t alg : kAlgs)
        for (uint32_t mode : kModes) {
            uint32_t id = alg | mode;
            // A cipher absent from either side is reported as a failure and skipped, so a missing
            // entry cannot pass unnoticed.
            if (!evp_has(id) || cyt_find_cipher_by_id(id) == nullptr) {
                ADD_FAILURE() << "cipher " << id << " missing from the catalogue or OpenSSL";
                continue;
            }
            // Lengths the modes without padding take whole.
            for (size_t n :
                 nopad(id) ? std::vector<size_t>{16, 48} : std::vector<size_t>{1, 21, 32}) {
                // round 0 takes kDigests[0], SHA256; round 4 takes 4 % 3 = 1, SM3; round 5 takes
                // SHA512.
                int32_t hash = kDigests[round++ % 3];
                SCOPED_TRACE(testing::Message() << "id " << id << " len " << n << " hash " << hash);
                // The key length comes from key_len_of, so the descriptor and OpenSSL use the same
                // key; the two seeds make key and plain differ.
                Bytes key = pattern(key_len_of(id), 0x21), plain = pattern(n, 0x40);
                Bytes want = evp_encrypt(id, key, plain);
                Bytes digest = evp_digest(hash, plain.data(), plain.size());
                for (char kind : {'U', 'M'}) {
                    // The key id 0x01020304 has four distinct bytes, so le32 shows the byte order
                    // on disk: 04 03 02 01.
                    col_cipher_desc d = desc(id, kind, key, hash, 0x01020304);
                    Bytes stored;
                    ASSERT_NE(enc(d, nullptr, plain, &stored), CYT_COL_ENC_FAIL);
                    Bytes expect = cat(want, digest);
                    if (kind == 'M')
                        expect = cat(expect, le32(0x01020304));
                    EXPECT_EQ(stored, expect);
                    uint16_t len;
                    Bytes back;
                    // The capacity passed is the stored length, which is more than the plain
                    // length because the digest is part of it.
                    ASSERT_EQ(
                        dec(d, nullptr, stored, static_cast<uint32_t>(stored.size()), &len, &back),
                        0);
                    EXPECT_EQ(back, plain);
                }
                // No key id is given, so it defaults to 0; kind 'U' stores none.
                col_cipher_desc d = desc(id, 'U', key, hash);
                Bytes second;
                ASSERT_GT(enc2(d, plain, &second), 0);
                // The second form ends with the fold of the plain value in place of a key id.
                EXPECT_EQ(second,
                          cat(cat(want, digest),
                              le32(hash_get_fold_ex(plain.data(), static_cast<uint32_t>(n)))));
                Bytes back;
                // dec2 returns the number of plain bytes written.
                EXPECT_EQ(dec2(d, second, &back), static_cast<int32_t>(n));
                EXPECT_EQ(back, plain);
            }
        }
}

// Worked sizes for AES-256-CBC over 10 bytes: padding gives 16 bytes of cipher text; a SHA256
// digest adds 32 to make 48; kind 'M' adds the 4-byte key id to make 52.
TEST_F(ColForms, ThePartsWorkedExample)
{
    Bytes key = pattern(32), plain = pattern(10);
    struct {
        int32_t hash;
        char kind;
        uint16_t len;
    } cases[] = {{kNoHash, 'U', 16}, {kSha256, 'U', 48}, {kSha256, 'M', 52}};
    for (auto &c : cases) {
        col_cipher_desc d = desc(kAes256Cbc, c.kind, key, c.hash, 3);
        // Without an output vector enc returns only the stored length.
        EXPECT_EQ(enc(d, nullptr, plain), c.len);
    }
}

// Each cipher, digest and kind over the lengths that matter: the stored
// length is the size call's, the value comes back, and the longest value
// whose whole stored form stays below 0xFFFF is the last one accepted.
TEST_F(ColForms, StoredLengthsMatchTheSizeCallsUpToTheLimit)
{
    // The ids cover each of the four algorithms and each of the six modes, one of the two nopad
    // modes on SM4.
    const uint32_t ids[] = {kAes256Cbc,
                            CYT_ALG_AES192 | CYT_MODE_ECB,
                            kAes128Cfb,
                            CYT_ALG_SM4 | CYT_MODE_OFB,
                            CYT_ALG_AES128 | CYT_MODE_CBC_NOPAD,
                            CYT_ALG_SM4 | CYT_MODE_ECB_NOPAD};
    // kNoHash stores no digest; MD5, SHA256 and SHA512 give three digest lengths.
    const int32_t hashes[] = {kNoHash, CYT_ID_MD5, CYT_ID_SHA256, CYT_ID_SHA512};
    for (uint32_t id : ids)
        for (int32_t hash : hashes)
            for (char kind : {'M', 'U'}) {
                Bytes key = pattern(key_len_of(id), 0x33);
                col_cipher_desc d = desc(id, kind, key, hash, -7);
                // The longest length whose stored form stays below the limit.
                uint32_t top = 0xFFFF;
                // The size call itself decides top, so the test follows any length rule the size
                // call has for this cipher, digest and kind.
                while (cyt_get_cipher_hash_col_size(id, hash, top, kind) >= 0xFFFF)
                    top--;
                // Modes without padding take whole blocks only.
                std::vector<uint32_t> lens = {0, 1, 15, 16, 17, top};
                // Odd lengths must fail first; then every length is a whole number of blocks, and
                // top & ~15u clears the low four bits, for example 65503 becomes 65488.
                if (nopad(id)) {
                    for (uint32_t odd : {1u, 15u, 17u})
                        EXPECT_EQ(enc(d, nullptr, pattern(odd)), CYT_COL_ENC_FAIL)
                            << id << " " << odd;
                    lens = {0, 16, 32, top & ~15u};
                }
                for (uint32_t n : lens) {
                    SCOPED_TRACE(testing::Message() << "id " << id << " hash " << hash << " kind "
                                                    << kind << " len " << n);
                    Bytes plain = pattern(n, 5), stored;
                    // enc sizes the destination exactly from the size call, so a write past that
                    // size is caught by the address sanitizer.
                    uint16_t len = enc(d, nullptr, plain, &stored);
                    ASSERT_NE(len, CYT_COL_ENC_FAIL);
                    // The stored length must equal the size call's answer, not merely fit in it.
                    EXPECT_EQ(len, cyt_get_cipher_hash_col_size(id, hash, n, kind));
                    uint16_t out;
                    Bytes back;
                    ASSERT_EQ(dec(d, nullptr, stored, len, &out, &back), 0);
                    EXPECT_EQ(back, plain);
                }
                SCOPED_TRACE(testing::Message()
                             << "id " << id << " hash " << hash << " kind " << kind);
                // The first length past the last accepted one: one more block for the nopad modes,
                // one more byte otherwise.
                uint32_t over = nopad(id) ? (top & ~15u) + 16 : top + 1;
                EXPECT_EQ(enc(d, nullptr, pattern(over)), CYT_COL_ENC_FAIL);
            }
}

// 65,504 cipher bytes with a SHA256 digest come to 65,536 stored bytes: a
// 16-bit length must not wrap to 0.
TEST_F(ColForms, AWholeLengthOfTheLimitOrMoreFails)
{
    Bytes key = pattern(16);
    // With AES-128-CFB and SHA256, kind 'U' stores n + 32 bytes: 65504 makes 65536, which would
    // wrap to 0, and 65503 makes 65535, the limit itself. Kind 'M' adds 4 more, so 65500 and 65499
    // reach the same two totals. 65535 and 70000 lie well beyond.
    struct {
        uint32_t plain;
        char kind;
    } cases[] = {{65504, 'U'}, {65503, 'U'}, {65500, 'M'},
                 {65499, 'M'}, {65535, 'U'}, {70000, 'U'}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.plain);
        col_cipher_desc d = desc(kAes128Cfb, c.kind, key, kSha256);
        EXPECT_EQ(enc(d, nullptr, pattern(c.plain)), CYT_COL_ENC_FAIL);
    }
    col_cipher_desc d = desc(kAes128Cfb, 'U', key, kSha256);
    // 65502 + 32 = 65534 is the longest stored form accepted.
    EXPECT_EQ(enc(d, nullptr, pattern(65502)), 65534);
}

TEST_F(ColForms, LargeObjectsKeepTheirHead)
{
    // Both BLOB and TEXT take the large-object path, which sized() sends to cyt_get_lob_size.
    ntype blob = type_of(NTYPE_BLOB), text = type_of(NTYPE_TEXT);
    Bytes key = pattern(32);
    for (const ntype *t : {&blob, &text})
        for (char kind : {'U', 'M'}) {
            SCOPED_TRACE(testing::Message() << t->type << kind);
            col_cipher_desc d = desc(kAes256Cbc, kind, key, kSha256, 11);
            // Only kind 'M' appends the key id, here 11.
            Bytes kid = kind == 'M' ? le32(11) : Bytes{};
            // Data elsewhere: stored as it is.
            for (uint8_t first : {2, 4, 9}) {
                Bytes head = pattern(first == 2 ? 21 : 29, 0x70);
                head[0] = first;
                Bytes stored, back;
                ASSERT_NE(enc(d, t, head, &stored), CYT_COL_ENC_FAIL);
                EXPECT_EQ(stored, cat(head, kid));
                uint16_t len;
                ASSERT_EQ(dec(d, t, stored, static_cast<uint32_t>(stored.size()), &len, &back), 0);
                EXPECT_EQ(back, head);
                // Longer than its head the field is no such locator.
                EXPECT_EQ(enc(d, t, cat(head, {1})), CYT_COL_ENC_FAIL);
            }
            // Data in the row: 13 plain bytes, the rest encrypted and digested.
            Bytes lob = pattern(100, 0x55);
            // With first byte 1 the first 13 bytes stay plain. The other 87 are padded to 96 by
            // AES-256-CBC, and the 32-byte SHA256 digest follows, giving 13 + 96 + 32 = 141 stored
            // bytes for 'U' and 145 for 'M'.
            lob[0] = 1;
            Bytes stored, back;
            // cyt_get_lob_size takes the data because the stored size depends on the first byte.
            ASSERT_EQ(enc(d, t, lob, &stored),
                      cyt_get_lob_size(kAes256Cbc, kSha256, 100, lob.data(), kind));
            Bytes rest(lob.begin() + 13, lob.end());
            EXPECT_EQ(stored, cat(cat(cat(Bytes(lob.begin(), lob.begin() + 13),
                                          evp_encrypt(kAes256Cbc, key, rest)),
                                      evp_digest(kSha256, rest.data(), rest.size())),
                                  kid));
            uint16_t len;
            ASSERT_EQ(dec(d, t, stored, static_cast<uint32_t>(stored.size()), &len, &back), 0);
            EXPECT_EQ(back, lob);
            // Shorter than the head: refused before anything is written.
            for (uint8_t first : {1, 2, 4})
                for (size_t n : {size_t{0}, size_t{1}, size_t{12}, size_t{20}, size_t{28}}) {
                    size_t head = first == 1 ? 13 : first == 2 ? 21 : 29;
                    if (n >= head)
                        continue;
                    Bytes shortv = pattern(n);
                    if (n > 0)
                        shortv[0] = first;
                    EXPECT_EQ(enc(d, t, shortv), CYT_COL_ENC_FAIL) << int(first) << " " << n;
                }
        }
}

// Ciphers without padding store an empty value as nothing; reading it back
// gives the empty value (the whole field is the capacity: 0).
TEST_F(ColForms, EmptyValuesOfCiphersWithoutPadding)
{
    Bytes key = pattern(16);
    // The modes are CFB, OFB and the two without padding. The 16-byte key fits both AES-128 and
    // SM4.
    for (uint32_t id : {kAes128Cfb, CYT_ALG_AES128 | CYT_MODE_OFB, CYT_ALG_SM4 | CYT_MODE_CBC_NOPAD,
                        CYT_ALG_AES128 | CYT_MODE_ECB_NOPAD}) {
        SCOPED_TRACE(id);
        col_cipher_desc d = desc(id, 'U', key, kNoHash);
        Bytes stored;
        // An empty value stores zero bytes.
        ASSERT_EQ(enc(d, nullptr, {}, &stored), 0);
        // A zero-size allocation still gives a real address, so the call sees a source and a
        // destination of capacity 0.
        auto none = std::make_unique<uint8_t[]>(0);
        // The sentinel shows that the call itself writes the 0. dec would have preset the length
        // to the capacity, 0, and hidden that.
        uint16_t len = 0x4444;
        EXPECT_EQ(nrec_decrypt_it(&ctx_, &d, nullptr, none.get(), 0, &len, none.get()), 0);
        EXPECT_EQ(len, 0);
    }
    // A padding cipher never stores nothing: an empty field is damage.
    col_cipher_desc d = desc(kAes256Cbc, 'U', pattern(32), kNoHash);
    uint16_t len;
    EXPECT_EQ(dec(d, nullptr, {}, 0, &len), CYT_COL_EC_DECRYPT);
    // A failed read leaves CYT_COL_DEC_FAIL in the out length.
    EXPECT_EQ(len, CYT_COL_DEC_FAIL);
}

// The descriptor's prepared key schedules give the same stored form as the
// key itself.
TEST_F(ColForms, PreparedKeySchedulesAgreeWithTheKey)
{
    Bytes key = pattern(32, 9), plain = pattern(64, 3);
    // The schedules are filled by cyt_encrypt_init and cyt_decrypt_init below and released by
    // cyt_cleanup at the end.
    alignas(16) uint8_t enc_area[CYT_KEY_SCH_SIZE], dec_area[CYT_KEY_SCH_SIZE];
    col_cipher_desc d = desc(kAes256Cbc, 'U', key, kSha256);
    Bytes plainly, prepared, back;
    // The first stored form is made before the schedules are attached, so it comes from the raw
    // key alone.
    ASSERT_NE(enc(d, nullptr, plain, &plainly), CYT_COL_ENC_FAIL);
    // The init calls return 1 on success.
    ASSERT_EQ(cyt_encrypt_init(&ctx_, kAes256Cbc, key.data(), 32, enc_area, 0), 1);
    ASSERT_EQ(cyt_decrypt_init(&ctx_, kAes256Cbc, key.data(), 32, dec_area, 0), 1);
    d.enc_key_sch = enc_area;
    d.dec_key_sch = dec_area;
    ASSERT_NE(enc(d, nullptr, plain, &prepared), CYT_COL_ENC_FAIL);
    EXPECT_EQ(prepared, plainly);
    uint16_t len;
    // Decrypting the raw-key form through the prepared schedules shows that the two paths are
    // interchangeable both ways.
    ASSERT_EQ(dec(d, nullptr, plainly, static_cast<uint32_t>(plainly.size()), &len, &back), 0);
    EXPECT_EQ(back, plain);
    cyt_cleanup(kAes256Cbc, enc_area);
    cyt_cleanup(kAes256Cbc, dec_area);
}

// A descriptor whose digest length is not its hash id's would have the
// destination overrun or the digest cut: refused both ways.
TEST_F(ColForms, DescriptorsThatDisagreeWithTheCatalogue)
{
    Bytes key = pattern(32), plain = pattern(20), stored;
    // The good descriptor's stored form is the input each spoiled descriptor must fail to read.
    col_cipher_desc good = desc(kAes256Cbc, 'U', key, kSha256);
    ASSERT_NE(enc(good, nullptr, plain, &stored), CYT_COL_ENC_FAIL);
    // Each case spoils one field of a copy of the good descriptor. hash_len 64 disagrees with
    // SHA256's 32. A cipher id used as a hash id is refused even though desc() looks up hashes
    // through the same cyt_find_cipher_by_id catalogue.
    struct {
        const char *what;
        void (*spoil)(col_cipher_desc *);
    } cases[] = {
        {"digest length", [](col_cipher_desc *d) { d->hash_len = 64; }},
        {"unknown hash", [](col_cipher_desc *d) { d->hash_id = 0x7777; }},
        {"cipher as hash",
         [](col_cipher_desc *d) { d->hash_id = static_cast<int32_t>(kAes256Cbc); }},
        {"unknown cipher", [](col_cipher_desc *d) { d->cipher_id = 4999; }},
        {"key too long", [](col_cipher_desc *d) { d->key_len = CYT_KEY_MAX + 1; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Copying good each time keeps every case down to a single spoiled field.
        col_cipher_desc d = good;
        c.spoil(&d);
        EXPECT_EQ(enc(d, nullptr, plain), CYT_COL_ENC_FAIL);
        uint16_t len;
        EXPECT_EQ(dec(d, nullptr, stored, static_cast<uint32_t>(stored.size()), &len),
                  CYT_COL_EC_DECRYPT);
        Bytes second;
        // The second form reports failure as -1 rather than a failure code.
        EXPECT_EQ(enc2(d, plain, &second), -1);
    }
}

} // namespace
