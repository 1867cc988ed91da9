// The executor's parameter record: built from a session's copies and the
// values in force, refreshed per statement, changed by session values and
// statement hints.
#include <stddef.h>
#include <string.h>

#include <array>
#include <atomic>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/cfg_hook.h"
#include "wv/ini_sess.h"
#include "wv/ini_vm.h"
#include "wv/os_atomic.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"

namespace
{

// Where a field is filled from: the value record given to the build, the
// values in force, or the build's own rules.
enum VmSource : uint8_t { VM_SESS, VM_SYS, VM_SPECIAL };

// One field of the executor's record: the row it comes from, its byte offset inside ini_vm_block
// and where its value is filled from. Every write through word() treats the field as a 32-bit
// word, so undo_retention is set on its own paths.
struct VmField {
    uint32_t index;
    uint32_t offset;
    VmSource source;
};

// A field's position in this table is its field number in field_of(). VM_SESS rows are copied from
// the value record by ini_init_vm_sess_ini, VM_SYS rows are read through ini_get_value2 by
// ini_init_vm_sys_ini, and VM_SPECIAL rows are set by ini_init_vm_special_ini. A row listed twice
// would leave field_of() pointing at its last entry, so each row index should appear only once.
const VmField kFields[] = {
    {WVINI_IDX_STR_LIKE_IGNORE_MATCH_END_SPACE,
     offsetof(ini_vm_block, str_like_ignore_match_end_space), VM_SESS},
    {WVINI_IDX_BDTA_SIZE, offsetof(ini_vm_block, bdta_size), VM_SESS},
    {WVINI_IDX_MAX_SCAN_PAGES, offsetof(ini_vm_block, max_scan_pages), VM_SESS},
    {WVINI_IDX_MAX_SQL_LEVEL, offsetof(ini_vm_block, max_sql_level), VM_SESS},
    {WVINI_IDX_HJ_BUF_SIZE, offsetof(ini_vm_block, hj_buf_size), VM_SESS},
    {WVINI_IDX_HJ_BLK_SIZE, offsetof(ini_vm_block, hj_blk_size), VM_SESS},
    {WVINI_IDX_HJ_BUF_GLOBAL_SIZE, offsetof(ini_vm_block, hj_buf_global_size), VM_SESS},
    {WVINI_IDX_HAGR_BUF_SIZE, offsetof(ini_vm_block, hagr_buf_size), VM_SESS},
    {WVINI_IDX_HAGR_BLK_SIZE, offsetof(ini_vm_block, hagr_blk_size), VM_SESS},
    {WVINI_IDX_HAGR_BUF_GLOBAL_SIZE, offsetof(ini_vm_block, hagr_buf_global_size), VM_SESS},
    {WVINI_IDX_HAGR_HASH_SIZE, offsetof(ini_vm_block, hagr_hash_size), VM_SESS},
    {WVINI_IDX_JOIN_HASH_SIZE, offsetof(ini_vm_block, join_hash_size), VM_SESS},
    {WVINI_IDX_ONE_GROUP_SIZE, offsetof(ini_vm_block, one_group_size), VM_SESS},
    {WVINI_IDX_USE_DHASH_FLAG, offsetof(ini_vm_block, use_dhash_flag), VM_SESS},
    {WVINI_IDX_DHASH3_MAX_CONFLICT, offsetof(ini_vm_block, dhash3_max_conflict), VM_SESS},
    {WVINI_IDX_DHASH3_SIZE_EXTEND_FACTOR, offsetof(ini_vm_block, dhash3_size_extend_factor),
     VM_SESS},
    {WVINI_IDX_SORT_BUF_SIZE, offsetof(ini_vm_block, sort_buf_size), VM_SESS},
    {WVINI_IDX_CNNTB_MAX_LEVEL, offsetof(ini_vm_block, cnntb_max_level), VM_SESS},
    {WVINI_IDX_CTE_MAXRECURSION, offsetof(ini_vm_block, cte_maxrecursion), VM_SESS},
    {WVINI_IDX_MPP_INI, offsetof(ini_vm_block, mpp_ini), VM_SYS},
    {WVINI_IDX_GLOBAL_EXTENT_SIZE, offsetof(ini_vm_block, global_extent_size), VM_SYS},
    {WVINI_IDX_FAST_RELEASE_SLOCK, offsetof(ini_vm_block, fast_release_slock), VM_SYS},
    {WVINI_IDX_ENABLE_MONITOR, offsetof(ini_vm_block, enable_monitor), VM_SYS},
    {WVINI_IDX_MONITOR_SQL_EXEC, offsetof(ini_vm_block, monitor_sql_exec), VM_SESS},
    {WVINI_IDX_MTAB_MEM_SIZE, offsetof(ini_vm_block, mtab_mem_size), VM_SYS},
    {WVINI_IDX_FTAB_MEM_SIZE, offsetof(ini_vm_block, ftab_mem_size), VM_SYS},
    {WVINI_IDX_MMT_SIZE, offsetof(ini_vm_block, mmt_size), VM_SESS},
    {WVINI_IDX_MMT_FLAG, offsetof(ini_vm_block, mmt_flag), VM_SESS},
    {WVINI_IDX_ENABLE_AUDIT, offsetof(ini_vm_block, enable_audit), VM_SPECIAL},
    {WVINI_IDX_MULTI_PAGE_GET_NUM, offsetof(ini_vm_block, multi_page_get_num), VM_SYS},
    {WVINI_IDX_PRELOAD_SCAN_NUM, offsetof(ini_vm_block, preload_scan_num), VM_SYS},
    {WVINI_IDX_PRELOAD_EXTENT_NUM, offsetof(ini_vm_block, preload_extent_num), VM_SYS},
    {WVINI_IDX_GLOBAL_PAGE_SIZE, offsetof(ini_vm_block, global_page_size), VM_SYS},
    {WVINI_IDX_GLOBAL_PAGE_TAIL_POS, offsetof(ini_vm_block, global_page_tail_pos), VM_SYS},
    {WVINI_IDX_ENABLE_SPACELIMIT_CHECK, offsetof(ini_vm_block, enable_spacelimit_check), VM_SYS},
    {WVINI_IDX_IDLE_DISK_THRESHOLD, offsetof(ini_vm_block, idle_disk_threshold), VM_SYS},
    {WVINI_IDX_IDLE_MEM_THRESHOLD, offsetof(ini_vm_block, idle_mem_threshold), VM_SYS},
    {WVINI_IDX_GLOBAL_LOG_PAGE_SIZE, offsetof(ini_vm_block, global_log_page_size), VM_SYS},
    {WVINI_IDX_LENGTH_IN_CHAR, offsetof(ini_vm_block, length_in_char), VM_SYS},
    {WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, offsetof(ini_vm_block, global_str_case_sensitive),
     VM_SYS},
    {WVINI_IDX_GLOBAL_CHARSET, offsetof(ini_vm_block, global_charset), VM_SYS},
    {WVINI_IDX_MAL_INI, offsetof(ini_vm_block, mal_ini), VM_SYS},
    {WVINI_IDX_ENABLE_STRICT_CHECK, offsetof(ini_vm_block, enable_strict_check), VM_SPECIAL},
    {WVINI_IDX_ENABLE_PAGE_CHECK, offsetof(ini_vm_block, enable_page_check), VM_SYS},
    {WVINI_IDX_FIRST_ROWS, offsetof(ini_vm_block, first_rows), VM_SYS},
    {WVINI_IDX_ENABLE_OBJ_REUSE, offsetof(ini_vm_block, enable_obj_reuse), VM_SYS},
    {WVINI_IDX_TASK_THREADS, offsetof(ini_vm_block, task_threads), VM_SYS},
    {WVINI_IDX_DDL_WAIT_TIME, offsetof(ini_vm_block, ddl_wait_time), VM_SESS},
    {WVINI_IDX_DDL_AUTO_COMMIT, offsetof(ini_vm_block, ddl_auto_commit), VM_SESS},
    {WVINI_IDX_SESS_CHECK_INTERVAL, offsetof(ini_vm_block, sess_check_interval), VM_SESS},
    {WVINI_IDX_CTI_HASH_SIZE, offsetof(ini_vm_block, cti_hash_size), VM_SESS},
    {WVINI_IDX_CTI_HASH_BUF_SIZE, offsetof(ini_vm_block, cti_hash_buf_size), VM_SESS},
    {WVINI_IDX_CTI_SCORE_MODE, offsetof(ini_vm_block, cti_score_mode), VM_SESS},
    {WVINI_IDX_HAGR_DISTINCT_HASH_TABLE_SIZE, offsetof(ini_vm_block, hagr_distinct_hash_table_size),
     VM_SESS},
    {WVINI_IDX_CNNTB_HASH_TABLE_SIZE, offsetof(ini_vm_block, cnntb_hash_table_size), VM_SESS},
    {WVINI_IDX_ENABLE_TABLE_EXP_REF_FLAG, offsetof(ini_vm_block, enable_table_exp_ref_flag),
     VM_SESS},
    {WVINI_IDX_SPEED_SEMI_JOIN_PLAN, offsetof(ini_vm_block, speed_semi_join_plan), VM_SESS},
    {WVINI_IDX_COMPATIBLE_MODE, offsetof(ini_vm_block, compatible_mode), VM_SYS},
    {WVINI_IDX_STR_NULL_OPS_COMPATIBLE, offsetof(ini_vm_block, str_null_ops_compatible), VM_SESS},
    {WVINI_IDX_DETERMIN_CACHE_SIZE, offsetof(ini_vm_block, determin_cache_size), VM_SYS},
    {WVINI_IDX_MPP_OP_JUMP, offsetof(ini_vm_block, mpp_op_jump), VM_SESS},
    {WVINI_IDX_PHF_NTTS_OPT, offsetof(ini_vm_block, phf_ntts_opt), VM_SESS},
    {WVINI_IDX_MPP_MOTION_SYNC, offsetof(ini_vm_block, mpp_motion_sync), VM_SESS},
    {WVINI_IDX_COUNT_64BIT, offsetof(ini_vm_block, count_64bit), VM_SESS},
    {WVINI_IDX_ENABLE_ENCRYPT, offsetof(ini_vm_block, enable_encrypt), VM_SESS},
    {WVINI_IDX_HUGE_ACID, offsetof(ini_vm_block, huge_acid), VM_SYS},
    {WVINI_IDX_MONITOR_INDEX_FLAG, offsetof(ini_vm_block, monitor_index_flag), VM_SESS},
    {WVINI_IDX_DEL_HP_OPT_FLAG, offsetof(ini_vm_block, del_hp_opt_flag), VM_SESS},
    {WVINI_IDX_HASH_JOIN_LOOP_TIMES, offsetof(ini_vm_block, hash_join_loop_times), VM_SESS},
    {WVINI_IDX_ENABLE_MONITOR_WVSQL, offsetof(ini_vm_block, enable_monitor_wvsql), VM_SESS},
    {WVINI_IDX_WVSQL_EXEC_THRESHOLD, offsetof(ini_vm_block, wvsql_exec_threshold), VM_SESS},
    {WVINI_IDX_AP_PARALLEL_DEGREE, offsetof(ini_vm_block, ap_parallel_degree), VM_SESS},
    {WVINI_IDX_ENABLE_ECS_MSG_CHECK, offsetof(ini_vm_block, enable_ecs_msg_check), VM_SESS},
    {WVINI_IDX_WSC_TABLESPACE_BALANCE, offsetof(ini_vm_block, wsc_tablespace_balance), VM_SESS},
    {WVINI_IDX_CNNTB_OPT_FLAG, offsetof(ini_vm_block, cnntb_opt_flag), VM_SESS},
    {WVINI_IDX_LARGE_MEM_THRESHOLD, offsetof(ini_vm_block, large_mem_threshold), VM_SYS},
    {WVINI_IDX_SORT_FLAG, offsetof(ini_vm_block, sort_flag), VM_SESS},
    {WVINI_IDX_SORT_BUF_GLOBAL_SIZE, offsetof(ini_vm_block, sort_buf_global_size), VM_SESS},
    {WVINI_IDX_SORT_BLK_SIZE, offsetof(ini_vm_block, sort_blk_size), VM_SESS},
    {WVINI_IDX_SORT_ADAPTIVE_FLAG, offsetof(ini_vm_block, sort_adaptive_flag), VM_SESS},
    {WVINI_IDX_SQL_SAFE_UPDATE_ROWS, offsetof(ini_vm_block, sql_safe_update_rows), VM_SESS},
    {WVINI_IDX_TIMEOUT, offsetof(ini_vm_block, timeout), VM_SPECIAL},
    {WVINI_IDX_SLCT_ERR_PROCESS_FLAG, offsetof(ini_vm_block, slct_err_process_flag), VM_SESS},
    {WVINI_IDX_LOB_MVCC, offsetof(ini_vm_block, lob_mvcc), VM_SYS},
    {WVINI_IDX_VM_STACK_VALIDATE, offsetof(ini_vm_block, vm_stack_validate), VM_SYS},
    {WVINI_IDX_ENABLE_BLOB_CMP_FLAG, offsetof(ini_vm_block, enable_blob_cmp_flag), VM_SESS},
    {WVINI_IDX_PARALLEL_POLICY, offsetof(ini_vm_block, parallel_policy), VM_SESS},
    {WVINI_IDX_ENABLE_NEST_LOOP_JOIN_CACHE, offsetof(ini_vm_block, enable_nest_loop_join_cache),
     VM_SESS},
    {WVINI_IDX_ENHANCE_BIND_PEEKING, offsetof(ini_vm_block, enhance_bind_peeking), VM_SESS},
    {WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK, offsetof(ini_vm_block, enable_tmp_tab_rollback),
     VM_SPECIAL},
    {WVINI_IDX_UNDO_RETENTION, offsetof(ini_vm_block, undo_retention), VM_SYS},
    {WVINI_IDX_ORDER_BY_NULLS_FLAG, offsetof(ini_vm_block, order_by_nulls_flag), VM_SESS},
    {WVINI_IDX_SELECT_LOCK_MODE, offsetof(ini_vm_block, select_lock_mode), VM_SYS},
    {WVINI_IDX_HASH_PLL_OPT_FLAG, offsetof(ini_vm_block, hash_pll_opt_flag), VM_SESS},
    {WVINI_IDX_TRUNC_CHECK_MODE, offsetof(ini_vm_block, trunc_check_mode), VM_SYS},
    {WVINI_IDX_LIKE_PATTERN_NUM, offsetof(ini_vm_block, like_pattern_num), VM_SYS},
    {WVINI_IDX_SMALL_TABLE_THRESHOLD, offsetof(ini_vm_block, small_table_threshold), VM_SESS},
    {WVINI_IDX_PLAN_OP_FLAG, offsetof(ini_vm_block, plan_op_flag), VM_SESS},
    {WVINI_IDX_HASH_OPT_FLAG, offsetof(ini_vm_block, hash_opt_flag), VM_SESS},
    {WVINI_IDX_TOP_ORDER_OPT_FLAG, offsetof(ini_vm_block, top_order_opt_flag), VM_SESS},
    {WVINI_IDX_INVOCATION_OPT_FLAG, offsetof(ini_vm_block, invocation_opt_flag), VM_SESS},
    {WVINI_IDX_PTX_ROLLBACK, offsetof(ini_vm_block, ptx_rollback), VM_SESS},
    {WVINI_IDX_STAT_OPT_FLAG, offsetof(ini_vm_block, stat_opt_flag), VM_SESS},
    {WVINI_IDX_INDEX_FINS_FLAG, offsetof(ini_vm_block, index_fins_flag), VM_SYS},
    {WVINI_IDX_HP_DDL_LOCK_MODE, offsetof(ini_vm_block, hp_ddl_lock_mode), VM_SYS},
    {WVINI_IDX_ODCI_DEF_FETCH_NUM, offsetof(ini_vm_block, odci_def_fetch_num), VM_SESS},
    {WVINI_IDX_RLOG_LLOG_COMPRESS, offsetof(ini_vm_block, rlog_llog_compress), VM_SYS},
    {WVINI_IDX_ENABLE_FAST_REFCURSOR, offsetof(ini_vm_block, enable_fast_refcursor), VM_SYS},
    {WVINI_IDX_QUERY_INFO_BITS, offsetof(ini_vm_block, query_info_bits), VM_SESS},
    {WVINI_IDX_SORT_BUF_SINGLE_SIZE, offsetof(ini_vm_block, sort_buf_single_size), VM_SESS},
    {WVINI_IDX_HYBRID_BATCH_NUM, offsetof(ini_vm_block, hybrid_batch_num), VM_SESS},
    {WVINI_IDX_BF_SIZE, offsetof(ini_vm_block, bf_size), VM_SESS},
    {WVINI_IDX_BF_OPT_FLAG, offsetof(ini_vm_block, bf_opt_flag), VM_SESS},
    {WVINI_IDX_STAT_ALL, offsetof(ini_vm_block, stat_all), VM_SESS},
    {WVINI_IDX_INS_MODE, offsetof(ini_vm_block, ins_mode), VM_SPECIAL},
    {WVINI_IDX_TRX_VIEW_POLICY, offsetof(ini_vm_block, trx_view_policy), VM_SYS},
    {WVINI_IDX_GROUP_OPT_FLAG, offsetof(ini_vm_block, group_opt_flag), VM_SESS},
    {WVINI_IDX_DIST_OPT_FLAG, offsetof(ini_vm_block, dist_opt_flag), VM_SESS},
    {WVINI_IDX_DIST_BATCH_NUM, offsetof(ini_vm_block, dist_batch_num), VM_SESS},
    {WVINI_IDX_NO_USE_0, offsetof(ini_vm_block, no_use_0), VM_SESS},
};
// Adding or removing a field without updating this count stops the build, so a table edit has to
// be deliberate.
static_assert(sizeof kFields / sizeof kFields[0] == 120);

// Row index to field position; -1 for rows the record does not hold.
const std::array<int16_t, WVINI_ROW_COUNT> &field_of()
{
    // The map is built once, on the first call, and C++ static initialisation guards it across
    // threads. Each kFields index must be below WVINI_ROW_COUNT, since it is used to index the
    // array unchecked. Every row not in the table keeps -1.
    static const std::array<int16_t, WVINI_ROW_COUNT> map = [] {
        std::array<int16_t, WVINI_ROW_COUNT> m{};
        m.fill(-1);
        for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
            m[kFields[i].index] = int16_t(i);
        }
        return m;
    }();
    return map;
}

// Counter of changes to the values in force. Each executor record stores the value it copied its
// VM_SYS fields at, and ini_init_vm_para_value copies those fields again when the two differ.
std::atomic<uint64_t> g_sysini_ver{0};

// Address of the field's 32-bit word, found by adding the table's byte offset to the start of the
// block.
uint32_t *word(ini_vm_block *b, const VmField &f)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(b) + f.offset);
}

// The first four bytes of the row's slot are read through memcpy, so the slot needs no 4-byte
// alignment and no pointer cast.
uint32_t rec_u32(const wvini_info *values, uint32_t index)
{
    uint32_t v;
    memcpy(&v, ini_slot(values, index), sizeof v);
    return v;
}

// Derived threshold of 2% of the buffer's pages, for example BUFFER 100 and page size 8192: 102400
// / 8 = 12800 pages, and 12800 * 0.02 gives 256. The page count is divided as integers before the
// multiply.
uint32_t small_table_threshold(const wvini_info *values)
{
    uint32_t buffer_kib = rec_u32(values, WVINI_IDX_BUFFER) * 1024u; // wraps as the reader does
    uint32_t page_kib = rec_u32(values, WVINI_IDX_GLOBAL_PAGE_SIZE) / 1024u;
    // A record without a page size (below 1 KB) has no pages to count: the
    // threshold stays 0 rather than dividing by zero.
    if (page_kib == 0) {
        return 0;
    }
    // The conversion truncates, so fewer than 50 pages gives 0. For example, 49 * 0.02 = 0.98
    // gives 0.
    return uint32_t(double(buffer_kib / page_kib) * 0.02);
}

// The session is not used. Only the low byte of the host property hook's result counts, so a hook
// returning 0x101 gives 1, and the value is 0 when no hook is installed.
uint32_t audit_value(sess_ctx *sess)
{
    (void)sess;
    cfg_hook_property_t p = global_cfg_hook.host_property;
    return p != nullptr ? uint32_t(uint8_t(p())) : 0;
}

// Mode 2 always turns temporary-table rollback off. Any other mode takes the value in force for
// this session.
uint32_t tmp_tab_rollback(sess_ctx *sess, int32_t mode)
{
    return mode == 2 ? 0 : ini_get_value2(sess, WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK);
}

bool is_wpc()
{
    return ini_get_wpc_mode() != 0;
}

// The block is marked built and the hint mark is cleared, so the next ini_init_vm_para_value takes
// its short refresh path instead of a full build.
void set_built(ini_exec_ctx *exec)
{
    exec->state = (exec->state | INI_VM_BUILT) & ~INI_VM_HINTED;
}

} // namespace

extern "C" {

// Returns the counter after the increment, so the first call gives 1.
uint64_t ini_inc_global_vm_sysini_ver(void)
{
    return g_sysini_ver.fetch_add(1, std::memory_order_acq_rel) + 1;
}

uint64_t ini_get_global_vm_sysini_ver(void)
{
    return g_sysini_ver.load(std::memory_order_acquire);
}

// The range check comes before the map lookup, so any index at or past WVINI_ROW_COUNT answers 0
// instead of reading past the array.
int32_t ini_is_vm_ini(uint32_t index)
{
    return index < WVINI_ROW_COUNT && field_of()[index] >= 0 ? 1 : 0;
}

// With no value record given, the values in force are used. Only VM_SESS fields are written here;
// the other fields keep whatever the block already held.
void ini_init_vm_sess_ini(const wvini_info *values, ini_exec_ctx *exec)
{
    if (values == nullptr) {
        values = &global_ini_info;
    }
    ini_vm_block *b = &exec->block;
    for (const VmField &f : kFields) {
        if (f.source == VM_SESS) {
            *word(b, f) = rec_u32(values, f.index);
        }
    }
    // A use_dhash_flag of 1 is stored as 2, as ini_set_vm_ini_value also does, so the value 1 does
    // not stay in the block after either path.
    if (b->use_dhash_flag == 1) {
        b->use_dhash_flag = 2;
    }
    // A stored 0 means the threshold is derived from the buffer and page sizes. A nonzero value
    // from the record is kept as it is.
    if (b->small_table_threshold == 0) {
        b->small_table_threshold = small_table_threshold(values);
    }
}

void ini_init_vm_sys_ini(sess_ctx *sess, ini_exec_ctx *exec)
{
    ini_vm_block *b = &exec->block;
    // The version is read first: a change made while the fields are copied
    // leaves the record older than the counter, so the next statement
    // copies again.
    exec->version = ini_get_global_vm_sysini_ver();
    // undo_retention is skipped here because it is filled below from ini_get_double_value, not
    // through the 32-bit word path.
    for (const VmField &f : kFields) {
        if (f.source == VM_SYS && f.index != WVINI_IDX_UNDO_RETENTION) {
            *word(b, f) = ini_get_value2(sess, f.index);
        }
    }
    // The copied value is scaled by 1048576, so 8 is stored as 8388608. A later session change
    // through ini_set_vm_ini_value stores the raw value without this scaling.
    b->determin_cache_size *= 1048576u;
    b->undo_retention = ini_get_double_value(sess, WVINI_IDX_UNDO_RETENTION);
}

// Strict checking, timeout and ins_mode always start from fixed values. Audit and temporary-table
// rollback are computed from the host hook and the mode.
void ini_init_vm_special_ini(sess_ctx *sess, ini_exec_ctx *exec, int32_t mode)
{
    ini_vm_block *b = &exec->block;
    b->enable_strict_check = 1;
    b->enable_audit = audit_value(sess);
    b->timeout = 0;
    b->ins_mode = 0;
    b->enable_tmp_tab_rollback = tmp_tab_rollback(sess, mode);
}

// A full build runs in this order: session fields, then system fields, then special fields, then
// the cross-field clamps, which must run last because they compare fields from several sources. A
// record already built outside wpc mode takes a short path instead.
void ini_init_vm_para_value(sess_ctx *sess, const wvini_info *values, ini_exec_ctx *exec,
                            int32_t mode)
{
    if (exec == nullptr) {
        return;
    }
    // The short path refreshes only the two special fields that depend on the host and the mode.
    // System fields are copied again only when the version counter has moved. Session fields are
    // left as they are, since ini_set_sess_cache_vm_ini writes session changes into built records
    // directly.
    if (!is_wpc() && (exec->state & INI_VM_BUILT) != 0) {
        exec->block.enable_tmp_tab_rollback = tmp_tab_rollback(sess, mode);
        exec->block.enable_audit = audit_value(sess);
        if (exec->version != ini_get_global_vm_sysini_ver()) {
            ini_init_vm_sys_ini(sess, exec);
        }
        return;
    }
    ini_init_vm_sess_ini(values, exec);
    ini_init_vm_sys_ini(sess, exec);
    ini_init_vm_special_ini(sess, exec, mode);
    ini_adjust_vm_para_value(&exec->block);
    set_built(exec);
}

// undo_retention takes double_value; every other row takes int_value. A row the record does not
// hold writes nothing, but the clamps still run, so a new size is always checked against the other
// sizes.
void ini_set_vm_ini_value(ini_vm_block *block, uint32_t index, int32_t int_value,
                          double double_value)
{
    if (block == nullptr) {
        return;
    }
    if (index == WVINI_IDX_UNDO_RETENTION) {
        block->undo_retention = double_value;
        return;
    }
    if (ini_is_vm_ini(index)) {
        uint32_t v = uint32_t(int_value);
        if (index == WVINI_IDX_USE_DHASH_FLAG && v == 1) {
            v = 2;
        } else if (index == WVINI_IDX_ENABLE_TMP_TAB_ROLLBACK &&
                   global_cfg_hook.host_mode != nullptr && global_cfg_hook.host_mode() == 2) {
            v = 0;
        }
        *word(block, kFields[field_of()[index]]) = v;
    }
    ini_adjust_vm_para_value(block);
}

// Pushes one session value change into the session's own executor record and into every built
// record listed in its host session. Records not yet built are skipped, because their next build
// reads the value fresh.
void ini_set_sess_cache_vm_ini(sess_ctx *sess, uint32_t index, int32_t int_value,
                               double double_value)
{
    if (sess == nullptr) {
        return;
    }
    if (sess->ini_exec != nullptr && (sess->ini_exec->state & INI_VM_BUILT) != 0) {
        ini_set_vm_ini_value(&sess->ini_exec->block, index, int_value, double_value);
    }
    ini_host_sess *s = sess->ini_sess;
    if (s == nullptr || s->execs == nullptr) {
        return;
    }
    // The list is walked without the spin lock only when the session is marked no_parallel and its
    // parallel policy is 0.
    bool lock = !(s->no_parallel && ini_get_parallel_policy_by_env(sess) == 0);
    if (lock) {
        spinp_enter(&s->lock);
    }
    // The count is read with acquire ordering, so the entries stored before it was published are
    // visible to the loop.
    uint32_t n = __atomic_load_n(&s->exec_count, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < n; ++i) {
        ini_exec_ctx *e = s->execs[i];
        if (e != nullptr && (e->state & INI_VM_BUILT) != 0) {
            ini_set_vm_ini_value(&e->block, index, int_value, double_value);
        }
    }
    if (lock) {
        pthread_spin_unlock(&s->lock);
    }
}

// Applies each hint to the block, records each hint's earlier value at the head of the previous
// list, and, when consume is set, unlinks and frees each hint node. all_same stays true only while
// every hint equals the session or in-force value; after the first difference the comparison
// stops.
void ini_set_vm_ini_value_from_hint_lst_with_set_org(sess_ctx *sess, ini_exec_ctx *exec,
                                                     rt_memobj *memobj, ini_hint_lst *hints,
                                                     ini_hint_lst *previous, int32_t consume)
{
    if (exec == nullptr || hints == nullptr) {
        return;
    }
    bool all_same = true;
    ini_hint_node *n = hints->head;
    while (n != nullptr) {
        // next is saved first because a consumed node is freed before the loop moves on.
        ini_hint_node *next = n->next;
        if (all_same && n->index < WVINI_ROW_COUNT) {
            ini_host_sess *s = sess != nullptr ? sess->ini_sess : nullptr;
            // The session's own copy is used for session parameters when the host session holds
            // values; otherwise the value in force is used.
            int32_t current = s != nullptr && s->values != nullptr && ini_is_sess_para(n->index)
                                  ? ini_get_sess_value(s->values, n->index)
                                  : int32_t(ini_get_value2(sess, n->index));
            all_same = current == n->value;
        }
        int32_t old = 0;
        // old stays 0 when the row is not a hintable record field, so 0 is what gets recorded for
        // that row.
        ini_set_vm_ini_hint_value(&exec->block, n->index, n->value, &old);
        if (previous != nullptr && memobj != nullptr && memobj->alloc != nullptr) {
            auto *p = static_cast<ini_hint_node *>(
                memobj->alloc(sess, memobj->src, sizeof(ini_hint_node), __FILE__, __LINE__));
            // No memory: this previous value is not recorded.
            if (p != nullptr) {
                p->index = n->index;
                p->value = old;
                p->prev = nullptr;
                // Each earlier value is added at the head, so the previous list holds them newest
                // first. For example, the same row hinted from x to y and then to z records y and
                // then x; replaying the list from its head writes y and then x, which leaves the
                // original x.
                p->next = previous->head;
                if (previous->head != nullptr) {
                    previous->head->prev = p;
                } else {
                    previous->tail = p;
                }
                previous->head = p;
                previous->count++;
            }
        }
        if (consume) {
            if (n->prev != nullptr) {
                n->prev->next = n->next;
            } else {
                hints->head = n->next;
            }
            if (n->next != nullptr) {
                n->next->prev = n->prev;
            } else {
                hints->tail = n->prev;
            }
            hints->count--;
            if (memobj != nullptr && memobj->free != nullptr) {
                memobj->free(sess, memobj->src, n);
            }
        }
        n = next;
    }
    ini_adjust_vm_para_value(&exec->block);
    // When a hint differs from the current value, the record is marked hinted and not built, so
    // the next ini_init_vm_para_value rebuilds it fully and the hint values are replaced.
    if (!all_same) {
        exec->state = (exec->state | INI_VM_HINTED) & ~INI_VM_BUILT;
    }
}

// Clamps buffer and block sizes against each other. For example, a hj_buf_global_size of 150000
// with hj_buf_size 200000 cuts hj_buf_size to 75000, while a global size of 300000 cuts it to
// 100000. The hagr rules follow the same pattern, with 999999 and 500000.
void ini_adjust_vm_para_value(ini_vm_block *b)
{
    if (b == nullptr) {
        return;
    }
    if (b->hj_blk_size > b->hj_buf_size) {
        b->hj_blk_size = b->hj_buf_size;
    }
    if (b->hj_buf_size >= b->hj_buf_global_size) {
        b->hj_buf_size = b->hj_buf_global_size > 199999 ? 100000 : b->hj_buf_global_size / 2;
    }
    if (b->hagr_buf_size >= b->hagr_buf_global_size) {
        b->hagr_buf_size = b->hagr_buf_global_size > 999999 ? 500000 : b->hagr_buf_global_size / 2;
    }
    if (b->hagr_blk_size > b->hagr_buf_size) {
        b->hagr_blk_size = b->hagr_buf_size;
    }
    // The sort rules apply only when bit 0 of sort_flag is set. For example, a global size of 3000
    // with sort_buf_size 5000 gives 1500, while any global size of 4096 or more gives 2048. The
    // single size is then kept between the block size and the global size.
    if ((b->sort_flag & 1u) != 0) {
        if (b->sort_buf_size >= b->sort_buf_global_size) {
            b->sort_buf_size = b->sort_buf_global_size < 4096 ? b->sort_buf_global_size / 2 : 2048;
        }
        if (b->sort_blk_size >= b->sort_buf_size) {
            b->sort_blk_size = b->sort_buf_size;
        }
        if (b->sort_buf_single_size < b->sort_blk_size) {
            b->sort_buf_single_size = b->sort_blk_size;
        }
        if (b->sort_buf_single_size > b->sort_buf_global_size) {
            b->sort_buf_single_size = b->sort_buf_global_size;
        }
    }
    // In wpc mode max_sql_level is capped at 128.
    if (is_wpc() && b->max_sql_level > 128) {
        b->max_sql_level = 128;
    }
}

// A hint takes effect only for a row that is both in ini_list_hint and held by the record. For
// such a row the old word goes to *old before it is replaced; for any other row the block and *old
// are left untouched.
void ini_set_vm_ini_hint_value(ini_vm_block *block, uint32_t index, int32_t value, int32_t *old)
{
    if (block == nullptr) {
        return;
    }
    for (uint16_t r : ini_list_hint) {
        if (r == index && ini_is_vm_ini(index)) {
            uint32_t *w = word(block, kFields[field_of()[index]]);
            if (old != nullptr) {
                *old = int32_t(*w);
            }
            *w = uint32_t(value);
            return;
        }
    }
}

} // extern "C"
