/*
 * Host callbacks and settings of the operating-system layer, and CPU
 * topology. A host program fills the callback table and the settings record
 * at start-up; without a host every slot stays empty and the settings keep
 * their built-in values.
 */
#ifndef WV_OS_HOOK_H
#define WV_OS_HOOK_H

#include "ini_idx.h"
#include "wv_base.h"

/* Neither init function below takes an argument for slot 0 (io_user_done). os_dll_hook_init fills
   14 slots: 1 to 10, 25, 26, 30 and 31. os_dll_hook_init_for_exe fills 17 slots: 11 to 24 and 27
   to 29. */
WV_BEGIN_DECLS

/* Slot 7 is asked for rows of the server parameter table by their index
   (WVINI_IDX_* of ini_idx.h). */

typedef struct global_os_var_t {
    int32_t direct_io;
    int32_t clear_on_release;
    int32_t page_size;
    int32_t io_merge_pages;
    int32_t trace_io;
    int32_t n_io_thread;
    int32_t spin_count;
    int32_t worker_stack_kb;
    int32_t worker_index;
    int32_t thrd_info_on;
    int32_t mem_check;
    int32_t mem_stat;
    int32_t cpu_percent;
    int32_t page_check;
    int32_t fast_extend;
    /* os_dll_var_init takes no argument for this field or for the seven fields after it, up to
       asm_au_size, so they must be set some other way. */
    void *asm_conn;
    uint64_t wfs_conn; /* distributed-storage connection handle; 0 = none */
    int32_t asm_is_local;
    /* This is the record's only 16-bit field; the others are 32-bit, 64-bit or a pointer. */
    uint16_t wfs_copy_num;
    int32_t region_mode;
    uint64_t wfs_sys;
    uint32_t asm_au_num;
    uint32_t asm_au_size;
    int32_t io_timeout;
    int32_t wss_env;
} global_os_var_t;

/* Callback shapes, one per slot of the table below. */
typedef void (*os_hook_io_user_done_t)(void *user_word, uint32_t length);
/* The page callbacks in slots 1 to 4 all take the session, an owner word and a buffer. Slot 1 also
   takes a multi_page flag. */
typedef void (*os_hook_page_io_done_t)(sess_ctx *sess, void *buf, int32_t multi_page, void *owner);
typedef void (*os_hook_page_set_buf_t)(sess_ctx *sess, void *owner, void *buf);
typedef int32_t (*os_hook_page_need_copy_t)(sess_ctx *sess, void *owner, void *buf);
typedef void (*os_hook_page_prepare_t)(sess_ctx *sess, void *owner, void *buf);
/* Besides the thread and its kind, the registration callback receives a name, an argument and a
   file and line pair. It returns a handle. */
typedef void *(*os_hook_thread_reg_t)(sess_ctx *sess, void *thrd, int32_t kind, const char *name,
                                      void *arg, const char *file, int32_t line);
typedef void (*os_hook_thread_unreg_t)(sess_ctx *sess);
/* The middle argument is passed as it stands; only the index selects the parameter row. */
typedef int32_t (*os_hook_ini_get_t)(sess_ctx *sess, int32_t zero, int32_t index);
typedef void *(*os_hook_hash_create_t)(uint32_t n_buckets);
typedef void (*os_hook_hash_free_t)(void *table);
typedef void (*os_hook_thread_reg_after_t)(void *handle, int64_t extra);
typedef void (*os_hook_suspend_set_t)(sess_ctx *sess, uint8_t a, uint8_t b, int64_t value);
typedef void (*os_hook_suspend_reset_t)(sess_ctx *sess, int64_t value);
/* The state is a single char, matching the char that the thread-type callback returns. */
typedef int32_t (*os_hook_n_state_t)(sess_ctx *sess, char state, int64_t value);
typedef int32_t (*os_hook_running_set_t)(sess_ctx *sess, uint8_t mark);
typedef int32_t (*os_hook_running_reset_t)(sess_ctx *sess, int8_t mark);
typedef char (*os_hook_thrd_type_get_t)(sess_ctx *sess);
typedef int32_t (*os_hook_sess_get_t)(sess_ctx *sess);
typedef void (*os_hook_void_t)(void);
/* The handle returned here is the one the end callback receives. os_mutex_enter_sess_wevt begins a
   wait with slot 23 before blocking and returns slot 24's result after. */
typedef void *(*os_hook_wevt_begin_t)(sess_ctx *sess, uint16_t wait_class, void *arg);
typedef int32_t (*os_hook_wevt_end_t)(sess_ctx *sess, void *handle);
typedef int32_t (*os_hook_io_pause_t)(int32_t what);
/* The start routine and argument have the shape that pthread_create takes. */
typedef uint16_t (*os_hook_cpu_get_t)(sess_ctx *sess, const char *name, int32_t value,
                                      void *(*start)(void *), void *arg, uint16_t none);
/* Both hpc status slots use this type and take no session. */
typedef int32_t (*os_hook_status_get_t)(void);
typedef void (*os_hook_io_fault_t)(sess_ctx *sess, int32_t what);
typedef void (*os_hook_raise_t)(sess_ctx *sess, int32_t code);
typedef void (*os_hook_sysst_inc_t)(sess_ctx *sess, int64_t a, int64_t b, int64_t c);

/* The 32 pointer-sized slots, in slot order. Slot 8 is a data word. */
typedef struct global_os_hook_t {
    os_hook_io_user_done_t io_user_done;         /* 0 */
    os_hook_page_io_done_t page_io_done;         /* 1 */
    os_hook_page_set_buf_t page_set_buf;         /* 2 */
    os_hook_page_need_copy_t page_need_copy;     /* 3 */
    os_hook_page_prepare_t page_prepare;         /* 4 */
    os_hook_thread_reg_t thread_reg;             /* 5 */
    os_hook_thread_unreg_t thread_unreg;         /* 6 */
    os_hook_ini_get_t ini_get;                   /* 7 */
    void *host_data;                             /* 8 */
    os_hook_hash_create_t hash_create;           /* 9 */
    os_hook_hash_free_t hash_free;               /* 10 */
    os_hook_thread_reg_after_t thread_reg_after; /* 11 */
    os_hook_suspend_set_t suspend_check_set;     /* 12 */
    os_hook_suspend_reset_t suspend_check_reset; /* 13 */
    os_hook_n_state_t n_state_get;               /* 14 */
    os_hook_running_set_t running_set;           /* 15 */
    /* This slot has the same shape as slot 15, so either callback can fill either slot. */
    os_hook_running_set_t running_set_force;     /* 16 */
    os_hook_running_reset_t running_reset;       /* 17 */
    os_hook_thrd_type_get_t thrd_type_get;       /* 18 */
    /* Slots 19 to 21 share one shape: a session in, a 32-bit value out. */
    os_hook_sess_get_t suspend_check_get;        /* 19 */
    os_hook_sess_get_t rlog_check_get;           /* 20 */
    os_hook_sess_get_t running_get;              /* 21 */
    os_hook_void_t running_thrd_print;           /* 22 */
    os_hook_wevt_begin_t wevt_begin;             /* 23 */
    os_hook_wevt_end_t wevt_end;                 /* 24 */
    os_hook_io_pause_t io_pause;                 /* 25 */
    os_hook_cpu_get_t cpu_get;                   /* 26 */
    os_hook_status_get_t hpc_status_get;         /* 27 */
    os_hook_status_get_t hpc_sub_status_get;     /* 28 */
    os_hook_io_fault_t io_fault;                 /* 29 */
    os_hook_raise_t raise_code;                  /* 30 */
    os_hook_sysst_inc_t sysst_inc;               /* 31 */
} global_os_hook_t;

/* Each member must stay pointer-sized, so that slot n sits at byte n * sizeof(void *). On a 64-bit
   build slot 31 starts at byte 248 and the table is 256 bytes. Adding a member, or changing one to
   a non-pointer type, stops the build here. */
WV_STATIC_ASSERT(sizeof(global_os_hook_t) == 32 * sizeof(void *), "hook table is 32 slots");

/* All settings in this one process-wide record are read through the functions below. */
WV_EXPORT extern global_os_var_t global_os_var;
/* The callbacks are called through this table, so a slot left empty must be checked before it is
   called, as os_mutex_enter_sess_wevt does with slot 23. */
WV_EXPORT extern global_os_hook_t global_os_hook;

/* The first argument is not stored. Each s<n> goes to slot n of the table. */
WV_EXPORT void os_dll_hook_init(void *ignored, os_hook_page_io_done_t s1, os_hook_page_set_buf_t s2,
                                os_hook_page_need_copy_t s3, os_hook_page_prepare_t s4,
                                os_hook_thread_reg_t s5, os_hook_thread_unreg_t s6,
                                os_hook_ini_get_t s7, void *s8, os_hook_hash_create_t s9,
                                os_hook_hash_free_t s10, os_hook_io_pause_t s25,
                                os_hook_cpu_get_t s26, os_hook_raise_t s30,
                                os_hook_sysst_inc_t s31);

/* Called after os_dll_hook_init, this fills the remaining slots except slot 0. Together the two
   calls cover slots 1 to 31. */
WV_EXPORT void os_dll_hook_init_for_exe(os_hook_thread_reg_after_t s11, os_hook_suspend_set_t s12,
                                        os_hook_suspend_reset_t s13, os_hook_n_state_t s14,
                                        os_hook_running_set_t s15, os_hook_running_set_t s16,
                                        os_hook_running_reset_t s17, os_hook_thrd_type_get_t s18,
                                        os_hook_sess_get_t s19, os_hook_sess_get_t s20,
                                        os_hook_sess_get_t s21, os_hook_void_t s22,
                                        os_hook_wevt_begin_t s23, os_hook_wevt_end_t s24,
                                        os_hook_status_get_t s27, os_hook_status_get_t s28,
                                        os_hook_io_fault_t s29);

/* Note the order of the last four arguments: it is not the record's order. */
WV_EXPORT void os_dll_var_init(int32_t direct_io, int32_t clear_on_release, int32_t page_size,
                               int32_t io_merge_pages, int32_t trace_io, int32_t n_io_thread,
                               int32_t spin_count, int32_t worker_stack_kb, int32_t worker_index,
                               int32_t thrd_info_on, int32_t mem_check, int32_t cpu_percent,
                               int32_t page_check, int32_t wss_env, int32_t fast_extend,
                               int32_t io_timeout, int32_t mem_stat);

/* Each setter takes a single value; none takes a session or reports a result. */
WV_EXPORT void os_dll_set_direct_io(int32_t value);
WV_EXPORT void os_dll_set_page_check(int32_t value);
WV_EXPORT void os_dll_set_cpu_percent(int32_t value);
WV_EXPORT void os_dll_set_fast_extend_with_ds(int32_t value);
WV_EXPORT void os_set_region_mode(int32_t value);
/* Unlike its neighbours, this takes no value. */
WV_EXPORT void os_set_mem_check(void);
/* The result is a pointer, so callers can change settings in place instead of through the setters. */
WV_EXPORT global_os_var_t *global_os_var_get(void);
WV_EXPORT int32_t os_dll_get_worker_index(void);
WV_EXPORT int32_t os_get_n_io_thread(void);
WV_EXPORT int32_t os_io_timeout_get(void);
WV_EXPORT int32_t is_wss_env(void);
WV_EXPORT void vm_set_mem_pool_extend_mode2(void);

/* Fills count bytes of buf, starting with the value start. */
WV_EXPORT void os_make_magic(uint8_t *buf, uint8_t start, uint8_t count);

WV_EXPORT int32_t cpu_get_cpu_num(void);
WV_EXPORT int32_t cpu_get_core_num(void);
WV_EXPORT int32_t cpu_get_socket_num(void);
WV_EXPORT int32_t cpu_get_in_containered(void);
/* Each _low reader is given a file path and a key with an explicit length, so the key need not be
   terminated. */
WV_EXPORT int32_t cpu_get_cpu_num_low(const char *path, const char *key, uint32_t key_len);
WV_EXPORT int32_t cpu_get_core_num_low(const char *path, const char *key, uint32_t key_len);
WV_EXPORT int32_t cpu_get_socket_num_low(const char *path, const char *key, uint32_t key_len);
/* The text is bounded by len. */
WV_EXPORT int32_t cpu_get_value_of_str(const char *text, uint32_t len);
/* The caller supplies the buffer and its size. */
WV_EXPORT int32_t cpu_get_file_val(const char *path, char *buf, uint32_t size);

WV_END_DECLS

#endif /* WV_OS_HOOK_H */
