// The cipher catalogue: the built-in table, lookups, predicates, name checks,
// listings, size computations and the zero-free packing.
#include <string.h>

#include <set>

#include "cyt_test_util.h"

namespace
{

using cyttest::Bytes;

// Each row is checked against both lookups, which must return the address of that very row, so
// they index the table in place; ids and names must be unique, and ids stay below 5000, where the
// plug-in range tested below begins.
TEST(CytCatalogue, BuiltInTableIsConsistent)
{
    uint32_t n = 0;
    cyt_cipher_info *t = cyt_get_syscips(&n);
    ASSERT_EQ(n, 50u);
    EXPECT_EQ(cyt_get_syscips_length(), 50u);
    std::set<int32_t> ids;
    std::set<std::string> names;
    for (uint32_t i = 0; i < n; i++) {
        const cyt_cipher_info &c = t[i];
        SCOPED_TRACE(c.name);
        // insert(...).second is false on a repeat, so a duplicate id or name fails here.
        EXPECT_TRUE(ids.insert(c.id).second);
        EXPECT_TRUE(names.insert(c.name).second);
        EXPECT_EQ(cyt_find_cipher_by_id(static_cast<uint32_t>(c.id)), &c);
        EXPECT_EQ(cyt_find_cipher_by_name(c.name), &c);
        EXPECT_LT(c.id, 5000);
        if (c.kind == CYT_KIND_BLOCK) {
            // Mode bits of the id agree with the row (SM4 shares bit 0x40).
            uint32_t mode = c.id < 0x80 ? (c.id & 0x3F) : (c.id & 0x7F);
            // For example, id 2050 is at or above 0x80, so its mode is 2050 & 0x7F = 2 (CBC); id
            // 65 is below, so its mode is 65 & 0x3F = 1 (ECB).
            EXPECT_EQ(mode, c.work_mode);
            // Only ECB (1) and CBC (2) pad, so only they reserve an extend size of one block;
            // every other mode reserves 0.
            bool padded = c.work_mode == 1 || c.work_mode == 2;
            EXPECT_EQ(c.extend_size, padded ? c.block_size : 0);
            // The key-size lookup by id is compared only from 0x80 up; for id 65 it answers 0, as
            // BlockAndKeySizes asserts.
            if (c.id >= 0x80) {
                EXPECT_EQ(cyt_get_key_size(static_cast<uint32_t>(c.id)), c.key_size);
            }
        }
    }
    // The table's first and last ids; 2688 is also the id that NameChecks gets for SM3.
    EXPECT_EQ(t[0].id, 65);
    EXPECT_EQ(t[49].id, 2688);
    EXPECT_EQ(cyt_find_cipher_by_name("aes256_cbc")->id, 2050);
    EXPECT_EQ(cyt_find_cipher_by_name("nope"), nullptr);
    // A null name is accepted and finds nothing.
    EXPECT_EQ(cyt_find_cipher_by_name(nullptr), nullptr);
    // Both accessors hand out the same plug-in registry object.
    EXPECT_EQ(cyt_get_external_ciphers(), cyp_get_external_ciphers());
}

TEST(CytCatalogue, IdsAtAndAboveThePluginBoundary)
{
    // No plug-in is loaded: 4999 has no row and 5000 finds nothing either.
    EXPECT_EQ(cyt_find_cipher_by_id(4999), nullptr);
    EXPECT_EQ(cyt_find_cipher_by_id(5000), nullptr);
    // The largest 32-bit id finds nothing either.
    EXPECT_EQ(cyt_find_cipher_by_id(0xFFFFFFFFu), nullptr);
}

// Block size is looked up by the algorithm part of an id (0x80, 0x100 and 0x1300 give 8; 0x200,
// 0x400 and 0x800 give 16), while key size takes a full id; 0 comes back where there is no block
// key, as for 0x40, 65 and 2304, which ColumnAndLobSizes uses as a digest.
TEST(CytCatalogue, BlockAndKeySizes)
{
    struct {
        uint32_t alg;
        int32_t block;
    } blocks[] = {{0x80, 8},   {0x100, 8},  {0x1300, 8}, {0x200, 16},
                  {0x400, 16}, {0x800, 16}, {0x40, 0},   {0x1000, 0}};
    for (auto &b : blocks)
        EXPECT_EQ(cyt_get_block_size(b.alg), b.block) << b.alg;
    struct {
        uint32_t id;
        int32_t key;
    } keys[] = {{129, 8},   {257, 16},  {513, 16}, {4096, 16}, {1025, 24},
                {4865, 24}, {2049, 32}, {65, 0},   {4352, 0},  {2304, 0}};
    for (auto &k : keys)
        EXPECT_EQ(cyt_get_key_size(k.id), k.key) << k.id;
}

// Login suites are indexed from 0: index 0 gives 132, 1 gives 2052, and 2 is past the end and
// gives CYT_FAIL.
TEST(CytCatalogue, LoginSuitesAndModeNames)
{
    EXPECT_EQ(cyt_get_login_cipher_suite_id(0), 132u);
    EXPECT_EQ(cyt_get_login_cipher_suite_id(1), 2052u);
    EXPECT_EQ(cyt_get_login_cipher_suite_id(2), CYT_FAIL);
    struct {
        uint32_t mode;
        const char *name;
    } modes[] = {{0, "DEFAULT"},  {1, "ECB"},        {2, "CBC"},        {4, "CFB"},
                 {8, "OFB"},      {16, "CBC_NOPAD"}, {32, "ECB_NOPAD"}, {64, "EXTKEY"},
                 {65, "SPECIAL"}, {66, "SPECIAL"},   {68, "SPECIAL"},   {69, "SPECIAL"},
                 {67, "KEY_ID"},  {70, "QXMM"},      {3, "UNKNOWN"},    {0x102, "CBC"}};
    // Single-bit modes 1 to 64 have their own names; 65, 66, 68 and 69 all read as SPECIAL; 3 is
    // not a mode and gives UNKNOWN; 0x102 reads as CBC, so bits from 0x100 up are not part of the
    // mode.
    for (auto &m : modes)
        EXPECT_STREQ(cyt_get_work_mode(m.mode), m.name) << m.mode;
    // Only the exact lowercase "inner" counts; a different case with a trailing blank gives 0, and
    // so does null.
    EXPECT_EQ(cyt_is_hash_inner("inner"), 1);
    EXPECT_EQ(cyt_is_hash_inner("INNER "), 0);
    EXPECT_EQ(cyt_is_hash_inner(nullptr), 0);
}

// Each case builds a zeroed row with only kind and work mode set, so every predicate is decided by
// those two fields. Kinds 1 and 2 both encrypt, but only kind 1 is a block cipher; kind 4 is a
// digest, and with mode 68 it remains an authentication digest without counting as a plain one;
// kind 5 is an HMAC.
TEST(CytCatalogue, Predicates)
{
    auto row = [](uint8_t kind, uint8_t mode) {
        cyt_cipher_info c{};
        c.kind = kind;
        c.work_mode = mode;
        return c;
    };
    struct Case {
        cyt_cipher_info c;
        // One expected result per predicate, in the order of the checks below.
        int enc, block, hash, hash_auth, hmac, nopad, ecb, trans, extkey, storekey, qxmm, upd;
    } cases[] = {
        {row(1, 1), 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {row(1, 32), 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0},
        {row(1, 16), 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {row(2, 0), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {row(4, 0), 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {row(4, 68), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {row(5, 0), 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {row(1, 64), 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
        {row(1, 65), 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
        {row(2, 66), 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {row(2, 69), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {row(1, 70), 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.c.kind) << "/" << int(k.c.work_mode));
        EXPECT_EQ(cyt_cipher_is_encrypt(&k.c), k.enc);
        EXPECT_EQ(cyt_cipher_is_sym_block_encrypt(&k.c), k.block);
        EXPECT_EQ(cyt_cipher_is_hash(&k.c), k.hash);
        EXPECT_EQ(cyt_cipher_is_hash_auth(&k.c), k.hash_auth);
        EXPECT_EQ(cyt_cipher_is_hmac(&k.c), k.hmac);
        // Modes 16, 32 and 64 count as no padding; of these only 32 is also ECB, alongside plain
        // ECB mode 1.
        EXPECT_EQ(cyt_cipher_is_nopad(&k.c), k.nopad);
        EXPECT_EQ(cyt_cipher_is_ECB(&k.c), k.ecb);
        EXPECT_EQ(cyt_cipher_is_trans(&k.c), k.trans);
        EXPECT_EQ(cyt_cipher_is_extkey(&k.c), k.extkey);
        EXPECT_EQ(cyt_cipher_is_storekey(&k.c), k.storekey);
        EXPECT_EQ(cyt_cipher_is_qxmm(&k.c), k.qxmm);
        // Only modes 65 and 69 ask for a key update, whichever kind carries them.
        EXPECT_EQ(cyt_check_update_key(&k.c), k.upd);
        // Pad flag 1 accepts only the no-padding rows, 2 only the padded ones, and 0 any row, so
        // all three checks follow from the nopad column.
        EXPECT_EQ(cyt_is_valid_on_pad(&k.c, 1), k.nopad);
        EXPECT_EQ(cyt_is_valid_on_pad(&k.c, 2), 1 - k.nopad);
        EXPECT_EQ(cyt_is_valid_on_pad(&k.c, 0), 1);
    }
    EXPECT_EQ(cyt_cipher_is_encrypt(nullptr), 0);
    // 6000 has no row and reads as not qxmm.
    EXPECT_EQ(cyt_cipherid_is_qxmm(2050), 0);
    EXPECT_EQ(cyt_cipherid_is_qxmm(6000), 0);
    struct {
        uint32_t id;
        int supported;
    } sup[] = {{132, 0}, {129, 0}, {160, 0}, {2052, 1}, {4096, 0}, {65, 1}, {4352, 1}, {77777, 1}};
    // Support is not decided by having a row: 77777 has none and is reported supported, while
    // 4096, which NameChecks resolves as RC4, is refused.
    for (auto &s : sup)
        EXPECT_EQ(cyt_cipher_is_supported(s.id), s.supported) << s.id;
}

// Names match after blanks are trimmed and without regard to case, and the key length must reach
// the cipher's key size: 32 bytes pass for aes256_cbc, 16 do not.
TEST(CytCatalogue, NameChecks)
{
    uint32_t id = 0, ext = 0;
    EXPECT_EQ(cyt_check_encrypt_name("  aes256_cbc  ", 32, &id), 1);
    EXPECT_EQ(id, 2050u);
    EXPECT_EQ(cyt_check_encrypt_name("  aes256_cbc  ", 16, &id), 0) << "key too short";
    EXPECT_EQ(cyt_check_encrypt_name("AES128_CBC_NOPAD", 16, &id), 0) << "no padding refused";
    // The low-level form takes a pad flag, and 1 lets a no-padding cipher through; it also reports
    // the extend size, 0 for the no-padding AES row and 8 for DES_CBC.
    EXPECT_EQ(cyt_check_encrypt_name_low("AES128_CBC_NOPAD", 16, &id, &ext, 1), 1);
    EXPECT_EQ(id, 528u);
    EXPECT_EQ(ext, 0u);
    EXPECT_EQ(cyt_check_encrypt_name_low("DES_CBC", 8, &id, &ext, 0), 1);
    EXPECT_EQ(ext, 8u);
    EXPECT_EQ(cyt_check_encrypt_name("SHA256", 64, &id), 0) << "a digest is no cipher";
    EXPECT_EQ(cyt_check_encrypt_name("   ", 64, &id), 0);
    EXPECT_EQ(cyt_check_encrypt_name(nullptr, 64, &id), 0);
    std::string long_name(256, 'A');
    EXPECT_EQ(cyt_check_encrypt_name(long_name.c_str(), 64, &id), 0);
    // A 255-byte input made mostly of blanks still resolves to RC4 after trimming.
    std::string padded = std::string(200, ' ') + "RC4" + std::string(52, ' ');
    EXPECT_EQ(cyt_check_encrypt_name(padded.c_str(), 16, &id), 1) << "255 bytes with blanks";
    EXPECT_EQ(id, 4096u);
    // With no plug-in loaded, the external check still accepts the built-in rc4.
    EXPECT_EQ(cyt_check_external_encrypt_name("rc4", 16, &id), 1);

    uint32_t size = 0;
    // Here the second argument bounds the digest size: SM3 reports 32 and passes with 32, SHA512
    // is refused with 63, and a cipher name is not accepted as a digest at all.
    EXPECT_EQ(cyt_check_hash_name(" sm3 ", 32, &id, &size), 1);
    EXPECT_EQ(id, 2688u);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(cyt_check_hash_name("SHA512", 63, &id, &size), 0);
    EXPECT_EQ(cyt_check_hash_name("AES128_ECB", 64, &id, &size), 0);
}

// The list kinds are 0 built-in, 1 plug-in and 2 both; with no plug-ins loaded the counts are 50,
// 0 and 50, and kind 3 gives 0.
TEST(CytCatalogue, Listings)
{
    char names[64][CYT_EXT_NAME_MAX + 1];
    uint32_t n = 0;
    EXPECT_EQ(dll_cyt_lst_len(0), 50u);
    EXPECT_EQ(dll_cyt_lst_len(1), 0u);
    EXPECT_EQ(dll_cyt_lst_len(2), 50u);
    EXPECT_EQ(dll_cyt_lst_len(3), 0u);
    // For cipher names, the padding choice sits in the upper 16 bits of the flag: 1 << 16 lists
    // the no-padding ciphers, 2 << 16 the rest, and 0 all 43; 43 ciphers plus the 7 digests listed
    // below make 50, the size of the table.
    dll_cyt_get_cipher_name(&n, names, 1u << 16);
    ASSERT_EQ(n, 14u) << "the no-padding built-in ciphers";
    for (uint32_t i = 0; i < n; i++)
        EXPECT_NE(strstr(names[i], "NOPAD"), nullptr) << names[i];
    // Padded rows and RC4 together: 43 - 14 = 29.
    dll_cyt_get_cipher_name(&n, names, 2u << 16);
    EXPECT_EQ(n, 43u - 14u) << "the padded ones and RC4";
    dll_cyt_get_cipher_name(&n, names, 0);
    EXPECT_EQ(n, 43u);
    EXPECT_STREQ(names[0], "SM4_ECB");
    dll_cyt_get_hash_name(&n, names, 0);
    const char *digests[] = {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "SM3"};
    ASSERT_EQ(n, 7u);
    for (uint32_t i = 0; i < n; i++)
        EXPECT_STREQ(names[i], digests[i]);
    // Flag 1 asks for plug-in digests, and none are loaded.
    dll_cyt_get_hash_name(&n, names, 1);
    EXPECT_EQ(n, 0u);
    // No plug-in library is loaded, so there is no crypto library to count or name.
    EXPECT_EQ(dll_cyt_get_crypto_len(), 0u);
    dll_cyt_get_crypto_name(&n, names);
    EXPECT_EQ(n, 0u);
}

// Padded modes give (n / block + 1) * block, so 130 (8-byte CBC) turns 7 bytes into 8 and 8 bytes
// into 16, and SM4 id 65 turns 0 into 16; stream modes, no-padding modes and RC4 keep n even when
// it is not a whole block (80 keeps 7); an id without a usable mode, such as 3, 67 or 0x803,
// fails.
TEST(CytCatalogue, CipherTextSizes)
{
    struct {
        uint32_t id, n, size;
    } cases[] = {
        {513, 32, 48},
        {528, 32, 32},
        {130, 7, 8},
        {130, 8, 16},
        {4096, 33, 33},
        {4352, 10, CYT_FAIL},
        {65, 0, 16},
        {65, 17, 32},
        {66, 16, 32},
        {68, 5, 5},
        {72, 5, 5},
        {96, 32, 32},
        {80, 7, 7},
        {67, 1, CYT_FAIL},
        {4865, 0, 8},
        {2052, 10, 10},
        {2056, 3, 3},
        {2064, 5, 5},
        {2080, 16, 16},
        {0x803, 1, CYT_FAIL},
        {5000, 1, CYT_FAIL},
        {3, 1, CYT_FAIL},
        // Past 32 bits the size cannot be given.
        {513, 0xFFFFFFF0u, CYT_FAIL},
        {65, 0xFFFFFFF5u, CYT_FAIL},
        {4096, 0xFFFFFFFEu, 0xFFFFFFFEu},
    };
    // For the overflow rows, 513 with 0xFFFFFFF0 would need (0x0FFFFFFF + 1) * 16 = 0x100000000
    // bytes, one past 32 bits, so it fails; RC4 never grows, so 0xFFFFFFFE passes.
    for (auto &c : cases)
        EXPECT_EQ(cyt_get_cipher_text_size(c.id, c.n), c.size) << c.id << " " << c.n;
}

// A column holds the cipher text plus the digest, and 'M' adds 4 more, as the lob sizes 104 and
// 100 show; with 2052 (CFB), 10 bytes stay 10, so 4352 adds 16 to give 26, and 2560 adds 64 to
// give 74.
TEST(CytCatalogue, ColumnAndLobSizes)
{
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2050, 2304, 10, 'M'), 52u);
    // With -1, nothing is added to the 16-byte padded cipher text of 10 bytes.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2050, -1, 10, 'U'), 16u);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2052, 4352, 10, 'U'), 26u);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2052, 2560, 10, 'U'), 74u);
    EXPECT_EQ(cyt_get_cipher_hash_col_size(2052, 6000, 10, 'U'), 10u) << "unknown plug-in digest";
    // A digest id in the cipher position fails.
    EXPECT_EQ(cyt_get_cipher_hash_col_size(4352, 2304, 10, 'M'), CYT_FAIL);
    uint8_t in_row[1] = {1};
    uint8_t out_row[1] = {2};
    // An in-row value (head byte 1) keeps a 13-byte head outside the encryption: 23 bytes become
    // 13 plus the 52-byte column for the other 10.
    EXPECT_EQ(cyt_get_lob_size(2050, 2304, 13 + 10, in_row, 'M'), 13u + 52u);
    // An out-of-row value (head byte 2) only grows by 4 under 'M' and stays as it is under 'U'.
    EXPECT_EQ(cyt_get_lob_size(2050, 2304, 100, out_row, 'M'), 104u);
    EXPECT_EQ(cyt_get_lob_size(2050, 2304, 100, out_row, 'U'), 100u);
    EXPECT_EQ(cyt_get_lob_size(2050, 2304, 12, in_row, 'U'), CYT_FAIL) << "shorter than the head";
    // An empty value has no head byte: whatever lies behind it is not read.
    EXPECT_EQ(cyt_get_lob_size(2050, 2304, 0, in_row, 'M'), 4u);
    EXPECT_EQ(cyt_get_lob_size(2050, 2304, 0, in_row, 'U'), 0u);
}

// The packing removes zero bytes by adding one byte per started group of 7 input bytes: 8 bytes
// become 8 + 2 = 10, and 100 become 100 + 15 = 115; decoding needs room for 7/8 of the packed
// length, so 8 packed bytes need 7 and do not fit in 6.
TEST(CytPacking, KnownAnswerAndRoundTrips)
{
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    uint8_t out[16];
    uint32_t n = 0;
    ASSERT_EQ(cyt_encode_str(nullptr, abc, 3, out, sizeof(out), &n), 1);
    EXPECT_EQ(cyttest::to_hex(out, n), "61b19961");
    struct {
        uint32_t n, packed;
    } sizes[] = {{0, 0}, {1, 2}, {7, 8}, {8, 10}, {14, 16}, {100, 115}};
    for (auto &s : sizes) {
        EXPECT_EQ(cyt_calc_encode_size(s.n), s.packed);
        Bytes src(s.n);
        for (uint32_t i = 0; i < s.n; i++)
            src[i] = static_cast<uint8_t>(i * 37);
        Bytes packed(s.packed + 1), back(s.n + 1);
        // Starting both lengths at 99 shows they are written, even for an empty input.
        uint32_t pl = 99, bl = 99;
        ASSERT_EQ(cyt_encode_str(nullptr, src.data(), s.n, packed.data(), s.packed, &pl), 1);
        EXPECT_EQ(pl, s.packed);
        for (uint32_t i = 0; i < pl; i++)
            EXPECT_NE(packed[i], 0) << "no zero byte";
        ASSERT_EQ(cyt_decode_str(nullptr, packed.data(), pl, back.data(), s.n, &bl), 1);
        EXPECT_EQ(bl, s.n);
        back.resize(s.n);
        EXPECT_EQ(back, src);
    }
    EXPECT_EQ(cyt_encode_str(nullptr, abc, 3, out, 3, &n), 0) << "capacity below the packed size";
    EXPECT_EQ(cyt_decode_str(nullptr, out, 8, out, 6, &n), 0) << "capacity below 7m/8";
    // Packing is needed only when a zero byte occurs within the given length.
    EXPECT_EQ(cyt_str_need_encode(abc, 3), 0);
    const uint8_t with_zero[] = {1, 0, 2};
    EXPECT_EQ(cyt_str_need_encode(with_zero, 3), 1);
    EXPECT_EQ(cyt_str_need_encode(with_zero, 0), 0);
}

// Source and destination may be the same buffer: 11 bytes grow to 11 + 2 = 13 and decode back in
// place, the leading zero included.
TEST(CytPacking, InPlace)
{
    uint8_t buf[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes orig(buf, buf + 11);
    uint32_t n = 0, m = 0;
    ASSERT_EQ(cyt_encode_str(nullptr, buf, 11, buf, sizeof(buf), &n), 1);
    EXPECT_EQ(n, 13u);
    ASSERT_EQ(cyt_decode_str(nullptr, buf, n, buf, sizeof(buf), &m), 1);
    EXPECT_EQ(Bytes(buf, buf + m), orig);
}

// The character map sends only 0 to 0 and reaches all 256 values, so it can be undone; text
// scrambling keeps the length and the terminator, and a null input writes an empty string.
TEST(CytPacking, TextScrambling)
{
    std::set<uint8_t> seen;
    for (int c = 0; c < 256; c++) {
        uint8_t s = cyt_encryption_char(static_cast<uint8_t>(c));
        EXPECT_EQ(s == 0, c == 0);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 256u) << "a permutation";
    char out[16];
    EXPECT_EQ(cyt_encryption_for_txt("secret", out), 6u);
    EXPECT_EQ(strlen(out), 6u);
    EXPECT_NE(std::string(out), "secret");
    EXPECT_EQ(cyt_encryption_for_txt(nullptr, out), 0u);
    EXPECT_STREQ(out, "");
}

} // namespace
