// The cluster-service monitor's file wvcssm.ini.
#include <string>
#include <vector>

#include "mon_fixture.h"
#include "wv/cssm_cfg.h"

namespace cssm_cfg_test
{
namespace
{

using mon_test::with_line;

// The two addresses share a host and differ only in port, which is allowed.
const std::vector<std::string> kLines = {
    "CSSM_OGUID = 1234",           // 0
    "CSSM_CSS_IP = 10.0.0.1:9341", // 1
    "CSSM_CSS_IP = 10.0.0.1:9342", // 2
    "CSSM_LOG_PATH = /var/log/",   // 3
    "CSSM_LOG_FILE_SIZE = 128",    // 4
};

// load writes wvcssm.ini and passes its path to the init explicitly. It collects both standard
// output and standard error into said_ for the message checks.
class CssmCfg : public mon_test::MonDir
{
  protected:
    int32_t load(const std::string &text)
    {
        wvtest::write_file(file("wvcssm.ini"), text);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int32_t rc = cssm_cfg_sys_init(nullptr, &sys_, file("wvcssm.ini").c_str());
        said_ = testing::internal::GetCapturedStdout();
        said_ += testing::internal::GetCapturedStderr();
        return rc;
    }
    cssm_cfg_sys sys_{};
    std::string said_;
};

TEST_F(CssmCfg, ReadsKeysWithDefaults)
{
    // Index 99 is past the end with an empty replacement, so all five lines stay. The trailing
    // slash is dropped from the log path. The log interval defaults to 1 and the space limit to 0.
    ASSERT_EQ(load(with_line(kLines, 99, "")), 0) << said_;
    EXPECT_EQ(sys_.oguid, 1234);
    ASSERT_EQ(sys_.addr_num, 2);
    EXPECT_STREQ(sys_.hosts[1], "10.0.0.1");
    EXPECT_EQ(sys_.ports[1], 9342);
    EXPECT_STREQ(sys_.log_path, "/var/log");
    EXPECT_EQ(sys_.log_file_size, 128);
    EXPECT_EQ(sys_.log_interval, 1);
    EXPECT_EQ(sys_.log_space_limit, 0);
    // An empty path is refused with -7039.
    EXPECT_EQ(cssm_cfg_sys_init(nullptr, &sys_, ""), -7039);
}

// The cases trace these rules. The same host and port twice is refused, as is a port of 70000. A
// bracketed IPv6 host is taken and an unclosed one refused. The size reads 064 as decimal 64,
// refuses 0x40, and must lie from 16 to 2048. OGUID goes up to 2^63-1. A key of another monitor
// file gives -802.
TEST_F(CssmCfg, OneLineMutations)
{
    struct {
        size_t line;
        std::string text;
        int32_t code;
        const char *said;
    } cases[] = {
        {2, "CSSM_CSS_IP = 10.0.0.1:9341", -803, "Has same CSSM_IP value wvcssm.ini!\n"},
        {2, "CSSM_CSS_IP = 10.0.0.1:70000", -803, ""},
        {2, "CSSM_CSS_IP = [::1]:1", 0, ""},
        {2, "CSSM_CSS_IP = [::1:1", -803, ""},
        // Decimal here, where the monitor files read 064 as octal.
        {4, "CSSM_LOG_FILE_SIZE = 064", 0, ""},
        {4, "CSSM_LOG_FILE_SIZE = 0x40", -803, ""},
        {4, "CSSM_LOG_FILE_SIZE = 8", -803,
         "CSSM_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n"},
        {0, "CSSM_OGUID = 9223372036854775807", 0, ""},
        {0, "CSSM_OGUID = 9223372036854775808", -803, "Invalid CSSM_OGUID value!\n"},
        {0, "CSSM_LOG_INTERVAL = 4", -803, "(must be 0 or 1 or 5~3600)"},
        {0, "CSSM_LOG_SPACE_LIMIT = 255", -803, "(must be 0 or 256~4096)"},
        {0, "CSSM_MESSAGE_CHECK = 2", -803,
         "CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n"},
        {0, "CSSM_NONE = 1", -802,
         "Invalid para_name:[CSSM_NONE] or the file contains unrecognized characters!\n"},
        {0, "MON_ID = 1", -802, ""},
        {0, "CSSM_LOG_PATH = " + std::string(129, 'p'), -803, ""},
        {0, "[section]", -803, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(with_line(kLines, c.line, c.text)), c.code);
        EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    }
    // This check confirms that 064 was stored as 64, not as octal 52.
    EXPECT_EQ(load(with_line(kLines, 4, "CSSM_LOG_FILE_SIZE = 064")), 0);
    EXPECT_EQ(sys_.log_file_size, 64);
}

TEST_F(CssmCfg, AddressCount)
{
    // A file with no address is refused; at least one is needed.
    EXPECT_EQ(load("CSSM_OGUID = 1\n"), -803);
    EXPECT_NE(said_.find("the number of CSSM_IP must between 1 and 16 in wvcssm.ini!\n"),
              std::string::npos);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += "CSSM_CSS_IP = 10.0.0.1:" + std::to_string(i + 1) + "\n";
    }
    // Sixteen distinct addresses fill the record exactly.
    EXPECT_EQ(load(text), 0) << said_;
    EXPECT_EQ(sys_.addr_num, 16);
    // A 17th has no room in the record.
    EXPECT_EQ(load(text + "CSSM_CSS_IP = 10.0.0.1:17\n"), -803);
}

} // namespace
} // namespace cssm_cfg_test
