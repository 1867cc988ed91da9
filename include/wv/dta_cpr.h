/*
 * Shorter stored forms of single field values: text in a 6-bit character
 * code or as codes of a fixed word dictionary, DOUBLE in 1 or 3 bytes, DATE
 * in 2, binary values and the 2048-byte bitmaps of bitmap information
 * through zlib (loaded by the compression wrapper, wv/cpr.h), and stored
 * decimals without their leading zero bytes.
 *
 * The record writer decides per field whether a shorter form is kept and
 * marks it in the record; the calls here only make and read the forms. They
 * keep no state, push nothing and may run on any thread. The word dictionary
 * is process-wide: the host builds it with dta_cpr_words_create before any
 * thread reads it and frees it while none does.
 *
 * 6-bit text form: a bit stream written least significant bit first, the
 * last byte padded with zero bits. A blank is code 1, "0"-"9" codes 2-11,
 * "A"-"Z" 12-37, "a"-"z" 38-63, each 6 bits. Other bytes are escaped: code 0
 * then a second 6-bit code (1-15 for "!"-"/", 16-22 for ":"-"@", 23-28 for
 * "["-"`", 29-32 for "{"-"~", 33-63 for 0x01-0x1F), or code 0, code 0 and
 * the byte's 8 bits (0x00, 0x7F, 0x80-0xFF): 12 or 20 bits.
 *
 * Word form: plain bytes, where a byte 0xF0-0xFF followed by 0x00 stands
 * for that byte and followed by anything else is a flag byte that starts word
 * mode. In word mode 0x00 returns to plain bytes, a byte 0xF0-0xFF is a new
 * flag and any other byte starts a word code: the byte itself when the flag
 * has 0x08, else that byte and the next, high first. Flag bits 0-1: 0 the
 * word as stored, 1 all letters upper case, 2 or 3 the first letter upper
 * case; flag bit 0x04: a blank after each word. Codes are the dictionary's
 * positions: 1-239 for the first 239 words, then 256-613.
 *
 * Lengths of 16-bit results never wrap: a text or binary value longer than
 * DTA_CPR_LEN_MAX bytes is not compressed, and a decompressor whose result
 * would exceed it answers DTA_CPR_ERR.
 */
#ifndef WV_DTA_CPR_H
#define WV_DTA_CPR_H

#include "wv_base.h"

WV_BEGIN_DECLS

struct hash_table;

/* The error result of the decompressors (the compression wrapper's own). */
#define DTA_CPR_ERR (-2)
/* The longest value any form takes or gives. */
#define DTA_CPR_LEN_MAX 65535u

/* Out forms of dta_compress and forms of dta_decompress. */
#define DTA_CPR_FORM_NONE 0 /* not compressed: store the text as it is */
#define DTA_CPR_FORM_6BIT 1
#define DTA_CPR_FORM_WORDS 2 /* any form but 1 reads the word form */

/* Room the destinations need. 6-bit compression: 20 bits a byte at most. */
#define DTA_CPR_6BIT_BOUND(len) (3u * (uint32_t)(len))
/* 6-bit expansion: one byte per 6 bits at most. */
#define DTA_DECPR_6BIT_BOUND(len) (4u * (uint32_t)(len) / 3u + 1u)
/* Word expansion: the longest word (25 bytes) and its blank per code byte. */
#define DTA_DECPR_WORDS_BOUND(len) (26u * (uint32_t)(len))

/* The dictionary. */
#define DTA_CPR_WORD_CNT 597
#define DTA_CPR_WORDS_ARRAY_LEN 5000
#define DTA_CPR_ONE_BYTE_CODE_MAX 239
#define DTA_CPR_TWO_BYTE_CODE_MIN 256
#define DTA_CPR_CODE_MAX 613
#define DTA_CPR_WORD_LEN_MAX 25
#define DTA_CPR_HASH_XOR 0x62946A4Fu

/* Word-form flag bits. */
#define DTA_CPR_FLAG_ONE_BYTE 0x08
#define DTA_CPR_FLAG_BLANK 0x04
#define DTA_CPR_FLAG_CASE_MASK 0x03

/* The bitmap of bitmap information and its stored kinds. Bit n of a bitmap
   is bit (7 - n mod 8) of byte n / 8. */
#define DTA_BMJ_BITMAP_LEN 2048u
#define DTA_BMJ_BITMAP_BITS 16384u
#define DTA_BMJ_RAW 0      /* the 2048 bytes as they are */
#define DTA_BMJ_ZLIB 1     /* the bitmap through zlib */
#define DTA_BMJ_POS_LIST 2 /* 16-bit bit positions in the machine's byte order */
/* zlib expansion of a binary value or a bitmap gives at most this much. */
#define DTA_CPR_ZLIB_OUT_MAX 8000u

/* A stored decimal is at most this long, for a precision of at most 38. */
#define DTA_CPR_DEC_PREC_MAX 38

/* -2827 "Violate unique constraint in dimensional table key". */
#define DTA_CPR_EC_BIT_SET (-2827)

/* A dictionary node. */
typedef struct dta_cpr_word {
    const char *text;
    uint16_t len;
    uint32_t code;
    struct dta_cpr_word *next; /* the next node of its hash bucket */
} dta_cpr_word;

/* The 597 words and phrases in code order. */
WV_EXPORT extern const char *const dta_cpr_tpch_strs[DTA_CPR_WORD_CNT];
/* The code the next word of a create gets: 1 before, 614 after a create. */
WV_EXPORT extern uint32_t dta_cpr_next_word_code;
/* The dictionary's hash table (bucket = hash mod its size) and its nodes by
   code; null until dta_cpr_words_create and after dta_cpr_words_free. */
WV_EXPORT extern struct hash_table *dta_cpr_words_tbl;
WV_EXPORT extern dta_cpr_word *dta_cpr_words_array[DTA_CPR_WORDS_ARRAY_LEN];

/* The bucket hash of a word: its first up to four bytes upper-cased as a
   base-256 number (first byte most significant), XOR DTA_CPR_HASH_XOR. */
WV_EXPORT uint32_t dta_cpr_word_hash(const char *text, uint32_t len);

/*
 * Builds the dictionary in a region heap with a hash table of n_buckets
 * buckets; every create gives the same codes (position order). A create over
 * a dictionary frees the old one first. 0; EC_OUT_OF_MEMORY or
 * EC_INVALID_PARAM_VALUE (no buckets), pushed as "dta_cpr_words_create",
 * with no dictionary left.
 */
WV_EXPORT int32_t dta_cpr_words_create(sess_ctx *ctx, uint32_t n_buckets);
/* Frees the dictionary; without one nothing happens. */
WV_EXPORT void dta_cpr_words_free(sess_ctx *ctx);

/*
 * The 6-bit form of length bytes of text into dst (DTA_CPR_6BIT_BOUND bytes
 * of room): out form DTA_CPR_FORM_6BIT and the compressed length, 0 for an
 * empty text. A text or a compressed form longer than DTA_CPR_LEN_MAX gives
 * out form DTA_CPR_FORM_NONE and out length 0.
 */
WV_EXPORT void dta_compress(const void *text, uint32_t length, void *dst, uint16_t *out_length,
                            int16_t *out_form);
/*
 * Form DTA_CPR_FORM_6BIT reads the 6-bit form (dst: DTA_DECPR_6BIT_BOUND
 * bytes), any other form the word form (dst: DTA_DECPR_WORDS_BOUND bytes);
 * the word form needs no created dictionary. 0 with the bytes written in
 * *out_length; DTA_CPR_ERR for an unknown or cut word code, a cut 6-bit code
 * with a byte or more left (fewer bits are padding), a lone trailing flag
 * byte, or a result longer than DTA_CPR_LEN_MAX (*out_length: the bytes
 * written before it).
 */
WV_EXPORT int32_t dta_decompress(const void *src, uint32_t length, void *dst, uint16_t *out_length,
                                 int16_t form);

/*
 * DOUBLE: 1 with one byte (0-127, or bit 7 and value x 100 for 0.00-1.27),
 * 2 with three bytes (value x 100 up to 16,777,215, little-endian), 0 when
 * no form gives the value back exactly (negative values, -0.0, NaN; out
 * length 8, nothing written).
 */
WV_EXPORT int32_t dta_compress_float(const double *value, uint8_t *dst, uint16_t *out_length);
/* Form 1 the one-byte form, any other the three-byte form. */
WV_EXPORT void dta_decompress_float(const uint8_t *src, double *out, int32_t form);

/* DATE (3-byte record): 1 with 2 bytes written for the years 1970-2097,
   else 0 with nothing written. */
WV_EXPORT int32_t dta_compress_date(const uint8_t *date, uint8_t *dst);
WV_EXPORT void dta_decompress_date(const uint8_t *src, uint8_t *date);

/* dta_compress_bmj_bitmap_info with bitmap set, else
   dta_compress_binary_normal. */
WV_EXPORT int32_t dta_compress_binary(const void *src, uint32_t length, void *dst,
                                      uint16_t *out_length, int32_t ignored, int32_t bitmap);
/* zlib into dst with length bytes of room: 1 with *out_length when shorter,
   0 otherwise (not shorter, zlib not loaded, longer than DTA_CPR_LEN_MAX). */
WV_EXPORT int32_t dta_compress_binary_normal(const void *src, uint32_t length, void *dst,
                                             uint16_t *out_length);
/* Form 1 dta_decompress_binary_normal; any other form DTA_CPR_ERR. */
WV_EXPORT int32_t dta_decompress_binary(const void *src, uint32_t length, void *dst,
                                        uint32_t capacity, uint16_t *out_length, int32_t form);
/* zlib into dst with the smaller of capacity and DTA_CPR_ZLIB_OUT_MAX of
   room: CPR_OK with *out_length, CPR_NOT_LOADED or CPR_FAIL (*out_length 0). */
WV_EXPORT int32_t dta_decompress_binary_normal(const void *src, uint32_t length, void *dst,
                                               uint32_t capacity, uint16_t *out_length);

/*
 * A 2048-byte bitmap (length DTA_BMJ_BITMAP_LEN) is stored through zlib
 * (kind 1) or as it is (kind 0); any other length is a position list the
 * caller prepared (kind 2), which must not be 2048 bytes long. dst holds
 * max(2049, length + 1) bytes; *out_length the kind byte and the body. 0;
 * DTA_CPR_ERR with nothing written for a position list that is odd, longer
 * than DTA_CPR_LEN_MAX - 1 or holds a position of 16,384 or more.
 */
WV_EXPORT int32_t dta_compress_bmj_bitmap_info(const uint8_t *bitmap, uint32_t length, uint8_t *dst,
                                               uint16_t *out_length);
/*
 * Kind 1: zlib into bitmap (the smaller of capacity and 8,000 of room);
 * kind 2: the 2048-byte bitmap of the positions (capacity at least 2048; a
 * position twice is no error); both give bitmap. Other kinds give the body
 * inside src, *out_length its length. Null (*out_length 0) for an empty
 * source, a body zlib refuses, too little room, an odd position list or a
 * position of 16,384 or more.
 */
WV_EXPORT const uint8_t *dta_decompress_bmj_bitmap_info(const uint8_t *src, uint32_t length,
                                                        uint8_t *bitmap, uint32_t capacity,
                                                        uint16_t *out_length);
/* Sets bit n of a 2048-byte bitmap: 0; DTA_CPR_EC_BIT_SET when it was set
   already; DTA_CPR_ERR for n of 16,384 or more. */
WV_EXPORT int32_t dta_bitmap_info_set_nth_bit_in_str(uint8_t *bitmap, uint32_t n);
WV_EXPORT void dta_bmj_set_compress_type(uint8_t *dst, uint8_t kind);
WV_EXPORT uint8_t dta_bmj_get_compress_type(const uint8_t *src, uint8_t *kind);

/* Decimals are not compressed here: always 0. */
WV_EXPORT int32_t dta_compress_dec(void);
/*
 * Rebuilds a stored decimal of L = (precision + 3) / 2 bytes into dst: first,
 * L - 1 - n zero bytes, the n source bytes; *out_length L. DTA_CPR_ERR
 * (nothing written) for a precision outside 0-38 or n of L or more.
 */
WV_EXPORT int32_t dta_decompress_dec(uint8_t first, int32_t precision, const uint8_t *src,
                                     uint32_t n, uint8_t *dst, uint16_t *out_length);

WV_END_DECLS

#endif /* WV_DTA_CPR_H */
