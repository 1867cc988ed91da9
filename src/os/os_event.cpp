// Events: a state word, a mutex and a CLOCK_MONOTONIC condition. The state
// and the set count are read and written under the mutex; they go through
// relaxed atomic accesses only because the forced broadcast writes them
// without it.
#include "base/clock.h"
#include "wv/os_event.h"

#include <errno.h>

#include "os/os_sync_internal.h"
#include "wv/elog.h"

using wv::os::init_monotonic_cond;

namespace
{

// What an operation logs when it finds a dead owner's mutex, and why it
// halts when the lock fails otherwise.
struct OpTexts {
    const char *owner_dead;
    const char *consistent_failed;
    const char *lock_failed;
};

constexpr OpTexts kWait = {"os_event2_wait return EOWNERDEAD",
                           "os_event2_wait->pthread_mutex_consistent_np return %d",
                           "os_event2_wait failure"};
constexpr OpTexts kSharedWaitTimeout = {kWait.owner_dead, kWait.consistent_failed,
                                        "os_event2_wait_timeout failure"};
constexpr OpTexts kReset = {"os_sevent_reset return EOWNERDEAD",
                            "os_sevent_reset->pthread_mutex_consistent_np return %d",
                            "os_event2_reset failure"};
constexpr OpTexts kSet = {"os_sevent_set return EOWNERDEAD",
                          "os_sevent_set->pthread_mutex_consistent_np return %d",
                          "os_event2_set failure"};
constexpr OpTexts kSetOne = {"os_sevent_set_ex return EOWNERDEAD",
                             "os_sevent_set_ex->pthread_mutex_consistent_np return %d",
                             "os_event2_set failure"};

constexpr char kWaitFailed[] = "os_event2_wait failure";

inline int32_t load_state(const os_event2 *ev)
{
    return __atomic_load_n(&ev->state, __ATOMIC_RELAXED);
}

inline void store_state(os_event2 *ev, int32_t v)
{
    __atomic_store_n(&ev->state, v, __ATOMIC_RELAXED);
}

inline uint32_t load_sets(const os_event2 *ev)
{
    return __atomic_load_n(&ev->n_sets, __ATOMIC_RELAXED);
}

inline void check(int code, const char *reason)
{
    if (__builtin_expect(code != 0, 0))
        wv_sys_halt(reason, -1);
}

// The caller holds the mutex of a process that died holding it: the state
// and the condition may be half-changed, so the event starts afresh, cleared.
void recover_from_dead_owner(os_event2 *ev, const OpTexts &t)
{
    elog_report_ex(ELOG_INFO, "%s", t.owner_dead);
    int r = pthread_mutex_consistent(&ev->mutex);
    if (r != 0)
        elog_report_ex(ELOG_INFO, t.consistent_failed, r);
    os_sevent_init(ev);
}

inline void lock_event(os_event2 *ev, const OpTexts &t)
{
    int r = pthread_mutex_lock(&ev->mutex);
    if (__builtin_expect(r == 0, 1))
        return;
    if (r != EOWNERDEAD)
        wv_sys_halt(t.lock_failed, -1);
    recover_from_dead_owner(ev, t);
}

int32_t set_event(os_event2 *ev, const OpTexts &t, bool wake_all)
{
    lock_event(ev, t);
    if (load_state(ev) != 1) {
        store_state(ev, 1);
        __atomic_store_n(&ev->n_sets, load_sets(ev) + 1, __ATOMIC_RELAXED);
        check(wake_all ? pthread_cond_broadcast(&ev->cond) : pthread_cond_signal(&ev->cond),
              t.lock_failed);
    }
    check(pthread_mutex_unlock(&ev->mutex), t.lock_failed);
    return 1;
}

int32_t reset_event(os_event2 *ev)
{
    lock_event(ev, kReset);
    store_state(ev, 0);
    check(pthread_mutex_unlock(&ev->mutex), kReset.lock_failed);
    return 1;
}

// True when the event is set or has been set since the wait began with
// n_sets at sets_seen: a set undone at once by a reset still counts.
inline bool was_set(const os_event2 *ev, uint32_t sets_seen)
{
    return load_state(ev) == 1 || load_sets(ev) != sets_seen;
}

int32_t wait_event(os_event2 *ev)
{
    lock_event(ev, kWait);
    if (load_state(ev) == 1) {
        check(pthread_mutex_unlock(&ev->mutex), "pthread_mutex_unlock failure");
        return 0;
    }
    const uint32_t sets_seen = load_sets(ev);
    do {
        int r = pthread_cond_wait(&ev->cond, &ev->mutex);
        if (r == EOWNERDEAD)
            recover_from_dead_owner(ev, kWait);
        else
            check(r, kWaitFailed);
    } while (!was_set(ev, sets_seen));
    check(pthread_mutex_unlock(&ev->mutex), kWaitFailed);
    return 0;
}

int32_t wait_event_timeout(os_event2 *ev, uint32_t ms, const OpTexts &t)
{
    lock_event(ev, t);
    int32_t result = 1;
    if (load_state(ev) != 1) {
        const timespec deadline = wv::timespec_after(wv::mono_now(), ms);
        const uint32_t sets_seen = load_sets(ev);
        for (;;) {
            int r = pthread_cond_timedwait(&ev->cond, &ev->mutex, &deadline);
            if (r == EOWNERDEAD) {
                recover_from_dead_owner(ev, t);
                r = 0;
            }
            // A set that came as the time ran out still counts.
            if (was_set(ev, sets_seen))
                break;
            if (r == ETIMEDOUT) {
                result = 0;
                break;
            }
            check(r, kWaitFailed);
        }
    }
    check(pthread_mutex_unlock(&ev->mutex), kWaitFailed);
    return result;
}

int32_t destroy_event(os_event2 *ev)
{
    static const char kReason[] = "os_event2_free failure";
    check(pthread_mutex_destroy(&ev->mutex), kReason);
    check(pthread_cond_destroy(&ev->cond), kReason);
    return 1;
}

} // namespace

extern "C" {

/* ---- Event of one process ---------------------------------------------------- */

int32_t os_event2_create(os_event2 *ev)
{
    static const char kReason[] = "os_event2_create failure";
    ev->state = 0;
    ev->n_sets = 0;
    check(pthread_mutex_init(&ev->mutex, nullptr), kReason);
    check(init_monotonic_cond(&ev->cond, false), kReason);
    return 1;
}

int32_t os_event2_create_share(os_event2 *ev)
{
    static const char kReason[] = "os_event2_create_share failure";
    ev->state = 0;
    ev->n_sets = 0;
    wv::os::SharedAttr which;
    check(wv::os::init_robust_shared(&ev->mutex, &which), kReason);
    check(init_monotonic_cond(&ev->cond, true), kReason);
    return 1;
}

int32_t os_event2_free(os_event2 *ev)
{
    return destroy_event(ev);
}

int32_t os_event2_set(os_event2 *ev)
{
    return set_event(ev, kSet, true);
}

int32_t os_event2_reset(os_event2 *ev)
{
    return reset_event(ev);
}

int32_t os_event2_wait(os_event2 *ev)
{
    return wait_event(ev);
}

int32_t os_event2_wait_timeout(os_event2 *ev, uint32_t ms)
{
    return wait_event_timeout(ev, ms, kWait);
}

int32_t os_event2_multiple_wait(void)
{
    return 1;
}

/* ---- Event in memory shared between processes ------------------------------ */

int32_t os_sevent_create(os_sevent *ev)
{
    return os_event2_create_share(ev);
}

int32_t os_sevent_init(os_sevent *ev)
{
    store_state(ev, 0);
    bool pshared_failed;
    int r = init_monotonic_cond(&ev->cond, true, &pshared_failed);
    if (pshared_failed)
        return -1;
    check(r, "os_event2_create_share failure");
    return 0;
}

void os_sevent_open(os_sevent *) {}

int32_t os_sevent_free(os_sevent *ev)
{
    return destroy_event(ev);
}

int32_t os_sevent_set(os_sevent *ev)
{
    return set_event(ev, kSet, true);
}

int32_t os_sevent_set_ex(os_sevent *ev)
{
    return set_event(ev, kSetOne, false);
}

int32_t os_sevent_reset(os_sevent *ev)
{
    return reset_event(ev);
}

int32_t os_sevent_wait(os_sevent *ev)
{
    return wait_event(ev);
}

int32_t os_sevent_wait_timeout(os_sevent *ev, int32_t, uint32_t ms)
{
    return wait_event_timeout(ev, ms, kSharedWaitTimeout);
}

void os_sevent_force_broadcast(os_sevent *ev)
{
    // Counted first, so that a waiter woken here sees a set even before the
    // state is stored.
    __atomic_add_fetch(&ev->n_sets, 1, __ATOMIC_RELAXED);
    int r = pthread_cond_broadcast(&ev->cond);
    if (r != 0) {
        elog_report_ex(ELOG_INFO, "os_sevent_force_broadcast->pthread_cond_broadcast return %d", r);
        return;
    }
    store_state(ev, 1);
}

} // extern "C"
