// Key batches, hash-buffer sizing, the accumulated build side and the
// process-wide hash-join and hash-aggregation budgets.
#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "pub/hc/hc_internal.h"
#include "wv/bdta3_rec.h"
#include "wv/elog.h"
#include "wv/mem_heap.h"
#include "wv/ntype_code.h"
#include "wv/rt_memobj.h"
#include "wv/wverr.h"

using namespace wv::hc;

namespace wv::hc
{

// Logs an error-level report naming the function and line, then returns kInternal, so a caller can
// log and yield the code in one expression such as return fail(internal_error(__func__,
// __LINE__)).
int32_t internal_error(const char *fn, int line)
{
    elog_report_ex(ELOG_ERROR, "EC_INTERNAL_ERR_DURING_EXEC raise at %s:%d", fn, line);
    return kInternal;
}

// The operator kinds whose record holds key lists; for every other kind hc_get_key_info reports no
// keys at all.
bool carries_keys(uint16_t kind)
{
    switch (kind) {
    case 199:
    case 221:
    case 223:
    case 227:
    case 228:
    case 229:
    case 230:
    case 252:
    case 268:
        return true;
    default:
        return false;
    }
}

// A flagged entry reads from the operator's key_bdta and an unflagged one from the given side
// batch. The result is null when that batch is missing or the column index is past its columns;
// for example, col 3 on a three-column batch gives null.
const bdta3_col *key_col(const hc_join_op *op, const bdta3 *side, const hc_key_entry &e)
{
    const bdta3 *b = e.src_flag != 0 ? op->key_bdta : side;
    if (b == nullptr || e.col >= b->n_cols)
        return nullptr;
    return &b->cols[e.col];
}

} // namespace wv::hc

namespace
{

// Lets callers test a single pointer whether the child itself or its output is absent.
const bdta3 *out_of(const hc_join_op *child)
{
    return child != nullptr ? child->out : nullptr;
}

// The key list and source batch of hc_create_key.
struct KeySide {
    const hc_key_entry *keys = nullptr;
    const bdta3 *src = nullptr;
};

// For kind 199, 'R' pairs the probe keys with the right child's output, and any other letter pairs
// the build keys with the left output for 'L' or the right output otherwise. The other kind
// reaching here takes the branches below, where any letter but 'R' or 'L' also falls to the last
// return.
KeySide key_side(const hc_join_op *op, char side)
{
    const hc_op_rec *rec = op->rec;
    if (op->kind == 199) {
        if (side == 'R')
            return {rec->probe_keys, out_of(op->right)};
        return {rec->build_keys, side == 'L' ? out_of(op->left) : out_of(op->right)};
    }
    // 252: the build list is its right list, the probe list its left list.
    if (side == 'R')
        return {rec->build_keys, out_of(op->right)};
    if (side == 'L')
        return {rec->probe_keys, op->lkey_bdta};
    return {rec->probe_keys, out_of(op->right)};
}

// Column i of key is attached to the column its entry names. Unflagged keys keep the source
// column's row selector, while flagged ones are attached with none. When flagged_too is false,
// flagged keys are skipped and keep whatever they were attached to before. The first key whose
// column cannot be found returns false, leaving the earlier columns already attached.
bool attach_keys(const hc_join_op *op, bdta3 *key, const hc_key_entry *keys, uint16_t n,
                 const bdta3 *src, bool flagged_too)
{
    for (uint16_t i = 0; i < n; ++i) {
        const hc_key_entry &e = keys[i];
        if (e.src_flag != 0 && !flagged_too)
            continue;
        const bdta3_col *c = key_col(op, src, e);
        if (c == nullptr)
            return false;
        bdta3_col_attach(key, i, c, e.src_flag != 0 ? nullptr : c->row_sel);
    }
    return true;
}

// The combined-source form: the k-th flagged key is column n_side + k.
bool attach_dhhj(const hc_join_op *op, bdta3 *key, char side, const bdta3 *src)
{
    const hc_op_rec *rec = op->rec;
    const hc_key_entry *keys = side == 'R' ? rec->probe_keys : rec->build_keys;
    const bdta3 *child = side == 'R' ? out_of(op->right) : out_of(op->left);
    if (child == nullptr || src == nullptr)
        return false;
    uint32_t k = 0;
    for (uint16_t i = 0; i < rec->n_keys; ++i) {
        // Flagged keys are numbered after the child's own columns in order of appearance. For
        // example, with a child of 5 columns and flags on keys 1 and 3, those keys read src
        // columns 5 and 6, while the others read their own col.
        uint32_t c = keys[i].src_flag != 0 ? uint32_t(child->n_cols) + k++ : keys[i].col;
        if (c >= src->n_cols)
            return false;
        bdta3_col_attach(key, i, &src->cols[c], src->cols[c].row_sel);
    }
    return true;
}

// Each output column whose out_side equals which is pointed at src column out_map[j]. Its row
// selector is a slice of base, one batch_rows-long slice per matching column in order. For
// example, with batch_rows 1024, the third matching column gets base + 2048.
void reattach_side(hc_join_op *op, uint16_t *base, const bdta3 *src, char which)
{
    const hc_op_rec *rec = op->rec;
    if (src == nullptr || op->out == nullptr || base == nullptr)
        return;
    const size_t rows = op->sess->batch_rows;
    uint32_t k = 0;
    // Bounded by both the record's output count and the output batch's real column count, so a
    // narrower batch is never written past its end.
    for (uint16_t j = 0; j < rec->n_out && j < op->out->n_cols; ++j) {
        if (rec->out_side[j] != which)
            continue;
        const uint16_t c = rec->out_map[j];
        // A bad mapping is logged and ends the pass, leaving the columns before it reattached.
        if (c >= src->n_cols) {
            internal_error(__func__, __LINE__);
            return;
        }
        bdta3_col_attach(op->out, j, &src->cols[c], base + rows * k++);
    }
}

} // namespace

// Reports the key count, the build-side key list and the key types straight from the operator's
// record. For kinds without keys, or with no record, all three outputs become zero or null.
WV_EXPORT void hc_get_key_info(const hc_join_op *op, uint16_t *n, const hc_key_entry **keys,
                               const uint16_t **types)
{
    if (!carries_keys(op->kind) || op->rec == nullptr) {
        *n = 0;
        *keys = nullptr;
        *types = nullptr;
        return;
    }
    *n = op->rec->n_keys;
    *keys = op->rec->build_keys;
    *types = op->rec->key_types;
}

// Same count and types as hc_get_key_info, but with the probe-side list. With a count of 0 the
// list stays null and the record is never touched.
WV_EXPORT void hc_get_r_key_info(const hc_join_op *op, uint16_t *n, const hc_key_entry **keys,
                                 const uint16_t **types)
{
    hc_get_key_info(op, n, keys, types);
    if (*n != 0)
        *keys = op->rec->probe_keys;
}

// Fills exactly two entries, so the caller's arrays must hold at least two. They name the
// consecutive unflagged columns col and col + 1, both typed 7. Only eight bytes of each entry's
// rest, from offset 4, are cleared; the bytes before offset 4 are left as they were.
WV_EXPORT void hc_get_key_info_for_opt(int32_t col, uint16_t *n, hc_key_entry *keys,
                                       uint16_t *types)
{
    *n = 2;
    for (int i = 0; i < 2; ++i) {
        types[i] = 7;
        keys[i].src_flag = 0;
        keys[i].col = uint16_t(col + i);
        memset(keys[i].rest + 4, 0, 8);
    }
}

// Kinds other than 199 and 252 get an empty batch with zero columns. Otherwise each key column,
// flagged ones included, is attached to its source as chosen by key_side. On an attach failure the
// half-built batch is freed and null is returned.
WV_EXPORT bdta3 *hc_create_key(hc_join_op *op, char side, int32_t, const uint16_t *types)
{
    hc_sess_blk *s = op->sess;
    if (op->kind != 199 && op->kind != 252)
        return bdta3_create(s->ctx, s->memobj, 0, types);
    const hc_op_rec *rec = op->rec;
    KeySide ks = key_side(op, side);
    if (ks.src == nullptr) {
        internal_error(__func__, __LINE__);
        return nullptr;
    }
    bdta3 *key = bdta3_create(s->ctx, s->memobj, rec->n_keys, rec->key_types);
    if (key == nullptr)
        return nullptr;
    if (!attach_keys(op, key, ks.keys, rec->n_keys, ks.src, true)) {
        internal_error(__func__, __LINE__);
        bdta3_free(s->ctx, s->memobj, key);
        return nullptr;
    }
    return key;
}

// Only kind 199 is served. Columns come from src by attach_dhhj's numbering, where flagged keys
// follow the child's own columns.
WV_EXPORT bdta3 *hc_create_key_with_dhhj(hc_join_op *op, char side, const bdta3 *src, void *)
{
    hc_sess_blk *s = op->sess;
    if (op->kind != 199) {
        internal_error(__func__, __LINE__);
        return nullptr;
    }
    bdta3 *key = bdta3_create(s->ctx, s->memobj, op->rec->n_keys, op->rec->key_types);
    if (key == nullptr)
        return nullptr;
    if (!attach_dhhj(op, key, side, src)) {
        internal_error(__func__, __LINE__);
        bdta3_free(s->ctx, s->memobj, key);
        return nullptr;
    }
    return key;
}

// Only the unflagged probe keys are re-pointed at the right child's current output; flagged keys
// keep their columns. Taking the smaller of the key count and key->n_cols keeps a narrower key
// batch from being indexed past its end.
WV_EXPORT void hc_right_key_reattach_right_child(hc_join_op *op, bdta3 *key, void *)
{
    if (op->kind != 199 && op->kind != 252)
        return;
    const bdta3 *src = out_of(op->right);
    if (src == nullptr || key == nullptr)
        return;
    if (!attach_keys(op, key, op->rec->probe_keys, std::min(op->rec->n_keys, key->n_cols), src,
                     false))
        internal_error(__func__, __LINE__);
}

WV_EXPORT void hc_right_key_reattach_right_child_with_bdta(hc_join_op *op, char side, bdta3 *key,
                                                           const bdta3 *src)
{
    // A key batch with fewer columns than the record's keys is left untouched without any error.
    if (op->kind != 199 || key == nullptr || key->n_cols < op->rec->n_keys)
        return;
    if (!attach_dhhj(op, key, side, src))
        internal_error(__func__, __LINE__);
}

// Reattaches the output columns marked 'R' to the right child's current output batch.
WV_EXPORT void hc_bdta_reattach_right_child(hc_join_op *op, uint16_t *sel_base)
{
    reattach_side(op, sel_base, out_of(op->right), 'R');
}
WV_EXPORT void hc_bdta_reattach_right_child_with_rbdta(hc_join_op *op, uint16_t *sel_base,
                                                       const bdta3 *src)
{
    reattach_side(op, sel_base, src, 'R');
}
WV_EXPORT void hc_bdta_reattach_left_child(hc_join_op *op, uint16_t *sel_base, const bdta3 *src)
{
    reattach_side(op, sel_base, src, 'L');
}

// Accumulates key rows across calls into *key. The first call (with *key null) creates the batch:
// unflagged keys become views of the child's columns, attached once, while flagged keys get their
// own storage of capacity rows. Every call then appends rows_src->n_rows rows to each flagged
// column, taking the data from key_col. Each failure pushes its code onto the error stack under
// this function's name.
WV_EXPORT int32_t hc_create_blk_key(rt_memobj *memobj, hc_join_op *op, uint32_t capacity,
                                    const bdta3 *child, bdta3 **key)
{
    sess_ctx *ctx = op->sess->ctx;
    uint16_t n;
    const hc_key_entry *keys;
    const uint16_t *types;
    hc_get_key_info(op, &n, &keys, &types);
    const bdta3 *rows_src = out_of(op->left);
    // For kind 252 the row count comes from the build batch when build_flag is set, and from the
    // right output otherwise.
    if (op->kind == 252)
        rows_src = op->rec->build_flag != 0 ? op->build_bdta : out_of(op->right);
    auto fail = [&](int32_t code) {
        wverr_stk_push(ctx, code, "hc_create_blk_key", 5);
        return code;
    };
    if (rows_src == nullptr || child == nullptr)
        return fail(internal_error(__func__, __LINE__));
    const uint32_t add = rows_src->n_rows;
    bdta3 *k = *key;
    const bool fresh = k == nullptr;
    if (fresh) {
        k = bdta3_create(ctx, memobj, n, types);
        if (k == nullptr)
            return fail(kOutOfMemory);
    }
    for (uint16_t i = 0; i < n; ++i) {
        const hc_key_entry &e = keys[i];
        if (e.src_flag == 0) {
            if (fresh) {
                if (e.col >= child->n_cols)
                    return fail(internal_error(__func__, __LINE__));
                bdta3_col_attach(k, i, &child->cols[e.col], child->cols[e.col].row_sel);
            }
            continue;
        }
        const bdta3_col *src = key_col(op, child, e);
        if (src == nullptr)
            return fail(internal_error(__func__, __LINE__));
        if (fresh) {
            if (int32_t rc =
                    bdta3_col_data_create_low(ctx, memobj, &k->cols[i], types[i], capacity);
                rc < 0)
                return fail(rc);
        }
        // A block that cannot take the rows would stop the process.
        if (uint64_t(k->n_rows) + add > k->cols[i].data->capacity)
            return fail(internal_error(__func__, __LINE__));
        if (int32_t rc = bdta3_col_append(ctx, memobj, &k->cols[i], src, add, k->n_rows); rc < 0)
            return fail(rc);
    }
    // A fresh batch counts exactly the rows appended now.
    k->n_rows = fresh ? add : k->n_rows + add;
    *key = k;
    return 0;
}

// The first call creates a two-column batch typed by opt_types. It attaches the unflagged opt keys
// that fall in range as views of the child's columns; flagged or out-of-range entries stay
// unattached. Every call resets the row count to the child's, so the batch tracks the current
// child rather than accumulating rows.
WV_EXPORT int32_t hc_create_blk_key_for_opt(rt_memobj *memobj, hc_join_op *op, const uint16_t *,
                                            const bdta3 *child, bdta3 **key)
{
    if (*key == nullptr) {
        bdta3 *k = bdta3_create(op->sess->ctx, memobj, 2, op->rec->opt_types);
        if (k == nullptr)
            return kOutOfMemory;
        for (uint16_t i = 0; i < 2; ++i) {
            const hc_key_entry &e = op->rec->opt_keys[i];
            if (e.src_flag == 0 && e.col < child->n_cols)
                bdta3_col_attach(k, i, &child->cols[e.col], child->cols[e.col].row_sel);
        }
        *key = k;
    }
    (*key)->n_rows = child->n_rows;
    return 0;
}

WV_EXPORT void hc_hash_buf_info_init(const hc_join_op *op, const bdta3 *build,
                                     hc_hash_buf_info *info, int32_t cap)
{
    uint16_t n;
    const hc_key_entry *keys;
    const uint16_t *types;
    hc_get_key_info(op, &n, &keys, &types);
    // The row width is the build row's size plus 48, plus the stored length of each flagged key's
    // type, since those keys are copied rather than viewed.
    uint64_t w = uint64_t(bdta3_calc_single_row_size(build)) + 48;
    for (uint16_t i = 0; i < n; ++i)
        if (keys[i].src_flag != 0)
            w += ntype_get_bdta_len_low(types[i]);
    const uint64_t mb = 1048576;
    const uint64_t b = op->sess->blk_mb;
    // A session without batch rows counts as one row a batch.
    const uint64_t r = std::max<uint64_t>(op->sess->batch_rows, 1);
    // Rows per block are blk_mb MiB divided by the width, but never fewer than one batch.
    uint64_t rows = b * mb / w;
    bool raise = true;
    if (rows < r) {
        rows = r;
    } else {
        const uint64_t q = rows / r;
        // When fewer than ten batches fit and the leftover exceeds half a batch, the count rounds
        // up to whole batches. For example, 8 MiB at width 120 gives 69905 rows; with batch_rows
        // 10000 that is q 6 plus 0.99, so it becomes 70000 rows.
        if (q <= 9 && double(rows) / double(r) - double(q) > 0.5)
            rows = (q + 1) * r;
        // Capped at 0xFFFE when cap is nonzero or for kind 252. In the example this gives 65534
        // rows.
        if (cap != 0 || op->kind == 252)
            rows = std::min<uint64_t>(rows, 0xFFFE);
        raise = op->kind != 252;
    }
    rows = std::min<uint64_t>(rows, UINT32_MAX);
    info->blk_rows = uint32_t(rows);
    info->row_size = uint32_t(w);
    info->blk_mb = double(w) * double(rows) / double(mb);
    // The block's size, width times rows in MiB, is raised to the configured blk_mb. This is
    // skipped only when the rows came from the division and the kind is 252.
    if (raise && info->blk_mb < double(b))
        info->blk_mb = double(b);
    info->rows_used = 0;
    // The buffer's row limit is buf_mb MiB divided by the width, but at least one block.
    info->max_rows = std::max<uint64_t>(uint64_t(op->sess->buf_mb) * mb / w, rows);
}

namespace
{

// False for a column with no data, as well as for one too small.
bool fits(const bdta3_col &c, uint64_t rows)
{
    return c.data != nullptr && rows <= c.data->capacity;
}

// A new accumulated batch of n_cols columns (types given), its first
// src->n_cols columns created at capacity and filled from src (all its
// rows, or the listed ones).
bdta3 *acc_create(sess_ctx *ctx, rt_memobj *memobj, uint32_t capacity, const bdta3 *src,
                  uint16_t n_cols, const uint16_t *types)
{
    bdta3 *acc = bdta3_create(ctx, memobj, n_cols, types);
    if (acc == nullptr)
        return nullptr;
    for (uint16_t c = 0; c < n_cols; ++c) {
        bdta3_col &slot = acc->cols[c];
        // The slot becomes an owned, unselected column, so appends write into its own storage row
        // for row.
        slot.attached = 0;
        slot.row_sel = nullptr;
        if (bdta3_col_data_create_low(ctx, memobj, &slot, types[c], capacity) < 0) {
            // On a failed column the partly built batch goes back to the memory object, and the
            // caller sees only null.
            bdta3_free2(ctx, memobj, acc);
            return nullptr;
        }
        // Columns beyond src's count start marked as having no nulls; the _for_opt caller later
        // writes every row of these columns as present.
        slot.all_not_null = c < src->n_cols ? src->cols[c].all_not_null : 1;
    }
    return acc;
}

} // namespace

// Appends every row of src to acc, creating acc at capacity from src's types on the first call. A
// column-count mismatch, or any column without room, fails with null. acc->n_rows grows only after
// every column has been appended.
WV_EXPORT bdta3 *hc_left_bdta_get(sess_ctx *ctx, rt_memobj *memobj, uint32_t capacity,
                                  const bdta3 *src, bdta3 *acc)
{
    if (acc == nullptr) {
        acc = acc_create(ctx, memobj, capacity, src, src->n_cols, src->types);
        if (acc == nullptr)
            return nullptr;
    } else if (acc->n_cols != src->n_cols) {
        internal_error(__func__, __LINE__);
        return nullptr;
    }
    for (uint16_t c = 0; c < src->n_cols; ++c) {
        // For example, with capacity 1000, 900 rows held and 200 arriving, fits is false and the
        // call fails.
        if (!fits(acc->cols[c], uint64_t(acc->n_rows) + src->n_rows)) {
            internal_error(__func__, __LINE__);
            return nullptr;
        }
        if (bdta3_col_append(ctx, memobj, &acc->cols[c], &src->cols[c], src->n_rows, acc->n_rows) <
            0)
            return nullptr;
    }
    acc->n_rows += src->n_rows;
    return acc;
}

// acc holds src's columns plus two trailing columns of the 4-byte values from a and b. When n
// equals src's row count, all rows are appended in order and a and b are read by position.
// Otherwise rows lists the source rows to scatter-append, and a and b are read at those rows.
WV_EXPORT bdta3 *hc_left_bdta_get_for_opt(sess_ctx *ctx, rt_memobj *memobj, uint32_t capacity,
                                          const bdta3 *src, bdta3 *acc, const int32_t *a,
                                          const int32_t *b, const uint32_t *rows, uint32_t n)
{
    const uint32_t nc = src->n_cols;
    if (acc == nullptr) {
        // The total column count must fit the 16-bit column count of bdta3_create.
        if (nc + 2 > 0xFFFF)
            return nullptr;
        auto *types = static_cast<uint16_t *>(
            memobj->alloc(ctx, memobj->src, (nc + 2) * sizeof(uint16_t), __FILE__, __LINE__));
        if (types == nullptr)
            return nullptr;
        memcpy(types, src->types, nc * sizeof(uint16_t));
        types[nc] = types[nc + 1] = 7;
        acc = acc_create(ctx, memobj, capacity, src, uint16_t(nc + 2), types);
        if (acc == nullptr)
            return nullptr;
    } else if (acc->n_cols != nc + 2) {
        internal_error(__func__, __LINE__);
        return nullptr;
    }
    const bool whole = n == src->n_rows;
    const uint32_t start = acc->n_rows;
    // Capacity is checked on every column, the two trailing ones included, before any write, so a
    // refusal leaves acc unchanged.
    for (uint32_t c = 0; c < nc + 2; ++c) {
        if (!fits(acc->cols[c], uint64_t(start) + n)) {
            internal_error(__func__, __LINE__);
            return nullptr;
        }
    }
    for (uint16_t c = 0; c < nc; ++c) {
        int32_t rc = whole ? bdta3_col_append(ctx, memobj, &acc->cols[c], &src->cols[c], n, start)
                           : bdta3_col_scatter_append(ctx, memobj, &acc->cols[c], start,
                                                      &src->cols[c], rows, n, src->types[c]);
        if (rc < 0)
            return nullptr;
    }
    for (int k = 0; k < 2; ++k) {
        const int32_t *vals = k == 0 ? a : b;
        coldata *d = acc->cols[nc + k].data;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t v = vals[whole ? i : rows[i]];
            memcpy(d->values + size_t(start + i) * 4, &v, 4);
            // Flag 1 is the value that row_null and the null scan below treat as present.
            d->null_flags[start + i] = 1;
        }
        acc->cols[nc + k].all_not_null = 1;
    }
    acc->n_rows += n;
    return acc;
}

// Builds a batch whose first columns are views of the child's columns, plus two new owned columns
// typed 7 at capacity, with the child's row count. A child with more than HC_ENVELOP_MAX_COLS
// columns is refused, because the type list is a fixed stack array.
WV_EXPORT bdta3 *hc_envelop_child_bdta_for_opt(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *child,
                                               uint32_t capacity)
{
    if (child->n_cols > HC_ENVELOP_MAX_COLS)
        return nullptr;
    uint16_t types[HC_ENVELOP_MAX_COLS + 2];
    const uint16_t nc = child->n_cols;
    memcpy(types, child->types, nc * sizeof(uint16_t));
    types[nc] = types[nc + 1] = 7;
    bdta3 *b = bdta3_create(ctx, memobj, uint16_t(nc + 2), types);
    if (b == nullptr)
        return nullptr;
    for (uint16_t c = 0; c < nc; ++c)
        bdta3_col_attach(b, c, &child->cols[c], child->cols[c].row_sel);
    for (uint16_t c = nc; c < nc + 2; ++c) {
        if (bdta3_col_data_create_low(ctx, memobj, &b->cols[c], 7, capacity) < 0)
            return nullptr;
        b->cols[c].all_not_null = 1;
    }
    b->n_rows = child->n_rows;
    return b;
}

// Returns 1 when taking the batch would pass max_rows. For example, with max_rows 1000, 950 used
// and a 60-row batch, only 50 rows are left, so it is full. Once the buffer is at or past the
// limit, an empty batch is still accepted.
WV_EXPORT int32_t hc_left_buf_is_full(const hc_hash_buf_info *info, const bdta3 *batch)
{
    if (info->rows_used >= info->max_rows)
        return batch->n_rows > 0 ? 1 : 0;
    return info->max_rows - info->rows_used < batch->n_rows ? 1 : 0;
}

WV_EXPORT int32_t hc_blk_is_not_full(const uint32_t *capacity, const bdta3 *blk,
                                     const bdta3 *incoming)
{
    // A block already over capacity reports 0, which also keeps the subtraction below from
    // wrapping.
    if (blk->n_rows > *capacity)
        return 0;
    return *capacity - blk->n_rows >= incoming->n_rows ? 1 : 0;
}

// Bits 0, 2 and 3 of the option word are read here; bit 1 is not read.
WV_EXPORT int32_t hc_cmp_is_opt_for_grp_disintct(uint32_t option)
{
    return option & 1u;
}
WV_EXPORT int32_t hc_cmp_is_opt_for_grp(uint32_t option)
{
    return (option >> 2) & 1u;
}
WV_EXPORT int32_t hc_cmp_is_opt_for_disintct(uint32_t option)
{
    return (option >> 3) & 1u;
}

// Copies the n flags into the heap and sets *any when at least one flag is nonzero. With n of 0 or
// no flags, the outputs stay null and 0 and the call succeeds.
WV_EXPORT int32_t hc_set_key_null_equ_flag(sess_ctx *ctx, mem_heap *heap, const int16_t *flags,
                                           uint16_t n, int16_t **copy, int16_t *any)
{
    *copy = nullptr;
    *any = 0;
    if (n == 0 || flags == nullptr)
        return 0;
    auto *c = static_cast<int16_t *>(
        mem_heap_alloc_low(ctx, heap, uint32_t(n) * 2, 0, __FILE__, __LINE__));
    if (c == nullptr)
        return kOutOfMemory;
    memcpy(c, flags, size_t(n) * 2);
    for (uint16_t i = 0; i < n; ++i)
        if (flags[i] != 0)
            *any = 1;
    *copy = c;
    return 0;
}

// Works only on pool memory objects. Columns that own their storage (not attached, no selector,
// with values present and not marked all-not-null) and whose every row is null have their value
// storage freed. The freed bytes go back to hash-join budget counter 0 and widen the buffer's row
// limit.
WV_EXPORT int32_t hc_free_null_coldata_if_necessary(sess_ctx *ctx, rt_memobj *memobj,
                                                    hc_hash_buf_info *info, bdta3 *batch)
{
    if (memobj->kind != RT_MEMOBJ_POOL || batch->n_rows == 0 || batch->n_cols == 0)
        return 0;
    uint64_t bytes = 0;
    for (uint16_t c = 0; c < batch->n_cols; ++c) {
        bdta3_col &s = batch->cols[c];
        coldata *d = s.data;
        if (s.all_not_null != 0 || s.attached != 0 || s.row_sel != nullptr || d == nullptr ||
            d->raw_values == nullptr)
            continue;
        const uint16_t t = batch->types[c];
        const bool str = t < NTYPE_FLAG_ARR_LEN && ntype_represent_nstr_flag_arr[t] != 0;
        bool all_null = true;
        for (uint32_t r = 0; r < batch->n_rows && all_null; ++r)
            all_null = d->null_flags[r] != 1 && !(str && d->null_flags[r] == 2);
        if (!all_null)
            continue;
        if (memobj->src != nullptr && memobj->free != nullptr)
            memobj->free(ctx, memobj->src, d->raw_values);
        d->raw_values = nullptr;
        d->values = nullptr;
        // Strings are counted at 48 bytes a row and other types at their memory length. For
        // example, 2000 rows of an 8-byte type free 16000 bytes, and with row_size 160 max_rows
        // grows by 100.
        bytes += uint64_t(batch->n_rows) * (str ? 48u : ntype_get_mem_len_low(t));
    }
    if (bytes > 0) {
        hc_free_global_hj_buf(0, double(bytes) / 1048576.0);
        if (info->row_size != 0)
            info->max_rows += bytes / info->row_size;
    }
    return 0;
}

/* ---- Budgets ---- */

namespace
{

// The numbers change under the mutex; the unlocked readers load them
// relaxed, so every access goes through atomic_ref.
struct HjInfo {
    // Two usage counters, picked by kind (0 or non-zero), share one limit, and an allocation must
    // fit their sum.
    os_mutex2 mutex;
    double used[2];
    double limit;
};
struct HagrInfo {
    os_mutex2 mutex;
    double used;
    double limit;
};
HjInfo global_hj_info;
HagrInfo global_hagr_info;

double ld(double &d)
{
    return std::atomic_ref<double>(d).load(std::memory_order_relaxed);
}
void st(double &d, double v)
{
    std::atomic_ref<double>(d).store(v, std::memory_order_relaxed);
}

// Holds the mutex for the enclosing scope, so every return path releases it.
struct Locked {
    os_mutex2 *m;
    explicit Locked(os_mutex2 *mm) : m(mm) { os_mutex2_enter(m); }
    ~Locked() { os_mutex2_exit(m); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

void fresh_mutex(os_mutex2 *m)
{
    // After a destroy the budget refuses (limit 0) instead of locking a
    // destroyed mutex.
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    m->mutex = fresh;
}

// Clamps at zero, so returning more than is recorded leaves the counter at 0 instead of negative.
void give_back(double &used, double mb)
{
    double u = ld(used);
    st(used, mb > u ? 0.0 : u - mb);
}

int32_t to_i32(double v)
{
    // Truncated toward zero, its low 32 bits.
    if (!(v > -9.2e18 && v < 9.2e18))
        return 0;
    return int32_t(uint32_t(uint64_t(int64_t(v))));
}

constexpr double kMb = 1048576.0;

} // namespace

// Zeroes both counters and sets the limit, then creates the mutex; it must run before any locked
// call below.
WV_EXPORT int32_t hc_init_hj_buf(uint32_t limit_mb)
{
    HjInfo &h = global_hj_info;
    st(h.used[0], 0);
    st(h.used[1], 0);
    st(h.limit, double(limit_mb));
    os_mutex2_create(&h.mutex);
    return 0;
}
// Changes only the limit. Usage stays as it is, so a limit below current usage just makes later
// requests fail until memory is returned.
WV_EXPORT int32_t hc_update_hj_buf(uint32_t limit_mb)
{
    Locked l(&global_hj_info.mutex);
    st(global_hj_info.limit, double(limit_mb));
    return 0;
}
WV_EXPORT int32_t hc_destroy_hj_buf(void)
{
    HjInfo &h = global_hj_info;
    os_mutex2_free(&h.mutex);
    fresh_mutex(&h.mutex);
    st(h.used[0], 0);
    st(h.used[1], 0);
    st(h.limit, 0);
    return 0;
}
// Grants a request only when the limit strictly exceeds both counters plus the request, and
// charges it to the counter its kind picks. For example, with limit 100, usage 60 and 30, a
// request of 10 reaches 100 exactly and is refused.
WV_EXPORT int32_t hc_alloc_global_hj_buf(int32_t kind, double mb)
{
    HjInfo &h = global_hj_info;
    Locked l(&h.mutex);
    if (!(ld(h.limit) > ld(h.used[0]) + ld(h.used[1]) + mb))
        return 0;
    double &u = h.used[kind != 0 ? 1 : 0];
    st(u, ld(u) + mb);
    return 1;
}
WV_EXPORT void hc_free_global_hj_buf(int32_t kind, double mb)
{
    if (mb == 0)
        return;
    HjInfo &h = global_hj_info;
    Locked l(&h.mutex);
    give_back(h.used[kind != 0 ? 1 : 0], mb);
}
// Charges 16 bytes per bucket, so 65536 buckets take 1 MiB. The matching free must pass the same
// bucket count to return the same amount.
WV_EXPORT int32_t hc_alloc_global_hj_buf_for_hash_table(uint32_t buckets)
{
    return hc_alloc_global_hj_buf(0, double(buckets) * 16 / kMb);
}
// Charges 8 bytes per bucket, so 65536 buckets take 0.5 MiB.
WV_EXPORT int32_t hc_alloc_global_hj_buf_for_hash_table5(uint32_t buckets)
{
    return hc_alloc_global_hj_buf(0, double(buckets) * 8 / kMb);
}
WV_EXPORT void hc_free_global_hj_buf_for_hash_table(uint32_t buckets)
{
    hc_free_global_hj_buf(0, double(buckets) * 16 / kMb);
}
WV_EXPORT void hc_free_global_hj_buf_for_hash_table5(uint32_t buckets)
{
    hc_free_global_hj_buf(0, double(buckets) * 8 / kMb);
}
WV_EXPORT int32_t hc_get_global_hj_used_size(double *used0, double *used1)
{
    Locked l(&global_hj_info.mutex);
    *used0 = ld(global_hj_info.used[0]);
    *used1 = ld(global_hj_info.used[1]);
    return 0;
}

// Unlike the hash-join form, this returns the mutex creation's result.
WV_EXPORT int32_t hc_init_hagr_buf(uint32_t limit_mb)
{
    HagrInfo &h = global_hagr_info;
    st(h.used, 0);
    st(h.limit, double(limit_mb));
    return os_mutex2_create(&h.mutex);
}
WV_EXPORT int32_t hc_update_hagr_buf(uint32_t limit_mb)
{
    Locked l(&global_hagr_info.mutex);
    st(global_hagr_info.limit, double(limit_mb));
    return 0;
}
WV_EXPORT int32_t hc_destroy_hagr_buf(void)
{
    HagrInfo &h = global_hagr_info;
    int32_t rc = os_mutex2_free(&h.mutex);
    fresh_mutex(&h.mutex);
    st(h.used, 0);
    st(h.limit, 0);
    return rc;
}
WV_EXPORT int32_t hc_alloc_global_hagr_buf(double mb)
{
    // A zero request is granted without taking the lock or checking the limit.
    if (mb == 0)
        return 1;
    HagrInfo &h = global_hagr_info;
    Locked l(&h.mutex);
    if (!(ld(h.limit) > ld(h.used) + mb))
        return 0;
    st(h.used, ld(h.used) + mb);
    return 1;
}
WV_EXPORT void hc_free_global_hagr_buf(double mb)
{
    if (mb == 0)
        return;
    Locked l(&global_hagr_info.mutex);
    give_back(global_hagr_info.used, mb);
}
// Charges 4 bytes per bucket, so 262144 buckets take 1 MiB.
WV_EXPORT int32_t hc_alloc_global_hagr_buf_for_hash_table6(uint32_t buckets)
{
    return hc_alloc_global_hagr_buf(double(buckets) * 4 / kMb);
}
WV_EXPORT void hc_free_global_hagr_buf_for_hash_table6(uint32_t buckets)
{
    hc_free_global_hagr_buf(double(buckets) * 4 / kMb);
}
WV_EXPORT double hc_get_global_hagr_used_size(void)
{
    Locked l(&global_hagr_info.mutex);
    return ld(global_hagr_info.used);
}
// Reads without the mutex, so the limit and usage may come from different moments. Only counter 0
// is reported as used.
WV_EXPORT void hc_get_global_hj_info(int32_t *limit, int32_t *used)
{
    *limit = to_i32(ld(global_hj_info.limit));
    *used = to_i32(ld(global_hj_info.used[0]));
}
WV_EXPORT void hc_get_global_hagr_info(int32_t *limit, int32_t *used)
{
    *limit = to_i32(ld(global_hagr_info.limit));
    *used = to_i32(ld(global_hagr_info.used));
}
