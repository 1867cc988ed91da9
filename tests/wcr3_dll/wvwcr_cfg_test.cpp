// Cluster manager settings: key ranges, restart kinds, the interval rule,
// and write-back followed by a reload giving the same record.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "wv/aq_print.h"
#include "wv/wvwcr_cfg.h"
#include "wv_test.h"

namespace
{

// Both keys are required: DefaultsAndRequiredKeys shows that dropping either one fails with -104.
// Every other case appends its lines after this text.
const std::string kMin = "WVWCR_PATH = /dev/raw/wcr\nWVWCR_SEQNO = 0\n";

// Every test loads through load(). TearDown destroys the global record so the next test starts
// from the state wvwcr_cfg_sys_destroy leaves.
class WvwcrCfg : public ::testing::Test
{
  protected:
    // Printing is enabled before any load because KeyRanges compares the exact text captured from
    // stderr against each row's message.
    void SetUp() override { aq_enable_print(); }
    void TearDown() override { wvwcr_cfg_sys_destroy(); }

    // Writes the text to wvwcr.ini in the temporary directory, runs the loader on it and returns
    // the loader's code. Capture starts just before the call and ends just after it, so messages
    // from earlier loads never appear in err.
    int32_t load(const std::string &text, std::string *err = nullptr)
    {
        std::string p = dir_.file("wvwcr.ini");
        // EXPECT rather than ASSERT: gtest's ASSERT macros return void and cannot be used in a
        // function returning int32_t.
        EXPECT_TRUE(wvtest::write_file(p, text));
        ::testing::internal::CaptureStderr();
        // The loader reads the file into the single global record that wvwcr_cfg_sys_get returns.
        int32_t rc = wvwcr_cfg_sys_init(nullptr, p.c_str());
        std::string e = ::testing::internal::GetCapturedStderr();
        // The reader's own report of the failing line is not the key's message.
        size_t at = e.find("Read ini file(");
        // A null err lets callers that only check the code skip the message. When "Read ini file("
        // is absent, find gives npos and substr keeps the whole capture.
        if (err != nullptr) {
            *err = e.substr(0, at);
        }
        return rc;
    }

    wvtest::TempDir dir_;
};

// Scans the global record byte by byte. The tests call it after a refused file to show the loader
// leaves the whole record zeroed rather than half-filled.
bool all_zero()
{
    const auto *b = reinterpret_cast<const unsigned char *>(wvwcr_cfg_sys_get());
    for (size_t i = 0; i < sizeof(wvwcr_cfg_sys_t); ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(WvwcrCfg, DefaultsAndRequiredKeys)
{
    ASSERT_EQ(load(kMin), 0);
    wvwcr_cfg_sys_t *r = wvwcr_cfg_sys_get();
    EXPECT_STREQ(wvwcr_cfg_get_wcr_path(), "/dev/raw/wcr");
    EXPECT_EQ(wvwcr_cfg_get_wcr_seqno(), 0u);
    EXPECT_EQ(r->auto_open_check, 0xFFFFFFFFu);
    EXPECT_EQ(r->ipc_control, 2u);
    EXPECT_EQ(r->asm_trace_level, 1u);
    EXPECT_EQ(r->db_nread_check, 255u);
    EXPECT_EQ(r->au_pre_load_num, 0xFFFF);
    EXPECT_EQ(r->wsc_relocate_maxtime, 1800u);
    EXPECT_EQ(r->wsc_restart_maxtime, 300u);
    // No start commands: both intervals drop to 0.
    EXPECT_EQ(r->asm_restart_itvl, 0u);
    EXPECT_EQ(r->db_restart_itvl, 0u);
    EXPECT_EQ(wvwcr_cfg_get_message_check(), 0u);
    // ini_path keeps the full path of the file that was loaded, here the fixture's temporary
    // wvwcr.ini.
    EXPECT_EQ(std::string(r->ini_path), dir_.file("wvwcr.ini"));

    // With WVWCR_SEQNO absent the load fails with -104 and the record is all zeros.
    EXPECT_EQ(load("WVWCR_PATH = /dev/raw/wcr\n"), -104);
    EXPECT_TRUE(all_zero());
    // The seqno getter reports 0xFFFFFFFF here even though the record's bytes are all zero, so it
    // does not simply return the field.
    EXPECT_EQ(wvwcr_cfg_get_wcr_seqno(), 0xFFFFFFFFu);
    EXPECT_EQ(load("WVWCR_SEQNO = 1\n"), -104);
    EXPECT_TRUE(all_zero());
    // WVWCR_MESSAGE_CHECK stays 0 unless the file sets it.
    EXPECT_EQ(load(kMin + "WVWCR_MESSAGE_CHECK = 1\n"), 0);
    EXPECT_EQ(wvwcr_cfg_get_message_check(), 1u);
}

TEST_F(WvwcrCfg, KeyRanges)
{
    struct Row {
        const char *line;
        int32_t code;
        const char *message;
    };
    // Each message is the exact stderr text before the reader's own "Read ini file(" report. An
    // empty message means the code comes back with no key message, as for "0x0F", "x" and the
    // unknown keys giving -802.
    const Row rows[] = {
        {"WVWCR_SEQNO = 15", 0, ""},
        {"WVWCR_SEQNO = 16", -803, "WVWCR_SEQNO must between 0 and 15!\n"},
        {"WVWCR_SEQNO = 010", 0, ""}, // octal 8
        {"WVWCR_SEQNO = 0x10", -803, "WVWCR_SEQNO must between 0 and 15!\n"},
        {"WVWCR_SEQNO = 0x0F", -803, ""},
        {"WVWCR_AUTO_OPEN_CHECK = 29", -803,
         "WVWCR_AUTO_OPEN_CHECK must not less than 30 seconds!\n"},
        {"WVWCR_AUTO_OPEN_CHECK = 30", 0, ""},
        {"WVWCR_DB_RESTART_INTERVAL = 86401", -803,
         "WVWCR_DB_RESTART_INTERVAL must between 0 and 86400!\n"},
        {"WVWCR_AUTO_RBL_TIME = 86401", -803, "WVWCR_AUTO_RBL_TIME must between 0 and 86400!\n"},
        {"WVWCR_IPC_CONTROL = 3", -803, "WVWCR_IPC_CONTROL must between 0 and 2!\n"},
        {"WVWCR_WVSTUB_KEY = 4294967295", -803, "WVWCR_WVSTUB_KEY must between 0 and -2!\n"},
        {"WVWCR_WSC_RELOCATE_MAXTIME = 119", -803,
         "WVWCR_WSC_RELOCATE_MAXTIME must between 120 and -2!\n"},
        {"WVWCR_WSC_RESTART_MAXTIME = 65535", -803,
         "WVWCR_WSC_RESTART_MAXTIME must between 30 and 65534!\n"},
        {"WVWCR_CRASH_CHECK_OPT_COUNT = 31", -803,
         "WVWCR_CRASH_CHECK_OPT_COUNT must between 0 and 30!\n"},
        {"WVWCR_ASM_TRACE_LEVEL = 5", 0, ""},
        {"WVWCR_ASM_TRACE_LEVEL = 6", -803, "WVWCR_ASM_TRACE_LEVEL must between 0 and 5!\n"},
        {"WVWCR_ASM_TRACE_LEVEL = 99", 0, ""},
        {"WVWCR_DB_NREAD_CHECK = 77", 0, ""},
        {"WVWCR_CSS_PORT = 1023", -803, "WVWCR_CSS_PORT 1023 is invalid!\n"},
        {"WVWCR_ASM_PORT = 65535", -803, "WVWCR_ASM_PORT 65535 is invalid!\n"},
        {"WVWCR_ASM_PORT = 5000", 0, ""},
        {"WVWCR_SEQNO = x", -803, ""},
        {"WVWCR_NO_SUCH = 1", -802, ""},
        {"WCR_VER = 1", -802, ""}, // another file's key
    };
    // Each row is appended after kMin, so SEQNO rows give the key a second value. SCOPED_TRACE
    // names the failing row in the report.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        std::string err;
        EXPECT_EQ(load(kMin + row.line + "\n", &err), row.code);
        EXPECT_EQ(err, row.message);
    }
    // Shows that the later line wins: kMin's SEQNO = 0 is replaced by 010, read as octal, so seqno
    // becomes 8. Trace level 99 is stored unchanged.
    ASSERT_EQ(load(kMin + "WVWCR_SEQNO = 010\nWVWCR_ASM_TRACE_LEVEL = 99\n"), 0);
    EXPECT_EQ(wvwcr_cfg_sys_get()->seqno, 8);
    EXPECT_EQ(wvwcr_cfg_sys_get()->asm_trace_level, 99u);

    // Texts: 256 characters at most, start commands 512.
    std::string err;
    // 257 characters is one over the 256 limit for text keys, so the load is refused with -803.
    EXPECT_EQ(load(kMin + "WVWCR_MAL_PATH = " + std::string(257, 'm') + "\n", &err), -803);
    // wvwcr_cfg_add_value applies one key to the loaded record without a file. For start commands,
    // 513 characters is refused and 512 is stored whole.
    EXPECT_EQ(wvwcr_cfg_add_value("WVWCR_DB_STARTUP_CMD", std::string(513, 'c').c_str()), -803);
    EXPECT_EQ(wvwcr_cfg_add_value("WVWCR_DB_STARTUP_CMD", std::string(512, 'c').c_str()), 0);
    EXPECT_EQ(strlen(wvwcr_cfg_sys_get()->db_startup_cmd), 512u);
    // Unlike WVWCR_MAL_PATH, an over-long WVWCR_LINK_CHECK_IP is accepted and cut to 64
    // characters, so 80 '1's store 64.
    EXPECT_EQ(wvwcr_cfg_add_value("WVWCR_LINK_CHECK_IP", std::string(80, '1').c_str()), 0);
    EXPECT_EQ(strlen(wvwcr_cfg_sys_get()->link_check_ip), 64u);
}

// Null and empty commands give kind 0. A server name followed by a space and an argument gives 1,
// while the same text with a tab, or with no argument, gives 2. Matching ignores case ("WvAsmSvr"
// gives 1). Two server commands joined by ';' give 0. Other commands give 2.
TEST(WvwcrRestart, Kinds)
{
    struct Row {
        const char *command;
        int32_t kind;
    };
    const Row rows[] = {
        {nullptr, 0},
        {"", 0},
        {"/opt/wv/bin/wvserver path=/data/wv.ini", 1},
        {"/opt/wv/bin/wvserver\tpath=/data/wv.ini", 2},
        {"/opt/wv/bin/wvserver", 2},
        {"/opt/wv/bin/WvAsmSvr wvwcr_ini=/x", 1},
        {"/opt/wv/bin/wvasmsvr", 2},
        {"systemctl start WvServiceDb wvserver wvasmsvr", 2},
        {"/bin/wvserver x; /bin/wvasmsvr y", 0},
        {"/usr/local/bin/start_db.sh", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.command != nullptr ? r.command : "(null)");
        EXPECT_EQ(wvwcr_get_restart_type(r.command), r.kind);
    }
}

TEST_F(WvwcrCfg, StartupCommands)
{
    ASSERT_EQ(load(kMin + "WVWCR_DB_STARTUP_CMD = /opt/wv/bin/wvserver path=/d/wv.ini\n"
                          "WVWCR_ASM_STARTUP_CMD = service wvasm start\n"
                          "WVWCR_ASM_RESTART_INTERVAL = 30\n"),
              0);
    // The db command has the name-space-argument shape and so is kind 1. "service wvasm start" is
    // kind 2.
    wvwcr_cfg_sys_t *r = wvwcr_cfg_sys_get();
    EXPECT_STREQ(r->db_startup_cmd, "/opt/wv/bin/wvserver path=/d/wv.ini");
    EXPECT_EQ(r->db_restart_type, 1u);
    EXPECT_EQ(r->asm_restart_type, 2u);
    EXPECT_EQ(r->asm_restart_itvl, 30u);
    // No DB interval was set, yet with a start command present it comes out as 60, whereas the
    // defaults test got 0 without one.
    EXPECT_EQ(r->db_restart_itvl, 60u);
    // Setting 100 stores 105. The repeat shows the call replaces the interval rather than adding
    // to it.
    wvwcr_db_restart_itvl_set(100);
    EXPECT_EQ(r->db_restart_itvl, 105u);
    wvwcr_db_restart_itvl_set(100);
    EXPECT_EQ(r->db_restart_itvl, 105u);

    std::string err;
    // Both commands name two servers. Only the storage-manager message is printed, because that
    // command is checked first and the load stops there.
    EXPECT_EQ(load(kMin + "WVWCR_ASM_STARTUP_CMD = /b/wvserver /b/wvasmsvr\n"
                          "WVWCR_DB_STARTUP_CMD = /b/wvserver /b/wvasmsvr\n",
                   &err),
              -803);
    // The storage-manager command is examined first.
    EXPECT_EQ(err, "WVWCR_ASM_STARTUP_CMD(/b/wvserver /b/wvasmsvr) value is invalid!\n");
    // The refused load leaves the record zeroed, as with the missing-key case.
    EXPECT_TRUE(all_zero());
}

TEST_F(WvwcrCfg, WriteBackDefaults)
{
    ASSERT_EQ(load(kMin), 0);
    char text[WVWCR_REC_TEXT_MAX];
    // Returns the length of the text it wrote, which must equal strlen of the buffer.
    int32_t n = wvwcr_cfg_sys_write_to_rec(text);
    std::string t(text);
    EXPECT_EQ(size_t(n), t.size());
    EXPECT_EQ(t.rfind("#Wolvek ASM WVWCR Configuration file\n#this is comments\n", 0), 0u);
    // Keys are padded to a fixed column, a tab leads each line, and the path value is padded with
    // trailing spaces.
    EXPECT_NE(t.find("\tWVWCR_PATH                   = /dev/raw/wcr    \n"), std::string::npos);
    for (const char *want :
         {"WVWCR_NEED_PRE_LOAD          = 0 ", "WVWCR_ASM_TRACE_LEVEL        = 1 ",
          "WVWCR_IPC_CONTROL            = 2 ", "WVWCR_ASM_TRIM               = 1 ",
          "WVWCR_WSC_RELOCATE_MAXTIME   = 1800 ", "WVWCR_WSC_RESTART_MAXTIME    = 300 "}) {
        EXPECT_NE(t.find(want), std::string::npos) << want;
    }
    // Left at their defaults here, these keys are not written at all, while the keys above are
    // written even at their defaults.
    for (const char *absent : {"WVWCR_MESSAGE_CHECK", "WVWCR_AUTO_OPEN_CHECK", "WVWCR_WVSTUB_KEY",
                               "WVWCR_CSS_PORT", "WVWCR_DB_NREAD_CHECK"}) {
        EXPECT_EQ(t.find(absent), std::string::npos) << absent;
    }
}

// Round trip: load, copy the record, write it back as text, reload that text and compare the two
// records byte for byte.
TEST_F(WvwcrCfg, WriteBackThenReloadEqual)
{
    // Among the cases are a trace level of 99, a read-check value above 2^31, and a command
    // holding quotes and '#', each of which must come back unchanged.
    const std::string files[] = {
        kMin,
        "WVWCR_PATH = /dev/raw/wcr\nWVWCR_MAL_PATH = /etc/wv/wvmal.ini\nWVWCR_SEQNO = 3\n"
        "WVWCR_LINK_CHECK_IP = 10.0.0.254\nWVWCR_AUTO_OPEN_CHECK = 60\nWVWCR_AUTO_RBL_TIME = 0\n"
        "WVWCR_ASM_STARTUP_CMD = /opt/wv/bin/wvasmsvr wvwcr_ini=/etc/wvwcr.ini\n"
        "WVWCR_ASM_RESTART_INTERVAL = 20\n"
        "WVWCR_DB_STARTUP_CMD = service wvdb start\nWVWCR_DB_RESTART_INTERVAL = 40\n"
        "WVWCR_WVSTUB_KEY = 5\nWVWCR_ASM_TRACE_LEVEL = 0\nWVWCR_MESSAGE_CHECK = 0\n"
        "WVWCR_NEED_PRE_LOAD = 1\nWVWCR_AU_PRE_LOAD_NUM = 1024\nWVWCR_IPC_CONTROL = 0\n"
        "WVWCR_ASM_TRIM = 0\nWVWCR_WSC_RELOCATE_MAXTIME = 120\nWVWCR_WSC_RESTART_MAXTIME = 30\n"
        "WVWCR_ASM_MAX_FILE_OPEN = 0\nWVWCR_DB_NREAD_CHECK = 1\nWVWCR_CSS_PORT = 9341\n"
        "WVWCR_ASM_PORT = 5000\nWVWCR_CHECK_CSS_ACTIVE = 1\nWVWCR_CRASH_CHECK_OPT_COUNT = 30\n",
        kMin + "WVWCR_ASM_TRACE_LEVEL = 99\n",
        kMin + "WVWCR_DB_NREAD_CHECK = 4000000000\n",
        kMin + "WVWCR_DB_STARTUP_CMD = /bin/sh -c \"wvserver a # b; c\"\n",
    };
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        ASSERT_EQ(load(f), 0);
        wvwcr_cfg_sys_t first;
        memcpy(&first, wvwcr_cfg_sys_get(), sizeof first);
        char text[WVWCR_REC_TEXT_MAX];
        wvwcr_cfg_sys_write_to_rec(text);
        std::string err;
        // On failure the report shows the generated text and the loader's message.
        ASSERT_EQ(load(text, &err), 0) << text << err;
        EXPECT_EQ(memcmp(&first, wvwcr_cfg_sys_get(), sizeof first), 0) << text;
    }
}

} // namespace
