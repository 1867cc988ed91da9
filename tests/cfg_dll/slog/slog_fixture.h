// A configuration directory per test holding sqllog.ini, a fresh record,
// and the host's number reader.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cfg_dll/ini/ini_replace.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/slog_cfg.h"

namespace slog_test
{

// Decimal digits only; -6859 for anything else, as the host's reader says.
inline int32_t number(const char *text, uint32_t len, int64_t *out)
{
    if (len == 0 || len > 18) {
        return -6859;
    }
    int64_t v = 0;
    for (uint32_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -6859;
        }
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return 0;
}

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

class SlogEnv : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        static int serial = 0;
        dir_ = exe_dir() + "/slog-fixture-" + std::to_string(getpid()) + "-" +
               std::to_string(serial++);
        mkdir(dir_.c_str(), 0755);
        mkdir((dir_ + "/logs").c_str(), 0755);
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
        ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, "");
        ini_set_value(WVINI_IDX_MPP_INI, 0);
        ini_set_value(WVINI_IDX_WSC_SEQNO, 3);
        global_cfg_hook = global_cfg_hook_t{};
        global_cfg_hook.int_parse = number;
        slog_cfg_set_default(&cfg_);
    }
    void TearDown() override
    {
        slog_cfg_free(nullptr, &cfg_);
        wv::ini::g_replace_fail_step = 0;
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
        ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, "");
    }
    std::string file() const { return dir_ + "/sqllog.ini"; }
    int32_t load(const std::string &text, const char *names)
    {
        spit(file(), text);
        ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, names);
        return slog_cfg_load_info(nullptr, &cfg_, 1, nullptr);
    }
    slog_mode *mode(const char *name)
    {
        for (slog_mode *m = cfg_.mode_first; m != nullptr; m = m->next) {
            if (strcasecmp(m->name, name) == 0) {
                return m;
            }
        }
        return nullptr;
    }
    std::string log_name() { return ini_get_str_value(nullptr, WVINI_IDX_SVR_LOG_NAME); }

    std::string dir_;
    slog_cfg cfg_{};
};

} // namespace slog_test
