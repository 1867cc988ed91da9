// Server values into the interval structure and intervals into BINARY: each
// case runs one value alone and as a one-row batch, and both must give the
// same code and bytes. Re-expression of day-time values is checked against
// Python's timedelta.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>

#include "dtype_support.h"
#include "wv_test.h"

namespace dtype_ivl_test
{
namespace
{

using namespace dtest;

// A value in its two forms: the message's record and the batch cell.
struct Val {
    dtype_info type;
    Bytes rec;
    Bytes cell;
};

// Integer sources keep the same little-endian bytes in both forms, so rec and cell are identical;
// type 7 with length 4 is the one the Numbers cases label INT.
Val v_int(int32_t x)
{
    // The record and the cell are built from the same value, so both paths in run_both start from
    // identical bytes.
    return {col(7, 4), le<int32_t>(x), le<int32_t>(x)};
}
Val v_bint(int64_t x)
{
    return {col(8, 8), le<int64_t>(x), le<int64_t>(x)};
}
Val v_doub(double x)
{
    return {col(11, 8), le<double>(x), le<double>(x)};
}
Val v_float(float x)
{
    return {col(10, 4), le<float>(x), le<float>(x)};
}
// The batch cell of a decimal is the xdec structure decoded from the record and copied byte for
// byte, so the one-value call and the batch see the same server value.
Val v_dec(const char *s)
{
    Val v{col(9, 38, 6), dec(s), {}};
    xdec x;
    // The record size is narrowed to uint16_t for the decoder, so the records built here must stay
    // under 65536 bytes.
    xdec_move_from_nrec(&x, v.rec.data(), static_cast<uint16_t>(v.rec.size()));
    v.cell.resize(sizeof x);
    memcpy(v.cell.data(), &x, sizeof x);
    return v;
}
// Builds the record for qualifier q from the five day-time parts, then reads that record back with
// wv_interval_dt_read_from_rec to get the cell. Parts the qualifier does not cover are expected to
// have no effect, as the case giving 9 5 7 8 9 under qualifier 7 expects only hour 5.
Val v_dt(int q, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t us)
{
    Val v{col(21, 24, ivl_scale(q)), ivdt(d, h, mi, s, us, q), {}};
    interval_dt x;
    wv_interval_dt_read_from_rec(v.rec.data(), &x);
    v.cell.resize(sizeof x);
    memcpy(v.cell.data(), &x, sizeof x);
    return v;
}
// Same two-step build for year-month values: ivym makes the record and
// wv_interval_ym_read_from_rec turns it into the cell, so the cell always follows the record.
Val v_ym(int q, int32_t y, int32_t m)
{
    Val v{col(20, 12, ivl_scale(q)), ivym(y, m, q), {}};
    interval_ym x;
    wv_interval_ym_read_from_rec(v.rec.data(), &x);
    v.cell.resize(sizeof x);
    memcpy(v.cell.data(), &x, sizeof x);
    return v;
}

// Text values leave cell empty, which run_both takes as the sign to send a colstr string cell;
// every Text case uses the default type 2.
Val v_txt(const std::string &s, int32_t type = 2)
{
    return {col(type, 40000), text(s), {}};
}

// The structure as the tests expect it: kind, sign, then five u32 fields
// (year and month in the first two for year-month kinds).
Bytes ivl_bytes(int32_t kind, int16_t sign, std::initializer_list<uint32_t> f, uint8_t pad = 0)
{
    // Every byte starts as pad, so the two bytes after the sign (offsets 6 and 7) and any field
    // past the list keep pad. Passing 0xAB reproduces an element that was prefilled with 0xAB.
    Bytes b(28, pad);
    memcpy(b.data(), &kind, 4);
    memcpy(b.data() + 4, &sign, 2);
    // Fields start at offset 8 and take 4 bytes each, so five fields end exactly at byte 28.
    size_t at = 8;
    for (uint32_t x : f) {
        memcpy(b.data() + at, &x, 4);
        at += 4;
    }
    return b;
}

// The result of one run_both call: the one-value call's code and its 28-byte buffer, returned only
// after the batch path has been checked against them.
struct Both {
    int32_t rc;
    Bytes bytes; // the 28 bytes of the element
};

// One value alone and as a one-row batch column, into an element first
// filled with `fill`; both must agree on the code, the bytes and the
// lengths.
Both run_both(const Val &v, int16_t ctype, uint8_t fill = 0xEE)
{
    // Both paths share one context. The single buffer and the batch element are prefilled with the
    // same byte, so bytes a conversion leaves untouched also compare equal.
    Ctx c;
    Out o;
    memset(o.buf, fill, sizeof o.buf);
    // The output length 28 is the structure's size. The call reports the bytes consumed from the
    // record, the bytes written and the full size the target needs.
    o.rc = wpi_dtype2ctype(&v.type, v.rec.data(), static_cast<uint32_t>(v.rec.size()), ctype, o.buf,
                           28, &c.zone, 1, &o.consumed, &o.written, &o.full);
    const bool is_text = v.cell.empty();
    // The cell width is sizeof(colstr) for text and the fixed cell's size otherwise.
    BatchCol b(is_text ? static_cast<int16_t>(sizeof(colstr))
                       : static_cast<int16_t>(v.cell.size()));
    if (is_text)
        b.add_str(std::string(v.rec.begin(), v.rec.end()));
    else
        b.add_raw(v.cell.data());
    Fill f(1, 28);
    memset(f.elems.data(), fill, f.elems.size());
    // Converts row 0 of a one-row batch. The batch call itself must return 70000 even when the row
    // fails, because a row failure goes to that row's codes.
    int32_t call = f.run(c, v.type, b.done(), ctype, 0, 1);
    EXPECT_EQ(call, 70000);
    std::vector<int32_t> codes = f.codes(0);
    // On a negative code the row must carry exactly that code and indicator -7. It must also hold
    // the same partly written or untouched bytes as the one-value buffer.
    if (o.rc < 0) {
        EXPECT_EQ(codes, std::vector<int32_t>{o.rc});
        EXPECT_EQ(f.ind[0], -7);
        EXPECT_EQ(Bytes(f.elem(0), f.elem(0) + 28), Bytes(o.buf, o.buf + 28));
    } else {
        // On success 70000 leaves no row code, and any other non-negative code must be the row's
        // only code. Indicator 0, octet length 28 and written length 28 must match the single
        // call.
        EXPECT_EQ(codes, o.rc == 70000 ? std::vector<int32_t>{} : std::vector<int32_t>{o.rc});
        EXPECT_EQ(o.written, 28);
        EXPECT_EQ(o.full, 28);
        EXPECT_EQ(o.consumed, static_cast<int32_t>(v.rec.size()));
        EXPECT_EQ(f.ind[0], 0);
        EXPECT_EQ(f.oct[0], 28);
        EXPECT_EQ(f.wr[0], 28);
        EXPECT_EQ(Bytes(f.elem(0), f.elem(0) + 28), Bytes(o.buf, o.buf + 28));
    }
    return {o.rc, Bytes(o.buf, o.buf + 28)};
}

struct Case {
    const char *what;
    Val v;
    int16_t ctype;
    int32_t rc;
    // Expected code: 70000, another non-negative code, or one of the WPI_ERR values.
    Bytes want; // ignored when rc < 0
};

void check(const std::vector<Case> &cases)
{
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Both b = run_both(k.v, k.ctype);
        EXPECT_EQ(b.rc, k.rc);
        // Bytes are compared on success. On failure they are compared only when a case supplies
        // them, as the Text cases do to show the kind already written before the parse failed.
        if (k.rc >= 0 || !k.want.empty()) {
            EXPECT_EQ(b.bytes, k.want);
        }
    }
}

TEST(IntervalTargets, DayTimeReexpression)
{
    // |INT32_MIN| is 2147483648, which fits the unsigned day field with sign 1 but overflows once
    // multiplied into seconds. In seconds, 49710*86400 = 4294944000 still fits 4294967295, but
    // 49711*86400 = 4295030400 does not.
    const int32_t imin = INT32_MIN, imax = INT32_MAX;
    // Worked case: 1 day 02:03:04.5 is 26 hours, 26*60+3 = 1563 minutes and 1563*60+4 = 93784
    // seconds. The 500000 microseconds are stored as 500000000 in the fraction. Only the SECOND
    // target keeps everything and returns 70000. In the same way, 50 hours become 2 days 2 hours,
    // and 90061 seconds split into 1 day, 1 hour and 1 minute, with 1 second lost.
    check({
        {"1 02:03:04.5 into HOUR", v_dt(6, 1, 2, 3, 4, 500000), 20, 70005,
         ivl_bytes(4, 0, {0, 26, 0, 0, 0})},
        {"into MINUTE", v_dt(6, 1, 2, 3, 4, 500000), 21, 70005,
         ivl_bytes(5, 0, {0, 0, 1563, 0, 0})},
        {"into SECOND", v_dt(6, 1, 2, 3, 4, 500000), 22, 70000,
         ivl_bytes(6, 0, {0, 0, 0, 93784, 500000000})},
        {"into DAY drops the lower units (decision)", v_dt(6, 1, 2, 3, 4, 500000), 19, 70005,
         ivl_bytes(3, 0, {1, 0, 0, 0, 0})},
        {"whole days into DAY", v_dt(6, 3, 0, 0, 0, 0), 19, 70000,
         ivl_bytes(3, 0, {3, 0, 0, 0, 0})},
        {"-1 02:03:04 into DAY TO HOUR", v_dt(6, -1, -2, -3, -4, 0), 24, 70005,
         ivl_bytes(8, 1, {1, 2, 0, 0, 0})},
        {"-00:00:30 into HOUR: nothing written, no sign", v_dt(9, 0, 0, 0, -30, 0), 20, 70005,
         ivl_bytes(4, 0, {0, 0, 0, 0, 0})},
        {"-00:00:30 into MINUTE TO SECOND", v_dt(9, 0, 0, 0, -30, 0), 29, 70000,
         ivl_bytes(13, 1, {0, 0, 0, 30, 0})},
        {"-00:00:00.5 into HOUR TO SECOND", v_dt(11, 0, 0, 0, 0, -500000), 28, 70000,
         ivl_bytes(12, 1, {0, 0, 0, 0, 500000000})},
        {"50 HOUR into DAY TO HOUR", v_dt(7, 0, 50, 0, 0, 0), 24, 70000,
         ivl_bytes(8, 0, {2, 2, 0, 0, 0})},
        {"fields outside the qualifier are not read", v_dt(7, 9, 5, 7, 8, 9), 26, 70000,
         ivl_bytes(10, 0, {0, 5, 0, 0, 0})},
        {"DAY TO MINUTE into DAY TO SECOND", v_dt(5, 2, 3, 4, 0, 0), 26, 70000,
         ivl_bytes(10, 0, {2, 3, 4, 0, 0})},
        {"SECOND into DAY TO MINUTE", v_dt(12, 0, 0, 0, 90061, 7), 25, 70005,
         ivl_bytes(9, 0, {1, 1, 1, 0, 0})},
        {"|INT32_MIN| days into DAY", v_dt(3, imin, 0, 0, 0, 0), 19, 70000,
         ivl_bytes(3, 1, {2147483648u, 0, 0, 0, 0})},
        {"|INT32_MIN| days into SECOND", v_dt(3, imin, 0, 0, 0, 0), 22, WPI_ERR_OUT_OF_RANGE, {}},
        {"INT32_MAX days into SECOND", v_dt(3, imax, 0, 0, 0, 0), 22, WPI_ERR_OUT_OF_RANGE, {}},
        {"INT32_MAX days into HOUR", v_dt(3, imax, 0, 0, 0, 0), 20, WPI_ERR_OUT_OF_RANGE, {}},
        {"49710 days into SECOND is still 32 bits", v_dt(3, 49710, 0, 0, 0, 0), 22, 70000,
         ivl_bytes(6, 0, {0, 0, 0, 4294944000u, 0})},
        {"49711 days into SECOND is not", v_dt(3, 49711, 0, 0, 0, 0), 22, WPI_ERR_OUT_OF_RANGE, {}},
        {"INT32_MIN seconds", v_dt(12, 0, 0, 0, imin, 0), 22, 70000,
         ivl_bytes(6, 1, {0, 0, 0, 2147483648u, 0})},
        {"a YEAR-class qualifier on a day-time column",
         v_dt(2, 1, 0, 0, 0, 0),
         19,
         WPI_ERR_NO_CONVERSION,
         {}},
    });
}

TEST(IntervalTargets, DayTimeIntoBinaryWritesItsOwnQualifierOnly)
{
    // HOUR TO MINUTE: kind 11, sign, hour and minute; day, second and
    // fraction keep the element's bytes.
    Both b = run_both(v_dt(8, 0, -5, -7, 0, 0), WSQL_C_BINARY, 0xAB);
    // Negative parts come out as absolute values with sign 1.
    ASSERT_EQ(b.rc, 70000);
    // The day field keeps 0xABABABAB. So do the two bytes after the sign and everything after
    // minute, because the element was filled with 0xAB.
    Bytes want = ivl_bytes(11, 1, {0xABABABABu, 5, 7}, 0xAB);
    EXPECT_EQ(b.bytes, want);
    // Each row gives a qualifier, the kind it must write, and the index of its first field among
    // day, hour, minute, second and fraction. It also gives how many consecutive fields that
    // qualifier writes.
    struct {
        int q;
        int32_t kind;
        int first, count;
    } kinds[] = {{3, 3, 0, 1},  {4, 8, 0, 2},  {5, 9, 0, 3},  {6, 10, 0, 5},  {7, 4, 1, 1},
                 {8, 11, 1, 2}, {9, 12, 1, 4}, {10, 5, 2, 1}, {11, 13, 2, 3}, {12, 6, 3, 2}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.q);
        // Every qualifier gets the parts 1 2 3 4 5 and may change only its own fields. So q 6
        // writes all five, while q 12 writes only second 4 and fraction 5000.
        Both r = run_both(v_dt(k.q, 1, 2, 3, 4, 5), WSQL_C_BINARY, 0xAB);
        ASSERT_EQ(r.rc, 70000);
        Bytes w(28, 0xAB);
        memcpy(w.data(), &k.kind, 4);
        int16_t sign = 0;
        memcpy(w.data() + 4, &sign, 2);
        // The 5 microseconds are expected as 5000, the same factor of 1000 as in the re-expression
        // cases.
        const uint32_t f[5] = {1, 2, 3, 4, 5000};
        for (int i = k.first; i < k.first + k.count; ++i)
            memcpy(w.data() + 8 + 4 * i, &f[i], 4);
        EXPECT_EQ(r.bytes, w);
    }
    // Qualifier 1 is not accepted on a day-time column, so BINARY refuses it just as the typed
    // targets refuse qualifier 2.
    EXPECT_EQ(run_both(v_dt(1, 1, 0, 0, 0, 0), WSQL_C_BINARY).rc, WPI_ERR_NO_CONVERSION);
}

TEST(IntervalTargets, YearMonth)
{
    // Months fold into years: 14 is 1 year 2 months and 27 is 2 years 3 months. -3 years become 36
    // months with sign 1. A YEAR target loses the 2 months of 14 and returns 70005, and INT32_MIN
    // years fit the year field as 2147483648 but overflow once turned into months.
    check({
        {"MONTH 14 into YEAR TO MONTH", v_ym(Q_MONTH, 0, 14), 23, 70000,
         ivl_bytes(7, 0, {1, 2, 0, 0, 0})},
        {"MONTH 14 into YEAR drops 2 months (decision)", v_ym(Q_MONTH, 0, 14), 17, 70005,
         ivl_bytes(1, 0, {1, 0, 0, 0, 0})},
        {"MONTH 27 into YEAR TO MONTH", v_ym(Q_MONTH, 0, 27), 23, 70000,
         ivl_bytes(7, 0, {2, 3, 0, 0, 0})},
        {"-0-5 YEAR TO MONTH into MONTH", v_ym(Q_YM, 0, -5), 18, 70000,
         ivl_bytes(2, 1, {0, 5, 0, 0, 0})},
        {"-3 YEAR into MONTH", v_ym(Q_YEAR, -3, 0), 18, 70000, ivl_bytes(2, 1, {0, 36, 0, 0, 0})},
        {"YEAR into YEAR TO MONTH", v_ym(Q_YEAR, 7, 0), 23, 70000,
         ivl_bytes(7, 0, {7, 0, 0, 0, 0})},
        {"YEAR TO MONTH into YEAR", v_ym(Q_YM, 2, 0), 17, 70000, ivl_bytes(1, 0, {2, 0, 0, 0, 0})},
        {"months of a YEAR column are not read", v_ym(Q_YEAR, 1, 9), 18, 70000,
         ivl_bytes(2, 0, {0, 12, 0, 0, 0})},
        {"INT32_MAX years into MONTH pass 32 bits",
         v_ym(Q_YEAR, INT32_MAX, 0),
         18,
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"INT32_MIN years into YEAR", v_ym(Q_YEAR, INT32_MIN, 0), 17, 70000,
         ivl_bytes(1, 1, {2147483648u, 0, 0, 0, 0})},
        {"a day-time qualifier on a year-month column",
         v_ym(5, 1, 1),
         17,
         WPI_ERR_NO_CONVERSION,
         {}},
    });
    // Into BINARY: the field the kind does not use keeps the element's bytes.
    Both b = run_both(v_ym(Q_MONTH, 0, -14), WSQL_C_BINARY, 0xAB);
    // A MONTH value writes only kind 2, sign 1 and month 14. The year field and the three day-time
    // fields stay at the 0xAB fill.
    ASSERT_EQ(b.rc, 70000);
    EXPECT_EQ(b.bytes,
              ivl_bytes(2, 1, {0xABABABABu, 14, 0xABABABABu, 0xABABABABu, 0xABABABABu}, 0xAB));
    // YEAR TO MONTH -1-2 writes both year-month fields as the absolute values 1 and 2, with sign
    // 1.
    b = run_both(v_ym(Q_YM, -1, -2), WSQL_C_BINARY, 0xAB);
    EXPECT_EQ(b.bytes, ivl_bytes(7, 1, {1, 2, 0xABABABABu, 0xABABABABu, 0xABABABABu}, 0xAB));
    // Qualifier 5 is a day-time qualifier, so a year-month column carrying it is refused for
    // BINARY as well.
    EXPECT_EQ(run_both(v_ym(5, 1, 1), WSQL_C_BINARY).rc, WPI_ERR_NO_CONVERSION);
}

TEST(IntervalTargets, Numbers)
{
    // Whole numbers go into the kind's single field with the sign split off, so -5 into DAY is 5
    // with sign 1. BIGINT 4294967295 is the largest that fits the 32-bit field. Floating sources
    // drop the fraction (2.9 and -2.9 give 2), while decimals round half away from zero (2.5 and
    // -2.5 give 3). Each partial value returns 70005. This is why DEC 4294967295.5 rounds to
    // 4294967296 and is refused, while DOUBLE 4294967295.5 gives 4294967295.
    check({
        {"INT -5 into DAY", v_int(-5), 19, 70000, ivl_bytes(3, 1, {5, 0, 0, 0, 0})},
        {"INT32_MIN into YEAR", v_int(INT32_MIN), 17, 70000,
         ivl_bytes(1, 1, {2147483648u, 0, 0, 0, 0})},
        {"INT 7 into MONTH", v_int(7), 18, 70000, ivl_bytes(2, 0, {0, 7, 0, 0, 0})},
        {"BIGINT 4294967295 into HOUR", v_bint(4294967295LL), 20, 70000,
         ivl_bytes(4, 0, {0, 4294967295u, 0, 0, 0})},
        {"BIGINT 4294967301 into DAY (decision)",
         v_bint(4294967301LL),
         19,
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"BIGINT INT64_MIN", v_bint(INT64_MIN), 22, WPI_ERR_OUT_OF_RANGE, {}},
        {"DOUBLE 2.9 into SECOND (decision)", v_doub(2.9), 22, 70005,
         ivl_bytes(6, 0, {0, 0, 0, 2, 0})},
        {"DOUBLE 2.9 into HOUR", v_doub(2.9), 20, 70005, ivl_bytes(4, 0, {0, 2, 0, 0, 0})},
        {"DOUBLE -2.9 into HOUR", v_doub(-2.9), 20, 70005, ivl_bytes(4, 1, {0, 2, 0, 0, 0})},
        {"DOUBLE 4294967295.5 into MINUTE", v_doub(4294967295.5), 21, 70005,
         ivl_bytes(5, 0, {0, 0, 4294967295u, 0, 0})},
        {"DOUBLE 4294967296", v_doub(4294967296.0), 21, WPI_ERR_OUT_OF_RANGE, {}},
        {"DOUBLE NaN", v_doub(NAN), 19, WPI_ERR_OUT_OF_RANGE, {}},
        {"DOUBLE inf", v_doub(INFINITY), 19, WPI_ERR_OUT_OF_RANGE, {}},
        {"DOUBLE -inf", v_doub(-INFINITY), 19, WPI_ERR_OUT_OF_RANGE, {}},
        {"DOUBLE 1e300", v_doub(1e300), 22, WPI_ERR_OUT_OF_RANGE, {}},
        {"REAL 1e30", v_float(1e30f), 22, WPI_ERR_OUT_OF_RANGE, {}},
        {"REAL -3.5 into YEAR", v_float(-3.5f), 17, 70005, ivl_bytes(1, 1, {3, 0, 0, 0, 0})},
        {"DEC 2.5 into SECOND rounds (decision)", v_dec("2.5"), 22, 70005,
         ivl_bytes(6, 0, {0, 0, 0, 3, 0})},
        {"DEC -2.5 into MINUTE", v_dec("-2.5"), 21, 70005, ivl_bytes(5, 1, {0, 0, 3, 0, 0})},
        {"DEC 12 into DAY", v_dec("12"), 19, 70000, ivl_bytes(3, 0, {12, 0, 0, 0, 0})},
        {"DEC 4294967295.4", v_dec("4294967295.4"), 19, 70005,
         ivl_bytes(3, 0, {4294967295u, 0, 0, 0, 0})},
        {"DEC 4294967295.5 rounds past 32 bits",
         v_dec("4294967295.5"),
         19,
         WPI_ERR_OUT_OF_RANGE,
         {}},
        {"DEC 1E30", v_dec("1E30"), 19, WPI_ERR_OUT_OF_RANGE, {}},
    });
}

TEST(IntervalTargets, Text)
{
    // A failed text parse is expected to leave exactly this: kind 4 for the HOUR target, sign 0
    // and zeros in place of the 0xEE fill.
    const Bytes kind4 = ivl_bytes(4, 0, {0, 0, 0, 0, 0});
    // A leading minus sets the sign and the fields stay absolute, so -0-6 gives sign 1 with month
    // 6, while a bare -0 gives sign 0. A fraction .5 becomes 500000000 and .000001 becomes 1000. A
    // NUL byte is parsed as a character, not taken as the end. A 5 followed by 40000 blanks still
    // converts, but a digit placed after 32766 blanks makes the parse fail.
    check({
        {"3 12:30:45.5 into DAY TO SECOND", v_txt("3 12:30:45.5"), 26, 70000,
         ivl_bytes(10, 0, {3, 12, 30, 45, 500000000})},
        {"-3 12:30:45 into DAY TO SECOND", v_txt("-3 12:30:45"), 26, 70000,
         ivl_bytes(10, 1, {3, 12, 30, 45, 0})},
        {"-5 into SECOND", v_txt("-5"), 22, 70000, ivl_bytes(6, 1, {0, 0, 0, 5, 0})},
        {"-0 into SECOND is positive", v_txt("-0"), 22, 70000, ivl_bytes(6, 0, {0, 0, 0, 0, 0})},
        {"-0.000001 into SECOND", v_txt("-0.000001"), 22, 70000,
         ivl_bytes(6, 1, {0, 0, 0, 0, 1000})},
        {"2-6 into YEAR TO MONTH", v_txt("2-6"), 23, 70000, ivl_bytes(7, 0, {2, 6, 0, 0, 0})},
        {"-2-6 into YEAR TO MONTH", v_txt("-2-6"), 23, 70000, ivl_bytes(7, 1, {2, 6, 0, 0, 0})},
        {"-0-6 into YEAR TO MONTH: fields absolute (decision)", v_txt("-0-6"), 23, 70000,
         ivl_bytes(7, 1, {0, 6, 0, 0, 0})},
        {"-5 into MONTH", v_txt("-5"), 18, 70000, ivl_bytes(2, 1, {0, 5, 0, 0, 0})},
        {"-0 into YEAR is positive", v_txt("-0"), 17, 70000, ivl_bytes(1, 0, {0, 0, 0, 0, 0})},
        {"12:30 into MINUTE TO SECOND", v_txt("12:30"), 29, 70000,
         ivl_bytes(13, 0, {0, 0, 12, 30, 0})},
        {"5 into MINUTE", v_txt("5"), 21, 70000, ivl_bytes(5, 0, {0, 0, 5, 0, 0})},
        {"1 02:03 into DAY TO MINUTE", v_txt("1 02:03"), 25, 70000,
         ivl_bytes(9, 0, {1, 2, 3, 0, 0})},
        {"abc into HOUR leaves the kind", v_txt("abc"), 20, WPI_ERR_NO_CONVERSION, kind4},
        {"a NUL inside is not a cut", v_txt(std::string("5\0x", 3)), 20, WPI_ERR_NO_CONVERSION,
         kind4},
        {"past the work area only blanks", v_txt("5" + std::string(40000, ' ')), 20, 70000,
         ivl_bytes(4, 0, {0, 5, 0, 0, 0})},
        {"past the work area a digit (decision)", v_txt("5" + std::string(32766, ' ') + "5"), 20,
         WPI_ERR_NO_CONVERSION, kind4},
    });
}

// An element below the structure: the one-value call refuses, the batch
// fails each row with a value and still marks the NULL rows.
TEST(IntervalTargets, ShortElements)
{
    // A 1-day DAY value is tried with elements one byte short of 28, both for the typed interval
    // target and for BINARY.
    Ctx c;
    Val v = v_dt(3, 1, 0, 0, 0, 0);
    for (int16_t ct : {WSQL_C_INTERVAL_DAY, WSQL_C_BINARY}) {
        // 27 bytes is below the 28-byte structure, so the single call refuses.
        EXPECT_EQ(one(c, v.type, v.rec, ct, 27).rc, WPI_ERR_BUFFER_SHORT);
        Out none;
        // A null buffer with length 0 is not an error: the call writes nothing and reports 28 as
        // the size needed.
        none.rc = wpi_dtype2ctype(&v.type, v.rec.data(), 24, ct, nullptr, 0, &c.zone, 1,
                                  &none.consumed, &none.written, &none.full);
        EXPECT_EQ(none.rc, 70000);
        EXPECT_EQ(none.written, 0);
        EXPECT_EQ(none.full, 28);
        // The batch has row 0 with the value and row 1 NULL, with 27-byte elements.
        BatchCol b(24);
        b.add_raw(v.cell.data());
        b.add_null();
        Fill f(2, 27);
        // The batch call still returns 70000. Only row 0 gets BUFFER_SHORT, and the NULL row still
        // gets indicator -1. The first element's first byte must still be 0xEE, so nothing was
        // written into it.
        ASSERT_EQ(f.run(c, v.type, b.done(), ct, 0, 2), 70000);
        EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
        EXPECT_EQ(f.ind[1], -1);
        EXPECT_EQ(f.elems[0], 0xEE);
    }
    // A 23-byte record is shorter than the 24 bytes declared for the day-time column. That is an
    // invalid message, not a conversion failure.
    EXPECT_EQ(one(c, v.type, Bytes(23), WSQL_C_INTERVAL_DAY).rc, WPI_ERR_INVALID_MSG);
}

TEST(IntervalTargets, ReexpressionAsPythonTimedelta)
{
    // Each output line gives the qualifier, day, hour, minute, second and microseconds, then the
    // target kind, the expected code, the sign and the five expected fields.
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/ivl_reexpress.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int q, kind, rc, sign;
    long long f[5];
    unsigned long long w[5];
    int rows = 0;
    // Reading stops at the end of the output or at the first line without all 14 fields.
    while (fscanf(p, "%d %lld %lld %lld %lld %lld %d %d %d %llu %llu %llu %llu %llu", &q, &f[0],
                  &f[1], &f[2], &f[3], &f[4], &kind, &rc, &sign, &w[0], &w[1], &w[2], &w[3],
                  &w[4]) == 14) {
        ++rows;
        SCOPED_TRACE(::testing::Message() << "q " << q << " " << f[0] << " " << f[1] << " " << f[2]
                                          << " " << f[3] << "." << f[4] << " kind " << kind);
        Val v = v_dt(q, static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]),
                     static_cast<int32_t>(f[2]), static_cast<int32_t>(f[3]),
                     static_cast<int32_t>(f[4]));
        // The target C type is the kind plus 16, the pairing the tables use: kind 3 with 19 for
        // DAY and kind 4 with 20 for HOUR.
        Both b = run_both(v, static_cast<int16_t>(kind + 16));
        ASSERT_EQ(b.rc, rc);
        // For an expected failure only the code is compared; the bytes on failure are already
        // checked between the two paths inside run_both.
        if (rc < 0)
            continue;
        EXPECT_EQ(b.bytes, ivl_bytes(kind, static_cast<int16_t>(sign),
                                     {static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]),
                                      static_cast<uint32_t>(w[2]), static_cast<uint32_t>(w[3]),
                                      static_cast<uint32_t>(w[4])}));
    }
    pclose(p);
    // popen starts a shell even when python3 cannot run, which gives an empty stream. The row
    // minimum is what turns that into a failure.
    EXPECT_GT(rows, 5000) << "python3 oracle did not run";
}

} // namespace
} // namespace dtype_ivl_test
