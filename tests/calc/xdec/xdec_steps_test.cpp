// The digit tables and the single steps of the digit loops: the tables
// against the digit arithmetic they encode, a long division run digit by
// digit against the library's quotient, and the tail below a rounding
// position against the difference it stands for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "xdec_support.h"

namespace
{

using xdtest::dec;
using xdtest::rep;
using xdtest::text;

TEST(XdecSteps, SumAndDifferenceTablesEncodeDigitArithmetic)
{
    for (int r = 1; r <= 101; r++)
        for (int c = 1; c <= 101; c++) {
            const int s = (r - 1) + (c - 1);
            ASSERT_EQ(xdec_add_arr.cell[r][c][0], s % 100 + 1) << r << "," << c;
            ASSERT_EQ(xdec_add_arr.cell[r][c][1], s / 100 + 1) << r << "," << c;
            const int d = (r - 1) - (c - 1);
            ASSERT_EQ(xdec_sub_arr.cell[r][c][0], d >= 0 ? d + 1 : d + 101) << r << "," << c;
            ASSERT_EQ(xdec_sub_arr.cell[r][c][1], d >= 0 ? 1 : 2) << r << "," << c;
            if (r <= 100 && c <= 100) {
                const int p = (r - 1) * (c - 1);
                ASSERT_EQ(xdec_mul_arr.cell[r][c][0], p % 100 + 1) << r << "," << c;
                ASSERT_EQ(xdec_mul_arr.cell[r][c][1], p / 100 + 1) << r << "," << c;
            }
        }
    // The pass-through row and column, and the one corner never read.
    for (int i = 1; i < 102; i++) {
        EXPECT_EQ(xdec_add_arr.cell[0][i][0], i);
        EXPECT_EQ(xdec_add_arr.cell[i][0][0], i);
        EXPECT_EQ(xdec_add_arr.cell[i][0][1], 1);
        EXPECT_EQ(xdec_sub_arr.cell[i][0][0], i);
        EXPECT_EQ(xdec_sub_arr.cell[i][0][1], 1);
    }
    EXPECT_EQ(xdec_add_arr.cell[0][0][0], 0);
    EXPECT_EQ(xdec_add_arr.cell[0][0][1], 1);
    EXPECT_EQ(xdec_sub_arr.cell[0][0][0], 102);
    EXPECT_EQ(xdec_sub_arr.cell[0][0][1], 2);
    // Row 0 of the difference counts as digit 0: 0 - 5 borrows.
    EXPECT_EQ(xdec_sub_arr.cell[0][6][0], 96);
    EXPECT_EQ(xdec_sub_arr.cell[0][6][1], 2);
}

TEST(XdecSteps, DigitTexts)
{
    for (int d = 0; d < 100; d++) {
        const std::string want = std::to_string(d / 10) + std::to_string(d % 10);
        EXPECT_EQ(std::string(xdec_to_char_arr[d], 2), want);
        EXPECT_EQ(xdec_to_div_arr[d], want[0]);
        EXPECT_EQ(xdec_char_to_digit_arr[d], d + 1);
    }
    EXPECT_EQ(xdec_to_div_arr[100], 0);
    // The powers against the C library's correctly rounded reading.
    for (int i = 0; i < 149; i++) {
        const std::string t = "1e" + std::to_string(2 * i - 166);
        EXPECT_EQ(power100_arr[i], strtod(t.c_str(), nullptr)) << t;
    }
    EXPECT_EQ(power100_arr[83], 1.0);
}

// The digits of one weight-0 working value from a magnitude's digit bytes.
xdec at_weight0(const xdec &v)
{
    xdec r = v;
    r.value[0] = XDEC_SIGN_POS;
    r.weight = 0;
    EXPECT_EQ(xdec_set_len_prec(&r), 0);
    return r;
}

// The long division as the step drives it: digits developed to the working
// length with the first 0 skipped, then set into the result.
xdec long_division(const xdec &a, const xdec &b)
{
    xdec rem = at_weight0(a);
    const xdec div = at_weight0(b);
    const uint32_t a3 = (b.value[1] - 1u) * 10000u + (b.value[2] - 1u) * 100u + (b.value[3] - 1u);
    xdec t;
    uint8_t digits[48] = {0};
    int32_t n = 0, skip = 0, done = 0;
    while (n < g_xdec_calcing_len && done == 0) {
        const uint8_t d = xdec_div_get_sub_count(&rem, &div, &t, a3, &done);
        if (n == 0 && d == 1) {
            skip++;
            continue;
        }
        digits[1 + n++] = d;
    }
    xdec out;
    memset(&out, 0, sizeof out);
    out.sign = XDEC_SIGN_POS;
    out.weight = static_cast<int16_t>(a.weight - b.weight);
    EXPECT_EQ(xdec_set_result(&out, digits, n, skip), 0);
    return out;
}

TEST(XdecSteps, SubCountDrivesTheLongDivisionToTheLibraryQuotient)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1", "3.00000000000000001"},
        {"2", "3.00000000000000001"},
        {"123456789012345678901234567890", "987654321098765432.1"},
        {"99999999999999999999", "11111111111111111.11"},
        {"5", "5.0000000000000000000000000001"},
        {"1" + rep("0", 30), "1" + rep("0", 17) + "1"},
        {"7" + rep("3", 39), "7" + rep("3", 19)},
        {"0.000123", "45.678901234567890123"},
        {"31415926535897932384626433832795", "2718281828459045235360287"},
    };
    for (const auto &[as, bs] : cases) {
        const xdec a = dec(as), b = dec(bs);
        ASSERT_GE(b.len - 1, 9) << bs; // the long division's divisors only
        xdec want;
        ASSERT_EQ(xdec_div_abs(&a, &b, &want), 0);
        const xdec got = long_division(a, b);
        EXPECT_EQ(text(got), text(want)) << as << " / " << bs;
    }
}

TEST(XdecSteps, SubCountSingleSteps)
{
    // Equal operands: digit 1, nothing left.
    xdec rem = at_weight0(dec("1.23456789012345678"));
    const xdec div = rem;
    xdec t;
    int32_t done = 0;
    EXPECT_EQ(xdec_div_get_sub_count(&rem, &div, &t, 12345u * 100u + 67u, &done), 2);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(rem.sign, XDEC_SIGN_ZERO);
    // A remainder below the divisor: digit 0, the remainder one place ahead.
    rem = at_weight0(dec("1.2"));
    const xdec big = at_weight0(dec("5.0000000000000001"));
    EXPECT_EQ(xdec_div_get_sub_count(&rem, &big, &t, 50000, &done), 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(text(rem), "1.2E2");
}

TEST(XdecSteps, RoundSubtmp)
{
    struct Case {
        std::string v;
        int32_t pos;
        int32_t partial;
        int32_t code;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"123.456", 3, 5, 0, "0.056"},  // 123.4 kept, its units digit 5 dropped
        {"123.456", 2, 0, 0, "0.456"},  // 123 kept
        {"123.456", 1, 0, 0, "23.456"}, // 100 kept
        {"123.456", 4, 6, 0, "0.0006"},  {"123.456", 4, 0, 0, "0"}, // nothing below the last digit
        {"1.00007", 1, 0, 0, "0.00007"}, {"0.5", 1, 5, 0, "0.05"},
        {"123.456", 0, 0, -6803, ""},    {"123.456", 5, 0, -6803, ""},
        {"123.456", 2, 10, -6803, ""},   {"-1.5", 1, 0, -6803, ""},
        {"0", 1, 0, -6803, ""},
    };
    for (const Case &c : cases) {
        const xdec v = dec(c.v);
        xdec out;
        memset(&out, 0x5A, sizeof out);
        ASSERT_EQ(xdec_round_subtmp(&v, c.pos, c.partial, &out), c.code) << c.v << " " << c.pos;
        if (c.code != 0)
            continue;
        EXPECT_TRUE(xdtest::same(out, dec(c.want)))
            << c.v << " " << c.pos << " " << c.partial << ": " << text(out);
    }
}

} // namespace
