/*
 * Encrypted columns: the stored forms of their values.
 *
 * The storage layer writes a field of an encrypted column with
 * nrec_encrypt_it and reads it back with nrec_decrypt_it(_with_length). The
 * stored form is the cipher text, then the digest of the plain value when
 * the descriptor has a hash id, then for kind 'M' the key id (i32,
 * little-endian). Large objects (type codes 12 and 19) keep a head plain: its
 * first byte 1 means 13 head bytes followed by the in-row data, encrypted as
 * above; 2 means 21 bytes and any other value 29 bytes, stored as they are;
 * the key id of kind 'M' follows in every form.
 *
 * The second form (cyt_col_data_encrypt_it / cyt_col_data_decrypt_it) is the
 * cipher text, the digest when there is a hash id, the 4-byte fold of the
 * plain value (hash_get_fold_ex, little-endian) and for kind 'M' the key id.
 *
 * Keys: kind 'U' columns use the descriptor's key. Kind 'M' columns use the
 * descriptor's key when it has one (key_len non-zero), else the manual key
 * that the calling thread's session has set, asked of slot 6 of
 * global_dta_hook with thrd_get_sessid(); the slot returns a cyt_sess_rec
 * or null. Such a key is read where the host keeps it and is never copied
 * anywhere but into a key schedule, logged or pushed.
 *
 * Both forms are written as they always were, and stay readable: a fixed
 * initial vector for every value of a column, an unkeyed digest of the plain
 * value for plain digest ids, a byte-sum fold in the second form.
 *
 * Stored bytes are outside input: every length is checked before it is used.
 */
#ifndef WV_DTA_CYT_H
#define WV_DTA_CYT_H

#include "cyt.h"
#include "dop_data.h"
#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define CYT_COL_ENC_FAIL 0xFFFFu   /* out length of a failed nrec_encrypt_it */
#define CYT_COL_DEC_FAIL 0xFFFEu   /* out length of a failed decryption */
#define CYT_COL_EC_DECRYPT (-6153) /* "Fail to decrypt" */
#define CYT_COL_DIGEST_MAX 64      /* longest digest a column may carry */
#define CYT_COL_KEY_ID_SIZE 4
#define CYT_COL_FOLD_SIZE 4

/* The session's manual key, as the host keeps it. */
typedef struct cyt_manual_key {
    int32_t key_id;
    uint16_t key_len; /* 1 .. CYT_KEY_MAX */
    const uint8_t *key;
} cyt_manual_key;

/* What slot 6 returns for a session: its manual key, null when none is set. */
typedef struct cyt_sess_rec {
    const cyt_manual_key *manual_key;
} cyt_sess_rec;

/* Writes the stored form of plain (len bytes) into dst, which holds
   cyt_get_cipher_hash_col_size(cipher_id, hash_id, len, enc_kind) bytes, or
   cyt_get_lob_size(cipher_id, hash_id, len, plain, enc_kind) for the large
   objects; *out_len is the stored length, which is always that size and
   below 0xFFFF. On failure *out_len is 0xFFFF: no key, a stored length that
   would reach 0xFFFF or differ from the size call, a large object shorter
   than its head, a digest longer than 64 bytes, a failed cipher or digest. */
WV_EXPORT void nrec_encrypt_it(sess_ctx *env, col_cipher_desc *desc, const ntype *type,
                               const uint8_t *plain, uint32_t len, uint8_t *dst, uint16_t *out_len);

/* Reads a stored field (len bytes) into dst, which holds *inout_len bytes
   (the capacity; the plain value needs at most the stored length). On
   success 0 and *inout_len is the plain length; else -6153, pushed with
   "nrec_decrypt_it_with_length", *inout_len 0xFFFE and dst undefined:
   a field shorter than its head, digest and key id, a key id that is not
   the key's, a kind 'U' key not available, a failed decryption or digest
   check, a plain value longer than the capacity, and for kind 'M' with a
   type descriptor a value that fails cyt_data_validate. */
WV_EXPORT int32_t nrec_decrypt_it_with_length(sess_ctx *env, col_cipher_desc *desc,
                                              const ntype *type, const uint8_t *src, uint32_t len,
                                              uint16_t *inout_len, uint8_t *dst);
/* The same with the capacity equal to the stored length. */
WV_EXPORT int32_t nrec_decrypt_it(sess_ctx *env, col_cipher_desc *desc, const ntype *type,
                                  const uint8_t *src, uint32_t len, uint16_t *out_len,
                                  uint8_t *dst);

/* The second form of plain into dst, which holds cyt_get_cipher_text_size
   + the digest length + 4 (+ 4 for kind 'M') bytes. The stored length, also
   in *out_len, or -1. Kind 'M' always uses the session's manual key. */
WV_EXPORT int32_t cyt_col_data_encrypt_it(sess_ctx *env, col_cipher_desc *desc, void *ignored,
                                          const uint8_t *plain, uint32_t len, uint8_t *dst,
                                          int32_t *out_len);
/* Reads the second form (len bytes) into dst, which holds len - 4 (- 4 for
   kind 'M') bytes. The plain length, also in *out_len; -1 for a value too
   short for its digest, fold and key id, a key id not the session's, a
   failed decryption, fold or digest check; 0xFFFE for a kind 'U' column
   whose key is not available. */
WV_EXPORT int32_t cyt_col_data_decrypt_it(sess_ctx *env, col_cipher_desc *desc, void *ignored,
                                          const uint8_t *src, uint32_t len, int32_t *out_len,
                                          uint8_t *dst);

/* 1 when value (len bytes in record form) is a valid value of its column's
   type, else 0: DEC by its own validator, DATE, TIME, DATETIME (6 and 9
   fraction digits) and the intervals, which must have their record length,
   by their field ranges, ROWID by its length of 12; other codes pass. A
   failed check (not a wrong length) pushes its code with "cyt_data_validate".
   With out non-null a valid value of the checked codes but ROWID is left
   there. */
WV_EXPORT int32_t cyt_data_validate(sess_ctx *env, const ntype *type, const uint8_t *value,
                                    uint32_t len, dop_data *out);

WV_END_DECLS

#endif /* WV_DTA_CYT_H */
