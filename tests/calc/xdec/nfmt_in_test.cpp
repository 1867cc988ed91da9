// TO_NUMBER under number formats, and the round trip through TO_CHAR.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "wv/calc_var.h"
#include "wv/xdec_cast.h"
#include "wv/xdec_fmt.h"
#include "xdec_support.h"

namespace
{

using xdtest::dec;
using xdtest::text;

// Renders `v` as plain decimal text, keeping one byte of `buf` spare.
std::string plain(const xdec &v)
{
    char buf[200];
    uint32_t n = 0;
    EXPECT_EQ(xdec_to_char2(&v, buf, sizeof buf - 1, &n), 0);
    return std::string(buf, n);
}

// Sets the global `compatible_mode` for one scope and restores the saved value on exit, so no
// case's mode leaks into the next. `saved` is initialised before the constructor body overwrites
// the global.
struct ModeGuard {
    int32_t saved = global_calc_var.compatible_mode;
    explicit ModeGuard(int32_t mode) { global_calc_var.compatible_mode = mode; }
    ~ModeGuard() { global_calc_var.compatible_mode = saved; }
};

// The value read (as decimal text), or "error <code>".
std::string to_number(const std::string &t, const std::string &f, int32_t mode = 0,
                      const char *nls = nullptr)
{
    ModeGuard guard(mode);
    xdec out;
    // Lengths are passed as `uint16_t`. A null NLS string is passed with length 0.
    const int32_t rc = char_to_dec_with_fmt_nls(
        nullptr, t.data(), static_cast<uint16_t>(t.size()), f.data(),
        static_cast<uint16_t>(f.size()), nls,
        nls == nullptr ? 0 : static_cast<uint16_t>(strlen(nls)), nullptr, &out);
    if (rc != 0)
        return "error " + std::to_string(rc);
    return plain(out);
}

struct InCase {
    const char *text;
    const char *format;
    int32_t mode;
    const char *result;
};

TEST(NumFormatIn, Table)
{
    // Under mode 7, group separators may sit anywhere and '0' does not demand leading zeros. Under
    // mode 2, a format ending in MI or S needs a trailing sign. -6128 marks text that does not
    // match the format, and -6129 marks a format these cases cannot read (V, RN, TM, Z, two
    // points). A hex value above the int64 maximum gives -6102.
    const InCase cases[] = {
        {"123.45", "999.99", 0, "123.45"},
        {" 123.45", "999.99", 0, "123.45"},
        {"1,234.5", "9,999.9", 0, "1234.5"},
        {"1234.5", "9,999.9", 0, "error -6128"},
        {"1,234.5", "9999.9", 0, "1234.5"},
        {"12,34", "9,999", 0, "error -6128"},
        {"12,34", "9,999", 7, "1234"},
        {"12", "0000", 0, "error -6128"},
        {"0012", "0000", 0, "12"},
        {"12", "0000", 7, "12"},
        {"12.345", "99.99", 0, "error -6128"},
        {".5", ".99", 0, "0.5"},
        {"0.5", ".9", 0, "error -6128"},
        {"5.", "9.", 0, "5"},
        {"-5", "S9", 0, "-5"},
        {"+5", "S9", 0, "5"},
        {"5-", "9MI", 0, "-5"},
        {"5+", "9MI", 0, "5"},
        {"-5", "9MI", 0, "-5"},
        {"-5", "9MI", 2, "error -6128"},
        {"-5", "9S", 2, "error -6128"},
        {"5-", "9S", 2, "-5"},
        {"<5>", "9PR", 0, "-5"},
        {"<5>", "9PR", 2, "-5"},
        {"<5", "9PR", 0, "error -6128"},
        {"-$5", "$9", 0, "-5"},
        {"$-5", "$9", 0, "error -6128"},
        {"123", "$999", 0, "error -6128"},
        {"cny5", "C9", 0, "5"},
        {"5CNY", "9C", 0, "5"},
        {"5CNY5", "9C", 0, "error -6128"},
        {"1.5E+3", "9.9EEEE", 0, "1500"},
        {"1.5e3", "9.9EEEE", 0, "1500"},
        {"1.5E-3", "9.9EEEE", 0, "0.0015"},
        {"1.5", "9.9EEEE", 0, "error -6128"},
        {"1.5E+-3", "9.9EEEE", 0, "error -6128"},
        {"ff", "xx", 0, "255"},
        {"FF", "0XX", 0, "error -6128"},
        {"0FF", "0XX", 0, "255"},
        {"1,F", "XX", 0, "31"},
        {"FFF", "XX", 0, "error -6128"},
        {"7FFFFFFFFFFFFFFF", "XXXXXXXXXXXXXXXX", 0, "9223372036854775807"},
        {"8000000000000000", "XXXXXXXXXXXXXXXX", 0, "error -6102"},
        {"5 ", "9", 0, "error -6128"},
        {"", "9", 0, "error -6128"},
        {"   ", "9", 0, "error -6128"},
        {"-", "S9", 0, "error -6128"},
        {"1.5", "9V9", 0, "error -6129"},
        {"5", "RN", 0, "error -6129"},
        {"5", "TM9", 0, "error -6129"},
        {"5", "9Z", 0, "error -6129"},
        {"1.2.3", "9.9.9", 0, "error -6129"},
        {"1.2.3", "99.99", 0, "error -6128"},
        {"12a", "999", 0, "error -6128"},
        // Past the first digit: separators, points and exponents between runs.
        {"1,2,3", "9,9,9", 0, "123"},
        {"1,234.5,6", "9,999.99", 0, "error -6128"},
        {"1,234.5.6", "9,999.99", 0, "error -6128"},
        {"12.3E+4", "99.9EEEE", 0, "123000"},
        {"12.3E+4E", "99.9EEEE", 0, "error -6128"},
        {"5,5CNY", "9,9C", 0, "55"},
        {"5,5-", "9,9MI", 0, "-55"},
    };
    for (const InCase &c : cases)
        EXPECT_EQ(to_number(c.text, c.format, c.mode), c.result)
            << c.text << " under " << c.format << " mode " << c.mode;
}

TEST(NumFormatIn, NlsAndLimits)
{
    // The NLS string sets ',' as the decimal character and '.' as the group character, so
    // "1.234,5" reads as 1234.5.
    EXPECT_EQ(to_number("1.234,5", "9G999D9", 0, "NLS_NUMERIC_CHARACTERS=',.'"), "1234.5");
    // ',' in the format reads the ',' TO_CHAR writes for it, whatever the
    // NLS group character.
    EXPECT_EQ(to_number("1,234", "9,999", 0, "NLS_NUMERIC_CHARACTERS=',.'"), "1234");
    // TO_NUMBER's NLS characters may not be digits or signs.
    EXPECT_EQ(to_number("1", "9", 0, "NLS_NUMERIC_CHARACTERS='+-'"), "error -4038");
    // A repeated NLS_CURRENCY, or a 129-character NLS string, is refused with -4038.
    EXPECT_EQ(to_number("1", "9", 0, "NLS_CURRENCY=x NLS_CURRENCY=y"), "error -4038");
    EXPECT_EQ(to_number("1", "9", 0, std::string(129, ' ').c_str()), "error -4038");
    // A 76-character format, a 1015-character text and 41 digits under 41 nines are each refused.
    EXPECT_EQ(to_number("1", std::string(76, '9')), "error -6129");
    EXPECT_EQ(to_number(std::string(1015, '1'), "9"), "error -6128");
    EXPECT_EQ(to_number(std::string(41, '1'), std::string(41, '9')), "error -6128");
}

// TO_NUMBER(TO_CHAR(x, f), f) gives x as f rounds it, for common formats
// and random decimals, and for hexadecimal formats and int64 values.
TEST(NumFormatIn, RoundTrip)
{
    std::mt19937_64 rng(20261214);
    const char *formats[] = {"999,999.99",    "FM999,999.99", "S9G999G999D999", "FM9999.9999MI",
                             "FM099999.00PR", "$99,999.9",    "C9999.99",       "FM999999990.0999S",
                             "9.999EEEE",     "9999",         "0000.00",        "L9,999.00"};
    for (const char *f : formats) {
        for (int i = 0; i < 300; i++) {
            // `n` is in [-1e9, 1e9) and the exponent is -3 to -8. For example, n = 123456789 with
            // scale 0 gives 123456.789.
            const int64_t n = static_cast<int64_t>(rng() % 2000000000ULL) - 1000000000;
            const int scale = static_cast<int>(rng() % 6);
            const xdec x = dec(std::to_string(n) + "E-" + std::to_string(scale + 3));
            char out[NFMT_OUT_MAX];
            ASSERT_EQ(xdec_to_char_with_fmt(nullptr, &x, out, f, static_cast<uint32_t>(strlen(f)),
                                            nullptr),
                      0);
            // A '#' fill means the value did not fit the format, so there is nothing to read back.
            if (strchr(out, '#') != nullptr)
                continue;
            xdec back;
            const int32_t rc =
                char_to_dec_with_fmt(nullptr, out, static_cast<uint16_t>(strlen(out)), f,
                                     static_cast<uint16_t>(strlen(f)), &back, nullptr);
            ASSERT_EQ(rc, 0) << text(x) << " under " << f << " wrote '" << out << "'";
            if (strstr(f, "EEEE") == nullptr) {
                // Places are the '0' and '9' run after the '.' or 'D' in the format: "999,999.99"
                // gives 2, "S9G999G999D999" gives 3.
                const char *dot = strpbrk(f, ".D");
                const int32_t places =
                    dot == nullptr ? 0 : static_cast<int32_t>(strspn(dot + 1, "09"));
                xdec rounded;
                ASSERT_EQ(xdec_round(&x, 40, places, &rounded), 0);
                EXPECT_EQ(xdec_cmp(&rounded, &back), 0)
                    << text(x) << " under " << f << " read " << text(back);
                continue;
            }
            // Scientific texts round to the exponent: the text reads back to itself.
            char again[NFMT_OUT_MAX];
            ASSERT_EQ(xdec_to_char_with_fmt(nullptr, &back, again, f,
                                            static_cast<uint32_t>(strlen(f)), nullptr),
                      0);
            EXPECT_STREQ(again, out) << text(x) << " under " << f << " read " << text(back);
        }
    }
    for (int i = 0; i < 500; i++) {
        // Shifting by 1 to 63 bits spreads the magnitudes; every value is nonnegative because at
        // least the top bit is shifted out.
        const int64_t v = static_cast<int64_t>(rng() >> (rng() % 63 + 1));
        xdec x;
        ASSERT_EQ(xdec_from_int64(&x, v, 255), 0);
        char out[NFMT_OUT_MAX];
        const char *f = (i % 2) != 0 ? "XXXXXXXXXXXXXXXX" : "FMxxxxxxxxxxxxxxxx";
        ASSERT_EQ(
            xdec_to_char_with_fmt(nullptr, &x, out, f, static_cast<uint32_t>(strlen(f)), nullptr),
            0);
        xdec back;
        // Skips the leading blanks the non-FM format writes before the digits.
        const char *t = out + strspn(out, " ");
        ASSERT_EQ(char_to_dec_with_fmt(nullptr, t, static_cast<uint16_t>(strlen(t)), f,
                                       static_cast<uint16_t>(strlen(f)), &back, nullptr),
                  0)
            << out;
        EXPECT_EQ(xdec_cmp(&x, &back), 0) << v;
    }
}

} // namespace
