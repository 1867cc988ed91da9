/* The client SQL lexer: SQL text cut into a list of typed words that tells
   constants, string literals, quote marks, comments and white space apart,
   without a server. Every byte of the text lands in some word. */
#ifndef WV_CLEX_H
#define WV_CLEX_H

#include <stdint.h>

#include "wv/mem_heap.h"
#include "wv/wv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Word types. */
#define CLEX_WORD_OTHER 0   /* keywords, identifiers, operators, punctuation */
#define CLEX_WORD_INT 1     /* integer within a signed 64-bit value */
#define CLEX_WORD_HEX 2     /* 0x and hexadecimal digits */
#define CLEX_WORD_EXP 3     /* number with an exponent */
#define CLEX_WORD_DEC 4     /* number with a point, or a long integer */
#define CLEX_WORD_STRING 5  /* a string literal's text, without its quotes */
#define CLEX_WORD_QUOTE 6   /* a quote mark of a literal or identifier */
#define CLEX_WORD_COMMENT 7 /* comment or white space */

/* A word: its text (NUL-terminated, the length not counting the NUL) follows
   the record. */
typedef struct sqlword {
    char *text;
    uint32_t len_type; /* length in bits 0-23, type in bits 24-31 */
    struct sqlword *prev;
    struct sqlword *next;
} sqlword;

typedef struct sqlword_lst {
    uint32_t count;
    sqlword *first;
    sqlword *last;
} sqlword_lst;

#define CLEX_WORD_LEN(w) ((w)->len_type & 0xFFFFFFu)
#define CLEX_WORD_TYPE(w) ((w)->len_type >> 24)
/* The longest word a length field holds. */
#define CLEX_WORD_MAX_LEN 0xFFFFFFu

/* Error codes of a failed scan. */
#define CLEX_ERR_BIT_STRING (-2)
#define CLEX_ERR_HEX_STRING (-3)
#define CLEX_ERR_STRING (-4)
#define CLEX_ERR_IDENT_LEN (-5)
#define CLEX_ERR_COMMENT (-6)
#define CLEX_ERR_IDENT (-7)
#define CLEX_ERR_TOO_LONG (-2317)

/* The words of text from heap, comments nested as `nested` says. The list
   (also after a failure); *failed 1 when the scan stopped on an error, and
   *comment_err, *string_err, *ident_err 1 when that error (an open comment,
   an open string, an identifier of a wrong length) ended it. Null only when
   the heap cannot give the list. */
WV_EXPORT sqlword_lst *clex_get_word_lst_ex2(sess_ctx *ctx, mem_heap *heap, const char *text,
                                             int32_t *comment_err, int32_t *failed, int32_t nested,
                                             int32_t *string_err, int32_t *ident_err);
/* As clex_get_word_lst_ex2, the comment and white-space words left out
   (count reduced) unless the scan failed. */
WV_EXPORT sqlword_lst *clex_get_word_lst_ex(sess_ctx *ctx, mem_heap *heap, const char *text,
                                            int32_t *comment_err, int32_t *failed, int32_t nested,
                                            int32_t *string_err, int32_t *ident_err);
/* 1 and out (cap bytes) holding text with every backquoted identifier
   written as a double-quoted one, everything else as it stands; 0 when the
   text does not scan, out is null, or the result and its NUL do not fit. */
WV_EXPORT int32_t clex_get_word_lst_with_bquote(const char *text, char *out, uint32_t cap);
/* 1 and out (cap bytes) holding the words' texts one after the other,
   NUL-terminated; 0 when out is null or they and the NUL do not fit. */
WV_EXPORT int32_t clex_get_sql_by_word_lst(const sqlword_lst *lst, char *out, uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif
