// Plain integer texts of up to the integer digits allowed take a shorter
// way into a value than other texts: the result must not depend on it.
// Each integer is read beside the same number written with a decimal point
// ("123."), which takes the general way, under both length settings up to
// their limits; one digit more is refused (the general way: a point would
// count trailing zeros there, a plain integer does not).
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "xdec_support.h"

namespace
{

using namespace xdtest;

struct Read {
    int32_t code;
    xdec v;
};

Read read(const std::string &t)
{
    Read r{};
    memset(&r.v, 0xAB, sizeof r.v);
    r.code = xdec_from_char(&r.v, t.data(), static_cast<uint32_t>(t.size()));
    return r;
}

void expect_same_as_general(const std::string &t)
{
    SCOPED_TRACE(t);
    const Read plain = read(t), general = read(t + ".");
    EXPECT_EQ(plain.code, general.code);
    if (plain.code == 0 && general.code == 0) {
        EXPECT_TRUE(same(plain.v, general.v)) << text(plain.v) << " against " << text(general.v);
    }
}

TEST(XdecPlainInteger, SameAsTheGeneralReading)
{
    LimitsGuard guard;
    std::mt19937_64 rng(7);
    for (int setting = 0; setting < 2; setting++) {
        if (setting == 1)
            LimitsGuard::use38();
        for (int len = 1; len <= g_xdec_max_len; len++) {
            for (int round = 0; round < 8; round++) {
                std::string d(1, static_cast<char>('1' + rng() % 9));
                for (int i = 1; i < len; i++) {
                    // Runs of nines and zeros as well: the carries of the cut.
                    const int kind = round % 4;
                    d += kind == 1 ? '9' : kind == 2 ? '0' : static_cast<char>('0' + rng() % 10);
                }
                for (const char *sign : {"", "-", "+"})
                    expect_same_as_general(sign + d);
            }
        }
        const std::string over(static_cast<size_t>(g_xdec_max_len) + 1, '7');
        EXPECT_EQ(read(over).code, -6102);
        EXPECT_EQ(read("-" + over).code, -6102);
    }
}

TEST(XdecPlainInteger, TextsThatAreNotPlain)
{
    // Each goes the general way, with its own result.
    const struct {
        const char *text;
        int32_t code;
        const char *value; // exponent text of the result, when code is 0
    } cases[] = {
        {"12a", -6128, nullptr}, {"1 2", -6128, nullptr}, {"-", -6128, nullptr},
        {"+-1", -6128, nullptr}, {"-0", 0, "0"},          {"007", 0, "7"},
        {"12 ", 0, "1.2E1"},     {" 12", 0, "1.2E1"},     {"1e2", 0, "1E2"},
        {"1/2", -6128, nullptr}, {"1:2", -6128, nullptr}, {"10", 0, "1.0E1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Read r = read(c.text);
        EXPECT_EQ(r.code, c.code);
        if (c.code == 0 && c.value != nullptr) {
            EXPECT_EQ(text(r.v), c.value);
        }
    }
}

} // namespace
