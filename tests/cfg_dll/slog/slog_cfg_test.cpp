// SQL trace-log modes in force: which sections are read, inheritance from
// the public settings, value rules, user lists and filters, the summary and
// the no-session prefix.
#include <string>

#include "slog_fixture.h"
#include "wv/mem.h"

namespace
{

using slog_test::SlogEnv;

class Slog : public SlogEnv
{
};

TEST_F(Slog, EmptyNameListReadsOnlyTheTop)
{
    // With an empty name list, only the lines above any section are read, into a single mode named
    // <DEFAULT>. The FILE_NUM 9 under [a] is not used.
    ASSERT_EQ(load("FILE_NUM = 7\n[a]\nFILE_NUM = 9\n", ""), 1);
    ASSERT_EQ(cfg_.mode_count, 1);
    EXPECT_STREQ(cfg_.mode_first->name, "<DEFAULT>");
    EXPECT_EQ(cfg_.mode_first->file_num, 7);
    EXPECT_EQ(log_name(), "<DEFAULT>");
}

TEST_F(Slog, ListedModesInFileOrderUntilAllAreThere)
{
    // Modes come in file order, b before a, not list order. The unlisted x and c are skipped. A
    // mode with no FILE_NUM gets 5.
    ASSERT_EQ(load("MIN_EXEC_TIME = 50\n"
                   "[b]\nFILE_NUM = 3\n"
                   "[x]\nFILE_NUM = 4\n"
                   "[a]\nMIN_EXEC_TIME = 20\n"
                   "[c]\nFILE_NUM = 6\n",
                   "a, b"),
              1);
    ASSERT_EQ(cfg_.mode_count, 2);
    EXPECT_STREQ(cfg_.mode_first->name, "b");
    EXPECT_STREQ(cfg_.mode_last->name, "a");
    EXPECT_EQ(mode("b")->min_exec_time, 50); // inherited from the top
    EXPECT_EQ(mode("b")->file_num, 3);
    EXPECT_EQ(mode("a")->file_num, 5);
    // The summary takes 20, a's value, not b's 50 inherited from the top.
    EXPECT_EQ(cfg_.min_exec_time, 20);
    EXPECT_EQ(log_name(), "b,a");
}

TEST_F(Slog, SkippedSectionsAndGlobalLines)
{
    ASSERT_EQ(load("FILE_NUM = 8\n"
                   "[<PUBLIC>]\nFILE_NUM = 3\nBUF_SIZE = 2048\n"
                   "[<DEFAULT>]\nFILE_NUM = 4\n"
                   "[m]\nBUF_SIZE = 40\nBUF_KEEP_CNT = 9\nBUF_TOTAL_SIZE = 0x800\n",
                   "m"),
              1);
    EXPECT_EQ(mode("m")->file_num, 8); // the skipped sections gave nothing
    EXPECT_EQ(cfg_.buf_size, 2048);    // global lines count wherever they stand
    EXPECT_EQ(cfg_.buf_keep_cnt, 9);
    // 0x800 is read as hexadecimal, giving 2048.
    EXPECT_EQ(cfg_.buf_total_size, 2048);
}

// One line under [m] per case: the field after it, or the default kept.
TEST_F(Slog, ValueRules)
{
    std::string long_path = dir_ + "/" + std::string(260, 'p');
    // Bad or out-of-range values keep the default: FILE_NUM 1 or x keeps 5, and MIN_EXEC_TIME
    // 2147483648 gives 0. SWITCH_LIMIT is checked against the switch mode in force, so 5000 under
    // the default mode keeps 128, while 30000 under mode 3 is taken.
    struct Case {
        std::string line;
        // A pointer to member, so each case names the one field it checks.
        int32_t slog_mode::*field;
        int32_t want;
    } cases[] = {
        {"FILE_NUM = 1", &slog_mode::file_num, 5},
        {"FILE_NUM = 1024", &slog_mode::file_num, 1024},
        {"FILE_NUM = x", &slog_mode::file_num, 5},
        {"PART_STOR = 1", &slog_mode::part_stor, 1},
        {"PART_STOR = 2", &slog_mode::part_stor, 0},
        {"ASYNC_FLUSH = 0", &slog_mode::async_flush, 0},
        {"USER_MODE = 3", &slog_mode::user_mode, 0},
        {"MIN_EXEC_TIME = 2147483648", &slog_mode::min_exec_time, 0},
        {"EXECTIME_PREC_FLAG = 1", &slog_mode::exectime_prec_flag, 1},
        {"SWITCH_MODE = 4", &slog_mode::switch_mode, 2},
        {"SWITCH_LIMIT = 5000", &slog_mode::switch_limit, 128}, // mode 2: 1..2000
        {"SWITCH_LIMIT = 500", &slog_mode::switch_limit, 500},
        {"SWITCH_MODE = 1\nSWITCH_LIMIT = 10", &slog_mode::switch_limit, 100000},
        {"SWITCH_MODE = 3\nSWITCH_LIMIT = 30000", &slog_mode::switch_limit, 30000},
        {"SWITCH_MODE = 0\nSWITCH_LIMIT = 7", &slog_mode::switch_limit, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from a freed and defaulted record, so earlier cases leave nothing
        // behind.
        slog_cfg_free(nullptr, &cfg_);
        slog_cfg_set_default(&cfg_);
        ASSERT_EQ(load("[m]\n" + c.line + "\n", "m"), 1);
        EXPECT_EQ(mode("m")->*c.field, c.want);
    }

    struct Text {
        std::string line;
        const char *path;
        const char *items;
        const char *mask;
    } texts[] = {
        {"FILE_PATH = " + dir_ + "/logs", nullptr, "0", "1"},
        {"FILE_PATH = " + dir_ + "/made", nullptr, "0", "1"},
        {"FILE_PATH = " + long_path, "../log", "0", "1"},
        {"FILE_PATH = ", "../log", "0", "1"},
        {"ITEMS = 1:2:13", "../log", "1:2:13", "1"},
        {"ITEMS = 14", "../log", "0", "1"},
        {"ITEMS = 1:1", "../log", "0", "1"},
        {"SQL_TRACE_MASK = 2:31", "../log", "0", "2:31"},
        {"SQL_TRACE_MASK = 32", "../log", "0", "1"},
    };
    for (const Text &t : texts) {
        SCOPED_TRACE(t.line);
        slog_cfg_free(nullptr, &cfg_);
        slog_cfg_set_default(&cfg_);
        ASSERT_EQ(load("[m]\n" + t.line + "\n", "m"), 1);
        // A null path means the line's own value is expected. substr(12) strips the 12 characters
        // of "FILE_PATH = ".
        std::string want_path = t.path != nullptr ? t.path : t.line.substr(12);
        EXPECT_EQ(mode("m")->file_path, want_path);
        EXPECT_STREQ(mode("m")->items_text, t.items);
        EXPECT_STREQ(mode("m")->mask_text, t.mask);
    }
    EXPECT_EQ(access((dir_ + "/made").c_str(), F_OK), 0); // the directory was made
}

TEST_F(Slog, UsersListsAndFilters)
{
    std::string many;
    for (int i = 0; i < 33; ++i) {
        many += "USERS = u" + std::to_string(i) + "\n";
    }
    // [one] and [two] set their own lists and [inherit] takes the top list. In [cleared], an empty
    // USERS line drops x, so only y remains.
    ASSERT_EQ(load("USERS = top\n"
                   "[one]\nUSER_MODE = 1\nUSERS = a\nUSERS = b\n"
                   "[two]\nUSER_MODE = 2\nUSERS = a\nUSERS = Bb\n"
                   "[inherit]\n"
                   "[cleared]\nUSERS = x\nUSERS =\nUSERS = y\n"
                   "[many]\n" +
                       many,
                   "one,two,inherit,cleared,many"),
              1);
    EXPECT_STREQ(mode("one")->users, "a:b");
    EXPECT_STREQ(mode("inherit")->users, "top");
    EXPECT_STREQ(mode("cleared")->users, "y");
    std::string list = mode("many")->users;
    EXPECT_EQ(list.rfind(":u31"), list.size() - 4); // the 33rd line is ignored
    EXPECT_EQ(list.find("u32"), std::string::npos);

    // slog_cfg_add_user has to succeed before slog_cfg_user_need_record is asked about any user
    // below.
    ASSERT_EQ(slog_cfg_add_user(nullptr, &cfg_), 0);
    // Under USER_MODE 1 in [one], only listed users are recorded, and case is ignored, so B
    // matches b. top is not recorded because [one]'s own list replaces the inherited one. Under
    // USER_MODE 2 in [two], listed users are left out, with bb matching Bb. [inherit] records
    // anyone.
    struct Case {
        const char *mode;
        const char *user;
        int32_t want;
    } cases[] = {
        {"one", "a", 1},   {"one", "B", 1},          {"one", "c", 0},
        {"two", "a", 0},   {"two", "bb", 0},         {"two", "b", 1},
        {"two", "top", 1}, {"inherit", "anyone", 1}, {"one", "top", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(slog_cfg_user_need_record(&cfg_, mode(c.mode), c.user), c.want)
            << c.mode << " " << c.user;
    }
}

TEST_F(Slog, LongUserListMovesToABlockAndIsCopied)
{
    // Two 300-character USERS lines are joined with a colon into 601 characters, more than
    // users_inline holds, so the list is stored in a separate block.
    std::string body = "USERS = " + std::string(300, 'a') + "\nUSERS = " + std::string(300, 'b') +
                       "\n[m]\nFILE_NUM = 3\n";
    ASSERT_EQ(load(body, "m"), 1);
    slog_mode *m = mode("m");
    ASSERT_NE(m->users, m->users_inline);
    EXPECT_EQ(strlen(m->users), 601u);
    // The public settings handed out get their own copy of the block.
    slog_mode pub{};
    slog_cfg other;
    slog_cfg_set_default(&other);
    // With 0 and a pub argument, the public settings are handed out into pub. pub.users then
    // points to its own block, which the caller frees with mem_free.
    ASSERT_EQ(slog_cfg_load_info(nullptr, &other, 0, &pub), 1);
    EXPECT_NE(pub.users, pub.users_inline);
    EXPECT_EQ(strlen(pub.users), 601u);
    EXPECT_EQ(other.mode_count, 1);
    slog_cfg_free(nullptr, &other);
    mem_free(nullptr, pub.users);
}

TEST_F(Slog, SummaryOfTheModes)
{
    ASSERT_EQ(load("[a]\nITEMS = 2:3\nSQL_TRACE_MASK = 2\nPART_STOR = 1\n"
                   "[b]\nITEMS = 5\nSQL_TRACE_MASK = 20\n",
                   "a,b"),
              1);
    // ITEMS n sets bit n-1: 2, 3 and 5 give 0x2 | 0x4 | 0x10 = 0x16. Masks 2 and 20 map the same
    // way, to 0x2 and 0x80000.
    EXPECT_EQ(cfg_.items, 0x16u);
    EXPECT_EQ(cfg_.part_stor, 1);
    uint32_t m1 = 0, m2 = 0;
    slog_decode_trace_mask_inner(0x2u | 0x80000u, &m1, &m2);
    EXPECT_EQ(cfg_.mask1, m1);
    EXPECT_EQ(cfg_.mask2, m2);

    slog_cfg_free(nullptr, &cfg_);
    slog_cfg_set_default(&cfg_);
    // Items 0 means every item; a mask of 1 anywhere makes both words 1.
    ASSERT_EQ(
        load("[a]\nITEMS = 0\nSQL_TRACE_MASK = 1\n[b]\nITEMS = 13\nSQL_TRACE_MASK = 2:20\n", "a,b"),
        1);
    // ITEMS 0 gives the low twelve bits 0xFFF. Item 13 adds 0x1000.
    EXPECT_EQ(cfg_.items, 0xFFFu | 0x1000u);
    EXPECT_EQ(cfg_.mask1, 1u);
    EXPECT_EQ(cfg_.mask2, 1u);
}

TEST_F(Slog, TraceMaskSplit)
{
    struct Case {
        uint32_t v, m1, m2;
    } cases[] = {
        {0x1, 0x1, 0x1},
        {0x2, 0x2, 0x1},
        {0x400000, 0x1, 0x400000},         // bit 23: B only
        {0x200000, 0x200000, 0x200000},    // D only
        {0x200002, 0x200002, 0x200001},    // L and D
        {0x4400002, 0x4000002, 0x4400000}, // L, B (bit 23) and D (bit 27)
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        // Both outputs start at 7, so each case shows that the decoder writes both. The return
        // value keeps only the low 17 bits of the input.
        uint32_t m1 = 7, m2 = 7;
        EXPECT_EQ(slog_decode_trace_mask_inner(c.v, &m1, &m2), c.v & 0x1FFFFu);
        EXPECT_EQ(m1, c.m1) << std::hex << c.v;
        EXPECT_EQ(m2, c.m2) << std::hex << c.v;
    }
}

TEST_F(Slog, NoSessionPrefix)
{
    struct Case {
        uint64_t items;
        int32_t mpp;
        const char *want;
    } cases[] = {
        {0x2, 0, "(EP[3])"},
        {0x2 | 0x4 | 0x800 | 0x1000, 0, "(EP[3] sess:NULL thrd:NULL client_info:NULL)"},
        {0x40, 0, ")"},
        {0x1, 0, ""},
        {0x2, 1, "(EP[65535])"}, // MPP on without an own site
    };
    // Each case sets cfg_.items directly and rebuilds the prefix. 0x40 alone gives just a closing
    // parenthesis and 0x1 alone gives an empty prefix.
    for (const Case &c : cases) {
        ini_set_value(WVINI_IDX_MPP_INI, uint32_t(c.mpp));
        cfg_.items = c.items;
        slog_build_nsess_log_infos(nullptr, &cfg_);
        EXPECT_STREQ(cfg_.nsess_prefix, c.want) << c.items;
    }
    ini_set_value(WVINI_IDX_MPP_INI, 0);
    cfg_.items = 0; // every item but the client information
    slog_build_nsess_log_infos(nullptr, &cfg_);
    EXPECT_STREQ(cfg_.nsess_prefix, "(EP[3] sess:NULL thrd:NULL user:NULL trxid:NULL stmt:NULL)");
}

TEST_F(Slog, MissingFileUsesTheServerParameters)
{
    ini_set_value(WVINI_IDX_SVR_LOG, 3);
    ini_set_value(WVINI_IDX_SVR_LOG_FILE_NUM, 9);
    ini_set_value(WVINI_IDX_SVR_LOG_SWITCH_COUNT, 5000);
    ini_set_str_value(WVINI_IDX_SVR_LOG_NAME, "x");
    // With no sqllog file, the one mode comes from the server parameters. The switch count of 5000
    // is not taken as the limit, which stays 128.
    ASSERT_EQ(slog_cfg_load_info(nullptr, &cfg_, 1, nullptr), 0);
    ASSERT_EQ(cfg_.mode_count, 1);
    slog_mode *m = cfg_.mode_first;
    EXPECT_EQ(m->file_num, 9);
    EXPECT_EQ(m->switch_mode, 0);
    EXPECT_EQ(m->switch_limit, 128);
    EXPECT_EQ(m->items, 512u);
    EXPECT_EQ(cfg_.mask1, 0x4000000u);
    EXPECT_EQ(cfg_.mask2, 0x4000000u);
    EXPECT_EQ(log_name(), "<DEFAULT>");
    ini_set_value(WVINI_IDX_SVR_LOG, 0);
    // For editing, a missing file is simply nothing read.
    slog_cfg other;
    slog_cfg_set_default(&other);
    // With 0 and no pub, a missing file returns 0 and reads no modes.
    EXPECT_EQ(slog_cfg_load_info(nullptr, &other, 0, nullptr), 0);
    EXPECT_EQ(other.mode_count, 0);
}

TEST_F(Slog, CopyKeepsTheVersionAndBuildsFilters)
{
    ASSERT_EQ(load("[m]\nUSER_MODE = 1\nUSERS = a\n", "m"), 1);
    slog_cfg live;
    slog_cfg_set_default(&live);
    // Closing the fresh record first sets its version to 1. The copy keeps that version and moves
    // the modes out of cfg_, and the next close raises it to 2 and clears user_tbl.
    slog_cfg_close(nullptr, &live);
    EXPECT_EQ(live.version, 1);
    slog_cfg_copy(nullptr, &live, &cfg_);
    EXPECT_EQ(live.version, 1);
    EXPECT_EQ(live.mode_count, 1);
    EXPECT_EQ(cfg_.mode_count, 0); // moved, not shared
    EXPECT_EQ(slog_cfg_user_need_record(&live, live.mode_first, "A"), 1);
    EXPECT_EQ(slog_cfg_user_need_record(&live, live.mode_first, "b"), 0);
    slog_cfg_close(nullptr, &live);
    EXPECT_EQ(live.version, 2);
    EXPECT_EQ(live.user_tbl, nullptr);
}

TEST_F(Slog, StringArrays)
{
    char arr[SLOG_ARR_MAX][129];
    // Items that are empty or only whitespace are dropped, leaving 2.
    EXPECT_EQ(slog_ini_get_str_arr(" a ,, \t ,b", arr, ','), 2);
    EXPECT_STREQ(arr[0], "a");
    EXPECT_STREQ(arr[1], "b");
    // Eleven items give 10.
    EXPECT_EQ(slog_ini_get_str_arr("1,2,3,4,5,6,7,8,9,10,11", arr, ','), 10);
    std::string longer = std::string(129, 'x') + ",y";
    // An item of 129 characters does not fit a 129-byte slot together with its terminator. It is
    // skipped, so y lands in slot 0.
    EXPECT_EQ(slog_ini_get_str_arr(longer.c_str(), arr, ','), 1);
    EXPECT_STREQ(arr[0], "y");
    // The match ignores case, and the count limits how many slots are searched: with 0 slots,
    // nothing matches.
    EXPECT_EQ(slog_mode_name_in_arr("Y", arr, 1), 1);
    EXPECT_EQ(slog_mode_name_in_arr("Y", arr, 0), 0);
}

TEST_F(Slog, InitReportsTheRecord)
{
    ASSERT_EQ(slog_cfg_init(nullptr), 0);
    ASSERT_NE(slog_get_cfg(), nullptr);
    // After init without a file, the minimum execution time is 2147483647.
    EXPECT_EQ(slog_get_min_exec_time(), 2147483647);
    EXPECT_EQ(slog_need_write_item(8), 1); // items 0: every item
    EXPECT_EQ(slog_need_write_item(4096), 0);
    slog_cfg_deinit(nullptr);
    EXPECT_EQ(slog_get_cfg(), nullptr);
}

} // namespace
