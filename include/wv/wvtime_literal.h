/*
 * The default date/time literal reader: «2024-01-15 10:30:45.123 +08:00»,
 * digit runs such as «20240115103045», time-only text, and the keyword
 * forms DATE '…', TIME '…', TIMESTAMP '…' and DATETIME '…'; and the entries
 * that fit the value to a target type code (14 DATE, 15 TIME, 16 DATETIME,
 * 22 TIME WITH TIME ZONE, 23 DATETIME WITH TIME ZONE, 26 DATETIME(9),
 * 27 DATETIME(9) WITH TIME ZONE).
 *
 * Kind flags: 1 time-only text, 2 a DATE literal, 4 empty text, 8 a zone
 * (or a trailing Z) was read. On entry 0, 1 (time expected) or 2 (date
 * expected). At most 127 characters after the outer spaces. An empty text
 * gives the empty value 1900-01-01 00:00:00 and stands for NULL (109).
 */
#ifndef WV_WVTIME_LITERAL_H
#define WV_WVTIME_LITERAL_H

#include "wvtime.h"

WV_BEGIN_DECLS

#define WVTIME_EMPTY_TEXT 109 /* "Try convert empty string" */

/* 1 read, 0 refused (the value may then be partly written). state (may be
   null) receives the field the reader would fill next: 1 year .. 7
   fraction, 8 zone hours, 9 zone minutes, 10 complete. */
WV_EXPORT int32_t wvtime_from_char_ex_new2_with_nls(const char *text, int32_t len, wvtime *v,
                                                    int32_t *flags, int32_t *prec, int32_t *state,
                                                    char dec);
WV_EXPORT int32_t wvtime_from_char_ex_new2(const char *text, int32_t len, wvtime *v, int32_t *flags,
                                           int32_t *prec, int32_t *state);
WV_EXPORT int32_t wvtime_from_char(const char *text, int32_t len, wvtime *v);
/* 0, WVTIME_EMPTY_TEXT, or EC_INVALID_DATETIME. */
WV_EXPORT int32_t wvtime_from_char_ex(const char *text, int32_t len, wvtime *v);
/* For a target type: a text without zone takes +08:00. DATE refuses
   time-only text and TIME a DATE literal. */
WV_EXPORT int32_t wvtime_from_char_ex2(const char *text, int32_t len, int32_t type, wvtime *v,
                                       int32_t *prec);
WV_EXPORT int32_t wvtime_from_char_ex2_with_adjust(const char *text, int32_t len, int32_t type,
                                                   wvtime *v, int32_t *prec);
/* The worker of both: adjust 1 is the _with_adjust form. */
WV_EXPORT int32_t wvtime_from_char_ex2_low(const char *text, int32_t len, int32_t type, wvtime *v,
                                           int32_t *prec, int32_t adjust);
/* As wvtime_from_char_ex2, a text without zone keeping none. */
WV_EXPORT int32_t wvtime_from_char_ex3(const char *text, int32_t len, int32_t type, wvtime *v,
                                       int32_t *prec);
/* The type code becomes what the text holds (zone, nine-digit fraction). */
WV_EXPORT int32_t wvtime_from_char_with_chg_dtype(const char *text, int32_t len, int32_t *type,
                                                  wvtime *v, int32_t *prec);
WV_EXPORT int32_t wvtime_from_char_with_chg_dtype_with_adjust(const char *text, int32_t len,
                                                              int32_t *type, wvtime *v,
                                                              int32_t *prec);
/* The worker of both: adjust 1 is the _with_adjust form. */
WV_EXPORT int32_t wvtime_from_char_with_chg_dtype_low(const char *text, int32_t len, int32_t *type,
                                                      wvtime *v, int32_t *prec, int32_t adjust);
/* A text without zone takes the given one; 1 or 0. */
WV_EXPORT int32_t wvtime_from_char_with_tz(const char *text, int32_t len, int32_t zone, wvtime *v);
/* 0, WVTIME_EMPTY_TEXT, EC_INVALID_DATETIME, or -6146 for a zone outside
   -779..840. */
WV_EXPORT int32_t wvtime_from_char_with_tz2(const char *text, int32_t len, int32_t zone, wvtime *v);
/* For a WITH LOCAL TIME ZONE target: a zoned text is moved to the session
   zone, the fraction rounded to the word's precision. */
WV_EXPORT int32_t wvtime_ltz_from_char(const char *text, int32_t len, wvtime *v, int32_t word,
                                       int32_t session_zone);

WV_EXPORT void wvtime_reset(wvtime *v, int32_t type);
WV_EXPORT void wvtime_reset_ex(wvtime *v, int32_t type);
WV_EXPORT void wvtime_reset_low(wvtime *v, int32_t type, int32_t adjust);
WV_EXPORT void wvtime_reset_time_ymd(wvtime *v, int32_t type, int32_t adjust);
WV_EXPORT void wvtime_fill_empty(wvtime *v);
WV_EXPORT int32_t wvtime_is_empty(const wvtime *v);
/* 1 when a quoted text follows the keyword in the zero-terminated buffer
   (moved to its start), else 0. */
WV_EXPORT int32_t wvtime_cut_prefix(char *buf, int32_t keyword_len);
/* The length without a trailing Z and the blanks before it; *z 1 then. */
WV_EXPORT int32_t wvtime_from_char_skip_end_z(const char *text, int32_t len, int32_t *z);

/* The reader's steps over its work buffer (zero-terminated, its outer
   blanks and a trailing Z cut). The parse state is the field to fill next,
   as the reader reports it; 10 is a signed year when the run starts with
   its sign, otherwise complete. */

/* The colon rule, colon the position of the first ':': two characters or
   fewer before it make the text time-only (*flags = 1); in compatibility
   mode 4 three digits before it refuse. 1 passes, 0 refuses. */
WV_EXPORT int32_t wvtime_check_hour_valid_by_colon(const char *buf, int32_t colon, int32_t *flags);
/* Passes the separator run at *pos up to the next digit (or the end): blanks
   anywhere, and one other character that fits the field to fill next (a T
   before the hour, once, *t_mark then 1; the zone's sign into *zsign; ':'
   before the zone minutes; dec before the fraction; before a date or time
   field anything but a letter, and not '-' before the hour). At position 0
   only '+', or '-' when the next field is not the hour. 1 passed, 0
   refused. */
WV_EXPORT int32_t wvtime_from_char_jump_separator(const char *buf, int32_t len, int32_t *pos,
                                                  char dec, int32_t state, int32_t *t_mark,
                                                  char *zsign);
/* Reads a run of count digits field by field from *state on, storing each
   field through the validating setters; a run longer than its field goes on
   into the next ones. *prec receives the fraction's precision, *zone
   accumulates the zone by zsign, *flags gets 8 for a zone. When the run is
   not final, digits[count] is the character after it (the second field
   ends early before any other than dec). A final run must leave the date
   complete. 1 read, 0 refused. */
WV_EXPORT int32_t wvtime_from_char_ex_new2_low(const char *digits, wvtime *v, int32_t count,
                                               int32_t *state, int32_t *prec, char zsign, char dec,
                                               int32_t *zone, int32_t *flags, int32_t final);

WV_END_DECLS

#endif /* WV_WVTIME_LITERAL_H */
