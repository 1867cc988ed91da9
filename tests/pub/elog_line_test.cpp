// The line writer: dormancy, the line's form, the cut at 2,048 bytes, level
// filters, file naming and directory creation, and the path check.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "elog_fixture.h"

namespace {

using elogtest::body_of;
using elogtest::ElogFixture;

class ElogLine : public ElogFixture {};

TEST_F(ElogLine, DormantLogWritesNothing)
{
    enable();
    global_elog_var.enable = 0;
    elog_report_ex(ELOG_ERROR, "not written %d", 1);
    EXPECT_EQ(read_log(), "");
}

TEST_F(ElogLine, HeaderForm)
{
    enable();
    elog_report_ex(ELOG_WARNING, "value %d of %s", 7, "x");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[WARNING\] prog P0000000042 T\d{19}  value 7 of x)");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
    char tid[32];
    snprintf(tid, sizeof(tid), "T%019lld", static_cast<long long>(elog_thread_self_id()));
    EXPECT_NE(lines[0].find(tid), std::string::npos);
}

}  // namespace
