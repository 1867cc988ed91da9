// Process-shared mutexes in slots of shared pages: one page serves many,
// forked children share them, a dead holder's mutex is taken over, a child
// never hands out a slot of its parent's pages, threads never get one slot
// twice, and failures are worded as for a mutex in its own mapping.
#include <gtest/gtest.h>
#include <string.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "os/shared_slot.h"
#include "sync_fault.h"
#include "sync_test_util.h"

namespace
{

using synctest::LogFixture;
using synctest::Shared;
using wv::os::shared_slot_create;
using wv::os::shared_slot_free;
using wv::os::shared_slot_pages;
using Lines = std::vector<std::string>;

constexpr uintptr_t kPage = 4096;

uintptr_t page_of(const os_shared_mutex &m)
{
    return reinterpret_cast<uintptr_t>(m.mutex) & ~(kPage - 1);
}

class SharedSlot : public LogFixture
{
  protected:
    os_shared_mutex make()
    {
        os_shared_mutex m{};
        char err[OS_SHARED_MUTEX_ERR_SIZE];
        EXPECT_EQ(shared_slot_create(&m, err), 1) << err;
        EXPECT_STREQ(err, "");
        EXPECT_EQ(m.level, 0);
        return m;
    }
    static uint32_t pages_in_use()
    {
        wv::os::SharedSlotPages p = shared_slot_pages();
        return p.mapped - p.empty;
    }
};

TEST_F(SharedSlot, ManyShareAPageAndOneEmptyPageIsKept)
{
    const int32_t n0 = global_n_mutexes;
    const uint32_t used0 = pages_in_use();
    std::vector<os_shared_mutex> ms;
    std::set<uintptr_t> at, pages;
    for (int i = 0; i < 200; i++) {
        ms.push_back(make());
        auto a = reinterpret_cast<uintptr_t>(ms.back().mutex);
        EXPECT_EQ(a % 64, 0u) << "each mutex on a cache line of its own";
        EXPECT_NE(a % kPage, 0u) << "the first line of a page is its head";
        at.insert(a);
        pages.insert(page_of(ms.back()));
    }
    EXPECT_EQ(at.size(), ms.size());
    EXPECT_LE(pages.size(), 4u); // 63 mutexes a page
    EXPECT_EQ(global_n_mutexes, n0 + 200);
    for (os_shared_mutex &m : ms) {
        EXPECT_EQ(os_shared_mutex_try_enter(&m), 1);
        os_shared_mutex_exit(&m);
        EXPECT_EQ(shared_slot_free(&m), 1);
        EXPECT_EQ(m.mutex, nullptr);
        EXPECT_EQ(shared_slot_free(&m), 1); // a freed record is left alone
    }
    EXPECT_EQ(global_n_mutexes, n0);
    EXPECT_EQ(pages_in_use(), used0);
    EXPECT_EQ(shared_slot_pages().empty, 1u);
}

TEST_F(SharedSlot, ChildrenForkedLaterShareThem)
{
    os_shared_mutex a = make(), b = make();
    ASSERT_EQ(page_of(a), page_of(b));
    Shared<int64_t> na, nb;
    constexpr int kRounds = 5000;
    auto count = [&] {
        for (int i = 0; i < kRounds; i++) {
            os_shared_mutex_enter(&a);
            ++*na;
            os_shared_mutex_exit(&a);
            os_shared_mutex_enter(&b);
            ++*nb;
            os_shared_mutex_exit(&b);
        }
        return 0;
    };
    pid_t c1 = synctest::spawn(count), c2 = synctest::spawn(count);
    count();
    EXPECT_EQ(synctest::reap(c1), 0);
    EXPECT_EQ(synctest::reap(c2), 0);
    EXPECT_EQ(*na, 3 * kRounds);
    EXPECT_EQ(*nb, 3 * kRounds);
    shared_slot_free(&a);
    shared_slot_free(&b);
    EXPECT_TRUE(logged().empty());
}

TEST_F(SharedSlot, HolderKilledIsTakenOver)
{
    os_shared_mutex m = make();
    synctest::kill_while_holding([&] { os_shared_mutex_enter(&m); });
    os_shared_mutex_enter(&m);
    EXPECT_EQ(synctest::run_child([&] { return os_shared_mutex_try_enter(&m); }), 0);
    os_shared_mutex_exit(&m);
    EXPECT_EQ(logged(), Lines{"INFO|os_mutex2_enter return EOWNERDEAD"});
    shared_slot_free(&m);
}

// A child gives its parent's slots back to nobody and takes none of them,
// though the parent's pages have free slots: a slot it handed out could be
// one the parent hands out too.
TEST_F(SharedSlot, ChildTakesNoSlotOfItsParent)
{
    os_shared_mutex kept = make(), inherited = make();
    const uintptr_t parent_page = page_of(kept);
    int status = synctest::run_child([&] {
        shared_slot_free(&inherited);
        for (int i = 0; i < 70; i++) {
            os_shared_mutex m{};
            if (shared_slot_create(&m, nullptr) != 1)
                return 1;
            if (page_of(m) == parent_page)
                return 2;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The parent's own mutex went untouched.
    EXPECT_EQ(os_shared_mutex_try_enter(&kept), 1);
    os_shared_mutex_exit(&kept);
    shared_slot_free(&kept);
    shared_slot_free(&inherited);
}

// A slot freed is kept by its thread for the next mutex it makes; the
// robust mutex made there again is taken over from a killed holder as a
// fresh one is.
TEST_F(SharedSlot, ReusedSlotIsRobustAgain)
{
    os_shared_mutex first = make();
    pthread_mutex_t *at = first.mutex;
    shared_slot_free(&first);
    os_shared_mutex m = make();
    EXPECT_EQ(m.mutex, at) << "the thread's freed slot serves its next mutex";
    synctest::kill_while_holding([&] { os_shared_mutex_enter(&m); });
    os_shared_mutex_enter(&m);
    os_shared_mutex_exit(&m);
    EXPECT_EQ(logged(), Lines{"INFO|os_mutex2_enter return EOWNERDEAD"});
    shared_slot_free(&m);
}

// The slot a thread kept when it forked is its parent's in the child: the
// child hands it out to none of its own mutexes.
TEST_F(SharedSlot, ChildTakesNoSlotItsParentKept)
{
    os_shared_mutex freed = make();
    pthread_mutex_t *kept = freed.mutex;
    shared_slot_free(&freed);
    int status = synctest::run_child([&] {
        for (int i = 0; i < 70; i++) {
            os_shared_mutex m{};
            if (shared_slot_create(&m, nullptr) != 1)
                return 1;
            if (m.mutex == kept)
                return 2;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    os_shared_mutex again = make();
    EXPECT_EQ(again.mutex, kept) << "the parent still has it";
    EXPECT_EQ(os_shared_mutex_try_enter(&again), 1);
    os_shared_mutex_exit(&again);
    shared_slot_free(&again);
}

TEST_F(SharedSlot, ThreadsNeverGetOneSlotTwice)
{
    const int32_t n0 = global_n_mutexes;
    const uint32_t used0 = pages_in_use();
    std::mutex live_lock;
    std::set<pthread_mutex_t *> live;
    std::atomic<int> twice{0};
    synctest::run_threads(8, [&](int) {
        std::vector<os_shared_mutex> mine;
        for (int step = 0; step < 3000; step++) {
            if (mine.size() < 24 && (mine.empty() || step % 3 != 0)) {
                os_shared_mutex m{};
                ASSERT_EQ(shared_slot_create(&m, nullptr), 1);
                os_shared_mutex_enter(&m);
                {
                    std::lock_guard<std::mutex> g(live_lock);
                    if (!live.insert(m.mutex).second)
                        twice++;
                }
                os_shared_mutex_exit(&m);
                mine.push_back(m);
            } else {
                os_shared_mutex m = mine.back();
                mine.pop_back();
                {
                    std::lock_guard<std::mutex> g(live_lock);
                    live.erase(m.mutex);
                }
                shared_slot_free(&m);
            }
        }
        for (os_shared_mutex &m : mine) {
            {
                std::lock_guard<std::mutex> g(live_lock);
                live.erase(m.mutex);
            }
            shared_slot_free(&m);
        }
    });
    EXPECT_EQ(twice.load(), 0);
    EXPECT_EQ(global_n_mutexes, n0);
    EXPECT_EQ(pages_in_use(), used0);
    EXPECT_EQ(shared_slot_pages().empty, 1u);
}

TEST_F(SharedSlot, CreationFailuresAreWrittenForTheCaller)
{
    if (!WV_SYNC_FAULTS)
        GTEST_SKIP() << "no failure injection under ThreadSanitizer";
    const int32_t n0 = global_n_mutexes;
    char err[OS_SHARED_MUTEX_ERR_SIZE];

    // A page that cannot be mapped fails the first mutex that needs one.
    std::vector<os_shared_mutex> filled;
    bool failed = false;
    syncfault::fail_next(syncfault::kMmapSlotPage, ENOMEM);
    while (!failed && filled.size() < 1000) {
        os_shared_mutex m{};
        strcpy(err, "stale");
        if (shared_slot_create(&m, err) == 0) {
            EXPECT_STREQ(err, "sys error:mmap(12:Cannot allocate memory)");
            EXPECT_EQ(m.mutex, nullptr);
            failed = true;
        } else {
            filled.push_back(m);
        }
    }
    syncfault::disarm();
    EXPECT_TRUE(failed);
    for (os_shared_mutex &m : filled)
        shared_slot_free(&m);

    struct Case {
        syncfault::Call call;
        int code;
        const char *text;
    };
    const Case cases[] = {
        {syncfault::kMutexInit, EAGAIN,
         "sys error:pthread_mutex_init(11:Resource temporarily unavailable)"},
        {syncfault::kMutexattrSetrobust, ENOTSUP,
         "sys error:pthread_mutexattr_setrobust(95:Operation not supported)"},
        {syncfault::kMutexattrSetpshared, ENOTSUP,
         "sys error:pthread_mutexattr_setpshared(95:Operation not supported)"},
    };
    const uint32_t used0 = pages_in_use();
    for (const Case &c : cases) {
        os_shared_mutex m{};
        strcpy(err, "stale");
        syncfault::fail_next(c.call, c.code);
        EXPECT_EQ(shared_slot_create(&m, err), 0) << c.text;
        syncfault::disarm();
        EXPECT_STREQ(err, c.text);
        EXPECT_EQ(m.mutex, nullptr);
        EXPECT_EQ(pages_in_use(), used0) << "the slot went back: " << c.text;
    }
    EXPECT_EQ(global_n_mutexes, n0);
}

} // namespace
