// The keys of the service-name file: which keys exist, under which reader
// options and in which scope each is honoured, which values each accepts and
// which field it fills.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/codec.h"
#include "wpi/conf/conf_internal.h"
#include "wv/utl_str.h"
#include "wv/wv_codepage.h"
#include "wv/wv_svc_conf.h"

namespace wv::conf
{
namespace
{

// How a value is read and stored.
enum class Kind : uint8_t {
    kWord,      // one of a fixed set of words (flags, digits, names)
    kRange,     // a decimal integer within [min, max]
    kText,      // a text into a fixed array (at most width - 1 bytes)
    kHeapText,  // a text of its own allocation (at most max bytes; 0 any)
    kRemap,     // "first,second" into a remap list
    kReconnect, // comma-separated error codes
};

// Per-service keys go to conf_svc_conf (the global record's svc part at the
// top of the file, a section's record inside it); global keys only to the top.
enum class Scope : uint8_t { kService, kGlobal };

// A word a kWord key accepts and the number it stores; words compare without regard to case.
struct Word {
    const char *text;
    int32_t value;
};

struct KeyDef {
    // Matched by same_key without regard to case; the first entry of kKeys with the name decides.
    const char *name;
    uint32_t options; // 0: every reading; else any of these option bits
    Kind kind;
    // Decides which record apply gets as base: the service record or the whole global record.
    Scope scope;
    // uint16_t holds every offset and width, the global record being 1416 bytes.
    uint16_t offset;   // of the field within its record
    // kText keeps at most width - 1 bytes and a terminator; kWord and kRange store through
    // store_int by this width; the list kinds do not read it.
    uint16_t width;    // bytes of the field
    int64_t min;       // kRange
    int64_t max;       // kRange; kHeapText: longest text, 0 for any
    const Word *words; // kWord
    // Taken from the array's own length in word_key, so it cannot disagree with words.
    uint8_t n_words;
    bool clear_on_long; // kHeapText: a longer value empties the field
};

// A key with kAny is honoured even when the reader's options are 0.
constexpr uint32_t kAny = 0;
constexpr uint32_t kWpi = CONF_OPT_WPI;

// Each builder fills only the members its kind reads and zeroes the rest.
template <size_t N>
constexpr KeyDef word_key(const char *name, uint32_t opts, Scope s, size_t off, size_t width,
                          const Word (&words)[N])
{
    return {name,
            opts,
            Kind::kWord,
            s,
            static_cast<uint16_t>(off),
            static_cast<uint16_t>(width),
            0,
            0,
            words,
            static_cast<uint8_t>(N),
            false};
}

constexpr KeyDef range_key(const char *name, uint32_t opts, Scope s, size_t off, size_t width,
                           int64_t min, int64_t max)
{
    return {name,
            opts,
            Kind::kRange,
            s,
            static_cast<uint16_t>(off),
            static_cast<uint16_t>(width),
            min,
            max,
            nullptr,
            0,
            false};
}

constexpr KeyDef text_key(const char *name, uint32_t opts, Scope s, size_t off, size_t width)
{
    return {name,
            opts,
            Kind::kText,
            s,
            static_cast<uint16_t>(off),
            static_cast<uint16_t>(width),
            0,
            0,
            nullptr,
            0,
            false};
}

constexpr KeyDef heap_key(const char *name, uint32_t opts, Scope s, size_t off, size_t width,
                          int64_t max = 0, bool clear_on_long = false)
{
    return {name,
            opts,
            Kind::kHeapText,
            s,
            static_cast<uint16_t>(off),
            static_cast<uint16_t>(width),
            0,
            max,
            nullptr,
            0,
            clear_on_long};
}

// For kRemap and kReconnect, whose limits come from CONF_REMAP_MAX_LEN and from the value itself.
constexpr KeyDef list_key(const char *name, uint32_t opts, Kind kind, Scope s, size_t off,
                          size_t width)
{
    return {name, opts,    kind, s,    static_cast<uint16_t>(off), static_cast<uint16_t>(width), 0,
            0,    nullptr, 0,    false};
}

// Expands to three arguments, scope, offset and width, so a table line names its field once.
#define SVC(f) Scope::kService, offsetof(conf_svc_conf, f), sizeof(conf_svc_conf::f)
#define GLB(f) Scope::kGlobal, offsetof(conf_global_conf, f), sizeof(conf_global_conf::f)

constexpr Word kFlag[] = {{"0", 0}, {"1", 1}};
constexpr Word kDigit0To4[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}};
constexpr Word kDigit0To3[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
constexpr Word kDigit012[] = {{"0", 0}, {"1", 1}, {"2", 2}};
constexpr Word kDigit014[] = {{"0", 0}, {"1", 1}, {"4", 4}};
constexpr Word kDigit12[] = {{"1", 1}, {"2", 2}};
constexpr Word kYesNo[] = {{"Y", 1}, {"N", 0}};
// Two spellings per value; case is ignored, so "true" and "False" are taken too.
constexpr Word kTrueFalse[] = {{"1", 1}, {"TRUE", 1}, {"0", 0}, {"FALSE", 0}};
constexpr Word kLanguage[] = {{"CN", 0}, {"EN", 1}, {"CNT_HK", 2}};
constexpr Word kProtocol[] = {{"TCP", 0}, {"UDP", 1}, {"IPC", 2}, {"RDMA", 3}};
// Each word stores the code page constant of the same name.
constexpr Word kCharCode[] = {
    {"PG_UTF8", PG_UTF8},       {"PG_GBK", PG_GBK},
    {"PG_BIG5", PG_BIG5},       {"PG_ISO_8859_9", PG_ISO_8859_9},
    {"PG_EUC_JP", PG_EUC_JP},   {"PG_EUC_KR", PG_EUC_KR},
    {"PG_KOI8R", PG_KOI8R},     {"PG_ISO_8859_1", PG_ISO_8859_1},
    {"PG_GB18030", PG_GB18030}, {"PG_ISO_8859_11", PG_ISO_8859_11},
};

// The largest value store_int keeps whole in a 4-byte field; see the note there.
constexpr int64_t kU32Max = UINT32_MAX;

// Several names fill one field, as EP_SELECTION and EP_SELECTOR do, and whichever line comes later
// in the file wins; the OCI_ and WCI_ pairs differ only in the option that admits them.
constexpr KeyDef kKeys[] = {
    // Every reading.
    word_key("LANGUAGE", kAny, SVC(language), kLanguage),
    word_key("CHAR_CODE", kAny, SVC(char_code), kCharCode),
    word_key("IPV6_ZID_FLAG", kAny, SVC(ipv6_zid_flag), kFlag),
    text_key("IPV6_ZID", kAny, SVC(ipv6_zid)),
    // The call interface's per-service keys.
    word_key("AUTO_RECONNECT", kWpi, SVC(auto_reconnect), kFlag),
    word_key("COMPRESS_MSG", kWpi, SVC(compress_msg), kFlag),
    word_key("CHAR_CHK", kWpi, SVC(char_chk), kFlag),
    range_key("CONNECT_TIMEOUT", kWpi, SVC(connect_timeout), 0, kU32Max),
    word_key("C2P_REBUILD_MODE", kWpi, SVC(c2p_rebuild_mode), kFlag),
    word_key("DEC2DOUB", kWpi, SVC(dec2doub), kFlag),
    word_key("ENABLE_RS_CACHE", kWpi, SVC(enable_rs_cache), kFlag),
    range_key("RS_CACHE_SIZE", kWpi, SVC(rs_cache_size), 1, 65535),
    range_key("RS_REFRESH_FREQ", kWpi, SVC(rs_refresh_freq), 0, 10000),
    range_key("EP_SELECTION", kWpi, SVC(ep_selection), 0, kU32Max),
    range_key("EP_SELECTOR", kWpi, SVC(ep_selection), 0, kU32Max),
    heap_key("KEYWORDS", kWpi, SVC(key_words)),
    heap_key("KEY_WORDS", kWpi, SVC(key_words)),
    heap_key("PRIMARY_KEY", kWpi, SVC(key_words)),
    word_key("LOGIN_ENCRYPT", kWpi, SVC(login_encrypt), kFlag),
    word_key("LOGIN_MODE", kWpi, SVC(login_mode), kDigit0To4),
    word_key("LOGIN_PRIMARY", kWpi, SVC(login_mode), kDigit0To4),
    text_key("LOGIN_CERTIFICATE", kWpi, SVC(login_certificate)),
    word_key("LOGIN_WSC_CTRL", kWpi, SVC(login_wsc_ctrl), kTrueFalse),
    word_key("MSG_VALIDATE", kWpi, SVC(msg_validate), kFlag),
    word_key("PREPARE_OPTIMIZE", kWpi, SVC(prepare_optimize), kFlag),
    word_key("PROTOCOL_TYPE", kWpi, SVC(protocol_type), kProtocol),
    word_key("RW_SEPARATE", kWpi, SVC(rw_separate), kDigit014),
    range_key("RW_PERCENT", kWpi, SVC(rw_percent), 0, 100),
    list_key("RECONNECTERRORS", kWpi, Kind::kReconnect, SVC(reconnect_errors)),
    range_key("SWITCH_TIME", kWpi, SVC(switch_time), 1, INT64_MAX),
    range_key("SWITCH_TIMES", kWpi, SVC(switch_time), 1, INT64_MAX),
    range_key("SWITCH_INTERVAL", kWpi, SVC(switch_interval), 1, INT64_MAX),
    text_key("SHAKE_CRYPTO", kWpi, SVC(shake_crypto)),
    range_key("TIME_ZONE", kWpi, SVC(time_zone), -779, 840),
    word_key("UDP_MODE", kWpi, SVC(udp_mode), kDigit12),
    word_key("UDP_TRACE_MODE", kWpi, SVC(udp_trace_mode), kFlag),
    word_key("UKEY_LOGIN", kWpi, SVC(ukey_login), kFlag),
    range_key("VARCHAR_MAXSZ_DESC", kWpi, SVC(varchar_maxsz_desc), 1, 32767),
    // Start-up hands this field to the module's TCP acknowledgement time-out;
    // offered as a key so that a line naming it is not taken for a service.
    range_key("TCP_ACK_TIMEOUT", kWpi, SVC(tcp_ack_timeout), 0, 100),
    // The other clients' per-service keys.
    word_key("OCI_MODE", CONF_OPT_OCI, SVC(oci_mode), kDigit0To3),
    word_key("WCI_MODE", CONF_OPT_WCI, SVC(oci_mode), kDigit0To3),
    word_key("BATCH_ERRORS_ADAPTIVE", CONF_OPT_OCI | CONF_OPT_WCI, SVC(batch_errors_adaptive),
             kFlag),
    // Global keys.
    word_key("USE_CON_POOL", kWpi, GLB(use_con_pool), kFlag),
    range_key("CON_CACHE_SIZE", kWpi, GLB(con_cache_size), 1, kU32Max),
    heap_key("WPI_TRACE", kWpi, GLB(trace_path), CONF_PATH_MAX_LEN),
    list_key("ADDRESS_REMAP", kWpi, Kind::kRemap, GLB(address_remap)),
    list_key("USER_REMAP", kWpi, Kind::kRemap, GLB(user_remap)),
    range_key("UDP_MAX_IDLE", kWpi, GLB(udp_max_idle), 5, 60),
    range_key("UDP_BTU_COUNT", kWpi, GLB(udp_btu_count), 4, 32),
    heap_key("SSL_CONFIG", kWpi, GLB(ssl_config)),
    text_key("WALLET_LOCATION", kWpi | CONF_OPT_TOOL, GLB(wallet_location)),
    word_key("WPI_TCP_DETECT", kWpi, GLB(wpi_tcp_detect), kFlag),
    word_key("FNUM2CHAR_MODE", kWpi, GLB(fnum2char_mode), kDigit012),
    range_key("DETECT_TIMEOUT", kWpi, GLB(detect_timeout), 0, kU32Max),
    text_key("LIBSSL_LOAD_PATH", kWpi, GLB(libssl_load_path)),
    heap_key("OCI_TRACE", CONF_OPT_OCI, GLB(layer_trace), CONF_PATH_MAX_LEN),
    heap_key("WCI_TRACE", CONF_OPT_WCI, GLB(layer_trace), CONF_PATH_MAX_LEN),
    word_key("OCI_VERSION", CONF_OPT_OCI, GLB(layer_version), kFlag),
    word_key("WCI_VERSION", CONF_OPT_WCI, GLB(layer_version), kFlag),
    heap_key("OCI_ERR_MAP", CONF_OPT_OCI, GLB(layer_err_map)),
    heap_key("WCI_ERR_MAP", CONF_OPT_WCI, GLB(layer_err_map)),
    word_key("OCI_ERRCODE_MODE", CONF_OPT_OCI, GLB(layer_errcode_mode), kFlag),
    word_key("WCI_ERRCODE_MODE", CONF_OPT_WCI, GLB(layer_errcode_mode), kFlag),
    word_key("OCI_ERRMSG_MODE", CONF_OPT_OCI, GLB(layer_errmsg_mode), kFlag),
    word_key("WCI_ERRMSG_MODE", CONF_OPT_WCI, GLB(layer_errmsg_mode), kFlag),
    word_key("DUMMY", CONF_OPT_TOOL, GLB(dummy), kYesNo),
    word_key("DIRECT", CONF_OPT_TOOL, GLB(direct), kYesNo),
    heap_key("DUMP_CONN_STR", CONF_OPT_TOOL, GLB(dump_conn_str)),
    heap_key("DUMP_PASSWORD", CONF_OPT_TOOL, GLB(dump_password)),
    heap_key("WPC_TRACE", CONF_OPT_WPC, GLB(wpc_trace)),
    heap_key("CIPHER_PATH", CONF_OPT_CIPHER, GLB(cipher_path)),
    heap_key("AUTO_LOGIN", CONF_OPT_AUTO_LOGIN, GLB(auto_login)),
    word_key("XA_TRACE", CONF_OPT_XA, GLB(xa_trace), kFlag),
    heap_key("LOGMNR_TRACE", CONF_OPT_LOGMNR, GLB(logmnr_trace), CONF_PATH_MAX_LEN, true),
};

#undef SVC
#undef GLB

// Keys other clients of the product read from the same file; here they
// neither set anything nor name a service.
constexpr const char *kIgnoredKeys[] = {
    "ALWAYS_ALLOW_COMMIT",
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
    "PASSWORD",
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
    "STMT_POOLING",
};
// Adding or removing an ignored key means changing this count too.
static_assert(std::size(kIgnoredKeys) == 70, "the ignored list has 70 keys");

bool same_key(const char *a, const char *b)
{
    // Every key-name comparison in this file goes through here, table lookups and the ignored list
    // alike.
    return wv_mb_stricmp(a, b, 0) == 0;
}

const KeyDef *find_key(const char *key)
{
    // A linear scan; the first name match is returned even when its scope or options then rule it
    // out, so each name appears once in the table.
    for (const KeyDef &k : kKeys) {
        if (same_key(k.name, key))
            return &k;
    }
    return nullptr;
}

bool honoured(const KeyDef &k, uint32_t options)
{
    // Example: OCI_MODE has CONF_OPT_OCI, so it is applied under CONF_OPT_OCI | CONF_OPT_WPI but
    // not under CONF_OPT_WPI alone.
    return k.options == kAny || (k.options & options);
}

void store_int(char *field, uint16_t width, int64_t v)
{
    // The width is sizeof the member, so the case taken follows the member's declared type.
    switch (width) {
    case 2: {
        // Only the low 16 bits of v are kept.
        int16_t x = static_cast<int16_t>(v);
        memcpy(field, &x, sizeof x);
        break;
    }
    case 4: {
        // Values up to 4294967295 keep their 32 bits; the largest reads back
        // as the unset -1.
        int32_t x = static_cast<int32_t>(static_cast<uint32_t>(v));
        memcpy(field, &x, sizeof x);
        break;
    }
    default:
        // Any other width is written as a full 8-byte value.
        memcpy(field, &v, sizeof v);
        break;
    }
}

void set_word(const KeyDef &k, char *field, const char *v, size_t len)
{
    // A value matching no word leaves the field as it was: "LANGUAGE = (DE)" keeps the unset
    // marker or an earlier line's value.
    for (uint8_t i = 0; i < k.n_words; i++) {
        if (same_word(k.words[i].text, strlen(k.words[i].text), v, len)) {
            store_int(field, k.width, k.words[i].value);
            return;
        }
    }
}

void set_range(const KeyDef &k, char *field, const char *v, size_t len)
{
    int64_t n;
    // conf_str2int64 trims blanks and allows a sign and leading zeros, so " +007 " reads as 7.
    if (!conf_str2int64(v, static_cast<uint32_t>(len), &n))
        return;
    // A value out of range leaves the field unchanged: TIME_ZONE (900) is refused, (840) kept.
    if (n < k.min || n > k.max)
        return;
    store_int(field, k.width, n);
}

// The setters below answer false only when memory ran short, so that the
// value was lost; a refused value is no failure.
bool set_heap_text(const KeyDef &k, char *field, const char *v, size_t len)
{
    char *old;
    // The field is a char pointer at a byte offset, so it is read and written through memcpy.
    memcpy(&old, field, sizeof old);
    // max 0 means no limit; a WPI_TRACE value longer than CONF_PATH_MAX_LEN is refused and the
    // earlier one kept, while an over-long LOGMNR_TRACE empties the field.
    if (k.max != 0 && len > static_cast<uint64_t>(k.max)) {
        if (k.clear_on_long) {
            conf_free_text(old);
            old = nullptr;
            memcpy(field, &old, sizeof old);
        }
        return true;
    }
    // The copy is made before the old text goes, so a shortage keeps the earlier value.
    char *text = conf_dup_text(v, len);
    if (text == nullptr)
        return false;
    conf_free_text(old);
    memcpy(field, &text, sizeof text);
    return true;
}

bool set_remap(conf_remap_list *list, const char *v, size_t len)
{
    wv::ByteReader in(v, len);
    const std::string_view a = in.until(',');
    // No comma, or nothing before it, and the value is dropped without a word.
    if (in.failed() || a.empty())
        return true;
    // Everything after the first comma, further commas included, is the second piece.
    const std::string_view b = in.rest();
    // The last bytes of the two pieces, inclusive: an empty second piece ends
    // before it begins, and trims to nothing.
    char first[CONF_REMAP_MAX_LEN + 1];
    char second[CONF_REMAP_MAX_LEN + 1];
    // Either piece empty after trimming, or longer than CONF_REMAP_MAX_LEN, drops the whole pair.
    if (conf_trim_str(a.data(), a.data() + a.size() - 1, CONF_REMAP_MAX_LEN, first) != 1 ||
        conf_trim_str(b.data(), b.data() + b.size() - 1, CONF_REMAP_MAX_LEN, second) != 1)
        return true;
    // Example: "a,b" then "A, c" leave one node, matched without regard to case and mapping to
    // "c"; its first text is written again from the later line, so it reads "A".
    conf_remap_node *node = conf_get_remap_node(list, first);
    if (node == nullptr) {
        node = static_cast<conf_remap_node *>(conf_mem_alloc(sizeof *node));
        if (node == nullptr)
            return false;
        // Appended before it is filled; both arrays are written just below, so the node is whole
        // before the function returns.
        list_append(list, node);
    }
    memcpy(node->first, first, sizeof first);
    memcpy(node->second, second, sizeof second);
    return true;
}

// One error code as the file gives it, with its place in the file.
struct Code {
    // The code's place among those kept, used to restore their order after the sort by value.
    int32_t value;
    uint32_t order;
};

bool set_reconnect_errors(conf_svc_conf *svc, const char *v, size_t len)
{
    // Commas + 1 is the most pieces there can be, so codes never runs past its end.
    size_t pieces = 1;
    for (size_t i = 0; i < len; i++)
        pieces += v[i] == ',';
    // Guards the multiplication below against wrapping.
    if (pieces > SIZE_MAX / sizeof(Code))
        return false;
    Code *codes = static_cast<Code *>(conf_mem_alloc(pieces * sizeof(Code)));
    if (codes == nullptr)
        return false;
    uint32_t n = 0;
    wv::ByteReader in(v, len);
    for (;;) {
        const std::string_view piece = in.take_while([](char c) { return c != ','; });
        const bool last = in.at_end();
        int64_t x;
        // A piece that is not a number counts as 0, which the test below drops; an unreadable last
        // piece ends the loop, to the same effect.
        if (!conf_str2int64(piece.data(), static_cast<uint32_t>(piece.size()), &x)) {
            if (last)
                break;
            x = 0;
        }
        // Only negative codes down to INT32_MIN are kept: "-1, 5, x, -3" keeps -1 and -3.
        if (x >= INT32_MIN && x <= -1) {
            codes[n] = {static_cast<int32_t>(x), n};
            n++;
        }
        if (last)
            break;
        in.skip(1); // the comma
    }
    // Each code once, at its first place: sorting by value and place puts the
    // first of every run of equal codes in front.
    std::sort(codes, codes + n, [](const Code &a, const Code &b) {
        return a.value != b.value ? a.value < b.value : a.order < b.order;
    });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (i == 0 || codes[i].value != codes[i - 1].value)
            codes[kept++] = codes[i];
    }
    // Example: "-1,-5,-1,-5" gives (-1,0) (-5,1) (-1,2) (-5,3); sorted and thinned, (-5,1) (-1,0);
    // back in order, -1 then -5, with count 2.
    std::sort(codes, codes + kept, [](const Code &a, const Code &b) { return a.order < b.order; });
    // With no code kept, an earlier line's array stays as it was.
    if (kept == 0) {
        conf_mem_free(codes);
        return true;
    }
    // The array holds whole steps of entries, as if grown one step at a time.
    size_t capacity = (static_cast<size_t>(kept) + CONF_RECONNECT_ERRORS_STEP - 1) /
                      CONF_RECONNECT_ERRORS_STEP * CONF_RECONNECT_ERRORS_STEP;
    int32_t *arr = static_cast<int32_t *>(conf_mem_alloc(capacity * sizeof(int32_t)));
    // When this allocation fails, the earlier array and count are kept too, and false reports the
    // loss.
    if (arr != nullptr) {
        for (uint32_t i = 0; i < kept; i++)
            arr[i] = codes[i].value;
        conf_mem_free(svc->reconnect_errors);
        svc->reconnect_errors = arr;
        svc->reconnect_error_count = kept;
    }
    conf_mem_free(codes);
    return arr != nullptr;
}

// Applies an accepted key's value to its record (base: the record of the
// key's scope); false when memory ran short and the value was lost.
bool apply(const KeyDef &k, char *base, const char *v)
{
    // v is terminated, coming from conf_decode_line or the caller of the public setters.
    size_t len = strlen(v);
    // A length beyond 32 bits is refused rather than lost, hence true.
    if (len > UINT32_MAX)
        return true;
    char *field = base + k.offset;
    switch (k.kind) {
    case Kind::kWord:
        set_word(k, field, v, len);
        return true;
    case Kind::kRange:
        set_range(k, field, v, len);
        return true;
    case Kind::kText:
        // An empty value leaves the field; one that trims to nothing empties it; one longer than
        // width - 1 leaves it unchanged, as conf_trim_str then answers 0 without writing.
        if (len > 0)
            conf_trim_str(v, v + len - 1, static_cast<uint32_t>(k.width - 1u), field);
        return true;
    case Kind::kHeapText:
        return set_heap_text(k, field, v, len);
    case Kind::kRemap:
        return set_remap(reinterpret_cast<conf_remap_list *>(field), v, len);
    case Kind::kReconnect:
        // The reconnect key writes two members, so it gets the record and not the field.
        return set_reconnect_errors(reinterpret_cast<conf_svc_conf *>(base), v, len);
    }
    return true;
}

} // namespace
} // namespace wv::conf

using namespace wv::conf;

extern "C" {

// 1 for a name of kIgnoredKeys, compared without regard to case; 0 otherwise, null included.
int32_t conf_is_unsupport_preset_item_name(const char *key)
{
    if (key == nullptr)
        return 0;
    for (const char *name : kIgnoredKeys) {
        if (same_key(name, key))
            return 1;
    }
    return 0;
}

// 1 for a table key whatever its scope and options, so a known key never defines a service even
// where it is not honoured; 0 for an ignored key; 2 for anything else, null and empty included.
int32_t conf_is_preset_item_name(const char *key)
{
    if (key == nullptr || key[0] == '\0')
        return 2;
    if (find_key(key) != nullptr)
        return 1;
    return conf_is_unsupport_preset_item_name(key) ? 0 : 2;
}

// 0 when the key is unknown, global or not honoured under options; 1 once applied, even if its
// value was refused; CONF_E_NO_MEMORY when the value was lost.
int32_t conf_set_svc_value(conf_svc_conf *svc, uint32_t options, const char *key, const char *value)
{
    if (svc == nullptr || key == nullptr || value == nullptr)
        return 0;
    const KeyDef *k = find_key(key);
    if (k == nullptr || k->scope != Scope::kService || !honoured(*k, options))
        return 0;
    return apply(*k, reinterpret_cast<char *>(svc), value) ? 1 : CONF_E_NO_MEMORY;
}

// Answers as conf_set_svc_value does.
int32_t conf_set_global_value(conf_global_conf *conf, uint32_t options, const char *key,
                              const char *value)
{
    if (conf == nullptr || key == nullptr || value == nullptr)
        return 0;
    // A per-service key given above every section sets conf->svc; only a key this call rejects
    // goes on to the global fields.
    if (int32_t r = conf_set_svc_value(&conf->svc, options, key, value); r != 0)
        return r;
    const KeyDef *k = find_key(key);
    if (k == nullptr || k->scope != Scope::kGlobal || !honoured(*k, options))
        return 0;
    return apply(*k, reinterpret_cast<char *>(conf), value) ? 1 : CONF_E_NO_MEMORY;
}

} // extern "C"
