// Replication: the file's sections and their refusals, six- and seven-word
// map rows, columns under the first map, write -> read, the read-only
// question and the switching of REP_INI.
#include <string>

#include "cfg_dll/ini/ini_internal.h"
#include "cfg_dll/ini/ini_replace.h"
#include "llog_fixture.h"
#include "wv/ini_load.h"
#include "wv/rep_cfg.h"

namespace rep_cfg_test
{
namespace
{

using llog_test::LlogEnv;

// The RPS name is given in lower case and read as RPS1. Master 1 needs logical log 1, which SetUp
// adds. Slave 11 names an instance the mail file lacks. Map rows are slave, source schema,
// optional schema name, source table, destination schema, destination table and read-only flag;
// the second row has six words and no name, and the third gives -1 for the name. Column rows start
// with the five ids of a map.
const std::string kFile = "#Wolvek Database REP Configuration file\n"
                          "[REP_RPS_INST_NAME]\n"
                          "\trps1\n"
                          "[REP_MASTER_INFO]\n"
                          "\t#REP_ID\n"
                          "\t1\n"
                          "[REP_SLAVE_INFO]\n"
                          "\t10\tinst1\t500\n"
                          "\t11\tNOWHERE\t600\n"
                          "[REP_SLAVE_TAB_MAP]\n"
                          "\t10\t150\tSCH\t1001\t150\t2001\t1\n"
                          "\t10\t150\t1001\t151\t2002\t0\n" // six words: no name
                          "\t11\t160\t-1\t1005\t-1\t-1\t1\n"
                          "[REP_SLAVE_SRC_COL_INFO]\n"
                          "\t10\t150\t1001\t150\t2001\t0\t2\t4\t0\n"
                          "\t10\t150\t1001\t150\t2001\t1\t65535\t300\t12\n";

class Rep : public LlogEnv
{
  protected:
    // The two logical logs exist before the replication module starts, so master rows and
    // rep_sys_add_master(2, 0) find their log.
    void SetUp() override
    {
        LlogEnv::SetUp();
        ASSERT_EQ(llog_sys_add_llog(1, "/l1", 1, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_EQ(llog_sys_add_llog(2, "/l2", 1, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_EQ(rep_sys_cfg_init(nullptr), 0);
    }
    // Replication is unloaded and ended before the base class releases the logical logs it refers
    // to.
    void TearDown() override
    {
        rep_sys_unload_info();
        rep_sys_cfg_deinit(nullptr);
        LlogEnv::TearDown();
    }
    std::string file() const { return dir_ + "/wvrep.ini"; }
    // Rewrites wvrep.ini in the test directory and loads it, returning the loader's code.
    int32_t load(const std::string &text)
    {
        wvtest::write_file(file(), text);
        return rep_sys_load_info();
    }
};

TEST_F(Rep, ReadsEverySection)
{
    ASSERT_EQ(load(kFile), 0);
    rep2_sys_t *sys = rep_sys_get();
    // The RPS name is stored upper-cased.
    EXPECT_STREQ(sys->rps_inst_name, "RPS1");
    EXPECT_EQ(rep_sys_validate(), 1);
    EXPECT_EQ(sys->master_count, 1);
    ASSERT_NE(rep_sys_find_master_replication(1), nullptr);
    // The master is linked to the logical-log record of the same id.
    EXPECT_EQ(rep_sys_find_master_replication(1)->llog, llog_sys_find_llog(1));

    rep_slave *s = rep_sys_get_slave_by_id(10);
    ASSERT_NE(s, nullptr);
    // The instance is upper-cased and resolved to its site.
    EXPECT_STREQ(s->master_inst, "INST1");
    EXPECT_EQ(s->master_site, mal_cfg_get_seqno_by_inst_name("INST1"));
    EXPECT_EQ(s->add_tick, 500);
    // Both map rows of slave 10 count; the third map belongs to slave 11.
    EXPECT_EQ(s->map_count, 2);
    EXPECT_EQ(rep_sys_get_slave_by_id(11)->master_site, -1); // unknown, kept

    rep_tab_map *m = rep_sys_get_s_tab_map_by_id(10, 150, 1001, 150, 2001);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->src_sch_name, "SCH");
    EXPECT_EQ(m->col_count, 2);
    EXPECT_EQ(m->col_last->type, -1); // 65535 as 16 bits
    EXPECT_EQ(m->col_last->len, 300);
    rep_tab_map *six = rep_sys_get_s_tab_map_by_id(10, 150, 1001, 151, 2002);
    ASSERT_NE(six, nullptr);
    // A six-word row has an empty schema name and reads its sixth word, 0, as the read-only flag.
    EXPECT_STREQ(six->src_sch_name, "");
    EXPECT_EQ(six->readonly, 0);
    // The name -1 reads as no name.
    EXPECT_STREQ(rep_sys_get_s_tab_map_by_id(11, 160, 1005, -1, -1)->src_sch_name, "");

    rep_slave *owner = nullptr;
    // Table 2002 is the destination of a map of slave 10, so that slave comes back through owner.
    // A table that no map names gives 0, with a null owner accepted.
    EXPECT_EQ(rep_sys_is_rep_dst_tab(2002, &owner), 1);
    EXPECT_EQ(owner, s);
    EXPECT_EQ(rep_sys_is_rep_dst_tab(2003, nullptr), 0);
}

TEST_F(Rep, RowMutations)
{
    // The cases show that map rows of six or seven words are accepted while three, five or eight
    // are refused. A map is identified by its five ids alone, and a column type of 65536 is
    // refused where 65535 is read.
    struct Case {
        const char *what;
        std::string from; // replaced by to; empty: to is appended
        std::string to;
        int32_t code;
    } cases[] = {
        {"master without its logical log", "\t1\n", "\t7\n", -803},
        {"master twice", "", "[REP_MASTER_INFO]\n 1\n", -803},
        {"master id not a number", "\t1\n", "\tone\n", -803},
        {"slave id not a number", "\t10\tinst1", "\tx\tinst1", -803},
        {"slave twice", "", "[REP_SLAVE_INFO]\n 10 I 1\n", -803},
        {"slave row short", "\t11\tNOWHERE\t600", "\t11\tNOWHERE", -803},
        {"map of no slave", "", "[REP_SLAVE_TAB_MAP]\n 12 1 S 2 3 4 1\n", -803},
        {"same five ids, other mode and name", "",
         "[REP_SLAVE_TAB_MAP]\n 10 150 OTHER 1001 150 2001 0\n", -803},
        {"map word not a number", "\t1001\t150\t2001\t1\n", "\t1001\t150\t20x1\t1\n", -803},
        {"map row of five words", "", "[REP_SLAVE_TAB_MAP]\n 10 1 2 3 4\n", -803},
        {"map row of three words", "", "[REP_SLAVE_TAB_MAP]\n 10 1 2\n", -803},
        {"map row of eight words", "", "[REP_SLAVE_TAB_MAP]\n 10 1 S 2 3 4 1 9\n", -803},
        {"column of no map", "", "[REP_SLAVE_SRC_COL_INFO]\n 10 150 1001 150 2009 0 2 4 0\n", -803},
        {"column twice", "", "[REP_SLAVE_SRC_COL_INFO]\n 10 150 1001 150 2001 1 2 4 0\n", -803},
        {"column type beyond 16 bits", "\t65535\t300", "\t65536\t300", -803},
        {"column row short", "\t2\t4\t0\n", "\t2\t4\n", -803},
        {"unknown section", "", "[REP_OTHER]\n 1\n", -803},
        {"empty section name", "", "[]\n", -803},
        {"schema name -1 in capitals is no name", "\tSCH\t", "\t-1\t", 0},
        {"last RPS row wins", "", "[REP_RPS_INST_NAME]\n other\n", 0},
    };
    // Only the first occurrence of from is replaced, and each case unloads before the next so that
    // no rows carry over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = kFile;
        if (c.from.empty()) {
            text += c.to;
        } else {
            size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, c.from.size(), c.to);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(text), c.code);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.code < 0) {
            EXPECT_NE(err.find("Read wvrep.ini error in line"), std::string::npos) << err;
        }
        rep_sys_unload_info();
    }
}

TEST_F(Rep, ShortRowsRefusedAlsoUnderLlogIni2)
{
    // The looser row reading of LLOG_INI 2 does not reach the replication file.
    ini_set_value(WVINI_IDX_LLOG_INI, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("[REP_SLAVE_INFO]\n 10 I 1\n[REP_SLAVE_TAB_MAP]\n 10 1 S 2\n"), -803);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Read wvrep.ini error in line 4\n");
    EXPECT_NE(rep_sys_get_slave_by_id(10), nullptr); // what came before stays
    EXPECT_EQ(rep_sys_get_slave_by_id(10)->map_count, 0);
}

TEST_F(Rep, WriteThenReadGivesTheSameRecords)
{
    // A second map of the same source table: its columns go under the first.
    ASSERT_EQ(load(kFile + "[REP_SLAVE_TAB_MAP]\n 10 150 SCH 1001 150 2003 1\n"), 0);
    // The added map has the same source schema and table as the 2001 map, but destination 2003.
    ASSERT_EQ(rep_sys_write_to_file(), 0);
    std::string text = wvtest::read_file(file());
    // The header has two comment lines and one blank line; the RPS name is written in capitals and
    // followed by a blank line.
    EXPECT_EQ(text.rfind("#Wolvek Database REP Configuration file\n#this is comments\n\n"
                         "[REP_RPS_INST_NAME]\n\tRPS1\n\n[REP_MASTER_INFO]\n\t#REP_ID\n\t1\n",
                         0),
              0u);
    // Slave 10's instance is written in upper case, and NOWHERE is written although no site was
    // found for it.
    EXPECT_NE(text.find("\t10\tINST1\t500\n\t11\tNOWHERE\t600\n"), std::string::npos);
    EXPECT_NE(text.find("\t10\t150\t\t1001\t151\t2002\t0\n"), std::string::npos); // no name
    // Column rows are written with the five ids of the first map of their source table.
    EXPECT_NE(text.find("\t10\t150\t1001\t150\t2001\t1\t65535\t300\t12\n"), std::string::npos);
    EXPECT_EQ(text.find("\t150\t2003\t0\t"), std::string::npos); // no columns under the second

    rep_sys_unload_info();
    ASSERT_EQ(rep_sys_load_info(), 0);
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(10, 150, 1001, 150, 2001)->col_count, 2);
    // After reading back, the columns sit only under the 2001 map; the 2002 and 2003 maps share
    // its source table and have none.
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(10, 150, 1001, 151, 2002)->col_count, 0);
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(10, 150, 1001, 150, 2003)->col_count, 0);
    // This gives 1 for the 2002 map, whose source 150/1001 has its columns under an earlier map.
    EXPECT_EQ(
        rep_s_tab_col_info_appare_before(rep_sys_get_s_tab_map_by_id(10, 150, 1001, 151, 2002)), 1);
    ASSERT_EQ(rep_sys_write_to_file(), 0);
    // A second write gives the first text again.
    EXPECT_EQ(wvtest::read_file(file()), text);
}

TEST_F(Rep, ReadOnlyDestinations)
{
    char inst[] = "i1";
    ASSERT_EQ(rep_sys_add_slave_low(5, inst, 0), 0);
    EXPECT_STREQ(inst, "I1"); // upper-cased in place
    // The arguments to rep_s_tab_map_create are slave, source schema, schema name, source table,
    // destination schema, destination table and read-only flag. Each map gets its own source table
    // st, so its five ids differ from the others.
    auto add = [](int32_t ds, int32_t dt, int32_t ro, int32_t st) {
        rep_tab_map *m = rep_s_tab_map_create(5, 1, "S", st, ds, dt, ro);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(rep_sys_add_tab_map_low(m), 0);
    };
    add(10, 1000, 1, 1);
    add(10, 1001, 0, 2);
    add(20, -1, 1, 3);
    add(10, 998, 1, 4);

    EXPECT_EQ(rep_sys_tab_is_readonly(1000, 10), 0); // not open: all writable
    rep_sys_get()->open_flag = 1;
    struct Case {
        int32_t tab, sch, ro;
    } cases[] = {{1000, 10, 1}, {1001, 10, 0}, {1002, 20, 1}, {1002, 21, 0}, {998, 10, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(rep_sys_tab_is_readonly(c.tab, c.sch), c.ro) << c.tab << " " << c.sch;
    }
    // A map to schema -1 and table -1 also covers (1002, 21), which stays read-only until the map
    // is removed.
    add(-1, -1, 1, 5);
    EXPECT_EQ(rep_sys_tab_is_readonly(1002, 21), 1);
    EXPECT_EQ(rep_sys_remove_tab_map(5, 1, 5, -1, -1, 0), 0);
    EXPECT_EQ(rep_sys_tab_is_readonly(1002, 21), 0);
    EXPECT_EQ(rep_sys_remove_tab_map(5, 1, 5, -1, -1, 0), 0); // gone: nothing to do
    rep_sys_get()->open_flag = 0;
}

TEST_F(Rep, AddRefusesWhatCannotBeReadBack)
{
    // For slaves, names that have a blank, are empty or are 128 characters long are refused, and
    // so is the blank one as the RPS name.
    char blank[] = "a b";
    char empty[] = "";
    std::string long_name(128, 'n');
    EXPECT_EQ(rep_sys_add_slave_low(1, blank, 0), -803);
    EXPECT_EQ(rep_sys_add_slave_low(1, empty, 0), -803);
    EXPECT_EQ(rep_sys_add_slave_low(1, long_name.data(), 0), -803);
    EXPECT_EQ(rep_sys_set_rps_inst_name(blank), -803);
    char ok[] = "m";
    // Slave 1 now exists, so the map below is refused for its schema name alone.
    ASSERT_EQ(rep_sys_add_slave_low(1, ok, 0), 0);
    rep_tab_map *m = rep_s_tab_map_create(1, 1, "a b", 2, 3, 4, 0);
    EXPECT_EQ(rep_sys_add_tab_map_low(m), -803);
    // Destroy takes the pointer's address and sets the pointer to null.
    rep_s_tab_map_destroy(&m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(rep_sys_add_master_low(9), -803); // no logical log 9
}

// Counts the calls of the rep_off hook.
int g_rep_off_calls = 0;
void count_rep_off(sess_ctx *)
{
    ++g_rep_off_calls;
}

// wv.ini as the server loaded it: REP_INI given by hand.
struct RepIniFile {
    // Writes a wv.ini with REP_INI = 1 into the test directory and makes it the server's ini path;
    // the destructor clears that path again.
    explicit RepIniFile(const std::string &dir) : path(dir + "/wv.ini")
    {
        wvtest::write_file(path, "INSTANCE_NAME = WV01\nREP_INI = 1\n");
        snprintf(global_ini_info.d.ini_path, sizeof global_ini_info.d.ini_path, "%s", path.c_str());
    }
    ~RepIniFile()
    {
        global_ini_info.d.ini_path[0] = '\0';
        ini_set_infile_value();
    }
    // What a restart would find.
    uint32_t value() const
    {
        // Reads the file afresh into the temporary ini info and returns its REP_INI, apart from
        // the value in force.
        EXPECT_EQ(ini_read_tmp_ini_info(nullptr), 0);
        return ini_get_tmp_ini_value(nullptr, WVINI_IDX_REP_INI);
    }
    std::string path;
};

TEST_F(Rep, RepIniFollowsWhetherAnythingReplicates)
{
    RepIniFile ini(dir_);
    global_cfg_hook.rep_off = count_rep_off;
    g_rep_off_calls = 0;
    // REP_INI starts at 0 in force while the file holds 1.
    ini_set_value(WVINI_IDX_REP_INI, 0);

    char name[] = "m1";
    ASSERT_EQ(rep_sys_add_slave(3, name, 0), 0);
    ASSERT_EQ(rep_sys_open_or_close_if_necessary(nullptr), 0);
    // A slave makes replication needed, so REP_INI becomes 1 without a call to rep_off.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_REP_INI), 1u);
    EXPECT_EQ(g_rep_off_calls, 0);
    ASSERT_EQ(rep_sys_open_or_close_if_necessary(nullptr), 0); // already on
    // The master uses logical log 2 from SetUp.
    ASSERT_EQ(rep_sys_add_master(2, 0), 0);

    ASSERT_EQ(rep_sys_remove_slave(rep_sys_get_slave_by_id(3), 0), 0);
    ASSERT_EQ(rep_sys_open_or_close_if_necessary(nullptr), 0); // a master remains
    EXPECT_EQ(g_rep_off_calls, 0);
    ASSERT_EQ(rep_sys_remove_master(rep_sys_find_master_replication(2), 0), 0);
    // With neither slave nor master left, REP_INI goes to 0 both in force and in the file, and
    // rep_off runs once.
    ASSERT_EQ(rep_sys_open_or_close_if_necessary(nullptr), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_REP_INI), 0u);
    EXPECT_EQ(ini.value(), 0u); // and so does the file
    EXPECT_EQ(g_rep_off_calls, 1);
    ASSERT_EQ(rep_sys_open_or_close_if_necessary(nullptr), 0);
    // A further call while replication is off does not call rep_off again.
    EXPECT_EQ(g_rep_off_calls, 1);
}

TEST_F(Rep, RepIniReachesTheFileOrTheFailureIsReported)
{
    RepIniFile ini(dir_);
    char name[] = "m1";
    ini_set_value(WVINI_IDX_REP_INI, 0);
    ASSERT_EQ(rep_sys_add_slave(3, name, 0), 0);
    ASSERT_EQ(rep_sys_open_or_close_if_necessary(nullptr), 0);
    // Switching on reached the file too.
    EXPECT_EQ(ini.value(), 1u);
    ASSERT_EQ(rep_sys_remove_slave(rep_sys_get_slave_by_id(3), 0), 0);
    // The file cannot be replaced: the caller hears it, and the file keeps
    // its value; the values in force follow what replicates.
    wv::ini::g_replace_fail_step = 2;
    // The failed replace at step 2 comes back as -523.
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(nullptr), -523);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_REP_INI), 0u);
    EXPECT_EQ(ini.value(), 1u);
}

TEST_F(Rep, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(load(kFile), 0);
    char name[] = "x";
    for (int step : {2, 3, 4}) {
        SCOPED_TRACE(step);
        wv::ini::g_replace_fail_step = step;
        // The third argument 1 makes the add write the file. Each fail step gives -4548 and leaves
        // kFile on disk.
        EXPECT_EQ(rep_sys_add_slave(20 + step, name, 1), -4548);
        EXPECT_EQ(wvtest::read_file(file()), kFile);
    }
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(rep_sys_load_info() < 0, true); // the same rows again: duplicates
}

TEST_F(Rep, MissingFile)
{
    // No wvrep.ini is written in this test, so loading gives -140.
    EXPECT_EQ(rep_sys_load_info(), -140);
    // Loading a missing file does not create it.
    EXPECT_EQ(access(file().c_str(), F_OK), -1); // nothing is made
}

} // namespace
} // namespace rep_cfg_test
