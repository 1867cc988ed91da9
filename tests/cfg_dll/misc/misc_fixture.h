// A directory beside the test program, CONFIG_PATH pointing at it, and the
// helpers to write a file from lines and to change one line of it.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wv/aq_print.h"
#include "wv_test.h"

#include "cfg_dll/ini/ini_replace.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"

namespace misc_test
{

// The lines joined, with line i replaced by repl (a line past the end is
// appended; an empty repl leaves the lines as they are).
inline std::string with_line(const std::vector<std::string> &lines, size_t i,
                             const std::string &repl)
{
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) {
        out += (k == i && !repl.empty() ? repl : lines[k]) + "\n";
    }
    if (i >= lines.size() && !repl.empty()) {
        out += repl + "\n";
    }
    return out;
}

class MiscDir : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Refusal texts reach the console only once printing is on.
        aq_enable_print();
        dir_ = wvtest::fresh_dir(wvtest::dir_outside_tmp(ini_path_is_os_tmpdir), "misc-fixture");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
    }
    void TearDown() override
    {
        wv::ini::g_replace_fail_step = 0;
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
        EXPECT_TRUE(wvtest::remove_tree(dir_)) << dir_;
    }
    std::string file(const char *name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace misc_test
