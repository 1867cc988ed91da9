/*
 * C types of the call interface: the codes an application binds its buffers
 * with, and the structures behind the fixed-size ones.
 *
 * Every structure is laid out little-endian with natural alignment; the sizes
 * below are part of the interface and are checked when this header is
 * compiled.
 */
#ifndef WV_WPI_CTYPE_H
#define WV_WPI_CTYPE_H

#include "wv_base.h"

WV_BEGIN_DECLS

/* C type codes (i16 in every call). */
#define WSQL_C_NCHAR 0 /* text in the context's code page; UTF-16 when that is 12 */
#define WSQL_C_SSHORT 1
#define WSQL_C_USHORT 2
#define WSQL_C_SLONG 3
#define WSQL_C_ULONG 4
#define WSQL_C_FLOAT 5
#define WSQL_C_DOUBLE 6
#define WSQL_C_BIT 7 /* u8: 0 false, any other value true */
#define WSQL_C_STINYINT 8
#define WSQL_C_UTINYINT 9
#define WSQL_C_SBIGINT 10
#define WSQL_C_UBIGINT 11
#define WSQL_C_BINARY 12
#define WSQL_C_DATE 13      /* wpi_date_struct */
#define WSQL_C_TIME 14      /* wpi_time_struct */
#define WSQL_C_TIMESTAMP 15 /* wpi_timestamp_struct */
#define WSQL_C_NUMERIC 16   /* wpi_numeric_struct */
/* The interval types, all wpi_interval_struct; the structure's kind is the
 * code minus 16. */
#define WSQL_C_INTERVAL_YEAR 17
#define WSQL_C_INTERVAL_MONTH 18
#define WSQL_C_INTERVAL_DAY 19
#define WSQL_C_INTERVAL_HOUR 20
#define WSQL_C_INTERVAL_MINUTE 21
#define WSQL_C_INTERVAL_SECOND 22
#define WSQL_C_INTERVAL_YEAR_TO_MONTH 23
#define WSQL_C_INTERVAL_DAY_TO_HOUR 24
#define WSQL_C_INTERVAL_DAY_TO_MINUTE 25
#define WSQL_C_INTERVAL_DAY_TO_SECOND 26
#define WSQL_C_INTERVAL_HOUR_TO_MINUTE 27
#define WSQL_C_INTERVAL_HOUR_TO_SECOND 28
#define WSQL_C_INTERVAL_MINUTE_TO_SECOND 29
/* The natural C form of the column's server type. */
#define WSQL_C_DEFAULT 30
/* A pointer to an object handle. */
#define WSQL_C_CLASS 31
#define WSQL_C_RECORD 32
#define WSQL_C_ARRAY 33
#define WSQL_C_SARRAY 34
#define WSQL_C_LOB_HANDLE 999 /* a LOB locator handle */
#define WSQL_C_RSET 1000      /* a result-set statement handle */
#define WSQL_C_WCHAR 1001     /* UTF-16 text */
#define WSQL_C_BFILE 1002     /* a pointer to a BFILE handle */
#define WSQL_C_CHAR 1003      /* text in the local code page */

/* WSQL_C_DATE. */
typedef struct wpi_date_struct {
    int16_t year;
    uint16_t month;
    uint16_t day;
} wpi_date_struct;

/* WSQL_C_TIME. */
typedef struct wpi_time_struct {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
} wpi_time_struct;

/* WSQL_C_TIMESTAMP; fraction in nanoseconds, 0 to 999,999,999. */
typedef struct wpi_timestamp_struct {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;
} wpi_timestamp_struct;

#define WPI_NUMERIC_MAX_PREC 38
#define WPI_NUMERIC_VAL_LEN 16

/* WSQL_C_NUMERIC: value = val / 10^scale with the sign applied; precision 1
 * to 38 (0 means 38); sign 1 positive, 0 negative; val an unsigned
 * little-endian integer. */
typedef struct wpi_numeric_struct {
    uint8_t precision;
    int8_t scale;
    uint8_t sign;
    uint8_t val[WPI_NUMERIC_VAL_LEN];
} wpi_numeric_struct;

typedef struct wpi_year_month_struct {
    uint32_t year;
    uint32_t month;
} wpi_year_month_struct;

typedef struct wpi_day_second_struct {
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t fraction; /* nanoseconds */
} wpi_day_second_struct;

/* The interval C types. interval_type is the kind: 1 YEAR, 2 MONTH, 3 DAY,
 * 4 HOUR, 5 MINUTE, 6 SECOND, 7 YEAR TO MONTH, 8 DAY TO HOUR, 9 DAY TO
 * MINUTE, 10 DAY TO SECOND, 11 HOUR TO MINUTE, 12 HOUR TO SECOND, 13 MINUTE
 * TO SECOND. Magnitudes are unsigned; interval_sign 1 makes every field
 * negative. Two bytes of padding follow the sign. */
typedef struct wpi_interval_struct {
    int32_t interval_type;
    int16_t interval_sign;
    union {
        wpi_year_month_struct year_month;
        wpi_day_second_struct day_second;
    } intval;
} wpi_interval_struct;

WV_STATIC_ASSERT(sizeof(wpi_date_struct) == 6, "wpi_date_struct size");
WV_STATIC_ASSERT(sizeof(wpi_time_struct) == 6, "wpi_time_struct size");
WV_STATIC_ASSERT(sizeof(wpi_timestamp_struct) == 16, "wpi_timestamp_struct size");
WV_STATIC_ASSERT(sizeof(wpi_numeric_struct) == 19, "wpi_numeric_struct size");
WV_STATIC_ASSERT(sizeof(wpi_interval_struct) == 28, "wpi_interval_struct size");

WV_END_DECLS

#endif /* WV_WPI_CTYPE_H */
