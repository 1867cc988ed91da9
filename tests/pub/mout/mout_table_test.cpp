// Message tables of the tools: texts in three languages, fallbacks, the
// expansion into a bounded buffer, and the help texts with their labels.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "pub/cp/cp_fit.h"
#include "wv/aq_print.h"
#include "wv/mout.h"
#include "wv/wv_codepage.h"
#include "wv_iconv.h"
#include "wv_test.h"

namespace
{

using wvtest::big5;
using wvtest::gb;

// A tool's records with their GB18030 texts kept alive beside them.
struct Records {
    // texts holds the GB18030 forms of the Chinese texts and each record's cn and tw point into
    // them, so texts must outlive any table built from recs. The en pointer is the caller's and
    // must likewise stay valid.
    std::vector<std::string> texts;
    std::vector<mout_inf> recs;
    // Converts the two Chinese texts from UTF-8 with gb, then appends one record with its number,
    // argument count and three texts; all other fields start zeroed through mout_inf r{}.
    void add(uint32_t number, uint32_t n_args, const std::string &cn_utf8,
             const std::string &tw_utf8, const char *en)
    {
        texts.reserve(64);
        texts.push_back(gb(cn_utf8));
        const char *cn = texts.back().c_str();
        texts.push_back(gb(tw_utf8));
        const char *tw = texts.back().c_str();
        mout_inf r{};
        r.number = number;
        r.n_args = n_args;
        r.cn = cn;
        r.tw = tw;
        r.en = en;
        recs.push_back(r);
    }
};

class MoutTable : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Record 2 takes one argument for its %s, and 1000 is the fallback number the lookups
        // pass.
        recs_.add(1, 0, "连接成功", "連接成功", "Connected");
        recs_.add(2, 1, "文件[%s]不存在", "文件[%s]不存在", "File [%s] does not exist");
        recs_.add(1000, 0, "备用消息", "備用消息", "Fallback message");
    }
    // mout_deinit also takes null, as BadArgumentsAreRefused checks, so tests that never call
    // build still tear down.
    void TearDown() override { mout_deinit(table_); }
    // A fatal assertion here ends only this helper, not the calling test.
    void build(int32_t mode)
    {
        ASSERT_EQ(
            mout_init(&table_, recs_.recs.data(), static_cast<uint32_t>(recs_.recs.size()), mode),
            0);
        ASSERT_NE(table_, nullptr);
    }
    Records recs_;
    hash_table *table_ = nullptr;
};

TEST_F(MoutTable, Utf8ModeShowsBothChineseTextsInUtf8)
{
    build(MOUT_MODE_UTF8);
    // The table's size of 409 is also the step the many-records test uses for its numbers.
    EXPECT_EQ(table_->size, 409u);
    // The third argument is the fallback number and the fourth the language: 0 gives cn, 2 gives
    // tw, 1 gives en.
    EXPECT_STREQ(mout_lookup_str(table_, 1, 1000, 0), "连接成功");
    EXPECT_STREQ(mout_lookup_str(table_, 1, 1000, 2), "連接成功");
    EXPECT_STREQ(mout_lookup_str(table_, 1, 1000, 1), "Connected");
    // Any other language is English.
    EXPECT_STREQ(mout_lookup_str(table_, 1, 1000, 7), "Connected");
}

TEST_F(MoutTable, OtherModesShowGb18030AndBig5)
{
    // In mode 0, cn stays GB18030 and tw comes back in Big5. mout_init also writes the UTF-8 form
    // of the traditional text into the caller's record as buf_tw.
    build(0);
    EXPECT_EQ(mout_lookup_str(table_, 1, 1000, 0), gb("连接成功"));
    EXPECT_EQ(mout_lookup_str(table_, 1, 1000, 2), big5("連接成功"));
    EXPECT_EQ(std::string(recs_.recs[0].buf_tw), "連接成功");
    EXPECT_EQ(mout_lookup_str(table_, 2, 1000, 2), big5("文件[%s]不存在"));
}

TEST_F(MoutTable, FallbackNumberThenFallbackTexts)
{
    build(MOUT_MODE_UTF8);
    // Number 77 is absent, so the record for fallback 1000 answers. When 78 is absent as well, the
    // built-in text is used: English for language 1 and any language other than 0 and 2, and
    // GB18030 Chinese for 0 and 2, even though this table is in UTF-8 mode.
    EXPECT_STREQ(mout_lookup_str(table_, 77, 1000, 1), "Fallback message");
    EXPECT_STREQ(mout_lookup_str(table_, 77, 1000, 0), "备用消息");
    EXPECT_STREQ(mout_lookup_str(table_, 77, 78, 1), "unkonwn error!");
    EXPECT_STREQ(mout_lookup_str(table_, 77, 78, 5), "unkonwn error!");
    EXPECT_EQ(mout_lookup_str(table_, 77, 78, 0), gb("未知错误！"));
    EXPECT_EQ(mout_lookup_str(table_, 77, 78, 2), gb("未知錯誤！"));
    // A null table gives the English built-in text.
    EXPECT_STREQ(mout_lookup_str(nullptr, 1, 1000, 1), "unkonwn error!");
    // The count is the record's n_args; an absent number gives 0.
    EXPECT_EQ(mout_lookup_inf_count(table_, 2), 1u);
    EXPECT_EQ(mout_lookup_inf_count(table_, 1), 0u);
    EXPECT_EQ(mout_lookup_inf_count(table_, 77), 0u);
}

TEST_F(MoutTable, ManyRecordsShareBucketsAndAreAllFound)
{
    Records many;
    std::vector<std::string> en;
    // en is filled completely before any record takes a c_str from it, so no later push_back moves
    // strings that records point to.
    for (uint32_t i = 0; i < 1200; i++)
        en.push_back("message " + std::to_string(i * 409));
    for (uint32_t i = 0; i < 1200; i++)
        many.add(i * 409, i % 3, "中", "中", en[i].c_str());
    hash_table *t = nullptr;
    ASSERT_EQ(mout_init(&t, many.recs.data(), 1200, 0), 0);
    for (uint32_t i = 0; i < 1200; i++) {
        EXPECT_EQ(mout_lookup_str(t, i * 409, 1, 1), en[i]);
        EXPECT_EQ(mout_lookup_inf_count(t, i * 409), i % 3);
    }
    mout_deinit(t);
}

TEST_F(MoutTable, LongTextsAreCutToTheirBuffers)
{
    // 700 Chinese characters: 1,400 bytes of GB18030, 2,100 of UTF-8.
    std::string cn;
    for (int i = 0; i < 700; i++)
        cn += "汉";
    Records r;
    r.add(5, 0, cn, cn, "x");
    hash_table *t = nullptr;
    ASSERT_EQ(mout_init(&t, r.recs.data(), 1, MOUT_MODE_UTF8), 0);
    // The 2,100 bytes of UTF-8 come back as 1023 / 3 * 3 = 1023 bytes, that is 341 whole
    // characters, so the cut lands on a character boundary.
    std::string got = mout_lookup_str(t, 5, 5, 0);
    EXPECT_EQ(got.size(), 1023u / 3 * 3);
    EXPECT_EQ(got, cn.substr(0, got.size()));
    mout_deinit(t);
}

TEST_F(MoutTable, BadArgumentsAreRefused)
{
    EXPECT_EQ(mout_init(nullptr, recs_.recs.data(), 1, 0), EC_INVALID_PARAM_VALUE);
    hash_table *t = reinterpret_cast<hash_table *>(1);
    // A null record array with a non-zero count is refused. With a count of 0 it builds an empty
    // table whose lookups give the English built-in text.
    EXPECT_EQ(mout_init(&t, nullptr, 3, 0), EC_INVALID_PARAM_VALUE);
    ASSERT_EQ(mout_init(&t, nullptr, 0, 0), 0);
    EXPECT_STREQ(mout_lookup_str(t, 1, 2, 1), "unkonwn error!");
    mout_deinit(t);
    mout_deinit(nullptr);
    // A record without texts shows empty ones.
    mout_inf bare{};
    bare.number = 9;
    ASSERT_EQ(mout_init(&t, &bare, 1, 0), 0);
    EXPECT_STREQ(mout_lookup_str(t, 9, 2, 0), "");
    EXPECT_STREQ(mout_lookup_str(t, 9, 2, 1), "");
    EXPECT_STREQ(mout_lookup_str(t, 9, 2, 2), "");
    mout_deinit(t);
}

TEST_F(MoutTable, LookupExpandsIntoTheCapacity)
{
    build(MOUT_MODE_UTF8);
    char buf[64];
    // The return value is the byte count written, without the terminator; 27 is the length of the
    // English text once "a.txt" fills %s.
    EXPECT_EQ(mout_lookup(buf, table_, 2, 1000, sizeof buf, 1, "a.txt"), 27);
    EXPECT_STREQ(buf, "File [a.txt] does not exist");
    EXPECT_EQ(mout_lookup(buf, table_, 2, 1000, sizeof buf, 0, "a.txt"),
              static_cast<int32_t>(strlen("文件[a.txt]不存在")));
    EXPECT_STREQ(buf, "文件[a.txt]不存在");
    // Cut to the capacity and terminated; nothing written past it.
    memset(buf, '#', sizeof buf);
    // Capacity 10 holds 9 bytes and the terminator, and buf[10] keeps its '#'.
    EXPECT_EQ(mout_lookup(buf, table_, 2, 1000, 10, 1, "a.txt"), 9);
    EXPECT_STREQ(buf, "File [a.t");
    EXPECT_EQ(buf[10], '#');
    // Capacity 0 writes nothing; buf[0] still holds the 'F' from the previous call.
    EXPECT_EQ(mout_lookup(buf, table_, 2, 1000, 0, 1, "a.txt"), 0);
    EXPECT_EQ(buf[0], 'F');
    // Neither 5 nor 6 exists, so the 14-byte built-in text is expanded with no arguments.
    EXPECT_EQ(mout_lookup(buf, table_, 5, 6, sizeof buf, 1), 14);
    EXPECT_STREQ(buf, "unkonwn error!");
}

// ---- Help texts -----------------------------------------------------------------

// Labels by language as UTF-8; the builders write them in GB18030.
struct Lang {
    // One row per language id holding the labels the builders print; each expected text converts
    // them with gb to compare.
    int32_t id;
    const char *format;
    const char *note;
    const char *example;
    const char *keyword;
    const char *instruction;
    const char *dft;
    const char *required;
};

const Lang kLangs[] = {
    {0, "书写格式", "{}表示{}中的关键字可以出现0次或N次，N为正整数，{}本身不需要在语句中出现",
     "使用示例", "关键字（KEYWORD）", "说明", "默认值", "是否必选"},
    {1, "Format",
     "{} means that there can be 0 or N keywords in {}, N is a positive integer, {} does not "
     "need to appear in the statement itself",
     "Example", "KEYWORD", "INSTRUCTION", "DEFAULT VALUE", "REQUIRED OR OPTIONAL"},
    {2, "書寫格式", "{}表示{}中的關鍵字可以出現0次或N次，N為正整數，{}本身不需要在語句中出現",
     "使用示例", "關鍵字（KEYWORD）", "說明", "默认值", "是否必選"},
};

// Continuation lines are indented by the label's byte length plus 2 for ": ". "Format" is 6 bytes
// and gives the 8 blanks seen in FormatAndExampleTogether.
std::string blanks(const std::string &label_gb)
{
    return std::string(label_gb.size() + 2, ' ');
}

TEST(MoutHelp, FormatLineInEachLanguage)
{
    char buf[2048];
    for (const Lang &l : kLangs) {
        SCOPED_TRACE(l.id);
        const std::string f = gb(l.format);
        // The first line is label, ": ", program and format; the note goes on an indented second
        // line.
        int32_t n = mout_build_format_help_info(buf, sizeof buf, "wvtool", "A=1 [B=2]",
                                                "B is optional", l.id);
        std::string want = f + ": wvtool A=1 [B=2]\n" + blanks(f) + "B is optional\n";
        EXPECT_EQ(std::string(buf), want);
        EXPECT_EQ(n, static_cast<int32_t>(want.size()));

        // A null note leaves out the second line.
        mout_build_format_help_info(buf, sizeof buf, "wvtool", "A=1", nullptr, l.id);
        EXPECT_EQ(std::string(buf), f + ": wvtool A=1\n");

        // A null format gives the generic keyword form, and the language's own note replaces the
        // one passed in.
        mout_build_format_help_info(buf, sizeof buf, "wvtool", nullptr, "ignored", l.id);
        EXPECT_EQ(std::string(buf), f + ": wvtool KEYWORD=<value> {KEYWORD=<value>}\n" + blanks(f) +
                                        gb(l.note) + "\n");
    }
}

TEST(MoutHelp, ExampleLinesWithAndWithoutComments)
{
    // The examples are fixed-size rows of MOUT_EXAMPLE_SIZE passed as a pointer to the first. Each
    // row gets its own labelled line with the program first, and a non-null comment goes on an
    // indented line below it.
    char examples[3][MOUT_EXAMPLE_SIZE] = {"wvtool A=1", "wvtool B=2", "wvtool C=3"};
    const char *comments[3] = {"first", nullptr, "third"};
    char buf[2048];
    for (const Lang &l : kLangs) {
        SCOPED_TRACE(l.id);
        const std::string e = gb(l.example);
        int32_t n =
            mout_build_example_help_info(buf, sizeof buf, "wvtool", examples[0], comments, 3, l.id);
        std::string want = e + ": wvtool wvtool A=1\n" + blanks(e) + "first\n" + e +
                           ": wvtool wvtool B=2\n" + e + ": wvtool wvtool C=3\n" + blanks(e) +
                           "third\n";
        EXPECT_EQ(std::string(buf), want);
        EXPECT_EQ(n, static_cast<int32_t>(want.size()));

        // A null comments array gives no comment lines.
        mout_build_example_help_info(buf, sizeof buf, "wvtool", examples[0], nullptr, 2, l.id);
        EXPECT_EQ(std::string(buf), e + ": wvtool wvtool A=1\n" + e + ": wvtool wvtool B=2\n");

        // Null examples with count 5 give a single line holding the program and a trailing blank.
        mout_build_example_help_info(buf, sizeof buf, "wvtool", nullptr, nullptr, 5, l.id);
        EXPECT_EQ(std::string(buf), e + ": wvtool \n");

        // The "old" text is cleared: count 0 writes an empty string and returns 0.
        strcpy(buf, "old");
        EXPECT_EQ(
            mout_build_example_help_info(buf, sizeof buf, "wvtool", examples[0], comments, 0, l.id),
            0);
        EXPECT_STREQ(buf, "");
    }
}

TEST(MoutHelp, FullWidthExampleIsTakenWithinItsField)
{
    char examples[2][MOUT_EXAMPLE_SIZE];
    // With no terminator the builder takes the whole field, 256 bytes in the expected text, and
    // then reads "y" from the start of the next row.
    memset(examples[0], 'x', MOUT_EXAMPLE_SIZE); // no terminator in its field
    strcpy(examples[1], "y");
    std::vector<char> buf(4096);
    mout_build_example_help_info(buf.data(), 4096, "t", examples[0], nullptr, 2, 1);
    EXPECT_EQ(std::string(buf.data()), "Example: t " + std::string(256, 'x') + "\nExample: t y\n");
}

TEST(MoutHelp, FormatAndExampleTogether)
{
    char examples[1][MOUT_EXAMPLE_SIZE] = {"wvtool A=1"};
    char buf[1024];
    // The format part comes first, then the examples, all in one buffer.
    int32_t n = mout_build_format_and_example_help_info(buf, sizeof buf, "wvtool", "A=<n>", "n>0",
                                                        examples[0], nullptr, 1, 1);
    const std::string want = "Format: wvtool A=<n>\n        n>0\nExample: wvtool wvtool A=1\n";
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(n, static_cast<int32_t>(want.size()));
}

TEST(MoutHelp, KeywordTableInEachLanguage)
{
    for (const Lang &l : kLangs) {
        SCOPED_TRACE(l.id);
        mout_kw_inf kw[2] = {};
        strcpy(kw[0].name, "userid");
        strcpy(kw[0].instruction, "login text");
        strcpy(kw[0].dft_value, "none");
        strcpy(kw[0].required, "Y");
        strcpy(kw[1].name, "file_a");
        strcpy(kw[1].instruction, "a file to read from the disk");
        strcpy(kw[1].dft_value, "");
        strcpy(kw[1].required, "N");
        std::vector<char> buf(8192);
        int32_t n = mout_build_keyword_help_info(buf.data(), 8192, kw, 2, l.id);

        const std::string k = gb(l.keyword), i = gb(l.instruction), d = gb(l.dft),
                          r = gb(l.required);
        // Each of the first three columns is as wide as the longer of its title and its longest
        // value, plus 8; the last column is as wide as its title. In English that gives KEYWORD 7
        // vs 6 → 15, INSTRUCTION 11 vs 28 → 36, DEFAULT VALUE 13 vs 4 → 21, and a rule of
        // 15+36+21+20 = 92 dashes.
        const size_t w1 = std::max<size_t>(k.size(), 6) + 8;
        const size_t w2 = std::max<size_t>(i.size(), 28) + 8;
        const size_t w3 = std::max<size_t>(d.size(), 4) + 8;
        const size_t w4 = r.size();
        auto pad = [](const std::string &s, size_t w) {
            return s + std::string(w > s.size() ? w - s.size() : 0, ' ');
        };
        // The order is rule, titles, rule, one row per record, rule.
        const std::string rule = std::string(w1 + w2 + w3 + w4, '-') + "\n";
        const std::string want = rule + pad(k, w1) + pad(i, w2) + pad(d, w3) + pad(r, w4) + "\n" +
                                 rule + pad("USERID", w1) + pad("login text", w2) +
                                 pad("none", w3) + pad("Y", w4) + "\n" + pad("FILE_A", w1) +
                                 pad("a file to read from the disk", w2) + pad("", w3) +
                                 pad("N", w4) + "\n" + rule;
        EXPECT_EQ(std::string(buf.data()), want);
        EXPECT_EQ(n, static_cast<int32_t>(want.size()));
        // The names are upper-cased in the caller's records.
        EXPECT_STREQ(kw[0].name, "USERID");
    }
}

TEST(MoutHelp, EmptyKeywordTableHasRulesAndTitles)
{
    std::vector<char> buf(1024);
    mout_build_keyword_help_info(buf.data(), 1024, nullptr, 0, 1);
    // With no records the English widths come from the titles alone: 7+8, 11+8, 13+8 and 20.
    const std::string rule = std::string(15 + 19 + 21 + 20, '-') + "\n";
    EXPECT_EQ(std::string(buf.data()), rule +
                                           "KEYWORD        INSTRUCTION        DEFAULT VALUE        "
                                           "REQUIRED OR OPTIONAL\n" +
                                           rule + rule);
}

TEST(MoutHelp, FullKeywordFieldsStayWithinTheirRecords)
{
    mout_kw_inf kw{};
    // Every field is filled with no terminator. The expected text takes them as 32, 1024, 256 and
    // 64 bytes, with the name upper-cased and 8 blanks after each column but the last.
    memset(kw.name, 'k', sizeof kw.name);
    memset(kw.instruction, 'i', sizeof kw.instruction);
    memset(kw.dft_value, 'd', sizeof kw.dft_value);
    memset(kw.required, 'r', sizeof kw.required);
    std::vector<char> buf(8192);
    mout_build_keyword_help_info(buf.data(), 8192, &kw, 1, 1);
    std::string text(buf.data());
    EXPECT_NE(text.find(std::string(32, 'K') + std::string(8, ' ') + std::string(1024, 'i') +
                        std::string(8, ' ') + std::string(256, 'd') + std::string(8, ' ') +
                        std::string(64, 'r') + "\n"),
              std::string::npos);
}

// Every builder stops at the capacity, terminated, never past it, and cuts no
// GB18030 character in two.
TEST(MoutHelp, BuildersRespectTheCapacity)
{
    char examples[2][MOUT_EXAMPLE_SIZE] = {"wvtool A=1", "wvtool B=2"};
    const char *comments[2] = {"one", "two"};
    mout_kw_inf kw[1] = {};
    strcpy(kw[0].name, "k");
    strcpy(kw[0].instruction, "ins");
    using Build = std::function<int32_t(char *, uint32_t)>;
    // Builders 0 and 2 use language 0 and builders 1 and 3 use language 2, so Chinese labels put
    // multibyte text where the cuts fall.
    const Build builds[] = {
        [](char *b, uint32_t c) {
            return mout_build_format_help_info(b, c, "t", nullptr, nullptr, 0);
        },
        [&](char *b, uint32_t c) {
            return mout_build_example_help_info(b, c, "t", examples[0], comments, 2, 2);
        },
        [&](char *b, uint32_t c) {
            return mout_build_format_and_example_help_info(b, c, "t", "F", "N", examples[0],
                                                           comments, 2, 0);
        },
        [&](char *b, uint32_t c) { return mout_build_keyword_help_info(b, c, kw, 1, 2); },
    };
    for (size_t k = 0; k < std::size(builds); k++) {
        std::vector<char> full(8192);
        const int32_t whole = builds[k](full.data(), 8192);
        ASSERT_GT(whole, 0);
        // Every capacity from 0 to whole + 1, the first one that holds the full text and its
        // terminator. The 16 spare '#' bytes past cap show any write at cap.
        for (uint32_t cap = 0; cap <= static_cast<uint32_t>(whole) + 1; cap++) {
            std::vector<char> buf(cap + 16, '#');
            const int32_t n = builds[k](buf.data(), cap);
            ASSERT_EQ(buf[cap], '#') << "builder " << k << " capacity " << cap;
            if (cap == 0) {
                EXPECT_EQ(n, 0);
                continue;
            }
            // Below the capacity, terminated at n, and equal to the start of the uncut text.
            ASSERT_LT(n, static_cast<int32_t>(cap));
            EXPECT_EQ(buf[n], '\0');
            EXPECT_EQ(memcmp(buf.data(), full.data(), n), 0);
            // What is kept converts without a cut character.
            char out[16384];
            // A result of 0 from converting with mode 1 means no half character was left at the
            // cut.
            EXPECT_EQ(mout_build_help_info_with_local(buf.data(), out, sizeof out, 1), 0)
                << "builder " << k << " capacity " << cap;
        }
    }
}

TEST(MoutHelp, ConversionForTheProcess)
{
    const std::string text = gb("关键字（KEYWORD）說明") + "\n";
    char out[256];
    // UTF-8 mode turns the GB18030 text, simplified and traditional characters alike, into UTF-8;
    // Big5 mode gives Big5, and mode 0 copies the bytes unchanged.
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), out, sizeof out, MOUT_MODE_UTF8), 0);
    EXPECT_STREQ(out, "关键字（KEYWORD）說明\n");
    EXPECT_EQ(
        mout_build_help_info_with_local(gb("關鍵字說明").c_str(), out, sizeof out, MOUT_MODE_BIG5),
        0);
    EXPECT_EQ(std::string(out), big5("關鍵字說明"));
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), out, sizeof out, 0), 0);
    EXPECT_EQ(std::string(out), text);

    // Cut at the capacity, on a character boundary.
    memset(out, '#', sizeof out);
    // 8 bytes hold two 3-byte characters and the terminator; a third character would need 10, so
    // WV_CP_OUT_FULL is returned and out[8] is untouched.
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), out, 8, MOUT_MODE_UTF8),
              WV_CP_OUT_FULL);
    EXPECT_STREQ(out, "关键");
    EXPECT_EQ(out[8], '#');
    // In mode 0, capacity 6 keeps two 2-byte GB18030 characters; a third would need 7 bytes with
    // the terminator.
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), out, 6, 0), WV_CP_OUT_FULL);
    EXPECT_EQ(std::string(out), text.substr(0, 4));
    // Capacity 4 keeps one 2-byte Big5 character; a second would need 5.
    EXPECT_EQ(mout_build_help_info_with_local(gb("關鍵字").c_str(), out, 4, MOUT_MODE_BIG5),
              WV_CP_OUT_FULL);
    EXPECT_EQ(std::string(out), big5("關"));
    // A null output with capacity 0 reports full, and a null input gives an empty string and 0.
    EXPECT_EQ(mout_build_help_info_with_local(text.c_str(), nullptr, 0, 1), WV_CP_OUT_FULL);
    EXPECT_EQ(mout_build_help_info_with_local(nullptr, out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "");
    // A cut GB18030 character is reported; what precedes it is kept.
    const std::string cut = gb("说明").substr(0, 3);
    EXPECT_EQ(mout_build_help_info_with_local(cut.c_str(), out, sizeof out, 1),
              EC_CHAR_CUT_OR_MALFORMED);
    EXPECT_STREQ(out, "说");
}

TEST(MoutHelp, ShowPrintsOnlyWithConsoleOn)
{
    // enable_aq_print is a global switch for console output, so it is saved here and put back at
    // the end.
    const int32_t saved = enable_aq_print;
    const std::string text = gb("使用示例") + ": x\n";
    enable_aq_print = 0;
    testing::internal::CaptureStdout();
    mout_show_help_info_with_local(text.c_str(), MOUT_MODE_UTF8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    mout_show_help_info_with_local(text.c_str(), MOUT_MODE_UTF8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "使用示例: x\n");
    // A text with conversion characters is printed as it stands.
    testing::internal::CaptureStdout();
    // The text is written as it stands, so its % sequences are never read as a format.
    mout_show_help_info_with_local("100%s %d %n", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%s %d %n");
    enable_aq_print = saved;
}

TEST(MoutHelp, TextOutCutsAtCharacterBoundaries)
{
    // 3-byte UTF-8 characters, 2- and 4-byte GB18030 ones.
    char buf[8];
    // "汉字汉" is 9 bytes. Two characters (6 bytes) and the terminator fit in 8, the third would need
    // 10, and cut() reports the loss.
    wv::TextOut u(buf, 8, PG_UTF8, wv::fit_chars);
    u.put("汉字汉");
    EXPECT_STREQ(buf, "汉字");
    EXPECT_TRUE(u.cut());
    // "a" and "汉" make 3 bytes; the 4-byte character would need 8 with the terminator, so it is
    // dropped.
    wv::TextOut g(buf, 6, PG_GB18030, wv::fit_chars);
    g.printf("%s", ("a" + gb("汉\xF0\x9F\x98\x80")).c_str());
    EXPECT_EQ(std::string(buf), "a" + gb("汉"));
    // fit_chars returns the byte count of whole characters within the limit, without keeping room
    // for a terminator: 2 of "abc" with limit 2, all 3 with limit 5.
    EXPECT_EQ(wv::fit_chars("abc", 3, 2, 0), 2u);
    EXPECT_EQ(wv::fit_chars("abc", 3, 5, PG_UTF8), 3u);
}

} // namespace
