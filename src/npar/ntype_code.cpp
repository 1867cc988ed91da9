// Type codes: the constant tables and what stands on them.
#include <float.h>
#include <string.h>

#include "base/codec.h"
#include "npar/dl_para.h"
#include "npar/ntype_fixed.h"
#include "wv/dta_var.h"
#include "wv/mem.h"
#include "wv/ntype_cast.h"
#include "wv/ntype_code.h"

namespace
{

// Returned by the overflow checks below when a value does not fit; they return 0 when it fits.
constexpr int32_t kOverflow = -6102;
// Returned by ntype_oid_rowinfo_type_init when the block of descriptors cannot be allocated.
constexpr int32_t kOutOfMemory = -503;

// Column values that stand for "the descriptor's len" or a rule of its own.
constexpr uint16_t kLen = 0xFFFF;
// In the disp column, kDec makes ntype_get_char_len work the length out from the descriptor's len
// and prec, and kBin from twice its len; in the max column kLen makes the longest record form the
// descriptor's len.
constexpr uint16_t kDec = 0xFFFE;
constexpr uint16_t kBin = 0xFFFD;

// One row of widths per type code; every getter below reads one column of the row for a code, and
// a 0 means the code has no such width.
struct Row {
    uint8_t bdta;  // cell in a column batch (row-size estimates)
    uint8_t mem;   // width in memory
    uint8_t dop;   // value record
    uint8_t slots; // 8-byte slots in a composite value
    uint16_t max;  // longest record form
    uint16_t disp; // display length in characters
};

// Shared by the string-like codes 0 to 2: their longest record form and their display length both
// come from the descriptor's len.
constexpr Row kStr = {48, 0, 80, 10, kLen, kLen};
// Given to every code the switch does not list and to every code past the table, so each getter
// yields 0 for them.
constexpr Row kNone = {0, 0, 0, 0, 0, 0};

// Run at compile time once per code by make_table; each case returns a whole row in the column
// order of Row.
constexpr Row make_rows(uint16_t code)
{
    switch (code) {
    case 0:
    case 1:
    case 2:
        return kStr;
    case 3:
        return {1, 4, 8, 1, 1, 1};
    case 4:
        return {0, 0, 0, 0, 0, 32767};
    case 5:
        return {1, 4, 8, 1, 1, 4};
    case 6:
        return {2, 4, 8, 1, 2, 6};
    case 7:
        return {4, 4, 8, 1, 4, 11};
    case 8:
        return {8, 8, 16, 2, 8, 20};
    case 9:
        return {30, 30, 36, 5, 21, kDec};
    case 10:
        return {4, 4, 8, 1, 4, 30};
    case 11:
        return {8, 8, 16, 2, 8, 50};
    case 12:
        return {48, 0, 80, 10, 32635, 0};
    case 13:
        return {4, 4, 8, 1, 4, 1};
    case 14:
        return {13, 13, 20, 3, 3, 10};
    case 15:
        return {13, 13, 20, 3, 5, 15};
    case 16:
        return {13, 13, 20, 3, 8, 26};
    case 17:
    case 18:
        return {48, 0, 80, 10, kLen, kBin};
    case 19:
        return {48, 0, 80, 10, 32635, 32630};
    case 20:
        return {12, 12, 16, 2, 12, 46};
    case 21:
        return {24, 24, 28, 4, 24, 67};
    case 22:
        return {13, 13, 20, 3, 7, 22};
    case 23:
        return {13, 13, 20, 3, 10, 33};
    case 24:
        return {30, 30, 36, 5, 4, kDec};
    case 25:
        return {30, 30, 36, 5, 8, kDec};
    case 26:
        return {13, 13, 20, 3, 9, 29};
    case 27:
        return {13, 13, 20, 3, 11, 36};
    case 28:
        return {12, 16, 24, 3, 12, 18};
    case 29:
        return {4, 4, 8, 1, 4, 0};
    case 40:
    case 41:
    case 42:
        return {4, 0, 0, 0, 0, 0};
    case 52:
        return {6, 6, 6, 0, 6, 0};
    case 53:
        return {0, 32, 32, 0, 0, 0};
    case 54:
        return {4, 0, 0, 1, 0, 32767};
    case 101:
        return {0, 0, 8, 1, 0, 0};
    case 117:
        return {0, 0, 8, 1, 0, 0};
    case 119:
        return {0, 0, 8, 1, 32635, 32767};
    case 120:
        return {0, 0, 104, 13, 0, 0};
    default:
        return kNone;
    }
}

// Wrapped in a struct so that make_table can build and return the whole array as one constant
// expression.
struct Table {
    Row rows[NTYPE_FLAG_ARR_LEN];
};

constexpr Table make_table()
{
    Table t{};
    // Fills each code from 0 up to, but not including, NTYPE_FLAG_ARR_LEN; a row for a code at or
    // above that bound never enters the table.
    for (uint16_t c = 0; c < NTYPE_FLAG_ARR_LEN; ++c)
        t.rows[c] = make_rows(c);
    return t;
}

constexpr Table kTable = make_table();

inline const Row &row(uint32_t code)
{
    // The bounds test lets callers pass any code, including the 32-bit one of
    // ntype_get_pop_size_by_plsql_type; codes past the table read as kNone.
    return code < NTYPE_FLAG_ARR_LEN ? kTable.rows[code] : kNone;
}

// A linear scan of a short literal list, used by the predicates below.
inline bool in(uint16_t code, std::initializer_list<uint16_t> set)
{
    for (uint16_t c : set)
        if (c == code)
            return true;
    return false;
}

// Turns a test into the 0 or 1 that the C interface returns.
inline int32_t b(bool v)
{
    return v ? 1 : 0;
}

} // namespace

// The fixed flag tells the fixed widths; the longest record form is then the
// width, or the descriptor's length where the table says so.
uint32_t ntype_get_fixed_len_low(uint16_t code)
{
    // A code out of range or with fixed flag 0 is of variable width and gives 0; a flagged code
    // whose row has max 4 gives 4, one whose max is kLen gives 0 here.
    if (code >= NTYPE_FLAG_ARR_LEN || ntype_represent_fixed_flag_arr[code] == 0)
        return 0;
    uint16_t m = row(code).max;
    return m == kLen ? 0 : m;
}

uint32_t ntype_get_fixed_len(const ntype *t)
{
    // Only a flagged code whose row says kLen takes its width from the descriptor, so a flagged
    // string code with len 20 gives 20; any other code gets the code-only answer.
    if (t->type < NTYPE_FLAG_ARR_LEN && ntype_represent_fixed_flag_arr[t->type] != 0 &&
        row(t->type).max == kLen)
        return t->len;
    return ntype_get_fixed_len_low(t->type);
}

extern "C" {

// Nonzero marks a code whose record has a fixed width; entries after the listed ones are zero.
const int32_t ntype_represent_fixed_flag_arr[NTYPE_FLAG_ARR_LEN] = {
    1, 0, 0, 1, 0, 1, 1, 1, 1, 0, // 0-9
    1, 1, 0, 1, 1, 1, 1, 1, 0, 0, // 10-19
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 20-29
    0, 1, 1, 1, 0, 0, 0, 0, 0, 0, // 30-39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 40-49
    0, 0, 1, 1, 1,                // 50-54
};

// Nonzero marks a code whose descriptor len is used as its length by case_len in ntype_match.cpp;
// only codes 0 to 19 are listed and the rest are zero.
const int32_t ntype_represent_nstr_flag_arr[NTYPE_FLAG_ARR_LEN] = {
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, // 0-9
    0, 0, 1, 0, 0, 0, 0, 1, 1, 1, // 10-19
};

// The len that ntype_get_data_ntype puts into a descriptor built from a value, indexed by code.
const int32_t ntype_default_len_arr[NTYPE_DEFAULT_LEN_ARR_LEN] = {
    32767, 32767, 32767, 32767, 32767, 1, 2,  4,     8,     0,     // 0-9
    4,     8,     32767, 1,     3,     5, 8,  32767, 32767, 32767, // 10-19
    12,    24,    7,     8,     0,     0, 12, 0,     0,            // 20-28
};

// The one CHAR length that ntype_is_varchar2 never reports as a varchar2.
WV_EXPORT int32_t ntype_non_varchar2_len = 500;
// Block of four descriptors built by ntype_oid_rowinfo_type_init and read by
// ntype_get_oid_or_rowinfo_tp; null before the init and after the deinit.
WV_EXPORT ntype *global_ntype_objtab_tp = nullptr;

WV_EXPORT void ntype_set_ntype(ntype *t, uint16_t code)
{
    t->type = code;
}

WV_EXPORT void ntype_set_len(ntype *t, uint16_t len)
{
    t->len = len;
}

WV_EXPORT void ntype_set_prec(ntype *t, uint16_t prec)
{
    t->prec = prec;
}

// An array descriptor holds the element count in len and the element code in prec; a class element
// shares its desc pointer, any other element has its own len and prec packed into desc.
WV_EXPORT void ntype_set_array_ntype(ntype *arr, const ntype *elem, uint16_t count)
{
    arr->type = NTYPE_ARR;
    arr->len = count;
    arr->prec = elem->type;
    if (elem->type == NTYPE_CLASS) {
        arr->desc = elem->desc;
        arr->aux = NTYPE_ARR_AUX_CLASS_ELEM;
    } else {
        // Marked, so that the walks over arrays decode the word instead of
        // reading it as an array description.
        arr->aux = NTYPE_ARR_AUX_PACKED;
        // The element's length and precision ride in the description word.
        uint32_t w = (static_cast<uint32_t>(elem->len) << 16) | elem->prec;
        // The element's len fills the high 16 bits and its prec the low 16: len 10 and prec 2 give
        // the word 0x000A0002.
        arr->desc = reinterpret_cast<void *>(static_cast<intptr_t>(static_cast<int32_t>(w)));
    }
}

WV_EXPORT uint8_t ntype_get_bdta_len_low(uint16_t code)
{
    return row(code).bdta;
}

WV_EXPORT uint8_t ntype_get_bdta_len(const ntype *t)
{
    return row(t->type).bdta;
}

WV_EXPORT uint8_t ntype_get_mem_len_low(uint16_t code)
{
    return row(code).mem;
}

WV_EXPORT uint8_t ntype_get_dop_length_by_plsql_type(uint16_t code)
{
    return row(code).dop;
}

WV_EXPORT uint8_t ntype_get_length_low(uint16_t code)
{
    return row(code).slots;
}

WV_EXPORT uint8_t ntype_get_length(const ntype *t)
{
    return row(t->type).slots;
}

// NULL and UNKNOWN take no slots, whatever their rows say.
WV_EXPORT uint8_t ntype_get_pop_size_by_plsql_type(uint32_t code)
{
    if (code == NTYPE_NULL || code == NTYPE_UNKNOWN)
        return 0;
    return row(code).slots;
}

WV_EXPORT uint32_t ntype_get_max_len(const ntype *t)
{
    uint16_t m = row(t->type).max;
    // kLen defers to the descriptor, so a string of len 50 gives 50; a code with a fixed max gives
    // that value whatever its len.
    return m == kLen ? t->len : m;
}

WV_EXPORT uint32_t ntype_get_char_len(const ntype *t)
{
    // The disp column holds either a length, returned as it is, or one of three rule markers.
    uint16_t d = row(t->type).disp;
    switch (d) {
    case kLen:
        return t->len;
    case kDec:
        // A float decimal gives len + 1, one of unknown length (len 0) gives 130, and any other
        // len + 2: len 10 gives 12.
        if (t->prec == NTYPE_PREC_FLOAT)
            return uint32_t{t->len} + 1;
        return t->len == 0 ? 130u : uint32_t{t->len} + 2;
    case kBin: {
        // Two characters per byte plus 2, capped at the longest string the server allows: len 8
        // gives 18 while that cap is higher.
        uint32_t n = 2u * t->len + 2;
        uint32_t cap = global_dta_var.str_len_max;
        return n < cap ? n : cap;
    }
    default:
        return d;
    }
}

WV_EXPORT void ntype_get_data_ntype(uint16_t code, const void *value, ntype *out)
{
    // Cleared first, so the fields the switch does not set stay 0.
    memset(out, 0, sizeof *out);
    out->type = code;
    // A code past the default-length table keeps len 0.
    if (code < NTYPE_DEFAULT_LEN_ARR_LEN)
        out->len = static_cast<uint16_t>(ntype_default_len_arr[code]);
    // The value record: a u32 flag, then the payload at its alignment (the
    // offsets below are checked against the record in wv/dop_data.h).
    const auto *v = static_cast<const uint8_t *>(value);
    // The value counts as null when its leading flag word is 0 apart from bit 3: a flag of 8 is
    // null, a flag of 1 is not.
    bool is_null = (wv::load_ne<uint32_t>(v) & ~8u) == 0;
    switch (code) {
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        // A null decimal of any of the three widths is described as a bare DEC with len and prec
        // 0.
        if (is_null) {
            out->type = NTYPE_DEC;
            out->len = 0;
            out->prec = 0;
        } else {
            out->len = v[4 + 1];  // xdec.ndigits
            out->prec = v[4 + 2]; // xdec.rscale
        }
        break;
    case NTYPE_TIME:
        out->prec = 0;
        break;
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        out->prec = 6;
        break;
    case NTYPE_INTERVAL_YM:
        // A null interval gets a fixed prec; otherwise the prec is the int32 stored after the
        // flag, at offset 12 here and at offset 24 for the day-time case, cut to 16 bits.
        out->prec = is_null ? 294 : static_cast<uint16_t>(wv::load_ne<int32_t>(v + 4 + 8));
        break;
    case NTYPE_INTERVAL_DT:
        out->prec = is_null ? 1574 : static_cast<uint16_t>(wv::load_ne<int32_t>(v + 4 + 20));
        break;
    default:
        break;
    }
}

WV_EXPORT int32_t ntype_is_integer(uint16_t code)
{
    // ntype_is_present_by_integer below is the same set without 8.
    return b(in(code, {3, 5, 6, 7, 8}));
}

WV_EXPORT int32_t ntype_is_present_by_integer(uint16_t code)
{
    return b(in(code, {3, 5, 6, 7}));
}

WV_EXPORT int32_t ntype_is_digit(uint16_t code)
{
    // Codes 5 to 11 together with 24 and 25, the same set that digit_rank ranks in
    // ntype_match.cpp.
    return b((code >= 5 && code <= 11) || code == 24 || code == 25);
}

WV_EXPORT int32_t ntype_is_interval(uint16_t code)
{
    return b(code == 20 || code == 21);
}

WV_EXPORT int32_t ntype_is_binary(uint16_t code)
{
    return b(code == 17 || code == 18);
}

WV_EXPORT int32_t ntype_is_datetime(uint16_t code)
{
    // Codes 22, 23 and 27 count as datetimes only when compatible_mode is 1, while
    // ntype_is_date_tz reports them in every mode.
    if (in(code, {14, 15, 16, 26}))
        return 1;
    return b(in(code, {22, 23, 27}) && global_dta_var.compatible_mode == 1);
}

WV_EXPORT int32_t ntype_is_date_tz(uint16_t code)
{
    return b(in(code, {22, 23, 27}));
}

WV_EXPORT int32_t ntype_is_datetime_with_prec(uint16_t code)
{
    return b(in(code, {15, 16, 22, 23, 26, 27}));
}

WV_EXPORT int32_t ntype_is_define_datetime(uint16_t code)
{
    return b(code == 16 || code == 26);
}

WV_EXPORT int32_t ntype_is_define_datetime_tz(uint16_t code)
{
    return b(code == 23 || code == 27);
}

WV_EXPORT int32_t ntype_is_dt2_low(uint16_t code, uint16_t prec)
{
    // The low 12 bits of prec hold the fractional precision; a DATETIME with more than 6 counts as
    // dt2, whatever the flag bits above.
    return b(code == NTYPE_DATETIME && (prec & 0xFFF) > 6);
}

WV_EXPORT int32_t ntype_is_dt2(const ntype *t)
{
    return ntype_is_dt2_low(t->type, t->prec);
}

WV_EXPORT int32_t ntype_is_dt2_tz_low(uint16_t code, uint16_t prec)
{
    return b(code == NTYPE_DATETIME_TZ && (prec & 0xFFF) > 6);
}

WV_EXPORT int32_t ntype_is_dt2_tz(const ntype *t)
{
    return ntype_is_dt2_tz_low(t->type, t->prec);
}

WV_EXPORT int32_t ntype_is_pltype(uint16_t code)
{
    return b(in(code, {13, 101, 116, 117, 119, 120, 121, 122}));
}

WV_EXPORT int32_t ntype_is_packable(uint16_t code)
{
    return b(in(code, {1, 2, 7, 8, 9, 11, 14, 17, 18, 24, 25}));
}

WV_EXPORT int32_t ntype_is_packable_vertical(uint16_t code)
{
    // Every code but BLOB and TEXT passes, including codes without a row.
    return b(code != NTYPE_BLOB && code != NTYPE_TEXT);
}

WV_EXPORT int32_t ntype_can_be_json_path(uint16_t code)
{
    return b(in(code, {0, 1, 2, 29, 54}));
}

WV_EXPORT int32_t ntype_is_clen(sess_ctx * /*ctx*/, const ntype *t)
{
    // Only string codes 0 to 2 with prec 7 or 8 are clen, and ntype_is_fix_clen keeps just 8; the
    // session context is not used.
    return b(t->type <= 2 && (t->prec == 7 || t->prec == 8));
}

WV_EXPORT int32_t ntype_is_fix_clen(sess_ctx * /*ctx*/, const ntype *t)
{
    return b(t->type <= 2 && t->prec == 8);
}

WV_EXPORT int32_t ntype_is_varchar2(sess_ctx *ctx, const ntype *t)
{
    // The session parameter is only read for a CHAR, because && stops at the first false test; a
    // CHAR shorter than 8 is never a varchar2.
    return b(t->type == NTYPE_CHAR && wv::dl::para_get(ctx, wv::dl::PARA_CHAR_FIX_STORAGE) != 1 &&
             t->len >= 8 && t->len != ntype_non_varchar2_len);
}

WV_EXPORT int32_t ntype_is_number_00(const ntype *t)
{
    return b(t->type == NTYPE_DEC && t->len == 0 && t->prec == 0);
}

WV_EXPORT int32_t ntype_is_float_dec(sess_ctx *ctx, const ntype *t)
{
    if (t->type == NTYPE_DEC && t->prec == NTYPE_PREC_FLOAT)
        return 1;
    // A DEC written with len 0 and prec 0 counts as float only while PARA_NUMBER_MODE is 1.
    return b(ntype_is_number_00(t) != 0 && wv::dl::para_get(ctx, wv::dl::PARA_NUMBER_MODE) == 1);
}

WV_EXPORT int32_t ntype_is_jsonb(const ntype *t, int32_t which)
{
    if (t->type != NTYPE_BLOB)
        return 0;
    // which 0 and which 1 each match one prec value, and any other which matches either.
    if (which == 0)
        return b(t->prec == 0x4000);
    if (which == 1)
        return b(t->prec == 0x2000);
    return b(t->prec == 0x4000 || t->prec == 0x2000);
}

WV_EXPORT int32_t ntype_is_xmltype(const ntype *t)
{
    return b(t->type == NTYPE_TEXT && t->prec == 8);
}

WV_EXPORT int32_t ntype_is_empty_str(const ntype *t)
{
    // Only in compatible_mode 2 does a string code with len 0 and prec 0 count as the empty
    // string.
    return b(global_dta_var.compatible_mode == 2 && t->type <= 2 && t->len == 0 && t->prec == 0);
}

WV_EXPORT int32_t ntype_is_unsure_pltype(const ntype *t)
{
    // A class descriptor whose desc is still null.
    return b(t->type == NTYPE_CLASS && t->desc == nullptr);
}

WV_EXPORT int32_t ntype_param_can_cvt_double_to_dec(uint16_t code, uint32_t flag)
{
    // Only the low byte of flag is tested.
    return b((flag & 0xFF) == 0 && (code == NTYPE_REAL || code == NTYPE_DOUBLE));
}

WV_EXPORT int32_t ntype_param_is_double_to_dec(uint16_t code, uint16_t other)
{
    return b(code == NTYPE_DEC && (other == NTYPE_REAL || other == NTYPE_DOUBLE));
}

WV_EXPORT int32_t ntype_check_date_to_oracle_date(const void * /*any*/, uint16_t code)
{
    return b(code == NTYPE_DATE && wv::dl::ini_enable_oracle_date_fmt());
}

WV_EXPORT int32_t ntype_is_tint_overflow(int64_t v)
{
    // Narrowing and comparing back finds values out of range: 128 narrows to -128, differs, and
    // fails, while -128 passes.
    return v == static_cast<int8_t>(v) ? 0 : kOverflow;
}

WV_EXPORT int32_t ntype_is_sint_overflow(int64_t v)
{
    return v == static_cast<int16_t>(v) ? 0 : kOverflow;
}

WV_EXPORT int32_t ntype_is_lint_overflow(int64_t v)
{
    return v == static_cast<int32_t>(v) ? 0 : kOverflow;
}

WV_EXPORT int32_t ntype_is_lint64_overflow(double x)
{
    // Written so that NaN fails the test.
    return x >= -0x1p63 && x < 0x1p63 ? 0 : kOverflow;
}

WV_EXPORT int32_t ntype_is_double_overflow(double x)
{
    // Only infinities lie beyond plus or minus DBL_MAX, so every finite value passes.
    return x > DBL_MAX || x < -DBL_MAX ? kOverflow : 0;
}

WV_EXPORT int32_t ntype_is_float_overflow(double x)
{
    // A double rounds to a float beyond FLT_MAX (an infinity) from the
    // midpoint between FLT_MAX and 2^128 on; converting such a double is
    // undefined, so the bound is tested instead.
    constexpr double kToInf = 0x1.ffffffp127;
    // Any value strictly inside the bound rounds to a finite float.
    return x >= kToInf || x <= -kToInf ? kOverflow : 0;
}

WV_EXPORT int32_t ntype_oid_rowinfo_type_init(sess_ctx *ctx)
{
    ntype *t = global_ntype_objtab_tp;
    // A block already in place is reused and rewritten rather than allocated again.
    if (t == nullptr) {
        t = static_cast<ntype *>(mem_malloc_ex(ctx, 4 * sizeof(ntype), __FILE__, __LINE__));
        if (t == nullptr)
            return kOutOfMemory;
    }
    // Fields not set below stay zero.
    memset(t, 0, 4 * sizeof(ntype));
    t[0].type = NTYPE_VARBINARY;
    t[0].len = 16;
    t[1].type = NTYPE_VARBINARY;
    t[1].len = 1024;
    t[2].type = NTYPE_BLOB;
    t[2].len = 0x8000;
    t[3].type = NTYPE_ROWID;
    t[3].len = 12;
    global_ntype_objtab_tp = t;
    return 0;
}

WV_EXPORT void nytpe_oid_rowinfo_type_deinit(sess_ctx *ctx)
{
    ntype *t = global_ntype_objtab_tp;
    // The global is cleared before the block is released, so a later lookup returns null instead
    // of the released block.
    global_ntype_objtab_tp = nullptr;
    mem_free(ctx, t);
}

WV_EXPORT const ntype *ntype_get_oid_or_rowinfo_tp(uint16_t field, int32_t flag)
{
    const ntype *t = global_ntype_objtab_tp;
    if (t == nullptr)
        return nullptr;
    // ROWINFO gets the BLOB, OID the 1024-byte VARBINARY when flag is nonzero and the 16-byte one
    // otherwise, and every other field the ROWID.
    if (field == NTYPE_FLD_ROWINFO)
        return &t[2];
    if (field == NTYPE_FLD_OID)
        return flag != 0 ? &t[1] : &t[0];
    return &t[3];
}

} // extern "C"
