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

inline std::string exe_dir()
{
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
    return dir.substr(0, dir.rfind('/'));
}

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The configuration as packed at offset 0.
inline std::vector<uint8_t> packed()
{
    std::vector<uint8_t> out(netsvr_cfg_sys_len_calc());
    uint32_t off = 0;
    EXPECT_EQ(netsvr_cfg_sys_pack(out.data(), &off), 0);
    EXPECT_EQ(off, out.size());
    return out;
}

class NetsvrTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        static int serial = 0;
        dir_ = exe_dir() + "/netsvr-fixture-" + std::to_string(getpid()) + "-" +
               std::to_string(serial++);
        mkdir(dir_.c_str(), 0755);
        netsvr_cfg_sys_destroy(nullptr);
        ini_set_value(WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, 0);
    }
    void TearDown() override
    {
        netsvr_cfg_sys_destroy(nullptr);
        wv::ini::g_replace_fail_step = 0;
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string file() const { return dir_ + "/wvnetsvr.ini"; }
    int32_t load(const std::string &text, const char *self = "svr2")
    {
        netsvr_cfg_sys_destroy(nullptr);
        spit(file(), text);
        return netsvr_cfg_sys_init(nullptr, self, file().c_str());
    }

    std::string dir_;
};

} // namespace netsvr_test
