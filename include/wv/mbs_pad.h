/*
 * Padding, trimming, blank-padded text and NLS checks of the value library,
 * on the character rules of wv/mbs.h.
 *
 * A blank-padded text is stored bytes (n of them) and a count b of trailing
 * blanks that belong to the value but are not stored. When the stored bytes
 * end with an incomplete character, the pad blanks may complete it: the
 * completion count is the number of bytes it lacks when the blanks are taken
 * as its next bytes. The completion mode 2 makes an incomplete character an
 * error (-6819); any other mode cuts it off with the pad blanks.
 *
 * LPAD and RPAD count a multibyte character as two columns unless the
 * one-column flag is 1, build their result on a rope string and push their
 * failures on the session's error stack; the other routines push nothing.
 */
#ifndef WV_MBS_PAD_H
#define WV_MBS_PAD_H

#include "rt_memobj.h"
#include "wv_base.h"
#include "wvstr.h"

WV_BEGIN_DECLS

/* ---- LPAD and RPAD ------------------------------------------------------------------------ */

/* Columns and bytes of the text's head that fit into `target` columns; the
   split flag tells that a two-column character would straddle the target.
   0, or -6819 for an incomplete character (unless compatible_mode is 2). */
WV_EXPORT int32_t wv_lpad_calc_str_display_len(const char *text, uint32_t len, int32_t one_col,
                                               uint32_t target, uint32_t *cols, uint32_t *bytes,
                                               int32_t *split);
/* 0, or a negative code (pushed): -6819, -6108, -6181, -503. */
WV_EXPORT int32_t wv_get_lpad_str(sess_ctx *ctx, rt_memobj *memobj, const char *src,
                                  uint32_t src_len, uint32_t width, int32_t one_col,
                                  int32_t truncate, const char *pad, uint32_t pad_len,
                                  int32_t large, uint32_t limit, wvstr *out);
WV_EXPORT int32_t wv_get_rpad_str(sess_ctx *ctx, rt_memobj *memobj, const char *src,
                                  uint32_t src_len, uint32_t width, int32_t one_col,
                                  int32_t truncate, const char *pad, uint32_t pad_len,
                                  int32_t large, uint32_t limit, wvstr *out);
WV_EXPORT int32_t wv_get_lpad_str_low(sess_ctx *ctx, rt_memobj *memobj, const char *src,
                                      uint32_t src_len, uint32_t width, int32_t one_col,
                                      int32_t truncate, const char *pad, uint32_t pad_len,
                                      int32_t large, uint32_t limit, int32_t left, wvstr *out);

/* ---- Trimming ----------------------------------------------------------------------------- */

WV_EXPORT void trim_left_space(const char **text, uint32_t *len);
WV_EXPORT uint32_t trim_right_space(const char *text, uint32_t *len);
/* Removes from the left every character equal to one of the set's. */
WV_EXPORT void trim_left(sess_ctx *ctx, const char *set, uint32_t set_len, const char **text,
                         uint32_t *len);

/* ---- Blank-padded text -------------------------------------------------------------------- */

WV_EXPORT int32_t wv_mbstr_get_pad_blank(const char *tail, uint32_t tail_len);
WV_EXPORT int32_t wv_mbstr_calc_integrated_alen_blank(uint32_t usable, uint32_t n, uint32_t b,
                                                      uint32_t *len, uint32_t *pad);
WV_EXPORT int32_t wv_mbstr_get_valid_bytes_with_blank(const char *text, uint32_t n, uint32_t b,
                                                      uint32_t *len, uint32_t *pad, int32_t mode);
WV_EXPORT int32_t wv_mbstr_get_valid_chars_with_blank(const char *text, uint32_t n, uint32_t b,
                                                      uint32_t *bytes, uint32_t *pad,
                                                      uint32_t *chars, int32_t mode);
/* The text itself, or dst holding it and the completing blanks; dst_size is
   dst's capacity: a destination too small gives null and *code -6108. */
WV_EXPORT const char *wv_mbstr_get_valid_chars_with_blank_copy(const char *text, uint32_t n,
                                                               uint32_t b, uint32_t *bytes,
                                                               uint32_t *pad, uint32_t *chars,
                                                               char *dst, uint32_t dst_size,
                                                               int32_t mode, int32_t *code);
/* The text itself, or dst holding it and all b pad blanks (same capacity rule). */
WV_EXPORT const char *wv_mbstr_get_valid_chars_with_blank_copy_all(const char *text, uint32_t n,
                                                                   uint32_t b, uint32_t *bytes,
                                                                   uint32_t *chars, char *dst,
                                                                   uint32_t dst_size, int32_t mode,
                                                                   int32_t *code);
WV_EXPORT int32_t wv_mbsupper_with_blank(int32_t mode, char *text, uint32_t n, uint32_t b,
                                         uint32_t *len, uint32_t *pad);
WV_EXPORT int32_t wv_mbslower_with_blank_low(int32_t mode, char *text, uint32_t n, uint32_t b,
                                             uint32_t *mapped, uint32_t *len, uint32_t *pad);
WV_EXPORT int32_t wv_mbslower_with_blank(int32_t mode, char *text, uint32_t n, uint32_t b,
                                         uint32_t *len, uint32_t *pad);
WV_EXPORT int32_t wv_mbslower_with_blank_ex(int32_t mode, char *text, uint32_t n, uint32_t b,
                                            uint32_t *mapped, uint32_t *len, uint32_t *pad);

/* ---- NLS checks ------------------------------------------------------------------------------ */

WV_EXPORT int32_t nls_str_char_is_valid(uint8_t c);
WV_EXPORT int32_t nls_numeric_character_is_valid_low(uint8_t c, int32_t allow_any);
WV_EXPORT int32_t nls_numeric_character_is_valid(const char *value, uint32_t len,
                                                 int32_t allow_any);
WV_EXPORT int32_t nls_get_l_currency_with_check(const char *value, uint32_t *len,
                                                int32_t allow_any);

WV_END_DECLS

#endif /* WV_MBS_PAD_H */
