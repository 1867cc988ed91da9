// Compares, concatenation, fitting to a column and LOB cells.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/nstr.h"
#include "wv/ntype_code.h"

namespace nstr_ops_test
{
namespace
{

using doptest::DlTest;
using doptest::Session;
using doptest::Tracker;

// Gives only the stored bytes; implied blanks in n_blank are left out, and a cell whose data is
// null reads as the empty string.
std::string stored(const nstr &c)
{
    return c.data != nullptr ? std::string(c.data, c.len) : std::string();
}

// Every cell a test makes is heap-allocated and kept in made, so TearDown can release them all.
// The Tracker counts live blocks and bad frees, which lets the checks at the end catch a leak or a
// wrong free by any operation under test.
struct Ops : DlTest {
    Tracker mem;
    std::unique_ptr<Session> s = std::make_unique<Session>();
    sess_ctx *ctx() { return s->get(); }
    rt_memobj *mo() { return mem.mo(); }
    // Cells owned by the fixture; each is cleared and deleted in TearDown, so tests never free
    // what make returns.
    std::vector<nstr *> made;
    // A cell holding exactly these stored bytes and implied blanks.
    nstr *make(const std::string &bytes, uint32_t blanks = 0, uint32_t flag = 1)
    {
        // The value-initialised cell has zero fields, and data is pointed at its inline buffer
        // before the assign, so the assign starts from an empty inline cell.
        auto *c = new nstr{};
        c->data = c->buf;
        // The binary form stores the bytes exactly, trailing spaces included, so the blank count
        // below is added on top of them rather than taken from them.
        EXPECT_EQ(binary_assign_const_ex(ctx(), mo(), c, static_cast<uint32_t>(bytes.size()),
                                         bytes.data()),
                  0);
        // Blanks and flag are written after the assign and override what it set. Flag 0 is NULL to
        // the compares; flag 8 is not NULL to nstr_cmp and concatenates as an empty string.
        c->n_blank = blanks;
        c->flag = flag;
        made.push_back(c);
        return c;
    }
    void TearDown() override
    {
        // Each cell gets flag 1 again before nstr_clear, so the clear sees the same flag whatever
        // flag a case gave the cell.
        for (nstr *c : made) {
            c->flag = 1;
            nstr_clear(ctx(), mo(), c);
            delete c;
        }
        // All cells are cleared by now, so any block still live or any free of an unknown block
        // comes from an operation under test.
        EXPECT_TRUE(mem.live.empty());
        EXPECT_EQ(mem.bad_frees, 0u);
        DlTest::TearDown();
    }
};

// ---- Compares ----

using Compare = Ops;

// Each row gives both operands as bytes plus implied blanks, the compare flags, the expected plain
// and blank-aware results, and whether the plain compare sets the pad-equal bit. Trace: "ab"+2
// blanks against "ab" is 0 plain with the bit set, but 1 with blanks counted. "ab"+1 against
// "ab"+1 is 0 without the bit. 0x100 orders by byte, so "ABC" < "abc"; 0x200 makes them equal.
// "\xff" > "a" shows the bytes compare unsigned.
TEST_F(Compare, StringCompareTable)
{
    struct Case {
        std::string a;
        uint32_t ab;
        std::string b;
        uint32_t bb;
        uint16_t flags;
        int32_t plain, with_blank;
        bool pad_equal; // the session's bit after the plain compare
    } cases[] = {
        {"ab", 2, "ab", 0, 0x100, 0, 1, true},
        {"ab", 0, "ab", 2, 0x100, 0, -1, true},
        {"ab", 1, "ab", 1, 0x100, 0, 0, false},
        {"abc", 0, "abd", 0, 0x100, -1, -1, false},
        {"abd", 0, "abc", 9, 0x100, 1, 1, false},
        {"ab", 0, "abc", 0, 0x100, -1, -1, false},
        {"ABC", 0, "abc", 0, 0x100, -1, -1, false},
        {"ABC", 0, "abc", 0, 0x200, 0, 0, false},
        {"ABd", 0, "abc", 0, 0x200, 1, 1, false},
        {"\xff", 0, "a", 0, 0x100, 1, 1, false},
        {"", 3, "", 0, 0x100, 0, 1, true},
        // Equal lengths of 8 to 16 bytes take the word compare.
        {"abcdefghij", 0, "abcdefghik", 0, 0x100, -1, -1, false},
        {"bbcdefghij", 0, "abcdefghij", 0, 0x100, 1, 1, false},
        {"abcdefgh", 1, "abcdefgh", 1, 0x100, 0, 0, false},
        {"abcdefgh\xff", 0, "abcdefgha", 0, 0x100, 1, 1, false},
        {"abcdefghijklmnop", 2, "abcdefghijklmnop", 0, 0x100, 0, 1, true},
        {"abcdefghijklmnoP", 0, "abcdefghijklmnop", 0, 0x100, -1, -1, false},
        {std::string(100, 'q') + "a", 0, std::string(100, 'q') + "b", 0, 0x100, -1, -1, false},
    };
    for (const Case &c : cases) {
        nstr *a = make(c.a, c.ab), *b = make(c.b, c.bb);
        // The session flags are zeroed before each plain compare so the pad-equal bit read next
        // reflects this compare only.
        ctx()->flags = 0;
        EXPECT_EQ(nstr_cmp(ctx(), a, b, c.flags), c.plain) << c.a << "|" << c.b;
        EXPECT_EQ((ctx()->flags & SESS_FLAG_STR_PAD_EQUAL) != 0, c.pad_equal) << c.a;
        // The form without a session must give the same result as nstr_cmp.
        EXPECT_EQ(nstr_cmp_no_nullflag(a, b, c.flags), c.plain);
        ctx()->flags = 0;
        EXPECT_EQ(nstr_cmp_with_blank(ctx(), a, b, c.flags), c.with_blank) << c.a << "|" << c.b;
        // The blank-aware compare must leave the session flags at zero, even when only blanks
        // differ.
        EXPECT_EQ(ctx()->flags, 0u);
        EXPECT_EQ(nstr_cmp_with_blank_no_nullflag(a, b, c.flags), c.with_blank);
    }
    // A flag-0 operand on either side makes both compares return 2; a flag-8 operand is compared
    // as a value.
    nstr *v = make("x"), *n = make("", 0, 0), *n8 = make("", 0, 8);
    EXPECT_EQ(nstr_cmp(ctx(), v, n, 0x100), 2);
    EXPECT_EQ(nstr_cmp(ctx(), n, v, 0x100), 2);
    EXPECT_EQ(nstr_cmp_with_blank(ctx(), n, v, 0x100), 2);
    EXPECT_NE(nstr_cmp(ctx(), v, n8, 0x100), 2) << "only flag 0 is NULL to the compare";
    // With no session the compare still runs: "ab" plus two blanks equals "ab", and there is no
    // session bit to set.
    EXPECT_EQ(nstr_cmp(nullptr, make("ab", 2), make("ab"), 0x100), 0) << "no session";
}

// dta_str_cmp_phase2 and nstr_cmp must agree under three settings: neither padding global set,
// blank_pad_mode, or blank_pad_mode2. Mode 0 expects off and the other two expect pad. Trace:
// "ab"+2 blanks against "ab\t" is -1 with padding off, the same as "ab" alone, so the blanks are
// ignored and the shorter is less. With padding on, the blanks compare as spaces, and ' ' > '\t'
// gives 1. "ab \x01" against "ab"+2 blanks gives -1 because \x01 < ' '.
TEST_F(Compare, SecondPhaseByPaddingMode)
{
    struct Case {
        std::string a;
        uint32_t ab;
        std::string b;
        uint32_t bb;
        int32_t off, pad;
    } cases[] = {
        {"ab", 2, "ab c", 0, -1, -1},   {"ab", 2, "ab\t", 0, -1, 1}, {"ab", 0, "ab c", 0, -1, -1},
        {"ab", 0, "ab\t", 0, -1, -1},   {"ab c", 0, "ab", 2, 1, 1},  {"ab\t", 0, "ab", 2, 1, -1},
        {"ab  ", 0, "ab", 2, 1, 1},    // blanks all the way: the longer is greater
        {"ab \x01", 0, "ab", 1, 1, 1}, // the decision lies past the blanks
        {"ab \x01", 0, "ab", 2, 1, -1},
    };
    for (int mode = 0; mode < 3; ++mode) {
        // Only one of the two padding globals is set at a time; mode 0 clears both.
        global_dta_var.blank_pad_mode = mode == 1 ? 1 : 0;
        global_dta_var.blank_pad_mode2 = mode == 2 ? 1 : 0;
        for (const Case &c : cases) {
            int32_t want = mode == 0 ? c.off : c.pad;
            EXPECT_EQ(dta_str_cmp_phase2(c.a.data(), static_cast<uint32_t>(c.a.size()), c.ab,
                                         c.b.data(), static_cast<uint32_t>(c.b.size()), c.bb),
                      want)
                << "mode " << mode << ": " << c.a << "|" << c.b;
            EXPECT_EQ(nstr_cmp(ctx(), make(c.a, c.ab), make(c.b, c.bb), 0x100), want);
        }
    }
}

// Plain compares by byte and then by length, so "\x01\x00" > "\x01". Under compatible_mode 3 a
// longer value equals a shorter non-empty one when its extra bytes are zero. The empty value still
// sorts below "\x00" (-1) and below "\x01" (1 the other way). "\x80" > "\x7f" shows unsigned
// bytes.
TEST_F(Compare, BinaryCompareTable)
{
    struct Case {
        std::string a, b;
        int32_t plain, mode3;
    } cases[] = {
        {std::string("\x01\x00", 2), "\x01", 1, 0},
        {std::string("\x00\x00", 2), std::string("\x00", 1), 1, 0},
        {"\x01", "", 1, 1},
        {"", "", 0, 0},
        {"", std::string("\x00", 1), -1, -1},
        {"\x01\x02", "\x01\x03", -1, -1},
        {"\x80", "\x7f", 1, 1},
        {std::string("\x05\x00", 2), "\x05\x01", -1, -1},
        {std::string(300, 'a'), std::string(300, 'a') + "b", -1, -1},
        // Lengths that agree in their low 16 bits still order by length.
        {std::string(65537, 'z'), std::string(1, 'z'), 1, 1},
    };
    for (int mode : {0, 3}) {
        global_dta_var.compatible_mode = mode;
        for (const Case &c : cases) {
            int32_t want = mode == 3 ? c.mode3 : c.plain;
            EXPECT_EQ(nbin_cmp(ctx(), make(c.a), make(c.b)), want)
                << "mode " << mode << " sizes " << c.a.size() << "/" << c.b.size();
        }
    }
    // A NULL on either side gives 2, and here a flag-8 cell also counts as NULL, unlike in
    // nstr_cmp.
    EXPECT_EQ(nbin_cmp(ctx(), make("a"), make("", 0, 8)), 2);
    EXPECT_EQ(nbin_cmp(ctx(), make("", 0, 0), make("a")), 2);
}

// ---- Concatenation ----

int32_t g_compat = 0;
// Read from reader whenever the parameter index is PARA_CHAR_CHECK_INTEGRATED; set per case in
// IncompleteCharacters.
int32_t g_check = 0;
// Parameter reader installed with para_set_reader: answers the compatible-mode and character-check
// indices from the two globals, and 0 for any other index.
int32_t reader(sess_ctx *, int32_t index)
{
    if (index == wv::dl::PARA_COMPATIBLE_MODE)
        return g_compat;
    if (index == wv::dl::PARA_CHAR_CHECK_INTEGRATED)
        return g_check;
    return 0;
}

using Concat = Ops;

constexpr uint32_t N = 0xFFFFFFFFu; // a NULL operand or result

// Rows give the compatible mode, the oracle argument, the operand flags and bytes, and the
// expected result flag and bytes. Trace: with mode 0 and oracle 0, NULL || "x" is "x" and NULL ||
// NULL is NULL. With mode 7, a NULL on either side gives NULL. With oracle 1, "" || "" is NULL,
// but NULL || "x" is still "x". With mode 0 and oracle 0, "" || "" stays a non-NULL empty string.
TEST_F(Concat, NullRulesOfEachForm)
{
    struct Case {
        int32_t mode, oracle;
        uint32_t lf, rf; // 0 NULL, 1 "x" (or "" when the length is 0)
        std::string l, r;
        uint32_t want_flag;
        std::string want;
    } cases[] =
        {
            {0, 0, 0, 1, "", "x", 1, "x"}, {0, 0, 1, 0, "x", "", 1, "x"},
            {0, 0, 0, 0, "", "", 0, ""},   {7, 0, 0, 1, "", "x", 0, ""},
            {7, 1, 1, 0, "x", "", 0, ""},  {0, 1, 1, 1, "", "", 0, ""},
            {0, 1, 0, 1, "", "x", 1, "x"}, {0, 1, 0, 0, "", "", 0, ""},
            {0, 0, 1, 1, "", "", 1, ""},   {2, 1, 1, 1, "a", "", 1, "a"},
            {0, 0, 8, 8, "", "", 1, ""}, // NULL-like but not NULL: an empty string
        };
    for (const Case &c : cases) {
        global_dta_var.compatible_mode = c.mode;
        // The target starts with other bytes so each case shows that the result replaces them.
        nstr *l = make(c.l, 0, c.lf), *r = make(c.r, 0, c.rf), *t = make("old target");
        int32_t rc = nstr_add_ex(ctx(), mo(), t, l, r, c.oracle);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(t->flag, c.want_flag) << c.mode << "/" << c.oracle << " " << c.l << "|" << c.r;
        // Bytes are compared only for non-NULL results; a NULL target's bytes are not checked.
        if (c.want_flag == 1) {
            EXPECT_EQ(stored(*t), c.want);
        }
    }
    // The dispatching front: mode 2 takes the Oracle form, the null flag
    // makes any NULL operand give NULL.
    global_dta_var.compatible_mode = 2;
    nstr *t = make("");
    EXPECT_EQ(nstr_add(ctx(), mo(), t, make(""), make(""), 0), 0);
    EXPECT_EQ(t->flag, 0u);
    global_dta_var.compatible_mode = 0;
    // The last argument of nstr_add is the null flag: with it set, NULL || "y" gives NULL, and
    // without it the same call gives "y".
    EXPECT_EQ(nstr_add(ctx(), mo(), t, make("", 0, 0), make("y"), 1), 0);
    EXPECT_EQ(t->flag, 0u);
    EXPECT_EQ(nstr_add(ctx(), mo(), t, make("", 0, 0), make("y"), 0), 0);
    EXPECT_EQ(stored(*t), "y");
}

// nstr_add_wv turns the result's trailing blanks into the count and writes a left operand's blanks
// out as bytes when bytes follow. "a" + "b  " gives "ab" with 2 blanks, "ab"+1 + "c" gives "ab c",
// and "a  " + "  "+1 gives "a" with 2+2+1 = 5 blanks. Bytes plus blanks may total 32767: 32766+1
// and 32000+700+67 pass, while 32767+1, 1+32767 blanks and 32768 blanks alone fail with -6108.
TEST_F(Concat, BlanksAndLimits)
{
    struct Case {
        std::string l;
        uint32_t lb;
        std::string r;
        uint32_t rb;
        int32_t rc;
        std::string want;
        uint32_t want_blanks;
    } cases[] = {
        {"a", 0, "b  ", 0, 0, "ab", 2},
        {"ab", 1, "c", 0, 0, "ab c", 0},
        {"ab", 1, "", 3, 0, "ab", 4},
        {"a  ", 0, "  ", 1, 0, "a", 5},
        {"", 2, "x", 0, 0, "  x", 0},
        {std::string(40, 'p'), 0, std::string(40, 'q'), 0, 0,
         std::string(40, 'p') + std::string(40, 'q'), 0},
        {std::string(32766, 'l'), 0, "r", 0, 0, std::string(32766, 'l') + "r", 0},
        {std::string(32000, 'l'), 0, std::string(700, 'r'), 67, 0,
         std::string(32000, 'l') + std::string(700, 'r'), 67},
        {std::string(32767, 'l'), 0, "r", 0, -6108, "", 0},
        {"l", 0, "", 32767, -6108, "", 0},
        {"", 32768, "", 0, -6108, "", 0},
    };
    for (const Case &c : cases) {
        // Empties the session's pushed errors so top_code reports only this case.
        s->clear();
        nstr *t = make("old");
        int32_t rc = nstr_add_wv(ctx(), mo(), t, make(c.l, c.lb), make(c.r, c.rb));
        ASSERT_EQ(rc, c.rc) << c.l.size() << "+" << c.r.size();
        // On failure the target is left NULL with length 0, and the same code is pushed on the
        // session.
        if (rc != 0) {
            EXPECT_EQ(t->flag, 0u);
            EXPECT_EQ(t->len, 0u);
            EXPECT_EQ(s->top_code(), rc);
            continue;
        }
        EXPECT_EQ(t->flag, 1u);
        EXPECT_EQ(stored(*t), c.want);
        EXPECT_EQ(t->n_blank, c.want_blanks);
    }
}

// The 60-byte operand is over the 48 bytes a cell holds inline, so the target's own allocated
// bytes are also an input. The results show the operands are read intact: a's blank becomes a byte
// before "bc", and c || c keeps c's two blanks both between the halves and as the count.
TEST_F(Concat, TargetMayBeAnOperand)
{
    nstr *a = make(std::string(60, 'a'), 1);
    nstr *b = make("bc");
    ASSERT_EQ(nstr_add_wv(ctx(), mo(), a, a, b), 0);
    EXPECT_EQ(stored(*a), std::string(60, 'a') + " bc");
    ASSERT_EQ(nstr_add_wv(ctx(), mo(), b, a, b), 0);
    EXPECT_EQ(stored(*b), std::string(60, 'a') + " bcbc");
    nstr *c = make("xy", 2);
    ASSERT_EQ(nstr_add_wv(ctx(), mo(), c, c, c), 0);
    EXPECT_EQ(stored(*c), "xy  xy");
    EXPECT_EQ(c->n_blank, 2u);
}

// Under charset 1, "a\xe4\xb8" ends with two bytes of a three-byte character. With the check off
// the bytes are kept. With the check on in mode 0 the partial character is cut, giving "az". With
// compatible mode 7 the call fails with -6819. One implied blank gives the lead byte three bytes,
// so nothing is cut. "\xf0" needs four, so one blank is too few and is cut with it, while three
// blanks suffice.
TEST_F(Concat, IncompleteCharacters)
{
    doptest::set_charset(1);
    // From here the concatenation reads the check and compatible-mode parameters from g_check and
    // g_compat.
    wv::dl::para_set_reader(reader);
    const std::string lead = "a\xe4\xb8"; // two bytes of a three-byte character
    struct Case {
        int32_t check, compat;
        std::string l;
        uint32_t lb;
        int32_t rc;
        std::string want;
        uint32_t want_blanks;
    } cases[] = {
        {0, 0, lead, 0, 0, lead + "z", 0}, // not checked: kept
        {1, 0, lead, 0, 0, "az", 0},       // cut
        {1, 7, lead, 0, -6819, "", 0},     // an error
        // The walker does not look at trailing bytes: blanks after the lead
        // byte complete the character when there are enough of them.
        {1, 0, lead, 1, 0, lead + " z", 0},
        {1, 0, "a\xf0", 1, 0, "az", 0}, // a four-byte lead and one blank: cut with it
        {1, 0, "a\xf0", 3, 0, "a\xf0   z", 0},
    };
    for (const Case &c : cases) {
        g_check = c.check;
        g_compat = c.compat;
        s->clear();
        nstr *t = make("");
        int32_t rc = nstr_add_wv(ctx(), mo(), t, make(c.l, c.lb), make("z"));
        ASSERT_EQ(rc, c.rc) << c.check << "/" << c.compat << " blanks " << c.lb;
        if (rc != 0) {
            EXPECT_EQ(t->flag, 0u);
            EXPECT_EQ(s->top_code(), -6819);
            continue;
        }
        EXPECT_EQ(stored(*t), c.want) << c.lb;
        EXPECT_EQ(t->n_blank, c.want_blanks);
    }
}

// With the binary concatenations, NULL || NULL is NULL, but a NULL beside a value acts as empty
// for nbin_add_wv. Trailing spaces stay stored bytes with a blank count of 0. nbin_add_oracle
// turns "" || NULL into NULL. Going over the 32767 limit returns -6108 and clears the length, but
// unlike the string form pushes no error.
TEST_F(Concat, BinaryFamily)
{
    nstr *t = make("t");
    EXPECT_EQ(nbin_add_wv(ctx(), mo(), t, make("", 0, 0), make("", 0, 0)), 0);
    EXPECT_EQ(t->flag, 0u);
    EXPECT_EQ(nbin_add_wv(ctx(), mo(), t, make("", 0, 0), make("ab  ")), 0);
    EXPECT_EQ(stored(*t), "ab  ");
    EXPECT_EQ(t->n_blank, 0u);
    EXPECT_EQ(nbin_add_oracle(ctx(), mo(), t, make(""), make("", 0, 0)), 0);
    EXPECT_EQ(t->flag, 0u);
    EXPECT_EQ(nbin_add_oracle(ctx(), mo(), t, make(std::string(50, 'x')), make("y")), 0);
    EXPECT_EQ(stored(*t), std::string(50, 'x') + "y");
    s->clear();
    EXPECT_EQ(nbin_add_wv(ctx(), mo(), t, make(std::string(32767, 'x')), make("y")), -6108);
    EXPECT_EQ(t->len, 0u);
    EXPECT_EQ(s->top_code(), 0) << "the binary family pushes nothing";
    mem.fail_at = mem.allocs + 1;
    nstr *l = make(""), *r = make("");
    mem.fail_at = 0;
    nstr_assign_fast(l, 40, std::string(40, 'l').c_str());
    nstr_assign_fast(r, 40, std::string(40, 'r').c_str());
    // The next tracked allocation fails; the 80-byte result is over the inline size, so
    // nbin_add_wv must allocate, returns -503 and leaves the target NULL.
    mem.fail_at = mem.allocs + 1;
    EXPECT_EQ(nbin_add_wv(ctx(), mo(), t, l, r), -503);
    mem.fail_at = 0;
    EXPECT_EQ(t->flag, 0u);
}

// ---- Fitting to a column ----

ntype col(uint16_t type, uint16_t len, uint16_t prec = 0, uint16_t clen = 0)
{
    // Only the four given fields are set; every other ntype field stays zero. The case labels
    // below read type 0 as a blank-padded column and type 2 as one left as it is, with clen as a
    // length in characters.
    ntype t{};
    t.type = type;
    t.len = len;
    t.prec = prec;
    t.clen = clen;
    return t;
}

using Fit = Ops;

// Each row gives the compatible and truncation modes, the column, the value and the expected code,
// bytes and blank count. Trace: CHAR(5) with "ab" gets 3 blanks. With 4 blanks they are cut back
// to 3, unless mode 2 refuses with -6108 and leaves 4. "abcd ef" truncated to 5 keeps "abcd" plus
// 1 blank. For CHAR(4 CHAR) of 4 bytes, one 3-byte character plus 3 pad blanks is 6 bytes and
// fails. CHAR(2 CHAR) truncation keeps the character and "b".
TEST_F(Fit, ByBytesAndByCharacters)
{
    struct Case {
        const char *what;
        int32_t mode, trunc;
        ntype t;
        std::string bytes;
        uint32_t blanks;
        int32_t rc;
        std::string want;
        uint32_t want_blanks;
    } cases[] = {
        {"CHAR(5) pads", 0, 0, col(0, 5), "ab", 0, 0, "ab", 3},
        {"CHAR(5) drops extra implied blanks", 0, 0, col(0, 5), "ab", 4, 0, "ab", 3},
        {"CHAR(5) in mode 2 refuses them", 2, 0, col(0, 5), "ab", 4, -6108, "ab", 4},
        {"CHAR(5) too long", 0, 0, col(0, 5), "abcdef", 0, -6108, "abcdef", 0},
        {"CHAR(5) cut", 0, 1, col(0, 5), "abcd ef", 0, 0, "abcd", 1},
        {"VARCHAR untouched", 0, 0, col(2, 5), "abcdefg", 0, 0, "abcdefg", 0},
        {"CHAR(4 CHAR) pads", 0, 0, col(0, 12, 8, 4), "ab", 0, 0, "ab", 2},
        {"CHAR(4 CHAR) over bytes", 0, 0, col(0, 4, 8, 4), "\xe4\xb8\xad", 0, -6108, "", 3},
        {"CHAR(2 CHAR) too many", 0, 0, col(0, 12, 8, 2), "abc", 0, -6108, "abc", 0},
        {"CHAR(2 CHAR) cut", 0, 1, col(0, 12, 8, 2),
         "\xe4\xb8\xad"
         "b c",
         0, 0,
         "\xe4\xb8\xad"
         "b",
         0},
    };
    // Charset 1 makes "\xe4\xb8\xad" count as one character for the character-length columns.
    doptest::set_charset(1);
    for (const Case &c : cases) {
        global_dta_var.compatible_mode = c.mode;
        global_dta_var.trunc_mode = c.trunc;
        s->clear();
        nstr *v = make(c.bytes, c.blanks);
        EXPECT_EQ(nstr_adjust_n_blanks(ctx(), mo(), v, &c.t), c.rc) << c.what;
        // Bytes are checked on success, or where a row names them; the failing CHAR(4 CHAR) row
        // lists none, so only its blank count is checked.
        if (c.rc == 0 || !c.want.empty()) {
            EXPECT_EQ(stored(*v), c.want) << c.what;
        }
        EXPECT_EQ(v->n_blank, c.want_blanks) << c.what;
    }
    // The character form returns its failure without pushing it.
    global_dta_var.trunc_mode = 0;
    s->clear();
    ntype t = col(0, 12, 8, 2);
    // Three characters for a 2-character column fails with -6108, yet the session's error stack
    // stays empty.
    EXPECT_EQ(nstr_adjust_char_clen(ctx(), mo(), make("abc"), &t), -6108);
    EXPECT_EQ(s->top_code(), 0);
    // A flag-8 cell passes with 0 even though its value would not fit.
    EXPECT_EQ(nstr_adjust_char_clen(ctx(), mo(), make("abc", 0, 8), &t), 0);
}

// The 62-byte value is allocated. Cutting it to 42 leaves 40 'v' and 2 spaces, so the spaces
// become the count, the 40 bytes move into the inline buffer and the block is freed. The binary
// form keeps 48 zero bytes as bytes, which fit inline. Truncating to 100 a value already shorter
// leaves its length alone.
TEST_F(Fit, TruncationMovesShortValuesInline)
{
    nstr *v = make(std::string(40, 'v') + "  " + std::string(20, 'w'));
    ASSERT_NE(v->data, v->buf);
    ASSERT_EQ(nstr_trunc_value(ctx(), mo(), v, 42), 0);
    EXPECT_EQ(v->data, v->buf);
    EXPECT_EQ(stored(*v), std::string(40, 'v'));
    EXPECT_EQ(v->n_blank, 2u);
    EXPECT_EQ(mem.live.size(), 0u);
    nstr *b = make(std::string(60, '\0'));
    ASSERT_EQ(nstr_trunc_value_for_binary(ctx(), mo(), b, 48), 0);
    EXPECT_EQ(b->data, b->buf);
    EXPECT_EQ(b->len, 48u);
    ASSERT_EQ(nstr_trunc_value(ctx(), mo(), b, 100), 0);
    EXPECT_EQ(b->len, 48u);
}

// ---- LOB cells ----

using Lob = Ops;

// The expected cell is a 47-byte head followed by the data with its blanks written out, 47 + 6 =
// 53 bytes. Byte 0 is 1, bytes 1 to 8 are 0xFF, bytes 9 to 12 hold the in-row length 6, bytes 21
// to 38 are 0xFF, and every other head byte is 0. The blank count is 0 since the blanks are bytes.
TEST_F(Lob, NewLocatorHead)
{
    nstr *c = make("");
    ASSERT_EQ(nblob_assign_const_with_blank(ctx(), mo(), c, "data", 4, 2), 0);
    ASSERT_EQ(c->len, 47u + 6);
    const auto *h = reinterpret_cast<const uint8_t *>(c->data);
    std::vector<uint8_t> want(53, 0);
    want[0] = 1;
    memset(&want[1], 0xFF, 8);
    want[9] = 6;
    memset(&want[21], 0xFF, 18);
    memcpy(&want[47], "data  ", 6);
    EXPECT_EQ(std::vector<uint8_t>(h, h + 53), want);
    EXPECT_EQ(c->n_blank, 0u);
    // An empty locator is the 47-byte head alone, which is within the 48-byte inline buffer.
    ASSERT_EQ(nblob_assign_const(ctx(), mo(), c, nullptr, 0), 0);
    EXPECT_EQ(c->data, c->buf) << "an empty locator fits the cell";
    // nstr_lob_fill_extend_data_invalid sets bytes 21 to 38 to 0xFF for kind 4 and leaves byte 39
    // on as they were; for kind 1 it also leaves byte 46 zero.
    uint8_t head[47] = {4};
    memset(head + 21, 0x11, 26);
    nstr_lob_fill_extend_data_invalid(head);
    EXPECT_EQ(head[21], 0xFF);
    EXPECT_EQ(head[38], 0xFF);
    EXPECT_EQ(head[39], 0x11) << "kind 4 keeps its word";
    head[0] = 1;
    nstr_lob_fill_extend_data_invalid(head);
    EXPECT_EQ(head[46], 0);
}

// For kinds 1, 2 and 4 a 47-byte head filled with 0x33 gets its kind byte and an in-row length at
// bytes 9 to 12 (70 for kind 1, 0 otherwise), followed by that many data bytes. The record is
// prefilled with 0xEE and code is preset to 1, so untouched bytes and a missing code write both
// show. The record length must match nstr_lob_calc_rec_len. Reading the record back must restore
// the full cell length, the data and the length field. The header forms are 13, 21 and 29 bytes
// long.
TEST_F(Lob, RecordFormRoundTripThroughCells)
{
    for (uint8_t kind : {1, 2, 4}) {
        std::vector<uint8_t> loc(47, 0x33);
        loc[0] = kind;
        std::string data = kind == 1 ? std::string(70, 'd') : "";
        uint32_t n = static_cast<uint32_t>(data.size());
        memcpy(&loc[9], &n, 4);
        loc.insert(loc.end(), data.begin(), data.end());
        nstr *c = make(std::string(loc.begin(), loc.end()));
        std::vector<uint8_t> rec(DOP_LOB_REC_MAX, 0xEE);
        int32_t code = 1;
        int32_t len = nstr_lob_to_rec_fld(ctx(), reinterpret_cast<const uint8_t *>(c->data), c->len,
                                          rec.data(), &code);
        ASSERT_GT(len, 0) << int(kind);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(uint32_t(len), nstr_lob_calc_rec_len(loc.data()));
        EXPECT_EQ(rec[7], 0) << "no node sequence number in the record";
        EXPECT_EQ(rec[8], 0);
        nstr *back = make("");
        ASSERT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), back, uint32_t(len), rec.data()), 0);
        EXPECT_EQ(back->flag, 1u);
        ASSERT_EQ(back->len, c->len);
        EXPECT_EQ(memcmp(back->data + 47, data.data(), data.size()), 0);
        EXPECT_EQ(memcmp(back->data + 9, c->data + 9, 4), 0);
        uint8_t hdr[32];
        EXPECT_EQ(nstr_lob_hdr_to_rec_fld(loc.data(), hdr),
                  kind == 1 ? 13u : (kind == 2 ? 21u : 29u));
    }
}

TEST_F(Lob, NoBlobIdStaysNoBlobId)
{
    // A new locator has no blob id yet (-1); its record forms keep -1 rather
    // than a 48-bit id made of its low bits, and reading it back (with a site
    // number in force) gives -1 again.
    wv::dl::site_set_reader([] { return int32_t{5}; });
    // nblob_assign_const leaves bytes 1 to 8 of the new head at 0xFF, the value every check below
    // expects to survive.
    nstr *c = make("");
    ASSERT_EQ(nblob_assign_const(ctx(), mo(), c, "data", 4), 0);
    const std::vector<uint8_t> none(8, 0xFF);
    std::vector<uint8_t> rec(128, 0);
    int32_t code = 1;
    int32_t len = nstr_lob_to_rec_fld(ctx(), reinterpret_cast<const uint8_t *>(c->data), c->len,
                                      rec.data(), &code);
    ASSERT_GT(len, 0);
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 1, rec.begin() + 9), none);
    nstr *back = make("");
    ASSERT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), back, uint32_t(len), rec.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(back->data + 1, back->data + 9), none);
    uint8_t hdr[32] = {};
    ASSERT_EQ(nstr_lob_hdr_to_rec_fld(reinterpret_cast<const uint8_t *>(c->data), hdr), 13u);
    EXPECT_EQ(std::vector<uint8_t>(hdr + 1, hdr + 9), none);
    // A real id still loses the site number.
    memset(back->data + 1, 0x11, 6);
    back->data[7] = 5;
    back->data[8] = 0;
    ASSERT_EQ(nstr_lob_hdr_to_rec_fld(reinterpret_cast<const uint8_t *>(back->data), hdr), 13u);
    EXPECT_EQ(hdr[6], 0x11);
    EXPECT_EQ(hdr[7], 0);
}

// Each damaged record must fail with -9114 pushed and the target NULL. A kind-1 record claims 9
// in-row bytes but carries 1. A kind-2 record is 10 bytes, under the 21 used elsewhere. A record
// of kind 9 is refused.
TEST_F(Lob, DamagedAndOverlongLocators)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> rec;
    } cases[] = {
        {"kind 1 claims more", {1, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'x'}},
        {"kind 2 short", std::vector<uint8_t>(10, 2)},
        {"unknown kind", std::vector<uint8_t>(21, 9)},
    };
    for (const Case &c : cases) {
        s->clear();
        nstr *t = make("");
        EXPECT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), t, uint32_t(c.rec.size()), c.rec.data()),
                  -9114)
            << c.what;
        EXPECT_EQ(s->top_code(), -9114);
        EXPECT_EQ(t->flag, 0u);
    }
    // A value form whose in-row length passes its bytes.
    std::vector<uint8_t> loc(50, 0);
    loc[0] = 1;
    loc[9] = 200;
    std::vector<uint8_t> rec(DOP_LOB_REC_MAX, 0xEE);
    int32_t code = 0;
    // A 50-byte locator claiming 200 in-row bytes returns -1 with -9114 in code, and the
    // still-0xEE first byte shows nothing was written.
    EXPECT_EQ(nstr_lob_to_rec_fld(ctx(), loc.data(), 50, rec.data(), &code), -1);
    EXPECT_EQ(code, -9114);
    EXPECT_EQ(rec[0], 0xEE);
    // 65,535 bytes of record form: refused before anything is written.
    std::vector<uint8_t> big(47 + 65522, 'b');
    big[0] = 1;
    uint32_t n = 65522;
    memcpy(&big[9], &n, 4);
    EXPECT_EQ(nstr_lob_to_rec_fld(ctx(), big.data(), uint32_t(big.size()), rec.data(), &code), -2);
    EXPECT_EQ(code, -6124);
    EXPECT_EQ(s->top_code(), -6124);
    EXPECT_EQ(rec[0], 0xEE);
    n = 65521;
    memcpy(&big[9], &n, 4);
    EXPECT_EQ(nstr_lob_to_rec_fld(ctx(), big.data(), uint32_t(big.size()) - 1, rec.data(), &code),
              65534);
}

int32_t g_hook_rc = 0;
int32_t g_hook_dir = -1;
// Records the direction it is called with and returns g_hook_rc, so a test can make the host hook
// fail.
int32_t lob_hook(sess_ctx *, const uint8_t *, uint32_t, int32_t dir, int32_t *)
{
    g_hook_dir = dir;
    return g_hook_rc;
}
// Returned when the host is asked for its node number; 0x0102 shows byte order, low byte first.
uint16_t node_seq()
{
    return 0x0102;
}
// Reports 2 for PARA_WPC_MODE and 0 for every other parameter, which the tests use to switch the
// cluster behaviour on.
int32_t wpc_reader(sess_ctx *, int32_t index)
{
    return index == wv::dl::PARA_WPC_MODE ? 2 : 0;
}

// A 21-byte kind-2 record with id bytes 0xAB. While the hook returns -2255, reading the record
// fails with that code pushed, after the hook saw direction 1. Writing a kind-2 locator returns -1
// with the code in code and direction 0. Once the hook passes, byte 7 stays 0 until both node_seq
// and WPC mode are in force. Then bytes 7 and 8 hold 0x0102 low byte first, and the record form
// clears them again.
TEST_F(Lob, HostHookAndNodeSequence)
{
    std::vector<uint8_t> rec(21, 0);
    rec[0] = 2;
    memset(&rec[1], 0xAB, 6);
    global_dta_hook.lob_hook = lob_hook;
    g_hook_rc = -2255;
    nstr *t = make("");
    EXPECT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), t, 21, rec.data()), -2255);
    EXPECT_EQ(g_hook_dir, 1);
    EXPECT_EQ(s->top_code(), -2255);
    std::vector<uint8_t> out(64);
    int32_t code = 0;
    std::vector<uint8_t> loc(47, 0);
    loc[0] = 2;
    EXPECT_EQ(nstr_lob_to_rec_fld(ctx(), loc.data(), 47, out.data(), &code), -1);
    EXPECT_EQ(code, -2255);
    EXPECT_EQ(g_hook_dir, 0);
    g_hook_rc = 0;
    // Outside the cluster the blob id keeps its top bits clear; inside, the
    // host's node number goes there.
    ASSERT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), t, 21, rec.data()), 0);
    EXPECT_EQ(uint8_t(t->data[7]), 0);
    global_dta_hook.node_seq = node_seq;
    wv::dl::para_set_reader(wpc_reader);
    ASSERT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), t, 21, rec.data()), 0);
    EXPECT_EQ(uint8_t(t->data[7]), 0x02);
    EXPECT_EQ(uint8_t(t->data[8]), 0x01);
    EXPECT_EQ(uint8_t(t->data[6]), 0xAB);
    EXPECT_EQ(nstr_lob_to_rec_fld(ctx(), reinterpret_cast<const uint8_t *>(t->data), t->len,
                                  out.data(), &code),
              21);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[6], 0xAB);
}

// The site number handed out by site_reader; -1 as the cases use it means none configured.
int32_t g_site = -1;
int32_t site_reader()
{
    return g_site;
}
// Answers 0 for every parameter, so WPC mode is off.
int32_t no_wpc_reader(sess_ctx *, int32_t)
{
    return 0;
}

TEST_F(Lob, NodeSequenceFromTheClusterConfiguration)
{
    // The cluster configuration's site number goes into the blob id, in the
    // cluster's roles or not; without one the host's slot answers, and only
    // inside the cluster. The record form never keeps it.
    std::vector<uint8_t> rec(21, 0);
    rec[0] = 2;
    memset(&rec[1], 0xAB, 6);
    global_dta_hook.node_seq = node_seq;
    wv::dl::site_set_reader(site_reader);
    struct Case {
        int32_t site;
        bool wpc;
        uint16_t top;
    };
    const Case cases[] = {
        {3, false, 3},  {0x0203, true, 0x0203}, {0x7FFE, false, 0x7FFE},
        {-1, false, 0}, {-1, true, 0x0102},     {0xFFFF, false, 0},
    };
    // One target is reused, so each case overwrites the previous blob id.
    nstr *t = make("");
    // Trace: site 3 gives 3 with or without WPC mode, and 0x7FFE gives 0x7FFE. Site -1 gives 0
    // outside WPC mode and the host's 0x0102 inside it. 0xFFFF gives 0 like no site. Bytes 7 and 8
    // take the value low byte first, and byte 6 of the id is never touched.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.site);
        g_site = c.site;
        wv::dl::para_set_reader(c.wpc ? wpc_reader : no_wpc_reader);
        ASSERT_EQ(nstr_lob_assign_const_ex(ctx(), mo(), t, 21, rec.data()), 0);
        EXPECT_EQ(uint8_t(t->data[6]), 0xAB);
        EXPECT_EQ(uint8_t(t->data[7]), c.top & 0xFF);
        EXPECT_EQ(uint8_t(t->data[8]), c.top >> 8);
        std::vector<uint8_t> out(64);
        int32_t code = 0;
        ASSERT_EQ(nstr_lob_to_rec_fld(ctx(), reinterpret_cast<const uint8_t *>(t->data), t->len,
                                      out.data(), &code),
                  21);
        EXPECT_EQ(out[7], 0);
        EXPECT_EQ(out[8], 0);
    }
}

} // namespace
} // namespace nstr_ops_test
