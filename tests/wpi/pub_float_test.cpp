// Floating-point text in its three modes, against the C library's gcvt,
// strtod and std::to_chars.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <cfloat>
#include <limits>
#include <random>
#include <string>

#include "wpi/core/wpi_pub.h"

namespace pub_float_test
{
namespace
{

// Formats a double with wpi_double_to_char and checks that the returned count equals the length of
// the terminated text. The buffer is first filled with '#' so bytes the call did not write are
// easy to spot. The size argument can offer less room than the 256-byte buffer.
std::string dtext(int32_t mode, double v, char dec = '.', int64_t size = 256)
{
    char buf[256];
    memset(buf, '#', sizeof buf);
    int32_t n = wpi_double_to_char(mode, buf, size, dec, v);
    EXPECT_EQ(size_t(n), strlen(buf));
    return buf;
}

// Same check for floats, always offering the whole buffer, which is not prefilled.
std::string ftext(int32_t mode, float v, char dec = '.')
{
    char buf[256];
    int32_t n = wpi_float_to_char(mode, buf, sizeof buf, dec, v);
    EXPECT_EQ(size_t(n), strlen(buf));
    return buf;
}

// About a quarter of the draws (when the low two bits of a draw are zero) give a decimal with
// three places in [-1000, 999.999]. For example, 1234567 % 2000000 = 1234567, minus 1000000,
// divided by 1000 gives 234.567. The other draws reuse raw bit patterns, which include subnormals
// and both zeros. Each try consumes several draws.
double random_double(std::mt19937_64 &rng)
{
    // Every bit pattern but NaN and the infinities, and plain decimals too.
    for (;;) {
        uint64_t bits = rng();
        double d;
        memcpy(&d, &bits, sizeof d);
        // NaN and infinity patterns are thrown away and a new pattern is drawn.
        if (isfinite(d)) {
            return (rng() & 3) == 0 ? double(int64_t(rng() % 2000000) - 1000000) / 1000 : d;
        }
    }
}

// Uses the low 32 bits of a draw as the float pattern and redraws non-finite ones. Unlike
// random_double, no plain decimals are mixed in.
float random_float(std::mt19937_64 &rng)
{
    for (;;) {
        uint32_t bits = uint32_t(rng());
        float f;
        memcpy(&f, &bits, sizeof f);
        if (isfinite(f)) {
            return f;
        }
    }
}

// Mode 0 must match gcvt at 15 significant digits for doubles and 8 for floats. The only
// difference allowed is that gcvt can end a whole number with a bare point, which mode 0 leaves
// off. The dec argument replaces the point.
TEST(FloatText, Mode0IsGcvtWithoutTheTrailingPoint)
{
    EXPECT_EQ(dtext(0, 2.5, ','), "2,5");
    EXPECT_EQ(dtext(0, 100.0), "100");
    EXPECT_EQ(dtext(0, 1e20), "1e+20");
    EXPECT_EQ(dtext(0, -0.25, ','), "-0,25");
    EXPECT_EQ(dtext(0, 1.0 / 3), "0.333333333333333");
    // Eight significant digits show the float's rounding of one third.
    EXPECT_EQ(ftext(0, 1.0f / 3), "0.33333334");
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        double d = random_double(rng);
        char ref[128];
        gcvt(d, 15, ref);
        std::string want = ref;
        if (!want.empty() && want.back() == '.') {
            want.pop_back();
        }
        ASSERT_EQ(dtext(0, d), want) << d;
        float f = random_float(rng);
        gcvt(double(f), 8, ref);
        want = ref;
        if (!want.empty() && want.back() == '.') {
            want.pop_back();
        }
        ASSERT_EQ(ftext(0, f), want) << f;
    }
}

// The table shows the shape of mode 1. A value whose decimal exponent is zero is written plainly
// ("1.5", "1", "0"). Any other value is written as a mantissa, 'E', a sign and at least two
// exponent digits. Trailing zeros are dropped from the mantissa, but one fraction digit is kept
// ("1.0E+02").
TEST(FloatText, Mode1ExponentForm)
{
    struct Case {
        double v;
        char dec;
        const char *text;
    } cases[] = {
        {1.5, '.', "1.5"},
        {100, '.', "1.0E+02"},
        {1, '.', "1"},
        {0, '.', "0"},
        {-2.5e-7, '.', "-2.5E-07"},
        {123456.789, '.', "1.23456789E+05"},
        {1e100, ',', "1,0E+100"},
        {0.5, ',', "5,0E-01"},
        {-1, '.', "-1"},
        {1.25, ',', "1,25"},
        {DBL_MAX, '.', "1.797693134862316E+308"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dtext(1, c.v, c.dec), c.text) << c.v;
    }
    EXPECT_EQ(ftext(1, 0.1f), "1.0E-01");
    EXPECT_EQ(ftext(1, 1.5f), "1.5");
    EXPECT_EQ(ftext(1, 3.4028235e38f), "3.4028235E+38");
    // The reshaped text reads back as the "%.15E" value.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        double d = random_double(rng);
        char ref[64];
        snprintf(ref, sizeof ref, "%.15E", d);
        std::string t = dtext(1, d);
        ASSERT_EQ(strtod(t.c_str(), nullptr), strtod(ref, nullptr)) << t << " " << ref;
        ASSERT_LE(t.size(), strlen(ref));
    }
}

// Significant digits of a number text: no sign, point, exponent, nor leading
// and trailing zeros.
size_t significant_digits(const std::string &t)
{
    // Only digits before any exponent letter are collected. An all-zero text counts as one digit.
    // For example, "-0.00120E+05" collects "000120", so b = 3, e = 4 and the result is 2.
    std::string d;
    for (char c : t) {
        if (c == 'e' || c == 'E') {
            break;
        }
        if (c >= '0' && c <= '9') {
            d += c;
        }
    }
    size_t b = d.find_first_not_of('0');
    if (b == std::string::npos) {
        return 1;
    }
    size_t e = d.find_last_not_of('0');
    return e - b + 1;
}

// Mode 2 (and every mode but 0 and 1) reads back exactly with no more digits
// than the shortest scientific text of std::to_chars. The text itself always
// carries an exponent ("-5.59017E+02" where to_chars writes "-559.017"), so
// its length is not compared with to_chars's plain form.
TEST(FloatText, Mode2ShortestReadsBack)
{
    // Modes 2, 7 and -1 take turns. Each must read back exactly and use no more significant digits
    // and no more characters than to_chars's scientific text.
    std::mt19937_64 rng(13);
    for (int i = 0; i < 50000; ++i) {
        double d = random_double(rng);
        std::string t = dtext(i % 3 == 0 ? 2 : (i % 3 == 1 ? 7 : -1), d);
        ASSERT_EQ(strtod(t.c_str(), nullptr), d) << t;
        char ref[64];
        auto r = std::to_chars(ref, ref + sizeof ref, d, std::chars_format::scientific);
        ASSERT_LE(significant_digits(t), significant_digits(std::string(ref, r.ptr)))
            << t << " " << std::string(ref, r.ptr);
        ASSERT_LE(t.size(), size_t(r.ptr - ref)) << t << " " << std::string(ref, r.ptr);

        float f = random_float(rng);
        char buf[64];
        // The float text is checked only by reading it back and comparing digits and length, not
        // through ftext's count check.
        wpi_float_to_char(2, buf, sizeof buf, '.', f);
        ASSERT_EQ(strtof(buf, nullptr), f) << buf;
        r = std::to_chars(ref, ref + sizeof ref, f, std::chars_format::scientific);
        ASSERT_LE(significant_digits(buf), significant_digits(std::string(ref, r.ptr)))
            << buf << " " << std::string(ref, r.ptr);
        ASSERT_LE(strlen(buf), size_t(r.ptr - ref)) << buf << " " << std::string(ref, r.ptr);
    }
    // Unlike mode 1, mode 2 keeps "E+00" at exponent zero, and the decimal character is applied
    // here too.
    EXPECT_EQ(dtext(2, 2.5, ','), "2,5E+00");
}

// NaN and the infinities have the same spelling in every mode, including mode 5, for both doubles
// and floats.
TEST(FloatText, SpecialValuesInEveryMode)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int32_t mode : {0, 1, 2, 5}) {
        EXPECT_EQ(dtext(mode, nan), "Nan") << mode;
        EXPECT_EQ(dtext(mode, inf), "Inf") << mode;
        EXPECT_EQ(dtext(mode, -inf), "-Inf") << mode;
        EXPECT_EQ(ftext(mode, std::numeric_limits<float>::infinity()), "Inf") << mode;
        EXPECT_EQ(ftext(mode, -std::numeric_limits<float>::infinity()), "-Inf") << mode;
        EXPECT_EQ(ftext(mode, std::numeric_limits<float>::quiet_NaN()), "Nan") << mode;
    }
}

// At most size - 1 bytes and a terminator, in every mode.
TEST(FloatText, SizeBoundsTheText)
{
    // The long negative value can be cut at many positions, and the infinity checks that special
    // texts are bounded as well.
    const double values[] = {-1.2345678901234567e-300, 2.5, 1.0 / 3,
                             std::numeric_limits<double>::infinity()};
    for (double v : values) {
        for (int32_t mode : {0, 1, 2}) {
            std::string full = dtext(mode, v);
            // Sizes run from zero, through every cut and the exact fit, up to two bytes of spare
            // room.
            for (int64_t size = 0; size <= int64_t(full.size()) + 2; ++size) {
                char buf[128];
                memset(buf, '#', sizeof buf);
                int32_t n = wpi_double_to_char(mode, buf, size, '.', v);
                // With room, the expected text is the unbounded text cut to size - 1 bytes. With
                // size 0, nothing may be written at all.
                size_t want = size == 0 ? 0 : std::min(full.size(), size_t(size - 1));
                ASSERT_EQ(size_t(n), want) << mode << " " << size;
                if (size > 0) {
                    EXPECT_EQ(std::string(buf), full.substr(0, want));
                    EXPECT_EQ(buf[want + 1], '#');
                } else {
                    EXPECT_EQ(buf[0], '#');
                }
                memset(buf, '#', sizeof buf);
                // The float text is not compared with a full float text. The test checks only that
                // the count stays within size - 1 and that the byte at buf[size] is still
                // untouched.
                n = wpi_float_to_char(mode, buf, size, '.', float(v));
                EXPECT_LE(n, size == 0 ? 0 : size - 1);
                EXPECT_EQ(buf[size], '#');
            }
        }
    }
}

} // namespace
} // namespace pub_float_test
