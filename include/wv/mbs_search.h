/*
 * Substring search of the value library: the k-th occurrence, all
 * occurrences, the number of occurrences, the first and last occurrence by
 * characters. Boyer-Moore (bad-character and good-suffix shifts) and
 * Shift-Or (bit-parallel in one 32-bit word) do the byte work; the
 * character rules of wv/mbs.h say where characters start, so that a match
 * inside a multibyte character can be refused.
 *
 * Positions are 1-based byte positions of a match's first byte. A case flag
 * of 0 searches upper-cased forms of both texts, any other value exactly.
 * Tables and copies live on the stack while small and in os_malloc blocks
 * otherwise; when no block can be had a search finds the same matches
 * without them.
 */
#ifndef WV_MBS_SEARCH_H
#define WV_MBS_SEARCH_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* Occurrences starting at a character start, overlapping ones included. */
WV_EXPORT int32_t wv_get_occur_num(const char *text, int32_t n, const char *pat, int32_t m);
/* 1 and *pos of the k-th match at a character start, else 0. */
WV_EXPORT int32_t wv_strbmncmp(const char *text, int32_t n, const char *pat, int32_t m,
                               int32_t *pos, int32_t k, int32_t case_flag);
/* 1 and *pos of the k-th match at any byte, else 0. */
WV_EXPORT int32_t wv_mbshiftor_ncmp(const char *text, int32_t n, const char *pat, int32_t m,
                                    int32_t *pos, int32_t k, int32_t case_flag);
WV_EXPORT char *wv_mbsstr(const char *text, const char *pat);
WV_EXPORT char *wv_mbsstr_low(const char *text, uint32_t n_chars, const char *pat,
                              uint32_t m_chars);
WV_EXPORT char *wv_mbsrstr_low(const char *text, uint32_t n_chars, const char *pat,
                               uint32_t m_chars);

/* Matches count only when position + offset is in the 0-ended list. */
WV_EXPORT int32_t wv_strbmncmp_arr(const char *text, int32_t n, const char *pat, int32_t m,
                                   const int32_t *list, int32_t k, int32_t *pos, int32_t offset,
                                   int32_t case_flag);
WV_EXPORT int32_t wv_mbshiftor_ncmp_arr(const char *text, int32_t n, const char *pat, int32_t m,
                                        const int32_t *list, int32_t k, int32_t *pos,
                                        int32_t offset, int32_t case_flag);
/* Exact, with the caller's masks; a pattern of more than 32 bytes is
   searched through pat when it is given. */
WV_EXPORT void wv_mbshiftor_ncmp_arr_ex(const char *text, int32_t n, const char *pat, int32_t m,
                                        const int32_t *list, int32_t k, int32_t *pos,
                                        const uint32_t *masks, uint32_t limit, int32_t offset);

/* All matches at character starts, ascending, into out (cap entries),
   ended by 0 when there is room. The number of positions written. */
WV_EXPORT int32_t wv_strbmncmp_arrex(const char *text, int32_t n, const char *pat, int32_t m,
                                     int32_t *out, int32_t cap, int32_t case_flag);
/* The same, exact, with the caller's tables; *count positions, no 0 added. */
WV_EXPORT int32_t wv_strbmncmp_arrex2(const char *text, int32_t n, const char *pat, int32_t m,
                                      int32_t *out, int32_t cap, int32_t *count, const int32_t *bc,
                                      const int32_t *gs);

WV_EXPORT void preprocess_bmbc(const char *pat, int32_t m, int32_t *bc);
WV_EXPORT void preprocess_bm_suffix(const char *pat, int32_t m, int32_t *suff);
WV_EXPORT void preprocess_bmgs(const char *pat, int32_t m, int32_t *gs);
WV_EXPORT uint32_t preshiftorprocess(const char *pat, int32_t m, uint32_t *masks);
WV_EXPORT int32_t wv_strbmncmp_arr_ex(const char *text, int32_t n, const char *pat, int32_t m,
                                      int32_t k, int32_t *pos, const int32_t *bc,
                                      const int32_t *gs);
WV_EXPORT int32_t wv_findnumber(int32_t v, const int32_t *list);
WV_EXPORT int32_t wv_char_start(const char *text, int32_t n, int32_t p, int32_t *advance);
WV_EXPORT int32_t wv_next_char_start_ex(const char *text, int32_t n, int32_t p, int32_t *boundary);
WV_EXPORT int32_t wv_mbstrlen_cflag_arr(const char *text, int32_t n, uint8_t *flags);
/* 0 when the name holds a ',' or ':' at a character start (a separator of
   composed names); 1 otherwise. */
WV_EXPORT int32_t label_check_compose_name_valid(const char *name);

WV_END_DECLS

#endif /* WV_MBS_SEARCH_H */
