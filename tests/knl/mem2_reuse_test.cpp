// Memory that pools use again: the large memory of destroyed pools serving
// new pools and extensions, with its checks, registration and limits.
#include <signal.h>
#include <string.h>

#include <thread>
#include <vector>

#include "mem2_test_util.h"

namespace mem2_reuse_test
{
namespace
{

using mem2test::ChildLog;
using mem2test::Mem2StateGuard;
using wv::mem2::pool_mem_drain;

constexpr uint64_t kMib = 1 << 20;

mem2_pool *make(uint64_t size, uint64_t extend = 0)
{
    return mem2_pool_create_low(nullptr, nullptr, "REUSE", size, extend, 0, 0, 0, 0, nullptr,
                                __FILE__, __LINE__);
}

void *alloc(mem2_pool *pool, uint64_t n)
{
    return mem2_malloc_ex(nullptr, pool, n, 0, __FILE__, __LINE__);
}

class Mem2Kept : public ::testing::Test
{
  protected:
    // Mem2StateGuard is a member, so it is built before SetUp drains and destroyed after TearDown
    // has destroyed the share and backup pools and drained again; the drain on both sides keeps
    // one test's kept blocks out of the next.
    void SetUp() override { pool_mem_drain(); }
    void TearDown() override
    {
        mem2_share_bak_pools_destroy(nullptr);
        pool_mem_drain();
    }
    Mem2StateGuard guard_;
};

TEST_F(Mem2Kept, DestroyedPoolServesTheNextOfItsSize)
{
    mem2_pool *a = make(40 * kMib);
    ASSERT_NE(a, nullptr);
    mem2_blk *held = mem2_blk_get(a);
    void *p = alloc(a, 5000);
    memset(p, 0x5A, 5000);
    // The pool still holds a live 5000-byte allocation, so its block is taken back whole, without
    // each allocation being freed first.
    mem2_pool_destroy(nullptr, a);

    // Another size does not take it.
    mem2_pool *other = make(48 * kMib);
    ASSERT_NE(other, nullptr);
    // Kept blocks are matched by the pool size, so a 48 MiB pool does not take the 40 MiB block.
    EXPECT_NE(mem2_blk_get(other), held);

    mem2_pool *b = make(40 * kMib);
    ASSERT_NE(b, nullptr);
    mem2_blk *blk = mem2_blk_get(b);
    EXPECT_EQ(blk, held);
    // A new operating-system block in every respect, and a new pool.
    EXPECT_EQ(blk->pool, nullptr);
    // The block length is the pool size plus 352 bytes (336 + 16), here 41,943,040 + 352 =
    // 41,943,392, and its size adds 60 more.
    EXPECT_EQ(blk->len, 40 * kMib + 336 + 16);
    EXPECT_EQ(blk->size, blk->len + 60);
    EXPECT_NE(blk->magic, 0u);
    EXPECT_EQ(mem2_magic_check_ex(nullptr, b), nullptr);
    EXPECT_EQ(b->org_size, 40 * kMib);
    EXPECT_EQ(b->total_size, 40 * kMib);
    EXPECT_EQ(b->reserved, 6504u);
    EXPECT_EQ(b->requested, 0u);
    EXPECT_EQ(b->n_alloc, 0u);
    void *q = alloc(b, 5000);
    ASSERT_NE(q, nullptr);
    // Requested counts the rounded length plus 16 per allocation: 5000 is already a multiple of 8,
    // so 5000 + 16 = 5016.
    EXPECT_EQ(b->requested, 5016u);
    mem2_free(nullptr, q);
    mem2_pool_destroy(nullptr, b);
    mem2_pool_destroy(nullptr, other);
    // Both destroyed pools were of kept sizes, so the first drain releases two blocks and the
    // second finds the store already empty.
    EXPECT_EQ(pool_mem_drain(), 2u);
    EXPECT_EQ(pool_mem_drain(), 0u);
}

TEST_F(Mem2Kept, WhatIsKept)
{
    struct Case {
        const char *what;
        uint64_t size;
        int pools;
        uint32_t kept;
    } cases[] = {
        {"small pools stay with the system heap", 65536, 3, 0},
        // The pool's block holds its record, its region and 32 bytes more.
        {"just below the least kept length", 32 * kMib - 360, 1, 0},
        {"the least kept length", 32 * kMib - 352, 1, 1},
        {"at most four blocks", 40 * kMib, 6, 4},
        {"at most 256 MiB", 100 * kMib, 3, 2},
    };
    // Each case creates all its pools before destroying any, so no pool reuses another's block and
    // the drain counts only what destroy kept.
    for (const Case &c : cases) {
        std::vector<mem2_pool *> pools;
        for (int i = 0; i < c.pools; i++) {
            pools.push_back(make(c.size));
            ASSERT_NE(pools.back(), nullptr) << c.what;
        }
        for (mem2_pool *p : pools)
            mem2_pool_destroy(nullptr, p);
        // With 40 MiB pools, six are destroyed and only four blocks are kept. With 100 MiB pools,
        // two blocks of 100 MiB + 352 fit within 256 MiB and a third would pass it, so the count
        // is two. For 32 MiB - 352 the block comes to exactly 32 MiB, and 8 bytes less keeps
        // nothing.
        EXPECT_EQ(pool_mem_drain(), c.kept) << c.what;
    }
}

TEST_F(Mem2Kept, NothingKeptWithGuardPages)
{
    // The test's name calls this setting guard pages; under it a destroyed 40 MiB pool leaves
    // nothing for the drain.
    mem2_sess_max_mem_set(0, 0, 3, 0, 0);
    mem2_pool *p = make(40 * kMib);
    ASSERT_NE(p, nullptr);
    mem2_pool_destroy(nullptr, p);
    EXPECT_EQ(pool_mem_drain(), 0u);
}

// Clearing on release and memory checking each see every block at its
// allocation and its free: kept memory would carry one pool's bytes into the
// next and skip both.
TEST_F(Mem2Kept, NothingKeptWhileClearingOrChecking)
{
    struct Case {
        const char *what;
        // A pointer to an int32_t member of global_os_var_t, so one loop body can turn either
        // setting on and restore it.
        int32_t global_os_var_t::*setting;
    } cases[] = {
        {"clearing on release", &global_os_var_t::clear_on_release},
        {"memory checking", &global_os_var_t::mem_check},
    };
    for (const Case &c : cases) {
        const int32_t before = global_os_var.*c.setting;
        // A block kept while the setting was off, holding its pool's bytes.
        mem2_pool *a = make(40 * kMib);
        ASSERT_NE(a, nullptr) << c.what;
        // Filling 30 MiB of the 40 MiB pool with 0x5A leaves stale bytes that a reused block would
        // hand to the next pool.
        auto *bytes = static_cast<uint8_t *>(alloc(a, 30 * kMib));
        ASSERT_NE(bytes, nullptr) << c.what;
        memset(bytes, 0x5A, 30 * kMib);
        mem2_free(nullptr, bytes);
        mem2_pool_destroy(nullptr, a);

        global_os_var.*c.setting = 1;
        mem2_pool *b = make(40 * kMib);
        ASSERT_NE(b, nullptr) << c.what;
        // The next pool of the size gets fresh memory, and the old block is
        // gone, not waiting for a later pool.
        EXPECT_EQ(pool_mem_drain(), 0u) << c.what;
        auto *fresh = static_cast<uint8_t *>(alloc(b, 30 * kMib));
        ASSERT_NE(fresh, nullptr) << c.what;
        // Only the clearing case checks the contents, by counting non-zero bytes across all 30 MiB
        // of the new allocation.
        if (c.setting == &global_os_var_t::clear_on_release) {
            uint64_t dirty = 0;
            for (uint64_t i = 0; i < 30 * kMib; i++)
                dirty += fresh[i] != 0;
            EXPECT_EQ(dirty, 0u) << c.what;
        }
        mem2_free(nullptr, fresh);
        mem2_pool_destroy(nullptr, b);
        EXPECT_EQ(pool_mem_drain(), 0u) << c.what;
        // Restores the saved value so the next case starts with this setting off.
        global_os_var.*c.setting = before;
    }
}

TEST_F(Mem2Kept, ExtensionsOfADestroyedPoolServeNewExtensions)
{
    mem2_pool *a = make(65536, 32 * kMib);
    ASSERT_NE(a, nullptr);
    // 100000 bytes do not fit the 65536-byte pool, so the pool gains exactly one 32 MiB extension.
    void *p = alloc(a, 100000);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(a->extend_list_len, 1u);
    mem2_ext *ext = a->ext_head;
    EXPECT_EQ(ext->size, 32 * kMib);
    mem2_pool_destroy(nullptr, a);

    mem2_pool *b = make(65536, 32 * kMib);
    void *q = alloc(b, 100000);
    ASSERT_NE(q, nullptr);
    // The same extension object comes back, so a destroyed pool's extension was kept whole and
    // given to the next pool's extension.
    EXPECT_EQ(b->ext_head, ext);
    EXPECT_EQ(b->ext_head->size, 32 * kMib);
    // That is 65536 + 33,554,432 = 33,619,968 bytes.
    EXPECT_EQ(b->total_size, 65536 + 32 * kMib);
    EXPECT_EQ(mem2_from_flag_get(q, nullptr), 1);
    mem2_free(nullptr, q);
    // An extension that a clear gives back goes to the system, not to the
    // kept memory.
    g_mem2_pool_clear_flag = 1;
    mem2_pool_clear(nullptr, b);
    EXPECT_EQ(b->extend_list_len, 0u);
    EXPECT_EQ(pool_mem_drain(), 0u);
    mem2_pool_destroy(nullptr, b);
}

TEST_F(Mem2Kept, DamageIsCaughtBeforeKeeping)
{
    wvtest::TempDir dir;
    std::string dump = dir.file("dump");
    mem2_pool *p = make(40 * kMib);
    ASSERT_NE(p, nullptr);
    mem2_blk *blk = mem2_blk_get(p);
    ChildLog log;
    // The body runs in a child process, so the damage and the log setup touch only the child's
    // copy. The parent's pool is still intact and is destroyed normally afterwards.
    EXPECT_EXIT(
        {
            log.enable();
            wv::mem2::g_dump_path = dump.c_str();
            // The trailing guard word behind the pool's own memory.
            reinterpret_cast<uint8_t *>(blk + 1)[blk->len] ^= 1;
            mem2_pool_destroy(nullptr, p);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    // The child must have logged a FATAL line carrying MEM2_HALT_MAGIC before the SIGFPE ended it.
    EXPECT_TRUE(log.has("FATAL", MEM2_HALT_MAGIC)) << log.text();
    mem2_pool_destroy(nullptr, p);
}

// Registrations of kept blocks in the share pool's leak registry.
struct Registry {
    // Every registration returns the address of this one record, and live counts registrations
    // minus unregistrations.
    mem2_leak_rec_head rec{};
    int live = 0;
};
Registry g_reg;

// The registration hook counts a registration and returns the shared record. The unregistration
// hook below counts one down, and regsys returns the registry itself.
void *reg(void *, mem2_pool *, const char *, uint16_t, void *, uint64_t, uint64_t, int32_t)
{
    g_reg.live++;
    return &g_reg.rec;
}
int32_t unreg(void *, void *, uint64_t, uint64_t, int32_t)
{
    g_reg.live--;
    return 0;
}
void *regsys(sess_ctx *, void *)
{
    return &g_reg;
}

TEST_F(Mem2Kept, KeptBlocksLeaveTheLeakRegistry)
{
    g_reg = Registry{};
    mem2_dll_hook_init(reg, unreg, regsys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                       nullptr);
    // The share pool must exist for the hooks to be used, and its own registrations are taken into
    // base.
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1), nullptr);
    int base = g_reg.live;
    mem2_pool *a = make(40 * kMib);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_reg.live, base + 1);
    mem2_blk *held = mem2_blk_get(a);
    mem2_pool_destroy(nullptr, a);
    // Keeping the block unregisters it, so the count falls back to base.
    EXPECT_EQ(g_reg.live, base);
    mem2_pool *b = make(40 * kMib);
    EXPECT_EQ(mem2_blk_get(b), held);
    // Reuse registers the block again and stores the record that the hook returned.
    EXPECT_EQ(mem2_blk_get(b)->leak_rec, &g_reg.rec);
    EXPECT_EQ(g_reg.live, base + 1);
    mem2_pool_destroy(nullptr, b);
    // The end of the host's pools frees what was kept.
    mem2_share_bak_pools_destroy(nullptr);
    EXPECT_EQ(pool_mem_drain(), 0u);
}

TEST_F(Mem2Kept, ThreadsNeverShareKeptMemory)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 30;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < kRounds; r++) {
                // Odd threads use 33 MiB and even threads 32 MiB, so kept blocks of both sizes
                // pass between threads.
                mem2_pool *p = make(32 * kMib + (t % 2) * kMib);
                if (p == nullptr) {
                    failures++;
                    return;
                }
                std::vector<uint8_t *> blocks;
                for (int i = 0; i < 16; i++) {
                    auto *b = static_cast<uint8_t *>(alloc(p, 4096));
                    // Each thread and round gets its own byte (t*64+r, taken as uint8). If two
                    // live pools shared one block, the other thread's byte would show in the check
                    // below.
                    memset(b, t * 64 + r, 4096);
                    blocks.push_back(b);
                }
                for (uint8_t *b : blocks) {
                    for (int i = 0; i < 4096; i++) {
                        if (b[i] != static_cast<uint8_t>(t * 64 + r)) {
                            failures++;
                            break;
                        }
                    }
                    mem2_free(nullptr, b);
                }
                mem2_pool_destroy(nullptr, p);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Destroy keeps at most four blocks, however the threads interleave.
    EXPECT_LE(pool_mem_drain(), 4u);
}

} // namespace
} // namespace mem2_reuse_test
