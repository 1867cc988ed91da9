// The load sequence: the forms of the host's path text, the companion files
// read in their order with the failures that end the load, the adjustments
// after it, and the re-read of wv.ini into the file image.
#include <gtest/gtest.h>

#include <string>

#include "cfg_dll/ini/ini_ext.h"
#include "ini_fixture.h"
#include "wv/ini_load.h"
#include "wv/sess_ctx.h"

namespace load_test
{
namespace
{

// The hooks are lambdas without captures, so they record into this global; each appends one word,
// and the string shows which companion readers ran and in what order.
std::string g_calls;

class IniLoad : public IniStore
{
  protected:
    void SetUp() override
    {
        IniStore::SetUp();
        // The table is restored in TearDown, so the hooks replaced here reach no other test.
        saved_ = ini_ext;
        g_calls.clear();
        // CTL_PATH in base() names this file, so it must exist.
        ASSERT_TRUE(wvtest::write_file(dir_.file("wv.ctl"), "x"));
        ini_ext.timer_init = [](sess_ctx *, int32_t) -> int32_t {
            g_calls += "timer ";
            return 0;
        };
        ini_ext.timer_check = [](sess_ctx *) -> int32_t {
            g_calls += "check ";
            return 0;
        };
        ini_ext.mal_pre_init = [] { g_calls += "malpre "; };
        ini_ext.mal_init = [](sess_ctx *) -> int32_t {
            g_calls += "mal ";
            return 0;
        };
        ini_ext.arch_init = [](sess_ctx *, int32_t) -> int32_t {
            // ARCH_INI is read when the hook runs, which shows whether it was cleared before the
            // archive step.
            g_calls += ini_cur_u32(WVINI_IDX_ARCH_INI) != 0 ? "arch1 " : "arch0 ";
            return 0;
        };
        ini_ext.mpp_clear = [] { g_calls += "mppclear "; };
        ini_ext.mpp_init = []() -> int32_t {
            g_calls += "mpp ";
            return 0;
        };
        ini_ext.thd_cpu_init = [](sess_ctx *) -> int32_t {
            g_calls += "thd ";
            return 0;
        };
        ini_ext.mp_init = [](sess_ctx *) -> int32_t {
            g_calls += "mp ";
            return 0;
        };
        ini_ext.ctl_add_file = [](const char *, int32_t) -> int32_t { return 0; };
    }
    void TearDown() override
    {
        ini_ext = saved_;
        ini_set_infile_value();
        IniStore::TearDown();
    }
    // The path lines every load needs, all pointing at the test directory; write() puts them in
    // front of each file.
    std::string base() const
    {
        const std::string &d = dir_.path();
        return "CTL_PATH = " + d + "/wv.ctl\nSYSTEM_PATH = " + d + "\nTEMP_PATH = " + d +
               "\nBAK_PATH = " + d + "\nCTL_BAK_PATH = " + d + "\nBCT_PATH = " + d +
               "\nINSTANCE_NAME = WV01\n";
    }
    std::string write(const std::string &lines)
    {
        std::string path = dir_.file("wv.ini");
        EXPECT_TRUE(wvtest::write_file(path, base() + lines));
        return path;
    }
    BuildDir dir_;
    ini_ext_table saved_{};
};

// The text is either a bare path or key=path, where the key is empty or a case-insensitive prefix
// of "path"; any other key fails with -103 and leaves the loaded path empty.
TEST_F(IniLoad, PathTextForms)
{
    const std::string path = write("");
    struct Case {
        std::string text;
        int32_t rc;
    } cases[] = {
        {path, 0},
        {"path=" + path, 0},
        {"PATH=" + path, 0},
        {"p=" + path, 0},
        {"=" + path, 0},
        {"pAt=" + path, 0},
        {"paths=" + path, -103},
        {"file=" + path, -103},
        {"xpath=" + path, -103},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The path is cleared before each case, so a refused case cannot show the path left by the
        // one before.
        memset(global_ini_info.d.ini_path, 0, sizeof global_ini_info.d.ini_path);
        EXPECT_EQ(wv_ini_path_process(nullptr, c.text.c_str()), c.rc);
        char loaded[257] = {};
        ini_get_ini_path(loaded);
        EXPECT_EQ(std::string(loaded), c.rc == 0 ? path : "");
    }
    EXPECT_EQ(wv_ini_path_process(nullptr, nullptr), -103);
    EXPECT_EQ(wv_ini_path_process(nullptr, dir_.file("none.ini").c_str()), -140);
}

// The order is timer, mail, archive, MPP, thread file, then the timer check last; the mail
// pre-init always runs. The mail system together with the shared-memory key fails right after
// malpre, MPP without the mail system fails after mppclear, and only the value 1 switches the
// thread file on.
TEST_F(IniLoad, CompanionFilesInTheirOrderAndTheFailuresThatEndTheLoad)
{
    struct Case {
        const char *what;
        std::string lines;
        int32_t rc;
        std::string calls;
    } cases[] = {
        {"nothing switched on", "", 0, "malpre arch0 mppclear "},
        {"everything switched on", "TIMER_INI = 1\nMAL_INI = 1\nMPP_INI = 1\nWVTHRD_INI = 1\n", 0,
         "timer malpre mal arch0 mppclear mpp thd check "},
        {"mail system beside the shared-memory key", "MAL_INI = 1\nNETSVR_SHM_KEY = 1234\n", -838,
         "malpre "},
        {"MPP sites without the mail system, after the archive", "MPP_INI = 1\n", -9501,
         "malpre arch0 mppclear "},
        {"thread file switched on with 2 is not read", "WVTHRD_INI = 2\n", 0,
         "malpre arch0 mppclear "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write(c.lines);
        g_calls.clear();
        EXPECT_EQ(wv_ini_path_process(nullptr, path.c_str()), c.rc);
        EXPECT_EQ(g_calls, c.calls);
    }
}

// A companion reader's code is returned as it is, and the timer check runs only in
// wv_ini_path_process, after ini_load_all has succeeded.
TEST_F(IniLoad, FailuresOfTheCompanionReaders)
{
    const std::string path = write("TIMER_INI = 1\nMAL_INI = 1\n");
    ini_ext.mal_init = [](sess_ctx *) -> int32_t { return -9502; };
    EXPECT_EQ(ini_load_all(nullptr, path.c_str(), 0), -9502);
    ini_ext.mal_init = [](sess_ctx *) -> int32_t { return 0; };
    // The load succeeds and the timer check fails it afterwards.
    ini_ext.timer_check = [](sess_ctx *) -> int32_t { return -7001; };
    EXPECT_EQ(ini_load_all(nullptr, path.c_str(), 0), 0);
    EXPECT_EQ(wv_ini_path_process(nullptr, path.c_str()), -7001);
    // The thread file's reader pushed its own code: passed on as it is.
    const std::string thd = write("WVTHRD_INI = 1\n");
    ini_ext.thd_cpu_init = [](sess_ctx *) -> int32_t { return -7002; };
    EXPECT_EQ(ini_load_all(nullptr, thd.c_str(), 0), -7002);
}

// A session flagged SESS_FLAG_INI_NO_ARCH calls the archive hook with ARCH_INI already cleared,
// and the value stays 0 after the load.
TEST_F(IniLoad, HostWithoutArchiveSkipsItsConfiguration)
{
    const std::string path = write("ARCH_INI = 1\n");
    ASSERT_EQ(ini_load_all(nullptr, path.c_str(), 0), 0);
    EXPECT_NE(g_calls.find("arch1"), std::string::npos);
    sess_ctx ctx{};
    ctx.flags = SESS_FLAG_INI_NO_ARCH;
    g_calls.clear();
    ASSERT_EQ(ini_load_all(&ctx, path.c_str(), 0), 0);
    EXPECT_NE(g_calls.find("arch0"), std::string::npos);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_ARCH_INI), 0u);
}

// With two nodes, 8 groups are raised to 32 while 40 are kept; a single node keeps 8.
TEST_F(IniLoad, IoThreadGroupsOfASharedStorageCluster)
{
    struct Case {
        uint32_t wsc_node, groups, want;
    } cases[] = {{2, 8, 32}, {2, 40, 40}, {1, 8, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wsc_node * 100 + c.groups);
        const std::string path = write("IO_THR_GROUPS = " + std::to_string(c.groups) + "\n");
        // WSC_NODE is no line of wv.ini: the cluster's node count arrives
        // with the control file, here while the companion files are read.
        static uint32_t nodes;
        nodes = c.wsc_node;
        ini_ext.thd_cpu_init = [](sess_ctx *) -> int32_t {
            ini_set_ini_info_value(&global_ini_info, WVINI_IDX_WSC_NODE, nodes);
            return 0;
        };
        // The file is rewritten with WVTHRD_INI = 1 so the thread hook runs and sets WSC_NODE
        // while the load is in progress, before the group count is adjusted.
        ASSERT_EQ(wvtest::write_file(path, base() + "IO_THR_GROUPS = " + std::to_string(c.groups) +
                                               "\nWVTHRD_INI = 1\n"),
                  true);
        ASSERT_EQ(ini_load_all(nullptr, path.c_str(), 0), 0);
        EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_IO_THR_GROUPS), c.want);
    }
}

// User threads force PARALLEL_POLICY 2 down to 0, and a second load of an empty file brings
// UTHR_FLAG and LOAD_TABLE back to their zero values, so nothing is kept from the first load.
TEST_F(IniLoad, ParallelPolicyOffWithUserThreadsAndASecondLoadStartsOver)
{
    const std::string path = write("UTHR_FLAG = 1\nPARALLEL_POLICY = 2\nLOAD_TABLE = T1\n");
    ASSERT_EQ(ini_load_all(nullptr, path.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_PARALLEL_POLICY), 0u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), "T1");
    const std::string again = write("");
    ASSERT_EQ(ini_load_all(nullptr, again.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_UTHR_FLAG), 0u);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_LOAD_TABLE), "");
}

TEST_F(IniLoad, FileImageReReadFromTheLoadedPath)
{
    const std::string path = write("BUFFER = 1000\n");
    ASSERT_EQ(ini_load_all(nullptr, path.c_str(), 0), 0);
    ASSERT_TRUE(wvtest::write_file(path, base() + "BUFFER = 2000\n"));
    // The file at the loaded path is re-read into the file image only: the image now shows 2000
    // while the value in force stays 1000, and once the file is gone the re-read fails with -140.
    ASSERT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    EXPECT_EQ(ini_get_tmp_ini_value(nullptr, WVINI_IDX_BUFFER), 2000u);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_BUFFER), 1000u);
    unlink(path.c_str());
    EXPECT_EQ(ini_read_tmp_ini_info(nullptr), -140);
}

} // namespace
} // namespace load_test
