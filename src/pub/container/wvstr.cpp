// Rope strings: chunks from a memory object, filled in place by appends and
// joined into one text on demand.
#include <string.h>

#include <algorithm>

#include "base/dlist.h"
#include "wv/utl_str.h"
#include "wv/wv_ecode.h"
#include "wv/wvstr.h"

namespace
{

// The total length is kept in 32 bits (len and fill are cast to uint32_t), so the length and the
// chunk count are both held at or under this bound.
constexpr uint64_t kMaxLen = UINT32_MAX;

// Allocation tagged with the caller's line. A null memory object gives null, which every caller
// handles as memory being short.
void *block(sess_ctx *ctx, rt_memobj *mo, uint64_t n, uint32_t line)
{
    return mo != nullptr ? rt_memobj_alloc(ctx, mo, n, __FILE__, line) : nullptr;
}

void release(sess_ctx *ctx, rt_memobj *mo, void *p)
{
    if (mo != nullptr)
        rt_memobj_free(ctx, mo, p);
}

// A chunk record with a text of cap bytes; null when either fails.
wvstr_node *node_new(sess_ctx *ctx, rt_memobj *mo, uint64_t cap)
{
    auto *node = static_cast<wvstr_node *>(block(ctx, mo, sizeof(wvstr_node), __LINE__));
    if (node == nullptr)
        return nullptr;
    // If the text cannot be allocated, the record is given back, so a chunk either exists whole or
    // not at all.
    node->text = static_cast<char *>(block(ctx, mo, cap, __LINE__));
    if (node->text == nullptr) {
        release(ctx, mo, node);
        return nullptr;
    }
    node->cap = cap;
    node->prev = nullptr;
    node->next = nullptr;
    return node;
}

void node_release(sess_ctx *ctx, rt_memobj *mo, wvstr_node *node)
{
    release(ctx, mo, node->text);
    release(ctx, mo, node);
}

void link_tail(wvstr *s, wvstr_node *node)
{
    wv::dlist::append<&wvstr::first, &wvstr::last, &wvstr::n_node, &wvstr_node::prev,
                      &wvstr_node::next>(s, node);
}

// Frees every chunk and leaves s as an empty list with no current chunk. add_tail also uses it to
// drop a half-built chain kept in a local wvstr.
void release_all(sess_ctx *ctx, rt_memobj *mo, wvstr *s)
{
    for (wvstr_node *n = s->first, *next; n != nullptr; n = next) {
        next = n->next;
        node_release(ctx, mo, n);
    }
    s->first = s->last = s->cur = nullptr;
    s->n_node = 0;
    s->len = 0;
    s->fill = 0;
}

// Sources of appended bytes: put(d, n) writes the next n bytes at d.
struct Bytes {
    const char *p;
    void put(char *d, uint64_t n)
    {
        memcpy(d, p, n);
        p += n;
    }
};

struct Repeat {
    char c;
    void put(char *d, uint64_t n) { memset(d, c, n); }
};

// Every single quote of the text followed by one more.
struct Quoted {
    const char *p;
    // Set after a quote has been copied, so that the next byte written is its double. It survives
    // between put calls, so a quote on a chunk's last byte is doubled at the start of the next
    // chunk.
    bool pending = false;
    void put(char *d, uint64_t n)
    {
        for (; n > 0; n--) {
            if (pending) {
                *d++ = '\'';
                pending = false;
                continue;
            }
            char c = *p++;
            *d++ = c;
            pending = c == '\'';
        }
    }
};

// New chunks for r bytes that the list cannot take, linked at the end: one
// of r + WVSTR_GROW bytes, or (fixed) chunks of the last chunk's capacity,
// as many as r needs with room for the NUL. False when memory is short (the
// list unchanged).
bool add_tail(sess_ctx *ctx, rt_memobj *mo, wvstr *s, uint64_t r, bool fixed)
{
    // Worked case, fixed, last capacity 64: r 100 gives 100/64+1 = 2 chunks of 128 bytes, leaving
    // room for the NUL. r 128 gives 3 chunks, because the write loop needs a chunk larger than
    // what remains.
    uint64_t cap = fixed ? s->last->cap : r + WVSTR_GROW;
    uint64_t count = fixed ? r / cap + 1 : 1;
    if (s->n_node + count > kMaxLen)
        return false;
    // The new chunks are built on a separate list and joined only once all of them exist, so a
    // failure frees just them.
    wvstr chain = {};
    for (uint64_t i = 0; i < count; i++) {
        wvstr_node *node = node_new(ctx, mo, cap);
        if (node == nullptr) {
            release_all(ctx, mo, &chain);
            return false;
        }
        link_tail(&chain, node);
    }
    chain.first->prev = s->last;
    s->last->next = chain.first;
    s->last = chain.last;
    s->n_node += chain.n_node;
    return true;
}

// Bytes that fit the current chunk: the common case, kept small enough to
// need no saved registers. False when the chunk is too short (or absent).
template <typename Src> inline bool append_in_place(wvstr *s, Src &src, uint64_t len)
{
    wvstr_node *cur = s->cur;
    uint64_t fill = s->fill;
    // The strict >= keeps one byte for the NUL. With cap 16 and fill 10, five bytes fit and end
    // with a NUL at 15; six bytes do not.
    if (cur == nullptr || fill + len >= cur->cap || s->len + len > kMaxLen)
        return false;
    src.put(cur->text + fill, len);
    cur->text[fill + len] = '\0';
    s->fill = static_cast<uint32_t>(fill + len);
    s->len += static_cast<uint32_t>(len);
    return true;
}

// The appends. A string without a current chunk gets one of len +
// WVSTR_GROW bytes, unless fixed, which gives no_cur. Chunks are planned
// before a byte is written, so a failure leaves the string as it was.
template <typename Src>
[[gnu::noinline]] int32_t append_grow(sess_ctx *ctx, rt_memobj *mo, wvstr *s, Src src, uint64_t len,
                                      bool fixed, int32_t no_cur)
{
    if (s == nullptr)
        return EC_INVALID_PARAM_VALUE;
    if (len == 0)
        return 0;
    wvstr_node *cur = s->cur;
    // A fixed append never opens a first chunk: it returns no_cur without writing anything.
    if (cur == nullptr && fixed)
        return no_cur;
    if (s->len + len > kMaxLen)
        return EC_OUT_OF_MEMORY;
    if (cur == nullptr) {
        cur = node_new(ctx, mo, len + WVSTR_GROW);
        if (cur == nullptr)
            return EC_OUT_OF_MEMORY;
        link_tail(s, cur);
        s->cur = cur;
        s->fill = 0;
    }
    if (append_in_place(s, src, len))
        return 0;
    uint64_t fill = s->fill;
    // r is the overflow past the current chunk. The in-place attempt failed only for lack of room,
    // so r is 0 or more. For example, cap 16, fill 10 and len 20 give r 14.
    uint64_t r = fill + len - cur->cap;
    // Chunks already past cur (kept by wvstr_init or wvstr_trunc) are reused first, and only what
    // they cannot take is asked of add_tail. The walk stops at the first chunk larger than what
    // remains, since that chunk can hold the rest and a NUL.
    wvstr_node *spare = cur->next;
    uint64_t rest = r;
    while (spare != nullptr && spare->cap <= rest) {
        rest -= spare->cap;
        spare = spare->next;
    }
    if (spare == nullptr && !add_tail(ctx, mo, s, rest, fixed))
        return EC_OUT_OF_MEMORY;
    // The current chunk is filled to capacity with no NUL. Only the chunk holding the end of the
    // text is terminated, and copy_out relies on the chunks before it being full.
    src.put(cur->text + fill, cur->cap - fill);
    // Following chunks are filled whole until one is larger than the remaining r. That one gets
    // the tail and its NUL and becomes current. In the example, 6 bytes go to cur, then 14 bytes
    // and a NUL go to a next chunk of more than 14 bytes.
    for (wvstr_node *n = cur->next;; n = n->next) {
        if (n->cap > r) {
            src.put(n->text, r);
            n->text[r] = '\0';
            s->cur = n;
            s->fill = static_cast<uint32_t>(r);
            break;
        }
        src.put(n->text, n->cap);
        r -= n->cap;
    }
    s->len += static_cast<uint32_t>(len);
    return 0;
}

template <typename Src>
inline int32_t append(sess_ctx *ctx, rt_memobj *mo, wvstr *s, Src src, uint64_t len, bool fixed,
                      int32_t no_cur = 0)
{
    // The in-place path is tried inline. src is untouched when it fails, so the copy handed on
    // starts from the same byte.
    if (s != nullptr && len != 0 && append_in_place(s, src, len))
        return 0;
    return append_grow(ctx, mo, s, src, len, fixed, no_cur);
}

// The content into dst in list order, then a NUL; the bytes written.
uint64_t copy_out(const wvstr *s, char *dst)
{
    // Chunks are taken whole up to the total length, so stale bytes in chunks past the current one
    // are never copied. dst needs len + 1 bytes.
    uint64_t rest = s->len;
    char *d = dst;
    for (const wvstr_node *n = s->first; n != nullptr && rest > 0; n = n->next) {
        uint64_t take = std::min(n->cap, rest);
        memcpy(d, n->text, take);
        d += take;
        rest -= take;
    }
    *d = '\0';
    return static_cast<uint64_t>(d - dst);
}

} // namespace

/* ---- Life of a string ----------------------------------------------------------- */

wvstr *wvstr_create_empty(sess_ctx *ctx, rt_memobj *memobj)
{
    auto *s = static_cast<wvstr *>(block(ctx, memobj, sizeof(wvstr), __LINE__));
    if (s != nullptr)
        memset(s, 0, sizeof *s);
    return s;
}

wvstr *wvstr_create(sess_ctx *ctx, rt_memobj *memobj, uint32_t cap)
{
    wvstr *s = wvstr_create_empty(ctx, memobj);
    if (s == nullptr)
        return nullptr;
    // A chunk needs room for the NUL of an empty text.
    wvstr_node *node = node_new(ctx, memobj, std::max<uint32_t>(cap, 1));
    if (node == nullptr) {
        release(ctx, memobj, s);
        return nullptr;
    }
    node->text[0] = '\0';
    // The result is an empty string with one current chunk; len and fill stay 0 from the zeroing
    // in wvstr_create_empty.
    link_tail(s, node);
    s->cur = node;
    return s;
}

void wvstr_init(wvstr *s)
{
    if (s == nullptr || s->first == nullptr)
        return;
    // Empties the text but keeps every chunk, and later appends refill them in order through the
    // spare-chunk walk in append_grow.
    s->cur = s->first;
    s->first->text[0] = '\0';
    s->len = 0;
    s->fill = 0;
}

void wvstr_free_node(sess_ctx *ctx, rt_memobj *memobj, wvstr *s)
{
    // Only the chunks are freed. The record stays with no current chunk, so the next non-fixed
    // append starts a new chunk.
    if (s != nullptr)
        release_all(ctx, memobj, s);
}

void wvstr_free(sess_ctx *ctx, rt_memobj *memobj, wvstr *s)
{
    if (s == nullptr)
        return;
    release_all(ctx, memobj, s);
    release(ctx, memobj, s);
}

/* ---- Appends ------------------------------------------------------------------------------ */

int32_t wvstr_append_with_length(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *bytes,
                                 uint32_t len)
{
    // A null source counts as an empty append, which returns 0.
    return append(ctx, memobj, s, Bytes{bytes}, bytes != nullptr ? len : 0, false);
}

int32_t wvstr_append(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *text)
{
    return append(ctx, memobj, s, Bytes{text}, text != nullptr ? strlen(text) : 0, false);
}

int32_t wvstr_append_n_const_char(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, char c, uint32_t n)
{
    return append(ctx, memobj, s, Repeat{c}, n, false);
}

int32_t wvstr_append_with_length_ex(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *bytes,
                                    uint32_t len)
{
    // The _ex appends add chunks of the last chunk's capacity. Given a string with no current
    // chunk, they write nothing and return 0; only the repeat variant returns EC_OUT_OF_MEMORY
    // there.
    return append(ctx, memobj, s, Bytes{bytes}, bytes != nullptr ? len : 0, true);
}

int32_t wvstr_append_ex(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *text)
{
    return append(ctx, memobj, s, Bytes{text}, text != nullptr ? strlen(text) : 0, true);
}

int32_t wvstr_append_n_const_char_ex(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, char c, uint32_t n)
{
    return append(ctx, memobj, s, Repeat{c}, n, true, EC_OUT_OF_MEMORY);
}

int32_t wvstr_append_with_process_single_quotes(sess_ctx *ctx, rt_memobj *memobj, wvstr *s,
                                                const char *text)
{
    if (text == nullptr)
        return 0;
    size_t len = strlen(text);
    // The length is checked before it is cast to 32 bits for the count.
    if (len > kMaxLen)
        return EC_OUT_OF_MEMORY;
    uint32_t quotes = utl_get_chr_count(text, static_cast<uint32_t>(len), '\'');
    if (quotes == 0)
        return append(ctx, memobj, s, Bytes{text}, len, false);
    // The output length is known ahead: "it's" (4 bytes, 1 quote) becomes "it''s", 5 bytes.
    return append(ctx, memobj, s, Quoted{text}, len + quotes, false);
}

/* ---- Reading ------------------------------------------------------------------------------ */

char *wvstr_getstr(sess_ctx *ctx, rt_memobj *memobj, wvstr *s)
{
    if (s == nullptr || s->first == nullptr)
        return nullptr;
    // One chunk in text mode already ends with its NUL.
    if (s->first == s->last && s->cur == s->first && s->fill < s->first->cap)
        return s->first->text;
    // Otherwise the text is joined into one new chunk of len + 1 bytes that replaces the list, and
    // the returned pointer belongs to the string. A piece-mode chunk is full with no NUL, so it
    // always takes this path. On failure the string is unchanged.
    wvstr_node *node = node_new(ctx, memobj, static_cast<uint64_t>(s->len) + 1);
    if (node == nullptr)
        return nullptr;
    uint64_t len = copy_out(s, node->text);
    release_all(ctx, memobj, s);
    link_tail(s, node);
    s->cur = node;
    s->len = static_cast<uint32_t>(len);
    s->fill = static_cast<uint32_t>(len);
    return node->text;
}

char *wvstr_getstr_with_prefix(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *prefix,
                               uint32_t prefix_len)
{
    if (s == nullptr)
        return nullptr;
    if (prefix == nullptr)
        prefix_len = 0;
    // The result is a new block that the caller owns, and the string is left as it is.
    auto *out = static_cast<char *>(
        block(ctx, memobj, static_cast<uint64_t>(prefix_len) + s->len + 1, __LINE__));
    if (out == nullptr)
        return nullptr;
    if (prefix_len > 0)
        memcpy(out, prefix, prefix_len);
    copy_out(s, out + prefix_len);
    return out;
}

void wvstr_getstr_without_memobj(sess_ctx *, char *dest, rt_memobj *, wvstr *s)
{
    if (dest == nullptr || s == nullptr || s->first == nullptr)
        return;
    // dest must hold len + 1 bytes.
    copy_out(s, dest);
}

char *wvstr_dup_chr(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, char c, uint32_t *len_out)
{
    char *text = wvstr_getstr(ctx, memobj, s);
    if (text == nullptr)
        return nullptr;
    uint32_t len = s->len;
    uint32_t n = utl_get_chr_count(text, len, c);
    // With no c present, the joined text itself is returned, and it is owned by the string.
    if (n == 0) {
        if (len_out != nullptr)
            *len_out = len;
        return text;
    }
    if (static_cast<uint64_t>(len) + n > kMaxLen)
        return nullptr;
    // The block holds twice the length plus a NUL. The check above keeps the final length, len
    // plus the count of c, within kMaxLen.
    auto *out =
        static_cast<char *>(block(ctx, memobj, 2 * static_cast<uint64_t>(len) + 1, __LINE__));
    if (out == nullptr)
        return nullptr;
    uint32_t out_len = dup_chr_with_length(text, len, out, 0, c);
    out[out_len] = '\0';
    if (len_out != nullptr)
        *len_out = out_len;
    return out;
}

/* ---- Cuts -------------------------------------------------------------------------------------
 */

void wvstr_trunc(wvstr *s, uint32_t n)
{
    if (s == nullptr || s->cur == nullptr || n == 0)
        return;
    n = std::min(n, s->len);
    s->len -= n;
    // A cut within the current chunk only moves the NUL.
    if (n <= s->fill) {
        s->fill -= n;
        s->cur->text[s->fill] = '\0';
        return;
    }
    // r is what still has to go after the current chunk's fill. Earlier chunks are full, so the
    // cut lands at cap - r. For example, fill 4, cut 10 and a previous chunk of cap 16 give r 6;
    // the NUL goes at 10, and that chunk becomes current with fill 10. Chunks after it stay linked
    // for reuse.
    uint64_t r = n - s->fill;
    for (wvstr_node *node = s->cur->prev; node != nullptr; node = node->prev) {
        if (node->cap >= r) {
            node->text[node->cap - r] = '\0';
            s->cur = node;
            s->fill = static_cast<uint32_t>(node->cap - r);
            return;
        }
        r -= node->cap;
    }
}

void wvstr_ltrunc(wvstr *s, uint32_t n)
{
    // Only a text lying wholly in the first chunk is cut from the front; otherwise nothing
    // changes. n is clamped to the fill.
    if (s == nullptr || s->cur == nullptr || s->cur != s->first || n == 0)
        return;
    n = std::min(n, s->fill);
    char *text = s->cur->text;
    memmove(text, text + n, s->fill - n);
    s->fill -= n;
    s->len -= n;
    text[s->fill] = '\0';
}

/* ---- Piece mode ------------------------------------------------------------------------------ */

int32_t wvstr_node_append(sess_ctx *ctx, rt_memobj *memobj, wvstr *s, const char *bytes,
                          uint32_t len, uint32_t blanks)
{
    if (s == nullptr)
        return EC_INVALID_PARAM_VALUE;
    if (bytes == nullptr)
        len = 0;
    // Each call makes its own chunk of exactly len + blanks bytes, full and without room for a
    // NUL. It becomes current, with fill equal to its size.
    uint64_t size = static_cast<uint64_t>(len) + blanks;
    if (size == 0)
        return 0;
    if (s->len + size > kMaxLen || s->n_node == kMaxLen)
        return EC_OUT_OF_MEMORY;
    wvstr_node *node = node_new(ctx, memobj, size);
    if (node == nullptr)
        return EC_OUT_OF_MEMORY;
    if (len > 0)
        memcpy(node->text, bytes, len);
    memset(node->text + len, ' ', blanks);
    link_tail(s, node);
    s->len += static_cast<uint32_t>(size);
    s->cur = node;
    s->fill = static_cast<uint32_t>(size);
    return 0;
}

wvstr_node *wvstr_get_first_node(wvstr *s)
{
    if (s == nullptr || s->len == 0 || s->first == nullptr)
        return nullptr;
    // The detached chunk becomes the caller's, to be freed with wvstr_free_data_node.
    wvstr_node *node = s->first;
    wv::dlist::unlink<&wvstr::first, &wvstr::last, &wvstr::n_node, &wvstr_node::prev,
                      &wvstr_node::next>(s, node);
    // The length drops by the chunk's capacity, which is the byte count of a full piece-mode
    // chunk. The drop is clamped so len cannot wrap.
    s->len -= static_cast<uint32_t>(std::min<uint64_t>(node->cap, s->len));
    // Detaching the current chunk leaves the string with none, so a later append starts a new
    // chunk.
    if (node == s->cur) {
        s->cur = nullptr;
        s->fill = 0;
    }
    return node;
}

void wvstr_free_data_node(sess_ctx *ctx, rt_memobj *memobj, wvstr_node *node)
{
    if (node != nullptr)
        node_release(ctx, memobj, node);
}
