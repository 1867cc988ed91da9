/*
 * Tests ini_file_replace, which replaces a file's bytes by writing a temporary file in the same
 * directory and renaming it over the target. Each test works in its own wvtest::TempDir and checks
 * the resulting bytes and mode, and uses entries() to check that no temporary file stays behind.
 * FailGuard makes a chosen step fail through wv::ini::g_replace_fail_step and clears it when its
 * scope ends. An optional check callback sees the temporary before the rename; a nonzero result
 * from it stops the replacement and is returned.
 */
#include "cfg_dll/ini/ini_replace.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "wv_test.h"

namespace replace_test
{
namespace
{

// Keeps only the permission, setuid, setgid and sticky bits; lstat reads a symbolic link itself,
// not its target.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    EXPECT_EQ(0, lstat(path.c_str(), &st));
    return st.st_mode & 07777;
}

// Counts entries other than "." and "..", so a leftover temporary file raises the count above one.
int entries(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
    return n;
}

struct FailGuard {
    explicit FailGuard(int step) { wv::ini::g_replace_fail_step = step; }
    // Resetting to 0 on destruction ends the injected failure even when the test leaves the scope
    // early.
    ~FailGuard() { wv::ini::g_replace_fail_step = 0; }
};

TEST(IniReplace, NewFileGetsItsBytesAndGroupReadableMode)
{
    wvtest::TempDir dir;
    std::string p = dir.file("wv.ini");
    const std::string text = "PORT_NUM = 5236\n";
    ASSERT_EQ(0, ini_file_replace(p.c_str(), text.data(), text.size()));
    EXPECT_EQ(text, wvtest::read_file(p));
    // A new file gets 0640; an existing file keeps its own mode, as the next test checks.
    EXPECT_EQ(0640u, mode_of(p));
    EXPECT_EQ(1, entries(dir.path())); // no temporary file left beside it
}

TEST(IniReplace, ReplacedFileKeepsItsMode)
{
    wvtest::TempDir dir;
    std::string p = dir.file("wv.ini");
    EXPECT_TRUE(wvtest::write_file(p, "old\n"));
    ASSERT_EQ(0, chmod(p.c_str(), 0600));
    ASSERT_EQ(0, ini_file_replace(p.c_str(), "new\n", 4));
    EXPECT_EQ("new\n", wvtest::read_file(p));
    EXPECT_EQ(0600u, mode_of(p));
}

TEST(IniReplace, SymbolicLinkIsReplacedNotFollowed)
{
    wvtest::TempDir dir;
    std::string victim = dir.file("elsewhere");
    std::string p = dir.file("wv.ini");
    EXPECT_TRUE(wvtest::write_file(victim, "untouched\n"));
    ASSERT_EQ(0, symlink(victim.c_str(), p.c_str()));
    ASSERT_EQ(0, ini_file_replace(p.c_str(), "new\n", 4));
    EXPECT_EQ("untouched\n", wvtest::read_file(victim));
    struct stat st;
    ASSERT_EQ(0, lstat(p.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("new\n", wvtest::read_file(p));
}

// Whatever step before the rename fails, the old file stays byte for byte
// and no temporary file is left; the code tells a missing temporary file
// from failed I/O. A directory sync that fails after the rename leaves the
// new file in place, and the result says so.
TEST(IniReplace, FailureAtEachStepKeepsTheOldFile)
{
    const struct {
        int step;
        int32_t code;
        bool replaced; // the rename happened before the failure
    } cases[] = {
        {1, INI_REPLACE_NO_TEMP, false},
        {2, INI_REPLACE_IO_FAIL, false},
        {3, INI_REPLACE_IO_FAIL, false},
        {4, INI_REPLACE_IO_FAIL, false},
        {5, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        wvtest::TempDir dir;
        std::string p = dir.file("wv.ini");
        EXPECT_TRUE(wvtest::write_file(p, "old contents\n"));
        {
            // The inner block limits the injected failure to this one call, so the checks below
            // run without it.
            FailGuard fail(c.step);
            EXPECT_EQ(c.code, ini_file_replace(p.c_str(), "new\n", 4));
        }
        EXPECT_EQ(c.replaced ? "new\n" : "old contents\n", wvtest::read_file(p));
        EXPECT_EQ(1, entries(dir.path()));
    }
}

TEST(IniReplace, CheckSeesTheTemporaryAndCanStopTheReplacement)
{
    wvtest::TempDir dir;
    std::string p = dir.file("wv.ctl");
    EXPECT_TRUE(wvtest::write_file(p, "old\n"));
    struct Seen {
        std::string bytes;
        std::string tmp;
    } seen;
    // pread at offset 0 reads the temporary's bytes whatever its file position; the distinct
    // return code shows that ini_file_replace passes the callback's result back unchanged.
    auto check = [](int fd, const char *tmp, void *arg) -> int32_t {
        auto *s = static_cast<Seen *>(arg);
        char buf[16] = {};
        ssize_t n = pread(fd, buf, sizeof buf, 0);
        s->bytes.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        s->tmp = tmp;
        return -4552;
    };
    EXPECT_EQ(-4552, ini_file_replace(p.c_str(), "new\n", 4, check, &seen));
    EXPECT_EQ("new\n", seen.bytes);
    EXPECT_EQ(dir.path(),
              seen.tmp.substr(0, dir.path().size())); // same directory: rename stays atomic
    EXPECT_EQ("old\n", wvtest::read_file(p));
    EXPECT_EQ(1, entries(dir.path()));
}

TEST(IniReplace, RefusesPathsWithoutAFileName)
{
    wvtest::TempDir dir;
    // A null path, an empty path, a path ending in a slash and a path whose directory does not
    // exist all give INI_REPLACE_NO_TEMP and create nothing.
    EXPECT_EQ(INI_REPLACE_NO_TEMP, ini_file_replace(nullptr, "x", 1));
    EXPECT_EQ(INI_REPLACE_NO_TEMP, ini_file_replace("", "x", 1));
    EXPECT_EQ(INI_REPLACE_NO_TEMP, ini_file_replace((dir.path() + "/").c_str(), "x", 1));
    EXPECT_EQ(INI_REPLACE_NO_TEMP, ini_file_replace(dir.file("missing/wv.ini").c_str(), "x", 1));
    EXPECT_EQ(0, entries(dir.path()));
}

TEST(IniReplace, EmptyContentMakesAnEmptyFile)
{
    wvtest::TempDir dir;
    std::string p = dir.file("empty.ini");
    EXPECT_TRUE(wvtest::write_file(p, "something\n"));
    // A null buffer with length 0 is accepted and truncates the file to empty.
    ASSERT_EQ(0, ini_file_replace(p.c_str(), nullptr, 0));
    EXPECT_EQ("", wvtest::read_file(p));
}

} // namespace
} // namespace replace_test
