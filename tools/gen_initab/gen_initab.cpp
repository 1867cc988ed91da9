// gen_initab: turns the server parameter data (src/cfg_dll/ini/ini_table.tsv)
// into the committed sources of the parameter table:
//
//   gen_initab <ini_table.tsv> <ini_idx.h> <ini_slots.h> <ini_table.cpp>
//   gen_initab --other <other_table.tsv> <other_table.cpp>
//
// The second form turns the key table of the other configuration files into
// its committed source.
//
// ini_idx.h (exported) names every row index, ini_slots.h lays out the value
// slots of a value record and ini_table.cpp holds the rows, their defaults and
// the fixed index lists. A development tool: the output is committed, so
// building the library never runs it, and it depends on nothing but the input,
// so a fresh run reproduces the committed files byte for byte.
//
// The table's shape is fixed: other modules and stored files name parameters
// by index, so the generator refuses data that moves a row, changes a type,
// kind or class count, gives a key row a way into the file or a message, or
// puts a default outside its range.
//
// Exit status: 0 written, 1 the data file is refused (nothing is written),
// 2 usage or I/O failure.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../common/gen_common.h"

namespace
{

using gen::Errors;
using gen::parse_int32;
using gen::put_literal;
using gen::split;
using gen::write_file;

constexpr size_t kRows = 1058;

struct Row {
    size_t line = 0;
    std::string name;
    char type = 'i';
    int kind = 0, cls = 0, flag = 0, sync = 0, infile = 0;
    int32_t min = 0, max = 0;
    std::string dflt;
    int cap = 0; // text capacity; -1 for a growing text
    std::string alias;
    std::string comment;
    std::string member; // the slot's member in ini_slots
};

struct Desc {
    std::string name, zh_gb, tw_gb, en;
};

struct Check {
    std::string name;
    char type;
    int32_t code;
};

// The rows other parts of the system quote, with the columns they rely on.
struct Pin {
    int index;
    const char *name;
    char type;
    int kind, cls;
    int64_t min, max; // max -2: none
    const char *dflt;
    int infile, flag;
};

constexpr Pin kPins[] = {
    {0, "CTL_PATH", 's', 0, 0, 0, 0, "", 1, 0},
    {3, "SYSTEM_PATH", 's', 0, 0, 0, 0, "", 1, 0},
    {4, "CONFIG_PATH", 's', 0, 0, 0, 0, "", 1, 0},
    {9, "INSTANCE_NAME", 's', 1, 1, 0, 0, "", 1, 0},
    {10, "INSTANCE_ADDR", 's', 0, 1, 0, 0, "", 2, 2},
    {11, "MAX_OS_MEMORY", 'i', 1, 2, 40, 100, "100", 1, 0},
    {12, "MEMORY_POOL", 'i', 1, 2, 64, 67108864, "500", 1, 0},
    {23, "BUFFER", 'i', 1, 2, 8, 16777216, "8000", 1, 0},
    {37, "MAX_BUFFER", 'i', 0, 2, 8, 16777216, "8000", 0, 1},
    {38, "SORT_BUF_SIZE", 'i', 4, 2, 1, 2048, "20", 1, 0},
    {39, "SORT_BLK_SIZE", 'i', 4, 2, 1, 50, "1", 1, 0},
    {40, "SORT_BUF_GLOBAL_SIZE", 'i', 2, 2, 10, -2, "1000", 1, 0},
    {41, "SORT_FLAG", 'i', 4, 2, 0, 7, "1", 1, 0},
    {76, "WORKER_THREADS", 'i', 1, 3, 1, 64, "16", 1, 0},
    {77, "TASK_THREADS", 'i', 1, 3, 1, 1000, "16", 1, 0},
    {90, "RS_CACHE_TABLES", 's', 0, 4, 0, 0, "", 1, 0},
    {236, "SEL_RATE_EQU", 'd', 4, 5, 0, 1, "0.0", 0, 2},
    {237, "SEL_RATE_SINGLE", 'd', 4, 5, 0, 1, "0.0", 2, 2},
    {273, "CKPT_FLUSH_RATE", 'd', 2, 7, 0, 100, "5.0", 1, 0},
    {282, "MAX_SESSIONS", 'i', 1, 9, 1, 150000, "10000", 1, 0},
    {294, "PORT_NUM", 'i', 1, 9, 1024, 65534, "5236", 1, 0},
    {305, "OLAP_FLAG", 'i', 4, 9, 0, 2, "2", 1, 0},
    {328, "PARALLEL_POLICY", 'i', 4, 9, 0, 6, "0", 1, 0},
    {349, "BDTA_PACKAGE_COMPRESS", 'i', 4, 9, 0, 2, "0", 1, 0},
    {397, "LOAD_HTABLE", 's', 0, 10, 0, 0, "", 1, 0},
    {421, "REDOS_BUF_SIZE", 'i', 2, 12, 0, 65536, "1024", 1, 0},
    {428, "ISOLATION_LEVEL", 'i', 1, 13, 1, 3, "1", 1, 0},
    {505, "CLOB_LIKE_MAX_LEN", 'i', 1, 15, 8, 102400, "10240", 0, 1},
    {508, "COMPATIBLE_MODE", 'i', 1, 15, 0, 7, "0", 1, 0},
    {530, "NLS_DATE_FORMAT", 's', 1, 15, 0, -2, "", 1, 0},
    {550, "SVR_LOG_NAME", 's', 2, 18, 0, 0, "SLOG_ALL", 1, 0},
    {551, "SQL_TRACE_MASK", 's', 2, 18, 0, 0, "1", 0, 2},
    {557, "SVR_LOG_FILE_PATH", 's', 2, 18, 0, 0, "../log", 0, 2},
    {566, "EP_GROUP_NAME", 's', 1, 20, 0, 0, "WVGROUP", 2, 2},
    {568, "WCRS_IP", 's', 1, 20, 0, 0, "LOCALHOST", 2, 2},
    {616, "GLOBAL_EXTENT_N", 'i', 0, 28, 0, -2, "128", 0, 0},
    {621, "GLOBAL_STR_CASE_SENSITIVE", 'i', 0, 28, 0, -2, "1", 0, 0},
    {623, "GLOBAL_PAGE_SIZE", 'i', 0, 28, 0, -2, "8192", 0, 0},
    {647, "PAGE_TAIL_SIZE", 'i', 0, 28, 0, -2, "8", 0, 0},
    {650, "TIME_ZONE", 'i', 0, 28, -780, 780, "0", 0, 0},
    {658, "WSC_NODE", 'i', 0, 27, 2, 16, "1", 0, 2},
    {660, "RAC_N_CTLS", 'i', 1, 27, 4096, -2, "1028096", 0, 1},
    {661, "WSC_N_CTLS", 'i', 1, 27, 4096, -2, "1028096", 1, 0},
    {683, "HA_OTHER_INST_IP", 's', 0, 28, 0, 64, "", 0, 0},
    {712, "COMMIT_WRITE", 's', 2, 13, 0, 0, "IMMEDIATE,WAIT", 1, 0},
    {720, "WPC_MODE", 'i', 0, 28, 0, 4, "0", 0, 0},
    {791, "CLOB_MAX_IFUN_LEN", 'i', 2, 9, 32767, 104857600, "20971520", 0, 1},
    {804, "DB_FILE_NAME_CONVERT", 's', 1, 9, 0, 0, "", 1, 0},
    {839, "LOG_FILE_POSTFIX_NAME", 's', 2, 11, 0, 10, "log", 1, 0},
    {866, "PTX_ROLLBACK", 'i', 1, 9, 0, 1, "0", 1, 0},
    {927, "SQLTUNE_CATEGORY", 's', 4, 9, 0, 0, "DEFAULT", 1, 0},
    {970, "NLS_NUMERIC_CHARACTERS", 's', 1, 15, 0, -2, ".,", 1, 0},
    {998, "WPC_TENANCY", 'i', 0, 28, 0, 1, "0", 0, 0},
    {1006, "AUDIT_KEEP_DAYS", 'i', 1, 14, 0, 3660, "0", 1, 0},
    {1033, "WCR_ONE_NODE", 'i', 1, 27, 0, 1, "0", 1, 0},
    {1036, "CLOB_MAX_CALC_LEN", 'i', 2, 9, 8, 102400, "20480", 1, 0},
    {1055, "NO_USE_0", 'i', 4, 30, 0, -2, "0", 2, 2},
};

// Indexes other modules were built against before this table existed.
constexpr std::pair<int, const char *> kQuotedIndexes[] = {
    {59, "VM_STACK_SIZE"},
    {355, "NTYPE_MAX_OBJ_NUM"},
    {358, "HLDR_BUF_SIZE"},
    {389, "WFS_PAGE_FLUSH_VALIDATE"},
    {510, "JSON_MODE"},
    {520, "CMP_AS_DECIMAL"},
    {521, "CAST_VARCHAR_MODE"},
    {525, "BINARY_TO_LOB_FLAG"},
    {540, "SPACE_COMPARE_MODE"},
    {546, "NUMBER_MODE"},
    {574, "ENABLE_MONITOR"},
    {585, "IO_TIMEOUT"},
    {621, "GLOBAL_STR_CASE_SENSITIVE"},
    {634, "BLANK_PAD_MODE"},
    {635, "GLOBAL_CHARSET"},
    {641, "CHAR_FIX_STORAGE"},
    {651, "LENGTH_IN_CHAR"},
    {679, "WSC_FILE_INIT_ASYNC"},
    {796, "CAST_DIGIT_MODE"},
    {837, "BP_ITEM_MAXSIZE"},
    {863, "WSC_SLOW_DEVICE_CHECK"},
    {865, "WSC_IOSPEED_RECENT_COUNT"},
    {872, "FLOAT_MODE"},
    {965, "DEC_BIN_CVT_MODE"},
    {967, "RECORD_COMPARE_MODE"},
    {975, "IO_MODE"},
    {1036, "CLOB_MAX_CALC_LEN"},
    {1051, "CASE_TYPE_MODE"},
};

// Ranges other parts of the system rely on.
struct RangePin {
    const char *name;
    int32_t min, max;
};
constexpr RangePin kRangePins[] = {
    {"BDTA_SIZE", 1, 10000},      {"BP_ITEM_MAXSIZE", 1, 500},   {"COMPATIBLE_MODE", 0, 7},
    {"JSON_MODE", 0, 2},          {"CMP_AS_DECIMAL", 0, 2},      {"CASE_TYPE_MODE", 0, 1},
    {"DEC_BIN_CVT_MODE", 0, 1},   {"RECORD_COMPARE_MODE", 0, 1}, {"NUMBER_MODE", 0, 1},
    {"SPACE_COMPARE_MODE", 0, 1}, {"BINARY_TO_LOB_FLAG", 0, 1},  {"CHAR_CHECK_INTEGRATED", 0, 2},
    {"WPC_MODE", 0, 4},
};

constexpr int kTextIndexes[] = {0,   1,   3,   4,   5,   6,   7,   8,   9,   10,  90,  295,
                                342, 343, 396, 397, 398, 417, 485, 487, 502, 506, 515, 530,
                                531, 532, 533, 534, 550, 551, 557, 559, 566, 567, 568, 570,
                                626, 627, 628, 629, 630, 667, 683, 685, 689, 712, 743, 744,
                                769, 784, 804, 811, 839, 853, 877, 927, 953, 970, 1000};
constexpr int kDoubleIndexes[] = {194, 236, 237, 245, 246, 247, 273, 363, 445, 681, 691, 974};

constexpr int kKindCount[5] = {89, 312, 364, 0, 293};
constexpr int kClassCount[31] = {11, 2, 75, 19, 192, 6,  25, 9, 7, 234, 3,  31, 19, 62, 56, 83,
                                 1,  4, 10, 15, 9,   28, 23, 3, 2, 4,   11, 47, 57, 7,  3};

constexpr std::pair<const char *, const char *> kAliases[] = {
    {"MPP_UPD_DEL_OPT", "UPD_DEL_OPT"},
    {"RLOG_BUF_SIZE", "LOG_BUF_SIZE"},
    {"RLOG_POOL_SIZE", "LOG_POOL_SIZE"},
    {"MONITOR_TIME", "MONITOR_SYNC_EVENT"},
    {"DW_ERROR_TIME", "DW_INACTIVE_INTERVAL"},
    {"MAIL_INI", "MAL_INI"},
    {"RAC_N_CTLS", "WSC_N_CTLS"},
    {"RAC_N_POOLS", "WSC_N_POOLS"},
    {"RAC_USE_SBT", "WSC_USE_SBT"},
    {"RAC_TRX_CMT_LSN_SYNC", "WSC_TRX_CMT_LSN_SYNC"},
    {"RAC_ENABLE_MONITOR", "WSC_ENABLE_MONITOR"},
    {"RAC_GBS_REVOKE_OPT", "WSC_GBS_REVOKE_OPT"},
    {"HA_OTHER_INST_IP", "HA_INST_CHECK_IP"},
    {"HA_OTHER_INST_PORT", "HA_INST_CHECK_PORT"},
};

constexpr const char *kGrowing[] = {"RS_CACHE_TABLES", "LOAD_TABLE", "LOAD_HTABLE",
                                    "CLT_CACHE_TABLES", "DB_FILE_NAME_CONVERT"};

// Keys and their lengths: never written, sent or reported.
constexpr const char *kKeys[] = {"GLOBAL_SVR_KEY",     "GLOBAL_DB_KEY",        "DB_BLOCK_ENC_KEY",
                                 "RLOG_ENC_KEY",       "GLOBAL_HMAC_KEY",      "GLOBAL_SVR_KEY_LEN",
                                 "GLOBAL_DB_KEY_LEN",  "DB_BLOCK_ENC_KEY_LEN", "RLOG_ENC_KEY_LEN",
                                 "GLOBAL_HMAC_KEY_LEN"};

// Defaults that lie outside their row's unsigned range on purpose.
constexpr const char *kOutOfRangeDefaults[] = {
    "AUDIT_SPACE_LIMIT", "DW_PORT", "ARCH_SPACE_FREE_THRESHOLD", "WSC_NODE", "TIME_ZONE"};

struct ListSpec {
    const char *key;
    const char *array;
    size_t count;
};

constexpr ListSpec kLists[] = {
    {"invisible", "ini_list_invisible", 20},
    {"secini", "ini_list_secini", 15},
    {"xbox", "ini_list_xbox", 4},
    {"tenant_forbid", "ini_list_tenant_forbid", 64},
    {"tenant_forbid_wpc", "ini_list_tenant_forbid_wpc", 4},
    {"hint", "ini_list_hint", 55},
};

template <class T, size_t N> bool contains(const T (&a)[N], std::string_view v)
{
    for (const auto &x : a) {
        if (v == x) {
            return true;
        }
    }
    return false;
}

bool parse_bound(std::string_view s, int32_t &out)
{
    if (s == "none") {
        out = -2;
        return true;
    }
    return parse_int32(s, out);
}

// A strict u32 or i32 decimal default of an integer row.
bool parse_int_default(std::string_view s, uint32_t &out)
{
    if (s.empty() || s.size() > 11) {
        return false;
    }
    bool neg = s[0] == '-';
    std::string_view d = neg ? s.substr(1) : s;
    if (d.empty()) {
        return false;
    }
    int64_t v = 0;
    for (char c : d) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (neg) {
        v = -v;
    }
    if (v < INT32_MIN || v > int64_t(UINT32_MAX)) {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_double(std::string_view s, double &out)
{
    if (s.empty()) {
        return false;
    }
    std::string t(s);
    char *end = nullptr;
    errno = 0;
    out = strtod(t.c_str(), &end);
    return errno == 0 && end == t.c_str() + t.size();
}

bool plain_text(std::string_view s)
{
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view s)
{
    std::string r(s);
    for (char &c : r) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return r;
}

struct Data {
    std::vector<Row> rows;
    std::map<std::string, size_t> by_name;
    std::vector<size_t> options;
    std::map<std::string, std::vector<size_t>> lists;
    std::vector<Check> checks;
    std::vector<Desc> descs;
};

// A C string literal of exactly these bytes, each byte outside printable
// ASCII escaped.
std::string c_literal(const std::string &s)
{
    std::string out;
    put_literal(out, s, false);
    return out;
}

void parse_row(const std::vector<std::string_view> &f, size_t line_no, Errors &err, Data &d)
{
    if (f.size() != 15) {
        err.at(line_no, "a row needs 15 fields, found " + std::to_string(f.size()));
        d.rows.emplace_back();
        return;
    }
    Row r;
    r.line = line_no;
    int32_t index;
    if (!parse_int32(f[1], index) || index != int32_t(d.rows.size())) {
        err.at(line_no, "row index " + std::string(f[1]) + " where the next row is " +
                            std::to_string(d.rows.size()));
    }
    r.name = f[2];
    for (char c : r.name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            err.at(line_no, "name \"" + r.name + "\" is not upper case with underscores");
            break;
        }
    }
    if (f[3].size() != 1 || std::string_view("ids").find(f[3][0]) == std::string_view::npos) {
        err.at(line_no, "type must be i, d or s");
    } else {
        r.type = f[3][0];
    }
    int32_t v[5];
    const char *what[5] = {"kind", "class", "flag", "sync mask", "in-file flag"};
    for (int k = 0; k < 5; ++k) {
        if (!parse_int32(f[4 + k], v[k])) {
            err.at(line_no, std::string(what[k]) + " is not a number");
            v[k] = 0;
        }
    }
    r.kind = v[0];
    r.cls = v[1];
    r.flag = v[2];
    r.sync = v[3];
    r.infile = v[4];
    if (r.kind < 0 || r.kind > 4 || r.kind == 3) {
        err.at(line_no, "kind must be 0, 1, 2 or 4");
    }
    if (r.cls < 0 || r.cls > 30) {
        err.at(line_no, "class must be 0 to 30");
    }
    if (r.flag < 0 || r.flag > 2) {
        err.at(line_no, "flag must be 0, 1 or 2");
    }
    if (r.sync != 0 && r.sync != 1 && r.sync != 4 && r.sync != 7) {
        err.at(line_no, "sync mask must be 0, 1, 4 or 7");
    }
    if (r.infile < 0 || r.infile > 2) {
        err.at(line_no, "in-file flag must be 0, 1 or 2");
    }
    if (!parse_bound(f[9], r.min) || !parse_bound(f[10], r.max)) {
        err.at(line_no, "minimum and maximum must be 32-bit integers or \"none\"");
    }
    r.dflt = f[11];
    if (!f[12].empty()) {
        int32_t cap;
        if (f[12] == "long") {
            r.cap = -1;
        } else if (parse_int32(f[12], cap) && cap > 1) {
            r.cap = cap;
        } else {
            err.at(line_no, "capacity must be a number above 1 or \"long\"");
        }
    }
    r.alias = f[13];
    r.comment = f[14];
    if (r.comment.empty() || !plain_text(r.comment)) {
        err.at(line_no, "comment must be printable ASCII without '%', '\"' or '\\'");
    }
    if (!plain_text(r.dflt)) {
        err.at(line_no, "default must be printable ASCII without '%', '\"' or '\\'");
    }
    if (!r.name.empty()) {
        if (!d.by_name.emplace(r.name, d.rows.size()).second) {
            err.at(line_no, "name " + r.name + " is given twice");
        }
    }
    d.rows.push_back(std::move(r));
}

size_t find_name(const Data &d, std::string_view name, size_t line_no, Errors &err)
{
    auto it = d.by_name.find(std::string(name));
    if (it == d.by_name.end()) {
        err.at(line_no, "unknown parameter " + std::string(name));
        return SIZE_MAX;
    }
    return it->second;
}

void parse(const std::string &text, Errors &err, Data &d)
{
    // Without the converter every description is refused below.
    gen::Converter gb("GB18030", "UTF-8");
    gen::Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        const size_t line_no = lines.number();
        std::vector<std::string_view> f = split(line, '\t');
        if (f[0] == "row") {
            parse_row(f, line_no, err, d);
        } else if (f[0] == "option" && f.size() == 2) {
            size_t i = find_name(d, f[1], line_no, err);
            if (i != SIZE_MAX) {
                d.options.push_back(i);
            }
        } else if (f[0] == "list" && f.size() == 3) {
            bool known = false;
            for (const ListSpec &l : kLists) {
                known = known || f[1] == l.key;
            }
            if (!known) {
                err.at(line_no, "unknown list " + std::string(f[1]));
                continue;
            }
            size_t i = find_name(d, f[2], line_no, err);
            if (i != SIZE_MAX) {
                d.lists[std::string(f[1])].push_back(i);
            }
        } else if (f[0] == "desc" && f.size() == 5) {
            Desc ds;
            ds.name = f[1];
            ds.en = f[4];
            find_name(d, f[1], line_no, err);
            if (ds.en.empty() || f[2].empty() || f[3].empty()) {
                err.at(line_no, "a description needs three texts");
            }
            for (unsigned char c : ds.en) {
                if (c < 0x20 || c >= 0x7F) {
                    err.at(line_no, "English description must be printable ASCII");
                    break;
                }
            }
            if (!gb.convert(std::string(f[2]), ds.zh_gb) ||
                !gb.convert(std::string(f[3]), ds.tw_gb)) {
                err.at(line_no, "Chinese description is not UTF-8 with a GB18030 form");
            }
            d.descs.push_back(std::move(ds));
        } else if (f[0] == "check" && f.size() == 4) {
            Check c;
            c.name = f[1];
            c.type = f[2].size() == 1 ? f[2][0] : '?';
            size_t i = find_name(d, f[1], line_no, err);
            if (!parse_int32(f[3], c.code) || c.code > 0) {
                err.at(line_no, "check code must be 0 or a negative error code");
            }
            if (i != SIZE_MAX && c.type != d.rows[i].type) {
                err.at(line_no, "check type differs from the row's type");
            }
            d.checks.push_back(c);
        } else {
            err.at(line_no, "unknown line \"" + std::string(f[0]) + "\" or wrong field count");
        }
    }
}

void check_table(Data &d, Errors &err)
{
    if (d.rows.size() != kRows) {
        err.file("the table has " + std::to_string(d.rows.size()) + " rows, needs " +
                 std::to_string(kRows));
        return;
    }
    std::set<int> text(std::begin(kTextIndexes), std::end(kTextIndexes));
    std::set<int> dbl(std::begin(kDoubleIndexes), std::end(kDoubleIndexes));
    int kinds[5] = {}, classes[31] = {};
    for (size_t i = 0; i < kRows; ++i) {
        Row &r = d.rows[i];
        char want = text.count(int(i)) ? 's' : dbl.count(int(i)) ? 'd' : 'i';
        if (r.type != want) {
            err.at(r.line, std::string("row ") + std::to_string(i) + " must be of type " + want);
        }
        if (r.kind >= 0 && r.kind <= 4) {
            ++kinds[r.kind];
        }
        if (r.cls >= 0 && r.cls <= 30) {
            ++classes[r.cls];
        }
        if (r.name.empty() != (i == 693)) {
            err.at(r.line, i == 693 ? "row 693 has no parameter" : "a row needs a name");
        }
        if (i == 693 && (r.kind != 0 || r.flag != 1 || r.infile != 0 || r.sync != 0)) {
            err.at(r.line, "row 693 must be kind 0, flag 1, in-file 0, sync mask 0");
        }
        if (contains(kKeys, r.name) &&
            (r.kind != 0 || r.cls != 28 || r.flag != 1 || r.infile != 0 || r.sync != 0)) {
            err.at(r.line, "key row " + r.name +
                               " must be kind 0, class 28, flag 1, in-file 0, sync mask 0");
        }
        // Slots: text rows carry a capacity, an alias shares its partner's.
        if (!r.alias.empty()) {
            bool pair = false;
            for (auto &a : kAliases) {
                pair = pair || (r.alias == a.first && r.name == a.second);
            }
            auto it = d.by_name.find(r.alias);
            if (!pair || it == d.by_name.end() || it->second >= i) {
                err.at(r.line, r.name + " may not share the slot of " + r.alias);
            } else if (d.rows[it->second].type != r.type || r.cap != 0) {
                err.at(r.line, "an alias has its partner's type and no capacity of its own");
            } else {
                r.member = d.rows[it->second].member;
            }
        } else {
            bool must = false;
            for (auto &a : kAliases) {
                must = must || r.name == a.second;
            }
            if (must) {
                err.at(r.line, r.name + " must share the slot of its older name");
            }
            r.member = r.name.empty() ? "unused_" + std::to_string(i) : lower(r.name);
            if (r.type == 's' && r.cap == 0) {
                err.at(r.line, "a text row needs a capacity");
            }
            if (r.type != 's' && r.cap != 0) {
                err.at(r.line, "only text rows have a capacity");
            }
            if ((r.cap == -1) != contains(kGrowing, r.name)) {
                err.at(r.line, "exactly the five growing texts have capacity \"long\"");
            }
        }
        // Defaults.
        if (r.type == 'i') {
            uint32_t v;
            if (!parse_int_default(r.dflt, v)) {
                err.at(r.line, "integer default must be a 32-bit decimal number");
            } else if ((v < uint32_t(r.min) || v > uint32_t(r.max)) &&
                       !contains(kOutOfRangeDefaults, r.name)) {
                err.at(r.line, "default " + r.dflt + " lies outside the row's range");
            }
        } else if (r.type == 'd') {
            double v;
            if (!parse_double(r.dflt, v)) {
                err.at(r.line, "double default must be a number");
            } else if (v < double(uint32_t(r.min)) || v > double(uint32_t(r.max))) {
                err.at(r.line, "default " + r.dflt + " lies outside the row's range");
            }
        } else if (r.cap > 0 && r.dflt.size() + 1 > size_t(r.cap)) {
            err.at(r.line, "text default does not fit the slot");
        } else if (r.cap == -1 && r.dflt.size() >= 512) {
            err.at(r.line, "text default does not fit the inline buffer");
        }
    }
    for (int k = 0; k < 5; ++k) {
        if (kinds[k] != kKindCount[k]) {
            err.file("kind " + std::to_string(k) + " has " + std::to_string(kinds[k]) +
                     " rows, needs " + std::to_string(kKindCount[k]));
        }
    }
    for (int c = 0; c < 31; ++c) {
        if (classes[c] != kClassCount[c]) {
            err.file("class " + std::to_string(c) + " has " + std::to_string(classes[c]) +
                     " rows, needs " + std::to_string(kClassCount[c]));
        }
    }
    for (size_t i = 86; i <= 268; ++i) {
        int c = d.rows[i].cls;
        if (c != 4 && c != 5 && c != 6) {
            err.at(d.rows[i].line, "rows 86 to 268 belong to the query, select-rate or cpu class");
        }
    }
    for (const Pin &p : kPins) {
        const Row &r = d.rows[size_t(p.index)];
        if (r.name != p.name || r.type != p.type || r.kind != p.kind || r.cls != p.cls ||
            r.min != int32_t(p.min) || r.max != int32_t(p.max) || r.dflt != p.dflt ||
            r.infile != p.infile || r.flag != p.flag) {
            err.at(r.line, std::string("row ") + std::to_string(p.index) + " must read " + p.name +
                               " with the columns other parts quote");
        }
    }
    for (auto &q : kQuotedIndexes) {
        if (d.rows[size_t(q.first)].name != q.second) {
            err.at(d.rows[size_t(q.first)].line,
                   std::string("row ") + std::to_string(q.first) + " must be " + q.second);
        }
    }
    for (const RangePin &p : kRangePins) {
        auto it = d.by_name.find(p.name);
        if (it == d.by_name.end() || d.rows[it->second].min != p.min ||
            d.rows[it->second].max != p.max) {
            err.file(std::string(p.name) + " must range from " + std::to_string(p.min) + " to " +
                     std::to_string(p.max));
        }
    }
    if (d.options.size() != 28) {
        err.file("the option list has " + std::to_string(d.options.size()) + " rows, needs 28");
    }
    for (const ListSpec &l : kLists) {
        size_t n = d.lists[l.key].size();
        if (n != l.count) {
            err.file(std::string("list ") + l.key + " has " + std::to_string(n) +
                     " members, needs " + std::to_string(l.count));
        }
    }
    if (d.descs.size() != 129) {
        err.file("the description table has " + std::to_string(d.descs.size()) +
                 " rows, needs 129");
    }
    std::set<std::string> described;
    for (const Desc &ds : d.descs) {
        if (!described.insert(ds.name).second) {
            err.file("parameter " + ds.name + " is described twice");
        }
    }
    if (d.checks.size() != 57) {
        err.file("the consistency table has " + std::to_string(d.checks.size()) +
                 " rows, needs 57");
    }
}

std::string pad(std::string s, size_t n)
{
    while (s.size() < n) {
        s += ' ';
    }
    return s;
}

// The line the file writer prints: the name padded, the value and the
// comment. A maximum beyond the signed range writes unsigned, so that a
// value above 2,147,483,647 does not come back negative.
std::string write_format(const Row &r)
{
    const char *conv = r.type == 's'               ? "%s"
                       : r.type == 'd'             ? "%lf"
                       : (r.max < 0 && r.min >= 0) ? "%u"
                                                   : "%d";
    return pad(r.name, 32) + "= " + conv + "\\t\\t#" + r.comment + "\\n";
}

std::string render_idx(const Data &d)
{
    std::string o;
    o += "/* Generated by tools/gen_initab from src/cfg_dll/ini/ini_table.tsv. Do not edit:\n"
         " * change the data file and regenerate (target gen_initab_update).\n"
         " *\n"
         " * Row indexes of the server parameter table. Every module names a parameter\n"
         " * by its index; these constants keep the names and the table in step. */\n"
         "/* clang-format off */\n"
         "#ifndef WV_INI_IDX_H\n#define WV_INI_IDX_H\n\n"
         "enum {\n";
    for (size_t i = 0; i < d.rows.size(); ++i) {
        if (!d.rows[i].name.empty()) {
            o += "    WVINI_IDX_" + d.rows[i].name + " = " + std::to_string(i) + ",\n";
        }
    }
    o += "    WVINI_ROW_COUNT = " + std::to_string(d.rows.size()) +
         "\n};\n\n#endif /* WV_INI_IDX_H */\n";
    return o;
}

std::string render_slots(const Data &d)
{
    std::string o;
    o += "// Generated by tools/gen_initab from src/cfg_dll/ini/ini_table.tsv. Do not edit:\n"
         "// change the data file and regenerate (target gen_initab_update).\n"
         "//\n"
         "// The parameter slots at the head of a value record: INSTANCE_NAME first, then\n"
         "// the other texts, the references of the growing texts, the doubles, the\n"
         "// integers and the growing texts' inline buffers.\n"
         "// clang-format off\n"
         "#pragma once\n\n#include <stdint.h>\n\n"
         "struct ini_slots {\n";
    const Row &first = d.rows[9];
    o += "    char " + first.member + "[" + std::to_string(first.cap) + "];\n";
    auto own = [](const Row &r) { return r.alias.empty(); };
    for (size_t i = 0; i < d.rows.size(); ++i) {
        const Row &r = d.rows[i];
        if (i != 9 && own(r) && r.type == 's' && r.cap > 0) {
            o += "    char " + r.member + "[" + std::to_string(r.cap) + "];\n";
        }
    }
    for (const Row &r : d.rows) {
        if (own(r) && r.cap == -1) {
            o += "    char *" + r.member + ";\n";
        }
    }
    for (const Row &r : d.rows) {
        if (own(r) && r.type == 'd') {
            o += "    double " + r.member + ";\n";
        }
    }
    for (const Row &r : d.rows) {
        if (own(r) && r.type == 'i') {
            o += "    uint32_t " + r.member + ";\n";
        }
    }
    for (const Row &r : d.rows) {
        if (own(r) && r.cap == -1) {
            o += "    char " + r.member + "_buf[512];\n";
        }
    }
    o += "};\n";
    return o;
}

std::string render_table(const Data &d)
{
    std::string o;
    o += "// Generated by tools/gen_initab from src/cfg_dll/ini/ini_table.tsv. Do not edit:\n"
         "// change the data file and regenerate (target gen_initab_update).\n"
         "// clang-format off\n"
         "#include <stddef.h>\n\n"
         "#include \"cfg_dll/ini/ini_internal.h\"\n\n"
         "#define SLOT(rec, m) static_cast<void *>(&(rec).p.m)\n\n"
         "// Writable: a reader sets in-file flags and lowers one maximum.\n"
         "wvini_alterable wvini_alter_array_1[WVINI_ROW_COUNT] = {\n";
    for (const Row &r : d.rows) {
        o += "    {" + std::to_string(r.kind) + ", " + std::to_string(r.cls) + ", " +
             std::to_string(r.flag) + ", " + std::to_string(r.sync) + ", \"" + r.name + "\", " +
             std::to_string(r.infile) + ", SLOT(global_ini_info, " + r.member +
             "), SLOT(temp_ini_info, " + r.member + "), SLOT(default_ini_info, " + r.member +
             "), " + std::to_string(r.max) + ", " + std::to_string(r.min) +
             ", offsetof(ini_slots, " + r.member + "), \"" + r.comment + "\", \"" +
             (r.name.empty() ? std::string() : write_format(r)) + "\"},\n";
    }
    o += "};\n\n";
    // The getters' own copy of the offsets: a dense array inside the
    // library, read without going through the exported table.
    o += "const uint32_t ini_slot_offset[WVINI_ROW_COUNT] = {\n";
    for (const Row &r : d.rows) {
        o += "    offsetof(ini_slots, " + r.member + "),\n";
    }
    o += "};\n\n";
    o += "const uint8_t ini_para_type[WVINI_ROW_COUNT] = {";
    for (size_t i = 0; i < d.rows.size(); ++i) {
        o += (i % 32 == 0) ? "\n    " : " ";
        o += d.rows[i].type == 's' ? "2," : d.rows[i].type == 'd' ? "1," : "0,";
    }
    o += "\n};\n\n";
    o += "const uint16_t ini_text_cap[WVINI_ROW_COUNT] = {";
    for (size_t i = 0; i < d.rows.size(); ++i) {
        const Row &r = d.rows[i];
        int cap = r.alias.empty() ? r.cap : d.rows[d.by_name.at(r.alias)].cap;
        o += (i % 16 == 0) ? "\n    " : " ";
        o += std::to_string(cap > 0 ? cap : 0) + ",";
    }
    o += "\n};\n\n";
    o += "const uint32_t ini_default_int[WVINI_ROW_COUNT] = {";
    for (size_t i = 0; i < d.rows.size(); ++i) {
        uint32_t v = 0;
        if (d.rows[i].type == 'i') {
            parse_int_default(d.rows[i].dflt, v);
        }
        o += (i % 8 == 0) ? "\n    " : " ";
        o += std::to_string(v) + "u,";
    }
    o += "\n};\n\n";
    std::string dbl, txt;
    size_t nd = 0, nt = 0;
    for (size_t i = 0; i < d.rows.size(); ++i) {
        const Row &r = d.rows[i];
        if (!r.alias.empty()) {
            continue;
        }
        if (r.type == 'd') {
            dbl += "    {" + std::to_string(i) + ", " + r.dflt + "},\n";
            ++nd;
        } else if (r.type == 's' && !r.dflt.empty()) {
            txt += "    {" + std::to_string(i) + ", \"" + r.dflt + "\"},\n";
            ++nt;
        }
    }
    o += "const ini_default_double ini_default_doubles[" + std::to_string(nd) + "] = {\n" + dbl +
         "};\nconst size_t ini_default_double_count = " + std::to_string(nd) + ";\n\n";
    o += "const ini_default_text ini_default_texts[" + std::to_string(nt) + "] = {\n" + txt +
         "};\nconst size_t ini_default_text_count = " + std::to_string(nt) + ";\n\n";
    o += "const wvini_option_para wvini_option_paras[28] = {\n";
    for (size_t i : d.options) {
        o += "    {" + std::to_string(i) + ", " + (d.rows[i].type == 's' ? "2" : "0") + "},\n";
    }
    o += "};\n";
    for (const ListSpec &l : kLists) {
        o += "\nconst uint16_t " + std::string(l.array) + "[" + std::to_string(l.count) + "] = {";
        const std::vector<size_t> &m = d.lists.at(l.key);
        for (size_t k = 0; k < m.size(); ++k) {
            o += (k % 10 == 0) ? "\n    " : " ";
            o += std::to_string(m[k]) + ",";
        }
        o += "\n};\n";
    }
    o += "\nconst wvini_desc wvini_desc_array[129] = {\n";
    for (const Desc &ds : d.descs) {
        o += "    {" + c_literal(ds.name) + ",\n     " + c_literal(ds.zh_gb) + ",\n     " +
             c_literal(ds.tw_gb) + ",\n     " + c_literal(ds.en) + "},\n";
    }
    o += "};\n";
    o += "\nconst mpp_wvini_check mpp_wvini_check_arr[57] = {\n";
    for (const Check &c : d.checks) {
        o += "    {" + std::to_string(d.by_name.at(c.name)) + ", " +
             (c.type == 's'   ? "2"
              : c.type == 'd' ? "1"
                              : "0") +
             ", " + std::to_string(c.code) + "},\n";
    }
    o += "};\n";
    return o;
}

// ---- The key table of the other configuration files --------------------------------

constexpr size_t kOtherRows = 300;

struct OtherRow {
    size_t line = 0;
    std::string name;
    char type = 'i';
    long long min = 0, max = 0;
    std::string fmt; // as escaped in the data file
};

bool parse_ll(std::string_view s, long long &out)
{
    if (s.empty() || s.size() > 19) {
        return false;
    }
    unsigned long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 9223372036854775807ull) {
        return false;
    }
    out = static_cast<long long>(v);
    return true;
}

// The line with its escapes undone: exactly one conversion, of the type's kind.
bool check_fmt(const OtherRow &r, std::string &why)
{
    std::string plain;
    for (size_t i = 0; i < r.fmt.size(); ++i) {
        if (r.fmt[i] == '\\' && i + 1 < r.fmt.size() &&
            (r.fmt[i + 1] == 't' || r.fmt[i + 1] == 'n')) {
            plain += r.fmt[i + 1] == 't' ? '\t' : '\n';
            ++i;
        } else if (r.fmt[i] == '\\' || r.fmt[i] == '"') {
            why = "a backslash or quote other than \\t and \\n";
            return false;
        } else {
            plain += r.fmt[i];
        }
    }
    size_t pct = plain.find('%');
    if (pct == std::string::npos || plain.find('%', pct + 1) != std::string::npos) {
        why = "not exactly one conversion";
        return false;
    }
    std::string conv = plain.substr(pct, plain[pct + 1] == 'l' ? 4 : 2);
    bool ok = r.type == 's' ? conv == "%s" : (conv == "%d" || conv == "%u" || conv == "%lld");
    if (!ok) {
        why = "conversion " + conv + " does not fit the key's type";
        return false;
    }
    if (plain.compare(0, 1 + r.name.size(), "\t" + r.name) != 0 || plain.back() != '\n') {
        why = "the line is not a tab, the key's name ... and a newline";
        return false;
    }
    return true;
}

std::string render_other(const std::vector<OtherRow> &rows)
{
    std::string o =
        "// Generated by tools/gen_initab --other from src/cfg_dll/ini/other_table.tsv.\n"
        "// Do not edit: change the data file and regenerate (target\n"
        "// gen_initab_update).\n"
        "// clang-format off\n"
        "#include \"wv/ini_other.h\"\n\n"
        "const other_ini_info other_ini_alter_array[OTHER_INI_ROW_COUNT] = {\n";
    for (const OtherRow &r : rows) {
        o += "    {\"" + r.name + "\", " + (r.type == 's' ? "1" : "0") + ", " +
             std::to_string(r.max) + "LL, " + std::to_string(r.min) + "LL, \"" + r.fmt + "\"},\n";
    }
    o += "};\n";
    return o;
}

int main_other(const char *in, const char *out)
{
    std::string data;
    if (!gen::read_input("gen_initab", in, data)) {
        return 2;
    }
    Errors err("gen_initab", in);
    std::vector<OtherRow> rows;
    std::set<std::string> names;
    size_t line_no = 0, pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos) {
            end = data.size();
        }
        std::string_view line(data.data() + pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string_view> f = split(line, '\t');
        if (f.size() != 8 || f[0] != "row") {
            err.at(line_no, "a row has 8 fields: row index name type min max file fmt");
            continue;
        }
        OtherRow r;
        r.line = line_no;
        r.name = std::string(f[2]);
        r.type = f[3].size() == 1 ? f[3][0] : '?';
        r.fmt = std::string(f[7]);
        long long index = 0;
        if (!parse_ll(f[1], index) || size_t(index) != rows.size()) {
            err.at(line_no, "rows are numbered from 0 in order");
        }
        if (r.name.empty() || r.name.size() > 40 || !names.insert(r.name).second) {
            err.at(line_no, "a key name is 1 to 40 characters and given once");
        }
        if (r.type != 'i' && r.type != 's') {
            err.at(line_no, "type is i or s");
        }
        if (!parse_ll(f[4], r.min) || !parse_ll(f[5], r.max) || r.min > r.max ||
            (r.type == 's' && (r.min != 0 || r.max != 0))) {
            err.at(line_no, "min and max: 0 <= min <= max; 0 and 0 for a text");
        }
        std::string why;
        if (!check_fmt(r, why)) {
            err.at(line_no, "fmt: " + why);
        }
        rows.push_back(r);
    }
    if (err.count() == 0 && rows.size() != kOtherRows) {
        err.file("the table has " + std::to_string(kOtherRows) + " rows");
    }
    if (err.count() > 0) {
        fprintf(stderr, "gen_initab: %d fault(s); nothing written\n", err.count());
        return 1;
    }
    return gen::write_output("gen_initab", out, render_other(rows)) ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--other") == 0) {
        return main_other(argv[2], argv[3]);
    }
    if (argc != 5) {
        fprintf(stderr,
                "usage: gen_initab <ini_table.tsv> <ini_idx.h> <ini_slots.h> <ini_table.cpp>\n"
                "       gen_initab --other <other_table.tsv> <other_table.cpp>\n");
        return 2;
    }
    std::string data;
    if (!gen::read_input("gen_initab", argv[1], data)) {
        return 2;
    }
    Errors err("gen_initab", argv[1]);
    Data d;
    parse(data, err, d);
    if (err.count() == 0) {
        check_table(d, err);
    }
    if (err.count() > 0) {
        err.summary("nothing written");
        return 1;
    }
    if (!write_file(argv[2], render_idx(d)) || !write_file(argv[3], render_slots(d)) ||
        !write_file(argv[4], render_table(d))) {
        fprintf(stderr, "gen_initab: cannot write the output: %s\n", strerror(errno));
        return 2;
    }
    return 0;
}
