// Region heaps and the host: statement accounting of their blocks, host
// buffer pages as first and later blocks, and the printed block figures.
#include <vector>

#include "heap_test_util.h"
#include "wv/aq_print.h"

namespace
{

using namespace heaptest;

TEST(HeapAccounting, OwnerChargedForEveryBlockAndCreditedAtRelease)
{
    // Ledger tracks the amount charged to each owner, which here is just an address.
    Ledger ledger;
    int owner = 0;
    mem_heap *h = make_heap(0, 0, nullptr, nullptr, &owner);
    // Creation charges the first block's 212 bytes to the owner.
    EXPECT_EQ(ledger.of(&owner), 212);
    void *mark = mem_heap_get_heap_top(h);
    for (int i = 0; i < 100; i++)
        halloc(h, 64);
    // Each block added while growing is charged too, so the figure follows total.
    EXPECT_EQ(ledger.of(&owner), static_cast<int64_t>(h->total));
    mem_heap_free_heap_top(nullptr, h, mark);
    // Releasing to the mark credits the freed blocks back.
    EXPECT_EQ(ledger.of(&owner), 212);
    for (int i = 0; i < 100; i++)
        halloc(h, 64);
    mem_heap_free(nullptr, h);
    // Freeing the heap credits everything, leaving zero.
    EXPECT_EQ(ledger.of(&owner), 0);
}

TEST(HeapAccounting, CallersFirstBlockIsNotCharged)
{
    Ledger ledger;
    int owner = 0;
    std::vector<uint8_t> store(300);
    mem_heap *h = make_heap(300, 0, store.data(), nullptr, &owner);
    // The caller's buffer costs nothing; only the block added for 400 bytes is charged.
    EXPECT_EQ(ledger.of(&owner), 0);
    halloc(h, 400);
    EXPECT_EQ(ledger.of(&owner), static_cast<int64_t>(h->cur->blk_len));
    mem_heap_free(nullptr, h);
    EXPECT_EQ(ledger.of(&owner), 0);
}

TEST(HeapAccounting, SetStmt)
{
    Ledger ledger;
    int a = 0, b = 0;
    std::vector<uint8_t> store(300);
    mem_heap *h = make_heap(300, 0, store.data());
    halloc(h, 400);
    // own is the added block alone, total less the caller's block.
    int64_t own = static_cast<int64_t>(h->total - h->blk_len);
    mem_heap_set_stmt(nullptr, h, &a); // new owner where there was none: charged
    EXPECT_EQ(ledger.of(&a), own);
    EXPECT_EQ(h->owner, &a);
    mem_heap_set_stmt(nullptr, h, &b); // owner to owner: only the field
    EXPECT_EQ(ledger.of(&a), own);
    EXPECT_EQ(ledger.of(&b), 0);
    EXPECT_EQ(h->owner, &b);
    mem_heap_set_stmt(nullptr, h, nullptr); // previous owner credited
    EXPECT_EQ(ledger.of(&b), -own);
    EXPECT_EQ(h->owner, nullptr);
    // Clearing an owner that is already null changes no figure.
    mem_heap_set_stmt(nullptr, h, nullptr);
    EXPECT_EQ(ledger.of(&b), -own);
    mem_heap_free(nullptr, h);
}

TEST(HeapPages, FirstBlockFromAPageWhenTheSourceFails)
{
    PageHost host(4096);
    rt_memobj none = failing_memobj();
    // With the source failing, the first block comes from a host page, 4096 - 24 bytes long, and
    // keeps its memobj.
    mem_heap *h = make_heap(100, 1, nullptr, &none);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->buf_page, 1);
    EXPECT_EQ(h->page_mode, MEM_HEAP_PAGE_FALLBACK);
    EXPECT_EQ(h->blk_len, 4096u - 24);
    EXPECT_EQ(h->memobj, &none);
    EXPECT_EQ(host.pages(), 1u);
    // Later blocks are pages too while the pieces fit one.
    while (h->blk_cnt < 3)
        ASSERT_NE(halloc(h, 1000), nullptr);
    // Added page blocks are 4096 - 16 long and keep no memobj.
    EXPECT_EQ(h->cur->blk_len, 4096u - 16);
    EXPECT_EQ(h->cur->buf_page, 1);
    EXPECT_EQ(h->cur->memobj, nullptr);
    EXPECT_EQ(host.pages(), 3u);
    // An added page block holds 4096 - 16 - 128 = 4096 - 144 bytes behind its header, so 8 bytes
    // more need a block no page can give.
    EXPECT_EQ(halloc(h, 4096 - 144 + 8), nullptr); // larger than a page serves
    EXPECT_NE(halloc(h, 4096 - 144), nullptr);
    mem_heap_free(nullptr, h);
}

TEST(HeapPages, SizeConditionsAtCreation)
{
    PageHost host(4096);
    rt_memobj none = failing_memobj();
    // The same 4096 - 144 limit holds at creation: one byte over fails.
    EXPECT_EQ(make_heap(4096 - 144 + 1, 0, nullptr, &none), nullptr);
    mem_heap *h = make_heap(4096 - 144, 0, nullptr, &none);
    ASSERT_NE(h, nullptr);
    mem_heap_free(nullptr, h);
    // fail() makes the host refuse pages, so with the source failing as well no first block
    // exists.
    PageHost::fail() = true;
    EXPECT_EQ(make_heap(100, 0, nullptr, &none), nullptr);
    PageHost::fail() = false;
}

TEST(HeapPages, PagesFirstMode)
{
    PageHost host(4096);
    mem_heap *h = make_heap();
    // In this mode added blocks are tried as pages first.
    h->page_mode = MEM_HEAP_PAGE_FIRST;
    halloc(h, 200);
    EXPECT_EQ(h->cur->buf_page, 1);
    halloc(h, 5000); // no page holds it: the normal source
    EXPECT_EQ(h->cur->buf_page, 0);
    PageHost::fail() = true; // a page refused: the normal source too
    halloc(h, 3000);
    EXPECT_EQ(h->cur->buf_page, 0);
    PageHost::fail() = false;
    // Only the block for the 200-byte piece came from a page.
    EXPECT_EQ(host.pages(), 1u);
    mem_heap_free(nullptr, h);
}

TEST(HeapPages, NoPageWithoutTheMode)
{
    PageHost host(4096);
    rt_memobj none = failing_memobj();
    std::vector<uint8_t> store(300);
    mem_heap *h = make_heap(300, 0, store.data(), &none);
    // Without a page mode a failing source means null, and no page is taken.
    EXPECT_EQ(halloc(h, 400), nullptr);
    EXPECT_EQ(host.pages(), 0u);
    mem_heap_free(nullptr, h);
}

TEST(HeapShow, BlockFigures)
{
    // Printing is switched on for the capture and restored afterwards.
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    mem_heap *h = make_heap();
    // 80 bytes bring the first block's top to 208, so 16 bytes need a second block, 724 long.
    halloc(h, 80);
    halloc(h, 16);
    testing::internal::CaptureStdout();
    mem_heap_info_show(h);
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = saved;
    // blk_free prints each block's top, 208 and 144; heap_size is 212 + 724 = 936, heap_free the
    // room left, 4 + 580 = 584, and heap_used the tops, 208 + 144 = 352.
    EXPECT_EQ(out, "mem_blk info<1>: blk_len = 212, blk_start = 128, blk_free = 208\n"
                   "mem_blk info<2>: blk_len = 724, blk_start = 128, blk_free = 144\n"
                   "heap_size = 936, blk_cnt = 2, heap_free = 584; heap_used = 352\n");
    mem_heap_free(nullptr, h);
}

} // namespace
