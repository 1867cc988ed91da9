// The process-wide set of spare pool memory objects: giving objects back,
// taking them again last in first out, the owners and sessions they are
// charged to, the objects the set refuses, and the shut-down.
#include <map>
#include <thread>
#include <vector>

#include "../knl/mem2_test_util.h"
#include "wv/rt_memobj.h"

namespace
{

using mem2test::Mem2StateGuard;

// Running byte totals per statement owner, fed by the stmt_mem hook. A charge followed by a
// matching credit leaves 0.
std::map<void *, int64_t> g_owner_bytes;
void stmt_mem(void *owner, int64_t bytes)
{
    g_owner_bytes[owner] += bytes;
}

// Creates a pool-backed memory object, passing 65536 as both sizes. The later tests see exactly
// 65536 bytes charged for a fresh object.
rt_memobj *spare_pool_object(const char *name = "SPARE TEST")
{
    return rt_memobj_mem2_pool_create_low(nullptr, nullptr, name, 65536, 65536, 0, 0, 0, nullptr,
                                          __FILE__, __LINE__);
}

// The pool behind a pool object is kept in its src field.
mem2_pool *pool_of(rt_memobj *obj)
{
    return static_cast<mem2_pool *>(obj->src);
}

class Mem2Gsa : public ::testing::Test
{
  protected:
    // The set is shut down after every test, so no test inherits objects held by an earlier one.
    void TearDown() override { mem2_gsa_deinit(nullptr); }
    Mem2StateGuard guard_;
};

TEST_F(Mem2Gsa, OffSetTakesNothing)
{
    mem2_gsa_init(nullptr, 0); // capacity 0 leaves the set off
    EXPECT_EQ(mem2_gsa_sys_get()->on, 0u);
    // While the set is off, taking gives nullptr and giving back returns 0. The object stays the
    // caller's, which is why it is destroyed here.
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr);
    rt_memobj *obj = spare_pool_object();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, obj), 0);
    rt_memobj_destroy(nullptr, obj);
    mem2_gsa_deinit(nullptr); // off: nothing to do
}

TEST_F(Mem2Gsa, RecycledObjectComesBackClearedLastInFirstOut)
{
    mem2_gsa_init(nullptr, 4);
    mem2_gsa_sys_t *sys = mem2_gsa_sys_get();
    ASSERT_EQ(sys->on, 1u);
    EXPECT_EQ(sys->capacity, 4u);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr); // empty

    rt_memobj *a = spare_pool_object("SPARE A");
    rt_memobj *b = spare_pool_object("SPARE B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    mem2_pool *pa = pool_of(a);
    mem2_pool *pb = pool_of(b);
    // Reservation of a fresh pool. After it is given back, the pool must shrink to exactly this
    // size.
    uint64_t fresh_reserved = pa->reserved;
    // Fill a beyond its initial region so the clear has work to do.
    for (int i = 0; i < 8; i++)
        ASSERT_NE(rt_memobj_alloc(nullptr, a, 20000, __FILE__, __LINE__), nullptr);
    EXPECT_GT(pa->reserved, fresh_reserved);

    // A return of 1 means the set now owns the object, and the caller must no longer destroy it.
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, a), 1);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, b), 1);
    EXPECT_EQ(sys->count, 2u);
    // Kept: cleared down to the control and the object itself.
    EXPECT_EQ(pa->reserved, fresh_reserved);
    // Slot 0 holds a, the first object given back.
    EXPECT_EQ(sys->objs[0]->src, pa);
    EXPECT_EQ(sys->objs[0]->kind, RT_MEMOBJ_POOL);
    EXPECT_EQ(sys->objs[0]->in_src, 1u);

    // Objects are taken from the top, so b, given back last, comes out first.
    rt_memobj *first = mem2_memobj_alloc_from_gsa(nullptr, nullptr);
    rt_memobj *second = mem2_memobj_alloc_from_gsa(nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->src, pb);
    EXPECT_EQ(second->src, pa);
    EXPECT_EQ(sys->count, 0u);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr);

    // The recycled object works like a new one.
    void *p = rt_memobj_alloc(nullptr, second, 1000, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, 1000);
    rt_memobj_free(nullptr, second, p);
    EXPECT_EQ(rt_memobj_validate(nullptr, second), 1);
    rt_memobj_destroy(nullptr, first);
    rt_memobj_destroy(nullptr, second);
}

TEST_F(Mem2Gsa, OwnerAndSessionFollowTheObject)
{
    g_owner_bytes.clear();
    g_mem2_hook.stmt_mem = stmt_mem;
    mem2_gsa_init(nullptr, 2);
    sess_mem_acct acct{};
    acct.mem_limit_mib = 64;
    sess_ctx ctx{};
    ctx.mem_sess = &acct;
    int stmt1 = 0, stmt2 = 0;

    rt_memobj *obj = spare_pool_object();
    ASSERT_NE(obj, nullptr);
    mem2_pool *pool = pool_of(obj);
    // Binding the statement and then the session charges the pool's 65536 reserved bytes to both.
    rt_memobj_set_stmt(&ctx, obj, &stmt1);
    mem2_pool_set_env(&ctx, pool);
    EXPECT_EQ(g_owner_bytes[&stmt1], 65536);
    EXPECT_EQ(acct.mem_used, 65536);

    ASSERT_EQ(mem2_memobj_free_to_gsa(&ctx, obj), 1);
    EXPECT_EQ(g_owner_bytes[&stmt1], 0); // the owner is credited
    EXPECT_EQ(acct.mem_used, 0);         // the pool is off the session
    EXPECT_EQ(pool->owner, nullptr);
    EXPECT_EQ(pool->sess, nullptr);

    // Taking with a new owner charges the full reservation to stmt2 and reattaches the session
    // from ctx.
    rt_memobj *again = mem2_memobj_alloc_from_gsa(&ctx, &stmt2);
    // With a single object held, the one handed out is the pointer that sat in slot 0.
    ASSERT_EQ(again, mem2_gsa_sys_get()->objs[0]);
    EXPECT_EQ(pool->owner, &stmt2);
    EXPECT_EQ(g_owner_bytes[&stmt2], 65536);
    EXPECT_EQ(pool->sess, &acct);
    EXPECT_EQ(acct.mem_used, 65536);

    // Destroying the object credits both the owner and the session back to 0.
    rt_memobj_destroy(&ctx, again);
    EXPECT_EQ(g_owner_bytes[&stmt2], 0);
    EXPECT_EQ(acct.mem_used, 0);
}

TEST_F(Mem2Gsa, RefusedObjectsStayWithTheCaller)
{
    mem2_gsa_init(nullptr, 1);
    rt_memobj *kept = spare_pool_object();
    ASSERT_EQ(mem2_memobj_free_to_gsa(nullptr, kept), 1);

    // Full: the object is untouched and still serves.
    rt_memobj *full = spare_pool_object();
    void *live = rt_memobj_alloc(nullptr, full, 100, __FILE__, __LINE__);
    ASSERT_NE(live, nullptr);
    memset(live, 1, 100);
    uint64_t reserved = pool_of(full)->reserved;
    // A refusal returns 0 and leaves the pool alone: its reservation is unchanged and the live
    // data is intact.
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, full), 0);
    EXPECT_EQ(pool_of(full)->reserved, reserved);
    EXPECT_EQ(static_cast<uint8_t *>(live)[99], 1);
    rt_memobj_destroy(nullptr, full);

    mem2_gsa_deinit(nullptr);
    mem2_gsa_init(nullptr, 4);
    // A heap object, a pool object without a pool and one over a share pool
    // cannot be emptied for reuse.
    rt_memobj *heap = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, heap), 0);
    rt_memobj_destroy(nullptr, heap);

    rt_memobj os_blocks;
    // This record has no pool behind it (src is nullptr), so the set has nothing to empty.
    rt_memobj_init_for_vm(&os_blocks, RT_MEMOBJ_POOL, nullptr);
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, &os_blocks), 0);

    rt_memobj *shared = spare_pool_object("SHARE LIKE");
    // The share flag is set only for the attempt to give back, and it is cleared again before the
    // destroy.
    pool_of(shared)->global_share = 1;
    void *other = rt_memobj_alloc(nullptr, shared, 100, __FILE__, __LINE__);
    uint64_t shared_reserved = pool_of(shared)->reserved;
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, shared), 0);
    EXPECT_EQ(pool_of(shared)->reserved, shared_reserved);
    rt_memobj_free(nullptr, shared, other);
    pool_of(shared)->global_share = 0;
    rt_memobj_destroy(nullptr, shared);
    // A null object is refused, and none of the refused objects reached the set.
    EXPECT_EQ(mem2_memobj_free_to_gsa(nullptr, nullptr), 0);
    EXPECT_EQ(mem2_gsa_sys_get()->count, 0u);
}

TEST_F(Mem2Gsa, CallerRecordOverOwnPoolIsKeptAsPoolObject)
{
    // A caller's record over a pool: the pool goes to the set with a new
    // object inside it, the record stays the caller's.
    mem2_gsa_init(nullptr, 1);
    // The pool is created directly, with no memory object around it.
    mem2_pool *pool = mem2_pool_create_low(nullptr, nullptr, "CALLER RECORD", 65536, 0, 0, 0, 0, 0,
                                           nullptr, __FILE__, __LINE__);
    ASSERT_NE(pool, nullptr);
    rt_memobj rec;
    rt_memobj_init_for_vm(&rec, RT_MEMOBJ_POOL, pool);
    // Giving back succeeds even though rec is the caller's own stack record. The set keeps a new
    // object built inside the pool.
    ASSERT_EQ(mem2_memobj_free_to_gsa(nullptr, &rec), 1);
    rt_memobj *kept = mem2_gsa_sys_get()->objs[0];
    EXPECT_NE(kept, &rec);
    EXPECT_EQ(kept->src, pool);
    EXPECT_EQ(kept->in_src, 1u);
    EXPECT_EQ(mem2_from_flag_get(kept, &pool), 0); // in the pool's initial region
}

TEST_F(Mem2Gsa, ShutDownDestroysHeldObjects)
{
    // The sanitizer tree's leak check proves the pools are gone.
    mem2_gsa_init(nullptr, 3);
    for (int i = 0; i < 3; i++) {
        rt_memobj *obj = spare_pool_object();
        // 70000 bytes exceed the 65536 of the initial size, so the shut-down must also release the
        // extra regions.
        ASSERT_NE(rt_memobj_alloc(nullptr, obj, 70000, __FILE__, __LINE__), nullptr);
        ASSERT_EQ(mem2_memobj_free_to_gsa(nullptr, obj), 1);
    }
    EXPECT_EQ(mem2_gsa_sys_get()->count, 3u);
    // mem_pools_free also shuts the set down: it turns it off, empties it and releases its array.
    EXPECT_EQ(mem_pools_free(nullptr), 1);
    mem2_gsa_sys_t *sys = mem2_gsa_sys_get();
    EXPECT_EQ(sys->on, 0u);
    EXPECT_EQ(sys->count, 0u);
    EXPECT_EQ(sys->objs, nullptr);
    EXPECT_EQ(mem2_memobj_alloc_from_gsa(nullptr, nullptr), nullptr);
    // A second start works on a fresh array.
    mem2_gsa_init(nullptr, 1);
    EXPECT_EQ(mem2_gsa_sys_get()->on, 1u);
}

TEST_F(Mem2Gsa, ThreadsTakeAndGiveBack)
{
    // Four threads run 300 rounds each against a capacity of 8, so taking and giving back contend
    // on the same set.
    constexpr int kThreads = 4, kRounds = 300;
    mem2_gsa_init(nullptr, 8);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; i++) {
                // Each round takes an object or makes one, uses it, then gives it back or destroys
                // it. Every object therefore ends either held by the set or destroyed.
                rt_memobj *obj = mem2_memobj_alloc_from_gsa(nullptr, nullptr);
                if (obj == nullptr)
                    obj = spare_pool_object();
                ASSERT_NE(obj, nullptr);
                void *p = rt_memobj_alloc(nullptr, obj, 4096, __FILE__, __LINE__);
                ASSERT_NE(p, nullptr);
                memset(p, i, 4096);
                if (mem2_memobj_free_to_gsa(nullptr, obj) == 0)
                    rt_memobj_destroy(nullptr, obj);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    mem2_gsa_sys_t *sys = mem2_gsa_sys_get();
    // The count never exceeds the capacity, and every object still held must validate.
    EXPECT_LE(sys->count, 8u);
    for (uint32_t i = 0; i < sys->count; i++)
        EXPECT_EQ(rt_memobj_validate(nullptr, sys->objs[i]), 1);
}

int g_cleans = 0;
// Counts the calls to the pools_clean hook.
void pools_clean()
{
    g_cleans++;
}

TEST(Mem2GsaSet, SpareSetAndShutDown)
{
    mem2_gsa_sys_t *gsa = mem2_gsa_sys_get();
    mem2_gsa_init(nullptr, 0);
    EXPECT_EQ(gsa->on, 0u);
    mem2_gsa_init(nullptr, 8);
    EXPECT_EQ(gsa->on, 1u);
    EXPECT_EQ(gsa->capacity, 8u);
    EXPECT_EQ(gsa->count, 0u);
    ASSERT_NE(gsa->objs, nullptr);
    // A share pool and a backup pool are created so that the shut-down has them to release as
    // well.
    mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1);
    mem2_bak_pool_create(nullptr, 1, 0, 1, 0);
    g_cleans = 0;
    g_mem2_hook.pools_clean = pools_clean;
    // One shut-down calls the clean hook once, turns the set off, and clears the share pool and
    // the pool list.
    EXPECT_EQ(mem_pools_free(nullptr), 1);
    EXPECT_EQ(g_cleans, 1);
    EXPECT_EQ(gsa->on, 0u);
    EXPECT_EQ(mem2_share_pool_get(), nullptr);
    EXPECT_EQ(mem2_pool_lst_get()->present, 0u);
    // A second shut-down on already released state also returns 1.
    EXPECT_EQ(mem_pools_free(nullptr), 1);
}

} // namespace
