// Editing sqllog.ini: SQLLOG_CONFIG texts merged under strict checks, drops,
// the file read leniently, the fixed layout written back, and a failed
// write or refused edit leaving the file as it was.
#include <string>

#include "slog_fixture.h"
#include "wv/mem.h"

namespace
{

using slog_test::SlogEnv;

// Lines the reader ignores are marked. The written-back form drops them, together with the comment
// line.
const std::string kFile = "# trace modes\n"
                          "BUF_SIZE = 2048\n"
                          "FILE_NUM = 6\n"
                          "[a]\n"
                          "ITEMS = 0\n"
                          "SWITCH_MODE = 1\n"
                          "NOT_A_KEY = 3\n" // ignored in the file
                          "FILE_NUM = 1\n"  // out of range: ignored in the file
                          "[<PUBLIC>]\n"    // ignored with its keys
                          "FILE_NUM = 9\n"
                          "[b]\n"
                          "USERS = u1\n"
                          "[A]\n" // a repeat: its keys are ignored
                          "FILE_NUM = 7\n";

class SlogEdit : public SlogEnv
{
  protected:
    int32_t merge(const std::string &text)
    {
        // Both outputs are cleared first, so a refusal that names no mode or key shows up as empty
        // strings. Operation 1 merges the text.
        mode_[0] = key_[0] = '\0';
        return slog_set_sqllog_ini(nullptr, 1, text.c_str(), mode_, key_);
    }
    char mode_[129] = {};
    char key_[129] = {};
};

TEST_F(SlogEdit, MergeKeepsEverythingElseAsWritten)
{
    wvtest::write_file(file(), kFile);
    ASSERT_EQ(merge("[m1]FILE_NUM=3;ITEMS=1:2"), 0);
    // The file is rewritten in a fixed layout. BUF_SIZE gets its padded form with a range note,
    // keys in [a] appear in a set order (SWITCH_MODE before ITEMS), each section follows a blank
    // line, and the new [m1] goes last.
    EXPECT_EQ(wvtest::read_file(file()),
              "    BUF_SIZE                = 2048          #SQLs Log Buffer Size(K)(50~409600)\n"
              "    FILE_NUM    = 6\n"
              "\n[a]\n"
              "    SWITCH_MODE    = 1\n"
              "    ITEMS    = 0\n"
              "\n[b]\n"
              "    USERS = u1\n"
              "\n[m1]\n"
              "    FILE_NUM    = 3\n"
              "    ITEMS    = 1:2\n");
    // A section naming an existing mode changes that mode.
    ASSERT_EQ(merge("BUF_KEEP_CNT=9;[A]FILE_NUM=11;USERS="), 0);
    std::string text = wvtest::read_file(file());
    // rfind with position 0 tests only for a match at the very start, so BUF_KEEP_CNT must not be
    // the first line.
    EXPECT_EQ(text.rfind("    BUF_KEEP_CNT            = 9 ", 0), std::string::npos);
    EXPECT_NE(text.find("BUF_KEEP_CNT            = 9             #SQLs"), std::string::npos);
    EXPECT_NE(text.find("[a]\n    SWITCH_MODE    = 1\n    FILE_NUM    = 11\n    ITEMS    = 0\n"
                        "    USERS = \n"),
              std::string::npos);
}

TEST_F(SlogEdit, RefusedTextsLeaveTheFile)
{
    // Value errors return -6859 and fill in the mode and key at fault. The other refusals return
    // -6849 and leave both empty. Every refusal leaves kFile unchanged.
    struct Case {
        std::string text;
        int32_t code;
        const char *mode;
        const char *key;
    } cases[] = {
        {"[m1]FILE_NUM=1", -6859, "m1", "FILE_NUM"},
        {"[m1]FILE_NUM=abc", -6859, "m1", "FILE_NUM"},
        {"BUF_SIZE=20", -6859, "<PUBLIC>", "BUF_SIZE"},
        {"[m1]SWITCH_LIMIT=0", -6859, "m1", "SWITCH_LIMIT"},
        {"[m1]ITEMS=14", -6859, "m1", "ITEMS"},
        {"[m1]SQL_TRACE_MASK=1:1", -6859, "m1", "SQL_TRACE_MASK"},
        {"[m1]FILE_PATH=" + std::string(257, 'p'), -6859, "m1", "FILE_PATH"},
        {"[m1]USERS=" + std::string(2049, 'u'), -6859, "m1", "USERS"},
        {"[a]MIN_EXEC_TIME=2147483648", -6859, "a", "MIN_EXEC_TIME"},
        {"[<PUBLIC>]FILE_NUM=3", -6849, "", ""},
        {"[<DEFAULT>]FILE_NUM=3", -6849, "", ""},
        {"[]FILE_NUM=3", -6849, "", ""},
        {"[m1]NOPE=1", -6849, "", ""},
        {"[m1]no key here", -6849, "", ""},
        // Nothing after "=": a key line only for USERS.
        {"[m1]FILE_NUM=", -6849, "", ""},
        {"[m1]FILE_PATH=  ", -6849, "", ""},
        {"[m1]ITEMS=;USERS=", -6849, "", ""},
        {"[m1]" + std::string(32760, 'x'), -6849, "", ""},
    };
    wvtest::write_file(file(), kFile);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(merge(c.text), c.code);
        EXPECT_STREQ(mode_, c.mode);
        EXPECT_STREQ(key_, c.key);
        EXPECT_EQ(wvtest::read_file(file()), kFile);
    }
}

TEST_F(SlogEdit, ValuesThatNeedQuotesReadBackTheSame)
{
    // Quoting keeps the outer spaces and the doubled quote. Reading the file back turns the
    // doubled quote into one.
    ASSERT_EQ(merge("[q]USERS=' a''b '"), 0);
    EXPECT_NE(wvtest::read_file(file()).find("    USERS = ' a''b '\n"), std::string::npos);
    sqllog_ini form{};
    ASSERT_EQ(slog_decode_sqllog_ini(nullptr, file().c_str(), &form), 1);
    EXPECT_STREQ(form.mode_last->values[SQLLOG_USERS], " a'b ");
    for (sqllog_mode *e = form.mode_first; e != nullptr;) {
        sqllog_mode *next = e->next;
        slog_sqllog_mode_free(nullptr, e);
        e = next;
    }
}

TEST_F(SlogEdit, DropAndItsAbsence)
{
    wvtest::write_file(file(), kFile);
    // Operation 2 drops a mode. An unknown name returns -6844, and names match regardless of case,
    // so B drops [b].
    EXPECT_EQ(slog_set_sqllog_ini(nullptr, 2, "nosuch", nullptr, nullptr), -6844);
    EXPECT_EQ(wvtest::read_file(file()), kFile);
    ASSERT_EQ(slog_set_sqllog_ini(nullptr, 2, "B", nullptr, nullptr), 0);
    EXPECT_EQ(wvtest::read_file(file()).find("[b]"), std::string::npos);
    EXPECT_NE(wvtest::read_file(file()).find("[a]"), std::string::npos);
}

TEST_F(SlogEdit, NoFileMergesIntoAnEmptyOne)
{
    ASSERT_EQ(merge("FILE_NUM=4;[x]USER_MODE=1"), 0);
    EXPECT_EQ(wvtest::read_file(file()), "    FILE_NUM    = 4\n\n[x]\n    USER_MODE   = 1\n");
    // A null text merges nothing and still returns 0.
    EXPECT_EQ(slog_set_sqllog_ini(nullptr, 1, nullptr, mode_, key_), 0); // nothing merged
}

TEST_F(SlogEdit, MergedAndDroppedFileLoadsTheSameModes)
{
    wvtest::write_file(file(), kFile);
    ASSERT_EQ(merge("[m1]FILE_NUM=3;ITEMS=1:2;USER_MODE=1;USERS=x:y"), 0);
    ASSERT_EQ(slog_set_sqllog_ini(nullptr, 2, "b", nullptr, nullptr), 0);
    ASSERT_EQ(merge("[m2]SWITCH_MODE=3;SWITCH_LIMIT=100"), 0);
    // On reload, a's FILE_NUM is 6 from the top because its own 1 was out of range, and its
    // SWITCH_MODE 1 gives the limit 100000. m1's ITEMS 1:2 becomes 0x3.
    ASSERT_EQ(load(wvtest::read_file(file()), "a,m1,m2"), 1);
    ASSERT_EQ(cfg_.mode_count, 3);
    EXPECT_EQ(cfg_.buf_size, 2048);
    slog_mode *a = mode("a");
    EXPECT_EQ(a->file_num, 6);
    EXPECT_EQ(a->switch_mode, 1);
    EXPECT_EQ(a->switch_limit, 100000);
    slog_mode *m1 = mode("m1");
    EXPECT_EQ(m1->file_num, 3);
    EXPECT_EQ(m1->items, 3u);
    EXPECT_STREQ(m1->users, "x:y");
    EXPECT_EQ(mode("m2")->switch_limit, 100);
    EXPECT_EQ(mode("b"), nullptr);
    EXPECT_EQ(log_name(), "a,m1,m2");
}

TEST_F(SlogEdit, FailedWriteKeepsTheOldFile)
{
    wvtest::write_file(file(), kFile);
    // Each step makes the file replacement fail at a different point. Every time the merge returns
    // -4548 and kFile stays as it was.
    for (int step : {1, 2, 3, 4}) {
        SCOPED_TRACE(step);
        wv::ini::g_replace_fail_step = step;
        EXPECT_EQ(merge("[m1]FILE_NUM=3"), -4548);
        EXPECT_EQ(wvtest::read_file(file()), kFile);
    }
    wv::ini::g_replace_fail_step = 0;
}

TEST_F(SlogEdit, HostNumberReaderCodes)
{
    // A code other than "not a number" comes back as it is.
    global_cfg_hook.int_parse = [](const char *, uint32_t, int64_t *) -> int32_t { return -503; };
    wvtest::write_file(file(), kFile);
    EXPECT_EQ(merge("[m1]FILE_NUM=3"), -503);
    EXPECT_EQ(wvtest::read_file(file()), kFile);
}

TEST_F(SlogEdit, LenientReadOfTheFile)
{
    wvtest::write_file(file(), kFile);
    sqllog_ini local{};
    ASSERT_EQ(slog_decode_sqllog_ini(nullptr, file().c_str(), &local), 1);
    // There are three modes: <DEFAULT> for the top lines, a, and b. <PUBLIC> and the repeated [A]
    // add none.
    ASSERT_EQ(local.mode_count, 3);
    EXPECT_STREQ(local.mode_first->name, "<DEFAULT>");
    EXPECT_STREQ(local.mode_first->values[SQLLOG_FILE_NUM], "6");
    EXPECT_STREQ(local.buf_size, "2048");
    sqllog_mode *a = local.mode_first->next;
    EXPECT_STREQ(a->name, "a");
    // a's only FILE_NUM was out of range, so the lenient read leaves it unset instead of failing.
    EXPECT_EQ(a->values[SQLLOG_FILE_NUM], nullptr);
    EXPECT_STREQ(local.mode_last->values[SQLLOG_USERS], "u1");
    // The entries are freed one by one; the form itself is this test's.
    sqllog_mode *e = local.mode_first;
    while (e != nullptr) {
        sqllog_mode *next = e->next;
        slog_sqllog_mode_free(nullptr, e);
        e = next;
    }
    // buf_size is a separate block and is freed on its own.
    mem_free(nullptr, local.buf_size);
    // A missing file returns 0.
    EXPECT_EQ(slog_decode_sqllog_ini(nullptr, (dir_ + "/none.ini").c_str(), &local), 0);
}

} // namespace
