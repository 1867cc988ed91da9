// The line writer: dormancy, the line's form, the cut at 2,048 bytes, level
// filters, file naming and directory creation, the path check, and whole
// lines under concurrent writers.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "elog_fixture.h"

namespace
{

using elogtest::body_of;
using elogtest::digits_match;
using elogtest::ElogFixture;
using elogtest::split_lines;

// Adds nothing to ElogFixture, so every test here gets its SetUp and TearDown, which put back the
// settings, hooks, prefixes, watch list and text pointers that the test changes.
class ElogLine : public ElogFixture
{
};

// The line writer with variadic arguments.
void with_func(int32_t number, int32_t level, int32_t print, const char *func, char *out_line,
               int32_t keep, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // elog_report_with_func_name takes a va_list, so the arguments must be packed here; va_end may
    // only follow the call, because the list is valid only between va_start and va_end.
    elog_report_with_func_name(number, level, print, func, fmt, out_line, args, keep);
    va_end(args);
}

std::string resolved(const std::string &path)
{
    // Gives the canonical path, or an empty string when the path cannot be resolved; tests compare
    // against it because the library stores resolved names, and dir_.path() need not already be
    // canonical.
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

TEST_F(ElogLine, DormantLogWritesNothing)
{
    enable();
    // Every other setting is in place, so the only thing that can keep the lines out is the
    // cleared enable flag.
    global_elog_var.enable = 0;
    // Stdout is captured because elog_report_print and the print argument of 1 given to with_func
    // would otherwise echo to the console; dormancy must silence that copy too.
    testing::internal::CaptureStdout();
    elog_report_ex(ELOG_ERROR, "not written %d", 1);
    elog_report_print(ELOG_ERROR, "not printed");
    with_func(-1, ELOG_FATAL, 1, "f", nullptr, 1, "not written");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_log(), "");
}

TEST_F(ElogLine, HeaderForm)
{
    enable();
    // The pattern checks the whole header: date, time with milliseconds, the level in brackets,
    // the program, "P" and the process number padded to ten digits (42 gives 0000000042), "T" and
    // a 19-digit thread field, then two blanks before the message.
    elog_report_ex(ELOG_WARNING, "value %d of %s", 7, "x");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(digits_match(
        lines[0],
        "####-##-## ##:##:##.### [WARNING] prog P0000000042 T###################  value 7 of x"))
        << lines[0];
    char tid[32];
    // "%019lld" builds the same padded thread field, so the header must carry this thread's own
    // id, not just any 19 digits.
    snprintf(tid, sizeof(tid), " T%019lld  ", static_cast<long long>(elog_thread_self_id()));
    EXPECT_NE(lines[0].find(tid), std::string::npos);
    // The year and month of the line name the file.
    int32_t y, m;
    elog_time_now(&y, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    char stamp[16];
    snprintf(stamp, sizeof(stamp), "%04d-%02d-", y, m);
    // rfind with position 0 is a prefix test: the line must begin with the current year, a dash,
    // the month padded to two digits and a dash, the same year and month that current_log used to
    // name the file.
    EXPECT_EQ(lines[0].rfind(stamp, 0), 0u);
}

TEST_F(ElogLine, MessageLengthAndNewline)
{
    // Each case pairs a message with the exact bytes that follow the header's two blanks, trailing
    // newline included.
    struct Case {
        std::string msg;
        std::string body; // what the file holds after the header
    };
    const std::string m2048(2048, 'a');
    const std::string m2049 = m2048 + "b";
    const std::string nl2048 = std::string(2047, 'c') + "\n";
    // A message is cut to 2,048 bytes however long it is, and gets a newline only when it does not
    // already end in one: 2,047 bytes plus a newline stay as they are, while "in\nside" gains a
    // final newline.
    const Case cases[] = {
        {m2048, m2048 + "\n"},
        {m2049, m2048 + "\n"},
        {m2048 + std::string(30000, 'z'), m2048 + "\n"},
        {nl2048, nl2048},
        {"ends\n", "ends\n"},
        {"two\n\n", "two\n\n"},
        {"", "\n"},
        {"in\nside", "in\nside\n"},
    };
    for (const Case &c : cases) {
        enable();
        // Deleting the month's file makes each case read only its own line; calling enable again
        // is harmless because its mkdir result is ignored.
        unlink(current_log().c_str());
        elog_report_ex(ELOG_INFO, "%s", c.msg.c_str());
        std::string text = read_log();
        // The first double blank marks the end of the header; none of the messages holds one, so
        // the rest of the text is the body.
        size_t p = text.find("  ");
        ASSERT_NE(p, std::string::npos);
        // The message length labels a failure, since the messages themselves are too long to print
        // usefully.
        EXPECT_EQ(text.substr(p + 2), c.body) << c.msg.size();
    }
}

TEST_F(ElogLine, EmptyMessageEndsHeaderWithTwoBlanks)
{
    enable();
    elog_report_ex(ELOG_INFO, "%s", "");
    std::string text = read_log();
    // Read from the raw text rather than through body_of, which would also give an empty string if
    // the two blanks were missing.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "  \n");
}

TEST_F(ElogLine, ConsoleCopyIsTheWholeMessage)
{
    enable();
    const std::string m(3000, 'q');
    testing::internal::CaptureStdout();
    elog_report_print(ELOG_INFO, "%s", m.c_str());
    elog_report_ex(ELOG_INFO, "no copy");
    // Stdout holds the whole 3,000-byte message and one newline, while the file keeps only 2,048
    // bytes; elog_report_ex adds nothing to stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), m + "\n");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(body_of(lines[0]), std::string(2048, 'q'));
}

TEST_F(ElogLine, LevelFilters)
{
    enable();
    // Levels 0 and 1 are TRACE and DEBUG (see LevelNames), while -1, 6 and 100 lie outside the six
    // named levels; none of the five public entry points writes any of them.
    for (int32_t level : {-1, 0, 1, 6, 100}) {
        elog_report_ex(level, "plain %d", level);
        elog_report_ex2(level, "plain2 %d", level);
        elog_report_ex3(level, "fn", "plain3 %d", level);
        elog_report_ex4(level, "plain4 %d", level);
        elog_report_print(level, "print %d", level);
    }
    EXPECT_EQ(read_log(), "");
    // The line writer itself writes TRACE and DEBUG, but no unknown level.
    with_func(-1, ELOG_TRACE, 0, "f0", nullptr, 1, "t");
    with_func(-1, ELOG_DEBUG, 0, "f1", nullptr, 1, "d");
    with_func(-1, 6, 0, "f6", nullptr, 1, "x");
    with_func(-1, -1, 0, "fm", nullptr, 1, "x");
    // A line written with a function name has the name, one blank and the message as its body, so
    // "f0" and "t" give "f0 t".
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" [TRACE] "), std::string::npos);
    EXPECT_EQ(body_of(lines[0]), "f0 t");
    EXPECT_NE(lines[1].find(" [DEBUG] "), std::string::npos);
    EXPECT_EQ(body_of(lines[1]), "f1 d");
}

TEST_F(ElogLine, NullFormatWritesNothing)
{
    enable();
    // A null format makes each entry point return without writing anything.
    elog_report_ex(ELOG_INFO, nullptr);
    elog_report_ex3(ELOG_INFO, "fn", nullptr);
    elog_report_print(ELOG_INFO, nullptr);
    EXPECT_EQ(read_log(), "");
}

TEST_F(ElogLine, LevelNames)
{
    const char *names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    // Indexes 0 to 5 name the levels in rising order, and the three lookups agree on each of them;
    // elog_get_level_desc gives null on both sides of that range.
    for (int32_t i = 0; i < 6; i++) {
        EXPECT_STREQ(elog_get_level_desc(i), names[i]);
        EXPECT_STREQ(elog_get_error_type(i), names[i]);
        EXPECT_STREQ(global_elog_level_desc[i], names[i]);
    }
    EXPECT_EQ(elog_get_level_desc(-1), nullptr);
    EXPECT_EQ(elog_get_level_desc(6), nullptr);
}

TEST_F(ElogLine, FunctionNameAndOutLine)
{
    enable();
    elog_report_ex3(ELOG_ERROR, "os_file_open", "->open error! %d", 2);
    char out[ELOG_LINE_SIZE];
    // Filling the buffer with 'x' shows that the writer stores a NUL-terminated copy:
    // std::string(out) stops at the terminator it wrote.
    memset(out, 'x', sizeof(out));
    auto low = [&](const char *fmt, ...) {
        va_list args;
        va_start(args, fmt);
        // Number -1, level INFO, print 0 and the out buffer; the call writes the line to the file
        // and copies it into out.
        elog_report_low(-1, ELOG_INFO, 0, fmt, out, args);
        va_end(args);
    };
    low("copied %s", "line");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(body_of(lines[0]), "os_file_open ->open error! 2");
    // The copy holds the entire written line, header included, and its trailing newline, which
    // split_lines removed from the file's text.
    EXPECT_EQ(std::string(out), lines[1] + "\n");
}

TEST_F(ElogLine, OverlongFunctionNameIsCutAndTheMessageKept)
{
    enable();
    const std::string fn(5000, 'f');
    const std::string msg(2048, 'm');
    char out[ELOG_LINE_SIZE];
    // A 5,000-byte function name with a 2,048-byte message: the line still fits ELOG_LINE_SIZE,
    // and its tail is a blank, the whole message and the newline, so the cut falls inside the
    // name.
    with_func(-1, ELOG_ERROR, 0, fn.c_str(), out, 1, "%s", msg.c_str());
    std::string line = out;
    EXPECT_LT(line.size(), static_cast<size_t>(ELOG_LINE_SIZE));
    ASSERT_GT(line.size(), msg.size() + 2);
    EXPECT_EQ(line.substr(line.size() - msg.size() - 2), " " + msg + "\n");
    // The file holds exactly that one line, so the buffer and the file agree byte for byte.
    EXPECT_EQ(read_log(), line);
}

TEST_F(ElogLine, ThreadNameFromHost)
{
    enable();
    // Static because the hook must be a plain function pointer, and a lambda converts to one only
    // when it captures nothing.
    static std::string asked;
    global_elog_hook.thread_name = [](int64_t tid, char *name) {
        asked = std::to_string(tid);
        strcpy(name, tid % 2 == 0 ? "" : "worker_7");
    };
    // The thread name hook is consulted only once elog_dll_set_ulock_inited(1) has set
    // thread_name_flag; until then the header keeps the numeric field, whose 19-digit padding
    // begins with "T0".
    elog_report_ex(ELOG_INFO, "flag 0"); // the host is not asked
    EXPECT_EQ(asked, "");
    elog_dll_set_ulock_inited(1);
    elog_report_ex(ELOG_INFO, "flag 1");
    EXPECT_EQ(asked, std::to_string(elog_thread_self_id()));
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" T0"), std::string::npos);
    // The hook answers an empty name for even ids, which the header shows as "main_thread", and
    // "worker_7" for odd ones; the test takes whichever parity the running thread's id has.
    const char *expect =
        elog_thread_self_id() % 2 == 0 ? " main_thread  flag 1" : " worker_7  flag 1";
    EXPECT_NE(lines[1].find(expect), std::string::npos) << lines[1];
}

TEST_F(ElogLine, SingleFileAndMonthlyNames)
{
    enable();
    char a[ELOG_FILE_NAME_SIZE], b[ELOG_FILE_NAME_SIZE];
    // Monthly names are the log directory, "wv_", the instance name, "_", the year and the month
    // padded to two digits, and ".log".
    elog_dll_gen_cur_file_name(a, 2026, 3);
    elog_dll_gen_cur_file_name(b, 2026, 4);
    EXPECT_EQ(std::string(a), dir_.path() + "/log/wv_INST_202603.log");
    EXPECT_EQ(std::string(b), dir_.path() + "/log/wv_INST_202604.log");
    // With the flag set, the month no longer enters the name, so both calls give the same single
    // file.
    elog_dll_set_elog_flag(1);
    EXPECT_EQ(elog_dll_get_flag(), 1u);
    elog_dll_gen_cur_file_name(a, 2026, 3);
    elog_dll_gen_cur_file_name(b, 2026, 4);
    EXPECT_EQ(std::string(a), dir_.path() + "/log/wv_INST.log");
    EXPECT_EQ(std::string(a), std::string(b));
    elog_report_ex(ELOG_INFO, "single");
    EXPECT_NE(wvtest::read_file(dir_.file("log/wv_INST.log")).find("  single\n"),
              std::string::npos);
    elog_dll_set_elog_flag(0);
    elog_report_ex(ELOG_INFO, "monthly");
    // Back in monthly mode the month's file holds only "monthly", showing that the earlier line
    // went to the single file alone.
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(ElogLine, FilesAreCreatedOwnerReadWriteGroupRead)
{
    enable();
    // A zero umask lets the stat below see exactly the mode the library asked for; the old mask is
    // put back at once.
    mode_t old = umask(0);
    elog_report_ex(ELOG_INFO, "mode");
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(current_log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Records every directory the library asks the dir_create hook to make, then creates it so that
// writing can go on; the mkdir result is what the hook returns.
std::vector<std::string> g_log_dirs_created;
int32_t record_log_dir(const char *dir)
{
    g_log_dirs_created.push_back(dir);
    return mkdir(dir, 0755);
}

TEST_F(ElogLine, MissingLogDirectoryIsCreatedThroughSlotZero)
{
    enable(false);
    // Without a dir_create hook the missing "log" directory is not made and the line is lost.
    elog_report_ex(ELOG_INFO, "lost without slot 0");
    struct stat st;
    EXPECT_NE(stat(dir_.file("log").c_str(), &st), 0);

    g_log_dirs_created.clear();
    global_elog_hook.dir_create = record_log_dir;
    elog_report_ex(ELOG_INFO, "first line");
    elog_report_ex(ELOG_INFO, "second line");
    // One request for two lines: the first line creates the directory, and the second finds it in
    // place.
    ASSERT_EQ(g_log_dirs_created.size(), 1u);
    // The hook receives the resolved log path with "/log" appended, not the path as configured.
    EXPECT_EQ(g_log_dirs_created[0], resolved(dir_.path()) + "/log");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The first line is kept, so the directory is made before that line is written, not after it
    // is lost.
    EXPECT_EQ(body_of(lines[0]), "first line");
}

TEST_F(ElogLine, MissingLogPathLosesLines)
{
    enable(false);
    g_log_dirs_created.clear();
    global_elog_hook.dir_create = record_log_dir;
    std::string missing = dir_.file("nowhere");
    // The configured path itself does not exist, so no "log" directory is requested below it and
    // the line goes nowhere.
    strcpy(global_elog_var.log_path, missing.c_str());
    elog_report_ex(ELOG_INFO, "lost");
    // The check refuses a directory that is not itself named "log".
    EXPECT_TRUE(g_log_dirs_created.empty());
}

TEST_F(ElogLine, OverlongResolvedNameLosesEveryLine)
{
    // A short log path that resolves, through a link, into a long one.
    std::string deep = dir_.path();
    // Appends 21-byte parts until the path reaches at least 230 bytes.
    while (deep.size() < 230)
        deep += "/dddddddddddddddddddd";
    ASSERT_TRUE(std::filesystem::create_directories(deep + "/log"));
    enable();
    std::string link = dir_.file("s");
    ASSERT_EQ(symlink(deep.c_str(), link.c_str()), 0);
    strcpy(global_elog_var.log_path, link.c_str());
    elog_report_ex(ELOG_INFO, "lost");
    std::string name = current_log();
    // The name built through the short link stays under 256 bytes, yet the line is lost, so the
    // limit is applied to the resolved name.
    EXPECT_LT(name.size(), 256u);
    EXPECT_EQ(read_log(), "");
    // The same directory under a short name takes lines.
    std::string shorter = dir_.file("short");
    ASSERT_EQ(mkdir(shorter.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((shorter + "/log").c_str(), 0755), 0);
    strcpy(global_elog_var.log_path, shorter.c_str());
    elog_report_ex(ELOG_INFO, "kept");
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(ElogLine, PathCheck)
{
    enable();
    // "log/sub" must exist so that paths running through "sub/.." can be resolved.
    mkdir(dir_.file("log/sub").c_str(), 0755);
    const std::string base = resolved(dir_.path());
    struct Case {
        std::string path;
        int32_t kind;
        int32_t accepted;
        std::string after; // the buffer afterwards
    };
    const std::string d = dir_.path();
    // Kind 0 accepts only a directory whose resolved last part is "log"; kind 1 accepts a file
    // under "log" whose name starts with the lowercase "wv_" and has ".log" before the end or
    // before ".old"; kind 2 also takes ".trc"; kinds 3 and -1 accept nothing.
    const Case cases[] = {
        {d + "/log", 0, 1, base + "/log"},
        {d + "/./log/sub/../", 0, 1, base + "/log"},
        {d + "/log/sub", 0, 0, d + "/log/sub"},
        {d + "/logs", 0, 0, d + "/logs"},
        {d + "/log/wv_INST_202603.log", 1, 1, base + "/log/wv_INST_202603.log"},
        {d + "/log/sub/../wv_x.log", 1, 1, base + "/log/wv_x.log"},
        {d + "/log/wv_x.log.old", 1, 1, base + "/log/wv_x.log.old"},
        {d + "/log/wv_x.trc", 1, 0, d + "/log/wv_x.trc"},
        {d + "/log/wv_x.trc", 2, 1, base + "/log/wv_x.trc"},
        {d + "/log/wv.x.log", 1, 0, d + "/log/wv.x.log"},
        {d + "/log/xx_x.log", 1, 0, d + "/log/xx_x.log"},
        {d + "/log/WV_x.log", 1, 0, d + "/log/WV_x.log"},
        {d + "/log/wv_x", 1, 0, d + "/log/wv_x"},
        // A missing "log" directory keeps the name as given.
        {d + "/gone/log/wv_x.log", 1, 0, d + "/gone/log/wv_x.log"},
        {d + "/log/wv_x.log", 3, 0, d + "/log/wv_x.log"},
        {d + "/log/wv_x.log", -1, 0, d + "/log/wv_x.log"},
        {"", 0, 0, ""},
    };
    for (const Case &c : cases) {
        char buf[ELOG_FILE_NAME_SIZE];
        strcpy(buf, c.path.c_str());
        // An accepted path is rewritten in the buffer as its resolved form, and a refused one is
        // left exactly as given.
        EXPECT_EQ(elog_get_real_path(buf, c.kind), c.accepted) << c.path << " kind " << c.kind;
        EXPECT_EQ(std::string(buf), c.after) << c.path;
    }
    // The "log" directory missing, the file name acceptable: kept unresolved.
    std::string no_log = dir_.file("other");
    mkdir(no_log.c_str(), 0755);
    char buf[ELOG_FILE_NAME_SIZE];
    snprintf(buf, sizeof(buf), "%s/log/wv_x.log", no_log.c_str());
    std::string before = buf;
    // Unlike the "gone" case, the parent of the missing "log" directory exists here, and then an
    // acceptable file name is accepted and left unresolved.
    EXPECT_EQ(elog_get_real_path(buf, 1), 1);
    EXPECT_EQ(std::string(buf), before);
    snprintf(buf, sizeof(buf), "%s/log/bad.log", no_log.c_str());
    EXPECT_EQ(elog_get_real_path(buf, 1), 0);
    // A null buffer is refused with 0.
    EXPECT_EQ(elog_get_real_path(nullptr, 1), 0);
}

TEST_F(ElogLine, ConcurrentWritersKeepWholeLines)
{
    enable();
    constexpr int kThreads = 4, kProcs = 3, kLines = 400;
    // Each line carries its writer, its number and a payload whose length
    // depends on both, up to the whole 2,048 bytes.
    auto write_lines = [](int writer) {
        for (int i = 0; i < kLines; i++) {
            int len = (writer * 131 + i * 97) % 2000;
            std::string payload(static_cast<size_t>(len), static_cast<char>('a' + writer));
            elog_report_ex(ELOG_INFO, "w%d n%d l%d %s", writer, i, len, payload.c_str());
        }
    };
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; p++) {
        // The three children are forked before any writer thread starts; each writes as writer 4,
        // 5 or 6, then leaves through _exit so it runs none of the test's remaining code or exit
        // handlers.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            write_lines(kThreads + p);
            _exit(0);
        }
        kids.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back(write_lines, t);
    for (std::thread &t : threads)
        t.join();
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines = log_lines();
    // Seven writers of 400 lines give 2,800 lines; a line torn or merged by another writer would
    // change this count or fail the checks below.
    ASSERT_EQ(lines.size(), static_cast<size_t>((kThreads + kProcs) * kLines));
    const std::string head =
        "####-##-## ##:##:##.### [INFO] prog P0000000042 T###################  ";
    std::set<std::pair<int, int>> seen;
    for (const std::string &l : lines) {
        ASSERT_GT(l.size(), head.size());
        ASSERT_TRUE(digits_match(l.substr(0, head.size()), head)) << l.substr(0, 120);
        int w = -1, n = -1, len = -1, used = 0;
        // "%n" records where the payload begins without counting as a conversion, so three fields
        // are expected.
        ASSERT_EQ(sscanf(l.c_str() + head.size(), "w%d n%d l%d %n", &w, &n, &len, &used), 3) << l;
        EXPECT_EQ(len, (w * 131 + n * 97) % 2000);
        EXPECT_EQ(l.substr(head.size() + static_cast<size_t>(used)),
                  std::string(static_cast<size_t>(len), static_cast<char>('a' + w)));
        seen.insert({w, n});
    }
    // As many distinct (writer, number) pairs as lines means no line appears twice, and with the
    // count above, none is missing.
    EXPECT_EQ(seen.size(), lines.size());
}

} // namespace
