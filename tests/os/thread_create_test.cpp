// Thread creation: kinds by name, stack sizes, CPU placement, the retries of
// a busy system, and what each creator does when a thread cannot be made.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../pub/elog/elog_fixture.h"
#include "os_test_util.h"
#include "sync_fault.h"
#include "wv/aq_print.h"

namespace
{

using ostest::ChildLog;
using ostest::OsStateGuard;
using wv::os::thread_kind_of;
using wv::os::thread_place;
using wv::os::ThreadPlacement;

// Sentinel for no CPU, both as a requested CPU and as the placement answer meaning unbound.
constexpr uint16_t kNone = OS_THREAD_NO_CPU;

TEST(ThreadKind, ByWordsOfTheName)
{
    // Kinds are 'W' worker, 'I' I/O and 'X' other. The match is case sensitive, the worker rule is
    // tried before the I/O one, a name such as wv_osio_thd lacks the os_io word and stays 'X', and
    // empty or null names are 'X'.
    struct Case {
        const char *name;
        char kind;
    } cases[] = {
        {"uthr_worker_thread", 'W'},
        {"my_uthr_task_thread_3", 'W'},
        {"uthr_db_thread", 'W'},
        {"lthd_worker_thread", 'W'},
        {"thrd_worker_thread", 'W'},
        {"wv_osio_thd", 'X'},
        {"os_io_thread", 'I'},
        {"x_os_io", 'I'},
        {"uthr_worker_thread os_io", 'W'}, // the first matching rule wins
        {"wpi_tcp_detect_thread", 'X'},
        {"", 'X'},
        {nullptr, 'X'},
        {"UTHR_WORKER_THREAD", 'X'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thread_kind_of(c.name), c.kind) << (c.name ? c.name : "(null)");
}

// Successive creations with one placement record.
TEST(ThreadPlace, SequencesByShareAndKind)
{
    struct Step {
        char kind;
        uint16_t requested;
        int want; // -1: unbound
    };
    // pct percent of n_cpus are usable: 50 of 8 gives 4, so workers cycle 0..3 while I/O and other
    // threads share a second counter over the same 4; at 100 or more workers cycle all 8 and other
    // kinds stay unbound. 1 percent of 4 rounds to one usable CPU, 0; a share of 0 binds only
    // requested CPUs, and a requested CPU still advances its kind's counter. With n_cpus of 1, or
    // 0 when unread, other threads stay unbound.
    struct Case {
        const char *what;
        int32_t pct, n_cpus;
        std::vector<Step> steps;
    } cases[] = {
        {"half of 8: workers round-robin over 4",
         50,
         8,
         {{'W', kNone, 0}, {'W', kNone, 1}, {'W', kNone, 2}, {'W', kNone, 3}, {'W', kNone, 0}}},
        {"half of 8: I/O and other share one sequence",
         50,
         8,
         {{'I', kNone, 0}, {'X', kNone, 1}, {'X', kNone, 2}, {'I', kNone, 3}, {'X', kNone, 0}}},
        {"workers and others count apart",
         50,
         8,
         {{'W', kNone, 0}, {'I', kNone, 0}, {'W', kNone, 1}, {'X', kNone, 1}}},
        {"all of 8: workers bound, others not",
         100,
         8,
         {{'W', kNone, 0},
          {'W', kNone, 1},
          {'I', kNone, -1},
          {'X', kNone, -1},
          {'W', kNone, 2},
          {'W', kNone, 3},
          {'W', kNone, 4},
          {'W', kNone, 5},
          {'W', kNone, 6},
          {'W', kNone, 7},
          {'W', kNone, 0}}},
        {"no share, nothing requested: unbound",
         0,
         8,
         {{'W', kNone, -1}, {'I', kNone, -1}, {'X', kNone, -1}}},
        {"no share, CPU requested: exactly that CPU",
         0,
         8,
         {{'W', 5, 5}, {'X', 3, 3}, {'I', 6, 6}}},
        {"a requested CPU binds that thread only",
         0,
         8,
         {{'W', 5, 5}, {'W', kNone, -1}, {'X', kNone, -1}}},
        {"one CPU: an other thread stays unbound even when requested",
         0,
         1,
         {{'X', 0, -1}, {'W', 0, 0}}},
        {"1 percent of 4 rounds to 0: one usable CPU",
         1,
         4,
         {{'W', kNone, 0}, {'W', kNone, 0}, {'I', kNone, 0}, {'X', kNone, 0}}},
        {"requested CPU of a worker still counts",
         50,
         8,
         {{'W', 6, 6}, {'W', kNone, 1}, {'X', 7, 7}, {'X', kNone, 1}}},
        {"share above 100 is all CPUs",
         250,
         8,
         {{'W', kNone, 0}, {'X', kNone, -1}, {'W', kNone, 1}}},
        {"negative share binds nothing", -20, 8, {{'W', kNone, -1}, {'X', kNone, -1}}},
        {"no CPU count read: one CPU", 50, 0, {{'W', kNone, 0}, {'X', kNone, -1}}},
    };
    for (const Case &c : cases) {
        // A fresh placement record per case, since the sequences continue across calls on one
        // record.
        ThreadPlacement pl;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step &s = c.steps[i];
            uint16_t got = thread_place(c.pct, c.n_cpus, pl, s.kind, s.requested);
            // The sentinel is turned into -1 to compare with the table.
            EXPECT_EQ(got == kNone ? -1 : int(got), s.want) << c.what << ", step " << i;
        }
    }
}

// What a thread sees of itself.
struct Seen {
    // Stored last with release order, after every other field is written, so the waiting test
    // reads complete fields.
    std::atomic<bool> done{false};
    size_t stack = 0;
    // The -1 and -2 start values mark fields the probe has not written.
    int detach = -1;
    int32_t bound_cpu = -2;
    int n_allowed = 0;
    uint64_t self = 0;
};

void *probe(void *arg)
{
    // The argument is a heap copy of the shared pointer; the probe takes its own copy and deletes
    // the heap one, so the report outlives whichever of thread and test ends first.
    auto *holder = static_cast<std::shared_ptr<Seen> *>(arg);
    std::shared_ptr<Seen> s = *holder;
    delete holder;
    pthread_attr_t a;
    // Stack size and detach state come from the running thread's own attributes, and n_allowed
    // counts the CPUs it may run on, so binding is checked from inside.
    if (pthread_getattr_np(pthread_self(), &a) == 0) {
        pthread_attr_getstacksize(&a, &s->stack);
        pthread_attr_getdetachstate(&a, &s->detach);
        pthread_attr_destroy(&a);
    }
    s->bound_cpu = os_thread_getaffinity();
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    s->n_allowed = CPU_COUNT(&set);
    // Widened to 64 bits so the test can compare it with the id the creator returned.
    s->self = static_cast<uint64_t>(pthread_self());
    s->done.store(true, std::memory_order_release);
    return nullptr;
}

// Creates a thread running probe through a creator and waits for its report.
template <typename Create>
std::shared_ptr<Seen> run_probe(Create &&create, os_thread_id *id = nullptr)
{
    // The holder passes to probe only when a thread starts; on an invalid id it is deleted here
    // and null returned, which callers catch with ASSERT_NE.
    auto s = std::make_shared<Seen>();
    auto *holder = new std::shared_ptr<Seen>(s);
    os_thread_id t = create(probe, holder);
    if (id != nullptr)
        *id = t;
    if (t == OS_THREAD_ID_INVALID) {
        delete holder;
        return nullptr;
    }
    EXPECT_TRUE(ostest::wait_for(s->done));
    return s;
}

// What the library asked of the threads library, recorded before the real
// call.
struct AttrSeen {
    size_t stack = 0;
    int detach = -1;
    int n_bound = 0; // CPUs in the binding mask; 0 when none was set
    int cpu = -1;
};
std::mutex g_attr_mu;
std::vector<AttrSeen> g_attrs;

int recording_create(pthread_t *t, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    AttrSeen a;
    pthread_attr_getstacksize(attr, &a.stack);
    pthread_attr_getdetachstate(attr, &a.detach);
    cpu_set_t set;
    CPU_ZERO(&set);
    // Only a mask of exactly one CPU counts as a binding; cpu then holds that CPU's number.
    if (pthread_attr_getaffinity_np(attr, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1) {
        a.n_bound = 1;
        for (int i = 0; i < CPU_SETSIZE; i++)
            if (CPU_ISSET(i, &set))
                a.cpu = i;
    }
    {
        std::lock_guard<std::mutex> lk(g_attr_mu);
        // Records stay in call order so tests can match them to their creations.
        g_attrs.push_back(a);
    }
    // After recording, the real pthread_create starts the thread with the same attributes.
    return pthread_create(t, attr, start, arg);
}

class ThreadCreate : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lk(g_attr_mu);
        // Clears records left by earlier tests.
        g_attrs.clear();
    }
    std::vector<AttrSeen> attrs()
    {
        // Returns a copy taken under the lock.
        std::lock_guard<std::mutex> lk(g_attr_mu);
        return g_attrs;
    }
    OsStateGuard guard_;
};

TEST_F(ThreadCreate, StackSizeAndDetachStateByKind)
{
    global_os_var.worker_stack_kb = 128;
    // Routing creation through recording_create shows the attributes requested, not only what the
    // library handed out.
    wv::os::g_thread_create = recording_create;
    struct Case {
        const char *name;
        size_t stack;
    } cases[] = {
        {"uthr_worker_thread_1", 128 * 1024},
        {"os_io_thread", 1024 * 1024},
        {"plain thread", 1024 * 1024},
    };
    for (const Case &c : cases) {
        auto s = run_probe(
            [&](os_thread_start_t f, void *a) { return os_thread_create(f, a, nullptr, c.name); });
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->detach, PTHREAD_CREATE_DETACHED) << c.name;
        // The threads library may hand a cached stack of up to four times the
        // size asked for; it never gives less.
#if !OS_TEST_TSAN
        EXPECT_GE(s->stack, c.stack) << c.name;
        EXPECT_LT(s->stack, 4 * c.stack + 1) << c.name;
#endif
    }
    // Records follow creation order: 128 KiB for the worker name, 1 MiB for the I/O and other
    // names, each detached and none bound.
    std::vector<AttrSeen> a = attrs();
    ASSERT_EQ(a.size(), 3u);
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].stack, cases[i].stack) << cases[i].name;
        EXPECT_EQ(a[i].detach, PTHREAD_CREATE_DETACHED) << cases[i].name;
        EXPECT_EQ(a[i].n_bound, 0) << cases[i].name;
    }
}

TEST_F(ThreadCreate, KindGivenDirectlyAndJoinableForms)
{
    global_os_var.worker_stack_kb = 256;
    wv::os::g_thread_create = recording_create;
    int32_t err = -1;
    uint32_t low = 0;
    os_thread_id id = OS_THREAD_ID_INVALID;
    auto s = run_probe(
        [&](os_thread_start_t f, void *a) {
            // The _ex forms make joinable threads, which must be joined; the id is the thread's
            // own pthread_t and low receives its lower 32 bits.
            return os_thread_create_low2_ex(f, a, &low, OS_THRD_KIND_WORKER, 1, &err);
        },
        &id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->detach, PTHREAD_CREATE_JOINABLE);
    EXPECT_EQ(id, s->self);
    EXPECT_EQ(low, static_cast<uint32_t>(s->self));
    EXPECT_EQ(os_thread_join(id, nullptr), 0);

    s = run_probe([&](os_thread_start_t f,
                      void *a) { return os_thread_create_2_ex(f, a, nullptr, "os_io_helper"); },
                  &id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->detach, PTHREAD_CREATE_JOINABLE);
    EXPECT_EQ(os_thread_join(id, nullptr), 0);

    s = run_probe(
        [&](os_thread_start_t f, void *a) {
            return os_thread_create_low_ex(f, a, nullptr, "lthd_worker_thread", 0);
        },
        &id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(os_thread_join(id, nullptr), 0);

    s = run_probe(
        [&](os_thread_start_t f, void *a) {
            // Without _ex the thread is detached, so it is not joined.
            return os_thread_create_low2(f, a, &low, OS_THRD_KIND_IO, 1, kNone, &err);
        },
        &id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->detach, PTHREAD_CREATE_DETACHED);
    EXPECT_EQ(low, static_cast<uint32_t>(s->self));

    // Stack follows kind: the worker kind given directly and the lthd_worker_thread name get 256
    // KiB, the I/O ones 1 MiB.
    std::vector<AttrSeen> a = attrs();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].stack, 256u * 1024);
    EXPECT_EQ(a[0].detach, PTHREAD_CREATE_JOINABLE);
    EXPECT_EQ(a[1].stack, 1024u * 1024);
    EXPECT_EQ(a[2].stack, 256u * 1024);
    EXPECT_EQ(a[3].stack, 1024u * 1024);
    EXPECT_EQ(a[3].detach, PTHREAD_CREATE_DETACHED);
}

// Slot 26 records its arguments and answers with one CPU.
struct CpuHookCall {
    sess_ctx *sess = nullptr;
    std::string name;
    int32_t value = 0;
    os_thread_start_t start = nullptr;
    void *arg = nullptr;
    uint16_t none = 0;
    // Counts hook calls across the test.
    int calls = 0;
};
CpuHookCall g_cpu_call;
uint16_t g_cpu_answer = 0;

uint16_t cpu_hook(sess_ctx *sess, const char *name, int32_t value, void *(*start)(void *),
                  void *arg, uint16_t none)
{
    // The name is copied into a std::string so it can be compared after the call returns.
    g_cpu_call = {sess, name, value, start, arg, none, g_cpu_call.calls + 1};
    return g_cpu_answer;
}

TEST_F(ThreadCreate, BindingOfRealThreads)
{
    int32_t n_cpus = cpu_get_cpu_num();
    ASSERT_GE(n_cpus, 1);
    // An unbound thread inherits the CPUs this process may use, which a
    // restricted runner (taskset, a container) makes fewer than all.
    cpu_set_t inherited;
    ASSERT_EQ(sched_getaffinity(0, sizeof inherited, &inherited), 0);
    const int n_inherited = CPU_COUNT(&inherited);

    // 1 percent leaves one usable CPU: every bound thread goes to CPU 0.
    global_os_var.cpu_percent = 1;
    auto s = run_probe([](os_thread_start_t f, void *a) {
        return os_thread_create(f, a, nullptr, "uthr_worker_thread");
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->n_allowed, 1);
    EXPECT_EQ(s->bound_cpu, 0);

    // No share set, the CPU chosen by the host.
    global_os_var.cpu_percent = 0;
    global_os_hook.cpu_get = cpu_hook;
    // The hook answers the highest-numbered CPU.
    g_cpu_answer = static_cast<uint16_t>(n_cpus - 1);
    int token = 0;
    uint32_t low = 0;
    auto s2 = std::make_shared<Seen>();
    auto *holder = new std::shared_ptr<Seen>(s2);
    // The session pointer is only passed through and compared, never read, so any address serves.
    sess_ctx *sess = reinterpret_cast<sess_ctx *>(&token);
    // Made without run_probe so the holder's address can be checked against what the hook
    // received; with a share of 0 the hook picks the CPU and gets the session, name, value, start
    // routine, argument and the no-CPU sentinel.
    os_thread_id id = os_thread_create_with_cpu_bind(sess, "pick", 7, probe, holder, &low,
                                                     "uthr_worker_thread", 1);
    ASSERT_NE(id, OS_THREAD_ID_INVALID);
    ASSERT_TRUE(ostest::wait_for(s2->done));
    EXPECT_EQ(s2->n_allowed, 1);
    EXPECT_EQ(s2->bound_cpu, n_cpus - 1);
    EXPECT_EQ(g_cpu_call.calls, 1);
    EXPECT_EQ(g_cpu_call.sess, sess);
    EXPECT_EQ(g_cpu_call.name, "pick");
    EXPECT_EQ(g_cpu_call.value, 7);
    EXPECT_EQ(g_cpu_call.start, &probe);
    EXPECT_EQ(g_cpu_call.arg, holder);
    EXPECT_EQ(g_cpu_call.none, kNone);
    EXPECT_EQ(low, static_cast<uint32_t>(s2->self));

    // The host answering "none" leaves the thread unbound.
    g_cpu_answer = kNone;
    s = run_probe([](os_thread_start_t f, void *a) {
        return os_thread_create_with_cpu_bind(nullptr, "pick", 0, f, a, nullptr,
                                              "uthr_worker_thread", 1);
    });
    ASSERT_NE(s, nullptr);
    // An unbound thread keeps the whole mask the process inherited.
    EXPECT_EQ(s->n_allowed, n_inherited);

    // All CPUs: other threads stay unbound.
    global_os_hook.cpu_get = nullptr;
    global_os_var.cpu_percent = 100;
    s = run_probe([](os_thread_start_t f, void *a) {
        return os_thread_create(f, a, nullptr, "wpi_tcp_detect_thread");
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->n_allowed, n_inherited);
}

// A fake threads library: answers with a code for the first n calls, then
// starts the thread.
std::atomic<int> g_create_calls{0};
// A negative count makes every call fail.
int g_fail_times = 0;
int g_fail_code = 0;

int failing_create(pthread_t *t, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    // Calls are numbered from 1: with g_fail_times of 3, calls 1 to 3 return the code and call 4
    // reaches recording_create.
    int n = g_create_calls.fetch_add(1) + 1;
    if (g_fail_times < 0 || n <= g_fail_times)
        return g_fail_code;
    return recording_create(t, attr, start, arg);
}

void *quiet(void *)
{
    // Start routine that returns at once, for tests about creation only.
    return nullptr;
}

class ThreadCreateFail : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        // Counter and records are reset so each test counts only its own creations.
        g_create_calls = 0;
        std::lock_guard<std::mutex> lk(g_attr_mu);
        g_attrs.clear();
    }
    void fake(int times, int code)
    {
        g_fail_times = times;
        g_fail_code = code;
        // Installs failing_create as the creator for every later creation in the test.
        wv::os::g_thread_create = failing_create;
    }
    bool logged(const char *level, const std::string &message)
    {
        // A match needs the bracketed level somewhere in the line and a body equal to the whole
        // message.
        for (const std::string &l : log_lines())
            if (l.find(std::string("[") + level + "]") != std::string::npos &&
                elogtest::body_of(l) == message)
                return true;
        return false;
    }
    OsStateGuard guard_;
};

TEST_F(ThreadCreateFail, BusySystemIsRetriedFiftyOneTimesInAll)
{
    struct Case {
        int busy;
        bool made;
        int calls;
    } cases[] = {
        {0, true, 1},
        {3, true, 4},
        {50, true, 51},
        {-1, false, 51},
    };
    for (const Case &c : cases) {
        fake(c.busy, EAGAIN);
        g_create_calls = 0;
        int32_t err = -1;
        testing::internal::CaptureStderr();
        // The pauses between tries are only counted, not waited for.
        syncfault::skip_sleeps(true);
        // 0 busy answers need 1 call, 3 need 4, 50 need 51; an always busy library stops at 51
        // calls, returns an invalid id with EAGAIN in err and prints the pthread_create error with
        // its strerror text.
        os_thread_id id = os_thread_create_low2(quiet, nullptr, nullptr, 'X', 0, kNone, &err);
        syncfault::skip_sleeps(false);
        std::string err_text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(id != OS_THREAD_ID_INVALID, c.made) << c.busy;
        // The count covers only this case, since the counter is reset each round.
        EXPECT_EQ(g_create_calls.load(), c.calls) << c.busy;
        EXPECT_EQ(err, c.made ? 0 : EAGAIN) << c.busy;
        if (WV_SYNC_FAULTS) {
            // 10 ms between two tries, none after the last.
            EXPECT_EQ(syncfault::skipped_sleeps(), std::vector<int64_t>(c.calls - 1, 10000000))
                << c.busy;
        }
        if (!c.made) {
            EXPECT_EQ(err_text, "pthread_create error in os_thread_create!: " +
                                    std::string(strerror(EAGAIN)) + "\n");
        }
    }
}

TEST_F(ThreadCreateFail, NamedCreatorsLogAndReturnMinusOne)
{
    enable();
    // Every call fails with EPERM, errno 1, so each creator returns an invalid id without halting;
    // the non-_ex creators log at ERROR and the _ex ones at FATAL, naming the thread.
    fake(-1, EPERM);
    struct Case {
        const char *what;
        std::function<os_thread_id()> create;
        const char *level;
    } cases[] = {
        {"create_2", [] { return os_thread_create_2(quiet, nullptr, nullptr, "t_two"); }, "ERROR"},
        {"create_low",
         [] { return os_thread_create_low(quiet, nullptr, nullptr, "t_low", 0, kNone); }, "ERROR"},
        {"cpu_bind",
         [] {
             return os_thread_create_with_cpu_bind(nullptr, "h", 0, quiet, nullptr, nullptr,
                                                   "t_bind", 0);
         },
         "ERROR"},
        {"create_2_ex", [] { return os_thread_create_2_ex(quiet, nullptr, nullptr, "t_ex"); },
         "FATAL"},
        {"create_low_ex",
         [] { return os_thread_create_low_ex(quiet, nullptr, nullptr, "t_lowex", 0); }, "FATAL"},
    };
    const char *names[] = {"t_two", "t_low", "t_bind", "t_ex", "t_lowex"};
    for (size_t i = 0; i < std::size(cases); i++) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(cases[i].create(), OS_THREAD_ID_INVALID) << cases[i].what;
        // Stderr is captured only to keep it off the console; the log is what is checked.
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(
            logged(cases[i].level, std::string("Fail to create thread ") + names[i] + " errno:1"))
            << cases[i].what;
    }
}

TEST_F(ThreadCreateFail, StackSizeTheLibraryRefuses)
{
    enable();
    // A stack of 1, 0 or -4 kB is refused by pthread_attr_setstacksize with EINVAL before any
    // thread is made, reported on stderr and in err.
    for (int32_t kb : {1, 0, -4}) {
        global_os_var.worker_stack_kb = kb;
        int32_t err = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(os_thread_create_low2(quiet, nullptr, nullptr, 'W', 0, kNone, &err),
                  OS_THREAD_ID_INVALID);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "pthread_attr_setstacksize error in os_thread_create!: " +
                      std::string(strerror(EINVAL)) + "\n");
        EXPECT_EQ(err, EINVAL) << kb;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(os_thread_create_2(quiet, nullptr, nullptr, "uthr_worker_thread"),
              OS_THREAD_ID_INVALID);
    testing::internal::GetCapturedStderr();
    // os_thread_create_2 logs the same refusal at ERROR with errno 22 and returns an invalid id.
    EXPECT_TRUE(logged("ERROR", "Fail to create thread uthr_worker_thread errno:22"));
    // Other kinds keep their own stack size.
    os_thread_id id = os_thread_create_2_ex(quiet, nullptr, nullptr, "other");
    ASSERT_NE(id, OS_THREAD_ID_INVALID);
    EXPECT_EQ(os_thread_join(id, nullptr), 0);
}

TEST_F(ThreadCreateFail, RefusedBindingStartsTheThreadUnbound)
{
    global_os_var.cpu_percent = 1;
    // With a 1 percent share the worker is bound; the first call fails with EINVAL before it is
    // recorded, and the creator tries once more without the binding, so two calls are made and err
    // ends 0.
    fake(1, EINVAL);
    int32_t err = -1;
    os_thread_id id = os_thread_create_low2_ex(quiet, nullptr, nullptr, 'W', 0, &err);
    ASSERT_NE(id, OS_THREAD_ID_INVALID);
    EXPECT_EQ(os_thread_join(id, nullptr), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g_create_calls.load(), 2);
    std::vector<AttrSeen> a;
    {
        std::lock_guard<std::mutex> lk(g_attr_mu);
        a = g_attrs;
    }
    ASSERT_EQ(a.size(), 1u); // only the second call reached the library
    EXPECT_EQ(a[0].n_bound, 0);

    // An unbound thread that the library refuses is not tried again.
    global_os_var.cpu_percent = 0;
    g_create_calls = 0;
    // The same refusal on an unbound other thread ends after one call and leaves EINVAL in err.
    fake(1, EINVAL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(os_thread_create_low2(quiet, nullptr, nullptr, 'X', 0, kNone, &err),
              OS_THREAD_ID_INVALID);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_create_calls.load(), 1);
    EXPECT_EQ(err, EINVAL);
}

TEST_F(ThreadCreateFail, JoinableFormPrintsOnTheConsole)
{
    fake(-1, EPERM);
    // Runs in a child so the enabled console printing stays there; exit code 0 means an invalid id
    // with EPERM, and the printed line must match exactly.
    EXPECT_EXIT(
        {
            aq_enable_print();
            int32_t err = 0;
            os_thread_id id = os_thread_create_low2_ex(quiet, nullptr, nullptr, 'X', 0, &err);
            _exit(id == OS_THREAD_ID_INVALID && err == EPERM ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^pthread_create error in os_thread create with 1!\n$");
}

class ThreadCreateDeath : public ::testing::Test
{
  protected:
    OsStateGuard guard_;
};

TEST_F(ThreadCreateDeath, HaltsWithTheFailingStep)
{
    // Each case fails one step in a creator that halts, or one given the halt flag, and the child
    // must die by SIGFPE after a FATAL line naming the step and errno; the stack case uses busy 0
    // and code 0 so the fake library never fails and only the 1 kB stack is refused.
    struct Case {
        const char *what;
        int busy;
        int code;
        int32_t stack_kb;
        std::function<void()> create;
        const char *message;
    } cases[] = {
        {"refused", -1, EPERM, 512, [] { os_thread_create(quiet, nullptr, nullptr, "t"); },
         "pthread_create error in os_thread_create with errno 1"},
        {"busy after every retry", -1, EAGAIN, 512,
         [] { os_thread_create(quiet, nullptr, nullptr, "t"); },
         "pthread_create error in os_thread_create with errno 11"},
        {"stack size", 0, 0, 1,
         [] { os_thread_create(quiet, nullptr, nullptr, "uthr_worker_thread"); },
         "pthread_attr_setstacksize error in os_thread_create with errno 22"},
        {"cpu bind with the halt flag", -1, EPERM, 512,
         [] { os_thread_create_with_cpu_bind(nullptr, "h", 0, quiet, nullptr, nullptr, "t", 1); },
         "pthread_create error in os_thread_create with errno 1"},
        {"joinable with the halt flag", -1, ENOMEM, 512,
         [] { os_thread_create_low_ex(quiet, nullptr, nullptr, "t", 1); },
         "pthread_create error in os_thread_create with errno 12"},
    };
    for (const Case &c : cases) {
        // Collects the child's log lines for the parent to check after the child dies.
        ChildLog log;
        g_fail_times = c.busy;
        g_fail_code = c.code;
        wv::os::g_thread_create = failing_create;
        // Set before EXPECT_EXIT so the child sees them; 512 kB in the other cases keeps stack
        // setting from being the failing step.
        global_os_var.worker_stack_kb = c.stack_kb;
        EXPECT_EXIT(
            {
                log.enable();
                syncfault::skip_sleeps(true); // the pauses between retries
                c.create();
            },
            ::testing::KilledBySignal(SIGFPE), "")
            << c.what;
        // The child's log text is printed when the expected line is absent.
        EXPECT_TRUE(log.has("FATAL", c.message)) << c.what << "\n" << log.text();
    }
}

} // namespace
