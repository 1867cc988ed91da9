// Integers and interval structures into the server's interval records.
#include <gtest/gtest.h>

#include "dtype_support.h"
#include "wpi/conv/ctype2dtype.h"

namespace c2d_ivl_test
{
namespace
{

using namespace dtest;

// Same idea as a fixed array. The 0xEE fill shows which bytes the conversion left untouched.
struct W {
    int32_t rc;
    uint8_t out[32];
    int64_t written = 0, used_chars = 0, used_bytes = 0;
};

// The length passed is always sizeof v, so every structure is offered whole with a 32-byte
// destination.
template <typename T> W put(Ctx &c, const T &v, int16_t ctype, const dtype_info &t)
{
    W w;
    memset(w.out, 0xEE, sizeof w.out);
    w.rc = wpi_ctype2dtype(&v, sizeof v, ctype, w.out, sizeof w.out, &t, &c.zone, &w.written,
                           &w.used_chars, &w.used_bytes);
    return w;
}

// A day-time column: qualifier, leading and fractional precision.
dtype_info dt(int q, int lp, int fp)
{
    // Packs the scale as qualifier << 8 | leading << 4 | fraction. For example, dt(12, 2, 6) is
    // 3072 + 32 + 6 = 3110. The interval_dt type word read back from a record is expected to equal
    // this value.
    return col(21, 24, q << 8 | lp << 4 | fp);
}

dtype_info ym(int q, int lp)
{
    // Year-month scale with no fraction nibble. For example, ym(1, 2) is 256 + 32 = 288, the word
    // the YEAR TO MONTH rows expect back.
    return col(20, 12, q << 8 | lp << 4);
}

// Builds a day-time interval structure. A nonzero interval_sign marks it negative, while the field
// values stay unsigned.
wpi_interval_struct ds(int kind, bool neg, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
                       uint32_t frac = 0)
{
    wpi_interval_struct v{};
    v.interval_type = kind;
    v.interval_sign = neg ? 1 : 0;
    v.intval.day_second = {d, h, mi, s, frac};
    return v;
}

// Integers are accepted only into single-field targets; SLONG into YEAR TO MONTH is refused. ULONG
// 2^31 is refused while SBIGINT -2^31 is written, so a field must fit a signed 32-bit value. A
// negative sign makes every field negative, -3 years and -4 months. Bound as MONTH, only the
// months of the structure arrive and the years come back 0. DEFAULT reads the structure as YEAR TO
// MONTH.
TEST(C2dInterval, YearMonth)
{
    Ctx c;
    struct Case {
        const char *what;
        W w;
        int32_t rc, years, months, word;
    };
    // year 2^31 fits the unsigned structure field but not the record's signed field.
    wpi_interval_struct big{};
    big.interval_type = 1;
    big.intval.year_month.year = 2147483648u;
    wpi_interval_struct ytm{};
    ytm.interval_type = 7;
    ytm.interval_sign = 1;
    ytm.intval.year_month = {3, 4};
    const Case cases[] = {
        {"SLONG 5 into MONTH", put(c, int32_t{5}, WSQL_C_SLONG, ym(2, 2)), 70000, 0, 5, 0},
        {"SLONG 5 into YEAR", put(c, int32_t{5}, WSQL_C_SLONG, ym(0, 2)), 70000, 5, 0, 0},
        {"SLONG 5 into YEAR TO MONTH", put(c, int32_t{5}, WSQL_C_SLONG, ym(1, 2)),
         WPI_ERR_NO_CONVERSION, 0, 0, 0},
        {"ULONG 2^31 into YEAR", put(c, uint32_t{2147483648u}, WSQL_C_ULONG, ym(0, 9)),
         WPI_ERR_OUT_OF_RANGE, 0, 0, 0},
        {"SBIGINT -2^31 into YEAR", put(c, int64_t{INT32_MIN}, WSQL_C_SBIGINT, ym(0, 9)), 70000,
         INT32_MIN, 0, 0},
        {"YEAR TO MONTH negative", put(c, ytm, WSQL_C_INTERVAL_YEAR_TO_MONTH, ym(1, 2)), 70000, -3,
         -4, 1 << 8 | 2 << 4},
        {"YEAR TO MONTH bound as MONTH", put(c, ytm, WSQL_C_INTERVAL_MONTH, ym(1, 2)), 70000, 0, -4,
         1 << 8 | 2 << 4},
        {"DEFAULT is YEAR TO MONTH", put(c, ytm, WSQL_C_DEFAULT, ym(1, 2)), 70000, -3, -4,
         1 << 8 | 2 << 4},
        // Decision: a field past 2^31 - 1 would change sign in the record.
        {"YEAR 2^31", put(c, big, WSQL_C_INTERVAL_YEAR, ym(0, 9)), WPI_ERR_OUT_OF_RANGE, 0, 0, 0},
    };
    // Only successful rows are decoded. Their years, months and type word are compared after
    // reading the 12-byte record back.
    for (auto &k : cases) {
        ASSERT_EQ(k.w.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        // A year-month record is always 12 bytes, against 24 for day-time.
        EXPECT_EQ(k.w.written, 12);
        interval_ym r;
        wv_interval_ym_read_from_rec(k.w.out, &r);
        EXPECT_EQ(r.years, k.years) << k.what;
        EXPECT_EQ(r.months, k.months) << k.what;
        EXPECT_EQ(r.type, k.word) << k.what;
    }
}

// SLONG goes only into single-field qualifiers, and the leading precision bounds its value: DAY(2)
// takes -99 but not ±100. A structure is converted into the target qualifier, so 1 day 30 hours
// into HOUR is 54 hours and 3725 seconds into HOUR gives 1:2:5. HOUR TO MINUTE 1:75 into DAY keeps
// 75 minutes as they are.
TEST(C2dInterval, DayTime)
{
    Ctx c;
    struct Case {
        const char *what;
        W w;
        int32_t rc;
        // Refused rows leave it value-initialised, all zero.
        interval_dt want; // type word left out of the comparison when 0
    };
    // The record holds a 6-digit fraction, so 500000000 ns is 500000. At 3 digits, 5.9996 rounds
    // to 6 and 99.9996 carries to 100, which overflows a 2-digit lead. Negative MINUTE TO SECOND
    // 2:03 into SECOND is -123 seconds.
    const Case cases[] = {
        {"SLONG 100 into DAY(2)",
         put(c, int32_t{100}, WSQL_C_SLONG, dt(3, 2, 0)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"SLONG -100 into DAY(2)",
         put(c, int32_t{-100}, WSQL_C_SLONG, dt(3, 2, 0)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"SLONG -99 into DAY(2)",
         put(c, int32_t{-99}, WSQL_C_SLONG, dt(3, 2, 0)),
         70000,
         {-99, 0, 0, 0, 0, 0}},
        {"SLONG into DAY TO HOUR",
         put(c, int32_t{1}, WSQL_C_SLONG, dt(4, 2, 0)),
         WPI_ERR_NO_CONVERSION,
         {}},
        {"SLONG 9 into SECOND(0)",
         put(c, int32_t{9}, WSQL_C_SLONG, dt(12, 0, 6)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"SLONG 1 into SECOND(0)",
         put(c, int32_t{1}, WSQL_C_SLONG, dt(12, 0, 6)),
         70000,
         {0, 0, 0, 1, 0, 0}},
        {"DAY TO HOUR 1 30 into HOUR(3)",
         put(c, ds(8, false, 1, 30, 0, 0), WSQL_C_INTERVAL_DAY_TO_HOUR, dt(7, 3, 0)),
         70000,
         {0, 54, 0, 0, 0, 7 << 8 | 3 << 4}},
        {"HOUR 50 into DAY TO HOUR",
         put(c, ds(4, false, 0, 50, 0, 0), WSQL_C_INTERVAL_HOUR, dt(4, 2, 0)),
         70000,
         {2, 2, 0, 0, 0, 4 << 8 | 2 << 4}},
        {"SECOND 3725 into HOUR",
         put(c, ds(6, false, 0, 0, 0, 3725), WSQL_C_INTERVAL_SECOND, dt(7, 2, 0)),
         70000,
         {0, 1, 2, 5, 0, 7 << 8 | 2 << 4}},
        {"HOUR TO MINUTE 1:75 into DAY",
         put(c, ds(11, false, 0, 1, 75, 0), WSQL_C_INTERVAL_HOUR_TO_MINUTE, dt(3, 2, 0)),
         70000,
         {0, 1, 75, 0, 0, 3 << 8 | 2 << 4}},
        {"DAY 50000 into SECOND(9)",
         put(c, ds(3, false, 50000, 0, 0, 0), WSQL_C_INTERVAL_DAY, dt(12, 9, 6)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"SECOND 5.5 into SECOND(2,6)",
         put(c, ds(6, false, 0, 0, 0, 5, 500000000), WSQL_C_INTERVAL_SECOND, dt(12, 2, 6)),
         70000,
         {0, 0, 0, 5, 500000, 12 << 8 | 2 << 4 | 6}},
        // Decision: the fraction is rounded to the column's digits.
        {"SECOND 5.5 into SECOND(2,3)",
         put(c, ds(6, false, 0, 0, 0, 5, 500000000), WSQL_C_INTERVAL_SECOND, dt(12, 2, 3)),
         70000,
         {0, 0, 0, 5, 500000, 12 << 8 | 2 << 4 | 3}},
        {"SECOND 5.9996 into SECOND(2,3)",
         put(c, ds(6, false, 0, 0, 0, 5, 999600000), WSQL_C_INTERVAL_SECOND, dt(12, 2, 3)),
         70000,
         {0, 0, 0, 6, 0, 12 << 8 | 2 << 4 | 3}},
        {"SECOND 99.9996 into SECOND(2,3) carries past the lead",
         put(c, ds(6, false, 0, 0, 0, 99, 999600000), WSQL_C_INTERVAL_SECOND, dt(12, 2, 3)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"fraction 1e9",
         put(c, ds(6, false, 0, 0, 0, 5, 1000000000), WSQL_C_INTERVAL_SECOND, dt(12, 2, 6)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"negative MINUTE TO SECOND 2:03 into SECOND",
         put(c, ds(13, true, 0, 0, 2, 3), WSQL_C_INTERVAL_MINUTE_TO_SECOND, dt(12, 3, 6)),
         70000,
         {0, 0, 0, -123, 0, 12 << 8 | 3 << 4 | 6}},
        // Decision: a copied field past 2^31 - 1 is refused.
        {"copied minutes 2^31",
         put(c, ds(11, false, 0, 1, 2147483648u, 0), WSQL_C_INTERVAL_HOUR_TO_MINUTE, dt(7, 2, 0)),
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"into a YEAR-MONTH qualifier",
         put(c, ds(3, false, 1, 0, 0, 0), WSQL_C_INTERVAL_DAY, dt(1, 2, 0)),
         WPI_ERR_NO_CONVERSION,
         {}},
    };
    // Failed rows stop after the return-code check. Their expected fields are zero and never
    // compared.
    for (auto &k : cases) {
        ASSERT_EQ(k.w.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        // Every day-time record is 24 bytes, whatever its qualifier.
        EXPECT_EQ(k.w.written, 24);
        interval_dt r;
        wv_interval_dt_read_from_rec(k.w.out, &r);
        EXPECT_EQ(r.days, k.want.days) << k.what;
        EXPECT_EQ(r.hours, k.want.hours) << k.what;
        EXPECT_EQ(r.minutes, k.want.minutes) << k.what;
        EXPECT_EQ(r.seconds, k.want.seconds) << k.what;
        EXPECT_EQ(r.fraction, k.want.fraction) << k.what;
        // The SLONG rows give no type word, so only the field values are checked for them.
        if (k.want.type != 0) {
            EXPECT_EQ(r.type, k.want.type) << k.what;
        }
    }
}

// Every day-time kind written into a column of its own qualifier reads back
// through the fetch side as the literal of the value sent. (The fetch pairs
// into interval structures come with the server-to-structure work.)
TEST(C2dInterval, KindsReadBack)
{
    // Each kind is written into a column of its own qualifier and fetched back as NCHAR. The
    // leading precision 2 and fraction 6 from dt(q, 2, 6) show in the text as (2) and SECOND(6).
    Ctx c;
    struct Kind {
        int16_t ctype;
        int q;
        wpi_interval_struct v;
        const char *text;
    } const kinds[] = {
        {WSQL_C_INTERVAL_DAY, 3, ds(3, true, 12, 0, 0, 0), "INTERVAL -'12' DAY(2)"},
        {WSQL_C_INTERVAL_HOUR, 7, ds(4, false, 0, 23, 0, 0), "INTERVAL '23' HOUR(2)"},
        {WSQL_C_INTERVAL_MINUTE, 10, ds(5, true, 0, 0, 59, 0), "INTERVAL -'59' MINUTE(2)"},
        {WSQL_C_INTERVAL_SECOND, 12, ds(6, false, 0, 0, 0, 7, 250000000),
         "INTERVAL '7.250000' SECOND(2, 6)"},
        {WSQL_C_INTERVAL_DAY_TO_HOUR, 4, ds(8, false, 1, 2, 0, 0), "INTERVAL '1 2' DAY(2) TO HOUR"},
        {WSQL_C_INTERVAL_DAY_TO_MINUTE, 5, ds(9, true, 1, 2, 3, 0),
         "INTERVAL -'1 2:3' DAY(2) TO MINUTE"},
        {WSQL_C_INTERVAL_DAY_TO_SECOND, 6, ds(10, true, 1, 2, 3, 4, 500000000),
         "INTERVAL -'1 2:3:4.500000' DAY(2) TO SECOND(6)"},
        {WSQL_C_INTERVAL_HOUR_TO_MINUTE, 8, ds(11, false, 0, 5, 6, 0),
         "INTERVAL '5:6' HOUR(2) TO MINUTE"},
        {WSQL_C_INTERVAL_HOUR_TO_SECOND, 9, ds(12, false, 0, 5, 6, 7, 1000),
         "INTERVAL '5:6:7.000001' HOUR(2) TO SECOND(6)"},
        {WSQL_C_INTERVAL_MINUTE_TO_SECOND, 11, ds(13, true, 0, 0, 6, 7, 999999000),
         "INTERVAL -'6:7.999999' MINUTE(2) TO SECOND(6)"},
    };
    for (auto &k : kinds) {
        dtype_info t = dt(k.q, 2, 6);
        W w = put(c, k.v, k.ctype, t);
        ASSERT_EQ(w.rc, 70000) << k.ctype;
        // Only the first 24 bytes are fetched, the size of a day-time record.
        Out o = one(c, t, Bytes(w.out, w.out + 24), WSQL_C_NCHAR);
        ASSERT_EQ(o.rc, 70000) << k.ctype;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(o.buf), static_cast<size_t>(o.written)),
                  k.text);
    }
}

} // namespace
} // namespace c2d_ivl_test
