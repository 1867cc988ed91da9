// A directory beside the test program and the helpers to write a file from
// lines with one line changed.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "wv/aq_print.h"

namespace mon_test
{

inline void spit(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The lines joined, line i replaced by repl ("-" drops it; past the end it
// is appended).
inline std::string with_line(const std::vector<std::string> &lines, size_t i,
                             const std::string &repl)
{
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k != i) {
            out += lines[k] + "\n";
        } else if (repl != "-") {
            out += repl + "\n";
        }
    }
    if (i >= lines.size()) {
        out += repl + "\n";
    }
    return out;
}

class MonDir : public ::testing::Test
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
        dir_ = dir.substr(0, dir.rfind('/')) + "/mon-fixture-" + std::to_string(getpid()) + "-" +
               std::to_string(serial++);
        mkdir(dir_.c_str(), 0755);
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string file(const char *name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace mon_test
