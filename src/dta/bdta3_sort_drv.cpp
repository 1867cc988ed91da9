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

struct RowScan;
int32_t sort_level(const Level &lv, uint32_t n, uint32_t *rows, uint32_t word, int32_t all_lead,
                   int32_t within, const Keys &k, uint32_t *out_count,
                   const RowScan *scanned = nullptr);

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

// Sorts every run of equal keys among positions pos .. pos+len-1 on the
// keys after k's first; a run is the stretch its first item's comparator
// finds equal, or, with the bucket sort's same-flag bitmap over the
// region, the stretch of set bits. Rows a nested level removes go behind
// *end, which shrinks; *len_kept: the region's rows kept.
int32_t next_key_runs(const Level &lv, const Keys &k, bdta3_sort_item *items, uint32_t *rows,
                      uint32_t pos, uint32_t len, sort2_cmp_fn cmp, uint16_t flags, int32_t within,
                      const uint8_t *same_bits, uint32_t *end, uint32_t *len_kept)
{
    auto same = [same_bits](uint32_t o) {
        return o != 0 && ((same_bits[o / 8] >> (o % 8)) & 1) != 0;
    };
    KeyCmp kc{lv.ctx, cmp, flags};
    uint32_t p = pos, q = pos + len;
    uint32_t orig = 0; // the run's first position as the bucket sort left it
    while (p < q) {
        uint32_t e = p + 1;
        if (same_bits != nullptr) {
            uint32_t o = orig + 1;
            while (o < len && same(o))
                o++;
            e = p + (o - orig);
            orig = o;
        } else {
            while (e < q && kc(items[p].cell, items[e].cell) == 0)
                e++;
        }
        if (kc.err != 0) {
            push(lv.ctx, kc.err, "bdta3_sort_next_key");
            return kc.err;
        }
        uint32_t run = e - p;
        uint32_t kept = run;
        int32_t r = nest(lv, items, rows, p, run, 0, within, k, end, &kept, "bdta3_sort_next_key");
        if (r < 0)
            return r;
        q -= run - kept;
        p += kept;
    }
    *len_kept = q - pos;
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
// strictly against it (the rows are reversed). *unordered tells a false
// answer that comes from the order alone, every row holding a value.
template <typename Cmp3>
bool rows_presorted(const RowClass &rc, uint32_t *rows, uint32_t n, bool desc, Cmp3 cmp3,
                    bool *unordered)
{
    *unordered = false;
    auto key = [&](uint32_t i, const void *&k) { return rc(rows[i], &k) == 2; };
    uint32_t seen;
    const Stand st = stand_of<const void *>(n, desc, key, cmp3, &seen);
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

// The last key of a plain sort (nothing to remove or check after it), a
// character key, over rows already in order, or strictly against it, with
// no NULL row: the result its kernels give for such rows (they order by the
// comparator, as presort() does), without the items, the NULL split and the
// copy back. 1 done, 0 not, or the code of a failed compare. *unordered as
// rows_presorted gives it.
int32_t str_last_key_presorted(const RowClass &rc, KeyCmp &kc, uint32_t n, uint32_t *rows,
                               bool desc, bool *unordered)
{
    bool ok =
        plain_str_order(kc.fn, kc.flags)
            ? rows_presorted(rc, rows, n, desc, plain_str_cmp, unordered)
            : rows_presorted(
                  rc, rows, n, desc,
                  [&kc](const void *a, const void *b) { return same_str(a, b) ? 0 : kc(a, b); },
                  unordered);
    if (kc.err != 0)
        *unordered = false;
    return kc.err != 0 ? kc.err : (ok ? 1 : 0);
}

// The key by which a plain sort's last numeric key may be settled from the
// rows alone, where every kernel that could sort it agrees with that key:
// integer keys under the plain value comparators (the counting, heap and
// bucket sorts alike), and wherever the bucket sort takes the key, its
// chains (which tell apart cells the comparator holds equal, -0.0 and +0.0).
enum class RowKey { kNone, kInt32, kInt64, kFloat, kDouble, kDatetime };

RowKey row_key(uint16_t type, sort2_cmp_fn fn, bool bucket)
{
    switch (type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        return fn == sort2_cmp_simple_int || bucket ? RowKey::kInt32 : RowKey::kNone;
    case NTYPE_BIGINT:
        return fn == sort2_cmp_simple_int64 || bucket ? RowKey::kInt64 : RowKey::kNone;
    case NTYPE_REAL:
        return bucket ? RowKey::kFloat : RowKey::kNone;
    case NTYPE_DOUBLE:
        return bucket ? RowKey::kDouble : RowKey::kNone;
    case NTYPE_DATETIME:
        return bucket ? RowKey::kDatetime : RowKey::kNone;
    default:
        return RowKey::kNone;
    }
}

// Whether the bucket chains alone order the key (a refused bucket sort then
// leaves it to another comparator).
bool by_chains(RowKey rk, sort2_cmp_fn fn)
{
    return !(rk == RowKey::kInt32 && fn == sort2_cmp_simple_int) &&
           !(rk == RowKey::kInt64 && fn == sort2_cmp_simple_int64);
}

// What a look over the caller's rows found: in order or strictly against it
// (every row read, none NULL), neither way (the rows before the deciding
// block hold values; the rest are not read), or not taken (a NULL row or a
// cell the sort would not take this way).
struct RowScan {
    Stand stand = Stand::kNotTaken;
    bool rows_ok = true; // every row number addresses a cell (when checked)
};

// A key turned so that the key's order is the ascending order of a signed
// number (chains, unsigned, with their top bit flipped), complemented for a
// descending key; the datetime chains take two words.
struct Wide {
    uint64_t hi, lo;
};
inline Wide flip(Wide w, uint64_t m)
{
    return {w.hi ^ m, w.lo ^ m};
}
template <typename T> inline T flip(T v, uint64_t m)
{
    return T(v ^ T(m));
}
inline uint32_t after(Wide a, Wide b)
{
    return uint32_t(a.hi > b.hi) | (uint32_t(a.hi == b.hi) & uint32_t(a.lo > b.lo));
}
template <typename T> inline uint32_t after(T a, T b)
{
    return a > b ? 1 : 0;
}

constexpr uint32_t kScanBlock = 64;

// Steps against the order among k[0 .. len]: the same for a full block.
template <typename K> inline uint32_t steps_against(const K *k, uint32_t len)
{
    uint32_t a = 0;
    if (len == kScanBlock) {
        for (uint32_t j = 0; j < kScanBlock; j++)
            a += after(k[j], k[j + 1]);
        return a;
    }
    for (uint32_t j = 0; j < len; j++)
        a += after(k[j], k[j + 1]);
    return a;
}

// Which way the keys of the rows stand, block by block: a block's row
// numbers are checked (when asked) before any of its cells is read; its NULL
// flags and keys are read in one pass, and its keys compared with their
// predecessors without a branch, counting the steps against the order. Past
// the block that decides (both answers told apart, a NULL row, a cell not
// taken) only the row numbers are read, when they are checked. read(cell,
// key) gives a row's key, false for a cell the sort would not take this way.
template <typename K, typename Read>
RowScan scan_rows(const RowClass &rc, const bdta3 *b, const uint32_t *rows, uint32_t n, bool desc,
                  bool check, Read read)
{
    RowScan out;
    const uint16_t *map = rc.use_sel ? rc.slot->row_sel : nullptr;
    const uint32_t cap = rc.slot->data->capacity;
    const uint32_t limit = map != nullptr ? b->n_rows : cap;
    const uint8_t *const values = rc.values;
    const uint8_t *const flags = rc.flags;
    const size_t step = rc.step;
    const uint64_t m = desc ? ~uint64_t(0) : 0;
    bool reading = true, taken = true, neither = false;
    uint64_t against = 0, steps = 0;
    K keys[kScanBlock + 1]; // keys[0]: the last key of the block before
    for (uint32_t base = 0; base < n; base += kScanBlock) {
        const uint32_t len = std::min(kScanBlock, n - base);
        const uint32_t *p = rows + base;
        uint32_t mapped[kScanBlock];
        if (check && greatest_row(p, len) >= limit) {
            out.rows_ok = false;
            return out;
        }
        if (map != nullptr) {
            for (uint32_t j = 0; j < len; j++)
                mapped[j] = map[p[j]];
            if (check && greatest_row(mapped, len) >= cap) {
                out.rows_ok = false;
                return out;
            }
            p = mapped;
        }
        if (!reading) {
            if (!check)
                break;
            continue; // the numbers alone
        }
        uint32_t nulls = 0, ok = 1;
        for (uint32_t j = 0; j < len; j++) {
            if (flags != nullptr)
                nulls |= flags[p[j]] == 0 ? 1 : 0;
            ok &= read(values + step * p[j], keys[j + 1]) ? 1 : 0;
            keys[j + 1] = flip(keys[j + 1], m);
        }
        if (base == 0)
            keys[0] = keys[1]; // no step before the first row
        if (nulls == 0 && ok != 0) {
            against += steps_against(keys, len);
            steps += base == 0 ? len - 1 : len;
            keys[0] = keys[len];
            if (against != 0 && against != steps)
                neither = true; // neither way
        } else {
            taken = false;
        }
        reading = reading && taken && !neither;
    }
    if (!taken)
        out.stand = Stand::kNotTaken;
    else if (neither)
        out.stand = Stand::kNeither;
    else
        out.stand = against == 0 ? Stand::kInOrder : Stand::kAgainst;
    return out;
}

RowScan scan_key(RowKey rk, const RowClass &rc, const bdta3 *b, const uint32_t *rows, uint32_t n,
                 bool desc, bool check)
{
    using namespace wv::dta::chain;
    switch (rk) {
    case RowKey::kInt32:
        return scan_rows<int32_t>(rc, b, rows, n, desc, check, [](const uint8_t *c, int32_t &k) {
            k = load<int32_t>(c);
            return true;
        });
    case RowKey::kInt64:
        return scan_rows<int64_t>(rc, b, rows, n, desc, check, [](const uint8_t *c, int64_t &k) {
            k = load<int64_t>(c);
            return true;
        });
    case RowKey::kFloat:
        return scan_rows<int32_t>(rc, b, rows, n, desc, check, [](const uint8_t *c, int32_t &k) {
            k = int32_t(uint32_t(chain_float(load<uint32_t>(c)).lo) ^ 0x80000000u);
            return true;
        });
    case RowKey::kDouble:
        // Level 0 takes at most 8 bits above the 56 below it.
        return scan_rows<int64_t>(rc, b, rows, n, desc, check, [](const uint8_t *c, int64_t &k) {
            const Chain x = chain_double(load<uint64_t>(c));
            k = int64_t((x.hi << 56 | x.lo) ^ (uint64_t(1) << 63));
            return true;
        });
    case RowKey::kDatetime:
        return scan_rows<Wide>(rc, b, rows, n, desc, check, [](const uint8_t *c, Wide &k) {
            Chain x{};
            const bool ok = chain_datetime(c, &x);
            k = Wide{x.hi, x.lo};
            return ok;
        });
    default:
        return RowScan{};
    }
}

// A plain sort's last numeric key over rows a scan read: rows in order, or
// strictly against it, with no NULL row, are the result every kernel gives
// (left, or reversed); rows that stand neither way go to the bucket sort
// straight from the rows when it takes the key (it reads the NULL flags the
// scan left unread, and refuses rows with a NULL among them). Where the
// chains decide, the bucket sort's own budget is asked first, so that a
// refused sort still goes the comparator's way. 1 settled, 0 not.
int32_t settle_key(const Level &lv, const RowClass &rc, uint16_t type, RowKey rk, sort2_cmp_fn fn,
                   bool bucket, const RowScan &sc, uint32_t n, uint32_t *rows, char order,
                   bool last_key)
{
    if (sc.stand == Stand::kNotTaken)
        return 0;
    // The budget the bucket sort would ask: its area, and, where runs of
    // equal keys follow, their bitmap beside it.
    auto granted = [&] {
        BudgetGrant area, bits;
        return area.ask(bucket_area_bytes(type, n)) &&
               (last_key || bits.ask((uint64_t(n) + 7) / 8));
    };
    if (by_chains(rk, fn) && !granted())
        return 0;
    if (sc.stand == Stand::kAgainst)
        std::reverse(rows, rows + n);
    if (sc.stand != Stand::kNeither)
        return 1;
    return bucket && (last_key || granted()) &&
                   bucket_sort_rows(lv.ctx, lv.mo, type, order, rc, n, rows) == 0
               ? 1
               : 0;
}

// Rows a key settled (settle_key): each run of equal keys, told by their
// chains as the bucket sort's bitmap tells them, sorted on the next keys.
// Nothing is removed in a plain sort, so no item need follow the rows.
int32_t runs_of_rows(const Level &lv, const RowClass &rc, uint16_t type, uint32_t n, uint32_t *rows,
                     int32_t within, const Keys &k)
{
    const RowCells cells(rc);
    // Integers' chains are equal where their values are.
    auto as_value = [](auto v) {
        return [](const void *c, uint64_t &h, uint64_t &l) {
            h = 0;
            l = uint64_t(chain::load<decltype(v)>(c));
            return true;
        };
    };
    auto each_run = [&](auto chain) -> int32_t {
        uint64_t ph = 0, pl = 0;
        chain(cells.cell(cells.physical(rows[0])), ph, pl);
        uint32_t start = 0;
        for (uint32_t i = 1; i <= n; i++) {
            uint64_t h = 0, l = 0;
            if (i < n) {
                chain(cells.cell(cells.physical(rows[i])), h, l);
                if (h == ph && l == pl)
                    continue;
            }
            if (i - start > 1) {
                uint32_t out = 0;
                const int32_t r = sort_level(lv, i - start, rows + start, lv.word - start, 0,
                                             within, k.next(), &out);
                if (r < 0) {
                    push(lv.ctx, r, "bdta3_sort_next_key");
                    return r;
                }
            }
            start = i;
            ph = h;
            pl = l;
        }
        return 0;
    };
    if (type == NTYPE_TINYINT || type == NTYPE_SMALLINT || type == NTYPE_INT)
        return each_run(as_value(int32_t{}));
    if (type == NTYPE_BIGINT)
        return each_run(as_value(int64_t{}));
    return chain::with_chain_of(type, each_run);
}

// The key of a level: its type, comparator and flags, and whether the bucket
// sort takes it. False for a key column outside the batch or a type no sort
// compares.
struct KeyOf {
    uint16_t col;
    uint16_t type;
    sort2_cmp_fn cmp;
    uint16_t flags;
    bool bucket_on; // the sort switches ask for the bucket sort
};

bool key_of(const Level &lv, const Keys &k, KeyOf *key)
{
    const bdta3 *b = lv.batch;
    key->col = k.cols[0];
    if (key->col >= b->n_cols)
        return false;
    key->type = b->types[key->col];
    key->cmp = k.cmps != nullptr             ? k.cmps[0]
               : (lv.nullex || lv.mode == 0) ? sort2_simple_fun_search(key->type)
                                             : sort2_simple_fun_search_2(key->type);
    key->flags = k.flags != nullptr ? k.flags[0] : 0;
    const ini_host_sess *host = lv.ctx != nullptr ? lv.ctx->ini_sess : nullptr;
    key->bucket_on = (lv.opts & BDTA3_SORT_OPT_BUCKET) != 0 ||
                     (host != nullptr && (sess_para(lv.ctx, wv::dl::PARA_SORT_FLAG) & 4) != 0);
    return key->cmp != nullptr;
}

RowClass row_class(const Level &lv, const bdta3_col *slot)
{
    return RowClass(slot, (lv.opts & BDTA3_SORT_OPT_SELECTOR) != 0 && slot->row_sel != nullptr,
                    false);
}

int32_t sort_level(const Level &lv, uint32_t n, uint32_t *rows, uint32_t word, int32_t all_lead,
                   int32_t within, const Keys &k, uint32_t *out_count, const RowScan *scanned)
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
    KeyOf key;
    if (!key_of(lv, k, &key))
        return bad_key_column(ctx, fn, __LINE__, true); // or a type no sort compares
    uint16_t col = key.col;
    const uint16_t type = key.type;
    const sort2_cmp_fn cmp = key.cmp;
    const uint16_t flags = key.flags;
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

    const bool bucket_on = key.bucket_on;
    bool unordered = false; // no NULL row, and the rows stand neither way (character keys)
    if (last_key && lv.mode == 0 && !empty_mode && n > 1) {
        const bool bucket = bucket_on && bdta3_sort_need_bucket(ctx, b, &col, n, flags) != 0;
        const RowClass rc = row_class(lv, slot);
        const RowKey rk = row_key(type, cmp, bucket);
        int32_t done;
        if (rk != RowKey::kNone) {
            const RowScan sc =
                scanned != nullptr ? *scanned : scan_key(rk, rc, b, rows, n, is_desc(order), false);
            done = settle_key(lv, rc, type, rk, cmp, bucket, sc, n, rows, order, true);
        } else if (type == NTYPE_CHAR || type == NTYPE_CHAR_VAR || type == NTYPE_VARCHAR) {
            KeyCmp kc{ctx, cmp, flags};
            done = str_last_key_presorted(rc, kc, n, rows, is_desc(order), &unordered);
            if (done == 0 && unordered && bucket) {
                bdta3_sort_args args;
                bdta3_sort_args_init(&args, b, &col, nullptr, cmp, &order, flags, k.n);
                done = bucket_sort_str_rows(ctx, lv.mo, &args, rc, n, rows);
                unordered = done == 0;
            }
        } else {
            done = 0;
        }
        if (done < 0) {
            push(ctx, done, fn);
            return done;
        }
        if (done == 1)
            return 0;
    }

    if (!last_key && lv.mode == 0 && !empty_mode && n > 1) {
        // A plain sort's leading numeric key, sorted straight from the rows
        // where every row holds a value, as the last key is; its runs then
        // go on from the rows too.
        const bool bucket = bucket_on && bdta3_sort_need_bucket(ctx, b, &col, n, flags) != 0;
        const RowClass rc = row_class(lv, slot);
        const RowKey rk = row_key(type, cmp, bucket);
        if (rk != RowKey::kNone && settle_key(lv, rc, type, rk, cmp, bucket,
                                              scan_key(rk, rc, b, rows, n, is_desc(order), false),
                                              n, rows, order, false) == 1)
            return runs_of_rows(lv, rc, type, n, rows, within, k);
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
    // Whether a look found the values neither in order nor strictly against
    // it by the key's own order, which the bucket sort then need not look for.
    bool looked = unordered;
    if (values > 1 && !unordered) {
        KeyCmp kc{ctx, cmp, flags};
        const int pre = presort(kc, type, items + val_pos, values, is_desc(order));
        if (kc.err != 0) {
            push(ctx, kc.err, fn);
            return kc.err;
        }
        done = pre == 1;
        looked = pre == 0;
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
            call.look_at_order = !looked;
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
        return next_key_runs(lv, k, items, rows, pos, len, cmp, flags, within, same.bits, &end,
                             len_kept);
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
    KeyOf key;
    if (k.n == 1 && lv.mode == 0 && n > 1 && key_of(lv, k, &key) &&
        b->cols[key.col].data != nullptr) {
        // A plain sort's one numeric key: the look that may settle it checks
        // the numbers block by block before it reads their cells.
        const bool bucket =
            key.bucket_on && bdta3_sort_need_bucket(lv.ctx, b, &key.col, n, key.flags) != 0;
        const RowKey rk = row_key(key.type, key.cmp, bucket);
        if (rk != RowKey::kNone) {
            const RowScan sc = scan_key(rk, row_class(lv, &b->cols[key.col]), b, rows, n,
                                        is_desc(k.orders[0]), true);
            if (!sc.rows_ok)
                return bad_key_column(lv.ctx, level_name(lv), __LINE__, true);
            return sort_level(lv, n, rows, word, all_lead, within, k, out_count, &sc);
        }
    }
    // Columns read without a selector share one look for the greatest number.
    uint32_t top = 0;
    bool have_top = false;
    for (uint16_t i = 0; i < k.n; i++) {
        if (k.cols[i] >= b->n_cols)
            break; // the level refuses the column itself
        const bdta3_col *slot = &b->cols[k.cols[i]];
        const bool sel = (lv.opts & BDTA3_SORT_OPT_SELECTOR) != 0;
        bool ok;
        if ((!sel || slot->row_sel == nullptr) && slot->data != nullptr && n != 0) {
            if (!have_top) {
                top = greatest_row(rows, n);
                have_top = true;
            }
            ok = top < slot->data->capacity;
        } else {
            ok = rows_in_batch(b, slot, rows, 0, n, sel);
        }
        if (!ok)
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

int32_t bdta3_sort_next_key(sess_ctx *ctx, struct rt_memobj *memobj, const bdta3 *batch,
                            bdta3_sort_item *items, uint32_t n, sort2_cmp_fn cmp, uint32_t *count,
                            uint32_t first, int32_t mode, const char *orders, const uint16_t *flags,
                            int32_t all_leading_null, int32_t within_null_run, uint16_t n_keys,
                            const uint16_t *cols, const sort2_cmp_fn *cmps, uint32_t *rows,
                            uint32_t word, uint32_t opts)
{
    (void)all_leading_null; // a run's level always starts with it 0
    *count = n;
    if (n_keys < 2 || first >= n)
        return 0;
    Level lv{ctx, memobj, batch, word, mode, opts, false};
    Keys k{n_keys, cols, orders, nullptr, flags, cmps};
    // The rows come from outside: the nested levels must find them within
    // every later key column.
    const Keys rest = k.next();
    for (uint16_t i = 0; i < rest.n; i++) {
        if (rest.cols[i] >= batch->n_cols ||
            !rows_in_batch(batch, &batch->cols[rest.cols[i]], rows, first, n - first,
                           (opts & BDTA3_SORT_OPT_SELECTOR) != 0))
            return bad_key_column(ctx, "bdta3_sort_next_key", __LINE__, true);
    }
    uint32_t end = n, kept = 0;
    int32_t rc =
        next_key_runs(lv, k, items, rows, first, n - first, cmp, flags != nullptr ? flags[0] : 0,
                      within_null_run, nullptr, &end, &kept);
    if (rc < 0)
        return rc;
    *count = end;
    return 0;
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
