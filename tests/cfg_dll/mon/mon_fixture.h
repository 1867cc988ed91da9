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
#include "wv/ini.h"
#include "wv_test.h"

namespace mon_test
{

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
        dir_ = wvtest::fresh_dir(wvtest::dir_outside_tmp(ini_path_is_os_tmpdir), "mon-fixture");
    }
    void TearDown() override { EXPECT_TRUE(wvtest::remove_tree(dir_)) << dir_; }
    std::string file(const char *name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace mon_test
