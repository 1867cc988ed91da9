// Temporary blocks with their buffer-page fallback and halt, page blocks,
// slice arrays, locked stacks, the spare-object set and the shut-down of all
// pools.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "mem2_test_util.h"

namespace mem2_tblk_test
{
namespace
{

using mem2test::ChildLog;
using mem2test::Mem2StateGuard;

// Buffer-page size written into g_buf_page_size by SetUp; the fallback numbers below derive from
// it, such as a usable size of kPage - 24 = 8168 bytes.
constexpr uint32_t kPage = 8192;

// Host buffer pages: the page's handle words lie in front of the pointer
// handed out.
struct Pages {
    int allocs = 0, frees = 0;
    // When set, page_alloc returns null without counting, which stands for a host that has no page
    // to give.
    bool refuse = false;
    // The pointer the layer handed to page_free, so a test can check which address it gives back.
    void *last_freed = nullptr;
};
Pages g_pages;

// Allocates len + 16 bytes and puts two handle words in front of the returned page: the raw
// allocation's own address, then x. page_free relies on the first of these, and PageBlocks reads
// the x it passes back as h.word.
void *page_alloc(sess_ctx *, void *, uint32_t len, uint32_t, uint64_t x, uint64_t)
{
    if (g_pages.refuse)
        return nullptr;
    g_pages.allocs++;
    auto *raw = static_cast<uint64_t *>(aligned_alloc(16, len + 16));
    raw[0] = reinterpret_cast<uintptr_t>(raw);
    raw[1] = x;
    return raw + 2;
}

void page_free(sess_ctx *, void *page)
{
    g_pages.frees++;
    g_pages.last_freed = page;
    // The first handle word in front of the page names the allocation.
    free(reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint64_t *>(page)[-2])));
}

// Each test starts from zeroed page counts; guard_ is built in the fixture's constructor, before
// SetUp runs, so it saves the buffer-page size and hooks that SetUp and host_pages overwrite and
// puts them back afterwards.
class Mem2Tblk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_pages = Pages{};
        g_buf_page_size = kPage;
    }
    // Only tests that call this have a buffer-page source; without it a temporary block has
    // nothing to fall back on once the heap refuses.
    void host_pages()
    {
        g_mem2_hook.buf_page_alloc = page_alloc;
        g_mem2_hook.buf_page_free = page_free;
    }
    // The system heap refuses everything while the object lives.
    struct HeapRefuses {
        // Copies the whole system-heap table and replaces only alloc; the destructor restores the
        // copy, so the refusal lasts exactly as long as the enclosing scope.
        HeapRefuses() : saved(wv::os::g_mem_sys)
        {
            wv::os::g_mem_sys.alloc = [](size_t) -> void * { return nullptr; };
        }
        ~HeapRefuses() { wv::os::g_mem_sys = saved; }
        wv::os::MemSys saved;
    };
    Mem2StateGuard guard_;
};

TEST_F(Mem2Tblk, TemporaryBlocks)
{
    uint32_t usable = 0;
    auto *p = static_cast<uint8_t *>(mem2_talloc_with_flinfo(nullptr, 100, &usable, "f.c", 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(usable, 100u);
    // The 8-byte word in front of the caller's bytes holds the kind tag that mem2_tfree uses to
    // choose how to release the block.
    EXPECT_EQ(wv::load_le64(p - 8), uint64_t{MEM2_TBLK_MALLOC});
    // 128 = 112 + 16, where 112 is the 100 bytes rounded to 104 plus the 8-byte tag, and 16 is the
    // same extra length that ordinary front blocks carry.
    EXPECT_EQ(mem2_blk_get(p - 8)->len, 112u + 16);
    memset(p, 0x3C, 100);
    // Passing the old length of 100 tells trealloc how many bytes to carry into the larger block.
    auto *q = static_cast<uint8_t *>(mem2_trealloc(nullptr, p, 300, 100, &usable));
    EXPECT_EQ(usable, 300u);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(q[i], 0x3C);
    // Shrinking keeps the leading bytes, and a null usable pointer is accepted.
    q = static_cast<uint8_t *>(mem2_trealloc(nullptr, q, 10, 300, nullptr));
    EXPECT_EQ(q[9], 0x3C);
    mem2_tfree(nullptr, q);
    mem2_tfree(nullptr, nullptr);

    // Memory exhausted: a host buffer page serves.
    host_pages();
    {
        HeapRefuses refuse;
        // With the heap refusing, talloc takes a whole host page instead of failing.
        auto *r = static_cast<uint8_t *>(mem2_talloc_with_flinfo(nullptr, 100, &usable, "f", 2));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(wv::load_le64(r - 8), uint64_t{MEM2_TBLK_PAGE});
        // 8168 = 8192 less the 16 bytes described in the comment below and the 8-byte tag.
        EXPECT_EQ(usable, kPage - 24);
        memset(r, 1, usable);
        EXPECT_EQ(g_pages.allocs, 1);
        mem2_tfree(nullptr, r);
        EXPECT_EQ(g_pages.frees, 1);
        // The tag word is the start of the host page, so page_free's read two words further back
        // reaches the raw allocation that page_alloc made.
        EXPECT_EQ(g_pages.last_freed, r - 8);
        // The largest request a page takes: len + 8 below the page less 16.
        void *s = mem2_talloc_with_flinfo(nullptr, kPage - 25, nullptr, "f", 3);
        EXPECT_NE(s, nullptr);
        mem2_tfree(nullptr, s);
    }
}

TEST_F(Mem2Tblk, TemporaryBlocksHaltWhenNothingServes)
{
    struct Case {
        const char *what;
        bool pages;
        bool refuse_page;
        uint32_t len;
    } cases[] = {
        {"no host pages", false, false, 16},
        {"too long for a page", true, false, kPage - 24},
        {"the host has no page", true, true, 16},
    };
    // Each case runs in a death-test child, so setting g_pages.refuse and swapping hooks inside
    // the child leave the parent's state untouched.
    for (const Case &c : cases) {
        ChildLog log;
        EXPECT_EXIT(
            {
                log.enable();
                if (c.pages)
                    host_pages();
                g_pages.refuse = c.refuse_page;
                HeapRefuses refuse;
                mem2_talloc_with_flinfo(nullptr, c.len, nullptr, "f", 4);
            },
            ::testing::KilledBySignal(SIGFPE), "")
            << c.what;
        // The halting child records its FATAL line through ChildLog, and the parent reads it back
        // after the child has died by SIGFPE.
        EXPECT_TRUE(log.has("FATAL", MEM2_TALLOC_HALT)) << c.what << "\n" << log.text();
    }
}

TEST_F(Mem2Tblk, PageBlocks)
{
    mem2_page_handle h{};
    for (uint32_t len : {16u, 4096u, 8192u}) {
        // The fourth argument of 1 asks for a page aligned to len, so len has to be a nonzero
        // power of two.
        auto *p = static_cast<uint8_t *>(mem2_page_alloc(nullptr, &h, len, 1, 0, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % len, 0u) << len;
        // No host hooks are installed yet, so the handle carries no host word.
        EXPECT_EQ(h.word, 0u);
        EXPECT_GE(p, static_cast<uint8_t *>(h.blk));
        // The aligned page must lie within 2 * len bytes from the start of the block held in
        // h.blk.
        EXPECT_LE(p + len, static_cast<uint8_t *>(h.blk) + 2 * len);
        memset(p, 0, len);
        uint64_t scratch[4];
        mem2_page_free(nullptr, &h, scratch);
    }
    EXPECT_EQ(mem2_page_alloc(nullptr, &h, 3000, 1, 0, 0), nullptr); // not a power of two
    EXPECT_EQ(mem2_page_alloc(nullptr, &h, 0, 1, 0, 0), nullptr);
    // Without the alignment flag any length is taken and the block itself is returned.
    void *plain = mem2_page_alloc(nullptr, &h, 3000, 0, 0, 0);
    EXPECT_EQ(plain, h.blk);
    mem2_page_free(nullptr, &h, nullptr);

    host_pages();
    // With host hooks installed the page comes from page_alloc, and 99 is the x stored in its
    // second handle word.
    auto *hp = static_cast<uint8_t *>(mem2_page_alloc(nullptr, &h, kPage, 0, 99, 0));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(h.blk, hp); // the raw page, from the first handle word
    EXPECT_EQ(h.word, 99u);
    // Free writes the handle words in front of scratch + 2 and passes that address to the host, so
    // page_free reads scratch[0] and releases the raw allocation hp.
    uint64_t scratch[2 + 1];
    mem2_page_free(nullptr, &h, scratch);
    EXPECT_EQ(g_pages.last_freed, scratch + 2);
    EXPECT_EQ(scratch[0], reinterpret_cast<uintptr_t>(hp));
}

TEST_F(Mem2Tblk, SliceArrays)
{
    mem2_arr arr;
    mem2_arr_init(nullptr, &arr, 4, 12);
    // Items on a buffer page: (8192 - 56) / 12 = 678.
    EXPECT_EQ(arr.page_items, (kPage - 56) / 12);
    uint8_t item[12];
    EXPECT_EQ(mem2_arr_pop(nullptr, &arr, item), MEM2_ARR_EMPTY);
    EXPECT_EQ(mem2_arr_is_empty(&arr), 1);
    auto make = [](int v) {
        std::vector<uint8_t> b(12, static_cast<uint8_t>(v));
        return b;
    };
    for (int v = 1; v <= 4; v++)
        ASSERT_EQ(mem2_arr_push(nullptr, &arr, make(v).data()), 0);
    // The 4 passed to init is the first slice's capacity, so the fifth push below has to open a
    // second slice.
    EXPECT_EQ(arr.first->cap, 4u);
    EXPECT_EQ(mem2_arr_push(nullptr, &arr, make(5).data()), 0);
    EXPECT_EQ(arr.n_slice, 2u);
    EXPECT_EQ(mem2_arr_get_size(&arr), 5u);
    EXPECT_EQ(mem2_arr_cur_check(&arr, 5), 1);
    EXPECT_EQ(*static_cast<uint8_t *>(mem2_arr_get(&arr, 4)), 5);
    // Index 8 lies past the five items stored, so the lookup gives null instead of slice memory.
    EXPECT_EQ(mem2_arr_get(&arr, 8), nullptr);
    EXPECT_EQ(mem2_arr_last_slice(&arr), arr.last);
    // Pop is last-in first-out; both ends of each 12-byte item are checked, so a partly copied
    // item fails.
    for (int v = 5; v >= 1; v--) {
        ASSERT_EQ(mem2_arr_pop(nullptr, &arr, item), 0);
        EXPECT_EQ(item[0], v);
        EXPECT_EQ(item[11], v);
    }
    EXPECT_EQ(mem2_arr_pop(nullptr, &arr, item), MEM2_ARR_EMPTY);
    EXPECT_EQ(arr.n_slice, 2u); // slices are kept

    // Walking forward over what was pushed.
    for (int v = 1; v <= 7; v++)
        mem2_arr_push(nullptr, &arr, make(v).data());
    EXPECT_EQ(mem2_arr_is_full(&arr), 1); // at the last item of the newest slice
    mem2_arr_rewind(&arr);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr), 1);
    // cur reads without advancing, since the first fetch afterwards still yields item 1.
    mem2_arr_cur(nullptr, &arr, item);
    EXPECT_EQ(item[0], 1);
    for (int v = 1; v <= 7; v++) {
        mem2_arr_fetch(nullptr, &arr, item);
        EXPECT_EQ(item[0], v);
    }
    mem2_arr_rewind(&arr);
    int steps = 0;
    while (mem2_arr_next(&arr))
        steps++;
    EXPECT_EQ(steps, 7); // up to the last item of the newest slice

    // Shrinking never frees the current slice.
    mem2_arr_push(nullptr, &arr, make(8).data()); // third slice
    EXPECT_EQ(arr.n_slice, 3u);
    mem2_arr_rewind(&arr);
    // Shrinking from the rewound position drops every slice after the current one, so only the
    // first slice remains.
    EXPECT_EQ(mem2_arr_shrink(nullptr, &arr, 100), 1);
    EXPECT_EQ(arr.n_slice, 1u);
    mem2_arr_push(nullptr, &arr, make(9).data());
    mem2_arr_push(nullptr, &arr, make(9).data());
    mem2_arr_push(nullptr, &arr, make(9).data());
    mem2_arr_push(nullptr, &arr, make(9).data());    // second slice again
    // A request to free 3 items, fewer than a whole slice, returns 1 but keeps both slices.
    EXPECT_EQ(mem2_arr_shrink(nullptr, &arr, 3), 1); // less than a slice: nothing
    EXPECT_EQ(arr.n_slice, 2u);
    mem2_arr_clear(nullptr, &arr);
    EXPECT_EQ(arr.n_slice, 1u);
    EXPECT_EQ(mem2_arr_is_rewinded(&arr), 1);
    EXPECT_EQ(mem2_arr_is_empty(&arr), 1);
    // The position lost with its slice: nothing is stored any more.
    mem2_slice_free(nullptr, &arr, arr.first);
    mem2_arr_rewind(&arr);
    // Freeing the first slice leaves nothing to rewind to.
    EXPECT_EQ(arr.cur, nullptr);
    mem2_arr_push(nullptr, &arr, make(1).data()); // a fresh array again
    EXPECT_EQ(arr.n_slice, 1u);
    mem2_slice_free(nullptr, &arr, arr.first);
    mem2_arr_push(nullptr, &arr, make(1).data());
    mem2_arr_push(nullptr, &arr, make(1).data());
    mem2_arr_push(nullptr, &arr, make(1).data());
    mem2_arr_push(nullptr, &arr, make(1).data());
    mem2_slice_free(nullptr, &arr, arr.last); // the current (newest) slice
    // After the newest slice, which holds the write position, is freed, a push fails with -1
    // instead of writing into released memory.
    EXPECT_EQ(mem2_arr_push(nullptr, &arr, make(1).data()), -1);
    mem2_arr_destroy(nullptr, &arr);
    EXPECT_EQ(arr.n_slice, 0u);
    EXPECT_EQ(arr.first, nullptr);
}

TEST_F(Mem2Tblk, LockedStack)
{
    mem2_stack st{};
    sess_ctx ctx{};
    uint64_t v = 0;
    // Pushes before init are ignored, so the stack stays empty until mem2_stack_init runs.
    mem2_stack_push(&ctx, &st, nullptr, 5); // not initialised: nothing
    mem2_stack_init(nullptr, &st, 3);
    EXPECT_EQ(mem2_stack_pop(&ctx, &st, &v), MEM2_ARR_EMPTY);
    // An empty pop returns MEM2_ARR_EMPTY and sets the out value to UINT64_MAX.
    EXPECT_EQ(v, UINT64_MAX);
    // Ten pushes run past the 3 given to init, so the stack has to grow.
    for (uint64_t i = 1; i <= 10; i++)
        EXPECT_EQ(mem2_stack_push(&ctx, &st, nullptr, i * 11), 0);
    EXPECT_EQ(mem2_stack_get_size(&st), 10u);
    for (uint64_t i = 10; i >= 1; i--) {
        ASSERT_EQ(mem2_stack_pop(&ctx, &st, &v), 0);
        EXPECT_EQ(v, i * 11);
    }
    EXPECT_EQ(mem2_stack_pop(&ctx, &st, &v), MEM2_ARR_EMPTY);

    // Several threads push and pop; every value comes out once.
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> ts;
    std::vector<std::vector<uint64_t>> got(kThreads);
    for (int t = 0; t < kThreads; t++) {
        // Every thread has its own sess_ctx and result vector; only st is shared. Each thread
        // pushes the distinct values t * 2000 + i and, on odd i, pops up to two.
        ts.emplace_back([&, t] {
            sess_ctx c{};
            for (int i = 0; i < kEach; i++) {
                mem2_stack_push(&c, &st, nullptr, uint64_t(t) * kEach + i);
                uint64_t x;
                if (i % 2 == 1) {
                    for (int k = 0; k < 2; k++) {
                        if (mem2_stack_pop(&c, &st, &x) == 0)
                            got[t].push_back(x);
                    }
                }
            }
        });
    }
    for (auto &t : ts)
        t.join();
    std::vector<uint64_t> all;
    for (auto &g : got)
        all.insert(all.end(), g.begin(), g.end());
    // What the threads left behind is drained here, so sorting the values must give exactly 0 to
    // 7999: none lost and none popped twice.
    while (mem2_stack_pop(&ctx, &st, &v) == 0)
        all.push_back(v);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t{kThreads} * kEach);
    for (size_t i = 0; i < all.size(); i++)
        ASSERT_EQ(all[i], i);

    mem2_stack_push_low(&ctx, &st, nullptr, 1);
    mem2_stack_clear(&ctx, &st);
    EXPECT_EQ(mem2_stack_get_size(&st), 0u);
    mem2_stack_destroy(&ctx, &st);
    // After destroy the stack reads as never initialised.
    EXPECT_EQ(st.inited, 0);
}

} // namespace
} // namespace mem2_tblk_test
