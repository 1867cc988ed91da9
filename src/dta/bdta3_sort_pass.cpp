// The bucket sort's passes as separate entry points, for a host that drives
// the most-significant-byte walk itself: a pass distributes its items into
// 257 linked bucket lists by the byte of its level and writes the buckets'
// rows in order, sorting each bucket that holds more than one row one level
// deeper. Items never move; only 8-byte nodes are linked and row numbers
// written.
//
// The node area holds two nodes per row: a pass numbers its m nodes at the
// start of its area, a nested pass over a bucket that is not dominant takes
// the area behind them, and the dominant bucket (more than half of the
// pass) is sorted last and in place. A bucket's list is in increasing node
// order, so a pass that renumbers a list in place never writes a node it
// has yet to read.
//
// bdta3_bucket_sort_col sorts whole columns with its own faster passes
// (least-significant-digit over each cell's bucket chain); these entries
// give the same order.
#include <string.h>

#include <algorithm>

#include "dta/bdta3_sort_internal.h"
#include "wv/ntype_code.h"

using namespace wv::dta;

namespace
{

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kBuckets = 257;
constexpr uint32_t kSmallBucket = 500;
constexpr uint16_t kDeepLevel = 20;
constexpr uint16_t kPartitionLevel = 8;

// A numeric member: its last level, its byte map and the highest bucket its
// walk visits at a level.
struct Member {
    uint16_t last;
    uint32_t (*bucket)(const void *cell, uint16_t level);
    uint32_t (*top)(uint16_t level);
};

uint32_t all_buckets(uint16_t)
{
    return kBuckets - 1;
}

uint32_t datetime_top(uint16_t level)
{
    int16_t r = 0;
    sort_get_bucket_range_datetime(level, &r);
    return uint32_t(r);
}

const Member kInt32{3,
                    [](const void *c, uint16_t l) {
                        int32_t v;
                        memcpy(&v, c, sizeof v);
                        return l == 0 ? sort_get_bucket_seq_int32_first(v)
                                      : sort_get_bucket_seq_int32(v, l);
                    },
                    all_buckets};
const Member kInt64{7,
                    [](const void *c, uint16_t l) {
                        int64_t v;
                        memcpy(&v, c, sizeof v);
                        return l == 0 ? sort_get_bucket_seq_int64_first(v)
                                      : sort_get_bucket_seq_int64(v, l);
                    },
                    all_buckets};
const Member kFloat{3,
                    [](const void *c, uint16_t l) {
                        return l == 0 ? sort_get_bucket_seq_float_first(c)
                                      : sort_get_bucket_seq_float(c, l);
                    },
                    all_buckets};
const Member kDouble{7,
                     [](const void *c, uint16_t l) {
                         return l == 0 ? sort_get_bucket_seq_double_first(c)
                                       : sort_get_bucket_seq_double(c, l);
                     },
                     all_buckets};
const Member kDatetime{10,
                       [](const void *c, uint16_t l) {
                           return l == 0 ? sort_get_bucket_seq_datetime_first(c)
                                         : sort_get_bucket_seq_datetime(c, l);
                       },
                       datetime_top};

// The list heads and counts of one pass (the tails are the record's).
struct Lists {
    uint32_t head[kBuckets];
    uint32_t count[kBuckets];
    uint32_t m = 0;
    uint32_t best = 0;   // the largest bucket, the first to reach its count
    uint32_t best_c = 0; // and its count
};

// Distributes the pass's items: level 0 takes *count items in array order,
// a deeper level the list args->in_head of args->node_in. bucket(item)
// gives a bucket, or kNone for an item the pass cannot place. from: the
// first bucket that may be the largest.
template <typename Bucket>
bool distribute(bdta3_sort_args *args, uint32_t *count, uint16_t level, uint32_t from, Lists &l,
                Bucket bucket)
{
    bdta3_bucket_node *area = args->node_out;
    std::fill(l.head, l.head + kBuckets, kNone);
    std::fill(l.count, l.count + kBuckets, 0u);
    std::fill(args->tails, args->tails + kBuckets, kNone);
    memset(args->counts, 0, sizeof args->counts);
    auto add = [&](uint32_t k, uint32_t item) {
        uint32_t b = bucket(item);
        if (b == kNone)
            return false;
        area[k] = bdta3_bucket_node{k, item};
        if (l.head[b] == kNone)
            l.head[b] = k;
        else
            area[args->tails[b]].next = k;
        args->tails[b] = k;
        args->counts[b]++;
        if (++l.count[b] > l.best_c && b >= from) {
            l.best_c = l.count[b];
            l.best = b;
        }
        return true;
    };
    if (level == 0) {
        for (uint32_t k = 0; k < *count; k++)
            if (!add(k, k))
                return false;
        l.m = *count;
        return true;
    }
    const bdta3_bucket_node *in = args->node_in;
    uint32_t p = args->in_head, k = 0;
    for (;;) {
        // Read before the node is renumbered: p is never below k.
        const bdta3_bucket_node nd = in[p];
        if (!add(k++, nd.item))
            return false;
        if (nd.next == p)
            break;
        p = nd.next;
    }
    l.m = k;
    *count = k;
    return true;
}

// The nodes and list a nested pass works on, put back when it returns.
struct Nest {
    bdta3_sort_args *args;
    bdta3_bucket_node *out, *in;
    uint32_t head;
    Nest(bdta3_sort_args *a, bdta3_bucket_node *in_area, uint32_t in_head,
         bdta3_bucket_node *out_area)
        : args(a), out(a->node_out), in(a->node_in), head(a->in_head)
    {
        a->node_in = in_area;
        a->in_head = in_head;
        a->node_out = out_area;
    }
    ~Nest()
    {
        args->node_out = out;
        args->node_in = in;
        args->in_head = head;
    }
    Nest(const Nest &) = delete;
    Nest &operator=(const Nest &) = delete;
};

inline void set_same(bdta3_sort_args *args)
{
    if (args->same_flags != nullptr)
        args->same_flags[args->same_pos / 8] |= uint8_t(1u << (args->same_pos % 8));
}

// Writes the row of one node at *w.
inline void put_row(bdta3_sort_args *args, const bdta3_sort_item *items,
                    const bdta3_bucket_node &nd, uint32_t *rows_out, uint32_t *w)
{
    rows_out[(*w)++] = items[nd.item].row;
    args->same_pos++;
}

int32_t num_pass(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, const Member &mem,
                 uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out, uint16_t level)
{
    if (args->node_out == nullptr || level > mem.last || (level > 0 && args->node_in == nullptr))
        return kInternal;
    const uint32_t top = mem.top(level);
    Lists l;
    if (!distribute(args, count, level, 0, l, [&](uint32_t item) {
            uint32_t b = mem.bucket(items[item].cell, level);
            return b <= top ? b : kNone;
        }))
        return kOutOfMemory; // a field outside its walked range: no order for it
    bdta3_bucket_node *area = args->node_out;
    const uint32_t m = l.m;
    const bool dominant = l.best_c > (m >> 1) && level < mem.last;
    auto nested = [&](uint32_t head, bdta3_bucket_node *out, uint32_t *at) {
        Nest nest(args, area, head, out);
        uint32_t c = 0;
        int32_t rc = num_pass(ctx, mo, args, mem, &c, items, rows_out + *at, uint16_t(level + 1));
        *at += c;
        return rc;
    };
    uint32_t w = 0;
    if (dominant && l.best_c == m) {
        if (m == 1) {
            put_row(args, items, area[l.head[l.best]], rows_out, &w);
            return 0;
        }
        return nested(l.head[l.best], area, &w);
    }
    const bool desc = is_desc(*args->order);
    uint32_t dom_at = 0, dom_same = 0;
    for (uint32_t i = 0; i <= top && w < m; i++) {
        const uint32_t b = desc ? top - i : i;
        const uint32_t h = l.head[b];
        if (h == kNone)
            continue;
        if (dominant && b == l.best) {
            dom_at = w;
            dom_same = args->same_pos;
            w += l.best_c;
            args->same_pos += l.best_c;
        } else if (level == mem.last) {
            // The same key bytes all through: every row after the first
            // repeats the one before it.
            for (uint32_t p = h, first = 1;; first = 0) {
                if (first == 0)
                    set_same(args);
                put_row(args, items, area[p], rows_out, &w);
                if (area[p].next == p)
                    break;
                p = area[p].next;
            }
        } else if (area[h].next == h) {
            put_row(args, items, area[h], rows_out, &w);
        } else if (int32_t rc = nested(h, area + m, &w); rc < 0) {
            return rc;
        }
    }
    if (dominant) {
        const uint32_t after = args->same_pos;
        args->same_pos = dom_same;
        int32_t rc = nested(l.head[l.best], area, &dom_at);
        args->same_pos = after;
        if (rc < 0)
            return rc;
    }
    return 0;
}

/* ---- Strings ---- */

uint32_t str_bucket(const bdta3_sort_args *args, const void *cell, uint16_t level)
{
    const auto *c = static_cast<const colstr *>(cell);
    if (c->len <= level)
        return 0;
    uint8_t byte = uint8_t(c->data[level]);
    if (args->case_fold != 0 && byte >= 'A' && byte <= 'Z')
        byte = uint8_t(byte - 'A' + 'a');
    return uint32_t(byte) + 1;
}

// count items of a list sorted by the column sort through the scratch array
// and written at rows_out[*pos ...]; cell(nd) the cell to sort a node by.
template <typename Cell>
int32_t scratch_sort(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, uint32_t head,
                     uint32_t count, const bdta3_bucket_node *area, bdta3_sort_item *items,
                     uint16_t type, const bdta3_col *slot, sort2_cmp_fn cmp, Cell cell,
                     uint32_t *rows_out, int32_t *pos)
{
    if (int32_t rc = bucket_extend_heap_size(ctx, mo, args, count); rc < 0)
        return rc;
    uint32_t k = 0;
    for (uint32_t p = head;; p = area[p].next) {
        bdta3_sort_item it = items[area[p].item];
        it.cell = cell(it);
        args->scratch[k++] = it;
        if (area[p].next == p || k == count)
            break;
    }
    if (int32_t rc =
            bdta3_sort_col(ctx, mo, type, k, args->scratch, slot, cmp, *args->order, args->flags);
        rc < 0)
        return rc;
    for (uint32_t i = 0; i < k; i++)
        rows_out[(*pos)++] = args->scratch[i].row;
    return 0;
}

int32_t key_sort(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args, uint32_t head, uint32_t count,
                 const bdta3_bucket_node *area, bdta3_sort_item *items, uint32_t *rows_out,
                 int32_t *pos)
{
    const uint16_t col = *args->col;
    return scratch_sort(
        ctx, mo, args, head, count, area, items, args->batch->types[col], &args->batch->cols[col],
        args->cmp, [](const bdta3_sort_item &it) { return it.cell; }, rows_out, pos);
}

} // namespace

/* ---- Numeric passes ---- */

int32_t bdta3_bucket_sort_int32(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out,
                                uint16_t level)
{
    return num_pass(ctx, memobj, args, kInt32, count, items, rows_out, level);
}

int32_t bdta3_bucket_sort_int64(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out,
                                uint16_t level)
{
    return num_pass(ctx, memobj, args, kInt64, count, items, rows_out, level);
}

int32_t bdta3_bucket_sort_float(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out,
                                uint16_t level)
{
    return num_pass(ctx, memobj, args, kFloat, count, items, rows_out, level);
}

int32_t bdta3_bucket_sort_double(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                 uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out,
                                 uint16_t level)
{
    return num_pass(ctx, memobj, args, kDouble, count, items, rows_out, level);
}

int32_t bdta3_bucket_sort_datetime(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                   uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out,
                                   uint16_t level)
{
    return num_pass(ctx, memobj, args, kDatetime, count, items, rows_out, level);
}

/* ---- String passes ---- */

int32_t bucket_extend_heap_size(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                uint32_t need)
{
    if (args->scratch_cap >= need)
        return 0;
    const uint64_t grown = args->scratch_cap == 0
                               ? std::max<uint64_t>(need, 2000)
                               : std::max<uint64_t>(need, 2ull * args->scratch_cap);
    auto mb = [](uint64_t cap) { return double((cap * sizeof(bdta3_sort_item)) >> 20); };
    mo_free(ctx, memobj, args->scratch);
    sort_free_global_sort_buf(mb(args->scratch_cap));
    args->scratch = nullptr;
    args->scratch_cap = 0;
    if (grown > UINT32_MAX || sort_alloc_global_sort_buf(mb(grown)) == 0)
        return kOutOfMemory;
    args->scratch =
        static_cast<bdta3_sort_item *>(WV_DTA_ALLOC(ctx, memobj, grown * sizeof(bdta3_sort_item)));
    if (args->scratch == nullptr) {
        sort_free_global_sort_buf(mb(grown));
        return kOutOfMemory;
    }
    args->scratch_cap = uint32_t(grown);
    return 0;
}

int32_t bdta3_bucket_sort_varchar_zero(sess_ctx *ctx, struct rt_memobj *memobj,
                                       bdta3_sort_args *args, uint32_t first, uint32_t count,
                                       bdta3_bucket_node *area, bdta3_sort_item *items,
                                       uint32_t *rows_out, int32_t *pos)
{
    if (count == 0)
        return 0;
    if (args->with_blank == 0) {
        for (uint32_t p = first, k = 0; k < count; p = area[p].next, k++) {
            rows_out[(*pos)++] = items[area[p].item].row;
            if (area[p].next == p)
                break;
        }
        return 0;
    }
    // Equal bytes: the count of implied blanks decides.
    return scratch_sort(
        ctx, memobj, args, first, count, area, items, NTYPE_INT, nullptr, sort2_cmp_simple_ulint,
        [](const bdta3_sort_item &it) -> const void * {
            return &static_cast<const colstr *>(it.cell)->n_blank;
        },
        rows_out, pos);
}

int32_t bdta3_quick_sort_col_three_low(sess_ctx *ctx, struct rt_memobj *, uint32_t count,
                                       bdta3_sort_item *items, uint32_t first,
                                       bdta3_bucket_node *area, sort2_cmp_fn cmp, char order,
                                       uint16_t flags, uint32_t *before_head, uint32_t *after_head,
                                       int32_t *before_count, uint32_t *after_count)
{
    KeyCmp k{ctx, cmp, flags};
    const bool desc = is_desc(order);
    const void *pivot = items[area[first].item].cell;
    uint32_t bh = kNone, bt = kNone, ah = kNone, at = kNone, et = first, bc = 0, ac = 0;
    auto append = [&](uint32_t &head, uint32_t &tail, uint32_t x) {
        if (head == kNone)
            head = x;
        else
            area[tail].next = x;
        tail = x;
        area[x].next = x;
    };
    uint32_t p = area[first].next;
    const bool alone = p == first;
    area[first].next = first;
    for (uint32_t seen = 1; !alone && seen < count; seen++) {
        const uint32_t next = area[p].next;
        const bool last = next == p;
        const int32_t r = k(pivot, items[area[p].item].cell);
        if (k.err != 0)
            return k.err;
        if (r == 0) {
            area[et].next = p;
            et = p;
            area[p].next = p;
        } else if ((r > 0) != desc) {
            append(bh, bt, p);
            bc++;
        } else {
            append(ah, at, p);
            ac++;
        }
        if (last)
            break;
        p = next;
    }
    *before_head = bh;
    *after_head = ah;
    *before_count = int32_t(bc);
    *after_count = ac;
    return 0;
}

int32_t bdta3_quick_sort_col_three(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                   uint32_t count, bdta3_sort_item *items, uint32_t *rows_out,
                                   uint32_t first, bdta3_bucket_node *area,
                                   bdta3_bucket_node *free_area, int32_t *pos, uint16_t level,
                                   int32_t in_place)
{
    uint32_t bh, ah, ac;
    int32_t bc_signed;
    if (int32_t rc =
            bdta3_quick_sort_col_three_low(ctx, memobj, count, items, first, area, args->cmp,
                                           *args->order, args->flags, &bh, &ah, &bc_signed, &ac);
        rc < 0)
        return rc;
    const uint32_t bc = uint32_t(bc_signed), eq = count - bc - ac;
    const uint32_t at = uint32_t(*pos);
    auto side = [&](uint32_t head, uint32_t n, bdta3_bucket_node *out, uint32_t off) {
        if (n == 0)
            return 0;
        Nest nest(args, area, head, out);
        uint32_t c = 0;
        return bdta3_bucket_sort_varchar(ctx, memobj, args, &c, items, rows_out + off,
                                         uint16_t(level + 1));
    };
    auto equal_run = [&](uint32_t off) {
        for (uint32_t p = first;; p = area[p].next) {
            rows_out[off++] = items[area[p].item].row;
            if (area[p].next == p)
                break;
        }
    };
    int32_t rc = 0;
    if (in_place == 0) {
        rc = side(bh, bc, free_area, at);
        equal_run(at + bc);
        if (rc == 0)
            rc = side(ah, ac, free_area, at + bc + eq);
    } else if (bc > ac) {
        // The larger side last, in the nodes of the bucket itself.
        equal_run(at + bc);
        rc = side(ah, ac, free_area, at + bc + eq);
        if (rc == 0)
            rc = side(bh, bc, area, at);
    } else {
        rc = side(bh, bc, free_area, at);
        equal_run(at + bc);
        if (rc == 0)
            rc = side(ah, ac, area, at + bc + eq);
    }
    if (rc < 0)
        return rc;
    *pos = int32_t(at + count);
    return 0;
}

int32_t bdta3_bucket_sort_varchar(sess_ctx *ctx, struct rt_memobj *memobj, bdta3_sort_args *args,
                                  uint32_t *count, bdta3_sort_item *items, uint32_t *rows_out,
                                  uint16_t level)
{
    if (args->node_out == nullptr || (level > 0 && args->node_in == nullptr))
        return kInternal;
    Lists l;
    distribute(args, count, level, 1, l,
               [&](uint32_t item) { return str_bucket(args, items[item].cell, level); });
    bdta3_bucket_node *area = args->node_out;
    const uint32_t m = l.m;
    const bool desc = is_desc(*args->order);
    const bool dominant = l.best_c > (m >> 1);
    int32_t w = 0;
    // A large bucket: partitioned when it is skewed or deep, else a pass one
    // byte down; free: whether it takes the area behind this pass's nodes.
    auto large = [&](uint32_t head, uint32_t c, bool free, int32_t *at) {
        if (double(c) >= 0.8 * double(m) || level >= kPartitionLevel)
            return bdta3_quick_sort_col_three(ctx, memobj, args, c, items, rows_out, head, area,
                                              area + m, at, level, free ? 0 : 1);
        Nest nest(args, area, head, free ? area + m : area);
        uint32_t n = 0;
        int32_t rc = bdta3_bucket_sort_varchar(ctx, memobj, args, &n, items, rows_out + *at,
                                               uint16_t(level + 1));
        *at += int32_t(n);
        return rc;
    };
    auto dominant_bucket = [&](int32_t *at) {
        const uint32_t c = l.best_c, head = l.head[l.best];
        if (level >= kDeepLevel || c <= kSmallBucket) {
            if (c == 1) {
                rows_out[(*at)++] = items[area[head].item].row;
                return 0;
            }
            return key_sort(ctx, memobj, args, head, c, area, items, rows_out, at);
        }
        return large(head, c, false, at);
    };
    if (dominant && l.best_c == m)
        return dominant_bucket(&w);
    auto ended = [&]() {
        return bdta3_bucket_sort_varchar_zero(ctx, memobj, args, l.head[0], l.count[0], area, items,
                                              rows_out, &w);
    };
    int32_t rc = 0;
    if (!desc && l.head[0] != kNone && (rc = ended()) < 0)
        return rc;
    int32_t dom_at = 0;
    for (uint32_t i = 1; i < kBuckets && uint32_t(w) < m; i++) {
        const uint32_t b = desc ? kBuckets - i : i;
        const uint32_t h = l.head[b], c = l.count[b];
        if (h == kNone)
            continue;
        if (dominant && b == l.best) {
            dom_at = w;
            w += int32_t(c);
        } else if (level < kDeepLevel && c > kSmallBucket) {
            rc = large(h, c, true, &w);
        } else if (c == 1) {
            rows_out[w++] = items[area[h].item].row;
        } else {
            rc = key_sort(ctx, memobj, args, h, c, area, items, rows_out, &w);
        }
        if (rc < 0)
            return rc;
    }
    if (desc && l.head[0] != kNone && (rc = ended()) < 0)
        return rc;
    if (dominant)
        return dominant_bucket(&dom_at);
    return 0;
}
