/*
 * Tests the aq_ wrappers: print calls that stay silent on stdout and stderr while enable_aq_print
 * is 0 but still write to other files; bounded sprintf, copy, move, set and string calls that
 * return null when the capacity is short; realpath over comma-separated lists; and thin forwards
 * of file, directory and process calls. Only ConsoleSwitch touches the global switch, saving it in
 * SetUp and restoring it in TearDown so each test sees the value it found.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wv/aq_print.h"
#include "wv_test.h"

namespace
{

// The switch only ever goes on; tests that need it off put it back.
class ConsoleSwitch : public ::testing::Test
{
  protected:
    // Saving before the test body runs lets a test force the switch to 0 without leaking that
    // state into later tests.
    void SetUp() override { saved_ = enable_aq_print; }
    void TearDown() override { enable_aq_print = saved_; }

  private:
    int32_t saved_ = 0;
};

TEST_F(ConsoleSwitch, SilentUntilEnabledExceptForFiles)
{
    enable_aq_print = 0;
    wvtest::TempDir tmp;
    FILE *f = fopen(tmp.file("out.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(aq_fprintf_inner(stderr, "err %d\n", 1), 0);
    EXPECT_EQ(aq_fprintf_inner(stdout, "out %d\n", 2), 0);
    EXPECT_EQ(aq_printf_inner("plain %s\n", "x"), 0);
    // The file write succeeds with the switch off and returns 7, the length of "file 3\n", while
    // both console writes returned 0.
    EXPECT_EQ(aq_fprintf_inner(f, "file %d\n", 3), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    aq_enable_print();
    EXPECT_EQ(enable_aq_print, 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // 6 is the length of "err 1\n"; the printf count 8 below is "plain x\n".
    EXPECT_EQ(aq_fprintf_inner(stderr, "err %d\n", 1), 6);
    EXPECT_EQ(aq_printf_inner("plain %s\n", "x"), 8);
    EXPECT_EQ(aq_fprintf_inner(f, "file %d\n", 4), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain x\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "err 1\n");
    fclose(f);
    // Both lines reach the file, so the write made while the switch was off was not dropped.
    EXPECT_EQ(wvtest::read_file(tmp.file("out.txt")), "file 3\nfile 4\n");
}

TEST(AqPrint, BoundedSprintf)
{
    std::string big(5000, 'q');
    std::vector<char> buf(6000, 'x');
    // A capacity of -1 means unbounded, so all 5000 characters plus "!" are written and 5001 is
    // returned.
    EXPECT_EQ(aq_sprintf_inner(buf.data(), -1, "%s!", big.c_str()), 5001);
    EXPECT_EQ(std::string(buf.data()), big + "!");

    char small[8];
    memset(small, 'x', sizeof small);
    // Capacity 4 keeps three digits and the terminator; the return is the 3 characters written,
    // not the 6 that "123456" needs, and byte 4 stays untouched.
    EXPECT_EQ(aq_sprintf_inner(small, 4, "%d", 123456), 3);
    EXPECT_STREQ(small, "123");
    EXPECT_EQ(small[4], 'x');
    EXPECT_EQ(aq_sprintf_inner(small, 0, "%d", 1), 0);
    // Unlike -1, a capacity of -2 writes nothing and returns 0, leaving "123" in place.
    EXPECT_EQ(aq_sprintf_inner(small, -2, "%d", 1), 0);
    EXPECT_STREQ(small, "123");
}

TEST(AqPrint, CopiesKeepToTheCapacity)
{
    char dst[8];
    memset(dst, 'x', sizeof dst);
    EXPECT_EQ(aq_memcpy_inner(dst, 8, "abcdefgh", 8), dst);
    EXPECT_EQ(memcmp(dst, "abcdefgh", 8), 0);
    memset(dst, 'x', sizeof dst);
    // Five bytes do not fit in capacity 4, so nothing is copied and null comes back.
    EXPECT_EQ(aq_memcpy_inner(dst, 4, "abcdefgh", 5), nullptr);
    EXPECT_EQ(dst[0], 'x');
    EXPECT_EQ(aq_memcpy_inner(dst, -1, "ab", 2), dst); // no capacity given
    EXPECT_EQ(aq_memcpy_large_inner(dst, 8, "abcdefgh", 8), dst);
    EXPECT_EQ(aq_memcpy_large_inner(dst, 8, "abcdefghi", 9), nullptr);

    char mv[8] = "abcdef";
    // The regions overlap with the destination one byte ahead, so "abcdef" becomes "aabcdef".
    EXPECT_EQ(aq_memmove_inner(mv + 1, 7, mv, 6), mv + 1);
    EXPECT_STREQ(mv, "aabcdef");
    EXPECT_EQ(aq_memmove_inner(mv, 3, mv + 1, 4), nullptr);

    EXPECT_EQ(aq_memset_inner(dst, 8, 'z', 8), dst);
    EXPECT_EQ(dst[7], 'z');
    EXPECT_EQ(aq_memset_inner(dst, 8, 'y', 9), nullptr);
    EXPECT_EQ(dst[0], 'z');

    char s[6];
    EXPECT_EQ(aq_strcpy_inner(s, 6, "abcde"), s);
    EXPECT_STREQ(s, "abcde");
    // "abcde" needs 6 bytes with its terminator; at capacity 5 the call fails and leaves the
    // destination empty.
    EXPECT_EQ(aq_strcpy_inner(s, 5, "abcde"), nullptr);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(aq_strcpy_inner(s, -1, "ab"), s);

    // "ab" plus "cde" is 5 characters plus the terminator, exactly capacity 6.
    EXPECT_EQ(aq_strcat_inner(s, 6, "cde"), s);
    EXPECT_STREQ(s, "abcde");
    EXPECT_EQ(aq_strcat_inner(s, 6, "f"), nullptr);
    EXPECT_STREQ(s, "");
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // With no terminator inside the capacity, even an empty append fails, and the first byte is
    // cleared.
    EXPECT_EQ(aq_strcat_inner(unterminated, 4, ""), nullptr);
    EXPECT_EQ(unterminated[0], '\0');

    char w[4];
    // No capacity is passed here; copying 4 bytes brings the terminator along.
    EXPECT_EQ(wv_sys_memcpy(w, "xyz", 4), w);
    EXPECT_STREQ(w, "xyz");
}

TEST(AqPrint, RealpathOverLists)
{
    char expect_tmp[PATH_MAX], expect_var[PATH_MAX];
    ASSERT_NE(realpath("/tmp", expect_tmp), nullptr);
    ASSERT_NE(realpath("/var", expect_var), nullptr);
    std::vector<char> out(8192);
    // Each comma-separated element is resolved and the results are joined with commas.
    EXPECT_EQ(realpath_inner("/tmp,/var", out.data(), 4097), out.data());
    EXPECT_EQ(std::string(out.data()), std::string(expect_tmp) + "," + expect_var);
    // Blanks before each element are skipped, and "/tmp/../tmp" resolves like "/tmp".
    EXPECT_EQ(aq_realpath_inner("  /tmp/../tmp,  /var ", out.data(), 4097), out.data());
    EXPECT_EQ(std::string(out.data()), std::string(expect_tmp) + "," + expect_var);
    // Blanks before a comma belong to the path.
    EXPECT_EQ(aq_realpath_inner("/tmp ,/var", out.data(), 4097), nullptr);

    // The joined text must stay below the capacity.
    size_t exact = strlen(expect_tmp) + 1 + strlen(expect_var);
    EXPECT_EQ(realpath_inner("/tmp,/var", out.data(), static_cast<int32_t>(exact) + 1), out.data());
    // The terminator needs one byte past the joined text, so a capacity equal to its length fails.
    EXPECT_EQ(realpath_inner("/tmp,/var", out.data(), static_cast<int32_t>(exact)), nullptr);

    // One element that does not resolve fails the whole list.
    EXPECT_EQ(realpath_inner("/tmp,/no/such/dir/x", out.data(), 4097), nullptr);
    EXPECT_EQ(realpath_inner("/a,/b,/c,/d,/e,/f,/g,/h,/i", out.data(), 4097), nullptr);
    EXPECT_EQ(realpath_inner("", out.data(), 4097), nullptr);
    EXPECT_EQ(realpath_inner("   ", out.data(), 4097), nullptr);
    EXPECT_EQ(realpath_inner(nullptr, out.data(), 4097), nullptr);
    std::string too_long = "/" + std::string(300, 'a');
    // A 301-character element is refused even though the capacity is 4097.
    EXPECT_EQ(realpath_inner(too_long.c_str(), out.data(), 4097), nullptr);
}

TEST(AqPrint, RealpathLeavesTheAbsoluteFormOfAMissingName)
{
    // The event log resolves a log file that does not exist yet and uses the
    // absolute name the failed resolution leaves behind.
    wvtest::TempDir tmp;
    char base[PATH_MAX];
    // The expected names are built from the resolved temporary directory, because the output holds
    // resolved paths.
    ASSERT_NE(realpath(tmp.path().c_str(), base), nullptr);
    ASSERT_EQ(mkdir(tmp.file("d").c_str(), 0700), 0);
    ASSERT_EQ(symlink(tmp.file("d").c_str(), tmp.file("link").c_str()), 0);

    std::vector<char> out(PATH_MAX);
    std::string missing = tmp.path() + "/link/../d/new.log";
    EXPECT_EQ(realpath_inner(missing.c_str(), out.data(), 4097), nullptr);
    // The call fails, yet the output holds the name with the link and ".." resolved and the
    // missing last part appended.
    EXPECT_EQ(std::string(out.data()), std::string(base) + "/d/new.log");

    std::string missing_dir = tmp.path() + "/log/x.log";
    EXPECT_EQ(realpath_inner(missing_dir.c_str(), out.data(), 4097), nullptr);
    // When a directory is missing, the output stops at that first missing part, "log", rather than
    // at the file.
    EXPECT_EQ(std::string(out.data()), std::string(base) + "/log");

    EXPECT_EQ(realpath_inner((tmp.path() + "/link").c_str(), out.data(), 4097), out.data());
    EXPECT_EQ(std::string(out.data()), std::string(base) + "/d");
}

TEST(AqPrint, SystemCallForwards)
{
    wvtest::TempDir tmp;
    std::string f = tmp.file("f"), g = tmp.file("g"), d = tmp.file("d");

    // A create without a mode gives a file only its owner can use.
    mode_t old_mask = umask(0);
    int fd = aq_open_2_inner(f.c_str(), O_CREAT | O_WRONLY);
    umask(old_mask);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);
    fd = aq_open_2_inner(f.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    fd = aq_open_3_inner(g.c_str(), O_CREAT | O_WRONLY, 0640);
    ASSERT_GE(fd, 0);
    close(fd);

    EXPECT_EQ(aq_mkdir_inner(d.c_str(), 0700), 0);
    // The directory now exists, so a second create fails.
    EXPECT_EQ(aq_mkdir_inner(d.c_str(), 0700), -1);
    DIR *dir = aq_opendir_inner(d.c_str());
    ASSERT_NE(dir, nullptr);
    closedir(dir);
    EXPECT_EQ(aq_opendir_inner(tmp.file("none").c_str()), nullptr);

    EXPECT_EQ(aq_rename_inner(g.c_str(), tmp.file("h").c_str()), 0);
    EXPECT_EQ(aq_unlink_inner(tmp.file("h").c_str()), 0);
    EXPECT_EQ(aq_unlink_inner(tmp.file("h").c_str()), -1);

    FILE *fp = aq_fopen_inner(f.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);

    // The raw wait status comes back, so WIFEXITED and WEXITSTATUS decode the shell's exit code 3.
    int rc = aq_system_inner("exit 3");
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 3);
}

TEST(AqPrintDeathTest, ExecvReplacesTheProcess)
{
    char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                          const_cast<char *>("exit 7"), nullptr};
    // A successful execv never returns, so the child's exit code is the 7 from sh.
    EXPECT_EXIT(aq_execv_inner("/bin/sh", argv), ::testing::ExitedWithCode(7), "");
}

} // namespace
