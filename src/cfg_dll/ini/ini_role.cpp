// Server roles, compatibility switches, the fixed index lists and the
// parameters with rules of their own (COMMIT_WRITE, ELOG_ERR_ARR, parallel
// policy, REDO_UNTIL_LSN, the stack check, temporary directories).
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/check.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/utl_path.h"
#include "wv/wverr.h"

namespace
{

uint32_t no_count(void)
{
    return 0;
}
int32_t no_ctl_file(sess_ctx *, void *, char *, char *)
{
    return -124;
}
// No control file to read: the update reports the read as failed.
int32_t no_ctl_version(sess_ctx *, uint32_t *)
{
    return -124;
}
int32_t no_ctl_version_set(sess_ctx *, uint32_t)
{
    return -124;
}
uint32_t no_groups(int32_t)
{
    return 0;
}
int32_t no_endpoint(int32_t, int32_t, char *, int32_t *)
{
    return -13209;
}
int32_t no_port(void)
{
    return 0;
}
const char *no_inst_name(void)
{
    return "";
}
int32_t no_db_group(int32_t *, int32_t *)
{
    return -13209;
}
int32_t no_ctl_add(const char *, int32_t)
{
    return 0;
}
int32_t no_file(sess_ctx *)
{
    return 0;
}
void nothing(void) {}
int32_t no_timer(sess_ctx *, int32_t)
{
    return 0;
}
int32_t no_arch(sess_ctx *, int32_t)
{
    return 0;
}
int32_t no_mpp(void)
{
    return 0;
}
// No control file: the system-information read has nothing to open.
int32_t no_ctl_words(sess_ctx *, int32_t, ini_ctl_words *)
{
    return -124;
}
const char *no_ctl_path(uint32_t)
{
    return nullptr;
}

// Set only by ini_rac_forbid_set, which keeps the caller's array pointer rather than a copy, so
// that array must stay valid while ini_rac_forbid_ini can run. The count is forced to 0 whenever
// the pointer is null, so the scan never reads through null.
uint16_t rac_forbid_count;
const int32_t *rac_forbid_list;

// Relaxed atomic read of wpc_mode, so a concurrent store is seen whole. The multi-role tests below
// read it once into m, so all their comparisons judge the same value.
inline uint32_t mode()
{
    return __atomic_load_n(&global_ini_info.p.wpc_mode, __ATOMIC_RELAXED);
}

// Linear scan of a fixed array whose length N is deduced from the array type.
template <size_t N> bool in_list(const uint16_t (&list)[N], uint32_t index)
{
    for (uint16_t v : list) {
        if (v == index) {
            return true;
        }
    }
    return false;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A word of text[b, e) with its blanks trimmed.
std::string trimmed(const char *b, const char *e)
{
    // The front is trimmed first, then the back; an all-blank range leaves e equal to b and gives
    // an empty string. For example, " ab\t" gives "ab".
    while (b < e && is_blank(*b)) {
        ++b;
    }
    while (e > b && is_blank(e[-1])) {
        --e;
    }
    return std::string(b, size_t(e - b));
}

bool word_is(const std::string &w, const char *v)
{
    return strcasecmp(w.c_str(), v) == 0;
}

// Strict signed decimal, used when the host gave no number parser.
int32_t plain_int_parse(const char *text, uint32_t length, int64_t *out)
{
    uint32_t i = 0;
    bool neg = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        ++i;
    }
    // An empty text, a bare sign, and more than 19 characters after the sign are all refused with
    // -843 before any digit is read.
    if (i == length || length - i > 19) {
        return -843;
    }
    int64_t v = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -843;
        }
        v = v * 10 + (text[i] - '0');
    }
    *out = neg ? -v : v;
    return 0;
}

// Bytes a terminal would take as control: the title carries paths from a file.
std::string printable(const char *s)
{
    std::string r;
    for (; *s != '\0'; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        // Drops every byte below 0x20, and DEL, so an ESC or BEL from the file cannot end the
        // title sequence early. Bytes 0x80 and above are kept; for example, "a\033b" becomes "ab".
        if (c >= 0x20 && c != 0x7F) {
            r += static_cast<char>(c);
        }
    }
    return r;
}

// Per-thread cache of the stack's top address and size. known means the query has been made, not
// that it succeeded.
struct stack_span {
    uintptr_t high = 0;
    size_t size = 0;
    bool known = false;
};

thread_local stack_span this_stack;

void read_stack_span()
{
    // known is set before the query, so a thread whose pthread_getattr_np fails never repeats it;
    // high stays 0 and the stack check then always returns 0 for that thread.
    this_stack.known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void *low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        // The top of the stack is low plus size. Depth is measured down from here, since sp sits
        // below it on this stack.
        this_stack.high = reinterpret_cast<uintptr_t>(low) + size;
        this_stack.size = size;
    }
    pthread_attr_destroy(&attr);
}

} // namespace

// Positional aggregate initialisation, so the order must match the members of ini_ext_table. Every
// slot except ini_mal_pre_init_step and ini_mal_init_step holds one of the fixed-result functions
// above.
ini_ext_table ini_ext = {no_count,
                         no_count,
                         no_ctl_file,
                         no_ctl_version,
                         no_ctl_version_set,
                         no_groups,
                         no_endpoint,
                         no_port,
                         no_inst_name,
                         no_db_group,
                         no_ctl_add,
                         no_timer,
                         ini_mal_pre_init_step,
                         ini_mal_init_step,
                         no_file,
                         no_arch,
                         nothing,
                         no_mpp,
                         no_file,
                         no_file,
                         no_ctl_words,
                         no_count,
                         no_ctl_path,
                         nothing,
                         nothing};

extern "C" {

// ---- Roles ---------------------------------------------------------------------

uint32_t ini_get_wpc_mode(void)
{
    return mode();
}

// Case-insensitive match that gives the same numbers the is_wpc_* tests use: MP 1, BP 2, SP 3, BS
// 4. A null or unknown name gives 0, the value that means no role.
uint32_t ini_get_wpc_mode_by_name(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    if (strcasecmp(name, "BP") == 0) {
        return 2;
    }
    if (strcasecmp(name, "SP") == 0) {
        return 3;
    }
    if (strcasecmp(name, "MP") == 0) {
        return 1;
    }
    if (strcasecmp(name, "BS") == 0) {
        return 4;
    }
    return 0;
}

int32_t is_wpc_sys(void)
{
    return mode() != 0;
}
int32_t is_wpc_mp(void)
{
    return mode() == 1;
}
int32_t is_wpc_bp(void)
{
    return mode() == 2;
}
int32_t is_wpc_sp(void)
{
    return mode() == 3;
}
int32_t is_wpc_bs(void)
{
    return mode() == 4;
}
// True for modes 2, 3 and 4, so BS is included as well as SP and BP.
int32_t is_wpc_sp_or_bp(void)
{
    uint32_t m = mode();
    return m == 2 || m == 3 || m == 4;
}
int32_t is_wpc_sp_or_bs(void)
{
    uint32_t m = mode();
    return m == 3 || m == 4;
}
int32_t is_wpc_sp_or_mp(void)
{
    uint32_t m = mode();
    return m == 1 || m == 3;
}
int32_t is_wpc_sp_or_mp_or_bs(void)
{
    uint32_t m = mode();
    return m == 1 || m == 3 || m == 4;
}
int32_t is_wpc_bp_or_bs(void)
{
    uint32_t m = mode();
    return m == 2 || m == 4;
}
int32_t is_wpc_bp_or_mp(void)
{
    uint32_t m = mode();
    return m == 1 || m == 2;
}
int32_t is_wpc_bp_or_mp_or_bs(void)
{
    uint32_t m = mode();
    return m == 1 || m == 2 || m == 4;
}
int32_t is_wpc_mp_or_bs(void)
{
    uint32_t m = mode();
    return m == 1 || m == 4;
}
uint32_t ini_get_wpc_magic(void)
{
    return global_ini_info.d.wpc_magic;
}
void ini_set_wpc_magic(uint32_t magic)
{
    global_ini_info.d.wpc_magic = magic;
}
uint32_t ini_get_wpc_tenancy(void)
{
    return ini_cur_u32(WVINI_IDX_WPC_TENANCY);
}
uint32_t ini_get_wpc_log_interval(void)
{
    return ini_cur_u32(WVINI_IDX_WPC_LOG_INTERVAL);
}
uint32_t is_raft_shadow(void)
{
    return ini_cur_u32(WVINI_IDX_RAFT_SHADOW);
}
int32_t is_new_lpq(uint32_t parallel_policy)
{
    // Bit 4 of the policy counts only when there is no role. ini_adjust_parallel_policy_value
    // applies this test to the policy after clearing the bit.
    return mode() == 0 && (parallel_policy & 4u) != 0;
}

// ---- Switches --------------------------------------------------------------------

uint32_t ini_commit_batch_get(void)
{
    return ini_cur_u32(WVINI_IDX_COMMIT_BATCH);
}
uint32_t ini_commit_batch_timeout_get(void)
{
    return ini_cur_u32(WVINI_IDX_COMMIT_BATCH_TIMEOUT);
}
uint32_t ini_get_db_magic(void)
{
    return global_ini_info.d.db_magic;
}
uint32_t ini_get_pmnt_magic(void)
{
    return global_ini_info.d.pmnt_magic;
}
int32_t ini_enable_monitor_time(void)
{
    return ini_cur_u32(WVINI_IDX_ENABLE_MONITOR) == 1;
}
int32_t ini_enable_monitor_sync_event(void)
{
    return ini_cur_u32(WVINI_IDX_ENABLE_MONITOR) == 1;
}
int32_t ini_enable_monitor_bp(void)
{
    return ini_cur_u32(WVINI_IDX_ENABLE_MONITOR) == 1 &&
           ini_cur_u32(WVINI_IDX_ENABLE_MONITOR_BP) == 1;
}
// A null sess_values gives 0 without reading anything, even when ENABLE_MONITOR is 1.
int32_t ini_enable_monitor_sql_exec(const wvini_info *sess_values)
{
    return ini_cur_u32(WVINI_IDX_ENABLE_MONITOR) == 1 && sess_values != nullptr &&
           ini_get_sess_value(sess_values, WVINI_IDX_MONITOR_SQL_EXEC) != 0;
}
int32_t ini_dyn_sql_can_cache(void)
{
    return ini_cur_u32(WVINI_IDX_USE_PLN_POOL) != 0 &&
           ini_cur_u32(WVINI_IDX_DYN_SQL_CAN_CACHE) != 0;
}
int32_t ini_vpd_can_cache(void)
{
    return ini_cur_u32(WVINI_IDX_USE_PLN_POOL) != 0 && ini_cur_u32(WVINI_IDX_VPD_CAN_CACHE) != 0;
}
int32_t ini_enable_oracle_date_fmt(void)
{
    return ini_cur_u32(WVINI_IDX_COMPATIBLE_MODE) == 2 && ini_cur_u32(WVINI_IDX_ORA_DATE_FMT) == 1;
}
uint32_t ini_get_log_in_show_debug(uint32_t mask)
{
    return mask & ini_cur_u32(WVINI_IDX_LOG_IN_SHOW_DEBUG);
}
int32_t ini_get_test_mode(void)
{
    return 0;
}
uint32_t ini_get_global_dbg_show_info(int32_t type)
{
    // Types 1 to 4 map to dbg_show[0] to dbg_show[3]; for example, type 3 reads dbg_show[2]. Any
    // other type gives 0.
    return type >= 1 && type <= 4 ? global_ini_info.d.dbg_show[type - 1] : 0;
}

uint64_t ini_get_redo_until_lsn(void)
{
    const char *s = global_ini_info.p.redo_until_lsn;
    uint64_t v = 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') {
            return 0;
        }
        unsigned d = unsigned(*s - '0');
        // Beyond 64 bits is as malformed as a letter: a wrapped value would
        // stop recovery at a point nobody asked for.
        if (v > (UINT64_MAX - d) / 10) {
            return 0;
        }
        v = v * 10 + d;
    }
    return v;
}

// Base plus hash size, plus ext bytes for each slice of a page when both ext and slice are
// non-zero. The slice test also keeps the division from dividing by 0. For example, base 8, hash
// 0, ext 16, page 8192 and slice 4096 give 8 + 16*2 = 40.
uint32_t ini_calc_page_tail_size(uint32_t base)
{
    uint32_t t = base + ini_cur_u32(WVINI_IDX_PAGE_CHECK_HASH_SIZE);
    uint32_t ext = ini_cur_u32(WVINI_IDX_DB_ENC_EXTEND_SIZE);
    uint32_t slice = ini_cur_u32(WVINI_IDX_PAGE_ENC_SLICE_SIZE);
    if (ext != 0 && slice != 0) {
        t += ext * (ini_cur_u32(WVINI_IDX_GLOBAL_PAGE_SIZE) / slice);
    }
    return t;
}

int32_t ini_check_global_page_enc_slice_size(uint32_t v)
{
    return v == 0 || v == 512 || v == 4096;
}

int32_t ini_check_work_thrd_stack_overflow(sess_ctx *sess)
{
    (void)sess;
    if (!this_stack.known) {
        read_stack_span();
    }
    if (this_stack.high == 0) {
        return 0;
    }
    char here;
    // The address of a local approximates the current stack pointer.
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    // An sp above the recorded top counts as depth 0.
    uintptr_t depth = this_stack.high > sp ? this_stack.high - sp : 0;
    // WORK_THRD_RESERVE_SIZE is in KB. For example, an 8 MiB stack with a reserve of 64 leaves own
    // = 8388608 - 65536 = 8323072 bytes.
    uint64_t reserve = uint64_t(ini_cur_u32(WVINI_IDX_WORK_THRD_RESERVE_SIZE)) * 1024;
    uint64_t own = this_stack.size > reserve ? this_stack.size - reserve : 0;
    uint64_t usable = global_ini_info.d.stack_usable;
    // Without a loaded file the usable size is 0: the thread's own stack
    // is then the only limit.
    uint64_t limit = usable != 0 && usable < own ? usable : own;
    return depth >= limit;
}

// Joins the non-empty entries of five 65-byte slots, each read up to 64 characters, with '/'. For
// example, "a", "", "b" gives "a/b". out must hold up to 5*64 + 4 separators + 1 terminator = 325
// bytes, and is an empty string when every slot is empty.
void ini_ha_inst_check_ip_to_str(char *out)
{
    out[0] = '\0';
    size_t len = 0;
    for (int i = 0; i < 5; ++i) {
        const char *e = global_ini_info.p.ha_other_inst_ip + i * 65;
        size_t n = strnlen(e, 64);
        if (n == 0) {
            continue;
        }
        if (len > 0) {
            out[len++] = '/';
        }
        memcpy(out + len, e, n);
        len += n;
        out[len] = '\0';
    }
}

void ini_show_title_and_port(void)
{
    std::string path = printable(global_ini_info.d.ini_path);
    std::string sock = printable(global_ini_info.p.unix_socket_pathname);
    uint32_t port = ini_cur_u32(WVINI_IDX_PORT_NUM);
    if (!sock.empty()) {
        // An OSC 0 escape sequence, ended by BEL, that sets the terminal window title. The socket,
        // when set, is added in parentheses after the port.
        aq_printf_inner("\033]0;WVSERVER %s : %d (%s)\007", path.c_str(), int(port), sock.c_str());
    } else {
        aq_printf_inner("\033]0;WVSERVER %s : %d \007", path.c_str(), int(port));
    }
}

void ini_clear_title_and_port(void)
{
    // Zero-filled and one byte larger than the length given to gethostname, so the text stays
    // terminated even when a long name is cut.
    char host[129] = {};
    gethostname(host, 128);
    aq_printf_inner("\033]0; %s \007", printable(host).c_str());
}

// ---- Index lists ----------------------------------------------------------------

int32_t ini_is_visible(uint32_t index)
{
    return !in_list(ini_list_invisible, index);
}
int32_t ini_is_secini(uint32_t index)
{
    return in_list(ini_list_secini, index);
}
int32_t ini_is_wvinit_option_ini(uint32_t index)
{
    for (const wvini_option_para &o : wvini_option_paras) {
        if (o.index == index) {
            return 1;
        }
    }
    return 0;
}
int32_t ini_is_xbox(uint32_t index)
{
    return in_list(ini_list_xbox, index);
}
// Secini rows, wvinit option rows and the tenant forbid list are forbidden in every mode; the wpc
// list applies only with a role. RLOG_RAFT_NEED_WAIT is forbidden only while arch_raft_cnt()
// returns 0.
int32_t ini_is_wpc_tenant_forbid_ini(uint32_t index)
{
    if (ini_is_secini(index) || ini_is_wvinit_option_ini(index) ||
        in_list(ini_list_tenant_forbid, index)) {
        return 1;
    }
    if (mode() != 0 && in_list(ini_list_tenant_forbid_wpc, index)) {
        return 1;
    }
    return index == WVINI_IDX_RLOG_RAFT_NEED_WAIT && ini_ext.arch_raft_cnt() == 0;
}
void ini_rac_forbid_set(uint16_t count, const int32_t *indexes)
{
    rac_forbid_list = indexes;
    rac_forbid_count = indexes != nullptr ? count : 0;
}
int32_t ini_rac_forbid_ini(uint32_t index)
{
    for (uint16_t i = 0; i < rac_forbid_count; ++i) {
        if (uint32_t(rac_forbid_list[i]) == index) {
            return 1;
        }
    }
    return 0;
}
// Asks the hook for its list and count on every call. An absent hook or a null list gives 0.
int32_t ini_is_necessary_for_wsc(sess_ctx *sess, uint32_t index)
{
    (void)sess;
    if (global_cfg_hook.wsc_necessary == nullptr) {
        return 0;
    }
    uint32_t n = 0;
    const int32_t *list = global_cfg_hook.wsc_necessary(&n);
    for (uint32_t i = 0; list != nullptr && i < n; ++i) {
        if (uint32_t(list[i]) == index) {
            return 1;
        }
    }
    return 0;
}
// A row of kind 0, or one whose flag is 1, cannot be modified. index must be below
// WVINI_ROW_COUNT.
int32_t ini_can_not_modify(uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return wvini_alter_array_1[index].kind == 0 || wvini_alter_array_1[index].flag == 1;
}
int32_t ini_is_sys_para(uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    return wvini_alter_array_1[index].kind == 2;
}
void ini_get_integer_min_max_value(uint32_t index, int32_t *min, int32_t *max)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    *min = wvini_alter_array_1[index].min;
    *max = wvini_alter_array_1[index].max;
}

// Only TIME_ZONE is compared against signed bounds. Every other row reads min and max as uint32_t,
// so a value below 0 never passes there. A failure is sent to the event log with the row's name,
// the value and both bounds, and the call returns 0.
int32_t ini_check_value(uint32_t index, double v)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    const wvini_alterable &row = wvini_alter_array_1[index];
    bool ok;
    if (index == WVINI_IDX_TIME_ZONE) {
        ok = v >= double(row.min) && v <= double(row.max);
    } else {
        ok = v >= double(uint32_t(row.min)) && v <= double(uint32_t(row.max));
    }
    if (!ok) {
        elog_st_report(79, 4, row.name, v, row.min, row.max);
    }
    return ok;
}

void *ini_get_addr(void *ignored1, void *ignored2, uint32_t index)
{
    (void)ignored1;
    (void)ignored2;
    WV_ASSERT(index < WVINI_ROW_COUNT);
    // The two leading arguments are unused; the result is the row's cur pointer.
    return wvini_alter_array_1[index].cur;
}

// Writes into the row's file slot, not cur. A long text goes through ini_set_long_str_value. A
// short text is copied with its terminator only when its length is below ini_text_cap[index];
// otherwise the slot is left as it was. A null text stores an empty string. For a double, value is
// the address of 8 bytes. Any other type keeps the low 32 bits of value.
void ini_set_tmp_para_value(uint32_t index, uintptr_t value)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    void *slot = wvini_alter_array_1[index].file;
    if (ini_para_type[index] == INI_TYPE_TEXT) {
        const char *text = reinterpret_cast<const char *>(value);
        if (ini_is_long_text(index)) {
            ini_set_long_str_value(index, 1, text, text != nullptr ? uint32_t(strlen(text)) : 0);
            return;
        }
        size_t len = text != nullptr ? strlen(text) : 0;
        if (len < ini_text_cap[index]) {
            memcpy(slot, text != nullptr ? text : "", len + 1);
        }
    } else if (ini_para_type[index] == INI_TYPE_DOUBLE) {
        memcpy(slot, reinterpret_cast<const void *>(value), 8);
    } else {
        *static_cast<uint32_t *>(slot) = static_cast<uint32_t>(value);
    }
}

uint32_t ini_get_desc_count(void)
{
    return 129;
}
const wvini_desc *ini_get_desc_array_info(void)
{
    return wvini_desc_array;
}
uint32_t ini_get_mpp_check_cnt(void)
{
    return 57;
}
const mpp_wvini_check *ini_get_mpp_check_arr(void)
{
    return mpp_wvini_check_arr;
}

// ---- Validations ------------------------------------------------------------------

int32_t ini_commit_write_str_validate(sess_ctx *sess, const char *text, int32_t *wait)
{
    static const char fn[] = "ini_commit_write_str_validate";
    int32_t w = 1;
    bool ok = false;
    size_t len = text != nullptr ? strlen(text) : 0;
    const char *comma = text != nullptr ? strchr(text, ',') : nullptr;
    // Accepts 4 to 128 characters with at most one comma. Words are trimmed of blanks and compared
    // case-insensitively. A single word may be IMMEDIATE, BATCH, WAIT or NOWAIT; a pair must be
    // IMMEDIATE or BATCH, then WAIT or NOWAIT. For example, "batch , nowait" passes with wait 0,
    // while "WAIT,BATCH" and a null text give -843.
    if (len >= 4 && len <= 128 && (comma == nullptr || strchr(comma + 1, ',') == nullptr)) {
        if (comma == nullptr) {
            std::string wd = trimmed(text, text + len);
            ok = word_is(wd, "IMMEDIATE") || word_is(wd, "BATCH") || word_is(wd, "WAIT") ||
                 word_is(wd, "NOWAIT");
            // Only NOWAIT gives 0. On failure *wait is left untouched.
            w = word_is(wd, "NOWAIT") ? 0 : 1;
        } else {
            std::string first = trimmed(text, comma);
            std::string second = trimmed(comma + 1, text + len);
            ok = (word_is(first, "IMMEDIATE") || word_is(first, "BATCH")) &&
                 (word_is(second, "WAIT") || word_is(second, "NOWAIT"));
            w = word_is(second, "NOWAIT") ? 0 : 1;
        }
    }
    if (!ok) {
        wverr_stk_push(sess, -843, fn, 5);
        return -843;
    }
    if (wait != nullptr) {
        *wait = w;
    }
    return 0;
}

int32_t ini_set_commit_write_value(sess_ctx *sess, const char *text)
{
    int32_t wait = 1;
    int32_t rc = ini_commit_write_str_validate(sess, text, &wait);
    if (rc < 0) {
        wverr_stk_push(sess, rc, "ini_set_commit_write_value", 5);
        return rc;
    }
    ini_set_str_value(WVINI_IDX_COMMIT_WRITE, text);
    // commit_wait and commit_write_mode both take the wait flag. ini_get_commit_write_value reads
    // commit_wait, and derives it again from the text only when it is -1.
    global_ini_info.d.commit_wait = wait;
    global_ini_info.d.commit_write_mode = static_cast<uint32_t>(wait);
    return 0;
}

int32_t ini_elog_err_arr_init(sess_ctx *sess, const char *text)
{
    static const char fn[] = "ini_elog_err_arr_init";
    if (text == nullptr) {
        wverr_stk_push(sess, -843, fn, 5);
        return -843;
    }
    // An empty text returns before elog_wverr_clear, so the entries already set are kept.
    if (text[0] == '\0') {
        return 0;
    }
    size_t len = strlen(text);
    size_t commas = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        commas += *p == ',';
    }
    // Up to 75 characters and 9 commas, which allows at most 10 items.
    if (len > 75 || commas > 9) {
        wverr_stk_push(sess, -843, fn, 5);
        return -843;
    }
    // The clear comes before the items are parsed, so a later failure leaves only the items set
    // before it.
    elog_wverr_clear();
    cfg_hook_int_parse_t parse =
        global_cfg_hook.int_parse != nullptr ? global_cfg_hook.int_parse : plain_int_parse;
    const char *p = text;
    const char *end = text + len;
    // One pass per comma plus one. Runs of commas are skipped, so an empty item shows up as
    // reaching the end too early. For example, "1," and "1,,2" both give -843 on their last pass.
    for (size_t k = 0; k <= commas; ++k) {
        while (p < end && *p == ',') {
            ++p;
        }
        if (p == end) {
            wverr_stk_push(sess, -843, fn, 5);
            return -843;
        }
        const char *q = p;
        while (q < end && *q != ',') {
            ++q;
        }
        std::string word = trimmed(p, q);
        int64_t v = 0;
        int32_t rc = parse(word.c_str(), uint32_t(word.size()), &v);
        if (rc < 0) {
            wverr_stk_push(sess, rc, fn, 5);
            return rc;
        }
        if (v < INT32_MIN || v > INT32_MAX) {
            wverr_stk_push(sess, -843, fn, 5);
            return -843;
        }
        elog_wverr_set(static_cast<int32_t>(v), 1);
        p = q;
    }
    return 0;
}

int32_t ini_parallel_policy_need_adjust(void)
{
    return ini_cur_u32(WVINI_IDX_ENABLE_ECS) != 0 || ini_cur_u32(WVINI_IDX_MPP_INI) != 0 ||
           ini_cur_u32(WVINI_IDX_MPP_FILE_INI) != 0 || ini_cur_u32(WVINI_IDX_WFS_INI) != 0 ||
           mode() != 0;
}

// Works on the record passed in; only the role is read from the global mode. Bit 4 is cleared when
// ECS, MPP, MPP file, WFS or a role is set; for example, policy 6 with mpp_ini 1 becomes 2. If the
// bit is still set, lpq_motion_factor becomes 2.0. Without a role, sqc_gi_num_per_tab is raised to
// at least 2.
int32_t ini_adjust_parallel_policy_value(wvini_info *values)
{
    uint32_t *policy = &values->p.parallel_policy;
    if ((*policy & 4u) != 0 &&
        (values->p.enable_ecs != 0 || values->p.mpp_ini != 0 || values->p.mpp_file_ini != 0 ||
         values->p.wfs_ini != 0 || mode() != 0)) {
        *policy &= ~4u;
    }
    if (is_new_lpq(*policy)) {
        values->p.lpq_motion_factor = 2.0;
    }
    if (mode() == 0 && values->p.sqc_gi_num_per_tab <= 1) {
        values->p.sqc_gi_num_per_tab = 2;
    }
    return 0;
}

int32_t ini_path_is_os_tmpdir(const char *path, int32_t is_file)
{
    // A path with no '/' is never taken for a temporary directory.
    if (path == nullptr || path[0] == '\0' || strchr(path, '/') == nullptr) {
        return 0;
    }
    std::string p;
    if (is_file != 0) {
        // Two extra bytes beyond the path's length for the directory part that
        // utl_cut_path_filename writes.
        std::vector<char> dir(strlen(path) + 2, '\0');
        utl_cut_path_filename(path, dir.data());
        p = dir.data();
    } else {
        p = path;
    }
    {
        std::vector<char> buf(p.begin(), p.end());
        buf.push_back('\0');
        cut_path_end_dir(buf.data());
        p = buf.data();
    }
    // Shorten from the end until a prefix is a symbolic link; resolve it and
    // put the removed tails back.
    std::string head = p;
    std::vector<std::string> tails;
    // Starts with the whole path and drops one component at a time, so the longest prefix that is
    // a symbolic link is the one resolved. For example, if /data links to /tmp, then "/data/t/x"
    // keeps the tails "/x" and "/t", and becomes "/tmp/t/x". If realpath fails or no prefix is a
    // link, p is left unchanged.
    for (;;) {
        struct stat st;
        if (!head.empty() && lstat(head.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            if (realpath(head.c_str(), real) != nullptr) {
                std::string r = real;
                for (auto it = tails.rbegin(); it != tails.rend(); ++it) {
                    r += *it;
                }
                p = r;
            }
            break;
        }
        size_t slash = head.rfind('/');
        if (slash == std::string::npos) {
            break;
        }
        tails.push_back(head.substr(slash));
        head.erase(slash);
    }
    // Prefix tests, case-insensitive, against /tmp, /var/tmp and then TMPDIR when it is set and
    // non-empty.
    if (strncasecmp(p.c_str(), "/tmp", 4) == 0 || strncasecmp(p.c_str(), "/var/tmp", 8) == 0) {
        return 1;
    }
    const char *tmpdir = getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] != '\0') {
        size_t n = strlen(tmpdir);
        if (p.size() >= n && strncasecmp(p.c_str(), tmpdir, n) == 0) {
            return 1;
        }
    }
    return 0;
}

} // extern "C"
