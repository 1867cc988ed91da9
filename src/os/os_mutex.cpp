// Mutexes, reader-writer locks, counting semaphores and counted conditions.
// The hot paths (enter, exit, try-enter, the rwlock holds) are inline in the
// header; this source emits their exported copies and holds everything else.
#define WV_OS_MUTEX_EMIT 1
#include "base/clock.h"
#include "wv/os_mutex.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "os/os_sync_internal.h"
#include "os/shared_slot.h"
#include "wv/elog.h"
#include "wv/os_atomic.h"
#include "wv/os_hook.h"

using wv::os::halt_with_code;
using wv::os::init_monotonic_cond;
using wv::os::init_robust_shared;
using wv::os::SharedAttr;

extern "C" {
WV_EXPORT int32_t global_n_mutexes = 0;
}

namespace
{

// The count is diagnostic, but mutexes are made and freed from many threads:
// relaxed atomic updates keep it exact without ordering anything.
void count_mutex(int32_t delta)
{
    __atomic_add_fetch(&global_n_mutexes, delta, __ATOMIC_RELAXED);
}

// A robust mutex whose owner died is held by the caller now; the data it
// guards is as the dead owner left it. Gives false for any other code.
bool take_over_dead_owner(pthread_mutex_t *mx, int code)
{
    if (code != EOWNERDEAD)
        return false;
    elog_report_ex(ELOG_INFO, "os_mutex2_enter return EOWNERDEAD");
    pthread_mutex_consistent(mx);
    return true;
}

void set_created(os_mutex2 *m)
{
    m->level = 0;
    m->owner = -1;
    count_mutex(1);
}

// Halts when code is not 0; the reason is fixed.
inline void check(int code, const char *reason)
{
    if (__builtin_expect(code != 0, 0))
        wv_sys_halt(reason, -1);
}

// Locks the semaphore's mutex; its mutex has default attributes, so any
// failure is a broken invariant.
inline void sem_lock(os_semaphore *sem, const char *reason)
{
    check(pthread_mutex_lock(&sem->mutex), reason);
}

inline void sem_unlock(os_semaphore *sem, const char *reason)
{
    check(pthread_mutex_unlock(&sem->mutex), reason);
}

// Waits until the count is positive; the semaphore's mutex is held.
inline void sem_wait_positive(os_semaphore *sem, const char *reason)
{
    while (sem->count <= 0)
        check(pthread_cond_wait(&sem->cond, &sem->mutex), reason);
}

struct RwlockFault {
    const char *logged;
    const char *reason;
};

constexpr RwlockFault kRwlockFaults[] = {
    {"pthread_rwlock_init fail with code %d", "rwlock_init failure in os_rwlock_create"},
    {"pthread_rwlock_destroy fail with code %d", "os_rwlock_free failure"},
    {"pthread_rwlock_rdlock fail with code %d", "os_rwlock_s_lock failure"},
    {"pthread_rwlock_unlock fail with code %d", "os_rwlock_s_unlock failure"},
    {"pthread_rwlock_wrlock fail with code %d", "os_rwlock_x_lock failure"},
    {"pthread_rwlock_unlock fail with code %d", "os_rwlock_x_unlock failure"},
    // An operation number that names none of the above.
    {"pthread_rwlock call fail with code %d", "os_rwlock failure"},
};
constexpr int32_t kRwlockUnknownOp = OS_RWLOCK_OP_X_UNLOCK + 1;

// The layer's interlock mutex and its init count. The guard keeps a second
// initialiser from returning before the first has created the mutex.
os_mutex2 g_interlock_mutex;
int32_t g_interlock_inits = 0;
pthread_mutex_t g_interlock_guard = PTHREAD_MUTEX_INITIALIZER;

// "sys error:<call>(<code>:<text>)" into a caller's buffer of
// OS_SHARED_MUTEX_ERR_SIZE bytes.
void write_sys_error(char *errbuf, const char *call, int code)
{
    char text[96];
    snprintf(errbuf, OS_SHARED_MUTEX_ERR_SIZE, "sys error:%s(%d:%s)", call, code,
             strerror_r(code, text, sizeof(text)));
}

// A robust process-shared mutex made at mx; false with the failing call in
// errbuf.
bool init_shared_into(pthread_mutex_t *mx, char *errbuf)
{
    SharedAttr which;
    int r = init_robust_shared(mx, &which);
    if (r == 0)
        return true;
    const char *call = which == SharedAttr::kPshared  ? "pthread_mutexattr_setpshared"
                       : which == SharedAttr::kRobust ? "pthread_mutexattr_setrobust"
                                                      : "pthread_mutex_init";
    write_sys_error(errbuf, call, r);
    return false;
}

// The record takes the robust process-shared mutex made at mx; when it
// cannot be made the memory goes back through release and the reason is in
// errbuf.
template <typename Release>
int32_t adopt_shared(os_shared_mutex *sm, pthread_mutex_t *mx, char *errbuf, Release release)
{
    if (!init_shared_into(mx, errbuf)) {
        release(mx);
        return 0;
    }
    sm->mutex = mx;
    sm->level = 0;
    count_mutex(1);
    return 1;
}

// Destroys the record's mutex and gives its memory back through release; a
// record without one is left alone.
template <typename Release> int32_t drop_shared(os_shared_mutex *sm, Release release)
{
    if (sm->mutex == nullptr)
        return 1;
    count_mutex(-1);
    check(pthread_mutex_destroy(sm->mutex), "os_shared_mutex_free failure");
    release(sm->mutex);
    sm->mutex = nullptr;
    return 1;
}

// Unmaps the mapping of a mutex of its own.
void unmap_own(pthread_mutex_t *mx)
{
    munmap(mx, OS_SHARED_MUTEX_MAP_SIZE);
}

} // namespace

extern "C" {

/* ---- Process-local mutex ---------------------------------------------------- */

int32_t os_mutex2_create(os_mutex2 *m)
{
    check(pthread_mutex_init(&m->mutex, nullptr), "mutex_init failure in os_mutex_create");
    set_created(m);
    return 1;
}

int32_t os_mutex2_free(os_mutex2 *m)
{
    count_mutex(-1);
    check(pthread_mutex_destroy(&m->mutex), "os_mutex_free failure");
    return 1;
}

void os_mutex2_set_level(os_mutex2 *, uint16_t, ...) {}

void os_mutex2_enter_fault(os_mutex2 *m, int32_t code)
{
    if (!take_over_dead_owner(&m->mutex, code))
        halt_with_code("os_mutex_enter failure, code = %d", code);
}

void os_mutex2_exit_fault(int32_t code)
{
    halt_with_code("os_mutex_exit failure, code = %d", code);
}

int32_t os_mutex_enter_ext(os_mutex2 *m)
{
    os_mutex2_enter(m);
    return 1;
}

int32_t os_mutex_exit_ext(os_mutex2 *m)
{
    os_mutex2_exit(m);
    return 1;
}

int32_t os_mutex_create_ext(os_mutex2 **out)
{
    auto *m = static_cast<os_mutex2 *>(malloc(sizeof(os_mutex2)));
    *out = m;
    if (m == nullptr)
        return 0;
    return os_mutex2_create(m);
}

void os_mutex_free_ext(os_mutex2 *m)
{
    if (m == nullptr)
        return;
    os_mutex2_free(m);
    free(m);
}

int32_t os_mutex_enter_sess_wevt(sess_ctx *sess, os_mutex2 *m, void *arg, uint16_t wait_class,
                                 int32_t report)
{
    int r = pthread_mutex_trylock(&m->mutex);
    if (r == 0 || r == EOWNERDEAD) {
        // A try-lock that reports a dead owner has taken the mutex already;
        // it is made consistent here as the blocking path would.
        if (r != 0)
            os_mutex2_enter_fault(m, r);
        m->owner = -1;
        return 1;
    }
    void *wait_event = nullptr;
    os_hook_wevt_begin_t begin = global_os_hook.wevt_begin;
    if (wait_class != 0xFFFF && report != 0 && begin != nullptr)
        wait_event = begin(sess, wait_class, arg);
    os_mutex2_enter(m);
    os_hook_wevt_end_t end = global_os_hook.wevt_end;
    if (wait_event != nullptr && end != nullptr)
        return end(sess, wait_event);
    return 0;
}

int32_t os_mutex2_init(void)
{
    pthread_mutex_lock(&g_interlock_guard);
    int32_t n = os_interlock_inc(&g_interlock_inits);
    if (n == 1)
        os_mutex2_create(&g_interlock_mutex);
    pthread_mutex_unlock(&g_interlock_guard);
    return n;
}

void os_mutex2_deinit(void)
{
    pthread_mutex_lock(&g_interlock_guard);
    // A deinit without a matching init leaves the count at 0.
    if (os_interlock_read(&g_interlock_inits) > 0 && os_interlock_dec(&g_interlock_inits) == 0)
        os_mutex2_free(&g_interlock_mutex);
    pthread_mutex_unlock(&g_interlock_guard);
}

/* ---- Robust process-shared mutex in caller-provided shared memory ------------ */

int32_t os_mutex2_create_share(os_mutex2 *m)
{
    SharedAttr which;
    int r = init_robust_shared(&m->mutex, &which);
    switch (which) {
    case SharedAttr::kPshared:
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setpshared failed, errno:%d", r);
        return 0;
    case SharedAttr::kRobust:
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setrobust_np failed, errno:%d", r);
        return 0;
    case SharedAttr::kOk:
        break;
    }
    check(r, "mutex_init failure in os_shared_mutex_create");
    set_created(m);
    return 1;
}

int32_t os_smutex_create(os_mutex2 *m)
{
    return os_mutex2_create_share(m);
}

int32_t os_smutex_free(os_mutex2 *m)
{
    return os_mutex2_free(m);
}

int32_t os_smutex_open(os_mutex2 *)
{
    return 1;
}

/* ---- Robust process-shared mutex in its own mapping -------------------------- */

// Robust, not a plain process-shared mutex: the mapping is shared with forked
// children, and one that died holding the lock would leave every other
// process waiting on it forever.

int32_t os_shared_mutex_create(os_shared_mutex *sm, char *errbuf)
{
    char unused[OS_SHARED_MUTEX_ERR_SIZE];
    if (errbuf == nullptr)
        errbuf = unused;
    errbuf[0] = '\0';
    void *p = mmap(nullptr, OS_SHARED_MUTEX_MAP_SIZE, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        write_sys_error(errbuf, "mmap", errno);
        return 0;
    }
    return adopt_shared(sm, static_cast<pthread_mutex_t *>(p), errbuf, unmap_own);
}

int32_t os_shared_mutex_free(os_shared_mutex *sm)
{
    return drop_shared(sm, unmap_own);
}

int32_t os_shared_mutex_try_enter(os_shared_mutex *sm)
{
    int r = pthread_mutex_trylock(sm->mutex);
    return r == 0 || take_over_dead_owner(sm->mutex, r) ? 1 : 0;
}

void os_shared_mutex_enter(os_shared_mutex *sm)
{
    int r = pthread_mutex_lock(sm->mutex);
    if (r != 0 && !take_over_dead_owner(sm->mutex, r))
        halt_with_code("os_shared_mutex_enter failure, code = %d", r);
}

void os_shared_mutex_exit(os_shared_mutex *sm)
{
    int r = pthread_mutex_unlock(sm->mutex);
    if (r != 0)
        halt_with_code("os_shared_mutex_exit failure, code = %d", r);
}

} // extern "C"

/* ---- Robust process-shared mutex in a slot of a shared page ------------------- */

namespace wv::os
{

namespace
{

// A page of 64 slots of one cache line each; the first holds the page's
// head, the others one mutex each.
constexpr uintptr_t kSlotPageBytes = 4096;
constexpr uintptr_t kSlotBytes = 64;
constexpr uint64_t kAllSlotsFree = ~uint64_t{1};
static_assert(kSlotPageBytes / kSlotBytes == 64, "one bit of the free mask a slot");
static_assert(sizeof(pthread_mutex_t) <= kSlotBytes, "a mutex fits its slot");

// The head lies in the shared page, but only the process that mapped the page
// reads or writes it: a child forked later sees its parent's pages (and the
// mutexes in them) but takes no slot from them and gives none back, which
// would hand a slot of a mutex its parent uses to a new mutex of its own.
// Pids alone could name a later process the same: the time of birth with it
// cannot.
struct ProcessKey {
    pid_t pid;
    uint64_t born_ns;
    bool operator==(const ProcessKey &) const = default;
};

struct SlotPage {
    ProcessKey owner;
    uint64_t free; // bit i: slot i free; bit 0, the head, never
    SlotPage *prev, *next;
};
static_assert(sizeof(SlotPage) <= kSlotBytes, "the head fits its slot");

// The lock is held for a few instructions a slot (a mapping is made or
// dropped under it only when a page runs full or empty): a spin lock costs a
// connection's allocate and free far less than a mutex would.
struct SlotPages {
    pthread_spinlock_t lock;
    SlotPage *partial = nullptr; // pages with a free slot
    uint32_t mapped = 0;
    uint32_t empty = 0; // pages without a mutex in use: at most one is kept
    ProcessKey self{};
    // Forks this process's line has gone through: a slot a thread kept
    // before a fork belongs to the parent's pages in the child.
    uint64_t forks = 0;
};
SlotPages g_slots;
pthread_once_t g_slots_once = PTHREAD_ONCE_INIT;

ProcessKey this_process()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return {getpid(),
            static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec)};
}

void slots_lock()
{
    spinp_enter(&g_slots.lock);
}

void slots_unlock()
{
    pthread_spin_unlock(&g_slots.lock);
}

void slots_before_fork()
{
    slots_lock();
}

void slots_after_fork_parent()
{
    slots_unlock();
}

// The parent's pages stay mapped for the mutexes the child inherited, but
// they are no longer this process's to hand out.
void slots_after_fork_child()
{
    g_slots.partial = nullptr;
    g_slots.mapped = 0;
    g_slots.empty = 0;
    g_slots.self = this_process();
    __atomic_add_fetch(&g_slots.forks, 1, __ATOMIC_RELAXED);
    slots_unlock();
}

void slots_start()
{
    pthread_spin_init(&g_slots.lock, PTHREAD_PROCESS_PRIVATE);
    g_slots.self = this_process();
    pthread_atfork(slots_before_fork, slots_after_fork_parent, slots_after_fork_child);
}

void page_link(SlotPage *h)
{
    h->prev = nullptr;
    h->next = g_slots.partial;
    if (h->next != nullptr)
        h->next->prev = h;
    g_slots.partial = h;
}

void page_unlink(SlotPage *h)
{
    (h->prev != nullptr ? h->prev->next : g_slots.partial) = h->next;
    if (h->next != nullptr)
        h->next->prev = h->prev;
    h->prev = h->next = nullptr;
}

// A new page of free slots, linked; null with the mapping's failure in
// errbuf. The lock is held.
SlotPage *page_map(char *errbuf)
{
    void *p =
        mmap(nullptr, kSlotPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        write_sys_error(errbuf, "mmap", errno);
        return nullptr;
    }
    auto *h = static_cast<SlotPage *>(p);
    h->owner = g_slots.self;
    h->free = kAllSlotsFree;
    page_link(h);
    g_slots.mapped++;
    g_slots.empty++;
    return h;
}

pthread_mutex_t *page_take(char *errbuf)
{
    slots_lock();
    SlotPage *h = g_slots.partial;
    if (h == nullptr && (h = page_map(errbuf)) == nullptr) {
        slots_unlock();
        return nullptr;
    }
    if (h->free == kAllSlotsFree)
        g_slots.empty--;
    const int i = __builtin_ctzll(h->free);
    h->free &= h->free - 1;
    if (h->free == 0)
        page_unlink(h);
    slots_unlock();
    return reinterpret_cast<pthread_mutex_t *>(reinterpret_cast<uintptr_t>(h) + i * kSlotBytes);
}

SlotPage *page_of(pthread_mutex_t *mx)
{
    return reinterpret_cast<SlotPage *>(reinterpret_cast<uintptr_t>(mx) & ~(kSlotPageBytes - 1));
}

void page_give(pthread_mutex_t *mx)
{
    const auto at = reinterpret_cast<uintptr_t>(mx);
    SlotPage *h = page_of(mx);
    const uint64_t bit = uint64_t{1} << ((at & (kSlotPageBytes - 1)) / kSlotBytes);
    slots_lock();
    if (h->owner == g_slots.self) {
        if (h->free == 0)
            page_link(h);
        h->free |= bit;
        if (h->free == kAllSlotsFree) {
            if (g_slots.empty > 0) {
                page_unlink(h);
                munmap(h, kSlotPageBytes);
                g_slots.mapped--;
            } else {
                g_slots.empty++;
            }
        }
    }
    slots_unlock();
}

// Each thread keeps the last slot it gave back for the next mutex it makes:
// a record made and freed over and over then takes and gives its slot with
// no lock. The slot stays out of its page's free mask while kept, so no
// other thread can be handed it; it goes back to its page when the thread
// ends or asks for the page counts.
struct KeptSlot {
    pthread_mutex_t *slot = nullptr;
    uint64_t forks = 0; // the process's fork count when kept
    ~KeptSlot() { give_back(); }
    // The slot, or null; one kept before a fork is the parent's and is
    // dropped, as the parent still counts it in use.
    pthread_mutex_t *take()
    {
        pthread_mutex_t *mx = slot;
        slot = nullptr;
        return mx != nullptr && forks == __atomic_load_n(&g_slots.forks, __ATOMIC_RELAXED)
                   ? mx
                   : nullptr;
    }
    void give_back()
    {
        if (pthread_mutex_t *mx = take())
            page_give(mx);
    }
};
thread_local KeptSlot t_kept;

pthread_mutex_t *slot_take(char *errbuf)
{
    pthread_once(&g_slots_once, slots_start);
    if (pthread_mutex_t *mx = t_kept.take())
        return mx;
    return page_take(errbuf);
}

// A slot of the parent's pages freed in a child is never kept: the page
// path leaves it alone.
void slot_give(pthread_mutex_t *mx)
{
    pthread_once(&g_slots_once, slots_start);
    t_kept.give_back();
    if (page_of(mx)->owner == g_slots.self) {
        t_kept.slot = mx;
        t_kept.forks = __atomic_load_n(&g_slots.forks, __ATOMIC_RELAXED);
        return;
    }
    page_give(mx);
}

} // namespace

int32_t shared_slot_create(os_shared_mutex *sm, char *errbuf)
{
    char unused[OS_SHARED_MUTEX_ERR_SIZE];
    if (errbuf == nullptr)
        errbuf = unused;
    errbuf[0] = '\0';
    pthread_mutex_t *mx = slot_take(errbuf);
    return mx == nullptr ? 0 : adopt_shared(sm, mx, errbuf, slot_give);
}

int32_t shared_slot_free(os_shared_mutex *sm)
{
    return drop_shared(sm, slot_give);
}

SharedSlotPages shared_slot_pages()
{
    pthread_once(&g_slots_once, slots_start);
    t_kept.give_back();
    slots_lock();
    SharedSlotPages n{g_slots.mapped, g_slots.empty};
    slots_unlock();
    return n;
}

} // namespace wv::os

extern "C" {

/* ---- Reader-writer lock ------------------------------------------------------ */

void os_rwlock_fault(int32_t op, int32_t code)
{
    if (op < OS_RWLOCK_OP_CREATE || op > OS_RWLOCK_OP_X_UNLOCK)
        op = kRwlockUnknownOp;
    const RwlockFault &f = kRwlockFaults[op];
    elog_report_ex(ELOG_FATAL, f.logged, code);
    wv_sys_halt(f.reason, -1);
}

int32_t os_rwlock_create(os_rwlock *lock)
{
    OS_RWLOCK_CHECK(pthread_rwlock_init(&lock->lock, nullptr), OS_RWLOCK_OP_CREATE);
    return 0;
}

int32_t os_rwlock_free(os_rwlock *lock)
{
    OS_RWLOCK_CHECK(pthread_rwlock_destroy(&lock->lock), OS_RWLOCK_OP_FREE);
    return 0;
}

/* ---- Counting semaphore ------------------------------------------------------ */

int32_t os_semaphore_create(os_semaphore *sem)
{
    check(pthread_mutex_init(&sem->mutex, nullptr), "os_semaphore_create failure");
    check(init_monotonic_cond(&sem->cond, false), "os_semaphore_create failure");
    sem->count = 1;
    return 1;
}

int32_t os_semaphore_create2(os_semaphore *sem, int32_t count)
{
    check(pthread_mutex_init(&sem->mutex, nullptr), "os_semaphore_create2 failure");
    check(init_monotonic_cond(&sem->cond, false), "os_semaphore_create2 failure");
    sem->count = count;
    return 1;
}

int32_t os_semaphore_free(os_semaphore *sem)
{
    check(pthread_mutex_destroy(&sem->mutex), "os_semaphore_free failure");
    check(pthread_cond_destroy(&sem->cond), "os_semaphore_free failure");
    return 1;
}

int32_t os_semaphore_p(os_semaphore *sem)
{
    static const char kReason[] = "os_semaphore_p failure";
    sem_lock(sem, kReason);
    sem_wait_positive(sem, kReason);
    sem->count--;
    sem_unlock(sem, kReason);
    return 1;
}

int32_t os_semaphore_p_timeout(os_semaphore *sem, uint32_t ms)
{
    static const char kReason[] = "os_semaphore_p_timeout failure";
    const timespec deadline = wv::timespec_after(wv::mono_now(), ms);
    sem_lock(sem, kReason);
    while (sem->count <= 0) {
        int r = pthread_cond_timedwait(&sem->cond, &sem->mutex, &deadline);
        if (r == ETIMEDOUT)
            break;
        check(r, kReason);
    }
    // A count that turned positive as the time ran out is taken all the same.
    int32_t taken = 0;
    if (sem->count > 0) {
        sem->count--;
        taken = 1;
    }
    sem_unlock(sem, kReason);
    return taken;
}

int32_t os_semaphore_batch_p(os_semaphore *sem)
{
    static const char kReason[] = "os_semaphore_p failure";
    sem_lock(sem, kReason);
    sem_wait_positive(sem, kReason);
    int32_t taken = sem->count;
    sem->count = 0;
    sem_unlock(sem, kReason);
    return taken;
}

int32_t os_semaphore_v(os_semaphore *sem)
{
    static const char kReason[] = "os_semaphore_v failure";
    sem_lock(sem, kReason);
    sem->count++;
    check(pthread_cond_signal(&sem->cond), kReason);
    sem_unlock(sem, kReason);
    return 1;
}

int32_t os_semaphore_batch_v(os_semaphore *sem, uint32_t n)
{
    static const char kReason[] = "os_semaphore_v failure";
    if (n == 0)
        return 1;
    sem_lock(sem, kReason);
    sem->count = static_cast<int32_t>(static_cast<uint32_t>(sem->count) + n);
    for (uint32_t i = 0; i < n; i++)
        check(pthread_cond_signal(&sem->cond), kReason);
    sem_unlock(sem, kReason);
    return 1;
}

/* ---- Counted condition ------------------------------------------------------- */

void os_cond_create(os_cond *cond, int32_t count)
{
    check(pthread_cond_init(&cond->cond, nullptr), "os_cond_create failure");
    cond->count = count;
}

void os_cond_free(os_cond *cond)
{
    check(pthread_cond_destroy(&cond->cond), "os_cond_free failure");
}

void os_cond_set(os_cond *cond, os_mutex2 *locked)
{
    static const char kReason[] = "os_cond_set failure";
    cond->count++;
    locked->owner = -1;
    check(pthread_mutex_unlock(&locked->mutex), kReason);
    check(pthread_cond_signal(&cond->cond), kReason);
}

void os_cond_set_ex(os_cond *cond, os_mutex2 *locked, uint32_t n)
{
    static const char kReason[] = "os_cond_set_ex failure";
    cond->count = static_cast<int32_t>(static_cast<uint32_t>(cond->count) + n);
    locked->owner = -1;
    check(pthread_mutex_unlock(&locked->mutex), kReason);
    for (uint32_t i = 0; i < n; i++)
        check(pthread_cond_signal(&cond->cond), kReason);
}

} // extern "C"
