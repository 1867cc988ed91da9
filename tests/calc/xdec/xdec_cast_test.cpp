/*
 * Unit tests for the conversions of xdec values to and from other forms, each result checked
 * against text parsed with dec(). They cover plain digit text written into a bounded room,
 * extraction to int32, int64 and unsigned 64-bit ranges by rounding or truncation, and the split
 * into a high and a low 64-bit word and back. They also cover checking and fitting to a precision
 * and scale, the record form, constructors from integers, text, floating point and binary forms,
 * and powers. Failing conversions are checked to leave their outputs as they were, by presetting
 * those outputs to values such as 42, 77 or '#' bytes.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "wv/xdec_cast.h"
#include "xdec_support.h"

namespace
{

using xdtest::dec;
using xdtest::text;

// Returns s repeated n times, or an empty string when n is zero or less.
std::string rep(const char *s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// One canonical-text case: the value, the room given in characters, the decimal separator, the
// expected code, the expected text and the expected count of fractional digits.
struct CanonCase {
    const char *value;
    uint32_t limit;
    char dec_char;
    int32_t code;
    const char *text;
    uint32_t frac_len;
};

TEST(CanonicalText, WritesPlainDigitsAndRoundsToTheLimit)
{
    // A value is rounded to fit the room, losing fractional places first. For example, 123.456 in
    // 6 characters becomes 123.46 with 2 fractional digits, and in 4 it becomes 123, since a
    // separator with no digit after it is not written. When the integer part alone is too long the
    // code is -6111; when rounding carries into a new integer digit that no longer fits, as 99.96
    // to 100 in 2 characters, it is -6102.
    const CanonCase cases[] = {
        {"0", 128, '.', 0, "0", 0},
        {"-0.5", 128, '.', 0, "-0.5", 1},
        {"0.05", 128, '.', 0, "0.05", 2},
        {"100", 128, '.', 0, "100", 0},
        {"99.990", 128, '.', 0, "99.99", 2},
        {"123.45", 128, ',', 0, "123,45", 2},
        {"5", 1, '.', 0, "5", 0},
        {"12.5", 128, '.', 0, "12.5", 1},
        {"-7", 128, '.', 0, "-7", 0},
        {"0.00000000005", 128, '.', 0, "0.00000000005", 11},
        {"1.2E30", 128, '.', 0,
         "12"
         "00000000000000000000000000000",
         0},
        {"123.456", 6, '.', 0, "123.46", 2},
        {"123.456", 4, '.', 0, "123", 0},
        {"123.456", 3, '.', 0, "123", 0},
        {"123.456", 2, '.', -6111, "", 0},
        {"0.00456", 5, '.', 0, "0.005", 3},
        {"0.00456", 4, '.', 0, "0", 0},
        {"-0.00456", 4, '.', 0, "-0", 0}, // rounds to -0.00 ... zero
        {"99.96", 4, '.', 0, "100", 0},
        {"99.96", 2, '.', -6102, "", 0},
        {"-9.96", 3, '.', 0, "-10", 0},
        {"-9.96", 2, '.', -6102, "", 0},
        {"-0.4", 1, '.', -6111, "", 0}, // "-0" alone is two characters
        {"0", 0, '.', -6111, "", 0},
        {"1.5", 1, '.', 0, "2", 0},
        {"-1.5", 2, '.', 0, "-2", 0},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        // The room holds limit characters plus a terminator, and a '#' guard byte follows it to
        // catch a write past the room.
        std::vector<char> buf(c.limit + 1, '#');
        buf.push_back('#'); // a guard byte past the room
        uint32_t len = 77, frac = 77;
        const int32_t code = xdec_to_char2_low(&v, buf.data(), c.limit, c.dec_char, &len, &frac);
        EXPECT_EQ(code, c.code) << c.value << " limit " << c.limit;
        EXPECT_EQ(buf.back(), '#') << c.value;
        // A failing conversion must not have written even the first byte.
        if (code != 0) {
            EXPECT_EQ(buf[0], '#') << "nothing written for " << c.value;
            continue;
        }
        std::string want = c.text;
        // A negative value that rounds to zero is written without its sign, so the expected "-0"
        // is compared as "0".
        if (want == "-0")
            want = "0";
        EXPECT_EQ(std::string(buf.data()), want) << c.value << " limit " << c.limit;
        EXPECT_EQ(len, want.size()) << c.value;
        EXPECT_EQ(frac, c.frac_len) << c.value;
    }
}

TEST(CanonicalText, ExtremesFitExactRooms)
{
    // 1E-128: "0." and 127 zeros and a 1, and the longest integer.
    const xdec tiny = dec("1E-128");
    std::vector<char> buf(131);
    uint32_t len = 0, frac = 0;
    // 1E-128 is written as "0.", 127 zeros and a 1, which is 130 characters with 128 fractional
    // digits.
    ASSERT_EQ(xdec_to_char2_low(&tiny, buf.data(), 130, '.', &len, &frac), 0);
    EXPECT_EQ(std::string(buf.data()), "0." + rep("0", 127) + "1");
    EXPECT_EQ(len, 130u);
    EXPECT_EQ(frac, 128u);
    // One short: rounds away the only digit.
    ASSERT_EQ(xdec_to_char2(&tiny, buf.data(), 129, &len), 0);
    EXPECT_EQ(std::string(buf.data()), "0");

    // A minus sign, 40 nines and 84 zeros make 125 characters, the longest integer text; one
    // character less returns -6111.
    const std::string big = "-" + rep("9", 40) + rep("0", 84); // weight 61
    const xdec b = dec(big);
    std::vector<char> room(big.size() + 1);
    ASSERT_EQ(xdec_to_char2(&b, room.data(), static_cast<uint32_t>(big.size()), &len), 0);
    EXPECT_EQ(std::string(room.data()), big);
    EXPECT_EQ(xdec_to_char2(&b, room.data(), static_cast<uint32_t>(big.size()) - 1, &len), -6111);
    // A null length out is allowed.
    EXPECT_EQ(
        xdec_to_char2_with_nls(&b, room.data(), static_cast<uint32_t>(big.size()), ',', nullptr),
        0);
}

TEST(CanonicalText, HandMadeAndDamagedForms)
{
    // A form with zero digits at its ends (made by hand, not by the library)
    // is written without them; a digit byte outside its sign's range makes
    // the form read as zero, as everywhere in the decimals.
    xdec v = dec("12.34");
    // Sets the third digit pair to 0 (byte 1), with len covering the exponent byte and three
    // pairs, so the form is 12.3400.
    v.value[3] = 1; // a trailing zero digit: 12.3400
    v.value[4] = 0;
    v.len = 4;
    char buf[16];
    uint32_t len = 0;
    ASSERT_EQ(xdec_to_char2(&v, buf, 15, &len), 0);
    EXPECT_STREQ(buf, "12.34");
    xdec neg = dec("-12.34");
    // In a negative form, digit bytes are stored differently from positive ones, so 150 lies
    // outside its range and the whole value reads as zero.
    neg.value[2] = 150; // digit byte out of range in a negative form
    ASSERT_EQ(xdec_to_char2(&neg, buf, 15, &len), 0);
    EXPECT_STREQ(buf, "0");
    xdec pos = dec("1234.5678");
    pos.value[2] = 0;
    ASSERT_EQ(xdec_to_char2(&pos, buf, 15, &len), 0);
    EXPECT_STREQ(buf, "0");
    xdec shortlen = dec("1.5");
    // A len of 0 has no exponent byte, so the value reads as zero.
    shortlen.len = 0;
    ASSERT_EQ(xdec_to_char2(&shortlen, buf, 15, &len), 0);
    EXPECT_STREQ(buf, "0");
}

TEST(CanonicalText, ReadsBackAsTheSameNumber)
{
    const char *values[] = {"1",
                            "-1",
                            "0.1",
                            "12345678901234567890.123456789012345678",
                            "-9.99999999999999999999999999999999999999E123",
                            "1.01E-120",
                            "123456789012345678901234567890123456789E-60"};
    // Each text is written out and then read back with xdec_from_char, and xdec_cmp must find the
    // two equal, including for values at the top and bottom of the exponent range.
    for (const char *t : values) {
        const xdec v = dec(t);
        char buf[200];
        uint32_t len = 0;
        ASSERT_EQ(xdec_to_char2(&v, buf, 199, &len), 0) << t;
        xdec back;
        ASSERT_EQ(xdec_from_char(&back, buf, len), 0) << buf;
        EXPECT_EQ(xdec_cmp(&back, &v), 0) << t << " -> " << buf;
    }
}

// Expected return code and int64 result for one text value; the result is ignored when the code is
// nonzero.
struct RoundCase {
    const char *value;
    int32_t code;
    int64_t out;
};

TEST(IntegerExtraction, RoundsHalfAwayFromZeroAroundTheLimits)
{
    // Halves round away from zero, so -9223372036854775807.5 becomes the int64 minimum, while
    // -9223372036854775808.5 would need one past it and fails with -6102.
    const RoundCase cases[] = {
        {"0", 0, 0},
        {"0.5", 0, 1},
        {"-0.5", 0, -1},
        {"0.49", 0, 0},
        {"-0.49", 0, 0},
        {"2.5", 0, 3},
        {"-2.5", 0, -3},
        {"0.0099", 0, 0},
        {"1E18", 0, 1000000000000000000},
        {"123456789012.5", 0, 123456789013},
        {"9223372036854775807.4", 0, std::numeric_limits<int64_t>::max()},
        {"9223372036854775807.49999", 0, std::numeric_limits<int64_t>::max()},
        {"9223372036854775807.5", -6102, 0},
        {"9223372036854775808", -6102, 0},
        {"-9223372036854775808.4", 0, std::numeric_limits<int64_t>::min()},
        {"-9223372036854775807.5", 0, std::numeric_limits<int64_t>::min()},
        {"-9223372036854775808.5", -6102, 0},
        {"-9223372036854775809", -6102, 0},
        {"9999999999999999999", -6102, 0},
        {"10000000000000000000", -6102, 0},
        {"1E30", -6102, 0},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        int64_t out = 42;
        EXPECT_EQ(xdec_get_int64(&v, &out), c.code) << c.value;
        // On failure, the output keeps the 42 it was given.
        EXPECT_EQ(out, c.code == 0 ? c.out : 42) << c.value;
    }
    const RoundCase ints[] = {
        {"2147483647.4", 0, 2147483647},
        {"2147483647.5", -6102, 0},
        {"-2147483648.4", 0, -2147483648},
        {"-2147483648.5", -6102, 0},
        {"1E19", -6102, 0},
        {"-0.5", 0, -1},
    };
    for (const auto &c : ints) {
        const xdec v = dec(c.value);
        int32_t out = 42;
        EXPECT_EQ(xdec_get_int(&v, &out), c.code) << c.value;
        EXPECT_EQ(out, c.code == 0 ? c.out : 42) << c.value;
    }
    // The 19-digit form takes the magnitude and the sign byte apart.
    const xdec m = dec("9223372036854775808.4");
    int64_t out = 0;
    EXPECT_EQ(xdec_get_int64_ex(&m, &out, XDEC_SIGN_NEG), 0);
    EXPECT_EQ(out, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(xdec_get_int64_ex(&m, &out, XDEC_SIGN_POS), -6102);
}

// Expected code, int64 result and sign character for a truncating extraction.
struct TruncCase {
    const char *value;
    int32_t code;
    int64_t out;
    char sign;
};

TEST(IntegerExtraction, TruncatesAndReportsTheDroppedFraction)
{
    // Code 0 means the value was an integer, and 114 means a fraction was dropped toward zero.
    // Too-large values give -6164 for positive and -6165 for negative, with the output set to 0. A
    // zero result keeps the sign of the value: -0.5 gives 0 with sign '-'.
    const TruncCase cases[] = {
        {"0", 0, 0, '+'},
        {"0.5", 114, 0, '+'},
        {"-0.5", 114, 0, '-'},
        {"-1.5", 114, -1, '-'},
        {"1E-100", 114, 0, '+'},
        {"12", 0, 12, '+'},
        {"1200", 0, 1200, '+'},
        {"9223372036854775807.9", 114, std::numeric_limits<int64_t>::max(), '+'},
        {"9223372036854775807", 0, std::numeric_limits<int64_t>::max(), '+'},
        {"9223372036854775808", -6164, 0, '+'},
        {"-9223372036854775808", 0, std::numeric_limits<int64_t>::min(), '-'},
        {"-9223372036854775808.9", 114, std::numeric_limits<int64_t>::min(), '-'},
        {"-9223372036854775809", -6165, 0, '-'},
        {"1E19", -6164, 0, '+'},
        {"-1E40", -6165, 0, '-'},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        int64_t out = 42;
        char sign = '?';
        EXPECT_EQ(xdec_get_int64_directly(&v, &out, &sign), c.code) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
        EXPECT_EQ(sign, c.sign) << c.value;
    }
    const xdec m = dec("9223372036854775808");
    int64_t out = 0;
    // As with rounding, 9223372036854775808 fits only when given the negative sign.
    EXPECT_EQ(xdec_get_int64_directly_with_19_digit(&m, &out, XDEC_SIGN_NEG), 0);
    EXPECT_EQ(out, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(xdec_get_int64_directly_with_19_digit(&m, &out, XDEC_SIGN_POS), -6164);
}

TEST(IntegerExtraction, UnsignedRange)
{
    // Each pair is a value and the result xdec_in_ulint64 returns for it. The boundary lies
    // between 18446744073709551615 and 18446744073709551616.
    const std::pair<const char *, int32_t> cases[] = {
        {"0.5", 1},
        {"18446744073709551615", 1},
        {"18446744073709551616", 0},
        {"0", 0},
        {"-1", 0},
        {"18446744073709551614.9", 1},
        {"1E18", 1},
        {"1E19", 1},
        {"1E20", 0},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.first);
        EXPECT_EQ(xdec_in_ulint64(&v), c.second) << c.first;
    }
}

// Expected code and the high and low words for one value.
struct SeqCase {
    const char *value;
    int32_t code;
    uint64_t high;
    uint64_t low;
};

TEST(ExtendedSequence, SplitsAndJoinsTheTwoWords)
{
    const uint64_t neg = 1ULL << 63;
    // The low word holds the magnitude mod 10^18, and the high word holds the quotient by 10^18,
    // with bit 63 set for negatives. For example, 5000000000000000007 gives high 5 and low 7. The
    // value is rounded to an integer first, so 1.5 gives low 2. A high part of 2^60 or more gives
    // -6102, while 1E40 gives -6164.
    const SeqCase cases[] = {
        {"5000000000000000007", 0, 5, 7},
        {"-1", 0, neg, 1},
        {"1.5", 0, 0, 2},
        {"0", 0, 0, 0},
        {"-123456789012345678901234567890", 0, neg | 123456789012, 345678901234567890},
        // A fraction rounding the low part to 10^18 carries into the high.
        {"1999999999999999999.5", 0, 2, 0},
        {"1152921504606846975999999999999999999", 0, (1ULL << 60) - 1, 999999999999999999},
        {"1152921504606846976000000000000000000", -6102, 0, 0},
        {"1E40", -6164, 0, 0},
        // The largest high part, and the carry of a rounded low part into it.
        {"9223372036854775807999999999999999999.5", -6102, 0, 0},
        {"1152921504606846974999999999999999999.5", 0, (1ULL << 60) - 1, 0},
        {"1152921504606846975999999999999999999.5", -6102, 0, 0},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        uint64_t high = 42, low = 42;
        EXPECT_EQ(xdec_to_extd_seq(&v, &high, &low), c.code) << c.value;
        if (c.code != 0)
            continue;
        EXPECT_EQ(high, c.high) << c.value;
        EXPECT_EQ(low, c.low) << c.value;
        xdec back;
        ASSERT_EQ(xdec_from_extd_seq(high, low, &back), 0) << c.value;
        // Converting the words back must give the value rounded to scale 0, since the fraction is
        // lost on the way out.
        xdec rounded;
        ASSERT_EQ(xdec_round(&v, 0, 0, &rounded), 0);
        EXPECT_EQ(text(back), text(rounded)) << c.value;
    }
    xdec v;
    ASSERT_EQ(xdec_from_extd_seq(neg | 1, 5, &v), 0);
    EXPECT_EQ(text(v), text(dec("-1000000000000000005")));
    // With the marker in the high word, the low word is read as a signed integer on its own: its
    // two's-complement form for -7 comes back as -7.
    ASSERT_EQ(xdec_from_extd_seq(XDEC_EXTD_SEQ_MARKER, 5, &v), 0);
    EXPECT_EQ(text(v), "5");
    ASSERT_EQ(xdec_from_extd_seq(XDEC_EXTD_SEQ_MARKER, static_cast<uint64_t>(-7), &v), 0);
    EXPECT_EQ(text(v), "-7");
    // A negative zero read back gives the zero sign byte, not a negative zero.
    ASSERT_EQ(xdec_from_extd_seq(neg, 0, &v), 0);
    EXPECT_EQ(v.sign, XDEC_SIGN_ZERO);
    // Bits 60-62 are not part of H.
    ASSERT_EQ(xdec_from_extd_seq((7ULL << 60) | 3, 0, &v), 0);
    EXPECT_EQ(text(v), "3E18");
}

// ---- Precision and scale ----

struct FitCase {
    // One fit case: value, precision, scale, whether xdec_check_format reports a fit, and the code
    // it writes.
    const char *value;
    uint32_t prec, scale;
    int32_t fits;
    int32_t code;
};

TEST(Precision, FitTest)
{
    // A fit needs no rounding. 123.45 at scale 1 does not fit but gives code 0, since rounding can
    // make it fit. 123.45 at (4,2) has three integer digits against two allowed and gives -6102.
    // With scale 129 the precision counts bits, as the rows show: 1 bit admits one decimal digit
    // (10 fits, 15 does not), 4 bits admit two, and 23 bits admit seven.
    const FitCase cases[] = {
        {"123.45", 5, 2, 1, 0},   {"123.45", 5, 1, 0, 0},     {"123.45", 4, 2, 0, -6102},
        {"123.45", 6, 3, 1, 0},   {"123.45", 0, 2, 1, 0},     {"123.45", 0, 1, 0, 0},
        {"0", 1, 1, 1, 0},        {"123.45", 0, 0, 1, 0},     {"123.45", 2, 5, 1, 0},
        {"12", 3, 129, 0, 0},     {"12", 4, 129, 1, 0},       {"15", 1, 129, 0, 0},
        {"10", 1, 129, 1, 0},     {"1234567", 23, 129, 1, 0}, {"12345678", 23, 129, 0, 0},
        {"0.001", 3, 3, 1, 0},    {"-99.9", 3, 1, 1, 0},      {"-999.9", 3, 1, 0, -6102},
        {"1E-100", 38, 38, 0, 0},
    };
    for (const auto &c : cases) {
        xdec v = dec(c.value);
        int32_t code = 42;
        EXPECT_EQ(xdec_check_format(&v, c.prec, c.scale, &code), c.fits)
            << c.value << " (" << c.prec << "," << c.scale << ")";
        EXPECT_EQ(code, c.code) << c.value;
    }
    // FLOAT(53): 16 significant digits fit, a 17th that is not 0 does not.
    const xdec a = dec("1234567890123456"), b = dec("12345678901234567"),
               z = dec("12345678901234560");
    // 53 bits admit 16 decimal digits; the trailing zero of z does not count as a 17th.
    EXPECT_EQ(xdec_check_float_format(&a, 53), 1);
    EXPECT_EQ(xdec_check_float_format(&b, 53), 0);
    EXPECT_EQ(xdec_check_float_format(&z, 53), 1);
}

// One fitting case: the value, precision and scale, the expected code, and the text the value must
// hold after the call.
struct FormatCase {
    const char *value;
    uint32_t prec, scale;
    int32_t code;
    const char *result; // the value after the call
};

TEST(Precision, FittingRoundsOrLeavesTheValue)
{
    // xdec_format rounds in place. On -6102 the value stays as it was: 99.995 at (4,2) would round
    // to 100.00 and is left unchanged. A precision of 0 makes no change.
    const FormatCase cases[] = {
        {"123.455", 5, 2, 0, "123.46"},    {"-123.455", 5, 2, 0, "-123.46"},
        {"99.995", 4, 2, -6102, "99.995"}, {"99.995", 5, 2, 0, "100"},
        {"0.00049", 3, 3, 0, "0"},         {"0.0005", 3, 3, 0, "0.001"},
        {"1234.5678", 10, 129, 0, "1235"}, {"1.23456789", 0, 0, 0, "1.23456789"},
        {"123456", 5, 0, -6102, "123456"}, {"95", 1, 129, 0, "100"},
        {"94", 1, 129, 0, "90"},           {"-0.000123456789", 10, 129, 0, "-0.0001235"},
        {"1.5", 0, 0, 0, "1.5"},           {"-2.5", 1, 0, 0, "-3"},
    };
    for (const auto &c : cases) {
        xdec v = dec(c.value);
        EXPECT_EQ(xdec_format(&v, c.prec, c.scale), c.code) << c.value;
        EXPECT_EQ(text(v), text(dec(c.result))) << c.value;
    }
}

TEST(Precision, StoredFormOfTheFittedValue)
{
    uint8_t rec[XDEC_REC_MAX_LEN];
    // The 0xEE fill and the length of 99 show that the failing call below writes nothing.
    memset(rec, 0xEE, sizeof rec);
    uint16_t len = 99;
    const xdec a = dec("-99.5");
    // -99.5 rounds to -100, which has three integer digits against a precision of 2, so the call
    // fails.
    EXPECT_EQ(xdec_move_to_nrec_fld(rec, &a, 2, 0, &len), -6102);
    EXPECT_EQ(rec[0], 0xEE);
    EXPECT_EQ(len, 99);
    const xdec b = dec("-99.4");
    // -99.4 rounds to -99 at scale 0 and takes three record bytes; the source value keeps its
    // fraction.
    ASSERT_EQ(xdec_move_to_nrec_fld(rec, &b, 2, 0, &len), 0);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 3), (std::vector<uint8_t>{0x3E, 0x02, 0x66}));
    EXPECT_EQ(text(b), text(dec("-99.4"))); // unchanged
}

TEST(Precision, RoundingToABinaryPrecision)
{
    // The precision counts bits, and the value is rounded to the matching number of significant
    // decimal digits: 53 gives 16 and 10 gives 4. A large precision such as 2000 leaves the value
    // as it is.
    const FormatCase cases[] = {
        {"1234567890123456789", 53, 0, 0, "1234567890123457000"},
        {"0.000123456789", 10, 0, 0, "0.0001235"},
        {"95", 1, 0, 0, "100"},
        {"94", 1, 0, 0, "90"},
        {"-9.5", 1, 0, 0, "-10"},
        {"0", 1, 0, 0, "0"},
        {"1.25", 4, 0, 0, "1.3"}, // D = 1: two digits
        {"12.5", 4, 0, 0, "13"},
        {"1.2345", 2000, 0, 0, "1.2345"},
        {"9.9E123", 1, 0, -6102, ""},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        xdec out;
        EXPECT_EQ(xdec_to_float_xdec(&v, c.prec, &out), c.code) << c.value;
        if (c.code == 0) {
            EXPECT_EQ(text(out), text(dec(c.result))) << c.value;
        }
    }
}

struct TruncPlacesCase {
    const char *value;
    int32_t places;
    const char *result;
};

TEST(Precision, TruncationToPlaces)
{
    // Positive places keep that many decimals and negative places cut to tens, hundreds and so on,
    // always toward zero: -19.99 at -1 gives -10, and 123.456 at -3 gives 0.
    const TruncPlacesCase cases[] = {
        {"123.456", 2, "123.45"}, {"123.456", -1, "120"},     {"123.456", -2, "100"},
        {"123.456", -3, "0"},     {"-123.456", 1, "-123.4"},  {"0.001234", 3, "0.001"},
        {"0.001234", 2, "0"},     {"12345.678", -3, "12000"}, {"1.95", 1, "1.9"},
        {"123.456", 0, "123"},    {"123.456", 5, "123.456"},  {"-123.456", -2, "-100"},
        {"-19.99", -1, "-10"},    {"1E40", -39, "1E40"},      {"0.5", 0, "0"},
        {"99.99", 3, "99.99"},    {"-0.0000009", 6, "0"},     {"12.3456", 3, "12.345"},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        xdec out;
        // The 0xAB fill makes a result with stale fields fail the record check.
        memset(&out, 0xAB, sizeof out);
        ASSERT_EQ(xdec_trunc_scale_with_pos(&v, c.places, &out), 0);
        EXPECT_EQ(text(out), text(dec(c.result))) << c.value << " " << c.places;
        uint8_t rec[XDEC_REC_MAX_LEN];
        uint16_t n = 0;
        (void)xdec_write_to_rec(&out, rec, &n);
        // Each truncated value must also be a valid record once written, which catches zero or
        // trailing digit pairs left behind.
        EXPECT_EQ(xdec_validate(rec, n), 0) << c.value << " " << c.places;
        xdec side;
        // The positive-places and non-positive-places variants must agree with the general one.
        if (c.places > 0)
            ASSERT_EQ(xdec_trunc_scale_with_pos_p(&v, c.places, &side), 0);
        else
            ASSERT_EQ(xdec_trunc_scale_with_pos_n(&v, c.places, &side), 0);
        EXPECT_TRUE(xdtest::same(side, out)) << c.value;
    }
}

TEST(Precision, IntegerConstructor)
{
    // Row: the integer, precision and scale, expected code, and expected text; a failing call must
    // leave the output as 77, which text() writes as 7.7E1.
    struct {
        int64_t n;
        uint8_t prec, scale;
        int32_t code;
        const char *result;
    } cases[] = {
        {12345, 4, 0, -6149, ""},
        {12345, 7, 2, 0, "12345"},
        {12345, 6, 2, -6149, ""},
        {123456789012, 10, 0, 0, "123456789012"}, // no limit when p - s >= 10
        {99, 2, 129, 0, "100"},
        {std::numeric_limits<int64_t>::min(), 19, 0, 0, "-9223372036854775808"},
        {std::numeric_limits<int64_t>::min(), 9, 0, -6149, ""},
        {0, 3, 5, 0, "0"},
        {1, 3, 5, -6149, ""}, // a scale above the precision leaves no integer digit
        {-5, 0, 0, 0, "-5"},
    };
    // -6149 means the integer has more digits than precision minus scale allow. Scale 129 takes
    // the precision as bits, so 99 at 2 bits rounds to one digit, 100.
    for (const auto &c : cases) {
        xdec out = dec("77");
        EXPECT_EQ(xdec_from_int64_with_len_prec(c.n, c.prec, c.scale, &out), c.code) << c.n;
        EXPECT_EQ(text(out), c.code == 0 ? text(dec(c.result)) : "7.7E1") << c.n;
    }
}

TEST(Precision, TextAndNumberConstructors)
{
    // Each text is converted by both constructors, which share their codes except on empty or
    // blank text, where the second returns 109 and still gives zero.
    struct {
        const char *text;
        uint8_t prec, scale;
        int32_t code, code2;
        const char *result;
    } cases[] = {
        {"123.456", 4, 2, -6108, -6108, ""},  {"123.456", 2, 0, -6102, -6102, ""},
        {"123.456", 5, 2, 0, 0, "123.46"},    {"", 5, 2, 0, 109, "0"},
        {"   ", 5, 2, 0, 109, "0"},           {"abc", 5, 2, -6128, -6128, ""},
        {"1234.5678", 10, 129, 0, 0, "1235"}, {"0", 3, 5, 0, 0, "0"},
        {"0.001", 3, 5, -6108, -6108, ""},    {"-99.995", 5, 2, 0, 0, "-100"},
    };
    for (const auto &c : cases) {
        const uint32_t len = static_cast<uint32_t>(strlen(c.text));
        xdec out = dec("77"), out2 = dec("77");
        EXPECT_EQ(xdec_from_char_with_len_prec(c.text, len, c.prec, c.scale, '.', &out), c.code)
            << c.text;
        EXPECT_EQ(xdec_from_char_with_len_prec2(c.text, len, c.prec, c.scale, '.', &out2), c.code2)
            << c.text;
        if (c.code == 0)
            EXPECT_EQ(text(out), text(dec(c.result))) << c.text;
        else
            EXPECT_EQ(text(out), "7.7E1") << c.text;
        // A positive code such as 109 still leaves a result, so it is compared too.
        if (c.code2 >= 0) {
            EXPECT_EQ(text(out2), text(dec(c.result))) << c.text;
        }
    }
    xdec out;
    // The separator argument lets "1,5" read as 1.5.
    EXPECT_EQ(xdec_from_char_with_len_prec("1,5", 3, 2, 1, ',', &out), 0);
    EXPECT_EQ(text(out), "1.5");

    // A double with too many integer digits gives -6149. Rounding 123.456 at (2,0) fails with
    // -6102 instead, and infinity gives -6128.
    EXPECT_EQ(xdec_from_double_with_len_prec(4, 2, &out, 123.456), -6149);
    EXPECT_EQ(xdec_from_double_with_len_prec(5, 2, &out, 123.456), 0);
    EXPECT_EQ(text(out), text(dec("123.46")));
    EXPECT_EQ(xdec_from_double_with_len_prec(2, 0, &out, 123.456), -6102);
    EXPECT_EQ(xdec_from_double_with_len_prec(5, 2, &out, std::numeric_limits<double>::infinity()),
              -6128);
    EXPECT_EQ(xdec_from_float_with_len_prec(4, 2, &out, 123.5f), -6149);
    // 123.5f at (3,0) rounds half up to 124.
    EXPECT_EQ(xdec_from_float_with_len_prec(3, 0, &out, 123.5f), 0);
    EXPECT_EQ(text(out), "1.24E2");
    // At 23 bits, seven digits are kept, so the float nearest 0.1 comes back as exactly 0.1.
    EXPECT_EQ(xdec_from_float_with_len_prec(23, 129, &out, 0.1f), 0);
    EXPECT_EQ(text(out), text(dec("0.1")));

    const xdec src = dec("123.456");
    out = dec("77");
    // From a decimal source the too-long integer part gives -6149, the output stays 77, and the
    // source is never changed.
    EXPECT_EQ(xdec_from_xdec_with_len_prec(&src, 4, 2, &out), -6149);
    EXPECT_EQ(text(out), "7.7E1");
    EXPECT_EQ(xdec_from_xdec_with_len_prec(&src, 5, 2, &out), 0);
    EXPECT_EQ(text(out), text(dec("123.46")));
    EXPECT_EQ(xdec_from_xdec_with_len_prec(&src, 3, 0, &out), 0);
    EXPECT_EQ(text(out), "1.23E2");
    EXPECT_EQ(text(src), text(dec("123.456")));
}

TEST(Precision, AddOneUnitAtAPosition)
{
    // Row: value, position, the sign given to the call, and the expected result. The magnitude is
    // raised by one unit at a place set by the position and the value's own digits, and the sign
    // comes from the argument, so -5 with the positive sign gives 6.
    struct {
        const char *value;
        int16_t pos;
        uint8_t sign;
        const char *result;
    } cases[] = {
        {"123.45", 0, XDEC_SIGN_POS, "123.46"},   {"123.45", 1, XDEC_SIGN_POS, "123.451"},
        {"123.45", -1, XDEC_SIGN_POS, "123.55"},  {"5", 0, XDEC_SIGN_POS, "6"},
        {"0", 2, XDEC_SIGN_POS, "0.01"},          {"99.99", 0, XDEC_SIGN_POS, "100.99"},
        {"-123.45", 0, XDEC_SIGN_NEG, "-123.46"}, {"-5", 0, XDEC_SIGN_POS, "6"},
    };
    for (const auto &c : cases) {
        const xdec v = dec(c.value);
        xdec out;
        ASSERT_EQ(xdec_add_one_to_lowest_digit(&v, 0, c.pos, c.sign, &out), 0) << c.value;
        EXPECT_EQ(text(out), text(dec(c.result))) << c.value << " " << c.pos;
    }
    const xdec v = dec("1");
    xdec out;
    // Positions far outside the exponent range return -6102.
    EXPECT_EQ(xdec_add_one_to_lowest_digit(&v, 0, -200, XDEC_SIGN_POS, &out), -6102);
    EXPECT_EQ(xdec_add_one_to_lowest_digit(&v, 0, 300, XDEC_SIGN_POS, &out), -6102);
}

TEST(Precision, BinaryForms)
{
    xdec out;
    // The old binary form is a big-endian two's-complement integer, as the cases show: these bytes
    // are 12345 and eight 0xFF bytes are -1.
    const uint8_t nine[9] = {0, 0, 0, 0, 0, 0, 0, 0x30, 0x39};
    ASSERT_EQ(xdec_from_binary_old(nine, 9, 5, 0, &out), 0);
    EXPECT_EQ(text(out), "1.2345E4");
    // Five digits against a precision of 4 give -6149, and a nonzero ninth byte above the low
    // eight gives -6102.
    EXPECT_EQ(xdec_from_binary_old(nine, 9, 4, 0, &out), -6149);
    const uint8_t high[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(xdec_from_binary_old(high, 9, 0, 0, &out), -6102);
    const uint8_t minus_one[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(xdec_from_binary_old(minus_one, 8, 0, 0, &out), 0);
    EXPECT_EQ(text(out), "-1");
    // A length of 0 reads as zero.
    ASSERT_EQ(xdec_from_binary_old(nine, 0, 3, 0, &out), 0);
    EXPECT_EQ(text(out), "0");

    const uint8_t good[] = {0xC2, 0x02, 0x18, 0x2E}; // 123.45
    out = dec("77");
    ASSERT_EQ(xdec_from_binary_new(good, 4, 5, 2, &out), 0);
    EXPECT_EQ(text(out), text(dec("123.45")));
    out = dec("77");
    // The stored form must match the precision and scale asked for exactly; a different scale or
    // precision, bad digit bytes or an empty form all give -6151.
    EXPECT_EQ(xdec_from_binary_new(good, 4, 5, 1, &out), -6151);
    EXPECT_EQ(xdec_from_binary_new(good, 4, 4, 2, &out), -6151);
    const uint8_t bad[] = {0xC1, 0x01, 0x02};
    EXPECT_EQ(xdec_from_binary_new(bad, 3, 5, 2, &out), -6151);
    EXPECT_EQ(xdec_from_binary_new(good, 0, 5, 2, &out), -6151);
    // Dropping the last byte leaves a shorter valid form, read as 123.
    EXPECT_EQ(xdec_from_binary_new(good, 3, 5, 2, &out), 0); // C2 02 18: 123
    EXPECT_EQ(text(out), "1.23E2");
    EXPECT_EQ(text(dec("77")), "7.7E1");
}

// ---- Powers ----

TEST(Powers, ExactSmallBasesAndRoundedLargeOnes)
{
    // Row: base, exponent, expected code and expected result. Integer bases are raised exactly
    // while the result fits, and others round to the working length. 10^123 and 0.1^128 are the
    // largest and smallest results; one step past either gives -6102.
    struct {
        const char *x;
        int32_t n;
        int32_t code;
        const char *result;
    } cases[] = {
        {"2", 64, 0, "18446744073709551616"},
        {"2", 127, 0, "170141183460469231731687303715884105728"},
        {"10", 123, 0, "1E123"},
        {"10", 124, -6102, ""},
        {"0.1", 128, 0, "1E-128"},
        {"0.1", 129, -6102, ""},
        {"-2", 3, 0, "-8"},
        {"-2", 4, 0, "16"},
        {"0", 0, 0, "1"},
        {"0", 5, 0, "0"},
        {"-7.5", 0, 0, "1"},
        {"1", 1000000, 0, "1"},
        {"-1", 1000001, 0, "-1"},
        {"1.5", 2, 0, "2.25"},
        {"134217727", 2, 0, "18014398241046529"},
        {"134217728", 2, 0, "18014398509481984"},
        {"3", 39, 0, "4052555153018976267"},
        {"3", 40, 0, "12157665459056928801"},
    };
    for (const auto &c : cases) {
        const xdec x = dec(c.x);
        xdec out;
        EXPECT_EQ(xdec_pow(&x, c.n, &out), c.code) << c.x << "^" << c.n;
        if (c.code == 0) {
            EXPECT_EQ(text(out), text(dec(c.result))) << c.x << "^" << c.n;
        }
    }
    const xdec x = dec("2");
    xdec out;
    // Negative exponents are refused with -6803 by both the signed and the unsigned entry points.
    EXPECT_EQ(xdec_pow(&x, -1, &out), -6803);
    EXPECT_EQ(xdec_pow_abs(&x, -1, &out), -6803);
}

TEST(Powers, TheIntegerStepsAgreeWithTheEntryPoint)
{
    xdec a, b;
    ASSERT_EQ(xdec_pow_int64(7, 30, &a), 0);
    EXPECT_EQ(text(a), text(dec("22539340290692258087863249")));
    ASSERT_EQ(xdec_pow_int64(1, 5, &a), 0);
    EXPECT_EQ(text(a), "1");
    int32_t is_int = 7;
    int64_t v = 0;
    // When the power fits in int64, is_int becomes 1 and the value comes back in v.
    ASSERT_EQ(xdec_pow_int64_recursive(3, 5, &is_int, &v, &a), 0);
    EXPECT_EQ(is_int, 1);
    EXPECT_EQ(v, 243);
    // 134217727 cubed is about 2.4E24, beyond int64, so is_int becomes 0 and the result comes back
    // in a, matching the decimal recursion.
    ASSERT_EQ(xdec_pow_int64_recursive(134217727, 3, &is_int, &v, &a), 0);
    EXPECT_EQ(is_int, 0);
    const xdec big = dec("134217727");
    ASSERT_EQ(xdec_pow_abs_recursive(&big, 3, &b), 0);
    EXPECT_EQ(text(a), text(b));
    // global_dec_08000000 holds 134217728, one above the base used here.
    EXPECT_EQ(xdec_cmp(&global_dec_08000000, &big), 1);
    // Outside the contract of the steps: refused, never squared into an
    // int64 overflow.
    EXPECT_EQ(xdec_pow_int64_recursive(std::numeric_limits<int64_t>::min(), 3, &is_int, &v, &a),
              -6803);
    // A negative base or an exponent of 0 is outside what xdec_pow_int64 accepts, and it returns
    // -6803.
    EXPECT_EQ(xdec_pow_int64(-3, 3, &a), -6803);
    EXPECT_EQ(xdec_pow_int64(3, 0, &a), -6803);
    EXPECT_EQ(text(global_dec_08000000), text(dec("134217728")));
}

} // namespace
