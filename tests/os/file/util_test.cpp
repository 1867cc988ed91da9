// Renames, name swaps, path checks, mappings, temporary files, raw-device
// listing and whole-file copies between the back-ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "file_test_util.h"
#include "io_fault.h"

using namespace filetest;

namespace
{

using UtilTest = FileFixture;

// Byte i is seed + i mod 251, so bytes(3, 'a') is "abc"; 251 does not divide 8192, so consecutive
// 8192-byte blocks differ.
std::string bytes(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(seed + i % 251);
    return s;
}

// Paths with "$/" resolve under the wfs root and "+" names under the asm root; each rename here
// stays within one of them.
TEST_F(UtilTest, RenamesStayWithinOneBackend)
{
    wvtest::write_file(local("a"), "A");
    EXPECT_EQ(os_file_rename(local("a").c_str(), local("b").c_str()), 1);
    EXPECT_EQ(wvtest::read_file(local("b")), "A");
    wvtest::write_file(fake::wfs_root() + "/w", "W");
    EXPECT_EQ(os_file_rename("$/w", "$/w2"), 1);
    EXPECT_EQ(wvtest::read_file(fake::wfs_root() + "/w2"), "W");
    wvtest::write_file(fake::asm_root() + "/m", "M");
    EXPECT_EQ(os_file_rename("+m", "+m2"), 1);
    EXPECT_EQ(wvtest::read_file(fake::asm_root() + "/m2"), "M");

    // Crossing back-ends fails with -2206; a missing local source logs errno 2, and an injected
    // wfs failure logs its code -40.
    EXPECT_EQ(os_file_rename("$/w2", local("c").c_str()), 0);
    EXPECT_TRUE(logged("os_file_rename failed! src_name: $/w2, dest_name: " + local("c") +
                       ", err_code[-2206]different path type"));
    EXPECT_EQ(os_file_rename(local("none").c_str(), local("d").c_str()), 0);
    EXPECT_TRUE(logged("err_code[2]No such file or directory"));
    fake::fail("wfs:rename", -40);
    EXPECT_EQ(os_file_rename("$/w2", "$/w3"), 0);
    EXPECT_TRUE(logged("err_code[-40] "));
}

TEST_F(UtilTest, ExchangeNameUsesAFreeTemporaryNameAndUndoesOnFailure)
{
    mkdir(local("x").c_str(), 0700);
    mkdir(local("y").c_str(), 0700);
    wvtest::write_file(local("x/in-x"), "1");
    wvtest::write_file(local("y/in-y"), "2");
    // A directory already holding the first candidate temporary name; the swap must leave it
    // alone, and afterwards no second temporary name remains.
    mkdir(local("tmpABCDEFGXYZPQfilename0").c_str(), 0700);
    EXPECT_EQ(os_dir_exchange_name(local("x").c_str(), local("y").c_str()), 1);
    EXPECT_EQ(access(local("x/in-y").c_str(), F_OK), 0);
    EXPECT_EQ(access(local("y/in-x").c_str(), F_OK), 0);
    EXPECT_EQ(access(local("tmpABCDEFGXYZPQfilename0").c_str(), F_OK), 0);
    EXPECT_EQ(access(local("tmpABCDEFGXYZPQfilename1").c_str(), F_OK), -1);

    // The second directory is missing: the first gets its name back.
    EXPECT_EQ(os_dir_exchange_name(local("x").c_str(), local("nothing").c_str()), 0);
    // x still holds in-y, the name it had after the first swap.
    EXPECT_EQ(access(local("x/in-y").c_str(), F_OK), 0);
    EXPECT_TRUE(logged("huge exchange dir name failed! src_path: [" + local("nothing") + "]"));
    // A path without a slash and a 530-character name are both refused whichever argument they
    // are.
    EXPECT_EQ(os_dir_exchange_name("no-slash", local("y").c_str()), 0);
    std::string huge = local(std::string(530, 'h'));
    EXPECT_EQ(os_dir_exchange_name(huge.c_str(), local("y").c_str()), 0);
    EXPECT_EQ(os_dir_exchange_name(local("x").c_str(), huge.c_str()), 0);
}

TEST_F(UtilTest, PathChecks)
{
    struct Case {
        const char *name;
        int32_t result;
    } postfix[] = {{"a.b.log", 1}, {"x.txt", 1}, {"y.ini", 1}, {"a.LOG", 0},
                   {"a.logx", 0},  {"log", 0},   {".log", 1},  {nullptr, 0}};
    // Only lower-case ".log", ".txt" and ".ini" endings pass, ".log" on its own included; upper
    // case, extra letters, a bare "log" and null fail.
    for (const Case &c : postfix)
        EXPECT_EQ(os_file_check_postfix(c.name), c.result) << (c.name ? c.name : "null");
    EXPECT_EQ(is_valid_pathname("+DATA/x", 1), 1);
    EXPECT_EQ(is_valid_pathname("$/x", 1), 1);
    EXPECT_EQ(is_valid_pathname(nullptr, 1), 0);
    char a[64] = "/tmp/x/y", b[64] = "/tmp/x/y";
    // Identical paths give 1, different paths 0, and a null path 0.
    EXPECT_EQ(os_fil_path_cmp(a, b, 0), 1);
    char c[64] = "/tmp/x", d[64] = "/tmp/y";
    EXPECT_EQ(os_fil_path_cmp(c, d, 0), 0);
    EXPECT_EQ(os_fil_path_cmp(nullptr, d, 0), 0);
    EXPECT_EQ(os_file_is_using(local("x").c_str()), 0);
}

TEST_F(UtilTest, MappingsAndTemporaryFiles)
{
    int32_t code = 1;
    // An invalid descriptor gives -4590, a size of 0 gives -2206, and a directory descriptor again
    // -4590.
    EXPECT_EQ(os_create_mem_map_file(-1, 8, &code), nullptr);
    EXPECT_EQ(code, -4590);
    wvtest::write_file(local("m"), std::string(1 << 20, 'm'));
    int fd = open(local("m").c_str(), O_RDWR);
    EXPECT_EQ(os_create_mem_map_file(fd, 0, &code), nullptr);
    EXPECT_EQ(code, -2206);
    // A size of 1 maps the first 1 << 20 bytes, the length unmapped below.
    void *p = os_create_mem_map_file(fd, 1, &code);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(code, 0);
    static_cast<char *>(p)[0] = 'z'; // private: the file keeps its byte
    munmap(p, 1 << 20);
    close(fd);
    EXPECT_EQ(wvtest::read_file(local("m"))[0], 'm');
    int dfd = open(root_.c_str(), O_RDONLY);
    EXPECT_EQ(os_create_mem_map_file(dfd, 1, &code), nullptr);
    EXPECT_EQ(code, -4590);
    close(dfd);

    // The size counts mebibytes: 2 makes a file of 2 << 20 = 2097152 bytes; -1 and 2048 are
    // refused with -1.
    os_file_handle t = os_linux_tmp_file_create(nullptr, 2);
    ASSERT_GT(t, 2);
    EXPECT_EQ(os_file_size_in_bytes(t), 2u << 20);
    close(t);
    EXPECT_EQ(os_linux_tmp_file_create(nullptr, -1), -1);
    EXPECT_EQ(os_linux_tmp_file_create(nullptr, 2048), -1);
}

TEST_F(UtilTest, RawDevicesOfADirectory)
{
    // Three character devices named raw1 to raw3, a "ctl" device of minor 0 and a plain file; only
    // the three raw ones are counted.
    for (int i = 1; i <= 3; i++)
        ASSERT_EQ(mknod(local("raw" + std::to_string(i)).c_str(), S_IFCHR | 0600, makedev(162, i)),
                  0);
    ASSERT_EQ(mknod(local("ctl").c_str(), S_IFCHR | 0600, makedev(162, 0)), 0);
    wvtest::write_file(local("plain"), "x");
    char names[4][257];
    uint32_t count = 0;
    // With room for 2 names the call returns 0 yet reports all 3 found and fills the first two;
    // with room for 4 it returns 1.
    EXPECT_EQ(os_dir_get_raw_dev(root_.c_str(), names, 2, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(names[0]).substr(0, 3), "raw");
    EXPECT_EQ(std::string(names[1]).substr(0, 3), "raw");
    EXPECT_EQ(os_dir_get_raw_dev(root_.c_str(), names, 4, &count), 1);
    EXPECT_EQ(count, 3u);
    // A missing directory resets count to 0.
    EXPECT_EQ(os_dir_get_raw_dev(local("none").c_str(), names, 4, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(UtilTest, LocalCopies)
{
    std::string src = local("src"), dst = local("dst");
    // 8193 bytes runs one byte past an 8192-byte block.
    wvtest::write_file(src, bytes(8193, 'a'));
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 1), 1);
    EXPECT_EQ(wvtest::read_file(dst), bytes(8193, 'a'));
    // Refused onto an existing file, silently.
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_FALSE(logged("os_file_copy"));
    // Overwriting leaves the destination at the source's length.
    wvtest::write_file(local("short"), "tiny");
    EXPECT_EQ(os_file_copy(local("short").c_str(), dst.c_str(), 0), 1);
    EXPECT_EQ(wvtest::read_file(dst), "tiny");
    wvtest::write_file(local("empty"), "");
    EXPECT_EQ(os_file_copy(local("empty").c_str(), local("e2").c_str(), 0), 1);
    EXPECT_EQ(wvtest::read_file(local("e2")), "");
    // A destination that is the source itself is never truncated.
    ASSERT_EQ(link(src.c_str(), local("same").c_str()), 0);
    EXPECT_EQ(os_file_copy(src.c_str(), local("same").c_str(), 0), 0);
    EXPECT_EQ(wvtest::read_file(src), bytes(8193, 'a'));
    EXPECT_EQ(os_file_copy(local("none").c_str(), dst.c_str(), 0), 0);
    EXPECT_TRUE(logged("os_file_copy source open error! path: '" + local("none") + "'"));
    // Files are made for their owner and group only.
    mode_t old = umask(0);
    EXPECT_EQ(os_file_copy(src.c_str(), local("mode").c_str(), 0), 1);
    umask(old);
    struct stat st;
    stat(local("mode").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(UtilTest, CopiesThroughTheDistributedStorage)
{
    std::string src = local("src");
    // Three 8192-byte blocks, so a one-block source can be checked against what lies past its end.
    wvtest::write_file(src, bytes(3 * 8192, 'q'));
    const std::string wroot = fake::wfs_root();
    EXPECT_EQ(os_file_copy(src.c_str(), "$/w1", 1), 1);
    EXPECT_EQ(wvtest::read_file(wroot + "/w1"), bytes(3 * 8192, 'q'));
    // An existing destination is written over only when asked. A control
    // or data file (kinds 3 and 4) is written in place and keeps what lies
    // past the source's end; any other kind is replaced.
    wvtest::write_file(local("small"), bytes(8192, 's'));
    EXPECT_EQ(os_file_copy(local("small").c_str(), "$/w1", 1), 0);
    EXPECT_EQ(wvtest::read_file(wroot + "/w1"), bytes(3 * 8192, 'q'));
    for (int kind : {4, 3}) {
        SCOPED_TRACE(kind);
        fake::set_wfs_kind(kind);
        wvtest::write_file(wroot + "/w1", bytes(3 * 8192, 'q'));
        EXPECT_EQ(os_file_copy(local("small").c_str(), "$/w1", 0), 1);
        EXPECT_TRUE(wvtest::read_file(wroot + "/w1") ==
                    bytes(8192, 's') + bytes(3 * 8192, 'q').substr(8192));
    }
    // Kind 1 is replaced: only the 8192 source bytes remain.
    fake::set_wfs_kind(1);
    wvtest::write_file(wroot + "/w1", bytes(3 * 8192, 'q'));
    EXPECT_EQ(os_file_copy(local("small").c_str(), "$/w1", 0), 1);
    EXPECT_EQ(wvtest::read_file(wroot + "/w1"), bytes(8192, 's'));
    fake::set_wfs_kind(4);
    // Distributed to distributed, and back to the local disk.
    EXPECT_EQ(os_file_copy("$/w1", "$/w2", 0), 1);
    EXPECT_EQ(wvtest::read_file(wroot + "/w2"), bytes(8192, 's'));
    wvtest::write_file(local("back"), std::string(100000, 'o'));
    // Copying back overwrites the 100000-byte local file down to 8192 bytes for each kind.
    for (int kind : {4, 3, 1}) {
        SCOPED_TRACE(kind);
        fake::set_wfs_kind(kind);
        EXPECT_EQ(os_file_copy("$/w2", local("back").c_str(), 0), 1);
        EXPECT_EQ(wvtest::read_file(local("back")), bytes(8192, 's'));
    }
    // Source and destination are the same, so the copy returns -2206 and the file is untouched.
    EXPECT_EQ(os_wfs_file_copy(global_os_var.wfs_conn, "$/w2", "$/w2", 2, 1), -2206);
    EXPECT_EQ(wvtest::read_file(wroot + "/w2"), bytes(8192, 's'));

    uint64_t conn = global_os_var.wfs_conn;
    struct Case {
        const char *src, *dst;
        uint16_t copies;
        int32_t overwrite, code;
    } cases[] = {
        {"$/none", "$/x", 1, 1, -7153},    {"$/w1", "$/w2", 1, 0, -4558},
        {"$/w1", "$/x", 0x8000, 1, -2048}, {"/a", "/b", 1, 1, -2004},
        {"$/none", "/tmp/x", 1, 1, -7153},
    };
    // Each row gives source, destination, copy count, overwrite flag and the expected return code.
    for (const Case &c : cases)
        EXPECT_EQ(os_wfs_file_copy(conn, c.src, c.dst, c.copies, c.overwrite), c.code) << c.src;
    wvtest::write_file(local("odd"), bytes(100, 'x'));
    // A 100-byte local source fails with -14562, a missing local source with -7153.
    EXPECT_EQ(os_wfs_file_copy(conn, local("odd").c_str(), "$/odd", 1, 1), -14562);
    EXPECT_EQ(os_wfs_file_copy(conn, local("none").c_str(), "$/odd", 1, 1), -7153);
    EXPECT_EQ(os_wfs_file_copy(conn, "$/w1", local("back").c_str(), 1, 0), -4558);
    // A local write that fails ends the copy with its own code.
    std::string ro = local("rodir");
    mkdir(ro.c_str(), 0700);
    EXPECT_EQ(os_wfs_file_copy(conn, "$/w1", (ro + "/").c_str(), 1, 1), -7151);
    // An injected read failure's code -50 is returned unchanged; 0 ends the injection.
    fake::fail("wfs:read_by_offset", -50);
    EXPECT_EQ(os_wfs_file_copy(conn, "$/w1", "$/w3", 1, 1), -50);
    fake::fail("wfs:read_by_offset", 0);
    // os_file_copy turns the code into 0 and logs it with both paths.
    EXPECT_EQ(os_file_copy("$/none", "$/x", 0), 0);
    EXPECT_TRUE(logged("os_file_copy->os_wfs_file_copy error.source: $/none, dest:$/x, "
                       "bFailIfExists:0, [CODE:-7153]"));
    wvtest::write_file(fake::asm_root() + "/m", "asm data");
    // Copies between two asm names.
    EXPECT_EQ(os_file_copy("+m", "+n", 0), 1);
    EXPECT_EQ(wvtest::read_file(fake::asm_root() + "/n"), "asm data");
}

TEST_F(UtilTest, FailedLocalWriteEndsTheCopyFromTheDistributedStorage)
{
    wvtest::write_file(fake::wfs_root() + "/w", bytes(8192, 'w'));
    // The copy opens the source and then creates the destination: the two
    // lowest free descriptors.
    int a = open("/dev/null", O_RDONLY), b = open("/dev/null", O_RDONLY);
    close(a);
    close(b);
    // b was the higher of the two free descriptors, so the destination is the one whose pwrite
    // fails with EIO and the copy returns -4602.
    iofault::on_pwrite(b, EIO);
    EXPECT_EQ(os_wfs_file_copy(global_os_var.wfs_conn, "$/w", local("dst").c_str(), 1, 1), -4602);
    iofault::reset();
    // The source is closed once even on this failure path.
    EXPECT_EQ(fake::calls("wfs:file_close"), 1) << "the source is closed";
}

TEST_F(UtilTest, PassThroughsAndVersion3Calls)
{
    int16_t copies = 9;
    uint8_t flag = 9;
    // Handle 5 reports 0 copies and flag 1; a negative handle gives -11005.
    EXPECT_EQ(os_asm3_get_file_n_copy(5, &copies, &flag), 0);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(os_asm3_get_file_n_copy(-5, &copies, &flag), -11005);
    wvtest::write_file(local("h"), bytes(8192, 'h'));
    int fd = open(local("h").c_str(), O_RDONLY);
    char buf[100];
    EXPECT_EQ(os_hfs_file_read(fd, 0, buf, 100), 0);
    // Offset 8192 is the end of the 8192-byte file, so this read gives -4601.
    EXPECT_EQ(os_hfs_file_read(fd, 8192, buf, 100), -4601);
    close(fd);
    // A local path is refused; a "$/" path gives a handle with OS_FILE_WFS_HANDLE_BIT set.
    EXPECT_EQ(os_wfs_file_open_with_format(local("x").c_str(), 1), -1);
    os_file_handle w = os_wfs_file_open_with_format("$/fmt", -3);
    EXPECT_TRUE(w != -1 && (w & OS_FILE_WFS_HANDLE_BIT));
    os_file_close(w);
}

TEST_F(UtilTest, DiskInformationAcrossClientVersions)
{
    // The client is reinstalled per version, so each pass starts clean.
    for (uint32_t version : {0x3001u, 0x3000u}) {
        SCOPED_TRACE(version);
        fake::uninstall();
        fake::install(dir_.file("store"), version);
        char a8[16] = "keep", a10[16] = "keep";
        int32_t a12 = 0, a13 = 5, a14 = 0, a17 = 9, a18 = 9;
        EXPECT_EQ(os_wvasm_get_disk_info(1, 0x10005, 3, 4, 5, 6, 7, a8, 9, a10, 11, &a12, &a13,
                                         &a14, 15, 16, &a17, &a18, 19, 20, 21),
                  0);
        // 0x10005 reaches the client as 5: only the low 16 bits pass.
        EXPECT_EQ(fake::last_disk_info_arg2(), 5) << "narrowed to 16 bits";
        // Version 0x3001 fills a14, a17 and a18 and leaves a10; version 0x3000 sets a13 to -1, a10
        // to "NORMAL", clears a8 and leaves a17.
        if (version > 0x3000) {
            EXPECT_EQ(a14, 77);
            EXPECT_EQ(a17, 0);
            EXPECT_EQ(a18, 0);
            EXPECT_STREQ(a10, "keep");
        } else {
            EXPECT_EQ(a13, -1);
            EXPECT_STREQ(a10, "NORMAL");
            EXPECT_STREQ(a8, "");
            EXPECT_EQ(a17, 9);
        }
    }
    uint64_t total = 0, free_bytes = 0;
    // The disk "+disk" reports 1000 bytes in total and 500 free.
    EXPECT_EQ(os_disk_info("+disk", &total, &free_bytes), 1);
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(free_bytes, 500u);
    fake::fail("asm:get_disk_info", -3);
    int32_t a13 = 5;
    // Null outputs are accepted, and with the client failing with -3 that code comes back and a13
    // is untouched.
    EXPECT_EQ(os_wvasm_get_disk_info(1, 2, 3, 4, 5, 6, 7, nullptr, 9, nullptr, 11, nullptr, &a13,
                                     nullptr, 15, 16, nullptr, nullptr, 19, 20, 21),
              -3);
    EXPECT_EQ(a13, 5) << "nothing is stored on failure";
}

} // namespace
