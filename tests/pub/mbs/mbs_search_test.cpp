// Substring search: the rules' fixed cases, the tables against their
// definitions, and Python's overlapping find over decoded text (matches at
// character starts) and over bytes (Shift-Or) for every routine, with
// patterns around Shift-Or's 32-bit word; then the same answers with
// os_malloc refused.
#include <string.h>

#include <string>
#include <vector>

#include "mbs_test_util.h"
#include "wv/mbs.h"
#include "wv/mbs_search.h"

using namespace mbstest;

namespace
{

// Sets g_refuse_alloc for one scope. The destructor writes false rather than any earlier value, so
// these scopes must not nest.
class RefuseAlloc
{
  public:
    RefuseAlloc() { wv::mbs::g_refuse_alloc = true; }
    ~RefuseAlloc() { wv::mbs::g_refuse_alloc = false; }
};

// Returns the 1-based position of the k-th Boyer-Moore match, or 0 when there is none. The -7
// sentinel checks that a miss leaves the position unwritten. case_flag 0 folds case, as in
// bm("xabc", "ABC", 1, 0) = 2.
int32_t bm(const std::string &t, const std::string &p, int32_t k, int32_t case_flag)
{
    Exact et(t), ep(p);
    int32_t pos = -7;
    const int32_t r = wv_strbmncmp(et.get(), et.size(), ep.get(), ep.size(), &pos, k, case_flag);
    if (r != 1) {
        EXPECT_EQ(pos, -7) << "position written without a match";
        return 0;
    }
    return pos;
}

// The Shift-Or counterpart of bm, with the same 1-based result and the same sentinel check.
int32_t so(const std::string &t, const std::string &p, int32_t k, int32_t case_flag)
{
    Exact et(t), ep(p);
    int32_t pos = -7;
    const int32_t r =
        wv_mbshiftor_ncmp(et.get(), et.size(), ep.get(), ep.size(), &pos, k, case_flag);
    if (r != 1) {
        EXPECT_EQ(pos, -7) << "position written without a match";
        return 0;
    }
    return pos;
}

TEST(MbsSearch, RuleCases)
{
    Charset gb(0, 1, 1);
    // Counting allows overlap: "aaaa" holds "aa" at 1, 2 and 3. A null text or a pattern longer
    // than the text counts 0.
    EXPECT_EQ(wv_get_occur_num("aaaa", 4, "aa", 2), 3);
    EXPECT_EQ(wv_get_occur_num(nullptr, 4, "aa", 2), 0);
    EXPECT_EQ(wv_get_occur_num("a", 1, "aa", 2), 0);
    // The pattern is the second byte of one character followed by the first byte of the next, so
    // it matches only across a character boundary.
    const std::string t = "\xB0\xA1\xB0\xA1", p = "\xA1\xB0";
    EXPECT_EQ(so(t, p, 1, 1), 2); // Shift-Or does not look at character starts
    EXPECT_EQ(bm(t, p, 1, 1), 0);
    EXPECT_EQ(wv_get_occur_num(t.data(), 4, p.data(), 2), 0);
    EXPECT_EQ(bm("xabc", "ABC", 1, 0), 2);
    EXPECT_EQ(so("xabc", "ABC", 1, 0), 2);
    EXPECT_EQ(bm("xabc", "ABC", 1, 1), 0);
    // With k = 2, the second "ab" in "abab" is at 3. k = 0 asks for no occurrence and yields 0.
    EXPECT_EQ(bm("abab", "ab", 2, 1), 3);
    EXPECT_EQ(bm("abab", "ab", 0, 1), 0);
    EXPECT_EQ(so("", "a", 1, 1), 0);
}

TEST(MbsSearch, ListsAndStarts)
{
    // The lists end at 0. The scan stops at the first entry above the value, so 3 is missed in {5,
    // 3} although it is present.
    const int32_t l[] = {3, 5, 0}, empty[] = {0};
    EXPECT_EQ(wv_findnumber(5, l), 1);
    EXPECT_EQ(wv_findnumber(2, l), 0);
    EXPECT_EQ(wv_findnumber(4, l), 0);
    EXPECT_EQ(wv_findnumber(3, empty), 0);
    const int32_t unordered[] = {5, 3, 0};
    EXPECT_EQ(wv_findnumber(3, unordered), 0); // the first entry lies above the value
    EXPECT_EQ(wv_findnumber(5, unordered), 1);

    Charset u(1);
    Exact e(std::string("a\xE4\xB8\xAD"
                        "b"));
    // An offset on a character start returns 1 and gives back that offset, as 4 does. The inside
    // offset 2 returns 0 and moves b to the next start, 4. Offset 0 returns 0 with b at 1. In the
    // cut text, b lands on the length, 2.
    int32_t b = -1;
    EXPECT_EQ(wv_next_char_start_ex(e.get(), 5, 0, &b), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(wv_next_char_start_ex(e.get(), 5, 4, &b), 1);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(wv_next_char_start_ex(e.get(), 5, 2, &b), 0);
    EXPECT_EQ(b, 4);
    Exact cut(std::string("a\xE4"));
    EXPECT_EQ(wv_next_char_start_ex(cut.get(), 2, 2, &b), 0);
    EXPECT_EQ(b, 2);
    int32_t adv = 10;
    // On offset 1 the call returns 1 and leaves adv alone. On the inside offset 2 it returns 0 and
    // adv grows from 10 to 14.
    EXPECT_EQ(wv_char_start(e.get(), 5, 1, &adv), 1);
    EXPECT_EQ(adv, 10);
    EXPECT_EQ(wv_char_start(e.get(), 5, 2, &adv), 0);
    EXPECT_EQ(adv, 14);
    uint8_t flags[5];
    // Flags mark the starts of the three characters at bytes 0, 1 and 4. With g_init_ran cleared,
    // every byte counts as a start, giving 5.
    EXPECT_EQ(wv_mbstrlen_cflag_arr(e.get(), 5, flags), 3);
    const uint8_t want[] = {1, 1, 0, 0, 1};
    EXPECT_EQ(memcmp(flags, want, 5), 0);
    const bool ran = wv::mbs::g_init_ran;
    wv::mbs::g_init_ran = false;
    EXPECT_EQ(wv_mbstrlen_cflag_arr(e.get(), 5, flags), 5);
    EXPECT_EQ(flags[2], 1);
    wv::mbs::g_init_ran = ran;
}

// The bytes after a character's lead, followed by text, match inside that
// character: every routine that asks for character starts refuses them,
// however far into the text the character stands; Shift-Or finds them.
TEST(MbsSearch, MatchesInsideACharacterAreRefused)
{
    // The pattern is a character's tail plus trailing 'b's, so its only match is inside that
    // character. The runs 15 to 17 place it around 16-byte boundaries, and 40 places it far into
    // the text. Shift-Or is checked only up to 32 bytes, its word size, and reports the 1-based
    // byte position run + o + 1.
    struct Case {
        int32_t code;
        std::string ch;
    } cases[] = {
        {1, "\xC3\xA9"}, {1, "\xE4\xB8\xAD"},     {1, "\xF0\x9F\x98\x80"},
        {0, "\xB0\x41"}, {0, "\x81\x30\x81\x30"}, {2, "\xB0\x62"},
    };
    for (const Case &c : cases) {
        Charset cs(c.code, 1, 1);
        for (size_t run : {0u, 3u, 15u, 16u, 17u, 40u}) {
            for (size_t o = 1; o < c.ch.size(); ++o) {
                for (size_t extra : {1u, 40u}) {
                    // The pattern's only place is inside the character.
                    const std::string t = std::string(run, 'a') + c.ch + std::string(extra, 'b');
                    const std::string p = c.ch.substr(o) + std::string(extra, 'b');
                    SCOPED_TRACE(hex(t) + " / " + hex(p));
                    Exact et(t), ep(p);
                    const int32_t n = et.size(), m = ep.size();
                    EXPECT_EQ(bm(t, p, 1, 1), 0);
                    EXPECT_EQ(wv_get_occur_num(et.get(), n, ep.get(), m), 0);
                    int32_t out[4] = {-1, -1, -1, -1};
                    EXPECT_EQ(wv_strbmncmp_arrex(et.get(), n, ep.get(), m, out, 4, 1), 0);
                    // With no match, the first slot receives the 0 terminator.
                    EXPECT_EQ(out[0], 0);
                    if (m <= 32) {
                        EXPECT_EQ(so(t, p, 1, 1), static_cast<int32_t>(run + o + 1));
                    }
                }
            }
        }
    }
}

TEST(MbsSearch, ComposedNames)
{
    struct Case {
        int32_t code;
        const char *name;
        int32_t valid;
    } cases[] = {
        {0, "abc", 1},
        {0, "a,b", 0},
        {0, "a:b", 0},
        {0, "", 1},
        {0, "\xB0\xA1x", 1},
        {0, "\xB0\xA1,", 0},
        {2, "\xB0\xA1", 1},
        {2, "a,b", 0},
        {1, "\xE4\xB8\xAD:", 0},
        {1, "\xE4\xB8\xAD", 1},
        {1, "\xE4\xB8", 1},
        // A separator that a lead byte claims belongs to its character: a
        // four-byte GB18030 lead cut by the NUL, one EUC-KR character, the
        // UTF-8 leads of two and three bytes; a later comma starts one.
        {0, "\x81,", 1},
        {2, "\x81,", 1},
        {1, "\xC0,", 1},
        {1, "\xE4,:", 1},
        {2, "\x81,a,b", 0},
    };
    for (const Case &c : cases) {
        Charset cs(c.code);
        EXPECT_EQ(label_check_compose_name_valid(c.name), c.valid) << c.code << " " << c.name;
    }
}

TEST(MbsSearch, CharacterSearches)
{
    Charset u(1, 1, 1);
    const char *t = "ab\xE4\xB8\xAD"
                    "cab";
    // wv_mbsstr returns a pointer into the text. An empty pattern matches at the text itself, and
    // the byte "\xB8" alone never matches because it lies inside a character.
    EXPECT_EQ(wv_mbsstr(t, "ab"), t);
    EXPECT_EQ(wv_mbsstr(t, "\xB8"), nullptr); // inside a character
    EXPECT_EQ(wv_mbsstr(t, "\xE4\xB8\xAD"
                           "c"),
              t + 2);
    EXPECT_EQ(wv_mbsstr(t, ""), t);
    EXPECT_EQ(wv_mbsstr_low(t, 6, "ab", 2), t);
    // The reverse search over the same counts reports "ab" at t + 6. For an empty pattern it
    // reports t + 8, the end of the eight-byte text.
    EXPECT_EQ(wv_mbsrstr_low(t, 6, "ab", 2), t + 6);
    EXPECT_EQ(wv_mbsrstr_low(t, 6, "abcabcab", 8), nullptr);
    EXPECT_EQ(wv_mbsrstr_low(t, 6, "", 0), t + 8);
    EXPECT_EQ(wv_mbsstr(t, "AB"), nullptr);
    // With the global case flag cleared, "CAB" matches "cab" at t + 5.
    Charset blind(1, 1, 0);
    EXPECT_EQ(wv_mbsstr(t, "CAB"), t + 5);
    // Counts larger than the texts hold stop at their NULs.
    EXPECT_EQ(wv_mbsstr_low(t, 100, "b", 1), t + 1);
    EXPECT_EQ(wv_mbsstr_low("ab", 100, "abc", 50), nullptr);
}

// Good-suffix shifts against their definition (the table-free fallback) and
// Shift-Or's limit word at the edges of the pattern length.
TEST(MbsSearch, Tables)
{
    // This builds a 300-byte pattern of 'a' and 'b'. The good-suffix table built with allocation
    // must equal the one built while allocation is refused.
    std::string p;
    for (int i = 0; i < 300; ++i)
        p.push_back("ab"[(i * 7 + i / 5) % 3 == 0]);
    std::vector<int32_t> gs(300), def(300), suff(300);
    preprocess_bmgs(p.data(), 300, gs.data());
    {
        RefuseAlloc r;
        preprocess_bmgs(p.data(), 300, def.data());
    }
    EXPECT_EQ(gs, def);
    preprocess_bm_suffix(p.data(), 300, suff.data());
    // suff[i] must be the length of the longest common suffix of p[0..i] and the whole pattern,
    // counted directly.
    for (int i = 0; i < 300; ++i) {
        int32_t s = 0;
        while (s <= i && p[i - s] == p[299 - s])
            ++s;
        ASSERT_EQ(suff[i], s) << i;
    }
    int32_t bc[256];
    // The bad-character shift is the distance from a byte's last place before the final one to the
    // end. For "abca", 'a' at 0 gives 3 and 'c' at 2 gives 1, and an absent byte gives the full
    // length, 4.
    preprocess_bmbc("abca", 4, bc);
    EXPECT_EQ(bc['a'], 3);
    EXPECT_EQ(bc['c'], 1);
    EXPECT_EQ(bc['z'], 4);
    uint32_t masks[256];
    // The limit word is ~0u shifted left by m - 1: all bits for m = 1, ~0xF for m = 5, and only
    // the top bit for m = 32. A byte found at every place has an all-zero mask.
    EXPECT_EQ(preshiftorprocess("a", 1, masks), ~0u);
    EXPECT_EQ(preshiftorprocess("abcde", 5, masks), ~0xFu);
    const std::string w32(32, 'x');
    EXPECT_EQ(preshiftorprocess(w32.data(), 32, masks), 0x80000000u);
    EXPECT_EQ(masks['x'], 0u);
}

TEST(MbsSearch, ArraysStayInsideTheirCapacity)
{
    Charset u(1, 1, 1);
    const std::string t = "aaaaaa";
    std::vector<int32_t> out(3, -1);
    // With room for 3, three positions fill the array and no terminator is written. With room for
    // 7, the five overlapping matches are followed by 0, and the last slot stays -1.
    EXPECT_EQ(wv_strbmncmp_arrex(t.data(), 6, "aa", 2, out.data(), 3, 1), 3);
    EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 3}));
    std::vector<int32_t> big(7, -1);
    EXPECT_EQ(wv_strbmncmp_arrex(t.data(), 6, "aa", 2, big.data(), 7, 1), 5);
    EXPECT_EQ(big, (std::vector<int32_t>{1, 2, 3, 4, 5, 0, -1}));
    int32_t bc[256], gs[2], count = -1;
    preprocess_bmbc("aa", 2, bc);
    preprocess_bmgs("aa", 2, gs);
    std::vector<int32_t> two(2, -1);
    // The precomputed-table variant also stops at its capacity of 2 and reports a count of 2.
    EXPECT_EQ(wv_strbmncmp_arrex2(t.data(), 6, "aa", 2, two.data(), 2, &count, bc, gs), 2);
    EXPECT_EQ(count, 2);
    int32_t pos = 0;
    EXPECT_EQ(wv_strbmncmp_arr_ex(t.data(), 6, "aa", 2, 4, &pos, bc, gs), 1);
    EXPECT_EQ(pos, 4);
}

// Tables that the caller built for another pattern (shifts far above the
// pattern's length, or below zero) may miss matches but never move the scan
// outside the text: the text lies in a buffer of exactly its size.
TEST(MbsSearch, CallersTablesNeverLeaveTheText)
{
    Charset u(1, 1, 1);
    const std::string t(200, 'c');
    Exact e(t + "ab");
    int32_t gs[2];
    preprocess_bmgs("ab", 2, gs);
    // Every bad-character entry gets the same shift, whether huge, negative, zero or small. The
    // count may miss the one match but must stay between 0 and 1.
    for (int32_t shift : {1000, -5, 0, 3}) {
        int32_t bc[256];
        for (int32_t &x : bc)
            x = shift;
        int32_t out[4] = {-1, -1, -1, -1}, count = -1, pos = -1;
        wv_strbmncmp_arrex2(e.get(), 202, "ab", 2, out, 4, &count, bc, gs);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 1);
        wv_strbmncmp_arr_ex(e.get(), 202, "ab", 2, 1, &pos, bc, gs);
    }
}

class MbsSearchOracle : public ::testing::TestWithParam<int32_t>
{
};

// The text, the pattern and four lists of 1-based match positions: exact and folded at character
// starts, then exact and folded at any byte.
struct Expect {
    std::string text, pat;
    std::vector<int32_t> exact, folded, anyb, anyf;
};

// Each oracle row must have six fields: the hex text, the hex pattern and the four lists. A row of
// another size is counted as a failure and skipped.
std::vector<Expect> lines(int32_t code, int seed, int count)
{
    std::vector<Expect> out;
    for (const auto &l : oracle("search", code, seed, count)) {
        EXPECT_EQ(l.size(), 6u);
        if (l.size() != 6)
            continue;
        out.push_back({unhex(l[0]), unhex(l[1]), ints(l[2]), ints(l[3]), ints(l[4]), ints(l[5])});
    }
    return out;
}

// Every front door against Python's finds.
void check_all(const Expect &x)
{
    SCOPED_TRACE(hex(x.text) + " / " + hex(x.pat));
    const int32_t n = static_cast<int32_t>(x.text.size()), m = static_cast<int32_t>(x.pat.size());
    for (int cf : {1, 0}) {
        const auto &starts = cf ? x.exact : x.folded;
        const auto &bytes = cf ? x.anyb : x.anyf;
        // k runs one past the number of matches, so the call after the last match must report 0.
        for (size_t k = 1; k <= starts.size() + 1; ++k)
            ASSERT_EQ(bm(x.text, x.pat, static_cast<int32_t>(k), cf),
                      k <= starts.size() ? starts[k - 1] : 0)
                << "k " << k << " case " << cf;
        for (size_t k = 1; k <= bytes.size() + 1; ++k)
            ASSERT_EQ(so(x.text, x.pat, static_cast<int32_t>(k), cf),
                      k <= bytes.size() ? bytes[k - 1] : 0)
                << "k " << k << " case " << cf;
        // All at once, in an array of exactly the room for them and the 0,
        // then one short of it.
        Exact et(x.text), ep(x.pat);
        std::vector<int32_t> all(starts.size() + 1, -1);
        ASSERT_EQ(wv_strbmncmp_arrex(et.get(), n, ep.get(), m, all.data(),
                                     static_cast<int32_t>(all.size()), cf),
                  static_cast<int32_t>(starts.size()));
        all.pop_back();
        ASSERT_EQ(all, starts);
        if (!starts.empty()) {
            // The array is sized to all the matches, but its declared capacity is one less. The
            // call must fill exactly count - 1 slots.
            std::unique_ptr<int32_t[]> shorter(new int32_t[starts.size() - 1 + 1]);
            ASSERT_EQ(wv_strbmncmp_arrex(et.get(), n, ep.get(), m, shorter.get(),
                                         static_cast<int32_t>(starts.size() - 1), cf),
                      static_cast<int32_t>(starts.size() - 1));
        }
        // A list of every character start lets Shift-Or find the same as
        // Boyer-Moore at character starts; the offset shifts the list.
        std::vector<int32_t> list(x.text.size() + 1, 0);
        uint32_t cnt = 0;
        wv_mbstrlen_cposition_ex(et.get(), n, list.data(), &cnt);
        for (size_t k = 1; k <= starts.size() + 1; ++k) {
            const int32_t want = k <= starts.size() ? starts[k - 1] : 0;
            int32_t pos = 0;
            const int32_t got_so = wv_mbshiftor_ncmp_arr(et.get(), n, ep.get(), m, list.data(),
                                                         static_cast<int32_t>(k), &pos, 0, cf);
            ASSERT_EQ(got_so ? pos : 0, want);
            const int32_t got_bm = wv_strbmncmp_arr(et.get(), n, ep.get(), m, list.data(),
                                                    static_cast<int32_t>(k), &pos, 0, cf);
            ASSERT_EQ(got_bm ? pos : 0, want);
        }
        // Only the exact case builds the tables and the Shift-Or masks once and reuses them across
        // the calls.
        if (cf) {
            int32_t bc[256];
            std::vector<int32_t> gs(m), out(starts.size() + 1);
            uint32_t masks[256];
            preprocess_bmbc(ep.get(), m, bc);
            preprocess_bmgs(ep.get(), m, gs.data());
            const uint32_t limit = preshiftorprocess(ep.get(), m, masks);
            int32_t count = -1;
            wv_strbmncmp_arrex2(et.get(), n, ep.get(), m, out.data(),
                                static_cast<int32_t>(out.size()), &count, bc, gs.data());
            ASSERT_EQ(std::vector<int32_t>(out.begin(), out.begin() + count), starts);
            for (size_t k = 1; k <= starts.size() + 1; ++k) {
                int32_t pos = 0;
                wv_mbshiftor_ncmp_arr_ex(et.get(), n, ep.get(), m, list.data(),
                                         static_cast<int32_t>(k), &pos, masks, limit, 0);
                ASSERT_EQ(pos, k <= starts.size() ? starts[k - 1] : 0);
            }
        }
        // wv_get_occur_num takes its case rule from global_calc_var, so the flag is set per pass
        // and restored afterwards.
        calc_var saved = global_calc_var;
        global_calc_var.case_sensitive = cf;
        ASSERT_EQ(wv_get_occur_num(et.get(), n, ep.get(), m), static_cast<int32_t>(starts.size()));
        // The character search over NUL-terminated copies.
        const char *f = wv_mbsstr(x.text.c_str(), x.pat.c_str());
        ASSERT_EQ(f == nullptr ? 0 : static_cast<int32_t>(f - x.text.c_str()) + 1,
                  starts.empty() ? 0 : starts[0]);
        // The reverse search must find the last start-aligned match.
        if (cf) {
            const char *r = wv_mbsrstr_low(x.text.c_str(), wv_mbstrlen(x.text.c_str()),
                                           x.pat.c_str(), wv_mbstrlen(x.pat.c_str()));
            ASSERT_EQ(r == nullptr ? 0 : static_cast<int32_t>(r - x.text.c_str()) + 1,
                      starts.empty() ? 0 : starts.back());
        }
        global_calc_var = saved;
    }
}

TEST_P(MbsSearchOracle, EveryRoutineEqualsPythonFind)
{
    const int32_t code = GetParam();
    Charset cs(code);
    for (const Expect &x : lines(code, 41 + code, 250))
        ASSERT_NO_FATAL_FAILURE(check_all(x));
}

// Long texts and patterns take their tables and copies from os_malloc; with
// none to be had the answers stay the same.
TEST_P(MbsSearchOracle, SameAnswersWithoutMemory)
{
    const int32_t code = GetParam();
    Charset cs(code);
    int done = 0;
    for (Expect x : lines(code, 51 + code, 60)) {
        if (x.text.empty() || x.pat.empty())
            continue;
        // Repeated to above the stack sizes, the pattern too.
        Expect big{x.text, x.pat + x.text + x.pat, {}, {}, {}, {}};
        while (big.text.size() < 5000)
            big.text += x.text + x.pat;
        big.text += big.pat;
        const int32_t n = static_cast<int32_t>(big.text.size());
        const int32_t m = static_cast<int32_t>(big.pat.size());
        for (int cf : {1, 0}) {
            // The same calls run first with allocation and then inside RefuseAlloc. Every result,
            // including all 512 array slots, must agree.
            std::vector<int32_t> with(512), without(512);
            const int32_t a =
                wv_strbmncmp_arrex(big.text.data(), n, big.pat.data(), m, with.data(), 512, cf);
            int32_t b, occ_with, occ_without, so_with = 0, so_without = 0;
            calc_var saved = global_calc_var;
            global_calc_var.case_sensitive = cf;
            occ_with = wv_get_occur_num(big.text.data(), n, x.pat.data(),
                                        static_cast<int32_t>(x.pat.size()));
            wv_mbshiftor_ncmp(big.text.data(), n, x.pat.data(), static_cast<int32_t>(x.pat.size()),
                              &so_with, 3, cf);
            const char *s_with = wv_mbsstr(big.text.c_str(), big.pat.c_str());
            {
                RefuseAlloc r;
                b = wv_strbmncmp_arrex(big.text.data(), n, big.pat.data(), m, without.data(), 512,
                                       cf);
                occ_without = wv_get_occur_num(big.text.data(), n, x.pat.data(),
                                               static_cast<int32_t>(x.pat.size()));
                wv_mbshiftor_ncmp(big.text.data(), n, x.pat.data(),
                                  static_cast<int32_t>(x.pat.size()), &so_without, 3, cf);
                ASSERT_EQ(wv_mbsstr(big.text.c_str(), big.pat.c_str()), s_with);
            }
            global_calc_var = saved;
            ASSERT_GE(a, 1);
            ASSERT_EQ(a, b);
            ASSERT_EQ(with, without);
            ASSERT_EQ(occ_with, occ_without);
            ASSERT_EQ(so_with, so_without);
        }
        ++done;
    }
    // More than 10 of the 60 rows must have non-empty text and pattern, so the comparison is not
    // vacuous.
    EXPECT_GT(done, 10);
}

// Runs each oracle test once per set code, naming 0, 1 and 2 as gb18030, utf8 and cp949.
INSTANTIATE_TEST_SUITE_P(Sets, MbsSearchOracle, ::testing::ValuesIn(kCodes), [](const auto &info) {
    return std::string(info.param == 0 ? "gb18030" : info.param == 1 ? "utf8" : "cp949");
});

} // namespace
