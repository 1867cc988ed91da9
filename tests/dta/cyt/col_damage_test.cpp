// Damaged stored values: every truncation and every changed byte is refused
// with -6153 (the second form with -1), capacities too small are refused,
// short large-object fields are refused before anything is copied, and
// nothing halts. Run under the address sanitizer every buffer is exact.
#include "col_test_util.h"

namespace
{

using namespace coltest;

using ColDamage = ColTest;

struct Column {
    uint32_t id;
    char kind;
};
const Column kColumns[] = {
    {kAes256Cbc, 'U'}, {kAes256Cbc, 'M'}, {kAes128Cfb, 'U'}, {kAes128Cfb, 'M'}};

TEST_F(ColDamage, EveryTruncationAndChangedByteFails)
{
    for (const Column &c : kColumns)
        for (size_t n : {size_t{0}, size_t{21}}) {
            SCOPED_TRACE(testing::Message() << c.id << c.kind << " len " << n);
            col_cipher_desc d = desc(c.id, c.kind, pattern(key_len_of(c.id), 7), kSha256, 99);
            Bytes plain = pattern(n, 2), stored;
            ASSERT_NE(enc(d, nullptr, plain, &stored), CYT_COL_ENC_FAIL);
            uint16_t len;
            for (size_t t = 0; t < stored.size(); t++) {
                Bytes cut(stored.begin(), stored.begin() + static_cast<long>(t));
                clear_stack();
                EXPECT_EQ(dec(d, nullptr, cut, static_cast<uint32_t>(stored.size()), &len),
                          CYT_COL_EC_DECRYPT)
                    << "cut to " << t;
                EXPECT_EQ(len, CYT_COL_DEC_FAIL);
                EXPECT_EQ(top_code(), CYT_COL_EC_DECRYPT);
                EXPECT_EQ(top_func(), "nrec_decrypt_it_with_length");
            }
            for (size_t i = 0; i < stored.size(); i++)
                for (uint8_t flip : {0x01, 0x80}) {
                    Bytes bad = stored;
                    bad[i] ^= flip;
                    EXPECT_EQ(dec(d, nullptr, bad, static_cast<uint32_t>(bad.size()), &len),
                              CYT_COL_EC_DECRYPT)
                        << "byte " << i << " ^ " << int(flip);
                }
            // The second form: the same for the cipher text, digest, fold and key id.
            if (c.kind == 'M')
                continue; // read with the session's key: see the session tests
            Bytes second;
            ASSERT_GE(enc2(d, plain, &second), 0);
            for (size_t t = 0; t < second.size(); t++)
                EXPECT_EQ(dec2(d, Bytes(second.begin(), second.begin() + static_cast<long>(t))), -1)
                    << "second form cut to " << t;
            for (size_t i = 0; i < second.size(); i++) {
                Bytes bad = second;
                bad[i] ^= 0x01;
                EXPECT_EQ(dec2(d, bad), -1) << "second form byte " << i;
            }
        }
}

// Without a digest the fold alone guards the second form: a value whose
// plain text folds otherwise is refused.
TEST_F(ColDamage, TheFoldAloneGuardsTheSecondForm)
{
    col_cipher_desc d = desc(kAes128Cfb, 'U', pattern(16), kNoHash);
    Bytes plain = pattern(9), second;
    ASSERT_EQ(enc2(d, plain, &second), 13);
    Bytes back;
    EXPECT_EQ(dec2(d, second, &back), 9);
    EXPECT_EQ(back, plain);
    for (size_t i = 0; i < second.size(); i++) {
        Bytes bad = second;
        bad[i] ^= 0x04;
        EXPECT_EQ(dec2(d, bad), -1) << i;
    }
    d.key_available = 0;
    EXPECT_EQ(dec2(d, second), static_cast<int32_t>(CYT_COL_DEC_FAIL));
}

// Capacity 0 and one below the plain length fail without a halt; from the
// plain length up, including the space between the plain and the cipher
// text lengths, the value is read.
TEST_F(ColDamage, Capacities)
{
    for (const Column &c : kColumns) {
        SCOPED_TRACE(testing::Message() << c.id << c.kind);
        col_cipher_desc d = desc(c.id, c.kind, pattern(key_len_of(c.id), 3), kSha256, 5);
        Bytes plain = pattern(21), stored, back;
        ASSERT_NE(enc(d, nullptr, plain, &stored), CYT_COL_ENC_FAIL);
        struct {
            uint32_t cap;
            int32_t rc;
        } cases[] = {{0, CYT_COL_EC_DECRYPT},
                     {20, CYT_COL_EC_DECRYPT},
                     {21, 0},
                     {25, 0},
                     {32, 0},
                     {static_cast<uint32_t>(stored.size()), 0}};
        for (auto &k : cases) {
            uint16_t len;
            EXPECT_EQ(dec(d, nullptr, stored, k.cap, &len, &back), k.rc) << k.cap;
            if (k.rc == 0) {
                EXPECT_EQ(back, plain);
            } else {
                EXPECT_EQ(len, CYT_COL_DEC_FAIL);
            }
        }
        // Without a capacity of its own the field's length is the capacity.
        auto src = exact(stored);
        auto dst = std::make_unique<uint8_t[]>(stored.size());
        uint16_t len = 0;
        EXPECT_EQ(nrec_decrypt_it(&ctx_, &d, nullptr, src.get(),
                                  static_cast<uint32_t>(stored.size()), &len, dst.get()),
                  0);
        EXPECT_EQ(len, 21);
    }
    // A stored length no field can have.
    col_cipher_desc d = desc(kAes128Cfb, 'U', pattern(16), kNoHash);
    Bytes big(0xFFFF);
    uint16_t len = 0;
    EXPECT_EQ(nrec_decrypt_it(&ctx_, &d, nullptr, big.data(), 0xFFFF, &len, big.data()),
              CYT_COL_EC_DECRYPT);
    EXPECT_EQ(len, CYT_COL_DEC_FAIL);
}

// A large-object field shorter than its head, digest and key id is refused
// before a byte of its head is copied.
TEST_F(ColDamage, ShortLargeObjectFieldsCopyNothing)
{
    ntype blob = type_of(NTYPE_BLOB);
    for (char kind : {'U', 'M'})
        for (int32_t hash : {kNoHash, kSha256}) {
            col_cipher_desc d = desc(kAes256Cbc, kind, pattern(32), hash, 8);
            uint32_t kid = kind == 'M' ? 4 : 0;
            uint32_t dl = hash == kNoHash ? 0 : 32;
            struct {
                uint8_t first;
                uint32_t need;
            } forms[] = {{1, 13 + dl + kid}, {2, 21 + kid}, {4, 29 + kid}, {7, 29 + kid}};
            for (auto &f : forms)
                for (uint32_t n = 0; n < f.need; n++) {
                    SCOPED_TRACE(testing::Message() << kind << " hash " << hash << " first "
                                                    << int(f.first) << " len " << n);
                    Bytes field = pattern(n, 0x11);
                    if (n > 0)
                        field[0] = f.first;
                    if (kind == 'M' && n >= 4)
                        memcpy(field.data() + n - 4, le32(8).data(), 4);
                    auto src = exact(field);
                    Bytes sentinel(64, 0xA5);
                    uint16_t len = 64;
                    EXPECT_EQ(nrec_decrypt_it_with_length(&ctx_, &d, &blob, src.get(), n, &len,
                                                          sentinel.data()),
                              CYT_COL_EC_DECRYPT);
                    EXPECT_EQ(len, CYT_COL_DEC_FAIL);
                    EXPECT_EQ(sentinel, Bytes(64, 0xA5));
                }
            // A whole head with a destination too small for it.
            Bytes lob = pattern(21, 0x11), stored;
            lob[0] = 2;
            ASSERT_NE(enc(d, &blob, lob, &stored), CYT_COL_ENC_FAIL);
            uint16_t len;
            EXPECT_EQ(dec(d, &blob, stored, 20, &len), CYT_COL_EC_DECRYPT);
        }
}

} // namespace
