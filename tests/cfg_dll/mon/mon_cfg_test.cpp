// The monitor's file wvmonitor.ini, read from the file and from a message.
#include <string.h>

#include <string>
#include <vector>

#include "mon_fixture.h"
#include "wv/mon_cfg.h"

namespace mon_cfg_test
{
namespace
{

using mon_test::with_line;

// The base monitor file has MON_ID = 1. GRP1 has two MON_DW_IP lines, the first with a takeover
// priority and the second without; GRP2 has one IPv6 address; M3 alone sets MON_VOTE_PRIORITY. The
// trailing numbers are the indexes passed to with_line.
const std::vector<std::string> kLines = {
    "MON_DW_CONFIRM = 1",                          // 0
    "MON_INST_NUM = 3",                            // 1
    "MON_ID = 1",                                  // 2
    "MON_NAME = mon",                              // 3
    "MON_HB_INTERVAL = 10",                        // 4
    "MON_BRO_INTERVAL = 20",                       // 5
    "MON_VOTE_INTERVAL = 30",                      // 6
    "MON_LOG_INTERVAL = 5",                        // 7
    "[GRP1]",                                      // 8
    "MON_INST_OGUID = 453331",                     // 9
    "MON_DW_IP = (3,10.0.0.1:5236/10.0.0.2:5236)", // 10
    "MON_DW_IP = 10.0.0.3:5236",                   // 11
    "[GRP2]",                                      // 12
    "MON_INST_OGUID = 453332",                     // 13
    "MON_DW_IP = [::1]:5237",                      // 14
    "[M1]",                                        // 15
    "MON_INST_ID = 1",                             // 16
    "MON_HOST = 10.0.1.1",                         // 17
    "MON_PORT = 6000",                             // 18
    "[M2]",                                        // 19
    "MON_INST_ID = 2",                             // 20
    "MON_HOST = 10.0.1.2",                         // 21
    "MON_PORT = 6000",                             // 22
    "[M3]",                                        // 23
    "MON_INST_ID = 3",                             // 24
    "MON_HOST = 10.0.1.3",                         // 25
    "MON_PORT = 6000",                             // 26
    "MON_VOTE_PRIORITY = 5",                       // 27
};

// Unlike the group monitor, the record here is a member passed to every call, so each test owns
// one, and teardown frees the lists it holds.
class MonCfg : public mon_test::MonDir
{
  protected:
    void TearDown() override
    {
        dwmon_cfg_sys_destroy(&sys_);
        MonDir::TearDown();
    }
    int32_t load(const std::string &text)
    {
        // The previous load is destroyed first, so each read starts from an empty record.
        dwmon_cfg_sys_destroy(&sys_);
        wvtest::write_file(file("wvmonitor.ini"), text);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int32_t rc = dwmon_cfg_sys_init(nullptr, &sys_, file("wvmonitor.ini").c_str());
        said_ = testing::internal::GetCapturedStdout();
        said_ += testing::internal::GetCapturedStderr();
        return rc;
    }
    // Feeds the same text as an in-memory buffer with an explicit length instead of a file, so no
    // terminating NUL is relied on.
    int32_t load_msg(const std::string &text)
    {
        dwmon_cfg_sys_destroy(&sys_);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int32_t rc = dwmon_cfg_sys_init_by_msg(nullptr, &sys_, text.data(), uint32_t(text.size()));
        said_ = testing::internal::GetCapturedStdout();
        said_ += testing::internal::GetCapturedStderr();
        return rc;
    }

    // Zero-initialised, so the destroy at the start of the first load sees no lists.
    dwmon_cfg_sys sys_{};
    std::string said_;
};

std::string base()
{
    // Index 99 lies past the 28 lines of kLines, so the file is read as listed.
    return with_line(kLines, 99, "");
}

TEST_F(MonCfg, ReadsGroupsInstancesAndLines)
{
    // The file reader and the message loader get the same text and must build the same record.
    for (int by_msg = 0; by_msg < 2; ++by_msg) {
        SCOPED_TRACE(by_msg);
        ASSERT_EQ(by_msg ? load_msg(base()) : load(base()), 0) << said_;
        EXPECT_EQ(sys_.grp_count, 2);
        EXPECT_EQ(sys_.inst_count, 3);
        dwmon_grp_cfg *g = sys_.grp_first;
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->name, "GRP1");
        EXPECT_EQ(g->inst_oguid, 453331);
        ASSERT_EQ(g->dw_ip_num, 2);
        EXPECT_EQ(g->dw_ips[0].priority, 3);
        ASSERT_EQ(g->dw_ips[0].addr_num, 2);
        EXPECT_STREQ(g->dw_ips[0].hosts[1], "10.0.0.2");
        EXPECT_EQ(g->dw_ips[0].ports[1], 5236);
        // The second MON_DW_IP line has no "(p," prefix and so gets DWMON_DEFAULT_PRIORITY.
        EXPECT_EQ(g->dw_ips[1].priority, DWMON_DEFAULT_PRIORITY);
        EXPECT_STREQ(g->next->dw_ips[0].hosts[0], "::1");
        dwmon_inst_cfg *m3 = sys_.inst_last;
        EXPECT_STREQ(m3->name, "M3");
        EXPECT_EQ(m3->vote_priority, 5);
        // Instances without MON_VOTE_PRIORITY get 1.
        EXPECT_EQ(sys_.inst_first->vote_priority, 1);
        // Names are looked up without regard to case, across both groups and instances.
        EXPECT_EQ(dwmon_cfg_find_by_name(&sys_, "grp2"), g->next);
        EXPECT_EQ(dwmon_cfg_find_by_name(&sys_, "m1"), sys_.inst_first);
        EXPECT_EQ(sys_.vote_interval, 30u);
        // 20 is below the vote interval of 30, so it is kept as configured.
        EXPECT_EQ(sys_.bro_interval, 20);
        EXPECT_EQ(dwmon_check_ip_port_exist(&sys_, "10.0.0.3", 5236), 1);
        EXPECT_EQ(dwmon_check_ip_port_exist(&sys_, "10.0.0.3", 5237), 0);
    }
}

// Each case changes one line; the file and the message give the same code
// unless told otherwise (msg).
TEST_F(MonCfg, OneLineMutations)
{
    struct {
        // Replacement line. MON_DW_IP ports run up to 65534: 65535 and 70000 are refused, as is a
        // 65-character host.
        size_t line;
        // Section names of groups and instances share one namespace and are compared without
        // regard to case. [m1] in place of [GRP2] clashes with the later [M1], which the message
        // names; [database] is reserved.
        std::string text;
        // MON_INST_NUM must be odd, within 1..5, and not above the number of instance sections, so
        // 5 against three sections fails.
        int32_t code;
        // MON_LOG_INTERVAL reads 010 as octal 8 and 0x100 as 256, both accepted. 09 is no valid
        // octal number, and 99999999999 is out of range.
        const char *said;
        // Expected code from the message loader. It differs from code only for a group key inside
        // an instance section.
        int32_t msg;
    } cases[] = {
        {1, "MON_INST_NUM = 4", -803, "MON_INST_NUM must be odd!\n", -803},
        {1, "MON_INST_NUM = 7", -803, "MON_INST_NUM is invalid(must between 1~5)!\n", -803},
        {1, "MON_INST_NUM = 5", -803, "total instance number(3) is less than it", -803},
        {0, "MON_DW_CONFIRM = 0", -803, "Current monitor must be in CONFIRM mode", -803},
        {0, "MON_DW_CONFIRM = 2", -803, "MON_DW_CONFIRM must be 0 or 1!\n", -803},
        {2, "MON_ID = 4", -803, "Invalid MON_ID(4). No such inst!.\n", -803},
        {3, "-", -803, "Invalid MON_NAME. MON_NAME must configurated", -803},
        {3, "MON_NAME = " + std::string(17, 'n'), -803, "MON_NAME is invalid!\n", -803},
        {4, "-", -803, "MON_HB_INTERVAL must configurated", -803},
        {6, "-", -803, "Invalid MON_VOTE_INTERVAL(0)", -803},
        {6, "MON_VOTE_INTERVAL = 3600001", -803,
         "MON_VOTE_INTERVAL is invalid(must between 10~3600000)", -803},
        {6, "MON_VOTE_INTERVAL = 3600000", 0, "", 0},
        {7, "MON_LOG_INTERVAL = 3", -803, "(must be 0 or 1 or 5~3600)", -803},
        {7, "MON_LOG_INTERVAL = 0", 0, "", 0},
        {7, "MON_LOG_INTERVAL = 1", 0, "", 0},
        {7, "MON_LOG_INTERVAL = 010", 0, "", 0}, // a leading 0 reads octal: 8
        {7, "MON_LOG_INTERVAL = 0x100", 0, "", 0},
        {7, "MON_LOG_INTERVAL = 09", -803, "", -803},
        {7, "MON_LOG_INTERVAL = 99999999999", -803, "", -803},
        {7, "MON_UDP_PORT = 5000", -803, "unrecognized characters", -803},
        {10, "MON_DW_IP = (9,10.0.0.1:5236)", -803, "Invalid MON_DW_IP value: (9,10.0.0.1:5236)!\n",
         -803},
        {10, "MON_DW_IP = (3,10.0.0.1:5236", -803, "Invalid MON_DW_IP value", -803},
        {10, "MON_DW_IP = (3,)", -803, "Invalid MON_DW_IP value", -803},
        {10, "MON_DW_IP = [::1:5236", -803, "Invalid MON_DW_IP value: [::1:5236!\n", -803},
        {10, "MON_DW_IP = 10.0.0.1:70000", -803, "Invalid MON_DW_IP value", -803},
        {10, "MON_DW_IP = 10.0.0.1:65535", -803, "Invalid MON_DW_IP value", -803},
        {10, "MON_DW_IP = 10.0.0.1:65534", 0, "", 0},
        {10, "MON_DW_IP = " + std::string(65, 'h') + ":1", -803, "Invalid MON_DW_IP value", -803},
        {10, "MON_DW_IP = 10.0.0.9:1/10.0.0.9:1", -803, "Configured same ip:port[10.0.0.9:1]!\n",
         -803},
        {14, "MON_DW_IP = 10.0.0.3:5236", -803, "Configured same ip:port[10.0.0.3:5236]!\n", -803},
        {13, "MON_INST_OGUID = 453331", -803, "same INST_OGUID value in different group", -803},
        {13, "MON_INST_OGUID = 2147483648", -803, "MON_INST_OGUID must between 0 and 2147483647",
         -803},
        {12, "[grp1]", -801, "subname [grp1] is duplicated", -801},
        {12, "[m1]", -801, "subname [M1] is duplicated", -801},
        {12, "[database]", -803, "cannot use same string which was used in wvmonitor command",
         -803},
        {12, "[" + std::string(17, 'g') + "]", -803, "empty or length more than 16", -803},
        {15, "[GRP1]", -801, "duplicated", -801},
        {18, "MON_PORT = 1023", -803, "MON_PORT is invalid(must between 1024~65534)!\n", -803},
        {21, "MON_HOST = 10.0.1.1", -803, "same MON_HOST and MON_PORT", -803},
        {21, "MON_HOST = " + std::string(65, 'h'), -803, "Invalid MON_HOST in [M2]", -803},
        {20, "MON_INST_ID = 1", -803, "same MON_INST_ID value", -803},
        {20, "MON_INST_ID = 10", -803, "MON_INST_ID must between 1 and 9!\n", -803},
        {20, "-", -803, "Invalid MON_INST_ID in [M2]!\n", -803},
        {27, "MON_VOTE_PRIORITY = 10", -803, "MON_VOTE_PRIORITY must between 1 and 9", -803},
        {27, "MON_FOO = 1", -802, "", -802},
        // A group key in an instance section: the reader refuses it, the
        // message loader passes over it.
        {27, "MON_DW_IP = 10.0.9.9:1", -802, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = with_line(kLines, c.line, c.text);
        EXPECT_EQ(load(text), c.code);
        EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
        // A failed file read leaves no group, instance or count behind.
        if (c.code != 0) {
            EXPECT_EQ(sys_.grp_first, nullptr);
            EXPECT_EQ(sys_.inst_first, nullptr);
            EXPECT_EQ(sys_.grp_count, 0);
        }
        EXPECT_EQ(load_msg(text), c.msg);
        if (c.msg != 0) {
            // Message failures add a line telling where reading stopped.
            EXPECT_NE(said_.find("Read ini msg error in line "), std::string::npos) << said_;
            EXPECT_EQ(sys_.inst_first, nullptr);
        }
    }
}

TEST_F(MonCfg, WithoutInstancesTheDefaultOne)
{
    // Indexes 0 to 14 keep the globals and both groups but drop every instance section.
    std::vector<std::string> lines(kLines.begin(), kLines.begin() + 15);
    lines[1] = "MON_INST_NUM = 1";
    lines[5] = "MON_BRO_INTERVAL = 600";
    ASSERT_EQ(load(with_line(lines, 99, "")), 0) << said_;
    ASSERT_EQ(sys_.inst_count, 1);
    // With MON_INST_NUM = 1 and no instance section, one default instance named MON0 is made, with
    // no host and port 0.
    EXPECT_STREQ(sys_.inst_first->name, "MON0");
    EXPECT_STREQ(sys_.inst_first->host, "");
    EXPECT_EQ(sys_.inst_first->port, 0);
    // In this case the record holds 100 and 300, not the file's 600 and 30.
    EXPECT_EQ(sys_.bro_interval, 100);
    EXPECT_EQ(sys_.vote_interval, 300u);
    // Without instances and MON_INST_NUM above 1 the count cannot be met.
    lines[1] = "MON_INST_NUM = 3";
    EXPECT_EQ(load(with_line(lines, 99, "")), -803);
    // There are no instance sections against MON_INST_NUM = 3.
    EXPECT_NE(said_.find("total instance number(0) is less than it"), std::string::npos);
}

TEST_F(MonCfg, BroadcastIntervalFollowsTheVote)
{
    std::vector<std::string> lines = kLines;
    lines[5] = "MON_BRO_INTERVAL = 600";
    lines[6] = "MON_VOTE_INTERVAL = 20";
    ASSERT_EQ(load(with_line(lines, 99, "")), 0) << said_;
    // The broadcast interval of 600 is lowered to the vote interval of 20.
    EXPECT_EQ(sys_.bro_interval, 20);
}

TEST_F(MonCfg, LimitsOfTheRecord)
{
    // 17 addresses on one line; 34 lines in a group; 129 groups.
    std::string addrs;
    for (int i = 0; i < 17; ++i) {
        addrs += (i ? "/" : "") + std::string("10.1.0.") + std::to_string(i) + ":1";
    }
    // Index 11 is GRP1's second MON_DW_IP, and seventeen addresses on it are refused.
    EXPECT_EQ(load(with_line(kLines, 11, "MON_DW_IP = " + addrs)), -803);
    // Dropping the text after the last '/' leaves sixteen addresses, which are accepted.
    std::string sixteen = addrs.substr(0, addrs.rfind('/'));
    EXPECT_EQ(load(with_line(kLines, 11, "MON_DW_IP = " + sixteen)), 0) << said_;
    EXPECT_EQ(sys_.grp_first->dw_ips[1].addr_num, 16);

    // Keeps the globals, [GRP1] and its OGUID, adds 34 MON_DW_IP lines, then restores GRP2 and the
    // instances from index 12 on.
    std::vector<std::string> lines(kLines.begin(), kLines.begin() + 10);
    for (int i = 0; i < 34; ++i) {
        lines.push_back("MON_DW_IP = 10.2.0." + std::to_string(i) + ":1");
    }
    lines.insert(lines.end(), kLines.begin() + 12, kLines.end());
    // Index 999 changes nothing, so the 34 lines in one group are what fails.
    EXPECT_EQ(load(with_line(lines, 999, "")), -803);
    EXPECT_NE(said_.find("at most 33 MON_DW_IP"), std::string::npos) << said_;

    // MON_INST_NUM = 1 needs no instance section, and each group gets its own OGUID and port, so
    // only the group count can fail.
    std::string many = "MON_INST_NUM = 1\n";
    for (int i = 0; i < 129; ++i) {
        many += "[G" + std::to_string(i) + "]\nMON_INST_OGUID = " + std::to_string(i) +
                "\nMON_DW_IP = 10.3.0.1:" + std::to_string(i + 1) + "\n";
    }
    EXPECT_EQ(load(many), -803);
    EXPECT_NE(said_.find("Group num cannot be more than 128 in wvmonitor.ini!\n"),
              std::string::npos);
    // Cutting before [G128] leaves G0..G127, exactly 128 groups.
    EXPECT_EQ(load(many.substr(0, many.find("[G128]"))), 0) << said_;
    EXPECT_EQ(sys_.grp_count, 128);
}

TEST_F(MonCfg, ALoadFreesTheListsOfTheLastOne)
{
    // Loaded again and again into one record without destroying it in
    // between: the lists of each load go back (the sanitizer tree would
    // report them lost otherwise), and the record holds the last load only.
    wvtest::write_file(file("wvmonitor.ini"), base());
    // Each round reads the file and then the message into the same record, with no destroy in
    // between.
    for (int i = 0; i < 3; ++i) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, file("wvmonitor.ini").c_str()), 0);
        ASSERT_EQ(dwmon_cfg_sys_init_by_msg(nullptr, &sys_, base().data(), uint32_t(base().size())),
                  0);
        testing::internal::GetCapturedStderr();
    }
    int32_t groups = 0;
    for (dwmon_grp_cfg *g = sys_.grp_first; g != nullptr; g = g->next) {
        ++groups;
    }
    // The list holds exactly grp_count groups, not a sum over the rounds.
    EXPECT_EQ(groups, sys_.grp_count);
    ASSERT_EQ(load(base()), 0);
    EXPECT_EQ(sys_.grp_count, groups);
}

TEST_F(MonCfg, MissingPathOrGroups)
{
    // A null path and an empty path both give EC_DWMON_NO_PATH.
    EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, nullptr), EC_DWMON_NO_PATH);
    EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, ""), EC_DWMON_NO_PATH);
    // A file with globals only has no group.
    EXPECT_EQ(load("MON_DW_CONFIRM = 1\n"), -803);
    EXPECT_NE(said_.find("Group num cannot be less than 1 in wvmonitor.ini!\n"), std::string::npos);
    // A group without any address is refused.
    EXPECT_EQ(load("[G]\nMON_INST_OGUID = 1\n"), -803);
    EXPECT_NE(said_.find("Group(G) must configure at least one MON_DW_IP!\n"), std::string::npos);
}

TEST_F(MonCfg, MessageIsReadWithinItsLength)
{
    std::string text = base();
    // Cut before the instance sections: what is left has no instance.
    size_t cut = text.find("[M1]");
    // Appends a NUL and 21 more bytes, 22 in all. cut was taken before this, so it still marks
    // [M1].
    text += std::string("\0garbage after the end", 22);
    EXPECT_EQ(load_msg(text.substr(0, cut)), -803);
    EXPECT_NE(said_.find("total instance number(0)"), std::string::npos) << said_;
    // The length of base() ends the read before the NUL and the garbage, so the load succeeds.
    EXPECT_EQ(dwmon_cfg_sys_init_by_msg(nullptr, &sys_, text.data(), uint32_t(base().size())), 0);
    EXPECT_EQ(load_msg("[]\nMON_DW_IP = 1.1.1.1:1\n"), -803);
    EXPECT_NE(said_.find("Invalid [group_name], empty or length more than 16!\n"),
              std::string::npos);
    EXPECT_NE(said_.find("Read ini msg error in line 1, code(-803)\n"), std::string::npos);
    // A key without '=' is refused.
    EXPECT_EQ(load_msg("MON_DW_CONFIRM\n"), -803);
    EXPECT_NE(said_.find("Invalid config para.\n"), std::string::npos);
}

TEST(MonDwIp, TakeoverPriorityAndAddresses)
{
    struct {
        const char *in;
        int32_t code, priority;
        // A leading "(p," sets the priority and is stripped along with the closing parenthesis,
        // and surrounding blanks are ignored. A plain list gets 8. p of 0 or 9, a missing
        // parenthesis, a non-digit or an empty list are refused.
        const char *addrs;
    } cases[] = {
        {"(3,10.0.0.1:5236/10.0.0.2:5236)", 0, 3, "10.0.0.1:5236/10.0.0.2:5236"},
        {"  (1,a:1)  ", 0, 1, "a:1"},
        {"10.0.0.1:5236", 0, 8, "10.0.0.1:5236"},
        {"(9,10.0.0.1:5236)", -803, 0, ""},
        {"(0,a:1)", -803, 0, ""},
        {"(3,10.0.0.1:5236", -803, 0, ""},
        {"(3a,1:1)", -803, 0, ""},
        {"(3,)", -803, 0, ""},
        {"(a:1", -803, 0, ""},
        {"a:1)", -803, 0, ""},
        {"a", -803, 0, ""},
    };
    for (const auto &c : cases) {
        char out[64] = {};
        int32_t p = 0;
        EXPECT_EQ(dwmon_cfg_get_takeover_priority(c.in, out, &p), c.code) << c.in;
        if (c.code == 0) {
            EXPECT_EQ(p, c.priority) << c.in;
            EXPECT_STREQ(out, c.addrs);
        }
    }
    struct {
        const char *in;
        int32_t code;
        const char *host;
        // An unbracketed address splits at its last ':', so fe80::1:22 gives host fe80::1 and port
        // 22. Ports 0 and 65534 are accepted, 65535 is refused, and 000001 is refused despite its
        // value of 1.
        uint16_t port;
    } addrs[] = {
        {"[::1]:5236", 0, "::1", 5236},
        {"host:0", 0, "host", 0},
        {"fe80::1:22", 0, "fe80::1", 22},
        {"h:65534", 0, "h", 65534},
        {"h:65535", -803, "", 0},
        {"h:70000", -803, "", 0},
        {"h:000001", -803, "", 0},
        {"h:", -803, "", 0},
        {":1", -803, "", 0},
        {"h", -803, "", 0},
        {"h:1a", -803, "", 0},
        {"[::1:5236", -803, "", 0},
        {"[zz]:1", -803, "", 0},
    };
    for (const auto &a : addrs) {
        char host[DWMON_HOST_MAX + 1] = {};
        uint16_t port = 7;
        EXPECT_EQ(dwmon_cfg_split_ip_port(a.in, host, &port), a.code) << a.in;
        if (a.code == 0) {
            EXPECT_STREQ(host, a.host);
            EXPECT_EQ(port, a.port);
        }
    }
    // Splitting only; the pieces are not checked as addresses here.
    char parts[DWMON_MAX_ADDR][DWMON_PATH_MAX + 1];
    int32_t n = -1;
    // An empty string yields no parts.
    EXPECT_EQ(dwmon_cfg_get_ip_port_str("", &n, parts), 0);
    EXPECT_EQ(n, 0);
    // Splitting at '/' keeps empty pieces: "a:1//b:2" gives three parts with an empty one in the
    // middle.
    EXPECT_EQ(dwmon_cfg_get_ip_port_str("a:1//b:2", &n, parts), 0);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(parts[1], "");
}

} // namespace
} // namespace mon_cfg_test
