// Every key of the service-name file with values it accepts and refuses, at
// the top of the file and inside a service section, under the reader options
// that admit it and under those that do not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "svc_conf_util.h"
#include "wv/wv_codepage.h"
#include "wv/wv_svc_conf.h"

namespace
{

using svcconf::Conf;
using svcconf::read_text;

// These are short aliases for the reader option and the unset sentinels that the case tables
// compare against.
constexpr uint32_t kWpi = CONF_OPT_WPI;
constexpr int64_t kUnsetFlag = CONF_UNSET_FLAG;
constexpr int64_t kUnsetNum = CONF_UNSET_NUM;
constexpr int64_t kUnsetCode = CONF_UNSET_CODE;
constexpr int64_t kUnsetTz = CONF_UNSET_TZ;

using SvcGet = std::function<int64_t(const conf_svc_conf &)>;
using GlbGet = std::function<int64_t(const conf_global_conf &)>;

// Each macro builds a getter that reads field f and widens it to int64_t. This lets fields of
// different types share one case table.
#define SVC(f) [](const conf_svc_conf &s) -> int64_t { return s.f; }
#define GLB(f) [](const conf_global_conf &g) -> int64_t { return g.f; }

// A case holds the key, the value text, the reader options and a getter. expect is the value the
// field must hold after the read, which equals unset when the value is refused. unset is also used
// to check that a section leaves the global record alone.
struct SvcCase {
    const char *key;
    std::string value;
    uint32_t options;
    SvcGet get;
    int64_t expect;
    int64_t unset;
};

std::vector<SvcCase> svc_number_cases()
{
    // Values 4294967294 read back as -2 in 32-bit fields, while all ones and anything larger count
    // as not given. EP_SELECTOR, LOGIN_PRIMARY and SWITCH_TIMES set the same fields as
    // EP_SELECTION, LOGIN_MODE and SWITCH_TIME. Ranges are checked one past each end, such as
    // RS_CACHE_SIZE 1..65535 and TIME_ZONE -779..840. LOGIN_MODE refuses "03" although the generic
    // number reader accepts leading zeros.
    std::vector<SvcCase> v = {
        {"LANGUAGE", "CN", 0, SVC(language), 0, kUnsetCode},
        {"LANGUAGE", "en", kWpi, SVC(language), 1, kUnsetCode},
        {"LANGUAGE", "Cnt_Hk", kWpi, SVC(language), 2, kUnsetCode},
        {"LANGUAGE", "CNT", kWpi, SVC(language), kUnsetCode, kUnsetCode},
        {"LANGUAGE", "1", kWpi, SVC(language), kUnsetCode, kUnsetCode},
        {"CHAR_CODE", "PG_UTF8", 0, SVC(char_code), PG_UTF8, kUnsetCode},
        {"CHAR_CODE", "pg_gbk", kWpi, SVC(char_code), PG_GBK, kUnsetCode},
        {"CHAR_CODE", "PG_BIG5", kWpi, SVC(char_code), PG_BIG5, kUnsetCode},
        {"CHAR_CODE", "PG_ISO_8859_9", kWpi, SVC(char_code), PG_ISO_8859_9, kUnsetCode},
        {"CHAR_CODE", "PG_EUC_JP", kWpi, SVC(char_code), PG_EUC_JP, kUnsetCode},
        {"CHAR_CODE", "PG_EUC_KR", kWpi, SVC(char_code), PG_EUC_KR, kUnsetCode},
        {"CHAR_CODE", "PG_KOI8R", kWpi, SVC(char_code), PG_KOI8R, kUnsetCode},
        {"CHAR_CODE", "PG_ISO_8859_1", kWpi, SVC(char_code), PG_ISO_8859_1, kUnsetCode},
        {"CHAR_CODE", "PG_GB18030", kWpi, SVC(char_code), PG_GB18030, kUnsetCode},
        {"CHAR_CODE", "PG_ISO_8859_11", kWpi, SVC(char_code), PG_ISO_8859_11, kUnsetCode},
        {"CHAR_CODE", "PG_SQL_ASCII", kWpi, SVC(char_code), kUnsetCode, kUnsetCode},
        {"CHAR_CODE", "PG_UTF16", kWpi, SVC(char_code), kUnsetCode, kUnsetCode},
        {"CHAR_CODE", "1", kWpi, SVC(char_code), kUnsetCode, kUnsetCode},
        {"IPV6_ZID_FLAG", "1", 0, SVC(ipv6_zid_flag), 1, kUnsetFlag},
        {"IPV6_ZID_FLAG", "0", kWpi, SVC(ipv6_zid_flag), 0, kUnsetFlag},
        {"IPV6_ZID_FLAG", "2", kWpi, SVC(ipv6_zid_flag), kUnsetFlag, kUnsetFlag},
        {"CONNECT_TIMEOUT", "0", kWpi, SVC(connect_timeout), 0, kUnsetNum},
        {"CONNECT_TIMEOUT", "+5", kWpi, SVC(connect_timeout), 5, kUnsetNum},
        {"CONNECT_TIMEOUT", "4294967294", kWpi, SVC(connect_timeout), -2, kUnsetNum},
        // The largest value is all ones in 32 bits: it reads as not given.
        {"CONNECT_TIMEOUT", "4294967295", kWpi, SVC(connect_timeout), kUnsetNum, kUnsetNum},
        {"CONNECT_TIMEOUT", "4294967296", kWpi, SVC(connect_timeout), kUnsetNum, kUnsetNum},
        {"CONNECT_TIMEOUT", "-1", kWpi, SVC(connect_timeout), kUnsetNum, kUnsetNum},
        {"CONNECT_TIMEOUT", "10s", kWpi, SVC(connect_timeout), kUnsetNum, kUnsetNum},
        {"RS_CACHE_SIZE", "0", kWpi, SVC(rs_cache_size), kUnsetNum, kUnsetNum},
        {"RS_CACHE_SIZE", "1", kWpi, SVC(rs_cache_size), 1, kUnsetNum},
        {"RS_CACHE_SIZE", "65535", kWpi, SVC(rs_cache_size), 65535, kUnsetNum},
        {"RS_CACHE_SIZE", "65536", kWpi, SVC(rs_cache_size), kUnsetNum, kUnsetNum},
        {"RS_REFRESH_FREQ", "0", kWpi, SVC(rs_refresh_freq), 0, kUnsetNum},
        {"RS_REFRESH_FREQ", "10000", kWpi, SVC(rs_refresh_freq), 10000, kUnsetNum},
        {"RS_REFRESH_FREQ", "10001", kWpi, SVC(rs_refresh_freq), kUnsetNum, kUnsetNum},
        {"EP_SELECTION", "3", kWpi, SVC(ep_selection), 3, kUnsetNum},
        {"EP_SELECTOR", "0", kWpi, SVC(ep_selection), 0, kUnsetNum},
        {"EP_SELECTOR", "4294967296", kWpi, SVC(ep_selection), kUnsetNum, kUnsetNum},
        {"LOGIN_MODE", "0", kWpi, SVC(login_mode), 0, kUnsetNum},
        {"LOGIN_MODE", "4", kWpi, SVC(login_mode), 4, kUnsetNum},
        {"LOGIN_MODE", "5", kWpi, SVC(login_mode), kUnsetNum, kUnsetNum},
        {"LOGIN_MODE", "03", kWpi, SVC(login_mode), kUnsetNum, kUnsetNum},
        {"LOGIN_PRIMARY", "2", kWpi, SVC(login_mode), 2, kUnsetNum},
        {"LOGIN_WSC_CTRL", "1", kWpi, SVC(login_wsc_ctrl), 1, kUnsetFlag},
        {"LOGIN_WSC_CTRL", "true", kWpi, SVC(login_wsc_ctrl), 1, kUnsetFlag},
        {"LOGIN_WSC_CTRL", "0", kWpi, SVC(login_wsc_ctrl), 0, kUnsetFlag},
        {"LOGIN_WSC_CTRL", "FALSE", kWpi, SVC(login_wsc_ctrl), 0, kUnsetFlag},
        {"LOGIN_WSC_CTRL", "yes", kWpi, SVC(login_wsc_ctrl), kUnsetFlag, kUnsetFlag},
        {"PROTOCOL_TYPE", "tcp", kWpi, SVC(protocol_type), 0, kUnsetNum},
        {"PROTOCOL_TYPE", "UDP", kWpi, SVC(protocol_type), 1, kUnsetNum},
        {"PROTOCOL_TYPE", "Ipc", kWpi, SVC(protocol_type), 2, kUnsetNum},
        {"PROTOCOL_TYPE", "RDMA", kWpi, SVC(protocol_type), 3, kUnsetNum},
        {"PROTOCOL_TYPE", "TCPIP", kWpi, SVC(protocol_type), kUnsetNum, kUnsetNum},
        {"PROTOCOL_TYPE", "0", kWpi, SVC(protocol_type), kUnsetNum, kUnsetNum},
        {"RW_SEPARATE", "0", kWpi, SVC(rw_separate), 0, kUnsetFlag},
        {"RW_SEPARATE", "1", kWpi, SVC(rw_separate), 1, kUnsetFlag},
        {"RW_SEPARATE", "4", kWpi, SVC(rw_separate), 4, kUnsetFlag},
        {"RW_SEPARATE", "2", kWpi, SVC(rw_separate), kUnsetFlag, kUnsetFlag},
        {"RW_PERCENT", "0", kWpi, SVC(rw_percent), 0, kUnsetNum},
        {"RW_PERCENT", "100", kWpi, SVC(rw_percent), 100, kUnsetNum},
        {"RW_PERCENT", "101", kWpi, SVC(rw_percent), kUnsetNum, kUnsetNum},
        {"SWITCH_TIME", "1", kWpi, SVC(switch_time), 1, kUnsetNum},
        {"SWITCH_TIMES", "9223372036854775807", kWpi, SVC(switch_time), INT64_MAX, kUnsetNum},
        {"SWITCH_TIME", "9223372036854775808", kWpi, SVC(switch_time), kUnsetNum, kUnsetNum},
        {"SWITCH_TIME", "0", kWpi, SVC(switch_time), kUnsetNum, kUnsetNum},
        {"SWITCH_INTERVAL", "200", kWpi, SVC(switch_interval), 200, kUnsetNum},
        {"SWITCH_INTERVAL", "-200", kWpi, SVC(switch_interval), kUnsetNum, kUnsetNum},
        {"TIME_ZONE", "-779", kWpi, SVC(time_zone), -779, kUnsetTz},
        {"TIME_ZONE", "840", kWpi, SVC(time_zone), 840, kUnsetTz},
        {"TIME_ZONE", "0", kWpi, SVC(time_zone), 0, kUnsetTz},
        {"TIME_ZONE", "-780", kWpi, SVC(time_zone), kUnsetTz, kUnsetTz},
        {"TIME_ZONE", "841", kWpi, SVC(time_zone), kUnsetTz, kUnsetTz},
        {"UDP_MODE", "1", kWpi, SVC(udp_mode), 1, kUnsetNum},
        {"UDP_MODE", "2", kWpi, SVC(udp_mode), 2, kUnsetNum},
        {"UDP_MODE", "0", kWpi, SVC(udp_mode), kUnsetNum, kUnsetNum},
        {"VARCHAR_MAXSZ_DESC", "1", kWpi, SVC(varchar_maxsz_desc), 1, kUnsetNum},
        {"VARCHAR_MAXSZ_DESC", "32767", kWpi, SVC(varchar_maxsz_desc), 32767, kUnsetNum},
        {"VARCHAR_MAXSZ_DESC", "32768", kWpi, SVC(varchar_maxsz_desc), kUnsetNum, kUnsetNum},
        {"TCP_ACK_TIMEOUT", "100", kWpi, SVC(tcp_ack_timeout), 100, kUnsetNum},
        {"TCP_ACK_TIMEOUT", "101", kWpi, SVC(tcp_ack_timeout), kUnsetNum, kUnsetNum},
        {"OCI_MODE", "3", CONF_OPT_OCI, SVC(oci_mode), 3, kUnsetNum},
        {"OCI_MODE", "4", CONF_OPT_OCI, SVC(oci_mode), kUnsetNum, kUnsetNum},
        {"WCI_MODE", "0", CONF_OPT_WCI, SVC(oci_mode), 0, kUnsetNum},
        {"BATCH_ERRORS_ADAPTIVE", "1", CONF_OPT_OCI, SVC(batch_errors_adaptive), 1, kUnsetNum},
        {"BATCH_ERRORS_ADAPTIVE", "0", CONF_OPT_WCI, SVC(batch_errors_adaptive), 0, kUnsetNum},
    };
    // The plain on/off keys all read one character, 0 or 1.
    struct FlagKey {
        const char *key;
        SvcGet get;
        int64_t unset;
    };
    // The unset sentinel differs per key: some flags use the number sentinel and others the flag
    // sentinel.
    const FlagKey flags[] = {
        {"AUTO_RECONNECT", SVC(auto_reconnect), kUnsetNum},
        {"COMPRESS_MSG", SVC(compress_msg), kUnsetFlag},
        {"CHAR_CHK", SVC(char_chk), kUnsetFlag},
        {"C2P_REBUILD_MODE", SVC(c2p_rebuild_mode), kUnsetNum},
        {"DEC2DOUB", SVC(dec2doub), kUnsetFlag},
        {"ENABLE_RS_CACHE", SVC(enable_rs_cache), kUnsetFlag},
        {"LOGIN_ENCRYPT", SVC(login_encrypt), kUnsetFlag},
        {"MSG_VALIDATE", SVC(msg_validate), kUnsetFlag},
        {"PREPARE_OPTIMIZE", SVC(prepare_optimize), kUnsetFlag},
        {"UDP_TRACE_MODE", SVC(udp_trace_mode), kUnsetNum},
        {"UKEY_LOGIN", SVC(ukey_login), kUnsetFlag},
    };
    // Each of the 11 flag keys adds 7 cases: "1", "0", and five refused values that must leave the
    // key's unset sentinel. That makes 77 cases in all.
    for (const FlagKey &f : flags) {
        v.push_back({f.key, "1", kWpi, f.get, 1, f.unset});
        v.push_back({f.key, "0", kWpi, f.get, 0, f.unset});
        for (const char *bad : {"2", "10", "Y", "yes", "-1"})
            v.push_back({f.key, bad, kWpi, f.get, f.unset, f.unset});
    }
    return v;
}

// Builds the failure message. The value is cut to 40 characters because some test values are
// 100000 characters long.
std::string describe(const char *key, const std::string &value, uint32_t options)
{
    return std::string(key) + "=(" + value.substr(0, 40) + ") options " + std::to_string(options);
}

TEST(SvcConfKeys, PerServiceNumbersAtTheTopOfTheFile)
{
    // Each case is a one-line file with no section, so the value must land in the global
    // per-service record.
    for (const SvcCase &c : svc_number_cases()) {
        Conf conf;
        ASSERT_EQ(read_text(conf, std::string(c.key) + "=(" + c.value + ")\n", c.options), 1);
        EXPECT_EQ(c.get(conf->svc), c.expect) << describe(c.key, c.value, c.options);
    }
}

TEST(SvcConfKeys, PerServiceNumbersInASection)
{
    for (const SvcCase &c : svc_number_cases()) {
        // Cases written for option 0 are read under kWpi here. The OCI and WCI cases keep their
        // own options, which must still read the service line and the section.
        uint32_t options = c.options == 0 ? kWpi : c.options;
        Conf conf;
        ASSERT_EQ(
            read_text(conf,
                      "prod=(h1:5236)\n[prod]\n" + std::string(c.key) + "=(" + c.value + ")\n",
                      options),
            1);
        // Looks up the node that the "prod=(h1:5236)" line defined.
        const conf_svc_node *node = conf.svc("prod");
        ASSERT_NE(node, nullptr);
        // A known key makes the section's record even when its value is refused.
        ASSERT_NE(node->conf, nullptr) << describe(c.key, c.value, options);
        EXPECT_EQ(c.get(*node->conf), c.expect) << describe(c.key, c.value, options);
        // The global default is not touched by a section.
        EXPECT_EQ(c.get(conf->svc), c.unset) << describe(c.key, c.value, options);
    }
}

TEST(SvcConfKeys, KeysOfOtherOptionsAreNotHonoured)
{
    struct Case {
        const char *line;
        uint32_t options;
        SvcGet get;
        int64_t unset;
    };
    // A key outside the options that admit it is dropped entirely. It neither sets its field nor
    // defines a service under its own name, and inside a section it does not create the section's
    // record.
    const Case cases[] = {
        {"COMPRESS_MSG=(1)", 0, SVC(compress_msg), kUnsetFlag},
        {"COMPRESS_MSG=(1)", CONF_OPT_OCI, SVC(compress_msg), kUnsetFlag},
        {"TIME_ZONE=(60)", CONF_OPT_CIPHER, SVC(time_zone), kUnsetTz},
        {"OCI_MODE=(1)", kWpi, SVC(oci_mode), kUnsetNum},
        {"OCI_MODE=(1)", CONF_OPT_WCI, SVC(oci_mode), kUnsetNum},
        {"WCI_MODE=(1)", CONF_OPT_OCI, SVC(oci_mode), kUnsetNum},
        {"BATCH_ERRORS_ADAPTIVE=(1)", kWpi | CONF_OPT_TOOL, SVC(batch_errors_adaptive), kUnsetNum},
    };
    for (const Case &c : cases) {
        Conf conf;
        read_text(conf, std::string(c.line) + "\n", c.options);
        EXPECT_EQ(c.get(conf->svc), c.unset) << c.line << " options " << c.options;
        // Not honoured is not a service either.
        EXPECT_EQ(conf->services.count, 0u) << c.line;
        // Nor does a section count it.
        if ((c.options & CONF_OPT_SERVICES) == 0)
            continue;
        Conf sec;
        read_text(sec, std::string("prod=(h)\n[prod]\n") + c.line + "\n", c.options);
        ASSERT_NE(sec.svc("prod"), nullptr);
        EXPECT_EQ(sec.svc("prod")->conf, nullptr) << c.line << " options " << c.options;
    }
}

struct GlbCase {
    const char *key;
    std::string value;
    uint32_t options;
    GlbGet get;
    int64_t expect;
};

TEST(SvcConfKeys, GlobalNumbers)
{
    // CON_CACHE_SIZE refuses 0, UDP_MAX_IDLE takes 5..60 and UDP_BTU_COUNT takes 4..32. DUMMY and
    // DIRECT take a single y or n in either case, and only under CONF_OPT_TOOL. Refused values
    // keep the unset sentinel named in each case.
    std::vector<GlbCase> cases = {
        {"CON_CACHE_SIZE", "1", kWpi, GLB(con_cache_size), 1},
        {"CON_CACHE_SIZE", "0", kWpi, GLB(con_cache_size), kUnsetNum},
        {"CON_CACHE_SIZE", "4294967294", kWpi, GLB(con_cache_size), -2},
        {"UDP_MAX_IDLE", "5", kWpi, GLB(udp_max_idle), 5},
        {"UDP_MAX_IDLE", "60", kWpi, GLB(udp_max_idle), 60},
        {"UDP_MAX_IDLE", "4", kWpi, GLB(udp_max_idle), kUnsetNum},
        {"UDP_MAX_IDLE", "61", kWpi, GLB(udp_max_idle), kUnsetNum},
        {"UDP_BTU_COUNT", "4", kWpi, GLB(udp_btu_count), 4},
        {"UDP_BTU_COUNT", "32", kWpi, GLB(udp_btu_count), 32},
        {"UDP_BTU_COUNT", "3", kWpi, GLB(udp_btu_count), kUnsetNum},
        {"UDP_BTU_COUNT", "33", kWpi, GLB(udp_btu_count), kUnsetNum},
        {"FNUM2CHAR_MODE", "2", kWpi, GLB(fnum2char_mode), 2},
        {"FNUM2CHAR_MODE", "3", kWpi, GLB(fnum2char_mode), kUnsetNum},
        {"DETECT_TIMEOUT", "0", kWpi, GLB(detect_timeout), 0},
        {"DETECT_TIMEOUT", "4294967294", kWpi, GLB(detect_timeout), -2},
        {"DETECT_TIMEOUT", "x", kWpi, GLB(detect_timeout), kUnsetNum},
        {"DUMMY", "Y", CONF_OPT_TOOL, GLB(dummy), 1},
        {"DUMMY", "n", CONF_OPT_TOOL, GLB(dummy), 0},
        {"DUMMY", "YES", CONF_OPT_TOOL, GLB(dummy), kUnsetFlag},
        {"DUMMY", "1", CONF_OPT_TOOL, GLB(dummy), kUnsetFlag},
        {"DUMMY", "Y", kWpi, GLB(dummy), kUnsetFlag},
        {"DIRECT", "y", CONF_OPT_TOOL, GLB(direct), 1},
        {"DIRECT", "N", CONF_OPT_TOOL, GLB(direct), 0},
        {"XA_TRACE", "1", CONF_OPT_XA, GLB(xa_trace), 1},
        {"XA_TRACE", "1", kWpi, GLB(xa_trace), kUnsetFlag},
    };
    struct FlagKey {
        const char *key;
        uint32_t options;
        GlbGet get;
        int64_t unset;
    };
    const FlagKey flags[] = {
        {"USE_CON_POOL", kWpi, GLB(use_con_pool), kUnsetFlag},
        {"WPI_TCP_DETECT", kWpi, GLB(wpi_tcp_detect), kUnsetFlag},
        {"OCI_VERSION", CONF_OPT_OCI, GLB(layer_version), kUnsetNum},
        {"WCI_VERSION", CONF_OPT_WCI, GLB(layer_version), kUnsetNum},
        {"OCI_ERRCODE_MODE", CONF_OPT_OCI, GLB(layer_errcode_mode), kUnsetNum},
        {"WCI_ERRCODE_MODE", CONF_OPT_WCI, GLB(layer_errcode_mode), kUnsetNum},
        {"OCI_ERRMSG_MODE", CONF_OPT_OCI, GLB(layer_errmsg_mode), kUnsetNum},
        {"WCI_ERRMSG_MODE", CONF_OPT_WCI, GLB(layer_errmsg_mode), kUnsetNum},
        {"XA_TRACE", CONF_OPT_XA, GLB(xa_trace), kUnsetFlag},
    };
    // Each flag key adds four cases: "1", "0", a refused "2", and "1" under an option that does
    // not admit the key.
    for (const FlagKey &f : flags) {
        cases.push_back({f.key, "1", f.options, f.get, 1});
        cases.push_back({f.key, "0", f.options, f.get, 0});
        cases.push_back({f.key, "2", f.options, f.get, f.unset});
        // The OCI and WCI keys need their own option; the others need bit 0.
        uint32_t other = f.options == kWpi ? CONF_OPT_OCI : kWpi;
        cases.push_back({f.key, "1", other, f.get, f.unset});
    }
    for (const GlbCase &c : cases) {
        Conf conf;
        // The top-level read must give expect. The same line is then read inside a section, with
        // kWpi added to the options.
        read_text(conf, std::string(c.key) + "=(" + c.value + ")\n", c.options);
        EXPECT_EQ(c.get(conf.c), c.expect) << describe(c.key, c.value, c.options);
        // A global key in a section sets nothing and makes no record.
        Conf sec;
        read_text(sec, "prod=(h)\n[prod]\n" + std::string(c.key) + "=(" + c.value + ")\n",
                  c.options | kWpi);
        // A freshly built Conf supplies the untouched value. This way the section check needs no
        // per-case sentinel.
        Conf unset;
        EXPECT_EQ(c.get(sec.c), c.get(unset.c)) << describe(c.key, c.value, c.options);
        ASSERT_NE(sec.svc("prod"), nullptr);
        EXPECT_EQ(sec.svc("prod")->conf, nullptr) << describe(c.key, c.value, c.options);
    }
}

// Text fields: fixed arrays read as text, heap texts as text or "(null)".
using TextGet = std::function<std::string(const conf_global_conf &)>;
// TXT reads a fixed array as text. HEAP maps a null pointer to "(null)", so a field never set can
// be told apart from an empty text.
#define TXT(f) [](const conf_global_conf &g) -> std::string { return g.f; }
#define HEAP(f) [](const conf_global_conf &g) -> std::string { return g.f ? g.f : "(null)"; }

struct TextCase {
    const char *key;
    std::string value;
    uint32_t options;
    TextGet get;
    std::string expect;
    // per_service marks a key that must also be accepted inside a service section and land in that
    // section's record.
    bool per_service;
};

std::vector<TextCase> text_cases()
{
    // 128 and 256 are the accepted lengths of the fixed fields, and 129 and 257 are one past. A
    // 100000-character value shows which heap fields take long texts whole.
    const std::string s128(128, 'z'), s129(129, 'z'), s256(256, 'p'), s257(257, 'p');
    const std::string big(100000, 'k');
    const std::string none = "(null)";
    // An over-long value leaves a fixed array as "" and a heap field as null. Keys for other
    // options, such as DUMP_PASSWORD under kWpi, leave their field unset. LOGIN_CERTIFICATE under
    // OCI stays empty.
    return {
        {"IPV6_ZID", "eth0,eth1", 0, TXT(svc.ipv6_zid), "eth0,eth1", true},
        {"IPV6_ZID", s128, kWpi, TXT(svc.ipv6_zid), s128, true},
        {"IPV6_ZID", s129, kWpi, TXT(svc.ipv6_zid), "", true},
        {"LOGIN_CERTIFICATE", s256, kWpi, TXT(svc.login_certificate), s256, true},
        {"LOGIN_CERTIFICATE", s257, kWpi, TXT(svc.login_certificate), "", true},
        {"LOGIN_CERTIFICATE", "/c/x.cer", CONF_OPT_OCI, TXT(svc.login_certificate), "", false},
        {"SHAKE_CRYPTO", s128, kWpi, TXT(svc.shake_crypto), s128, true},
        {"SHAKE_CRYPTO", s129, kWpi, TXT(svc.shake_crypto), "", true},
        {"KEYWORDS", "select, from", kWpi, HEAP(svc.key_words), "select, from", true},
        {"KEY_WORDS", big, kWpi, HEAP(svc.key_words), big, true},
        {"PRIMARY_KEY", "id", kWpi, HEAP(svc.key_words), "id", true},
        {"KEYWORDS", "id", 0, HEAP(svc.key_words), none, false},
        {"WPI_TRACE", s256, kWpi, HEAP(trace_path), s256, false},
        {"WPI_TRACE", s257, kWpi, HEAP(trace_path), none, false},
        {"SSL_CONFIG", "(USER=(u),SSL_PATH=(/p),SSL_PWD=(pw))", kWpi, HEAP(ssl_config),
         "(USER=(u),SSL_PATH=(/p),SSL_PWD=(pw))", false},
        {"WALLET_LOCATION", s256, kWpi, TXT(wallet_location), s256, false},
        {"WALLET_LOCATION", "/w", CONF_OPT_TOOL, TXT(wallet_location), "/w", false},
        {"WALLET_LOCATION", "/w", CONF_OPT_WPC, TXT(wallet_location), "", false},
        {"WALLET_LOCATION", s257, kWpi, TXT(wallet_location), "", false},
        {"LIBSSL_LOAD_PATH", s256, kWpi, TXT(libssl_load_path), s256, false},
        {"LIBSSL_LOAD_PATH", s257, kWpi, TXT(libssl_load_path), "", false},
        {"OCI_TRACE", s256, CONF_OPT_OCI, HEAP(layer_trace), s256, false},
        {"OCI_TRACE", s257, CONF_OPT_OCI, HEAP(layer_trace), none, false},
        {"OCI_TRACE", "t", CONF_OPT_WCI, HEAP(layer_trace), none, false},
        {"WCI_TRACE", "t", CONF_OPT_WCI, HEAP(layer_trace), "t", false},
        {"OCI_ERR_MAP", big, CONF_OPT_OCI, HEAP(layer_err_map), big, false},
        {"WCI_ERR_MAP", "m", CONF_OPT_WCI, HEAP(layer_err_map), "m", false},
        {"WCI_ERR_MAP", "m", kWpi, HEAP(layer_err_map), none, false},
        {"DUMP_CONN_STR", "a b c", CONF_OPT_TOOL, HEAP(dump_conn_str), "a b c", false},
        {"DUMP_PASSWORD", "secret", CONF_OPT_TOOL, HEAP(dump_password), "secret", false},
        {"DUMP_PASSWORD", "secret", kWpi, HEAP(dump_password), none, false},
        {"WPC_TRACE", "w", CONF_OPT_WPC, HEAP(wpc_trace), "w", false},
        {"WPC_TRACE", "w", kWpi, HEAP(wpc_trace), none, false},
        {"CIPHER_PATH", "/opt/ext", CONF_OPT_CIPHER, HEAP(cipher_path), "/opt/ext", false},
        {"CIPHER_PATH", "/opt/ext", kWpi, HEAP(cipher_path), none, false},
        {"AUTO_LOGIN", "a", CONF_OPT_AUTO_LOGIN, HEAP(auto_login), "a", false},
        {"AUTO_LOGIN", "a", kWpi, HEAP(auto_login), none, false},
        {"LOGMNR_TRACE", s256, CONF_OPT_LOGMNR, HEAP(logmnr_trace), s256, false},
        {"LOGMNR_TRACE", s257, CONF_OPT_LOGMNR, HEAP(logmnr_trace), none, false},
        {"LOGMNR_TRACE", "l", kWpi, HEAP(logmnr_trace), none, false},
    };
}

TEST(SvcConfKeys, Texts)
{
    for (const TextCase &c : text_cases()) {
        Conf conf;
        // Blanks around '=' and inside the parentheses check that every text key trims them.
        read_text(conf, std::string(c.key) + " = ( " + c.value + " )\n", c.options);
        EXPECT_EQ(c.get(conf.c), c.expect) << describe(c.key, c.value, c.options);
        if (!c.per_service)
            continue;
        Conf sec;
        read_text(sec, "prod=(h)\n[prod]\n" + std::string(c.key) + "=(" + c.value + ")\n",
                  c.options == 0 ? kWpi : c.options);
        const conf_svc_node *node = sec.svc("prod");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->conf, nullptr) << c.key;
        // A freshly initialised global record takes a struct copy of the section's record, so the
        // global getters apply to it. The copy shares the record's heap pointers, which is why
        // view is never destroyed.
        conf_global_conf view;
        conf_init_global_conf(&view);
        view.svc = *node->conf; // read through the same getter; not freed
        EXPECT_EQ(c.get(view), c.expect) << describe(c.key, c.value, c.options) << " in a section";
    }
}

TEST(SvcConfKeys, LaterLinesReplaceEarlierOnesUnlessRefused)
{
    // Later lines replace earlier ones. A refused 257-character WPI_TRACE keeps "t1".
    // LOGIN_PRIMARY=(3) replaces 1, and the refused LOGIN_MODE=(9) keeps 3.
    Conf conf;
    read_text(conf, "KEYWORDS=(a)\nKEYWORDS=(b)\n"
                    "WPI_TRACE=(t1)\nWPI_TRACE=(" +
                        std::string(257, 'x') +
                        ")\n"
                        "LOGIN_MODE=(1)\nLOGIN_PRIMARY=(3)\nLOGIN_MODE=(9)\n"
                        "SSL_CONFIG=(s1)\nSSL_CONFIG=(s2)\n");
    EXPECT_STREQ(conf->svc.key_words, "b");
    EXPECT_STREQ(conf->trace_path, "t1"); // the refused value left the earlier one
    EXPECT_EQ(conf->svc.login_mode, 3);
    EXPECT_STREQ(conf->ssl_config, "s2");
}

TEST(SvcConfKeys, LogminerTraceTooLongClearsTheField)
{
    Conf conf;
    // Unlike WPI_TRACE, a refused over-long LOGMNR_TRACE does not keep the earlier value: it
    // clears the field to null.
    read_text(conf, "LOGMNR_TRACE=(/t/l.log)\n", CONF_OPT_LOGMNR);
    EXPECT_STREQ(conf->logmnr_trace, "/t/l.log");
    read_text(conf, "LOGMNR_TRACE=(/t/l.log)\nLOGMNR_TRACE=(" + std::string(257, 'x') + ")\n",
              CONF_OPT_LOGMNR);
    EXPECT_EQ(conf->logmnr_trace, nullptr);
}

TEST(SvcConfKeys, SslConfigCountsNestedParentheses)
{
    Conf conf;
    // Only SSL_CONFIG balances parentheses; LOGIN_CERTIFICATE stops at the first ')'. In the
    // second read, the unbalanced line is refused, and a lowercase key with blanks and trailing
    // text gives the balanced, trimmed value.
    read_text(conf, "SSL_CONFIG=(a(b)c)\nLOGIN_CERTIFICATE=(a(b)c)\n");
    EXPECT_STREQ(conf->ssl_config, "a(b)c");
    EXPECT_STREQ(conf->svc.login_certificate, "a(b");
    read_text(conf, "SSL_CONFIG=((a)\nssl_config = ( (x(y)) , (z) ) trailing\n");
    EXPECT_STREQ(conf->ssl_config, "(x(y)) , (z)");
}

TEST(SvcConfKeys, RemapLists)
{
    const std::string s128(128, 'a'), s129(129, 'a');
    Conf conf;
    // A remap value splits at a comma into two trimmed texts of at most 128 characters each. The
    // lines without a comma, with an empty side, or with a 129-character side are refused. The
    // first text of an entry is matched against existing entries regardless of case.
    read_text(conf,
              "ADDRESS_REMAP=( 10.0.0.1:5236 , 192.168.0.1:5236 )\n"
              "ADDRESS_REMAP=(h2,h3,h4)\n"
              "ADDRESS_REMAP=(H2, h5)\n" // replaces by first text, any case
              "ADDRESS_REMAP=(nocomma)\n"
              "ADDRESS_REMAP=(,x)\n"
              "ADDRESS_REMAP=(x, )\n"
              "ADDRESS_REMAP=(" +
                  s129 +
                  ",x)\n"
                  "ADDRESS_REMAP=(x," +
                  s129 +
                  ")\n"
                  "USER_REMAP=(" +
                  s128 + "," + s128 +
                  ")\n"
                  "USER_REMAP=(SYSDBA,APP)\n");
    // Only two address entries are left: the first line, and the "H2, h5" line as node b. The list
    // is doubly linked, with head, tail and prev pointers kept in step.
    ASSERT_EQ(conf->address_remap.count, 2u);
    const conf_remap_node *a = conf->address_remap.head;
    EXPECT_STREQ(a->first, "10.0.0.1:5236");
    EXPECT_STREQ(a->second, "192.168.0.1:5236");
    EXPECT_EQ(a->prev, nullptr);
    const conf_remap_node *b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->first, "H2");
    EXPECT_STREQ(b->second, "h5");
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(conf->address_remap.tail, b);
    // The lookup finds b by its first text given in a different case.
    EXPECT_EQ(conf_get_remap_node(&conf->address_remap, "h2"), b);
    ASSERT_EQ(conf->user_remap.count, 2u);
    EXPECT_EQ(std::string(conf->user_remap.head->first), s128);
    EXPECT_STREQ(conf->user_remap.tail->second, "APP");

    // Global only; not read without option 1.
    Conf sec;
    // With default options, ADDRESS_REMAP inside a section adds nothing to the global list.
    read_text(sec, "p=(h)\n[p]\nADDRESS_REMAP=(a,b)\n");
    EXPECT_EQ(sec->address_remap.count, 0u);
    Conf oci;
    read_text(oci, "ADDRESS_REMAP=(a,b)\n", CONF_OPT_OCI);
    EXPECT_EQ(oci->address_remap.count, 0u);
}

// Copies the record's reconnect codes into a vector, which is empty when the count is 0.
std::vector<int32_t> codes(const conf_svc_conf &s)
{
    return std::vector<int32_t>(s.reconnect_errors, s.reconnect_errors + s.reconnect_error_count);
}

TEST(SvcConfKeys, ReconnectErrors)
{
    struct Case {
        std::string value;
        std::vector<int32_t> expect;
    };
    std::string many;
    std::vector<int32_t> many_codes;
    for (int i = 1; i <= 25; i++) {
        many += (i > 1 ? "," : "") + std::to_string(-6000 - i);
        many_codes.push_back(-6000 - i);
    }
    // Only negative codes that fit in 32 bits are kept, in order and without repeats. Zero,
    // positive numbers, -2147483649 and non-numbers are skipped. All 25 distinct codes are kept,
    // and repeating the list adds none. When no code is kept, the array pointer stays null.
    const Case cases[] = {
        {"-6001, 12, x, -6002, -6001", {-6001, -6002}},
        {"-2147483648,-2147483649,-1,0,+3", {-2147483648, -1}},
        {",,-5,", {-5}},
        {"-5,abc", {-5}},
        {"-7, -7 ,-7", {-7}},
        {"x", {}},
        {"1,2,3", {}},
        {many, many_codes},
        {many + "," + many, many_codes},
    };
    for (const Case &c : cases) {
        Conf conf;
        read_text(conf, "RECONNECTERRORS=(" + c.value + ")\n");
        EXPECT_EQ(codes(conf->svc), c.expect) << c.value;
        if (c.expect.empty()) {
            EXPECT_EQ(conf->svc.reconnect_errors, nullptr) << c.value;
        }
    }
    // A later line replaces the list; one that keeps no code leaves it.
    Conf conf;
    // The last line keeps no code, since 4 is positive, so the list from the "-3" line remains.
    read_text(conf, "RECONNECTERRORS=(-1,-2)\nRECONNECTERRORS=(-3)\nRECONNECTERRORS=(4)\n");
    EXPECT_EQ(codes(conf->svc), std::vector<int32_t>({-3}));
    // Per service.
    read_text(conf, "p=(h)\n[p]\nRECONNECTERRORS=(-70065,-70066)\n");
    ASSERT_NE(conf.svc("p")->conf, nullptr);
    // Inside a section the codes go to that service's record. The global record keeps none.
    EXPECT_EQ(codes(*conf.svc("p")->conf), std::vector<int32_t>({-70065, -70066}));
    EXPECT_EQ(conf->svc.reconnect_error_count, 0u);
}

TEST(SvcConfKeys, Classification)
{
    // Every key used in the case tables, including aliases, must classify as 1, meaning honoured.
    for (const SvcCase &c : svc_number_cases())
        EXPECT_EQ(conf_is_preset_item_name(c.key), 1) << c.key;
    for (const TextCase &c : text_cases())
        EXPECT_EQ(conf_is_preset_item_name(c.key), 1) << c.key;
    // Classification ignores letter case, as "use_con_pool" shows. Honoured keys are not also
    // reported as unsupported.
    for (const char *k : {"use_con_pool",     "CON_CACHE_SIZE",
                          "UDP_MAX_IDLE",     "UDP_BTU_COUNT",
                          "WPI_TCP_DETECT",   "FNUM2CHAR_MODE",
                          "DETECT_TIMEOUT",   "OCI_VERSION",
                          "WCI_VERSION",      "OCI_ERRCODE_MODE",
                          "WCI_ERRCODE_MODE", "OCI_ERRMSG_MODE",
                          "WCI_ERRMSG_MODE",  "DUMMY",
                          "DIRECT",           "XA_TRACE",
                          "ADDRESS_REMAP",    "USER_REMAP",
                          "RECONNECTERRORS",  "AUTO_RECONNECT",
                          "COMPRESS_MSG",     "CHAR_CHK",
                          "C2P_REBUILD_MODE", "DEC2DOUB",
                          "ENABLE_RS_CACHE",  "LOGIN_ENCRYPT",
                          "MSG_VALIDATE",     "PREPARE_OPTIMIZE",
                          "UDP_TRACE_MODE",   "UKEY_LOGIN"}) {
        EXPECT_EQ(conf_is_preset_item_name(k), 1) << k;
        EXPECT_EQ(conf_is_unsupport_preset_item_name(k), 0) << k;
    }
    const char *ignored[] = {"ALWAYS_ALLOW_COMMIT",
                             "AUTO_COMMIT",
                             "APP_NAME",
                             "BATCH_ALLOW_MAX_ERRORS",
                             "BATCH_CONTINUE_ON_ERROR",
                             "BATCH_NOT_ON_CALL",
                             "BATCH_TYPE",
                             "BUFFER_TYPE",
                             "BUF_PREFETCH",
                             "CONTINUE_BATCH_ON_ERROR",
                             "CLOB_AS_STRING",
                             "CLUSTER",
                             "COLUMN_NAME_CASE",
                             "COLUMN_NAME_UPPER_CASE",
                             "COMPATIBLE_MODE",
                             "COMPRESS",
                             "COMPRESS_ID",
                             "COMMAND_TIMEOUT",
                             "CONN_POOLING",
                             "CONN_POOL_CHECK",
                             "CONN_POOLSIZE",
                             "DOSWITCH",
                             "DO_SWITCH",
                             "DATABASE_PRODUCT_NAME",
                             "DBMD_CHK_PRV",
                             "DB_ALIVE_CHECK_FREQ",
                             "ESCAPE_PROCESS",
                             "HOST",
                             "IGNORE_CASE",
                             "IS_BDTA_RS",
                             "KERBEROS_LOGIN_CONF_PATH",
                             "LOB_MODE",
                             "LOG_DIR",
                             "LOG_FLUSH_FREQ",
                             "LOG_LEVEL",
                             "LOGIN_STATUS",
                             "LOG_SIZE",
                             "MARK_CONF",
                             "MAX_ROWS",
                             "MPP_LOCAL",
                             "MPP_OPT",
                             "OS_AUTH_TYPE",
                             "OS_NAME",
                             "password",
                             "PORT",
                             "PSTMT_POOL_SIZE",
                             "PSTMT_POOL_VALID_TIME",
                             "PSTMT_POOLING",
                             "RESULT_SET_TYPE",
                             "RW_AUTO_DISTRIBUTE",
                             "RW_FILTER_TYPE",
                             "RW_HA",
                             "RW_IGNORE_SQL",
                             "RW_STANDBY_RECOVER_TIME",
                             "SCHEMA",
                             "SESS_ENCODE",
                             "SESSION_TIMEOUT",
                             "SOCKET_TIMEOUT",
                             "SSL_FILES_PATH",
                             "SSL_KEYSTORE_PASS",
                             "STAT_DIR",
                             "STAT_ENABLE",
                             "STAT_FLUSH_FREQ",
                             "STAT_HIGH_FREQ_SQL_COUNT",
                             "STAT_SLOW_SQL_COUNT",
                             "STAT_SQL_MAX_COUNT",
                             "STAT_SQL_REMOVE_MODE",
                             "STMT_POOL_SIZE",
                             "SERVER",
                             "STMT_POOLING"};
    // Pins the ignored list at 70 names, so that adding or dropping one also changes this count.
    static_assert(std::size(ignored) == 70);
    // Ignored keys classify as 0 for the preset check and 1 for the unsupported check. "password"
    // in lowercase is found here as well.
    for (const char *k : ignored) {
        EXPECT_EQ(conf_is_preset_item_name(k), 0) << k;
        EXPECT_EQ(conf_is_unsupport_preset_item_name(k), 1) << k;
    }
    // Anything else classifies as 2, including service names, the empty text and near misses such
    // as "LANGUAGES" or "PASSWORD2", so names are compared whole.
    for (const char *k : {"prod", "", "LANGUAGES", "LANGUAG", "PASSWORD2", "[x]"})
        EXPECT_EQ(conf_is_preset_item_name(k), 2) << k;
    EXPECT_EQ(conf_is_preset_item_name(nullptr), 2);
    EXPECT_EQ(conf_is_unsupport_preset_item_name(nullptr), 0);
}

TEST(SvcConfKeys, IgnoredKeysNeitherSetNorDefine)
{
    Conf conf;
    // Ignored keys change nothing: the whole dump equals that of a fresh Conf. Although
    // "PORT=(5236)" has the shape of a service line, it does not define a service.
    read_text(conf, "PASSWORD=(secret)\nPORT=(5236)\nHOST=(h)\n");
    Conf unset;
    EXPECT_EQ(svcconf::dump(conf.c), svcconf::dump(unset.c));
}

TEST(SvcConfKeys, SettersDirectly)
{
    conf_svc_conf svc;
    conf_init_svc_conf(&svc);
    // conf_set_svc_value returns 1 for a key the options admit, even when the value is refused and
    // the field is kept. It returns 0 for global-only keys, keys outside the options, unknown
    // names and a null record or key.
    EXPECT_EQ(conf_set_svc_value(&svc, kWpi, "login_mode", "2"), 1);
    EXPECT_EQ(svc.login_mode, 2);
    EXPECT_EQ(conf_set_svc_value(&svc, kWpi, "LOGIN_MODE", "7"), 1); // known, value refused
    EXPECT_EQ(svc.login_mode, 2);
    EXPECT_EQ(conf_set_svc_value(&svc, kWpi, "USE_CON_POOL", "1"), 0); // global only
    EXPECT_EQ(conf_set_svc_value(&svc, 0, "COMPRESS_MSG", "1"), 0);    // not under option 0
    EXPECT_EQ(conf_set_svc_value(&svc, 0, "LANGUAGE", "EN"), 1);
    EXPECT_EQ(conf_set_svc_value(&svc, kWpi, "prod", "h"), 0);
    EXPECT_EQ(conf_set_svc_value(nullptr, kWpi, "LANGUAGE", "EN"), 0);
    EXPECT_EQ(conf_set_svc_value(&svc, kWpi, nullptr, "EN"), 0);
    EXPECT_EQ(conf_set_svc_value(&svc, kWpi, "KEYWORDS", "a,b"), 1);
    EXPECT_STREQ(svc.key_words, "a,b");
    // Destroying the record sets the heap field to null after releasing it.
    conf_destory_svc_conf(&svc, 0);
    EXPECT_EQ(svc.key_words, nullptr);

    Conf conf;
    // The global setter also takes per-service keys, writing them into the embedded service
    // record. CIPHER_PATH is only accepted under CONF_OPT_CIPHER.
    EXPECT_EQ(conf_set_global_value(&conf.c, kWpi, "USE_CON_POOL", "1"), 1);
    EXPECT_EQ(conf->use_con_pool, 1);
    EXPECT_EQ(conf_set_global_value(&conf.c, kWpi, "TIME_ZONE", "480"), 1);
    EXPECT_EQ(conf->svc.time_zone, 480);
    EXPECT_EQ(conf_set_global_value(&conf.c, kWpi, "CIPHER_PATH", "/x"), 0);
    EXPECT_EQ(conf_set_global_value(&conf.c, CONF_OPT_CIPHER, "CIPHER_PATH", "/x"), 1);
    EXPECT_STREQ(conf->cipher_path, "/x");
}

} // namespace
