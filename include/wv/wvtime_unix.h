/*
 * Conversions between `wvtime` values and the numbers of the server's SQL
 * functions: seconds since 1970-01-01 00:00:00, day counts from year 0, and
 * dates or times written as the digits YYYYMMDD or HHMMSS.
 */
#ifndef WV_WVTIME_UNIX_H
#define WV_WVTIME_UNIX_H

#include "wvtime.h"
#include "xdec.h"

WV_BEGIN_DECLS

#ifndef EC_INVALID_ARG_VALUE
#define EC_INVALID_ARG_VALUE (-4702) /* "Invalid argument value" */
#endif
#ifndef EC_DATA_LOSE
#define EC_DATA_LOSE (-6149) /* "Data lose" */
#endif

/* Hour, minute and second of HHMMSS through their setters. */
WV_EXPORT int32_t get_hms_by_digit(int32_t n, wvtime *v);
/* Year, month and day of YYMMDD (00-69: 20xx, 70-99: 19xx) or YYYYMMDD. */
WV_EXPORT int32_t get_ymd_by_digit(int32_t n, wvtime *v);
/* A date (below 10^8) or a date and time of at most 14 digits, zone
   +00:00; EC_INVALID_ARG_VALUE above 14 digits and for a negative number. */
WV_EXPORT int32_t wvtime_unix_timestamp_low(int64_t n, wvtime *out);
/* 1970-01-01 00:00:00 with the given zone; 0. */
WV_EXPORT int32_t wvtime_unix_build_begin_dt(wvtime *v, int32_t zone);
/* Seconds from 1970-01-01 00:00:00 to the value (zone ignored), the
   fraction rounded to the nearest second when round is non-zero; 0. */
WV_EXPORT int32_t wvtime_unix_timestamp(const wvtime *v, int64_t *seconds, int32_t round);
/* The seconds as a decimal, plus the value's fraction in seconds rounded
   to 6 places. */
WV_EXPORT int32_t wvtime_unix_timestamp_num_to_dec(const wvtime *v, int64_t seconds, xdec *out);
/* 1970-01-01 00:00:00 plus the seconds, plus the zone's minutes; zone 0. */
WV_EXPORT int32_t wvtime_from_unix_time(int32_t zone, int32_t seconds, wvtime *out);
/* The same for a decimal number of seconds: whole seconds floored, the
   fraction (rounded to microseconds) added forward; EC_DATA_LOSE when the
   whole seconds do not fit int32. */
WV_EXPORT int32_t wvtime_from_unix_time_dec_to_dt(const xdec *seconds, int32_t zone, wvtime *out);
/* Days from 0000-01-01 to the value's date; 0. */
WV_EXPORT int32_t wvtime_to_days(const wvtime *v, int64_t *days);

WV_END_DECLS

#endif /* WV_WVTIME_UNIX_H */
