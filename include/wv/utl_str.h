/*
 * Text helpers shared by the runtime, the call interface and the server-side
 * modules: case folding and comparison of byte and 16-bit wide texts,
 * trimming, quote doubling, bounded formatting, fixed-width integers,
 * hexadecimal dumps, list formatters and comma-list parsers.
 *
 * Every routine works in the caller's buffers and none reports through the
 * error stack. A "wide" text is a sequence of 16-bit units ending with a
 * 16-bit zero; its lengths are in bytes. Blanks are ' ' unless a routine says
 * it also skips tab, CR and LF.
 */
#ifndef WV_UTL_STR_H
#define WV_UTL_STR_H

#include <stdarg.h>

#include "wv_base.h"

WV_BEGIN_DECLS

/* Bytes of one entry of the name arrays read and written by the list routines. */
#define UTL_NAME_ENTRY_SIZE 129

/* Case and comparison */
WV_EXPORT uint8_t wvupper(uint8_t c);
WV_EXPORT char *wv_strupr(char *text);
WV_EXPORT int32_t wv_strncmp_ncs(const char *a, const char *b, uint32_t n);
WV_EXPORT uint32_t wv_mb_len(const char *text, int32_t wide);
WV_EXPORT int32_t wv_mb_stricmp(const char *a, const char *b, int32_t wide);
WV_EXPORT int32_t wv_mb_strnicmp(const char *a, const char *b, uint32_t n, int32_t wide);
WV_EXPORT int32_t wv_mb_strcmp(const char *a, const char *b, int32_t wide);
WV_EXPORT void wv_mb_set_end(char *buf, uint32_t len, int32_t wide);
WV_EXPORT char *wv_mb_strcpy(char *dst, const char *src, int32_t wide);
WV_EXPORT int32_t utl_check_string_suffix(const char *text, const char *suffix);
WV_EXPORT uint32_t utl_get_chr_count(const char *text, uint32_t len, char c);

/* Character classes: 1 or 0; an empty text gives 1, null gives 0. */
WV_EXPORT int32_t utl_str_is_digit(const char *text, uint32_t n);
WV_EXPORT int32_t utl_str_is_digit_ex(const char *text);
WV_EXPORT int32_t utl_str_is_digit_include(const char *text);
WV_EXPORT int32_t utl_str_is_digit_include_and_sign(const char *text);

/* Trimming */
WV_EXPORT char *utl_trim_space_left(char *text, uint32_t len);
WV_EXPORT char *utl_trim_space_left_2(char *text);
WV_EXPORT void utl_trim_space_right(char *begin, char *last);
WV_EXPORT void utl_trim_lr_space(char **text);
WV_EXPORT void utl_trunc_str(const char *text, char *out, uint32_t *len_out);
WV_EXPORT void utl_trunc_str_ex(const char *text, char *out, uint32_t n, uint32_t *len_out);
WV_EXPORT char *utl_process_space(char *text);
WV_EXPORT int32_t utl_check_line_break(const char *text, uint32_t len);

/* Quote doubling and escaping */
WV_EXPORT uint32_t dup_chr(const char *src, char *out, char c);
WV_EXPORT uint32_t dup_chr2(const char *src, char *out, uint32_t ignored, char c);
WV_EXPORT uint32_t dup_chr_ex(const char *src, char *out, uint32_t ignored, char c, char esc);
WV_EXPORT uint32_t dup_chr_with_length(const char *src, uint32_t len, char *out, uint32_t ignored,
                                       char c);
WV_EXPORT void utl_process_string_using_quote(char *text, char q);
WV_EXPORT void utl_process_string_with_single_quotes(char *text);
WV_EXPORT void utl_process_string_with_double_quotes(char *text);

/* Number and byte formatting */
WV_EXPORT int32_t str_from_int(int32_t value, int32_t room, char *out, uint32_t *len_out);
WV_EXPORT void wv_itoa_with_len(char *out, int32_t value, uint32_t width);
WV_EXPORT void utl_bin_to_char(const uint8_t *bytes, uint32_t n, char *out);
WV_EXPORT void utl_do_nbytes_xor(const uint8_t *a, const uint8_t *b, uint8_t n, uint8_t *out);
WV_EXPORT uint32_t utl_format_seconds(uint32_t seconds, char *out);
WV_EXPORT char *wv_local_time_str(char *out);
WV_EXPORT int32_t wv_snprintf(char *buf, uint32_t size, const char *format, ...) WV_PRINTF(3, 4);
WV_EXPORT int32_t wv_vsnprintf(char *buf, uint32_t size, const char *format, va_list args)
    WV_PRINTF(3, 0);
WV_EXPORT const char *utl_strerror(int32_t errno_value);
WV_EXPORT void utl_strerror_free(const char *text);

/* Lists */
WV_EXPORT char *utl_get_int64_arr_str(char *out, uint32_t n, const int64_t *v);
WV_EXPORT char *utl_get_int_arr_str(char *out, uint32_t n, const int32_t *v);
WV_EXPORT char *utl_get_byte_arr_str(char *out, uint32_t n, const uint8_t *v);
/* values are uint16_t when width is 2, else int32_t. */
WV_EXPORT char *utl_get_num_arr_str(char *out, uint32_t n, const void *values, int16_t width);
/* names: n entries of UTL_NAME_ENTRY_SIZE bytes. */
WV_EXPORT char *utl_get_name_arr_str(char *out, uint32_t ignored, uint32_t n, const char *names);
WV_EXPORT uint32_t utl_str_to_num_arr(char *text, uint32_t max, int32_t *v);
WV_EXPORT uint32_t utl_str_to_name_arr(char *text, uint32_t max, char *names);
WV_EXPORT int32_t utl_is_id_in(uint16_t n, const int16_t *ids, int16_t id);
WV_EXPORT int32_t utl_is_id_in_ex(uint16_t n, const int32_t *ids, int32_t id);
WV_EXPORT int32_t utl_is_id_in_ulint(uint16_t n, const uint32_t *ids, uint32_t id);
WV_EXPORT int32_t utl_get_seq_in_arr(uint16_t n, const int16_t *ids, int16_t id);

/* Fixed answers */
WV_EXPORT void wv_get_os(char *out);
WV_EXPORT void utl_get_local_endian_win64(uint8_t *a, uint8_t *b);
WV_EXPORT void utl_get_ip(void *ignored, char *out);
WV_EXPORT void wv_fflush(uint32_t flags);

WV_END_DECLS

#endif /* WV_UTL_STR_H */
