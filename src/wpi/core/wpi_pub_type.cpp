// The fixed tables between server types, SQL types and C types, the descriptor
// type fields of a server type, and the addressing of bound buffers.
#include <string.h>

#include "wpi/core/wpi_pub.h"
#include "wv/hash.h"
#include "wv/utl_str.h"
#include "wv/wv_codepage.h"

namespace
{

// Inclusive at both ends, so in(t, 3, 11) holds for 3 and for 11 as well as for the values
// between.
bool in(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

// The parts of an interval type's scale word.
int32_t qualifier(int32_t scale)
{
    // Bits 8 to 15 of the scale word. For scale 0x0962 this gives qualifier 9, and lead_prec and
    // frac_prec below give 6 and 2.
    return (scale >> 8) & 0xFF;
}
int32_t lead_prec(int32_t scale)
{
    // Only bits 4 to 7 hold it, so the scale word can carry a leading precision of at most 15.
    return (scale >> 4) & 0xF;
}
int32_t frac_prec(int32_t scale)
{
    // The low four bits. Zero is read by the size functions as no fraction part at all, with no
    // decimal point counted.
    return scale & 0xF;
}
// Fraction digits of the time and timestamp types: the low 12 bits (the bits
// above mark zone variants).
int32_t time_frac(int32_t scale)
{
    // For example, 0x1006 gives 6 fraction digits whatever the zone bits above hold.
    return scale & 0xFFF;
}

// Interval sub-code (1 YEAR ... 13 MINUTE TO SECOND) of a qualifier, 0 for none.
int32_t interval_code_of_qualifier(int32_t q)
{
    // Indexed by qualifier 0 to 12, so qualifier 1 gives code 7 and qualifier 9 gives code 12. A
    // qualifier outside that range returns 0 instead of reading past the table.
    static const int8_t kCode[13] = {1, 7, 2, 3, 8, 9, 10, 4, 11, 12, 5, 13, 6};
    return in(q, 0, 12) ? kCode[q] : 0;
}

bool code_has_seconds(int32_t code)
{
    // Through kCode these codes come from qualifiers 12, 6, 9 and 11, the same qualifiers that add
    // fraction digits in interval_column_size.
    return code == 6 || code == 10 || code == 12 || code == 13;
}

int64_t interval_column_size(int32_t scale)
{
    // The leading precision is added to fixed field widths. A fraction adds its digits plus one
    // for the point. Qualifier 9 with lead 2 and frac 3 gives 2 + 3 + 7 = 12; with frac 0 it gives
    // 2 + 6 = 8.
    int64_t l = lead_prec(scale);
    int64_t f = frac_prec(scale);
    switch (qualifier(scale)) {
    case 0:  // YEAR
    case 2:  // MONTH
    case 3:  // DAY
    case 7:  // HOUR
    case 10: // MINUTE
        return l;
    case 1: // YEAR TO MONTH
    case 4: // DAY TO HOUR
    case 8: // HOUR TO MINUTE
        return l + 3;
    case 5: // DAY TO MINUTE
        return l + 6;
    case 6: // DAY TO SECOND
        return f != 0 ? l + f + 10 : l + 9;
    case 9: // HOUR TO SECOND
        return f != 0 ? l + f + 7 : l + 6;
    case 11: // MINUTE TO SECOND
        return f != 0 ? l + f + 4 : l + 3;
    case 12: // SECOND
        return f != 0 ? l + f + 1 : l;
    default:
        // An unlisted qualifier gets 27, the same fallback the display size uses.
        return 27;
    }
}

int64_t interval_display_size(int32_t scale)
{
    // The display size depends on the qualifier alone; the precisions in the scale word do not
    // change it.
    switch (qualifier(scale)) {
    case 0:
    case 7:
        return 28;
    case 1:
        return 40;
    case 2:
        return 29;
    case 4:
    case 10:
        return 30;
    case 5:
        return 43;
    case 6:
        return 56;
    case 8:
        return 41;
    case 9:
        return 54;
    case 11:
        return 53;
    case 12:
        return 33;
    default:
        return 27;
    }
}

bool is_collection_class(const dtype_info *t)
{
    // type_desc is read as a class descriptor head. A null descriptor counts as not a collection,
    // and only kind 4 counts as one.
    const auto *head = static_cast<const wpi_cls_desc_head *>(t->type_desc);
    return head != nullptr && head->kind == 4;
}

template <typename T> T load(const void *p)
{
    // Copying through memcpy reads a value from a bound buffer of any alignment, which a pointer
    // cast would not allow.
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// ---- Predicates -----------------------------------------------------------

int32_t wpi_dtype_is_fix_len(int32_t t)
{
    // Nonzero for the listed server types. For example, 9 falls in 3..11 and is fixed, while 12
    // and 19 are not.
    return in(t, 3, 11) || in(t, 14, 16) || in(t, 20, 23) || in(t, 26, 28) || t == 54 || t == 120;
}

int32_t wpi_ctype_is_fix_len(int32_t c)
{
    // C-types 12 and 30 fall outside these ranges, which is why wpi_get_d2c_val_len handles those
    // two by server type.
    return in(c, 1, 11) || in(c, 13, 29) || in(c, 31, 34) || c == 999 || c == 1000 || c == 1002;
}

int32_t wpi_dtype_is_lob(int32_t t)
{
    return t == 12 || t == 19;
}

int32_t wpi_is_sensitive_dtype(int32_t t)
{
    // Types 0 to 2 are also the ones wpi_get_d2c_val_len maps to -1 unless the c-type is 12.
    return in(t, 0, 2);
}

int32_t wpi_is_type_unsigned(int32_t t)
{
    // The result is inverted: 0 inside 5..11 and 1 for every other value, non-numeric types
    // included.
    return in(t, 5, 11) ? 0 : 1;
}

int32_t wpi_is_valid_c_type(int32_t c)
{
    // Also inverted: 0 for these four codes and 1 for any other value, negative ones included.
    return (c == 999 || c == 1000 || c == 1001 || c == 1003) ? 0 : 1;
}

int32_t wpi_dtype_is_obj_low(int32_t t)
{
    return t == 117 || t == 119 || t == 121 || t == 122;
}

int32_t wpi_dtype_is_obj(const dtype_info *t)
{
    // Type 12 with scale 5 is the object-in-BLOB case that wpi_dtype_2_desc_type rewrites to 119.
    return (t->type == 12 && t->scale == 5) || wpi_dtype_is_obj_low(t->type);
}

int32_t wpi_ctype_is_obj(int32_t c)
{
    return in(c, 31, 34);
}

int32_t wpi_is_support_dtype(int32_t t, int32_t allow_boolean)
{
    // Type 13 counts only when allow_boolean is exactly 1; any other nonzero flag still rejects
    // it.
    if (t == 13) {
        return allow_boolean == 1;
    }
    return in(t, 0, 3) || in(t, 5, 12) || in(t, 14, 23) || in(t, 26, 28) || t == 54 || t == 117 ||
           in(t, 119, 122);
}

int32_t wpi_is_need_data_len(int64_t len)
{
    // True for -2 and for any value at or below -100. So -100 and -150 qualify, while -99 and -1
    // do not.
    return len == -2 || len <= -100;
}

int32_t wpi_is_valid_datetime_interval_sub_type(int32_t verbose, int32_t code)
{
    // Verbose 50 admits codes 1 to 3 and verbose 51 admits 1 to 13, the pairs that
    // wpi_dtype_2_desc_type writes.
    return (verbose == 50 && in(code, 1, 3)) || (verbose == 51 && in(code, 1, 13));
}

// ---- Mappings -------------------------------------------------------------

int32_t wpi_get_client_dtype(int32_t t)
{
    // Types without a case pass through unchanged.
    switch (t) {
    case 26:
        return 16;
    case 27:
        return 23;
    case 117:
        return 26;
    case 119:
        return 24;
    case 121:
        return 25;
    case 122:
        return 27;
    default:
        return t;
    }
}

int32_t wpi_ctype_dtype_mapping(int32_t c)
{
    // Indexed by c-type. Entries 17 to 29 are zero because that range is mapped arithmetically
    // before the lookup.
    static const int8_t kSql[35] = {
        2,  6,  6,  7,  7,  10, 11, 3, 5, 5, 8, 8, 17, 14, 15, 16, 9, // 0-16
        0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,                 // 17-29 below
        54, 24, 25, 26, 27,                                           // 30-34
    };
    if (in(c, 17, 29)) {
        // So 17 gives 100 and 29 gives 112, the range that wpi_dtype_ctype_mapping maps back with
        // 17 + (t - 100).
        return 100 + (c - 17);
    }
    if (in(c, 0, 34)) {
        return kSql[c];
    }
    // Outside 0..34 only 1002 has its own result. Every other code, negative ones included, yields
    // 54.
    return c == 1002 ? 1000 : 54;
}

int32_t wpi_dtype_ctype_mapping(int32_t t, int32_t scale_word)
{
    // This is not the inverse of the table above. C-types 1 and 2 both map to type 6, but 6 maps
    // back only to 1.
    switch (t) {
    case 3:
        return 7;
    case 5:
        return 8;
    case 6:
        return 1;
    case 7:
        return 3;
    case 8:
        return 10;
    case 9:
        return 16;
    case 10:
        return 5;
    case 11:
        return 6;
    case 12:
    case 17:
    case 18:
        return 12;
    case 14:
        return 13;
    case 15:
        return 14;
    case 16:
        return 15;
    case 20:
    case 21: {
        // Qualifier 9 gives code 12 and c-type 28. A qualifier without a code gives 0.
        int32_t code = interval_code_of_qualifier(qualifier(scale_word));
        return code == 0 ? 0 : 16 + code;
    }
    case 24:
        return 31;
    case 25:
        return 32;
    case 26:
        return 33;
    case 27:
        return 34;
    case 1000:
        return 1002;
    default:
        // Types 100 to 112 map onto c-types 17 to 29, and everything else unlisted gives 0.
        return in(t, 100, 112) ? 17 + (t - 100) : 0;
    }
}

int32_t wpi_get_interval_code_from_dtype(int32_t t)
{
    // Types 14, 15 and 16 give 1, 2 and 3; types 100 to 112 give 1 to 13. The c-type version below
    // shifts 13..15 and 17..29 the same way.
    if (in(t, 14, 16)) {
        return t - 13;
    }
    return in(t, 100, 112) ? t - 99 : 0;
}

int32_t wpi_get_interval_code_from_ctype(int32_t c)
{
    if (in(c, 13, 15)) {
        return c - 12;
    }
    return in(c, 17, 29) ? c - 16 : 0;
}

int32_t wpi_datetime_interval_2_concise_type(int32_t desc_kind, int32_t verbose, int32_t code)
{
    // For desc_kind 3 to 5 the result follows the c-type numbering (13..15, 17..29), otherwise the
    // server-type numbering (14..16, 100..112). For example, verbose 51 with code 12 gives 28 or
    // 111.
    bool app = in(desc_kind, 3, 5);
    if (verbose == 50 && in(code, 1, 3)) {
        return app ? 12 + code : 13 + code;
    }
    if (verbose == 51 && in(code, 1, 13)) {
        return app ? 16 + code : 99 + code;
    }
    return 0;
}

int32_t wpi_dtype_search_type(int32_t t)
{
    // Four classes: 0 for type 12, 1 for type 19, 2 for the listed types, and 3 for everything
    // else, including types 0 to 2 and 4.
    if (t == 12) {
        return 0;
    }
    if (t == 19) {
        return 1;
    }
    if (t == 3 || in(t, 5, 11) || in(t, 14, 18) || in(t, 20, 23) || in(t, 26, 28)) {
        return 2;
    }
    return 3;
}

// ---- Sizes ----------------------------------------------------------------

int32_t wpi_get_fix_ctype_len(int32_t c)
{
    // Byte widths of the fixed c-types. All of 17 to 29 take 28 bytes, and any unlisted code gives
    // 0.
    switch (c) {
    case 1:
    case 2:
        return 2;
    case 3:
    case 4:
    case 5:
        return 4;
    case 6:
    case 10:
    case 11:
        return 8;
    case 7:
    case 8:
    case 9:
        return 1;
    case 13:
    case 14:
        return 6;
    case 15:
        return 16;
    case 16:
        return 19;
    case 31:
    case 32:
    case 33:
    case 34:
    case 999:
    case 1000:
    case 1002:
        return 8;
    default:
        return in(c, 17, 29) ? 28 : 0;
    }
}

int64_t wpi_get_d2c_val_len(int32_t ctype, int32_t t, int64_t len)
{
    // For fixed-length c-types the answer comes from the c-type alone; t and len are ignored.
    if (wpi_ctype_is_fix_len(ctype)) {
        return wpi_get_fix_ctype_len(ctype);
    }
    // Only c-types 30 and 12 go on to depend on the server type. Every other variable c-type gives
    // -1.
    if (ctype != 30 && ctype != 12) {
        return -1;
    }
    switch (t) {
    case 3:
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
    case 10:
        return 4;
    case 8:
    case 11:
        return 8;
    case 9:
        return 19;
    case 14:
    case 15:
        return 6;
    case 16:
    case 26:
        return 16;
    case 20:
    case 21:
        return 28;
    case 28:
        return 12;
    case 12:
    case 17:
    case 18:
        return len;
    case 0:
    case 1:
    case 2:
    case 19:
        // For these types only c-type 12 takes the given length; c-type 30 gets -1.
        return ctype == 12 ? len : -1;
    default:
        return -1;
    }
}

int64_t wpi_get_column_size_by_dtype(const dtype_info *t)
{
    // f is computed for every type but used only by types 15, 16 and 26.
    int32_t f = time_frac(t->scale);
    switch (t->type) {
    case 3:
        return 1;
    case 5:
        return 3;
    case 6:
        return 5;
    case 7:
    case 14:
        return 10;
    case 8:
        return 19;
    case 10:
        return 14;
    case 11:
        return 53;
    case 15:
        // Fraction digits add a point plus the digits. f = 3 gives 12, while f = 0 gives 8.
        return f != 0 ? 9 + f : 8;
    case 16:
    case 26:
        return f != 0 ? 20 + f : 19;
    case 22:
        return 27;
    case 23:
    case 27:
        return 36;
    case 28:
        return 12;
    case 20:
    case 21:
        return interval_column_size(t->scale);
    default:
        // Unlisted types report their declared length.
        return t->length;
    }
}

int64_t wpi_get_column_display_size_by_dtype(const dtype_info *t, int32_t dec2doub)
{
    int32_t f = time_frac(t->scale);
    switch (t->type) {
    case 3:
        return 1;
    case 5:
        return 4;
    case 6:
        return 6;
    case 7:
        return 11;
    case 8:
        return 20;
    case 9:
        // Scale 129 is tested first, so it wins over the length. Length 0 with scale 0 then
        // depends on dec2doub; otherwise the size is length + 2, so length 10 gives 12.
        if (t->scale == 129) {
            return 42;
        }
        if (t->length == 0 && t->scale == 0) {
            return dec2doub == 1 ? 54 : 42;
        }
        return int64_t(t->length) + 2;
    case 10:
    case 11:
        return 54;
    case 14:
        return 10;
    case 15:
        return f != 0 ? 9 + f : 8;
    case 16:
    case 26:
        return f != 0 ? 20 + f : 19;
    case 17:
    case 18:
        // Two characters for each byte of the declared length.
        return 2 * int64_t(t->length);
    case 20:
    case 21:
        return interval_display_size(t->scale);
    case 22:
        return 27;
    case 23:
    case 27:
        return 36;
    case 28:
        return 18;
    default:
        return t->length;
    }
}

void wpi_dtype_2_desc_type(const dtype_info *t, desc_type *d, int32_t dec2doub,
                           int32_t varchar_limit)
{
    int32_t len = t->length;
    int32_t scale = t->scale;
    // Concise starts at 2, and octet starts at the declared length. Only some cases overwrite
    // octet, so the others report the raw length there.
    int32_t concise = 2;
    int64_t prec = 0;
    int64_t length = 0;
    int64_t octet = len;
    int32_t out_scale = 0;
    int16_t verbose = 0; // 0: the same as the concise type
    int16_t code = 0;
    int32_t iv_prec = 0;
    int32_t type = t->type;
    // The rewrite comes before the switch, so this value is handled by case 119 and its collection
    // test.
    if (type == 12 && scale == 5) {
        type = 119; // an object held in a BLOB
    }
    switch (type) {
    case 0:
    case 1:
        concise = 1;
        prec = length = len;
        break;
    case 2:
        if (scale == 8) {
            concise = 1;
        } else if (len == 512 && scale == 6) {
            concise = 1000; // BFILE
        } else {
            concise = 2;
            // The length is cut only for scale 0 or 9, when a limit is set (-1 means none) and is
            // below the length. Length 8000 with limit 4000 gives 4000 for precision, length and
            // octet.
            if ((scale == 0 || scale == 9) && varchar_limit != -1 && varchar_limit < len) {
                len = varchar_limit;
            }
        }
        prec = length = octet = len;
        break;
    case 3:
        concise = 3;
        prec = length = octet = 1;
        break;
    case 5:
        concise = 5;
        prec = length = 3;
        break;
    case 6:
        concise = 6;
        prec = length = 5;
        break;
    case 7:
        concise = 7;
        prec = length = 10;
        break;
    case 8:
        concise = 8;
        prec = length = 19;
        break;
    case 9:
        // With dec2doub 1 this gives concise 11, precision 53 and octet 8; otherwise concise 9,
        // precision 0 and octet 42. Those octets match the display sizes above.
        if (len == 0 && scale == 0) {
            bool dbl = dec2doub == 1;
            concise = dbl ? 11 : 9;
            prec = length = dbl ? 53 : 0;
            octet = dbl ? 8 : 42;
        } else {
            concise = 9;
            prec = length = len;
            out_scale = scale;
            octet = scale == 129 ? 42 : int64_t(len) + 2;
        }
        break;
    case 10:
        concise = 10;
        prec = length = 24;
        break;
    case 11:
        concise = 11;
        prec = length = 53;
        break;
    case 12:
        concise = 12;
        prec = length = len;
        break;
    case 13:
        concise = 13;
        prec = length = 10;
        break;
    case 14:
    case 15:
    case 16:
    case 26: {
        // Type 26 is reported as 16. The code is concise - 13, so 14, 15 and 16 give 1, 2 and 3
        // under verbose 50.
        concise = type == 26 ? 16 : type;
        verbose = 50;
        code = static_cast<int16_t>(concise - 13);
        // Type 14 has no fraction. The length comes from the column size, so type 15 with 3
        // fraction digits gets 12.
        int32_t f = type == 14 ? 0 : time_frac(scale);
        prec = out_scale = f;
        length = wpi_get_column_size_by_dtype(t);
        break;
    }
    case 17:
    case 18:
    case 19:
    case 28:
        concise = type;
        prec = length = len;
        break;
    case 20:
    case 21:
        code = static_cast<int16_t>(interval_code_of_qualifier(qualifier(scale)));
        // A qualifier without a code falls back to the default's concise 2 and size 8188. Verbose
        // stays 0 in that case.
        if (code == 0) {
            concise = 2;
            prec = length = octet = 8188;
            break;
        }
        // Scale 0x0962 gives code 12, concise 111 and interval precision 6. Precision and scale
        // are both 2, and the length is 6 + 2 + 7 = 15.
        concise = 99 + code;
        verbose = 51;
        iv_prec = lead_prec(scale);
        prec = out_scale = code_has_seconds(code) ? frac_prec(scale) : 0;
        length = wpi_get_column_size_by_dtype(t);
        break;
    case 22:
    case 23:
    case 27:
        // Types 23 and 27 both report concise 23.
        concise = type == 22 ? 22 : 23;
        prec = out_scale = time_frac(scale);
        length = wpi_get_column_size_by_dtype(t);
        break;
    case 119:
        concise = is_collection_class(t) ? 26 : 24;
        prec = length = len;
        break;
    case 117:
        concise = 26;
        prec = length = len;
        break;
    case 120:
        concise = 119;
        prec = length = len;
        break;
    case 121:
        concise = 25;
        prec = length = len;
        break;
    case 122:
        concise = 27;
        prec = length = len;
        break;
    default:
        concise = 2;
        prec = length = octet = 8188;
        break;
    }
    d->concise_type = static_cast<int16_t>(concise);
    // A verbose value of 0 makes type repeat the concise type.
    d->type = verbose != 0 ? verbose : static_cast<int16_t>(concise);
    // The field has 16 bits: a longer length (INT_MAX of BLOB and TEXT) reads
    // as the widest value it holds, not as a negative one.
    d->precision = static_cast<int16_t>(prec > INT16_MAX ? INT16_MAX : prec);
    d->scale = static_cast<int16_t>(out_scale);
    d->datetime_interval_code = code;
    // Length and octet length are 64-bit fields and take the value without clamping.
    d->length = length;
    d->octet_length = octet;
    // This is nonzero only for an interval with a known qualifier.
    d->datetime_interval_precision = iv_prec;
}

// ---- Bound buffers --------------------------------------------------------

int64_t wpi_ad_data_own_len(const ad_rec *rec, const void *data)
{
    // The length is measured from the bound data itself, and null data gives 0.
    const char *p = static_cast<const char *>(data);
    if (p == nullptr) {
        return 0;
    }
    if (rec->dtype.concise_type == 0) {
        // Concise type 0 is measured by wv_mb_len, with its flag set when text_code is PG_UTF16.
        // Type 12 uses strlen, so it stops at the first zero byte; any other type gives 0.
        return wv_mb_len(p, rec->text_code == PG_UTF16 ? 1 : 0);
    }
    if (rec->dtype.concise_type == 12) {
        return static_cast<int64_t>(strlen(p));
    }
    return 0;
}

void wpi_set_ind_oct_len(int64_t len, int64_t value, int64_t *ind, int64_t *oct_len,
                         int64_t *second_len)
{
    // An offset of 0 writes the first element of each array.
    wpi_set_ind_oct_len_ex(len, value, ind, oct_len, second_len, 0);
}

void wpi_set_ind_oct_len_ex(int64_t len, int64_t value, int64_t *ind, int64_t *oct_len,
                            int64_t *second_len, int64_t n)
{
    // The arrays are compared before the n offset is applied, so equal bases stay recognised. When
    // they are shared, the one slot takes len directly, -1 included.
    bool same = ind == oct_len;
    ind = ind != nullptr ? ind + n : nullptr;
    oct_len = oct_len != nullptr ? oct_len + n : nullptr;
    second_len = second_len != nullptr ? second_len + n : nullptr;
    if (!same) {
        // A len of -1 sets the indicator to -1 and leaves oct_len untouched. Any other len stores
        // 0 and len.
        if (len == -1) {
            if (ind != nullptr) {
                *ind = -1;
            }
        } else {
            if (ind != nullptr) {
                *ind = 0;
            }
            if (oct_len != nullptr) {
                *oct_len = len;
            }
        }
    } else if (ind != nullptr) {
        *ind = len;
    }
    // second_len takes value whatever len was.
    if (second_len != nullptr) {
        *second_len = value;
    }
}

uint32_t wpi_get_param_val_fold(int32_t ctype, const void *value, int64_t len)
{
    // A length of -1 or a null value folds to 0 for every c-type.
    if (len == -1 || value == nullptr) {
        return 0;
    }
    const auto *b = static_cast<const uint8_t *>(value);
    switch (ctype) {
    case 0:
    case 12:
        // A WPI_NTS length is measured with strlen. An empty or negative length folds to 0.
        if (len == WPI_NTS) {
            len = static_cast<int64_t>(strlen(static_cast<const char *>(value)));
        }
        return len <= 0 ? 0 : hash_get_fold_ex(value, static_cast<uint32_t>(len));
    case 1:
        // The value is sign-extended, so -1 folds to 0xFFFFFFFF, just as a 32-bit -1 would.
        return static_cast<uint32_t>(static_cast<int32_t>(load<int16_t>(b)));
    case 2:
        return load<uint16_t>(b);
    case 3:
    case 4:
    case 5:
        return load<uint32_t>(b);
    case 6:
    case 10:
    case 11: {
        uint64_t v = load<uint64_t>(b);
        // The two halves are summed with wraparound, so 0x0000000100000002 folds to 3.
        return static_cast<uint32_t>(v) + static_cast<uint32_t>(v >> 32);
    }
    case 7:
        // Any nonzero byte folds to 1.
        return b[0] != 0 ? 1 : 0;
    case 8:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[0])));
    case 9:
        return b[0];
    case 13: {
        auto d = load<wpi_date_struct>(b);
        // The fields are OR-ed, so month 1 with day 2 and month 2 with day 1 fold alike.
        return uint16_t(d.year) | d.month | d.day;
    }
    case 14: {
        auto t = load<wpi_time_struct>(b);
        return uint32_t(t.hour) | t.minute | t.second;
    }
    case 15: {
        auto s = load<wpi_timestamp_struct>(b);
        return uint16_t(s.year) | s.month | s.day | s.hour | s.minute | s.second;
    }
    case 16:
        // Only the first four bytes of val count; the other fields of the struct do not change the
        // fold.
        return load<uint32_t>(b + offsetof(wpi_numeric_struct, val));
    default:
        break;
    }
    // C-types 17 to 29 are read as an interval struct; any other unlisted code folds to 0.
    if (!in(ctype, 17, 29)) {
        return 0;
    }
    auto iv = load<wpi_interval_struct>(b);
    // The sign is added to the OR of the code's fields. Code 29 takes the default branch, minute
    // OR second.
    uint32_t sign = static_cast<uint32_t>(iv.interval_sign);
    const wpi_year_month_struct &ym = iv.intval.year_month;
    const wpi_day_second_struct &ds = iv.intval.day_second;
    switch (ctype) {
    case 17:
        return sign + ym.year;
    case 18:
        return sign + ym.month;
    case 19:
        return sign + ds.day;
    case 20:
        return sign + ds.hour;
    case 21:
        return sign + ds.minute;
    case 22:
        return sign + ds.second;
    case 23:
        return sign + (ym.year | ym.month);
    case 24:
        return sign + (ds.day | ds.hour);
    case 25:
        return sign + (ds.day | ds.hour | ds.minute);
    case 26:
        return sign + (ds.day | ds.hour | ds.minute | ds.second);
    case 27:
        return sign + (ds.hour | ds.minute);
    case 28:
        return sign + (ds.hour | ds.minute | ds.second);
    default:
        return sign + (ds.minute | ds.second);
    }
}
