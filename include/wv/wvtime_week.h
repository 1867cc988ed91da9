/*
 * Day of week, ISO 8601 weeks and week-based years, DATEPART weeks, the
 * eight week modes of WEEK(date, mode), and the Julian/Gregorian gap of
 * October 1582 that they share.
 *
 * Day-of-week numbers are 0 Sunday to 6 Saturday. The routines marked
 * "moves" first move a date inside the gap (1582-10-05 .. 1582-10-14) to
 * 1582-10-15 in the caller's value; callers that must keep their value pass
 * a copy. All are reentrant.
 */
#ifndef WV_WVTIME_WEEK_H
#define WV_WVTIME_WEEK_H

#include "wvtime.h"

WV_BEGIN_DECLS

#ifndef EC_INVALID_PROC_PARAM
#define EC_INVALID_PROC_PARAM (-3503) /* "Invalid procedure parameter" */
#endif

/* Moves: a gap date becomes the 15th; any other date is left alone. */
WV_EXPORT void wvtime_glgl_adjust(wvtime *v);
WV_EXPORT void wvtime_glgl_adjust_ignore(wvtime *v);
/* 1 for a date inside the gap. */
WV_EXPORT int32_t wvtime_glgl_need_adjust_by_zero(const wvtime *v);
/* 1 when a and b lie on different sides of the gap (before, inside,
   after); *side is 1 when a lies before it, else 2 when b does, else 0. */
WV_EXPORT int32_t wvtime_glgl_need_adjust_for_diff(const wvtime *a, const wvtime *b, int32_t *side);
/* 1 for 1582-10-02 .. 1582-10-30, the dates whose week the gap shortens. */
WV_EXPORT int32_t wvtime_glgl_need_adjust_for_w(const wvtime *v);

/* Moves. 0 Sunday .. 6 Saturday. */
WV_EXPORT int32_t wvtime_day_of_week(wvtime *v);
/* For the value's year y: the weekdays of 1 January and 31 December of
   y - 1 and whether y and y - 1 are leap years (the last left unwritten
   for 1 and 2 January of year 1). */
WV_EXPORT void wvtime_calc_begin_end_weekday_lastyear(const wvtime *v, int32_t *first,
                                                      int32_t *last, int32_t *leap,
                                                      int32_t *leap_last);
/* ISO 8601 week, 1..53. */
WV_EXPORT int32_t wvtime_week(const wvtime *v);
/* Moves *year (the value's year on entry) to the ISO week-based year;
   returns 0. */
WV_EXPORT int32_t wvtime_year(const wvtime *v, int32_t *year);
/* Weeks from Sunday, week 1 holding 1 January: 1..54. */
WV_EXPORT int32_t wvtime_week_for_datepart(const wvtime *v);
/* Moves. The week of WEEK(date, mode) for modes 0..7; EC_INVALID_PROC_PARAM
   (week unwritten) for another mode. */
WV_EXPORT int32_t wvtime_week_mysql_low(wvtime *v, int32_t mode, int16_t *week);
/* Moves. The week for the mode, 0 when the mode is refused. */
WV_EXPORT uint16_t wvtime_get_week_mysql(wvtime *v, int32_t mode);
/* Moves. Mode 0 when flag is set, else 1 ("%U"/"%u"). */
WV_EXPORT uint16_t wvtime_week_U(wvtime *v, int32_t flag);
/* Moves. Mode 2 when flag is set, else 3 ("%V"/"%v"). */
WV_EXPORT uint16_t wvtime_week_V(wvtime *v, int32_t flag);
/* Moves. The year that goes with wvtime_week_V's week ("%X"/"%x"). */
WV_EXPORT int32_t wvtime_week_X(wvtime *v, int32_t flag);

WV_END_DECLS

#endif /* WV_WVTIME_WEEK_H */
