/*
 * Event log and fatal halt.
 *
 * The event log is where every module writes its diagnostic lines: one line
 * per call, with local time, level, program, process and thread, appended to
 * a monthly file "wv_{inst}_{YYYYMM}.log" in the directory "log" of the log
 * path. Besides plain lines it offers numbered server messages ("[EID:%d]"),
 * Chinese texts of informational messages, a trace file, binary and page
 * dumps, the list of the instance's log files, a ring of the 10,000 most
 * recent lines for the host, and a watch list of error codes.
 *
 * The log is dormant until a host program sets it up: the enable flag of
 * global_elog_var starts at 0 and every writer then returns at once. Every
 * service that needs the operating system or the host (directory creation,
 * locks, thread names, the executable's path, code-page conversion) is a
 * callback of global_elog_hook that only a host fills.
 *
 * The fatal halt (wv_sys_halt) logs its reason, gives the host's callbacks
 * their last chance, optionally appends a stack dump of every thread, and
 * ends the process without running exit handlers: status 255 for a code of
 * 0, -109 or above 0, SIGFPE (then SIGABRT) for a negative code.
 */
#ifndef WV_ELOG_H
#define WV_ELOG_H

#include <stdarg.h>
#include <stddef.h>

#include "wv_base.h"

WV_BEGIN_DECLS

/* Levels of a line; the plain writers drop TRACE and DEBUG. */
typedef enum elog_level {
    ELOG_TRACE = 0,
    ELOG_DEBUG = 1,
    ELOG_INFO = 2,
    ELOG_WARNING = 3,
    ELOG_ERROR = 4,
    ELOG_FATAL = 5
} elog_level;

#define ELOG_LEVEL_COUNT 6
#define ELOG_NAME_SIZE 129       /* program text, instance name, thread text */
#define ELOG_PATH_SIZE 258       /* log path */
#define ELOG_USER_SIZE 257       /* OS user name */
#define ELOG_LISTEN_IP_SIZE 259  /* listen-address text */
#define ELOG_PREFIX_SIZE 10      /* process and thread prefixes */
#define ELOG_MSG_MAX 2048        /* a message is cut after this many bytes */
#define ELOG_EXPAND_SIZE 32768   /* buffer of one expansion */
#define ELOG_LINE_SIZE 3072      /* one line; an out_line must hold this much */
#define ELOG_EXE_PATH_SIZE 272   /* buffer handed to hook slot 8 */
#define ELOG_FILE_NAME_SIZE 512  /* output of the file-name generators */
#define ELOG_BIN_NAME_SIZE 257   /* name of a binary dump, with terminator */
#define ELOG_HISTORY_COUNT 10000 /* entries of the recent-lines ring */
#define ELOG_ARR_COUNT 221       /* rows of elog_arr */
#define ELOG_SEL_COUNT 701       /* message numbers 0 to 700 */
#define ELOG_INFO_ARR_COUNT 122  /* rows of elog_info_arr */
#define ELOG_INFO_BUF_SIZE 1024  /* each converted copy of an elog_info_arr text */
#define ELOG_ERR_MAX 10          /* codes of the watch list */
#define ELOG_FILE_PATH_SIZE 264  /* full path in a node of the file list */
#define ELOG_GDB_CHUNK 32640     /* stack-dump output is copied in chunks of this size */

/* Message numbers (-1: none). */
#define ELOG_NO_EID (-1)
#define ELOG_EID_WSC_INFO 151
#define ELOG_EID_INI_OUT_OF_SPACE 47
#define ELOG_EID_BLOB_INVALID 55

/* pg_encoding values that the conversion slots are given. */
#define ELOG_PG_GB18030 10
#define ELOG_PG_BIG5 3

/* Kinds of elog_get_real_path. */
#define ELOG_PATH_DIR 0
#define ELOG_PATH_LOG 1
#define ELOG_PATH_TRC 2

/* Modes of the watch list. */
#define ELOG_WVERR_LOG 1
#define ELOG_WVERR_HALT 2

/* ---- Settings ---------------------------------------------------------- */

typedef struct elog_var_t {
    uint32_t enable;                     /* 0: every writer returns at once */
    uint32_t gdb_flag;                   /* a halt may append a stack dump */
    uint32_t thread_name_flag;           /* 1: thread names come from hook slot 7 */
    char program[ELOG_NAME_SIZE];        /* shown after the level */
    char inst_name[ELOG_NAME_SIZE];      /* part of every file name */
    char log_path[ELOG_PATH_SIZE];       /* holds the directory "log" */
    uint32_t process_number;             /* shown after the process prefix */
    uint32_t single_file;                /* 0: monthly files; else one file */
    char os_user[ELOG_USER_SIZE];        /* login name recorded at set-up */
    char listen_ip[ELOG_LISTEN_IP_SIZE]; /* kept for the host, never logged */
    uint32_t language;                   /* 1: informational lines in Chinese */
} elog_var_t;

WV_STATIC_ASSERT(offsetof(elog_var_t, program) == 12, "elog_var_t.program");
WV_STATIC_ASSERT(offsetof(elog_var_t, inst_name) == 141, "elog_var_t.inst_name");
WV_STATIC_ASSERT(offsetof(elog_var_t, log_path) == 270, "elog_var_t.log_path");
WV_STATIC_ASSERT(offsetof(elog_var_t, process_number) == 528, "elog_var_t.process_number");
WV_STATIC_ASSERT(offsetof(elog_var_t, single_file) == 532, "elog_var_t.single_file");
WV_STATIC_ASSERT(offsetof(elog_var_t, os_user) == 536, "elog_var_t.os_user");
WV_STATIC_ASSERT(offsetof(elog_var_t, listen_ip) == 793, "elog_var_t.listen_ip");
WV_STATIC_ASSERT(offsetof(elog_var_t, language) == 1052, "elog_var_t.language");
WV_STATIC_ASSERT(sizeof(elog_var_t) == 1056, "elog_var_t size");

WV_EXPORT extern elog_var_t global_elog_var;
WV_EXPORT extern const char *const global_elog_level_desc[ELOG_LEVEL_COUNT];
WV_EXPORT extern char elog_process_name_prefix[ELOG_PREFIX_SIZE];
WV_EXPORT extern char elog_thread_name_prefix[ELOG_PREFIX_SIZE];

/* ---- Host callbacks -----------------------------------------------------
 * Slot shapes in slot order. A result the library does not use is still
 * typed, so that a host's function fits without a cast.
 */
typedef int32_t (*elog_hook_dir_create_t)(const char *dir);       /* 0 */
typedef int32_t (*elog_hook_rfil_count_t)(void);                  /* 1 */
typedef void (*elog_hook_halt_ctx_t)(void *halt_ctx);             /* 2, 12 */
typedef void (*elog_hook_mutex_create_t)(void **mutex);           /* 3 */
typedef void (*elog_hook_mutex_t)(void *mutex);                   /* 4, 5, 6 */
typedef void (*elog_hook_thread_name_t)(int64_t tid, char *name); /* 7 */
typedef int32_t (*elog_hook_exe_path_t)(char *path);              /* 8 */
/* 10: from code page cp into the local one; 11: from the local one into cp.
   The third out-word receives the converted length; 0 means done. */
typedef int32_t (*elog_hook_convert_t)(const char *text, uint32_t len, int32_t cp, char *dst,
                                       uint32_t capacity, uint32_t *out1, uint32_t *out2,
                                       uint32_t *out_len);
typedef void (*elog_hook_void_t)(void);            /* 13, 15 */
typedef void (*elog_hook_halt_arg_t)(int32_t arg); /* 14 */

typedef struct elog_hook_t {
    elog_hook_dir_create_t dir_create;     /* 0 */
    elog_hook_rfil_count_t rfil_count;     /* 1 */
    elog_hook_halt_ctx_t halt_first;       /* 2 */
    elog_hook_mutex_create_t mutex_create; /* 3 */
    elog_hook_mutex_t mutex_enter;         /* 4 */
    elog_hook_mutex_t mutex_exit;          /* 5 */
    elog_hook_mutex_t mutex_free;          /* 6 */
    elog_hook_thread_name_t thread_name;   /* 7 */
    elog_hook_exe_path_t exe_path;         /* 8 */
    void *reserved9;                       /* 9: not called by this library */
    elog_hook_convert_t cvt_to_local;      /* 10 */
    elog_hook_convert_t cvt_from_local;    /* 11 */
    elog_hook_halt_ctx_t halt_last;        /* 12 */
    elog_hook_void_t shared_storage;       /* 13 */
    elog_hook_halt_arg_t halt_second;      /* 14 */
    elog_hook_void_t halt_third;           /* 15 */
    void *reserved16;                      /* 16: not called by this library */
} elog_hook_t;

WV_STATIC_ASSERT(sizeof(elog_hook_t) == 17 * sizeof(void *), "elog_hook_t size");
WV_STATIC_ASSERT(offsetof(elog_hook_t, exe_path) == 8 * sizeof(void *), "elog_hook_t slot 8");
WV_STATIC_ASSERT(offsetof(elog_hook_t, halt_last) == 12 * sizeof(void *), "elog_hook_t slot 12");
WV_STATIC_ASSERT(offsetof(elog_hook_t, reserved16) == 16 * sizeof(void *), "elog_hook_t slot 16");

WV_EXPORT extern elog_hook_t global_elog_hook;

/* ---- Recent-lines ring -------------------------------------------------- */

typedef struct elog_history_item_t {
    int32_t seqno;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t msec;
    uint32_t process_number;
    uint32_t level;
    char thread[ELOG_NAME_SIZE];
    char msg[ELOG_MSG_MAX + 1];
    struct elog_history_item_t *prev;
    struct elog_history_item_t *next;
} elog_history_item_t;

WV_STATIC_ASSERT(offsetof(elog_history_item_t, process_number) == 32, "history.process_number");
WV_STATIC_ASSERT(offsetof(elog_history_item_t, thread) == 40, "history.thread");
WV_STATIC_ASSERT(offsetof(elog_history_item_t, msg) == 169, "history.msg");
WV_STATIC_ASSERT(offsetof(elog_history_item_t, prev) == 2224, "history.prev");
WV_STATIC_ASSERT(sizeof(elog_history_item_t) == 2240, "history item size");

typedef struct elog_history_t {
    elog_history_item_t *items; /* one allocation of ELOG_HISTORY_COUNT entries */
    uint32_t ready;             /* 1 after set-up */
    void *mutex;                /* the host's mutex handle */
    uint32_t n_used;
    elog_history_item_t *used_first; /* oldest */
    elog_history_item_t *used_last;  /* newest */
    uint32_t n_free;
    elog_history_item_t *free_first;
    elog_history_item_t *free_last;
} elog_history_t;

WV_STATIC_ASSERT(offsetof(elog_history_t, mutex) == 16, "elog_history_t.mutex");
WV_STATIC_ASSERT(offsetof(elog_history_t, n_free) == 48, "elog_history_t.n_free");
WV_STATIC_ASSERT(sizeof(elog_history_t) == 72, "elog_history_t size");

WV_EXPORT extern elog_history_t global_history_data;
WV_EXPORT extern uint32_t global_seqno;

/* ---- Numbered and translated messages ----------------------------------- */

typedef struct elog_item_t {
    uint32_t number;
    uint32_t level;
    uint32_t n_args;
    const char *fmt; /* English printf format */
} elog_item_t;

WV_STATIC_ASSERT(sizeof(elog_item_t) == 24, "elog_item_t size");

typedef struct elog_info_item_t {
    uint32_t number; /* equal to the row's position */
    uint32_t n_args;
    const char *cn; /* Simplified Chinese, GB18030 */
    const char *tw; /* Traditional Chinese, GB18030 */
    char buf_cn[ELOG_INFO_BUF_SIZE];
    char buf_tw[ELOG_INFO_BUF_SIZE];
    char buf_tw_big5[ELOG_INFO_BUF_SIZE];
    const char *cn_in_use; /* null until elog_info_arr_init */
    const char *tw_in_use;
} elog_info_item_t;

WV_STATIC_ASSERT(offsetof(elog_info_item_t, buf_cn) == 24, "elog_info_item_t.buf_cn");
WV_STATIC_ASSERT(offsetof(elog_info_item_t, cn_in_use) == 3096, "elog_info_item_t.cn_in_use");
WV_STATIC_ASSERT(sizeof(elog_info_item_t) == 3112, "elog_info_item_t size");

WV_EXPORT extern const elog_item_t elog_arr[ELOG_ARR_COUNT];
WV_EXPORT extern elog_info_item_t elog_info_arr[ELOG_INFO_ARR_COUNT];
/* ELOG_SEL_COUNT row indices of elog_arr by message number (-1: no row);
   null until set-up and after elog_sys_destroy. */
WV_EXPORT extern int32_t *elog_sel_arr;

/* ---- Watch list ---------------------------------------------------------- */

typedef struct elog_err_t {
    int32_t codes[ELOG_ERR_MAX];
    uint16_t count;
    uint16_t mode; /* ELOG_WVERR_LOG or ELOG_WVERR_HALT */
} elog_err_t;

WV_STATIC_ASSERT(offsetof(elog_err_t, count) == 40, "elog_err_t.count");
WV_STATIC_ASSERT(sizeof(elog_err_t) == 44, "elog_err_t size");

WV_EXPORT extern elog_err_t g_elog_err;

/* ---- Log files of the instance ------------------------------------------ */

typedef struct elog_file_node_t {
    char path[ELOG_FILE_PATH_SIZE];
    struct elog_file_node_t *prev;
    struct elog_file_node_t *next;
} elog_file_node_t;

typedef struct elog_file_lst_t {
    uint32_t count;
    elog_file_node_t *first;
    elog_file_node_t *last;
} elog_file_lst_t;

WV_STATIC_ASSERT(offsetof(elog_file_node_t, prev) == 264, "elog_file_node_t.prev");
WV_STATIC_ASSERT(sizeof(elog_file_node_t) == 280, "elog_file_node_t size");
WV_STATIC_ASSERT(sizeof(elog_file_lst_t) == 24, "elog_file_lst_t size");

/* ---- Halt context --------------------------------------------------------
 * Prepared on the halting thread's stack for hook slots 2 and 12. Beyond the
 * thread id and the word set to 1 it belongs to the host and is zero.
 */
typedef struct wv_halt_ctx_t {
    int32_t thread_id; /* kernel id of the halting thread */
    int32_t reserved;
    uint64_t active; /* 1 */
    uint8_t host[240];
} wv_halt_ctx_t;

WV_STATIC_ASSERT(offsetof(wv_halt_ctx_t, active) == 8, "wv_halt_ctx_t.active");
WV_STATIC_ASSERT(sizeof(wv_halt_ctx_t) == 256, "wv_halt_ctx_t size");

/* ---- Set-up and settings ------------------------------------------------- */

WV_EXPORT void
elog_dll_hook_init(elog_hook_dir_create_t dir_create, elog_hook_rfil_count_t rfil_count,
                   elog_hook_halt_ctx_t halt_first, elog_hook_mutex_create_t mutex_create,
                   elog_hook_mutex_t mutex_enter, elog_hook_mutex_t mutex_exit,
                   elog_hook_mutex_t mutex_free, elog_hook_thread_name_t thread_name,
                   elog_hook_exe_path_t exe_path, void *reserved9, elog_hook_convert_t cvt_to_local,
                   elog_hook_convert_t cvt_from_local, elog_hook_halt_ctx_t halt_last,
                   elog_hook_void_t shared_storage, elog_hook_halt_arg_t halt_second,
                   elog_hook_void_t halt_third, void *reserved16);
WV_EXPORT void elog_dll_var_init(uint32_t enable, uint32_t gdb_flag, const char *program,
                                 const char *inst_name, uint32_t process_number, int32_t with_ring);
WV_EXPORT void elog_set_log_path(void);
WV_EXPORT void elog_dll_set_inst_name(const char *inst_name);
WV_EXPORT void elog_dll_set_elog_flag(uint32_t single_file);
WV_EXPORT void elog_dll_set_elog_language_flag(uint32_t language);
WV_EXPORT void elog_dll_set_gdb_flag(uint32_t gdb_flag);
WV_EXPORT void elog_dll_set_ulock_inited(uint32_t thread_name_flag);
WV_EXPORT const char *elog_dll_get_inst_name(void);
WV_EXPORT const char *elog_dll_get_log_path(void);
WV_EXPORT uint32_t elog_dll_get_flag(void);
WV_EXPORT const char *elog_get_os_user_name(void);
WV_EXPORT void elog_listen_ip_init(const char *text);
WV_EXPORT void elog_record_user_ip(void);
WV_EXPORT void elog_set_header_prefix_cn(int32_t traditional, int32_t mode);
WV_EXPORT void elog_info_arr_init(int32_t mode);
/* Builds elog_sel_arr; 0, or EC_OUT_OF_MEMORY. */
WV_EXPORT int32_t elog_sel_arr_create(void);

/* Ring */
WV_EXPORT void elog_mutex_var_init(void);
WV_EXPORT void elog_sys_destroy(void);
WV_EXPORT elog_history_t *elog_mutex_var_get(void);
WV_EXPORT void elog_enter(void);
WV_EXPORT void elog_leave(void);

/* ---- Writers (a null format writes nothing) ----------------------------- */

WV_EXPORT void elog_report_ex(int32_t level, const char *fmt, ...) WV_PRINTF(2, 3);
WV_EXPORT void elog_report_ex2(int32_t level, const char *fmt, ...) WV_PRINTF(2, 3);
/* Also prints the whole message on standard output. */
WV_EXPORT void elog_report_print(int32_t level, const char *fmt, ...) WV_PRINTF(2, 3);
WV_EXPORT void elog_report_ex3(int32_t level, const char *function_name, const char *fmt, ...)
    WV_PRINTF(3, 4);
/* Never enters the ring. */
WV_EXPORT void elog_report_ex4(int32_t level, const char *fmt, ...) WV_PRINTF(2, 3);
/* out_line: null, or at least ELOG_LINE_SIZE bytes that receive the line. */
WV_EXPORT void elog_report_low(int32_t number, int32_t level, int32_t print, const char *fmt,
                               char *out_line, va_list args) WV_PRINTF(4, 0);
/* The line writer itself: no level filter; keep 1 enters the ring. */
WV_EXPORT void elog_report_with_func_name(int32_t number, int32_t level, int32_t print,
                                          const char *function_name, const char *fmt,
                                          char *out_line, va_list args, int32_t keep)
    WV_PRINTF(5, 0);

WV_EXPORT void elog_st_report(int32_t number, int32_t n_args, ...);
WV_EXPORT void elog_st_report_print(int32_t number, int32_t n_args, ...);
WV_EXPORT void elog_st_report_cn(int32_t number, int32_t info_row, int32_t n_args, ...);
WV_EXPORT void elog_info_report(int32_t info_row, int32_t print, int32_t n_args, const char *fmt,
                                ...) WV_PRINTF(4, 5);
WV_EXPORT void elog_report_for_wsc(const char *prefix, const char *fmt, ...) WV_PRINTF(2, 3);
WV_EXPORT int32_t elog_report_dlerror(const char *library);

WV_EXPORT uint32_t elog_arr_get_count(void);
/* Row i of elog_arr; null past the last row. */
WV_EXPORT const elog_item_t *elog_get_item(uint32_t i);
/* Name of a level; null for a level outside 0 to 5. */
WV_EXPORT const char *elog_get_level_desc(int32_t level);
WV_EXPORT const char *elog_get_error_type(int32_t level);

/* ---- Trace and dumps ----------------------------------------------------- */

WV_EXPORT void elog_report_trc(int32_t print, const char *fmt, va_list args) WV_PRINTF(2, 0);
/* name_out: null, or ELOG_BIN_NAME_SIZE bytes. */
WV_EXPORT void elog_report_binary(const void *data, uint32_t length, char *name_out);
WV_EXPORT void elog_dump_data(const char *name, const void *data, uint32_t length);
WV_EXPORT void elog_report_validate_page_error(uint64_t id1, uint64_t id2, uint32_t id3,
                                               uint32_t id4, const void *data, uint32_t length);
WV_EXPORT void elog_report_read_extra_validate_error(void *ignored, uint32_t a, uint64_t b,
                                                     uint64_t c, uint32_t d, uint64_t e,
                                                     const void *data, uint32_t length);

/* ---- Watch list ---------------------------------------------------------- */

/* mode 1 or 2 adds (0, or EC_ELOG_ERR_MAX when full); any other mode removes. */
WV_EXPORT int32_t elog_wverr_set(int32_t code, int32_t mode);
WV_EXPORT void elog_wverr_clear(void);
WV_EXPORT uint32_t elog_wverr_arr_get(int32_t **out_codes);
WV_EXPORT void elog_try_report_wverr(int32_t code, const char *source, int32_t line);

/* ---- Log files of the instance ------------------------------------------- */

/* out: ELOG_FILE_NAME_SIZE bytes; -1 leaves a part out. */
WV_EXPORT void elog_dll_gen_file_name(char *out, int32_t year, int32_t month, int32_t day,
                                      int32_t hour, int32_t minute);
WV_EXPORT void elog_dll_gen_cur_file_name(char *out, int32_t year, int32_t month);
WV_EXPORT int32_t elog_file_check_inst_name(const char *name);
/* list need not be initialised; free it with elog_file_lst_free. */
WV_EXPORT int32_t elog_file_lst_build(elog_file_lst_t *list);
WV_EXPORT void elog_file_lst_free(elog_file_lst_t *list);

/* ---- Small operations ---------------------------------------------------- */

WV_EXPORT void elog_time_now(int32_t *year, int32_t *month, int32_t *day, int32_t *hour,
                             int32_t *minute, int32_t *second, int32_t *msec);
WV_EXPORT int64_t elog_thread_self_id(void);
/*
 * 1 when path (a buffer of at least 257 bytes) is acceptable for kind
 * (ELOG_PATH_*); it may then be replaced by its resolved form. 0 otherwise.
 */
WV_EXPORT int32_t elog_get_real_path(char *path, int32_t kind);

/* ---- Fatal halt ---------------------------------------------------------- */

WV_EXPORT WV_NORETURN void wv_sys_halt(const char *reason, int32_t code);
/* message_number -1 logs the reason; another number logs that message. */
WV_EXPORT WV_NORETURN void wv_sys_halt_low_inner(const char *reason, int32_t code,
                                                 int32_t dump_allowed, int32_t message_number);
/* Appends the stack dump of every thread; the debugger's exit status, or 0. */
WV_EXPORT int32_t wv_sys_halt_gdb(void *ignored);

WV_END_DECLS

#endif /* WV_ELOG_H */
