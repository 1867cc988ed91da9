// The group monitor's file wvgrpmon.ini: reading, checks, start commands,
// instance order, run-time groups and the rendering as text.
#include <string.h>

#include <string>
#include <vector>

#include "mon_fixture.h"
#include "wv/gmon_cfg.h"

namespace gmon_cfg_test
{
namespace
{

using mon_test::with_line;

const std::vector<std::string> kLines = {
    "MON_DW_CONFIRM = 1",                             // 0
    "MON_INST_NUM = 3",                               // 1
    "MON_ID = 2",                                     // 2
    "MON_NAME = gmon",                                // 3
    "MON_HB_INTERVAL = 10",                           // 4
    "MON_BRO_INTERVAL = 60",                          // 5
    "MON_VOTE_INTERVAL = 30",                         // 6
    "GMON_STARTUP_CMD = /opt/bin/wvmonitor /opt/cfg", // 7
    "[G1]",                                           // 8
    "MON_INST_OGUID = 100",                           // 9
    "MON_MID = 1",                                    // 10
    "MON_DW_IP = (3,10.0.0.1:5236/10.0.0.2:5236)",    // 11
    "MON_RAFT_PORT = 7001:7002:7003",                 // 12
    "MON_RAFT_PRIORITY = 1:2:3",                      // 13
    "[G2]",                                           // 14
    "MON_INST_OGUID = 200",                           // 15
    "MON_MID = 2",                                    // 16
    "MON_DW_IP = [::1]:5236",                         // 17
    "MON_RAFT_PORT = 7101:7102:7103",                 // 18
    "MON_STARTUP_CMD = Service wvmonitor start",      // 19
    "[I3]",                                           // 20
    "MON_INST_ID = 3",                                // 21
    "MON_HOST = 10.0.1.3",                            // 22
    "GMON_INST_PORT = 6003",                          // 23
    "[I1]",                                           // 24
    "MON_INST_ID = 1",                                // 25
    "MON_HOST = 10.0.1.1",                            // 26
    "GMON_INST_PORT = 6001",                          // 27
    "[I2]",                                           // 28
    "MON_INST_ID = 2",                                // 29
    "MON_HOST = 10.0.1.2",                            // 30
    "GMON_INST_PORT = 6002",                          // 31
};

// Each test reads into the one record returned by gmon_cfg_sys_get, which the whole process
// shares. Teardown destroys it so that the next test does not start with this test's groups and
// instances.
class GmonCfg : public mon_test::MonDir
{
  protected:
    void TearDown() override
    {
        gmon_cfg_sys_destroy(gmon_cfg_sys_get());
        MonDir::TearDown();
    }
    // Writes the text as wvgrpmon.ini in the test directory and reads it back. What the reader
    // prints goes into said_, stdout first and then stderr, because the cases check error text
    // that may come on either stream.
    int32_t load(const std::string &text)
    {
        wvtest::write_file(file("wvgrpmon.ini"), text);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int32_t rc = gmon_cfg_sys_init(nullptr, file("wvgrpmon.ini").c_str());
        said_ = testing::internal::GetCapturedStdout();
        said_ += testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string render()
    {
        // 64 KiB is well above what the base file renders to, and the returned string ends at the
        // first NUL.
        std::vector<char> buf(1 << 16);
        EXPECT_EQ(gmon_cfg_sys_write_to_rec(buf.data(), uint32_t(buf.size())), 0);
        return buf.data();
    }
    // The captured output of the most recent load.
    std::string said_;
};

std::string base()
{
    // Index 99 lies past the 32 lines of kLines, so the file is written as listed.
    return with_line(kLines, 99, "");
}

TEST_F(GmonCfg, ReadsChecksAndResolves)
{
    ASSERT_EQ(load(base()), 0) << said_;
    gmon_cfg_sys_t *sys = gmon_cfg_sys_get();
    EXPECT_EQ(sys->grp_num, 2u);
    // Ordered by MON_INST_ID; GMON_PORT is the own instance's port.
    std::vector<int32_t> ids;
    // Instances form a singly linked list that runs from inst_first through next.
    for (gmon_inst *i = sys->inst_first; i != nullptr; i = i->next) {
        ids.push_back(i->inst_id);
    }
    // The file lists I3 first, yet the list comes out as 1, 2, 3.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(sys->inst_last->inst_id, 3);
    EXPECT_EQ(sys->gmon_port, 6002);
    EXPECT_EQ(gmon_cfg_get_self_id(), 2u);
    // The file says 60, but the vote interval is 30, so the broadcast interval is lowered to 30.
    EXPECT_EQ(sys->bro_interval, 30);
    gmon_grp *g1 = sys->grp_first, *g2 = g1->next;
    // The "(3," prefix of G1's MON_DW_IP gives takeover priority 3, and the two slash-separated
    // addresses give addr_num 2.
    EXPECT_EQ(g1->dw[0].takeover_prio, 3);
    EXPECT_EQ(g1->dw[0].addr_num, 2u);
    // The brackets are stripped from "[::1]:5236" and the host is flagged as IPv6.
    EXPECT_STREQ(g2->dw[0].hosts[0], "::1");
    EXPECT_EQ(g2->dw[0].is_ipv6[0], 1);
    // G1 has no command of its own, so the GMON_STARTUP_CMD text gets " MON_TYPE=1 GMON_PORT=6002
    // OGUID=100" appended: the port comes from the own instance and the OGUID from the group.
    EXPECT_STREQ(g1->start_cmd, "/opt/bin/wvmonitor /opt/cfg MON_TYPE=1 GMON_PORT=6002 OGUID=100");
    EXPECT_EQ(g1->is_monitor_cmd, 1);
    // G2's own command is kept word for word and is not marked a monitor command, so nothing is
    // appended to it.
    EXPECT_STREQ(g2->start_cmd, "Service wvmonitor start");
    EXPECT_EQ(g2->is_monitor_cmd, 0);
    // Lookup ignores case, so "i2" finds section I2, the second entry in the sorted list.
    EXPECT_EQ(gmon_cfg_find_by_name(sys, "i2"), sys->inst_first->next);
}

TEST_F(GmonCfg, OneLineMutations)
{
    // Each case swaps the kLines entry at index line for text, then expects the load's code and a
    // piece of its output; an empty said matches any output.
    struct {
        size_t line;
        // Replacement line. For example, MON_RAFT_PORT = 7001:7102:7003 is refused because 7102 is
        // already G2's, and 6001:7002:7003 because 6001 is I1's GMON_INST_PORT.
        std::string text;
        // Expected return: -803 for a bad value, -801 for a duplicated section name, -802 for an
        // unknown key, and 0 when the change is accepted.
        int32_t code;
        // Substring expected in said_. The OGUID cases show how the numbers read: 0100 clashes
        // with G1's 100, so a leading zero stays decimal; 0x64 is hex 100 and clashes too; 0x100
        // is 256 and is accepted.
        const char *said;
    } cases[] = {
        {1, "MON_INST_NUM = 4", -803, "MON_INST_NUM must be odd!\n"},
        {12, "MON_RAFT_PORT = 7001:7002", -803,
         "Invalid MON_RAFT_PORT in [G1], MON_INST_NUM is 3!\n"},
        {12, "MON_RAFT_PORT = 7001:7102:7003", -803, "has been conflicted with which in"},
        {12, "MON_RAFT_PORT = 6001:7002:7003", -803,
         "Invalid MON_RAFT_PORT in [G1], conflict with GMON_INST_PORT value(6001)!\n"},
        {12, "MON_RAFT_PORT = 7001:80:7003", -803, "Invalid MON_RAFT_PORT value: 7001:80:7003!\n"},
        {13, "MON_RAFT_PRIORITY = 1:2", -803,
         "Invalid MON_RAFT_PRIORITY in [G1], MON_INST_NUM is 3!\n"},
        {13, "MON_RAFT_PRIORITY = 1:2:10", -803, "Invalid MON_RAFT_PRIORITY value"},
        {14, "[Global]", -803, "cannot use same string which was used in wvgrpmon command"},
        {14, "[ state ]", -803, "cannot use same string"},
        {14, "[g1]", -801, "subname [g1] is duplicated in "},
        {17, "MON_DW_IP = 10.0.0.2:5236", -803, "Configured same ip:port[10.0.0.2:5236]!\n"},
        {17, "MON_DW_IP = localhost:5236", -803, "Invalid MON_DW_IP value: localhost:5236!\n"},
        {17, "MON_DW_IP = 10.0.0.5:70000", -803, "Invalid MON_DW_IP value"},
        {17, "MON_DW_IP = 1.1.1.1:1/1.1.1.2:1/1.1.1.3:1/1.1.1.4:1/1.1.1.5:1", -803,
         "Invalid MON_DW_IP value"},
        {17, "MON_DW_IP = 1.1.1.1:1/1.1.1.2:1/1.1.1.3:1/1.1.1.4:1", 0, ""},
        {10, "-", -803,
         "Invalid MON_MID in group[G1]. MON_MID must be configurated if MON_INST_NUM > 1!\n"},
        {16, "MON_MID = 1", -803, "Can not configure same MON_MID[1] value in different group!.\n"},
        {16, "MON_MID = abc", -803, "This configuration para should be integer.\n"},
        {15, "MON_INST_OGUID = 0100", -803,
         "Can not configure same INST_OGUID[100] value in different group!.\n"},
        {15, "MON_INST_OGUID = 0x64", -803, "same INST_OGUID[100]"},
        {15, "MON_INST_OGUID = 0x100", 0, ""},
        {19, "MON_STARTUP_CMD = " + std::string(257, 'c'), -803, "Value is overlength.\n"},
        {19, "FOO = 1", -802, "Invalid configuration para.\n"},
        {19, "MON_PORT = 5000", -802, ""},
        {3, "-", -803, "MON_NAME must be configured.\n"},
        {6, "-", -803, "Invalid MON_VOTE_INTERVAL(0). MON_VOTE_INTERVAL must configurated"},
        {2, "MON_ID = 4", -803, "Invalid MON_ID(4). No such inst!.\n"},
        {7, "-", -803,
         "Must configure GMON_STARTUP_CMD when MON_STARTUP_CMD is not configured!.\n"},
        {29, "MON_INST_ID = 1", -803,
         "Can not configure same MON_INST_ID value in different inst!.\n"},
        {31, "-", -803, "Invalid GMON_INST_PORT in [I2]!\n"},
        {31, "GMON_INST_PORT = 1023", -803,
         "GMON_INST_PORT is invalid(must between 1024~65534)!\n"},
        {28, "-", -803, "must equal to the number of instances configured"},
        {0, "MON_DW_TCP_PORT = 5000", -803,
         "Invalid [group_name] or the file contains unrecognized characters!\n"},
        // A group key outside any group is passed over.
        {0, "MON_LOG_PATH = /tmp", 0, ""},
        {0, "GMON_RESTART_INTERVAL = 86400", 0, ""},
        {0, "GMON_RESTART_INTERVAL = 2", -803,
         "GMON_RESTART_INTERVAL value is invalid(must be 3~86400)!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        // Every case writes and reads a fresh file that differs from the base in that one line
        // only.
        EXPECT_EQ(load(with_line(kLines, c.line, c.text)), c.code);
        EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
        // A refused file leaves nothing half-loaded: after any non-zero code both lists are empty
        // again.
        if (c.code != 0) {
            EXPECT_EQ(gmon_cfg_sys_get()->grp_first, nullptr);
            EXPECT_EQ(gmon_cfg_sys_get()->inst_first, nullptr);
        }
    }
}

TEST_F(GmonCfg, SingleMonitor)
{
    // A single-monitor file has no MON_INST_NUM and no instance sections, so GMON_PORT supplies
    // the port. G1's own command is treated as a monitor command, as the appended port 6000 and
    // OGUID 1 show.
    const std::string text = "MON_NAME = one\n"
                             "GMON_PORT = 6000\n"
                             "MON_BRO_INTERVAL = 60\n"
                             "[G1]\n"
                             "MON_INST_OGUID = 1\n"
                             "MON_DW_IP = 10.0.0.1:5236\n"
                             "MON_STARTUP_CMD = /bin/wvmonitor\n";
    ASSERT_EQ(load(text), 0) << said_;
    // An unset vote interval takes the broadcast interval down with it.
    EXPECT_EQ(gmon_cfg_sys_get()->bro_interval, 0);
    EXPECT_STREQ(gmon_cfg_sys_get()->grp_first->start_cmd,
                 "/bin/wvmonitor MON_TYPE=1 GMON_PORT=6000 OGUID=1");
    // A raft port equal to GMON_PORT is refused.
    EXPECT_EQ(load(text + "MON_RAFT_PORT = 6000\n"), -803);
    EXPECT_NE(said_.find("Can not configure same GMON_PORT or GMON_INST_PORT with MON_RAFT_PORT "
                         "value(6000)!\n"),
              std::string::npos);
    // Two raft ports do not match the single implied instance.
    EXPECT_EQ(load(text + "MON_RAFT_PORT = 7000:7001\n"), -803);
    // Without GMON_PORT and without instances, the single monitor has no port to use.
    EXPECT_EQ(load("MON_NAME = one\n[G1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\n"), -803);
    EXPECT_NE(said_.find("Must configure GMON_PORT when MON_INST_NUM <= 1.\n"), std::string::npos);
    // A command too long once resolved is refused, not cut.
    std::string cmd(240, 'x');
    EXPECT_EQ(load(text + "[G2]\nMON_INST_OGUID = 2\nMON_DW_IP = 10.0.0.2:1\nMON_STARTUP_CMD = " +
                   cmd + " wvmonitor\n"),
              -803);
    // An empty path gets its own code, EC_GMON_NO_PATH, rather than the -803 of the content
    // checks.
    EXPECT_EQ(gmon_cfg_sys_init(nullptr, ""), EC_GMON_NO_PATH);
}

TEST_F(GmonCfg, RenderedTextReadsBackTheSame)
{
    ASSERT_EQ(load(base()), 0) << said_;
    std::string first = render();
    // Each rendered entry is a tab, the key padded to 20 characters, " = ", the value and eight
    // trailing spaces. MON_DW_IP keeps its "(3," prefix as written.
    EXPECT_NE(first.find("\tMON_DW_IP            = (3,10.0.0.1:5236/10.0.0.2:5236)        \n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\tMON_DW_IP            = [::1]:5236        \n"), std::string::npos);
    EXPECT_NE(first.find("\tMON_RAFT_PORT        = 7001:7002:7003        \n"), std::string::npos);
    // rfind from position 0 only matches at the start, so this checks the header and the first
    // global entry.
    EXPECT_EQ(first.rfind("#grpmon configuration file\n\n\tMON_DW_CONFIRM       = 1        \n", 0),
              0u);
    // Reading the rendered text back and rendering it again gives the same bytes, so every value
    // written is one the reader accepts.
    ASSERT_EQ(load(first), 0) << said_;
    EXPECT_EQ(render(), first);
    // A buffer one byte short gets nothing.
    std::vector<char> small(first.size(), 'x');
    EXPECT_EQ(gmon_cfg_sys_write_to_rec(small.data(), uint32_t(small.size())), EC_GMON_TEXT_SMALL);
    EXPECT_EQ(small[0], '\0');
}

TEST_F(GmonCfg, RunTimeGroups)
{
    ASSERT_EQ(load(base()), 0) << said_;
    // This group passes every check: its name, OGUID 300 and MON_MID 3 are unused, its address is
    // new, and its raft ports clear G1, G2 and the instance ports.
    const std::string good = "GROUP_NAME=g3 MON_INST_OGUID=300 MON_MID=3 MON_DW_IP=10.0.0.9:5236 "
                             "MON_RAFT_PORT=7201:7202:7203";
    struct {
        std::string text;
        int32_t code;
        const char *err;
    } cases[] = {
        {"GROUP_NAME=g2", -803, "Invalid configuration format.\n"},
        {"GROUP_NAME=g3 MON_NAME=x", -803, "Only allow configure group info!\n"},
        {"MON_MID=3 GROUP_NAME=g3", -803, "The first configuration item should be GROUP_NAME!\n"},
        {"=x", -803, "Invalid configuration format.\n"},
        {"GROUP_NAME=G1 MON_INST_OGUID=1", -801, "subname [G1] is duplicated in f.\n"},
        {"GROUP_NAME=g3 MON_INST_OGUID=100 MON_MID=3 MON_DW_IP=10.0.0.9:5236 "
         "MON_RAFT_PORT=7201:7202:7203",
         -803, "Can not configure same INST_OGUID[100] value in different group!.\n"},
        {"GROUP_NAME=g3 MON_INST_OGUID=300 MON_MID=3 MON_DW_IP=10.0.0.1:5236", -803,
         "Configured same ip:port[10.0.0.1:5236]!\n"},
        {"GROUP_NAME=g3 MON_INST_OGUID=300 MON_MID=3 MON_DW_IP=10.0.0.9:5236 "
         "MON_RAFT_PORT=7201:7002:7203",
         -803, "MON_RAFT_PORT in [g3] has been conflicted with which in [G1]!.\n"},
        {"GROUP_NAME=g3 MON_INST_OGUID=300 MON_MID=3 BAD KEY=1", -803,
         "Invalid configuration para.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char err[512];
        char name[GMON_NAME_MAX + 1] = {};
        // g starts as a non-null dummy so that each refusal can be seen to write nullptr into it.
        gmon_grp *g = reinterpret_cast<gmon_grp *>(1);
        // The string is space-separated KEY=VALUE pairs that must start with GROUP_NAME. "f" is
        // the file name quoted in messages such as "duplicated in f.", err receives the refusal
        // text, and name receives the group name.
        int32_t rc = gmon_cfg_add_grp(&g, c.text.c_str(), "f", err, sizeof err, name);
        if (std::string(c.err) == "Invalid configuration para.\n") {
            // "BAD KEY" splits into the value "3 BAD" of MON_MID: no number.
            EXPECT_EQ(rc, -803);
            EXPECT_STREQ(err, "This configuration para should be integer.\n");
        } else {
            EXPECT_EQ(rc, c.code);
            EXPECT_STREQ(err, c.err);
        }
        EXPECT_EQ(g, nullptr);
        // Every refusal leaves only the two groups read from the file.
        EXPECT_EQ(gmon_cfg_sys_get()->grp_num, 2u);
    }
    // err starts non-empty so that a success can be seen to clear it.
    char err[512] = "old";
    char name[GMON_NAME_MAX + 1];
    gmon_grp *g = nullptr;
    ASSERT_EQ(gmon_cfg_add_grp(&g, good.c_str(), "f", err, sizeof err, name), 0) << err;
    EXPECT_STREQ(err, "");
    EXPECT_STREQ(name, "g3");
    ASSERT_NE(g, nullptr);
    // The new group is appended at the tail of the list.
    EXPECT_EQ(gmon_cfg_sys_get()->grp_last, g);
    EXPECT_EQ(gmon_cfg_sys_get()->grp_num, 3u);
    // Like G1, the group has no command of its own, so it takes GMON_STARTUP_CMD with this
    // process's port 6002 and its own OGUID 300.
    EXPECT_STREQ(g->start_cmd, "/opt/bin/wvmonitor /opt/cfg MON_TYPE=1 GMON_PORT=6002 OGUID=300");
    // A long name comes back shortened; a refusal that does not fit its
    // buffer is reported as such.
    EXPECT_EQ(
        gmon_cfg_add_grp(&g, "GROUP_NAME=abcdefghijklmnopq MON_MID=1", "f", err, sizeof err, name),
        -803);
    // Seventeen letters come back as the first 13 followed by "...", 16 characters in all.
    EXPECT_STREQ(name, "abcdefghijklm...");
    char tiny[8];
    // The refusal text for the duplicated name does not fit in 8 bytes, so EC_GMON_TEXT_SMALL is
    // returned instead of -801.
    EXPECT_EQ(gmon_cfg_add_grp(&g, "GROUP_NAME=g2", "f", tiny, sizeof tiny, name),
              EC_GMON_TEXT_SMALL);
    // Freeing the tail group unlinks it: the count drops and the new tail has no next.
    gmon_cfg_grp_free(gmon_cfg_sys_get()->grp_last);
    EXPECT_EQ(gmon_cfg_sys_get()->grp_num, 2u);
    EXPECT_EQ(gmon_cfg_sys_get()->grp_last->next, nullptr);
}

TEST(GmonParse, KeyValuePairs)
{
    struct {
        const char *in;
        int32_t code;
        // Leading blanks and blanks around '=' are skipped, the value ends at the first blank, and
        // rest points at what follows, that blank included. Blank input gives -1, a missing key or
        // '=' gives EC_GMON_BAD_KEY, and an empty value or a second '=' gives -803.
        const char *key, *value, *rest;
    } cases[] = {
        {"  KEY = v1 K2=v2", 0, "KEY", "v1", " K2=v2"},
        {"K=abc", 0, "K", "abc", ""},
        {"K=ab K2=x", 0, "K", "ab", " K2=x"},
        {"", -1, "", "", ""},
        {"   ", -1, "", "", ""},
        {"=v", EC_GMON_BAD_KEY, "", "", ""},
        {"K", EC_GMON_BAD_KEY, "", "", ""},
        {"K=a=b", -803, "", "", ""},
        {"K=abcd=x", -803, "", "", ""},
        {"K=", -803, "", "", ""},
    };
    for (const auto &c : cases) {
        char key[GMON_KEY_MAX + 1] = {}, value[GMON_PAIR_VALUE_MAX + 1] = {};
        const char *rest = nullptr;
        EXPECT_EQ(gmon_cfg_parse_key_value_str(c.in, key, value, &rest), c.code) << c.in;
        // The outputs are compared only when the parse succeeds.
        if (c.code == 0) {
            EXPECT_STREQ(key, c.key);
            EXPECT_STREQ(value, c.value);
            EXPECT_STREQ(rest, c.rest);
        }
    }
    // A 129-character key is refused as a bad key, while a 513-character value gets -803 instead.
    std::string long_key = std::string(129, 'k') + "=v";
    char key[GMON_KEY_MAX + 1], value[GMON_PAIR_VALUE_MAX + 1];
    const char *rest = nullptr;
    EXPECT_EQ(gmon_cfg_parse_key_value_str(long_key.c_str(), key, value, &rest), EC_GMON_BAD_KEY);
    std::string long_value = "K=" + std::string(513, 'v');
    EXPECT_EQ(gmon_cfg_parse_key_value_str(long_value.c_str(), key, value, &rest), -803);
}

TEST(GmonParse, StartCommands)
{
    // The check reads the process's monitor settings (its port, the default
    // command), which a configuration loaded by an earlier case leaves set:
    // this case sets its own and puts the others back after.
    gmon_cfg_sys_t *sys = gmon_cfg_sys_get();
    struct Restore {
        gmon_cfg_sys_t *sys;
        gmon_cfg_sys_t saved;
        // Copies the whole record and writes it back when the case ends, including when an ASSERT
        // returns early.
        ~Restore() { *sys = saved; }
    } restore{sys, *sys};
    // A fixed port makes the appended GMON_PORT=6100 predictable.
    sys->gmon_port = 6100;
    // An empty default command leaves each group with only its own startup_cmd.
    sys->gmon_startup_cmd[0] = '\0';
    struct {
        const char *cmd;
        // Expected is_monitor_cmd. /opt/wvmonitor in either letter case counts as a monitor
        // command; wvmonitor_x, the systemctl line and "wvmonitor SERVICE" do not.
        uint16_t monitor;
    } cases[] = {
        {"/opt/wvmonitor /cfg", 1},   {"/opt/WVMONITOR", 1},
        {"/opt/wvmonitor_x /cfg", 0}, {"systemctl start wvmonitor-service", 0},
        {"wvmonitor SERVICE", 0},
    };
    for (const auto &c : cases) {
        gmon_grp g{};
        // startup_cmd holds the configured text, and validation fills start_cmd with the resolved
        // one.
        snprintf(g.startup_cmd, sizeof g.startup_cmd, "%s", c.cmd);
        g.inst_oguid = 7;
        ASSERT_EQ(gmon_cfg_cmd_str_validate(&g), 0) << c.cmd;
        EXPECT_EQ(g.is_monitor_cmd, c.monitor) << c.cmd;
        if (c.monitor == 0) {
            EXPECT_STREQ(g.start_cmd, c.cmd);
        } else {
            EXPECT_EQ(std::string(g.start_cmd),
                      std::string(c.cmd) + " MON_TYPE=1 GMON_PORT=6100 OGUID=7");
        }
    }
    gmon_grp none{};
    // With no command of its own and an empty default, the group has nothing to start and is
    // refused.
    EXPECT_EQ(gmon_cfg_cmd_str_validate(&none), -803);
    // A group without a command of its own takes the default one.
    snprintf(sys->gmon_startup_cmd, sizeof sys->gmon_startup_cmd, "%s", "/opt/wvmonitor");
    gmon_grp dflt{};
    dflt.inst_oguid = 9;
    ASSERT_EQ(gmon_cfg_cmd_str_validate(&dflt), 0);
    EXPECT_STREQ(dflt.start_cmd, "/opt/wvmonitor MON_TYPE=1 GMON_PORT=6100 OGUID=9");
}

} // namespace
} // namespace gmon_cfg_test
