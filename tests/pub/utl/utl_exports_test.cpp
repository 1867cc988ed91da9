// The runtime utilities are found by their own names in the shared library.
#include <gtest/gtest.h>

#include "wv_test.h"

namespace {

// The names are exact symbol spellings with no C++ decoration, so each listed function must keep C
// linkage under this name.
TEST(UtlExports, EveryUtilityIsExported)
{
    // The list takes in the check and path helpers tested in utl_check_test and utl_path_test,
    // along with the string, multibyte and formatting helpers, array-to-text conversions, the
    // aq_*_inner family, tick-count and timeout helpers, environment-path lookups and the wv_dl*
    // loading calls. A utility newly added to the exported set is covered only once its name is
    // added here, and renaming a listed function means changing its string too.
    wvtest::expect_exported({
        "wvupper", "wv_strupr", "wv_strncmp_ncs", "wv_mb_len", "wv_mb_stricmp", "wv_mb_strnicmp",
        "wv_mb_strcmp", "wv_mb_set_end", "wv_mb_strcpy", "utl_check_string_suffix",
        "utl_get_chr_count", "utl_str_is_digit", "utl_str_is_digit_ex", "utl_str_is_digit_include",
        "utl_str_is_digit_include_and_sign", "utl_trim_space_left", "utl_trim_space_left_2",
        "utl_trim_space_right", "utl_trim_lr_space", "utl_trunc_str", "utl_trunc_str_ex",
        "utl_process_space", "utl_check_line_break", "dup_chr", "dup_chr2", "dup_chr_ex",
        "dup_chr_with_length", "utl_process_string_using_quote",
        "utl_process_string_with_single_quotes", "utl_process_string_with_double_quotes",
        "str_from_int", "wv_itoa_with_len", "utl_bin_to_char", "utl_do_nbytes_xor",
        "utl_format_seconds", "wv_local_time_str", "wv_snprintf", "wv_vsnprintf", "utl_strerror",
        "utl_strerror_free", "utl_get_int64_arr_str", "utl_get_int_arr_str",
        "utl_get_byte_arr_str", "utl_get_num_arr_str", "utl_get_name_arr_str",
        "utl_str_to_num_arr", "utl_str_to_name_arr", "utl_is_id_in", "utl_is_id_in_ex",
        "utl_is_id_in_ulint", "utl_get_seq_in_arr", "wv_get_os", "utl_get_local_endian_win64",
        "utl_get_ip", "wv_fflush", "utl_is_integer", "utl_is_valid_usint", "utl_is_valid_ulint64",
        "utl_str_to_ulint64", "utl_is_valid_db_or_ins_name", "utl_ip_is_valid",
        "utl_is_valid_domain_name", "utl_check_domain", "utl_check_email", "passwd_policy_check",
        "passwd_policy_check_for_qx", "wv_check_passwd_policy", "utl_trim_username",
        "utl_get_os_login_name", "ip_get_first_local_ip", "cut_path_end_dir", "path_is_root_dir",
        "add_path_end_dir", "is_root_dir", "is_absolute_dir", "utl_is_absolute_unix_dir",
        "utl_is_absolute_win_dir", "utl_is_absolute_dir_ex", "utl_cut_path_root",
        "get_current_dir", "get_current_exec_dir", "utl_cut_path_filename", "utl_cut_path",
        "utl_path_get_dir", "split_file_path_with_valid_check", "split_file_path",
        "utl_get_parent_dir", "is_id_char", "is_valid_raw_pathname", "is_valid_pathname_raw",
        "utl_is_valid_unix_pathname", "utl_is_valid_win_pathname", "is_valid_absolute_path",
        "utl_path_has_parent_ref", "utl_is_sub_dir", "utl_fil_path_append",
        "utl_fil_path_append_low", "utl_get_simplified_path", "utl_file_path_dirchar_covert",
        "utl_path_arg_decode", "utl_judge_file_postfix_name", "utl_get_file_size",
        "enable_aq_print", "aq_enable_print", "aq_fprintf_inner", "aq_printf_inner",
        "aq_sprintf_inner", "aq_memcpy_inner", "aq_memcpy_large_inner", "aq_memmove_inner",
        "aq_memset_inner", "aq_strcpy_inner", "aq_strcat_inner", "realpath_inner",
        "aq_realpath_inner", "aq_execv_inner", "aq_opendir_inner", "aq_unlink_inner",
        "aq_open_2_inner", "aq_open_3_inner", "aq_mkdir_inner", "aq_fopen_inner",
        "aq_system_inner", "aq_rename_inner", "wv_sys_memcpy", "wv_get_tick_count",
        "wv_get_usec_tick_count", "wv_get_nsec_tick_count", "wv_get_sec_tick_count",
        "wv_get_tick_count_sys", "wv_get_usec_tick_count_sys", "wv_get_tick_count_interval",
        "wv_get_usec_tick_count_interval", "wv_tc_is_overlap", "wv_is_timeout",
        "wv_tc_is_overlap_ex", "wv_is_timeout_ex", "err_none", "get_env_path", "get_env_wvhome",
        "get_env_wvsvc_path", "wv_dlerror", "wv_dlmsg_free", "wv_dlsym", "wv_dlclose",
        "wv_dlopen_without_path", "wv_dlopen_curr_path", "wv_dlopen_from_wvhome",
        "wv_dlopen_from_wvhome_dll", "wv_dlopen2", "wv_dlopen", "wv_dlopen_curr_path_ex",
        "wv_dlopen_from_wvhome_ex", "wv_dlopen2_ex"
    });
}

}  // namespace
