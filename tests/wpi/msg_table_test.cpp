// The message tables: the committed source and names header against their data
// file, every row in every language and client code page against the C
// library's iconv, and codes without a row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wpi/core/diag.h"
#include "wpi/core/wpi_msg.h"
#include "wv/wpi_err.h"
#include "wv/wv_codepage.h"
#include "wv_iconv.h"
#include "wv_test.h"

namespace msg_table_test
{
namespace
{

// Writes the tables to dir/out.cpp and the names to dir/out.h.
int run_generator(const std::string &in, const wvtest::TempDir &dir)
{
    const std::string out = dir.file("out.cpp");
    const std::string names = dir.file("out.h");
    const std::string err_path = dir.file("stderr");
#ifdef WV_GEN_WPIMSG_PATH
    // The child sends its standard error to dir/stderr so a failing test can print the generator's
    // message. Exit code 127 marks a child that could not open that file or could not start the
    // generator.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) {
            _exit(127);
        }
        execl(WV_GEN_WPIMSG_PATH, "gen_wpimsg", in.c_str(), out.c_str(), names.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal all return -1. The callers
    // compare the result with 0 or 1, so none of these can pass as the generator's own result.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#else
    (void)in;
    (void)out;
    (void)names;
    (void)err_path;
    // Without a built generator every call returns -1. Each test that runs the generator calls
    // SKIP_WITHOUT_GENERATOR first, so this value is never checked as a result.
    return -1;
#endif
}

#ifdef WV_GEN_WPIMSG_PATH
// With the generator built, the macro expands to nothing and the test runs in full.
#define SKIP_WITHOUT_GENERATOR()
#else
#define SKIP_WITHOUT_GENERATOR() GTEST_SKIP() << "generator not built (WV_BUILD_TOOLS off)"
#endif

// Regenerates both outputs from the committed data file and requires them to match the committed
// source and names header byte for byte.
TEST(GenWpimsg, ReproducesTheCommittedTables)
{
    SKIP_WITHOUT_GENERATOR();
    wvtest::TempDir dir;
    const std::string src = wvtest::source_dir();
    int rc = run_generator(src + "/src/wpi/core/wpi_msg.tsv", dir);
    // On a nonzero exit the generator's captured standard error becomes the failure message.
    ASSERT_EQ(rc, 0) << wvtest::read_file(dir.file("stderr"));
    const struct {
        const char *fresh, *committed;
    } outputs[] = {{"out.cpp", "src/wpi/core/wpi_msg_table.cpp"},
                   {"out.h", "include/wv/wpi_err.h"}};
    for (const auto &o : outputs) {
        std::string fresh = wvtest::read_file(dir.file(o.fresh));
        std::string committed = wvtest::read_file(src + "/" + o.committed);
        // An empty read stops the test here rather than letting an empty fresh output compare
        // equal to an empty committed text.
        ASSERT_FALSE(committed.empty()) << o.committed;
        // EXPECT_TRUE keeps the failure message to the file name and the hint instead of printing
        // both whole texts.
        EXPECT_TRUE(fresh == committed)
            << o.committed << " is stale: regenerate it (target gen_wpimsg_update)";
    }
}

// The names the callers use stand for the codes of the rows they name.
TEST(GenWpimsg, NamesStandForTheirRows)
{
    const struct {
        int32_t code;
        const char *en;
    } cases[] = {
        {WPI_ERR_GENERAL, "General error"},
        {WPI_ERR_OUT_OF_MEMORY, "Out of memory"},
        {WPI_ERR_INVALID_PARAMETER, "Invalid parameter value"},
        {WPI_ERR_CONNECTION_IN_USE, "Connection in use"},
        {WPI_ERR_FUNCTION_SEQUENCE, "Invalid function sequence"},
        {WPI_ERR_INVALID_MSG, "Invalid comm message"},
        {WPI_ERR_SSL_NOT_YET_VALID, "The peer SSL cert not yet valid"},
    };
    for (const auto &c : cases) {
        // ASSERT_NE ends this case before row is dereferenced when a name maps to a code with no
        // row.
        const wpi_msg_row *row = wpi_msg_row_of_code(c.code);
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_STREQ(row->en, c.en);
    }
}

// A small valid file: the generator demands every row of every table, so the
// faults are planted into a copy of the real data.
std::string real_data()
{
    return wvtest::read_file(std::string(wvtest::source_dir()) + "/src/wpi/core/wpi_msg.tsv");
}

// Only the first match is replaced. If the text is absent, the string comes back unchanged, and
// the generator then sees valid data; that case fails on the exit code rather than passing
// quietly.
std::string replace_once(std::string s, const std::string &from, const std::string &to)
{
    size_t p = s.find(from);
    if (p != std::string::npos) {
        s.replace(p, from.size(), to);
    }
    return s;
}

// Each case plants one fault in a copy of the real data. The generator must exit with 1, print the
// given message, and create neither output file. For example, the svr table spans codes 100 to
// 126, so removing its code 126 row leaves 26 of the 27 rows it needs.
TEST(GenWpimsg, RefusesFaultyDataAndWritesNothing)
{
    SKIP_WITHOUT_GENERATOR();
    const std::string data = real_data();
    ASSERT_FALSE(data.empty());
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    } cases[] = {
        {"gap in codes", replace_once(data, "err\t-70001\t", "err\t-70002\t"),
         "code -70002 where the table's next row is -70001"},
        {"row missing",
         replace_once(data, "svr\t126\t\tSkip some corrupt pages\t跳过部分损坏页\t跳過部分損壞頁\n",
                      ""),
         "table svr has 26 rows, needs 27"},
        {"unknown table", data + "foo\t1\t\ta\tb\tc\n", "unknown table \"foo\""},
        {"percent in a plain row", replace_once(data, "\tGeneral error\t", "\tGeneral %s\t"),
         "'%' in a text that is not a format"},
        {"format without port",
         replace_once(data, "Server[%s:%d]:mode is normal, state is open",
                      "Server[%s]:mode is normal, state is open"),
         "a format row needs"},
        {"no Big5 form", replace_once(data, "\t一般錯誤\n", "\t一般錯誤€\n"),
         "Traditional-Chinese text has no Big5 form"},
        {"English not ASCII", replace_once(data, "\tGeneral error\t", "\tGénéral\t"),
         "English text must be ASCII"},
        {"half-empty row", replace_once(data, "\tSuccess\t", "\t\t"),
         "empty text in a row that is not reserved"},
        {"five fields", replace_once(data, "\tSuccess\t操作成功\t操作成功", "\tSuccess\t操作成功"),
         "expected 6 tab-separated fields, found 5"},
        {"name missing", replace_once(data, "\tWPI_ERR_GENERAL\t", "\t\t"),
         "name \"\" is not WPI_ERR_ and upper-case words"},
        {"name in lower case", replace_once(data, "\tWPI_ERR_GENERAL\t", "\tWPI_ERR_general\t"),
         "name \"WPI_ERR_general\" is not"},
        {"name without its prefix", replace_once(data, "\tWPI_ERR_GENERAL\t", "\tGENERAL\t"),
         "name \"GENERAL\" is not"},
        {"name given twice",
         replace_once(data, "\tWPI_ERR_INVALID_DATA_BUFFER\t", "\tWPI_ERR_GENERAL\t"),
         "name WPI_ERR_GENERAL is given twice"},
        {"name on a warning", replace_once(data, "70000\t\tSuccess", "70000\tWPI_ERR_OK\tSuccess"),
         "table warn has no names"},
        {"comment end in a text", replace_once(data, "\tGeneral error\t", "\tGeneral */ error\t"),
         "English text holds \"*/\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wvtest::TempDir dir;
        ASSERT_TRUE(wvtest::write_file(dir.file("in.tsv"), c.text));
        // Requiring exactly 1 separates a refusal from -1 (the run itself failed) and from 127
        // (the child could not start).
        EXPECT_EQ(run_generator(dir.file("in.tsv"), dir), 1);
        std::string err = wvtest::read_file(dir.file("stderr"));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // access returns -1 when the file does not exist, which shows that a refusal leaves no
        // partial output behind.
        EXPECT_EQ(access(dir.file("out.cpp").c_str(), F_OK), -1);
        EXPECT_EQ(access(dir.file("out.h").c_str(), F_OK), -1);
    }
}

// ---- Every row against iconv ----------------------------------------------

struct TableRef {
    // Describes one table for the row walk: the code of row r is first_code + r * step. For
    // example, err row 19 is -70000 + 19 * -1 = -70019.
    const char *name;
    const wpi_msg_row *rows;
    int n;
    int32_t first_code;
    int32_t step;
};

// The stat table is not walked by code here. It is checked only against the data file in
// MatchTheDataFileAndRoundTripThroughBig5.
const TableRef kTables[] = {
    {"wpi_err_info", wpi_err_info, WPI_ERR_INFO_ROWS, -70000, -1},
    {"wpi_warn_info", wpi_warn_info, WPI_WARN_INFO_ROWS, 70000, 1},
    {"svr_warn_info", svr_warn_info, SVR_WARN_INFO_ROWS, 100, 1},
};

// The rows keep their Chinese texts as GB18030 bytes, so comparing them with UTF-8 text needs this
// conversion first.
std::string utf8_of_gb(const char *gb)
{
    return wvtest::iconv_text("UTF-8", "GB18030", gb);
}

// The text a record gets for a code without a text of its own.
std::string record_text(int32_t code, int32_t language, int32_t local_code)
{
    wpi_diag area;
    wpi_init_diag(&area, 3, nullptr);
    wpi_diag_add_rec(&area, code, -1, -1, nullptr, language, local_code);
    std::string text = area.rec_count == 1 ? area.first_rec.text : "<no record>";
    wpi_deinit_diag(&area);
    return text;
}

// Simplified Chinese is returned as stored, unless the client is UTF-8. Traditional Chinese goes
// GB18030 to UTF-8, then to BIG5-HKSCS for every code page other than UTF-8, GB18030 and GBK
// included. Any other language, 7 among them, gets the English text.
std::string expected(const wpi_msg_row &row, int32_t language, int32_t local_code)
{
    if (language == WPI_LANG_CN) {
        return local_code == PG_UTF8 ? utf8_of_gb(row.zh) : std::string(row.zh);
    }
    if (language == WPI_LANG_CNT_HK) {
        std::string utf = utf8_of_gb(row.tw);
        return local_code == PG_UTF8 ? utf : wvtest::iconv_text("BIG5-HKSCS", "UTF-8", utf);
    }
    return row.en;
}

TEST(MessageTables, EveryRowInEveryLanguageAndCodePage)
{
    // The value 7 is none of the named languages, so expected gives it the English text.
    const int32_t languages[] = {WPI_LANG_CN, WPI_LANG_EN, WPI_LANG_CNT_HK, 7};
    const int32_t code_pages[] = {PG_UTF8, PG_GB18030, PG_GBK, PG_BIG5};
    for (const TableRef &t : kTables) {
        for (int r = 0; r < t.n; ++r) {
            // For example, warn row 15 is 70000 + 15 * 1 = code 70015.
            int32_t code = t.first_code + r * t.step;
            for (int32_t lang : languages) {
                for (int32_t cp : code_pages) {
                    std::string want = expected(t.rows[r], lang, cp);
                    ASSERT_EQ(want.find("<"), std::string::npos) << t.name << " row " << r;
                    // A reserved row has no text: the record takes the
                    // catalogue's or one naming the code, never none.
                    if (want.empty()) {
                        EXPECT_NE(record_text(code, lang, cp), "")
                            << t.name << " code " << code << " language " << lang;
                        continue;
                    }
                    EXPECT_EQ(record_text(code, lang, cp), want)
                        << t.name << " code " << code << " language " << lang << " cp " << cp;
                }
            }
        }
    }
}

// The tables hold what the data file says, and each Traditional text has a
// lossless Big5 form in the library's own code page as well.
TEST(MessageTables, MatchTheDataFileAndRoundTripThroughBig5)
{
    // Walks the data file line by line and keeps a separate counter for each table. The n-th line
    // of a table is therefore checked against element n of its array, so the file order must match
    // the array order.
    std::string data = real_data();
    ASSERT_FALSE(data.empty());
    const std::pair<const char *, const wpi_msg_row *> by_key[] = {{"err", wpi_err_info},
                                                                   {"warn", wpi_warn_info},
                                                                   {"svr", svr_warn_info},
                                                                   {"stat", wpi_svr_md_stat}};
    int rows = 0;
    size_t pos = 0;
    int index[4] = {0, 0, 0, 0};
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        std::string line = data.substr(pos, nl - pos);
        // A last line without a newline gives npos. substr then takes the rest of the data, and
        // pos moves to the end, which ends the loop.
        pos = nl == std::string::npos ? data.size() : nl + 1;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> f;
        size_t s = 0;
        for (;;) {
            size_t tab = line.find('\t', s);
            // Empty fields are kept: "a\t\tb" gives three fields, so a reserved row with empty
            // texts still counts six.
            f.push_back(line.substr(s, tab - s));
            if (tab == std::string::npos) {
                break;
            }
            s = tab + 1;
        }
        // Table, code, name, then the English, Simplified and Traditional texts.
        ASSERT_EQ(f.size(), 6u) << line;
        int k = 0;
        while (k < 4 && f[0] != by_key[k].first) {
            ++k;
        }
        ASSERT_LT(k, 4) << line;
        const wpi_msg_row &row = by_key[k].second[index[k]++];
        EXPECT_EQ(row.en, f[3]);
        EXPECT_EQ(utf8_of_gb(row.zh), f[4]);
        EXPECT_EQ(utf8_of_gb(row.tw), f[5]);
        // Through the library's converter: UTF-8 to Big5 and back is lossless.
        char big5[512];
        char back[512];
        int64_t n = 0;
        int64_t m = 0;
        // n receives the Big5 byte count, which bounds the conversion back to UTF-8.
        ASSERT_EQ(wv_UtfToLocal(f[5].data(), int64_t(f[5].size()), PG_BIG5, big5, sizeof big5,
                                nullptr, nullptr, &n),
                  0);
        ASSERT_EQ(wv_LocalToUtf(big5, n, PG_BIG5, back, sizeof back, nullptr, nullptr, &m), 0);
        EXPECT_EQ(std::string(back, size_t(m)), f[5]) << line;
        ++rows;
    }
    // The row total also catches rows in the arrays that the data file lacks, which the per-line
    // walk cannot see.
    EXPECT_EQ(rows,
              WPI_ERR_INFO_ROWS + WPI_WARN_INFO_ROWS + SVR_WARN_INFO_ROWS + WPI_SVR_MD_STAT_ROWS);
}

TEST(MessageTables, NamedRows)
{
    EXPECT_STREQ(record_text(-70117, WPI_LANG_EN, PG_UTF8).c_str(),
                 "The peer SSL cert not yet valid");
    EXPECT_STREQ(record_text(-70019, WPI_LANG_EN, PG_UTF8).c_str(),
                 "Network communication failure");
    EXPECT_EQ(record_text(-70019, WPI_LANG_CN, PG_UTF8), "网络通信失败");
    // A Traditional text requested with a GB18030 client comes back in Big5, as in expected.
    EXPECT_EQ(record_text(-70019, WPI_LANG_CNT_HK, PG_GB18030), wvtest::big5("網絡通信失敗"));
    EXPECT_EQ(record_text(-70000, WPI_LANG_CN, PG_UTF8), "一般错误");
    EXPECT_EQ(record_text(-70096, WPI_LANG_CNT_HK, PG_UTF8), "無效的用户名或者密碼");
    EXPECT_EQ(record_text(-70043, WPI_LANG_EN, PG_UTF8), "Ivalid descriptor type");
    // Code 116 is a reserved row with no text, yet the record still gets a text.
    EXPECT_NE(record_text(116, WPI_LANG_CN, PG_UTF8), ""); // a reserved row
    EXPECT_EQ(record_text(112, WPI_LANG_EN, PG_UTF8), "Not intergrated UTF8 charactor");
}

// Codes without a row of these tables nor of the runtime's catalogue give
// a record a text that names the code (no record goes without a text), and
// read nothing outside the tables (the sanitizer tree proves the second
// half).
TEST(MessageTables, CodesWithoutARowGiveATextNamingThem)
{
    // Codes just outside each table: 99 and 127 sit on either side of svr's 100 to 126, and 69999
    // and 70016 on either side of warn's 70000 to 70015. -69999 and -70118 sit on either side of
    // err's -70000 to -70117. The list adds zero and the extremes of int32_t.
    const int32_t codes[] = {0,     -1,    99,    127,       69999,     -70118,      -69999,
                             70016, 70100, -6000, INT32_MIN, INT32_MAX, -70000 - 118};
    for (int32_t code : codes) {
        EXPECT_EQ(wpi_msg_row_of_code(code), nullptr) << code;
        // -1 has a row of the runtime's catalogue, which a record falls back to.
        if (code == -1)
            continue;
        // The sign picks the word: -70118 gives "Error code -70118", 127 gives "Warning code 127",
        // and 0 gives "Result code 0".
        const std::string named = std::string(code < 0   ? "Error"
                                              : code > 0 ? "Warning"
                                                         : "Result") +
                                  " code " + std::to_string(code);
        // The named text is the same in every language and code page, so no conversion shows up
        // here.
        for (int32_t lang : {0, 1, 2}) {
            for (int32_t cp : {PG_UTF8, PG_GB18030}) {
                EXPECT_EQ(record_text(code, lang, cp), named) << code;
            }
        }
    }
    EXPECT_EQ(record_text(-1, WPI_LANG_EN, PG_UTF8), "Fail");
    // An err row's index is -70000 - code, so -70117 maps to row 117; svr row 26 is 126 - 100.
    EXPECT_EQ(wpi_msg_row_of_code(-70117), &wpi_err_info[117]);
    EXPECT_EQ(wpi_msg_row_of_code(70015), &wpi_warn_info[15]);
    EXPECT_EQ(wpi_msg_row_of_code(126), &svr_warn_info[26]);
    EXPECT_EQ(wpi_msg_row_of_code(100), &svr_warn_info[0]);
}

// wpi_error_msg_build writes at most output_size bytes, cut between
// characters in every form.
TEST(MessageTables, ErrorMsgBuildCutsBetweenCharacters)
{
    // Row 19 of the err table is code -70019.
    const char *zh = wpi_err_info[19].zh; // 网络通信失败
    const char *tw = wpi_err_info[19].tw;
    const char *en = wpi_err_info[19].en;
    struct Case {
        int32_t lang, cp;
        std::string full;
        int unit; // bytes per character of the result (ASCII: 1)
    } cases[] = {
        {0, PG_UTF8, "网络通信失败", 3},
        {0, PG_GB18030, wvtest::gb("网络通信失败"), 2},
        {2, PG_UTF8, "網絡通信失敗", 3},
        {2, PG_GB18030, wvtest::big5("網絡通信失敗"), 2},
        {2, PG_BIG5, wvtest::big5("網絡通信失敗"), 2},
        {1, PG_UTF8, "Network communication failure", 1},
    };
    for (const Case &c : cases) {
        // Sizes run from 1 to two bytes past the full text, so a one-byte buffer, an exact fit and
        // larger buffers are all covered.
        for (int64_t size = 1; size <= int64_t(c.full.size()) + 2; ++size) {
            SCOPED_TRACE(testing::Message()
                         << "lang " << c.lang << " cp " << c.cp << " size " << size);
            // Eight guard bytes of 0x7f follow the buffer, so any write past size would change
            // them.
            std::string out(size_t(size) + 8, '\x7f');
            EXPECT_EQ(wpi_error_msg_build_ex(c.lang, c.cp, zh, tw, en, out.data(), size), 0);
            // One byte of size stays for the terminator, and the rest is rounded down to whole
            // characters. For UTF-8 Chinese (18 bytes, unit 3), size 8 gives (8 - 1) / 3 * 3 = 6
            // bytes, which is two characters. Size 19 gives 18 bytes, and at size 20 the min keeps
            // the result at 18.
            size_t whole = size_t((size - 1) / c.unit) * size_t(c.unit);
            std::string want = c.full.substr(0, std::min(whole, c.full.size()));
            // c_str stops at the first NUL, so this check also requires the output to be
            // terminated inside the buffer.
            EXPECT_EQ(std::string(out.c_str()), want);
            // Nothing is written past output_size.
            EXPECT_EQ(out.substr(size_t(size)), std::string(8, '\x7f'));
        }
    }
}

} // namespace
} // namespace msg_table_test

#undef SKIP_WITHOUT_GENERATOR
