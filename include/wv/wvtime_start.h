/*
 * Start-up of the value library by its host, and the host's cache of the
 * current date and time.
 *
 * The start-up entries store the host's settings in global_calc_var and then
 * build the process-wide tables in a fixed order: decimal limits and
 * currency sign, date language names, character-set function slots. They
 * run before the library is used by more than one thread and cannot fail.
 *
 * The cache holds the current local date and time in whole seconds (no
 * zone). One writer at a time (the host's clock) refreshes it; any thread
 * reads it without a lock. The value is guarded by two sequence words: the
 * writer counts the start word up before writing and the end word after;
 * wv_get_current_time_with_check copies it between reading the end word
 * and the start word and retries until they agree, so it never returns a
 * mix of two refreshes. The text, tick and host word are written after the
 * end word and may be one refresh apart from the value.
 */
#ifndef WV_WVTIME_START_H
#define WV_WVTIME_START_H

#include "wv_base.h"
#include "wvtime.h"

WV_BEGIN_DECLS

WV_EXPORT extern wvtime global_current_wvtime;
WV_EXPORT extern uint32_t global_cur_wvtime_start_word;
WV_EXPORT extern uint32_t global_cur_wvtime_end_word;
WV_EXPORT extern char global_cur_dt_str[32];
WV_EXPORT extern uint32_t global_cur_tick_count;
WV_EXPORT extern uint64_t global_cur_local_time;

/* Stores the first four settings, then runs the start-up sequence. */
WV_EXPORT void calc_dll_var_init(int32_t char_code, int32_t case_sensitive, int32_t compatible_mode,
                                 int32_t hh_is_hh24);
/* Stores twelve settings (time_zone as its low 16 bits; data_validate and
   xdec2double_mode are left alone), then runs the start-up sequence. */
WV_EXPORT void calc_dll_var_init_for_exe(int32_t char_code, int32_t case_sensitive,
                                         int32_t compatible_mode, int32_t hh_is_hh24,
                                         int32_t time_zone, int32_t datetime_fast_restricts,
                                         int32_t datetime9_mode, int32_t xdec_max40,
                                         int32_t double_to_dec_mode, int32_t ext_case_letters,
                                         int32_t time_text_mode, int32_t rev_by_char);

/* Refreshes the cache from the clock and stores word for
   wv_get_current_local_time; returns the new value. One caller at a time. */
WV_EXPORT wvtime wv_set_current_time(uint64_t word);
/* The cached value's address, for callers that accept an unchecked read. */
WV_EXPORT wvtime *wv_get_current_time(void);
/* A copy of the cached value that no refresh overlapped. */
WV_EXPORT wvtime wv_get_current_time_with_check(void);
/* The word of the last wv_set_current_time. */
WV_EXPORT uint64_t wv_get_current_local_time(void);

WV_END_DECLS

#endif /* WV_WVTIME_START_H */
