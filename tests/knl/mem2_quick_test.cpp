// The small-block lists of the pools: which blocks wait and are handed out
// again, the figures they leave, the checks they keep, how they give their
// blocks back to the index, clearing, and shared pools under threads.
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "knl/mem2_quick.h"
#include "mem2_test_util.h"

namespace mem2_quick_test
{
namespace
{

using mem2test::ChildLog;
using mem2test::Mem2StateGuard;

constexpr uint64_t kMib = 1 << 20;

void *alloc(mem2_pool *pool, uint64_t n, sess_ctx *ctx = nullptr)
{
    return mem2_malloc_ex(ctx, pool, n, 0, __FILE__, __LINE__);
}

mem2_pool *make(uint64_t size, uint32_t shared = 0, void *buf = nullptr)
{
    return mem2_pool_create_low(nullptr, nullptr, "QUICK", size, 0, 0, shared, 0, 0, buf, __FILE__,
                                __LINE__);
}

// The block a request of n bytes takes at a check level.
uint64_t block_size(uint64_t n, uint8_t level)
{
    return wv::round8(wv::round8(n) + 16 + 56 + (level != 0 ? 4 : 0));
}

class Mem2Quick : public ::testing::Test
{
  protected:
    void TearDown() override { mem2_share_bak_pools_destroy(nullptr); }
    Mem2StateGuard guard_;
};

// A freed block of up to 1,104 bytes (a request of 1 KiB with its guard
// word) goes to the next request of its size, and to no other; a larger one
// merges into the index, which hands its space to any request.
TEST_F(Mem2Quick, ReuseAtTheClassBoundaries)
{
    struct Case {
        uint64_t n;
        uint8_t level;
        bool waits;
    } cases[] = {
        {0, 0, true},     {1, 0, true},    {100, 1, true},   {1024, 1, true},
        {1025, 1, false}, {1032, 0, true}, {1033, 0, false}, {4096, 1, false},
    };
    for (const Case &c : cases) {
        mem2_pool *p = make(65536);
        mem2_pool_set_check(p, 0, c.level);
        void *a = alloc(p, c.n);
        void *fence = alloc(p, 16); // keeps a from merging with the free rest
        mem2_free(nullptr, a);
        void *other = alloc(p, 500);
        EXPECT_EQ(other == a, !c.waits) << c.n << " level " << int(c.level);
        mem2_free(nullptr, other);
        void *again = alloc(p, c.n);
        mem2_blk *blk = mem2_blk_get(again);
        if (c.waits) {
            EXPECT_EQ(again, a) << c.n;
            EXPECT_EQ(blk->size, block_size(c.n, c.level)) << c.n;
        }
        EXPECT_EQ(blk->len, wv::round8(c.n) + 16);
        EXPECT_EQ(blk->kind, MEM2_BLK_ORDINARY);
        EXPECT_EQ(blk->pool, p);
        EXPECT_EQ(blk->leak_rec, nullptr);
        EXPECT_EQ(blk->magic != 0, c.level != 0);
        EXPECT_EQ(mem2_magic_check_ex(nullptr, again), nullptr);
        EXPECT_EQ(mem2_from_flag_get(again, nullptr), 0);
        EXPECT_EQ(p->requested, blk->len + 32);
        EXPECT_EQ(p->reserved, 6504 + blk->size + block_size(16, c.level));
        mem2_free(nullptr, again);
        mem2_free(nullptr, fence);
        EXPECT_EQ(p->requested, 0u);
        EXPECT_EQ(p->reserved, 6504u);
        EXPECT_EQ(p->n_alloc, 4u);
        EXPECT_EQ(p->n_free, 4u);
        mem2_pool_destroy(nullptr, p);
    }
}

// A pool over a caller buffer below 32 KiB has no lists; pools that take the
// full path (hard target, memory to register) use the lists there.
TEST_F(Mem2Quick, PoolsWithoutTheInlinePath)
{
    std::vector<uint64_t> small(30000 / 8), large(100000 / 8);
    struct Case {
        const char *what;
        void *buf;
        uint64_t size;
        int32_t hard, mr;
        bool waits;
    } cases[] = {
        {"caller buffer below 32 KiB", small.data(), small.size() * 8, 0, 0, false},
        {"caller buffer", large.data(), large.size() * 8, 0, 0, true},
        {"hard target", nullptr, 65536, 1, 0, true},
        {"memory to register", nullptr, 65536, 0, 1, true},
    };
    for (const Case &c : cases) {
        mem2_pool *p = mem2_pool_create_low(nullptr, nullptr, c.what, c.size, 0, c.hard ? 65536 : 0,
                                            0, c.mr, c.hard, c.buf, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr) << c.what;
        uint64_t base = p->reserved;
        void *a = alloc(p, 200);
        void *fence = alloc(p, 16);
        mem2_free(nullptr, a);
        void *b = alloc(p, 100);
        EXPECT_EQ(b == a, !c.waits) << c.what;
        void *again = alloc(p, 200);
        EXPECT_EQ(again == a, c.waits) << c.what;
        mem2_free(nullptr, again);
        mem2_free(nullptr, b);
        mem2_free(nullptr, fence);
        EXPECT_EQ(p->requested, 0u) << c.what;
        EXPECT_EQ(p->reserved, base) << c.what;
        EXPECT_EQ(p->n_alloc, 4u) << c.what;
        EXPECT_EQ(p->n_free, 4u) << c.what;
        mem2_pool_destroy(nullptr, p);
    }
}

// The figures follow the pool's rules after every step of a random run of
// small and large requests, at every check level.
TEST_F(Mem2Quick, FiguresFollowTheRulesAtEveryStep)
{
    for (uint8_t level : {0, 1, 2}) {
        mem2_pool *p = make(65536);
        mem2_pool_set_check(p, 0, level);
        std::mt19937_64 rng(5 + level);
        std::vector<std::pair<uint8_t *, uint64_t>> live;
        uint64_t allocs = 0, frees = 0;
        for (int step = 0; step < 20000; step++) {
            if (live.empty() || rng() % 100 < 52) {
                uint64_t n = rng() % 8 == 0 ? 1000 + rng() % 3000 : rng() % 1100;
                auto *q = static_cast<uint8_t *>(alloc(p, n));
                ASSERT_NE(q, nullptr);
                memset(q, static_cast<int>(n), n);
                live.emplace_back(q, n);
                allocs++;
            } else {
                size_t i = rng() % live.size();
                auto [q, n] = live[i];
                for (uint64_t k = 0; k < n; k++)
                    ASSERT_EQ(q[k], static_cast<uint8_t>(n)) << "level " << int(level);
                live[i] = live.back();
                live.pop_back();
                mem2_free(nullptr, q);
                frees++;
            }
            uint64_t requested = 0, reserved = 6504;
            for (auto [q, n] : live) {
                mem2_blk *blk = mem2_blk_get(q);
                requested += wv::round8(n) + 16;
                reserved += blk->size;
                ASSERT_GE(blk->size, block_size(n, level));
            }
            ASSERT_EQ(p->requested, requested) << "level " << int(level) << " step " << step;
            ASSERT_EQ(p->reserved, reserved) << "level " << int(level) << " step " << step;
            ASSERT_EQ(p->n_alloc, allocs);
            ASSERT_EQ(p->n_free, frees);
        }
        for (auto [q, n] : live)
            mem2_free(nullptr, q);
        EXPECT_EQ(p->requested, 0u);
        EXPECT_EQ(p->reserved, 6504u);
        // The space of the waiting blocks serves a large request once merged.
        uint32_t extensions = p->extend_list_len;
        void *large = alloc(p, 50000);
        EXPECT_NE(large, nullptr);
        EXPECT_EQ(p->extend_list_len, extensions) << "level " << int(level);
        mem2_free(nullptr, large);
        mem2_pool_destroy(nullptr, p);
    }
}

// Waiting blocks go back to the index, and merge, before the pool grows or
// borrows.
TEST_F(Mem2Quick, WaitingBlocksMergeBeforeThePoolGrows)
{
    // A target that forbids extensions: a request the index cannot meet is
    // borrowed.
    mem2_pool *p = mem2_pool_create_low(nullptr, nullptr, "QUICK", 65536, 0, 65536, 0, 0, 0,
                                        nullptr, __FILE__, __LINE__);
    std::vector<void *> small;
    while (p->n_borrow == 0)
        small.push_back(alloc(p, 64 + 8 * (small.size() % 50)));
    for (void *q : small)
        mem2_free(nullptr, q);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->reserved, 6504u);
    void *big = alloc(p, 50000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(mem2_from_flag_get(big, nullptr), 0);
    EXPECT_EQ(p->n_borrow, 1u);
    EXPECT_EQ(p->extend_list_len, 0u);
    mem2_free(nullptr, big);
    mem2_pool_destroy(nullptr, p);
}

// Trimming free extensions sees through waiting blocks; an extra extension
// goes back as soon as its last small block is freed.
TEST_F(Mem2Quick, ExtensionsGoBackDespiteSmallBlocks)
{
    mem2_pool *p = make(65536);
    void *big = alloc(p, 55000);
    std::vector<void *> small;
    for (int i = 0; i < 20; i++)
        small.push_back(alloc(p, 100));
    ASSERT_EQ(p->extend_list_len, 1u);
    EXPECT_EQ(mem2_from_flag_get(small.back(), nullptr), 1);
    for (void *q : small)
        mem2_free(nullptr, q);
    mem2_target_adjust(nullptr, p, 100000);
    EXPECT_EQ(p->extend_list_len, 0u);
    EXPECT_EQ(p->total_size, 65536u);
    mem2_free(nullptr, big);
    mem2_pool_destroy(nullptr, p);

    mem2_pool *share = mem2_share_pool_create_2(nullptr, 1, 0, 1, 1, 1);
    ASSERT_NE(share, nullptr);
    void *fill = alloc(share, 1000000);
    ASSERT_NE(fill, nullptr);
    std::vector<void *> in_region;
    void *a = nullptr;
    while (a == nullptr) {
        void *q = alloc(share, 100);
        if (mem2_from_flag_get(q, nullptr) == 2)
            a = q;
        else
            in_region.push_back(q);
    }
    void *b = alloc(share, 200);
    ASSERT_EQ(share->extend_list_len, 1u);
    ASSERT_EQ(mem2_from_flag_get(b, nullptr), 2);
    mem2_free(nullptr, b);
    EXPECT_EQ(share->extend_list_len, 1u);
    mem2_free(nullptr, a);
    EXPECT_EQ(share->extend_list_len, 0u);
    EXPECT_EQ(share->total_size, kMib);
    for (void *q : in_region)
        mem2_free(nullptr, q);
    mem2_free(nullptr, fill);
    EXPECT_EQ(share->requested, 0u);
}

// A clear forgets the waiting blocks with everything else.
TEST_F(Mem2Quick, ClearEmptiesTheLists)
{
    mem2_pool *p = make(65536);
    void *a = alloc(p, 100);
    mem2_free(nullptr, a);
    mem2_pool_clear(nullptr, p);
    void *b = alloc(p, 100);
    void *c = alloc(p, 100);
    EXPECT_NE(b, c);
    EXPECT_EQ(p->n_alloc, 3u); // counts are not cleared
    EXPECT_EQ(p->reserved, 6504 + 2 * block_size(100, 0));
    mem2_free(nullptr, b);
    mem2_free(nullptr, c);
    mem2_pool_destroy(nullptr, p);
}

class Mem2QuickDeath : public ::testing::Test
{
  protected:
    Mem2StateGuard guard_;
    wvtest::TempDir dir_;
};

// Blocks handed out again keep their checks; a second free of a waiting
// block halts instead of handing it out twice.
TEST_F(Mem2QuickDeath, ChecksOfBlocksHandedOutAgain)
{
    struct Case {
        const char *what;
        uint8_t level;
        uint32_t shared;
        void (*act)(uint8_t *p);
        const char *text;
    } cases[] = {
        {"trailing word", 1, 0,
         [](uint8_t *p) {
             p[104] ^= 1;
             mem2_free(nullptr, p);
         },
         MEM2_HALT_MAGIC},
        {"trailing word, shared", 1, 1,
         [](uint8_t *p) {
             p[104] ^= 1;
             mem2_free(nullptr, p);
         },
         MEM2_HALT_MAGIC},
        {"prefix", 0, 0,
         [](uint8_t *p) {
             p[-16] ^= 1;
             mem2_free(nullptr, p);
         },
         MEM2_HALT_PREFIX},
        {"second free", 0, 0,
         [](uint8_t *p) {
             mem2_free(nullptr, p);
             mem2_free(nullptr, p);
         },
         MEM2_HALT_PREFIX},
        {"second free, guard words", 1, 1,
         [](uint8_t *p) {
             mem2_free(nullptr, p);
             mem2_free(nullptr, p);
         },
         MEM2_HALT_PREFIX},
        {"second free without prefix", 0, 0,
         [](uint8_t *p) {
             mem2_free(nullptr, p);
             mem2_free_without_protect(nullptr, p - 16);
         },
         MEM2_HALT_PREFIX},
    };
    for (const Case &c : cases) {
        mem2_pool *p = make(65536, c.shared);
        mem2_pool_set_check(p, 0, c.level);
        auto *first = static_cast<uint8_t *>(alloc(p, 100));
        mem2_free(nullptr, first);
        auto *q = static_cast<uint8_t *>(alloc(p, 100));
        ASSERT_EQ(q, first) << c.what;
        ChildLog log;
        std::string dump = dir_.file("dump");
        EXPECT_EXIT(
            {
                log.enable();
                wv::mem2::g_dump_path = dump.c_str();
                c.act(q);
            },
            ::testing::KilledBySignal(SIGFPE), "")
            << c.what;
        EXPECT_TRUE(log.has("FATAL", c.text)) << c.what << "\n" << log.text();
        mem2_free(nullptr, q);
        mem2_pool_destroy(nullptr, p);
    }
}

// A shared pool's creator uses its lists without the mutex until another
// thread takes the mutex; a private pool locked by another thread, and the
// creator's own locking, keep that way open.
TEST_F(Mem2Quick, OwnerOfASharedPoolsLists)
{
    using wv::mem2::quick_of;
    mem2_pool *shared = make(65536, 1);
    mem2_pool *private_pool = make(65536, 0);
    auto *qs = quick_of(shared);
    auto *qp = quick_of(private_pool);
    ASSERT_NE(qs, nullptr);
    if (qs->owner == 0)
        GTEST_SKIP() << "no membarrier: every thread takes the mutex";
    EXPECT_EQ(qs->owner, wv::mem2::self_token());
    void *small = alloc(shared, 64);
    void *big = alloc(shared, 40000); // the creator's own locked path
    mem2_free(nullptr, big);
    mem2_free(nullptr, small);
    EXPECT_EQ(qs->revoked, 0u);
    std::thread([&] {
        uint64_t sum = 0;
        uint32_t count = 0;
        mem2_pool_extended(nullptr, private_pool, &sum, &count);
        mem2_free(nullptr, alloc(shared, 64));
    }).join();
    EXPECT_EQ(qp->revoked, 0u);
    EXPECT_EQ(qs->revoked, 1u);
    EXPECT_EQ(wv::mem2::thread_mark()->busy, 0u);
    // From now on the creator takes the mutex like everyone.
    void *again = alloc(shared, 64);
    EXPECT_EQ(again, small);
    mem2_free(nullptr, again);
    EXPECT_EQ(shared->requested, 0u);
    EXPECT_EQ(shared->reserved, 6504u);
    EXPECT_EQ(shared->n_alloc, 4u);
    EXPECT_EQ(shared->n_free, 4u);
    // A clear hands the lists to the thread that clears.
    std::thread([&] { mem2_pool_clear(nullptr, shared); }).join();
    EXPECT_NE(qs->owner, wv::mem2::self_token());
    EXPECT_EQ(qs->revoked, 0u);
    mem2_pool_destroy(nullptr, shared);
    mem2_pool_destroy(nullptr, private_pool);
}

// Another thread that shuts the owner's way waits until the owner has left
// the lists.
TEST_F(Mem2Quick, ClosingWaitsForTheOwner)
{
    mem2_pool *p = make(65536, 1);
    auto *q = wv::mem2::quick_of(p);
    if (q->owner == 0)
        GTEST_SKIP() << "no membarrier: every thread takes the mutex";
    uint32_t *busy = &wv::mem2::thread_mark()->busy;
    __atomic_store_n(busy, 1, __ATOMIC_SEQ_CST); // as if the owner were inside
    std::atomic<bool> done{false};
    std::thread other([&] {
        mem2_free(nullptr, alloc(p, 64));
        done = true;
    });
    while (__atomic_load_n(&q->revoked, __ATOMIC_SEQ_CST) == 0)
        std::this_thread::yield();
    bool early = false;
    for (int i = 0; i < 2000 && !early; i++) {
        std::this_thread::yield();
        early = done.load();
    }
    __atomic_store_n(busy, 0, __ATOMIC_SEQ_CST);
    other.join();
    EXPECT_FALSE(early) << "the other thread went on while the owner was inside";
    EXPECT_TRUE(done.load());
    EXPECT_EQ(p->requested, 0u);
    EXPECT_EQ(p->n_alloc, 1u);
    mem2_pool_destroy(nullptr, p);
}

// A thread that keeps using a shared pool another thread made becomes the
// owner of its lists, and each handover asks a longer run of the next
// thread, so that threads taking turns settle on the mutex.
TEST_F(Mem2Quick, ListsPassToTheThreadThatKeepsUsingThePool)
{
    using wv::mem2::quick_of;
    using wv::mem2::self_token;
    // The creator stays alive to the end: an ended thread's mark would pass
    // its lists to the next thread that starts.
    const uintptr_t me = self_token();
    std::promise<mem2_pool *> made;
    std::promise<void> end;
    std::thread creator([&] {
        made.set_value(make(65536, 1));
        end.get_future().wait();
    });
    mem2_pool *p = made.get_future().get();
    auto *q = quick_of(p);
    if (q->owner == 0) {
        end.set_value();
        creator.join();
        mem2_pool_destroy(nullptr, p);
        GTEST_SKIP() << "no membarrier: every thread takes the mutex";
    }
    // Pairs of this thread until it owns the lists; bounded.
    auto pairs_until_owner = [&](uintptr_t who) {
        int n = 0;
        while (n < 100000 && !(__atomic_load_n(&q->owner, __ATOMIC_SEQ_CST) == who &&
                               __atomic_load_n(&q->revoked, __ATOMIC_SEQ_CST) == 0)) {
            mem2_free(nullptr, alloc(p, 64));
            n++;
        }
        return n;
    };
    const int first = pairs_until_owner(me);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100000) << "the lists never came to this thread";

    // Another thread, alive throughout, takes them over with a longer run.
    std::atomic<uintptr_t> other_token{0};
    std::atomic<int> second{0};
    std::thread other([&] {
        other_token = self_token();
        second = pairs_until_owner(self_token());
    });
    other.join();
    EXPECT_GT(second.load(), first);
    // Its mark went back when it ended; the next thread to start may take
    // it, and with it the lists.
    EXPECT_EQ(q->owner, other_token.load());
    const int third = pairs_until_owner(me);
    EXPECT_GT(third, second.load());
    // The lists own blocks of every pair's size only; the figures balance.
    EXPECT_EQ(p->requested, 0u);
    EXPECT_EQ(p->reserved, 6504u);
    EXPECT_EQ(p->n_alloc, p->n_free);
    end.set_value();
    creator.join();
    mem2_pool_destroy(nullptr, p);
}

// Threads that end leave their marks to the threads that start after them:
// a mark is never shared by two threads alive at once.
TEST_F(Mem2Quick, ThreadMarksAreNeverSharedByLiveThreads)
{
    constexpr int kThreads = 8;
    const uintptr_t mine = wv::mem2::self_token();
    std::vector<uintptr_t> marks(kThreads);
    std::atomic<int> arrived{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++) {
        ts.emplace_back([&, t] {
            marks[t] = wv::mem2::self_token();
            arrived++;
            while (arrived.load() < kThreads)
                std::this_thread::yield();
        });
    }
    for (std::thread &th : ts)
        th.join();
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(std::unique(marks.begin(), marks.end()), marks.end());
    EXPECT_EQ(std::count(marks.begin(), marks.end(), mine), 0);
    EXPECT_EQ(wv::mem2::self_token(), mine);
}

// Shared pools used at once by their creator and by other threads, which
// close the creator's way past the mutex while it is working: every block
// stays intact and the figures balance.
TEST_F(Mem2Quick, SharedPoolUnderThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 8;
    constexpr int kSteps = 10000;
    for (int round = 0; round < kRounds; round++) {
        mem2_pool *p = make(256 * 1024, 1);
        mem2_pool_set_check(p, 0, round % 2);
        std::atomic<int> failures{0};
        std::atomic<int> started{0};
        auto work = [p, &failures, &started](int t) {
            sess_ctx ctx{};
            std::mt19937_64 rng(77 + t);
            std::vector<std::pair<uint8_t *, uint8_t>> live;
            started++;
            for (int s = 0; s < kSteps; s++) {
                if (live.size() < 64 && (live.empty() || rng() % 2 == 0)) {
                    uint64_t n = 8 * (1 + rng() % 16);
                    auto *q = static_cast<uint8_t *>(alloc(p, n, t % 2 ? &ctx : nullptr));
                    if (q == nullptr) {
                        failures++;
                        return;
                    }
                    uint8_t tag = static_cast<uint8_t>(rng());
                    memset(q, tag, n);
                    live.emplace_back(q, tag);
                } else {
                    size_t i = rng() % live.size();
                    auto [q, tag] = live[i];
                    uint64_t n = mem2_blk_get(q)->len - 16;
                    for (uint64_t k = 0; k < n; k++) {
                        if (q[k] != tag) {
                            failures++;
                            break;
                        }
                    }
                    live[i] = live.back();
                    live.pop_back();
                    mem2_free(nullptr, q);
                }
            }
            for (auto [q, tag] : live)
                mem2_free(nullptr, q);
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < kThreads; t++)
            threads.emplace_back(work, t);
        work(0); // the creator, at the same time
        for (std::thread &th : threads)
            th.join();
        EXPECT_EQ(failures.load(), 0) << "round " << round;
        EXPECT_EQ(p->requested, 0u) << "round " << round;
        EXPECT_EQ(p->reserved, 6504u) << "round " << round;
        EXPECT_EQ(p->n_alloc, p->n_free) << "round " << round;
        mem2_pool_destroy(nullptr, p);
    }
}

} // namespace
} // namespace mem2_quick_test
