// The parameter file reader: line reader and decoders, the built-in defaults,
// the rules that admit each value, the steps after the file and the
// validation after loading.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/utsname.h>

#include <string>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/mbs_pad.h"
#include "wv/mem_heap.h"
#include "wv/os_file.h"
#include "wv/os_mem.h"
#include "wv/utl_check.h"
#include "wv/utl_path.h"
#include "wv/utl_str.h"
#include "wv/wverr.h"
#include "wv/wvtime_fmt.h"

// Loads the server's parameter file into a settings record and then adjusts and checks the loaded
// values. A read first resets the record to built-in defaults and loads the whole file into one
// buffer. It then splits the buffer into lines, decodes each name=value pair and finds the row
// index for the name. Each value goes to an integer, double or text rule that clamps, replaces or
// rejects it and stores it either in the row's current slot or in its file slot. For the global
// record, derived values, path checks and cross-parameter fixes run after the file. ini_read_info
// then runs the subsystem inits and ini_info_valid. global_sysinfo_load, when non-zero, makes rows
// for which ini_is_secini holds keep their values through the defaults, and file lines naming them
// are skipped.
int32_t global_sysinfo_load;

namespace
{

// Size of each of the three buffers (line, name, value) the reader allocates in one block; the
// line reader is given kLine - 1 so its terminator fits, and decoded names must stay below it.
constexpr size_t kLine = 4096;

// Indexes whose in-file flag a reader raised from 0 to 1.
uint16_t infile_marks[WVINI_ROW_COUNT];
// Number of used entries in infile_marks; ini_set_infile_value lowers each listed flag and resets
// this to 0.
uint32_t infile_mark_count;

bool blank(char c)
{
    // Only space and tab count; line ends are handled by the line reader and decoders.
    return c == ' ' || c == '\t';
}

// Every message reaches stderr, but only a non-zero level also goes to the error log, so level-0
// reports are console-only.
void default_report(int32_t level, const char *text)
{
    aq_fprintf_inner(stderr, "%s", text);
    if (level != 0) {
        elog_report_ex(level, "%s", text);
    }
}

void report(int32_t level, const char *fmt, ...) WV_PRINTF(2, 3);

// Formats into a 1024-byte buffer, so longer messages are cut by vsnprintf, then hands the text to
// the replaceable ini_reader_report hook.
void report(int32_t level, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    ini_reader_report(level, text);
}

// The slot of a row in a record of the layout.
char *text_slot(wvini_info *rec, uint32_t index)
{
    return static_cast<char *>(ini_slot(rec, index));
}

// Stores a text into the record; nothing longer than the slot.
void put_text(wvini_info *rec, uint32_t index, const char *text, size_t len)
{
    // Long texts in the global or temp record go through the long-string setter (second argument 1
    // for temp); in other records the text is copied into a std::string first, because text need
    // not be NUL-terminated at len.
    if (ini_is_long_text(index)) {
        if (rec == &global_ini_info || rec == &temp_ini_info) {
            ini_set_long_str_value(index, rec == &temp_ini_info ? 1 : 0, text, uint32_t(len));
        } else if (len < 512) {
            // Any other record keeps the inline buffer only.
            std::string copy(text, len);
            ini_set_ini_info_value_string(nullptr, rec, index, copy.c_str());
        }
        return;
    }
    // The slot must also hold the terminator: with a cap of 8, at most 7 characters fit. A longer
    // text is dropped silently and the slot keeps its previous value.
    if (len >= ini_text_cap[index]) {
        return;
    }
    char *slot = text_slot(rec, index);
    memcpy(slot, text, len);
    slot[len] = '\0';
}

void put_text(wvini_info *rec, uint32_t index, const std::string &s)
{
    put_text(rec, index, s.data(), s.size());
}

// Stored and cut: one trailing '/' removed.
void put_path(wvini_info *rec, uint32_t index, const char *text, size_t len)
{
    // The len > 1 test keeps the root "/" intact; "/data/" becomes "/data", and "/data//" keeps
    // one slash.
    if (len > 1 && text[len - 1] == '/') {
        --len;
    }
    put_text(rec, index, text, len);
}

std::string dir_of(const char *path)
{
    // Returns everything before the last slash: "/a/b/wv.ctl" gives "/a/b", "/wv.ctl" gives "" and
    // a name without a slash gives "".
    const char *slash = strrchr(path, '/');
    return slash == nullptr ? std::string() : std::string(path, size_t(slash - path));
}

std::string last_component(const char *path)
{
    // Returns what follows the last slash: "/a/b" gives "b", a trailing slash gives "" and a name
    // without a slash is returned whole.
    const char *slash = strrchr(path, '/');
    return slash == nullptr ? std::string(path) : std::string(slash + 1);
}

bool kernel_below_2_6(void)
{
    struct utsname u;
    // If uname fails, the kernel is treated as not below 2.6, so DIRECT_IO is left as read.
    if (uname(&u) != 0) {
        return false;
    }
    // Compares the first six bytes of the release text byte by byte, including the terminator of
    // "2.6.0"; for example "2.4.20" sorts below because '4' < '6'.
    return memcmp(u.release, "2.6.0", 6) < 0;
}

// Signed for the one row with a negative minimum, unsigned for every other.
bool in_range(uint32_t index, uint32_t v)
{
    // Row limits are compared as signed numbers only for TIME_ZONE, whose stored bits hold a
    // negative value such as -480; every other row compares its limits as unsigned.
    const wvini_alterable &row = wvini_alter_array_1[index];
    if (index == WVINI_IDX_TIME_ZONE) {
        int32_t s = static_cast<int32_t>(v);
        return s >= row.min && s <= row.max;
    }
    return v >= uint32_t(row.min) && v <= uint32_t(row.max);
}

// State for one read: to_file selects each row's file slot instead of its current slot, wpc_mode
// picks the mode-specific defaults, and the three seen flags record which CLOB length rows the
// file named, for after_file.
struct ReadState {
    sess_ctx *sess;
    wvini_info *rec;
    bool to_file;
    uint32_t wpc_mode;
    bool seen_ifun = false, seen_like = false, seen_calc = false;
};

void mark_row(uint32_t index)
{
    wvini_alterable &row = wvini_alter_array_1[index];
    // A row is appended to infile_marks only on its 0-to-1 change, so each row is listed at most
    // once until ini_set_infile_value clears the flags.
    if (row.in_file == 0) {
        row.in_file = 1;
        infile_marks[infile_mark_count++] = static_cast<uint16_t>(index);
    }
}

void mark_in_file(ReadState &st, uint32_t index)
{
    // In-file flags are raised only when the read fills the file slots.
    if (st.to_file) {
        mark_row(index);
    }
}

void store_int(ReadState &st, uint32_t index, uint32_t v)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    // The store is a relaxed atomic write of the whole 32-bit value. A read into current values
    // also copies REDOS_ENABLE_SELECT into its file slot, so both slots of that row agree.
    void *slot = st.to_file ? row.file : row.cur;
    __atomic_store_n(static_cast<uint32_t *>(slot), v, __ATOMIC_RELAXED);
    if (!st.to_file && index == WVINI_IDX_REDOS_ENABLE_SELECT) {
        __atomic_store_n(static_cast<uint32_t *>(row.file), v, __ATOMIC_RELAXED);
    }
}

// The default a rejected value takes: the one the reader started from.
uint32_t builtin_default(const ReadState &st, uint32_t index)
{
    // Under a WPC mode PARALLEL_POLICY starts from 1, the same value ini_set_default_value_low
    // gives it, so a rejected value falls back to what the record already held.
    if (index == WVINI_IDX_PARALLEL_POLICY && st.wpc_mode != 0) {
        return 1;
    }
    return ini_default_int[index];
}

int32_t apply_int(ReadState &st, uint32_t index, const char *name, const char *value)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    // Beyond 32 bits is above any maximum, not a wrapped small number.
    unsigned long wide = strtoul(value, nullptr, 0);
    uint32_t v = wide > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wide);
    if (index == WVINI_IDX_TIME_ZONE) {
        // TIME_ZONE is parsed signed, so "-480" keeps its sign in the stored bits.
        v = static_cast<uint32_t>(static_cast<int32_t>(strtol(value, nullptr, 0)));
    }
    // ISOLATION_LEVEL takes only 0, 1 or 3; any other value ends the whole read with -3503 through
    // apply_line and the read loop.
    if (index == WVINI_IDX_ISOLATION_LEVEL && v != 0 && v != 1 && v != 3) {
        report(0, "Read ini error: name:%s value:%d\n", name, int32_t(v));
        return -3503;
    }
    const char *word = nullptr;
    // A row limited to 0..1 is a switch; an out-of-range switch value takes the default instead of
    // being clamped.
    bool is_switch = row.min == 0 && row.max == 1;
    // A negative decimal text takes the row minimum for every row but TIME_ZONE, before the range
    // test.
    if (index != WVINI_IDX_TIME_ZONE && strtoll(value, nullptr, 10) < 0) {
        v = uint32_t(row.min);
        word = "min";
    } else if (!in_range(index, v)) {
        // Out-of-range cases, with a row of 1..100 as an example: "0" takes the default and
        // reports "default", "500" becomes 100 and reports "max", and a switch row given 5 takes
        // the default. A zero on a row that ini_maybe_zero lists also takes the default, without a
        // report.
        if (index == WVINI_IDX_PTX_ROLLBACK && v >= 10000 && v <= 11000) {
            // Values the host gives a meaning of its own: kept as written.
        } else if (v == 0 && ini_maybe_zero(index, 0)) {
            v = builtin_default(st, index);
        } else if (v == 0 || is_switch) {
            v = builtin_default(st, index);
            word = "default";
        } else if (index == WVINI_IDX_TIME_ZONE ? int32_t(v) > row.max : v > uint32_t(row.max)) {
            v = uint32_t(row.max);
            word = "max";
        } else {
            v = uint32_t(row.min);
            word = "min";
        }
    } else if (index == WVINI_IDX_PARALLEL_POLICY) {
        // An in-range PARALLEL_POLICY with both low bits set (3, 7, ...) takes the default. When
        // current values are read, a value whose low three bits are 100 gets bit 0 added, so 4
        // becomes 5 and 12 becomes 13.
        if ((v & 3u) == 3u) {
            v = builtin_default(st, index);
            word = "default";
        } else if (!st.to_file && (v & 7u) == 4u) {
            v |= 1u;
        }
    }
    // Replacements are reported only when current values are read; file-slot reads stay quiet.
    if (word != nullptr && !st.to_file) {
        report(ELOG_ERROR, "Global parameter value of %s is illegal, use %s value!\n", name, word);
    }
    // These overrides come after the report, so a forced value is never reported: DIRECT_IO is off
    // on kernels below 2.6, RS_CAN_CACHE is off in any WPC mode, and RS_BDTA_FLAG is either 2 or
    // 0.
    if (index == WVINI_IDX_DIRECT_IO && kernel_below_2_6()) {
        v = 0;
    } else if (index == WVINI_IDX_RS_CAN_CACHE && st.wpc_mode != 0) {
        v = 0;
    } else if (index == WVINI_IDX_RS_BDTA_FLAG && v != 2) {
        v = 0;
    }
    store_int(st, index, v);
    st.seen_ifun = st.seen_ifun || index == WVINI_IDX_CLOB_MAX_IFUN_LEN;
    st.seen_like = st.seen_like || index == WVINI_IDX_CLOB_LIKE_MAX_LEN;
    st.seen_calc = st.seen_calc || index == WVINI_IDX_CLOB_MAX_CALC_LEN;
    return 0;
}

void apply_double(ReadState &st, uint32_t index, const char *value)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    // The limits are the row's integer min and max taken as unsigned. !(v >= mn) also catches NaN,
    // which becomes the minimum. Example: max 10 and "12.5" store 10.0. The slot holds a double,
    // hence the memcpy.
    double v = strtod(value, nullptr);
    double mx = double(uint32_t(row.max)), mn = double(uint32_t(row.min));
    if (v > mx) {
        v = mx;
    } else if (!(v >= mn)) {
        v = mn;
    }
    void *slot = st.to_file ? row.file : row.cur;
    memcpy(slot, &v, sizeof v);
}

void cache_list_add(wvini_info *rec, uint32_t index, const char *value, size_t len)
{
    // Each file line adds one table to a comma-joined list: "T1" then "T2" gives "T1,T2" with
    // lengths {2,2}. RS lists stop at 33 entries and CLT lists at 32. A join over 32767 bytes is
    // not stored, but its length is still recorded and the count still grows.
    bool rs = index == WVINI_IDX_RS_CACHE_TABLES;
    uint16_t &count = rs ? rec->d.rs_cache_cnt : rec->d.clt_cache_cnt;
    uint16_t *lens = rs ? rec->d.rs_cache_len : rec->d.clt_cache_len;
    if (count >= (rs ? 33 : 32)) {
        return;
    }
    std::string joined = ini_record_str(rec, index);
    if (!joined.empty()) {
        joined += ',';
    }
    joined.append(value, len);
    if (joined.size() <= 32767) {
        put_text(rec, index, joined.data(), joined.size());
    }
    lens[count++] = static_cast<uint16_t>(len);
}

void load_htable_add(wvini_info *rec, const char *value, size_t len)
{
    char *text = rec->d.load_htable_text;
    // The first value is kept only if it is 511 bytes or less. Later ones are cut to fit: with cur
    // 500 and len 20, room is 10 and ",xxxxxxxxxx" ends at index 511, so the buffer needs 512
    // bytes.
    size_t cur = strlen(text);
    if (cur == 0) {
        if (len <= 511) {
            memcpy(text, value, len);
            text[len] = '\0';
        }
    } else if (cur + 2 <= 511) {
        size_t room = 511 - cur - 1;
        size_t n = len < room ? len : room;
        text[cur] = ',';
        memcpy(text + cur + 1, value, n);
        text[cur + 1 + n] = '\0';
    }
    // Every value goes into the hash table in full, through a NUL-terminated copy, even when the
    // comma text above had no room for it.
    std::string copy(value, len);
    ini_load_htab_insert(copy.c_str(), rec);
}

// The text rules; 0, or a code that ends the reading.
int32_t apply_text(ReadState &st, uint32_t index, const char *name, const char *value)
{
    wvini_info *rec = st.rec;
    size_t len = strlen(value);
    switch (index) {
    // Example: "/db/x/wv.ctl" sets SYSTEM_PATH to "/db/x" only if it is empty, then always sets
    // CONFIG_PATH to SYSTEM_PATH and WFS_PATH to "$/x". A CTL_PATH line therefore overwrites a
    // CONFIG_PATH given earlier in the file.
    case WVINI_IDX_CTL_PATH:
        if (len <= 256) {
            put_path(rec, index, value, len);
            const char *ctl = text_slot(rec, index);
            if (text_slot(rec, WVINI_IDX_SYSTEM_PATH)[0] == '\0') {
                put_text(rec, WVINI_IDX_SYSTEM_PATH, dir_of(ctl));
            }
            put_text(rec, WVINI_IDX_CONFIG_PATH,
                     std::string(text_slot(rec, WVINI_IDX_SYSTEM_PATH)));
            put_text(rec, WVINI_IDX_WFS_PATH,
                     "$/" + last_component(text_slot(rec, WVINI_IDX_SYSTEM_PATH)));
            // Only the global record registers the control file and a wvtemp.ctl beside it, the
            // latter with flag 1.
            if (rec == &global_ini_info) {
                ini_ext.ctl_add_file(ctl, 0);
                ini_ext.ctl_add_file((dir_of(ctl) + "/wvtemp.ctl").c_str(), 1);
            }
        }
        return 0;
    case WVINI_IDX_CTL_BAK_PATH:
    case WVINI_IDX_SYSTEM_PATH:
    case WVINI_IDX_TEMP_PATH:
    case WVINI_IDX_BAK_PATH:
    case WVINI_IDX_AUD_PATH:
    case WVINI_IDX_WCR_PATH:
    case WVINI_IDX_XBOX_DUMP_PATH:
    case WVINI_IDX_BCT_PATH:
        if (len <= 256) {
            put_path(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_CONFIG_PATH:
    case WVINI_IDX_TRACE_PATH:
        // ASM-style paths are refused for these two rows; the WFS row below accepts only WFS
        // paths. A refused value leaves the slot unchanged.
        if (len <= 256 && !os_file_path_is_asm(value)) {
            put_path(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_WFS_PATH:
        if (len <= 256 && os_file_path_is_wfs(value)) {
            put_path(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_INSTANCE_NAME:
        // A valid name is stored in upper case. An invalid or over-long name ends the read with
        // -9401, and an over-long address ends it with -9424.
        if (len <= 128 && utl_is_valid_db_or_ins_name(value)) {
            std::string up(value);
            wv_strupr(up.data());
            put_text(rec, index, up);
            return 0;
        }
        report(0, "invalid instance name: %s\n", value);
        elog_report_ex(ELOG_ERROR, "Instance_name %s is illegal!\n", value);
        return -9401;
    case WVINI_IDX_INSTANCE_ADDR: {
        if (len > 128) {
            report(0, "invalid instance address: %s\n", value);
            return -9424;
        }
        std::string up(value);
        wv_strupr(up.data());
        put_text(rec, index, up);
        return 0;
    }
    case WVINI_IDX_RS_CACHE_TABLES:
    case WVINI_IDX_CLT_CACHE_TABLES:
        if (len > 0) {
            cache_list_add(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_LISTEN_IP:
    case WVINI_IDX_WCRS_IP:
    case WVINI_IDX_AP_IP:
        if (len <= 64) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_PESUDO_TRXID_NAME: {
        // A name equal, case-insensitively, to the other pseudo column name in the global record
        // is stored as empty, so the two never share a name; the global record is used even when
        // another record is being read.
        bool same = strcasecmp(value, global_ini_info.p.pesudo_phyrowid_name) == 0;
        ini_set_pseudo_trxid_name(st.sess, rec, same ? "" : value);
        return 0;
    }
    case WVINI_IDX_PESUDO_PHYROWID_NAME: {
        bool same = strcasecmp(value, global_ini_info.p.pesudo_trxid_name) == 0;
        ini_set_pseudo_phyrowid_name(st.sess, rec, same ? "" : value);
        return 0;
    }
    case WVINI_IDX_LOAD_TABLE:
        if (len > 0) {
            put_text(rec, index, value, len);
        }
        return 0;
    // LOAD_HTABLE is also added to the record's comma list and its hash table.
    case WVINI_IDX_LOAD_HTABLE:
        if (len > 0) {
            put_text(rec, index, value, len);
            load_htable_add(rec, value, len);
        }
        return 0;
    case WVINI_IDX_RLOG_HASH_NAME:
    case WVINI_IDX_LDAP_HOST:
    case WVINI_IDX_UNIX_SOCKET_PATHNAME:
    case WVINI_IDX_EP_GROUP_NAME:
    case WVINI_IDX_AP_GROUP_NAME:
    case WVINI_IDX_IPV6_ZID:
        if (len <= 128) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_COMM_ENCRYPT_NAME:
    case WVINI_IDX_AUTH_ENCRYPT_NAME:
    case WVINI_IDX_RANDOM_CRYPTO:
        // An empty value keeps the current text. Over 128 characters, COMM_ENCRYPT_NAME falls back
        // to "AES256_CFB" and the other two to empty, with a warning, and the read goes on.
        if (len == 0) {
            return 0;
        }
        if (len > 128) {
            put_text(rec, index, index == WVINI_IDX_COMM_ENCRYPT_NAME ? "AES256_CFB" : "");
            report(ELOG_WARNING, "Global parameter value of %s is illegal!\n", name);
            return 0;
        }
        put_text(rec, index, value, len);
        return 0;
    case WVINI_IDX_EXCLUDE_DB_NAME:
        if (len <= 32766) {
            put_text(rec, index, value, len);
            // Only the global record recomputes its exclude list from the stored text.
            if (rec == &global_ini_info) {
                ini_exclude_db_name_calc(text_slot(rec, index));
            }
        }
        return 0;
    case WVINI_IDX_EXCLUDE_RESERVED_WORDS:
        if (len <= 32767) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_NLS_DATE_FORMAT:
    case WVINI_IDX_NLS_TIME_FORMAT:
    case WVINI_IDX_NLS_TIMESTAMP_FORMAT:
    case WVINI_IDX_NLS_TIME_TZ_FORMAT:
    case WVINI_IDX_NLS_TIMESTAMP_TZ_FORMAT:
        // An empty or over-long format keeps the prior text; the format syntax itself is checked
        // later by ini_info_valid_for_nls_format.
        if (len == 0) {
            return 0;
        }
        if (len > 75) {
            report(ELOG_WARNING, "Global parameter value of %s must less than %d!\n", name, 75);
            return 0;
        }
        put_text(rec, index, value, len);
        return 0;
    case WVINI_IDX_SVR_LOG_NAME:
        if (len <= 256) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_SQL_TRACE_MASK:
        // The mask text must pass the check before both the text and its converted numeric form
        // are stored.
        if (len <= 128 && ini_check_sql_log_mask(value, 1)) {
            put_text(rec, index, value, len);
            rec->d.sql_trace_mask = ini_convert_sql_log_mask(value, 1);
        }
        return 0;
    case WVINI_IDX_SVR_LOG_FILE_PATH:
        if (len <= 256 && is_valid_pathname(value, 0)) {
            put_path(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_HA_OTHER_INST_IP:
    case WVINI_IDX_HA_INST_CHECK_IP:
        // The setter does the storing; a failure is only reported and the read goes on.
        if (len <= 64 && ini_ha_inst_check_ip_set(rec, value) != 0) {
            report(0, "set ha_inst_check_ip [%s] failed\n", value);
        }
        return 0;
    case WVINI_IDX_REDO_UNTIL_LSN:
        if (len <= 31) {
            // The whole 32-byte slot is zeroed first, so no bytes of a longer earlier value stay
            // behind the new terminator.
            memset(text_slot(rec, index), 0, 32);
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_COMMIT_WRITE: {
        int32_t wait = 1;
        // wait starts at 1 and is filled by the validator. An invalid value restores
        // "IMMEDIATE,WAIT" with mode and wait 1, the same as the built-in defaults.
        if (ini_commit_write_str_validate(st.sess, value, &wait) != 0) {
            report(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                   name);
            put_text(rec, index, "IMMEDIATE,WAIT");
            rec->d.commit_write_mode = 1;
            rec->d.commit_wait = 1;
            return 0;
        }
        // A valid value is stored without spaces: "BATCH, NOWAIT" becomes "BATCH,NOWAIT". Mode and
        // wait both take the validator's result.
        std::string packed;
        for (const char *p = value; *p != '\0'; ++p) {
            if (*p != ' ') {
                packed += *p;
            }
        }
        put_text(rec, index, packed);
        rec->d.commit_write_mode = static_cast<uint32_t>(wait);
        rec->d.commit_wait = wait;
        return 0;
    }
    case WVINI_IDX_ELOG_ERR_ARR:
        // On failure the text is cleared and the error stack left by the init is emptied, so the
        // read goes on cleanly.
        if (ini_elog_err_arr_init(st.sess, value) != 0) {
            report(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                   name);
            put_text(rec, index, "");
            elog_wverr_clear();
            return 0;
        }
        put_text(rec, index, value, len);
        return 0;
    case WVINI_IDX_ALLOWED_CLIENT_VERSIONS:
        if (len <= 511) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_DB_FILE_NAME_CONVERT:
        if (len > 0) {
            put_text(rec, index, value, len);
            // A negative result from the list insert ends the whole read.
            return ini_file_name_convert_insert(st.sess, value, &rec->d.file_name_convert);
        }
        return 0;
    case WVINI_IDX_TRC_LOG_MODULE:
        if (len <= 127) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_LOG_FILE_POSTFIX_NAME:
        if (len >= 1 && len <= 10) {
            put_text(rec, index, value, len);
        }
        return 0;
    case WVINI_IDX_SQLTUNE_CATEGORY:
        if (len == 0) {
            return 0;
        }
        if (len > 128) {
            report(ELOG_WARNING, "Global parameter length of SQLTUNE_CATEGORY must less than %d!\n",
                   128);
            return 0;
        }
        put_text(rec, index, value, len);
        return 0;
    case WVINI_IDX_NLS_NUMERIC_CHARACTERS:
        if (len == 0) {
            return 0;
        }
        if (len < 2 || len > 75) {
            report(ELOG_WARNING,
                   "Global parameter length of NLS_NUMERIC_CHARACTERS must between %d and %d\n", 2,
                   75);
            return 0;
        }
        // Values from 2 to 75 characters are validated, but only the first two characters are
        // stored.
        if (!nls_numeric_character_is_valid(value, uint32_t(len), 0)) {
            report(ELOG_WARNING, "ERROR: NLS_NUMERIC_CHARACTERS value : %s is illegal!\n", value);
            return 0;
        }
        put_text(rec, index, value, 2);
        return 0;
    default:
        // Texts the system itself fills (keys, page fields): a line naming
        // one is ignored.
        return 0;
    }
}

int32_t apply_line(ReadState &st, const char *name, const char *value)
{
    // A name with no row is skipped silently.
    uint32_t index = ini_get_wvini_array_index(name);
    // MONITOR_TIME and MONITOR_SYNC_EVENT are read too: the writer keeps
    // them in the file, and a change made for the file must outlive a
    // restart.
    if (index == UINT32_MAX) {
        return 0;
    }
    const wvini_alterable &row = wvini_alter_array_1[index];
    // Keys and the other texts of the mem-only class without a rule of their
    // own never come from the file.
    if (row.cls == 28 && ini_para_type[index] == INI_TYPE_TEXT &&
        index != WVINI_IDX_HA_OTHER_INST_IP && index != WVINI_IDX_HA_INST_CHECK_IP) {
        return 0;
    }
    if (row.flag == 1 && row.kind == 0 && row.sync_mask == 0 && row.cls == 28) {
        return 0; // key lengths
    }
    // With system info loaded, the ini_is_secini rows keep the values that the defaults preserved.
    if (global_sysinfo_load != 0 && ini_is_secini(index)) {
        return 0;
    }
    // Marking comes after every filter, so a skipped line never raises a row's in-file flag.
    mark_in_file(st, index);
    switch (ini_para_type[index]) {
    case INI_TYPE_TEXT:
        return apply_text(st, index, row.name, value);
    case INI_TYPE_DOUBLE:
        apply_double(st, index, value);
        return 0;
    // Every type other than text and double goes through the integer rules.
    default:
        return apply_int(st, index, row.name, value);
    }
}

uint32_t cur(const ReadState &st, uint32_t index)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    // Unlike store_int, cur and put use plain, non-atomic access to the slot selected by to_file.
    return *static_cast<const uint32_t *>(st.to_file ? row.file : row.cur);
}

void put(const ReadState &st, uint32_t index, uint32_t v)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    *static_cast<uint32_t *>(st.to_file ? row.file : row.cur) = v;
}

bool dir_exists(const char *path)
{
    // A hook installed in global_cfg_hook replaces the OS check; file_exists below works the same
    // way.
    if (global_cfg_hook.dir_exists != nullptr) {
        return global_cfg_hook.dir_exists(path) != 0;
    }
    return os_dir_is_exist(path) != 0;
}

bool file_exists(const char *path)
{
    if (global_cfg_hook.file_exists != nullptr) {
        return global_cfg_hook.file_exists(path) != 0;
    }
    return os_file_is_exist(path) != 0;
}

// The configured paths; 0 or -803.
int32_t check_paths(ReadState &st)
{
    // Runs only for the global record. Checks stop at the first fatal path and return -803.
    wvini_info *rec = st.rec;
    const char *sys = text_slot(rec, WVINI_IDX_SYSTEM_PATH);
    static const uint32_t all[] = {
        WVINI_IDX_CTL_PATH,  WVINI_IDX_CTL_BAK_PATH, WVINI_IDX_SYSTEM_PATH, WVINI_IDX_CONFIG_PATH,
        WVINI_IDX_TEMP_PATH, WVINI_IDX_BAK_PATH,     WVINI_IDX_BCT_PATH};
    for (uint32_t index : all) {
        // In WPC mode 3 only the system, config, temp and BCT paths are checked.
        if (st.wpc_mode == 3 && index != WVINI_IDX_SYSTEM_PATH && index != WVINI_IDX_CONFIG_PATH &&
            index != WVINI_IDX_TEMP_PATH && index != WVINI_IDX_BCT_PATH) {
            continue;
        }
        char *path = text_slot(rec, index);
        bool tmp_only = false;
        // Empty backup paths are derived from SYSTEM_PATH, for example "/db/x/bak" and
        // "/db/x/ctl_bak". An empty or "(null)" BCT path becomes SYSTEM_PATH and skips the
        // existence test. path points at the slot, so it reflects these new values.
        if (index == WVINI_IDX_BAK_PATH && path[0] == '\0') {
            put_text(rec, index, std::string(sys) + "/bak");
        } else if (index == WVINI_IDX_CTL_BAK_PATH && path[0] == '\0') {
            put_text(rec, index, std::string(sys) + "/ctl_bak");
        } else if (index == WVINI_IDX_BCT_PATH &&
                   (path[0] == '\0' || strcasecmp(path, "(null)") == 0)) {
            put_text(rec, index, std::string(sys));
            tmp_only = true;
        }
        // ASM and WFS paths count as existing. CTL_PATH is tested as a file and the rest as
        // directories.
        bool special = os_file_path_is_asm(path) || os_file_path_is_wfs(path);
        bool in_tmp = index == WVINI_IDX_CTL_PATH ? ini_path_is_os_tmpdir(path, 1)
                                                  : ini_path_is_os_tmpdir(path, 0);
        bool exists = tmp_only || special ||
                      (index == WVINI_IDX_CTL_PATH ? file_exists(path) : dir_exists(path));
        // A missing backup path outside the OS temp directory only warns. Any other missing path,
        // or any path inside the OS temp directory, is fatal.
        if (!exists && !in_tmp &&
            (index == WVINI_IDX_BAK_PATH || index == WVINI_IDX_CTL_BAK_PATH)) {
            report(0,
                   index == WVINI_IDX_BAK_PATH
                       ? "Read ini warning, default backup path [%s] does not exist. \n"
                       : "Read ini warning, default wv.ctl backup path [%s] does not exist. \n",
                   path);
            continue;
        }
        if (!exists || in_tmp) {
            report(0, "Read ini error, name:%s, value:%s\n", wvini_alter_array_1[index].name, path);
            return -803;
        }
    }
    return 0;
}

void adjust_current(ReadState &st)
{
    // Works on the global record's current values, whatever slot the read itself filled.
    auto g = [](uint32_t i) { return ini_cur_u32(i); };
    auto s = [](uint32_t i, uint32_t v) { ini_set_ini_info_value(&global_ini_info, i, v); };
    // Block sizes are capped at their buffer sizes, and a global buffer not above the per-session
    // one becomes twice that, at least 500 (100 for sort). Example: HJ_BUF_SIZE 400 with a global
    // size of 300 gives 800.
    if (g(WVINI_IDX_HJ_BLK_SIZE) > g(WVINI_IDX_HJ_BUF_SIZE)) {
        s(WVINI_IDX_HJ_BLK_SIZE, g(WVINI_IDX_HJ_BUF_SIZE));
    }
    if (g(WVINI_IDX_HJ_BUF_SIZE) >= g(WVINI_IDX_HJ_BUF_GLOBAL_SIZE)) {
        uint32_t v = 2 * g(WVINI_IDX_HJ_BUF_SIZE);
        s(WVINI_IDX_HJ_BUF_GLOBAL_SIZE, v < 500 ? 500 : v);
    }
    if (g(WVINI_IDX_HAGR_BLK_SIZE) > g(WVINI_IDX_HAGR_BUF_SIZE)) {
        s(WVINI_IDX_HAGR_BLK_SIZE, g(WVINI_IDX_HAGR_BUF_SIZE));
    }
    if (g(WVINI_IDX_HAGR_BUF_SIZE) >= g(WVINI_IDX_HAGR_BUF_GLOBAL_SIZE)) {
        uint32_t v = 2 * g(WVINI_IDX_HAGR_BUF_SIZE);
        s(WVINI_IDX_HAGR_BUF_GLOBAL_SIZE, v < 500 ? 500 : v);
    }
    if (g(WVINI_IDX_MAX_BUFFER) < g(WVINI_IDX_BUFFER)) {
        s(WVINI_IDX_MAX_BUFFER, g(WVINI_IDX_BUFFER));
    }
    if (g(WVINI_IDX_SORT_BUF_SIZE) >= g(WVINI_IDX_SORT_BUF_GLOBAL_SIZE)) {
        uint32_t v = 2 * g(WVINI_IDX_SORT_BUF_SIZE);
        s(WVINI_IDX_SORT_BUF_GLOBAL_SIZE, v < 100 ? 100 : v);
    }
    if (g(WVINI_IDX_SORT_BLK_SIZE) > g(WVINI_IDX_SORT_BUF_SIZE)) {
        s(WVINI_IDX_SORT_BLK_SIZE, g(WVINI_IDX_SORT_BUF_SIZE));
    }
    bool olap1 = g(WVINI_IDX_OLAP_FLAG) == 1;
    // A selectivity rate that is zero within 1e-8 takes a default that depends on whether
    // OLAP_FLAG is 1.
    if (global_ini_info.p.sel_rate_equ < 1e-8 && global_ini_info.p.sel_rate_equ > -1e-8) {
        global_ini_info.p.sel_rate_equ = olap1 ? 0.2 : 0.025;
    }
    if (global_ini_info.p.sel_rate_single < 1e-8 && global_ini_info.p.sel_rate_single > -1e-8) {
        global_ini_info.p.sel_rate_single = olap1 ? 0.38 : 0.05;
    }
    uint32_t olap = g(WVINI_IDX_OLAP_FLAG), scan = g(WVINI_IDX_SCAN_CPU);
    // LKUP_CPU is raised to SCAN_CPU with a floor of 2500 for OLAP_FLAG 2 and 8333 for 0; other
    // flags leave it alone.
    if (olap == 2) {
        s(WVINI_IDX_LKUP_CPU, scan > 2500 ? scan : 2500);
    } else if (olap == 0) {
        s(WVINI_IDX_LKUP_CPU, scan > 8333 ? scan : 8333);
    }
    const char *trace = global_ini_info.p.trace_path;
    if (trace[0] == '\0' || !dir_exists(trace)) {
        ini_set_trace_default_path(st.sess);
    }
    uint32_t stack = g(WVINI_IDX_WORK_THRD_STACK_SIZE);
    // The reserve is capped at half the stack size, and the rest times 1024 gives stack_usable.
    // Example: stack 8192 and reserve 500 give 7692 << 10 = 7876608.
    if (g(WVINI_IDX_WORK_THRD_RESERVE_SIZE) > stack / 2) {
        s(WVINI_IDX_WORK_THRD_RESERVE_SIZE, stack / 2);
    }
    global_ini_info.d.stack_usable = (stack - g(WVINI_IDX_WORK_THRD_RESERVE_SIZE)) << 10;
    if (g(WVINI_IDX_COMPATIBLE_MODE) == 1) {
        s(WVINI_IDX_DROP_CASCADE_VIEW, 1);
        s(WVINI_IDX_ENABLE_DIST_VIEW_UPDATE, 1);
        s(WVINI_IDX_COUNT_64BIT, 0);
        s(WVINI_IDX_SLCT_ERR_PROCESS_FLAG, 0);
        s(WVINI_IDX_VIEW_PULLUP_FLAG, 0);
        s(WVINI_IDX_ENABLE_RQ_TO_INV, 0);
        // Only bit value 16 is cleared from SUBQ_CVT_SPL_FLAG; the other bits stay.
        s(WVINI_IDX_SUBQ_CVT_SPL_FLAG, g(WVINI_IDX_SUBQ_CVT_SPL_FLAG) & ~16u);
        s(WVINI_IDX_NUMBER_MODE, 0);
    } else if (g(WVINI_IDX_COMPATIBLE_MODE) == 3 && g(WVINI_IDX_MS_PARSE_PERMIT) == 0) {
        s(WVINI_IDX_MS_PARSE_PERMIT, 2);
    }
    uint32_t phc = g(WVINI_IDX_PHC_MODE_ENFORCE);
    // Bits 1, 2 and 3 of PHC_MODE_ENFORCE set the index, hash and merge join switches. 0 and 15
    // leave them as read. Example: 6 (binary 0110) enables index and hash join and disables merge
    // join.
    if (phc != 0 && phc != 15) {
        s(WVINI_IDX_ENABLE_INDEX_JOIN, (phc >> 1) & 1u);
        s(WVINI_IDX_ENABLE_HASH_JOIN, (phc >> 2) & 1u);
        s(WVINI_IDX_ENABLE_MERGE_JOIN, (phc >> 3) & 1u);
    }
    if (st.wpc_mode != 0) {
        s(WVINI_IDX_DDL_AUTO_COMMIT, 1);
    } else {
        if (g(WVINI_IDX_DDL_AUTO_COMMIT) == 0) {
            s(WVINI_IDX_ID_RECYCLE_FLAG, 0);
        }
        // Outside WPC modes the row maximum of BDTA_PACKAGE_COMPRESS is lowered to 1 in the shared
        // row table, so later range checks refuse 2; a value of 2 already read becomes 1.
        wvini_alter_array_1[WVINI_IDX_BDTA_PACKAGE_COMPRESS].max = 1;
        if (g(WVINI_IDX_BDTA_PACKAGE_COMPRESS) == 2) {
            s(WVINI_IDX_BDTA_PACKAGE_COMPRESS, 1);
        }
    }
    if ((g(WVINI_IDX_STHD_FLAG) & 2u) != 0) {
        s(WVINI_IDX_STHD_GRP_NUM, g(WVINI_IDX_WORKER_THREADS));
    }
    // MPP_FILE_INI mirrors MPP_INI, and WPC_MODE records the mode this read used.
    ini_set_value(WVINI_IDX_MPP_FILE_INI, g(WVINI_IDX_MPP_INI));
    ini_set_value(WVINI_IDX_WPC_MODE, st.wpc_mode);
    ini_get_old_rowid_info(st.sess, nullptr, nullptr, nullptr, nullptr);
    ini_adjust_parallel_policy_value(&global_ini_info);
}

int32_t after_file(ReadState &st)
{
    // CLOB_MAX_CALC_LEN from the other two when the file did not give it.
    if (!st.seen_calc) {
        uint32_t n = 0;
        if (st.seen_ifun) {
            n = (cur(st, WVINI_IDX_CLOB_MAX_IFUN_LEN) + 1023) / 1024;
        }
        if (st.seen_like && cur(st, WVINI_IDX_CLOB_LIKE_MAX_LEN) > n) {
            n = cur(st, WVINI_IDX_CLOB_LIKE_MAX_LEN);
        }
        if (n != 0) {
            uint32_t mn = uint32_t(wvini_alter_array_1[WVINI_IDX_CLOB_MAX_CALC_LEN].min);
            put(st, WVINI_IDX_CLOB_MAX_CALC_LEN, n > mn ? n : mn);
        }
    }
    // A zero threshold becomes 2% of BUFFER times 1024 divided by the page size in KB. Example:
    // BUFFER 1000 and page 8192 give 1000*1024/8*0.02 = 2560. The page size always comes from
    // current values.
    if (cur(st, WVINI_IDX_SMALL_TABLE_THRESHOLD) == 0) {
        uint32_t kb = ini_cur_u32(WVINI_IDX_GLOBAL_PAGE_SIZE) / 1024;
        if (kb == 0) {
            kb = 8; // a page size below 1 KB would divide by zero
        }
        double v = double(uint64_t(cur(st, WVINI_IDX_BUFFER)) * 1024 / kb) * 0.02;
        put(st, WVINI_IDX_SMALL_TABLE_THRESHOLD, uint32_t(v));
    }
    if (st.rec != &global_ini_info) {
        return 0;
    }
    // adjust_current runs even when a path check failed; the path error is still returned.
    int32_t rc = check_paths(st);
    adjust_current(st);
    return rc;
}

} // namespace

void ini_mark_row_in_file(uint32_t index)
{
    // Raises a row's in-file flag whatever slot a read uses, and lists it for
    // ini_set_infile_value.
    mark_row(index);
}

// Replaceable sink for every report this file makes; by default default_report.
void (*ini_reader_report)(int32_t level, const char *text) = default_report;

extern "C" {

int32_t ini_is_newline(const char *p)
{
    // Returns 1 for LF, 2 for CR and 0 for any other byte.
    return *p == '\n' ? 1 : *p == '\r' ? 2 : 0;
}

int32_t ini_is_empty_line(const char *line)
{
    const char *p = line;
    while (blank(*p)) {
        ++p;
    }
    // A line that is blank, only spaces and tabs, or starts with '#' or ';' after them counts as
    // empty.
    return *p == '\0' || *p == '#' || *p == ';' || *p == '\n' || *p == '\r';
}

void ini_path_get_name(const char *path, char *dst)
{
    const char *slash = strrchr(path, '/');
    // The copy starts at the last slash itself: "/a/b.ini" gives "/b.ini". A path without a slash
    // is copied whole.
    strcpy(dst, slash != nullptr ? slash : path);
}

int32_t ini_read_line(const char *buf, uint32_t pos, char *line, uint32_t n, uint32_t *next,
                      uint32_t size)
{
    // Returns 0 when the line was longer than n characters (the kept part is cut to n), otherwise
    // 1. line needs n + 1 bytes. Example: "a=1\r\nb=2" from pos 0 gives "a=1" and next 5.
    line[0] = '\0';
    if (pos >= size) {
        *next = size;
        return 1;
    }
    wv::ByteReader r(buf + pos, size - pos);
    const uint8_t *at = nullptr;
    auto peek = [&]() -> int { return r.at_end() ? -1 : buf[pos + r.pos()]; };
    // Leading blanks are skipped, so the line starts at the name.
    while (peek() == ' ' || peek() == '\t') {
        r.skip(1);
    }
    uint32_t len = 0;
    int32_t within = 1;
    for (int c = peek(); c != -1 && c != '\n' && c != '\r'; c = peek()) {
        at = r.bytes(1);
        if (len == n) {
            within = 0; // the rest of an over-long line is skipped
            continue;
        }
        line[len++] = static_cast<char>(*at);
    }
    line[len] = '\0';
    // LF, CR LF, or a lone CR, which ends its line by itself.
    if (r.u8() == '\r' && peek() == '\n') {
        r.skip(1);
    }
    *next = pos + static_cast<uint32_t>(r.ok() ? r.pos() : size - pos);
    return within;
}

int32_t ini_decode_line(const char *line, char *name, char *value)
{
    name[0] = '\0';
    value[0] = '\0';
    const char *eq = strchr(line, '=');
    if (eq == nullptr || eq == line) {
        return 0;
    }
    size_t nlen = size_t(eq - line);
    while (nlen > 0 && blank(line[nlen - 1])) {
        --nlen;
    }
    // The name is measured after trailing blanks are trimmed.
    if (nlen >= kLine) {
        return 0;
    }
    const char *v = eq + 1;
    while (blank(*v)) {
        ++v;
    }
    if (*v == '\0') {
        return 0;
    }
    size_t vlen = 0;
    // Inside quotes '' stands for one quote, '#' and ';' are kept, and text after the closing
    // quote is ignored. Example: 'it''s # x' gives "it's # x". A lone opening quote gives an empty
    // value with result 1.
    if (*v == '\'') {
        const char *p = v + 1;
        if (*p == '\0') {
            // Nothing after the opening quote: an empty value.
        } else {
            bool closed = false;
            while (*p != '\0') {
                if (*p == '\'') {
                    if (p[1] == '\'') {
                        value[vlen++] = '\'';
                        p += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                value[vlen++] = *p++;
            }
            if (!closed) {
                value[0] = '\0';
                return 0;
            }
        }
    } else {
        // An unquoted value ends at the first '#' or ';' with trailing blanks trimmed: "BUFFER =
        // 100 ; note" gives "BUFFER" and "100".
        const char *end = v;
        while (*end != '\0' && *end != '#' && *end != ';') {
            ++end;
        }
        while (end > v && blank(end[-1])) {
            --end;
        }
        vlen = size_t(end - v);
        memcpy(value, v, vlen);
    }
    value[vlen] = '\0';
    memcpy(name, line, nlen);
    name[nlen] = '\0';
    return 1;
}

int32_t ini_decode_line_ex(const char *line, char *name, char *value)
{
    name[0] = '\0';
    value[0] = '\0';
    const char *eq = strchr(line, '=');
    if (eq == nullptr || eq == line) {
        return 0;
    }
    size_t nlen = size_t(eq - line);
    while (nlen > 0 && blank(line[nlen - 1])) {
        --nlen;
    }
    const char *v = eq + 1;
    while (blank(*v)) {
        ++v;
    }
    if (*v == '\0') {
        return 0;
    }
    const char *end = strchr(v, '#');
    if (end == nullptr) {
        end = v + strlen(v);
    }
    while (end > v && blank(end[-1])) {
        --end;
    }
    memcpy(value, v, size_t(end - v));
    value[end - v] = '\0';
    memcpy(name, line, nlen);
    name[nlen] = '\0';
    return 1;
}

int32_t ini_maybe_zero(uint32_t index, uint32_t value)
{
    // Answers 1 only for a zero value on one of the listed rows.
    if (value != 0) {
        return 0;
    }
    switch (index) {
    case WVINI_IDX_RESULT_SET_LIMIT:
    case WVINI_IDX_SESSION_RESULT_SET_LIMIT:
    case WVINI_IDX_TS_SAFE_FREE_EXTENTS:
    case WVINI_IDX_AUDIT_SPACE_LIMIT:
    case WVINI_IDX_DW_PORT:
    case WVINI_IDX_HA_INST_CHECK_PORT:
    case WVINI_IDX_ARCH_SPACE_FREE_THRESHOLD:
        return 1;
    default:
        return 0;
    }
}

void ini_set_infile_value(void)
{
    // Lowers only the listed flags, so a flag raised in any other way stays raised.
    for (uint32_t i = 0; i < infile_mark_count; ++i) {
        wvini_alter_array_1[infile_marks[i]].in_file = 0;
    }
    infile_mark_count = 0;
}

void ini_set_default_value_low(wvini_info *record, uint32_t wpc_mode)
{
    uint32_t keep[15];
    size_t nkeep = 0;
    // With system info loaded, up to 15 ini_is_secini rows are saved as 32-bit values in row
    // order. The restore loop walks the same order, so each value returns to its own row.
    if (global_sysinfo_load != 0) {
        for (uint32_t i = 0; i < WVINI_ROW_COUNT && nkeep < 15; ++i) {
            if (ini_is_secini(i)) {
                keep[nkeep++] = *static_cast<uint32_t *>(ini_slot(record, i));
            }
        }
    }
    // Short text slots are zeroed over their full capacity; long texts are left to their own
    // storage.
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        if (ini_para_type[i] == INI_TYPE_INT) {
            ini_set_ini_info_value(record, i, ini_default_int[i]);
        } else if (ini_para_type[i] == INI_TYPE_TEXT && !ini_is_long_text(i)) {
            // The whole slot: the HA address list keeps five entries in one.
            memset(ini_slot(record, i), 0, ini_text_cap[i]);
        }
    }
    for (size_t k = 0; k < ini_default_double_count; ++k) {
        ini_set_ini_info_value_double(record, ini_default_doubles[k].index,
                                      ini_default_doubles[k].value);
    }
    for (size_t k = 0; k < ini_default_text_count; ++k) {
        const ini_default_text &t = ini_default_texts[k];
        char *slot = static_cast<char *>(ini_slot(record, t.index));
        memcpy(slot, t.text, strlen(t.text) + 1);
    }
    // Matches the defaults COMMIT_WRITE falls back to when its file value is invalid.
    record->d.commit_write_mode = 1;
    record->d.commit_wait = 1;
    static const uint32_t growing[] = {WVINI_IDX_RS_CACHE_TABLES, WVINI_IDX_CLT_CACHE_TABLES,
                                       WVINI_IDX_LOAD_TABLE, WVINI_IDX_LOAD_HTABLE,
                                       WVINI_IDX_DB_FILE_NAME_CONVERT};
    for (uint32_t i : growing) {
        char **ref = static_cast<char **>(ini_slot(record, i));
        ini_set_ini_info_value_string(nullptr, record, i, "");
        // The inline buffer becomes current again; a grown buffer is left
        // to ini_clear_trash, as a reader may hold it.
        char *own = nullptr;
        switch (i) {
        case WVINI_IDX_RS_CACHE_TABLES:
            own = record->p.rs_cache_tables_buf;
            break;
        case WVINI_IDX_CLT_CACHE_TABLES:
            own = record->p.clt_cache_tables_buf;
            break;
        case WVINI_IDX_LOAD_TABLE:
            own = record->p.load_table_buf;
            break;
        case WVINI_IDX_LOAD_HTABLE:
            own = record->p.load_htable_buf;
            break;
        default:
            own = record->p.db_file_name_convert_buf;
            break;
        }
        if (*ref != nullptr && *ref != own) {
            ini_discard_buffer(*ref);
        }
        // Release order makes the inline buffer's reset contents visible to any thread that later
        // loads the pointer.
        __atomic_store_n(ref, own, __ATOMIC_RELEASE);
    }
    record->d.load_htable_text[0] = '\0';
    // The list counts restart with the texts, so cache_list_add starts a fresh list on the next
    // read.
    record->d.rs_cache_cnt = 0;
    record->d.clt_cache_cnt = 0;
    record->d.temp_dbs = 1;
    record->d.stack_usable = 7864320;
    if (ini_ext.arch_raft_cnt() != 0) {
        ini_set_ini_info_value(record, WVINI_IDX_REDOS_BUF_SIZE, 128);
    }
    // WPC-mode defaults; PARALLEL_POLICY 1 is the same value builtin_default gives, so a rejected
    // file value lands here.
    if (wpc_mode != 0) {
        ini_set_ini_info_value_double(record, WVINI_IDX_LPQ_MOTION_FACTOR, 2.0);
        ini_set_ini_info_value(record, WVINI_IDX_PARALLEL_POLICY, 1);
        ini_set_ini_info_value(record, WVINI_IDX_ENHANCED_BEXP_TRANS_GEN, 7);
        ini_set_ini_info_value(record, WVINI_IDX_QUERY_INFO_BITS, 1);
    }
    if (global_sysinfo_load != 0) {
        nkeep = 0;
        for (uint32_t i = 0; i < WVINI_ROW_COUNT && nkeep < 15; ++i) {
            if (ini_is_secini(i)) {
                ini_set_ini_info_value(record, i, keep[nkeep++]);
            }
        }
    }
}

void ini_set_default_value(sess_ctx *sess, wvini_info *record)
{
    (void)sess;
    // sess is unused; the WPC mode comes from ini_get_wpc_mode.
    ini_set_default_value_low(record, ini_get_wpc_mode());
}

void ini_set_default_value_for_init(sess_ctx *sess)
{
    // Resets both the default and the temp record.
    ini_set_default_value(sess, &default_ini_info);
    ini_set_default_value(sess, &temp_ini_info);
}

int32_t ini_read_info_for_posix_low(sess_ctx *sess, const char *path, wvini_info *record,
                                    int32_t to_file, uint32_t wpc_mode)
{
    static const char fn[] = "ini_read_info_for_posix_low";
    // Defaults, list teardown and flag clearing come before the path test, so even a failed read
    // leaves the record at its defaults.
    ini_set_default_value_low(record, wpc_mode);
    ini_load_htab_destroy(record);
    ini_file_name_convert_lst_destroy(&record->d.file_name_convert);
    ini_set_infile_value();

    if (path == nullptr || strlen(path) > 256) {
        wverr_stk_push(sess, -6108, fn, 5);
        return -6108;
    }
    char dir[257];
    int32_t rc = utl_path_get_dir(path, dir, sizeof dir);
    if (rc < 0) {
        wverr_stk_push(sess, rc, fn, 5);
        return rc;
    }
    // CONFIG_PATH takes the file's directory unless the path and directory are the same; a later
    // CONFIG_PATH or CTL_PATH line can still replace it.
    if (strcasecmp(path, dir) != 0) {
        put_text(record, WVINI_IDX_CONFIG_PATH, dir, strlen(dir));
    }
    // snprintf cuts the path to the record's buffer.
    snprintf(record->d.ini_path, sizeof record->d.ini_path, "%s", path);

    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        report(ELOG_WARNING, "open ini file %s failed!\n", path);
        wverr_stk_push(sess, -140, fn, 5);
        return -140;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        size = ftell(f);
    }
    // Positions in the buffer are 32-bit: 2 GB or more is no parameter file.
    if (size <= 0 || size >= 0x7FFFFFFFL) {
        fclose(f);
        report(ELOG_WARNING, "ini file %s is empty!\n", path);
        wverr_stk_push(sess, -104, fn, 5);
        return -104;
    }
    char *buf = static_cast<char *>(os_malloc(uint64_t(size) + 1));
    // One block of three kLine buffers holds the line, the name and the value.
    char *line = static_cast<char *>(os_malloc(3 * kLine));
    if (buf == nullptr || line == nullptr) {
        os_free(buf);
        os_free(line);
        fclose(f);
        wverr_stk_push(sess, -503, fn, 5);
        return -503;
    }
    rewind(f);
    size_t got = fread(buf, 1, size_t(size), f);
    fclose(f);
    // The buffer is terminated at the bytes actually read, which may be fewer than the measured
    // size.
    buf[got] = '\0';
    char *name = line + kLine;
    char *value = name + kLine;

    ReadState st{sess, record, to_file != 0, wpc_mode};
    int32_t result = 0;
    uint32_t pos = 0;
    uint32_t total = static_cast<uint32_t>(got);
    while (pos < total) {
        uint32_t next = pos;
        // The over-long result is ignored: such a line is cut to kLine - 1 characters and still
        // decoded.
        ini_read_line(buf, pos, line, kLine - 1, &next, total);
        pos = next;
        if (ini_is_empty_line(line) || !ini_decode_line(line, name, value)) {
            continue;
        }
        result = apply_line(st, name, value);
        // The first negative rule result stops the reading and is pushed to the error stack.
        if (result < 0) {
            wverr_stk_push(sess, result, fn, 5);
            break;
        }
    }
    // after_file runs even after a failed line; its error is used only when the lines succeeded.
    int32_t after = after_file(st);
    if (result == 0 && after < 0) {
        wverr_stk_push(sess, after, fn, 5);
        result = after;
    }
    os_free(buf);
    os_free(line);
    return result;
}

int32_t ini_read_info_for_posix(sess_ctx *sess, const char *path, wvini_info *record,
                                int32_t to_file, uint32_t wpc_mode)
{
    int32_t rc = ini_read_info_for_posix_low(sess, path, record, to_file, wpc_mode);
    if (rc < 0) {
        // A failed read tears down the exclude list that ini_exclude_db_name_calc may have built.
        ini_get_exclude_db_name_deinit();
    }
    return rc;
}

int32_t ini_read_info_low(sess_ctx *sess, const char *path)
{
    // Buffers and lists are released while the record still holds valid pointers. Only then does
    // memset wipe the record, and the posix reader rebuilds defaults with current values and WPC
    // mode 0.
    ini_set_default_value_low(&global_ini_info, 0);
    ini_load_htab_destroy(&global_ini_info);
    ini_file_name_convert_lst_destroy(&global_ini_info.d.file_name_convert);
    memset(&global_ini_info, 0, sizeof global_ini_info);
    ini_mutex_create();
    ini_set_default_value(sess, &default_ini_info);
    return ini_read_info_for_posix(sess, path, &global_ini_info, 0, 0);
}

int32_t ini_info_valid_for_nls_format(sess_ctx *sess, uint32_t index, const char *text)
{
    // Empty text passes. A bad format only clears the parameter, and the result is 0 except for
    // -503 when no heap can be made.
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    mem_heap *heap =
        mem_heap_create_low2(sess, nullptr, nullptr, 8096, nullptr, __FILE__, __LINE__, 0, 0);
    if (heap == nullptr) {
        return -503;
    }
    dfm *fmt = nullptr;
    int32_t rc = parse_date_fmt_with_len(sess, text, uint32_t(strlen(text)), heap, '.', &fmt);
    bool bad = false;
    if (rc < 0) {
        report(
            0,
            "ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT/TIMESTAMP_TZ/TIME_TZ value : %s is illegal!\n",
            text);
        elog_report_ex(ELOG_WARNING,
                       "ERROR: NLS_DATE/TIME/TIMESTAMP/TIMESTAMP_TZ/TIME_TZ_FORMAT value : %s  is "
                       "illegal!\n",
                       text);
        bad = true;
    } else if (index == WVINI_IDX_NLS_DATE_FORMAT || index == WVINI_IDX_NLS_TIME_FORMAT ||
               index == WVINI_IDX_NLS_TIMESTAMP_FORMAT) {
        // DATE, TIME and TIMESTAMP formats may not contain TZH or TZM; the TZ variants may.
        for (dfm_node *n = fmt != nullptr ? fmt->first : nullptr; n != nullptr; n = n->next) {
            if (n->code == DFM_TZH || n->code == DFM_TZM) {
                report(ELOG_WARNING,
                       "ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT value : %s can't contain tzh/tzm "
                       "flag! \n",
                       text);
                bad = true;
                break;
            }
        }
    }
    mem_heap_free(sess, heap);
    if (bad) {
        // A rejected format leaves the parameter empty rather than failing the load.
        ini_set_str_value(index, "");
    }
    return 0;
}

int32_t ini_info_valid(sess_ctx *sess)
{
    static const char fn[] = "ini_info_valid";
    static const uint32_t nls[] = {WVINI_IDX_NLS_DATE_FORMAT, WVINI_IDX_NLS_TIME_FORMAT,
                                   WVINI_IDX_NLS_TIMESTAMP_FORMAT,
                                   WVINI_IDX_NLS_TIMESTAMP_TZ_FORMAT, WVINI_IDX_NLS_TIME_TZ_FORMAT};
    // Return values are ignored, so a bad format never fails validation.
    for (uint32_t i : nls) {
        std::string text = ini_get_str_value(nullptr, i);
        ini_info_valid_for_nls_format(sess, i, text.c_str());
    }
    auto g = [](uint32_t i) { return ini_cur_u32(i); };
    if (g(WVINI_IDX_UTHR_FLAG) == 1) {
        if (g(WVINI_IDX_TASK_THREADS) > 64) {
            ini_set_value(WVINI_IDX_TASK_THREADS, 64);
        }
        if (g(WVINI_IDX_WORKER_THREADS) > 64) {
            ini_set_value(WVINI_IDX_WORKER_THREADS, 64);
        }
    }
    const char *fail = nullptr;
    size_t name_len = strlen(global_ini_info.p.instance_name);
    // The length message is printed here, so the empty fail text adds no second report before
    // -803.
    if (name_len < 1 || name_len > 16) {
        report(0, "ERROR: the length of instance_name must less than %d and more than 0\n", 17);
        fail = "";
    } else if (g(WVINI_IDX_DW_PORT) != 0 && global_ini_info.p.wcr_path[0] != '\0') {
        fail = "ERROR: when dw_port configured, cannot configure WCR_PATH\n";
    } else if (g(WVINI_IDX_ARCH_INI) != 0 && ini_ext.arch_remote_cnt() != 0 &&
               g(WVINI_IDX_MAL_INI) == 0 && g(WVINI_IDX_NETSVR_SHM_KEY) == 0) {
        fail = "ERROR: has configured non-local archive, but not configured mal_ini in wv.ini\n";
    } else if (g(WVINI_IDX_MPP_INI) != 0 && g(WVINI_IDX_MAL_INI) == 0) {
        fail = "ERROR: has configured mpp_ini, but not configured mal_ini in wv.ini\n";
    }
    if (fail != nullptr) {
        if (fail[0] != '\0') {
            report(0, "%s", fail);
        }
        wverr_stk_push(sess, -803, fn, 5);
        return -803;
    }
    if (g(WVINI_IDX_SVR_LOG) == 2 && g(WVINI_IDX_SVR_LOG_FILE_NUM) < 2) {
        ini_set_value(WVINI_IDX_SVR_LOG_FILE_NUM, 5);
    }
    // Values below 10 turn the feature off with 0.
    if (g(WVINI_IDX_HASH_ACTIVE_TRX_VIEW) < 10) {
        ini_set_value(WVINI_IDX_HASH_ACTIVE_TRX_VIEW, 0);
    }
    if (g(WVINI_IDX_WFS_INI) != 0) {
        ini_set_value(WVINI_IDX_HUGE_WITH_DELTA, 1);
        ini_set_value(WVINI_IDX_RLOG_GEN_FOR_HUGE, 1);
        if (g(WVINI_IDX_WFS_HUGE_SUPPORT) != 0 && g(WVINI_IDX_ISOLATION_LEVEL) == 0) {
            ini_set_value(WVINI_IDX_ISOLATION_LEVEL, 1);
        }
        const char *wfs = global_ini_info.p.wfs_path;
        // With WFS enabled, the WFS path must have file type 4 and be valid, or the load fails
        // with -803.
        if (os_file_type_via_path(wfs) != 4 || !os_file_is_valid(wfs)) {
            report(0, "ERROR: invalid wfs_path\n");
            wverr_stk_push(sess, -803, fn, 5);
            return -803;
        }
    }
    if (g(WVINI_IDX_MAX_SEND_WR) >= g(WVINI_IDX_MAX_RECV_WR)) {
        // MAX_SEND_WR must stay below MAX_RECV_WR. Example: recv 10 and send 12 give 5. With recv
        // 1 the floor of 1 leaves them equal.
        uint32_t v = g(WVINI_IDX_MAX_RECV_WR) / 2;
        ini_set_value(WVINI_IDX_MAX_SEND_WR, v == 0 ? 1 : v);
        elog_report_ex(ELOG_INFO,
                       "MAX_SEND_WR is bigger than MAX_RECV_WR, MAX_SEND_WR adjust to value %d, "
                       "MAX_RECV_WR %d",
                       int32_t(g(WVINI_IDX_MAX_SEND_WR)), int32_t(g(WVINI_IDX_MAX_RECV_WR)));
    }
    if (g(WVINI_IDX_CQ_MOD) >= g(WVINI_IDX_MAX_SEND_WR)) {
        // Uses the MAX_SEND_WR just adjusted. Example: send 5 and CQ_MOD 7 give 4; send 1 gives 1.
        uint32_t s = g(WVINI_IDX_MAX_SEND_WR);
        ini_set_value(WVINI_IDX_CQ_MOD, s == 1 ? 1 : s - 1);
        elog_report_ex(
            ELOG_INFO,
            "CQ_MOD is bigger than MAX_SEND_WR, CQ_MOD adjust to value %d, MAX_SEND_WR %d",
            int32_t(g(WVINI_IDX_CQ_MOD)), int32_t(s));
    }
    return 0;
}

int32_t ini_read_info(sess_ctx *sess, const char *path, int32_t arch_flag)
{
    static const char fn[] = "ini_read_info";
    // Startup order: read the global record, force PARALLEL_POLICY 0 under UTHR, then run the
    // timer, MAL, thread CPU, archive, MPP and MP inits. Validation comes last, so it sees the
    // values these inits may have changed.
    int32_t rc = ini_read_info_low(sess, path);
    if (rc < 0) {
        wverr_stk_push(sess, rc, fn, 5);
        return rc;
    }
    if (ini_cur_u32(WVINI_IDX_UTHR_FLAG) != 0) {
        ini_set_value(WVINI_IDX_PARALLEL_POLICY, 0);
    }
    if (ini_cur_u32(WVINI_IDX_TIMER_INI) != 0 && (rc = ini_ext.timer_init(sess, 1)) < 0) {
        wverr_stk_push(sess, rc, fn, 5);
        return rc;
    }
    // The MAL pre-init always runs, even when MAL_INI is 0.
    ini_ext.mal_pre_init();
    if (ini_cur_u32(WVINI_IDX_MAL_INI) != 0 && (rc = ini_ext.mal_init(sess)) < 0) {
        wverr_stk_push(sess, rc, fn, 5);
        return rc;
    }
    if (ini_cur_u32(WVINI_IDX_WVTHRD_INI) == 1 && (rc = ini_ext.thd_cpu_init(sess)) < 0) {
        return rc; // passed on without a push of its own
    }
    if ((rc = ini_ext.arch_init(sess, arch_flag)) < 0) {
        wverr_stk_push(sess, rc, fn, 5);
        return rc;
    }
    // MPP state is cleared before MPP_INI is tested; MPP without MAL fails with -9501.
    ini_ext.mpp_clear();
    if (ini_cur_u32(WVINI_IDX_MPP_INI) != 0) {
        if (ini_cur_u32(WVINI_IDX_MAL_INI) == 0) {
            wverr_stk_push(sess, -9501, fn, 5);
            return -9501;
        }
        if ((rc = ini_ext.mpp_init()) < 0) {
            wverr_stk_push(sess, rc, fn, 5);
            return rc;
        }
    }
    if (ini_cur_u32(WVINI_IDX_WPC_MODE) != 0 && (rc = ini_ext.mp_init(sess)) < 0) {
        wverr_stk_push(sess, rc, fn, 5);
        return rc;
    }
    rc = ini_info_valid(sess);
    if (rc < 0) {
        wverr_stk_push(sess, rc, fn, 5);
    }
    return rc;
}

} // extern "C"
