// Directories, path and file tests over the local disk and both storage
// clients.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "wv/utl_path.h"

using namespace filetest;

namespace
{

// Runs each test on the local disk, the asm client and the wfs client. path() gives the name the
// layer under test is called with, while disk() gives the real file the same name maps to. Tests
// build fixtures with plain POSIX calls through disk(), then query them through path().
class DirTest : public FileFixture, public ::testing::WithParamInterface<Backend>
{
  protected:
    // The path the layer is given for a name, and where that lands on disk.
    std::string path(const std::string &name) const
    {
        switch (GetParam()) {
        case Backend::asm_:
            return "+" + name;
        case Backend::wfs:
            return "$/" + name;
        default:
            return local(name);
        }
    }
    std::string disk(const std::string &name) const
    {
        switch (GetParam()) {
        case Backend::asm_:
            return fake::asm_root() + "/" + name;
        case Backend::wfs:
            return fake::wfs_root() + "/" + name;
        default:
            return local(name);
        }
    }
    // An ASSERT inside a void helper returns only from the helper, so a failed setup is reported
    // but the calling test keeps running.
    void make_file(const std::string &name, const std::string &text = "x")
    {
        ASSERT_TRUE(wvtest::write_file(disk(name), text)) << disk(name);
    }
    // mkdir does not create parents, so callers must make "top" before "top/d1".
    void make_dir(const std::string &name) { ASSERT_EQ(mkdir(disk(name).c_str(), 0700), 0); }

    // A null first handle returns the empty set; that covers both an unopenable directory and one
    // with no sub-directories.
    std::set<std::string> list_dirs(const std::string &p)
    {
        std::set<std::string> out;
        char name[300];
        void *d = os_dir_get_first_sub_dir(p.c_str(), name);
        if (d == nullptr)
            return out;
        // The first name comes from the first call, so it is inserted before any next call. The
        // handle is closed only when one was returned.
        do {
            out.insert(name);
        } while (os_dir_get_next_sub_dir(d, p.c_str(), name, nullptr));
        os_dir_close(d);
        return out;
    }
    std::set<std::string> list_files(const std::string &p, const char *suffix)
    {
        std::set<std::string> out;
        char name[300];
        void *d = os_dir_get_first_file(p.c_str(), suffix, name);
        if (d == nullptr)
            return out;
        // Starts at 99, not 0, so the check below proves the final next call wrote 0 at a normal
        // end of the listing.
        int32_t code = 99;
        do {
            out.insert(name);
        } while (os_dir_get_next_file_with_code(d, p.c_str(), suffix, name, &code));
        EXPECT_EQ(code, 0);
        os_dir_close(d);
        return out;
    }
};

TEST_P(DirTest, ListsSubDirectoriesAndFilesBySuffix)
{
    make_dir("top");
    make_dir("top/d1");
    make_dir("top/d2");
    for (const char *f : {"a.DBF", "b.dbf", "DBF", "c.log"})
        make_file(std::string("top/") + f);
    std::string top = path("top");
    // Sub-directory listing leaves out the four files, and file listing leaves out d1 and d2.
    EXPECT_EQ(list_dirs(top), (std::set<std::string>{"d1", "d2"}));
    EXPECT_EQ(list_files(top, ""), (std::set<std::string>{"a.DBF", "b.dbf", "DBF", "c.log"}));
    // Case is ignored, and a name that is the suffix itself is not taken.
    EXPECT_EQ(list_files(top, "dbf"), (std::set<std::string>{"a.DBF", "b.dbf"}));
    // A suffix nothing matches makes the first call return null, so the helper never gets a handle
    // to close.
    EXPECT_EQ(list_files(top, "none"), std::set<std::string>{});
    EXPECT_EQ(list_dirs(path("top/d1")), std::set<std::string>{});
    char name[300];
    // A missing directory gives null, with no handle to close.
    EXPECT_EQ(os_dir_get_first_file(path("missing").c_str(), "", name), nullptr);
}

TEST_P(DirTest, ExistenceCreationAndDeletion)
{
    make_file("plain");
    // A regular file is not a directory, though the file check accepts it.
    EXPECT_EQ(os_dir_is_exist(path("plain").c_str()), 0);
    EXPECT_EQ(os_file_is_exist(path("plain").c_str()), 1);
    EXPECT_EQ(os_file_is_exist(path("nothing").c_str()), 0);

    std::string d = path("made");
    EXPECT_EQ(os_dir_is_exist(d.c_str()), 0);
    ASSERT_EQ(os_dir_create(d.c_str()), 1);
    EXPECT_EQ(os_dir_is_exist(d.c_str()), 1);
    EXPECT_EQ(os_path_is_dir(d.c_str()), 1);
    EXPECT_EQ(os_dir_is_empty(d.c_str()), 1);
    // os_dir_create_ex answers 1 on the existing empty directory and 0 once it holds a file.
    EXPECT_EQ(os_dir_create_ex(d.c_str()), 1);
    make_file("made/f");
    EXPECT_EQ(os_dir_is_empty(d.c_str()), 0);
    EXPECT_EQ(os_dir_create_ex(d.c_str()), 0);

    make_dir("made/sub");
    make_file("made/sub/g");
    // Removes the whole tree, including a nested directory that is not empty; the last two
    // arguments give the caller's location.
    EXPECT_EQ(os_dir_delete_ex(d.c_str(), __FILE__, __LINE__), 1);
    EXPECT_EQ(os_dir_is_exist(d.c_str()), 0);
    // Checked on disk as well, so the test does not rely only on the layer's own existence check.
    EXPECT_EQ(access(disk("made").c_str(), F_OK), -1);
    // Deleting a directory that is already gone reports 0.
    EXPECT_EQ(os_dir_delete_ex(d.c_str(), __FILE__, __LINE__), 0);

    EXPECT_EQ(os_file_delete(path("plain").c_str()), 1);
    EXPECT_EQ(os_file_is_exist(path("plain").c_str()), 0);
}

// The name generator adds each backend's name to the test names, so a failure shows which client
// broke.
INSTANTIATE_TEST_SUITE_P(Backends, DirTest,
                         ::testing::Values(Backend::local, Backend::asm_, Backend::wfs),
                         [](const auto &info) { return std::string(backend_name(info.param)); });

using LocalDirTest = FileFixture;

// Runs only on the local disk under root_: dot names are dropped from the sub-directory listing
// but kept in the file listing.
TEST_F(LocalDirTest, ListingSkipsDotNamesOnlyForSubDirectoriesAndOverlongPaths)
{
    mkdir(local(".hidden").c_str(), 0700);
    mkdir(local("seen").c_str(), 0700);
    wvtest::write_file(local(".dotfile"), "x");
    // A name whose full path passes 256 characters is not listed.
    std::string base = local("");
    // base + longname comes to 257 characters. For example, a 40-character base gives a
    // 217-character name, one past the 256 limit.
    std::string longname(256 - base.size() + 1, 'n');
    wvtest::write_file(local(longname), "x");
    char name[300];
    void *d = os_dir_get_first_sub_dir(root_.c_str(), name);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(name, "seen");
    // A 0 here proves "seen" was the only sub-directory, so ".hidden" was skipped.
    EXPECT_EQ(os_dir_get_next_sub_dir(d, root_.c_str(), name, nullptr), 0);
    os_dir_close(d);
    d = os_dir_get_first_file(root_.c_str(), "", name);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(name, ".dotfile");
    // Only ".dotfile" is listed; the over-long name never appears.
    EXPECT_EQ(os_dir_get_next_file(d, root_.c_str(), "", name), 0);
    os_dir_close(d);
    // Closing a null handle must be accepted without effect.
    os_dir_close(nullptr);
}

TEST_F(LocalDirTest, CreatesMissingParentsWithPrivateMode)
{
    // umask is cleared so the modes checked below are exactly those os_dir_create asked for, and
    // it is restored at once.
    mode_t old = umask(0);
    std::string deep = local("one/two/three");
    mkdir(local("one").c_str(), 0700);
    // "one" exists, so this call must create both "two" and "three", and both get 0770.
    EXPECT_EQ(os_dir_create(deep.c_str()), 1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    ASSERT_EQ(stat(local("one/two").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    // An existing directory, with or without a trailing slash, still counts as success.
    EXPECT_EQ(os_dir_create(deep.c_str()), 1);
    EXPECT_EQ(os_dir_create((deep + "/").c_str()), 1);

    wvtest::write_file(local("afile"), "x");
    // A path naming a file, or any path below a file, cannot become a directory.
    EXPECT_EQ(os_dir_create(local("afile").c_str()), 0);
    EXPECT_EQ(os_dir_create(local("afile/below").c_str()), 0);
    EXPECT_EQ(os_dir_create("/proc/no-such-dir/x"), 0);
    // The log names "/proc/no-such-dir", the missing parent the call tried to create, not the full
    // path.
    EXPECT_TRUE(logged("os_dir_create_low failed! path: /proc/no-such-dir, code: "));
    // Same result as os_dir_create, but nothing is logged.
    EXPECT_EQ(os_dir_create_without_log("/proc/no-such-dir2/x"), 0);
    EXPECT_FALSE(logged("no-such-dir2"));
}

TEST_F(LocalDirTest, RecursiveDeleteRemovesLinksButNotWhatTheyPointAt)
{
    // The target lives under dir_, outside the tree being deleted, so it can be checked
    // afterwards.
    std::string outside = dir_.file("outside");
    mkdir(outside.c_str(), 0700);
    wvtest::write_file(outside + "/keep.dbf", "precious");
    std::string tree = local("tree");
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "/sub").c_str(), 0700);
    wvtest::write_file(tree + "/sub/f.dbf", "data");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.dbf").c_str(), (tree + "/filelink.dbf").c_str()), 0);
    // Space released is zeroed first; a link must not lead that to the target.
    global_os_var.clear_on_release = 1;
    EXPECT_EQ(os_dir_delete_ex(tree.c_str(), nullptr, 0), 1);
    EXPECT_EQ(access(tree.c_str(), F_OK), -1);
    // The target keeps its content, so the link was removed without being followed or zeroed.
    EXPECT_EQ(wvtest::read_file(outside + "/keep.dbf"), "precious");
}

TEST_F(LocalDirTest, DeleteBySuffixWalksTheTreeWithoutFollowingLinks)
{
    std::string outside = dir_.file("outside");
    mkdir(outside.c_str(), 0700);
    wvtest::write_file(outside + "/o.tmp", "keep");
    mkdir(local("a").c_str(), 0700);
    mkdir(local("a/b").c_str(), 0700);
    for (const char *f : {"x.tmp", "x.TMP", "a/y.tmp", "a/b/z.tmp", "a/b/z.dat"})
        wvtest::write_file(local(f), "1");
    ASSERT_EQ(symlink(outside.c_str(), local("a/link").c_str()), 0);
    // The suffix match is case-sensitive here: "x.TMP" stays. The walk goes into a and a/b but not
    // through a/link.
    EXPECT_EQ(os_file_delete_with_suffix(root_.c_str(), ".tmp"), 1);
    for (const char *gone : {"x.tmp", "a/y.tmp", "a/b/z.tmp"})
        EXPECT_EQ(access(local(gone).c_str(), F_OK), -1) << gone;
    for (const char *kept : {"x.TMP", "a/b/z.dat"})
        EXPECT_EQ(access(local(kept).c_str(), F_OK), 0) << kept;
    EXPECT_EQ(wvtest::read_file(outside + "/o.tmp"), "keep");
    // An empty suffix removes every file but keeps the directories, so a/b is still there.
    EXPECT_EQ(os_file_delete_with_suffix(root_.c_str(), ""), 1);
    EXPECT_EQ(access(local("a/b/z.dat").c_str(), F_OK), -1);
    EXPECT_EQ(access(local("a/b").c_str(), F_OK), 0);
    // A missing root reports 0.
    EXPECT_EQ(os_file_delete_with_suffix(local("missing").c_str(), ""), 0);
}

TEST_F(LocalDirTest, EmptinessAndAccess)
{
    mkdir(local("e").c_str(), 0700);
    EXPECT_EQ(os_dir_is_empty(local("e").c_str()), 1);
    // A directory that cannot be opened counts as empty.
    EXPECT_EQ(os_dir_is_empty(local("cannot-open").c_str()), 1);
    EXPECT_EQ(os_dir_is_accessible(local("e").c_str(), 3), 1);
    // Mode 0 accepts a missing directory, and modes 1 and 2 reject it; storage-prefixed paths pass
    // mode 3 without a disk check.
    EXPECT_EQ(os_dir_is_accessible(local("cannot-open").c_str(), 0), 1);
    EXPECT_EQ(os_dir_is_accessible(local("cannot-open").c_str(), 1), 0);
    EXPECT_EQ(os_dir_is_accessible(local("cannot-open").c_str(), 2), 0);
    EXPECT_EQ(os_dir_is_accessible("+anything", 3), 1);
    EXPECT_EQ(os_dir_is_accessible("$/anything", 3), 1);
}

TEST_F(LocalDirTest, StorageListingFailuresAreLoggedAndCounted)
{
    mkdir((fake::asm_root() + "/d").c_str(), 0700);
    mkdir((fake::asm_root() + "/d/s1").c_str(), 0700);
    mkdir((fake::asm_root() + "/d/s2").c_str(), 0700);
    char name[300];
    // An injected code makes the first-listing callback fail before it opens anything. The log
    // carries both the code and the client's text.
    fake::fail("asm:dir_get_first", -123);
    EXPECT_EQ(os_dir_get_first_sub_dir("+d", name), nullptr);
    EXPECT_TRUE(logged("os_dir_get_first_sub_dir_asm->os_asm_dir_get_first: [path: +d]: "
                       "[CODE:-123] list failed"));
    // A storage-manager directory whose listing fails counts as empty.
    EXPECT_EQ(os_dir_is_empty("+d"), 1);
    // With the failure cleared, the listing sees s1 and s2, so the directory is not empty.
    fake::fail("asm:dir_get_first", 0);
    EXPECT_EQ(os_dir_is_empty("+d"), 0);
    void *d = os_dir_get_first_sub_dir("+d", name);
    ASSERT_NE(d, nullptr);
    fake::fail("asm:dir_get_next", -77);
    int32_t code = 0;
    // The failing next call ends the listing and hands the client's code back through the
    // out-pointer.
    EXPECT_EQ(os_dir_get_next_sub_dir(d, "+d", name, &code), 0);
    EXPECT_EQ(code, -77);
    EXPECT_TRUE(logged("os_dir_get_next_sub_dir_asm->os_asm_dir_get_next: [path: +d]: "
                       "[CODE:-77] next failed"));
    os_dir_close(d);
    // calls() counts every close since the fixture installed the client, so this fixes the total
    // for the whole test, not only the explicit close above.
    EXPECT_EQ(fake::calls("asm:dir_close"), 2);

    fake::fail("wfs:dir_get_first", -5);
    EXPECT_EQ(os_dir_get_first_sub_dir("$/", name), nullptr);
    EXPECT_TRUE(
        logged("os_dir_get_first_sub_dir_wfs->os_wfs_dir_get_first: [path: $/]: [CODE:-5]"));
    fake::fail("wfs:dir_is_empty", -6);
    // Unlike the asm case above, a failed wfs emptiness check answers "not empty".
    EXPECT_EQ(os_dir_is_empty("$/"), 0);
    fake::fail("asm:dir_create", -8);
    EXPECT_EQ(os_dir_create("+new"), 0);
    EXPECT_TRUE(logged("os_dir_create_low2->os_asm_dir_create: [path: +new]: [CODE:-8]"));
}

TEST_F(LocalDirTest, WithoutConnectionsStorageCallsFail)
{
    // With both client environments shut down, every storage path below must fail, and the wfs
    // case must log the connection message.
    fake::uninstall();
    char name[300];
    EXPECT_EQ(os_dir_get_first_sub_dir("+d", name), nullptr);
    EXPECT_EQ(os_dir_is_exist("+d"), 0);
    EXPECT_EQ(os_file_is_exist("+d"), 0);
    EXPECT_EQ(os_dir_is_empty("+d"), 0);
    EXPECT_EQ(os_dir_create("+d"), 0);
    EXPECT_EQ(os_dir_get_first_file("$/d", "", name), nullptr);
    EXPECT_EQ(os_file_is_exist("$/d"), 0);
    EXPECT_TRUE(logged("WVFS connection not exist, please check startup arguments"));
}

TEST_F(LocalDirTest, FileTests)
{
    std::string f = local("f");
    wvtest::write_file(f, "x");
    struct Case {
        std::string path;
        int32_t valid;
    } cases[] = {{f, 1}, {root_, 0}, {"/dev/null", 1}, {local("none"), 0}, {"+x", 1}, {"$/x", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(os_file_is_valid(c.path.c_str()), c.valid) << c.path;

    int fd = open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os_file_handle_is_exist(fd), 1);
    unlink(f.c_str());
    // The descriptor is still open, but once the file is unlinked the handle no longer counts as
    // existing.
    EXPECT_EQ(os_file_handle_is_exist(fd), 0);
    close(fd);
    EXPECT_EQ(os_file_handle_is_exist(-1), 0);
    // 4096 is the page size the test expects from the machine it runs on.
    EXPECT_EQ(os_file_get_page_size(), 4096);
}

TEST_F(LocalDirTest, SpaceChecks)
{
    std::string f = local("f");
    wvtest::write_file(f, "x");
    EXPECT_EQ(os_file_check_overflow(f.c_str(), 0, 0), 0);
    EXPECT_EQ(os_file_check_overflow(f.c_str(), 0, INT64_MAX), 1);
    EXPECT_EQ(os_dir_check_overflow(root_.c_str(), 0), 0);
    EXPECT_EQ(os_dir_check_overflow(root_.c_str(), INT64_MAX), 1);
    // For storage paths with a huge request, the directory check and the wfs file check both
    // answer 0.
    EXPECT_EQ(os_dir_check_overflow("+x", INT64_MAX), 0);
    EXPECT_EQ(os_file_check_overflow("$/x", 0, INT64_MAX), 0);

    EXPECT_EQ(os_file_check_overflow("+x", 0, 10), 0);
    // The asm client answers overflow only above 1 << 20 bytes, so 10 gives 0 and 1 << 21
    // (2097152) gives 1.
    EXPECT_EQ(os_file_check_overflow("+x", 0, 1 << 21), 1);
    // A failed check answers "no overflow", and its text fits the caller's room.
    fake::fail("asm:file_check_overflow", -9);
    char eb[10];
    // Filled with 'z' so the string check below proves the error text was terminated.
    memset(eb, 'z', sizeof eb);
    int32_t el = sizeof eb;
    EXPECT_EQ(os_file_check_overflow_with_error("+x", 1, 1 << 21, eb, &el), 0);
    // With room for 10 bytes, 9 characters plus the terminator remain, and the length written back
    // is 9.
    EXPECT_EQ(el, 9);
    EXPECT_STREQ(eb, "space che");
    EXPECT_TRUE(logged("os_file_check_overflow->os_asm_file_check_overflow error. path:+x, "
                       "[CODE:-9]"));
}

TEST_F(LocalDirTest, ValidFileNameLooksInTheHomeBinDirectory)
{
    std::string home = dir_.file("home");
    mkdir(home.c_str(), 0700);
    mkdir((home + "/bin").c_str(), 0700);
    wvtest::write_file(home + "/bin/lib.so", "x");
    std::string direct = local("direct");
    wvtest::write_file(direct, "x");
    char out[UTL_PATH_BUF_SIZE];
    // A name that exists as given is returned unchanged.
    EXPECT_EQ(wv_get_valid_file_name(direct.c_str(), out), 1);
    EXPECT_EQ(std::string(out), direct);
    {
        wvtest::ScopedEnv env("WV_HOME", home.c_str());
        EXPECT_EQ(wv_get_valid_file_name("lib.so", out), 1);
        // A bare name is looked up under WV_HOME/bin, and the full path is returned.
        EXPECT_EQ(std::string(out), home + "/bin/lib.so");
        EXPECT_EQ(wv_get_valid_file_name("nothere.so", out), 0);
    }
    {
        std::string slash = home + "/";
        wvtest::ScopedEnv env("WV_HOME", slash.c_str());
        EXPECT_EQ(wv_get_valid_file_name("lib.so", out), 1);
        // A trailing slash on WV_HOME gives the same path, with no doubled slash.
        EXPECT_EQ(std::string(out), home + "/bin/lib.so");
        // A built path past 256 characters is refused, never cut.
        std::string longname(256 - slash.size() - 4 + 1, 'q');
        ASSERT_TRUE(wvtest::write_file(slash + "bin/" + longname, "x"));
        EXPECT_EQ(wv_get_valid_file_name(longname.c_str(), out), 0);
        std::string huge(300, 'q');
        // A 300-character name is refused on length alone.
        EXPECT_EQ(wv_get_valid_file_name(huge.c_str(), out), 0);
    }
    wvtest::ScopedEnv env("WV_HOME", nullptr);
    // With WV_HOME given no value, a bare name cannot be resolved.
    EXPECT_EQ(wv_get_valid_file_name("lib.so", out), 0);
}

} // namespace
