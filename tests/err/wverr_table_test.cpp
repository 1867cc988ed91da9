// The error catalogue's generated tables and the generator that makes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "err/wverr_table.h"
#include "wv_test.h"

namespace
{

// The codes each table must hold, as runs of consecutive codes. Kept here as
// a copy on purpose: the tables are checked against it, not against the data
// file they were made from.
const char kRanges0[] =
    "-8398..-8397, -8395, -6627..-6626, -6624..-6622, -3276..-3244, -3059..-3050, "
    "-3046..-3030, -3028..-2964, -2961..-2958, -2953, -2949..-2945, -2943..-2874, "
    "-2872..-2871, -2862..-2790, -2781..-2780, -2774..-2597, -2593..-2568, -2566..-2502, "
    "-2424..-2408, -2406..-2401, -2369..-2350, -2320..-2296, -2293..-2198, -2196, "
    "-2194..-2101, -2099..-2095, -2093..-2001, -1538..-1520, -1515..-1500, -997..-977, "
    "-975..-950, -916..-911, -909..-900, -871..-801, -768..-760, -744..-701, -660..-650, "
    "-615..-601, -569..-501, -200, -141..-133, -130..-101, -2..0, 100..119, 121..126, "
    "510..512, 601..603";
const char kRanges1[] =
    "-14903..-14901, -14647..-14629, -14626..-14622, -14620..-14584, -14582..-14556, "
    "-14550..-14549, -14547, -14545..-14542, -14540..-14539, -14536, -14534..-14533, "
    "-14531..-14530, -14528, -14516..-14510, -14507..-14502, -14009..-14000, "
    "-13308..-13305, -13219..-13209, -13204..-13200, -12112..-12100, -12001..-12000, "
    "-11221..-11220, -11217..-11200, -11094..-11087, -11085..-11057, -11055..-11000, "
    "-10035..-10030, -10012..-10000, -9904..-9900, -9807..-9801, -9729..-9707, "
    "-9705..-9701, -9607, -9605, -9565..-9556, -9553..-9511, -9509..-9501, -9451, "
    "-9436..-9430, -9426..-9401, -9316..-9314, -9310..-9308, -9130..-9101, -9008..-9001, "
    "-8750..-8701, -8506..-8441, -8439..-8435, -8433..-8401, -8399, -8396, -8394..-8381, "
    "-8379..-8308, -8306..-8304, -8302..-8294, -8292..-8265, -8262..-8238, -8236..-8223, "
    "-8221..-8205, -8203..-8201, -8147..-8140, -8138..-8131, -8129..-8128, -8126..-8122, "
    "-8120..-8108, -8106..-8069, -8067, -8060..-8010, -8008..-8001, -7324..-7321, "
    "-7304..-7300, -7221..-7220, -7218..-7214, -7211..-7208, -7206..-7202, -7200..-7182, "
    "-7180..-7039, -7036..-7000, -6950, -6928..-6918, -6916..-6914, -6912..-6900, "
    "-6864..-6811, -6809..-6803, -6801, -6631..-6628, -6621..-6601, -6542..-6540, -6532, "
    "-6529..-6500, -6415..-6411, -6409, -6407, -6405, -6403..-6401, -6181..-6180, "
    "-6176..-6101, -6037..-6031, -6029..-6001, -5735..-5687, -5685..-5673, -5671..-5501, "
    "-5411..-5401, -5322..-5301, -5206..-5201, -5045..-5001, -4909..-4900, -4810..-4805, "
    "-4803..-4801, -4755..-4751, -4706..-4702, -4602..-4579, -4577..-4571, -4569..-4538, "
    "-4536..-4501, -4130..-4000, -3962..-3921, -3919..-3882, -3880..-3800, -3741..-3722, "
    "-3720..-3701, -3612..-3601, -3559..-3556, -3554..-3501, -3470..-3467, -3465, "
    "-3463..-3462, -3459, -3457..-3456, -3450, -3448..-3401, -3334..-3332, -3330..-3301, "
    "-3243..-3201, -3136..-3101, -2963..-2962, -2957..-2954, -2952..-2950, -2944, -2873, "
    "-2870..-2863, -2295..-2294, 600, 605..611, 701..703";

// Expands a range list into single codes in the order written, so the list's order becomes the
// expected row order. Items are split at commas; an item is either "lo..hi" or one code, and
// std::stoi skips the blank after each comma. Example: "-2..0, 100" gives -2, -1, 0, 100.
std::vector<int32_t> expand_ranges(std::string_view text)
{
    std::vector<int32_t> codes;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        // With no comma left, the item runs to the end of the text.
        std::string item(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos
                                                                          : comma - pos));
        // Moves past the comma, or to the end so that the loop stops after the last item.
        pos = comma == std::string_view::npos ? text.size() : comma + 1;
        size_t dots = item.find("..");
        int32_t lo = std::stoi(item.substr(0, dots));
        // An item without ".." is a run of one code.
        int32_t hi = dots == std::string::npos ? lo : std::stoi(item.substr(dots + 2));
        // A reversed run would add no codes at all, so it is flagged here instead of going
        // unnoticed.
        EXPECT_LE(lo, hi) << item;
        for (int32_t c = lo; c <= hi; ++c) {
            codes.push_back(c);
        }
    }
    return codes;
}

// Pairs a generated row array with its length so that both tables can be walked the same way; the
// count comes from std::size on the array type.
struct Table {
    const wverr_row *rows;
    size_t count;
};

// Index t here is the same index t used for wverr_rows_t and kRanges t in the tests below.
const Table kTables[] = {
    {wverr_rows_0, std::size(wverr_rows_0)},
    {wverr_rows_1, std::size(wverr_rows_1)},
};

// Searches by linear scan, table 0 first, and returns the first row with the code, or nullptr when
// no table holds it. The first test checks that codes are unique, so at most one row can match.
const wverr_row *find_row(int32_t code)
{
    for (const Table &t : kTables) {
        for (size_t i = 0; i < t.count; ++i) {
            if (t.rows[i].code == code) {
                return &t.rows[i];
            }
        }
    }
    return nullptr;
}

// Number of "%s" in a text, or -1 when a '%' stands for anything else.
int count_args(const char *text)
{
    // Example: "[%s]tablespace [%s]MB" gives 2. "%%", "%d" and a '%' at the very end (p[1] is then
    // the terminator) all give -1.
    int n = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '%') {
            if (p[1] != 's') {
                return -1;
            }
            ++n;
            // Steps over the 's' as well, so a "%s" is never looked at twice.
            ++p;
        }
    }
    return n;
}

TEST(ErrTable, HoldsExactlyTheCatalogueCodesInOrder)
{
    // The array bounds fixed by the generator must match these counts.
    EXPECT_EQ(std::size(wverr_rows_0), 1308u);
    EXPECT_EQ(std::size(wverr_rows_1), 2500u);

    const std::vector<int32_t> want[] = {expand_ranges(kRanges0), expand_ranges(kRanges1)};
    EXPECT_EQ(want[0].size(), 1308u);
    EXPECT_EQ(want[1].size(), 2500u);
    // One set across both tables, so a code that stands in table 0 and in table 1 is also caught.
    std::set<int32_t> seen;
    for (int t = 0; t < 2; ++t) {
        // ASSERT, not EXPECT: a length mismatch would otherwise index want[t] past its end in the
        // loop below.
        ASSERT_EQ(kTables[t].count, want[t].size());
        for (size_t i = 0; i < kTables[t].count; ++i) {
            int32_t code = kTables[t].rows[i].code;
            // Row i is compared with the i-th expanded code. Because the range lists ascend, each
            // table must also be in ascending code order.
            EXPECT_EQ(code, want[t][i]) << "table " << t << " row " << i;
            EXPECT_TRUE(seen.insert(code).second) << "code " << code << " stands twice";
        }
    }
    // 1308 + 2500 = 3808, so every code stands exactly once over both tables.
    EXPECT_EQ(seen.size(), 3808u);
}

TEST(ErrTable, ArgumentCountMatchesEveryText)
{
    for (const Table &t : kTables) {
        for (size_t i = 0; i < t.count; ++i) {
            const wverr_row &r = t.rows[i];
            SCOPED_TRACE("code " + std::to_string(r.code));
            // Every row carries five texts: English, the two Chinese forms in UTF-8, and the same
            // two forms in GB18030.
            const char *texts[] = {r.en, r.zh_utf8, r.tw_utf8, r.zh_gb, r.tw_gb};
            for (const char *text : texts) {
                ASSERT_NE(text, nullptr);
                EXPECT_NE(text[0], '\0');
                // Every form must carry exactly as many "%s" as the row's argument count. A stray
                // '%' gives -1 and therefore fails this check.
                EXPECT_EQ(count_args(text), r.nargs) << text;
            }
            for (const char *p = r.en; *p != '\0'; ++p) {
                // char is compared as signed here, so a byte of 0x80 or more is negative and fails
                // the lower bound as well.
                EXPECT_TRUE(*p >= 0x20 && *p < 0x7F) << "English text not plain ASCII";
            }
        }
    }
}

TEST(ErrTable, NamedRowsCarryTheirTexts)
{
    struct Case {
        int32_t code;
        int32_t nargs;
        const char *en;
    };
    const Case cases[] = {
        {0, 0, "Success"},
        {-1, 0, "Fail"},
        {-2, 0, "Undefined exception"},
        {100, 0, "Empty result"},
        {101, 0, "String truncated"},
        {-109, 0, "DB version mismatch"},
        {-503, 0, "Server is out of memory"},
        {-543, 0, "Internal error occurred during execution"},
        {-560, 2, "Out of space limit of [%s]tablespace [%s]MB"},
        {-2130, 2, "Invalid column name [%s].[%s]"},
        {-3503, 0, "Invalid procedure parameter"},
        {-3878, 0, "Maximum number of errors which generate elog exceeded"},
        {-4751, 0, "A data error occurred during compression or uncompression"},
        {-4752, 0, "Failed to initialize compression or uncompression"},
        {-4753, 0, "Failed to deinitialize compression or uncompression"},
        {-4754, 0, "ZLIB version of the third-party library mismatch"},
        {-5402, 0, "Mismatch of parameters and values"},
        {-6108, 0, "String truncated"},
        {-7124, 0, "wvcvt.dll/libwvcvt.so is missing"},
        {-8021, 0, "Fail to load compression component"},
        {-8067, 0, "notify stop process while backup or restore"},
        {610, 0, "backup or restore subprocess is executing"},
        {-10000, 1, "The third_party MM initialize failed,CODE [%s]"},
        {-14009, 0, "Check VOTE DISK failed"},
        // Texts quoted by other subsystems, kept exactly (trailing blank,
        // full stop and all).
        {-6135, 0, "hour must be between 0 .. 23 "},
        {-13210, 0, "WCR disk check failed."},
        {-6859, 2, "The mode [%s]'s configuration item [%s] is invalid"},
    };
    // ASSERT on a missing row stops the test before r is dereferenced.
    for (const Case &c : cases) {
        const wverr_row *r = find_row(c.code);
        ASSERT_NE(r, nullptr) << c.code;
        EXPECT_EQ(r->nargs, c.nargs) << c.code;
        EXPECT_STREQ(r->en, c.en) << c.code;
    }
}

TEST(ErrTable, ChineseTextsSurviveTheLiteralForm)
{
    struct Case {
        int32_t code;
        const char *zh;
        const char *tw;
    };
    // 100 and 125 carry the server-warning texts; in -6133 a digit follows a
    // multi-byte character, which the generated literal must keep apart from
    // the preceding hex escape.
    const Case cases[] = {
        {100, "空结果集", "空結果集"},
        {125, "创建的对象带有编译错误", "創建的對象帶有編譯錯誤"},
        {-6133, "月份必须介于1和12之间", "月份必須介於1和12之間"},
        {-503, "服务器内存不足", "服務器內存不足"},
    };
    for (const Case &c : cases) {
        const wverr_row *r = find_row(c.code);
        ASSERT_NE(r, nullptr) << c.code;
        EXPECT_STREQ(r->zh_utf8, c.zh) << c.code;
        EXPECT_STREQ(r->tw_utf8, c.tw) << c.code;
    }
}

// Converts one GB18030 text to UTF-8 through a converter that is reused across calls. The output
// buffer is twice the input plus 16 bytes: a two-byte GB18030 character grows to at most three
// UTF-8 bytes, and a four-byte one stays at four.
std::string gb18030_to_utf8(iconv_t cd, const char *text)
{
    // Resets the converter's shift state so that a failed earlier call cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(text);
    std::string out(in.size() * 2 + 16, '\0');
    char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    // Conversion fails, or leaves input unconverted, on an invalid sequence. The returned marker
    // never equals a real text, so the caller's comparison fails and shows it.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
        return "<not GB18030>";
    }
    // ol holds the unused space; cutting it off leaves just the converted bytes.
    out.resize(out.size() - ol);
    return out;
}

TEST(ErrTable, GbTextsDecodeToTheUtf8Texts)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    // iconv_open reports failure as (iconv_t)-1.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (const Table &t : kTables) {
        for (size_t i = 0; i < t.count; ++i) {
            const wverr_row &r = t.rows[i];
            EXPECT_EQ(gb18030_to_utf8(cd, r.zh_gb), r.zh_utf8) << r.code;
            EXPECT_EQ(gb18030_to_utf8(cd, r.tw_gb), r.tw_utf8) << r.code;
        }
    }
    iconv_close(cd);
}

// Runs the generator with its error output sent to a file; the exit status.
int run_generator(const std::string &in, const std::string &out, const std::string &err_path)
{
#ifdef WV_GEN_ERRCAT_PATH
    // The child points its stderr (descriptor 2) at err_path and replaces itself with the
    // generator, passing the input and output paths. _exit(127) leaves without running the parent
    // process's exit handlers when the open, the dup2 or the exec fails.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) {
            _exit(127);
        }
        execl(WV_GEN_ERRCAT_PATH, "gen_errcat", in.c_str(), out.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    // -1 means the fork failed, the wait failed, or the child ended without a normal exit, for
    // example by a signal. Otherwise the generator's exit status is returned.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#else
    (void)in;
    (void)out;
    (void)err_path;
    // Without a built generator every call reports -1; the tests that use it skip before calling.
    return -1;
#endif
}

#ifdef WV_GEN_ERRCAT_PATH
// With the generator built the macro expands to nothing and the test runs.
#define SKIP_WITHOUT_GENERATOR()
#else
#define SKIP_WITHOUT_GENERATOR() GTEST_SKIP() << "generator not built (WV_BUILD_TOOLS off)"
#endif

TEST(GenErrcat, ReproducesTheCommittedTable)
{
    SKIP_WITHOUT_GENERATOR();
    wvtest::TempDir dir;
    const std::string src = wvtest::source_dir();
    // Regenerates the table from the catalogue data into a temporary directory, leaving the
    // committed file untouched.
    int rc = run_generator(src + "/src/err/wverr_catalogue.tsv", dir.file("wverr_table.cpp"),
                           dir.file("stderr"));
    // On failure, the generator's error output is printed.
    ASSERT_EQ(rc, 0) << wvtest::read_file(dir.file("stderr"));
    std::string fresh = wvtest::read_file(dir.file("wverr_table.cpp"));
    std::string committed = wvtest::read_file(src + "/src/err/wverr_table.cpp");
    // An empty committed file would compare equal to an empty generated one, so this check is made
    // first.
    ASSERT_FALSE(committed.empty());
    // Not EXPECT_EQ on the whole text: a failure would print almost a megabyte.
    EXPECT_TRUE(fresh == committed)
        << "src/err/wverr_table.cpp is stale: regenerate it (target gen_errcat_update)";
}

TEST(GenErrcat, EscapesTextsIntoPlainAsciiLiterals)
{
    SKIP_WITHOUT_GENERATOR();
    wvtest::TempDir dir;
    ASSERT_TRUE(wvtest::write_file(dir.file("in.tsv"),
                                   "# comment\n"
                                   "\n"
                                   "-5\t1\t1\tSay \"%s\" \\ ok?\?=\t甲1%s\t乙a%s\n"
                                   "7\t0\t0\tPlain\t丙\t丁\n"));
    ASSERT_EQ(run_generator(dir.file("in.tsv"), dir.file("out.cpp"), dir.file("stderr")), 0)
        << wvtest::read_file(dir.file("stderr"));
    std::string out = wvtest::read_file(dir.file("out.cpp"));
    // Row 7 names table 0 and row -5 names table 1, so each table comes out with a bound of 1.
    EXPECT_NE(out.find("const wverr_row wverr_rows_0[1] = {\n    {7, 0, "), std::string::npos);
    EXPECT_NE(out.find("const wverr_row wverr_rows_1[1] = {\n    {-5, 1, "), std::string::npos);
    // Quote, backslash and '?' escaped; a hex digit after a hex escape opens
    // a new literal piece (UTF-8 and GB18030 forms alike).
    EXPECT_NE(out.find("\"Say \\\"%s\\\" \\\\ ok\\?\\?=\""), std::string::npos) << out;
    // '1' is a hex digit: written straight after "\xb2" it would extend that escape, so the
    // generator closes the literal and starts a new one.
    EXPECT_NE(out.find("\"\\xe7\\x94\\xb2\" \"1%s\""), std::string::npos) << out;
    // 'a' is a hex digit too.
    EXPECT_NE(out.find("\"\\xe4\\xb9\\x99\" \"a%s\""), std::string::npos) << out;
    // The GB18030 form of the same text is split the same way.
    EXPECT_NE(out.find("\"\\xbc\\xd7\" \"1%s\""), std::string::npos) << out;
    // Breaks after the first bad byte so that a failure reports once instead of once per byte.
    for (unsigned char c : out) {
        EXPECT_LT(c, 0x80) << "generated source must be plain ASCII";
        if (c >= 0x80) {
            break;
        }
    }
}

TEST(GenErrcat, RefusesFaultyDataAndWritesNothing)
{
    SKIP_WITHOUT_GENERATOR();
    struct Case {
        const char *name;
        std::string text;
        const char *message;
    };
    // A valid row for table 1. It keeps table 1 from being empty, so that only the fault under
    // test can make the run fail.
    const std::string ok1 = "9\t1\t0\tB\t乙\t乙\n";
    const Case cases[] = {
        {"too few fields", "1\t0\t0\tA\t甲\n" + ok1, "expected 6 tab-separated fields, found 5"},
        {"code not a number", "1x\t0\t0\tA\t甲\t甲\n" + ok1, "code is not"},
        {"code beyond int32", "2147483648\t0\t0\tA\t甲\t甲\n", "code is not"},
        {"unknown table", "1\t2\t0\tA\t甲\t甲\n" + ok1, "table must be 0 or 1"},
        {"count and text disagree", "1\t0\t1\tA %s\t甲\t甲\n" + ok1,
         "Simplified-Chinese text has 0 \"%s\", argument count says 1"},
        {"other conversion", "1\t0\t0\tA %d\t甲\t甲\n" + ok1, "'%' not followed by 's'"},
        {"trailing percent", "1\t0\t0\tA %\t甲\t甲\n" + ok1, "'%' not followed by 's'"},
        {"English not ASCII", "1\t0\t0\tAé\t甲\t甲\n" + ok1, "English text must be ASCII"},
        {"broken UTF-8", "1\t0\t0\tA\t\xe7\x94\t甲\n" + ok1, "not valid UTF-8"},
        {"encoded surrogate", "1\t0\t0\tA\t\xed\xa0\x80\t甲\n" + ok1, "not valid UTF-8"},
        {"empty text", "1\t0\t0\tA\t\t甲\n" + ok1, "empty text"},
        {"carriage return", "1\t0\t0\tA\t甲\t甲\r\n" + ok1, "control character"},
        {"code twice", "1\t0\t0\tA\t甲\t甲\n1\t1\t0\tB\t乙\t乙\n", "code 1 given twice"},
        {"descending codes", "9\t0\t0\tA\t甲\t甲\n1\t1\t0\tB\t乙\t乙\n", "out of ascending order"},
        {"empty table", "1\t0\t0\tA\t甲\t甲\n", "table 1 has no rows"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wvtest::TempDir dir;
        ASSERT_TRUE(wvtest::write_file(dir.file("in.tsv"), c.text));
        // Faulty data must end with exit status 1.
        EXPECT_EQ(run_generator(dir.file("in.tsv"), dir.file("out.cpp"), dir.file("stderr")), 1);
        std::string err = wvtest::read_file(dir.file("stderr"));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // access returning -1 means no output file was created, not even a partial one.
        EXPECT_EQ(access(dir.file("out.cpp").c_str(), F_OK), -1) << "output written";
    }
}

TEST(GenErrcat, ReportsUnreadableInput)
{
    SKIP_WITHOUT_GENERATOR();
    wvtest::TempDir dir;
    // An input that cannot be read gives status 2, distinct from the 1 for faulty data.
    EXPECT_EQ(run_generator(dir.file("missing.tsv"), dir.file("out.cpp"), dir.file("stderr")), 2);
    EXPECT_NE(wvtest::read_file(dir.file("stderr")).find("cannot read"), std::string::npos);
}

} // namespace

#undef SKIP_WITHOUT_GENERATOR
