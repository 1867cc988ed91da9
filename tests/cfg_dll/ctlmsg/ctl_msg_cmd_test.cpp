// Command and monitor messages: the start-up variant, the trailer's place,
// the group-monitor data length, the empty member list and the texts the
// receivers refuse.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ctl_msg_test_util.h"
#include "wv/ctl_msg.h"
#include "wv/utl_version.h"

using ctltest::Bytes;
using ctltest::Exact;

namespace
{

nmsg_monitor_msg monitor(int16_t cmd)
{
    nmsg_monitor_msg m;
    memset(&m, 0, sizeof m);
    m.cmd = cmd;
    m.v5 = 0x5555555555555555ull;
    strcpy(m.sender_name, "mon");
    return m;
}

std::vector<uint8_t> received(const nmsg_monitor_msg &m)
{
    std::vector<uint8_t> buf(1024, 0);
    const int32_t n = nmsg_udp_fill_monitor_msg(buf.data(), &m);
    EXPECT_GT(n, 0);
    buf.resize(static_cast<size_t>(n));
    EXPECT_EQ(nmsg_udp_unenvelope(buf.data(), static_cast<uint32_t>(n)), 0);
    return buf;
}

// Command 212 is the start-up variant: the fill writes the global version number at byte 33 and
// the process id at byte 82, replacing the 0x5555… pattern that monitor put in v5. Command 201
// leaves version 0 and keeps the pattern, and the get must report the same two values.
TEST(CtlMsgMonitor, StartupVariantCarriesVersionAndProcessId)
{
    struct Case {
        int16_t cmd;
        uint32_t version;
        uint64_t v5;
    } cases[] = {
        {212, utl_global_version_to_number(), static_cast<uint64_t>(getpid())},
        {201, 0, 0x5555555555555555ull},
    };
    // A zero version would make both cases expect the same version, so the test would no longer
    // tell them apart.
    ASSERT_NE(utl_global_version_to_number(), 0u);
    for (const Case &c : cases) {
        std::vector<uint8_t> m = received(monitor(c.cmd));
        uint32_t version;
        uint64_t v5;
        // The fields are read raw with memcpy, so they are compared in host byte order at fixed
        // offsets of the unenveloped message.
        memcpy(&version, m.data() + 33, 4);
        memcpy(&v5, m.data() + 82, 8);
        EXPECT_EQ(version, c.version) << c.cmd;
        EXPECT_EQ(v5, c.v5) << c.cmd;
        nmsg_monitor_msg o;
        ASSERT_GT(nmsg_udp_get_monitor_msg(m.data(), static_cast<uint32_t>(m.size()), &o), 0);
        EXPECT_EQ(o.version_no, c.version);
        EXPECT_EQ(o.v5, c.v5);
    }
}

// For command 201 with empty status and data, the 16-bit field at bytes 31–32 gives the trailer
// offset, 192. The message is 198 bytes long, so the trailer takes 6 bytes, and a good get returns
// the whole length.
TEST(CtlMsgMonitor, TrailerFollowsStatusAndData)
{
    nmsg_monitor_msg m = monitor(201);
    std::vector<uint8_t> got = received(m);
    EXPECT_EQ(got[31] | got[32] << 8, 192);
    EXPECT_EQ(got.size(), 198u);
    nmsg_monitor_msg o;
    ASSERT_EQ(nmsg_udp_get_monitor_msg(got.data(), 198, &o), 198);
    EXPECT_EQ(o.status.len, 0u);
    EXPECT_EQ(o.data.len, 0u);
    EXPECT_EQ(o.data_off, 192);
    EXPECT_EQ(o.has_block, 0);
    // A trailer offset that does not end the body is refused.
    for (int delta : {-1, 1}) {
        std::vector<uint8_t> bad = got;
        bad[31] = static_cast<uint8_t>(192 + delta);
        EXPECT_EQ(nmsg_udp_get_monitor_msg(bad.data(), 198, &o), -6006) << delta;
    }
    // A block length other than 0 or 64.
    std::vector<uint8_t> bad = got;
    // Byte 192 is the first trailer byte, the block length; 63 is neither 0 nor 64.
    bad[192] = 63;
    EXPECT_EQ(nmsg_udp_get_monitor_msg(bad.data(), 198, &o), -6006);
    // Status text and data over their 16-bit room.
    std::string big(65536, 's');
    m.status = {big.data(), static_cast<uint32_t>(big.size())};
    std::vector<uint8_t> buf(70000 + 1024, 0);
    EXPECT_EQ(nmsg_udp_fill_monitor_msg(buf.data(), &m), -6124);
}

// The stated length is what was actually copied, not the d passed in. A null or empty text, or d
// of 0, gives 0 and a 138-byte message, while "abc" with d 3 gives 138 + 3 = 141.
TEST(CtlMsgGroupMonitor, DataLengthSaysWhatWasCopied)
{
    struct Case {
        const char *what;
        int32_t d;
        const char *data;
        int32_t total;
        int32_t stated;
    } cases[] = {
        {"empty text", 5, "", 138, 0},
        {"null text", 5, nullptr, 138, 0},
        {"no length", 0, "abc", 138, 0},
        {"data", 3, "abc", 141, 3},
    };
    for (const Case &c : cases) {
        // Filling the buffer with 0xCD first shows which bytes the fill wrote.
        std::vector<uint8_t> buf(256, 0xCD);
        const int32_t n = nmsg_udp_fill_gmon_msg(buf.data(), 218, 7, 1, 0, 2, nullptr, c.d, c.data);
        ASSERT_EQ(n, c.total) << c.what;
        ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), static_cast<uint32_t>(n)), 0) << c.what;
        int32_t stated;
        memcpy(&stated, buf.data() + 128, 4);
        EXPECT_EQ(stated, c.stated) << c.what;
        // Bytes 86 to 127 were zeroed, the sender name too.
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 70, buf.begin() + 128),
                  std::vector<uint8_t>(58, 0))
            << c.what;
        // Bytes 11–26 come out zero even though nullptr was passed, and bytes 27–30 hold -1.
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 11, buf.begin() + 27),
                  std::vector<uint8_t>(16, 0));
        int32_t env;
        memcpy(&env, buf.data() + 27, 4);
        EXPECT_EQ(env, -1);
        char data[8], blk[17];
        int32_t d = -1;
        // Starting f1, f2 and d at values the fill never sets proves that the get wrote them.
        uint8_t f1 = 9, f2 = 9;
        // With outputs given, the get returns 132 + stated: 128 bytes before the 4-byte data
        // length, then the data. With every output null and room 0, it returns 128.
        EXPECT_EQ(nmsg_udp_get_gmon_msg(buf.data(), static_cast<uint32_t>(n), nullptr, nullptr, &f1,
                                        &f2, blk, &d, data, 8),
                  132 + c.stated)
            << c.what;
        EXPECT_EQ(d, c.stated);
        EXPECT_EQ(f1, 0);
        EXPECT_EQ(f2, 1);
        EXPECT_EQ(nmsg_udp_get_gmon_msg(buf.data(), static_cast<uint32_t>(n), nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, 0),
                  128);
    }
    // Data larger than the receiver's room.
    std::vector<uint8_t> buf(256, 0);
    // Nine bytes of data against a room of 8 is refused rather than cut.
    const int32_t n = nmsg_udp_fill_gmon_msg(buf.data(), 218, 7, 1, 0, 2, nullptr, 9, "ninebytes");
    ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), static_cast<uint32_t>(n)), 0);
    char small[8];
    EXPECT_EQ(nmsg_udp_get_gmon_msg(buf.data(), static_cast<uint32_t>(n), nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, small, 8),
              -6006);
}

TEST(CtlMsgCommands, TextsTheReceiversRefuse)
{
    std::vector<uint8_t> buf(2048, 0);
    // An SQL command of 600 bytes travels whole.
    const std::string sql(600, 'q');
    // The SQL message is 70 bytes plus the text, so 600 bytes gives 670. The sender keeps the
    // whole text, but the receiver's slot refuses it, while 512 bytes (582 in all) is read back
    // with its terminator.
    ASSERT_EQ(nmsg_udp_fill_sql_msg(buf.data(), 1, 0, "m", 0, sql.c_str()), 670);
    char out[NMSG_SQL_TEXT_SLOT];
    EXPECT_EQ(nmsg_udp_get_dw_sql_msg(buf.data(), 670, nullptr, nullptr, nullptr, nullptr, out),
              -6006);
    const std::string sql512(512, 'q');
    ASSERT_EQ(nmsg_udp_fill_sql_msg(buf.data(), 1, 0, "m", 0, sql512.c_str()), 582);
    EXPECT_EQ(nmsg_udp_get_dw_sql_msg(buf.data(), 582, nullptr, nullptr, nullptr, nullptr, out), 0);
    EXPECT_EQ(std::string(out), sql512);

    // The suspend check's name is not cut: the receiver reports it.
    const uint64_t pairs[2] = {1, 2};
    const int32_t n = nmsg_udp_fill_check_suspend_msg(buf.data(), 225, 0, "m", 1,
                                                      "name_of_twenty_chars", 2, 1, pairs);
    // The total is 76 plus the 20-byte name plus two 8-byte pairs. The parse still returns 70, but
    // puts -6006 in status because the name does not fit the 17-byte room.
    ASSERT_EQ(n, 76 + 20 + 16);
    int32_t status = 1;
    char name[17];
    uint64_t p[2];
    EXPECT_EQ(nmsg_udp_parse_check_suspend_msg(buf.data(), static_cast<uint32_t>(n), nullptr,
                                               nullptr, nullptr, nullptr, name, nullptr, nullptr, p,
                                               1, &status),
              70);
    EXPECT_EQ(status, -6006);

    // A last-log-buffer name above 16 bytes, laid by hand.
    Bytes w;
    // The message is built by hand because the fill would shorten the name. After the head come an
    // i32 of 1, an i16 of 2, the 17-byte name behind a 16-bit length, a closing i16 of 0, and then
    // set_len.
    w.head(103, 0, "m").i32(1).i16(2).str16(std::string(17, 'n')).i16(0).set_len();
    EXPECT_EQ(nmsg_udp_mdw_get_last_log_buf_msg(w.b.data(), static_cast<uint32_t>(w.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr, name,
                                                nullptr, nullptr, 0),
              -6006);
    // The fill cuts it.
    EXPECT_EQ(nmsg_udp_mdw_fill_last_log_buf_msg(buf.data(), 103, 0, "m", 1, 2,
                                                 std::string(17, 'n').c_str(), 0, nullptr),
              90);
}

TEST(CtlMsgCommands, MemberListWithoutMembersKeepsItsTail)
{
    uint8_t buf[32];
    // With zero members and a null list, only the count and the three trailing values are written,
    // 4 + 4 + 4 + 1 = 13 bytes. A get with no room for members still reads the tail.
    ASSERT_EQ(nmsg_udp_fill_mraft_info(buf, 0, nullptr, -1, 2, 3), 13);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 13), Bytes().i32(0).i32(-1).i32(2).u8(3).b);
    int32_t n = 9, t1 = 0, t2 = 0;
    uint8_t t3 = 0;
    EXPECT_EQ(nmsg_udp_get_mraft_info(buf, 13, &n, nullptr, 0, &t1, &t2, &t3), 13);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(t1, -1);
    EXPECT_EQ(t2, 2);
    EXPECT_EQ(t3, 3);
}

TEST(CtlMsgCommands, ConfirmationLeavesTheRestOfItsBuffer)
{
    std::vector<uint8_t> buf(128, 0xCD);
    // The fill reports 128 bytes but writes only up to byte 83. The 18-character text is cut to 16
    // bytes at offset 64, bytes 84–127 keep their 0xCD, and the first 4 bytes are zero.
    ASSERT_EQ(nmsg_udp_fill_monitor_confirm_msg(buf.data(), 1, 46, "m", "0123456789abcdefXY", 5),
              128);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data() + 64), 16), "0123456789abcdef");
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 84, buf.end()), std::vector<uint8_t>(44, 0xCD));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 4), std::vector<uint8_t>(4, 0));
}

TEST(CtlMsgCommands, MppControlDataMustBeThere)
{
    std::vector<uint8_t> buf(128, 0);
    ASSERT_EQ(nmsg_udp_fill_mpp_ctl_info(buf.data(), 73, 0, "m", 20, 1), 90);
    int32_t d;
    // A get over the full 90 bytes succeeds, but one byte short is refused.
    EXPECT_EQ(nmsg_udp_get_mpp_ctl_info_len(buf.data(), 90, nullptr, nullptr, nullptr, &d, nullptr),
              0);
    EXPECT_EQ(nmsg_udp_get_mpp_ctl_info_len(buf.data(), 89, nullptr, nullptr, nullptr, &d, nullptr),
              -6006);
    // A negative data length is refused with -2206, and so is an update that states a count of 5
    // with null data.
    EXPECT_EQ(nmsg_udp_fill_mpp_ctl_info(buf.data(), 73, 0, "m", -1, 1), -2206);
    EXPECT_EQ(nmsg_udp_fill_mppctl_update_msg(buf.data(), 102, 0, "m", 1, 5, nullptr), -2206);
}

} // namespace
