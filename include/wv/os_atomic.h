/*
 * Atomic counters, flag words and spin locks of the operating-system layer.
 *
 * Every counter operation is one sequentially consistent locked instruction
 * (or a compare-and-swap loop) on a word in the caller's memory, aligned to
 * its size; they work on memory shared between processes as well. Nothing
 * here allocates or blocks.
 *
 * The bodies are in this header so that a call compiles to the instruction
 * itself; the library also exports each function under the same name for
 * callers that take its address or are built without inlining.
 *
 * Two try-lock protocols live on a 32-bit word:
 *   - mutual exclusion: 0 free, 1 held, a value above 1 only while
 *     competitors back off;
 *   - shared/exclusive: bit 31 set when held exclusively, bits 0-30 the number
 *     of shared holders; 0 free.
 * They never wait and give no fairness; the failure counters they take are
 * the caller's own and are incremented without synchronisation.
 *
 * A C program including this header needs the POSIX.1-2008 declarations of
 * <pthread.h>: the compiler's default GNU mode, or _POSIX_C_SOURCE 200809L.
 */
#ifndef WV_OS_ATOMIC_H
#define WV_OS_ATOMIC_H

#include <pthread.h>

/* Spin locks are POSIX.1-2001 types, which the C library hides in strict ISO C modes
   unless a feature macro asks for them: stop here with the remedy rather
   than at the first type missing. */
#if defined(__GLIBC__) && (!defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200112L)
#error "wv/os_atomic.h needs POSIX: compile in a gnu mode or with -D_POSIX_C_SOURCE=200809L"
#endif

#include "wv_base.h"

/*
 * WV_OS_INLINE marks a function whose body is in a header: callers inline it,
 * and exactly one library source, which defines the header's *_EMIT switch,
 * turns the bodies into the exported definitions.
 */
#ifndef WV_OS_INLINE
#define WV_OS_INLINE extern __inline__ __attribute__((__gnu_inline__, __always_inline__))
#endif

#ifdef WV_OS_ATOMIC_EMIT
#define WV_OS_ATOMIC_FN WV_EXPORT
#else
#define WV_OS_ATOMIC_FN WV_OS_INLINE
#endif

#define WV_OS_SEQ __ATOMIC_SEQ_CST

/* Exclusive bit of a shared/exclusive word. */
#define OS_INTERLOCK_X_BIT 0x80000000u

WV_BEGIN_DECLS

/* ---- 32-bit counters and flag words ------------------------------------ */

WV_EXPORT int32_t os_interlock_inc(int32_t *word);
WV_EXPORT int32_t os_interlock_inc_atomic(int32_t *word);
WV_EXPORT int32_t os_interlock_dec(int32_t *word);
WV_EXPORT int32_t os_interlock_add(int32_t *word, int32_t n);
WV_EXPORT int32_t os_interlock_add_atomic(int32_t *word, int32_t n);
/* The OR and AND forms give the new value; the _org forms the old one. */
WV_EXPORT int32_t os_interlock_or(int32_t *word, uint32_t bits);
WV_EXPORT int32_t os_interlock_or_org(int32_t *word, uint32_t bits);
WV_EXPORT int32_t os_interlock_and(int32_t *word, uint32_t mask);
WV_EXPORT int32_t os_interlock_and_org(int32_t *word, uint32_t mask);
/* A read is an atomic add of 0, so that it is a full barrier. */
WV_EXPORT int32_t os_interlock_read(int32_t *word);
/* Exchange: write gives the old value, set gives nothing. */
WV_EXPORT int32_t os_interlock_write(int32_t *word, int32_t value);
WV_EXPORT void os_interlock_set(int32_t *word, int32_t value);
/* Store new_value when the word equals expected; the old value. */
WV_EXPORT int32_t os_interlock_compare_and_swap(int32_t *word, int32_t expected, int32_t new_value);
/* The same; 1 when stored, else 0. */
WV_EXPORT int32_t os_interlock_bool_compare_and_swap(int32_t *word, int32_t expected,
                                                     int32_t new_value);

/* ---- 64-bit counters ----------------------------------------------------- */

WV_EXPORT int64_t os_interlock_inc64(int64_t *word);
/* n may be a negated size. */
WV_EXPORT int64_t os_interlock_add64(int64_t *word, int64_t n);
WV_EXPORT int64_t os_interlock_read64(int64_t *word);
WV_EXPORT int64_t os_interlock_write64(int64_t *word, int64_t value);
/* Exchange of a pointer; the old pointer. */
WV_EXPORT void *os_interlock_pointer_write(void **slot, void *pointer);
WV_EXPORT int64_t os_interlock_compare_and_swap64(int64_t *word, int64_t expected,
                                                  int64_t new_value);
WV_EXPORT int32_t os_interlock_bool_compare_and_swap64(int64_t *word, int64_t expected,
                                                       int64_t new_value);

/* ---- Try-locks on a word (1 taken, 0 not; none waits) --------------------- */

/* One try; a failure adds 1 to *n_fail when n_fail is not null. */
WV_EXPORT int32_t os_interlock_lock(int32_t *word, uint32_t *n_fail, int32_t ignored);
WV_EXPORT int32_t os_interlock_lock_no_wait(int32_t *word, int32_t ignored);
/* Up to attempts tries back to back; the first try is always made. */
WV_EXPORT int32_t os_interlock_lock_times(int32_t *word, uint32_t attempts, int32_t ignored);
/* Atomic decrement; the new value. */
WV_EXPORT int32_t os_interlock_release(int32_t *word);
WV_EXPORT int32_t os_interlock_s_lock(int32_t *word, uint32_t *n_fail);
WV_EXPORT int32_t os_interlock_s_unlock(int32_t *word);
WV_EXPORT int32_t os_interlock_x_lock_no_wait(int32_t *word);
/* Clears the exclusive bit; the new value. */
WV_EXPORT int32_t os_interlock_x_unlock(int32_t *word);

/*
 * Takes a threads-library spin lock: try-locks back to back up to spin_count
 * of global_os_var, then yields the processor once and starts a new round.
 * Released with pthread_spin_unlock. Returns 0; a try-lock failing other than
 * with EBUSY halts the process.
 */
WV_EXPORT int32_t spinp_enter(pthread_spinlock_t *lock);

/* ---- Bodies --------------------------------------------------------------- */

WV_OS_ATOMIC_FN int32_t os_interlock_inc(int32_t *word)
{
    return __atomic_add_fetch(word, 1, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_inc_atomic(int32_t *word)
{
    return __atomic_add_fetch(word, 1, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_dec(int32_t *word)
{
    return __atomic_sub_fetch(word, 1, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_add(int32_t *word, int32_t n)
{
    return __atomic_add_fetch(word, n, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_add_atomic(int32_t *word, int32_t n)
{
    return __atomic_add_fetch(word, n, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_or(int32_t *word, uint32_t bits)
{
    return __atomic_or_fetch(word, (int32_t)bits, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_or_org(int32_t *word, uint32_t bits)
{
    return __atomic_fetch_or(word, (int32_t)bits, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_and(int32_t *word, uint32_t mask)
{
    return __atomic_and_fetch(word, (int32_t)mask, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_and_org(int32_t *word, uint32_t mask)
{
    return __atomic_fetch_and(word, (int32_t)mask, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_read(int32_t *word)
{
    return __atomic_fetch_add(word, 0, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_write(int32_t *word, int32_t value)
{
    return __atomic_exchange_n(word, value, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN void os_interlock_set(int32_t *word, int32_t value)
{
    (void)__atomic_exchange_n(word, value, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_compare_and_swap(int32_t *word, int32_t expected,
                                                      int32_t new_value)
{
    __atomic_compare_exchange_n(word, &expected, new_value, 0, WV_OS_SEQ, WV_OS_SEQ);
    return expected;
}

WV_OS_ATOMIC_FN int32_t os_interlock_bool_compare_and_swap(int32_t *word, int32_t expected,
                                                           int32_t new_value)
{
    return __atomic_compare_exchange_n(word, &expected, new_value, 0, WV_OS_SEQ, WV_OS_SEQ) ? 1 : 0;
}

WV_OS_ATOMIC_FN int64_t os_interlock_inc64(int64_t *word)
{
    return __atomic_add_fetch(word, 1, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int64_t os_interlock_add64(int64_t *word, int64_t n)
{
    return __atomic_add_fetch(word, n, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int64_t os_interlock_read64(int64_t *word)
{
    return __atomic_fetch_add(word, 0, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int64_t os_interlock_write64(int64_t *word, int64_t value)
{
    return __atomic_exchange_n(word, value, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN void *os_interlock_pointer_write(void **slot, void *pointer)
{
    return __atomic_exchange_n(slot, pointer, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int64_t os_interlock_compare_and_swap64(int64_t *word, int64_t expected,
                                                        int64_t new_value)
{
    __atomic_compare_exchange_n(word, &expected, new_value, 0, WV_OS_SEQ, WV_OS_SEQ);
    return expected;
}

WV_OS_ATOMIC_FN int32_t os_interlock_bool_compare_and_swap64(int64_t *word, int64_t expected,
                                                             int64_t new_value)
{
    return __atomic_compare_exchange_n(word, &expected, new_value, 0, WV_OS_SEQ, WV_OS_SEQ) ? 1 : 0;
}

WV_OS_ATOMIC_FN int32_t os_interlock_lock(int32_t *word, uint32_t *n_fail, int32_t ignored)
{
    (void)ignored;
    if (__atomic_add_fetch(word, 1, WV_OS_SEQ) == 1)
        return 1;
    __atomic_sub_fetch(word, 1, WV_OS_SEQ);
    if (n_fail != NULL)
        (*n_fail)++;
    return 0;
}

WV_OS_ATOMIC_FN int32_t os_interlock_lock_no_wait(int32_t *word, int32_t ignored)
{
    return os_interlock_lock(word, NULL, ignored);
}

WV_OS_ATOMIC_FN int32_t os_interlock_lock_times(int32_t *word, uint32_t attempts, int32_t ignored)
{
    /* An attempt count of 0 is taken as 1: the first try comes before the
       count is looked at. */
    uint32_t tries = 0;
    for (;;) {
        if (os_interlock_lock_no_wait(word, ignored))
            return 1;
        if (++tries >= attempts)
            return 0;
    }
}

WV_OS_ATOMIC_FN int32_t os_interlock_release(int32_t *word)
{
    return __atomic_sub_fetch(word, 1, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_s_lock(int32_t *word, uint32_t *n_fail)
{
    if (__atomic_add_fetch(word, 1, WV_OS_SEQ) >= 0)
        return 1;
    /* A writer holds the word (bit 31 set): take the increment back. */
    __atomic_sub_fetch(word, 1, WV_OS_SEQ);
    if (n_fail != NULL)
        (*n_fail)++;
    return 0;
}

WV_OS_ATOMIC_FN int32_t os_interlock_s_unlock(int32_t *word)
{
    return __atomic_sub_fetch(word, 1, WV_OS_SEQ);
}

WV_OS_ATOMIC_FN int32_t os_interlock_x_lock_no_wait(int32_t *word)
{
    int32_t old = __atomic_fetch_or(word, (int32_t)OS_INTERLOCK_X_BIT, WV_OS_SEQ);
    if (old == 0)
        return 1;
    /* Shared holders and no writer: the bit was ours to set, so clear it.
       Another writer's bit is left alone. */
    if (old > 0)
        __atomic_fetch_and(word, (int32_t)~OS_INTERLOCK_X_BIT, WV_OS_SEQ);
    return 0;
}

WV_OS_ATOMIC_FN int32_t os_interlock_x_unlock(int32_t *word)
{
    return __atomic_and_fetch(word, (int32_t)~OS_INTERLOCK_X_BIT, WV_OS_SEQ);
}

WV_END_DECLS

#endif /* WV_OS_ATOMIC_H */
