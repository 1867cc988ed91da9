// String, binary and LOB cells.
#include "wv/nstr.h"

#include <string.h>

#include "base/codec.h"
#include "npar/dl_para.h"
#include "op/dop/nstr_cmp_fast.h"
#include "wv/dta_var.h"
#include "wv/mbs.h"
#include "wv/mbs_pad.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv/sess_ctx.h"
#include "wv/wverr.h"

namespace
{

// Error codes returned by this file's functions. Some paths also push them onto the session's
// error stack, and others only return them.
constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kTruncated = -6108;
constexpr int32_t kTooLong = -6124;
constexpr int32_t kNotIntegrated = -6819;
constexpr uint8_t kPushKind = 5;
constexpr char kBlank = ' ';

void push(sess_ctx *ctx, int32_t code, const char *fn)
{
    wverr_stk_push(ctx, code, fn, kPushKind);
}

inline bool null_like(uint32_t flag)
{
    return DOP_IS_NULL(flag);
}

// Trailing blanks of n bytes.
inline uint32_t trailing_blanks(const char *p, uint32_t n)
{
    uint32_t k = 0;
    while (k < n && p[n - 1 - k] == kBlank)
        ++k;
    return k;
}

// Whether clearing the cell gives its bytes back: a value held out of line
// in memory the cell owns (not borrowed, not the inline buffer).
inline bool owns_bytes(const nstr *c, bool any_flag)
{
    // With any_flag, any nonzero flag qualifies; without it, only DOP_FLAG_VALUE does. A cell of
    // at most NSTR_INLINE_MAX bytes is taken as inline and never freed.
    return (any_flag ? c->flag != 0 : c->flag == DOP_FLAG_VALUE) && c->len > NSTR_INLINE_MAX &&
           c->borrow != NSTR_BORROW_MARK && c->data != nullptr && c->data != c->buf;
}

// Gives storage back only when owns_bytes allows it. No field of the cell is reset here; every
// caller sets them itself.
void release(sess_ctx *ctx, rt_memobj *memobj, nstr *c, bool any_flag)
{
    if (owns_bytes(c, any_flag))
        nstr_data_free(ctx, memobj, c->data);
}

// Fills the cell with len bytes, pad stored blanks and n_blank implied
// blanks. The new storage is made and written before the old is given back
// (when release_old), so the bytes may be the cell's own.
int32_t store(sess_ctx *ctx, rt_memobj *memobj, nstr *c, const void *bytes, uint32_t len,
              uint32_t pad, uint32_t n_blank, bool release_old, const char *fn)
{
    // The sum is taken in 64 bits, so len + pad near UINT32_MAX cannot wrap into a small
    // allocation.
    uint64_t total = uint64_t{len} + pad;
    // A short result is built in tmp and only then copied to c->buf. Source bytes lying in c->buf
    // are therefore read before they are overwritten.
    char tmp[NSTR_INLINE_MAX];
    char *dst = tmp;
    if (total > NSTR_INLINE_MAX) {
        dst = total <= UINT32_MAX
                  ? static_cast<char *>(nstr_data_alloc(ctx, memobj, static_cast<uint32_t>(total)))
                  : nullptr;
        if (dst == nullptr) {
            if (release_old)
                release(ctx, memobj, c, false);
            c->flag = DOP_FLAG_NULL;
            c->len = 0;
            c->data = c->buf;
            c->borrow = 0;
            c->memobj = nullptr;
            push(ctx, kOutOfMemory, fn);
            return kOutOfMemory;
        }
    }
    if (len > 0)
        memcpy(dst, bytes, len);
    if (pad > 0)
        memset(dst + len, kBlank, pad);
    // The old storage is given back only after the copy, so the source may be the cell's own
    // out-of-line bytes.
    if (release_old)
        release(ctx, memobj, c, false);
    if (dst == tmp) {
        if (total > 0)
            memcpy(c->buf, tmp, total);
        dst = c->buf;
    }
    c->flag = DOP_FLAG_VALUE;
    c->len = static_cast<uint32_t>(total);
    c->n_blank = n_blank;
    c->data = dst;
    c->borrow = 0;
    c->memobj = nullptr;
    return 0;
}

// Trailing blanks become implied blanks. For example, "abc  " with start_blank 1 stores "abc" with
// n_blank 3. No bytes gives an empty value carrying start_blank blanks.
int32_t assign_stripped(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t len, const char *bytes,
                        uint32_t start_blank, bool clear, const char *fn)
{
    uint32_t k = bytes != nullptr ? trailing_blanks(bytes, len) : 0;
    if (bytes == nullptr)
        len = 0;
    return store(ctx, memobj, c, bytes, len - k, 0, start_blank + k, clear, fn);
}

// Allocates nothing and gives nothing back. Short bytes are copied into buf with memmove, since
// they may already lie there. Longer bytes are borrowed: the cell points at them, marked so that
// release never frees them, and they must outlive the cell's use.
void fast(nstr *c, uint32_t len, uint32_t n_blank, const char *bytes)
{
    c->flag = DOP_FLAG_VALUE;
    c->len = len;
    c->n_blank = n_blank;
    c->memobj = nullptr;
    if (len <= NSTR_INLINE_MAX) {
        if (len > 0)
            memmove(c->buf, bytes, len);
        c->data = c->buf;
        c->borrow = 0;
    } else {
        c->data = const_cast<char *>(bytes);
        c->borrow = NSTR_BORROW_MARK;
    }
}

// Out of line, so that the short copies below pay for no saved registers.
[[gnu::noinline]] int32_t assign_stored(sess_ctx *ctx, rt_memobj *memobj, nstr *dst,
                                        const nstr *src, bool clear, const char *fn)
{
    const uint32_t f = src->flag;
    // store always sets DOP_FLAG_VALUE, so the source's own flag is copied back after it succeeds.
    int32_t rc = store(ctx, memobj, dst, src->data, src->len, 0, src->n_blank, clear, fn);
    if (rc == 0)
        dst->flag = f;
    return rc;
}

[[gnu::noinline]] void release_owned(sess_ctx *ctx, rt_memobj *memobj, nstr *c)
{
    release(ctx, memobj, c, false);
}

// For the listed source flags only the flag moves: dst is cleared and its data pointer set to
// nullptr. Any other value is copied into dst's own storage, never borrowed.
int32_t assign_cell(sess_ctx *ctx, rt_memobj *memobj, nstr *dst, const nstr *src, bool clear,
                    const char *fn)
{
    if (dst == src)
        return 0;
    uint32_t f = src->flag;
    if (f == 0 || f == 3 || f == 5 || f == 6 || f == 8) {
        nstr_clear(ctx, memobj, dst);
        dst->flag = f;
        dst->data = nullptr;
        return 0;
    }
    // When dst already points at the source's bytes under a non-null flag, nothing is copied.
    if (clear && dst->data == src->data && !null_like(dst->flag))
        return 0;
    // A short value in its own cell's buffer: the whole buffer moves as a few
    // fixed-size copies, in place of two copies of a run-time length. Read
    // before the old bytes are given back, as store does.
    if (src->data == src->buf && src->len <= NSTR_INLINE_MAX) {
        char tmp[NSTR_INLINE_MAX];
        // The whole NSTR_INLINE_MAX buffer is copied whatever the length, so the copy size is
        // fixed.
        memcpy(tmp, src->buf, sizeof tmp);
        const uint32_t len = src->len, n_blank = src->n_blank;
        if (clear && owns_bytes(dst, false))
            release_owned(ctx, memobj, dst);
        memcpy(dst->buf, tmp, sizeof tmp);
        dst->flag = f;
        dst->len = len;
        dst->n_blank = n_blank;
        dst->data = dst->buf;
        dst->borrow = 0;
        dst->memobj = nullptr;
        return 0;
    }
    return assign_stored(ctx, memobj, dst, src, clear, fn);
}

// Implied blanks are written out as real ones. For example, 3 bytes with n_blank 2 become 5 stored
// bytes with n_blank 0. Source flags 0, 5 and 6 give an empty cell with that flag.
int32_t assign_with_blank(sess_ctx *ctx, rt_memobj *memobj, nstr *dst, const nstr *src, bool clear,
                          const char *fn)
{
    uint32_t f = src->flag;
    if (f == 0 || f == 5 || f == 6) {
        if (clear)
            nstr_clear(ctx, memobj, dst);
        dst->flag = f;
        dst->len = 0;
        dst->data = dst->buf;
        dst->borrow = 0;
        return 0;
    }
    int32_t rc = store(ctx, memobj, dst, src->data, src->len, src->n_blank, 0, clear, fn);
    if (rc == 0)
        dst->flag = f;
    return rc;
}

// Writes the bytes and blanks of the cell's text; the count.
uint32_t put_text(char *dst, const nstr *c)
{
    if (c->len > 0)
        memcpy(dst, c->data, c->len);
    if (c->n_blank > 0)
        memset(dst + c->len, kBlank, c->n_blank);
    return c->len + c->n_blank;
}

int32_t sign_of(int32_t r)
{
    return r > 0 ? 1 : (r < 0 ? -1 : 0);
}

// The compare of stored bytes, then of lengths; with_blank orders equal
// bytes by blank count. Both flags are taken as values.
__attribute__((noinline)) int32_t cmp_full(sess_ctx *ctx, const nstr *a, const nstr *b,
                                           uint16_t flags, bool with_blank)
{
    uint32_t n = a->len < b->len ? a->len : b->len;
    if (n > 0) {
        // Bytewise is the multibyte compare's own first rule.
        int32_t r = sign_of((flags & WV_MBS_CMP_FLAG_CS) != 0
                                ? memcmp(a->data, b->data, n)
                                : wv_mbsncmp_with_flag_f(a->data, b->data, n, flags));
        if (r != 0)
            return r;
    }
    if (a->len == b->len) {
        if (a->n_blank == b->n_blank)
            return 0;
        if (with_blank)
            return a->n_blank < b->n_blank ? -1 : 1;
        if (ctx != nullptr)
            ctx->flags |= SESS_FLAG_STR_PAD_EQUAL;
        return 0;
    }
    // The stored lengths differ and the shorter is a prefix of the longer, so dta_str_cmp_phase2
    // decides the order.
    return dta_str_cmp_phase2(a->data, a->len, a->n_blank, b->data, b->len, b->n_blank);
}

// The common case first: bytewise, the same stored length and the same
// blank count, so that the order is the bytes' alone; 8 to 16 bytes (keys,
// codes, short names) are two pairs of big-endian words, the second
// overlapping the first, without a call.
inline int32_t cmp_values(sess_ctx *ctx, const nstr *a, const nstr *b, uint16_t flags,
                          bool with_blank)
{
    int32_t r;
    if (wv::dop::nstr_cmp_fast(a, b, flags, &r))
        return r;
    return cmp_full(ctx, a, b, flags, with_blank);
}

// The bytes of an incomplete character at the end of a text of s stored
// bytes followed by b blanks, as the character walker sees the whole text.
uint32_t incomplete_tail(const char *p, uint32_t s, uint32_t b)
{
    if (s == 0)
        return 0;
    uint32_t t = 0;
    (void)wv_mbstrlen_end(p, s, &t);
    if (t == 0 || b == 0)
        return t;
    // The last character may take some of the blanks: walk only that
    // character and the blanks it could reach (no character passes 4 bytes).
    char w[8];
    uint32_t wb = b < 4 ? b : 4;
    memcpy(w, p + s - t, t);
    memset(w + t, kBlank, wb);
    uint32_t t2 = 0;
    (void)wv_mbstrlen_end(w, t + wb, &t2);
    return t2;
}

// A text seen as s stored bytes followed by b implied blanks, with no copy made. For example,
// cut(3) on s 5 and b 2 leaves s 4 and b 0.
struct Text {
    const char *p = nullptr;
    uint32_t s = 0; // stored bytes
    uint32_t b = 0; // blanks after them
    uint64_t len() const { return uint64_t{s} + b; }
    // Drops n bytes from the end, blanks first.
    void cut(uint32_t n)
    {
        uint32_t from_b = n < b ? n : b;
        b -= from_b;
        s -= n - from_b;
    }
    // Counts the implied blanks plus any real blanks ending the stored bytes. For example, "ab  "
    // with b 2 gives 4.
    uint32_t trailing() const { return s > 0 ? b + trailing_blanks(p, s) : b; }
    // An empty text also counts as all blank, since 0 equals 0.
    bool all_blank() const { return trailing() == s + b; }
};

void make_null(sess_ctx *ctx, rt_memobj *memobj, nstr *t)
{
    nstr_clear(ctx, memobj, t);
    t->memobj = nullptr;
}

// Joins two binary values with no blank handling. Past NSTR_CAT_MAX, the target is cleared,
// flagged as a value with no bytes, and kTruncated is returned without a push.
int32_t bin_store(sess_ctx *ctx, rt_memobj *memobj, nstr *t, const nstr *l, const nstr *r)
{
    uint64_t total = uint64_t{l->len} + r->len;
    if (total > NSTR_CAT_MAX) {
        nstr_clear(ctx, memobj, t);
        t->flag = DOP_FLAG_VALUE;
        t->n_blank = 0;
        t->memobj = nullptr;
        return kTruncated;
    }
    char tmp[NSTR_INLINE_MAX];
    char *dst = tmp;
    if (total > NSTR_INLINE_MAX) {
        dst = static_cast<char *>(nstr_data_alloc(ctx, memobj, static_cast<uint32_t>(total)));
        if (dst == nullptr) {
            make_null(ctx, memobj, t);
            t->n_blank = 0;
            return kOutOfMemory;
        }
    }
    if (l->len > 0)
        memcpy(dst, l->data, l->len);
    if (r->len > 0)
        memcpy(dst + l->len, r->data, r->len);
    // The target is given back only after both operands are copied, so either operand may be the
    // target.
    release(ctx, memobj, t, false);
    if (dst == tmp) {
        if (total > 0)
            memcpy(t->buf, tmp, total);
        dst = t->buf;
    }
    t->flag = DOP_FLAG_VALUE;
    t->len = static_cast<uint32_t>(total);
    t->n_blank = 0;
    t->data = dst;
    t->borrow = 0;
    t->memobj = nullptr;
    return 0;
}

// Cuts stored bytes to new_len; blank handling for strings only.
int32_t trunc(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t new_len, bool blanks)
{
    uint32_t n = new_len < c->len ? new_len : c->len;
    uint32_t k = blanks ? trailing_blanks(c->data, n) : 0;
    uint32_t keep = n - k;
    if (c->len > NSTR_INLINE_MAX && keep <= NSTR_INLINE_MAX) {
        char *old = c->data;
        if (keep > 0)
            memmove(c->buf, old, keep);
        if (c->borrow != NSTR_BORROW_MARK && old != c->buf)
            nstr_data_free(ctx, memobj, old);
        c->data = c->buf;
        c->borrow = 0;
    }
    c->len = keep;
    c->n_blank = blanks ? k : 0;
    return 0;
}

} // namespace

extern "C" {

WV_EXPORT void *nstr_data_alloc(sess_ctx *ctx, rt_memobj *memobj, uint32_t len)
{
    // With no memobj or no allocator there is nothing to allocate from, and callers treat the
    // nullptr as out of memory.
    if (memobj == nullptr || memobj->alloc == nullptr)
        return nullptr;
    return rt_memobj_alloc(ctx, memobj, len, __FILE__, __LINE__);
}

WV_EXPORT void nstr_data_free(sess_ctx *ctx, rt_memobj *memobj, void *data)
{
    // A pool object without a pool allocates blocks of its own: only the
    // free function decides whether there is anything to give back.
    if (data == nullptr || memobj == nullptr)
        return;
    rt_memobj_free(ctx, memobj, data);
}

WV_EXPORT int32_t nstr_assign_const(sess_ctx *ctx, rt_memobj *memobj, nstr *c, const char *text)
{
    // Without a text the cell gets an empty value.
    uint32_t n = text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
    return assign_stripped(ctx, memobj, c, n, text, 0, true, "nstr_assign_const");
}

WV_EXPORT int32_t nstr_assign_const_ex(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t len,
                                       const char *bytes)
{
    return assign_stripped(ctx, memobj, c, len, bytes, 0, true, "nstr_assign_const_ex");
}

WV_EXPORT int32_t nstr_assign_const_ex_no_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                uint32_t len, const char *bytes)
{
    return assign_stripped(ctx, memobj, c, len, bytes, 0, false, "nstr_assign_const_ex_no_clear");
}

WV_EXPORT int32_t nstr_assign_const_ex2_no_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                 uint32_t len, uint32_t start_blank,
                                                 const char *bytes)
{
    return assign_stripped(ctx, memobj, c, len, bytes, start_blank, false,
                           "nstr_assign_const_ex2_no_clear");
}

WV_EXPORT int32_t nstr_assign_const_ex_no_blank(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                uint32_t len, const char *bytes,
                                                uint32_t start_blank)
{
    int32_t rc = assign_stripped(ctx, memobj, c, len, bytes, start_blank, true,
                                 "nstr_assign_const_ex_no_blank");
    // Only the low 16 bits of the blank count are kept.
    if (rc == 0)
        c->n_blank &= 0xFFFF;
    return rc;
}

WV_EXPORT int32_t binary_assign_const_ex(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t len,
                                         const void *bytes)
{
    // Binary bytes are stored as given, with no blank stripping.
    return store(ctx, memobj, c, bytes, bytes != nullptr ? len : 0, 0, 0, true,
                 "binary_assign_const_ex");
}

WV_EXPORT int32_t binary_assign_const_ex_no_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                  uint32_t len, const void *bytes)
{
    return store(ctx, memobj, c, bytes, bytes != nullptr ? len : 0, 0, 0, false,
                 "binary_assign_const_ex_no_clear");
}

WV_EXPORT int32_t nstr_assign_const_with_blank_no_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                        const char *bytes, uint32_t len, uint32_t n)
{
    // n real blanks are stored after the bytes, with none left implied.
    return store(ctx, memobj, c, bytes, bytes != nullptr ? len : 0, n, 0, false,
                 "nstr_assign_const_with_blank_no_clear");
}

WV_EXPORT int32_t nstr_assign_with_blank_no_clear_ex(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                     const char *bytes, uint32_t len, uint32_t n)
{
    return store(ctx, memobj, c, bytes, bytes != nullptr ? len : 0, n, 0, false,
                 "nstr_assign_with_blank_no_clear_ex");
}

namespace
{

// Makes room for len bytes without writing them, and the caller fills them. Without clear, storage
// the cell already owns is not given back.
int32_t reserve(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t len, bool clear, const char *fn)
{
    if (clear)
        nstr_clear(ctx, memobj, c);
    char *dst = c->buf;
    if (len > NSTR_INLINE_MAX) {
        dst = static_cast<char *>(nstr_data_alloc(ctx, memobj, len));
        if (dst == nullptr) {
            c->flag = DOP_FLAG_NULL;
            c->len = 0;
            c->data = c->buf;
            c->borrow = 0;
            c->memobj = nullptr;
            push(ctx, kOutOfMemory, fn);
            return kOutOfMemory;
        }
    }
    c->flag = DOP_FLAG_VALUE;
    c->len = len;
    c->n_blank = 0;
    c->data = dst;
    c->borrow = 0;
    c->memobj = nullptr;
    return 0;
}

} // namespace

WV_EXPORT int32_t nstr_skeleton_create(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t len)
{
    return reserve(ctx, memobj, c, len, true, "nstr_skeleton_create");
}

WV_EXPORT int32_t nstr_pre_assign_space(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t len)
{
    return reserve(ctx, memobj, c, len, false, "nstr_pre_assign_space");
}

WV_EXPORT void nstr_assign_fast(nstr *c, uint32_t len, const char *bytes)
{
    fast(c, len, 0, bytes);
}

WV_EXPORT void nstr_assign_fast_with_blank(nstr *c, uint32_t len, uint32_t n_blank,
                                           const char *bytes)
{
    fast(c, len, n_blank, bytes);
}

WV_EXPORT void nstr_assign_fast_fill_blank(nstr *c, uint32_t len, const char *bytes)
{
    uint32_t k = trailing_blanks(bytes, len);
    fast(c, len - k, k, bytes);
}

WV_EXPORT int32_t nstr_assign(sess_ctx *ctx, rt_memobj *memobj, nstr *dst, const nstr *src)
{
    return assign_cell(ctx, memobj, dst, src, true, "nstr_assign");
}

WV_EXPORT int32_t nstr_assign_no_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *dst, const nstr *src)
{
    return assign_cell(ctx, memobj, dst, src, false, "nstr_assign_no_clear");
}

WV_EXPORT int32_t nstr_assign_by_self(sess_ctx *ctx, nstr *dst, const nstr *src)
{
    // assign_cell may set memobj to nullptr, so the target's own memobj is used for the copy and
    // put back afterwards.
    rt_memobj *m = dst->memobj;
    int32_t rc = assign_cell(ctx, m, dst, src, true, "nstr_assign_by_self");
    dst->memobj = m;
    return rc;
}

WV_EXPORT int32_t nstr_assign_with_blank(sess_ctx *ctx, rt_memobj *memobj, nstr *dst,
                                         const nstr *src)
{
    return assign_with_blank(ctx, memobj, dst, src, true, "nstr_assign_with_blank");
}

WV_EXPORT int32_t nstr_assign_with_blank_no_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *dst,
                                                  const nstr *src)
{
    return assign_with_blank(ctx, memobj, dst, src, false, "nstr_assign_with_blank_no_clear");
}

WV_EXPORT int32_t nstr_assign_with_blank_by_self(sess_ctx *ctx, nstr *dst, const nstr *src)
{
    rt_memobj *m = dst->memobj;
    int32_t rc = assign_with_blank(ctx, m, dst, src, true, "nstr_assign_with_blank_by_self");
    dst->memobj = m;
    return rc;
}

// A shallow copy. Inline bytes travel with the struct and the pointer is moved to dst's own
// buffer. Out-of-line bytes are shared and marked borrowed in dst, so they are only ever freed
// through src.
WV_EXPORT void nstr_assign_without_alloc(nstr *dst, const nstr *src)
{
    if (dst == src)
        return;
    memcpy(dst, src, sizeof *dst);
    if (src->data == src->buf) {
        dst->data = dst->buf;
        dst->borrow = 0;
    } else if (src->data != nullptr) {
        dst->borrow = NSTR_BORROW_MARK;
    }
}

WV_EXPORT int32_t nblob_obj_assign(sess_ctx *ctx, rt_memobj *memobj, nblob_obj *dst,
                                   const nblob_obj *src)
{
    dst->flag = src->flag;
    dst->len = src->len;
    return nstr_assign(ctx, memobj, &dst->str, &src->str);
}

// Needs size greater than len + n_blank. For example, size 5 fits 4 characters and a terminator; 5
// characters give kTruncated and an empty string. Returns the length written.
WV_EXPORT int32_t nstr_set_str_value(char *dst, uint32_t size, const nstr *c)
{
    if (null_like(c->flag)) {
        if (size > 0)
            dst[0] = '\0';
        return 0;
    }
    uint64_t n = uint64_t{c->len} + c->n_blank;
    if (n >= size) {
        if (size > 0)
            dst[0] = '\0';
        return kTruncated;
    }
    put_text(dst, c);
    dst[n] = '\0';
    return static_cast<int32_t>(n);
}

// buf is used when it holds the text and a terminator. Otherwise n + 1 bytes come from memobj, and
// the returned pointer differs from buf. The flag is not examined.
WV_EXPORT char *nstr_set_str_value_ex_with_retlen(sess_ctx *ctx, rt_memobj *memobj, char *buf,
                                                  uint32_t buf_len, const nstr *c,
                                                  uint32_t *out_len)
{
    uint64_t n = uint64_t{c->len} + c->n_blank;
    if (n >= buf_len) {
        buf = n < UINT32_MAX
                  ? static_cast<char *>(nstr_data_alloc(ctx, memobj, static_cast<uint32_t>(n + 1)))
                  : nullptr;
        if (buf == nullptr) {
            if (out_len != nullptr)
                *out_len = 0;
            return nullptr;
        }
    }
    put_text(buf, c);
    buf[n] = '\0';
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(n);
    return buf;
}

WV_EXPORT char *nstr_set_str_value_ex(sess_ctx *ctx, rt_memobj *memobj, char *buf, uint32_t buf_len,
                                      const nstr *c)
{
    return nstr_set_str_value_ex_with_retlen(ctx, memobj, buf, buf_len, c, nullptr);
}

WV_EXPORT uint32_t nstr_get_const_value(const nstr *c, char *dst)
{
    // Only DOP_FLAG_NULL gives an empty string. dst needs len + n_blank + 1 bytes.
    if (c->flag == DOP_FLAG_NULL) {
        dst[0] = '\0';
        return 0;
    }
    uint32_t n = put_text(dst, c);
    dst[n] = '\0';
    return n;
}

WV_EXPORT uint32_t nstr_get_nstr_value_without_zero(const nstr *c, char *dst)
{
    if (c->flag == DOP_FLAG_NULL)
        return 0;
    return put_text(dst, c);
}

WV_EXPORT void nstr_append_to_str(char *text, const nstr *c)
{
    // The text is written over the existing terminator of text, and a new one is placed after it.
    char *end = text + strlen(text);
    uint32_t n = put_text(end, c);
    end[n] = '\0';
}

// Resets flag, length and data pointer. n_blank is left as it was.
WV_EXPORT void nstr_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *c)
{
    release(ctx, memobj, c, false);
    c->flag = DOP_FLAG_NULL;
    c->len = 0;
    c->data = c->buf;
    c->borrow = 0;
}

WV_EXPORT void nstr_non_reserved_clear(sess_ctx *ctx, rt_memobj *memobj, nstr *c)
{
    // any_flag is set, so owned storage is given back under any nonzero flag, not only
    // DOP_FLAG_VALUE.
    release(ctx, memobj, c, true);
    // The byte length stays for a caller that refills the cell, unless it
    // described bytes that are now gone: the data pointer goes back to the
    // inline buffer, and a reader that does not look at the flag would
    // otherwise read past it.
    if (c->len > NSTR_INLINE_MAX)
        c->len = 0;
    c->flag = DOP_FLAG_NULL;
    c->data = c->buf;
    c->borrow = 0;
}

WV_EXPORT int32_t nstr_non_reserved_clear_check_integrated(sess_ctx *ctx, rt_memobj *memobj,
                                                           nstr *c, int32_t mode)
{
    int32_t rc = 0;
    // Mode 2 checks the characters before the clear. The check's code is returned even though the
    // cell has been cleared.
    if (mode == 2) {
        rc = wv_mbstr_get_valid_bytes_with_blank(c->data, c->len, c->n_blank, nullptr, nullptr, 2);
        if (rc < 0)
            push(ctx, rc, "nstr_non_reserved_clear_check_integrated");
    }
    nstr_non_reserved_clear(ctx, memobj, c);
    return rc;
}

WV_EXPORT int32_t nstr_cmp(sess_ctx *ctx, const nstr *a, const nstr *b, uint16_t flags)
{
    // Returns 2 when either flag is 0, and otherwise -1, 0 or 1.
    if (a->flag == 0 || b->flag == 0)
        return 2;
    return cmp_values(ctx, a, b, flags, false);
}

WV_EXPORT int32_t nstr_cmp_no_nullflag(const nstr *a, const nstr *b, uint16_t flags)
{
    return cmp_values(nullptr, a, b, flags, false);
}

WV_EXPORT int32_t nstr_cmp_with_blank(sess_ctx *ctx, const nstr *a, const nstr *b, uint16_t flags)
{
    if (a->flag == 0 || b->flag == 0)
        return 2;
    return cmp_values(ctx, a, b, flags, true);
}

WV_EXPORT int32_t nstr_cmp_with_blank_no_nullflag(const nstr *a, const nstr *b, uint16_t flags)
{
    return cmp_values(nullptr, a, b, flags, true);
}

// Example: a is "ab" with 2 blanks and b is "ab\tx". b is longer, the tab (below 0x20) sorts under
// a blank, and so 1 is returned. When every compared byte is a blank, the longer string is
// greater.
WV_EXPORT int32_t dta_str_cmp_phase2(const char *a, uint32_t a_len, uint32_t a_blank, const char *b,
                                     uint32_t b_len, uint32_t b_blank)
{
    // In terms of the longer string: +1 when it is greater.
    const bool a_longer = a_len > b_len;
    const int32_t longer_greater = a_longer ? 1 : -1;
    if (global_dta_var.blank_pad_mode != 1 && global_dta_var.blank_pad_mode2 != 1)
        return longer_greater;
    const char *lp = a_longer ? a : b;
    uint32_t short_len = a_longer ? b_len : a_len;
    uint32_t long_len = a_longer ? a_len : b_len;
    uint32_t short_blank = a_longer ? b_blank : a_blank;
    uint32_t extra = long_len - short_len;
    uint32_t n = short_blank < extra ? short_blank : extra;
    for (uint32_t i = 0; i < n; ++i) {
        auto ch = static_cast<uint8_t>(lp[short_len + i]);
        if (ch < 0x20)
            return -longer_greater;
        if (ch > 0x20)
            return longer_greater;
    }
    return longer_greater;
}

// An empty value sorts first. In compatible_mode 3 trailing zero bytes are ignored, so 01 00
// equals 01.
WV_EXPORT int32_t nbin_cmp(sess_ctx * /*ctx*/, const nstr *a, const nstr *b)
{
    if (null_like(a->flag) || null_like(b->flag))
        return 2;
    uint32_t al = a->len;
    uint32_t bl = b->len;
    if (al == 0)
        return bl == 0 ? 0 : -1;
    if (bl == 0)
        return 1;
    const auto *ap = reinterpret_cast<const uint8_t *>(a->data);
    const auto *bp = reinterpret_cast<const uint8_t *>(b->data);
    if (global_dta_var.compatible_mode == 3) {
        while (al > 0 && ap[al - 1] == 0)
            --al;
        while (bl > 0 && bp[bl - 1] == 0)
            --bl;
        if (bl == 0)
            return al == 0 ? 0 : 1;
    }
    uint32_t n = al < bl ? al : bl;
    if (n > 0) {
        int r = memcmp(ap, bp, n);
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    if (al == bl)
        return 0;
    return al < bl ? -1 : 1;
}

WV_EXPORT int32_t nstr_add(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                           int32_t null_flag)
{
    // With null_flag, a null operand makes a null result before any mode is chosen.
    if (null_flag != 0 && (l->flag == 0 || r->flag == 0)) {
        make_null(ctx, memobj, t);
        return 0;
    }
    return global_dta_var.compatible_mode == 2 ? nstr_add_oracle(ctx, memobj, t, l, r)
                                               : nstr_add_wv(ctx, memobj, t, l, r);
}

WV_EXPORT int32_t nstr_add_wv(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r)
{
    return nstr_add_ex(ctx, memobj, t, l, r, 0);
}

WV_EXPORT int32_t nstr_add_oracle(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r)
{
    return nstr_add_ex(ctx, memobj, t, l, r, 1);
}

WV_EXPORT int32_t nstr_add_ex(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                              int32_t oracle)
{
    // The operands decide everything before the target is touched: the
    // target may be one of them.
    if (global_dta_var.compatible_mode == 7 && (l->flag == 0 || r->flag == 0)) {
        make_null(ctx, memobj, t);
        return 0;
    }
    if (oracle == 0 && l->flag == 0 && r->flag == 0) {
        make_null(ctx, memobj, t);
        return 0;
    }
    // An operand with flag 0 has len and n_blank zeroed in place, so it joins as an empty text and
    // the caller sees the change.
    for (nstr *o : {l, r}) {
        if (o->flag == 0) {
            o->len = 0;
            o->n_blank = 0;
        }
    }
    // With oracle, two empty operands give a null result rather than an empty value.
    if (oracle != 0 && l->len == 0 && r->len == 0 && l->n_blank == 0 && r->n_blank == 0) {
        make_null(ctx, memobj, t);
        return 0;
    }
    Text lt;
    Text rt;
    if (!null_like(l->flag))
        lt = {l->data, l->len, l->n_blank};
    if (!null_like(r->flag))
        rt = {r->data, r->len, r->n_blank};
    // Two null-like operands give an empty value, not a null one.
    if (null_like(l->flag) && null_like(r->flag)) {
        return store(ctx, memobj, t, nullptr, 0, 0, 0, true, "nstr_assign_const_ex");
    }
    if (lt.len() > NSTR_CAT_MAX || rt.len() > NSTR_CAT_MAX) {
        make_null(ctx, memobj, t);
        push(ctx, kTruncated, "nstr_add_ex");
        return kTruncated;
    }
    // A nonzero setting checks each operand for a broken last character. Setting 2 fails the whole
    // join; any other nonzero value cuts those bytes off.
    int32_t incmp = wv::dl::ini_mbstr_get_incmp_flag(ctx);
    if (incmp != 0) {
        for (Text *x : {&lt, &rt}) {
            uint32_t cut = incomplete_tail(x->p, x->s, x->b);
            if (cut == 0)
                continue;
            if (incmp == 2) {
                make_null(ctx, memobj, t);
                push(ctx, kNotIntegrated, "nstr_add_ex");
                return kNotIntegrated;
            }
            x->cut(cut);
        }
    }
    uint64_t total = lt.len() + rt.len();
    if (total > NSTR_CAT_MAX) {
        make_null(ctx, memobj, t);
        push(ctx, kTruncated, "nstr_add_ex");
        return kTruncated;
    }
    // The result's trailing blanks become implied blanks: only the bytes
    // before them are built, once, in the target's new storage.
    uint64_t tail = rt.trailing();
    if (rt.all_blank())
        tail += lt.trailing();
    auto keep = static_cast<uint32_t>(total - tail);
    char tmp[NSTR_INLINE_MAX];
    char *dst = tmp;
    if (keep > NSTR_INLINE_MAX) {
        dst = static_cast<char *>(nstr_data_alloc(ctx, memobj, keep));
        if (dst == nullptr) {
            make_null(ctx, memobj, t);
            push(ctx, kOutOfMemory, "nstr_assign_const_ex");
            return kOutOfMemory;
        }
    }
    uint32_t at = 0;
    for (const Text *x : {&lt, &rt}) {
        // Each part is clamped to what remains of keep, so the trailing blanks that became implied
        // are never written.
        uint32_t s = x->s < keep - at ? x->s : keep - at;
        if (s > 0)
            memcpy(dst + at, x->p, s);
        at += s;
        uint32_t b = x->b < keep - at ? x->b : keep - at;
        if (b > 0)
            memset(dst + at, kBlank, b);
        at += b;
    }
    // The target is given back only after the build, since it may be l or r.
    release(ctx, memobj, t, false);
    if (dst == tmp) {
        if (keep > 0)
            memcpy(t->buf, tmp, keep);
        dst = t->buf;
    }
    t->flag = DOP_FLAG_VALUE;
    t->len = keep;
    t->n_blank = static_cast<uint32_t>(tail);
    t->data = dst;
    t->borrow = 0;
    t->memobj = nullptr;
    return 0;
}

WV_EXPORT int32_t nbin_add(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                           int32_t null_flag)
{
    if (null_flag != 0 && (l->flag == 0 || r->flag == 0)) {
        make_null(ctx, memobj, t);
        return 0;
    }
    return global_dta_var.compatible_mode == 2 ? nbin_add_oracle(ctx, memobj, t, l, r)
                                               : nbin_add_wv(ctx, memobj, t, l, r);
}

WV_EXPORT int32_t nbin_add_wv(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r)
{
    return nbin_add_ex(ctx, memobj, t, l, r, 0);
}

WV_EXPORT int32_t nbin_add_oracle(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r)
{
    return nbin_add_ex(ctx, memobj, t, l, r, 1);
}

WV_EXPORT int32_t nbin_add_ex(sess_ctx *ctx, rt_memobj *memobj, nstr *t, nstr *l, nstr *r,
                              int32_t oracle)
{
    if (oracle == 0 && l->flag == 0 && r->flag == 0) {
        make_null(ctx, memobj, t);
        return 0;
    }
    for (nstr *o : {l, r}) {
        if (o->flag == 0) {
            o->len = 0;
            o->n_blank = 0;
        }
    }
    // With oracle, two empty operands give a null target.
    if (oracle != 0 && l->len == 0 && r->len == 0) {
        make_null(ctx, memobj, t);
        t->n_blank = 0;
        return 0;
    }
    return bin_store(ctx, memobj, t, l, r);
}

WV_EXPORT int32_t nstr_trunc_value(sess_ctx *ctx, rt_memobj *memobj, nstr *c, uint32_t new_len)
{
    return trunc(ctx, memobj, c, new_len, true);
}

WV_EXPORT int32_t nstr_trunc_value_for_binary(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                              uint32_t new_len)
{
    return trunc(ctx, memobj, c, new_len, false);
}

// Example: clen 5 with 3 characters stored sets n_blank to 2. kTruncated is returned when len plus
// the blanks passes t->len. With more characters than clen, trunc_mode 1 cuts the value and any
// other mode returns kTruncated.
WV_EXPORT int32_t nstr_adjust_char_clen(sess_ctx *ctx, rt_memobj *memobj, nstr *c, const ntype *t)
{
    if (null_like(c->flag))
        return 0;
    uint32_t have = dop_data_get_clen(c->data, c->len, nullptr);
    uint32_t want = t->clen;
    if (want >= have) {
        uint32_t d = want - have;
        if (c->n_blank > d && global_dta_var.compatible_mode == 2)
            return kTruncated;
        c->n_blank = d;
        return uint64_t{c->len} + d > t->len ? kTruncated : 0;
    }
    if (global_dta_var.trunc_mode != 1)
        return kTruncated;
    // The byte position after `want` characters, counted as the length was
    // (a byte of an incomplete character is one).
    uint32_t pos = 0;
    for (uint32_t i = 0; i < want && pos < c->len; ++i) {
        int32_t n = wv_mb_char_get_len_ex(c->data + pos, c->len - pos);
        pos += n > 0 ? static_cast<uint32_t>(n) : 1;
    }
    return nstr_trunc_value(ctx, memobj, c, pos);
}

// Fixed character lengths go to nstr_adjust_char_clen. VARCHAR and null cells are left as they
// are. Others are padded to t->len bytes: 3 bytes with cap 10 get n_blank 7.
WV_EXPORT int32_t nstr_adjust_n_blanks(sess_ctx *ctx, rt_memobj *memobj, nstr *c, const ntype *t)
{
    if (ntype_is_fix_clen(ctx, t) != 0)
        return nstr_adjust_char_clen(ctx, memobj, c, t);
    if (t->type == NTYPE_VARCHAR || null_like(c->flag))
        return 0;
    uint32_t cap = t->len;
    if (c->len > cap) {
        if (global_dta_var.trunc_mode == 1)
            return nstr_trunc_value(ctx, memobj, c, cap);
        push(ctx, kTruncated, "nstr_adjust_n_blanks");
        return kTruncated;
    }
    if (cap - c->len >= c->n_blank || global_dta_var.compatible_mode != 2) {
        c->n_blank = cap - c->len;
        return 0;
    }
    push(ctx, kTruncated, "nstr_adjust_n_blanks");
    return kTruncated;
}

// The cell holds a little-endian locator header of DOP_LOB_HEAD_LEN bytes followed by the bytes
// and n blanks, and len counts the header. The all-ones id at byte 1 is the value
// nblob_blobid_remove_ep_seq leaves alone.
WV_EXPORT int32_t nblob_assign_const_with_blank(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                                const char *bytes, uint32_t len, uint32_t n)
{
    nstr_clear(ctx, memobj, c);
    uint64_t data_len = uint64_t{len} + n;
    uint64_t total = DOP_LOB_HEAD_LEN + data_len;
    char *dst = c->buf;
    if (total > NSTR_INLINE_MAX) {
        dst = total <= UINT32_MAX
                  ? static_cast<char *>(nstr_data_alloc(ctx, memobj, static_cast<uint32_t>(total)))
                  : nullptr;
        if (dst == nullptr) {
            push(ctx, kOutOfMemory, "nblob_assign_const_with_blank");
            return kOutOfMemory;
        }
    }
    auto *h = reinterpret_cast<uint8_t *>(dst);
    h[0] = 1;
    wv::store_le64(h + 1, UINT64_MAX);
    wv::store_le32(h + 9, static_cast<uint32_t>(data_len));
    // Bytes 13-20 carry nothing in a new locator; zero rather than whatever
    // the memory held, since they travel in the record form.
    memset(h + 13, 0, 8);
    wv::store_le32(h + 21, UINT32_MAX);
    wv::store_le16(h + 25, UINT16_MAX);
    memset(h + 27, 0xFF, 12); // the undefined ROWID
    memset(h + 39, 0, 8);
    if (len > 0)
        memcpy(h + DOP_LOB_HEAD_LEN, bytes, len);
    if (n > 0)
        memset(h + DOP_LOB_HEAD_LEN + len, kBlank, n);
    c->flag = DOP_FLAG_VALUE;
    c->len = static_cast<uint32_t>(total);
    c->n_blank = 0;
    c->data = dst;
    c->borrow = 0;
    c->memobj = nullptr;
    return 0;
}

WV_EXPORT int32_t nblob_assign_const(sess_ctx *ctx, rt_memobj *memobj, nstr *c, const char *bytes,
                                     uint32_t len)
{
    return nblob_assign_const_with_blank(ctx, memobj, c, bytes, len, 0);
}

// Places the sequence number in the top 16 bits of the 8-byte id at head+1 by OR. When the number
// is 0xFFFF, the node_seq hook is tried on a wpc system; if it is still 0xFFFF, the id is left as
// it was.
WV_EXPORT void nblob_blobid_append_ep_seq(uint8_t *head)
{
    uint16_t n = wv::dl::mpp_cfg_get_self_seqno();
    if (n == 0xFFFF) {
        if (!wv::dl::is_wpc_sys())
            return;
        dta_node_seq_fn f = global_dta_hook.node_seq;
        n = f != nullptr ? f() : 0xFFFF;
        if (n == 0xFFFF)
            return;
    }
    uint64_t id = wv::load_le64(head + 1) | (uint64_t{n} << 48);
    wv::store_le64(head + 1, id);
}

WV_EXPORT void nblob_blobid_remove_ep_seq(uint8_t *rec_head)
{
    // -1 is no id at all, not an id with a site number: clearing its top
    // bits would store a real-looking id.
    uint64_t id = wv::load_le64(rec_head + 1);
    if (id == ~uint64_t{0})
        return;
    // Keeps the low 48 bits, clearing the site number placed by nblob_blobid_append_ep_seq.
    wv::store_le64(rec_head + 1, id & ((uint64_t{1} << 48) - 1));
}

WV_EXPORT int32_t nstr_lob_assign_const_ex(sess_ctx *ctx, rt_memobj *memobj, nstr *c,
                                           uint32_t rec_len, const uint8_t *rec)
{
    // The order is: clear, the hook in mode 1, the size from the record, reserve, then fill.
    // Because the cell is already cleared, reserve is called without clear.
    nstr_clear(ctx, memobj, c);
    if (dta_lob_hook_fn hook = global_dta_hook.lob_hook; hook != nullptr) {
        int32_t rc = hook(ctx, rec, rec_len, 1, nullptr);
        if (rc < 0) {
            push(ctx, rc, "nstr_lob_assign_const_ex");
            return rc;
        }
    }
    int32_t size = dop_lob_size_calc_from_rec(rec, rec_len);
    if (size < 0) {
        push(ctx, size, "nstr_lob_assign_const_ex");
        return size;
    }
    int32_t rc =
        reserve(ctx, memobj, c, static_cast<uint32_t>(size), false, "nstr_lob_assign_const_ex");
    if (rc != 0)
        return rc;
    (void)dop_lob_data_from_rec(reinterpret_cast<uint8_t *>(c->data), rec, rec_len);
    nblob_blobid_append_ep_seq(reinterpret_cast<uint8_t *>(c->data));
    return 0;
}

// Returns -1 when the hook or the form check fails, -2 when the record form is too long, and
// otherwise the bytes written. The detailed code goes to *code, which holds the hook's result even
// on success.
WV_EXPORT int32_t nstr_lob_to_rec_fld(sess_ctx *ctx, const uint8_t *locator, uint32_t len,
                                      uint8_t *dst, int32_t *code)
{
    *code = 0;
    if (dta_lob_hook_fn hook = global_dta_hook.lob_hook; hook != nullptr) {
        int32_t rc = hook(ctx, locator, len, 0, code);
        *code = rc;
        if (rc < 0) {
            push(ctx, rc, "nstr_lob_to_rec_fld");
            return -1;
        }
    }
    if (int32_t rc = dop_lob_check_value_form(locator, len); rc != 0) {
        *code = rc;
        push(ctx, rc, "nstr_lob_to_rec_fld");
        return -1;
    }
    // The size is known before anything is written: a record form that
    // would not fit a field is refused whole.
    uint32_t n = dop_lob_size_calc_to_rec(locator);
    if (n > DOP_LOB_REC_MAX) {
        *code = kTooLong;
        push(ctx, kTooLong, "nstr_lob_to_rec_fld");
        return -2;
    }
    n = dop_lob_data_to_rec(dst, locator, 0);
    nblob_blobid_remove_ep_seq(dst);
    return static_cast<int32_t>(n);
}

WV_EXPORT uint32_t nstr_lob_hdr_to_rec_fld(const uint8_t *locator, uint8_t *dst)
{
    // Mode 1 writes only the header. The site number is cleared only when bytes were written.
    uint32_t n = dop_lob_data_to_rec(dst, locator, 1);
    if (n > 0)
        nblob_blobid_remove_ep_seq(dst);
    return n;
}

WV_EXPORT uint32_t nstr_lob_calc_rec_len(const uint8_t *locator)
{
    return dop_lob_size_calc_to_rec(locator);
}

} // extern "C"
