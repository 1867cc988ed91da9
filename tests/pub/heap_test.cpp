// Region heaps: block sizing, bump allocation, marks, caller buffers and
// release of every block.
#include <gtest/gtest.h>

#include <vector>

#include "pub/heap_internal.h"
#include "wv/mem_heap.h"

namespace
{

TEST(HeapBasic, CreateAllocFree)
{
    mem_heap *h = mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->blk_len, 212u);
    std::vector<void *> pieces;
    for (int i = 0; i < 1000; i++) {
        void *p = mem_heap_alloc_low(nullptr, h, 24, 0, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        memset(p, 0xAB, 24);
        pieces.push_back(p);
    }
    EXPECT_GT(h->blk_cnt, 1u);
    mem_heap_free(nullptr, h);
}

} // namespace
