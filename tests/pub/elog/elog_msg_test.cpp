// Numbered and translated messages, the Chinese prefixes, the set-up calls and
// settings, and the watch list.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <iconv.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "elog_fixture.h"
#include "wv/wv_ecode.h"

namespace
{

using elogtest::body_of;
using elogtest::ElogFixture;

// Adds nothing to ElogFixture; the tests that must leave the globals as they found them use it,
// while the read-only table tests use plain TEST.
class ElogMsg : public ElogFixture
{
};

// Number of printf conversions of a format ("%%" is none).
uint32_t conversions(const char *fmt)
{
    uint32_t n = 0;
    // Counts each '%' not followed by another; a "%%" pair is stepped over, so "100%% of %d"
    // counts 1.
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        n++;
    }
    return n;
}

std::string iconv_text(const std::string &in, const char *from, const char *to, bool *ok = nullptr)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok != nullptr)
            *ok = false;
        return "";
    }
    // Four bytes of output per input byte plus 16 leaves room for any growth these conversions
    // make; the result is cut to the bytes actually written.
    std::string out(in.size() * 4 + 16, '\0');
    char *src = const_cast<char *>(in.data());
    size_t src_left = in.size();
    char *dst = out.data();
    size_t dst_left = out.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (ok != nullptr)
        *ok = r != static_cast<size_t>(-1) && src_left == 0;
    out.resize(out.size() - dst_left);
    return out;
}

// The host's conversions: code page 10 is GB18030, 3 is Big5, the local one UTF-8.
const char *cp_name(int32_t cp)
{
    // Any other code page maps to "?", which iconv_open rejects, so the conversion fails and the
    // hook reports -1.
    return cp == ELOG_PG_GB18030 ? "GB18030" : cp == ELOG_PG_BIG5 ? "BIG5" : "?";
}
int g_conversions = 0;
int32_t to_local(const char *text, uint32_t len, int32_t cp, char *dst, uint32_t cap, uint32_t *,
                 uint32_t *, uint32_t *out_len)
{
    // Matches the hook's signature; the two unnamed counters are ignored, and the result is copied
    // without a NUL terminator, its length going to out_len.
    g_conversions++;
    bool ok = false;
    std::string s = iconv_text(std::string(text, len), cp_name(cp), "UTF-8", &ok);
    // Returns -1 when the conversion fails or the result would not fit in cap.
    if (!ok || s.size() > cap)
        return -1;
    memcpy(dst, s.data(), s.size());
    *out_len = static_cast<uint32_t>(s.size());
    return 0;
}
int32_t from_local(const char *text, uint32_t len, int32_t cp, char *dst, uint32_t cap, uint32_t *,
                   uint32_t *, uint32_t *out_len)
{
    g_conversions++;
    bool ok = false;
    std::string s = iconv_text(std::string(text, len), "UTF-8", cp_name(cp), &ok);
    if (!ok || s.size() > cap)
        return -1;
    memcpy(dst, s.data(), s.size());
    *out_len = static_cast<uint32_t>(s.size());
    return 0;
}

std::string gb_to_utf8(const char *gb)
{
    // Ignores the success flag; tests use it only on table texts, which are checked to be whole
    // GB18030.
    return iconv_text(gb, "GB18030", "UTF-8");
}

TEST(ElogArr, NumbersLevelsAndCounts)
{
    // The table's row count must agree with the 221 rows the loop below walks and the 221 numbers
    // listed here.
    EXPECT_EQ(elog_arr_get_count(), 221u);
    std::set<uint32_t> expect;
    auto range = [&](uint32_t a, uint32_t b) {
        for (uint32_t i = a; i <= b; i++)
            expect.insert(i);
    };
    // The ranges add up to 221 numbers, e.g. 19 to 38 alone gives 20.
    range(1, 2), range(5, 5), range(10, 11), range(13, 15), range(19, 38), range(44, 44);
    range(46, 73), range(75, 91), range(93, 98), range(100, 229), range(231, 232);
    range(234, 234), range(237, 241), range(263, 263), range(594, 595);
    ASSERT_EQ(expect.size(), 221u);
    std::set<uint32_t> numbers;
    std::map<uint32_t, int> levels;
    bool sorted = true;
    for (uint32_t i = 0; i < 221; i++) {
        const elog_item_t *it = elog_get_item(i);
        // elog_get_item hands back the table row itself, not a copy, and null past the last row.
        ASSERT_EQ(it, &elog_arr[i]);
        numbers.insert(it->number);
        levels[it->level]++;
        ASSERT_NE(it->fmt, nullptr);
        EXPECT_GT(strlen(it->fmt), 0u);
        if (i > 0 && elog_arr[i - 1].number > it->number)
            sorted = false;
        // Every row's format takes its arguments; one row is called with two
        // more than its text shows.
        uint32_t shown = it->number == 229 ? it->n_args - 2 : it->n_args;
        EXPECT_EQ(conversions(it->fmt), shown) << it->number;
    }
    EXPECT_EQ(numbers, expect);
    // The rows are not ordered by number, so finding a row by its number goes through the selector
    // array rather than a search of the table.
    EXPECT_FALSE(sorted);
    // Only levels 2 to 5, INFO to FATAL, occur, and their counts add up to the 221 rows.
    EXPECT_EQ(levels, (std::map<uint32_t, int>{{2, 87}, {3, 45}, {4, 66}, {5, 23}}));
    EXPECT_EQ(elog_get_item(221), nullptr);
}

TEST(ElogArr, QuotedRows)
{
    struct Row {
        uint32_t number, level, n_args;
        const char *fmt;
    };
    const Row rows[] = {
        {13, 4, 3, "Load external cipher '%s' (id:%d) in file '%s' failed. Id has been used.\n"},
        {14, 4, 3, "Load external cipher '%s' (id:%d) in file '%s' failed. Name has been used.\n"},
        {15, 4, 4,
         "Load external cipher '%s' (id:%d) in file '%s' failed. Extend_size must be less than or "
         "equal to %d.\n"},
        {46, 5, 2, "bdta coldata access row %d beyond size %d"},
        {47, 5, 0, "ini_set_para_value write file fail! out of space!\n"},
        {50, 3, 5, "VTD recover offset:%llu len:%u, copy:%d read:%d, check %d err."},
        {55, 5, 0, "blob data format invalid"},
        {58, 4, 5, "%s failed! src_name: %s, dest_name: %s, err_code[%d]%s"},
        {75, 3, 2, "INI[%s] from mp can not found for %s!"},
        {77, 3, 3, "INI[%s] is mismatch with mp for %s! mp_type:int, self_type:%s."},
        {79, 3, 4, "INI[%s]'s value(%f) is out of range(%d - %d)"},
        {81, 5, 2, "Set ini[%s] with out of range value[%d]."},
        {83, 5, 1, "Set ini[%s] with mismatch type."},
        {85, 5, 3, "CHECK INI[%s] is mismatch with mp! mp_val:%d, self_val:%d."},
        {86, 5, 1, "CHECK INI[%s] with mismatch type."},
        {101, 4, 3,
         "Connect to wvasmsvr(%s:%d) failed with code %d, target wvasmsvr is nonlocal, please "
         "check if wcr path and wcr seqno configured right.\n"},
        {102, 4, 4, "Connect to wvasmsvr(%s:%d) failed, code:%d, desc:%s.\n"},
        {103, 2, 3, "INI parameter %s changed, the original value %d, new value %d\n"},
        {104, 3, 5, "page[%d, %d, %d] %s uses %dms"},
        {107, 2, 5,
         "VTD sys load disk %s with id %d. Group info updated: magic %x, version %u, copy num %d."},
        {108, 2, 2, "VTD sys load disk %s with id %d."},
        {109, 2, 1, "VTD sys find obsolete disk %s."},
        {110, 3, 2, "Error %d occurred when VTD sys load disk %s."},
        {140, 2, 2,
         "The first local archive [%s]'s ARCH_HANG_FLAG %d is not 1, which may cause absence of "
         "archive log!\n"},
        {151, 2, 2, "[!!!WSC INFO!!!]%s%s"},
        {197, 2, 1, "self instance %s has been configured\n"},
        {200, 2, 1, "MAL_INST_DW_PORT has been configured in self mal %s, but arch_flag = 0\n"},
        {201, 2, 8,
         "mal_name '%s' and mal_name '%s' have same ip and %s:%d in mal_name '%s' is same to port "
         "%d in mal_name '%s' in %s!\n"},
        {229, 4, 4, "OpenSSL: %s:%s\n"},
    };
    std::map<uint32_t, const elog_item_t *> by_number;
    for (const elog_item_t &it : elog_arr)
        by_number[it.number] = &it;
    for (const Row &r : rows) {
        // std::map's operator[] yields a null pointer for a number absent from the table, which
        // the assertion below then reports.
        const elog_item_t *it = by_number[r.number];
        ASSERT_NE(it, nullptr) << r.number;
        EXPECT_EQ(it->level, r.level) << r.number;
        EXPECT_EQ(it->n_args, r.n_args) << r.number;
        EXPECT_STREQ(it->fmt, r.fmt);
    }
}

TEST(ElogArr, SelectorMapsEveryNumberToItsRow)
{
    // Destroying first ensures the selector starts unbuilt, whatever earlier tests left behind.
    elog_sys_destroy();
    EXPECT_EQ(elog_sel_arr, nullptr);
    ASSERT_EQ(elog_sel_arr_create(), EC_SUCCESS);
    ASSERT_NE(elog_sel_arr, nullptr);
    int32_t *first = elog_sel_arr;
    // A second create keeps the same array rather than building a new one.
    EXPECT_EQ(elog_sel_arr_create(), EC_SUCCESS);
    EXPECT_EQ(elog_sel_arr, first);
    std::map<uint32_t, int32_t> rows;
    for (int32_t i = 0; i < 221; i++)
        rows[elog_arr[i].number] = i;
    for (uint32_t n = 0; n < ELOG_SEL_COUNT; n++) {
        auto f = rows.find(n);
        // Each slot below ELOG_SEL_COUNT holds the table index of the row with that number, or -1
        // where no row has it.
        EXPECT_EQ(elog_sel_arr[n], f == rows.end() ? -1 : f->second) << n;
    }
    elog_sys_destroy();
    EXPECT_EQ(elog_sel_arr, nullptr);
}

TEST(ElogInfoArr, RowsAndArgumentCounts)
{
    const std::map<uint32_t, uint32_t> given = {{0, 3},  {1, 0},  {2, 3},   {3, 2},   {4, 2},
                                                {51, 2}, {52, 2}, {115, 2}, {121, 11}};
    for (uint32_t i = 0; i < ELOG_INFO_ARR_COUNT; i++) {
        const elog_info_item_t &row = elog_info_arr[i];
        // Rows are stored in number order, so a row's number is also its index.
        EXPECT_EQ(row.number, i);
        ASSERT_NE(row.cn, nullptr);
        ASSERT_NE(row.tw, nullptr);
        EXPECT_EQ(conversions(row.cn), row.n_args) << i;
        EXPECT_EQ(conversions(row.tw), row.n_args) << i;
        // Both texts are whole GB18030, and the Traditional one fits Big5.
        bool ok_cn = false, ok_tw = false, ok_big5 = false;
        std::string cn = iconv_text(row.cn, "GB18030", "UTF-8", &ok_cn);
        std::string tw = iconv_text(row.tw, "GB18030", "UTF-8", &ok_tw);
        iconv_text(tw, "UTF-8", "BIG5", &ok_big5);
        EXPECT_TRUE(ok_cn && ok_tw && ok_big5) << i;
        EXPECT_NE(cn, row.cn) << i; // the texts are Chinese, not ASCII
        auto g = given.find(i);
        if (g != given.end()) {
            // Spot checks of argument counts for a few rows, on top of the conversion counts
            // checked for every row.
            EXPECT_EQ(row.n_args, g->second) << i;
        }
    }
    EXPECT_EQ(gb_to_utf8(elog_info_arr[0].cn), "INI参数%s已修改，原值%d，新值%d\n");
}

TEST_F(ElogMsg, NumberShownFromWarningUp)
{
    enable();
    ASSERT_EQ(elog_sel_arr_create(), EC_SUCCESS);
    elog_report_ex(ELOG_WARNING, "plain warning");
    // elog_st_report takes the row number and the argument count; a line is written only when the
    // row exists and the count matches its own, so five of these ten calls give lines.
    elog_st_report(47, 0);
    elog_st_report(103, 3, "BUFFER", 100, 200);
    elog_st_report(47, 1, 5); // wrong argument count
    elog_st_report(3, 0);     // no such row
    elog_st_report(-1, 0);
    elog_st_report(701, 0);
    elog_st_report(0x7fffffff, 0);
    elog_st_report(13, 3, "sm9", 5001, "/x/c.so");
    elog_st_report(229, 4, "lib", "fn", "x", "y");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(body_of(lines[0]), "plain warning");
    EXPECT_NE(lines[1].find(" [FATAL] "), std::string::npos);
    // Row 47 is FATAL, and the number appears as "[EID:47]" before the text; row 103 is INFO and
    // gets no number.
    EXPECT_EQ(body_of(lines[1]), "[EID:47]ini_set_para_value write file fail! out of space!");
    EXPECT_NE(lines[2].find(" [INFO] "), std::string::npos);
    EXPECT_EQ(body_of(lines[2]),
              "INI parameter BUFFER changed, the original value 100, new value 200");
    EXPECT_EQ(
        body_of(lines[3]),
        "[EID:13]Load external cipher 'sm9' (id:5001) in file '/x/c.so' failed. Id has been used.");
    // Row 229's format uses only the first two of its four arguments, so "x" and "y" do not
    // appear.
    EXPECT_EQ(body_of(lines[4]), "[EID:229]OpenSSL: lib:fn");
    // The whole file: a format ending in a newline gets no second one.
    EXPECT_EQ(read_log().find("\n\n"), std::string::npos);
}

TEST_F(ElogMsg, NumberedMessagesNeedTheSelector)
{
    enable();
    // Destroying the system removes the selector, and numbered reports then write nothing.
    elog_sys_destroy();
    elog_st_report(47, 0);
    EXPECT_EQ(read_log(), "");
    ASSERT_EQ(elog_sel_arr_create(), EC_SUCCESS);
    testing::internal::CaptureStdout();
    elog_st_report_print(109, 1, "/dev/sdz");
    // The print variant also echoes the text to stdout, adding one newline since row 109's format
    // has none.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VTD sys find obsolete disk /dev/sdz.\n");
    EXPECT_EQ(body_of(log_lines().at(0)), "VTD sys find obsolete disk /dev/sdz.");
}

TEST_F(ElogMsg, WscAndLoaderMessages)
{
    enable();
    ASSERT_EQ(elog_sel_arr_create(), EC_SUCCESS);
    elog_report_for_wsc("[ep 1]", "vote %d of %s", 3, "disk");
    std::string long_text(3000, 'w');
    elog_report_for_wsc(nullptr, "%s", long_text.c_str());
    EXPECT_EQ(dlopen("libwv_no_such_library.so", RTLD_NOW), nullptr);
    // Called after the failed dlopen, it returns 0 and writes a WARNING line with the library name
    // followed by the text dlerror gives.
    EXPECT_EQ(elog_report_dlerror("libwv_no_such_library.so"), 0);
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    // The text goes through row 151: its fixed tag, then the prefix, then the formatted message.
    EXPECT_EQ(body_of(lines[0]), "[!!!WSC INFO!!!][ep 1]vote 3 of disk");
    // A null prefix adds nothing, and the 16-byte tag leaves 2,032 bytes of the message before the
    // cut at 2,048.
    EXPECT_EQ(body_of(lines[1]), "[!!!WSC INFO!!!]" + std::string(2048 - 16, 'w'));
    EXPECT_NE(lines[2].find(" [WARNING] "), std::string::npos);
    EXPECT_EQ(body_of(lines[2]).rfind("fail to load libwv_no_such_library.so, ", 0), 0u);
    EXPECT_NE(lines[2].find("libwv_no_such_library.so: cannot open"), std::string::npos);
}

TEST_F(ElogMsg, InfoTextsPreparedThroughConversionSlots)
{
    global_elog_hook.cvt_to_local = to_local;
    global_elog_hook.cvt_from_local = from_local;
    // Mode 1 with the conversion hooks makes both in-use pointers refer to the rows' own buffers,
    // holding the GB18030 texts converted to UTF-8.
    elog_info_arr_init(1);
    for (const elog_info_item_t &row : elog_info_arr) {
        ASSERT_EQ(row.cn_in_use, row.buf_cn);
        ASSERT_EQ(row.tw_in_use, row.buf_tw);
        EXPECT_EQ(std::string(row.cn_in_use), gb_to_utf8(row.cn));
        EXPECT_EQ(std::string(row.tw_in_use), gb_to_utf8(row.tw));
    }
    // Mode 2 keeps the original Simplified text in use and points the Traditional one at a Big5
    // copy.
    elog_info_arr_init(2);
    for (const elog_info_item_t &row : elog_info_arr) {
        ASSERT_EQ(row.cn_in_use, row.cn);
        ASSERT_EQ(row.tw_in_use, row.buf_tw_big5);
        EXPECT_EQ(std::string(row.tw_in_use), iconv_text(gb_to_utf8(row.tw), "UTF-8", "BIG5"));
    }
    // Without the slots no converted text is used.
    global_elog_hook.cvt_to_local = nullptr;
    elog_info_arr_init(1);
    // Mode 1 without cvt_to_local leaves no Simplified text in use; mode 0 uses the original
    // Simplified text and no Traditional one. TearDown clears these pointers so later tests start
    // without them.
    EXPECT_EQ(elog_info_arr[0].cn_in_use, nullptr);
    elog_info_arr_init(0);
    EXPECT_EQ(elog_info_arr[0].cn_in_use, elog_info_arr[0].cn);
    EXPECT_EQ(elog_info_arr[0].tw_in_use, nullptr);
}

TEST_F(ElogMsg, ChineseTextReplacesEnglishWhenCountsAgree)
{
    enable();
    ASSERT_EQ(elog_sel_arr_create(), EC_SUCCESS);
    global_elog_hook.cvt_to_local = to_local;
    elog_info_arr_init(1);
    // The second argument picks the info row; row 0 takes three arguments like row 103, so the
    // Chinese text is used only once the language flag is 1.
    elog_st_report_cn(103, 0, 3, "BUF", 1, 2); // language flag 0: English
    elog_dll_set_elog_language_flag(1);
    elog_st_report_cn(103, 0, 3, "BUF", 1, 2);
    elog_st_report_cn(103, 1, 3, "BUF", 1, 2); // row 1 takes no argument
    // Rows -1 and 122 give no Chinese text, so the English format is used.
    elog_st_report_cn(103, -1, 3, "BUF", 1, 2);
    elog_st_report_cn(103, 122, 3, "BUF", 1, 2);
    elog_info_report(115, 0, 2, "semaphore released, id %d, value %d", 9, 1);
    // The counts differ from row 115's two arguments, so the English format is used; the same
    // happens for row 500, which does not exist, and for any call once the flag is back to 0.
    elog_info_report(115, 0, 1, "count %d differs", 9);
    elog_info_report(500, 0, 0, "no such row");
    elog_dll_set_elog_language_flag(0);
    elog_info_report(115, 0, 2, "semaphore released, id %d, value %d", 9, 1);
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 9u);
    const std::string en = "INI parameter BUF changed, the original value 1, new value 2";
    EXPECT_EQ(body_of(lines[0]), en);
    EXPECT_EQ(body_of(lines[1]), "INI参数BUF已修改，原值1，新值2");
    EXPECT_EQ(body_of(lines[2]), en);
    EXPECT_EQ(body_of(lines[3]), en);
    EXPECT_EQ(body_of(lines[4]), en);
    EXPECT_EQ(body_of(lines[5]), "释放信号量，标识9，值1");
    // The Chinese text keeps the INFO level the call asked for.
    EXPECT_NE(lines[5].find(" [INFO] "), std::string::npos);
    EXPECT_EQ(body_of(lines[6]), "count 9 differs");
    EXPECT_EQ(body_of(lines[7]), "no such row");
    EXPECT_EQ(body_of(lines[8]), "semaphore released, id 9, value 1");
}

TEST_F(ElogMsg, ChinesePrefixes)
{
    struct Case {
        int32_t traditional, mode;
        bool slots;
        std::string process, thread; // UTF-8 of what the prefix should hold
        const char *charset;         // the prefix's encoding
    };
    const Case cases[] = {
        {0, 0, true, "进程", "线程", "GB18030"}, {1, 0, true, "進程", "線程", "GB18030"},
        {0, 1, true, "进程", "线程", "UTF-8"},   {1, 1, true, "進程", "線程", "UTF-8"},
        {1, 3, true, "進程", "線程", "BIG5"},    {0, 1, false, "P", "T", "UTF-8"},
        {1, 3, false, "P", "T", "UTF-8"},        {0, 0, false, "进程", "线程", "GB18030"},
    };
    for (const Case &c : cases) {
        // Both prefixes are reset before each case, so a case whose conversion cannot happen shows
        // the plain "P" and "T".
        strcpy(elog_process_name_prefix, "P");
        strcpy(elog_thread_name_prefix, "T");
        global_elog_hook.cvt_to_local = c.slots ? to_local : nullptr;
        global_elog_hook.cvt_from_local = c.slots ? from_local : nullptr;
        // Mode 0 stores GB18030 text whether the hooks are set or not; mode 1 needs the hooks for
        // UTF-8, and mode 3 needs them for Big5.
        elog_set_header_prefix_cn(c.traditional, c.mode);
        EXPECT_EQ(iconv_text(elog_process_name_prefix, c.charset, "UTF-8"), c.process)
            << c.traditional << c.mode;
        EXPECT_EQ(iconv_text(elog_thread_name_prefix, c.charset, "UTF-8"), c.thread)
            << c.traditional << c.mode;
    }
    enable();
    global_elog_hook.cvt_to_local = to_local;
    elog_set_header_prefix_cn(0, 1);
    elog_report_ex(ELOG_INFO, "x");
    // The header puts the process prefix before the padded process number and the thread prefix
    // before the thread id.
    EXPECT_NE(read_log().find(" prog 进程0000000042 线程"), std::string::npos) << read_log();
}

int32_t exe_path_answer(char *path)
{
    static std::string answer;
    // Answers with WV_TEST_EXE; when it is unset or empty the hook returns 0, meaning no path.
    answer = getenv("WV_TEST_EXE") != nullptr ? getenv("WV_TEST_EXE") : "";
    if (answer.empty())
        return 0;
    strcpy(path, answer.c_str());
    return 1;
}

TEST_F(ElogMsg, VarInitAndSettings)
{
    // exe_path_answer is the ninth argument, the slot the library later asks for the executable's
    // path.
    elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       exe_path_answer, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
    EXPECT_EQ(global_elog_hook.exe_path, exe_path_answer);
    strcpy(global_elog_var.log_path, "..");
    strcpy(global_elog_var.listen_ip, " old");
    global_elog_var.single_file = 1;
    global_elog_var.thread_name_flag = 1;
    std::string exe = dir_.path() + "/bin/wvserver";
    setenv("WV_TEST_EXE", exe.c_str(), 1);
    std::string long_name(200, 'n');
    // Arguments as used here: enable, gdb flag, program, instance name, process number and a flag
    // for the history ring, which is 0 so the ring stays unprepared.
    elog_dll_var_init(1, 1, "wvwatcher", long_name.c_str(), 3128, 0);
    unsetenv("WV_TEST_EXE");
    const elog_var_t &v = global_elog_var;
    EXPECT_EQ(v.enable, 1u);
    EXPECT_EQ(v.gdb_flag, 1u);
    // Initialisation also clears thread_name_flag, single_file and listen_ip, whatever they held
    // before.
    EXPECT_EQ(v.thread_name_flag, 0u);
    EXPECT_EQ(v.single_file, 0u);
    EXPECT_EQ(v.process_number, 3128u);
    EXPECT_STREQ(v.program, "wvwatcher");
    // The 200-byte instance name is kept to its first 128 bytes.
    EXPECT_EQ(std::string(v.inst_name), std::string(128, 'n'));
    EXPECT_STREQ(v.listen_ip, "");
    // The log path is taken from the executable's path two levels up: "<dir>/bin/wvserver" gives
    // the temporary directory, replacing "..".
    EXPECT_EQ(std::string(elog_dll_get_log_path()), dir_.path());
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(elog_get_os_user_name(), pw->pw_name);
    EXPECT_NE(elog_sel_arr, nullptr);
    EXPECT_EQ(global_history_data.ready, 0u);

    // No answer from slot 8, or a parent too long for the field: the path stays.
    elog_set_log_path();
    EXPECT_EQ(std::string(elog_dll_get_log_path()), dir_.path());
    // The result here would be the 263-byte "/xxx…" part, too long for the field, so the earlier
    // path stays.
    std::string deep = "/" + std::string(262, 'x') + "/bin/exe";
    setenv("WV_TEST_EXE", deep.c_str(), 1);
    elog_set_log_path();
    unsetenv("WV_TEST_EXE");
    EXPECT_EQ(std::string(elog_dll_get_log_path()), dir_.path());
    setenv("WV_TEST_EXE", "/opt/wv/bin/wvserver", 1);
    elog_set_log_path();
    unsetenv("WV_TEST_EXE");
    // "/opt/wv/bin/wvserver" gives "/opt/wv", the same two levels up.
    EXPECT_STREQ(elog_dll_get_log_path(), "/opt/wv");

    elog_dll_set_inst_name("wvwatcher_DB1");
    EXPECT_STREQ(elog_dll_get_inst_name(), "wvwatcher_DB1");
    elog_dll_set_inst_name(nullptr);
    // A null name is ignored and the previous one kept.
    EXPECT_STREQ(elog_dll_get_inst_name(), "wvwatcher_DB1");
    elog_dll_set_gdb_flag(0);
    EXPECT_EQ(v.gdb_flag, 0u);
    elog_dll_set_elog_language_flag(1);
    EXPECT_EQ(v.language, 1u);
    elog_dll_set_ulock_inited(1);
    EXPECT_EQ(v.thread_name_flag, 1u);
    // Only called; no effect of it is checked.
    elog_record_user_ip();
}

TEST_F(ElogMsg, VarInitWithRing)
{
    // A last argument of 1 prepares the history ring: ready is set, elog_mutex_var_get returns it,
    // and it starts with 10,000 free entries.
    elog_dll_var_init(0, 0, "p", "i", 1, 1);
    EXPECT_EQ(global_history_data.ready, 1u);
    EXPECT_EQ(elog_mutex_var_get(), &global_history_data);
    EXPECT_EQ(global_history_data.n_free, 10000u);
}

TEST_F(ElogMsg, ListenAddresses)
{
    strcpy(global_elog_var.listen_ip, "");
    elog_listen_ip_init(nullptr);
    // Null and empty addresses are ignored; each accepted one is appended after a blank.
    elog_listen_ip_init("");
    EXPECT_STREQ(global_elog_var.listen_ip, "");
    elog_listen_ip_init("10.0.0.1");
    elog_listen_ip_init("::1");
    EXPECT_STREQ(global_elog_var.listen_ip, " 10.0.0.1 ::1");
    // The two lengths together must stay below 256.
    size_t have = strlen(global_elog_var.listen_ip);
    std::string fits(255 - have, 'a'), too_long(256 - have, 'b');
    elog_listen_ip_init(too_long.c_str());
    EXPECT_EQ(strlen(global_elog_var.listen_ip), have);
    elog_listen_ip_init(fits.c_str());
    EXPECT_EQ(std::string(global_elog_var.listen_ip), " 10.0.0.1 ::1 " + fits);
    // At 256 bytes any further address, even one byte long, is refused.
    elog_listen_ip_init("x");
    EXPECT_EQ(strlen(global_elog_var.listen_ip), 256u);
}

TEST_F(ElogMsg, WatchList)
{
    enable();
    elog_wverr_clear();
    int32_t *codes = nullptr;
    EXPECT_EQ(elog_wverr_set(-503, 1), 0);
    // Setting a code already listed adds no second entry.
    EXPECT_EQ(elog_wverr_set(-503, 1), 0);
    EXPECT_EQ(elog_wverr_arr_get(&codes), 1u);
    EXPECT_EQ(codes, g_elog_err.codes);
    for (int32_t c = 1; c < 10; c++)
        EXPECT_EQ(elog_wverr_set(-c, 1), 0);
    EXPECT_EQ(elog_wverr_arr_get(&codes), 10u);
    // The list holds at most ten codes; the eleventh is refused with EC_ELOG_ERR_MAX.
    EXPECT_EQ(elog_wverr_set(-99, 2), EC_ELOG_ERR_MAX);
    EXPECT_EQ(g_elog_err.mode, 2u); // the mode changes even when full
    // A null pointer may be passed when only the count is wanted.
    EXPECT_EQ(elog_wverr_arr_get(nullptr), 10u);

    elog_wverr_clear();
    EXPECT_EQ(elog_wverr_arr_get(&codes), 0u);
    elog_wverr_set(-1, 1);
    elog_wverr_set(-2, 1);
    elog_wverr_set(-3, 1);
    // Mode 0 removes a code, and the last entry moves into its slot, so -1, -2, -3 become -3, -2.
    EXPECT_EQ(elog_wverr_set(-1, 0), 0); // the last code takes its place
    ASSERT_EQ(elog_wverr_arr_get(&codes), 2u);
    EXPECT_EQ(codes[0], -3);
    EXPECT_EQ(codes[1], -2);
    EXPECT_EQ(elog_wverr_set(-77, 5), 0); // not listed: nothing changes
    EXPECT_EQ(elog_wverr_arr_get(&codes), 2u);

    // Only listed codes give a line: -5 writes nothing, and a null file name prints as empty.
    elog_try_report_wverr(-2, "dict.c", 120);
    elog_try_report_wverr(-5, "dict.c", 121);
    elog_try_report_wverr(-3, nullptr, 1);
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" [WARNING] "), std::string::npos);
    // elog_mode[1] shows that neither the removal nor the call with -77 changed the stored mode.
    EXPECT_EQ(body_of(lines[0]), "wverr, code[-2] file_name[dict.c : line 120], elog_mode[1]");
    EXPECT_EQ(body_of(lines[1]), "wverr, code[-3] file_name[ : line 1], elog_mode[1]");
}

} // namespace
