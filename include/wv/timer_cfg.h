/*
 * Timers of a database server: the named schedules of wvtimer.ini in one
 * process-wide list, read through the common reader (kind 6), validated
 * through the host's date/time slots of global_cfg_hook, changed by the host
 * (add, drop, open, close, clear), written back whole after every change and
 * packed into the message a shared-storage cluster node sends the others.
 *
 * Nothing here decides when a timer fires: that belongs to the host.
 *
 * Host slots called (see wv/cfg_hook.h): 2 and 3 print a value as
 * "date time"; 4 parses a text (non-zero on error); 5 compares two values
 * (above 0 when the first is later); 6 checks a value, called with the value
 * as date and as time of day (non-zero when invalid); 11 gives a once-timer's
 * check result from its two dates and one minute; 23, when filled, checks a
 * TYPE 10 timer with (session, the timer, its name, during_start_date,
 * start_time) and returns a negative code when the timer is not acceptable.
 * The values handed to the slots are wvtime records.
 */
#ifndef WV_TIMER_CFG_H
#define WV_TIMER_CFG_H

#include <pthread.h>

#include "os_mutex.h"
#include "wv_base.h"
#include "wvtime.h"

WV_BEGIN_DECLS

#define NTIMER_NAME_MAX 128
#define NTIMER_DESCRIBE_MAX 128
#define NTIMER_REPEAT_MAX 4000
#define NTIMER_PARSE_SIZE 1864
/* Bytes of one message entry besides its three texts. */
#define NTIMER_MSG_ENTRY_FIXED 70

/* Error codes of the timer module. */
#define EC_TIMER_PARAM (-820)      /* "Invalid timer config parameters" */
#define EC_TIMER_START_TIME (-821) /* "Invalid timer start time" */
#define EC_TIMER_START_DATE (-822) /* "Invalid timer start date" */
#define EC_TIMER_NOT_EXIST (-823)  /* "Timer not exist" */
#define EC_TIMER_TYPE (-824)       /* "Invalid timer type" */
#define EC_TIMER_OPENED (-826)     /* "Timer is opened" */
#define EC_TIMER_CLOSED (-827)     /* "Timer is closed" */
#define EC_TIMER_EXIST (-828)      /* "Timer exist" */
#define EC_TIMER_END_DATE (-830)   /* "Invalid timer end date" */
#define EC_TIMER_END_TIME (-831)   /* "Invalid timer end time" */
#define EC_TIMER_MW_IVL (-832)     /* "Invalid month or week interval" */
#define EC_TIMER_DAY_IVL (-833)    /* "Invalid day interval" */
#define EC_TIMER_REPEAT (-849)     /* "Invalid repeat interval of timer" */

typedef struct ntimer_cfg {
    char name[NTIMER_NAME_MAX + 1];
    uint16_t type; /* 1 once, 2 daily, 3 weekly, 4 month day, 5-9 month week, 10 text */
    int16_t month_week_interval; /* -1: not given */
    int16_t sub_interval;        /* -1: not given */
    int16_t minute_interval;     /* 0: once a day; -1: not given */
    char repeat_interval[NTIMER_REPEAT_MAX + 1];
    uint8_t repeat_parse[NTIMER_PARSE_SIZE]; /* the host's, filled by slot 23 */
    wvtime start_time;
    wvtime end_time;
    wvtime during_start_date;
    wvtime during_end_date;
    int32_t no_end_date_flag;
    char describe[NTIMER_DESCRIBE_MAX + 1];
    int32_t is_valid; /* 1 open, 0 closed */
    struct ntimer_cfg *prev;
    struct ntimer_cfg *next;
} ntimer_cfg;

typedef struct ntimer_cfg_sys_t {
    os_mutex2 lock;
    uint32_t count;
    ntimer_cfg *first;
    ntimer_cfg *last;
    int32_t loaded;
} ntimer_cfg_sys_t;

/* ---- Life cycle and lock ------------------------------------------------------ */

/* Reads CONFIG_PATH/wvtimer.ini (created empty when missing), validating
   every timer when validate is 1; 0 when already loaded. */
WV_EXPORT int32_t ntimer_cfg_sys_init(sess_ctx *sess, int32_t validate);
/* Validates every timer; the first failure unloads the module. */
WV_EXPORT int32_t ntimer_cfg_sys_check(sess_ctx *sess);
WV_EXPORT int32_t ntimer_cfg_sys_destroy(void);
WV_EXPORT ntimer_cfg_sys_t *ntimer_cfg_sys_get(void);
WV_EXPORT void ntimer_cfg_sys_enter(void);
WV_EXPORT void ntimer_cfg_sys_exit(void);
WV_EXPORT ntimer_cfg_sys_t *ntimer_cfg_sys_open(void);
WV_EXPORT void timer_cfg_sys_close(void);

/* ---- Reader callbacks and records ------------------------------------------------ */

WV_EXPORT int32_t ntimer_cfg_create(const char *name, ntimer_cfg **timer);
WV_EXPORT int32_t ntimer_cfg_add_value(ntimer_cfg *timer, const char *key, const char *value);
WV_EXPORT void ntimer_cfg_init(ntimer_cfg *timer, const char *name);
WV_EXPORT int32_t ntimer_cfg_destroy(ntimer_cfg *timer);
/* No lock: callers hold it or run during a load. */
WV_EXPORT ntimer_cfg *ntimer_cfg_find_by_name(const char *name);

/* ---- Validation ------------------------------------------------------------------ */

WV_EXPORT int32_t ntimer_cfg_validate(sess_ctx *sess, ntimer_cfg *timer);
WV_EXPORT int32_t ntimer_cfg_check_exec_once(ntimer_cfg *timer);
WV_EXPORT int32_t ntimer_cfg_check_exec_once_one_day(ntimer_cfg *timer);
WV_EXPORT int32_t ntimer_cfg_check_exec_daily(ntimer_cfg *timer);
WV_EXPORT int32_t ntimer_cfg_check_exec_week(ntimer_cfg *timer);
WV_EXPORT int32_t ntimer_cfg_check_exec_month_nthday(ntimer_cfg *timer);
WV_EXPORT int32_t ntimer_cfg_check_exec_month_week(ntimer_cfg *timer);

/* ---- Changes and the file ---------------------------------------------------------- */

/* 0; -140 when the file cannot be made; -4548 when writing it failed (the
   old file stays whole). Takes no lock. */
WV_EXPORT int32_t ntimer_cfg_sys_write_to_file(void);
/* Texts longer than their fields are refused with -803. */
WV_EXPORT int32_t ntimer_cfg_add_timer(sess_ctx *sess, ntimer_cfg **timer, const char *name,
                                       uint16_t type, int16_t month_week_interval,
                                       int16_t sub_interval, int16_t minute_interval,
                                       const char *repeat_interval, wvtime start_time,
                                       wvtime end_time, wvtime during_start_date,
                                       wvtime during_end_date, int32_t no_end_date_flag,
                                       const char *describe, int32_t is_valid);
WV_EXPORT int32_t ntimer_cfg_drop(const char *name);
WV_EXPORT int32_t ntimer_cfg_open_timer_cfg(const char *name);
WV_EXPORT int32_t ntimer_cfg_close_timer_cfg(const char *name);
WV_EXPORT int32_t ntimer_cfg_clear(void);

/* ---- The message ------------------------------------------------------------------ */

WV_EXPORT uint32_t ntimer_calc_timer_for_wsc(const ntimer_cfg_sys_t *sys);
/* The message from mem_malloc_ex (free it with mem_free); its length. */
WV_EXPORT int32_t ntimer_build_timer_msg_for_wsc(sess_ctx *sess, uint8_t **msg);

WV_END_DECLS

#endif /* WV_TIMER_CFG_H */
