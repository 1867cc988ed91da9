// The multi-instance initialisation file: one fixture with one-line
// mutations and their codes, standby rules and the checks across instances.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "wv/aq_print.h"
#include "wv/minit_cfg.h"
#include "wv_test.h"

namespace minit_cfg_test
{
namespace
{

// Tests reading the multi-instance file into a global system record: how shared and per-instance
// keys are read, the refusals with their codes and stderr messages, and the primary/standby rules.
// load writes text to a per-test file, calls minit_cfg_sys_init with stderr captured, and can hand
// the captured text back. Results are read through minit_cfg_sys_get and minit_cfg_find_by_name,
// and TearDown destroys the record so the next test starts empty. kFile is a valid two-instance
// base that each mutation case edits by one replacement or one appended piece. The LOG_SIZE key in
// the last section still lands in the shared record as log_size 256.
const std::string kFile = "DB_NAME = MPPDB\n"
                          "PAGE_SIZE = 0x10\n"
                          "EXTENT_SIZE = 16\n"
                          "ARCH_SPACE_LIMIT = 0\n"
                          "[ep01]\n"
                          "INST_HOST_ADDR = 10.0.0.1\n"
                          "INST_LSNR_PORT = 5236\n"
                          "MAL_LSNR_PORT = 5237\n"
                          "DB_PATH = /db/ep01/\n"
                          "ARCH_PATH = /arch/ep01\n"
                          "MPP_SEQNO = 0\n"
                          "[ep02]\n"
                          "INST_HOST_ADDR = 10.0.0.1\n"
                          "INST_LSNR_PORT = 5238\n"
                          "MAL_LSNR_PORT = 5239\n"
                          "DB_PATH = /db/ep02\n"
                          "ARCH_PATH = /arch/ep02\n"
                          "MPP_SEQNO = 1\n"
                          "LOG_SIZE = 256\n"; // a database key inside a section

class Minit : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        aq_enable_print();
        static int serial = 0;
        // The serial gives each test its own file within one run, and the pid separates concurrent
        // runs.
        path_ = wvtest::exe_dir() + "/minit-" + std::to_string(getpid()) + "-" +
                std::to_string(serial++) + ".ini";
    }
    void TearDown() override
    {
        // The record is destroyed before the next SetUp, so inst_count checks never see a previous
        // test's instances.
        minit_cfg_sys_destroy();
        unlink(path_.c_str());
    }
    int32_t load(const std::string &text, std::string *err = nullptr)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        // Every load captures stderr, even when the caller doesn't ask for the text, so refusal
        // messages never reach the test output.
        testing::internal::CaptureStderr();
        int32_t rc = minit_cfg_sys_init(nullptr, path_.c_str());
        std::string said = testing::internal::GetCapturedStderr();
        if (err != nullptr) {
            *err = said;
        }
        return rc;
    }
    std::string path_;
};

TEST_F(Minit, ReadsSharedAndInstanceKeys)
{
    ASSERT_EQ(load(kFile), 0);
    minit_cfg_sys_t *s = minit_cfg_sys_get();
    EXPECT_STREQ(s->db_name, "MPPDB");
    // "0x10" is read as hex, giving 16.
    EXPECT_EQ(s->page_size, 16);
    EXPECT_EQ(s->log_size, 256);
    EXPECT_EQ(s->arch_space_limit, 0);
    // Keys absent from kFile take defaults: arch_file_size 128 and case_sensitive -1.
    EXPECT_EQ(s->arch_file_size, 128);
    EXPECT_EQ(s->case_sensitive, -1);
    EXPECT_EQ(s->inst_count, 2);
    minit_cfg *a = minit_cfg_find_by_name("EP01");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "EP01");
    EXPECT_STREQ(a->db_path, "/db/ep01"); // trailing separator cut
    EXPECT_EQ(a->mpp_seqno, 0);
    EXPECT_EQ(a->mode, MINIT_MODE_NORMAL);
    // ps_flag stays 0 because no instance sets a primary or standby mode.
    EXPECT_EQ(s->ps_flag, 0);
    // The setter returns the record, so the new time zone can be read back straight away.
    EXPECT_EQ(minit_cfg_set_tz(480)->tz, 480);
}

TEST_F(Minit, Mutations)
{
    std::string long_host(65, 'h');
    struct Case {
        const char *what;
        std::string from; // replaced by to; empty: to is appended
        std::string to;
        int32_t code;
        const char *said;
    } cases[] = {
        {"extent size 24", "EXTENT_SIZE = 16", "EXTENT_SIZE = 24", -803, ""},
        {"page size 12", "PAGE_SIZE = 0x10", "PAGE_SIZE = 12", -803, ""},
        {"space limit 512", "ARCH_SPACE_LIMIT = 0", "ARCH_SPACE_LIMIT = 512", -803, ""},
        {"space limit 1024", "ARCH_SPACE_LIMIT = 0", "ARCH_SPACE_LIMIT = 1024", 0, ""},
        {"octal page size", "PAGE_SIZE = 0x10", "PAGE_SIZE = 010", 0, ""},
        {"negative number", "LOG_SIZE = 256", "LOG_SIZE = -256", -803, ""},
        {"number beyond 32 bits", "LOG_SIZE = 256", "LOG_SIZE = 4294967552", -803, ""},
        {"unknown key", "", "NO_SUCH_KEY = 1\n", -802, ""},
        {"key of another file", "", "MAL_HOST = x\n", -802, ""},
        {"instance key before a section", "DB_NAME = MPPDB", "DB_PATH = /db/x", -104, ""},
        {"empty host", "INST_HOST_ADDR = 10.0.0.1\nINST_LSNR_PORT = 5236",
         "INST_HOST_ADDR = ''\nINST_LSNR_PORT = 5236", -803, ""},
        {"host over 64", "INST_HOST_ADDR = 10.0.0.1\nINST_LSNR_PORT = 5236",
         "INST_HOST_ADDR = " + long_host + "\nINST_LSNR_PORT = 5236", -803, ""},
        {"value of 256", "DB_NAME = MPPDB", "DB_NAME = " + std::string(256, 'd'), -803, ""},
        {"database name over 128", "DB_NAME = MPPDB", "DB_NAME = " + std::string(129, 'd'), -803,
         ""},
        {"longest path with its separator cut", "DB_PATH = /db/ep02",
         "DB_PATH = /" + std::string(252, 'p') + "//", 0, ""},
        {"port 65535", "INST_LSNR_PORT = 5238", "INST_LSNR_PORT = 65535", -803, ""},
        {"sys mode in any case", "", "SYS_MODE = normal\n", 0, ""},
        {"sys mode unknown", "", "SYS_MODE = other\n", -104, "EP02 sys mode invalid\n"},
        {"sys mode empty", "", "SYS_MODE = ''\n", -803, ""},
        {"same section twice", "[ep02]", "[EP01]", -801, ""},
        {"section name of 128", "[ep02]", "[" + std::string(128, 'n') + "]", -840, ""},
        {"same ports on one host", "MAL_LSNR_PORT = 5239", "MAL_LSNR_PORT = 5236", -803,
         "ERROR: port is same on same host\n"},
        {"same ports on two hosts",
         "INST_HOST_ADDR = 10.0.0.1\nINST_LSNR_PORT = 5238\nMAL_LSNR_PORT = 5239",
         "INST_HOST_ADDR = 10.0.0.2\nINST_LSNR_PORT = 5238\nMAL_LSNR_PORT = 5236", 0, ""},
        {"listener and MAL port equal", "MAL_LSNR_PORT = 5239", "MAL_LSNR_PORT = 5238", -803,
         "ERROR: lsnr port is same with mal port\n"},
        {"same database path", "DB_PATH = /db/ep02", "DB_PATH = /DB/EP01", -803,
         "ERROR: db path is same on same host\n"},
        {"same archive path", "ARCH_PATH = /arch/ep02", "ARCH_PATH = /arch/ep01/", -803,
         "ERROR: arch path is same on same host\n"},
        {"same MPP site", "MPP_SEQNO = 1", "MPP_SEQNO = 0", -803,
         "ERROR: mpp_seqno is same between instance EP02 and EP01\n"},
    };
    // An empty from appends to, and otherwise the first match of from is replaced. The ASSERT ends
    // the test if a from text is missing from kFile, so no case silently runs on the base file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = kFile;
        if (c.from.empty()) {
            text += c.to;
        } else {
            size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, c.from.size(), c.to);
        }
        std::string said;
        EXPECT_EQ(load(text, &said), c.code);
        if (c.said[0] != '\0') {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        // Any refused read must leave no instances behind.
        if (c.code < 0) {
            EXPECT_EQ(minit_cfg_sys_get()->inst_count, 0); // a failed read keeps nothing
        }
    }
}

// Each instance gets its own host, 10.0.1.n. This lets the fixed ports 5236/5237 repeat without
// tripping the same-host port check, while DB_PATH follows the name.
std::string inst(const std::string &name, int n, const std::string &more)
{
    return "[" + name + "]\nINST_HOST_ADDR = 10.0.1." + std::to_string(n) +
           "\nINST_LSNR_PORT = 5236\nMAL_LSNR_PORT = 5237\nDB_PATH = /db/" + name + "\n" + more;
}

TEST_F(Minit, PrimariesAndStandbys)
{
    const std::string mon = inst("monitor", 1, "");
    const std::string p1 = inst("p1", 2, "SYS_MODE = PRIMARY\nMPP_SEQNO = 0\n");
    const std::string s1 = inst("s1", 3, "SYS_MODE = standby\nPRIMARY_INST = p1\n");
    const std::string n1 = inst("n1", 4, "MPP_SEQNO = 5\n");
    struct Case {
        const char *what;
        std::string text;
        int32_t code;
        const char *said;
    } cases[] = {
        {"monitor, primary, standby", mon + p1 + s1, 0, ""},
        {"no monitor", p1 + s1, -104, "mpp system does not configured monitor\n"},
        {"no standby", mon + p1, -104, "primary P1 does not configured standby\n"},
        {"normal before the primary", n1 + mon + p1 + s1, 0, ""},
        {"normal after the primary", mon + p1 + s1 + n1, -104,
         "N1 is normal mode, mpp system is primary&standby mode.\n"},
        {"monitor not normal", inst("monitor", 1, "SYS_MODE = PRIMARY\nMPP_SEQNO = 9\n") + p1 + s1,
         -104, "monitor inst MONITOR mode is not normal\n"},
        {"primary without site", mon + inst("p1", 2, "SYS_MODE = PRIMARY\n") + s1, -104,
         "P1 primary inst does not configured mpp seqno\n"},
        {"standby without primary", mon + p1 + inst("s1", 3, "SYS_MODE = STANDBY\n"), -104,
         "standby S1 does not configured primary inst\n"},
        {"standby of itself", mon + p1 + inst("s1", 3, "SYS_MODE = STANDBY\nPRIMARY_INST = S1\n"),
         -104, "S1's primary inst is monitor or self.\n"},
        {"standby of an unknown",
         mon + p1 + inst("s1", 3, "SYS_MODE = STANDBY\nPRIMARY_INST = x\n"), -104,
         "can't find primary inst of S1\n"},
        {"standby of a standby",
         mon + p1 + s1 + inst("s2", 5, "SYS_MODE = STANDBY\nPRIMARY_INST = s1\n"), -104,
         "S1 inst not in primary mode\n"},
    };
    // A normal instance placed before the primary is accepted, and one placed after it is refused.
    // A standby must name an existing instance that is neither itself nor the monitor, and that
    // instance must be in primary mode.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string said;
        EXPECT_EQ(load(c.text, &said), c.code);
        if (c.said[0] != '\0') {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
    }
    // After a valid monitor/primary/standby set, ps_flag becomes 1 and the primary holds its one
    // standby as the head of its standby list.
    ASSERT_EQ(load(mon + p1 + s1), 0);
    EXPECT_EQ(minit_cfg_sys_get()->ps_flag, 1);
    minit_cfg *p = minit_cfg_find_by_name("P1");
    ASSERT_EQ(p->stdby_count, 1u);
    EXPECT_EQ(p->stdby_first, minit_cfg_find_by_name("s1"));
}

TEST_F(Minit, NineStandbysAndTooManyInstances)
{
    std::string text =
        inst("monitor", 1, "") + inst("p1", 2, "SYS_MODE = PRIMARY\nMPP_SEQNO = 0\n");
    // Nine standbys on one primary are more than it accepts.
    for (int i = 0; i < 9; ++i) {
        text += inst("s" + std::to_string(i), 10 + i, "SYS_MODE = STANDBY\nPRIMARY_INST = p1\n");
    }
    std::string said;
    EXPECT_EQ(load(text, &said), -104);
    EXPECT_NE(said.find("P1 inst has too many standby\n"), std::string::npos);

    std::string many;
    // One section beyond MINIT_MAX_INSTS gives -860 and keeps none. A file with no instance at all
    // gives -803.
    for (int i = 0; i < MINIT_MAX_INSTS + 1; ++i) {
        many += "[i" + std::to_string(i) + "]\n";
    }
    EXPECT_EQ(load(many), -860);
    EXPECT_EQ(minit_cfg_sys_get()->inst_count, 0);
    EXPECT_EQ(load(""), -803); // no instance
    EXPECT_EQ(minit_cfg_sys_init(nullptr, "/nonexistent/minit.ini"), -140);
}

} // namespace
} // namespace minit_cfg_test
