// Thread placement wvthrd.ini: core ranges, their corrections, and the
// hand-out of a kind's cores, also from many threads at once.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/misc/misc_internal.h"
#include "misc_fixture.h"
#include "wv/thd_cpu_cfg.h"

namespace
{

// SetUp runs the base first so CONFIG_PATH is set. It then fixes the core count at 16 and turns
// the WVTHRD_INI parameter on. TearDown destroys the module and resets both before the base
// removes the directory.
class ThdCpu : public misc_test::MiscDir
{
  protected:
    void SetUp() override
    {
        MiscDir::SetUp();
        wv::misc::g_cpu_num_override = 16;
        ini_set_value(WVINI_IDX_WVTHRD_INI, 1);
    }
    void TearDown() override
    {
        wvthd_cpu_cfg_sys_destory(nullptr);
        wv::misc::g_cpu_num_override = 0;
        ini_set_value(WVINI_IDX_WVTHRD_INI, 0);
        MiscDir::TearDown();
    }
    int32_t load(const std::string &text)
    {
        wvtest::write_file(file("wvthrd.ini"), text);
        return wvthd_cpu_cfg_sys_init(nullptr, nullptr);
    }
    // next_cores gives n successive hand-outs for one kind, which shows the turn the module keeps.
    std::vector<int32_t> next_cores(const char *kind, int n)
    {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(wvthd_cpu_cfg_find_seq_next(nullptr, kind));
        }
        return out;
    }
};

// With 16 cores a right end of 40 is clipped to 15 with a warning. [6,2] becomes [2,2]. A single
// value gives a one-core range, and an empty side reads as 0. Spaces are allowed and text after
// the bracket is ignored. Refused values give -803 and leave both ends at -1.
TEST_F(ThdCpu, RangesAndCorrections)
{
    struct {
        const char *value;
        int32_t code, first, last;
        const char *warning; // part of what standard error must say
    } cases[] = {
        {"[2,5]", 0, 2, 5, ""},
        {"[2,40]", 0, 2, 15,
         "[2,40] is invalid! Right value 40 should be less than machine cpu num 16\n"},
        {"[6,2]", 0, 2, 2, "[6,2] is invalid! Left value should be less than right value \n"},
        {"[3]", 0, 3, 3, ""},
        {"[ 4 , 7 ] what follows is ignored", 0, 4, 7, ""},
        {"[,3]", 0, 0, 3, ""},
        {"[]", 0, 0, 0, ""},
        {"[99999999999]", 0, 15, 15, "should be less than machine cpu num 16"},
        {"3", -803, -1, -1, "Bind cpu core range value 3 is invalid!\n"},
        {"[3", -803, -1, -1, "Bind cpu core range value [3 is invalid!\n"},
        {"[[3]", -803, -1, -1, "Bind cpu core range value [[3] is invalid!\n"},
        {"[1,2,3]", -803, -1, -1, "Bind cpu core range value [1,2,3] is invalid!\n"},
        {"[1-3]", -803, -1, -1, "Range format error\n"},
        {"[0x3]", -803, -1, -1, "Range format error\n"},
        {"[1 2]", -803, -1, -1, "Range format error\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        testing::internal::CaptureStderr();
        int32_t rc = load(std::string("wv_sql_thd = ") + c.value + "\n");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.code);
        // An empty warning is found in any text, so those cases check only the code and the range.
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        int32_t first = 0, last = 0;
        wvthd_cpu_cfg_get_by_name(nullptr, "wv_sql_thd", &first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(ThdCpu, CoresHandedOutInTurn)
{
    // The later sql line, [1,3], replaces [2,5]. The hand-out runs 1, 2, 3 and then wraps to 1,
    // while a one-core range repeats 7.
    ASSERT_EQ(load("WV_SQL_THD = [2,5]\nwv_llog_thd = [7]\nwv_sql_thd = [1,3]\n"), 0);
    // The later line of a kind wins; names ignore case.
    EXPECT_EQ(next_cores("wv_sql_thd", 5), (std::vector<int32_t>{1, 2, 3, 1, 2}));
    EXPECT_EQ(next_cores("WV_LLOG_THD", 2), (std::vector<int32_t>{7, 7}));
    // Named in the table but not in the file; not named at all.
    EXPECT_EQ(wvthd_cpu_cfg_find_seq_next(nullptr, "wv_aux_thd"), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(wvthd_cpu_cfg_find_seq_next(nullptr, "no_such_thd"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Thread type name value no_such_thd is invalid!\n");
    int32_t first = 0, last = 0;
    EXPECT_EQ(wvthd_cpu_cfg_get_by_name(nullptr, "wv_aux_thd", &first, &last), -1);
    EXPECT_EQ(first, -1);
    // Switched off by the parameter.
    ini_set_value(WVINI_IDX_WVTHRD_INI, 0);
    EXPECT_EQ(wvthd_cpu_cfg_find_seq_next(nullptr, "wv_sql_thd"), -1);
    EXPECT_EQ(wvthd_cpu_cfg_get_by_name(nullptr, "wv_sql_thd", &first, &last), -1);
    EXPECT_EQ(last, -1);
}

TEST_F(ThdCpu, EveryKindOfTheTableIsKnown)
{
    ASSERT_EQ(load(""), 0);
    // After an empty file every name of wvthd_name_map has a node, unbound.
    for (const auto &name : wvthd_name_map) {
        thd_cpu_bind *b = wvthd_cpu_cfg_find_hash_node(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_STREQ(b->name, name);
        EXPECT_EQ(b->first_core, WVTHD_UNBOUND);
    }
    // A 300-character name finds no node, and a null target makes set_seq_value refuse.
    EXPECT_EQ(wvthd_cpu_cfg_find_hash_node(std::string(300, 'w').c_str()), nullptr);
    EXPECT_EQ(wvthd_cpu_cfg_set_seq_value("[1]", nullptr), -803);
    EXPECT_EQ(wvthd_cpu_cfg_sys_get()->cpu_num, 16);
}

TEST_F(ThdCpu, RefusedFileTearsTheModuleDown)
{
    struct {
        const char *text;
        int32_t code;
    } cases[] = {
        {"wv_no_thd = [1]\n", -803},
        {"[section]\nwv_sql_thd = [1]\n", -803},
    };
    // An unknown kind or a section header refuses the file. The table and binds are freed, so
    // hand-outs give -1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(c.text), c.code);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(wvthd_cpu_cfg_sys_get()->table, nullptr);
        EXPECT_EQ(wvthd_cpu_cfg_sys_get()->binds, nullptr);
        EXPECT_EQ(wvthd_cpu_cfg_find_seq_next(nullptr, "wv_sql_thd"), -1);
    }
    // An overlong path is refused the same way and also leaves no table.
    EXPECT_EQ(wvthd_cpu_cfg_sys_init(nullptr, (dir_ + "/" + std::string(300, 'p')).c_str()), -803);
    EXPECT_EQ(wvthd_cpu_cfg_sys_get()->table, nullptr);
    // A missing file is the reader's refusal too.
    unlink(file("wvthrd.ini").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(wvthd_cpu_cfg_sys_init(nullptr, nullptr), -140);
    testing::internal::GetCapturedStderr();
}

TEST_F(ThdCpu, NoCoresCountsAsOne)
{
    // With the low 16 bits of the count at 0, cpu_num comes out as 1. The right end 3 is then
    // clipped to 0, and every hand-out is core 0.
    wv::misc::g_cpu_num_override = 0x10000; // low 16 bits 0
    testing::internal::CaptureStderr();
    ASSERT_EQ(load("wv_sql_thd = [0,3]\n"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(wvthd_cpu_cfg_sys_get()->cpu_num, 1);
    EXPECT_EQ(next_cores("wv_sql_thd", 2), (std::vector<int32_t>{0, 0}));
}

TEST_F(ThdCpu, ConcurrentHandOutKeepsTheTurn)
{
    ASSERT_EQ(load("wv_sql_thd = [4,7]\n"), 0);
    // 8 threads making 2000 calls each give 16000 hand-outs over cores 4 to 7, so each core must
    // appear 4000 times.
    constexpr int kThreads = 8;
    constexpr int kCalls = 2000;
    std::vector<std::vector<int32_t>> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own vector, got[t], so the vectors need no lock. The spin on
        // ready starts all threads together to maximise contention.
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kCalls; ++i) {
                got[t].push_back(wvthd_cpu_cfg_find_seq_next(nullptr, "wv_sql_thd"));
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    // No step of the turn is lost or given twice: every core of the range
    // went out exactly as often as the others.
    int count[16] = {};
    for (const auto &v : got) {
        for (int32_t core : v) {
            ASSERT_GE(core, 4);
            ASSERT_LE(core, 7);
            ++count[core];
        }
    }
    for (int core = 4; core <= 7; ++core) {
        EXPECT_EQ(count[core], kThreads * kCalls / 4) << core;
    }
    // 16000 is a whole number of turns of 4, so the next hand-out is back at the first core.
    EXPECT_EQ(wvthd_cpu_cfg_find_seq_next(nullptr, "wv_sql_thd"), 4);
}

TEST_F(ThdCpu, ParameterLoadReachesTheFile)
{
    wvtest::write_file(file("wvthrd.ini"), "wv_aux_thd = [1,2]\n");
    // The parameter layer's hook reads wvthrd.ini, and the [1,2] range then wraps after 2.
    ASSERT_EQ(ini_ext.thd_cpu_init(nullptr), 0);
    EXPECT_EQ(next_cores("wv_aux_thd", 3), (std::vector<int32_t>{1, 2, 1}));
}

} // namespace
