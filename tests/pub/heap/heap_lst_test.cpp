// The registry of live region heaps: the switch, registration and removal,
// spare nodes, the walk of a bucket and its end.
#include <vector>

#include "heap_test_util.h"

namespace
{

using namespace heaptest;

// Has to give the registry's bucket for an address, which RegisterWalkAndRemove checks against
// mem_heap_lst_enter.
uint32_t bucket_of(const void *p)
{
    return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) ^ 0x62946A4Fu) % 117;
}

class HeapLst : public ::testing::Test
{
  protected:
    // Ending the registry after each test means each test starts with it off.
    void TearDown() override { mem_heap_lst_deinit(nullptr); }
};

TEST_F(HeapLst, OffUntilSwitchedOn)
{
    EXPECT_EQ(mem_heap_get_inited(), 0);
    mem_heap *h = make_heap(0, 0, nullptr, nullptr, nullptr, 1);
    // With no registry, a heap asking for registration gets no node.
    EXPECT_EQ(h->reg_node, nullptr);
    EXPECT_EQ(mem_heap_in_lst(h), 0);
    uint32_t b = 0;
    EXPECT_EQ(mem_heap_lst_enter(nullptr, &b), 0); // no registry yet
    mem_heap_lst_init(nullptr, 0);                 // made, still off
    EXPECT_EQ(mem_heap_get_inited(), 0);
    mem_heap *h2 = make_heap(0, 0, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(mem_heap_in_lst(h2), 0);
    // Only a second init with 1 switches the registry on.
    mem_heap_lst_init(nullptr, 1);
    EXPECT_EQ(mem_heap_get_inited(), 1);
    // Heaps made while it was off stay unregistered.
    EXPECT_EQ(mem_heap_in_lst(h), 0);
    EXPECT_EQ(mem_heap_in_lst(h2), 0);
    mem_heap_free(nullptr, h);
    mem_heap_free(nullptr, h2);
}

TEST_F(HeapLst, RegisterWalkAndRemove)
{
    mem_heap_lst_init(nullptr, 1);
    // The file and line passed here are what the bucket walk reports back.
    mem_heap *a = mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, "a.cpp", 11, 0);
    mem_heap *plain = make_heap(0, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->reg_node, nullptr);
    EXPECT_EQ(mem_heap_in_lst(a), 1);
    EXPECT_EQ(mem_heap_in_lst(plain), 0);
    EXPECT_EQ(mem_heap_in_lst(nullptr), 0);

    uint32_t b = 999;
    // Entering with a heap picks its bucket and writes the number to b; the walk runs between
    // enter and exit.
    ASSERT_EQ(mem_heap_lst_enter(a, &b), 1);
    EXPECT_EQ(b, bucket_of(a));
    const char *file = nullptr;
    uint32_t line = 0;
    mem_heap *found = nullptr;
    bool seen = false;
    // Each step gives the next node and the file, line and heap recorded in it.
    for (mem_heap_node *n = mem_heap_list_get_first(&file, &line, &found, b); n != nullptr;
         n = mem_heap_list_get_next(n, &file, &line, &found)) {
        if (found == a) {
            seen = true;
            EXPECT_STREQ(file, "a.cpp");
            EXPECT_EQ(line, 11u);
        }
    }
    mem_heap_lst_exit(b);
    EXPECT_TRUE(seen);

    mem_heap_lst_t &lst = wv::heap::lst();
    int32_t spares = lst.bucket[b].n_spare;
    // Freeing a registered heap keeps its node as a spare in its bucket.
    mem_heap_free(nullptr, a);
    EXPECT_EQ(lst.bucket[b].n_spare, spares + 1);
    mem_heap_free(nullptr, plain);

    // The switch off hides every heap; on again shows the registered ones.
    mem_heap *c = make_heap(0, 0, nullptr, nullptr, nullptr, 1);
    // info_deinit switches the registry off without forgetting its heaps; reinit shows them again.
    mem_heap_info_deinit(nullptr);
    EXPECT_EQ(mem_heap_get_inited(), 0);
    EXPECT_EQ(mem_heap_in_lst(c), 0);
    mem_heap_info_reinit(nullptr);
    EXPECT_EQ(mem_heap_in_lst(c), 1);
    mem_heap_free(nullptr, c);
}

TEST_F(HeapLst, BucketNumbers)
{
    mem_heap_lst_init(nullptr, 1);
    uint32_t b = MEM_HEAP_LST_BUCKETS;
    // Numbers at or past MEM_HEAP_LST_BUCKETS and a null pointer are refused, and the walk gives
    // null for them.
    EXPECT_EQ(mem_heap_lst_enter(nullptr, &b), 0);
    EXPECT_EQ(mem_heap_lst_enter(nullptr, nullptr), 0);
    EXPECT_EQ(mem_heap_list_get_first(nullptr, nullptr, nullptr, MEM_HEAP_LST_BUCKETS), nullptr);
    EXPECT_EQ(mem_heap_list_get_next(nullptr, nullptr, nullptr, nullptr), nullptr);
    // With a null heap the number passed in is used, and every valid bucket can be entered and
    // left.
    for (b = 0; b < MEM_HEAP_LST_BUCKETS; b++) {
        uint32_t in = b;
        ASSERT_EQ(mem_heap_lst_enter(nullptr, &in), 1);
        mem_heap_lst_exit(b);
    }
    mem_heap_lst_exit(MEM_HEAP_LST_BUCKETS); // ignored
}

// Heaps placed in the caller's memory at chosen addresses: all in one bucket.
std::vector<uint8_t *> same_bucket(std::vector<uint8_t> &store, uint32_t want)
{
    std::vector<uint8_t *> at;
    // Rounding up to 8 puts each heap where a caller-buffer heap would start anyway.
    uint8_t *base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(store.data()) + 7) &
                                                ~uintptr_t{7});
    uint32_t target = bucket_of(base);
    // Addresses 128 bytes apart, one header each, keeping only those in base's bucket.
    for (uint8_t *p = base; p + 128 <= store.data() + store.size() && at.size() < want; p += 128) {
        if (bucket_of(p) == target)
            at.push_back(p);
    }
    return at;
}

TEST_F(HeapLst, SpareNodesAreReusedAndCapped)
{
    mem_heap_lst_init(nullptr, 1);
    // Sized for about 1100 addresses in base's bucket, more than the 1002 needed.
    std::vector<uint8_t> store(size_t{128} * 117 * 1100);
    std::vector<uint8_t *> at = same_bucket(store, 1002);
    ASSERT_EQ(at.size(), 1002u);
    mem_heap_lst_bucket &bucket = wv::heap::lst().bucket[bucket_of(at[0])];

    // Length 0 with a buffer gives an unbounded block; nothing is allocated, so heaps 128 apart
    // stay separate.
    mem_heap *one = make_heap(0, 0, at[0], nullptr, nullptr, 1);
    void *node = one->reg_node;
    mem_heap_free(nullptr, one);
    EXPECT_EQ(bucket.n_spare, 1);
    mem_heap *again = make_heap(0, 0, at[1], nullptr, nullptr, 1);
    EXPECT_EQ(again->reg_node, node); // the spare node came back
    EXPECT_EQ(bucket.n_spare, 0);
    mem_heap_free(nullptr, again);

    std::vector<mem_heap *> heaps;
    for (uint8_t *p : at)
        heaps.push_back(make_heap(0, 0, p, nullptr, nullptr, 1));
    EXPECT_EQ(bucket.n_live, 1002);
    // Oldest first along the bucket.
    uint32_t b = bucket_of(at[0]);
    mem_heap *first = nullptr;
    // The walk's first node belongs to the oldest heap.
    mem_heap_list_get_first(nullptr, nullptr, &first, b);
    EXPECT_EQ(first, heaps[0]);
    for (mem_heap *h : heaps)
        mem_heap_free(nullptr, h);
    EXPECT_EQ(bucket.n_live, 0);
    // Freeing all 1002 heaps leaves only MEM_HEAP_LST_SPARE_MAX spare nodes.
    EXPECT_EQ(bucket.n_spare, MEM_HEAP_LST_SPARE_MAX);
}

TEST_F(HeapLst, EndOfTheRegistryForgetsLiveHeaps)
{
    mem_heap_lst_init(nullptr, 1);
    mem_heap *h = make_heap(0, 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(h->reg_node, nullptr);
    // Ending the registry clears every live heap's node, and such a heap can still be freed
    // afterwards.
    mem_heap_lst_deinit(nullptr);
    EXPECT_EQ(h->reg_node, nullptr);
    EXPECT_EQ(mem_heap_get_inited(), 0);
    EXPECT_EQ(mem_heap_in_lst(h), 0);
    mem_heap_free(nullptr, h);
    // A later start finds it empty.
    mem_heap_lst_init(nullptr, 1);
    // A fresh registry holds no live heaps in any bucket.
    for (uint32_t b = 0; b < MEM_HEAP_LST_BUCKETS; b++)
        EXPECT_EQ(wv::heap::lst().bucket[b].n_live, 0);
}

} // namespace
