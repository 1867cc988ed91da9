/*
 * Checks the version helpers against fixed tables. It parses "V" text into a packed number with
 * one byte per part and writes that number back as text. It cuts the build date and build number
 * out of a build description, and checks the program's own version, stamp and tool line. It also
 * covers two fixed version checks and prints the tool line only when console printing is on. Every
 * table row carries its text into the failure message, so a change in the accepted forms shows up
 * as a named row.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

#include "pub/utl/utl_version_internal.h"
#include "wv/utl_version.h"
#include "wv/aq_print.h"

namespace
{

// Going by the rows, each of the first three parts must be below 100, and the fourth must be below
// 10000 with only its low byte kept: 300 gives 0x2C and 9999 gives 0x0F. Leading zeros and empty
// parts, which read as 0, are accepted. Any other character, a fifth part, a space or a missing
// '-' gives 0.
TEST(Version, TextToNumber)
{
    struct {
        const char *text;
        uint32_t number;
    } cases[] = {
        {"V7.1.8.26-x", 0x0701081A},
        {"7.1.8.26-x", 0x0701081A},
        {"v7.1.8.26-x", 0}, // only an upper-case V is skipped
        {"V7.1.8.26", 0},   // the fourth part must end at '-'
        {"V7.1.8.-x", 0x07010800},
        {"V..8.-", 0x00000800},
        {"V100.1.1.1-x", 0},
        {"V7.100.1.1-x", 0},
        {"V7.1.100.1-x", 0},
        {"V99.99.99.255-", 0x636363FF},
        {"V07.01.08.026-x", 0x0701081A},
        {"V0000007.1.8.26-x", 0x0701081A},
        {"V7.1.8.300-x", 0x0701082C},
        {"V7.1.8.9999-x", 0x0701080F},
        {"V7.1.8.10000-x", 0},
        {"V7.a.8.26-x", 0},
        {"V7.1.8.2a-x", 0},
        {"V7.1.8.26.5-x", 0},
        {"V7-1.8.26.5-x", 0},
        {"V 7.1.8.26-x", 0},
        {"VV7.1.8.26-x", 0},
        {"V7.1.8", 0},
        {"V", 0},
        {"", 0},
        {"V8.1.4.128-Build(2025.01.10-2516340)ENT", 0x08010480},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utl_version_to_number(c.text), c.number) << c.text;
    // A null text gives 0, the same as any rejected text.
    EXPECT_EQ(utl_version_to_number(nullptr), 0u);
}

TEST(Version, NumberToText)
{
    // The four spare bytes are filled with '#' so the test can see that the writer stops within
    // UTL_VERSION_TEXT_LEN bytes.
    char buf[UTL_VERSION_TEXT_LEN + 4];
    struct {
        uint32_t number;
        const char *text;
    } cases[] = {
        {0x0701081A, "V7.1.8.26"},
        {0, "V0.0.0.0"},
        {0xFFFFFFFF, "V255.255.255.255"}, // needs the whole 17 bytes
    };
    for (const auto &c : cases) {
        memset(buf, '#', sizeof buf);
        // The call returns the buffer it was given, which lets the round trip below use it inline.
        EXPECT_EQ(utl_number_to_version(c.number, buf), buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[UTL_VERSION_TEXT_LEN], '#');
    }
    // Round trip through the text form with a '-' appended.
    for (uint32_t n : {0x07000000u, 0x0701081Au, 0x63636363u}) {
        // The parser only accepts a fourth part that ends at '-', so one is appended before the
        // text is parsed back.
        std::string t = std::string(utl_number_to_version(n, buf)) + "-";
        EXPECT_EQ(utl_version_to_number(t.c_str()), n);
    }
}

TEST(Version, BuildDate)
{
    char out[UTL_BUILD_DATE_LEN + 4];
    memset(out, '#', sizeof out);
    // The date is copied from just after '(' and is accepted only when a '-' follows the '('.
    // Success returns 1.
    EXPECT_EQ(utl_get_build_date("V7.1.8.26-Build(2024.06.30-12345)ENT", out), 1);
    EXPECT_STREQ(out, "2024.06.30");

    // Each failure leaves out exactly as it was, which the "keep" text makes visible.
    strcpy(out, "keep");
    EXPECT_EQ(utl_get_build_date("V7.1.8.26-Build", out), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(utl_get_build_date("V7.1.8.26-Build(2024.06.30)", out), 0); // no '-' after '('
    EXPECT_STREQ(out, "keep");

    // A text that ends early gives what there is, never more.
    memset(out, '#', sizeof out);
    // The text ends three characters after '(', so only "1-2" and its terminator are written and
    // out[4] keeps its '#'.
    EXPECT_EQ(utl_get_build_date("x(1-2", out), 1);
    EXPECT_STREQ(out, "1-2");
    EXPECT_EQ(out[4], '#');
    EXPECT_EQ(utl_get_build_date(nullptr, out), 0);
}

TEST(Version, BuildNumber)
{
    // The number is the text after the first '-' that follows '(', up to the next '-' or ')'. An
    // empty number is a success, 31 characters plus the terminator still fit in out, and 32 make
    // the call fail.
    char out[UTL_BUILD_SVN_LEN];
    struct {
        const char *text;
        int32_t ok;
        const char *svn;
    } cases[] = {
        {"V7.1.8.26-Build(2024.06.30-12345)ENT", 1, "12345"},
        {"V7.1.8.26-Build(2024.06.30-12345-7)ENT", 1, "12345"},
        {"V7.1.8.26-Build(2024.06.30-)ENT", 1, ""},
        {"V7.1.8.26-Build(2024.06.30-12345", 0, nullptr}, // neither '-' nor ')'
        {"V7.1.8.26-Build(2024.06.30)", 0, nullptr},
        {"V7.1.8.26-Build", 0, nullptr},
        {"x(1-0123456789012345678901234567890)", 1, "0123456789012345678901234567890"},
        {"x(1-01234567890123456789012345678901)", 0, nullptr}, // 32 characters do not fit
    };
    for (const auto &c : cases) {
        strcpy(out, "keep");
        EXPECT_EQ(utl_get_build_svn(c.text, out), c.ok) << c.text;
        EXPECT_STREQ(out, c.ok ? c.svn : "keep") << c.text;
    }
}

TEST(Version, OwnBuildAndStamps)
{
    // This is the same number as the last row of TextToNumber.
    EXPECT_EQ(utl_global_version_to_number(), 0x08010480u);
    EXPECT_EQ(strlen(wv::version::kBuildDescription), 39u);
    char stamp[UTL_COMPILE_SSN_LEN];
    memset(stamp, '#', sizeof stamp);
    // The return value is the length written, which is compared with strlen below.
    int32_t n = utl_get_compile_ssn(stamp);
    EXPECT_STREQ(stamp, "03134284416-20250110-2516340-017");
    EXPECT_EQ(n, static_cast<int32_t>(strlen(stamp)));

    char line[128];
    // Like snprintf, the call returns the full line length whatever the buffer size, so a caller
    // can detect a cut line by comparing the two.
    int32_t len = wv::version::tool_version_line(line, sizeof line);
    EXPECT_STREQ(line, "version: 03134284416-20250110-2516340-017 Pack1\n");
    EXPECT_EQ(len, static_cast<int32_t>(strlen(line)));
    // A short buffer is cut and terminated, and the full length tells.
    char small[10];
    // With 10 bytes the line is cut to its first 9 characters plus a terminator, and the full
    // length is still returned.
    EXPECT_EQ(wv::version::tool_version_line(small, sizeof small), len);
    EXPECT_STREQ(small, "version: ");
}

TEST(Version, FixedChecks)
{
    // The first check holds only for the exact pair (120, 0x0701081A); changing either value gives
    // 0.
    EXPECT_EQ(wv_version_check_bug657435(120, 0x0701081A), 1);
    EXPECT_EQ(wv_version_check_bug657435(121, 0x0701081A), 0);
    EXPECT_EQ(wv_version_check_bug657435(120, 0x0701081B), 0);
    // For 116, 0x0701080C fails and 0x07010900 passes, -1 passes as well, and 117 fails even with
    // a passing version.
    EXPECT_EQ(wv_version_check_bug675638(116, 0x0701080C), 0);
    EXPECT_EQ(wv_version_check_bug675638(116, 0x07010900), 1);
    EXPECT_EQ(wv_version_check_bug675638(117, 0x07010900), 0);
    EXPECT_EQ(wv_version_check_bug675638(116, -1), 1);
}

} // namespace

TEST(Version, ToolPrintVersionOnlyWithConsoleOn)
{
    // Console printing starts off, so the call returns 0 and nothing reaches stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(utl_tool_print_version(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The child turns printing on and points stdout at stderr, because the death-test pattern is
    // matched against stderr. fflush is needed because _exit does not flush stdio buffers.
    EXPECT_EXIT(
        {
            aq_enable_print();
            dup2(2, 1);
            utl_tool_print_version();
            fflush(stdout);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^version: 03134284416-20250110-2516340-017 Pack1\n$");
}
