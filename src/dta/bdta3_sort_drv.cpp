// The multi-key sort driver: a level sorts its rows on one key, splits them
// into runs of equal keys (the NULL rows, the empty rows, each value run)
// and sorts every run of two or more rows on the next key, down to the last
// key, where the distinct step or the duplicate check runs.
#include <string.h>

#include <algorithm>

#include "dta/bdta3_sort_chain.h"
#include "dta/bdta3_sort_internal.h"
#include "npar/dl_para.h"
#include "wv/host_sess.h"
#include "wv/ntype_code.h"
#include "wv/sess_ctx.h"

using namespace wv::dta;

namespace
{

struct Keys {
    uint16_t n;
    const uint16_t *cols;
    const char *orders;
    const char *null_last; // may be null
    const uint16_t *flags; // may be null
    const sort2_cmp_fn *cmps;

    Keys next() const
    {
        return Keys{uint16_t(n - 1),
                    cols + 1,
                    orders + 1,
                    null_last != nullptr ? null_last + 1 : nullptr,
                    flags != nullptr ? flags + 1 : nullptr,
                    cmps != nullptr ? cmps + 1 : nullptr};
    }
};

struct Level {
    sess_ctx *ctx;
    rt_memobj *mo;
    const bdta3 *batch;
    uint32_t word;
    int32_t mode;
    uint32_t opts;
    bool nullex; // the level form with a NULL position per key
};

int32_t sort_level(const Level &lv, uint32_t n, uint32_t *rows, uint32_t word, int32_t all_lead,
                   int32_t within, const Keys &k, uint32_t *out_count);

const char *level_name(const Level &lv)
{
    return lv.nullex ? "bdta3_sort_low_nullex" : "bdta3_sort_low";
}

int32_t compat_mode(sess_ctx *ctx)
{
    return sess_para(ctx, wv::dl::PARA_COMPATIBLE_MODE);
}

// The rows and items of positions pos .. end-1 rotated so that from .. end-1
// come first: the block pos .. from-1 lands at the end.
void move_behind(bdta3_sort_item *items, uint32_t *rows, uint32_t pos, uint32_t from, uint32_t end)
{
    std::rotate(items + pos, items + from, items + end);
    std::rotate(rows + pos, rows + from, rows + end);
}

// Sorts positions pos .. pos+len-1 on the next keys; rows the nested level
// removes go behind *end, which shrinks. The rows kept.
int32_t nest(const Level &lv, bdta3_sort_item *items, uint32_t *rows, uint32_t pos, uint32_t len,
             int32_t all_lead, int32_t within, const Keys &k, uint32_t *end, uint32_t *kept,
             const char *fn)
{
    *kept = len;
    if (len < 2)
        return 0;
    uint32_t out = len;
    int32_t rc = sort_level(lv, len, rows + pos, lv.word - pos, all_lead, within, k.next(), &out);
    if (rc < 0) {
        push(lv.ctx, rc, fn);
        return rc;
    }
    // The nested level reordered rows only: the items follow them.
    for (uint32_t i = 0; i < len; i++)
        items[pos + i].row = rows[pos + i];
    if (out < len) {
        // Items' cells of this key are equal over the run, so any item serves.
        move_behind(items, rows, pos + out, pos + len, *end);
        *end -= len - out;
    }
    *kept = out;
    return 0;
}

// Which way keys 0 .. n-1 stand, in one pass that stops at the first pair
// telling both answers apart. key(i, k) reads key i, false for a key the
// caller cannot take this way; cmp3 orders two keys as -1, 0 or 1. *seen:
// the keys read.
enum class Stand { kNotTaken, kNeither, kInOrder, kAgainst };
template <typename K, typename Key, typename Cmp3>
Stand stand_of(uint32_t n, bool desc, Key key, Cmp3 cmp3, uint32_t *seen)
{
    K prev;
    *seen = 0;
    if (!key(0, prev))
        return Stand::kNotTaken;
    bool in_order = true, against = true;
    uint32_t i = 1;
    for (; i < n && (in_order || against); i++) {
        K cur;
        if (!key(i, cur))
            return Stand::kNotTaken;
        int32_t r = cmp3(prev, cur);
        if ((desc ? -r : r) > 0)
            in_order = false;
        else
            against = false;
        prev = cur;
    }
    *seen = i;
    return in_order ? Stand::kInOrder : (against ? Stand::kAgainst : Stand::kNeither);
}

// The value items: true when they already stand in the key's order (nothing
// to do, and equal keys keep their input order) or strictly against it
// (reversed here: with no equal neighbours the reversal is stable). cmp3
// gives -1, 0 or 1 for two cells.
template <typename Cmp3> bool presorted(bdta3_sort_item *items, uint32_t n, bool desc, Cmp3 cmp3)
{
    uint32_t seen;
    const Stand st = stand_of<const void *>(
        n, desc,
        [items](uint32_t i, const void *&k) {
            k = items[i].cell;
            return true;
        },
        cmp3, &seen);
    if (st == Stand::kAgainst)
        std::reverse(items, items + n);
    return st == Stand::kInOrder || st == Stand::kAgainst;
}

template <typename T> int32_t cmp_cells(const void *a, const void *b)
{
    T x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

// The presortedness pass where every kernel of the key agrees with the
// comparator: character keys (their kernels order by it), and integer keys
// under the plain value comparators, which the integer buckets share.
// Floating and time keys are left to their kernels (the bucket sort's own
// pass reads the chains, which tell apart cells the comparator holds equal,
// -0.0 and +0.0). -1 when not
// applicable, else whether the items are now in order; a failed compare
// leaves its code in kc.err.
int presort(KeyCmp &kc, uint16_t type, bdta3_sort_item *items, uint32_t n, bool desc)
{
    switch (type) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_VAR:
    case NTYPE_VARCHAR: {
        bool ok = plain_str_order(kc.fn, kc.flags)
                      ? presorted(items, n, desc, plain_str_cmp)
                      : presorted(items, n, desc, [&kc](const void *a, const void *b) {
                            return same_str(a, b) ? 0 : kc(a, b);
                        });
        return kc.err == 0 && ok ? 1 : 0;
    }
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
        if (kc.fn == sort2_cmp_simple_int)
            return presorted(items, n, desc,
                             [](const void *a, const void *b) { return cmp_cells<int32_t>(a, b); })
                       ? 1
                       : 0;
        if (kc.fn == sort2_cmp_simple_int64)
            return presorted(items, n, desc,
                             [](const void *a, const void *b) { return cmp_cells<int64_t>(a, b); })
                       ? 1
                       : 0;
        return -1;
    default:
        return -1;
    }
}

// The same over the rows in place of the items: true when every row has a
// value and the values already stand in the key's order (the rows stay) or
// strictly against it (the rows are reversed). read(cell, key) gives a
// row's key, false for a cell the sort would not take this way.
// *unordered tells a false answer that comes from the order alone, every
// row having been taken this way.
template <typename K, typename Read, typename Cmp3>
bool rows_presorted(const RowClass &rc, uint32_t *rows, uint32_t n, bool desc, Read read, Cmp3 cmp3,
                    bool *unordered)
{
    *unordered = false;
    auto key = [&](uint32_t i, K &k) {
        const void *cell;
        return rc(rows[i], &cell) == 2 && read(cell, k);
    };
    uint32_t seen;
    const Stand st = stand_of<K>(n, desc, key, cmp3, &seen);
    if (st == Stand::kAgainst)
        std::reverse(rows, rows + n);
    if (st != Stand::kNeither)
        return st != Stand::kNotTaken;
    // The rest must hold values too, so that the items hold the same rows;
    // their keys need no reading, since a look at the items would stop at
    // the same pair.
    const void *cell;
    for (uint32_t i = seen; i < n; i++)
        if (rc(rows[i], &cell) != 2)
            return false;
    *unordered = true;
    return false;
}

template <typename T> bool read_value(const void *c, T &v)
{
    memcpy(&v, c, sizeof v);
    return true;
}

template <typename T> int32_t order3(T a, T b)
{
    return (a > b) - (a < b);
}

// The last key of a plain sort (nothing to remove or check after it) over
// rows already in order, or strictly against it, with no NULL row: the
// result each kernel gives for such rows, without the items, the NULL split
// and the copy back. Each key compares as the step that would otherwise
// decide: presort() for character and plain integer keys, the bucket
// chains where the bucket sort takes the key (after the same budget
// request, so that a refused sort still goes the heap sort's way). 1 done,
// 0 not, or the code of a failed compare. *unordered: a numeric key whose
// rows all hold values and stand neither way, which the bucket sort then
// need not look for again.
int32_t last_key_presorted(const Level &lv, const bdta3_col *slot, uint16_t type, KeyCmp &kc,
                           bool bucket, uint32_t n, uint32_t *rows, bool desc, bool *unordered)
{
    *unordered = false;
    const RowClass rc(slot, (lv.opts & BDTA3_SORT_OPT_SELECTOR) != 0 && slot->row_sel != nullptr,
                      false);
    if (type == NTYPE_CHAR || type == NTYPE_CHAR_VAR || type == NTYPE_VARCHAR) {
        bool ignored;
        auto cell = [](const void *c, const void *&k) {
            k = c;
            return true;
        };
        bool ok =
            plain_str_order(kc.fn, kc.flags)
                ? rows_presorted<const void *>(rc, rows, n, desc, cell, plain_str_cmp, &ignored)
                : rows_presorted<const void *>(
                      rc, rows, n, desc, cell,
                      [&kc](const void *a, const void *b) { return same_str(a, b) ? 0 : kc(a, b); },
                      &ignored);
        return kc.err != 0 ? kc.err : (ok ? 1 : 0);
    }
    if (type >= NTYPE_TINYINT && type <= NTYPE_INT && kc.fn == sort2_cmp_simple_int)
        return rows_presorted<int32_t>(rc, rows, n, desc, read_value<int32_t>, order3<int32_t>,
                                       unordered)
                   ? 1
                   : 0;
    if (type == NTYPE_BIGINT && kc.fn == sort2_cmp_simple_int64)
        return rows_presorted<int64_t>(rc, rows, n, desc, read_value<int64_t>, order3<int64_t>,
                                       unordered)
                   ? 1
                   : 0;
    const bool numeric = (type >= NTYPE_TINYINT && type <= NTYPE_BIGINT) || type == NTYPE_REAL ||
                         type == NTYPE_DOUBLE || type == NTYPE_DATETIME;
    if (!bucket || !numeric)
        return 0;
    // What the bucket sort asks before its own look at the order.
    const bool packed =
        type != NTYPE_BIGINT && type != NTYPE_DOUBLE && type != NTYPE_DATETIME && n < (1u << 31);
    BudgetGrant grant;
    if (!grant.ask(uint64_t(n) * (packed ? 32 : 48)))
        return 0;
    struct Wide {
        uint64_t hi, lo;
    };
    return wv::dta::chain::with_chain_of(
               type,
               [&](auto chain) {
                   return rows_presorted<Wide>(
                       rc, rows, n, desc,
                       [&chain](const void *c, Wide &w) { return chain(c, w.hi, w.lo); },
                       [](const Wide &a, const Wide &b) {
                           return a.hi != b.hi ? order3(a.hi, b.hi) : order3(a.lo, b.lo);
                       },
                       unordered);
               })
               ? 1
               : 0;
}

int32_t sort_level(const Level &lv, uint32_t n, uint32_t *rows, uint32_t word, int32_t all_lead,
                   int32_t within, const Keys &k, uint32_t *out_count)
{
    sess_ctx *ctx = lv.ctx;
    const char *fn = level_name(lv);
    (void)word;
    if (wv::dl::host_seam().stack_exhausted(ctx) != 0) {
        push(ctx, kNestedTooDeep, fn);
        return kNestedTooDeep;
    }
    *out_count = n;
    if (k.n == 0)
        return 0;
    const bdta3 *b = lv.batch;
    uint16_t col = k.cols[0];
    if (col >= b->n_cols)
        return bad_key_column(ctx, fn, __LINE__, true);
    uint16_t type = b->types[col];
    sort2_cmp_fn cmp = k.cmps != nullptr             ? k.cmps[0]
                       : (lv.nullex || lv.mode == 0) ? sort2_simple_fun_search(type)
                                                     : sort2_simple_fun_search_2(type);
    if (cmp == nullptr)
        return bad_key_column(ctx, fn, __LINE__, true); // a type no sort compares
    const uint16_t flags = k.flags != nullptr ? k.flags[0] : 0;
    const char order = k.orders[0];
    const bool null_last = lv.nullex && k.null_last != nullptr && k.null_last[0] != 0;
    const bool last_key = k.n == 1;
    const bdta3_col *slot = &b->cols[col];

    bool empty_mode = false;
    ini_host_sess *host = ctx != nullptr ? ctx->ini_sess : nullptr;
    if (host != nullptr) {
        empty_mode = host->mode_word == 3 && type <= NTYPE_VARCHAR;
        int32_t rc = bdta3_calc_stat_hll_register(ctx, slot, b, type);
        if (rc < 0) {
            push(ctx, rc, fn);
            return rc;
        }
    }

    const bool bucket_on = (lv.opts & BDTA3_SORT_OPT_BUCKET) != 0 ||
                           (host != nullptr && (sess_para(ctx, wv::dl::PARA_SORT_FLAG) & 4) != 0);
    bool unordered = false; // no NULL row, and the rows stand neither way
    if (last_key && lv.mode == 0 && !empty_mode && n > 1) {
        KeyCmp kc{ctx, cmp, flags};
        const bool bucket = bucket_on && bdta3_sort_need_bucket(ctx, b, &col, n, flags) != 0;
        int32_t rc =
            last_key_presorted(lv, slot, type, kc, bucket, n, rows, is_desc(order), &unordered);
        if (rc < 0) {
            push(ctx, rc, fn);
            return rc;
        }
        if (rc == 1)
            return 0;
    }

    auto *items = static_cast<bdta3_sort_item *>(
        WV_DTA_ALLOC(ctx, lv.mo, uint64_t(n) * sizeof(bdta3_sort_item)));
    if (items == nullptr && n != 0) {
        push(ctx, kOutOfMemory, fn);
        return kOutOfMemory;
    }
    struct Free {
        sess_ctx *c;
        rt_memobj *m;
        void *p;
        ~Free() { mo_free(c, m, p); }
    } guard{ctx, lv.mo, items};

    const bool use_sel = (lv.opts & BDTA3_SORT_OPT_SELECTOR) != 0 && slot->row_sel != nullptr;
    uint32_t nulls = 0, empties = 0;
    if (null_last)
        bdta3_split_null_null_last(items, slot, rows, n, &nulls, &empties, empty_mode, use_sel);
    else
        bdta3_split_null(items, slot, rows, n, &nulls, &empties, empty_mode, use_sel);

    if (last_key && lv.mode == BDTA3_SORT_MODE_MODEL && nulls > 1) {
        push(ctx, kModelNotUnique, fn);
        return kModelNotUnique;
    }
    uint32_t count = n; // the level's rows; removed ones lie behind it
    if (last_key && lv.mode == BDTA3_SORT_MODE_DISTINCT && nulls > 1) {
        // One NULL row stays; the others go behind everything.
        if (!null_last)
            move_behind(items, rows, 1, nulls, n);
        count = n - (nulls - 1);
        nulls = 1;
    }
    const uint32_t values = count - nulls - empties;
    // Regions: NULL first [NULL][empty][values]; NULL last [values][empty][NULL].
    const uint32_t val_pos = null_last ? 0 : nulls + empties;
    // The bucket sort's same-flag bitmap over the value items, freed with
    // its budget on every way out of the level.
    struct Same {
        sess_ctx *c;
        rt_memobj *m;
        uint8_t *bits = nullptr;
        double mb = 0;
        ~Same()
        {
            if (bits != nullptr) {
                mo_free(c, m, bits);
                sort_free_global_sort_buf(mb);
            }
        }
        bool at(uint32_t k) const { return k != 0 && ((bits[k / 8] >> (k % 8)) & 1) != 0; }
    } same{ctx, lv.mo};
    bool done = false, bucket_wrote = false;
    if (values > 1) {
        KeyCmp kc{ctx, cmp, flags};
        done = !unordered && presort(kc, type, items + val_pos, values, is_desc(order)) == 1;
        if (kc.err != 0) {
            push(ctx, kc.err, fn);
            return kc.err;
        }
    }
    if (values != 0 && !done) {
        int32_t rc = -1;
        if (bucket_on && bdta3_sort_need_bucket(ctx, b, &col, values, flags) != 0) {
            // A refusal falls back to the column sort.
            bdta3_sort_args args;
            bdta3_sort_args_init(&args, b, &col, nullptr, cmp, &order, flags, k.n);
            // A plain sort's last key reads no item after the sort: its rows
            // come from the bucket sort, the rest's from their items.
            BucketCall call;
            call.look_at_order = !unordered;
            call.items_after = !(last_key && lv.mode == 0);
            rc = bucket_sort_col(ctx, lv.mo, &args, values, items + val_pos, lv.mode,
                                 rows + val_pos, call);
            if (args.same_flags != nullptr && rc == 0) {
                same.bits = args.same_flags;
                same.mb = args.same_flags_mb;
            } else if (args.same_flags != nullptr) {
                mo_free(ctx, lv.mo, args.same_flags);
                sort_free_global_sort_buf(args.same_flags_mb);
            }
        }
        bucket_wrote = rc == 0;
        if (rc != 0)
            rc = bdta3_sort_col(ctx, lv.mo, type, values, items + val_pos, slot, cmp, order, flags);
        if (rc < 0) {
            push(ctx, rc, fn);
            return rc;
        }
    }
    // The bucket sort wrote the value rows itself.
    for (uint32_t i = 0; i < n; i++)
        if (!bucket_wrote || i < val_pos || i >= val_pos + values)
            rows[i] = items[i].row;

    // The empty rows lead the value region again.
    const uint32_t region_pos = null_last ? 0 : nulls;
    uint32_t region_len = values + empties;

    if (last_key) {
        *out_count = count;
        if (region_len < 2) {
            if (lv.mode == BDTA3_SORT_MODE_UNIQUE && nulls >= 2 && all_lead == 0) {
                int32_t cm = compat_mode(ctx);
                if (cm != 4 && cm != 7) {
                    push(ctx, kUniqueViolated, fn);
                    return kUniqueViolated;
                }
            }
            return 0;
        }
        int32_t rc;
        if (same.bits != nullptr && empties == 0) {
            // Runs from the bitmap: no compare.
            uint32_t c = count;
            rc = null_last ? bdta3_last_col_distinct_process_null_last_with_same_flag(
                                 ctx, rows, 0, region_len, &c, same.bits, lv.mode, within)
                           : bdta3_last_col_distinct_process_with_same_flag(
                                 ctx, rows, region_pos, &c, same.bits, lv.mode, within);
            if (rc == 0)
                count = c;
        } else if (null_last) {
            uint32_t c = count;
            rc = bdta3_last_col_distinct_process_null_last(ctx, lv.mo, items, rows, 0, region_len,
                                                           &c, cmp, flags, lv.mode, within);
            if (rc == 0)
                count = c;
        } else {
            uint32_t c = count;
            rc = bdta3_last_col_distinct_process(ctx, lv.mo, items, rows, region_pos, &c, cmp,
                                                 flags, lv.mode, within);
            if (rc == 0 && c < count) {
                // The removed rows already lie behind the kept ones.
                count = c;
            }
        }
        if (rc < 0) {
            push(ctx, rc, fn);
            return rc;
        }
        *out_count = count;
        return 0;
    }

    // Not the last key: every run of equal keys on the next keys.
    uint32_t end = count;
    uint32_t kept;
    int32_t rc;
    auto null_block = [&](uint32_t pos) {
        return nest(lv, items, rows, pos, nulls, all_lead, 1, k, &end, &kept, fn);
    };
    auto empty_block = [&](uint32_t pos) {
        return nest(lv, items, rows, pos, empties, 0, within, k, &end, &kept, fn);
    };
    // Value runs of positions pos .. pos+len-1; the length kept.
    auto value_runs = [&](uint32_t pos, uint32_t len, uint32_t *len_kept) -> int32_t {
        KeyCmp kc{ctx, cmp, flags};
        uint32_t p = pos, q = pos + len;
        uint32_t orig = 0; // the run's first position as the bucket sort left it
        while (p < q) {
            uint32_t e = p + 1;
            if (same.bits != nullptr) {
                uint32_t o = orig + 1;
                while (o < len && same.at(o))
                    o++;
                e = p + (o - orig);
                orig = o;
            } else {
                while (e < q && kc(items[p].cell, items[e].cell) == 0)
                    e++;
            }
            if (kc.err != 0) {
                push(ctx, kc.err, "bdta3_sort_next_key");
                return kc.err;
            }
            uint32_t run = e - p;
            int32_t r =
                nest(lv, items, rows, p, run, 0, within, k, &end, &kept, "bdta3_sort_next_key");
            if (r < 0)
                return r;
            q -= run - kept;
            p += kept;
        }
        *len_kept = q - pos;
        return 0;
    };
    if (!null_last) {
        if ((rc = null_block(0)) < 0)
            return rc;
        uint32_t pos = kept;
        if (empty_mode && (rc = empty_block(pos)) < 0)
            return rc;
        if (empty_mode)
            pos += kept;
        uint32_t vk;
        if ((rc = value_runs(pos, values, &vk)) < 0)
            return rc;
    } else {
        uint32_t vk;
        if ((rc = value_runs(0, values, &vk)) < 0)
            return rc;
        uint32_t pos = vk;
        if (empty_mode) {
            if ((rc = empty_block(pos)) < 0)
                return rc;
            pos += kept;
        }
        if ((rc = null_block(pos)) < 0)
            return rc;
    }
    *out_count = end;
    return 0;
}

} // namespace

namespace
{

// A level called from outside checks the host's row numbers once against
// every key column; the nested levels only reorder them.
int32_t outside_level(const Level &lv, uint32_t n, uint32_t *rows, uint32_t word, int32_t all_lead,
                      int32_t within, const Keys &k, uint32_t *out_count)
{
    *out_count = n;
    const bdta3 *b = lv.batch;
    for (uint16_t i = 0; i < k.n; i++) {
        if (k.cols[i] >= b->n_cols)
            break; // the level refuses the column itself
        const bdta3_col *slot = &b->cols[k.cols[i]];
        if (!rows_in_batch(b, slot, rows, 0, n, (lv.opts & BDTA3_SORT_OPT_SELECTOR) != 0))
            return bad_key_column(lv.ctx, level_name(lv), __LINE__, true);
    }
    return sort_level(lv, n, rows, word, all_lead, within, k, out_count);
}

} // namespace

int32_t bdta3_sort_low(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch, uint32_t n,
                       uint32_t *rows, uint32_t word, int32_t all_leading_null,
                       int32_t within_null_run, uint16_t n_keys, const uint16_t *cols,
                       const char *orders, const uint16_t *flags, int32_t mode,
                       const sort2_cmp_fn *cmps, uint32_t *out_count, uint32_t opts)
{
    Level lv{ctx, memobj, batch, word, mode, opts, false};
    Keys k{n_keys, cols, orders, nullptr, flags, cmps};
    return outside_level(lv, n, rows, word, all_leading_null, within_null_run, k, out_count);
}

int32_t bdta3_sort_low_nullex(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                              uint32_t n, uint32_t *rows, uint32_t word, int32_t all_leading_null,
                              int32_t within_null_run, uint16_t n_keys, const uint16_t *cols,
                              const char *orders, const char *null_last, const uint16_t *flags,
                              int32_t mode, const sort2_cmp_fn *cmps, uint32_t *out_count,
                              uint32_t opts)
{
    Level lv{ctx, memobj, batch, word, mode, opts, true};
    Keys k{n_keys, cols, orders, null_last, flags, cmps};
    return outside_level(lv, n, rows, word, all_leading_null, within_null_run, k, out_count);
}

namespace
{

int32_t one_pass(sess_ctx *ctx, rt_memobj *mo, const bdta3 *batch, uint32_t n, uint32_t *rows,
                 uint32_t word, uint16_t n_keys, const uint16_t *cols, const char *orders,
                 const char *null_last, const uint16_t *flags, int32_t mode,
                 const sort2_cmp_fn *cmps, uint32_t *out_count, uint32_t opts)
{
    if (null_last != nullptr)
        return bdta3_sort_low_nullex(ctx, mo, batch, n, rows, word, 1, 0, n_keys, cols, orders,
                                     null_last, flags, mode, cmps, out_count, opts);
    return bdta3_sort_low(ctx, mo, batch, n, rows, word, 1, 0, n_keys, cols, orders, flags, mode,
                          cmps, out_count, opts);
}

} // namespace

int32_t bdta3_sort(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch, uint32_t n,
                   uint32_t *rows, uint32_t word, uint16_t n_keys, const uint16_t *cols,
                   const char *orders, const char *null_last, const uint16_t *flags, int32_t mode,
                   const sort2_cmp_fn *cmps, uint32_t *out_count, int32_t skip_two)
{
    *out_count = n;
    if (mode == BDTA3_SORT_MODE_UNIQUE) {
        uint16_t lead = skip_two == 1 ? (n_keys >= 2 ? uint16_t(n_keys - 2) : 0)
                                      : (n_keys >= 1 ? uint16_t(n_keys - 1) : 0);
        uint32_t checked = n;
        int32_t rc = one_pass(ctx, memobj, batch, n, rows, word, lead, cols, orders, null_last,
                              flags, BDTA3_SORT_MODE_UNIQUE, cmps, &checked, 0);
        if (rc < 0) {
            push(ctx, rc, "bdta3_sort");
            return rc;
        }
        return one_pass(ctx, memobj, batch, checked, rows, word, n_keys, cols, orders, null_last,
                        flags, BDTA3_SORT_MODE_SORT, cmps, out_count, 0);
    }
    return one_pass(ctx, memobj, batch, n, rows, word, n_keys, cols, orders, null_last, flags, mode,
                    cmps, out_count, 0);
}

int32_t bdta3_sort_with_selector(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                                 uint32_t n, uint32_t *rows, uint32_t word, uint16_t n_keys,
                                 const uint16_t *cols, const char *orders, const char *null_last,
                                 int32_t mode, const sort2_cmp_fn *cmps, uint32_t *out_count)
{
    uint32_t opts = BDTA3_SORT_OPT_SELECTOR;
    if ((sess_para(ctx, wv::dl::PARA_SORT_FLAG) & 4) != 0)
        opts |= BDTA3_SORT_OPT_BUCKET;
    *out_count = n;
    return one_pass(ctx, memobj, batch, n, rows, word, n_keys, cols, orders, null_last, nullptr,
                    mode, cmps, out_count, opts);
}
