// The call trace as the tests read it: the entries of a trace file with
// their prefix checked, and a fixture that writes the trace to a file of its
// own while the library runs.
#pragma once

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "start_util.h"
#include "wv_child_log.h"
#include "wpi/core/wpi_trc.h"

namespace wpitest
{

inline const std::string kArg = WPI_TRC_ARG;

// "YYYY-MM-DD hh:mm:ss.mmm[pid][tid]\t" with this process's id: its length,
// else 0.
inline size_t prefix_length(const std::string &e)
{
    const char *shape = "dddd-dd-dd dd:dd:dd.ddd";
    size_t i = 0;
    for (; shape[i] != '\0'; ++i) {
        if (i >= e.size() ||
            (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(e[i])) : e[i] != shape[i])) {
            return 0;
        }
    }
    std::string pid = "[" + std::to_string(getpid()) + "][";
    if (e.compare(i, pid.size(), pid) != 0) {
        return 0;
    }
    i += pid.size();
    size_t digits = i;
    while (i < e.size() && isdigit(static_cast<unsigned char>(e[i]))) {
        ++i;
    }
    if (i == digits || e.compare(i, 2, "]\t") != 0) {
        return 0;
    }
    return i + 2;
}

// Entries of a trace file with their prefix checked and taken off.
inline std::vector<std::string> entries(const std::string &path)
{
    std::string text = wvtest::read_file(path);
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        // Every entry text ends with a newline and the writer adds one.
        size_t end = text.find("\n\n", pos);
        if (end == std::string::npos) {
            out.push_back("UNTERMINATED:" + text.substr(pos));
            break;
        }
        std::string e = text.substr(pos, end + 1 - pos);
        size_t n = prefix_length(e);
        if (n == 0) {
            out.push_back("BAD PREFIX:" + e);
        } else {
            out.push_back(e.substr(n));
        }
        pos = end + 2;
    }
    return out;
}

inline std::string ptr(const void *p)
{
    char b[32];
    snprintf(b, sizeof b, "%p", p);
    return b;
}

class WpiTrace : public testing::Test
{
  protected:
    void SetUp() override
    {
        s_ = std::make_unique<Started>();
        wpi_trace_init(path().c_str());
    }
    void TearDown() override { s_.reset(); }
    std::string path() const { return dir_.path() + "/trace.log"; }

    SvcDir dir_;
    std::unique_ptr<Started> s_;
};

} // namespace wpitest
