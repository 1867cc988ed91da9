// Start-up and shut-down: the count and its nesting, the settings a sample
// file gives, what a full shut-down and a new start-up read, compression as
// the loader finds its libraries, SIGPIPE, and the load of the shared library
// by a program of its own.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "alloc_fault.h"
#include "start_util.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_mdl.h"
#include "wpi/core/wpi_trc.h"
#include "wv/cpr.h"
#include "wv/wpi.h"
#include "wv/wv_svc_conf.h"

namespace start_test
{
namespace
{

using wpitest::Started;
using wpitest::SvcDir;

// wpi_init and wpi_deinit keep a count; only the call that takes it from 0 to 1 starts the library
// and only the one that takes it from 1 to 0 stops it, so a timeout set between two starts
// survives the second.
TEST(WpiStart, CountNestsAndOnlyTheOutermostPairWorks)
{
    SvcDir dir;
    ASSERT_EQ(wpi_deinit(), 0); // not started: nothing happens
    EXPECT_EQ(wpi_mdl_get_initialized(), 0);
    EXPECT_EQ(wpi_init(), 0);
    EXPECT_EQ(wpi_mdl_get_initialized(), 1);
    EXPECT_EQ(wpi_init_count(), 1);
    wpi_mdl_set_connect_timeout(77); // a second start must not reset it
    EXPECT_EQ(wpi_init(), 0);
    EXPECT_EQ(wpi_init_count(), 2);
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 77);
    EXPECT_EQ(wpi_deinit(), 0);
    EXPECT_EQ(wpi_init_count(), 1);
    EXPECT_EQ(wpi_mdl_get_initialized(), 1);
    EXPECT_EQ(wpi_deinit(), 0);
    EXPECT_EQ(wpi_init_count(), 0);
    EXPECT_EQ(wpi_mdl_get_initialized(), 0);
    // The compression libraries' load count is back at 0 after the full shut-down.
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    // A start after the full shut-down runs every step again.
    EXPECT_EQ(wpi_module_init(), 0);
    // After the stop, wpi_module_init reads the defaults again, so the 77 set earlier is gone and
    // the timeout is back at 5000.
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 5000);
    EXPECT_EQ(wpi_module_deinit(), 0);
    EXPECT_EQ(wpi_mdl_get_initialized(), 0);
    // A second wpi_module_deinit on the stopped library returns 0 and changes nothing.
    EXPECT_EQ(wpi_module_deinit(), 0);
}

TEST(WpiStart, DefaultsWithoutAFile)
{
    // The directory holds no file, so each setting shows its built-in default, and the service
    // file's path and time stay empty and 0.
    SvcDir dir;
    Started s;
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 5000);
    EXPECT_EQ(wpi_mdl_get_login_mode(), 4);
    EXPECT_EQ(wpi_mdl_get_rw_sep_percent(), 25);
    EXPECT_EQ(wpi_mdl_get_switch_time(), 1);
    EXPECT_EQ(wpi_mdl_get_switch_intv(), 200);
    EXPECT_EQ(wpi_mdl_get_msg_chk(), 1);
    EXPECT_EQ(wpi_mdl_get_tcp_detect(), 1);
    EXPECT_EQ(wpi_mdl_get_chr_chk(), 1);
    EXPECT_EQ(wpi_mdl_get_chr_trunc(), 1);
    EXPECT_EQ(wpi_mdl_get_dec2doub(), 0);
    EXPECT_EQ(wpi_mdl_get_udp_max_idle(), 15);
    EXPECT_EQ(wpi_mdl_get_udp_btu_count(), 8);
    EXPECT_EQ(wpi_mdl_get_enable_udp(), 2);
    EXPECT_EQ(wpi_mdl_get_vchr_mxsz_desc(), -1);
    EXPECT_EQ(wpi_mdl_get_c2p_rebuild_mode(), -1);
    EXPECT_EQ(wpi_mdl_get_fnum2char_mode(), 1);
    EXPECT_EQ(wpi_mdl_get_can_modify(), 1);
    EXPECT_EQ(wpi_mdl_get_env()->sess_no, -1);
    EXPECT_EQ(wpi_mdl_get_env()->flags, SESS_FLAG_WPI);
    EXPECT_EQ(wpi_mdl_get_env()->flags & SESS_FLAG_MSG_NO_COMPRESS, 0u);
    EXPECT_STREQ(wpi_mdl_get_os(), "Linux");
    EXPECT_STREQ(wpi_mdl_get_app_name(), "test_wpi");
    EXPECT_FALSE(wpi_trc_on());
    char path[WPI_WVSVC_PATH_SIZE];
    int64_t mtime = -1;
    wpi_mdl_get_wvsvc_infos(path, &mtime);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(mtime, 0);
}

// One line of a service file, and the getter that must show its value after a start-up that reads
// that file.
struct KeyCase {
    const char *line;
    std::function<int64_t()> get;
    int64_t want;
};

TEST(WpiStart, EachKeyReachesItsGetter)
{
    const KeyCase cases[] = {
        {"LANGUAGE = (CNT_HK)", [] { return wpi_mdl_get_langid(); }, 2},
        {"CHAR_CODE = (PG_BIG5)", [] { return wpi_mdl_get_local_coding(); }, 3},
        {"TIME_ZONE = (-300)", [] { return wpi_mdl_get_tz(); }, -300},
        {"COMPRESS_MSG = (0)", [] { return wpi_mdl_get_compress_msg(); }, 0},
        {"SWITCH_TIMES = (9)", [] { return wpi_mdl_get_switch_time(); }, 9},
        {"SWITCH_INTERVAL = (1500)", [] { return wpi_mdl_get_switch_intv(); }, 1500},
        {"EP_SELECTOR = (3)", [] { return wpi_mdl_get_ep_selection(); }, 3},
        {"AUTO_RECONNECT = (1)", [] { return wpi_mdl_get_auto_reconnect(); }, 1},
        {"DEC2DOUB = (1)", [] { return wpi_mdl_get_dec2doub(); }, 1},
        {"CHAR_CHK = (0)", [] { return wpi_mdl_get_chr_chk(); }, 0},
        {"LOGIN_PRIMARY = (2)", [] { return wpi_mdl_get_login_mode(); }, 2},
        {"LOGIN_ENCRYPT = (0)", [] { return wpi_mdl_get_login_encrypt(); }, 0},
        {"RW_SEPARATE = (4)", [] { return wpi_mdl_get_rw_sep(); }, 4},
        {"RW_PERCENT = (60)", [] { return wpi_mdl_get_rw_sep_percent(); }, 60},
        {"UDP_MODE = (1)", [] { return wpi_mdl_get_enable_udp(); }, 1},
        {"PROTOCOL_TYPE = (RDMA)", [] { return wpi_mdl_get_inet_type(); }, 3},
        {"UDP_TRACE_MODE = (1)", [] { return wpi_mdl_get_udp_trace_mode(); }, 1},
        {"CONNECT_TIMEOUT = (12000)", [] { return wpi_mdl_get_connect_timeout(); }, 12000},
        {"IPV6_ZID_FLAG = (0)", [] { return wpi_mdl_get_ipv6_zid_flag(); }, 0},
        {"LOGIN_WSC_CTRL = (TRUE)", [] { return wpi_mdl_get_login_wsc_ctrl(); }, 1},
        {"MSG_VALIDATE = (0)", [] { return wpi_mdl_get_msg_chk(); }, 0},
        {"PREPARE_OPTIMIZE = (1)", [] { return wpi_mdl_get_prepare_opt(); }, 1},
        {"TCP_ACK_TIMEOUT = (30)", [] { return wpi_mdl_get_tcp_ack_timeout(); }, 30},
        {"VARCHAR_MAXSZ_DESC = (4000)", [] { return wpi_mdl_get_vchr_mxsz_desc(); }, 4000},
        {"C2P_REBUILD_MODE = (1)", [] { return wpi_mdl_get_c2p_rebuild_mode(); }, 1},
        {"UKEY_LOGIN = (1)", [] { return wpi_mdl_get_ukey_login(); }, 1},
        {"UDP_MAX_IDLE = (40)", [] { return wpi_mdl_get_udp_max_idle(); }, 40},
        {"UDP_BTU_COUNT = (16)", [] { return wpi_mdl_get_udp_btu_count(); }, 16},
        {"WPI_TCP_DETECT = (0)", [] { return wpi_mdl_get_tcp_detect(); }, 0},
        {"FNUM2CHAR_MODE = (2)", [] { return wpi_mdl_get_fnum2char_mode(); }, 2},
        {"DETECT_TIMEOUT = (7)", [] { return wpi_mdl_get_detect_timeout(); }, 7},
        // The pool's switch is kept but its query always says 0; its limit
        // follows the switch.
        {"USE_CON_POOL = (1)", [] { return wpi_mdl_get_use_sess_pool(); }, 0},
        {"USE_CON_POOL = (1)\nCON_CACHE_SIZE = (5)", [] { return wpi_mdl_get_sess_cache_num(); },
         5},
        {"CON_CACHE_SIZE = (5)", [] { return wpi_mdl_get_sess_cache_num(); }, 0},
        // Refused values leave the default.
        {"RW_PERCENT = (101)", [] { return wpi_mdl_get_rw_sep_percent(); }, 25},
        {"LOGIN_MODE = (5)", [] { return wpi_mdl_get_login_mode(); }, 4},
        {"UDP_MAX_IDLE = (4)", [] { return wpi_mdl_get_udp_max_idle(); }, 15},
        {"TCP_ACK_TIMEOUT = (101)", [] { return wpi_mdl_get_tcp_ack_timeout(); }, 0},
        // Unsigned values from 2^31 would turn negative: capped. All ones is
        // the unset mark and leaves the default.
        {"CONNECT_TIMEOUT = (3000000000)", [] { return wpi_mdl_get_connect_timeout(); }, INT32_MAX},
        {"CONNECT_TIMEOUT = (2147483648)", [] { return wpi_mdl_get_connect_timeout(); }, INT32_MAX},
        {"CONNECT_TIMEOUT = (2147483647)", [] { return wpi_mdl_get_connect_timeout(); }, INT32_MAX},
        {"CONNECT_TIMEOUT = (4294967295)", [] { return wpi_mdl_get_connect_timeout(); }, 5000},
        {"EP_SELECTION = (4294967294)", [] { return wpi_mdl_get_ep_selection(); }, INT32_MAX},
        {"DETECT_TIMEOUT = (4294967295)", [] { return wpi_mdl_get_detect_timeout(); }, 0},
        {"DETECT_TIMEOUT = (2500000000)", [] { return wpi_mdl_get_detect_timeout(); }, INT32_MAX},
        {"USE_CON_POOL = (1)\nCON_CACHE_SIZE = (4000000000)",
         [] { return wpi_mdl_get_sess_cache_num(); }, INT32_MAX},
    };
    // A fresh directory and start-up per case, so one case's setting never carries into the next.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.line);
        SvcDir dir;
        ASSERT_TRUE(dir.write(std::string(c.line) + "\n"));
        Started s;
        EXPECT_EQ(c.get(), c.want);
    }
}

// wpi_read_cfg_ipv6_zid_flag reads the file without a start-up; flag 7 and the text "keep" are
// markers that show which outputs it wrote: both for a global flag and zone, neither when there is
// no file, the zone is empty, or the settings lie in a section.
TEST(WpiStart, ZoneIdSettingsBeforeTheTransport)
{
    struct {
        const char *file; // null: no file
        int32_t flag;
        const char *text;
    } cases[] = {
        {nullptr, 7, "keep"},
        {"IPV6_ZID_FLAG = (0)\nIPV6_ZID = (eth0)\n", 0, "eth0"},
        {"IPV6_ZID = ()\n", 7, "keep"},
        // The global part ends at the first section.
        {"s = (h:1)\n[s]\nIPV6_ZID_FLAG = (0)\nIPV6_ZID = (eth1)\n", 7, "keep"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
        SvcDir dir;
        if (c.file != nullptr) {
            ASSERT_TRUE(dir.write(c.file));
        }
        int32_t flag = 7;
        char text[CONF_ZID_MAX_LEN + 1] = "keep";
        wpi_read_cfg_ipv6_zid_flag(&flag, text);
        EXPECT_EQ(flag, c.flag);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(WpiStart, TextsListsAndTheirTakeOver)
{
    SvcDir dir;
    // One file with texts, lists, remaps, keywords and one service; the start-up copies each into
    // the library's own fields.
    ASSERT_TRUE(dir.write("LOGIN_CERTIFICATE = (/certs/login.pem)\n"
                          "SHAKE_CRYPTO = (SM4_CBC)\n"
                          "WALLET_LOCATION = (/w/dir)\n"
                          "LIBSSL_LOAD_PATH = (/opt/ssl)\n"
                          "RECONNECTERRORS = (-70019,-70028)\n"
                          "ADDRESS_REMAP = (db1, 10.0.0.9:5237)\n"
                          "USER_REMAP = (app, owner)\n"
                          "KEYWORDS = (level, size)\n"
                          "prod = (10.0.0.1:5236)\n"));
    Started s;
    EXPECT_STREQ(wpi_mdl_get_login_cert(), "/certs/login.pem");
    EXPECT_STREQ(wpi_mdl_get_shake_crypto(), "SM4_CBC");
    char wallet[WPI_PATH_SIZE];
    wpi_mdl_get_wallet_dir(wallet);
    EXPECT_STREQ(wallet, "/w/dir");
    EXPECT_STREQ(wpi_mdl_get_libssl_path(), "/opt/ssl");
    int32_t *codes = nullptr;
    int32_t n = 0;
    wpi_mdl_get_reconnect_errors(&codes, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(codes[0], -70019);
    EXPECT_EQ(codes[1], -70028);
    // The remap entry written as db1 is found under DB1, so the lookup ignores case.
    conf_remap_node *a = wpi_mdl_get_address_remap_node("DB1");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->second, "10.0.0.9:5237");
    ASSERT_NE(wpi_mdl_get_user_remap_node("app"), nullptr);
    EXPECT_EQ(wpi_mdl_get_user_remap_node("nobody"), nullptr);
    // "any" is no service, yet a table is found, holding the only list in this file; "Level" of
    // length 5 matches the listed "level".
    wpi_kw_table *kw = wpi_mdl_find_key_words("any");
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(wpi_key_word_find(kw, "Level", 5), 1);
    const conf_svc_list *svcs = wpi_mdl_get_svc_name_lst();
    // Only "prod = (...)" counts as a service; the other keys are settings.
    ASSERT_EQ(svcs->count, 1u);
    EXPECT_STREQ(svcs->head->name, "prod");
    char path[WPI_WVSVC_PATH_SIZE];
    int64_t mtime = 0;
    wpi_mdl_get_wvsvc_infos(path, &mtime);
    EXPECT_EQ(std::string(path), dir.conf_path());
    EXPECT_GT(mtime, 0);
    // Freed at shut-down with the reader's own functions; the sanitizer tree
    // reports a wrong free or a leak here.
}

// Each setter stops at its field's size: 300 characters become 256 for the certificate and the SSL
// path and 128 for the handshake cipher, and a null text empties the field.
TEST(WpiStart, TextSettersCopyAtMostTheirField)
{
    SvcDir dir;
    Started s;
    std::string long_text(300, 'c');
    wpi_mdl_set_login_cert(long_text.c_str());
    EXPECT_EQ(strlen(wpi_mdl_get_login_cert()), 256u);
    wpi_mdl_set_shake_crypto(long_text.c_str());
    EXPECT_EQ(strlen(wpi_mdl_get_shake_crypto()), 128u);
    wpi_mdl_set_libssl_path(long_text.c_str());
    EXPECT_EQ(strlen(wpi_mdl_get_libssl_path()), 256u);
    wpi_mdl_set_login_cert(nullptr);
    EXPECT_STREQ(wpi_mdl_get_login_cert(), "");
}

TEST(WpiStart, FullShutDownThenEnvironmentReadsTheFileAnew)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("CONNECT_TIMEOUT = (1000)\nWPI_TRACE = (" + dir.path() + "/t.log)\n"));
    dhenv env = nullptr;
    // Allocating an environment starts the library and reads the file; the test stops it with
    // wpi_module_deinit after each handle, so the next environment starts it and reads the file
    // again.
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 1000);
    EXPECT_TRUE(wpi_trc_on());
    EXPECT_EQ(wpi_mdl_get_can_modify(), 0);
    ASSERT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    wpi_module_deinit();
    ASSERT_EQ(wpi_mdl_get_initialized(), 0);

    // Changed file: read anew, and the trace is decided anew.
    ASSERT_TRUE(dir.write("CONNECT_TIMEOUT = (2000)\n"));
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 2000);
    // The new file has no WPI_TRACE, so the trace the first file turned on is off after the
    // restart.
    EXPECT_FALSE(wpi_trc_on());
    EXPECT_EQ(wpi_mdl_get_can_modify(), 0);
    ASSERT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    wpi_module_deinit();

    // Removed file: every setting back at its default.
    dir.remove();
    ASSERT_EQ(wpi_alloc_env(&env), WSQL_SUCCESS);
    EXPECT_EQ(wpi_mdl_get_connect_timeout(), 5000);
    ASSERT_EQ(wpi_free_env(env), WSQL_SUCCESS);
    wpi_module_deinit();
}

// A service-name file read short of memory fails start-up: the library
// never runs with a service or setting of the file missing. Each allocation
// of a start-up fails in turn; a start-up that answers has the whole file,
// one that fails leaves the library stopped with its count back at 0, and
// the environment call answers WSQL_ERROR without a handle. Once memory is
// there again the next start-up reads the file whole.
TEST(WpiStart, ReadingShortOfMemoryFailsStartUp)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("CONNECT_TIMEOUT = (1000)\nIPV6_ZID_FLAG = (0)\n"
                          "prod = (10.0.0.1:5236)\ntest = (10.0.0.2:5236)\n"
                          "[prod]\nKEYWORDS = (select)\n"));
    // The start-up read the whole file only if both services are known.
    auto whole = [] {
        const conf_svc_list *l = wpi_mdl_get_svc_name_lst();
        return conf_get_svc_node(l, "prod") != nullptr && conf_get_svc_node(l, "test") != nullptr;
    };
    int failed = 0;
    for (int n = 0;; n++) {
        SCOPED_TRACE(n);
        // Fails the allocation numbered n, counting from 0; -1 turns failing off again before
        // anything is checked.
        allocfault::os_fail_at(n);
        const int32_t r = wpi_module_init();
        const int seen = allocfault::os_seen();
        allocfault::os_fail_at(-1);
        if (r == 0) {
            EXPECT_EQ(wpi_mdl_get_connect_timeout(), 1000);
            EXPECT_TRUE(whole());
            EXPECT_EQ(wpi_init_count(), 1);
            wpi_module_deinit();
            // For example, a start-up that makes 10 allocations fails for n = 0 to 9; at n = 10 it
            // succeeds having seen 10, not more than n, so the loop ends.
            if (seen <= n)
                break; // no allocation failed: every one was tried
            continue;
        }
        failed++;
        EXPECT_EQ(r, -1);
        EXPECT_EQ(wpi_mdl_get_initialized(), 0);
        EXPECT_EQ(wpi_init_count(), 0);
        // The environment call starts the library itself.
        allocfault::os_fail_at(n);
        // untouched points at a local, a value no real handle has, so the check below shows the
        // failed call left env as it was.
        const dhenv untouched = reinterpret_cast<dhenv>(&failed);
        dhenv env = untouched;
        const int16_t rc = wpi_alloc_env(&env);
        allocfault::os_fail_at(-1);
        if (rc == WSQL_SUCCESS) {
            ADD_FAILURE() << "the environment started where start-up failed";
            wpi_free_env(env);
            wpi_module_deinit();
        } else {
            EXPECT_EQ(rc, WSQL_ERROR);
            EXPECT_EQ(env, untouched) << "no handle made";
            EXPECT_EQ(wpi_mdl_get_initialized(), 0);
        }
    }
    EXPECT_GE(failed, 2) << "the readings' allocations were reached";
    // With failing off, a start-up reads both services.
    ASSERT_EQ(wpi_module_init(), 0);
    EXPECT_TRUE(whole());
    wpi_module_deinit();
    EXPECT_EQ(wpi_mdl_get_initialized(), 0);
}

TEST(WpiStart, TraceSwitchFromTheFile)
{
    struct {
        const char *value;
        bool on;
        const char *path; // null: the value itself
    } cases[] = {
        {"1", true, WPI_TRC_DEFAULT_FILE},
        {"0", false, ""},
        {"/tmp/some trace.log", true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SvcDir dir;
        ASSERT_TRUE(dir.write(std::string("WPI_TRACE = (") + c.value + ")\n"));
        Started s;
        EXPECT_EQ(wpi_trc_on() != 0, c.on);
        EXPECT_STREQ(wpi_trc_dir, c.path != nullptr ? c.path : c.value);
    }
    // An empty value leaves the trace off.
    SvcDir dir;
    ASSERT_TRUE(dir.write("WPI_TRACE = ()\n"));
    Started s;
    EXPECT_FALSE(wpi_trc_on());
}

TEST(WpiStart, CompressionFollowsTheLibrariesFound)
{
    struct {
        bool refuse_zlib;
        bool refuse_snappy;
        int compress;
        int fun_id;
    } cases[] = {
        {false, false, 1, 1},
        {false, true, 1, 0},
        {true, false, 0, 255},
        {true, true, 0, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.refuse_zlib << c.refuse_snappy);
        SvcDir dir;
        ASSERT_TRUE(dir.write("COMPRESS_MSG = (1)\n"));
        wpitest::refuse_libs(c.refuse_zlib, c.refuse_snappy);
        {
            Started s;
            EXPECT_EQ(wpi_mdl_get_compress_msg(), c.compress);
            EXPECT_EQ(wpi_mdl_get_msgcpr_fun_id(), c.fun_id);
        }
        // The refusal is lifted before the next case; the zlib check shows the shut-down at the
        // end of the scope unloaded what the start-up loaded.
        wpitest::refuse_libs(false, false);
        EXPECT_EQ(cpr_zlib_loaded(), 0); // unloaded by the shut-down
    }
}

TEST(WpiStart, SigpipeIgnoredUnlessTheApplicationChose)
{
    SvcDir dir;
    struct sigaction saved;
    // Keeps the process's SIGPIPE disposition so it can be put back at the end.
    sigaction(SIGPIPE, nullptr, &saved);
    // With the default disposition in place, start-up switches SIGPIPE to ignored.
    signal(SIGPIPE, SIG_DFL);
    {
        Started s;
        struct sigaction now;
        sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        // With SIGPIPE ignored, writing to a pipe whose read end is closed returns -1 with EPIPE
        // instead of ending the process.
        EXPECT_EQ(write(fds[1], "x", 1), -1); // not the end of the process
        EXPECT_EQ(errno, EPIPE);
        close(fds[1]);
    }
    auto own = [](int) {};
    // A handler of the application's own is left in place by start-up.
    signal(SIGPIPE, own);
    {
        Started s;
        struct sigaction now;
        sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, static_cast<void (*)(int)>(own));
    }
    sigaction(SIGPIPE, &saved, nullptr);
}

// Runs the helper program WPI_LOAD_CHILD on the shared library in the given mode, first changing
// to cwd when one is given, and returns its standard output; a nonzero exit status is appended as
// a last line so the comparison shows it.
std::string run_child(const std::string &mode, const std::string &cwd = "")
{
    std::string cmd = std::string(cwd.empty() ? "" : "cd '" + cwd + "' && ") + "'" +
                      WPI_LOAD_CHILD + "' '" + wvtest::shared_library_path() + "' " + mode;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return "popen failed";
    }
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    int st = pclose(p);
    if (st != 0) {
        out += "status " + std::to_string(st) + "\n";
    }
    return out;
}

TEST(WpiStart, LoadingTheSharedLibraryStartsItOnce)
{
    SvcDir dir;
    // Loaded: count 1. The application's own pair nests inside; one more
    // shut-down brings the count to 0 (so the load counted exactly once), and
    // a shut-down of a stopped library does nothing. At exit the library's
    // destructor shuts the started library down.
    EXPECT_EQ(run_child("nested"), "load 1 sigpipe ignored\n"
                                   "init 0 1\n"
                                   "deinit 0 1\n"
                                   "deinit 0 0\n"
                                   "deinit 0 0\n"
                                   "alloc_env 0 1\n"
                                   "exit 0\n");
    // In handler mode the load keeps the child's own SIGPIPE handler, as the output's "sigpipe
    // own" shows.
    EXPECT_EQ(run_child("handler"), "load 1 sigpipe own\nexit 0\n");
}

TEST(WpiStart, ProgramGetsHandlesAndTraceLinesFromItsFile)
{
    SvcDir dir;
    ASSERT_TRUE(dir.write("WPI_TRACE = (1)\nCONNECT_TIMEOUT = (1234)\n"));
    // The child runs in the directory that holds the file, and WPI_TRACE = (1) writes
    // wpi_trace.log there; each of the four handle calls must leave an ENTER line and an EXIT line
    // with return code 0.
    EXPECT_EQ(run_child("handles", dir.path()), "load 1 sigpipe ignored\n"
                                                "handles 0 0 0 0\n"
                                                "exit 0\n");
    std::string trace = wvtest::read_file(dir.path() + "/wpi_trace.log");
    for (const char *call : {"wpi_alloc_env", "wpi_alloc_con", "wpi_free_con", "wpi_free_env"}) {
        EXPECT_NE(trace.find(std::string("ENTER ") + call + "\n"), std::string::npos) << call;
        EXPECT_NE(trace.find(std::string("EXIT ") + call + " with return code (0)\n"),
                  std::string::npos)
            << call;
    }
}

} // namespace
} // namespace start_test
