/*
 * Checks the library's double and float text conversions: shortest round-trip output,
 * exponent-style output with a chosen decimal character, the reader's grammar, refusals and
 * overflow, special values, double-to-int64 rounding and decimal-character replacement. Small
 * helpers wrap each buffer API, and the shortest-text ones also assert that the returned length
 * equals the string's length. Fixed tables pin exact texts and codes. Fixed-seed random bit
 * patterns are compared with std::to_chars and std::from_chars, bit for bit, so signed zeros and
 * one-unit rounding differences show. One test repeats the checks under a comma-decimal locale.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "wv/num_text.h"
#include "wv_test.h"

namespace
{

// memcpy reinterprets the bits without breaking aliasing rules, so random 64-bit words become any
// double, subnormals included.
double bits_to_double(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}
// Comparing bits instead of values tells -0 from 0 and catches any rounding difference.
uint64_t double_bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// 32 bytes hold the longest shortest text, such as "-1.7976931348623157E+308" with its 24
// characters.
std::string shortest(double x, char dec = '.')
{
    char buf[32];
    const int32_t n = wv_double_to_shortest_decimal_buf(dec, buf, x);
    EXPECT_EQ(static_cast<size_t>(n), strlen(buf));
    return buf;
}
std::string shortest_f(float x, char dec = '.')
{
    char buf[32];
    const int32_t n = wv_float_to_shortest_decimal_buf(dec, buf, x);
    EXPECT_EQ(static_cast<size_t>(n), strlen(buf));
    return buf;
}
// Kind 0 formats at float precision and kind 1 at double precision, as the exponent-text table
// shows. len is written only when it is asked for.
std::string exponent_text(int32_t kind, double x, char dec = '.', int32_t *len = nullptr)
{
    char buf[32];
    const int32_t n = wv_dou2char_with_nls(kind, dec, buf, x);
    if (len != nullptr)
        *len = n;
    return buf;
}

// The shortest text as the standard library writes it, in this layout.
std::string to_chars_layout(double x)
{
    // to_chars gives scientific text such as "1.2e+01". It is rebuilt as mantissa, "E", sign, and
    // an exponent padded to at least two digits, giving "1.2E+01".
    char sci[64];
    auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    std::string s(sci, r.ptr);
    const size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    std::string out = mant + "E" + exp.substr(0, 1);
    std::string digits = exp.substr(1);
    if (digits.size() < 2)
        digits = "0" + digits;
    return out + digits;
}

// The layout is the shortest mantissa, "E", a sign and at least two exponent digits. Zero is
// written as "0" or "-0" with no exponent, and infinities and NaN as words. Floats get up to 9
// digits, as in 3.4028235E+38.
TEST(FloatText, ShortestTextLayout)
{
    struct {
        double x;
        const char *text;
    } cases[] = {
        {1, "1E+00"},
        {0.1, "1E-01"},
        {12, "1.2E+01"},
        {1000, "1E+03"},
        {-1, "-1E+00"},
        {1e100, "1E+100"},
        {1e-7, "1E-07"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {5e-324, "5E-324"},
        {1e22, "1E+22"},
        {1e23, "1E+23"}, // the shortest digits inside the interval, bounds kept
        {9007199254740992.0, "9.007199254740992E+15"},
        {0.0, "0"},
        {-0.0, "-0"},
        {INFINITY, "Inf"},
        {-INFINITY, "-Inf"},
        {NAN, "Nan"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortest(c.x), c.text) << c.text;
    EXPECT_EQ(shortest(1.5, ','), "1,5E+00");
    EXPECT_EQ(shortest_f(3.4028234663852886e38f), "3.4028235E+38");
    EXPECT_EQ(shortest_f(1e-45f), "1E-45");
    EXPECT_EQ(shortest_f(1.0f / 3), "3.3333334E-01");
    EXPECT_EQ(shortest_f(-0.0f), "-0");
}

TEST(FloatText, ShortestTextMatchesStandardLibraryOnRandomBits)
{
    // The fixed seed makes failures reproducible. NaN, infinities and zeros are skipped because
    // their text has no exponent form to compare.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 200000; i++) {
        const double x = bits_to_double(rng());
        if (isnan(x) || isinf(x) || x == 0)
            continue;
        const std::string s = shortest(x);
        ASSERT_EQ(s, to_chars_layout(x)) << std::hexfloat << x;
        double back = 0;
        // Each text is also read back and must give the same bits, so output and reader agree on
        // every sampled value.
        ASSERT_EQ(wv_double_from_char(s.c_str(), static_cast<uint32_t>(s.size()), &back, 0), 0);
        ASSERT_EQ(double_bits(back), double_bits(x)) << s;
    }
    for (int i = 0; i < 100000; i++) {
        float f;
        const uint32_t b = static_cast<uint32_t>(rng());
        memcpy(&f, &b, sizeof f);
        if (isnan(f) || isinf(f) || f == 0)
            continue;
        char want[32];
        auto r = std::to_chars(want, want + sizeof want, f, std::chars_format::scientific);
        const std::string s = shortest_f(f);
        float back = 0;
        std::string std_text(want, r.ptr);
        ASSERT_EQ(std::from_chars(std_text.data(), std_text.data() + std_text.size(), back).ec,
                  std::errc());
        // Same digits as the standard library, and they read back to the float.
        std::string norm = s;
        // Mapping 'E' to 'e' lets find('e') split both texts at the same letter. Only the
        // mantissas are compared, because the exponent layouts differ.
        for (char &c : norm)
            c = c == 'E' ? 'e' : c;
        float mine = 0;
        ASSERT_EQ(std::from_chars(norm.data(), norm.data() + norm.size(), mine).ec, std::errc());
        ASSERT_EQ(mine, f) << s;
        ASSERT_EQ(back, f);
        const size_t e1 = norm.find('e');
        const size_t e2 = std_text.find('e');
        ASSERT_EQ(norm.substr(0, e1), std_text.substr(0, e2)) << s << " " << std_text;
    }
}

// This layout has no '+' and no exponent padding ("1E2", "1E-3"). Both zeros are written "0E0".
// The double kind prints up to 16 significant digits with trailing zeros dropped, so 5e-324
// appears in full. NaN and infinities come out in lower case with a returned length of 0.
TEST(FloatText, ExponentText)
{
    struct {
        int32_t kind;
        double x;
        char dec;
        const char *text;
        int32_t len;
    } cases[] = {
        {1, 0.0, '.', "0E0", 3},
        {1, -0.0, '.', "0E0", 3},
        {1, 1.5, ',', "1,5E0", 5},
        {1, 100, ',', "1E2", 3},
        {1, -0.001, ',', "-1E-3", 5},
        {1, 1.0 / 3, ',', "3,333333333333333E-1", 20},
        {0, 1.0 / 3, ',', "3,3333333E-1", 12}, // the float kind formats what it is given
        {0, static_cast<float>(1.0 / 3), ',', "3,3333334E-1", 12},
        {0, 123456789, ',', "1,2345679E8", 11},
        {1, 5e-324, '.', "4.940656458412465E-324", 22},
        {1, 1.7976931348623157e308, '.', "1.797693134862316E308", 21},
        {1, 1e10, '.', "1E10", 4},
        {1, NAN, '.', "nan", 0},
        {1, INFINITY, '.', "inf", 0},
        {1, -INFINITY, ',', "-inf", 0},
    };
    for (const auto &c : cases) {
        int32_t len = -1;
        EXPECT_EQ(exponent_text(c.kind, c.x, c.dec, &len), c.text) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
    }
    char buf[32];
    // Without a decimal character the writer uses '.', and the length 5 counts "2.5E0".
    EXPECT_EQ(wv_dou2char(1, buf, 2.5), 5);
    EXPECT_STREQ(buf, "2.5E0");
}

TEST(FloatText, ReaderAcceptsItsGrammar)
{
    struct {
        const char *text;
        double value;
    } cases[] = {
        {"  3.5  ", 3.5},
        {"\t4\t", 4},
        {"+2.25", 2.25},
        {".5", 0.5},
        {"5.", 5},
        {"1.e1", 10},
        {"00012.5000", 12.5},
        {"123.456e-2", 1.23456},
        {"1e+", 1},
        {"1e-", 1},
        {"1e--5", 1e-5},
        {"1e+-5", 1e-5},
        {"1e5-", 1e-5},
        {".", 0},
        {"1e23", 1e23},                                // correctly rounded
        {"3.14159265358979323846", 3.141592653589793}, //
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"1e-310", 1e-310},
        {"5e-324", 5e-324},
        {"2e-324", 0},
        {"1e-1000", 0},
        {"0.000000000000000000000000000001e30", 1},
        {"1e0300", 1e300}, // four exponent digits, up to 1000
        {"1e-0400", 0},
        {"0e1000", 0},
        {"-0001e-0003", -0.001},
    };
    // out starts at -7, so a case that reports success but never writes the value still fails.
    for (const auto &c : cases) {
        double out = -7;
        EXPECT_EQ(wv_double_from_char(c.text, static_cast<uint32_t>(strlen(c.text)), &out, 1), 0)
            << c.text;
        EXPECT_EQ(double_bits(out), double_bits(c.value)) << c.text;
    }
    double out = 1;
    // The sign of a negative zero survives the read.
    EXPECT_EQ(wv_double_from_char("-0", 2, &out, 0), 0);
    EXPECT_TRUE(out == 0 && signbit(out));
    EXPECT_EQ(wv_double_from_char_with_nls("1,5", 3, &out, 0, ','), 0);
    EXPECT_EQ(out, 1.5);
    // A zero byte ends the number.
    EXPECT_EQ(wv_double_from_char("12\0x", 4, &out, 0), 0);
    EXPECT_EQ(out, 12);
    // A digit string longer than any double needs still rounds right: just
    // above the midpoint between 1 and its successor.
    std::string mid = "1.00000000000000011102230246251565404236316680908203125";
    std::string above = mid + std::string(240, '0') + "1";
    ASSERT_EQ(wv_double_from_char(above.c_str(), static_cast<uint32_t>(above.size()), &out, 0), 0);
    EXPECT_EQ(out, nextafter(1.0, 2.0));
    ASSERT_EQ(wv_double_from_char(mid.c_str(), static_cast<uint32_t>(mid.size()), &out, 0), 0);
    EXPECT_EQ(out, 1.0); // the tie goes to the even mantissa
}

TEST(FloatText, ReaderRefusals)
{
    struct {
        const char *text;
        int32_t code;
        char dec;
    } cases[] = {
        {"-", -6128, '.'},         {"+", -6128, '.'},
        {" - ", -6128, '.'},       {"1e", -6128, '.'},
        {"e5", -6128, '.'},        {".e1", -6128, '.'},
        {"1.2.3", -6128, '.'},     {"1e5e5", -6128, '.'},
        {"1 2", -6128, '.'},       {"12a", -6128, '.'},
        {"--1", -6128, '.'},       {"1-", -6128, '.'},
        {"1e1001", -6128, '.'},    {"1,5", -6128, '.'},
        {"1.5", -6128, ','},       {"1e1.5", -6128, '.'},
        {"inf", -6128, '.'},       {"nan", -6128, '.'},
        {"-infinity", -6128, '.'}, {"0e5000", -6128, '.'},
        {"0.0e-1001", -6128, '.'}, {"", 109, '.'},
        {"   ", 109, '.'},         {"\t", 109, '.'},
    };
    // A malformed text (-6128) leaves out at 42, while an empty or blank one (109) sets it to 0.
    // The decimal character must match: "1,5" is refused with '.', and "1.5" with ','.
    for (const auto &c : cases) {
        double out = 42;
        EXPECT_EQ(wv_double_from_char_with_nls(c.text, static_cast<uint32_t>(strlen(c.text)), &out,
                                               1, c.dec),
                  c.code)
            << c.text;
        EXPECT_EQ(out, c.code == 109 ? 0.0 : 42.0) << c.text;
    }
}

TEST(FloatText, ReaderOverflow)
{
    // With the last argument 1, overflow returns -6102. With 0, the call returns 0. Either way out
    // holds an infinity with the text's sign.
    for (const char *t : {"1e1000", "1e309", "-1e309"}) {
        double out = 0;
        EXPECT_EQ(wv_double_from_char(t, static_cast<uint32_t>(strlen(t)), &out, 1), -6102) << t;
        EXPECT_TRUE(isinf(out)) << t;
        EXPECT_EQ(signbit(out), t[0] == '-') << t;
        out = 0;
        EXPECT_EQ(wv_double_from_char(t, static_cast<uint32_t>(strlen(t)), &out, 0), 0) << t;
        EXPECT_TRUE(isinf(out)) << t;
    }
    // A mantissa whose digits alone leave the double range.
    std::string big = "1" + std::string(309, '0') + "e-400";
    double out = 5;
    EXPECT_EQ(wv_double_from_char(big.c_str(), static_cast<uint32_t>(big.size()), &out, 0), -6102);
    EXPECT_EQ(out, 5);
    std::string fits = "1" + std::string(308, '0') + "e-300";
    EXPECT_EQ(wv_double_from_char(fits.c_str(), static_cast<uint32_t>(fits.size()), &out, 0), 0);
    EXPECT_EQ(out, 1e8);
}

// The reader against the standard library on random bit patterns, their
// shortest and their 17-digit texts.
TEST(FloatText, ReaderMatchesStandardLibraryOnRandomBits)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; i++) {
        const double x = bits_to_double(rng());
        if (isnan(x) || isinf(x))
            continue;
        char t[64];
        // The precision varies from 0 to 24 digits, covering both short and overlong texts.
        const int n = snprintf(t, sizeof t, "%.*e", static_cast<int>(rng() % 25), x);
        double want = 0;
        auto r = std::from_chars(t, t + n, want);
        // On result_out_of_range, from_chars leaves want untouched, so the expected value is set
        // by hand: a signed zero for tiny values and a signed infinity for huge ones.
        if (r.ec == std::errc::result_out_of_range)
            want = fabs(x) < 1 ? copysign(0.0, x) : copysign(INFINITY, x);
        double got = 0;
        ASSERT_EQ(wv_double_from_char(t, static_cast<uint32_t>(n), &got, 0), 0) << t;
        ASSERT_EQ(double_bits(got), double_bits(want)) << t;
    }
}

// The texts do not follow the process locale.
TEST(FloatText, CommaLocaleChangesNothing)
{
    // A German locale is built into a temporary directory and loaded through LOCPATH. The test is
    // skipped where it cannot be built or loaded.
    wvtest::TempDir dir;
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 " + dir.file("de_DE.UTF-8") + " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    const char *old_path = getenv("LOCPATH");
    std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the comma locale does not load";
    }
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is really in force

    EXPECT_EQ(shortest(1.5), "1.5E+00");
    EXPECT_EQ(exponent_text(1, 1.0 / 3), "3.333333333333333E-1");
    double out = 0;
    EXPECT_EQ(wv_double_from_char("2.5e1", 5, &out, 0), 0);
    EXPECT_EQ(out, 25);
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; i++) {
        const double x = bits_to_double(rng());
        if (isnan(x) || isinf(x) || x == 0)
            continue;
        const std::string s = shortest(x);
        ASSERT_EQ(s, to_chars_layout(x));
        ASSERT_EQ(wv_double_from_char(s.c_str(), static_cast<uint32_t>(s.size()), &out, 0), 0);
        ASSERT_EQ(double_bits(out), double_bits(x));
    }
    // The C locale and the previous LOCPATH are restored, so later tests read and write numbers as
    // before.
    setlocale(LC_ALL, "C");
    if (old_path != nullptr)
        setenv("LOCPATH", saved_path.c_str(), 1);
    else
        unsetenv("LOCPATH");
}

TEST(FloatText, SpecialValues)
{
    struct {
        const char *text;
        uint64_t bits;
    } good[] = {
        {"INF", 0x7FF0000000000000ull},  {"Inf", 0x7FF0000000000000ull},
        {"NaN", 0x7FF8000000000000ull},  {"Infinity", 0x7FF0000000000000ull},
        {"-INF", 0xFFF0000000000000ull}, {"-Infinity", 0xFFF0000000000000ull},
    };
    // With the first argument 1, the words are accepted in these case forms and give the IEEE
    // infinity and quiet-NaN bits. With 0, every text is answered with 100.
    for (const auto &c : good) {
        uint64_t out = 0;
        EXPECT_EQ(
            wv_double_special_from_str(1, c.text, static_cast<uint32_t>(strlen(c.text)), &out), 0)
            << c.text;
        EXPECT_EQ(out, c.bits) << c.text;
        EXPECT_EQ(
            wv_double_special_from_str(0, c.text, static_cast<uint32_t>(strlen(c.text)), &out),
            100);
    }
    // Texts with extra or missing letters, a signed NaN and plain numbers are answered with 100
    // and leave out unchanged.
    for (const char *t : {"nanx", "infx", "xinf", "-nan", "1.5", "in"}) {
        uint64_t out = 99;
        EXPECT_EQ(wv_double_special_from_str(1, t, static_cast<uint32_t>(strlen(t)), &out), 100)
            << t;
        EXPECT_EQ(out, 99u);
    }
    struct {
        double x;
        const char *text;
    } out_cases[] = {{INFINITY, "Inf"}, {-INFINITY, "-Inf"}, {NAN, "Nan"}};
    for (const auto &c : out_cases) {
        char buf[8];
        int32_t len = 0;
        EXPECT_EQ(wv_double_special_to_str(1, buf, &len, c.x), 0);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(len, static_cast<int32_t>(strlen(c.text)));
    }
    // A finite value, or the first argument 0, returns 100 and leaves both the buffer and len
    // unchanged.
    char buf[8] = "keep";
    int32_t len = 5;
    EXPECT_EQ(wv_double_special_to_str(1, buf, &len, 1.5), 100);
    EXPECT_EQ(wv_double_special_to_str(0, buf, &len, INFINITY), 100);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(len, 5);
}

TEST(FloatText, DoubleToInt64)
{
    // With the first argument 1, halves round away from zero (2.5 to 3, -0.5 to -1). With 0,
    // values are truncated toward zero. 9223372036854774784 is 2^63 - 1024, the largest double
    // below 2^63.
    struct {
        double x;
        int64_t rounded, truncated;
    } cases[] = {
        {1.5, 2, 1},
        {2.5, 3, 2},
        {-1.5, -2, -1},
        {-2.5, -3, -2},
        {0.49, 0, 0},
        {-0.5, -1, 0},
        {0.0, 0, 0},
        {-9223372036854775808.0, INT64_MIN, INT64_MIN},
        {9223372036854774784.0, 9223372036854774784, 9223372036854774784},
    };
    for (const auto &c : cases) {
        int64_t out = 7;
        EXPECT_EQ(dou2int64(1, &out, c.x), 0) << c.x;
        EXPECT_EQ(out, c.rounded) << c.x;
        EXPECT_EQ(dou2int64(0, &out, c.x), 0) << c.x;
        EXPECT_EQ(out, c.truncated) << c.x;
    }
    // 2^63 itself, values beyond it, NaN and infinities return -6102 and set out to 0.
    for (double x : {9.3e18, 9223372036854775808.0, -9.3e18, (double)NAN, (double)INFINITY,
                     (double)-INFINITY}) {
        int64_t out = 7;
        EXPECT_EQ(dou2int64(1, &out, x), -6102) << x;
        EXPECT_EQ(out, 0);
    }
}

TEST(FloatText, ReplaceDecimalChar)
{
    // Only the first '.' is replaced. Text without one is left as it is, and the call still
    // returns 0.
    char t[] = "1.5.6";
    EXPECT_EQ(num_str_replace_decimal_char(t, ','), 0);
    EXPECT_STREQ(t, "1,5.6");
    char u[] = "15";
    EXPECT_EQ(num_str_replace_decimal_char(u, ','), 0);
    EXPECT_STREQ(u, "15");
}

} // namespace
