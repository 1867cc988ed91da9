// The data layer's settings and the host's callback table.
#include "wv/dta_var.h"

extern "C" {

// The data layer's settings hold these values until dta_dll_var_init runs. That call overwrites
// every field except the two pad fields, so a value changed here only matters to code that runs
// before the host calls init. Both length limits start at 1024.
WV_EXPORT dta_var global_dta_var = {
    .host_setting1 = 1000,
    .host_setting2 = 8912,
    .blank_pad_mode = 0,
    .rec_data_len_max = 1024,
    .str_len_max = 1024,
    .case_sensitive = 1,
    .fold_fnv1a = 0,
    .fold_fnv1a_pad = {0, 0, 0},
    .host_setting7 = 0,
    .server_tz = 0,
    .server_tz_pad = 0,
    .compatible_mode = 0,
    .double_fold_alt = 0,
    .blank_pad_mode2 = 0,
    .trunc_mode = 0,
    .float_no_check = 0,
};

WV_EXPORT dta_hook global_dta_hook = {};

WV_EXPORT void dta_dll_var_init(int32_t host_setting1, int32_t host_setting2,
                                int32_t blank_pad_mode, uint32_t rec_data_len_max,
                                int32_t case_sensitive, int32_t fold_fnv1a, int32_t host_setting7,
                                int32_t server_tz, int32_t compatible_mode, int32_t double_fold_alt,
                                int32_t blank_pad_mode2, int32_t trunc_mode, int32_t float_no_check)
{
    dta_var &v = global_dta_var;
    v.host_setting1 = host_setting1;
    v.host_setting2 = host_setting2;
    v.blank_pad_mode = blank_pad_mode;
    v.rec_data_len_max = rec_data_len_max;
    // str_len_max is rec_data_len_max clamped to DTA_STR_LEN_CAP: a host value above the cap
    // stores the cap, and any other value is stored as given.
    v.str_len_max = rec_data_len_max <= DTA_STR_LEN_CAP ? rec_data_len_max : DTA_STR_LEN_CAP;
    v.case_sensitive = case_sensitive;
    // The narrowing keeps only the low bits. fold_fnv1a keeps 8 bits, so 0x101 becomes 1.
    // server_tz below keeps 16 bits, so 70000 becomes 4464.
    v.fold_fnv1a = static_cast<uint8_t>(fold_fnv1a);
    v.host_setting7 = host_setting7;
    v.server_tz = static_cast<int16_t>(server_tz);
    v.compatible_mode = compatible_mode;
    v.double_fold_alt = double_fold_alt;
    v.blank_pad_mode2 = blank_pad_mode2;
    v.trunc_mode = trunc_mode;
    v.float_no_check = float_no_check;
}

// This fills only the slots named in its parameters. class_prop, node_seq, rowid_full,
// rowid_encode8, cast_dttz, lob_hook, json_cmp, the four bloom slots and lob_read_alt keep
// whatever they held before, null if never set. The parameter numbers skip s14, s19 to s21 and s23
// to s25, so each number names the same slot as in the exe variant.
WV_EXPORT void dta_dll_hook_init(dta_fld_get_fn s0, dta_key_complete_fn s1, dta_rowid_get_fn s2,
                                 dta_trx_pseudo_fn s3, dta_trx_pseudo_fn s4, dta_class_get_fn s5,
                                 dta_sess_get_fn s6, dta_pseudo_ver_fn s7, void *s8,
                                 dta_lob_read_note_fn s9, dta_fld_get_fixed_fn s10,
                                 dta_fld_scan_fn s11, dta_fld_scan_pos_fn s12,
                                 dta_fld_reform_fn s13, dta_lob_cmp_fn s15, dta_lob_read_fn s16,
                                 dta_lob_open_fn s17, dta_rec_extra_fn s18, dta_flag_test_fn s22,
                                 dta_lob_read_note2_fn s26, dta_fld_get_var_fn s27,
                                 dta_rec_off_fn s28, dta_rec_off_fn s29)
{
    dta_hook &h = global_dta_hook;
    h.fld_get = s0;
    h.key_complete = s1;
    h.rowid_get = s2;
    // s3 and s4 share one function type, so only their position decides which goes to trx_pseudo
    // and which to trx_pseudo_no_trail.
    h.trx_pseudo = s3;
    h.trx_pseudo_no_trail = s4;
    h.class_get = s5;
    h.sess_get = s6;
    h.pseudo_ver = s7;
    // host_data is an opaque pointer that is stored as given and not read here.
    h.host_data = s8;
    h.lob_read_note = s9;
    h.fld_get_fixed = s10;
    h.fld_scan = s11;
    h.fld_scan_pos = s12;
    h.fld_reform = s13;
    h.lob_cmp = s15;
    h.lob_read = s16;
    h.lob_open = s17;
    h.rec_extra = s18;
    h.flag_test = s22;
    h.lob_read_note2 = s26;
    h.fld_get_var = s27;
    // s28 and s29 also share a type: the first is stored as oid_off, the second as rowinfo_off.
    h.oid_off = s28;
    h.rowinfo_off = s29;
}

// This variant sets every slot the library variant sets except lob_read_note2 (there is no s26).
// It also sets the slots the library variant leaves alone. lob_read_note2 keeps its earlier value,
// so calling both inits leaves that slot from the first one.
WV_EXPORT void dta_dll_hook_init_for_exe(
    dta_fld_get_fn s0, dta_key_complete_fn s1, dta_rowid_get_fn s2, dta_trx_pseudo_fn s3,
    dta_trx_pseudo_fn s4, dta_class_get_fn s5, dta_sess_get_fn s6, dta_pseudo_ver_fn s7, void *s8,
    dta_lob_read_note_fn s9, dta_fld_get_fixed_fn s10, dta_fld_scan_fn s11, dta_fld_scan_pos_fn s12,
    dta_fld_reform_fn s13, dta_class_prop_fn s14, dta_lob_cmp_fn s15, dta_lob_read_fn s16,
    dta_lob_open_fn s17, dta_rec_extra_fn s18, dta_node_seq_fn s19, dta_rowid_full_fn s20,
    dta_rowid_encode8_fn s21, dta_flag_test_fn s22, dta_cast_dttz_fn s23, dta_lob_hook_fn s24,
    dta_json_cmp_fn s25, dta_fld_get_var_fn s27, dta_rec_off_fn s28, dta_rec_off_fn s29,
    dta_bloom_add_fn s30, dta_bloom_get_fn s31, dta_bloom_end_fn s32, dta_bloom_pass_fn s33,
    dta_lob_read_fn s34)
{
    dta_hook &h = global_dta_hook;
    h.fld_get = s0;
    h.key_complete = s1;
    h.rowid_get = s2;
    h.trx_pseudo = s3;
    h.trx_pseudo_no_trail = s4;
    h.class_get = s5;
    h.sess_get = s6;
    h.pseudo_ver = s7;
    h.host_data = s8;
    h.lob_read_note = s9;
    h.fld_get_fixed = s10;
    h.fld_scan = s11;
    h.fld_scan_pos = s12;
    h.fld_reform = s13;
    h.class_prop = s14;
    h.lob_cmp = s15;
    h.lob_read = s16;
    h.lob_open = s17;
    h.rec_extra = s18;
    h.node_seq = s19;
    h.rowid_full = s20;
    h.rowid_encode8 = s21;
    h.flag_test = s22;
    h.cast_dttz = s23;
    h.lob_hook = s24;
    h.json_cmp = s25;
    h.fld_get_var = s27;
    h.oid_off = s28;
    h.rowinfo_off = s29;
    h.bloom_add = s30;
    h.bloom_get = s31;
    h.bloom_end = s32;
    h.bloom_pass = s33;
    h.lob_read_alt = s34;
}

} // extern "C"
