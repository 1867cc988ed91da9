// Atomic counters, try-locks on a word and spin locks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "sync_fault.h"
#include "sync_test_util.h"
#include "wv/os_atomic.h"
#include "wv/os_hook.h"

namespace
{

using synctest::run_threads;
constexpr int kAtomicThreads = 8;

struct Op32 {
    const char *name;
    int32_t start;
    std::function<int32_t(int32_t *)> call;
    int32_t result;
    int32_t after;
};

TEST(Interlock, CountersOn32BitWords)
{
    const Op32 cases[] = {
        {"inc", 5, [](int32_t *w) { return os_interlock_inc(w); }, 6, 6},
        {"inc_atomic", -1, [](int32_t *w) { return os_interlock_inc_atomic(w); }, 0, 0},
        {"dec", 0, [](int32_t *w) { return os_interlock_dec(w); }, -1, -1},
        {"add", 10, [](int32_t *w) { return os_interlock_add(w, -4); }, 6, 6},
        {"add_atomic", 10, [](int32_t *w) { return os_interlock_add_atomic(w, 7); }, 17, 17},
        {"or", 0x10, [](int32_t *w) { return os_interlock_or(w, 0x3); }, 0x13, 0x13},
        {"or_org", 0x10, [](int32_t *w) { return os_interlock_or_org(w, 0x3); }, 0x10, 0x13},
        {"and", 0x13, [](int32_t *w) { return os_interlock_and(w, 0x6); }, 0x2, 0x2},
        {"and_org", 0x13, [](int32_t *w) { return os_interlock_and_org(w, 0x6); }, 0x13, 0x2},
        {"or bit 31", 1, [](int32_t *w) { return os_interlock_or(w, 0x80000000u); }, INT32_MIN + 1,
         INT32_MIN + 1},
        {"read", 42, [](int32_t *w) { return os_interlock_read(w); }, 42, 42},
        {"write", 42, [](int32_t *w) { return os_interlock_write(w, 7); }, 42, 7},
        {"set", 42,
         [](int32_t *w) {
             os_interlock_set(w, 9);
             return 0;
         },
         0, 9},
        {"cas hit", 3, [](int32_t *w) { return os_interlock_compare_and_swap(w, 3, 8); }, 3, 8},
        {"cas miss", 4, [](int32_t *w) { return os_interlock_compare_and_swap(w, 3, 8); }, 4, 4},
        {"bool cas hit", 3, [](int32_t *w) { return os_interlock_bool_compare_and_swap(w, 3, 8); },
         1, 8},
        {"bool cas miss", 4, [](int32_t *w) { return os_interlock_bool_compare_and_swap(w, 3, 8); },
         0, 4},
    };
    for (const Op32 &c : cases) {
        int32_t w = c.start;
        EXPECT_EQ(c.call(&w), c.result) << c.name;
        EXPECT_EQ(w, c.after) << c.name;
    }
}

TEST(Interlock, CountersOn64BitWords)
{
    int64_t w = INT64_C(0x100000000);
    EXPECT_EQ(os_interlock_inc64(&w), INT64_C(0x100000001));
    EXPECT_EQ(os_interlock_add64(&w, -INT64_C(0x100000002)), -1);
    EXPECT_EQ(os_interlock_read64(&w), -1);
    EXPECT_EQ(os_interlock_write64(&w, INT64_C(1) << 40), -1);
    EXPECT_EQ(os_interlock_compare_and_swap64(&w, 0, 5), INT64_C(1) << 40);
    EXPECT_EQ(os_interlock_compare_and_swap64(&w, INT64_C(1) << 40, 5), INT64_C(1) << 40);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(os_interlock_bool_compare_and_swap64(&w, 4, 6), 0);
    EXPECT_EQ(os_interlock_bool_compare_and_swap64(&w, 5, 6), 1);
    EXPECT_EQ(w, 6);

    int a = 0, b = 0;
    void *slot = &a;
    EXPECT_EQ(os_interlock_pointer_write(&slot, &b), &a);
    EXPECT_EQ(slot, &b);
}

TEST(Interlock, MutualExclusionWord)
{
    int32_t w = 0;
    uint32_t fails = 0;
    EXPECT_EQ(os_interlock_lock(&w, &fails, 0), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(os_interlock_lock(&w, &fails, 0), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(fails, 1u);
    EXPECT_EQ(os_interlock_lock(&w, nullptr, 0), 0);
    EXPECT_EQ(os_interlock_lock_no_wait(&w, 0), 0);
    for (uint32_t attempts : {0u, 1u, 5u}) {
        EXPECT_EQ(os_interlock_lock_times(&w, attempts, 0), 0) << attempts;
        EXPECT_EQ(w, 1) << attempts;
    }
    EXPECT_EQ(os_interlock_release(&w), 0);
    EXPECT_EQ(os_interlock_lock_times(&w, 1, 0), 1);
    EXPECT_EQ(os_interlock_release(&w), 0);
    EXPECT_EQ(os_interlock_lock_no_wait(&w, 0), 1);
    EXPECT_EQ(os_interlock_release(&w), 0);
}

TEST(Interlock, SharedExclusiveWord)
{
    int32_t w = 0;
    uint32_t fails = 0;
    EXPECT_EQ(os_interlock_s_lock(&w, &fails), 1);
    EXPECT_EQ(os_interlock_s_lock(&w, &fails), 1);
    EXPECT_EQ(w, 2);
    // Two shared holders: no exclusive hold, and the word is left as it was.
    EXPECT_EQ(os_interlock_x_lock_no_wait(&w), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(os_interlock_s_unlock(&w), 1);
    EXPECT_EQ(os_interlock_s_unlock(&w), 0);

    EXPECT_EQ(os_interlock_x_lock_no_wait(&w), 1);
    EXPECT_EQ(static_cast<uint32_t>(w), 0x80000000u);
    // Held exclusively: neither a shared nor a second exclusive hold changes it.
    EXPECT_EQ(os_interlock_s_lock(&w, &fails), 0);
    EXPECT_EQ(fails, 1u);
    EXPECT_EQ(os_interlock_s_lock(&w, nullptr), 0);
    EXPECT_EQ(static_cast<uint32_t>(w), 0x80000000u);
    EXPECT_EQ(os_interlock_x_lock_no_wait(&w), 0);
    EXPECT_EQ(static_cast<uint32_t>(w), 0x80000000u);
    EXPECT_EQ(os_interlock_x_unlock(&w), 0);
    EXPECT_EQ(os_interlock_s_lock(&w, nullptr), 1);
}

TEST(Interlock, ManyThreadsCountExactly)
{
    constexpr int kRounds = 50000;
    int32_t c32 = 0, flags = 0;
    int64_t c64 = 0;
    run_threads(kAtomicThreads, [&](int id) {
        const uint32_t bit = 1u << id;
        for (int i = 0; i < kRounds; i++) {
            os_interlock_inc(&c32);
            os_interlock_add(&c32, 3);
            os_interlock_dec(&c32);
            os_interlock_add64(&c64, INT64_C(1) << 33);
            os_interlock_inc64(&c64);
            EXPECT_EQ(os_interlock_or_org(&flags, bit) & bit, 0u);
            EXPECT_NE(os_interlock_and_org(&flags, ~bit) & bit, 0u);
        }
    });
    EXPECT_EQ(c32, kAtomicThreads * kRounds * 3);
    EXPECT_EQ(c64, int64_t{kAtomicThreads} * kRounds * ((INT64_C(1) << 33) + 1));
    EXPECT_EQ(flags, 0);
}

TEST(Interlock, CompareAndSwapLoopsLoseNothing)
{
    constexpr int kRounds = 20000;
    int32_t w = 0;
    int64_t w64 = 0;
    run_threads(kAtomicThreads, [&](int) {
        for (int i = 0; i < kRounds; i++) {
            int32_t seen = os_interlock_read(&w);
            while (!os_interlock_bool_compare_and_swap(&w, seen, seen + 2))
                seen = os_interlock_read(&w);
            int64_t old = os_interlock_read64(&w64);
            for (;;) {
                int64_t got = os_interlock_compare_and_swap64(&w64, old, old + 1);
                if (got == old)
                    break;
                old = got;
            }
        }
    });
    EXPECT_EQ(w, kAtomicThreads * kRounds * 2);
    EXPECT_EQ(w64, kAtomicThreads * kRounds);
}

// Try-locks under contention: whoever gets the word is alone with it.
TEST(Interlock, TryLocksExcludeUnderContention)
{
    constexpr int kRounds = 30000;
    int32_t mx = 0, sx = 0;
    std::atomic<int> inside{0}, readers{0}, writers{0};
    int64_t guarded = 0, taken = 0, x_taken = 0;
    run_threads(kAtomicThreads, [&](int id) {
        for (int i = 0; i < kRounds; i++) {
            if (os_interlock_lock_times(&mx, 3, 0)) {
                EXPECT_EQ(inside.fetch_add(1), 0);
                guarded++;
                taken++;
                inside.fetch_sub(1);
                os_interlock_release(&mx);
            }
            if (id % 4 == 0) {
                if (os_interlock_x_lock_no_wait(&sx)) {
                    EXPECT_EQ(writers.fetch_add(1), 0);
                    EXPECT_EQ(readers.load(), 0);
                    x_taken++;
                    writers.fetch_sub(1);
                    os_interlock_x_unlock(&sx);
                }
            } else if (os_interlock_s_lock(&sx, nullptr)) {
                readers.fetch_add(1);
                EXPECT_EQ(writers.load(), 0);
                readers.fetch_sub(1);
                os_interlock_s_unlock(&sx);
            }
        }
    });
    EXPECT_EQ(guarded, taken);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(sx, 0);
    // Under contention the no-wait writer may lose every round on a loaded
    // machine; uncontended it must win.
    (void)x_taken;
    EXPECT_EQ(os_interlock_x_lock_no_wait(&sx), 1);
    os_interlock_x_unlock(&sx);
    EXPECT_EQ(sx, 0);
}

class SpinLock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_ = global_os_var.spin_count;
        ASSERT_EQ(pthread_spin_init(&lock_, PTHREAD_PROCESS_PRIVATE), 0);
    }
    void TearDown() override
    {
        global_os_var.spin_count = saved_;
        syncfault::count_spin(false);
        pthread_spin_destroy(&lock_);
    }

    // Holds the lock while another thread enters it, and lets go once that
    // thread has yielded `yields` times and tried at least `tries` times.
    // Both are waited for, not timed, so a loaded machine only slows it.
    void contend(uint64_t yields, uint64_t tries = 0)
    {
        ASSERT_EQ(pthread_spin_lock(&lock_), 0);
        syncfault::count_spin(true);
        std::atomic<bool> got{false};
        std::thread t([&] {
            EXPECT_EQ(spinp_enter(&lock_), 0);
            got = true;
            pthread_spin_unlock(&lock_);
        });
        // Polled with sleeps: a yield of this thread would be counted too. An
        // enter that gives up early ends the wait as well, and fails below.
        while (!got.load() && (syncfault::yields() < yields || syncfault::spin_tries() < tries))
            synctest::sleep_ms(1);
        // One more try after that shows the thread still inside the enter,
        // spinning on the held lock rather than giving up; got is set only
        // once the enter returns.
        const uint64_t seen = syncfault::spin_tries();
        while (!got.load() && syncfault::spin_tries() == seen)
            synctest::sleep_ms(1);
        EXPECT_FALSE(got.load());
        pthread_spin_unlock(&lock_);
        t.join();
        syncfault::count_spin(false);
        EXPECT_TRUE(got.load());
    }

    pthread_spinlock_t lock_;
    int32_t saved_ = 0;
};

TEST_F(SpinLock, ManyThreadsCountExactly)
{
    constexpr int kRounds = 20000;
    for (int32_t spin : {1, 3000}) {
        global_os_var.spin_count = spin;
        int64_t n = 0;
        run_threads(kAtomicThreads, [&](int) {
            for (int i = 0; i < kRounds; i++) {
                spinp_enter(&lock_);
                n++;
                pthread_spin_unlock(&lock_);
            }
        });
        EXPECT_EQ(n, int64_t{kAtomicThreads} * kRounds) << "spin_count " << spin;
    }
}

// The rounds of tries between yields are as long as the spin count.
TEST_F(SpinLock, YieldsAfterEachRoundOfTries)
{
    if (!WV_SYNC_FAULTS)
        GTEST_SKIP() << "calls are not counted under ThreadSanitizer";
    for (int32_t spin : {1, 3, 50}) {
        global_os_var.spin_count = spin;
        contend(5);
        const uint64_t tries = syncfault::spin_tries(), yields = syncfault::yields();
        // Each round ends with a yield, so the tries are spin_count per
        // yield, plus the last round's successful and unfinished tries.
        EXPECT_GE(tries, yields * static_cast<uint64_t>(spin)) << spin;
        EXPECT_LE(tries, (yields + 1) * static_cast<uint64_t>(spin) + 1) << spin;
    }
}

// A spin count the 16-bit counter never reaches: no yield at all.
TEST_F(SpinLock, SpinCountBeyondCounterNeverYields)
{
    if (!WV_SYNC_FAULTS)
        GTEST_SKIP() << "calls are not counted under ThreadSanitizer";
    global_os_var.spin_count = 70000;
    contend(0, 65537);
    EXPECT_EQ(syncfault::yields(), 0u);
    EXPECT_GT(syncfault::spin_tries(), 65536u);
}

} // namespace
