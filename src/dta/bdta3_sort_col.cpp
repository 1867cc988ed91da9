// Single-column steps of the batch sorts: the kernels (heap, counting and
// radix sorts), NULL splitting, the last-key distinct and duplicate checks,
// and the statistics registers.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "dta/bdta3_sort_internal.h"
#include "npar/dl_para.h"
#include "wv/host_sess.h"
#include "wv/ntype_code.h"
#include "wv/os_thread.h"
#include "wv/sess_ctx.h"
#include "wv/utl_misc.h"

using namespace wv::dta;

namespace
{

// Sift-down over items; before(a, b) is true when a belongs nearer the root.
template <typename Before>
void item_sift(bdta3_sort_item *items, uint32_t start, uint32_t last, Before below)
{
    if (start >= last)
        return;
    // The sifted item is held aside while higher children move up into the hole one level at a
    // time; it is written once, at its final place, instead of being swapped at every level.
    bdta3_sort_item held = items[start];
    uint32_t hole = start;
    for (;;) {
        // The child index is formed in 64 bits so 2 * hole + 1 cannot wrap for a large hole; it is
        // narrowed only after the check against last.
        uint64_t child = 2ull * hole + 1;
        if (child > last)
            break;
        // Of two children, the one that compares higher under below is chosen, so the parent ends
        // at least as high as both.
        if (child + 1 <= last && below(items[child], items[child + 1]))
            child++;
        // Once held is not below the higher child, the heap order holds from here down and the
        // hole is where held belongs.
        if (!below(held, items[child]))
            break;
        items[hole] = items[child];
        hole = uint32_t(child);
    }
    items[hole] = held;
}

// Builds a heap in which no parent is below its child, then swaps the root to the end and sifts
// the shrinking prefix, so the array ends ascending under below. Example for integers [2,1,3]:
// building gives [3,1,2]; moving 3 out and sifting gives [2,1,3]; moving 2 out gives [1,2,3].
template <typename Before> void item_heap_sort(bdta3_sort_item *items, uint32_t n, Before below)
{
    if (n < 2)
        return;
    // Sifting starts at n/2 - 1, the last node with a child, and goes to the root, so every
    // subtree is a heap before its parent is sifted.
    for (uint32_t i = n / 2; i-- > 0;)
        item_sift(items, i, n - 1, below);
    for (uint32_t end = n - 1; end >= 1; end--) {
        std::swap(items[0], items[end]);
        item_sift(items, 0, end - 1, below);
    }
}

// below(a, b) of an ascending key: a max-heap, a below b when a < b.
auto below_of(KeyCmp &k, bool desc)
{
    // The lambda keeps a reference to k, so the KeyCmp must outlive every sort that uses it. With
    // desc the test flips, so the root holds the item that comes last in the wanted order and the
    // sort leaves the items in that order.
    return [&k, desc](const bdta3_sort_item &a, const bdta3_sort_item &b) {
        int32_t r = k(a.cell, b.cell);
        return desc ? r > 0 : r < 0;
    };
}

int32_t opt_size(sess_ctx *ctx)
{
    // A negative parameter counts as 0. Zero turns off the counting and radix kernels in
    // bdta3_sort_col, and as a range limit it lets nothing through.
    int32_t v = wv::dl::para_get(ctx, wv::dl::PARA_SORT_OPT_SIZE);
    return v < 0 ? 0 : v;
}

template <typename T> T cell_val(const bdta3_sort_item &it)
{
    T v;
    // memcpy reads the value whatever the alignment of cell; the cell must hold at least sizeof(T)
    // bytes.
    memcpy(&v, it.cell, sizeof v);
    return v;
}

// The counting sort over values v(item) - min in 0 .. range - 1.
template <typename Val>
void count_place(uint32_t n, bdta3_sort_item *items, bool desc, bdta3_sort_item *work,
                 uint32_t *counts, uint64_t range, Val val)
{
    // counts needs range entries and work room for n items, and val must map every item into 0 ..
    // range - 1. After the prefix sums, counts[v] is one past the last slot for value v.
    memset(counts, 0, range * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; i++)
        counts[val(items[i])]++;
    for (uint64_t i = 1; i < range; i++)
        counts[i] += counts[i - 1];
    if (!desc) {
        // Walking backward and filling each value's slots from the top keeps equal items in input
        // order, so the sort is stable. Example for values [1,0,1]: counts becomes [1,3], and work
        // gets the second item at 0, the first at 1 and the third at 2.
        for (uint32_t i = n; i-- > 0;)
            work[--counts[val(items[i])]] = items[i];
        memcpy(items, work, size_t(n) * sizeof *items);
    } else {
        // A forward fill puts equal items in reverse order in work; reading work back to front
        // reverses both the values and the ties, giving descending values with ties in input
        // order. For [1,0,1], work is [second, third, first] and items become [first, third,
        // second].
        for (uint32_t i = 0; i < n; i++)
            work[--counts[val(items[i])]] = items[i];
        for (uint32_t i = 0; i < n; i++)
            items[i] = work[n - 1 - i];
    }
}

bool order_ascends(char order)
{
    // Only 'A', 'a' and 'L' ascend here; the counting and radix kernels sort any other order
    // character descending.
    return order == 'A' || order == 'a' || order == 'L';
}

} // namespace

/* ---- Heap sorts ---- */

void bdta3_heap_adjust(sess_ctx *ctx, sort2_cmp_fn cmp, char order, uint16_t flags,
                       bdta3_sort_item *items, uint32_t start, uint32_t last)
{
    // The KeyCmp lives for this call only; it sifts one node of a heap that the caller built with
    // the same compare, order and flags.
    KeyCmp k{ctx, cmp, flags};
    item_sift(items, start, last, below_of(k, is_desc(order)));
}

int32_t bdta3_heap_sort_col(sess_ctx *ctx, uint32_t n, bdta3_sort_item *items, const bdta3_col *,
                            sort2_cmp_fn cmp, char order, uint16_t flags)
{
    // Strings with a plain order bypass KeyCmp and the session compare; this path records no error
    // and returns 0.
    if (plain_str_order(cmp, flags)) {
        // The same compares, made inline: the same heap, the same result.
        const bool desc = is_desc(order);
        item_heap_sort(items, n, [desc](const bdta3_sort_item &a, const bdta3_sort_item &b) {
            int32_t r = plain_str_cmp(a.cell, b.cell);
            return desc ? r > 0 : r < 0;
        });
        return 0;
    }
    KeyCmp k{ctx, cmp, flags};
    item_heap_sort(items, n, below_of(k, is_desc(order)));
    // A compare error does not stop the heap sort; k.err is checked once the sort ends, then
    // pushed with this function's name and returned.
    if (k.err != 0)
        push(ctx, k.err, "bdta3_heap_sort_col");
    return k.err;
}

// Takes the first k items of the order, plus each further item that compares equal to the k-th,
// and leaves them at the tail: the first taken item at items[n - 1], the count-th at items[n -
// count]. *taken gets their number. The flags are fixed at 0.
int32_t bdta3_heap_part_sort_col(sess_ctx *ctx, uint32_t n, uint32_t k, bdta3_sort_item *items,
                                 const bdta3_col *, sort2_cmp_fn cmp, char order, uint32_t *taken)
{
    *taken = 0;
    if (n == 0)
        return 0;
    // A k of 0 is treated as 1, so a nonempty input yields at least one item.
    if (k == 0)
        k = 1;
    KeyCmp kc{ctx, cmp, 0};
    // The heap runs against the order: its root is the next item taken.
    auto below = below_of(kc, order == 'A');
    // Only 'A' builds a heap rooted at the smallest item; any other order character roots it at
    // the largest.
    for (uint32_t i = n / 2; i-- > 0;)
        item_sift(items, i, n - 1, below);
    uint32_t count = 0;
    for (uint32_t end = n; end-- > 0;) {
        // Example with ascending values [3,1,2,1,5] and k = 2: both 1s go to items[4] and
        // items[3]. The root is then 2, which differs from items[3], so taking stops with *taken =
        // 2. Equal values would keep being taken as ties.
        if (count >= k) {
            int32_t r = kc(items[0].cell, items[n - k].cell);
            if (r != 0) {
                *taken = count;
                // On an early stop the nonzero compare result itself is returned.
                return r;
            }
        }
        std::swap(items[0], items[end]);
        count++;
        // After the last swap, end is 0 and no prefix is left; end - 1 would wrap.
        if (end > 0)
            item_sift(items, 0, end - 1, below);
    }
    *taken = count;
    // When all n items were taken, the result is the error the compares recorded, or 0 if there
    // was none.
    return kc.err;
}

/* ---- Counting sort of integers ---- */

int32_t bdta3_count_sort_col_int_with_space(sess_ctx *ctx, struct rt_memobj *, uint16_t type,
                                            uint32_t n, bdta3_sort_item *items, char order,
                                            bdta3_sort_item *work, uint32_t *counts,
                                            const void *pmin, const void *pmax)
{
    // Returns 1 when the items are sorted and 0 when the caller must use another kernel; counts
    // and work come from the caller and must fit range and n.
    bool desc = !order_ascends(order);
    // The value range may have at most opt_size * 2^18 slots; opt_size 4 allows 1,048,576
    // counters, 4 MB of counts.
    uint64_t limit = uint64_t(opt_size(ctx)) << 18;
    if (type == NTYPE_BIGINT) {
        int64_t lo, hi;
        memcpy(&lo, pmin, 8);
        memcpy(&hi, pmax, 8);
        if (hi < lo)
            return 0;
        // The span is taken unsigned, so hi - lo cannot overflow a signed type; lo = -5 and hi = 3
        // give a span of 8 and a range of 9.
        uint64_t span = uint64_t(hi) - uint64_t(lo);
        if (span >= uint64_t(INT64_MAX))
            return 0; // the difference leaves the signed range
        // A span of 0 means every value equals lo, which is already in order.
        if (span == 0)
            return 1;
        uint64_t range = span + 1;
        if (range > limit)
            return 0;
        count_place(n, items, desc, work, counts, range, [lo](const bdta3_sort_item &it) {
            // The same unsigned difference maps lo to 0 and hi to span, so every item within the
            // bounds lands inside counts.
            return uint64_t(cell_val<int64_t>(it)) - uint64_t(lo);
        });
        return 1;
    }
    // Every type other than BIGINT is read here, and in bdta3_count_sort_col_int, as a 4-byte
    // int32 cell.
    int32_t lo, hi;
    memcpy(&lo, pmin, 4);
    memcpy(&hi, pmax, 4);
    if (hi < lo)
        return 0;
    // Widening to int64 first keeps the range exact at its extremes: lo = INT32_MIN and hi =
    // INT32_MAX give 2^32 without overflow.
    uint64_t range = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
    if (range == 1)
        return 1;
    if (range > limit)
        return 0;
    count_place(n, items, desc, work, counts, range, [lo](const bdta3_sort_item &it) {
        return uint64_t(int64_t(cell_val<int32_t>(it)) - int64_t(lo));
    });
    return 1;
}

// Finds the bounds itself, checks the range limit, gets a budget and both work areas, then hands
// off to bdta3_count_sort_col_int_with_space; it returns 1 when sorted and 0 to fall back.
int32_t bdta3_count_sort_col_int(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t type, uint32_t n,
                                 bdta3_sort_item *items, char order)
{
    if (n <= 1)
        return 1;
    if (type < NTYPE_TINYINT || type > NTYPE_BIGINT)
        return 0;
    uint64_t range;
    int64_t lo64 = 0, hi64 = 0;
    int32_t lo32 = 0, hi32 = 0;
    if (type == NTYPE_BIGINT) {
        lo64 = hi64 = cell_val<int64_t>(items[0]);
        for (uint32_t i = 1; i < n; i++) {
            int64_t v = cell_val<int64_t>(items[i]);
            lo64 = std::min(lo64, v);
            hi64 = std::max(hi64, v);
        }
        // The same INT64_MAX bound as in the kernel keeps range = span + 1 from wrapping.
        uint64_t span = uint64_t(hi64) - uint64_t(lo64);
        if (span >= uint64_t(INT64_MAX))
            return 0;
        range = span + 1;
    } else {
        lo32 = hi32 = cell_val<int32_t>(items[0]);
        for (uint32_t i = 1; i < n; i++) {
            int32_t v = cell_val<int32_t>(items[i]);
            lo32 = std::min(lo32, v);
            hi32 = std::max(hi32, v);
        }
        range = uint64_t(int64_t(hi32) - int64_t(lo32)) + 1;
    }
    if (range == 1)
        return 1;
    // The limit is checked before any budget is asked or memory allocated.
    if (range > (uint64_t(opt_size(ctx)) << 18))
        return 0;
    BudgetGrant grant;
    // The budget covers 4 bytes per counter and 16 bytes per work item, matching the two
    // allocations below. A refused grant means no sort here, not an error.
    if (!grant.ask(range * 4 + uint64_t(n) * 16))
        return 0;
    auto *counts = static_cast<uint32_t *>(WV_DTA_ALLOC(ctx, memobj, range * 4));
    if (counts == nullptr)
        return 0;
    auto *work = static_cast<bdta3_sort_item *>(WV_DTA_ALLOC(ctx, memobj, uint64_t(n) * 16));
    if (work == nullptr) {
        // counts is freed when work cannot be had, so a failed attempt keeps no allocation.
        mo_free(ctx, memobj, counts);
        return 0;
    }
    // The bounds passed match the type's width; the kernel reads them back with the same memcpy
    // sizes.
    int32_t r = type == NTYPE_BIGINT
                    ? bdta3_count_sort_col_int_with_space(ctx, memobj, type, n, items, order, work,
                                                          counts, &lo64, &hi64)
                    : bdta3_count_sort_col_int_with_space(ctx, memobj, type, n, items, order, work,
                                                          counts, &lo32, &hi32);
    mo_free(ctx, memobj, work);
    mo_free(ctx, memobj, counts);
    return r;
}

/* ---- Radix sort of REAL and DOUBLE ---- */

namespace
{

uint64_t float_bits(const bdta3_sort_item &it, bool is_real)
{
    // Gives the raw bits, with REAL zero-extended to 64 bits, so digit extraction treats both
    // widths alike.
    if (is_real)
        return cell_val<uint32_t>(it);
    return cell_val<uint64_t>(it);
}

template <typename F>
int32_t radix_float(sess_ctx *ctx, rt_memobj *mo, uint32_t n, bdta3_sort_item *items, char order,
                    bool is_real)
{
    if (n < 2)
        return 1;
    // Any NaN makes this path return 0, and bdta3_sort_col then falls back to the heap sort.
    for (uint32_t i = 0; i < n; i++)
        if (isnan(cell_val<F>(items[i])))
            return 0;
    bool asc = order_ascends(order);
    // first_side marks the values that belong in front (negatives when ascending, positives when
    // descending), and second_side those that belong at the back. Zeros are on neither side.
    auto first_side = [&](uint32_t i) {
        F v = cell_val<F>(items[i]);
        return asc ? v < 0 : v > 0;
    };
    auto second_side = [&](uint32_t i) {
        F v = cell_val<F>(items[i]);
        return asc ? v > 0 : v < 0;
    };
    // Two pointers swap back-side items found from the left with front-side items found from the
    // right. Afterwards items[0 .. i) has no back-side value and items[i .. n) no front-side
    // value, while zeros may end on either side.
    uint32_t i = 0, j = n;
    for (;;) {
        while (i < j && !second_side(i))
            i++;
        while (i < j && !first_side(j - 1))
            j--;
        if (i >= j)
            break;
        std::swap(items[i], items[j - 1]);
        i++;
        j--;
    }
    static const bdta3_radix_pass real_passes[] = {{20, 31}, {9, 19}, {1, 8}};
    static const bdta3_radix_pass double_passes[] = {{48, 63}, {30, 47}, {12, 29}, {1, 11}};
    // i is passed as first: the front part is sorted by the pass digits descending and the rest
    // ascending. For ascending order, the largest-magnitude negatives come first and the positives
    // rise after them.
    return is_real
               ? bdta3_count_sort_col_right_move_to_int_cmp(ctx, mo, n, i, items, 1, real_passes, 3)
               : bdta3_count_sort_col_right_move_to_int_cmp(ctx, mo, n, i, items, 0, double_passes,
                                                            4);
}

} // namespace

int32_t bdta3_count_sort_col_float(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t, uint32_t n,
                                   bdta3_sort_item *items, char order)
{
    // REAL cells are handled as 4-byte floats with the 32-bit pass table.
    return radix_float<float>(ctx, memobj, n, items, order, true);
}

int32_t bdta3_count_sort_col_double(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t, uint32_t n,
                                    bdta3_sort_item *items, char order)
{
    // DOUBLE cells are handled as 8-byte doubles with the 64-bit pass table.
    return radix_float<double>(ctx, memobj, n, items, order, false);
}

int32_t bdta3_count_sort_col_right_move_to_int_cmp(sess_ctx *ctx, struct rt_memobj *memobj,
                                                   uint32_t n, uint32_t first,
                                                   bdta3_sort_item *items, int32_t is_real,
                                                   const bdta3_radix_pass *passes,
                                                   uint32_t n_passes)
{
    // Returns 1 when sorted, and 0 when a pass is out of range, first exceeds n, the budget is
    // refused or an allocation fails.
    if (n == 0)
        return 1;
    if (first > n)
        return 0;
    const int32_t width = is_real ? 32 : 64;
    for (uint32_t p = 0; p < n_passes; p++) {
        // right is how far a digit is shifted down after being shifted up by shift. The digit
        // spans bits width - 1 - last_bit through width - 1 - shift, counted from the low end.
        // Example: shift 1 and last_bit 8 on 32 bits give right 24, a range of 256 and bits 23 to
        // 30.
        int32_t right = int32_t(passes[p].shift) - int32_t(passes[p].last_bit) + width - 1;
        // right >= width - 18 keeps each digit within 2^18 values, the size of counts below, and
        // right < width keeps it above a single value.
        if (passes[p].shift >= width || right < width - 18 || right >= width)
            return 0; // not a digit this sort can count
    }
    uint64_t part = std::max(first, n - first);
    // 16384 bytes is 4096 four-byte counters and 1048576 bytes is 2^18 of them. They are added to
    // the budget for the larger part and the work items.
    uint64_t c_bytes = is_real ? 16384 : 1048576;
    BudgetGrant grant;
    if (!grant.ask(part * 4 + uint64_t(n) * 32 + c_bytes))
        return 0;
    auto *work = static_cast<bdta3_sort_item *>(WV_DTA_ALLOC(ctx, memobj, uint64_t(n) * 16));
    // counts always gets 2^18 + 1 entries, enough for the widest digit the check above lets
    // through.
    auto *counts =
        static_cast<uint32_t *>(WV_DTA_ALLOC(ctx, memobj, ((uint64_t(1) << 18) + 1) * 4));
    int32_t result = 0;
    if (work != nullptr && counts != nullptr) {
        // Each count_place is stable, so a later pass decides the order and earlier passes only
        // break its ties. The passes must go from the least significant digit to the most.
        for (uint32_t p = 0; p < n_passes; p++) {
            uint32_t s = passes[p].shift;
            uint32_t right = uint32_t(int32_t(s) - int32_t(passes[p].last_bit) + width - 1);
            uint64_t range = uint64_t(1) << (width - right);
            auto digit = [&](const bdta3_sort_item &it) {
                uint64_t b = float_bits(it, is_real != 0);
                uint64_t v = (b << s);
                // For REAL, the bits pushed past bit 31 are cut off before the shift down.
                if (width == 32)
                    v &= 0xFFFFFFFFull;
                return v >> right;
            };
            // The first part by magnitude descending, the rest ascending.
            count_place(first, items, true, work, counts, range, digit);
            // The second part reuses work from its start. The parts never mix, so the boundary at
            // first holds through every pass.
            count_place(n - first, items + first, false, work, counts, range, digit);
        }
        result = 1;
    }
    mo_free(ctx, memobj, counts);
    mo_free(ctx, memobj, work);
    return result;
}

/* ---- Kernel choice ---- */

int32_t bdta3_sort_col(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t type, uint32_t n,
                       bdta3_sort_item *items, const bdta3_col *slot, sort2_cmp_fn cmp, char order,
                       uint16_t flags)
{
    // Returns 0 once sorted and otherwise the heap sort's error; an empty input returns 0 at once.
    if (n == 0)
        return 0;
    if (opt_size(ctx) != 0) {
        int32_t done = 0;
        // The integer kernel runs from 100 items, DOUBLE above 49999 and REAL above 9999; smaller
        // inputs and other types go straight to the heap sort.
        if (n >= 100 && type >= NTYPE_TINYINT && type <= NTYPE_BIGINT)
            done = bdta3_count_sort_col_int(ctx, memobj, type, n, items, order);
        else if (n > 49999 && type == NTYPE_DOUBLE)
            done = bdta3_count_sort_col_double(ctx, memobj, type, n, items, order);
        else if (n > 9999 && type == NTYPE_REAL)
            done = bdta3_count_sort_col_float(ctx, memobj, type, n, items, order);
        // A kernel returns 1 when it sorted. A 0 leaves the work to the heap sort, so a refused
        // budget or too wide a range only costs time.
        if (done != 0)
            return 0;
    }
    return bdta3_heap_sort_col(ctx, n, items, slot, cmp, order, flags);
}

/* ---- NULL splitting ---- */

namespace
{

// An item written field by field: built whole on the stack and copied, its
// three narrow stores feed one 16-byte load, which the store buffer cannot
// forward, and that stall cost more than the rest of the NULL split.
inline void put_item(bdta3_sort_item *d, const void *cell, uint32_t row, uint8_t flag)
{
    d->cell = cell;
    d->row = row;
    d->null_flag = flag;
    // The pad bytes are zeroed too, so every byte of the item is written.
    d->pad[0] = d->pad[1] = d->pad[2] = 0;
}

} // namespace

// Puts NULL items first, then empty ones, then values, and reports the NULL and empty counts. A
// row_class result of 0 is NULL and gets a null cell pointer, 2 is a value, and any other result
// counts as empty.
void bdta3_split_null(bdta3_sort_item *items, const bdta3_col *slot, const uint32_t *rows,
                      uint32_t n, uint32_t *n_null, uint32_t *n_empty, int32_t empty_mode,
                      int32_t use_sel)
{
    const RowClass row_class(slot, use_sel != 0, empty_mode != 0);
    uint32_t front = 0, back = n, nulls = 0, empties = 0;
    // Rows are walked backward: values fill from items[n - 1] down and come out in row order,
    // while NULLs and empties fill from items[0] up in reverse row order.
    for (uint32_t i = n; i-- > 0;) {
        const void *cell;
        int c = row_class(rows[i], &cell);
        const void *p = c == 0 ? nullptr : cell;
        if (c == 2) {
            put_item(&items[--back], p, rows[i], 0);
        } else {
            put_item(&items[front++], p, rows[i], 0);
            (c == 0 ? nulls : empties)++;
        }
    }
    // The stable partition moves NULLs, whose cell is null, ahead of the empties without
    // reordering either group. Example: rows classed [value, empty, NULL] give [NULL, empty,
    // value].
    if (empties != 0)
        std::stable_partition(items, items + front,
                              [](const bdta3_sort_item &it) { return it.cell == nullptr; });
    *n_null = nulls;
    *n_empty = empties;
}

// Mirrors bdta3_split_null: values first in row order, then empties, then NULLs at the end.
void bdta3_split_null_null_last(bdta3_sort_item *items, const bdta3_col *slot, const uint32_t *rows,
                                uint32_t n, uint32_t *n_null, uint32_t *n_empty, int32_t empty_mode,
                                int32_t use_sel)
{
    const RowClass row_class(slot, use_sel != 0, empty_mode != 0);
    uint32_t front = 0, back = n, nulls = 0, empties = 0;
    // A forward walk puts values at the front in row order; NULLs and empties fill from items[n -
    // 1] down, in reverse row order.
    for (uint32_t i = 0; i < n; i++) {
        const void *cell;
        int c = row_class(rows[i], &cell);
        const void *p = c == 0 ? nullptr : cell;
        if (c == 2) {
            put_item(&items[front++], p, rows[i], 0);
        } else {
            put_item(&items[--back], p, rows[i], 0);
            (c == 0 ? nulls : empties)++;
        }
    }
    // Within the tail, the partition puts the empties, whose cell is kept, before the NULLs.
    if (empties != 0)
        std::stable_partition(items + back, items + n,
                              [](const bdta3_sort_item &it) { return it.cell != nullptr; });
    *n_null = nulls;
    *n_empty = empties;
}

// NULLs come first with a null cell pointer, and values follow in row order, each pointing at its
// cell in data->values and keeping its flag. A flag of 0 marks NULL.
void bdta3_split_null_with_null_flag(bdta3_sort_item *items, const coldata *data,
                                     const uint32_t *rows, uint32_t n, uint32_t *n_null)
{
    uint32_t front = 0, back = n;
    for (uint32_t i = n; i-- > 0;) {
        uint32_t r = rows[i];
        // rows[i] indexes data->null_flags and data->values directly, with no mapping.
        uint8_t f = data->null_flags[r];
        if (f == 0)
            put_item(&items[front++], nullptr, r, 0);
        else
            put_item(&items[--back], data->values + size_t(data->step) * r, r, f);
    }
    *n_null = front;
}

// Returns 1 as soon as any column with data has a null flag above 1 for any row, looked up through
// map_row, and 0 otherwise.
int32_t bdta3_has_special_null_flag(const bdta3 *batch)
{
    for (uint16_t c = 0; c < batch->n_cols; c++) {
        const bdta3_col *slot = &batch->cols[c];
        if (slot->data == nullptr)
            continue;
        for (uint32_t r = 0; r < batch->n_rows; r++)
            if (slot->data->null_flags[map_row(slot, r)] > 1)
                return 1;
    }
    return 0;
}

// Moves items[from .. n) to start at to, shifting items[to .. from) behind them, and does the same
// to rows so both stay aligned. Example: n = 5, to = 1, from = 3 turns [a,b,c,d,e] into
// [a,d,e,b,c]. The result is 0 even when nothing moves.
int32_t bdta3_cell_move(sess_ctx *, struct rt_memobj *, uint32_t n, bdta3_sort_item *items,
                        const void *, uint32_t *rows, const void *, uint32_t from, uint32_t to)
{
    // In place: a rotation needs no work area, so it cannot run short.
    if (to >= from || from > n)
        return 0;
    std::rotate(items + to, items + from, items + n);
    std::rotate(rows + to, rows + from, rows + n);
    return 0;
}

/* ---- Last-key distinct and duplicate checks ---- */

namespace
{

// The number of compares between calls to os_thread_suspend_if_necessary in the distinct checks.
constexpr uint32_t kSuspendEvery = 500;

int32_t dup_error(sess_ctx *ctx, int32_t mode, const char *fn)
{
    // Mode 1 reports kUniqueViolated and any other mode kModelNotUnique; the code is pushed with
    // the caller's name and returned.
    int32_t code = mode == 1 ? kUniqueViolated : kModelNotUnique;
    push(ctx, code, fn);
    return code;
}

bool skip_unique(sess_ctx *ctx, int32_t within_null_run)
{
    // Only a run within NULLs can be skipped, and only when the compatible mode is 4 or 7; callers
    // apply the skip to mode 1 alone.
    if (within_null_run == 0)
        return false;
    int32_t cm = sess_para(ctx, wv::dl::PARA_COMPATIBLE_MODE);
    return cm == 4 || cm == 7;
}

// Checks or compacts items[first .. end): kept items first (in order), then
// the removed ones; returns the kept count through *kept.
int32_t distinct_run(sess_ctx *ctx, rt_memobj *mo, bdta3_sort_item *items, uint32_t first,
                     uint32_t end, sort2_cmp_fn cmp, uint16_t flags, int32_t mode, int32_t within,
                     uint32_t *kept, const char *fn)
{
    *kept = end - first;
    // Mode 0 and runs of fewer than two items need no work; *kept is already the whole run.
    if (mode == 0 || end - first < 2)
        return 0;
    if (mode == 1 && skip_unique(ctx, within))
        return 0;
    KeyCmp k{ctx, cmp, flags};
    uint32_t compares = 0;
    // Modes 1 and 3 only check, so the items must be sorted with equal keys side by side. The
    // first equal pair returns the duplicate error.
    if (mode == 1 || mode == 3) {
        for (uint32_t i = first + 1; i < end; i++) {
            if (++compares % kSuspendEvery == 0)
                os_thread_suspend_if_necessary(ctx);
            int32_t r = k(items[i - 1].cell, items[i].cell);
            if (k.err != 0)
                break;
            if (r == 0)
                return dup_error(ctx, mode, fn);
        }
        if (k.err != 0)
            push(ctx, k.err, fn);
        return k.err;
    }
    // Mode values outside 0 to 3 do nothing and return 0.
    if (mode != 2)
        return 0;
    bdta3_sort_item *dups = nullptr;
    uint32_t n_dups = 0;
    // lead is the index of the last kept item and out the next slot for a kept one; items[first]
    // is always kept.
    uint32_t out = first + 1, lead = first;
    for (uint32_t i = first + 1; i < end; i++) {
        if (++compares % kSuspendEvery == 0)
            os_thread_suspend_if_necessary(ctx);
        // Each item is compared with the last kept one, so a run of equal keys keeps only its
        // first item.
        int32_t r = k(items[lead].cell, items[i].cell);
        if (k.err != 0) {
            mo_free(ctx, mo, dups);
            push(ctx, k.err, fn);
            return k.err;
        }
        if (r == 0) {
            // The duplicate area is allocated at the first duplicate and sized for the whole run.
            // Until then out equals i, so a failed allocation returns with no item moved.
            if (dups == nullptr) {
                dups = static_cast<bdta3_sort_item *>(
                    WV_DTA_ALLOC(ctx, mo, uint64_t(end - first) * sizeof *items));
                if (dups == nullptr) {
                    push(ctx, kOutOfMemory, fn);
                    return kOutOfMemory;
                }
            }
            dups[n_dups++] = items[i];
        } else {
            lead = out;
            items[out++] = items[i];
        }
    }
    // Removed items go behind the kept ones in their original order. Example: keys [a,a,b,b,c]
    // become [a,b,c,a,b] with *kept = 3.
    if (n_dups != 0)
        memcpy(items + out, dups, size_t(n_dups) * sizeof *items);
    mo_free(ctx, mo, dups);
    *kept = out - first;
    return 0;
}

} // namespace

// Runs the distinct step on items[first .. *count). In mode 2 it copies the new item order into
// rows and shrinks *count to the kept end, leaving the removed rows behind it; other modes only
// check.
int32_t bdta3_last_col_distinct_process(sess_ctx *ctx, struct rt_memobj *memobj,
                                        bdta3_sort_item *items, uint32_t *rows, uint32_t first,
                                        uint32_t *count, sort2_cmp_fn cmp, uint16_t flags,
                                        int32_t mode, int32_t within_null_run)
{
    static const char fn[] = "bdta3_last_col_distinct_process";
    uint32_t end = *count, kept = 0;
    if (first > end)
        return 0;
    int32_t rc =
        distinct_run(ctx, memobj, items, first, end, cmp, flags, mode, within_null_run, &kept, fn);
    if (rc != 0 || mode != 2)
        return rc;
    for (uint32_t i = first; i < end; i++)
        rows[i] = items[i].row;
    *count = first + kept;
    return 0;
}

// Values occupy items[first .. value_end) and NULLs items[value_end .. *count); only the values
// are checked or made distinct.
int32_t bdta3_last_col_distinct_process_null_last(sess_ctx *ctx, struct rt_memobj *memobj,
                                                  bdta3_sort_item *items, uint32_t *rows,
                                                  uint32_t first, uint32_t value_end,
                                                  uint32_t *count, sort2_cmp_fn cmp, uint16_t flags,
                                                  int32_t mode, int32_t within_null_run)
{
    static const char fn[] = "bdta3_last_col_distinct_process_null_last";
    uint32_t end = *count, kept = 0;
    if (first > value_end || value_end > end)
        return 0;
    // Example: first 0, value_end 4, *count 6 and items [a,a,b,c,N,N] give [a,b,c,a,N,N] here. The
    // rotation then gives [a,b,c,N,N,a] and *count becomes 5.
    int32_t rc = distinct_run(ctx, memobj, items, first, value_end, cmp, flags, mode,
                              within_null_run, &kept, fn);
    if (rc != 0 || mode != 2)
        return rc;
    // The NULL rows stay directly behind the kept values.
    std::rotate(items + first + kept, items + value_end, items + end);
    for (uint32_t i = first; i < end; i++)
        rows[i] = items[i].row;
    *count = first + kept + (end - value_end);
    return 0;
}

namespace
{

bool same_bit(const uint8_t *same, uint32_t k)
{
    // Bit k, taken low bit first within each byte, marks the row at offset k of the range as a
    // duplicate; offset 0, the first row of the range, never counts.
    return k != 0 && ((same[k / 8] >> (k % 8)) & 1) != 0;
}

// rows[first .. end): the rows whose bit is clear first, in order, then the
// others in order; the kept count, or -1 when no room for the others.
int64_t drop_same(uint32_t *rows, uint32_t first, uint32_t end, const uint8_t *same)
{
    // Bit k refers to rows[first + k], so same must be indexed from the start of the range.
    std::vector<uint32_t> dropped;
    try {
        uint32_t n_dropped = 0;
        // Counting the set bits first lets the single allocation happen before any row is
        // overwritten, so a failure leaves rows as they were.
        for (uint32_t k = 0; first + k < end; k++)
            n_dropped += same_bit(same, k) ? 1 : 0;
        dropped.reserve(n_dropped); // the only step that may fail
        uint32_t out = first;
        // Example: rows [r0,r1,r2,r3] with bits at offsets 1 and 3 become [r0,r2,r1,r3], and 2 is
        // returned.
        for (uint32_t k = 0; first + k < end; k++) {
            if (same_bit(same, k))
                dropped.push_back(rows[first + k]);
            else
                rows[out++] = rows[first + k];
        }
        std::copy(dropped.begin(), dropped.end(), rows + out);
        return out - first;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int32_t same_flag_step(sess_ctx *ctx, uint32_t *rows, uint32_t first, uint32_t end,
                       const uint8_t *same, int32_t mode, int32_t within, uint32_t *kept,
                       const char *fn)
{
    *kept = end - first;
    if (mode == 0 || end - first < 2)
        return 0;
    if (mode == 1 && skip_unique(ctx, within))
        return 0;
    // Modes 1 and 3 report the first set bit at offset 1 or later as a duplicate, with no key
    // compare.
    if (mode == 1 || mode == 3) {
        for (uint32_t k = 1; k < end - first; k++)
            if (same_bit(same, k))
                return dup_error(ctx, mode, fn);
        return 0;
    }
    if (mode == 2) {
        // Nothing moves before the room for the dropped rows is had.
        int64_t k = drop_same(rows, first, end, same);
        // drop_same returns -1 only when the reservation fails; this is reported as kOutOfMemory
        // with rows unchanged.
        if (k < 0) {
            push(ctx, kOutOfMemory, fn);
            return kOutOfMemory;
        }
        *kept = uint32_t(k);
    }
    return 0;
}

} // namespace

// The same steps as bdta3_last_col_distinct_process, run over rows and precomputed flags instead
// of items. *count changes only when mode 2 succeeds.
int32_t bdta3_last_col_distinct_process_with_same_flag(sess_ctx *ctx, uint32_t *rows,
                                                       uint32_t first, uint32_t *count,
                                                       const uint8_t *same_flags, int32_t mode,
                                                       int32_t within_null_run)
{
    uint32_t end = *count, kept = 0;
    if (first > end)
        return 0;
    int32_t rc = same_flag_step(ctx, rows, first, end, same_flags, mode, within_null_run, &kept,
                                "bdta3_last_col_distinct_process_with_same_flag");
    if (rc == 0 && mode == 2)
        *count = first + kept;
    return rc;
}

// Like the items version, with bit k of same_flags for rows[first + k]. The NULL rows in
// rows[value_end .. *count) are moved directly behind the kept values and stay counted in *count.
int32_t bdta3_last_col_distinct_process_null_last_with_same_flag(
    sess_ctx *ctx, uint32_t *rows, uint32_t first, uint32_t value_end, uint32_t *count,
    const uint8_t *same_flags, int32_t mode, int32_t within_null_run)
{
    uint32_t end = *count, kept = 0;
    if (first > value_end || value_end > end)
        return 0;
    int32_t rc = same_flag_step(ctx, rows, first, value_end, same_flags, mode, within_null_run,
                                &kept, "bdta3_last_col_distinct_process_null_last_with_same_flag");
    if (rc != 0 || mode != 2)
        return rc;
    // The NULL rows stay directly behind the kept values.
    std::rotate(rows + first + kept, rows + value_end, rows + end);
    *count = first + kept + (end - value_end);
    return 0;
}

/* ---- Statistics registers ---- */

int32_t bdta3_calc_stat_hll_register_low(uint8_t *regs, const bdta3_col *slot, uint16_t type,
                                         uint32_t n_rows)
{
    // Adds each present cell of the first n_rows rows to 256 one-byte registers, each keeping the
    // highest rank seen. A row is skipped when the column may hold NULLs and its flag is 0.
    const coldata *d = slot->data;
    const bool fixed = type == NTYPE_BIT || (type >= NTYPE_TINYINT && type <= NTYPE_DOUBLE) ||
                       (type >= NTYPE_DATE && type <= NTYPE_DATETIME) ||
                       (type >= NTYPE_INTERVAL_YM && type <= NTYPE_ROWID);
    const bool string =
        type <= NTYPE_VARCHAR || type == NTYPE_BLOB || (type >= NTYPE_BINARY && type <= NTYPE_TEXT);
    // Types in neither group return 0 without touching the registers.
    if (!fixed && !string)
        return 0; // no hash of its own: the registers stay as they are
    for (uint32_t r = 0; r < n_rows; r++) {
        if (slot->all_not_null == 0 && d->null_flags[r] == 0)
            continue;
        const uint8_t *cell = d->values + size_t(d->step) * r;
        uint64_t h;
        if (string) {
            colstr c;
            // A string cell holds a colstr. Its bytes are hashed with seed 5381, and an empty
            // string is hashed as "" with length 0.
            memcpy(&c, cell, sizeof c);
            // The hash takes an int32 length, so a longer string's row is skipped.
            if (c.len > uint32_t(INT32_MAX))
                continue;
            h = utl_murmurhash64a(c.len != 0 ? c.data : "", int32_t(c.len), 5381);
        } else {
            // Fixed-width cells are hashed over all step bytes.
            h = utl_murmurhash64a(cell, d->step, 5381);
        }
        // The low 8 bits pick the register. The rank is one more than the position of the lowest
        // set bit of the other 56 bits, or 57 when they are all zero. Example: h = 0x52A gives
        // register 0x2A and rest 5, whose bit 0 is set, so rank 1.
        uint32_t idx = uint32_t(h & 0xFF);
        uint64_t rest = h >> 8;
        uint8_t rank = rest == 0 ? 57 : uint8_t(1 + __builtin_ctzll(rest));
        if (rank > 57)
            rank = 57;
        if (regs[idx] < rank)
            regs[idx] = rank;
    }
    return 0;
}

int32_t bdta3_calc_stat_hll_register(sess_ctx *ctx, const bdta3_col *slot, const bdta3 *batch,
                                     uint16_t type)
{
    // Registers are filled only under a stat-scan plan; without a session, host or such a plan,
    // the call returns 0 and does nothing.
    ini_host_sess *host = ctx != nullptr ? ctx->ini_sess : nullptr;
    if (host == nullptr || host->plan == nullptr || host->plan->kind != HOST_PLAN_KIND_STAT_SCAN)
        return 0;
    uint16_t slot_no = host->par_slot;
    const host_plan_node *plan = host->plan;
    // Slot 0 uses the session's own plan. A nonzero slot uses it only when (is_wpc_sys or new_lpq)
    // holds and par_kind is 2, and uses the parent's plan otherwise.
    if (slot_no != 0) {
        bool own =
            (wv::dl::is_wpc_sys() || wv::dl::host_seam().new_lpq(ctx) != 0) && host->par_kind == 2;
        if (!own)
            plan = host->parent != nullptr ? host->parent->plan : nullptr;
    }
    if (plan == nullptr || plan->children == nullptr)
        return 0;
    host_plan_stat_op *op = nullptr;
    // The first child of kind HOST_PLAN_KIND_STAT_OP is used; later ones are not examined.
    for (uint32_t i = 0; i < plan->n_children; i++) {
        host_plan_node *c = plan->children[i];
        if (c != nullptr && c->kind == HOST_PLAN_KIND_STAT_OP) {
            op = reinterpret_cast<host_plan_stat_op *>(c);
            break;
        }
    }
    // Nothing is recorded unless the op is running, has registers and covers this slot.
    if (op == nullptr || op->state != HOST_STAT_OP_RUNNING || op->regs == nullptr ||
        slot_no >= op->n_slots)
        return 0;
    int32_t rc = bdta3_calc_stat_hll_register_low(op->regs[slot_no], slot, type, batch->n_rows);
    if (rc < 0)
        return rc;
    // regs_filled is set, and rows grows by every row of the batch, NULL rows included.
    op->regs_filled = 1;
    op->rows += batch->n_rows;
    return 0;
}
