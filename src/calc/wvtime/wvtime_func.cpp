// EXTRACT, names, month ends, weeks, file times and SCNs for the SQL date
// functions.
#include "wv/wvtime_func.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include "calc/wvtime/wvtime_internal.h"
#include "wv/calc_var.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/wvtime_cmp.h"
#include "wv/wvtime_diff.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_literal.h"
#include "wv/wvtime_week.h"

using namespace wvt;

namespace
{

// The compatible_mode value that opens the WEEK and MICROSECOND parts of EXTRACT; in any other
// mode those units return EC_INVALID_PARAM_VALUE.
constexpr int32_t kMysqlMode = 4;

// wvtime_parse_dayname indexes this table directly with wvtime_day_of_week, so entry 0 answers to
// that function's value 0.
constexpr const char *kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
// Indexed by month - 1; wvtime_parse_monthname checks 1..12 before reading it.
constexpr const char *kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// Read on every call, so a change to compatible_mode holds from the next EXTRACT on.
bool mysql_mode()
{
    return global_calc_var.compatible_mode == kMysqlMode;
}

// The MySQL week as the signed 16-bit number EXTRACT gives.
int32_t mysql_week(wvtime *v, int32_t mode)
{
    // The cast keeps the low 16 bits with their sign, so the result always lies in -32768..32767.
    return static_cast<int16_t>(wvtime_get_week_mysql(v, mode));
}

int32_t copy_name(const char *name, char *buf, int32_t *len)
{
    // The terminator is copied too, so buf needs strlen + 1 bytes; the longest names, "Wednesday"
    // and "September", need 10.
    const size_t n = strlen(name);
    memcpy(buf, name, n + 1);
    *len = static_cast<int32_t>(n);
    return *len;
}

// Local time of a system time; false when the C library has none (a
// time_t it cannot break down).
bool local_tm(int64_t seconds, struct tm *tm)
{
    // localtime_r fills the caller's tm rather than a shared buffer; a null return is the only
    // failure checked.
    const time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, tm) != nullptr;
}

int32_t now_text(char *buf, bool with_ms)
{
    int64_t s = 0;
    int32_t us = 0;
    // Seconds and microseconds come from the one wall_clock call, so the millisecond part belongs
    // to the printed second.
    wall_clock(&s, &us);
    struct tm tm {
    };
    // On failure the text is emptied and 0 returned, so callers never print stale bytes.
    if (!local_tm(s, &tm)) {
        buf[0] = '\0';
        return 0;
    }
    // tm_year counts from 1900; it is widened before the addition so a large tm_year cannot
    // overflow int.
    const int64_t year = static_cast<int64_t>(tm.tm_year) + 1900;
    // With milliseconds the suffix follows a colon, e.g. us = 123456 appends ":123"; snprintf
    // stops at WVTIME_NOW_TEXT_MAX but reports the full length.
    int n = with_ms ? snprintf(buf, WVTIME_NOW_TEXT_MAX, "%04lld-%02d-%02d %02d:%02d:%02d:%03d",
                               static_cast<long long>(year), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                               tm.tm_min, tm.tm_sec, us / 1000)
                    : snprintf(buf, WVTIME_NOW_TEXT_MAX, "%04lld-%02d-%02d %02d:%02d:%02d",
                               static_cast<long long>(year), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                               tm.tm_min, tm.tm_sec);
    // A negative snprintf result (an encoding error) is reported as length 0.
    return n < 0 ? 0 : n;
}

int32_t ltime_text(const struct tm &tm, char *buf)
{
    // Unlike now_text the year is not zero-padded, so year 999 prints as "999-...";
    // wvtime_get_file_create_time rereads this text and checks each field.
    const int n = snprintf(buf, WVTIME_NOW_TEXT_MAX, "%lld-%02d-%02d %02d:%02d:%02d",
                           static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday,
                           tm.tm_hour, tm.tm_min, tm.tm_sec);
    return n < 0 ? 0 : n;
}

// The leading decimal integer of a text as strtol reads it, saturated far
// outside 1..7 (only those values matter).
int64_t leading_number(const char *text)
{
    const char *p = text;
    // Skips the bytes isspace accepts in the C locale: space and '\t' through '\r'.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        // Accumulation stops once n reaches 1000000, so no digit string overflows: "99999999"
        // yields 9999999, still outside 1..7.
        if (n < 1000000)
            n = n * 10 + (*p - '0');
        ++p;
    }
    return neg ? -n : n;
}

} // namespace

extern "C" {

/* ---- EXTRACT -------------------------------------------------------------- */

WV_EXPORT int32_t wvtime_parse_extract_date(int32_t unit, wvtime *v, int32_t week_mode,
                                            int32_t *out)
{
    // Date parts are read straight from the fields; WEEK needs MySQL mode and every other unit is
    // rejected.
    switch (unit) {
    case WVTIME_UNIT_YEAR:
        *out = v->year;
        return 0;
    case WVTIME_UNIT_MONTH:
        *out = v->month;
        return 0;
    case WVTIME_UNIT_DAY:
        *out = v->day;
        return 0;
    case WVTIME_UNIT_WEEK:
        if (!mysql_mode())
            return EC_INVALID_PARAM_VALUE;
        *out = mysql_week(v, week_mode);
        return 0;
    default:
        return EC_INVALID_PARAM_VALUE;
    }
}

WV_EXPORT int32_t wvtime_parse_extract_time(int32_t unit, wvtime *v, int32_t week_mode,
                                            int32_t *out)
{
    switch (unit) {
    case WVTIME_UNIT_HOUR:
        *out = v->hour;
        return 0;
    case WVTIME_UNIT_MINUTE:
        *out = v->minute;
        return 0;
    case WVTIME_UNIT_WEEK:
        if (!mysql_mode())
            return EC_INVALID_PARAM_VALUE;
        // The week is computed on v as wvtime_reset_ex leaves it after the reset to
        // WVTIME_TYPE_TIME, not on the time fields as passed.
        wvtime_reset_ex(v, WVTIME_TYPE_TIME);
        *out = mysql_week(v, week_mode);
        return 0;
    default:
        return EC_INVALID_PARAM_VALUE;
    }
}

WV_EXPORT int32_t wvtime_parse_extract_datetime(int32_t unit, wvtime *v, int32_t week_mode,
                                                int32_t *out)
{
    // Date parts and WEEK go through the date version so the MySQL-mode rule for WEEK lives in one
    // place; SECOND is served by wvtime_parse_extract_msec instead.
    switch (unit) {
    case WVTIME_UNIT_YEAR:
    case WVTIME_UNIT_MONTH:
    case WVTIME_UNIT_DAY:
    case WVTIME_UNIT_WEEK:
        return wvtime_parse_extract_date(unit, v, week_mode, out);
    case WVTIME_UNIT_HOUR:
        *out = v->hour;
        return 0;
    case WVTIME_UNIT_MINUTE:
        *out = v->minute;
        return 0;
    case WVTIME_UNIT_MICROSECOND:
        if (!mysql_mode())
            return EC_INVALID_PARAM_VALUE;
        *out = static_cast<int32_t>(frac_of(v) / 1000);
        return 0;
    default:
        return EC_INVALID_PARAM_VALUE;
    }
}

WV_EXPORT int32_t wvtime_parse_extract_str(int32_t unit, const char *text, int32_t len,
                                           int32_t week_mode, int32_t *out)
{
    wvtime v{};
    // A parse error is returned unchanged and *out is left untouched.
    const int32_t rc = wvtime_from_char_ex(text, len, &v);
    if (rc != 0)
        return rc;
    return wvtime_parse_extract_datetime(unit, &v, week_mode, out);
}

WV_EXPORT int32_t wvtime_parse_extract_msec(int32_t unit, const wvtime *v, double *out)
{
    if (unit != WVTIME_UNIT_SECOND)
        return EC_INVALID_PARAM_VALUE;
    *out = v->second + frac_of(v) / 1e9;
    return 0;
}

WV_EXPORT int32_t wvtime_parse_extract_iv_ym(int32_t unit, const interval_ym *iv, int32_t *out)
{
    switch (unit) {
    case WVTIME_UNIT_YEAR:
        *out = iv->years;
        return 0;
    case WVTIME_UNIT_MONTH:
        *out = iv->months;
        return 0;
    default:
        return EC_INVALID_PARAM_VALUE;
    }
}

WV_EXPORT int32_t wvtime_parse_extract_iv_dt(int32_t unit, const interval_dt *iv, int32_t *out)
{
    switch (unit) {
    case WVTIME_UNIT_DAY:
        *out = iv->days;
        return 0;
    case WVTIME_UNIT_HOUR:
        *out = iv->hours;
        return 0;
    case WVTIME_UNIT_MINUTE:
        *out = iv->minutes;
        return 0;
    case WVTIME_UNIT_SECOND:
        *out = iv->seconds;
        return 0;
    case WVTIME_UNIT_MILLISECOND:
        *out = iv->fraction;
        return 0;
    default:
        return EC_INVALID_PARAM_VALUE;
    }
}

WV_EXPORT int32_t wvtime_parse_extract_ivdt_msec(int32_t unit, const interval_dt *iv, double *out)
{
    if (unit != WVTIME_UNIT_SECOND)
        return EC_INVALID_PARAM_VALUE;
    *out = iv->seconds + iv->fraction / 1e6;
    return 0;
}

/* ---- Names and texts ------------------------------------------------------ */

WV_EXPORT int32_t wvtime_parse_date_to_char(const wvtime *v, char *buf, int32_t *len)
{
    // *len is snprintf's count, 10 for a four-digit year and more for wider years.
    const int n = snprintf(buf, WVTIME_DATE_TEXT_MAX, "%04d-%02d-%02d", v->year, v->month, v->day);
    *len = n;
    return n;
}

WV_EXPORT void wvtime_parse_dayname(wvtime *v, char *buf, int32_t *len)
{
    // The weekday indexes kDayNames unchecked, so wvtime_day_of_week must yield 0..6 here.
    copy_name(kDayNames[wvtime_day_of_week(v)], buf, len);
}

WV_EXPORT void wvtime_parse_monthname(const wvtime *v, char *buf, int32_t *len)
{
    if (v->month < 1 || v->month > 12) {
        // A caller that prints the text should not find its old bytes.
        buf[0] = '\0';
        *len = 0;
        return;
    }
    copy_name(kMonthNames[v->month - 1], buf, len);
}

WV_EXPORT int32_t time_now_to_str(char *buf)
{
    return now_text(buf, true);
}

WV_EXPORT int32_t time_now_to_str_sec(char *buf)
{
    return now_text(buf, false);
}

WV_EXPORT int32_t wvtime_ltime_to_char(int64_t seconds, char *buf)
{
    struct tm tm {
    };
    if (!local_tm(seconds, &tm)) {
        buf[0] = '\0';
        return 0;
    }
    return ltime_text(tm, buf);
}

/* ---- Month ends, months and weeks ----------------------------------------- */

WV_EXPORT int32_t wvtime_parse_last_day(const wvtime *v, wvtime *out)
{
    wvtime copy = *v;
    // The day is set on a copy, so *out changes only on success; 2024-02-10 becomes 2024-02-29.
    const int32_t rc = wvtime_set_day(&copy, wvtime_month_end_day(v->year, v->month));
    if (rc != 0)
        return rc;
    *out = copy;
    return 0;
}

WV_EXPORT int32_t wvtime_is_month_end_day(const wvtime *v)
{
    // 1 only when the day is its month's last, e.g. 2023-02-28 gives 1 and 2024-02-28 gives 0.
    return v->day == wvtime_month_end_day(v->year, v->month) ? 1 : 0;
}

WV_EXPORT int32_t wvtime_set_month_end_day(wvtime *v)
{
    // Re-encodes every field as it was, zone and fraction included, with only the day moved to the
    // month end.
    return wvtime_encode(v, v->year, v->month, wvtime_month_end_day(v->year, v->month), v->hour,
                         v->minute, v->second, static_cast<int32_t>(frac_of(v)), v->zone);
}

WV_EXPORT int32_t wvtime_parse_months_between(const wvtime *a, const wvtime *b, xdec *out)
{
    // Whole months a - b first: a = 2024-03-15, b = 2024-01-10 gives 2, then 5 / 31 is added for
    // about 2.1613.
    double x = (static_cast<int32_t>(a->year) * 12 + a->month) -
               (static_cast<int32_t>(b->year) * 12 + b->month);
    // The day fraction is skipped when the days match or both are month ends, so 2024-02-29
    // against 2024-01-31 is exactly 1.
    if (a->day != b->day && !(wvtime_is_month_end_day(a) && wvtime_is_month_end_day(b)))
        x += (a->day - b->day) / 31.0;
    return xdec_from_double(out, x);
}

WV_EXPORT int32_t wvtime_weekday_in(wvtime *v, int32_t kind, int32_t *out)
{
    // v is adjusted in place before the count, so the caller sees the adjusted value afterwards.
    wvtime_glgl_adjust(v);
    wvtime ref{};
    // The reference is 2000-10-01, a Sunday, or 2000-10-02, a Monday, for kind 2; kind 0 thus
    // gives Sunday 0, kind 2 gives Monday 0, and kind 1 gives Sunday 1.
    const int32_t rc = wvtime_encode(&ref, 2000, 10, kind == 2 ? 2 : 1, 0, 0, 0, 0, WVTIME_NO_ZONE);
    if (rc != 0)
        return rc;
    // floor_mod keeps dates before the reference in 0..6 instead of yielding negative remainders.
    const int32_t d = static_cast<int32_t>(floor_mod(wvtime_diff_day(v, &ref), 7));
    *out = kind == 1 ? d + 1 : d;
    return 0;
}

WV_EXPORT int32_t wvtime_weekday_in_for_glgl_special(wvtime *v, int32_t *out)
{
    return wvtime_weekday_in(v, 0, out);
}

WV_EXPORT int32_t wvtime_parse_weeks_between(wvtime *a, wvtime *b, int32_t *out)
{
    // The day count a - b is taken before wvtime_weekday_in adjusts both values in place.
    const int32_t d = wvtime_diff_day_without_glgl_adjust(a, b);
    if (d == 0) {
        *out = 0;
        return 0;
    }
    int32_t wa = 0, wb = 0;
    int32_t rc = wvtime_weekday_in(b, 0, &wb);
    if (rc == 0)
        rc = wvtime_weekday_in(a, 0, &wa);
    if (rc != 0)
        return rc;
    *out = (d + wb - wa) / 7;
    return 0;
}

WV_EXPORT int32_t wvtime_to_utc(wvtime *v)
{
    // Adding 1000 minutes to a value without zone would name an instant
    // 16 h 40 min away from any the value could mean.
    if (v->zone == WVTIME_NO_ZONE)
        return EC_INVALID_PARAM_VALUE;
    wvtime moved{};
    // The value moves by -zone minutes: zone 480 at 10:00 gives 02:00 with zone 0; on failure *v
    // is left as it was.
    const int32_t rc =
        wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE, -static_cast<int64_t>(v->zone), &moved);
    if (rc != 0)
        return rc;
    moved.zone = 0;
    *v = moved;
    return 0;
}

WV_EXPORT int32_t wvtime_convert_weekday(int32_t selector, const char *text)
{
    if (text == nullptr)
        return 8;
    static constexpr const char *kNames[7][2] = {
        {"SUNDAY", "SUN"},     {"MONDAY", "MON"}, {"TUESDAY", "Tues"}, {"WEDNESDAY", "WED"},
        {"THURSDAY", "Thurs"}, {"FRIDAY", "FRI"}, {"SATURDAY", "SAT"}};
    // The native names come from the selector's format table and are tried after the English ones
    // for each day.
    const dtfmt_chars *native = wvtime_get_global_dtfmt_chars(selector);
    for (int32_t d = 0; d < 7; d++) {
        // Full English names or the table's abbreviations, matched case-insensitively, so "tues"
        // and "THURS" both match.
        if (strcasecmp(text, kNames[d][0]) == 0 || strcasecmp(text, kNames[d][1]) == 0)
            return d;
        // native->day[d] is a fixed-width field with no guaranteed terminator, so it is copied and
        // terminated before comparing.
        char name[sizeof native->day[0] + 1];
        memcpy(name, native->day[d], sizeof native->day[0]);
        name[sizeof native->day[0]] = '\0';
        // An empty native name is skipped so it cannot match an empty text.
        if (name[0] != '\0' && strcasecmp(text, name) == 0)
            return d;
    }
    // A lone digit 1..7 means that day minus one: "1" gives 0.
    if (text[0] >= '1' && text[0] <= '7' && text[1] == '\0')
        return text[0] - '1';
    const int64_t n = leading_number(text);
    // Otherwise a leading number in 1..7 counts, e.g. " 3x" gives 2; anything else gives 8.
    return n >= 1 && n <= 7 ? static_cast<int32_t>(n - 1) : 8;
}

/* ---- Files and SCNs ------------------------------------------------------- */

WV_EXPORT int32_t wvtime_get_file_create_time(const char *path, wvtime *out, int32_t which)
{
    // which 0 picks st_ctime or the ASM first time, 1 picks st_mtime or the ASM second time.
    if (path == nullptr || out == nullptr || (which != 0 && which != 1))
        return EC_INVALID_PARAM_VALUE;
    int64_t t = 0;
    if (os_file_path_is_asm(path)) {
        int64_t first = 0, second = 0;
        // For ASM paths success is exactly 1; any other answer reads as a missing file.
        if (os_asm_get_file_create_time(path, &first, &second) != 1)
            return EC_FILE_NOT_EXIST;
        t = which == 0 ? first : second;
    } else {
        struct stat st {
        };
        if (stat(path, &st) != 0)
            return EC_FILE_NOT_EXIST;
        t = which == 0 ? st.st_ctime : st.st_mtime;
    }
    struct tm tm {
    };
    if (!local_tm(t, &tm))
        return EC_INVALID_DATETIME;
    char text[WVTIME_NOW_TEXT_MAX];
    const int32_t n = ltime_text(tm, text);
    // A local time the literal reader cannot hold (a year past 9999, or a
    // short year it completes otherwise) must not leave a half-written value
    // behind a success.
    wvtime v{};
    if (wvtime_from_char_ex(text, n, &v) != 0 || v.year != tm.tm_year + 1900 ||
        v.month != tm.tm_mon + 1 || v.day != tm.tm_mday || v.hour != tm.tm_hour ||
        v.minute != tm.tm_min || v.second != tm.tm_sec)
        return EC_INVALID_DATETIME;
    *out = v;
    return 0;
}

WV_EXPORT int64_t wvtime_get_orascn(void)
{
    // Seconds and milliseconds of one reading: two readings would pair the
    // seconds before a boundary with the milliseconds after it.
    int64_t s = 0;
    int32_t us = 0;
    wall_clock(&s, &us);
    // A time before 1970 is passed to wv_sys_halt instead of being encoded.
    if (s < 0)
        wv_sys_halt("Invalid local time", -1);
    // Microseconds are truncated to milliseconds before encoding.
    return wvtime_get_orascn_by_unix_msec(s * 1000 + us / 1000);
}

WV_EXPORT int64_t wvtime_get_orascn_by_unix_msec(int64_t milliseconds)
{
    // Floor division: before 1970 a negative remainder OR-ed in would set
    // every high bit.
    const int64_t s = floor_div(milliseconds, 1000);
    // The remainder taken apart: s * 1000 does not fit near INT64_MIN.
    int64_t ms = milliseconds % 1000;
    // The remainder is moved into 0..999: -1 ms gives s = -1 and ms = 999.
    if (ms < 0)
        ms += 1000;
    // Seconds past WVTIME_SCN_BASE_SECONDS fill the bits above the low 10, which hold the
    // milliseconds (0..999 < 1024); the unsigned arithmetic wraps instead of overflowing. Base + 5
    // s and 250 ms give (5 << 10) | 250 = 5370.
    const uint64_t high =
        (static_cast<uint64_t>(s) - static_cast<uint64_t>(WVTIME_SCN_BASE_SECONDS)) << 10;
    return static_cast<int64_t>(high | static_cast<uint64_t>(ms));
}

WV_EXPORT void wvtime_orascn_decode(int64_t scn, int64_t *seconds, int32_t *milliseconds)
{
    *seconds = (scn >> 10) + WVTIME_SCN_BASE_SECONDS;
    *milliseconds = static_cast<int32_t>(scn & 0x3FF);
}

WV_EXPORT int32_t wvtime_dt_fmt_is_for_xdec_and_date(const void *record)
{
    int32_t word = 0;
    // memcpy reads the 4-byte word at byte offset 76 without needing alignment; only values 1 and
    // 2 answer 1.
    memcpy(&word, static_cast<const unsigned char *>(record) + 76, sizeof word);
    return word == 1 || word == 2 ? 1 : 0;
}

} // extern "C"
