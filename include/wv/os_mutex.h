/*
 * Mutexes, reader-writer locks, counting semaphores and counted conditions of
 * the operating-system layer: thin records over the POSIX threads library.
 *
 * Failure rule: a failing library call on a lock, a semaphore or a condition
 * is a broken invariant of the process and halts it (wv_sys_halt, code -1)
 * with a fixed reason. A robust mutex whose owner died (EOWNERDEAD) is logged
 * as "os_mutex2_enter return EOWNERDEAD", made consistent and used: the
 * caller then holds it, with the protected data as the dead owner left it.
 * Only the creators of shared mutexes report a failure to their caller.
 *
 * Kinds of mutex:
 *   - os_mutex2: the process-local mutex of every module, entered with
 *     os_mutex2_enter and left with os_mutex2_exit (inline; the _ext forms
 *     are the same out of line);
 *   - robust process-shared os_mutex2: a record the caller places in memory
 *     shared between processes, made by os_mutex2_create_share or
 *     os_smutex_create and entered like any os_mutex2;
 *   - os_shared_mutex: a handle to a robust process-shared mutex in its own
 *     small anonymous shared mapping, shared with child processes forked after
 *     its creation (a connection's exchange mutex).
 *
 * Waits with a time-out take milliseconds on CLOCK_MONOTONIC.
 *
 * A C program including this header needs the POSIX.1-2008 declarations of
 * <pthread.h>: the compiler's default GNU mode, or _POSIX_C_SOURCE 200809L.
 */
#ifndef WV_OS_MUTEX_H
#define WV_OS_MUTEX_H

#include <errno.h>
#include <pthread.h>

/* Reader-writer locks are POSIX.1-2001 types, which the C library hides in strict ISO C modes
   unless a feature macro asks for them: stop here with the remedy rather
   than at the first type missing. */
#if defined(__GLIBC__) && (!defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200112L)
#error "wv/os_mutex.h needs POSIX: compile in a gnu mode or with -D_POSIX_C_SOURCE=200809L"
#endif

#include "os_atomic.h"
#include "wv_base.h"

#ifdef WV_OS_MUTEX_EMIT
#define WV_OS_MUTEX_FN WV_EXPORT
#else
#define WV_OS_MUTEX_FN WV_OS_INLINE
#endif

WV_BEGIN_DECLS

/* ---- Records --------------------------------------------------------------- */

typedef struct os_mutex2 {
    pthread_mutex_t mutex;
    uint16_t level; /* lock-order level: 0, never used for checking */
    int32_t owner;  /* -1 after every enter and before every exit */
} os_mutex2;

WV_STATIC_ASSERT(offsetof(os_mutex2, level) == 40, "os_mutex2.level");
WV_STATIC_ASSERT(offsetof(os_mutex2, owner) == 44, "os_mutex2.owner");
WV_STATIC_ASSERT(sizeof(os_mutex2) == 48, "os_mutex2 size");

/* Bytes of the shared mapping of an os_shared_mutex. */
#define OS_SHARED_MUTEX_MAP_SIZE 40
/* os_shared_mutex_create writes at most this many bytes into its text buffer,
   terminator included. */
#define OS_SHARED_MUTEX_ERR_SIZE 128

typedef struct os_shared_mutex {
    pthread_mutex_t *mutex; /* in the shared mapping */
    uint16_t level;         /* 0 */
} os_shared_mutex;

WV_STATIC_ASSERT(OS_SHARED_MUTEX_MAP_SIZE == sizeof(pthread_mutex_t), "shared mapping size");
WV_STATIC_ASSERT(offsetof(os_shared_mutex, level) == 8, "os_shared_mutex.level");
WV_STATIC_ASSERT(sizeof(os_shared_mutex) == 16, "os_shared_mutex size");

typedef struct os_rwlock {
    pthread_rwlock_t lock;
} os_rwlock;

WV_STATIC_ASSERT(sizeof(os_rwlock) == 56, "os_rwlock size");

typedef struct os_semaphore {
    pthread_mutex_t mutex;
    pthread_cond_t cond; /* on CLOCK_MONOTONIC */
    int32_t count;
} os_semaphore;

WV_STATIC_ASSERT(offsetof(os_semaphore, cond) == 40, "os_semaphore.cond");
WV_STATIC_ASSERT(offsetof(os_semaphore, count) == 88, "os_semaphore.count");
WV_STATIC_ASSERT(sizeof(os_semaphore) == 96, "os_semaphore size");

/* A condition whose guarding mutex belongs to the caller; count is the number
   of signals given and changes only while the caller holds that mutex. */
typedef struct os_cond {
    pthread_cond_t cond;
    int32_t count;
} os_cond;

WV_STATIC_ASSERT(offsetof(os_cond, count) == 48, "os_cond.count");
WV_STATIC_ASSERT(sizeof(os_cond) == 56, "os_cond size");

/* Live mutexes made by this layer; diagnostic only. */
WV_EXPORT extern int32_t global_n_mutexes;

/* ---- Process-local mutex ---------------------------------------------------- */

WV_EXPORT int32_t os_mutex2_create(os_mutex2 *m);
WV_EXPORT int32_t os_mutex2_free(os_mutex2 *m);
/* Records nothing: the level stays 0. */
WV_EXPORT void os_mutex2_set_level(os_mutex2 *m, uint16_t level, ...);

/* Enter and leave with the layer's failure rule. */
WV_EXPORT void os_mutex2_enter(os_mutex2 *m);
WV_EXPORT void os_mutex2_exit(os_mutex2 *m);
/* 1 when the mutex was taken (a dead owner's mutex is taken over), else 0.
   The owner word is not touched. */
WV_EXPORT int32_t os_mutex2_try_enter(os_mutex2 *m);
/* The same as os_mutex2_enter and os_mutex2_exit out of line; both return 1. */
WV_EXPORT int32_t os_mutex_enter_ext(os_mutex2 *m);
WV_EXPORT int32_t os_mutex_exit_ext(os_mutex2 *m);

/* Slow paths of the inline enter and exit: code is the threads library's
   result. EOWNERDEAD takes the mutex over and returns; anything else halts. */
WV_EXPORT void os_mutex2_enter_fault(os_mutex2 *m, int32_t code);
WV_EXPORT WV_NORETURN void os_mutex2_exit_fault(int32_t code);

/* Allocates a record from the system heap and creates it: 1, or 0 with *out
   null when no memory is left. */
WV_EXPORT int32_t os_mutex_create_ext(os_mutex2 **out);
/* Frees the mutex and its memory; null is ignored. */
WV_EXPORT void os_mutex_free_ext(os_mutex2 *m);

/*
 * Enter on behalf of a session, reporting the wait to the host: when the
 * try-lock fails, wait_class is not 0xFFFF, report is nonzero and hook slot
 * 23 is filled, a wait event is begun before blocking and ended (slot 24)
 * after. 1 when the try-lock took the mutex; otherwise slot 24's result when
 * a wait event was begun, else 0. The caller holds the mutex in every case.
 */
WV_EXPORT int32_t os_mutex_enter_sess_wevt(sess_ctx *sess, os_mutex2 *m, void *arg,
                                           uint16_t wait_class, int32_t report);

/* The layer's own interlock mutex: the first init creates it, the init that
   the last deinit balances frees it. init gives the new init count. */
WV_EXPORT int32_t os_mutex2_init(void);
WV_EXPORT void os_mutex2_deinit(void);

/* ---- Robust process-shared mutex in caller-provided shared memory ------------ */

/* 1, or 0 when the process-shared or robust attribute cannot be set (logged
   at INFO). Entered with os_mutex2_enter. */
WV_EXPORT int32_t os_mutex2_create_share(os_mutex2 *m);
WV_EXPORT int32_t os_smutex_create(os_mutex2 *m);
WV_EXPORT int32_t os_smutex_free(os_mutex2 *m);
/* Another process uses the mutex where it finds it: returns 1. */
WV_EXPORT int32_t os_smutex_open(os_mutex2 *m);

/* ---- Robust process-shared mutex in its own mapping -------------------------- */

/* 1, or 0 with the reason in errbuf (at least OS_SHARED_MUTEX_ERR_SIZE
   bytes; emptied first). */
WV_EXPORT int32_t os_shared_mutex_create(os_shared_mutex *sm, char *errbuf);
WV_EXPORT int32_t os_shared_mutex_free(os_shared_mutex *sm);
WV_EXPORT int32_t os_shared_mutex_try_enter(os_shared_mutex *sm);
WV_EXPORT void os_shared_mutex_enter(os_shared_mutex *sm);
WV_EXPORT void os_shared_mutex_exit(os_shared_mutex *sm);

/* ---- Reader-writer lock (results 0; failures halt) ---------------------------- */

WV_EXPORT int32_t os_rwlock_create(os_rwlock *lock);
WV_EXPORT int32_t os_rwlock_free(os_rwlock *lock);
WV_EXPORT int32_t os_rwlock_s_lock(os_rwlock *lock);
WV_EXPORT int32_t os_rwlock_s_unlock(os_rwlock *lock);
WV_EXPORT int32_t os_rwlock_x_lock(os_rwlock *lock);
WV_EXPORT int32_t os_rwlock_x_unlock(os_rwlock *lock);

/* Operations named by os_rwlock_fault. */
typedef enum os_rwlock_op {
    OS_RWLOCK_OP_CREATE = 0,
    OS_RWLOCK_OP_FREE = 1,
    OS_RWLOCK_OP_S_LOCK = 2,
    OS_RWLOCK_OP_S_UNLOCK = 3,
    OS_RWLOCK_OP_X_LOCK = 4,
    OS_RWLOCK_OP_X_UNLOCK = 5
} os_rwlock_op;

/* Logs the failed call with its code at FATAL and halts. */
WV_EXPORT WV_NORETURN void os_rwlock_fault(int32_t op, int32_t code);

/* ---- Counting semaphore (results 1 unless stated; failures halt) ---------- */

WV_EXPORT int32_t os_semaphore_create(os_semaphore *sem);
WV_EXPORT int32_t os_semaphore_create2(os_semaphore *sem, int32_t count);
WV_EXPORT int32_t os_semaphore_free(os_semaphore *sem);
/* Waits until the count is positive, then decrements it. */
WV_EXPORT int32_t os_semaphore_p(os_semaphore *sem);
/* The same with a deadline: 1 when decremented, 0 when the time ran out. */
WV_EXPORT int32_t os_semaphore_p_timeout(os_semaphore *sem, uint32_t ms);
/* Waits until the count is positive, then takes all of it: the count taken. */
WV_EXPORT int32_t os_semaphore_batch_p(os_semaphore *sem);
/* Increments the count and wakes one waiter. */
WV_EXPORT int32_t os_semaphore_v(os_semaphore *sem);
/* Adds n and wakes up to n waiters. */
WV_EXPORT int32_t os_semaphore_batch_v(os_semaphore *sem, uint32_t n);

/* ---- Counted condition (failures halt) ------------------------------------ */

WV_EXPORT void os_cond_create(os_cond *cond, int32_t count);
WV_EXPORT void os_cond_free(os_cond *cond);
/* With the caller's mutex held: add 1 to the count, release the mutex, then
   signal once. */
WV_EXPORT void os_cond_set(os_cond *cond, os_mutex2 *locked);
/* The same adding n and signalling n times. */
WV_EXPORT void os_cond_set_ex(os_cond *cond, os_mutex2 *locked, uint32_t n);

/* ---- Bodies of the hot paths ---------------------------------------------- */

WV_OS_MUTEX_FN void os_mutex2_enter(os_mutex2 *m)
{
    int r = pthread_mutex_lock(&m->mutex);
    if (__builtin_expect(r != 0, 0))
        os_mutex2_enter_fault(m, r);
    m->owner = -1;
}

WV_OS_MUTEX_FN void os_mutex2_exit(os_mutex2 *m)
{
    m->owner = -1;
    int r = pthread_mutex_unlock(&m->mutex);
    if (__builtin_expect(r != 0, 0))
        os_mutex2_exit_fault(r);
}

WV_OS_MUTEX_FN int32_t os_mutex2_try_enter(os_mutex2 *m)
{
    int r = pthread_mutex_trylock(&m->mutex);
    if (r == 0)
        return 1;
    if (r != EOWNERDEAD)
        return 0;
    /* The try-lock took a dead owner's mutex: make it usable again. */
    os_mutex2_enter_fault(m, r);
    return 1;
}

/* Halts as op when a reader-writer lock call fails. */
#define OS_RWLOCK_CHECK(call, op)                                                                  \
    do {                                                                                           \
        int os_rwlock_code_ = (call);                                                              \
        if (__builtin_expect(os_rwlock_code_ != 0, 0))                                             \
            os_rwlock_fault((op), os_rwlock_code_);                                                \
    } while (0)

WV_OS_MUTEX_FN int32_t os_rwlock_s_lock(os_rwlock *lock)
{
    OS_RWLOCK_CHECK(pthread_rwlock_rdlock(&lock->lock), OS_RWLOCK_OP_S_LOCK);
    return 0;
}

WV_OS_MUTEX_FN int32_t os_rwlock_s_unlock(os_rwlock *lock)
{
    OS_RWLOCK_CHECK(pthread_rwlock_unlock(&lock->lock), OS_RWLOCK_OP_S_UNLOCK);
    return 0;
}

WV_OS_MUTEX_FN int32_t os_rwlock_x_lock(os_rwlock *lock)
{
    OS_RWLOCK_CHECK(pthread_rwlock_wrlock(&lock->lock), OS_RWLOCK_OP_X_LOCK);
    return 0;
}

WV_OS_MUTEX_FN int32_t os_rwlock_x_unlock(os_rwlock *lock)
{
    OS_RWLOCK_CHECK(pthread_rwlock_unlock(&lock->lock), OS_RWLOCK_OP_X_UNLOCK);
    return 0;
}

WV_END_DECLS

#endif /* WV_OS_MUTEX_H */
