// File primitives over every back-end, their retries and faults (through the
// I/O interposer), halts, storage kinds and the persistent-memory calls.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_test_util.h"
#include "io_fault.h"
#include "os/file/os_file_internal.h"

using namespace filetest;

namespace
{

// Any end of the process: halts exit with 255 or raise a signal by code.
bool ended(int status)
{
    // Used as the predicate for EXPECT_EXIT in place of ExitedWithCode, so a death test passes
    // whichever way the halt ends the child: by exit code or by signal.
    return WIFEXITED(status) || WIFSIGNALED(status);
}

// Byte i is seed + 7*i, cut to a char. With seed 'a' (97) the first bytes are 97, 104, 111, and
// the values wrap modulo 256. Neighbouring bytes always differ, so data read from the wrong
// offset, or a shifted copy, fails the comparison.
std::vector<char> pattern(size_t n, char seed)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<char>(seed + i * 7);
    return v;
}

class PrimFixture : public FileFixture
{
  protected:
    // Tests swap g_fstatfs for lambdas that report a chosen file-system type or a failure, and
    // they arm the I/O interposer. Both are put back here, before the base teardown, so no later
    // test sees a faked file-system type or an armed fault.
    void TearDown() override
    {
        iofault::reset();
        wv::osfile::g_fstatfs = fstatfs;
        FileFixture::TearDown();
    }
};

/* ---- One table over the back-ends ---- */

struct BackendCase {
    // Suffix that the name generator of the instantiation uses in each test's name.
    const char *name;
    Backend backend;
    // Storage-manager version for the fake. Any value other than 0x3001 makes SetUp reinstall the
    // fake with that version. 0x3001 leaves the fixture's own install in place.
    uint32_t asm_version;
};

class PrimBackendTest : public PrimFixture, public ::testing::WithParamInterface<BackendCase>
{
  protected:
    // Runs after the base SetUp, so the reinstall replaces whatever the fixture installed. The
    // store file stays under the test's own directory.
    void SetUp() override
    {
        PrimFixture::SetUp();
        if (GetParam().asm_version != 0x3001) {
            fake::uninstall();
            fake::install(dir_.file("store"), GetParam().asm_version);
        }
    }
    // Maps a bare name onto the backend's namespace. With name "data.dbf", the asm backend gives
    // "+data.dbf", wfs gives "$/data.dbf", and local gives the file under the test root.
    std::string path(const std::string &name) const
    {
        switch (GetParam().backend) {
        case Backend::asm_:
            return "+" + name;
        case Backend::wfs:
            return "$/" + name;
        default:
            return local(name);
        }
    }
};

TEST_P(PrimBackendTest, CreateWriteReadExtendTruncateDelete)
{
    std::string p = path("data.dbf");
    // Creates the file with an initial size of 16384 bytes and no flags, so size and contents can
    // be checked on every backend alike.
    os_file_handle h = os_file_create(nullptr, p.c_str(), 16384, 0);
    ASSERT_NE(h, -1);
    // The kind read back from the handle alone must match the backend chosen by the path prefix.
    // This shows the handle value itself carries the storage kind.
    EXPECT_EQ(os_file_type_via_id(h), GetParam().backend == Backend::asm_  ? OS_FILE_TYPE_ASM
                                      : GetParam().backend == Backend::wfs ? OS_FILE_TYPE_WFS
                                                                           : OS_FILE_TYPE_NORMAL);
    EXPECT_EQ(os_file_size_in_bytes(h), 16384u);
    std::vector<char> page = pattern(8192, 'a'), back(8192);
    // The offset primitives return 1 on success and 0 on failure, not a byte count.
    EXPECT_EQ(os_file_write_by_offset(h, 8192, page.data(), 8192), 1);
    EXPECT_EQ(os_file_read_by_offset(h, 8192, back.data(), 8192), 1);
    EXPECT_EQ(back, page);
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(os_file_write_by_offset_normal(h, 0, page.data(), 100), 1);
    int32_t count = -1;
    // count receives the number of bytes actually read: 100 here, out of a file that holds 16384.
    EXPECT_EQ(os_file_read_by_offset_normal_low(h, 0, back.data(), 100, &count), 1);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(memcmp(back.data(), page.data(), 100), 0);
    EXPECT_EQ(os_file_bulk_read_by_offset(h, 8192, back.data(), 8192), 1);
    EXPECT_EQ(back, page);
    // Reads copy 1 of the block. The expected result is the same success on every backend, local
    // ones included.
    EXPECT_EQ(os_file_nth_copy_read_by_offset(nullptr, h, 1, 8192, back.data(), 8192), 1);
    // Unlike its neighbours, the no-halt write returns an error code, so 0 means success.
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, page.data(), 512, 0), 0);

    // Grows the file from offset 16384 by 16384 bytes, so the size becomes 32768. The read that
    // follows checks that the page written earlier at 8192 is unchanged.
    EXPECT_EQ(os_file_extend(nullptr, h, 16384, 16384), 1);
    EXPECT_EQ(os_file_size_in_bytes(h), 32768u);
    EXPECT_EQ(os_file_read_by_offset(h, 8192, back.data(), 8192), 1);
    EXPECT_EQ(back, page) << "extension changed bytes that were there";
    // Shrinks the file in two steps: 32768 to 8192 by path and handle, then to 4096 by handle
    // only. The reopen below shows the 4096 reached storage.
    EXPECT_EQ(os_file_trunc(p.c_str(), h, 8192), 1);
    EXPECT_EQ(os_file_size_in_bytes(h), 8192u);
    EXPECT_EQ(os_file_trunc_normal(h, 4096), 1);
    EXPECT_EQ(os_file_size_in_bytes(h), 4096u);
    EXPECT_EQ(os_file_flush(h), 1);
    EXPECT_EQ(os_file_close(h), 1);

    os_file_handle r = os_file_open_normal(p.c_str());
    ASSERT_NE(r, -1);
    EXPECT_EQ(os_file_size_in_bytes(r), 4096u);
    EXPECT_EQ(os_file_close_normal(r), 1);
    // The last two arguments are the caller's source file and line. The open behaves like the
    // others and gives a handle that the generic close accepts.
    r = os_file_open_real(p.c_str(), 0, 0, __FILE__, __LINE__);
    ASSERT_NE(r, -1);
    EXPECT_EQ(os_file_close(r), 1);

    // A second exclusive create of the same name fails.
    EXPECT_EQ(os_file_create_normal(p.c_str()), -1);
    // Delete returns 1, and afterwards both the existence probe and the quiet open report the file
    // as gone.
    EXPECT_EQ(os_file_delete(p.c_str()), 1);
    EXPECT_EQ(os_file_is_exist(p.c_str()), 0);
    EXPECT_EQ(os_file_open_normal_noerr(p.c_str()), -1);

    // Once the name is free again, the same exclusive create succeeds and makes a zero-length
    // file.
    os_file_handle e = os_file_create_normal(p.c_str());
    ASSERT_NE(e, -1);
    EXPECT_EQ(os_file_size_in_bytes(e), 0u);
    EXPECT_EQ(os_file_close(e), 1);
    // Closing the invalid handle -1 returns 0 rather than 1.
    EXPECT_EQ(os_file_close(-1), 0);
}

// Four rows: local, asm with version 0x3001, asm with version 0x3000 (so SetUp reinstalls the
// fake), and wfs. The lambda names each instance after its row's name field.
INSTANTIATE_TEST_SUITE_P(Backends, PrimBackendTest,
                         ::testing::Values(BackendCase{"local", Backend::local, 0x3001},
                                           BackendCase{"asm3", Backend::asm_, 0x3001},
                                           BackendCase{"asm2", Backend::asm_, 0x3000},
                                           BackendCase{"wfs", Backend::wfs, 0x3001}),
                         [](const auto &info) { return std::string(info.param.name); });

/* ---- Storage kinds ---- */

using KindTest = PrimFixture;

// The nodes show that kind by path follows the device numbers and not only the node type. A
// character node with major 162 and minor 0 stays NORMAL, while minor 1 is RAW. The block node is
// RAW, and the character node with other numbers is NORMAL.
TEST_F(KindTest, PathsAndHandles)
{
    ASSERT_EQ(mknod(local("ctl").c_str(), S_IFCHR | 0600, makedev(162, 0)), 0);
    ASSERT_EQ(mknod(local("raw1").c_str(), S_IFCHR | 0600, makedev(162, 1)), 0);
    ASSERT_EQ(mknod(local("blk").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    ASSERT_EQ(mknod(local("otherchr").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    wvtest::write_file(local("f"), "x");
    fake::uninstall();
    struct Case {
        std::string path;
        os_file_type kind;
    } cases[] = {
        {"+anything", OS_FILE_TYPE_ASM},     {"+", OS_FILE_TYPE_ASM},
        {"$/x", OS_FILE_TYPE_WFS},           {"$", OS_FILE_TYPE_NORMAL},
        {"$x", OS_FILE_TYPE_NORMAL},         {local("missing"), OS_FILE_TYPE_NORMAL},
        {local("f"), OS_FILE_TYPE_NORMAL},   {root_, OS_FILE_TYPE_NORMAL},
        {local("ctl"), OS_FILE_TYPE_NORMAL}, {local("raw1"), OS_FILE_TYPE_RAW},
        {local("blk"), OS_FILE_TYPE_RAW},    {local("otherchr"), OS_FILE_TYPE_NORMAL},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_file_type_via_path(c.path.c_str()), c.kind) << c.path;
    // By handle: -1 means no file. Any other negative value, down to INT32_MIN, is ASM. 0x40000005
    // is WFS. 1<<29 is NORMAL even though no such descriptor is open.
    EXPECT_EQ(os_file_type_via_id(-1), OS_FILE_TYPE_NONE);
    EXPECT_EQ(os_file_type_via_id(-2), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_type_via_id(INT32_MIN), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_type_via_id(0x40000005), OS_FILE_TYPE_WFS);
    EXPECT_EQ(os_file_type_via_id(1 << 29), OS_FILE_TYPE_NORMAL) << "unreadable descriptor";
    EXPECT_EQ(os_file_path_is_asm("+x"), 1);
    EXPECT_EQ(os_file_path_is_wfs("$x"), 0);
    EXPECT_EQ(os_asm_con_is_local(), 1);
    EXPECT_EQ(os_asm_conn_is_null(), 1);
    EXPECT_EQ(os_file_path_is_asmdisk("/dev/sda"), 0);
}

/* ---- Environment calls ---- */

using EnvTest = PrimFixture;

// Always returns -99. It is passed as a callback to os_asm_env_init, and none of the expected
// results below is -99: each result comes from the step that was made to fail.
int32_t init_ok(char *, int32_t *, int32_t)
{
    return -99;
}

TEST_F(EnvTest, StorageManagerConnectionAndRecordFields)
{
    // Reinstalls the fake once per version, so the connection record is rebuilt. The checks below
    // then compare what each version leaves in it.
    for (uint32_t version : {0x3000u, 0x3001u}) {
        SCOPED_TRACE(version);
        fake::uninstall();
        fake::install(dir_.file("store"), version);
        ASSERT_EQ(os_asm_conn_is_null(), 0);
        EXPECT_EQ(os_asm_conn_connected(), 1);
        EXPECT_EQ(os_asm_sys_ver_get(), version);
        char host[300];
        uint16_t port = 0;
        os_var_get_asmsvr_info(host, &port);
        EXPECT_STREQ(host, "localhost");
        EXPECT_EQ(port, 5555);
        EXPECT_EQ(global_os_var.asm_au_size, 1u << 20);
        EXPECT_EQ(global_os_var.asm_au_num, 64u);
        const char *rec = static_cast<const char *>(global_os_var.asm_conn);
        // The byte at OS_ASM_CONN_V2_MODE_OFF in the raw connection record is 2 for versions up to
        // 0x3000 and 0 for 0x3001.
        EXPECT_EQ(rec[OS_ASM_CONN_V2_MODE_OFF], version <= 0x3000 ? 2 : 0);
        // A failing connection check makes os_asm_conn_connected report 0. Failing with code 0
        // then clears the fault for the next round.
        fake::fail("asm:conn_check", -1);
        EXPECT_EQ(os_asm_conn_connected(), 0);
        fake::fail("asm:conn_check", 0);
    }
    EXPECT_TRUE(logged("os_asm_env_init success(dest host:localhost, dest port:5555), conn info: "
                       "comm port:7000, host:localhost, port:5555"));
}

TEST_F(EnvTest, StorageManagerConnectionFailures)
{
    struct Case {
        const char *op;
        int32_t code, result;
        const char *text;
    } cases[] = {
        {"asm:sys_init", -3, -3,
         "os_asm_env_init->g_os_asm_func.os_asm_sys_init: [CODE:-3] init failed"},
        {"asm:alloc_con", -4, -4,
         "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:-4] no memory"},
        {"asm:connect", -7017, OS_ASM_CODE_NONLOCAL,
         "Connect to wvasmsvr(h:9) failed with code -7017"},
        {"asm:connect", -200, OS_ASM_CODE_NONLOCAL,
         "Connect to wvasmsvr(h:9) failed with code -200"},
        {"asm:connect", -5, -5, "Connect to wvasmsvr(h:9) failed, code:-5, desc:refused."},
    };
    // Tears down the fixture's connection first, so each case starts from no connection and the
    // call counts measure only the failed init.
    elog_sel_arr_create();
    os_asm_env_deinit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        fake::fail(c.op, c.code);
        // Counts taken before the call let the checks below see exactly one sys_deinit per failed
        // init, and one free_con only when connect was the step that failed.
        int before = fake::calls("asm:sys_deinit");
        int freed = fake::calls("asm:free_con");
        char eb[OS_ASM_ERR_BUF_SIZE] = {};
        int32_t el = 40;
        // Connect codes -7017 and -200 both map to OS_ASM_CODE_NONLOCAL, while -5 passes through
        // as -5. Failures in sys_init and alloc_con also return their own codes.
        EXPECT_EQ(os_asm_env_init("h", 9, 0, 0, 0x3001, init_ok, fake::asm_init, eb, &el),
                  c.result);
        EXPECT_EQ(os_asm_conn_is_null(), 1);
        EXPECT_EQ(fake::calls("asm:sys_deinit"), before + 1);
        // The record made for a connect that failed is given back.
        EXPECT_EQ(fake::calls("asm:free_con"), freed + (strcmp(c.op, "asm:connect") == 0 ? 1 : 0));
        // el goes in as 40 and comes back as 6, and eb then holds "Connec", the first six
        // characters of "Connect to wvasmsvr". Its length equals el.
        if (c.code == -7017) {
            // The text is cut to the room the length word names, with its
            // terminator (the client left there the length of its own text).
            EXPECT_EQ(strlen(eb), static_cast<size_t>(el));
            EXPECT_EQ(std::string(eb), std::string("Connect to wvasmsvr").substr(0, strlen(eb)));
            EXPECT_EQ(el, 6);
        }
        fake::fail(c.op, 0);
        // Only the sys_init case checks its log text. The other rows keep their text in the table
        // but do not check it.
        if (strcmp(c.op, "asm:sys_init") == 0) {
            EXPECT_TRUE(logged(c.text));
        }
    }
}

TEST_F(EnvTest, DistributedStorageConnection)
{
    // The fixture's fake WFS connection reports handle 0x1234, system 42 and copy number 2. Deinit
    // zeroes the handle.
    EXPECT_EQ(os_wfs_conn_is_null(), 0);
    EXPECT_EQ(global_os_var.wfs_conn, 0x1234u);
    EXPECT_EQ(global_os_var.wfs_sys, 42u);
    EXPECT_EQ(global_os_var.wfs_copy_num, 2);
    os_wfs_env_deinit();
    EXPECT_EQ(global_os_var.wfs_conn, 0u);
    // Two host slots of OS_WFS_HOST_SIZE each. Only the first is terminated, so the log check
    // below shows how an unterminated host name is printed.
    char hosts[2 * OS_WFS_HOST_SIZE] = {};
    strcpy(hosts, "alpha");
    memset(hosts + OS_WFS_HOST_SIZE, 'b', OS_WFS_HOST_SIZE); // no terminator in the slot
    uint16_t ports[2] = {1, 2};
    fake::fail("wfs:connect", -9);
    // With connect failing, both hosts are tried and each failure is logged with its port. The
    // expected second line names 64 'b' characters. The call returns the connect code, and the
    // handle stays zero.
    EXPECT_EQ(os_wfs_env_init(2, hosts, ports, 3, 0, 0, 0, 0, 0, 0, 0), -9);
    EXPECT_EQ(global_os_var.wfs_conn, 0u);
    EXPECT_TRUE(logged("os_wfs_env_init->g_os_wfs_func.os_wfs_connect(alpha,1): [CODE:-9]"));
    EXPECT_TRUE(logged("os_wfs_env_init->g_os_wfs_func.os_wfs_connect(" + std::string(64, 'b') +
                       ",2): [CODE:-9]"));
    fake::fail("wfs:connect", 0);
    fake::fail("wfs:sys_init", -8);
    // With connect passing and system init failing with -8, init returns -8 and logs the first
    // host and port. Here the host count is 1.
    EXPECT_EQ(os_wfs_env_init(1, hosts, ports, 3, 0, 0, 0, 0, 0, 0, 0), -8);
    EXPECT_TRUE(logged("os_wfs_env_init->g_os_wfs_func.os_wfs_sys_init(alpha,1): [CODE:-8]"));
}

TEST_F(EnvTest, CreateTimes)
{
    wvtest::write_file(fake::asm_root() + "/f", "x");
    mkdir((fake::asm_root() + "/d").c_str(), 0700);
    wvtest::write_file(fake::wfs_root() + "/f", "x");
    mkdir((fake::wfs_root() + "/d").c_str(), 0700);
    int64_t a = 0, b = 0;
    // For a regular file the call returns 1, and the second time it gives is one more than the
    // first. A directory or a missing name returns 0.
    EXPECT_EQ(os_asm_get_file_create_time("+f", &a, &b), 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(os_asm_get_file_create_time("+d", &a, &b), 0);
    EXPECT_EQ(os_asm_get_file_create_time("+none", &a, &b), 0);
    // The WFS variant accepts nullptr for the second output.
    EXPECT_EQ(os_wfs_get_file_create_time("$/f", &a, nullptr), 1);
    EXPECT_EQ(os_wfs_get_file_create_time("$/d", &a, &b), 0);
}

/* ---- Local specifics ---- */

using LocalPrimTest = PrimFixture;

TEST_F(LocalPrimTest, OpensNeverHandOutStandardDescriptors)
{
    std::string f = local("f");
    wvtest::write_file(f, "x");
    std::string n = local("new");
    // Runs in a child because descriptors 0–2 are closed there. Each open must then return a
    // descriptor above 2 and leave 0–2 closed. If a data file took 1 or 2, anything printed to
    // standard output or error would land in it.
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            close(2);
            int a = os_file_open_normal(f.c_str());
            int b = os_file_create_normal(n.c_str());
            bool std_free =
                fcntl(0, F_GETFD) == -1 && fcntl(1, F_GETFD) == -1 && fcntl(2, F_GETFD) == -1;
            _exit(a > 2 && b > 2 && std_free ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's create is seen from the parent, which shows the create did reach the file system
    // before the child exited.
    EXPECT_EQ(access(n.c_str(), F_OK), 0);
}

TEST_F(LocalPrimTest, ReadOnlyFileOpensReadOnlyAfterTheLoggedFailure)
{
    // An immutable file refuses writing even to root.
    std::string f = local("ro");
    wvtest::write_file(f, "x");
    int fd = open(f.c_str(), O_RDONLY);
    int flags = 0;
    // The comma expression sets the immutable flag only if reading the flags succeeded. made is
    // true only when both ioctls succeed.
    bool made = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);
    if (!made)
        GTEST_SKIP() << "the file system cannot make a file immutable here";
    // Both opens run while the file is still immutable. The flag is cleared before any ASSERT can
    // return early, so a failed check never leaves behind a file the fixture cannot remove.
    os_file_handle h = os_file_open_normal(f.c_str());
    os_file_handle r = os_file_open_real(f.c_str(), 0, 0, __FILE__, __LINE__);
    fd = open(f.c_str(), O_RDONLY);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    ASSERT_NE(h, -1);
    ASSERT_NE(r, -1);
    // Both opens fall back to read-only, after logging the failed read-write attempt.
    EXPECT_EQ(fcntl(h, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(fcntl(r, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(logged("os_file_open_normal_rw error! path: '" + f + "'"));
    EXPECT_TRUE(logged("os_file_open_low_real error! desc: Operation not permitted, path: " + f));
    close(h);
    close(r);
}

TEST_F(LocalPrimTest, OpenRulesAndQuietProbesUnderDev)
{
    // A missing path under /dev fails quietly, with no log line, while a missing ordinary path
    // logs its errno: 2, no such file.
    EXPECT_EQ(os_file_open_low_real("/dev/no-such-device-here", 0, 0, 0, nullptr, 0), -1);
    EXPECT_FALSE(logged("no-such-device-here"));
    EXPECT_EQ(os_file_open_low_real(local("none").c_str(), 0, 0, 0, nullptr, 0), -1);
    EXPECT_TRUE(logged("os_file_open_low_real error! desc: No such file or directory, path: " +
                       local("none") + ", code: 2"));
    // A directory is refused, with a type error, when the fourth argument is 1. A symlink to a
    // regular file is also refused.
    EXPECT_EQ(os_file_open_low_real(root_.c_str(), 0, 0, 1, nullptr, 0), -1);
    EXPECT_TRUE(logged("os_file_open_low_real type error! path : " + root_));
    wvtest::write_file(local("target"), "x");
    ASSERT_EQ(symlink(local("target").c_str(), local("link").c_str()), 0);
    EXPECT_EQ(os_file_open_low_real(local("link").c_str(), 0, 0, 0, nullptr, 0), -1);
    // Buffered opens take regular files only.
    EXPECT_EQ(os_file_open_normal_rw(root_.c_str(), 1), -1);
    // /dev/null is a character device, so the buffered read-only open refuses it like the
    // directory above.
    EXPECT_EQ(os_file_open_normal_rd("/dev/null", 0), -1);
    // Files are made for their owner and group only.
    mode_t old = umask(0);
    os_file_handle h = os_file_create(nullptr, local("m").c_str(), 0, 0);
    umask(old);
    ASSERT_NE(h, -1);
    struct stat st;
    ASSERT_EQ(fstat(h, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    os_file_close(h);
}

TEST_F(LocalPrimTest, ReadRetriesAndShortReads)
{
    std::string f = local("f");
    wvtest::write_file(f, std::string(1000, 'r'));
    int fd = open(f.c_str(), O_RDWR);
    char buf[4096];
    // With the interposer passing reads through, reading 4096 bytes from the 1000-byte file
    // returns 1000 after two calls: one that gets the data and one that returns 0 at end of file.
    iofault::on_pread(fd, 0);
    EXPECT_EQ(os_pread(fd, buf, 4096, 0), 1000);
    EXPECT_EQ(iofault::pread_calls(fd), 2) << "end of file is not retried";
    // From offset 500 only 500 bytes remain, and that is what the call returns.
    EXPECT_EQ(os_pread_err(fd, buf, 4096, 500), 500);
    // Three EIO failures and then success give 4 calls in all, with the full 100 bytes returned.
    iofault::on_pread(fd, EIO, -1, 3);
    EXPECT_EQ(os_pread(fd, buf, 100, 0), 100);
    EXPECT_EQ(iofault::pread_calls(fd), 4);
    iofault::on_pread(fd, EIO, -1, 1);
    // The _err variant returns -1 and logs errno 5 with the descriptor.
    EXPECT_EQ(os_pread_err(fd, buf, 100, 0), -1);
    EXPECT_TRUE(logged("pread error! err no: 5, ret: -1, fd: " + std::to_string(fd)));
    // The buffered read fails when the local read fails.
    iofault::on_pread(fd, EIO, -1, -1);
    int32_t count = 7;
    EXPECT_EQ(os_file_read_by_offset_normal_low(fd, 0, buf, 100, &count), 0);
    EXPECT_EQ(os_file_read_by_offset_real(fd, 0, buf, 100), 0);
    EXPECT_TRUE(logged("os_file_read_by_offset [pread] error! handle: " + std::to_string(fd) +
                       ", disk may be not mounted"));
    iofault::reset();
    // Asking for 2000 bytes from a 1000-byte file is a short read, and this call treats it as
    // failure.
    EXPECT_EQ(os_file_read_by_offset_normal(fd, 0, buf, 2000), 0);
    close(fd);
}

TEST_F(LocalPrimTest, WriteRetriesFullDevicesAndPartialWrites)
{
    std::string f = local("f");
    int fd = open(f.c_str(), O_RDWR | O_CREAT, 0600);
    std::vector<char> data = pattern(4096, 'w');
    iofault::on_pwrite(fd, ENOSPC);
    EXPECT_EQ(os_pwrite(fd, data.data(), 4096, 0, 1), -1);
    EXPECT_EQ(iofault::pwrite_calls(fd), 1) << "a full device ends the buffered write at once";
    EXPECT_EQ(os_file_write_by_offset_normal(fd, 0, data.data(), 4096), 0);
    iofault::on_pwrite(fd, ENOSPC);
    EXPECT_EQ(os_pwrite(fd, data.data(), 4096, 0, 0), -1);
    EXPECT_EQ(iofault::pwrite_calls(fd), 101);
    // Two EIO failures and then success return the full 4096.
    iofault::on_pwrite(fd, EIO, -1, 2);
    EXPECT_EQ(os_pwrite(fd, data.data(), 4096, 0, 0), 4096);
    iofault::on_pwrite(fd, EIO);
    EXPECT_EQ(os_file_write_by_offset(fd, 0, data.data(), 4096), 0);
    EXPECT_TRUE(logged("disk may be not mounted, suggest to check shared storage"));
    // A partial write is rounded down to 512 bytes and the rest written after.
    iofault::on_pwrite(fd, 0, 1000, 1);
    EXPECT_EQ(os_pwrite_low(fd, data.data(), 4096, 0, 0), 4096);
    EXPECT_EQ(iofault::pwrite_calls(fd), 2);
    EXPECT_TRUE(logged("pwrite part!"));
    EXPECT_EQ(wvtest::read_file(f).substr(0, 4096), std::string(data.begin(), data.end()));
    // The write that never halts gives the errno, without a line when asked.
    iofault::on_pwrite(fd, EIO, -1, 1);
    // The low no-halt write returns the errno itself, EIO.
    EXPECT_EQ(os_file_write_by_offset_low_no_halt(fd, 0, data.data(), 512, 0, 0), EIO);
    // The interposer writes 100 bytes once. The no-halt write reports this short write as ENOSPC.
    iofault::on_pwrite(fd, 0, 100, 1);
    EXPECT_EQ(os_file_write_by_offset_no_halt(fd, 0, data.data(), 512, 0), ENOSPC);
    close(fd);
}

TEST_F(LocalPrimTest, ExtensionWritesOnlyWhereTheFileHadNoBytes)
{
    std::string f = local("f");
    std::string body(1 << 20, 'd');
    wvtest::write_file(f, body);
    int fd = open(f.c_str(), O_RDWR);
    // fast_extend 0 selects extension by writing zeros. The 1 MiB body must survive, followed by
    // exactly 4096 zero bytes.
    global_os_var.fast_extend = 0;
    EXPECT_EQ(os_file_extend(nullptr, fd, 1 << 20, 4096), 1);
    std::string now = wvtest::read_file(f);
    ASSERT_EQ(now.size(), (1u << 20) + 4096);
    EXPECT_EQ(now.substr(0, 1 << 20), body);
    EXPECT_EQ(now.substr(1 << 20), std::string(4096, '\0'));
    // Long enough already: nothing is written.
    iofault::on_pwrite(fd, 0);
    // The file already holds 1 MiB + 4096 bytes, so extending to 8192 from offset 0 makes no
    // pwrite. The same holds for the fast variant with 0+100.
    EXPECT_EQ(os_file_extend(nullptr, fd, 0, 8192), 1);
    EXPECT_EQ(iofault::pwrite_calls(fd), 0);
    EXPECT_EQ(os_file_extend_fast_ex(fd, 0, 100), 1);
    EXPECT_EQ(iofault::pwrite_calls(fd), 0);
    // 1 MiB + 8192 goes past the current end at 1 MiB + 4096, so exactly one write fills the gap.
    EXPECT_EQ(os_file_extend_fast_ex(fd, 1 << 20, 8192), 1);
    EXPECT_EQ(iofault::pwrite_calls(fd), 1);
    close(fd);

    // A new file grows to at least one block.
    os_file_handle h = os_file_create(nullptr, local("small").c_str(), 100, 0);
    ASSERT_NE(h, -1);
    EXPECT_EQ(os_file_size_in_bytes(h), 8192u);
    os_file_close(h);
}

TEST_F(LocalPrimTest, PreallocationAndItsFallbacks)
{
    // fast_extend 1 extends by preallocation: 4096 + 1 MiB is reached without checking pwrite
    // calls.
    global_os_var.fast_extend = 1;
    std::string f = local("f");
    wvtest::write_file(f, std::string(4096, 'p'));
    int fd = open(f.c_str(), O_RDWR);
    EXPECT_EQ(os_file_extend(nullptr, fd, 4096, 1 << 20), 1);
    EXPECT_EQ(os_file_size_in_bytes(fd), (1u << 20) + 4096);
    // Not supported: the zero write takes over.
    iofault::on_fallocate(fd, EOPNOTSUPP, 1);
    EXPECT_EQ(os_file_extend(nullptr, fd, 2 << 20, 8192), 1);
    EXPECT_EQ(os_file_size_in_bytes(fd), (2u << 20) + 8192);
    // A full device gives back what the call took, never what was there.
    int64_t before = static_cast<int64_t>(os_file_size_in_bytes(fd));
    // When fallocate fails with ENOSPC, the wrapper returns 0, stores the errno in err, and the
    // size ends as it was before the call.
    iofault::on_fallocate(fd, ENOSPC, 1);
    int32_t err = 0;
    EXPECT_EQ(os_file_wv_fallocate(fd, before, 1 << 22, &err), 0);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_EQ(static_cast<int64_t>(os_file_size_in_bytes(fd)), before);
    iofault::on_fallocate(fd, EIO, 1);
    // An EIO from fallocate is not handled like EOPNOTSUPP: the extension fails and logs the
    // handle.
    EXPECT_EQ(os_file_extend(nullptr, fd, before, 100), 0);
    EXPECT_TRUE(logged("os_file_extend error! handle: " + std::to_string(fd)));
    // On FUSE the file is always extended by writing.
    wv::osfile::g_fstatfs = [](int, struct statfs *s) {
        memset(s, 0, sizeof *s);
        s->f_type = 0x65735546;
        return 0;
    };
    EXPECT_EQ(os_file_is_s3fs(fd), 1);
    iofault::on_fallocate(fd, EIO);
    iofault::on_pwrite(fd, 0);
    EXPECT_EQ(os_file_extend(nullptr, fd, before, 8192), 1);
    EXPECT_EQ(iofault::pwrite_calls(fd), 1);
    // With the real fstatfs, fast_extend 2 and the EIO fault on fallocate still armed, the
    // extension returns 0.
    global_os_var.fast_extend = 2;
    wv::osfile::g_fstatfs = fstatfs;
    EXPECT_EQ(os_file_extend(nullptr, fd, before + 8192, 8192), 0);
    close(fd);
}

TEST_F(LocalPrimTest, TruncationOnVxfsAsksForTheReleaseAndStillSucceeds)
{
    std::string f = local("f");
    wvtest::write_file(f, std::string(8192, 'v'));
    int fd = open(f.c_str(), O_RDWR);
    // The hook reports a chosen f_type value. Truncation still returns 1 when the extra ioctl
    // fails, and only logs the failure.
    wv::osfile::g_fstatfs = [](int, struct statfs *s) {
        memset(s, 0, sizeof *s);
        s->f_type = static_cast<decltype(s->f_type)>(0xA501FCF5u);
        return 0;
    };
    EXPECT_EQ(os_file_trunc(nullptr, fd, 100), 1);
    EXPECT_TRUE(logged("os_file_trunc [vx_ioctl] error! handle: " + std::to_string(fd)));
    // Even when fstatfs itself fails, truncation proceeds and the file ends at 50 bytes. The s3fs
    // probe reports 0.
    wv::osfile::g_fstatfs = [](int, struct statfs *) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(os_file_trunc(nullptr, fd, 50), 1);
    EXPECT_TRUE(logged("os_file_trunc [fstatfs] error!"));
    EXPECT_EQ(os_file_is_s3fs(fd), 0);
    close(fd);
    EXPECT_EQ(wvtest::read_file(f).size(), 50u);
}

TEST_F(LocalPrimTest, ReleasedSpaceIsZeroedFirst)
{
    // The hard link shares the inode, so other shows the bytes that remain after each step. After
    // truncation to 4000 they are the original 's' bytes. After delete they are zeros, so delete
    // overwrote them before removing the name.
    global_os_var.clear_on_release = 1;
    std::string f = local("f"), other = local("other-name");
    wvtest::write_file(f, std::string(10000, 's'));
    ASSERT_EQ(link(f.c_str(), other.c_str()), 0);
    int fd = open(f.c_str(), O_RDWR);
    EXPECT_EQ(os_file_trunc(nullptr, fd, 4000), 1);
    close(fd);
    EXPECT_EQ(wvtest::read_file(other), std::string(4000, 's'));
    EXPECT_EQ(os_file_delete(f.c_str()), 1);
    EXPECT_EQ(wvtest::read_file(other), std::string(4000, '\0'));
    // Deleting a name that never existed still returns 1.
    EXPECT_EQ(os_file_delete(local("never-there").c_str()), 1);
}

TEST_F(LocalPrimTest, LocksExcludeOtherProcesses)
{
    std::string f = local("f");
    wvtest::write_file(f, std::string(100, 'l'));
    int32_t err = -1;
    // Takes a lock on bytes 0–49. err is 0 on success.
    os_file_handle h = os_file_open_exclusive(f.c_str(), 0, 50, &err);
    ASSERT_NE(h, -1);
    EXPECT_EQ(err, 0);
    // fcntl record locks belong to a process, so the check must run in a forked child. The child
    // tries a non-blocking lock on 10 bytes at start, and exits 0 only if it gets it.
    auto probe = [&](short type, int64_t start) {
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(f.c_str(), O_RDWR);
            struct flock fl = {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            fl.l_start = start;
            fl.l_len = 10;
            _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WEXITSTATUS(status) == 0;
    };
    // A read lock at 0 conflicts with the held range. A write lock at 60 lies past byte 49 and is
    // granted.
    EXPECT_FALSE(probe(F_RDLCK, 0));
    EXPECT_TRUE(probe(F_WRLCK, 60));
    EXPECT_EQ(os_file_close_exclusive(h, 0, 50), 1);
    int fd = open(f.c_str(), O_RDWR);
    // The shared lock on bytes 0–9 admits other readers but blocks writers. Unlocking lets a
    // writer in again.
    EXPECT_EQ(os_file_lock_file_share(fd, 0, 10), 1);
    EXPECT_TRUE(probe(F_RDLCK, 0));
    EXPECT_FALSE(probe(F_WRLCK, 0));
    EXPECT_EQ(os_file_unlock_file_share(fd, 0, 10), 1);
    EXPECT_TRUE(probe(F_WRLCK, 0));
    close(fd);
    // A missing file returns -1, and err is set to -4546.
    EXPECT_EQ(os_file_open_exclusive(local("none").c_str(), 0, 1, &err), -1);
    EXPECT_EQ(err, -4546);
    // Locking on the negative handle -5 returns 1 without touching any descriptor. Closing handle
    // -1 returns 0.
    EXPECT_EQ(os_file_lock_file(-5, 0, 1), 1);
    EXPECT_EQ(os_file_close_exclusive(-1, 0, 1), 0);
}

TEST_F(LocalPrimTest, SequentialIoOnLocalDescriptorsOnly)
{
    std::string f = local("f");
    int fd = open(f.c_str(), O_RDWR | O_CREAT, 0600);
    int32_t n = 0;
    // n receives the byte count: 5 written, then 5 read back from the 8 asked for.
    EXPECT_EQ(os_file_write_normal(fd, "hello", 5, &n), 1);
    EXPECT_EQ(n, 5);
    lseek(fd, 0, SEEK_SET);
    char buf[8] = {};
    EXPECT_EQ(os_file_read_normal(fd, buf, 8, &n), 1);
    EXPECT_EQ(n, 5);
    // The negative handle and 0x40000001 are both refused with 0.
    EXPECT_EQ(os_file_read_normal(-3, buf, 8, &n), 0);
    EXPECT_EQ(os_file_write_normal(0x40000001, buf, 8, &n), 0);
    close(fd);
    // Reading from the closed descriptor fails and logs code 9, bad file descriptor.
    EXPECT_EQ(os_file_read_normal(fd, buf, 8, &n), 0);
    EXPECT_TRUE(logged("os_file_read_normal error! handle: " + std::to_string(fd) + ", code: 9"));
}

TEST_F(LocalPrimTest, DataInitOnlyForAlignedRangesOfLocalVersion3StorageManagers)
{
    wvtest::write_file(fake::asm_root() + "/f", "");
    // Opening a '+' path yields a handle below -1, which is how ASM handles appear.
    os_file_handle h = os_file_open_normal("+f");
    ASSERT_LT(h, -1);
    // Offset 0 with length 8192 reaches the storage manager once. Offset 1, and the local handle
    // 5, return 1 without calling it, as the unchanged count shows.
    EXPECT_EQ(os_file_data_init(h, 0, 8192), 1);
    EXPECT_EQ(fake::calls("asm:data_init"), 1);
    EXPECT_EQ(os_file_data_init(h, 1, 8192), 1);
    EXPECT_EQ(os_file_data_init(5, 0, 8192), 1);
    EXPECT_EQ(fake::calls("asm:data_init"), 1);
    // When the manager call fails, the result is 0 and the handle is logged in hex.
    fake::fail("asm:data_init", -2);
    EXPECT_EQ(os_file_data_init(h, 0, 512), 0);
    EXPECT_TRUE(logged("os_file_data_init error! handle: 0x"));
    // The _normal variant returns 1 for the unaligned range 1, 1.
    EXPECT_EQ(os_file_data_init_normal(h, 1, 1), 1);
    os_file_close(h);
}

/* ---- A loop device as the raw device ---- */

class LoopDevice
{
  public:
    // Sizes the backing file, asks loop-control for a free device number, opens that device and
    // attaches the backing file to it. The backing descriptor is closed either way: once attached,
    // the device holds the file itself. Any failure leaves fd_ at -1 with a reason in why_.
    explicit LoopDevice(const std::string &backing, size_t bytes)
    {
        int b = open(backing.c_str(), O_RDWR | O_CREAT, 0600);
        if (b < 0 || ftruncate(b, static_cast<off_t>(bytes)) != 0) {
            why_ = "cannot make the backing file";
            return;
        }
        int ctl = open("/dev/loop-control", O_RDWR);
        int n = ctl >= 0 ? ioctl(ctl, LOOP_CTL_GET_FREE) : -1;
        if (ctl >= 0)
            close(ctl);
        if (n < 0) {
            why_ = "no loop device can be had here";
            close(b);
            return;
        }
        path_ = "/dev/loop" + std::to_string(n);
        fd_ = open(path_.c_str(), O_RDWR);
        if (fd_ < 0 || ioctl(fd_, LOOP_SET_FD, b) != 0) {
            why_ = "cannot attach " + path_;
            if (fd_ >= 0)
                close(fd_);
            fd_ = -1;
        }
        close(b);
    }
    // Only an attached device is detached. A failed construction has nothing to undo here.
    ~LoopDevice()
    {
        if (fd_ >= 0) {
            ioctl(fd_, LOOP_CLR_FD, 0);
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    const std::string &why() const { return why_; }
    const std::string &path() const { return path_; }

  private:
    // Stays -1 unless the attach succeeded, which is exactly what ok() reports.
    int fd_ = -1;
    std::string path_, why_;
};

TEST_F(LocalPrimTest, RawDeviceKeepsItsSizeInItsHeader)
{
    LoopDevice dev(dir_.file("loop.img"), 1 << 20);
    if (!dev.ok())
        GTEST_SKIP() << dev.why();
    EXPECT_EQ(os_file_type_via_path(dev.path().c_str()), OS_FILE_TYPE_RAW);
    // On the 1 MiB device, a create of 8 pages reports 65536 bytes, not the device size.
    // Truncating to 0 returns 0 and leaves that size unchanged. Extending returns 1.
    os_file_handle h = os_file_create(nullptr, dev.path().c_str(), 8 * 8192, 0);
    ASSERT_NE(h, -1);
    EXPECT_EQ(os_file_type_via_id(h), OS_FILE_TYPE_RAW);
    EXPECT_EQ(os_file_size_in_bytes(h), 8u * 8192);
    EXPECT_EQ(os_file_trunc(nullptr, h, 0), 0);
    EXPECT_EQ(os_file_size_in_bytes(h), 8u * 8192);
    EXPECT_EQ(os_file_extend(nullptr, h, 0, 1 << 19), 1);
    os_file_close(h);
    // Delete returns 1 but leaves the device node in place, logging that the path is raw.
    EXPECT_EQ(os_file_delete(dev.path().c_str()), 1);
    EXPECT_EQ(access(dev.path().c_str(), F_OK), 0);
    EXPECT_TRUE(logged("os_file_delete file: " + dev.path() + " is raw"));
    // A device smaller than asked for is refused.
    EXPECT_EQ(os_file_create(nullptr, dev.path().c_str(), 2 << 20, 0), -1);
    EXPECT_TRUE(logged("is raw and parameter 2097152 is bigger than file size 1048576"));
    // Direct I/O on the device itself.
    os_file_handle d = os_file_open_low_real(dev.path().c_str(), 0, 0, 0, nullptr, 0);
    ASSERT_NE(d, -1);
    EXPECT_TRUE(fcntl(d, F_GETFL) & O_DIRECT);
    close(d);
}

TEST_F(LocalPrimTest, DirectIoOnTheBuildDisk)
{
    std::string f = std::string(wvtest::source_dir()) + "/build-direct-io-probe.tmp";
    os_file_handle h = os_file_create(nullptr, f.c_str(), 0, OS_FILE_FLAG_DIRECT);
    if (h == -1)
        GTEST_SKIP() << "cannot create a file on the build disk";
    // O_DIRECT transfers need an aligned buffer, so the page is aligned to 4096 rather than taken
    // from the stack.
    void *page = nullptr;
    ASSERT_EQ(posix_memalign(&page, 4096, 8192), 0);
    memset(page, 0x5A, 8192);
    int64_t n = pwrite(h, page, 8192, 0);
    // The first raw pwrite probes whether this file system accepts direct I/O at all. If not, the
    // test cleans up and skips.
    if (n < 0 && errno == EINVAL) {
        os_file_close(h);
        os_file_delete(f.c_str());
        free(page);
        GTEST_SKIP() << "the build disk refuses O_DIRECT";
    }
    EXPECT_TRUE(fcntl(h, F_GETFL) & O_DIRECT);
    EXPECT_EQ(os_file_write_by_offset(h, 8192, page, 8192), 1);
    // Offset 0 holds the 0x5A bytes from the probe write, so the read returns that value.
    EXPECT_EQ(os_file_read_by_offset(h, 0, page, 8192), 1);
    EXPECT_EQ(static_cast<unsigned char *>(page)[100], 0x5A);
    os_file_close(h);
    os_file_delete(f.c_str());
    free(page);
}

/* ---- Halts ---- */

using PrimDeathTest = PrimFixture;

TEST_F(PrimDeathTest, StorageFailuresThatWouldLoseDataHalt)
{
    wvtest::write_file(fake::asm_root() + "/f", std::string(8192, 'x'));
    wvtest::write_file(fake::wfs_root() + "/f", std::string(8192, 'x'));
    os_file_handle a = os_file_open_normal("+f");
    os_file_handle w = os_file_open_normal("$/f");
    // The ASM handle is below -1, and the WFS handle carries OS_FILE_WFS_HANDLE_BIT.
    ASSERT_LT(a, -1);
    ASSERT_TRUE(w & OS_FILE_WFS_HANDLE_BIT);
    char buf[512] = {};
    fake::fail("asm:read_by_offset", -6010);
    // Each EXPECT_EXIT runs in a forked child, so the parent stays alive. The failure set before
    // it still applies when the checks continue.
    EXPECT_EXIT(os_file_read_by_offset(a, 0, buf, 512), ended, "");
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error!"));
    // Other codes return.
    fake::fail("asm:read_by_offset", -6011);
    EXPECT_EQ(os_file_read_by_offset(a, 0, buf, 512), 0);
    fake::fail("asm:file_trunc", -6007);
    EXPECT_EXIT(os_file_trunc_normal(a, 0), ended, "");
    EXPECT_TRUE(logged("os_file_trunc_normal->os_asm_file_trunc error!"));
    fake::fail("wfs:write_by_offset", -33);
    EXPECT_EXIT(os_file_write_by_offset(w, 0, buf, 512), ended, "");
    EXPECT_TRUE(logged("os_file_write_by_offset->os_wfs_file_write_by_offset error! handle: 0x"));
    fake::fail("wfs:file_get_info", -34);
    EXPECT_EXIT(os_file_size_in_bytes(w), ended, "");
    fake::fail("wfs:file_trunc", -35);
    EXPECT_EXIT(os_file_trunc(nullptr, w, 0), ended, "");
    EXPECT_TRUE(logged("os_file_trunc->os_wfs_file_trunc error.handle: 0x"));
    // The write that never halts hands the code back.
    EXPECT_EQ(os_file_write_by_offset_no_halt(w, 0, buf, 512, 1), -33);
}

TEST_F(PrimDeathTest, PageTransferFailuresReportAndHalt)
{
    std::string f = local("f");
    wvtest::write_file(f, std::string(100, 'x'));
    int fd = open(f.c_str(), O_RDWR);
    char page[8192];
    std::string marks = dir_.file("marks");
    // The hook writes each code it receives to the file named by WV_TEST_MARKS, which is set
    // before the children fork. Each child appends to the same file, and the parent reads it
    // afterwards.
    global_os_hook.io_fault = [](sess_ctx *, int32_t what) {
        FILE *m = fopen(getenv("WV_TEST_MARKS"), "a");
        fprintf(m, "%d\n", what);
        fclose(m);
    };
    wvtest::ScopedEnv env("WV_TEST_MARKS", marks.c_str());
    // Reading a whole 8192-byte page from the 100-byte file is a short read. It logs and halts.
    EXPECT_EXIT(os_io_low_real(nullptr, fd, 0, page, 8192, 1, 0), ended, "");
    EXPECT_TRUE(logged("os_io_low read error! read err cause sys halt."));
    EXPECT_TRUE(
        logged("os_io_low read error! disk may be not mounted, suggest to check shared storage"));
    iofault::on_pwrite(fd, EIO);
    EXPECT_EXIT(os_io_low_real(nullptr, fd, 0, page, 8192, 2, 0), ended, "");
    // The read child reported 242 and the write child 243, in that order.
    EXPECT_EQ(wvtest::read_file(marks), "242\n243\n");
    // Without the report slot the halt still comes.
    global_os_hook.io_fault = nullptr;
    EXPECT_EXIT(os_io_low_real(nullptr, fd, 0, page, 8192, 2, 0), ended, "");
    // Scatter transfers are not supported; a descriptor past the lock table
    // halts before anything is moved.
    iofault::reset();
    iofault::on_pwrite(fd, 0);
    // Descriptor 150 with the scatter flag halts before any write reaches the interposer.
    EXPECT_EXIT(os_io_low_real(nullptr, 150, 0, page, 8192, 2, 1), ended, "");
    EXPECT_TRUE(logged("scatter_flag, write"));
    wvtest::write_file(fake::asm_root() + "/g", std::string(8192, 'x'));
    os_file_handle a = os_file_open_normal("+g");
    EXPECT_EXIT(os_asm_io_low(nullptr, a, 0, page, 8192, 1, 1, 0), ended, "");
    EXPECT_TRUE(logged("scatter_flag, read"));
    // Reading 100 bytes from the 100-byte file is a full read and returns 1.
    EXPECT_EQ(os_io_low_real(nullptr, fd, 0, page, 100, 1, 0), 1);
    close(fd);
}

TEST_F(PrimDeathTest, RedoLogFailuresHalt)
{
    char log[64] = {};
    // The redo write returns 1. The end-point query returns 0 on success and gives lsn 77 and seq
    // 5, as the log shows.
    EXPECT_EQ(os_file_rlog_write(log, 64, 1, 2, 0), 1);
    int64_t lsn = 0, seq = 0;
    EXPECT_EQ(os_file_get_wfs_ep_lsn(&lsn, &seq), 0);
    EXPECT_EQ(lsn, 77);
    EXPECT_TRUE(logged("os_file_get_wfs_ep_lsn success. lsn[77] seq[5]"));
    fake::fail("wfs:file_write_log", -12);
    // A failed log write halts and logs both LSN bounds with the code. A failed end-point query
    // also halts.
    EXPECT_EXIT(os_file_rlog_write(log, 64, 10, 20, 0), ended, "");
    EXPECT_TRUE(logged("os_wfs_rlog_write error! min_lsn: 10, max_lsn: 20, [CODE: -12]"));
    fake::fail("wfs:adjust_ep_lsn", -13);
    EXPECT_EXIT(os_file_get_wfs_ep_lsn(&lsn, &seq), ended, "");
    EXPECT_TRUE(logged("os_wfs_get_cur_ep_lsn error! [CODE: -13]"));
    // With null arguments, both the async write and the flush wait return 0.
    EXPECT_EQ(os_file_rlog_write_async(nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(os_file_rlog_flush_wait(nullptr, nullptr, nullptr), 0);
    fake::uninstall();
    // Without the fake installed, the redo write returns 0.
    EXPECT_EQ(os_file_rlog_write(log, 64, 1, 2, 0), 0);
}

/* ---- Persistent memory ---- */

TEST_F(LocalPrimTest, PersistentMemoryMapsOnlyPersistentMemory)
{
    std::string f = local("pm");
    wvtest::write_file(f, std::string(1 << 16, '\0'));
    // Each pass runs in a child, so the environment variable and the loaded library do not carry
    // over. The exit codes 1–4 identify which step failed.
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        // Without PMEM_IS_PMEM_FORCE the regular file is not persistent memory, and mapping
        // returns nullptr. With it, the map covers all 65536 bytes.
        EXPECT_EXIT(
            {
                if (force)
                    setenv("PMEM_IS_PMEM_FORCE", "1", 1);
                else
                    unsetenv("PMEM_IS_PMEM_FORCE");
                if (!os_pmem_load_lib())
                    _exit(3);
                size_t len = 0;
                void *base = os_pmem_map_file(f.c_str(), &len);
                if (!force)
                    _exit(base == nullptr ? 0 : 1);
                if (base == nullptr || len != (1u << 16))
                    _exit(2);
                os_pmem_write_by_offset(base, 100, "persist", 8);
                os_pmem_flush();
                char back[8] = {};
                os_pmem_read_by_offset(base, 100, back, 8);
                os_pmem_unmap(base, len);
                os_pmem_lib_deinit();
                _exit(strcmp(back, "persist") == 0 && os_pmem_map_file(f.c_str(), &len) == nullptr
                          ? 0
                          : 4);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The 7 bytes written through the mapping in the child are found in the file by the parent.
    EXPECT_EQ(wvtest::read_file(f).substr(100, 7), "persist");
}

TEST_F(PrimDeathTest, FailedUnmapHalts)
{
    // Unmapping address 1 fails, logs, and halts the child.
    EXPECT_EXIT(
        {
            if (!os_pmem_load_lib())
                _exit(3);
            os_pmem_unmap(reinterpret_cast<void *>(1), 4096);
        },
        ended, "");
    EXPECT_TRUE(logged("pmem_unmap is failed"));
}

} // namespace
