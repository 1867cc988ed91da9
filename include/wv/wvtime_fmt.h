/*
 * Date format models: a text such as "YYYY-MM-DD HH24:MI:SS.FF3" compiled
 * once into a list of element nodes, each with the literal text that follows
 * it, for the writers (value to text) and readers (text to value) of dates.
 *
 * A compiled format and its nodes live on the caller's region heap and go
 * with it. After the compile only dfm_set_lang, dfm_set_msec and a direct
 * write of dec_char change a format; several threads may read one format as
 * long as nobody retargets it.
 */
#ifndef WV_WVTIME_FMT_H
#define WV_WVTIME_FMT_H

#include "wv_base.h"
#include "wvtime.h"

typedef struct mem_heap mem_heap;

WV_BEGIN_DECLS

#ifndef EC_INVALID_DATE_FMT
#define EC_INVALID_DATE_FMT (-6127)  /* "Invalid date format" */
#define EC_LITERAL_NOT_MATCH (-6130) /* "literal does not match format string" */
#endif

/* Longest format text, and longest literal between two elements. */
#define DFM_MAX_TEXT 75
/* The precision word of "no default fraction precision". */
#define DFM_PREC_UNSET 0xFFFFu

/* Compile modes. */
#define DFM_MODE_PLAIN 0
#define DFM_MODE_STANDARD 1
#define DFM_MODE_MYSQL 2

/* Element codes. */
enum dfm_elem {
    DFM_AD = 1,
    DFM_A_D_ = 2,
    DFM_BC = 3,
    DFM_B_C_ = 4,
    DFM_CC = 5,
    DFM_SCC = 6,
    DFM_D = 7,
    DFM_DAY = 8,
    DFM_DD = 9,
    DFM_DDD = 10,
    DFM_DY = 11,
    DFM_FF1 = 12,
    DFM_FF9 = 20,
    DFM_HH = 21,
    DFM_HH24 = 22,
    DFM_HH12 = 23,
    DFM_IW = 24,
    DFM_I = 25,
    DFM_IY = 26,
    DFM_IYY = 27,
    DFM_IYYY = 28,
    DFM_MI = 29,
    DFM_MM = 30,
    DFM_MONTH = 31,
    DFM_MON = 32,
    DFM_AM = 33,
    DFM_A_M_ = 34,
    DFM_PM = 35,
    DFM_P_M_ = 36,
    DFM_Q = 37,
    DFM_RR = 38,
    DFM_RRRR = 39,
    DFM_SS = 40,
    DFM_SSSSS = 41,
    DFM_WW = 42,
    DFM_W = 43,
    DFM_Y_YYY = 44,
    DFM_YEAR = 45,
    DFM_SYEAR = 46,
    DFM_YYYY = 47,
    DFM_SYYYY = 48,
    DFM_YYY = 49,
    DFM_YY = 50,
    DFM_Y = 51,
    DFM_DS = 52,
    DFM_DL = 53,
    DFM_STAR = 54,
    DFM_TZH = 55,
    DFM_TZM = 56,
    DFM_FF_0 = 57,     /* FF without digit, default precision 0 */
    DFM_FF_UNSET = 58, /* FF without digit, no default precision */
    DFM_DDTH = 59,
    DFM_FM = 60,
    DFM_J = 61,
    DFM_FX = 62,
    DFM_W1 = 63,
    DFM_W2 = 64,
    DFM_D2 = 65,
    DFM_MM2 = 66,
    DFM_DD3 = 67,
    DFM_HHK = 68,
    DFM_HHL = 69,
    DFM_DD4 = 70,
    DFM_Y2 = 71,
    DFM_Y3 = 72,
    DFM_W3 = 73,
    DFM_W4 = 74,
    DFM_JSP_LOWER = 75,
    DFM_JSP_CAP = 76,
    DFM_JSP_UPPER = 77
};

typedef struct dfm_node {
    uint16_t code;
    int32_t need_digits;         /* the element reads digits when text is read */
    char text[DFM_MAX_TEXT + 1]; /* literal that follows, zero-terminated */
    uint16_t text_len;
    int32_t exact;       /* the literal held double-quoted text */
    int32_t fx;          /* FX in effect for this element */
    int32_t fx_in_text;  /* FX stood in the literal that follows */
    int32_t fm;          /* FM in effect for this element */
    int32_t rr_followed; /* RR node: another element follows */
    int32_t rr_no_sep;   /* RR node: no literal follows */
    struct dfm_node *prev, *next;
} dfm_node;

typedef struct dfm {
    int16_t fast_layout;  /* 1-12, or -1 */
    int16_t fast_ff_code; /* layout 10: code of its fraction element */
    char lead_text[DFM_MAX_TEXT + 1];
    int32_t lead_len;
    int32_t lead_exact;
    int32_t lead_fx;
    int32_t english;    /* 1 English names, 0 native names */
    int32_t native_sel; /* 0 GB18030, 1 UTF-8, 2 EUC-KR, 1000 Big5 */
    int16_t msec;       /* fraction precision 0-9, -1 unset */
    char dec_char;      /* radix character written for X */
    int32_t node_count;
    dfm_node *first, *last;
} dfm;

typedef struct dfm_ctx {
    char fmt_text[DFM_MAX_TEXT + 1];
    int32_t fmt_len;
    int32_t pos;
    char token[DFM_MAX_TEXT + 1];
    int32_t token_len;
    int32_t pending;
    int16_t pending_code;
    uint16_t ff_prec; /* 0-9, or DFM_PREC_UNSET */
    mem_heap *heap;
    uint8_t reserved[8];
    int32_t quoted;  /* out-flag of the literal scanner */
    int32_t fx_seen; /* out-flag of the literal scanner */
    int16_t mode;
} dfm_ctx;

/* The work record of the general text reader. */
typedef struct dfm_date_fields {
    int32_t year, month, day, hour, minute, second, fraction;
    uint8_t tz_hour, tz_minute, tz_sign; /* tz_sign 0 plus, 1 minus, 2 no zone read */
    int32_t month_given, day_given, hour_given, minute_given, second_given;
    char meridian;
    int32_t day_of_week, day_of_week_given;
    int32_t day_of_year, day_of_year_given;
    int32_t week_of_year, week_of_year_given;
    int32_t secs_of_day, secs_of_day_given;
} dfm_date_fields;

/* 73 rows of forbidden companions in standard mode; row r is code r + 1. */
WV_EXPORT extern const int32_t global_dfm_conflict_elem_arr[73][11];

/* ---- Construction and setters ------------------------------------------------- */

/* Null when the heap has no memory or the precision (low 12 bits, unless
   DFM_PREC_UNSET) exceeds 9. */
WV_EXPORT dfm_ctx *dfm_ctx_create(sess_ctx *ctx, mem_heap *heap, uint16_t precision);
WV_EXPORT dfm *dfm_create(sess_ctx *ctx, mem_heap *heap);
/* Language 1 English names; 0 and 2 the native names of the selector's table. */
WV_EXPORT void dfm_set_lang(dfm *format, int32_t language, int32_t selector);
WV_EXPORT void dfm_set_msec(dfm *format, int16_t precision);

/* ---- Compile ------------------------------------------------------------------------ */

/* All return 0 and write *out, or a negative code (-6127 bad format, text over
   75 bytes or precision above 9; -503 heap out of memory) and leave *out. */
WV_EXPORT int32_t parse_date_fmt_with_len_low(sess_ctx *ctx, const char *text, uint32_t len,
                                              mem_heap *heap, uint16_t precision, char radix,
                                              int16_t mode, dfm **out);
WV_EXPORT int32_t parse_date_fmt_with_len(sess_ctx *ctx, const char *text, uint32_t len,
                                          mem_heap *heap, char radix, dfm **out);
WV_EXPORT int32_t parse_date_fmt_low(sess_ctx *ctx, const char *text, mem_heap *heap,
                                     uint16_t precision, char radix, dfm **out);
WV_EXPORT int32_t parse_date_fmt(sess_ctx *ctx, const char *text, mem_heap *heap, dfm **out);
WV_EXPORT int32_t parse_date_fmt_lang_with_len_low(sess_ctx *ctx, const char *text, uint32_t len,
                                                   mem_heap *heap, int32_t language,
                                                   int32_t selector, uint16_t precision, char radix,
                                                   int16_t mode, dfm **out);
WV_EXPORT int32_t parse_date_fmt_prec_lang(sess_ctx *ctx, const char *text, mem_heap *heap,
                                           dfm **out, int32_t language, int32_t selector,
                                           uint16_t precision, char radix);
WV_EXPORT int32_t parse_date_fmt_lang_with_len(sess_ctx *ctx, const char *text, uint32_t len,
                                               mem_heap *heap, int32_t language, int32_t selector,
                                               char radix, dfm **out);

/* ---- Compile steps -------------------------------------------------------------------- */

WV_EXPORT int32_t dfm_parse(sess_ctx *ctx, dfm_ctx *context, dfm *format);
/* The element at the start of text (0 when none) and its length; bare FF
   gives DFM_FF_UNSET. Never reads past remaining bytes. */
WV_EXPORT int32_t dfm_elem_match_low(const char *text, int32_t remaining, int32_t *out_len);
/* Matches at the context's position, resolves bare FF with the context's
   precision, fills the pending token and advances; the code (0 none). */
WV_EXPORT int32_t dfm_elem_match_new(dfm_ctx *context);
WV_EXPORT int32_t dfm_split_parse_low(dfm_ctx *context, char *out_text, int32_t *out_len,
                                      int32_t *out_quoted, int32_t *out_fx, char radix);
WV_EXPORT int32_t dfm_split_parse(dfm_ctx *context, dfm_node *node, char radix);
WV_EXPORT int32_t dfm_elem_get(sess_ctx *ctx, dfm_ctx *context, dfm *format, int32_t code);
WV_EXPORT int32_t dfm_elem_parse(sess_ctx *ctx, dfm_ctx *context, dfm *format);
WV_EXPORT int32_t dfm_semantic_check(dfm_ctx *context, dfm *format);
WV_EXPORT dfm_node *dfm_node_create(sess_ctx *ctx, mem_heap *heap);

/* ---- Shared services ---------------------------------------------------------------- */

WV_EXPORT int32_t dfm_elem_is_need_digit_param(int32_t code);
WV_EXPORT int32_t wvtime_is_mysql_fmt(int32_t code);
/* Whether the writer drops a lone unquoted "." before the fraction element
   in compatibility mode 3 (default fraction precision 0, or a zero fraction). */
WV_EXPORT int32_t dfm_result_need_trunc_ff_for_sqlserver(const dfm_node *node, int32_t code,
                                                         const wvtime *value);
WV_EXPORT int32_t dfm_split_ignore(int32_t c);
WV_EXPORT int32_t dfm_split_is_space(const char *text, int32_t from, int32_t to);
/* Moves *pos over the separator between two fields of an input text; 0, or
   -6130 with *pos unchanged. */
WV_EXPORT int32_t dfm_date_set_split(int32_t quoted, int32_t fx, const char *literal,
                                     int32_t literal_len, const char *text, int32_t text_len,
                                     const dfm_node *next, int32_t *pos);
WV_EXPORT int32_t dfm_date_set_split_low(int32_t quoted, int32_t fx, const char *literal,
                                         int32_t literal_len, const char *text, int32_t text_len,
                                         int32_t *pos, int32_t *consumed);

/* ---- Language tables ------------------------------------------------------------------ */

typedef struct dtfmt_en_chars {
    char month[12][10];
    char mon[12][4];
    char day[7][10];
    char dy[7][10];
    int32_t month_len[12];
    int32_t day_len[7];
} dtfmt_en_chars;

/* Native names of one character set; lengths in bytes. */
typedef struct dtfmt_chars {
    char month[12][10];
    char am[7];
    char pm[7];
    char bc[10];
    char ad[10];
    char day[7][10];
    char year_suffix[4];
    char month_suffix[4];
    char day_suffix[4];
    int32_t month_len[12];
    int32_t am_pm_len;
    int32_t bc_len;
    int32_t ad_len;
    int32_t day_len;
} dtfmt_chars;

WV_EXPORT extern dtfmt_en_chars global_dtfmt_en_chars;
/* Selectors 0 GB18030, 1 UTF-8, 2 EUC-KR; Big5 (selector 1000) apart. */
WV_EXPORT extern dtfmt_chars global_dtfmt_chars[3];
WV_EXPORT extern dtfmt_chars global_dtfmt_big5_chars;

/* The default NLS formats: native names in fmt[0], English names in fmt[1]. */
typedef struct ora_dfms {
    mem_heap *heap;
    dfm *fmt[2][5];
} ora_dfms;
WV_EXPORT extern ora_dfms global_ora_dfms;

/* Fills the five tables; repeatable, always the same bytes. */
WV_EXPORT void wvtime_init_date_str(void);
/* 1000 Big5, 0 and 1 their own tables, any other value EUC-KR. */
WV_EXPORT const dtfmt_chars *wvtime_get_global_dtfmt_chars(int32_t selector);

/* Name lookups; month 1-12, day 1 (Sunday) to 7. */
WV_EXPORT const char *wvtime_dfm_get_month(int32_t english, int32_t selector, int32_t month);
WV_EXPORT const char *wvtime_dfm_get_mon(int32_t english, int32_t selector, int32_t month);
WV_EXPORT const char *wvtime_dfm_get_day(int32_t english, int32_t selector, int32_t day);
WV_EXPORT const char *wvtime_dfm_get_dy(int32_t english, int32_t selector, int32_t day);
WV_EXPORT const char *wvtime_dfm_get_am_pm(int32_t english, int32_t selector, char indicator);
WV_EXPORT const char *wvtime_dfm_get_ad_bc(int32_t english, int32_t selector, int32_t year);
WV_EXPORT int32_t wvtime_dfm_get_day_len(int32_t english, int32_t selector);
WV_EXPORT int32_t wvtime_dfm_get_am_pm_len(int32_t english, int32_t selector);
WV_EXPORT int32_t wvtime_dfm_get_ad_bc_len(int32_t english, int32_t selector);

/* Name recognisers: the number of the name at the start of text (0 none). */
WV_EXPORT int32_t wvtime_dfm_get_day_no(int32_t english, int32_t selector, const char *text,
                                        int32_t len, int32_t *consumed);
WV_EXPORT int32_t wvtime_dfm_get_dy_no(int32_t english, int32_t selector, const char *text,
                                       int32_t len, int32_t *consumed);
WV_EXPORT int32_t wvtime_dfm_get_month_no(int32_t english, int32_t selector, const char *text,
                                          int32_t len, int32_t *consumed);
WV_EXPORT int32_t wvtime_dfm_get_month_no_by_digital(const char *text, int32_t len,
                                                     int32_t *digits);

/* Field readers of the text reader: 0 or a code; *pos advances. */
WV_EXPORT int32_t wvtime_dfm_get_rrrr_no(const char *text, int32_t len, int32_t *pos,
                                         dfm_date_fields *fields);
WV_EXPORT int32_t wvtime_dfm_get_yyyy_no(const char *text, int32_t len, int32_t *pos,
                                         dfm_date_fields *fields, int32_t fx);
WV_EXPORT int32_t wvtime_dfm_get_mm_no(int32_t english, int32_t selector, const char *text,
                                       int32_t len, int32_t *pos, dfm_date_fields *fields,
                                       int32_t fx);
WV_EXPORT int32_t wvtime_dfm_get_dd_no(const char *text, int32_t len, int32_t *pos,
                                       dfm_date_fields *fields, int32_t fx);
/* Completes fields->year from a digit text of *count characters (an
   optional leading '-'); rr applies the two-digit RR rule. 0 or -6132. */
WV_EXPORT int32_t dfm_year_convert(char *digits, int32_t *count, dfm_date_fields *fields,
                                   int32_t rr);
WV_EXPORT void dfm_year_convert_for_begin_with_zero(char *digits, int32_t *count);

/* Day of year and seconds of the day against the other fields. */
WV_EXPORT int32_t wvtime_info_from_day_of_year(int32_t day_of_year, int32_t year, int32_t *month,
                                               int32_t *day);
WV_EXPORT int32_t dfm_day_of_year_check(dfm_date_fields *fields);
WV_EXPORT int32_t wvtime_dfm_get_secs_elapse_from_mid_night(const dfm_date_fields *fields);
WV_EXPORT void wvtime_dfm_get_hour_info_by_secs_elapse(int32_t seconds, int32_t *hour,
                                                       int32_t *minute, int32_t *second);
WV_EXPORT int32_t dfm_secs_elapse_from_mid_night_check(dfm_date_fields *fields);

/* ---- Default NLS formats and MySQL patterns ------------------------------------------------ */

/* Empty (or null) texts take the defaults; radix null means '.'. 0 or the
   first failure; all five are compiled whatever fails. */
WV_EXPORT int32_t wvtime_fmts_init(sess_ctx *ctx, const char *text0, const char *text1,
                                   const char *text2, const char *text3, const char *text4,
                                   const char *radix);
WV_EXPORT int32_t wvtime_fmt_init(sess_ctx *ctx, const char *text, int32_t index, char radix);
/* Variant 0 native names, 1 English names; null when none. */
WV_EXPORT dfm *wvtime_fmt_get(int32_t index, int32_t variant);
WV_EXPORT void wvtime_fmts_deinit(sess_ctx *ctx);
/* Writes the format model of a DATE_FORMAT pattern; out holds 13 bytes per
   two pattern characters plus one. Always 0. */
WV_EXPORT int32_t wvtime_convert_fmt(const char *pattern, char *out);

/* ---- Years and Julian days in words ------------------------------------------------------------
 */

WV_EXPORT extern const char global_year_str[20][10];
WV_EXPORT extern const char global_year_ex_str[9][10];
WV_EXPORT extern const int32_t n_days_of_JD;

/* Word buffers hold at least 64 bytes. */
WV_EXPORT char *wvtime_year_num_to_str(int32_t n, char *buffer);
WV_EXPORT char *wvtime_year_num_to_str_ex(int32_t n, char *buffer);
WV_EXPORT char *wvtime_year_num_to_str_hundred(int32_t n, char *buffer);
/* Writes the year in words at text + *pos; adds the length to *pos and
   returns it. */
WV_EXPORT int32_t wvtime_syear_to_str(int32_t year, char *text, int32_t *pos, int32_t is_signed);
/* 0 inside the calendar gap of October 1582. */
WV_EXPORT int32_t wvtime_calc_JDI(int32_t year, int32_t month, int32_t day);
/* At least seven digits, zero-padded; the length. */
WV_EXPORT int32_t dfm_dt2JDI(char *text, int32_t year, int32_t month, int32_t day);
/* The Julian day in words at text + *pos (up to 78 characters), cased by the
   code (75 lower, 76 capitalised, 77 upper); *pos advances. 0. */
WV_EXPORT int32_t wvtime_jsp_to_str(int32_t year, int32_t month, int32_t day, int32_t code,
                                    char *text, int32_t *pos);
/* Reads up to seven digits of a Julian day: 0, -6128 no digit, -6112 range. */
WV_EXPORT int32_t dfm_dt_set_JDI(const char *text, int32_t len, int32_t *pos, int32_t ignored,
                                 dfm_date_fields *fields);
WV_EXPORT int32_t wvtime_itoa(char *buffer, int32_t n);

/* ---- Fast layouts ------------------------------------------------------------------------------
 */

/* Fraction digits (their value and count) to nanoseconds at the precision of
   the fraction element code (12-20 FF1-FF9, 54 *, 57/58 FF). */
WV_EXPORT void wvtime_fractional_seconds(int64_t digits, int32_t count, int32_t code, int32_t *out);

/* Length-bounded readers (a strict first try) and NUL-terminated readers
   (lenient, final) of the layouts that the compiler recognised. Layout 1's
   length-bounded reader gives -6124 with *rest at text after the date. */
WV_EXPORT int32_t char_to_date_fast_01_with_alen(const char *text, uint32_t len, int32_t *year,
                                                 int32_t *month, int32_t *day, uint32_t *rest,
                                                 const dfm *format);
WV_EXPORT int32_t char_to_date_fast_01(const char *text, int32_t *year, int32_t *month,
                                       int32_t *day, const dfm *format);
#define WV_DFM_FAST_DATE(nn)                                                                       \
    WV_EXPORT int32_t char_to_date_fast_##nn##_with_alen(const char *text, uint32_t len,           \
                                                         int32_t *year, int32_t *month,            \
                                                         int32_t *day, const dfm *format);         \
    WV_EXPORT int32_t char_to_date_fast_##nn(const char *text, int32_t *year, int32_t *month,      \
                                             int32_t *day, const dfm *format);
WV_DFM_FAST_DATE(02)
WV_DFM_FAST_DATE(03)
WV_DFM_FAST_DATE(04)
WV_DFM_FAST_DATE(05)
WV_DFM_FAST_DATE(06)
WV_DFM_FAST_DATE(11)
#undef WV_DFM_FAST_DATE

WV_EXPORT int32_t char_to_date_fast_skip_split(const char *text, uint32_t len, int32_t end_allowed,
                                               uint32_t *pos);
WV_EXPORT int32_t char_to_date_fast_fraction(const char *text, uint32_t len, int32_t code,
                                             int32_t *out);
WV_EXPORT int32_t char_to_date_fast_07_with_alen(const char *text, uint32_t len, int32_t *hour,
                                                 int32_t *minute, int32_t *second);
WV_EXPORT int32_t char_to_date_fast_07(const char *text, int32_t *hour, int32_t *minute,
                                       int32_t *second);
WV_EXPORT int32_t char_to_date_fast_08_with_alen(const char *text, uint32_t len, int32_t *hour,
                                                 int32_t *minute, int32_t *second);
WV_EXPORT int32_t char_to_date_fast_08(const char *text, int32_t *hour, int32_t *minute,
                                       int32_t *second);
WV_EXPORT int32_t char_to_date_fast_09_with_alen(const char *text, uint32_t len, int32_t *year,
                                                 int32_t *month, int32_t *day, int32_t *hour,
                                                 int32_t *minute, int32_t *second,
                                                 const dfm *format);
WV_EXPORT int32_t char_to_date_fast_09(const char *text, int32_t *year, int32_t *month,
                                       int32_t *day, int32_t *hour, int32_t *minute,
                                       int32_t *second, const dfm *format);
WV_EXPORT int32_t char_to_date_fast_10_with_alen(const char *text, uint32_t len, int32_t frac_code,
                                                 int32_t *year, int32_t *month, int32_t *day,
                                                 int32_t *hour, int32_t *minute, int32_t *second,
                                                 int32_t *fraction, const dfm *format);
WV_EXPORT int32_t char_to_date_fast_10(const char *text, int32_t frac_code, int32_t *year,
                                       int32_t *month, int32_t *day, int32_t *hour, int32_t *minute,
                                       int32_t *second, int32_t *fraction, const dfm *format);
WV_EXPORT int32_t char_to_date_fast_12_with_alen(const char *text, uint32_t len, int32_t *year,
                                                 int32_t *month, int32_t *day, int32_t *hour,
                                                 int32_t *minute, int32_t *second,
                                                 const dfm *format);
WV_EXPORT int32_t char_to_date_fast_12(const char *text, int32_t *year, int32_t *month,
                                       int32_t *day, int32_t *hour, int32_t *minute,
                                       int32_t *second, const dfm *format);

/* ---- Value to text -------------------------------------------------------------------------- */

/* Writes the value by the format into out (sized by dfm_char_get_len + 1).
   The value's fields are checked first: a field out of range gives its
   code and nothing is written. -6132 era of year 0; -6127 TZH/TZM without
   zone. adjust 1 writes a date of the October 1582 gap as the 15th. */
WV_EXPORT int32_t dfm_char_get_low(const wvtime *value, const dfm *format, int32_t adjust,
                                   char *out);
WV_EXPORT int32_t dfm_char_get(const wvtime *value, const dfm *format, char *out);
WV_EXPORT int32_t dfm_char_get_without_adjust(const wvtime *value, const dfm *format, char *out);
WV_EXPORT int32_t dfm_get_len_by_dfm_elem(int32_t english, int32_t selector, uint16_t precision,
                                          const dfm_node *node, int32_t *length);
WV_EXPORT int32_t dfm_char_get_len(sess_ctx *ctx, int32_t language, int32_t selector,
                                   uint16_t precision, char radix, const char *text,
                                   int32_t *length);
WV_EXPORT int32_t date_to_char_with_nls(sess_ctx *ctx, int32_t language, int32_t selector,
                                        const wvtime *value, const char *text, uint16_t precision,
                                        char radix, int16_t mode, char *out);
WV_EXPORT int32_t date_to_char(sess_ctx *ctx, int32_t language, int32_t selector,
                               const wvtime *value, const char *text, uint16_t precision,
                               char *out);

/* ---- Text to value ----------------------------------------------------------------------------
 */

WV_EXPORT int32_t wvtime_dfm_default(dfm_date_fields *fields, int32_t zone_default);
WV_EXPORT int32_t dfm_day_of_week_check(dfm_date_fields *fields);
/* Reads one element at *pos and the literal after it; never past len. */
WV_EXPORT int32_t dfm_date_set(int32_t english, int32_t selector, int16_t msec, const char *text,
                               int32_t len, uint32_t *pos, const dfm_node *node,
                               dfm_date_fields *fields);
WV_EXPORT int32_t char_to_date_simple_low(const char *text, uint32_t len, uint16_t type,
                                          const dfm *fmt, int32_t *year, int32_t *month,
                                          int32_t *day, int32_t *hour, int32_t *minute,
                                          int32_t *second, int32_t *fraction, int16_t *zone,
                                          int32_t zone_default);
/* Types 14 DATE, 15 TIME, 16 DATETIME, 26 DATETIME(9); any other: -6803. */
WV_EXPORT int32_t char_to_date_simple_with_alen(const char *text, uint32_t len, const dfm *fmt,
                                                uint16_t type, wvtime *out, int32_t zone_default);
WV_EXPORT int32_t char_to_datetime_tz_simple_with_alen(const char *text, uint32_t len,
                                                       const dfm *fmt, uint16_t type, wvtime *out,
                                                       int16_t default_zone);
/* The zone shift's failure is the result. */
WV_EXPORT int32_t wvtime_ltz_from_char_with_fmt(const char *text, uint32_t len, const dfm *fmt,
                                                wvtime *out, uint32_t precision, int16_t zone);
WV_EXPORT int32_t char_to_date_with_alen(sess_ctx *ctx, int32_t language, int32_t selector,
                                         const char *text, uint32_t len, const char *fmt_text,
                                         uint32_t fmt_len, uint16_t type, char radix, wvtime *out,
                                         int32_t zone_default);
WV_EXPORT int32_t char_to_datetime_tz_with_alen(sess_ctx *ctx, int32_t language, int32_t selector,
                                                const char *text, uint32_t len,
                                                const char *fmt_text, uint32_t fmt_len,
                                                uint16_t type, char radix, wvtime *out,
                                                int16_t default_zone);
WV_EXPORT int32_t char_to_date(sess_ctx *ctx, const char *text, uint32_t len, const char *fmt_text,
                               uint16_t type, wvtime *out, int32_t zone_default);
/* NUL-terminated text (null: empty); no gap rule; -6803 for other types. */
WV_EXPORT int32_t char_to_date_simple(const char *text, const dfm *fmt, uint16_t type, wvtime *out);

WV_END_DECLS

#endif
