// The header, the envelope with its check byte, the command names and the
// error text of a reply.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ctl_msg_test_util.h"
#include "wv/ctl_msg.h"

using ctltest::Bytes;
using ctltest::Exact;

namespace
{

// Each case fills a header over bytes of 0xEE and compares all 64 bytes against the hand-laid
// form, so any byte the fill skips shows up. A 20-byte name comes back as its first 16 bytes and a
// null name comes back empty.
TEST(CtlMsgHeader, SenderNamesAreCutToSixteenBytes)
{
    struct Case {
        const char *name;
        const char *back;
    } cases[] = {
        {"0123456789abcdef", "0123456789abcdef"},
        {"0123456789abcdefWXYZ", "0123456789abcdef"},
        {nullptr, ""},
        {"w1", "w1"},
    };
    for (const Case &c : cases) {
        uint8_t buf[64];
        // The 0xEE fill makes any header byte the fill leaves alone differ from the hand-laid
        // form.
        memset(buf, 0xEE, sizeof buf);
        ASSERT_EQ(nmsg_udp_fill_msg_header(buf, 218, -7, c.name), 64);
        std::vector<uint8_t> want = Bytes().head(218, -7, c.back ? c.back : "").b;
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 64), want) << (c.name ? c.name : "null");
        uint16_t cmd = 0;
        // env and toff start at 1, so reading 0 back shows the getter wrote them.
        int32_t sv = 0, env = 1;
        uint16_t toff = 1;
        char name[NMSG_NAME_SLOT];
        // The whole 64 bytes are given, the fewest the getter takes; the next test shows 63 is
        // refused.
        ASSERT_EQ(nmsg_udp_get_msg_header(buf, 64, &cmd, &sv, name, &env, &toff), 0);
        EXPECT_EQ(cmd, 218);
        EXPECT_EQ(sv, -7);
        EXPECT_STREQ(name, c.back);
        EXPECT_EQ(env, 0);
        EXPECT_EQ(toff, 0);
    }
}

// A refused header leaves its outputs as they were. The length getter refuses a buffer too small
// for the length and a stated length that is negative.
TEST(CtlMsgHeader, ShortHeaderAndLengthAreRefused)
{
    uint8_t buf[64];
    nmsg_udp_fill_msg_header(buf, 1, 2, "x");
    uint16_t cmd = 7;
    // Null output pointers are accepted, and with 63 bytes the call fails without writing cmd.
    EXPECT_EQ(nmsg_udp_get_msg_header(buf, 63, &cmd, nullptr, nullptr, nullptr, nullptr), -6006);
    EXPECT_EQ(cmd, 7);
    nmsg_udp_set_len(buf, 64);
    EXPECT_EQ(nmsg_udp_get_len(buf, 64), 64);
    // Three bytes cannot hold the four-byte length kept at bytes 0..3.
    EXPECT_EQ(nmsg_udp_get_len(buf, 3), -6006);
    nmsg_udp_set_len(buf, -5);
    EXPECT_EQ(nmsg_udp_get_len(buf, 64), -6006);
}

// A message of header and a 10-byte body, enveloped with what the case gives.
struct Env {
    const char *what;
    const char *s1;
    const char *s2;
    bool block;
    // trailer_len is the bytes the envelope adds: a two-byte block length, the 64-byte block if
    // there is one, then each string with a two-byte length. "nothing" is 2+2+2 = 6 and "all" is
    // 2+64+(2+3)+(2+0) = 73.
    int32_t trailer_len;
};

TEST(CtlMsgEnvelope, TrailerLayoutAndRoundTrip)
{
    const Env cases[] = {
        {"nothing", nullptr, nullptr, false, 6},
        {"block", nullptr, nullptr, true, 70},
        {"strings", "abc", "defgh", false, 14},
        {"all", "abc", "", true, 73},
    };
    // Distinct bytes 1, 8, 15, ... so a shifted or misplaced block fails the comparison.
    uint8_t block[64];
    for (int i = 0; i < 64; i++)
        block[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const Env &c : cases) {
        std::vector<uint8_t> buf(256, 0);
        // A 64-byte header and a 10-byte body at 64..73 give the length of 74 passed to the
        // envelope, where the trailer then starts.
        nmsg_udp_fill_msg_header(buf.data(), 201, 99, "mon");
        for (int i = 0; i < 10; i++)
            buf[64 + i] = static_cast<uint8_t>(0xA0 + i);
        const uint32_t l1 = c.s1 ? static_cast<uint32_t>(strlen(c.s1)) : 0;
        const uint32_t l2 = c.s2 ? static_cast<uint32_t>(strlen(c.s2)) : 0;
        const int32_t total = nmsg_udp_envelope(buf.data(), 74, 0x11223344, c.s1, c.s2, l1, l2,
                                                c.block ? block : nullptr);
        ASSERT_EQ(total, 74 + c.trailer_len) << c.what;
        // The clear form, hand-laid.
        Bytes want;
        want.head(201, 99, "mon");
        for (int i = 0; i < 10; i++)
            want.u8(static_cast<uint8_t>(0xA0 + i));
        if (c.block)
            want.i16(64).raw(std::string(reinterpret_cast<char *>(block), 64));
        else
            want.i16(0);
        want.str16(c.s1 ? c.s1 : "").str16(c.s2 ? c.s2 : "");
        want.set_len();
        // The envelope stamps the value little-endian at bytes 27..30 and the trailer offset's low
        // byte at 31; the high byte stays 0 for 74.
        memcpy(want.b.data() + 27, "\x44\x33\x22\x11", 4);
        want.b[31] = 74;
        // The check byte is the sum, mod 256, of every clear byte from 5 to the end, and it is
        // stored at byte 4.
        uint8_t sum = 0;
        for (size_t i = 5; i < want.size(); i++)
            sum = static_cast<uint8_t>(sum + want.b[i]);
        want.b[4] = sum;
        std::vector<uint8_t> sent(buf.begin(), buf.begin() + total);
        // Each sent byte from 5 on is its clear value XORed with that check byte.
        for (size_t i = 5; i < sent.size(); i++)
            EXPECT_EQ(sent[i], static_cast<uint8_t>(want.b[i] ^ sum)) << c.what << " byte " << i;
        EXPECT_EQ(sent[4], sum);
        Exact got(sent.data(), sent.size());
        // Unenveloping works in place and must give back the exact clear form, stamped fields
        // included.
        ASSERT_EQ(nmsg_udp_unenvelope(got.data, static_cast<uint32_t>(got.len)), 0) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(got.data, got.data + got.len), want.b) << c.what;
    }
}

// Flipping any one scrambled byte, by its low bit, its high bit or all bits, must make
// unenveloping fail with -1. Byte 4, the check byte, is not flipped.
TEST(CtlMsgEnvelope, AnyFlippedByteIsCaught)
{
    std::vector<uint8_t> buf(256, 0);
    nmsg_udp_fill_msg_header(buf.data(), 14, 5, "sender");
    for (int i = 0; i < 20; i++)
        buf[64 + i] = static_cast<uint8_t>(i * 13);
    // One string "s" and an empty second give a trailer of 2+3+2, so total is 91; the test only
    // needs it past 84.
    const int32_t total = nmsg_udp_envelope(buf.data(), 84, -1, "s", nullptr, 1, 0, nullptr);
    ASSERT_GT(total, 84);
    for (int32_t at = 5; at < total; at++) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> m(buf.begin(), buf.begin() + total);
            m[static_cast<size_t>(at)] ^= flip;
            EXPECT_EQ(nmsg_udp_unenvelope(m.data(), static_cast<uint32_t>(total)), -1)
                << "byte " << at << " flip " << int(flip);
        }
    }
}

// The length passed must equal the 70 the message states. Shorter, longer and under-five lengths
// all fail, and the buffer is not altered first.
TEST(CtlMsgEnvelope, LengthMustBeTheReceivedOne)
{
    std::vector<uint8_t> buf(128, 0);
    nmsg_udp_fill_msg_header(buf.data(), 4, 0, nullptr);
    const int32_t total = nmsg_udp_envelope(buf.data(), 64, 0, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_EQ(total, 70);
    std::vector<uint8_t> sent(buf.begin(), buf.begin() + total);
    for (uint32_t len : {0u, 4u, 5u, 69u, 71u}) {
        std::vector<uint8_t> m = sent;
        // The buffer gets at least len+1 bytes and never fewer than 6, so the call always has the
        // memory it is told of; added bytes are zeros.
        m.resize(std::max<size_t>(len, 5) + 1, 0);
        EXPECT_EQ(nmsg_udp_unenvelope(m.data(), len), -1) << len;
        // Refused before anything was unscrambled.
        EXPECT_TRUE(
            std::equal(sent.begin(), sent.begin() + std::min<size_t>(len, sent.size()), m.begin()))
            << len;
    }
    // Exactly five bytes stating five: check byte 0, and it passes.
    uint8_t five[5] = {5, 0, 0, 0, 0};
    // Five bytes stating a length of five hold nothing past byte 4, so the sum is 0 and a check
    // byte of 0 passes.
    EXPECT_EQ(nmsg_udp_unenvelope(five, 5), 0);
    five[4] = 1;
    EXPECT_EQ(nmsg_udp_unenvelope(five, 5), -1);
}

// Fewer than 64 bytes or a null buffer gives -2206. A length of 65536 does not fit the trailer
// offset at bytes 31..32, and a 65536-byte string is refused the same way with -6124.
TEST(CtlMsgEnvelope, RefusesWhatItsFieldsCannotHold)
{
    std::vector<uint8_t> buf(200, 0);
    EXPECT_EQ(nmsg_udp_envelope(buf.data(), 63, 0, nullptr, nullptr, 0, 0, nullptr), -2206);
    EXPECT_EQ(nmsg_udp_envelope(buf.data(), 65536, 0, nullptr, nullptr, 0, 0, nullptr), -6124);
    EXPECT_EQ(nmsg_udp_envelope(buf.data(), 64, 0, "x", nullptr, 65536, 0, nullptr), -6124);
    EXPECT_EQ(nmsg_udp_envelope(nullptr, 64, 0, nullptr, nullptr, 0, 0, nullptr), -2206);
}

// 65536 maps to UNKNOWN, not DW_DEF, so the code is not cut to 16 bits before the lookup. Codes 2,
// 15, 101, 199, 221 and 226 lie between named ones.
TEST(CtlMsgCommand, Names)
{
    struct Case {
        int32_t code;
        const char *name;
    } cases[] = {
        {0, "DW_DEF"},
        {1, "DW_SQL_EXEC"},
        {2, "UNKNOWN"},
        {14, "DW_CLEAR"},
        {15, "UNKNOWN"},
        {49, "DWM_CRASH_RECV_RES_CONFIRM"},
        {73, "DW_CHG_MPPCTL_UPDATE_STAT"},
        {101, "UNKNOWN"},
        {105, "MDW_CHECK"},
        {199, "UNKNOWN"},
        {212, "DW2_MON_STARTUP2"},
        {220, "SET_CSS_AUTO_FLAG"},
        {221, "UNKNOWN"},
        {224, "DW2_CHG_MON_EXEC_STATUS"},
        {225, "DW2_CHECK_SUSPEND"},
        {226, "UNKNOWN"},
        {-1, "UNKNOWN"},
        {65536, "UNKNOWN"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(nmsg_udp_get_cmd_str(c.code), c.name) << c.code;
    // Exactly 49 codes from -10 to 299 have a name, so adding or dropping one changes this count.
    int named = 0;
    for (int32_t code = -10; code < 300; code++)
        named += strcmp(nmsg_udp_get_cmd_str(code), "UNKNOWN") != 0;
    EXPECT_EQ(named, 49);
}

// Lays 64 zero header bytes, then four length-prefixed blocks: "a" with its length at 64, an empty
// block at 69, "xyz" at 73, and the text with its length at 80 and its bytes from 84.
std::vector<uint8_t> reply_with(const std::string &text)
{
    Bytes b;
    b.zeros(64).i32(1).raw("a").i32(0).i32(3).raw("xyz").i32(static_cast<int64_t>(text.size()));
    b.raw(text);
    return b.b;
}

// Texts up to 2048 bytes come back whole and 3000 bytes come back as the first 2048, so
// NMSG_ERR_TEXT_SLOT holds 2048 bytes and a terminator.
TEST(CtlMsgReply, ErrorText)
{
    struct Case {
        size_t len;
        size_t back;
    } cases[] = {{0, 0}, {5, 5}, {2047, 2047}, {2048, 2048}, {3000, 2048}};
    for (const Case &c : cases) {
        std::string text(c.len, 'e');
        // Repeating letters a..z make a wrong cut or a shifted copy fail to match.
        for (size_t i = 0; i < c.len; i++)
            text[i] = static_cast<char>('a' + i % 26);
        std::vector<uint8_t> r = reply_with(text);
        Exact m(r.data(), r.size());
        char dst[NMSG_ERR_TEXT_SLOT];
        ASSERT_EQ(nmsg_resp_get_err_msg(m.data, static_cast<uint32_t>(m.len), dst), 0);
        EXPECT_EQ(std::string(dst), text.substr(0, c.back));
    }
    // A block that does not lie within the reply, cut anywhere or with a
    // length raised past it, or negative.
    std::vector<uint8_t> r = reply_with("hello");
    for (size_t len = 0; len < r.size(); len++) {
        Exact m(r.data(), len);
        // dst starts as "junk" to show that a refusal still leaves it empty.
        char dst[NMSG_ERR_TEXT_SLOT] = "junk";
        EXPECT_EQ(nmsg_resp_get_err_msg(m.data, static_cast<uint32_t>(len), dst), -6006) << len;
        EXPECT_STREQ(dst, "");
    }
    // Each of the four block lengths is set to the largest int32, to a negative value and to 100,
    // and each of these runs past the 89-byte reply.
    for (size_t at : {64u, 69u, 73u, 80u}) {
        for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 100u}) {
            std::vector<uint8_t> bad = r;
            memcpy(bad.data() + at, &v, 4);
            Exact m(bad.data(), bad.size());
            char dst[NMSG_ERR_TEXT_SLOT];
            EXPECT_EQ(nmsg_resp_get_err_msg(m.data, static_cast<uint32_t>(m.len), dst), -6006)
                << at << " " << v;
        }
    }
}

} // namespace

namespace
{

// The check byte over every body length a word-wise sum can split
// differently, against a plain byte loop.
TEST(CtlMsgEnvelope, CheckByteOverEveryLength)
{
    // A fixed-seed linear congruential generator makes the bodies the same on every run.
    uint32_t seed = 12345;
    for (uint32_t body = 0; body < 80; body++) {
        // Room for the 64-byte header, the body, and the six-byte empty trailer, which stays
        // zeros.
        std::vector<uint8_t> buf(64 + body + 6, 0);
        nmsg_udp_fill_msg_header(buf.data(), 1, 2, "len");
        for (uint32_t i = 0; i < body; i++) {
            seed = seed * 1103515245u + 12345u;
            buf[64 + i] = static_cast<uint8_t>(seed >> 16);
        }
        // The clear copy is taken before enveloping, and only the stamped length and trailer
        // offset are then written into it.
        std::vector<uint8_t> clear = buf;
        const int32_t total =
            nmsg_udp_envelope(buf.data(), 64 + body, 0, nullptr, nullptr, 0, 0, nullptr);
        ASSERT_EQ(total, static_cast<int32_t>(64 + body + 6));
        // What the envelope writes in the clear: length, trailer offset.
        memcpy(clear.data(), &total, 4);
        // The trailer offset's low and high bytes; with bodies under 80 bytes the high byte is 0.
        clear[31] = static_cast<uint8_t>((64 + body) & 0xFF);
        clear[32] = static_cast<uint8_t>((64 + body) >> 8);
        uint8_t sum = 0;
        // The plain byte-by-byte sum that the envelope's check byte must equal at every length.
        for (int32_t i = 5; i < total; i++)
            sum = static_cast<uint8_t>(sum + clear[static_cast<size_t>(i)]);
        EXPECT_EQ(buf[4], sum) << body;
        for (int32_t i = 5; i < total; i++)
            EXPECT_EQ(buf[static_cast<size_t>(i)], clear[static_cast<size_t>(i)] ^ sum) << body;
        EXPECT_EQ(nmsg_udp_unenvelope(buf.data(), static_cast<uint32_t>(total)), 0) << body;
    }
}

} // namespace
