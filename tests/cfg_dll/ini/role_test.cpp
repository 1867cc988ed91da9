// Server roles, switches, index lists and the parameters with rules of their
// own.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "cfg_dll/ini/ini_ext.h"
#include "ini_fixture.h"
#include "wv/cfg_hook.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv_test.h"

namespace role_test
{
namespace
{

using IniRoles = IniStore;

// Each row holds a predicate's expected result in each of the five modes, so a row reads as the
// set of modes where that predicate holds; the loop below sets each mode and checks every row
// against that column.
TEST_F(IniRoles, RolePredicatesOverEveryMode)
{
    using Pred = int32_t (*)(void);
    struct Row {
        const char *name;
        Pred f;
        int by_mode[5]; // modes 0 none, 1 MP, 2 BP, 3 SP, 4 BS
    } rows[] = {
        {"is_wpc_sys", is_wpc_sys, {0, 1, 1, 1, 1}},
        {"is_wpc_mp", is_wpc_mp, {0, 1, 0, 0, 0}},
        {"is_wpc_bp", is_wpc_bp, {0, 0, 1, 0, 0}},
        {"is_wpc_sp", is_wpc_sp, {0, 0, 0, 1, 0}},
        {"is_wpc_bs", is_wpc_bs, {0, 0, 0, 0, 1}},
        {"is_wpc_sp_or_bp", is_wpc_sp_or_bp, {0, 0, 1, 1, 1}},
        {"is_wpc_sp_or_bs", is_wpc_sp_or_bs, {0, 0, 0, 1, 1}},
        {"is_wpc_sp_or_mp", is_wpc_sp_or_mp, {0, 1, 0, 1, 0}},
        {"is_wpc_sp_or_mp_or_bs", is_wpc_sp_or_mp_or_bs, {0, 1, 0, 1, 1}},
        {"is_wpc_bp_or_bs", is_wpc_bp_or_bs, {0, 0, 1, 0, 1}},
        {"is_wpc_bp_or_mp", is_wpc_bp_or_mp, {0, 1, 1, 0, 0}},
        {"is_wpc_bp_or_mp_or_bs", is_wpc_bp_or_mp_or_bs, {0, 1, 1, 0, 1}},
        {"is_wpc_mp_or_bs", is_wpc_mp_or_bs, {0, 1, 0, 0, 1}},
    };
    for (uint32_t mode = 0; mode <= 4; ++mode) {
        set(WVINI_IDX_WPC_MODE, mode);
        EXPECT_EQ(ini_get_wpc_mode(), mode);
        for (const Row &r : rows) {
            EXPECT_EQ(r.f(), r.by_mode[mode]) << r.name << " in mode " << mode;
        }
        // is_new_lpq(4) is 1 only in mode 0, with no WPC role; is_new_lpq(3) is 0 in every mode.
        EXPECT_EQ(is_new_lpq(4), mode == 0) << mode;
        EXPECT_EQ(is_new_lpq(3), 0);
    }
    // Names match without regard to case but must be a whole word: "XP", "MPP" and the empty
    // string all map to 0, as does a null pointer.
    const std::pair<const char *, uint32_t> names[] = {{"bs", 4}, {"Mp", 1}, {"BP", 2}, {"sP", 3},
                                                       {"XP", 0}, {"", 0},   {"MPP", 0}};
    for (auto &n : names) {
        EXPECT_EQ(ini_get_wpc_mode_by_name(n.first), n.second) << n.first;
    }
    EXPECT_EQ(ini_get_wpc_mode_by_name(nullptr), 0u);
}

TEST_F(IniRoles, Switches)
{
    set(WVINI_IDX_COMPATIBLE_MODE, 2);
    set(WVINI_IDX_ORA_DATE_FMT, 1);
    // The Oracle date format needs COMPATIBLE_MODE 2 as well as ORA_DATE_FMT 1; with mode 4 the
    // same flag gives 0.
    EXPECT_EQ(ini_enable_oracle_date_fmt(), 1);
    set(WVINI_IDX_COMPATIBLE_MODE, 4);
    EXPECT_EQ(ini_enable_oracle_date_fmt(), 0);
    set(WVINI_IDX_USE_PLN_POOL, 1);
    set(WVINI_IDX_DYN_SQL_CAN_CACHE, 1);
    EXPECT_EQ(ini_dyn_sql_can_cache(), 1);
    // With the plan pool and dynamic SQL caching on, VPD caching still reports 0.
    EXPECT_EQ(ini_vpd_can_cache(), 0);
    set(WVINI_IDX_ENABLE_MONITOR, 1);
    // ENABLE_MONITOR alone does not turn on BP monitoring; ENABLE_MONITOR_BP must be set as well.
    EXPECT_EQ(ini_enable_monitor_bp(), 0);
    set(WVINI_IDX_ENABLE_MONITOR_BP, 1);
    EXPECT_EQ(ini_enable_monitor_bp(), 1);
    // A static record starts zeroed; the session setting is read from this record, not from the
    // global one.
    static wvini_info sess_values;
    ini_set_ini_info_value(&sess_values, WVINI_IDX_MONITOR_SQL_EXEC, 1);
    EXPECT_EQ(ini_enable_monitor_sql_exec(&sess_values), 1);
    set(WVINI_IDX_LOG_IN_SHOW_DEBUG, 0x0F);
    // The result is the stored mask ANDed with the argument: 0x0F & 0x18 = 0x08.
    EXPECT_EQ(ini_get_log_in_show_debug(0x18), 0x08u);
    EXPECT_EQ(ini_get_test_mode(), 0);
    global_ini_info.d.dbg_show[2] = 77;
    // The index is one-based: 3 reads dbg_show[2]; 5 gives 0 here.
    EXPECT_EQ(ini_get_global_dbg_show_info(3), 77u);
    EXPECT_EQ(ini_get_global_dbg_show_info(5), 0u);
    for (uint32_t v : {0u, 512u, 4096u}) {
        // 0, 512 and 4096 pass the slice size check, and 1024 does not.
        EXPECT_EQ(ini_check_global_page_enc_slice_size(v), 1) << v;
    }
    EXPECT_EQ(ini_check_global_page_enc_slice_size(1024), 0);

    set(WVINI_IDX_PAGE_CHECK_HASH_SIZE, 4);
    // With only the hash size set, the tail is the base plus the hash size: 8 + 4 = 12.
    EXPECT_EQ(ini_calc_page_tail_size(8), 12u);
    set(WVINI_IDX_DB_ENC_EXTEND_SIZE, 16);
    set(WVINI_IDX_PAGE_ENC_SLICE_SIZE, 4096);
    set(WVINI_IDX_GLOBAL_PAGE_SIZE, 16384);
    // Once encryption is configured, each slice adds the extend size: 16384 / 4096 = 4 slices of
    // 16 bytes, so 8 + 4 + 64 = 76.
    EXPECT_EQ(ini_calc_page_tail_size(8), 8u + 4 + 16 * 4);
}

TEST_F(IniRoles, RedoUntilLsn)
{
    // Only a whole unsigned decimal string is read; a leading space, a trailing letter, a sign,
    // the empty string and any value above UINT64_MAX all give 0.
    const std::pair<const char *, uint64_t> cases[] = {
        {"12345", 12345},
        {"12345a", 0},
        {" 12345", 0},
        {"", 0},
        {"-1", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0}, // beyond 64 bits: malformed, not wrapped
        {"99999999999999999999", 0},
    };
    for (auto &c : cases) {
        ini_set_str_value(WVINI_IDX_REDO_UNTIL_LSN, c.first);
        EXPECT_EQ(ini_get_redo_until_lsn(), c.second) << c.first;
    }
}

TEST_F(IniRoles, CommitWrite)
{
    // Each case gives the text, the expected return and the wait flag written through the out
    // parameter; rejected texts are expected to leave -1, the value wait starts with.
    struct Case {
        const char *text;
        int32_t rc;
        int32_t wait;
    } cases[] = {
        {"batch, nowait", 0, 0},        {"IMMEDIATE", 0, 1},        {"NOWAIT", 0, 0},
        {" immediate ,\twait\n", 0, 1}, {"NOWAIT,BATCH", -843, -1}, {"WAIT,WAIT", -843, -1},
        {"BATCH,WAIT,", -843, -1},      {"A,B,C", -843, -1},        {"ABC", -843, -1},
        {"BATCH,", -843, -1},           {",WAIT", -843, -1},        {"IMMEDIATE,WAIT x", -843, -1},
    };
    // One or two words, separated by a comma with optional whitespace and in any case: IMMEDIATE
    // or WAIT gives 1, BATCH or NOWAIT gives 0, while a reversed order, a repeated word, an empty
    // word, a third word or trailing text gives -843.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t wait = -1;
        EXPECT_EQ(ini_commit_write_str_validate(nullptr, c.text, &wait), c.rc);
        EXPECT_EQ(wait, c.wait);
    }
    // "IMMEDIATE," is 10 characters, plus 115 spaces and "WAIT" makes 129; both that text and its
    // 128-character tail are refused, as is a null text.
    std::string long_text = "IMMEDIATE," + std::string(115, ' ') + "WAIT"; // 129 characters
    EXPECT_EQ(ini_commit_write_str_validate(nullptr, long_text.c_str(), nullptr), -843);
    EXPECT_EQ(ini_commit_write_str_validate(nullptr, long_text.c_str() + 1, nullptr), -843);
    EXPECT_EQ(ini_commit_write_str_validate(nullptr, nullptr, nullptr), -843);

    // A valid value stores the text and sets commit_wait from it; the rejected value after it
    // leaves both the stored text and commit_wait unchanged.
    ini_set_str_value(WVINI_IDX_COMMIT_WRITE, "IMMEDIATE,WAIT");
    global_ini_info.d.commit_wait = 1;
    EXPECT_EQ(ini_set_commit_write_value(nullptr, "BATCH,NOWAIT"), 0);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_COMMIT_WRITE), "BATCH,NOWAIT");
    EXPECT_EQ(global_ini_info.d.commit_wait, 0);
    EXPECT_EQ(ini_set_commit_write_value(nullptr, "NOWAIT,BATCH"), -843);
    EXPECT_STREQ(ini_get_str_value(nullptr, WVINI_IDX_COMMIT_WRITE), "BATCH,NOWAIT");
    EXPECT_EQ(global_ini_info.d.commit_wait, 0);
}

// Copies the watched error codes out of elog into a vector so a whole list can be compared at
// once.
std::vector<int32_t> watched()
{
    int32_t *codes = nullptr;
    uint32_t n = elog_wverr_arr_get(&codes);
    return std::vector<int32_t>(codes, codes + n);
}

TEST_F(IniRoles, ElogErrorCodeList)
{
    // Clearing first keeps the test from depending on codes left by another test.
    elog_wverr_clear();
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "-600, -601"), 0);
    EXPECT_EQ(watched(), (std::vector<int32_t>{-600, -601}));
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "-600,"), -843);
    EXPECT_EQ(watched(), (std::vector<int32_t>{-600})); // kept what came before the fault
    // Four commas ask for five words; runs of commas separate only once.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, ",,-7,,-8"), -843);
    EXPECT_EQ(watched(), (std::vector<int32_t>{-7, -8}));
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "1,2,3,4,5,6,7,8,9,10,11"), -843); // eleven codes
    EXPECT_EQ(watched(), (std::vector<int32_t>{-7, -8}));                       // list untouched
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "-99999999999"), -843);            // beyond 32 bits
    // An empty string is accepted, while a null pointer and a string of 76 digits are refused.
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, ""), 0);
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, nullptr), -843);
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, std::string(76, '1').c_str()), -843);

    // The host's number parser decides what a number is.
    global_cfg_hook.int_parse = [](const char *, uint32_t, int64_t *) -> int32_t { return -6100; };
    EXPECT_EQ(ini_elog_err_arr_init(nullptr, "-600"), -6100);
    global_cfg_hook.int_parse = nullptr;
    elog_wverr_clear();
}

TEST_F(IniRoles, ParallelPolicyAdjustment)
{
    // Worked cases: policy 4 with MPP off and no WPC role keeps 4 and sets the factor to 2.0; with
    // MPP on, the policy becomes 0 and the factor stays 58.0; without a WPC role a GI count below
    // 2 is raised to 2 (0 or 1 becomes 2, 3 stays 3).
    struct Case {
        uint32_t policy, mpp, wpc_mode;
        uint32_t want_policy;
        double want_factor;
        uint32_t sqc_in, want_sqc;
    } cases[] = {
        {4, 1, 0, 0, 58.0, 1, 2}, {4, 0, 0, 4, 2.0, 0, 2}, {5, 0, 0, 5, 2.0, 3, 3},
        {4, 0, 1, 0, 58.0, 1, 1}, // any WPC role clears the bit, leaves the GI count
        {2, 0, 0, 2, 58.0, 1, 2},
    };
    for (const Case &c : cases) {
        // The trace packs the inputs into digits: 401 means policy 4, MPP 0, mode 1.
        SCOPED_TRACE(c.policy * 100 + c.mpp * 10 + c.wpc_mode);
        set(WVINI_IDX_WPC_MODE, c.wpc_mode);
        static wvini_info rec;
        // The static record is reset for every case so no field carries over from the case before.
        memset(&rec, 0, sizeof rec);
        rec.p.parallel_policy = c.policy;
        rec.p.mpp_ini = c.mpp;
        rec.p.lpq_motion_factor = 58.0;
        rec.p.sqc_gi_num_per_tab = c.sqc_in;
        EXPECT_EQ(ini_adjust_parallel_policy_value(&rec), 0);
        EXPECT_EQ(rec.p.parallel_policy, c.want_policy);
        EXPECT_DOUBLE_EQ(rec.p.lpq_motion_factor, c.want_factor);
        EXPECT_EQ(rec.p.sqc_gi_num_per_tab, c.want_sqc);
    }
    set(WVINI_IDX_WPC_MODE, 0);
    // No adjustment is needed with the defaults, but setting WFS_INI asks for one.
    EXPECT_EQ(ini_parallel_policy_need_adjust(), 0);
    set(WVINI_IDX_WFS_INI, 1);
    EXPECT_EQ(ini_parallel_policy_need_adjust(), 1);
}

TEST_F(IniRoles, IndexListsAndBounds)
{
    EXPECT_EQ(ini_is_visible(WVINI_IDX_SVR_LOG), 1);
    EXPECT_EQ(ini_is_visible(WVINI_IDX_SVR_LOG_FILE_NUM), 0);
    EXPECT_EQ(ini_is_visible(WVINI_IDX_GLOBAL_HMAC_KEY_LEN), 0);
    EXPECT_EQ(ini_is_secini(WVINI_IDX_PWD_MIN_LEN), 1);
    EXPECT_EQ(ini_is_secini(WVINI_IDX_PORT_NUM), 0);
    EXPECT_EQ(ini_is_wvinit_option_ini(WVINI_IDX_TIME_ZONE), 1);
    EXPECT_EQ(ini_is_xbox(WVINI_IDX_XBOXS_SPACE_LIMIT), 1);
    // Tenant-forbidden: the fixed list, the security and creation lists, four
    // more in a WPC role and RLOG_RAFT_NEED_WAIT without RAFT destinations.
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_NO_USE_0), 1);
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_ENABLE_MAC), 1);
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_PAGE_CHECK_ID), 1);
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_NEW_MOTION), 0);
    set(WVINI_IDX_WPC_MODE, 1);
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_NEW_MOTION), 1);
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_RLOG_RAFT_NEED_WAIT), 1);
    // ini_ext is saved and restored as a whole, so the stub that reports two RAFT destinations
    // affects only the next check.
    ini_ext_table saved = ini_ext;
    ini_ext.arch_raft_cnt = [] { return 2u; };
    EXPECT_EQ(ini_is_wpc_tenant_forbid_ini(WVINI_IDX_RLOG_RAFT_NEED_WAIT), 0);
    ini_ext = saved;

    EXPECT_EQ(ini_rac_forbid_ini(WVINI_IDX_PORT_NUM), 0);
    static const int32_t forbid[] = {WVINI_IDX_PORT_NUM, WVINI_IDX_BUFFER};
    // The forbid list is a count and an array of indexes, and an index outside it is allowed;
    // passing 0 and null empties it again.
    ini_rac_forbid_set(2, forbid);
    EXPECT_EQ(ini_rac_forbid_ini(WVINI_IDX_BUFFER), 1);
    EXPECT_EQ(ini_rac_forbid_ini(WVINI_IDX_KEEP), 0);
    ini_rac_forbid_set(0, nullptr);

    EXPECT_EQ(ini_is_necessary_for_wsc(nullptr, WVINI_IDX_PORT_NUM), 0);
    // The hook returns the list and writes its length through n; with no hook, no index counts as
    // necessary.
    global_cfg_hook.wsc_necessary = [](uint32_t *n) -> int32_t * {
        static int32_t list[] = {WVINI_IDX_PORT_NUM};
        *n = 1;
        return list;
    };
    EXPECT_EQ(ini_is_necessary_for_wsc(nullptr, WVINI_IDX_PORT_NUM), 1);
    EXPECT_EQ(ini_is_necessary_for_wsc(nullptr, WVINI_IDX_BUFFER), 0);
    global_cfg_hook.wsc_necessary = nullptr;

    EXPECT_EQ(ini_can_not_modify(WVINI_IDX_WPC_MODE), 1);          // read-only
    EXPECT_EQ(ini_can_not_modify(WVINI_IDX_CLOB_LIKE_MAX_LEN), 1); // fixed flag
    EXPECT_EQ(ini_can_not_modify(WVINI_IDX_PORT_NUM), 0);
    EXPECT_EQ(ini_is_sys_para(WVINI_IDX_SORT_BUF_GLOBAL_SIZE), 1);
    int32_t mn = 0, mx = 0;
    ini_get_integer_min_max_value(WVINI_IDX_TIME_ZONE, &mn, &mx);
    EXPECT_EQ(mn, -780);
    EXPECT_EQ(mx, 780);

    // ini_check_value takes a double, so 3000000000, beyond INT32_MAX, can be checked; TIME_ZONE
    // bounds are inclusive, so 780 passes and -781 fails, and PORT_NUM refuses 65535.
    struct Bound {
        uint32_t index;
        double v;
        int32_t ok;
    } bounds[] = {
        {WVINI_IDX_PORT_NUM, 1024, 1},  {WVINI_IDX_PORT_NUM, 65535, 0},
        {WVINI_IDX_SORT_FLAG, -1, 0},   {WVINI_IDX_SORT_BUF_GLOBAL_SIZE, 3000000000.0, 1},
        {WVINI_IDX_TIME_ZONE, -480, 1}, {WVINI_IDX_TIME_ZONE, -781, 0},
        {WVINI_IDX_TIME_ZONE, 780, 1},
    };
    for (const Bound &b : bounds) {
        EXPECT_EQ(ini_check_value(b.index, b.v), b.ok) << b.index << " " << b.v;
    }
    // The description table holds 129 entries; the first and last are checked by name and English
    // text, and every name must map back to an index other than UINT32_MAX.
    EXPECT_EQ(ini_get_desc_count(), 129u);
    const wvini_desc *desc = ini_get_desc_array_info();
    EXPECT_STREQ(desc[0].name, "USE_PLN_POOL");
    EXPECT_STREQ(desc[0].en, "Query plan reuse mode. 0: Forbidden; 1:Strictly reuse; 2:Parsing "
                             "reuse; 3:Mixed parsing reuse.");
    EXPECT_STREQ(desc[0].zh, "\xb2\xe9\xd1\xaf\xbc\xc6\xbb\xae\xd6\xd8\xd3\xc3"
                             "\xc4\xa3\xca\xbd\xa1\xa3\x30\xa3\xba\xbd\xfb\xd6\xb9"
                             "\xa3\xbb\x31\xa3\xba\xd1\xcf\xb8\xf1\xd6\xd8\xd3\xc3"
                             "\xa3\xbb\x32\xa3\xba\xbd\xe2\xce\xf6\xd6\xd8\xd3\xc3"
                             "\xa3\xbb\x33\xa3\xba\xbb\xec\xba\xcf\xbd\xe2\xce\xf6"
                             "\xd6\xd8\xd3\xc3\xa1\xa3");
    EXPECT_STREQ(desc[128].name, "DIST_OPT_FLAG");
    EXPECT_STREQ(desc[128].en,
                 "Whether to enable Distinct Operator Optimization or not. 0: False; 1: True.");
    for (uint32_t i = 0; i < 129; ++i) {
        EXPECT_NE(ini_get_wvini_array_index(desc[i].name), 4294967295u) << desc[i].name;
    }
    // The MPP check list holds 57 entries, each with an index, an error code and a type.
    EXPECT_EQ(ini_get_mpp_check_cnt(), 57u);
    EXPECT_EQ(ini_get_mpp_check_arr()[0].index, int32_t(WVINI_IDX_LENGTH_IN_CHAR));
    EXPECT_EQ(ini_get_mpp_check_arr()[0].code, -9517);
    EXPECT_EQ(ini_get_mpp_check_arr()[32].type, 1); // UNDO_RETENTION
    EXPECT_EQ(ini_get_mpp_check_arr()[33].type, 2); // ALLOWED_CLIENT_VERSIONS
    // With null records the address returned is the current value slot of that index in
    // wvini_alter_array_1.
    EXPECT_EQ(ini_get_addr(nullptr, nullptr, WVINI_IDX_PORT_NUM),
              wvini_alter_array_1[WVINI_IDX_PORT_NUM].cur);

    // Temporary values travel as uintptr_t: a double or a string by its address, an integer as the
    // value itself.
    double rate = 42.5;
    ini_set_tmp_para_value(WVINI_IDX_CKPT_FLUSH_RATE, reinterpret_cast<uintptr_t>(&rate));
    EXPECT_DOUBLE_EQ(ini_get_tmp_ini_double_value(nullptr, WVINI_IDX_CKPT_FLUSH_RATE), 42.5);
    ini_set_tmp_para_value(WVINI_IDX_PORT_NUM, 6000);
    EXPECT_EQ(ini_get_tmp_ini_value(nullptr, WVINI_IDX_PORT_NUM), 6000u);
    ini_set_tmp_para_value(WVINI_IDX_INSTANCE_NAME, reinterpret_cast<uintptr_t>("WVX"));
    EXPECT_STREQ(ini_get_tmp_ini_str_value(nullptr, WVINI_IDX_INSTANCE_NAME), "WVX");
}

TEST_F(IniRoles, HaCheckAddressesAsText)
{
    // Addresses are joined with '/' in the order they were added; with none added the text is
    // empty.
    char out[400];
    ini_ha_inst_check_ip_to_str(out);
    EXPECT_STREQ(out, "");
    ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.1");
    ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.2");
    ini_ha_inst_check_ip_to_str(out);
    EXPECT_STREQ(out, "10.0.0.1/10.0.0.2");
}

TEST_F(IniRoles, TerminalTitleCarriesNoControlBytesFromTheFile)
{
    // The path carries ESC, BEL and DEL bytes; the expected output drops all three and keeps the
    // printable characters, so only the title's own escape sequence reaches the terminal.
    snprintf(global_ini_info.d.ini_path, sizeof global_ini_info.d.ini_path,
             "/db/\033]0;evil\007wv.ini\177");
    set(WVINI_IDX_PORT_NUM, 5236);
    // Printing is turned on so the title can be captured from stdout, then the saved setting is
    // restored.
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    ini_show_title_and_port();
    // Once a Unix socket path is set, the title adds it in parentheses after the port.
    ini_set_str_value(WVINI_IDX_UNIX_SOCKET_PATHNAME, "/run/wv.sock");
    ini_show_title_and_port();
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = saved;
    EXPECT_EQ(out, "\033]0;WVSERVER /db/]0;evilwv.ini : 5236 \007"
                   "\033]0;WVSERVER /db/]0;evilwv.ini : 5236 (/run/wv.sock)\007");
}

// A tree of directories in the build folder: the rule refuses anything under
// the system's temporary directories, so the fixture cannot live there.
class TmpdirTest : public IniStore
{
  protected:
    // Builds root_/data and two links beside it, to_var_tmp to /var/tmp and to_data to root_/data,
    // so the rule can be checked on paths that resolve elsewhere; the process id keeps parallel
    // runs apart.
    void SetUp() override
    {
        IniStore::SetUp();
        root_ = fixture_root() + "/tmpdir-test-" + std::to_string(getpid());
        mkdir(root_.c_str(), 0755);
        mkdir((root_ + "/data").c_str(), 0755);
        symlink("/var/tmp", (root_ + "/to_var_tmp").c_str());
        symlink((root_ + "/data").c_str(), (root_ + "/to_data").c_str());
    }
    // The links are removed before the directories because rmdir only removes an empty directory.
    void TearDown() override
    {
        unlink((root_ + "/to_var_tmp").c_str());
        unlink((root_ + "/to_data").c_str());
        rmdir((root_ + "/data").c_str());
        rmdir(root_.c_str());
        IniStore::TearDown();
    }
    std::string root_;
};

TEST_F(TmpdirTest, PathsInTheSystemsTemporaryDirectories)
{
    // With TMPDIR unset, only the fixed system directories count.
    wvtest::ScopedEnv env("TMPDIR", nullptr);
    struct Case {
        std::string path;
        int32_t is_file;
        int32_t want;
    } cases[] = {
        {"/TMP/wv/data", 0, 1},
        {"/tmpdata", 0, 1}, // a prefix test, as the rule is written
        {"/var/tmp/wv", 0, 1},
        {"/var/TMP/", 0, 1},
        {"/tmp/wv.ini", 1, 1},
        {"relative", 0, 0},
        {"", 0, 0},
        {root_ + "/to_var_tmp/db", 0, 1},
        {root_ + "/to_var_tmp/db/wv.ini", 1, 1},
        {root_ + "/to_data/db", 0, 0},
        {root_ + "/data", 0, 0},
        {"/opt/wv/tmp", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ini_path_is_os_tmpdir(c.path.c_str(), c.is_file), c.want) << c.path;
    }
    EXPECT_EQ(ini_path_is_os_tmpdir(nullptr, 0), 0);
    // With TMPDIR at root_/data, both another spelling of its case and a path through the to_data
    // link count.
    wvtest::ScopedEnv scratch("TMPDIR", (root_ + "/data").c_str());
    EXPECT_EQ(ini_path_is_os_tmpdir((root_ + "/DATA/x").c_str(), 0), 1);
    EXPECT_EQ(ini_path_is_os_tmpdir((root_ + "/to_data/x").c_str(), 0), 1); // resolved first
}

// How deep the calling thread's stack already is, from the top of its
// mapping (which also holds the thread's static TLS, large under
// ThreadSanitizer), and how large the mapping is.
uintptr_t depth_now(size_t *size_out = nullptr)
{
    pthread_attr_t attr;
    void *low = nullptr;
    size_t size = 0;
    // pthread_getattr_np gives the lowest address and the size of the thread's stack mapping.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (size_out != nullptr) {
        *size_out = size;
    }
    char here;
    // The stack grows down from low + size, so the distance from there to a local variable is the
    // depth used so far.
    return reinterpret_cast<uintptr_t>(low) + size - reinterpret_cast<uintptr_t>(&here);
}

// Recursion until the check answers; the depth where it stopped.
uintptr_t depth_until_overflow(int level)
{
    // Each level takes at least 512 bytes, so the depth grows quickly; the cap of 1000000 levels
    // ends the recursion if the check never answers.
    volatile char pad[512];
    pad[0] = static_cast<char>(level);
    if (ini_check_work_thrd_stack_overflow(nullptr) || level > 1000000) {
        return depth_now();
    }
    // The volatile read after the call keeps it from becoming a loop.
    return depth_until_overflow(level + 1) + uintptr_t(pad[0] - pad[0]);
}

TEST_F(IniRoles, StackCheckMeasuresTheThreadsOwnStack)
{
    // The usable size: 256 KB beyond where the thread stands now.
    set(WVINI_IDX_WORK_THRD_RESERVE_SIZE, 64);
    uintptr_t usable = 0, stopped = 0;
    std::thread t([&] {
        usable = depth_now() + 256 * 1024;
        global_ini_info.d.stack_usable = uint32_t(usable);
        stopped = depth_until_overflow(0);
    });
    t.join();
    // The recursion must stop no more than 4 KB short of, and less than 16 KB past, the usable
    // depth.
    EXPECT_GE(stopped + 4096, usable);
    EXPECT_LT(stopped, usable + 16 * 1024);

    // A usable size beyond the stack: the thread's own stack less the
    // reserve stops the recursion.
    global_ini_info.d.stack_usable = 0xFFFFFFFFu;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A 2 MB stack, 2 << 20 bytes, gives the second thread a known stack size to measure against.
    pthread_attr_setstacksize(&attr, 2 << 20);
    pthread_t th;
    static uintptr_t room;
    ASSERT_EQ(pthread_create(
                  &th, &attr,
                  [](void *) -> void * {
                      size_t size = 0;
                      depth_now(&size);
                      room = size - depth_until_overflow(0);
                      return nullptr;
                  },
                  nullptr),
              0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    // The room left when the recursion stops should be close to 64 * 1024 bytes, matching the
    // reserve of 64 set above.
    EXPECT_LE(room, 64u * 1024 + 4096);
    EXPECT_GT(room, 64u * 1024 - 16 * 1024);
    // The test's own thread, far from any limit, is not reported.
    EXPECT_EQ(ini_check_work_thrd_stack_overflow(nullptr), 0);
}

} // namespace
} // namespace role_test
