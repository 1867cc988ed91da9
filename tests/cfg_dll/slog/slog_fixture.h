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
#include "wv_test.h"

namespace slog_test
{

// Decimal digits only; -6859 for anything else, as the host's reader says.
inline int32_t number(const char *text, uint32_t len, int64_t *out)
{
    // An empty text or one longer than 18 characters is refused before any digit is read; 18
    // digits stay below 10^18, so v cannot overflow int64_t.
    if (len == 0 || len > 18) {
        return -6859;
    }
    int64_t v = 0;
    for (uint32_t i = 0; i < len; ++i) {
        // A sign, a space or any other non-digit refuses the whole text and leaves *out unwritten,
        // so "-5" and " 5" both give -6859.
        if (text[i] < '0' || text[i] > '9') {
            return -6859;
        }
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return 0;
}

class SlogEnv : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test gets its own new directory with a logs subdirectory, and the config path entry
        // points there, so the load reads sqllog.ini from it.
        dir_ = wvtest::fresh_dir(wvtest::dir_outside_tmp(ini_path_is_os_tmpdir), "slog-fixture");
        mkdir((dir_ + "/logs").c_str(), 0755);
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
        ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, "");
        ini_set_value(WVINI_IDX_MPP_INI, 0);
        ini_set_value(WVINI_IDX_WSC_SEQNO, 3);
        // The hook record is emptied before int_parse is set, so no hook left by an earlier test
        // stays installed.
        global_cfg_hook = global_cfg_hook_t{};
        global_cfg_hook.int_parse = number;
        slog_cfg_set_default(&cfg_);
    }
    void TearDown() override
    {
        // The failure step is cleared here too, so a test that stops early cannot inject write
        // failures into the next one.
        slog_cfg_free(nullptr, &cfg_);
        wv::ini::g_replace_fail_step = 0;
        EXPECT_TRUE(wvtest::remove_tree(dir_)) << dir_;
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
        ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, "");
    }
    std::string file() const { return dir_ + "/sqllog.ini"; }
    // Writes the text, sets the log-name entry to names, then loads into cfg_ and returns the
    // load's code.
    int32_t load(const std::string &text, const char *names)
    {
        wvtest::write_file(file(), text);
        ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, names);
        return slog_cfg_load_info(nullptr, &cfg_, 1, nullptr);
    }
    // Walks the mode list comparing names without regard to case, and returns null when no mode
    // matches.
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
