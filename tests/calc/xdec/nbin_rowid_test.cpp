/*
 * Checks, case by case, the conversions between byte strings and their integer, hexadecimal,
 * base64 and ROWID (`wvrd`) forms. Each test holds a table of inputs with the expected return code
 * and output, calls the conversion, and compares. Outputs are first filled with sentinel values
 * (42, 0xEE, '#', 99, 77, {9, 9, 9}), so a failing call can be shown to leave its output alone.
 * The ROWID tests share `rowid_text` and `same_rowid`. The random round trips use fixed seeds, so
 * every run checks the same values.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wv/nbin.h"
#include "wv/wvrd.h"

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(BinaryInteger, BigEndianWithinTheWidth)
{
    // `width` is the byte width of the target. Leading zero bytes beyond it are accepted ({0x00,
    // 0x34} at width 1 gives 0x34), but a nonzero byte beyond it gives -6102. A width of 0 or 9 is
    // refused with -6803.
    struct {
        Bytes bytes;
        uint32_t width;
        int32_t code;
        uint64_t value;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 1}, 8, 0, 1},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 8, -6102, 0},
        {{}, 8, 0, 0},
        {{0x12, 0x34}, 8, 0, 0x1234},
        {{0x12, 0x34}, 1, -6102, 0},
        {{0x00, 0x34}, 1, 0, 0x34},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 0, UINT64_MAX},
        {{0x01, 0x02, 0x03}, 4, 0, 0x010203},
        {{0x01}, 0, -6803, 0},
        {{0x01}, 9, -6803, 0},
    };
    for (const auto &c : cases) {
        uint64_t out = 42;
        EXPECT_EQ(nbin_to_int_by_ntype_len(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                           c.width, &out),
                  c.code);
        EXPECT_EQ(out, c.code == 0 ? c.value : 42);
    }
    // Nine bytes are read because the extra leading byte is zero.
    const uint8_t nine[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint64_t out = 0;
    EXPECT_EQ(nbin_to_lint64(nine, 9, &out), 0);
    EXPECT_EQ(out, 1u);
}

TEST(HexText, WritesUpperCaseDigits)
{
    const uint8_t b[] = {0x0A, 0xFF};
    // Sized for "0x", two digits per byte and a NUL (7 bytes). The '#' fill makes `EXPECT_STREQ`
    // prove that a terminator was written.
    char buf[2 * 2 + 3];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(nbin_to_char(b, 2, buf), 0);
    EXPECT_STREQ(buf, "0x0AFF");
    EXPECT_EQ(nbin_to_char_without_ox(b, 2, buf), 0);
    EXPECT_STREQ(buf, "0AFF");
    EXPECT_EQ(nbin_to_char_without_ox(b, 0, buf), 0);
    EXPECT_STREQ(buf, "");
    // `convert_str` writes exactly two digits and no NUL, so the result is compared as a
    // two-character string.
    char two[2];
    convert_str(0x9C, two);
    EXPECT_EQ(std::string(two, 2), "9C");
    // The non-digits sit just outside the digit ranges: 'g' follows 'f' and '/' precedes '0'. NUL
    // and 0xFF are included as well.
    const std::pair<char, int16_t> digits[] = {{'0', 0},  {'9', 9},   {'a', 10}, {'F', 15},
                                               {'g', -1}, {'\0', -1}, {'/', -1}, {'\xFF', -1}};
    for (const auto &d : digits)
        EXPECT_EQ(convert_hex(d.first), d.second) << d.first;
}

// Reads the record's leading 32-bit length in host byte order; `memcpy` avoids an unaligned load
// from the byte buffer.
uint32_t record_len(const uint8_t *rec)
{
    uint32_t n = 0;
    memcpy(&n, rec, sizeof n);
    return n;
}

TEST(HexText, ToLengthPrefixedRecord)
{
    // A `prefix` of 1 skips two leading characters without examining them. An odd digit count
    // gives the first byte only one digit: "ABC" reads as 0x0A, 0xBC. No digits gives 109 with a
    // zero length. A text shorter than its prefix, or more than 65534 digits (32767 bytes), gives
    // -6124.
    struct {
        std::string text;
        int32_t prefix;
        int32_t code;
        Bytes bytes;
    } cases[] = {
        {"ABC", 0, 0, {0x0A, 0xBC}},
        {"0xABC", 1, 0, {0x0A, 0xBC}},
        {"zzABCD", 1, 0, {0xAB, 0xCD}}, // the prefix is not examined
        {"0x", 1, 109, {}},
        {"", 0, 109, {}},
        {"x", 1, -6124, {}}, // shorter than its prefix
        {"0AG1", 0, -6147, {}},
        {"A", 0, 0, {0x0A}},
        {std::string("AB\0CD", 5), 0, 0, {0xAB}}, // the text ends at a NUL
        {std::string(65534, 'f'), 0, 0, Bytes(32767, 0xFF)},
        {std::string(65535, 'f'), 0, -6124, {}},
        {"0x" + std::string(65534, '1'), 1, 0, Bytes(32767, 0x11)},
    };
    for (const auto &c : cases) {
        // Room for the 4-byte length and half the text rounded up, so an odd digit count still
        // fits.
        std::vector<uint8_t> rec(4 + c.text.size() / 2 + 1, 0xEE);
        const int32_t code = nbin_from_char_ex(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                               rec.data(), c.prefix);
        EXPECT_EQ(code, c.code) << c.text.substr(0, 8);
        // The length is checked for code 109 too, because that case still writes an empty record.
        if (code == 0 || code == 109) {
            ASSERT_EQ(record_len(rec.data()), c.bytes.size()) << c.text.substr(0, 8);
            EXPECT_EQ(Bytes(rec.begin() + 4, rec.begin() + 4 + static_cast<long>(c.bytes.size())),
                      c.bytes);
        }
    }
    // The NUL-terminated form reads "0x" as a prefix. "0x1f2" has three digits, so it becomes
    // 0x01, 0xF2 by the odd-digit rule.
    uint8_t rec[8];
    EXPECT_EQ(nbin_from_char("0x", rec), 109);
    EXPECT_EQ(record_len(rec), 0u);
    ASSERT_EQ(nbin_from_char("0x1f2", rec), 0);
    EXPECT_EQ(record_len(rec), 2u);
    EXPECT_EQ(rec[4], 0x01);
    EXPECT_EQ(rec[5], 0xF2);
}

TEST(HexText, ToPlainBytes)
{
    // The same text rules as the record form, but the bytes are written bare and `count` is set to
    // 0 on any nonzero code. Here "0" under a two-character prefix gives 109, not -6124.
    struct {
        std::string text;
        int32_t prefix;
        int32_t code;
        Bytes bytes;
    } cases[] = {
        {"ABC", 0, 0, {0x0A, 0xBC}}, {"0xabc", 1, 0, {0x0A, 0xBC}},
        {"0x", 1, 109, {}},          {"", 0, 109, {}},
        {"0", 1, 109, {}},           {"G", 0, -6147, {}},
        {"12g4", 0, -6147, {}},      {"00ff", 0, 0, {0x00, 0xFF}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out(c.text.size() / 2 + 1, 0xEE);
        // Preset to 99 so that the zero written for 109 and for errors can be seen.
        uint32_t count = 99;
        const int32_t code = nbin_from_char_ex2(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                                c.prefix, out.data(), 0, &count);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(count, code == 0 ? c.bytes.size() : 0u) << c.text;
        if (code == 0) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + count), c.bytes);
        }
    }
}

TEST(Base64, PaddingAndRoom)
{
    // Standard base64 with '=' padding: each 3 input bytes become 4 characters, so 4 zero bytes
    // take 8. Given room for the text and its NUL, the call returns the text length. Given exactly
    // the text length, it returns 0 and leaves the buffer untouched (`tight[0]` stays '#').
    struct {
        Bytes in;
        const char *text;
    } cases[] = {
        {{}, ""},
        {{'M'}, "TQ=="},
        {{'M', 'a'}, "TWE="},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0xFF, 0xEF, 0xBE}, "/+++"},
        {{0, 0, 0, 0}, "AAAAAA=="},
    };
    for (const auto &c : cases) {
        const uint32_t n = static_cast<uint32_t>(strlen(c.text));
        std::vector<char> out(n + 1, '#');
        EXPECT_EQ(base64_encode(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(), n + 1),
                  n);
        EXPECT_STREQ(out.data(), c.text);
        std::vector<char> tight(n + 1, '#');
        EXPECT_EQ(base64_encode(c.in.data(), static_cast<uint32_t>(c.in.size()), tight.data(), n),
                  0u);
        EXPECT_EQ(tight[0], '#');
    }
    EXPECT_EQ(strlen(base64_charset), 64u);
}

// ---- ROWID ----

std::string rowid_text(const wvrd &rd)
{
    // The text is exactly `WVRD_TEXT_LEN` characters with no terminator, so the string is built
    // from the whole buffer.
    char t[WVRD_TEXT_LEN];
    EXPECT_EQ(wvrd_base64_from_wvrd(&rd, t, sizeof t), WVRD_TEXT_LEN);
    return std::string(t, sizeof t);
}

bool same_rowid(const wvrd &a, const wvrd &b)
{
    return a.first == b.first && a.second == b.second && a.row == b.row;
}

TEST(Rowid, TextOfTheKnownValues)
{
    // The 18 characters encode first, second and row parts in 4, 6 and 8 characters (24, 36 and 48
    // bits). In {1, 2, 3}, each part is right-aligned, which gives the 'B', 'C' and 'D' ending
    // each group.
    EXPECT_EQ(rowid_text(g_wvrd_zero), std::string(18, 'A'));
    EXPECT_EQ(rowid_text(g_wvrd_undef), "AP//D" + std::string(13, '/'));
    const wvrd r123 = {1, 2, 3};
    EXPECT_EQ(rowid_text(r123), "AAABAAAAACAAAAAAAD");
    EXPECT_TRUE(same_rowid(wvrd_undef_create(), g_wvrd_undef));
    EXPECT_TRUE(same_rowid(wvrd_zero_create(), g_wvrd_zero));
    EXPECT_EQ(g_wvrd_undef.row, -1);
    EXPECT_EQ(wvrd_dop_check_valid(), 1);
    // The 256-entry table maps each alphabet character to its index and every other byte to 64.
    // NUL is tested apart because `strchr` would find the terminator.
    for (int c = 0; c < 256; c++) {
        const char *at = c != 0 ? strchr(base64_charset, c) : nullptr;
        EXPECT_EQ(wvrd_base64_code[c], at != nullptr ? at - base64_charset : 64) << c;
    }
    // 17 bytes cannot hold the 18 characters.
    char small[17];
    EXPECT_EQ(wvrd_base64_from_wvrd(&r123, small, sizeof small), -1);
    // `wvrd_base64_encode` also writes a NUL, so it needs 19 bytes and refuses 18.
    char enc[19];
    memset(enc, '#', sizeof enc);
    EXPECT_EQ(wvrd_base64_encode(enc, sizeof enc, 1, 2, 3), 0);
    EXPECT_STREQ(enc, "AAABAAAAACAAAAAAAD");
    EXPECT_EQ(wvrd_base64_encode(enc, 18, 1, 2, 3), -1);
}

TEST(Rowid, TextReadsBackAndRefusesBadTexts)
{
    wvrd rd;
    const std::string undef = "AP//D" + std::string(13, '/');
    ASSERT_EQ(wvrd_base64_to_wvrd(undef.data(), 18, &rd), 12);
    EXPECT_TRUE(same_rowid(rd, g_wvrd_undef)); // the row number has all 64 bits set

    // A 16-bit first part in 24 bits leaves the top 8 bits zero: the first character must have
    // index 0 ('A') and the second must be below 16 ('Q'). A 32-bit second part in 36 bits forces
    // its first character below 4 ('E').
    const std::string bad[] = {
        "BAABAAAAACAAAAAAAD", // first character must be 'A'
        "AQABAAAAACAAAAAAAD", // second below 'Q'
        "AAABEAAAACAAAAAAAD", // fifth below 'E'
        "AAAB*AAAACAAAAAAAD", // outside the alphabet
        "AAABAAAAACAAAAAAA=",
    };
    for (const auto &t : bad) {
        wvrd out = {9, 9, 9};
        EXPECT_EQ(wvrd_base64_to_wvrd(t.data(), 18, &out), -1) << t;
        EXPECT_TRUE(same_rowid(out, wvrd{9, 9, 9}));
        uint8_t bin[12];
        EXPECT_EQ(wvrd_base64_to_wvrd_bin(t.data(), 18, bin, 12), -1) << t;
    }
    // A text whose characters are all in the alphabet but whose first part overflows gives 2. A
    // foreign character, length 17, or a third argument of 1 gives 0.
    EXPECT_EQ(wvrd_base64_is_valid("BAABAAAAACAAAAAAAD", 18, 0), 2);
    EXPECT_EQ(wvrd_base64_is_valid("AAAB*AAAACAAAAAAAD", 18, 0), 0);
    EXPECT_EQ(wvrd_base64_is_valid("AAABAAAAACAAAAAAAD", 17, 0), 0);
    EXPECT_EQ(wvrd_base64_is_valid("AAABAAAAACAAAAAAAD", 18, 1), 0);
    // A text shorter than 18 characters is refused, not read past its end.
    const std::string good = "AAABAAAAACAAAAAAAD";
    // Each vector holds exactly `n` characters, so any read past them leaves the allocation.
    for (uint32_t n = 0; n < 18; n++) {
        std::vector<char> exact(good.begin(), good.begin() + n);
        EXPECT_EQ(wvrd_base64_to_wvrd(exact.data(), n, &rd), -1) << n;
    }
    ASSERT_EQ(wvrd_base64_to_wvrd(good.data(), 18, &rd), 12);
    EXPECT_TRUE(same_rowid(rd, wvrd{1, 2, 3}));
}

TEST(Rowid, BinaryAndTextRoundTrips)
{
    // Random parts use the fixed seed; `row` is masked to the 48 bits the text holds. The
    // undefined ROWID, tried at i == 0, reads back with all 64 bits set.
    std::mt19937_64 rng(15);
    for (int i = 0; i < 2000; i++) {
        const uint64_t r = rng();
        wvrd rd = {static_cast<int16_t>(r >> 48), static_cast<int32_t>(rng()),
                   static_cast<int64_t>(rng() & ((1ULL << 48) - 1))};
        if (i == 0)
            rd = g_wvrd_undef;
        const std::string t = rowid_text(rd);
        wvrd back;
        ASSERT_EQ(wvrd_base64_to_wvrd(t.data(), 18, &back), 12) << t;
        EXPECT_TRUE(same_rowid(back, rd)) << t;
        uint8_t bin[12];
        ASSERT_EQ(wvrd_base64_to_wvrd_bin(t.data(), 18, bin, 12), 12);
        char t2[18];
        EXPECT_EQ(wvrd_base64_from_wvrd_bin(bin, 12, t2, 18), 18);
        EXPECT_EQ(std::string(t2, 18), t);
        // The binary form is big-endian.
        EXPECT_EQ(bin[0], static_cast<uint8_t>(static_cast<uint16_t>(rd.first) >> 8));
        EXPECT_EQ(bin[11], static_cast<uint8_t>(rd.row));
    }
}

TEST(Rowid, OrderAndEquality)
{
    // Listed in ascending `wvrd_cmp` order, so the expected result is the sign of i - j. Negative
    // parts sort after positive ones, so each part is ordered as unsigned: first, then second,
    // then row.
    const wvrd values[] = {g_wvrd_zero,
                           {0, 0, 1},
                           {0, 1, 0},
                           {1, 0, 0},
                           {-2, -1, -1},
                           {-1, 0, 0},
                           {-1, -1, 0x0000FFFFFFFFFFFF},
                           g_wvrd_undef};
    const size_t n = sizeof values / sizeof values[0];
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
            EXPECT_EQ(wvrd_cmp(&values[i], &values[j]), i < j ? -1 : i == j ? 0 : 1) << i << j;
    // Equality looks at the low 48 bits of the row number only.
    const wvrd a = {1, 2, 0x0001000000000005}, b = {1, 2, 5};
    // `a` and `b` differ only above bit 48: equal for `wvrd_is_equal`, but `wvrd_cmp` still ranks
    // `a` higher.
    EXPECT_EQ(wvrd_is_equal(a, b), 1);
    EXPECT_EQ(wvrd_cmp(&a, &b), 1);
    EXPECT_EQ(wvrd_is_equal(a, wvrd{1, 3, 5}), 0);
}

TEST(Rowid, OldRowIds)
{
    // f = 4, R = 48: first part 1, second 0x234, row 5.
    const int64_t id = static_cast<int64_t>(0x1234ULL << 48 | 5);
    wvrd rd;
    // Under f = 4, R = 48, the 64 bits split into 4 first bits, 12 second bits and 48 row bits.
    ASSERT_EQ(wvrd_from_old_rowid(4, 48, 0xFFF, 15, id, &rd), 0);
    EXPECT_TRUE(same_rowid(rd, wvrd{1, 0x234, 5}));
    // A part above its largest value is not an error when reading. With `max_first` 0, or
    // `max_second` 0x233 below 0x234, the result is the zero ROWID with code 0.
    ASSERT_EQ(wvrd_from_old_rowid(4, 48, 0xFFF, 0, id, &rd), 0);
    EXPECT_TRUE(same_rowid(rd, g_wvrd_zero));
    ASSERT_EQ(wvrd_from_old_rowid(4, 48, 0x233, 15, id, &rd), 0);
    EXPECT_TRUE(same_rowid(rd, g_wvrd_zero));

    struct {
        uint16_t f, r;
        uint32_t max_second;
        uint16_t max_first;
    } layouts[] = {{0, 48, 0xFFFF, 0},  {4, 48, 0xFFF, 15},   {8, 48, 0xFF, 255},
                   {0, 44, 0xFFFFF, 0}, {4, 44, 0xFFFF, 15},  {12, 44, 0xFF, 0xFFF},
                   {16, 48, 0, 0xFFFF}, {16, 44, 0xF, 0xFFFF}};
    std::mt19937_64 rng(44);
    for (const auto &l : layouts) {
        // The second part takes the bits between row and first, for example 64 - 48 - 4 = 12 bits
        // (largest 0xFFF). Under f = 16, R = 48 it has none.
        const uint32_t s_bits = 64 - l.r - l.f;
        for (int i = 0; i < 500; i++) {
            const uint64_t row = rng() & ((1ULL << l.r) - 1);
            const uint64_t second = s_bits == 0 ? 0 : rng() & ((1ULL << s_bits) - 1);
            // Guarded because shifting a 64-bit value by 64, as f == 0 would do, is undefined.
            const uint64_t first = l.f == 0 ? 0 : rng() >> (64 - l.f);
            const uint64_t v = (l.f != 0 ? first << (64 - l.f) : 0) | second << l.r | row;
            ASSERT_EQ(wvrd_from_old_rowid(l.f, l.r, l.max_second, l.max_first,
                                          static_cast<int64_t>(v), &rd),
                      0);
            EXPECT_EQ(static_cast<uint64_t>(rd.row), row);
            EXPECT_EQ(static_cast<uint32_t>(rd.second), second);
            EXPECT_EQ(static_cast<uint16_t>(rd.first), first);
            int64_t back = 0;
            ASSERT_EQ(wvrd_to_old_rowid(l.f, l.r, l.max_second, l.max_first, &rd, &back), 0);
            EXPECT_EQ(static_cast<uint64_t>(back), v);
            uint8_t bin[12];
            // Also checks the round trip through the 12-byte binary form.
            ASSERT_EQ(wvrd_bin_from_old_rowid(l.f, l.r, l.max_second, l.max_first,
                                              static_cast<int64_t>(v), bin),
                      0);
            back = 0;
            ASSERT_EQ(wvrd_bin_to_old_rowid(l.f, l.r, l.max_second, l.max_first, bin, &back), 0);
            EXPECT_EQ(static_cast<uint64_t>(back), v);
        }
    }
    // Out of range: a part above its largest value, or a row number wider
    // than its R bits (it would overwrite the second part).
    int64_t out = 77;
    const wvrd over_second = {1, 0x1000, 5}, over_first = {16, 1, 5},
               wide_row = {1, 1, static_cast<int64_t>(1ULL << 48)};
    // Writing back checks every part: second 0x1000 needs 13 bits, first 16 exceeds 15, and a row
    // of 1 << 48 needs 49 bits. Each gives -2301.
    EXPECT_EQ(wvrd_to_old_rowid(4, 48, 0xFFF, 15, &over_second, &out), -2301);
    EXPECT_EQ(wvrd_to_old_rowid(4, 48, 0xFFF, 15, &over_first, &out), -2301);
    EXPECT_EQ(wvrd_to_old_rowid(4, 48, 0xFFF, 15, &wide_row, &out), -2301);
    const wvrd row44 = {0, 1, static_cast<int64_t>(1ULL << 44)};
    EXPECT_EQ(wvrd_to_old_rowid(0, 44, 0xFFFFF, 0, &row44, &out), -2301);
    // A largest value wider than the second part's bits does not let it
    // spill into the first part.
    const wvrd wide_second = {0, 0x10000, 1};
    EXPECT_EQ(wvrd_to_old_rowid(0, 48, 0xFFFFFFFF, 0, &wide_second, &out), -2301);
    // `out` still holds its preset 77 after all the failures above.
    EXPECT_EQ(out, 77);
    // The undefined ROWID has all row bits set and fits no layout.
    EXPECT_EQ(wvrd_to_old_rowid(0, 48, 0xFFFFFFFF, 0xFFFF, &g_wvrd_undef, &out), -2301);
}

} // namespace
