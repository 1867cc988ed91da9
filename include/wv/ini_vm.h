/*
 * The executor's parameter record: a copy of the parameters the statement
 * executor reads for every statement, kept in each executor context of the
 * host and refreshed cheaply while it stays current.
 */
#ifndef WV_INI_VM_H
#define WV_INI_VM_H

#include "ini.h"
#include "wv_base.h"

/* Opens the declaration block that WV_END_DECLS closes at the foot of this header. Both macros
   come from wv_base.h, and any declaration added to this header belongs between the two so that it
   gets the same wrapping as every other declaration here. */
WV_BEGIN_DECLS

/* One word per parameter, in this order; UNDO_RETENTION is the one double. */
typedef struct ini_vm_block {
    /* The first member, so by the C rules a pointer to the block and a pointer to this word are
       the same address, and the first assert below pins it at 0. ini_pha_record in this header has
       its own word of the same name at offset 1084. The two records are separate storage, so
       writing one leaves the other as it was, and any code that copies between them has to go by
       field name, never by byte offset. */
    uint32_t str_like_ignore_match_end_space;
    /* Offset 4 here and 1076 in ini_pha_record. The same name gives two separate words at
       different places. */
    uint32_t bdta_size;
    uint32_t max_scan_pages;
    uint32_t max_sql_level;
    /* Offset 16 here and 688 in ini_pha_record. This is another name held in both records at
       unrelated offsets. */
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
    /* Offset 76 here and 40 in ini_pha_record, where it comes much earlier in the order. */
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
    /* Offset 128 here and 48 in ini_pha_record. global_page_tail_pos follows it here at 132 and
       has no counterpart in the planner's record. */
    uint32_t global_page_size;
    uint32_t global_page_tail_pos;
    uint32_t enable_spacelimit_check;
    uint32_t idle_disk_threshold;
    uint32_t idle_mem_threshold;
    uint32_t global_log_page_size;
    uint32_t length_in_char;
    /* Offset 156 here and 72 in ini_pha_record. */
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
    /* Offset 344 here and 1024 in ini_pha_record. */
    uint32_t parallel_policy;
    uint32_t enable_nest_loop_join_cache;
    uint32_t enhance_bind_peeking;
    /* The last word before the double, at offset 356. It ends at 360, which is already a multiple
       of 8, so undo_retention follows it with no padding between them. */
    uint32_t enable_tmp_tab_rollback;
    /* The only eight-byte member. It spans offsets 360 to 367, and because the block holds a
       double its size is padded to a multiple of 8, which the size assert pins at 488. Inserting
       one word before it would push it to 368 after four bytes of new padding and shift every
       later member by 8, not 4. no_use_0 would then sit at 488 and end at 492, and the size would
       become 496. */
    double undo_retention;
    /* Words resume at 368, right after the double. The 29 words from here to the end of the block
       occupy offsets 368 through 483. */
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
    /* Offset 432 here and 1064 in ini_pha_record. */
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
    /* The last word, at 480. It ends at 484, and the four bytes after it are padding up to 488. A
       word appended after it would fill that padding: it would land at 484, the size would stay
       488, and the size assert would still pass. Only a new offset assert would check where such a
       word landed. */
    uint32_t no_use_0;
} ini_vm_block;

/* Each of these asserts pins one member's offset, and the last one pins the size. Reordering,
   retyping, inserting or removing a member therefore stops the build here. The offset of the
   changed member and of every member after it must be updated together. */
WV_STATIC_ASSERT(offsetof(ini_vm_block, str_like_ignore_match_end_space) == 0,
                 "ini_vm_block layout");
WV_STATIC_ASSERT(offsetof(ini_vm_block, bdta_size) == 4, "ini_vm_block layout");
/* Before undo_retention, each offset is four times the member's position counted from 0.
   max_scan_pages is the third word, at position 2, so its offset is 2 × 4 = 8. */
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
/* Position 53 gives 53 × 4 = 212. The assert wraps onto two lines only for length. */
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
/* The step from 356 to 360 is the four bytes of enable_tmp_tab_rollback, with no padding because
   360 is already a multiple of 8. */
WV_STATIC_ASSERT(offsetof(ini_vm_block, undo_retention) == 360, "ini_vm_block layout");
/* After the double, each offset is 368 plus four times the position counted from
   order_by_nulls_flag. select_lock_mode, at position 1, is at 368 + 4 = 372. */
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
/* 480 = 368 + 28 × 4, the 29th and last word after the double. */
WV_STATIC_ASSERT(offsetof(ini_vm_block, no_use_0) == 480, "ini_vm_block layout");
/* 488 = 90 words × 4 (360) + one double (8) + 29 words × 4 (116). That makes 484, plus four bytes
   of trailing padding that round the size to a multiple of 8. */
WV_STATIC_ASSERT(sizeof(ini_vm_block) == 488, "ini_vm_block size");

/* Bits of ini_exec_ctx.state. */
#define INI_VM_BUILT 0x1u
/* INI_VM_BUILT is 0x1 and INI_VM_HINTED is 0x2. They are distinct single bits, so both can be set
   at once, giving a state of 0x3. Test each one with a mask, because comparing state for equality
   with one flag fails as soon as the other flag is also set. */
#define INI_VM_HINTED 0x2u

/* What the parameter module reads of the host's executor context. */
typedef struct ini_exec_ctx {
    /* The block is the first member, at offset 0 of the context. ini_set_vm_ini_value,
       ini_adjust_vm_para_value and ini_set_vm_ini_hint_value take a block pointer alone, so
       through their arguments they reach neither state nor version. */
    ini_vm_block block;
    /* A word for the INI_VM_ bits above, placed right after the 488-byte block at offset 488. */
    uint32_t state;
    /* Fills offsets 492 to 495, so that version starts at 496, a multiple of 8, with no hidden
       padding in front of it and no trailing padding after it. The context comes to 504 bytes. */
    uint32_t reserved;
    /* A 64-bit value, the same type that ini_get_global_vm_sysini_ver and
       ini_inc_global_vm_sysini_ver return, so a stored version compares with their result without
       narrowing. */
    uint64_t version; /* of the server-wide part */
} ini_exec_ctx;

/* An incomplete type. This header only passes pointers to it, to
   ini_set_vm_ini_value_from_hint_lst_with_set_org, and never needs its size or its members. */
struct rt_memobj;

/* One node of a statement's hint list, and of the list of values a hint
   replaced. */
typedef struct ini_hint_node {
    /* The parameter's index, of the same uint32_t type as the index arguments of the setters
       below, so a node's index can be passed to them as it stands. */
    uint32_t index;
    /* A signed 32-bit value, matching the value and old arguments of ini_set_vm_ini_hint_value. A
       node's value can go straight into that call, and a replaced value can be read back into a
       node. */
    int32_t value;
    /* Together with next, this links the node in both directions, so a node can be unlinked given
       only the node and its list, without walking from head to find its neighbour. */
    struct ini_hint_node *prev;
    struct ini_hint_node *next;
} ini_hint_node;

/* count, head and tail describe one chain. Code that links or unlinks a node must update all three
   together; otherwise a walk from head and the count will disagree, or appending at tail will
   attach to a node that is no longer in the chain. */
typedef struct ini_hint_lst {
    uint32_t count;
    ini_hint_node *head;
    /* The last node, kept so that a node can be appended without walking the chain from head. */
    ini_hint_node *tail;
} ini_hint_lst;

/* Builds the record, or refreshes a built one; values null: the server's
   values. mode 2 keeps ENABLE_TMP_TAB_ROLLBACK at 0. */
WV_EXPORT void ini_init_vm_para_value(sess_ctx *sess, const wvini_info *values, ini_exec_ctx *exec,
                                      int32_t mode);
/* Takes no session and returns nothing, so it can report no failure to its caller. values is
   const, so the session copies it reads are left unchanged. */
WV_EXPORT void ini_init_vm_sess_ini(const wvini_info *values, ini_exec_ctx *exec);
/* Has no values argument, unlike the session variant above, and like that variant it returns
   nothing. */
WV_EXPORT void ini_init_vm_sys_ini(sess_ctx *sess, ini_exec_ctx *exec);
/* Its mode is an int32_t, the same type as the mode of ini_init_vm_para_value, so a caller can
   pass its own mode along unchanged. */
WV_EXPORT void ini_init_vm_special_ini(sess_ctx *sess, ini_exec_ctx *exec, int32_t mode);
WV_EXPORT int32_t ini_is_vm_ini(uint32_t index);
/* A null block is ignored. */
WV_EXPORT void ini_set_vm_ini_value(ini_vm_block *block, uint32_t index, int32_t int_value,
                                    double double_value);
/* Takes the same int and double pair as ini_set_vm_ini_value, but a session in place of a block.
   The record it writes is reached through sess, never through a block pointer that the caller
   passes. */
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
/* Neither this nor the getter below takes an argument. Both return the 64-bit type of
   ini_exec_ctx.version. */
WV_EXPORT uint64_t ini_inc_global_vm_sysini_ver(void);
WV_EXPORT uint64_t ini_get_global_vm_sysini_ver(void);
/* Works on a bare block, so it can be run on a copy of a context's block as well as on the block
   inside an ini_exec_ctx. */
WV_EXPORT void ini_adjust_vm_para_value(ini_vm_block *block);
/* Stores a hint's value into one of the hint-settable fields; the field's
   previous value goes to old when given. Any other index changes nothing. */
WV_EXPORT void ini_set_vm_ini_hint_value(ini_vm_block *block, uint32_t index, int32_t value,
                                         int32_t *old);

/* The planner's parameter record, in this order; filled whole by
   ini_init_pha_para_value except MERGE_OPT_FLAG in an MPP system. */
typedef struct ini_pha_record {
    /* The first member, at offset 0. The 71 words from here through wpc_opt_flag sit at four times
       their position, and the first double comes after them. */
    uint32_t iso_ignore;
    uint32_t pwd_policy;
    uint32_t pk_with_cluster;
    uint32_t drop_cascade_view;
    uint32_t join_method;
    uint32_t compress_mode;
    uint32_t max_opt_n_tables;
    uint32_t max_n_grp_push_down;
    uint32_t mpp_index_join_opt_flag;
    uint32_t mpp_nli_opt_flag;
    /* Offset 40 here and 76 in ini_vm_block. A change made in the executor's block is not seen
       here unless code copies it. */
    uint32_t mpp_ini;
    uint32_t ctab_sel_with_cons;
    uint32_t global_page_size;
    uint32_t global_extent_size;
    uint32_t audit;
    uint32_t global_env_label;
    uint32_t isolation_level;
    uint32_t enable_dist_view_update;
    uint32_t global_str_case_sensitive;
    uint32_t batch_param_opt;
    uint32_t enable_fast_update;
    uint32_t llog_ini;
    uint32_t olap_flag;
    /* Offset 92 here and 192 in ini_vm_block. */
    uint32_t ddl_auto_commit;
    uint32_t backslash_escape;
    uint32_t list_table;
    uint32_t list_table_branch;
    uint32_t list_table_non_branch;
    uint32_t arg_varchar_adjust;
    uint32_t arg_decimal_adjust;
    uint32_t enable_monitor;
    uint32_t sql_trace_mask;
    uint32_t use_pln_pool;
    uint32_t enable_in_value_list_opt;
    uint32_t parallel_degree;
    uint32_t build_hash_base_cost;
    uint32_t cpu_cost_factor;
    uint32_t parallel_mode_common_degree;
    uint32_t like_opt_flag;
    uint32_t filter_push_down;
    uint32_t use_mclct;
    uint32_t mpp_op_jump;
    uint32_t phf_ntts_opt;
    uint32_t use_ftts;
    uint32_t multi_hash_dis_opt;
    uint32_t mpp_upd_del_opt;
    uint32_t mpp_dml_force_opt;
    uint32_t mpp_motion_sync;
    uint32_t enable_dist_in_subquery_opt;
    uint32_t use_forall_attr;
    uint32_t count_64bit;
    uint32_t use_hagr_flag;
    uint32_t dtable_pullup_flag;
    uint32_t view_pullup_flag;
    uint32_t view_pullup_max_tab;
    uint32_t hagr_parallel_opt_flag;
    uint32_t group_opt_flag;
    uint32_t from_opt_flag;
    uint32_t hagr_distinct_opt_flag;
    uint32_t outer_join_index_opt_flag;
    uint32_t star_transformation_enabled;
    uint32_t optimizer_version;
    uint32_t max_opt_n_or_bexps;
    uint32_t refed_exists_opt_flag;
    uint32_t refed_ops_subquery_opt_flag;
    uint32_t hash_pll_opt_flag;
    uint32_t partial_join_evaluation_flag;
    uint32_t motion_opt_flag;
    uint32_t use_fk_remove_tables_flag;
    uint32_t use_fj_remove_table_flag;
    uint32_t wpc_opt_flag;
    /* The first double. wpc_opt_flag ends at 284, and this double needs an offset that is a
       multiple of 8, so four bytes of padding sit at 284 to 287 and sel_rate_equ starts at 288.
       sel_rate_single follows at 296. */
    double sel_rate_equ;
    double sel_rate_single;
    /* Words resume at 304, after the two doubles at 288 and 296. The seven words from here run
       through mem_bandwidth at 328. */
    uint32_t having_rate_factor;
    uint32_t inter_rate_factor;
    uint32_t ret_null_rate_factor;
    uint32_t nlij_amplify_factor;
    uint32_t cpu_speed;
    uint32_t n_runs;
    uint32_t mem_bandwidth;
    /* mem_bandwidth ends at 332, so four more bytes of padding come before this double at 336.
       Twenty-four doubles run from here through small_sort_cpu at 520, which is 336 + 23 × 8. */
    double lpq_motion_factor;
    double mpp_motion_factor;
    double cost_rank_factor;
    double cost_parallel_factor;
    double base_scan_cpu;
    double base_seek_cpu;
    double base_lkup_cpu;
    double base_nlij_cpu;
    double base_hi_cpu;
    double base_mi_cpu;
    double base_nl_cpu;
    double base_flt_cpu;
    double base_sort_cpu;
    double scan_cpu;
    double seek_cpu;
    double lkup_cpu;
    double nlij_cpu;
    double hi_cpu;
    double hi_search_cpu;
    double mi_cpu;
    double nl_cpu;
    double flt_cpu;
    double large_sort_cpu;
    double small_sort_cpu;
    /* Words resume at 528, after small_sort_cpu's eight bytes at 520. Forty-nine words run from
       here to use_index_skip_scan at 720. */
    uint32_t mem_intense_degree;
    uint32_t join_st_opt_flag;
    uint32_t slct_opt_flag;
    uint32_t slct_err_process_flag;
    uint32_t bf_opt_flag;
    uint32_t mpp_hash_lr_rate;
    uint32_t lpq_hash_lr_rate;
    uint32_t use_htab;
    uint32_t sel_item_htab_flag;
    uint32_t or_cvt_htab_flag;
    uint32_t op_subq_cvt_in_flag;
    uint32_t enhanced_subq_merging;
    uint32_t case_when_cvt_ifun;
    uint32_t or_nbexp_cvt_case_when_flag;
    uint32_t nonconst_or_cvt_in_lst_flag;
    uint32_t autotrace_level;
    uint32_t opt_or_for_huge_table_flag;
    /* Offset 596 here and 368 in ini_vm_block, where it is the first word after the double. */
    uint32_t order_by_nulls_flag;
    uint32_t subq_exp_cvt_flag;
    uint32_t subq_cvt_spl_flag;
    uint32_t use_refer_tab_only;
    uint32_t max_phc_be_num;
    uint32_t refed_subq_cross_flag;
    uint32_t outer_cvt_inner_pull_up_cond_flag;
    uint32_t alter_table_opt;
    uint32_t in_list_as_join_key;
    uint32_t outer_join_flating_flag;
    uint32_t top_order_opt_flag;
    uint32_t top_order_estimate_card;
    uint32_t place_group_by_flag;
    uint32_t sfun_push_down_flag;
    uint32_t single_htab_remove_flag;
    uint32_t top_dis_hash_flag;
    uint32_t dist_opt_flag;
    uint32_t enable_rq_to_nonref_spl;
    uint32_t enable_choose_by_estimate_flag;
    uint32_t optimizer_mode;
    uint32_t new_motion;
    uint32_t optimizer_max_perm;
    uint32_t nbexp_opt_flag;
    /* Offset 688 here and 16 in ini_vm_block. */
    uint32_t hj_buf_size;
    uint32_t enable_index_filter;
    uint32_t optimizer_dynamic_sampling;
    uint32_t table_stat_flag;
    uint32_t nonrefed_subquery_as_const;
    uint32_t hash_cmp_opt_flag;
    uint32_t outer_opt_nlo_flag;
    uint32_t distinct_use_index_skip;
    uint32_t use_index_skip_scan;
    /* use_index_skip_scan ends at 724, so padding fills 724 to 727 and this double starts at 728.
       speed_semi_join_plan follows at 736, and 75 words run from there through zero_4. */
    double index_skip_scan_rate;
    uint32_t speed_semi_join_plan;
    uint32_t complex_view_merging;
    uint32_t del_hp_opt_flag;
    uint32_t optimizer_or_nbexp;
    uint32_t npln_or_max_node;
    uint32_t optimizer_in_nbexp;
    uint32_t cnntb_opt_flag;
    uint32_t cte_opt_flag;
    uint32_t adaptive_npln_flag;
    uint32_t multi_upd_opt_flag;
    uint32_t multi_upd_max_col_num;
    uint32_t dblink_opt_flag;
    uint32_t dblink_col_extend;
    uint32_t rs_can_cache;
    uint32_t calc_as_decimal;
    uint32_t dec_calc_mode;
    /* zero_0 to zero_3 hold offsets 800 to 815, so hlsm_flag stays at 816. Removing any one of
       them would shift hlsm_flag and every later member and fail their asserts. */
    uint32_t zero_0;
    uint32_t zero_1;
    uint32_t zero_2;
    uint32_t zero_3;
    uint32_t hlsm_flag;
    uint32_t exclude_pkg_name;
    uint32_t unpivot_opt_flag;
    uint32_t invocation_opt_flag;
    uint32_t view_filter_merging;
    uint32_t enable_partition_wise_opt;
    uint32_t opt_mem_check;
    uint32_t enable_join_factorization;
    uint32_t enable_invisible_col;
    uint32_t push_subq;
    uint32_t optimizer_aggr_groupby_elim;
    uint32_t enhanced_bexp_trans_gen;
    uint32_t monitor_index_flag;
    uint32_t query_info_bits;
    uint32_t stat_all;
    uint32_t stat_opt_flag;
    uint32_t explain_show_factor;
    uint32_t error_compatible_flag;
    uint32_t hi_right_order_flag;
    uint32_t enable_nest_loop_join_cache;
    uint32_t enable_table_exp_ref_flag;
    uint32_t enable_inject_hint;
    uint32_t opt_cvt_var_cost_factor;
    uint32_t opt_max_adaptive_exec_times;
    uint32_t operation_new_motion;
    uint32_t spl_share_flag;
    uint32_t use_md_stat;
    uint32_t sql_safe_update_rows;
    uint32_t ap_parallel_degree;
    uint32_t bexp_calc_st_flag;
    uint32_t trxid_uncovered;
    uint32_t and_cvt_or_bexp_max_num;
    uint32_t enable_blob_cmp_flag;
    uint32_t enable_rq_to_inv;
    uint32_t enable_adjust_nli_cost;
    uint32_t enable_adjust_dist_cost;
    uint32_t enable_seq_reuse;
    uint32_t enable_stat_imp;
    uint32_t nls_sort_type;
    uint32_t view_opt_flag;
    uint32_t exp_reuse_flag;
    uint32_t enhance_bind_peeking;
    uint32_t case_compatible_mode;
    uint32_t upd_qry_lock_mode;
    uint32_t auto_compile_flag;
    uint32_t dependence_check;
    uint32_t pk_map_to_dis;
    uint32_t insert_column_match;
    uint32_t cind_check_dup;
    uint32_t plan_op_flag;
    uint32_t pl_sql_strip;
    /* At 1020. By the record's own rule it is the member that ini_init_pha_para_value leaves
       unfilled in an MPP system, so a caller that reads it there after that call sees whatever the
       record held before. */
    uint32_t merge_opt_flag;
    /* Offset 1024 here and 344 in ini_vm_block. */
    uint32_t parallel_policy;
    uint32_t deferred_segment_creation;
    /* zero_4 sits at 1032 and ends at 1036. Four bytes of padding follow, so trailing_0 starts at
       1040. */
    uint32_t zero_4;
    /* trailing_0 and trailing_1 take offsets 1040 to 1055, and auto_gen_plan follows at 1056.
       Twelve words run from there to the end. */
    double trailing_0;
    double trailing_1;
    uint32_t auto_gen_plan;
    uint32_t view_authid_check;
    uint32_t enable_fast_refcursor;
    uint32_t recyclebin;
    uint32_t hash_opt_flag;
    /* Offset 1076 here and 4 in ini_vm_block. */
    uint32_t bdta_size;
    uint32_t return_into_flag;
    /* Offset 1084 here and 0 in ini_vm_block, where it is the first member. */
    uint32_t str_like_ignore_match_end_space;
    uint32_t ddl_opt_flag;
    uint32_t enable_profiler;
    uint32_t multi_index_scan;
    /* The last member, at 1100. It ends at 1104, a multiple of 8, so the record has no trailing
       padding. A word appended after it would grow the size to 1112, because 1108 is rounded up to
       the next multiple of 8, and the size assert would fail. */
    uint32_t nbexp_or_cvt_in_max_num;
} ini_pha_record;

/* The same pinning as for the executor's block. Every offset and the size are asserted, so any
   change to the members must come with matching asserts for the changed member and everything
   after it. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, iso_ignore) == 0, "ini_pha_record layout");
/* Up to wpc_opt_flag, each offset is four times the member's position. pwd_policy, at position 1,
   is at 4, and wpc_opt_flag, at position 70, is at 280. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, pwd_policy) == 4, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, pk_with_cluster) == 8, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, drop_cascade_view) == 12, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, join_method) == 16, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, compress_mode) == 20, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, max_opt_n_tables) == 24, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, max_n_grp_push_down) == 28, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_index_join_opt_flag) == 32, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_nli_opt_flag) == 36, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_ini) == 40, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, ctab_sel_with_cons) == 44, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, global_page_size) == 48, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, global_extent_size) == 52, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, audit) == 56, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, global_env_label) == 60, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, isolation_level) == 64, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_dist_view_update) == 68, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, global_str_case_sensitive) == 72,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, batch_param_opt) == 76, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_fast_update) == 80, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, llog_ini) == 84, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, olap_flag) == 88, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, ddl_auto_commit) == 92, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, backslash_escape) == 96, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, list_table) == 100, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, list_table_branch) == 104, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, list_table_non_branch) == 108, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, arg_varchar_adjust) == 112, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, arg_decimal_adjust) == 116, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_monitor) == 120, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, sql_trace_mask) == 124, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_pln_pool) == 128, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_in_value_list_opt) == 132,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, parallel_degree) == 136, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, build_hash_base_cost) == 140, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cpu_cost_factor) == 144, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, parallel_mode_common_degree) == 148,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, like_opt_flag) == 152, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, filter_push_down) == 156, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_mclct) == 160, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_op_jump) == 164, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, phf_ntts_opt) == 168, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_ftts) == 172, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, multi_hash_dis_opt) == 176, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_upd_del_opt) == 180, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_dml_force_opt) == 184, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_motion_sync) == 188, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_dist_in_subquery_opt) == 192,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_forall_attr) == 196, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, count_64bit) == 200, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_hagr_flag) == 204, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, dtable_pullup_flag) == 208, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, view_pullup_flag) == 212, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, view_pullup_max_tab) == 216, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hagr_parallel_opt_flag) == 220, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, group_opt_flag) == 224, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, from_opt_flag) == 228, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hagr_distinct_opt_flag) == 232, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, outer_join_index_opt_flag) == 236,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, star_transformation_enabled) == 240,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_version) == 244, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, max_opt_n_or_bexps) == 248, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, refed_exists_opt_flag) == 252, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, refed_ops_subquery_opt_flag) == 256,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hash_pll_opt_flag) == 260, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, partial_join_evaluation_flag) == 264,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, motion_opt_flag) == 268, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_fk_remove_tables_flag) == 272,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_fj_remove_table_flag) == 276,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, wpc_opt_flag) == 280, "ini_pha_record layout");
/* 288, not 284. The gap is the four padding bytes after wpc_opt_flag. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, sel_rate_equ) == 288, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, sel_rate_single) == 296, "ini_pha_record layout");
/* 304 = 296 + 8, the end of sel_rate_single, so no padding is needed before this word. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, having_rate_factor) == 304, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, inter_rate_factor) == 308, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, ret_null_rate_factor) == 312, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nlij_amplify_factor) == 316, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cpu_speed) == 320, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, n_runs) == 324, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mem_bandwidth) == 328, "ini_pha_record layout");
/* 336 = 328 + 4 for mem_bandwidth + 4 bytes of padding. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, lpq_motion_factor) == 336, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_motion_factor) == 344, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cost_rank_factor) == 352, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cost_parallel_factor) == 360, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_scan_cpu) == 368, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_seek_cpu) == 376, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_lkup_cpu) == 384, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_nlij_cpu) == 392, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_hi_cpu) == 400, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_mi_cpu) == 408, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_nl_cpu) == 416, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_flt_cpu) == 424, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, base_sort_cpu) == 432, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, scan_cpu) == 440, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, seek_cpu) == 448, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, lkup_cpu) == 456, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nlij_cpu) == 464, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hi_cpu) == 472, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hi_search_cpu) == 480, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mi_cpu) == 488, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nl_cpu) == 496, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, flt_cpu) == 504, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, large_sort_cpu) == 512, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, small_sort_cpu) == 520, "ini_pha_record layout");
/* 528 = 520 + 8, the end of small_sort_cpu. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, mem_intense_degree) == 528, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, join_st_opt_flag) == 532, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, slct_opt_flag) == 536, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, slct_err_process_flag) == 540, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, bf_opt_flag) == 544, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, mpp_hash_lr_rate) == 548, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, lpq_hash_lr_rate) == 552, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_htab) == 556, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, sel_item_htab_flag) == 560, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, or_cvt_htab_flag) == 564, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, op_subq_cvt_in_flag) == 568, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enhanced_subq_merging) == 572, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, case_when_cvt_ifun) == 576, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, or_nbexp_cvt_case_when_flag) == 580,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nonconst_or_cvt_in_lst_flag) == 584,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, autotrace_level) == 588, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, opt_or_for_huge_table_flag) == 592,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, order_by_nulls_flag) == 596, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, subq_exp_cvt_flag) == 600, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, subq_cvt_spl_flag) == 604, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_refer_tab_only) == 608, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, max_phc_be_num) == 612, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, refed_subq_cross_flag) == 616, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, outer_cvt_inner_pull_up_cond_flag) == 620,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, alter_table_opt) == 624, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, in_list_as_join_key) == 628, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, outer_join_flating_flag) == 632, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, top_order_opt_flag) == 636, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, top_order_estimate_card) == 640, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, place_group_by_flag) == 644, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, sfun_push_down_flag) == 648, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, single_htab_remove_flag) == 652, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, top_dis_hash_flag) == 656, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, dist_opt_flag) == 660, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_rq_to_nonref_spl) == 664, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_choose_by_estimate_flag) == 668,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_mode) == 672, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, new_motion) == 676, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_max_perm) == 680, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nbexp_opt_flag) == 684, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hj_buf_size) == 688, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_index_filter) == 692, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_dynamic_sampling) == 696,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, table_stat_flag) == 700, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nonrefed_subquery_as_const) == 704,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hash_cmp_opt_flag) == 708, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, outer_opt_nlo_flag) == 712, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, distinct_use_index_skip) == 716, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_index_skip_scan) == 720, "ini_pha_record layout");
/* 728 = 720 + 4 for use_index_skip_scan + 4 bytes of padding. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, index_skip_scan_rate) == 728, "ini_pha_record layout");
/* 736 = 728 + 8. Words resume here with no padding. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, speed_semi_join_plan) == 736, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, complex_view_merging) == 740, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, del_hp_opt_flag) == 744, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_or_nbexp) == 748, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, npln_or_max_node) == 752, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_in_nbexp) == 756, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cnntb_opt_flag) == 760, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cte_opt_flag) == 764, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, adaptive_npln_flag) == 768, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, multi_upd_opt_flag) == 772, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, multi_upd_max_col_num) == 776, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, dblink_opt_flag) == 780, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, dblink_col_extend) == 784, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, rs_can_cache) == 788, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, calc_as_decimal) == 792, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, dec_calc_mode) == 796, "ini_pha_record layout");
/* 800 starts the four zero_ words, which reach 815. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, zero_0) == 800, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, zero_1) == 804, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, zero_2) == 808, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, zero_3) == 812, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hlsm_flag) == 816, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, exclude_pkg_name) == 820, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, unpivot_opt_flag) == 824, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, invocation_opt_flag) == 828, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, view_filter_merging) == 832, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_partition_wise_opt) == 836,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, opt_mem_check) == 840, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_join_factorization) == 844,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_invisible_col) == 848, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, push_subq) == 852, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, optimizer_aggr_groupby_elim) == 856,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enhanced_bexp_trans_gen) == 860, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, monitor_index_flag) == 864, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, query_info_bits) == 868, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, stat_all) == 872, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, stat_opt_flag) == 876, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, explain_show_factor) == 880, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, error_compatible_flag) == 884, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hi_right_order_flag) == 888, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_nest_loop_join_cache) == 892,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_table_exp_ref_flag) == 896,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_inject_hint) == 900, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, opt_cvt_var_cost_factor) == 904, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, opt_max_adaptive_exec_times) == 908,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, operation_new_motion) == 912, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, spl_share_flag) == 916, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, use_md_stat) == 920, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, sql_safe_update_rows) == 924, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, ap_parallel_degree) == 928, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, bexp_calc_st_flag) == 932, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, trxid_uncovered) == 936, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, and_cvt_or_bexp_max_num) == 940, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_blob_cmp_flag) == 944, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_rq_to_inv) == 948, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_adjust_nli_cost) == 952, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_adjust_dist_cost) == 956, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_seq_reuse) == 960, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_stat_imp) == 964, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nls_sort_type) == 968, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, view_opt_flag) == 972, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, exp_reuse_flag) == 976, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enhance_bind_peeking) == 980, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, case_compatible_mode) == 984, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, upd_qry_lock_mode) == 988, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, auto_compile_flag) == 992, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, dependence_check) == 996, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, pk_map_to_dis) == 1000, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, insert_column_match) == 1004, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, cind_check_dup) == 1008, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, plan_op_flag) == 1012, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, pl_sql_strip) == 1016, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, merge_opt_flag) == 1020, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, parallel_policy) == 1024, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, deferred_segment_creation) == 1028,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, zero_4) == 1032, "ini_pha_record layout");
/* 1040 = 1032 + 4 for zero_4 + 4 bytes of padding. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, trailing_0) == 1040, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, trailing_1) == 1048, "ini_pha_record layout");
/* 1056 = 1048 + 8, the end of trailing_1. */
WV_STATIC_ASSERT(offsetof(ini_pha_record, auto_gen_plan) == 1056, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, view_authid_check) == 1060, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_fast_refcursor) == 1064, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, recyclebin) == 1068, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, hash_opt_flag) == 1072, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, bdta_size) == 1076, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, return_into_flag) == 1080, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, str_like_ignore_match_end_space) == 1084,
                 "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, ddl_opt_flag) == 1088, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, enable_profiler) == 1092, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, multi_index_scan) == 1096, "ini_pha_record layout");
WV_STATIC_ASSERT(offsetof(ini_pha_record, nbexp_or_cvt_in_max_num) == 1100,
                 "ini_pha_record layout");
/* 1104 = 214 words × 4 (856) + 29 doubles × 8 (232) + 16 bytes of padding. The padding falls in
   four gaps of four bytes, at 284, 332, 724 and 1036. */
WV_STATIC_ASSERT(sizeof(ini_pha_record) == 1104, "ini_pha_record size");

/* values: the session's copies (null: the server's values). */
WV_EXPORT void ini_init_pha_para_value(sess_ctx *sess, const wvini_info *values,
                                       ini_pha_record *record);
/* The planner's adjustments for WPC roles and parallel plans. */
WV_EXPORT void ini_reset_pha_ini_for_wpc(ini_pha_record *record);

/* Closes the block that WV_BEGIN_DECLS opened at the top of this header. New declarations go above
   it, not between it and the include guard's #endif. */
WV_END_DECLS

#endif /* WV_INI_VM_H */
