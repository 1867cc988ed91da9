// The number-text parsers: the documented cases, the parameters that change
// their answers, and the bounds of their texts. The wide coverage is the
// Python oracle beside (oracle/str2int_oracle.py).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dop_support.h"
#include "wv/str2int.h"

namespace str2int_test
{
namespace
{

using doptest::DlTest;

// One expected outcome per input text: the return code and the value left in the output. The loops
// start the output at 99, so an output that is never written shows up as a mismatch.
struct IntCase {
    std::string text;
    int32_t rc;
    int64_t value;
};

TEST(Str2Int, DocumentedCases)
{
    // The rows show rounding half away from zero ("12.5" gives 13, "-12.5" gives -13), and blanks
    // accepted only before the number. An all-blank text gives 0 with code 0, while an empty one
    // fails. At the int64 edges, "9223372036854775808" overflows with -6102 while its negation
    // fits exactly.
    const IntCase cases[] = {
        {"42", 0, 42},
        {"  -42", 0, -42},
        {"+0007", 0, 7},
        {"", -6128, 0},
        {"   ", 0, 0},
        {"-", -6128, 0},
        {"4 2", -6128, 0},
        {"42 ", -6128, 0},
        {"12.5", 0, 13},
        {"12.4", 0, 12},
        {"-12.5", 0, -13},
        {".5", 0, 1},
        {"1.2.3", -6128, 0},
        {"12.", 0, 12},
        {".", 0, 0},
        {"9223372036854775807", 0, INT64_MAX},
        {"9223372036854775808", -6102, 0},
        {"-9223372036854775808", 0, INT64_MIN},
        {"-9223372036854775809", -6102, 0},
        {"9999999999999999999", -6102, 0},
        {"10000000000000000000", -6102, 0},
        {"0000000000000000000042", 0, 42},
        {"9223372036854775807.5", -6102, 0},
        {"1e3", 0, 1000},
        {"1.5E1", 0, 15},
        {"-2.5e0", 0, -3},
        {"1e3x", -6128, 0},
    };
    for (const IntCase &c : cases) {
        int64_t v = 99;
        // Every failing row expects 0, so a failure must overwrite the 99 rather than leave it.
        EXPECT_EQ(str2int64(c.text.data(), static_cast<uint32_t>(c.text.size()), &v), c.rc)
            << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int64_t v = 0;
    // The low form rejects any exponent with its own code and writes 0, where str2int64 reads
    // "1e3" as 1000.
    EXPECT_EQ(str2int64_low("1e3", 3, '.', &v), STR2INT_EXPONENT);
    EXPECT_EQ(v, 0);
    // With ',' as the decimal character, "12,5" rounds to 13, and '.' then becomes an invalid
    // character.
    EXPECT_EQ(str2int64_with_nls("12,5", 4, ',', &v), 0);
    EXPECT_EQ(v, 13);
    EXPECT_EQ(str2int64_with_nls("12.5", 4, ',', &v), -6128);
}

TEST(Str2Int, BlanksAndTabsAround)
{
    // Unlike str2int64, this form accepts trailing blanks and tabs. An empty or all-blank text
    // returns 109 instead of 0.
    const IntCase cases[] = {
        {" \t 42\t ", 0, 42}, {"\t \t", 109, 0}, {"", 109, 0}, {"\t-7", 0, -7}, {"4\t2", -6128, 0},
    };
    for (const IntCase &c : cases) {
        int64_t v = 99;
        EXPECT_EQ(
            str2int64_with_blank(c.text.data(), static_cast<uint32_t>(c.text.size()), '.', &v),
            c.rc)
            << c.text;
        EXPECT_EQ(v, c.value);
    }
}

TEST(Str2Int, TruncatingFormKeepsTheSignedValueOnBothPaths)
{
    struct Case {
        std::string text;
        int32_t rc;
        int64_t value;
        char sign;
    } cases[] = {
        {"12.9", 114, 12, '+'},
        {"12.0", 0, 12, '+'},
        {"-7", 0, -7, '-'},
        {"", 0, 0, '+'},
        {"-", 0, 0, '-'},
        {"-0.5", 114, 0, '-'},
        {"-12.5e0", 114, -12, '-'},
        {"-1.25e1", 114, -12, '-'},
        {"1.5e1", 0, 15, '+'},
        {"-9223372036854775809", -6165, 0, '-'},
        {"9223372036854775808", -6164, 0, '+'},
        {"9.3e18", -6164, 0, '+'},
        {"1..2", -6128, 0, '+'},
    };
    // The truncating form drops the fraction toward zero and returns 114 when the dropped part was
    // nonzero; "12.0" returns 0. Overflow codes depend on the sign: -6164 above the range and
    // -6165 below it. The sign character is reported even when the value is 0, as with "-" or
    // "-0.5".
    for (const Case &c : cases) {
        int64_t v = 99;
        char sign = '?';
        EXPECT_EQ(
            str2int64_directly(c.text.data(), static_cast<uint32_t>(c.text.size()), '.', &v, &sign),
            c.rc)
            << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(sign, c.sign) << c.text;
    }
}

int32_t g_compat = 0;
int32_t g_strict = 0;
// Parameter reader installed into the library. It returns g_compat and g_strict for their two
// indexes and 0 for every other parameter, so each step below changes the mode by assigning a
// global.
int32_t reader(sess_ctx *, int32_t index)
{
    if (index == wv::dl::PARA_COMPATIBLE_MODE)
        return g_compat;
    if (index == wv::dl::PARA_MY_STRICT_TABLES)
        return g_strict;
    return 0;
}

using Params = DlTest;

TEST_F(Params, LenientModesTurnFailuresIntoZero)
{
    wv::dl::para_set_reader(reader);
    int32_t code = 0;
    // MySQL mode with bit 1 of the strict word clear: failures give 0.
    g_compat = 4;
    g_strict = 0;
    EXPECT_EQ(nstr_to_lint64("1x", 2, &code), 0);
    EXPECT_EQ(code, 0);
    // An overflowing exponent also becomes 0 with code 0 while strict bit 1 is clear.
    EXPECT_EQ(nstr_to_lint64("1e30", 4, &code), 0);
    EXPECT_EQ(code, 0);
    int64_t v = 5;
    char sign = '?';
    EXPECT_EQ(str2int64_directly("1e30x", 5, '.', &v, &sign), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(nstr_to_lint64_for_cmp("1e30", 4, '.', &code), 0);
    EXPECT_EQ(code, -6102) << "the compare form keeps its code";
    // Setting bit 1 makes the mode strict. The overflow code now comes back, though the value is
    // still 0.
    g_strict = 2;
    EXPECT_EQ(nstr_to_lint64("1e30", 4, &code), 0);
    EXPECT_EQ(code, -6102);
    // An empty text is 0 without a code in modes 3 and 4.
    for (int32_t mode : {0, 3, 4, 7}) {
        g_compat = mode;
        EXPECT_EQ(nstr_to_lint64("  ", 2, &code), 0);
        EXPECT_EQ(code, mode == 3 || mode == 4 ? 0 : 109) << mode;
    }
    g_compat = 0;
    // The compare form rounds "2.5" to 3 and reports the rounding with STR2INT_INEXACT. The exact
    // "2.0" gives 2 with code 0.
    EXPECT_EQ(nstr_to_lint64_for_cmp("2.5", 3, '.', &code), 3);
    EXPECT_EQ(code, STR2INT_INEXACT);
    EXPECT_EQ(nstr_to_lint64_for_cmp("2.0", 3, '.', &code), 2);
    EXPECT_EQ(code, 0);
}

TEST(Str2Int, DecimalPathTakesTheWholeText)
{
    // 65,537 bytes: a 16-bit length would read "7" and give 7; the decimal
    // type refuses texts over 32,767 bytes.
    for (char fill : {' ', 'x', '0'}) {
        // The 65,534 fill bytes follow "7e0". Blanks, letters and zeros must all give -6102, so
        // the refusal depends on the length and not on what fills the text.
        std::string t = "7e0" + std::string(65534, fill);
        int64_t v = 0;
        EXPECT_EQ(str2int64(t.data(), static_cast<uint32_t>(t.size()), &v), -6102) << fill;
        EXPECT_EQ(v, 0);
    }
}

TEST(Str2Digit, DocumentedCasesAndStrtod)
{
    struct Case {
        std::string text;
        int32_t rc;
        double value;
    } cases[] = {
        {"1.5e2", 0, 150.0}, {"1e1001", -6128, 0}, {"1 ", 0, 1.0},      {"1  x", -6128, 0},
        {"1E", 0, 1.0},      {"   ", 109, 0},      {"", 109, 0},        {"1e400", -6102, 0},
        {"1..2", -6128, 0},  {"1e5e1", -6128, 0},  {"1e+-1", -6128, 0}, {"1+", -6128, 0},
        {"1e.5", -6128, 0},  {"1 2", -6128, 0},
    };
    for (const Case &c : cases) {
        double x = -1;
        EXPECT_EQ(nstr_to_digit(c.text.data(), static_cast<uint32_t>(c.text.size()), &x), c.rc)
            << c.text;
        EXPECT_EQ(x, c.value) << c.text;
    }
    double x = 1;
    EXPECT_EQ(nstr_to_digit("-", 1, &x), 0);
    EXPECT_TRUE(x == 0 && signbit(x)) << "a lone minus gives negative zero";
    // Each text must match strtod bit for bit. The list covers the smallest normal and a subnormal
    // double, the largest double, and 9007199254740993, which lies between two doubles and must
    // round the same way strtod does.
    for (const char *t : {"0.1", "2.2250738585072014e-308", "4.9e-324", "1e-320",
                          "1.7976931348623157e308", "123456789.123456789e-5", "9007199254740993"}) {
        EXPECT_EQ(nstr_to_digit(t, static_cast<uint32_t>(strlen(t)), &x), 0) << t;
        EXPECT_EQ(x, strtod(t, nullptr)) << t;
    }
    // The text ends at its length: what lies beyond is never read.
    char buf[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(nstr_to_digit(buf, 2, &x), 0);
    EXPECT_EQ(x, 12.0);
    // The length 4 covers the NUL byte and the 'x' after it.
    EXPECT_EQ(nstr_to_digit("12\0x", 4, &x), 0);
    EXPECT_EQ(x, 12.0) << "a NUL byte ends the number";
}

} // namespace
} // namespace str2int_test
