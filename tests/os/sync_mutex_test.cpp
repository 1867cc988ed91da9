// Mutexes (process-local, robust process-shared, shared-mapping), their
// take-over after a holder died, reader-writer locks, counting semaphores and
// counted conditions.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "sync_fault.h"
#include "sync_test_util.h"
#include "wv/os_hook.h"
#include "wv/os_mutex.h"

namespace
{

using synctest::Clock;
using synctest::kLateMs;
using synctest::LogFixture;
using synctest::ms_since;
using synctest::run_threads;
using synctest::Shared;
using Lines = std::vector<std::string>;

// Eight threads for the mutex tests; in the reader-writer test, threads 0 and 1 write and threads
// 2 to 7 read.
constexpr int kMutexThreads = 8;
// The line logged each time an enter or try-enter takes over a mutex whose holder died; tests
// count these lines to check that each take-over is logged exactly once.
const std::string kOwnerDead = "INFO|os_mutex2_enter return EOWNERDEAD";

// A thread that takes the robust mutex and ends without releasing it.
void die_holding(pthread_mutex_t *mx)
{
    // Joined before returning, so the holder has ended by the time the caller locks: the next lock
    // meets a dead owner, never a live one.
    std::thread([mx] { pthread_mutex_lock(mx); }).join();
}

class Mutex : public LogFixture
{
};

TEST_F(Mutex, CreateFreeAndTheLiveCount)
{
    // The live count is compared with its value at the start rather than with zero.
    const int32_t n0 = global_n_mutexes;
    os_mutex2 m;
    // Filling with a non-zero pattern shows that create sets level to 0 itself instead of finding
    // zeroed memory.
    memset(&m, 0x5A, sizeof(m));
    EXPECT_EQ(os_mutex2_create(&m), 1);
    EXPECT_EQ(m.level, 0);
    EXPECT_EQ(global_n_mutexes, n0 + 1);
    // The lock-order level is never recorded.
    os_mutex2_set_level(&m, 7, "file.c", 12);
    EXPECT_EQ(m.level, 0);

    os_mutex2 *ext = nullptr;
    EXPECT_EQ(os_mutex_create_ext(&ext), 1);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(global_n_mutexes, n0 + 2);
    EXPECT_EQ(os_mutex_enter_ext(ext), 1);
    EXPECT_EQ(os_mutex_exit_ext(ext), 1);
    os_mutex_free_ext(ext);
    // A null external mutex is accepted, and the count check below shows it frees nothing.
    os_mutex_free_ext(nullptr);

    EXPECT_EQ(os_mutex2_free(&m), 1);
    EXPECT_EQ(global_n_mutexes, n0);
}

TEST_F(Mutex, OwnerWordAndTryEnter)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    // Set by hand to see which calls rewrite the owner word: exit and enter set -1, try-enter
    // leaves it.
    m.owner = 5;
    EXPECT_EQ(os_mutex2_try_enter(&m), 1);
    EXPECT_EQ(m.owner, 5); // a try-enter leaves the owner word alone
    // From another thread, try-enter returns 0 at once while this thread holds the mutex.
    std::thread([&] { EXPECT_EQ(os_mutex2_try_enter(&m), 0); }).join();
    os_mutex2_exit(&m);
    EXPECT_EQ(m.owner, -1);
    m.owner = 5;
    os_mutex2_enter(&m);
    EXPECT_EQ(m.owner, -1);
    os_mutex2_exit(&m);
    os_mutex2_free(&m);
    // None of these calls writes to the event log.
    EXPECT_TRUE(logged().empty());
}

TEST_F(Mutex, ManyThreadsCountExactly)
{
    constexpr int kRounds = 20000;
    os_mutex2 m;
    os_mutex2_create(&m);
    int64_t n = 0;
    // Each thread picks its enter by (id + i) % 3 and its exit by i % 2, so every enter meets both
    // exits; e.g. thread 1 at i = 0 uses os_mutex_enter_ext and then os_mutex2_exit.
    run_threads(kMutexThreads, [&](int id) {
        for (int i = 0; i < kRounds; i++) {
            switch ((id + i) % 3) {
            case 0:
                os_mutex2_enter(&m);
                break;
            case 1:
                os_mutex_enter_ext(&m);
                break;
            default:
                while (!os_mutex2_try_enter(&m))
                    ;
            }
            // n is a plain integer: the exact total below holds only if every increment ran under
            // the mutex.
            n++;
            if (i % 2 == 0)
                os_mutex2_exit(&m);
            else
                os_mutex_exit_ext(&m);
        }
    });
    // 8 threads × 20000 rounds = 160000.
    EXPECT_EQ(n, int64_t{kMutexThreads} * kRounds);
    os_mutex2_free(&m);
}

TEST_F(Mutex, InterlockMutexIsCountedByInitAndDeinit)
{
    const int32_t n0 = global_n_mutexes;
    // init returns how many inits are outstanding; only the first creates the interlock mutex, and
    // only the deinit that balances the last init frees it.
    EXPECT_EQ(os_mutex2_init(), 1);
    EXPECT_EQ(global_n_mutexes, n0 + 1);
    EXPECT_EQ(os_mutex2_init(), 2);
    EXPECT_EQ(global_n_mutexes, n0 + 1);
    os_mutex2_deinit();
    EXPECT_EQ(global_n_mutexes, n0 + 1);
    os_mutex2_deinit();
    EXPECT_EQ(global_n_mutexes, n0);
    // An unbalanced deinit changes nothing; the next init creates again.
    os_mutex2_deinit();
    EXPECT_EQ(global_n_mutexes, n0);
    EXPECT_EQ(os_mutex2_init(), 1);
    os_mutex2_deinit();
}

// ---- Enter with wait-event reporting ------------------------------------------

struct WaitEventCalls {
    // What the last callback calls received, checked against what the test passed in.
    int begins = 0, ends = 0;
    sess_ctx *sess = nullptr;
    uint16_t wait_class = 0;
    void *arg = nullptr;
    void *handle = nullptr;
};
// Globals, because the host callbacks are plain function pointers with no context argument.
WaitEventCalls g_wevt;
// What wevt_begin hands back as the event handle; set per case, and null stands for a host that
// began no event.
void *g_begin_result = nullptr;

void *wevt_begin(sess_ctx *sess, uint16_t wait_class, void *arg)
{
    g_wevt.begins++;
    g_wevt.sess = sess;
    g_wevt.wait_class = wait_class;
    g_wevt.arg = arg;
    return g_begin_result;
}

int32_t wevt_end(sess_ctx *sess, void *handle)
{
    g_wevt.ends++;
    // The end callback must get the same session that begin got.
    EXPECT_EQ(sess, g_wevt.sess);
    g_wevt.handle = handle;
    // A marker result: a busy enter that returns 77 passed on the end callback's result.
    return 77;
}

class WaitEvent : public LogFixture
{
  protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // The whole hook table is saved and restored in TearDown, so the callbacks set here never
        // leak into other tests.
        saved_ = global_os_hook;
        global_os_hook.wevt_begin = wevt_begin;
        global_os_hook.wevt_end = wevt_end;
        g_wevt = {};
        os_mutex2_create(&m_);
    }
    void TearDown() override
    {
        os_mutex2_free(&m_);
        global_os_hook = saved_;
        LogFixture::TearDown();
    }

    // Enters while another thread holds the mutex until this one is blocked
    // on it.
    int32_t enter_busy(uint16_t wait_class, int32_t report)
    {
        // Taken on this thread before the holder starts, since the holder watches this thread's
        // blocking.
        const synctest::Task me = synctest::this_task();
        std::atomic<bool> held{false};
        // The holder releases only once the kernel shows this thread blocked on m_.mutex, so the
        // enter below surely finds the mutex busy and waits.
        std::thread holder([&] {
            os_mutex2_enter(&m_);
            held = true;
            held.notify_one();
            EXPECT_TRUE(synctest::wait_blocked(me, &m_.mutex));
            os_mutex2_exit(&m_);
        });
        // Without this wait, the enter could find the mutex still free.
        held.wait(false);
        int32_t r = os_mutex_enter_sess_wevt(sess_, &m_, arg_, wait_class, report);
        holder.join();
        // Released whatever r is: the result reports the wait event, and the enter holds the mutex
        // in every case.
        os_mutex2_exit(&m_);
        return r;
    }

    os_mutex2 m_;
    global_os_hook_t saved_;
    // Marker pointers, only compared with what the callbacks received.
    sess_ctx *sess_ = reinterpret_cast<sess_ctx *>(0x1234);
    void *arg_ = reinterpret_cast<void *>(0x5678);
};

TEST_F(WaitEvent, FreeMutexIsTakenWithoutTheHost)
{
    // A mutex taken at once returns 1 and begins no wait event, whatever the class and reporting
    // flag.
    EXPECT_EQ(os_mutex_enter_sess_wevt(sess_, &m_, arg_, 7, 1), 1);
    os_mutex2_exit(&m_);
    EXPECT_EQ(g_wevt.begins, 0);
}

TEST_F(WaitEvent, BusyMutexReportsTheWaitOnlyWhenAsked)
{
    struct Case {
        uint16_t wait_class;
        int32_t report;
        void *handle;
        int32_t result;
        int begins;
    };
    // Marker handle; wevt_end must receive exactly this value.
    void *h = reinterpret_cast<void *>(0x99);
    const Case cases[] = {
        {0xFFFF, 1, h, 0, 0},  // the class that never reports
        {7, 0, h, 0, 0},       // reporting switched off
        {7, 1, nullptr, 0, 1}, // the host began no wait event
        {21, 1, h, 77, 1},     // begun and ended: the end callback's result
    };
    for (const Case &c : cases) {
        g_wevt = {};
        g_begin_result = c.handle;
        // Each case runs a fresh busy enter with its own begin result.
        EXPECT_EQ(enter_busy(c.wait_class, c.report), c.result) << c.wait_class << "/" << c.report;
        EXPECT_EQ(g_wevt.begins, c.begins) << c.wait_class;
        // The end callback runs only when begin returned a non-null handle.
        EXPECT_EQ(g_wevt.ends, c.result == 77 ? 1 : 0) << c.wait_class;
        if (c.begins > 0) {
            EXPECT_EQ(g_wevt.sess, sess_);
            EXPECT_EQ(g_wevt.wait_class, c.wait_class);
            EXPECT_EQ(g_wevt.arg, arg_);
        }
        if (c.result == 77) {
            EXPECT_EQ(g_wevt.handle, h);
        }
    }
}

TEST_F(WaitEvent, BusyMutexWithoutHostCallbacks)
{
    // With no callbacks, a busy enter returns 0, as when reporting is off.
    global_os_hook.wevt_begin = nullptr;
    global_os_hook.wevt_end = nullptr;
    EXPECT_EQ(enter_busy(7, 1), 0);
}

// ---- Robust mutexes: a holder that died --------------------------------------

class Robust : public LogFixture
{
};

TEST_F(Robust, ThreadThatDiedHoldingIsTakenOverOnce)
{
    const int32_t n0 = global_n_mutexes;
    os_mutex2 m;
    // A robust process-shared mutex, counted like any other.
    ASSERT_EQ(os_mutex2_create_share(&m), 1);
    EXPECT_EQ(global_n_mutexes, n0 + 1);
    die_holding(&m.mutex);
    // The dead holder's mutex is taken over rather than blocking, with the owner word reset to -1.
    os_mutex2_enter(&m);
    EXPECT_EQ(m.owner, -1);
    os_mutex2_exit(&m);
    // Consistent again: later holders see nothing special.
    std::thread([&] {
        os_mutex2_enter(&m);
        os_mutex2_exit(&m);
    }).join();
    EXPECT_EQ(logged(), Lines{kOwnerDead});

    // Taken over by a try-enter as well, which then holds it.
    die_holding(&m.mutex);
    EXPECT_EQ(os_mutex2_try_enter(&m), 1);
    // The try-enter that took it over holds it, so another thread's try fails.
    std::thread([&] { EXPECT_EQ(os_mutex2_try_enter(&m), 0); }).join();
    os_mutex2_exit(&m);
    EXPECT_EQ(logged(), (Lines{kOwnerDead, kOwnerDead}));

    // os_smutex_free frees a mutex made by os_mutex2_create_share and lowers the live count.
    EXPECT_EQ(os_smutex_free(&m), 1);
    EXPECT_EQ(global_n_mutexes, n0);
}

TEST_F(Robust, SessionEnterTakesOverADeadOwner)
{
    os_mutex2 m;
    ASSERT_EQ(os_smutex_create(&m), 1);
    EXPECT_EQ(os_smutex_open(&m), 1);
    die_holding(&m.mutex);
    // Null session and argument are accepted; the take-over still returns 1 and leaves the mutex
    // held.
    EXPECT_EQ(os_mutex_enter_sess_wevt(nullptr, &m, nullptr, 7, 1), 1);
    os_mutex2_exit(&m);
    os_mutex2_enter(&m);
    os_mutex2_exit(&m);
    EXPECT_EQ(logged(), Lines{kOwnerDead});
    os_smutex_free(&m);
}

struct SharedCounter {
    os_mutex2 m;
    int64_t n;
};

TEST_F(Robust, ProcessKilledHoldingAndProcessesCountingTogether)
{
    // A zeroed object in memory shared with children forked later, so n starts at 0.
    Shared<SharedCounter> s;
    ASSERT_EQ(os_mutex2_create_share(&s->m), 1);
    // A child process takes the mutex and is killed holding it.
    synctest::kill_while_holding([&] { os_mutex2_enter(&s->m); });
    os_mutex2_enter(&s->m);
    os_mutex2_exit(&s->m);
    EXPECT_EQ(logged(), Lines{kOwnerDead});

    constexpr int kRounds = 5000;
    auto count = [&] {
        for (int i = 0; i < kRounds; i++) {
            os_mutex2_enter(&s->m);
            s->n++;
            os_mutex2_exit(&s->m);
        }
        return 0;
    };
    // Two children and this process each add 5000 under the shared mutex: 3 × 5000 = 15000.
    pid_t a = synctest::spawn(count), b = synctest::spawn(count);
    count();
    EXPECT_EQ(synctest::reap(a), 0);
    EXPECT_EQ(synctest::reap(b), 0);
    EXPECT_EQ(s->n, 3 * kRounds);
    // Still the one take-over line: the counting rounds took nothing over.
    EXPECT_EQ(logged(), Lines{kOwnerDead});
    os_smutex_free(&s->m);
}

TEST_F(Robust, AttributeThatCannotBeSetIsReported)
{
    if (!WV_SYNC_FAULTS)
        GTEST_SKIP() << "no failure injection under ThreadSanitizer";
    const int32_t n0 = global_n_mutexes;
    os_mutex2 m;
    // Armed for the next call only; the failing create returns 0 and leaves the count unchanged.
    syncfault::fail_next(syncfault::kMutexattrSetpshared, ENOTSUP);
    EXPECT_EQ(os_mutex2_create_share(&m), 0);
    syncfault::fail_next(syncfault::kMutexattrSetrobust, EINVAL);
    EXPECT_EQ(os_smutex_create(&m), 0);
    syncfault::disarm();
    EXPECT_EQ(global_n_mutexes, n0);
    // Each log line carries the errno code that was armed.
    EXPECT_EQ(logged(), (Lines{"INFO|pthread_mutexattr_setpshared failed, errno:95",
                               "INFO|pthread_mutexattr_setrobust_np failed, errno:22"}));
}

// ---- Mutex in its own shared mapping ---------------------------------------------

class SharedMutex : public LogFixture
{
  protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Pre-filled, so the empty string below proves a successful create clears the error text.
        strcpy(err_, "stale");
        ASSERT_EQ(os_shared_mutex_create(&sm_, err_), 1);
        EXPECT_STREQ(err_, "");
        EXPECT_EQ(sm_.level, 0);
    }
    void TearDown() override
    {
        // Skipped when a test has already freed it; a free leaves mutex null, as the check after
        // it requires.
        if (sm_.mutex != nullptr) {
            EXPECT_EQ(os_shared_mutex_free(&sm_), 1);
        }
        EXPECT_EQ(sm_.mutex, nullptr);
        LogFixture::TearDown();
    }

    os_shared_mutex sm_{};
    char err_[OS_SHARED_MUTEX_ERR_SIZE];
};

TEST_F(SharedMutex, ChildrenForkedLaterShareIt)
{
    Shared<int64_t> n;
    constexpr int kRounds = 5000;
    auto count = [&] {
        for (int i = 0; i < kRounds; i++) {
            os_shared_mutex_enter(&sm_);
            ++*n;
            os_shared_mutex_exit(&sm_);
        }
        return 0;
    };
    // sm_ was created in SetUp, before these forks; the total of 3 × 5000 = 15000 holds only if
    // the children lock the same mutex as this process.
    pid_t a = synctest::spawn(count), b = synctest::spawn(count);
    count();
    EXPECT_EQ(synctest::reap(a), 0);
    EXPECT_EQ(synctest::reap(b), 0);
    EXPECT_EQ(*n, 3 * kRounds);
    EXPECT_TRUE(logged().empty());
}

TEST_F(SharedMutex, HolderKilledDoesNotHangTheOthers)
{
    const int32_t n0 = global_n_mutexes;
    synctest::kill_while_holding([&] { os_shared_mutex_enter(&sm_); });
    os_shared_mutex_enter(&sm_);
    // While this process holds it after the take-over, a child's try-enter returns 0.
    EXPECT_EQ(synctest::run_child([&] { return os_shared_mutex_try_enter(&sm_); }), 0);
    os_shared_mutex_exit(&sm_);
    // A child can enter and leave once it is released; 7 marks a child that returned normally.
    EXPECT_EQ(synctest::run_child([&] {
                  os_shared_mutex_enter(&sm_);
                  os_shared_mutex_exit(&sm_);
                  return 7;
              }),
              7);
    EXPECT_EQ(logged(), Lines{kOwnerDead});

    // The try-enter takes a dead holder's mutex over too.
    synctest::kill_while_holding([&] { os_shared_mutex_enter(&sm_); });
    EXPECT_EQ(os_shared_mutex_try_enter(&sm_), 1);
    os_shared_mutex_exit(&sm_);
    EXPECT_EQ(logged(), (Lines{kOwnerDead, kOwnerDead}));
    // Take-overs create no mutex: the live count is unchanged.
    EXPECT_EQ(global_n_mutexes, n0);
}

TEST_F(SharedMutex, TryEnterSeesAnotherProcessHoldingIt)
{
    Shared<int> stage;
    // A two-step handshake through shared memory: stage 1 means the child holds the mutex, stage 2
    // lets it release.
    pid_t pid = synctest::spawn([&] {
        os_shared_mutex_enter(&sm_);
        __atomic_store_n(stage.get(), 1, __ATOMIC_SEQ_CST);
        while (__atomic_load_n(stage.get(), __ATOMIC_SEQ_CST) != 2)
            synctest::sleep_ms(1);
        os_shared_mutex_exit(&sm_);
        return 0;
    });
    while (__atomic_load_n(stage.get(), __ATOMIC_SEQ_CST) != 1)
        synctest::sleep_ms(1);
    // Fails while the other process holds the mutex.
    EXPECT_EQ(os_shared_mutex_try_enter(&sm_), 0);
    __atomic_store_n(stage.get(), 2, __ATOMIC_SEQ_CST);
    EXPECT_EQ(synctest::reap(pid), 0);
    // After the child has released and ended, the try-enter succeeds.
    EXPECT_EQ(os_shared_mutex_try_enter(&sm_), 1);
    os_shared_mutex_exit(&sm_);
}

TEST_F(SharedMutex, CreationFailuresAreWrittenForTheCaller)
{
    if (!WV_SYNC_FAULTS)
        GTEST_SKIP() << "no failure injection under ThreadSanitizer";
    struct Case {
        syncfault::Call call;
        int code;
        const char *text;
    };
    // Each case fails one step of creation and expects the text "sys
    // error:<call>(<errno>:<message>)".
    const Case cases[] = {
        {syncfault::kMmap40, ENOMEM, "sys error:mmap(12:Cannot allocate memory)"},
        {syncfault::kMutexInit, EAGAIN,
         "sys error:pthread_mutex_init(11:Resource temporarily unavailable)"},
        {syncfault::kMutexattrSetrobust, ENOTSUP,
         "sys error:pthread_mutexattr_setrobust(95:Operation not supported)"},
    };
    const int32_t n0 = global_n_mutexes;
    for (const Case &c : cases) {
        os_shared_mutex other{};
        strcpy(err_, "stale");
        syncfault::fail_next(c.call, c.code);
        // A failed create returns 0, writes its error text and leaves other.mutex null.
        EXPECT_EQ(os_shared_mutex_create(&other, err_), 0) << c.text;
        syncfault::disarm();
        EXPECT_STREQ(err_, c.text);
        EXPECT_EQ(other.mutex, nullptr);
    }
    // No failed step leaves a counted mutex behind.
    EXPECT_EQ(global_n_mutexes, n0);
}

// ---- Reader-writer lock ---------------------------------------------------------

TEST_F(Mutex, ReaderWriterLockKeepsWritersAlone)
{
    constexpr int kRounds = 20000;
    os_rwlock lock;
    // Reader-writer calls return 0 on success, where the mutex calls return 1.
    EXPECT_EQ(os_rwlock_create(&lock), 0);
    int64_t a = 0, b = 0;
    std::atomic<int> readers{0}, writers{0};
    run_threads(kMutexThreads, [&](int id) {
        for (int i = 0; i < kRounds; i++) {
            if (id < 2) {
                EXPECT_EQ(os_rwlock_x_lock(&lock), 0);
                // A fetch_add that saw 0 proves no other writer was inside.
                EXPECT_EQ(writers.fetch_add(1), 0);
                EXPECT_EQ(readers.load(), 0);
                a++;
                b++;
                writers.fetch_sub(1);
                EXPECT_EQ(os_rwlock_x_unlock(&lock), 0);
            } else {
                EXPECT_EQ(os_rwlock_s_lock(&lock), 0);
                readers.fetch_add(1);
                EXPECT_EQ(writers.load(), 0);
                // Writers raise a and b together, so a reader that overlapped a writer could see
                // them differ.
                EXPECT_EQ(a, b);
                readers.fetch_sub(1);
                EXPECT_EQ(os_rwlock_s_unlock(&lock), 0);
            }
        }
    });
    // Two writers × 20000 rounds = 40000.
    EXPECT_EQ(a, 2 * kRounds);
    EXPECT_EQ(os_rwlock_free(&lock), 0);
}

TEST_F(Mutex, ReadersShareTheLock)
{
    os_rwlock lock;
    os_rwlock_create(&lock);
    os_rwlock_s_lock(&lock);
    std::thread([&] {
        os_rwlock_s_lock(&lock);
        // A write try fails with EBUSY while two readers hold the lock at once.
        EXPECT_EQ(pthread_rwlock_trywrlock(&lock.lock), EBUSY);
        os_rwlock_s_unlock(&lock);
    }).join();
    os_rwlock_s_unlock(&lock);
    os_rwlock_free(&lock);
}

// ---- Counting semaphore ------------------------------------------------------------

class Semaphore : public LogFixture
{
};

TEST_F(Semaphore, StartsAtOne)
{
    os_semaphore sem;
    // A new semaphore holds one unit: the first P takes it, and the timed P below waits out its 60
    // ms.
    EXPECT_EQ(os_semaphore_create(&sem), 1);
    EXPECT_EQ(os_semaphore_p(&sem), 1);
    auto t0 = Clock::now();
    EXPECT_EQ(os_semaphore_p_timeout(&sem, 60), 0);
    int64_t ms = ms_since(t0);
    EXPECT_GE(ms, 60);
    EXPECT_LT(ms, 60 + kLateMs);
    EXPECT_EQ(sem.count, 0);
    EXPECT_EQ(os_semaphore_free(&sem), 1);
}

TEST_F(Semaphore, ZeroTimeoutOnZeroCountReturnsAtOnce)
{
    os_semaphore sem;
    os_semaphore_create2(&sem, 0);
    auto t0 = Clock::now();
    // A zero timeout on a zero count returns 0 without waiting.
    EXPECT_EQ(os_semaphore_p_timeout(&sem, 0), 0);
    EXPECT_LT(ms_since(t0), kLateMs);
    os_semaphore_v(&sem);
    EXPECT_EQ(os_semaphore_p_timeout(&sem, 0), 1);
    EXPECT_EQ(sem.count, 0);
    os_semaphore_free(&sem);
}

TEST_F(Semaphore, BatchTakesAllAndAddsMany)
{
    os_semaphore sem;
    os_semaphore_create2(&sem, 5);
    // Batch P takes every unit at once and returns how many, here 5.
    EXPECT_EQ(os_semaphore_batch_p(&sem), 5);
    EXPECT_EQ(sem.count, 0);
    // Adding nothing to a waiter gives it nothing: its wait runs out.
    synctest::TaskBox box;
    std::thread waiter([&] {
        box.publish();
        EXPECT_EQ(os_semaphore_p_timeout(&sem, 100), 0);
    });
    // The batch V comes only after the waiter is known to be blocked on the condition, so adding 0
    // really reaches a waiter.
    EXPECT_TRUE(synctest::wait_blocked(box.get(), &sem.cond));
    EXPECT_EQ(os_semaphore_batch_v(&sem, 0), 1);
    waiter.join();
    EXPECT_EQ(sem.count, 0);

    // Three units wake three waiters, each taking one.
    std::vector<std::thread> ws;
    // The waiters need not be blocked before the V: each takes one unit whenever it arrives,
    // leaving the count at 0.
    for (int i = 0; i < 3; i++)
        ws.emplace_back([&] { EXPECT_EQ(os_semaphore_p(&sem), 1); });
    EXPECT_EQ(os_semaphore_batch_v(&sem, 3), 1);
    for (std::thread &t : ws)
        t.join();
    EXPECT_EQ(sem.count, 0);

    // A batch wait blocks until something arrives.
    synctest::TaskBox batch_box;
    std::atomic<bool> batch_back{false};
    std::thread batch([&] {
        batch_box.publish();
        // Returns the 2 units added while it waited.
        EXPECT_EQ(os_semaphore_batch_p(&sem), 2);
        batch_back = true;
    });
    EXPECT_TRUE(synctest::wait_blocked(batch_box.get(), &sem.cond));
    EXPECT_FALSE(batch_back.load());
    os_semaphore_batch_v(&sem, 2);
    batch.join();
    EXPECT_TRUE(batch_back.load());
    os_semaphore_free(&sem);
}

TEST_F(Semaphore, ProducersAndConsumersLoseNothing)
{
    constexpr int kPerProducer = 20000;
    constexpr int kProducers = 4;
    os_semaphore sem;
    os_semaphore_create2(&sem, 0);
    std::atomic<int64_t> taken{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    // Even producers add one unit per round; odd producers add 2 at k % 4 == 0 and skip the next
    // round (e.g. k = 0 covers rounds 0 and 1), so each producer adds exactly 20000.
    for (int i = 0; i < kProducers; i++)
        ts.emplace_back([&, i] {
            for (int k = 0; k < kPerProducer; k++) {
                if (i % 2 == 0 || k % 4 != 0)
                    os_semaphore_v(&sem);
                else {
                    os_semaphore_batch_v(&sem, 2);
                    k++;
                }
            }
        });
    // Consumers time out after 5 ms, 0 ms and 20 ms (the last two both), mixing immediate and
    // timed takes.
    for (int i = 0; i < 4; i++)
        ts.emplace_back([&, i] {
            while (!stop) {
                switch (i) {
                case 0:
                    if (os_semaphore_p_timeout(&sem, 5))
                        taken++;
                    break;
                case 1:
                    if (os_semaphore_p_timeout(&sem, 0))
                        taken++;
                    break;
                default:
                    if (os_semaphore_p_timeout(&sem, 20))
                        taken++;
                }
            }
        });
    const int64_t total = int64_t{kProducers} * kPerProducer;
    auto t0 = Clock::now();
    // Bounded at a minute, so a lost unit fails the test instead of hanging it.
    while (taken < total && ms_since(t0) < 60000)
        synctest::sleep_ms(1);
    stop = true;
    for (std::thread &t : ts)
        t.join();
    // 4 producers × 20000 = 80000 taken, and none left over.
    EXPECT_EQ(taken, total);
    EXPECT_EQ(sem.count, 0);
    os_semaphore_free(&sem);
}

// ---- Counted condition ---------------------------------------------------------------

TEST_F(Mutex, CountedConditionSignalsAfterReleasing)
{
    os_mutex2 m;
    os_mutex2_create(&m);
    os_cond c;
    os_cond_create(&c, 3);
    EXPECT_EQ(c.count, 3);

    int32_t seen = 0;
    std::atomic<bool> waiting{false};
    std::atomic<bool> woke_at_four{false};
    std::thread waiter([&] {
        os_mutex2_enter(&m);
        waiting = true;
        while (c.count < 5) {
            pthread_cond_wait(&c.cond, &m.mutex);
            // Set only by a wake-up that found the count at 4, which the waiter can see only after
            // os_cond_set released the mutex.
            if (c.count == 4)
                woke_at_four = true;
        }
        seen = c.count;
        os_mutex2_exit(&m);
    });
    while (!waiting)
        synctest::sleep_ms(1);
    // The waiter holds the mutex until it waits, so this enter finds it
    // waiting and the signal below wakes it.
    os_mutex2_enter(&m);
    // Raises the count from 3 to 4.
    os_cond_set(&c, &m);
    // os_cond_set signalled and released the mutex: the woken waiter could
    // only see the new count by taking the mutex again.
    while (!woke_at_four)
        std::this_thread::yield();
    // Entered again, since os_cond_set left the mutex released.
    os_mutex2_enter(&m);
    // Adds 1, taking the count from 4 to 5, so the waiter leaves its loop.
    os_cond_set_ex(&c, &m, 1);
    waiter.join();
    EXPECT_EQ(seen, 5);
    os_mutex2_enter(&m);
    // Adding 0 leaves the count at 5.
    os_cond_set_ex(&c, &m, 0);
    EXPECT_EQ(c.count, 5);
    os_cond_free(&c);
    os_mutex2_free(&m);
}

} // namespace
