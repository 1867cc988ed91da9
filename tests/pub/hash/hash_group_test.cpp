// Grouped hash tables: group geometry, the first-link rule, resets that clear
// only the flags, and walks over the valid non-empty buckets (also through a
// last group that is only partly inside the table).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "container_test_util.h"
#include "wv/hash.h"

namespace
{

using ctest::all_bytes;
using ctest::FakeSource;
using ctest::kDirt;

// Links a node into bucket b the way callers must: the first link into a
// group whose flag is clear clears the group's buckets first.
void link_at(hash_table *t, uint32_t b, void *node)
{
    uint32_t g = b >> t->grp_shift;
    if (t->flags[g] == 0) {
        uint32_t first = g << t->grp_shift;
        uint64_t bytes = t->grp_bytes;
        if (first + uint64_t{t->grp_cells} > t->size)
            bytes = uint64_t{t->size - first} * HASH_CELL_SIZE;
        memset(&t->arr[first], 0, bytes);
        t->flags[g] = 1;
    }
    t->arr[b].head = node;
}

// Every head a walk returns, in order.
std::vector<void *> walk(hash_table *t)
{
    std::vector<void *> out;
    for (void *h = hash_get_first_cell_v2(t); h != nullptr; h = hash_get_next_cell_v2(t)) {
        out.push_back(h);
        if (out.size() > t->size)
            break;
    }
    return out;
}

TEST(HashGroup, Geometry)
{
    struct Case {
        uint32_t asked, cells, shift;
    };
    for (Case c :
         {Case{1, 1, 0}, Case{2, 2, 1}, Case{5, 4, 2}, Case{8, 8, 3}, Case{1000, 512, 9}}) {
        SCOPED_TRACE(c.asked);
        FakeSource src;
        hash_table *t = hash_create_in_memobj_v2(nullptr, src.obj(), 0, c.asked);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->size, 101u);
        EXPECT_EQ(t->grp_cells, c.cells);
        EXPECT_EQ(t->grp_shift, c.shift);
        EXPECT_EQ(t->grp_bytes, 16 * c.cells);
        EXPECT_EQ(t->n_flags, (101u >> c.shift) + 1);
        EXPECT_EQ(src.allocs(), 2);
        EXPECT_EQ(src.size_of(t), (101u + 5) * 16);
        EXPECT_EQ(src.size_of(t->flags), t->n_flags);
        // Flags cleared, buckets left as the memory held them.
        EXPECT_TRUE(all_bytes(t->flags, t->n_flags, 0));
        EXPECT_TRUE(all_bytes(t->arr, 101 * 16, kDirt));
        EXPECT_EQ(t->itr_head, nullptr);
        hash_table_free_by_memobj(nullptr, t, src.obj());
        EXPECT_EQ(src.live(), 0u);
    }
    FakeSource src;
    hash_table *t = hash_create_in_memobj_v2_without_prime(nullptr, src.obj(), 100, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 100u);
    EXPECT_EQ(t->n_flags, 101u); // one flag more than buckets
    // A group whose bytes, or a flag count that does not fit the header's
    // fields: refused before any allocation.
    int before = src.allocs();
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, src.obj(), 10, 1u << 28), nullptr);
    EXPECT_EQ(hash_create_in_memobj_v2_without_prime(nullptr, src.obj(), UINT32_MAX, 1), nullptr);
    EXPECT_EQ(src.allocs(), before);
}

TEST(HashGroup, ZeroedSourceAndFailures)
{
    FakeSource zeroed(true);
    hash_table *t = hash_create_in_memobj_v2(nullptr, zeroed.obj(), 10, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(all_bytes(t->flags, t->n_flags, kDirt)); // trusted to be zero
    hash_table_free_by_memobj(nullptr, t, zeroed.obj());
    EXPECT_EQ(zeroed.frees(), 0); // heap pieces go with the heap

    // The flags cannot be had: the table's block goes back.
    FakeSource src;
    src.fail_from(2);
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, src.obj(), 10, 4), nullptr);
    EXPECT_EQ(src.live(), 0u);
    EXPECT_EQ(hash_create_in_memobj_v2(nullptr, nullptr, 10, 4), nullptr);
}

TEST(HashGroup, FlagSearches)
{
    FakeSource src;
    hash_table *t = hash_create_in_memobj_v2_without_prime(nullptr, src.obj(), 1000, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(hash_cell_flag_get_first_nth(t), HASH_NO_FLAG);
    t->flags[2] = 1;
    t->flags[17] = 1;
    t->flags[999] = 1;
    t->flags[1000] = 1;
    EXPECT_EQ(hash_cell_flag_get_first_nth(t), 2u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, 2), 2u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, 3), 17u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, 18), 999u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, 1000), 1000u);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, 1001), HASH_NO_FLAG);
    EXPECT_EQ(hash_cell_get_valid_nth_ctl(t, UINT32_MAX), HASH_NO_FLAG);
    uint32_t n = 0, used = 0;
    hash_get_flag_used_cells(t, &n, &used);
    EXPECT_EQ(n, 1001u);
    EXPECT_EQ(used, 4u);
    uint32_t keep_n = 7, keep_used = 9;
    hash_get_flag_used_cells(nullptr, &keep_n, &keep_used);
    EXPECT_EQ(keep_n, 7u);
    EXPECT_EQ(keep_used, 9u);
    hash_reset_v2(t);
    EXPECT_EQ(hash_cell_flag_get_first_nth(t), HASH_NO_FLAG);

    // A table without groups has no flags to find.
    hash_table *plain = hash_create_in_memobj(nullptr, src.obj(), 10);
    EXPECT_EQ(hash_cell_flag_get_first_nth(plain), HASH_NO_FLAG);
    EXPECT_EQ(hash_get_next_cell_v2(plain), nullptr);
}

TEST(HashGroup, WalkSkipsInvalidGroupsAndStopsAtTheLastBucket)
{
    int nodes[8];
    FakeSource src; // allocates exactly: a read past the last bucket shows
    hash_table *t = hash_create_in_memobj_v2(nullptr, src.obj(), 0, 8);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->size, 101u); // the last group, 96..103, has five buckets inside
    EXPECT_EQ(hash_get_first_cell_v2(t), nullptr);
    EXPECT_EQ(t->itr_head, nullptr);

    link_at(t, 3, &nodes[0]);
    link_at(t, 97, &nodes[1]);
    link_at(t, 100, &nodes[2]);
    EXPECT_EQ(walk(t), (std::vector<void *>{&nodes[0], &nodes[1], &nodes[2]}));
    EXPECT_EQ(t->itr_head, nullptr);

    // Entering the last group in its middle.
    EXPECT_EQ(hash_get_first_cell_v2(t), &nodes[0]);
    t->itr_idx = 97;
    EXPECT_EQ(hash_get_next_cell_v2(t), &nodes[2]);
    EXPECT_EQ(t->itr_idx, 100u);
    EXPECT_EQ(hash_get_next_cell_v2(t), nullptr);

    // A group whose flag is clear is invalid whatever its buckets hold.
    t->flags[0] = 0;
    EXPECT_EQ(walk(t), (std::vector<void *>{&nodes[1], &nodes[2]}));
    hash_reset_v2(t);
    EXPECT_EQ(t->arr[97].head, &nodes[1]); // flags only
    EXPECT_EQ(hash_get_first_cell_v2(t), nullptr);
    EXPECT_EQ(t->itr_head, nullptr);
    link_at(t, 99, &nodes[3]);
    EXPECT_EQ(walk(t), (std::vector<void *>{&nodes[3]}));
    hash_table_free_by_memobj(nullptr, t, src.obj());
}

TEST(HashGroup, RandomLinksAgainstAShadowSet)
{
    std::mt19937 rng(7);
    for (uint32_t grp : {1u, 3u, 4u, 16u, 64u}) {
        SCOPED_TRACE(grp);
        FakeSource src;
        hash_table *t = hash_create_in_memobj_v2(nullptr, src.obj(), 500, grp);
        ASSERT_NE(t, nullptr);
        std::vector<int> node(t->size);
        std::set<uint32_t> shadow;
        for (int round = 0; round < 30; ++round) {
            int links = static_cast<int>(rng() % 40);
            for (int i = 0; i < links; ++i) {
                uint32_t b = rng() % t->size;
                link_at(t, b, &node[b]);
                shadow.insert(b);
            }
            std::vector<void *> want;
            for (uint32_t b : shadow)
                want.push_back(&node[b]);
            ASSERT_EQ(walk(t), want);
            uint32_t n_flags = 0, used = 0;
            hash_get_flag_used_cells(t, &n_flags, &used);
            std::set<uint32_t> groups;
            for (uint32_t b : shadow)
                groups.insert(b >> t->grp_shift);
            EXPECT_EQ(used, groups.size());
            if (rng() % 4 == 0) {
                hash_reset_v2(t);
                shadow.clear();
            }
        }
        hash_table_free_by_memobj(nullptr, t, src.obj());
    }
}

} // namespace
