/*
 * Events of the operating-system layer: manual-reset flags that threads wait
 * on. An event stays set until it is reset, and setting it wakes every
 * waiter; a wait leaves the state alone, so every waiter passes a set event.
 *
 * os_event2 belongs to one process; os_sevent is the same record placed in
 * memory shared between processes, with a robust process-shared mutex: when
 * a process dies holding the event's lock, the next locker logs it, makes the
 * mutex consistent and finds the event cleared with a fresh condition.
 *
 * A wait returns only when the event is set, or was set while the caller
 * waited (a set followed at once by a reset still releases it); a spurious
 * wake-up of the condition is waited out. Waits take milliseconds on
 * CLOCK_MONOTONIC, so changes of the wall clock neither stretch nor shorten
 * them. A failing threads-library call halts the process (code -1).
 */
#ifndef WV_OS_EVENT_H
#define WV_OS_EVENT_H

#include <pthread.h>

#include "wv_base.h"

WV_BEGIN_DECLS

typedef struct os_event2 {
    int32_t state;   /* 0 not set, 1 set */
    uint32_t n_sets; /* times the event went from not set to set */
    pthread_mutex_t mutex;
    pthread_cond_t cond; /* on CLOCK_MONOTONIC */
} os_event2;

WV_STATIC_ASSERT(offsetof(os_event2, n_sets) == 4, "os_event2.n_sets");
WV_STATIC_ASSERT(offsetof(os_event2, mutex) == 8, "os_event2.mutex");
WV_STATIC_ASSERT(offsetof(os_event2, cond) == 48, "os_event2.cond");
WV_STATIC_ASSERT(sizeof(os_event2) == 96, "os_event2 size");

/* The shared event has the same layout. */
typedef os_event2 os_sevent;

/* ---- Event of one process (results 1 unless stated) ----------------------- */

WV_EXPORT int32_t os_event2_create(os_event2 *ev);
/* Robust process-shared mutex and process-shared condition. */
WV_EXPORT int32_t os_event2_create_share(os_event2 *ev);
WV_EXPORT int32_t os_event2_free(os_event2 *ev);
WV_EXPORT int32_t os_event2_set(os_event2 *ev);
WV_EXPORT int32_t os_event2_reset(os_event2 *ev);
/* Returns 0 once the event is set. */
WV_EXPORT int32_t os_event2_wait(os_event2 *ev);
/* 1 when the event is or was set, 0 when the time ran out. */
WV_EXPORT int32_t os_event2_wait_timeout(os_event2 *ev, uint32_t ms);
/* Does nothing; 1. */
WV_EXPORT int32_t os_event2_multiple_wait(void);

/* ---- Event in memory shared between processes ------------------------------ */

WV_EXPORT int32_t os_sevent_create(os_sevent *ev);
/* Clears the state and puts a new process-shared condition in place (the
   mutex is kept): 0, or -1 when the process-shared attribute cannot be set. */
WV_EXPORT int32_t os_sevent_init(os_sevent *ev);
/* Another process uses the event where it finds it: does nothing. */
WV_EXPORT void os_sevent_open(os_sevent *ev);
WV_EXPORT int32_t os_sevent_free(os_sevent *ev);
/* Sets and wakes every waiter. */
WV_EXPORT int32_t os_sevent_set(os_sevent *ev);
/* Sets and wakes one waiter. */
WV_EXPORT int32_t os_sevent_set_ex(os_sevent *ev);
WV_EXPORT int32_t os_sevent_reset(os_sevent *ev);
/* Returns 0 once the event is set. */
WV_EXPORT int32_t os_sevent_wait(os_sevent *ev);
/* 1 when the event is or was set, 0 when the time ran out. */
WV_EXPORT int32_t os_sevent_wait_timeout(os_sevent *ev, int32_t ignored, uint32_t ms);
/*
 * Last resort for waiters whose peer died: wakes every waiter without taking
 * the mutex, then marks the event set. A failing wake-up is logged and leaves
 * the state as it was.
 */
WV_EXPORT void os_sevent_force_broadcast(os_sevent *ev);

WV_END_DECLS

#endif /* WV_OS_EVENT_H */
