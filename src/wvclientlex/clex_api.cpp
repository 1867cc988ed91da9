// The lexer's entry points, the walks over a word list and the memory
// wrappers. Each run's context lives on the caller's stack; the words on the
// caller's region heap.
#include <string.h>

#include "wv/wv_ecode.h"
#include "wvclientlex/clex_lex.h"

namespace
{

// One run over text with the options; the list (null when the heap gives
// none), the constant count and the error.
sqlword_lst *run(sess_ctx *ctx, mem_heap *heap, const char *text, const clex_opts &o,
                 uint32_t *n_const, clex_err *err, int32_t *rc)
{
    // The context holds the literal's inline area: on the stack, as the
    // words go to the caller's heap.
    clex_ctx ctx_area;
    clex_ctx *lc = &ctx_area;
    // Stays null when clex_init fails; after a failed scan the list clex_init made is still
    // returned, so callers must look at rc, not only at the pointer.
    sqlword_lst *lst = nullptr;
    *rc = clex_init(ctx, lc, heap, &o);
    // Only a successful init leads to the scan, and a null text is scanned as an empty one of
    // length zero.
    if (*rc == 0) {
        lst = lc->lst;
        *rc = clex_scan(lc, text != nullptr ? text : "", text != nullptr ? strlen(text) : 0);
    }
    // Count and error are copied out on every path and only through the pointers given.
    if (n_const != nullptr)
        *n_const = lc->n_const;
    if (err != nullptr)
        *err = lc->err;
    return lst;
}

// Runs with every option off except nested comments, taken from nested, and turns the run's code
// into 0/1 flags: failed for any nonzero code, each other flag only for its own code, so a code
// outside the three named ones sets failed alone. The list is returned even when the run failed.
sqlword_lst *get_ex(sess_ctx *ctx, mem_heap *heap, const char *text, int32_t *comment_err,
                    int32_t *failed, int32_t nested, int32_t *string_err, int32_t *ident_err)
{
    clex_opts o{};
    o.nested = nested != 0 ? 1 : 0;
    clex_err err;
    int32_t rc;
    sqlword_lst *lst = run(ctx, heap, text, o, nullptr, &err, &rc);
    // Writes 0 or 1 through a flag pointer and skips any null one, so callers may pass only the
    // flags they need.
    auto set = [](int32_t *f, bool v) {
        if (f != nullptr)
            *f = v ? 1 : 0;
    };
    set(failed, rc != 0);
    set(comment_err, rc == CLEX_ERR_COMMENT);
    set(string_err, rc == CLEX_ERR_STRING);
    set(ident_err, rc == CLEX_ERR_IDENT_LEN);
    return lst;
}

} // namespace

// Each nonzero flag becomes 1, code_page passes as given, and nested comments are always on. *out
// is set on every call, so after a failed scan it may hold a partial list; the result is 1 only
// when the scan returned 0 and a list exists.
int32_t clex_get_word_lst_low(sess_ctx *ctx, mem_heap *heap, const char *text, int32_t escape,
                              int32_t code_page, int32_t bquote, int32_t quoted_ident,
                              sqlword_lst **out, uint32_t *n_const, clex_err *err)
{
    clex_opts o{};
    o.escape = escape != 0 ? 1 : 0;
    o.nested = 1;
    o.bquote = bquote != 0 ? 1 : 0;
    o.quoted_ident = quoted_ident != 0 ? 1 : 0;
    o.code_page = code_page;
    int32_t rc;
    *out = run(ctx, heap, text, o, n_const, err, &rc);
    return rc == 0 && *out != nullptr ? 1 : 0;
}

// Every option off (nested stays on through clex_get_word_lst_low), with no constant count and no
// error record wanted.
int32_t clex_get_word_lst(sess_ctx *ctx, mem_heap *heap, const char *text, sqlword_lst **out)
{
    return clex_get_word_lst_low(ctx, heap, text, 0, 0, 0, 0, out, nullptr);
}

int32_t clex_get_word_lst_without_escape_mark(sess_ctx *ctx, mem_heap *heap, const char *text,
                                              int32_t quoted_ident, int32_t escape,
                                              int32_t code_page, sqlword_lst **out,
                                              uint32_t *n_const)
{
    // The parameters arrive in a different order from clex_get_word_lst_low's (quoted_ident before
    // escape and code_page) and are reordered here; backquoted identifiers stay off.
    return clex_get_word_lst_low(ctx, heap, text, escape, code_page, 0, quoted_ident, out, n_const);
}

WV_EXPORT sqlword_lst *clex_get_word_lst_ex2(sess_ctx *ctx, mem_heap *heap, const char *text,
                                             int32_t *comment_err, int32_t *failed, int32_t nested,
                                             int32_t *string_err, int32_t *ident_err)
{
    // Keeps comment words in the list, unlike clex_get_word_lst_ex.
    return get_ex(ctx, heap, text, comment_err, failed, nested, string_err, ident_err);
}

WV_EXPORT sqlword_lst *clex_get_word_lst_ex(sess_ctx *ctx, mem_heap *heap, const char *text,
                                            int32_t *comment_err, int32_t *failed, int32_t nested,
                                            int32_t *string_err, int32_t *ident_err)
{
    // A local flag, so the comment filtering below can tell a failed run even when the caller
    // passes no failed pointer.
    int32_t f = 0;
    sqlword_lst *lst = get_ex(ctx, heap, text, comment_err, &f, nested, string_err, ident_err);
    if (failed != nullptr)
        *failed = f;
    // A failed run's list comes back untouched, comments included.
    if (lst == nullptr || f != 0)
        return lst;
    // Unlinked only: the words stay on the heap with it.
    for (sqlword *w = lst->first; w != nullptr;) {
        // Saved first; w's own prev and next are left as they were.
        sqlword *next = w->next;
        // A comment's neighbours are joined around it, with first or last moved when it sits at an
        // end: for A, comment, B, A.next becomes B, B.prev becomes A and count goes from 3 to 2.
        if (CLEX_WORD_TYPE(w) == CLEX_WORD_COMMENT) {
            (w->prev != nullptr ? w->prev->next : lst->first) = next;
            (next != nullptr ? next->prev : lst->last) = w->prev;
            lst->count--;
        }
        w = next;
    }
    return lst;
}

// Concatenates the words' texts with nothing between them; 0 on a null argument, a zero cap, or
// when a text plus the terminator would pass cap, and then the bytes copied so far stay in out
// with no terminator.
WV_EXPORT int32_t clex_get_sql_by_word_lst(const sqlword_lst *lst, char *out, uint32_t cap)
{
    if (out == nullptr || lst == nullptr || cap == 0)
        return 0;
    // 64-bit so that o + l + 1 cannot wrap against a 32-bit cap. With cap 4 and words "ab", "cd":
    // the first needs 3 and fits, the second needs 5 and fails.
    uint64_t o = 0;
    for (const sqlword *w = lst->first; w != nullptr; w = w->next) {
        const uint32_t l = CLEX_WORD_LEN(w);
        if (o + l + 1 > cap)
            return 0;
        memcpy(out + o, w->text, l);
        o += l;
    }
    // o is below cap here: an empty list leaves o at 0 with cap at least 1, and each word's check
    // kept o + 1 within cap.
    out[o] = '\0';
    return 1;
}

// Rebuilds text into out with backquoted identifiers on, using a heap over an 8192-byte area in
// this frame; 0 on a null argument, zero cap, failed heap or scan, or too little room, and then
// out gets no terminator.
WV_EXPORT int32_t clex_get_word_lst_with_bquote(const char *text, char *out, uint32_t cap)
{
    if (out == nullptr || text == nullptr || cap == 0)
        return 0;
    char area[8192];
    mem_heap *heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    if (heap == nullptr)
        return 0;
    sqlword_lst *lst = nullptr;
    // No session; bquote on, nested comments on through the low-level call, every other option
    // off.
    int32_t ok = clex_get_word_lst_low(nullptr, heap, text, 0, 0, 1, 0, &lst, nullptr);
    // Everything but the backquoted identifiers is written from its source
    // bytes: the words of a string literal hold its unescaped text, which
    // written back would change or open the literal.
    uint64_t o = 0;
    // ok from clex_get_word_lst_low means a non-null list, so lst is read only then; a failed scan
    // writes nothing.
    for (const sqlword *w = ok ? lst->first : nullptr; w != nullptr && ok; w = w->next) {
        uint32_t off, len;
        clex_word_src(w, &off, &len);
        // A quote word whose source starts with a backquote.
        const bool bq = CLEX_WORD_TYPE(w) == CLEX_WORD_QUOTE && text[off] == '`';
        // A plain word right after a quote word, whose source byte just before it is a backquote.
        const bool bq_text = w->prev != nullptr && CLEX_WORD_TYPE(w->prev) == CLEX_WORD_QUOTE &&
                             CLEX_WORD_TYPE(w) == CLEX_WORD_OTHER && off > 0 &&
                             text[off - 1] == '`';
        // Those two kinds are written from the word's text and length; every other word from its
        // own span of the source.
        const char *from = bq || bq_text ? w->text : text + off;
        const uint32_t l = bq || bq_text ? CLEX_WORD_LEN(w) : len;
        // The same room check as clex_get_sql_by_word_lst, keeping one byte for the terminator.
        if (o + l + 1 > cap) {
            ok = 0;
            break;
        }
        memcpy(out + o, from, l);
        o += l;
    }
    if (ok)
        out[o] = '\0';
    // Freed on every path once created, so no word outlives this call.
    clex_mem_heap_free(nullptr, heap);
    return ok;
}

// 1 for a type from CLEX_WORD_INT through CLEX_WORD_STRING inclusive, or any type numbered above
// CLEX_WORD_COMMENT.
int32_t clex_node_is_const(const sqlword *w)
{
    const uint32_t t = CLEX_WORD_TYPE(w);
    return (t >= CLEX_WORD_INT && t <= CLEX_WORD_STRING) || t > CLEX_WORD_COMMENT ? 1 : 0;
}

int32_t clex_node_is_comment(const sqlword *w)
{
    return CLEX_WORD_TYPE(w) == CLEX_WORD_COMMENT ? 1 : 0;
}

sqlword *clex_get_first_noncomment_node(const sqlword_lst *lst)
{
    // Null for a null list or one made only of comments.
    sqlword *w = lst != nullptr ? lst->first : nullptr;
    while (w != nullptr && CLEX_WORD_TYPE(w) == CLEX_WORD_COMMENT)
        w = w->next;
    return w;
}

sqlword *clex_get_next_noncomment_node(const sqlword *w)
{
    // w itself is not checked; the walk starts at its next word and gives null when w is null or
    // only comments follow.
    sqlword *n = w != nullptr ? w->next : nullptr;
    while (n != nullptr && CLEX_WORD_TYPE(n) == CLEX_WORD_COMMENT)
        n = n->next;
    return n;
}

sqlword *clex_get_prev_noncomment_node(const sqlword *w)
{
    // The mirror of clex_get_next_noncomment_node, walking along prev.
    sqlword *n = w != nullptr ? w->prev : nullptr;
    while (n != nullptr && CLEX_WORD_TYPE(n) == CLEX_WORD_COMMENT)
        n = n->prev;
    return n;
}

// ---- Memory wrappers ------------------------------------------------------------

mem_heap *clex_mem_heap_create(sess_ctx *ctx)
{
    // A heap with no caller area, recorded under this file and line.
    return mem_heap_create_low(ctx, nullptr, nullptr, 256, nullptr, __FILE__, __LINE__, 0);
}

mem_heap *clex_mem_heap_create_fast(sess_ctx *ctx, void *area, uint32_t len)
{
    // Passes the caller's area and its len on to mem_heap_create_low2.
    return mem_heap_create_low2(ctx, nullptr, nullptr, len, area, __FILE__, __LINE__, 0, 0);
}

void *clex_mem_heap_alloc(sess_ctx *ctx, mem_heap *heap, uint32_t len)
{
    return mem_heap_alloc_low(ctx, heap, len, 0, __FILE__, __LINE__);
}

void clex_mem_heap_free(sess_ctx *ctx, mem_heap *heap)
{
    mem_heap_free(ctx, heap);
}

char *clex_mem_heap_strdup(sess_ctx *ctx, mem_heap *heap, const char *s)
{
    return mem_heap_strdup(ctx, heap, s);
}

rt_memobj *clex_mem_rt_memobj_create(sess_ctx *ctx, void *area, uint32_t len)
{
    return rt_memobj_heap_create_fast_ex(ctx, nullptr, len, area, 0, __FILE__, __LINE__);
}

void clex_mem_rt_memobj_free(sess_ctx *ctx, rt_memobj *obj)
{
    // Frees the heap behind obj; a null obj is ignored.
    if (obj != nullptr)
        mem_heap_free(ctx, rt_mem_get_heap(obj));
}

void *clex_rt_mem_alloc(sess_ctx *ctx, rt_memobj *obj, uint64_t len)
{
    // Null when obj or its alloc hook is missing; otherwise the hook gets obj->src and the length.
    if (obj == nullptr || obj->alloc == nullptr)
        return nullptr;
    return obj->alloc(ctx, obj->src, len, __FILE__, __LINE__);
}

void clex_rt_mem_free(sess_ctx *ctx, rt_memobj *obj, void *p, uint64_t len)
{
    // Nothing is freed for a zero len or a missing obj, free hook or src; len itself is not passed
    // to the hook.
    if (len == 0 || obj == nullptr || obj->free == nullptr || obj->src == nullptr)
        return;
    obj->free(ctx, obj->src, p);
}
