// The number format compiler's records and steps, the writers by kind and
// their text edits, and the TO_NUMBER scan, each called by its exported
// name: what a host that drives the steps itself relies on.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include "nfmt_support.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"
#include "xdec_support.h"

namespace
{

using xdtest::Compiled;
using xdtest::dec;
using xdtest::text;

// Copies a group's element array into a vector so that a whole group compares in one EXPECT_EQ. A
// null group gives an empty vector, so an absent fraction or zero group compares as {}.
std::vector<int32_t> grp_elems(const num_to_char_fmt_grp *g)
{
    return g == nullptr ? std::vector<int32_t>{}
                        : std::vector<int32_t>(g->elems, g->elems + g->n_elems);
}

// Compiles one format of each kind and checks the record it builds. The integer part is a linked
// list of groups, cut at each separator, and the fraction has a group of its own. X formats keep
// their leading zeros apart from the X run. V splits the digits like a point does. Prefix and
// postfix elements are collected as bit sets.
TEST(NumFormatRecords, GroupsOfEachKind)
{
    {
        // The comma cuts the integer part into three groups: the leading 9, the comma alone, and
        // the three 9s after it. The point closes the integer part, and the two digits after it
        // form frac_grp.
        Compiled c("9,999.99");
        ASSERT_EQ(c.rc, 0);
        const num_to_char_fmt *f = c.fmt;
        EXPECT_EQ(f->kind, NFMT_KIND_COMMON);
        EXPECT_EQ(f->sep_kind, 1);
        EXPECT_EQ(f->dec_kind, 1);
        ASSERT_EQ(f->n_int_grps, 3);
        const num_to_char_fmt_grp *g = f->int_first;
        EXPECT_EQ(grp_elems(g), std::vector<int32_t>({NFMT_9}));
        EXPECT_EQ(grp_elems(g->next), std::vector<int32_t>({NFMT_COMMA}));
        EXPECT_EQ(grp_elems(g->next->next), std::vector<int32_t>({NFMT_9, NFMT_9, NFMT_9}));
        EXPECT_EQ(g->next->next, f->int_last);
        EXPECT_EQ(f->int_last->prev, g->next);
        EXPECT_EQ(f->int_last->next, nullptr);
        EXPECT_EQ(grp_elems(f->frac_grp), std::vector<int32_t>({NFMT_9, NFMT_9}));
        // The context saw every element in format order.
        EXPECT_EQ(c.ctx->n_elems, 8);
        // Worked order: 9 , 9 9 9 . 9 9 gives eight elements, with the point at index 5.
        EXPECT_EQ(c.ctx->elems[5], NFMT_DOT);
    }
    {
        // The leading 0 goes into x_zero_grp and the three X into x_grp. x_upper is 1 for this
        // all-upper-case run.
        Compiled c("0XXX");
        ASSERT_EQ(c.rc, 0);
        EXPECT_EQ(c.fmt->kind, NFMT_KIND_X);
        EXPECT_EQ(grp_elems(c.fmt->x_zero_grp), std::vector<int32_t>({NFMT_0}));
        EXPECT_EQ(grp_elems(c.fmt->x_grp), std::vector<int32_t>({NFMT_X, NFMT_X, NFMT_X}));
        EXPECT_EQ(c.fmt->x_upper, 1);
        EXPECT_EQ(c.ctx->phase, 5);
    }
    {
        // The digits on each side of V are split the way a point splits them: 99 becomes the one
        // integer group and 9 becomes frac_grp.
        Compiled c("99V9");
        ASSERT_EQ(c.rc, 0);
        EXPECT_EQ(c.fmt->kind, NFMT_KIND_V);
        ASSERT_EQ(c.fmt->n_int_grps, 1);
        EXPECT_EQ(grp_elems(c.fmt->int_first), std::vector<int32_t>({NFMT_9, NFMT_9}));
        EXPECT_EQ(grp_elems(c.fmt->frac_grp), std::vector<int32_t>({NFMT_9}));
    }
    {
        // The second argument supplies the decimal character first and the group character second,
        // as the dec_char ',' and group_char '.' checks show. FM and $ are OR-ed into prefix_set,
        // and EEEE goes to postfix_set.
        Compiled c("FM$9D9EEEE", ",.");
        ASSERT_EQ(c.rc, 0);
        EXPECT_EQ(c.fmt->prefix_set, NFMT_FM | NFMT_DOLLAR);
        EXPECT_EQ(c.fmt->postfix_set, NFMT_EEEE);
        EXPECT_EQ(c.fmt->dec_char, ',');
        EXPECT_EQ(c.fmt->group_char, '.');
    }
}

// Builds each record with its exported constructor on a heap laid over a stack buffer. It checks
// their defaults, then drives one compile step by hand, and finally runs the tokenizer over a
// context's own text.
TEST(NumFormatRecords, CreatedRecordsAndManualSteps)
{
    alignas(16) uint8_t buf[8096];
    // The heap is given the caller's buffer and its size. It must be freed before buf leaves
    // scope.
    mem_heap *heap =
        mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(heap, nullptr);
    num_to_char_fmt *f = num_to_char_fmt_create(nullptr, heap);
    num_to_char_fmt_ctx *c = num_to_char_fmt_ctx_create(nullptr, heap);
    num_to_char_fmt_grp *g = num_to_char_new_fmt_grp(nullptr, heap);
    ASSERT_TRUE(f != nullptr && c != nullptr && g != nullptr);
    // A fresh format has no kind, ',' as group and '.' as decimal character, "CNY" as ISO currency
    // and the global local_currency. Its context starts in phase 1.
    EXPECT_EQ(f->kind, NFMT_KIND_NONE);
    EXPECT_EQ(f->group_char, ',');
    EXPECT_EQ(f->dec_char, '.');
    EXPECT_STREQ(f->iso_currency, "CNY");
    EXPECT_STREQ(f->local_currency, local_currency);
    EXPECT_EQ(c->phase, 1);
    EXPECT_EQ(c->heap, heap);
    EXPECT_EQ(g->n_elems, 0);
    EXPECT_EQ(g->next, nullptr);

    // One step by hand: a '9' at the start opens the body and a group.
    c->flag = NFMT_9;
    // Sets the fields this step reads: the element in flag, its class 2, and a one-character text
    // whose pos already equals text_len.
    c->cls = 2;
    c->text_len = 1;
    c->pos = 1;
    // A leading 9 moves the context from phase 1 to phase 3 and opens cur_grp holding that one
    // element.
    EXPECT_EQ(num_to_char_fmt_str_parse_low(nullptr, c, f), 0);
    EXPECT_EQ(c->phase, 3);
    ASSERT_NE(c->cur_grp, nullptr);
    EXPECT_EQ(c->cur_grp->n_elems, 1);
    // Closing the body turns the open group into the only integer group and fixes the kind as
    // COMMON.
    EXPECT_EQ(num_to_char_fmt_after_body_parse(c, f, 0), 0);
    EXPECT_EQ(f->kind, NFMT_KIND_COMMON);
    EXPECT_EQ(f->n_int_grps, 1);

    // The tokenizer over a context's text.
    num_to_char_fmt *f2 = num_to_char_fmt_create(nullptr, heap);
    num_to_char_fmt_ctx *c2 = num_to_char_fmt_ctx_create(nullptr, heap);
    // The context text is not NUL-terminated. Its length is carried by text_len alone.
    memcpy(c2->text, "S999", 4);
    c2->text_len = 4;
    // The tokenizer reads c2->text by itself. The S lands in prefix_set, and the 999 makes the
    // format COMMON.
    EXPECT_EQ(num_to_char_fmt_str_parse(nullptr, c2, f2), 0);
    EXPECT_EQ(f2->prefix_set, NFMT_S);
    EXPECT_EQ(f2->kind, NFMT_KIND_COMMON);
    mem_heap_free(nullptr, heap);
}

// The exported constructors hand out zero-filled records even over a
// heap buffer that held other data, whatever the compiler's own nodes do.
TEST(NumFormatRecords, CreatedRecordsAreZeroFilled)
{
    alignas(16) uint8_t buf[8096];
    // Filling the buffer with 0xAB makes any field the constructors leave unset show up as
    // non-zero.
    memset(buf, 0xAB, sizeof buf);
    mem_heap *heap =
        mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__, __LINE__, 0, 0);
    ASSERT_NE(heap, nullptr);
    const num_to_char_fmt_ctx *c = num_to_char_fmt_ctx_create(nullptr, heap);
    const num_to_char_fmt_grp *g = num_to_char_new_fmt_grp(nullptr, heap);
    ASSERT_TRUE(c != nullptr && g != nullptr);
    for (int32_t e : g->elems)
        EXPECT_EQ(e, 0);
    for (int32_t e : c->elems)
        EXPECT_EQ(e, 0);
    for (char ch : c->text)
        EXPECT_EQ(ch, 0);
    EXPECT_EQ(c->n_elems, 0);
    EXPECT_EQ(c->cur_grp, nullptr);
    EXPECT_EQ(c->phase, 1);
    mem_heap_free(nullptr, heap);
}

// Runs of digits, the commonest elements, where they may stand and where
// not, and what the context holds after them.
TEST(NumFormatRecords, DigitRuns)
{
    // One compile case: the format, the expected return code, and, on success, the element lists
    // of the integer groups in order.
    struct Case {
        std::string format;
        int32_t rc;
        std::vector<std::vector<int32_t>> int_grps; // the integer part's nodes
    };
    // A run of 75 nines stays a single group of 75 elements.
    const std::vector<int32_t> n75(75, NFMT_9);
    const Case cases[] = {
        {std::string(75, '9'), 0, {n75}},
        {"S0990", 0, {{NFMT_0, NFMT_9, NFMT_9, NFMT_0}}},
        {"$99G090D9", 0, {{NFMT_9, NFMT_9}, {NFMT_G}, {NFMT_0, NFMT_9, NFMT_0}}},
        {"99MI9", -6129, {}},  // a digit after the postfix
        {"0099X", -6129, {}},  // only zeros lead an X
        {"9.99.9", -6129, {}}, // a second point ends no run
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.format);
        Compiled c(k.format);
        ASSERT_EQ(c.rc, k.rc);
        if (k.rc != 0)
            continue;
        std::vector<std::vector<int32_t>> got;
        const num_to_char_fmt_grp *g = c.fmt->int_first;
        // Walks at most n_int_grps nodes and stops early on a null next, so a list shorter than
        // its count yields fewer groups and fails the comparison.
        for (int32_t i = 0; i < c.fmt->n_int_grps && g != nullptr; i++, g = g->next)
            got.push_back(grp_elems(g));
        EXPECT_EQ(got, k.int_grps);
        // After every successful compile the tokenizer has consumed the whole text and holds no
        // pending token. The last element recorded in the context equals its current flag.
        EXPECT_EQ(c.ctx->pos, c.ctx->text_len);
        EXPECT_EQ(c.ctx->token_len, 0);
        EXPECT_EQ(c.ctx->elems[c.ctx->n_elems - 1], c.ctx->flag);
    }
    // Leading zeros of an X format stay a group of their own.
    Compiled x("00xX");
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(grp_elems(x.fmt->x_zero_grp), std::vector<int32_t>({NFMT_0, NFMT_0}));
    EXPECT_EQ(grp_elems(x.fmt->x_grp), std::vector<int32_t>({NFMT_X, NFMT_X}));
    // All four elements, 0 0 x X, are recorded even though they are split across two groups.
    EXPECT_EQ(x.ctx->n_elems, 4);
}

// Each failure goes on the error stack under the function that found it,
// then under the compile entry.
TEST(NumFormatRecords, FailuresNameTheirFunction)
{
    // Each format fails with -6129. The first stack entry must name the function given in finder,
    // and the entry after it names the compile entry.
    const struct {
        const char *format;
        const char *finder; // null: found by the completion check alone
    } cases[] = {
        {"9,999D99", "num_to_char_fmt_body_parse"},
        {"XX0", "num_to_char_fmt_body_parse"},
        {"$XX", "num_to_char_fmt_body_parse"},
        {"9Z", "num_to_char_fmt_str_parse"},
        {"RN9", "num_to_char_fmt_prefix_parse"},
        {"$$999", "num_to_char_fmt_prefix_parse"},
        {"999MIS", "num_to_char_fmt_postfix_parse"},
        {"9C9", "num_to_char_fmt_str_parse_low"},
        {"B9B99", "num_to_char_prefix_fmt_restrict_check"},
        {"FM", nullptr},
    };
    // The converter and the error system are set up before any error stack is used, and they are
    // torn down in reverse order at the end.
    ucvt_init();
    ASSERT_EQ(wverr_sys_init(0, 0), 0);
    for (const auto &tc : cases) {
        // A fresh session and error stack per case keeps the names pushed by one case out of the
        // next.
        sess_ctx ctx{};
        wverr_stk stk{};
        wverr_stk_init_ex(&ctx, &stk, 1);
        alignas(16) uint8_t buf[8096];
        mem_heap *heap = mem_heap_create_low2(nullptr, nullptr, nullptr, sizeof buf, buf, __FILE__,
                                              __LINE__, 0, 0);
        num_to_char_fmt *f = nullptr;
        num_to_char_fmt_ctx *c = nullptr;
        EXPECT_EQ(xdec_to_char_fmt_parse(&ctx, tc.format, static_cast<uint32_t>(strlen(tc.format)),
                                         &f, &c, heap, nullptr),
                  -6129)
            << tc.format;
        // Collects the function names in stack order. For "FM" only the compile entry is expected,
        // because there no step function reports the failure.
        std::vector<std::string> names;
        for (uint32_t i = 0; i < stk.n_items; i++)
            names.emplace_back(stk.items[i].func_name);
        std::vector<std::string> want;
        if (tc.finder != nullptr)
            want.emplace_back(tc.finder);
        want.emplace_back("xdec_to_char_fmt_parse");
        EXPECT_EQ(names, want) << tc.format;
        mem_heap_free(nullptr, heap);
    }
    wverr_sys_deinit();
    ucvt_deinit();
}

// Each restriction check takes the newly read element and the bit set of elements already seen,
// and returns 0 or -6129. Order matters: B read after S passes, while S read after B fails. A
// digit passes even against -1, a set with every bit on.
TEST(NumFormatRecords, RestrictionChecks)
{
    using Check = int32_t (*)(int32_t, int32_t);
    const struct {
        Check check;
        int32_t flag;
        int32_t set;
        int32_t rc;
    } cases[] = {
        {num_to_char_prefix_fmt_restrict_check, NFMT_DOLLAR, NFMT_C, -6129},
        {num_to_char_prefix_fmt_restrict_check, NFMT_DOLLAR, 0, 0},
        {num_to_char_prefix_fmt_restrict_check, NFMT_S, NFMT_B, -6129},
        {num_to_char_prefix_fmt_restrict_check, NFMT_FM, NFMT_TM9, -6129},
        {num_to_char_prefix_fmt_restrict_check, NFMT_B, NFMT_S, 0},
        {num_to_char_prefix_fmt_restrict_check, NFMT_9, -1, 0},
        {num_to_char_postfix_fmt_prefix_restrict_check, NFMT_DOLLAR, NFMT_MI, -6129},
        {num_to_char_postfix_fmt_prefix_restrict_check, NFMT_S, NFMT_S, -6129},
        {num_to_char_postfix_fmt_prefix_restrict_check, NFMT_EEEE, NFMT_S, 0},
        {num_to_char_postfix_fmt_postfix_restrict_check, NFMT_EEEE, NFMT_S, -6129},
        {num_to_char_postfix_fmt_postfix_restrict_check, NFMT_B, NFMT_EEEE, -6129},
        {num_to_char_postfix_fmt_postfix_restrict_check, NFMT_B, NFMT_S, 0},
        {num_to_char_postfix_fmt_postfix_restrict_check, NFMT_MI, NFMT_PR, -6129},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(tc.check(tc.flag, tc.set), tc.rc) << tc.flag << " with " << tc.set;
    // The body check works on a compiled format: an X-kind format is refused and a common one
    // accepted.
    Compiled x("XX"), common("99");
    EXPECT_EQ(num_to_char_postfix_fmt_body_restrict_check(x.fmt), -6129);
    EXPECT_EQ(num_to_char_postfix_fmt_body_restrict_check(common.fmt), 0);
}

// nls_get_name_tok returns the offset of the '=' that ends the name, or -1. In "  NLS_CURRENCY =
// x" the two blanks, twelve letters and one blank put '=' at 15. An empty name before '=', a
// missing '=', or a name that does not fit with its terminator in size gives -1. For example,
// "abcde" with size 5 fails while "abcd" passes.
TEST(NumFormatNls, TokenReaders)
{
    const struct {
        const char *text;
        int32_t size;
        int32_t rc;
        const char *name;
    } names[] = {
        {"  NLS_CURRENCY = x", 32, 15, "NLS_CURRENCY"},
        {"", 32, 0, ""},
        {"=x", 32, -1, nullptr},
        {"abc", 32, -1, nullptr},
        {"   ", 32, -1, nullptr},
        {"abcd=1", 5, 4, "abcd"},
        {"abcde=1", 5, -1, nullptr},
    };
    // The name buffer starts as "?", so a return without any write would fail the string check.
    for (const auto &tc : names) {
        char name[64] = "?";
        EXPECT_EQ(nls_get_name_tok(tc.text, name, tc.size), tc.rc) << tc.text;
        if (tc.name != nullptr) {
            EXPECT_STREQ(name, tc.name) << tc.text;
        }
    }
    // nls_get_val_tok returns the offset just past the value and the blanks after it. In "=
    // 'it''s'  X=1" that is X at offset 11, and the doubled quote inside quotes reads as one
    // quote. A missing closing quote, a quote inside an unquoted value, a text without '=', or a
    // value that does not fit size with its terminator gives -1.
    const struct {
        const char *text;
        int32_t size;
        int32_t rc;
        const char *value;
    } values[] = {
        {"= 'it''s'  X=1", 129, 11, "it's"},
        {"=abc def", 129, 5, "abc"},
        {"=", 129, 1, ""},
        {"=''", 129, 3, ""},
        {"='abc", 129, -1, nullptr},
        {"=a'b", 129, -1, nullptr},
        {"x", 129, -1, nullptr},
        {"=abcd", 4, -1, nullptr},
        {"=abc", 4, 4, "abc"},
    };
    for (const auto &tc : values) {
        char value[200] = "?";
        EXPECT_EQ(nls_get_val_tok(tc.text, value, tc.size), tc.rc) << tc.text;
        if (tc.value != nullptr) {
            EXPECT_STREQ(value, tc.value) << tc.text;
        }
    }
    char v[16];
    // The quoted reader starts at the given offset, which must hold the quote. Started at 1 it
    // returns the end offset 5. Started at 0 it finds 'x' and returns -1.
    EXPECT_EQ(nls_get_val_tok_with_quote("x'ab'", 1, v, sizeof v), 5);
    EXPECT_STREQ(v, "ab");
    EXPECT_EQ(nls_get_val_tok_with_quote("x'ab'", 0, v, sizeof v), -1);
    // The unquoted reader started at 3 in "ab cd" takes "cd" and returns 5, the text's end.
    EXPECT_EQ(nls_get_val_tok_without_quote("ab cd", 3, v, sizeof v), 5);
    EXPECT_STREQ(v, "cd");
}

// Builds a run of n blanks for the expected texts below.
std::string spaces(size_t n)
{
    return std::string(n, ' ');
}

// Calls each writer on a format of its own kind. A format of another kind, such as RN through the
// common writer or 999 through the TM writer, returns -6129. In the traced cases, -123.456 under
// 9999 gives " 123": the unused leading digit position is blank and this writer writes no minus.
// An overflow fills one position more than the digits, so 123456 under 999 gives four '#', and 255
// under a single X gives "##".
TEST(NumFormatOut, WritersByKind)
{
    using Writer = int32_t (*)(const xdec *, const num_to_char_fmt *, char *);
    const struct {
        Writer w;
        const char *format;
        const char *value;
        int32_t rc;
        std::string text;
    } cases[] = {
        {xdec_to_char_by_common_fmt, "999.99", "123.456", 0, "123.46"},
        {xdec_to_char_by_common_fmt, "9999", "-123.456", 0, " 123"},
        {xdec_to_char_by_common_fmt, "99V99", "12.345", 0, "1235"},
        {xdec_to_char_by_common_fmt, "999", "123456", 0, "####"},
        {xdec_to_char_by_common_fmt, "RN", "5", -6129, ""},
        {xdec_to_char_by_tm_fmt, "TM9", "123.45", 0, "123.45"},
        {xdec_to_char_by_tm_fmt, "TME", "123.45", 0, "1.2345E+02"},
        {xdec_to_char_by_tm_fmt, "999", "1", -6129, ""},
        {xdec_to_char_by_x_fmt, "XX", "255", 0, " FF"},
        {xdec_to_char_by_x_fmt, "0xxx", "255", 0, " 00ff"},
        {xdec_to_char_by_x_fmt, "X", "255", 0, "##"},
    };
    for (const auto &tc : cases) {
        Compiled c(tc.format);
        ASSERT_EQ(c.rc, 0) << tc.format;
        const xdec x = dec(tc.value);
        char out[NFMT_OUT_MAX] = "?";
        EXPECT_EQ(tc.w(&x, c.fmt, out), tc.rc) << tc.format << " " << tc.value;
        if (tc.rc == 0) {
            EXPECT_EQ(out, tc.text) << tc.format << " " << tc.value;
        }
    }
    char out[NFMT_OUT_MAX];
    const xdec y = dec("1994");
    // The third argument picks upper case (1) or lower case (0). 1994 is MCMXCIV, seven letters,
    // padded on the left to 15 characters with 8 blanks.
    ASSERT_EQ(xdec_to_rnu_char(&y, out, 1), 0);
    EXPECT_EQ(std::string(out), spaces(8) + "MCMXCIV");
    ASSERT_EQ(xdec_to_rnu_char(&y, out, 0), 0);
    EXPECT_EQ(std::string(out), spaces(8) + "mcmxciv");
    const xdec big = dec("4000"), huge = dec("1E20");
    // 4000 gives a field of 15 '#', while 1E20 is refused with -6128.
    ASSERT_EQ(xdec_to_rnu_char(&big, out, 1), 0);
    EXPECT_EQ(std::string(out), std::string(15, '#'));
    EXPECT_EQ(xdec_to_rnu_char(&huge, out, 1), -6128);
}

// The EEEE writer fills the work area backwards from its end. pos comes in as the end offset and
// goes out as the text's first character. 1234.5 under 9.9EEEE is " 1.2E+03", eight characters.
// With only five characters of room it returns -6108 and leaves pos at 5.
TEST(NumFormatOut, ScientificIntoAWorkArea)
{
    Compiled c("9.9EEEE");
    ASSERT_EQ(c.rc, 0);
    const xdec x = dec("1234.5");
    char work[64];
    int32_t pos = sizeof work;
    ASSERT_EQ(xdec_to_char_eeee_rule_fmt(&x, c.fmt, work, &pos), 0);
    EXPECT_EQ(std::string(work + pos, sizeof work - pos), " 1.2E+03");
    pos = 5;
    EXPECT_EQ(xdec_to_char_eeee_rule_fmt(&x, c.fmt, work, &pos), -6108);
    EXPECT_EQ(pos, 5);
}

TEST(NumFormatOut, PrefixPostfixWithinCapacity)
{
    // Capacity counts the terminator. "   $5" has five characters, so capacity 6 fits it and 5
    // fails with the text unchanged. The $ is inserted right in front of the first digit. An
    // overflow text of '#' is kept as it is, but under $9 it gains one '#' for the dollar
    // position.
    const struct {
        const char *format;
        uint8_t sign;
        const char *in;
        uint32_t cap;
        int32_t rc;
        std::string out; // the text after, unchanged on failure
    } cases[] = {
        {"$999", XDEC_SIGN_POS, "  5", 64, 0, "   $5"},
        {"$999", XDEC_SIGN_POS, "  5", 6, 0, "   $5"},
        {"$999", XDEC_SIGN_POS, "  5", 5, -6108, "  5"},
        {"999MI", XDEC_SIGN_NEG, "123", 64, 0, "123-"},
        {"999PR", XDEC_SIGN_NEG, "123", 64, 0, "<123>"},
        {"C999", XDEC_SIGN_POS, "  5", 64, 0, spaces(7) + "CNY5"},
        {"9999", XDEC_SIGN_POS, "####", 64, 0, "####"},
        {"$9", XDEC_SIGN_POS, "##", 64, 0, "###"},
    };
    for (const auto &tc : cases) {
        Compiled c(tc.format);
        ASSERT_EQ(c.rc, 0);
        char text[64];
        strcpy(text, tc.in);
        EXPECT_EQ(xdec_to_char_process_prefix_postfix(tc.sign, c.fmt, text, tc.cap), tc.rc)
            << tc.format << " '" << tc.in << "' cap " << tc.cap;
        EXPECT_EQ(text, tc.out) << tc.format << " '" << tc.in << "' cap " << tc.cap;
    }
}

// Each edit works in place within a capacity that counts the terminator, and leaves the text
// unchanged when it fails.
TEST(NumFormatOut, TextEdits)
{
    char t[16];
    auto set = [&](const char *s) { strcpy(t, s); };
    set("abc");
    // ndec_append_prefix inserts at the given offset: "XY" at 1 in "abc" gives "aXYbc".
    EXPECT_EQ(ndec_append_prefix(t, 8, 1, "XY"), 0);
    EXPECT_STREQ(t, "aXYbc");
    set("abc");
    // Offset 4 lies past the three-character text. With capacity 5, "abc" plus "XY" and the
    // terminator needs 6. Both calls fail.
    EXPECT_EQ(ndec_append_prefix(t, 8, 4, "XY"), -6108);
    EXPECT_EQ(ndec_append_prefix(t, 5, 0, "XY"), -6108);
    EXPECT_STREQ(t, "abc");
    set("ab");
    uint32_t p = 1;
    // Inserts two blanks at offset 1 and advances the offset by the same count, from 1 to 3.
    EXPECT_EQ(ndec_append_prefix_n_blank(t, 8, &p, 2), 0);
    EXPECT_STREQ(t, "a  b");
    EXPECT_EQ(p, 3u);
    set("ab");
    EXPECT_EQ(ndec_append_postfix(t, 8, "cd"), 0);
    EXPECT_STREQ(t, "abcd");
    set("ab");
    // "ab" plus three '#' plus the terminator needs 6, so capacity 6 succeeds and 5 fails.
    EXPECT_EQ(ndec_append_postfix_n_char(t, 6, '#', 3), 0);
    EXPECT_STREQ(t, "ab###");
    set("ab");
    EXPECT_EQ(ndec_append_postfix_n_char(t, 5, '#', 3), -6108);
    EXPECT_STREQ(t, "ab");
}

// get_xdec_base10_weight is the power of ten of the leading digit: 1234.5 gives 3, 0.05 gives -2,
// and 0 gives 0. The after-round form keeps places digits after the leading one before measuring.
// 9.96 with 1 becomes 1.0E1, so 1. 9.94 stays 9.9, so 0. 99999 with 0 becomes 1E5, so 5. -9.5 with
// 0 becomes 1E1, so 1.
TEST(NumFormatOut, DecimalExponentAndDigits)
{
    const struct {
        const char *value;
        int32_t weight;
        uint32_t places;
        int32_t after_round;
    } cases[] = {
        {"1234.5", 3, 1, 3},   {"0.05", -2, 0, -2}, {"5", 0, 0, 0},         {"50", 1, 0, 1},
        {"-0.004", -3, 0, -3}, {"0", 0, 3, 0},      {"1E100", 100, 1, 100}, {"9.96", 0, 1, 1},
        {"9.94", 0, 1, 0},     {"99999", 4, 0, 5},  {"-9.5", 0, 0, 1},
    };
    for (const auto &tc : cases) {
        const xdec x = dec(tc.value);
        EXPECT_EQ(get_xdec_base10_weight(&x), tc.weight) << tc.value;
        EXPECT_EQ(get_xdec_base10_weight_after_round(&x, tc.places), tc.after_round) << tc.value;
    }
    const struct {
        const char *value;
        const char *digits;
        uint32_t int_len;
    } texts[] = {{"123.45", "12345", 3},
                 {"0.05", "05", 0},
                 {"0", "", 0},
                 {"-7", "7", 1},
                 {"1E3", "1000", 4}};
    for (const auto &tc : texts) {
        const xdec x = dec(tc.value);
        char buf[64];
        uint32_t n = 99;
        // Writes the digits without point or sign and sets n to the count of integer digits: 0.05
        // gives "05" with 0, and 0 gives "" with 0. A capacity equal to the digit count leaves no
        // room for the terminator and returns -6108.
        ASSERT_EQ(xdec_to_char2_without_dot(&x, buf, sizeof buf, &n), 0) << tc.value;
        EXPECT_STREQ(buf, tc.digits);
        EXPECT_EQ(n, tc.int_len);
        EXPECT_EQ(xdec_to_char2_without_dot(&x, buf, static_cast<uint32_t>(strlen(tc.digits)), &n),
                  -6108);
    }
}

// trunc_or_fill rounds or pads the digit string to places fraction digits and may grow the integer
// count. "99996" with 2 integer digits is 99.996, which becomes 100.00, so "10000" with 3. "995"
// with no integer digits becomes 1.00, so "100" with 1. "005" rounds up to "01", while "0049"
// truncates to "00".
TEST(NumFormatOut, DigitStrings)
{
    const struct {
        const char *digits;
        uint32_t int_len;
        uint32_t places;
        const char *want;
        uint32_t want_int;
    } cases[] = {
        {"123456", 3, 2, "12346", 3}, {"123", 3, 2, "12300", 3}, {"99996", 2, 2, "10000", 3},
        {"0049", 0, 2, "00", 0},      {"005", 0, 2, "01", 0},    {"", 0, 0, "", 0},
        {"995", 0, 2, "100", 1},      {"12", 2, 0, "12", 2},
    };
    for (const auto &tc : cases) {
        char d[32];
        strcpy(d, tc.digits);
        uint32_t ilen = tc.int_len;
        ASSERT_EQ(xdec_to_char_trunc_or_fill(d, sizeof d, &ilen, tc.places), 0) << tc.digits;
        EXPECT_STREQ(d, tc.want) << tc.digits;
        EXPECT_EQ(ilen, tc.want_int) << tc.digits;
    }
    char d[8] = "999";
    uint32_t len = 3;
    // Adds one to the digit string in place. A carry out of all nines returns 1 and lengthens
    // "999" to "1000".
    EXPECT_EQ(xdec_to_char_trunc_or_fill_low(d, &len), 1);
    EXPECT_STREQ(d, "1000");
    // Adding two zeros to the four digits within capacity 6 needs 7 with the terminator, so it
    // returns -6108.
    EXPECT_EQ(xdec_to_char_fill_tail_zero(d, 6, 2), -6108);
    strcpy(d, "00");
    uint32_t ilen = 1;
    // "00" with one integer digit becomes "0" with no integer digits, and the call returns 1.
    // "0010" returns 0.
    EXPECT_EQ(xdec_to_char_trunc_deal_zero(d, &ilen), 1);
    EXPECT_STREQ(d, "0");
    EXPECT_EQ(ilen, 0u);
    strcpy(d, "0010");
    EXPECT_EQ(xdec_to_char_trunc_deal_zero(d, &ilen), 0);
    // A valid digit may be a 0, as in " -.0 ". has_digit_not_zero asks for a digit other than 0,
    // so " 0.00" gives 0.
    EXPECT_EQ(xdec_to_char_has_valid_digit(" -.0 "), 1);
    EXPECT_EQ(xdec_to_char_has_valid_digit(" -. "), 0);
    EXPECT_EQ(xdec_to_char_has_digit_not_zero(" 0.00"), 0);
    EXPECT_EQ(xdec_to_char_has_digit_not_zero(" 0.01"), 1);

    // The mantissa: rounded to places, 10 becoming 1 with one more exponent.
    const struct {
        const char *value;
        int32_t round;
        uint32_t places;
        const char *m;
        int32_t exp;
    } mants[] = {
        {"1234.5", 1, 1, "12", 3},    {"9.96", 1, 1, "10", 1},        {"0", 1, 2, "000", 0},
        {"123.45", 0, 0, "12345", 2}, {"-0.00123", 1, 3, "1230", -3}, {"1E100", 1, 1, "10", 100},
    };
    for (const auto &tc : mants) {
        const xdec x = dec(tc.value);
        char m[64];
        uint32_t n = 0;
        int32_t e = 0;
        // Returns the mantissa digits without a point, and e is the exponent. With round 0 all
        // digits are kept unrounded ("12345", e 2). With round 1, places digits follow the leading
        // one, padded with zeros as in "1230" for -0.00123. 9.96 rounds to 10.0 and becomes "10",
        // meaning 1.0, with e 1.
        ASSERT_EQ(xdec_get_eeee_integer_decimal(&x, tc.round, tc.places, m, sizeof m, &n, &e), 0);
        EXPECT_STREQ(m, tc.m) << tc.value;
        EXPECT_EQ(n, strlen(tc.m)) << tc.value;
        EXPECT_EQ(e, tc.exp) << tc.value;
    }
    char m[8] = "9996";
    len = 4;
    // Keeping two of "9996" rounds 99 up to 100 and returns 1 for the carry into a new leading
    // digit.
    EXPECT_EQ(xdec_update_value_str(m, &len, 2), 1);
    EXPECT_STREQ(m, "100");
}

TEST(NumFormatOut, WriterPieces)
{
    // Compiles four formats that each exercise one writer piece. Their return codes are OR-ed, so
    // one assert covers them all.
    Compiled c("0,999.99"), v("99V99"), fm("FM9.909"), sci("9G9EEEE");
    ASSERT_EQ(c.rc | v.rc | fm.rc | sci.rc, 0);
    // In 0,999.99 a 0 element stands before position 1 but not before position 0. In 99V99 none
    // stands before position 2.
    EXPECT_EQ(xdec_to_char_fmt_has_zero_flag_before(c.fmt, 0), 0);
    EXPECT_EQ(xdec_to_char_fmt_has_zero_flag_before(c.fmt, 1), 1);
    EXPECT_EQ(xdec_to_char_fmt_has_zero_flag_before(v.fmt, 2), 0);
    char out[64];
    // Under 0,999 the leading 0 makes the integer part keep its zeros, so 5 becomes "0,005". Five
    // digits do not fit the four positions, and the call returns 1 instead of 0.
    EXPECT_EQ(xdec_to_char_integer(c.fmt, "5", 1, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "0,005");
    EXPECT_EQ(xdec_to_char_integer(c.fmt, "12345", 5, 0, out, sizeof out), 1);
    EXPECT_EQ(xdec_to_char_integer(c.fmt, "5", 2, 0, out, sizeof out), -6108);
    strcpy(out, "0,005");
    // The fraction is appended after a point. Under V it is appended with no point, so "12" and
    // "35" give "1235". At capacity 6, "1235" plus "35" and the terminator needs 7, so the call
    // fails and the text is unchanged.
    EXPECT_EQ(xdec_to_char_decimal(c.fmt, "25", out, sizeof out), 0);
    EXPECT_STREQ(out, "0,005.25");
    strcpy(out, "12");
    EXPECT_EQ(xdec_to_char_decimal(v.fmt, "35", out, sizeof out), 0);
    EXPECT_STREQ(out, "1235");
    EXPECT_EQ(xdec_to_char_decimal(v.fmt, "35", out, 6), -6108);
    EXPECT_STREQ(out, "1235");
    strcpy(out, "1E+03");
    // Traced: with 2 the group character goes in after the mantissa's digit, and a leading blank
    // is added: "1E+03" becomes " 1,E+03".
    EXPECT_EQ(xdec_to_char_integer_eeee_group(sci.fmt, out, sizeof out, 2), 0);
    EXPECT_STREQ(out, " 1,E+03");

    // The prefix and postfix pieces at the insertion point.
    Compiled cur("C999PR"), s("S999"), mi("999MI");
    strcpy(out, "  5");
    uint32_t p = 2;
    // The currency is inserted at p, offset 2, with the blank padding kept in front of it. p ends
    // at 6, on the 'C'.
    ASSERT_EQ(xdec_to_char_prefix_postfix_c_l_flag(cur.fmt, 0, out, sizeof out, &p), 0);
    EXPECT_STREQ(out, "      CNY5");
    EXPECT_EQ(p, 6u);
    // PR wraps the text from p to its end in angle brackets, so the '<' lands at offset 6.
    ASSERT_EQ(xdec_to_char_postfix_sign_flag(XDEC_SIGN_NEG, cur.fmt, 0, out, sizeof out, &p), 0);
    EXPECT_STREQ(out, "      <CNY5>");
    strcpy(out, "  5");
    p = 2;
    // S puts '-' at p right in front of the digit. The second call, with a fourth argument of 1,
    // leaves "   -5" with p at 3.
    ASSERT_EQ(xdec_to_char_prefix_sign_flag(XDEC_SIGN_NEG, s.fmt, 0, out, sizeof out, &p), 0);
    EXPECT_STREQ(out, "  -5");
    ASSERT_EQ(xdec_to_char_prefix_sign_flag(XDEC_SIGN_NEG, s.fmt, 1, out, sizeof out, &p), 0);
    EXPECT_STREQ(out, "   -5");
    EXPECT_EQ(p, 3u);
    strcpy(out, "123");
    p = 0;
    // A positive value under MI gets a trailing blank. Adding it to "123 " within capacity 5 needs
    // 6 with the terminator, so the call fails and the text is unchanged.
    ASSERT_EQ(xdec_to_char_postfix_sign_flag(XDEC_SIGN_POS, mi.fmt, 0, out, sizeof out, &p), 0);
    EXPECT_STREQ(out, "123 ");
    EXPECT_EQ(xdec_to_char_postfix_sign_flag(XDEC_SIGN_POS, mi.fmt, 0, out, 5, &p), -6108);
    EXPECT_STREQ(out, "123 ");
    strcpy(out, "   1.500 ");
    // Leading and trailing blanks go, and fraction zeros are dropped only back to the 0 element of
    // FM9.909, so "1.500" keeps "1.50".
    ASSERT_EQ(xdec_to_char_fm_trunc_blank_and_end_zero(fm.fmt, out, 1), 0);
    EXPECT_STREQ(out, "1.50");
}

TEST(NumFormatIn, ScanAndReadersByKind)
{
    // Kind 1 accepts decimal digits only. Kind 4 also takes hex letters in either case but not
    // 'g'.
    for (const auto &[kind, c, want] : std::vector<std::tuple<int32_t, char, int32_t>>{
             {1, '5', 1}, {1, 'a', 0}, {4, 'a', 1}, {4, 'F', 1}, {4, 'g', 0}, {1, ' ', 0}})
        EXPECT_EQ(char_to_dec_is_digit(kind, c), want) << kind << c;

    const struct {
        const char *format;
        const char *text;
        int32_t rc;
        const char *plain;
    } scans[] = {
        {"9,999.9", "1,234.5", 0, "1234.5"},
        {"9MI", "5-", 0, "-5"},
        {"$9", "-$5", 0, "-5"},
        {"999", "12a", -6128, nullptr},
        {"XX", "1,F", 0, "1F"},
        {"9.9EEEE", "1.5e3", 0, "1.5E3"},
        {"999", "", -6128, nullptr},
    };
    for (const auto &tc : scans) {
        Compiled c(tc.format);
        ASSERT_EQ(c.rc, 0);
        char t[64];
        strcpy(t, tc.text);
        uint16_t len = static_cast<uint16_t>(strlen(t));
        // Strips prefix and postfix elements and group characters, leaving plain number text that
        // is NUL-terminated and has len updated. A trailing MI becomes a leading '-', the $
        // disappears, and the exponent's 'e' is upper-cased. A stray letter or an empty text gives
        // -6128.
        EXPECT_EQ(char_to_dec_process_prefix_postfix(t, &len, sizeof t, c.fmt, ','), tc.rc)
            << tc.format << " " << tc.text;
        if (tc.plain != nullptr) {
            EXPECT_EQ(std::string(t, len), tc.plain);
            EXPECT_EQ(t[len], 0);
        }
    }

    Compiled common("9999.9"), hex("XXXXXXXXXXXXXXXXX");
    xdec out;
    EXPECT_EQ(char_to_dec_by_common_fmt("-1234.5", 7, common.fmt, &out), 0);
    EXPECT_EQ(text(out), text(dec("-1234.5")));
    EXPECT_EQ(char_to_dec_by_common_fmt("", 0, common.fmt, &out), -6128);
    // Hex text is read with letters of either case: "ff" is 255, printed as "2.55E2".
    EXPECT_EQ(char_to_dec_by_x_fmt("ff", 2, hex.fmt, &out), 0);
    EXPECT_EQ(text(out), "2.55E2");
    EXPECT_EQ(char_to_dec_by_x_fmt("fg", 2, hex.fmt, &out), -6128);
    EXPECT_EQ(char_to_dec_by_x_fmt("", 0, hex.fmt, &out), -6128);
    // The seventeen-X format is wide enough, so the value bounds the read: 7fffffffffffffff is
    // accepted and 8000000000000000 is refused with -6102.
    EXPECT_EQ(char_to_dec_by_x_fmt("7fffffffffffffff", 16, hex.fmt, &out), 0);
    EXPECT_EQ(char_to_dec_by_x_fmt("8000000000000000", 16, hex.fmt, &out), -6102);
}

TEST(NumFormatIn, ScanChecks)
{
    xdtest::LimitsGuard guard;
    // The cases set global_calc_var.compatible_mode themselves and put it back to 0 before each
    // later part.
    Compiled grouped("9,999.9"), zeros("0000"), sci("9.9EEEE"), dollar("$9MI"), hex("0XX");
    ASSERT_EQ(grouped.rc | zeros.rc | sci.rc | dollar.rc | hex.rc, 0);
    // In mode 0 a grouped format needs its group character at the format's place: "1,234" passes,
    // while "1234", "12,34" and "12345" fail. Under 0000 the text must fill every position, so
    // "12" fails and "0012" passes. Mode 7 accepts both "12,34" and "12".
    const struct {
        int32_t mode;
        const num_to_char_fmt *fmt;
        const char *groups;
        int32_t rc;
    } groups[] = {
        {0, grouped.fmt, "1,234", 0},     {0, grouped.fmt, "1234", -6128},
        {0, grouped.fmt, "12,34", -6128}, {7, grouped.fmt, "12,34", 0},
        {0, grouped.fmt, "12345", -6128}, {0, zeros.fmt, "12", -6128},
        {7, zeros.fmt, "12", 0},          {0, zeros.fmt, "0012", 0},
    };
    for (const auto &tc : groups) {
        global_calc_var.compatible_mode = tc.mode;
        EXPECT_EQ(char_to_dec_check_common_body_group(
                      tc.groups, static_cast<uint16_t>(strlen(tc.groups)), tc.fmt, ','),
                  tc.rc)
            << tc.groups << " mode " << tc.mode;
    }
    global_calc_var.compatible_mode = 0;
    // Against 9,999.9 a fraction of two digits fails. With -1 for both last arguments, five digits
    // pass and six fail.
    EXPECT_EQ(char_to_dec_check_common_body_len("1234.5", 6, grouped.fmt, -1, 4), 0);
    EXPECT_EQ(char_to_dec_check_common_body_len("1234.56", 7, grouped.fmt, -1, 4), -6128);
    EXPECT_EQ(char_to_dec_check_common_body_len("12345", 5, grouped.fmt, -1, -1), 0);
    EXPECT_EQ(char_to_dec_check_common_body_len("123456", 6, grouped.fmt, -1, -1), -6128);
    EXPECT_EQ(char_to_dec_check_common_body_len("1.5E3", 5, sci.fmt, 3, 1), 0);
    EXPECT_EQ(char_to_dec_check_common_body_len("15", 2, sci.fmt, 1, 5), -6128);
    // Under 0XX the leading zero is required, so "ff" fails with -6128. A common format given to
    // the X check fails with -6129.
    EXPECT_EQ(char_to_dec_x_body_check("0ff", 3, hex.fmt), 0);
    EXPECT_EQ(char_to_dec_x_body_check("ff", 2, hex.fmt), -6128);
    EXPECT_EQ(char_to_dec_x_body_check("ff", 2, grouped.fmt), -6129);

    // What the text showed against what the format requires.
    EXPECT_EQ(char_to_dec_check_prefix_postfix(dollar.fmt, NFMT_DOLLAR, 0), 0);
    EXPECT_EQ(char_to_dec_check_prefix_postfix(dollar.fmt, 0, 0), -6128);
    EXPECT_EQ(char_to_dec_check_prefix_postfix(sci.fmt, 0, 0), -6128);
    EXPECT_EQ(char_to_dec_check_prefix_postfix(sci.fmt, 0, NFMT_EEEE), 0);
    EXPECT_EQ(char_to_dec_check_prefix_postfix(dollar.fmt, NFMT_DOLLAR | NFMT_S, 0), 0);
    global_calc_var.compatible_mode = 2;
    EXPECT_EQ(char_to_dec_check_prefix_postfix(dollar.fmt, NFMT_DOLLAR | NFMT_S, 0), -6128);

    // Recording found elements: mode 2 holds their order to the tables.
    int32_t pre = NFMT_S, post = 0;
    // In mode 2, S is already in pre, so recording it again fails, and MI after that S fails too.
    // In mode 0 the duplicate S is accepted.
    EXPECT_EQ(char_to_dec_string_prefix_parse(NFMT_S, &pre, &post), -6128);
    EXPECT_EQ(char_to_dec_string_postfix_parse(NFMT_MI, &pre, &post), -6128);
    pre = 0;
    EXPECT_EQ(char_to_dec_string_prefix_parse(NFMT_DOLLAR, &pre, &post), 0);
    EXPECT_EQ(pre, NFMT_DOLLAR);
    EXPECT_EQ(char_to_dec_string_postfix_parse(NFMT_MI, &pre, &post), 0);
    EXPECT_EQ(post, NFMT_MI);
    global_calc_var.compatible_mode = 0;
    pre = NFMT_S;
    EXPECT_EQ(char_to_dec_string_prefix_parse(NFMT_S, &pre, &post), 0);
}

// The recognisers of a scan step, each on a scan placed where it applies.
TEST(NumFormatIn, ScanRecognisers)
{
    // Each recogniser returns 1 when it takes its element and then sets code to 0. Otherwise it
    // returns 0 and leaves code at 99.
    xdtest::LimitsGuard guard;
    global_calc_var.compatible_mode = 0;
    Compiled mi("9MI"), pr("9PR"), s9("S9"), dollar("$9"), lead_c("C9"), tail_l("9L"),
        sci("9.9EEEE");
    using Recogniser = int32_t (*)(char_to_dec_scan *, int32_t *);
    // A leading sign or $ advances pos. A trailing MI sign, or PR's closing '>', is taken by
    // pulling end in, so "5-" ends with end 1. PR needs both brackets. S is taken only at the
    // start. A C currency matches "cny" against "CNY" regardless of case and moves pos past it.
    // The exponent sign is taken only off the start and only under EEEE.
    const struct {
        Recogniser r;
        const num_to_char_fmt *fmt;
        const char *text;
        bool at_start;
        int32_t took;
        uint32_t pos, end; // after
        int8_t sign;
    } cases[] = {
        {char_to_dec_is_nls_sign, s9.fmt, "-5", true, 1, 1, 2, -1},
        {char_to_dec_is_nls_sign, mi.fmt, "5-", true, 1, 0, 1, -1},
        {char_to_dec_is_nls_sign, mi.fmt, "5+", true, 1, 0, 1, 1},
        {char_to_dec_is_nls_sign, pr.fmt, "<5>", true, 1, 1, 2, -1},
        {char_to_dec_is_nls_sign, pr.fmt, "<5", true, 0, 0, 2, 0},
        {char_to_dec_is_nls_sign, s9.fmt, "-5", false, 0, 0, 2, 0},
        {char_to_dec_is_nls_dollar, dollar.fmt, "$5", true, 1, 1, 2, 0},
        {char_to_dec_is_nls_dollar, s9.fmt, "$5", true, 0, 0, 2, 0},
        {char_to_dec_is_nls_c_l_currency, lead_c.fmt, "cny5", true, 1, 3, 4, 0},
        {char_to_dec_is_nls_c_l_currency, lead_c.fmt, "usd5", true, 0, 0, 4, 0},
        {char_to_dec_is_nls_eeee_sign, sci.fmt, "E3", false, 1, 1, 2, 0},
        {char_to_dec_is_nls_eeee_sign, sci.fmt, "E3", true, 0, 0, 2, 0},
        {char_to_dec_is_nls_eeee_sign, s9.fmt, "E3", false, 0, 0, 2, 0},
    };
    for (const auto &tc : cases) {
        char_to_dec_scan sc;
        char_to_dec_scan_init(&sc, tc.fmt, tc.text, static_cast<uint16_t>(strlen(tc.text)), ',');
        sc.at_start = tc.at_start ? 1 : 0;
        int32_t code = 99;
        EXPECT_EQ(tc.r(&sc, &code), tc.took) << tc.text;
        EXPECT_EQ(code, tc.took != 0 ? 0 : 99) << tc.text;
        EXPECT_EQ(sc.pos, tc.pos) << tc.text;
        EXPECT_EQ(sc.end, tc.end) << tc.text;
        EXPECT_EQ(sc.sign, tc.sign) << tc.text;
    }
    // A trailing local currency counts only where it stands last.
    char_to_dec_scan sc;
    const char *text = "5ab";
    const num_to_char_fmt *f = tail_l.fmt;
    // A copy of the compiled format gets the local currency "ab" without touching the compiled
    // record.
    num_to_char_fmt local = *f;
    strcpy(local.local_currency, "ab");
    char_to_dec_scan_init(&sc, &local, text, 3, ',');
    sc.at_start = 0;
    sc.pos = 1;
    // The tail check succeeds only when the currency ends at the given offset, here the text's end
    // 3, and fails for offset 1.
    EXPECT_EQ(char_to_dec_check_l_tail(&sc, 3), 1);
    EXPECT_EQ(char_to_dec_check_l_tail(&sc, 1), 0);
    int32_t code = 99;
    // Taken as a trailing currency, it sets trailing_currency and records L as the postfix found.
    // In "5ab5" a digit follows it, so it is refused.
    EXPECT_EQ(char_to_dec_is_nls_c_l_currency(&sc, &code), 1);
    EXPECT_EQ(sc.trailing_currency, 1);
    EXPECT_EQ(sc.post_found, NFMT_L);
    char_to_dec_scan_init(&sc, &local, "5ab5", 4, ',');
    sc.at_start = 0;
    sc.pos = 1;
    EXPECT_EQ(char_to_dec_is_nls_c_l_currency(&sc, &code), 0);
    // The exponent's sign follows its 'E' once.
    char_to_dec_scan_init(&sc, sci.fmt, "1E+-", 4, ',');
    sc.at_start = 0;
    sc.pos = 1;
    // The digits collected so far start at index 1 of number, and n_number counts them.
    sc.n_number = 1;
    sc.number[1] = '1';
    // The first call takes 'E' and the second takes the '+' that follows it. The third refuses the
    // '-' because only one sign may follow the 'E', leaving "1E+".
    EXPECT_EQ(char_to_dec_is_nls_eeee_sign(&sc, &code), 1);
    EXPECT_EQ(char_to_dec_is_nls_eeee_sign(&sc, &code), 1);
    EXPECT_EQ(char_to_dec_is_nls_eeee_sign(&sc, &code), 0);
    EXPECT_EQ(std::string(sc.number + 1, sc.n_number), "1E+");
}

} // namespace
