// Partition lookup: a binary search over a batch of boundary rows, each row
// tested against the search values with the batch's cell comparators.
#include <algorithm>

#include "dta/bdta3_internal.h"
#include "dta/tuple4_internal.h"
#include "wv/bdta3.h"
#include "wv/bdta3_sort.h"
#include "wv/tuple4_key.h"

using namespace wv::tuple4i;

namespace
{

constexpr int32_t kNotFound = TUPLE4_PART_EC_NOT_FOUND;
const char *kSeqno = "tuple4_calc_list_and_range_ep_seqno";
const char *kSub = "tuple4_calc_sub_r_l_tab";

// A cell's flag and bytes at the physical row the column's selector maps
// the row to.
inline uint8_t cell_flag(const bdta3 *b, uint32_t row, uint32_t col)
{
    const bdta3_col &c = b->cols[col];
    return c.data->null_flags[wv::dta::map_row(&c, row)];
}

inline const uint8_t *cell_at(const bdta3 *b, uint32_t row, uint32_t col)
{
    const bdta3_col &c = b->cols[col];
    return c.data->values +
           static_cast<size_t>(wv::dta::map_row(&c, row)) * static_cast<uint32_t>(c.data->step);
}

// The int32 at the cell, whatever its flag says (a NULL bound word reads as
// the bytes it holds, never as a missing cell).
inline int32_t cell_int(const bdta3 *b, uint32_t row, uint32_t col)
{
    int32_t v = 0;
    memcpy(&v, cell_at(b, row, col), sizeof v);
    return v;
}

// The most partitioning columns a search plan holds.
constexpr uint32_t kPlanCols = 16;

// The search value as the batch comparators take a cell.
const void *cell_form(const dop_data *v, uint16_t code, colstr *scratch)
{
    if (code <= NTYPE_VARCHAR) {
        scratch->len = v->str.len;
        scratch->n_blank = v->str.n_blank;
        scratch->data = v->str.data;
        return scratch;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(v);
    return code == NTYPE_BIGINT || code == NTYPE_DOUBLE || code == NTYPE_ROWID ? p + 8 : p + 4;
}

// The integer cell compares in place (what they give, without the call);
// any other comparator is called.
[[gnu::always_inline]] inline int32_t cell_cmp(sess_ctx *ctx, sort2_cmp_fn f, const void *a,
                                               const void *b)
{
    if (f == &sort2_cmp_simple_int) {
        int32_t x, y;
        memcpy(&x, a, sizeof x);
        memcpy(&y, b, sizeof y);
        return (x > y) - (x < y);
    }
    if (f == &sort2_cmp_simple_int64) {
        int64_t x, y;
        memcpy(&x, a, sizeof x);
        memcpy(&y, b, sizeof y);
        return (x > y) - (x < y);
    }
    return f(ctx, a, b, 0);
}

// What one search resolves once instead of at every row test: each
// partitioning column's comparator, cells, flags, cell width and selector,
// and how the search value of that column answers (compared, or above or
// below every boundary by its own flag). A batch of more columns than the
// plan holds is searched by the general row test.
struct PlanCol {
    const uint8_t *flags;
    const uint8_t *cells;
    const uint16_t *sel;
    sort2_cmp_fn fn;
    const void *form;
    uint32_t step;
    int32_t fixed; // 1 SQL_MAX, -1 SQL_MIN, 0 the comparator decides
    uint32_t phys(uint32_t r) const { return sel != nullptr ? sel[r] : r; }
};
struct Plan {
    uint32_t n = 0;   // partitioning columns
    uint32_t set = 0; // leading search values that are not NULL
    bool planned = false;
    PlanCol cols[kPlanCols];
    colstr scratch[kPlanCols];
    // The sequence number column, resolved with the rest so that an answer
    // reads its cell without first walking to it.
    const uint8_t *seq_cells = nullptr;
    const uint16_t *seq_sel = nullptr;
    uint32_t seq_step = 0;
    int32_t seq(uint32_t r) const
    {
        int32_t v;
        memcpy(&v, seq_cells + size_t(seq_sel != nullptr ? seq_sel[r] : r) * seq_step, sizeof v);
        return v;
    }
};

// The row test. Beyond what the public call states: a boundary cell whose
// flag is none of 0, 1, 2 and 8 has no order against a value; the test
// makes no progress and gives -2731.
int32_t row_test(sess_ctx *ctx, dop_data *const *values, const bdta3 *batch, int32_t *row,
                 int32_t *cmp, int16_t *hit, uint16_t kind, int32_t list_mode, int32_t null_kind);

// The equal-row rule on the last partitioning column.
int32_t equal_row(const bdta3 *batch, int32_t *row, int16_t *hit, uint16_t kind)
{
    const uint32_t r = static_cast<uint32_t>(*row);
    const int32_t bound = cell_int(batch, r, batch->n_cols - 1u);
    const bool last_row = r + 1 == batch->n_rows;
    int32_t code_eq;
    if (bound == 1)
        code_eq = last_row && kind == 7 ? 4 : 2;
    else if (bound == 0)
        code_eq = last_row ? 4 : 3;
    else
        return 0;
    return tuple4_cmp_with_bdta_low(hit, row, code_eq, kind);
}

// A NULL search value at column j of row r: what both row tests give.
int32_t null_value(const bdta3 *batch, uint32_t r, uint32_t j, int32_t *cmp, int16_t *hit,
                   int32_t list_mode, int32_t null_kind)
{
    *cmp = null_kind == 6 ? 1 : -1;
    if (list_mode == 0)
        return 0;
    if (cell_flag(batch, 0, j) != 0) {
        *cmp = 1;
        if (cell_flag(batch, r, j) == 2)
            *hit = 1;
    } else {
        *cmp = -1;
        if (r == 0) {
            *cmp = 0;
            *hit = 1;
        }
    }
    return 0;
}

// The row test of a planned search (the same outcomes as row_test), row
// inside the batch.
[[gnu::always_inline]] inline int32_t planned_test(sess_ctx *ctx, const Plan &plan,
                                                   const bdta3 *batch, int32_t *row, int32_t *cmp,
                                                   int16_t *hit, uint16_t kind, int32_t list_mode,
                                                   int32_t null_kind)
{
    const uint32_t r = static_cast<uint32_t>(*row);
    for (uint32_t j = 0; j < plan.set; j++) {
        const PlanCol &pc = plan.cols[j];
        const uint32_t p = pc.phys(r);
        const uint8_t flag = pc.flags[p];
        if (flag != DOP_FLAG_VALUE) [[unlikely]] {
            if (flag == 2) {
                *cmp = -1;
                return 0;
            }
            if (DOP_IS_NULL(flag)) {
                *cmp = 1;
                return 0;
            }
            return kNotFound;
        }
        if (pc.fixed != 0) [[unlikely]] {
            *cmp = pc.fixed;
            return 0;
        }
        const int32_t c = cell_cmp(ctx, pc.fn, pc.form, pc.cells + size_t(p) * pc.step);
        *cmp = c;
        if (list_mode != 0) {
            if (c == 0)
                *hit = 1;
            return 0;
        }
        if (c != 0) [[likely]]
            return 0;
        if (j + 1 == plan.n)
            return equal_row(batch, row, hit, kind);
    }
    return null_value(batch, r, plan.set, cmp, hit, list_mode, null_kind);
}

// The common row test of a planned range search, without writing through
// pointers: -1 or 1 when every column up to the deciding one holds a value,
// the search value is neither bound and the comparator decides; 0 for every
// other case (an equal row, a NULL, a bound, a flag, another comparator
// result), which the full test then answers.
[[gnu::always_inline]] inline int32_t quick_test(sess_ctx *ctx, const Plan &plan, uint32_t r)
{
    for (uint32_t j = 0; j < plan.set; j++) {
        const PlanCol &pc = plan.cols[j];
        const uint32_t p = pc.phys(r);
        if (pc.flags[p] != DOP_FLAG_VALUE || pc.fixed != 0) [[unlikely]]
            return 0;
        const int32_t c = cell_cmp(ctx, pc.fn, pc.form, pc.cells + size_t(p) * pc.step);
        if (c != 0) [[likely]]
            return c == 1 || c == -1 ? c : 0;
        if (j + 1 == plan.n)
            return 0;
    }
    return 0;
}

// Checks the batch and resolves the plan of a search in one pass over the
// columns: the partitioning columns have a cell form and a comparator, the
// last two columns are INTEGER, and a batch of fewer than three columns or
// no rows cannot answer. 0, or the code the search gives. plan->planned
// stays false for a batch of more partitioning columns than a plan holds.
[[gnu::always_inline]] inline int32_t prepare(const bdta3 *b, dop_data *const *values, Plan *plan)
{
    if (b == nullptr || values == nullptr || b->types == nullptr || b->cols == nullptr)
        return TUPLE4_KEY_EC_TYPE;
    if (b->n_cols < 3 || b->n_rows == 0)
        return kNotFound;
    const uint32_t n = b->n_cols - 2u;
    if (b->types[n] != NTYPE_INT || b->types[n + 1] != NTYPE_INT)
        return TUPLE4_KEY_EC_TYPE;
    const bdta3_col &sc = b->cols[n];
    plan->seq_cells = sc.data->values;
    plan->seq_sel = sc.row_sel;
    plan->seq_step = static_cast<uint32_t>(sc.data->step);
    plan->n = n;
    plan->set = n;
    plan->planned = n <= kPlanCols;
    for (uint32_t j = 0; j < n; j++) {
        const uint16_t t = b->types[j];
        const bool no_form = t == 3 || t == 4 || t == 12 || t == 13 || (t >= 17 && t <= 21);
        const sort2_cmp_fn f = t > 29 || no_form ? nullptr : sort2_simple_fun_search_ex(t);
        const dop_data *v = values[j];
        if (f == nullptr || v == nullptr)
            return TUPLE4_KEY_EC_TYPE;
        if (!plan->planned || j > plan->set)
            continue;
        if (DOP_IS_NULL(v->flag)) {
            plan->set = j;
            continue;
        }
        const bdta3_col &c = b->cols[j];
        PlanCol &pc = plan->cols[j];
        pc.flags = c.data->null_flags;
        pc.cells = c.data->values;
        pc.sel = c.row_sel;
        pc.fn = f;
        pc.form = cell_form(v, t, &plan->scratch[j]);
        pc.step = static_cast<uint32_t>(c.data->step);
        pc.fixed = v->flag == DOP_FLAG_SQL_MAX ? 1 : v->flag == DOP_FLAG_SQL_MIN ? -1 : 0;
    }
    return 0;
}

int32_t row_test(sess_ctx *ctx, dop_data *const *values, const bdta3 *batch, int32_t *row,
                 int32_t *cmp, int16_t *hit, uint16_t kind, int32_t list_mode, int32_t null_kind)
{
    const uint32_t n = batch->n_rows;
    if (*row < 0 || static_cast<uint32_t>(*row) >= n)
        return kNotFound;
    const uint32_t r = static_cast<uint32_t>(*row);
    const uint32_t last_col = batch->n_cols - 3u;
    uint32_t j = 0;
    for (; j <= last_col && !DOP_IS_NULL(values[j]->flag); j++) {
        const uint8_t flag = cell_flag(batch, r, j);
        if (flag == 2) {
            *cmp = -1;
            return 0;
        }
        if (DOP_IS_NULL(flag)) {
            *cmp = 1;
            return 0;
        }
        if (flag != DOP_FLAG_VALUE)
            return kNotFound;
        if (values[j]->flag == DOP_FLAG_SQL_MAX) {
            *cmp = 1;
            return 0;
        }
        if (values[j]->flag == DOP_FLAG_SQL_MIN) {
            *cmp = -1;
            return 0;
        }
        const uint16_t code = batch->types[j];
        const sort2_cmp_fn f = sort2_simple_fun_search_ex(code);
        if (f == nullptr)
            return TUPLE4_KEY_EC_TYPE;
        colstr scratch{};
        *cmp = cell_cmp(ctx, f, cell_form(values[j], code, &scratch), cell_at(batch, r, j));
        if (list_mode != 0) {
            if (*cmp == 0)
                *hit = 1;
            return 0;
        }
        if (*cmp != 0)
            return 0;
        if (j == last_col)
            return equal_row(batch, row, hit, kind);
    }
    if (j > last_col)
        return 0;
    return null_value(batch, r, j, cmp, hit, list_mode, null_kind);
}

} // namespace

int32_t tuple4_cmp_with_bdta_low(int16_t *hit, int32_t *row, int32_t code, uint16_t kind)
{
    switch (kind) {
    case 1:
    case 9:
        if (code == 4)
            return kNotFound;
        if (code >= 1 && code <= 3) {
            *hit = 1;
            if (code == 3)
                ++*row;
        }
        return 0;
    case 7:
        if (code == 4)
            return kNotFound;
        if (code >= 1 && code <= 3) {
            *hit = 1;
            ++*row;
        }
        return 0;
    case 8:
        *hit = 1;
        return 0;
    case 10:
        *hit = 1;
        if (code == 3)
            ++*row;
        return 0;
    default:
        return 0;
    }
}

int32_t tuple4_cmp_with_bdta(sess_ctx *ctx, dop_data *const *values, const bdta3 *batch,
                             int32_t *row, int32_t *cmp, int16_t *hit, uint16_t kind,
                             int32_t list_mode, int32_t null_kind)
{
    if (batch == nullptr || values == nullptr || row == nullptr || cmp == nullptr || hit == nullptr)
        return TUPLE4_KEY_EC_TYPE;
    if (batch->n_cols <= 2)
        return 0;
    return row_test(ctx, values, batch, row, cmp, hit, kind, list_mode, null_kind);
}

namespace
{

// The search both lookups share; answer(row test outcome) decides. Every
// row test must make progress: a hit, or -1 or 1 narrowing the range; any
// other outcome would repeat the same test forever and ends the search.
enum class Step { Below, Above, Past };

// The search loop. quick(row) answers a row test of the common kind (-1 or
// 1) without writing anything, or 0 to have the full test answer it; only
// that test sees the search's state through pointers, so that the common
// steps keep it in registers.
template <typename Quick, typename OnHit, typename OnEnd>
[[gnu::always_inline]] inline int32_t
run(sess_ctx *ctx, dop_data *const *values, const bdta3 *b, const Plan &plan, int32_t list_mode,
    uint16_t kind, int32_t null_kind, const char *fn, Quick quick, OnHit on_hit, OnEnd on_end)
{
    const int32_t n = static_cast<int32_t>(b->n_rows);
    int32_t lo = 0, hi = n, x = n;
    int16_t hit = 0;
    // Each test narrows lo..hi or ends the search: n + 1 tests at most.
    for (int32_t tests = 0; tests <= n + 1; tests++) {
        int32_t row = x / 2;
        const bool inside = row >= 0 && row < n;
        int32_t cmp = inside ? quick(uint32_t(row)) : 0;
        if (cmp == 0) [[unlikely]] {
            int32_t r = row, c = 0;
            const int32_t rc =
                plan.planned && inside
                    ? planned_test(ctx, plan, b, &r, &c, &hit, kind, list_mode, null_kind)
                    : row_test(ctx, values, b, &r, &c, &hit, kind, list_mode, null_kind);
            if (rc < 0)
                return push(ctx, rc, fn);
            if (hit != 0)
                return on_hit(r);
            if (c != -1 && c != 1)
                break;
            row = r;
            cmp = c;
        }
        if (cmp < 0) {
            hi = row - 1;
            if (lo > hi) [[unlikely]]
                return on_end(Step::Below, row);
        } else {
            if (row == n - 1) [[unlikely]]
                return on_end(Step::Above, row);
            lo = row + 1;
            if (lo > hi) [[unlikely]]
                return on_end(Step::Past, row); // ran past the range above row
        }
        x = lo + hi;
    }
    return push(ctx, kNotFound, fn);
}

// The quick test over integer cells of column 0 when that column's compare
// is the library's integer compare and its search value is a plain value:
// a row whose column 0 holds a value other than the search value is
// decided by that column alone; any other row (a flag, an equal value)
// goes to the full test.
template <typename T> struct IntQuick {
    const uint8_t *flags;
    const uint8_t *cells;
    const uint16_t *sel;
    uint32_t step;
    T v;
    int32_t operator()(uint32_t r) const
    {
        const uint32_t p = sel != nullptr ? sel[r] : r;
        if (flags[p] != DOP_FLAG_VALUE) [[unlikely]]
            return 0;
        T c;
        memcpy(&c, cells + size_t(p) * step, sizeof c);
        return (v > c) - (v < c);
    }
};

template <typename T> IntQuick<T> int_quick(const PlanCol &pc)
{
    T v;
    memcpy(&v, pc.form, sizeof v);
    return {pc.flags, pc.cells, pc.sel, pc.step, v};
}

template <typename OnHit, typename OnEnd>
int32_t search(sess_ctx *ctx, dop_data *const *values, const bdta3 *b, Plan &plan,
               int32_t list_mode, uint16_t kind, int32_t null_kind, const char *fn, OnHit on_hit,
               OnEnd on_end)
{
    if (int32_t rc = prepare(b, values, &plan); rc < 0)
        return push(ctx, rc, fn);
    auto go = [&](auto quick) {
        return run(ctx, values, b, plan, list_mode, kind, null_kind, fn, quick, on_hit, on_end);
    };
    if (!plan.planned || list_mode != 0)
        return go([](uint32_t) { return 0; });
    if (plan.set > 0 && plan.cols[0].fixed == 0) {
        if (plan.cols[0].fn == &sort2_cmp_simple_int)
            return go(int_quick<int32_t>(plan.cols[0]));
        if (plan.cols[0].fn == &sort2_cmp_simple_int64)
            return go(int_quick<int64_t>(plan.cols[0]));
    }
    return go([&](uint32_t r) { return quick_test(ctx, plan, r); });
}

bool catch_all(const bdta3 *b)
{
    return cell_flag(b, b->n_rows - 1, 0) == 2;
}

} // namespace

int32_t tuple4_calc_list_and_range_ep_seqno(sess_ctx *ctx, void *ignored, dop_data *const *values,
                                            const bdta3 *batch, int16_t *seqno, int32_t list_mode,
                                            uint16_t kind)
{
    (void)ignored;
    if (seqno == nullptr)
        return push(ctx, TUPLE4_KEY_EC_TYPE, kSeqno);
    *seqno = -1;
    Plan plan;
    auto answer = [&](int32_t row) {
        *seqno = static_cast<int16_t>(plan.seq(static_cast<uint32_t>(row)));
        return 0;
    };
    auto on_hit = [&](int32_t row) {
        if (row < 0 || row >= static_cast<int32_t>(batch->n_rows))
            return push(ctx, kNotFound, kSeqno);
        return answer(row);
    };
    const int32_t last = static_cast<int32_t>(batch != nullptr ? batch->n_rows : 0) - 1;
    auto on_end = [&](Step s, int32_t row) {
        if (s == Step::Above)
            return kind == 8 || kind == 10 ? answer(last) : push(ctx, kNotFound, kSeqno);
        if (list_mode == 0)
            return answer(s == Step::Below ? row : row + 1);
        return catch_all(batch) ? answer(last) : push(ctx, kNotFound, kSeqno);
    };
    return search(ctx, values, batch, plan, list_mode, kind, 5, kSeqno, on_hit, on_end);
}

int32_t tuple4_calc_sub_r_l_tab(sess_ctx *ctx, dop_data *const *values, const bdta3 *batch,
                                int32_t list_mode, uint32_t *pos, uint16_t kind, int32_t null_kind)
{
    if (pos == nullptr)
        return push(ctx, TUPLE4_KEY_EC_TYPE, kSub);
    *pos = 0xFFFF;
    if (kind == 0xFFFF)
        kind = 1;
    const int32_t last = static_cast<int32_t>(batch != nullptr ? batch->n_rows : 0) - 1;
    auto answer = [&](int32_t row) {
        *pos = static_cast<uint16_t>(row);
        return 0;
    };
    auto on_hit = [&](int32_t row) {
        if (list_mode == 0 || (kind != 7 && kind != 8))
            return answer(row);
        if (kind == 8)
            return answer(row > 0 ? row - 1 : 0);
        if (row >= last) {
            *pos = 0xFFFF;
            return kNotFound; // kind 7 on the last row: not pushed
        }
        return answer(row + 1);
    };
    auto on_end = [&](Step s, int32_t row) {
        if (s == Step::Above) {
            if (kind == 8 || kind == 10)
                return answer(last);
            *pos = 0xFFFF;
            return push(ctx, kNotFound, kSub);
        }
        // Below: the range ended under row; Past: it ended above row.
        const int32_t plain = s == Step::Below ? row : row + 1;
        if (list_mode == 0)
            return answer(plain);
        if (kind == 1)
            return catch_all(batch) ? answer(last) : push(ctx, kNotFound, kSub);
        if (kind == 8 || kind == 10) {
            if (catch_all(batch))
                return answer(last);
            if (s == Step::Below)
                return answer(row > 0 ? row - 1 : 0);
            return answer(row);
        }
        return answer(plain);
    };
    Plan plan;
    return search(ctx, values, batch, plan, list_mode, kind, null_kind, kSub, on_hit, on_end);
}
