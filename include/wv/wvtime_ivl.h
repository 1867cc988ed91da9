/*
 * Intervals: the year-month value `interval_ym` and the day-time value
 * `interval_dt`, their type word, validation, comparison, totals, sums,
 * casts, products by a number, fraction rounding, date/time values plus or
 * minus an interval; the interval text forms and readers; the default text
 * of a date/time value, zones and the small value utilities; and numbers of
 * days, hours, minutes, seconds, years or months as intervals.
 *
 * Type word: bits 8-15 the kind (0 YEAR .. 12 SECOND, see INTERVAL_*), bits
 * 4-7 the leading precision (0-9), bits 0-3 the fractional precision (0-6).
 * Words with a kind above 12 or a leading precision above 9 are refused with
 * EC_INTERVAL_OVERFLOW by validation and casts.
 *
 * Totals never overflow: month totals are 64-bit, microsecond totals use a
 * 128-bit intermediate. Every routine is reentrant; the only shared state
 * read is `global_calc_var` (compatibility mode, default zone).
 */
#ifndef WV_WVTIME_IVL_H
#define WV_WVTIME_IVL_H

#include "wv_base.h"
#include "wvtime.h"
#include "xdec.h"

WV_BEGIN_DECLS

struct mem_heap; /* wv/mem_heap.h */

#ifndef EC_DATA_OVERFLOW
#define EC_DATA_OVERFLOW (-6102) /* "Data overflow" */
#endif
#ifndef EC_DIVIDE_ZERO
#define EC_DIVIDE_ZERO (-6103) /* "Divide zero" */
#endif
#ifndef EC_INVALID_INTERVAL
#define EC_INVALID_INTERVAL (-6115) /* "Invalid interval data" */
#endif
#ifndef EC_INTERVAL_OVERFLOW
#define EC_INTERVAL_OVERFLOW (-6117) /* "Interval data overflow" */
#endif
#ifndef EC_TYPE_CAST_FORBIDDEN
#define EC_TYPE_CAST_FORBIDDEN (-6120) /* "Type cast is forbidden" */
#endif
#ifndef EC_INTERVAL_LEAD_OVERFLOW
#define EC_INTERVAL_LEAD_OVERFLOW (-6126) /* "Interval day second leading precision overflow" */
#endif
#ifndef EC_TIME_ZONE_RANGE
#define EC_TIME_ZONE_RANGE (-6146) /* "time zone out of range" */
#endif
#ifndef EC_INTERVAL_MONTH_RANGE
#define EC_INTERVAL_MONTH_RANGE (-6171) /* "Interval month must be between 0 and 11" */
#endif
#ifndef EC_INVALID_PARAM
#define EC_INVALID_PARAM (-6803) /* "Invalid parameter value" */
#endif

/* Interval kinds. */
#define INTERVAL_YEAR 0
#define INTERVAL_YEAR_TO_MONTH 1
#define INTERVAL_MONTH 2
#define INTERVAL_DAY 3
#define INTERVAL_DAY_TO_HOUR 4
#define INTERVAL_DAY_TO_MINUTE 5
#define INTERVAL_DAY_TO_SECOND 6
#define INTERVAL_HOUR 7
#define INTERVAL_HOUR_TO_MINUTE 8
#define INTERVAL_HOUR_TO_SECOND 9
#define INTERVAL_MINUTE 10
#define INTERVAL_MINUTE_TO_SECOND 11
#define INTERVAL_SECOND 12

#define INTERVAL_NTYPE(kind, lead, frac) ((int32_t)((kind)*256 + (lead)*16 + (frac)))
#define INTERVAL_KIND(word) (((word) >> 8) & 0xFF)
#define INTERVAL_LEAD(word) (((word) >> 4) & 0xF)
#define INTERVAL_FRAC(word) ((word)&0xF)

/* Date/time type codes. */
#define WVTIME_TYPE_DATE 14
#define WVTIME_TYPE_TIME 15
#define WVTIME_TYPE_DATETIME 16
#define WVTIME_TYPE_TIME_TZ 22
#define WVTIME_TYPE_DATETIME_TZ 23
#define WVTIME_TYPE_DATETIME9 26
#define WVTIME_TYPE_DATETIME9_TZ 27

/* The longest default date/time text, and the longest interval text of a
   value within its precision; a buffer needs one byte more. */
#define WVTIME_TEXT_MAX 37
#define INTERVAL_TEXT_MAX 57

typedef struct interval_ym {
    int32_t years;
    int32_t months;
    int32_t type;
} interval_ym;

typedef struct interval_dt {
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t fraction; /* microseconds */
    int32_t type;
} interval_dt;

WV_STATIC_ASSERT(sizeof(interval_ym) == 12, "interval_ym is 12 bytes");
WV_STATIC_ASSERT(sizeof(interval_dt) == 24, "interval_dt is 24 bytes");

/* |leading field| <= max_lead[p]; entry 0 is 1. */
WV_EXPORT extern const int32_t max_lead[10];
WV_EXPORT extern const int32_t wvtime_interval_op_map[13][13];

/* ---- Values ---------------------------------------------------------------- */

/* 0 or EC_INTERVAL_OVERFLOW; word 0xFFFF means the value's own word. */
WV_EXPORT int32_t interval_ym_validate(const interval_ym *v, int32_t word);
WV_EXPORT int32_t interval_dt_validate(const interval_dt *v, int32_t word);
/* The leading kind; 13 above 12. */
WV_EXPORT int32_t get_lead_qua(int32_t kind);
/* The type word of an operation on a and b; 0, or EC_INTERVAL_OVERFLOW (out
   untouched) for a kind above 12 or a leading precision above 9. */
WV_EXPORT int32_t get_interval_op_prec(int32_t a, int32_t b, int32_t *out);
WV_EXPORT void interval_expand_prec(int32_t *word);
WV_EXPORT int32_t interval_ym_cmp(const interval_ym *a, const interval_ym *b);
WV_EXPORT int32_t interval_dt_cmp(const interval_dt *a, const interval_dt *b);
/* Total months and total whole seconds, both 64-bit. */
WV_EXPORT int64_t wvtime_iv_ym_sum(const interval_ym *v);
WV_EXPORT int64_t wvtime_iv_dt_sum(const interval_dt *v);
/* Truncated quotient of the totals (months; microseconds); EC_DIVIDE_ZERO
   for a zero divisor, EC_DATA_OVERFLOW outside int32. */
WV_EXPORT int32_t interval_ym_division(const interval_ym *a, const interval_ym *b, int32_t *q);
WV_EXPORT int32_t interval_dt_division(const interval_dt *a, const interval_dt *b, int32_t *q);
WV_EXPORT void wvdt_clear_interval_ym_info(interval_ym *v);
WV_EXPORT void wvdt_clear_interval_dt_info(interval_dt *v);
/* out must be distinct from the operands. */
WV_EXPORT int32_t interval_ym_add(const interval_ym *a, const interval_ym *b, interval_ym *out);
WV_EXPORT int32_t interval_ym_sub(const interval_ym *a, const interval_ym *b, interval_ym *out);
WV_EXPORT int32_t interval_dt_add(const interval_dt *a, const interval_dt *b, interval_dt *out);
WV_EXPORT int32_t interval_dt_sub(const interval_dt *a, const interval_dt *b, interval_dt *out);
/* The two normalisation steps of a day-time sum, by the kind of the value's
   type word. The sign step: fields of mixed signs are recomputed from their
   total so that each takes its sign; the hour kinds fold the days into the
   hours, the minute kinds days and hours into the minutes, SECOND all into
   the seconds. The carry step: each field below the leading one is brought
   under its base (24, 60, 60, 1,000,000), the quotient, truncated toward
   zero, going to the next larger field. 0, or EC_INTERVAL_OVERFLOW with the
   value unchanged when a field would leave int32. */
WV_EXPORT int32_t wvtime_format_time_sign(interval_dt *v);
WV_EXPORT int32_t wvtime_format_time_ex(interval_dt *v);
/* The target is out's type word (for day-time, kind byte 0 keeps the
   source's word); round 1 rounds the dropped fields half up. */
WV_EXPORT int32_t cast_interval_ym(interval_ym *out, const interval_ym *src, int32_t round);
WV_EXPORT int32_t cast_interval_dt(interval_dt *out, const interval_dt *src, int32_t round);
/* Products and quotients by a double: EC_DIVIDE_ZERO for a zero divisor,
   EC_INTERVAL_OVERFLOW for a non-finite factor or product or one outside
   (-2^63, 2^63), EC_DATA_OVERFLOW for a year count outside int32. */
WV_EXPORT int32_t interval_ym_mul(const interval_ym *a, interval_ym *out, double x);
WV_EXPORT int32_t interval_ym_div(const interval_ym *a, interval_ym *out, double x);
WV_EXPORT int32_t interval_dt_mul(const interval_dt *a, interval_dt *out, double x);
WV_EXPORT int32_t interval_dt_div(const interval_dt *a, interval_dt *out, double x);
/* Year-month operations carrying a fraction of a month beside the value. */
WV_EXPORT int32_t interval_ym_add_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 const interval_ym *b, const xdec *pb,
                                                 interval_ym *out, xdec *po);
WV_EXPORT int32_t interval_ym_sub_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 const interval_ym *b, const xdec *pb,
                                                 interval_ym *out, xdec *po);
WV_EXPORT int32_t interval_ym_mul_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 interval_ym *out, xdec *po, double x);
WV_EXPORT int32_t interval_ym_div_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 interval_ym *out, xdec *po, double x);
/* Nanoseconds rounded half up to `digits` digits; may reach 10^9. */
WV_EXPORT uint32_t wvtime_trunc_msec(uint32_t ns, int32_t digits);
WV_EXPORT int32_t wv_interval_round(int32_t *days, int32_t *hours, int32_t *minutes,
                                    int32_t *seconds, int32_t *fraction, int32_t src, int32_t next,
                                    int32_t dst, int32_t maxlead, int32_t kind);
WV_EXPORT int32_t wv_interval_add_by_fmt_inl(int32_t *days, int32_t *hours, int32_t *minutes,
                                             int32_t *seconds, int32_t *fraction, int32_t unit,
                                             int64_t amount, int32_t maxlead, int32_t kind);
WV_EXPORT void interval_set_useless_field_zero(int32_t kind, int32_t *w);
WV_EXPORT void wv_interval_ym_read_from_rec(const uint8_t *rec, interval_ym *v);
WV_EXPORT void wv_interval_ym_write_to_rec(const interval_ym *v, uint8_t *rec);
WV_EXPORT void wv_interval_dt_read_from_rec(const uint8_t *rec, interval_dt *v);
WV_EXPORT void wv_interval_dt_write_to_rec(const interval_dt *v, uint8_t *rec);
/* The out value may be the input value; written only on success. */
WV_EXPORT int32_t datetime_add_interval_ym(const wvtime *v, const interval_ym *iv, wvtime *out);
WV_EXPORT int32_t datetime_sub_interval_ym(const wvtime *v, const interval_ym *iv, wvtime *out);
WV_EXPORT int32_t wvtime_date_add_iv_ym(const wvtime *v, const interval_ym *iv, wvtime *out);
WV_EXPORT int32_t datetime_add_interval_dt(const wvtime *v, const interval_dt *iv, wvtime *out);
WV_EXPORT int32_t datetime_sub_interval_dt(const wvtime *v, const interval_dt *iv, wvtime *out);

/* ---- Interval text --------------------------------------------------------- */

/* Writes the SQL type name; its length (0 for a kind above 12). The buffer
   needs 40 bytes. */
WV_EXPORT int32_t interval_ntype_to_name(int32_t word, char *buf);
/* Writers: word 0 means the value's own. The buffer needs
   INTERVAL_TEXT_MAX + 1 bytes; a value whose text would be longer (fields
   beyond its precision) gets an empty text and 0, else 1. */
WV_EXPORT int32_t wv_interval_ym_to_char(const interval_ym *v, char *buf, int32_t word);
WV_EXPORT int32_t wv_interval_dt_to_char(const interval_dt *v, char *buf, int32_t word);
WV_EXPORT int32_t wv_interval_ym_to_char_ora_fmt(const interval_ym *v, char *buf, int32_t word);
WV_EXPORT int32_t wv_interval_dt_to_char_ora_fmt(const interval_dt *v, char *buf, int32_t word);
WV_EXPORT int32_t wv_interval_dt_to_char_oracle(const interval_dt *v, char *buf, int32_t word);
/* Readers of a literal or bare field text; 0 or the code (also pushed on
   the session's error stack). */
WV_EXPORT int32_t wv_interval_ym_from_char(sess_ctx *ctx, const char *text, interval_ym *out,
                                           int32_t word);
WV_EXPORT int32_t wv_interval_dt_from_char(sess_ctx *ctx, const char *text, interval_dt *out,
                                           int32_t word);
/* 1 when the text is a complete literal that reads and casts to word. */
WV_EXPORT int32_t wv_interval_cast_string(sess_ctx *ctx, const char *text, int32_t word,
                                          interval_ym *ym, interval_dt *dt);
/* Pieces of the literal reader, over the caller's region heap (whose
   allocations are checked; a heap that runs out makes the text no literal).
   1 when the text is a literal of the class (the value typed by its own
   qualifier, written to *word), 0 otherwise. */
WV_EXPORT int32_t wv_interval_cast_ym_string(sess_ctx *ctx, const char *text, int32_t *word,
                                             interval_ym *out, struct mem_heap *heap);
WV_EXPORT int32_t wv_interval_cast_dt_string(sess_ctx *ctx, const char *text, int32_t *word,
                                             interval_dt *out, struct mem_heap *heap);
/* The shape INTERVAL sign 'value' qualifier: the upper-cased copy, the text
   between the quotes, the qualifier, the copy's end and the sign. */
WV_EXPORT int32_t wv_interval_cast_str_low(sess_ctx *ctx, const char *text, char **copy,
                                           char **inner, char **cursor, char **end, int32_t *sign,
                                           struct mem_heap *heap);
/* 1 when the keyword is the next word; *after points past it. */
WV_EXPORT int32_t wv_process_sub_cast_string(const char *text, const char *keyword,
                                             const char **after);
/* An optional "(p)" (and "(p, s)" for SECOND) at the text; 1 when it reads
   within the limits (or is absent: the defaults), *after past it. */
WV_EXPORT int32_t wv_process_precison_cast_string(sess_ctx *ctx, const char *text,
                                                  const char **after, int32_t *p, int32_t pdef,
                                                  int32_t pmax, struct mem_heap *heap);
WV_EXPORT int32_t wv_process_precison_second_cast_string(sess_ctx *ctx, const char *text,
                                                         const char **after, int32_t *p,
                                                         int32_t pdef, int32_t pmax, int32_t *s,
                                                         int32_t sdef, int32_t smax,
                                                         struct mem_heap *heap);
WV_EXPORT int32_t wv_get_ym_from_str(const char *text, int32_t word, interval_ym *out,
                                     int32_t *sign);
WV_EXPORT int32_t wv_ym_from_char_ex(const char *text, interval_ym *out, int32_t word);
WV_EXPORT int32_t wv_get_dt_from_str(const char *text, int32_t word, interval_dt *out,
                                     int32_t *sign);
WV_EXPORT int32_t wv_dt_from_char_ex(const char *text, interval_dt *out, int32_t word);
WV_EXPORT int32_t optok(const char *text, int32_t *sign);
WV_EXPORT int32_t separate_one_from_dtstr(const char *text, int32_t *value, char sep);
WV_EXPORT int32_t separate_fraction_from_dtstr(const char *text, int32_t *micro, char sep,
                                               int32_t *next);

/* ---- Date/time default text, zones, utilities ------------------------------ */

/* The buffer needs WVTIME_TEXT_MAX + 1 bytes. 0; EC_INVALID_DATETIME with
   an empty text when damaged fields would make the text longer. Word -1:
   as many fraction digits as the value has; otherwise its low 12 bits,
   clamped to 0-9. */
WV_EXPORT int32_t wvtime_to_char_low(const wvtime *v, int32_t type, int32_t word, int32_t adjust,
                                     char dec, char *buf);
WV_EXPORT int32_t wvtime_to_char(const wvtime *v, int32_t type, int32_t word, char *buf);
WV_EXPORT int32_t wvtime_to_char_without_adjust(const wvtime *v, int32_t type, int32_t word,
                                                char *buf);
WV_EXPORT int32_t wvtime_to_char_with_nls(const wvtime *v, int32_t type, int32_t word, char dec,
                                          char *buf);
/* "DATETIME '...'"; 1, or 0 with an empty text for a damaged value. The
   buffer needs 50 bytes. */
WV_EXPORT int32_t datetime_to_char(const wvtime *v, char *buf);
WV_EXPORT int32_t wvtime_day_of_year(const wvtime *v);
WV_EXPORT int32_t wvtime_datetime_validate(wvtime v);
WV_EXPORT int32_t date_from_long(int64_t n, wvtime *out);
WV_EXPORT int32_t datetime_from_long(int64_t n, wvtime *out);
WV_EXPORT int32_t time_from_long(int64_t n, wvtime *out);
WV_EXPORT int32_t wvtime_round_by_prec(const wvtime *v, int32_t word, wvtime *out);
WV_EXPORT int16_t wvtime_get_tz(const wvtime *v);
WV_EXPORT void wvtime_set_tz(wvtime *v, int16_t zone);
/* "+hh:mm" or "-hh:mm" (7 bytes with the NUL); 0 or EC_DATETIME_OVERFLOW. */
WV_EXPORT int32_t wvtime_tz_to_str(int32_t zone, char *buf);
/* 0, or EC_TIME_ZONE_RANGE with the zone untouched. */
WV_EXPORT int32_t wvtime_check_time_zone(const char *text, int16_t *zone);
WV_EXPORT wvtime wvtime_now_tz(int32_t precision);
WV_EXPORT wvtime wvtime_now_tz2(int32_t precision);
WV_EXPORT int32_t wvtime_is_equ_low(const wvtime *a, const wvtime *b, int32_t type);

/* ---- Numbers as intervals -------------------------------------------------- */

/* x days ("DAY", length 3), hours (4), minutes (6) or seconds (6) as DAY TO
   SECOND; x years ("YEAR", 4) or months ("MONTH", 5) as YEAR TO MONTH. The
   unit is compared case-insensitively over `len` characters; a mismatch
   gives EC_INVALID_PARAM. A rounded last field carries into the next. */
WV_EXPORT int32_t xdec_to_ivdt(const xdec *x, const char *unit, int32_t len, interval_dt *out);
WV_EXPORT int32_t xdec_to_ivym(const xdec *x, const char *unit, int32_t len, interval_ym *out);

WV_END_DECLS

#endif /* WV_WVTIME_IVL_H */
