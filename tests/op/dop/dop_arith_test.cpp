// Arithmetic on typed values, comparison rewriting and value texts.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/dop_arith.h"
#include "wv/dop_life.h"
#include "wv/nstr.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"
#include "wv/xdec_cast.h"

namespace dop_arith_test
{
namespace
{

// Builds a zeroed value whose i4 member holds x and the given flag. Passing flag 0 gives an
// operand the cases below expect to come back unchanged with rc 0. Passing 3 gives a flag the add
// turns into 1 (2 + 1 gives 3 with flag 1).
dop_data i4(int32_t x, uint32_t flag = 1)
{
    dop_data v{};
    v.i4.flag = flag;
    v.i4.v = x;
    return v;
}
dop_data i8(int64_t x)
{
    dop_data v{};
    v.i8.flag = 1;
    v.i8.v = x;
    return v;
}
dop_data f8(double x)
{
    dop_data v{};
    v.f8.flag = 1;
    v.f8.v = x;
    return v;
}
dop_data f4(float x)
{
    dop_data v{};
    v.f4.flag = 1;
    v.f4.v = x;
    return v;
}
// Parses t into the decimal member with xdec_from_char. A text that does not parse fails the test
// with the text in the message, but the value is still returned with flag 1.
dop_data dec(const std::string &t)
{
    dop_data v{};
    v.dec.flag = 1;
    EXPECT_EQ(xdec_from_char(&v.dec.v, t.data(), uint32_t(t.size())), 0) << t;
    return v;
}

// Every call in these tests takes the fixture's session context through s.get().
class Arith : public doptest::DlTest
{
  protected:
    doptest::Session s;
};

// dop_data_add and dop_data_sub write their result into the first operand. Each case names the
// operator, one code used for both operands, the expected return code, and the flag and value the
// first operand must hold afterwards. Rows that would leave the payload's range expect -6102 and
// an untouched operand.
TEST_F(Arith, IntegersInPlace)
{
    struct Case {
        char op;
        uint16_t type;
        dop_data a, b;
        int32_t rc;
        uint32_t flag;
        int64_t value;
    } cases[] = {
        {'+', 7, i4(INT32_MAX), i4(1), -6102, 1, INT32_MAX}, // unchanged on failure
        {'+', 7, i4(INT32_MAX, 0), i4(1), 0, 0, INT32_MAX},
        {'+', 7, i4(2, 3), i4(1), 0, 1, 3},
        {'-', 7, i4(INT32_MIN), i4(1), -6102, 1, INT32_MIN},
        {'-', 5, i4(-100), i4(100), 0, 1, -200}, // no narrower check
        {'+', 8, i8(INT64_MAX), i8(1), -6102, 1, INT64_MAX},
        {'+', 8, i8(INT64_MIN), i8(-1), -6102, 1, INT64_MIN},
        {'-', 8, i8(INT64_MIN), i8(1), -6102, 1, INT64_MIN},
        {'-', 8, i8(-1), i8(INT64_MIN), 0, 1, INT64_MAX},
        {'+', 8, i8(-5), i8(7), 0, 1, 2},
    };
    for (const Case &c : cases) {
        dop_data a = c.a;
        // Both operands get the same code, so the table only exercises same-code integer
        // arithmetic.
        const int32_t rc = c.op == '+' ? dop_data_add(s.get(), &a, c.type, &c.b, c.type)
                                       : dop_data_sub(s.get(), &a, c.type, &c.b, c.type);
        EXPECT_EQ(rc, c.rc) << c.op << c.type;
        EXPECT_EQ(a.flag, c.flag);
        // Code-8 rows are read through i8. Every other row is read through i4, widened so one
        // int64 column holds both.
        EXPECT_EQ(c.type == 8 ? a.i8.v : int64_t{a.i4.v}, c.value) << c.op << c.type;
    }
    // dop_data_add_int64_int works on a bare int64. INT64_MAX - 1 plus 1 reaches INT64_MAX with rc
    // 0. A second add returns -6102 and leaves the total at INT64_MAX.
    int64_t total = INT64_MAX - 1;
    EXPECT_EQ(dop_data_add_int64_int(&total, 1), 0);
    EXPECT_EQ(dop_data_add_int64_int(&total, 1), -6102);
    EXPECT_EQ(total, INT64_MAX);
    // n is all zero, and the one operand uses code 7. Subtracting under code 29 returns 0, while
    // adding under 27 or 30 returns -2004, so these mixed pairings are decided by code.
    dop_data n{};
    const dop_data one = i4(1);
    EXPECT_EQ(dop_data_sub(s.get(), &n, 29, &one, 7), 0);
    EXPECT_EQ(dop_data_add(s.get(), &n, 27, &one, 7), -2004);
    EXPECT_EQ(dop_data_add(s.get(), &n, 30, &one, 7), -2004);
}

// dop_data_div leaves its quotient in out's i4 member with flag 1. The decimal and double rows
// round toward negative infinity: 7 / -2 gives -4. The i4 and i8 rows truncate toward zero: 7 / -2
// gives -3 and 10 / -3 gives -3. A quotient that does not fit int32, such as 2^40 / 1, returns
// -6102. A zero or NaN divisor returns -6103.
TEST_F(Arith, Quotients)
{
    struct Case {
        uint16_t type;
        dop_data a, b;
        int32_t rc;
        int32_t q;
    } cases[] = {
        {7, i4(7), i4(-2), 0, -3},
        {7, i4(INT32_MIN), i4(-1), -6102, 0},
        {7, i4(1), i4(0), -6103, 0},
        {8, i8(10), i8(-3), 0, -3},
        {8, i8(INT64_MIN), i8(-1), -6102, 0},
        {8, i8(int64_t(1) << 40), i8(1), -6102, 0},
        {8, i8(1), i8(0), -6103, 0},
        {9, dec("7"), dec("-2"), 0, -4},
        {9, dec("1e20"), dec("1"), -6102, 0},
        {11, f8(7), f8(-2), 0, -4},
        {11, f8(1e300), f8(1e-300), -6102, 0},
        {11, f8(1), f8(NAN), -6103, 0},
        {11, f8(1e12), f8(1), -6102, 0}, // floor beyond int32
        {10, f4(7), f4(2), 0, 3},
        {10, f4(1), f4(0), -6103, 0},
    };
    for (const Case &c : cases) {
        dop_data a = c.a, out{};
        // Each row copies its first operand into a, so a row that fails cannot disturb the next
        // row's input.
        EXPECT_EQ(dop_data_div(s.get(), &a, c.type, &c.b, c.type, &out), c.rc) << c.type;
        // The quotient and flag are checked only on success; failing rows pin just the return
        // code.
        if (c.rc == 0) {
            EXPECT_EQ(out.i4.v, c.q) << c.type;
            EXPECT_EQ(out.flag, 1u);
        }
    }
}

// With the session's default parameters, adding two doubles whose sum passes DBL_MAX returns -6102
// and keeps a. Once PARA_FLOAT_MODE reads 1, the same add returns 0 and stores infinity.
TEST_F(Arith, FloatingOverflowFollowsFloatMode)
{
    dop_data a = f8(1.7e308), b = f8(1.7e308);
    EXPECT_EQ(dop_data_add(s.get(), &a, 11, &b, 11), -6102);
    EXPECT_EQ(a.f8.v, 1.7e308);
    // The reader answers 1 only for the float-mode index and hands every other index to
    // para_default, so no other parameter changes.
    wv::dl::para_set_reader([](sess_ctx *ctx, int32_t index) {
        return index == wv::dl::PARA_FLOAT_MODE ? 1 : wv::dl::para_default(ctx, index);
    });
    EXPECT_EQ(dop_data_add(s.get(), &a, 11, &b, 11), 0);
    EXPECT_TRUE(std::isinf(a.f8.v));
    // Float mode is still 1 here. 3e38f + 3e38f passes FLT_MAX, yet the f4 add also returns 0.
    dop_data c = f4(3e38f), d = f4(3e38f);
    EXPECT_EQ(dop_data_add(s.get(), &c, 10, &d, 10), 0);
}

// Adding two code-2 strings concatenates them. a's n_blank trailing blanks go between the texts,
// so "ab" + one blank + "cd" gives "ab cd" of length 5. The result then takes b's blank count, 2.
TEST_F(Arith, Concatenation)
{
    dop_data a{}, b{};
    a.str.flag = b.str.flag = 1;
    // Both data pointers aim at the values' own inline buffers, so no allocation is involved.
    a.str.data = a.str.buf;
    b.str.data = b.str.buf;
    memcpy(a.str.buf, "ab", 2);
    a.str.len = 2;
    a.str.n_blank = 1;
    memcpy(b.str.buf, "cd", 2);
    b.str.len = 2;
    b.str.n_blank = 2;
    ASSERT_EQ(dop_data_add(s.get(), &a, 2, &b, 2), 0);
    EXPECT_EQ(std::string(a.str.data, a.str.len), "ab cd");
    EXPECT_EQ(a.str.n_blank, 2u);
    // With b claiming 44 bytes the add returns -6108. a keeps its length 5, so a refused
    // concatenation leaves the first operand as it was.
    b.str.len = 44;
    EXPECT_EQ(dop_data_add(s.get(), &a, 2, &b, 2), -6108);
    EXPECT_EQ(a.str.len, 5u);
    // A second operand with flag 0 still returns 0, but it leaves the result's flag at 0.
    dop_data nul{};
    EXPECT_EQ(dop_data_add(s.get(), &a, 2, &nul, 2), 0);
    EXPECT_EQ(a.flag, 0u);
}

// k op d for every integer k near d, against k op' bound from the rewrite.
bool holds(int64_t k, char op, const xdec &d)
{
    // k is converted to a decimal and compared with xdec_cmp. 'l' stands for <=, 'g' for >=, and
    // any letter other than the four handled ones means equality.
    xdec xk{};
    xdec_from_int64(&xk, k, 255);
    const int c = xdec_cmp(&xk, &d);
    switch (op) {
    case '<':
        return c < 0;
    case 'l':
        return c <= 0;
    case '>':
        return c > 0;
    case 'g':
        return c >= 0;
    default:
        return c == 0;
    }
}

// Each dop_cvt_for_* member rewrites "column op d", for a decimal d, into a comparison with an
// integer bound. Strict '<' and '>' become '<=' and '>=', while the other operators keep theirs.
// For integers k around d and at the ends of the int32 or int64 domain, k op d must equal k op'
// bound. When a member writes flag 0, no tested k may satisfy k op d.
TEST_F(Arith, RewritingByBruteForce)
{
    using Fn = void (*)(const dop_data *, dop_data *);
    struct Member {
        Fn fn;
        char before;
        bool wide;
    } members[] = {
        {dop_cvt_for_l_dec_to_le_int, '<', false},  {dop_cvt_for_l_dec_to_le_int64, '<', true},
        {dop_cvt_for_le_dec_to_le_int, 'l', false}, {dop_cvt_for_le_dec_to_le_int64, 'l', true},
        {dop_cvt_for_g_dec_to_ge_int, '>', false},  {dop_cvt_for_g_dec_to_ge_int64, '>', true},
        {dop_cvt_for_ge_dec_to_ge_int, 'g', false}, {dop_cvt_for_ge_dec_to_ge_int64, 'g', true},
        {dop_cvt_for_e_dec_to_e_int, '=', false},   {dop_cvt_for_e_dec_to_e_int64, '=', true},
    };
    // The fixed texts sit on both sides of zero and of the int32 and int64 limits, some with
    // fractions.
    std::vector<std::string> texts = {"3.5",
                                      "3",
                                      "-3.5",
                                      "0",
                                      "-0.5",
                                      "1e20",
                                      "-1e20",
                                      "2147483647",
                                      "2147483647.5",
                                      "2147483648",
                                      "-2147483648",
                                      "-2147483648.5",
                                      "-2147483649",
                                      "9223372036854775807",
                                      "9223372036854775807.5",
                                      "-9223372036854775808",
                                      "-9223372036854775808.25"};
    // The fixed seed makes runs repeat. Each random integer is shifted right by 0 to 63 bits, so
    // magnitudes range from tiny to full int64 width, and a fraction of up to three digits is
    // appended.
    std::mt19937_64 rng(124);
    for (int i = 0; i < 200; i++) {
        const int64_t whole = int64_t(rng()) >> (rng() % 64);
        texts.push_back(std::to_string(whole) + "." + std::to_string(rng() % 1000));
    }
    for (const std::string &t : texts) {
        const dop_data d = dec(t);
        for (const Member &m : members) {
            const int64_t lo = m.wide ? INT64_MIN : INT32_MIN, hi = m.wide ? INT64_MAX : INT32_MAX;
            dop_data out{};
            // The flag is preset to 7, so a member that writes neither 0 nor 1 fails the flag
            // check below.
            out.flag = 7;
            m.fn(&d, &out);
            const int64_t bound = m.wide ? out.i8.v : out.i4.v;
            const char after = m.before == '<' ? 'l' : m.before == '>' ? 'g' : m.before;
            // The window: around d, and at the domain's ends.
            std::vector<int64_t> ks;
            int64_t centre = 0;
            xdec x{};
            // The centre is d truncated to an integer. When that does not fit int64, as with 1e20,
            // the window around d is skipped and only the domain ends are tried.
            if (xdec_trunc_scale_with_pos(&d.dec.v, 0, &x) == 0 &&
                xdec_get_int64(&x, &centre) == 0) {
                for (int64_t j = -3; j <= 3; j++) {
                    int64_t k;
                    // Neighbours that overflow int64 or fall outside the member's domain are
                    // dropped. A centre of INT64_MAX keeps only INT64_MAX - 3 through INT64_MAX.
                    if (!__builtin_add_overflow(centre, j, &k) && k >= lo && k <= hi)
                        ks.push_back(k);
                }
            }
            // lo, lo+1, lo+2, hi-2, hi-1 and hi catch bounds clamped at the edges of the domain.
            for (int64_t j = 0; j < 3; j++) {
                ks.push_back(lo + j);
                ks.push_back(hi - j);
            }
            for (int64_t k : ks) {
                const bool want = holds(k, m.before, d.dec.v);
                bool got = false;
                // Flag 1 means the bound is usable. Any other flag must be 0, and then got stays
                // false, so want must be false for every k.
                if (out.flag == 1) {
                    xdec xb{};
                    xdec_from_int64(&xb, bound, 255);
                    got = holds(k, after, xb);
                } else {
                    EXPECT_EQ(out.flag, 0u) << t;
                }
                EXPECT_EQ(got, want) << t << " " << m.before << (m.wide ? " BIGINT" : " INT")
                                     << " k=" << k << " flag " << out.flag << " bound " << bound;
            }
        }
    }
}

// These members turn equality with a float, double or int64 into equality with an int. The flag is
// 1 with the int only when the value is exactly an int32: 3.0f gives 3, and -2147483648.0 gives
// INT32_MIN. Fractions, NaN and values beyond int32, such as 2^31, give flag 0.
TEST_F(Arith, EqualityFromFloatingAndBigint)
{
    struct Case {
        void (*fn)(const dop_data *, dop_data *);
        dop_data v;
        uint32_t flag;
        int32_t value;
    } cases[] = {
        {dop_cvt_for_e_float_to_e_int, f4(3.0f), 1, 3},
        {dop_cvt_for_e_float_to_e_int, f4(3.25f), 0, 0},
        {dop_cvt_for_e_double_to_e_int, f8(NAN), 0, 0},
        {dop_cvt_for_e_double_to_e_int, f8(1e300), 0, 0},
        {dop_cvt_for_e_double_to_e_int, f8(-2147483648.0), 1, INT32_MIN},
        {dop_cvt_for_e_int64_to_e_int, i8(int64_t(1) << 31), 0, 0},
        {dop_cvt_for_e_int64_to_e_int, i8(-7), 1, -7},
    };
    for (const auto &c : cases) {
        dop_data out{};
        c.fn(&c.v, &out);
        EXPECT_EQ(out.flag, c.flag);
        if (c.flag == 1) {
            EXPECT_EQ(out.i4.v, c.value);
        }
    }
    // Equality from double to float needs an exact float. 0.5 is exact, so the flag is 1. 0.1 is
    // not exact and 1e300 is beyond float range, so both give 0.
    dop_data out{};
    const dop_data exact = f8(0.5);
    dop_cvt_for_e_double_to_e_float(&exact, &out);
    EXPECT_EQ(out.flag, 1u);
    const dop_data tenth = f8(0.1), huge = f8(1e300), half = dec("0.5"), big = dec("1e100");
    dop_cvt_for_e_double_to_e_float(&tenth, &out);
    EXPECT_EQ(out.flag, 0u);
    dop_cvt_for_e_double_to_e_float(&huge, &out);
    EXPECT_EQ(out.flag, 0u);
    // From a decimal the same rule holds: "0.5" gives 0.5f with flag 1, while "1e100" exceeds
    // float range and gives flag 0.
    dop_cvt_for_e_dec_to_e_float(&half, &out);
    EXPECT_EQ(out.flag, 1u);
    EXPECT_EQ(out.f4.v, 0.5f);
    dop_cvt_for_e_dec_to_e_float(&big, &out);
    EXPECT_EQ(out.flag, 0u);
}

TEST_F(Arith, ValueTexts)
{
    char buf[256];
    dop_data v{};
    v.str.flag = 1;
    std::string long_text(200, 'w');
    v.str.len = 200;
    v.str.data = long_text.data();
    // A 200-byte code-2 string is shown as its first 125 bytes followed by "..".
    ASSERT_EQ(dop_value_to_str(s.get(), 2, &v, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), std::string(125, 'w') + "..");
    dop_data nul{};
    // A value with flag 0 prints as "NULL" whatever its code.
    dop_value_to_str(s.get(), 7, &nul, buf, sizeof buf);
    EXPECT_STREQ(buf, "NULL");
    const dop_data i = i4(-42), d = f8(0.5), b = i8(INT64_MIN);
    dop_value_to_str(s.get(), 7, &i, buf, sizeof buf);
    EXPECT_STREQ(buf, "-42");
    dop_value_to_str(s.get(), 11, &d, buf, sizeof buf);
    // The double 0.5 prints with sixteen significant digits and a signed two-digit exponent.
    EXPECT_STREQ(buf, "5.000000000000000E-01");
    dop_value_to_str(s.get(), 8, &b, buf, 5); // cut to the buffer
    EXPECT_STREQ(buf, "-922");
    dop_data bin{};
    bin.str.flag = 1;
    std::string bytes(60, '\x0f');
    bin.str.len = 60;
    bin.str.data = bytes.data();
    // Code 18 prints "0x" and then two upper-case hex digits per byte, but only for the first 48
    // of the 60 bytes, giving 96 digits.
    dop_value_to_str(s.get(), 18, &bin, buf, sizeof buf);
    // The lambda builds 48 "0F" pairs; replacing all 96 zeros with them leaves exactly those
    // pairs.
    EXPECT_EQ(std::string(buf), "0x" + std::string(96, '0').replace(0, 96, [] {
        std::string h;
        for (int k = 0; k < 48; k++)
            h += "0F";
        return h;
    }()));
    dop_data bad_rowid{};
    bad_rowid.rowid.flag = 1;
    // A code-28 value whose fields are all zero still prints as 18 characters.
    dop_value_to_str(s.get(), 28, &bad_rowid, buf, sizeof buf);
    EXPECT_EQ(strlen(buf), 18u);
    EXPECT_EQ(dop_is_supstore(419), 1);
    EXPECT_EQ(dop_is_supstore(421), 0);
    EXPECT_EQ(dop_lea_need_rt_cls(441), 1);
    EXPECT_EQ(dop_lea_need_rt_cls(445), 0);
}

// date_from_long(0) gives the date that prints as 1900-01-01, as the subtraction below confirms.
TEST_F(Arith, DatesAndIntervals)
{
    // DATE 1900-01-01 + INTERVAL '1-2' YEAR TO MONTH, both ways round.
    dop_data date{};
    date.time.flag = 1;
    ASSERT_EQ(date_from_long(0, &date.time.v), 0);
    dop_data ivl{};
    ivl.ym.flag = 1;
    ivl.ym.v.years = 1;
    ivl.ym.v.months = 2;
    ivl.ym.v.type = 0x196;
    char text[64];
    dop_data a = date;
    // The date comes first here, so the sum stays in a's time member.
    ASSERT_EQ(dop_data_add(s.get(), &a, 14, &ivl, 20), 0);
    wvtime_to_char(&a.time.v, 14, 0, text);
    const std::string forward = text;
    // The interval's node is a 20-byte node here, as the result needs.
    dop_data b = ivl;
    // With the interval first, the result is still a date, read from b's time member, and it must
    // print the same as the forward sum.
    ASSERT_EQ(dop_data_add(s.get(), &b, 20, &date, 14), 0);
    wvtime_to_char(&b.time.v, 14, 0, text);
    EXPECT_EQ(std::string(text), forward);
    EXPECT_NE(forward, "1900-01-01");
    dop_data c = a;
    // Subtracting the interval from the sum restores 1900-01-01.
    ASSERT_EQ(dop_data_sub(s.get(), &c, 14, &ivl, 20), 0);
    wvtime_to_char(&c.time.v, 14, 0, text);
    EXPECT_STREQ(text, "1900-01-01");
    dop_data d = ivl;
    // Interval minus date is refused with -2004.
    EXPECT_EQ(dop_data_sub(s.get(), &d, 20, &date, 14), -2004);
    // Two intervals add and divide.
    dop_data e = ivl, q{};
    // e becomes 2 years 4 months. Dividing it by 1 year 2 months leaves the quotient 2 in q's i4
    // member.
    ASSERT_EQ(dop_data_add(s.get(), &e, 20, &ivl, 20), 0);
    ASSERT_EQ(dop_data_div(s.get(), &e, 20, &ivl, 20, &q), 0);
    EXPECT_EQ(q.i4.v, 2);
}

// dop_to_imd writes a value into an 8-aligned 64-byte area and dop_from_imd reads it back under
// the same code. The Tracker's mo is the allocator for both, and its live set shows allocations
// not yet returned.
TEST_F(Arith, PlanConstants)
{
    doptest::Tracker mo;
    // Fixed payloads go out and back unchanged.
    struct Case {
        uint16_t code;
        dop_data v;
    } cases[] = {{7, i4(-9)}, {8, i8(INT64_MIN)}, {11, f8(2.5)}, {9, dec("123.456")}};
    for (const Case &c : cases) {
        alignas(8) uint8_t imd[64] = {};
        ASSERT_EQ(dop_to_imd(s.get(), mo.mo(), &c.v, c.code, imd), 0);
        dop_data back{};
        ASSERT_EQ(dop_from_imd(s.get(), mo.mo(), &back, c.code, imd), 0);
        EXPECT_EQ(back.flag, 1u);
        EXPECT_EQ(dop_is_same(s.get(), c.code, &back, &c.v), 1) << c.code;
    }
    dop_data rid{};
    rid.rowid.flag = 1;
    rid.rowid.p1 = 2;
    rid.rowid.p2 = 3;
    rid.rowid.rowno = 4;
    alignas(8) uint8_t imd[64] = {};
    ASSERT_EQ(dop_to_imd(s.get(), mo.mo(), &rid, 28, imd), 0);
    int64_t row = 0;
    // memcpy reads the row number from byte 8 without assuming the area's alignment holds for an
    // int64 there.
    memcpy(&row, imd + 8, 8);
    EXPECT_EQ(row, 4); // int16, int32, int64 in 16 bytes
    // A string constant is a cell of its own.
    nstr cell{};
    cell.data = cell.buf;
    std::string long_text(90, 'k');
    // A 90-byte string constant lives in its own nstr cell, and dop_from_imd reads the cell rather
    // than the byte area.
    ASSERT_EQ(nstr_assign_const_ex(s.get(), mo.mo(), &cell, 90, long_text.data()), 0);
    dop_data str{};
    ASSERT_EQ(dop_from_imd(s.get(), mo.mo(), &str, 2, &cell), 0);
    EXPECT_EQ(std::string(str.str.data, str.str.len), long_text);
    // The read-back points at different storage from the cell, so both must be cleared before no
    // allocation is live.
    EXPECT_NE(str.str.data, cell.data);
    nstr_clear(s.get(), mo.mo(), &str.str);
    nstr_clear(s.get(), mo.mo(), &cell);
    EXPECT_TRUE(mo.live.empty());
    // NULL constants; the undefined ROWID; codes without a constant form.
    dop_data n{};
    n.flag = 1;
    // dop_null_from_imd sets the flag to 0 for code 7 even though n started with flag 1. For code
    // 28 it sets the row number to -1.
    EXPECT_EQ(dop_null_from_imd(s.get(), nullptr, &n, 7), 0);
    EXPECT_EQ(n.flag, 0u);
    EXPECT_EQ(dop_null_from_imd(s.get(), nullptr, &n, 28), 0);
    EXPECT_EQ(n.rowid.rowno, -1);
    // Codes 13 and 4 have no constant form here. Both return -543, and the error stays on the
    // session as its top code.
    EXPECT_EQ(dop_null_from_imd(s.get(), nullptr, &n, 13), -543);
    EXPECT_EQ(dop_from_imd(s.get(), mo.mo(), &n, 4, imd), -543);
    EXPECT_EQ(s.top_code(), -543);
    // Code 29 writes from a flag-0 value and still returns 0.
    EXPECT_EQ(dop_to_imd(s.get(), mo.mo(), &n, 29, imd), 0);
}

} // namespace
} // namespace dop_arith_test
