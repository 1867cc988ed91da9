// Changing a parameter by name and keeping wv.ini in step: admission by kind
// and scope, the value rules, the stores into memory and the file image with
// the host's notices, the generated file read back, the atomic rewrite under
// injected failures, and the reads by name.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <thread>
#include <vector>

#include "../../pub/hash/container_memobj.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_replace.h"
#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/ini_load.h"
#include "wv/wvstr.h"

namespace change_test
{
namespace
{

// Paths served by the ctl_copy_count and ctl_copy_path callbacks. The lambdas that read it capture
// nothing, so they reach the list through this global. SetUp resets it to the single wv.ctl, and
// FileLayout swaps in two paths to get two CTL_PATH entries.
std::vector<std::string> g_ctl_copies;

// Fixture that adds a wv.ctl, a wv.ini naming only the test directory, and control-file callbacks
// to IniStore, then loads that wv.ini. Every test therefore starts from values in force read from
// a known file.
class IniChange : public IniStore
{
  protected:
    void SetUp() override
    {
        IniStore::SetUp();
        // Copied before any member of ini_ext is overwritten, so that TearDown can put back the
        // table as IniStore left it.
        saved_ = ini_ext;
        // The file that CTL_PATH in base() points at; its content is never read by these tests,
        // only its presence.
        ASSERT_TRUE(wvtest::write_file(dir_.file("wv.ctl"), "x"));
        ini_ext.ctl_add_file = [](const char *, int32_t) -> int32_t { return 0; };
        g_ctl_copies = {dir_.file("wv.ctl")};
        // The count is read from the global on each call, so a test can change the copies by
        // reassigning g_ctl_copies alone.
        ini_ext.ctl_copy_count = [] { return uint32_t(g_ctl_copies.size()); };
        ini_ext.ctl_copy_path = [](uint32_t i) -> const char * {
            // An index past the list gives nullptr rather than reading out of range.
            return i < g_ctl_copies.size() ? g_ctl_copies[i].c_str() : nullptr;
        };
        ini_ = dir_.file("wv.ini");
        ASSERT_TRUE(wvtest::write_file(ini_, base()));
        // A fatal failure here makes gtest skip the test body, so no test runs against a
        // half-loaded configuration.
        ASSERT_EQ(ini_load_all(nullptr, ini_.c_str(), 0), 0);
    }
    void TearDown() override
    {
        // Restores the callbacks in the reverse order of SetUp, before the base fixture tears down
        // its own state.
        ini_ext = saved_;
        // Hooks installed by HostHearsOfTheChange would otherwise keep firing in later tests.
        global_cfg_hook = {};
        // Switches off the injected rename-step failures, so a test that stopped midway cannot
        // leave them set for the next test.
        wv::ini::g_replace_fail_step = 0;
        wv::ini::g_replace_fail_path.clear();
        ini_set_infile_value();
        IniStore::TearDown();
    }
    std::string base() const
    {
        // Every path points into the scratch directory, so no test touches files outside it.
        // INSTANCE_NAME WV01 is the value that FileLayout and ReadsByName look for.
        const std::string &d = dir_.path();
        return "CTL_PATH = " + d + "/wv.ctl\nSYSTEM_PATH = " + d + "\nTEMP_PATH = " + d +
               "\nBAK_PATH = " + d + "\nCTL_BAK_PATH = " + d + "\nBCT_PATH = " + d +
               "\nINSTANCE_NAME = WV01\n";
    }
    // The value wv.ini holds now, read back through the reader.
    uint32_t file_int(uint32_t index)
    {
        // Re-reads wv.ini into the temporary set on every call. The result is what the file holds
        // now, not what memory holds. Because this is EXPECT rather than ASSERT, a failed read is
        // reported and the test continues.
        EXPECT_EQ(ini_read_tmp_ini_info(nullptr), 0);
        return ini_get_tmp_ini_value(nullptr, index);
    }
    std::vector<std::string> dir_names()
    {
        std::vector<std::string> names;
        // Lists the scratch directory, leaving out "." and "..". FailedRewriteLeavesTheFileAsItWas
        // compares lists taken before and after a failure to show no temporary file was left
        // behind.
        DIR *d = opendir(dir_.path().c_str());
        while (dirent *e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
        // Sorted so that two lists compare equal whatever order readdir returns the entries in.
        std::sort(names.begin(), names.end());
        return names;
    }
    BuildDir dir_;
    std::string ini_;
    // Value-initialised so that the copy taken in SetUp replaces a known state.
    ini_ext_table saved_{};
};

uintptr_t num(int64_t v)
{
    // Goes through intptr_t so that negative values sign-extend. On a 64-bit target num(-1) is all
    // ones, and num(1 << 32) keeps bit 32 set. Both are passed to the setter as distinct
    // out-of-range integers.
    return uintptr_t(intptr_t(v));
}

// The cases run in order against shared state, so the accepted ones (return code 0) add up in
// wv.ini. The codes seen are -837 for an unknown name, -836 for an unchangeable row, -839 for a
// refused scope, -838 for a refused value and -3503 for scope 3.
TEST_F(IniChange, AdmissionAndValueRules)
{
    struct Case {
        const char *name;
        uint32_t scope;
        int64_t value;
        int32_t rc;
    } cases[] = {
        {"BUFFER", 3, 100, -3503},
        {"NO_SUCH_PARAMETER", 0, 1, -837},
        {"GLOBAL_SVR_KEY_LEN", 0, 1, -836}, // key rows are never changed
        {"ISOLATION_LEVEL", 0, 3, -839},    // static: file only
        {"ISOLATION_LEVEL", 1, 3, -839},
        {"ISOLATION_LEVEL", 2, 2, -838}, // inside its range, still refused
        {"ISOLATION_LEVEL", 2, 3, 0},
        {"PAGE_ENC_SLICE_SIZE", 1, 4096, -836}, // read-only: memory only
        {"PAGE_ENC_SLICE_SIZE", 2, 4096, -836},
        {"LOG_BUF_SIZE", 2, 3, -838}, // power of two for a static row
        {"LOG_BUF_SIZE", 2, 1024, 0},
        {"RLOG_APPEND_LOGIC", 2, 16 + 5, -838},
        {"RLOG_APPEND_LOGIC", 2, 16 + 4, 0},
        {"ENABLE_MONITOR", 0, 2, -838},                // above its maximum
        {"ENABLE_MONITOR", 0, -1, -838},               // below its minimum as a signed number
        {"ENABLE_MONITOR", 0, int64_t(1) << 32, -838}, // beyond 32 bits
        {"CLOB_MAX_IFUN_LEN", 2, 40000, -838},         // file only, but not kept in the file
    };
    for (const Case &c : cases) {
        // Name, scope and value all go into the trace, because the same name appears in several
        // rows of the table.
        SCOPED_TRACE(std::string(c.name) + " scope " + std::to_string(c.scope) + " value " +
                     std::to_string(c.value));
        EXPECT_EQ(ini_set_para_value(nullptr, c.scope, c.name, num(c.value)), c.rc);
    }
    // The accepted static changes reached the file only.
    EXPECT_EQ(file_int(WVINI_IDX_ISOLATION_LEVEL), 3u);
    // Memory still holds 1, the value loaded in SetUp. Both the refused changes and the accepted
    // file-only change left it alone.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_ISOLATION_LEVEL), 1u);
    // Only the accepted values reached the file: 1024 and 16 + 4 = 20. The refused 3 and 21 did
    // not.
    EXPECT_EQ(file_int(WVINI_IDX_LOG_BUF_SIZE), 1024u);
    EXPECT_EQ(file_int(WVINI_IDX_RLOG_APPEND_LOGIC), 20u);
}

TEST_F(IniChange, ScopesOfEachType)
{
    // Integer, dynamic: memory, memory and file, file only.
    ASSERT_EQ(ini_set_para_value(nullptr, 0, "sort_buf_global_size", num(2000)), 0);
    // Scope 0 changed memory only. The file still reads 1000, and the name was matched without
    // regard to case.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 2000u);
    EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 1000u);
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(3000)), 0);
    // Scope 1 stores into memory and into wv.ini alike.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 3000u);
    EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 3000u);
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "SORT_BUF_GLOBAL_SIZE", num(4000)), 0);
    // Scope 2 rewrites the file and leaves memory at the 3000 from the previous step.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 3000u);
    EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 4000u);

    // Double.
    double rate = 0.125;
    // Double values are passed by address cast to uintptr_t, unlike integers, which travel in the
    // argument itself.
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "CKPT_FLUSH_RATE", uintptr_t(&rate)), 0);
    EXPECT_EQ(ini_get_double_value(nullptr, WVINI_IDX_CKPT_FLUSH_RATE), 0.125);
    double got = 0;
    ASSERT_EQ(ini_get_para_double_value(nullptr, 1, "CKPT_FLUSH_RATE", &got), 0);
    EXPECT_EQ(got, 0.125); // three decimals where the row writes two
    double high = 101;
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "CKPT_FLUSH_RATE", uintptr_t(&high)), -838);
    double nan = NAN;
    // A NaN is refused with the same code as an out-of-range value.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "CKPT_FLUSH_RATE", uintptr_t(&nan)), -838);
    double sel = 0.5; // not kept in the file: scope 2 refused, scope 1 memory only
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "SEL_RATE_EQU", uintptr_t(&sel)), -838);
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SEL_RATE_EQU", uintptr_t(&sel)), 0);
    EXPECT_EQ(ini_get_double_value(nullptr, WVINI_IDX_SEL_RATE_EQU), 0.5);

    // Text: the slot's capacity and line breaks are tested before any store.
    char path[] = "/data/log/";
    // The trailing slash is dropped on store, so "/data/log/" reads back as "/data/log".
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SVR_LOG_FILE_PATH", uintptr_t(path)), 0);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_SVR_LOG_FILE_PATH), "/data/log");
    // 32767 bytes is the buffer size that ReadsByName shows holds at most 32766 characters and the
    // terminator.
    char out[32767];
    ASSERT_EQ(ini_get_para_string_value(nullptr, 1, "SVR_LOG_FILE_PATH", out), 0);
    EXPECT_STREQ(out, "/data/log");
    std::string long_text(300, 'a');
    // A 300-character text is refused by the capacity test before anything is stored.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "SVR_LOG_FILE_PATH", uintptr_t(long_text.data())),
              -838);
    char injected[] = "/x\nBUFFER = 1";
    // The embedded line break would put a line of its own, BUFFER = 1, into the line-based wv.ini.
    // It is refused, and the next check shows memory kept the old path.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "SVR_LOG_FILE_PATH", uintptr_t(injected)), -838);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_SVR_LOG_FILE_PATH), "/data/log");
    char commit[] = " IMMEDIATE , NOWAIT ";
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "COMMIT_WRITE", uintptr_t(commit)), 0);
    // Blanks around each item are removed, so " IMMEDIATE , NOWAIT " is stored as
    // "IMMEDIATE,NOWAIT".
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_COMMIT_WRITE), "IMMEDIATE,NOWAIT");
    char bad_commit[] = "SOMETIMES";
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "COMMIT_WRITE", uintptr_t(bad_commit)), -838);
    // A word the check does not accept leaves the previous accepted value in place.
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_COMMIT_WRITE), "IMMEDIATE,NOWAIT");
    char mask[] = "2:3";
    ASSERT_EQ(ini_set_para_value(nullptr, 0, "SQL_TRACE_MASK", uintptr_t(mask)), 0);
    // The text is stored in converted form; the expected value comes from the same converter
    // called on "2:3" with 1.
    EXPECT_EQ(global_ini_info.d.sql_trace_mask, ini_convert_sql_log_mask("2:3", 1));
    char bad_mask[] = "99";
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "SQL_TRACE_MASK", uintptr_t(bad_mask)), -838);
}

TEST_F(IniChange, MonitorTimeOutlivesARestart)
{
    // The change is written to the file under the MONITOR_SYNC_EVENT name, as the next check
    // shows.
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "MONITOR_TIME", num(7)), 0);
    EXPECT_NE(wvtest::read_file(ini_).find("MONITOR_SYNC_EVENT"), std::string::npos);
    // The restart: the values in force read again from the file.
    ASSERT_EQ(ini_load_all(nullptr, ini_.c_str(), 0), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MONITOR_TIME), 7u);
    // After the reload both names read 7, because the two names share one slot.
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_MONITOR_SYNC_EVENT), 7u); // one slot
}

TEST_F(IniChange, SwitchesThatGuardOtherChanges)
{
    // Set directly, past the change path, so that the guard holds before SVR_LOG is touched.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_SQL_LOG_FORBID, 1);
    // The named setter reports success, yet the next line shows SVR_LOG kept 0. The check-only
    // form below reports -3952 for the same change.
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "SVR_LOG", num(1)), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SVR_LOG), 0u); // nothing changed
    uint32_t scope = 0;
    int32_t not_in_file = 0;
    EXPECT_EQ(ini_set_para_value_check_valid(nullptr, &scope, WVINI_IDX_SVR_LOG, 1, &not_in_file),
              -3952);
    // With this mode set to 2, file changes that would switch off ENABLE_AUDIT or ENABLE_ENCRYPT
    // are refused.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_SEC_PRIV_MODE, 2);
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "ENABLE_AUDIT", num(0)), -838);
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "ENABLE_ENCRYPT", num(0)), -838);
}

TEST_F(IniChange, OlapRatesFollowAnAdmittedChangeOnly)
{
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_LKUP_CPU, 100);
    // A zero rate serves as a marker: any later non-zero value shows the OLAP_FLAG change
    // recomputed it.
    global_ini_info.p.sel_rate_equ = 0;
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "OLAP_FLAG", num(5)), -838);
    // The refused value 5 left the rates untouched.
    EXPECT_EQ(global_ini_info.p.sel_rate_equ, 0.0);
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "OLAP_FLAG", num(2)), 0);
    // Although scope 2 is file only, the accepted flag 2 still set the in-memory rates to 0.025
    // and 0.05 and LKUP_CPU from 100 to 2500.
    EXPECT_EQ(global_ini_info.p.sel_rate_equ, 0.025);
    EXPECT_EQ(global_ini_info.p.sel_rate_single, 0.05);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_LKUP_CPU), 2500u);
    ASSERT_EQ(ini_set_para_value(nullptr, 0, "OLAP_FLAG", num(1)), 0);
    // Flag 1 gives different rates, 0.2 and 0.38.
    EXPECT_EQ(global_ini_info.p.sel_rate_equ, 0.2);
    EXPECT_EQ(global_ini_info.p.sel_rate_single, 0.38);
}

// Written by hook lambdas that capture nothing. g_monitor_rc decides what monitor_on answers, and
// g_monitor_calls counts its calls from zero.
uint32_t g_sort_size;
int32_t g_monitor_rc;
int g_monitor_calls;

TEST_F(IniChange, HostHearsOfTheChange)
{
    global_cfg_hook.sort_buf_global_size = [](uint32_t v) { g_sort_size = v; };
    global_cfg_hook.monitor_on = [](sess_ctx *, uint32_t) {
        ++g_monitor_calls;
        return g_monitor_rc;
    };
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "SORT_BUF_GLOBAL_SIZE", num(1234)), 0);
    // The hook received the new size, even though the scope was file only.
    EXPECT_EQ(g_sort_size, 1234u);
    // Forced to 0 first so that the next change is a switch on, which is the case that asks the
    // host.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_ENABLE_MONITOR, 0);
    g_monitor_rc = -77;
    // The host's own code, -77, is returned unchanged, and the value is not stored.
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "ENABLE_MONITOR", num(1)), -77);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_ENABLE_MONITOR), 0u); // the host refused
    g_monitor_rc = 0;
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "ENABLE_MONITOR", num(1)), 0);
    EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_ENABLE_MONITOR), 1u);
    // Two calls, one for the refused attempt and one for the accepted one.
    EXPECT_EQ(g_monitor_calls, 2);
    // Switching off never asks the host.
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "ENABLE_MONITOR", num(0)), 0);
    EXPECT_EQ(g_monitor_calls, 2);
    // A function-local static, so that the lambda can reach the counter without a capture.
    static int bp_calls;
    global_cfg_hook.monitor_bp_on = [](sess_ctx *) { ++bp_calls; };
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_ENABLE_MONITOR_BP, 0);
    EXPECT_EQ(ini_set_para_value(nullptr, 0, "ENABLE_MONITOR_BP", num(1)), 0);
    EXPECT_EQ(bp_calls, 1);
    // A file-only change of a dynamic row is still announced.
    EXPECT_EQ(ini_set_para_value(nullptr, 2, "SORT_BUF_GLOBAL_SIZE", num(4321)), 0);
    // The hook fires again with the file-only value 4321.
    EXPECT_EQ(g_sort_size, 4321u);
}

// ---- The generated file ---------------------------------------------------------

// Rows the reader treats by rules of its own in every reading, so a value
// written for them is not read back as written.
bool reader_rewrites(uint32_t index)
{
    // Lists the rows whose value read back can differ from the value written, so the round-trip
    // test skips them.
    switch (index) {
    case WVINI_IDX_PARALLEL_POLICY: // a value with both low bits set means the default
    case WVINI_IDX_RS_BDTA_FLAG:    // only 2 is kept
    case WVINI_IDX_ISOLATION_LEVEL: // only 0, 1 and 3
    case WVINI_IDX_PTX_ROLLBACK:
    case WVINI_IDX_SMALL_TABLE_THRESHOLD: // 0 asks for the size derived from BUFFER
        return true;
    default:
        return false;
    }
}

// Sets every row kept in the file to its minimum, its maximum, its default or a point inside its
// range. It then generates wv.ini, reads it back and compares row by row.
TEST_F(IniChange, EveryWrittenValueReadsBackAsWritten)
{
    // Loads the temporary set from the file first, so that the skipped rows carry readable values
    // into the generated text.
    ASSERT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    enum Pick { kMin, kMax, kDefault, kInside };
    for (Pick pick : {kMin, kMax, kDefault, kInside}) {
        SCOPED_TRACE(int(pick));
        std::vector<uint32_t> ints(WVINI_ROW_COUNT);
        std::vector<double> doubles(WVINI_ROW_COUNT);
        for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
            const wvini_alterable &row = wvini_alter_array_1[i];
            // Rows not kept in the file, rows with flag 1 and rows the reader rewrites are left as
            // loaded.
            if (row.in_file == 0 || row.flag == 1 || reader_rewrites(i)) {
                continue;
            }
            // The maximum is taken as its unsigned 32-bit pattern, so a maximum whose 32 bits are
            // all set counts as 4294967295, not -1. TIME_ZONE alone keeps its maximum as stored.
            int64_t mn = row.min, mx = int64_t(uint32_t(row.max));
            if (i == WVINI_IDX_TIME_ZONE) {
                mx = row.max;
            }
            if (ini_para_type[i] == INI_TYPE_INT) {
                // The inside pick is one third of the way into the range. For example, min 1 and
                // max 100 give 1 + 99 / 3 = 34.
                int64_t v = pick == kMin       ? mn
                            : pick == kMax     ? mx
                            : pick == kDefault ? int64_t(ini_default_int[i])
                                               : mn + (mx - mn) / 3;
                if (v == 0 && mn > 0) {
                    v = mn; // a 0 below the minimum means "the default" to the reader
                }
                // Stored as 32 bits, so a negative value keeps its two's-complement pattern, and
                // the read-back comparison uses the same pattern.
                ints[i] = uint32_t(v);
                ini_set_ini_info_value(&temp_ini_info, i, ints[i]);
            } else if (ini_para_type[i] == INI_TYPE_DOUBLE) {
                // The inside pick is the minimum plus 0.125. That fraction is exact in binary, so
                // the exact double comparison below is meaningful.
                double v = pick == kMin       ? double(uint32_t(row.min))
                           : pick == kMax     ? double(uint32_t(row.max))
                           : pick == kDefault ? ini_get_default_double_value(i)
                                              : double(uint32_t(row.min)) + 0.125;
                doubles[i] = v;
                ini_set_ini_info_value_double(&temp_ini_info, i, v);
            }
        }
        std::string text;
        // The text is generated from the temporary set and written over wv.ini, so the reader sees
        // exactly what the generator produced.
        ASSERT_EQ(ini_gen_text(text), 0);
        ASSERT_TRUE(wvtest::write_file(ini_, text));
        ASSERT_EQ(ini_read_tmp_ini_info(nullptr), 0);
        for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
            const wvini_alterable &row = wvini_alter_array_1[i];
            if (row.in_file == 0 || row.flag == 1 || reader_rewrites(i)) {
                continue;
            }
            if (ini_para_type[i] == INI_TYPE_INT) {
                // The row name goes into the failure message, because the loop index alone would
                // not identify the row.
                EXPECT_EQ(ini_get_tmp_ini_value(nullptr, i), ints[i]) << row.name;
            } else if (ini_para_type[i] == INI_TYPE_DOUBLE) {
                EXPECT_EQ(ini_get_tmp_ini_double_value(nullptr, i), doubles[i]) << row.name;
            }
        }
    }
}

TEST_F(IniChange, FileLayout)
{
    // Two control-file copies, so the generated text must carry one CTL_PATH entry per copy.
    g_ctl_copies = {dir_.file("wv.ctl"), dir_.file("wv2.ctl")};
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(1000)), 0);
    std::string text = wvtest::read_file(ini_);
    // rfind with position 0 matches only at the start, so this checks that the file opens with the
    // header and a blank line.
    EXPECT_EQ(text.rfind("#Wolvek Database Server Configuration file\n#this is comments\n\n", 0),
              0u);
    std::string ctl1 =
        "#file location of wv.ctl\n\t\tCTL_PATH                        = " + dir_.file("wv.ctl");
    std::string ctl2 =
        "#file location of wv.ctl\n\t\tCTL_PATH                        = " + dir_.file("wv2.ctl");
    EXPECT_NE(text.find(ctl1), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find(ctl2), std::string::npos);
    EXPECT_NE(text.find("\n\n#instance name\n\t\tINSTANCE_NAME                   = WV01"),
              std::string::npos);
    // Integer values are padded too: 1000 is followed by six blanks.
    EXPECT_NE(text.find("\t\tSORT_BUF_GLOBAL_SIZE            = 1000      "), std::string::npos);
    // Every line after a break begins with a tab or '#', or is blank. No value can start a line of
    // its own.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        ASSERT_TRUE(at + 1 == text.size() || text[at + 1] == '\t' || text[at + 1] == '#' ||
                    text[at + 1] == '\n')
            << text.substr(at, 60);
    }
    EXPECT_EQ(text.back(), '\n');

    // A row written only when it differs from its default leaves the file at
    // its default.
    char group[] = "G2";
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "EP_GROUP_NAME", uintptr_t(group)), 0);
    EXPECT_NE(wvtest::read_file(ini_).find("EP_GROUP_NAME"), std::string::npos);
    char dflt[] = "WVGROUP";
    ASSERT_EQ(ini_set_para_value(nullptr, 2, "EP_GROUP_NAME", uintptr_t(dflt)), 0);
    // Setting the default WVGROUP removes the line that G2 had added.
    EXPECT_EQ(wvtest::read_file(ini_).find("EP_GROUP_NAME"), std::string::npos);

    // The backup holds the file as it was before the last rewrite.
    EXPECT_NE(wvtest::read_file(dir_.file("wv.ini.wvbak")).find("EP_GROUP_NAME"),
              std::string::npos);

    // Outside edits made since the last change survive the next one.
    ASSERT_TRUE(wvtest::write_file(ini_, wvtest::read_file(ini_) + "MAX_SESSIONS = 77\n"));
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(2000)), 0);
    // The change re-read wv.ini before rewriting it, so the hand-added MAX_SESSIONS = 77 is still
    // there.
    EXPECT_EQ(file_int(WVINI_IDX_MAX_SESSIONS), 77u);
    EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 2000u);

    // A text the reader would cut is written quoted.
    char hashed[] = "a#b;c";
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SVR_LOG_NAME", uintptr_t(hashed)), 0);
    char out[32767];
    ASSERT_EQ(ini_get_para_string_value(nullptr, 1, "SVR_LOG_NAME", out), 0);
    // The '#' and ';' survive the round trip through the file intact.
    EXPECT_STREQ(out, "a#b;c");
}

TEST_F(IniChange, FileTextIntoARopeString)
{
    ASSERT_EQ(ini_read_tmp_ini_info(nullptr), 0);
    std::string text;
    ASSERT_EQ(ini_gen_text(text), 0);
    // The counting object tracks live blocks and takes a budget, so a test can make allocation
    // fail on demand.
    ctest::CountingMemobj mo;
    wvstr *s = wvstr_create(nullptr, mo.get(), 64);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ini_gen_ini_cache_in_mem(nullptr, mo.get(), s), 0);
    char *got = wvstr_getstr(nullptr, mo.get(), s);
    ASSERT_NE(got, nullptr);
    // The rope built in memory matches the text that ini_gen_text gives for the same set.
    EXPECT_EQ(std::string(got), text);
    wvstr_free(nullptr, mo.get(), s);
    // Memory running out midway is the append's code, pushed and returned.
    s = wvstr_create(nullptr, mo.get(), 64);
    ASSERT_NE(s, nullptr);
    // A zero budget makes the build fail, and a negative code comes back.
    mo.set_budget(0);
    EXPECT_LT(ini_gen_ini_cache_in_mem(nullptr, mo.get(), s), 0);
    mo.set_budget(-1);
    wvstr_free(nullptr, mo.get(), s);
    // The budget is set to -1 again before the free. No block is then left live, including those
    // from the failed build.
    EXPECT_EQ(mo.live(), 0u);
}

TEST_F(IniChange, FailedRewriteLeavesTheFileAsItWas)
{
    // A first change gives wv.ini its generated form and a backup. The snapshots are taken after
    // it.
    ASSERT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(1000)), 0);
    const std::string before = wvtest::read_file(ini_);
    const std::vector<std::string> names = dir_names();
    for (int err : {EIO, ENOSPC}) {
        for (int step : {2, 3, 4}) {
            SCOPED_TRACE(std::to_string(err) + " at step " + std::to_string(step));
            wv::ini::g_replace_fail_step = step;
            wv::ini::g_replace_fail_errno = err;
            // EIO and ENOSPC at steps 2 to 4 each give -523.
            EXPECT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(3000 + step)),
                      -523);
            wv::ini::g_replace_fail_step = 0;
            // Puts the errno back to EIO, the value the later injections rely on when they set
            // only the step.
            wv::ini::g_replace_fail_errno = EIO;
            EXPECT_EQ(wvtest::read_file(ini_), before);
            EXPECT_EQ(dir_names(), names); // no temporary file left
            // Scope 1 still stored the value in memory, even though the file write failed.
            EXPECT_EQ(ini_get_value2(nullptr, WVINI_IDX_SORT_BUF_GLOBAL_SIZE),
                      uint32_t(3000 + step)); // kept
        }
    }
    // No temporary file beside the backup: the backup copy failed, -523.
    wv::ini::g_replace_fail_step = 1;
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(5000)), -523);
    wv::ini::g_replace_fail_step = 0;
    EXPECT_EQ(wvtest::read_file(ini_), before);

    // The whole-file writer uses the same replacement.
    const std::string copy = dir_.file("copy.ini");
    ASSERT_EQ(ini_gen_tmp_ini_file(copy.c_str()), 0);
    EXPECT_EQ(wvtest::read_file(copy), before);
    for (int step : {1, 2, 3, 4}) {
        SCOPED_TRACE(step);
        wv::ini::g_replace_fail_step = step;
        // When writing to a path of its own, a failure at step 1 gives -140 rather than -523, and
        // the copy keeps its earlier contents.
        EXPECT_EQ(ini_gen_tmp_ini_file(copy.c_str()), step == 1 ? -140 : -523);
        wv::ini::g_replace_fail_step = 0;
        EXPECT_EQ(wvtest::read_file(copy), before);
    }

    // The backup made, the replacement of wv.ini itself fails: the file is
    // as it was, and the backup holds the same.
    wv::ini::g_replace_fail_path = ini_;
    const std::string backup = dir_.file("wv.ini.wvbak");
    for (int step : {1, 2, 3, 4}) {
        SCOPED_TRACE("wv.ini itself at step " + std::to_string(step));
        wv::ini::g_replace_fail_step = step;
        EXPECT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(6000 + step)),
                  step == 1 ? -140 : -523);
        wv::ini::g_replace_fail_step = 0;
        EXPECT_EQ(wvtest::read_file(ini_), before);
        EXPECT_EQ(wvtest::read_file(backup), before);
        // After each of the four failed attempts the file still reads the 1000 from the first
        // change.
        EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 1000u);
    }
    // Past the rename only the directory sync fails: the new file is in
    // place, and the result says the change is made.
    wv::ini::g_replace_fail_step = 5;
    // Step 5 lies past the rename, so the change counts as made.
    EXPECT_EQ(ini_set_para_value(nullptr, 1, "SORT_BUF_GLOBAL_SIZE", num(7000)), 0);
    wv::ini::g_replace_fail_step = 0;
    wv::ini::g_replace_fail_path.clear();
    EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 7000u);
    // The backup still matches the snapshot, because none of the failed attempts changed wv.ini.
    EXPECT_EQ(wvtest::read_file(backup), before);
}

TEST_F(IniChange, ReadsByName)
{
    uint32_t v = 0;
    EXPECT_EQ(ini_get_para_value(nullptr, 0, "NO_SUCH", &v), -837);
    // CKPT_FLUSH_RATE is a double, so the integer reader refuses it.
    EXPECT_EQ(ini_get_para_value(nullptr, 0, "CKPT_FLUSH_RATE", &v), -3503);
    // Key rows are refused by the integer reader as well.
    EXPECT_EQ(ini_get_para_value(nullptr, 0, "GLOBAL_DB_KEY_LEN", &v), -3503);
    ASSERT_EQ(ini_get_para_value(nullptr, 0, "BUFFER", &v), 0);
    EXPECT_EQ(v, ini_get_value2(nullptr, WVINI_IDX_BUFFER));
    // Not kept in the file, but a security parameter: the file's value.
    ASSERT_TRUE(wvtest::write_file(ini_, base() + "PWD_POLICY = 3\n"));
    ASSERT_EQ(ini_get_para_value(nullptr, 1, "PWD_POLICY", &v), 0);
    EXPECT_EQ(v, 3u);
    // Another row not kept in the file, but without PWD_POLICY's exception, so it is refused.
    EXPECT_EQ(ini_get_para_value(nullptr, 1, "CLOB_MAX_IFUN_LEN", &v), -3503);
    double d = 0;
    EXPECT_EQ(ini_get_para_double_value(nullptr, 0, "BUFFER", &d), -3503);
    EXPECT_EQ(ini_get_para_double_value(nullptr, 1, "SEL_RATE_EQU", &d), -3503);
    char out[32767];
    // Text reads at scope 3, of key rows and of integer rows are each refused.
    EXPECT_EQ(ini_get_para_string_value(nullptr, 3, "INSTANCE_NAME", out), -3503);
    EXPECT_EQ(ini_get_para_string_value(nullptr, 2, "GLOBAL_SVR_KEY", out), -3503);
    EXPECT_EQ(ini_get_para_string_value(nullptr, 2, "BUFFER", out), -3503);
    ASSERT_EQ(ini_get_para_string_value(nullptr, 2, "INSTANCE_NAME", out), 0);
    EXPECT_STREQ(out, "WV01");
    // A grown text longer than the caller's buffer is refused, not cut.
    std::string huge(32767, 't');
    // 32767 characters and the terminator do not fit a 32767-byte buffer, so the read is refused.
    // One character fewer fits exactly.
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, huge.c_str(), uint32_t(huge.size()));
    EXPECT_EQ(ini_get_para_string_value(nullptr, 2, "LOAD_TABLE", out), -3503);
    huge.resize(32766);
    ini_set_long_str_value(WVINI_IDX_LOAD_TABLE, 0, huge.c_str(), uint32_t(huge.size()));
    ASSERT_EQ(ini_get_para_string_value(nullptr, 2, "LOAD_TABLE", out), 0);
    EXPECT_EQ(strlen(out), 32766u);
}

TEST_F(IniChange, ConcurrentChangesAllReachTheFile)
{
    // Each change re-reads wv.ini and rewrites it whole; two threads that
    // interleaved those steps would lose each other's values.
    constexpr int kRounds = 20;
    // Each thread writes base + 0 up to base + 19, so the last value it writes is base + 19.
    auto changer = [](const char *name, uint32_t base) {
        for (int k = 0; k < kRounds; ++k) {
            EXPECT_EQ(ini_set_para_value(nullptr, 1, name, num(base + uint32_t(k))), 0);
        }
    };
    std::thread a(changer, "SORT_BUF_GLOBAL_SIZE", 2000);
    // The two threads change different rows, so a lost rewrite would show up as a stale value for
    // one of them.
    std::thread b(changer, "SVR_LOG_FILE_NUM", 300);
    a.join();
    b.join();
    // Checked after both joins. Each row must hold the last value its own thread wrote.
    EXPECT_EQ(file_int(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 2000u + kRounds - 1);
    EXPECT_EQ(file_int(WVINI_IDX_SVR_LOG_FILE_NUM), 300u + kRounds - 1);
}

TEST_F(IniChange, CheckOnlyForm)
{
    // The scope is passed in and out: the check may lower it.
    uint32_t scope = 1;
    int32_t flag = 0;
    global_ini_info.p.sel_rate_equ = 0;
    // Not kept in the file: memory and file becomes memory only.
    double sel = 0.5;
    ASSERT_EQ(ini_set_para_value_check_valid(nullptr, &scope, WVINI_IDX_SEL_RATE_EQU,
                                             uintptr_t(&sel), &flag),
              0);
    // Scope 1, memory and file, came back as 0, memory only.
    EXPECT_EQ(scope, 0u);
    scope = 2;
    EXPECT_EQ(ini_set_para_value_check_valid(nullptr, &scope, WVINI_IDX_SEL_RATE_EQU,
                                             uintptr_t(&sel), &flag),
              -838);
    // A refused check stores nothing, and the marker set above is still 0.
    EXPECT_EQ(global_ini_info.p.sel_rate_equ, 0.0); // nothing stored
    scope = 2;
    char nls[] = ",.xyz";
    EXPECT_EQ(ini_set_para_value_check_valid(nullptr, &scope, WVINI_IDX_NLS_NUMERIC_CHARACTERS,
                                             uintptr_t(nls), &flag),
              0);
    // The check trims the caller's buffer in place, from ",.xyz" to ",.".
    EXPECT_STREQ(nls, ",.");
    char one[] = ",";
    EXPECT_EQ(ini_set_para_value_check_valid(nullptr, &scope, WVINI_IDX_NLS_NUMERIC_CHARACTERS,
                                             uintptr_t(one), &flag),
              -838);
}

TEST_F(IniChange, SmallSetters)
{
    // With the degree set to 16, type 3 accepts 15 but refuses 16 and 200.
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_MAX_PARALLEL_DEGREE, 16);
    struct Case {
        int32_t type;
        uint32_t value;
        int32_t rc;
    } cases[] = {{1, 1, 0},  {1, 2, -3503},  {2, 0, 0},       {4, 1, 0},
                 {3, 15, 0}, {3, 16, -3503}, {3, 200, -3503}, {9, 5, 0}};
    for (const Case &c : cases) {
        // The trace packs type and value into one number, for example 3016 for type 3 with value
        // 16.
        SCOPED_TRACE(c.type * 1000 + c.value);
        EXPECT_EQ(ini_set_global_dbg_show_info(nullptr, c.type, c.value), c.rc);
        // Only accepted values of types 1 to 4 are read back. Type 9 with value 5 is checked only
        // for its return code.
        if (c.rc == 0 && c.type <= 4) {
            EXPECT_EQ(ini_get_global_dbg_show_info(c.type), c.value);
        }
    }
    EXPECT_EQ(ini_get_external_cipher_id_for_backup(nullptr), 2052u);
    EXPECT_EQ(ini_get_external_hash_id_for_backup(nullptr), 4608u);
    ini_set_ini_info_value(&global_ini_info, WVINI_IDX_EXTERNAL_CIPHER_ID, 7);
    // Once the row is set, its value 7 replaces the 2052 read before.
    EXPECT_EQ(ini_get_external_cipher_id_for_backup(nullptr), 7u);
}

} // namespace
} // namespace change_test
