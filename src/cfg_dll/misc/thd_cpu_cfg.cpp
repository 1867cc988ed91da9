// Thread placement wvthrd.ini: kinds of threads bound to core ranges, and
// the turn-by-turn hand-out of a kind's cores.
#include "wv/thd_cpu_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <string>

#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/misc/misc_internal.h"
#include "wv/elog.h"
#include "wv/hash.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mem.h"
#include "wv/os_hook.h"

// Indexed by thread kind; init copies each name into the bind record of that kind.
extern "C" const char wvthd_name_map[WVTHD_KIND_COUNT][WVTHD_NAME_MAX + 1] = {
    "wv_audit_thd",  "wv_timwrk_thd",     "wv_rapply_thd",  "wv_rapredo_thd", "wv_iocp_thd",
    "wv_wrkgrp_thd", "wv_sqllog_thd",     "wv_rtrd_thd",    "wv_gbswrk_thd",  "wv_glswrk_thd",
    "wv_gtvwrk_thd", "wv_aux_thd",        "wv_hio_thd",     "wv_osio_thd",    "wv_purge_thd",
    "wv_lbswrk_thd", "wv_llswrk_thd",     "wv_ltvwrk_thd",  "wv_redolog_thd", "rlog4_enc_cmpr_thd",
    "wv_asm_io_thd", "wv_async_send_thd", "wv_rsyswrk_thd", "wv_llog_thd",    "wv_sched_thd",
    "wv_pwr_thd",    "wv_chkpnt_thd",     "wv_trxbro_thd",  "wv_lpq_thd",     "wv_tskwrk_thd",
    "wv_sql_thd"};

namespace
{

using namespace wv::misc;

// Holds the hash table and the bind array, both allocated by init and freed by destory.
wvthd_cpu_cfg_sys_t g_thd;

uint32_t bucket_of(const char *name)
{
    // The fold ignores letter case, as the names do.
    return wv_hash_bucket(wv_hash_get_fold(name), g_thd.table->size);
}

// Only space and tab count as blanks.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// One side of a range: blanks, digits, blanks; an empty side reads 0. A
// number past 16 bits reads as 65535 (the core count corrects it); false for
// digits split by blanks.
bool read_side(const char *p, const char *end, uint32_t *out)
{
    while (p < end && is_blank(*p)) {
        ++p;
    }
    uint32_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + uint32_t(*p - '0');
        // Clamped on every digit, so a long digit run cannot wrap around.
        if (v > 0xFFFF) {
            v = 0xFFFF;
        }
        ++p;
    }
    while (p < end && is_blank(*p)) {
        ++p;
    }
    *out = v;
    // Examples: " 3 " reads 3, "" reads 0, and "1 2" is refused because the 2 is left over.
    return p == end;
}

// Each key line names a thread kind.
int32_t cb_add(sess_ctx *, void *, void *, void *, const char *key, const char *value, const char *)
{
    return wvthd_cpu_cfg_add_value(key, value);
}

int32_t store_thd_init(sess_ctx *sess)
{
    return wvthd_cpu_cfg_sys_init(sess, nullptr);
}

const bool g_registered = [] {
    // Section lines stay refused: the kind has no create callback.
    ini_other_callbacks(OTHER_INI_THRD)->add = cb_add;
    ini_ext.thd_cpu_init = store_thd_init;
    return true;
}();

} // namespace

extern "C" {

// Frees any earlier state, then builds one bind per kind, all unbound and chained into the table,
// before reading the file. Any failure frees both, so lookups then see a null table.
int32_t wvthd_cpu_cfg_sys_init(sess_ctx *sess, const char *path)
{
    (void)g_registered;
    wvthd_cpu_cfg_sys_destory(sess);
    g_thd.table = wv_hash_create(sess, WVTHD_KIND_COUNT, __FILE__, __LINE__);
    g_thd.binds = static_cast<thd_cpu_bind *>(
        mem_malloc_ex(sess, sizeof(thd_cpu_bind) * WVTHD_KIND_COUNT, __FILE__, __LINE__));
    if (g_thd.table == nullptr || g_thd.binds == nullptr) {
        wvthd_cpu_cfg_sys_destory(sess);
        return kNoMemory;
    }
    for (uint32_t i = 0; i < WVTHD_KIND_COUNT; ++i) {
        thd_cpu_bind *b = &g_thd.binds[i];
        memset(b, 0, sizeof *b);
        memcpy(b->name, wvthd_name_map[i], sizeof b->name);
        // All three stay WVTHD_UNBOUND until a range is set.
        b->first_core = b->last_core = b->next_core = WVTHD_UNBOUND;
        uint32_t k = bucket_of(b->name);
        // Put at the head of the bucket's chain.
        b->hash_next = static_cast<thd_cpu_bind *>(g_thd.table->arr[k].head);
        g_thd.table->arr[k].head = b;
    }
    // The override wins when positive. The count keeps 16 bits and 0 becomes 1, e.g. 65536 gives 0
    // and so 1.
    int32_t cores = g_cpu_num_override > 0 ? g_cpu_num_override : cpu_get_cpu_num();
    g_thd.cpu_num = uint16_t(cores) != 0 ? uint16_t(cores) : 1;
    std::string file = file_path(path, "wvthrd.ini");
    if (file.empty()) {
        wvthd_cpu_cfg_sys_destory(sess);
        return kBadValue;
    }
    int32_t rc = ini_read_other_info_for_posix_low(sess, file.c_str(), OTHER_INI_THRD, nullptr);
    if (rc < 0) {
        wvthd_cpu_cfg_sys_destory(sess);
        return rc;
    }
    return 0;
}

// Pointers are reset, so a second call, or init after it, starts from null.
void wvthd_cpu_cfg_sys_destory(sess_ctx *sess)
{
    if (g_thd.binds != nullptr) {
        mem_free(sess, g_thd.binds);
    }
    wv_hash_table_free(sess, g_thd.table);
    g_thd.binds = nullptr;
    g_thd.table = nullptr;
}

wvthd_cpu_cfg_sys_t *wvthd_cpu_cfg_sys_get(void)
{
    return &g_thd;
}

// Walks the name's bucket chain, comparing names without regard to case.
thd_cpu_bind *wvthd_cpu_cfg_find_hash_node(const char *name)
{
    if (name == nullptr || g_thd.table == nullptr) {
        return nullptr;
    }
    for (auto *b = static_cast<thd_cpu_bind *>(g_thd.table->arr[bucket_of(name)].head);
         b != nullptr; b = b->hash_next) {
        if (strcasecmp(b->name, name) == 0) {
            return b;
        }
    }
    return nullptr;
}

// For example, "wv_sql_thd = [2,5]" sets the cores of that kind.
int32_t wvthd_cpu_cfg_add_value(const char *key, const char *value)
{
    thd_cpu_bind *b = wvthd_cpu_cfg_find_hash_node(key);
    if (b == nullptr) {
        say("Thread type name value %s is invalid!\n", key != nullptr ? key : "");
        return kBadValue;
    }
    return wvthd_cpu_cfg_set_seq_value(value, b);
}

// Takes "[a,b]" or "[a]" with blanks around the numbers; text after the first ']' is not looked
// at.
int32_t wvthd_cpu_cfg_set_seq_value(const char *value, thd_cpu_bind *bind)
{
    if (bind == nullptr || value == nullptr) {
        return kBadValue;
    }
    const char *close = strchr(value, ']');
    if (value[0] != '[' || close == nullptr) {
        say("Bind cpu core range value %s is invalid!\n", value);
        return kBadValue;
    }
    const char *b = value + 1, *e = close;
    while (b < e && is_blank(*b)) {
        ++b;
    }
    while (e > b && is_blank(e[-1])) {
        --e;
    }
    const char *comma = nullptr;
    bool format_ok = true;
    for (const char *p = b; p < e; ++p) {
        // A second '[' or a second comma is refused at once.
        if (*p == '[' || (*p == ',' && comma != nullptr)) {
            say("Bind cpu core range value %s is invalid!\n", value);
            return kBadValue;
        }
        if (*p == ',') {
            comma = p;
        } else if (!(*p >= '0' && *p <= '9') && !is_blank(*p)) {
            format_ok = false;
        }
    }
    uint32_t first = 0, last = 0;
    if (format_ok) {
        format_ok = comma != nullptr ? read_side(b, comma, &first) && read_side(comma + 1, e, &last)
                                     : read_side(b, e, &first);
        // A single number binds one core.
        if (comma == nullptr) {
            last = first;
        }
    }
    if (!format_ok) {
        say("Bind cpu core range value %s is invalid! Range format error\n", value);
        return kBadValue;
    }
    // Clamped to the last core: with 8 cores, "[2,12]" becomes [2,7] and a warning is logged.
    if (last >= g_thd.cpu_num) {
        tell(ELOG_WARNING, "%s is invalid! Right value %d should be less than machine cpu num %d\n",
             value, int(last), int(g_thd.cpu_num));
        last = uint32_t(g_thd.cpu_num - 1);
    }
    // A reversed range collapses to its right end: "[6,3]" becomes [3,3].
    if (last < first) {
        say("%s is invalid! Left value should be less than right value \n", value);
        elog_report_ex(ELOG_WARNING, "%s is invalid! Left value should be less than right value",
                       value);
        first = last;
    }
    bind->first_core = uint16_t(first);
    bind->last_core = uint16_t(last);
    // next_core is reset atomically because wvthd_cpu_cfg_find_seq_next may update it at the same
    // time.
    std::atomic_ref<uint16_t>(bind->next_core).store(uint16_t(first));
    return 0;
}

// Hands out a kind's cores in turn. It returns -1 when WVTHRD_INI is off, nothing is loaded, the
// name is unknown or the kind is unbound.
int32_t wvthd_cpu_cfg_find_seq_next(sess_ctx *sess, const char *name)
{
    if (ini_get_value2(sess, WVINI_IDX_WVTHRD_INI) == 0 || g_thd.table == nullptr) {
        return -1;
    }
    thd_cpu_bind *b = wvthd_cpu_cfg_find_hash_node(name);
    if (b == nullptr) {
        say("Thread type name value %s is invalid!\n", name != nullptr ? name : "");
        return -1;
    }
    std::atomic_ref<uint16_t> next(b->next_core);
    uint16_t cur = next.load();
    if (cur == WVTHD_UNBOUND) {
        return -1;
    }
    uint16_t following;
    do {
        // Steps through the range and wraps: [2,4] yields 2, 3, 4, 2 and so on. The
        // compare-exchange retries when another thread moved next_core first.
        following = cur + 1u <= b->last_core ? uint16_t(cur + 1) : b->first_core;
    } while (!next.compare_exchange_weak(cur, following));
    return cur;
}

// Writes -1 to both ends unless the kind is found and bound, and returns 0 only in that case.
int32_t wvthd_cpu_cfg_get_by_name(sess_ctx *sess, const char *name, int32_t *first, int32_t *last)
{
    int32_t f = -1, l = -1;
    if (ini_get_value2(sess, WVINI_IDX_WVTHRD_INI) != 0 && g_thd.table != nullptr) {
        thd_cpu_bind *b = wvthd_cpu_cfg_find_hash_node(name);
        if (b != nullptr && b->first_core != WVTHD_UNBOUND) {
            f = b->first_core;
            l = b->last_core;
        }
    }
    if (first != nullptr) {
        *first = f;
    }
    if (last != nullptr) {
        *last = l;
    }
    return f < 0 ? -1 : 0;
}

} // extern "C"
