// Result types of operators, comparisons and CASE; compatibility values and
// the table rewrite from the settings.
#include <gtest/gtest.h>

#include <string.h>

#include <map>

#include "npar/dl_para.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"
#include "wv/ntype_match.h"
#include "wv/sess_ctx.h"
#include "wv_dta_host.h"

namespace ntype_match_test
{
namespace
{

namespace P = wv::dl;

// Tests how the engine works out result types for operators, comparisons, concatenation and CASE
// branches, and the compatibility values and cast/CASE tables behind them. g_paras holds per-test
// parameter overrides, and test_reader hands them to the parameter layer in place of the defaults.
// SetUp installs the reader and rebuilds the live tables with ntype_priority_adjust. TearDown
// copies the *_org tables back so that no test's table edits reach the next test. Each test runs a
// table of cases through one function and checks the return code, then the result's type, len and
// prec.
std::map<int32_t, int32_t> g_paras;

// Parameter reader for every test here: an override in g_paras wins, otherwise para_default
// answers. Erasing a key therefore brings that parameter back to its default.
int32_t test_reader(sess_ctx *ctx, int32_t index)
{
    auto it = g_paras.find(index);
    return it != g_paras.end() ? it->second : P::para_default(ctx, index);
}

// Fixture shared by every test below; cases call para() to set parameters and never touch the
// parameter store directly.
class ResultTypes : public wvtest::DtaHostTest
{
  protected:
    void SetUp() override
    {
        DtaHostTest::SetUp();
        g_paras.clear();
        // The reader has to be installed before ntype_priority_adjust runs, so the tables are
        // built from the overrides and not from whatever was read before.
        P::para_set_reader(test_reader);
        // 8187 is the cap the string-length cases hit: 8000 + 187 reaches it exactly, and 8000 +
        // 188 is cut back to it.
        global_dta_var.str_len_max = 8187;
        // Builds the tables from default parameters, because g_paras was just emptied, so every
        // test starts from the same tables.
        ntype_priority_adjust(nullptr);
    }
    void TearDown() override
    {
        // Detaches the reader before g_paras is cleared, because the reader looks up values in
        // that map.
        P::para_set_reader(nullptr);
        g_paras.clear();
        // Back to the tables as transcribed, as before any host adjusted them.
        memcpy(ntype_cpt_map, ntype_cpt_map_org, sizeof ntype_cpt_map);
        memcpy(ntype_cast_map, ntype_cast_map_org, sizeof ntype_cast_map);
        memcpy(dtype_case_map, dtype_case_map_org, sizeof dtype_case_map);
        DtaHostTest::TearDown();
    }
    // Sets an override that is seen on the next parameter read. Tables built by
    // ntype_priority_adjust only change once it is called again, which is why CaseBranches and the
    // settings test call it after para().
    static void para(int32_t index, int32_t v) { g_paras[index] = v; }
};

// Builds an operand type. The value-initialised ntype leaves every other field, such as desc and
// ext, at zero; len and prec default to 0.
ntype T(uint16_t code, uint16_t len = 0, uint16_t prec = 0)
{
    ntype t{};
    t.type = code;
    t.len = len;
    t.prec = prec;
    return t;
}

// Expected outcome of one case. When rc is non-zero the tests check only rc; CaseBranches also
// checks type.
struct Want {
    int32_t rc;
    uint16_t type, len, prec;
};

// Formats a type for failure messages; T(9, 10, 2) prints as "9(10,2)".
std::string show(const ntype &t)
{
    return std::to_string(t.type) + "(" + std::to_string(t.len) + "," + std::to_string(t.prec) +
           ")";
}

// The string-plus rule by its own name: concatenation in modes 1 and 3 or
// with concat_mode 1, numbers otherwise; CHAR of length 0 is a string of
// unknown length.
TEST_F(ResultTypes, StringPlusRule)
{
    // One string-plus case: the two operands, the compatibility-mode parameter, the concat
    // argument, and the expected result type and length.
    struct Case {
        ntype l, r;
        int32_t compat, concat;
        uint16_t type, len;
    } cases[] = {
        {T(0, 3), T(2, 4), 0, 0, 9, 0},         {T(0, 3), T(2, 4), 1, 0, 2, 7},
        {T(0, 3), T(2, 4), 3, 0, 2, 7},         {T(0, 3), T(2, 4), 2, 1, 2, 7},
        {T(0, 3), T(2, 4), 2, 0, 9, 0},         {T(2, 8000), T(2, 187), 1, 0, 2, 8187},
        {T(2, 8000), T(2, 188), 1, 0, 2, 8187}, {T(0, 0), T(2, 4), 1, 0, 2, 8187},
        {T(1, 0), T(2, 4), 0, 1, 2, 8187},      {T(2, 0), T(2, 4), 1, 0, 2, 4},
    };
    for (const Case &c : cases) {
        para(P::PARA_COMPATIBLE_MODE, c.compat);
        // The result starts out as 7(4,3) so that a field the function fails to write shows up.
        // prec must come back as 0 even when the expected length is 0.
        ntype r = T(7, 4, 3);
        // concat goes in as an argument, while the compatibility mode only reaches the function
        // through the parameter reader. Worked case: lengths 3 and 4 give 7 under mode 1. A
        // length-0 operand of code 0 or 1 gives 8187, but code 2 with length 0 gives just the
        // other side's 4.
        ntype_match_set_str_plus_str_ntype(&c.l, &c.r, c.concat, &r);
        const std::string what = show(c.l) + " + " + show(c.r) + " mode " +
                                 std::to_string(c.compat) + " concat " + std::to_string(c.concat);
        EXPECT_EQ(r.type, c.type) << what;
        EXPECT_EQ(r.len, c.len) << what;
        EXPECT_EQ(r.prec, 0) << what;
    }
}

// Binary operators through ntype_match. Op 1000 is the same code that Concatenation uses for ||.
// Code 29 operands take the other side's type, or fail with -6105. With exact set to 0 the
// expected lengths drop to 0, and a scale is kept only under mode 1: (10,2) + (5,3) gives 9(0,3).
TEST_F(ResultTypes, Operators)
{
    // Named operands shared by many cases below.
    const ntype c1 = T(0, 1), c10 = T(0, 10), i4 = T(7, 4), nul = T(29);
    // Interval operands whose prec codes feed straight into the expected results, for example
    // ds_day * i4 keeps 0x396.
    const ntype ds_day = T(21, 24, 0x396), ds_dh = T(21, 24, 0x496), ym = T(20, 12, 0x196);
    struct Case {
        ntype l, r;
        uint16_t op;
        int32_t compat, exact;
        Want w;
    } cases[] = {
        {nul, nul, '+', 0, 1, {-6105, 0, 0, 0}},
        {nul, nul, 1000, 0, 1, {0, 2, 0, 0}},
        {nul, c10, '+', 3, 1, {0, 2, 10, 0}},
        {nul, c10, '+', 0, 1, {0, 9, 0, 0}},
        {nul, i4, '*', 0, 1, {0, 7, 4, 0}},
        {nul, T(28, 12), '-', 0, 1, {-6105, 0, 0, 0}},
        {nul, T(19), 1000, 0, 1, {0, 2, 32767, 0}},
        {T(13), nul, 1000, 0, 1, {-6105, 0, 0, 0}},
        {c1, c1, '+', 0, 1, {0, 9, 0, 0}},
        {c1, c1, '+', 3, 1, {0, 2, 2, 0}},
        {T(2, 8000), T(2, 8000), '+', 3, 1, {0, 2, 8187, 0}},
        {T(2, 65535), T(2, 2), '+', 3, 1, {0, 2, 8187, 0}}, // no 16-bit wrap
        {c1, c1, '*', 0, 1, {0, 9, 0, 0}},
        {c1, c1, '&', 0, 1, {-6105, 0, 0, 0}},
        {T(9, 10, 2), T(9, 5, 3), '+', 0, 1, {0, 9, 12, 3}},
        {T(9, 38, 10), T(9, 38, 0), '+', 0, 1, {0, 9, 38, 0}},
        {T(9, 5, 2), T(9, 5, 2), '*', 0, 1, {0, 9, 10, 4}},
        {T(9, 30, 5), T(9, 30, 5), '*', 0, 1, {0, 9, 38, 6}},
        {T(9, 10, 2), T(9, 5, 0), '/', 0, 1, {0, 9, 16, 8}},
        {T(9, 10, 2), T(9, 5, 3), '%', 0, 1, {0, 9, 12, 3}},
        {i4, T(9, 5, 2), '+', 0, 1, {0, 9, 13, 2}},
        {T(9, 5, 2), i4, '+', 0, 1, {0, 9, 13, 2}},
        {i4, T(9, 5, 2), '*', 0, 1, {0, 9, 15, 2}},
        {i4, T(9, 5, 2), '/', 0, 1, {0, 9, 18, 6}},
        {T(9, 5, 2), i4, '/', 0, 1, {0, 9, 9, 6}},
        {T(9, 10, 2), T(9, 5, 3), '+', 0, 0, {0, 9, 0, 0}},
        {T(9, 10, 2), T(9, 5, 3), '+', 1, 0, {0, 9, 0, 3}},
        {T(9, 10, 2), i4, '+', 1, 0, {0, 9, 0, 2}},
        {i4, T(9, 10, 2), '+', 1, 0, {0, 9, 0, 0}},
        {T(9, 10, 2), T(9, 5, 0), '&', 0, 1, {-6105, 0, 0, 0}},
        {T(9, 10, 0), T(9, 5, 0), '|', 0, 1, {0, 8, 8, 0}},
        {T(5, 1), T(6, 2), '+', 0, 1, {0, 7, 4, 0}},
        {T(5, 1), T(8, 8), '+', 0, 1, {0, 8, 8, 0}},
        {i4, T(10, 4), '%', 0, 1, {0, 10, 4, 0}},
        {i4, T(10, 4), '+', 0, 1, {0, 11, 8, 0}},
        {i4, T(10, 4), '&', 0, 1, {-6105, 0, 0, 0}},
        {T(10, 4), i4, '+', 0, 1, {0, 10, 4, 0}},
        {T(10, 4), T(11, 8), '-', 0, 1, {0, 11, 8, 0}},
        {T(9, 10, 2), T(11, 8), '+', 0, 1, {0, 11, 8, 0}},
        {T(9, 10, 129), T(11, 8), '+', 0, 1, {0, 9, 0, 0}},
        {i4, T(3, 1), '+', 0, 1, {-6105, 0, 0, 0}},
        {i4, T(3, 1), '&', 0, 1, {0, 3, 0, 0}},
        {T(14, 3), T(14, 3), '-', 0, 1, {0, 7, 4, 0}},
        {T(14, 3), T(14, 3), '+', 0, 1, {-6105, 0, 0, 0}},
        {T(14, 3), T(16, 8, 6), '-', 0, 1, {0, 11, 8, 0}},
        {T(15, 5, 3), T(15, 5, 3), '-', 0, 1, {0, 21, 24, 0x696}},
        {T(14, 3), ds_dh, '+', 0, 1, {-6105, 0, 0, 0}},
        {T(14, 3), ds_day, '+', 0, 1, {0, 14, 3, 0}},
        {T(14, 3), ym, '-', 0, 1, {0, 14, 3, 0}},
        {ds_day, T(14, 3), '+', 0, 1, {0, 14, 3, 0}},
        {ds_day, T(14, 3), '-', 0, 1, {-6105, 0, 0, 0}},
        {i4, T(16, 8, 6), '+', 0, 1, {0, 16, 8, 6}},
        {T(16, 8, 6), T(16, 8, 3), '-', 0, 1, {0, 11, 8, 0}},
        {ds_day, ds_dh, '+', 0, 1, {0, 21, 24, 0x496}},
        {ym, ds_day, '+', 0, 1, {-6105, 0, 0, 0}},
        {ds_day, i4, '*', 0, 1, {0, 21, 24, 0x396}},
        {i4, ds_day, '/', 0, 1, {-6105, 0, 0, 0}},
        {T(17, 4), T(18, 6), '+', 0, 1, {0, 18, 10, 0}},
        {T(17, 4), T(18, 6), '-', 0, 1, {-6105, 0, 0, 0}},
        {T(9, 10, 2), T(17, 4), '+', 0, 1, {0, 9, 12, 2}},
        {T(9, 10, 2), T(17, 4), '*', 0, 1, {0, 9, 20, 2}},
        {T(17, 4), T(9, 10, 2), '*', 0, 1, {0, 9, 12, 2}},
        {T(9, 10, 2), T(17, 0), '+', 0, 1, {0, 9, 22, 2}}, // unknown length: 8 bytes
        {i4, T(2, 3), '+', 0, 1, {0, 7, 4, 0}},
        {T(5, 1), T(2, 12), '-', 0, 1, {0, 8, 8, 0}},
        {i4, T(2, 30), '+', 0, 1, {0, 9, 0, 0}},
        {i4, T(19), '+', 0, 1, {-6105, 0, 0, 0}},
        {i4, T(2, 3), '%', 0, 1, {0, 8, 8, 0}},
        {T(10, 4), T(2, 3), '&', 0, 1, {-6105, 0, 0, 0}},
        {T(12, 0, 0x4000), i4, '+', 0, 1, {0, 11, 8, 0}},
        {T(0, 5), T(19), '+', 0, 1, {0, 19, 32630, 0}},
        {T(28, 12), i4, '+', 0, 1, {-6105, 0, 0, 0}},
        {T(54), i4, '+', 0, 1, {0, 54, 0, 0}},
        {T(13), T(13), '+', 0, 1, {-6105, 0, 0, 0}},
    };
    // Worked numbers from the table: (10,2) + (5,3) expects (12,3); (5,2) * (5,2) expects (10,4);
    // (30,5) * (30,5) would need 60 but expects 38, with scale 6.
    for (const Case &c : cases) {
        para(P::PARA_COMPATIBLE_MODE, c.compat);
        // The mode is set both as a parameter and in global_dta_var so the two always agree for
        // these cases.
        global_dta_var.compatible_mode = c.compat;
        ntype r{}, second{};
        // ctx is null here. second receives a second type, which DateOperandsHandTheIntervalBack
        // checks. The last argument is the exact flag from the case.
        int32_t rc = ntype_match(nullptr, &c.l, &c.r, c.op, &r, &second, nullptr, 0, c.exact);
        const std::string what = show(c.l) + " " + std::to_string(c.op) + " " + show(c.r) +
                                 " mode " + std::to_string(c.compat);
        EXPECT_EQ(rc, c.w.rc) << what;
        // The result fields are only compared when both the call and the expectation succeed; a
        // wrong rc has already been reported above.
        if (rc == 0 && c.w.rc == 0) {
            EXPECT_EQ(r.type, c.w.type) << what;
            EXPECT_EQ(r.len, c.w.len) << what;
            EXPECT_EQ(r.prec, c.w.prec) << what;
        }
    }
}

// When a date-like operand meets an interval, the result takes the date's code and second receives
// the interval, whichever side the interval is on.
TEST_F(ResultTypes, DateOperandsHandTheIntervalBack)
{
    const ntype d = T(14, 3), ivl = T(20, 12, 0x196);
    ntype r{}, second{};
    // d + ivl gives code 14 in r and the interval, prec 0x196 included, in second.
    ASSERT_EQ(ntype_match(nullptr, &d, &ivl, '+', &r, &second, nullptr, 0, 1), 0);
    EXPECT_EQ(r.type, 14);
    EXPECT_EQ(second.type, 20);
    EXPECT_EQ(second.prec, 0x196);
    // The same holds with the operands swapped: second still gets code 20.
    ASSERT_EQ(ntype_match(nullptr, &ivl, &d, '+', &r, &second, nullptr, 0, 1), 0);
    EXPECT_EQ(second.type, 20);
    // Without a place for it the result stands alone.
    ASSERT_EQ(ntype_match(nullptr, &d, &ivl, '-', &r, nullptr, nullptr, 0, 1), 0);
    // TIMESTAMP - TIMESTAMP under the date form of compatibility mode 2.
    para(P::PARA_COMPATIBLE_MODE, 2);
    // Both settings are needed for the TIMESTAMP case that follows.
    para(P::PARA_ORA_DATE_FMT, 1);
    // ta and tb share the 0x2000 bit in prec and tc does not. That difference alone decides the
    // result code checked below.
    const ntype ta = T(16, 8, 0x2006), tb = T(16, 8, 0x2003), tc = T(16, 8, 3);
    // When both sides carry the bit, the difference has code 11.
    ASSERT_EQ(ntype_match(nullptr, &ta, &tb, '-', &r, nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(r.type, 11);
    // When only one side carries the bit, the result is code 21 with prec 0x696.
    ASSERT_EQ(ntype_match(nullptr, &ta, &tc, '-', &r, nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(r.type, 21);
    EXPECT_EQ(r.prec, 0x690 | 0x6);
}

// Concatenation (op 1000) with a real session context, because some expected results depend on
// ctx.flags.
TEST_F(ResultTypes, Concatenation)
{
    // The context is zero-initialised, and each case writes its own flags before the call.
    sess_ctx ctx{};
    struct Case {
        ntype l, r;
        int32_t compat, pad;
        // The flag word is copied into ctx.flags. In the first two cases, 0x40000000 turns the
        // 32767 result into 12, which is 5 + 7.
        uint64_t flags;
        Want w;
    } cases[] = {
        {T(0, 5), T(0, 7), 2, 0, 0, {0, 2, 32767, 0}},
        {T(0, 5), T(0, 7), 2, 0, 0x40000000, {0, 2, 12, 0}},
        {T(0, 5), T(0, 7), 0, 1, 0, {0, 1, 12, 0}}, // kept variable from 8 bytes,
        {T(0, 2), T(0, 3), 0, 1, 0, {0, 0, 5, 0}},
        {T(0, 5), T(0, 7), 0, 0, 0, {0, 2, 12, 0}},
        {T(0, 0), T(0, 7), 0, 1, 0, {0, 0, 0, 0}},
        {T(2, 0), T(2, 7), 0, 0, 0, {0, 2, 32767, 0}},
        {T(2, 30000), T(2, 30000), 0, 0, 0, {0, 2, 32767, 0}},
        {T(2, 5), T(12), 0, 0, 0, {0, 2, 32767, 0}},
        {T(2, 5), T(19), 0, 0, 0, {0, 19, 32630, 0}},
        {T(2, 5), T(7, 4), 0, 0, 0, {0, 2, 16, 0}},
        {T(7, 4), T(2, 5), 0, 0, 0, {0, 2, 16, 0}},
        {T(19, 10), T(7, 4), 0, 0, 0, {0, 2, 21, 0}},
        {T(19, 10), T(12), 0, 0, 0, {0, 2, 32767, 0}},
        {T(7, 4), T(14, 3), 0, 0, 0, {0, 2, 21, 0}},
        {T(7, 4), T(12), 0, 0, 0, {0, 2, 32767, 0}},
        {T(13), T(2, 5), 0, 0, 0, {-6105, 0, 0, 0}},
        {T(117), T(2, 5), 0, 0, 0, {-6105, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The compatibility mode and blank-pad mode both go through the parameter reader. With pad
        // 1, 2 + 3 keeps code 0 at length 5, while 5 + 7 becomes code 1 at length 12.
        para(P::PARA_COMPATIBLE_MODE, c.compat);
        para(P::PARA_BLANK_PAD_MODE, c.pad);
        ctx.flags = c.flags;
        ntype r{};
        const std::string what = show(c.l) + " || " + show(c.r);
        int32_t rc = ntype_match(&ctx, &c.l, &c.r, 1000, &r, nullptr, nullptr, 0, 1);
        // ASSERT stops the test at the first wrong return code, unlike the EXPECT loops in the
        // other tests.
        ASSERT_EQ(rc, c.w.rc) << what;
        if (rc == 0) {
            EXPECT_EQ(r.type, c.w.type) << what;
            EXPECT_EQ(r.len, c.w.len) << what;
        }
    }
}

// Checks one operand against one operator: 0 means accepted, -6105 means refused. Code 0 passes
// '+' but not '-', and code 14 passes '-' but not '*'.
TEST_F(ResultTypes, OperandChecks)
{
    struct Case {
        ntype t;
        uint16_t op;
        int32_t rc;
    } cases[] = {
        {T(54), '~', 0},    {T(7), '%', 0},      {T(14), '*', -6105}, {T(0), '+', 0},
        {T(0), '-', -6105}, {T(14), '-', 0},     {T(9), '&', -6105},  {T(8), 1011, 0},
        {T(2), 1000, 0},    {T(7), 1000, -6105}, {T(7), '!', -6105},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ntype_match_check_with_op(&c.t, c.op), c.rc) << c.t.type << " " << c.op;
}

// Comparison result types. cmp_dec and json_mode come in through parameters, and the check of code
// 12 with prec 0x4000 against code 2 turns on json_mode: 1 gives -6116, 2 accepts it, 0 gives
// -6105.
TEST_F(ResultTypes, Comparisons)
{
    struct Case {
        ntype l, r;
        int32_t cmp_dec, json_mode;
        Want w;
    } cases[] = {
        {T(6, 2), T(5, 1), 0, 0, {0, 6, 2, 0}},
        {T(5, 1), T(3, 1), 0, 0, {0, 7, 4, 0}},
        {T(29), T(29), 0, 0, {0, 7, 0, 0}},
        {T(29), T(9, 5, 2), 0, 0, {0, 9, 5, 2}},
        {T(29), T(12, 0, 5), 0, 0, {-6105, 0, 0, 0}},
        {T(29), T(13), 0, 0, {-6105, 0, 0, 0}},
        {T(4), T(7), 0, 0, {0, 54, 0, 0}},
        {T(13), T(13), 0, 0, {0, 13, 4, 0}},
        {T(121), T(7), 0, 0, {-6105, 0, 0, 0}},
        {T(2, 512, 6), T(2, 10), 0, 0, {-6105, 0, 0, 0}},
        {T(9, 10, 2), T(9, 5, 3), 0, 0, {0, 9, 11, 3}},
        {T(9, 38, 10), T(9, 38, 0), 0, 0, {0, 9, 0, 0}},
        {T(9, 0, 0), T(9, 5, 3), 0, 0, {0, 9, 0, 0}},
        {T(0, 10), T(2, 20), 0, 0, {0, 2, 20, 0}},
        {T(0, 0), T(2, 20), 0, 0, {0, 2, 32767, 0}},
        {T(0, 0), T(0, 20), 0, 0, {0, 0, 0, 0}},
        {T(17, 4), T(18, 9), 0, 0, {0, 18, 9, 0}},
        {T(19), T(19), 0, 0, {0, 19, 65535, 0}}, // 20480 KB: the longest 16-bit length
        {T(12), T(12), 0, 0, {0, 12, 32768, 0}},
        {T(12, 0, 5), T(12), 0, 0, {-6105, 0, 0, 0}},
        {T(20, 12, 0x196), T(20, 12, 0x196), 0, 0, {0, 20, 12, 0x196}},
        {T(20, 12, 0x196), T(20, 12, 0x296), 0, 0, {0, 20, 12, 406}},
        {T(21, 24, 0x396), T(21, 24, 0x696), 0, 0, {0, 21, 24, 1686}},
        {T(16, 8, 0x1003), T(16, 8, 6), 0, 0, {0, 16, 8, 0x1006}},
        {T(16, 8, 0x2003), T(16, 8, 0x2006), 0, 0, {0, 16, 8, 0x2006}},
        {T(23, 10, 0x1003), T(23, 10, 6), 0, 0, {0, 23, 10, 6}},
        {T(8, 8), T(0, 20), 1, 0, {0, 9, 0, 0}},
        {T(8, 8), T(0, 18), 1, 0, {0, 8, 8, 0}},
        {T(7, 4), T(0, 5), 2, 0, {0, 9, 0, 0}},
        {T(7, 4), T(0, 5), 1, 0, {0, 7, 4, 0}},
        {T(12, 0, 0x4000), T(2, 10), 0, 1, {-6116, 0, 0, 0}},
        {T(12, 0, 0x2000), T(12, 0, 0x2000), 0, 1, {-6116, 0, 0, 0}},
        {T(12, 0, 0x4000), T(12, 0, 0x4000), 0, 1, {0, 12, 0, 0x4000}},
        {T(12, 0, 0x4000), T(2, 10), 0, 2, {0, 12, 0, 0x4000}},
        {T(12, 0, 0x4000), T(2, 10), 0, 0, {-6105, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        para(P::PARA_CMP_AS_DECIMAL, c.cmp_dec);
        para(P::PARA_JSON_MODE, c.json_mode);
        ntype r{};
        const std::string what = show(c.l) + " cmp " + show(c.r);
        // Worked cases: 0(0,0) against 2(0,20) gives length 32767, while 0(10,0) against 2(20,0)
        // keeps 20. With cmp_dec 1, code 8 against a 20-character operand becomes 9, but against
        // 18 characters it stays 8.
        int32_t rc = ntype_of_cmp(nullptr, &c.l, &c.r, &r);
        EXPECT_EQ(rc, c.w.rc) << what;
        if (rc == 0 && c.w.rc == 0) {
            EXPECT_EQ(r.type, c.w.type) << what;
            EXPECT_EQ(r.len, c.w.len) << what;
            EXPECT_EQ(r.prec, c.w.prec) << what;
        }
    }
    // A CHAR of fixed length in characters compares as a CHAR.
    ntype fix = T(2, 30, 8), v = T(2, 10);
    // Code 2 with prec 8 is the fixed-length form from the comment above. Against a plain code 2
    // it must keep code 2.
    ntype r{};
    ASSERT_EQ(ntype_of_cmp(nullptr, &fix, &v, &r), 0);
    EXPECT_EQ(r.type, 2);
}

// Every cell of ntype_cmp_map must equal its mirror cell across all NTYPE_CMP_CODES codes, as
// built by SetUp's default adjustment.
TEST_F(ResultTypes, ComparisonTableIsSymmetric)
{
    for (int a = 0; a < NTYPE_CMP_CODES; a++) {
        for (int b = 0; b < NTYPE_CMP_CODES; b++)
            EXPECT_EQ(ntype_cmp_map[a][b], ntype_cmp_map[b][a]) << a << "," << b;
    }
}

// Checks the cell for each (a, b) pair, and that ntype_digit_need_cast3 reports 1 for exactly the
// listed pairs whose cell equals a. Pairs with no narrower side hold 29.
TEST_F(ResultTypes, NarrowerType)
{
    struct Case {
        uint16_t a, b;
        int32_t entry;
    } cases[] = {
        {5, 6, 5},   {6, 5, 5},    {8, 24, 8},   {24, 8, 8},   {25, 11, 9},
        {9, 24, 29}, {10, 11, 29}, {14, 16, 14}, {14, 26, 14}, {16, 14, 29},
        {7, 7, 29},  {0, 7, 29},   {3, 7, 29},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ntype_cast3_digit_cmp_map[c.a][c.b], c.entry) << c.a << "," << c.b;
        EXPECT_EQ(ntype_digit_need_cast3(c.a, c.b), c.entry == c.a ? 1 : 0);
    }
    // For code 40 paired with 5 the answer is 0.
    EXPECT_EQ(ntype_digit_need_cast3(40, 5), 0);
    const ntype ti = T(5, 1, 0), si = T(6, 2);
    const uint16_t si_code = 6, ti_code = 5;
    ntype r = T(99);
    int32_t flag = 0;
    // For 5 against 6 the cell is 5, so the first operand is copied whole into r and flag becomes
    // 1.
    ntype_of_digit_cmp(&ti, &si_code, &r, &flag);
    EXPECT_EQ(r.type, 5);
    EXPECT_EQ(r.len, 1);
    EXPECT_EQ(flag, 1);
    r = T(99);
    flag = 0;
    // For 6 against 5 the cell is 5, not 6, so r keeps its 99 and flag stays 0.
    ntype_of_digit_cmp(&si, &ti_code, &r, &flag);
    EXPECT_EQ(r.type, 99);
    EXPECT_EQ(flag, 0);
    // A null flag pointer is accepted, and r is still written.
    ntype_of_digit_cmp(&ti, &si_code, &r, nullptr);
    EXPECT_EQ(r.type, 5);
}

// CASE result types. Code 119 carries a class descriptor, and code 12 operands are told apart by
// ext: 500 matches cls.head.kind and 501 does not, so mixing them fails with -6119.
TEST_F(ResultTypes, CaseBranches)
{
    ntype_class_desc cls{};
    cls.head.kind = 500;
    ntype tcls = T(119), obj = T(12, 0, 5), other = T(12, 0, 5);
    // desc points at a local, which stays valid for the whole test.
    tcls.desc = &cls;
    obj.ext = 500;
    other.ext = 501;
    struct Case {
        ntype l, r;
        int32_t vary, case_mode, compat;
        Want w;
    } cases[] = {
        {T(29), T(7, 4), 0, 1, 0, {0, 7, 4, 0}},
        {T(2, 10), T(54), 0, 1, 0, {0, 2, 10, 0}},
        {T(7, 4), T(7, 4), 0, 1, 0, {0, 7, 4, 0}},
        {T(2, 10), T(19, 100), 0, 1, 0, {0, 19, 32768, 0}},
        {T(2, 10), T(19, 100), 0, 0, 0, {0, 2, 100, 0}},
        {T(0, 10), T(0, 20), 0, 1, 0, {0, 1, 20, 0}},
        {T(0, 10), T(0, 20), 1, 1, 0, {0, 2, 20, 0}},
        {T(2, 10), T(0, 20), 1, 1, 1, {0, 2, 20, 0}},
        {T(0, 10), T(0, 20), 1, 1, 1, {0, 1, 20, 0}},
        {T(0, 2), T(0, 5), 1, 1, 1, {0, 0, 5, 0}},
        {T(0, 2), T(0, 5), 1, 1, 0, {0, 2, 5, 0}},
        {T(0, 0), T(0, 20), 0, 1, 0, {0, 0, 0, 0}},
        {T(2, 10), T(7, 4), 0, 1, 0, {0, 2, 11, 0}},
        {T(9, 10, 2), T(7, 4), 0, 1, 0, {0, 9, 0, 0}},
        {T(16, 8, 3), T(16, 8, 0x1006), 0, 1, 0, {0, 16, 8, 0x1006}},
        {T(16, 8, 0x1006), T(16, 8, 0x2003), 0, 1, 0, {0, 16, 8, 0x1006}},
        {T(16, 8, 0x1003), T(16, 8, 0x2006), 0, 1, 0, {0, 16, 8, 0x2006}},
        {T(15, 5, 3), T(15, 5, 6), 0, 1, 0, {0, 15, 5, 6}},
        {T(20, 12, 0x121), T(20, 12, 0x232), 0, 1, 0, {0, 20, 12, 0x132}},
        {T(21, 24, 0x396), T(21, 24, 0x396), 0, 1, 0, {0, 21, 24, 0x396}},
        {T(21, 24, 0x376), T(21, 24, 0x396), 0, 1, 0, {0, 21, 24, 0x396}},
        {T(12), T(7, 4), 0, 1, 0, {-6119, 29, 0, 0}},
        {tcls, obj, 0, 1, 0, {0, 12, 0, 5}},
        {obj, tcls, 0, 1, 0, {0, 12, 0, 5}},
        {tcls, other, 0, 1, 0, {-6119, 29, 0, 0}},
        {obj, other, 0, 1, 0, {-6119, 29, 0, 0}},
        {obj, obj, 0, 1, 0, {0, 12, 0, 5}},
    };
    for (const Case &c : cases) {
        para(P::PARA_CASE_TYPE_MODE, c.case_mode);
        // The CASE table is rebuilt from PARA_CASE_TYPE_MODE, so the adjustment must run after
        // each para() call. Worked case: 2(10) with 19(100) gives 19 at 32768 under mode 1, but 2
        // at 100 under mode 0.
        ntype_priority_adjust(nullptr);
        // The vary argument and this compatibility mode together choose between code 0, 1 and 2
        // for string branches: 2 + 5 with both set gives 0(5), and with compat 0 gives 2(5).
        global_dta_var.compatible_mode = c.compat;
        ntype r{};
        const std::string what = show(c.l) + " case " + show(c.r);
        int32_t rc = ntype_of_case(nullptr, &c.l, &c.r, c.vary, &r);
        EXPECT_EQ(rc, c.w.rc) << what;
        // type is checked even on failure: a failed CASE must still leave 29 in r.type.
        EXPECT_EQ(r.type, c.w.type) << what;
        if (rc == 0) {
            EXPECT_EQ(r.len, c.w.len) << what;
            EXPECT_EQ(r.prec, c.w.prec) << what;
        }
    }
}

// Compatibility values are compared exactly. The order of operands matters: 7 against 9 gives
// 1000, but 9 against 7 gives 10. 0 means identical and -2 means refused.
TEST_F(ResultTypes, CompatibilityValues)
{
    const ntype bfile = T(2, 512, 6), v = T(2, 10), nul = T(29), i = T(7), d = T(9);
    const ntype json = T(12, 0, 0x2000), jsonb = T(12, 0, 0x4000), blob = T(12);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &bfile, &bfile), 0);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &bfile, &nul), 0);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &bfile, &v), -2);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &v, &bfile), -2);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &json, &json), 0);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &jsonb, &json), 1000000);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &i, &json), 1000000);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &blob, &json), 0);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &i, &d), 1000);
    EXPECT_EQ(ntype_get_cpt_value(nullptr, &d, &i), 10);
    // The _low form takes bare codes. 121 is refused against 7 but gives 0 against 29.
    EXPECT_EQ(ntype_get_cpt_value_low(3, 4), -2);
    EXPECT_EQ(ntype_get_cpt_value_low(120, 120), 0);
    EXPECT_EQ(ntype_get_cpt_value_low(121, 7), -2);
    EXPECT_EQ(ntype_get_cpt_value_low(121, 29), 0);
    EXPECT_EQ(ntype_get_cpt_value_low(19, 0), 10000);
    EXPECT_EQ(ntype_get_cpt_value_low(16, 14), 1);
}

TEST_F(ResultTypes, SettingsRewriteTablesAndSwitchBack)
{
    // The defaults: no binary-to-LOB preference, DEC and binaries one way,
    // CASE over TEXT and strings gives VARCHAR.
    int32_t cpt[NTYPE_CPT_CODES][NTYPE_CPT_CODES];
    int32_t cast[NTYPE_CAST_CODES][NTYPE_CAST_CODES];
    int32_t cas[NTYPE_CMP_CODES][NTYPE_CMP_CODES];
    // Snapshots of the default live tables, taken after SetUp's adjustment, which every setting
    // below must return to.
    memcpy(cpt, ntype_cpt_map, sizeof cpt);
    memcpy(cast, ntype_cast_map, sizeof cast);
    memcpy(cas, dtype_case_map, sizeof cas);
    EXPECT_EQ(ntype_cpt_map[19][17], 1000000);
    EXPECT_EQ(ntype_cpt_map[12][18], 10000000);
    EXPECT_EQ(ntype_cpt_map[17][9], -2);
    // At default the live cast cell already differs from the transcribed one, so the adjustment
    // changes tables even with no overrides.
    EXPECT_EQ(ntype_cast_map[18][25], 0);
    EXPECT_EQ(ntype_cast_map_org[18][25], 1);
    EXPECT_EQ(dtype_case_map[9][17], 29);
    EXPECT_EQ(dtype_case_map[19][1], 2);
    // Same for CASE: with defaults the live cell is 2 where the transcribed table holds 19.
    EXPECT_EQ(dtype_case_map_org[19][1], 19);
    EXPECT_EQ(ntype_cpt_map[17][7], 100000);

    // One setting, the table cell it must change and the value expected there while the setting is
    // on.
    struct Setting {
        int32_t index, value;
        int row, col, which; // which table: 0 compatibility, 1 cast, 2 CASE
        int32_t changed;
    } settings[] = {
        {P::PARA_BINARY_TO_LOB_FLAG, 1, 19, 18, 0, 10000000},
        {P::PARA_BINARY_TO_LOB_FLAG, 1, 12, 17, 0, 1000000},
        {P::PARA_DEC_BIN_CVT_MODE, 1, 17, 24, 0, 100000000},
        {P::PARA_DEC_BIN_CVT_MODE, 1, 18, 9, 1, 1},
        {P::PARA_DEC_BIN_CVT_MODE, 1, 9, 17, 2, 9},
        {P::PARA_COMPATIBLE_MODE, 4, 17, 7, 0, -2},
        {P::PARA_CASE_TYPE_MODE, 1, 0, 19, 2, 19},
    };
    for (const Setting &s : settings) {
        // Reads the live cell afresh on every call, so it sees the table as it stands after each
        // adjustment.
        auto cell = [&]() {
            return s.which == 0   ? ntype_cpt_map[s.row][s.col]
                   : s.which == 1 ? ntype_cast_map[s.row][s.col]
                                  : dtype_case_map[s.row][s.col];
        };
        para(s.index, s.value);
        ntype_priority_adjust(nullptr);
        // The chosen cell must hold the new value while the setting is on.
        EXPECT_EQ(cell(), s.changed) << s.index;
        // Dropping the override sends the reader back to para_default.
        g_paras.erase(s.index);
        ntype_priority_adjust(nullptr);
        // After re-adjusting, all three tables must match the snapshots byte for byte, so each
        // adjustment rebuilds from the defaults and nothing is left over from the setting that was
        // just removed.
        EXPECT_EQ(0, memcmp(cpt, ntype_cpt_map, sizeof cpt)) << s.index;
        EXPECT_EQ(0, memcmp(cast, ntype_cast_map, sizeof cast)) << s.index;
        EXPECT_EQ(0, memcmp(cas, dtype_case_map, sizeof cas)) << s.index;
    }
}

// Decimal-fitting, interval-precision and mixed integer/character helpers.
TEST_F(ResultTypes, PrecisionHelpers)
{
    struct Fit {
        int32_t a, s, mode;
        uint16_t len, prec;
    } fits[] = {
        {8, 8, 1, 16, 8},   {30, 8, 0, 38, 8}, {36, 8, 0, 38, 2}, {36, 8, 1, 38, 6},
        {50, 10, 0, 38, 6}, {50, 4, 0, 38, 4}, {50, 4, 1, 38, 6}, {-2, 3, 0, 1, 3},
    };
    for (const Fit &f : fits) {
        uint16_t len = 0, prec = 0;
        // Worked cases: (8,8) in mode 1 gives (16,8), and (30,8) fits as (38,8). (36,8) gives
        // (38,2) in mode 0 but (38,6) in mode 1, so the mode changes which scale survives. A
        // negative first argument of -2 gives length 1.
        ntype_adjust_dec_define(f.a, f.s, &len, &prec, f.mode);
        EXPECT_EQ(len, f.len) << f.a << "," << f.s;
        EXPECT_EQ(prec, f.prec) << f.a << "," << f.s;
    }
    // Expanding 0x326 gives 0x396, and 0x396 is returned unchanged.
    EXPECT_EQ(ntype_interval_expand_prec(0x326), 0x396);
    EXPECT_EQ(ntype_interval_expand_prec(0x396), 0x396);
    EXPECT_EQ(ntype_adjust_interval_prec(0x326, 0x352, 6), 0x356);
    EXPECT_EQ(ntype_adjust_interval_prec(0x326, 0x452, 6), 0x656);
    // For code 16 the 0x1000 bit of the first prec is kept alongside the larger 6; for code 23
    // only the 6 remains.
    EXPECT_EQ(ntype_get_cmp_dt_prec(16, 0x1003, 0x2006), 0x1006);
    EXPECT_EQ(ntype_get_cmp_dt_prec(23, 0x1003, 0x2006), 6);
    const ntype a = T(9, 1, 3), b = T(9, 1, 5);
    // Of scales 3 and 5 the larger one, 5, is returned.
    EXPECT_EQ(ntype_get_max_prec(&a, &b), 5);
    ntype out{};
    const ntype s = T(7, 4), dec4 = T(24, 4, 2), c3 = T(2, 3), c20 = T(2, 20), ti = T(5, 1);
    // Integer with a 3-character operand keeps code 7 with length 4, while code 5 widens to 6 with
    // length 2. A code 24 operand, or a 20-character operand, gives code 9 with length 0.
    ntype_get_calc_result_for_int_chr(&out, nullptr, &s, &c3);
    EXPECT_EQ(out.type, 7);
    EXPECT_EQ(out.len, 4);
    ntype_get_calc_result_for_int_chr(&out, nullptr, &ti, &c3);
    EXPECT_EQ(out.type, 6);
    EXPECT_EQ(out.len, 2);
    ntype_get_calc_result_for_int_chr(&out, nullptr, &dec4, &c3);
    EXPECT_EQ(out.type, 9);
    EXPECT_EQ(out.len, 0);
    ntype_get_calc_result_for_int_chr(&out, nullptr, &s, &c20);
    EXPECT_EQ(out.type, 9);
    EXPECT_EQ(out.len, 0);
}

} // namespace
} // namespace ntype_match_test
