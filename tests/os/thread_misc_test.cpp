// Sleeping, joining, identity, affinity, thread-local keys and the per-thread
// information record.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../pub/elog/elog_fixture.h"
#include "os_test_util.h"
#include "wv/wv_ecode.h"

namespace
{

using ostest::OsStateGuard;
using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point t)
{
    // Steady clock, so changes to the wall clock cannot skew the measured sleeps.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Runs fn on a thread made by the joinable creator and joins it.
template <typename Fn> void on_new_thread(Fn fn)
{
    // Box carries a copy of fn through the void pointer. The join below returns before box leaves
    // scope, so the thread never outlives the object it reads.
    struct Box {
        Fn fn;
    } box{fn};
    os_thread_id id = os_thread_create_2_ex(
        [](void *p) -> void * {
            static_cast<Box *>(p)->fn();
            return nullptr;
        },
        &box, nullptr, "test_thread");
    ASSERT_NE(id, OS_THREAD_ID_INVALID);
    ASSERT_EQ(os_thread_join(id, nullptr), 0);
}

TEST(ThreadSleep, ZeroYieldsOthersSleep)
{
    Clock::time_point t = Clock::now();
    // A zero argument must return promptly, well under a second, for each sleep call.
    os_thread_sleep(0);
    os_thread_sleep_low(0);
    EXPECT_EQ(os_thread_sleep_us(0), 0);
    EXPECT_LT(elapsed_ms(t), 1000);

    t = Clock::now();
    os_thread_sleep(30);
    EXPECT_GE(elapsed_ms(t), 30);
    t = Clock::now();
    os_thread_sleep_low(1005); // seconds and milliseconds both count
    EXPECT_GE(elapsed_ms(t), 1005);
    t = Clock::now();
    // 2500 microseconds is checked in microseconds, since a millisecond count would round it down
    // to 2.
    EXPECT_EQ(os_thread_sleep_us(2500), 0);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count(),
              2500);
}

class ThreadSleepLog : public elogtest::ElogFixture
{
  protected:
    OsStateGuard guard_;
};

// Atomic because the sleeper thread sets it while the test thread polls it.
std::atomic<bool> g_sleep_done{false};
// The handler does nothing. It is installed so that SIGUSR1 interrupts the sleep instead of taking
// its default action of ending the process.
void on_signal(int) {}

TEST_F(ThreadSleepLog, InterruptedSleepIsLoggedAndNotResumed)
{
    enable();
    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_signal; // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    g_sleep_done = false;
    os_thread_id id = os_thread_create_2_ex(
        [](void *) -> void * {
            os_thread_sleep(20000);
            g_sleep_done.store(true);
            return nullptr;
        },
        nullptr, nullptr, "sleeper");
    ASSERT_NE(id, OS_THREAD_ID_INVALID);
    Clock::time_point t = Clock::now();
    // The signal is resent every 20 ms, in case an early one lands before the thread is inside its
    // sleep. The 20-second sleep is not resumed after EINTR, so the loop ends long before the
    // 10-second cap.
    while (!g_sleep_done.load() && elapsed_ms(t) < 10000) {
        // The thread id is cast to a pthread_t to signal that thread.
        pthread_kill(static_cast<pthread_t>(id), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(os_thread_join(id, nullptr), 0);
    EXPECT_TRUE(g_sleep_done.load());
    EXPECT_LT(elapsed_ms(t), 10000);
    // The previous SIGUSR1 handling is restored so later tests see the process as it was.
    sigaction(SIGUSR1, &old, nullptr);
    // The expected log body is built from EINTR's number and the C library's text for it, so it
    // matches on any platform.
    std::string want =
        "nanosleep error! err no: " + std::to_string(EINTR) + ", desc: " + strerror(EINTR);
    bool found = false;
    // Only an ERROR line whose body matches exactly counts. On failure, the whole log is printed.
    for (const std::string &l : log_lines())
        found |= l.find("[ERROR]") != std::string::npos && elogtest::body_of(l) == want;
    EXPECT_TRUE(found) << read_log();
}

TEST(ThreadIdentity, JoinAliveSelfAndMask)
{
    // Statics, because a lambda converted to a plain thread function cannot capture.
    static std::atomic<bool> release{false};
    static std::atomic<int32_t> kernel_id{0};
    release = false;
    os_thread_id id = os_thread_create_2_ex(
        [](void *) -> void * {
            kernel_id = os_thread_self_id();
            while (!release.load())
                os_thread_sleep(1);
            return reinterpret_cast<void *>(42);
        },
        nullptr, nullptr, "joinable");
    ASSERT_NE(id, OS_THREAD_ID_INVALID);
    // The thread is held in its loop until release is set, so it must still be alive here.
    EXPECT_EQ(os_thread_is_alive(id), 1);
    release = true;
    EXPECT_EQ(os_thread_join(id, nullptr), 0); // the exit value is dropped
    EXPECT_GT(kernel_id.load(), 0);
    // The kernel id taken inside the new thread must differ from the test thread's own id.
    EXPECT_NE(kernel_id.load(), os_thread_self_id());

    EXPECT_EQ(os_thread_self_id(), static_cast<int32_t>(syscall(SYS_gettid)));
    EXPECT_EQ(os_thread_set_priority(id, 5), 1);
    // The test goes on after this call, so os_thread_end must return when called on this thread.
    os_thread_end();

    // The mask change runs on a throwaway thread, so SIGUSR2 does not stay blocked on the test
    // runner's thread. old shows SIGUSR2 was unblocked before; now shows it is blocked after.
    on_new_thread([] {
        sigset_t set, old, now;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR2);
        EXPECT_EQ(os_thread_sigmask(SIG_BLOCK, &set, &old), 0);
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        EXPECT_TRUE(sigismember(&now, SIGUSR2));
        EXPECT_FALSE(sigismember(&old, SIGUSR2));
    });
}

TEST(ThreadAffinity, SetAndReadBack)
{
    int32_t n = cpu_get_cpu_num();
    on_new_thread([n] {
        // Unbound only when the process itself was not started bound (a
        // CI runner may start it under taskset).
        cpu_set_t inherited;
        CPU_ZERO(&inherited);
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof inherited, &inherited), 0);
        // getaffinity reads -1 when more than one CPU is allowed, which is checked only when the
        // thread may use every CPU.
        if (n >= 2 && CPU_COUNT(&inherited) == n) {
            EXPECT_EQ(os_thread_getaffinity(), -1); // not bound to one CPU
        }
        EXPECT_EQ(os_thread_set_affinity(OS_THREAD_NO_CPU), 0);
        EXPECT_EQ(os_thread_set_affinity(2000), EINVAL);
        // Binding to n-1, the highest CPU, reads back n-1; rebinding to 0 then reads back 0.
        EXPECT_EQ(os_thread_set_affinity(static_cast<uint16_t>(n - 1)), 0);
        EXPECT_EQ(os_thread_getaffinity(), n - 1);
        EXPECT_EQ(os_thread_set_affinity(0), 0);
        EXPECT_EQ(os_thread_getaffinity(), 0);
    });
    // CPU 2 exists only when there are at least three CPUs.
    if (n >= 3) {
        on_new_thread([] {
            // Two CPUs that are not the lowest pair: the highest one is named.
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            CPU_SET(2, &set);
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
            EXPECT_EQ(os_thread_getaffinity(), 2);
        });
    }
}

TEST(ThreadTls, KeysPerThreadAndTheirFailures)
{
    uint32_t k1 = 0, k2 = 0;
    ASSERT_EQ(os_tls_alloc_key(&k1), 0);
    ASSERT_EQ(os_tls_alloc_key(&k2), 0);
    EXPECT_NE(k1, k2);
    // A null output pointer is refused with its own error code rather than a system error.
    EXPECT_EQ(os_tls_alloc_key(nullptr), EC_TLS_ALLOC_FAIL);
    int a = 1, b = 2;
    // A fresh key reads null until a value is set on this thread.
    EXPECT_EQ(os_tls_get_value(k1), nullptr);
    EXPECT_EQ(os_tls_set_value(k1, &a), 0);
    EXPECT_EQ(os_tls_set_value(k2, &b), 0);
    EXPECT_EQ(os_tls_get_value(k1), &a);
    EXPECT_EQ(os_tls_get_value(k2), &b);
    on_new_thread([&] {
        EXPECT_EQ(os_tls_get_value(k1), nullptr);
        EXPECT_EQ(os_tls_set_value(k1, &b), 0);
        EXPECT_EQ(os_tls_get_value(k1), &b);
    });
    // The other thread's value for k1 did not replace this thread's.
    EXPECT_EQ(os_tls_get_value(k1), &a);
    EXPECT_EQ(os_tls_free_key(k1), 0);
    EXPECT_EQ(os_tls_free_key(k2), 0);
    // Freeing a key twice fails, and setting a value on a freed key fails with its own error code.
    EXPECT_EQ(os_tls_free_key(k2), EC_TLS_FREE_FAIL);
    EXPECT_EQ(os_tls_set_value(k2, &a), EC_TLS_SET_VALUE_FAIL);
}

class ThrdInfo : public ::testing::Test
{
  protected:
    // Each test gets a fresh TLS key, stored as global_os_var.worker_index, with thread info
    // switched off; TearDown frees the key.
    void SetUp() override
    {
        ASSERT_EQ(os_tls_alloc_key(&key_), 0);
        global_os_var.worker_index = static_cast<int32_t>(key_);
        global_os_var.thrd_info_on = 0;
    }
    void TearDown() override { os_tls_free_key(key_); }

    OsStateGuard guard_;
    uint32_t key_ = 0;
};

TEST_F(ThrdInfo, NothingWhileSwitchedOff)
{
    thrd_info rec;
    // The 0x5A fill shows whether thrd_info_init wrote to the record.
    memset(&rec, 0x5A, sizeof rec);
    thrd_info_init(nullptr, &rec);
    EXPECT_EQ(rec.state, 0x5A); // untouched
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    EXPECT_EQ(thrd_get_sessid(), -1);
    EXPECT_EQ(thrd_get_pha(), nullptr);
    // While off, these setters must return without effect.
    thrd_set_pha(&rec);
    thrd_set_local_time_zone(60);
    thrd_reset_sessid();

    // A record stored while on is not seen once the switch is off.
    thrd_enable();
    EXPECT_EQ(global_os_var.thrd_info_on, 1);
    thrd_info_init(nullptr, &rec);
    sess_ctx sess = {};
    sess.sess_id = 99;
    thrd_set_sessid(reinterpret_cast<sess_ctx *>(&sess));
    EXPECT_EQ(thrd_get_sessid(), 99);
    thrd_disable();
    EXPECT_EQ(global_os_var.thrd_info_on, 0);
    EXPECT_EQ(thrd_get_sessid(), -1);
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    thrd_enable();
    // The reset drops this thread's pointer to rec, a stack record that dies at the end of the
    // test.
    thrd_info_reset();
}

TEST_F(ThrdInfo, RecordOfTheCallingThread)
{
    thrd_enable();
    thrd_info rec;
    memset(&rec, 0x5A, sizeof rec);
    int owner = 0;
    // init stamps the calling thread's id, sets sess_id to -1, the words and time zone to 0, state
    // to 'N' and pha to null, zeroes every host byte, and keeps the first argument as owner.
    thrd_info_init(&owner, &rec);
    ASSERT_EQ(thrd_info_lookup(), &rec);
    EXPECT_EQ(rec.thread_id, os_thread_self_id());
    EXPECT_EQ(rec.sess_id, -1);
    EXPECT_EQ(rec.word1, 0);
    EXPECT_EQ(rec.word2, 0);
    EXPECT_EQ(rec.word3, 0);
    EXPECT_EQ(rec.state, 'N');
    EXPECT_EQ(rec.tz_offset, 0);
    EXPECT_EQ(rec.pha, nullptr);
    EXPECT_EQ(rec.owner, &owner);
    for (uint8_t byte : rec.host)
        ASSERT_EQ(byte, 0);

    sess_ctx sess = {};
    // The id needs more than 32 bits, so this shows it is kept at full width; the time zone comes
    // from the session.
    sess.sess_id = 0x123456789LL;
    sess.tz_offset = 480;
    thrd_set_sessid(reinterpret_cast<sess_ctx *>(&sess));
    EXPECT_EQ(thrd_get_sessid(), 0x123456789LL);
    EXPECT_EQ(rec.tz_offset, 480);
    thrd_set_sessid(OS_SESS_NONE); // leaves the time zone
    EXPECT_EQ(thrd_get_sessid(), -1);
    EXPECT_EQ(rec.tz_offset, 480);
    thrd_set_sessid(reinterpret_cast<sess_ctx *>(&sess));
    thrd_reset_sessid();
    EXPECT_EQ(rec.sess_id, -1);
    // A null session clears the id just as the reset does.
    thrd_set_sessid(nullptr);
    EXPECT_EQ(rec.sess_id, -1);
    thrd_set_local_time_zone(-300);
    EXPECT_EQ(rec.tz_offset, -300);
    int pha = 0;
    thrd_set_pha(&pha);
    EXPECT_EQ(thrd_get_pha(), &pha);

    // Another thread has no record until it makes its own.
    on_new_thread([&] {
        EXPECT_EQ(thrd_info_lookup(), nullptr);
        EXPECT_EQ(thrd_get_sessid(), -1);
        thrd_info other;
        thrd_info_init(nullptr, &other);
        thrd_set_sessid(reinterpret_cast<sess_ctx *>(&sess));
        EXPECT_EQ(thrd_info_lookup(), &other);
        EXPECT_NE(other.thread_id, rec.thread_id);
        // The reset runs before the thread ends, so its TLS slot does not keep pointing at the
        // stack record other.
        thrd_info_reset();
    });
    // The other thread's set_sessid changed only its own record, not rec.
    EXPECT_EQ(rec.sess_id, -1);

    thrd_info_reset();
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    EXPECT_EQ(thrd_get_sessid(), -1);
    thrd_info_init(nullptr, &rec);
    thrd_info_init(nullptr, nullptr); // a null record clears
    EXPECT_EQ(thrd_info_lookup(), nullptr);
}

} // namespace
