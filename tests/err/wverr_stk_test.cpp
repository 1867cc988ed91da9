// The error stack: pushes and their messages, reports, the limits of entries
// and pool, and the texts a session sees.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "../pub/elog/elog_fixture.h"
#include "wv/elog.h"
#include "wv/wv_codepage.h"
#include "wv/wv_ecode.h"
#include "wverr_util.h"

namespace
{

using wverrtest::big5;
using wverrtest::Catalogue;
using wverrtest::entries;
using wverrtest::Entry;
using wverrtest::gb;
using wverrtest::Session;
using Entries = std::vector<Entry>;

// The kind that entries show as 5, whose pushes take catalogue texts.
constexpr uint8_t kWvType = WVERR_TYPE_WV;

// Fixture that starts the catalogue under an English UTF-8 locale before each test and owns one
// session with a stack attached.
class Stack : public Catalogue
{
  protected:
    void SetUp() override { start("en_US.UTF-8"); }
    Session s_;
};

TEST(StackBeforeStartUp, PushesAreNoOps)
{
    // Shutting down the converter and the catalogue leaves pushes and reports with nothing to act
    // on: reports still return their code, nothing is kept, and a description comes back empty
    // with length 0.
    ucvt_deinit();
    wverr_sys_deinit();
    Session s;
    wverr_stk_push(&s, -503, "f", kWvType);
    EXPECT_EQ(wverr_report_ex(&s, kWvType, -503, "f", "text %d", 1), -503);
    EXPECT_EQ(wverr_report_ex(&s, kWvType, -503, "f", nullptr), -503);
    EXPECT_EQ(wverr_report_int_ex(&s, kWvType, -10000, "f", 1, 5), -10000);
    EXPECT_EQ(s->n_items, 0);
    char text[32] = "old";
    EXPECT_EQ(wverr_stk_get_err_desc(&s, -503, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    // The raw push works on any record.
    wverr_stk_push_inner(s.stk.get(), -1, "g", 3, "m");
    EXPECT_EQ(entries(*s), (Entries{{-1, "g", 3, "m"}}));
}

TEST_F(Stack, NoStackNoSessionNoPush)
{
    // A session with no stack, or no session at all, makes every call a no-op; the language then
    // reads as 1, the same default init gives.
    sess_ctx bare{};
    wverr_stk_push(&bare, -503, "f", kWvType);
    wverr_stk_push(nullptr, -503, "f", kWvType);
    EXPECT_EQ(wverr_report_ex(nullptr, kWvType, -503, "f", "x"), -503);
    wverr_stk_clear(&bare);
    wverr_stk_set_locale(&bare, 0, 10);
    EXPECT_EQ(wverr_stk_get_lang(&bare), 1);
    wverr_stk_push_inner(nullptr, -1, "f", kWvType, "m");
    uint8_t buf[4] = {9, 9, 9, 9};
    // Encoding still writes the count byte 0, and decoding it returns 0.
    EXPECT_EQ(wverr_stk_encode(&bare, buf, sizeof buf), 1u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(wverr_stk_push_ex(&bare, buf, 1, 1), 0);
}

TEST_F(Stack, SetUpStateAndAttach)
{
    wverr_stk other;
    // Filling with 0x5A shows that init sets every counter and setting itself, with no context
    // needed.
    memset(&other, 0x5A, sizeof other);
    wverr_stk_init_ex(nullptr, &other, 0);
    EXPECT_EQ(other.n_items, 0);
    EXPECT_EQ(other.pool_used, 0);
    EXPECT_EQ(other.language, 1);
    EXPECT_EQ(other.code_page, 0);
    EXPECT_EQ(s_.ctx.err_stk, s_.stk.get());
    // Once a context has a stack attached, init with another stack does not replace it.
    wverr_stk_init_ex(&s_.ctx, &other, 0);
    EXPECT_EQ(s_.ctx.err_stk, s_.stk.get());
    // The arguments are language, then code page.
    wverr_stk_set_locale(&s_, 2, PG_BIG5);
    EXPECT_EQ(wverr_stk_get_lang(&s_), 2);
    EXPECT_EQ(s_->code_page, PG_BIG5);
}

TEST_F(Stack, SameCodeFromAnotherFunctionAddsAnEntryWithoutText)
{
    // A repeated code from the same function, compared without case, adds nothing; from another
    // function it adds an entry with no text.
    wverr_stk_push(&s_, -503, "f", kWvType);
    wverr_stk_push(&s_, -503, "F", kWvType); // the same function, ignoring case
    wverr_stk_push(&s_, -503, "g", kWvType);
    EXPECT_EQ(entries(*s_),
              (Entries{{-503, "f", 5, "Server is out of memory"}, {-503, "g", 5, "(none)"}}));
}

TEST_F(Stack, CodesWithArgumentsAndUnknownCodesArePushedWithoutText)
{
    // The catalogue text of -2130 takes arguments, so a bare push cannot fill it; unknown codes
    // also get no text, while code 0 has a plain text.
    wverr_stk_push(&s_, -2130, "f", kWvType);
    wverr_stk_push(&s_, -99999, "g", kWvType);
    wverr_stk_push(&s_, 0, "h", kWvType);
    // Looking up an unknown code yields the catalogue row whose code is -2.
    EXPECT_EQ(wverr_lookup(-99999)->code, -2);
    EXPECT_EQ(
        entries(*s_),
        (Entries{{-2130, "f", 5, "(none)"}, {-99999, "g", 5, "(none)"}, {0, "h", 5, "Success"}}));
}

TEST_F(Stack, ReportFormatsCatalogueTextsAndFormats)
{
    // With a null format the code's catalogue text is filled with the arguments; for kind 3 the
    // caller's format is used printf style, so %% becomes %.
    EXPECT_EQ(wverr_report_ex(&s_, kWvType, -2130, "f", nullptr, "T", "C"), -2130);
    EXPECT_EQ(wverr_report_ex(&s_, 3, -1, "g", "disk %s at %d%%", "d1", 90), -1);
    // An unknown code with no format gets no text.
    EXPECT_EQ(wverr_report_ex(&s_, kWvType, -77777, "h", nullptr), -77777);
    // A caller's text is an argument, never a format.
    EXPECT_EQ(wverr_report_ex(&s_, kWvType, -10000, "i", nullptr, "%s%n%x"), -10000);
    EXPECT_EQ(entries(*s_),
              (Entries{{-2130, "f", 5, "Invalid column name [T].[C]"},
                       {-1, "g", 3, "disk d1 at 90%"},
                       {-77777, "h", 5, "(none)"},
                       {-10000, "i", 5, "The third_party MM initialize failed,CODE [%s%n%x]"}}));
}

TEST_F(Stack, ReportsThatAreNeverKept)
{
    // Codes 610 and -8067 are never kept, whether reported or pushed, though reports still return
    // them.
    EXPECT_EQ(wverr_report_ex(&s_, kWvType, 610, "f", "x"), 610);
    EXPECT_EQ(wverr_report_ex(&s_, kWvType, -8067, "f", nullptr), -8067);
    wverr_stk_push(&s_, -8067, "f", kWvType);
    EXPECT_EQ(s_->n_items, 0);
    // A code already on the stack with a message is not reported again...
    wverr_report_ex(&s_, kWvType, -503, "f", nullptr);
    wverr_report_ex(&s_, kWvType, -1, "g", nullptr);
    wverr_report_ex(&s_, kWvType, -503, "h", "again");
    // ...but one pushed without text may be, and code 0 always.
    wverr_stk_push(&s_, -2130, "i", kWvType);
    wverr_report_ex(&s_, kWvType, -2130, "j", nullptr, "a", "b");
    wverr_report_ex(&s_, kWvType, 0, "k", nullptr);
    wverr_report_ex(&s_, kWvType, 0, "l", nullptr);
    // The report of -503 from h is absent; -2130 appears twice, first without text and then
    // formatted; code 0 is kept on each report.
    EXPECT_EQ(entries(*s_), (Entries{{-503, "f", 5, "Server is out of memory"},
                                     {-1, "g", 5, "Fail"},
                                     {-2130, "i", 5, "(none)"},
                                     {-2130, "j", 5, "Invalid column name [a].[b]"},
                                     {0, "k", 5, "Success"},
                                     {0, "l", 5, "Success"}}));
}

TEST_F(Stack, NumberReportsFormatOnlyMatchingRows)
{
    // The fourth argument is how many numbers follow; each is written as text into the row's
    // placeholders.
    wverr_report_int_ex(&s_, kWvType, -10000, "a", 1, -5);
    wverr_report_ulint_ex(&s_, kWvType, -11090, "b", 1, 4294967295u);
    wverr_report_int_ex(&s_, kWvType, -2130, "c", 2, 7, -8);
    // Rows that take another number of arguments get no text.
    wverr_report_int_ex(&s_, kWvType, -11009, "d", 0);
    // -560 given three numbers, -503 given one and -11009 given none do not match their rows; the
    // row of -1 takes none, so it gets "Fail".
    wverr_report_int_ex(&s_, kWvType, -560, "e", 3, 1, 2, 3);
    wverr_report_int_ex(&s_, kWvType, -503, "f", 1, 1);
    wverr_report_int_ex(&s_, kWvType, -1, "g", 0);
    // More than three are taken as three.
    wverr_report_int_ex(&s_, kWvType, -2, "h", 9, 1, 2, 3);
    EXPECT_EQ(entries(*s_),
              (Entries{{-10000, "a", 5, "The third_party MM initialize failed,CODE [-5]"},
                       {-11090, "b", 5, "ASM diskgroup [4294967295] is invalid"},
                       {-2130, "c", 5, "Invalid column name [7].[-8]"},
                       {-11009, "d", 5, "(none)"},
                       {-560, "e", 5, "(none)"},
                       {-503, "f", 5, "(none)"},
                       {-1, "g", 5, "Fail"},
                       {-2, "h", 5, "(none)"}}));
}

TEST(StackNumbers, TextsOfNumbers)
{
    char buf[WVERR_NUM_BUF_SIZE];
    // Each setter returns the length without the terminator; INT32_MIN takes 11 characters, hex is
    // lowercase without a prefix, and a null buffer gives 0.
    EXPECT_EQ(wverr_set_int(buf, INT32_MIN), 11);
    EXPECT_STREQ(buf, "-2147483648");
    EXPECT_EQ(wverr_set_ulint(buf, UINT32_MAX), 10);
    EXPECT_STREQ(buf, "4294967295");
    // WVERR_NUM_BUF_SIZE must hold these 20 digits plus the terminator.
    EXPECT_EQ(wverr_set_ulint64(buf, UINT64_MAX), 20);
    EXPECT_STREQ(buf, "18446744073709551615");
    EXPECT_EQ(wverr_set_x(buf, 0xBEEFu), 4);
    EXPECT_STREQ(buf, "beef");
    EXPECT_EQ(wverr_set_int(nullptr, 1), 0);
}

TEST_F(Stack, HundredAndFirstPushStartsAgain)
{
    // Each "m" costs 2 pool bytes and the literal name none, so 100 entries use 200.
    for (int i = 0; i < 100; i++)
        wverr_stk_push_inner(s_.stk.get(), -1000 - i, "f", kWvType, "m");
    EXPECT_EQ(s_->n_items, 100);
    EXPECT_EQ(s_->pool_used, 200);
    // The 101st push clears the stack first, leaving one entry and just its 24-byte message in the
    // pool.
    wverr_stk_push(&s_, -503, "g", kWvType);
    EXPECT_EQ(entries(*s_), (Entries{{-503, "g", 5, "Server is out of memory"}}));
    EXPECT_EQ(s_->pool_used, strlen("Server is out of memory") + 1);
}

TEST_F(Stack, MessagesThatDoNotFitThePoolAreDropped)
{
    const std::string big(8000, 'm');
    wverr_stk_push_inner(s_.stk.get(), -1, "a", kWvType, big.c_str());
    wverr_stk_push_inner(s_.stk.get(), -2, "b", kWvType, big.c_str());
    // Each 8000-byte message costs 8001 bytes.
    EXPECT_EQ(s_->pool_used, 16002);
    // 16,002 + 380 + 1 = 16,383 fits exactly; one byte more does not.
    wverr_stk_push_inner(s_.stk.get(), -3, "c", kWvType, std::string(381, 'x').c_str());
    wverr_stk_push_inner(s_.stk.get(), -4, "d", kWvType, std::string(380, 'y').c_str());
    // An empty message is kept as no text and costs nothing, even with the pool full.
    wverr_stk_push_inner(s_.stk.get(), -5, "e", kWvType, "");
    EXPECT_EQ(s_->pool_used, 16383);
    const Entries got = entries(*s_);
    ASSERT_EQ(got.size(), 5u);
    // The message that did not fit still leaves its entry, without text.
    EXPECT_EQ(got[2].msg, "(none)");
    EXPECT_EQ(got[3].msg, std::string(380, 'y'));
    EXPECT_EQ(got[4].msg, "(none)");
    // Clearing resets both the entry count and the pool.
    wverr_stk_clear(&s_);
    EXPECT_EQ(s_->n_items, 0);
    EXPECT_EQ(s_->pool_used, 0);
}

TEST_F(Stack, LongFormattedMessagesAreCutWhole)
{
    const std::string big(3000, 'z');
    // Both a caller's format and a catalogue row with its arguments are cut to 2047 bytes.
    wverr_report_ex(&s_, kWvType, -1, "f", "%s", big.c_str());
    // "汉" is 3 UTF-8 bytes ahead of the 3000 'z's.
    wverr_report_ex(&s_, kWvType, -2130, "g", nullptr, ("汉" + big).c_str(), "c");
    const Entries got = entries(*s_);
    EXPECT_EQ(got[0].msg, big.substr(0, 2047));
    EXPECT_EQ(got[1].msg.size(), 2047u);
}

// ---- Sessions in other languages and code pages ---------------------------------------

TEST_F(Stack, ChineseSessionsKeepUtf8AndSeeTheirCodePage)
{
    // Language 0 with GB18030: entries are stored in UTF-8, and catalogue formats read arguments
    // given in the session's code page.
    wverr_stk_set_locale(&s_, 0, PG_GB18030);
    wverr_stk_push(&s_, -503, "f", kWvType);
    wverr_report_ex(&s_, kWvType, -2130, "g", nullptr, gb("表").c_str(), "C");
    wverr_report_ex(&s_, kWvType, -1, "h", gb("磁盘 %s 已满").c_str(), gb("一").c_str());
    const Entries got = entries(*s_);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg, "服务器内存不足");
    // The GB18030 argument appears in UTF-8 inside the stored text.
    EXPECT_NE(got[1].msg.find("表"), std::string::npos) << got[1].msg;
    // The format was converted; its argument is copied as it was given.
    EXPECT_EQ(got[2].msg, "磁盘 " + gb("一") + " 已满");

    char text[64];
    // Descriptions come back in the session's code page, and the return value is their byte
    // length.
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -503, text, sizeof text), gb("服务器内存不足").size());
    EXPECT_EQ(std::string(text), gb("服务器内存不足"));

    Session tw;
    // Language 2 gives the traditional text, stored in UTF-8 and described in Big5.
    wverr_stk_set_locale(&tw, 2, PG_BIG5);
    wverr_stk_push(&tw, -503, "f", kWvType);
    EXPECT_EQ(entries(*tw)[0].msg, "服務器內存不足");
    wverr_stk_get_err_desc(&tw, -503, text, sizeof text);
    EXPECT_EQ(std::string(text), big5("服務器內存不足"));
    // Big5 arguments are read as Big5.
    wverr_report_ex(&tw, kWvType, -2130, "g", nullptr, big5("表").c_str(), "C");
    EXPECT_NE(entries(*tw)[1].msg.find("表"), std::string::npos);

    Session utf;
    // With a UTF-8 code page arguments are taken as they are, and descriptions need no conversion.
    wverr_stk_set_locale(&utf, 2, PG_UTF8);
    wverr_report_ex(&utf, kWvType, -2130, "g", nullptr, "表", "C");
    wverr_stk_push(&utf, -503, "f", kWvType);
    EXPECT_NE(entries(*utf)[0].msg.find("表"), std::string::npos);
    wverr_stk_get_err_desc(&utf, -503, text, sizeof text);
    EXPECT_STREQ(text, "服務器內存不足");
}

TEST_F(Stack, DescriptionFromTheCatalogueDropsArgumentPlaces)
{
    char text[128];
    // Placeholders are dropped from catalogue texts: "Invalid column name [].[]" is 25 bytes.
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -2130, text, sizeof text), 25u);
    EXPECT_STREQ(text, "Invalid column name [].[]");
    wverr_stk_set_locale(&s_, 0, PG_UTF8);
    wverr_stk_get_err_desc(&s_, -503, text, sizeof text);
    EXPECT_STREQ(text, "服务器内存不足");
    wverr_stk_set_locale(&s_, 0, PG_GB18030);
    wverr_stk_get_err_desc(&s_, -503, text, sizeof text);
    EXPECT_EQ(std::string(text), gb("服务器内存不足"));
    // An unknown code gives the catalogue's undefined-exception text in the session's language.
    wverr_stk_get_err_desc(&s_, -424242, text, sizeof text);
    EXPECT_EQ(std::string(text), gb("未定义的异常"));
    // Without a stack the process's texts are taken.
    sess_ctx bare{};
    wverr_stk_get_err_desc(&bare, -503, text, sizeof text);
    EXPECT_STREQ(text, "Server is out of memory");
    wverr_stk_get_err_desc(nullptr, -503, text, sizeof text);
    EXPECT_STREQ(text, "Server is out of memory");
}

TEST_F(Stack, DescriptionFromTheStackAndTheSbtRange)
{
    // A description is taken from the stack first: -503 and -10020 from their own entries with
    // text.
    wverr_stk_push_inner(s_.stk.get(), -10020, "f", WVERR_TYPE_MML, "mml text");
    wverr_stk_push_inner(s_.stk.get(), -3, "g", WVERR_TYPE_SBT, nullptr);
    wverr_stk_push_inner(s_.stk.get(), -4, "h", WVERR_TYPE_SBT, "sbt text");
    wverr_stk_push_inner(s_.stk.get(), -503, "i", kWvType, "own text");
    char text[64];
    wverr_stk_get_err_desc(&s_, -503, text, sizeof text);
    EXPECT_STREQ(text, "own text");
    wverr_stk_get_err_desc(&s_, -10020, text, sizeof text);
    EXPECT_STREQ(text, "mml text");
    // -10005 is not on the stack but is answered by the SBT entry that has text; -10036 is not,
    // and falls back to the catalogue.
    wverr_stk_get_err_desc(&s_, -10005, text, sizeof text);
    EXPECT_STREQ(text, "sbt text");
    wverr_stk_get_err_desc(&s_, -10036, text, sizeof text);
    EXPECT_STREQ(text, "Undefined exception");
}

TEST_F(Stack, DescriptionIsCutToTheCapacity)
{
    wverr_stk_push_inner(s_.stk.get(), -1, "f", kWvType, "abcdefghij");
    wverr_stk_push_inner(s_.stk.get(), -2, "f", kWvType, "服务器内存不足");
    char text[32];
    memset(text, '#', sizeof text);
    // Capacity 5 gives 4 bytes and the terminator; the byte after the terminator is untouched.
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -1, text, 5), 4u);
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(text[5], '#');
    // Capacity 8: two 3-byte characters take 6 bytes, and a third would need 9 with the
    // terminator, so the cut falls between characters.
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -2, text, 8), 6u);
    EXPECT_STREQ(text, "服务");
    wverr_stk_set_locale(&s_, 0, PG_GB18030);
    memset(text, '#', sizeof text);
    // In GB18030 each of these characters is 2 bytes, so capacity 6 holds two of them, 4 bytes,
    // plus the terminator, but not a third.
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -2, text, 6), 4u);
    EXPECT_EQ(std::string(text), gb("服务"));
    EXPECT_EQ(text[6], '#');
    // Zero capacity or a null buffer gives 0.
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -2, text, 0), 0u);
    EXPECT_EQ(wverr_stk_get_err_desc(&s_, -2, nullptr, 10), 0u);
}

// ---- Report and dump -------------------------------------------------------------

const std::string kHeader = std::string(30, '=') + "Error Stack" + std::string(30, '=') + "\n";
const std::string kFooter = std::string(71, '=') + "\n";

TEST_F(Stack, ReportOfTheStack)
{
    char report[4096];
    strcpy(report, "old");
    // An empty stack gives an empty report, with no header or footer.
    EXPECT_EQ(wverr_stk_format(&s_, report, sizeof report), 0u);
    EXPECT_STREQ(report, "");
    wverr_stk_push(&s_, -503, "f", kWvType);
    // Header 72; the line "WV[-503]:" plus 23 bytes of text and a newline is 33; footer 72.
    EXPECT_EQ(wverr_stk_format(&s_, report, sizeof report), 72u + 33u + 72u);
    EXPECT_EQ(std::string(report), kHeader + "WV[-503]:Server is out of memory\n" + kFooter);

    wverr_stk_push(&s_, -503, "g", kWvType); // no text: no line
    wverr_stk_push_inner(s_.stk.get(), 0, "h", WVERR_TYPE_RMAN, "all done");
    // A kind with no name is shown as UNKNOWN, and the RMAN entry with code 0 has no code; the
    // message is printed as given, not used as a format.
    wverr_stk_push_inner(s_.stk.get(), -7, "i", 9, "odd kind %s %n");
    wverr_stk_format(&s_, report, sizeof report);
    EXPECT_EQ(std::string(report), kHeader + "WV[-503]:Server is out of memory\nRMAN:all done\n" +
                                       "UNKNOWN[-7]:odd kind %s %n\n" + kFooter);

    // The report is converted to the session's code page.
    wverr_stk_set_locale(&s_, 0, PG_GB18030);
    wverr_stk_clear(&s_);
    wverr_stk_push(&s_, -503, "f", kWvType);
    wverr_stk_format(&s_, report, sizeof report);
    EXPECT_EQ(std::string(report), kHeader + "WV[-503]:" + gb("服务器内存不足") + "\n" + kFooter);
    EXPECT_STREQ(wverr_get_type_str(1), "SBT");
    EXPECT_STREQ(wverr_get_type_str(2), "MML");
    EXPECT_STREQ(wverr_get_type_str(3), "WVAP");
    EXPECT_STREQ(wverr_get_type_str(0), "UNKNOWN");
}

TEST_F(Stack, ReportStopsBeforeLinesThatLeaveNoRoom)
{
    // Each line "WV[-100x]:0123456789\n" is 21 bytes, so ten make 210 between header and footer.
    for (int i = 0; i < 10; i++)
        wverr_stk_push_inner(s_.stk.get(), -1000 - i, "f", kWvType, "0123456789");
    std::vector<char> whole(4096);
    const uint32_t full = wverr_stk_format(&s_, whole.data(), 4096);
    ASSERT_EQ(full, 72u + 10u * 21u + 72u);
    for (uint32_t cap = 0; cap <= full + 100; cap++) {
        // Eight spare bytes set to '#' catch any write at or past cap.
        std::vector<char> buf(cap + 8, '#');
        const uint32_t n = wverr_stk_format(&s_, buf.data(), cap);
        ASSERT_EQ(buf[cap], '#') << cap;
        if (cap == 0)
            continue;
        // There is always room for the terminator, so the length stays below capacity.
        ASSERT_LT(n, cap);
        const std::string got(buf.data());
        ASSERT_EQ(got.size(), n);
        // 145 is header, footer and terminator: 72 + 72 + 1.
        if (cap >= 145) {
            // Whole lines only, the footer always complete; a line needs its
            // length plus 80 below the room after the header.
            ASSERT_EQ(got.substr(0, 72), kHeader);
            ASSERT_EQ(got.substr(got.size() - 72), kFooter);
            const size_t lines = (got.size() - 144) / 21;
            ASSERT_EQ((got.size() - 144) % 21, 0u);
            int64_t want = 0;
            const int64_t c = cap;
            // With cap 355, one more than the full report, the tenth line passes both tests, since
            // 92 < 94 and 93 <= 93; with cap 354 the second test fails there, 93 <= 92, leaving
            // nine lines.
            while (want < 10 && 2 + 10 + 80 < c - 72 - want * 21 &&
                   21 + 72 <= c - 1 - 72 - want * 21)
                want++;
            ASSERT_EQ(static_cast<int64_t>(lines), want) << cap;
            ASSERT_EQ(got.substr(72, lines * 21), std::string(whole.data()).substr(72, lines * 21));
        } else {
            // No room for a line: header and footer, cut.
            ASSERT_EQ(got, (kHeader + kFooter).substr(0, cap - 1)) << cap;
        }
    }
}

TEST_F(Stack, DumpOfFunctionNames)
{
    // Entries without a function name are left out, but the index counts every entry, so the third
    // is 2#; lines are joined by newlines with none at the end.
    wverr_stk_push_inner(s_.stk.get(), -1, "first_fn", kWvType, nullptr);
    wverr_stk_push_inner(s_.stk.get(), -2, nullptr, kWvType, "m");
    wverr_stk_push_inner(s_.stk.get(), -3, "third_fn", kWvType, nullptr);
    char buf[256];
    const uint32_t n = wverr_stk_dump(&s_, buf, sizeof buf);
    EXPECT_STREQ(buf, "\t0# [-1] first_fn\n\t2# [-3] third_fn");
    EXPECT_EQ(n, strlen(buf));
    // A line goes in only while its name plus 30 stays below the room left.
    memset(buf, '#', sizeof buf);
    // "first_fn" is 8 bytes: 8 + 30 = 38 is not below 38 but is below 39; after its 17-byte line
    // only 22 bytes remain, too few for the next.
    wverr_stk_dump(&s_, buf, 38);
    EXPECT_STREQ(buf, "");
    wverr_stk_dump(&s_, buf, 39);
    EXPECT_STREQ(buf, "\t0# [-1] first_fn");
    // Nothing is written past the capacity.
    EXPECT_EQ(buf[39], '#');
    sess_ctx bare{};
    // With no stack nothing is dumped.
    EXPECT_EQ(wverr_stk_dump(&bare, buf, sizeof buf), 0u);
}

// ---- Copies between stacks ---------------------------------------------------------

TEST_F(Stack, PushOntoAnotherStackKeepsDecodedNames)
{
    uint8_t enc[256];
    wverr_stk_push_inner(s_.stk.get(), -1, "decoded_fn", kWvType, "m1");
    const uint32_t len = wverr_stk_encode(&s_, enc, sizeof enc);
    // Decoding back into the same stack puts "decoded_fn" and "m1" into its pool.
    ASSERT_EQ(wverr_stk_push_ex(&s_, enc, len, 1), 0);
    wverr_stk_push_inner(s_.stk.get(), -2, "static_fn", 3, nullptr);
    Session other;
    // push_ex2 copies the entries onto the other stack; copying a stack onto itself adds nothing.
    wverr_stk_push_ex2(&s_, other.stk.get());
    wverr_stk_push_ex2(&s_, s_.stk.get()); // onto itself: nothing
    wverr_stk_clear(&s_);
    // After clearing, the new message lands where the decoded texts were, so other's entries still
    // reading them show they were copied.
    wverr_stk_push_inner(s_.stk.get(), -9, "overwrite", kWvType, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_EQ(entries(*other),
              (Entries{{-1, "decoded_fn", 5, "m1"}, {-2, "static_fn", 3, "(none)"}}));
    EXPECT_EQ(s_->n_items, 1);
}

// ---- Watch list -------------------------------------------------------------------

class StackWatch : public elogtest::ElogFixture
{
  protected:
    // The log fixture comes up first, then the converter, then the catalogue; TearDown undoes this
    // in reverse, clearing the watch list first.
    void SetUp() override
    {
        ElogFixture::SetUp();
        ucvt_init();
        // LANG holds en_US.UTF-8 only until the end of SetUp, so wverr_sys_init sees it.
        wvtest::ScopedEnv lang("LANG", "en_US.UTF-8");
        wverr_sys_init(0, 0);
    }
    void TearDown() override
    {
        elog_wverr_clear();
        wverr_sys_deinit();
        ucvt_deinit();
        ElogFixture::TearDown();
    }
    Session s_;
};

TEST_F(StackWatch, WatchedCodesAreLoggedOncePerRun)
{
    enable();
    // Code -503 is put on the watch list to be logged.
    ASSERT_EQ(elog_wverr_set(-503, ELOG_WVERR_LOG), 0);
    wverr_stk_push(&s_, -503, "f", kWvType);
    wverr_stk_push(&s_, -503, "g", kWvType); // same code on top: not consulted again
    wverr_stk_push(&s_, -1, "h", kWvType);
    // Pushed after -1, the raw push of -503 is consulted and logs again, giving two lines.
    wverr_stk_push_inner(s_.stk.get(), -503, "i", kWvType, nullptr);
    int n = 0;
    for (const std::string &l : log_lines())
        n += l.find("wverr, code[-503] file_name[") != std::string::npos;
    EXPECT_EQ(n, 2) << read_log();
    EXPECT_NE(read_log().find("file_name[f : line 0]"), std::string::npos);
}

TEST_F(StackWatch, WatchedCodeCanHalt)
{
    enable();
    ASSERT_EQ(elog_wverr_set(-1, ELOG_WVERR_HALT), 0);
    // A halt kills the child that EXPECT_EXIT runs with SIGFPE; the message the child logged first
    // is read back afterwards.
    EXPECT_EXIT(wverr_stk_push(&s_, -1, "f", kWvType), ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_NE(read_log().find("halt in elog_try_report_wverr"), std::string::npos);
}

} // namespace
