/*
 * Process-wide settings of the value library (dates, times, intervals,
 * decimals, multibyte text), the host's callback record, the session's time
 * zone and the system clock, and the two-halved 64-bit number `ddword`.
 *
 * The host writes the settings once at start-up, before other threads use the
 * library; readers take them without a lock. A host that never writes them
 * runs the library on the initial values.
 */
#ifndef WV_CALC_VAR_H
#define WV_CALC_VAR_H

#include "wv_base.h"

WV_BEGIN_DECLS

typedef struct calc_var {
    int32_t char_code;               /* 0 GB18030, 1 UTF-8, other values EUC-KR */
    int32_t case_sensitive;          /* non-zero: text compares case-sensitively */
    int32_t compatible_mode;         /* 0 none, 1 SQL92, 2 Oracle, 3 MS SQL Server, 4 MySQL, 5 RE6,
                                        6 Teradata, 7 PG */
    int32_t hh_is_hh24;              /* non-zero: the format element HH means HH24 */
    int16_t time_zone;               /* minutes east of UTC; 1000: none set */
    int32_t data_validate;           /* damaged decimals: 2 halt, other values go on with zero */
    int32_t datetime_fast_restricts; /* non-zero: text with a trailing time takes the full path */
    int32_t datetime9_mode;          /* 1: fractions keep 9 digits; 0: cut to 6 */
    int32_t xdec_max40;              /* non-zero: 40 digits, working length 21; 0: 38 and 20 */
    int32_t double_to_dec_mode;      /* how a double becomes a decimal: 0, 1, other: shortest */
    int32_t ext_case_letters;        /* 1: case rules cover the set's multibyte letters */
    int32_t time_text_mode;          /* 1: TIME text read from the hour on in modes 2, 4, 7 */
    int32_t rev_by_char;      /* reversal in mode 2: 0 by bytes, other values by characters */
    int32_t xdec2double_mode; /* 1: decimal to double through strtod; other: own conversion */
} calc_var;

WV_EXPORT extern calc_var global_calc_var;

/* Creates a host hash table of the given bucket count; null when it cannot. */
typedef void *(*calc_hash_create_fn)(sess_ctx *ctx, uint32_t buckets, const char *file,
                                     int32_t line);
typedef void (*calc_hash_free_fn)(sess_ctx *ctx, void *table);

typedef struct calc_hook {
    void *host_word1; /* kept for the host, never read */
    void *host_word2;
    calc_hash_create_fn hash_create_fn;
    calc_hash_free_fn hash_free_fn;
} calc_hook;

WV_EXPORT extern calc_hook global_calc_hook;

WV_EXPORT void calc_dll_set_data_validate(int32_t level);
WV_EXPORT void calc_dll_set_datetime_fast_restricts(int32_t value);
WV_EXPORT void calc_dll_set_xdec2double_mode(int32_t mode);
WV_EXPORT void calc_dll_hook_init(void *host_word1, void *host_word2,
                                  calc_hash_create_fn hash_create_fn,
                                  calc_hash_free_fn hash_free_fn);

/* Seconds since 1970-01-01 00:00:00 UTC; a negative system time halts. */
WV_EXPORT int64_t wv_local_time(void);

/* The zone that applies to a session, in the low 16 bits as signed minutes:
   the session record's word when the context has a record, else the
   settings' zone with "none set" read as +08:00. */
WV_EXPORT int32_t wvtime_get_timezone(sess_ctx *ctx);

/* A 64-bit number of two 32-bit halves; ddword_min and ddword_max sort
   below and above every other value although both have an all-ones high
   half. */
typedef uint64_t ddword;

WV_EXPORT extern const ddword ddword_zero;
WV_EXPORT extern const ddword ddword_max;
WV_EXPORT extern const ddword ddword_min;

WV_EXPORT ddword ddword_create(uint32_t high, uint32_t low);
WV_EXPORT ddword ddword_zero_create(void);
WV_EXPORT ddword ddword_max_create(void);
WV_EXPORT ddword ddword_min_create(void);
WV_EXPORT int32_t ddword_cmp(ddword a, ddword b);
WV_EXPORT ddword ddword_add(ddword a, uint32_t n);

WV_END_DECLS

#endif /* WV_CALC_VAR_H */
