/*
 * The unpacked date/time value `wvtime` and the calendar: construction,
 * readers and field setters, validation, leap years by compatibility mode,
 * the Julian/Gregorian gap of October 1582, two-digit years, day numbers and
 * their inverse, calendar arithmetic on values and on plain field sets, and
 * the current time.
 *
 * The calendar is Julian up to 1582-10-04 (extended backwards with a year 0)
 * and Gregorian from 1582-10-15; the ten days between are valid dates that
 * arithmetic moves to 1582-10-15. Compatibility modes 1, 4 and 7 drop the
 * leap day of the Julian century years (and mode 4 that of year 0); the day
 * number is one count for every mode, so arithmetic that lands on a
 * February 29 the mode lacks fails with EC_DAY_RANGE.
 *
 * Every routine is reentrant; the only shared state read is the
 * compatibility mode of `global_calc_var` and, for the "now" routines, the
 * system clock.
 */
#ifndef WV_WVTIME_H
#define WV_WVTIME_H

#include "wv_base.h"

WV_BEGIN_DECLS

#ifndef EC_DATETIME_OVERFLOW
#define EC_DATETIME_OVERFLOW (-6112)    /* "Datetime overflow" */
#define EC_INVALID_DATETIME (-6118)     /* "Invalid datetime value" */
#define EC_INVALID_DATE (-6123)         /* "Invalid date" */
#define EC_DATETIME_PARAM_CHECK (-6131) /* "datetime parameter check failed" */
#define EC_YEAR_RANGE (-6132)           /* "year must be between -4713 and +9999, and not be 0" */
#define EC_MONTH_RANGE (-6133)          /* "month must be between 1 and 12" */
#define EC_DAY_RANGE (-6134)            /* "day must be between 1 and the end date of month" */
#define EC_HOUR_RANGE (-6135)           /* "hour must be between 0 .. 23 " */
#define EC_MINUTE_RANGE (-6136)         /* "minute must be between 0 .. 59" */
#define EC_SECOND_RANGE (-6137)         /* "second must be between 0 .. 59" */
#define EC_FRAC_RANGE (-6138)           /* "millisecond must be between 0 .. 59" */
#endif

/* The unpacked value, 13 bytes without padding; other code copies it whole
   and compares byte ranges of it, so the layout is fixed. The nanosecond
   fraction (0 to 999,999,999) is split: its low three bytes at bytes 7-9,
   its high byte at byte 12. A zone of 1000 means "no zone". */
typedef struct __attribute__((packed)) wvtime {
    int16_t year; /* -4712 to 9999, little-endian */
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t frac_low[3]; /* fraction bits 0-23, least significant first */
    int16_t zone;        /* minutes east of UTC, -779 to 840, or 1000 */
    uint8_t frac_high;   /* fraction bits 24-31 */
} wvtime;

WV_STATIC_ASSERT(sizeof(wvtime) == 13, "wvtime is 13 bytes");
WV_STATIC_ASSERT(offsetof(wvtime, month) == 2, "wvtime.month");
WV_STATIC_ASSERT(offsetof(wvtime, second) == 6, "wvtime.second");
WV_STATIC_ASSERT(offsetof(wvtime, frac_low) == 7, "wvtime.frac_low");
WV_STATIC_ASSERT(offsetof(wvtime, zone) == 10, "wvtime.zone");
WV_STATIC_ASSERT(offsetof(wvtime, frac_high) == 12, "wvtime.frac_high");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "wvtime's int16 fields are little-endian in memory"
#endif

#define WVTIME_NO_ZONE 1000
#define WVTIME_MIN_YEAR (-4712)
#define WVTIME_MAX_YEAR 9999

/* Unit codes of the calendar arithmetic. */
#define WVTIME_UNIT_YEAR 1
#define WVTIME_UNIT_MONTH 2
#define WVTIME_UNIT_DAY 3
#define WVTIME_UNIT_HOUR 4
#define WVTIME_UNIT_MINUTE 5
#define WVTIME_UNIT_SECOND 6
#define WVTIME_UNIT_MILLISECOND 7
#define WVTIME_UNIT_QUARTER 8
#define WVTIME_UNIT_DAY2 9
#define WVTIME_UNIT_WEEK 10
#define WVTIME_UNIT_DAY3 11
#define WVTIME_UNIT_MICROSECOND 14

/* Days of month 0 (December of the year before) to 12, February 28. */
WV_EXPORT extern const int32_t global_day_by_month[13];
/* Days of a common year before months 1 to 12. */
WV_EXPORT extern const int32_t global_days_befor_month[12];
/* The day number of 1582-10-15, the first Gregorian day. */
WV_EXPORT extern const int32_t n_days_of_1582_10_15;

/* ---- Construction and reading ------------------------------------------- */

WV_EXPORT void wvtime_assign(wvtime *dst, wvtime value);

/* Validates (date, then time, then zone) and writes all 13 bytes; 0 or the
   first error, the output untouched on error. A date of year, month and day
   all 0 means today's local date. */
WV_EXPORT int32_t wvtime_encode(wvtime *out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, int32_t second, int32_t nanoseconds, int32_t zone);
/* Writes the fields as given, each cut to its width. */
WV_EXPORT void wvtime_encode_without_check(wvtime *out, int32_t year, int32_t month, int32_t day,
                                           int32_t hour, int32_t minute, int32_t second,
                                           int32_t nanoseconds, int32_t zone);
WV_EXPORT void wvtime_decode(const wvtime *v, int32_t *year, int32_t *month, int32_t *day,
                             int32_t *hour, int32_t *minute, int32_t *second, int32_t *nanoseconds,
                             int16_t *zone);
WV_EXPORT void wvtime_decode_date(const wvtime *v, int32_t *year, int32_t *month, int32_t *day);
WV_EXPORT void wvtime_decode_time(const wvtime *v, int32_t *hour, int32_t *minute, int32_t *second,
                                  int32_t *nanoseconds);

WV_EXPORT int32_t wvtime_get_year(const wvtime *v);
WV_EXPORT int32_t wvtime_get_month(const wvtime *v);
WV_EXPORT int32_t wvtime_get_day(const wvtime *v);
WV_EXPORT int32_t wvtime_get_hour(const wvtime *v);
WV_EXPORT int32_t wvtime_get_min(const wvtime *v);
WV_EXPORT int32_t wvtime_get_sec(const wvtime *v);
/* The whole nanosecond fraction. */
WV_EXPORT int32_t wvtime_get_msec(const wvtime *v);
/* Zone / 60 and zone % 60, both with the zone's sign; 1000 is not special. */
WV_EXPORT int32_t wvtime_get_zone_hour(const wvtime *v);
WV_EXPORT int32_t wvtime_get_zone_min(const wvtime *v);

/* Setters: 0, or the field's error with the value unchanged. */
WV_EXPORT int32_t wvtime_set_year(wvtime *v, int32_t year);
WV_EXPORT int32_t wvtime_set_month(wvtime *v, int32_t month);
WV_EXPORT int32_t wvtime_set_day(wvtime *v, int32_t day);
WV_EXPORT void wvtime_set_day_fast(wvtime *v, int32_t day);
WV_EXPORT int32_t wvtime_set_hour(wvtime *v, int32_t hour);
WV_EXPORT int32_t wvtime_set_min(wvtime *v, int32_t minute);
WV_EXPORT int32_t wvtime_set_sec(wvtime *v, int32_t second);
WV_EXPORT int32_t wvtime_set_msec(wvtime *v, int32_t nanoseconds);

/* ---- Validation ----------------------------------------------------------- */

WV_EXPORT int32_t wvtime_date_validate(int32_t year, int32_t month, int32_t day);
WV_EXPORT int32_t wvtime_time_validate(int32_t hour, int32_t minute, int32_t second,
                                       int32_t nanoseconds);
/* The low 16 bits as int16: -779 to 840 or 1000, else EC_DATETIME_OVERFLOW. */
WV_EXPORT int32_t wvtime_tz_validate(int32_t zone);
/* EC_DATETIME_PARAM_CHECK when the day is past the month's last day (or the
   month is not 1 to 12), else 0. */
WV_EXPORT int32_t dfm_day_check_by_month(int32_t year, int32_t month, int32_t day);

/* ---- Calendar ------------------------------------------------------------- */

WV_EXPORT int32_t wvtime_is_leap_year(int32_t year);
WV_EXPORT int32_t wvtime_get_february_days_by_year(int32_t year);
/* Month 1 to 12; month 0 is the December before and other months carry
   into the years alike (13 is the January after); 0 for a month that no
   year of the calendar can carry (beyond +-120,000). */
WV_EXPORT int32_t wvtime_month_end_day(int32_t year, int32_t month);
/* -1 before 1582-10-05, 0 inside the gap, 1 from 1582-10-15 on. */
WV_EXPORT int32_t wvtime_cmp_with_glgl(int32_t year, int32_t month, int32_t day);
/* Completes a year written with `digits` digits by the compatibility mode. */
WV_EXPORT int32_t wvtime_adjust_year(int32_t *year, int32_t digits);
/* Day 1 is 0000-01-01; 0 for a month outside 1-12 or a day outside 1-31. */
WV_EXPORT int32_t wvtime_calc_n_days_from_zero(int32_t year, int32_t month, int32_t day);
/* The date of a day number; EC_DATETIME_OVERFLOW with the fields set to 99
   outside -1,721,058 to 3,652,437. */
WV_EXPORT int32_t wvtime_get_date_by_ndays_from_zero(int32_t n, int32_t *year, int32_t *month,
                                                     int32_t *day);
WV_EXPORT int32_t dfm_is_x_char(int32_t c);

/* ---- Current time --------------------------------------------------------- */

/* Local date and time, no zone; precision 0 gives fraction 0. */
WV_EXPORT wvtime wvtime_now(int32_t precision);
/* The time in the given zone (minutes, taken as int16), carrying that zone. */
WV_EXPORT wvtime wvtime_now_ltz(int32_t precision, int32_t zone);
/* A system time broken down in local time, no zone; 13 zero bytes when it
   has no date in the calendar's range. */
WV_EXPORT wvtime wvtime_from_unix_time_2(int64_t seconds, int32_t microseconds, int32_t precision);
/* Nanoseconds of the microseconds cut to `precision` digits (0-5; others
   keep all 6). */
WV_EXPORT int32_t wvtime_get_prec_nanosec2(int32_t precision, int32_t microseconds);
/* The same for milliseconds (0-2 digits; others keep all 3). */
WV_EXPORT int32_t wvtime_get_prec_nanosec1(int32_t precision, int32_t milliseconds);
/* Seconds since 1970-01-01 00:00:00 plus the zone (minutes, as int16) into
   tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year order; 0, or
   EC_DATETIME_OVERFLOW when the date has no Gregorian year in int32. */
WV_EXPORT int32_t wvtime_fast_second_to_date(int64_t seconds, int32_t *out, int32_t zone);

/* ---- Calendar arithmetic -------------------------------------------------- */

/* Adds n days across the gap; 0, EC_DATETIME_OVERFLOW (fields 99) when the
   result leaves -4712-01-01 .. 9999-12-31, or EC_DAY_RANGE (fields
   unchanged) on a February 29 the compatibility mode lacks. */
WV_EXPORT int32_t wvtime_date_add(int32_t *year, int32_t *month, int32_t *day, int32_t n);
/* Adds n units (WVTIME_UNIT_*); outputs written only on success. */
WV_EXPORT int32_t wvtime_add_by_fmt_inl(int32_t *year, int32_t *month, int32_t *day, int32_t *hour,
                                        int32_t *minute, int32_t *second, int32_t *nanoseconds,
                                        int32_t unit, int64_t n);
WV_EXPORT int32_t wvtime_add_by_fmt(const wvtime *src, int32_t unit, int64_t n, wvtime *dst);
/* The whole part of a number of days added to the date; time and zone kept. */
WV_EXPORT int32_t wvtime_date_add_number(const wvtime *v, wvtime *out, double days);
/* Date/time plus or minus a number of days, its fraction spread over the
   time fields; the zone is kept. NaN, infinity and beyond +-5,373,483 days
   give EC_DATETIME_OVERFLOW. */
WV_EXPORT int32_t datetime_add_number(const wvtime *v, wvtime *out, double days);
WV_EXPORT int32_t datetime_sub_number(const wvtime *v, wvtime *out, double days);

/* ---- Normalisation of field sets ------------------------------------------ */

/* Carries into 0-999,999,999 ns, 0-59 s and min, 0-23 h (floor division);
   returns the days carried out of the hours. */
WV_EXPORT int32_t format_time(int32_t *hour, int32_t *minute, int32_t *second,
                              int32_t *nanoseconds);
/* Moves whole years out of the months (years is a year-month interval's
   first field). Negative months end in 1-12; others in 0-11 with flag
   non-zero, in 1-12 with flag 0. */
WV_EXPORT void wvtime_format_date(int32_t *years, int32_t *months, int32_t flag);
/* Gives years and months the sign of their total when they disagree. */
WV_EXPORT void wvtime_format_date_sign(int32_t *years, int32_t *months);

WV_END_DECLS

#endif /* WV_WVTIME_H */
