/*
 * Packed date/time forms, as rows, replies and column batches carry them:
 * bit fields read as little-endian integers (bit n is bit n % 8 of byte
 * n / 8). The date part is 3 bytes (year 15 bits, month 4, day 5); the time
 * part 5 bytes with a microsecond fraction or 6 with a nanosecond fraction
 * (hour 5 bits, minute 6, second 6, fraction 20 or 30). A stored year above
 * 9999 is the negative year v - 32768.
 *
 * The field codec reads and writes single fields; the fast codecs convert
 * whole values to and from `wvtime`. Neither checks: values received from
 * elsewhere go through the validators first.
 */
#ifndef WV_WVDT_H
#define WV_WVDT_H

#include "wvtime.h"

WV_BEGIN_DECLS

/* SQL type codes of the packed forms. */
#define WVDT_TYPE_DATE 14         /* 3 bytes */
#define WVDT_TYPE_TIME 15         /* 5 bytes */
#define WVDT_TYPE_DATETIME 16     /* 8 bytes */
#define WVDT_TYPE_TIME_TZ 22      /* 7 bytes: TIME, zone at 5-6 */
#define WVDT_TYPE_DATETIME_TZ 23  /* 10 bytes: DATETIME, zone at 8-9 */
#define WVDT_TYPE_DATETIME9 26    /* 9 bytes: date, nanosecond time part */
#define WVDT_TYPE_DATETIME9_TZ 27 /* 11 bytes: DATETIME(9), zone at 9-10 */

#define WVDT_DATE_LEN 3
#define WVDT_TIME_LEN 5
#define WVDT_DATETIME_LEN 8
#define WVDT_DATETIME9_LEN 9
#define WVTIME_ORG_FMT_LEN 12

/* A DATETIME returned by value. */
typedef struct wvdt {
    uint8_t bytes[WVDT_DATETIME_LEN];
} wvdt;

/* ---- Field codec ---------------------------------------------------------- */

WV_EXPORT int32_t wv_date_get_year(const uint8_t *date);
WV_EXPORT int32_t wv_date_get_month(const uint8_t *date);
WV_EXPORT int32_t wv_date_get_day(const uint8_t *date);
WV_EXPORT void wv_date_set_year(uint8_t *date, int32_t year);
WV_EXPORT void wv_date_set_month(uint8_t *date, int32_t month);
WV_EXPORT void wv_date_set_day(uint8_t *date, int32_t day);

WV_EXPORT int32_t wv_time_get_hour(const uint8_t *time);
WV_EXPORT int32_t wv_time_get_min(const uint8_t *time);
WV_EXPORT int32_t wv_time_get_sec(const uint8_t *time);
WV_EXPORT int32_t wv_time_get_msec(const uint8_t *time);
WV_EXPORT void wv_time_set_hour(uint8_t *time, int32_t hour);
WV_EXPORT void wv_time_set_min(uint8_t *time, int32_t minute);
WV_EXPORT void wv_time_set_sec(uint8_t *time, int32_t second);
WV_EXPORT void wv_time_set_msec(uint8_t *time, int32_t microseconds);
/* The fraction: 30 bits when nano is non-zero, else 20. */
WV_EXPORT int32_t wv_time_get_msec_low(const uint8_t *time, int32_t nano);
WV_EXPORT void wv_time_set_msec_low(uint8_t *time, int32_t value, int32_t nano);

/* DATETIME: date part at byte 0, time part at byte 3. */
WV_EXPORT int32_t wvdt_get_year(const uint8_t *dt);
WV_EXPORT int32_t wvdt_get_month(const uint8_t *dt);
WV_EXPORT int32_t wvdt_get_day(const uint8_t *dt);
WV_EXPORT int32_t wvdt_get_hour(const uint8_t *dt);
WV_EXPORT int32_t wvdt_get_min(const uint8_t *dt);
WV_EXPORT int32_t wvdt_get_sec(const uint8_t *dt);
WV_EXPORT int32_t wvdt_get_msec(const uint8_t *dt);
WV_EXPORT void wvdt_set_year(uint8_t *dt, int32_t year);
WV_EXPORT void wvdt_set_month(uint8_t *dt, int32_t month);
WV_EXPORT void wvdt_set_day(uint8_t *dt, int32_t day);
WV_EXPORT void wvdt_set_hour(uint8_t *dt, int32_t hour);
WV_EXPORT void wvdt_set_min(uint8_t *dt, int32_t minute);
WV_EXPORT void wvdt_set_sec(uint8_t *dt, int32_t second);
WV_EXPORT void wvdt_set_msec(uint8_t *dt, int32_t microseconds);
/* DATETIME(9): the same places, a 30-bit nanosecond fraction. */
WV_EXPORT int32_t wvdt2_get_year(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_get_month(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_get_day(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_get_hour(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_get_min(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_get_sec(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_get_msec(const uint8_t *dt);
WV_EXPORT void wvdt2_set_msec(uint8_t *dt, int32_t nanoseconds);
/* The shared bodies of the DATETIME and DATETIME(9) field codecs; nano
   (non-zero for DATETIME(9)) matters only to the fraction. */
WV_EXPORT int32_t wvdt_get_year_low(const uint8_t *dt, int32_t nano);
WV_EXPORT int32_t wvdt_get_month_low(const uint8_t *dt, int32_t nano);
WV_EXPORT int32_t wvdt_get_day_low(const uint8_t *dt, int32_t nano);
WV_EXPORT int32_t wvdt_get_hour_low(const uint8_t *dt, int32_t nano);
WV_EXPORT int32_t wvdt_get_min_low(const uint8_t *dt, int32_t nano);
WV_EXPORT int32_t wvdt_get_sec_low(const uint8_t *dt, int32_t nano);
WV_EXPORT void wvdt_set_year_low(uint8_t *dt, int32_t year, int32_t nano);
WV_EXPORT void wvdt_set_month_low(uint8_t *dt, int32_t month, int32_t nano);
WV_EXPORT void wvdt_set_day_low(uint8_t *dt, int32_t day, int32_t nano);
WV_EXPORT void wvdt_set_hour_low(uint8_t *dt, int32_t hour, int32_t nano);
WV_EXPORT void wvdt_set_min_low(uint8_t *dt, int32_t minute, int32_t nano);
WV_EXPORT void wvdt_set_sec_low(uint8_t *dt, int32_t second, int32_t nano);
WV_EXPORT int32_t wvdt_get_msec_low(const uint8_t *dt, int32_t nano);
WV_EXPORT void wvdt_set_msec_low(uint8_t *dt, int32_t value, int32_t nano);
WV_EXPORT uint8_t *wvdt_get_date_from_datetime(uint8_t *dt);
WV_EXPORT uint8_t *wvdt_get_time_from_datetime(uint8_t *dt);

/* ---- Whole forms, field by field ----------------------------------------- */

WV_EXPORT void wvdt_clear_dt_info(uint8_t *dt, int32_t nano);
WV_EXPORT void wvdt_clear_date_info(uint8_t *date);
WV_EXPORT void wvdt_encode_low(uint8_t *dt, int32_t nano, int32_t year, int32_t month, int32_t day,
                               int32_t hour, int32_t minute, int32_t second, int32_t fraction);
WV_EXPORT void wvdt_encode(uint8_t *dt, int32_t year, int32_t month, int32_t day, int32_t hour,
                           int32_t minute, int32_t second, int32_t microseconds);
WV_EXPORT void wvdt2_encode(uint8_t *dt, int32_t year, int32_t month, int32_t day, int32_t hour,
                            int32_t minute, int32_t second, int32_t nanoseconds);
WV_EXPORT int32_t wvdt_date_encode(uint8_t *date, int32_t year, int32_t month, int32_t day);

WV_EXPORT void wvdt_decode(const uint8_t *dt, int32_t *year, int32_t *month, int32_t *day,
                           int32_t *hour, int32_t *minute, int32_t *second, int32_t *microseconds);
WV_EXPORT void wvdt2_decode(const uint8_t *dt, int32_t *year, int32_t *month, int32_t *day,
                            int32_t *hour, int32_t *minute, int32_t *second, int32_t *nanoseconds);
WV_EXPORT void wv_date_decode(const uint8_t *date, int32_t *year, int32_t *month, int32_t *day);
WV_EXPORT void wv_time_decode(const uint8_t *time, int32_t *hour, int32_t *minute, int32_t *second,
                              int32_t *microseconds);
WV_EXPORT void wv_time_decode_low(const uint8_t *time, int32_t nano, int32_t *hour, int32_t *minute,
                                  int32_t *second, int32_t *fraction);

/* 0 or EC_INVALID_DATE. An all-zero date part is the empty date and passes. */
WV_EXPORT int32_t wvdt_date_validate(const uint8_t *date);
WV_EXPORT int32_t wvdt_time_validate(const uint8_t *time);
WV_EXPORT int32_t wvdt2_time_validate(const uint8_t *time);
WV_EXPORT int32_t wvdt_datetime_validate(const uint8_t *dt);
WV_EXPORT int32_t wvdt2_datetime_validate(const uint8_t *dt);

/* ---- Clock and system time ------------------------------------------------ */

WV_EXPORT wvdt wvdt_now(void);
WV_EXPORT wvdt wvdt_now_ex(void);
/* A system time broken down in local time; the empty date (all zero) when it
   has none in the calendar's range. Return out. */
WV_EXPORT uint8_t *wvdt_from_time(int64_t t, uint8_t *out);
WV_EXPORT uint8_t *wvdt_from_time_ex(int64_t t, int32_t microseconds, uint8_t *out);
/* The system time of a DATETIME read as local time, the C library deciding
   whether summer time is in force; -1 when it has none. */
WV_EXPORT int64_t wvdt_to_time(const uint8_t *dt);

/* ---- Weekday, comparison, difference -------------------------------------- */

/* 0 Sunday to 6 Saturday. */
WV_EXPORT int32_t wv_date_day_of_week(const uint8_t *date);
WV_EXPORT int32_t wvdt_day_of_week(const uint8_t *dt);
WV_EXPORT int32_t wvdt_date_cmp(const uint8_t *a, const uint8_t *b);
WV_EXPORT int32_t wvdt_time_cmp(const uint8_t *a, const uint8_t *b);
WV_EXPORT int32_t wvdt2_time_cmp(const uint8_t *a, const uint8_t *b);
WV_EXPORT int32_t wvdt_time_cmp_low(const uint8_t *a, const uint8_t *b, int32_t nano);
WV_EXPORT int32_t wvdt_cmp(const uint8_t *a, const uint8_t *b);
/* a minus b in days, counted straight through the gap of 1582. */
WV_EXPORT int32_t wv_date_diff_day(const uint8_t *a, const uint8_t *b);
WV_EXPORT int32_t wvdt_diff_day(const uint8_t *a, const uint8_t *b);
/* Whole seconds since midnight. */
WV_EXPORT int32_t wv_time_nsecs_from_midnight(const uint8_t *time);
WV_EXPORT int32_t wv_time_diff_sec(const uint8_t *a, const uint8_t *b);
/* a minus b in whole seconds, saturating at the int32 limits. */
WV_EXPORT int32_t wvdt_diff_sec(const uint8_t *a, const uint8_t *b);

/* ---- Fast codecs ---------------------------------------------------------- */

WV_EXPORT void wvdt_date_encode_fast(const wvtime *v, uint8_t *out);
WV_EXPORT void wvdt_time_encode_fast(const wvtime *v, uint8_t *out);
WV_EXPORT void wvdt_encode_fast(const wvtime *v, uint8_t *out);
WV_EXPORT void wvdt_time_tz_encode_fast(const wvtime *v, uint8_t *out);
WV_EXPORT void wvdt_tz_encode_fast(const wvtime *v, uint8_t *out);
WV_EXPORT void wvdt2_encode_fast(const wvtime *v, uint8_t *out);
WV_EXPORT void wvdt2_tz_encode_fast(const wvtime *v, uint8_t *out);
/* Type 16 or 26 (any other code than 26 takes the microsecond form). */
WV_EXPORT void wvdt_encode_fast_low(const wvtime *v, int32_t type, uint8_t *out);
/* Type 23 or 27, the same way. */
WV_EXPORT void wvdt_tz_encode_fast_low(const wvtime *v, int32_t type, uint8_t *out);

WV_EXPORT void wv_date_decode_fast(const uint8_t *p, wvtime *out);
WV_EXPORT void wv_time_decode_fast(const uint8_t *p, wvtime *out);
WV_EXPORT void wvdt_decode_fast(const uint8_t *p, wvtime *out);
WV_EXPORT void wv_time_tz_decode_fast(const uint8_t *p, wvtime *out);
WV_EXPORT void wvdt_tz_decode_fast(const uint8_t *p, wvtime *out);
WV_EXPORT void wvdt2_decode_fast(const uint8_t *p, wvtime *out);
WV_EXPORT void wvdt2_tz_decode_fast(const uint8_t *p, wvtime *out);
/* DATETIME (nano 0) or DATETIME(9) (nano non-zero); zone 1000. */
WV_EXPORT void wvdt_decode_fast_low(const uint8_t *p, int32_t nano, wvtime *out);

/* ---- Dispatch by type code ------------------------------------------------ */

/* Packs the value into the form of the type code; the bytes written, 0 for
   an unknown code. For 16 and 26 with ltz non-zero and minutes (int16) not
   0 the value is first shifted by that many minutes; a value the shift
   takes out of range writes nothing and gives 0. */
WV_EXPORT int32_t wvtime_write_to_rec4(const wvtime *v, int32_t type, uint8_t *out, int32_t ltz,
                                       int32_t minutes);
/* Unpacks the form of the type code (13 zero bytes for an unknown code);
   for 16 and 26 the local-zone shift as above, the unshifted value kept
   when the shift fails. */
WV_EXPORT wvtime wvtime_from_rec4(const uint8_t *p, int32_t type, int32_t ltz, int32_t minutes);
/* What an unpacked DATETIME or DATETIME(9) value (type 16 or 26) reads back
   as through its record with the local-zone shift: the same as writing it
   with wvtime_write_to_rec4 unshifted and reading it with wvtime_from_rec4
   shifted, without the record for an ordinary value. 0, or -1 when the
   value has no record of the type. */
WV_EXPORT int32_t wvtime_ltz_reread(const wvtime *v, int32_t type, int32_t minutes, wvtime *out);

/* ---- The 12-byte microsecond form ----------------------------------------- */

/* Both return 12; wvtime_from_org_fmt gives EC_INVALID_DATE (out untouched)
   when the microseconds are above 999,999. */
WV_EXPORT int32_t wvtime_to_org_fmt(const wvtime *v, uint8_t *out);
WV_EXPORT int32_t wvtime_from_org_fmt(const uint8_t *in, wvtime *out);
WV_EXPORT void wvtime_org_construct(uint8_t *out, int32_t year, int32_t month, int32_t day,
                                    int32_t hour, int32_t minute, int32_t second,
                                    int32_t microseconds, int32_t zone);
WV_EXPORT void wvtime_org_deconstruct(const uint8_t *in, int32_t *year, int32_t *month,
                                      int32_t *day, int32_t *hour, int32_t *minute, int32_t *second,
                                      int32_t *microseconds, int16_t *zone);

/* The DATETIME of a value (fraction cut to microseconds, zone dropped). */
WV_EXPORT wvdt wvtime_to_wvdt(const wvtime *v);

WV_END_DECLS

#endif /* WV_WVDT_H */
