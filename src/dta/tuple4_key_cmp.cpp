// Key comparisons: loops over the fields calling the comparator each field
// was given at layout, first difference wins.
#include <string.h>

#include <algorithm>

#include "dta/tuple4_key_internal.h"
#include "wv/dta_var.h"
#include "wv/mbs.h"
#include "wv/sess_ctx.h"
#include "wv/tuple4_key_cmp.h"

namespace
{

using wv::tuple4k::wrap;

template <typename T> inline int32_t order3(T a, T b)
{
    return (a > b) - (a < b);
}

inline uint64_t load_be64(const char *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

inline uint32_t load_be32(const char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// memcmp's sign (-1, 0, 1) over n bytes. Key strings are mostly short, and
// a call into the C library per field cost more than the compare itself:
// up to 32 bytes are read as big-endian words (the last one overlapping
// the one before, never past n), longer ones go to memcmp.
inline int32_t bytes_order(const char *a, const char *b, uint32_t n)
{
    if (n >= 8) {
        if (n > 32) {
            const int c = memcmp(a, b, n);
            return (c > 0) - (c < 0);
        }
        for (uint32_t i = 0;; i += 8) {
            const uint32_t at = i + 8 <= n ? i : n - 8;
            const uint64_t x = load_be64(a + at), y = load_be64(b + at);
            if (x != y)
                return x > y ? 1 : -1;
            if (at + 8 == n)
                return 0;
        }
    }
    uint64_t x, y;
    if (n >= 4) {
        x = uint64_t{load_be32(a)} << 32 | load_be32(a + n - 4);
        y = uint64_t{load_be32(b)} << 32 | load_be32(b + n - 4);
    } else {
        x = y = 0;
        for (uint32_t i = 0; i < n; i++) {
            x = x << 8 | uint8_t(a[i]);
            y = y << 8 | uint8_t(b[i]);
        }
    }
    return (x > y) - (x < y);
}

// nstr_cmp of two values (flag 1 both) under flags 0, without its call
// chain: the configured byte compare of the common length (memcmp's order
// in place when memcmp is the configured one), then equal lengths
// (padded-equal when only the implied blanks differ) or the longer string's
// tail.
inline int32_t str_values(sess_ctx *ctx, const nstr *a, const nstr *b)
{
    const uint32_t n = a->len < b->len ? a->len : b->len;
    if (n > 0) {
        const wv_mbsncmp_fn f = wv_mbsncmp_fun;
        if (f == &wv_mbs_memcmp) [[likely]] {
            if (const int32_t c = bytes_order(a->data, b->data, n); c != 0)
                return c;
        } else if (const int c = f(a->data, b->data, n); c != 0) {
            return c > 0 ? 1 : -1;
        }
    }
    if (a->len == b->len) {
        if (a->n_blank != b->n_blank && ctx != nullptr)
            ctx->flags |= SESS_FLAG_STR_PAD_EQUAL;
        return 0;
    }
    return dta_str_cmp_phase2(a->data, a->len, a->n_blank, b->data, b->len, b->n_blank);
}

// Two values (flag 1 both): the payloads of the common comparators are
// compared in place, giving what those comparators give for two values;
// any other comparator is called. The comparators were fixed at layout, so
// this tells them by address only, with no type dispatch.
[[gnu::always_inline]] inline int32_t values_cmp(sess_ctx *ctx, const dop_data *a,
                                                 const dop_data *b, tuple4_key_cmp_fn f)
{
    if (f == &wrap<dta_cmp_int> || f == &wrap<dta_cmp_int_not_null>)
        return order3(a->i4.v, b->i4.v);
    if (f == &wrap<dta_cmp_int64> || f == &wrap<dta_cmp_int64_not_null>)
        return order3(a->i8.v, b->i8.v);
    if (f == &wrap<dta_cmp_real_rowid>)
        return order3(a->rowid.rowno, b->rowid.rowno);
    if (f == &wrap<dta_cmp_str>)
        return str_values(ctx, &a->str, &b->str);
    if (f == &wv::tuple4k::key_nstr_cmp)
        return str_values(ctx, &a->str, &b->str);
    if (f == &wrap<dta_cmp_int_desc>)
        return -order3(a->i4.v, b->i4.v);
    if (f == &wrap<dta_cmp_int64_desc>)
        return -order3(a->i8.v, b->i8.v);
    if (f == &wrap<dta_cmp_str_desc>)
        return -str_values(ctx, &a->str, &b->str);
    return f(ctx, a, b, 0);
}

inline bool both_values(const dop_data *a, const dop_data *b)
{
    return a->flag == DOP_FLAG_VALUE && b->flag == DOP_FLAG_VALUE;
}

// Positions from the caller are kept inside both keys: a count past a key's
// fields would read entries that are not there.
uint32_t within(uint32_t n, const tuple4_key *k1, const tuple4_key *k2)
{
    return std::min({n, uint32_t{k1->n_flds}, uint32_t{k2->n_flds}});
}

bool is_null(const dop_data *v)
{
    return DOP_IS_NULL(v->flag);
}

// A flag already clear is not written: a search compares many keys that
// are only read, and a store would dirty (in a forked process: copy) the
// page of every key it meets.
inline void start(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    if (k1->padded_equal != 0)
        k1->padded_equal = 0;
    if (k2 != nullptr && k2->padded_equal != 0)
        k2->padded_equal = 0;
    if (ctx != nullptr)
        ctx->flags &= ~SESS_FLAG_STR_PAD_EQUAL;
}

int32_t equal(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    if (ctx != nullptr && (ctx->flags & SESS_FLAG_STR_PAD_EQUAL) != 0) {
        ctx->flags &= ~SESS_FLAG_STR_PAD_EQUAL;
        k1->padded_equal = 1;
        if (k2 != nullptr)
            k2->padded_equal = 1;
    }
    return 0;
}

// Bounds first, so that no comparator reads the payload a bound lacks.
[[gnu::always_inline]] inline int32_t full_field(sess_ctx *ctx, const dop_data *a,
                                                 const dop_data *b, tuple4_key_cmp_fn f)
{
    if (both_values(a, b) && f != nullptr) [[likely]]
        return values_cmp(ctx, a, b, f);
    if (is_null(a) && is_null(b))
        return 0;
    if (f == nullptr)
        return 0;
    if (a->flag == DOP_FLAG_SQL_MIN)
        return -1;
    if (b->flag == DOP_FLAG_SQL_MIN)
        return 1;
    if (a->flag == DOP_FLAG_SQL_MAX)
        return 1;
    if (b->flag == DOP_FLAG_SQL_MAX)
        return -1;
    return f(ctx, a, b, 0);
}

// left's comparators and values against right's values (of the array r).
[[gnu::always_inline]] inline int32_t full(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2,
                                           const tuple4_key_fld *l, const tuple4_key_fld *r,
                                           const tuple4_key_fld *fns, uint32_t n)
{
    start(ctx, k1, k2);
    if (k2 != nullptr)
        n = within(n, k1, k2);
    for (uint32_t i = 0; i < n; i++) {
        const int32_t c = full_field(ctx, l[i].value, r[i].value, fns[i].cmp);
        if (c != 0)
            return c;
    }
    return equal(ctx, k1, k2);
}

[[gnu::always_inline]] inline int32_t fast(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2,
                                           const tuple4_key_fld *l, const tuple4_key_fld *r,
                                           uint32_t n)
{
    start(ctx, k1, k2);
    if (k2 != nullptr)
        n = within(n, k1, k2);
    for (uint32_t i = 0; i < n; i++) {
        const tuple4_key_cmp_fn f = l[i].cmp;
        if (f == nullptr)
            continue;
        const dop_data *a = l[i].value, *b = r[i].value;
        const int32_t c = both_values(a, b) ? values_cmp(ctx, a, b, f) : f(ctx, a, b, 0);
        if (c != 0)
            return c;
    }
    return equal(ctx, k1, k2);
}

uint32_t columns(const tuple4_key *k)
{
    const uint32_t pseudo = 1u + (k->extra_int == 1 ? 1u : 0u);
    return k->n_flds > pseudo ? k->n_flds - pseudo : 0;
}

const tuple4_key_fld *ex_fns(const tuple4_key *k1, const tuple4_key *k2)
{
    return global_dta_var.blank_pad_mode == 1 ? k2->flds : k1->flds;
}

} // namespace

int32_t tuple4_key_cmp(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    return full(ctx, k1, k2, k1->flds, k2->flds, k1->flds, k1->n_flds);
}

int32_t tuple4_key_cmp_ex(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    return full(ctx, k1, k2, k1->flds, k2->flds, ex_fns(k1, k2), k1->n_flds);
}

int32_t tuple4_key_cmp_tmp_key(sess_ctx *ctx, tuple4_key *k)
{
    return full(ctx, k, nullptr, k->flds, k->flds2, k->flds, k->n_flds);
}

int32_t tuple4_key_full_same(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    return tuple4_key_cmp(ctx, k1, k2) == 0 && k1->padded_equal == 0 ? 1 : 0;
}

int32_t tuple4_key_cmp_without_rowid(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    return full(ctx, k1, k2, k1->flds, k2->flds, k1->flds, columns(k1));
}

int32_t tuple4_key_cmp_without_rowid_ex(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    return full(ctx, k1, k2, k1->flds, k2->flds, ex_fns(k1, k2), columns(k1));
}

int32_t tuple4_key_cmp_tmp_key_without_rowid(sess_ctx *ctx, tuple4_key *k)
{
    return full(ctx, k, nullptr, k->flds, k->flds2, k->flds, columns(k));
}

int32_t tuple4_prefix_key_cmp(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2, uint16_t count)
{
    return full(ctx, k1, k2, k1->flds, k2->flds, k1->flds, within(count, k1, k2));
}

int32_t tuple4_key_cmp_fast(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    return fast(ctx, k1, k2, k1->flds, k2->flds, k1->n_flds);
}

int32_t tuple4_key_cmp_tmp_key_fast(sess_ctx *ctx, tuple4_key *k)
{
    // A field without comparator (a BLOB column) is passed over as in the
    // other forms rather than called.
    for (uint32_t i = 0; i + 7 < k->n_flds; i += 8)
        __builtin_prefetch(&k->flds[i + 7]);
    return fast(ctx, k, nullptr, k->flds, k->flds2, k->n_flds);
}

int32_t tuple4_key_cmp_for_assert(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2)
{
    const uint64_t bit = ctx != nullptr ? ctx->flags & SESS_FLAG_STR_PAD_EQUAL : 0;
    const uint8_t p1 = k1->padded_equal, p2 = k2->padded_equal;
    (void)tuple4_key_cmp_fast(ctx, k1, k2);
    k1->padded_equal = p1;
    k2->padded_equal = p2;
    if (ctx != nullptr)
        ctx->flags = (ctx->flags & ~SESS_FLAG_STR_PAD_EQUAL) | bit;
    return 1;
}

int32_t tuple4_n_key_cmp(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2, uint16_t from, uint16_t end,
                         const uint8_t *string_bytes)
{
    start(ctx, k1, k2);
    const uint32_t last = within(end, k1, k2);
    for (uint32_t i = from; i < last; i++) {
        const dop_data *a = k1->flds[i].value;
        const dop_data *b = k2->flds[i].value;
        if (is_null(a))
            continue;
        if (string_bytes != nullptr && is_null(b)) {
            if (string_bytes[i] == 2)
                continue;
            return 1;
        }
        if (k1->flds[i].cmp == nullptr)
            continue;
        const int32_t c = k1->flds[i].cmp(ctx, a, b, 0);
        if (c != 0)
            return c;
    }
    return equal(ctx, k1, k2);
}

int32_t tuple4_n_key_cmp_ex(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2, uint16_t count,
                            uint16_t skip, uint16_t *diff_pos)
{
    start(ctx, k1, k2);
    bool null_met = false;
    const uint32_t n = within(count, k1, k2);
    for (uint32_t i = 0; i < n; i++) {
        if (i + 5 < n)
            __builtin_prefetch(&k1->flds[i + 5]);
        if (i == skip)
            continue;
        const dop_data *a = k1->flds[i].value;
        const dop_data *b = k2->flds[i].value;
        if (is_null(a) || is_null(b)) {
            null_met = true;
            continue;
        }
        if (k1->flds[i].cmp == nullptr)
            continue;
        const int32_t c = k1->flds[i].cmp(ctx, a, b, 0);
        if (c != 0) {
            if (null_met)
                return -1;
            if (diff_pos != nullptr)
                *diff_pos = static_cast<uint16_t>(i);
            return c;
        }
    }
    return equal(ctx, k1, k2);
}

int32_t tuple4_key_cmp_for_stat(sess_ctx *ctx, tuple4_key *k1, tuple4_key *k2, int32_t *last_equal)
{
    start(ctx, k1, k2);
    int32_t eq = -1;
    const uint32_t n = within(k1->n_flds > 0 ? k1->n_flds - 1u : 0, k1, k2);
    int32_t result = 0;
    for (uint32_t i = 0; i < n; i++) {
        const dop_data *a = k1->flds[i].value;
        const dop_data *b = k2->flds[i].value;
        if (is_null(a) && is_null(b)) {
            eq++;
            continue;
        }
        if (k1->flds[i].cmp == nullptr)
            continue;
        result = k1->flds[i].cmp(ctx, a, b, 0);
        if (result != 0)
            break;
        eq++;
    }
    if (last_equal != nullptr)
        *last_equal = eq;
    return result != 0 ? result : equal(ctx, k1, k2);
}
