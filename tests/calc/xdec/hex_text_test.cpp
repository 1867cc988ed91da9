#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "wv/num_text.h"

namespace
{

struct HexCase {
    const char *text;
    uint32_t len; // 0: NUL-terminated
    int32_t code;
    std::vector<uint8_t> bytes; // written bytes (also those before a failure)
};

TEST(HexText, ReadsPairsAndStopsAtTheFirstBadPair)
{
    const HexCase cases[] = {
        {"0AFF", 0, 0, {0x0A, 0xFF}},
        {"af", 0, 0, {0xAF}},
        {"aF09", 0, 0, {0xAF, 0x09}},
        {"ABC", 0, 0, {0xAB}},      // an odd last digit is ignored
        {"ABCx", 3, 0, {0xAB}},     // ... unread, even when it is no digit
        {"A", 0, 0, {}},            // shorter than a pair
        {"", 0, 0, {}},             //
        {"12g1", 0, -6147, {0x12}}, // bytes before the bad pair are written
        {"g1", 0, -6147, {}},       //
        {"1 ", 0, -6147, {}},       //
        {"0102", 2, 0, {0x01}},     // the given length, not the NUL
        {"01\0"
         "02",
         4,
         -6147,
         {0x01}}, // a NUL inside the given length is no digit
    };
    for (const HexCase &c : cases) {
        uint8_t out[8];
        memset(out, 0xEE, sizeof out);
        uint32_t n = 77;
        EXPECT_EQ(nbin_from_char_low_with_len(c.text, c.len, out, &n), c.code) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.text;
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << "wrote past the good bytes: " << c.text;
        EXPECT_EQ(n, c.code == 0 ? c.bytes.size() : 77u) << c.text;
    }
}

TEST(HexText, NulTerminatedFormAndNullText)
{
    uint8_t out[4];
    uint32_t n = 9;
    EXPECT_EQ(nbin_from_char_low("DEADbeef", out, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(memcmp(out, "\xDE\xAD\xBE\xEF", 4), 0);
    EXPECT_EQ(nbin_from_char_low_with_len(nullptr, 0, out, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST(HexText, EveryByteRoundTrips)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int b = 0; b < 256; b++) {
        text += digits[b >> 4];
        text += static_cast<char>(b % 3 == 0 ? tolower(digits[b & 15]) : digits[b & 15]);
    }
    uint8_t out[256];
    uint32_t n = 0;
    ASSERT_EQ(nbin_from_char_low(text.c_str(), out, &n), 0);
    ASSERT_EQ(n, 256u);
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(out[b], b);
}

} // namespace
