/*
 * Tests conversions of xdec values: reading text with a chosen decimal character, writing exponent
 * text and its length, building from and reading back to signed, unsigned and scaled integers, and
 * the two routes to and from doubles. Expected values are built with the support helpers dec and
 * text and compared with same. Tests that switch the digit limit or a global conversion mode
 * declare a LimitsGuard first.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <string>

#include "xdec_support.h"

namespace
{

using xdtest::dec;
using xdtest::rep;
using xdtest::text;

// Passes the length explicitly, so the text needs no terminating NUL; the decimal character
// defaults to a point.
int32_t read(const std::string &t, xdec *v, char dec_char = '.')
{
    return xdec_from_char_with_nls(v, t.data(), static_cast<uint32_t>(t.size()), dec_char);
}

// Spaces around the text, a sign, a missing side of the point, an exponent sign with no digits and
// a long zero-padded exponent are all accepted. Digits beyond the limit are rounded: forty nines
// then ".5" carry to 1E40, and "0." followed by 45 nines becomes 1.
TEST(XdecText, ReaderAccepts)
{
    struct {
        std::string text;
        std::string want; // exponent text of the value
    } cases[] = {
        {"  -0012.50  ", "-1.25E1"},
        {"1e5", "1.0E5"},
        {"1.5E-3", "1.5E-3"},
        {".5", "5.0E-1"},
        {"5.", "5"},
        {"-.5", "-5.0E-1"},
        {"+.5", "5.0E-1"},
        {"1.e5", "1.0E5"},
        {"00.5", "5.0E-1"},
        {"1e+", "1"},
        {"1e-", "1"},
        {"1e-0", "1"},
        {"1e" + rep("0", 19) + "1", "1.0E1"},
        {"1" + rep("0", 50), "1E50"},
        {rep("9", 40) + ".5", "1E40"},
        {"0." + rep("9", 45), "1"},
        {"1E-128", "1E-128"},
        {"9.9E123", "9.9E123"},
        {"123.456e-2", "1.23456"},
        {"0.000123", "1.23E-4"},
        {"12" + rep("0", 30) + "e-30", "1.2E1"},
        {rep("1", 40) + "e-10", "1.111111111111111111111111111111111111111E29"},
    };
    // Every accepted case must return 0 and give exactly the expected exponent text.
    for (const auto &c : cases) {
        xdec v;
        EXPECT_EQ(read(c.text, &v), 0) << c.text;
        EXPECT_EQ(text(v), c.want) << c.text;
    }
    // "-0012.50" is stored as 12.5: three significant digits and one digit after the point, so the
    // leading zeros and the trailing zero are dropped.
    xdec v;
    ASSERT_EQ(read("  -0012.50  ", &v), 0);
    EXPECT_EQ(v.ndigits, 3);
    EXPECT_EQ(v.rscale, 1);
}

// Every text with no non-zero digit reads as zero, and so do values below 1E-128 such as 1e-129.
// Only empty or all-space text returns 109.
TEST(XdecText, ReaderZerosAndEmpty)
{
    struct {
        const char *text;
        int32_t code;
    } cases[] = {
        {"0", 0},   {"000", 0},  {"0.000", 0}, {".", 0},      {"-0", 0},     {"+000", 0},
        {"0e5", 0}, {"-0e5", 0}, {"0e+", 0},   {"1e-129", 0}, {"1e-130", 0}, {".0", 0},
        {"0.", 0},  {"-.", 0},   {"+.", 0},    {"00  ", 0},   {"", 109},     {"    ", 109},
    };
    for (const auto &c : cases) {
        // The value starts at 5, so the check also proves that zero is written even when the code
        // is 109.
        xdec v = dec("5");
        EXPECT_EQ(read(c.text, &v), c.code) << c.text;
        EXPECT_TRUE(xdtest::same(v, xdec_zero)) << c.text;
    }
}

// -6128 marks malformed text: a lone sign, an exponent without digits, tabs (only spaces are
// trimmed), inner spaces, and a comma when the decimal character is a point. -6102 marks values
// too large: 1E124 is refused while 9.9E123 is accepted. The digit count is checked before the
// exponent applies, so 41 ones with e-10 are refused although forty ones with e-10 read fine.
TEST(XdecText, ReaderRefuses)
{
    struct {
        std::string text;
        int32_t code;
    } cases[] = {
        {"-", -6128},
        {"+", -6128},
        {"1e", -6128},
        {"0e", -6128},
        {"5.e", -6128},
        {"e5", -6128},
        {"E", -6128},
        {".e5", -6128},
        {"1.2.3", -6128},
        {"12a", -6128},
        {"1e-2x", -6128},
        {"1,5", -6128},
        {"- 5", -6128},
        {"+-5", -6128},
        {"0-5", -6128},
        {"--5", -6128},
        {"1 2", -6128},
        {"1e 2", -6128},
        {"1e--5", -6128},
        {"1ee5", -6128},
        {"1E5E5", -6128},
        {"1e5e5", -6128},
        {"\t1", -6128},
        {"1\t", -6128},
        {"0e5x", -6128},
        {"1e127", -6102},
        {"1e32766", -6102},
        {"1e32768", -6102},
        {rep("9", 41), -6102},
        {rep("1", 41) + ".5", -6102},
        {rep("1", 41) + "e-10", -6102},
        {"1E124", -6102},
        {std::string(32768, '1'), -6102},
    };
    for (const auto &c : cases) {
        xdec v;
        // The message is cut to 60 characters because one case is 32768 characters long.
        EXPECT_EQ(read(c.text, &v), c.code) << c.text.substr(0, 60);
    }
}

// With ',' as the decimal character a comma reads and a point is refused. Under the 38-digit
// setting, 38 ones then ".9" round the last digit up to ...112E37, 38 nines then ".5" carry into
// 1E38, and 39 nines are refused.
TEST(XdecText, DecimalCharacterAndThirtyEightDigits)
{
    xdec v;
    EXPECT_EQ(read("1,5", &v, ','), 0);
    EXPECT_TRUE(xdtest::same(v, dec("1.5")));
    EXPECT_EQ(read("1.5", &v, ','), -6128);

    xdtest::LimitsGuard guard;
    xdtest::LimitsGuard::use38();
    EXPECT_EQ(read(rep("1", 38) + ".9", &v), 0);
    EXPECT_EQ(text(v), "1.1111111111111111111111111111111111112E37");
    EXPECT_EQ(read(rep("9", 38) + ".5", &v), 0);
    EXPECT_EQ(text(v), "1E38");
    EXPECT_EQ(read(rep("9", 39), &v), -6102);
}

TEST(XdecText, APointAfterTheIntegerKeepsItsValue)
{
    // Trailing zeros of the integer carry no digits of their own, with a
    // point after them or without; a non-zero digit after the point makes
    // every integer digit count.
    struct {
        std::string text;
        int32_t code;
        const char *value;
    } cases[] = {
        {"1" + rep("0", 40), 0, "1E40"},
        {"1" + rep("0", 40) + ".", 0, "1E40"},
        {"1" + rep("0", 40) + ".000", 0, "1E40"},
        {"-1" + rep("0", 40) + ".0e-3", 0, "-1E37"},
        {"12" + rep("0", 50) + ".0", 0, "1.2E51"},
        {"1" + rep("0", 40) + ".5", -6102, nullptr},
        {"1" + rep("0", 39) + ".5", 0, "1.000000000000000000000000000000000000001E39"},
    };
    // ASSERT stops at the first wrong code. Forty integer digits may carry a rounded fraction:
    // "1", 39 zeros, ".5" rounds to ...001E39. With 41 integer digits the same fraction is
    // refused.
    for (const auto &c : cases) {
        xdec v;
        ASSERT_EQ(read(c.text, &v), c.code) << c.text;
        if (c.value != nullptr) {
            EXPECT_TRUE(xdtest::same(v, dec(c.value))) << c.text << " read " << text(v);
        }
    }
}

// The table fixes the exact output form: one digit before the point, no exponent when it is 0, and
// a ".0" after the lead digit in some cases (10 becomes 1.0E1) but not in others (100 becomes
// 1E2).
TEST(XdecText, ExponentText)
{
    struct {
        const char *number, *text;
    } cases[] = {
        {"1", "1"},           {"12", "1.2E1"},          {"10", "1.0E1"},
        {"100", "1E2"},       {"0.5", "5.0E-1"},        {"0.05", "5E-2"},
        {"9.9", "9.9"},       {"-12.5", "-1.25E1"},     {"1234.5678", "1.2345678E3"},
        {"1E-128", "1E-128"}, {"-0.001", "-1.0E-3"},    {"0", "0"},
        {"101", "1.01E2"},    {"-9.9E123", "-9.9E123"}, {"1.01", "1.01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(dec(c.number)), c.text) << c.number;
    // The longest text, and a buffer one byte short of it.
    const xdec v = dec("-1.2" + rep("3", 38) + "E-127");
    char buf[XDEC_TEXT_MAX];
    uint32_t n = 0;
    // n receives the character count without a terminator; the calls below show that a buffer of
    // exactly n bytes fails with -6108 and n + 1 bytes succeed, so room for the terminator is
    // required.
    ASSERT_EQ(xdec_to_char(&v, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 47u);
    EXPECT_EQ(xdec_to_char(&v, buf, n, nullptr), -6108);
    EXPECT_EQ(xdec_to_char(&v, buf, n + 1, nullptr), 0);
    // The lengths here are those of plain text: zero is 1, "-123.45" is 7 and "0.05" is 4.
    EXPECT_EQ(xdec_to_char_len(&xdec_zero), 1);
    const xdec a = dec("-123.45"), b = dec("0.05");
    EXPECT_EQ(xdec_to_char_len(&a), 5 + 1 + 1);
    EXPECT_EQ(xdec_to_char_len(&b), 2 + 1 + 1);
}

// 20000 texts come from a 64-bit linear congruential generator seeded with 99, whose next() keeps
// the top 53 bits. Each text has 1 to 40 digits with a non-zero lead and an exponent from -128 to
// 121. Texts the reader refuses are skipped; every accepted value must survive writing and reading
// back unchanged.
TEST(XdecText, RoundTripOverTheRange)
{
    uint64_t s = 99;
    auto next = [&s]() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return s >> 11;
    };
    for (int i = 0; i < 20000; i++) {
        std::string t = next() % 2 ? "-" : "";
        const int nd = 1 + static_cast<int>(next() % 40);
        t += static_cast<char>('1' + next() % 9);
        for (int k = 1; k < nd; k++)
            t += static_cast<char>('0' + next() % 10);
        t += "E" + std::to_string(static_cast<int>(next() % 250) - 128);
        xdec v;
        const int32_t code = read(t, &v);
        if (code != 0)
            continue;
        const std::string out = text(v);
        xdec back;
        ASSERT_EQ(read(out, &back), 0) << out;
        ASSERT_TRUE(xdtest::same(v, back)) << t << " -> " << out;
    }
}

// The third argument is a digit limit, and 255 never restricts. Over the limit, 12345 with 4
// digits returns -6149 yet is still written, while INT64_MIN with 18 digits returns -6149 and
// leaves the output untouched.
TEST(XdecIntegers, FromIntegers)
{
    struct {
        int64_t n;
        const char *want;
    } cases[] = {{0, "0"},
                 {1, "1"},
                 {-1, "-1"},
                 {100, "100"},
                 {INT64_MAX, "9223372036854775807"},
                 {INT64_MIN, "-9223372036854775808"},
                 {-1234567890123, "-1234567890123"}};
    for (const auto &c : cases) {
        xdec v;
        EXPECT_EQ(xdec_from_int64(&v, c.n, 255), 0);
        EXPECT_TRUE(xdtest::same(v, dec(c.want))) << c.want;
    }
    xdec v;
    EXPECT_EQ(xdec_from_int64(&v, 12345, 4), -6149);
    EXPECT_TRUE(xdtest::same(v, dec("12345"))); // still written
    EXPECT_EQ(xdec_from_int64(&v, 12345, 5), 0);
    v = xdec_zero;
    EXPECT_EQ(xdec_from_int64(&v, INT64_MIN, 18), -6149);
    EXPECT_TRUE(xdtest::same(v, xdec_zero)); // not written
    EXPECT_EQ(xdec_from_int64(&v, INT64_MIN, 19), 0);
    EXPECT_TRUE(xdtest::same(v, xdec_min_int64_val));

    // UINT64_MAX has 20 digits, one more than any int64.
    EXPECT_EQ(xdec_from_ulint64(&v, UINT64_MAX), 0);
    EXPECT_TRUE(xdtest::same(v, xdec_max_ulint64_val));
    EXPECT_EQ(v.ndigits, 20);
    EXPECT_EQ(xdec_from_ulint64(&v, 0), 0);
    EXPECT_TRUE(xdtest::same(v, xdec_zero));
}

// The integer is divided by 10 to the power scale, and the code stays 0 even when the result falls
// below 1E-128 and becomes zero. For example, 10 at scale 129 gives 1E-128, but 1 at scale 129
// gives 0.
TEST(XdecIntegers, ScaledIntegers)
{
    struct {
        int64_t n;
        uint16_t scale;
        const char *want;
    } cases[] = {
        {12345, 1, "1234.5"},
        {5, 3, "0.005"},
        {100, 2, "1"},
        {7, 1, "0.7"},
        {INT64_MIN, 0, "-9223372036854775808"},
        {INT64_MIN, 5, "-92233720368547.75808"},
        {-5, 0, "-5"},
        {1, 128, "1E-128"},
        {10, 129, "1E-128"},
        {1, 129, "0"}, // below the smallest weight: zero
        {INT64_MAX, 65535, "0"},
        {0, 3, "0"},
    };
    for (const auto &c : cases) {
        xdec v;
        EXPECT_EQ(xdec_from_dec_int64(&v, c.n, c.scale), 0);
        EXPECT_TRUE(xdtest::same(v, dec(c.want))) << c.want << " got " << text(v);
    }
    xdec v;
    EXPECT_EQ(xdec_from_dec_int(&v, -12345, 2), 0);
    EXPECT_TRUE(xdtest::same(v, dec("-123.45")));
}

// The value is rounded half away from zero at the scale and returned times 10 to the power scale.
// -6102 follows when the rounded integer part needs more than prec minus scale digits or the
// result leaves int64; out keeps 77 on failure. For example, 99.995 at (4, 2) rounds to 100.00,
// which needs five digits, so it is refused, while (5, 2) gives 10000; 9.3 at scale 18 exceeds
// INT64_MAX, about 9.22E18.
TEST(XdecIntegers, ToScaledIntegers)
{
    struct {
        const char *x;
        uint16_t prec, scale;
        int32_t code;
        int64_t want;
    } cases[] = {
        {"123.455", 6, 2, 0, 12346},
        {"-123.455", 6, 2, 0, -12346},
        {"99.995", 4, 2, -6102, 0},
        {"99.995", 5, 2, 0, 10000},
        {"12345", 4, 0, -6102, 0},
        {"0.005", 2, 2, 0, 1},
        {"0.004", 2, 2, 0, 0},
        {"0.5", 1, 0, 0, 1},
        {"1.2", 20, 18, 0, 1200000000000000000},
        {"0.5", 0, 0, -6102, 0},
        {"0", 5, 2, 0, 0},
        {"9223372036854775807", 19, 0, 0, INT64_MAX},
        {"-9223372036854775808", 19, 0, 0, INT64_MIN},
        {"9223372036854775808", 19, 0, -6102, 0},
        {"9.3", 30, 18, -6102, 0}, // does not fit an int64
        {"1E30", 38, 0, -6102, 0},
        {"12.5", 3, 5, 0, 1250000}, // scale above the precision: no limit
    };
    for (const auto &c : cases) {
        const xdec x = dec(c.x);
        int64_t out = 77;
        EXPECT_EQ(xdec_get_dec_int64(&x, c.prec, c.scale, &out), c.code) << c.x;
        EXPECT_EQ(out, c.code == 0 ? c.want : 77) << c.x;
    }
    // The 32-bit variant: 2^31 is refused and leaves out at 5, while -2^31 fits.
    const xdec two31 = dec("2147483648"), m31 = dec("-2147483648");
    int32_t out = 5;
    EXPECT_EQ(xdec_get_dec_int(&two31, 10, 0, &out), -6102);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(xdec_get_dec_int(&m31, 10, 0, &out), 0);
    EXPECT_EQ(out, INT32_MIN);
}

// Values round half up to an integer, so 0.5 gives 1 and 0.49 gives 0. Any negative is refused,
// even -0.4, and UINT64_MAX plus 0.5 rounds past the range.
TEST(XdecIntegers, ToUnsigned)
{
    struct {
        const char *x;
        int32_t code;
        uint64_t want;
    } cases[] = {
        {"0.5", 0, 1},
        {"0.49", 0, 0},
        {"1.5", 0, 2},
        {"0.005", 0, 0},
        {"18446744073709551615", 0, UINT64_MAX},
        {"18446744073709551615.4", 0, UINT64_MAX},
        {"18446744073709551615.5", -6102, 0},
        {"18446744073709551616", -6102, 0},
        {"-0.4", -6102, 0},
        {"-1", -6102, 0},
        {"0", 0, 0},
        {"1E40", -6102, 0},
    };
    for (const auto &c : cases) {
        const xdec x = dec(c.x);
        uint64_t out = 77;
        EXPECT_EQ(xdec_get_ulint64(&x, &out), c.code) << c.x;
        EXPECT_EQ(out, c.code == 0 ? c.want : 77) << c.x;
    }
}

// Under mode 1 each result must equal the double literal exactly; under mode 0 it may differ by a
// relative 2.3e-16, about one unit in the last place. code starts at 9 so the check proves 0 is
// written.
TEST(XdecDoubles, ToDouble)
{
    xdtest::LimitsGuard guard;
    for (int mode : {1, 0}) {
        global_calc_var.xdec2double_mode = mode;
        struct {
            const char *x;
            double want;
        } cases[] = {{"0", 0.0},         {"1.5", 1.5},         {"-12.5", -12.5},
                     {"1E-128", 1e-128}, {"9.9E123", 9.9e123}, {"0.1", 0.1}};
        for (const auto &c : cases) {
            const xdec x = dec(c.x);
            int32_t code = 9;
            const double got = xdec_get_double(&x, &code, 1);
            if (mode == 1)
                EXPECT_EQ(got, c.want) << c.x; // correctly rounded
            else
                EXPECT_LE(fabs(got - c.want), fabs(c.want) * 2.3e-16) << c.x; // last place
            EXPECT_EQ(code, 0);
        }
    }
    // The text route rounds correctly where the sum of powers may not.
    global_calc_var.xdec2double_mode = 1;
    // This is the exact decimal expansion of the double 0.30000000000000004, so a correctly
    // rounded reading must return that double.
    const xdec x = dec("0.3000000000000000444089209850062616169452667236328125");
    int32_t code = 0;
    EXPECT_EQ(xdec_get_double(&x, &code, 0), 0.30000000000000004);
    EXPECT_EQ(xdec_get_double_org(&x, &code, 0), 0.30000000000000004);
}

// The table pins the digits each double_to_dec_mode keeps. For 1/3, modes 0 and 1 give 15 digits
// and mode 2 gives 16. NaN and both infinities return -6128, the largest double returns -6102, and
// the smallest subnormal becomes 0 with code 0.
TEST(XdecDoubles, FromDouble)
{
    xdtest::LimitsGuard guard;
    struct {
        int mode;
        double x;
        int32_t code;
        const char *want;
    } cases[] = {
        {0, 1.0 / 3, 0, "0.333333333333333"},
        {2, 1.0 / 3, 0, "0.3333333333333333"},
        {1, 1.0 / 3, 0, "0.333333333333333"},
        {1, 1234567890123456789.0, 0, "1234567890123457000"},
        {1, 1e-5, 0, "0.00001"},
        {0, 1e-5, 0, "0.00001"},
        {1, 0.0, 0, "0"},
        {1, -2.5, 0, "-2.5"},
        {2, 0.1, 0, "0.1"},
        {2, 1e23, 0, "1E23"},
        {1, NAN, -6128, nullptr},
        {0, INFINITY, -6128, nullptr},
        {2, -INFINITY, -6128, nullptr},
        {1, 1.7976931348623157e308, -6102, nullptr},
        {1, 5e-324, 0, "0"},
    };
    for (const auto &c : cases) {
        global_calc_var.double_to_dec_mode = c.mode;
        xdec v;
        EXPECT_EQ(xdec_from_double(&v, c.x), c.code) << c.x << " mode " << c.mode;
        if (c.want != nullptr) {
            const xdec want = dec(c.want);
            EXPECT_TRUE(xdtest::same(v, want)) << c.x << " mode " << c.mode << " " << text(v);
        }
    }
    struct {
        int mode;
        float x;
        const char *want;
    } fcases[] = {{0, 123456.789f, "123457"}, {1, 0.1f, "0.100000001"}, {2, 0.1f, "0.1"}};
    for (const auto &c : fcases) {
        global_calc_var.double_to_dec_mode = c.mode;
        xdec v;
        EXPECT_EQ(xdec_from_float(&v, c.x), 0);
        const xdec want = dec(c.want);
        EXPECT_TRUE(xdtest::same(v, want)) << c.want << " " << text(v);
    }
    // The mode is reset to 1 so the float NaN check does not depend on the last table row.
    global_calc_var.double_to_dec_mode = 1;
    xdec v;
    EXPECT_EQ(xdec_from_float(&v, NAN), -6128);
}

} // namespace
