// Memory objects: the kind table, set-up of caller objects, objects living
// in their heap or pool, allocation and free through each kind, clear and
// destroy, accounting and the predicates.
#include <setjmp.h>
#include <signal.h>

#include <vector>

#include "../pub/heap/heap_test_util.h"
#include "wv/aq_print.h"
#include "wv/wv_ecode.h"

namespace
{

using namespace heaptest;

// Allocates n bytes through the object's own alloc route, passing a null first argument and this
// file and line as the call site recorded with the piece.
void *oalloc(rt_memobj *obj, uint64_t n)
{
    return rt_memobj_alloc(nullptr, obj, n, __FILE__, __LINE__);
}

// Creates a standalone pool with a fixed 65536-byte extension; size, target and the hard flag pass
// through, so make_pool(65536, 200000, 1) gives a pool that refuses to grow past 200000 bytes, as
// the dual tests rely on.
mem2_pool *make_pool(uint64_t size = 65536, uint64_t target = 0, int32_t hard = 0)
{
    return mem2_pool_create_low(nullptr, nullptr, "MO TEST", size, 65536, target, 0, 0, hard,
                                nullptr, __FILE__, __LINE__);
}

// Creates a pool memory object whose own pool holds it; size sets the first extent, ext each later
// one, and target defaults to 0.
rt_memobj *pool_object(uint64_t size = 65536, uint64_t ext = 65536, uint64_t target = 0)
{
    return rt_memobj_mem2_pool_create_low(nullptr, nullptr, "MO POOL", size, ext, target, 0, 0,
                                          nullptr, __FILE__, __LINE__);
}

TEST(MemobjTable, Rows)
{
    // Heap kinds give nothing back piece by piece, so their free entry is null, while pool and
    // dual kinds each have one. The loop checks that every kind has an overflow test, so
    // obj.is_overflow(obj.src) can be called directly for any kind, as later tests do.
    const rt_memobj_fun *t = global_rt_memobj_fun_arr;
    EXPECT_EQ(t[RT_MEMOBJ_HEAP].alloc, &rt_mem_heap_alloc);
    EXPECT_EQ(t[RT_MEMOBJ_HEAP].free, nullptr);
    EXPECT_EQ(t[RT_MEMOBJ_HEAP_FAST].alloc, &rt_mem_heap_alloc_fast);
    EXPECT_EQ(t[RT_MEMOBJ_HEAP_FAST].free, nullptr);
    EXPECT_EQ(t[RT_MEMOBJ_POOL].alloc, &rt_mem2_pool_new);
    EXPECT_EQ(t[RT_MEMOBJ_POOL].free, &rt_mem2_pool_ref_dec);
    EXPECT_EQ(t[RT_MEMOBJ_DUAL].alloc, &rt_memobj_dual_alloc);
    EXPECT_EQ(t[RT_MEMOBJ_DUAL].free, &rt_memobj_dual_free);
    EXPECT_EQ(t[RT_MEMOBJ_DUAL].is_overflow, &rt_memobj_dual_is_overflow);
    for (int k = 0; k < RT_MEMOBJ_KIND_COUNT; k++)
        EXPECT_NE(t[k].is_overflow, nullptr) << k;
}

TEST(MemobjInit, KindsAndBadArguments)
{
    mem_heap *h = make_heap();
    mem2_pool *p = make_pool();
    rt_memobj obj;
    // Filling with 0xA5 makes the checks below fail unless init itself writes the source, both
    // dual fields and in_src, rather than finding zeros already there.
    memset(&obj, 0xA5, sizeof obj);
    EXPECT_EQ(rt_memobj_init(&obj, RT_MEMOBJ_HEAP, h), EC_SUCCESS);
    EXPECT_EQ(obj.src, h);
    EXPECT_EQ(obj.dual_heap, nullptr);
    EXPECT_EQ(obj.dual_pool, nullptr);
    EXPECT_EQ(obj.in_src, 0u);
    EXPECT_EQ(rt_mem_is_heap(&obj), 1);
    EXPECT_EQ(rt_mem_get_heap(&obj), h);
    // Reinitialising the same object as a pool swaps its alloc entry, and it stops counting as a
    // heap, so get_heap gives null.
    EXPECT_EQ(rt_memobj_init(&obj, RT_MEMOBJ_POOL, p), EC_SUCCESS);
    EXPECT_EQ(obj.alloc, &rt_mem2_pool_new);
    EXPECT_EQ(rt_mem_is_heap(&obj), 0);
    EXPECT_EQ(rt_mem_get_heap(&obj), nullptr);
    // Kinds out of range on either side are refused with EC_INVALID_PARAM_VALUE, as are a null
    // object, kind 7 in the vm variant and a null dual object.
    for (int32_t bad : {-1, 4, 100})
        EXPECT_EQ(rt_memobj_init(&obj, bad, h), EC_INVALID_PARAM_VALUE) << bad;
    EXPECT_EQ(rt_memobj_init(nullptr, RT_MEMOBJ_HEAP, h), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(rt_memobj_init_for_vm(&obj, 7, h), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(rt_memobj_dual_init(nullptr, h, p), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(rt_mem_is_heap(nullptr), 0);
    EXPECT_EQ(rt_mem_get_heap(nullptr), nullptr);
    mem2_pool_destroy(nullptr, p);
    mem_heap_free(nullptr, h);
}

// Without a host a pool object without pool serves operating-system blocks,
// freed one by one; with share pools the current one is its default.
TEST(MemobjInit, PoolKindDefaults)
{
    rt_memobj obj;
    // Without a SharePool in scope, a pool kind with a null source keeps src null; its pieces
    // carry no pool in their block header and free releases them singly.
    ASSERT_EQ(rt_memobj_init(&obj, RT_MEMOBJ_POOL, nullptr), EC_SUCCESS);
    EXPECT_EQ(obj.src, nullptr);
    void *a = oalloc(&obj, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mem2_blk_get(a)->pool, nullptr);
    rt_memobj_free(nullptr, &obj, a);
    EXPECT_EQ(obj.is_overflow(obj.src), 0);
    EXPECT_EQ(rt_memobj_validate(nullptr, &obj), 1);
    rt_memobj_destroy(nullptr, &obj); // nothing to destroy

    // With a SharePool in scope, plain init takes the current share pool as the default source,
    // while init_for_vm still leaves src null.
    SharePool share(0);
    ASSERT_EQ(rt_memobj_init(&obj, RT_MEMOBJ_POOL, nullptr), EC_SUCCESS);
    EXPECT_EQ(obj.src, share.pool());
    ASSERT_EQ(rt_memobj_init_for_vm(&obj, RT_MEMOBJ_POOL, nullptr), EC_SUCCESS);
    EXPECT_EQ(obj.src, nullptr);
}

TEST(MemobjCreate, InsideAnExistingSource)
{
    // Heap and pool kinds need an existing source to place the object in; a null source gives no
    // object, as does the unknown kind 9.
    EXPECT_EQ(rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(rt_memobj_create_ex(nullptr, RT_MEMOBJ_POOL, nullptr, __FILE__, __LINE__), nullptr);
    mem_heap *h = make_heap();
    EXPECT_EQ(rt_memobj_create_ex(nullptr, 9, h, __FILE__, __LINE__), nullptr);
    // Reading used first shows that the object costs exactly RT_MEMOBJ_SIZE of the heap it is
    // placed in.
    uint64_t used = mem_heap_get_used(h);
    rt_memobj *ho = rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP_FAST, h, __FILE__, __LINE__);
    ASSERT_NE(ho, nullptr);
    EXPECT_TRUE(mem_heap_is_in_heap(h, ho));
    EXPECT_EQ(mem_heap_get_used(h), used + RT_MEMOBJ_SIZE);
    EXPECT_EQ(ho->kind, RT_MEMOBJ_HEAP_FAST);
    EXPECT_EQ(ho->src, h);

    mem2_pool *p = make_pool();
    // A pool object created in p is itself a block of p, as its block header shows.
    rt_memobj *po = rt_memobj_create_ex(nullptr, RT_MEMOBJ_POOL, p, __FILE__, __LINE__);
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(mem2_blk_get(po)->pool, p);
    EXPECT_EQ(po->src, p);

    rt_memobj dual;
    rt_memobj_dual_init(&dual, h, p);
    // Created from a caller's dual object, the new one points src at itself rather than at dual,
    // keeps both parts, and is placed in the heap part.
    rt_memobj *d2 = rt_memobj_create_ex(nullptr, RT_MEMOBJ_DUAL, &dual, __FILE__, __LINE__);
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(d2->src, d2);
    EXPECT_EQ(d2->dual_heap, h);
    EXPECT_EQ(d2->dual_pool, p);
    EXPECT_TRUE(mem_heap_is_in_heap(h, d2));

    // A failing source gives no object.
    rt_memobj none = failing_memobj();
    // 140 bytes of caller storage leave only 12 past the 128-byte offset where objects start in
    // the heap tests below, too few for an object, and the failing backing object cannot supply
    // another block.
    std::vector<uint8_t> store(140);
    mem_heap *tiny = make_heap(140, 0, store.data(), &none);
    EXPECT_EQ(rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP, tiny, __FILE__, __LINE__), nullptr);
    mem_heap_free(nullptr, tiny);

    mem2_pool_destroy(nullptr, p);
    mem_heap_free(nullptr, h);
}

/* ---- Heap objects ------------------------------------------------------------------------ */

TEST(MemobjHeap, RegisteredZeroFillingHeap)
{
    // Setting up the heap list lets the new heap register, which mem_heap_in_lst confirms below;
    // lst_deinit at the end undoes it.
    mem_heap_lst_init(nullptr, 1);
    rt_memobj *obj = rt_memobj_heap_create_ex(nullptr, nullptr, 500, __FILE__, __LINE__);
    ASSERT_NE(obj, nullptr);
    mem_heap *h = rt_mem_get_heap(obj);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(obj->kind, RT_MEMOBJ_HEAP);
    EXPECT_EQ(obj->in_src, 1u);
    EXPECT_EQ(obj->free, nullptr);
    // The object sits 128 bytes past the heap's start, inside its first block, rather than in
    // separate memory.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(obj), reinterpret_cast<uint8_t *>(h) + 128);
    EXPECT_EQ(mem_heap_in_lst(h), 1);
    EXPECT_EQ(rt_memobj_is_zero_init(obj), 1);
    // For a heap object has_enough_space answers 1 even for 2^40 bytes, although a 2^32-byte
    // allocation is refused just below.
    EXPECT_EQ(rt_memobj_has_enough_space(nullptr, obj, 1ull << 40, nullptr), 1);
    EXPECT_EQ(rt_memobj_get_heap_top(obj), mem_heap_get_heap_top(h));
    // Zero-filling means each of the 300 bytes reads 0 without any memset by the caller.
    auto *p = static_cast<uint8_t *>(oalloc(obj, 300));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(p[i], 0);
    // Both used figures of a heap object are simply the heap's own used count.
    EXPECT_EQ(rt_memobj_size_used(obj), mem_heap_get_used(h));
    EXPECT_EQ(rt_memobj_current_size_used(obj), mem_heap_get_used(h));
    EXPECT_EQ(oalloc(obj, 1ull << 32), nullptr); // beyond a heap's 32-bit lengths
    rt_memobj_destroy(nullptr, obj);
    mem_heap_lst_deinit(nullptr);
}

// A heap object's free is empty: the piece comes back with the clear, which
// keeps the object itself usable.
TEST(MemobjHeap, FreeIsEmptyAndClearKeepsTheObject)
{
    // Runs once plain and once with a SharePool(2) in scope, which turns on the heap's guard
    // magic, as magic_on shows.
    for (bool guard : {false, true}) {
        std::unique_ptr<SharePool> share;
        if (guard)
            share = std::make_unique<SharePool>(2);
        rt_memobj *obj = rt_memobj_heap_create_ex(nullptr, nullptr, 1000, __FILE__, __LINE__);
        ASSERT_NE(obj, nullptr);
        mem_heap *h = rt_mem_get_heap(obj);
        EXPECT_EQ(h->magic_on, guard ? 1 : 0);
        // top is read right after creation, so it marks the heap as holding only the object.
        void *top = mem_heap_get_heap_top(h);
        auto *p = static_cast<uint8_t *>(oalloc(obj, 64));
        rt_memobj_free(nullptr, obj, p);
        // Free did not pull the top back: it moved by the 64 bytes asked for, or by 80 with
        // guards, so 16 bytes more per piece.
        EXPECT_EQ(mem_heap_get_heap_top(h), static_cast<uint8_t *>(top) + (guard ? 80 : 64));
        // 100 pieces of 100 bytes overrun the 1000-byte first block, forcing extra blocks that the
        // clear must give back.
        for (int i = 0; i < 100; i++)
            memset(oalloc(obj, 100), 0xEE, 100);
        EXPECT_GT(h->blk_cnt, 1u);
        rt_memobj_clear(nullptr, obj);
        // Clear keeps only the first block and returns the top to its value after creation, so the
        // object, which lives in that block, stays intact and usable.
        EXPECT_EQ(h->blk_cnt, 1u);
        EXPECT_EQ(mem_heap_get_heap_top(h), top);
        EXPECT_EQ(obj->kind, RT_MEMOBJ_HEAP);
        EXPECT_EQ(obj->src, h);
        EXPECT_EQ(mem_heap_validate(nullptr, h), 1);
        EXPECT_NE(oalloc(obj, 10), nullptr);
        rt_memobj_destroy(nullptr, obj);
    }
}

TEST(MemobjHeap, FastHeaps)
{
    mem_heap_lst_init(nullptr, 1);
    // With no buffer and zero-fill flag 1 the fast heap zero-fills, but unlike
    // rt_memobj_heap_create_ex it is not put on the heap list, even though the list is set up.
    rt_memobj *a =
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1024, nullptr, 1, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, RT_MEMOBJ_HEAP_FAST);
    EXPECT_EQ(rt_mem_is_heap(a), 1);
    EXPECT_EQ(mem_heap_in_lst(rt_mem_get_heap(a)), 0); // never registered
    EXPECT_EQ(rt_memobj_is_zero_init(a), 1);
    EXPECT_NE(oalloc(a, 3000), nullptr);

    std::vector<uint8_t> store(600);
    // With caller storage and flag 0 the heap takes the buffer as its first block and does not
    // zero-fill; the object lands 128 bytes in.
    rt_memobj *b =
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 600, store.data(), 0, __FILE__, __LINE__);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b), store.data() + 128);
    EXPECT_EQ(rt_memobj_is_zero_init(b), 0);
    EXPECT_NE(oalloc(b, 3000), nullptr); // grows beyond the buffer
    // A buffer too small for the header: no heap, no object.
    EXPECT_EQ(
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 100, store.data(), 0, __FILE__, __LINE__),
        nullptr);

    // Blocks from another object, registered as asked.
    rt_memobj *c =
        rt_memobj_heap_create_fast_from_memp_ex(nullptr, a, 200, nullptr, 0, __FILE__, __LINE__, 1);
    // c's heap draws its blocks through a, so its header lies inside a's heap and records a as its
    // source; the final 1 registers it on the list.
    ASSERT_NE(c, nullptr);
    mem_heap *ch = rt_mem_get_heap(c);
    EXPECT_EQ(ch->memobj, a);
    EXPECT_TRUE(mem_heap_is_in_heap(rt_mem_get_heap(a), ch));
    EXPECT_EQ(mem_heap_in_lst(ch), 1);
    // 50 pieces of 100 bytes overrun c's 200 bytes, so further blocks must come from a.
    for (int i = 0; i < 50; i++)
        EXPECT_NE(oalloc(c, 100), nullptr);

    // c is destroyed before a because c's blocks live in a's heap.
    rt_memobj_destroy(nullptr, c);
    rt_memobj_destroy(nullptr, b);
    rt_memobj_destroy(nullptr, a);
    mem_heap_lst_deinit(nullptr);
}

// A heap object whose first block fits no object gives nothing back and
// leaves nothing behind.
TEST(MemobjHeap, ObjectThatCannotBePlaced)
{
    rt_memobj none = failing_memobj();
    // With a failing backing object not even the first block can be had, so no object results.
    EXPECT_EQ(rt_memobj_heap_create_ex(nullptr, &none, 0, __FILE__, __LINE__), nullptr);
    std::vector<uint8_t> store(137);
    // The 137-byte buffer becomes the first block, which fits no object; while BigAllocsFail(0) is
    // in scope creation still yields nothing.
    BigAllocsFail nothing(0);
    EXPECT_EQ(
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 137, store.data(), 0, __FILE__, __LINE__),
        nullptr);
}

/* ---- Heaps over pool objects ---------------------------------------------------------------- */

TEST(MemobjHeap, HeapBlocksFromAPoolObject)
{
    rt_memobj *po = pool_object();
    ASSERT_NE(po, nullptr);
    // A heap given a pool object as its source takes its blocks from that pool, its own header
    // block included.
    mem_heap *h = make_heap(0, 0, nullptr, po);
    ASSERT_NE(h, nullptr);
    mem2_pool *pool = static_cast<mem2_pool *>(po->src);
    EXPECT_EQ(mem2_blk_get(h)->pool, pool);
    // reserved is read after the heap's first block is in, so emptying must bring it back to
    // exactly this figure.
    uint64_t reserved = pool->reserved;
    for (int i = 0; i < 200; i++)
        halloc(h, 100);
    EXPECT_GT(pool->reserved, reserved);
    // Emptying hands the added blocks back to the pool, so reserved falls to its earlier figure.
    mem_heap_empty(nullptr, h);
    EXPECT_EQ(pool->reserved, reserved); // the blocks went back to the pool
    // Ordinary pool blocks set neither the overflow mark nor the extra-share mark.
    EXPECT_EQ(h->overflow, 0);
    EXPECT_EQ(h->extra_share, 0);
    mem_heap_free(nullptr, h);
    rt_memobj_destroy(nullptr, po);
}

TEST(MemobjHeap, BlocksFromTheBackupPoolMarkTheHeap)
{
    mem2_pool *bak = mem2_bak_pool_create(nullptr, 1, 0, 1, 0);
    ASSERT_NE(bak, nullptr);
    rt_memobj obj;
    rt_memobj_init(&obj, RT_MEMOBJ_POOL, bak);
    // A heap whose first block comes from a backup pool is flagged as overflowing from the start.
    mem_heap *h = make_heap(0, 0, nullptr, &obj);
    EXPECT_EQ(h->overflow, 1);
    EXPECT_EQ(mem_heap_mem_overflow(h), 1);
    mem_heap_free(nullptr, h);
    mem2_share_bak_pools_destroy(nullptr);
}

TEST(MemobjHeap, BlocksInExtraExtensionsMarkTheHeap)
{
    mem2_pool *pool = make_pool(65536, 65536);
    ASSERT_NE(pool, nullptr);
    pool->extend_mode = 1; // growth beyond the target is extra
    rt_memobj obj;
    rt_memobj_init(&obj, RT_MEMOBJ_POOL, pool);
    mem_heap *h = make_heap(0, 0, nullptr, &obj);
    EXPECT_EQ(h->extra_share, 0);
    // Allocates 20000-byte pieces until a block lands in an extra extension; the 20-block cap ends
    // the loop if that never happens.
    while (h->extra_share == 0 && h->blk_cnt < 20)
        ASSERT_NE(halloc(h, 20000), nullptr);
    // Both the heap and its current block carry the extra-share mark.
    EXPECT_EQ(h->extra_share, 1);
    EXPECT_EQ(h->cur->extra_share, 1);
    mem_heap_free(nullptr, h);
    mem2_pool_destroy(nullptr, pool);
}

/* ---- Pool objects --------------------------------------------------------------------------- */

TEST(MemobjPool, CreateAllocFreeDestroy)
{
    int owner = 0;
    // Target 100000 with hard flag 1 means the pool may not grow past 100000 bytes; owner and name
    // are stored in the pool.
    rt_memobj *obj = rt_memobj_mem2_pool_create_hard_target_low(
        nullptr, &owner, "MO HARD", 65536, 65536, 100000, 0, 0, nullptr, 1, __FILE__, __LINE__);
    ASSERT_NE(obj, nullptr);
    mem2_pool *pool = static_cast<mem2_pool *>(obj->src);
    EXPECT_EQ(obj->kind, RT_MEMOBJ_POOL);
    EXPECT_EQ(obj->in_src, 1u);
    EXPECT_EQ(mem2_blk_get(obj)->pool, pool);
    EXPECT_STREQ(mem2_pool_get_name(pool), "MO HARD");
    EXPECT_EQ(pool->hard_target, 1);
    EXPECT_EQ(pool->owner, &owner);
    EXPECT_EQ(rt_memobj_is_zero_init(obj), 0);
    // Pool objects have no heap top and do not zero-fill.
    EXPECT_EQ(rt_memobj_get_heap_top(obj), nullptr);
    std::vector<void *> live;
    for (int i = 0; i < 50; i++) {
        void *p = oalloc(obj, 1000);
        ASSERT_NE(p, nullptr);
        live.push_back(p);
    }
    uint64_t reserved = pool->reserved;
    // For a pool object the current figure is the pool's reserved bytes, and size_used is its
    // peak.
    EXPECT_EQ(rt_memobj_current_size_used(obj), reserved);
    EXPECT_EQ(rt_memobj_size_used(obj), pool->peak_size);
    for (void *p : live)
        rt_memobj_free(nullptr, obj, p);
    // Freeing each piece gives pool space back, so reserved drops.
    EXPECT_LT(pool->reserved, reserved);
    // The hard target refuses what would pass it.
    EXPECT_EQ(oalloc(obj, 200000), nullptr);
    uint64_t need = 0;
    // 10 bytes fit under the target, so the answer is 1; need is passed to receive a figure but is
    // not checked.
    EXPECT_EQ(rt_memobj_has_enough_space(nullptr, obj, 10, &need), 1);
    EXPECT_EQ(rt_memobj_validate(nullptr, obj), 1);
    rt_memobj_destroy(nullptr, obj);
}

TEST(MemobjPool, Vpool)
{
    // The vpool gets the fixed vpool name and target, an extension equal to the 65536 given, and
    // its mr and caller_mem fields stay 0.
    rt_memobj *obj = rt_memobj_vpool_create_ex(nullptr, nullptr, 65536, __FILE__, __LINE__, 0);
    ASSERT_NE(obj, nullptr);
    mem2_pool *pool = static_cast<mem2_pool *>(obj->src);
    EXPECT_STREQ(mem2_pool_get_name(pool), RT_MEMOBJ_VPOOL_NAME);
    EXPECT_EQ(pool->extend_size, 65536u);
    EXPECT_EQ(pool->size_target, RT_MEMOBJ_VPOOL_TARGET);
    EXPECT_EQ(pool->org_size, 65536u);
    EXPECT_EQ(pool->mr, 0);
    EXPECT_EQ(pool->caller_mem, 0);
    rt_memobj_destroy(nullptr, obj);
}

TEST(MemobjPool, FailedCreation)
{
    // While BigAllocsFail(0) is in scope both pool object creators return null.
    BigAllocsFail nothing(0);
    EXPECT_EQ(pool_object(), nullptr);
    EXPECT_EQ(rt_memobj_vpool_create_ex(nullptr, nullptr, 65536, __FILE__, __LINE__, 0), nullptr);
}

// A clear gives everything back and keeps the object where its users have
// it, with or without extensions kept by the clear.
TEST(MemobjPool, ClearKeepsTheObject)
{
    // Cases vary first extent, extension and load: 10 × 1000 bytes fit a 65536-byte first extent,
    // 200 × 1000 need extensions, and the last two rows pair large and small extents.
    struct Case {
        uint64_t size, ext;
        uint32_t pieces;
    } cases[] = {{65536, 65536, 10},
                 {65536, 65536, 200},
                 {1 << 20, 1 << 20, 2000},
                 {4 << 20, 65536, 5000},
                 {65536, 1 << 20, 500}};
    for (const Case &c : cases) {
        rt_memobj *obj = pool_object(c.size, c.ext);
        ASSERT_NE(obj, nullptr);
        // The byte copy lets the test prove that the clear left every field of the object
        // unchanged.
        rt_memobj saved = *obj;
        mem2_pool *pool = static_cast<mem2_pool *>(obj->src);
        for (uint32_t i = 0; i < c.pieces; i++)
            memset(oalloc(obj, 1000), 0x3C, 1000);
        rt_memobj_clear(nullptr, obj);
        EXPECT_EQ(memcmp(obj, &saved, sizeof saved), 0) << c.size << "/" << c.pieces;
        EXPECT_EQ(mem2_blk_get(obj)->pool, pool);
        // New pieces never land on the object.
        for (uint32_t i = 0; i < 100; i++) {
            auto *p = static_cast<uint8_t *>(oalloc(obj, 500));
            ASSERT_NE(p, nullptr);
            // Each new piece must lie wholly before or wholly after the object's bytes, so the
            // clear did not hand out the object's space.
            ASSERT_TRUE(p + 500 <= reinterpret_cast<uint8_t *>(obj) ||
                        p >= reinterpret_cast<uint8_t *>(obj + 1));
            memset(p, 0x4D, 500);
        }
        EXPECT_EQ(memcmp(obj, &saved, sizeof saved), 0);
        rt_memobj_destroy(nullptr, obj);
    }
}

TEST(MemobjPool, CallerObjectsClearTheirPool)
{
    mem2_pool *pool = make_pool();
    rt_memobj obj;
    // A caller-held object over a standalone pool: clearing it brings the pool's reserved bytes
    // back to their starting figure.
    rt_memobj_init(&obj, RT_MEMOBJ_POOL, pool);
    uint64_t reserved = pool->reserved;
    for (int i = 0; i < 100; i++)
        oalloc(&obj, 2000);
    rt_memobj_clear(nullptr, &obj);
    EXPECT_EQ(pool->reserved, reserved);
    rt_memobj_destroy(nullptr, &obj); // destroys the pool
}

TEST(MemobjPool, ShareObjectsNeverDestroyTheSharePool)
{
    SharePool share(0);
    rt_memobj obj;
    rt_memobj_init(&obj, RT_MEMOBJ_POOL, nullptr);
    ASSERT_EQ(obj.src, share.pool());
    void *p = oalloc(&obj, 100);
    rt_memobj_free(nullptr, &obj, p);
    // Destroying an object over the share pool must leave that pool installed and still serving
    // mem_malloc_ex.
    rt_memobj_destroy(nullptr, &obj);
    EXPECT_EQ(mem2_share_pool_get(), share.pool());
    p = mem_malloc_ex(nullptr, 100, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem2_blk_get(p)->pool, share.pool());
    mem_free(nullptr, p);
    // Nor does the pool part of a dual object.
    mem_heap *h = make_heap();
    rt_memobj dual;
    // A dual object whose pool part is the share pool; after its destroy a small mem_malloc_ex
    // must still succeed.
    rt_memobj_dual_init(&dual, h, share.pool());
    rt_memobj_destroy(nullptr, &dual);
    p = mem_malloc_ex(nullptr, 8, __FILE__, __LINE__);
    EXPECT_NE(p, nullptr);
    mem_free(nullptr, p);
}

/* ---- Dual objects ------------------------------------------------------------------------- */

class MemobjDual : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A 1000-byte heap part and a pool hard-capped at 200000 bytes, joined as one dual object
        // that TearDown destroys.
        heap_ = make_heap(1000);
        pool_ = make_pool(65536, 200000, 1);
        rt_memobj_dual_init(&obj_, heap_, pool_);
    }
    void TearDown() override { rt_memobj_destroy(nullptr, &obj_); }
    mem_heap *heap_ = nullptr;
    mem2_pool *pool_ = nullptr;
    rt_memobj obj_;
};

TEST_F(MemobjDual, HeapFirstThenPool)
{
    EXPECT_EQ(obj_.kind, RT_MEMOBJ_DUAL);
    EXPECT_EQ(obj_.src, &obj_);
    // A small piece comes from the heap part first.
    void *a = oalloc(&obj_, 100);
    EXPECT_TRUE(mem_heap_is_in_heap(heap_, a));
    uint64_t reserved = pool_->reserved;
    rt_memobj_free(nullptr, &obj_, a); // heap piece: nothing
    EXPECT_EQ(pool_->reserved, reserved);
    // A growing heap part keeps serving.
    void *b = oalloc(&obj_, 5000);
    EXPECT_TRUE(mem_heap_is_in_heap(heap_, b));
    // Longer than a heap piece can be: the pool part.
    EXPECT_EQ(oalloc(&obj_, RT_MEMOBJ_DUAL_HEAP_MAX + 1), nullptr); // beyond the hard target
    EXPECT_EQ(pool_->reserved, reserved);
    // Dual figures add the parts: heap used plus pool peak for size_used, heap used plus pool
    // reserved for the current figure.
    EXPECT_EQ(rt_memobj_size_used(&obj_), mem_heap_get_used(heap_) + pool_->peak_size);
    EXPECT_EQ(rt_memobj_current_size_used(&obj_), mem_heap_get_used(heap_) + pool_->reserved);
    EXPECT_EQ(rt_memobj_is_zero_init(&obj_), 0);
    EXPECT_EQ(rt_memobj_get_heap_top(&obj_), nullptr);
    EXPECT_EQ(rt_memobj_has_enough_space(nullptr, &obj_, 1ull << 40, nullptr), 1);
    EXPECT_EQ(rt_memobj_validate(nullptr, &obj_), 1);
    EXPECT_EQ(obj_.is_overflow(obj_.src), 0);
}

TEST_F(MemobjDual, FixedHeapPartOverflowsIntoThePool)
{
    // Reinitialising for the vm with a null source keeps both dual parts and marks the heap part
    // fixed, so it no longer grows.
    ASSERT_EQ(rt_memobj_init_for_vm(&obj_, RT_MEMOBJ_DUAL, nullptr), EC_SUCCESS);
    EXPECT_EQ(heap_->fixed, 1);
    EXPECT_EQ(obj_.dual_heap, heap_);
    void *in_heap = oalloc(&obj_, 100);
    EXPECT_TRUE(mem_heap_is_in_heap(heap_, in_heap));
    // 5000 bytes cannot fit the fixed 1000-byte heap, so the pool part serves them and the heap
    // keeps its single block.
    void *in_pool = oalloc(&obj_, 5000);
    ASSERT_NE(in_pool, nullptr);
    EXPECT_FALSE(mem_heap_is_in_heap(heap_, in_pool));
    EXPECT_EQ(mem2_blk_get(in_pool)->pool, pool_);
    EXPECT_EQ(heap_->blk_cnt, 1u);
    uint64_t reserved = pool_->reserved;
    // Pool pieces freed through the object go back to the pool.
    rt_memobj_free(nullptr, &obj_, in_pool);
    EXPECT_LT(pool_->reserved, reserved);

    // The heap's recovery point is taken only when the pool part fails too.
    jmp_buf jb;
    // setjmp gives 0 first; the heap's recovery jump returns control here with rc set to the error
    // code.
    int rc = setjmp(jb);
    if (rc == 0) {
        heap_->recovery = &jb;
        void *p = oalloc(&obj_, 3000); // heap full, pool serves: no jump
        EXPECT_NE(p, nullptr);
        // 250000 passes the pool's 200000 hard target while the heap is full, so the heap jumps to
        // recovery with EC_OUT_OF_MEMORY and ADD_FAILURE is not reached.
        oalloc(&obj_, 250000); // beyond the pool's hard target
        ADD_FAILURE() << "no jump";
    }
    EXPECT_EQ(rc, EC_OUT_OF_MEMORY);
    // Clearing recovery keeps later work on the heap, TearDown included, from jumping into this
    // finished frame.
    heap_->recovery = nullptr;
}

TEST_F(MemobjDual, PagedHeapPartComesSecond)
{
    // In fallback page mode the order flips: the pool part serves first and the heap takes only
    // what the pool refuses.
    heap_->page_mode = MEM_HEAP_PAGE_FALLBACK;
    void *p = oalloc(&obj_, 100);
    EXPECT_FALSE(mem_heap_is_in_heap(heap_, p));
    EXPECT_EQ(mem2_blk_get(p)->pool, pool_);
    // 250000 breaks the hard target, so the pool refuses and the heap part takes it.
    void *q = oalloc(&obj_, 250000); // the pool refuses: the heap part
    EXPECT_TRUE(mem_heap_is_in_heap(heap_, q));
    rt_memobj_free(nullptr, &obj_, p);
}

TEST_F(MemobjDual, ClearBothParts)
{
    uint64_t reserved = pool_->reserved;
    void *top = mem_heap_get_heap_top(heap_);
    for (int i = 0; i < 40; i++) {
        oalloc(&obj_, 3000);
        // Pieces taken from pool_ directly, not through the object, are gone after the clear as
        // well, since reserved returns to its start.
        mem2_malloc_ex(nullptr, pool_, 3000, 0, __FILE__, __LINE__);
    }
    rt_memobj_clear(nullptr, &obj_);
    EXPECT_EQ(pool_->reserved, reserved);
    EXPECT_EQ(heap_->blk_cnt, 1u);
    EXPECT_EQ(mem_heap_get_heap_top(heap_), top); // emptied to its start
}

TEST_F(MemobjDual, HeapBlocksOverADualObject)
{
    rt_memobj_init_for_vm(&obj_, RT_MEMOBJ_DUAL, nullptr);
    // A 200-byte child heap over the fixed dual object: its header comes from the heap part and
    // carries no extra-share mark.
    mem_heap *child = make_heap(200, 0, nullptr, &obj_);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(mem_heap_is_in_heap(heap_, child));
    EXPECT_EQ(child->extra_share, 0);
    // Growing to 6 blocks of 400-byte pieces uses up the fixed heap part, so later blocks come
    // from the pool part.
    while (child->blk_cnt < 6)
        halloc(child, 400);
    EXPECT_FALSE(mem_heap_is_in_heap(heap_, child->cur)); // taken from the pool part
    uint64_t reserved = pool_->reserved;
    // Freeing the child returns its pool blocks, so reserved drops.
    mem_heap_free(nullptr, child);
    EXPECT_LT(pool_->reserved, reserved);
}

/* ---- Accounting, strings, display, fixed results -------------------------------------------- */

TEST(MemobjAccounting, SetStmtPerKind)
{
    // Ledger records what is charged to each owner pointer; a, b and c serve only as owner
    // addresses.
    Ledger ledger;
    int a = 0, b = 0;
    rt_memobj *po = pool_object();
    mem2_pool *pool = static_cast<mem2_pool *>(po->src);
    int64_t size = static_cast<int64_t>(pool->total_size);
    // Setting an owner on a pool object charges the pool's whole total_size to it and stores it as
    // the pool's owner.
    rt_memobj_set_stmt(nullptr, po, &a);
    EXPECT_EQ(ledger.of(&a), size);
    EXPECT_EQ(pool->owner, &a);
    rt_memobj_set_stmt(nullptr, po, &b); // a pool's new owner is charged whatever was before
    EXPECT_EQ(ledger.of(&b), size);
    EXPECT_EQ(ledger.of(&a), size);
    // A null owner takes the charge back from b, the latest owner.
    rt_memobj_set_stmt(nullptr, po, nullptr);
    EXPECT_EQ(ledger.of(&b), 0);
    rt_memobj_destroy(nullptr, po);

    // A heap object charges h->total to its owner, on top of what a already holds from the pool.
    rt_memobj *ho = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
    mem_heap *h = rt_mem_get_heap(ho);
    rt_memobj_set_stmt(nullptr, ho, &a);
    EXPECT_EQ(h->owner, &a);
    EXPECT_EQ(ledger.of(&a), size + static_cast<int64_t>(h->total));
    rt_memobj_set_stmt(nullptr, ho, nullptr);
    EXPECT_EQ(ledger.of(&a), size);
    rt_memobj_destroy(nullptr, ho);

    mem_heap *dh = make_heap();
    mem2_pool *dp = make_pool();
    rt_memobj dual;
    rt_memobj_dual_init(&dual, dh, dp);
    int c = 0;
    // A dual object sets the owner on both parts and charges the sum of their totals.
    rt_memobj_set_stmt(nullptr, &dual, &c);
    EXPECT_EQ(dh->owner, &c);
    EXPECT_EQ(dp->owner, &c);
    EXPECT_EQ(ledger.of(&c), static_cast<int64_t>(dh->total + dp->total_size));
    rt_memobj_set_stmt(nullptr, &dual, nullptr);
    EXPECT_EQ(ledger.of(&c), 0);
    rt_memobj_destroy(nullptr, &dual);
    // A null object given an owner is accepted without effect on the checks above.
    rt_memobj_set_stmt(nullptr, nullptr, &c);
}

TEST(MemobjUse, StrdupAndFixedResults)
{
    rt_memobj *obj =
        rt_memobj_heap_create_fast_ex(nullptr, nullptr, 0, nullptr, 0, __FILE__, __LINE__);
    // The copy is taken from the object's space; a null string or a null object gives null.
    char *s = rt_memobj_strdup(nullptr, obj, "memory object");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "memory object");
    EXPECT_EQ(rt_memobj_strdup(nullptr, obj, nullptr), nullptr);
    EXPECT_EQ(rt_memobj_strdup(nullptr, nullptr, "x"), nullptr);
    EXPECT_EQ(rt_memobj_is_public(obj), 0);
    // Fixed answers: not public, no heap-top object, no space for a null object; a null object
    // validates as 1, uses 0 and does not zero-fill, and clear, destroy and show all accept null.
    EXPECT_EQ(rt_memobj_create_for_heap_top_low(nullptr, obj), nullptr);
    EXPECT_EQ(rt_memobj_has_enough_space(nullptr, nullptr, 1, nullptr), 0);
    EXPECT_EQ(rt_memobj_validate(nullptr, nullptr), 1);
    EXPECT_EQ(rt_memobj_size_used(nullptr), 0u);
    EXPECT_EQ(rt_memobj_is_zero_init(nullptr), 0);
    rt_memobj_clear(nullptr, nullptr);
    rt_memobj_destroy(nullptr, nullptr);
    rt_memobj_heap_show(nullptr);

    // Printing is switched on only around the capture and then restored, so other tests keep their
    // setting.
    int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    testing::internal::CaptureStdout();
    rt_memobj_heap_show(obj);
    std::string out = testing::internal::GetCapturedStdout();
    enable_aq_print = saved;
    // The single block is 212 bytes and the heap size equals it; heap_free 12 is 212 minus the 200
    // used.
    EXPECT_EQ(out, "mem_blk info<1>: blk_len = 212, blk_start = 128, blk_free = 200\n"
                   "heap_size = 212, blk_cnt = 1, heap_free = 12; heap_used = 200\n");
    rt_memobj_destroy(nullptr, obj);
}

/* ---- Halts ------------------------------------------------------------------------------------
 */

// An object that claims to lie in its pool but is not its first allocation
// cannot keep its place through a clear: the process stops rather than let
// its users write into free memory.
TEST(MemobjDeath, ClearThatWouldMoveTheObjectHalts)
{
    // pool_object places the object first in its pool; the copy made below is a later piece, so it
    // claims in_src without being the first allocation.
    rt_memobj *obj = pool_object();
    ASSERT_NE(obj, nullptr);
    auto *copy = static_cast<rt_memobj *>(oalloc(obj, sizeof(rt_memobj)));
    memcpy(copy, obj, sizeof *copy);
    ChildLog log;
    // The clear runs in a child process, which must die by SIGFPE; the log enabled there must hold
    // a FATAL entry with RT_MEMOBJ_HALT_MOVED.
    EXPECT_EXIT(
        {
            log.enable();
            rt_memobj_clear(nullptr, copy);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("FATAL", RT_MEMOBJ_HALT_MOVED)) << log.text();
    // The child's halt leaves the parent's object as it was, so it is destroyed normally.
    rt_memobj_destroy(nullptr, obj);
}

} // namespace
