// Conversions of texts between a code page and UTF-8 through the installed
// converter pair.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wverr_util.h"

namespace
{

using wverrtest::big5;
using wverrtest::gb;

// Each test starts the converter pair, expecting 1, and stops it afterwards. One test stops and
// restarts it partway through.
class Ucvt : public ::testing::Test
{
  protected:
    void SetUp() override { EXPECT_EQ(ucvt_init(), 1); }
    void TearDown() override { ucvt_deinit(); }
};

TEST_F(Ucvt, LocalToUtf8InEachCodePage)
{
    struct Case {
        std::string local;
        int32_t cp;
        const char *utf8;
    };
    // The emoji case checks the four-byte GB18030 form, with an ASCII byte after it. The Latin-1
    // byte 0xE9 becomes the two UTF-8 bytes C3 A9. Empty input gives empty output.
    const Case cases[] = {
        {gb("服务器内存不足"), PG_GB18030, "服务器内存不足"},
        {gb("服务器"), PG_GBK, "服务器"},
        {big5("服務器"), PG_BIG5, "服務器"},
        {gb("\xF0\x9F\x98\x80") + "x", PG_GB18030, "\xF0\x9F\x98\x80x"},
        {"plain", PG_ISO_8859_1, "plain"},
        {"\xE9t\xE9", PG_ISO_8859_1, "\xC3\xA9t\xC3\xA9"},
        {"already", PG_UTF8, "already"},
        {"", PG_GB18030, ""},
    };
    for (const Case &c : cases) {
        // Four output bytes per input byte plus a terminator. The '#' fill shows up if a
        // terminator is not written.
        std::vector<char> out(4 * c.local.size() + 1, '#');
        EXPECT_EQ(local_to_ucvt(c.local.c_str(), out.data(), c.cp), 0) << c.utf8;
        EXPECT_STREQ(out.data(), c.utf8);
        std::fill(out.begin(), out.end(), '#');
        EXPECT_EQ(local_to_ucvt_low(c.local.data(), static_cast<uint32_t>(c.local.size()),
                                    out.data(), c.cp),
                  0);
        EXPECT_STREQ(out.data(), c.utf8);
        char bounded[64];
        uint32_t len = 0;
        // The bounded form reports through len the result's length without the terminator; 439
        // checks this against strlen.
        EXPECT_EQ(other_to_ucvt(c.local.c_str(), c.cp, bounded, sizeof bounded, &len), 0);
        EXPECT_STREQ(bounded, c.utf8);
        EXPECT_EQ(len, strlen(c.utf8));
    }
}

TEST_F(Ucvt, Utf8ToLocalInEachCodePage)
{
    struct Case {
        const char *utf8;
        int32_t cp;
        std::string local;
    };
    const Case cases[] = {
        {"服务器内存不足", PG_GB18030, gb("服务器内存不足")},
        {"服務器", PG_BIG5, big5("服務器")},
        {"mixed 服", PG_GBK, "mixed " + gb("服")},
        {"\xC3\xA9", PG_ISO_8859_1, "\xE9"},
        {"unchanged \xE6\x9C\x8D", PG_UTF8, "unchanged \xE6\x9C\x8D"},
    };
    for (const Case &c : cases) {
        char out[64];
        uint32_t len = 0;
        // Each case goes through the terminated, the length-given and the unbounded forms, and all
        // three must agree.
        EXPECT_EQ(ucvt_to_other(c.utf8, c.cp, out, sizeof out, &len), 0) << c.utf8;
        EXPECT_EQ(std::string(out), c.local);
        EXPECT_EQ(len, c.local.size());
        EXPECT_EQ(ucvt_to_other_low(c.utf8, static_cast<uint32_t>(strlen(c.utf8)), c.cp, out,
                                    sizeof out, &len),
                  0);
        EXPECT_EQ(std::string(out), c.local);
        std::vector<char> local(strlen(c.utf8) + 1);
        EXPECT_EQ(ucvt_to_local(c.utf8, local.data(), c.cp), 0);
        EXPECT_EQ(std::string(local.data()), c.local);
    }
}

TEST_F(Ucvt, ResultsThatDoNotFitAreCutAndReported)
{
    char out[16];
    memset(out, '#', sizeof out);
    uint32_t len = 0;
    // 7 characters of 3 bytes: 21 bytes, which need a capacity of 22.
    EXPECT_EQ(other_to_ucvt(gb("服务器内存不足").c_str(), PG_GB18030, out, 8, &len),
              EC_STR_TRUNCATED);
    EXPECT_EQ(len, 22u);
    EXPECT_STREQ(out, "服务");
    EXPECT_EQ(out[8], '#');
    // Six bytes plus the terminator need 7, one more than the capacity of 6.
    EXPECT_EQ(other_to_ucvt(gb("服务").c_str(), PG_GB18030, out, 6, &len), EC_STR_TRUNCATED);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(other_to_ucvt(gb("服务").c_str(), PG_GB18030, out, 7, &len), 0);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(ucvt_to_other("abcdef", PG_UTF8, out, 4, &len), EC_STR_TRUNCATED);
    EXPECT_EQ(len, 7u);
    EXPECT_STREQ(out, "abc");
    // Only one Big5 character plus the terminator fits in 3; the need reported is 5.
    EXPECT_EQ(ucvt_to_other("服务", PG_BIG5, out, 3, &len), EC_STR_TRUNCATED);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::string(out), big5("服"));
    // Even with no room at all, the full need of 3 is reported.
    EXPECT_EQ(ucvt_to_other("ab", PG_GB18030, out, 0, &len), EC_STR_TRUNCATED);
    EXPECT_EQ(len, 3u);
    // Towards GB18030 a two-byte UTF-8 character may take four bytes: the
    // unbounded form stops at the text's own length.
    char local[3];
    memset(local, '#', sizeof local);
    EXPECT_EQ(ucvt_to_local("\xC2\xA5", local, PG_GB18030), EC_STR_TRUNCATED);
    EXPECT_STREQ(local, "");
}

TEST_F(Ucvt, LongTextsCountTheWholeLength)
{
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "汉";
    const std::string local = gb(text);
    char out[100];
    uint32_t len = 0;
    // len counts the whole text, not just the part that fit: 3000 characters of 3 UTF-8 bytes give
    // 9000, plus 1.
    EXPECT_EQ(other_to_ucvt(local.c_str(), PG_GB18030, out, sizeof out, &len), EC_STR_TRUNCATED);
    EXPECT_EQ(len, text.size() + 1);
    EXPECT_EQ(ucvt_to_other(text.c_str(), PG_GB18030, out, sizeof out, &len), EC_STR_TRUNCATED);
    EXPECT_EQ(len, local.size() + 1);
}

TEST_F(Ucvt, BadInputAndMissingConverter)
{
    char out[64];
    uint32_t len = 99;
    // Null text: empty result.
    EXPECT_EQ(ucvt_to_other(nullptr, PG_GB18030, out, sizeof out, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(out, "");
    // A cut GB18030 character: what precedes it is converted.
    const std::string cut = gb("服务").substr(0, 3);
    // Cutting at byte 3 leaves the first character whole and the second incomplete; the whole part
    // is still converted and counted in len.
    EXPECT_EQ(other_to_ucvt(cut.c_str(), PG_GB18030, out, sizeof out, &len),
              EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_STREQ(out, "服");
    EXPECT_EQ(len, 3u);
    // A UTF-8 sequence cut after two of its three bytes.
    EXPECT_EQ(ucvt_to_other("\xE6\x9C", PG_GB18030, out, sizeof out, &len),
              EC_CHAR_CUT_OR_MALFORMED);
    // Code pages the converter does not serve.
    for (int32_t cp : {0, 12, 13, -1}) {
        EXPECT_EQ(other_to_ucvt("abc", cp, out, sizeof out, &len), EC_CODEPAGE_NOT_SUPPORTED);
        EXPECT_EQ(ucvt_to_other("abc", cp, out, sizeof out, &len), EC_CODEPAGE_NOT_SUPPORTED);
        // An unsupported code page leaves an empty result rather than stale bytes.
        EXPECT_STREQ(out, "");
    }
    ucvt_deinit();
    // After deinit, every entry point reports the missing converter instead of converting.
    EXPECT_EQ(other_to_ucvt("abc", PG_GB18030, out, sizeof out, &len), EC_CVT_LIB_MISSING);
    EXPECT_EQ(ucvt_to_other("abc", PG_UTF8, out, sizeof out, &len), EC_CVT_LIB_MISSING);
    EXPECT_EQ(local_to_ucvt("abc", out, PG_GB18030), EC_CVT_LIB_MISSING);
    EXPECT_EQ(ucvt_to_local("abc", out, PG_GB18030), EC_CVT_LIB_MISSING);
    EXPECT_EQ(ucvt_init(), 1);
    // Starting the converter twice in a row still gives 1, and conversion works again; TearDown
    // stops it afterwards.
    EXPECT_EQ(ucvt_init(), 1);
    EXPECT_EQ(ucvt_to_local("abc", out, PG_GB18030), 0);
}

} // namespace
