// Shared pieces of the batch sorts: comparator calls that notice a failed
// LOB compare, whole-megabyte budget grants, the host session reads.
#pragma once

#include <stdint.h>
#include <string.h>

#include "dta/bdta3_internal.h"
#include "wv/bdta3_sort.h"

namespace wv::dta
{

constexpr int32_t kNestedTooDeep = -3528;
constexpr int32_t kUniqueViolated = -6612;
constexpr int32_t kModelNotUnique = -2369;

// The LOB comparators leave the host's failure code here (this thread only)
// beside returning SORT2_CMP_FAILED; a plain comparator that happens to give
// 2 leaves nothing, so it is not taken for a failure.
void cmp_fail_set(int32_t code);
// The code left by the last failed compare, cleared; 0 when none.
int32_t cmp_fail_take();

inline int32_t sgn(int32_t r)
{
    return (r > 0) - (r < 0);
}

inline bool is_desc(char order)
{
    return order == 'D' || order == 'd' || order == 'l';
}

// One key's comparator with its flags. After a failure every compare gives 0
// (so that loops finish at once) and err holds the code.
struct KeyCmp {
    sess_ctx *ctx;
    sort2_cmp_fn fn;
    uint16_t flags;
    int32_t err = 0;

    int32_t operator()(const void *a, const void *b)
    {
        if (err != 0)
            return 0;
        int32_t r = fn(ctx, a, b, flags);
        if (r == SORT2_CMP_FAILED) {
            int32_t code = cmp_fail_take();
            if (code != 0) {
                err = code;
                return 0;
            }
        }
        return sgn(r);
    }
};

// Whether n bytes agree: texts of a few words are read as words, which
// costs less than the library call that longer ones take.
inline bool same_bytes(const char *a, const char *b, uint32_t n)
{
    if (n < 8 || n > 64)
        return n == 0 || memcmp(a, b, n) == 0;
    uint64_t x, y;
    for (uint32_t i = 0; i + 8 < n; i += 8) {
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    // The last word may overlap the one before it.
    memcpy(&x, a + n - 8, 8);
    memcpy(&y, b + n - 8, 8);
    return x == y;
}

// Two character cells with the same stored bytes and implied blanks: equal
// under every string comparator, so a caller may skip the comparator's
// longer way (case folding, character sets) for them.
inline bool same_str(const void *a, const void *b)
{
    colstr x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x.len == y.len && x.n_blank == y.n_blank &&
           (x.data == y.data || same_bytes(x.data, y.data, x.len));
}

// Whether a character key's comparator, with these flags under the settings
// now in force, orders two cells as plain_str_cmp does: the stored bytes as
// memcmp orders them, then the longer text after the shorter. Sorts that
// call it once may then compare inline, with the same results.
bool plain_str_order(sort2_cmp_fn fn, uint16_t flags);

inline int32_t plain_str_cmp(const void *a, const void *b)
{
    colstr x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    const uint32_t n = x.len < y.len ? x.len : y.len;
    if (n >= 8) {
        // The first word decides most pairs, in the bytes' order.
        uint64_t u, v;
        memcpy(&u, x.data, 8);
        memcpy(&v, y.data, 8);
        if (u != v) {
            u = __builtin_bswap64(u);
            v = __builtin_bswap64(v);
            return u < v ? -1 : 1;
        }
    }
    const int r = n != 0 ? memcmp(x.data, y.data, n) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    return (x.len > y.len) - (x.len < y.len);
}

// A grant of the sort budget: the megabytes asked are the ones returned.
class BudgetGrant
{
  public:
    BudgetGrant() = default;
    BudgetGrant(const BudgetGrant &) = delete;
    BudgetGrant &operator=(const BudgetGrant &) = delete;
    ~BudgetGrant() { release(); }
    // Whole megabytes of bytes, rounded down; false when refused.
    bool ask(uint64_t bytes)
    {
        release();
        double mb = static_cast<double>(bytes >> 20);
        if (sort_alloc_global_sort_buf(mb) == 0)
            return false;
        mb_ = mb;
        held_ = true;
        return true;
    }
    // The grant stays taken; its holder returns it later.
    void keep()
    {
        held_ = false;
        mb_ = 0;
    }
    void release()
    {
        if (held_)
            sort_free_global_sort_buf(mb_);
        held_ = false;
        mb_ = 0;
    }

  private:
    double mb_ = 0;
    bool held_ = false;
};

// The session's copy of a parameter when the session carries its record,
// else the server's value.
int32_t sess_para(sess_ctx *ctx, int32_t index);

// Event-log line and -543 for a key column outside the batch.
int32_t bad_key_column(sess_ctx *ctx, const char *fn, int line, bool do_push);

// The greatest of n row numbers, 0 for none: the number alone decides
// whether a list stays in bounds, and a loop with no exit runs several rows
// a cycle, where a test per row ran one.
inline uint32_t greatest_row(const uint32_t *rows, uint32_t n)
{
    uint32_t m[4] = {0, 0, 0, 0};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (uint32_t j = 0; j < 4; j++)
            m[j] = m[j] > rows[i + j] ? m[j] : rows[i + j];
    for (; i < n; i++)
        m[0] = m[0] > rows[i] ? m[0] : rows[i];
    const uint32_t a = m[0] > m[1] ? m[0] : m[1], b = m[2] > m[3] ? m[2] : m[3];
    return a > b ? a : b;
}

// Whether the host's row numbers (rows[i] for i < n, or first + i without
// a list) address cells of the key column: mapped through the column's
// selector when sel and it has one (then each number is below the batch's
// row count, when b is given), and the cell below the column's capacity.
bool rows_in_batch(const bdta3 *b, const bdta3_col *slot, const uint32_t *rows, uint32_t first,
                   uint32_t n, bool sel);

// What the driver tells the bucket sort beyond the exported arguments.
struct BucketCall {
    // False: the caller found the rows neither in order nor strictly against
    // it by the same order, so numeric keys need no second look.
    bool look_at_order = true;
    // False: the caller reads the rows written out and never the items again,
    // so numeric keys leave the items as they came.
    bool items_after = true;
};

// bdta3_bucket_sort_col as the call asks.
int32_t bucket_sort_col(sess_ctx *ctx, rt_memobj *memobj, bdta3_sort_args *args, uint32_t n,
                        bdta3_sort_item *items, int32_t mode, uint32_t *rows_out,
                        const BucketCall &call);

// The bytes the bucket sort of n cells of a numeric key takes (and asks of
// the budget) for its keys and their pass area.
uint64_t bucket_area_bytes(uint16_t type, uint32_t n);

struct RowClass;
// The bucket sort of a plain sort's last numeric key straight from the
// caller's rows (their numbers checked): when every row holds a value, the
// order bucket_sort_col gives over their value items, without the items.
// 0, or -503 when refused (budget, memory, a NULL row, a cell the walk
// refuses), the rows unchanged.
int32_t bucket_sort_rows(sess_ctx *ctx, rt_memobj *mo, uint16_t type, char order,
                         const RowClass &rc, uint32_t n, uint32_t *rows);

// The bucket sort of a plain sort's last character key straight from the
// caller's rows, every one holding a value and the rows standing neither in
// the key's order nor strictly against it: the order bucket_sort_col gives
// over their value items (args set up as for it). 1 done, 0 not (the rows
// unchanged): the key is not one whose bytes give its order, or the budget
// or memory refused.
int32_t bucket_sort_str_rows(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_args *args,
                             const RowClass &rc, uint32_t n, uint32_t *rows);

inline bool is_empty_str(const void *cell)
{
    static const uint8_t zero[8] = {};
    return memcmp(cell, zero, 8) == 0;
}

// The column's fields read once: read through the slot on every row, they
// are loaded again after each item store, which might alias them.
struct RowClass {
    const bdta3_col *slot;
    const uint8_t *values;
    size_t step;
    const uint8_t *flags; // null when no cell is NULL
    bool use_sel;
    bool empty_mode;

    RowClass(const bdta3_col *s, bool sel, bool empty)
        : slot(s), values(s->data->values), step(s->data->step),
          flags(s->all_not_null != 0 ? nullptr : s->data->null_flags), use_sel(sel),
          empty_mode(empty)
    {
    }

    // Class of a row: 0 NULL, 1 empty (in empty-string mode), 2 value.
    int operator()(uint32_t row, const void **cell) const
    {
        uint32_t r = use_sel ? map_row(slot, row) : row;
        *cell = values + step * r;
        if (flags != nullptr && flags[r] == 0)
            return 0;
        if (empty_mode && is_empty_str(*cell))
            return 1;
        return 2;
    }
};

// The same fields by value, for loops that store through pointers the
// compiler cannot tell apart from a RowClass.
struct RowCells {
    const uint8_t *values;
    size_t step;
    const uint8_t *flags;
    const uint16_t *map; // null without a selector in use

    explicit RowCells(const RowClass &rc)
        : values(rc.values), step(rc.step), flags(rc.flags),
          map(rc.use_sel ? rc.slot->row_sel : nullptr)
    {
    }
    uint32_t physical(uint32_t row) const { return map != nullptr ? map[row] : row; }
    const uint8_t *cell(uint32_t physical) const { return values + step * physical; }
    bool value(uint32_t physical) const { return flags == nullptr || flags[physical] != 0; }
};

// The cell of a logical row, or null when the cell is missing.
inline const void *cell_at(const bdta3_col *slot, uint32_t row)
{
    return slot->data->ptr(slot, row);
}

} // namespace wv::dta
