// Grouping of sorted batch rows, the row-comparator family, the sortedness
// checks, the compare of a row with typed values and the row-equality test.
#include <string.h>

#include <algorithm>

#include "dta/bdta3_sort_internal.h"
#include "wv/dta_var.h"
#include "wv/mem.h"
#include "wv/ntype_code.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::dta;

/* ---- Grouping ---- */

namespace
{

// Returns the null flag of host row row, read at the storage position that map_row gives.
// group_one and pair_order both treat a zero flag as a missing cell, and key_cmp reads 2 as an
// empty cell.
uint8_t flag_at(const bdta3_col *slot, uint32_t row)
{
    return slot->data->null_flags[map_row(slot, row)];
}

// Returns the address of the row's cell: values plus step bytes per storage row. It does not check
// for a missing cell, so the caller must look at the flags first.
const void *cell_of(const bdta3_col *slot, uint32_t row)
{
    const coldata *d = slot->data;
    return d->values + size_t(d->step) * map_row(slot, row);
}

// Rows first .. last of the host lie in the column (an empty range always
// does); the grouping reads them through the column's selector.
bool range_in(const bdta3 *b, const bdta3_col *slot, uint32_t first, uint32_t last)
{
    // An inverted range (first > last) passes without a call. Otherwise the range is checked as a
    // run of last - first + 1 rows starting at first.
    return first > last || rows_in_batch(b, slot, nullptr, first, last - first + 1, true);
}

// The same for every key column that exists (the grouping refuses the
// others itself).
bool keys_range_in(const bdta3 *b, const uint16_t *keys, uint16_t n_keys, uint32_t first,
                   uint32_t last)
{
    // Keys numbered at or past n_cols are skipped here. Only the existing columns must cover first
    // .. last.
    for (uint16_t i = 0; i < n_keys; i++)
        if (keys[i] < b->n_cols && !range_in(b, &b->cols[keys[i]], first, last))
            return false;
    return true;
}

// Splits rows first .. last of one sorted column into runs of equal cells and writes each run's
// last row into ends. Leading and trailing rows with a zero flag each form one run. For example,
// first 0, last 5, flags 0,1,1,1,1,0 and values -,7,7,9,9,- give ends 0,2,4,5 and count 4. ends
// needs room for one entry per row, or one for an empty range.
int32_t group_one(sess_ctx *ctx, const bdta3_col *slot, sort2_equ_fn equ, uint32_t first,
                  uint32_t last, uint32_t *ends, uint32_t *count)
{
    uint32_t c = 0;
    if (first > last) {
        // An empty range still reports one group, ending at last, which is first - 1 here.
        ends[0] = last;
        *count = 1;
        return 0;
    }
    uint32_t p = first;
    // Skips the leading missing rows; p becomes the first present row.
    while (p <= last && flag_at(slot, p) == 0)
        p++;
    // The leading missing rows, if any, close as one group at p - 1.
    if (p > first)
        ends[c++] = p - 1;
    // Every row is missing, so the single leading group is the whole answer.
    if (p > last) {
        *count = c;
        return 0;
    }
    // d walks back to the last present row. The loop cannot pass p, since p's flag is nonzero.
    uint32_t d = last;
    while (d > p && flag_at(slot, d) == 0)
        d--;
    const uint16_t step = uint16_t(slot->data->step);
    // Only the plain equality comparator on a column without a selector qualifies. The loop then
    // indexes values by the host row itself instead of going through cell_of.
    if (equ == sort2_equ_normal_cmp && slot->row_sel == nullptr && (step == 4 || step == 8)) {
        // Plain fixed-width cells: the same byte test without a call per row.
        const uint8_t *v = slot->data->values;
        for (uint32_t i = p + 1; i <= d; i++) {
            // x is row i; x - step is row i - 1.
            const uint8_t *x = v + size_t(step) * i;
            bool same;
            if (step == 4) {
                uint32_t a, b;
                // Copying through memcpy reads the cells without assuming they are aligned.
                memcpy(&a, x, 4);
                memcpy(&b, x - 4, 4);
                same = a == b;
            } else {
                uint64_t a, b;
                memcpy(&a, x, 8);
                memcpy(&b, x - 8, 8);
                same = a == b;
            }
            // A change of value between i - 1 and i closes the group at i - 1.
            if (!same)
                ends[c++] = i - 1;
        }
        // The last present row closes the final run of present cells, and any trailing missing
        // rows form one more group ending at last.
        ends[c++] = d;
        if (d < last)
            ends[c++] = last;
        *count = c;
        return 0;
    }
    cmp_fail_take(); // nothing stale may end this grouping
    for (uint32_t i = p + 1; i <= d; i++) {
        // equ returns 0 when the two cells are not equal, which ends the group. A zero can also
        // come from a failed compare, so the pending code is fetched before the boundary is
        // recorded.
        if (equ(ctx, cell_of(slot, i), cell_of(slot, i - 1), step) == 0) {
            int32_t err = cmp_fail_take();
            // On failure, count holds the groups found so far and the code goes back to the
            // caller.
            if (err != 0) {
                *count = c;
                return err;
            }
            ends[c++] = i - 1;
        }
    }
    ends[c++] = d;
    if (d < last)
        ends[c++] = last;
    *count = c;
    return 0;
}

// Multi-key grouping over first .. last with two work arrays of rows + 1
// entries each.
int32_t group_multi(sess_ctx *ctx, const bdta3 *b, const sort2_equ_fn *equs, uint32_t first,
                    uint32_t last, const uint16_t *keys, uint16_t n_keys, uint32_t *ends,
                    uint32_t *count, uint32_t *work, uint32_t *nested, const char *fn,
                    int32_t (*recurse)(sess_ctx *, const bdta3 *, const sort2_equ_fn *, uint32_t,
                                       uint32_t, const uint16_t *, uint16_t, uint32_t *,
                                       uint32_t *))
{
    // Only the first key is checked at this level; each recursive level checks its own first key.
    if (keys[0] >= b->n_cols)
        return bad_key_column(ctx, fn, __LINE__, true);
    if (n_keys == 1) {
        // With one key left, group_one writes straight into the caller's ends.
        int32_t rc = group_one(ctx, &b->cols[keys[0]], equs[0], first, last, ends, count);
        if (rc < 0)
            push(ctx, rc, fn);
        return rc;
    }
    uint32_t groups = 0;
    // The first key splits the range into groups whose ends go to work.
    int32_t rc = group_one(ctx, &b->cols[keys[0]], equs[0], first, last, work, &groups);
    if (rc < 0) {
        push(ctx, rc, fn);
        return rc;
    }
    // When every row is already its own group, later keys cannot split further, so work is copied
    // out unchanged.
    if (first <= last && groups == last - first + 1) {
        memcpy(ends, work, size_t(groups) * 4);
        *count = groups;
        return 0;
    }
    uint32_t c = 0, start = first;
    // Each first-key group spanning more than one row is split by the remaining keys. Example:
    // keys A,B over rows 0..5 with A-groups ending at 2 and 5. If B splits 0..2 into ends 0,2 and
    // leaves 3..5 whole, ends becomes 0,2,5.
    for (uint32_t g = 0; g < groups; g++) {
        uint32_t end = work[g];
        if (end == start) {
            ends[c++] = end;
        } else {
            uint32_t sub = 0;
            // recurse is the low_normal or low_fast entry itself. It re-checks the subrange and
            // uses its own work arrays, so this level's work array stays intact.
            rc =
                recurse(ctx, b, equs + 1, start, end, keys + 1, uint16_t(n_keys - 1), nested, &sub);
            if (rc < 0) {
                push(ctx, rc, fn);
                return rc;
            }
            // nested is overwritten by the next recursive call, so its ends are appended to ends
            // at once.
            memcpy(ends + c, nested, size_t(sub) * 4);
            c += sub;
        }
        // The next group begins right after this one's end.
        start = end + 1;
    }
    *count = c;
    return 0;
}

// One key goes straight to group_one. Up to four keys go to the fast form, which may still fall
// back to the heap form. More keys use the heap form directly.
int32_t group_by_keys(sess_ctx *ctx, const bdta3 *b, const sort2_equ_fn *equs, uint32_t first,
                      uint32_t last, const uint16_t *keys, uint16_t n_keys, uint32_t *ends,
                      uint32_t *count)
{
    if (n_keys == 1) {
        if (keys[0] >= b->n_cols)
            return bad_key_column(ctx, "bdta3_gen_group", __LINE__, true);
        // This path does not push a code; the public callers push it on failure.
        return group_one(ctx, &b->cols[keys[0]], equs[0], first, last, ends, count);
    }
    if (n_keys <= 4)
        return bdta3_gen_group_low_fast(ctx, b, equs, first, last, keys, n_keys, ends, count);
    return bdta3_gen_group_low_normal(ctx, b, equs, first, last, keys, n_keys, ends, count);
}

} // namespace

// Groups a single column without a batch; the range is checked against the column alone.
int32_t bdta3_col_gen_group(sess_ctx *ctx, const bdta3_col *slot, sort2_equ_fn equ, uint32_t first,
                            uint32_t last, uint32_t *ends, uint32_t *count)
{
    // A range the column cannot cover is reported as a bad key column.
    if (!range_in(nullptr, slot, first, last))
        return bad_key_column(ctx, "bdta3_col_gen_group", __LINE__, true);
    int32_t rc = group_one(ctx, slot, equ, first, last, ends, count);
    if (rc < 0)
        push(ctx, rc, "bdta3_col_gen_group");
    return rc;
}

int32_t bdta3_gen_group_low_normal(sess_ctx *ctx, const bdta3 *batch, const sort2_equ_fn *equs,
                                   uint32_t first, uint32_t last, const uint16_t *keys,
                                   uint16_t n_keys, uint32_t *ends, uint32_t *count)
{
    static const char fn[] = "bdta3_gen_group_low_normal";
    // The first key must exist before the range check, because keys_range_in silently skips
    // missing columns.
    if (keys[0] >= batch->n_cols)
        return bad_key_column(ctx, fn, __LINE__, true);
    if (!keys_range_in(batch, keys, n_keys, first, last))
        return bad_key_column(ctx, fn, __LINE__, true);
    // Sized by the batch and by the range, whichever is larger, so that a
    // range beyond the batch's rows cannot overrun them.
    uint64_t rows = std::max<uint64_t>(batch->n_rows, uint64_t(last) - first + 1);
    // rows + 1 entries of four bytes each. A size that does not fit the allocator's 32-bit
    // argument is refused.
    uint64_t bytes = rows * 4 + 4;
    if (bytes > UINT32_MAX)
        return kOutOfMemory;
    auto *work = static_cast<uint32_t *>(mem_malloc_ex(ctx, uint32_t(bytes), __FILE__, __LINE__));
    if (work == nullptr)
        return kOutOfMemory;
    // If the second array cannot be had, the first is released before returning.
    auto *nested = static_cast<uint32_t *>(mem_malloc_ex(ctx, uint32_t(bytes), __FILE__, __LINE__));
    if (nested == nullptr) {
        mem_free(ctx, work);
        push(ctx, kOutOfMemory, fn);
        return kOutOfMemory;
    }
    // Passing this function as recurse keeps every deeper level on heap arrays too.
    int32_t rc = group_multi(ctx, batch, equs, first, last, keys, n_keys, ends, count, work, nested,
                             fn, bdta3_gen_group_low_normal);
    // Both arrays are released whatever group_multi returned; ends already holds the result.
    mem_free(ctx, nested);
    mem_free(ctx, work);
    return rc;
}

int32_t bdta3_gen_group_low_fast(sess_ctx *ctx, const bdta3 *batch, const sort2_equ_fn *equs,
                                 uint32_t first, uint32_t last, const uint16_t *keys,
                                 uint16_t n_keys, uint32_t *ends, uint32_t *count)
{
    // The stack arrays hold a batch of the configured limit; larger ranges
    // (the hash code's blocks) take the heap form.
    if (uint64_t(last) - first + 1 > BDTA3_GROUP_FAST_ROWS || first > last ||
        !keys_range_in(batch, keys, n_keys, first, last))
        return bdta3_gen_group_low_normal(ctx, batch, equs, first, last, keys, n_keys, ends, count);
    // Both arrays hold at most BDTA3_GROUP_FAST_ROWS entries. A range that passed the check has no
    // more rows than that, so it has no more groups either.
    uint32_t work[BDTA3_GROUP_FAST_ROWS];
    uint32_t nested[BDTA3_GROUP_FAST_ROWS];
    // Nested levels reuse this entry. Their subranges are no longer than this range, so they stay
    // on the stack.
    return group_multi(ctx, batch, equs, first, last, keys, n_keys, ends, count, work, nested,
                       "bdta3_gen_group_low_fast", bdta3_gen_group_low_fast);
}

int32_t bdta3_gen_group_fast(sess_ctx *ctx, const bdta3 *batch, const sort2_equ_fn *equs,
                             const uint16_t *keys, uint16_t n_keys, uint32_t *ends, uint32_t *count)
{
    static const char fn[] = "bdta3_gen_group_fast";
    // With no keys or at most one row, the whole batch is a single group ending at the marker.
    if (n_keys == 0 || batch->n_rows <= 1) {
        ends[0] = BDTA3_GROUP_END_LAST;
        *count = 1;
        return 0;
    }
    if (keys[0] >= batch->n_cols)
        return bad_key_column(ctx, fn, __LINE__, true);
    // The grouping always spans the whole batch, rows 0 .. n_rows - 1.
    int32_t rc = group_by_keys(ctx, batch, equs, 0, batch->n_rows - 1, keys, n_keys, ends, count);
    if (rc < 0) {
        push(ctx, rc, fn);
        return rc;
    }
    // The last group's end, which would be n_rows - 1, is replaced by BDTA3_GROUP_END_LAST.
    ends[*count - 1] = BDTA3_GROUP_END_LAST;
    return 0;
}

int32_t bdta3_gen_group(sess_ctx *ctx, const bdta3 *batch, const sort2_equ_fn *equs,
                        const uint16_t *keys, uint16_t n_keys, uint32_t first, uint32_t *ends,
                        uint32_t *count, int32_t one_per_row)
{
    // With one_per_row set, each row is its own group and no end marker is written.
    if (one_per_row == 1) {
        for (uint32_t i = 0; i < batch->n_rows; i++)
            ends[i] = i;
        *count = batch->n_rows;
        return 0;
    }
    // If fewer than two rows remain from first on, or there are no keys, the rest forms a single
    // marked group.
    if (batch->n_rows == 0 || first + 1 >= batch->n_rows || n_keys == 0) {
        ends[0] = BDTA3_GROUP_END_LAST;
        *count = 1;
        return 0;
    }
    // Ends are host row numbers counted from row 0, not offsets from first.
    int32_t rc =
        group_by_keys(ctx, batch, equs, first, batch->n_rows - 1, keys, n_keys, ends, count);
    if (rc < 0) {
        push(ctx, rc, "bdta3_gen_group");
        return rc;
    }
    // As in the fast form, the final end becomes the marker.
    ends[*count - 1] = BDTA3_GROUP_END_LAST;
    return 0;
}

/* ---- Row comparators ---- */

namespace
{

// How key_cmp treats a missing cell, meaning one for which cell_at returns nullptr.
enum class Missing {
    none,       // the caller guarantees cells
    null_first, // a missing cell first; both missing equal (out notes it)
    any_equal,  // any missing cell makes the key equal
    empty_last, // an empty cell after everything, then NULL first
    hash_join,  // NULL first; both missing equal unless the key may match NULL
};

// The per-key rule that rows_walk receives from its getter. It is built with KeyRule{m}, so desc
// and missing_last default to false.
struct KeyRule {
    Missing missing;
    bool desc = false; // reverses a deciding compare
    // Puts a lone missing cell after a present one. desc does not touch this; it only flips
    // compares of two present cells.
    bool missing_last = false;
};

// One key: 0 when it does not decide (also for both missing), else the
// order; *both_missing and *any_missing report what was seen.
int32_t key_cmp(sess_ctx *ctx, const bdta3_col *sa, uint32_t ra, const bdta3_col *sb, uint32_t rb,
                sort2_cmp_fn cmp, uint16_t flags, const KeyRule &rule, bool *both_missing,
                bool *any_missing)
{
    *both_missing = false;
    *any_missing = false;
    // Flag 2 marks an empty cell, which sorts after any other cell. Two empty cells tie without
    // both_missing being set.
    if (rule.missing == Missing::empty_last) {
        bool ea = flag_at(sa, ra) == 2, eb = flag_at(sb, rb) == 2;
        if (ea != eb)
            return ea ? 1 : -1;
        if (ea)
            return 0; // both empty: the next key decides
    }
    const void *ca = cell_at(sa, ra);
    const void *cb = cell_at(sb, rb);
    // With none, the cells go to cmp unchecked, so the caller must guarantee both are present.
    if (rule.missing == Missing::none || (ca != nullptr && cb != nullptr)) {
        int32_t r = cmp(ctx, ca, cb, flags);
        // SORT2_CMP_FAILED may also be a genuine order. Only a pending failure code turns it into
        // a failure, and rows_walk then returns it as the deciding result.
        if (r == SORT2_CMP_FAILED && cmp_fail_take() != 0)
            return SORT2_CMP_FAILED;
        // The result is normalised to -1, 0 or 1 before the direction flip.
        r = sgn(r);
        return rule.desc ? -r : r;
    }
    *any_missing = true;
    if (ca == nullptr && cb == nullptr) {
        *both_missing = true;
        return 0;
    }
    // any_equal lets a single missing cell tie, so the next key decides while any_missing records
    // what was seen.
    if (rule.missing == Missing::any_equal)
        return 0;
    // A missing cell sorts first. For example, a missing and b present gives -1, or 1 with
    // missing_last.
    int32_t r = ca == nullptr ? -1 : 1;
    return rule.missing_last ? -r : r;
}

// The two rows under compare: row ra of batch a and row rb of batch b.
struct Walk {
    sess_ctx *ctx;
    const bdta3 *a;
    uint32_t ra;
    const bdta3 *b;
    uint32_t rb;
};

// Key i of a against key i of b; get(i) gives (col a, col b, cmp, flags, rule).
template <typename Get>
int32_t rows_walk(const Walk &w, uint16_t n, Get get, int32_t *out, bool out_any,
                  const int16_t *null_equ)
{
    // out starts at 0 and can only be raised to 1 by the keys examined before one decides.
    if (out != nullptr)
        *out = 0;
    for (uint16_t i = 0; i < n; i++) {
        uint16_t ca, cb;
        sort2_cmp_fn cmp;
        uint16_t flags;
        KeyRule rule;
        get(i, &ca, &cb, &cmp, &flags, &rule);
        bool both, any;
        int32_t r = key_cmp(w.ctx, &w.a->cols[ca], w.ra, &w.b->cols[cb], w.rb, cmp, flags, rule,
                            &both, &any);
        // With null_equ given, out is raised when key i has both cells missing and null_equ[i] is
        // zero. Otherwise out_any chooses between any missing cell and both missing.
        if (out != nullptr) {
            if (null_equ != nullptr) {
                if (both && null_equ[i] == 0)
                    *out = 1;
            } else if (out_any ? any : both) {
                *out = 1;
            }
        }
        // The first key with a nonzero result decides, including a comparator failure, and later
        // keys are not read.
        if (r != 0)
            return r;
    }
    return 0;
}

// Key i compares column ka[i] of a with column kb[i] of b, using cmps[i] and flags[i], or 0
// without flags.
auto by_lists(const uint16_t *ka, const uint16_t *kb, const sort2_cmp_fn *cmps,
              const uint16_t *flags, Missing m)
{
    return
        [=](uint16_t i, uint16_t *ca, uint16_t *cb, sort2_cmp_fn *cmp, uint16_t *f, KeyRule *rule) {
            *ca = ka[i];
            *cb = kb[i];
            *cmp = cmps[i];
            *f = flags != nullptr ? flags[i] : 0;
            *rule = KeyRule{m};
        };
}

// Key i is column i in both batches, so b is indexed at the same positions as a.
auto by_position(const sort2_cmp_fn *cmps, const uint16_t *flags, Missing m)
{
    return
        [=](uint16_t i, uint16_t *ca, uint16_t *cb, sort2_cmp_fn *cmp, uint16_t *f, KeyRule *rule) {
            *ca = i;
            *cb = i;
            *cmp = cmps[i];
            *f = flags != nullptr ? flags[i] : 0;
            *rule = KeyRule{m};
        };
}

// cmps and flags are indexed by the column number keys[i], not by the key position. Missing cells
// always sort first.
auto by_column(const uint16_t *keys, const sort2_cmp_fn *cmps, const uint16_t *flags)
{
    return
        [=](uint16_t i, uint16_t *ca, uint16_t *cb, sort2_cmp_fn *cmp, uint16_t *f, KeyRule *rule) {
            *ca = keys[i];
            *cb = keys[i];
            *cmp = cmps[keys[i]];
            *f = flags != nullptr ? flags[keys[i]] : 0;
            *rule = KeyRule{Missing::null_first};
        };
}

} // namespace

// Missing::none: the cells go straight to the comparators, so every key cell must be present. The
// unnamed pointer is ignored.
int32_t bdta3_row_cmp_with_key_all_not_null(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                            const uint16_t *keys_a, const bdta3 *b, uint32_t row_b,
                                            const uint16_t *keys_b, uint16_t n,
                                            const sort2_cmp_fn *cmps, const void *,
                                            const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, flags, Missing::none), nullptr, false, nullptr);
}

// Missing cells sort first. out is set to 1 if an examined key had both cells missing.
int32_t bdta3_row_cmp_with_key_and_null_flag_ret(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                 const uint16_t *keys_a, const bdta3 *b,
                                                 uint32_t row_b, const uint16_t *keys_b, uint16_t n,
                                                 const sort2_cmp_fn *cmps, int32_t *out,
                                                 const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, flags, Missing::null_first), out, false,
                     nullptr);
}

int32_t bdta3_row_cmp_with_key(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                               const uint16_t *keys_a, const bdta3 *b, uint32_t row_b,
                               const uint16_t *keys_b, uint16_t n, const sort2_cmp_fn *cmps,
                               const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, flags, Missing::null_first), nullptr, false,
                     nullptr);
}

// A missing cell on either side ties its key. out reports any missing cell, and no per-key flags
// are passed.
int32_t bdta3_row_cmp_with_key_and_null_is_equ(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                               const uint16_t *keys_a, const bdta3 *b,
                                               uint32_t row_b, const uint16_t *keys_b, uint16_t n,
                                               const sort2_cmp_fn *cmps, int32_t *out)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, nullptr, Missing::any_equal), out, true,
                     nullptr);
}

int32_t bdta3_row_cmp_with_key_and_adflag(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                          const uint16_t *keys_a, const bdta3 *b, uint32_t row_b,
                                          const uint16_t *keys_b, const int32_t *orders, uint16_t n,
                                          const sort2_cmp_fn *cmps)
{
    auto get = [=](uint16_t i, uint16_t *ca, uint16_t *cb, sort2_cmp_fn *cmp, uint16_t *f,
                   KeyRule *rule) {
        *ca = keys_a[i];
        *cb = keys_b[i];
        *cmp = cmps[i];
        *f = 0;
        // Only the low byte of each orders entry is read as the order character. 'L' or 'l' sends
        // lone missing cells last.
        char o = char(orders[i] & 0xFF);
        *rule = KeyRule{Missing::null_first, is_desc(o), o == 'L' || o == 'l'};
    };
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n, get, nullptr, false, nullptr);
}

// Direction comes from orders[i]; a nonzero nulls_last[i] puts lone missing cells last.
int32_t bdta3_row_cmp_with_key_and_nulls_flag(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                              const uint16_t *keys_a, const bdta3 *b,
                                              uint32_t row_b, const uint16_t *keys_b, uint16_t n,
                                              const char *orders, const char *nulls_last,
                                              const sort2_cmp_fn *cmps)
{
    auto get = [=](uint16_t i, uint16_t *ca, uint16_t *cb, sort2_cmp_fn *cmp, uint16_t *f,
                   KeyRule *rule) {
        *ca = keys_a[i];
        *cb = keys_b[i];
        *cmp = cmps[i];
        *f = 0;
        *rule = KeyRule{Missing::null_first, is_desc(orders[i]), nulls_last[i] != 0};
    };
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n, get, nullptr, false, nullptr);
}

// Empty cells (flag 2) sort after everything and missing cells first. out reports keys whose cells
// were both missing.
int32_t bdta3_row_cmp_with_key_and_null_flag_ret_ex(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                    const uint16_t *keys_a, const bdta3 *b,
                                                    uint32_t row_b, const uint16_t *keys_b,
                                                    uint16_t n, const sort2_cmp_fn *cmps,
                                                    int32_t *out)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, nullptr, Missing::empty_last), out, false,
                     nullptr);
}

int32_t bdta3_row_cmp_with_key_ex(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                  const uint16_t *keys_a, const bdta3 *b, uint32_t row_b,
                                  const uint16_t *keys_b, uint16_t n, const sort2_cmp_fn *cmps)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, nullptr, Missing::empty_last), nullptr, false,
                     nullptr);
}

// Walks every column of a by position. out is set when a key had both cells missing and its
// null_equ entry is zero.
int32_t bdta3_row_cmp_for_hj_key_null_equ(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                          const bdta3 *b, uint32_t row_b, const sort2_cmp_fn *cmps,
                                          const int16_t *null_equ, int32_t *out,
                                          const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, a->n_cols,
                     by_position(cmps, flags, Missing::null_first), out, false, null_equ);
}

// The same rule as the positional form, over the given key lists.
int32_t bdta3_row_cmp_with_key_for_hj_key_null_equ(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                                   const uint16_t *keys_a, const bdta3 *b,
                                                   uint32_t row_b, const uint16_t *keys_b,
                                                   uint16_t n, const sort2_cmp_fn *cmps,
                                                   const int16_t *null_equ, int32_t *out)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n,
                     by_lists(keys_a, keys_b, cmps, nullptr, Missing::null_first), out, false,
                     null_equ);
}

// Compares every column of a by position with missing cells first, and reports both-missing keys
// in out.
int32_t bdta3_row_cmp_with_null_flag_ret(sess_ctx *ctx, const bdta3 *a, uint32_t row_a,
                                         const bdta3 *b, uint32_t row_b, const sort2_cmp_fn *cmps,
                                         int32_t *out, const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, a->n_cols,
                     by_position(cmps, flags, Missing::null_first), out, false, nullptr);
}

int32_t bdta3_row_cmp(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b, uint32_t row_b,
                      const sort2_cmp_fn *cmps, const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, a->n_cols,
                     by_position(cmps, flags, Missing::null_first), nullptr, false, nullptr);
}

// Columns come from keys, and comparators and flags are picked by column number. out reports
// both-missing keys.
int32_t bdta3_row_cmp_with_null_flag_ret_extend_key(sess_ctx *ctx, uint16_t n, const bdta3 *a,
                                                    uint32_t row_a, const bdta3 *b, uint32_t row_b,
                                                    const uint16_t *keys, const sort2_cmp_fn *cmps,
                                                    const uint16_t *flags, int32_t *out)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n, by_column(keys, cmps, flags), out, false,
                     nullptr);
}

int32_t bdta3_row_cmp_extend_key(sess_ctx *ctx, uint16_t n, const bdta3 *a, uint32_t row_a,
                                 const bdta3 *b, uint32_t row_b, const uint16_t *keys,
                                 const sort2_cmp_fn *cmps, const uint16_t *flags)
{
    return rows_walk(Walk{ctx, a, row_a, b, row_b}, n, by_column(keys, cmps, flags), nullptr, false,
                     nullptr);
}

/* ---- Sortedness checks ---- */

namespace
{

// Neighbours i and i + 1 in storage order: -1 in order, 0 equal, 1 out of order.
int32_t pair_order(sess_ctx *ctx, const bdta3 *b, uint32_t i, const uint16_t *keys, uint16_t n,
                   const sort2_cmp_fn *cmps, const char *orders)
{
    for (uint16_t k = 0; k < n; k++) {
        // Flags and values are read at storage row i directly, without a selector mapping.
        const coldata *d = b->cols[keys[k]].data;
        bool desc = is_desc(orders[k]);
        // A nonzero flag marks a present cell.
        bool pa = d->null_flags[i] != 0, pb = d->null_flags[i + 1] != 0;
        if (pa && pb) {
            int32_t r = cmps[k](ctx, d->values + size_t(d->step) * i,
                                d->values + size_t(d->step) * (i + 1), 0);
            // A failed compare counts as out of order, so the checks stop with a negative answer.
            if (r == SORT2_CMP_FAILED && cmp_fail_take() != 0)
                return 1;
            r = sgn(r);
            if (r == 0)
                continue;
            // For example, an ascending key with r = -1 gives -1, in order; a descending key with
            // r = 1 also gives -1.
            return (desc ? r > 0 : r < 0) ? -1 : 1;
        }
        if (!pa && !pb)
            continue;
        // Missing cells lead ascending keys and trail descending ones.
        return (desc ? !pb : !pa) ? -1 : 1;
    }
    return 0;
}

} // namespace

// Returns 1 when no neighbouring pair is out of order and 0 at the first one that is. Equal
// neighbours pass, and a batch of zero or one row gives 1.
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(sess_ctx *ctx, const bdta3 *batch,
                                                           const uint16_t *keys, uint16_t n,
                                                           const sort2_cmp_fn *cmps,
                                                           const char *orders)
{
    for (uint32_t i = 0; i + 1 < batch->n_rows; i++)
        if (pair_order(ctx, batch, i, keys, n, cmps, orders) > 0)
            return 0;
    return 1;
}

// Like the plain check, but the first equal pair also returns 0 with out set to 1. Only strictly
// ordered batches return 1, and out stays 0 when an out-of-order pair is met first.
int32_t bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(sess_ctx *ctx, const bdta3 *batch,
                                                              const uint16_t *keys, uint16_t n,
                                                              const sort2_cmp_fn *cmps,
                                                              const char *orders, int32_t *out)
{
    *out = 0;
    for (uint32_t i = 0; i + 1 < batch->n_rows; i++) {
        int32_t r = pair_order(ctx, batch, i, keys, n, cmps, orders);
        if (r == 0) {
            *out = 1;
            return 0;
        }
        if (r > 0)
            return 0;
    }
    return 1;
}

/* ---- A row against typed values ---- */

int32_t bdta3_row_cmp_with_dop_data_arr_with_asc_flag(sess_ctx *ctx, struct rt_memobj *memobj,
                                                      const bdta3 *batch, uint32_t row,
                                                      const uint16_t *keys, uint16_t n,
                                                      dop_data *const *values,
                                                      const dop_cmp_fn *cmps, const char *orders)
{
    for (uint16_t i = 0; i < n; i++) {
        // Without orders, every key is ascending.
        bool desc = orders != nullptr && is_desc(orders[i]);
        dop_data field;
        // The field is zeroed before bdta3_get_fld_data2 fills it.
        memset(&field, 0, sizeof field);
        bdta3_get_fld_data2(ctx, batch, memobj, &field, row, keys[i]);
        bool fm = DOP_IS_NULL(field.flag);
        const dop_data *v = values[i];
        // A null pointer in values counts as a missing value.
        bool vm = v == nullptr || DOP_IS_NULL(v->flag);
        if (!fm && !vm) {
            // The comparator gets the given value first and the row's field second, so the result
            // orders the value against the row.
            int32_t r = cmps[i](ctx, v, &field, 0);
            if (r == SORT2_CMP_FAILED && cmp_fail_take() != 0)
                return SORT2_CMP_FAILED;
            r = sgn(r);
            if (r != 0)
                return desc ? -r : r;
            continue;
        }
        if (fm && vm)
            continue;
        // A missing field sorts first, so a present value comes after it: 1 ascending, -1
        // descending.
        if (fm)
            return desc ? -1 : 1;
        return desc ? 1 : -1;
    }
    return 0;
}

/* ---- Row equality ---- */

int32_t bdta3_row_is_equ_with_key(sess_ctx *ctx, const bdta3 *a, uint32_t row_a, const bdta3 *b,
                                  uint32_t row_b, uint16_t n, const uint16_t *keys_a,
                                  const uint16_t *keys_b, int32_t null_equ)
{
    for (uint16_t i = 0; i < n; i++) {
        const bdta3_col *sa = &a->cols[keys_a[i]], *sb = &b->cols[keys_b[i]];
        const void *ca = cell_at(sa, row_a), *cb = cell_at(sb, row_b);
        // Missing cells are equal only when null_equ is nonzero, both cells are missing and their
        // flags agree. Any other missing cell makes the rows unequal.
        if (ca == nullptr || cb == nullptr) {
            if (null_equ != 0 && ca == nullptr && cb == nullptr &&
                flag_at(sa, row_a) == flag_at(sb, row_b))
                continue;
            return 0;
        }
        uint16_t ta = a->types[keys_a[i]], tb = b->types[keys_b[i]];
        int32_t r;
        // The storage class of b's column, and b's type code, pick one compare that is used for
        // both cells.
        switch (class_of_data(sb->data)) {
        case Cls::str: {
            colstr x, y;
            memcpy(&x, ca, sizeof x);
            memcpy(&y, cb, sizeof y);
            if (tb == NTYPE_TEXT) {
                r = sort2_cmp_clob(ctx, &x, &y, 0);
            } else if (tb == NTYPE_BLOB) {
                r = sort2_cmp_blob(ctx, &x, &y, 0);
            } else if ((global_dta_var.blank_pad_mode == 1 ||
                        global_dta_var.blank_pad_mode2 == 1) &&
                       (ta == NTYPE_VARCHAR || tb == NTYPE_VARCHAR)) {
                r = bdta3_colstr_cmp_with_blank(&x, &y, 0, 0, 0);
            } else if (tb == NTYPE_BINARY || tb == NTYPE_VARBINARY) {
                r = bdta3_colbin_cmp(&x, &y);
            } else {
                r = bdta3_colstr_cmp(&x, &y, 0, 0, 0);
            }
            if (r == SORT2_CMP_FAILED)
                cmp_fail_take(); // unequal; the code is on the stack
            break;
        }
        case Cls::dec: {
            xdec x, y;
            memcpy(&x, ca, sizeof x);
            memcpy(&y, cb, sizeof y);
            r = xdec_cmp(&x, &y);
            break;
        }
        case Cls::datetime: {
            wvtime x, y;
            memcpy(&x, ca, sizeof x);
            memcpy(&y, cb, sizeof y);
            // wvtime_is_equ_low yields 1 for equal times, which maps to r = 0 here.
            r = wvtime_is_equ_low(&x, &y, tb) == 1 ? 0 : 1;
            break;
        }
        default:
            // Other classes compare the raw bytes over a's cell width.
            r = memcmp(ca, cb, size_t(sa->data->step)) == 0 ? 0 : 1;
            break;
        }
        // The first unequal key makes the whole answer 0.
        if (r != 0)
            return 0;
    }
    return 1;
}

void *bdta3_get_data_arr_by_type(const bdta3_col *slot, uint16_t type)
{
    // The listed type codes and a column without data give nullptr; every other code gets the raw
    // values array.
    if (type == 4 || (type >= 30 && type <= 51) || type > 53 || slot->data == nullptr)
        return nullptr;
    return slot->data->values;
}
