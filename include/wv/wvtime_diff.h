/*
 * Distances between date/time values: days, unit counts (rounded to the
 * nearest unit, boundaries crossed, whole units elapsed) and differences as
 * interval values. Day counts are exact in the Julian/Gregorian calendar;
 * the routines that count days first move a date inside the 1582 gap to
 * 1582-10-15 in the caller's value.
 */
#ifndef WV_WVTIME_DIFF_H
#define WV_WVTIME_DIFF_H

#include "wvtime.h"
#include "wvtime_ivl.h"

WV_BEGIN_DECLS

/* a - b in days; the time of day is not looked at. */
WV_EXPORT int32_t wvtime_diff_day(wvtime *a, wvtime *b);
/* a - b in days with the time of day as the fraction. */
WV_EXPORT double wvtime_diff_day_double(wvtime *a, wvtime *b);
/* b - a in the unit (1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second,
   7 microsecond, 10 week), rounded by the next smaller field half away
   from zero (seconds only when flag is set); 4294967295 for another unit. */
WV_EXPORT int64_t wvtime_datediff_low(int32_t unit, wvtime *a, wvtime *b, int32_t flag);
WV_EXPORT int64_t wvtime_datediff(int32_t unit, wvtime *a, wvtime *b);
/* Unit boundaries crossed from a to b. EC_INVALID_PARAM for an unknown
   unit, EC_DATA_OVERFLOW for a minute, second, millisecond or microsecond
   count beyond 32 bits; out written only on success. */
WV_EXPORT int32_t wvtime_parse_datediff(int32_t unit, wvtime *a, wvtime *b, int32_t *out);
WV_EXPORT int32_t wvtime_parse_datediff_int64(int32_t unit, wvtime *a, wvtime *b, int64_t *out);
/* Whole units elapsed from a to b (weeks are whole days / 7, quarters
   whole months / 3); EC_INVALID_PARAM for an unknown unit. */
WV_EXPORT int32_t wvtime_parse_bigdatediff(int32_t unit, wvtime *a, wvtime *b, int64_t *out);

/* a - b as an interval of the type word; EC_INVALID_INTERVAL for a kind of
   the other family, EC_INTERVAL_OVERFLOW beyond the leading precision. */
WV_EXPORT int32_t datetime_sub_datetime_into_interval_ym(wvtime *a, wvtime *b, interval_ym *out,
                                                         int32_t word);
WV_EXPORT int32_t datetime_sub_datetime_into_interval_dt(wvtime *a, wvtime *b, interval_dt *out,
                                                         int32_t word);
/* DAY TO SECOND into out, whose type word is already set. */
WV_EXPORT int32_t datetime_sub_datetime_into_ivdt(wvtime *a, wvtime *b, interval_dt *out);
/* Zoned values, compared in UTC (a missing zone takes the session's); a
   TIME WITH TIME ZONE by its UTC time of day. The values are not changed. */
WV_EXPORT int32_t datetime_sub_datetime_into_interval_dttz(sess_ctx *session, wvtime *a, wvtime *b,
                                                           interval_dt *out, int32_t word);
WV_EXPORT int32_t time_sub_time_into_interval_dttz(sess_ctx *session, wvtime *a, wvtime *b,
                                                   interval_dt *out, int32_t word);

WV_END_DECLS

#endif /* WV_WVTIME_DIFF_H */
