// A session's own copies of the per-session parameters, the by-name calls
// on them, the session and tenant attached to a context, the parameters a
// hint may name and the getters derived from several parameters.
#include <string.h>

#include <initializer_list>

#include "base/check.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini_sess.h"
#include "wv/ini_vm.h"
#include "wv/os_atomic.h"
#include "wv/wverr.h"

namespace
{

// Bytes of the session's SQLTUNE_CATEGORY buffer; the text ends before it.
constexpr size_t kSessTextCap = 128;

uint32_t row_type(uint32_t index)
{
    return ini_para_type[index];
}

// The bounds are read as uint32_t and widened to int64_t, so a value below 0 or above UINT32_MAX
// fails.
bool in_u32_bounds(uint32_t index, int64_t v)
{
    const wvini_alterable &row = wvini_alter_array_1[index];
    return v >= int64_t(uint32_t(row.min)) && v <= int64_t(uint32_t(row.max));
}

// Relaxed atomic store, so a concurrent reader sees the old or the new value whole.
void put_u32(void *slot, uint32_t v)
{
    __atomic_store_n(static_cast<uint32_t *>(slot), v, __ATOMIC_RELAXED);
}

void put_double(void *slot, double v)
{
    memcpy(slot, &v, sizeof v);
}

// Name look-up and the two checks every by-name call makes.
int32_t find_sess_row(const char *name, uint32_t *index)
{
    uint32_t i = name != nullptr ? ini_get_wvini_array_index(name) : 0xffffffffu;
    if (i >= WVINI_ROW_COUNT) {
        return -837;
    }
    *index = i;
    return ini_is_sess_para(i) ? 0 : -842;
}

// Pushes the code onto the session's error stack under fn and hands the same code back.
int32_t fail(sess_ctx *sess, int32_t code, const char *fn)
{
    wverr_stk_push(sess, code, fn, 5);
    return code;
}

// The static_assert pins the list at 47 rows, so any row added or removed must change it too.
const uint32_t kHintRows[] = {
    WVINI_IDX_SORT_BUF_SIZE,
    WVINI_IDX_SORT_BLK_SIZE,
    WVINI_IDX_SORT_FLAG,
    WVINI_IDX_HAGR_HASH_SIZE,
    WVINI_IDX_HJ_BUF_SIZE,
    WVINI_IDX_HAGR_BUF_SIZE,
    WVINI_IDX_MTAB_MEM_SIZE,
    WVINI_IDX_FTAB_MEM_SIZE,
    WVINI_IDX_MMT_SIZE,
    WVINI_IDX_MMT_FLAG,
    WVINI_IDX_HAGR_DISTINCT_HASH_TABLE_SIZE,
    WVINI_IDX_CNNTB_HASH_TABLE_SIZE,
    WVINI_IDX_CTE_MAXRECURSION,
    WVINI_IDX_GROUP_OPT_FLAG,
    WVINI_IDX_HASH_PLL_OPT_FLAG,
    WVINI_IDX_SLCT_ERR_PROCESS_FLAG,
    WVINI_IDX_ORDER_BY_NULLS_FLAG,
    WVINI_IDX_TOP_ORDER_OPT_FLAG,
    WVINI_IDX_SPEED_SEMI_JOIN_PLAN,
    WVINI_IDX_ENHANCE_BIND_PEEKING,
    WVINI_IDX_INVOCATION_OPT_FLAG,
    WVINI_IDX_QUERY_INFO_BITS,
    WVINI_IDX_HASH_JOIN_LOOP_TIMES,
    WVINI_IDX_ENABLE_NEST_LOOP_JOIN_CACHE,
    WVINI_IDX_BDTA_SIZE,
    WVINI_IDX_JOIN_HASH_SIZE,
    WVINI_IDX_ONE_GROUP_SIZE,
    WVINI_IDX_STAT_ALL,
    WVINI_IDX_SQL_SAFE_UPDATE_ROWS,
    WVINI_IDX_STR_LIKE_IGNORE_MATCH_END_SPACE,
    WVINI_IDX_AP_PARALLEL_DEGREE,
    WVINI_IDX_ENABLE_ECS_MSG_CHECK,
    WVINI_IDX_ENABLE_MONITOR,
    WVINI_IDX_TIMEOUT,
    WVINI_IDX_WSC_TABLESPACE_BALANCE,
    WVINI_IDX_ENABLE_BLOB_CMP_FLAG,
    WVINI_IDX_SORT_ADAPTIVE_FLAG,
    WVINI_IDX_PLAN_OP_FLAG,
    WVINI_IDX_LIKE_PATTERN_NUM,
    WVINI_IDX_HASH_OPT_FLAG,
    WVINI_IDX_INDEX_FINS_FLAG,
    WVINI_IDX_SORT_BUF_SINGLE_SIZE,
    WVINI_IDX_HYBRID_BATCH_NUM,
    WVINI_IDX_BF_SIZE,
    WVINI_IDX_BF_OPT_FLAG,
    WVINI_IDX_DIST_OPT_FLAG,
    WVINI_IDX_DIST_BATCH_NUM,
};
static_assert(sizeof kHintRows / sizeof kHintRows[0] == 47);

bool wpc_role()
{
    return ini_get_wpc_mode() != 0;
}

} // namespace

extern "C" {

// ---- Session values -----------------------------------------------------------------

int32_t ini_is_sess_para(uint32_t index)
{
    if (index >= WVINI_ROW_COUNT) {
        return 0;
    }
    uint8_t kind = wvini_alter_array_1[index].kind;
    // Only kinds 3 and 4 have session copies.
    return kind == 3 || kind == 4 ? 1 : 0;
}

double ini_get_sess_value_double(const wvini_info *sess_values, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    double v;
    memcpy(&v, ini_slot(sess_values, index), sizeof v);
    return v;
}

// Only SQLTUNE_CATEGORY is read from the session record. Every other text row comes from the
// store, called with no session.
char *ini_get_sess_value_string(wvini_info *sess_values, uint32_t index)
{
    WV_ASSERT(index < WVINI_ROW_COUNT);
    if (index == WVINI_IDX_SQLTUNE_CATEGORY) {
        return static_cast<char *>(ini_slot(sess_values, index));
    }
    return ini_get_str_value(nullptr, index);
}

// Indexes that are not per-session are ignored without an error. The value goes to the session
// record and to temp_ini_info, and to the session's vm cache when the row is a vm row.
void ini_set_sess_value(sess_ctx *sess, wvini_info *sess_values, uint32_t index, int32_t value)
{
    if (!ini_is_sess_para(index)) {
        return;
    }
    put_u32(ini_slot(sess_values, index), uint32_t(value));
    put_u32(ini_slot(&temp_ini_info, index), uint32_t(value));
    if (ini_is_vm_ini(index)) {
        ini_set_sess_cache_vm_ini(sess, index, value, 0.0);
    }
}

void ini_set_sess_value_double(sess_ctx *sess, wvini_info *sess_values, uint32_t index,
                               double value)
{
    if (!ini_is_sess_para(index)) {
        return;
    }
    put_double(ini_slot(sess_values, index), value);
    put_double(ini_slot(&temp_ini_info, index), value);
    if (ini_is_vm_ini(index)) {
        ini_set_sess_cache_vm_ini(sess, index, 0, value);
    }
}

void ini_set_sess_value_string(wvini_info *sess_values, uint32_t index, const char *text)
{
    if (index != WVINI_IDX_SQLTUNE_CATEGORY) {
        return;
    }
    // The buffer holds 127 characters and the terminator; a longer text
    // would be cut, so it is not stored at all.
    if (text != nullptr && strnlen(text, kSessTextCap) >= kSessTextCap) {
        return;
    }
    // Both records get the same text. The slot is zero-filled first, so the terminator comes from
    // the fill, and a null text leaves an empty string.
    for (wvini_info *r : {sess_values, &temp_ini_info}) {
        char *slot = static_cast<char *>(ini_slot(r, index));
        memset(slot, 0, kSessTextCap);
        if (text != nullptr) {
            memcpy(slot, text, strlen(text));
        }
    }
}

int32_t ini_get_sess_ini_para_value(sess_ctx *sess, const wvini_info *sess_values, const char *name,
                                    int32_t *out)
{
    uint32_t i = 0;
    // The lookup, type check and read are all made between ini_enter and ini_leave. A row of
    // another type gives -838.
    ini_enter();
    int32_t rc = find_sess_row(name, &i);
    if (rc == 0 && row_type(i) != INI_TYPE_INT) {
        rc = -838;
    }
    if (rc == 0) {
        *out = ini_get_sess_value(sess_values, i);
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : 0;
}

int32_t ini_get_sess_ini_para_value_double(sess_ctx *sess, const wvini_info *sess_values,
                                           const char *name, double *out)
{
    uint32_t i = 0;
    ini_enter();
    int32_t rc = find_sess_row(name, &i);
    if (rc == 0 && row_type(i) != INI_TYPE_DOUBLE) {
        rc = -838;
    }
    if (rc == 0) {
        *out = ini_get_sess_value_double(sess_values, i);
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : 0;
}

int32_t ini_get_sess_ini_para_value_string(sess_ctx *sess, wvini_info *sess_values,
                                           const char *name, char **out)
{
    uint32_t i = 0;
    ini_enter();
    int32_t rc = find_sess_row(name, &i);
    if (rc == 0 && row_type(i) != INI_TYPE_TEXT) {
        rc = -838;
    }
    if (rc == 0) {
        *out = ini_get_sess_value_string(sess_values, i);
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : 0;
}

int32_t ini_set_sess_ini_para_value(sess_ctx *sess, const ini_host_sess *host,
                                    wvini_info *sess_values, const char *name, int64_t value)
{
    int32_t hook_rc = 0;
    int64_t stored = value;
    // The hook runs before ini_enter, and only for a host whose parameters are not yet checked. It
    // may rewrite stored, and a negative result stops the call there.
    if (host != nullptr && host->para_checked == 0) {
        // An empty slot is a host without the check.
        cfg_hook_sess_para_t check = global_cfg_hook.sess_para_set;
        int32_t scratch1 = 0, scratch2 = 0;
        hook_rc = check == nullptr ? 0
                                   : check(const_cast<ini_host_sess *>(host), 0, name, &stored, 0,
                                           0, &scratch1, &scratch2, -1);
        if (hook_rc < 0) {
            return fail(sess, hook_rc, __func__);
        }
    }
    uint32_t i = 0;
    ini_enter();
    int32_t rc = find_sess_row(name, &i);
    if (rc == 0 && row_type(i) != INI_TYPE_INT) {
        rc = -838;
    }
    // The range is the caller's value's; the hook keeps what it writes back
    // within the range.
    if (rc == 0 && !in_u32_bounds(i, value) &&
        !(value >= 0 && value <= 0xffffffffLL && ini_maybe_zero(i, uint32_t(value)))) {
        rc = -838;
    }
    if (rc == 0) {
        // The stored value keeps its low 32 bits. On success the hook's own result is returned,
        // which may be positive.
        ini_set_sess_value(sess, sess_values, i, int32_t(uint32_t(uint64_t(stored))));
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : hook_rc;
}

int32_t ini_set_sess_ini_para_value_double(sess_ctx *sess, wvini_info *sess_values,
                                           const char *name, double value)
{
    uint32_t i = name != nullptr ? ini_get_wvini_array_index(name) : 0xffffffffu;
    int32_t rc = 0;
    ini_enter();
    // The checks run in a different order from the other setters: -837 for an unknown name, -6803
    // for a wrong type, -842 for a row that is not per-session, and -843 for a value out of range.
    if (i >= WVINI_ROW_COUNT) {
        rc = -837;
    } else if (row_type(i) != INI_TYPE_DOUBLE) {
        rc = -6803;
    } else if (!ini_is_sess_para(i)) {
        rc = -842;
    } else {
        const wvini_alterable &row = wvini_alter_array_1[i];
        if (!(value >= double(uint32_t(row.min)) && value <= double(uint32_t(row.max)))) {
            rc = -843;
        } else {
            ini_set_sess_value_double(sess, sess_values, i, value);
        }
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : 0;
}

int32_t ini_set_sess_ini_para_value_string(sess_ctx *sess, wvini_info *sess_values,
                                           const char *name, const char *text)
{
    uint32_t i = 0;
    ini_enter();
    int32_t rc = find_sess_row(name, &i);
    if (rc == 0 && row_type(i) != INI_TYPE_TEXT) {
        rc = -838;
    }
    // Only SQLTUNE_CATEGORY has a session buffer; a text that does not fit
    // it is refused rather than cut.
    if (rc == 0 && i == WVINI_IDX_SQLTUNE_CATEGORY && text != nullptr &&
        strnlen(text, kSessTextCap) >= kSessTextCap) {
        rc = -838;
    }
    if (rc == 0) {
        ini_set_sess_value_string(sess_values, i, text);
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : 0;
}

int32_t ini_reset_sess_ini_para_value(sess_ctx *sess, wvini_info *sess_values, const char *name)
{
    uint32_t i = 0;
    ini_enter();
    int32_t rc = find_sess_row(name, &i);
    if (rc == 0) {
        // Copies the store's current value into the session copy, choosing the setter by the row's
        // type.
        switch (row_type(i)) {
        case INI_TYPE_DOUBLE:
            ini_set_sess_value_double(sess, sess_values, i, ini_get_double_value(sess, i));
            break;
        case INI_TYPE_TEXT:
            ini_set_sess_value_string(sess_values, i, ini_get_str_value(sess, i));
            break;
        default:
            ini_set_sess_value(sess, sess_values, i, int32_t(ini_get_value2(sess, i)));
            break;
        }
    }
    ini_leave();
    return rc < 0 ? fail(sess, rc, __func__) : 0;
}

void ini_set_sess_para_value(uint32_t *out)
{
    ini_enter();
    *out = ini_cur_u32(WVINI_IDX_DDL_AUTO_COMMIT);
    ini_leave();
}

// ---- Session and tenant on the context ---------------------------------------------

void ini_wvenv_attr_set_sess(sess_ctx *sess, ini_host_sess *session)
{
    sess->ini_sess = session;
    // With tenancy off, sess->tenant_ini is left as it was. With tenancy on, a tenant is attached
    // only in the MP role for a session that has one; otherwise it is cleared.
    if (ini_get_wpc_tenancy() == 0) {
        return;
    }
    if (is_wpc_mp() && session != nullptr && session->has_tenant) {
        ini_wvenv_attr_set_tenant_ini(sess, session->tenant_id);
    } else {
        sess->tenant_ini = nullptr;
    }
}

void ini_wvenv_attr_reset_sess(sess_ctx *sess)
{
    sess->ini_sess = nullptr;
    sess->tenant_ini = nullptr;
}

void ini_wvenv_attr_set_tenant_ini(sess_ctx *sess, uint32_t tenant_id)
{
    // Only the low 16 bits of the id are kept. Id 0 clears the tenant, and the same id as the one
    // attached keeps the current entry without a lookup.
    uint16_t id = uint16_t(tenant_id);
    if (id == 0) {
        sess->tenant_ini = nullptr;
        return;
    }
    if (sess->tenant_ini != nullptr && ini_tenant_id(sess->tenant_ini) == id) {
        return;
    }
    int32_t code = 0;
    // The error code from the lookup is not looked at; the entry it returns is stored as it is.
    sess->tenant_ini = ini_find_tenant_ini_with_alloc(sess, id, &code);
}

ini_tenant_entry *ini_wvenv_attr_get_tenant_ini(sess_ctx *sess)
{
    return sess->tenant_ini;
}

ini_tenant_node *ini_wvenv_attr_get_tenant_ini_node(sess_ctx *sess, uint32_t index, int32_t kind)
{
    if (sess->tenant_ini == nullptr) {
        return nullptr;
    }
    return ini_find_tenant_ini_node(sess, index, kind, sess->tenant_ini);
}

// ---- Hints and derived getters -------------------------------------------------------

int32_t ini_is_vm_hint(uint32_t index)
{
    for (uint32_t r : kHintRows) {
        if (r == index) {
            return 1;
        }
    }
    return 0;
}

int32_t ini_get_commit_write_value(sess_ctx *sess)
{
    // 0 and any value other than -1 are answered at once. -1 is derived from the COMMIT_WRITE text
    // and cached; for example, "BATCH,NOWAIT" caches 0. A text that fails validation gives 1
    // without caching and leaves an error on the stack.
    int32_t wait = global_ini_info.d.commit_wait;
    if (wait == 0) {
        return 0;
    }
    if (wait != -1) {
        return 1;
    }
    int32_t derived = 0;
    if (ini_commit_write_str_validate(sess, global_ini_info.p.commit_write, &derived) < 0) {
        return 1;
    }
    global_ini_info.d.commit_wait = derived;
    return derived;
}

uint32_t sys_debug_assert_fault_ex(sess_ctx *sess, const char *reason, int32_t code, uint32_t level)
{
    uint32_t flag = ini_get_value2(sess, WVINI_IDX_SYS_DEBUG_FLAG);
    // A SYS_DEBUG_FLAG below level is returned as it is; otherwise wv_sys_halt is called.
    if (flag < level) {
        return flag;
    }
    wv_sys_halt(reason, code);
}

uint32_t ini_get_parallel_policy_by_env(sess_ctx *sess)
{
    // Looks first at the execution block, then at the session's values, and last at the store.
    if (sess != nullptr && sess->ini_exec != nullptr) {
        return sess->ini_exec->block.parallel_policy;
    }
    if (sess != nullptr && sess->ini_sess != nullptr && sess->ini_sess->values != nullptr) {
        return uint32_t(ini_get_sess_value(sess->ini_sess->values, WVINI_IDX_PARALLEL_POLICY));
    }
    return ini_get_value2(sess, WVINI_IDX_PARALLEL_POLICY);
}

int32_t is_new_lpq_by_env(sess_ctx *sess)
{
    // A role makes trx parallelism valid and new LPQ impossible. Without a role, the forbidding
    // hook comes before the policy bit.
    if (wpc_role()) {
        return 0;
    }
    return (ini_get_parallel_policy_by_env(sess) & 4u) != 0 ? 1 : 0;
}

int32_t is_trx_pll_validate_by_env(sess_ctx *sess)
{
    if (wpc_role()) {
        return 1;
    }
    cfg_hook_sess_check_t forbidden = global_cfg_hook.trx_pll_forbidden;
    if (forbidden != nullptr && forbidden(sess) == 1) {
        return 0;
    }
    return is_new_lpq_by_env(sess);
}

uint32_t ini_rlog_write_timeout_get(sess_ctx *sess)
{
    uint32_t t = ini_get_value2(sess, WVINI_IDX_IO_TIMEOUT);
    // With more than one OK endpoint the timeout is halved, then capped at half the slot wait when
    // that is set. Results from 1 to 14 become 15. For example, IO 60 and slot 20 give 30, then
    // 10, then 15; 0 stays 0.
    if (ini_get_value2(sess, WVINI_IDX_WSC_N_OK_EP) > 1) {
        t /= 2;
        uint32_t s = ini_get_value2(sess, WVINI_IDX_WSC_SLOT_WAIT_TIMEOUT);
        if (s != 0) {
            t = t == 0 ? s / 2 : (t < s / 2 ? t : s / 2);
        }
    }
    return t >= 1 && t <= 14 ? 15 : t;
}

int32_t ini_check_heart_beat(sess_ctx *sess)
{
    uint32_t a = ini_get_value2(sess, WVINI_IDX_CONN_HEART_BEAT_INTERVAL);
    uint32_t b = ini_get_value2(sess, WVINI_IDX_CONN_HEART_BEAT_TIMEOUT);
    // A zero in either value forces the other to 0, and the timeout is raised to at least three
    // intervals. For example, interval 10 with timeout 20 becomes 30.
    if (b != 0 && a == 0) {
        ini_set_value(WVINI_IDX_CONN_HEART_BEAT_TIMEOUT, 0);
    } else if (b == 0 && a != 0) {
        ini_set_value(WVINI_IDX_CONN_HEART_BEAT_INTERVAL, 0);
    } else if (a != 0 && b < 3 * a) {
        ini_set_value(WVINI_IDX_CONN_HEART_BEAT_TIMEOUT, 3 * a);
    }
    return 0;
}

uint32_t ini_max_scan_pages_get(sess_ctx *sess, uint32_t pages, uint32_t ignored, int32_t flag)
{
    (void)ignored;
    // The pages are divided by 10 only for flag 0 when WSC_NODE is above 1, and the result is
    // never 0; for example, 5 pages give 1.
    if (flag == 0 && ini_get_value2(sess, WVINI_IDX_WSC_NODE) > 1) {
        pages /= 10;
    }
    return pages == 0 ? 1 : pages;
}

int32_t ini_is_hp_ddl_lock_mode(sess_ctx *sess)
{
    // Needs bit 1 of HP_DDL_LOCK_MODE and MPP_INI other than 1, and then either a role or a
    // parallel policy of 0.
    if ((ini_get_value2(sess, WVINI_IDX_HP_DDL_LOCK_MODE) & 1u) == 0 ||
        ini_get_value2(sess, WVINI_IDX_MPP_INI) == 1) {
        return 0;
    }
    return wpc_role() || ini_get_value2(sess, WVINI_IDX_PARALLEL_POLICY) == 0 ? 1 : 0;
}

int32_t ini_enable_pln_presearch(sess_ctx *sess)
{
    if (ini_get_value2(sess, WVINI_IDX_USE_PLN_POOL) == 0) {
        return 0;
    }
    return ini_get_value2(sess, WVINI_IDX_ENABLE_PLN_PRESEARCH) != 0 ? 1 : 0;
}

uint32_t ini_get_real_redos_parallel_num(sess_ctx *sess)
{
    uint32_t n = ini_get_value2(sess, WVINI_IDX_REDOS_PARALLEL_NUM);
    // A count below 2 gives 1. Otherwise the roll count is added; for example, 4 and 2 give 6.
    return n < 2 ? 1 : n + ini_get_value2(sess, WVINI_IDX_REDOS_ROLL_PARALLEL_NUM);
}

uint32_t ini_get_real_redos_recv_pll_num(sess_ctx *sess)
{
    uint32_t n = ini_get_value2(sess, WVINI_IDX_REDOS_RECV_PLL_NUM);
    // 0 stays 0, so the roll count is added only when receiving is enabled.
    return n == 0 ? 0 : n + ini_get_value2(sess, WVINI_IDX_REDOS_RECV_ROLL_PLL_NUM);
}

uint32_t ini_get_max_redos_parallel_num(sess_ctx *sess)
{
    uint32_t a = ini_get_real_redos_parallel_num(sess);
    uint32_t b = ini_get_real_redos_recv_pll_num(sess);
    return a > b ? a : b;
}

int32_t ini_mbstr_get_incmp_flag_low(sess_ctx *sess)
{
    return ini_get_value2(sess, WVINI_IDX_COMPATIBLE_MODE) == 7 ? 2 : 1;
}

int32_t ini_mbstr_get_incmp_flag(sess_ctx *sess)
{
    if (ini_get_value2(sess, WVINI_IDX_CHAR_CHECK_INTEGRATED) == 0) {
        return 0;
    }
    return ini_mbstr_get_incmp_flag_low(sess);
}

int32_t ini_check_memonly(sess_ctx *sess, uint32_t index, int32_t scope)
{
    // Only rows of kind 1 are refused, with -839, and scope 2 is never refused; out-of-range
    // indexes give 0.
    if (scope == 2 || index >= WVINI_ROW_COUNT || wvini_alter_array_1[index].kind != 1) {
        return 0;
    }
    return fail(sess, -839, __func__);
}

} // extern "C"
