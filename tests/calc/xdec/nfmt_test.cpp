// TO_CHAR for decimals under number formats: compilation, NLS strings and
// the text of every kind.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "wv/xdec_fmt.h"
#include "wv_test.h"
#include "nfmt_support.h"
#include "xdec_support.h"

namespace
{

using xdtest::dec;

// Only the parse code is kept. The temporary Compiled, and with it the heap holding the format and
// its context, is destroyed at the end of the return statement, so nothing compiled here outlives
// the call.
int32_t compile(const std::string &f)
{
    return xdtest::Compiled(f).rc;
}

// The text of value under format, or "error <code>".
std::string to_char(const std::string &value, const std::string &format,
                    const std::string &nls = std::string())
{
    const xdec x = dec(value);
    // Prefilling with 'Z' means any byte the conversion does not write shows up in the compared
    // text instead of leftover stack contents.
    char out[NFMT_OUT_MAX];
    memset(out, 'Z', sizeof out);
    // An empty nls selects the plain entry point, so an empty NLS text never reaches the NLS
    // parser through this helper; that case is exercised directly further down.
    const int32_t rc = nls.empty()
                           ? xdec_to_char_with_fmt(nullptr, &x, out, format.data(),
                                                   static_cast<uint32_t>(format.size()), nullptr)
                           : xdec_to_char_with_nls(nullptr, &x, out, format.data(),
                                                   static_cast<uint32_t>(format.size()), nls.data(),
                                                   static_cast<uint32_t>(nls.size()), nullptr);
    // A failing call becomes text, so table rows can expect a refusal in the same column as a
    // result, e.g. "$XXX" gives "error -6129".
    if (rc != 0)
        return "error " + std::to_string(rc);
    return out;
}

// Builds the leading padding of expected texts; for example, blanks(7) + "CNY5" is an 11-character
// field.
std::string blanks(int n)
{
    return std::string(static_cast<size_t>(n), ' ');
}

TEST(NumFormatCompile, AcceptsAndRefuses)
{
    // Every entry here must compile with code 0, including lower-case and mixed-case spellings
    // such as "fm999", "Rn" and "XxX".
    for (const char *f :
         {"9,,99", "9D99",    "FMFM999", "FMRN", "SRN",  "99V",  ".99",         "9.",  "9G",  "0X",
          "FMX",   "C0XX",    "S0XX",    "9$99", "999$", "tm9",  "fm999",       "xx",  "XxX", "Rn",
          "rN",    "9.9EEEE", "L999",    "999L", "B999", "999S", "$9,999.99MI", "TME", "0XXX"})
        EXPECT_EQ(compile(f), 0) << f;
    // Every refused format yields the same code, -6129, whatever rule it breaks, so the groups
    // differ only by the comments inside the list.
    for (const char *f :
         {// separator placement and pairing
          ",999", "G99", "99G99.99", "9,999D99", "99.99.9", "9.9,9", "9D9G9", "9G9,9",
          // restriction tables
          "999MIS", "S999MI", "99PRMI", "9.9EEEEC", "9EEEEEEEE", "$$999", "B9B99", "CL999",
          // RN and TM rules
          "RN9", "9RN", "$RN", "TM", "TM9X", "TM9S", "$TM9",
          // V and X rules
          "9V9.9", "9.9V9", "XX0", "X9", "9XX", "XX.X", "$XX", "9V9V9", "XXMI",
          // phases, unknown tokens, no body
          "9C9", "9S9", "9MI9", "MI999", "EEEE", "FM", "S", "9Z", "9 9", "", "9EEE"})
        EXPECT_EQ(compile(f), -6129) << f;
}

TEST(NumFormatCompile, LengthLimitAndCase)
{
    // Seventy-five '9's compile and seventy-six do not, which places the length limit at 75
    // characters.
    EXPECT_EQ(compile(std::string(75, '9')), 0);
    EXPECT_EQ(compile(std::string(76, '9')), -6129);
    // Both conversion entry points pass the same refusal through, with or without an NLS string.
    EXPECT_EQ(to_char("1", std::string(76, '9')), "error -6129");
    EXPECT_EQ(to_char("1", std::string(76, '9'), "NLS_CURRENCY=x"), "error -6129");

    {
        // Each Compiled carries an 8096-byte buffer, and this inner scope frees both heaps before
        // the flag checks below. A mixed "XxX" leaves x_upper at 0, while the all-upper "XX" sets
        // it to 1.
        xdtest::Compiled lower("XxX");
        ASSERT_EQ(lower.rc, 0);
        EXPECT_EQ(lower.fmt->x_upper, 0);
        xdtest::Compiled upper("XX");
        ASSERT_EQ(upper.rc, 0);
        EXPECT_EQ(upper.fmt->x_upper, 1);
    }
    uint32_t flag = 0, cls = 0;
    // The element lookup is case-insensitive but keeps the case of RN: "rN" maps to NFMT_RN_LOWER,
    // "eeee" to NFMT_EEEE with class 4, and the unknown "EE" gives flag 0. cls is not reset
    // between calls, so only flag is checked for "EE".
    fun_get_fmt_element_flag("rN", &flag, &cls);
    EXPECT_EQ(flag, static_cast<uint32_t>(NFMT_RN_LOWER));
    fun_get_fmt_element_flag("eeee", &flag, &cls);
    EXPECT_EQ(flag, static_cast<uint32_t>(NFMT_EEEE));
    EXPECT_EQ(cls, 4u);
    fun_get_fmt_element_flag("EE", &flag, &cls);
    EXPECT_EQ(flag, 0u);
}

// One row of the output table: a value's text, a format, and the exact expected output, including
// the leading position reserved for the sign.
struct OutCase {
    const char *value;
    const char *format;
    std::string text;
};

TEST(NumFormatOut, Table)
{
    // Rows trace width and rounding. "123.456" under "999.99" gives " 123.46": one sign blank,
    // then two rounded places. On overflow the field is filled with '#': "123456" under "999"
    // gives 4, the digits plus sign. "99.996" under "99.99" rounds to 100.00, which no longer
    // fits, so it gives 6 '#'. Under "99V99", 12.345 is scaled by 10^2 to 1234.5 and rounds to
    // 1235. "254.5" under "XX" rounds to 255 and prints FF.
    const OutCase cases[] = {
        {"123.456", "999.99", " 123.46"},
        {"123.456", "9999", "  123"},
        {"-123.456", "9999.9", " -123.5"},
        {"0.5", "9.99", "  .50"},
        {"0.5", "0.99", " 0.50"},
        {"0", "9999", "    0"},
        {"0", "9.99", "  .00"},
        {"0", "FM9.99", "0."},
        {"-0.004", "9.99", " -.00"},
        {"1234567", "9,999,999", " 1,234,567"},
        {"1234567", "9G999G999D99", " 1,234,567.00"},
        {"5", "9,999", "     5"},
        {"5", "0,999", " 0,005"},
        {"5", "90,999", "  0,005"},
        {"123456", "999", "####"},
        {"99.996", "99.99", "######"},
        {"1.5", ".99", "####"},
        {"12.345", "99V99", " 1235"},
        {"0", "99V99", "   00"},
        {"123", "FM9999", "123"},
        {"5", "$999", "   $5"},
        {"-5", "$999", "  -$5"},
        {"5", "9$99", "   $5"},
        {"-123", "999MI", "123-"},
        {"123", "999MI", "123 "},
        {"-123", "999PR", "<123>"},
        {"0", "999PR", "   0 "},
        {"123", "S999", "+123"},
        {"0", "S999", "  +0"},
        {"-7", "999S", "  7-"},
        {"5", "C999", blanks(7) + "CNY5"},
        {"-5", "C999PR", blanks(6) + "<CNY5>"},
        {"0", "B999", blanks(4)},
        {"-0.4", "B9", blanks(2)},
        {"1234.5", "9.9EEEE", "  1.2E+03"},
        {"1E100", "9.9EEEE", " 1.0E+100"},
        {"9.96", "9.9EEEE", "  1.0E+01"},
        {"0", "9.9EEEE", "  0.0E+00"},
        {"-0.00012345", "9.99EEEE", " -1.23E-04"},
        {"1234.5", "9G9EEEE", "  1,E+03"},
        {"1234.5", "99G9EEEE", "   1E+03"},
        {"1234.5", "9.9CEEEE", blanks(6) + "1.2CNYE+03"},
        {"123.45", "TM9", "123.45"},
        {"-123.45", "TM9", "-123.45"},
        {"0.5", "TM9", "0.5"},
        {"1E64", "TM9", "1E+64"},
        {"123.45", "TME", "1.2345E+02"},
        {"0", "TME", "0E+00"},
        {"255", "XX", " FF"},
        {"255", "xx", " ff"},
        {"255", "0XXX", " 00FF"},
        {"15", "XXX", "   F"},
        {"255", "X", "##"},
        {"-1", "XX", "###"},
        {"254.5", "XX", " FF"},
        {"255", "$XXX", "error -6129"},
        {"255", "C0XXX", blanks(7) + " 00FF"},
        {"1994", "RN", blanks(8) + "MCMXCIV"},
        {"1994", "FMrn", "mcmxciv"},
        {"3999", "RN", blanks(6) + "MMMCMXCIX"},
        {"4000", "RN", std::string(15, '#')},
        {"0", "RN", std::string(15, '#')},
        {"1E20", "RN", "error -6128"},
        {"1E20", "XX", "error -6102"},
        {"1.5", "FM9.909", "1.50"},
        {"1", "FM9.990", "1.000"},
        {"-1.5", "FM9.99MI", "1.50-"},
        {"-5", "FM999", "-5"},
        {"1234.5", "FM9,999.99", "1,234.5"},
        {"123456", "$999", "#####"},
        {"123456", "C999", std::string(11, '#')},
        {"123456", "L999", std::string(14, '#')},
        {"0.0005", "9.999", "  .001"},
        {"999.5", "999", "####"},
    };
    // The failure message names the value and format, since many rows share a format.
    for (const OutCase &c : cases)
        EXPECT_EQ(to_char(c.value, c.format), c.text) << c.value << " under " << c.format;
}

// "9.9EEEE" forces a rescale to one digit before the point, and the byte compare then shows the
// conversion left the xdec handed to it exactly as it was.
TEST(NumFormatOut, ValueNotChanged)
{
    const xdec x = dec("-123.456");
    xdec copy = x;
    char out[NFMT_OUT_MAX];
    ASSERT_EQ(xdec_to_char_with_fmt(nullptr, &copy, out, "9.9EEEE", 7, nullptr), 0);
    EXPECT_EQ(memcmp(&x, &copy, sizeof x), 0);
}

TEST(NumFormatNls, Strings)
{
    // NLS names match case-insensitively, blanks may surround '=', and a doubled quote inside a
    // quoted value stands for one quote, giving "it's".
    EXPECT_EQ(to_char("1234.5", "9G999D99", "NLS_NUMERIC_CHARACTERS=',.'"), " 1.234,50");
    EXPECT_EQ(to_char("5", "C9", "nls_iso_currency = japan"), blanks(5) + "JPY5");
    EXPECT_EQ(to_char("5", "C9", "NLS_ISO_CURRENCY='UNITED KINGDOM'"), blanks(5) + "GBP5");
    EXPECT_EQ(to_char("5", "L9", "NLS_CURRENCY='it''s'"), blanks(7) + "it's5");
    EXPECT_EQ(to_char("5", "9L", "NLS_CURRENCY=ab"), blanks(9) + "5ab");
    // ',' always prints ',', '.' always '.', whatever the NLS characters.
    EXPECT_EQ(to_char("1234.5", "9,999.99", "NLS_NUMERIC_CHARACTERS=',.'"), " 1,234.50");
    // A TM9 text takes the NLS decimal character.
    EXPECT_EQ(to_char("1.5", "TM9", "NLS_NUMERIC_CHARACTERS=',.'"), "1,5");

    num_to_char_fmt f;
    num_to_char_fmt_init(&f);
    // An empty NLS text is accepted with code 0.
    EXPECT_EQ(num_to_char_nls_str_parse("", 0, &f, 1), 0);
    for (const char *bad : {"NLS_ISO_CURRENCY=MARS", "NLS_CURRENCY=''", "NLS_DATE_LANGUAGE=ENGLISH",
                            "NLS_CURRENCY=a NLS_CURRENCY=b", "=x", "NLS_CURRENCY", "   ",
                            "NLS_CURRENCY='abc", "NLS_CURRENCY=a'b", "NLS_NUMERIC_CHARACTERS=..",
                            "NLS_NUMERIC_CHARACTERS=',.' NLS_NUMERIC_CHARACTERS=',.'"}) {
        // Re-initialising before each string keeps state left by one parse from affecting the
        // next, so a duplicate such as two NLS_CURRENCY pairs is refused on its own.
        num_to_char_fmt_init(&f);
        EXPECT_EQ(num_to_char_nls_str_parse(bad, static_cast<uint32_t>(strlen(bad)), &f, 1), -4038)
            << bad;
    }
    // TO_NUMBER's checks refuse digits and signs as characters; TO_CHAR's do not.
    num_to_char_fmt_init(&f);
    // The last argument 0 selects the stricter checks; 27 is the length of the literal.
    EXPECT_EQ(num_to_char_nls_str_parse("NLS_NUMERIC_CHARACTERS='+-'", 27, &f, 0), -4038);
    // A 120-character currency makes the whole conversion fail with -4038 rather than print a
    // truncated symbol.
    const std::string too_long = "NLS_CURRENCY='" + std::string(120, 'a') + "'";
    EXPECT_EQ(to_char("1", "9", too_long), "error -4038");
}

// The NLS string of TO_CHAR for other types: language and decimal
// character only, a later pair overriding an earlier one.
TEST(NumFormatNls, OtherTypesString)
{
    // Each row gives a text, the allow_any flag, the expected code, and the language and decimal
    // character expected afterwards. The values 7 and '?' are the starting outputs, so a row still
    // showing them proves the call left that output untouched.
    const struct {
        const char *text;
        int32_t allow_any;
        int32_t rc;
        int32_t language;
        char dec;
    } cases[] = {
        {"", 1, 0, 7, '?'},
        {"NLS_DATE_LANGUAGE=AMERICAN", 1, 0, 1, '?'},
        {"nls_date_language = english", 1, 0, 1, '?'},
        {"NLS_DATE_LANGUAGE='Simplified Chinese'", 1, 0, 0, '?'},
        {"NLS_NUMERIC_CHARACTERS=',.'", 1, 0, 7, ','},
        {"NLS_NUMERIC_CHARACTERS=',.' NLS_DATE_LANGUAGE=ENGLISH", 1, 0, 1, ','},
        {"NLS_DATE_LANGUAGE=ENGLISH NLS_DATE_LANGUAGE='SIMPLIFIED CHINESE'", 1, 0, 0, '?'},
        {"NLS_NUMERIC_CHARACTERS=',.' NLS_NUMERIC_CHARACTERS='. '", 1, 0, 7, '.'},
        {"NLS_NUMERIC_CHARACTERS='+-'", 1, 0, 7, '+'},
        // Refusals leave both outputs as they were, also after a good pair.
        {"NLS_NUMERIC_CHARACTERS='+-'", 0, -4038, 7, '?'},
        {"NLS_DATE_LANGUAGE=FRENCH", 1, -4038, 7, '?'},
        {"NLS_DATE_LANGUAGE=SIMPLIFIED", 1, -4038, 7, '?'},
        {"NLS_NUMERIC_CHARACTERS=',.' NLS_DATE_LANGUAGE=KLINGON", 1, -4038, 7, '?'},
        {"NLS_CURRENCY=ab", 1, -4038, 7, '?'},
        {"NLS_ISO_CURRENCY=JAPAN", 1, -4038, 7, '?'},
        {"NLS_NUMERIC_CHARACTERS=..", 1, -4038, 7, '?'},
        {"NLS_DATE_LANGUAGE", 1, -4038, 7, '?'},
        {"=ENGLISH", 1, -4038, 7, '?'},
        {"NLS_DATE_LANGUAGE='ENGLISH", 1, -4038, 7, '?'},
        {"   ", 1, -4038, 7, '?'},
    };
    for (const auto &c : cases) {
        // The starting outputs are reset for every row so one row's result cannot leak into the
        // next.
        int32_t language = 7;
        char dec = '?';
        EXPECT_EQ(to_char_nls_parse(c.text, static_cast<uint32_t>(strlen(c.text)), c.allow_any,
                                    &language, &dec),
                  c.rc)
            << c.text;
        EXPECT_EQ(language, c.language) << c.text;
        EXPECT_EQ(dec, c.dec) << c.text;
    }
    // Names up to 32 characters reach the name check; longer ones are
    // refused as names, as is a text over 128 bytes.
    int32_t language = 7;
    char dec = '?';
    const std::string name32 = std::string(32, 'N') + "=x";
    EXPECT_EQ(
        to_char_nls_parse(name32.c_str(), static_cast<uint32_t>(name32.size()), 1, &language, &dec),
        -4038);
    // The 25-character pair plus 103 blanks is exactly 128 bytes: it is accepted, trailing blanks
    // are ignored, and language becomes 1.
    const std::string padded = "NLS_DATE_LANGUAGE=ENGLISH" + std::string(103, ' ');
    EXPECT_EQ(to_char_nls_parse(padded.c_str(), 128, 1, &language, &dec), 0);
    EXPECT_EQ(language, 1);
    // One more blank makes 129 bytes, which is refused even though the pair itself is valid.
    const std::string over = padded + " ";
    EXPECT_EQ(to_char_nls_parse(over.c_str(), 129, 1, &language, &dec), -4038);
}

TEST(NumFormatNls, Territories)
{
    // Territory names match in any case; an unknown one yields a null pointer rather than a
    // default currency.
    EXPECT_STREQ(ndec_get_currency("germany"), "EUR");
    EXPECT_STREQ(ndec_get_currency("Taiwan"), "TWD");
    EXPECT_EQ(ndec_get_currency("MARS"), nullptr);
}

} // namespace

namespace
{

// One case of the zero-padding text: a value, a length limit, a precision and scale, the expected
// code, and the text expected on success.
struct ZeroCase {
    const char *value;
    uint32_t limit;
    uint16_t prec, scale;
    int32_t code;
    const char *text;
};

TEST(NumTextWithZero, RoundsAndPads)
{
    // "1.005" and "-1.005" both round away from zero to 1.01. Zero and "0.001" print as a bare "0"
    // without padding. At precision 4, 123.46 needs five digits and is refused with -6102. With
    // scale 5, a limit of 3 keeps "5.0", while a limit of 2 drops the point and gives "5".
    // Precision 0 and scale 129 both leave the value's own digits unchanged.
    const ZeroCase cases[] = {
        {"5", 40, 10, 2, 0, "5.00"},       {"1.005", 40, 10, 2, 0, "1.01"},
        {"-1.005", 40, 10, 2, 0, "-1.01"}, {"0", 40, 10, 2, 0, "0"},
        {"0.001", 40, 10, 2, 0, "0"},      {"123.456", 40, 4, 2, -6102, ""},
        {"5", 3, 10, 5, 0, "5.0"},         {"5", 2, 10, 5, 0, "5"},
        {"1.5", 40, 0, 0, 0, "1.5"},       {"1.25", 40, 10, 129, 0, "1.25"},
        {"12.5", 40, 10, 3, 0, "12.500"},
    };
    for (const ZeroCase &c : cases) {
        const xdec x = dec(c.value);
        char buf[64];
        memset(buf, 'Z', sizeof buf);
        uint32_t n = 0;
        EXPECT_EQ(xdec_to_char_with_zero(&x, buf, c.limit, c.prec, c.scale, '.', &n), c.code)
            << c.value;
        // The text is checked only on success, and n must equal strlen, so the returned length
        // does not count the terminator.
        if (c.code == 0) {
            EXPECT_STREQ(buf, c.text) << c.value << " (" << c.prec << "," << c.scale << ")";
            EXPECT_EQ(n, strlen(c.text));
        }
    }
}

} // namespace

namespace
{

// X formats against Python's format(v, 'X') and format(v, 'x') (the table
// of tools/fixtures/py_hex.py), and each text read back by TO_NUMBER.
TEST(NumFormatHex, AgainstPython)
{
    const std::string path =
        std::string(wvtest::source_dir()) + "/tests/calc/xdec/fixtures/py_hex.tsv";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::string line;
    int rows = 0;
    // Blank lines and lines starting with '#' are not data rows and are not counted.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string value, format, want;
        // Fields are tab-separated: value, format, expected text.
        std::getline(ls, value, '\t');
        std::getline(ls, format, '\t');
        std::getline(ls, want, '\t');
        // One enclosing character is dropped at each end of the expected field.
        want = want.substr(1, want.size() - 2);
        rows++;
        const xdec x = dec(value);
        char out[NFMT_OUT_MAX];
        ASSERT_EQ(xdec_to_char_with_fmt(nullptr, &x, out, format.data(),
                                        static_cast<uint32_t>(format.size()), nullptr),
                  0)
            << line;
        EXPECT_EQ(std::string(out), want) << value << " under " << format;
        // Overflow texts made of '#' are compared but not read back.
        if (want.find('#') != std::string::npos)
            continue;
        // TO_NUMBER takes exactly the format's digits when '0' elements lead.
        const char *t = out + strspn(out, " ");
        xdec back;
        // Both lengths are narrowed to uint16_t for the reader.
        ASSERT_EQ(char_to_dec_with_fmt(nullptr, t, static_cast<uint16_t>(strlen(t)), format.data(),
                                       static_cast<uint16_t>(format.size()), &back, nullptr),
                  0)
            << value << " under " << format << " text " << t;
        // A zero comparison means the read-back value equals the original exactly.
        EXPECT_EQ(xdec_cmp(&back, &x), 0) << value << " under " << format;
    }
    // Requiring more than 300 rows keeps a missing-rows or truncated fixture from passing with few
    // or no checks.
    EXPECT_GT(rows, 300);
}

} // namespace
