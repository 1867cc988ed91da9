// The bucket sort of one key column (integers, REAL, DOUBLE, TIMESTAMP and
// character keys) and the hash-partition sort.
//
// Numeric keys: every cell's chain of buckets, level by level, is one key
// of at most 11 bytes; a stable least-significant-digit radix pass per byte
// that differs gives the same order as walking the buckets (lists keep their
// arrival order), and equal chains are the rows the same-flag bitmap joins.
// Character keys: one most-significant-byte pass per level; buckets of at
// most 500 rows and everything from byte 20 on go to the column sort with
// the key's comparator.
#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "dta/bdta3_sort_chain.h"
#include "dta/bdta3_sort_internal.h"
#include "npar/dl_para.h"
#include "wv/ntype_code.h"
#include "wv/wvtime.h"

using namespace wv::dta;
using namespace wv::dta::chain;

/* ---- Bucket maps ---- */

namespace
{

// Byte k (0 = level 1) of the chain's levels below level 0.
uint32_t level_byte(const Chain &c, uint32_t n_below, uint16_t level)
{
    if (level == 0 || level > n_below)
        return 0;
    // Levels 1 .. n_below, most significant first, end at bit 0 of lo
    // (datetime: its two leading levels sit in hi).
    uint32_t shift = 8 * (n_below - level);
    if (shift >= 64)
        return uint32_t(c.hi >> (shift - 64)) & 0xFF;
    return uint32_t(c.lo >> shift) & 0xFF;
}

} // namespace

uint32_t sort_get_bucket_seq_int32_first(int32_t v)
{
    return uint32_t(chain_int32(v).lo >> 24);
}
uint32_t sort_get_bucket_seq_int64_first(int64_t v)
{
    return uint32_t(chain_int64(v).hi);
}
uint32_t sort_get_bucket_seq_float_first(const void *cell)
{
    return uint32_t(chain_float(load<uint32_t>(cell)).lo >> 24);
}
uint32_t sort_get_bucket_seq_double_first(const void *cell)
{
    return uint32_t(chain_double(load<uint64_t>(cell)).hi);
}
uint32_t sort_get_bucket_seq_datetime_first(const void *cell)
{
    wvtime t = load<wvtime>(cell);
    return uint32_t(int32_t(int8_t(uint16_t(t.year) >> 8)) + 19) & 0xFFFF;
}
uint32_t sort_get_bucket_seq_int32(int32_t v, uint16_t level)
{
    return level_byte(chain_int32(v), 3, level);
}
uint32_t sort_get_bucket_seq_int64(int64_t v, uint16_t level)
{
    return level_byte(chain_int64(v), 7, level);
}
uint32_t sort_get_bucket_seq_float(const void *cell, uint16_t level)
{
    return level_byte(chain_float(load<uint32_t>(cell)), 3, level);
}
uint32_t sort_get_bucket_seq_double(const void *cell, uint16_t level)
{
    return level_byte(chain_double(load<uint64_t>(cell)), 7, level);
}
uint32_t sort_get_bucket_seq_datetime(const void *cell, uint16_t level)
{
    Chain c{};
    wvtime t = load<wvtime>(cell);
    c.hi = (uint64_t(uint16_t(t.year) & 0xFF) << 8) | t.month;
    c.lo = (uint64_t(t.day) << 56) | (uint64_t(t.hour) << 48) | (uint64_t(t.minute) << 40) |
           (uint64_t(t.second) << 32) | uint32_t(wvtime_get_msec(&t));
    return level_byte(c, 10, level);
}
void sort_get_bucket_range_datetime(uint16_t level, int16_t *range)
{
    *range = level < 11 ? kDatetimeRange[level] : 0;
}

/* ---- Choice and record ---- */

int32_t bdta3_sort_need_bucket(sess_ctx *ctx, const bdta3 *batch, const uint16_t *col, uint32_t,
                               uint16_t flags)
{
    if (*col >= batch->n_cols)
        return 0;
    switch (batch->types[*col]) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_REAL:
    case NTYPE_DOUBLE:
    case NTYPE_DATETIME:
        return 1;
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
        return (flags & SORT2_FLAG_NOCASE) != 0 &&
                       wv::dl::para_get(ctx, wv::dl::PARA_GLOBAL_CHARSET) == 0
                   ? 0
                   : 1;
    default:
        return 0;
    }
}

int32_t bdta3_sort_args_init(bdta3_sort_args *args, const bdta3 *batch, const uint16_t *col,
                             const void *data, sort2_cmp_fn cmp, const char *order, uint16_t flags,
                             uint16_t keys)
{
    // The per-bucket counts and tails are set by every pass before it reads
    // them; leaving them alone keeps an init, which every sort level makes,
    // from clearing two kilobytes each time.
    auto *bytes = reinterpret_cast<unsigned char *>(args);
    memset(bytes, 0, offsetof(bdta3_sort_args, counts));
    memset(bytes + offsetof(bdta3_sort_args, node_out), 0,
           sizeof *args - offsetof(bdta3_sort_args, node_out));
    args->batch = batch;
    args->col = col;
    args->data = data;
    args->cmp = cmp;
    args->order = order;
    args->flags = flags;
    args->keys = keys;
    return 0;
}

/* ---- Numeric keys ---- */

namespace
{

// A chain of at most 86 bits (64 in lo, the rest in hi) and its item.
struct Keyed {
    uint64_t lo;
    uint32_t hi;
    uint32_t idx;
    bool same_key(const Keyed &o) const { return lo == o.lo && hi == o.hi; }
    bool less(const Keyed &o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
};

constexpr uint32_t kSmallRadix = 1024;

// Stable LSD passes over the 11-bit digits of bits from .. bits - 1, digit(e,
// shift) reading one; a digit every entry shares costs its count and no
// pass. The passes go back and forth between a and tmp; the result is in a.
template <typename T, typename Digit>
void lsd_passes(T *a, T *tmp, uint32_t n, uint32_t from, uint32_t bits, bool desc, Digit digit)
{
    uint32_t counts[2048];
    T *src = a, *dst = tmp;
    for (uint32_t shift = from; shift < bits; shift += 11) {
        memset(counts, 0, sizeof counts);
        for (uint32_t i = 0; i < n; i++)
            counts[digit(src[i], shift)]++;
        if (counts[digit(src[0], shift)] == n)
            continue;
        uint32_t sum = 0;
        for (uint32_t k = 0; k < 2048; k++) {
            uint32_t d = desc ? 2047 - k : k;
            uint32_t c = counts[d];
            counts[d] = sum;
            sum += c;
        }
        for (uint32_t i = 0; i < n; i++)
            dst[counts[digit(src[i], shift)]++] = src[i];
        std::swap(src, dst);
    }
    if (src != a)
        memcpy(a, src, size_t(n) * sizeof *a);
}

// Stable LSD radix over the chain's 11-bit digits.
void radix_chains(Keyed *a, Keyed *tmp, uint32_t n, uint32_t bits, bool desc)
{
    if (n < 2)
        return;
    if (n < kSmallRadix) {
        // Each pass clears and sums 2048 counters: for a few rows (the part
        // left beside a dominant value) a merge sort is cheaper.
        std::stable_sort(a, a + n, [desc](const Keyed &x, const Keyed &y) {
            return desc ? y.less(x) : x.less(y);
        });
        return;
    }
    lsd_passes(a, tmp, n, 0, bits, desc, [](const Keyed &k, uint32_t shift) {
        unsigned __int128 v = (static_cast<unsigned __int128>(k.hi) << 64) | k.lo;
        return uint32_t(v >> shift) & 2047;
    });
}

// Stable LSD radix over the 33-bit chains above a packed key's 31-bit index.
void radix_packed(uint64_t *keys, uint64_t *tmp, uint32_t n, bool desc)
{
    if (n < 2)
        return;
    if (n < kSmallRadix) {
        // Each index is unique and, among equal chains, ascends in input
        // order: ordering whole words (chain first, index next) is the
        // stable order by chain, without the passes' 2048 counters.
        if (!desc)
            std::sort(keys, keys + n);
        else
            std::sort(keys, keys + n, [](uint64_t a, uint64_t b) {
                return a >> 31 != b >> 31 ? a >> 31 > b >> 31 : a < b;
            });
        return;
    }
    lsd_passes(keys, tmp, n, 31, 64, desc,
               [](uint64_t k, uint32_t shift) { return uint32_t(k >> shift) & 2047; });
}

// The value, if any, that holds at least half of 16 evenly spread samples of
// n entries, entry(i, e) reading the i-th (false when it cannot be read).
template <typename T, typename Entry, typename Order3>
bool major_of(uint32_t n, Entry entry, Order3 order3, T *major)
{
    constexpr uint32_t kSample = 16;
    if (n < 4 * kSample)
        return false; // the sample would cost a fair share of the sort
    T s[kSample];
    for (uint32_t i = 0; i < kSample; i++)
        if (!entry(uint32_t(uint64_t(i) * n / kSample), s[i]))
            return false;
    uint32_t best = 0, best_hits = 0;
    for (uint32_t i = 0; i < kSample && best_hits <= kSample / 2; i++) {
        uint32_t hits = 0;
        for (uint32_t j = 0; j < kSample; j++)
            hits += order3(s[i], s[j]) == 0 ? 1 : 0;
        if (hits > best_hits) {
            best_hits = hits;
            best = i;
        }
    }
    if (best_hits < kSample / 2)
        return false;
    *major = s[best];
    return true;
}

// A value holding at least half of 16 evenly spread samples is split off in
// one stable pass, leaving [before it][its rows in input order][after it],
// so that only the two outer parts need sorting: a dominant value otherwise
// costs every radix pass (or every byte level) over nearly all rows. order3
// gives the sort order of two entries as -1, 0 or 1; tmp holds n entries.
// False, with nothing moved, when no value dominates the sample.
template <typename T, typename Order3>
bool split_major(T *a, T *tmp, uint32_t n, Order3 order3, uint32_t *lo, uint32_t *hi)
{
    T pivot;
    auto entry = [a](uint32_t i, T &e) {
        e = a[i];
        return true;
    };
    if (!major_of(n, entry, order3, &pivot))
        return false;
    uint32_t before = 0, equal = 0, after = 0;
    for (uint32_t i = 0; i < n; i++) {
        int32_t r = order3(a[i], pivot);
        if (r < 0)
            a[before++] = a[i]; // never ahead of i: in place
        else if (r == 0)
            tmp[equal++] = a[i];
        else
            tmp[n - 1 - after++] = a[i]; // from the back, read back reversed
    }
    memcpy(a + before, tmp, size_t(equal) * sizeof(T));
    for (uint32_t j = 0; j < after; j++)
        a[before + equal + j] = tmp[n - 1 - j];
    *lo = before;
    *hi = before + equal;
    return true;
}

// The same-flag bitmap of n sorted chains, equal(p) telling whether position
// p repeats p - 1; false when its budget or memory cannot be had.
template <typename Equal>
bool make_same(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, uint32_t n, Equal equal)
{
    uint32_t len = (n + 7) / 8;
    BudgetGrant bitmap;
    if (!bitmap.ask(len))
        return false;
    auto *same = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, mo, len));
    if (same == nullptr)
        return false;
    memset(same, 0, len);
    for (uint32_t p = 1; p < n; p++)
        if (equal(p))
            same[p / 8] |= uint8_t(1u << (p % 8));
    args->same_flags = same;
    args->same_flags_len = len;
    args->same_flags_mb = double(len >> 20);
    bitmap.keep(); // the caller returns it with the bitmap
    return true;
}

// Whether a key's chains fit one word beside the item's index (the 32-bit
// integers and REAL, at most 33 bits, with a 31-bit index).
bool packs(uint16_t type, uint32_t n)
{
    return type != NTYPE_BIGINT && type != NTYPE_DOUBLE && type != NTYPE_DATETIME && n < (1u << 31);
}

// Two chains' order in the key's order as -1, 0 or 1.
auto keyed_order3(bool desc)
{
    return [desc](const Keyed &a, const Keyed &b) {
        int32_t r = b.less(a) - a.less(b);
        return desc ? -r : r;
    };
}

// Bits of a key's chains that the radix passes read.
uint32_t chain_bits(uint16_t type)
{
    switch (type) {
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        return 73;
    case NTYPE_DATETIME:
        return 86;
    default:
        return 64;
    }
}

// The packed keys of n cells, cell(i) the i-th: chain << 31 | i, sorted by
// chain, equal chains in index order. keys and tmp hold n words each.
template <typename CellAt>
void sort_packed(uint16_t type, uint32_t n, bool desc, CellAt cell, uint64_t *keys, uint64_t *tmp)
{
    if (type == NTYPE_REAL)
        for (uint32_t i = 0; i < n; i++)
            keys[i] = (chain_float(load<uint32_t>(cell(i))).lo << 31) | i;
    else
        for (uint32_t i = 0; i < n; i++)
            keys[i] = (chain_int32(load<int32_t>(cell(i))).lo << 31) | i;
    auto order3 = [desc](uint64_t a, uint64_t b) {
        a >>= 31;
        b >>= 31;
        int32_t r = (a > b) - (a < b);
        return desc ? -r : r;
    };
    uint32_t lo, hi;
    if (split_major(keys, tmp, n, order3, &lo, &hi)) {
        radix_packed(keys, tmp, lo, desc);
        radix_packed(keys + hi, tmp, n - hi, desc);
    } else {
        radix_packed(keys, tmp, n, desc);
    }
}

// The same for chains of any numeric key, each with its index; false when
// the walk refuses a cell.
template <typename CellAt>
bool sort_keyed(uint16_t type, uint32_t n, bool desc, CellAt cell, Keyed *keys, Keyed *tmp)
{
    const bool ok = with_chain_of(type, [&](auto chain) {
        for (uint32_t i = 0; i < n; i++) {
            uint64_t h, l;
            if (!chain(cell(i), h, l))
                return false;
            keys[i] = Keyed{l, uint32_t(h), i};
        }
        return true;
    });
    if (!ok)
        return false;
    const auto order3 = keyed_order3(desc);
    const uint32_t bits = chain_bits(type);
    uint32_t lo, hi;
    if (split_major(keys, tmp, n, order3, &lo, &hi)) {
        radix_chains(keys, tmp, lo, bits, desc);
        radix_chains(keys + hi, tmp, n - hi, bits, desc);
    } else {
        radix_chains(keys, tmp, n, bits, desc);
    }
    return true;
}

// Chains of at most 33 bits (the 32-bit integers and REAL) with the item's
// index in the low 31 bits of one word: three stable passes of 11 bits.
int32_t bucket_packed(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, uint16_t type,
                      uint32_t n, bdta3_sort_item *items, uint32_t *rows_out, bool want_same,
                      bool items_after)
{
    BudgetGrant grant;
    const uint64_t bytes = bucket_area_bytes(type, n);
    if (!grant.ask(bytes))
        return kOutOfMemory;
    auto *keys = static_cast<uint64_t *>(WV_DTA_ALLOC(ctx, mo, bytes));
    if (keys == nullptr)
        return kOutOfMemory;
    // The rows are neither in order nor strictly against it: presorted_chains
    // looked at the same chains before.
    sort_packed(
        type, n, is_desc(*args->order), [items](uint32_t i) { return items[i].cell; }, keys,
        keys + n);
    if (want_same && !make_same(ctx, mo, args, n,
                                [&](uint32_t p) { return keys[p] >> 31 == keys[p - 1] >> 31; })) {
        mo_free(ctx, mo, keys);
        return kOutOfMemory;
    }
    // Item i of the new order goes to bytes 16i .. 16i + 15 of keys and tmp,
    // from the last: those hold keys 2i and 2i + 1, at or past key i, which
    // is read first, and past every key still to be read.
    if (!items_after) {
        for (uint32_t i = 0; i < n; i++)
            rows_out[i] = items[keys[i] & 0x7FFFFFFF].row;
        mo_free(ctx, mo, keys);
        return 0;
    }
    auto *moved = reinterpret_cast<uint8_t *>(keys);
    for (uint32_t i = n; i-- > 0;) {
        const bdta3_sort_item &it = items[keys[i] & 0x7FFFFFFF];
        rows_out[i] = it.row;
        memcpy(moved + size_t(i) * sizeof it, &it, sizeof it);
    }
    memcpy(items, moved, size_t(n) * sizeof *items);
    mo_free(ctx, mo, keys);
    return 0;
}

// A numeric cell's chain; false for a cell the walk refuses.
bool chain_of(uint16_t type, const void *cell, Chain *c)
{
    switch (type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        *c = chain_int32(load<int32_t>(cell));
        return true;
    case NTYPE_BIGINT:
        *c = chain_int64(load<int64_t>(cell));
        return true;
    case NTYPE_REAL:
        *c = chain_float(load<uint32_t>(cell));
        return true;
    case NTYPE_DOUBLE:
        *c = chain_double(load<uint64_t>(cell));
        return true;
    default:
        return chain_datetime(cell, c);
    }
}

// Rows whose chains already stand in the key's order, or strictly against
// it, are left or reversed before any key array is built: its allocation,
// filling and copying back cost more than the whole pass. -1 when the rows
// need sorting (or a cell is refused), else the result.
int32_t presorted_chains(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, uint16_t type,
                         uint32_t n, bdta3_sort_item *items, uint32_t *rows_out, bool want_same)
{
    // The budget the sort would ask is asked all the same: a sort refused for
    // want of budget stays refused, whatever the order of its rows.
    BudgetGrant grant;
    if (!grant.ask(bucket_area_bytes(type, n)))
        return kOutOfMemory;
    const bool desc = is_desc(*args->order);
    bool in_order = true, against = true;
    // The chains stay in registers: kept in a Chain through a pointer, each
    // step's two narrow stores fed one wide load the store buffer cannot
    // forward.
    auto scan = [&](auto chain) {
        uint64_t ph, pl;
        if (!chain(items[0].cell, ph, pl))
            return false;
        for (uint32_t i = 1; i < n && (in_order || against); i++) {
            uint64_t h, l;
            if (!chain(items[i].cell, h, l))
                return false;
            int32_t r = ph != h ? (ph < h ? -1 : 1) : (pl > l) - (pl < l);
            if ((desc ? -r : r) > 0)
                in_order = false;
            else
                against = false;
            ph = h;
            pl = l;
        }
        return true;
    };
    const bool ok = with_chain_of(type, scan);
    if (!ok)
        return -1;
    if (!in_order && !against)
        return -1;
    if (!in_order)
        std::reverse(items, items + n); // no equal neighbours: stable
    if (want_same && !make_same(ctx, mo, args, n, [&](uint32_t p) {
            Chain a, b;
            chain_of(type, items[p - 1].cell, &a);
            chain_of(type, items[p].cell, &b);
            return a.hi == b.hi && a.lo == b.lo;
        }))
        return kOutOfMemory;
    for (uint32_t i = 0; i < n; i++)
        rows_out[i] = items[i].row;
    return 0;
}

// look: whether the rows may already stand in order; false when the caller
// found them neither in order nor strictly against it by the same chains.
int32_t bucket_numeric(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, uint16_t type,
                       uint32_t n, bdta3_sort_item *items, uint32_t *rows_out, bool want_same,
                       const BucketCall &call)
{
    if (call.look_at_order) {
        int32_t pre = presorted_chains(ctx, mo, args, type, n, items, rows_out, want_same);
        if (pre != -1)
            return pre;
    }
    if (packs(type, n))
        return bucket_packed(ctx, mo, args, type, n, items, rows_out, want_same, call.items_after);
    BudgetGrant grant;
    const uint64_t bytes = bucket_area_bytes(type, n);
    if (!grant.ask(bytes))
        return kOutOfMemory;
    auto *keys = static_cast<Keyed *>(WV_DTA_ALLOC(ctx, mo, bytes));
    if (keys == nullptr)
        return kOutOfMemory;
    Keyed *tmp = keys + n;
    static_assert(sizeof(Keyed) == sizeof(bdta3_sort_item), "a pass entry holds an item");
    auto *moved = reinterpret_cast<uint8_t *>(tmp);
    // Neither in order nor strictly against it (presorted_chains looked).
    if (!sort_keyed(
            type, n, is_desc(*args->order), [items](uint32_t i) { return items[i].cell; }, keys,
            tmp)) {
        mo_free(ctx, mo, keys);
        return kOutOfMemory; // refused: the caller sorts another way
    }
    if (want_same &&
        !make_same(ctx, mo, args, n, [&](uint32_t p) { return keys[p].same_key(keys[p - 1]); })) {
        mo_free(ctx, mo, keys);
        return kOutOfMemory;
    }
    if (!call.items_after) {
        for (uint32_t i = 0; i < n; i++)
            rows_out[i] = items[keys[i].idx].row;
        mo_free(ctx, mo, keys);
        return 0;
    }
    for (uint32_t i = 0; i < n; i++) {
        const bdta3_sort_item &it = items[keys[i].idx];
        rows_out[i] = it.row;
        memcpy(moved + size_t(i) * sizeof it, &it, sizeof it);
    }
    memcpy(items, moved, size_t(n) * sizeof *items);
    mo_free(ctx, mo, keys);
    return 0;
}

} // namespace

uint64_t wv::dta::bucket_area_bytes(uint16_t type, uint32_t n)
{
    // The area holds room for the items' new order as the budget counts it,
    // though the packed keys and their pass area take that order in their
    // place, which leaves a third of it untouched. Asking for less would let
    // a malloc-backed memory object give the top of its heap back after each
    // sort and fault it in again on the next.
    return packs(type, n) ? uint64_t(n) * (2 * sizeof(uint64_t) + sizeof(bdta3_sort_item))
                          : uint64_t(n) * (2 * sizeof(Keyed) + sizeof(bdta3_sort_item));
}

namespace
{

// Distinct words in ascending order, in place: a most-significant-digit
// radix sort on the digit of kBits bits that ends at the highest bit in
// which the words differ, each bucket then the same way on 8-bit digits,
// the smallest by insertion. It needs no second area, so that a first sort
// touches half the pages a least-significant-digit pass pair would.
template <uint32_t kBits> void msd_words(uint64_t *a, uint32_t n)
{
    if (n <= 24) {
        for (uint32_t i = 1; i < n; i++) {
            const uint64_t v = a[i];
            uint32_t j = i;
            for (; j > 0 && a[j - 1] > v; j--)
                a[j] = a[j - 1];
            a[j] = v;
        }
        return;
    }
    uint64_t differ = 0;
    for (uint32_t i = 1; i < n; i++)
        differ |= a[i] ^ a[0];
    if (differ == 0)
        return;
    const uint32_t top = 63 - uint32_t(__builtin_clzll(differ));
    const uint32_t shift = top + 1 >= kBits ? top + 1 - kBits : 0;
    constexpr uint32_t kBuckets = 1u << kBits;
    auto digit = [shift](uint64_t v) { return uint32_t(v >> shift) & (kBuckets - 1); };
    uint32_t count[kBuckets] = {};
    for (uint32_t i = 0; i < n; i++)
        count[digit(a[i])]++;
    uint32_t next[kBuckets];
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; b++) {
        next[b] = sum;
        sum += count[b];
    }
    // Each word is carried round to its bucket's next free place until the
    // place being filled takes one of its own.
    uint32_t end = 0;
    for (uint32_t b = 0; b < kBuckets; b++) {
        end += count[b];
        while (next[b] < end) {
            uint64_t v = a[next[b]];
            for (uint32_t d = digit(v); d != b; d = digit(v))
                std::swap(v, a[next[d]++]);
            a[next[b]++] = v;
        }
    }
    uint32_t start = 0;
    for (uint32_t b = 0; b < kBuckets; b++) {
        if (count[b] > 1)
            msd_words<8>(a + start, count[b]);
        start += count[b];
    }
}

void sort_words(uint64_t *a, uint32_t n)
{
    if (n >= 4096)
        msd_words<11>(a, n);
    else
        msd_words<8>(a, n);
}

// The caller's rows in the order of their entries, stably: make(i, e) makes
// the entry of the i-th (false for a cell the walk refuses), sort(a, m)
// sorts m entries by chain and position, idx(e) gives an entry's position.
// Without a value on most rows (major null) the entries are made into keys
// (n of them) and the new order is written over them. With one, order3
// ordering two entries by their chains in the key's order (reading no row
// but the entries' own), only the rows on either side of that value are
// made into entries and sorted, as split_major leaves them: keys holds
// them; same(i) may tell at less cost that the i-th holds that value (false
// when it cannot tell). That value's rows are gathered in spare (n row
// numbers the sorts may use afterwards; its rows are moved between the
// parts' entries first) where the caller has an area touched anyway, else
// marked in seen ((n + 63) / 64 words) and then gathered in the row list
// itself, so that no area of n row numbers is touched beside it (a first
// sort pays for every fresh page). False when a cell is refused, the rows
// unchanged.
template <typename E, typename Make, typename Order3, typename Sort, typename Idx, typename Same>
bool order_rows(uint32_t n, uint32_t *rows, const E *major, E *keys, uint32_t *spare,
                uint64_t *seen, Make make, Order3 order3, Sort sort, Idx idx, Same same)
{
    // The row numbers of m sorted entries written over them: number j lands
    // in the bytes of entry j / 2 or before, read already.
    auto to_rows = [&](E *a, uint32_t m) {
        auto *order = reinterpret_cast<uint8_t *>(a);
        for (uint32_t j = 0; j < m; j++) {
            const uint32_t r = rows[idx(a[j])];
            memcpy(order + size_t(j) * sizeof r, &r, sizeof r);
        }
        return order;
    };
    if (major == nullptr) {
        for (uint32_t i = 0; i < n; i++)
            if (!make(i, keys[i]))
                return false;
        sort(keys, n);
        memcpy(rows, to_rows(keys, n), size_t(n) * sizeof *rows);
        return true;
    }
    // -1 before the value, 0 the value, 1 after it; 2 refused.
    auto side = [&](uint32_t i, E &e) -> int32_t {
        if (same(i))
            return 0;
        if (!make(i, e))
            return 2;
        return order3(e, *major);
    };
    uint32_t before = 0, after = 0, equal = 0;
    uint64_t word = 0;
    for (uint32_t i = 0; i < n; i++) {
        E e;
        const int32_t r = side(i, e);
        if (r == 2)
            return false;
        if (r < 0)
            keys[before++] = e;
        else if (r > 0)
            keys[n - 1 - after++] = e; // from the back, read back reversed
        else if (spare != nullptr)
            spare[equal++] = rows[i];
        else
            word |= uint64_t(1) << (i % 64);
        if (spare == nullptr && (i % 64 == 63 || i + 1 == n)) {
            seen[i / 64] = word;
            word = 0;
        }
    }
    // Between the parts lie as many free entries as the value has rows.
    auto *middle = reinterpret_cast<uint32_t *>(keys + before);
    if (spare != nullptr)
        memcpy(middle, spare, size_t(equal) * sizeof *rows);
    E *const high = keys + (n - after);
    std::reverse(high, keys + n);
    sort(keys, before);
    sort(high, after);
    const uint8_t *low_rows = to_rows(keys, before), *high_rows = to_rows(high, after);
    if (spare == nullptr) {
        // The value's rows to the front, in list order: each lands at or
        // before its own place, read already.
        // (Every row is stored, and kept where its bit is set: no chain of
        // bit scans.)
        for (uint32_t i = 0; i < n; i++) {
            rows[equal] = rows[i];
            equal += uint32_t(seen[i / 64] >> (i % 64)) & 1;
        }
        memmove(rows + before, rows, size_t(equal) * sizeof *rows);
    } else {
        memcpy(rows + before, middle, size_t(equal) * sizeof *rows);
    }
    memcpy(rows, low_rows, size_t(before) * sizeof *rows);
    memcpy(rows + before + equal, high_rows, size_t(after) * sizeof *rows);
    return true;
}

// The rows of a key whose chains pack with their positions: words of the
// chain (complemented for a descending key) above the position, in
// ascending order, which is the chains' stable order either way.
template <typename ChainLo>
int32_t rows_packed(sess_ctx *ctx, rt_memobj *mo, const RowClass &rc, uint32_t n, uint32_t *rows,
                    bool desc, ChainLo chain_lo)
{
    const uint64_t flip = desc ? (uint64_t(1) << 33) - 1 : 0;
    const RowCells cells(rc);
    auto make = [cells, rows, flip, chain_lo](uint32_t i, uint64_t &e) {
        const uint32_t r = cells.physical(rows[i]);
        e = (chain_lo(cells.cell(r)) ^ flip) << 31 | i;
        return cells.value(r);
    };
    auto order3 = [](uint64_t a, uint64_t b) {
        a >>= 31;
        b >>= 31;
        return int32_t(a > b) - int32_t(a < b);
    };
    uint64_t major = 0;
    const bool split = major_of(n, make, order3, &major);
    // The words, and one bit a row beside them.
    auto *keys = static_cast<uint64_t *>(
        WV_DTA_ALLOC(ctx, mo, (uint64_t(n) + (uint64_t(n) + 63) / 64) * sizeof(uint64_t)));
    if (keys == nullptr)
        return kOutOfMemory;
    // A cell with the value's own bits has its chain.
    const uint32_t major_bits =
        split ? load<uint32_t>(cells.cell(cells.physical(rows[major & 0x7FFFFFFF]))) : 0;
    auto same = [cells, rows, major_bits](uint32_t i) {
        const uint32_t r = cells.physical(rows[i]);
        return load<uint32_t>(cells.cell(r)) == major_bits && cells.value(r);
    };
    const bool ok = order_rows(
        n, rows, split ? &major : nullptr, keys, nullptr, keys + n, make, order3,
        [](uint64_t *a, uint32_t m) { sort_words(a, m); },
        [](uint64_t e) { return uint32_t(e & 0x7FFFFFFF); }, same);
    mo_free(ctx, mo, keys);
    return ok ? 0 : kOutOfMemory;
}

} // namespace

int32_t wv::dta::bucket_sort_rows(sess_ctx *ctx, rt_memobj *mo, uint16_t type, char order,
                                  const RowClass &rc, uint32_t n, uint32_t *rows)
{
    if (n < 2)
        return 0;
    BudgetGrant grant;
    const uint64_t bytes = bucket_area_bytes(type, n);
    if (!grant.ask(bytes))
        return kOutOfMemory;
    // The value items would hold these rows in this order, so an entry's
    // index is its row's position in the list.
    const bool desc = is_desc(order);
    if (packs(type, n))
        return type == NTYPE_REAL
                   ? rows_packed(ctx, mo, rc, n, rows, desc,
                                 [](const uint8_t *c) { return chain_float(load<uint32_t>(c)).lo; })
                   : rows_packed(ctx, mo, rc, n, rows, desc,
                                 [](const uint8_t *c) { return chain_int32(load<int32_t>(c)).lo; });
    auto *keys = static_cast<Keyed *>(WV_DTA_ALLOC(ctx, mo, bytes));
    if (keys == nullptr)
        return kOutOfMemory;
    const auto order3 = keyed_order3(desc);
    const uint32_t bits = chain_bits(type);
    Keyed *const tmp = keys + n;
    auto sort = [desc, bits, tmp](Keyed *a, uint32_t m) { radix_chains(a, tmp, m, bits, desc); };
    auto idx = [](const Keyed &e) { return e.idx; };
    const RowCells cells(rc);
    const bool ok = with_chain_of(type, [&](auto chain) {
        auto make = [&](uint32_t i, Keyed &e) {
            const uint32_t r = cells.physical(rows[i]);
            uint64_t h, l;
            if (!chain(cells.cell(r), h, l))
                return false;
            e = Keyed{l, uint32_t(h), i};
            return cells.value(r);
        };
        Keyed major{};
        const bool split = major_of(n, make, order3, &major);
        // An eight-byte cell with the value's own bits has its chain.
        const bool wide = type == NTYPE_BIGINT || type == NTYPE_DOUBLE;
        const uint64_t major_bits =
            split && wide ? load<uint64_t>(cells.cell(cells.physical(rows[major.idx]))) : 0;
        auto same = [cells, rows, major_bits, wide](uint32_t i) {
            if (!wide)
                return false;
            const uint32_t r = cells.physical(rows[i]);
            return load<uint64_t>(cells.cell(r)) == major_bits && cells.value(r);
        };
        return order_rows(n, rows, split ? &major : nullptr, keys,
                          reinterpret_cast<uint32_t *>(keys + 2 * n), nullptr, make, order3, sort,
                          idx, same);
    });
    mo_free(ctx, mo, keys);
    return ok ? 0 : kOutOfMemory;
}

namespace
{

/* ---- Character keys ---- */

struct StrSort {
    sess_ctx *ctx;
    bdta3_sort_args *args;
    bdta3_sort_item *tmp;
    bool desc;
    int32_t err = 0;

    uint32_t bucket(const bdta3_sort_item &it, uint32_t level) const
    {
        colstr c = load<colstr>(it.cell);
        if (c.len <= level)
            return 0;
        uint8_t b = uint8_t(c.data[level]);
        if (args->case_fold != 0 && b >= 'A' && b <= 'Z')
            b = uint8_t(b - 'A' + 'a');
        return uint32_t(b) + 1;
    }

    void by_comparator(bdta3_sort_item *a, uint32_t n)
    {
        if (err == 0 && n > 1)
            err = bdta3_heap_sort_col(ctx, n, a, nullptr, args->cmp, *args->order, args->flags);
    }

    // depth counts the byte positions that split the rows; positions that
    // every row shares cost one look and no pass.
    void pass(bdta3_sort_item *a, uint32_t n, uint32_t level, uint32_t depth)
    {
        if (n < 2 || err != 0)
            return;
        if (depth >= 20) {
            by_comparator(a, n);
            return;
        }
        uint32_t counts[257] = {};
        for (;;) {
            memset(counts, 0, sizeof counts);
            for (uint32_t i = 0; i < n; i++)
                counts[bucket(a[i], level)]++;
            uint32_t b0 = bucket(a[0], level);
            if (counts[b0] != n || b0 == 0)
                break;
            level++; // one shared byte: the next position
        }
        uint32_t start[257];
        uint32_t sum = 0;
        for (uint32_t k = 0; k < 257; k++) {
            uint32_t b = desc ? 256 - k : k;
            start[b] = sum;
            sum += counts[b];
        }
        uint32_t next[257];
        memcpy(next, start, sizeof next);
        for (uint32_t i = 0; i < n; i++)
            tmp[next[bucket(a[i], level)]++] = a[i];
        memcpy(a, tmp, size_t(n) * sizeof *a);
        for (uint32_t b = 0; b < 257 && err == 0; b++) {
            uint32_t c = counts[b];
            if (c < 2)
                continue;
            if (b == 0) {
                // Ended strings: equal bytes; only implied blanks may differ.
                if (args->with_blank != 0)
                    by_comparator(a + start[b], c);
            } else if (c <= 500) {
                by_comparator(a + start[b], c);
            } else {
                pass(a + start[b], c, level + 1, depth + 1);
            }
        }
    }
};

// The record's settings of a character key: case folding and the blank rule.
void str_args(sess_ctx *ctx, bdta3_sort_args *args)
{
    if ((args->flags & SORT2_FLAG_BYTES) != 0)
        args->case_fold = 0;
    else if ((args->flags & SORT2_FLAG_NOCASE) != 0)
        args->case_fold = 1;
    else
        args->case_fold =
            wv::dl::para_get(ctx, wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE) == 1 ? 0 : 1;
    args->with_blank = args->cmp == sort2_cmp_simple_str_with_blank ? 1 : 0;
}

} // namespace

int32_t bdta3_bucket_sort_col(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                              uint32_t n, bdta3_sort_item *items, int32_t mode, uint32_t *rows_out,
                              int32_t)
{
    return wv::dta::bucket_sort_col(ctx, memobj, args, n, items, mode, rows_out, BucketCall{});
}

int32_t wv::dta::bucket_sort_col(sess_ctx *ctx, rt_memobj *memobj, bdta3_sort_args *args,
                                 uint32_t n, bdta3_sort_item *items, int32_t mode,
                                 uint32_t *rows_out, const BucketCall &call)
{
    args->same_flags = nullptr;
    args->same_flags_len = 0;
    args->same_flags_mb = 0;
    if (n == 0)
        return 0;
    if (n == 1) {
        rows_out[0] = items[0].row;
        return 0;
    }
    const uint16_t type = args->batch->types[*args->col];
    switch (type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_REAL:
    case NTYPE_DOUBLE:
    case NTYPE_DATETIME:
        return bucket_numeric(ctx, memobj, args, type, n, items, rows_out,
                              args->keys > 1 || mode != 0, call);
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR:
        break;
    default:
        return kOutOfMemory;
    }
    str_args(ctx, args);
    BudgetGrant grant;
    const uint64_t bytes = uint64_t(n) * sizeof(bdta3_sort_item);
    if (!grant.ask(bytes))
        return kOutOfMemory;
    auto *tmp = static_cast<bdta3_sort_item *>(WV_DTA_ALLOC(ctx, memobj, bytes));
    if (tmp == nullptr)
        return kOutOfMemory;
    StrSort s{ctx, args, tmp, is_desc(*args->order)};
    // Rows already in the key's order stay as they are; rows strictly
    // against it are reversed (unless the caller looked already).
    KeyCmp k{ctx, args->cmp, args->flags};
    bool in_order = call.look_at_order, against = call.look_at_order;
    for (uint32_t i = 1; i < n && (in_order || against); i++) {
        int32_t r = k(items[i - 1].cell, items[i].cell);
        if (s.desc ? r < 0 : r > 0)
            in_order = false;
        if (!(s.desc ? r < 0 : r > 0))
            against = false;
    }
    if (!in_order && against && k.err == 0)
        std::reverse(items, items + n);
    else if (!in_order && k.err == 0) {
        // The comparator's results, inline where it orders plain bytes.
        const bool plain = plain_str_order(args->cmp, args->flags);
        auto order3 = [&k, &s, plain](const bdta3_sort_item &a, const bdta3_sort_item &b) {
            if (same_str(a.cell, b.cell))
                return 0;
            int32_t r = plain ? plain_str_cmp(a.cell, b.cell) : k(a.cell, b.cell);
            return s.desc ? -r : r;
        };
        uint32_t lo, hi;
        if (split_major(items, tmp, n, order3, &lo, &hi) && k.err == 0) {
            s.pass(items, lo, 0, 0);
            s.pass(items + hi, n - hi, 0, 0);
        } else if (k.err == 0) {
            s.pass(items, n, 0, 0);
        }
    }
    if (k.err != 0) {
        mo_free(ctx, memobj, tmp);
        return k.err;
    }
    mo_free(ctx, memobj, tmp);
    if (s.err != 0)
        return s.err;
    for (uint32_t i = 0; i < n; i++)
        rows_out[i] = items[i].row;
    return 0;
}

/* ---- Character keys from the rows ---- */

namespace
{

// Entries of character cells by their bytes from a byte position on: eight
// bytes as one big-endian word, then how many of them the text holds (9:
// the text goes on past them), in the bits of a numeric chain, so that the
// numeric passes order them; zero bytes pad a shorter text, which its count
// then puts first, as the byte order has it.
struct StrKeys {
    sess_ctx *ctx;
    const RowCells cells;
    const uint32_t *rows;
    bool desc;
    bdta3_sort_args *args;
    Keyed *tmp;

    const void *cell(uint32_t pos) const { return cells.cell(cells.physical(rows[pos])); }

    void key(Keyed &e, uint32_t level) const
    {
        const colstr c = load<colstr>(cell(e.idx));
        const uint32_t rest = c.len > level ? c.len - level : 0;
        uint64_t w = 0;
        if (rest >= 8)
            memcpy(&w, c.data + level, 8);
        else if (rest != 0)
            memcpy(&w, c.data + level, rest);
        w = __builtin_bswap64(w);
        const uint64_t held = rest > 8 ? 9 : rest;
        e.lo = w << 4 | held;
        e.hi = uint32_t(w >> 60);
    }

    // Sorts m entries by their texts; false when two texts are equal, whose
    // order among themselves only the bucket passes give.
    bool sort(Keyed *a, uint32_t m, uint32_t level) const
    {
        constexpr uint32_t kDeepest = 32; // past it the comparator decides
        if (m < 2)
            return true;
        if (level >= kDeepest) {
            auto order3 = [this](const Keyed &x, const Keyed &y) {
                const int32_t r = plain_str_cmp(cell(x.idx), cell(y.idx));
                return desc ? -r : r;
            };
            std::sort(a, a + m, [&](const Keyed &x, const Keyed &y) { return order3(x, y) < 0; });
            for (uint32_t i = 1; i < m; i++)
                if (order3(a[i - 1], a[i]) == 0)
                    return false;
            return true;
        }
        for (uint32_t i = 0; i < m; i++)
            key(a[i], level);
        if (m < kSmallRadix)
            std::sort(a, a + m, [this](const Keyed &x, const Keyed &y) {
                return desc ? y.less(x) : x.less(y);
            });
        else
            radix_chains(a, tmp, m, 68, desc);
        for (uint32_t i = 0; i < m;) {
            uint32_t e = i + 1;
            while (e < m && a[e].same_key(a[i]))
                e++;
            if (e - i > 1 && ((a[i].lo & 15) != 9 || !sort(a + i, e - i, level + 8)))
                return false;
            i = e;
        }
        return true;
    }

    // The part's texts sorted, or, where two are equal, the bucket passes
    // over the part in its first order: items made in the entries' place,
    // each carrying its entry's position for a row number.
    void sort_part(Keyed *a, uint32_t m) const
    {
        if (sort(a, m, 0))
            return;
        std::sort(a, a + m, [](const Keyed &x, const Keyed &y) { return x.idx < y.idx; });
        auto *items = reinterpret_cast<bdta3_sort_item *>(a);
        for (uint32_t i = 0; i < m; i++) {
            const uint32_t pos = a[i].idx;
            bdta3_sort_item it{cell(pos), pos, 0, {0, 0, 0}};
            memcpy(&items[i], &it, sizeof it);
        }
        StrSort s{ctx, args, reinterpret_cast<bdta3_sort_item *>(tmp), desc};
        s.pass(items, m, 0, 0);
        for (uint32_t i = 0; i < m; i++) {
            const uint32_t pos = items[i].row;
            a[i] = Keyed{0, 0, pos};
        }
    }
};

} // namespace

int32_t wv::dta::bucket_sort_str_rows(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args,
                                      const RowClass &rc, uint32_t n, uint32_t *rows)
{
    if (n < 2)
        return 1;
    str_args(ctx, args);
    // Where the bytes alone give the comparator's order, entries ordered by
    // them give the passes' order for all but equal texts.
    if (args->case_fold != 0 || !plain_str_order(args->cmp, args->flags))
        return 0;
    BudgetGrant grant;
    if (!grant.ask(uint64_t(n) * sizeof(bdta3_sort_item)))
        return 0;
    auto *keys = static_cast<Keyed *>(WV_DTA_ALLOC(ctx, mo, uint64_t(n) * 2 * sizeof(Keyed)));
    if (keys == nullptr)
        return 0;
    const bool desc = is_desc(*args->order);
    const StrKeys sk{ctx, RowCells(rc), rows, desc, args, keys + n};
    // Until the words are read, an entry holds its cell's address.
    auto order3 = [desc](const Keyed &x, const Keyed &y) {
        const void *a = reinterpret_cast<const void *>(uintptr_t(x.lo));
        const void *b = reinterpret_cast<const void *>(uintptr_t(y.lo));
        if (same_str(a, b))
            return 0;
        const int32_t r = plain_str_cmp(a, b);
        return desc ? -r : r;
    };
    auto make = [&sk](uint32_t i, Keyed &e) {
        e = Keyed{uint64_t(reinterpret_cast<uintptr_t>(sk.cell(i))), 0, i};
        return true;
    };
    Keyed major{};
    const bool split = major_of(n, make, order3, &major);
    order_rows(
        n, rows, split ? &major : nullptr, keys, reinterpret_cast<uint32_t *>(keys + n), nullptr,
        make, order3, [&sk](Keyed *a, uint32_t m) { sk.sort_part(a, m); },
        [](const Keyed &e) { return e.idx; }, [](uint32_t) { return false; });
    mo_free(ctx, mo, keys);
    return 1;
}

/* ---- Hash-partition sort ---- */

namespace
{

// NULL lowest, empty highest, values by the comparator.
int32_t flag_cmp(KeyCmp &k, const bdta3_sort_item &a, const bdta3_sort_item &b)
{
    if (a.null_flag == 0)
        return b.null_flag == 0 ? 0 : -1;
    if (b.null_flag == 0)
        return 1;
    if (a.null_flag == 2)
        return b.null_flag == 2 ? 0 : 1;
    if (b.null_flag == 2)
        return -1;
    return k(a.cell, b.cell);
}

// Equal under the run rule of the scan.
bool same_run(KeyCmp &k, const bdta3_sort_item &a, const bdta3_sort_item &b)
{
    if (a.null_flag == 2 || b.null_flag == 2)
        return a.null_flag == b.null_flag;
    if (a.null_flag == 0 || b.null_flag == 0)
        return a.null_flag == b.null_flag;
    return k(a.cell, b.cell) == 0;
}

} // namespace

void bdta3_heap_adjust_with_null_flag(sess_ctx *ctx, sort2_cmp_fn cmp, char order,
                                      bdta3_sort_item *items, int32_t start, int32_t last)
{
    if (start < 0 || last <= start)
        return;
    KeyCmp k{ctx, cmp, 0};
    const bool desc = is_desc(order);
    bdta3_sort_item held = items[start];
    uint32_t hole = uint32_t(start);
    const uint32_t end = uint32_t(last);
    for (;;) {
        uint64_t child = 2ull * hole + 1;
        if (child > end)
            break;
        if (child + 1 <= end) {
            int32_t r = flag_cmp(k, items[child], items[child + 1]);
            if (desc ? r > 0 : r < 0)
                child++;
        }
        int32_t r = flag_cmp(k, held, items[child]);
        if (!(desc ? r > 0 : r < 0))
            break;
        items[hole] = items[child];
        hole = uint32_t(child);
    }
    items[hole] = held;
}

int32_t bdta3_heap_sort_col_with_null_flag(sess_ctx *ctx, uint32_t n, bdta3_sort_item *items,
                                           sort2_cmp_fn cmp, char order)
{
    KeyCmp k{ctx, cmp, 0};
    const bool desc = is_desc(order);
    auto below = [&](const bdta3_sort_item &a, const bdta3_sort_item &b) {
        int32_t r = flag_cmp(k, a, b);
        return desc ? r > 0 : r < 0;
    };
    if (n >= 2) {
        auto sift = [&](uint32_t start, uint32_t last) {
            if (start >= last)
                return;
            bdta3_sort_item held = items[start];
            uint32_t hole = start;
            for (;;) {
                uint64_t child = 2ull * hole + 1;
                if (child > last)
                    break;
                if (child + 1 <= last && below(items[child], items[child + 1]))
                    child++;
                if (!below(held, items[child]))
                    break;
                items[hole] = items[child];
                hole = uint32_t(child);
            }
            items[hole] = held;
        };
        for (uint32_t i = n / 2; i-- > 0;)
            sift(i, n - 1);
        for (uint32_t end = n - 1; end >= 1; end--) {
            std::swap(items[0], items[end]);
            sift(0, end - 1);
        }
    }
    if (k.err != 0)
        push(ctx, k.err, "bdta3_heap_sort_col_with_null_flag");
    return k.err;
}

int32_t bdta3_sort_next_key_for_hp(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                   const bdta3_sort_item *items, sort2_cmp_fn cmp, uint32_t *n,
                                   uint32_t start, uint32_t reserved, const char *orders,
                                   uint16_t n_keys, const uint16_t *cols, const sort2_cmp_fn *cmps,
                                   uint32_t *rows)
{
    if (n_keys < 2 || start >= *n)
        return 0;
    KeyCmp k{ctx, cmp, 0};
    int32_t rc = 0;
    uint32_t s = start;
    for (uint32_t i = start + 1; i <= *n && rc == 0; i++) {
        if (i < *n && same_run(k, items[s], items[i]))
            continue;
        if (k.err != 0) {
            rc = k.err;
            break;
        }
        if (i - s >= 2) {
            uint32_t sub = 0;
            rc = bdta3_sort_for_hp(ctx, memobj, batch, i - s, rows + s, uint16_t(n_keys - 1),
                                   cols + 1, orders + 1, reserved, cmps + 1, &sub);
        }
        s = i;
    }
    if (rc < 0)
        push(ctx, rc, "bdta3_sort_next_key_for_hp");
    return rc;
}

int32_t bdta3_sort_for_hp(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch, uint32_t n,
                          uint32_t *rows, uint16_t n_keys, const uint16_t *cols, const char *orders,
                          uint32_t reserved, const sort2_cmp_fn *cmps, uint32_t *out_count)
{
    static const char fn[] = "bdta3_sort_for_hp";
    *out_count = n;
    if (n_keys == 0)
        return 0;
    if (wv::dl::host_seam().stack_exhausted(ctx) != 0) {
        push(ctx, kNestedTooDeep, fn);
        return kNestedTooDeep;
    }
    auto *items = static_cast<bdta3_sort_item *>(
        WV_DTA_ALLOC(ctx, memobj, uint64_t(n) * sizeof(bdta3_sort_item)));
    if (items == nullptr && n != 0)
        return kOutOfMemory;
    if (cols[0] >= batch->n_cols) {
        mo_free(ctx, memobj, items);
        return bad_key_column(ctx, fn, __LINE__, true);
    }
    uint32_t nulls = 0;
    bdta3_split_null_with_null_flag(items, batch->cols[cols[0]].data, rows, n, &nulls);
    int32_t rc = bdta3_heap_sort_col_with_null_flag(ctx, n, items, cmps[0], orders[0]);
    if (rc < 0) {
        mo_free(ctx, memobj, items);
        push(ctx, rc, fn);
        return rc;
    }
    for (uint32_t i = 0; i < n; i++)
        rows[i] = items[i].row;
    uint32_t count = n;
    if (n_keys > 1 && n > 1)
        rc = bdta3_sort_next_key_for_hp(ctx, memobj, batch, items, cmps[0], &count, 0, reserved,
                                        orders, n_keys, cols, cmps, rows);
    mo_free(ctx, memobj, items);
    if (rc < 0) {
        push(ctx, rc, fn);
        return rc;
    }
    return 0;
}
