// The lexer's entries for the rest of the library: the scan with its
// options, the lexer context of one run, walks over a word list and the
// memory wrappers.
#pragma once

#include <stdint.h>

#include "wv/clex.h"
#include "wv/rt_memobj.h"

struct clex_opts {
    uint8_t escape;       // a backslash in a string escapes the next character
    uint8_t nested;       // "/*" inside a comment opens a nested level
    uint8_t bquote;       // `...` is an identifier
    uint8_t quoted_ident; // "..." delivered as single-quote marks around its text
    int32_t code_page;    // 0: none; else multibyte characters are stepped over whole
};

struct clex_err {
    int32_t code;
    char msg[1025];
    int32_t line;
};

constexpr uint32_t kClexLitInline = 32767;

// One run's state, on the caller's stack.
struct clex_ctx {
    sess_ctx *ctx;
    mem_heap *heap;
    clex_err err;
    char *lit;
    uint32_t lit_len, lit_cap;
    clex_opts opts;
    int32_t depth;
    uint8_t continued;
    sqlword_lst *lst;
    uint32_t n_const;
    // Where the token being delivered lies in the source, for the words it
    // makes.
    uint32_t src_off, src_len;
    char lit_inline[kClexLitInline];
};

// The source bytes a word was made from (a string literal's text before
// unescaping, a backquoted identifier with its backquotes): offset and
// length in the scanned text. Words made by the scan only.
void clex_word_src(const sqlword *w, uint32_t *off, uint32_t *len);

// The run's steps, as the scan uses them.
int32_t clex_init(sess_ctx *ctx, clex_ctx *lc, mem_heap *heap, const clex_opts *opts);
int32_t clex_addlit(const char *bytes, uint32_t len, clex_ctx *lc);
int32_t sqlword_lst_add_type(clex_ctx *lc, const char *bytes, uint32_t len, uint32_t type);
int32_t clex_ret_integer(const char *digits, uint32_t len, clex_ctx *lc);
// The whole scan of text (len bytes): 0 at its end, else the error code
// (also in lc->err). lc from clex_init.
int32_t clex_scan(clex_ctx *lc, const char *text, uint64_t len);

// 1 success, 0 failure (the error in err when given).
int32_t clex_get_word_lst(sess_ctx *ctx, mem_heap *heap, const char *text, sqlword_lst **out);
int32_t clex_get_word_lst_without_escape_mark(sess_ctx *ctx, mem_heap *heap, const char *text,
                                              int32_t quoted_ident, int32_t escape,
                                              int32_t code_page, sqlword_lst **out,
                                              uint32_t *n_const);
int32_t clex_get_word_lst_low(sess_ctx *ctx, mem_heap *heap, const char *text, int32_t escape,
                              int32_t code_page, int32_t bquote, int32_t quoted_ident,
                              sqlword_lst **out, uint32_t *n_const, clex_err *err = nullptr);

int32_t clex_node_is_const(const sqlword *w);
int32_t clex_node_is_comment(const sqlword *w);
sqlword *clex_get_first_noncomment_node(const sqlword_lst *lst);
sqlword *clex_get_next_noncomment_node(const sqlword *w);
sqlword *clex_get_prev_noncomment_node(const sqlword *w);

// Memory wrappers, recorded under this module's source name.
mem_heap *clex_mem_heap_create(sess_ctx *ctx);
mem_heap *clex_mem_heap_create_fast(sess_ctx *ctx, void *area, uint32_t len);
void *clex_mem_heap_alloc(sess_ctx *ctx, mem_heap *heap, uint32_t len);
void clex_mem_heap_free(sess_ctx *ctx, mem_heap *heap);
char *clex_mem_heap_strdup(sess_ctx *ctx, mem_heap *heap, const char *s);
rt_memobj *clex_mem_rt_memobj_create(sess_ctx *ctx, void *area, uint32_t len);
void clex_mem_rt_memobj_free(sess_ctx *ctx, rt_memobj *obj);
void *clex_rt_mem_alloc(sess_ctx *ctx, rt_memobj *obj, uint64_t len);
void clex_rt_mem_free(sess_ctx *ctx, rt_memobj *obj, void *p, uint64_t len);
