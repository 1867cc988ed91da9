/*
 * Rope strings: a growing text kept as a list of chunks from a memory object
 * (wv/rt_memobj.h). Appends never move the bytes already stored; a join
 * copies them once into one NUL-terminated text. The same list also serves
 * as a queue of exact-size pieces (piece mode: wvstr_node_append,
 * wvstr_get_first_node).
 *
 * The string does not remember its memory object: every call that allocates
 * or frees takes it, and the caller passes the same one each time. Blocks go
 * back through the memory object's free function when it has one (heap
 * kinds have none: the blocks go with the heap).
 *
 * Text mode: every chunk before the current one is full (its capacity in
 * bytes, no terminator); the current chunk holds `fill` bytes and a NUL
 * (fill below its capacity); chunks after it are spares that appends fill
 * again before allocating. The total length is at most 4 GiB - 1 bytes; an
 * append beyond that fails as if memory were short.
 *
 * A string belongs to one thread at a time.
 */
#ifndef WV_WVSTR_H
#define WV_WVSTR_H

#include "rt_memobj.h"
#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Growth of a plain append: what overflowed plus this many bytes. */
#define WVSTR_GROW 1024u

typedef struct wvstr_node {
    char *text;
    uint64_t cap; /* bytes of text */
    struct wvstr_node *prev;
    struct wvstr_node *next;
} wvstr_node;

WV_STATIC_ASSERT(offsetof(wvstr_node, text) == 0, "wvstr_node.text");
WV_STATIC_ASSERT(offsetof(wvstr_node, cap) == 8, "wvstr_node.cap");
WV_STATIC_ASSERT(offsetof(wvstr_node, prev) == 16, "wvstr_node.prev");
WV_STATIC_ASSERT(offsetof(wvstr_node, next) == 24, "wvstr_node.next");
WV_STATIC_ASSERT(sizeof(wvstr_node) == 32, "wvstr_node size");

typedef struct wvstr {
    uint32_t len;    /* bytes the string holds */
    uint32_t n_node; /* chunks in the list */
    wvstr_node *first;
    wvstr_node *last;
    wvstr_node *cur; /* where the next byte goes; null: none yet */
    uint32_t fill;   /* bytes used in cur */
    uint32_t pad;
} wvstr;

WV_STATIC_ASSERT(offsetof(wvstr, len) == 0, "wvstr.len");
WV_STATIC_ASSERT(offsetof(wvstr, n_node) == 4, "wvstr.n_node");
WV_STATIC_ASSERT(offsetof(wvstr, first) == 8, "wvstr.first");
WV_STATIC_ASSERT(offsetof(wvstr, last) == 16, "wvstr.last");
WV_STATIC_ASSERT(offsetof(wvstr, cur) == 24, "wvstr.cur");
WV_STATIC_ASSERT(offsetof(wvstr, fill) == 32, "wvstr.fill");
WV_STATIC_ASSERT(sizeof(wvstr) == 40, "wvstr size");

/* ---- Life of a string ----------------------------------------------------------- */

/* One empty chunk of cap bytes (a cap of 0 is taken as 1); null when memory
   is short. */
WV_EXPORT wvstr *wvstr_create(sess_ctx *ctx, rt_memobj *memobj, uint32_t cap);
/* No chunk yet: the first plain append makes one. Null when memory is short. */
WV_EXPORT wvstr *wvstr_create_empty(sess_ctx *ctx, rt_memobj *memobj);
/* Empties the string and keeps every chunk for reuse. */
WV_EXPORT void wvstr_init(wvstr *s);
/* Releases every chunk; the string is left empty without chunks. */
WV_EXPORT void wvstr_free_node(sess_ctx *ctx, rt_memobj *memobj, wvstr *s);
/* The chunks and the header; null is ignored. */
WV_EXPORT void wvstr_free(sess_ctx *ctx, rt_memobj *memobj, wvstr *s);

/* ---- Appends: 0, or EC_OUT_OF_MEMORY (the string is then unchanged) ------------ */

/* New chunks hold what overflowed plus WVSTR_GROW bytes. Nothing for a
   length of 0 or null bytes. */
WV_EXPORT int32_t wvstr_append_with_length(sess_ctx *ctx, rt_memobj *memobj, wvstr *s,
                                           const char *bytes, uint32_t len);
WV_EXPORT int32_t wvstr_append(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *text);
/* n copies of c. */
WV_EXPORT int32_t wvstr_append_n_const_char(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, char c,
                                            uint32_t n);
/* New chunks keep the capacity of the last chunk of the list. A string
   without a current chunk takes nothing: 0 from the first two,
   EC_OUT_OF_MEMORY from the third. */
WV_EXPORT int32_t wvstr_append_with_length_ex(sess_ctx *ctx, rt_memobj *memobj, wvstr *s,
                                              const char *bytes, uint32_t len);
WV_EXPORT int32_t wvstr_append_ex(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *text);
WV_EXPORT int32_t wvstr_append_n_const_char_ex(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, char c,
                                               uint32_t n);
/* The text with every single quote doubled; 0 or the first failure. */
WV_EXPORT int32_t wvstr_append_with_process_single_quotes(sess_ctx *ctx, rt_memobj *memobj,
                                                          wvstr *s, const char *text);

/* ---- Reading ------------------------------------------------------------------------------ */

/*
 * The whole content as one NUL-terminated text that belongs to the string
 * (several chunks are joined into one first). Null when the string has no
 * chunk or memory is short (the string is then unchanged).
 */
WV_EXPORT char *wvstr_getstr(sess_ctx *ctx, rt_memobj *memobj, wvstr *s);
/* A new block from memobj: the prefix, the content and a NUL; the string is
   unchanged. Null when memory is short. */
WV_EXPORT char *wvstr_getstr_with_prefix(sess_ctx *ctx, rt_memobj *memobj, wvstr *s,
                                         const char *prefix, uint32_t prefix_len);
/* The content and a NUL into dest (room for s->len + 1 bytes); a string
   without chunks leaves dest untouched. */
WV_EXPORT void wvstr_getstr_without_memobj(sess_ctx *ctx, char *dest, rt_memobj *memobj, wvstr *s);
/*
 * The joined text when c does not occur in it; else a new block from memobj
 * with every c doubled. *len_out receives the length of the result. Null
 * when memory is short or the doubled text would pass 4 GiB - 1 bytes.
 */
WV_EXPORT char *wvstr_dup_chr(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, char c,
                              uint32_t *len_out);

/* ---- Cuts -------------------------------------------------------------------------------------
 */

/* Removes n bytes from the end (at most the whole content). */
WV_EXPORT void wvstr_trunc(wvstr *s, uint32_t n);
/* Removes n bytes from the front of a string held in its first chunk (at
   most the whole content); a string spread over several chunks is left as
   it is. */
WV_EXPORT void wvstr_ltrunc(wvstr *s, uint32_t n);

/* ---- Piece mode ------------------------------------------------------------------------------ */

/* One piece of len bytes followed by blanks spaces, no terminator; 0 (also
   when both are 0: nothing appended) or EC_OUT_OF_MEMORY. */
WV_EXPORT int32_t wvstr_node_append(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *bytes,
                                    uint32_t len, uint32_t blanks);
/* Unlinks the first piece and hands it to the caller; null for a null or
   empty string. */
WV_EXPORT wvstr_node *wvstr_get_first_node(wvstr *s);
/* Releases a piece taken out by wvstr_get_first_node. */
WV_EXPORT void wvstr_free_data_node(sess_ctx *ctx, rt_memobj *memobj, wvstr_node *node);

/* ---- NUL-terminated texts ---------------------------------------------------------------- */

/*
 * count bytes from position pos (from 1; negative counts from the end, -1
 * the last byte; count 0 the whole length) and a NUL into out (room for
 * count + 1 bytes): 1. 0 with out untouched when pos is 0, count is
 * negative or the range does not lie inside the text.
 */
WV_EXPORT int32_t wv_substr(const char *text, int32_t pos, int32_t count, char *out);
/* strcpy; returns dest. */
WV_EXPORT char *wv_strcpy_1(char *dest, const char *src);
/* Appends src when strlen(dest) + strlen(src) + 2 < cap: 1; else 0 and dest
   unchanged (also for a null dest or src). */
WV_EXPORT int32_t wv_strcat_with_len(char *dest, const char *src, uint32_t cap);

WV_END_DECLS

#endif /* WV_WVSTR_H */
