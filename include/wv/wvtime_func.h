/*
 * The small operations behind the SQL date functions: EXTRACT of the
 * fields of date/time values and intervals, day and month names, LAST_DAY,
 * MONTHS_BETWEEN, weekday numbers and weeks between two dates, a value moved
 * to UTC, fixed texts of the current time, the time of a file as a value,
 * and the time-based 64-bit SCN.
 *
 * Unit codes as for the calendar arithmetic (WVTIME_UNIT_*). Operations
 * marked "moves" first move a date inside the 1582 gap (1582-10-05 ..
 * 1582-10-14) to 1582-10-15 in the caller's value. All are reentrant; the
 * settings' compatibility mode, the native name tables and the system clock
 * are the only shared state read.
 *
 * An SCN is (seconds since 1970 - 1531872000) * 1024 plus the milliseconds
 * within that second; 1531872000 is 2018-07-18 00:00:00 UTC.
 */
#ifndef WV_WVTIME_FUNC_H
#define WV_WVTIME_FUNC_H

#include "wvtime.h"
#include "wvtime_ivl.h"
#include "xdec.h"

WV_BEGIN_DECLS

#ifndef EC_INVALID_PARAM_VALUE
#define EC_INVALID_PARAM_VALUE (-6803) /* "Invalid parameter value" */
#endif
#ifndef EC_FILE_NOT_EXIST
#define EC_FILE_NOT_EXIST (-2405) /* "File or Directory [%s] does not exist" */
#endif

#define WVTIME_SCN_BASE_SECONDS 1531872000LL
/* Room for every text of time_now_to_str, time_now_to_str_sec and
   wvtime_ltime_to_char, NUL included. */
#define WVTIME_NOW_TEXT_MAX 48
/* Room for the day and month names, NUL included. */
#define WVTIME_NAME_TEXT_MAX 10
/* Room for wvtime_parse_date_to_char's text, NUL included, whatever the
   fields hold. */
#define WVTIME_DATE_TEXT_MAX 16

/* ---- EXTRACT -------------------------------------------------------------- */

/* Year, month, day; week (MySQL week of week_mode, as int16) only in
   compatibility mode 4 (moves). EC_INVALID_PARAM_VALUE for another unit. */
WV_EXPORT int32_t wvtime_parse_extract_date(int32_t unit, wvtime *v, int32_t week_mode,
                                            int32_t *out);
/* Hour, minute; week only in mode 4, where the caller's value is reset as a
   TIME value first (today's date, no zone). */
WV_EXPORT int32_t wvtime_parse_extract_time(int32_t unit, wvtime *v, int32_t week_mode,
                                            int32_t *out);
/* Year .. minute; week and microsecond only in mode 4. Seconds come from
   wvtime_parse_extract_msec. */
WV_EXPORT int32_t wvtime_parse_extract_datetime(int32_t unit, wvtime *v, int32_t week_mode,
                                                int32_t *out);
/* Reads the text as a date/time literal first; its 109 or error code is
   returned as it is. */
WV_EXPORT int32_t wvtime_parse_extract_str(int32_t unit, const char *text, int32_t len,
                                           int32_t week_mode, int32_t *out);
/* Unit 6 only: seconds plus the fraction. */
WV_EXPORT int32_t wvtime_parse_extract_msec(int32_t unit, const wvtime *v, double *out);
WV_EXPORT int32_t wvtime_parse_extract_iv_ym(int32_t unit, const interval_ym *iv, int32_t *out);
/* Days .. seconds, 7 the fraction in microseconds. */
WV_EXPORT int32_t wvtime_parse_extract_iv_dt(int32_t unit, const interval_dt *iv, int32_t *out);
/* Unit 6 only: seconds plus microseconds / 1e6. */
WV_EXPORT int32_t wvtime_parse_extract_ivdt_msec(int32_t unit, const interval_dt *iv, double *out);

/* ---- Names and texts ------------------------------------------------------ */

/* "YYYY-MM-DD" into WVTIME_DATE_TEXT_MAX bytes; returns and stores the
   length. */
WV_EXPORT int32_t wvtime_parse_date_to_char(const wvtime *v, char *buf, int32_t *len);
/* "Sunday" .. "Saturday" and its length (moves). */
WV_EXPORT void wvtime_parse_dayname(wvtime *v, char *buf, int32_t *len);
/* "January" .. "December" and its length; an empty text of length 0 for a
   month outside 1-12. */
WV_EXPORT void wvtime_parse_monthname(const wvtime *v, char *buf, int32_t *len);
/* The current local time, "YYYY-MM-DD HH:MI:SS:mmm" and without the
   milliseconds; the length, 0 (empty text) when the clock has no local
   time. WVTIME_NOW_TEXT_MAX bytes. */
WV_EXPORT int32_t time_now_to_str(char *buf);
WV_EXPORT int32_t time_now_to_str_sec(char *buf);
/* Seconds since 1970 as local "Y-MM-DD HH:MI:SS" (year not padded). */
WV_EXPORT int32_t wvtime_ltime_to_char(int64_t seconds, char *buf);

/* ---- Month ends, months and weeks ----------------------------------------- */

/* A copy with the day set to its month's last (time and zone kept). */
WV_EXPORT int32_t wvtime_parse_last_day(const wvtime *v, wvtime *out);
WV_EXPORT int32_t wvtime_is_month_end_day(const wvtime *v);
WV_EXPORT int32_t wvtime_set_month_end_day(wvtime *v);
/* Months from b to a, plus (day of a - day of b) / 31 unless the days are
   equal or both last days of their months; time and zone not looked at. */
WV_EXPORT int32_t wvtime_parse_months_between(const wvtime *a, const wvtime *b, xdec *out);
/* Moves. Kind 0: 0 Sunday .. 6 Saturday; 1: 1 Sunday .. 7 Saturday;
   2: 0 Monday .. 6 Sunday (any other kind counts as 0). */
WV_EXPORT int32_t wvtime_weekday_in(wvtime *v, int32_t kind, int32_t *out);
WV_EXPORT int32_t wvtime_weekday_in_for_glgl_special(wvtime *v, int32_t *out);
/* Moves. Sundays that start a new week from b to a, negative when a lies
   before b. */
WV_EXPORT int32_t wvtime_parse_weeks_between(wvtime *a, wvtime *b, int32_t *out);
/* Moves a zoned value to UTC in place (zone 0); EC_INVALID_PARAM_VALUE for
   a value without zone, which has no instant to move. */
WV_EXPORT int32_t wvtime_to_utc(wvtime *v);
/* 0 Sunday .. 6 Saturday for an English day name, its abbreviation (Tues,
   Thurs), the native name of the selector, or a number 1-7 leading the
   text; 8 for anything else. */
WV_EXPORT int32_t wvtime_convert_weekday(int32_t selector, const char *text);

/* ---- Files and SCNs ------------------------------------------------------- */

/* The time of a file in local time, no zone: which 0 the status change, 1
   the modification (for a storage-manager path its first and second
   time). EC_FILE_NOT_EXIST when there is no such file, EC_INVALID_DATETIME
   when the local time has no value (a year past 9999),
   EC_INVALID_PARAM_VALUE for another which. */
WV_EXPORT int32_t wvtime_get_file_create_time(const char *path, wvtime *out, int32_t which);
/* The SCN of the current time, from one clock reading. */
WV_EXPORT int64_t wvtime_get_orascn(void);
/* Milliseconds since 1970, split with floor division; beyond about 2^63 /
   1024 seconds the seconds wrap in the high bits. */
WV_EXPORT int64_t wvtime_get_orascn_by_unix_msec(int64_t milliseconds);
WV_EXPORT void wvtime_orascn_decode(int64_t scn, int64_t *seconds, int32_t *milliseconds);

/* 1 when the 32-bit word at byte 76 of the record is 1 or 2, else 0. */
WV_EXPORT int32_t wvtime_dt_fmt_is_for_xdec_and_date(const void *record);

WV_END_DECLS

#endif /* WV_WVTIME_FUNC_H */
