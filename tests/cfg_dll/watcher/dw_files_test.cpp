// A watcher file validated in full: each group completed from its
// instance's wv.ini, wvmal.ini and wvarch.ini on disk.
#include <gtest/gtest.h>
#include <string.h>

#include "../mpp/mpp_fixture.h"
#include "wv/arch_cfg.h"
#include "wv/dw_cfg.h"
#include "wv/ini_other.h"

using namespace mpptest;

namespace
{

class DwFiles : public MppTest
{
  protected:
    void SetUp() override
    {
        MppTest::SetUp();
        // The archive environment is set up once per test. TearDown undoes it after the watcher
        // configuration and before the base fixture.
        arch_cfg_sys_init_env();
    }
    void TearDown() override
    {
        dw2_cfg_sys_destroy();
        arch_cfg_sys_destroy();
        MppTest::TearDown();
    }
    // The instance DB1 with its mail sites and archive destinations.
    void instance(const std::string &more_ini, const std::string &arch)
    {
        const std::string &d = dir_;
        // Every path in wv.ini points into the test directory. PORT_NUM and DW_PORT come back as
        // the group's svr_port and svr_dw_port.
        write_text(file("wv.ctl"), ""); // the reader wants the control file to exist
        write_text(file("wv.ini"),
                   "CTL_PATH = " + d + "/wv.ctl\nSYSTEM_PATH = " + d + "\nTEMP_PATH = " + d +
                       "\nBAK_PATH = " + d + "\nCTL_BAK_PATH = " + d + "\nBCT_PATH = " + d +
                       "\nINSTANCE_NAME = DB1\nPORT_NUM = 5236\nDW_PORT = 7001\n" + more_ini);
        write_text(
            file("wvmal.ini"),
            mal_site("M0", "DB0", "10.0.0.10", 5000,
                     "MAL_INST_HOST = 192.168.0.10\nMAL_INST_PORT = 5236\nMAL_DW_PORT = 6000\n") +
                mal_site(
                    "M1", "DB1", "10.0.0.11", 5001,
                    "MAL_INST_HOST = 192.168.0.11\nMAL_INST_PORT = 5236\nMAL_DW_PORT = 6001\n") +
                mal_site(
                    "M2", "DB2", "10.0.0.12", 5002,
                    "MAL_INST_HOST = 192.168.0.12\nMAL_INST_PORT = 5236\nMAL_DW_PORT = 6002\n"));
        // The return value is ignored, so a test that calls instance more than once reuses the
        // directory.
        mkdir(file("arch").c_str(), 0755);
        // A local archive destination is always present, and any extra sections given by the test
        // follow it.
        write_text(file("wvarch.ini"),
                   "[ARCH_LOCAL]\nARCH_TYPE = LOCAL\nARCH_DEST = " + file("arch") + "\n" + arch);
    }
    int32_t load(const std::string &groups)
    {
        write_text(file("wvwatcher.ini"), groups);
        // Full validation is always on here, and it completes each group from the files named by
        // its INST_INI.
        return dw2_cfg_sys_init(nullptr, file("wvwatcher.ini").c_str(), 1);
    }
    std::string group(const std::string &type) const
    {
        // Every group gets INST_OGUID 45 and a wvserver command, so its effective command gets the
        // wv.ini path appended.
        return "[G1]\nDW_TYPE = " + type + "\nINST_OGUID = 45\nINST_INI = " + file("wv.ini") +
               "\nINST_STARTUP_CMD = /opt/db/bin/wvserver\n";
    }
};

TEST_F(DwFiles, GlobalGroupCompletedFromTheInstanceFiles)
{
    instance("MAL_INI = 1\nARCH_INI = 1\n",
             "[ARCH_RT]\nARCH_TYPE = REALTIME\nARCH_DEST = DB0/DB2\n");
    ASSERT_EQ(load(group("GLOBAL")), 0);
    const dw2_group_cfg *g = dw2_cfg_find_by_name("G1");
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->inst_name, "DB1");
    EXPECT_EQ(g->svr_dw_port, 7001);
    EXPECT_EQ(g->svr_port, 5236);
    EXPECT_EQ(g->own_dw_port, 6001);
    EXPECT_STREQ(g->system_path, dir_.c_str());
    EXPECT_EQ(dw2_type_is_realtime(g->type), 1);
    EXPECT_EQ(g->n_dest, 1);
    // The peer's host is M2's MAL_HOST. None of these sites sets MAL_LINK_MAGIC, so all of them
    // share the same link magic.
    ASSERT_EQ(g->n_peer, 1); // of DB0 and DB2 only DB2 has a higher site number
    EXPECT_STREQ(g->peers[0].host, "10.0.0.12");
    EXPECT_EQ(g->direct_start, 1);
    EXPECT_EQ(std::string(g->startup_cmd_eff), "/opt/db/bin/wvserver " + file("wv.ini"));
}

TEST_F(DwFiles, EveryGroupIsCompletedInTurn)
{
    instance("MAL_INI = 1\nARCH_INI = 1\n",
             "[ARCH_RT]\nARCH_TYPE = REALTIME\nARCH_DEST = DB0/DB2\n");
    std::string second = group("GLOBAL");
    // Only the first "G1" and the first "45" are replaced, giving a second group with its own
    // INST_OGUID, which full validation requires.
    second.replace(second.find("G1"), 2, "G2");
    second.replace(second.find("45"), 2, "46");
    ASSERT_EQ(load(group("GLOBAL") + second), 0);
    for (const char *name : {"G1", "G2"}) {
        const dw2_group_cfg *g = dw2_cfg_find_by_name(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(g->own_dw_port, 6001) << name;
        EXPECT_EQ(g->n_peer, 1) << name;
    }
}

TEST_F(DwFiles, PrintedMonitorSettings)
{
    instance("MAL_INI = 1\nARCH_INI = 1\n",
             "[ARCH_RT]\nARCH_TYPE = REALTIME\nARCH_DEST = DB0/DB2\n");
    ASSERT_EQ(load(group("GLOBAL")), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dw2_cfg_sys_show_mon_conf(nullptr), 0);
    // The first MON_DW_IP line is the group's own mail host and watcher port. The second lists the
    // destination's other members joined by '/'.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[G1]\nMON_INST_OGUID          = 45\n"
              "MON_DW_IP               = 10.0.0.11:6001\n"
              "MON_DW_IP               = 10.0.0.10:6000/10.0.0.12:6002\n\n");
}

TEST_F(DwFiles, FilesThatDisagreeWithTheGroup)
{
    struct Case {
        const char *what;
        std::string ini, arch, type;
        int32_t code;
    } cases[] = {
        {"global group without the archive switched on", "MAL_INI = 1\n", "", "GLOBAL", -104},
        {"local group with a timely destination", "MAL_INI = 1\nARCH_INI = 1\n",
         "[ARCH_T]\nARCH_TYPE = TIMELY\nARCH_DEST = DB2\n", "LOCAL", -803},
        {"global group with only an asynchronous destination",
         "MAL_INI = 1\nARCH_INI = 1\nTIMER_INI = 0\n",
         "[ARCH_A]\nARCH_TYPE = SYNC\nARCH_DEST = DB2\n", "GLOBAL", -803},
    };
    for (const Case &c : cases) {
        instance(c.ini, c.arch);
        EXPECT_EQ(load(group(c.type)), c.code) << c.what;
        // A group refused during completion is not kept, so n_group is 0 after every case.
        EXPECT_EQ(dw2_cfg_sys_get()->n_group, 0u) << c.what;
    }
}

} // namespace
