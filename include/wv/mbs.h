/*
 * Multibyte text of the value library: character lengths in the process's
 * one character set (global_calc_var.char_code: 0 GB18030, 1 UTF-8, other
 * values the Korean double-byte set), counting and walking by characters,
 * copies and substrings cut at whole characters, comparisons, letter case
 * and reversal.
 *
 * A character's length comes from its lead byte (and, in GB18030, its
 * second byte); trailing bytes are never validated. The bounded length of a
 * position with n bytes left is -1 (an incomplete character) when n is 0 or
 * the character needs more than n bytes.
 *
 * Routines given a byte length never read or write past it: a character cut
 * by the end is an incomplete character for every walker, copier, comparer
 * and counter. Routines over NUL-terminated text never step past the NUL.
 *
 * The function slots are filled by wv_init_mb_char_fun and
 * wv_init_mb_char_fun_ex at the host's start-up, after it has stored the
 * settings; until then they hold the GB18030 routines (and wv_mbsncmp_fun a
 * byte comparison), so a process that never runs that start-up works on the
 * initial settings. Others only read them.
 */
#ifndef WV_MBS_H
#define WV_MBS_H

#include "wv_base.h"

WV_BEGIN_DECLS

#define WV_MBS_INCOMPLETE (-1)

typedef int32_t (*wv_mb_char_len_fn)(const char *pos);
typedef int32_t (*wv_mb_char_len_ex_fn)(const char *pos, uint32_t left);
typedef uint32_t (*wv_mbstrlen_end_fn)(const char *text, uint32_t len, uint32_t *tail);
typedef uint32_t (*wv_mbstrlen_ex_fn)(const char *text, uint32_t len);
typedef int32_t (*char_get_alen_reverse_fn)(const char *text, uint32_t p);
typedef int32_t (*char_get_alen_reverse2_fn)(const char *text, uint32_t p, const int32_t *starts,
                                             uint32_t count);
typedef int32_t (*wv_mbsncmp_fn)(const char *a, const char *b, uint32_t n);

/* ---- Function slots ------------------------------------------------------------------ */

WV_EXPORT extern wv_mb_char_len_fn wv_mb_char_len_f;
WV_EXPORT extern wv_mb_char_len_ex_fn wv_mb_char_len_f_ex;
WV_EXPORT extern wv_mbstrlen_end_fn wv_mbstrlen_end_f;
WV_EXPORT extern wv_mbstrlen_ex_fn wv_mbstrlen_ex_f;
WV_EXPORT extern char_get_alen_reverse_fn char_get_alen_reverse_f;
WV_EXPORT extern char_get_alen_reverse2_fn char_get_alen_reverse2_f;
WV_EXPORT extern char_get_alen_reverse2_fn char_get_alen_reverse3_f;
WV_EXPORT extern wv_mbsncmp_fn wv_mbsncmp_fun;

/* Case tables of wv_mbs_ncs_map_init. */
WV_EXPORT extern uint8_t mbs_ncs_map[256];
WV_EXPORT extern uint8_t mbs_ul_mark_gb18030[256];
WV_EXPORT extern uint8_t mbs_upper_mark_utf8[256];
WV_EXPORT extern uint8_t mbs_lower_mark_utf8[256];

/* Reads char_code, case_sensitive and ext_case_letters: fills the plain
   length, counting, reverse and comparison slots, then the case tables. */
WV_EXPORT void wv_init_mb_char_fun(void);
/* Reads char_code: fills the bounded-length slot. */
WV_EXPORT void wv_init_mb_char_fun_ex(void);
WV_EXPORT void wv_mbs_ncs_map_init(void);
/* memcmp with the slot's signature: the comparison before start-up. */
WV_EXPORT int32_t wv_mbs_memcmp(const char *a, const char *b, uint32_t n);

/* ---- Character length per set -------------------------------------------------------- */

WV_EXPORT int32_t wv_gb18030_char_len(const char *pos);
WV_EXPORT int32_t wv_utf8_char_len(const char *pos);
WV_EXPORT int32_t wv_korean_char_len(const char *pos);
WV_EXPORT int32_t wv_gb18030_char_len_ex(const char *pos, uint32_t left);
WV_EXPORT int32_t wv_utf8_char_len_ex(const char *pos, uint32_t left);
WV_EXPORT int32_t wv_korean_char_len_ex(const char *pos, uint32_t left);
/* Whole characters; *tail (set to 0 first) the bytes of an incomplete last one. */
WV_EXPORT uint32_t wv_gb18030_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail);
WV_EXPORT uint32_t wv_utf8_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail);
WV_EXPORT uint32_t wv_korean_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail);
WV_EXPORT uint32_t wv_gb18030_mbstrlen_ex(const char *text, uint32_t len);
WV_EXPORT uint32_t wv_utf8_mbstrlen_ex(const char *text, uint32_t len);
WV_EXPORT uint32_t wv_korean_mbstrlen_ex(const char *text, uint32_t len);

/* ---- Front doors through the slots ------------------------------------------------------ */

WV_EXPORT int32_t wv_mb_char_get_len(const char *pos);
/* The step of the LIKE matcher over one character. */
WV_EXPORT int32_t nlike_get_movelen(const char *pos);
WV_EXPORT int32_t wv_mb_char_get_len_ex(const char *pos, uint32_t left);
WV_EXPORT uint32_t wv_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail);
WV_EXPORT uint32_t wv_mbstrlen_ex(const char *text, uint32_t len);
/* Length of the character whose last byte is at p - 1; 0 for p = 0. */
WV_EXPORT int32_t char_get_alen_reverse(const char *text, uint32_t p);
/* The same helped by the 1-based starts of the count characters before p. */
WV_EXPORT int32_t char_get_alen_reverse2(const char *text, uint32_t p, const int32_t *starts,
                                         uint32_t count);
WV_EXPORT int32_t char_get_alen_reverse3(const char *text, uint32_t p, const int32_t *starts,
                                         uint32_t count);
WV_EXPORT int32_t wv_mbsncmp_f(const char *a, const char *b, uint32_t n);

/* ---- Lengths seen from the end ---------------------------------------------------------- */

WV_EXPORT int32_t char_utf8_get_alen_reverse(const char *text, uint32_t p);
WV_EXPORT int32_t char_utf8_get_alen_reverse2(const char *text, uint32_t p, const int32_t *starts,
                                              uint32_t count);
WV_EXPORT int32_t char_utf8_get_alen_reverse3(const char *text, uint32_t p, const int32_t *starts,
                                              uint32_t count);
WV_EXPORT int32_t char_none_unicode_get_alen_reverse(const char *text, uint32_t p);
/* A count of 0 gives no start: the text is walked instead. */
WV_EXPORT int32_t char_none_unicode_get_alen_reverse2(const char *text, uint32_t p,
                                                      const int32_t *starts, uint32_t count);
WV_EXPORT int32_t char_none_unicode_get_alen_reverse3(const char *text, uint32_t p,
                                                      const int32_t *starts, uint32_t count);

/* ---- Counting and validation ------------------------------------------------------------ */

WV_EXPORT uint32_t wv_mbstrlen(const char *text);
WV_EXPORT uint32_t wv_mbsnccnt(const char *text, uint32_t n);
/* starts must hold one entry per byte; a character cut by the end has its start listed. */
WV_EXPORT uint32_t wv_mbstrlen_cposition_ex(const char *text, uint32_t len, int32_t *starts,
                                            uint32_t *count);
WV_EXPORT uint32_t wv_mbstrlen_cposition_ex2(const char *text, uint32_t len, int32_t *starts,
                                             uint32_t *count);
/* 0, or -6819 at the first incomplete character (what precedes it stored). */
WV_EXPORT int32_t wv_mbget_valid_chars(const char *text, uint32_t len, uint32_t *chars,
                                       uint32_t *bytes);
WV_EXPORT int32_t wv_translate_from_str_has_mb(const char *text, uint32_t len);

/* ---- Walking ------------------------------------------------------------------------------ */

WV_EXPORT char *wv_mbsinc(const char *pos);
WV_EXPORT char *wv_mbsinc_ex(const char *pos, uint32_t left);
WV_EXPORT char *wv_mbsninc(const char *text, uint32_t k);
WV_EXPORT char *wv_mbsninc_ex(const char *text, uint32_t n, int32_t k, uint32_t *left);
WV_EXPORT char *wv_mbsninc_count_ex(const char *text, uint32_t n, int32_t skip, int32_t take,
                                    uint32_t *taken);
WV_EXPORT int32_t wv_mbget_byte_offset(const char *text, uint32_t n, uint32_t k);
WV_EXPORT uint32_t wv_mbget_bytelen(const char *text, uint32_t n, int32_t k);

/* ---- Copies and substrings -------------------------------------------------------------- */

WV_EXPORT char *wv_mbscpy(char *dst, const char *src);
/* dst holds n + 4 bytes; the copy stops at the source's NUL. */
WV_EXPORT char *wv_mbsncpy(char *dst, const char *src, uint32_t n);
WV_EXPORT int32_t wv_mbcpy_chars(const char *src, uint32_t src_len, uint32_t k, char *dst,
                                 uint32_t dst_size, uint32_t *bytes, uint32_t *chars);
WV_EXPORT uint32_t wv_mbsubstr_end(const char *src, uint32_t src_len, uint32_t skip, uint32_t take,
                                   char *buf, uint32_t *written, int32_t *cut);
WV_EXPORT uint32_t wv_mbgetstr_end(const char *src, uint32_t src_len, uint32_t k, char *dst,
                                   uint32_t *bytes, uint32_t *left_over);

/* ---- Comparisons: negative, zero or positive ---------------------------------------------- */

WV_EXPORT int32_t wv_mbsncmp(const char *a, const char *b, uint32_t k);
WV_EXPORT int32_t wv_mbsncmp_ex(const char *a, int32_t len_a, const char *b, int32_t len_b,
                                uint32_t k);
/* b against the last n bytes of a; n above len_a is taken as len_a. */
WV_EXPORT int32_t wv_memrcmp(const char *a, const char *b, uint32_t n, uint32_t len_a);
/* Both texts folded, each by its own characters, to one form (the
   lower-case side of the case pairs, reached through the capital so that
   final and other small sigma fold alike) and compared as bytes: one order,
   with ASCII results as the bytes of lower-cased letters. */
WV_EXPORT int32_t wv_mbsncmp_ncs(const char *a, const char *b, uint32_t n);
/* Both texts upper-cased, each by its own characters, and compared as bytes. */
WV_EXPORT int32_t wv_mbsncmp_ncs_ex(const char *a, const char *b, uint32_t n);
#define WV_MBS_CMP_FLAG_CS 0x100
#define WV_MBS_CMP_FLAG_NCS 0x200
WV_EXPORT int32_t wv_mbsncmp_with_flag_f(const char *a, const char *b, uint32_t n, uint16_t flags);

/* ---- Letter case ---------------------------------------------------------------------------- */

WV_EXPORT int32_t wv_is_mbsupper_charactor(const char *pos, uint32_t len);
WV_EXPORT void wv_mbsupper_low(char *text, uint32_t n, uint32_t *done);
WV_EXPORT char *wv_mbsupr(char *text);
WV_EXPORT void wv_mbsupper_ex(char *text, uint32_t n);
WV_EXPORT void wv_mbslower_low(char *text, uint32_t n, uint32_t *done);
WV_EXPORT char *wv_mbslwr(char *text);
WV_EXPORT void wv_mbslower_ex(char *text, uint32_t n);

/* ---- Reversal ------------------------------------------------------------------------------- */

WV_EXPORT char *wv_mbsrev(char *text);
/* Null, with the text unchanged, when a character runs past n. */
WV_EXPORT char *wv_mbsrev_ex(char *text, uint32_t n);
WV_EXPORT int32_t wv_mbsrev_with_compatible_mode(char *text, uint32_t n);

WV_END_DECLS

#endif /* WV_MBS_H */
