// Control files on disk: the registry, get and flush, the atomic replace of
// an ordinary file under injected failures, safety copies, backups and their
// pruning, the temporary control file, and the halts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "cfg_dll/ini/ini_replace.h"
#include "ctl_test_util.h"
#include "wv/elog.h"
#include "wv_child_log.h"

namespace ctl_store_test
{
namespace
{

using namespace ctltest;

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Counts names of the backup form by length and prefix only: "wv_" plus a 21-character stamp plus
// ".ctl" is 3 + 21 + 4 = 28 characters. A file of that shape counts even if its content does not
// parse.
size_t count_backup_names(const std::vector<std::string> &names)
{
    return static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string &n) {
        return n.size() == 28 && n.rfind("wv_", 0) == 0;
    }));
}

// Fixture that adds a way to put a real, parseable control file into the registry.
class CtlStore : public CtlFiles
{
  protected:
    // Registers a control file written from small_info() and returns its path.
    std::string registered(const std::string &name = "wv.ctl")
    {
        InfoPtr info(small_info());
        std::string path = write_ctl(name, info.get());
        // Flag 0 adds the path only if the file already exists, so the image must be written
        // before this call or the registry stays empty.
        ctl_sys_add_file(path.c_str(), 0);
        return path;
    }
};

TEST_F(CtlStore, RegistryKeepsTheFirstExistingPath)
{
    std::string a = registered();
    // The registry holds one path, so a second file is not added even with flag 1, which forces
    // non-existent paths in.
    ctl_sys_add_file(dir_.file("other.ctl").c_str(), 1);
    EXPECT_EQ(ctl_sys_get()->count, 1u);
    EXPECT_EQ(ctl_sys_file_exist(a.c_str()), 1);
    EXPECT_EQ(ctl_sys_file_exist(dir_.file("other.ctl").c_str()), 0);
    // Lookup compares the exact string, so a path that differs only in letter case is not found.
    EXPECT_EQ(ctl_sys_file_exist(dir_.file("WV.CTL").c_str()), 0);

    // Destroy and init give an empty registry for the second half of the test.
    ctl_sys_destory();
    ctl_sys_init();
    // With flag 0 a missing file is skipped; with flag 1 it is added, as the two counts show.
    ctl_sys_add_file(dir_.file("missing.ctl").c_str(), 0);
    EXPECT_EQ(ctl_sys_get()->count, 0u);
    ctl_sys_add_file(dir_.file("missing.ctl").c_str(), 1);
    EXPECT_EQ(ctl_sys_get()->count, 1u);
}

TEST_F(CtlStore, EmptyRegistryGetsNothingAndFlushesNothing)
{
    // Preset to a non-null value so the check below proves a failed get clears the out pointer.
    ctl_info *out = reinterpret_cast<ctl_info *>(1);
    EXPECT_EQ(ctl_info_get_low(&out, 0), -105);
    EXPECT_EQ(out, nullptr);
    InfoPtr info(small_info());
    // A registry that was never filled flushes as a no-op success. Compare
    // FlushDropsAFailingPathAndSaysSo, where a registry emptied by a failure gives -2191.
    EXPECT_EQ(ctl_info_flush_low(nullptr, info.get()), 0);
}

TEST_F(CtlStore, GetChangeFlushReadsBackWhatWasWritten)
{
    std::string path = registered();
    ctl_info *info = nullptr;
    ASSERT_EQ(ctl_info_get(&info), 0);
    const wvtime t = at(5);
    // Adds tablespace 6 next to SYSTEM from small_info, so the re-read below must show two
    // tablespaces with USER last.
    ASSERT_EQ(ctl_add_table_space_low(info, 6, 0, 0, 0, "USER", "", "", nullptr, 0, &t, &t, 0), 0);
    info->next_ts_id = 7;
    info->startup_count = 42;
    ASSERT_EQ(ctl_info_flush(nullptr, info), 0);
    ctl_info_destory(info);

    // The startup count is read back through a separate accessor, which shows the flushed value
    // reached what that accessor reads.
    uint64_t count = 0;
    ctl_get_database_startup_info(&count, nullptr);
    EXPECT_EQ(count, 42u);

    ASSERT_EQ(ctl_info_get(&info), 0);
    EXPECT_EQ(info->ts_count, 2u);
    EXPECT_STREQ(info->ts_tail->name, "USER");
    ctl_info_destory(info);
    // The safety copy is gone after a good write; one backup was made.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"bak", "wv.ctl"}));
    EXPECT_EQ(count_backup_names(names_in(bak_)), 1u);
}

// The safety copy and the backup of a flush are the event log's numbered
// informational messages, so a log set to Chinese shows them translated.
TEST_F(CtlStore, CopyAndBackupLinesAreNumberedMessages)
{
    std::string path = registered();
    wvtest::ChildLog log;
    // Runs in a child process so the language flag and log settings do not leak into other tests.
    // Exit code 3 marks success, apart from the 1 used on both failure paths.
    EXPECT_EXIT(
        {
            log.enable();
            elog_info_arr_init(0); // the stored GB18030 texts
            elog_dll_set_elog_language_flag(1);
            ctl_info *info = nullptr;
            if (ctl_info_get(&info) != 0)
                _exit(1);
            int32_t rc = ctl_info_flush(nullptr, info);
            ctl_info_destory(info);
            _exit(rc == 0 ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");
    const std::string text = log.text();
    const std::string backup = "\xb1\xb8\xb7\xdd\xbf\xd8\xd6\xc6\xce\xc4\xbc\xfe"; // 备份控制文件
    const std::string to_file = "\xb5\xbd\xce\xc4\xbc\xfe";                        // 到文件
    const std::string succeeded = "\xb3\xc9\xb9\xa6";                              // 成功
    // The safety-copy message names a target in the control file's own directory.
    size_t copy = text.find(backup + path + to_file + dir_.path() + "/");
    EXPECT_NE(copy, std::string::npos) << text;
    // The backup message names a target under bak_, and a success text must follow it.
    size_t bak = text.find(backup + path + to_file + bak_ + "/");
    ASSERT_NE(bak, std::string::npos) << text;
    EXPECT_NE(text.find(succeeded, bak), std::string::npos) << text;
    // With the language flag set, no English form of the message may appear.
    EXPECT_EQ(text.find("backup control file"), std::string::npos) << text;
}

TEST_F(CtlStore, FailedReplaceKeepsTheOldFileByteForByte)
{
    struct Case {
        int step;
        int32_t want;
    };
    // open of the temporary, write, file sync, rename
    for (Case c : {Case{1, -2191}, Case{2, -4548}, Case{3, -4548}, Case{4, -4548}}) {
        SCOPED_TRACE(c.step);
        std::string path = registered();
        const std::string before = wvtest::read_file(path);
        InfoPtr info(small_info());
        // Changing oguid makes a successful write alter the bytes, so the equality check below
        // shows the old content stayed.
        info->oguid = 999;
        wv::ini::g_replace_fail_step = c.step;
        EXPECT_EQ(ctl_write_to_file(nullptr, path.c_str(), info.get()), c.want);
        wv::ini::g_replace_fail_step = 0;
        EXPECT_EQ(wvtest::read_file(path), before);
        // No temporary is left; the safety copy stays after a failed write only.
        std::vector<std::string> names = names_in(dir_.path());
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string &n) { return n.find(".XXX") != n.npos; }),
                  0);
        // A safety copy has the 28-character backup form but sits beside the control file, not in
        // bak_.
        EXPECT_EQ(count_backup_names(names), c.want == -2191 ? 0u : 1u);
        // Safety copies are removed so the next step starts with none in the directory.
        for (const std::string &n : names)
            if (n.size() == 28)
                unlink(dir_.file(n).c_str());
        // A failed write makes no backup in bak_.
        EXPECT_EQ(count_backup_names(names_in(bak_)), 0u);
        // Resets the registry because registered() adds the same path again in the next step.
        ctl_sys_destory();
        ctl_sys_init();
    }
}

TEST_F(CtlStore, FlushDropsAFailingPathAndSaysSo)
{
    std::string path = registered();
    InfoPtr info(small_info());
    wv::ini::g_replace_fail_step = 2;
    // The write error is passed up, and the failing path is removed from the registry, as the
    // count of 0 shows.
    EXPECT_EQ(ctl_info_flush_low(nullptr, info.get()), -4548);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(ctl_sys_get()->count, 0u);
    // The registry was emptied by a failure, not never filled: no success.
    EXPECT_EQ(ctl_info_flush_low(nullptr, info.get()), -2191);
}

TEST_F(CtlStore, SafetyCopyDirectoryLengthLimit)
{
    // A directory of 227 characters can take "/wv_<stamp>.ctl"; 228 cannot.
    for (size_t len : {size_t{227}, size_t{228}}) {
        SCOPED_TRACE(len);
        std::string dir = dir_.path();
        // Each step appends "/" and up to 60 'd' characters, with the last segment sized to land
        // on len exactly. For example, a 50-character start reaching 227 grows to 111, then 172,
        // then 227 (the last segment 54 long).
        while (dir.size() < len) {
            size_t room = len - dir.size() - 1;
            dir += "/" + std::string(std::min<size_t>(room == 0 ? 1 : room, 60), 'd');
            mkdir(dir.c_str(), 0755);
        }
        ASSERT_EQ(dir.size(), len);
        std::string path = dir + "/wv.ctl";
        InfoPtr info(small_info());
        // No backup directory, so only the safety copy's name is subject to the limit.
        ini_set_str_value(WVINI_IDX_CTL_BAK_PATH, "");
        // The first write creates the file, so nothing is copied and no limit applies. The second
        // copies the existing file to dir + "/wv_<21-char stamp>.ctl": 227 + 28 = 255 characters
        // is accepted, 256 gives -4552.
        ASSERT_EQ(ctl_write_to_file(nullptr, path.c_str(), info.get()), 0); // new: no copy
        EXPECT_EQ(ctl_write_to_file(nullptr, path.c_str(), info.get()), len == 227 ? 0 : -4552);
    }
}

TEST_F(CtlStore, PruningKeepsTheNewestAndOnlyTouchesBackupNames)
{
    InfoPtr info(small_info());
    mkdir(bak_.c_str(), 0755);
    std::vector<uint8_t> img = image_of(info.get());
    const std::string bytes(img.begin(), img.end());
    // Three valid backups whose stamps order them from oldest to newest.
    for (const char *n : {"wv_20240101000000_000001.ctl", "wv_20240101000000_000002.ctl",
                          "wv_20240101000000_000003.ctl"})
        wvtest::write_file(bak_ + "/" + n, bytes);
    // Not counted: does not parse; not of the backup form; the control files.
    wvtest::write_file(bak_ + "/wv_20230101000000_000000.ctl", "garbage");
    wvtest::write_file(bak_ + "/aaa.ctl", bytes);
    wvtest::write_file(bak_ + "/wv.ctl", bytes);
    wvtest::write_file(bak_ + "/wvtemp.ctl", bytes);
    // Registering both control files that sit in bak_ lets the check below show that collecting
    // skips them.
    ctl_sys_add_file((bak_ + "/wv.ctl").c_str(), 0);
    temp_ctl_sys_add_file((bak_ + "/wvtemp.ctl").c_str(), 0);

    ctl_bak_list list;
    // Only the three names that have the backup form, parse and are not registered are collected.
    // The head of the list is the oldest.
    ASSERT_EQ(ctl_collect_bak_files(bak_.c_str(), &list), 0);
    EXPECT_EQ(list.count, 3u);
    EXPECT_STREQ(list.head->name, "wv_20240101000000_000001.ctl");
    ctl_free_bak_files(&list);

    // The control file lives in the backup directory itself.
    ASSERT_EQ(ctl_info_flush(nullptr, info.get()), 0);
    std::vector<std::string> names = names_in(bak_);
    // With CTL_BAK_NUM 2, the flush adds a new backup and removes the oldest, so the first name
    // goes and the second stays.
    EXPECT_EQ(std::count(names.begin(), names.end(), "wv_20240101000000_000001.ctl"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "wv_20240101000000_000002.ctl"), 1);
    for (const char *kept : {"wv.ctl", "wvtemp.ctl", "aaa.ctl", "wv_20230101000000_000000.ctl"})
        EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
    // CTL_BAK_NUM 2 before the new one: three of the form that parse (the
    // garbage one included in the names, not in the count).
    EXPECT_EQ(count_backup_names(names), 4u);
    // The control file in bak_ is rewritten with the same info, so its bytes are unchanged.
    EXPECT_EQ(wvtest::read_file(bak_ + "/wv.ctl"), bytes);

    // A directory that cannot be opened gives 100, not a negative code.
    EXPECT_EQ(ctl_collect_bak_files(dir_.file("nowhere").c_str(), &list), 100);
}

TEST_F(CtlStore, FailedBackupLeavesNoFile)
{
    // A file-size limit makes the backup's write fail part-way.
    std::vector<uint8_t> img(1 << 20, 0x11);
    struct rlimit old;
    // The limit is lowered to 4096 bytes against a 1 MiB image. SIGXFSZ is ignored so the write
    // returns an error instead of the signal killing the test process.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    sighandler_t prev = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int32_t r =
        ctl_backup("/x/wv.ctl", bak_.c_str(), 1, img.data(), static_cast<uint32_t>(img.size()));
    // Limit and handler are restored before any assertion so a failure cannot leave them in force.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prev);
    EXPECT_EQ(r, -4548);
    // The partly written backup is removed, leaving the directory empty.
    EXPECT_TRUE(names_in(bak_).empty());

    // The temporary file is never backed up; an over-long directory is refused.
    EXPECT_EQ(ctl_backup("/x/WVTEMP3.ctl", bak_.c_str(), 1, img.data(), 512), 0);
    EXPECT_TRUE(names_in(bak_).empty());
    std::string long_dir(228, 'b');
    // A 228-character directory is refused with -4552 before anything is written.
    EXPECT_EQ(ctl_backup("/x/wv.ctl", long_dir.c_str(), 1, img.data(), 512), -4552);
}

TEST_F(CtlStore, ReadingForBackupTools)
{
    // Flag 1 registers a file that does not exist, so the read for backup tools fails with -105
    // and leaves info null.
    ctl_sys_add_file(dir_.file("missing.ctl").c_str(), 1);
    ctl_info *info = nullptr;
    EXPECT_EQ(ctl_info_get_for_backup(&info), -105);
    EXPECT_EQ(info, nullptr);
    ctl_sys_destory();
    ctl_sys_init();
    registered();
    ASSERT_EQ(ctl_info_get_for_backup(&info), 0);
    EXPECT_STREQ(info->name, "DB1");
    ctl_info_destory(info);
}

TEST_F(CtlStore, LocalTimeStamp)
{
    char buf[32];
    // Filling with 'x' first means strlen proves the function wrote a terminator.
    memset(buf, 'x', sizeof buf);
    ctl_get_local_time_str(buf);
    // 21 characters with '_' at index 14: 14 digits, an underscore and 6 more digits.
    EXPECT_EQ(strlen(buf), 21u);
    EXPECT_EQ(buf[14], '_');
}

TEST_F(CtlStore, TemporaryControlFile)
{
    // Node names: the directory part and wvtemp<seqno>.ctl.
    temp_ctl_sys_add_file("/data/ctl/wvtemp.ctl", 1);
    // With sequence number 3, "wvtemp.ctl" becomes "wvtemp3.ctl" in the same directory.
    set_num(WVINI_IDX_WSC_SEQNO, 3);
    EXPECT_EQ(temp_ctl_path_adjust_for_wsc(nullptr), 0);
    EXPECT_STREQ(temp_ctl_sys_get()->head->path, "/data/ctl/wvtemp3.ctl");
    temp_ctl_sys_destory();
    temp_ctl_sys_init();
    // The path is 1 + 245 + 11 = 257 characters; the adjusted name would be one longer. The call
    // returns -4552 and keeps the registered path unchanged.
    std::string long_path = "/" + std::string(245, 'd') + "/wvtemp.ctl";
    temp_ctl_sys_add_file(long_path.c_str(), 1);
    EXPECT_EQ(temp_ctl_path_adjust_for_wsc(nullptr), -4552);
    EXPECT_EQ(temp_ctl_sys_get()->head->path, long_path);
    temp_ctl_sys_destory();
    temp_ctl_sys_init();

    // A registered file that does not exist yet: -105 and the lock free.
    std::string temp = dir_.file("wvtemp3.ctl");
    temp_ctl_sys_add_file(temp.c_str(), 1);
    ctl_info *info = nullptr;
    EXPECT_EQ(temp_ctl_info_get_low(&info, 0), -105);
    // Takes and releases the temporary-file lock from another thread, so a lock still held after
    // the failed get would block and the join would never return.
    std::thread([] {
        temp_ctl_sys_enter();
        temp_ctl_sys_exit();
    }).join();

    // Written through the full sequence, but never backed up.
    InfoPtr made(small_info());
    // Flushing to a registered file that does not exist yet creates it. Compare
    // TemporaryFlushWithNothingWrittenHalts, where nothing is registered.
    EXPECT_EQ(temp_ctl_info_flush_low(nullptr, made.get()), 0);
    ASSERT_EQ(temp_ctl_info_get(&info), 0);
    EXPECT_TRUE(same_info(made.get(), info));
    temp_ctl_info_destory(info);
    // Writing the temporary control file makes no backup.
    EXPECT_EQ(count_backup_names(names_in(bak_)), 0u);
}

// ---- Halts ----------------------------------------------------------------------

class CtlHalt : public CtlStore
{
  protected:
    // Points the event log at dir_/log with fixed program and instance names, so logged() can read
    // what a child process wrote there.
    void log_to_dir()
    {
        mkdir(dir_.file("log").c_str(), 0755);
        strcpy(global_elog_var.program, "prog");
        strcpy(global_elog_var.inst_name, "INST");
        strcpy(global_elog_var.log_path, dir_.path().c_str());
        global_elog_var.single_file = 0;
        global_elog_var.enable = 1;
    }
    std::string logged()
    {
        // Joins every log file in name order, since the log can be split over several files.
        std::string all;
        for (const std::string &n : names_in(dir_.file("log")))
            all += wvtest::read_file(dir_.file("log") + "/" + n);
        return all;
    }
};

TEST_F(CtlHalt, CheckByteMismatchInHaltModeRetriesThenHalts)
{
    InfoPtr info(small_info());
    std::vector<uint8_t> img = image_of(info.get());
    // Flipping one bit at offset 2058 breaks the check byte while leaving the image otherwise
    // readable. Without halt mode the read just returns -105.
    img[2048 + 10] ^= 1;
    std::string path = dir_.file("wv.ctl");
    wvtest::write_file(path, std::string(img.begin(), img.end()));
    ctl_info *out = nullptr;
    EXPECT_EQ(ctl_read_from_file(path.c_str(), &out, 0), -105);
    EXPECT_EXIT(
        {
            log_to_dir();
            static int sleeps = 0;
            wv::ctl::g_sleep = [](uint32_t ms) {
                if (ms == 50)
                    sleeps++;
            };
            ctl_read_from_file(path.c_str(), &out, 1);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    std::string log = logged();
    EXPECT_NE(log.find("ctl_read_from_file fail: check sum failed"), std::string::npos) << log;
    size_t n = 0;
    for (size_t at = 0; (at = log.find("check sum fail. path", at)) != std::string::npos; at++)
        n++;
    // One failure message is expected for the first attempt and one for each of three retries
    // before the process is killed with SIGFPE.
    EXPECT_EQ(n, 4u); // the first round and three more
}

TEST_F(CtlHalt, OpenFailureInHaltModeAndGiveUpHalts)
{
    std::string path = dir_.file("none.ctl");
    ctl_info *out = nullptr;
    // Without halt mode a missing file returns -2191. With halt mode the same read kills the
    // process.
    EXPECT_EQ(ctl_read_from_file(path.c_str(), &out, 0), -2191);
    EXPECT_EXIT(
        {
            log_to_dir();
            ctl_read_from_file(path.c_str(), &out, 1);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_NE(logged().find("ctl_read_from_file open file failed, halt now!!!"), std::string::npos);

    // Registered with flag 1 although missing, so ctl_info_get fails and the process exits with
    // code 255.
    ctl_sys_add_file(path.c_str(), 1);
    EXPECT_EXIT(
        {
            log_to_dir();
            ctl_info_get(&out);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_NE(logged().find("ctl_info_get failed!"), std::string::npos);

    InfoPtr info(small_info());
    // Step 2 makes the flush fail. The exit message carries the write error code.
    wv::ini::g_replace_fail_step = 2;
    EXPECT_EXIT(
        {
            log_to_dir();
            ctl_info_flush(nullptr, info.get());
        },
        ::testing::ExitedWithCode(255), "");
    wv::ini::g_replace_fail_step = 0;
    EXPECT_NE(logged().find("ctl_info_flush failed! code: -4548"), std::string::npos);
}

TEST_F(CtlHalt, TemporaryFlushWithNothingWrittenHalts)
{
    InfoPtr info(small_info());
    // No temporary control file is registered, so the flush has nothing to write and the process
    // exits with code 255.
    EXPECT_EXIT(
        {
            log_to_dir();
            temp_ctl_info_flush_low(nullptr, info.get());
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_NE(logged().find("temp_ctl_info_flush_low failed!"), std::string::npos);
}

} // namespace
} // namespace ctl_store_test
