/*
 * Fixed text of packed date/time values, the 64-bit time word (seconds
 * since 1970-01-01 00:00:00 UTC from bit 20, microseconds in the low 20
 * bits) and the numbered conversion styles.
 */
#ifndef WV_WVDT_TEXT_H
#define WV_WVDT_TEXT_H

#include "wvdt.h"

WV_BEGIN_DECLS

/* The longest fixed text with its terminating zero. */
#define WVDT_TEXT_MAX 31

/* "Y-MM-DD HH:MI:SS" and a fraction without its trailing zeros when it is
   not 0. 1, or 0 with nothing written for a damaged value. */
WV_EXPORT int32_t wvdt_to_char(const uint8_t *dt, char *buf);
WV_EXPORT int32_t wvdt2_to_char(const uint8_t *dt, char *buf);
WV_EXPORT int32_t wv_date_to_char(const uint8_t *date, char *buf);
WV_EXPORT int32_t wv_time_to_char(const uint8_t *time, char *buf);
/* Reads a zero-terminated literal and packs it as a DATETIME: 0, 109
   (empty: the empty value packed), or the reader's negative code with dt
   unwritten. */
WV_EXPORT int32_t wvdt_from_char(const char *text, uint8_t *dt);

/* The system time: the seconds written, the microseconds returned. */
WV_EXPORT int32_t wv_get_micro_sec(uint64_t *seconds);
WV_EXPORT uint64_t wv_get_time_with_micro(void);
WV_EXPORT void wv_time_with_micro_split(uint64_t word, uint64_t *seconds, uint32_t *microseconds);
/* The milliseconds of the current second, 0-999. */
WV_EXPORT int32_t wv_get_millisec(void);
/* The time word of a literal read as local time; the reader's code, or
   EC_INVALID_DATETIME when the local time has no system time. */
WV_EXPORT int32_t char_to_time(const char *text, uint64_t *word);
/* The word's local date and time as wvdt_to_char text; 1. */
WV_EXPORT int32_t time_to_char(uint64_t word, char *buf);
WV_EXPORT wvtime wvtime_cvt_rrec_time(uint64_t word);

/* The format-model text of a conversion style (selector 3: with the zone),
   or null. */
WV_EXPORT const char *wvdt_fmt_str_by_style(int32_t style, int32_t selector);

WV_END_DECLS

#endif /* WV_WVDT_TEXT_H */
