// wvwatcher.ini: groups and their keys, validation, type words, and the
// on-line change with its rewrite.
#include <gtest/gtest.h>
#include <string.h>

#include "../mpp/mpp_fixture.h"
#include "wv/dw_cfg.h"

using namespace mpptest;

namespace
{

// The watcher configuration is destroyed before the base fixture's teardown, so no group outlives
// the test's directory.
class DwCfg : public MppTest
{
  protected:
    void TearDown() override
    {
        dw2_cfg_sys_destroy();
        MppTest::TearDown();
    }
    std::string path() const { return file("wvwatcher.ini"); }
    // full defaults to 0. The tests pass 1 where the whole-system checks, such as distinct
    // INST_OGUID values, must run.
    int32_t load(const std::string &text, int32_t full = 0)
    {
        write_text(path(), text);
        return dw2_cfg_sys_init(nullptr, path().c_str(), full);
    }
    static std::string group(const std::string &name, const std::string &more = "")
    {
        // This is the smallest group the loader accepts. Extra lines are appended after INST_INI,
        // and the group name is kept as given.
        return "[" + name + "]\nDW_TYPE = GLOBAL\nINST_INI = /data/wv.ini\n" + more;
    }
};

TEST_F(DwCfg, GroupDefaults)
{
    ASSERT_EQ(load(group("G1")), 0);
    // Looking up "g1" finds the section "[G1]", so group names are matched without regard to case.
    const dw2_group_cfg *g = dw2_cfg_find_by_name("g1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->inst_oguid, -1);
    EXPECT_EQ(g->inst_error_time, 15);
    EXPECT_EQ(g->dw_error_time, 15);
    EXPECT_EQ(g->inst_recover_time, 60);
    EXPECT_EQ(g->dw_reconnect, 1);
    EXPECT_EQ(g->dw_failover_force, 1);
    EXPECT_EQ(g->dw_suspend_check, 1);
    EXPECT_EQ(g->type, DW2_TYPE_GLOBAL);
    EXPECT_STREQ(g->inst_ini, "/data/wv.ini");
    EXPECT_STREQ(dw2_cfg_sys_get()->path, path().c_str());
}

TEST_F(DwCfg, KeyValues)
{
    // Each line is appended to a minimal G1 group and loaded alone. Numbers are read with C
    // prefixes, so 0x10 gives 16 and 010 gives 8. INST_RECOVER_TIME = 1 loads as 3, and "local" is
    // taken in any case as type 0. INST_HOST_CHECK = 7 only has to load.
    struct Case {
        const char *line;
        int32_t code;
        int32_t (*field)(const dw2_group_cfg &); // checked when code is 0
        int32_t expect;
    } cases[] = {
        {"DW_TYPE = REALTIME", 0, [](const dw2_group_cfg &g) { return int32_t(g.type); }, 1},
        {"DW_TYPE = MARCH", 0, [](const dw2_group_cfg &g) { return int32_t(g.dw_type_given); }, 1},
        {"DW_TYPE = local", 0, [](const dw2_group_cfg &g) { return int32_t(g.type); }, 0},
        {"DW_TYPE = BOTH", -802, nullptr, 0},
        {"DW_MODE = auto", 0, [](const dw2_group_cfg &g) { return int32_t(g.dw_mode); }, 1},
        {"DW_MODE = SOMETIMES", -803, nullptr, 0},
        {"INST_RECOVER_TIME = 1", 0,
         [](const dw2_group_cfg &g) { return int32_t(g.inst_recover_time); }, 3},
        {"INST_RECOVER_TIME = 0x10", 0,
         [](const dw2_group_cfg &g) { return int32_t(g.inst_recover_time); }, 16},
        {"INST_RECOVER_TIME = 86401", -803, nullptr, 0},
        {"INST_OGUID = 000", 0, [](const dw2_group_cfg &g) { return g.inst_oguid; }, 0},
        {"INST_OGUID = 010", 0, [](const dw2_group_cfg &g) { return g.inst_oguid; }, 8},
        {"INST_OGUID = -1", -803, nullptr, 0},
        {"INST_OGUID = 2147483648", -803, nullptr, 0},
        {"INST_OGUID = 99999999999", -803, nullptr, 0},
        {"INST_AUTO_RESTART = 2", -802, nullptr, 0},
        {"DW_ERROR_TIME = 2", -803, nullptr, 0},
        {"DW_ERROR_TIME = 1800", 0, [](const dw2_group_cfg &g) { return int32_t(g.dw_error_time); },
         1800},
        {"INST_HOST_CHECK = 7", 0, [](const dw2_group_cfg &) { return 0; }, 0},
        {"INST_SERVICE_IP_CHECK = 1", 0,
         [](const dw2_group_cfg &g) { return g.inst_service_ip_check; }, 1},
        {"RLOG_APPLY_THRESHOLD = 600001", -803, nullptr, 0},
        {"DW_RECONNECT = 2", 0, [](const dw2_group_cfg &g) { return g.dw_reconnect; }, 2},
        {"WCS_PORT = 80", -803, nullptr, 0},
        {"WCS_PORT = 5236", 0, [](const dw2_group_cfg &g) { return g.wcs_port; }, 5236},
        {"INST_RESTART_CNT = 1025", -803, nullptr, 0},
        {"DW_LOG_FLAG = 1", 0, [](const dw2_group_cfg &g) { return g.dw_log_flag; }, 1},
        {"DW_UDP_PORT = 2000", -802, nullptr, 0},
        {"DW_UDP_PORT = x", -803, nullptr, 0},
        {"MAL_HOST = h", -802, nullptr, 0},
        {"NO_SUCH_KEY = 1", -802, nullptr, 0},
    };
    for (const Case &c : cases) {
        int32_t rc = load(group("G1", std::string(c.line) + "\n"));
        EXPECT_EQ(rc, c.code) << c.line;
        // field is called only on a successful load, and only for cases that name one.
        if (rc == 0 && c.field != nullptr) {
            EXPECT_EQ(c.field(*dw2_cfg_find_by_name("G1")), c.expect) << c.line;
        }
        // Each load replaces the previous one. n_group is 1 exactly when this load succeeded, so a
        // refused file leaves no group behind.
        EXPECT_EQ(rc == 0, dw2_cfg_sys_get()->n_group == 1) << "a failed load keeps no group";
    }
    // A key that appears before any section header refuses the whole file.
    EXPECT_EQ(load("INST_OGUID = 1\n" + group("G1")), -803); // before the first section
    ASSERT_EQ(load(group("G1")), 0);
    dw2_group_cfg *g = dw2_cfg_find_by_name("G1");
    // Values added straight to a group are checked too: empty start commands and a null group are
    // refused.
    EXPECT_EQ(dw2_group_cfg_add_value(g, "INST_STARTUP_CMD", ""), -803);
    EXPECT_EQ(dw2_group_cfg_add_value(g, "WCS_STARTUP_CMD", ""), -803);
    EXPECT_EQ(dw2_group_cfg_add_value(nullptr, "INST_OGUID", "1"), -803);
    // An INST_INI value of 129 characters is over the accepted length.
    EXPECT_EQ(load(group("G1", "INST_INI = " + std::string(129, 'p') + "\n")), -803);
}

TEST_F(DwCfg, GroupNames)
{
    testing::internal::CaptureStderr();
    // MONITOR, all and "arch send info" are reserved group names. "all" is refused in lower case
    // too, and the refusal prints to stderr.
    EXPECT_EQ(load(group("MONITOR")), -803);
    EXPECT_EQ(load(group("all")), -803);
    EXPECT_EQ(load(group("arch send info")), -803);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot use same string"),
              std::string::npos);
    EXPECT_EQ(load(group(" all")), 0); // a leading blank is kept and never matches
    // Two sections whose names differ only in case give a separate code from the other refusals.
    EXPECT_EQ(load(group("G1") + group("g1")), -801);
    dw2_cfg_sys_destroy();
    dw2_group_cfg *g = nullptr;
    // With the configuration destroyed, a name of 17 characters and an empty name are refused, and
    // the output pointer stays null.
    EXPECT_EQ(dw2_group_cfg_create(std::string(17, 'g').c_str(), &g, "f"), -803);
    EXPECT_EQ(dw2_group_cfg_create("", &g, "f"), -803);
    EXPECT_EQ(g, nullptr);
    char name[] = "State   ";
    // Trailing blanks are cut off in place, and "State" gives 1.
    EXPECT_EQ(dw2_check_include_key_str(name), 1);
    EXPECT_STREQ(name, "State");
}

TEST_F(DwCfg, SystemValidation)
{
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += group("G" + std::to_string(i));
    // A file with nine groups is refused with its own code.
    EXPECT_EQ(load(nine), -9422);
    EXPECT_EQ(load("# nothing\n"), -803);
    const std::string two = group("G1", "INST_OGUID = 7\n") + group("G2", "INST_OGUID = 7\n");
    // A shared INST_OGUID passes a plain load and is refused only with full validation. Full
    // validation also requires each group to have an INST_OGUID.
    EXPECT_EQ(load(two, 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(two, 1), -803);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("same INST_OGUID"), std::string::npos);
    EXPECT_EQ(load(group("G1"), 1), -803); // no INST_OGUID
    // Groups with different WCR_INI values are refused even without full validation.
    EXPECT_EQ(load(group("G1", "WCR_INI = /a.ini\n") + group("G2", "WCR_INI = /b.ini\n")), -803);
}

TEST_F(DwCfg, TypeWords)
{
    // A null name gives UNKNOWN, while "timely" names the GLOBAL group type.
    EXPECT_EQ(dw2_cfg_get_type_by_name(nullptr), DW2_TYPE_UNKNOWN);
    EXPECT_EQ(dw2_cfg_get_type_by_name("timely"), DW2_TYPE_GLOBAL);
    EXPECT_EQ(dw2_cfg_get_dw_mode_by_name(""), 255);
    EXPECT_STREQ(dw2_cfg_get_mode_name(7), "UNKNOWN");
    // The group type and the archive kind are packed into one 16-bit word. The MPP bit can be set
    // only on a realtime word, and clearing it on a word that lacks it gives the same word back.
    uint16_t w = dw2_cfg_set_arch_type(DW2_TYPE_GLOBAL, DW2_ARCH_REALTIME);
    EXPECT_STREQ(dw2_cfg_get_arch_type_name(w), "REALTIME");
    EXPECT_EQ(dw2_type_is_realtime(w), 1);
    EXPECT_EQ(dw2_type_is_mpp(w), 0);
    EXPECT_EQ(dw2_type_is_mpp(dw2_type_set_mpp(w, 1)), 1);
    EXPECT_EQ(dw2_type_set_mpp(w, 0), w);
    uint16_t t = dw2_cfg_set_arch_type(DW2_TYPE_GLOBAL, DW2_ARCH_TIMELY);
    EXPECT_EQ(dw2_type_is_timely(t), 1);
    EXPECT_EQ(dw2_type_is_mpp(dw2_type_set_mpp(t, 1)), 0); // only a realtime group is MPP
    EXPECT_STREQ(dw2_cfg_get_type_name(t), "GLOBAL");
    EXPECT_EQ(dw2_type_is_local(dw2_cfg_set_arch_type(DW2_TYPE_LOCAL, 5)), 1);
    // 0x12FF is an arbitrary word that the type test reports as unknown.
    EXPECT_EQ(dw2_type_is_unknown(0x12FF), 1);
}

TEST_F(DwCfg, OnlineChangeRewritesTheFile)
{
    ASSERT_EQ(load(group("G1", "INST_OGUID = 9\nWCS_STARTUP_CMD = /opt/wvwcs x\nWCS_INI = "
                               "/data/wcs.ini\nWCS_PORT = 5300\nDW_TYPE = MARCH\n") +
                   group("G2")),
              0);
    char msg[DW2_MSG_LEN] = {};
    // Values are checked against the key's range before anything is written. The message names the
    // key and the value that was refused.
    EXPECT_EQ(dw2_cfg_alter(path().c_str(), "G1", "DW_ERROR_TIME", "2", msg), -803);
    EXPECT_NE(std::string(msg).find("parameter name: DW_ERROR_TIME value:2"), std::string::npos);
    // DW_MODE cannot be changed on line and gets a different code from the range refusal. An
    // unknown group or an empty value is refused like a range error.
    EXPECT_EQ(dw2_cfg_alter(path().c_str(), "G1", "DW_MODE", "1", msg), -802);
    EXPECT_EQ(dw2_cfg_alter(path().c_str(), "G9", "DW_ERROR_TIME", "20", msg), -803);
    EXPECT_EQ(dw2_cfg_alter(path().c_str(), "G1", "DW_ERROR_TIME", "", msg), -803);
    // The group name is matched without regard to case. On success the message reports the old and
    // the new value.
    ASSERT_EQ(dw2_cfg_alter(path().c_str(), "g1", "DW_ERROR_TIME", "20", msg), 0);
    EXPECT_STREQ(msg, "Set wvwatcher parameter(DW_ERROR_TIME) from 15 to 20 success.\n");
    const std::string text = read_text(path());
    // The rewrite puts a header comment and a blank line first, then writes each key padded to an
    // aligned column.
    EXPECT_EQ(text.rfind("#Wvwatcher Configuration file\n\n[G1]\n", 0), 0u);
    EXPECT_NE(text.find("    DW_ERROR_TIME         = 20\n"), std::string::npos);
    // What was written reads back to the same groups, the cluster-service
    // keys included.
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path().c_str(), 0), 0);
    const dw2_group_cfg *g = dw2_cfg_find_by_name("G1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->dw_error_time, 20);
    EXPECT_EQ(g->inst_oguid, 9);
    EXPECT_EQ(g->type, DW2_TYPE_GLOBAL);
    EXPECT_STREQ(g->wcs_startup_cmd, "/opt/wvwcs x");
    EXPECT_STREQ(g->wcs_ini, "/data/wcs.ini");
    EXPECT_EQ(g->wcs_port, 5300);
    EXPECT_EQ(dw2_cfg_find_by_name("G2")->inst_oguid, -1);
    EXPECT_EQ(dw2_cfg_sys_get()->n_group, 2u);
}

TEST_F(DwCfg, RefusedRewriteKeepsFileAndValue)
{
    // A target that does not end in .ini is refused before anything is written. The loaded value
    // stays 15.
    ASSERT_EQ(load(group("G1")), 0);
    const std::string old = read_text(path());
    char msg[DW2_MSG_LEN] = {};
    const std::string cfg = file("wvwatcher.cfg");
    EXPECT_EQ(dw2_cfg_alter(cfg.c_str(), "G1", "INST_ERROR_TIME", "30", msg), -2423);
    EXPECT_NE(std::string(msg).find("should be postfixed with ini"), std::string::npos);
    EXPECT_EQ(access(cfg.c_str(), F_OK), -1); // nothing written
    EXPECT_EQ(dw2_cfg_find_by_name("G1")->inst_error_time, 15);
    // Steps 1 to 4 each make one stage of the file replacement fail. Step 1 gives -104 and the
    // later steps give -4548. In every case the file text and the value in memory stay as they
    // were.
    for (int step = 1; step <= 4; ++step) {
        wv::ini::g_replace_fail_step = step;
        EXPECT_EQ(dw2_cfg_alter(path().c_str(), "G1", "INST_ERROR_TIME", "30", msg),
                  step == 1 ? -104 : -4548)
            << step;
        EXPECT_EQ(read_text(path()), old) << step;
        EXPECT_EQ(dw2_cfg_find_by_name("G1")->inst_error_time, 15) << step;
    }
}

TEST_F(DwCfg, ChangeWhoseFileIsInPlaceIsKept)
{
    ASSERT_EQ(load(group("G1")), 0);
    char msg[DW2_MSG_LEN] = {};
    wv::ini::g_replace_fail_step = 5; // the directory sync, after the rename
    // A failure after the new file is already in place still counts as success, and the value in
    // memory changes to 30.
    EXPECT_EQ(dw2_cfg_alter(path().c_str(), "G1", "INST_ERROR_TIME", "30", msg), 0);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(dw2_cfg_find_by_name("G1")->inst_error_time, 30);
    EXPECT_NE(read_text(path()).find("INST_ERROR_TIME       = 30"), std::string::npos);
}

TEST_F(DwCfg, AlterCheckTakesTextOrNumber)
{
    int32_t row = -1, v = 0;
    // With a null text the number argument is checked instead. 600000 is the top of
    // RLOG_APPLY_THRESHOLD's range, and the value is handed back through v.
    EXPECT_EQ(
        dw2_cfg_check_alter_for_dwmon("RLOG_APPLY_THRESHOLD", nullptr, 600000, &row, &v, nullptr),
        0);
    EXPECT_EQ(v, 600000);
    EXPECT_EQ(
        dw2_cfg_check_alter_for_dwmon("RLOG_APPLY_THRESHOLD", nullptr, 600001, &row, &v, nullptr),
        -803);
    // The key name is matched without regard to case, and the text is read with C prefixes, so
    // 0x20 gives 32.
    EXPECT_EQ(dw2_cfg_check_alter_for_dwmon("inst_recover_time", "0x20", 0, &row, &v, nullptr), 0);
    EXPECT_EQ(v, 32);
    // A file load raised 1 to 3, but this check refuses 2 outright.
    EXPECT_EQ(dw2_cfg_check_alter_for_dwmon("INST_RECOVER_TIME", "2", 0, &row, &v, nullptr), -803);
    // A key name of 128 characters is refused.
    EXPECT_EQ(
        dw2_cfg_check_alter_for_dwmon(std::string(128, 'K').c_str(), "2", 0, &row, &v, nullptr),
        -803);
}

} // namespace
