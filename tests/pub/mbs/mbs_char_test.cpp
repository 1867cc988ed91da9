// Character rules, counting, walking, copies, comparisons, case and
// reversal: fixed cases from the rules of each set, then Python's codecs as
// the oracle over random valid text and every cut of it in exact-size
// buffers.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mbs_test_util.h"
#include "wv/mbs.h"
#include "wv/utl_str.h"

using namespace mbstest;

namespace
{

// Builds a byte string from int values, each narrowed to char, so bytes above 0x7F can be written
// as numbers; for example S({0xC3, 0xA9}) gives a two-byte string.
std::string S(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// ---- Lengths ----------------------------------------------------------------------------

TEST(MbsLength, LeadAndSecondByteRulesOfEachSet)
{
    // Each row gives a set code, the bytes, the expected plain length, the byte bound handed to
    // the bounded form and its expected result. A plain length of 0 means the plain form is not
    // checked for that row, and -1 marks a character that does not fit the bound; for example in
    // set 0, {0x81, 0x35} is four bytes long, so with only 2 bytes left the bounded form gives -1.
    struct Case {
        int32_t code;
        std::string bytes;
        int32_t plain;
        uint32_t left;
        int32_t bounded;
    } cases[] = {
        {0, S({0x80}), 1, 1, 1},
        {0, S({0xFF}), 1, 1, 1},
        {0, S({0x81, 0x40}), 2, 2, 2},
        {0, S({0x81, 0x7F}), 4, 4, 4},
        {0, S({0x81, 0x35}), 4, 2, -1},
        {0, S({0x81, 0xFF}), 4, 4, 4},
        {0, S({0x81}), 0, 1, -1}, // the second byte is past the bound: not read
        {0, S({'a'}), 1, 0, -1},
        {1, S({0x80}), 1, 1, 1},
        {1, S({0xBF}), 1, 1, 1},
        {1, S({0xF8}), 1, 1, 1},
        {1, S({0xC3, 0xA9}), 2, 2, 2},
        {1, S({0xE4, 0xB8}), 3, 2, -1},
        {1, S({0xF0, 0x9F, 0x98, 0x80}), 4, 4, 4},
        {2, S({0x80}), 1, 1, 1},
        {2, S({0x81, 0x41}), 2, 2, 2},
        {2, S({0xFF}), 0, 1, -1},
    };
    for (const Case &c : cases) {
        Charset cs(c.code);
        Exact e(c.bytes);
        // Rows with plain 0 skip the unbounded call, which would read bytes past the exact-size
        // buffer (for example 0x81 alone in set 0).
        if (c.plain != 0) {
            EXPECT_EQ(wv_mb_char_get_len(e.get()), c.plain) << c.code << " " << hex(c.bytes);
        }
        EXPECT_EQ(wv_mb_char_get_len_ex(e.get(), c.left), c.bounded)
            << c.code << " " << hex(c.bytes);
    }
}

TEST(MbsLength, CountsWithIncompleteTail)
{
    // In set 1, 'a' followed by the lead 0xE4 of a three-byte character gives one whole character
    // and a tail of 1 byte.
    Charset cs(1);
    Exact e(S({'a', 0xE4}));
    // Preset to 99 so the checks show that the count writes the tail, including 0 for an empty
    // text.
    uint32_t tail = 99;
    EXPECT_EQ(wv_mbstrlen_end(e.get(), 2, &tail), 1u);
    EXPECT_EQ(tail, 1u);
    EXPECT_EQ(wv_mbstrlen_ex(e.get(), 2), 1u);
    EXPECT_EQ(wv_mbstrlen_end(e.get(), 0, &tail), 0u);
    EXPECT_EQ(tail, 0u);
    uint32_t chars = 9, bytes = 9;
    // With a tail left, wv_mbget_valid_chars returns -6819 but still reports the whole characters
    // before it: 1 character of 1 byte.
    EXPECT_EQ(wv_mbget_valid_chars(e.get(), 2, &chars, &bytes), -6819);
    EXPECT_EQ(chars, 1u);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(wv_mbget_byte_offset(e.get(), 0, 0), 0);
    // Character 0 always sits at offset 0; asking for character 1 in 0 bytes gives -1.
    EXPECT_EQ(wv_mbget_byte_offset(e.get(), 0, 1), -1);
}

// Arbitrary bytes, not only valid text: the counts equal a walk by the
// bounded length one character at a time, in every set.
TEST(MbsLength, CountsEqualTheCharacterWalkOnAnyBytes)
{
    // Sixteen bytes picked by four bits of the generator: ASCII, bytes from the lead and
    // second-byte ranges that the table above exercises, and bytes that start no character.
    const uint8_t alphabet[] = {'a',  ' ',  0x80, 0x81, 0xA1, 0xBF, 0xC3, 0xDF,
                                0xE4, 0xEF, 0xF0, 0xF7, 0xF8, 0xFF, 0x30, 0x7F};
    // A fixed seed for a linear congruential generator keeps every run identical; the high bits
    // (>> 16) are used because the low bits of such a generator repeat with short periods.
    uint32_t seed = 12345;
    for (int32_t code : kCodes) {
        Charset cs(code);
        for (int round = 0; round < 3000; ++round) {
            std::string t;
            // Six bits of the next value give a length from 0 to 63.
            const uint32_t n = (seed = seed * 1103515245 + 12345) >> 16 & 63;
            for (uint32_t i = 0; i < n; ++i) {
                seed = seed * 1103515245 + 12345;
                t.push_back(static_cast<char>(alphabet[(seed >> 16) & 15]));
            }
            Exact e(t);
            uint32_t pos = 0, count = 0, want_tail = 0;
            // The reference walk steps by the bounded length; the first negative length turns the
            // rest of the bytes into the expected tail and ends the count.
            while (pos < n) {
                const int32_t l = wv_mb_char_get_len_ex(e.get() + pos, n - pos);
                if (l < 0) {
                    want_tail = n - pos;
                    break;
                }
                pos += static_cast<uint32_t>(l);
                ++count;
            }
            // Preset so that a tail left unwritten shows as 99.
            uint32_t tail = 99;
            ASSERT_EQ(wv_mbstrlen_end(e.get(), n, &tail), count) << code << " " << hex(t);
            ASSERT_EQ(tail, want_tail) << code << " " << hex(t);
        }
    }
}

// What the slots hold when the library is loaded, taken before any test
// configures a set: a process that never runs the host's start-up works
// with these.
struct Slots {
    // The eight slot pointers that a set's configuration installs, compared one by one by
    // expect_slots.
    wv_mb_char_len_fn len;
    wv_mb_char_len_ex_fn len_ex;
    wv_mbstrlen_end_fn end;
    wv_mbstrlen_ex_fn count;
    char_get_alen_reverse_fn rev;
    char_get_alen_reverse2_fn rev2, rev3;
    wv_mbsncmp_fn cmp;
};
// Reads the global slots at the moment of the call, so each Charset's effect can be observed while
// it lives.
Slots current_slots()
{
    return {wv_mb_char_len_f,         wv_mb_char_len_f_ex,     wv_mbstrlen_end_f,
            wv_mbstrlen_ex_f,         char_get_alen_reverse_f, char_get_alen_reverse2_f,
            char_get_alen_reverse3_f, wv_mbsncmp_fun};
}
// Initialised during the static initialisation of this file, before any test body runs, which is
// what lets it record the slots at load.
const Slots g_slots_at_load = current_slots();
// Concatenates the four 256-byte case tables into 1024 bytes so one comparison covers all of them.
std::string case_tables()
{
    std::string t;
    for (const uint8_t *a :
         {mbs_ncs_map, mbs_ul_mark_gb18030, mbs_upper_mark_utf8, mbs_lower_mark_utf8})
        t.append(reinterpret_cast<const char *>(a), 256);
    return t;
}
const std::string g_tables_at_load = case_tables();

// Compares each pointer separately and labels every failure with what, so a wrong slot names the
// setting that picked it.
void expect_slots(const Slots &got, const Slots &want, const std::string &what)
{
    EXPECT_EQ(got.len, want.len) << what;
    EXPECT_EQ(got.len_ex, want.len_ex) << what;
    EXPECT_EQ(got.end, want.end) << what;
    EXPECT_EQ(got.count, want.count) << what;
    EXPECT_EQ(got.rev, want.rev) << what;
    EXPECT_EQ(got.rev2, want.rev2) << what;
    EXPECT_EQ(got.rev3, want.rev3) << what;
    EXPECT_EQ(got.cmp, want.cmp) << what;
}

// Expected routines for set 0; the comparison is left null in these tables and chosen per case
// with with_cmp.
const Slots kGb = {wv_gb18030_char_len,
                   wv_gb18030_char_len_ex,
                   wv_gb18030_mbstrlen_end,
                   wv_gb18030_mbstrlen_ex,
                   char_none_unicode_get_alen_reverse,
                   char_none_unicode_get_alen_reverse2,
                   char_none_unicode_get_alen_reverse3,
                   nullptr};
// Expected routines for set 1; unlike kGb and kKr, it uses the UTF-8 routines for the lengths seen
// from the end.
const Slots kU8 = {wv_utf8_char_len,
                   wv_utf8_char_len_ex,
                   wv_utf8_mbstrlen_end,
                   wv_utf8_mbstrlen_ex,
                   char_utf8_get_alen_reverse,
                   char_utf8_get_alen_reverse2,
                   char_utf8_get_alen_reverse3,
                   nullptr};
// Expected routines for sets 5 and -1 in the cases below; they share the reverse routines with set
// 0.
const Slots kKr = {wv_korean_char_len,
                   wv_korean_char_len_ex,
                   wv_korean_mbstrlen_end,
                   wv_korean_mbstrlen_ex,
                   char_none_unicode_get_alen_reverse,
                   char_none_unicode_get_alen_reverse2,
                   char_none_unicode_get_alen_reverse3,
                   nullptr};

// Takes the Slots by value, so the constant tables above stay unchanged.
Slots with_cmp(Slots s, wv_mbsncmp_fn cmp)
{
    s.cmp = cmp;
    return s;
}

TEST(MbsSlots, StartUpSelectsBySettings)
{
    // At load the comparison slot holds wv_mbs_memcmp together with the GB18030 routines.
    expect_slots(g_slots_at_load, with_cmp(kGb, wv_mbs_memcmp), "at load");
    // In these rows case_sensitive 0 selects a case-blind comparison: with ext 0, sets 1 and 5 get
    // wv_strncmp_ncs, while every other case-blind row gets wv_mbsncmp_ncs. case_sensitive 1 or 2
    // gets wv_mbs_memcmp, and set -1 gets the same routines as set 5.
    struct Case {
        int32_t code, case_sensitive, ext;
        Slots want;
    } cases[] = {
        {0, 0, 0, with_cmp(kGb, wv_mbsncmp_ncs)}, {0, 1, 1, with_cmp(kGb, wv_mbs_memcmp)},
        {0, 2, 0, with_cmp(kGb, wv_mbs_memcmp)},  {1, 0, 1, with_cmp(kU8, wv_mbsncmp_ncs)},
        {1, 0, 2, with_cmp(kU8, wv_mbsncmp_ncs)}, {1, 0, 0, with_cmp(kU8, wv_strncmp_ncs)},
        {1, 1, 0, with_cmp(kU8, wv_mbs_memcmp)},  {5, 0, 0, with_cmp(kKr, wv_strncmp_ncs)},
        {5, 0, 1, with_cmp(kKr, wv_mbsncmp_ncs)}, {-1, 1, 1, with_cmp(kKr, wv_mbs_memcmp)},
    };
    for (const Case &c : cases) {
        Charset cs(c.code, c.ext, c.case_sensitive);
        expect_slots(current_slots(), c.want,
                     std::to_string(c.code) + " cs " + std::to_string(c.case_sensitive) + " ext " +
                         std::to_string(c.ext));
    }
    // The case tables, at load and after start-up.
    EXPECT_EQ(hex(g_tables_at_load), hex(case_tables()));
    // mbs_ncs_map folds 'A'..'Z' by adding 32 (65 becomes 97) and keeps every other byte; each
    // mark table must flag exactly the bytes listed.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(mbs_ncs_map[i], (i >= 'A' && i <= 'Z') ? i + 32 : i) << i;
        EXPECT_EQ(mbs_ul_mark_gb18030[i], (i == 0xA2 || i == 0xA3 || i == 0xA6 || i == 0xA7));
        EXPECT_EQ(mbs_upper_mark_utf8[i], (i >= 0xCE && i <= 0xD1)) << i;
        EXPECT_EQ(mbs_lower_mark_utf8[i], (i == 0xCE || i == 0xD0)) << i;
    }
}

// Before the host's start-up the slots hold the GB18030 routines, and the
// routines with a defined early result give it.
TEST(MbsSlots, BeforeStartUp)
{
    using namespace wv::mbs;
    // Saves both start-up flags, clears them for the check and restores them afterwards; only
    // EXPECT is used, so the restore always runs and later tests see the state they had.
    const bool ran = g_init_ran, ran_ex = g_init_ex_ran;
    g_init_ran = g_init_ex_ran = false;
    Exact e(S({0xB0, 0xA1, 'a'}));
    uint32_t chars = 0, bytes = 0;
    // Before start-up the text B0 A1 'a' counts as 3 characters of 3 bytes, that is one character
    // per byte.
    EXPECT_EQ(wv_mbget_valid_chars(e.get(), 3, &chars, &bytes), 0);
    EXPECT_EQ(chars, 3u);
    EXPECT_EQ(bytes, 3u);
    g_init_ran = ran;
    g_init_ex_ran = ran_ex;
}

// ---- Walking, copying and counting: fixed cases -----------------------------------------

TEST(MbsWalk, BoundedWalksAndCopies)
{
    // The text holds two characters (a two-byte one and 'b'); walking 3 steps, one more than it
    // holds, still ends at its end with 0 bytes left.
    Charset cs(0);
    Exact two(S({0xB0, 0xA1, 'b'}));
    uint32_t left = 9;
    EXPECT_EQ(wv_mbsninc_ex(two.get(), 3, 3, &left), two.get() + 3); // one step short
    EXPECT_EQ(left, 0u);
    Exact one(S({0xB0, 0xA1}));
    // Two steps beyond the last character give nullptr; 0 steps give the start, and all 2 bytes
    // are left.
    EXPECT_EQ(wv_mbsninc_ex(one.get(), 2, 3, &left), nullptr);
    EXPECT_EQ(wv_mbsninc_ex(one.get(), 2, 0, &left), one.get());
    EXPECT_EQ(left, 2u);

    char dst[8];
    uint32_t b = 0, c = 0;
    // wv_mbcpy_chars returns 1 only when every requested character was copied: asking for 3 from
    // two characters gives 0 with 3 bytes and 2 characters copied, while asking for 2 or for 0
    // gives 1.
    EXPECT_EQ(wv_mbcpy_chars(two.get(), 3, 3, dst, sizeof dst, &b, &c), 0);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(wv_mbcpy_chars(two.get(), 3, 2, dst, sizeof dst, &b, &c), 1);
    EXPECT_EQ(wv_mbcpy_chars(two.get(), 3, 0, dst, sizeof dst, &b, &c), 1);
    EXPECT_EQ(b, 0u);
    // A two-byte character does not fit one byte of room.
    EXPECT_EQ(wv_mbcpy_chars(two.get(), 3, 1, dst, 1, &b, &c), 0);
    EXPECT_EQ(b, 0u);

    // A lead byte cut by the end of the source is not taken.
    Exact cut(S({'a', 0xB0}));
    // Of the two characters requested only 'a' is whole, so 1 byte is copied and the result is 0.
    EXPECT_EQ(wv_mbcpy_chars(cut.get(), 2, 2, dst, sizeof dst, &b, &c), 0);
    EXPECT_EQ(b, 1u);
    // wv_mbget_bytelen gives the bytes of the first k whole characters and 0 when k goes past
    // them, so k = 2 gives 0 here while k = 1 gives 1.
    EXPECT_EQ(wv_mbget_bytelen(cut.get(), 2, 2), 0u);
    EXPECT_EQ(wv_mbget_bytelen(cut.get(), 2, 1), 1u);
    EXPECT_EQ(wv_mbget_bytelen(cut.get(), 2, 0), 0u);
}

TEST(MbsWalk, NulTerminatedWalksStopAtTheNul)
{
    // The walks end at the NUL even where, by the length rules, the byte before it would begin a
    // longer character.
    Charset cs(0);
    // 0x81 followed by the NUL would be a four-byte character.
    const char t[] = {'a', static_cast<char>(0x81), 0};
    EXPECT_EQ(wv_mbstrlen(t), 1u);
    EXPECT_EQ(wv_mbsnccnt(t, 10), 1u);
    EXPECT_EQ(wv_mbsnccnt(t, 0), 0u);
    // From the last byte a step lands on the NUL, and a step from the NUL stays on it; a null
    // pointer walks to null.
    EXPECT_EQ(wv_mbsinc(t + 1), t + 2);
    EXPECT_EQ(wv_mbsinc(t + 2), t + 2);
    EXPECT_EQ(wv_mbsninc(t, 5), t + 2);
    EXPECT_EQ(wv_mbsninc(nullptr, 1), nullptr);
    EXPECT_EQ(wv_mbsninc(t, 0), t);

    char dst[8];
    // Prefilled with 'x' so that a missing terminator would show in the string comparison.
    memset(dst, 'x', sizeof dst);
    wv_mbsncpy(dst, t, 4);
    EXPECT_STREQ(dst, "a");
    // Switches to set 1; this Charset lives to the end of the test, alongside the one above.
    Charset u(1);
    const char three[] = "\xE4\xB8\xAD"
                         "b";
    memset(dst, 'x', sizeof dst);
    wv_mbsncpy(dst, three, 1); // the last character carries the copy past n
    EXPECT_EQ(std::string(dst), "\xE4\xB8\xAD");
    // A count of 0 writes only the terminator.
    wv_mbsncpy(dst, three, 0);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(std::string(wv_mbscpy(dst, three)), three);
}

TEST(MbsWalk, SkipAndTake)
{
    Charset cs(1);
    const std::string t = "a\xC3\xA9"
                          "bc"; // a é b c: 5 bytes
    Exact e(t);
    // Arguments are skip and take in characters; taken receives the bytes of the taken characters.
    // Skipping 1 ('a') and taking 2 (the two-byte é and 'b') gives offset 1 and 3 bytes.
    uint32_t taken = 9;
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, 1, 2, &taken), e.get() + 1);
    EXPECT_EQ(taken, 3u);
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, 4, 0, &taken), e.get() + 5);
    EXPECT_EQ(taken, 0u);
    // The text has 4 characters: skipping 5, one beyond, still stands at the end, while 6 or a
    // negative skip gives nullptr.
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, 5, 0, &taken), e.get() + 5); // one short
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, 6, 0, &taken), nullptr);
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, -1, 0, &taken), nullptr);
    // After skipping 2 only 'b' and 'c' remain: taking 3, one beyond, is allowed and yields their
    // 2 bytes, while taking 4 gives nullptr.
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, 2, 4, &taken), nullptr);
    EXPECT_EQ(wv_mbsninc_count_ex(e.get(), 5, 2, 3, &taken), e.get() + 3);
    EXPECT_EQ(taken, 2u);
}

TEST(MbsCompare, LengthBoundedAndTail)
{
    // For wv_mbsncmp the count is in characters, so with 1 only the equal 'a' is compared and 0
    // compares nothing.
    Charset cs(1);
    EXPECT_LT(wv_mbsncmp("ab", "ax", 2), 0);
    EXPECT_EQ(wv_mbsncmp("ab", "ax", 1), 0);
    EXPECT_EQ(wv_mbsncmp("ab", "ax", 0), 0);
    // The _ex form also takes each text's byte length; the comparison ends when either length is
    // spent.
    Exact a(std::string("ab")), b(std::string("ax"));
    EXPECT_LT(wv_mbsncmp_ex(a.get(), 2, b.get(), 2, 2), 0);
    EXPECT_EQ(wv_mbsncmp_ex(a.get(), 1, b.get(), 2, 2), 0); // a's length is spent first
    EXPECT_EQ(wv_mbsncmp_ex(a.get(), 0, b.get(), 2, 2), 0);
    // A character of a longer than b's bytes: only the common bytes are read.
    Exact c(std::string("\xE4\xB8\xAD")), d(std::string("\xE4"));
    EXPECT_EQ(wv_mbsncmp_ex(c.get(), 3, d.get(), 1, 1), 0);
    // The first text has 5 bytes; its last three bytes are compared with "abc", so "xxabc" matches
    // and "xxabd" does not.
    EXPECT_EQ(wv_memrcmp("xxabc", "abc", 3, 5), 0);
    EXPECT_NE(wv_memrcmp("xxabd", "abc", 3, 5), 0);
    EXPECT_EQ(wv_memrcmp("ab", "ab", 9, 2), 0);

    // NCS alone compares case-blind and CS alone by bytes; with both flags set the comparison is
    // case-sensitive, and with no flag the slot decides.
    EXPECT_EQ(wv_mbsncmp_with_flag_f("Ab", "aB", 2, WV_MBS_CMP_FLAG_NCS), 0);
    EXPECT_NE(wv_mbsncmp_with_flag_f("Ab", "aB", 2, WV_MBS_CMP_FLAG_CS), 0);
    EXPECT_NE(wv_mbsncmp_with_flag_f("Ab", "aB", 2, WV_MBS_CMP_FLAG_CS | WV_MBS_CMP_FLAG_NCS), 0);
    EXPECT_EQ(wv_mbsncmp_with_flag_f("Ab", "aB", 2, 0), 0); // the slot: case-blind
}

// ---- Case -----------------------------------------------------------------------------------

TEST(MbsCase, PairEdges)
{
    // Rows give a set code, the ext setting, the input and its expected upper and lower forms. In
    // the first two rows CF 82 upper-cases to CE A3, which lower-cases to CF 83, so the mappings
    // do not round-trip; with ext 0, set 1 maps ASCII only.
    struct Case {
        int32_t code, ext;
        std::string in, up, low;
    } cases[] = {
        {1, 1, S({0xCF, 0x82}), S({0xCE, 0xA3}), S({0xCF, 0x82})},
        {1, 1, S({0xCE, 0xA3}), S({0xCE, 0xA3}), S({0xCF, 0x83})},
        {1, 1, S({0xCE, 0xA2}), S({0xCE, 0xA2}), S({0xCE, 0xA2})},
        {1, 1, S({0xEF, 0xBD, 0x81}), S({0xEF, 0xBC, 0xA1}), S({0xEF, 0xBD, 0x81})},
        {1, 1, S({0xD1, 0x91}), S({0xD0, 0x81}), S({0xD1, 0x91})},
        {1, 1, S({0xD0, 0x81}), S({0xD0, 0x81}), S({0xD1, 0x91})},
        {1, 0, S({0xCF, 0x82, 'a'}), S({0xCF, 0x82, 'A'}), S({0xCF, 0x82, 'a'})},
        {1, 0, S({0xEF, 0xBD, 0x81}), S({0xEF, 0xBD, 0x81}), S({0xEF, 0xBD, 0x81})},
        {0, 1, S({0xA2, 0xA1, 'z'}), S({0xA2, 0xF1, 'Z'}), S({0xA2, 0xA1, 'z'})},
        {2, 1, S({0xA3, 0xE1, 'q'}), S({0xA3, 0xE1, 'Q'}), S({0xA3, 0xE1, 'q'})},
        // An incomplete character stops the mapping.
        {1, 1, S({'a', 0xE4, 'b'}), S({'A', 0xE4, 'b'}), S({'a', 0xE4, 'b'})},
    };
    for (const Case &c : cases) {
        Charset cs(c.code, c.ext);
        Exact u(c.in), l(c.in);
        // The count written through done is not checked here; the oracle test below checks it
        // against the whole characters.
        uint32_t done = 0;
        wv_mbsupper_low(u.get(), u.size(), &done);
        EXPECT_EQ(hex(u.str()), hex(c.up)) << hex(c.in);
        wv_mbslower_ex(l.get(), l.size());
        EXPECT_EQ(hex(l.str()), hex(c.low)) << hex(c.in);
    }
    // Both functions map NUL-terminated text in place and return it, so the lower-casing runs on
    // the upper-cased result: CF 82 becomes CE A3 and then CF 83.
    Charset cs(1);
    char z[] = "aB\xCF\x82";
    EXPECT_STREQ(wv_mbsupr(z), "AB\xCE\xA3");
    EXPECT_STREQ(wv_mbslwr(z), "ab\xCF\x83");
    EXPECT_EQ(wv_mbsupr(nullptr), nullptr);
}

TEST(MbsCase, InitialCapitalWordCharacters)
{
    Charset cs(1);
    // The function returns 1 for a lower-case letter or a digit and 0 for a capital.
    EXPECT_EQ(wv_is_mbsupper_charactor("a", 1), 1);
    EXPECT_EQ(wv_is_mbsupper_charactor("7", 1), 1);
    EXPECT_EQ(wv_is_mbsupper_charactor("A", 1), 0);
    EXPECT_EQ(wv_is_mbsupper_charactor("\xCE\xB1", 2), 1);
    EXPECT_EQ(wv_is_mbsupper_charactor("\xCE\x91", 2), 0);
    EXPECT_EQ(wv_is_mbsupper_charactor("\xE2\x85\xB0", 3), 1);
    Charset gb(0);
    EXPECT_EQ(wv_is_mbsupper_charactor("\xA3\xE1", 2), 1);
    // With ext 0 the multibyte lower-case letter gives 0.
    Charset off(1, 0);
    EXPECT_EQ(wv_is_mbsupper_charactor("\xCE\xB1", 2), 0);
}

TEST(MbsCase, CaseBlindComparisonIsOneOrder)
{
    // The third argument counts bytes: 3 for one three-byte character, 17 for the ASCII lines.
    Charset cs(1);
    // Full-width a and A equal; small and capital Roman numeral one equal on
    // every path; '_' sorts below 'a' whether or not a multibyte character
    // came first.
    EXPECT_EQ(wv_mbsncmp_ncs("\xEF\xBD\x81", "\xEF\xBC\xA1", 3), 0);
    EXPECT_EQ(wv_mbsncmp_ncs("\xE2\x85\xB0", "\xE2\x85\xA0", 3), 0);
    // Folding to lower case, '_' (95) sorts below 'a' (97).
    EXPECT_LT(wv_mbsncmp_ncs("_", "a", 1), 0);
    EXPECT_LT(wv_mbsncmp_ncs("\xEF\xBD\x81_",
                             "\xEF\xBC\xA1"
                             "a",
                             4),
              0);
    EXPECT_EQ(wv_mbsncmp_ncs("HeLLo wOrld 12345", "hello WORLD 12345", 17), 0);
    EXPECT_GT(wv_mbsncmp_ncs("hello world 12346", "HELLO WORLD 12345", 17), 0);
    EXPECT_EQ(wv_mbsncmp_ncs("", "", 0), 0);
    // Upper-case order for the copying form.
    EXPECT_GT(wv_mbsncmp_ncs_ex("_", "a", 1), 0);
    // With ext 0 the full-width pair is no longer folded, so the two characters differ.
    Charset off(1, 0);
    EXPECT_NE(wv_mbsncmp_ncs("\xEF\xBD\x81", "\xEF\xBC\xA1", 3), 0);
}

// ASCII texts go many bytes a step: each width and each place of the first
// difference, with the bytes beside the letter ranges, give what a byte at a
// time gives; an exact-size buffer shows any read past the end.
TEST(MbsCompare, CaseBlindAsciiAtEveryWidthAndPlace)
{
    // Reference folding: low adds 32 to 'A'..'Z', up subtracts 32 from 'a'..'z'; the pairs below
    // sit on either side of both letter ranges, such as '@' and '[' around 'A'..'Z' and '`' and
    // '{' around 'a'..'z'.
    auto low = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    auto up = [](uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const std::pair<char, char> diffs[] = {{'@', '`'}, {'[', '{'}, {'A', 'a'},   {'Z', 'z'},
                                           {'_', 'a'}, {'a', '_'}, {'Z', '['},   {'z', '{'},
                                           {'m', 'N'}, {'0', 'P'}, {'\x7f', 'A'}};
    for (int32_t code : {0, 1}) {
        Charset cs(code);
        // Widths just below, at and just above multiples of 8 and 16, up to 130, plus one long
        // text.
        for (uint32_t n : {1u,  2u,  7u,  8u,  9u,  15u, 16u, 17u, 31u,  32u,
                           33u, 47u, 63u, 64u, 65u, 95u, 96u, 97u, 130u, 1000u}) {
            // a holds capitals with '_' at every seventh place from 3; b lower-cases the places
            // not divisible by 3, so the two are equal only when folded.
            std::string a(n, ' '), b(n, ' ');
            for (uint32_t i = 0; i < n; ++i) {
                a[i] = static_cast<char>(i % 7 == 3 ? '_' : 'A' + (i * 5) % 26);
                b[i] = static_cast<char>((i % 3) ? low(a[i]) : a[i]);
            }
            {
                Exact x(a), y(b);
                ASSERT_EQ(wv_mbsncmp_ncs(x.get(), y.get(), n), 0) << n;
                ASSERT_EQ(wv_mbsncmp_ncs_ex(x.get(), y.get(), n), 0) << n;
            }
            // Every position is tried up to 130 bytes; for the 1000-byte text every 37th, to bound
            // the running time.
            for (uint32_t d = 0; d < n; d += (n > 130 ? 37 : 1)) {
                for (const auto &[ca, cb] : diffs) {
                    std::string a2 = a, b2 = b;
                    a2[d] = ca;
                    b2[d] = cb;
                    Exact x(a2), y(b2);
                    // The earlier bytes fold equal, so the case-blind result must be exactly the
                    // folded difference at d; '_' against 'a' gives 95 - 97 = -2. For the
                    // upper-case form only the sign is checked: '_' against 'a' gives 95 - 65 =
                    // 30, a positive sign.
                    const int want = low(ca) - low(cb);
                    ASSERT_EQ(wv_mbsncmp_ncs(x.get(), y.get(), n), want)
                        << code << " n " << n << " at " << d << " " << ca << cb;
                    const int want_up = up(ca) - up(cb);
                    const int got_up = wv_mbsncmp_ncs_ex(x.get(), y.get(), n);
                    ASSERT_EQ((got_up > 0) - (got_up < 0), (want_up > 0) - (want_up < 0))
                        << code << " n " << n << " at " << d << " " << ca << cb;
                    // With the NCS flag the result must equal the plain case-blind value exactly.
                    ASSERT_EQ(wv_mbsncmp_with_flag_f(x.get(), y.get(), n, WV_MBS_CMP_FLAG_NCS),
                              want);
                }
            }
        }
    }
    // A multibyte letter pair early, then the long ASCII run: the walk goes
    // back to the fast steps after it.
    Charset cs(1);
    // CE B1 and CE 91 fold equal with ext on, as do the runs of 'k' and 'K'; a 'q' (113) placed
    // after them must beat 'K', which folds to 'k' (107), in both argument orders.
    for (uint32_t n : {40u, 70u, 200u}) {
        std::string a = "\xCE\xB1" + std::string(n - 2, 'k'),
                    b = "\xCE\x91" + std::string(n - 2, 'K');
        for (uint32_t d = 2; d < n; ++d) {
            std::string a2 = a, b2 = b;
            a2[d] = 'q';
            Exact x(a2), y(b2);
            ASSERT_GT(wv_mbsncmp_ncs(x.get(), y.get(), n), 0) << n << " " << d;
            ASSERT_LT(wv_mbsncmp_ncs(y.get(), x.get(), n), 0) << n << " " << d;
        }
        Exact x(a), y(b);
        ASSERT_EQ(wv_mbsncmp_ncs(x.get(), y.get(), n), 0);
    }
}

// ---- Reversal --------------------------------------------------------------------------------

TEST(MbsReverse, ByCharactersAndByBytes)
{
    // Characters are reversed but each keeps its byte order: "aéb" becomes "béa".
    Charset cs(1);
    char t[] = "a\xC3\xA9"
               "b";
    EXPECT_EQ(std::string(wv_mbsrev(t)), "b\xC3\xA9"
                                         "a");
    // The trailing 0xE4 is an incomplete character: wv_mbsrev_ex refuses with nullptr and leaves
    // the bytes as they were, and the compatible-mode form returns -6108.
    Exact e(S({'a', 0xC3, 0xA9, 0xE4}));
    EXPECT_EQ(wv_mbsrev_ex(e.get(), 4), nullptr);
    EXPECT_EQ(hex(e.str()), "61c3a9e4"); // untouched
    EXPECT_EQ(wv_mbsrev_with_compatible_mode(e.get(), 4), -6108);
    EXPECT_EQ(wv_mbsrev_ex(e.get(), 0), e.get());

    // Saved here and restored at the end; only EXPECT is used, so the restore always runs.
    calc_var saved = global_calc_var;
    Exact two(S({0xC3, 0xA9}));
    // Mode 2 with rev_by_char 0 reverses bytes: C3 A9 becomes A9 C3, and a second call turns it
    // back.
    global_calc_var.compatible_mode = 2;
    global_calc_var.rev_by_char = 0;
    EXPECT_EQ(wv_mbsrev_with_compatible_mode(two.get(), 2), 0);
    EXPECT_EQ(hex(two.str()), "a9c3");
    // By bytes again; then by characters, the character stays whole.
    EXPECT_EQ(wv_mbsrev_with_compatible_mode(two.get(), 2), 0);
    // With rev_by_char 1, or with mode 0, the single character stays whole, so the bytes stay C3
    // A9.
    global_calc_var.rev_by_char = 1;
    EXPECT_EQ(wv_mbsrev_with_compatible_mode(two.get(), 2), 0);
    EXPECT_EQ(hex(two.str()), "c3a9");
    global_calc_var.compatible_mode = 0;
    global_calc_var.rev_by_char = 0;
    EXPECT_EQ(wv_mbsrev_with_compatible_mode(two.get(), 2), 0);
    EXPECT_EQ(hex(two.str()), "c3a9");
    global_calc_var = saved;
}

TEST(MbsReverse, FromTheEnd)
{
    Charset cs(1);
    const std::string t = "a\xE4\xB8\xAD\x80\x80\x80\x80\x80\x80";
    Exact e(t);
    // The result is the length of the character that ends at the given byte count: ending after
    // the three-byte character gives 3.
    EXPECT_EQ(char_get_alen_reverse(e.get(), 0), 0);
    EXPECT_EQ(char_get_alen_reverse(e.get(), 1), 1);
    EXPECT_EQ(char_get_alen_reverse(e.get(), 4), 3);
    // The six continuation bytes after a whole character count as 6.
    EXPECT_EQ(char_get_alen_reverse(e.get(), 10), 6);
    Exact c(S({0x80, 0x80}));
    // Two continuation bytes at the start give 2, because the scan never goes before the start.
    EXPECT_EQ(char_get_alen_reverse(c.get(), 2), 2); // never before the start
    Charset gb(0);
    // In set 0: 'a', the two-byte B0 A1 and the four-byte 81 30 81 30, so ending at 3 gives 2 and
    // ending at 7 gives 4.
    Exact g(S({'a', 0xB0, 0xA1, 0x81, 0x30, 0x81, 0x30}));
    EXPECT_EQ(char_get_alen_reverse(g.get(), 3), 2);
    EXPECT_EQ(char_get_alen_reverse(g.get(), 7), 4);
    // Starts of the three characters, counted from 1 as wv_mbstrlen_cposition_ex writes them.
    const int32_t starts[] = {1, 2, 4};
    EXPECT_EQ(char_get_alen_reverse2(g.get(), 7, starts, 3), 4);
    // Even with a count of 0, the third form gives 4 here.
    EXPECT_EQ(char_get_alen_reverse3(g.get(), 7, starts, 0), 4);
}

// ---- Python's codecs as the oracle ----------------------------------------------------------

class MbsOracle : public ::testing::TestWithParam<int32_t>
{
};

// Counts, starts, offsets, substrings and copies of random valid text and
// of every cut of it, each cut in a buffer of exactly its size.
TEST_P(MbsOracle, TextAndEveryCut)
{
    const int32_t code = GetParam();
    Charset cs(code);
    // Each line gives the text in hex and the 0-based byte starts of its characters.
    for (const auto &line : oracle("text", code, 11 + code, 120)) {
        ASSERT_EQ(line.size(), 2u);
        const std::string full = unhex(line[0]);
        const std::vector<int32_t> st = ints(line[1]);
        // ends[i] is the byte after character i: the next start, or the text's size for the last
        // one. Starts {0, 1, 3} in a 5-byte text give ends {1, 3, 5}.
        std::vector<uint32_t> ends;
        for (size_t i = 0; i < st.size(); ++i)
            ends.push_back(i + 1 < st.size() ? st[i + 1] : static_cast<uint32_t>(full.size()));
        // Every cut from empty to the whole text, each held in a buffer of exactly cut bytes.
        for (size_t cut = 0; cut <= full.size(); ++cut) {
            Exact e(full, cut);
            const uint32_t n = static_cast<uint32_t>(cut);
            // whole counts the ends not past the cut, which are the characters lying entirely
            // inside it. With ends {1, 3, 5} and a cut of 2: whole is 1, whole_end is 1 and the
            // tail is 1.
            const uint32_t whole =
                static_cast<uint32_t>(std::upper_bound(ends.begin(), ends.end(), n) - ends.begin());
            const uint32_t whole_end = whole == 0 ? 0 : ends[whole - 1];
            SCOPED_TRACE(hex(full) + " cut " + std::to_string(cut));
            uint32_t tail = 7;
            ASSERT_EQ(wv_mbstrlen_end(e.get(), n, &tail), whole);
            ASSERT_EQ(tail, n - whole_end);
            ASSERT_EQ(wv_mbstrlen_ex(e.get(), n), whole);
            uint32_t vc = 0, vb = 0;
            ASSERT_EQ(wv_mbget_valid_chars(e.get(), n, &vc, &vb), tail ? -6819 : 0);
            ASSERT_EQ(vc, whole);
            ASSERT_EQ(vb, whole_end);

            // Starts inside the cut, a cut character's included.
            std::vector<int32_t> pos(n + 1, -1);
            uint32_t count = 0;
            wv_mbstrlen_cposition_ex(e.get(), n, pos.data(), &count);
            std::vector<int32_t> want;
            for (int32_t s : st)
                if (static_cast<uint32_t>(s) < n)
                    want.push_back(s + 1);
            ASSERT_EQ(count, want.size());
            ASSERT_TRUE(std::equal(want.begin(), want.end(), pos.begin()));

            // k goes one past the whole characters to check the out-of-range results: offset -1
            // and byte length 0.
            for (uint32_t k = 0; k <= whole + 1; ++k) {
                const int32_t off = wv_mbget_byte_offset(e.get(), n, k);
                ASSERT_EQ(off, k == 0 ? 0 : k <= whole ? static_cast<int32_t>(ends[k - 1]) : -1);
                ASSERT_EQ(wv_mbget_bytelen(e.get(), n, static_cast<int32_t>(k)),
                          k == 0 || k > whole ? 0u : ends[k - 1]);
                uint32_t left = 0;
                char *p = wv_mbsninc_ex(e.get(), n, static_cast<int32_t>(k), &left);
                if (k <= whole) {
                    ASSERT_EQ(p, e.get() + off);
                    ASSERT_EQ(left, n - off);
                }
                // Four bytes of spare room; copying stops at the whole characters, and over
                // reports the tail only when more characters were asked for than are whole.
                std::vector<char> dst(n + 4);
                uint32_t gb = 0, over = 0;
                const uint32_t got = wv_mbgetstr_end(e.get(), n, k, dst.data(), &gb, &over);
                ASSERT_EQ(got, std::min(k, whole));
                ASSERT_EQ(gb, got == 0 ? 0 : ends[got - 1]);
                ASSERT_EQ(std::string(dst.data(), gb), full.substr(0, gb));
                ASSERT_EQ(over, k > whole ? tail : 0u);
                // Into a destination of exactly the bytes of k characters.
                if (k >= 1 && k <= whole) {
                    Exact d(std::string(ends[k - 1], '\0'));
                    uint32_t cb = 0, cc = 0;
                    ASSERT_EQ(wv_mbcpy_chars(e.get(), n, k, d.get(), d.size(), &cb, &cc), 1);
                    ASSERT_EQ(cc, k);
                    ASSERT_EQ(d.str(), full.substr(0, cb));
                }
            }
            // Substrings: every skip, a few takes.
            for (uint32_t s = 0; s <= whole; ++s) {
                for (uint32_t t : {1u, 2u, 5u, 100u}) {
                    std::vector<char> buf(n + 1);
                    uint32_t w = 9;
                    int32_t cutf = 9;
                    const uint32_t got = wv_mbsubstr_end(e.get(), n, s, t, buf.data(), &w, &cutf);
                    const uint32_t from = s == 0 ? 0 : ends[s - 1];
                    const uint32_t to_chars = std::min(whole, s + t);
                    ASSERT_EQ(got, to_chars - s);
                    const uint32_t to = to_chars == 0 ? 0 : ends[to_chars - 1];
                    ASSERT_EQ(std::string(buf.data(), w), full.substr(from, to - from));
                    ASSERT_EQ(cutf, (tail != 0 && s + t > whole && from < n) ? 1 : 0);
                }
            }
            // Case mapping and the has-multibyte test stay inside the cut.
            Exact up(full, cut);
            uint32_t done = 0;
            wv_mbsupper_low(up.get(), n, &done);
            ASSERT_EQ(done, whole_end);
            ASSERT_EQ(up.str().substr(whole_end), full.substr(whole_end, n - whole_end));
            // The text counts as multibyte if there is a tail or any whole character is longer
            // than one byte.
            bool mb = tail != 0;
            for (uint32_t i = 0; i < whole; ++i)
                mb = mb || ends[i] - (i == 0 ? 0 : ends[i - 1]) > 1;
            ASSERT_EQ(wv_translate_from_str_has_mb(e.get(), n), mb ? 1 : 0);
            // Lengths seen from the end of every whole character, walked and
            // from the list of starts.
            for (uint32_t i = 0; i < whole; ++i) {
                const int32_t want_len = static_cast<int32_t>(ends[i] - (i == 0 ? 0 : ends[i - 1]));
                ASSERT_EQ(char_get_alen_reverse(e.get(), ends[i]), want_len) << i;
                ASSERT_EQ(char_get_alen_reverse2(e.get(), ends[i], pos.data(), i + 1), want_len);
                ASSERT_EQ(char_get_alen_reverse3(e.get(), ends[i], pos.data(), i + 1), want_len);
            }
            // Stepping from each character start: a following character
            // exists only when this one ends before the cut.
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t at = static_cast<uint32_t>(st[i]);
                const uint32_t len = (i + 1 < st.size() ? st[i + 1] : full.size()) - at;
                ASSERT_EQ(wv_mbsinc_ex(e.get() + at, n - at),
                          len < n - at ? e.get() + at + len : nullptr)
                    << at;
            }
            // Bounded walks past the last character: the cut character is a
            // step that ends at the cut, and one step more than the text holds
            // still stands at its end.
            const uint32_t steps = whole + (tail != 0 ? 1 : 0);
            auto after = [&](uint32_t i) { return i == 0 ? 0 : i <= whole ? ends[i - 1] : n; };
            for (uint32_t k = whole; k <= steps + 2; ++k) {
                uint32_t left = 77;
                char *p = wv_mbsninc_ex(e.get(), n, static_cast<int32_t>(k), &left);
                if (k <= steps + 1) {
                    ASSERT_EQ(p, e.get() + after(std::min(k, steps))) << k;
                    ASSERT_EQ(left, n - after(std::min(k, steps))) << k;
                } else {
                    ASSERT_EQ(p, nullptr) << k;
                    ASSERT_EQ(left, 0u);
                }
            }
            // Skip and take by the same rule.
            for (uint32_t sk : {0u, 1u, whole, steps, steps + 1, steps + 2}) {
                for (uint32_t tk : {0u, 1u, 2u, steps + 1, steps + 2}) {
                    uint32_t taken = 77;
                    char *p = wv_mbsninc_count_ex(e.get(), n, static_cast<int32_t>(sk),
                                                  static_cast<int32_t>(tk), &taken);
                    const uint32_t from = std::min(sk, steps);
                    const uint32_t avail = steps - from;
                    if (sk > steps + 1 || (tk > 0 && tk > avail + 1)) {
                        ASSERT_EQ(p, nullptr) << sk << " " << tk;
                        ASSERT_EQ(taken, 0u);
                        continue;
                    }
                    ASSERT_EQ(p, e.get() + after(from)) << sk << " " << tk;
                    ASSERT_EQ(taken, after(from + std::min(tk, avail)) - after(from))
                        << sk << " " << tk;
                }
            }
            // Comparisons by characters read only what both lengths hold: a
            // byte changed inside the first k characters (or the cut tail)
            // decides, one after them does not.
            for (uint32_t at = 0; at < n; ++at) {
                std::string other = full.substr(0, n);
                other[at] = static_cast<char>(other[at] ^ 0x01);
                Exact o(other);
                const int want_sign =
                    (static_cast<uint8_t>(full[at]) > static_cast<uint8_t>(other[at])) ? 1 : -1;
                // k = whole + 1 reaches into the tail, so a change there decides too; when there
                // are no whole characters, k = 0 is skipped.
                for (uint32_t k : {1u, whole, whole + 1}) {
                    if (k == 0)
                        continue;
                    const uint32_t reach = k <= whole ? ends[k - 1] : n;
                    const int32_t r = wv_mbsncmp_ex(e.get(), static_cast<int32_t>(n), o.get(),
                                                    static_cast<int32_t>(n), k);
                    ASSERT_EQ(r > 0   ? 1
                              : r < 0 ? -1
                                      : 0,
                              at < reach ? want_sign : 0)
                        << at << " k " << k;
                    // The NUL-terminated form is checked only for k within the whole characters,
                    // so its reads stay inside the cut.
                    if (k <= whole) {
                        const int32_t q = wv_mbsncmp(e.get(), o.get(), k);
                        ASSERT_EQ(q > 0 ? 1 : q < 0 ? -1 : 0, at < reach ? want_sign : 0);
                    }
                }
            }
            // Reversal: refused with a tail, else the characters reversed.
            Exact r(full, cut);
            if (tail != 0) {
                ASSERT_EQ(wv_mbsrev_ex(r.get(), n), nullptr);
                ASSERT_EQ(r.str(), full.substr(0, n));
            } else {
                ASSERT_EQ(wv_mbsrev_ex(r.get(), n), r.get());
                std::string want_rev;
                for (uint32_t i = whole; i > 0; --i) {
                    const uint32_t a = i == 1 ? 0 : ends[i - 2];
                    want_rev += full.substr(a, ends[i - 1] - a);
                }
                ASSERT_EQ(hex(r.str()), hex(want_rev));
            }
        }
        // NUL-terminated forms over the whole text (no NUL inside).
        const std::string z = full;
        // The text holds no NUL, so the NUL-terminated forms see all of it.
        ASSERT_EQ(wv_mbstrlen(z.c_str()), st.size());
        for (uint32_t k = 0; k <= st.size(); ++k)
            ASSERT_EQ(wv_mbsninc(z.c_str(), k), z.c_str() + (k == 0 ? 0 : ends[k - 1]));
        for (uint32_t nb = 0; nb <= full.size(); ++nb) {
            // Counts the starts below nb, so a character that starts before nb counts even if it
            // ends past it: starts {0, 1, 3} and nb 2 give 2.
            const uint32_t cnt = static_cast<uint32_t>(
                std::lower_bound(st.begin(), st.end(), static_cast<int32_t>(nb)) - st.begin());
            ASSERT_EQ(wv_mbsnccnt(z.c_str(), nb), cnt);
            // The copy takes the characters that start before nb, into a
            // destination of exactly nb + 4 bytes.
            Exact d(std::string(nb + 4, 'x'));
            wv_mbsncpy(d.get(), z.c_str(), nb);
            const uint32_t copied = cnt == 0 ? 0 : ends[cnt - 1];
            ASSERT_EQ(std::string(d.get()), full.substr(0, copied)) << nb;
        }
        // The same copy stops at a NUL inside the count.
        for (uint32_t k = 0; k < st.size(); ++k) {
            const std::string zk = full.substr(0, static_cast<size_t>(st[k]));
            Exact src(zk + std::string(1, '\0'));
            Exact d(std::string(full.size() + 4, 'x'));
            wv_mbsncpy(d.get(), src.get(), static_cast<uint32_t>(full.size()));
            ASSERT_EQ(std::string(d.get()), zk);
            ASSERT_EQ(wv_mbstrlen(src.get()), k);
        }
    }
}

// Upper- and lower-casing equal Python's str.upper and str.lower restricted
// to the pair ranges; every cut maps its whole characters only.
TEST_P(MbsOracle, CaseMapsEqualPython)
{
    const int32_t code = GetParam();
    Charset cs(code);
    // Each line gives the input and Python's upper and lower forms, in hex.
    for (const auto &line : oracle("case", code, 21 + code, 200)) {
        ASSERT_EQ(line.size(), 3u);
        const std::string in = unhex(line[0]), up = unhex(line[1]), low = unhex(line[2]);
        Exact u(in), l(in);
        wv_mbsupper_ex(u.get(), u.size());
        wv_mbslower_ex(l.get(), l.size());
        ASSERT_EQ(hex(u.str()), hex(up)) << hex(in);
        ASSERT_EQ(hex(l.str()), hex(low)) << hex(in);
        // In each proper cut the upper-casing maps the first done bytes and leaves the rest of the
        // cut unchanged.
        for (size_t cut = 0; cut < in.size(); ++cut) {
            Exact c(in, cut);
            uint32_t done = 0;
            wv_mbsupper_low(c.get(), c.size(), &done);
            ASSERT_EQ(c.str(), up.substr(0, done) + in.substr(done, cut - done));
        }
    }
}

// The case-blind comparison orders random mixed-case triples as the bytes of
// their folded forms: antisymmetric, transitive, zero exactly when equal.
TEST_P(MbsOracle, CaseBlindOrderProperties)
{
    const int32_t code = GetParam();
    Charset cs(code);
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    // Each line gives three texts and then their folded forms; all must share the length of the
    // first, which is used as n.
    for (const auto &line : oracle("triple", code, 31 + code, 300)) {
        ASSERT_EQ(line.size(), 6u);
        std::vector<std::string> t, f;
        for (int i = 0; i < 3; ++i) {
            t.push_back(unhex(line[i]));
            f.push_back(unhex(line[i + 3]));
        }
        const uint32_t n = static_cast<uint32_t>(t[0].size());
        int r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                Exact a(t[i]), b(t[j]);
                // The case-blind sign must equal the sign of a byte comparison of the folded
                // forms, and must be 0 exactly when those forms are equal.
                r[i][j] = sign(wv_mbsncmp_ncs(a.get(), b.get(), n));
                ASSERT_EQ(r[i][j], sign(memcmp(f[i].data(), f[j].data(), n)))
                    << hex(t[i]) << " vs " << hex(t[j]);
                ASSERT_EQ(r[i][j] == 0, f[i] == f[j]);
                // The upper-case form agrees on equality.
                ASSERT_EQ(wv_mbsncmp_ncs_ex(a.get(), b.get(), n) == 0, f[i] == f[j]);
            }
        // Antisymmetry over every pair, then transitivity over every triple of indices.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(r[i][j], -r[j][i]);
                for (int k = 0; k < 3; ++k)
                    if (r[i][j] <= 0 && r[j][k] <= 0) {
                        ASSERT_LE(r[i][k], 0);
                    }
            }
    }
}

// One suite per set code; the name comes from the codec with "utf-8" spelled "utf8", since
// GoogleTest parameter names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sets, MbsOracle, ::testing::ValuesIn(kCodes), [](const auto &info) {
    return std::string(codec_of(info.param)) == "utf-8" ? std::string("utf8")
                                                        : std::string(codec_of(info.param));
});

} // namespace
