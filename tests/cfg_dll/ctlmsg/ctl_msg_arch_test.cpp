// Archive state payloads: the extended entry laid by hand and the edges of
// the lists.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ctl_msg_test_util.h"
#include "wv/ctl_msg.h"

using ctltest::Bytes;
using ctltest::Exact;

namespace
{

// Fills every slot so the entry reaches its largest size. The 16-character name, the sixteen
// member names and the values 0xF0..0xFF all differ, so a byte written in the wrong place shows up
// in the comparison.
nmsg_arch_dest dest16()
{
    nmsg_arch_dest d;
    // Zeroing first leaves every byte past each string's end at zero. The fixed-width fields
    // copied out of the struct then hold known bytes.
    memset(&d, 0, sizeof d);
    d.n_member = 16;
    strcpy(d.name, "ARCH_DEST_NAME_X"); // 16 characters, no room for more
    for (int i = 0; i < 16; i++) {
        snprintf(d.member_name[i], 17, "member%02d", i);
        d.member_value[i] = static_cast<uint8_t>(0xF0 + i);
    }
    d.a = 0x8877665544332211ull;
    d.b = 0x42;
    return d;
}

// One entry is 1 kind + 1 count + 16 name + 16 × (16 name + 1 value) + 8 + 1 + 1 + 1 = 301 bytes.
// With the 6-byte header that gives 307.
TEST(CtlMsgArch, ExtendedEntryOfSixteenMembersHandLaid)
{
    const nmsg_arch_dest d = dest16();
    const uint8_t kind = 9, c = 0xC1, dd = 0xD2;
    // The 0xCD fill marks bytes the encoder never writes, so only the first 307 bytes are
    // compared.
    std::vector<uint8_t> buf(512, 0xCD);
    ASSERT_EQ(nmsg_udp_fill_arch_info_ex(buf.data(), 7, 1, 0, 0, &kind, &d, &c, &dd), 307);
    // The size calculation for one entry gives the same 307 as the filled message, because 16
    // members is the largest entry this test builds.
    EXPECT_EQ(nmsg_udp_arch_info_len_calc_ex(1), 307);
    Bytes want;
    // The header is three 16-bit values in the order they are passed to the fill: 7, the count 1,
    // then 0.
    want.i16(7).i16(1).i16(0);
    want.u8(9).u8(16).fixed("ARCH_DEST_NAME_X", 16);
    for (int i = 0; i < 16; i++) {
        char n[17];
        snprintf(n, sizeof n, "member%02d", i);
        want.fixed(n, 16).u8(static_cast<uint8_t>(0xF0 + i));
    }
    want.u64(0x8877665544332211ull).u8(0x42).u8(0xC1).u8(0xD2);
    ASSERT_EQ(want.size() - 6, 301u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 307), want.b);
    // A destination of 17 members cannot be carried.
    nmsg_arch_dest too = d;
    // The count is the only change from the good entry, so the error code -6124 can come from the
    // member count alone.
    too.n_member = 17;
    EXPECT_EQ(nmsg_udp_fill_arch_info_ex(buf.data(), 7, 1, 0, 0, &kind, &too, &c, &dd), -6124);
}

TEST(CtlMsgArch, ExtendedListCountFollowsTheMode)
{
    const nmsg_arch_dest d[2] = {dest16(), dest16()};
    const uint8_t k[2] = {1, 2}, c[2] = {3, 4}, e[2] = {5, 6};
    // In mode 0 the expected lengths hold v2 entries. In mode 1 they hold v3 minus v2 entries: for
    // {1, 2, 1} that is 2 − 1 = 1 entry, or 6 + 301 bytes. With {0, 2, 0} no entry is written.
    struct Case {
        int16_t v2, v3;
        int32_t mode;
        int32_t len;
    } cases[] = {{0, 2, 1, 6 + 2 * 301}, {0, 2, 0, 6}, {1, 2, 1, 6 + 301}, {2, 0, 0, 6 + 602}};
    for (const Case &cs : cases) {
        std::vector<uint8_t> buf(1024, 0);
        ASSERT_EQ(nmsg_udp_fill_arch_info_ex(buf.data(), 0, cs.v2, cs.v3, cs.mode, k, d, c, e),
                  cs.len)
            << cs.v2 << " " << cs.v3 << " " << cs.mode;
        nmsg_arch_dest o[2];
        uint8_t ko[2], co[2], eo[2];
        // Each parse is given room for two entries and must consume exactly the bytes the fill
        // reported.
        EXPECT_EQ(nmsg_udp_get_arch_info_ex(buf.data(), static_cast<uint32_t>(cs.len), nullptr,
                                            nullptr, nullptr, cs.mode, ko, o, co, eo, 2),
                  cs.len);
    }
}

TEST(CtlMsgArch, SubscriberValueAndPairsRepeatInEveryEntry)
{
    nmsg_arch_dest d[2];
    memset(d, 0, sizeof d);
    strcpy(d[0].name, "one");
    strcpy(d[1].name, "two");
    nmsg_arch_send_stat s[2];
    memset(s, 0, sizeof s);
    const uint64_t pairs[6] = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> buf(1024, 0);
    const int32_t n = nmsg_udp_fill_subscb_arch_info(buf.data(), 2, d, s, 0x0777, 3, pairs);
    // One entry is 26 bytes of bare destination with no members, 147 bytes of status with empty
    // text, a 2-byte value, a 2-byte pair count and three pairs of two u64 (48). That is 225 bytes
    // per entry, and the message is 2 + 450 = 452 bytes.
    const size_t entry = 26 + 147 + 2 + 2 + 48;
    ASSERT_EQ(n, static_cast<int32_t>(2 + 2 * entry));
    Bytes tail;
    tail.i16(0x0777).i16(3);
    for (uint64_t p : pairs)
        tail.u64(p);
    for (size_t i = 0; i < 2; i++) {
        // The value, the pair count and the six u64 start right after each entry's destination
        // (26) and status (147).
        const size_t at = 2 + i * entry + 26 + 147;
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + static_cast<long>(at),
                                       buf.begin() + static_cast<long>(at + 52)),
                  tail.b)
            << "entry " << i;
    }
    EXPECT_LE(n, nmsg_udp_arch_info_len_calc(0, 0, 2, 0));
    // More pairs than the receiver's room.
    nmsg_arch_dest od[2];
    nmsg_arch_send_stat os[2];
    uint64_t op[4];
    // The last argument gives room for two pairs (op holds four u64), but each entry carries
    // three, so the parse fails with -6006.
    EXPECT_EQ(nmsg_udp_get_subscb_arch_info(buf.data(), static_cast<uint32_t>(n), nullptr, od, os,
                                            2, nullptr, nullptr, op, 2),
              -6006);
}

TEST(CtlMsgArch, DestinationNameArray)
{
    // Command 207 with an empty header name, then a count byte and, per name, a length byte and
    // the raw bytes. set_len writes the total into the header.
    auto msg = [](int count, std::vector<std::string> names) {
        Bytes b;
        b.head(207, 0, "").u8(static_cast<uint8_t>(count));
        for (const std::string &n : names)
            b.u8(static_cast<uint8_t>(n.size())).raw(n);
        return b.set_len().b;
    };
    char names[8][17];
    uint8_t n = 0;
    // Nine names are more than the eight slots.
    std::vector<uint8_t> nine = msg(9, std::vector<std::string>(9, "x"));
    EXPECT_EQ(nmsg_udp_get_arch_arr_info(nine.data(), static_cast<uint32_t>(nine.size()), nullptr,
                                         &n, names, nullptr, nullptr),
              -6006);
    // The second name is 17 bytes long: refused after the first came back.
    std::vector<uint8_t> long2 = msg(2, {"first", std::string(17, 'y')});
    memset(names, 0, sizeof names);
    EXPECT_EQ(nmsg_udp_get_arch_arr_info(long2.data(), static_cast<uint32_t>(long2.size()), nullptr,
                                         &n, names, nullptr, nullptr),
              -6006);
    EXPECT_STREQ(names[0], "first");
    // Count 0 ends at once; items past the stated length are not read.
    std::vector<uint8_t> none = msg(0, {});
    EXPECT_EQ(nmsg_udp_get_arch_arr_info(none.data(), static_cast<uint32_t>(none.size()), nullptr,
                                         &n, names, nullptr, nullptr),
              0);
    EXPECT_EQ(n, 0);
    std::vector<uint8_t> one = msg(1, {"abc"});
    // A stated length of 65 covers the 64-byte header and the count byte only. The one item
    // promised by the count lies past that, and the parse gives -6006.
    nmsg_udp_set_len(one.data(), 65);
    EXPECT_EQ(nmsg_udp_get_arch_arr_info(one.data(), static_cast<uint32_t>(one.size()), nullptr, &n,
                                         names, nullptr, nullptr),
              -6006);
}

TEST(CtlMsgArch, NamesOfTheShortCommands)
{
    std::vector<uint8_t> buf(256, 0);
    const char *names[] = {"0123456789abcdefGHIJ"};
    // Each name costs 2 length bytes plus at most 16 bytes, so the 20-character name is cut to 16:
    // 75 + 2 + 16 = 93. The name bytes start at 75 + 2 = 77.
    ASSERT_EQ(nmsg_udp_fill_chg_march_msg(buf.data(), 100, 0, "m", 1, 2, 3, 1, names), 93);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data() + 77), 16), "0123456789abcdef");
    // The send message's name travels whole and is refused by the receiver.
    ASSERT_EQ(nmsg_udp_fill_arch_send_pll_msg(buf.data(), 210, 0, "m", 1, names[0]), 90);
    char name[17];
    EXPECT_EQ(
        nmsg_udp_get_arch_send_pll_msg(buf.data(), 90, nullptr, nullptr, nullptr, nullptr, name),
        -6006);
    EXPECT_EQ(nmsg_udp_fill_rarch_send_msg(buf.data(), 1, 2, "m", 3, 4), 76);
    EXPECT_EQ(nmsg_udp_get_len(buf.data(), 76), 76);
    EXPECT_EQ(nmsg_udp_fill_hfs_data_send_msg(buf.data(), 1, 2, "m", 3), 68);
    EXPECT_EQ(nmsg_udp_get_len(buf.data(), 68), 68);
    // A recovery text above 512 bytes does not fit the receiver's slot.
    Bytes r;
    // A count of 1, 22 bytes of fixed fields, then a 16-bit-length text of 513 bytes.
    r.i16(1).i16(0).u64(1).i32(2).i32(3).i32(4).str16(std::string(513, 't'));
    nmsg_last_recov it;
    EXPECT_EQ(
        nmsg_udp_get_last_recov_info(r.b.data(), static_cast<uint32_t>(r.size()), nullptr, &it, 1),
        -6006);
}

} // namespace
