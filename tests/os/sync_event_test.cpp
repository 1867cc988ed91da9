// Events: states and results, waits that return only for a set, time-outs on
// the monotonic clock, many waiters, events shared between processes and the
// take-over of a shared event whose lock holder died.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "os/os_sync_internal.h"
#include "sync_fault.h"
#include "sync_test_util.h"
#include "wv/os_event.h"

namespace
{

using synctest::Clock;
using synctest::kLateMs;
using synctest::LogFixture;
using synctest::ms_since;
using synctest::Shared;
using Lines = std::vector<std::string>;

using synctest::Task;
using synctest::TaskBox;
using synctest::wait_blocked;

// A spurious wake-up: the condition is woken without the event being set.
void wake_without_set(os_event2 *ev)
{
    // Broadcasting with the event's mutex held wakes every thread blocked on the condition while
    // state stays 0, so a waiter must check the state again and keep waiting.
    pthread_mutex_lock(&ev->mutex);
    pthread_cond_broadcast(&ev->cond);
    pthread_mutex_unlock(&ev->mutex);
}

// timespec_after adds ms milliseconds to now, carrying whole seconds out of tv_nsec. Example: 10 s
// 600000000 ns plus 1500 ms gives 12 s 100000000 ns; the largest uint32_t, 4294967295 ms, adds
// 4294967 s and 295000000 ns without overflow.
TEST(EventDeadline, MillisecondsCarryIntoSeconds)
{
    struct Case {
        time_t sec;
        long nsec;
        uint32_t ms;
        time_t want_sec;
        long want_nsec;
    };
    const Case cases[] = {
        {10, 600000000, 1500, 12, 100000000},
        {10, 0, 0, 10, 0},
        {5, 999999999, 1, 6, 999999},
        {1, 0, 999, 1, 999000000},
        {1, 1000000, 999, 2, 0},
        {0, 0, 4294967295u, 4294967, 295000000},
    };
    for (const Case &c : cases) {
        timespec now{c.sec, c.nsec};
        timespec d = wv::timespec_after(now, c.ms);
        EXPECT_EQ(d.tv_sec, c.want_sec) << c.ms;
        EXPECT_EQ(d.tv_nsec, c.want_nsec) << c.ms;
    }
}

class Event : public LogFixture
{
  protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Each test gets a fresh unset event; create and free both report success as 1.
        EXPECT_EQ(os_event2_create(&ev_), 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(os_event2_free(&ev_), 1);
        LogFixture::TearDown();
    }
    os_event2 ev_;
};

TEST_F(Event, StatesAndResults)
{
    EXPECT_EQ(ev_.state, 0);
    // A zero time-out only samples the state: 0 while unset.
    EXPECT_EQ(os_event2_wait_timeout(&ev_, 0), 0);
    EXPECT_EQ(os_event2_set(&ev_), 1);
    EXPECT_EQ(ev_.state, 1);
    // A set event lets every waiter pass until it is reset.
    EXPECT_EQ(os_event2_wait(&ev_), 0);
    // Unlike os_event2_wait, which returned 0, the timed wait returns 1 for a set event, whatever
    // its time-out.
    EXPECT_EQ(os_event2_wait_timeout(&ev_, 0), 1);
    EXPECT_EQ(os_event2_wait_timeout(&ev_, 1000), 1);
    EXPECT_EQ(ev_.state, 1);
    EXPECT_EQ(os_event2_reset(&ev_), 1);
    EXPECT_EQ(ev_.state, 0);
    EXPECT_EQ(os_event2_wait_timeout(&ev_, 0), 0);
    EXPECT_EQ(os_event2_multiple_wait(), 1);
    // Nothing is logged on success.
    EXPECT_TRUE(logged().empty());
}

TEST_F(Event, SettingASetEventWakesNobody)
{
    os_event2_set(&ev_);
    os_event2_set(&ev_);
    // n_sets grows only when an unset event becomes set: the second set of an already set event
    // leaves it at 1, while a set after a reset raises it to 2.
    EXPECT_EQ(ev_.n_sets, 1u);
    os_event2_reset(&ev_);
    os_event2_set(&ev_);
    EXPECT_EQ(ev_.n_sets, 2u);
}

TEST_F(Event, TimedWaitRunsOutOnTime)
{
    // Each time-out, 0 included, must elapse in full on the unset event and end within kLateMs of
    // it.
    for (uint32_t ms : {0u, 1u, 80u}) {
        auto t0 = Clock::now();
        EXPECT_EQ(os_event2_wait_timeout(&ev_, ms), 0);
        int64_t took = ms_since(t0);
        EXPECT_GE(took, ms);
        EXPECT_LT(took, ms + kLateMs);
    }
}

TEST_F(Event, SpuriousWakeUpIsNotASet)
{
    // timed starts at -1 so a thread that never stored a result counts as a failure.
    std::atomic<int32_t> timed{-1};
    std::atomic<bool> untimed_back{false};
    TaskBox a_box, b_box;
    auto t0 = Clock::now();
    std::thread a([&] {
        a_box.publish();
        timed = os_event2_wait_timeout(&ev_, 300);
    });
    std::thread b([&] {
        b_box.publish();
        os_event2_wait(&ev_);
        untimed_back = true;
    });
    // b_seen records the wait in which b was seen blocked, which wait_blocked_again compares
    // against to confirm that b blocked afresh after the wake.
    synctest::TaskWait b_seen;
    EXPECT_TRUE(wait_blocked(a_box.get(), &ev_.cond));
    EXPECT_TRUE(wait_blocked(b_box.get(), &ev_.cond, &b_seen));
    wake_without_set(&ev_);
    // The untimed waiter woke and went back to waiting: it did not return.
    EXPECT_TRUE(synctest::wait_blocked_again(b_box.get(), &ev_.cond, b_seen));
    EXPECT_FALSE(untimed_back.load());
    a.join();
    // The timed waiter was woken too but ran out its 300 ms and returned 0; t0 was taken before it
    // started, so at least 300 ms have passed.
    EXPECT_EQ(timed, 0);
    EXPECT_GE(ms_since(t0), 300);
    EXPECT_FALSE(untimed_back.load());
    os_event2_set(&ev_);
    b.join();
    EXPECT_TRUE(untimed_back.load());
}

// A set undone at once by a reset still releases the waiters that were
// blocked when it came.
TEST_F(Event, SetFollowedByResetReleasesBlockedWaiters)
{
    std::atomic<int32_t> timed{-1};
    std::atomic<bool> untimed_back{false};
    TaskBox a_box, b_box;
    std::thread a([&] {
        a_box.publish();
        timed = os_event2_wait_timeout(&ev_, 60000);
    });
    std::thread b([&] {
        b_box.publish();
        os_event2_wait(&ev_);
        untimed_back = true;
    });
    // Both threads are confirmed blocked before the set, so the set reaches them even though the
    // reset follows at once; the timed waiter returns 1 and the state ends at 0.
    EXPECT_TRUE(wait_blocked(a_box.get(), &ev_.cond));
    EXPECT_TRUE(wait_blocked(b_box.get(), &ev_.cond));
    os_event2_set(&ev_);
    os_event2_reset(&ev_);
    a.join();
    b.join();
    EXPECT_EQ(timed, 1);
    EXPECT_TRUE(untimed_back.load());
    EXPECT_EQ(ev_.state, 0);
}

TEST_F(Event, SetWakesEveryWaiter)
{
    constexpr int kWaiters = 6;
    std::atomic<int> back{0};
    TaskBox boxes[kWaiters];
    std::vector<std::thread> ts;
    for (int i = 0; i < kWaiters; i++)
        ts.emplace_back([&, i] {
            // Even-numbered waiters use the timed wait, odd ones the untimed wait, so one set must
            // release both paths.
            boxes[i].publish();
            if (i % 2 == 0)
                EXPECT_EQ(os_event2_wait_timeout(&ev_, 60000), 1);
            else
                os_event2_wait(&ev_);
            back++;
        });
    for (const TaskBox &box : boxes)
        EXPECT_TRUE(wait_blocked(box.get(), &ev_.cond));
    // No waiter may pass before the set.
    EXPECT_EQ(back, 0);
    os_event2_set(&ev_);
    for (std::thread &t : ts)
        t.join();
    EXPECT_EQ(back, kWaiters);
}

// Two threads handing a turn back and forth: a lost wake-up would hang.
TEST(EventHammer, PingPongLosesNoWakeUp)
{
    // Each side resets its own event before setting the other's, so its next wait blocks until the
    // next set. Waits alternate between untimed and timed by round parity; a timed wait returning
    // 0 marks a lost wake-up.
    constexpr int kRounds = 20000;
    os_event2 ping, pong;
    os_event2_create(&ping);
    os_event2_create(&pong);
    int64_t turns = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; i++) {
            if (i % 2 == 0)
                os_event2_wait(&ping);
            else
                EXPECT_EQ(os_event2_wait_timeout(&ping, 60000), 1);
            os_event2_reset(&ping);
            turns++;
            os_event2_set(&pong);
        }
    });
    for (int i = 0; i < kRounds; i++) {
        os_event2_set(&ping);
        if (i % 2 == 0)
            EXPECT_EQ(os_event2_wait_timeout(&pong, 60000), 1);
        else
            os_event2_wait(&pong);
        os_event2_reset(&pong);
        turns++;
    }
    other.join();
    // Both sides add one per round, giving 2 * kRounds.
    EXPECT_EQ(turns, 2 * kRounds);
    os_event2_free(&ping);
    os_event2_free(&pong);
}

// Many waiters walk through a series of events that one thread sets: every
// waiter passes every event.
TEST(EventHammer, ManyWaitersPassEverySet)
{
    constexpr int kEvents = 300;
    constexpr int kWaiters = 6;
    // The events are never reset, so a waiter reaching an event after its set passes at once; the
    // parity of i + w mixes timed and untimed waits for each waiter.
    auto evs = std::make_unique<os_event2[]>(kEvents);
    auto passed = std::make_unique<std::atomic<int>[]>(kEvents);
    for (int i = 0; i < kEvents; i++)
        os_event2_create(&evs[i]);
    std::vector<std::thread> ts;
    for (int w = 0; w < kWaiters; w++)
        ts.emplace_back([&, w] {
            for (int i = 0; i < kEvents; i++) {
                if ((i + w) % 2 == 0)
                    os_event2_wait(&evs[i]);
                else
                    EXPECT_EQ(os_event2_wait_timeout(&evs[i], 60000), 1);
                passed[i]++;
            }
        });
    for (int i = 0; i < kEvents; i++) {
        os_event2_set(&evs[i]);
        // An occasional yield lets waiters run between sets, so some are blocked when their event
        // is set and others find it set already.
        if (i % 50 == 0)
            std::this_thread::yield();
    }
    for (std::thread &t : ts)
        t.join();
    for (int i = 0; i < kEvents; i++) {
        EXPECT_EQ(passed[i], kWaiters) << i;
        os_event2_free(&evs[i]);
    }
}

// ---- Shared events ------------------------------------------------------------------

class SharedEvent : public LogFixture
{
  protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        EXPECT_EQ(os_sevent_create(ev_.get()), 1);
        os_sevent_open(ev_.get());
    }
    void TearDown() override
    {
        EXPECT_EQ(os_sevent_free(ev_.get()), 1);
        LogFixture::TearDown();
    }

    // A child process locks the event and is killed holding the lock.
    void die_holding_lock()
    {
        os_sevent *ev = ev_.get();
        // The child is killed with the event's mutex held, so the next locker finds a dead owner
        // and gets EOWNERDEAD.
        synctest::kill_while_holding([ev] { pthread_mutex_lock(&ev->mutex); });
    }

    // Children forked by spawn wait on and set this same event.
    Shared<os_sevent> ev_;
};

TEST_F(SharedEvent, ProcessesWaitAndSetAcrossFork)
{
    os_sevent *ev = ev_.get();
    pid_t waiter =
        synctest::spawn([ev] { return os_sevent_wait_timeout(ev, 0, 60000) == 1 ? 3 : 4; });
    EXPECT_TRUE(wait_blocked(synctest::child_task(waiter), &ev->cond));
    EXPECT_EQ(os_sevent_set(ev), 1);
    EXPECT_EQ(synctest::reap(waiter), 3);

    // A thread of this process sees it wait and lets the child set: a child
    // may not be allowed to look into its parent.
    os_sevent_reset(ev);
    // The pipe holds the setter back until the watcher thread has seen this thread blocked; a read
    // that fails or hits end of file makes the child exit 1.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t setter = synctest::spawn([ev, &go] {
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 1)
            return 1;
        os_sevent_set(ev);
        return 0;
    });
    // Each side closes the end it does not use, so the setter's read ends at end of file if the
    // write end closes without a byte.
    close(go[0]);
    const Task me = synctest::this_task();
    std::thread watcher([&] {
        EXPECT_TRUE(wait_blocked(me, &ev->cond));
        EXPECT_EQ(write(go[1], "x", 1), 1);
        close(go[1]);
    });
    // The untimed shared wait returns 0 once released by a set.
    EXPECT_EQ(os_sevent_wait(ev), 0);
    watcher.join();
    EXPECT_EQ(synctest::reap(setter), 0);
    EXPECT_TRUE(logged().empty());
}

TEST_F(SharedEvent, SetOneWakesASingleWaiter)
{
    os_sevent *ev = ev_.get();
    // woken is in the same shared storage, so increments made by the children are seen here.
    Shared<std::atomic<int>> woken;
    auto wait = [&] {
        int32_t r = os_sevent_wait_timeout(ev, 0, 60000);
        woken->fetch_add(1);
        return r;
    };
    pid_t a = synctest::spawn(wait), b = synctest::spawn(wait);
    const Task ta = synctest::child_task(a), tb = synctest::child_task(b);
    synctest::TaskWait a_seen, b_seen;
    EXPECT_TRUE(wait_blocked(ta, &ev->cond, &a_seen));
    EXPECT_TRUE(wait_blocked(tb, &ev->cond, &b_seen));
    EXPECT_EQ(os_sevent_set_ex(ev), 1);
    // The wake-up is given by the time the set returns: exactly one waiter
    // was reached, and nothing reaches the other one after.
    auto untouched = [&] {
        // still_waiting is true for a child still in the wait recorded when it was first seen
        // blocked, so the sum counts the waiters the set did not reach.
        return int{synctest::still_waiting(ta, &ev->cond, a_seen)} +
               int{synctest::still_waiting(tb, &ev->cond, b_seen)};
    };
    EXPECT_EQ(untouched(), 1);
    auto t0 = Clock::now();
    // Waits up to 60 s for the woken child to report, then checks that the other is still
    // untouched.
    while (woken->load() == 0 && ms_since(t0) < 60000)
        synctest::sleep_ms(1);
    EXPECT_EQ(untouched(), 1);
    EXPECT_EQ(woken->load(), 1);
    // The event stays set: the other waiter passes once woken at all.
    wake_without_set(ev);
    EXPECT_EQ(synctest::reap(a), 1);
    EXPECT_EQ(synctest::reap(b), 1);
}

TEST_F(SharedEvent, HolderThatDiedLeavesTheEventCleared)
{
    os_sevent *ev = ev_.get();
    struct Case {
        const char *name;
        std::function<void()> op;
        const char *line;
        int32_t state_after;
    };
    const Case cases[] = {
        {"timed wait", [&] { EXPECT_EQ(os_sevent_wait_timeout(ev, 0, 50), 0); },
         "INFO|os_event2_wait return EOWNERDEAD", 0},
        {"local timed wait", [&] { EXPECT_EQ(os_event2_wait_timeout(ev, 50), 0); },
         "INFO|os_event2_wait return EOWNERDEAD", 0},
        {"reset", [&] { os_sevent_reset(ev); }, "INFO|os_sevent_reset return EOWNERDEAD", 0},
        {"set", [&] { os_sevent_set(ev); }, "INFO|os_sevent_set return EOWNERDEAD", 1},
        {"set one", [&] { os_sevent_set_ex(ev); }, "INFO|os_sevent_set_ex return EOWNERDEAD", 1},
        {"wait",
         [&] {
             const Task me = synctest::this_task();
             std::thread setter([&] {
                 EXPECT_TRUE(wait_blocked(me, &ev->cond));
                 os_sevent_set(ev);
             });
             EXPECT_EQ(os_sevent_wait(ev), 0);
             setter.join();
         },
         "INFO|os_event2_wait return EOWNERDEAD", 1},
    };
    // Per case the event is set, a child dies holding its lock, and op runs on the orphaned lock;
    // it must log exactly one INFO line and leave the given state. Waits and reset leave 0 and
    // both sets leave 1; the wait case ends at 1 because a thread sets the event once the wait has
    // blocked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove(current_log().c_str());
        // Setting first means a state of 0 after a wait or reset shows the recovery cleared it.
        os_sevent_set(ev);
        die_holding_lock();
        c.op();
        EXPECT_EQ(logged(), Lines{c.line});
        EXPECT_EQ(ev->state, c.state_after);
        // Usable as before.
        os_sevent_set(ev);
        EXPECT_EQ(os_sevent_wait_timeout(ev, 0, 0), 1);
        os_sevent_reset(ev);
        EXPECT_EQ(os_sevent_wait_timeout(ev, 0, 0), 0);
    }
}

TEST_F(SharedEvent, ForcedBroadcastWakesWithoutTheLock)
{
    os_sevent *ev = ev_.get();
    TaskBox box;
    std::thread waiter([&] {
        box.publish();
        EXPECT_EQ(os_sevent_wait(ev), 0);
    });
    EXPECT_TRUE(wait_blocked(box.get(), &ev->cond));
    // The blocked waiter is released and returns 0, and the state is left set.
    os_sevent_force_broadcast(ev);
    waiter.join();
    EXPECT_EQ(ev->state, 1);
    EXPECT_TRUE(logged().empty());
}

TEST_F(SharedEvent, FailuresThatAreOnlyReported)
{
    if (!WV_SYNC_FAULTS)
        GTEST_SKIP() << "no failure injection under ThreadSanitizer";
    os_sevent *ev = ev_.get();
    syncfault::fail_next(syncfault::kCondBroadcast, EINVAL, &ev->cond);
    // A failing broadcast here is only reported, as an INFO line with code 22 for EINVAL; there is
    // no halt and the state stays 0.
    os_sevent_force_broadcast(ev);
    EXPECT_EQ(ev->state, 0);
    EXPECT_EQ(logged(), Lines{"INFO|os_sevent_force_broadcast->pthread_cond_broadcast return 22"});

    os_sevent_set(ev);
    syncfault::fail_next(syncfault::kCondattrSetpshared, ENOTSUP);
    // os_sevent_init returns -1 when the condition attribute fails, yet the state set just before
    // is cleared; a second call with nothing armed returns 0.
    EXPECT_EQ(os_sevent_init(ev), -1);
    EXPECT_EQ(ev->state, 0);
    EXPECT_EQ(os_sevent_init(ev), 0);
    // Leaves no arm behind for later tests in this process.
    syncfault::disarm();
}

} // namespace
