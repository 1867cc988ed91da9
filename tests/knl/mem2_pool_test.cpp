// Pools: sizes and rounding, extensions, targets, borrowing, the backup and
// share pools, clearing, accounting to sessions and owners, and the host's
// leak and region callbacks.
#include <string.h>

#include <map>
#include <vector>

#include "mem2_test_util.h"

namespace mem2_pool_test
{
namespace
{

using mem2test::Mem2StateGuard;

constexpr uint64_t kMib = 1 << 20;

// Wraps mem2_malloc_ex with this file's location, so each block records where the test asked for
// it. A null pool sends the request down the operating-system path, which the limit and leak tests
// use.
void *alloc(mem2_pool *pool, uint64_t n, sess_ctx *ctx = nullptr)
{
    return mem2_malloc_ex(ctx, pool, n, 0, __FILE__, __LINE__);
}

// Passes arguments to mem2_pool_create_low in the order the tests use: session, owner, name, size,
// extension size (0 takes the 64 KiB default), target, shared flag, register-memory flag,
// hard-target flag and caller buffer. A null buffer lets the pool get its own memory.
mem2_pool *make(uint64_t size, uint64_t target = 0, const char *name = "TEST POOL",
                uint32_t shared = 0, int32_t hard = 0, void *owner = nullptr,
                sess_ctx *ctx = nullptr)
{
    return mem2_pool_create_low(ctx, owner, name, size, 0, target, shared, 0, hard, nullptr,
                                __FILE__, __LINE__);
}

class Mem2Pool : public ::testing::Test
{
  protected:
    // Share and backup pools are global. Destroying them after every test keeps
    // mem2_share_pool_get null at the start of the next test, and the borrowing tests depend on
    // that.
    void TearDown() override { mem2_share_bak_pools_destroy(nullptr); }
    Mem2StateGuard guard_;
};

TEST_F(Mem2Pool, CreationSizes)
{
    mem2_pool *p = make(1000);
    ASSERT_NE(p, nullptr);
    // The header takes 320 bytes, and the region starts right after it with the index at its
    // start. An empty pool already reports 6504 bytes reserved, which every later test treats as
    // the empty baseline.
    EXPECT_EQ(mem2_pool_struct_size(), 320u);
    // A size of 1000 is raised to the 64 KiB minimum, and total, target and peak all start at that
    // size.
    EXPECT_EQ(p->org_size, 65536u);
    EXPECT_EQ(p->total_size, 65536u);
    EXPECT_EQ(p->target_size, 65536u);
    EXPECT_EQ(p->peak_size, 65536u);
    EXPECT_EQ(p->reserved, 6504u);
    EXPECT_EQ(p->extend_size, 65536u);
    EXPECT_EQ(p->buf, reinterpret_cast<uint8_t *>(p) + 320);
    EXPECT_EQ(static_cast<void *>(p->tlsf), p->buf);
    EXPECT_EQ(mem2_blk_get(p)->len, 65536u + 336 + 16);
    EXPECT_STREQ(mem2_pool_get_name(p), "TEST POOL");
    EXPECT_STREQ(mem2_pool_get_name(nullptr), "NULL");
    EXPECT_EQ(p->caller_mem, 0);
    EXPECT_EQ(mem2_pool_is_shared(p), 0);
    mem2_pool_destroy(nullptr, p);

    // Extension sizes become powers of two of at least 64 KiB; a target below
    // the size is raised to it; a long name is cut at 32 characters.
    mem2_pool *q = mem2_pool_create_low(nullptr, nullptr, "A NAME LONGER THAN THIRTY-TWO CHARS",
                                        100000, 100000, 5000, 1, 0, 0, nullptr, __FILE__, __LINE__);
    ASSERT_NE(q, nullptr);
    // The extension size of 100000 rounds up to the next power of two, 131072. The target of 5000
    // is below the size, so size_target becomes 100000.
    EXPECT_EQ(q->extend_size, 131072u);
    EXPECT_EQ(q->size_target, 100000u);
    EXPECT_EQ(strlen(q->name), 32u);
    EXPECT_EQ(mem2_pool_is_shared(q), 1);
    mem2_pool_destroy(nullptr, q);
    // Destroying a null pool returns 0 instead of failing.
    EXPECT_EQ(mem2_pool_destroy(nullptr, nullptr), 0);
}

TEST_F(Mem2Pool, CallerBuffer)
{
    // With a caller buffer, the 320-byte header sits inside the buffer, so org_size is the length
    // minus 320: 100000 gives 99680. A buffer holding exactly the header plus 6504 bytes is the
    // smallest one accepted.
    struct Case {
        size_t len;
        bool made;
        uint64_t org, reserved;
    } cases[] = {
        {100000, true, 100000 - 320, 6504},
        {320 + 6504 + 160, true, 6504 + 160, 6504 + 160}, // all reserved
        {320 + 6504, true, 6504, 6504},
        {320 + 6503, false, 0, 0}, // no room for the index
        {100, false, 0, 0},
        {0, false, 0, 0},
    };
    for (const Case &c : cases) {
        // The extra element covers lengths that are not a multiple of 8, and the uint64_t storage
        // gives the pool 8-byte alignment.
        std::vector<uint64_t> buf(c.len / 8 + 1);
        mem2_pool *p = mem2_pool_create_low(nullptr, nullptr, "CALLER", c.len, 0, 0, 0, 0, 0,
                                            buf.data(), __FILE__, __LINE__);
        ASSERT_EQ(p != nullptr, c.made) << c.len;
        if (p == nullptr)
            continue;
        EXPECT_EQ(static_cast<void *>(p), buf.data());
        EXPECT_EQ(p->caller_mem, 1);
        EXPECT_EQ(p->org_size, c.org) << c.len;
        EXPECT_EQ(p->reserved, c.reserved) << c.len;
        // Even when the whole region counts as reserved, this allocation must succeed, so a pool
        // over a caller buffer can still grow.
        void *a = alloc(p, 100);
        ASSERT_NE(a, nullptr) << c.len; // from the region or an extension
        mem2_free(nullptr, a);
        mem2_pool_destroy(nullptr, p);
    }
}

TEST_F(Mem2Pool, BlockSizesAndAccounting)
{
    // len is the rounded request plus a 16-byte prefix. size adds 56 more, plus 4 for the guard
    // word at a nonzero level, rounded to 8. For n=7 at level 1: round8(7)=8, so len is 24, and
    // 24+56+4=84 rounds to 88.
    struct Case {
        uint64_t n;
        uint8_t level;
        uint64_t len, size;
    } cases[] = {
        {0, 0, 16, 72},     {1, 0, 24, 80},     {8, 0, 24, 80},        {100, 0, 120, 176},
        {100, 1, 120, 184}, {100, 2, 120, 184}, {4096, 1, 4112, 4176}, {7, 1, 24, 88},
    };
    for (const Case &c : cases) {
        mem2_pool *p = make(65536);
        // Levels 1 and 2 cost the same here: for n=100 both give 184, because 120+56+4=180 rounds
        // up to 184.
        mem2_pool_set_check(p, 0, c.level);
        EXPECT_EQ(mem2_pool_magic_checked(p), c.level);
        void *a = alloc(p, c.n);
        ASSERT_NE(a, nullptr);
        mem2_blk *blk = mem2_blk_get(a);
        EXPECT_EQ(blk->pool, p);
        EXPECT_EQ(blk->len, c.len) << c.n;
        EXPECT_EQ(blk->size, c.size) << c.n << " level " << int(c.level);
        EXPECT_EQ(p->requested, c.len);
        // Allocation adds len to requested and size to reserved. Free must take both back to the
        // empty baseline, while n_alloc and n_free count the calls.
        EXPECT_EQ(p->reserved, 6504 + c.size);
        EXPECT_EQ(p->n_alloc, 1u);
        EXPECT_EQ(blk->magic != 0, c.level != 0);
        EXPECT_EQ(mem2_from_flag_get(a, nullptr), 0);
        // A split block has no slack for a checksum area.
        EXPECT_EQ(mem2_xcode_read(blk + 1), nullptr);
        // Writing the whole rounded payload must not reach the guard word, so the magic check
        // still passes afterwards.
        memset(a, 0xEE, wv::round8(c.n));
        EXPECT_EQ(mem2_magic_check_ex(nullptr, a), nullptr);
        mem2_free(nullptr, a);
        EXPECT_EQ(p->requested, 0u);
        EXPECT_EQ(p->reserved, 6504u);
        EXPECT_EQ(p->n_free, 1u);
        mem2_pool_destroy(nullptr, p);
    }
}

// A pool over a caller buffer whose only free block has 400 bytes: a
// request that leaves less than 96 bytes takes the whole block.
struct SlackPool {
    // The buffer is sized in whole 8-byte words (7272 bytes), and the buffer member is declared
    // first. Members initialize in declaration order, so the buffer exists when the pool's
    // initializer creates the pool over it.
    std::vector<uint64_t> buf = std::vector<uint64_t>((320 + 6504 + 48 + 400) / 8);
    mem2_pool *pool = mem2_pool_create_low(nullptr, nullptr, "SLACK", buf.size() * 8, 0, 0, 0, 0, 0,
                                           buf.data(), __FILE__, __LINE__);
};

TEST_F(Mem2Pool, ChecksumAreaInTheSlack)
{
    SlackPool sp;
    ASSERT_NE(sp.pool, nullptr);
    mem2_pool_set_check(sp.pool, 0, 2);
    sess_ctx ctx{};
    // At level 2, a request of 250 needs len 272 (256+16) and 272+56+4=332, which rounds to 336.
    // The 64 bytes left over are below 96, so the block keeps all 400 bytes, and the spare bytes
    // hold a checksum record tied to the session.
    auto *a = static_cast<uint8_t *>(alloc(sp.pool, 250, &ctx));
    ASSERT_NE(a, nullptr);
    mem2_blk *blk = mem2_blk_get(a);
    ASSERT_EQ(blk->size, 400u);
    ASSERT_EQ(blk->len, 272u);
    uint8_t *h = reinterpret_cast<uint8_t *>(blk);
    // Record at 56 + 272 + 4: check word, session, header.
    EXPECT_EQ(wv::load_le64(h + 332 + 8), reinterpret_cast<uintptr_t>(&ctx));
    EXPECT_EQ(wv::load_le64(h + 332 + 16), reinterpret_cast<uintptr_t>(blk));
    for (int i = 356; i < 360; i++)
        EXPECT_EQ(h[i], 0x23) << i;
    for (int i = 360; i < 400; i++)
        EXPECT_EQ(h[i], 0xAB) << i;
    EXPECT_EQ(mem2_xcode_read(h + 56), blk);
    EXPECT_EQ(mem2_blk_xcode_check(&ctx, a), nullptr);
    // Usable size: the whole block; the guard-word check is off from now on.
    EXPECT_EQ(mem2_avaiable_size(a), 400u - 60);
    EXPECT_EQ(blk->magic, 0u);
    EXPECT_EQ(mem2_xcode_read(h + 56), nullptr);
    memset(a, 0x77, 400 - 60 - 16);
    mem2_free(&ctx, a);
    EXPECT_EQ(sp.pool->requested, 0u);
    mem2_pool_destroy(nullptr, sp.pool);
}

TEST_F(Mem2Pool, LimitsAndImpossibleSizes)
{
    mem2_pool *p = make(65536);
    // Requests above MEM2_POOL_MAX_LEN, and a size of 0 through mem2_malloc_ex2, return null
    // without touching the figures.
    EXPECT_EQ(alloc(p, MEM2_POOL_MAX_LEN + 1), nullptr);
    EXPECT_EQ(alloc(p, UINT64_MAX), nullptr);
    EXPECT_EQ(mem2_malloc_ex2(nullptr, p, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(p->requested, 0u);
    // The operating-system path attempts any size but never wraps.
    EXPECT_EQ(alloc(nullptr, UINT64_MAX), nullptr);
    EXPECT_EQ(alloc(nullptr, UINT64_MAX - 70), nullptr);
    EXPECT_EQ(mem2_malloc_ex2(nullptr, nullptr, UINT64_MAX - 59, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mem2_pool_create_low(nullptr, nullptr, "HUGE", UINT64_MAX - 100, 0, 0, 0, 0, 0,
                                   nullptr, __FILE__, __LINE__),
              nullptr);
    mem2_pool_destroy(nullptr, p);
}

TEST_F(Mem2Pool, ExtensionsGrowGeometrically)
{
    mem2_pool *p = make(65536);
    // The first 40000 bytes fit the initial region. The second 40000 do not, so the first
    // extension of 131072 bytes is made.
    void *a = alloc(p, 40000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p->extend_list_len, 0u);
    void *b = alloc(p, 40000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(p->n_extend, 1u);
    EXPECT_EQ(p->total_size, 65536u + 131072);
    EXPECT_EQ(p->target_size, 65536u + 131072);
    EXPECT_EQ(p->peak_size, p->total_size);
    // The from flag is 0 for the initial region and 1 for an ordinary extension. A share pool's
    // extra extension gives 2, as a later test shows.
    EXPECT_EQ(mem2_from_flag_get(b, nullptr), 1);
    ASSERT_NE(p->ext_head, nullptr);
    EXPECT_EQ(p->ext_head->size, 131072u);
    // An extension's header length is its size plus 56, and its first usable address is 56 bytes
    // past the record. mem2_check_first_addr recognizes that address as it does p->buf.
    EXPECT_EQ(mem2_blk_get_ex(p->ext_head)->len, 131072u + 56);
    EXPECT_EQ(mem2_check_first_addr(p, p->buf), 1);
    EXPECT_EQ(mem2_check_first_addr(p, reinterpret_cast<uint8_t *>(p->ext_head) + 56), 1);
    EXPECT_EQ(mem2_check_first_addr(p, a), 0);
    void *c = alloc(p, 100000); // the first extension's rest is too small
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(p->extend_list_len, 2u);
    // Extension sizes double. The second one is 262144 bytes even though 100000 would fit in
    // 131072.
    EXPECT_EQ(p->ext_tail->size, 262144u);
    uint64_t sum = 0;
    uint32_t count = 0;
    EXPECT_EQ(mem2_pool_extended(nullptr, p, &sum, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(sum, 131072u + 262144);
    // Ordinary extensions stay when they become empty.
    mem2_free(nullptr, a);
    mem2_free(nullptr, b);
    mem2_free(nullptr, c);
    EXPECT_EQ(p->extend_list_len, 2u);
    EXPECT_EQ(p->reserved, 6504u);
    EXPECT_EQ(p->requested, 0u);
    mem2_pool_destroy(nullptr, p);
}

TEST_F(Mem2Pool, PrivatePoolBorrowsBeyondItsTarget)
{
    // The target is 32 MiB. A power-of-two extension for 20 MiB would be 32 MiB, and added to the
    // 64 KiB region that exceeds the target, so the pool borrows a block of exact size instead.
    mem2_pool *p = make(65536, 32 * kMib);
    void *a = alloc(p, 20 * kMib); // an extension of 32 MiB would pass the target
    ASSERT_NE(a, nullptr);
    mem2_blk *blk = mem2_blk_get(a);
    EXPECT_EQ(blk->kind, MEM2_BLK_BORROWED);
    // A borrowed block's size is the request plus the 16-byte prefix plus a 56-byte header, and
    // its extension record adds another 56. Total rises by e, but target_size stays at 65536, so
    // borrowing never moves the target.
    uint64_t e = 20 * kMib + 16 + 56;
    EXPECT_EQ(blk->size, e);
    EXPECT_EQ(p->n_borrow, 1u);
    EXPECT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(p->ext_head->kind, MEM2_EXT_BORROWED);
    EXPECT_EQ(p->ext_head->size, e + 56);
    EXPECT_EQ(p->total_size, 65536 + e);
    EXPECT_EQ(p->target_size, 65536u);
    EXPECT_EQ(p->reserved, 6504 + e);
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), 1);
    EXPECT_EQ(mem2_pool_is_overflow(p), 0);
    // Freeing a borrowed block releases its extension at once, while peak_size keeps the high
    // mark.
    mem2_free(nullptr, a);
    EXPECT_EQ(p->total_size, 65536u);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->reserved, 6504u);
    EXPECT_EQ(p->peak_size, 65536 + e);
    mem2_pool_destroy(nullptr, p);
}

TEST_F(Mem2Pool, HardTargetRefusesWhileBlocksAreFree)
{
    mem2_pool *p = make(65536, 65536, "HARD", 0, 1);
    void *a = alloc(p, 60000); // borrowed: no extension within the target
    ASSERT_NE(a, nullptr);
    // This is 60000 plus the 16-byte prefix. The free space after the 6504 reserve cannot hold it,
    // and the target forbids an extension, so the block is borrowed.
    EXPECT_EQ(p->requested, 60016u);
    // The hard target makes the pool refuse 6000 bytes instead of borrowing again. A request of
    // 5000 still fits the region's free space and is served.
    EXPECT_EQ(alloc(p, 6000), nullptr); // the initial region is all free
    void *b = alloc(p, 5000);
    EXPECT_NE(b, nullptr);
    mem2_free(nullptr, b);
    mem2_free(nullptr, a);
    mem2_pool_destroy(nullptr, p);
}

TEST_F(Mem2Pool, BackupPoolTakesWhatNothingElseServes)
{
    // The backup pool is named "BACKUP POOL", extends in extend mode and is shared. It is global,
    // so TearDown destroys it.
    mem2_pool *bak = mem2_bak_pool_create(nullptr, 4, 0, 1, 0);
    ASSERT_NE(bak, nullptr);
    EXPECT_STREQ(bak->name, "BACKUP POOL");
    EXPECT_EQ(bak->extend_mode, 1);
    EXPECT_EQ(bak->is_shared, 1);
    mem2_pool *p = make(65536, 65536);
    {
        // Inside this scope the private pool cannot serve 2 MiB itself, so the request falls to
        // the backup pool. p's requested stays 0, the backup pool's requested shows the 2 MiB plus
        // the 16-byte prefix, and p reports overflow.
        ostest::BigAllocsFail fail(kMib);
        void *a = alloc(p, 2 * kMib);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(mem2_blk_get(a)->pool, bak);
        EXPECT_EQ(mem2_pool_is_overflow(p), 1);
        EXPECT_EQ(mem2_is_from_bak_pool(a), 1);
        EXPECT_EQ(p->requested, 0u);
        EXPECT_EQ(bak->requested, 2 * kMib + 16);
        // The backup pool itself has nowhere further to go.
        EXPECT_EQ(alloc(bak, 3 * kMib), nullptr);
        mem2_free(nullptr, a);
        EXPECT_EQ(bak->requested, 0u);
    }
    // Outside the scope, a small request is served by p itself again.
    void *small = alloc(p, 16);
    EXPECT_EQ(mem2_is_from_bak_pool(small), 0);
    mem2_free(nullptr, small);
    mem2_pool_destroy(nullptr, p);
}

TEST_F(Mem2Pool, SharePoolsSplitTheSizeAndRotate)
{
    // The count shrinks until each part is at least 30 MiB. For example, 100 MiB over 8 gives 3
    // pools of 33 MiB, because 4 would give 25. Likewise 59 over 2 would give 29, so one pool of
    // 59 MiB is made, and a count of 0 means one pool. A target is split the same way (90 over 2
    // gives 45) and is raised to the part's size when it is below it.
    struct Case {
        uint32_t mib, target, count;
        uint32_t made;
        uint64_t size, size_target;
    } cases[] = {
        {100, 0, 8, 3, 33 * kMib, 0},         {100, 0, 0, 1, 100 * kMib, 0},
        {60, 0, 2, 2, 30 * kMib, 0},          {59, 0, 2, 1, 59 * kMib, 0},
        {20, 10, 1, 1, 20 * kMib, 20 * kMib}, // target raised to the size
        {60, 90, 2, 2, 30 * kMib, 45 * kMib},
    };
    for (const Case &c : cases) {
        mem2_pool *first = mem2_share_pool_create_2(nullptr, c.mib, 0, 1, c.target, c.count);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(mem2_share_pool_get() != nullptr, true);
        mem2_pool_lst_t *lst = mem2_pool_lst_get();
        EXPECT_EQ(lst->count, static_cast<int32_t>(c.made)) << c.mib << "/" << c.count;
        int i = 0;
        for (mem2_pool *p = lst->head; p != nullptr; p = p->next, i++) {
            char name[40];
            // Pools are named with a three-digit index in list order.
            snprintf(name, sizeof name, "SHARE POOL %03d", i);
            EXPECT_STREQ(p->name, name);
            EXPECT_EQ(p->org_size, c.size);
            EXPECT_EQ(p->size_target, c.size_target);
            EXPECT_EQ(p->global_share, 1);
            EXPECT_EQ(p->extend_mode, 1);
            EXPECT_EQ(p->is_shared, 1);
            EXPECT_EQ(p->extend_size, kMib);
            EXPECT_EQ(mem2_pool_is_share_pool(p), 1);
        }
        if (c.made > 1) {
            std::map<mem2_pool *, int> seen;
            // Over 3×made calls each pool is returned exactly three times, so mem2_share_pool_get
            // hands the pools out in turn.
            for (uint32_t k = 0; k < 3 * c.made; k++)
                seen[mem2_share_pool_get()]++;
            EXPECT_EQ(seen.size(), c.made);
            for (auto &kv : seen)
                EXPECT_EQ(kv.second, 3);
        }
        uint64_t total = 0, reserved = 0, os = 0, ext = 0;
        // mem_pool_size sums all pools, so total and reserved scale with the number of pools made,
        // and fresh pools have no extensions.
        EXPECT_EQ(mem_pool_size(nullptr, &total, &reserved, &os, &ext), 0);
        EXPECT_EQ(total, c.made * c.size);
        EXPECT_EQ(reserved, c.made * 6504ULL);
        EXPECT_EQ(ext, 0u);
        mem2_share_bak_pools_destroy(nullptr);
        EXPECT_EQ(mem2_share_pool_get(), nullptr);
        EXPECT_EQ(lst->present, 0u);
    }
}

TEST_F(Mem2Pool, FrontServesFromSharePools)
{
    // One share pool of 1 MiB is made. Afterwards mem_malloc_ex, mem_strdup and mem_realloc_ex
    // serve from it when no pool is given.
    mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1);
    mem2_pool *share = mem2_share_pool_get();
    ASSERT_NE(share, nullptr);
    void *p = mem_malloc_ex(nullptr, 100, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem2_blk_get(p)->pool, share);
    char *s = mem_strdup(nullptr, "pool", __FILE__, __LINE__);
    EXPECT_EQ(mem2_blk_get(s)->pool, share);
    void *q = mem_realloc_ex(nullptr, p, 200, 100, __FILE__, __LINE__);
    EXPECT_EQ(mem2_blk_get(q)->pool, share);
    // A private pool now borrows from the share pool.
    mem2_pool *priv = make(65536, 65536);
    // 100000 bytes exceed the private region, and its target forbids an extension. The borrowed
    // extension's header therefore belongs to the share pool, and freeing the block lowers the
    // share pool's reserved.
    void *big = alloc(priv, 100000);
    ASSERT_NE(big, nullptr);
    mem2_ext *rec = priv->ext_head;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(mem2_blk_get_ex(rec)->pool, share);
    uint64_t share_reserved = share->reserved;
    mem2_free(nullptr, big);
    EXPECT_LT(share->reserved, share_reserved);
    mem2_pool_destroy(nullptr, priv);
    mem_free(nullptr, q);
    mem_free(nullptr, s);
    EXPECT_EQ(share->requested, 0u);
}

TEST_F(Mem2Pool, ExtraExtensionOfASharePoolGoesBackWhenEmpty)
{
    mem2_pool *share = mem2_share_pool_create_2(nullptr, 1, 0, 1, 1, 1);
    ASSERT_NE(share, nullptr);
    // 2 MiB exceeds the 1 MiB region, so the share pool adds an extra 4 MiB extension, flagged 2.
    // mem_pool_size counts all of it as extension.
    void *a = alloc(share, 2 * kMib);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(share->extend_list_len, 1u);
    EXPECT_EQ(mem2_from_flag_get(a, nullptr), 2);
    EXPECT_EQ(share->total_size, kMib + 4 * kMib);
    uint64_t total = 0, reserved = 0, ext = 0;
    mem_pool_size(nullptr, &total, &reserved, nullptr, &ext);
    EXPECT_EQ(ext, 4 * kMib); // extend mode: all extension counts
    EXPECT_EQ(total, 5 * kMib);
    mem2_free(nullptr, a);
    // Freeing the only block in the extra extension releases it: total, target, list length and
    // n_extend return to the single region.
    EXPECT_EQ(share->total_size, kMib);
    EXPECT_EQ(share->target_size, kMib);
    EXPECT_EQ(share->extend_list_len, 0u);
    EXPECT_EQ(share->n_extend, 0u);
}

TEST_F(Mem2Pool, ClearKeepsOrdinaryExtensionsUnlessAsked)
{
    // g_mem2_pool_clear_flag decides whether a clear also frees ordinary extensions: 0 keeps them,
    // 1 frees them.
    for (uint32_t flag : {0u, 1u}) {
        g_mem2_pool_clear_flag = flag;
        mem2_pool *p = make(65536, 0, "CLEAR", 1);
        mem2_pool_set_check(p, 0, 1);
        p->hard_target = 1;
        alloc(p, 40000);
        alloc(p, 40000); // first extension
        // 300 KiB is 307200 bytes, more than a 262144-byte extension can hold, so the second
        // extension is 524288 bytes.
        void *big = alloc(p, 300 * 1024);
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(p->extend_list_len, 2u);
        // The two 40000-byte blocks are never freed; clear drops every block at once. It also
        // resets is_shared, hard_target and magic_checked and zeroes the extension and borrow
        // counts.
        EXPECT_EQ(mem2_pool_clear(nullptr, p), 0);
        EXPECT_EQ(p->extend_list_len, flag ? 0u : 2u);
        EXPECT_EQ(p->n_extend, 0u);
        EXPECT_EQ(p->n_borrow, 0u);
        EXPECT_EQ(p->requested, 0u);
        EXPECT_EQ(p->reserved, 6504u);
        EXPECT_EQ(p->is_shared, 0);
        EXPECT_EQ(p->hard_target, 0);
        EXPECT_EQ(p->magic_checked, 0);
        // When extensions are kept, the kept total is 131072+524288 on top of the region, and
        // target_size follows total_size.
        uint64_t kept = flag ? 0 : 131072 + 524288;
        EXPECT_EQ(p->total_size, 65536 + kept);
        EXPECT_EQ(p->target_size, 65536 + kept);
        // The kept regions serve again.
        void *again = alloc(p, 300 * 1024);
        ASSERT_NE(again, nullptr);
        // With extensions freed, the request needs a new one. With them kept, the 524288-byte
        // extension serves it and nothing is added.
        EXPECT_EQ(p->extend_list_len, flag ? 1u : 2u);
        mem2_free(nullptr, again);
        mem2_pool_destroy(nullptr, p);
    }
}

TEST_F(Mem2Pool, IsFull)
{
    // A null pool counts as full, and need is left untouched.
    EXPECT_EQ(mem2_pool_is_full(nullptr, nullptr, 5, nullptr), 1);
    struct Case {
        // Each case sets the four fields on a zeroed pool, and need always receives the requested
        // 77. In the traced cases, total 110 stays under 5/4 of target 100, so reserved must reach
        // the target: 100 is full, 99 is not. Total 130 passes 5/4, so reserved 80 only has to
        // reach 3/4 of the target (75). In the last pair, 3×3/4 truncates to 2.
        uint64_t org, total, reserved, target;
        int full;
    } cases[] = {
        {10 * kMib, 200 * kMib, 190 * kMib, 0, 0},          // no target
        {10 * kMib, 100 * kMib, 100 * kMib, 100 * kMib, 0}, // not above the target
        {10 * kMib, 110 * kMib, 100 * kMib, 100 * kMib, 1},
        {10 * kMib, 110 * kMib, 99 * kMib, 100 * kMib, 0},
        {100 * kMib, 200 * kMib, kMib / 2, 100 * kMib, 0}, // twice the target, little in use
        {10 * kMib, 130 * kMib, 80 * kMib, 100 * kMib, 1}, // above 5/4 and 3/4 in use
        {10 * kMib, 120 * kMib, 80 * kMib, 100 * kMib, 0},
        {1000 * kMib, 110 * kMib, 100 * kMib, 100 * kMib, 0}, // in use below a tenth of org
        {0, 6, 2, 3, 1},                                      // 3t/4 truncates to 2
        {0, 6, 1, 3, 0},
    };
    for (const Case &c : cases) {
        mem2_pool p{};
        p.org_size = c.org;
        p.total_size = c.total;
        p.reserved = c.reserved;
        p.size_target = c.target;
        uint64_t need = 0;
        EXPECT_EQ(mem2_pool_is_full(nullptr, &p, 77, &need), c.full)
            << c.org << " " << c.total << " " << c.reserved << " " << c.target;
        EXPECT_EQ(need, 77u);
    }
}

TEST_F(Mem2Pool, TargetIsOnlyRaisedOrRemovedAndTrimsFreeExtensions)
{
    mem2_pool *p = make(65536);
    // A target can be set, raised, or removed with 0. A lower nonzero value is ignored, as the
    // kMib/2 call shows.
    mem2_target_adjust(nullptr, p, kMib);
    EXPECT_EQ(p->size_target, kMib);
    mem2_target_adjust(nullptr, p, kMib / 2);
    EXPECT_EQ(p->size_target, kMib);
    mem2_target_adjust(nullptr, p, 0);
    EXPECT_EQ(p->size_target, 0u);

    void *a = alloc(p, 40000);
    void *b = alloc(p, 40000);
    void *c = alloc(p, 100000);
    ASSERT_EQ(p->extend_list_len, 2u);
    ASSERT_EQ(p->target_size, 65536u + 131072 + 262144);
    mem2_free(nullptr, b);
    // The newer extension still holds c: trimming stops at nothing free.
    mem2_target_adjust(nullptr, p, 200000);
    EXPECT_EQ(p->size_target, 200000u);
    EXPECT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(p->target_size, 65536u + 262144);
    EXPECT_EQ(p->total_size, 65536u + 262144);
    mem2_free(nullptr, c);
    // Once c is freed, the remaining extension is trimmed as well, leaving only the region.
    mem2_target_adjust(nullptr, p, 300000);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->total_size, 65536u);
    mem2_free(nullptr, a);
    mem2_pool_destroy(nullptr, p);

    // The share pools get an equal part each.
    mem2_share_pool_create_2(nullptr, 60, 0, 1, 0, 2);
    // Each of the two pools gets 201 MiB / 2, integer division on bytes.
    mem2_share_pools_target_adjust(nullptr, 201 * kMib);
    for (mem2_pool *s = mem2_pool_lst_get()->head; s != nullptr; s = s->next)
        EXPECT_EQ(s->size_target, 201 * kMib / 2);
}

// Charges of owners and sessions.
std::map<void *, int64_t> g_owner_bytes;
// This hook is installed as g_mem2_hook.stmt_mem. It keeps a running signed sum per owner, so
// every charge the pools make must be matched by a negative one for the sum to return to 0.
void stmt_mem(void *owner, int64_t bytes)
{
    g_owner_bytes[owner] += bytes;
}

TEST_F(Mem2Pool, OwnerAndSessionChargesBalance)
{
    g_owner_bytes.clear();
    g_mem2_hook.stmt_mem = stmt_mem;
    sess_mem_acct acct{};
    // The 1 MiB limit is what the later 2 MiB borrow exceeds, which sets over_limit.
    acct.mem_limit_mib = 1;
    sess_ctx ctx{};
    ctx.mem_sess = &acct;
    int owner = 0;
    // Creating the pool with an owner and a session charges its 65536 bytes to both, and the pool
    // keeps the session's accounting record in p->sess.
    mem2_pool *p = make(65536, kMib, "OWNED", 0, 0, &owner, &ctx);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sess, &acct);
    EXPECT_EQ(g_owner_bytes[&owner], 65536);
    EXPECT_EQ(acct.mem_used, 65536);
    void *a = alloc(p, 40000, &ctx);
    void *b = alloc(p, 40000, &ctx); // extension
    EXPECT_EQ(g_owner_bytes[&owner], 65536 + 131072);
    EXPECT_EQ(acct.mem_used, 65536 + 131072);
    EXPECT_EQ(acct.over_limit, 0);
    void *big = alloc(p, 2 * kMib, &ctx); // borrowed beyond the target
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(acct.over_limit, 1);
    // After the borrow, both tallies equal total_size: each extension and each borrow is charged
    // as it is made.
    EXPECT_EQ(g_owner_bytes[&owner], static_cast<int64_t>(p->total_size));
    EXPECT_EQ(acct.mem_used, static_cast<int64_t>(p->total_size));
    mem2_free(&ctx, big);
    mem2_free(&ctx, b);
    // Trimming and clearing hand back the bytes they release, so both tallies keep tracking
    // total_size.
    mem2_target_adjust(&ctx, p, 100000); // trims the free extension
    EXPECT_EQ(g_owner_bytes[&owner], static_cast<int64_t>(p->total_size));
    alloc(p, 40000, &ctx);
    alloc(p, 40000, &ctx);
    mem2_pool_clear(&ctx, p); // keeps the new extension
    EXPECT_EQ(g_owner_bytes[&owner], static_cast<int64_t>(p->total_size));
    EXPECT_EQ(acct.mem_used, static_cast<int64_t>(p->total_size));
    mem2_pool_reset_env(&ctx, p);
    // reset_env takes the pool's bytes off the session, and set_env puts the current total back.
    EXPECT_EQ(acct.mem_used, 0);
    mem2_pool_set_env(&ctx, p);
    EXPECT_EQ(acct.mem_used, static_cast<int64_t>(p->total_size));
    (void)a;
    mem2_pool_destroy(&ctx, p);
    EXPECT_EQ(g_owner_bytes[&owner], 0);
    EXPECT_EQ(acct.mem_used, 0);
    EXPECT_EQ(acct.over_limit, 1); // never cleared by pools

    // Without a limit nothing is accounted; without an owner nothing charged.
    sess_mem_acct off{};
    sess_ctx ctx2{};
    ctx2.mem_sess = &off;
    // A session with no limit still gives the pool a record, but nothing is charged to it.
    mem2_pool *q = make(65536, 0, "session", 0, 0, nullptr, &ctx2);
    EXPECT_EQ(q->sess, &off);
    EXPECT_EQ(off.mem_used, 0);
    mem2_pool_destroy(&ctx2, q);
    // This pool has a session whose limit is set but no owner, and it keeps no session record.
    mem2_pool *r = make(65536, 0, "PLAIN", 0, 0, nullptr, &ctx);
    EXPECT_EQ(r->sess, nullptr);
    mem2_pool_destroy(&ctx, r);
}

// A leak registry of the host's shape.
struct FakeRegistry {
    // The record's generation becomes the leak_id of each registered block; the test sets it to
    // 77.
    mem2_leak_rec_head rec{};
    int regs = 0, unregs = 0, pool_unregs = 0;
    uint64_t last_len = 0, last_size = 0;
    int32_t last_id = 0;
};
FakeRegistry g_reg;

// Checks that it receives the registry returned by fake_regsys_get and a mark of −1. It remembers
// len and size so fake_leak_unreg can check that the free reports the same pair.
void *fake_leak_reg(void *regsys, mem2_pool *, const char *, uint16_t, void *, uint64_t len,
                    uint64_t size, int32_t mark)
{
    EXPECT_EQ(regsys, &g_reg);
    EXPECT_EQ(mark, -1);
    g_reg.regs++;
    g_reg.last_len = len;
    g_reg.last_size = size;
    return &g_reg.rec;
}
int32_t fake_leak_unreg(void *, void *rec, uint64_t len, uint64_t size, int32_t id)
{
    EXPECT_EQ(rec, &g_reg.rec);
    EXPECT_EQ(len, g_reg.last_len);
    EXPECT_EQ(size, g_reg.last_size);
    g_reg.unregs++;
    g_reg.last_id = id;
    return 0;
}
void *fake_regsys_get(sess_ctx *, void *)
{
    return &g_reg;
}
int32_t fake_pool_unreg(void *regsys, mem2_pool *)
{
    // Only calls that carry a registry are counted, so clearing a registered pool counts exactly
    // once.
    if (regsys != nullptr)
        g_reg.pool_unregs++;
    return 0;
}

TEST_F(Mem2Pool, LeakRegistryCallbacks)
{
    g_reg = FakeRegistry{};
    g_reg.rec.generation = 77;
    // The fifth through ninth hooks are left null, and the value 5 lands in g_mem2_hook.hook_word.
    mem2_dll_hook_init(fake_leak_reg, fake_leak_unreg, fake_regsys_get, fake_pool_unreg, nullptr,
                       nullptr, nullptr, nullptr, nullptr, 5, nullptr);
    EXPECT_EQ(g_mem2_hook.hook_word, 5u);
    mem2_pool *p = make(65536);
    EXPECT_EQ(p->regsys, &g_reg);
    EXPECT_EQ(mem2_pool_leak_checked(p), 1);
    void *a = alloc(p, 10);
    mem2_blk *blk = mem2_blk_get(a);
    EXPECT_EQ(blk->leak_rec, &g_reg.rec);
    EXPECT_EQ(blk->leak_id, 77u);
    // A request of 10 registers len 32: round8(10)=16 plus the 16-byte prefix.
    EXPECT_EQ(g_reg.last_len, 32u);
    mem2_free(nullptr, a);
    EXPECT_EQ(g_reg.unregs, 1);
    EXPECT_EQ(g_reg.last_id, 77);
    mem2_pool_clear(nullptr, p);
    EXPECT_EQ(g_reg.pool_unregs, 1);
    // With the registry set to null, leak checks are off for blocks allocated afterwards.
    mem2_pool_set_regsys(nullptr, p, nullptr);
    EXPECT_EQ(mem2_pool_leak_checked(p), 0);
    void *b = alloc(p, 10);
    EXPECT_EQ(mem2_blk_get(b)->leak_rec, nullptr);
    mem2_free(nullptr, b);
    mem2_pool_destroy(nullptr, p);

    // Operating-system blocks register through the first share pool.
    mem2_pool *share = mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1);
    ASSERT_EQ(share->regsys, &g_reg);
    int before = g_reg.regs;
    // A block on the operating-system path (null pool) registers through the share pool's
    // registry, adding exactly one registration.
    void *os = alloc(nullptr, 24);
    EXPECT_EQ(g_reg.regs, before + 1);
    EXPECT_EQ(mem2_blk_get(os)->leak_rec, &g_reg.rec);
    mem2_free(nullptr, os);
    EXPECT_EQ(g_reg.unregs, 2);
    // New pools take the share pool's levels.
    mem2_pool_set_check(share, 1, 2);
    EXPECT_EQ(mem2_share_pool_magic(), 2);
    mem2_pool *q = make(65536);
    EXPECT_EQ(mem2_pool_magic_checked(q), 2);
    mem2_pool_destroy(nullptr, q);
}

// Registered memory regions.
int g_mr_regs = 0;
std::vector<uint64_t> g_mr_unregs;
int32_t fake_mr_reg(void *, uint64_t, uint64_t *key)
{
    *key = 1000 + static_cast<uint64_t>(++g_mr_regs);
    return 0;
}
void fake_mr_unreg(uint64_t key)
{
    g_mr_unregs.push_back(key);
}
int32_t fake_status(void *a, void *b)
{
    // Returns the sum of its two pointer values, so 2 and 3 give 5. This shows
    // mem_sys_get_status_low forwards both arguments once a hook is set; before that it returns
    // −1.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(a) + reinterpret_cast<intptr_t>(b));
}

TEST_F(Mem2Pool, RegisteredRegions)
{
    EXPECT_EQ(mem_sys_get_status_low(nullptr, nullptr), -1);
    g_mr_regs = 0;
    g_mr_unregs.clear();
    mem_dll_hook_init(fake_status, fake_mr_reg, fake_mr_unreg);
    EXPECT_EQ(mem_sys_get_status_low(reinterpret_cast<void *>(2), reinterpret_cast<void *>(3)), 5);
    mem2_pool *p = mem2_pool_create_low(nullptr, nullptr, "MR", 65536, 0, 0, 0, 1, 0, nullptr,
                                        __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_mr_regs, 1);
    // The region registers first and takes key 1001, and blocks inside it carry that key. The
    // 100000-byte request needs an extension, which registers with 1002.
    EXPECT_EQ(p->mr_key, 1001u);
    void *a = alloc(p, 100);
    EXPECT_EQ(mem2_blk_get(a)->mr_key, 1001u);
    void *b = alloc(p, 100000); // an extension, registered on its own
    EXPECT_EQ(mem2_blk_get(b)->mr_key, 1002u);
    mem2_free(nullptr, a);
    mem2_free(nullptr, b);
    mem2_pool_destroy(nullptr, p);
    // Destroy releases the extension's key before the region's.
    EXPECT_EQ(g_mr_unregs, (std::vector<uint64_t>{1002, 1001}));
}

TEST_F(Mem2Pool, SmallEntriesAndFixedResults)
{
    // Sizes below 64 KiB pass unchanged. From 64 KiB on, the size rounds up to a power of two and
    // 76 is taken off, so 65537 becomes 131072−76.
    EXPECT_EQ(mem2_size_adjusted(65535), 65535u);
    EXPECT_EQ(mem2_size_adjusted(65536), 65536u - 76);
    EXPECT_EQ(mem2_size_adjusted(65537), 131072u - 76);
    EXPECT_EQ(mem2_size_adjusted(1ULL << 40), (1ULL << 40) - 76);
    EXPECT_GT(mem2_phy_size_in_M(), 0u);
    // Any nonzero mode is stored as 1, and pools created while it is set take that mode.
    mem2_set_pool_extend_mode(5);
    EXPECT_EQ(g_mem2_pool_extend_mode, 1);
    mem2_pool *vm = make(65536, 0, "virtual machine");
    EXPECT_EQ(vm->extend_mode, 1);
    mem2_set_pool_extend_mode(0);
    mem2_pool *plain = make(65536);
    EXPECT_EQ(plain->extend_mode, 0);
    mem2_pool_set_shared(nullptr, plain);
    EXPECT_EQ(plain->is_shared, 1);
    EXPECT_EQ(mem2_pool_is_global_share(plain), 0);
    EXPECT_EQ(mem2_pool_is_share_pool(plain), 0);
    EXPECT_EQ(mem2_pool_size_get(plain), 65536u);
    EXPECT_EQ(mem2_pool_reserved_get(plain), 6504u);
    EXPECT_EQ(mem2_pool_validate_low2(nullptr, plain, 1), 1);
    mem2_pool_destroy(nullptr, vm);
    mem2_pool_destroy(nullptr, plain);
    mem2_set_g_buf_page(8192);
    EXPECT_EQ(g_buf_page_size, 8192u);
    // One call sets the magic check, the buffer page size and the clear flag, and takes
    // g_mem2_page_size from sysconf.
    mem2_sess_max_mem_set(1, 2, 1, 16384, 1);
    EXPECT_EQ(g_mem2_magic_check, 1u);
    EXPECT_EQ(g_mem2_page_size, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(g_buf_page_size, 16384u);
    EXPECT_EQ(g_mem2_pool_clear_flag, 1u);
    // These entries return fixed values regardless of pool state.
    EXPECT_EQ(mem_pool_free(), 1);
    EXPECT_EQ(mem_pool_mon_collect_node(), 100);
    EXPECT_EQ(mem_pools_get(), nullptr);
    EXPECT_EQ(mem2_magic_check(), 0);
    EXPECT_EQ(mem2_pool_validate(nullptr, nullptr), 1);
    EXPECT_EQ(mem2_pool_get_thread_id(), 0u);
}

} // namespace
} // namespace mem2_pool_test
