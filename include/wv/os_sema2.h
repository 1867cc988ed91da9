/*
 * Instance guard: a System V semaphore that every running instance raises by
 * one with the kernel's undo flag, so that its value is the number of live
 * holders and a holder that dies, however it dies, gives its share back.
 *
 * The same record is the inter-process lock of the shared-memory segments
 * (wvshm.h): there the semaphore is a binary lock, or (the "_ex" calls) a
 * robust process-shared mutex lives in a small POSIX shared-memory object.
 *
 * Semaphores and shared-memory objects are made with mode 0660: the owner and
 * the group may use them, other local users may not release a guard or take
 * a lock. Within a process one thread owns a record; nothing locks it.
 */
#ifndef WV_OS_SEMA2_H
#define WV_OS_SEMA2_H

#include <stddef.h>
#include <time.h>

#include "wv_base.h"

WV_BEGIN_DECLS

#define OS_SEMA2_NAME_SIZE 132
#define OS_SEMA2_SHM_NAME_SIZE 260
/* Bytes of the POSIX object of the mutex variant; the mutex is at its start. */
#define OS_SEMA2_SHM_SIZE 96
/* Bytes os_sema2_is_exist may write into its text buffer, NUL included. */
#define OS_SEMA2_TEXT_SIZE 256
/* Prefixes of the record's name. */
#define OS_SEMA2_GUARD_PREFIX "WV$INNER"

#define EC_SEMA_CREATE_FAILED (-135)
#define EC_SEMA_NO_SPACE (-7161)

typedef struct os_sema2 {
    char name[OS_SEMA2_NAME_SIZE]; /* "Global\<prefix><key>", diagnostics only */
    int32_t sem_id;                /* -1 when not obtained */
    uint32_t key;                  /* 0: no semaphore held */
    char shm_name[OS_SEMA2_SHM_NAME_SIZE];
    void *mutex; /* mapping of the mutex variant's object, or null */
} os_sema2;

WV_STATIC_ASSERT(offsetof(os_sema2, sem_id) == 132, "os_sema2.sem_id");
WV_STATIC_ASSERT(offsetof(os_sema2, key) == 136, "os_sema2.key");
WV_STATIC_ASSERT(offsetof(os_sema2, shm_name) == 140, "os_sema2.shm_name");
WV_STATIC_ASSERT(offsetof(os_sema2, mutex) == 400, "os_sema2.mutex");

/* The key of a name under an id (top four bits); the third argument is not
   used. */
WV_EXPORT uint32_t os_sema2_key_get(const char *name, uint32_t id, uint32_t ignored);
/* Writes "Global\<prefix><key>" into the record's name. */
WV_EXPORT void os_sema2_name_get(os_sema2 *rec, const char *prefix, uint32_t key);

/*
 * Takes the guard of a name and id: 1 when this process now holds it, else 0
 * with *code 0 (another instance holds it), EC_SEMA_CREATE_FAILED or
 * EC_SEMA_NO_SPACE. A record whose create gave 0 holds nothing (key 0), so
 * that freeing it cannot release another instance's guard.
 */
WV_EXPORT int32_t os_sema2_create(os_sema2 *rec, const char *name, uint32_t id, int32_t *code);
WV_EXPORT int32_t os_sema2_create_low(os_sema2 *rec, uint32_t key, int32_t *code, int32_t ignored);
/* 1 when an instance holds the guard (or the semaphore exists and access is
   denied), else 0; text (OS_SEMA2_TEXT_SIZE bytes) receives the reason. */
WV_EXPORT int32_t os_sema2_is_exist(const char *name, uint32_t id, uint32_t ignored, char *text);
/* Opens the existing semaphore of key: 1, or 0 with errno in *err. */
WV_EXPORT int32_t os_sema2_id_get(os_sema2 *rec, uint32_t key, int32_t *err);
/* P (waits, resumed after signals) and V with undo: 0 or the errno. */
WV_EXPORT int32_t os_sema2_p(os_sema2 *rec);
WV_EXPORT int32_t os_sema2_v(os_sema2 *rec);
/* Gives the guard up and removes the semaphore: 1 (also when nothing is held),
   0 on failure. */
WV_EXPORT int32_t os_sema2_free(os_sema2 *rec);
/* Time of the last semop on the set, -1 on failure. */
WV_EXPORT time_t os_sema2_otime_get(int32_t sem_id);

/*
 * Mutex variant over the POSIX object named by rec->shm_name. create makes
 * the object exclusively and initialises its robust process-shared mutex; an
 * object that exists already is opened and mapped as it is, never initialised
 * again (another process may hold its mutex). 1, or 0 with errno in *err.
 */
WV_EXPORT int32_t os_sema2_create_low_ex(os_sema2 *rec, int32_t *err);
WV_EXPORT int32_t os_sema2_id_get_ex(os_sema2 *rec, int32_t *err);
/* Destroys the mutex, unmaps and unlinks the object: 1. */
WV_EXPORT int32_t os_sema2_free_ex(os_sema2 *rec);
WV_EXPORT int32_t aq_shm_open(const char *name, int32_t flags, uint32_t mode);
WV_EXPORT int32_t aq_shm_unlink(const char *name);

WV_END_DECLS

#endif /* WV_OS_SEMA2_H */
