// The host's callback table of the configuration library.
#include <string.h>

#include "wv/cfg_hook.h"

// Zero-initialized as a static object, so every callback is null until cfg_dll_hook_init fills it.
global_cfg_hook_t global_cfg_hook;

extern "C" {

// Stores each host callback in the shared table and returns the table; every call overwrites all
// fields, nulls included.
global_cfg_hook_t *
cfg_dll_hook_init(cfg_hook_hash_create_t s0, cfg_hook_hash_free_t s1, cfg_hook_dt_to_str_t s2,
                  cfg_hook_dt_unpack_t s3, cfg_hook_dt_parse_t s4, cfg_hook_dt_cmp_t s5,
                  cfg_hook_dt_check_t s6, cfg_hook_path_exists_t s7, cfg_hook_path_exists_t s8,
                  void *s9, cfg_hook_property_t s10, cfg_hook_dt_cmp_tol_t s11,
                  cfg_hook_svr_key_t s12, cfg_hook_db_key_t s13, cfg_hook_sub_key_t s14,
                  cfg_hook_sub_key_t s15, cfg_hook_sess_t s16, cfg_hook_ctl_line_t s17,
                  cfg_hook_ctl_nodes_t s18, cfg_hook_value_t s19, cfg_hook_value_t s20,
                  cfg_hook_monitor_on_t s21, cfg_hook_timer_check_t s23, cfg_hook_sess_t s22,
                  cfg_hook_int_parse_t s24, cfg_hook_value_t s25, cfg_hook_page_size_get_t s26,
                  cfg_hook_page_size_set_t s27, cfg_hook_wsc_list_t s28, cfg_hook_sess_para_t s29,
                  cfg_hook_sess_check_t s30, cfg_hook_sub_key_t s31, cfg_hook_mode_t s32)
{
    global_cfg_hook_t &h = global_cfg_hook;
    h.hash_create = s0;
    h.hash_free = s1;
    h.dt_to_str = s2;
    h.dt_unpack = s3;
    h.dt_parse = s4;
    h.dt_cmp = s5;
    h.dt_check = s6;
    h.dir_exists = s7;
    h.file_exists = s8;
    h.host_data = s9;
    h.host_property = s10;
    h.dt_cmp_tolerance = s11;
    h.svr_key_decrypt = s12;
    h.db_key_decrypt = s13;
    h.block_key_decrypt = s14;
    h.rlog_key_decrypt = s15;
    h.rep_off = s16;
    h.ctl_line = s17;
    h.ctl_nodes = s18;
    h.hj_buf_global_size = s19;
    h.hagr_buf_global_size = s20;
    h.monitor_on = s21;
    // s22 and s23 appear in reverse order in the parameter list; fields are matched by number, not
    // position, so s22 lands in monitor_bp_on and s23 in host_timer_check.
    h.monitor_bp_on = s22;
    h.host_timer_check = s23;
    h.int_parse = s24;
    h.sort_buf_global_size = s25;
    h.page_size_get = s26;
    h.page_size_set = s27;
    h.wsc_necessary = s28;
    h.sess_para_set = s29;
    h.trx_pll_forbidden = s30;
    h.hmac_key_decrypt = s31;
    h.host_mode = s32;
    // Callers keep this pointer to the one shared table, not a copy.
    return &h;
}

// Writes 13 bytes, so out must hold at least 13.
void cfg_rand_data(uint8_t *out)
{
    // A constant, not a random or secret value: nothing in the library relies
    // on it, and a host must never use it as key material.
    static const uint8_t fixed[13] = {0x57, 0x56, 0x43, 0x46, 0x47, 0x2D, 0x46,
                                      0x49, 0x58, 0x45, 0x44, 0x00, 0x01};
    memcpy(out, fixed, sizeof fixed);
}

} // extern "C"
