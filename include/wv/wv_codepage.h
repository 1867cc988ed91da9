/*
 * Code-page conversion: text between the local code pages, UTF-8 and UTF-16.
 *
 * Every function is pure and reentrant: it reads its input, writes only into
 * the caller's buffer and out-parameters, allocates nothing and keeps no
 * state. Every input is given by pointer and length (never by terminator) and
 * every output capacity is honoured; malformed or cut input is reported, never
 * read or written past.
 *
 * Results shared by the converters and estimators:
 *   0                          done
 *   WV_CP_OUT_FULL (101)       the output cannot take the next character; all
 *                              before it was converted and the positions point
 *                              at the first character not converted
 *   EC_CHAR_CUT_OR_MALFORMED   a character is cut by the end of the input, or
 *                              the input is malformed
 *   EC_CODEPAGE_NOT_SUPPORTED  a UTF-16 function does not serve the code page
 *
 * Converter out-parameters, in this order: characters converted, source bytes
 * consumed, destination bytes written. A converter that runs sets them to zero
 * first; a null out-parameter is allowed and skipped. UTF-16 text is an array
 * of 16-bit units in the host's byte order; its lengths and capacities are
 * counted in bytes and it needs no particular alignment.
 *
 * Unmapped characters become U+FF1F towards UTF-8 or UTF-16 when the local
 * code page is GBK or GB18030 and "?" otherwise, and A3 BF (full-width
 * question mark) towards GBK and GB18030 and "?" towards the others.
 */
#ifndef WV_CODEPAGE_H
#define WV_CODEPAGE_H

#include "wv_base.h"
#include "wv_ecode.h"

WV_BEGIN_DECLS

/* Code-page ids. */
enum pg_encoding {
    PG_UTF8 = 1,
    PG_GBK = 2,
    PG_BIG5 = 3,
    PG_ISO_8859_9 = 4,
    PG_EUC_JP = 5,
    PG_EUC_KR = 6,
    PG_KOI8R = 7,
    PG_ISO_8859_1 = 8,
    PG_SQL_ASCII = 9,
    PG_GB18030 = 10,
    PG_ISO_8859_11 = 11,
    PG_UTF16 = 12
};

#define WV_CP_OUT_FULL 101

/* Fixed character width per id (index 0 to 12): 1 where every character is one
 * byte, 0 where the lead byte decides. */
WV_EXPORT extern const int32_t pg_mblen_arr[13];

/* 1 for a known id (1 to 12), else 0. */
WV_EXPORT int32_t pg_check_encoding(int32_t id);
/* Name of an id, "UNKNOWN" for any other value. */
WV_EXPORT const char *wv_get_code_str_by_id(int32_t id);

/*
 * Byte length of the character that starts at text[pos], where text holds len
 * bytes. 0 for an unknown id or a position at or past the end. A GB18030 lead
 * byte that is the last byte gives 2, so the caller sees a cut character; the
 * byte after the end is never read.
 */
WV_EXPORT int32_t encoding_mblen(int32_t id, const char *text, int64_t pos, int64_t len);

/* ---- Between a local code page and UTF-8 -------------------------------- */
WV_EXPORT int32_t wv_LocalToUtf(const char *src, int64_t src_len, int32_t id, char *dst,
                                int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                int64_t *dst_used);
/* As wv_LocalToUtf, but a character cut at the end stops with 0, unconsumed. */
WV_EXPORT int32_t wv_LocalToUtf_ex(const char *src, int64_t src_len, int32_t id, char *dst,
                                   int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                   int64_t *dst_used);
WV_EXPORT int32_t wv_UtfToLocal(const char *src, int64_t src_len, int32_t id, char *dst,
                                int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                int64_t *dst_used);
WV_EXPORT int32_t wv_UtfToLocal_ex(const char *src, int64_t src_len, int32_t id, char *dst,
                                   int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                   int64_t *dst_used);

/* ---- Between a local code page and UTF-16 (ids 1, 2, 4, 6, 8, 10, 11) ---- */
WV_EXPORT int32_t wv_LocalToUtf16(const char *src, int64_t src_len, int32_t id, void *dst,
                                  int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                  int64_t *dst_used);
WV_EXPORT int32_t wv_Utf16ToLocal(const void *src, int64_t src_len, int32_t id, char *dst,
                                  int64_t dst_cap, uint64_t *n_chars, int64_t *src_used,
                                  int64_t *dst_used);

/* Conversions by rule. */
WV_EXPORT int32_t utf8_to_utf16(const char *src, int64_t src_len, void *dst, int64_t dst_cap,
                                uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t utf16_to_utf8(const void *src, int64_t src_len, char *dst, int64_t dst_cap,
                                uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t iso8859_1_to_utf16(const char *src, int64_t src_len, void *dst, int64_t dst_cap,
                                     uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t utf16_to_iso8859_1(const void *src, int64_t src_len, char *dst, int64_t dst_cap,
                                     uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t tis620_to_utf16(const char *src, int64_t src_len, void *dst, int64_t dst_cap,
                                  uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t utf16_to_tis620(const void *src, int64_t src_len, char *dst, int64_t dst_cap,
                                  uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);

/* ---- Between GBK and GB18030 --------------------------------------------- */
WV_EXPORT int32_t wv_GbkToGb18030(const char *src, int64_t src_len, char *dst, int64_t dst_cap,
                                  uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t wv_GbkToGb18030_ex(const char *src, int64_t src_len, char *dst, int64_t dst_cap,
                                     uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t wv_Gb18030ToGbk(const char *src, int64_t src_len, char *dst, int64_t dst_cap,
                                  uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);
WV_EXPORT int32_t wv_Gb18030ToGbk_ex(const char *src, int64_t src_len, char *dst, int64_t dst_cap,
                                     uint64_t *n_chars, int64_t *src_used, int64_t *dst_used);

/* ---- Byte-count estimators: the bytes the matching conversion writes ------ */
WV_EXPORT int32_t wv_get_local_to_utf8_byte_num(const char *src, int64_t len, int32_t id,
                                                int64_t *bytes);
/* As above with the source bytes examined. */
WV_EXPORT int32_t wv_get_local_to_utf8_byte_num_ex(const char *src, int64_t len, int32_t id,
                                                   int64_t *bytes, int64_t *examined);
/* As above without the cut-character error (the cut character is not counted). */
WV_EXPORT int32_t wv_get_local_to_utf8_byte_num_ex2(const char *src, int64_t len, int32_t id,
                                                    int64_t *bytes);
WV_EXPORT int32_t wv_get_utf8_to_local_byte_num(const char *src, int64_t len, int32_t id,
                                                int64_t *bytes);
WV_EXPORT int32_t wv_get_utf8_to_local_byte_num_ex(const char *src, int64_t len, int32_t id,
                                                   int64_t *bytes, int64_t *examined);
WV_EXPORT int32_t wv_get_utf8_to_local_byte_num_ex2(const char *src, int64_t len, int32_t id,
                                                    int64_t *bytes);
WV_EXPORT int32_t wv_get_local_to_utf16_byte_num(const char *src, int64_t len, int32_t id,
                                                 int64_t *bytes);
WV_EXPORT int32_t wv_get_utf16_to_local_byte_num(const void *src, int64_t len, int32_t id,
                                                 int64_t *bytes);
WV_EXPORT int32_t wv_get_gbk_to_gb18030_byte_num(const char *src, int64_t len, int64_t *bytes);
WV_EXPORT int32_t wv_get_gbk_to_gb18030_byte_num_ex(const char *src, int64_t len, int64_t *bytes);
WV_EXPORT int32_t wv_get_gb18030_to_gbk_byte_num(const char *src, int64_t len, int64_t *bytes);
WV_EXPORT int32_t wv_get_gb18030_to_gbk_byte_num_ex(const char *src, int64_t len, int64_t *bytes);

/* ---- Counting and single characters -------------------------------------- */
/* Whole characters of a text and their bytes; either out-parameter may be null.
 * An id without character lengths (outside 1 to 12) gives
 * EC_CODEPAGE_NOT_SUPPORTED and zero counts. */
WV_EXPORT int32_t wv_get_valid_chars(const char *text, uint32_t len, int32_t id, uint32_t *n_chars,
                                     uint32_t *n_bytes);
WV_EXPORT int32_t wv_utf8_char_number(const char *text, int64_t len, uint64_t *n_chars,
                                      uint64_t *n_bytes);
/* Code point of each character, up to the end or a zero byte; vals must hold one
 * entry per input byte. Ids outside 1 to 11 give EC_CODEPAGE_NOT_SUPPORTED. */
WV_EXPORT int32_t wv_get_char_unicode_vals(const char *text, int32_t len, int32_t id, int32_t *vals,
                                           int32_t *n_vals);
/* Code point of a packed UTF-8 value of 1 to 4 bytes. */
WV_EXPORT uint32_t utf8_to_unicode_value(uint32_t packed);
/* Packed UTF-8 of a code point; above U+10FFFF gives EF BC 9F. */
WV_EXPORT uint32_t wv_unicode2utf8(uint32_t cp);
/* Code point of the four-byte UTF-8 sequence at b. */
WV_EXPORT uint32_t wv_utf82unicode(const uint8_t *b);
/* Four-byte GB18030 code at b to packed UTF-8 (EF BC 9F when no character). */
WV_EXPORT uint32_t wv_gb18030_utf8_ex(const uint8_t *b);
/* Four-byte UTF-8 sequence at b to packed GB18030 (A3 BF when no character). */
WV_EXPORT uint32_t wv_utf8_gb18030_ex(const uint8_t *b);
/* 1 when the text begins with the ideographic space of the code page. */
WV_EXPORT int32_t wv_is_space_SBC_case(const char *text, uint32_t len, int32_t *char_len,
                                       int32_t id);

/* A mapping pair, and binary search over pairs sorted by key: the index of the
 * equal key, else the last index probed (the caller compares the key); -1 for
 * an empty table. */
typedef struct wv_cp_pair {
    uint32_t key;
    uint32_t value;
} wv_cp_pair;
WV_EXPORT int32_t bin_search2(uint32_t key, const wv_cp_pair *table, int32_t n);

WV_END_DECLS

#endif /* WV_CODEPAGE_H */
