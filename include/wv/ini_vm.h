/*
 * The executor's parameter record: a copy of the parameters the statement
 * executor reads for every statement, kept in each executor context of the
 * host and refreshed cheaply while it stays current.
 */
#ifndef WV_INI_VM_H
#define WV_INI_VM_H

#include "ini.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* One word per parameter, in this order; UNDO_RETENTION is the one double. */
typedef struct ini_vm_block {
    uint32_t str_like_ignore_match_end_space;
    uint32_t bdta_size;
    uint32_t max_scan_pages;
    uint32_t max_sql_level;
    uint32_t hj_buf_size;
    uint32_t hj_blk_size;
    uint32_t hj_buf_global_size;
    uint32_t hagr_buf_size;
    uint32_t hagr_blk_size;
    uint32_t hagr_buf_global_size;
    uint32_t hagr_hash_size;
    uint32_t join_hash_size;
    uint32_t one_group_size;
    uint32_t use_dhash_flag;
    uint32_t dhash3_max_conflict;
    uint32_t dhash3_size_extend_factor;
    uint32_t sort_buf_size;
    uint32_t cnntb_max_level;
    uint32_t cte_maxrecursion;
    uint32_t mpp_ini;
    uint32_t global_extent_size;
    uint32_t fast_release_slock;
    uint32_t enable_monitor;
    uint32_t monitor_sql_exec;
    uint32_t mtab_mem_size;
    uint32_t ftab_mem_size;
    uint32_t mmt_size;
    uint32_t mmt_flag;
    uint32_t enable_audit;
    uint32_t multi_page_get_num;
    uint32_t preload_scan_num;
    uint32_t preload_extent_num;
    uint32_t global_page_size;
    uint32_t global_page_tail_pos;
    uint32_t enable_spacelimit_check;
    uint32_t idle_disk_threshold;
    uint32_t idle_mem_threshold;
    uint32_t global_log_page_size;
    uint32_t length_in_char;
    uint32_t global_str_case_sensitive;
    uint32_t global_charset;
    uint32_t mal_ini;
    uint32_t enable_strict_check;
    uint32_t enable_page_check;
    uint32_t first_rows;
    uint32_t enable_obj_reuse;
    uint32_t task_threads;
    uint32_t ddl_wait_time;
    uint32_t ddl_auto_commit;
    uint32_t sess_check_interval;
    uint32_t cti_hash_size;
    uint32_t cti_hash_buf_size;
    uint32_t cti_score_mode;
    uint32_t hagr_distinct_hash_table_size;
    uint32_t cnntb_hash_table_size;
    uint32_t enable_table_exp_ref_flag;
    uint32_t speed_semi_join_plan;
    uint32_t compatible_mode;
    uint32_t str_null_ops_compatible;
    uint32_t determin_cache_size;
    uint32_t mpp_op_jump;
    uint32_t phf_ntts_opt;
    uint32_t mpp_motion_sync;
    uint32_t count_64bit;
    uint32_t enable_encrypt;
    uint32_t huge_acid;
    uint32_t monitor_index_flag;
    uint32_t del_hp_opt_flag;
    uint32_t hash_join_loop_times;
    uint32_t enable_monitor_wvsql;
    uint32_t wvsql_exec_threshold;
    uint32_t ap_parallel_degree;
    uint32_t enable_ecs_msg_check;
    uint32_t wsc_tablespace_balance;
    uint32_t cnntb_opt_flag;
    uint32_t large_mem_threshold;
    uint32_t sort_flag;
    uint32_t sort_buf_global_size;
    uint32_t sort_blk_size;
    uint32_t sort_adaptive_flag;
    uint32_t sql_safe_update_rows;
    uint32_t timeout;
    uint32_t slct_err_process_flag;
    uint32_t lob_mvcc;
    uint32_t vm_stack_validate;
    uint32_t enable_blob_cmp_flag;
    uint32_t parallel_policy;
    uint32_t enable_nest_loop_join_cache;
    uint32_t enhance_bind_peeking;
    uint32_t enable_tmp_tab_rollback;
    double undo_retention;
    uint32_t order_by_nulls_flag;
    uint32_t select_lock_mode;
    uint32_t hash_pll_opt_flag;
    uint32_t trunc_check_mode;
    uint32_t like_pattern_num;
    uint32_t small_table_threshold;
    uint32_t plan_op_flag;
    uint32_t hash_opt_flag;
    uint32_t top_order_opt_flag;
    uint32_t invocation_opt_flag;
    uint32_t ptx_rollback;
    uint32_t stat_opt_flag;
    uint32_t index_fins_flag;
    uint32_t hp_ddl_lock_mode;
    uint32_t odci_def_fetch_num;
    uint32_t rlog_llog_compress;
    uint32_t enable_fast_refcursor;
    uint32_t query_info_bits;
    uint32_t sort_buf_single_size;
    uint32_t hybrid_batch_num;
    uint32_t bf_size;
    uint32_t bf_opt_flag;
    uint32_t stat_all;
    uint32_t ins_mode;
    uint32_t trx_view_policy;
    uint32_t group_opt_flag;
    uint32_t dist_opt_flag;
    uint32_t dist_batch_num;
    uint32_t no_use_0;
} ini_vm_block;

WV_STATIC_ASSERT(offsetof(ini_vm_block, str_like_ignore_match_end_space) == 0,
                 "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, bdta_size) == 4, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, max_scan_pages) == 8, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, max_sql_level) == 12, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hj_buf_size) == 16, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hj_blk_size) == 20, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hj_buf_global_size) == 24, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hagr_buf_size) == 28, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hagr_blk_size) == 32, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hagr_buf_global_size) == 36, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hagr_hash_size) == 40, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, join_hash_size) == 44, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, one_group_size) == 48, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, use_dhash_flag) == 52, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, dhash3_max_conflict) == 56, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, dhash3_size_extend_factor) == 60, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sort_buf_size) == 64, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cnntb_max_level) == 68, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cte_maxrecursion) == 72, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mpp_ini) == 76, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, global_extent_size) == 80, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, fast_release_slock) == 84, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_monitor) == 88, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, monitor_sql_exec) == 92, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mtab_mem_size) == 96, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, ftab_mem_size) == 100, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mmt_size) == 104, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mmt_flag) == 108, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_audit) == 112, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, multi_page_get_num) == 116, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, preload_scan_num) == 120, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, preload_extent_num) == 124, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, global_page_size) == 128, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, global_page_tail_pos) == 132, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_spacelimit_check) == 136, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, idle_disk_threshold) == 140, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, idle_mem_threshold) == 144, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, global_log_page_size) == 148, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, length_in_char) == 152, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, global_str_case_sensitive) == 156, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, global_charset) == 160, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mal_ini) == 164, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_strict_check) == 168, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_page_check) == 172, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, first_rows) == 176, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_obj_reuse) == 180, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, task_threads) == 184, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, ddl_wait_time) == 188, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, ddl_auto_commit) == 192, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sess_check_interval) == 196, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cti_hash_size) == 200, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cti_hash_buf_size) == 204, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cti_score_mode) == 208, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hagr_distinct_hash_table_size) == 212,
                 "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cnntb_hash_table_size) == 216, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_table_exp_ref_flag) == 220, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, speed_semi_join_plan) == 224, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, compatible_mode) == 228, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, str_null_ops_compatible) == 232, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, determin_cache_size) == 236, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mpp_op_jump) == 240, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, phf_ntts_opt) == 244, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, mpp_motion_sync) == 248, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, count_64bit) == 252, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_encrypt) == 256, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, huge_acid) == 260, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, monitor_index_flag) == 264, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, del_hp_opt_flag) == 268, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hash_join_loop_times) == 272, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_monitor_wvsql) == 276, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, wvsql_exec_threshold) == 280, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, ap_parallel_degree) == 284, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_ecs_msg_check) == 288, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, wsc_tablespace_balance) == 292, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, cnntb_opt_flag) == 296, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, large_mem_threshold) == 300, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sort_flag) == 304, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sort_buf_global_size) == 308, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sort_blk_size) == 312, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sort_adaptive_flag) == 316, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sql_safe_update_rows) == 320, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, timeout) == 324, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, slct_err_process_flag) == 328, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, lob_mvcc) == 332, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, vm_stack_validate) == 336, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_blob_cmp_flag) == 340, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, parallel_policy) == 344, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_nest_loop_join_cache) == 348, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enhance_bind_peeking) == 352, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_tmp_tab_rollback) == 356, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, undo_retention) == 360, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, order_by_nulls_flag) == 368, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, select_lock_mode) == 372, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hash_pll_opt_flag) == 376, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, trunc_check_mode) == 380, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, like_pattern_num) == 384, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, small_table_threshold) == 388, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, plan_op_flag) == 392, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hash_opt_flag) == 396, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, top_order_opt_flag) == 400, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, invocation_opt_flag) == 404, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, ptx_rollback) == 408, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, stat_opt_flag) == 412, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, index_fins_flag) == 416, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hp_ddl_lock_mode) == 420, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, odci_def_fetch_num) == 424, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, rlog_llog_compress) == 428, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, enable_fast_refcursor) == 432, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, query_info_bits) == 436, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, sort_buf_single_size) == 440, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, hybrid_batch_num) == 444, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, bf_size) == 448, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, bf_opt_flag) == 452, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, stat_all) == 456, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, ins_mode) == 460, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, trx_view_policy) == 464, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, group_opt_flag) == 468, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, dist_opt_flag) == 472, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, dist_batch_num) == 476, "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, no_use_0) == 480, "ini_vm_block layout");
WV_STATIC_ASSERT(sizeof(ini_vm_block) == 488, "ini_vm_block size");

/* Bits of ini_exec_ctx.state. */
#define INI_VM_BUILT 0x1u
#define INI_VM_HINTED 0x2u

/* What the parameter module reads of the host's executor context. */
typedef struct ini_exec_ctx {
    ini_vm_block block;
    uint32_t state;
    uint32_t reserved;
    uint64_t version; /* of the server-wide part */
} ini_exec_ctx;

struct rt_memobj;

/* One node of a statement's hint list, and of the list of values a hint
   replaced. */
typedef struct ini_hint_node {
    uint32_t index;
    int32_t value;
    struct ini_hint_node *prev;
    struct ini_hint_node *next;
} ini_hint_node;

typedef struct ini_hint_lst {
    uint32_t count;
    ini_hint_node *head;
    ini_hint_node *tail;
} ini_hint_lst;

/* Builds the record, or refreshes a built one; values null: the server's
   values. mode 2 keeps ENABLE_TMP_TAB_ROLLBACK at 0. */
WV_EXPORT void ini_init_vm_para_value(sess_ctx *sess, const wvini_info *values, ini_exec_ctx *exec,
                                      int32_t mode);
WV_EXPORT void ini_init_vm_sess_ini(const wvini_info *values, ini_exec_ctx *exec);
WV_EXPORT void ini_init_vm_sys_ini(sess_ctx *sess, ini_exec_ctx *exec);
WV_EXPORT void ini_init_vm_special_ini(sess_ctx *sess, ini_exec_ctx *exec, int32_t mode);
WV_EXPORT int32_t ini_is_vm_ini(uint32_t index);
/* A null block is ignored. */
WV_EXPORT void ini_set_vm_ini_value(ini_vm_block *block, uint32_t index, int32_t int_value,
                                    double double_value);
WV_EXPORT void ini_set_sess_cache_vm_ini(sess_ctx *sess, uint32_t index, int32_t int_value,
                                         double double_value);
/* Applies the hints in list order; previous (null: not kept) gets the values
   they replaced, nodes allocated through memobj; consume unlinks and frees
   each applied hint. A hint that differs from the session's or the
   server's value marks the record for rebuilding. */
WV_EXPORT void ini_set_vm_ini_value_from_hint_lst_with_set_org(sess_ctx *sess, ini_exec_ctx *exec,
                                                               struct rt_memobj *memobj,
                                                               ini_hint_lst *hints,
                                                               ini_hint_lst *previous,
                                                               int32_t consume);
WV_EXPORT uint64_t ini_inc_global_vm_sysini_ver(void);
WV_EXPORT uint64_t ini_get_global_vm_sysini_ver(void);
WV_EXPORT void ini_adjust_vm_para_value(ini_vm_block *block);
/* Stores a hint's value into one of the hint-settable fields; the field's
   previous value goes to old when given. Any other index changes nothing. */
WV_EXPORT void ini_set_vm_ini_hint_value(ini_vm_block *block, uint32_t index, int32_t value,
                                         int32_t *old);

WV_END_DECLS

#endif /* WV_INI_VM_H */
