// Format model compiler: node lists, literals, flags, fast layouts, refusals
// and the separator matching of the text reader.
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"
#include "wv/wvtime_fmt.h"
#include "wv_test.h"

namespace dfm_compile_test
{
namespace
{

class Dfm : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_ = global_calc_var;
        ucvt_init();
        wvtest::ScopedEnv lang("LANG", "en_US.UTF-8");
        ASSERT_EQ(wverr_sys_init(0, 0), 0);
        wverr_stk_init_ex(&ctx_, &stk_, 1);
        heap_ =
            mem_heap_create_low(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0);
        ASSERT_NE(heap_, nullptr);
    }
    void TearDown() override
    {
        mem_heap_free(nullptr, heap_);
        global_calc_var = saved_;
        wverr_sys_deinit();
        ucvt_deinit();
    }
    // Wraps parse_date_fmt_with_len_low with an explicit length and '.' as the decimal character.
    // prec is passed through unchanged: 9, 6, 3, 0, DFM_PREC_UNSET, 10 or the 0x1006 and 0x100A
    // forms below. The tests use mode 0, 1 and 2. On success *out points at a format allocated on
    // heap_.
    int32_t compile(const std::string &text, int16_t mode, uint16_t prec, dfm **out)
    {
        return parse_date_fmt_with_len_low(&ctx_, text.data(), static_cast<uint32_t>(text.size()),
                                           heap_, prec, '.', mode, out);
    }
    // Returns the function names on the error stack in item order, item 0 first;
    // ErrorStackNamesEachLevel expects the innermost failing function to come first.
    std::vector<std::string> stack_names() const
    {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < stk_.n_items; ++i)
            v.emplace_back(stk_.items[i].func_name);
        return v;
    }
    // saved_ holds global_calc_var as it was before the test, ctx_ and stk_ carry the error stack
    // that compile fills, and heap_ owns every format the test compiles.
    calc_var saved_{};
    sess_ctx ctx_{};
    wverr_stk stk_{};
    mem_heap *heap_ = nullptr;
};

// Walks the singly linked node list from first through next and collects each element code in
// order; a format with no nodes gives an empty vector.
std::vector<int> codes(const dfm *f)
{
    std::vector<int> v;
    for (const dfm_node *n = f->first; n != nullptr; n = n->next)
        v.push_back(n->code);
    return v;
}

// Collects the literal text stored on each node, which is the text that follows that element:
// "YYYY-MM-DD" gives "-", "-" and then "" for DD.
std::vector<std::string> literals(const dfm *f)
{
    std::vector<std::string> v;
    for (const dfm_node *n = f->first; n != nullptr; n = n->next) {
        // Checks that each node's text ends with a NUL exactly at text_len, so code that treats it
        // as a C string sees the same bytes.
        EXPECT_EQ(strlen(n->text), n->text_len);
        v.emplace_back(n->text, n->text_len);
    }
    return v;
}

TEST_F(Dfm, CompilesNodesLiteralsAndLayouts)
{
    // hh24 is written to global_calc_var.hh_is_hh24 before compiling; lead is the text before the
    // first element; lits is the text after each node; layout is the expected fast_layout, with -1
    // for none; ff_code is checked only when layout is 10.
    struct Case {
        const char *text;
        int16_t mode;
        uint16_t prec;
        int32_t hh24;
        std::string lead;
        std::vector<int> codes;
        std::vector<std::string> lits;
        int16_t layout;
        int16_t ff_code;
    } cases[] = {
        {"YYYY-MM-DD", 1, 9, 0, "", {47, 30, 9}, {"-", "-", ""}, 1, 0},
        {"YYYYMMDD", 1, 9, 0, "", {47, 30, 9}, {"", "", ""}, 11, 0},
        {"SYYYY/DD/MM", 1, 9, 0, "", {48, 9, 30}, {"/", "/", ""}, 2, 0},
        {"MM.DD.YYYY", 1, 9, 0, "", {30, 9, 47}, {".", ".", ""}, 3, 0},
        {"MM:YYYY:DD", 1, 9, 0, "", {30, 47, 9}, {":", ":", ""}, 4, 0},
        {"DD-MM-YYYY", 1, 9, 0, "", {9, 30, 47}, {"-", "-", ""}, 5, 0},
        {"DD-YYYY-MM", 1, 9, 0, "", {9, 47, 30}, {"-", "-", ""}, 6, 0},
        {"HH24:MI:SS", 1, 9, 0, "", {22, 29, 40}, {":", ":", ""}, -1, 0},
        {"HH:MI:SS", 1, 9, 0, "", {21, 29, 40}, {":", ":", ""}, 7, 0},
        {"HH:MI:SS", 1, 9, 1, "", {22, 29, 40}, {":", ":", ""}, -1, 0},
        {"SS:MI:HH", 1, 9, 0, "", {40, 29, 21}, {":", ":", ""}, 8, 0},
        {"YYYY-MM-DD HH24:MI:SS",
         1,
         9,
         0,
         "",
         {47, 30, 9, 22, 29, 40},
         {"-", "-", " ", ":", ":", ""},
         9,
         0},
        {"YYYY-MM-DD   HH12:MI:SS",
         1,
         9,
         0,
         "",
         {47, 30, 9, 23, 29, 40},
         {"-", "-", "   ", ":", ":", ""},
         9,
         0},
        {"YYYYMMDD HH24:MI:SS",
         1,
         9,
         0,
         "",
         {47, 30, 9, 22, 29, 40},
         {"", "", " ", ":", ":", ""},
         12,
         0},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         1,
         6,
         0,
         "",
         {47, 30, 9, 22, 29, 40, 17},
         {"-", "-", " ", ":", ":", ".", ""},
         10,
         17},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         1,
         DFM_PREC_UNSET,
         0,
         "",
         {47, 30, 9, 22, 29, 40, 58},
         {"-", "-", " ", ":", ":", ".", ""},
         -1,
         0},
        {"YYYY-MM-DD HH24:MI:SS.FF",
         1,
         0,
         0,
         "",
         {47, 30, 9, 22, 29, 40, 57},
         {"-", "-", " ", ":", ":", ".", ""},
         -1,
         0},
        {"YYYY-MM-DD HH24:MI:SS.*",
         1,
         9,
         0,
         "",
         {47, 30, 9, 22, 29, 40, 54},
         {"-", "-", " ", ":", ":", ".", ""},
         10,
         54},
        // Literals that break a layout: two separators, a leading literal.
        {"YYYY--MM-DD", 1, 9, 0, "", {47, 30, 9}, {"--", "-", ""}, -1, 0},
        {"/YYYY-MM-DD", 1, 9, 0, "/", {47, 30, 9}, {"-", "-", ""}, -1, 0},
        // Quoted leading text: standard mode drops the blank before and at the
        // start of the quotes, plain mode keeps them.
        {" \"Date: \"YYYY", 1, 9, 0, "Date: ", {47}, {""}, -1, 0},
        {" \"Date: \"YYYY", 0, 9, 0, " Date: ", {47}, {""}, -1, 0},
        {"\" Date\"YYYY", 1, 9, 0, "Date", {47}, {""}, -1, 0},
        // The radix element X.
        {"HH24:MI:SS.XFF", 1, 9, 0, "", {22, 29, 40, 20}, {":", ":", ".", ""}, -1, 0},
        {"HH24:MI:SS\"at\"XFF3", 1, 9, 0, "", {22, 29, 40, 14}, {":", ":", "at.", ""}, -1, 0},
        // After quotes the radix is added, unless an unquoted one ends the text.
        {"SS\".\"XFF3", 1, 9, 0, "", {40, 14}, {"..", ""}, -1, 0},
        {"SS\".\"..XFF3", 1, 9, 0, "", {40, 14}, {".", ""}, -1, 0},
        {"SS.XFF3", 0, 9, 0, "", {40, 14}, {"..", ""}, -1, 0},
        // MS is FF3 in two characters; the colon follows it.
        {"SS.MS:", 1, 9, 0, "", {40, 14}, {".", ":"}, -1, 0},
        // Blanks only between elements stay blanks in standard mode.
        {"DD  MM", 1, 9, 0, "", {9, 30}, {"  ", ""}, -1, 0},
        {"DD - MM", 1, 9, 0, "", {9, 30}, {"- ", ""}, -1, 0},
        {"DD - MM", 0, 9, 0, "", {9, 30}, {" - ", ""}, -1, 0},
        // Longest spelling wins.
        {"DDDDDTHDAYDYD", 0, 9, 0, "", {10, 59, 8, 11, 7}, {"", "", "", "", ""}, -1, 0},
        {"MONTHMONMMMI", 0, 9, 0, "", {31, 32, 30, 29}, {"", "", "", ""}, -1, 0},
        {"Y,YYYYEARYYYYYYYYYY", 0, 9, 0, "", {44, 45, 47, 47, 50}, {"", "", "", "", ""}, -1, 0},
        {"YYYY-Y2Y3", 2, 9, 0, "", {47, 71, 72}, {"-", "", ""}, -1, 0},
        {"A.D.AMADa.m.P.M.pmB.C.bc",
         0,
         9,
         0,
         "",
         {2, 33, 1, 34, 36, 35, 4, 3},
         {"", "", "", "", "", "", "", ""},
         -1,
         0},
        {"IYYYIYYIYIWI", 0, 9, 0, "", {28, 27, 26, 24, 25}, {"", "", "", "", ""}, -1, 0},
        {"SSSSSSSSYEARSYYYYSCC", 0, 9, 0, "", {41, 40, 46, 48, 6}, {"", "", "", "", ""}, -1, 0},
        {"RRRRRR-WWW-Q-CC-TZH:TZM-DS-DL",
         0,
         9,
         0,
         "",
         {39, 38, 42, 43, 37, 5, 55, 56, 52, 53},
         {"", "-", "", "-", "-", "-", ":", "-", "-", ""},
         -1,
         0},
        // Spelled Julian days: J in standard mode, their case code otherwise.
        {"jsp", 1, 9, 0, "", {61}, {""}, -1, 0},
        {"jsp Jsp JSP JsP J", 0, 9, 0, "", {75, 76, 77, 76, 61}, {" ", " ", " ", " ", ""}, -1, 0},
        // MySQL pseudo-elements.
        {"W1W2D2MM2DD3HHKHHLDD4Y2Y3W3W4",
         2,
         9,
         0,
         "",
         {63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74},
         {"", "", "", "", "", "", "", "", "", "", "", ""},
         -1,
         0},
    };
    // Each case recompiles into the same heap; earlier formats are left in place until TearDown
    // frees the heap.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
        // Must be set before the compile because the code chosen for HH depends on it: "HH:MI:SS"
        // gives 21 and layout 7 at 0, but 22 and no layout at 1.
        global_calc_var.hh_is_hh24 = c.hh24;
        dfm *f = nullptr;
        ASSERT_EQ(compile(c.text, c.mode, c.prec, &f), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::string(f->lead_text, f->lead_len), c.lead);
        EXPECT_EQ(codes(f), c.codes);
        EXPECT_EQ(literals(f), c.lits);
        // node_count must agree with the length of the linked list, so the counter and the list
        // are kept in step.
        EXPECT_EQ(f->node_count, static_cast<int32_t>(c.codes.size()));
        EXPECT_EQ(f->fast_layout, c.layout);
        // Only the layout 10 cases name a fraction element: ".FF" at precision 6 gives 17, and
        // ".*" at precision 9 gives 54.
        if (c.layout == 10) {
            EXPECT_EQ(f->fast_ff_code, c.ff_code);
        }
        // The need_digits flag is filled in during compiling and must match the service function
        // for that node's code.
        for (const dfm_node *n = f->first; n != nullptr; n = n->next)
            EXPECT_EQ(n->need_digits, dfm_elem_is_need_digit_param(n->code));
        // last must really be the tail, with no node hanging after it.
        EXPECT_EQ(f->last->next, nullptr);
    }
}

// Mode 1 refuses repeated or conflicting elements and some single elements (Q, IW, YEAR, RR with
// DD-MM-YYYY) that mode 0 accepts. Unknown or bad characters, unclosed quotes and a misplaced X
// are refused in both modes.
TEST_F(Dfm, RefusesBadFormats)
{
    struct Case {
        const char *text;
        int16_t mode;
        int32_t rc;
    } cases[] = {
        {"YYYY-MM-DD YYYY", 1, -6127},
        {"YYYY-MM-DD YYYY", 0, 0},
        {"DD-MM-YYYY RR", 1, -6127},
        {"DD-MM-YYYY RR", 0, 0},
        {"Q", 1, -6127},
        {"Q", 0, 0},
        {"IW", 1, -6127},
        {"IW", 0, 0},
        {"YEAR", 1, -6127},
        {"YEAR", 0, 0},
        {"HH24:MI:SSX", 1, -6127},
        {"HH24:MI:SSX", 0, -6127},
        {"SSXF", 1, -6127},
        {"\"open", 1, -6127},
        {"\"open", 0, -6127},
        {"YYYY\"", 2, -6127},
        {"W1", 1, -6127},
        {"W1", 0, -6127},
        {"W1", 2, 0},
        {"hhk", 2, -6127}, // K and L in upper case only
        {"YYYY5", 0, -6127},
        {"YYYY\xC3\xA9", 0, -6127},
        {"YYYY\x01", 0, -6127},
        {"E", 0, -6127},
        {"DD-MON-YYYY BC SYYYY", 1, -6127},
        {"D DAY", 1, -6127},
        {"DY DL", 1, -6127},
        {"DS DD", 1, -6127},
        {"FF3 FF6", 1, -6127},
        {"FF3.*", 1, -6127},
        {"FF3 *", 1, 0}, // a * that follows no "." is literal text
        {"MM MON", 1, -6127},
        {"AM PM", 1, -6127},
        {"HH HH24", 1, -6127},
        {"fmDD fmMM", 1, -6127},
        {"Y,YYY DL", 1, -6127},
        {"J JSP", 1, -6127},
        {"DD-MON-RR HH24:MI:SS.FF9 TZH:TZM", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
        // f starts as a non-null pointer to its own storage, so a failing compile that wrote
        // anything to *out, even nullptr, would be caught by the check below.
        dfm *f = reinterpret_cast<dfm *>(&f);
        dfm *const untouched = f;
        EXPECT_EQ(compile(c.text, c.mode, 9, &f), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(f, untouched);
        }
    }
}

TEST_F(Dfm, ConflictTableRefusesEitherOrder)
{
    // Every pair listed in the table, in both orders, in standard mode.
    int pairs = 0;
    // Row r lists the codes that conflict with element code r + 1. Each row ends at its first 0,
    // so the inner loop stops there.
    for (int row = 0; row < 73; ++row) {
        for (int32_t other : global_dfm_conflict_elem_arr[row]) {
            if (other == 0)
                break;
            const int32_t a = row + 1;
            // Skips a pair that is really a single element, codes the spell table does not reach,
            // and the FF forms that are not written directly.
            if (a == other || other >= DFM_JSP_LOWER || a >= DFM_W1 || a == DFM_FF_0 ||
                a == DFM_FF_UNSET || other == DFM_FF_0)
                continue; // single elements refused alone, or not spelled directly
            ++pairs;
            // Spell the two codes by matching candidates.
            static const char *spell[78] = {
                nullptr, "AD",    "A.D.", "BC",   "B.C.",  "CC",   "SCC",   "D",    "DAY",   "DD",
                "DDD",   "DY",    "FF1",  "FF2",  "FF3",   "FF4",  "FF5",   "FF6",  "FF7",   "FF8",
                "FF9",   "HH",    "HH24", "HH12", "IW",    "I",    "IY",    "IYY",  "IYYY",  "MI",
                "MM",    "MONTH", "MON",  "AM",   "A.M.",  "PM",   "P.M.",  "Q",    "RR",    "RRRR",
                "SS",    "SSSSS", "WW",   "W",    "Y,YYY", "YEAR", "SYEAR", "YYYY", "SYYYY", "YYY",
                "YY",    "Y",     "DS",   "DL",   "*",     "TZH",  "TZM"};
            for (int order = 0; order < 2; ++order) {
                // The "." keeps the two elements apart as a literal; for a = 21 and other = 22 the
                // texts are "HH.HH24" and then "HH24.HH".
                std::string t = order == 0 ? std::string(spell[a]) + "." + spell[other]
                                           : std::string(spell[other]) + "." + spell[a];
                SCOPED_TRACE(t);
                // Cleared on every pass so that "HH" spells code 21 rather than 22, matching its
                // index in spell.
                global_calc_var.hh_is_hh24 = 0;
                dfm *f = nullptr;
                // The same text must be refused in standard mode and accepted in mode 0, so the
                // conflict check belongs to standard mode only.
                EXPECT_EQ(compile(t, 1, 9, &f), -6127);
                EXPECT_EQ(compile(t, 0, 9, &f), 0);
            }
        }
    }
    // A lower bound that fails if the table walk skips almost every row.
    EXPECT_GT(pairs, 100);
}

TEST_F(Dfm, FillAndExactFlagsFollowTheNodes)
{
    dfm *f = nullptr;
    // The fm prefix becomes a node of its own (code 60) ahead of YYYY, and the fm flag is set on
    // both nodes.
    ASSERT_EQ(compile("fmYYYY", 1, 9, &f), 0);
    ASSERT_EQ(codes(f), (std::vector<int>{60, 47}));
    EXPECT_EQ(f->first->fm, 1);
    EXPECT_EQ(f->last->fm, 1);

    // A leading FX sets lead_fx, leaves no lead text, and marks every node that follows it as fx.
    ASSERT_EQ(compile("FXDD/MM", 1, 9, &f), 0);
    EXPECT_EQ(f->lead_fx, 1);
    EXPECT_EQ(f->lead_len, 0);
    ASSERT_EQ(codes(f), (std::vector<int>{9, 30}));
    EXPECT_EQ(f->first->fx, 1);
    EXPECT_EQ(f->last->fx, 1);

    // An FM node does not pass FX on.
    ASSERT_EQ(compile("FXDD FMMM", 1, 9, &f), 0);
    ASSERT_EQ(codes(f), (std::vector<int>{9, 60, 30}));
    EXPECT_EQ(f->first->fx, 1);
    EXPECT_EQ(f->last->fx, 0);
    EXPECT_EQ(f->last->fm, 1);

    // FX in a literal holds from the next element on.
    ASSERT_EQ(compile("DD fx MM-YYYY", 1, 9, &f), 0);
    ASSERT_EQ(codes(f), (std::vector<int>{9, 30, 47}));
    EXPECT_EQ(f->first->fx, 0);
    EXPECT_EQ(f->first->fx_in_text, 1);
    EXPECT_EQ(f->first->next->fx, 1);
    EXPECT_EQ(f->last->fx, 1);

    // rr_followed is 0 only when RR is the last node. rr_no_sep is 1 when RR's literal is empty:
    // "RRMMDD" gives 1, "RR-MM" gives 0.
    ASSERT_EQ(compile("DD-MON-RR", 1, 9, &f), 0);
    EXPECT_EQ(f->last->code, DFM_RR);
    EXPECT_EQ(f->last->rr_followed, 0);
    EXPECT_EQ(f->last->rr_no_sep, 1);
    ASSERT_EQ(compile("RRMMDD", 1, 9, &f), 0);
    EXPECT_EQ(f->first->rr_followed, 1);
    EXPECT_EQ(f->first->rr_no_sep, 1);
    ASSERT_EQ(compile("RR-MM", 1, 9, &f), 0);
    EXPECT_EQ(f->first->rr_followed, 1);
    EXPECT_EQ(f->first->rr_no_sep, 0);

    // exact is set on DD, whose following literal came from quotes, and not on MM, which has no
    // literal.
    ASSERT_EQ(compile("DD\"of\"MM", 1, 9, &f), 0);
    EXPECT_EQ(f->first->exact, 1);
    EXPECT_EQ(f->last->exact, 0);
}

TEST_F(Dfm, ContextAndFormatConstructors)
{
    // A new context starts at position 0 with no token and mode 0. DFM_PREC_UNSET is kept as is,
    // 0x1006 stores 6, and a plain 10 makes the create return null.
    dfm_ctx *c = dfm_ctx_create(nullptr, heap_, DFM_PREC_UNSET);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ff_prec, DFM_PREC_UNSET);
    EXPECT_EQ(c->pos, 0);
    EXPECT_EQ(c->token_len, 0);
    EXPECT_EQ(c->mode, 0);
    EXPECT_EQ(c->heap, heap_);
    c = dfm_ctx_create(nullptr, heap_, 0x1006);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ff_prec, 6);
    EXPECT_EQ(dfm_ctx_create(nullptr, heap_, 10), nullptr);

    // Defaults of a new format: no fast layout, English names, no native selection, msec -1, '.'
    // as decimal character, and an empty list.
    dfm *f = dfm_create(nullptr, heap_);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fast_layout, -1);
    EXPECT_EQ(f->english, 1);
    EXPECT_EQ(f->native_sel, 0);
    EXPECT_EQ(f->msec, -1);
    EXPECT_EQ(f->dec_char, '.');
    EXPECT_EQ(f->node_count, 0);
    EXPECT_EQ(f->first, nullptr);
    EXPECT_EQ(f->last, nullptr);
    // Language value 2 clears english and keeps the native selection; value 1 sets english back to
    // 1.
    dfm_set_lang(f, 2, 1000);
    EXPECT_EQ(f->english, 0);
    EXPECT_EQ(f->native_sel, 1000);
    dfm_set_lang(f, 1, 0);
    EXPECT_EQ(f->english, 1);
    dfm_set_msec(f, 3);
    EXPECT_EQ(f->msec, 3);
}

TEST_F(Dfm, EntryPointsAndTheirFixedValues)
{
    dfm *f = nullptr;
    // Without a precision argument FF compiles as 20, the code that the spell table gives to FF9.
    ASSERT_EQ(parse_date_fmt(&ctx_, "HH24:MI:SS.FF", heap_, &f), 0);
    EXPECT_EQ(f->last->code, 20); // precision 9
    // A null text is accepted and gives a format with no nodes.
    ASSERT_EQ(parse_date_fmt(&ctx_, nullptr, heap_, &f), 0);
    EXPECT_EQ(f->node_count, 0);
    ASSERT_EQ(parse_date_fmt_low(&ctx_, "SS.FF", heap_, 3, ',', &f), 0);
    EXPECT_EQ(f->last->code, 14);
    EXPECT_EQ(f->dec_char, ',');
    // The X radix element is stored as the format's decimal character, so the literal after SS is
    // "," here.
    ASSERT_EQ(parse_date_fmt_low(&ctx_, "SSXFF", heap_, 3, ',', &f), 0);
    EXPECT_EQ(std::string(f->first->text), ",");
    // Only the first 5 bytes ("SS.FF") are read, so the trailing xyz is never parsed; FF again
    // takes precision 9.
    ASSERT_EQ(parse_date_fmt_with_len(&ctx_, "SS.FFxyz", 5, heap_, '.', &f), 0);
    EXPECT_EQ(f->last->code, 20);
    ASSERT_EQ(parse_date_fmt_lang_with_len(&ctx_, "MON", 3, heap_, 2, 1000, '.', &f), 0);
    EXPECT_EQ(f->english, 0);
    EXPECT_EQ(f->native_sel, 1000);
    // Precision 4 makes FF compile as 15, the FF4 code.
    ASSERT_EQ(parse_date_fmt_prec_lang(&ctx_, "FF", heap_, &f, 0, 1, 4, '.'), 0);
    EXPECT_EQ(f->english, 0);
    EXPECT_EQ(f->last->code, 15);
    // W1 passes here only because the last mode argument is 2; modes 0 and 1 refuse it.
    ASSERT_EQ(parse_date_fmt_lang_with_len_low(&ctx_, "W1", 2, heap_, 1, 0, 9, '.', 2, &f), 0);
    EXPECT_EQ(f->english, 1);
    // Standard mode in the entry points without a mode.
    EXPECT_EQ(parse_date_fmt(&ctx_, "Q", heap_, &f), -6127);
    EXPECT_EQ(parse_date_fmt_prec_lang(&ctx_, "Q", heap_, &f, 1, 0, 9, '.'), -6127);
}

TEST_F(Dfm, LongTextAndBadPrecisionAreRefusedNotCopied)
{
    // 75 bytes compile; 76 are refused before any copy (no overrun of the
    // context's 76-byte text).
    std::string ok;
    // 25 copies of "DD-" fill exactly 75 bytes; the resize pins the length at 75 whatever the loop
    // produced.
    while (ok.size() + 3 <= 75)
        ok += "DD-";
    ok.resize(75, '-');
    dfm *f = nullptr;
    EXPECT_EQ(compile(ok, 0, 9, &f), 0);
    dfm *const before = f;
    // One byte more is refused both with an explicit length and through the strlen path of
    // parse_date_fmt, and f is left as it was.
    EXPECT_EQ(compile(ok + "-", 0, 9, &f), -6127);
    EXPECT_EQ(parse_date_fmt(&ctx_, (ok + "-").c_str(), heap_, &f), -6127);
    EXPECT_EQ(f, before);
    // A precision above 9 is an error code, not the end of the process.
    EXPECT_EQ(compile("FF", 1, 10, &f), -6127);
    // 0x100A carries 10 in the same place where 0x1006 carries 6, so it fails the same range check
    // as a plain 10.
    EXPECT_EQ(compile("FF", 1, 0x100A, &f), -6127);
    EXPECT_EQ(f, before);
    ASSERT_EQ(compile("FF", 1, 0x1006, &f), 0);
    EXPECT_EQ(f->first->code, 17);
}

TEST_F(Dfm, OutOfMemoryFailsTheCompile)
{
    // A heap that never grows: its one block holds no context.
    mem_heap *small =
        mem_heap_create_low(nullptr, nullptr, nullptr, 64, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(small, nullptr);
    // fixed stops the heap from adding blocks, so the first allocation too large for its 64-byte
    // block fails.
    small->fixed = 1;
    dfm *f = nullptr;
    // An allocation failure returns -503 and must leave *out untouched.
    EXPECT_EQ(parse_date_fmt_with_len_low(&ctx_, "YYYY-MM-DD", 10, small, 9, '.', 1, &f), -503);
    EXPECT_EQ(f, nullptr);
    mem_heap_free(nullptr, small);
}

TEST_F(Dfm, ErrorStackNamesEachLevel)
{
    dfm *f = nullptr;
    // The unknown E raises -6127 in dfm_elem_parse; dfm_parse and then the entry point each add
    // their own name on the way out.
    ASSERT_EQ(compile("YYYY-E", 1, 9, &f), -6127);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"dfm_elem_parse", "dfm_parse",
                                                       "parse_date_fmt_with_len_low"}));
    ASSERT_GT(stk_.n_items, 0u);
    EXPECT_EQ(stk_.items[0].code, -6127);
    EXPECT_EQ(stk_.items[0].type, 5);
    // Cleared so the second failure's names do not pile onto the first three.
    wverr_stk_clear(&ctx_);
    // The unclosed quote fails while reading the next element, so dfm_elem_get becomes the
    // innermost name, under this entry point's own name.
    ASSERT_EQ(parse_date_fmt_lang_with_len_low(&ctx_, "DD\"x", 4, heap_, 1, 0, 9, '.', 1, &f),
              -6127);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"dfm_elem_get", "dfm_parse",
                                                       "parse_date_fmt_lang_with_len_low"}));
}

// dfm_elem_match_low returns the longest element that fits in the given bytes along with its
// length, or 0 and 0. A spelling that is cut short falls back to a shorter one: "DDT" gives DD
// with 2, "MONT" gives MON with 3, "Y,YY" gives Y with 1.
TEST(DfmMatch, NeverReadsPastTheRemainingBytes)
{
    struct Case {
        const char *text;
        int32_t code, len;
    } cases[] = {
        {"A.D.", 2, 4},   {"A.D", 0, 0},   {"A.", 0, 0},     {"DDTH", 59, 4},  {"DDT", 9, 2},
        {"DD3", 67, 3},   {"DD", 9, 2},    {"DA", 7, 1},     {"MONTH", 31, 5}, {"MONT", 32, 3},
        {"HH24", 22, 4},  {"HH2", 21, 2},  {"HH12", 23, 4},  {"HHK", 68, 3},   {"HHk", 21, 2},
        {"Y,YYY", 44, 5}, {"Y,YY", 51, 1}, {"SYEAR", 46, 5}, {"SYEA", 0, 0},   {"SSSS", 40, 2},
        {"FF", 58, 2},    {"FF0", 58, 2},  {"FF9", 20, 3},   {"ff1", 12, 3},   {"F", 0, 0},
        {"MS", 14, 2},    {"JS", 61, 1},   {"jSp", 75, 3},   {"JsP", 76, 3},   {"JSp", 77, 3},
        {"TZ", 0, 0},     {"W5", 43, 1},   {"*", 54, 1},     {"X", 0, 0},      {"9", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const size_t n = strlen(c.text);
        // An exact-size copy: the address sanitizer sees any read past it.
        std::unique_ptr<char[]> exact(new char[n]);
        memcpy(exact.get(), c.text, n);
        int32_t len = -1;
        EXPECT_EQ(dfm_elem_match_low(exact.get(), static_cast<int32_t>(n), &len), c.code);
        EXPECT_EQ(len, c.len);
    }
    int32_t len = -1;
    // A remaining length of 0 matches nothing even though the bytes "DD" are there.
    EXPECT_EQ(dfm_elem_match_low("DD", 0, &len), 0);
}

TEST(DfmServices, DigitElementsAndPseudoElements)
{
    // Codes for which dfm_elem_is_need_digit_param must return 1; every other code from -1 to 80
    // must return 0. wvtime_is_mysql_fmt must return 1 only for 63 to 74.
    const std::vector<int> digits = {7,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                     21, 22, 23, 29, 30, 38, 39, 40, 41, 44, 47, 48,
                                     49, 50, 51, 53, 55, 56, 57, 58, 59, 61};
    for (int code = -1; code <= 80; ++code) {
        bool want = std::find(digits.begin(), digits.end(), code) != digits.end();
        EXPECT_EQ(dfm_elem_is_need_digit_param(code), want ? 1 : 0) << code;
        EXPECT_EQ(wvtime_is_mysql_fmt(code), code >= 63 && code <= 74 ? 1 : 0) << code;
    }
    EXPECT_EQ(dfm_split_is_space("  x", 0, 2), 1);
    // A tab stops dfm_split_is_space, although dfm_split_ignore below accepts tab along with
    // space, newline and carriage return.
    EXPECT_EQ(dfm_split_is_space(" \tx", 0, 2), 0);
    EXPECT_EQ(dfm_split_is_space("x", 1, 1), 1);
    EXPECT_EQ(dfm_split_is_space("x", 1, 0), 0);
    for (int c : {' ', '\t', '\n', '\r'})
        EXPECT_EQ(dfm_split_ignore(c), 1);
    for (int c : {int{'\v'}, int{'\f'}, 0, int{'-'}})
        EXPECT_EQ(dfm_split_ignore(c), 0);
}

TEST_F(Dfm, FractionSeparatorDroppedInModeThree)
{
    dfm *f = nullptr;
    wvtime zero{}, some{};
    some.frac_low[0] = 1;
    ASSERT_EQ(compile("SS.FF", 1, 3, &f), 0);
    const dfm_node *ff = f->last;
    // Only compatible_mode 3 enables the drop: the call returns 1 for a zero fraction and 0 for a
    // nonzero one. The DFM_FF_0 code returns 1 even for a nonzero fraction, and a non-FF node
    // returns 0.
    global_calc_var.compatible_mode = 3;
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(ff, ff->code, &zero), 1);
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(ff, ff->code, &some), 0);
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(ff, DFM_FF_0, &some), 1);
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(f->first, f->first->code, &zero), 0);
    global_calc_var.compatible_mode = 2;
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(ff, ff->code, &zero), 0);
    global_calc_var.compatible_mode = 3;
    // Here the "." comes from quotes, and in the next format it is doubled; both give 0 even for a
    // zero fraction.
    ASSERT_EQ(compile("SS\".\"FF", 1, 3, &f), 0);
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(f->last, f->last->code, &zero), 0);
    ASSERT_EQ(compile("SS..FF", 1, 3, &f), 0);
    EXPECT_EQ(dfm_result_need_trunc_ff_for_sqlserver(f->last, f->last->code, &zero), 0);
}

TEST_F(Dfm, SeparatorMatching)
{
    dfm *f = nullptr;
    // Three formats whose last node follows a blank: a signed year, a digit element and a day
    // name. They give the next node that dfm_date_set_split looks at.
    ASSERT_EQ(compile("DD SYYYY", 1, 9, &f), 0);
    const dfm_node *signed_next = f->last;
    ASSERT_EQ(compile("DD MM", 1, 9, &f), 0);
    const dfm_node *digit_next = f->last;
    ASSERT_EQ(compile("DD DY", 1, 9, &f), 0);
    const dfm_node *name_next = f->last;
    // quoted means the literal came from quotes, and fx selects strict matching. rc is 0 or -6130,
    // and pos must stay 0 on refusal.
    struct Case {
        int32_t quoted, fx;
        const char *lit;
        const char *text;
        const dfm_node *next;
        int32_t rc;
        int32_t end; // position after, when accepted
    } cases[] = {
        {0, 0, "-", "-05", digit_next, 0, 1},
        {0, 0, "-", " - 05", digit_next, 0, 3},
        {0, 0, "-", "/05", digit_next, 0, 1},
        {0, 0, "-", "--05", digit_next, -6130, 0},
        {0, 0, "-", "05", digit_next, 0, 0},
        {0, 0, "-", "+05", digit_next, 0, 1}, // the + goes with the number
        {0, 0, "-", "/+05", digit_next, 0, 2},
        {0, 0, "-", "--05", signed_next, 0, 1}, // the second - is the sign
        {0, 0, "-", "-05", signed_next, 0, 1},  // a lone - is the separator
        {0, 0, "", "-05", signed_next, 0, 0},   // beyond an empty literal, the sign
        {0, 0, "-", "--05", name_next, -6130, 0},
        {0, 0, " ", "\t05", digit_next, 0, 1},
        {0, 0, "", " 05", digit_next, 0, 1},
        {1, 0, "of", " OF 05", digit_next, 0, 4},
        {1, 0, "of", "of-05", digit_next, -6130, 0},
        {1, 0, "of", "of-05", signed_next, 0, 2},
        {1, 0, "of", "of+05", digit_next, 0, 3},
        {1, 0, "of", "of+05", name_next, -6130, 0},
        {1, 0, "of", "o", digit_next, -6130, 0},
        {1, 0, "of", "ox05", digit_next, -6130, 0},
        {1, 0, "of", "of", nullptr, 0, 2},
        {1, 0, "of", "of.", nullptr, -6130, 0},
        {0, 1, "-", "-05", digit_next, 0, 1},
        {0, 1, "-", "/05", digit_next, -6130, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lit) + " | " + c.text);
        const int32_t n = static_cast<int32_t>(strlen(c.text));
        std::unique_ptr<char[]> exact(new char[n + 1]);
        memcpy(exact.get(), c.text, n);
        int32_t pos = 0;
        EXPECT_EQ(dfm_date_set_split(c.quoted, c.fx, c.lit, static_cast<int32_t>(strlen(c.lit)),
                                     exact.get(), n, c.next, &pos),
                  c.rc);
        // On acceptance pos is the offset after the matched separator: " - 05" gives 3 because the
        // blanks on both sides of the "-" are taken too.
        EXPECT_EQ(pos, c.rc == 0 ? c.end : 0);
    }
    int32_t pos = 0, count = -1;
    // " -- 5" stops at offset 4, before the 5, and counts the two dashes as separator characters;
    // the blanks are not counted.
    EXPECT_EQ(dfm_date_set_split_low(0, 0, "-", 1, " -- 5", 5, &pos, &count), 0);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(count, 2);
}

} // namespace
} // namespace dfm_compile_test
