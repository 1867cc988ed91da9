// A network-server configuration written into the build tree and read, the
// module torn down around each test.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_dll/ini/ini_replace.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/netsvr_cfg.h"
#include "wv_test.h"

namespace netsvr_test
{

// One configuration site, two servers, three users.
inline const char kBase[] = "[NETCFG]\n"
                            "NETSVR_ID = 0\n"
                            "NETSVR_NAME = cfg\n"
                            "NETSVR_ADDR = 127.0.0.1:6000\n"
                            "[NETSVR]\n"
                            "NETSVR_ID = 1\n"
                            "NETSVR_NAME = svr1\n"
                            "NETSVR_ADDR = 127.0.0.1:6001/localhost:6002\n"
                            "[NETSVR]\n"
                            "NETSVR_ID = 2\n"
                            "NETSVR_NAME = svr2\n"
                            "NETSVR_ADDR = 127.0.0.1:6003\n"
                            "[NETUSR]\n"
                            "NETSVR_ID = 1\n"
                            "NETUSR_ID = 10\n"
                            "NETUSR_NAME = u1\n"
                            "NETUSR_ADDR = 127.0.0.1:7000\n"
                            "[NETUSR]\n"
                            "NETSVR_ID = 2\n"
                            "NETUSR_ID = 11\n"
                            "NETUSR_NAME = u2\n"
                            "[NETUSR]\n"
                            "NETSVR_ID = 2\n"
                            "NETUSR_ID = 12\n"
                            "NETUSR_NAME = u3\n";

// The configuration as packed at offset 0.
inline std::vector<uint8_t> packed()
{
    // The buffer is sized by netsvr_cfg_sys_len_calc, so the pack below must fill it exactly. The
    // check on off catches any mismatch between the length calculation and the bytes packed.
    std::vector<uint8_t> out(netsvr_cfg_sys_len_calc());
    uint32_t off = 0;
    EXPECT_EQ(netsvr_cfg_sys_pack(out.data(), &off), 0);
    EXPECT_EQ(off, out.size());
    return out;
}

// Each test gets a fresh directory and starts and ends with the module destroyed, so no loaded
// configuration carries over from one test to the next.
class NetsvrTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = wvtest::fresh_dir(wvtest::dir_outside_tmp(ini_path_is_os_tmpdir), "netsvr-fixture");
        netsvr_cfg_sys_destroy(nullptr);
        // Turns off case-sensitive string comparison. Loading stores names upper-case (svr2 is
        // read back as SVR2), and the tests look names up in that form.
        ini_set_value(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, 0);
    }
    void TearDown() override
    {
        netsvr_cfg_sys_destroy(nullptr);
        // Clears the step at which file replacement is made to fail, so a test that sets it cannot
        // leave it set for the next test.
        wv::ini::g_replace_fail_step = 0;
        EXPECT_TRUE(wvtest::remove_tree(dir_)) << dir_;
    }
    std::string file() const { return dir_ + "/wvnetsvr.ini"; }
    // Destroys any loaded configuration first, then writes text to the fixture's file and
    // initialises from it, with self as the local server's name. It returns the init code, which
    // is 0 on success.
    int32_t load(const std::string &text, const char *self = "svr2")
    {
        netsvr_cfg_sys_destroy(nullptr);
        wvtest::write_file(file(), text);
        return netsvr_cfg_sys_init(nullptr, self, file().c_str());
    }

    std::string dir_;
};

} // namespace netsvr_test
