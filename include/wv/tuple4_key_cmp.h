/*
 * Comparisons of index keys (wv/tuple4_key.h): each field through the
 * comparator the key was given at layout, the first nonzero result winning
 * (a comparator's own result, such as 2 for a string NULL, is passed on).
 *
 * Every comparison clears both keys' padded-equal flags and the session's
 * SESS_FLAG_STR_PAD_EQUAL first; a comparison that ends equal while the bit
 * is set clears it and sets both padded-equal flags.
 *
 * The full forms: two NULLs are equal; a field without comparator is passed
 * over; then SQL_MIN left -1, SQL_MIN right 1, SQL_MAX left 1, SQL_MAX
 * right -1, whatever the field's direction; then the comparator. The _fast
 * forms leave NULLs and bounds to the comparators, which order them by
 * flag. The _ex forms take the right key's comparators when blank_pad_mode
 * is 1. The tmp_key forms compare a key's primary fields with its
 * secondary fields. Nothing here allocates or fails.
 */
#ifndef WV_TUPLE4_KEY_CMP_H
#define WV_TUPLE4_KEY_CMP_H

#include "tuple4.h"
#include "wv_base.h"

WV_BEGIN_DECLS

WV_EXPORT int32_t tuple4_key_cmp(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
WV_EXPORT int32_t tuple4_key_cmp_ex(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
WV_EXPORT int32_t tuple4_key_cmp_tmp_key(sess_ctx *ctx, tuple4_key *k);
/* 1 when equal and not merely padded-equal. */
WV_EXPORT int32_t tuple4_key_full_same(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
/* Key columns only (no extra integer, no ROWID). */
WV_EXPORT int32_t tuple4_key_cmp_without_rowid(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
WV_EXPORT int32_t tuple4_key_cmp_without_rowid_ex(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
WV_EXPORT int32_t tuple4_key_cmp_tmp_key_without_rowid(sess_ctx *ctx, tuple4_key *k);
/* The first count fields (count at most the field count). */
WV_EXPORT int32_t tuple4_prefix_key_cmp(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2,
                                        uint16_t count);
WV_EXPORT int32_t tuple4_key_cmp_fast(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
WV_EXPORT int32_t tuple4_key_cmp_tmp_key_fast(sess_ctx *ctx, tuple4_key *k);
/* Runs tuple4_key_cmp_fast and restores every flag it touched; always 1. */
WV_EXPORT int32_t tuple4_key_cmp_for_assert(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2);
/* Fields from up to end-1: a NULL left value is equal; with string_bytes, a
   NULL right value is equal when the field's byte is 2, else gives 1. */
WV_EXPORT int32_t tuple4_n_key_cmp(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2, uint16_t from,
                                   uint16_t end, const uint8_t *string_bytes);
/* Fields 0 to count-1 but skip; a NULL on either side is passed over, and a
   difference after one gives -1 without diff_pos; else diff_pos receives
   the first differing field. */
WV_EXPORT int32_t tuple4_n_key_cmp_ex(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2, uint16_t count,
                                      uint16_t skip, uint16_t *diff_pos);
/* All but the ROWID; *last_equal the last leading field found equal (-1
   for none). */
WV_EXPORT int32_t tuple4_key_cmp_for_stat(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2,
                                          int32_t *last_equal);

WV_END_DECLS

#endif /* WV_TUPLE4_KEY_CMP_H */
