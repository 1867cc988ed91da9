// Thread creation with stack size and CPU placement by kind, sleeping,
// joining, identity, affinity and thread-local keys.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "os/os_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/wv_ecode.h"

namespace wv::os
{

// Every creation goes through this pointer, which starts as pthread_create and can be replaced by
// another function of the same signature.
ThreadCreateFn g_thread_create = pthread_create;

namespace
{

// Stack size for every thread that is not a worker.
constexpr size_t kDefaultStack = 1024 * 1024;
// A CPU number at or past this is never put in a mask, so such a thread runs unbound.
constexpr uint32_t kMaskCpus = 1024; // CPUs a binding mask can name

// Detached and joinable threads keep separate rotation counters, so each creator family spreads
// its own threads.
ThreadPlacement g_detached_placement;
ThreadPlacement g_joinable_placement;
std::atomic<int32_t> g_n_cpus{0};

int32_t cpus_of_machine()
{
    // Read once and cached; 0 means not read yet.
    int32_t n = g_n_cpus.load(std::memory_order_relaxed);
    if (n == 0) {
        n = cpu_get_cpu_num();
        if (n < 1)
            n = 1; // an unreadable /proc/cpuinfo still leaves this CPU
        g_n_cpus.store(n, std::memory_order_relaxed);
    }
    return n;
}

bool name_has(const char *name, const char *word)
{
    return strstr(name, word) != nullptr;
}

// Steps whose failure the creators report by name, with the reason of a halt
// and the text printed when the caller asked not to halt.
enum class Step { Init, StackSize, DetachState, Create };

struct StepText {
    const char *halt;
    const char *print;
};

// Indexed by Step, so entries must stay in the enum's order.
constexpr StepText kStepText[] = {
    {"pthread_attr_init error in os_thread_create with errno %d",
     "pthread_attr_init error in os_thread_create!"},
    {"pthread_attr_setstacksize error in os_thread_create with errno %d",
     "pthread_attr_setstacksize error in os_thread_create!"},
    {"pthread_attr_setdetachstate error in os_thread_create with errno %d",
     "pthread_attr_setdetachstate error in os_thread_create!"},
    {"pthread_create error in os_thread_create with errno %d",
     "pthread_create error in os_thread_create!"},
};

os_thread_id create_failed(Step step, int rc, int32_t halt, int32_t *err_out, bool joinable)
{
    // With halt set, wv_sys_halt gets the failing step and its code.
    if (halt != 0) {
        char reason[128];
        snprintf(reason, sizeof reason, kStepText[static_cast<int>(step)].halt, rc);
        wv_sys_halt(reason, EC_FAIL);
    }
    if (err_out != nullptr)
        *err_out = rc;
    // A joinable thread whose start failed prints the code itself; every other failure sets errno
    // to the code so perror adds the system's text for it.
    if (step == Step::Create && joinable) {
        aq_fprintf_inner(stderr, "pthread_create error in os_thread create with %d!\n", rc);
    } else {
        errno = rc;
        perror(kStepText[static_cast<int>(step)].print);
    }
    return OS_THREAD_ID_INVALID;
}

// Prepares attributes for one creation; on failure gives the step and code.
struct Attr {
    pthread_attr_t attr;
    // Whether attr holds an initialized object, so the destructor and init destroy it only then.
    bool live = false;

    ~Attr()
    {
        if (live)
            pthread_attr_destroy(&attr);
    }
    int init()
    {
        // A second init, after a refused binding or for the unbound retry in create_thread,
        // destroys the previous attributes first.
        if (live)
            pthread_attr_destroy(&attr);
        int rc = pthread_attr_init(&attr);
        live = rc == 0;
        return rc;
    }
};

// Fills the attributes in the creators' order: binding, stack, detach state.
// A binding the library refuses leaves the thread unbound.
bool prepare(Attr &a, uint16_t cpu, char kind, bool joinable, Step &step, int &rc)
{
    // step is set before each stage so a failure reports the stage that failed.
    step = Step::Init;
    if ((rc = a.init()) != 0)
        return false;
    if (cpu < kMaskCpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        // A refused binding re-initializes the attributes to clear it; only a failure of that
        // re-init fails the creation.
        if (pthread_attr_setaffinity_np(&a.attr, sizeof set, &set) != 0 && (rc = a.init()) != 0)
            return false;
    }
    step = Step::StackSize;
    int64_t stack = static_cast<int64_t>(kDefaultStack);
    // Workers take global_os_var.worker_stack_kb kilobytes, so 256 gives 262144 bytes; other kinds
    // keep 1 MiB.
    if (kind == OS_THRD_KIND_WORKER)
        stack = static_cast<int64_t>(global_os_var.worker_stack_kb) * 1024;
    if (stack <= 0) {
        rc = EINVAL; // a stack size the library would read as huge
        return false;
    }
    if ((rc = pthread_attr_setstacksize(&a.attr, static_cast<size_t>(stack))) != 0)
        return false;
    step = Step::DetachState;
    rc = pthread_attr_setdetachstate(&a.attr,
                                     joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    return rc == 0;
}

// Starts the thread, retrying every 10 ms while the system is short of threads.
int start_with_retries(pthread_t *t, const pthread_attr_t *attr, os_thread_start_t start, void *arg)
{
    int rc = 0;
    // Only EAGAIN is retried, with a 10 ms sleep between tries, for OS_THREAD_CREATE_TRIES
    // attempts in all; with a limit of 3 that is at most two sleeps. Every other code returns at
    // once.
    for (int attempt = 1;; attempt++) {
        rc = g_thread_create(t, attr, start, arg);
        if (rc != EAGAIN || attempt >= OS_THREAD_CREATE_TRIES)
            return rc;
        os_thread_sleep(10);
    }
}

os_thread_id create_thread(os_thread_start_t start, void *arg, uint32_t *id_out, char kind,
                           int32_t halt, uint16_t cpu, int32_t *err_out, bool joinable)
{
    // Cleared so a successful creation reports 0.
    if (err_out != nullptr)
        *err_out = 0;
    ThreadPlacement &pl = joinable ? g_joinable_placement : g_detached_placement;
    // thread_place picks a CPU from the host's share of CPUs, the kind and any requested CPU, or
    // OS_THREAD_NO_CPU to leave the thread unbound.
    uint16_t bind = thread_place(global_os_var.cpu_percent, cpus_of_machine(), pl, kind, cpu);

    Attr a;
    Step step;
    int rc;
    if (!prepare(a, bind, kind, joinable, step, rc))
        return create_failed(step, rc, halt, err_out, joinable);
    pthread_t t;
    rc = start_with_retries(&t, &a.attr, start, arg);
    if (rc == EINVAL && bind < kMaskCpus) {
        // The library takes the binding mask when the thread starts; a CPU
        // outside the process's allowed set (a container's cpuset, an offline
        // CPU) refuses the start. Such a thread runs unbound, as one whose
        // binding the attributes refuse.
        if (!prepare(a, OS_THREAD_NO_CPU, kind, joinable, step, rc))
            return create_failed(step, rc, halt, err_out, joinable);
        rc = start_with_retries(&t, &a.attr, start, arg);
    }
    if (rc != 0)
        return create_failed(Step::Create, rc, halt, err_out, joinable);
    // id_out gets the handle cast to 32 bits; the return value keeps the whole handle.
    if (id_out != nullptr)
        *id_out = static_cast<uint32_t>(t);
    return static_cast<os_thread_id>(t);
}

// The name-taking creators log a failure that did not halt.
os_thread_id create_named(os_thread_start_t start, void *arg, uint32_t *id_out, const char *name,
                          int32_t halt, uint16_t cpu, bool joinable)
{
    int32_t err = 0;
    os_thread_id id =
        create_thread(start, arg, id_out, thread_kind_of(name), halt, cpu, &err, joinable);
    // Joinable creators log a failure as fatal, detached ones as an error; a null name is logged
    // as empty.
    if (id == OS_THREAD_ID_INVALID)
        elog_report_ex(joinable ? ELOG_FATAL : ELOG_ERROR, "Fail to create thread %s errno:%d",
                       name != nullptr ? name : "", err);
    return id;
}

void sleep_ms(uint32_t ms)
{
    // A zero wait yields the processor instead of sleeping.
    if (ms == 0) {
        sched_yield();
        return;
    }
    struct timespec ts;
    // 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A sleep cut short by a signal is logged and not resumed, so it may end early.
    if (nanosleep(&ts, nullptr) != 0) {
        int e = errno;
        elog_report_ex(ELOG_ERROR, "nanosleep error! err no: %d, desc: %s", e, strerror(e));
    }
}

} // namespace

char thread_kind_of(const char *name)
{
    if (name == nullptr)
        return OS_THRD_KIND_OTHER;
    static constexpr const char *kWorkerWords[] = {"uthr_worker_thread", "uthr_task_thread",
                                                   "uthr_db_thread", "lthd_worker_thread",
                                                   "thrd_worker_thread"};
    // Worker words are tested first, so a name holding both a worker word and "os_io" is a worker;
    // each word may appear anywhere in the name.
    for (const char *w : kWorkerWords)
        if (name_has(name, w))
            return OS_THRD_KIND_WORKER;
    return name_has(name, "os_io") ? OS_THRD_KIND_IO : OS_THRD_KIND_OTHER;
}

uint16_t thread_place(int32_t pct, int32_t n_cpus, ThreadPlacement &pl, char kind,
                      uint16_t requested)
{
    if (n_cpus < 1)
        n_cpus = 1;
    bool has_request = requested != OS_THREAD_NO_CPU;
    if (pct < 0)
        pct = 0; // no share is no share, whatever its sign
    if (pct == 0) {
        if (!has_request)
            return OS_THREAD_NO_CPU;
        pct = 1; // a requested CPU binds even where the host set no share
    }
    // Usable CPUs are pct percent of n_cpus, rounded to nearest and kept within 1 to n_cpus: 50
    // percent of 6 gives (300 + 50) / 100 = 3, and 10 percent of 4 gives 0, raised to 1.
    int64_t usable = (static_cast<int64_t>(pct) * n_cpus + 50) / 100;
    // A share above 100 percent still has only the machine's CPUs to use.
    usable = usable < 1 ? 1 : (usable > n_cpus ? n_cpus : usable);

    if (kind == OS_THRD_KIND_WORKER) {
        // Every worker advances the worker counter, even one with a requested CPU; unrequested
        // worker k goes to CPU k mod usable, so with 3 usable CPUs workers go 0, 1, 2, 0.
        uint32_t seq = pl.n_worker.fetch_add(1, std::memory_order_relaxed);
        return has_request ? requested : static_cast<uint16_t>(seq % usable);
    }
    // A non-worker is left unbound when the share covers every CPU, even if it asked for one.
    if (usable == n_cpus)
        return OS_THREAD_NO_CPU;
    uint16_t cpu = requested;
    if (!has_request) {
        // Non-workers share one rotation over the sum of the IO and other counters: with 4 usable
        // CPUs, 2 IO and 3 other threads so far, the next goes to CPU 5 mod 4 = 1. Its own kind's
        // counter then advances.
        uint32_t seq =
            pl.n_io.load(std::memory_order_relaxed) + pl.n_other.load(std::memory_order_relaxed);
        cpu = static_cast<uint16_t>(seq % usable);
    }
    (kind == OS_THRD_KIND_IO ? pl.n_io : pl.n_other).fetch_add(1, std::memory_order_relaxed);
    return cpu;
}

} // namespace wv::os

using namespace wv::os;

extern "C" {

/* ---- Creation ---- */

os_thread_id os_thread_create_low2(os_thread_start_t start, void *arg, uint32_t *id_out, char kind,
                                   int32_t halt, uint16_t cpu, int32_t *err_out)
{
    // Detached, with an explicit kind and CPU; failures are not logged here.
    return create_thread(start, arg, id_out, kind, halt, cpu, err_out, false);
}

os_thread_id os_thread_create_low2_ex(os_thread_start_t start, void *arg, uint32_t *id_out,
                                      char kind, int32_t halt, int32_t *err_out)
{
    // Joinable and unbound.
    return create_thread(start, arg, id_out, kind, halt, OS_THREAD_NO_CPU, err_out, true);
}

os_thread_id os_thread_create_low(os_thread_start_t start, void *arg, uint32_t *id_out,
                                  const char *name, int32_t halt, uint16_t cpu)
{
    return create_named(start, arg, id_out, name, halt, cpu, false);
}

os_thread_id os_thread_create_low_ex(os_thread_start_t start, void *arg, uint32_t *id_out,
                                     const char *name, int32_t halt)
{
    return create_named(start, arg, id_out, name, halt, OS_THREAD_NO_CPU, true);
}

os_thread_id os_thread_create(os_thread_start_t start, void *arg, uint32_t *id_out,
                              const char *name)
{
    // Halts on failure (halt 1); os_thread_create_2 and os_thread_create_2_ex do not.
    return create_named(start, arg, id_out, name, 1, OS_THREAD_NO_CPU, false);
}

os_thread_id os_thread_create_2(os_thread_start_t start, void *arg, uint32_t *id_out,
                                const char *name)
{
    return create_named(start, arg, id_out, name, 0, OS_THREAD_NO_CPU, false);
}

os_thread_id os_thread_create_2_ex(os_thread_start_t start, void *arg, uint32_t *id_out,
                                   const char *name)
{
    return create_named(start, arg, id_out, name, 0, OS_THREAD_NO_CPU, true);
}

os_thread_id os_thread_create_with_cpu_bind(sess_ctx *sess, const char *hook_name, int32_t value,
                                            os_thread_start_t start, void *arg, uint32_t *id_out,
                                            const char *name, int32_t halt)
{
    uint16_t cpu = OS_THREAD_NO_CPU;
    // The host hook picks the CPU; without the hook the thread is unbound.
    if (os_hook_cpu_get_t fn = global_os_hook.cpu_get; fn != nullptr)
        cpu = fn(sess, hook_name, value, start, arg, OS_THREAD_NO_CPU);
    return create_named(start, arg, id_out, name, halt, cpu, false);
}

/* ---- Sleeping, joining, identity ---- */

void os_thread_sleep(uint32_t ms)
{
    sleep_ms(ms);
}
void os_thread_sleep_low(uint32_t ms)
{
    sleep_ms(ms);
}

int32_t os_thread_sleep_us(uint64_t us)
{
    if (us == 0) {
        sched_yield();
        return 0;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
    // Returns nanosleep's result: 0, or -1 with errno set when a signal cut the sleep short.
    // 1500000 us is 1 s and 500000000 ns.
    return nanosleep(&ts, nullptr);
}

int32_t os_thread_join(os_thread_id thread, void *)
{
    // The thread's return value is discarded and the second argument ignored; returns
    // pthread_join's code.
    return pthread_join(static_cast<pthread_t>(thread), nullptr);
}

int32_t os_thread_is_alive(os_thread_id thread)
{
    // Signal 0 only checks that the thread exists; every result other than ESRCH counts as alive.
    return pthread_kill(static_cast<pthread_t>(thread), 0) == ESRCH ? 0 : 1;
}

int32_t os_thread_self_id(void)
{
    // The kernel's thread id, not the pthread handle the creators return.
    return static_cast<int32_t>(syscall(SYS_gettid));
}

int32_t os_thread_sigmask(int32_t how, const sigset_t *set, sigset_t *old)
{
    pthread_sigmask(how, set, old);
    return 0;
}

int32_t os_thread_set_priority(os_thread_id, int32_t)
{
    // Changes nothing and always reports 1.
    return 1;
}

void os_thread_end(void) {}

int32_t os_thread_set_affinity(uint16_t cpu)
{
    // OS_THREAD_NO_CPU asks for no binding and reports success without touching the mask; a CPU
    // past the mask gets EINVAL.
    if (cpu == OS_THREAD_NO_CPU)
        return 0;
    if (cpu >= kMaskCpus)
        return EINVAL;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

int32_t os_thread_getaffinity(void)
{
    pthread_t self = pthread_self();
    pthread_attr_t attr;
    if (pthread_getattr_np(self, &attr) != 0) {
        aq_fprintf_inner(stderr, "pthread_id: %ld, pthread_getattr_np failed\n",
                         static_cast<long>(self));
        return -1;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int rc = pthread_attr_getaffinity_np(&attr, sizeof set, &set);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        aq_fprintf_inner(stderr, "pthread_id: %ld, pthread_attr_getaffinity_np failed\n",
                         static_cast<long>(self));
        return -1;
    }
    // Scans 64-CPU groups from the lowest; the first group with any CPU decides. Both of its first
    // two CPUs set gives -1; otherwise its highest CPU: {5} gives bits 0x20 and 63 - 58 = 5, {2,
    // 3} gives 3. An empty mask gives -1.
    for (uint32_t group = 0; group < kMaskCpus / 64; group++) {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < 64; i++)
            if (CPU_ISSET(group * 64 + i, &set))
                bits |= uint64_t{1} << i;
        if (bits == 0)
            continue;
        if ((bits & 3) == 3)
            return -1;
        return static_cast<int32_t>(group * 64 + 63 - __builtin_clzll(bits));
    }
    return -1;
}

/* ---- Thread-local keys ---- */

int32_t os_tls_alloc_key(uint32_t *key)
{
    pthread_key_t k;
    // Keys are made without a destructor; a null key pointer or a refused creation gives
    // EC_TLS_ALLOC_FAIL.
    if (key == nullptr || pthread_key_create(&k, nullptr) != 0)
        return EC_TLS_ALLOC_FAIL;
    *key = static_cast<uint32_t>(k);
    return 0;
}

int32_t os_tls_free_key(uint32_t key)
{
    return pthread_key_delete(static_cast<pthread_key_t>(key)) == 0 ? 0 : EC_TLS_FREE_FAIL;
}

int32_t os_tls_set_value(uint32_t key, const void *value)
{
    return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0 ? 0
                                                                            : EC_TLS_SET_VALUE_FAIL;
}

void *os_tls_get_value(uint32_t key)
{
    // Null when this thread set no value.
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}

} // extern "C"
