// The RADIUS client file and the backup-process file.
#include <string.h>

#include <string>

#include "misc_fixture.h"
#include "wv/radius_cfg.h"
#include "wv/wvap_cfg.h"

namespace
{

// load writes wvradius.ini into the fixture's directory, runs the init and returns its code
// unchanged.
class Radius : public misc_test::MiscDir
{
  protected:
    int32_t load(const std::string &text)
    {
        wvtest::write_file(file("wvradius.ini"), text);
        return radius_cfg_sys_init(nullptr);
    }
};

// A distinctive value, so a search of the captured output can tell whether the secret was printed.
const char kSecret[] = "s3cr3t-Value-9";

// The fresh directory has no wvradius.ini. The init still returns 0, but every item then reports
// EC_RADIUS_NOT_LOADED.
TEST_F(Radius, MissingFileLoadsNothing)
{
    EXPECT_EQ(radius_cfg_sys_init(nullptr), 0);
    char buf[RADIUS_SECRET_SIZE];
    int32_t port = 0;
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SERVER, buf, sizeof buf), EC_RADIUS_NOT_LOADED);
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_PORT, &port, sizeof port), EC_RADIUS_NOT_LOADED);
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SECRET, buf, sizeof buf), EC_RADIUS_NOT_LOADED);
}

TEST_F(Radius, ReadsItemsInAnyCase)
{
    // Key names match in any case, and a section header is accepted and skipped.
    ASSERT_EQ(load(std::string("[ignored section]\nradius_server = 10.1.1.1\n"
                               "Radius_Port = 1812\nRADIUS_SECRET = ") +
                   kSecret + "\n"),
              0);
    char buf[RADIUS_SECRET_SIZE];
    ASSERT_EQ(radius_cfg_get_value(RADIUS_ITEM_SERVER, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "10.1.1.1");
    int32_t port = 0;
    ASSERT_EQ(radius_cfg_get_value(RADIUS_ITEM_PORT, &port, sizeof port), 0);
    EXPECT_EQ(port, 1812);
    ASSERT_EQ(radius_cfg_get_value(RADIUS_ITEM_SECRET, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, kSecret);
    // A buffer that cannot hold the value gets nothing of it.
    memset(buf, 'x', sizeof buf);
    // The size passed is the secret's length without its terminator, one byte too few. The call is
    // refused before it writes anything.
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SECRET, buf, sizeof kSecret - 1),
              EC_RADIUS_BUF_SMALL);
    EXPECT_EQ(buf[0], 'x');
    // The port is an int32_t, so a two-byte buffer is refused.
    EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_PORT, &port, 2), EC_RADIUS_BUF_SMALL);
    // 3 is not one of the items, so the call gives -802.
    EXPECT_EQ(radius_cfg_get_value(3, buf, sizeof buf), -802);
}

// The cases trace these limits. A server of 131 characters is taken and 132 refused, and a secret
// of 1027 is taken and 1028 refused. A port of 70000 is taken, since no range is checked here.
// "18x" and a number too large for 32 bits are refused, and an unknown key gives -802.
TEST_F(Radius, RefusedValues)
{
    struct {
        std::string line;
        int32_t code;
    } cases[] = {
        {"RADIUS_SERVER = " + std::string(131, 'h'), 0},
        {"RADIUS_SERVER = " + std::string(132, 'h'), -803},
        {"RADIUS_SECRET = " + std::string(1027, 's'), 0},
        {"RADIUS_SECRET = " + std::string(1028, 's'), -803},
        {"RADIUS_PORT = 70000", 0},
        {"RADIUS_PORT = 18x", -803},
        {"RADIUS_PORT = 99999999999", -803},
        {"RADIUS_USER = a", -802},
    };
    for (const auto &c : cases) {
        // The trace is cut to 30 characters so the long values do not flood a failure message.
        SCOPED_TRACE(c.line.substr(0, 30));
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(c.line + "\n"), c.code);
        testing::internal::GetCapturedStderr();
        char buf[RADIUS_SERVER_SIZE];
        // After a refusal nothing counts as loaded. After a success the server item reads back
        // even when the file never named it.
        EXPECT_EQ(radius_cfg_get_value(RADIUS_ITEM_SERVER, buf, sizeof buf),
                  c.code == 0 ? 0 : EC_RADIUS_NOT_LOADED);
    }
}

TEST_F(Radius, SecretNeverReachesOutput)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int32_t rc = load(std::string("RADIUS_SECRET = ") + kSecret + "\nRADIUS_PORT = bad\n");
    std::string out =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -803);
    EXPECT_NE(out.find("error in line 2"), std::string::npos) << out;
    EXPECT_EQ(out.find(kSecret), std::string::npos);
    // A refused file leaves no secret behind.
    ASSERT_EQ(load("RADIUS_PORT = 1\n"), 0);
    char buf[RADIUS_SECRET_SIZE];
    ASSERT_EQ(radius_cfg_get_value(RADIUS_ITEM_SECRET, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

class Wvap : public misc_test::MiscDir
{
};

// An empty path is taken silently, and an existing WVAP.INI is taken. The existing ap.ini is
// refused with -103, while a missing file gets -802 with its own text. A 300-character directory
// name gives -103.
TEST_F(Wvap, PathRules)
{
    mkdir((dir_ + "/cfg").c_str(), 0755);
    wvtest::write_file(dir_ + "/cfg/WVAP.INI", "AP_LOG_FLAG = 1\n");
    wvtest::write_file(dir_ + "/cfg/ap.ini", "AP_LOG_FLAG = 1\n");
    struct {
        std::string path;
        int32_t code;
        const char *said;
    } cases[] = {
        {"", 0, ""},
        {dir_ + "/cfg/WVAP.INI", 0, ""},
        {dir_ + "/cfg/ap.ini", -103, "Invalid wvap_ini file path.\n"},
        {dir_ + "/cfg/wvap.ini.missing", -802,
         "Invalid parameter WVAP_INI, wvap_ini file path not exist.\n"},
        {"/" + std::string(300, 'p') + "/wvap.ini", -103, "Invalid wvap_ini file path.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(wvap_cfg_init(nullptr, c.path.c_str(), 5000), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
        // The port number equals the third argument whether or not the path was taken.
        EXPECT_EQ(wvap_cfg_get_port_num(), 5000u);
    }
    // The valid file is loaded once more so the getters show its flag and the stored path.
    ASSERT_EQ(wvap_cfg_init(nullptr, (dir_ + "/cfg/WVAP.INI").c_str(), 5000), 0);
    EXPECT_EQ(wvap_cfg_get_log_flag(), 1u);
    EXPECT_EQ(std::string(wvap_cfg_get_wvap_ini()), dir_ + "/cfg/WVAP.INI");
}

// Keys the file leaves out take the port from the third argument (5000) and 0 for the flag, size
// and mode. AP_PORT has the same bounds as MP_PORT. A log size of 0 or 64 is taken and 32 refused,
// and 0x800 reads as 2048. The switch mode must lie from 0 to 2. MP_ keys and unknown keys give
// -802, and a section header gives -803.
TEST_F(Wvap, KeysAndRanges)
{
    struct {
        const char *line;
        int32_t code;
        uint32_t port, flag, size, mode;
    } cases[] = {
        {"AP_PORT = 6000", 0, 6000, 0, 0, 0},
        {"AP_PORT = 1023", -803, 0, 0, 0, 0},
        {"AP_PORT = 65535", -803, 0, 0, 0, 0},
        {"ap_log_flag = 1", 0, 5000, 1, 0, 0},
        {"AP_LOG_FLAG = 2", -803, 0, 0, 0, 0},
        {"AP_LOG_SIZE = 0", 0, 5000, 0, 0, 0},
        {"AP_LOG_SIZE = 64", 0, 5000, 0, 64, 0},
        {"AP_LOG_SIZE = 32", -803, 0, 0, 0, 0},
        {"AP_LOG_SIZE = 0x800", 0, 5000, 0, 2048, 0},
        {"AP_LOG_SWITCH_MODE = 2", 0, 5000, 0, 0, 2},
        {"AP_LOG_SWITCH_MODE = 3", -803, 0, 0, 0, 0},
        {"AP_LOG_SWITCH_MODE = -1", -803, 0, 0, 0, 0},
        {"AP_PORT = 4294967297", -803, 0, 0, 0, 0},
        {"MP_PORT = 5000", -802, 0, 0, 0, 0},
        {"AP_NONE = 1", -802, 0, 0, 0, 0},
        {"[section]", -803, 0, 0, 0, 0},
    };
    const std::string path = file("wvap.ini");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        wvtest::write_file(path, std::string(c.line) + "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(wvap_cfg_init(nullptr, path.c_str(), 5000), c.code);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.code != 0) {
            // Every refusal prints its code in this text on standard error.
            EXPECT_NE(err.find("wvap_ini read error! code:" + std::to_string(c.code)),
                      std::string::npos);
            continue;
        }
        const wvap_cfg_sys_t *s = wvap_cfg_get_sys();
        EXPECT_EQ(s->ap_port, c.port);
        EXPECT_EQ(s->ap_log_flag, c.flag);
        EXPECT_EQ(s->ap_log_size, c.size);
        EXPECT_EQ(s->ap_log_switch_mode, c.mode);
    }
}

} // namespace
