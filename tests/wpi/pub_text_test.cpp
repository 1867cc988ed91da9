// Text and number routines: bounded and character-aware copies, counts,
// conversion modes, numeric text both ways, hexadecimal and interval texts,
// trimming.
#include <gtest/gtest.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "wpi/core/wpi_pub.h"
#include "wv/wpi_err.h"
#include "wv/wv_codepage.h"
#include "wv_iconv.h"

namespace pub_text_test
{
namespace
{

// The result value the tables expect when the whole input fits.
constexpr int32_t kOk = 70000;
// The result value the tables expect whenever the output had to be cut short.
constexpr int32_t kCut = 70004;

// ---- Bounded copies --------------------------------------------------------

struct CopyCase {
    // Room in the destination. Zero or a negative size copies nothing and writes no terminator.
    int64_t size;
    const char *src; // null: no source
    int64_t len;     // -3: terminated
    // A nonzero limit lowers the usable size but never raises it above size.
    int64_t limit;
    // 1 asks for a terminator, which takes one byte of the room.
    int32_t terminate;
    // Bytes copied, not counting the terminator.
    int64_t copied;
    int32_t result;
    const char *out; // bytes in the destination, the terminator included when written
};

TEST(StrcpyN, Table)
{
    // Worked example: size 10 with a terminator leaves 9 bytes, so "0123456789" loses its last
    // digit and reports a cut. Without a terminator, all 10 bytes fit. A null source copies
    // nothing and gets no terminator, while an empty source with size 5 gets only the terminator.
    const CopyCase cases[] = {
        {10, "0123456789", 10, 0, 1, 9, kCut, "012345678\0"},
        {10, "0123456789", 10, 0, 0, 10, kOk, "0123456789"},
        {10, "012345678", 9, 0, 1, 9, kOk, "012345678\0"},
        {10, "01234567890", 11, 0, 0, 10, kCut, "0123456789"},
        {0, "", 0, 0, 1, 0, kOk, ""},
        {0, "abc", 3, 0, 1, 0, kCut, ""},
        {-4, "abc", 3, 0, 0, 0, kCut, ""},
        {5, nullptr, 3, 0, 1, 0, kOk, ""},
        {5, "", 0, 0, 1, 0, kOk, "\0"},
        {10, "abcdef", -3, 0, 1, 6, kOk, "abcdef\0"},
        {10, "abcdef", -3, 4, 1, 3, kCut, "abc\0"}, // the limit lowers the size
        {10, "abcdef", -3, 4, 0, 4, kCut, "abcd"},
        {3, "abcdef", -3, 4, 1, 2, kCut, "ab\0"},  // a limit above the size does not raise it
        {10, "ab\0cd", 5, 0, 0, 5, kOk, "ab\0cd"}, // lengths, not terminators, count
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "size " << c.size << " src " << (c.src ? c.src : "(null)") << " limit "
                     << c.limit << " term " << c.terminate);
        char buf[32];
        memset(buf, '#', sizeof buf);
        int32_t result = -1;
        int64_t n = wpi_strcpy_n(buf, c.size, c.src, c.len, c.limit, c.terminate, &result);
        EXPECT_EQ(n, c.copied);
        EXPECT_EQ(result, c.result);
        // The terminator is expected only when it was requested, there is room and there is a
        // source. The byte after the output must still be '#'.
        size_t out_len = size_t(c.copied) + (c.terminate == 1 && c.size > 0 && c.src ? 1 : 0);
        EXPECT_EQ(std::string(buf, out_len), std::string(c.out, out_len));
        EXPECT_EQ(buf[out_len], '#');
    }
    // A null result pointer is allowed.
    char buf[4];
    // Size 4 with a terminator copies three bytes even when the result is not reported.
    EXPECT_EQ(wpi_strcpy_n(buf, 4, "abcdef", 6, 0, 1, nullptr), 3);
}

TEST(StrcpyNBytes, CutsAtTheSize)
{
    for (int64_t size = 0; size <= 6; ++size) {
        for (int32_t term : {0, 1}) {
            char buf[16];
            memset(buf, '#', sizeof buf);
            int32_t result = -1;
            int64_t n = wpi_strcpy_n_bytes(buf, size, "abcd", 4, term, &result);
            // The terminator takes one byte of the room. For example, size 4 with term 1 copies
            // "abc" and reports a cut, while size 4 with term 0 copies all four bytes with no cut.
            int64_t room = size <= 0 ? 0 : (term ? size - 1 : size);
            int64_t want = std::min<int64_t>(4, room);
            EXPECT_EQ(n, want) << size << " " << term;
            EXPECT_EQ(result, want < 4 ? kCut : kOk) << size << " " << term;
            EXPECT_EQ(std::string(buf, size_t(want)), std::string("abcd", size_t(want)));
            // A terminator is written only when requested and the size is positive.
            if (term == 1 && size > 0) {
                EXPECT_EQ(buf[want], '\0');
                EXPECT_EQ(buf[want + 1], '#');
            } else {
                EXPECT_EQ(buf[want], '#');
            }
        }
    }
}

// ---- Character-aware copies and counts -------------------------------------

struct CodedText {
    const char *name;
    // The code-page constant passed to the character-aware routines.
    int32_t code_page;
    std::vector<std::string> chars; // the text, one character per entry
};

// Each text mixes one-byte ASCII letters with multibyte characters of several lengths. The UTF-8
// text has characters of one to four bytes. The other texts are made by converting UTF-8 literals
// into the named encoding with wvtest::iconv_text, and one GBK character is given as raw bytes.
std::vector<CodedText> coded_texts()
{
    auto gb = [](const char *u) { return wvtest::iconv_text("GB18030", "UTF-8", u); };
    auto b5 = [](const char *u) { return wvtest::iconv_text("BIG5-HKSCS", "UTF-8", u); };
    return {
        {"UTF-8", PG_UTF8, {"a", "é", "中", "😀", "b", "文"}},
        {"GB18030", PG_GB18030, {"a", gb("中"), gb("𠀀"), gb("é"), "Z", gb("文")}},
        {"GBK", PG_GBK, {"a", wvtest::iconv_text("GBK", "UTF-8", "中"), "\x81\x41", "b"}},
        {"Big5", PG_BIG5, {"a", b5("中"), b5("文"), "z", b5("體")}},
    };
}

std::string joined(const std::vector<std::string> &chars)
{
    std::string s;
    for (const std::string &c : chars) {
        s += c;
    }
    return s;
}

// Every destination size, both terminator modes and every character limit,
// against the character boundaries the text was built from.
TEST(StrcpyNChars, CutsOnlyBetweenCharacters)
{
    for (const CodedText &t : coded_texts()) {
        const std::string text = joined(t.chars);
        ASSERT_EQ(text.find('<'), std::string::npos) << t.name;
        // Sizes run from zero to two past the text length, so the cases include no room, every cut
        // point and spare room.
        for (int64_t size = 0; size <= int64_t(text.size()) + 2; ++size) {
            for (int32_t term : {0, 1}) {
                // A max_chars of 0 means no character limit, as the expectation loop below shows.
                for (int64_t max_chars = 0; max_chars <= int64_t(t.chars.size()) + 1; ++max_chars) {
                    SCOPED_TRACE(testing::Message() << t.name << " size " << size << " term "
                                                    << term << " max " << max_chars);
                    // The expectation: whole characters while they fit.
                    int64_t room = size <= 0 ? 0 : (term ? size - 1 : size);
                    // The walk stops without a cut when the character limit is reached, and with
                    // kCut when the next whole character would not fit. For example, in the UTF-8
                    // text with size 4 and a terminator, the room is 3, so "a" and "é" (3 bytes)
                    // are taken and the walk cuts before "中".
                    size_t bytes = 0;
                    int64_t count = 0;
                    int32_t want_rc = kOk;
                    for (const std::string &c : t.chars) {
                        if (max_chars > 0 && count == max_chars) {
                            break;
                        }
                        if (int64_t(bytes + c.size()) > room) {
                            want_rc = kCut;
                            break;
                        }
                        bytes += c.size();
                        ++count;
                    }
                    char buf[64];
                    memset(buf, '#', sizeof buf);
                    int32_t rc = -1;
                    const char *next = nullptr;
                    int64_t copied = -1;
                    // The call must also report, through next, the source position just past the
                    // copied bytes, and, through copied, the number of whole characters.
                    int64_t n =
                        wpi_strcpy_n_chars(buf, size, text.data(), int64_t(text.size()), max_chars,
                                           t.code_page, term, &rc, &next, &copied);
                    ASSERT_EQ(n, int64_t(bytes));
                    EXPECT_EQ(rc, want_rc);
                    EXPECT_EQ(copied, count);
                    EXPECT_EQ(next, text.data() + bytes);
                    EXPECT_EQ(std::string(buf, bytes), text.substr(0, bytes));
                    if (term == 1 && size > 0) {
                        EXPECT_EQ(buf[bytes], '\0');
                        EXPECT_EQ(buf[bytes + 1], '#');
                    } else {
                        EXPECT_EQ(buf[bytes], '#');
                    }
                }
            }
        }
    }
}

// A source that ends inside a character: the whole ones are copied and the
// cut one is reported.
TEST(StrcpyNChars, SourceCutInsideACharacter)
{
    for (const CodedText &t : coded_texts()) {
        const std::string text = joined(t.chars);
        size_t boundary = 0;
        for (const std::string &c : t.chars) {
            // Every length that ends inside a multibyte character is tried. One-byte characters
            // give no such lengths, and boundary is the byte offset where the current character
            // starts.
            for (size_t k = 1; k < c.size(); ++k) {
                SCOPED_TRACE(testing::Message() << t.name << " cut at " << boundary + k);
                char buf[64];
                int32_t rc = 0;
                int64_t copied = -1;
                // The 64-byte buffer never limits the copy, so only the incomplete character stops
                // it.
                int64_t n = wpi_strcpy_n_chars(buf, sizeof buf, text.data(), int64_t(boundary + k),
                                               0, t.code_page, 1, &rc, nullptr, &copied);
                EXPECT_EQ(n, int64_t(boundary));
                EXPECT_EQ(rc, WPI_ERR_STRING_INCOMPLETE);
                // wpi_cacl_chars agrees: whole characters counted, the cut reported.
                int64_t chars = -1, bytes = -1;
                EXPECT_EQ(
                    wpi_cacl_chars(text.data(), int64_t(boundary + k), t.code_page, &chars, &bytes),
                    WPI_ERR_STRING_INCOMPLETE);
                EXPECT_EQ(chars, copied);
                EXPECT_EQ(bytes, int64_t(boundary));
            }
            boundary += c.size();
        }
        // The whole text must count every character and every byte with the complete result.
        int64_t chars = -1, bytes = -1;
        EXPECT_EQ(wpi_cacl_chars(text.data(), int64_t(text.size()), t.code_page, &chars, &bytes),
                  kOk);
        EXPECT_EQ(chars, int64_t(t.chars.size()));
        EXPECT_EQ(bytes, int64_t(text.size()));
    }
}

TEST(StrcpyNChars, NamedCase)
{
    // A one-byte letter, a two-byte letter and another one-byte letter into 4
    // bytes with a terminator: the first two letters.
    char buf[4];
    int32_t rc = 0;
    // Both out-pointers for next and copied may be null.
    EXPECT_EQ(wpi_strcpy_n_chars(buf, 4, "a\xc3\xa9z", 4, 0, PG_UTF8, 1, &rc, nullptr, nullptr), 3);
    EXPECT_EQ(rc, kCut);
    EXPECT_STREQ(buf, "a\xc3\xa9");
}

TEST(CaclChars, NullAndUnknownCodePages)
{
    int64_t chars = 9, bytes = 9;
    // A null text with a nonzero length reports an incomplete string and zero counts.
    EXPECT_EQ(wpi_cacl_chars(nullptr, 5, PG_UTF8, &chars, &bytes), WPI_ERR_STRING_INCOMPLETE);
    EXPECT_EQ(chars, 0);
    EXPECT_EQ(bytes, 0);
    // A code page whose character length is 0 counts one byte per character.
    EXPECT_EQ(wpi_cacl_chars("\xe4\xb8\xad", 3, 99, &chars, &bytes), kOk);
    EXPECT_EQ(chars, 3);
    // A terminated length is measured up to the terminator.
    EXPECT_EQ(wpi_cacl_chars("abc", WPI_NTS, PG_UTF8, &chars, &bytes), kOk);
    EXPECT_EQ(chars, 3);
}

TEST(LocatePos, FindsTheNthCharacter)
{
    // The three characters are 1, 2 and 3 bytes long, so positions 1 to 4 fall at byte offsets 0,
    // 1, 3 and 6.
    const std::string text = "a\xc3\xa9\xe4\xb8\xad"; // a é 中
    struct Case {
        int64_t len, position;
        int32_t rc;
        int64_t offset; // -1: found untouched
        int32_t result;
    } cases[] = {
        {6, 1, 0, 0, kOk},
        {6, 2, 0, 1, kOk},
        {6, 3, 0, 3, kOk},
        {6, 4, 0, 6, kOk}, // one past the last character: the end
        {6, 5, 100, -1, kOk},
        {6, 9, 100, -1, kOk},
        {5, 4, -1, -1, WPI_ERR_ILLEGAL_CHAR}, // the third character runs past the length
        {2, 3, -1, -1, WPI_ERR_ILLEGAL_CHAR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << " position " << c.position);
        const char *found = nullptr;
        // -5 is never an expected value, so every case shows that result was written.
        int32_t result = -5;
        EXPECT_EQ(wpi_locate_pos(text.data(), c.len, c.position, PG_UTF8, &found, &result), c.rc);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(found, c.offset < 0 ? nullptr : text.data() + c.offset);
    }
}

// Trail bytes of multibyte characters that look like capitals stay as they are.
TEST(LowerCase, StepsOverMultibyteCharacters)
{
    // The expected text differs from the input only in the ASCII letters outside the two multibyte
    // characters.
    char gbk[] = "AB\x81\x41Z\x95\x32\x82\x36Q";
    wpi_lower_case_cp(PG_GB18030, gbk);
    EXPECT_STREQ(gbk, "ab\x81\x41z\x95\x32\x82\x36q");
    char utf[] = "HeLLo \xc3\x89";
    // Only single-byte capitals are lowered, so the two-byte UTF-8 character keeps its bytes.
    wpi_lower_case_cp(PG_UTF8, utf);
    EXPECT_STREQ(utf, "hello \xc3\x89");
    // A null text must be accepted.
    wpi_lower_case_cp(PG_UTF8, nullptr);
}

// ---- Conversion modes --------------------------------------------------------

TEST(ConversionModes, Table)
{
    const int32_t pages[] = {PG_UTF8, PG_GBK, PG_BIG5, PG_GB18030, PG_ISO_8859_1};
    for (int32_t from : pages) {
        for (int32_t to : pages) {
            // Expected modes: 1 from UTF-8 to any other page, 2 from any other page to UTF-8, 3
            // from GBK to GB18030, 4 from GB18030 to GBK, and 0 for everything else, including the
            // same page and Big5 with GBK.
            int32_t want = 0;
            if (from == PG_UTF8 && to != PG_UTF8) {
                want = 1;
            } else if (to == PG_UTF8 && from != PG_UTF8) {
                want = 2;
            } else if (from == PG_GBK && to == PG_GB18030) {
                want = 3;
            } else if (from == PG_GB18030 && to == PG_GBK) {
                want = 4;
            }
            EXPECT_EQ(wpi_get_cnvt_mode(from, to), want) << from << " " << to;
        }
    }
    // Each pair is local page first, then server page. Direction 1 is towards the server, and
    // direction 0 or any other value, such as 7, is back. wpi_need_cnvt differs from
    // wpi_get_cnvt_mode for one pair: local GB18030 with server GBK needs no conversion either
    // way, while local GBK with server GB18030 gives 3 towards and 4 back.
    struct Case {
        int32_t local, server, towards, back;
    } cases[] = {
        {PG_UTF8, PG_UTF8, 0, 0},       {PG_UTF8, PG_GB18030, 1, 2}, {PG_GBK, PG_UTF8, 2, 1},
        {PG_GBK, PG_GB18030, 3, 4},     {PG_GB18030, PG_GBK, 0, 0},  {PG_BIG5, PG_GBK, 0, 0},
        {PG_GB18030, PG_GB18030, 0, 0},
    };
    for (const Case &c : cases) {
        const int32_t pair[2] = {c.local, c.server};
        EXPECT_EQ(wpi_need_cnvt(pair, 1), c.towards) << c.local << " " << c.server;
        EXPECT_EQ(wpi_need_cnvt(pair, 0), c.back) << c.local << " " << c.server;
        EXPECT_EQ(wpi_need_cnvt(pair, 7), c.back) << c.local << " " << c.server;
    }
}

// ---- Numeric text ------------------------------------------------------------

using u128 = unsigned __int128;

// Decimal digits of a 128-bit value through two 64-bit halves and to_chars.
std::string digits_of(u128 v)
{
    constexpr uint64_t k1e19 = 10000000000000000000ULL;
    char buf[64];
    if (v < k1e19) {
        auto r = std::to_chars(buf, buf + sizeof buf, uint64_t(v));
        return std::string(buf, r.ptr);
    }
    // Values of 10^19 and above are split by recursion, and the low part is zero-padded to 19
    // digits. For example, 10^19 + 5 gives "1" followed by "0000000000000000005".
    std::string hi = digits_of(v / k1e19);
    auto r = std::to_chars(buf, buf + sizeof buf, uint64_t(v % k1e19));
    std::string lo(buf, r.ptr);
    return hi + std::string(19 - lo.size(), '0') + lo;
}

std::string scaled_text(u128 mag, int scale, bool negative)
{
    // The digits are padded to at least scale + 1 so that a digit stands before the point. For
    // example, magnitude 5 at scale 2 becomes "005", then "0.05". A negative zero keeps its sign.
    std::string d = digits_of(mag);
    if (int(d.size()) < scale + 1) {
        d = std::string(size_t(scale + 1) - d.size(), '0') + d;
    }
    if (scale > 0) {
        d.insert(d.size() - size_t(scale), ".");
    }
    return (negative ? "-" : "") + d;
}

// The callers ask for at most 10^38, which fits in 128 bits, while 10^39 would not.
u128 pow10(int n)
{
    u128 v = 1;
    while (n-- > 0) {
        v *= 10;
    }
    return v;
}

// Sign 1 is positive and 0 is negative. The magnitude is stored little-endian, with val[0] holding
// the lowest byte.
wpi_numeric_struct make_numeric(int prec, int scale, bool negative, u128 mag)
{
    wpi_numeric_struct n{};
    n.precision = uint8_t(prec);
    n.scale = int8_t(scale);
    n.sign = negative ? 0 : 1;
    for (int i = 0; i < 16; ++i) {
        n.val[i] = uint8_t(mag >> (8 * i));
    }
    return n;
}

u128 magnitude(const wpi_numeric_struct &n)
{
    u128 v = 0;
    // Reads back from the top byte down, undoing make_numeric's byte order.
    for (int i = 15; i >= 0; --i) {
        v = (v << 8) | n.val[i];
    }
    return v;
}

TEST(NumericText, RandomValuesBothWays)
{
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 20000; ++i) {
        // The precision runs from 1 to 38, the scale from 0 to the precision, and the digit count
        // from 0 to the precision. A digit count of 0 gives magnitude 0, because pow10(0) is 1.
        int prec = int(rng() % 38) + 1;
        int scale = int(rng() % uint64_t(prec + 1));
        bool negative = (rng() & 1) != 0;
        // Magnitudes of every digit count up to the precision.
        int ndigits = int(rng() % uint64_t(prec + 1));
        u128 mag = ((u128(rng()) << 64) | rng()) % pow10(ndigits);
        wpi_numeric_struct n = make_numeric(prec, scale, negative, mag);
        char text[WPI_NUMERIC_TEXT_SIZE + 8];
        memset(text, '#', sizeof text);
        ASSERT_EQ(wpi_numeric_to_string(&n, text), kOk);
        std::string want = scaled_text(mag, scale, negative);
        ASSERT_EQ(std::string(text), want) << "prec " << prec << " scale " << scale;
        // The text plus its terminator must fit WPI_NUMERIC_TEXT_SIZE. The eight spare bytes only
        // catch overruns.
        ASSERT_LE(strlen(text) + 1, size_t(WPI_NUMERIC_TEXT_SIZE));

        wpi_numeric_struct back{};
        back.precision = uint8_t(prec);
        back.scale = int8_t(scale);
        // The 0xEE fill shows that parsing rewrites all 16 magnitude bytes, including the high
        // ones.
        memset(back.val, 0xEE, sizeof back.val);
        ASSERT_EQ(wpi_string_to_numeric(text, WPI_NTS, &back), kOk) << text;
        EXPECT_EQ(magnitude(back), mag) << text;
        EXPECT_EQ(back.sign, negative ? 0 : 1) << text;
    }
}

// The widest text: 16 magnitude bytes hold 39 digits at precision 38.
TEST(NumericText, WidestTextsFit)
{
    // All 128 bits set gives a 39-digit magnitude, one more digit than precision 38, yet it is
    // written in full. Negative at scale 38 gives "-", one digit, "." and 38 digits, which is 41
    // characters. The "-0." text with 38 zeros below is also 41, so the size must be at least 42.
    const u128 max = ~u128(0);
    struct Case {
        int scale;
        bool negative;
    } cases[] = {{0, true}, {38, true}, {1, true}, {38, false}};
    for (const Case &c : cases) {
        wpi_numeric_struct n = make_numeric(38, c.scale, c.negative, max);
        char text[WPI_NUMERIC_TEXT_SIZE];
        ASSERT_EQ(wpi_numeric_to_string(&n, text), kOk);
        EXPECT_EQ(std::string(text), scaled_text(max, c.scale, c.negative));
        EXPECT_LE(strlen(text) + 1, sizeof text);
    }
    wpi_numeric_struct z = make_numeric(38, 38, true, 0);
    char text[WPI_NUMERIC_TEXT_SIZE];
    ASSERT_EQ(wpi_numeric_to_string(&z, text), kOk);
    EXPECT_EQ(strlen(text), 41u); // "-0." and 38 zeros
}

TEST(NumericText, ToStringCases)
{
    // Precision 0 is taken as 38. Precision 2 reads only val[0], so 0x1234 gives 0x34 = 52. A
    // precision above 38, a scale above the precision and a negative scale are each refused.
    struct Case {
        int prec, scale, sign;
        uint64_t mag;
        int32_t rc;
        const char *text;
    } cases[] = {
        {5, 1, 1, 5, kOk, "0.5"},
        {5, 2, 1, 50, kOk, "0.50"},
        {5, 0, 1, 0, kOk, "0"},
        {7, 2, 0, 12345, kOk, "-123.45"},
        {0, 0, 1, 77, kOk, "77"},     // precision 0 reads as 38
        {2, 0, 1, 0x1234, kOk, "52"}, // precision 2 reads one magnitude byte
        {39, 0, 1, 1, WPI_ERR_INVALID_PRECISION, nullptr},
        {5, 6, 1, 1, WPI_ERR_INVALID_SCALE, nullptr},
        {5, -2, 1, 5, WPI_ERR_INVALID_SCALE, nullptr}, // refused, not written unscaled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "prec " << c.prec << " scale " << c.scale);
        wpi_numeric_struct n = make_numeric(c.prec, c.scale, c.sign == 0, c.mag);
        char text[WPI_NUMERIC_TEXT_SIZE] = "untouched";
        EXPECT_EQ(wpi_numeric_to_string(&n, text), c.rc);
        // On refusal the test does not check the text.
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        }
    }
    // Converting at precision 0 writes 38 back into the struct's precision.
    wpi_numeric_struct n = make_numeric(0, 0, false, 1);
    char text[WPI_NUMERIC_TEXT_SIZE];
    wpi_numeric_to_string(&n, text);
    EXPECT_EQ(n.precision, 38);
}

TEST(NumericText, FromStringCases)
{
    struct Case {
        const char *text;
        // -3 means terminated. A length of 0 and other negatives such as -7 are refused.
        int64_t len;
        // Set on the struct before the call. The integer digits, not counting leading zeros, plus
        // the scale must stay within the precision. For example, "213.45" at precision 5 and scale
        // 3 needs 3 + 3 = 6 and fails, while "21.45" needs 5 and gives 21450.
        int prec, scale;
        int32_t rc;
        int sign;
        // 0 means the magnitude is not checked in the loop, either because the call fails or
        // because it is checked after the loop.
        uint64_t mag;
    } cases[] = {
        {" -12.345 ", -3, 5, 2, kOk, 0, 1234},
        {" -12.345 ", -3, 3, 2, WPI_ERR_GENERAL, 0, 0},
        {"1e5", -3, 10, 0, WPI_ERR_GENERAL, 0, 0},
        {"\t\r\n\a+7\a", -3, 3, 0, kOk, 1, 7},
        {"1.999", -3, 5, 0, kOk, 1, 1}, // the fraction is dropped, not rounded
        {"1.999", -3, 5, 2, kOk, 1, 199},
        {"1.9", -3, 5, 3, kOk, 1, 1900}, // padded to the scale
        {".5", -3, 5, 2, kOk, 1, 50},
        {"5.", -3, 5, 2, kOk, 1, 500},
        {"000123", -3, 3, 0, kOk, 1, 123}, // leading zeros count against nothing
        {"0.001", -3, 3, 3, kOk, 1, 1},
        {"1234", -3, 3, 0, WPI_ERR_GENERAL, 0, 0},
        {"12", 1, 3, 0, kOk, 1, 1}, // the length bounds the text
        {"", -3, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {"   ", -3, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {"-", -3, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {".", -3, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {"1.2.3", -3, 5, 2, WPI_ERR_GENERAL, 0, 0},
        {"1 2", -3, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {"12", 0, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {"12", -7, 5, 0, WPI_ERR_GENERAL, 0, 0},
        {"12", -3, 39, 0, WPI_ERR_GENERAL, 0, 0},
        {"12", -3, 5, 6, WPI_ERR_GENERAL, 0, 0},
        {"12", -3, 5, -1, WPI_ERR_GENERAL, 0, 0},
        // Integer digits and the scale together within the precision: the
        // zeros the scale adds would otherwise carry the value past it.
        {"0213.4567812345678", -3, 38, 38, WPI_ERR_GENERAL, 0, 0},
        {"213.45", -3, 5, 3, WPI_ERR_GENERAL, 0, 0},
        {"21.45", -3, 5, 3, kOk, 1, 21450},
        {"0.5", -3, 38, 38, kOk, 1, 0},                                   // checked below
        {"99999999999999999999999999999999999999", -3, 38, 0, kOk, 1, 0}, // checked below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.text << "' prec " << c.prec << " scale " << c.scale);
        wpi_numeric_struct n{};
        n.precision = uint8_t(c.prec);
        n.scale = int8_t(c.scale);
        // Filling the magnitude bytes with 0xEE shows that a successful parse writes every byte.
        memset(n.val, 0xEE, sizeof n.val);
        EXPECT_EQ(wpi_string_to_numeric(c.text, c.len, &n), c.rc);
        if (c.rc == kOk && c.mag != 0) {
            EXPECT_EQ(n.sign, c.sign);
            EXPECT_EQ(magnitude(n), u128(c.mag));
        }
    }
    wpi_numeric_struct n{};
    // A zeroed struct has precision 0, which is taken as 38. All 38 nines fit, and 38 is written
    // back into the struct.
    ASSERT_EQ(wpi_string_to_numeric("99999999999999999999999999999999999999", -3, &n), kOk);
    EXPECT_EQ(n.precision, 38);
    EXPECT_EQ(magnitude(n), pow10(38) - 1);
    EXPECT_EQ(wpi_string_to_numeric(nullptr, 3, &n), WPI_ERR_GENERAL);
    wpi_numeric_struct half{};
    half.precision = 38;
    half.scale = 38;
    // At scale 38, the fraction "5" is padded with zeros to 38 digits, which gives 5 × 10^37.
    ASSERT_EQ(wpi_string_to_numeric("0.5", -3, &half), kOk);
    EXPECT_EQ(magnitude(half), 5 * pow10(37));
}

TEST(NumberHelpers, Predicates)
{
    // A null text or an empty text with length 3 is not a number, yet length 0 counts as valid
    // whatever the text holds. Only the first len characters are checked, so "12a" with length 2
    // is valid.
    EXPECT_EQ(wpi_is_valid_num_str(nullptr, 3), 0);
    EXPECT_EQ(wpi_is_valid_num_str("", 3), 0);
    EXPECT_EQ(wpi_is_valid_num_str("x", 0), 1);
    EXPECT_EQ(wpi_is_valid_num_str("123", 3), 1);
    EXPECT_EQ(wpi_is_valid_num_str("12a", 3), 0);
    EXPECT_EQ(wpi_is_valid_num_str("12a", 2), 1);
    EXPECT_EQ(wpi_is_valid_num_str("123", WPI_NTS), 1);
    // Every char value is tried, including the negative ones that occur where char is signed.
    for (int c = -128; c < 128; ++c) {
        EXPECT_EQ(wpi_is_char_digit(char(c)), c >= '0' && c <= '9' ? 1 : 0);
    }
    // The answer is 1 only when a nonzero digit follows the point within the length. "1.00" gives
    // 0, and "1.05" gives 0 at length 3, where only "1.0" is seen, but 1 at length 4.
    struct Frac {
        const char *text;
        int64_t len;
        int32_t want;
    } fracs[] = {{"1.5", 3, 1},  {"1.00", 4, 0}, {"1.", 2, 0}, {"1.05", 3, 0},
                 {"1.05", 4, 1}, {"15", 2, 0},   {".9", 2, 1}, {"1.5", -3, 1}};
    for (const Frac &f : fracs) {
        EXPECT_EQ(wpi_has_dec_fraction(f.text, f.len), f.want) << f.text << " " << f.len;
    }
}

TEST(NumberHelpers, Xtoa)
{
    // Letters come out lowercase. With the negative flag, the value is taken as two's complement
    // and printed with a '-', so uint64_t(-42) prints "-42" and 1 << 63 prints the most negative
    // int64_t. Bases 0, 1 and 37 give an empty text.
    struct Case {
        uint64_t value;
        uint32_t base;
        int32_t negative;
        const char *text;
    } cases[] = {
        {255, 16, 0, "ff"},
        {255, 2, 0, "11111111"},
        {35, 36, 0, "z"},
        {0, 10, 0, "0"},
        {uint64_t(-42), 10, 1, "-42"},
        {~0ULL, 10, 0, "18446744073709551615"},
        {1ULL << 63, 10, 1, "-9223372036854775808"},
        {~0ULL, 2, 0, "1111111111111111111111111111111111111111111111111111111111111111"},
        {10, 1, 0, ""},
        {10, 37, 0, ""},
        {10, 0, 1, ""},
    };
    for (const Case &c : cases) {
        char out[80];
        memset(out, '#', sizeof out);
        wpi_xtoa(c.value, out, c.base, c.negative);
        EXPECT_STREQ(out, c.text) << c.value << " base " << c.base;
    }
}

TEST(NumberHelpers, IntervalLeadsAndFractions)
{
    const int64_t max[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};
    for (int p = 0; p < 10; ++p) {
        // The maximum lead for p digits is 10^p - 1, and the minimum is its negation, except that
        // p = 0 gives 1 for both.
        EXPECT_EQ(wpi_get_intv_max_lead(p), max[p]);
        EXPECT_EQ(wpi_get_intv_min_lead(p), p == 0 ? 1 : -max[p]);
    }
    // Above 9 digits, the maximum lead stays at nine nines, and a negative digit count gives a
    // minimum lead of 1.
    EXPECT_EQ(wpi_get_intv_max_lead(12), max[9]); // clamped
    EXPECT_EQ(wpi_get_intv_min_lead(-3), 1);
    // Keeps the first digits digits of a nine-digit fraction by truncating, so 999999999 at 1
    // digit gives 9. Zero digits give 0, and more than 9 digits leave the fraction whole.
    struct Case {
        uint32_t fraction;
        int32_t digits;
        uint32_t want;
    } cases[] = {{123456789, 0, 0},        {123456789, 3, 123},       {123456789, 6, 123456},
                 {123456789, 8, 12345678}, {123456789, 9, 123456789}, {123456789, 20, 123456789},
                 {999999999, 1, 9}};
    for (const Case &c : cases) {
        EXPECT_EQ(wpi_trunc_msec(c.fraction, c.digits), c.want) << c.digits;
    }
}

// ---- Hexadecimal text --------------------------------------------------------

TEST(BinaryText, ToHex)
{
    // Each byte becomes two lowercase hex digits, and only whole bytes are written. Size 4 with a
    // terminator leaves room for 3 characters, so only "01" fits and the result is a cut. Even an
    // empty input with size 0 counts as a cut.
    const uint8_t bytes[] = {0x01, 0xFE, 0x7A};
    struct Case {
        int64_t len, size;
        int32_t term;
        int32_t rc;
        int64_t written;
        const char *out;
    } cases[] = {
        {2, 4, 1, kCut, 2, "01\0"}, {2, 5, 1, kOk, 4, "01fe\0"},   {2, 4, 0, kOk, 4, "01fe"},
        {3, 5, 0, kCut, 4, "01fe"}, {3, 7, 1, kOk, 6, "01fe7a\0"}, {3, 0, 1, kCut, 0, ""},
        {0, 0, 0, kCut, 0, ""},     {0, 1, 1, kOk, 0, "\0"},       {3, 1, 1, kCut, 0, "\0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "len " << c.len << " size " << c.size << " term " << c.term);
        char out[16];
        memset(out, '#', sizeof out);
        int64_t written = -1;
        EXPECT_EQ(wpi_binary_to_char(bytes, c.len, out, c.size, c.term, &written), c.rc);
        EXPECT_EQ(written, c.written);
        // The terminator is counted only when it was requested and the size is positive.
        size_t n = size_t(c.written) + (c.term == 1 && c.size > 0 ? 1 : 0);
        EXPECT_EQ(std::string(out, n), std::string(c.out, n));
        EXPECT_EQ(out[n], '#');
    }
}

TEST(BinaryText, FromHex)
{
    // An optional "0x" or "0X" prefix is skipped. An odd number of digits makes the first digit a
    // byte of its own, so "ABC" gives 0a bc. Any illegal character, including an "x" with no
    // leading 0, writes nothing and reports zero bytes.
    struct Case {
        const char *text;
        int64_t size;
        int32_t rc;
        std::string bytes;
    } cases[] = {
        {"0xABC", 8, kOk, "\x0a\xbc"},
        {"0XabC", 8, kOk, "\x0a\xbc"},
        {"abcd", 8, kOk, "\xab\xcd"},
        {"1", 8, kOk, "\x01"},
        {"", 8, kOk, ""},
        {"0x", 8, kOk, ""},
        {"0102030405", 3, kCut, "\x01\x02\x03"},
        {"0102", 0, kCut, ""}, // bytes to write and no room: lost data is a cut
        {"", 0, kOk, ""},
        {"0x12G4", 8, WPI_ERR_ILLEGAL_CHAR, ""},
        {"12 34", 8, WPI_ERR_ILLEGAL_CHAR, ""},
        {"x12", 8, WPI_ERR_ILLEGAL_CHAR, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' size " << c.size);
        uint8_t out[16];
        memset(out, 0xEE, sizeof out);
        int64_t written = -1;
        EXPECT_EQ(wpi_char_to_binary(c.text, WPI_NTS, out, c.size, &written), c.rc);
        EXPECT_EQ(written, int64_t(c.bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), c.bytes.size()), c.bytes);
        EXPECT_EQ(out[c.bytes.size()], 0xEE);
    }
    // Every byte value survives the round trip, in both letter cases.
    uint8_t all[256];
    for (int i = 0; i < 256; ++i) {
        all[i] = uint8_t(i);
    }
    char hex[513];
    int64_t w = 0;
    // 256 bytes give 512 digits plus a terminator, which is exactly the 513-byte buffer.
    ASSERT_EQ(wpi_binary_to_char(all, 256, hex, sizeof hex, 1, &w), kOk);
    for (bool upper : {false, true}) {
        std::string h = hex;
        if (upper) {
            for (char &ch : h) {
                ch = char(toupper(ch));
            }
        }
        uint8_t back[256];
        // Passes the digit count as an explicit length rather than a terminated length.
        ASSERT_EQ(wpi_char_to_binary(h.c_str(), int64_t(h.size()), back, 256, &w), kOk);
        EXPECT_EQ(memcmp(back, all, 256), 0);
    }
}

// ---- Interval literals -------------------------------------------------------

wpi_interval_struct ym(int kind, int sign, uint32_t year, uint32_t month)
{
    wpi_interval_struct iv{};
    // Sign 0 prints as is, and sign 1 puts '-' before the quoted value, as the table shows.
    iv.interval_type = kind;
    iv.interval_sign = int16_t(sign);
    iv.intval.year_month.year = year;
    iv.intval.year_month.month = month;
    return iv;
}

wpi_interval_struct ds(int kind, int sign, uint32_t d, uint32_t h, uint32_t m, uint32_t s,
                       uint32_t f)
{
    wpi_interval_struct iv{};
    iv.interval_type = kind;
    iv.interval_sign = int16_t(sign);
    // The fields are day, hour, minute, second, then the fraction in nanoseconds.
    iv.intval.day_second = {d, h, m, s, f};
    return iv;
}

TEST(IntervalText, EveryKind)
{
    // Kinds 1 to 13 are all valid. The fraction is truncated to six digits, so 1500 gives
    // ".000001" and 999999999 gives ".999999". The day is not padded and later fields have two
    // digits, but the padding of a leading hour or minute differs between kinds 11, 12 and 13. Any
    // other kind, or a fraction of 10^9 or more, is refused and leaves the text untouched.
    struct Case {
        wpi_interval_struct iv;
        int32_t rc;
        const char *text;
    } cases[] = {
        {ym(1, 0, 5, 0), kOk, "interval '5' year"},
        {ym(1, 1, 5, 0), kOk, "interval -'5' year"},
        {ym(2, 0, 0, 11), kOk, "interval '11' month"},
        {ds(3, 0, 3, 0, 0, 0, 0), kOk, "interval '3' day"},
        {ds(4, 0, 0, 7, 0, 0, 0), kOk, "interval '7' hour"},
        {ds(5, 1, 0, 0, 59, 0, 0), kOk, "interval -'59' minute"},
        {ds(6, 0, 0, 0, 0, 7, 1500), kOk, "interval '7.000001' second"},
        {ym(7, 0, 2, 3), kOk, "interval '2-3' year to month"},
        {ds(8, 0, 3, 4, 0, 0, 0), kOk, "interval '3 04' day to hour"},
        {ds(9, 0, 3, 4, 5, 0, 0), kOk, "interval '3 04:05' day to minute"},
        {ds(10, 1, 3, 4, 5, 6, 7000000), kOk, "interval -'3 04:05:06.007000' day to second"},
        {ds(11, 0, 0, 4, 5, 0, 0), kOk, "interval '4:05' hour to minute"},
        {ds(12, 0, 0, 4, 5, 6, 999999999), kOk, "interval '04:05:06.999999' hour to second"},
        {ds(13, 0, 0, 0, 5, 6, 0), kOk, "interval '05:06.000000' minute to second"},
        // u32 fields print unsigned.
        {ym(1, 0, 4294967295u, 0), kOk, "interval '4294967295' year"},
        {ds(10, 1, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 999999999), kOk,
         "interval -'4294967295 4294967295:4294967295:4294967295.999999' day to second"},
        {ym(0, 0, 1, 1), WPI_ERR_INVALID_INTERVAL_TYPE, nullptr},
        {ym(14, 0, 1, 1), WPI_ERR_INVALID_INTERVAL_TYPE, nullptr},
        {ym(-1, 0, 1, 1), WPI_ERR_INVALID_INTERVAL_TYPE, nullptr},
        {ds(6, 0, 0, 0, 0, 1, 1000000000), WPI_ERR_OUT_OF_RANGE, nullptr},
        {ds(10, 0, 0, 0, 0, 1, 1000000000), WPI_ERR_OUT_OF_RANGE, nullptr},
        {ds(12, 0, 0, 0, 0, 1, 4000000000u), WPI_ERR_OUT_OF_RANGE, nullptr},
        {ds(13, 0, 0, 0, 0, 1, 1000000000), WPI_ERR_OUT_OF_RANGE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.iv.interval_type);
        // The widest text, the maximum u32 values day to second, must fit WPI_INTERVAL_TEXT_SIZE.
        char out[WPI_INTERVAL_TEXT_SIZE];
        strcpy(out, "untouched");
        EXPECT_EQ(wpi_cinterval_to_char(&c.iv, out), c.rc);
        EXPECT_STREQ(out, c.text != nullptr ? c.text : "untouched");
    }
}

// ---- Padding and trimming ----------------------------------------------------

TEST(Trimming, FillLtrimTrimEmpty)
{
    char buf[8];
    memset(buf, '#', sizeof buf);
    // Fills [2, 6) with spaces, four bytes. An empty range (6, 6) or a reversed one (7, 3) changes
    // nothing.
    wpi_fill_space(buf, 2, 6);
    EXPECT_EQ(std::string(buf, 8), "##    ##");
    wpi_fill_space(buf, 6, 6);
    wpi_fill_space(buf, 7, 3);
    EXPECT_EQ(std::string(buf, 8), "##    ##");

    // Leading blanks, tabs, newlines, carriage returns and bell characters within len are removed
    // in place. With len 1, only one space goes.
    struct L {
        const char *in;
        int64_t len;
        const char *out;
    } ls[] = {{" \t\n\r\aabc ", 9, "abc "},
              {"  abc", 1, " abc"},
              {"   ", 3, ""},
              {"abc", 3, "abc"},
              {" \t x", -3, "x"}};
    for (const L &l : ls) {
        char t[32];
        strcpy(t, l.in);
        wpi_ltrim(t, l.len);
        EXPECT_STREQ(t, l.out) << l.len;
    }

    // Only spaces are trimmed from either end, so tabs stay. The trimmed text plus its terminator
    // must fit: "ab c" needs 5, so size 4 returns 0 and leaves both the output and len untouched.
    struct T {
        const char *in;
        int64_t size;
        int32_t rc;
        const char *out; // null: nothing written
        int64_t len;
    } ts[] = {
        {"  ab c  ", 8, 1, "ab c", 4},
        {"  ab c  ", 5, 1, "ab c", 4},
        {"  ab c  ", 4, 0, nullptr, -1},
        {"    ", 8, 1, "", 0},
        {"", 8, 1, "", 0},
        {"\tx\t", 8, 1, "\tx\t", 3},
    };
    for (const T &t : ts) {
        char out[16];
        strcpy(out, "untouched");
        int64_t len = -1;
        EXPECT_EQ(wpi_trim(t.in, WPI_NTS, out, t.size, &len), t.rc) << t.in;
        EXPECT_STREQ(out, t.out != nullptr ? t.out : "untouched") << t.in;
        EXPECT_EQ(len, t.len) << t.in;
    }

    // A text is empty when it has only spaces within the length. A length of 0 or a negative
    // length that is not a terminated length also counts as empty.
    EXPECT_EQ(wpi_is_str_empty("   ", 3), 1);
    EXPECT_EQ(wpi_is_str_empty(" a ", 3), 0);
    EXPECT_EQ(wpi_is_str_empty(" a ", 1), 1);
    EXPECT_EQ(wpi_is_str_empty("abc", 0), 1);
    EXPECT_EQ(wpi_is_str_empty("abc", -5), 1);
    EXPECT_EQ(wpi_is_str_empty("abc", WPI_NTS), 0); // a terminated text is measured
    EXPECT_EQ(wpi_is_str_empty("  ", WPI_NTS), 1);
}

} // namespace
} // namespace pub_text_test
