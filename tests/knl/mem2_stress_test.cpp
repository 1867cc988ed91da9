// Pools under random sizes and frees, checked against a shadow model: every
// byte pattern stays intact and the pool's accounting is exact after every
// step; then the same from several threads on shared pools.
#include <string.h>

#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mem2_test_util.h"

namespace mem2_stress_test
{
namespace
{

using mem2test::Mem2StateGuard;

struct Live {
    // p and n give the allocation, and seed starts its byte pattern.
    uint8_t *p;
    uint64_t n;
    uint8_t seed;
};

uint64_t random_size(std::mt19937_64 &rng)
{
    // About 70% of sizes are 0..256 (0 included), 25% are 256..8447, 4% are 8192..73727 and 1% are
    // 100000..299999.
    uint64_t r = rng() % 100;
    if (r < 70)
        return rng() % 257;
    if (r < 95)
        return 256 + rng() % 8192;
    if (r < 99)
        return 8192 + rng() % 65536;
    return 100000 + rng() % 200000;
}

void fill(const Live &l)
{
    // Byte i is seed + 31*i, taken mod 256. Because 31 is odd, the pattern does not repeat within
    // 256 bytes, so a shifted copy or another block's bytes fail intact. With n = 0, nothing is
    // written.
    for (uint64_t i = 0; i < l.n; i++)
        l.p[i] = static_cast<uint8_t>(l.seed + i * 31);
}

bool intact(const Live &l)
{
    for (uint64_t i = 0; i < l.n; i++) {
        if (l.p[i] != static_cast<uint8_t>(l.seed + i * 31))
            return false;
    }
    return true;
}

// A shadow of one pool's live blocks with the sums the pool must report.
class Shadow
{
  public:
    // base_ is the pool's reserved figure before the shadow allocates anything; accounting adds
    // each block's size on top of it.
    Shadow(mem2_pool *pool, sess_ctx *ctx) : pool_(pool), ctx_(ctx), base_(pool->reserved) {}

    void alloc(std::mt19937_64 &rng)
    {
        uint64_t n = random_size(rng);
        auto *p = static_cast<uint8_t *>(mem2_malloc_ex(ctx_, pool_, n, 0, __FILE__, __LINE__));
        // A failed ASSERT returns only from this method, so run checks for a fatal failure after
        // every step.
        ASSERT_NE(p, nullptr) << n;
        Live l{p, n, static_cast<uint8_t>(rng())};
        fill(l);
        live_.push_back(l);
    }

    void free_one(std::mt19937_64 &rng)
    {
        // Needs a non-empty live set, which run ensures. Removal swaps in the last entry, so the
        // order of live_ is not kept.
        size_t i = rng() % live_.size();
        Live l = live_[i];
        ASSERT_TRUE(intact(l)) << l.n;
        // About one free in eight also runs the magic check on the user pointer.
        if (rng() % 8 == 0) {
            EXPECT_EQ(mem2_magic_check_ex(ctx_, l.p), nullptr);
        }
        live_[i] = live_.back();
        live_.pop_back();
        mem2_free(ctx_, l.p);
    }

    // The pool's own figures against the model; only for a pool that no
    // other thread changes meanwhile.
    void check_accounting() const
    {
        uint64_t requested = 0, reserved = base_;
        for (const Live &l : live_) {
            mem2_blk *blk = mem2_blk_get(l.p);
            if (blk->pool != pool_)
                continue; // served by the backup pool
            // For example, n = 5 rounds to 8, and 8 + 16 = 24 bytes of requested.
            requested += wv::round8(l.n) + 16;
            reserved += blk->size;
        }
        ASSERT_EQ(pool_->requested, requested);
        ASSERT_EQ(pool_->reserved, reserved);
    }

    void run(std::mt19937_64 &rng, int steps, bool exact)
    {
        for (int s = 0; s < steps; s++) {
            // Allocation happens whenever nothing is live and otherwise 55% of the time, so the
            // live set grows on average.
            if (live_.empty() || rng() % 100 < 55)
                alloc(rng);
            else
                free_one(rng);
            if (::testing::Test::HasFatalFailure())
                return;
            if (exact)
                check_accounting();
        }
    }

    void drain()
    {
        for (const Live &l : live_) {
            EXPECT_TRUE(intact(l));
            mem2_free(ctx_, l.p);
        }
        live_.clear();
    }

    uint64_t base() const { return base_; }

  private:
    mem2_pool *pool_;
    sess_ctx *ctx_;
    uint64_t base_;
    std::vector<Live> live_;
};

class Mem2Stress : public ::testing::Test
{
  protected:
    void TearDown() override { mem2_share_bak_pools_destroy(nullptr); }
    Mem2StateGuard guard_;
};

TEST_F(Mem2Stress, OneThreadAgainstTheModel)
{
    struct Case {
        const char *what;
        uint64_t size, target;
        uint8_t level;
        bool caller_buf;
    } cases[] = {
        {"plain", 65536, 0, 0, false},
        {"guard words", 65536, 0, 1, false},
        {"checksums and a target", 65536, 512 * 1024, 2, false},
        {"caller buffer", 200000, 0, 2, true},
    };
    for (const Case &c : cases) {
        // The caller buffer holds size / 8 words, which is size bytes: 200000 / 8 = 25000 words.
        std::vector<uint64_t> buf(c.caller_buf ? c.size / 8 : 0);
        mem2_pool *pool =
            mem2_pool_create_low(nullptr, nullptr, c.what, c.size, 0, c.target, 0, 0, 0,
                                 c.caller_buf ? buf.data() : nullptr, __FILE__, __LINE__);
        ASSERT_NE(pool, nullptr);
        mem2_pool_set_check(pool, 0, c.level);
        // The seed differs by level, so each case runs its own fixed sequence.
        std::mt19937_64 rng(42 + c.level);
        Shadow sh(pool, nullptr);
        sh.run(rng, 6000, true);
        sh.drain();
        EXPECT_EQ(pool->requested, 0u) << c.what;
        EXPECT_EQ(pool->reserved, sh.base()) << c.what;
        EXPECT_EQ(pool->n_alloc, pool->n_free) << c.what;
        // Only the case with a 512 KiB target should borrow, and no borrowing is expected without
        // one.
        EXPECT_EQ(pool->n_borrow == 0, pool->size_target == 0) << c.what;
        uint64_t sum = 0;
        uint32_t count = 0;
        mem2_pool_extended(nullptr, pool, &sum, &count);
        // The sum that mem2_pool_extended reports covers the extensions, so the total is the
        // original size plus that sum.
        EXPECT_EQ(pool->total_size, pool->org_size + sum) << c.what;
        EXPECT_EQ(pool->target_size, pool->total_size) << c.what; // borrowed blocks all back
        // A cleared pool serves the same again.
        mem2_pool_clear(nullptr, pool);
        mem2_pool_set_check(pool, 0, c.level);
        // A new shadow takes its base from the cleared pool's reserved figure.
        Shadow again(pool, nullptr);
        again.run(rng, 2000, true);
        again.drain();
        EXPECT_EQ(pool->requested, 0u);
        mem2_pool_destroy(nullptr, pool);
    }
}

TEST_F(Mem2Stress, ThreadsOnSharedPools)
{
    constexpr int kThreads = 4;
    constexpr int kSteps = 16000;
    // Two share pools behind the front, a backup pool, and one shared pool
    // that every thread uses; each thread also owns a private pool with a
    // small target that borrows from the share pools.
    ASSERT_NE(mem2_share_pool_create_2(nullptr, 2, 0, 1, 2, 2), nullptr);
    ASSERT_NE(mem2_bak_pool_create(nullptr, 1, 0, 1, 0), nullptr);
    // Sets check level 2 on every pool in the global list, including the share pools and the
    // backup pool.
    for (mem2_pool *s = mem2_pool_lst_get()->head; s != nullptr; s = s->next)
        mem2_pool_set_check(s, 0, 2);
    mem2_pool *common = mem2_pool_create_low(nullptr, nullptr, "COMMON", 65536, 0, 0, 1, 0, 0,
                                             nullptr, __FILE__, __LINE__);
    ASSERT_NE(common, nullptr);
    mem2_pool_set_check(common, 0, 1);
    uint64_t common_base = common->reserved;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, common, &failures] {
            // Each thread has its own session context, used for its own pool, the shared pool and
            // the front.
            sess_ctx ctx{};
            std::mt19937_64 rng(1000 + t);
            mem2_pool *own = mem2_pool_create_low(&ctx, nullptr, "OWN", 65536, 0, 128 * 1024, 0, 0,
                                                  0, nullptr, __FILE__, __LINE__);
            // Blocks that the private pool borrows from the share pools have another pool in their
            // header, so check_accounting skips them.
            Shadow mine(own, &ctx), shared(common, &ctx);
            for (int round = 0; round < 4; round++) {
                mine.run(rng, kSteps / 4, true);
                // The shared pool is not checked exactly, because other threads change its figures
                // at the same time.
                shared.run(rng, kSteps / 4, false);
                // The front serves from the share pools in rotation.
                for (int k = 0; k < kSteps / 8; k++) {
                    uint64_t n = random_size(rng);
                    auto *p = static_cast<uint8_t *>(
                        mem_malloc_ex(&ctx, static_cast<uint32_t>(n), __FILE__, __LINE__));
                    Live l{p, n, static_cast<uint8_t>(k)};
                    fill(l);
                    if (!intact(l))
                        failures++;
                    mem_free(&ctx, p);
                }
            }
            mine.drain();
            shared.drain();
            if (own->requested != 0 || own->reserved != mine.base())
                failures++;
            mem2_pool_destroy(&ctx, own);
            // Turns any gtest failure recorded by this thread's checks into a count that the main
            // thread tests.
            if (::testing::Test::HasFailure())
                failures++;
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(common->requested, 0u);
    EXPECT_EQ(common->reserved, common_base);
    EXPECT_EQ(common->n_alloc, common->n_free);
    for (mem2_pool *s = mem2_pool_lst_get()->head; s != nullptr; s = s->next) {
        EXPECT_EQ(s->requested, 0u) << s->name;
        // Once all threads have freed everything, every listed pool's reserved figure is expected
        // to be back at 6504.
        EXPECT_EQ(s->reserved, 6504u) << s->name;
        EXPECT_EQ(s->n_alloc, s->n_free) << s->name;
    }
    mem2_pool_destroy(nullptr, common);
}

} // namespace
} // namespace mem2_stress_test
