// Logical logs: the file's rows and their refusals, write -> read, shared
// table infos, the wildcard flag, buffers and a failed write.
#include <string>
#include <vector>

#include "llog_fixture.h"

namespace llog_cfg_test
{
namespace
{

using llog_test::LlogEnv;

// Rows of [LLOG_INFO] hold id, path, space limit, remote flag, instance, type and timer. Rows of
// the map section hold log id, schema id and table id. Section names match in any case, and a
// trailing # comment ends a row. The row before any section is skipped, so log 9 is never found.
// Log 2 is mapped twice, once with schema -1.
const std::string kFile = "#Wolvek Database LLOG Configuration file\n"
                          "  9 /before 1 0 NULL NULL NULL\n" // before any section: ignored
                          "[LLOG_INFO]\n"
                          "\t#ID\tLLOG_PATH\n"
                          "\t1\t/llog\t0\t0\t\tx\t\tSYNC\t\tNULL\n"
                          "\t2\t/llog2\t5\t1\t\tINST1\t\tASYNC\t\tT1\n"
                          "\t3\t/llog3\t2\t1\t\tinst2\t\tsync\t\tignored\n"
                          "[llog_tab_map]\n"
                          "\t1\t100\t1001\n"
                          "\t2\t100\t1001 # a comment\n"
                          "\t2\t-1\t5\n";

class Llog : public LlogEnv
{
  protected:
    // Each call rewrites the fixture's wvllog.ini before loading it, so one test can load several
    // texts in turn; the return is the loader's code, 0 on success.
    int32_t load(const std::string &text)
    {
        wvtest::write_file(llog_file(), text);
        return llog_sys_load_info();
    }
};

TEST_F(Llog, ReadsEntriesRemotesAndMaps)
{
    ASSERT_EQ(load(kFile), 0);
    llog_sys_t *sys = llog_sys_get();
    // Three rows of [LLOG_INFO] count; the row before the first section does not.
    EXPECT_EQ(sys->llog_count, 3);
    // Both log file names are built from the system path /db/sys that the fixture sets.
    EXPECT_STREQ(sys->log_file1, "/db/sys/llog_01.log");
    EXPECT_STREQ(sys->log_file2, "/db/sys/llog_02.log");
    EXPECT_EQ(llog_sys_find_llog(9), nullptr);

    llog_cfg *a = llog_sys_find_llog(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->h.space_limit, 1); // 0 given becomes 1
    EXPECT_EQ(a->h.remote_flag, 0);
    EXPECT_EQ(a->h.remote, nullptr);
    EXPECT_EQ(a->h.wildcard, 0);

    llog_cfg *b = llog_sys_find_llog(2);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->h.remote, nullptr);
    EXPECT_EQ(b->h.remote_flag, 1);
    // ASYNC reads as type 1, and the instance name resolves to the site number of INST1 in the
    // fixture's mail file.
    EXPECT_EQ(b->h.remote->type, 1);
    EXPECT_STREQ(b->h.remote->timer_name, "T1");
    EXPECT_EQ(b->h.remote->site, mal_cfg_get_seqno_by_inst_name("INST1"));
    // Log 2 covers (100, 1001) and (-1, 5), hence two tables.
    EXPECT_EQ(b->h.tab_count, 2);
    EXPECT_EQ(b->h.wildcard, 1); // schema -1

    llog_cfg *c = llog_sys_find_llog(3);
    ASSERT_NE(c->h.remote, nullptr);
    // Lower-case sync reads as type 0 and the timer word under it is dropped, leaving an empty
    // name; the lower-case inst2 row is still accepted.
    EXPECT_EQ(c->h.remote->type, 0);
    EXPECT_STREQ(c->h.remote->timer_name, "");

    llog_tab_info *t = llog_sys_find_tab_info_by_tabid(100, 1001);
    ASSERT_NE(t, nullptr);
    // The one info for (100, 1001) is shared by logs 1 and 2.
    EXPECT_EQ(t->llog_count, 2);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(100, 1002), nullptr);
}

// One fixture, one line changed or added per case.
TEST_F(Llog, RowMutations)
{
    // With the leading slash the path word is 129 characters long.
    std::string long_word(128, 'p');
    // Only the first occurrence of from is replaced; the CR LF case is handled apart. The cases
    // show that a three-word row is accepted while a four-word row is refused, that paths compare
    // without case, and that an unknown section is refused only when it holds a row.
    struct Case {
        const char *what;
        std::string from; // replaced by to; empty: to is appended
        std::string to;
        int32_t code;
    } cases[] = {
        {"same id", "", "[LLOG_INFO]\n 1 /other 1 0 NULL NULL NULL\n", -803},
        {"same path in other case", "", "[LLOG_INFO]\n 4 /LLOG2 1 0 NULL NULL NULL\n", -803},
        {"unknown instance", "INST1", "NOSUCH", -803},
        {"unknown timer", "\tT1\n", "\tT9\n", -803},
        {"id not a number", "\t1\t/llog", "\tx1\t/llog", -803},
        {"hexadecimal id", "\t1\t/llog", "\t0x1\t/llog", -803},
        {"negative id other than -1", "\t1\t/llog", "\t-2\t/llog", -803},
        {"id beyond 32 bits", "\t1\t/llog", "\t4294967297\t/llog", -803},
        {"limit not a number", "/llog\t0", "/llog\tten", -803},
        {"word too long", "/llog\t", "/" + long_word + "\t", -803},
        {"words after the last", "\tT1\n", "\tT1 extra\n", -803},
        {"row of four words", "", "[LLOG_INFO]\n 5 /p5 3 1\n", -803},
        {"map of an unknown log", "", " 7 1 1\n", -803},
        {"same map twice", "", " 1 100 1001\n", -803},
        {"map id not a number", "", " 1 a 1\n", -803},
        {"unknown section with a row", "", "[OTHER]\n 1\n", -803},
        {"empty section name", "", "[]\n", -803},
        {"unknown section without rows", "", "[OTHER]\n# nothing\n", 0},
        {"row cut after three words", "", "[LLOG_INFO]\n 5 /p5 3\n", 0},
        {"id -1 accepted", "", "[LLOG_INFO]\n -1 /p6 3 0 NULL NULL NULL\n", 0},
        {"CR LF lines", "\n", "\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = kFile;
        if (c.from.empty()) {
            text += c.to;
        } else {
            size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            if (c.from == "\n") {
                // Each '\n' becomes "\r\n", and stepping p by 2 moves past the inserted pair, so
                // the same '\n' is not found again. For "a\nb", the '\n' at 1 becomes "\r\n" at
                // 1..2 and the search resumes at 3.
                for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) {
                    text.replace(p, 1, "\r\n");
                }
            } else {
                text.replace(at, c.from.size(), c.to);
            }
        }
        // Refusals print their line to stderr; capturing it lets the message be checked and keeps
        // it out of the test output.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(text), c.code);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.code < 0) {
            EXPECT_NE(err.find("Read wvllog.ini error in line"), std::string::npos) << err;
        }
        // A refused load keeps the rows read before the bad line, so each case unloads and checks
        // that the count is back to zero before the next.
        llog_sys_unload_info();
        EXPECT_EQ(llog_sys_get()->llog_count, 0);
    }
}

TEST_F(Llog, FailingRowNamesItsLineAndKeepsEarlierRows)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("[LLOG_INFO]\n\n# c\n 1 /a 1 0 NULL NULL NULL\n 1 /b 1 0 NULL NULL NULL\n"),
              -803);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Read wvllog.ini error in line 5\n");
    // The first row, read before the failure, remains.
    EXPECT_NE(llog_sys_find_llog(1), nullptr);
}

TEST_F(Llog, ShortRowHasNoRemoteSettings)
{
    // Under LLOG_INI 2 any row may end early; words not there are empty.
    ini_set_value(WVINI_IDX_LLOG_INI, 2);
    // Log 4 gives only id and path; log -1 names an instance, type and timer after remote flag 1.
    ASSERT_EQ(load("[LLOG_INFO]\n 4 /p4\n -1 /p5 2 1 INST1 ASYNC T1\n"), 0);
    llog_cfg *e = llog_sys_find_llog(4);
    ASSERT_NE(e, nullptr);
    // The missing limit becomes 1, as a 0 limit does.
    EXPECT_EQ(e->h.space_limit, 1);
    EXPECT_EQ(e->h.remote, nullptr);
    llog_cfg *m = llog_sys_find_llog(-1);
    ASSERT_NE(m, nullptr);
    // The -1 row keeps its limit 2 yet gets no remote settings.
    EXPECT_EQ(m->h.remote, nullptr);
    EXPECT_EQ(m->h.space_limit, 2);
}

TEST_F(Llog, MissingFileAndMissingHashes)
{
    // No file has been written yet in this test, so loading reports -140.
    EXPECT_EQ(llog_sys_load_info(), -140);
    // Deinit followed by init without hash_create gives -503; the hook is put back before TearDown
    // runs.
    llog_sys_cfg_deinit(nullptr);
    global_cfg_hook.hash_create = nullptr;
    EXPECT_EQ(llog_sys_cfg_init(nullptr), -503);
    global_cfg_hook.hash_create = llog_test::hash_make;
}

TEST_F(Llog, WriteThenReadGivesTheSameRecords)
{
    ASSERT_EQ(load(kFile), 0);
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    std::string text = wvtest::read_file(llog_file());
    // The header is two fixed comment lines and two blank lines before [LLOG_INFO]; rfind at
    // position 0 tests only for a prefix.
    EXPECT_EQ(text.rfind("#Wolvek Database LLOG Configuration file\n#this is comments\n\n\n"
                         "[LLOG_INFO]\n",
                         0),
              0u);
    // Log 1 is written with limit 1, not the 0 read, and with NULL in place of x because its
    // remote flag is 0.
    EXPECT_NE(text.find("\t1\t/llog\t1\t0\t\tNULL\t\tNULL\t\tNULL\n"), std::string::npos);
    EXPECT_NE(text.find("\t2\t/llog2\t5\t1\t\tINST1\t\tASYNC\t\tT1\n"), std::string::npos);
    // Log 3 keeps inst2 as given but writes SYNC in capitals and NULL for the dropped timer.
    EXPECT_NE(text.find("\t3\t/llog3\t2\t1\t\tinst2\t\tSYNC\t\tNULL\n"), std::string::npos);
    // The map section is written under its upper-case name with a header line, and the comment
    // after a row is gone.
    EXPECT_NE(text.find("\n[LLOG_TAB_MAP]\n\t#LLOG_ID\tSCH_ID\tTAB_ID\n\t1\t100\t1001\n"
                        "\t2\t100\t1001\n\t2\t-1\t5\n"),
              std::string::npos);

    llog_sys_unload_info();
    ASSERT_EQ(llog_sys_load_info(), 0);
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    // Loading the written file and writing it again yields the same text, so the written form is
    // stable.
    EXPECT_EQ(wvtest::read_file(llog_file()), text);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(100, 1001)->llog_count, 2);
    EXPECT_EQ(llog_sys_find_llog(2)->h.remote->type, 1);
}

TEST_F(Llog, SharedTableInfoLivesWhileALogCoversIt)
{
    // The arguments after the path are limit, remote flag, instance, type and timer, as the rows
    // hold them.
    ASSERT_EQ(llog_sys_add_llog(1, "/a", 1, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(llog_sys_add_llog(2, "/b", 1, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(llog_sys_add_tab_info(1, 7, 70, 0), 0);
    ASSERT_EQ(llog_sys_add_tab_info(2, 7, 70, 0), 0);
    // A log may link a table only once. A link from log 3, which does not exist, is refused too.
    EXPECT_EQ(llog_sys_add_tab_info(2, 7, 70, 0), -803);
    EXPECT_EQ(llog_sys_add_tab_info(3, 7, 70, 0), -803);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(7, 70)->llog_count, 2);

    // Removing a link the log does not hold, (7, 71), is refused.
    EXPECT_EQ(llog_sys_remove_tab_info(1, 7, 71, 0), -803);
    EXPECT_EQ(llog_sys_remove_tab_info(1, 7, 70, 0), 0);
    EXPECT_EQ(llog_sys_remove_tab_info(1, 7, 70, 0), -803); // no longer covers it
    // Unlinking log 1 lowers the shared count to 1 and leaves the info for log 2.
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(7, 70)->llog_count, 1);
    EXPECT_EQ(llog_sys_find_llog(1)->h.tab_count, 0);

    // Removing the log drops the info it alone covered.
    llog_sys_remove_llog(2);
    EXPECT_EQ(llog_sys_find_llog(2), nullptr);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(7, 70), nullptr);

    // A log deleted with links still attached leaves no info pointing at it.
    ASSERT_EQ(llog_sys_add_tab_info(1, 8, 80, 0), 0);
    ASSERT_EQ(llog_sys_add_llog(3, "/c", 1, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(llog_sys_add_tab_info(3, 8, 80, 0), 0);
    // Log 1 still links (8, 80) when deleted; the info survives because log 3 also covers it.
    EXPECT_EQ(llog_sys_del_llog(llog_sys_find_llog(1), 0), 0);
    llog_tab_info *t = llog_sys_find_tab_info_by_tabid(8, 80);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->llog_count, 1);
    EXPECT_EQ(t->llog_first->item, llog_sys_find_llog(3));
}

TEST_F(Llog, AddRefusesWhatCannotBeReadBack)
{
    std::string too_long(128, 'x');
    // Refused are an empty path, a path with a blank or a leading '#', a 128-character path, an
    // ASYNC remote without a timer and an unknown instance.
    struct Case {
        const char *path;
        int32_t flag;
        const char *inst;
        const char *type;
        const char *timer;
        int32_t code;
    } cases[] = {
        {"", 0, nullptr, nullptr, nullptr, -803},
        {"/a b", 0, nullptr, nullptr, nullptr, -803},
        {"#x", 0, nullptr, nullptr, nullptr, -803},
        {too_long.c_str(), 0, nullptr, nullptr, nullptr, -803},
        {"/ok", 1, "INST1", "ASYNC", nullptr, -803},
        {"/ok", 1, "INST9", "SYNC", nullptr, -803},
        {"/ok", 1, "INST1", "SYNC", nullptr, 0},
    };
    // Every case uses id 5, and the count of 1 afterwards shows that only the last one added a
    // log.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(llog_sys_add_llog_low(5, c.path, 1, c.flag, c.inst, c.type, c.timer, nullptr),
                  c.code);
    }
    EXPECT_EQ(llog_sys_get()->llog_count, 1);
}

TEST_F(Llog, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(load(kFile), 0);
    // The eighth argument 1 makes the add write the file. Each step makes the file's replacement
    // fail at a different point; whichever it is, the add returns -4548 and the original text
    // stays on disk.
    for (int step : {2, 3, 4}) {
        SCOPED_TRACE(step);
        wv::ini::g_replace_fail_step = step;
        EXPECT_EQ(llog_sys_add_llog(10 + step, ("/n" + std::to_string(step)).c_str(), 1, 0, nullptr,
                                    nullptr, nullptr, 1, nullptr),
                  -4548);
        EXPECT_EQ(wvtest::read_file(llog_file()), kFile);
    }
    // Reset so later writes succeed; TearDown resets it as well.
    wv::ini::g_replace_fail_step = 0;
}

TEST_F(Llog, BufferGrowsByPages)
{
    llog_sys_buf *b = llog_sys_buf_create();
    ASSERT_NE(b, nullptr);
    // A fresh buffer holds 262144 bytes, with its aligned start on a 1024-byte boundary.
    EXPECT_EQ(b->capacity, 262144);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->aligned) % 1024, 0u);
    // Asking for no more than the capacity changes nothing.
    EXPECT_EQ(llog_sys_buf_append_if_necessary(b, 262144), 0);
    EXPECT_EQ(b->capacity, 262144);
    b->used = 17;
    // 300000 is rounded up to a multiple of 1024: 300000 / 1024 is about 292.97, so 293 * 1024 =
    // 300032. The used count survives the growth.
    ASSERT_EQ(llog_sys_buf_append_if_necessary(b, 300000), 0);
    EXPECT_EQ(b->capacity, 300032);
    EXPECT_EQ(b->used, 17u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->aligned) % 1024, 0u);
    memset(b->aligned, 0xA5, size_t(b->capacity)); // the whole capacity is there
    // A request of 0xFFFFFFFF bytes fails with -503 and leaves the buffer as it was.
    EXPECT_EQ(llog_sys_buf_append_if_necessary(b, 0xFFFFFFFFu), -503);
    EXPECT_EQ(b->capacity, 300032);
    llog_sys_buf_free(b);
}

} // namespace
} // namespace llog_cfg_test
