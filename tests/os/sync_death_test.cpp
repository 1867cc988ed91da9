// Every failing threads-library call on a lock, semaphore, condition or event
// halts the process with its fixed reason (code -1, which ends the process by
// SIGFPE). Each case runs in a child and is checked by the lines it logged.
// Real faults are used where the system produces them (a mutex entered twice
// under the error-checking kind, an unlock by a thread that does not hold a
// robust mutex, a mutex destroyed while locked, a robust mutex left
// unrecoverable); injected ones where it never fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <functional>
#include <thread>

#include "sync_fault.h"
#include "sync_test_util.h"
#include "wv/os_atomic.h"
#include "wv/os_event.h"
#include "wv/os_mutex.h"

namespace
{

using syncfault::fail_always;
using syncfault::fail_next;
using Lines = std::vector<std::string>;

// Reinitialises *mx as the error-checking kind, so a second lock by its owner returns EDEADLK and
// an unlock by a thread that does not own it returns EPERM, both as error codes rather than a
// hang. The attribute can be destroyed at once because, by POSIX, an initialised mutex does not
// depend on it afterwards. Any earlier state of *mx is overwritten, which is why hold_semaphore
// and hold_event destroy their created mutex first.
void make_errorcheck(pthread_mutex_t *mx)
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(mx, &a);
    pthread_mutexattr_destroy(&a);
}

// A mutex of the error-checking kind, held by the caller: taking it again
// fails with EDEADLK (35).
void hold_errorcheck(pthread_mutex_t *mx)
{
    make_errorcheck(mx);
    // Taking the lock here makes the caller the owner, so the next lock of the same mutex from
    // this thread, made by the code under test, is the second one and is refused with 35.
    pthread_mutex_lock(mx);
}

// A robust mutex whose dead owner's state was never repaired: every lock
// fails with ENOTRECOVERABLE (131).
void make_unrecoverable(pthread_mutex_t *mx)
{
    // *mx must already be robust. The thread locks and ends without unlocking; join makes sure it
    // has ended, so the lock below finds a dead owner and returns with the mutex held.
    std::thread([mx] { pthread_mutex_lock(mx); }).join();
    pthread_mutex_lock(mx);   // EOWNERDEAD
    // Unlocking without first calling pthread_mutex_consistent leaves a robust mutex permanently
    // unusable, so each later lock returns ENOTRECOVERABLE instead of blocking.
    pthread_mutex_unlock(mx); // released without being made consistent
}

// One death case: name labels the trace, run is executed in the forked child and must end the
// process by the halt, and reason is the text check expects on the second of the three FATAL lines
// of the halt.
struct HaltCase {
    const char *name;
    bool injected; // needs failure injection
    std::function<void()> run;
    const char *reason;
    Lines before = {}; // lines logged before the halt's own
};

class SyncHalt : public synctest::LogFixture
{
  protected:
    // Injected cases are skipped when WV_SYNC_FAULTS is off, since without the forwarding calls
    // their fault never happens and run would return normally. For every other case the log is
    // compared as a whole, so an unexpected extra line also fails the case.
    void check(const std::vector<HaltCase> &cases)
    {
        for (const HaltCase &c : cases) {
            SCOPED_TRACE(c.name);
            if (c.injected && !WV_SYNC_FAULTS)
                continue;
            // The log file is removed before each child starts, so logged() afterwards holds only
            // this child's lines and none from the previous case.
            remove(current_log().c_str());
            // EXPECT_EXIT forks a child to run the block; if run returns, _exit(0) ends the child
            // normally, which fails the KilledBySignal(SIGFPE) match. The empty pattern accepts
            // any stderr output.
            EXPECT_EXIT(
                {
                    c.run();
                    _exit(0);
                },
                ::testing::KilledBySignal(SIGFPE), "");
            // Expected log: the case's own earlier lines, then the three halt lines. For "write
            // lock twice" this is four lines, starting with the pthread_rwlock_wrlock line
            // carrying code 35.
            Lines want = c.before;
            want.push_back("FATAL|[for wem]SYSTEM SHUTDOWN ABORT.");
            want.push_back(std::string("FATAL|") + c.reason);
            want.push_back("FATAL|code = -1, wv_sys_halt now!!!");
            EXPECT_EQ(logged(), want);
        }
    }
};

TEST_F(SyncHalt, Mutexes)
{
    WV_SKIP_LOCK_MISUSE_UNDER_TSAN();
    check({
        {"enter twice", false,
         [] {
             os_mutex2 m{};
             // The zero-filled mutex is replaced by the error-checking kind, whose owner entering
             // again gets EDEADLK (35) instead of deadlocking.
             make_errorcheck(&m.mutex);
             os_mutex2_enter(&m);
             os_mutex2_enter(&m);
         },
         "os_mutex_enter failure, code = 35"},
        {"enter out of line", false,
         [] {
             os_mutex2 m{};
             hold_errorcheck(&m.mutex);
             // The out-of-line entry reports under the same reason and code as os_mutex2_enter.
             os_mutex_enter_ext(&m);
         },
         "os_mutex_enter failure, code = 35"},
        {"enter for a session", false,
         [] {
             os_mutex2 m{};
             hold_errorcheck(&m.mutex);
             // The session entry also reports the plain os_mutex_enter reason and code.
             os_mutex_enter_sess_wevt(nullptr, &m, nullptr, 7, 1);
         },
         "os_mutex_enter failure, code = 35"},
        {"enter unrecoverable", false,
         [] {
             os_mutex2 m{};
             // create_share must give a robust mutex: make_unrecoverable relies on the dead-owner
             // state that only a robust mutex reports.
             os_mutex2_create_share(&m);
             make_unrecoverable(&m.mutex);
             os_mutex2_enter(&m);
         },
         "os_mutex_enter failure, code = 131"},
        {"exit not held", false,
         [] {
             os_mutex2 m{};
             os_mutex2_create_share(&m);
             // Unlocking a robust mutex that this thread does not hold returns EPERM, which the
             // reason shows as code 1.
             os_mutex2_exit(&m);
         },
         "os_mutex_exit failure, code = 1"},
        {"exit out of line", false,
         [] {
             os_mutex2 m{};
             os_mutex2_create_share(&m);
             os_mutex_exit_ext(&m);
         },
         "os_mutex_exit failure, code = 1"},
        {"free while held", false,
         [] {
             os_mutex2 m{};
             os_mutex2_create(&m);
             os_mutex2_enter(&m);
             // Destroying a mutex that is still locked is refused by the library; the free reason
             // carries no code.
             os_mutex2_free(&m);
         },
         "os_mutex_free failure"},
        {"create", true,
         [] {
             os_mutex2 m{};
             // Only the next pthread_mutex_init on m.mutex fails, with ENOMEM; inits of any other
             // mutex run for real. The reason names the create function and carries no code.
             fail_next(syncfault::kMutexInit, ENOMEM, &m.mutex);
             os_mutex2_create(&m);
         },
         "mutex_init failure in os_mutex_create"},
        {"create shared", true,
         [] {
             os_mutex2 m{};
             fail_next(syncfault::kMutexInit, EAGAIN, &m.mutex);
             // os_smutex_create reports under the os_shared_mutex_create name.
             os_smutex_create(&m);
         },
         "mutex_init failure in os_shared_mutex_create"},
        {"free shared", true,
         [] {
             os_mutex2 m{};
             os_smutex_create(&m);
             // The create runs unarmed; only the destroy inside os_smutex_free then returns EBUSY.
             fail_next(syncfault::kMutexDestroy, EBUSY, &m.mutex);
             os_smutex_free(&m);
         },
         "os_mutex_free failure"},
    });
}

TEST_F(SyncHalt, SharedMappingMutex)
{
    WV_SKIP_LOCK_MISUSE_UNDER_TSAN();
    check({
        {"exit not held", false,
         [] {
             os_shared_mutex sm{};
             char err[OS_SHARED_MUTEX_ERR_SIZE];
             os_shared_mutex_create(&sm, err);
             os_shared_mutex_exit(&sm);
         },
         "os_shared_mutex_exit failure, code = 1"},
        {"enter unrecoverable", false,
         [] {
             os_shared_mutex sm{};
             char err[OS_SHARED_MUTEX_ERR_SIZE];
             os_shared_mutex_create(&sm, err);
             // sm.mutex is used without & here, so os_shared_mutex holds a pointer to its mutex
             // rather than the mutex itself.
             make_unrecoverable(sm.mutex);
             os_shared_mutex_enter(&sm);
         },
         "os_shared_mutex_enter failure, code = 131"},
        {"free", true,
         [] {
             os_shared_mutex sm{};
             char err[OS_SHARED_MUTEX_ERR_SIZE];
             os_shared_mutex_create(&sm, err);
             // The target is the pointer held in sm.mutex, the same address the destroy in free
             // receives.
             fail_next(syncfault::kMutexDestroy, EBUSY, sm.mutex);
             os_shared_mutex_free(&sm);
         },
         "os_shared_mutex_free failure"},
    });
}

TEST_F(SyncHalt, ReaderWriterLocks)
{
    // Reader-writer halts log one more FATAL line before the halt banner, naming the failing
    // pthread call and its code; it goes in each case's before list.
    check({
        {"write lock twice",
         false,
         [] {
             os_rwlock l{};
             os_rwlock_create(&l);
             os_rwlock_x_lock(&l);
             // The expected line shows pthread_rwlock_wrlock returning 35 (EDEADLK) when the
             // writer already holding the lock asks again, rather than hanging.
             os_rwlock_x_lock(&l);
         },
         "os_rwlock_x_lock failure",
         {"FATAL|pthread_rwlock_wrlock fail with code 35"}},
        {"read lock under own write lock",
         false,
         [] {
             os_rwlock l{};
             os_rwlock_create(&l);
             os_rwlock_x_lock(&l);
             // A read lock asked for by the thread holding the write lock is refused the same way,
             // with 35.
             os_rwlock_s_lock(&l);
         },
         "os_rwlock_s_lock failure",
         {"FATAL|pthread_rwlock_rdlock fail with code 35"}},
        {"create",
         true,
         [] {
             os_rwlock l{};
             // ENOMEM appears as code 12 in the extra line; the reason itself carries no code.
             fail_next(syncfault::kRwlockInit, ENOMEM, &l.lock);
             os_rwlock_create(&l);
         },
         "rwlock_init failure in os_rwlock_create",
         {"FATAL|pthread_rwlock_init fail with code 12"}},
        {"free",
         true,
         [] {
             os_rwlock l{};
             os_rwlock_create(&l);
             // EBUSY is logged as code 16.
             fail_next(syncfault::kRwlockDestroy, EBUSY, &l.lock);
             os_rwlock_free(&l);
         },
         "os_rwlock_free failure",
         {"FATAL|pthread_rwlock_destroy fail with code 16"}},
        {"shared unlock",
         true,
         [] {
             os_rwlock l{};
             os_rwlock_create(&l);
             // The lock is taken for real first, so the unlock would succeed if the armed EPERM,
             // logged as 1, were not returned.
             os_rwlock_s_lock(&l);
             fail_next(syncfault::kRwlockUnlock, EPERM, &l.lock);
             os_rwlock_s_unlock(&l);
         },
         "os_rwlock_s_unlock failure",
         {"FATAL|pthread_rwlock_unlock fail with code 1"}},
        {"exclusive unlock",
         true,
         [] {
             os_rwlock l{};
             os_rwlock_create(&l);
             os_rwlock_x_lock(&l);
             // Same as the shared unlock, through the exclusive path and its own reason.
             fail_next(syncfault::kRwlockUnlock, EPERM, &l.lock);
             os_rwlock_x_unlock(&l);
         },
         "os_rwlock_x_unlock failure",
         {"FATAL|pthread_rwlock_unlock fail with code 1"}},
    });
}

TEST_F(SyncHalt, SpinLock)
{
    check({
        {"try-lock error other than busy", true,
         [] {
             pthread_spinlock_t l{};
             pthread_spin_init(&l, PTHREAD_PROCESS_PRIVATE);
             // fail_always with no target makes every pthread_spin_trylock in the child return
             // EINVAL, not only the next, so no later try can succeed; EINVAL is an error other
             // than EBUSY, the code for a lock that is merely taken.
             fail_always(syncfault::kSpinTrylock, EINVAL);
             spinp_enter(&l);
         },
         "spin2_enter ERROR"},
    });
}

// A semaphore whose own mutex the caller already holds, of the
// error-checking kind: the semaphore's next lock fails.
void hold_semaphore(os_semaphore *sem, int32_t count)
{
    os_semaphore_create2(sem, count);
    // The mutex made by the create is still unlocked, so its destroy succeeds before
    // hold_errorcheck reinitialises the same storage; the p cases pass count 1 and the v cases 0.
    pthread_mutex_destroy(&sem->mutex);
    hold_errorcheck(&sem->mutex);
}

TEST_F(SyncHalt, Semaphores)
{
    WV_SKIP_LOCK_MISUSE_UNDER_TSAN();
    check({
        {"create", true,
         [] {
             os_semaphore s{};
             // The create fails at its mutex init.
             fail_next(syncfault::kMutexInit, ENOMEM, &s.mutex);
             os_semaphore_create(&s);
         },
         "os_semaphore_create failure"},
        {"create with count", true,
         [] {
             os_semaphore s{};
             // Here the condition init fails, reported under the create2 reason.
             fail_next(syncfault::kCondInit, ENOMEM, &s.cond);
             os_semaphore_create2(&s, 3);
         },
         "os_semaphore_create2 failure"},
        {"free while locked", false,
         [] {
             os_semaphore s{};
             os_semaphore_create(&s);
             // Locking the semaphore's mutex directly leaves it held, so the destroy inside free
             // is refused.
             pthread_mutex_lock(&s.mutex);
             os_semaphore_free(&s);
         },
         "os_semaphore_free failure"},
        {"p", false,
         [] {
             os_semaphore s{};
             hold_semaphore(&s, 1);
             os_semaphore_p(&s);
         },
         "os_semaphore_p failure"},
        {"batch p", false,
         [] {
             os_semaphore s{};
             hold_semaphore(&s, 1);
             // Batch p reports under the single p reason, as batch v does under v below.
             os_semaphore_batch_p(&s);
         },
         "os_semaphore_p failure"},
        {"p with time-out", false,
         [] {
             os_semaphore s{};
             hold_semaphore(&s, 1);
             // The time-out variant has a reason of its own.
             os_semaphore_p_timeout(&s, 10);
         },
         "os_semaphore_p_timeout failure"},
        {"v", false,
         [] {
             os_semaphore s{};
             hold_semaphore(&s, 0);
             os_semaphore_v(&s);
         },
         "os_semaphore_v failure"},
        {"batch v", false,
         [] {
             os_semaphore s{};
             hold_semaphore(&s, 0);
             os_semaphore_batch_v(&s, 2);
         },
         "os_semaphore_v failure"},
        {"v signal", true,
         [] {
             os_semaphore s{};
             os_semaphore_create2(&s, 0);
             // The lock is real here; only the signal on s.cond fails, with EINVAL.
             fail_next(syncfault::kCondSignal, EINVAL, &s.cond);
             os_semaphore_v(&s);
         },
         "os_semaphore_v failure"},
    });
}

TEST_F(SyncHalt, CountedConditions)
{
    WV_SKIP_LOCK_MISUSE_UNDER_TSAN();
    check({
        {"create", true,
         [] {
             os_cond c{};
             fail_next(syncfault::kCondInit, EAGAIN, &c.cond);
             os_cond_create(&c, 0);
         },
         "os_cond_create failure"},
        {"free", true,
         [] {
             os_cond c{};
             os_cond_create(&c, 0);
             fail_next(syncfault::kCondDestroy, EBUSY, &c.cond);
             os_cond_free(&c);
         },
         "os_cond_free failure"},
        {"set with a mutex not held", false,
         [] {
             os_cond c{};
             os_cond_create(&c, 0);
             os_mutex2 m{};
             os_mutex2_create_share(&m);
             // m is created robust and never entered, so the set, handed a mutex this thread does
             // not hold, fails as the mutex exit-not-held case does.
             os_cond_set(&c, &m);
         },
         "os_cond_set failure"},
        {"set many with a mutex not held", false,
         [] {
             os_cond c{};
             os_cond_create(&c, 0);
             os_mutex2 m{};
             os_mutex2_create_share(&m);
             // The variant given a count of 2 reports its own reason.
             os_cond_set_ex(&c, &m, 2);
         },
         "os_cond_set_ex failure"},
    });
}

// A local event whose mutex the caller already holds, of the error-checking
// kind: the event's next lock fails.
void hold_event(os_event2 *ev)
{
    os_event2_create(ev);
    // The created mutex is unlocked and can be destroyed before hold_errorcheck reinitialises it
    // in place.
    pthread_mutex_destroy(&ev->mutex);
    hold_errorcheck(&ev->mutex);
}

// A shared event whose robust mutex can no longer be recovered.
void unrecoverable_event(os_sevent *ev)
{
    os_sevent_create(ev);
    // os_sevent_create must give a robust mutex for this to reach the unrecoverable state.
    make_unrecoverable(&ev->mutex);
}

TEST_F(SyncHalt, Events)
{
    WV_SKIP_LOCK_MISUSE_UNDER_TSAN();
    check({
        {"create", true,
         [] {
             os_event2 ev{};
             fail_next(syncfault::kMutexInit, ENOMEM, &ev.mutex);
             os_event2_create(&ev);
         },
         "os_event2_create failure"},
        {"create shared", true,
         [] {
             os_event2 ev{};
             // The robust attribute call passes no object, so it can only be armed with a null
             // target; the next such call anywhere in the child fails.
             fail_next(syncfault::kMutexattrSetrobust, ENOTSUP);
             os_event2_create_share(&ev);
         },
         "os_event2_create_share failure"},
        {"create shared event", true,
         [] {
             os_sevent ev{};
             // A shared event whose condition attribute fails reports under the
             // os_event2_create_share reason.
             fail_next(syncfault::kCondattrSetpshared, ENOTSUP);
             os_sevent_create(&ev);
         },
         "os_event2_create_share failure"},
        {"new condition of a shared event", true,
         [] {
             os_sevent ev{};
             os_sevent_create(&ev);
             // os_sevent_init on an already created event makes a new condition; that init failing
             // reports the same reason.
             fail_next(syncfault::kCondInit, EAGAIN, &ev.cond);
             os_sevent_init(&ev);
         },
         "os_event2_create_share failure"},
        {"free while locked", false,
         [] {
             os_event2 ev{};
             os_event2_create(&ev);
             pthread_mutex_lock(&ev.mutex);
             os_event2_free(&ev);
         },
         "os_event2_free failure"},
        {"free shared", true,
         [] {
             os_sevent ev{};
             os_sevent_create(&ev);
             fail_next(syncfault::kCondDestroy, EBUSY, &ev.cond);
             os_sevent_free(&ev);
         },
         "os_event2_free failure"},
        {"set", false,
         [] {
             os_event2 ev{};
             hold_event(&ev);
             os_event2_set(&ev);
         },
         "os_event2_set failure"},
        {"set wake-up", true,
         [] {
             os_event2 ev{};
             os_event2_create(&ev);
             // The lock is real; the broadcast on ev.cond fails with EINVAL.
             fail_next(syncfault::kCondBroadcast, EINVAL, &ev.cond);
             os_event2_set(&ev);
         },
         "os_event2_set failure"},
        {"reset", false,
         [] {
             os_event2 ev{};
             hold_event(&ev);
             os_event2_reset(&ev);
         },
         "os_event2_reset failure"},
        {"wait", false,
         [] {
             os_event2 ev{};
             hold_event(&ev);
             os_event2_wait(&ev);
         },
         "os_event2_wait failure"},
        {"wait on the condition", true,
         [] {
             os_event2 ev{};
             os_event2_create(&ev);
             // The wait on the unset event goes to pthread_cond_wait, which returns EINVAL at once
             // instead of blocking.
             fail_next(syncfault::kCondWait, EINVAL, &ev.cond);
             os_event2_wait(&ev);
         },
         "os_event2_wait failure"},
        {"release after finding the event set", true,
         [] {
             os_event2 ev{};
             os_event2_create(&ev);
             // The event is set first, so the wait does not block and only releases the mutex;
             // that unlock is failed and reported under the bare call name.
             os_event2_set(&ev);
             fail_next(syncfault::kMutexUnlock, EPERM, &ev.mutex);
             os_event2_wait(&ev);
         },
         "pthread_mutex_unlock failure"},
        {"timed wait", false,
         [] {
             os_event2 ev{};
             hold_event(&ev);
             // The local timed wait reports the untimed wait's reason, while the shared timed wait
             // below has its own.
             os_event2_wait_timeout(&ev, 10);
         },
         "os_event2_wait failure"},
        {"shared set", false,
         [] {
             os_sevent ev{};
             unrecoverable_event(&ev);
             os_sevent_set(&ev);
         },
         "os_event2_set failure"},
        {"shared set one", false,
         [] {
             os_sevent ev{};
             unrecoverable_event(&ev);
             // Setting one waiter reports the general set reason.
             os_sevent_set_ex(&ev);
         },
         "os_event2_set failure"},
        {"shared reset", false,
         [] {
             os_sevent ev{};
             unrecoverable_event(&ev);
             os_sevent_reset(&ev);
         },
         "os_event2_reset failure"},
        {"shared wait", false,
         [] {
             os_sevent ev{};
             unrecoverable_event(&ev);
             os_sevent_wait(&ev);
         },
         "os_event2_wait failure"},
        {"shared timed wait", false,
         [] {
             os_sevent ev{};
             unrecoverable_event(&ev);
             os_sevent_wait_timeout(&ev, 0, 10);
         },
         "os_event2_wait_timeout failure"},
    });
}

} // namespace
