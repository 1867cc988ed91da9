// Column encryption: the master-key file names a server may send and the
// command-80 reply's key text.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "wpi/wpi_fenc.h"

namespace
{

// A command-80 reply: header, cipher id, the byte length and the UTF-16
// text (prefix, digits, then the terminator unless told otherwise).
std::vector<uint8_t> feck_reply(int32_t cipher, const std::u16string &text, bool terminator = true,
                                int extra_len = 0)
{
    std::vector<uint8_t> r(64, 0);
    for (int i = 0; i < 4; ++i)
        r.push_back(static_cast<uint8_t>(static_cast<uint32_t>(cipher) >> (8 * i)));
    std::u16string t = text;
    if (terminator)
        t.push_back(u'\0');
    const int n = static_cast<int>(2 * t.size()) + extra_len;
    r.push_back(static_cast<uint8_t>(n));
    r.push_back(static_cast<uint8_t>(n >> 8));
    for (char16_t c : t) {
        r.push_back(static_cast<uint8_t>(c));
        r.push_back(static_cast<uint8_t>(c >> 8));
    }
    return r;
}

} // namespace

TEST(WpiFencKeyFiles, NamesFromTheServer)
{
    struct Case {
        std::string name;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {"MK1", 70000},
        {"a.b-c", 70000},
        {"...", 70000},
        {"", -70108},
        {".", -70108},
        {"..", -70108},
        {"../etc/x", -70108},
        {"a/b", -70108},
        {"/abs", -70108},
        {std::string("a\0b", 3), -70108},
        // "./femks/" (8) + name + "_rsa_private.pem" (16) fits 256 at 232.
        {std::string(232, 'k'), 70000},
        {std::string(233, 'k'), -70108},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 16) + " len " + std::to_string(c.name.size()));
        char rsa[WPI_FENC_PATH_MAX + 1] = "untouched";
        char sm2[WPI_FENC_PATH_MAX + 1] = "untouched";
        EXPECT_EQ(wpi_fenc_mkey_paths(c.name.data(), c.name.size(), rsa, sm2), c.want);
        if (c.want == 70000) {
            EXPECT_EQ(std::string(rsa), "./femks/" + c.name + "_rsa_private.pem");
            EXPECT_EQ(std::string(sm2), "./femks/" + c.name + "_sm2_private.pem");
        }
    }
    char rsa[WPI_FENC_PATH_MAX + 1], sm2[WPI_FENC_PATH_MAX + 1];
    EXPECT_EQ(wpi_fenc_mkey_paths(nullptr, 0, rsa, sm2), -70108);
}

TEST(WpiFencFeck, KeyTextReplies)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> reply;
        int32_t want;
        std::vector<uint8_t> key;
    };
    const std::vector<Case> cases = {
        {"digits after a 0x prefix", feck_reply(7, u"0x0aFF10"), 70000, {0x0a, 0xff, 0x10}},
        {"prefix not examined", feck_reply(7, u"zz01"), 70000, {0x01}},
        {"odd count: leading zero", feck_reply(7, u"0xabc"), 70000, {0x0a, 0xbc}},
        {"one digit", feck_reply(7, u"0x5"), 70000, {0x05}},
        {"no digits", feck_reply(7, u"0x"), -70107, {}},
        {"not hexadecimal", feck_reply(7, u"0x0g"), -70107, {}},
        {"full-width digit", feck_reply(7, u"0x\uFF10\uFF11"), -70107, {}},
        {"no terminator", feck_reply(7, u"0x0102", false), -70107, {}},
        {"length past the reply", feck_reply(7, u"0x0102", true, 2), -70107, {}},
        {"odd length", feck_reply(7, u"0x0102", true, -1), -70107, {}},
        {"cut before the length", std::vector<uint8_t>(69, 0), -70101, {}},
        {"header only", std::vector<uint8_t>(64, 0), -70101, {}},
        {"largest key", feck_reply(1, u"0x" + std::u16string(1024, u'e')), 70000,
         std::vector<uint8_t>(512, 0xee)},
        {"over the largest key", feck_reply(1, u"0x" + std::u16string(1026, u'e')), -70107, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t cipher = -1;
        uint8_t out[WPI_FENC_WRAPPED_MAX];
        memset(out, 0xA5, sizeof out);
        uint32_t len = 99;
        EXPECT_EQ(wpi_fenc_read_feck(c.reply.data(), c.reply.size(), &cipher, out, &len), c.want);
        if (c.want == 70000) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + len), c.key);
            EXPECT_EQ(cipher, c.key.size() == 512 ? 1 : 7);
        } else {
            EXPECT_EQ(len, 0u);
        }
    }
}
