// Combining key-column folds into one fold per row, the child folds of a
// join side, row selectors and the operations on hash items.
#include <string.h>

#include <algorithm>

#include "pub/hc/hc_internal.h"
#include "wv/dta_var.h"
#include "wv/rt_memobj.h"
#include "wv/utl_sys.h"
#include "wv/wverr.h"

using namespace wv::hc;

namespace
{

// The row count the stack arrays hold; larger batches take scratch from the memory object.
constexpr uint32_t kFrameRows = 1000;
// The error hc_calc_fold_value gives for a value flagged as an SQL minimum or maximum.
constexpr int32_t kSqlBound = -2731;
// Cleared at least this far, whatever the batch's rows.
constexpr uint32_t kMarksMin = 10000;

// Rows beyond the frame's array come from the memory object and go back
// on every path.
struct Scratch {
    sess_ctx *ctx;
    rt_memobj *memobj;
    void *heap_block = nullptr;
    // Gives the stack frame for up to 1000 rows; beyond that it allocates rows times the element
    // size. The result is null when there is no memory object or the allocation fails. A Scratch
    // tracks one block, so child_fold uses a separate Scratch for each buffer.
    template <class T> T *take(T *frame, uint32_t rows)
    {
        if (rows <= kFrameRows)
            return frame;
        heap_block = memobj != nullptr ? memobj->alloc(ctx, memobj->src, uint64_t(rows) * sizeof(T),
                                                       __FILE__, __LINE__)
                                       : nullptr;
        return static_cast<T *>(heap_block);
    }
    ~Scratch()
    {
        if (heap_block != nullptr && memobj->src != nullptr && memobj->free != nullptr)
            memobj->free(ctx, memobj->src, heap_block);
    }
};

// Folds the four bytes of g into f, lowest byte first, by xor and then multiplication with
// HC_FNV_PRIME.
uint32_t fnv_step(uint32_t f, uint32_t g)
{
    for (int i = 0; i < 4; ++i)
        f = (f ^ ((g >> (8 * i)) & 0xFFu)) * HC_FNV_PRIME;
    return f;
}

// The row goes through the column's selector when it has one; a null flag of 0 marks the row null.
bool row_null(const bdta3_col *slot, uint32_t j)
{
    const uint32_t r = slot->row_sel != nullptr ? slot->row_sel[j] : j;
    return slot->data->null_flags[r] == 0;
}

enum class Combine { Mul, Xor, Fnv };

// Blocks of eight with a fixed count, which the compiler turns into vector
// code at -O2; the rest one by one.
void combine_mul(uint32_t *__restrict f, const uint32_t *__restrict g, uint32_t r)
{
    uint32_t i = 0;
    for (; i + 8 <= r; i += 8)
        for (uint32_t j = 0; j < 8; ++j)
            f[i + j] = f[i + j] * HC_FNV_PRIME ^ g[i + j];
    for (; i < r; ++i)
        f[i] = f[i] * HC_FNV_PRIME ^ g[i];
}
// Each row becomes f ^ g ^ k, where k is the index of the key being folded in (1 for the second
// key).
void combine_xor(uint32_t *__restrict f, const uint32_t *__restrict g, uint32_t r, uint32_t k)
{
    uint32_t i = 0;
    for (; i + 8 <= r; i += 8)
        for (uint32_t j = 0; j < 8; ++j)
            f[i + j] = f[i + j] ^ g[i + j] ^ k;
    for (; i < r; ++i)
        f[i] = f[i] ^ g[i] ^ k;
}

// Writes the first key's folds straight into folds, then folds each later key into g and combines
// it into folds. Key k reads column key_cols[k], or column k without a list. Every column and
// function is checked before any fold runs. Errors go out through *error, and folds is always
// returned.
uint32_t *batch_fold(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch, uint16_t n,
                     const uint16_t *key_cols, const bfd_fold_fn *funs, uint32_t *folds,
                     int32_t *error, Combine how)
{
    *error = 0;
    // Without a list every column is a key: the count is the batch's.
    const uint32_t keys = key_cols != nullptr ? n : batch->n_cols;
    if (keys == 0)
        return folds;
    const uint32_t r = batch->n_rows;
    auto col_of = [&](uint32_t k) { return key_cols != nullptr ? uint32_t(key_cols[k]) : k; };
    for (uint32_t k = 0; k < keys; ++k) {
        if (col_of(k) >= batch->n_cols || funs[k] == nullptr) {
            *error = internal_error(__func__, __LINE__);
            return folds;
        }
    }
    uint32_t frame[kFrameRows];
    Scratch s{ctx, memobj};
    // With one key g is never written, so the frame serves without any allocation.
    uint32_t *g = keys > 1 ? s.take(frame, r) : frame;
    if (g == nullptr) {
        *error = kOutOfMemory;
        return folds;
    }
    *error = funs[0](ctx, &batch->cols[col_of(0)], r, folds);
    for (uint32_t k = 1; k < keys && *error >= 0; ++k) {
        *error = funs[k](ctx, &batch->cols[col_of(k)], r, g);
        if (*error < 0)
            break;
        if (how == Combine::Mul)
            combine_mul(folds, g, r);
        else
            combine_xor(folds, g, r, k);
    }
    return folds;
}

/* ---- Child folds ---- */

enum class Variant { Plain, Marks, Bloom, Fnv };

struct Side {
    uint16_t n = 0;
    const hc_key_entry *keys = nullptr;
    bfd_fold_fn *funs = nullptr;
    const bdta3 *batch = nullptr;
};

const bdta3 *child_out(const hc_join_op *c)
{
    return c != nullptr ? c->out : nullptr;
}

// Bloom serves only kinds 199 and 227, while 252 and 266 take Plain and Marks, and 251 and 701
// Plain alone. Any other kind or variant makes side_of fail, which child_fold reports as an
// internal error.
bool accepts(Variant v, uint16_t kind)
{
    switch (kind) {
    case 199:
    case 227:
        return true;
    case 221:
    case 223:
    case 228:
    case 229:
    case 230:
    case 268:
        return v != Variant::Bloom;
    case 271:
    case 299:
        return v != Variant::Bloom;
    case 252:
    case 266:
        return v == Variant::Plain || v == Variant::Marks;
    case 251:
    case 701:
        return v == Variant::Plain;
    default:
        return false;
    }
}

// The keys, fold functions and batch of one side, by the operator's kind.
bool side_of(const hc_join_op *op, char letter, Variant v, Side *out)
{
    if (op->rec == nullptr || !accepts(v, op->kind))
        return false;
    const hc_op_rec *rec = op->rec;
    bool left = (letter & 0xDF) == 'L';
    out->n = rec->n_keys;
    // Only kind 199 has separate FNV fold functions; every other pairing uses the plain ones.
    out->funs = op->kind == 199 && v == Variant::Fnv ? rec->fold_funs_fnv1a : rec->fold_funs;
    switch (op->kind) {
    case 230:
        // Kind 230 swaps sides, then shares the mapping of the kinds below.
        left = !left;
        [[fallthrough]];
    case 199:
    case 221:
    case 223:
    case 227:
    case 228:
    case 229:
    case 268:
        out->keys = left ? rec->build_keys : rec->probe_keys;
        out->batch = left ? child_out(op->left) : child_out(op->right);
        break;
    case 252:
        // Kind 252's left side reads the probe keys from lkey_bdta. Its right side reads the build
        // keys from the build batch when build_flag is set, and from the right output otherwise.
        out->keys = left ? rec->probe_keys : rec->build_keys;
        out->batch =
            left ? op->lkey_bdta : (rec->build_flag != 0 ? op->build_bdta : child_out(op->right));
        break;
    default: // one key list for both sides
        out->keys = rec->build_keys;
        out->batch = left ? child_out(op->left) : child_out(op->right);
        break;
    }
    // Bloom always folds the build key list, whichever side is asked for.
    if (v == Variant::Bloom)
        out->keys = rec->build_keys;
    // A side with no keys needs no list or functions, but a batch is always required.
    return out->batch != nullptr && (out->n == 0 || (out->keys != nullptr && out->funs != nullptr));
}

struct BloomSlots {
    dta_bloom_add_fn add;
    dta_bloom_get_fn get;
    dta_bloom_end_fn end;
    dta_bloom_pass_fn pass;
};

// Feeds every active bloom filter of key column col with the column's folds.
void feed_blooms(const hc_join_op *op, uint16_t col, const uint32_t *g, uint32_t r,
                 uint64_t elapsed, const BloomSlots &b)
{
    const hc_op_rec *rec = op->rec;
    // Each entry registered on this key's column is looked up by its two ids; missing or inactive
    // filters are skipped. The folds are added one row at a time, each under the filter's mutex.
    // end receives the tick taken before adding.
    for (int32_t e = 0; e < rec->n_bf; ++e) {
        const hc_bf_entry &ent = rec->bf[e];
        if (ent.col != col)
            continue;
        auto *f = static_cast<hc_bloom *>(b.get(op->sess, ent.id1, ent.id2));
        if (f == nullptr || f->active == 0)
            continue;
        b.pass(f, elapsed);
        b.pass(f, elapsed);
        const uint64_t t = uint64_t(wv_get_usec_tick_count());
        for (uint32_t i = 0; i < r; ++i) {
            os_mutex2_enter(&f->mutex);
            b.add(f->handle, g[i]);
            os_mutex2_exit(&f->mutex);
        }
        b.end(f, t);
    }
}

// Validates the side, then folds each key column in turn into folds (first key) or g (later keys),
// and combines with fnv_step for Fnv or combine_mul otherwise. Per variant it also feeds bloom
// filters, marks rows with a null key, or builds a selector of rows with no null key. Each failure
// except the first scratch shortfall is pushed on the error stack under name.
int32_t child_fold(const char *name, hc_join_op *op, uint32_t *folds, char letter, Variant v,
                   int32_t *has_null, uint8_t *marks, uint32_t *sel, uint32_t *n_sel)
{
    sess_ctx *ctx = op->sess != nullptr ? op->sess->ctx : nullptr;
    auto fail = [&](int32_t code) {
        wverr_stk_push(ctx, code, name, 5);
        return code;
    };
    Side side;
    if (op->sess == nullptr || !side_of(op, letter, v, &side))
        return fail(internal_error(name, __LINE__));
    const uint32_t r = side.batch->n_rows;
    const uint16_t n = side.n;
    for (uint16_t k = 0; k < n; ++k) {
        if (key_col(op, side.batch, side.keys[k]) == nullptr || side.funs[k] == nullptr)
            return fail(internal_error(name, __LINE__));
    }
    BloomSlots bs{global_dta_hook.bloom_add, global_dta_hook.bloom_get, global_dta_hook.bloom_end,
                  global_dta_hook.bloom_pass};
    const bool blooms = v == Variant::Bloom && op->rec->n_bf > 0;
    if (blooms &&
        (bs.add == nullptr || bs.get == nullptr || bs.end == nullptr || bs.pass == nullptr))
        return fail(internal_error(name, __LINE__));
    uint32_t frame[kFrameRows];
    uint8_t frame_bytes[kFrameRows];
    Scratch s{ctx, op->sess->memobj};
    uint32_t *g = n > 1 ? s.take(frame, r) : frame;
    if (g == nullptr)
        return kOutOfMemory; // no stack entry: the caller may retry smaller
    Scratch sb{ctx, op->sess->memobj};
    uint8_t *keep = nullptr;
    // A keep byte per row is needed only for Fnv with a selector and more than one key; a single
    // key's selector comes from its null flags directly.
    const bool with_sel = v == Variant::Fnv && sel != nullptr && n > 1;
    if (with_sel) {
        keep = sb.take(frame_bytes, r);
        if (keep == nullptr)
            return fail(kOutOfMemory);
        memset(keep, 1, r);
    }
    // Only a Plain fold for kind 251 with the option bit set. The first nullable key's null rows
    // with fold 0 get their row index, once, before combining.
    bool spread = v == Variant::Plain && op->kind == 251 && (op->rec->option & HC_OPT_NULL_SPREAD);
    const int16_t *nm = op->rec->null_match;
    int32_t rc = 0;
    for (uint16_t k = 0; k < n; ++k) {
        const bdta3_col *slot = key_col(op, side.batch, side.keys[k]);
        uint32_t *dst = k == 0 ? folds : g;
        const int64_t t0 = wv_get_usec_tick_count();
        rc = side.funs[k](ctx, slot, r, dst);
        if (rc < 0)
            return fail(rc);
        if (blooms) {
            int64_t el = wv_get_usec_tick_count() - t0;
            el = el <= 0 ? 1 : wv_get_usec_tick_count() - t0;
            feed_blooms(op, side.keys[k].col, dst, r, uint64_t(el), bs);
        }
        if (spread && slot->all_not_null == 0) {
            hc_batch_calc_child_fold_for_null_random_opt(slot, dst, r);
            spread = false;
        }
        if (v == Variant::Marks) {
            // At least kMarksMin bytes are cleared whatever r is, so marks must hold max(r,
            // 10000). For example, 500 rows still clear 10000 bytes.
            if (k == 0)
                memset(marks, 0, std::max(r, kMarksMin));
            if (slot->all_not_null == 0) {
                for (uint32_t j = 0; j < r; ++j) {
                    // A row is marked when its fold is 0 and its key is null. It is marked at most
                    // once, and has_null records that any row was.
                    if (marks[j] == 0 && dst[j] == 0 && row_null(slot, j)) {
                        marks[j] = 1;
                        *has_null = 1;
                    }
                }
            }
        }
        // A key with a nonzero null_match entry is exempt. For the others, rows whose fold is 0 or
        // HC_FNV_NULL_FOLD and whose key is null are dropped from the selector.
        if (with_sel && slot->all_not_null == 0 && (nm == nullptr || nm[k] == 0)) {
            for (uint32_t j = 0; j < r; ++j)
                if ((dst[j] == 0 || dst[j] == HC_FNV_NULL_FOLD) && row_null(slot, j))
                    keep[j] = 0;
        }
        if (k == 0)
            continue;
        if (v == Variant::Fnv) {
            for (uint32_t j = 0; j < r; ++j)
                folds[j] = fnv_step(folds[j], g[j]);
        } else {
            combine_mul(folds, g, r);
        }
    }
    if (v == Variant::Fnv && sel != nullptr) {
        if (with_sel) {
            hc_set_all_not_null_selector(r, keep, nullptr, sel, n_sel);
        } else if (n == 1) {
            const bdta3_col *slot = key_col(op, side.batch, side.keys[0]);
            // A single key builds its selector from its own null flags through its row selector.
            // That step is skipped when the key is null-matching or has no nulls, in which case
            // every row is selected.
            if ((nm != nullptr && nm[0] != 0) || slot->all_not_null != 0)
                hc_set_all_selector(r, sel, n_sel);
            else
                hc_set_all_not_null_selector(r, slot->data->null_flags, slot->row_sel, sel, n_sel);
        } else {
            hc_set_all_selector(r, sel, n_sel);
        }
    }
    return rc;
}

bool is_null(const dop_data *v)
{
    return DOP_IS_NULL(v->flag);
}

// A key value sits at a byte offset inside the item's key area.
const dop_data *at(const hc_item *item, uint16_t off)
{
    return reinterpret_cast<const dop_data *>(item->keys + off);
}

} // namespace

// Each value's fold is added to four times the running result. For example, folds 5 and 7 give
// (0*4+5)*4+7 = 27. A bound-flagged value or a fold function's error returns 0 with *error set.
WV_EXPORT uint32_t hc_calc_fold_value(sess_ctx *ctx, uint16_t n, dop_data *const *values,
                                      const hc_fold_fn *funs, int32_t *error)
{
    *error = 0;
    uint32_t f = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const uint32_t flag = values[i]->flag;
        if (flag == DOP_FLAG_SQL_MIN || flag == DOP_FLAG_SQL_MAX) {
            *error = kSqlBound;
            return 0;
        }
        uint32_t g = funs[i](ctx, values[i], error);
        if (*error < 0)
            return 0;
        // Unsigned arithmetic, so a long key list wraps modulo 2^32 rather than overflowing.
        f = f * 4u + g;
    }
    return f;
}

WV_EXPORT uint32_t *hc_batch_calc_fold(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch,
                                       uint16_t n, const uint16_t *key_cols,
                                       const bfd_fold_fn *funs, uint32_t *folds, int32_t *error)
{
    return batch_fold(ctx, memobj, batch, n, key_cols, funs, folds, error, Combine::Mul);
}

WV_EXPORT uint32_t *hc_batch_calc_fold_xor(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch,
                                           uint16_t n, const uint16_t *key_cols,
                                           const bfd_fold_fn *funs, uint32_t *folds, int32_t *error)
{
    return batch_fold(ctx, memobj, batch, n, key_cols, funs, folds, error, Combine::Xor);
}

WV_EXPORT int32_t hc_batch_calc_child_fold(hc_join_op *op, uint32_t *folds, char side)
{
    return child_fold("hc_batch_calc_child_fold", op, folds, side, Variant::Plain, nullptr, nullptr,
                      nullptr, nullptr);
}

// *has_null is cleared first; without a marks array the plain fold runs instead.
WV_EXPORT int32_t hc_batch_calc_child_fold_and_mark_key_null_flag(hc_join_op *op, uint32_t *folds,
                                                                  char side, int32_t *has_null,
                                                                  uint8_t *marks)
{
    *has_null = 0;
    if (marks == nullptr)
        return hc_batch_calc_child_fold(op, folds, side);
    return child_fold("hc_batch_calc_child_fold_and_mark_key_null_flag", op, folds, side,
                      Variant::Marks, has_null, marks, nullptr, nullptr);
}

WV_EXPORT int32_t hc_batch_calc_child_fold_and_bf(hc_join_op *op, uint32_t *folds, char side)
{
    return child_fold("hc_batch_calc_child_fold_and_bf", op, folds, side, Variant::Bloom, nullptr,
                      nullptr, nullptr, nullptr);
}

WV_EXPORT int32_t hc_batch_calc_child_fnv1a_fold(hc_join_op *op, uint32_t *folds, char side,
                                                 uint32_t *sel, uint32_t *n_sel)
{
    return child_fold("hc_batch_calc_child_fnv1a_fold", op, folds, side, Variant::Fnv, nullptr,
                      nullptr, sel, n_sel);
}

// Null rows with fold 0 get their row index as fold. For example, row 7 gets 7, while row 0 stays
// 0.
WV_EXPORT void hc_batch_calc_child_fold_for_null_random_opt(const bdta3_col *slot, uint32_t *folds,
                                                            uint32_t rows)
{
    for (uint32_t j = 0; j < rows; ++j)
        if (folds[j] == 0 && row_null(slot, j))
            folds[j] = j;
}

WV_EXPORT void hc_set_all_selector(uint32_t rows, uint32_t *sel, uint32_t *n)
{
    for (uint32_t i = 0; i < rows; ++i)
        sel[i] = i;
    *n = rows;
}

// Lists the rows whose flag is nonzero, reading the flag through map when one is given.
WV_EXPORT void hc_set_all_not_null_selector(uint32_t rows, const uint8_t *flags,
                                            const uint16_t *map, uint32_t *sel, uint32_t *n)
{
    uint32_t k = 0;
    for (uint32_t i = 0; i < rows; ++i)
        if (flags[map != nullptr ? map[i] : i] != 0)
            sel[k++] = i;
    *n = k;
}

/* ---- Hash items ---- */

#define WV_PUT(name, bytes)                                                                        \
    WV_EXPORT void name(sess_ctx *, void *dst, const dop_data *v)                                  \
    {                                                                                              \
        memcpy(dst, v, bytes);                                                                     \
    }
// Each copies a fixed byte count of the value record into dst.
WV_PUT(hc_put_int, 8)
WV_PUT(hc_put_float, 8)
WV_PUT(hc_put_int64, 16)
WV_PUT(hc_put_double, 16)
WV_PUT(hc_put_rowid, 24)
WV_PUT(hc_put_dec, 36)

WV_EXPORT void hc_int_put_int64(sess_ctx *, void *dst, const dop_data *v)
{
    // Widens a 4-byte integer value into an 8-byte value record marked with flag 1.
    dop_i8 w{};
    w.flag = 1;
    w.v = v->i4.v;
    memcpy(dst, &w, sizeof w);
}

WV_EXPORT int32_t hc_item_is_probed(const hc_item *item)
{
    // True when the four upper bits of the word's low byte are all set.
    return (item->word & 0xF0u) == 0xF0u;
}

namespace
{

// Compares key by key and returns the first nonzero result. With null_test, two nulls count as
// equal only when null_equ is set, and otherwise any null returns 2 before the compare function
// runs. Without null_test, nulls go straight to the compare functions.
template <class A, class B>
int32_t cmp_keys(sess_ctx *ctx, uint16_t n, A a, B b, const hc_cmp_fn *cmps, bool null_equ,
                 bool null_test = true)
{
    for (uint16_t i = 0; i < n; ++i) {
        const dop_data *x = a(i), *y = b(i);
        if (null_test) {
            const bool nx = is_null(x), ny = is_null(y);
            if (nx && ny && null_equ)
                continue;
            if (nx || ny)
                return 2;
        }
        int32_t r = cmps[i](ctx, x, y, 0);
        if (r != 0)
            return r;
    }
    return 0;
}

} // namespace

// The item's keys start at offsets[s]; a null on either side never matches.
WV_EXPORT int32_t hc_mini_item_cmp_for_key(sess_ctx *ctx, const hc_item *mini, uint16_t s,
                                           uint16_t n, const uint16_t *offsets,
                                           dop_data *const *keys, const hc_cmp_fn *cmps)
{
    return cmp_keys(
        ctx, n, [&](uint16_t i) { return at(mini, offsets[s + i]); },
        [&](uint16_t i) { return keys[i]; }, cmps, false);
}

WV_EXPORT int32_t hc_item_item_cmp_for_key(sess_ctx *ctx, const hc_item *a, const hc_item *b,
                                           uint16_t n, uint16_t s, const uint16_t *offsets,
                                           const hc_cmp_fn *cmps)
{
    return cmp_keys(
        ctx, n, [&](uint16_t i) { return at(a, offsets[s + i]); },
        [&](uint16_t i) { return at(b, offsets[s + i]); }, cmps, false);
}

// The only form without a null test: both items' key values, at offsets from the first, go
// straight to the compare functions.
WV_EXPORT int32_t hc_item_mini_cmp_mini(sess_ctx *ctx, const hc_item *a, const hc_item *b,
                                        uint16_t n, const uint16_t *offsets, const hc_cmp_fn *cmps)
{
    return cmp_keys(
        ctx, n, [&](uint16_t i) { return at(a, offsets[i]); },
        [&](uint16_t i) { return at(b, offsets[i]); }, cmps, false, false);
}

WV_EXPORT int32_t hc_data_cmp(sess_ctx *ctx, uint16_t n, dop_data *const *a, dop_data *const *b,
                              const hc_cmp_fn *cmps)
{
    return cmp_keys(
        ctx, n, [&](uint16_t i) { return a[i]; }, [&](uint16_t i) { return b[i]; }, cmps, false);
}

// Two nulls in the same key position count as equal here; a null against a value still gives 2.
WV_EXPORT int32_t hc_data_cmp_null_equ(sess_ctx *ctx, uint16_t n, dop_data *const *a,
                                       dop_data *const *b, const hc_cmp_fn *cmps)
{
    return cmp_keys(
        ctx, n, [&](uint16_t i) { return a[i]; }, [&](uint16_t i) { return b[i]; }, cmps, true);
}

// Maps a type code to its compare function. An unlisted type gives null, which the caller must
// check before calling.
WV_EXPORT hc_cmp_fn hc_get_cmp_fun(uint16_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 52:
        return dta_cmp_str;
    case 17:
    case 18:
        // Binaries fold byte by byte whatever the server's case rule, and
        // (in compatibility mode 3) without trailing zero bytes: the binary
        // compare makes equal exactly what those folds make equal, where the
        // string compare would follow the case rule.
        return dta_cmp_bin;
    // The blank-padding string compare is chosen when either blank-pad mode is 1.
    case 2:
        return global_dta_var.blank_pad_mode == 1 || global_dta_var.blank_pad_mode2 == 1
                   ? dta_cmp_str_with_blank
                   : dta_cmp_str;
    case 3:
    case 5:
    case 6:
    case 7:
        return dta_cmp_int;
    case 8:
        return dta_cmp_int64;
    case 9:
    case 24:
    case 25:
        return dta_cmp_dec;
    case 10:
        return dta_cmp_float;
    case 11:
        return dta_cmp_double;
    case 12:
        return dta_cmp_blob;
    case 14:
        return dta_cmp_date;
    case 15:
        return dta_cmp_time;
    case 16:
    case 26:
        return dta_cmp_timestamp;
    case 19:
        return dta_cmp_clob;
    case 20:
        return dta_cmp_ivym;
    case 21:
        return dta_cmp_ivdt;
    case 22:
        return dta_cmp_time_tz;
    case 23:
    case 27:
        return dta_cmp_datetime_tz;
    case 28:
        return dta_cmp_rowid;
    default:
        return nullptr;
    }
}
