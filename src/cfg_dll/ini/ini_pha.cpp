// The planner's parameter record, filled once per session or statement.
#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/cfg_hook.h"
#include "wv/ini_vm.h"
#include "wv/sess_ctx.h"

namespace
{

// Where a plain copy comes from: the value record given (a word, a double
// parameter, or a word converted to a double) or the values in force.
enum PhaSource : uint8_t {
    // A 32-bit word read from the given values record at the row's index and stored into a 32-bit
    // field.
    PHA_SESS,
    // An 8-byte double read from the values record and stored as it is.
    PHA_SESS_DOUBLE,
    // A 32-bit word from the values record widened to a double: a stored 25 becomes 25.0 in an
    // 8-byte field.
    PHA_SESS_AS_DOUBLE,
    // A 32-bit value from ini_get_value2 for the session; the values record passed in is not
    // consulted.
    PHA_SYS,
    // A double from ini_get_double_value for the session.
    PHA_SYS_DOUBLE,
};

// One row of the copy table: where a value comes from and where it lands in ini_pha_record. The
// source fixes how many bytes are written at offset, 4 for word sources and 8 for double ones, so
// the field named in offsetof must have that width.
struct PhaField {
    // Parameter index, used with ini_slot on the values record or handed to ini_get_value2 or
    // ini_get_double_value.
    uint32_t index;
    // Byte offset of the target field. It is taken with offsetof, so each row follows the record's
    // layout even when fields move.
    uint32_t offset;
    PhaSource source;
};

// Copied row by row by ini_init_pha_para_value before any derived step. Later steps read
// new_motion, mpp_ini and parallel_policy back from the record. The reset overwrites wpc_opt_flag,
// hash_pll_opt_flag, new_motion, use_md_stat and hash_cmp_opt_flag. Both therefore depend on this
// copy having run first. Fields computed from several parameters further down have no row here.
const PhaField kPhaFields[] = {
    {WVINI_IDX_ISO_IGNORE, offsetof(ini_pha_record, iso_ignore), PHA_SESS},
    {WVINI_IDX_PWD_POLICY, offsetof(ini_pha_record, pwd_policy), PHA_SYS},
    {WVINI_IDX_PK_WITH_CLUSTER, offsetof(ini_pha_record, pk_with_cluster), PHA_SESS},
    {WVINI_IDX_DROP_CASCADE_VIEW, offsetof(ini_pha_record, drop_cascade_view), PHA_SESS},
    {WVINI_IDX_COMPRESS_MODE, offsetof(ini_pha_record, compress_mode), PHA_SESS},
    {WVINI_IDX_MAX_OPT_N_TABLES, offsetof(ini_pha_record, max_opt_n_tables), PHA_SESS},
    {WVINI_IDX_MAX_N_GRP_PUSH_DOWN, offsetof(ini_pha_record, max_n_grp_push_down), PHA_SESS},
    {WVINI_IDX_MPP_INDEX_JOIN_OPT_FLAG, offsetof(ini_pha_record, mpp_index_join_opt_flag),
     PHA_SESS},
    {WVINI_IDX_MPP_NLI_OPT_FLAG, offsetof(ini_pha_record, mpp_nli_opt_flag), PHA_SESS},
    {WVINI_IDX_MPP_INI, offsetof(ini_pha_record, mpp_ini), PHA_SYS},
    {WVINI_IDX_CTAB_SEL_WITH_CONS, offsetof(ini_pha_record, ctab_sel_with_cons), PHA_SESS},
    {WVINI_IDX_GLOBAL_PAGE_SIZE, offsetof(ini_pha_record, global_page_size), PHA_SYS},
    {WVINI_IDX_GLOBAL_EXTENT_SIZE, offsetof(ini_pha_record, global_extent_size), PHA_SYS},
    {WVINI_IDX_GLOBAL_ENV_LABEL, offsetof(ini_pha_record, global_env_label), PHA_SYS},
    {WVINI_IDX_ISOLATION_LEVEL, offsetof(ini_pha_record, isolation_level), PHA_SYS},
    {WVINI_IDX_ENABLE_DIST_VIEW_UPDATE, offsetof(ini_pha_record, enable_dist_view_update), PHA_SYS},
    {WVINI_IDX_GLOBAL_STR_CASE_SENSITIVE, offsetof(ini_pha_record, global_str_case_sensitive),
     PHA_SYS},
    {WVINI_IDX_BATCH_PARAM_OPT, offsetof(ini_pha_record, batch_param_opt), PHA_SYS},
    {WVINI_IDX_ENABLE_FAST_UPDATE, offsetof(ini_pha_record, enable_fast_update), PHA_SYS},
    {WVINI_IDX_LLOG_INI, offsetof(ini_pha_record, llog_ini), PHA_SYS},
    {WVINI_IDX_OLAP_FLAG, offsetof(ini_pha_record, olap_flag), PHA_SYS},
    {WVINI_IDX_DDL_AUTO_COMMIT, offsetof(ini_pha_record, ddl_auto_commit), PHA_SESS},
    {WVINI_IDX_BACKSLASH_ESCAPE, offsetof(ini_pha_record, backslash_escape), PHA_SYS},
    {WVINI_IDX_LIST_TABLE, offsetof(ini_pha_record, list_table), PHA_SYS},
    {WVINI_IDX_LIST_TABLE_BRANCH, offsetof(ini_pha_record, list_table_branch), PHA_SYS},
    {WVINI_IDX_LIST_TABLE_NON_BRANCH, offsetof(ini_pha_record, list_table_non_branch), PHA_SYS},
    {WVINI_IDX_ARG_VARCHAR_ADJUST, offsetof(ini_pha_record, arg_varchar_adjust), PHA_SYS},
    {WVINI_IDX_ARG_DECIMAL_ADJUST, offsetof(ini_pha_record, arg_decimal_adjust), PHA_SYS},
    {WVINI_IDX_ENABLE_MONITOR, offsetof(ini_pha_record, enable_monitor), PHA_SYS},
    {WVINI_IDX_USE_PLN_POOL, offsetof(ini_pha_record, use_pln_pool), PHA_SYS},
    {WVINI_IDX_ENABLE_IN_VALUE_LIST_OPT, offsetof(ini_pha_record, enable_in_value_list_opt),
     PHA_SESS},
    {WVINI_IDX_BUILD_HASH_BASE_COST, offsetof(ini_pha_record, build_hash_base_cost), PHA_SESS},
    {WVINI_IDX_CPU_COST_FACTOR, offsetof(ini_pha_record, cpu_cost_factor), PHA_SESS},
    {WVINI_IDX_PARALLEL_MODE_COMMON_DEGREE, offsetof(ini_pha_record, parallel_mode_common_degree),
     PHA_SESS},
    {WVINI_IDX_LIKE_OPT_FLAG, offsetof(ini_pha_record, like_opt_flag), PHA_SESS},
    {WVINI_IDX_FILTER_PUSH_DOWN, offsetof(ini_pha_record, filter_push_down), PHA_SESS},
    {WVINI_IDX_USE_MCLCT, offsetof(ini_pha_record, use_mclct), PHA_SESS},
    {WVINI_IDX_MPP_OP_JUMP, offsetof(ini_pha_record, mpp_op_jump), PHA_SESS},
    {WVINI_IDX_PHF_NTTS_OPT, offsetof(ini_pha_record, phf_ntts_opt), PHA_SESS},
    {WVINI_IDX_USE_FTTS, offsetof(ini_pha_record, use_ftts), PHA_SESS},
    {WVINI_IDX_MULTI_HASH_DIS_OPT, offsetof(ini_pha_record, multi_hash_dis_opt), PHA_SESS},
    {WVINI_IDX_MPP_UPD_DEL_OPT, offsetof(ini_pha_record, mpp_upd_del_opt), PHA_SESS},
    {WVINI_IDX_MPP_DML_FORCE_OPT, offsetof(ini_pha_record, mpp_dml_force_opt), PHA_SESS},
    {WVINI_IDX_MPP_MOTION_SYNC, offsetof(ini_pha_record, mpp_motion_sync), PHA_SESS},
    {WVINI_IDX_ENABLE_DIST_IN_SUBQUERY_OPT, offsetof(ini_pha_record, enable_dist_in_subquery_opt),
     PHA_SESS},
    {WVINI_IDX_USE_FORALL_ATTR, offsetof(ini_pha_record, use_forall_attr), PHA_SYS},
    {WVINI_IDX_COUNT_64BIT, offsetof(ini_pha_record, count_64bit), PHA_SESS},
    {WVINI_IDX_USE_HAGR_FLAG, offsetof(ini_pha_record, use_hagr_flag), PHA_SESS},
    {WVINI_IDX_DTABLE_PULLUP_FLAG, offsetof(ini_pha_record, dtable_pullup_flag), PHA_SESS},
    {WVINI_IDX_VIEW_PULLUP_FLAG, offsetof(ini_pha_record, view_pullup_flag), PHA_SESS},
    {WVINI_IDX_VIEW_PULLUP_MAX_TAB, offsetof(ini_pha_record, view_pullup_max_tab), PHA_SESS},
    {WVINI_IDX_HAGR_PARALLEL_OPT_FLAG, offsetof(ini_pha_record, hagr_parallel_opt_flag), PHA_SESS},
    {WVINI_IDX_GROUP_OPT_FLAG, offsetof(ini_pha_record, group_opt_flag), PHA_SESS},
    {WVINI_IDX_FROM_OPT_FLAG, offsetof(ini_pha_record, from_opt_flag), PHA_SESS},
    {WVINI_IDX_HAGR_DISTINCT_OPT_FLAG, offsetof(ini_pha_record, hagr_distinct_opt_flag), PHA_SESS},
    {WVINI_IDX_OUTER_JOIN_INDEX_OPT_FLAG, offsetof(ini_pha_record, outer_join_index_opt_flag),
     PHA_SESS},
    {WVINI_IDX_STAR_TRANSFORMATION_ENABLED, offsetof(ini_pha_record, star_transformation_enabled),
     PHA_SESS},
    {WVINI_IDX_OPTIMIZER_VERSION, offsetof(ini_pha_record, optimizer_version), PHA_SESS},
    {WVINI_IDX_MAX_OPT_N_OR_BEXPS, offsetof(ini_pha_record, max_opt_n_or_bexps), PHA_SESS},
    {WVINI_IDX_REFED_EXISTS_OPT_FLAG, offsetof(ini_pha_record, refed_exists_opt_flag), PHA_SESS},
    {WVINI_IDX_REFED_OPS_SUBQUERY_OPT_FLAG, offsetof(ini_pha_record, refed_ops_subquery_opt_flag),
     PHA_SESS},
    {WVINI_IDX_HASH_PLL_OPT_FLAG, offsetof(ini_pha_record, hash_pll_opt_flag), PHA_SESS},
    {WVINI_IDX_PARTIAL_JOIN_EVALUATION_FLAG, offsetof(ini_pha_record, partial_join_evaluation_flag),
     PHA_SESS},
    {WVINI_IDX_MOTION_OPT_FLAG, offsetof(ini_pha_record, motion_opt_flag), PHA_SESS},
    {WVINI_IDX_USE_FK_REMOVE_TABLES_FLAG, offsetof(ini_pha_record, use_fk_remove_tables_flag),
     PHA_SESS},
    {WVINI_IDX_USE_FJ_REMOVE_TABLE_FLAG, offsetof(ini_pha_record, use_fj_remove_table_flag),
     PHA_SESS},
    {WVINI_IDX_WPC_OPT_FLAG, offsetof(ini_pha_record, wpc_opt_flag), PHA_SESS},
    {WVINI_IDX_SEL_RATE_EQU, offsetof(ini_pha_record, sel_rate_equ), PHA_SESS_DOUBLE},
    {WVINI_IDX_SEL_RATE_SINGLE, offsetof(ini_pha_record, sel_rate_single), PHA_SESS_DOUBLE},
    {WVINI_IDX_HAVING_RATE_FACTOR, offsetof(ini_pha_record, having_rate_factor), PHA_SESS},
    {WVINI_IDX_INTER_RATE_FACTOR, offsetof(ini_pha_record, inter_rate_factor), PHA_SESS},
    {WVINI_IDX_RET_NULL_RATE_FACTOR, offsetof(ini_pha_record, ret_null_rate_factor), PHA_SESS},
    {WVINI_IDX_NLIJ_AMPLIFY_FACTOR, offsetof(ini_pha_record, nlij_amplify_factor), PHA_SESS},
    {WVINI_IDX_CPU_SPEED, offsetof(ini_pha_record, cpu_speed), PHA_SESS},
    {WVINI_IDX_N_RUNS, offsetof(ini_pha_record, n_runs), PHA_SESS},
    {WVINI_IDX_MEM_BANDWIDTH, offsetof(ini_pha_record, mem_bandwidth), PHA_SESS},
    {WVINI_IDX_LPQ_MOTION_FACTOR, offsetof(ini_pha_record, lpq_motion_factor), PHA_SESS_DOUBLE},
    {WVINI_IDX_MPP_MOTION_FACTOR, offsetof(ini_pha_record, mpp_motion_factor), PHA_SESS_DOUBLE},
    {WVINI_IDX_COST_RANK_FACTOR, offsetof(ini_pha_record, cost_rank_factor), PHA_SESS_DOUBLE},
    {WVINI_IDX_COST_PARALLEL_FACTOR, offsetof(ini_pha_record, cost_parallel_factor),
     PHA_SESS_DOUBLE},
    {WVINI_IDX_BASE_SCAN_CPU, offsetof(ini_pha_record, base_scan_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_SEEK_CPU, offsetof(ini_pha_record, base_seek_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_LKUP_CPU, offsetof(ini_pha_record, base_lkup_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_NLIJ_CPU, offsetof(ini_pha_record, base_nlij_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_HI_CPU, offsetof(ini_pha_record, base_hi_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_MI_CPU, offsetof(ini_pha_record, base_mi_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_NL_CPU, offsetof(ini_pha_record, base_nl_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_FLT_CPU, offsetof(ini_pha_record, base_flt_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_BASE_SORT_CPU, offsetof(ini_pha_record, base_sort_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_SCAN_CPU, offsetof(ini_pha_record, scan_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_SEEK_CPU, offsetof(ini_pha_record, seek_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_LKUP_CPU, offsetof(ini_pha_record, lkup_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_NLIJ_CPU, offsetof(ini_pha_record, nlij_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_HI_CPU, offsetof(ini_pha_record, hi_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_HI_SEARCH_CPU, offsetof(ini_pha_record, hi_search_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_MI_CPU, offsetof(ini_pha_record, mi_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_NL_CPU, offsetof(ini_pha_record, nl_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_FLT_CPU, offsetof(ini_pha_record, flt_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_LARGE_SORT_CPU, offsetof(ini_pha_record, large_sort_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_SMALL_SORT_CPU, offsetof(ini_pha_record, small_sort_cpu), PHA_SESS_AS_DOUBLE},
    {WVINI_IDX_MEM_INTENSE_DEGREE, offsetof(ini_pha_record, mem_intense_degree), PHA_SESS},
    {WVINI_IDX_JOIN_ST_OPT_FLAG, offsetof(ini_pha_record, join_st_opt_flag), PHA_SESS},
    {WVINI_IDX_SLCT_OPT_FLAG, offsetof(ini_pha_record, slct_opt_flag), PHA_SESS},
    {WVINI_IDX_SLCT_ERR_PROCESS_FLAG, offsetof(ini_pha_record, slct_err_process_flag), PHA_SESS},
    {WVINI_IDX_BF_OPT_FLAG, offsetof(ini_pha_record, bf_opt_flag), PHA_SESS},
    {WVINI_IDX_MPP_HASH_LR_RATE, offsetof(ini_pha_record, mpp_hash_lr_rate), PHA_SESS},
    {WVINI_IDX_LPQ_HASH_LR_RATE, offsetof(ini_pha_record, lpq_hash_lr_rate), PHA_SESS},
    {WVINI_IDX_USE_HTAB, offsetof(ini_pha_record, use_htab), PHA_SESS},
    {WVINI_IDX_SEL_ITEM_HTAB_FLAG, offsetof(ini_pha_record, sel_item_htab_flag), PHA_SESS},
    {WVINI_IDX_OR_CVT_HTAB_FLAG, offsetof(ini_pha_record, or_cvt_htab_flag), PHA_SESS},
    {WVINI_IDX_OP_SUBQ_CVT_IN_FLAG, offsetof(ini_pha_record, op_subq_cvt_in_flag), PHA_SESS},
    {WVINI_IDX_ENHANCED_SUBQ_MERGING, offsetof(ini_pha_record, enhanced_subq_merging), PHA_SESS},
    {WVINI_IDX_CASE_WHEN_CVT_IFUN, offsetof(ini_pha_record, case_when_cvt_ifun), PHA_SESS},
    {WVINI_IDX_OR_NBEXP_CVT_CASE_WHEN_FLAG, offsetof(ini_pha_record, or_nbexp_cvt_case_when_flag),
     PHA_SESS},
    {WVINI_IDX_NONCONST_OR_CVT_IN_LST_FLAG, offsetof(ini_pha_record, nonconst_or_cvt_in_lst_flag),
     PHA_SESS},
    {WVINI_IDX_AUTOTRACE_LEVEL, offsetof(ini_pha_record, autotrace_level), PHA_SESS},
    {WVINI_IDX_OPT_OR_FOR_HUGE_TABLE_FLAG, offsetof(ini_pha_record, opt_or_for_huge_table_flag),
     PHA_SESS},
    {WVINI_IDX_ORDER_BY_NULLS_FLAG, offsetof(ini_pha_record, order_by_nulls_flag), PHA_SESS},
    {WVINI_IDX_SUBQ_EXP_CVT_FLAG, offsetof(ini_pha_record, subq_exp_cvt_flag), PHA_SESS},
    {WVINI_IDX_USE_REFER_TAB_ONLY, offsetof(ini_pha_record, use_refer_tab_only), PHA_SESS},
    {WVINI_IDX_MAX_PHC_BE_NUM, offsetof(ini_pha_record, max_phc_be_num), PHA_SESS},
    {WVINI_IDX_REFED_SUBQ_CROSS_FLAG, offsetof(ini_pha_record, refed_subq_cross_flag), PHA_SESS},
    {WVINI_IDX_OUTER_CVT_INNER_PULL_UP_COND_FLAG,
     offsetof(ini_pha_record, outer_cvt_inner_pull_up_cond_flag), PHA_SESS},
    {WVINI_IDX_ALTER_TABLE_OPT, offsetof(ini_pha_record, alter_table_opt), PHA_SESS},
    {WVINI_IDX_IN_LIST_AS_JOIN_KEY, offsetof(ini_pha_record, in_list_as_join_key), PHA_SESS},
    {WVINI_IDX_OUTER_JOIN_FLATING_FLAG, offsetof(ini_pha_record, outer_join_flating_flag),
     PHA_SESS},
    {WVINI_IDX_TOP_ORDER_OPT_FLAG, offsetof(ini_pha_record, top_order_opt_flag), PHA_SESS},
    {WVINI_IDX_TOP_ORDER_ESTIMATE_CARD, offsetof(ini_pha_record, top_order_estimate_card),
     PHA_SESS},
    {WVINI_IDX_PLACE_GROUP_BY_FLAG, offsetof(ini_pha_record, place_group_by_flag), PHA_SESS},
    {WVINI_IDX_SFUN_PUSH_DOWN_FLAG, offsetof(ini_pha_record, sfun_push_down_flag), PHA_SESS},
    {WVINI_IDX_SINGLE_HTAB_REMOVE_FLAG, offsetof(ini_pha_record, single_htab_remove_flag),
     PHA_SESS},
    {WVINI_IDX_TOP_DIS_HASH_FLAG, offsetof(ini_pha_record, top_dis_hash_flag), PHA_SESS},
    {WVINI_IDX_DIST_OPT_FLAG, offsetof(ini_pha_record, dist_opt_flag), PHA_SESS},
    {WVINI_IDX_ENABLE_RQ_TO_NONREF_SPL, offsetof(ini_pha_record, enable_rq_to_nonref_spl),
     PHA_SESS},
    {WVINI_IDX_ENABLE_CHOOSE_BY_ESTIMATE_FLAG,
     offsetof(ini_pha_record, enable_choose_by_estimate_flag), PHA_SESS},
    {WVINI_IDX_NEW_MOTION, offsetof(ini_pha_record, new_motion), PHA_SESS},
    {WVINI_IDX_OPTIMIZER_MAX_PERM, offsetof(ini_pha_record, optimizer_max_perm), PHA_SESS},
    {WVINI_IDX_NBEXP_OPT_FLAG, offsetof(ini_pha_record, nbexp_opt_flag), PHA_SESS},
    {WVINI_IDX_HJ_BUF_SIZE, offsetof(ini_pha_record, hj_buf_size), PHA_SESS},
    {WVINI_IDX_ENABLE_INDEX_FILTER, offsetof(ini_pha_record, enable_index_filter), PHA_SESS},
    {WVINI_IDX_OPTIMIZER_DYNAMIC_SAMPLING, offsetof(ini_pha_record, optimizer_dynamic_sampling),
     PHA_SESS},
    {WVINI_IDX_TABLE_STAT_FLAG, offsetof(ini_pha_record, table_stat_flag), PHA_SESS},
    {WVINI_IDX_NONREFED_SUBQUERY_AS_CONST, offsetof(ini_pha_record, nonrefed_subquery_as_const),
     PHA_SESS},
    {WVINI_IDX_HASH_CMP_OPT_FLAG, offsetof(ini_pha_record, hash_cmp_opt_flag), PHA_SESS},
    {WVINI_IDX_OUTER_OPT_NLO_FLAG, offsetof(ini_pha_record, outer_opt_nlo_flag), PHA_SESS},
    {WVINI_IDX_DISTINCT_USE_INDEX_SKIP, offsetof(ini_pha_record, distinct_use_index_skip),
     PHA_SESS},
    {WVINI_IDX_USE_INDEX_SKIP_SCAN, offsetof(ini_pha_record, use_index_skip_scan), PHA_SESS},
    {WVINI_IDX_INDEX_SKIP_SCAN_RATE, offsetof(ini_pha_record, index_skip_scan_rate),
     PHA_SESS_DOUBLE},
    {WVINI_IDX_SPEED_SEMI_JOIN_PLAN, offsetof(ini_pha_record, speed_semi_join_plan), PHA_SESS},
    {WVINI_IDX_COMPLEX_VIEW_MERGING, offsetof(ini_pha_record, complex_view_merging), PHA_SESS},
    {WVINI_IDX_DEL_HP_OPT_FLAG, offsetof(ini_pha_record, del_hp_opt_flag), PHA_SESS},
    {WVINI_IDX_OPTIMIZER_OR_NBEXP, offsetof(ini_pha_record, optimizer_or_nbexp), PHA_SESS},
    {WVINI_IDX_NPLN_OR_MAX_NODE, offsetof(ini_pha_record, npln_or_max_node), PHA_SESS},
    {WVINI_IDX_OPTIMIZER_IN_NBEXP, offsetof(ini_pha_record, optimizer_in_nbexp), PHA_SESS},
    {WVINI_IDX_CNNTB_OPT_FLAG, offsetof(ini_pha_record, cnntb_opt_flag), PHA_SESS},
    {WVINI_IDX_CTE_OPT_FLAG, offsetof(ini_pha_record, cte_opt_flag), PHA_SESS},
    {WVINI_IDX_ADAPTIVE_NPLN_FLAG, offsetof(ini_pha_record, adaptive_npln_flag), PHA_SESS},
    {WVINI_IDX_MULTI_UPD_OPT_FLAG, offsetof(ini_pha_record, multi_upd_opt_flag), PHA_SESS},
    {WVINI_IDX_MULTI_UPD_MAX_COL_NUM, offsetof(ini_pha_record, multi_upd_max_col_num), PHA_SESS},
    {WVINI_IDX_DBLINK_OPT_FLAG, offsetof(ini_pha_record, dblink_opt_flag), PHA_SESS},
    {WVINI_IDX_DBLINK_COL_EXTEND, offsetof(ini_pha_record, dblink_col_extend), PHA_SESS},
    {WVINI_IDX_RS_CAN_CACHE, offsetof(ini_pha_record, rs_can_cache), PHA_SYS},
    {WVINI_IDX_CALC_AS_DECIMAL, offsetof(ini_pha_record, calc_as_decimal), PHA_SESS},
    {WVINI_IDX_DEC_CALC_MODE, offsetof(ini_pha_record, dec_calc_mode), PHA_SYS},
    {WVINI_IDX_HLSM_FLAG, offsetof(ini_pha_record, hlsm_flag), PHA_SESS},
    {WVINI_IDX_EXCLUDE_PKG_NAME, offsetof(ini_pha_record, exclude_pkg_name), PHA_SESS},
    {WVINI_IDX_UNPIVOT_OPT_FLAG, offsetof(ini_pha_record, unpivot_opt_flag), PHA_SESS},
    {WVINI_IDX_INVOCATION_OPT_FLAG, offsetof(ini_pha_record, invocation_opt_flag), PHA_SESS},
    {WVINI_IDX_VIEW_FILTER_MERGING, offsetof(ini_pha_record, view_filter_merging), PHA_SESS},
    {WVINI_IDX_ENABLE_PARTITION_WISE_OPT, offsetof(ini_pha_record, enable_partition_wise_opt),
     PHA_SESS},
    {WVINI_IDX_OPT_MEM_CHECK, offsetof(ini_pha_record, opt_mem_check), PHA_SESS},
    {WVINI_IDX_ENABLE_JOIN_FACTORIZATION, offsetof(ini_pha_record, enable_join_factorization),
     PHA_SESS},
    {WVINI_IDX_ENABLE_INVISIBLE_COL, offsetof(ini_pha_record, enable_invisible_col), PHA_SESS},
    {WVINI_IDX_PUSH_SUBQ, offsetof(ini_pha_record, push_subq), PHA_SESS},
    {WVINI_IDX_OPTIMIZER_AGGR_GROUPBY_ELIM, offsetof(ini_pha_record, optimizer_aggr_groupby_elim),
     PHA_SESS},
    {WVINI_IDX_ENHANCED_BEXP_TRANS_GEN, offsetof(ini_pha_record, enhanced_bexp_trans_gen),
     PHA_SESS},
    {WVINI_IDX_MONITOR_INDEX_FLAG, offsetof(ini_pha_record, monitor_index_flag), PHA_SESS},
    {WVINI_IDX_STAT_ALL, offsetof(ini_pha_record, stat_all), PHA_SESS},
    {WVINI_IDX_STAT_OPT_FLAG, offsetof(ini_pha_record, stat_opt_flag), PHA_SESS},
    {WVINI_IDX_EXPLAIN_SHOW_FACTOR, offsetof(ini_pha_record, explain_show_factor), PHA_SESS},
    {WVINI_IDX_ERROR_COMPATIBLE_FLAG, offsetof(ini_pha_record, error_compatible_flag), PHA_SESS},
    {WVINI_IDX_HI_RIGHT_ORDER_FLAG, offsetof(ini_pha_record, hi_right_order_flag), PHA_SESS},
    {WVINI_IDX_ENABLE_NEST_LOOP_JOIN_CACHE, offsetof(ini_pha_record, enable_nest_loop_join_cache),
     PHA_SESS},
    {WVINI_IDX_ENABLE_TABLE_EXP_REF_FLAG, offsetof(ini_pha_record, enable_table_exp_ref_flag),
     PHA_SESS},
    {WVINI_IDX_ENABLE_INJECT_HINT, offsetof(ini_pha_record, enable_inject_hint), PHA_SESS},
    {WVINI_IDX_OPT_CVT_VAR_COST_FACTOR, offsetof(ini_pha_record, opt_cvt_var_cost_factor),
     PHA_SESS},
    {WVINI_IDX_OPT_MAX_ADAPTIVE_EXEC_TIMES, offsetof(ini_pha_record, opt_max_adaptive_exec_times),
     PHA_SESS},
    {WVINI_IDX_OPERATION_NEW_MOTION, offsetof(ini_pha_record, operation_new_motion), PHA_SESS},
    {WVINI_IDX_SPL_SHARE_FLAG, offsetof(ini_pha_record, spl_share_flag), PHA_SESS},
    {WVINI_IDX_USE_MD_STAT, offsetof(ini_pha_record, use_md_stat), PHA_SESS},
    {WVINI_IDX_SQL_SAFE_UPDATE_ROWS, offsetof(ini_pha_record, sql_safe_update_rows), PHA_SESS},
    {WVINI_IDX_AP_PARALLEL_DEGREE, offsetof(ini_pha_record, ap_parallel_degree), PHA_SESS},
    {WVINI_IDX_BEXP_CALC_ST_FLAG, offsetof(ini_pha_record, bexp_calc_st_flag), PHA_SESS},
    {WVINI_IDX_TRXID_UNCOVERED, offsetof(ini_pha_record, trxid_uncovered), PHA_SESS},
    {WVINI_IDX_AND_CVT_OR_BEXP_MAX_NUM, offsetof(ini_pha_record, and_cvt_or_bexp_max_num),
     PHA_SESS},
    {WVINI_IDX_ENABLE_BLOB_CMP_FLAG, offsetof(ini_pha_record, enable_blob_cmp_flag), PHA_SESS},
    {WVINI_IDX_ENABLE_RQ_TO_INV, offsetof(ini_pha_record, enable_rq_to_inv), PHA_SESS},
    {WVINI_IDX_ENABLE_ADJUST_NLI_COST, offsetof(ini_pha_record, enable_adjust_nli_cost), PHA_SESS},
    {WVINI_IDX_ENABLE_ADJUST_DIST_COST, offsetof(ini_pha_record, enable_adjust_dist_cost),
     PHA_SESS},
    {WVINI_IDX_ENABLE_SEQ_REUSE, offsetof(ini_pha_record, enable_seq_reuse), PHA_SESS},
    {WVINI_IDX_ENABLE_STAT_IMP, offsetof(ini_pha_record, enable_stat_imp), PHA_SESS},
    {WVINI_IDX_NLS_SORT_TYPE, offsetof(ini_pha_record, nls_sort_type), PHA_SESS},
    {WVINI_IDX_VIEW_OPT_FLAG, offsetof(ini_pha_record, view_opt_flag), PHA_SESS},
    {WVINI_IDX_EXP_REUSE_FLAG, offsetof(ini_pha_record, exp_reuse_flag), PHA_SESS},
    {WVINI_IDX_ENHANCE_BIND_PEEKING, offsetof(ini_pha_record, enhance_bind_peeking), PHA_SESS},
    {WVINI_IDX_CASE_COMPATIBLE_MODE, offsetof(ini_pha_record, case_compatible_mode), PHA_SYS},
    {WVINI_IDX_UPD_QRY_LOCK_MODE, offsetof(ini_pha_record, upd_qry_lock_mode), PHA_SYS},
    {WVINI_IDX_AUTO_COMPILE_FLAG, offsetof(ini_pha_record, auto_compile_flag), PHA_SYS},
    {WVINI_IDX_DEPENDENCE_CHECK, offsetof(ini_pha_record, dependence_check), PHA_SYS},
    {WVINI_IDX_PK_MAP_TO_DIS, offsetof(ini_pha_record, pk_map_to_dis), PHA_SYS},
    {WVINI_IDX_INSERT_COLUMN_MATCH, offsetof(ini_pha_record, insert_column_match), PHA_SYS},
    {WVINI_IDX_CIND_CHECK_DUP, offsetof(ini_pha_record, cind_check_dup), PHA_SYS},
    {WVINI_IDX_PLAN_OP_FLAG, offsetof(ini_pha_record, plan_op_flag), PHA_SESS},
    {WVINI_IDX_PL_SQL_STRIP, offsetof(ini_pha_record, pl_sql_strip), PHA_SESS},
    {WVINI_IDX_PARALLEL_POLICY, offsetof(ini_pha_record, parallel_policy), PHA_SESS},
    {WVINI_IDX_DEFERRED_SEGMENT_CREATION, offsetof(ini_pha_record, deferred_segment_creation),
     PHA_SYS},
    {WVINI_IDX_AUTO_GEN_PLAN, offsetof(ini_pha_record, auto_gen_plan), PHA_SESS},
    {WVINI_IDX_VIEW_AUTHID_CHECK, offsetof(ini_pha_record, view_authid_check), PHA_SYS},
    {WVINI_IDX_ENABLE_FAST_REFCURSOR, offsetof(ini_pha_record, enable_fast_refcursor), PHA_SYS},
    {WVINI_IDX_RECYCLEBIN, offsetof(ini_pha_record, recyclebin), PHA_SESS},
    {WVINI_IDX_HASH_OPT_FLAG, offsetof(ini_pha_record, hash_opt_flag), PHA_SESS},
    {WVINI_IDX_BDTA_SIZE, offsetof(ini_pha_record, bdta_size), PHA_SESS},
    {WVINI_IDX_RETURN_INTO_FLAG, offsetof(ini_pha_record, return_into_flag), PHA_SESS},
    {WVINI_IDX_STR_LIKE_IGNORE_MATCH_END_SPACE,
     offsetof(ini_pha_record, str_like_ignore_match_end_space), PHA_SESS},
    {WVINI_IDX_DDL_OPT_FLAG, offsetof(ini_pha_record, ddl_opt_flag), PHA_SESS},
    {WVINI_IDX_ENABLE_PROFILER, offsetof(ini_pha_record, enable_profiler), PHA_SESS},
    {WVINI_IDX_MULTI_INDEX_SCAN, offsetof(ini_pha_record, multi_index_scan), PHA_SESS},
    {WVINI_IDX_NBEXP_OR_CVT_IN_MAX_NUM, offsetof(ini_pha_record, nbexp_or_cvt_in_max_num),
     PHA_SESS},
};

// Reads the first 4 bytes of the parameter's slot. memcpy copies them without needing the slot to
// be aligned or typed as uint32_t.
uint32_t rec_u32(const wvini_info *values, uint32_t index)
{
    uint32_t v;
    memcpy(&v, ini_slot(values, index), sizeof v);
    return v;
}

// Reads the slot's first 8 bytes as a double; this is needed only for the rows whose source is
// PHA_SESS_DOUBLE.
double rec_double(const wvini_info *values, uint32_t index)
{
    double v;
    memcpy(&v, ini_slot(values, index), sizeof v);
    return v;
}

// Sets or clears the given bits and keeps all others: w = 5 with bit 4 and on false gives 1, and w
// = 1 with bit 4 and on true gives 5.
void set_bit(uint32_t &w, uint32_t bit, bool on)
{
    w = on ? (w | bit) : (w & ~bit);
}

} // namespace

extern "C" {

// Fills r in three stages. First the table copy, then fields built from several parameters (join
// methods, audit, trace mask, parallel degree, subquery bits, optimizer mode, query info bits,
// merge flag), then the WPC reset. The later stages read fields the first stage wrote, so the
// order cannot change.
void ini_init_pha_para_value(sess_ctx *sess, const wvini_info *values, ini_pha_record *r)
{
    // A null record is a no-op.
    if (r == nullptr) {
        return;
    }
    // Null values means the values in force; PHA_SYS rows come from the session either way.
    if (values == nullptr) {
        values = &global_ini_info;
    }
    // Kept before anything in r is written, so the caller's value can be put back at the merge
    // step.
    uint32_t merge = r->merge_opt_flag;
    // A byte pointer, so each row's offset counts bytes from the start of the record.
    char *base = reinterpret_cast<char *>(r);
    for (const PhaField &f : kPhaFields) {
        void *at = base + f.offset;
        // Each case writes exactly the width its source reads: 4 bytes for the word sources and 8
        // for the double ones.
        switch (f.source) {
        case PHA_SESS: {
            uint32_t v = rec_u32(values, f.index);
            memcpy(at, &v, sizeof v);
            break;
        }
        case PHA_SESS_DOUBLE: {
            double d = rec_double(values, f.index);
            memcpy(at, &d, sizeof d);
            break;
        }
        case PHA_SESS_AS_DOUBLE: {
            double d = double(rec_u32(values, f.index));
            memcpy(at, &d, sizeof d);
            break;
        }
        case PHA_SYS: {
            // The session's value is used even when values was given, so these rows ignore the
            // values argument.
            uint32_t v = ini_get_value2(sess, f.index);
            memcpy(at, &v, sizeof v);
            break;
        }
        case PHA_SYS_DOUBLE: {
            double d = ini_get_double_value(sess, f.index);
            memcpy(at, &d, sizeof d);
            break;
        }
        }
    }
    // Read once here and used both for the parallel degree and for query_info_bits.
    bool wpc = ini_get_wpc_mode() != 0;

    // Join methods start from PHC_MODE_ENFORCE, or from 1 when it is 0. Bits 4, 2 and 8 then
    // follow the hash, index and merge join switches, and any switch value other than 1 clears its
    // bit. Example: enforce 0, hash 1, index 0, merge 1 gives 1 | 4 | 8 = 13; enforce 6 with hash
    // 0 and index 1 gives 2.
    uint32_t enforce = rec_u32(values, WVINI_IDX_PHC_MODE_ENFORCE);
    uint32_t join = enforce != 0 ? enforce : 1;
    set_bit(join, 4, rec_u32(values, WVINI_IDX_ENABLE_HASH_JOIN) == 1);
    set_bit(join, 2, rec_u32(values, WVINI_IDX_ENABLE_INDEX_JOIN) == 1);
    set_bit(join, 8, rec_u32(values, WVINI_IDX_ENABLE_MERGE_JOIN) == 1);
    r->join_method = join;

    // Only the low 8 bits of the hook's result are kept, so a result of 0x101 is stored as 1; with
    // no hook, audit is 0.
    cfg_hook_property_t audit = global_cfg_hook.host_property;
    r->audit = audit != nullptr ? uint32_t(uint8_t(audit())) : 0;
    // The same rule as ini_get_sql_log_mask, except that SVR_LOG is read through the session with
    // ini_get_value2.
    r->sql_trace_mask =
        ini_get_value2(sess, WVINI_IDX_SVR_LOG) != 0 ? global_ini_info.d.sql_trace_mask : 0;

    // Only the low two bits of the policy count. A value of 1 uses MAX_PARALLEL_DEGREE, 2 uses it
    // only in WPC mode, and 0 or 3 give degree 1. A policy word of 6 masks to 2.
    uint32_t policy = rec_u32(values, WVINI_IDX_PARALLEL_POLICY) & 3u;
    r->parallel_degree =
        policy == 1 || (policy == 2 && wpc) ? rec_u32(values, WVINI_IDX_MAX_PARALLEL_DEGREE) : 1;

    // Starts from the stored SUBQ_CVT_SPL_FLAG word and overrides five of its bits. Bit 3 is
    // always set, and bits 0, 2, 4 and 1 each follow a switch equal to 1. Example: stored 0 with
    // only ENABLE_RQ_TO_SPL at 1 gives 1 | 8 = 9. The bits are distinct, so the order of the calls
    // does not matter.
    uint32_t subq = rec_u32(values, WVINI_IDX_SUBQ_CVT_SPL_FLAG);
    set_bit(subq, 1u << 0, rec_u32(values, WVINI_IDX_ENABLE_RQ_TO_SPL) == 1);
    set_bit(subq, 1u << 2, rec_u32(values, WVINI_IDX_MULTI_IN_CVT_EXISTS) == 1);
    set_bit(subq, 1u << 3, true);
    set_bit(subq, 1u << 4, rec_u32(values, WVINI_IDX_ENABLE_RQ_TO_INV) == 1);
    set_bit(subq, 1u << 1, rec_u32(values, WVINI_IDX_ENABLE_DBLINK_TO_INV) == 1);
    r->subq_cvt_spl_flag = subq;

    uint32_t qib = rec_u32(values, WVINI_IDX_QUERY_INFO_BITS);
    uint32_t mode = rec_u32(values, WVINI_IDX_OPTIMIZER_MODE);
    // new_motion and mpp_ini are the values the table copy just wrote into r. The mode is forced
    // to 1 when new_motion is non-zero, or on an MPP system unless bit 64 of QUERY_INFO_BITS is
    // set.
    if (r->new_motion != 0 || (r->mpp_ini != 0 && (qib & 64u) == 0)) {
        mode = 1;
    }
    r->optimizer_mode = mode;
    // Outside WPC mode all bits are cleared; inside it only bit 256 is dropped, so 320 becomes 64.
    r->query_info_bits = wpc ? (qib & ~256u) : 0;
    // In an MPP system the host's own value stays.
    r->merge_opt_flag = r->mpp_ini == 0 ? rec_u32(values, WVINI_IDX_MERGE_OPT_FLAG) : merge;
    // These five fields are reset to 0 on every fill.
    for (uint32_t *z : {&r->zero_0, &r->zero_1, &r->zero_2, &r->zero_3, &r->zero_4}) {
        *z = 0;
    }
    // Runs after the mode and merge steps because it may overwrite optimizer_mode, merge_opt_flag
    // and new_motion. The mode test above has already read new_motion before it can be zeroed
    // here.
    ini_reset_pha_ini_for_wpc(r);
    // The two trailing doubles are zeroed last; the reset does not touch them.
    r->trailing_0 = 0.0;
    r->trailing_1 = 0.0;
}

// Exactly one branch runs. In WPC mode, or when is_new_lpq accepts the record's parallel_policy,
// six fields are forced to fixed values; otherwise only wpc_opt_flag is cleared. It reads
// parallel_policy from r, so r must already hold the copied parameters when this is called on its
// own.
void ini_reset_pha_ini_for_wpc(ini_pha_record *r)
{
    if (r == nullptr) {
        return;
    }
    if (ini_get_wpc_mode() != 0 || is_new_lpq(r->parallel_policy)) {
        // Clears only bit 64, so 65 becomes 1.
        r->hash_pll_opt_flag &= ~64u;
        r->new_motion = 0;
        // The same value the mode step can force, but set here whether or not new_motion or
        // mpp_ini is set.
        r->optimizer_mode = 1;
        r->use_md_stat = 0;
        r->hash_cmp_opt_flag = 0;
        r->merge_opt_flag = 0;
    } else {
        r->wpc_opt_flag = 0;
    }
}

} // extern "C"
