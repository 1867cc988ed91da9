// The bucket sort against the stable reference order of its bucket maps and
// against the column path, its same-flag bitmap, its refusals; the
// hash-partition sort.
#include <algorithm>
#include <limits>
#include <random>

#include "npar/dl_para.h"
#include "sort_support.h"

namespace sort_bucket_test
{
namespace
{

using sorttest::Batch;
using sorttest::Budget;
using sorttest::Params;
using sorttest::Session;
using sorttest::SortTest;
using sorttest::Tracker;

// Fixture that adds nothing to SortTest; every test below runs under SortTest's setup and
// teardown.
class SortBucketTest : public SortTest
{
};

// Result of one sort call: the return code, the rows in output order, and the same-key bitmap
// unpacked to one bool per output position (left empty when the call produced no bitmap).
struct Out {
    int32_t rc;
    std::vector<uint32_t> rows;
    std::vector<bool> same;
};

// Bucket sort of every row of column 0.
// The items of every row of column 0, and a record over that key (col and
// order must outlive it).
std::vector<bdta3_sort_item> col0(Batch &b, bdta3_sort_args *args, const uint16_t *col,
                                  const char *order, uint16_t flags, uint16_t keys,
                                  sort2_cmp_fn cmp)
{
    // Items start in row order, so item i holds row i's cell of column 0 before the sort reorders
    // them.
    const uint32_t n = b.b->n_rows;
    std::vector<bdta3_sort_item> items(n);
    for (uint32_t r = 0; r < n; r++)
        items[r] = {b.cell(0, r), r, 1, {}};
    // With no comparator given, one is looked up by column 0's type, so numeric tests need not
    // name one.
    if (cmp == nullptr)
        cmp = sort2_simple_fun_search(b.b->types[0]);
    bdta3_sort_args_init(args, b, col, nullptr, cmp, order, flags, keys);
    return items;
}

// Defaults sort one key in mode 0 with no flags; order is a single char whose address goes into
// the args, so it must stay alive through the call.
Out bucket(Tracker &t, Batch &b, char order, int32_t mode = 0, uint16_t keys = 1,
           uint16_t flags = 0, sort2_cmp_fn cmp = nullptr)
{
    uint32_t n = b.b->n_rows;
    const uint16_t col = 0;
    bdta3_sort_args args;
    std::vector<bdta3_sort_item> items = col0(b, &args, &col, &order, flags, keys, cmp);
    Out o;
    // 0xdead marks output slots the sort never wrote, so a short or missing write shows up as a
    // mismatch instead of a plausible row.
    o.rows.assign(n, 0xdead);
    o.rc = bdta3_bucket_sort_col(nullptr, t.mo(), &args, n, items.data(), mode, o.rows.data(), 0);
    // Bit p of the bitmap (LSB first in each byte) is unpacked to position p, e.g. position 9
    // reads byte 1, bit 1; the bitmap is then freed through the tracker and its budget share given
    // back by same_flags_mb.
    if (args.same_flags != nullptr) {
        for (uint32_t p = 0; p < n; p++)
            o.same.push_back((args.same_flags[p / 8] >> (p % 8)) & 1);
        t.obj.free(nullptr, t.obj.src, args.same_flags);
        sort_free_global_sort_buf(args.same_flags_mb);
    }
    // On success the sort also leaves the item array permuted into output order; this is checked
    // item by item.
    if (o.rc == 0) {
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(items[i].row, o.rows[i]) << "items follow the output order";
        }
    }
    return o;
}

// The reference: a stable sort by the bucket chain, level by level.
std::vector<uint32_t> ref_bucket(Batch &b, bool desc)
{
    // Ties between equal chains keep the input row order in both directions, because stable_sort
    // is used and descending only swaps the comparison's operands.
    uint32_t n = b.b->n_rows;
    uint16_t type = b.b->types[0];
    auto chain = [&](uint32_t r) { return sorttest::bucket_chain(type, b.cell(0, r)); };
    std::vector<uint32_t> rows(n);
    for (uint32_t i = 0; i < n; i++)
        rows[i] = i;
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t x, uint32_t y) {
        return desc ? chain(y) < chain(x) : chain(x) < chain(y);
    });
    return rows;
}

// Fills column 0 with values of its type; about one row in seven (x % 7 == 0) takes an extreme or
// special value, with bit 3 of x choosing the low or high extreme.
void fill_random(Batch &b, std::mt19937_64 &rng)
{
    uint16_t type = b.b->types[0];
    // Signed zeros, infinities, subnormals of both signs, the largest finite value and NaN, picked
    // by x % 8.
    const double dspecial[] = {0.0,
                               -0.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e-310,
                               -1e-310,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (uint32_t r = 0; r < b.b->n_rows; r++) {
        uint64_t x = rng();
        bool special = x % 7 == 0;
        switch (type) {
        case NTYPE_INT:
            // Ordinary INT values lie in -500..499; the overwrite just below gives every fifth row
            // a full-range value from the high 32 bits.
            b.put<int32_t>(0, r,
                           special ? (x & 8 ? INT32_MIN : INT32_MAX) : int32_t(x % 1000) - 500);
            if (x % 5 == 0)
                b.put<int32_t>(0, r, int32_t(x >> 32));
            break;
        case NTYPE_BIGINT:
            b.put<int64_t>(0, r,
                           special ? (x & 8 ? INT64_MIN : INT64_MAX) : int64_t(x >> (x % 60)));
            break;
        case NTYPE_REAL:
            b.put<float>(0, r,
                         special ? float(dspecial[x % 8]) : float(int64_t(x % 2000) - 1000) / 8);
            break;
        case NTYPE_DOUBLE:
            b.put<double>(0, r, special ? dspecial[x % 8] : double(int64_t(x)) / 3e9);
            break;
        default:
            // Any type not listed above is filled as a timestamp: years 1990..2029, or -4712 and
            // 9999 for special rows, days only 1..28 so every date exists, and a fraction below
            // 1e9.
            b.put<wvtime>(0, r,
                          sorttest::ts(int16_t(special ? (x & 8 ? -4712 : 9999) : 1990 + x % 40),
                                       uint8_t(1 + x % 12), uint8_t(1 + (x >> 8) % 28),
                                       uint8_t((x >> 16) % 24), uint8_t((x >> 24) % 60),
                                       uint8_t((x >> 30) % 60), uint32_t(x >> 40) % 1000000000u));
            break;
        }
    }
}

TEST_F(SortBucketTest, NumericKeysFollowTheirBucketChainsStably)
{
    Budget budget(64);
    std::mt19937_64 rng(41);
    for (uint16_t type : {NTYPE_INT, NTYPE_BIGINT, NTYPE_REAL, NTYPE_DOUBLE, NTYPE_DATETIME}) {
        for (uint32_t n : {2u, 3u, 50u, 3000u}) {
            Tracker t;
            Batch b(t, {type}, n);
            fill_random(b, rng);
            // Blocks held by the filled batch alone; each sort in the loop must give back
            // everything it allocated.
            const size_t base = t.blocks();
            for (char order : {'A', 'D', 'd', 'l', 'a'}) {
                // 'D', 'd' and 'l' are the descending codes here; 'A' and 'a' ascend.
                bool desc = order == 'D' || order == 'd' || order == 'l';
                Out o = bucket(t, b, order, 2);
                ASSERT_EQ(o.rc, 0) << type;
                auto want = ref_bucket(b, desc);
                EXPECT_EQ(o.rows, want) << type << " n " << n << " " << order;
                // Same flags: equal cell bytes of the chain, never across keys.
                ASSERT_EQ(o.same.size(), n);
                // Expected flag: the cell bytes equal the previous position's; timestamps compare
                // their first 10 bytes plus byte 12, other types the full column step.
                for (uint32_t p = 1; p < n; p++) {
                    bool eq =
                        memcmp(b.cell(0, o.rows[p]), b.cell(0, o.rows[p - 1]),
                               type == NTYPE_DATETIME ? 10 : size_t(b.b->cols[0].data->step)) == 0;
                    if (type == NTYPE_DATETIME)
                        eq = eq && b.cell(0, o.rows[p])[12] == b.cell(0, o.rows[p - 1])[12];
                    EXPECT_EQ(o.same[p], eq) << p;
                }
                // Against the comparator: the column path's order but for
                // -0.0 before +0.0 and NaN placement.
                sort2_cmp_fn cmp = sort2_simple_fun_search(type);
                // The comparator may call neighbours equal that the chains put apart (-0.0 and
                // +0.0), which still satisfies <= 0; only pairs with a NaN are skipped.
                for (uint32_t p = 1; p < n; p++) {
                    const uint8_t *x = b.cell(0, o.rows[p - 1]), *y = b.cell(0, o.rows[p]);
                    int32_t r = cmp(nullptr, x, y, 0);
                    bool nan =
                        (type == NTYPE_DOUBLE &&
                         (std::isnan(*reinterpret_cast<const double *>(x)) ||
                          std::isnan(*reinterpret_cast<const double *>(y)))) ||
                        (type == NTYPE_REAL && (std::isnan(*reinterpret_cast<const float *>(x)) ||
                                                std::isnan(*reinterpret_cast<const float *>(y))));
                    if (!nan) {
                        EXPECT_TRUE(desc ? r >= 0 : r <= 0) << type << " at " << p;
                    }
                }
            }
            // Checked after all five orders, so a leak in any one of them shows here.
            EXPECT_EQ(t.blocks(), base) << "only the batch is left";
        }
    }
}

TEST_F(SortBucketTest, SpecifiedNumericCases)
{
    Budget budget(64);
    Tracker t;
    {
        Batch one(t, {NTYPE_INT}, 1);
        one.put<int32_t>(0, 0, 5);
        // Allocation count before the call; one row needs no sorting, so even a two-key request
        // must allocate nothing.
        uint64_t before = t.allocs;
        Out o = bucket(t, one, 'A', 1, 2);
        EXPECT_EQ(o.rows, (std::vector<uint32_t>{0}));
        EXPECT_EQ(t.allocs, before) << "one row: nothing allocated";
    }
    {
        Batch eq(t, {NTYPE_INT}, 6);
        for (uint32_t r = 0; r < 6; r++)
            eq.put<int32_t>(0, r, 9);
        // Six equal keys descending: stability keeps the input order, and only position 0 lacks
        // the same-key bit.
        Out o = bucket(t, eq, 'D', 0, 2);
        EXPECT_EQ(o.rows, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(o.same, (std::vector<bool>{false, true, true, true, true, true}));
    }
    {
        Batch ext(t, {NTYPE_INT}, 5);
        const int32_t v[] = {1, INT32_MAX, -1, INT32_MIN, 0};
        for (uint32_t r = 0; r < 5; r++)
            ext.put<int32_t>(0, r, v[r]);
        // Ascending by value: INT32_MIN (row 3), -1 (row 2), 0 (row 4), 1 (row 0), INT32_MAX (row
        // 1).
        EXPECT_EQ(bucket(t, ext, 'A').rows, (std::vector<uint32_t>{3, 2, 4, 0, 1}));
        // 'l' gives exactly the reverse, since no two keys tie.
        EXPECT_EQ(bucket(t, ext, 'l').rows, (std::vector<uint32_t>{1, 0, 4, 2, 3}));
    }
    {
        // Strictly against the order: reversed; with a tie: stable passes.
        for (uint16_t type : {NTYPE_INT, NTYPE_BIGINT}) {
            Batch r(t, {type}, 4);
            const int v[] = {3, 2, 2, 1};
            for (uint32_t i = 0; i < 4; i++) {
                if (type == NTYPE_INT)
                    r.put<int32_t>(0, i, v[i]);
                else
                    r.put<int64_t>(0, i, v[i]);
            }
            // Input 3,2,2,1 ascending: row 3 (1), then rows 1 and 2 (both 2) in input order, then
            // row 0 (3); descending, the input is already in order and stays unchanged.
            EXPECT_EQ(bucket(t, r, 'A').rows, (std::vector<uint32_t>{3, 1, 2, 0}));
            EXPECT_EQ(bucket(t, r, 'D').rows, (std::vector<uint32_t>{0, 1, 2, 3}));
            // Row 2 becomes 0, so the keys read 3,2,0,1 and sort ascending as rows 2, 3, 1, 0.
            if (type == NTYPE_INT)
                r.put<int32_t>(0, 2, 0);
            else
                r.put<int64_t>(0, 2, 0);
            EXPECT_EQ(bucket(t, r, 'A').rows, (std::vector<uint32_t>{2, 3, 1, 0}));
        }
    }
    {
        Batch f(t, {NTYPE_REAL}, 4);
        f.put<float>(0, 0, 0.0f);
        f.put<float>(0, 1, -std::numeric_limits<float>::quiet_NaN());
        f.put<float>(0, 2, std::numeric_limits<float>::infinity());
        f.put<float>(0, 3, -0.0f);
        // Pinned order: -0.0 (row 3), +0.0 (row 0), infinity (row 2), and the negative NaN last
        // (row 1).
        Out o = bucket(t, f, 'A', 2);
        EXPECT_EQ(o.rows, (std::vector<uint32_t>{3, 0, 2, 1}));
        EXPECT_FALSE(o.same[1]) << "-0.0 and +0.0 are different keys";
    }
    {
        Batch d(t, {NTYPE_DATETIME}, 2);
        wvtime hi = sorttest::ts(9999, 12, 31), lo = sorttest::ts(-4712, 1, 1);
        d.put<wvtime>(0, 0, hi);
        d.put<wvtime>(0, 1, lo);
        // The bucket sequence of the first level is pinned at both ends of the timestamp range, 0
        // for the earliest and 58 for the latest.
        EXPECT_EQ(sort_get_bucket_seq_datetime_first(&lo), 0u);
        EXPECT_EQ(sort_get_bucket_seq_datetime_first(&hi), 58u);
        EXPECT_EQ(bucket(t, d, 'A').rows, (std::vector<uint32_t>{1, 0}));
        // A cell outside the walked ranges: refused.
        wvtime bad = sorttest::ts(2000, 13, 1);
        // Month 13 falls outside the walked range, so the whole sort returns -503 rather than
        // placing the row.
        d.put<wvtime>(0, 1, bad);
        EXPECT_EQ(bucket(t, d, 'A').rc, -503);
        int16_t range = 0;
        // Level 2's bucket range is pinned at 12.
        sort_get_bucket_range_datetime(2, &range);
        EXPECT_EQ(range, 12);
    }
    // Every batch and buffer made in this test has been freed by this point.
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(SortBucketTest, CharacterKeys)
{
    Budget budget(64);
    Tracker t;
    // Builds a VARCHAR batch where each row's second value is its count of implied trailing
    // blanks, sorts it, and renders each row with one '_' per blank so blank counts show in the
    // result.
    auto sorted = [&](std::vector<std::pair<std::string, uint32_t>> v, char order, uint16_t flags,
                      sort2_cmp_fn cmp) {
        Batch b(t, {NTYPE_VARCHAR}, uint32_t(v.size()));
        for (uint32_t r = 0; r < v.size(); r++)
            b.str(0, r, v[r].first, v[r].second);
        Out o = bucket(t, b, order, 0, 1, flags, cmp);
        EXPECT_EQ(o.rc, 0);
        std::vector<std::string> got;
        for (uint32_t r : o.rows)
            got.push_back(v[r].first + std::string(v[r].second, '_'));
        return got;
    };
    const std::vector<std::pair<std::string, uint32_t>> basic = {
        {"b", 0}, {"ab", 0}, {"", 0}, {"a", 0}};
    // The empty string sorts before every other, and a string sorts before any longer string it
    // prefixes ("a" before "ab").
    EXPECT_EQ(sorted(basic, 'A', 0, sort2_cmp_simple_str),
              (std::vector<std::string>{"", "a", "ab", "b"}));
    EXPECT_EQ(sorted(basic, 'D', 0, sort2_cmp_simple_str),
              (std::vector<std::string>{"b", "ab", "a", ""}));
    // Case fold off: 'AB' parts from 'ab' at the first byte.
    Params::set(wv::dl::PARA_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(sorted({{"ab", 0}, {"AB", 0}}, 'A', 0, sort2_cmp_simple_str),
              (std::vector<std::string>{"AB", "ab"}));
    // With blank: equal bytes ordered by their implied blanks.
    EXPECT_EQ(sorted({{"x", 2}, {"x", 0}, {"x", 1}}, 'A', 0, sort2_cmp_simple_str_with_blank),
              (std::vector<std::string>{"x", "x_", "x__"}));
    EXPECT_EQ(sorted({{"x", 2}, {"x", 0}, {"x", 1}}, 'D', 0, sort2_cmp_simple_str_with_blank),
              (std::vector<std::string>{"x__", "x_", "x"}));

    // Input in order or strictly against it, and against it with a tie.
    EXPECT_EQ(sorted({{"d", 0}, {"c", 0}, {"b", 0}, {"a", 0}}, 'A', 0, sort2_cmp_simple_str),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    // Reversed input with a duplicate: both "b" rows land together between "a" and "c".
    EXPECT_EQ(sorted({{"c", 0}, {"b", 0}, {"b", 0}, {"a", 0}}, 'A', 0, sort2_cmp_simple_str),
              (std::vector<std::string>{"a", "b", "b", "c"}));
    EXPECT_EQ(sorted({{"a", 0}, {"b", 0}, {"b", 0}}, 'D', 0, sort2_cmp_simple_str),
              (std::vector<std::string>{"b", "b", "a"}));

    // Large random batches (deep shared prefixes, skewed first bytes)
    // against the comparator.
    std::mt19937 rng(8);
    for (uint32_t n : {600u, 5000u}) {
        std::vector<std::pair<std::string, uint32_t>> v;
        for (uint32_t i = 0; i < n; i++) {
            // One string in five begins with "q", the rest with 0..29 'p's, then 0..3 letters from
            // 'a' to 'd': long shared prefixes and a lopsided first byte.
            std::string s = rng() % 5 == 0 ? "q" : std::string(size_t(rng() % 30), 'p');
            for (uint32_t k = rng() % 4; k > 0; k--)
                s.push_back(char('a' + rng() % 4));
            v.push_back({s, 0});
        }
        for (char order : {'A', 'D'}) {
            auto got = sorted(v, order, 0, sort2_cmp_simple_str);
            // The reference is std::sort on the rendered strings, which compares bytes; all
            // characters here are ASCII and no row has blanks, so this matches the comparator.
            auto want = got;
            std::sort(want.begin(), want.end());
            if (order == 'D')
                std::reverse(want.begin(), want.end());
            EXPECT_EQ(got, want) << n << order;
        }
    }
    EXPECT_EQ(t.blocks(), 0u);
}

TEST_F(SortBucketTest, RefusalsAndTheDriversFallback)
{
    Tracker t;
    // Column 0 holds 100 down to 1, so row 99 has the lowest key; the DEC column is only there so
    // the batch has a non-bucketable column.
    Batch b(t, {NTYPE_INT, NTYPE_DEC}, 100);
    for (uint32_t r = 0; r < 100; r++)
        b.put<int32_t>(0, r, int32_t(100 - r));
    {
        // A zero budget makes the bucket sort refuse with -503 before sorting anything.
        Budget none(0);
        EXPECT_EQ(bucket(t, b, 'A').rc, -503);
        // The driver with the bucket sort asked falls back to the column sort.
        Session s;
        std::vector<uint32_t> rows(100);
        for (uint32_t i = 0; i < 100; i++)
            rows[i] = i;
        uint32_t count = 0;
        const uint16_t col = 0;
        Params::set(wv::dl::PARA_SORT_FLAG, 4);
        // The driver still succeeds with the bucket sort asked for, returning rows in full reverse
        // (row 99 first).
        ASSERT_EQ(bdta3_sort_with_selector(s.get(), t.mo(), b, 100, rows.data(), 0, 1, &col, "A",
                                           nullptr, 0, nullptr, &count),
                  0);
        EXPECT_EQ(rows.front(), 99u);
        EXPECT_EQ(rows.back(), 0u);
    }
    // Failed allocations at each step give -503 and give back the budget.
    for (uint64_t fail = 1; fail <= 3; fail++) {
        Budget budget(64);
        // fail_at is an absolute allocation number, hence the current count plus the offset; it is
        // reset right after so later allocations succeed.
        t.fail_at = t.allocs + fail;
        Out o = bucket(t, b, 'A', 1, 2);
        t.fail_at = 0;
        EXPECT_TRUE(o.rc == 0 || o.rc == -503);
    }
    Budget budget(64);
    // One need_bucket query: the key column, the sort flags, the global charset to set first, and
    // the answer expected.
    struct Need {
        uint16_t col;
        uint16_t flags;
        int32_t charset;
        int32_t want;
    };
    Batch kinds(t, {NTYPE_INT, NTYPE_DEC, NTYPE_VARCHAR, NTYPE_DATETIME, NTYPE_DATE}, 1);
    // Pinned answers: INT and timestamp columns yes; DEC and DATE no; VARCHAR yes except with flag
    // 0x200 under charset 0; column index 5, past the five columns, no.
    const Need needs[] = {{0, 0, 0, 1},     {1, 0, 0, 0}, {2, 0, 0, 1}, {2, 0x200, 0, 0},
                          {2, 0x200, 1, 1}, {3, 0, 0, 1}, {4, 0, 0, 0}, {5, 0, 0, 0}};
    for (const Need &n : needs) {
        Params::set(wv::dl::PARA_GLOBAL_CHARSET, n.charset);
        EXPECT_EQ(bdta3_sort_need_bucket(nullptr, kinds, &n.col, 1, n.flags), n.want) << n.col;
    }
}

TEST_F(SortBucketTest, DriverWithBucketsMatchesTheColumnPath)
{
    Budget budget(64);
    std::mt19937_64 rng(77);
    for (int round = 0; round < 12; round++) {
        // Row counts from 50 to 649, with the key type cycling VARCHAR, INT, BIGINT across rounds.
        uint32_t n = 50 + uint32_t(rng() % 600);
        Tracker t;
        uint16_t type = round % 3 == 0 ? NTYPE_VARCHAR : round % 3 == 1 ? NTYPE_INT : NTYPE_BIGINT;
        Batch b(t, {type, NTYPE_INT}, n);
        for (uint32_t r = 0; r < n; r++) {
            // About one row in nine has a NULL key; the strings are 0..2 copies of one of three
            // letters, so ties are common.
            if (rng() % 9 == 0)
                b.null(0, r);
            else if (type == NTYPE_VARCHAR)
                b.str(0, r, std::string(size_t(rng() % 3), char('a' + rng() % 3)));
            else if (type == NTYPE_INT)
                b.put<int32_t>(0, r, int32_t(rng() % 20) - 10);
            else
                b.put<int64_t>(0, r, int64_t(rng() % 20) - 10);
            b.put<int32_t>(1, r, int32_t(rng() % 5));
        }
        const uint16_t cols[] = {0, 1};
        for (int32_t mode : {0, 2}) {
            std::vector<uint32_t> a(n), c(n);
            for (uint32_t i = 0; i < n; i++)
                a[i] = c[i] = i;
            uint32_t ca = 0, cc = 0;
            Session s;
            // Same batch, same keys, same mode: flag 0 sorts by the column path into c, flag 4 by
            // buckets into a.
            Params::set(wv::dl::PARA_SORT_FLAG, 0);
            ASSERT_EQ(bdta3_sort_with_selector(s.get(), t.mo(), b, n, c.data(), 0, 2, cols, "DA",
                                               nullptr, mode, nullptr, &cc),
                      0);
            Params::set(wv::dl::PARA_SORT_FLAG, 4);
            ASSERT_EQ(bdta3_sort_with_selector(s.get(), t.mo(), b, n, a.data(), 0, 2, cols, "DA",
                                               nullptr, mode, nullptr, &ca),
                      0);
            ASSERT_EQ(ca, cc);
            const sort2_cmp_fn cmps[] = {sort2_simple_fun_search(type), sort2_cmp_simple_int};
            const int16_t orders[] = {'D', 'A'};
            // Fully tied rows may come out in different orders on the two paths, so each position
            // is compared by its key values, not by row index.
            for (uint32_t i = 0; i < ca; i++)
                EXPECT_EQ(sort2_row_cmp(nullptr, b, a[i], b, c[i], cols, cmps, orders, 2), 0)
                    << round << " " << i;
        }
    }
}

TEST_F(SortBucketTest, DriverWithBucketsGivesEverythingBackOnFailure)
{
    std::mt19937 rng(12);
    // Each round fails a different allocation, from the 1st to the 29th, covering failures at each
    // stage of a three-key sort.
    for (uint64_t fail = 1; fail < 30; fail++) {
        Budget budget(64);
        Tracker t;
        {
            Batch b(t, {NTYPE_INT, NTYPE_BIGINT, NTYPE_VARCHAR}, 400);
            for (uint32_t r = 0; r < 400; r++) {
                b.put<int32_t>(0, r, int32_t(rng() % 7));
                b.put<int64_t>(1, r, int64_t(rng() % 5));
                b.str(2, r, std::string(1, char('a' + rng() % 3)));
            }
            const size_t base = t.blocks();
            Session s;
            Params::set(wv::dl::PARA_SORT_FLAG, 4);
            std::vector<uint32_t> rows(400);
            for (uint32_t i = 0; i < 400; i++)
                rows[i] = i;
            uint32_t count = 0;
            const uint16_t cols[] = {0, 1, 2};
            t.fail_at = t.allocs + fail;
            int32_t rc = bdta3_sort_with_selector(s.get(), t.mo(), b, 400, rows.data(), 0, 3, cols,
                                                  "ADA", nullptr, 2, nullptr, &count);
            t.fail_at = 0;
            EXPECT_TRUE(rc == 0 || rc == -503) << rc;
            // Whether the sort succeeds or fails, every block it took must be back, leaving only
            // the batch's.
            EXPECT_EQ(t.blocks(), base) << "at failure " << fail;
        }
    }
}

TEST_F(SortBucketTest, HashPartitionSort)
{
    Tracker t;
    Session s;
    Batch b(t, {NTYPE_INT, NTYPE_INT}, 4);
    // Keys for rows 0..3: NULL, 5, empty, 3.
    b.null(0, 0);
    b.put<int32_t>(0, 1, 5);
    b.empty(0, 2);
    b.put<int32_t>(0, 3, 3);
    const uint16_t cols[] = {0, 1};
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    auto run = [&](const char *orders, uint16_t keys, std::vector<uint32_t> rows) {
        uint32_t count = 0;
        int32_t rc = bdta3_sort_for_hp(s.get(), t.mo(), b, uint32_t(rows.size()), rows.data(), keys,
                                       cols, orders, 0, cmps, &count);
        EXPECT_EQ(count, rows.size());
        return std::make_pair(rc, rows);
    };
    // Ascending puts NULL lowest and empty highest: rows 0 (NULL), 3 (3), 1 (5), 2 (empty);
    // descending is the exact reverse.
    EXPECT_EQ(run("A", 1, {0, 1, 2, 3}).second, (std::vector<uint32_t>{0, 3, 1, 2}));
    EXPECT_EQ(run("D", 1, {0, 1, 2, 3}).second, (std::vector<uint32_t>{2, 1, 3, 0}));
    // Zero keys leaves the rows in the order given.
    EXPECT_EQ(run("A", 0, {3, 1, 2, 0}).second, (std::vector<uint32_t>{3, 1, 2, 0}));
    // Column 2 does not exist in a two-column batch, so the call returns -543 and records that
    // code against bdta3_sort_for_hp in the session.
    const uint16_t bad[] = {2};
    uint32_t count = 0;
    std::vector<uint32_t> rows = {0, 1};
    EXPECT_EQ(bdta3_sort_for_hp(s.get(), t.mo(), b, 2, rows.data(), 1, bad, "A", 0, cmps, &count),
              -543);
    EXPECT_TRUE(s.has(-543, "bdta3_sort_for_hp"));

    // Several keys against the reference order (NULL lowest, empty highest).
    std::mt19937 rng(4);
    Batch m(t, {NTYPE_INT, NTYPE_INT}, 300);
    for (uint32_t r = 0; r < 300; r++)
        for (uint16_t c = 0; c < 2; c++) {
            // Each cell is NULL about one time in twelve and empty one time in twelve; the rest
            // hold x % 4 for x in 2..11, so values 0..3 with many ties.
            uint32_t x = rng() % 12;
            if (x == 0)
                m.null(c, r);
            else if (x == 1)
                m.empty(c, r);
            else
                m.put<int32_t>(c, r, int32_t(x % 4));
        }
    // Flag 0 ranks as -100 and flag 2 as 100, below and above every value 0..3, matching the
    // NULL-lowest, empty-highest order.
    auto rank = [&](uint16_t c, uint32_t r) {
        uint8_t f = m.flag(c, r);
        return f == 0 ? -100 : f == 2 ? 100 : *reinterpret_cast<int32_t *>(m.cell(c, r));
    };
    std::vector<uint32_t> got(300), want(300);
    for (uint32_t i = 0; i < 300; i++)
        got[i] = want[i] = i;
    ASSERT_EQ(
        bdta3_sort_for_hp(s.get(), t.mo(), m, 300, got.data(), 2, cols, "DA", 0, cmps, &count), 0);
    // Reference order "DA": first key descending, second ascending.
    std::stable_sort(want.begin(), want.end(), [&](uint32_t x, uint32_t y) {
        if (rank(0, x) != rank(0, y))
            return rank(0, x) > rank(0, y);
        return rank(1, x) < rank(1, y);
    });
    // Rows tied on both keys may be ordered differently, so each position is checked by its ranks,
    // not by row index.
    for (uint32_t i = 0; i < 300; i++) {
        EXPECT_EQ(rank(0, got[i]), rank(0, want[i])) << i;
        EXPECT_EQ(rank(1, got[i]), rank(1, want[i])) << i;
    }
    // Out of memory for the items: -503 unpushed.
    t.fail_at = t.allocs + 1;
    EXPECT_EQ(
        bdta3_sort_for_hp(s.get(), t.mo(), m, 300, got.data(), 2, cols, "DA", 0, cmps, &count),
        -503);
    t.fail_at = 0;
}

// Rows in order by the comparator but not by their chains (-0.0 and +0.0
// compare equal and chain apart) are sorted, not left: the shortcut for
// presorted rows reads the chains the passes would.
TEST_F(SortBucketTest, PresortednessIsJudgedOnTheChains)
{
    Budget budget(64);
    Tracker t;
    struct Case {
        std::vector<double> v;
        char order;
        std::vector<uint32_t> want;
        std::vector<bool> same;
    };
    // Example: {0.0, -0.0, 1.0} ascending looks sorted to the comparator, but -0.0 has the lower
    // chain, so row 1 moves first; and since -0.0 and +0.0 differ, no same-key bit is set.
    const Case cases[] = {
        {{0.0, -0.0, 1.0}, 'A', {1, 0, 2}, {false, false, false}},
        {{-0.0, 0.0, 1.0}, 'A', {0, 1, 2}, {false, false, false}},
        {{1.0, 0.0, -0.0}, 'A', {2, 1, 0}, {false, false, false}},
        {{1.0, 0.0, -0.0}, 'D', {0, 1, 2}, {false, false, false}},
        {{-0.0, 0.0, 0.0}, 'D', {1, 2, 0}, {false, true, false}},
        {{2.0, 2.0, 1.0}, 'A', {2, 0, 1}, {false, false, true}},
        {{2.0, 2.0, 1.0}, 'D', {0, 1, 2}, {false, true, false}},
    };
    for (const Case &c : cases) {
        Batch b(t, {NTYPE_DOUBLE}, uint32_t(c.v.size()));
        for (uint32_t r = 0; r < c.v.size(); r++)
            b.put<double>(0, r, c.v[r]);
        // Each case runs in mode 2 and checks the same-key bits as well as the order.
        Out o = bucket(t, b, c.order, 2);
        SCOPED_TRACE(testing::Message()
                     << c.v[0] << ' ' << c.v[1] << ' ' << c.v[2] << ' ' << c.order);
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.rows, c.want);
        EXPECT_EQ(o.same, c.same);
    }
    EXPECT_EQ(t.blocks(), 0u);
}

/* ---- The passes by their exported names ---- */

using PassFn = int32_t (*)(sess_ctx *, rt_memobj *, bdta3_sort_args *, uint32_t *,
                           bdta3_sort_item *, uint32_t *, uint16_t);

// One pass at level 0 over every row of column 0, with a node area of two
// nodes a row and, for numeric keys, a bitmap; the scratch array given back.
Out by_pass(Tracker &t, Batch &b, PassFn pass, char order, bool bitmap, uint16_t flags = 0,
            sort2_cmp_fn cmp = nullptr)
{
    const uint32_t n = b.b->n_rows;
    // Blocks before the pass, so any block the pass keeps beyond the scratch array shows up as a
    // difference.
    const size_t blocks = t.blocks();
    const uint16_t col = 0;
    bdta3_sort_args args;
    std::vector<bdta3_sort_item> items = col0(b, &args, &col, &order, flags, 1, cmp);
    // Case folding and the blank rule are set by hand here from the flags and the comparator,
    // mirroring what the tests expect of a full sort.
    args.case_fold = (flags & 0x200) != 0 ? 1 : 0;
    args.with_blank = args.cmp == sort2_cmp_simple_str_with_blank ? 1 : 0;
    std::vector<bdta3_bucket_node> nodes(2 * size_t(n) + 1);
    // One bit per row, rounded up to whole bytes: 3000 rows take 375 bytes, 6 rows take 1.
    std::vector<uint8_t> bits((n + 7) / 8);
    args.node_out = nodes.data();
    if (bitmap)
        args.same_flags = bits.data();
    Out o;
    o.rows.assign(n, 0xdead);
    // The row count passes in through a pointer.
    uint32_t count = n;
    o.rc = pass(nullptr, t.mo(), &args, &count, items.data(), o.rows.data(), 0);
    if (args.scratch != nullptr) {
        t.obj.free(nullptr, t.obj.src, args.scratch);
        // The budget share comes back as scratch_cap entries of 16 bytes shifted to whole MiB,
        // e.g. 131072 entries give 2.
        sort_free_global_sort_buf(double((uint64_t(args.scratch_cap) * 16) >> 20));
    }
    EXPECT_EQ(t.blocks(), blocks) << "a block of the pass was kept";
    if (o.rc == 0 && bitmap) {
        // same_pos must have reached n, meaning every output position received its bit.
        EXPECT_EQ(args.same_pos, n);
        for (uint32_t p = 0; p < n; p++)
            o.same.push_back((bits[p / 8] >> (p % 8)) & 1);
    }
    return o;
}

TEST_F(SortBucketTest, NumericPassesByExportedNameFollowTheBucketChains)
{
    Budget budget(64);
    Tracker t;
    std::mt19937_64 rng(11);
    const struct {
        uint16_t type;
        PassFn pass;
    } cases[] = {
        {NTYPE_INT, bdta3_bucket_sort_int32},         {NTYPE_BIGINT, bdta3_bucket_sort_int64},
        {NTYPE_REAL, bdta3_bucket_sort_float},        {NTYPE_DOUBLE, bdta3_bucket_sort_double},
        {NTYPE_DATETIME, bdta3_bucket_sort_datetime},
    };
    for (const auto &c : cases) {
        for (char order : {'A', 'D'}) {
            SCOPED_TRACE(std::to_string(c.type) + " " + order);
            Batch b(t, {c.type}, 3000);
            fill_random(b, rng);
            // Every third INT row gets 7, so one bucket holds about a third of the rows beside
            // many small ones.
            if (c.type == NTYPE_INT)
                for (uint32_t r = 0; r < 3000; r += 3)
                    b.put<int32_t>(0, r, 7); // a dominant bucket beside the others
            Out o = by_pass(t, b, c.pass, order, true);
            ASSERT_EQ(o.rc, 0);
            EXPECT_EQ(o.rows, ref_bucket(b, order == 'D'));
            ASSERT_EQ(o.same.size(), 3000u);
            // Position 0 has no predecessor, so its bit is always clear; later bits must equal
            // chain equality with the previous row.
            EXPECT_FALSE(o.same[0]);
            for (uint32_t p = 1; p < 3000; p++)
                EXPECT_EQ(o.same[p], sorttest::bucket_chain(c.type, b.cell(0, o.rows[p])) ==
                                         sorttest::bucket_chain(c.type, b.cell(0, o.rows[p - 1])))
                    << p;
        }
    }
    // One bucket for all rows at every level: the input order, bits 1 to n-1.
    Batch eq(t, {NTYPE_INT}, 6);
    for (uint32_t r = 0; r < 6; r++)
        eq.put<int32_t>(0, r, -9);
    Out o = by_pass(t, eq, bdta3_bucket_sort_int32, 'A', true);
    EXPECT_EQ(o.rows, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(o.same, (std::vector<bool>{false, true, true, true, true, true}));
    // A TIMESTAMP field outside its walked range has no place.
    Batch d(t, {NTYPE_DATETIME}, 2);
    d.put<wvtime>(0, 0, sorttest::ts(2000, 1, 1));
    d.put<wvtime>(0, 1, sorttest::ts(2000, 13, 1));
    // With month 13, the timestamp pass alone refuses with -503, bitmap or not.
    EXPECT_EQ(by_pass(t, d, bdta3_bucket_sort_datetime, 'A', false).rc, -503);
}

TEST_F(SortBucketTest, StringPassByExportedNameOrdersAsItsComparator)
{
    Budget budget(64);
    Tracker t;
    std::mt19937_64 rng(5);
    // Most rows share a first byte (the dominant bucket, partitioned in
    // place), many a long common prefix (past byte 20 and the partition
    // level), and the rest are short and mixed in case.
    Batch b(t, {NTYPE_VARCHAR}, 3000);
    const std::string prefix(24, 'p');
    for (uint32_t r = 0; r < 3000; r++) {
        uint64_t x = rng();
        std::string s;
        // About 80% of rows are "k", a third of those followed by 24 'p's, then a number 0..699;
        // the rest are 0..3 letters, each upper or lower case.
        if (x % 10 < 8)
            s = "k" + (x % 3 == 0 ? prefix : std::string()) + std::to_string(x % 700);
        else
            for (uint32_t i = 0; i < x % 4; i++)
                s += char((x >> (8 * i + 8)) % 2 ? 'A' + (x >> (8 * i)) % 26 : 'a' + (x >> i) % 26);
        b.str(0, r, s);
    }
    // Flags 0x100 and 0x200 are both run; by_pass turns 0x200 into case folding, and the
    // comparator check uses the same flags.
    for (uint16_t flags : {uint16_t(0x100), uint16_t(0x200)}) {
        for (char order : {'A', 'D'}) {
            SCOPED_TRACE(std::to_string(flags) + " " + order);
            Out o =
                by_pass(t, b, bdta3_bucket_sort_varchar, order, false, flags, sort2_cmp_simple_str);
            ASSERT_EQ(o.rc, 0);
            // The sorted copy of the output must be 0..2999, so each row appears exactly once.
            std::vector<uint32_t> sorted = o.rows;
            std::sort(sorted.begin(), sorted.end());
            for (uint32_t i = 0; i < 3000; i++)
                ASSERT_EQ(sorted[i], i) << "every row once";
            for (uint32_t i = 1; i < 3000; i++) {
                int32_t r = sort2_cmp_simple_str(nullptr, b.cell(0, o.rows[i - 1]),
                                                 b.cell(0, o.rows[i]), flags);
                EXPECT_TRUE(order == 'A' ? r <= 0 : r >= 0) << i;
            }
        }
    }
}

TEST_F(SortBucketTest, StringPassPiecesByExportedName)
{
    Budget budget(8);
    Tracker t;
    Batch b(t, {NTYPE_VARCHAR}, 5);
    // One bucket of a level-0 pass: the first byte shared.
    const char *text[] = {"km", "ka", "km", "kz", "kb"};
    for (uint32_t r = 0; r < 5; r++)
        b.str(0, r, text[r]);
    std::vector<bdta3_sort_item> items(5);
    for (uint32_t r = 0; r < 5; r++)
        items[r] = {b.cell(0, r), r, 1, {}};
    // Links node k to k+1 and the last node to itself, with k in the second field, as an unsorted
    // list of all items.
    auto chain = [](std::vector<bdta3_bucket_node> &area) {
        for (uint32_t k = 0; k < area.size(); k++)
            area[k] = {k + 1 < area.size() ? k + 1 : k, k};
    };
    // The partition: pivot "km"; "ka" and "kb" before it, "kz" after.
    struct Case {
        char order;
        uint32_t before_head, after_head;
        int32_t before_count;
        uint32_t after_count;
    } cases[] = {{'A', 1, 3, 2, 1}, {'D', 3, 1, 1, 2}};
    for (const Case &c : cases) {
        std::vector<bdta3_bucket_node> area(5);
        chain(area);
        uint32_t bh = 0, ah = 0, ac = 0;
        int32_t bc = 0;
        ASSERT_EQ(bdta3_quick_sort_col_three_low(nullptr, t.mo(), 5, items.data(), 0, area.data(),
                                                 sort2_cmp_simple_str, c.order, 0x100, &bh, &ah,
                                                 &bc, &ac),
                  0);
        EXPECT_EQ(bh, c.before_head);
        EXPECT_EQ(ah, c.after_head);
        EXPECT_EQ(bc, c.before_count);
        EXPECT_EQ(ac, c.after_count);
        // After partitioning, node 0 (the pivot) links to node 2, the other "km", and node 2
        // points to itself, ending the equal run.
        EXPECT_EQ(area[0].next, 2u) << "the equal run follows the pivot";
        EXPECT_EQ(area[2].next, 2u);
        // The whole partition, free and in place, writes the sorted rows.
        for (int32_t in_place : {0, 1}) {
            chain(area);
            std::vector<bdta3_bucket_node> free_area(10);
            uint16_t col = 0;
            bdta3_sort_args args;
            bdta3_sort_args_init(&args, b, &col, nullptr, sort2_cmp_simple_str, &c.order, 0x100, 1);
            // Output starts at index 1, and sentinels at 0 and 6 show nothing is written outside
            // the five slots.
            std::vector<uint32_t> rows(7, 0xdead);
            int32_t pos = 1;
            ASSERT_EQ(bdta3_quick_sort_col_three(nullptr, t.mo(), &args, 5, items.data(),
                                                 rows.data(), 0, area.data(), free_area.data(),
                                                 &pos, 0, in_place),
                      0);
            // pos advances by the five rows written, from 1 to 6.
            EXPECT_EQ(pos, 6);
            const std::vector<uint32_t> want =
                c.order == 'A' ? std::vector<uint32_t>{0xdead, 1, 4, 0, 2, 3, 0xdead}
                               : std::vector<uint32_t>{0xdead, 3, 0, 2, 4, 1, 0xdead};
            EXPECT_EQ(rows, want) << in_place;
        }
    }
    // Strings that end at a level, with the blank rule: by implied blanks.
    Batch w(t, {NTYPE_VARCHAR}, 3);
    // Three rows of "ab" with 2, 0 and 1 implied blanks, all ending at the same level.
    const uint32_t blanks[] = {2, 0, 1};
    for (uint32_t r = 0; r < 3; r++)
        w.str(0, r, "ab", blanks[r]);
    for (uint32_t r = 0; r < 3; r++)
        items[r] = {w.cell(0, r), r, 1, {}};
    for (char order : {'A', 'D'}) {
        std::vector<bdta3_bucket_node> area(3);
        chain(area);
        uint16_t col = 0;
        bdta3_sort_args args;
        bdta3_sort_args_init(&args, w, &col, nullptr, sort2_cmp_simple_str_with_blank, &order, 0,
                             1);
        std::vector<uint32_t> rows(3);
        int32_t pos = 0;
        // With the blank rule off, rows tied on their bytes come out in list order.
        args.with_blank = 0;
        ASSERT_EQ(bdta3_bucket_sort_varchar_zero(nullptr, t.mo(), &args, 0, 3, area.data(),
                                                 items.data(), rows.data(), &pos),
                  0);
        EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2})) << "list order without the rule";
        pos = 0;
        args.with_blank = 1;
        ASSERT_EQ(bdta3_bucket_sort_varchar_zero(nullptr, t.mo(), &args, 0, 3, area.data(),
                                                 items.data(), rows.data(), &pos),
                  0);
        EXPECT_EQ(pos, 3);
        // With the rule on, ascending goes by blank count: row 1 (0), row 2 (1), row 0 (2);
        // descending reverses it.
        EXPECT_EQ(rows, order == 'A' ? (std::vector<uint32_t>{1, 2, 0})
                                     : (std::vector<uint32_t>{0, 2, 1}));
        // The level-end call may have grown the scratch array, so it is freed and its budget
        // returned on each iteration.
        t.obj.free(nullptr, t.obj.src, args.scratch);
        sort_free_global_sort_buf(double((uint64_t(args.scratch_cap) * 16) >> 20));
    }
    // The scratch array: 2000 first, then at least twice as many; a refused
    // budget leaves none.
    uint16_t col = 0;
    char order = 'A';
    bdta3_sort_args args;
    bdta3_sort_args_init(&args, b, &col, nullptr, sort2_cmp_simple_str, &order, 0, 1);
    const struct {
        uint32_t need;
        int32_t rc;
        uint32_t cap;
    } steps[] = {{10, 0, 2000},   {100, 0, 2000},      {2500, 0, 4000},
                 {9000, 0, 9000}, {1u << 20, -503, 0}, {5, 0, 2000}};
    for (const auto &st : steps) {
        EXPECT_EQ(bucket_extend_heap_size(nullptr, t.mo(), &args, st.need), st.rc) << st.need;
        EXPECT_EQ(args.scratch_cap, st.cap) << st.need;
        EXPECT_EQ(args.scratch != nullptr, st.cap != 0) << st.need;
    }
    // The last step left a 2000-entry array, which is freed here.
    t.obj.free(nullptr, t.obj.src, args.scratch);
    sort_free_global_sort_buf(double((uint64_t(args.scratch_cap) * 16) >> 20));
}

} // namespace
} // namespace sort_bucket_test
