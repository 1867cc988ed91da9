// Server and watcher state payloads: hand-laid forms and the edges of their
// layouts.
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

// The 20-byte name is cut to 16, so the message is the 64-byte header, a two-byte length, 16 name
// bytes and the 64-byte key: 146 bytes.
TEST(CtlMsgState, PublicKeyMessageHandLaid)
{
    uint8_t key[64];
    for (int i = 0; i < 64; i++)
        key[i] = static_cast<uint8_t>(i * 3);
    // 0xCD makes any byte the fill misses show in the comparison.
    std::vector<uint8_t> buf(256, 0xCD);
    ASSERT_EQ(nmsg_udp_fill_pub_key_info(buf.data(), 218, 0x01020304, "watcher",
                                         "ABCDEFGHIJKLMNOPQRST", key),
              146);
    Bytes want;
    want.head(218, 0x01020304, "watcher").str16("ABCDEFGHIJKLMNOP");
    want.raw(std::string(reinterpret_cast<char *>(key), 64)).set_len();
    ASSERT_EQ(want.size(), 146u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 146), want.b);
    // 16 name bytes and a terminator.
    char name[17];
    uint8_t back[64];
    Exact m(buf.data(), 146);
    EXPECT_EQ(nmsg_udp_get_pub_key_info(m.data, 146, nullptr, nullptr, nullptr, name, back), 146);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOP");
    // A received name above 16 bytes does not fit its slot.
    std::vector<uint8_t> bad = want.b;
    // The name length at 64 is raised to 17, and one byte is appended so the message still covers
    // it; the refusal comes from the slot, not from the message length.
    bad[64] = 17;
    bad.push_back(0);
    Exact b(bad.data(), bad.size());
    EXPECT_EQ(nmsg_udp_get_pub_key_info(b.data, static_cast<uint32_t>(b.len), nullptr, nullptr,
                                        nullptr, name, back),
              -6006);
}

// The old server information is read from 161 bytes laid by hand, and every shorter length is
// refused.
TEST(CtlMsgState, OldServerInformationHandLaid)
{
    Bytes b;
    b.head(48, 9, "old");
    b.u64(1).u64(2).u64(3).u64(4).u64(6); // 64..103: values 1-4, 6
    b.u8(7).u8(8).u8(9).i32(-10).u8(11);  // 104..111
    b.i32(12).u8(13).u64(5);              // 112..124: value 5 at 117
    // The second name is 18 characters in a 16-byte field, so it reads back as its first 16 with a
    // terminator.
    b.fixed("fourteen", 16).i32(-15).fixed("0123456789abcdefXX", 16);
    ASSERT_EQ(b.size(), 161u);
    Exact m(b.b.data(), b.size());
    nmsg_svr_info_old o;
    uint16_t cmd;
    char sname[17];
    ASSERT_EQ(nmsg_udp_get_svr_info(m.data, 161, &cmd, nullptr, sname, &o), 161);
    EXPECT_EQ(cmd, 48);
    EXPECT_STREQ(sname, "old");
    // v1..v6 hold 1..6 even though 5 comes after 6 on the wire.
    const uint64_t w[] = {o.v1, o.v2, o.v3, o.v4, o.v5, o.v6};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(w[i], static_cast<uint64_t>(i + 1));
    EXPECT_EQ(o.v7, 7);
    EXPECT_EQ(o.v8, 8);
    EXPECT_EQ(o.v9, 9);
    EXPECT_EQ(o.v10, -10);
    EXPECT_EQ(o.v11, 11);
    EXPECT_EQ(o.v12, 12);
    EXPECT_EQ(o.v13, 13);
    EXPECT_STREQ(o.v14, "fourteen");
    EXPECT_EQ(o.v15, -15);
    EXPECT_STREQ(o.v16, "0123456789abcdef");
    // Every length below 161, down to 0, must give -6006.
    for (uint32_t len = 0; len < 161; len++) {
        Exact c(b.b.data(), len);
        EXPECT_EQ(nmsg_udp_get_svr_info(c.data, len, nullptr, nullptr, nullptr, &o), -6006);
    }
}

// The fill always returns 512 and writes only its own fields; every other byte past the header
// keeps the buffer's 0xCD.
TEST(CtlMsgState, NewServerInformationClearsOnlyItsOwnBytes)
{
    struct Case {
        const char *what;
        std::string text;
        std::string sent;
    } cases[] = {
        {"64 characters, no terminator", std::string(64, 'x'), std::string(64, 'x')},
        {"empty", "", ""},
        {"short", "abc", "abc"},
    };
    for (const Case &c : cases) {
        nmsg_svr_info_new in;
        memset(&in, 0, sizeof in);
        memcpy(in.v14, c.text.data(), c.text.size());
        // Byte 64 of the field lies past the 64 bytes that are sent.
        if (c.text.size() == 64)
            in.v14[64] = 'y'; // never sent: the field holds 64
        std::vector<uint8_t> buf(512, 0xCD);
        ASSERT_EQ(nmsg_udp_fill_svr_info_new(buf.data(), 48, 1, "s", &in), 512) << c.what;
        // v14 is laid at 188..251 and padded with zeros when shorter than 64.
        std::string field(reinterpret_cast<char *>(buf.data() + 188), 64);
        std::string want = c.sent;
        want.resize(64, '\0');
        EXPECT_EQ(field, want) << c.what;
        for (size_t i = 64; i < 512; i++) {
            // Zeroed: 88..95, 117..124, and 253 to the end. Laid: up to 87, 104..105, 111, and
            // 161..252. The rest (96..103, 106..110, 112..116, 125..160) must keep 0xCD.
            const bool cleared = (i >= 88 && i < 96) || (i >= 117 && i < 125) || i >= 253;
            const bool written =
                i < 88 || (i >= 104 && i <= 105) || i == 111 || (i >= 161 && i < 253);
            if (cleared) {
                EXPECT_EQ(buf[i], 0) << i;
            } else if (!written) {
                EXPECT_EQ(buf[i], 0xCD) << "byte " << i << " was the buffer's";
            }
        }
        // The stated length is the whole 512.
        EXPECT_EQ(nmsg_udp_get_len(buf.data(), 512), 512);
    }
}

// A second broadcast whose body the header says ends at trailer_off.
std::vector<uint8_t> svr2_with_body(size_t body_end)
{
    int32_t list12[2] = {-1, -2};
    nmsg_svr2_item item;
    memset(&item, 0, sizeof item);
    strcpy(item.v7, "item");
    int16_t list13[1] = {5};
    nmsg_svr2_bro in;
    memset(&in, 0, sizeof in);
    in.v1 = 1, in.v7 = 7, in.v8 = 8, in.v9 = 9, in.v10 = 10, in.v11 = 11, in.n1 = 2;
    in.list12 = list12, in.n2 = 1, in.items = &item, in.list13 = list13, in.v14 = 14;
    std::vector<uint8_t> buf(1024, 0);
    int32_t full = nmsg_upd_fill_svr2_bro_msg(buf.data(), 3, 47, "svr", &in);
    EXPECT_GT(full, 0);
    const size_t end = body_end == 0 ? static_cast<size_t>(full) : body_end;
    int32_t total = nmsg_udp_envelope(buf.data(), static_cast<uint32_t>(end), 0, nullptr, nullptr,
                                      0, 0, nullptr);
    buf.resize(static_cast<size_t>(total));
    EXPECT_EQ(nmsg_udp_unenvelope(buf.data(), static_cast<uint32_t>(total)), 0);
    return buf;
}

TEST(CtlMsgState, SecondBroadcastGivesAnOlderSendersTailItsDefaults)
{
    // The 64-byte header, 30 bytes before list 12, 8 for list 12's two entries, 2 more, and one
    // 115-byte item.
    const size_t items_end = 64 + 30 + 8 + 2 + (1 + 8 + 4 + 8 + 24 + 64 + 2 + 4);
    struct Case {
        const char *what;
        size_t body_end;
        int32_t v8;
        int16_t v9;
        int16_t n1, n2;
        int16_t l13;
        int32_t v14;
    } cases[] = {
        {"ends at 82", 82, 65535, -1, 99, 99, 99, 99},
        {"ends after list 12", 64 + 30 + 8, 8, 9, 2, 0, 99, 255},
        {"ends after the items", items_end, 8, 9, 2, 1, 0, 255},
        {"ends after list 13", items_end + 2, 8, 9, 2, 1, 5, 255},
        {"whole", 0, 8, 9, 2, 1, 5, 14},
    };
    // A body ending at 82 gives the defaults 65535 for v8 and -1 for v9 to v11 and leaves the
    // counts alone. Each later cut gives its missing counts and list entries 0 and v14 255.
    for (const Case &c : cases) {
        std::vector<uint8_t> m = svr2_with_body(c.body_end);
        int32_t l12[2];
        nmsg_svr2_item it[1];
        int16_t l13[1] = {99};
        nmsg_svr2_bro o;
        memset(&o, 0, sizeof o);
        // Presets of 99 show which fields the getter leaves untouched.
        o.n1 = 99, o.n2 = 99, o.v14 = 99;
        // Room for two list-12 entries and one item, just what the full message sends.
        o.list12 = l12, o.list12_cap = 2, o.items = it, o.items_cap = 1, o.list13 = l13;
        Exact e(m.data(), m.size());
        ASSERT_EQ(nmsg_upd_get_svr2_bro_msg(e.data, static_cast<uint32_t>(e.len), nullptr, nullptr,
                                            nullptr, &o),
                  0)
            << c.what;
        EXPECT_EQ(o.v1, 1) << c.what;
        EXPECT_EQ(o.v7, 7) << c.what;
        EXPECT_EQ(o.v8, c.v8) << c.what;
        EXPECT_EQ(o.v9, c.v9) << c.what;
        EXPECT_EQ(o.v10, c.v9 == -1 ? -1 : 10) << c.what;
        EXPECT_EQ(o.v11, c.v9 == -1 ? -1 : 11) << c.what;
        EXPECT_EQ(o.n1, c.n1) << c.what;
        EXPECT_EQ(o.n2, c.n2) << c.what;
        EXPECT_EQ(l13[0], c.l13) << c.what;
        EXPECT_EQ(o.v14, c.v14) << c.what;
    }
    // A body that ends inside a field is no older sender's.
    std::vector<uint8_t> m = svr2_with_body(items_end + 1);
    nmsg_svr2_item it[1];
    int16_t l13[1];
    int32_t l12[2];
    nmsg_svr2_bro o;
    memset(&o, 0, sizeof o);
    o.list12 = l12, o.list12_cap = 2, o.items = it, o.items_cap = 1, o.list13 = l13;
    EXPECT_EQ(nmsg_upd_get_svr2_bro_msg(m.data(), static_cast<uint32_t>(m.size()), nullptr, nullptr,
                                        nullptr, &o),
              -6006);
}

TEST(CtlMsgState, SmallRecordsAndTheirLimits)
{
    uint8_t buf[64];
    // Detach list: 255 stands alone.
    EXPECT_EQ(nmsg_udp_fill_detach_info(buf, 255, nullptr), 2);
    EXPECT_EQ(nmsg_udp_detach_info_len_calc(255), 2);
    int16_t n = 0;
    EXPECT_EQ(nmsg_udp_get_detach_info(buf, 2, &n, nullptr, 0), 2);
    EXPECT_EQ(n, 255);
    EXPECT_EQ(nmsg_udp_fill_detach_info(buf, 0, nullptr), 2);
    EXPECT_EQ(nmsg_udp_get_detach_info(buf, 2, &n, nullptr, 0), 2);
    EXPECT_EQ(n, 0);
    // Two names received into room for one.
    const char names[2][17] = {"a", "b"};
    // Two 16-byte names after the count: 2 + 2 * 16 = 34.
    ASSERT_EQ(nmsg_udp_fill_detach_info(buf, 2, names), 34);
    char one[1][17];
    // Two names received into room for one are refused.
    EXPECT_EQ(nmsg_udp_get_detach_info(buf, 34, &n, one, 1), -6006);

    // Cluster-service record: two empty texts make 6 bytes; 37 at most.
    EXPECT_EQ(nmsg_udp_wsc_info_len_calc(), 37);
    // Each text goes as a one-byte length and then its bytes, with a null text as empty: 1, 2, 3,
    // 0, 0, 4.
    EXPECT_EQ(nmsg_udp_fill_wsc_info(buf, 1, 2, 3, "", nullptr, 4), 6);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{1, 2, 3, 0, 0, 4}));
    const std::string t15(15, 'a'), t16(16, 'b');
    // Texts of 15 and 16 bytes give the most, 3 + 16 + 17 + 1 = 37; two 16-byte texts would need
    // 38 and are refused.
    EXPECT_EQ(nmsg_udp_fill_wsc_info(buf, 1, 2, 3, t15.c_str(), t16.c_str(), 4), 37);
    EXPECT_EQ(nmsg_udp_fill_wsc_info(buf, 1, 2, 3, t16.c_str(), t16.c_str(), 4), -6124);
    // A received record over 37 bytes would overrun a receiver's reserved room.
    Bytes w;
    // The same 38 bytes are refused when received, too.
    w.u8(1).u8(2).u8(3).u8(16).raw(t16).u8(16).raw(t16).u8(4);
    char a[NMSG_WSC_TEXT_SLOT], b[NMSG_WSC_TEXT_SLOT];
    EXPECT_EQ(nmsg_udp_get_wsc_info(w.b.data(), static_cast<uint32_t>(w.size()), nullptr, nullptr,
                                    nullptr, a, b, nullptr),
              -6006);
    const std::string t256(256, 'c');
    // A 256-byte text for the primary record is refused.
    EXPECT_EQ(nmsg_udp_fill_primary_wsc_info(buf, 1, 2, 3, t256.c_str()), -6124);
}

} // namespace
