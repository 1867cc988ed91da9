// The single-column kernels against std::sort and std::stable_sort, NULL
// splitting, the last-key distinct and duplicate checks and the statistics
// registers.
#include <algorithm>
#include <limits>
#include <random>

#include "npar/dl_para.h"
#include "sort_support.h"
#include "wv/dta_var.h"
#include "wv/utl_misc.h"

namespace sort_col_test
{
namespace
{

using sorttest::Batch;
using sorttest::Budget;
using sorttest::Params;
using sorttest::Session;
using sorttest::SortTest;
using sorttest::Tracker;
using wvtest::SortHost;

class SortColTest : public SortTest
{
};

// Each item points into vals and takes its index as its row. The vector must not grow or be
// destroyed while the items are in use.
template <typename T> std::vector<bdta3_sort_item> items_of(std::vector<T> &vals)
{
    std::vector<bdta3_sort_item> it(vals.size());
    for (size_t i = 0; i < vals.size(); i++)
        it[i] = {&vals[i], uint32_t(i), 1, {}};
    return it;
}

// Reads the values back in item order through each item's cell pointer.
template <typename T> std::vector<T> values_of(const std::vector<bdta3_sort_item> &it)
{
    std::vector<T> v;
    for (auto &x : it) {
        T t;
        memcpy(&t, x.cell, sizeof t);
        v.push_back(t);
    }
    return v;
}

std::vector<uint32_t> rows_of(const std::vector<bdta3_sort_item> &it)
{
    std::vector<uint32_t> r;
    for (auto &x : it)
        r.push_back(x.row);
    return r;
}

// The stable reference order of the rows by value.
template <typename T, typename Less>
std::vector<uint32_t> stable_ref(const std::vector<T> &vals, bool desc, Less less)
{
    std::vector<uint32_t> r(vals.size());
    for (uint32_t i = 0; i < r.size(); i++)
        r[i] = i;
    // Descending order swaps the arguments rather than negating the result, so equal values still
    // keep their input order.
    std::stable_sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) {
        return desc ? less(vals[b], vals[a]) : less(vals[a], vals[b]);
    });
    return r;
}

// NaN sorts after every number and NaNs tie with each other, which keeps the ordering strict and
// weak for is_sorted.
bool dbl_less(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return !std::isnan(a) && std::isnan(b); // NaN last
    return a < b;
}

TEST_F(SortColTest, KernelChoiceMatchesTheReference)
{
    Budget budget(1000);
    std::mt19937 rng(3);
    struct Case {
        uint16_t type;
        uint32_t n;
        int32_t opt; // SORT_OPT_SIZE
        uint32_t spread;
        bool stable; // the counting sorts keep equal values in input order
    };
    // The stable column marks where the rows must match the stable reference. 100 INT rows with a
    // spread of 50 must come out stable, but 99 rows, or a spread of 300,000, need only sorted
    // values.
    const Case cases[] = {
        {NTYPE_INT, 99, 1, 50, false},      {NTYPE_INT, 100, 1, 50, true},
        {NTYPE_INT, 100, 1, 300000, false}, {NTYPE_SMALLINT, 500, 1, 7, true},
        {NTYPE_TINYINT, 300, 0, 7, false},  {NTYPE_BIGINT, 1000, 4, 1000, true},
        {NTYPE_BIGINT, 200, 4, 0, false},   {NTYPE_DOUBLE, 60000, 1, 0, false},
        {NTYPE_DOUBLE, 1000, 1, 0, false},  {NTYPE_REAL, 10000, 1, 0, false},
    };
    for (const Case &c : cases) {
        // The option scales the counting range at 262,144 values per megabyte. With 1, a spread of
        // 300,000 exceeds it.
        Params::set(wv::dl::PARA_SORT_OPT_SIZE, c.opt);
        for (char order : {'A', 'D', 'a', 'd', 'l', 'L'}) {
            SCOPED_TRACE(testing::Message() << c.type << " n=" << c.n << " " << order);
            // 'D', 'd' and 'l' sort descending; 'A', 'a' and 'L' sort ascending.
            bool desc = order == 'D' || order == 'd' || order == 'l';
            Tracker t;
            std::vector<uint32_t> got, want;
            if (c.type == NTYPE_DOUBLE || c.type == NTYPE_REAL) {
                std::vector<double> d(c.n);
                for (auto &x : d) {
                    int k = int(rng() % 10);
                    // About a fifth of the values are 0.0 or -0.0. Values are compared with ==, so
                    // the two zeros may come out in either order.
                    x = k == 0 ? 0.0 : k == 1 ? -0.0 : (double(rng()) - 2147483648.0) / 1024.0;
                }
                if (c.type == NTYPE_REAL) {
                    // The floats are narrowed from the same doubles. Only their values are
                    // checked.
                    std::vector<float> f(d.begin(), d.end());
                    auto it = items_of(f);
                    ASSERT_EQ(bdta3_sort_col(nullptr, t.mo(), c.type, c.n, it.data(), nullptr,
                                             sort2_cmp_simple_float, order, 0),
                              0);
                    auto v = values_of<float>(it);
                    auto w = f;
                    std::sort(w.begin(), w.end(),
                              [&](float a, float b) { return desc ? a > b : a < b; });
                    EXPECT_TRUE(std::equal(v.begin(), v.end(), w.begin(),
                                           [](float a, float b) { return a == b; }));
                    continue;
                }
                auto it = items_of(d);
                ASSERT_EQ(bdta3_sort_col(nullptr, t.mo(), c.type, c.n, it.data(), nullptr,
                                         sort2_cmp_simple_double, order, 0),
                          0);
                auto v = values_of<double>(it);
                auto w = d;
                std::sort(w.begin(), w.end(),
                          [&](double a, double b) { return desc ? a > b : a < b; });
                EXPECT_TRUE(std::equal(v.begin(), v.end(), w.begin(),
                                       [](double a, double b) { return a == b; }));
                continue;
            }
            if (c.type == NTYPE_BIGINT) {
                std::vector<int64_t> v(c.n);
                for (auto &x : v)
                    x = c.spread != 0 ? int64_t(rng() % c.spread) - 5000000000ll
                                      : (rng() % 2 ? INT64_MIN : INT64_MAX);
                auto it = items_of(v);
                ASSERT_EQ(bdta3_sort_col(nullptr, t.mo(), c.type, c.n, it.data(), nullptr,
                                         sort2_cmp_simple_int64, order, 0),
                          0);
                got = rows_of(it);
                want = stable_ref(v, desc, std::less<int64_t>());
                auto gv = values_of<int64_t>(it);
                std::vector<int64_t> wv;
                for (uint32_t r : want)
                    wv.push_back(v[r]);
                EXPECT_EQ(gv, wv);
            } else {
                std::vector<int32_t> v(c.n);
                for (auto &x : v)
                    x = int32_t(rng() % c.spread) - int32_t(c.spread / 2);
                auto it = items_of(v);
                ASSERT_EQ(bdta3_sort_col(nullptr, t.mo(), c.type, c.n, it.data(), nullptr,
                                         sort2_cmp_simple_int, order, 0),
                          0);
                got = rows_of(it);
                want = stable_ref(v, desc, std::less<int32_t>());
                auto gv = values_of<int32_t>(it);
                std::vector<int32_t> wv;
                for (uint32_t r : want)
                    wv.push_back(v[r]);
                EXPECT_EQ(gv, wv);
            }
            // Values are always checked against the stable reference; row order is checked only
            // for the stable cases.
            if (c.stable) {
                EXPECT_EQ(got, want) << "the counting sort keeps equal values in order";
            }
            // Every block taken from the tracker must have been freed.
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
}

TEST_F(SortColTest, NaNSortsLastOnEveryPath)
{
    Budget budget(1000);
    Params::set(wv::dl::PARA_SORT_OPT_SIZE, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Same two sizes as the kernel-choice double cases. NaNs of both signs and one infinity must
    // end up with the infinity before every NaN.
    for (uint32_t n : {50u, 60000u}) {
        std::vector<double> v(n);
        // The generator is seeded inside the loop, so both sizes draw the same value sequence.
        std::mt19937 rng(5);
        for (auto &x : v)
            x = rng() % 7 == 0 ? (rng() % 2 ? nan : -nan) : double(int32_t(rng())) / 3;
        v[n / 2] = std::numeric_limits<double>::infinity();
        Tracker t;
        auto it = items_of(v);
        ASSERT_EQ(bdta3_sort_col(nullptr, t.mo(), NTYPE_DOUBLE, n, it.data(), nullptr,
                                 sort2_cmp_simple_double, 'A', 0),
                  0);
        auto got = values_of<double>(it);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), dbl_less)) << n;
        EXPECT_EQ(t.blocks(), 0u);
    }
}

TEST_F(SortColTest, CountingSortEdges)
{
    Budget budget(1000);
    Params::set(wv::dl::PARA_SORT_OPT_SIZE, 1);
    Tracker t;
    // Descending and stable.
    std::vector<int32_t> v = {5, 3, 5, 1};
    auto it = items_of(v);
    // Descending over {5, 3, 5, 1} gives rows 0, 2, 1, 3. The two 5s keep their input order.
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, t.mo(), NTYPE_INT, 4, it.data(), 'D'), 1);
    EXPECT_EQ(rows_of(it), (std::vector<uint32_t>{0, 2, 1, 3}));
    // The range limit: 262,144 values per megabyte of SORT_OPT_SIZE.
    std::vector<int32_t> w = {0, 262143};
    auto iw = items_of(w);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, t.mo(), NTYPE_INT, 2, iw.data(), 'A'), 1);
    // The items point into w, so changing w changes what the kernel reads without rebuilding the
    // items.
    w[1] = 262144;
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, t.mo(), NTYPE_INT, 2, iw.data(), 'A'), 0);
    // BIGINT extremes overflow the difference.
    std::vector<int64_t> big = {INT64_MAX, INT64_MIN, 0};
    auto ib = items_of(big);
    // INT64_MAX minus INT64_MIN overflows int64, so the kernel returns 0.
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, t.mo(), NTYPE_BIGINT, 3, ib.data(), 'A'), 0);
    // All equal and single items need nothing.
    uint64_t before = t.allocs;
    std::vector<int32_t> same(10, 4);
    auto is = items_of(same);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, t.mo(), NTYPE_INT, 10, is.data(), 'A'), 1);
    EXPECT_EQ(bdta3_count_sort_col_int(nullptr, t.mo(), NTYPE_INT, 1, is.data(), 'A'), 1);
    EXPECT_EQ(t.allocs, before);
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(SortColTest, KernelsGiveBackTheBudgetOnEveryFailure)
{
    Params::set(wv::dl::PARA_SORT_OPT_SIZE, 1);
    std::mt19937 rng(9);
    std::vector<int32_t> iv(5000);
    for (auto &x : iv)
        x = int32_t(rng() % 1000);
    std::vector<double> dv(60000);
    for (auto &x : dv)
        x = double(int32_t(rng()));
    for (uint64_t fail = 1; fail <= 4; fail++) {
        for (int kind = 0; kind < 2; kind++) {
            Budget budget(1000);
            Tracker t;
            // fail_at makes the tracker's Nth allocation fail, for N from 1 to 4. The sort must
            // still return 0 with sorted values and no block left behind.
            t.fail_at = fail;
            if (kind == 0) {
                auto it = items_of(iv);
                EXPECT_EQ(bdta3_sort_col(nullptr, t.mo(), NTYPE_INT, uint32_t(iv.size()), it.data(),
                                         nullptr, sort2_cmp_simple_int, 'A', 0),
                          0);
                auto got = values_of<int32_t>(it);
                EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
            } else {
                auto it = items_of(dv);
                EXPECT_EQ(bdta3_sort_col(nullptr, t.mo(), NTYPE_DOUBLE, uint32_t(dv.size()),
                                         it.data(), nullptr, sort2_cmp_simple_double, 'D', 0),
                          0);
                auto got = values_of<double>(it);
                EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend()));
            }
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
    // A budget of 0 refuses the work areas: the heap sort still sorts.
    Budget none(0);
    // A zero budget is expected to stop the kernel before it asks the tracker for anything, yet
    // the values still come out sorted.
    Tracker t;
    auto it = items_of(iv);
    EXPECT_EQ(bdta3_sort_col(nullptr, t.mo(), NTYPE_INT, uint32_t(iv.size()), it.data(), nullptr,
                             sort2_cmp_simple_int, 'A', 0),
              0);
    auto got = values_of<int32_t>(it);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(t.allocs, 0u);
}

TEST_F(SortColTest, HeapSortStopsAtAFailedCompare)
{
    Session s;
    SortHost host;
    SortHost::install();
    host.attach(s.get());
    // The host answers three compares and fails the fourth. The sort must return -7002, log it
    // under its own name, and make no fifth call.
    SortHost::lob().fail_code = -7002;
    SortHost::lob().fail_after = 3;
    const char *names[] = {"d", "b", "a", "c", "e", "f"};
    std::vector<colstr> cells;
    for (const char *n : names)
        cells.push_back(colstr{1, 0, const_cast<char *>(n)});
    auto it = items_of(cells);
    EXPECT_EQ(bdta3_heap_sort_col(s.get(), 6, it.data(), nullptr, sort2_cmp_blob, 'A', 0), -7002);
    EXPECT_TRUE(s.has(-7002, "bdta3_heap_sort_col"));
    EXPECT_EQ(SortHost::lob().calls, 4) << "no compare after the failure";
}

// The same text compare through a pointer the heap sort cannot see through.
int32_t str_through_pointer(sess_ctx *ctx, const void *a, const void *b, uint16_t f)
{
    // Calling through this wrapper gives the same result as sort2_cmp_simple_str, but the heap
    // sort sees a different function pointer.
    return sort2_cmp_simple_str(ctx, a, b, f);
}

// Texts whose comparator orders plain bytes are compared inline by the heap
// sort; the heap, and so the order of equal texts, must stay the one the
// comparator's calls give.
TEST_F(SortColTest, HeapSortOfTextComparesAsItsComparator)
{
    std::mt19937 rng(17);
    std::vector<std::string> texts(500);
    for (auto &t : texts) {
        // The texts are runs of 0 to 4 'a's plus up to two characters, mixing case and a byte
        // above 0x7F. n_blank cycles through 0, 1 and 2.
        t = std::string(rng() % 5, 'a'); // prefixes of one another, and empty texts
        for (uint32_t k = rng() % 3; k > 0; k--)
            t += char("aAbB\xe9"[rng() % 5]);
    }
    std::vector<colstr> cells(texts.size());
    for (size_t i = 0; i < texts.size(); i++)
        cells[i] = {uint32_t(texts[i].size()), uint32_t(i % 3), texts[i].data()};
    // For every flag, order and padding mode, the inline and called sorts must place the same row
    // at each position.
    for (uint16_t flags : {uint16_t(0), uint16_t(SORT2_FLAG_BYTES), uint16_t(SORT2_FLAG_NOCASE)})
        for (char order : {'A', 'D'})
            for (int32_t pad : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "flags " << flags << " order " << order << " padding " << pad);
                // The padding mode is saved and restored so later tests see the earlier value.
                const int32_t kept = global_dta_var.blank_pad_mode;
                global_dta_var.blank_pad_mode = pad;
                auto inline_items = items_of(cells), called = items_of(cells);
                EXPECT_EQ(bdta3_heap_sort_col(nullptr, uint32_t(cells.size()), inline_items.data(),
                                              nullptr, sort2_cmp_simple_str, order, flags),
                          0);
                EXPECT_EQ(bdta3_heap_sort_col(nullptr, uint32_t(cells.size()), called.data(),
                                              nullptr, str_through_pointer, order, flags),
                          0);
                global_dta_var.blank_pad_mode = kept;
                for (size_t i = 0; i < cells.size(); i++)
                    ASSERT_EQ(inline_items[i].row, called[i].row) << "position " << i;
                for (size_t i = 1; i < cells.size(); i++) {
                    int32_t r = sort2_cmp_simple_str(nullptr, inline_items[i - 1].cell,
                                                     inline_items[i].cell, flags);
                    // Descending flips the sign, so every adjacent pair must compare as not
                    // greater in the sort's own order.
                    ASSERT_LE(order == 'A' ? r : -r, 0) << "position " << i;
                }
            }
}

TEST_F(SortColTest, PartialHeapSortTakesTiesOfTheKth)
{
    std::vector<int32_t> v = {5, 1, 3, 3, 9, 3, 2};
    auto it = items_of(v);
    uint32_t taken = 0;
    // Asking for the 3 smallest of {5, 1, 3, 3, 9, 3, 2} takes 1, 2 and all three 3s: 5 items.
    // They end up at the tail of the array, largest first. A nonzero return goes with taking more
    // than asked; the one-item call below returns 0.
    int32_t r = bdta3_heap_part_sort_col(nullptr, 7, 3, it.data(), nullptr, sort2_cmp_simple_int,
                                         'A', &taken);
    // The three smallest are 1, 2, 3; the other two 3s tie with the third.
    EXPECT_EQ(taken, 5u);
    EXPECT_NE(r, 0);
    auto got = values_of<int32_t>(it);
    EXPECT_EQ(std::vector<int32_t>(got.end() - 5, got.end()),
              (std::vector<int32_t>{3, 3, 3, 2, 1}));
    std::vector<int32_t> one = {4};
    auto io = items_of(one);
    EXPECT_EQ(bdta3_heap_part_sort_col(nullptr, 1, 1, io.data(), nullptr, sort2_cmp_simple_int, 'D',
                                       &taken),
              0);
    EXPECT_EQ(taken, 1u);
}

TEST_F(SortColTest, SplittingNullRows)
{
    Tracker t;
    Batch b(t, {NTYPE_INT, NTYPE_VARCHAR}, 4);
    b.null(0, 0);
    b.put<int32_t>(0, 1, 7);
    b.null(0, 2);
    b.put<int32_t>(0, 3, 5);
    const uint32_t rows[] = {0, 1, 2, 3};
    std::vector<bdta3_sort_item> it(4);
    uint32_t nn = 0, ne = 0;
    // Rows 0 and 2 are NULL. split_null puts them first as 2, 0, then the values 1, 3. The
    // null_last form gives 1, 3, 2, 0.
    bdta3_split_null(it.data(), &b.b->cols[0], rows, 4, &nn, &ne, 0, 0);
    EXPECT_EQ(rows_of(it), (std::vector<uint32_t>{2, 0, 1, 3}));
    EXPECT_EQ(nn, 2u);
    bdta3_split_null_null_last(it.data(), &b.b->cols[0], rows, 4, &nn, &ne, 0, 0);
    EXPECT_EQ(rows_of(it), (std::vector<uint32_t>{1, 3, 2, 0}));
    // This variant reads the null flags straight from the column data and takes no selector.
    bdta3_split_null_with_null_flag(it.data(), b.b->cols[0].data, rows, 4, &nn);
    EXPECT_EQ(rows_of(it), (std::vector<uint32_t>{2, 0, 1, 3}));
    EXPECT_EQ(it[2].null_flag, 1);

    // Empty-string mode: ['', NULL, 'a'] gives [NULL][''][a].
    b.str(1, 0, "");
    b.null(1, 1);
    b.str(1, 2, "a");
    b.str(1, 3, "");
    // In empty-string mode the text column splits into NULL (row 1), then the empties (3, 0), then
    // values (2). The null_last form gives 2, 3, 0, 1.
    bdta3_split_null(it.data(), &b.b->cols[1], rows, 4, &nn, &ne, 1, 0);
    EXPECT_EQ(rows_of(it), (std::vector<uint32_t>{1, 3, 0, 2}));
    EXPECT_EQ(nn, 1u);
    EXPECT_EQ(ne, 2u);
    bdta3_split_null_null_last(it.data(), &b.b->cols[1], rows, 4, &nn, &ne, 1, 0);
    EXPECT_EQ(rows_of(it), (std::vector<uint32_t>{2, 3, 0, 1}));

    // Through a selector.
    uint16_t sel[] = {1, 1, 3, 3};
    // The selector maps every row to row 1 or row 3, both non-NULL, so no NULL is counted.
    b.b->cols[0].row_sel = sel;
    bdta3_split_null(it.data(), &b.b->cols[0], rows, 4, &nn, &ne, 0, 1);
    EXPECT_EQ(nn, 0u);
    EXPECT_EQ(bdta3_has_special_null_flag(b), 0);
    b.b->cols[0].row_sel = nullptr;
    // A null-flag byte of 5 is what bdta3_has_special_null_flag reports as 1.
    b.b->cols[1].data->null_flags[1] = 5;
    EXPECT_EQ(bdta3_has_special_null_flag(b), 1);
}

TEST_F(SortColTest, CellMoveRotatesTheBlock)
{
    std::vector<int32_t> v = {0, 1, 2, 3, 4, 5};
    auto it = items_of(v);
    std::vector<uint32_t> rows = {0, 1, 2, 3, 4, 5};
    // Positions 1 to 5 rotate so that the values from 3 onward directly follow position 0 and 1, 2
    // come after them. The rows array and the items change together.
    EXPECT_EQ(bdta3_cell_move(nullptr, nullptr, 6, it.data(), nullptr, rows.data(), nullptr, 3, 1),
              0);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 3, 4, 5, 1, 2}));
    EXPECT_EQ(rows_of(it), rows);
}

TEST_F(SortColTest, DistinctAndDuplicateChecksAgainstUnique)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 20; round++) {
        // The first 0 to 2 leading slots hold zeros and are left out of the checked sorted run of
        // n values from 0 to 7.
        uint32_t n = 1 + rng() % 40, first = rng() % 3;
        std::vector<int32_t> v(n + first);
        for (uint32_t i = first; i < n + first; i++)
            v[i] = int32_t(rng() % 8);
        std::sort(v.begin() + first, v.end());
        // Mode 2 removes duplicates. Modes 1 and 3 only detect them and return -6612 and -2369
        // respectively.
        for (int32_t mode : {1, 2, 3}) {
            Session s;
            Tracker t;
            auto it = items_of(v);
            std::vector<uint32_t> rows(v.size());
            uint32_t count = uint32_t(v.size());
            int32_t rc =
                bdta3_last_col_distinct_process(s.get(), t.mo(), it.data(), rows.data(), first,
                                                &count, sort2_cmp_simple_int, 0, mode, 0);
            std::vector<int32_t> u(v.begin() + first, v.end());
            size_t distinct = size_t(std::unique(u.begin(), u.end()) - u.begin());
            bool dup = distinct != n;
            if (mode == 2) {
                ASSERT_EQ(rc, 0);
                // Mode 2 keeps the first row of each run, in order, up to count. The dropped rows
                // move behind count, so the array still holds every row.
                EXPECT_EQ(count, first + distinct);
                std::vector<int32_t> kept;
                for (uint32_t i = first; i < count; i++)
                    kept.push_back(v[rows[i]]);
                EXPECT_EQ(kept, std::vector<int32_t>(u.begin(), u.begin() + long(distinct)));
                std::vector<uint32_t> all(rows.begin() + first, rows.end());
                std::sort(all.begin(), all.end());
                for (uint32_t i = 0; i < n; i++)
                    EXPECT_EQ(all[i], first + i) << "every row stays in the array";
            } else {
                int32_t want = dup ? (mode == 1 ? -6612 : -2369) : 0;
                EXPECT_EQ(rc, want);
                if (dup) {
                    EXPECT_TRUE(s.has(want, "bdta3_last_col_distinct_process"));
                }
                // The checking modes never change count.
                EXPECT_EQ(count, uint32_t(v.size()));
            }
            EXPECT_EQ(t.blocks(), 0u);
        }
    }
    // NULL rows last: [1, 1, 2 | NULL, NULL] keeps 1, 2 and the NULLs behind.
    std::vector<int32_t> v = {1, 1, 2, 0, 0};
    auto it = items_of(v);
    std::vector<uint32_t> rows(5);
    uint32_t count = 5;
    Tracker t;
    // The 3 non-NULL values {1, 1, 2} reduce to rows 0 and 2, the NULL rows 3 and 4 stay right
    // after them, and the duplicate row 1 moves to the end: count 4.
    EXPECT_EQ(bdta3_last_col_distinct_process_null_last(nullptr, t.mo(), it.data(), rows.data(), 0,
                                                        3, &count, sort2_cmp_simple_int, 0, 2, 0),
              0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 2, 3, 4, 1}));
    // Unique check within a NULL run under MySQL or PG rules: skipped.
    Params::set(wv::dl::PARA_COMPATIBLE_MODE, 4);
    std::vector<int32_t> d = {3, 3};
    auto id = items_of(d);
    count = 2;
    // With compatible mode 4, a last argument of 1 skips the unique check inside this run. With 0
    // the duplicate 3s raise -6612.
    EXPECT_EQ(bdta3_last_col_distinct_process(nullptr, t.mo(), id.data(), rows.data(), 0, &count,
                                              sort2_cmp_simple_int, 0, 1, 1),
              0);
    EXPECT_EQ(bdta3_last_col_distinct_process(nullptr, t.mo(), id.data(), rows.data(), 0, &count,
                                              sort2_cmp_simple_int, 0, 1, 0),
              -6612);
    // A failed work area in distinct mode.
    Session s;
    Tracker failing;
    // The first allocation fails, so distinct mode, which needs a work area, returns -503 and logs
    // it.
    failing.fail_at = 1;
    count = 2;
    EXPECT_EQ(bdta3_last_col_distinct_process(s.get(), failing.mo(), id.data(), rows.data(), 0,
                                              &count, sort2_cmp_simple_int, 0, 2, 0),
              -503);
    EXPECT_TRUE(s.has(-503, "bdta3_last_col_distinct_process"));
}

TEST_F(SortColTest, DistinctFromTheSameFlagBitmap)
{
    Session s;
    // Bit i of the bitmap is counted from the first checked position. With first = 1, bits 1 and 3
    // mark rows 11 and 13.
    const uint8_t bits[] = {0x0A}; // positions 1 and 3 repeat their predecessor
    const uint8_t none[] = {0x00};
    struct Case {
        int32_t mode;
        const uint8_t *bits;
        int32_t rc;
        uint32_t count;
        std::vector<uint32_t> rows;
    };
    // Mode 2 drops rows 11 and 13 behind the four kept rows. Modes 1 and 3 return their codes and
    // change nothing. Mode 0 and an empty bitmap also change nothing.
    const Case cases[] = {
        {2, bits, 0, 4, {9, 10, 12, 14, 11, 13}},     {2, none, 0, 6, {9, 10, 11, 12, 13, 14}},
        {1, bits, -6612, 6, {9, 10, 11, 12, 13, 14}}, {3, bits, -2369, 6, {9, 10, 11, 12, 13, 14}},
        {1, none, 0, 6, {9, 10, 11, 12, 13, 14}},     {0, bits, 0, 6, {9, 10, 11, 12, 13, 14}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> rows = {9, 10, 11, 12, 13, 14};
        uint32_t count = 6;
        EXPECT_EQ(bdta3_last_col_distinct_process_with_same_flag(s.get(), rows.data(), 1, &count,
                                                                 c.bits, c.mode, 0),
                  c.rc);
        EXPECT_EQ(count, c.count) << c.mode;
        EXPECT_EQ(rows, c.rows) << c.mode;
    }
    // NULL rows last: values 10 .. 14 then NULL rows 20, 21.
    std::vector<uint32_t> rows = {10, 11, 12, 13, 14, 20, 21};
    uint32_t count = 7;
    // Rows 11 and 13 are moved past the NULL rows 20 and 21, leaving 5 rows in count.
    EXPECT_EQ(bdta3_last_col_distinct_process_null_last_with_same_flag(s.get(), rows.data(), 0, 5,
                                                                       &count, bits, 2, 0),
              0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(rows, (std::vector<uint32_t>{10, 12, 14, 20, 21, 11, 13}));
}

TEST_F(SortColTest, HllRegistersFromTheHostsOperator)
{
    Tracker t;
    Batch b(t, {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BOOLEAN}, 64);
    for (uint32_t r = 0; r < 64; r++) {
        b.put<int32_t>(0, r, int32_t(r * 7));
        b.str(1, r, std::string(r % 5 + 1, char('a' + r % 26)));
        b.put<int32_t>(2, r, 1);
    }
    b.null(0, 3);
    // The registers against a direct computation.
    uint8_t want[256] = {};
    // The reference hashes each 4-byte value with seed 5381. The low 8 bits pick the register. The
    // rank is 1 plus the trailing zeros of the remaining 56 bits, capped at 57, and 57 when those
    // bits are all zero. Each register keeps its largest rank; the NULL row 3 is skipped.
    for (uint32_t r = 0; r < 64; r++) {
        if (r == 3)
            continue;
        int32_t v = int32_t(r * 7);
        uint64_t h = utl_murmurhash64a(&v, 4, 5381);
        uint64_t rest = h >> 8;
        uint8_t rank = uint8_t(rest == 0 ? 57 : std::min(57, 1 + __builtin_ctzll(rest)));
        want[h & 0xFF] = std::max(want[h & 0xFF], rank);
    }
    uint8_t regs[256] = {};
    EXPECT_EQ(bdta3_calc_stat_hll_register_low(regs, &b.b->cols[0], NTYPE_INT, 64), 0);
    EXPECT_EQ(memcmp(regs, want, 256), 0);
    uint8_t before[256];
    memcpy(before, regs, 256);
    // The text registers merge into the same array, so a register can only rise.
    EXPECT_EQ(bdta3_calc_stat_hll_register_low(regs, &b.b->cols[1], NTYPE_VARCHAR, 64), 0);
    for (int i = 0; i < 256; i++)
        EXPECT_GE(regs[i], before[i]) << "a register never decreases";
    uint8_t none[256] = {};
    EXPECT_EQ(bdta3_calc_stat_hll_register_low(none, &b.b->cols[2], NTYPE_BOOLEAN, 64), 0);
    EXPECT_EQ(*std::max_element(none, none + 256), 0) << "BOOLEAN is not hashed";

    // Through the host session: own plan, a worker's slot, the parent's plan.
    Session s;
    struct Case {
        uint16_t slot;
        int32_t kind;
        bool wpc;
        bool parent_plan; // the worker's own record has no plan of its own
        int32_t state;
        bool filled;
    };
    // Only two rows leave the registers unfilled: plan state 1, and slot 5. Every filled row
    // writes the reference registers into its slot and counts all 64 rows.
    const Case cases[] = {
        {0, 0, false, false, 2, true},  {1, 2, true, false, 2, true},
        {1, 2, false, true, 2, true},   {1, 0, true, true, 2, true},
        {0, 0, false, false, 1, false}, {5, 2, true, false, 2, false},
    };
    for (const Case &c : cases) {
        SortHost host, parent;
        Params::set(wv::dl::PARA_WPC_MODE, c.wpc ? 1 : 0);
        SortHost &owner = c.parent_plan ? parent : host;
        owner.add_stat_plan(2, c.state);
        if (c.parent_plan) {
            host.add_stat_plan(2, 1); // its own operator is not running
            // The worker's parent link lets the call use the parent's plan when the worker's own
            // one is not running.
            host.sess.parent = &parent.sess;
        }
        host.sess.par_slot = c.slot;
        host.sess.par_kind = c.kind;
        host.attach(s.get());
        EXPECT_EQ(bdta3_calc_stat_hll_register(s.get(), &b.b->cols[0], b, NTYPE_INT), 0);
        EXPECT_EQ(owner.op.regs_filled, c.filled ? 1 : 0) << c.slot << c.kind;
        EXPECT_EQ(owner.op.rows, c.filled ? 64u : 0u);
        if (c.filled) {
            EXPECT_EQ(memcmp(owner.op.regs[c.slot], want, 256), 0);
        }
    }
    // With no ini_sess in the session, the call still returns 0.
    s.ctx.ini_sess = nullptr;
    EXPECT_EQ(bdta3_calc_stat_hll_register(s.get(), &b.b->cols[0], b, NTYPE_INT), 0);
}

} // namespace
} // namespace sort_col_test
