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

#include "cfg_dll/ini/ini_replace.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"

namespace misc_test
{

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
        char exe[PATH_MAX] = {};
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
        static int serial = 0;
        dir_ = dir.substr(0, dir.rfind('/')) + "/misc-fixture-" + std::to_string(getpid()) + "-" +
               std::to_string(serial++);
        mkdir(dir_.c_str(), 0755);
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
    }
    void TearDown() override
    {
        wv::ini::g_replace_fail_step = 0;
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string file(const char *name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace misc_test
