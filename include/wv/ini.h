/*
 * Server parameter store of the configuration library: the parameter table,
 * the three value records (values in force, values of the parameter file,
 * built-in defaults), getters and setters, server roles and switches, the
 * parameter file reader and the comparison of two parameter files.
 *
 * A parameter is named by its row index (ini_idx.h). Indexes must be below
 * WVINI_ROW_COUNT; no call checks them. In a process where no host has loaded
 * a parameter file every value reads as 0.
 */
#ifndef WV_INI_H
#define WV_INI_H

#include "ini_idx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* Kinds of a row (first byte). */
enum { INI_KIND_READ_ONLY = 0, INI_KIND_STATIC = 1, INI_KIND_SYS = 2, INI_KIND_SESS = 4 };

/* One row of the parameter table: 80 bytes. */
typedef struct wvini_alterable {
    uint8_t kind;      /* INI_KIND_* */
    uint8_t cls;       /* class 0 to 30 */
    uint8_t flag;      /* 0 ordinary, 1 fixed, 2 internal */
    uint8_t sync_mask; /* cluster kinds a change is sent to */
    const char *name;
    int32_t in_file; /* 0 written only when read, 1 written and reported, 2 written */
    void *cur;       /* slot in global_ini_info */
    void *file;      /* slot in temp_ini_info */
    void *dflt;      /* slot in default_ini_info */
    int32_t max;     /* compared unsigned; -2 means no upper bound */
    int32_t min;
    int64_t offset; /* of the slot inside a value record */
    const char *desc;
    const char *fmt; /* printf line of the file writer */
} wvini_alterable;

WV_STATIC_ASSERT(sizeof(wvini_alterable) == 80, "parameter row is 80 bytes");

/* A value record; its layout is private, its size fixed. */
typedef struct wvini_info wvini_info;
#define WVINI_INFO_SIZE 81856

typedef struct wvini_option_para {
    uint32_t index;
    uint32_t type; /* 2 text, 0 otherwise */
} wvini_option_para;

typedef struct mpp_wvini_check {
    int32_t index;
    uint8_t type; /* 0 integer, 1 double, 2 text */
    int32_t code; /* reported when members differ; 0 none */
} mpp_wvini_check;

/* A name of a list kept beside a record (excluded database names, LOAD_HTABLE
   names, file-name patterns). */
typedef struct ini_name_node {
    struct ini_name_node *next;
    struct ini_name_node *prev;
    char *name;
} ini_name_node;

typedef struct ini_name_list {
    uint32_t count;
    ini_name_node *first;
    ini_name_node *last;
} ini_name_list;

/* One row of the optimizer parameters' descriptions: the name, then the
   text in Simplified and Traditional Chinese (GB18030) and English. */
typedef struct wvini_desc {
    const char *name;
    const char *zh;
    const char *tw;
    const char *en;
} wvini_desc;

WV_EXPORT extern wvini_alterable wvini_alter_array_1[WVINI_ROW_COUNT];
WV_EXPORT extern const wvini_desc wvini_desc_array[129];
WV_EXPORT extern const wvini_option_para wvini_option_paras[28];
WV_EXPORT extern const mpp_wvini_check mpp_wvini_check_arr[57];

/* ---- Table and metadata ---------------------------------------------------- */

WV_EXPORT uint32_t ini_get_para_num(void);
WV_EXPORT uint32_t ini_get_wvini_count(void);
WV_EXPORT wvini_alterable *ini_get_wvini_alterable_by_index(uint32_t index);
WV_EXPORT wvini_alterable *ini_get_ini_info_by_index(uint32_t index);
WV_EXPORT const char *ini_get_para_name(uint32_t index);
/* 4294967295 when no row has the name. */
WV_EXPORT uint32_t ini_get_wvini_array_index(const char *name);
WV_EXPORT int32_t ini_para_is_string(uint32_t index);
WV_EXPORT int32_t ini_para_is_double(uint32_t index);
WV_EXPORT int32_t ini_para_is_integer(uint32_t index);
WV_EXPORT int32_t ini_para_is_integer_from_name(const char *name);
WV_EXPORT int32_t ini_para_is_double_from_name(const char *name);
WV_EXPORT const char *ini_get_class_str(uint32_t cls);
WV_EXPORT int32_t ini_index_invalid_for_sp(uint32_t index);
WV_EXPORT const wvini_option_para *ini_get_option_paras(void);
WV_EXPORT uint32_t ini_get_option_paras_count(void);
WV_EXPORT wvini_info *ini_info_get(void);
WV_EXPORT wvini_info *ini_global_ini_info_get(void);
WV_EXPORT wvini_info *ini_global_temp_ini_info_get(void);
WV_EXPORT wvini_info *ini_default_ini_info_get(void);

/* ---- Getters ------------------------------------------------------------------ */

WV_EXPORT uint32_t ini_get_value2(sess_ctx *sess, uint32_t index);
WV_EXPORT uint32_t ini_get_value(sess_ctx *sess, const wvini_info *sess_values, uint32_t index);
WV_EXPORT uint32_t ini_get_value_ex(sess_ctx *sess, uint32_t index, int32_t what);
WV_EXPORT double ini_get_double_value(sess_ctx *sess, uint32_t index);
/* The text stays as it was read, whatever setters run, until
   ini_clear_trash; it is not to be written through. */
WV_EXPORT char *ini_get_str_value(sess_ctx *sess, uint32_t index);
WV_EXPORT uint32_t ini_get_sql_pln_str_val(sess_ctx *sess, const wvini_info *sess_values);
WV_EXPORT uint32_t ini_get_tmp_ini_value(sess_ctx *sess, uint32_t index);
WV_EXPORT char *ini_get_tmp_ini_str_value(sess_ctx *sess, uint32_t index);
WV_EXPORT double ini_get_tmp_ini_double_value(sess_ctx *sess, uint32_t index);
WV_EXPORT double ini_get_default_double_value(uint32_t index);
/* The session's copy of a parameter (a record laid out as global_ini_info). */
WV_EXPORT int32_t ini_get_sess_value(const wvini_info *sess_values, uint32_t index);

/* ---- Setters ------------------------------------------------------------------ */

WV_EXPORT void ini_set_value_low(uint32_t index, uint32_t value, int32_t report);
WV_EXPORT void ini_set_value(uint32_t index, uint32_t value);
WV_EXPORT void ini_set_double_value_low(uint32_t index, int32_t report, double value);
WV_EXPORT void ini_set_file_value(uint32_t index, uint32_t value);
/* Texts longer than the slot are refused (nothing stored). */
WV_EXPORT void ini_set_str_value(uint32_t index, const char *text);
WV_EXPORT void ini_set_str_value_with_len(uint32_t index, const char *bytes, uint32_t length);
WV_EXPORT void ini_set_long_str_value(uint32_t index, int32_t to_file, const char *text,
                                      uint32_t length);
WV_EXPORT void ini_set_ini_info_value(wvini_info *record, uint32_t index, uint32_t value);
WV_EXPORT void ini_set_ini_info_value_double(wvini_info *record, uint32_t index, double value);
WV_EXPORT void ini_set_ini_info_value_string(sess_ctx *sess, wvini_info *record, uint32_t index,
                                             const char *text);
WV_EXPORT int32_t ini_dynamic_version_inc(void);
/* Frees long-text buffers replaced since the last call; call it only when no
   thread can still read a replaced value. */
WV_EXPORT void ini_clear_trash(void);

/* ---- Fixed parameters and derived values ------------------------------------- */

WV_EXPORT uint32_t ini_mem_pool_size(void);
WV_EXPORT uint32_t ini_huge_buffer_size(void);
WV_EXPORT uint32_t ini_sys_buffer_size(void);
WV_EXPORT uint32_t ini_sys_buffer_size_upper(void);
WV_EXPORT uint32_t ini_sys_buffer_keep_size(void);
WV_EXPORT uint32_t ini_sys_buffer_recycle_size(void);
WV_EXPORT uint32_t ini_sys_buffer_rollseg_size(void);
WV_EXPORT uint32_t ini_temp_dbs(void);
WV_EXPORT char *ini_temp_path(void);
WV_EXPORT double ini_ckpt_flush_rate(void);
WV_EXPORT double ini_ckpt_flush_rate_set(double rate);
WV_EXPORT uint32_t ini_get_ckpt_flush_pages(void);
WV_EXPORT uint32_t ini_get_ckpt_rlog_size(void);
WV_EXPORT uint32_t ini_get_ckpt_dirty_pages(void);
WV_EXPORT uint32_t ini_get_ckpt_interval(void);
WV_EXPORT char *ini_get_instance_name(void);
WV_EXPORT char *ini_get_instance_addr(void);
WV_EXPORT uint32_t ini_get_instance_port(void);
WV_EXPORT uint32_t ini_get_compatible_mode(void);
WV_EXPORT int32_t ini_is_mysql_fault_tolerant(void);
WV_EXPORT int32_t ini_is_mysql_illegal_varchar_cast_digit(void);
WV_EXPORT int32_t ini_is_mysql_div_zero(void);
WV_EXPORT uint32_t ini_get_timer_flag(void);
WV_EXPORT uint32_t ini_get_svr_log_switch_count(void);
WV_EXPORT uint32_t ini_get_global_page_size(void);
WV_EXPORT void ini_set_global_page_size(uint32_t size);
WV_EXPORT uint32_t ini_get_global_page_tail_size(void);
WV_EXPORT uint32_t ini_get_global_extent_size(void);
WV_EXPORT uint32_t ini_get_global_log_page_size(void);
WV_EXPORT uint32_t ini_get_max_data_len(void);
WV_EXPORT uint32_t ini_get_max_innr_data_len(void);
WV_EXPORT uint32_t ini_get_page_free_size(void);
WV_EXPORT uint32_t ini_get_max_rec_len(void);
WV_EXPORT void *ini_get_cur_time(void);
WV_EXPORT uint32_t ini_get_global_version(void);
WV_EXPORT uint32_t ini_get_db_version(void);
WV_EXPORT uint32_t ini_get_pseg_version(void);
WV_EXPORT void ini_get_global_version_str(char *dst, uint32_t n);
WV_EXPORT void ini_get_ini_path(char *dst);

/* ---- Other operations ---------------------------------------------------------- */

WV_EXPORT void ini_other_init_after_sysinfo_read(void);
WV_EXPORT uint32_t ini_max_data_len_calc(void);
WV_EXPORT uint32_t ini_get_db_version_ddl_lock(void);
WV_EXPORT void ini_set_db_version_ddl_lock(uint32_t word);
WV_EXPORT int32_t ini_gen_tmp_ini_path(char *buf, const char *name);
WV_EXPORT void ini_exclude_db_name_calc(const char *text);
WV_EXPORT int32_t is_exclude_db_name(const char *name);
WV_EXPORT ini_name_list *ini_get_exclude_db_name(void);
WV_EXPORT void ini_get_exclude_db_name_deinit(void);
WV_EXPORT int32_t ini_file_name_convert_insert(sess_ctx *sess, const char *text,
                                               ini_name_list *list);
WV_EXPORT void ini_file_name_convert_lst_destroy(ini_name_list *list);
WV_EXPORT int32_t ini_load_htab_insert(const char *name, wvini_info *record);
WV_EXPORT void ini_load_htab_destroy(wvini_info *record);
WV_EXPORT uint32_t ini_find_prime(uint32_t n);
WV_EXPORT int32_t ini_ha_inst_check_ip_set(wvini_info *record, const char *ip);
WV_EXPORT void ini_ha_inst_check_ip_get(uint32_t i, char *out);
WV_EXPORT int32_t ini_get_old_rowid_info(sess_ctx *sess, int32_t *epno_bits, int32_t *real_bits,
                                         uint32_t *max_hpno, uint32_t *max_epno);
WV_EXPORT void ini_enter(void);
WV_EXPORT void ini_leave(void);
WV_EXPORT void ini_mutex_create(void);
WV_EXPORT void ini_mutex_free(void);

/* ---- Server roles (WPC_MODE 0 none, 1 MP, 2 BP, 3 SP, 4 BS) ------------------- */

WV_EXPORT uint32_t ini_get_wpc_mode(void);
WV_EXPORT uint32_t ini_get_wpc_mode_by_name(const char *name);
WV_EXPORT int32_t is_wpc_sys(void);
WV_EXPORT int32_t is_wpc_mp(void);
WV_EXPORT int32_t is_wpc_bp(void);
WV_EXPORT int32_t is_wpc_sp(void);
WV_EXPORT int32_t is_wpc_bs(void);
WV_EXPORT int32_t is_wpc_sp_or_bp(void);
WV_EXPORT int32_t is_wpc_sp_or_bs(void);
WV_EXPORT int32_t is_wpc_sp_or_mp(void);
WV_EXPORT int32_t is_wpc_sp_or_mp_or_bs(void);
WV_EXPORT int32_t is_wpc_bp_or_bs(void);
WV_EXPORT int32_t is_wpc_bp_or_mp(void);
WV_EXPORT int32_t is_wpc_bp_or_mp_or_bs(void);
WV_EXPORT int32_t is_wpc_mp_or_bs(void);
WV_EXPORT uint32_t ini_get_wpc_magic(void);
WV_EXPORT void ini_set_wpc_magic(uint32_t magic);
WV_EXPORT uint32_t ini_get_wpc_tenancy(void);
WV_EXPORT uint32_t ini_get_wpc_log_interval(void);
WV_EXPORT uint32_t is_raft_shadow(void);
WV_EXPORT int32_t is_new_lpq(uint32_t parallel_policy);

/* ---- Switches and plain getters ---------------------------------------------- */

WV_EXPORT uint32_t ini_commit_batch_get(void);
WV_EXPORT uint32_t ini_commit_batch_timeout_get(void);
WV_EXPORT uint32_t ini_get_db_magic(void);
WV_EXPORT uint32_t ini_get_pmnt_magic(void);
WV_EXPORT int32_t ini_enable_monitor_time(void);
WV_EXPORT int32_t ini_enable_monitor_sync_event(void);
WV_EXPORT int32_t ini_enable_monitor_bp(void);
WV_EXPORT int32_t ini_enable_monitor_sql_exec(const wvini_info *sess_values);
WV_EXPORT int32_t ini_dyn_sql_can_cache(void);
WV_EXPORT int32_t ini_vpd_can_cache(void);
WV_EXPORT int32_t ini_enable_oracle_date_fmt(void);
WV_EXPORT uint32_t ini_get_log_in_show_debug(uint32_t mask);
WV_EXPORT int32_t ini_get_test_mode(void);
WV_EXPORT uint32_t ini_get_global_dbg_show_info(int32_t type);
/* REDO_UNTIL_LSN as a number; 0 for an empty, malformed or over-long value. */
WV_EXPORT uint64_t ini_get_redo_until_lsn(void);
WV_EXPORT uint32_t ini_calc_page_tail_size(uint32_t base);
WV_EXPORT int32_t ini_check_global_page_enc_slice_size(uint32_t v);
/* 1 when the calling thread's stack has reached the usable size. The depth is
   measured from the thread's own stack base, so a session context may live
   anywhere. */
WV_EXPORT int32_t ini_check_work_thrd_stack_overflow(sess_ctx *sess);
/* out: at least 5 x 65 bytes. */
WV_EXPORT void ini_ha_inst_check_ip_to_str(char *out);
WV_EXPORT void ini_show_title_and_port(void);
WV_EXPORT void ini_clear_title_and_port(void);

/* ---- Index lists and table access ---------------------------------------------- */

WV_EXPORT int32_t ini_is_visible(uint32_t index);
WV_EXPORT int32_t ini_is_secini(uint32_t index);
WV_EXPORT int32_t ini_is_wvinit_option_ini(uint32_t index);
WV_EXPORT int32_t ini_is_xbox(uint32_t index);
WV_EXPORT int32_t ini_is_wpc_tenant_forbid_ini(uint32_t index);
/* The host's array is kept, not copied: it must outlive its use. */
WV_EXPORT void ini_rac_forbid_set(uint16_t count, const int32_t *indexes);
WV_EXPORT int32_t ini_rac_forbid_ini(uint32_t index);
WV_EXPORT int32_t ini_is_necessary_for_wsc(sess_ctx *sess, uint32_t index);
WV_EXPORT int32_t ini_can_not_modify(uint32_t index);
WV_EXPORT int32_t ini_is_sys_para(uint32_t index);
WV_EXPORT void ini_get_integer_min_max_value(uint32_t index, int32_t *min, int32_t *max);
WV_EXPORT int32_t ini_check_value(uint32_t index, double v);
WV_EXPORT void *ini_get_addr(void *ignored1, void *ignored2, uint32_t index);
WV_EXPORT void ini_set_tmp_para_value(uint32_t index, uintptr_t value);
WV_EXPORT uint32_t ini_get_desc_count(void);
WV_EXPORT const wvini_desc *ini_get_desc_array_info(void);
WV_EXPORT uint32_t ini_get_mpp_check_cnt(void);
WV_EXPORT const mpp_wvini_check *ini_get_mpp_check_arr(void);

/* ---- Validations and adjustments ----------------------------------------------- */

WV_EXPORT int32_t ini_commit_write_str_validate(sess_ctx *sess, const char *text, int32_t *wait);
WV_EXPORT int32_t ini_set_commit_write_value(sess_ctx *sess, const char *text);
WV_EXPORT int32_t ini_elog_err_arr_init(sess_ctx *sess, const char *text);
WV_EXPORT int32_t ini_parallel_policy_need_adjust(void);
WV_EXPORT int32_t ini_adjust_parallel_policy_value(wvini_info *values);
WV_EXPORT int32_t ini_path_is_os_tmpdir(const char *path, int32_t is_file);

/* ---- Parameter file reader -------------------------------------------------------- */

/* 1 for LF, 2 for CR, else 0. */
WV_EXPORT int32_t ini_is_newline(const char *p);
WV_EXPORT int32_t ini_is_empty_line(const char *line);
/* dst: at least strlen(path) + 1 bytes. */
WV_EXPORT void ini_path_get_name(const char *path, char *dst);
/* Copies the line at buf[pos] (of a buffer of size bytes) into line (n + 1
   bytes), blanks skipped; LF, CR LF and a lone CR end a line. 1 when the line
   ended within n characters, else 0 (the rest was skipped). */
WV_EXPORT int32_t ini_read_line(const char *buf, uint32_t pos, char *line, uint32_t n,
                                uint32_t *next, uint32_t size);
/* line, name and value: 4,096 bytes each. 1 for a parameter line. */
WV_EXPORT int32_t ini_decode_line(const char *line, char *name, char *value);
WV_EXPORT int32_t ini_decode_line_ex(const char *line, char *name, char *value);
WV_EXPORT int32_t ini_maybe_zero(uint32_t index, uint32_t value);
WV_EXPORT void ini_set_infile_value(void);
WV_EXPORT void ini_set_default_value_low(wvini_info *record, uint32_t wpc_mode);
WV_EXPORT void ini_set_default_value(sess_ctx *sess, wvini_info *record);
WV_EXPORT void ini_set_default_value_for_init(sess_ctx *sess);
WV_EXPORT int32_t ini_read_info_for_posix_low(sess_ctx *sess, const char *path, wvini_info *record,
                                              int32_t to_file, uint32_t wpc_mode);
WV_EXPORT int32_t ini_read_info_for_posix(sess_ctx *sess, const char *path, wvini_info *record,
                                          int32_t to_file, uint32_t wpc_mode);
WV_EXPORT int32_t ini_read_info_low(sess_ctx *sess, const char *path);
WV_EXPORT int32_t ini_read_info(sess_ctx *sess, const char *path, int32_t arch_flag);
WV_EXPORT int32_t ini_info_valid(sess_ctx *sess);
WV_EXPORT int32_t ini_info_valid_for_nls_format(sess_ctx *sess, uint32_t index, const char *text);

/* ---- Session values used by the reader, SQL log item lists ---------------------------- */

WV_EXPORT void ini_set_pseudo_trxid_name(sess_ctx *sess, wvini_info *record, const char *name);
WV_EXPORT void ini_set_pseudo_phyrowid_name(sess_ctx *sess, wvini_info *record, const char *name);
WV_EXPORT void ini_set_trace_default_path(sess_ctx *sess);
WV_EXPORT int32_t ini_check_sql_log_mask(const char *text, int32_t mode);
WV_EXPORT uint32_t ini_convert_sql_log_mask(const char *text, int32_t mode);

/* ---- System information page (page 4 of the system data file) ------------------------ */

/* The host's system information record as this library fills it: page fields
   widened to 32 bits, then the deciphered keys. */
typedef struct ini_sysinfo_rec {
    uint32_t case_sensitive;        /* 44 */
    uint32_t charset;               /* 45 */
    int32_t word47;                 /* 47 */
    uint32_t length_in_char;        /* 51 */
    uint32_t use_new_hash;          /* 52 */
    uint32_t blank_pad_mode;        /* 53 */
    int32_t page_enc_slice_size;    /* 54 */
    uint32_t char_fix_storage;      /* 58 */
    uint32_t sql_log_forbid;        /* 59 */
    uint32_t secur_flag;            /* 60 */
    int32_t page_check_id;          /* 61 */
    uint32_t db_enc_extend_size;    /* 65 */
    uint32_t page_check_hash_size;  /* 67 */
    uint32_t page_tail_size;        /* 69; 0 on the page reads as 8 */
    int32_t word372, word376;       /* 372, 376 */
    uint32_t name_len;              /* 380 */
    char name[256];                 /* 381 */
    int32_t word509;                /* 509 */
    int32_t time_zone;              /* 513, minutes */
    uint32_t restrict_dba;          /* 515 */
    uint32_t enable_page_check;     /* 516 */
    int32_t global_priv_flag;       /* 517 */
    int32_t db_block_enc_id;        /* 972 */
    uint32_t usbkey_flag;           /* 976 */
    int32_t word977;                /* 977 */
    int32_t external_cipher_id;     /* 1239 */
    int32_t external_hash_id;       /* 1243 */
    char external_crypto_name[256]; /* 1247 */
    uint32_t enable_audit;          /* 2043 */
    uint32_t huge_with_delta;       /* 2374 */
    uint32_t rlog_gen_for_huge;     /* 2375 */
    uint32_t format_flag;           /* 2376 */
    uint32_t pseg_mgr_flag;         /* 2377: below 2 gives 0, else 1 */
    uint32_t secini[11];            /* 2378 to 2388 */
    uint32_t wpc_mode;              /* 2389 */
    int32_t word2390;               /* 2390 */
    uint32_t enable_svi;            /* 2418 */
    int32_t rlog_enc_id;            /* 2419 */
    uint32_t global_env_label;      /* 2423 */
    uint32_t value2427;             /* 2427 */
    uint32_t password_verification; /* 2429 */
    uint32_t enable_mac;            /* 2580 */
    uint32_t restrict_localhost;    /* 2581 */
    uint32_t wpc_tenancy;           /* 2712 */
    uint8_t svr_key[128];
    uint32_t svr_key_len;
    uint8_t db_key[128];
    uint32_t db_key_len;
    uint8_t block_key[128];
    uint32_t block_key_len;
    uint8_t rlog_key[128];
    uint32_t rlog_key_len;
    uint8_t hmac_key[64];
    uint32_t hmac_key_len;
} ini_sysinfo_rec;

/* The page passed to these calls holds at least 4,096 bytes. */
WV_EXPORT int32_t ini_get_sys_page_size(sess_ctx *sess, const char *path, int32_t *page_size);
WV_EXPORT int32_t ini_sysinfo_open_file(sess_ctx *sess, const char *path, const char *mirror_path,
                                        int32_t *handle, int32_t *mirror_handle);
WV_EXPORT int32_t ini_page_read(sess_ctx *sess, int32_t handle, int32_t mirror_handle,
                                uint32_t size, int64_t offset, uint8_t *buf, uint8_t *mirror_buf,
                                int32_t *ok, int32_t *mirror_ok);
WV_EXPORT int32_t ini_sysinfo_page_read(sess_ctx *sess, int32_t handle, int32_t mirror_handle,
                                        uint32_t page_size, int32_t *use_mirror, uint8_t *buf,
                                        uint8_t *mirror_buf);
WV_EXPORT int32_t ini_check_code(const uint8_t *page, uint32_t page_size);
WV_EXPORT int32_t ini_fill_sysinfo2(sess_ctx *sess, ini_sysinfo_rec *record, const uint8_t *page);
WV_EXPORT int32_t ini_fill_sysinfo2_low(sess_ctx *sess, ini_sysinfo_rec *record,
                                        const uint8_t *page, void *extra1, void *extra2);
WV_EXPORT int32_t ini_sysinfo_modify_para(int32_t handle, int32_t mirror_handle, uint8_t *page,
                                          uint32_t page_size, const ini_sysinfo_rec *record);
WV_EXPORT int32_t ini_sysinfo_modify_if_neccessary(sess_ctx *sess, int32_t handle,
                                                   int32_t mirror_handle, uint8_t *page,
                                                   uint32_t page_size);
WV_EXPORT int32_t ini_pre_check_db_first_startup(sess_ctx *sess, const uint8_t *page,
                                                 uint32_t version);
WV_EXPORT void ini_set_secini(uint32_t index, uint32_t value);
WV_EXPORT void ini_set_sysinfo_load(void);
/* path and mirror: 257 bytes each; ctl: the host's control information or
   null. */
WV_EXPORT int32_t ini_sysinfo_get_system_path(sess_ctx *sess, void *ctl, char *path, char *mirror);
WV_EXPORT void ini_ctl_update_db_version(sess_ctx *sess, uint32_t version);
/* err_text: 512 bytes. */
WV_EXPORT int32_t cfg_get_asm_host_from_wcr(sess_ctx *sess, const char *name, int32_t kind,
                                            int32_t *found, char *host, int32_t *port,
                                            char *err_text, int32_t *err_len);
WV_EXPORT int32_t cfg_get_db_from_wcr_by_instname(void *unused, int32_t *group_kind,
                                                  int32_t *ep_state, char *err_text,
                                                  int32_t *err_len);

/* ---- Comparison of two parameter files, text value checks ---------------------------- */

/* One entry per row: the first 15 characters of the value and its state (0
   not in the file, 1 shorter than 16 characters, 2 cut). */
typedef struct ini_diff_entry {
    char text[16];
    int32_t state;
} ini_diff_entry;

WV_EXPORT int32_t ini_diff_ini_concerned(uint32_t index);
WV_EXPORT int32_t ini_get_concerned_ini_default_value_2str(sess_ctx *sess, char *out,
                                                           uint32_t index);
/* table: WVINI_ROW_COUNT entries. */
WV_EXPORT int32_t ini_read_info_for_diff_ini_low(sess_ctx *sess, const char *path,
                                                 ini_diff_entry *table);
WV_EXPORT int32_t ini_read_info_for_diff_ini(sess_ctx *sess, const char *path1, const char *path2,
                                             ini_diff_entry *first, ini_diff_entry *second);
/* dst: n + 1 bytes. */
WV_EXPORT int32_t ini_diff_ini_file(sess_ctx *sess, struct rt_memobj *memobj, const char *path1,
                                    const char *path2, char *dst, uint32_t n);
WV_EXPORT int32_t ini_str_para_is_valid(sess_ctx *sess, uint32_t index, const char *text);

WV_END_DECLS

#endif /* WV_INI_H */
