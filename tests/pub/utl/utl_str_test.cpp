/*
 * Tests the string utility library: ASCII case folding, length, comparison and copying of texts
 * stored either as single bytes or as 16-bit wide units (chosen by a trailing flag), suffix and
 * character-class checks, blank trimming, quote doubling, integer and hex formatting, list
 * formatters, comma-list parsers and id lookups. The two wide helpers build wide input as raw
 * bytes with a two-byte terminator, which is the layout the wide functions read. Output buffers
 * are often prefilled with a marker byte, so each expectation shows exactly how many bytes a call
 * writes and whether it adds a terminator. Each test stands on its own.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "wv/utl_str.h"
#include "wv/wv_ecode.h"

namespace
{

// A wide text of 16-bit units with its 16-bit terminator, as bytes.
std::string wide(std::initializer_list<uint16_t> units)
{
    // Each unit is appended as its two in-memory bytes, so the byte order is the host's, as the
    // functions under test expect.
    std::string s;
    for (uint16_t u : units)
        s.append(reinterpret_cast<const char *>(&u), 2);
    // Two zero bytes form the wide terminator; std::string keeps embedded zeros, and data()
    // exposes them.
    s.append(2, '\0');
    return s;
}

// ASCII overload that widens each byte to one 16-bit unit.
std::string wide(const char *ascii)
{
    std::string s;
    for (const char *p = ascii; *p; p++) {
        // Going through uint8_t zero-extends, so a byte above 0x7F becomes 0x00xx rather than a
        // sign-extended 0xFFxx.
        uint16_t u = static_cast<uint8_t>(*p);
        s.append(reinterpret_cast<const char *>(&u), 2);
    }
    s.append(2, '\0');
    return s;
}

TEST(UtlStrCase, UpperAndCompare)
{
    // Only 'a'..'z' are folded: '{' sits just past 'z' and the byte 0xE4 both come back unchanged.
    EXPECT_EQ(wvupper('a'), 'A');
    EXPECT_EQ(wvupper('z'), 'Z');
    EXPECT_EQ(wvupper('{'), '{');
    EXPECT_EQ(wvupper(0xE4), 0xE4);
    char t[] = "abZ9\xe4";
    EXPECT_STREQ(wv_strupr(t), "ABZ9\xe4");
    // Null input gives null output, not a crash.
    EXPECT_EQ(wv_strupr(nullptr), nullptr);
    // A count of 0 compares nothing, so any pair is equal.
    EXPECT_EQ(wv_strncmp_ncs("abc", "XYZ", 0), 0);
    EXPECT_EQ(wv_strncmp_ncs("abcX", "ABCy", 3), 0);
    // The fourth byte decides: 'X' against 'y' folds to 'X' against 'Y', so the result is
    // negative.
    EXPECT_LT(wv_strncmp_ncs("abcX", "ABCy", 4), 0);
}

TEST(UtlStrWide, LengthsAndComparisons)
{
    std::string abc = wide("ABC"), abd = wide("abd"), ab = wide("ab"), abc_l = wide("abc");
    // With flag 1 the length is in bytes and excludes the terminator: "ABC" is 3 units, so 6.
    EXPECT_EQ(wv_mb_len(abc.data(), 1), 6u);
    // With flag 0 the same call counts bytes like strlen.
    EXPECT_EQ(wv_mb_len("hello", 0), 5u);
    EXPECT_EQ(wv_mb_len(nullptr, 1), 0u);

    // In wide mode the result is exactly -1, 0 or 1; 'C' against 'd' folds to 'C' against 'D',
    // giving -1.
    EXPECT_EQ(wv_mb_stricmp(abc.data(), abd.data(), 1), -1);
    // A text that is a prefix of the other sorts first.
    EXPECT_EQ(wv_mb_stricmp(ab.data(), abc_l.data(), 1), -1);
    EXPECT_EQ(wv_mb_stricmp(abc_l.data(), ab.data(), 1), 1);
    EXPECT_EQ(wv_mb_stricmp(abc.data(), abc_l.data(), 1), 0);
    // Only A-Z fold: A with diaeresis (0xC4) stays apart from 0xE4.
    std::string ae_u = wide({0x00C4}), ae_l = wide({0x00E4});
    EXPECT_EQ(wv_mb_stricmp(ae_u.data(), ae_l.data(), 1), -1);
    // Units compare unsigned.
    std::string hi = wide({0x8000}), lo = wide({0x0041});
    EXPECT_EQ(wv_mb_stricmp(hi.data(), lo.data(), 1), 1);
    EXPECT_EQ(wv_mb_stricmp("Hello", "hELLO", 0), 0);

    // The count is in bytes: 4 bytes cover only "AB" against "ab" (equal), while 6 reach 'C'
    // against 'd'.
    EXPECT_EQ(wv_mb_strnicmp(abc.data(), abd.data(), 4, 1), 0);
    EXPECT_EQ(wv_mb_strnicmp(abc.data(), abd.data(), 6, 1), -1);
    EXPECT_EQ(wv_mb_strnicmp(ab.data(), abc_l.data(), 40, 1), -1); // stops at the shorter end
    // A count far past both terminators still gives 0 when the texts match, so the compare stops
    // at the end of the texts.
    EXPECT_EQ(wv_mb_strnicmp(ab.data(), ab.data(), 400, 1), 0);
    EXPECT_EQ(wv_mb_strnicmp("abc", "ABD", 0, 0), 0);
    // Two bytes compare "ab" with "AB", which fold to equal.
    EXPECT_EQ(wv_mb_strnicmp("abc", "ABD", 2, 0), 0);

    // Case-sensitive: here a longer text sorts after its prefix.
    EXPECT_EQ(wv_mb_strcmp(abc_l.data(), ab.data(), 1), 1);
    EXPECT_EQ(wv_mb_strcmp(ab.data(), abc_l.data(), 1), -1);
    // 'A' (0x41) is below 'a' (0x61), so the uppercase text sorts first.
    EXPECT_EQ(wv_mb_strcmp(abc.data(), abc_l.data(), 1), -1);
    EXPECT_EQ(wv_mb_strcmp(abc_l.data(), abc_l.data(), 1), 0);
    EXPECT_LT(wv_mb_strcmp("a", "b", 0), 0);
}

TEST(UtlStrWide, CopyAndEnd)
{
    std::string src = wide("xy");
    char dst[16];
    // The 0x7f fill marks every byte the copy does not touch.
    memset(dst, 0x7f, sizeof dst);
    EXPECT_EQ(wv_mb_strcpy(dst, src.data(), 1), dst);
    // Six bytes are "xy" plus its two-byte terminator; dst[6] keeping 0x7f shows nothing beyond
    // them is written.
    EXPECT_EQ(memcmp(dst, src.data(), 6), 0);
    EXPECT_EQ(dst[6], 0x7f);
    wv_mb_strcpy(dst, "abc", 0);
    EXPECT_STREQ(dst, "abc");

    char buf[8];
    memset(buf, 'x', sizeof buf);
    // The offset is in bytes: flag 1 writes two zero bytes at 2 and 3, while flag 0 writes a
    // single zero at 2.
    wv_mb_set_end(buf, 2, 1);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[4], 'x');
    memset(buf, 'x', sizeof buf);
    wv_mb_set_end(buf, 2, 0);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[3], 'x');
}

TEST(UtlStr, SuffixAndCount)
{
    EXPECT_EQ(utl_check_string_suffix("file.log", ".log"), 1);
    // The suffix match is case-sensitive.
    EXPECT_EQ(utl_check_string_suffix("file.log", ".LOG"), 0);
    // An empty suffix never matches, not even an empty text.
    EXPECT_EQ(utl_check_string_suffix("", ""), 0);
    EXPECT_EQ(utl_check_string_suffix("a", ""), 0);
    // A suffix longer than the text fails instead of reading before the text's start.
    EXPECT_EQ(utl_check_string_suffix("g", "log"), 0);
    EXPECT_EQ(utl_check_string_suffix(nullptr, "x"), 0);
    // A 257-byte text is rejected although it ends in "a", while the same text read from its
    // second byte (256 bytes) matches, so texts longer than 256 bytes fail.
    std::string long_text(257, 'a');
    EXPECT_EQ(utl_check_string_suffix(long_text.c_str(), "a"), 0);
    EXPECT_EQ(utl_check_string_suffix(long_text.c_str() + 1, "a"), 1);

    // Only the first n bytes are searched: in "a,b,c" the first 2 bytes hold one comma.
    EXPECT_EQ(utl_get_chr_count("a,b,c", 5, ','), 2u);
    EXPECT_EQ(utl_get_chr_count("a,b,c", 2, ','), 1u);
}

TEST(UtlStr, CharacterClasses)
{
    struct Case {
        const char *text;
        int digit_ex, include, include_sign;
    };
    // Empty text passes all three checks; the include form also allows one '.', and the sign form
    // also allows one leading '+' or '-', so "+" and "." alone pass but "+-1" and a leading blank
    // fail.
    const Case cases[] = {
        {"", 1, 1, 1},  {"0123", 1, 1, 1}, {"1.5", 0, 1, 1}, {"1.5.", 0, 0, 0}, {".", 0, 1, 1},
        {"+", 0, 0, 1}, {"-1.5", 0, 0, 1}, {"+-1", 0, 0, 0}, {"12a", 0, 0, 0},  {" 1", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utl_str_is_digit_ex(c.text), c.digit_ex);
        EXPECT_EQ(utl_str_is_digit_include(c.text), c.include);
        EXPECT_EQ(utl_str_is_digit_include_and_sign(c.text), c.include_sign);
    }
    // The length bounds the check, so the 'x' at index 2 only counts with length 3.
    EXPECT_EQ(utl_str_is_digit("12x", 2), 1);
    EXPECT_EQ(utl_str_is_digit("12x", 3), 0);
    EXPECT_EQ(utl_str_is_digit("", 0), 1);
    // Null text fails the check.
    EXPECT_EQ(utl_str_is_digit_ex(nullptr), 0);
}

TEST(UtlStrTrim, LeftRightAndBoth)
{
    // The four leading bytes are all whitespace, so trimming stops at 'a' (t + 4).
    char t[] = " \t\r\nab \n";
    EXPECT_EQ(utl_trim_space_left(t, 8), t + 4);
    // With a limit of 3 the scan stops after 3 bytes and returns t + 3, even though that byte is
    // still blank.
    EXPECT_EQ(utl_trim_space_left(t, 3), t + 3);
    EXPECT_EQ(utl_trim_space_left_2(t), t + 4);

    char r[] = "ab \t\r\n";
    // The second argument points at the last byte; the trim walks back from it and writes the
    // terminator in place.
    utl_trim_space_right(r, r + strlen(r) - 1);
    EXPECT_STREQ(r, "ab");
    char all[] = "  \t";
    // An all-blank text becomes empty.
    utl_trim_space_right(all, all + 2);
    EXPECT_STREQ(all, "");

    char both[] = "\t a b \r\n";
    char *p = both;
    // Takes the pointer by address: it is moved forward past leading blanks and a terminator cuts
    // the trailing ones.
    utl_trim_lr_space(&p);
    EXPECT_STREQ(p, "a b");
    char empty[] = "   ";
    p = empty;
    utl_trim_lr_space(&p);
    EXPECT_STREQ(p, "");
}

TEST(UtlStrTrim, TruncAndSpaces)
{
    char out[32];
    // len starts at 99 so the check shows it is overwritten.
    uint32_t len = 99;
    // Only spaces are cut at both ends; the result is copied to out and its length is reported.
    utl_trunc_str("  a b  ", out, &len);
    EXPECT_STREQ(out, "a b");
    EXPECT_EQ(len, 3u);
    utl_trunc_str("    ", out, &len);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(len, 0u);
    // Tabs are not blanks here.
    utl_trunc_str("\tx ", out, &len);
    EXPECT_STREQ(out, "\tx");
    // The count of 4 limits the input to " ab ", which trims to "ab".
    utl_trunc_str_ex(" ab  cd", out, 4, &len);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(len, 2u);
    // A terminator inside the count ends the text.
    utl_trunc_str_ex(" a", out, 50, &len);
    EXPECT_STREQ(out, "a");

    // Runs of spaces collapse to one and both ends are cut; the text is edited in place and a
    // pointer to the result is returned.
    char s[] = "  a   b c ";
    EXPECT_STREQ(utl_process_space(s), "a b c");
    char s2[] = "    ";
    EXPECT_STREQ(utl_process_space(s2), "");

    // Returns 1 when no '\n' lies within the first n bytes; with n of 1 the newline at index 1 is
    // not seen.
    EXPECT_EQ(utl_check_line_break("ab", 2), 1);
    EXPECT_EQ(utl_check_line_break("a\nb", 3), 0);
    EXPECT_EQ(utl_check_line_break("a\nb", 1), 1);
    EXPECT_EQ(utl_check_line_break(nullptr, 0), 1);
}

TEST(UtlStrQuote, DoublingAndEscaping)
{
    char out[32];
    // Each quote is doubled and the output length is returned: "it's" becomes 5 bytes.
    EXPECT_EQ(dup_chr("it's", out, '\''), 5u);
    EXPECT_STREQ(out, "it''s");
    EXPECT_EQ(dup_chr2("''", out, 0, '\''), 4u);
    EXPECT_STREQ(out, "''''");
    // The _ex form puts the escape byte before each quote instead of doubling it.
    EXPECT_EQ(dup_chr_ex("a'b", out, 0, '\'', '\\'), 4u);
    EXPECT_STREQ(out, "a\\'b");
    memset(out, 'x', sizeof out);
    // Only the first 4 bytes are read, and each of the two quotes there is doubled, giving 6
    // bytes.
    EXPECT_EQ(dup_chr_with_length("a\"b\"cd", 4, out, 0, '"'), 6u);
    EXPECT_EQ(std::string(out, 6), "a\"\"b\"\"");
    EXPECT_EQ(out[6], 'x'); // no terminator written

    char text[32] = "it's 'x'";
    // The text grows in place from 8 to 11 bytes, so the buffer must have room for every doubled
    // quote.
    utl_process_string_with_single_quotes(text);
    EXPECT_STREQ(text, "it''s ''x''");
    char dq[32] = "say \"hi\"";
    utl_process_string_with_double_quotes(dq);
    EXPECT_STREQ(dq, "say \"\"hi\"\"");
    char none[8] = "plain";
    utl_process_string_using_quote(none, '\'');
    EXPECT_STREQ(none, "plain");
    // One quote becomes two, which needs 3 bytes with the terminator inside the 8-byte buffer.
    char only[8] = "'";
    utl_process_string_using_quote(only, '\'');
    EXPECT_STREQ(only, "''");
}

TEST(UtlStrNumber, StrFromInt)
{
    struct Case {
        int32_t value, room;
        int32_t rc;
        const char *text;
    };
    // room is the number of characters allowed, with no terminator counted: "-5" needs 2 and
    // INT32_MIN needs 11 including its sign.
    const Case cases[] = {
        {-5, 2, 0, "-5"},
        {-5, 1, EC_DATA_LOSE, nullptr},
        {12345, 4, EC_DATA_LOSE, nullptr},
        {12345, 5, 0, "12345"},
        {INT32_MIN, 11, 0, "-2147483648"},
        {INT32_MIN, 10, EC_DATA_LOSE, nullptr},
        {INT32_MIN, 40, 0, "-2147483648"},
        {INT32_MAX, 10, 0, "2147483647"},
        {INT32_MAX, 9, EC_DATA_LOSE, nullptr},
        {0, 1, 0, "0"},
        {7, 100, 0, "7"},
        // Zero needs one byte like any other value.
        {0, 0, EC_DATA_LOSE, nullptr},
        {5, -3, EC_DATA_LOSE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " room " + std::to_string(c.room));
        char out[16];
        // The '#' fill shows where writing stops; on failure out[0] stays '#', so nothing is
        // written before the size check fails.
        memset(out, '#', sizeof out);
        // len starts at 77 so the check shows it is set on success.
        uint32_t len = 77;
        EXPECT_EQ(str_from_int(c.value, c.room, out, &len), c.rc);
        if (c.text != nullptr) {
            EXPECT_EQ(len, strlen(c.text));
            EXPECT_EQ(std::string(out, len), c.text);
            EXPECT_EQ(out[len], '#'); // no terminator
        } else {
            EXPECT_EQ(out[0], '#');
        }
    }
}

TEST(UtlStrNumber, FixedWidth)
{
    char out[8];
    // Leading zeros pad the value to the width: 7 with width 3 gives "007".
    wv_itoa_with_len(out, 7, 3);
    EXPECT_STREQ(out, "007");
    wv_itoa_with_len(out, 99999, 5);
    EXPECT_STREQ(out, "99999");
    wv_itoa_with_len(out, 0, 1);
    EXPECT_STREQ(out, "0");
    memset(out, 'x', sizeof out);
    // Widths 0 and 6 leave the buffer untouched, so only widths 1 through 5 write anything.
    wv_itoa_with_len(out, 7, 0);
    EXPECT_EQ(out[0], 'x');
    wv_itoa_with_len(out, 7, 6);
    EXPECT_EQ(out[0], 'x');
    // Out of range: still digits, never other bytes.
    wv_itoa_with_len(out, 1234, 2);
    EXPECT_STREQ(out, "34");
}

TEST(UtlStrNumber, HexXorAndTimes)
{
    const uint8_t bytes[] = {0x00, 0x1f, 0xA0, 0xff};
    char hex[16];
    // Each byte becomes two uppercase hex digits, and the text is terminated.
    utl_bin_to_char(bytes, 4, hex);
    EXPECT_STREQ(hex, "001FA0FF");
    utl_bin_to_char(bytes, 0, hex);
    EXPECT_STREQ(hex, "");

    // out has one byte more than the inputs, set to 0xEE, to show the XOR writes exactly n bytes.
    uint8_t a[255], b[255], out[256];
    for (int i = 0; i < 255; i++) {
        a[i] = static_cast<uint8_t>(i);
        b[i] = 0x5a;
    }
    out[255] = 0xEE;
    utl_do_nbytes_xor(a, b, 255, out);
    EXPECT_EQ(out[0], 0x5a);
    EXPECT_EQ(out[254], 254 ^ 0x5a);
    EXPECT_EQ(out[255], 0xEE);

    char t[32];
    // 3725 seconds is 1 h, 2 min and 5 s; the return value is the text length.
    EXPECT_EQ(utl_format_seconds(3725, t), 8u);
    EXPECT_STREQ(t, "01:02:05");
    // Hours do not wrap at 24, and the field widens past two digits.
    EXPECT_EQ(utl_format_seconds(100 * 3600, t), 9u);
    EXPECT_STREQ(t, "100:00:00");
    // 4294967295 seconds is 1193046 hours and 1695 seconds, which is 28 min 15 s.
    utl_format_seconds(UINT32_MAX, t);
    EXPECT_STREQ(t, "1193046:28:15");

    char now[32];
    // Returns its own buffer, filled as "YYYY-MM-DD hh:mm:ss", which is 19 characters.
    EXPECT_EQ(wv_local_time_str(now), now);
    int y, mo, d, h, mi, s;
    ASSERT_EQ(sscanf(now, "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s), 6);
    EXPECT_EQ(strlen(now), 19u);
    EXPECT_GE(y, 2020);
}

TEST(UtlStrNumber, BoundedFormatting)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    // With size 4, three characters and a terminator fit; the return is the count written, not the
    // full length as snprintf gives, and buf[4] is untouched.
    EXPECT_EQ(wv_snprintf(buf, 4, "%s", "0123456789"), 3);
    EXPECT_STREQ(buf, "012");
    EXPECT_EQ(buf[4], 'x');
    EXPECT_EQ(wv_snprintf(buf, 8, "%d", 42), 2);
    EXPECT_STREQ(buf, "42");
    EXPECT_EQ(wv_snprintf(buf, 3, "%s", "ab"), 2);
    // "abc" into 3 bytes keeps 2 characters and reports 2.
    EXPECT_EQ(wv_snprintf(buf, 3, "%s", "abc"), 2);
    buf[0] = 'q';
    // Size 0 writes nothing and returns 0.
    EXPECT_EQ(wv_snprintf(buf, 0, "%s", "abc"), 0);
    EXPECT_EQ(buf[0], 'q');

    // The text matches strerror; the test releases one result through utl_strerror_free.
    EXPECT_STREQ(utl_strerror(ENOENT), strerror(ENOENT));
    utl_strerror_free(utl_strerror(ENOENT));
}

TEST(UtlStrList, Formatters)
{
    char out[256];
    const int32_t v[] = {1, 2, 3};
    // Items are joined with ", " inside brackets; a count of 0 gives "(NULL)".
    EXPECT_STREQ(utl_get_int_arr_str(out, 3, v), "[1, 2, 3]");
    EXPECT_STREQ(utl_get_int_arr_str(out, 0, v), "(NULL)");
    const int32_t neg[] = {-7};
    EXPECT_STREQ(utl_get_int_arr_str(out, 1, neg), "[-7]");
    const int64_t big[] = {INT64_MIN, 5};
    EXPECT_STREQ(utl_get_int64_arr_str(out, 2, big), "[-9223372036854775808, 5]");
    const uint8_t bytes[] = {0, 255};
    EXPECT_STREQ(utl_get_byte_arr_str(out, 2, bytes), "[0, 255]");
    const uint16_t u16[] = {65535, 1};
    // The last argument is the element width in bytes: 2 reads unsigned 16-bit values (65535), 4
    // reads signed 32-bit values (-1).
    EXPECT_STREQ(utl_get_num_arr_str(out, 2, u16, 2), "[65535, 1]");
    const int32_t i32[] = {-1, 70000};
    EXPECT_STREQ(utl_get_num_arr_str(out, 2, i32, 4), "[-1, 70000]");
    EXPECT_STREQ(utl_get_num_arr_str(out, 0, i32, 4), "(NULL)");

    // Names sit in fixed UTL_NAME_ENTRY_SIZE slots laid end to end, and an empty slot still prints
    // as an empty item.
    char names[3][UTL_NAME_ENTRY_SIZE] = {"a", "bc", ""};
    EXPECT_STREQ(utl_get_name_arr_str(out, 0, 3, names[0]), "[a, bc, ]");
    // An entry without a terminator is read within its own 129 bytes only.
    char full[2][UTL_NAME_ENTRY_SIZE];
    // The whole first entry is filled with 'n' and has no terminator; the output holds 128 of
    // them, so at most the entry size minus one byte is read.
    memset(full[0], 'n', UTL_NAME_ENTRY_SIZE);
    strcpy(full[1], "z");
    char wide_out[400];
    utl_get_name_arr_str(wide_out, 0, 2, full[0]);
    EXPECT_EQ(std::string(wide_out), "[" + std::string(128, 'n') + ", z]");
}

TEST(UtlStrList, NumberParser)
{
    struct Case {
        const char *text;
        uint32_t max;
        std::vector<int32_t> want;
    };
    // Items are parsed into at most max values, stopping at the first item that fails; the return
    // value is the count stored.
    const Case cases[] = {
        {"1,2,x,4", 10, {1, 2}},
        {"5,-1", 10, {5}},
        {"1,2,3", 2, {1, 2}},
        {"", 10, {}},
        {"7", 0, {}},
        {"3 ,4", 10, {3, 4}}, // trailing blanks of an item are cut
        {"3, 4", 10, {3}},    // a leading blank fails the integer test
        {"1,,2", 10, {1}},    // an empty item ends the list
        {"1,", 10, {1}},
        {"99999999999,1", 10, {}}, // beyond 32 bits ends the list
        {"2147483647", 10, {INT32_MAX}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char text[64];
        // The parser writes into the text (see the check on cut), so each case gets a writable
        // copy.
        strcpy(text, c.text);
        int32_t v[10] = {};
        uint32_t n = utl_str_to_num_arr(text, c.max, v);
        ASSERT_EQ(n, c.want.size());
        for (uint32_t i = 0; i < n; i++)
            EXPECT_EQ(v[i], c.want[i]);
    }
    // Null text yields 0 values.
    EXPECT_EQ(utl_str_to_num_arr(nullptr, 5, nullptr), 0u);
    char cut[] = "1,2";
    int32_t v[5];
    utl_str_to_num_arr(cut, 5, v);
    EXPECT_EQ(cut[1], '\0');
}

TEST(UtlStrList, NameParser)
{
    char names[5][UTL_NAME_ENTRY_SIZE];
    // Unlike the number parser, empty items are skipped here rather than ending the list.
    char t1[] = "a,,b";
    ASSERT_EQ(utl_str_to_name_arr(t1, 5, names[0]), 2u);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "b");
    char t2[] = "a,b,c";
    // Parsing stops at the maximum of 2 entries.
    EXPECT_EQ(utl_str_to_name_arr(t2, 2, names[0]), 2u);
    EXPECT_STREQ(names[1], "b");
    char t3[] = ",,,";
    EXPECT_EQ(utl_str_to_name_arr(t3, 5, names[0]), 0u);

    // 128 bytes fit an entry; 129 do not, and end the list instead of
    // running into the next entry.
    std::string ok(128, 'k'), bad(129, 'b');
    std::string text = ok + "," + bad + ",c";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    // Zeroing first lets the check show that entry 1 is never written once the long item ends the
    // list.
    memset(names, 0, sizeof names);
    EXPECT_EQ(utl_str_to_name_arr(buf.data(), 5, names[0]), 1u);
    EXPECT_EQ(std::string(names[0]), ok);
    EXPECT_EQ(names[1][0], '\0');
}

TEST(UtlStrList, IdLookups)
{
    const int16_t ids[] = {5, 7, 7};
    // Returns the index of the first match (1, not 2), or -1 when the id is absent or the count is
    // 0.
    EXPECT_EQ(utl_get_seq_in_arr(3, ids, 7), 1);
    EXPECT_EQ(utl_get_seq_in_arr(0, ids, 7), -1);
    EXPECT_EQ(utl_get_seq_in_arr(3, ids, 9), -1);
    EXPECT_EQ(utl_is_id_in(3, ids, 5), 1);
    // A count of 1 looks only at the first element.
    EXPECT_EQ(utl_is_id_in(1, ids, 7), 0);
    const int32_t ids32[] = {-1, 100000};
    EXPECT_EQ(utl_is_id_in_ex(2, ids32, 100000), 1);
    EXPECT_EQ(utl_is_id_in_ex(2, ids32, 3), 0);
    const uint32_t uids[] = {0xFFFFFFFFu};
    // Unsigned ids compare across the full 32-bit range.
    EXPECT_EQ(utl_is_id_in_ulint(1, uids, 0xFFFFFFFFu), 1);
    EXPECT_EQ(utl_is_id_in_ulint(0, uids, 0xFFFFFFFFu), 0);
}

TEST(UtlStr, FixedAnswers)
{
    char out[16] = "junk";
    // These functions return fixed values: "Linux" for the OS, an empty address for null input,
    // and 1 for both endian flags.
    wv_get_os(out);
    EXPECT_STREQ(out, "Linux");
    utl_get_ip(nullptr, out);
    EXPECT_STREQ(out, "");
    uint8_t a = 0, b = 0;
    utl_get_local_endian_win64(&a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    // The flush is only called, to show that it returns.
    wv_fflush(3);
}

} // namespace
