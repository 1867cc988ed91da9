// Shared helpers of the call interface: bounded and character-aware copies,
// code-page conversion modes, the decimal text of numeric structures,
// hexadecimal and interval texts, trimming; and the fixed tables between
// server types, SQL types and C types with the addressing of bound buffers.
// All are plain functions without state; they return internal result codes
// (70000 success, 70004 cut, negative errors) or plain values and never record
// diagnostics themselves.
#pragma once

#include <stdint.h>

#include "wpi/core/conn.h"
#include "wv/wpi_ctype.h"
#include "wv/wv_base.h"

WV_BEGIN_DECLS

#define WPI_NTS (-3)

// The application structures are those of the exported wv/wpi_ctype.h.

// ---- Copies and counts --------------------------------------------------

int64_t wpi_strcpy_n_chars(char *dst, int64_t dst_size, const char *src, int64_t src_len,
                           int64_t max_chars, int32_t code_page, int32_t terminate, int32_t *result,
                           const char **next_src, int64_t *chars_copied);
int32_t wpi_cacl_chars(const char *text, int64_t len, int32_t code_page, int64_t *chars,
                       int64_t *bytes);
int32_t wpi_locate_pos(const char *data, int64_t len, int64_t position, int32_t code_page,
                       const char **found, int32_t *result);
// The connection form takes the connection's local code page.
void wpi_lower_case_cp(int32_t code_page, char *text);

// ---- Code-page conversion modes -----------------------------------------

int32_t wpi_get_cnvt_mode(int32_t from, int32_t to);
// code_pages[0] local, code_pages[1] server; direction 1 local to server.
int32_t wpi_need_cnvt(const int32_t code_pages[2], int32_t direction);

// ---- Numbers ------------------------------------------------------------

// Longest text of a numeric structure: sign, 38 digits, point, a leading "0."
// and the terminator.
#define WPI_NUMERIC_TEXT_SIZE 42

int32_t wpi_numeric_to_string(wpi_numeric_struct *numeric, char *text);
int32_t wpi_string_to_numeric(const char *text, int64_t len, wpi_numeric_struct *numeric);
int32_t wpi_is_valid_num_str(const char *text, int64_t len);
int32_t wpi_is_char_digit(char c);
int32_t wpi_has_dec_fraction(const char *text, int64_t len);
// output needs 66 bytes for base 2 with a sign.
void wpi_xtoa(uint64_t value, char *output, uint32_t base, int32_t negative);
int64_t wpi_get_intv_max_lead(int32_t precision);
int64_t wpi_get_intv_min_lead(int32_t precision);
uint32_t wpi_trunc_msec(uint32_t fraction, int32_t digits);

// Floating-point text by the float-to-text mode: 0 classic (15 significant
// digits, 8 for floats), 1 exponent form, any other the shortest text that
// reads back. At most size - 1 bytes and a terminator are written; the text
// length is returned. NaN and the infinities read Nan, Inf and -Inf.
int32_t wpi_double_to_char(int32_t mode, char *output, int64_t size, char decimal_char,
                           double value);
int32_t wpi_float_to_char(int32_t mode, char *output, int64_t size, char decimal_char, float value);

// ---- Texts --------------------------------------------------------------

int32_t wpi_binary_to_char(const uint8_t *bytes, int64_t len, char *output, int64_t size,
                           int32_t terminate, int64_t *written);
int32_t wpi_char_to_binary(const char *text, int64_t len, uint8_t *output, int64_t size,
                           int64_t *written);
// output needs WPI_INTERVAL_TEXT_SIZE bytes.
#define WPI_INTERVAL_TEXT_SIZE 96
int32_t wpi_cinterval_to_char(const wpi_interval_struct *interval, char *output);
void wpi_fill_space(char *buffer, int64_t len, int64_t width);
void wpi_ltrim(char *text, int64_t len);
int32_t wpi_trim(const char *text, int64_t len, char *output, int64_t size, int64_t *trimmed_len);
int32_t wpi_is_str_empty(const char *text, int64_t len);

// ---- Type records -------------------------------------------------------

// The head of a class type's description block that the type tables read.
typedef struct wpi_cls_desc_head {
    char name[129];
    int32_t schema_id;
    int32_t kind; // 4: a collection
} wpi_cls_desc_head;

// The type of a column, a parameter or an object field.
typedef struct dtype_info {
    int32_t type;
    int32_t length;  // length or precision
    int32_t scale;   // scale word
    void *type_desc; // object type description, or null
    int32_t char_length;
} dtype_info;

// The type fields of a descriptor record.
typedef struct desc_type {
    int16_t type;         // verbose type
    int16_t concise_type; // SQL type in implementation records, C type in application ones
    int16_t precision;
    int16_t scale;
    int16_t datetime_interval_code;
    int64_t length;
    int64_t octet_length; // in application records the element length
    int32_t datetime_interval_precision;
} desc_type;

// One application buffer: a record of an application row or parameter
// descriptor, or of an explicit descriptor.
#define WPI_AD_FMT_SIZE 76
typedef struct ad_rec {
    uint8_t bound; // 1 once a field was set or the record bound
    // The record's own datetime formats (text and compiled form); the second
    // is the one of field 10010.
    char fmt[WPI_AD_FMT_SIZE];
    wpi_dtfmt fmt_c;
    char fmt2[WPI_AD_FMT_SIZE];
    wpi_dtfmt fmt2_c;
    void *data_ptr;
    int64_t *ind_ptr;
    int64_t *oct_len_ptr;
    int64_t *ret_len_ptr; // the second length: bytes placed by a fetch
    desc_type dtype;
    zone_info zone;    // conversion context, from the descriptor's connection
    int32_t text_code; // code page of the buffer's text
    void *obj_desc;    // object descriptor handle of an object-typed buffer
    uint64_t spare;
} ad_rec;

// ---- Type predicates ----------------------------------------------------

int32_t wpi_dtype_is_fix_len(int32_t type);
int32_t wpi_ctype_is_fix_len(int32_t ctype);
int32_t wpi_dtype_is_lob(int32_t type);
int32_t wpi_is_sensitive_dtype(int32_t type);
int32_t wpi_is_type_unsigned(int32_t type);
int32_t wpi_is_valid_c_type(int32_t ctype);
int32_t wpi_dtype_is_obj_low(int32_t type);
int32_t wpi_dtype_is_obj(const dtype_info *type);
int32_t wpi_ctype_is_obj(int32_t ctype);
int32_t wpi_is_support_dtype(int32_t type, int32_t allow_boolean);
int32_t wpi_is_need_data_len(int64_t len);
int32_t wpi_is_valid_datetime_interval_sub_type(int32_t verbose, int32_t code);

// ---- Type mappings ------------------------------------------------------

int32_t wpi_get_client_dtype(int32_t type);
int32_t wpi_ctype_dtype_mapping(int32_t ctype);
int32_t wpi_dtype_ctype_mapping(int32_t type, int32_t scale_word);
int32_t wpi_get_interval_code_from_dtype(int32_t type);
int32_t wpi_get_interval_code_from_ctype(int32_t ctype);
int32_t wpi_datetime_interval_2_concise_type(int32_t desc_kind, int32_t verbose, int32_t code);
int32_t wpi_dtype_search_type(int32_t type);

// ---- Sizes --------------------------------------------------------------

int32_t wpi_get_fix_ctype_len(int32_t ctype);
int64_t wpi_get_d2c_val_len(int32_t ctype, int32_t type, int64_t len);
int64_t wpi_get_column_size_by_dtype(const dtype_info *type);
int64_t wpi_get_column_display_size_by_dtype(const dtype_info *type, int32_t dec2doub);
void wpi_dtype_2_desc_type(const dtype_info *type, desc_type *fields, int32_t dec2doub,
                           int32_t varchar_limit);

// ---- Bound buffers ------------------------------------------------------

// The length of a bound value that has no length element: a character text
// measures itself (16-bit units in UTF-16), a binary value runs to its first
// zero byte, any other C type is 0; a null address is 0.
int64_t wpi_ad_data_own_len(const ad_rec *rec, const void *data);
void wpi_set_ind_oct_len(int64_t len, int64_t value, int64_t *ind, int64_t *oct_len,
                         int64_t *second_len);
void wpi_set_ind_oct_len_ex(int64_t len, int64_t value, int64_t *ind, int64_t *oct_len,
                            int64_t *second_len, int64_t n);
uint32_t wpi_get_param_val_fold(int32_t ctype, const void *value, int64_t len);

WV_END_DECLS

// The bounded byte copies sit on the path of every value and every text
// attribute; they are inline so that a call costs no more than the memcpy it
// wraps.
#include <string.h>

// wpi_strcpy_n without the limit: with terminate 1 min(length, size - 1) bytes
// and a terminator (70004 when the length is not below the size), else
// min(length, size) bytes (70004 when cut). A null source copies nothing; a
// non-empty source with no room reports 70004. Returns the bytes copied.
inline int64_t wpi_strcpy_n_bytes(char *dst, int64_t dst_size, const char *src, int64_t src_len,
                                  int32_t terminate, int32_t *result)
{
    int32_t rc = 70000;
    int64_t n = 0;
    if (src != nullptr) {
        int64_t len =
            src_len == WPI_NTS ? static_cast<int64_t>(strlen(src)) : (src_len < 0 ? 0 : src_len);
        if (dst_size <= 0) {
            rc = len > 0 ? 70004 : 70000;
        } else {
            int64_t room = terminate == 1 ? dst_size - 1 : dst_size;
            n = len;
            if (__builtin_expect(len > room, 0)) {
                n = room;
                rc = 70004;
            }
            memcpy(dst, src, static_cast<size_t>(n));
            if (terminate == 1) {
                dst[n] = '\0';
            }
        }
    }
    if (result != nullptr) {
        *result = rc;
    }
    return n;
}

// Bounded byte copy: a limit other than 0 lowers a destination size that is at
// least the limit to the limit.
inline int64_t wpi_strcpy_n(char *dst, int64_t dst_size, const char *src, int64_t src_len,
                            int64_t limit, int32_t terminate, int32_t *result)
{
    if (limit != 0 && dst_size >= limit) {
        dst_size = limit;
    }
    return wpi_strcpy_n_bytes(dst, dst_size, src, src_len, terminate, result);
}

// Row n (from 0) of an application's bound buffers: the data lies at
// bind_offset + data pointer + n x (bind_type, or the element length when
// bind_type is 0); the indicator, octet-length and second-length elements at
// bind_offset + their pointer + n x (ind_bind_type, which 0 makes bind_type,
// or 8 when that is 0 too). Null pointers stay null. Inline: the fetch and
// bind loops address every row through it.
inline void wpi_get_nth_row_ad_data_ptr(const ad_rec *rec, int64_t bind_type, int64_t ind_bind_type,
                                        int64_t row, int64_t bind_offset, void **data,
                                        int64_t *element_len, int64_t **ind, int64_t **oct_len,
                                        int64_t **second_len)
{
    if (ind_bind_type == 0) {
        ind_bind_type = bind_type;
    }
    int64_t stride = bind_type != 0 ? bind_type : rec->dtype.octet_length;
    int64_t ind_stride = ind_bind_type != 0 ? ind_bind_type : int64_t(sizeof(int64_t));
    auto at = [bind_offset, row](void *base, int64_t step) -> char * {
        return base == nullptr ? nullptr : static_cast<char *>(base) + bind_offset + row * step;
    };
    if (data != nullptr) {
        *data = at(rec->data_ptr, stride);
    }
    if (element_len != nullptr) {
        *element_len = rec->dtype.octet_length;
    }
    if (ind != nullptr) {
        *ind = reinterpret_cast<int64_t *>(at(rec->ind_ptr, ind_stride));
    }
    if (oct_len != nullptr) {
        *oct_len = reinterpret_cast<int64_t *>(at(rec->oct_len_ptr, ind_stride));
    }
    if (second_len != nullptr) {
        *second_len = reinterpret_cast<int64_t *>(at(rec->ret_len_ptr, ind_stride));
    }
}

// The data address and length of row n: an indicator of -1 reads -1 (null);
// else the octet-length element (the one element when both pointers are the
// same); without a length element the data measures itself. Returns the
// length.
inline int64_t wpi_get_nth_row_ad_data(const ad_rec *rec, int64_t bind_type, int64_t ind_bind_type,
                                       int64_t row, int64_t bind_offset, void **data, int64_t *len)
{
    if (ind_bind_type == 0) {
        ind_bind_type = bind_type;
    }
    int64_t stride = bind_type != 0 ? bind_type : rec->dtype.octet_length;
    int64_t elem = bind_offset + row * (ind_bind_type != 0 ? ind_bind_type : int64_t(8));
    char *d = rec->data_ptr == nullptr
                  ? nullptr
                  : static_cast<char *>(rec->data_ptr) + bind_offset + row * stride;
    const char *ind = reinterpret_cast<const char *>(rec->ind_ptr);
    const char *oct = reinterpret_cast<const char *>(rec->oct_len_ptr);
    int64_t n;
    if (ind != nullptr && (memcpy(&n, ind + elem, sizeof n), ind == oct || n == -1)) {
        // The indicator's value: a null mark, or the length when the two
        // pointers are one.
    } else if (oct != nullptr && oct != ind) {
        memcpy(&n, oct + elem, sizeof n);
    } else {
        n = wpi_ad_data_own_len(rec, d);
    }
    if (data != nullptr) {
        *data = d;
    }
    if (len != nullptr) {
        *len = n;
    }
    return n;
}
