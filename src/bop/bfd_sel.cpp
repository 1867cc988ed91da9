// The fold selectors: a fold for a type code under the settings of
// global_dta_var, read at each call.
#include "bop/bfd_internal.h"
#include "wv/dta_var.h"

namespace
{

// Read at each call, so a changed setting affects the next selection only. Pointers already handed
// out stay as they were.
bool fnv_byte()
{
    return global_dta_var.fold_fnv1a == 1;
}
// Any nonzero value means case-sensitive.
bool case_word()
{
    return global_dta_var.case_sensitive != 0;
}
bool mode3()
{
    return global_dta_var.compatible_mode == 3;
}

// Strings of codes 0 to 2: 0x100 wins, then 0x200, then the settings word.
bool str_cs(uint32_t flags)
{
    // Example: flags with both BFD_FLAG_CS and BFD_FLAG_NCS give true, because CS is tested first.
    // With neither flag set, the settings word alone decides.
    if ((flags & BFD_FLAG_CS) != 0)
        return true;
    return case_word() && (flags & BFD_FLAG_NCS) == 0;
}

bfd_fold_fn pick(bool cs, bfd_fold_fn a, bfd_fold_fn b)
{
    return cs ? a : b;
}

// The fixed-size types, plain (fun) or FNV-1a (fun2); strings elsewhere.
bfd_fold_fn fixed(uint16_t t, bool fnv)
{
    // Codes not listed, including the string codes, give nullptr. Several codes share one fold,
    // for example 3, 5, 6 and 29.
    switch (t) {
    case 3:
    case 5:
    case 6:
    case 29:
        return fnv ? bfd_l4_fnv1a : bfd_l4;
    case 7:
        return fnv ? bfd_ge4_fnv1a : bfd_ge4;
    case 10:
        // REAL by its value: -0.0 and 0.0, and all NaNs, compare equal.
        return fnv ? bfd_float_fnv1a : bfd_float;
    case 8:
        return fnv ? bfd_int64_fnv1a : bfd_int64;
    case 9:
    case 24:
    case 25:
        return fnv ? bfd_dec_fnv1a : bfd_dec;
    case 11:
        return fnv ? bfd_double_fnv1a : bfd_double;
    case 14:
        return fnv ? bfd_date_fnv1a : bfd_date;
    case 15:
        return fnv ? bfd_time_fnv1a : bfd_time;
    case 16:
    case 26:
        return fnv ? bfd_datetime_fnv1a : bfd_datetime;
    case 20:
        return fnv ? bfd_ivym_fnv1a : bfd_ivym;
    case 21:
        return fnv ? bfd_ivdt_fnv1a : bfd_ivdt;
    case 22:
        return fnv ? bfd_time_with_tz_fnv1a : bfd_time_with_tz;
    case 23:
    case 27:
        return fnv ? bfd_datetime_with_tz_fnv1a : bfd_datetime_with_tz;
    case 28:
        return fnv ? bfd_rowid_fnv1a : bfd_rowid;
    default:
        return nullptr;
    }
}

// Strings, binaries and LOBs in the family given (true: FNV-1a).
bfd_fold_fn var(uint16_t t, uint32_t flags, bool fnv)
{
    // Binaries 17 and 18 ignore case and flags; mode 3 outranks the FNV choice. LOBs 12 and 19
    // follow only the settings word, never flags.
    switch (t) {
    case 0:
    case 1:
    case 2:
        return fnv ? pick(str_cs(flags), bfd_varlen_cs_fnv1a, bfd_varlen_ncs_fnv1a)
                   : pick(str_cs(flags), bfd_varlen_cs, bfd_varlen_ncs);
    case 17:
    case 18:
        if (mode3())
            return bfd_get_binary_fold_in_sqlserver_mode;
        return fnv ? bfd_varlen_cs_fnv1a : bfd_varlen_cs;
    case 12:
        return fnv ? pick(case_word(), bfd_blob_cs_fnv1a, bfd_blob_ncs_fnv1a)
                   : pick(case_word(), bfd_blob_cs, bfd_blob_ncs);
    case 19:
        return fnv ? pick(case_word(), bfd_clob_cs_fnv1a, bfd_clob_ncs_fnv1a)
                   : pick(case_word(), bfd_clob_cs, bfd_clob_ncs);
    default:
        return nullptr;
    }
}

bfd_fold_fn with_blank(uint16_t t, uint32_t flags, bool fnv)
{
    // Only 17 and 18 are special here; every other code, whatever it is, gets a string fold with
    // blank padding.
    if (t == 17 || t == 18) {
        if (mode3())
            return bfd_get_binary_fold_in_sqlserver_mode;
        return fnv ? bfd_varlen_cs_with_blank_fnv1a : bfd_varlen_with_blank_cs;
    }
    return fnv ? pick(str_cs(flags), bfd_varlen_cs_with_blank_fnv1a,
                      bfd_varlen_ncs_with_blank_fnv1a)
               : pick(str_cs(flags), bfd_varlen_with_blank_cs, bfd_varlen_with_blank_ncs);
}

bool is_var(uint16_t t)
{
    // Codes 0 to 2 and 12, 17, 18 and 19 take the variable-length selectors; all others go to the
    // fixed-size tables.
    return t <= 2 || t == 12 || t == 17 || t == 18 || t == 19;
}

} // namespace

WV_EXPORT bfd_fold_fn bfd_get_fold_fun(uint16_t type, uint32_t flags)
{
    // Tested before anything else, so this setting outranks the fixed table for code 11 only.
    if (global_dta_var.double_fold_alt != 0 && type == 11)
        return bfd_double_lpq;
    if (type == 13)
        return bfd_ge4;
    // Variable-length codes follow the FNV setting; fixed-size codes always get the plain fold
    // here.
    return is_var(type) ? var(type, flags, fnv_byte()) : fixed(type, false);
}

WV_EXPORT bfd_fold_fn bfd_get_fold_fun_with_len(const ntype *t, uint32_t flags)
{
    // Codes 0, 13, 14, 22, 23 and 27 are settled before the shared tables. Code 13 gives nullptr
    // here, while bfd_get_fold_fun gives bfd_ge4.
    const uint16_t type = t->type;
    switch (type) {
    case 0:
        // The one-byte fold keeps the byte's case, so it serves only a
        // column that compares case-sensitively.
        if (t->len == 1 && str_cs(flags))
            return bfd_char1;
        break;
    case 13:
        return nullptr;
    case 14:
        return bfd_ge4;
    case 22:
        return bfd_time;
    case 23:
    case 27:
        return bfd_datetime;
    default:
        break;
    }
    return is_var(type) ? var(type, flags, fnv_byte()) : fixed(type, false);
}

WV_EXPORT bfd_fold_fn bfd_get_fold_fun2(uint16_t type, uint32_t flags)
{
    // The FNV choice is inverted. With fold_fnv1a = 1, strings get the plain folds, while
    // fixed-size types below always get FNV-1a.
    if (type == 2 && global_dta_var.blank_pad_mode == 1)
        return with_blank(type, flags, !fnv_byte());
    return is_var(type) ? var(type, flags, !fnv_byte()) : fixed(type, true);
}

WV_EXPORT bfd_fold_fn bfd_get_fold_fun3(uint16_t type, uint32_t flags)
{
    // Codes 0 to 2, 17 and 18 always get the blank-padding folds here, whatever blank_pad_mode
    // holds; the rest go through bfd_get_fold_fun2.
    if (type <= 2 || type == 17 || type == 18)
        return with_blank(type, flags, !fnv_byte());
    return bfd_get_fold_fun2(type, flags);
}

namespace
{

hc_fold_fn hc_fixed(uint16_t t, bool fnv)
{
    // Under FNV-1a, code 7 shares the fold of codes 3, 5, 6 and 29. Codes 14, 16 and 26 share one
    // fold in both families.
    switch (t) {
    case 3:
    case 5:
    case 6:
    case 29:
        return fnv ? hc_get_int_fnv1_fold : hc_get_l4_fold;
    case 7:
        return fnv ? hc_get_int_fnv1_fold : hc_get_int_fold;
    case 10:
        return fnv ? hc_get_float_fnv1_fold : hc_get_float_fold;
    case 8:
        return fnv ? hc_get_int64_fnv1_fold : hc_get_int64_fold;
    case 9:
    case 24:
    case 25:
        return fnv ? hc_get_dec_fnv1_fold : hc_get_dec_fold;
    case 11:
        return fnv ? hc_get_double_fnv1_fold : hc_get_double_fold;
    case 14:
    case 16:
    case 26:
        return fnv ? hc_get_datetime_fnv1_fold : hc_get_datetime_fold;
    case 15:
        return fnv ? hc_get_time_fnv1_fold : hc_get_time_fold;
    case 20:
        return fnv ? hc_get_ivym_fnv1_fold : hc_get_ivym_fold;
    case 21:
        return fnv ? hc_get_ivdt_fnv1_fold : hc_get_ivdt_fold;
    case 22:
        return fnv ? hc_get_time_with_tz_fnv1_fold : hc_get_time_with_tz_fold;
    case 23:
    case 27:
        return fnv ? hc_get_datetime_with_tz_fnv1_fold : hc_get_datetime_with_tz_fold;
    case 28:
        return fnv ? hc_get_rowid_fnv1_fold : hc_get_rowid_fold;
    default:
        return nullptr;
    }
}

hc_fold_fn hc_var(uint16_t t, bool fnv)
{
    // The hc selectors take no flags, so only the settings word chooses the case for strings and
    // LOBs.
    const bool cs = case_word();
    switch (t) {
    case 0:
    case 1:
    case 2:
        return fnv ? (cs ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_ncs_fold_fnv1a)
                   : (cs ? hc_get_varlen_cs_fold : hc_get_varlen_ncs_fold);
    case 17:
    case 18:
        if (mode3())
            return hc_get_binary_fold_in_sqlserver_mode;
        return fnv ? hc_get_varlen_cs_fold_fnv1a : hc_get_varlen_cs_fold;
    case 12:
        return fnv ? (cs ? hc_get_blob_cs_fold_fnv1a : hc_get_blob_ncs_fold_fnv1a)
                   : (cs ? hc_get_blob_cs_fold : hc_get_blob_ncs_fold);
    case 19:
        return fnv ? (cs ? hc_get_clob_cs_fold_fnv1a : hc_get_clob_ncs_fold_fnv1a)
                   : (cs ? hc_get_clob_cs_fold : hc_get_clob_ncs_fold);
    default:
        return nullptr;
    }
}

} // namespace

WV_EXPORT hc_fold_fn hc_get_fold_fun(uint16_t type)
{
    // Variable-length codes follow fold_fnv1a; fixed-size codes always get the plain fold.
    return is_var(type) ? hc_var(type, fnv_byte()) : hc_fixed(type, false);
}

WV_EXPORT hc_fold_fn hc_get_fold_fnv1_fun(uint16_t type)
{
    // Forces FNV-1a for both families, whatever fold_fnv1a holds; binaries still defer to mode 3.
    return is_var(type) ? hc_var(type, true) : hc_fixed(type, true);
}
