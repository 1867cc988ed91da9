// Database creation settings: the control file through the host's parser
// and record, the derived paths (goldens), the checks and their messages.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cfg_dll/init/init_internal.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/init_ctl_cfg.h"
#include "wv_test.h"

namespace init_ctl_cfg_test
{
namespace
{

// Tests the database-creation record, parsing, derivation and validation through one shared
// record, g_rec, and a stub host installed in global_cfg_hook. The stub parser collects every key
// line it is handed and refuses lines starting with "BAD=", and the stub node source returns g_rec
// so the parse fills the record the tests read. The fixture gives each test a fresh directory,
// resets the hook, the record and the collected lines, then writes text to init.ctl before calling
// init_ctl_cfg_parse. Derivation and validation tests fill db_path and sep by hand first, because
// the other paths are built from them.
init_ctl_cfg g_rec;
std::vector<std::string> g_lines;

// Records the line as the code hands it over and returns -2206 only for a "BAD=" prefix, which
// lets a case check that the host's refusal code comes back unchanged from the parse.
int32_t parser(sess_ctx *, const char *line)
{
    g_lines.push_back(line);
    return strncmp(line, "BAD=", 4) == 0 ? -2206 : 0;
}

// The parse fills whatever record this returns, so sections become nodes in g_rec itself.
void *record()
{
    return &g_rec;
}

// A test's text into a path field of 257 bytes.
void put(char *field, const std::string &text)
{
    // ASSERT_LE returns only from put, not from the lambda that calls it. Text of INIT_PATH_MAX
    // bytes copies INIT_PATH_MAX + 1 bytes with its terminator.
    ASSERT_LE(text.size(), size_t(INIT_PATH_MAX));
    memcpy(field, text.c_str(), text.size() + 1);
}

class InitCtl : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        aq_enable_print();
        // The pid keeps concurrent runs apart and the static serial keeps the tests of one run
        // apart.
        static int serial = 0;
        dir_ = wvtest::exe_dir() + "/initctl-" + std::to_string(getpid()) + "-" +
               std::to_string(serial++);
        mkdir(dir_.c_str(), 0755);
        // Value-initialising the hook clears every member before two are set, so no hook from an
        // earlier test stays in place.
        global_cfg_hook = global_cfg_hook_t{};
        global_cfg_hook.ctl_line = parser;
        global_cfg_hook.ctl_nodes = record;
        init_ctl_cfg_init(&g_rec);
        g_lines.clear();
        // The derived log names checked below end in ".log" because of this setting.
        ini_set_str_value(WVINI_IDX_LOG_FILE_POSTFIX_NAME, "log");
    }
    void TearDown() override
    {
        // Removes the directory together with anything validation created in it, such as WOLVEK
        // and bak.
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    int32_t parse(const std::string &text)
    {
        std::string path = dir_ + "/init.ctl";
        // Truncation lets an empty text give an empty file, which the "no file" case relies on.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return init_ctl_cfg_parse(nullptr, &g_rec, path.c_str(), msg_);
    }
    std::string dir_;
    char msg_[INIT_MSG_SIZE] = {};
};

TEST_F(InitCtl, KeyLinesGoToTheHostAndSectionsMakeNodes)
{
    // The parse is expected to send the two key lines to the host with the spaces around '='
    // removed. No section line reaches the host.
    ASSERT_EQ(parse("PAGE_SIZE = 16\n[a]\nPORT_NUM = 5237\n[b]\n[c]\n[d]\n"), 0);
    // Four sections give node_count 3, so the field holds the index of the last node. The validate
    // test shows the same thing: one default node gives node_count 0.
    EXPECT_EQ(g_rec.node_count, 3);
    EXPECT_EQ(g_rec.ctl_flag, 1);
    // Section names are stored upper-cased, yet the lookup of "c" still finds nodes[2], so names
    // match regardless of case.
    EXPECT_STREQ(g_rec.nodes[0].inst_name, "A");
    EXPECT_EQ(g_rec.nodes[3].seqno, INIT_SEQNO_UNSET);
    EXPECT_EQ(init_ctl_node_find_by_name("c"), &g_rec.nodes[2]);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], "PAGE_SIZE=16");
    EXPECT_EQ(g_lines[1], "PORT_NUM=5237");

    init_ctl_cfg_init(&g_rec);
    testing::internal::CaptureStdout();
    // A fifth section is refused with the host's code -2206. The limit is reported on stdout, and
    // msg_ gets a general message.
    EXPECT_EQ(parse("[a]\n[b]\n[c]\n[d]\n[e]\n"), -2206);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "EP count of WSC can not exceed 4 with current release.\n"),
              std::string::npos);
    EXPECT_STREQ(msg_, "invalid control file.\n");

    struct Case {
        const char *what;
        std::string text;
        int32_t code;
        size_t lines;
    } cases[] = {
        {"repeated section", "[a]\n[A]\n", -801, 0},
        {"name of 129", "[" + std::string(129, 'n') + "]\n", -803, 0}, // the reader refuses it
        {"key and value of 1001", "K = " + std::string(1000, 'v') + "\n", -2206, 0},
        {"key and value of 1000", "K = " + std::string(999, 'v') + "\n", 0, 1},
        {"the parser's refusal", "BAD = 1\n", -2206, 1},
        {"no file", "", 0, 0},
    };
    // Each case starts from a reset record and an empty line list, so the counts belong to that
    // case alone. Case notes: the key plus value "K" + 1000 characters is 1001 and is refused
    // before the host sees it, while 1 + 999 = 1000 passes as one line. "[a]" then "[A]" counts as
    // a repeated section.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        init_ctl_cfg_init(&g_rec);
        g_lines.clear();
        EXPECT_EQ(parse(c.text), c.code);
        EXPECT_EQ(g_lines.size(), c.lines);
    }
    // A missing control file gives -140. An empty file, as in the last case above, gives 0.
    EXPECT_EQ(init_ctl_cfg_parse(nullptr, &g_rec, (dir_ + "/none").c_str(), msg_), -140);
}

TEST_F(InitCtl, DerivedNamesGoldens)
{
    snprintf(g_rec.db_path, sizeof g_rec.db_path, "/db/WOLVEK");
    snprintf(g_rec.sep, sizeof g_rec.sep, "/");
    // Files sit under db_path joined by sep. System and roll sizes take defaults of 10 and 128,
    // and the huge path has no ".DBF" suffix.
    ASSERT_EQ(wv::init::derive_files(&g_rec, msg_), 0);
    EXPECT_STREQ(g_rec.system_path, "/db/WOLVEK/SYSTEM.DBF");
    EXPECT_EQ(g_rec.system_size, 10);
    EXPECT_STREQ(g_rec.roll_path, "/db/WOLVEK/ROLL.DBF");
    EXPECT_EQ(g_rec.roll_size, 128);
    EXPECT_STREQ(g_rec.main_path, "/db/WOLVEK/MAIN.DBF");
    EXPECT_STREQ(g_rec.huge_path, "/db/WOLVEK/HMAIN");

    init_ctl_cfg_init(&g_rec);
    snprintf(g_rec.db_path, sizeof g_rec.db_path, "/db/N");
    snprintf(g_rec.db_name, sizeof g_rec.db_name, "N");
    // Node 1 gets two log files, built from db_path, db_name and the postfix set in SetUp.
    ASSERT_EQ(wv::init::derive_log_names(&g_rec, 1, msg_), 0);
    EXPECT_STREQ(g_rec.nodes[1].log_path[0], "/db/N/N11.log");
    EXPECT_STREQ(g_rec.nodes[1].log_path[1], "/db/N/N12.log");
    EXPECT_EQ(g_rec.nodes[1].log_count, 2u);
}

TEST_F(InitCtl, ValidateDerivesAndMakesDirectories)
{
    snprintf(g_rec.db_path, sizeof g_rec.db_path, "%s", dir_.c_str());
    snprintf(g_rec.sep, sizeof g_rec.sep, "/");
    // Validation appends the default database name WOLVEK to db_path. It then derives every file
    // path from the result and fills node 0 with defaults.
    ASSERT_EQ(init_ctl_cfg_validate(nullptr, &g_rec, msg_), 0) << msg_;
    std::string db = dir_ + "/WOLVEK";
    EXPECT_EQ(g_rec.db_path, db);
    EXPECT_EQ(g_rec.system_path, db + "/SYSTEM.DBF");
    EXPECT_EQ(g_rec.ctl_path, db + "/wv.ctl");
    EXPECT_EQ(g_rec.ctl_count, 1);
    EXPECT_EQ(g_rec.node_count, 0);
    const init_node &n = g_rec.nodes[0];
    EXPECT_STREQ(n.inst_name, "WVSERVER");
    EXPECT_EQ(n.port, 5236);
    EXPECT_EQ(n.seqno, 0);
    EXPECT_EQ(n.log_path[0], db + "/WOLVEK01.log");
    EXPECT_EQ(n.ini_path, db + "/wv.ini");
    EXPECT_EQ(n.sqllog_path, db + "/sqllog.ini");
    EXPECT_EQ(n.bak_path, db + "/bak");
    // The stat calls confirm that validation created the database directory and its bak directory
    // on disk.
    struct stat st {
    };
    EXPECT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(stat((db + "/bak").c_str(), &st), 0);
}

TEST_F(InitCtl, ValidateRefusals)
{
    struct Case {
        const char *what;
        void (*change)(init_ctl_cfg *, const std::string &);
        int32_t code;
        const char *said;
    } cases[] = {
        {"main file in the huge path",
         [](init_ctl_cfg *c, const std::string &) {
             // Before validation db_path is still dir_, so this places the main file inside the
             // huge path that validation derives under dir_/WOLVEK.
             put(c->main_path, std::string(c->db_path) + "/WOLVEK/HMAIN/x");
         },
         -7039, "Invalid MAIN_DBF_PATH, cannot set dbf in huge path\n"},
        {"temp path in the huge path",
         [](init_ctl_cfg *c, const std::string &) {
             put(c->nodes[0].temp_path, std::string(c->db_path) + "/WOLVEK/HMAIN");
         },
         -7039, "Invalid TEMP_DBF_PATH, cannot set dbf path in huge path\n"},
        {"one log file", [](init_ctl_cfg *c, const std::string &) { c->nodes[0].log_count = 1; },
         -1, "the log file number must be equal to or more than 2.\n"},
        {"backup path in distributed storage",
         [](init_ctl_cfg *c, const std::string &) {
             // A path starting with '$' is treated as distributed storage, which the messages name
             // WVFS.
             snprintf(c->nodes[0].bak_path, sizeof c->nodes[0].bak_path, "$/bak");
         },
         -7039, "cannot set bak path in WVFS\n"},
        {"database path in distributed storage",
         [](init_ctl_cfg *c, const std::string &) { snprintf(c->db_path, 8, "$/db"); }, -1,
         "not support set system path in WVFS.\n"},
        {"registry path without its number",
         [](init_ctl_cfg *c, const std::string &) { snprintf(c->wcr_path, 8, "/wcr"); }, -1,
         "WCR_PATH or WCR_SEQNO is invalid!\n"},
        {"two nodes without a registry",
         [](init_ctl_cfg *c, const std::string &) { c->node_count = 1; }, -1,
         "WCR_PATH or WCR_SEQNO is invalid!\n"},
        {"two nodes without MAL settings",
         [](init_ctl_cfg *c, const std::string &) {
             c->node_count = 1;
             c->wcr_seqno = 0;
             snprintf(c->wcr_path, 8, "/wcr");
         },
         -1, "inst_name, wvini_path, port, mal_host or mal_port error!\n"},
        {"database path and name over 256",
         [](init_ctl_cfg *c, const std::string &d) {
             // The path is dir_ + "/" + (250 - dir_.size()) bytes, which is 251. Adding "/" and
             // the 128-byte name gives 380, which exceeds 256.
             snprintf(c->db_name, sizeof c->db_name, "%s", std::string(128, 'n').c_str());
             snprintf(c->db_path, sizeof c->db_path, "%s/%s", d.c_str(),
                      std::string(250 - d.size(), 'p').c_str());
         },
         -1, "is too long, more than 256.\n"},
        {"room for the file names",
         [](init_ctl_cfg *c, const std::string &d) {
             // With no name appended, a 246-byte path is still refused as too long, although it is
             // under 256.
             c->append_name = 0;
             snprintf(c->db_path, sizeof c->db_path, "%s/%s", d.c_str(),
                      std::string(245 - d.size(), 'p').c_str());
         },
         -1, "is too long.\n"},
        {"derived SQL-log path over 256",
         [](init_ctl_cfg *c, const std::string &d) {
             // A 248-byte config path plus "/sqllog.ini" (11 bytes) gives 259, which exceeds 256.
             snprintf(c->nodes[0].config_path, sizeof c->nodes[0].config_path, "%s/%s", d.c_str(),
                      std::string(247 - d.size(), 'c').c_str());
         },
         -1, "/sqllog.ini is too long.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        init_ctl_cfg_init(&g_rec);
        snprintf(g_rec.db_path, sizeof g_rec.db_path, "%s", dir_.c_str());
        snprintf(g_rec.sep, sizeof g_rec.sep, "/");
        c.change(&g_rec, dir_);
        // Clearing msg_ stops a message left by the previous case from satisfying the substring
        // check.
        msg_[0] = '\0';
        // stderr is captured and thrown away only to keep the output quiet. The verdict comes from
        // the code and msg_.
        testing::internal::CaptureStderr();
        EXPECT_EQ(init_ctl_cfg_validate(nullptr, &g_rec, msg_), c.code);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string(msg_).find(c.said), std::string::npos) << msg_;
    }
}

TEST_F(InitCtl, SmallHelpers)
{
    struct Parent {
        const char *dir, *parent;
        int32_t want;
    } parents[] = {{"/a/b", "/a/b", 1},
                   {"/a/b/c", "/a/b", 1},
                   {"/a/bc", "/a/b", 0},
                   {"/a", "/a/b", 0},
                   {"/x/b", "/a/b", 0}};
    // A parent matches itself or a path below it at a separator. "/a/bc" is not under "/a/b", and
    // a shorter path is never below a longer one.
    for (const Parent &p : parents) {
        EXPECT_EQ(init_path_is_parent(p.dir, p.parent), p.want) << p.dir << " " << p.parent;
    }
    // Only the bare word "help" counts. Neither a key with a value nor a longer word does.
    EXPECT_EQ(init_para_str_is_help("help"), 1);
    EXPECT_EQ(init_para_str_is_help("HELP=1"), 0);
    EXPECT_EQ(init_para_str_is_help("helps"), 0);
}

} // namespace
} // namespace init_ctl_cfg_test
