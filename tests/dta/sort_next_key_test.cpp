// The run walks by their exported names: a level sorted on one key has each
// run of equal keys sorted on the keys after it, by the multi-key driver's
// walk (distinct rows moved to the end) and by the hash-partition sort's
// walk (the null-flag rule).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sort_support.h"

namespace sort_next_key_test
{
namespace
{

using sorttest::Batch;
using sorttest::Session;
using sorttest::SortTest;
using sorttest::Tracker;

// Rows 0..7 already in order on key 0; key 1 unsorted within its runs.
const int32_t kKey0[8] = {1, 1, 1, 2, 2, 3, 3, 3};
// Within the runs of key 0, key 1 reads {5,3,5}, {9,1} and {2,2,7}, so the pairs (1,5) and (3,2)
// each occur twice; the distinct walk from row 0 keeps 8 − 2 = 6 rows, and from row 3 it keeps 3 +
// 4 = 7.
const int32_t kKey1[8] = {5, 3, 5, 9, 1, 2, 2, 7};

// Each case builds a fresh fixture, because every call reorders rows in place and may set flags on
// the batch.
struct Fixture {
    Tracker t;
    Session s;
    Batch b{t, {NTYPE_INT, NTYPE_INT}, 8};
    std::vector<bdta3_sort_item> items;
    std::vector<uint32_t> rows;
    Fixture()
    {
        for (uint32_t r = 0; r < 8; r++) {
            b.put<int32_t>(0, r, kKey0[r]);
            b.put<int32_t>(1, r, kKey1[r]);
            // Each item carries only the key-0 cell and its row number; the later key columns are
            // reached through cols.
            bdta3_sort_item it{};
            it.cell = b.cell(0, r);
            it.row = r;
            it.null_flag = 1;
            items.push_back(it);
            rows.push_back(r);
        }
    }
    // Reads the key pairs through rows, so positions from..to-1 show the order the walk left.
    std::vector<std::pair<int32_t, int32_t>> pairs(uint32_t from, uint32_t to) const
    {
        std::vector<std::pair<int32_t, int32_t>> p;
        for (uint32_t i = from; i < to; i++)
            p.emplace_back(kKey0[rows[i]], kKey1[rows[i]]);
        return p;
    }
};

// Reference for rows from..7: key 0 always ascending, key 1 ascending or descending, and adjacent
// equal pairs dropped when distinct is set.
std::vector<std::pair<int32_t, int32_t>> want_pairs(uint32_t from, bool desc, bool distinct)
{
    std::vector<std::pair<int32_t, int32_t>> p;
    for (uint32_t r = from; r < 8; r++)
        p.emplace_back(kKey0[r], kKey1[r]);
    std::stable_sort(p.begin(), p.end(), [desc](const auto &x, const auto &y) {
        if (x.first != y.first)
            return x.first < y.first;
        return desc ? x.second > y.second : x.second < y.second;
    });
    if (distinct)
        p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
}

TEST_F(SortTest, NextKeyRunsAreSortedOnTheFollowingKeys)
{
    const uint16_t cols[] = {0, 1};
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    // count is the expected end of the kept rows: first plus the number of pairs kept from first
    // on, e.g. {"AA", 2, 3, 7} is 3 + 4.
    struct Case {
        const char *orders;
        int32_t mode;
        uint32_t first;
        uint32_t count;
    } cases[] = {
        {"AA", 0, 0, 8}, {"AD", 0, 0, 8}, {"AA", 2, 0, 6}, {"AA", 0, 3, 8}, {"AA", 2, 3, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.orders) + " mode " + std::to_string(c.mode) + " first " +
                     std::to_string(c.first));
        Fixture f;
        uint32_t count = 0;
        ASSERT_EQ(bdta3_sort_next_key(f.s.get(), f.t.mo(), f.b, f.items.data(), 8,
                                      sort2_cmp_simple_int, &count, c.first, c.mode, c.orders,
                                      nullptr, 0, 0, 2, cols, cmps, f.rows.data(), 0, 0),
                  0);
        EXPECT_EQ(count, c.count);
        for (uint32_t i = 0; i < c.first; i++)
            EXPECT_EQ(f.rows[i], i) << "the region before the values moved";
        // Only positions first..count-1 are compared; under mode 2 the dropped duplicates sit
        // after count, in an order the test does not fix.
        EXPECT_EQ(f.pairs(c.first, count), want_pairs(c.first, c.orders[1] == 'D', c.mode == 2));
        // Sorting a copy checks that rows is still a permutation of 0..7, with no row lost or
        // repeated.
        std::vector<uint32_t> all = f.rows;
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "rows lost";
    }
    // One key: nothing after it to sort on.
    Fixture f;
    // With a single key there is no later key, so the call keeps all 8 rows in their given order.
    uint32_t count = 0;
    EXPECT_EQ(bdta3_sort_next_key(f.s.get(), f.t.mo(), f.b, f.items.data(), 8, sort2_cmp_simple_int,
                                  &count, 0, 0, "A", nullptr, 0, 0, 1, cols, cmps, f.rows.data(), 0,
                                  0),
              0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(f.rows, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // A later key column the batch does not have.
    const uint16_t bad[] = {0, 2};
    EXPECT_EQ(bdta3_sort_next_key(f.s.get(), f.t.mo(), f.b, f.items.data(), 8, sort2_cmp_simple_int,
                                  &count, 0, 0, "AA", nullptr, 0, 0, 2, bad, cmps, f.rows.data(), 0,
                                  0),
              -543);
    EXPECT_TRUE(f.s.has(-543, "bdta3_sort_next_key"));
}

TEST_F(SortTest, NextKeyForHashPartitionsFollowsTheNullFlagRule)
{
    const uint16_t cols[] = {0, 1};
    const sort2_cmp_fn cmps[] = {sort2_cmp_simple_int, sort2_cmp_simple_int};
    for (const char *orders : {"AA", "AD"}) {
        for (uint32_t start : {0u, 3u}) {
            SCOPED_TRACE(std::string(orders) + " start " + std::to_string(start));
            Fixture f;
            // Rows 0 and 1 both lie in the key-0 run of 1, so the null-flag rule decides their
            // order against row 2.
            f.b.null(1, 0); // NULL lowest, empty highest within a run
            f.b.empty(1, 1);
            uint32_t n = 8;
            ASSERT_EQ(bdta3_sort_next_key_for_hp(f.s.get(), f.t.mo(), f.b, f.items.data(),
                                                 sort2_cmp_simple_int, &n, start, 0, orders, 2,
                                                 cols, cmps, f.rows.data()),
                      0);
            EXPECT_EQ(n, 8u);
            // NULL maps to -100 and empty to 100, outside kKey1's range of 1..9, so NULL ranks
            // below every value and empty above; 'D' reverses both.
            auto rank = [&](uint32_t r) {
                uint8_t fl = f.b.flag(1, r);
                return fl == 0 ? -100 : fl == 2 ? 100 : kKey1[r];
            };
            std::vector<uint32_t> want = {0, 1, 2, 3, 4, 5, 6, 7};
            // Positions before start stay in identity order; rows after it are compared by key and
            // rank only, because rows 5 and 6 share rank 2 and may come back in either order.
            std::stable_sort(want.begin() + start, want.end(), [&](uint32_t x, uint32_t y) {
                if (kKey0[x] != kKey0[y])
                    return kKey0[x] < kKey0[y];
                return orders[1] == 'D' ? rank(x) > rank(y) : rank(x) < rank(y);
            });
            for (uint32_t i = 0; i < 8; i++) {
                EXPECT_EQ(kKey0[f.rows[i]], kKey0[want[i]]) << i;
                EXPECT_EQ(rank(f.rows[i]), rank(want[i])) << i;
            }
        }
    }
    // A failing run's sort is pushed with the walk's name as well.
    Fixture f;
    // The sort of the run fails on the missing column; the error is recorded twice, once by the
    // inner sort and once by the walk that called it.
    const uint16_t bad[] = {0, 2};
    uint32_t n = 8;
    EXPECT_EQ(bdta3_sort_next_key_for_hp(f.s.get(), f.t.mo(), f.b, f.items.data(),
                                         sort2_cmp_simple_int, &n, 0, 0, "AA", 2, bad, cmps,
                                         f.rows.data()),
              -543);
    EXPECT_TRUE(f.s.has(-543, "bdta3_sort_for_hp"));
    EXPECT_TRUE(f.s.has(-543, "bdta3_sort_next_key_for_hp"));
}

} // namespace
} // namespace sort_next_key_test
