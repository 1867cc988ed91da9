/*
 * Threads and thread information of the operating-system layer.
 *
 * Every thread of the system starts through the os_thread_create family: the
 * family picks the stack size and the CPU binding from the thread's name (or
 * kind), retries while the system is short of threads, and either halts or
 * reports when a thread cannot be made. Beside creation: sleeping, joining,
 * identity and affinity calls, thread-local keys, the per-thread information
 * record thrd_info, and the wrappers through which threads follow a host
 * program's registration, suspend and running-state protocol (slots of
 * global_os_hook; an empty slot gives the default noted at each wrapper).
 */
#ifndef WV_OS_THREAD_H
#define WV_OS_THREAD_H

#include <signal.h>

/* Signal sets are POSIX types, which the C library hides in strict ISO C modes
   unless a feature macro asks for them: stop here with the remedy rather
   than at the first type missing. */
#if defined(__GLIBC__) && !defined(_POSIX_C_SOURCE)
#error "wv/os_thread.h needs POSIX: compile in a gnu mode or with -D_POSIX_C_SOURCE=200809L"
#endif

#include "wv_base.h"
#include "sess_ctx.h"

WV_BEGIN_DECLS

/* The threads-library id of a created thread; OS_THREAD_ID_INVALID on failure. */
typedef uint64_t os_thread_id;
#define OS_THREAD_ID_INVALID ((os_thread_id)-1)

typedef void *(*os_thread_start_t)(void *arg);

/* Thread kinds, chosen from the name by os_thread_create and its kin. */
#define OS_THRD_KIND_WORKER 'W' /* stack of worker_stack_kb KB */
#define OS_THRD_KIND_IO 'I'     /* 1 MB stack */
#define OS_THRD_KIND_OTHER 'X'  /* 1 MB stack */

/* No CPU requested (or none given by host slot 26). */
#define OS_THREAD_NO_CPU 0xFFFF

/* Tries of a thread creation while the system reports EAGAIN, 10 ms apart. */
#define OS_THREAD_CREATE_TRIES 51

/* The layer reads and writes the thread fields of the session context. */

/* The start of a host's thread record; the kind is stored here when no host registers. */
typedef struct os_thrd_rec_t {
    char kind;
} os_thrd_rec_t;

/* thrd_set_sessid with no session. */
#define OS_SESS_NONE ((sess_ctx *)-1)

/*
 * Per-thread information record (720 bytes). The thread's host code owns it;
 * thrd_info_init zeroes and fills it; the host area belongs to the host.
 */
typedef struct thrd_info {
    int32_t thread_id; /* kernel thread id */
    int32_t reserved0;
    int64_t sess_id; /* -1: none */
    int32_t word1;
    int32_t word2;
    int32_t word3;
    char state; /* 'N' after init */
    uint8_t reserved1;
    int16_t tz_offset;
    void *pha; /* host pointer of thrd_get_pha / thrd_set_pha */
    void *owner;
    uint8_t host[672];
} thrd_info;

WV_STATIC_ASSERT(sizeof(thrd_info) == 720, "thrd_info size");
WV_STATIC_ASSERT(offsetof(thrd_info, sess_id) == 8, "thrd_info.sess_id");
WV_STATIC_ASSERT(offsetof(thrd_info, state) == 28, "thrd_info.state");
WV_STATIC_ASSERT(offsetof(thrd_info, tz_offset) == 30, "thrd_info.tz_offset");
WV_STATIC_ASSERT(offsetof(thrd_info, pha) == 32, "thrd_info.pha");
WV_STATIC_ASSERT(offsetof(thrd_info, owner) == 40, "thrd_info.owner");

/* ---- Creation ------------------------------------------------------------
 * id_out (may be null) receives the low 32 bits of the id. The halting forms
 * end the process through wv_sys_halt when the thread cannot be made.
 */

/* Detached; halts on failure. */
WV_EXPORT os_thread_id os_thread_create(os_thread_start_t start, void *arg, uint32_t *id_out,
                                        const char *name);
/* Detached; logs "Fail to create thread %s errno:%d" at ERROR and gives -1. */
WV_EXPORT os_thread_id os_thread_create_2(os_thread_start_t start, void *arg, uint32_t *id_out,
                                          const char *name);
/* Detached, on the CPU that host slot 26 chooses (hook_name, value, start, arg). */
WV_EXPORT os_thread_id os_thread_create_with_cpu_bind(sess_ctx *sess, const char *hook_name,
                                                      int32_t value, os_thread_start_t start,
                                                      void *arg, uint32_t *id_out, const char *name,
                                                      int32_t halt);
/* Joinable; logs at FATAL and gives -1. */
WV_EXPORT os_thread_id os_thread_create_2_ex(os_thread_start_t start, void *arg, uint32_t *id_out,
                                             const char *name);
WV_EXPORT os_thread_id os_thread_create_low(os_thread_start_t start, void *arg, uint32_t *id_out,
                                            const char *name, int32_t halt, uint16_t cpu);
WV_EXPORT os_thread_id os_thread_create_low_ex(os_thread_start_t start, void *arg, uint32_t *id_out,
                                               const char *name, int32_t halt);
/* The kind given directly; err_out (may be null) receives the failing code, or 0. */
WV_EXPORT os_thread_id os_thread_create_low2(os_thread_start_t start, void *arg, uint32_t *id_out,
                                             char kind, int32_t halt, uint16_t cpu,
                                             int32_t *err_out);
WV_EXPORT os_thread_id os_thread_create_low2_ex(os_thread_start_t start, void *arg,
                                                uint32_t *id_out, char kind, int32_t halt,
                                                int32_t *err_out);

/* ---- Sleeping, joining, identity ----------------------------------------- */

/* 0 yields; an interrupted sleep is logged at ERROR and not resumed. */
WV_EXPORT void os_thread_sleep(uint32_t ms);
WV_EXPORT void os_thread_sleep_low(uint32_t ms);
/* 0 yields and gives 0; otherwise the result of nanosleep. */
WV_EXPORT int32_t os_thread_sleep_us(uint64_t us);
WV_EXPORT int32_t os_thread_join(os_thread_id thread, void *ignored);
/* 0 only when the threads library reports ESRCH. */
WV_EXPORT int32_t os_thread_is_alive(os_thread_id thread);
WV_EXPORT int32_t os_thread_self_id(void);
WV_EXPORT int32_t os_thread_sigmask(int32_t how, const sigset_t *set, sigset_t *old);
WV_EXPORT int32_t os_thread_set_priority(os_thread_id thread, int32_t priority);
WV_EXPORT void os_thread_end(void);
/* OS_THREAD_NO_CPU does nothing (0); CPUs above 1023 give EINVAL. */
WV_EXPORT int32_t os_thread_set_affinity(uint16_t cpu);
/* The CPU the caller is bound to; -1 when not bound to one or unreadable. */
WV_EXPORT int32_t os_thread_getaffinity(void);

/* ---- Thread-local keys (no destructor) ----------------------------------- */

/* 0, or EC_TLS_ALLOC_FAIL / EC_TLS_FREE_FAIL / EC_TLS_SET_VALUE_FAIL. */
WV_EXPORT int32_t os_tls_alloc_key(uint32_t *key);
WV_EXPORT int32_t os_tls_free_key(uint32_t key);
WV_EXPORT int32_t os_tls_set_value(uint32_t key, const void *value);
WV_EXPORT void *os_tls_get_value(uint32_t key);

/* ---- Thread information ---------------------------------------------------
 * The record of the calling thread is kept under the thread-local key
 * worker_index of global_os_var, and only while thrd_info_on is set.
 */

WV_EXPORT void thrd_enable(void);
WV_EXPORT void thrd_disable(void);
WV_EXPORT void thrd_info_init(void *owner, thrd_info *info);
WV_EXPORT void thrd_info_reset(void);
WV_EXPORT thrd_info *thrd_info_lookup(void);
/* sess: a session context, or OS_SESS_NONE / null for none. */
WV_EXPORT void thrd_set_sessid(sess_ctx *sess);
WV_EXPORT void thrd_reset_sessid(void);
WV_EXPORT int64_t thrd_get_sessid(void);
WV_EXPORT void thrd_set_local_time_zone(int16_t offset);
WV_EXPORT void *thrd_get_pha(void);
WV_EXPORT void thrd_set_pha(void *pha);

/* ---- Host protocol -------------------------------------------------------- */

/*
 * Names the calling thread and registers it through slot 5, then hands
 * (handle, extra) to slot 11 unless extra is -1. Without slot 5 the kind is
 * kept in the thread record (os_thrd_rec_t) and the record in the session
 * context; the result is then null.
 */
WV_EXPORT void *os_thread_vtab_reg_ex(sess_ctx *sess, void *thrd, char kind, const char *name,
                                      const void *arg, int64_t extra, const char *file,
                                      int32_t line);
WV_EXPORT void os_thread_exit_ex(sess_ctx *sess);
WV_EXPORT void os_thread_info_remove(sess_ctx *sess);
/* Slot 18; empty: the kind kept at registration (0 when none). */
WV_EXPORT char os_thread_thrd_type_get(sess_ctx *sess);
/* Slot 21; empty: 'R' (82). */
WV_EXPORT int32_t os_thread_is_running_get(sess_ctx *sess);
WV_EXPORT int32_t os_thread_is_running_set_inner(sess_ctx *sess, uint8_t mark);
WV_EXPORT int32_t os_thread_is_running_set_force_inner(sess_ctx *sess, uint8_t mark);
WV_EXPORT int32_t os_thread_is_running_reset_inner(sess_ctx *sess, int8_t mark);
WV_EXPORT int32_t os_thread_sys_n_running_get(sess_ctx *sess, int64_t value);
WV_EXPORT int32_t os_thread_sys_n_suspend_get(sess_ctx *sess, int64_t value);
WV_EXPORT void os_thread_sys_suspend_check_set(sess_ctx *sess, uint8_t a, uint8_t b, int64_t value);
WV_EXPORT void os_thread_sys_suspend_check_reset(sess_ctx *sess, int64_t value);
WV_EXPORT void os_thread_sys_running_thrd_print(void);
WV_EXPORT void os_thread_dthrd_sysst_inc(sess_ctx *sess, int64_t a, int64_t b, int64_t c);
WV_EXPORT int32_t os_thread_suspend_check_get(sess_ctx *sess);
WV_EXPORT int32_t os_thread_rlog_check_get(sess_ctx *sess);
/* Slot 27; empty: 1. */
WV_EXPORT int32_t os_thread_hpc_status_get(void);
/* Slot 28, asked only when slot 27 is filled; otherwise 0. */
WV_EXPORT int32_t os_thread_hpc_sub_status_get(void);
/* Lets a host pause long work of a session (see the host's suspend protocol). */
WV_EXPORT void os_thread_suspend_if_necessary(sess_ctx *sess);

WV_END_DECLS

#endif /* WV_OS_THREAD_H */
