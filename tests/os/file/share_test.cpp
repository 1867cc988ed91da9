// Shared files through the stand-in libhdfs found under WV_HOME/bin.
#include <limits.h>
#include <unistd.h>

#include <string>

#include "file_test_util.h"
#include "wv/aq_print.h"
#include "wv/hash.h"

using namespace filetest;

namespace
{

// Returns the directory holding the running test binary, read through /proc/self/exe; if readlink
// fails the path is empty, rfind gives npos and the empty string comes back whole.
std::string exe_dir()
{
    char buf[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

// Adapters with void pointers for the table hooks, installed in SetUp before os_file_sys_init so
// the file layer builds its tables through them.
void *make_table(uint32_t n)
{
    return hash_create_from_os(n);
}
void free_table(void *t)
{
    hash_table_free_from_os(static_cast<hash_table *>(t));
}

class ShareTest : public FileFixture
{
  protected:
    // Order matters: the shared root directory exists first, WV_HOME points at the hdfs_home
    // directory beside the binary so the library is found there, WV_TEST_HDFS_ROOT names the
    // shared root, and the hooks and single I/O thread are set before os_file_sys_init, which must
    // return 1.
    void SetUp() override
    {
        FileFixture::SetUp();
        shared_ = dir_.file("hdfs");
        mkdir(shared_.c_str(), 0700);
        home_ = std::make_unique<wvtest::ScopedEnv>("WV_HOME",
                                                    (exe_dir() + "/os/file/hdfs_home").c_str());
        root_env_ = std::make_unique<wvtest::ScopedEnv>("WV_TEST_HDFS_ROOT", shared_.c_str());
        global_os_hook.hash_create = make_table;
        global_os_hook.hash_free = free_table;
        global_os_var.n_io_thread = 1;
        ASSERT_EQ(os_file_sys_init(nullptr), 1);
    }
    // Undoes SetUp in reverse: the share layer goes before the file system layer, then both
    // environment variables are restored, then the base fixture.
    void TearDown() override
    {
        os_file_destroy_share();
        os_file_sys_destory();
        root_env_.reset();
        home_.reset();
        FileFixture::TearDown();
    }
    std::string shared_;
    // Each holds one variable for the fixture's lifetime; reset() ends that earlier, as
    // ConnectFailureIsReported does.
    std::unique_ptr<wvtest::ScopedEnv> home_, root_env_;
};

TEST_F(ShareTest, OpenWriteReadAndClose)
{
    // Every other share call in this test needs a successful init.
    ASSERT_EQ(os_file_init_share(), 1);
    EXPECT_EQ(os_file_check_init_share(), 1);
    int32_t a = os_file_create_share("a.dat");
    int32_t b = os_file_create_share("b.dat");
    EXPECT_EQ(a, 0) << "a new registry hands out handles from 0";
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(os_file_close_share(a), 1);
    // a was closed before this open, yet the new handle is above b, so closed numbers are not
    // handed out again.
    int32_t h = os_file_open_real_share(nullptr, "a.dat", 0, "caller.cpp", 12);
    EXPECT_GT(h, b) << "handles are not reused";
    EXPECT_TRUE(logged("os_file_open_real_share at (caller.cpp: 12) success! path: a.dat handle: " +
                       std::to_string(h)));
    // Size is 0 before the write and 100 after it.
    EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), 0);
    std::string data(100, 'h');
    EXPECT_EQ(os_file_write_share(h, 0, data.data(), 100), 100);
    EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), 100) << "the read stream was reopened";
    char back[200] = {};
    // Reading at offset 10 of a 100-byte file into a 200-byte buffer returns only the 100 - 10 =
    // 90 bytes that remain.
    EXPECT_EQ(os_file_read_share(nullptr, h, 10, back, 200), 90);
    EXPECT_EQ(back[0], 'h');
    // Although the position is 0, the 50 bytes do not overwrite: the next full read sees 100 + 50
    // = 150 bytes.
    EXPECT_EQ(os_file_write_share(h, 0, data.data(), 50), 50);
    EXPECT_EQ(os_file_read_share(nullptr, h, 0, back, 200), 150);
    EXPECT_EQ(os_file_flush_share(h), 1);
    EXPECT_EQ(os_file_close_share(h), 1);
    // After close, read, size and write on the handle all give -1, while close and flush on an
    // unknown handle give 0.
    EXPECT_EQ(os_file_read_share(nullptr, h, 0, back, 10), -1);
    EXPECT_EQ(os_file_size_in_bytes_share(nullptr, h), -1);
    EXPECT_EQ(os_file_write_share(h, 0, back, 10), -1);
    EXPECT_EQ(os_file_close_share(-1), 0);
    EXPECT_EQ(os_file_flush_share(12345), 0);
    // A share made by create has no read stream until a write sets the flag.
    EXPECT_EQ(os_file_read_share(nullptr, b, 0, back, 10), -1);
    EXPECT_EQ(os_file_write_share(b, 0, data.data(), 10), 10);
    EXPECT_EQ(os_file_read_share(nullptr, b, 0, back, 10), 10);
    EXPECT_EQ(os_file_close_normal_share(b), 1);
    // The parent directory does not exist, so the open fails and the log names the caller's file
    // and line.
    EXPECT_EQ(os_file_open_real_share(nullptr, "missing/x", 0, "f.cpp", 1), -1);
    EXPECT_TRUE(logged("os_file_open_real_share hdfs_func.hdfsOpenFile[1] error! path : missing/x, "
                       "file_name: f.cpp, file_line: 1"));
}

TEST_F(ShareTest, ExistenceListingDeletionAndCopies)
{
    ASSERT_EQ(os_file_init_share(), 1);
    // A null path counts as not existing.
    EXPECT_EQ(os_file_is_exist_share(nullptr), 0);
    mkdir((shared_ + "/dir").c_str(), 0700);
    mkdir((shared_ + "/dir/sub").c_str(), 0700);
    wvtest::write_file(shared_ + "/dir/f", "shared");
    EXPECT_EQ(os_file_is_exist_share("dir/f"), 1);
    EXPECT_EQ(os_file_is_exist_share("dir/none"), 0);
    int32_t count = 0;
    // The listing holds "f" and "sub"; directory iteration order is not fixed, so both orders are
    // accepted below.
    void *list = os_dir_get_list_share("dir", &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 2);
    std::string seen;
    for (int i = 0; i < count; i++) {
        char name[64], kind = 0;
        os_dir_file_info_share(list, i, name, &kind);
        seen += std::string(name) + ":" + kind + " ";
    }
    EXPECT_TRUE(seen == "f:F sub:D " || seen == "sub:D f:F ") << seen;
    // Called with all null arguments; the test only needs it to return.
    os_dir_file_info_share(nullptr, 0, nullptr, nullptr);
    os_dir_free_list_share(list, count);
    // A missing directory yields no list.
    EXPECT_EQ(os_dir_get_list_share("nothing", &count), nullptr);

    std::string local_copy = local("copy");
    // Copies the shared "dir" into a new local directory; the flag 7 appears again in the failure
    // log below.
    EXPECT_EQ(os_dir_copy_from_share("dir", local_copy.c_str(), 7), 1);
    EXPECT_EQ(wvtest::read_file(local_copy + "/f"), "shared");
    wvtest::write_file(local("up"), "up");
    EXPECT_EQ(os_dir_copy_to_share(local("up").c_str(), "dir/up", 7), 1);
    EXPECT_EQ(wvtest::read_file(shared_ + "/dir/up"), "up");
    // The local source does not exist, so the copy fails and logs source, destination and flag.
    EXPECT_EQ(os_dir_copy_to_share(local("none").c_str(), "dir/x", 7), 0);
    EXPECT_TRUE(logged("os_dir_copy_to_share hdfs_func.hdfsCopy error! source: " + local("none") +
                       ", dest: dir/x, flag: 7"));
    EXPECT_EQ(os_file_delete_share("dir/f"), 1);
    // Removes the directory and what is left in it, "sub" included; afterwards deleting "dir" as a
    // file fails with 0.
    EXPECT_EQ(os_dir_delete_share("dir"), 1);
    EXPECT_EQ(access((shared_ + "/dir").c_str(), F_OK), -1);
    EXPECT_EQ(os_file_delete_share("dir"), 0);
}

TEST_F(ShareTest, WithoutTheLibraryEveryCallFails)
{
    // WV_HOME now names a directory with no library in it.
    wvtest::ScopedEnv no_home("WV_HOME", dir_.path().c_str());
    // The library may already be loaded from an earlier test; only a fresh
    // process shows the missing library.
    EXPECT_EXIT(
        {
            int ok = os_file_init_share() == 0 && os_file_check_init_share() == 0 &&
                     os_file_create_share("x") == -1 &&
                     os_file_open_real_share(nullptr, "x", 0, "f", 1) == -1 &&
                     os_file_read_share(nullptr, 0, 0, nullptr, 0) == -1 &&
                     os_file_write_share(0, 0, "x", 1) == -1 &&
                     os_file_size_in_bytes_share(nullptr, 0) == -1 && os_file_flush_share(0) == 0 &&
                     os_file_close_share(0) == 0 && os_file_delete_share("x") == 0 &&
                     os_dir_delete_share("x") == 0 && os_dir_copy_from_share("x", "y", 0) == 0 &&
                     os_dir_copy_to_share("x", "y", 0) == 0 &&
                     os_dir_get_list_share("x", nullptr) == nullptr &&
                     os_file_is_exist_share("x") == 0 && os_file_flush_inner_share(nullptr) == 0;
            os_file_destroy_share();
            os_dir_free_list_share(nullptr, 0);
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ShareTest, ConnectFailureIsReported)
{
    // Drops the fixture's root setting and sets the variable to null, so a non-null host cannot
    // connect; the child enables printing and must write "connect hdfs fail." while init returns
    // 0.
    root_env_.reset();
    wvtest::ScopedEnv unset("WV_TEST_HDFS_ROOT", nullptr);
    EXPECT_EXIT(
        {
            int32_t old = enable_aq_print;
            (void)old;
            aq_enable_print();
            _exit(os_file_init_share() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "connect hdfs fail.");
}

} // namespace
