// Files of the event log besides its lines: the trace, the dumps, the names
// of the instance's files and their list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "elog_fixture.h"

namespace
{

using elogtest::digits_match;
using elogtest::ElogFixture;
using elogtest::split_lines;

class ElogFile : public ElogFixture
{
  protected:
    // A null tail gives the monthly trace name from the current year and month, such as
    // wv_INST_202603.trc. Otherwise the tail is appended straight after wv_INST, for example
    // "_00.trc".
    std::string trace_name(const char *tail) const
    {
        int32_t y, m;
        elog_time_now(&y, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
        char name[64];
        if (tail == nullptr)
            snprintf(name, sizeof(name), "log/wv_INST_%04d%02d.trc", y, m);
        else
            snprintf(name, sizeof(name), "log/wv_INST%s", tail);
        return dir_.file(name);
    }
};

// elog_report_trc takes a va_list, so this wrapper lets tests call it printf-style.
void trace(int32_t print, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    elog_report_trc(print, fmt, args);
    va_end(args);
}

std::vector<std::string> g_dirs_made;
// Installed as the directory-creation hook: it records each path requested and creates it with
// 0755 so the write can go on. Tests clear the list before installing it.
int32_t record_dir_made(const char *dir)
{
    g_dirs_made.push_back(dir);
    return mkdir(dir, 0755);
}

TEST_F(ElogFile, TraceLines)
{
    enable();
    elog_dll_set_elog_flag(1); // not used by traces
    // Each trace line gets a "[date time.ms](P42:T<thread>)  " header before the message.
    trace(0, "step %d", 1);
    // A trailing newline in the message is not doubled, so this line ends in "  ends" with no
    // blank line after it.
    trace(0, "ends\n");
    std::string big(2500, 't');
    testing::internal::CaptureStdout();
    // Printing echoes the whole 2500-character message to stdout, while the file line is cut to
    // 2048 characters.
    trace(1, "%s", big.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), big + "\n");
    std::vector<std::string> lines = split_lines(wvtest::read_file(trace_name(nullptr)));
    ASSERT_EQ(lines.size(), 3u);
    char head[64];
    snprintf(head, sizeof(head), "](P42:T%lld)  ", static_cast<long long>(elog_thread_self_id()));
    EXPECT_TRUE(digits_match(lines[0], std::string("[####-##-## ##:##:##.###") + head + "step 1"))
        << lines[0];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "  ends");
    EXPECT_EQ(lines[2].substr(lines[2].find(")  ") + 3), std::string(2048, 't'));
    struct stat st;
    // Traces never create the .log file.
    EXPECT_NE(stat(dir_.file("log/wv_INST.log").c_str(), &st), 0);
}

TEST_F(ElogFile, TraceDormantOrNullFormat)
{
    enable();
    // Nothing is written while the log is disabled, and a null format is ignored, so the trace
    // file is never created.
    global_elog_var.enable = 0;
    trace(0, "x");
    global_elog_var.enable = 1;
    trace(0, nullptr);
    struct stat st;
    EXPECT_NE(stat(trace_name(nullptr).c_str(), &st), 0);
}

TEST_F(ElogFile, TraceFallsBackToTheZeroFile)
{
    // The monthly trace cannot be opened (a directory holds its name).
    enable();
    // A directory holding the monthly name makes that open fail, so the line goes to
    // wv_INST_00.trc. The hook is called once, with the fully resolved log directory.
    ASSERT_EQ(mkdir(trace_name(nullptr).c_str(), 0755), 0);
    g_dirs_made.clear();
    global_elog_hook.dir_create = record_dir_made;
    trace(0, "to zero");
    ASSERT_EQ(g_dirs_made.size(), 1u);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir_.file("log").c_str(), real), nullptr);
    EXPECT_EQ(g_dirs_made[0], real);
    std::string text = wvtest::read_file(trace_name("_00.trc"));
    EXPECT_NE(text.find(")  to zero\n"), std::string::npos);
}

TEST_F(ElogFile, TraceCreatesMissingDirectory)
{
    enable(false);
    g_dirs_made.clear();
    global_elog_hook.dir_create = record_dir_made;
    trace(0, "after mkdir");
    ASSERT_EQ(g_dirs_made.size(), 1u);
    // The monthly name failed before the directory existed; the line goes to
    // the zero file.
    EXPECT_NE(wvtest::read_file(trace_name("_00.trc")).find("after mkdir"), std::string::npos);
    // Once the directory exists, the monthly trace file opens normally.
    trace(0, "second");
    EXPECT_NE(wvtest::read_file(trace_name(nullptr)).find("second"), std::string::npos);
}

TEST_F(ElogFile, BinaryDump)
{
    enable();
    work_in_dir();
    const char data[] = {'\0', 'b', '\n', '\xff', '\0'};
    char name[ELOG_BIN_NAME_SIZE];
    // The returned name is relative to the working directory and carries 16 or 17 digits. The
    // bytes are written exactly, NULs and 0xff included, and others get no permission bits.
    elog_report_binary(data, sizeof(data), name);
    ASSERT_TRUE(digits_match(name, "../log/wv_BINARY_################.log") ||
                digits_match(name, "../log/wv_BINARY_#################.log"))
        << name;
    EXPECT_EQ(wvtest::read_file(name), std::string(data, sizeof(data)));
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    // A null name buffer is accepted.
    elog_report_binary(data, sizeof(data), nullptr);

    global_elog_var.enable = 0;
    char none[ELOG_BIN_NAME_SIZE] = "untouched";
    // While disabled, nothing is written and the name buffer is left as it was.
    elog_report_binary(data, sizeof(data), none);
    EXPECT_STREQ(none, "untouched");
}

TEST_F(ElogFile, BinaryDumpCreatesRelativeLogDirectory)
{
    enable(false);
    work_in_dir();
    g_dirs_made.clear();
    global_elog_hook.dir_create = record_dir_made;
    char name[ELOG_BIN_NAME_SIZE];
    elog_report_binary("abc", 3, name);
    ASSERT_EQ(g_dirs_made.size(), 1u);
    // The relative log path is created as given, and the returned name with its "../" removed is
    // relative to the temp dir.
    EXPECT_EQ(g_dirs_made[0], "../log");
    EXPECT_EQ(wvtest::read_file(dir_.file(std::string(name).substr(3))), "abc");
}

TEST_F(ElogFile, DataDumpsReplaceAndIgnoreTheEnableFlag)
{
    enable();
    global_elog_var.enable = 0;
    elog_dump_data("page.bin", "first-long", 10);
    // Data dumps ignore the enable flag, and a second dump of the same name replaces the first.
    // The file is readable and writable by its owner and closed to others.
    elog_dump_data("page.bin", "2nd", 3);
    EXPECT_EQ(wvtest::read_file(dir_.file("log/page.bin")), "2nd");
    struct stat st;
    ASSERT_EQ(stat(dir_.file("log/page.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    EXPECT_EQ(st.st_mode & 0600, 0600u);

    // The dump name is the stamp followed by the four numbers, joined by underscores. The largest
    // uint64 and uint32 values are printed in full.
    elog_report_validate_page_error(18446744073709551615ull, 7, 4294967295u, 9, "P", 1);
    // A null first argument is accepted. The name carries the five numbers as
    // "extra_chk(a,b)c_(d,e)".
    elog_report_read_extra_validate_error(nullptr, 1, 2, 3, 4, 5, "R", 1);
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_.file("log")))
        names.insert(e.path().filename().string());
    const std::string stamp = "####################"; // fourteen, then six for the milliseconds
    const std::string page = stamp + "_18446744073709551615_7_4294967295_9";
    const std::string check = stamp + "_extra_chk(1,2)3_(4,5)";
    int pages = 0, checks = 0;
    for (const std::string &n : names) {
        if (digits_match(n, page)) {
            pages++;
            EXPECT_EQ(wvtest::read_file(dir_.file("log/" + n)), "P");
        }
        if (digits_match(n, check)) {
            checks++;
            EXPECT_EQ(wvtest::read_file(dir_.file("log/" + n)), "R");
        }
    }
    // Exactly one file of each kind must exist.
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(checks, 1);
    // No directory, no dump and no crash; null data is refused.
    strcpy(global_elog_var.log_path, dir_.file("none").c_str());
    elog_dump_data("x", "y", 1);
    elog_dump_data(nullptr, "y", 1);
    elog_dump_data("z", nullptr, 4);
}

// While it lives, no file of the process grows past limit bytes: a write
// stops there and the next one fails, as on a full disk.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t limit)
    {
        // SIGXFSZ is ignored so that writing past the limit makes the write fail instead of
        // killing the process. Both the limit and the handler are restored on destruction.
        getrlimit(RLIMIT_FSIZE, &old_);
        old_sig_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_sig_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    rlimit old_{};
    sighandler_t old_sig_ = SIG_DFL;
};

TEST_F(ElogFile, DumpsCutShortLeaveNoRecordBehind)
{
    enable();
    work_in_dir();
    const std::string data(64, 'd');
    char name[ELOG_BIN_NAME_SIZE] = "untouched";
    {
        // With a 16-byte limit, the 64-byte dumps cannot be written whole. Neither leaves a file
        // behind, and the binary dump leaves the name buffer unchanged.
        FileSizeLimit limit(16);
        elog_report_binary(data.data(), static_cast<uint32_t>(data.size()), name);
        elog_dump_data("page.bin", data.data(), static_cast<uint32_t>(data.size()));
        // What fits is written as ever.
        elog_dump_data("small.bin", "fits", 4);
    }
    EXPECT_STREQ(name, "untouched");
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_.file("log")))
        names.insert(e.path().filename().string());
    for (const std::string &n : names)
        EXPECT_EQ(n.find("BINARY"), std::string::npos) << n;
    EXPECT_EQ(names.count("page.bin"), 0u);
    EXPECT_EQ(wvtest::read_file(dir_.file("log/small.bin")), "fits");
}

TEST_F(ElogFile, GeneratedNames)
{
    enable();
    struct Case {
        int32_t y, mo, d, h, mi;
        const char *tail;
    };
    // -1 leaves a part out. Year and month appear together as _YYYYMM; day follows as two digits,
    // and hour and minute each follow an underscore. Year alone gives plain ".log".
    const Case cases[] = {
        {2026, 3, -1, -1, -1, "_202603.log"},
        {2026, 3, 5, -1, -1, "_20260305.log"},
        {2026, 3, 5, 14, -1, "_20260305_14.log"},
        {2026, 3, 5, 14, 7, "_20260305_14_07.log"},
        {-1, -1, -1, -1, -1, ".log"},
        {2026, -1, -1, -1, -1, ".log"},
        {-1, 3, 5, -1, -1, "05.log"},
    };
    for (const Case &c : cases) {
        char out[ELOG_FILE_NAME_SIZE];
        elog_dll_gen_file_name(out, c.y, c.mo, c.d, c.h, c.mi);
        EXPECT_EQ(std::string(out), dir_.path() + "/log/wv_INST" + c.tail);
    }
    // A null output buffer is accepted.
    elog_dll_gen_file_name(nullptr, 1, 1, 1, 1, 1);
}

TEST_F(ElogFile, InstanceFileNames)
{
    enable();
    struct Case {
        const char *name;
        int32_t accepted;
    };
    // Accepted names are wv_INST, an optional date part (_YYYYMM, _YYYYMMDD, _YYYYMMDD_HH or
    // _YYYYMMDD_HH_MM), an optional "(n)", and then .log. The prefix and the extension match in
    // any case, but the instance name must match exactly, so "wv_inst" is refused.
    const Case cases[] = {
        {"wv_INST_202603.log", 1},
        {"WV_INST_20260305_14_07.LOG", 1},
        {"wv_INST_202603(2).log", 1},
        {"wv_INST.log", 1},
        {"wv_INST(1).log", 1},
        {"wv_INST_20260305.log", 1},
        {"wv_INST_20260305_14.log", 1},
        {"wv_INST_20260305_14_07(3).Log", 1},
        {"wv_INST_2026.log", 0},
        {"wv_OTHER_202603.log", 0},
        {"wv_inst_202603.log", 0},
        {"wv_INSTX_202603.log", 0},
        {"wv_INST_202603.trc", 0},
        {"xx_INST_202603.log", 0},
        {"wv_INST_2026030.log", 0},
        {"wv_INST_20260305_1.log", 0},
        {"wv_INST_20260305_14_07_01.log", 0},
        {"wv_INST_20260a.log", 0},
        {"wv_INST_202603(2.log", 0},
        {"wv_INST_202603x(2).log", 0},
        {"wv_.log", 0},
        {".log", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(elog_file_check_inst_name(c.name), c.accepted) << c.name;
    EXPECT_EQ(elog_file_check_inst_name(nullptr), 0);
    // The instance name must come right after "wv_" at its first occurrence.
    strcpy(global_elog_var.inst_name, "v");
    EXPECT_EQ(elog_file_check_inst_name("wv_v.log"), 0);
    strcpy(global_elog_var.inst_name, "");
    // An empty instance name refuses even "wv_.log".
    EXPECT_EQ(elog_file_check_inst_name("wv_.log"), 0);
}

std::set<std::string> list_paths(const elog_file_lst_t &l)
{
    std::set<std::string> out;
    const elog_file_node_t *prev = nullptr;
    uint32_t n = 0;
    for (const elog_file_node_t *e = l.first; e != nullptr; e = e->next, n++) {
        EXPECT_EQ(e->prev, prev);
        prev = e;
        out.insert(e->path);
    }
    EXPECT_EQ(l.last, prev);
    EXPECT_EQ(n, l.count);
    return out;
}

TEST_F(ElogFile, FileList)
{
    enable();
    // Only the instance's .log names are listed; another instance's log, the .trc file and
    // unrelated files are left out.
    for (const char *n : {"wv_INST_202603.log", "wv_INST.log", "wv_INST_202603(2).log",
                          "wv_OTHER.log", "wv_INST_202603.trc", "notes.txt"})
        ASSERT_TRUE(wvtest::write_file(dir_.file(std::string("log/") + n), "x"));
    elog_file_lst_t list;
    memset(&list, 0xab, sizeof(list)); // need not be initialised
    EXPECT_EQ(elog_file_lst_build(&list), 0);
    EXPECT_EQ(list_paths(list), (std::set<std::string>{dir_.file("log/wv_INST_202603.log"),
                                                       dir_.file("log/wv_INST.log"),
                                                       dir_.file("log/wv_INST_202603(2).log")}));
    // Freeing resets count and first, and a null list is accepted.
    elog_file_lst_free(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.first, nullptr);
    elog_file_lst_free(nullptr);

    // A missing log directory still returns 0, with an empty list.
    strcpy(global_elog_var.log_path, dir_.file("missing").c_str());
    EXPECT_EQ(elog_file_lst_build(&list), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.first, nullptr);
}

TEST_F(ElogFile, FileListLeavesOutPathsTooLongForTheNode)
{
    std::string deep = dir_.path();
    // The path is deepened to at least 240 characters, so one file's full path fits the node and
    // the other's does not. The one that does not fit is left out rather than cut, and the build
    // still returns 0.
    while (deep.size() < 240)
        deep += "/e";
    ASSERT_TRUE(std::filesystem::create_directories(deep + "/log"));
    enable();
    strcpy(global_elog_var.log_path, deep.c_str());
    std::string fits = deep + "/log/wv_INST.log";
    std::string too_long = deep + "/log/wv_INST_20260305_14_07.log";
    ASSERT_LT(fits.size(), static_cast<size_t>(ELOG_FILE_PATH_SIZE));
    ASSERT_GE(too_long.size(), static_cast<size_t>(ELOG_FILE_PATH_SIZE));
    ASSERT_TRUE(wvtest::write_file(fits, "x"));
    ASSERT_TRUE(wvtest::write_file(too_long, "x"));
    elog_file_lst_t list;
    EXPECT_EQ(elog_file_lst_build(&list), 0);
    EXPECT_EQ(list_paths(list), std::set<std::string>{fits});
    elog_file_lst_free(&list);
}

} // namespace
