/*
 * Unit tests for the arithmetic routines on xdec values, each checked against decimal text parsed
 * with dec() and compared digit for digit with xdtest::same. The test check_table drives the
 * two-operand operations (add, sub, mul, div, mod) from tables of operands, an expected return
 * code and, on code 0, the expected result. The remaining tests call lower-level steps the
 * arithmetic exports: digit rounding, result assembly, short-division steps, division by 16 and
 * quotient bounds. Each of these is checked against the whole operation. Some tests change a
 * global working length through a guard object, so they depend on that setting while they run.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "xdec_support.h"

namespace
{

using xdtest::dec;
using xdtest::rep;
using xdtest::text;

using BinOp = int32_t (*)(const xdec *, const xdec *, xdec *);

// One table row for check_table: the two operands as text, the return code expected from the
// operation, and the expected result text.
struct BinCase {
    std::string a;
    std::string b;
    int32_t code;
    std::string want; // when the code is 0
};

// For each row, parses both operands and runs op into an output that has been pre-filled with
// garbage. It checks the return code and, when that code is 0, compares the output with the parsed
// want text. The name and operands go into each failure message so a failing row can be found in
// the table.
void check_table(const char *name, BinOp op, const std::vector<BinCase> &cases)
{
    for (const BinCase &c : cases) {
        const xdec a = dec(c.a);
        const xdec b = dec(c.b);
        xdec out;
        // Filling the output with 0x77 bytes first means a result that leaves any field unset
        // cannot pass by matching a zeroed struct.
        memset(&out, 0x77, sizeof out);
        EXPECT_EQ(op(&a, &b, &out), c.code) << name << " " << c.a << ", " << c.b;
        // Rows that expect a nonzero code have an empty want, so the result is not compared for
        // them.
        if (c.code == 0) {
            const xdec want = dec(c.want);
            EXPECT_TRUE(xdtest::same(out, want)) << name << " " << c.a << ", " << c.b << " = "
                                                 << text(out) << " want " << text(want);
        }
    }
}

TEST(XdecArith, Multiplication)
{
    // Products are kept to the working length in base-100 digit pairs and rounded at the first
    // pair dropped. In the last row, forty nines times 9 is 8, then 39 nines, then 1: 41 digits,
    // grouped as 8, nineteen 99s and 91. Keeping twenty pairs drops 91, which is at least 50, so
    // the rounding carries all the way up to 9E40. Products beyond 1E123 or below 1E-128 return
    // -6102.
    check_table("mul", xdec_mul,
                {
                    {"99", "99", 0, "9801"},
                    {"1.5", "1.5", 0, "2.25"},
                    {"-2", "3", 0, "-6"},
                    {"-2", "-3", 0, "6"},
                    {"0", "5", 0, "0"},
                    {"5", "0", 0, "0"},
                    {"99999999999999999999", "99999999999999999999", 0,
                     "9999999999999999999800000000000000000001"},
                    {"1E61", "1E62", 0, "1E123"},
                    {"1E-64", "1E-64", 0, "1E-128"},
                    {"1E-100", "1E-100", -6102, ""},
                    {"-1E-70", "1E-70", -6102, ""},
                    {"1E62", "1E62", -6102, ""},
                    {"9.9E123", "10", -6102, ""},
                    {"3", "0." + rep("3", 39), 0, "0." + rep("9", 39)},
                    // An exact product of 41 digits rounds half up at the 40th.
                    {"1234567890123456789012345678901234567891", "5", 0,
                     "6172839450617283945061728394506172839455E0"},
                    {"9999999999999999999999999999999999999999", "9", 0, "9E40"},
                });
    const xdec a = dec("-4"), b = dec("2.5");
    xdec out;
    EXPECT_EQ(xdec_mul_abs(&dec_str, &b, &out), 0);
    EXPECT_TRUE(xdtest::same(out, dec("23058430092136939520")));
    // The unsigned product takes magnitudes, so the sign of -4 is cleared with xdec_abs first; 4
    // times 2.5 gives 10.
    xdec pos;
    xdec_abs(&a, &pos);
    EXPECT_EQ(xdec_mul_abs(&pos, &b, &out), 0);
    EXPECT_TRUE(xdtest::same(out, dec("10")));
}

TEST(XdecArith, Division)
{
    // Quotients are rounded to the working length: 1/3 keeps forty threes, and 2/3 ends in a 7
    // where the digit after it is a 6. In the rows divided by 12345678 and by 1234567890123456789,
    // the divisor has more digit bytes than the short steps take. Quotients below 1E-128 or above
    // the top of the range give -6102.
    check_table(
        "div", xdec_div,
        {
            {"1", "3", 0, "0." + rep("3", 40)},
            {"2", "3", 0, "0." + rep("6", 39) + "7"},
            {"1", "7", 0, "0.1428571428571428571428571428571428571429"},
            {"10", "4", 0, "2.5"},
            {"100", "8", 0, "12.5"},
            {"1234", "2", 0, "617"},
            {"7", "7", 0, "1"},
            {"-1", "3", 0, "-0." + rep("3", 40)},
            {"-7", "2", 0, "-3.5"},
            {"7", "-2", 0, "-3.5"},
            {"-7", "-2", 0, "3.5"},
            {"0", "5", 0, "0"},
            {"1E-100", "3", 0, "3." + rep("3", 39) + "E-101"},
            {"1", "0.003", 0, "333." + rep("3", 36)},
            {"1E-128", "10", -6102, ""},
            {"1E123", "0.01", -6102, ""},
            // Divisors of 4 to 8 and of 9 and more digit bytes.
            {"1", "12345678", 0, "8.10000066420005446440446608116621865563E-8"},
            {"1", "1234567890123456789", 0, "8.100000072900000663471006037578054941961E-19"},
            {"98765432109876543210987654321098765432", "1234567890123456789012345678901234567.8", 0,
             "80.00000072900000663390006036849054935901"},
            {"1", "9999999999999999999999999999999999999999", 0,
             "1.0000000000000000000000000000000000000001E-40"},
        });
    // On a zero divisor, div returns -6103 and leaves the output as it was, which the preset 42
    // shows.
    xdec out = dec("42");
    const xdec one = dec("1");
    EXPECT_EQ(xdec_div(&one, &xdec_zero, &out), -6103);
    EXPECT_TRUE(xdtest::same(out, dec("42"))); // untouched
    // The unsigned division refuses the zero divisor with the same code.
    EXPECT_EQ(xdec_div_abs(&one, &xdec_zero, &out), -6103);
    // The short and long quotient steps agree with the signed division.
    const xdec a = dec("123456789.123456789"), b7 = dec("7"), b9 = dec("7654321"),
               b20 = dec("76543210987654321.1234");
    // The three divisors have one, four and eleven digit bytes, so both the short and the long
    // quotient paths are compared with xdec_div.
    for (const xdec *b : {&b7, &b9, &b20}) {
        xdec q1, q2;
        ASSERT_EQ(xdec_div(&a, b, &q1), 0);
        ASSERT_EQ(xdec_div_get_quotient_ex(&a, b, &q2), 0);
        EXPECT_TRUE(xdtest::same(q1, q2));
    }
}

TEST(XdecArith, SumAndDifference)
{
    // In the 5E-39 row, the pair of places 39 and 40 reads 50, which rounds up the 38th place
    // after 1. In the 1E-40 row that pair reads 00, so the sum stays 1. A sum whose operands
    // cancel, such as 5 plus -5, gives zero.
    check_table("add", xdec_add,
                {
                    {"1", "1E-40", 0, "1"},
                    {"1", "1E-38", 0, "1.00000000000000000000000000000000000001"},
                    {"1", "5E-39", 0, "1.00000000000000000000000000000000000001"},
                    {rep("9", 38), "1", 0, "1E38"},
                    {"1.5", "-2.25", 0, "-0.75"},
                    {"-1.5", "2.25", 0, "0.75"},
                    {"-1.5", "-2.25", 0, "-3.75"},
                    {"0", "0", 0, "0"},
                    {"0", "-3", 0, "-3"},
                    {"-3", "0", 0, "-3"},
                    {"5", "-5", 0, "0"},
                    {"9.9E123", "9.9E123", -6102, ""},
                    {"1E123", "1E-100", 0, "1E123"},
                    // The smaller operand is cut, not rounded, at the working length;
                    // its digit at that position rounds the result.
                    {"1" + rep("0", 39), "0.99", 0, "1" + rep("0", 38) + "1"},
                    {"1" + rep("0", 39), "0.0099", 0, "1" + rep("0", 39)},
                    {"1" + rep("0", 39), "0.49", 0, "1" + rep("0", 39)},
                    {"1", "4.99999E-40", 0, "1"},
                });
    // The difference 1 - 1E-40 is below 1, so its leading pair is 99 and all forty places hold
    // nines. With 1E-41, the dropped digit rounds the forty nines back up to 1.
    check_table("sub", xdec_sub,
                {
                    {"-3", "-5", 0, "2"},
                    {"5", "5", 0, "0"},
                    {"1.5", "2.25", 0, "-0.75"},
                    {"-1.5", "2.25", 0, "-3.75"},
                    {"1.5", "-2.25", 0, "3.75"},
                    {"0", "5", 0, "-5"},
                    {"5", "0", 0, "5"},
                    {"1", "1E-40", 0, "0." + rep("9", 40)},
                    {"1", "1E-39", 0, "0." + rep("9", 39)},
                    {"1", "1E-41", 0, "1"},
                    {"-9.9E123", "9.9E123", -6102, ""},
                    // A difference under the smallest weight is an overflow as a sum is.
                    {"1.1E-128", "1E-128", -6102, ""},
                });
    // 5 minus 5 is zero, and a zero result carries the sign byte 0x80.
    const xdec five = dec("5");
    xdec out;
    ASSERT_EQ(xdec_sub(&five, &five, &out), 0);
    EXPECT_EQ(out.sign, 0x80);
    const xdec a = dec("2"), b = dec("3");
    // The unsigned forms work on magnitudes but still give a signed result: 2 minus 3 is -1.
    ASSERT_EQ(xdec_sub_abs(&a, &b, &out), 0);
    EXPECT_TRUE(xdtest::same(out, dec("-1")));
    ASSERT_EQ(xdec_add_abs(&a, &b, &out), 0);
    EXPECT_TRUE(xdtest::same(out, dec("5")));
}

TEST(XdecArith, ThirtyEightDigitSetting)
{
    // The guard object is made before the limits change, so the 38-digit setting covers only this
    // test.
    xdtest::LimitsGuard guard;
    xdtest::LimitsGuard::use38();
    // Under the 38-digit setting, 1 plus 1E-38 is lost entirely, while 1E-37 survives as the 37th
    // place.
    check_table("add38", xdec_add,
                {{"1", "1E-38", 0, "1"}, {"1", "1E-37", 0, "1." + rep("0", 36) + "1"}});
    check_table("div38", xdec_div,
                {{"1", "3", 0, "0." + rep("3", 38)},
                 {"10", "3", 0, "3." + rep("3", 37)},
                 {"2", "3", 0, "0." + rep("6", 37) + "7"}});
    // The exact product 99..98 followed by 00..01 has twenty pairs. With one pair fewer kept, the
    // trailing 01 is dropped and the zeros before it are trimmed.
    check_table("mul38", xdec_mul,
                {{"99999999999999999999", "99999999999999999999", 0, "9.9999999999999999998E39"}});
}

TEST(XdecArith, Remainder)
{
    // The remainder takes the sign of the dividend: -7 mod 3 is -1 and 7 mod -3 is 1. It is
    // computed exactly, so 1E45 mod 7 gives 6 even though 1E45/7 is not an integer the working
    // length can hold.
    check_table("mod", xdec_mod,
                {
                    {"7", "3", 0, "1"},
                    {"-7", "3", 0, "-1"},
                    {"7", "-3", 0, "1"},
                    {"-7", "-3", 0, "-1"},
                    {"2", "3", 0, "2"},
                    {"-2", "3", 0, "-2"},
                    {"2", "-3", 0, "2"},
                    {"7.5", "2", 0, "1.5"},
                    {"0", "3", 0, "0"},
                    {"3", "3", 0, "0"},
                    // Exact: the integer quotient is not the rounded one.
                    {"1E45", "7", 0, "6"},
                    {"1E120", "0.7", 0, "0.3"},
                    {"12.34567890123456789012345678901234567891E30", "1E-7", 0, "1E-8"},
                    {"1E-128", "3", 0, "1E-128"},
                });
    // A zero divisor gives -6103 and leaves the output holding 8.
    const xdec one = dec("1");
    xdec out = dec("8");
    EXPECT_EQ(xdec_mod(&one, &xdec_zero, &out), -6103);
    EXPECT_TRUE(xdtest::same(out, dec("8")));
}

TEST(XdecArith, Rounding)
{
    // Each row gives the value, a precision (0 means no precision check), a scale (the number of
    // places kept, negative for tens), the expected code and the expected value; a null value
    // means the output is not compared.
    struct {
        const char *x;
        uint32_t prec;
        int32_t scale;
        int32_t code;
        const char *want;
    } cases[] = {
        {"2.5", 0, 0, 0, "3"},
        {"-2.5", 0, 0, 0, "-3"},
        {"1.25", 0, 1, 0, "1.3"},
        {"123.456", 0, -1, 0, "120"},
        {"155", 0, -1, 0, "160"},
        {"0.0056", 0, 2, 0, "0.01"},
        {"0.005", 0, 2, 0, "0.01"},
        {"0.0049", 0, 2, 0, "0"},
        {"0.00049", 0, 2, 0, "0"},
        {"999.5", 3, 0, -6102, "1000"},
        {"999.5", 4, 0, 0, "1000"},
        {"123.456", 4, 3, 0, "123.456"},
        {"567", 0, -3, 0, "1000"},
        {"449", 0, -3, 0, "0"},
        {"0.5", 0, 0, 0, "1"},
        {"0.4", 0, 0, 0, "0"},
        {"-0.05", 0, 1, 0, "-0.1"},
        {"9.99", 0, 1, 0, "10"},
        {"99.95", 0, 1, 0, "100"},
        {"1.23456789", 0, 5, 0, "1.23457"},
        {"12.5", 2, 0, 0, "13"},
        {"12.5", 1, 0, -6102, "13"},
        {"12.5", 1, 5, 0, "12.5"}, // scale above precision: no check
        {"9.5", 1, 3, 0, "9.5"},   // nothing to round
        {"9.9E123", 0, -123, -6102, nullptr},
        // A negative scale over an integer whose low places are zero drops
        // nothing, and the precision check still applies.
        {"11120000", 0, -3, 0, "11120000"},
        {"-8.7E9", 2, -1, -6102, "-8.7E9"},
        {"-8.7E9", 0, -9, 0, "-9E9"},
    };
    // When the rounded value has more integer digits than the precision allows, xdec_round returns
    // -6102 but still writes the rounded value. For example, 999.5 at precision 3 becomes 1000
    // with code -6102, and the row checks that value.
    for (const auto &c : cases) {
        const xdec x = dec(c.x);
        xdec out;
        EXPECT_EQ(xdec_round(&x, c.prec, c.scale, &out), c.code) << c.x << " " << c.scale;
        // Only the out-of-range 9.9E123 row has no expected value, since rounding it at -123 would
        // need 1E124.
        if (c.want != nullptr) {
            const xdec want = dec(c.want);
            EXPECT_TRUE(xdtest::same(out, want))
                << c.x << " at " << c.scale << " = " << text(out) << " want " << c.want;
        }
    }
}

TEST(XdecArith, Truncation)
{
    struct {
        const char *x, *want;
    } cases[] = {{"123.456", "123"}, {"-123.456", "-123"}, {"0.99", "0"}, {"-0.5", "0"},
                 {"100.5", "100"},   {"5", "5"},           {"0", "0"},    {"1E40", "1E40"}};
    // xdec_trunc_scale works in place and drops every fractional digit toward zero, so -0.5
    // becomes 0 and -123.456 becomes -123.
    for (const auto &c : cases) {
        xdec v = dec(c.x);
        xdec_trunc_scale(&v);
        EXPECT_TRUE(xdtest::same(v, dec(c.want))) << c.x << " -> " << text(v);
    }
}

TEST(XdecArith, CutMoveOverAndDigitStrings)
{
    // A digit string of 21 digits of 99: rounding carries out of the first.
    uint8_t digits[30];
    // Index 0 of the digit array is a spare place for a carry. Each digit byte holds its base-100
    // digit plus one, so 100 stands for 99.
    digits[0] = 0;
    for (int i = 1; i <= 21; i++)
        digits[i] = 100;
    xdec res = xdec_zero;
    res.weight = 3;
    // Rounding away the 21st pair of 99 carries through every pair. The weight rises from 3 to 4
    // and the first pair becomes 1, stored as byte 2.
    EXPECT_EQ(xdec_abs_calc_over(&res, digits), 2);
    EXPECT_EQ(res.weight, 4);
    EXPECT_EQ(digits[1], 2);

    // 21 digits 12 .. : the 21st (below 50) is dropped.
    for (int i = 1; i <= 21; i++)
        digits[i] = 13;
    // Byte 50 is digit 49, below 50, so the last pair is cut without any carry and the weight
    // stays 0.
    digits[21] = 50; // digit 49
    res.weight = 0;
    EXPECT_EQ(xdec_abs_calc_over(&res, digits), 21);
    EXPECT_EQ(res.weight, 0);

    xdec out = xdec_zero;
    out.sign = 0xC1;
    out.weight = 1;
    // The shift of 1 makes xdec_set_result skip the leading 00 pair, and the trailing 00 pair is
    // not kept, which leaves 12 23 as 0.1223.
    uint8_t s[] = {0, 1, 13, 24, 1}; // 00 12 23 00, one position not stored
    EXPECT_EQ(xdec_set_result(&out, s, 4, 1), 0);
    EXPECT_TRUE(xdtest::same(out, dec("0.1223")));
    uint8_t big[] = {0, 2};
    // Weight 62 with a leading digit of 1 lies above the largest value, so xdec_set_result returns
    // -6102.
    out.weight = 62;
    EXPECT_EQ(xdec_set_result(&out, big, 1, 0), -6102);

    const xdec x = dec("1.234567890123456789012345678901234567891");
    // Cutting 2 digit pairs from x drops the last two pairs, 89 and 1, with no rounding; cutting
    // 21 pairs removes all of them and leaves zero.
    EXPECT_EQ(xdec_abs_move_over(&x, 2, &out), 0);
    EXPECT_TRUE(xdtest::same(out, dec("1.234567890123456789012345678901234567")));
    EXPECT_EQ(xdec_abs_move_over(&x, 21, &out), 0);
    EXPECT_TRUE(xdtest::same(out, xdec_zero));
}

TEST(XdecArith, DivisionBySixteen)
{
    // Each row gives a value, the integer part of its quotient by 16, and the remainder. The
    // fraction is dropped before dividing: 1234.56 gives 1234 = 77*16 + 2, and 0.5 gives 0 with
    // remainder 0.
    struct {
        const char *x, *q;
        int32_t r;
    } cases[] = {{"65535", "4095", 15}, {"1234.56", "77", 2},
                 {"15", "0", 15},       {"0.5", "0", 0},
                 {"16", "1", 0},        {"1E30", "62500000000000000000000000000", 0}};
    for (const auto &c : cases) {
        const xdec x = dec(c.x);
        xdec q;
        // The remainder starts at -1 so that a call which did not set it would fail the check.
        int32_t r = -1;
        EXPECT_EQ(xdec_div_get_quotient_int_by_16(&x, &q, &r), 0);
        EXPECT_TRUE(xdtest::same(q, dec(c.q))) << c.x << " " << text(q);
        EXPECT_EQ(r, c.r) << c.x;
    }
    // In spite of its name, xdec_div_get_quotient_int returns the full rounded quotient of 1000/3,
    // and the int64 path gives the same digits.
    const xdec a = dec("1000"), b = dec("3");
    xdec q1, q2;
    ASSERT_EQ(xdec_div_get_quotient_int(&a, &b, &q1), 0);
    ASSERT_EQ(xdec_div_get_quotient_int64(&a, &b, &q2), 0);
    EXPECT_TRUE(xdtest::same(q1, dec("333." + rep("3", 37))));
    EXPECT_TRUE(xdtest::same(q1, q2));
}

// The short division built from its exported steps, as a caller of them
// does, gives the division's own quotient.
TEST(XdecArith, ShortDivisionStepsBuildTheQuotient)
{
    // Every dividend is paired with every divisor. The divisors have from one to eight digit
    // bytes, so both the 32-bit and the 64-bit step functions are exercised.
    const char *dividends[] = {
        "2",      "1", "1000", "123456789.123456789", "98765432109876543210987654321",
        "0.0001", "7", "99.99"};
    const char *divisors[] = {"3",
                              "7",
                              "16",
                              "99",
                              "1.5",
                              "0.03",
                              "123456",
                              "7654321",
                              "12345678901234",
                              "99999999.99999999",
                              "100"};
    for (const char *ta : dividends) {
        for (const char *tb : divisors) {
            const xdec a = dec(ta), b = dec(tb);
            // len counts the leading sign and exponent byte, so the digit bytes are len - 1, and
            // the step functions accept at most eight of them.
            const int32_t m = b.len - 1; // digit bytes of the divisor
            ASSERT_LE(m, 8) << tb;
            uint64_t v = 0;
            // Builds the divisor's digits as one base-100 integer: 7654321 is the pairs 7, 65, 43,
            // 21, giving v = 7654321.
            for (int32_t i = 0; i < m; i++)
                v = v * 100 + (b.value[1 + i] - 1);
            uint8_t digits[32] = {0};
            int32_t n = 0, shift = 0, pos = 0, done = 0;
            uint32_t r32 = 0;
            uint64_t r64 = 0;
            // Each call returns the next quotient digit byte (digit plus one) and carries pos and
            // the remainder to the following call. done turns 1 when the remainder is exhausted,
            // and no more than the working length of digits is collected.
            while (n < g_xdec_calcing_len && !done) {
                const uint8_t d =
                    m <= 3 ? xdec_div_get_quotient_bytes_int(&a, &b, static_cast<uint32_t>(v), &r32,
                                                             &pos, &done)
                           : xdec_div_get_quotient_bytes_int64(&a, &b, v, &r64, &pos, &done);
                ASSERT_GE(d, 1);
                ASSERT_LE(d, 100);
                // A leading zero quotient digit is counted through shift instead of being stored,
                // so that xdec_set_result can place the weight. For example, 2/3 starts with the
                // digit 0.
                if (n == 0 && shift == 0 && d == 1) {
                    shift = 1; // a first digit 0 is not stored
                    continue;
                }
                digits[++n] = d;
            }
            xdec q = xdec_zero, want;
            q.sign = 0xC1;
            // The quotient's first pair lies at the weight difference of the operands, and the
            // shift corrects it when the first digit was zero.
            q.weight = static_cast<int16_t>(a.weight - b.weight);
            ASSERT_EQ(xdec_set_result(&q, digits, n, shift), 0);
            ASSERT_EQ(xdec_div(&a, &b, &want), 0);
            EXPECT_TRUE(xdtest::same(q, want))
                << ta << " / " << tb << " = " << text(q) << " want " << text(want);
        }
    }
    // One step, by hand: 2 / 3 gives the digit 0 and keeps 2; a v of 0
    // gives no digit.
    const xdec two = dec("2"), three = dec("3");
    // The remainder starts at 99 and done starts at -1, so each out value must be written by the
    // call to pass.
    uint32_t r = 99;
    int32_t pos = 0, done = -1;
    // 2/3: the first digit 0 is returned as byte 1, the remainder stays 2 and pos moves to 1.
    EXPECT_EQ(xdec_div_get_quotient_bytes_int(&two, &three, 3, &r, &pos, &done), 1);
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(done, 0);
    // With the dividend's digits used up, the next step divides 200 by 3: the digit is 66 (byte
    // 67) and the remainder is again 2, so the digits repeat.
    EXPECT_EQ(xdec_div_get_quotient_bytes_int(&two, &three, 3, &r, &pos, &done), 67);
    EXPECT_EQ(r, 2u);
    const xdec six = dec("6");
    pos = 0;
    EXPECT_EQ(xdec_div_get_quotient_bytes_int(&six, &three, 3, &r, &pos, &done), 3);
    EXPECT_EQ(done, 1);
    // A v of 0 returns byte 0, a value that no digit takes.
    EXPECT_EQ(xdec_div_get_quotient_bytes_int(&six, &three, 0, &r, &pos, &done), 0);
}

TEST(XdecArith, DivisionBySixteenStepsAndQuotientBounds)
{
    // 65535 = digits 6, 55, 35: 6 -> 0 r 6; 655 -> 40 r 15; 1535 -> 95 r 15.
    const xdec x = dec("65535");
    int32_t r = 0, done = -1;
    // Digit bytes are the quotient digits 0, 40 and 95 plus one, with i giving the position of the
    // dividend digit taken in each call.
    const uint8_t want[] = {1, 41, 96};
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(xdec_div_get_quotient_bytes_int_by_16(&x, &r, i, &done), want[i]) << i;
    EXPECT_EQ(r, 15);
    EXPECT_EQ(done, 0);
    const xdec s = dec("16");
    r = 0;
    // 16 is the single pair 16, which divides to 1 (byte 2) with remainder 0, and done is set.
    EXPECT_EQ(xdec_div_get_quotient_bytes_int_by_16(&s, &r, 0, &done), 2);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(done, 1);

    // b: the remainder's first three digits, four when it stands one place
    // ahead (weight 1); hi = min(b / a3, 99), lo = b / (a3 + 1).
    struct {
        // Each row gives the remainder as text, a three-digit divisor head a3, and the expected
        // upper and lower quotient digits. For example, 12.3456 gives b = 123456, and 123456/10203
        // = 12 and 123456/10204 = 12.
        const char *rem;
        uint32_t a3;
        uint8_t hi, lo; // digits, not bytes
    } cases[] = {
        {"12.3456", 10203, 12, 12},    {"98.7654", 10000, 98, 98}, {"1.0000", 10000, 1, 0},
        {"1234.5678", 123456, 99, 99}, // weight 1: b = 12345678, b / a3 = 99
        {"5000.0001", 500000, 99, 99},
    };
    for (const auto &c : cases) {
        const xdec rem = dec(c.rem);
        uint8_t hi = 0, lo = 0;
        // The second argument is passed as null because only the remainder and a3 feed the bounds
        // in these cases.
        xdec_div_get_high_low(&rem, nullptr, c.a3, &hi, &lo);
        // The bounds come back as digit bytes, one above the digits in the table.
        EXPECT_EQ(hi, c.hi + 1) << c.rem;
        EXPECT_EQ(lo, c.lo + 1) << c.rem;
    }
}

// Damaged working values are read as zero, never past their bytes.
TEST(XdecArith, DamagedOperandsReadAsZero)
{
    // A length of 200 goes past the value's bytes, and 250 is no valid digit byte; either damage
    // makes the operand read as zero.
    xdec bad = dec("5");
    bad.len = 200;
    xdec worse = dec("5");
    worse.value[1] = 250;
    const xdec two = dec("2");
    for (const xdec *d : {&bad, &worse}) {
        xdec out;
        EXPECT_EQ(xdec_add(d, &two, &out), 0);
        EXPECT_TRUE(xdtest::same(out, two));
        EXPECT_EQ(xdec_mul(d, &two, &out), 0);
        EXPECT_TRUE(xdtest::same(out, xdec_zero));
        // Dividing by a damaged operand is a division by zero, so it returns -6103 as xdec_zero
        // does.
        EXPECT_EQ(xdec_div(&two, d, &out), -6103);
        char buf[XDEC_TEXT_MAX];
        EXPECT_EQ(xdec_to_char(d, buf, sizeof buf, nullptr), 0);
        EXPECT_STREQ(buf, "0");
    }
}

} // namespace
