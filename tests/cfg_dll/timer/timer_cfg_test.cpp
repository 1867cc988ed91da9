// Timers: the file through the common reader, validation by type, changes
// and their write-back, and the cluster message.
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "timer_fixture.h"
#include "wv/ini_other.h"
#include "wv/mem.h"

namespace
{

using timer_test::at;
using timer_test::TimerTest;

// Builds a section header line followed by body; the body must carry its own trailing newline.
std::string section(const std::string &name, const std::string &body)
{
    return "[" + name + "]\n" + body;
}

TEST_F(TimerTest, MissingFileIsCreatedEmpty)
{
    // The fixture's directory starts empty, so the timer file must not exist yet.
    ASSERT_EQ(access(file().c_str(), F_OK), -1);
    // With the second argument 1, a missing file is created and the system is marked loaded with
    // no timers.
    ASSERT_EQ(ntimer_cfg_sys_init(nullptr, 1), 0);
    EXPECT_EQ(access(file().c_str(), F_OK), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 1);
    // A second init while loaded reads nothing anew.
    wvtest::write_file(file(), section("T", "TYPE = 99\n"));
    // The TYPE 99 just written would be refused if it were read, so a count still at 0 shows the
    // file was left alone.
    EXPECT_EQ(ntimer_cfg_sys_init(nullptr, 1), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
}

TEST_F(TimerTest, ReadsKeysAndDefaults)
{
    // The second argument 0 reads without validation, so only the checks made while reading apply
    // here.
    ASSERT_EQ(load("TYPE = 5\n" // before any section: skipped
                   "[daily]\n"
                   "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 010\n"
                   "FREQ_MINUTE_INTERVAL = 0x10\nSTART_TIME = 08:00:00\n"
                   "DESCRIBE = a;b 'c' # comment\nIS_VALID = 1\n"
                   "[plain]\n",
                   0),
              0);
    // Names are looked up without regard to case: the section was written as [daily].
    ntimer_cfg *t = ntimer_cfg_find_by_name("DAILY");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 2);
    EXPECT_EQ(t->month_week_interval, 1);
    EXPECT_EQ(t->sub_interval, 8);     // octal
    EXPECT_EQ(t->minute_interval, 16); // hexadecimal
    // The semicolon and quotes are kept; the text from '#' onward and the spaces before it are
    // dropped.
    EXPECT_STREQ(t->describe, "a;b 'c'");
    EXPECT_EQ(t->is_valid, 1);
    EXPECT_EQ(wvtime_get_hour(&t->start_time), 8);
    // A section with no keys takes the defaults: type 1, every interval -1 and an end date in the
    // year 2000.
    ntimer_cfg *p = ntimer_cfg_find_by_name("plain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, 1);
    EXPECT_EQ(p->month_week_interval, -1);
    EXPECT_EQ(p->sub_interval, -1);
    EXPECT_EQ(p->minute_interval, -1);
    EXPECT_EQ(wvtime_get_year(&p->during_end_date), 2000);
    // The list keeps the file's order, with the first section first.
    EXPECT_EQ(ntimer_cfg_sys_get()->first, t);
    EXPECT_EQ(ntimer_cfg_sys_get()->last, p);
    EXPECT_EQ(ntimer_cfg_find_by_name("none"), nullptr);
}

// One line of a valid timer changed, read without validation.
TEST_F(TimerTest, ReadRefusals)
{
    // Every case is refused on read: -803 for a known key whose value is out of range or
    // unreadable, and -802 for a key the file may not carry, whether unknown or one such as
    // TIMER_NAME.
    struct Case {
        const char *line;
        int32_t code;
    } cases[] = {
        {"TYPE = 0", -803},
        {"TYPE = 11", -803},
        {"TYPE = two", -803},
        {"TYPE = -1", -803},
        {"FREQ_SUB_INTERVAL = 0x1F", -803},
        {"FREQ_SUB_INTERVAL = 128", -803},
        {"FREQ_MINUTE_INTERVAL = 1441", -803},
        // Wider than 32 bits: not cut to its low bits (which would be 1).
        {"TYPE = 4294967297", -803},
        {"NO_END_DATE_FLAG = 2", -803},
        {"IS_VALID = 2", -803},
        {"START_TIME = 25:00:00", -803},
        {"DURING_END_DATE = 2001-02-30", -803},
        {"TIMER_NAME = x", -802},
        {"ARCH_TYPE = LOCAL", -802},
        {"NO_SUCH_KEY = 1", -802},
    };
    for (const Case &c : cases) {
        // Each case starts unloaded, whatever the previous one left, since an init while loaded
        // would read nothing.
        ntimer_cfg_sys_destroy();
        EXPECT_EQ(load(section("T", std::string(c.line) + "\n"), 0), c.code) << c.line;
        EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0) << c.line;
        EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u) << c.line;
    }
}

TEST_F(TimerTest, ValueLengthLimits)
{
    // DESCRIBE holds at most 128 characters: 129 is refused on read, and 128 is kept whole.
    std::string describe129 = "DESCRIBE = " + std::string(129, 'd') + "\n";
    EXPECT_EQ(load(section("T", describe129), 0), -803);
    std::string describe128 = "DESCRIBE = " + std::string(128, 'd') + "\n";
    ASSERT_EQ(load(section("T", describe128), 0), 0);
    EXPECT_EQ(strlen(ntimer_cfg_find_by_name("T")->describe), 128u);
    // Unloaded before the next load, because an init while loaded reads nothing.
    ntimer_cfg_sys_destroy();
    // The schedule text keeps its own field size, so what is written reads back.
    std::string repeat4000 = "TYPE = 10\nREPEAT_INTERVAL = FREQ=" + std::string(3995, 'x') + "\n";
    ASSERT_EQ(load(section("T", repeat4000), 0), 0);
    EXPECT_EQ(strlen(ntimer_cfg_find_by_name("T")->repeat_interval), 4000u);
    ntimer_cfg_sys_destroy();
    std::string repeat4001 = "REPEAT_INTERVAL = FREQ=" + std::string(3996, 'x') + "\n";
    EXPECT_EQ(load(section("T", repeat4001), 0), -803);
    // A direct call without a timer.
    EXPECT_EQ(ntimer_cfg_add_value(nullptr, "TYPE", "1"), -104);
}

TEST_F(TimerTest, DuplicateSectionStopsTheLoad)
{
    // [t1] and [T1] clash because section names compare without case, and after -828 nothing stays
    // loaded, not even the sections read before the clash.
    EXPECT_EQ(load("[t1]\nTYPE = 1\n[other]\n[T1]\n"), -828);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
}

// Its name becomes the instance's test name, its body holds a section's keys, and its code is what
// validation must return.
struct ValidationCase {
    const char *name;
    const char *body;
    int32_t code;
};

class TimerValidation : public TimerTest, public ::testing::WithParamInterface<ValidationCase>
{
};

TEST_P(TimerValidation, ByType)
{
    const ValidationCase &c = GetParam();
    // The body is read without validation so that failing bodies still load; only the explicit
    // validate call decides the code.
    ASSERT_EQ(load(section("T", c.body), 0), 0);
    EXPECT_EQ(ntimer_cfg_validate(nullptr, ntimer_cfg_find_by_name("T")), c.code);
}

// A start time before the end time and a date range in order, so a daily timer with a minute
// interval passes the window checks.
constexpr const char kWindow[] = "START_TIME = 08:00:00\nEND_TIME = 18:00:00\n"
                                 "DURING_START_DATE = 2024-01-01 00:00:00\n"
                                 "DURING_END_DATE = 2024-12-31 00:00:00\n";

std::string with_window(const char *body)
{
    return std::string(body) + kWindow;
}

// Kept at namespace scope because the case below stores only its c_str(), which must stay valid
// while the cases run.
const std::string daily_ok = with_window("TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\n"
                                         "FREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 5\n");

// Daily timers need a month/week interval of at least 1 (-832), a sub interval (-833) and a minute
// interval (-820); with a minute interval above 0 the start time must precede the end time (-821)
// and the start date the end date (-822), unless NO_END_DATE_FLAG is 1. Weekly refuses sub
// interval 0 and takes 127; monthly takes 31 and refuses 32; type 7 refuses 8 and type 9 takes 7.
// A once timer with both dates left at their defaults gives -830, and type 10 without an accepted
// repeat text gives -849.
INSTANTIATE_TEST_SUITE_P(
    Timer, TimerValidation,
    ::testing::Values(
        ValidationCase{"daily_no_freq", "TYPE = 2\n", -832},
        ValidationCase{"daily_no_sub", "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\n", -833},
        ValidationCase{"daily_no_minute",
                       "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n", -820},
        ValidationCase{"daily_ok", daily_ok.c_str(), 0},
        ValidationCase{"daily_mw_zero",
                       "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 0\nFREQ_SUB_INTERVAL = 0\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       -832},
        // Minute interval 0: the end time and end date are not looked at.
        ValidationCase{"daily_once_a_day",
                       "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                       "FREQ_MINUTE_INTERVAL = 0\nSTART_TIME = 20:00:00\nEND_TIME = 01:00:00\n"
                       "DURING_START_DATE = 2030-01-01\n",
                       0},
        ValidationCase{"daily_start_after_end",
                       "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                       "FREQ_MINUTE_INTERVAL = 5\nSTART_TIME = 20:00:00\nEND_TIME = 01:00:00\n",
                       -821},
        ValidationCase{"daily_dates_reversed",
                       "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                       "FREQ_MINUTE_INTERVAL = 5\nEND_TIME = 01:00:00\n"
                       "DURING_START_DATE = 2030-01-01\n",
                       -822},
        ValidationCase{"daily_no_end_date",
                       "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                       "FREQ_MINUTE_INTERVAL = 5\nEND_TIME = 01:00:00\n"
                       "DURING_START_DATE = 2030-01-01\nNO_END_DATE_FLAG = 1\n",
                       0},
        ValidationCase{"weekly_sub_zero",
                       "TYPE = 3\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       -820},
        ValidationCase{"weekly_ok",
                       "TYPE = 3\nFREQ_MONTH_WEEK_INTERVAL = 2\nFREQ_SUB_INTERVAL = 127\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       0},
        ValidationCase{"monthly_day_32",
                       "TYPE = 4\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 32\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       -820},
        ValidationCase{"monthly_day_31",
                       "TYPE = 4\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 31\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       0},
        ValidationCase{"month_week_8",
                       "TYPE = 7\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 8\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       -820},
        ValidationCase{"month_week_7",
                       "TYPE = 9\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 7\n"
                       "FREQ_MINUTE_INTERVAL = 0\n",
                       0},
        ValidationCase{"once_ok",
                       "TYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\nDURING_END_DATE "
                       "= 2000-01-02\n",
                       0},
        ValidationCase{"once_sub_unset_is_65535", "TYPE = 1\n", -833},
        ValidationCase{"once_minute_unset", "TYPE = 1\nFREQ_SUB_INTERVAL = 0\n", -820},
        ValidationCase{"once_same_dates",
                       "TYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n", -830},
        ValidationCase{"once_reversed",
                       "TYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = "
                       "0\nDURING_START_DATE = 2001-01-01\n",
                       -822},
        ValidationCase{"repeat_empty", "TYPE = 10\n", -849},
        ValidationCase{"repeat_refused", "TYPE = 10\nREPEAT_INTERVAL = weekly\n", -849},
        ValidationCase{"repeat_ok", "TYPE = 10\nREPEAT_INTERVAL = FREQ=DAILY\n", 0}),
    [](const ::testing::TestParamInfo<ValidationCase> &i) { return std::string(i.param.name); });

TEST_F(TimerTest, OnceTimerLosesItsNoEndFlag)
{
    // A once timer (type 1) with NO_END_DATE_FLAG 1 is loaded with the flag cleared.
    ASSERT_EQ(
        load(section(
            "T", "TYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\nNO_END_DATE_FLAG = 1\n"
                 "DURING_END_DATE = 2000-01-02\n")),
        0);
    EXPECT_EQ(ntimer_cfg_find_by_name("T")->no_end_date_flag, 0);
    // Opening the timer rewrites the file, which makes the cleared flag appear there as 0.
    ASSERT_EQ(ntimer_cfg_open_timer_cfg("T"), 0);
    EXPECT_NE(wvtest::read_file(file()).find("NO_END_DATE_FLAG     = 0"), std::string::npos);
}

TEST_F(TimerTest, RepeatTextWithoutHostCheckPasses)
{
    // After install_hooks(false), a type 10 timer with no repeat text, which repeat_empty refuses
    // with -849, loads with 0.
    timer_test::install_hooks(false);
    ASSERT_EQ(load(section("T", "TYPE = 10\n")), 0);
}

TEST_F(TimerTest, FailedValidationUnloads)
{
    // A is valid and B is not; the validating load refuses with B's code and unloads both, not
    // only B.
    EXPECT_EQ(load(section("A", daily_ok) + section("B", "TYPE = 2\n")), -832);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
    // Read without validation, then checked: the same failure unloads.
    ASSERT_EQ(ntimer_cfg_sys_init(nullptr, 0), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 2u);
    EXPECT_EQ(ntimer_cfg_sys_check(nullptr), -832);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->first, nullptr);
}

// The parameter store's load reads the timers without validating them; the
// path entry's check after the load is the one that refuses a bad timer.
TEST_F(TimerTest, StoreLoadReadsAndItsCheckValidates)
{
    // This only puts the file in place: the 0 skips validation, and the destroy unloads the timers
    // again.
    ASSERT_EQ(load(section("A", daily_ok) + section("B", "TYPE = 2\n"), 0), 0);
    ntimer_cfg_sys_destroy();
    // The store's timer_init with 0 reads both timers, B included, and its timer_check then
    // refuses B with -832 and unloads.
    ASSERT_EQ(ini_ext.timer_init(nullptr, 0), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 2u);
    EXPECT_EQ(ini_ext.timer_check(nullptr), -832);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    // The information read validates at once.
    EXPECT_EQ(ini_ext.timer_init(nullptr, 1), -832);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
}

TEST_F(TimerTest, WriteBackGolden)
{
    // START_TIME is given with a date, NO_END_DATE_FLAG is 1 and no DURING_END_DATE is given.
    ASSERT_EQ(load(section("w", "TYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 3\nFREQ_SUB_INTERVAL = 0\n"
                                "FREQ_MINUTE_INTERVAL = 0\nSTART_TIME = 2024-05-06 07:08:09\n"
                                "END_TIME = 19:00:00\nDURING_START_DATE = 2024-01-02 03:04:05\n"
                                "NO_END_DATE_FLAG = 1\nDESCRIBE = nightly\n")),
              0);
    // The section [w] is found as "W" and written back under its stored name; opening makes
    // IS_VALID 1.
    ASSERT_EQ(ntimer_cfg_open_timer_cfg("W"), 0);
    // The month/week key is written with its own padding, spaces then two tabs before the '=',
    // unlike the aligned keys.
    std::string mw = "\tFREQ_MONTH_WEEK_INTERVAL        \t\t= 3        \n";
    // Only the time part of START_TIME is written, the end date that was never given is written as
    // 9999-12-31 23:59:59, and every value is followed by trailing spaces.
    EXPECT_EQ(wvtest::read_file(file()),
              "#Wolvek Database Timer Configuration file\n#this is comments\n\n"
              "[w]\n"
              "\tTYPE                 = 2        \n" +
                  mw +
                  "\tFREQ_SUB_INTERVAL    = 0        \n"
                  "\tFREQ_MINUTE_INTERVAL = 0        \n"
                  "\tREPEAT_INTERVAL      =         \n"
                  "\tSTART_TIME           =  07:08:09        \n"
                  "\tEND_TIME             =  19:00:00        \n"
                  "\tDURING_START_DATE    = 2024-01-02 03:04:05        \n"
                  "\tDURING_END_DATE      = 9999-12-31 23:59:59        \n"
                  "\tNO_END_DATE_FLAG     = 1        \n"
                  "\tDESCRIBE             = nightly        \n"
                  "\tIS_VALID             = 1        \n"
                  "\n");
}

// Compares field by field; the four times are compared as raw bytes, so each one must come back
// exactly as it was written.
void expect_same(const ntimer_cfg *a, const ntimer_cfg *b)
{
    EXPECT_STREQ(a->name, b->name);
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->month_week_interval, b->month_week_interval);
    EXPECT_EQ(a->sub_interval, b->sub_interval);
    EXPECT_EQ(a->minute_interval, b->minute_interval);
    EXPECT_STREQ(a->repeat_interval, b->repeat_interval);
    EXPECT_STREQ(a->describe, b->describe);
    EXPECT_EQ(a->no_end_date_flag, b->no_end_date_flag);
    EXPECT_EQ(a->is_valid, b->is_valid);
    for (auto f : {&ntimer_cfg::start_time, &ntimer_cfg::end_time, &ntimer_cfg::during_start_date,
                   &ntimer_cfg::during_end_date}) {
        EXPECT_EQ(memcmp(&(a->*f), &(b->*f), sizeof(wvtime)), 0) << a->name;
    }
}

TEST_F(TimerTest, WriteThenReadGivesTheSameTimers)
{
    // An empty file loads with no timers, and each add below writes the file, which is what the
    // reload reads.
    ASSERT_EQ(load(""), 0);
    ntimer_cfg *t = nullptr;
    ASSERT_EQ(ntimer_cfg_add_timer(nullptr, &t, "Daily", 2, 1, 0, 30, "", at("08:00:00"),
                                   at("20:00:00"), at("2024-01-01 06:00:00"),
                                   at("2025-01-01 00:00:00"), 0, "every half hour", 1),
              0);
    ASSERT_NE(t, nullptr);
    // The second timer carries the longest repeat text, 4000 characters, and -1 intervals, so both
    // must survive the round trip.
    ASSERT_EQ(ntimer_cfg_add_timer(nullptr, nullptr, "Text", 10, -1, -1, -1,
                                   ("FREQ=" + std::string(3995, 'r')).c_str(), at("00:00:00"),
                                   at("23:59:59"), at("2024-01-01 00:00:00"),
                                   at("9999-12-31 23:59:59"), 0, "", 0),
              0);
    std::vector<ntimer_cfg> before;
    // The records are copied by value because destroy frees them; the copies' next pointers are
    // never followed.
    for (ntimer_cfg *p = ntimer_cfg_sys_get()->first; p != nullptr; p = p->next) {
        before.push_back(*p);
    }
    ntimer_cfg_sys_destroy();
    // A validated reload of the file that the adds wrote.
    ASSERT_EQ(ntimer_cfg_sys_init(nullptr, 1), 0);
    ASSERT_EQ(ntimer_cfg_sys_get()->count, 2u);
    size_t i = 0;
    for (ntimer_cfg *p = ntimer_cfg_sys_get()->first; p != nullptr; p = p->next) {
        expect_same(p, &before[i++]);
    }
}

TEST_F(TimerTest, ChangesAndTheirCodes)
{
    ASSERT_EQ(load(""), 0);
    wvtime s = at("08:00:00"), e = at("20:00:00"), d1 = at("2024-01-01"), d2 = at("2025-01-01");
    // A non-null value no call could return, so the checks show that a failing add sets the out
    // pointer to null; the first add fails validation with -832 on month/week interval 0, and the
    // empty file from load("") stays empty.
    ntimer_cfg *t = reinterpret_cast<ntimer_cfg *>(1);
    // Validation error: nothing added, nothing written, out cleared.
    EXPECT_EQ(ntimer_cfg_add_timer(nullptr, &t, "A", 2, 0, 0, 5, "", s, e, d1, d2, 0, "", 0), -832);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(wvtest::read_file(file()), "");
    ASSERT_EQ(ntimer_cfg_add_timer(nullptr, &t, "A", 2, 1, 0, 5, "", s, e, d1, d2, 0, "", 0), 0);
    // "a" clashes with "A" because names compare without regard to case.
    EXPECT_EQ(ntimer_cfg_add_timer(nullptr, &t, "a", 2, 1, 0, 5, "", s, e, d1, d2, 0, "", 0), -828);
    EXPECT_EQ(t, nullptr);
    // Texts longer than their fields.
    std::string n129(129, 'n');
    // 129 characters is one more than a name or a description may hold; an empty name is refused
    // too.
    EXPECT_EQ(
        ntimer_cfg_add_timer(nullptr, &t, n129.c_str(), 2, 1, 0, 5, "", s, e, d1, d2, 0, "", 0),
        -803);
    EXPECT_EQ(
        ntimer_cfg_add_timer(nullptr, &t, "B", 2, 1, 0, 5, "", s, e, d1, d2, 0, n129.c_str(), 0),
        -803);
    EXPECT_EQ(ntimer_cfg_add_timer(nullptr, &t, "", 2, 1, 0, 5, "", s, e, d1, d2, 0, "", 0), -803);
    // Texts that would start lines of their own in the file, or end early.
    struct {
        const char *name, *repeat, *describe;
    } unsafe[] = {{"B]\n[C", "", ""},
                  {"B", "", "x\nIS_VALID = 1"},
                  {"B", "", "50% # of the time"},
                  {"B", "FREQ=\r\n[X]", ""}};
    // Each text holds a newline, a carriage return, ']' or '#', which would end the value early or
    // add lines of its own when written.
    for (const auto &u : unsafe) {
        EXPECT_EQ(ntimer_cfg_add_timer(nullptr, &t, u.name, 2, 1, 0, 5, u.repeat, s, e, d1, d2, 0,
                                       u.describe, 0),
                  -803)
            << u.name << u.repeat << u.describe;
    }
    // The same rule holds for a single value set on an existing timer.
    EXPECT_EQ(ntimer_cfg_add_value(ntimer_cfg_find_by_name("A"), "DESCRIBE", "a\n[Z]"), -803);

    // A was added with IS_VALID 0, so closing it gives -827; opening gives 0, opening again gives
    // -826, and the file then shows IS_VALID 1.
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("A"), -827);
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("a"), 0);
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("A"), -826);
    EXPECT_NE(wvtest::read_file(file()).find("IS_VALID             = 1"), std::string::npos);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("A"), 0);
    // Any name that is not loaded gives -823, whatever the change.
    EXPECT_EQ(ntimer_cfg_open_timer_cfg("Z"), -823);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg("Z"), -823);
    EXPECT_EQ(ntimer_cfg_drop("Z"), -823);
    // Dropping the last timer rewrites the file to its two header comment lines and a blank line.
    EXPECT_EQ(ntimer_cfg_drop("A"), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
    EXPECT_EQ(wvtest::read_file(file()),
              "#Wolvek Database Timer Configuration file\n#this is comments\n\n");
}

TEST_F(TimerTest, ClearKeepsTheFile)
{
    ASSERT_EQ(load(section("A", "TYPE = 1\nDURING_END_DATE = 2001-01-01\nFREQ_SUB_INTERVAL = "
                                "0\nFREQ_MINUTE_INTERVAL = 0\n")),
              0);
    std::string text = wvtest::read_file(file());
    // Clear empties the list but keeps the system loaded and leaves the file as it was.
    EXPECT_EQ(ntimer_cfg_clear(), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 1);
    EXPECT_EQ(wvtest::read_file(file()), text);
}

TEST_F(TimerTest, FailedWriteKeepsTheOldFile)
{
    const std::string body =
        "TYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\nDURING_END_DATE = 2001-01-01\n";
    ASSERT_EQ(load(section("A", body) + section("B", body)), 0);
    // Rewrites the file in the writer's own layout, so old can be compared byte for byte with
    // later writes.
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(), 0);
    const std::string old = wvtest::read_file(file());
    struct Step {
        int step;
        int32_t code;
    } steps[] = {{1, -140}, {2, -4548}, {3, -4548}, {4, -4548}};
    // Each step makes the file replacement fail at that point: step 1 gives -140 and steps 2 to 4
    // give -4548; odd steps open A and even steps open B.
    for (const Step &s : steps) {
        wv::ini::g_replace_fail_step = s.step;
        EXPECT_EQ(ntimer_cfg_open_timer_cfg(s.step % 2 ? "A" : "B"), s.code) << s.step;
        // A failed replacement leaves the file exactly as it was.
        EXPECT_EQ(wvtest::read_file(file()), old) << s.step;
        wv::ini::g_replace_fail_step = 0;
        // With no failure injected, the close succeeds and the file again equals old.
        ASSERT_EQ(ntimer_cfg_close_timer_cfg(s.step % 2 ? "A" : "B"), 0);
        ASSERT_EQ(wvtest::read_file(file()), old);
    }
    // The directory sync fails after the rename: the new file is in place,
    // and the result says so.
    wv::ini::g_replace_fail_step = 5;
    EXPECT_EQ(ntimer_cfg_drop("B"), 0);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(wvtest::read_file(file()).find("[B]"), std::string::npos);
}

TEST_F(TimerTest, MessageOfOneShortTimerIs73Bytes)
{
    ASSERT_EQ(load(section(
                  "A", "TYPE = 1\nFREQ_SUB_INTERVAL = 3\nFREQ_MINUTE_INTERVAL = 0\nIS_VALID = 1\n"
                       "DURING_END_DATE = 2001-02-03 04:05:06\n")),
              0);
    // The size is computed without building the message: 73 bytes for one timer named "A" with
    // empty texts.
    EXPECT_EQ(ntimer_calc_timer_for_wsc(ntimer_cfg_sys_get()), 73u);
    uint8_t *msg = nullptr;
    ASSERT_EQ(ntimer_build_timer_msg_for_wsc(nullptr, &msg), 73);
    const ntimer_cfg *t = ntimer_cfg_find_by_name("A");
    // Little-endian layout: count 1, name length 1, 'A', type 1 in two bytes, then sub interval 3
    // in four bytes.
    std::vector<uint8_t> want = {1, 0, 1, 0, 'A', 1, 0, 3, 0, 0, 0};
    // The month/week interval not given (-1), the minute interval 0.
    want.insert(want.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    for (const wvtime *v :
         {&t->start_time, &t->end_time, &t->during_start_date, &t->during_end_date}) {
        const auto *b = reinterpret_cast<const uint8_t *>(v);
        // Each time is the first 12 bytes of its in-memory record, so the expected bytes are taken
        // from the timer itself.
        want.insert(want.end(), b, b + 12);
    }
    // NO_END_DATE_FLAG 0 and IS_VALID 1 take one byte each, then come two-byte lengths of 0 for
    // the description and the repeat text: 11 + 8 + 48 + 6 = 73.
    want.insert(want.end(), {0, 1, 0, 0, 0, 0});
    ASSERT_EQ(want.size(), 73u);
    EXPECT_EQ(std::vector<uint8_t>(msg, msg + 73), want);
    mem_free(nullptr, msg);
}

TEST_F(TimerTest, MessageCarriesEveryTimerInOrder)
{
    const std::string body = "TYPE = 10\nREPEAT_INTERVAL = FREQ=X\nDESCRIBE = dd\n";
    ASSERT_EQ(load(section("first", body) + section("second", body)), 0);
    uint8_t *msg = nullptr;
    int32_t len = ntimer_build_timer_msg_for_wsc(nullptr, &msg);
    ASSERT_EQ(uint32_t(len), ntimer_calc_timer_for_wsc(ntimer_cfg_sys_get()));
    // A two-byte count, then per timer 70 fixed bytes plus its name, "dd" and "FREQ=X": 2 + 140 +
    // 5 + 6 + 4 + 12 = 169.
    ASSERT_EQ(len, 2 + 2 * 70 + 5 + 6 + 2 * 2 + 2 * 6);
    wv::ByteReader r(msg, size_t(len));
    EXPECT_EQ(r.u16le(), 2);
    for (const char *name : {"first", "second"}) {
        EXPECT_EQ(r.text16le(), name);
        EXPECT_EQ(r.u16le(), 10);
        // Skips the three four-byte intervals, the four 12-byte times and the two one-byte flags;
        // the description comes before the repeat text.
        r.skip(12 + 48 + 2);
        EXPECT_EQ(r.text16le(), "dd");
        EXPECT_EQ(r.text16le(), "FREQ=X");
    }
    EXPECT_TRUE(r.ok());
    // The reader consumed exactly len bytes with no short read.
    EXPECT_TRUE(r.at_end());
    mem_free(nullptr, msg);
}

} // namespace

namespace
{

// The parameter store's teardown unloads the timers it loaded.
TEST_F(TimerTest, ParameterTeardownUnloadsTimers)
{
    ASSERT_EQ(load(section("A", "TYPE = 10\nREPEAT_INTERVAL = FREQ=X\n")), 0);
    ASSERT_EQ(ntimer_cfg_sys_get()->count, 1u);
    ini_mutex_create();
    ini_destroy();
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
    // After ini_destroy the mutex is created again and the config path is set back to this test's
    // directory.
    ini_mutex_create();
    ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
}

} // namespace

namespace
{

// Changes from several threads: every timer added and dropped, the messages
// built meanwhile always as long as their count says.
TEST_F(TimerTest, ChangesFromSeveralThreads)
{
    ASSERT_EQ(load(""), 0);
    wvtime s = at("08:00:00"), e = at("20:00:00"), d1 = at("2024-01-01"), d2 = at("2025-01-01");
    std::vector<std::thread> workers;
    // Three workers each add, open and drop a timer of their own name fifteen times, so names
    // never clash across threads.
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            std::string name = "T" + std::to_string(t);
            for (int i = 0; i < 15; ++i) {
                EXPECT_EQ(ntimer_cfg_add_timer(nullptr, nullptr, name.c_str(), 2, 1, 0, 5, "", s, e,
                                               d1, d2, 0, "", 0),
                          0);
                EXPECT_EQ(ntimer_cfg_open_timer_cfg(name.c_str()), 0);
                EXPECT_EQ(ntimer_cfg_drop(name.c_str()), 0);
            }
        });
    }
    // Meanwhile the main thread builds 100 messages, and each length must match the count in its
    // first two bytes, so every message is built from one consistent list.
    for (int i = 0; i < 100; ++i) {
        uint8_t *msg = nullptr;
        int32_t len = ntimer_build_timer_msg_for_wsc(nullptr, &msg);
        wv::ByteReader r(msg, size_t(len));
        uint16_t n = r.u16le();
        // Every worker's name has two characters and its texts are empty, so each entry is the
        // fixed part plus 2.
        EXPECT_EQ(uint32_t(len), 2u + n * (2u + NTIMER_MSG_ENTRY_FIXED));
        mem_free(nullptr, msg);
    }
    for (std::thread &t : workers) {
        t.join();
    }
    // Once every timer is dropped, none remain and the file holds only its header.
    EXPECT_EQ(ntimer_cfg_sys_get()->count, 0u);
    EXPECT_EQ(wvtest::read_file(file()),
              "#Wolvek Database Timer Configuration file\n#this is comments\n\n");
}

} // namespace

namespace
{

// The server's parameter load reads and validates the timers when
// TIMER_INI is on.
TEST_F(TimerTest, ParameterLoadReadsTheTimers)
{
    const std::string ini = dir_ + "/wv.ini";
    wvtest::write_file(dir_ + "/wv.ctl", "x");
    // All the store's paths point to this test's directory, with the control file written just
    // above.
    const std::string base = "CTL_PATH = " + dir_ + "/wv.ctl\nSYSTEM_PATH = " + dir_ +
                             "\nTEMP_PATH = " + dir_ + "\nBAK_PATH = " + dir_ +
                             "\nCTL_BAK_PATH = " + dir_ + "\nBCT_PATH = " + dir_ +
                             "\nCONFIG_PATH = " + dir_ + "\nINSTANCE_NAME = WV01\n";
    ini_mutex_create();
    // With TIMER_INI 1 and a daily timer lacking its intervals, the parameter read fails with the
    // timer's -832 and leaves nothing loaded.
    wvtest::write_file(file(), section("A", "TYPE = 2\n"));
    wvtest::write_file(ini, base + "TIMER_INI = 1\n");
    EXPECT_EQ(ini_read_info(nullptr, ini.c_str(), 0), -832);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    wvtest::write_file(file(), section("A", "TYPE = 10\nREPEAT_INTERVAL = FREQ=X\n"));
    // With TIMER_INI 0, the now-valid timer file is not read at all.
    wvtest::write_file(ini, base + "TIMER_INI = 0\n");
    ASSERT_EQ(ini_read_info(nullptr, ini.c_str(), 0), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    wvtest::write_file(ini, base + "TIMER_INI = 1\n");
    // With TIMER_INI 1 the same file loads, and its timer is found without regard to case.
    ASSERT_EQ(ini_read_info(nullptr, ini.c_str(), 0), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 1);
    EXPECT_NE(ntimer_cfg_find_by_name("a"), nullptr);
    // ini_destroy unloads the timers; the mutex and config path are then set up again.
    ini_destroy();
    EXPECT_EQ(ntimer_cfg_sys_get()->loaded, 0);
    ini_mutex_create();
    ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
}

} // namespace
