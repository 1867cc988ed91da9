// Application values that are not text into CHAR, VARCHAR and TEXT.
#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "dtype_support.h"
#include "wpi/conv/ctype2dtype.h"
#include "wv_test.h"

namespace c2d_chr_test
{
namespace
{

using namespace dtest;

// Holds one application value as raw bytes together with the length the conversion is told the
// value has.
struct In {
    Bytes v;
    int64_t len;
};

// The length is the size of the whole object: 4 for an int32_t, 8 for a double or an int64_t.
template <typename T> In val(T v)
{
    return {le(v), static_cast<int64_t>(sizeof v)};
}

// The size is read into n before b is moved into the result, so the length always matches the
// bytes handed over.
In bytes(Bytes b)
{
    int64_t n = static_cast<int64_t>(b.size());
    return {std::move(b), n};
}

// Holds the outcome of one conversion: the return code, the destination buffer as the conversion
// left it, the bytes written, and the character and byte counts the conversion reports as used
// from the input.
struct W {
    int32_t rc;
    Bytes out;
    int64_t written, used_chars, used_bytes;
    // written starts at -1 and is clamped to 0, so a call that never set it yields an empty string
    // rather than a negative iterator offset.
    std::string text() const
    {
        return std::string(out.begin(), out.begin() + (written < 0 ? 0 : written));
    }
};

// The destination is exactly cap bytes long, so that AddressSanitizer sees
// any write past it.
W put(Ctx &c, const In &in, int16_t ctype, const dtype_info &t, int64_t cap = 600)
{
    // Every destination byte starts as 0xEE, so a test can check which bytes the conversion left
    // untouched.
    W w;
    w.out.assign(static_cast<size_t>(cap), 0xEE);
    // -1 marks a count the conversion never set; the error cases expect it to come back as 0.
    w.written = -1;
    // A capacity of 0 passes a null destination, which the capacity sweep relies on at its first
    // step.
    w.rc = wpi_ctype2dtype(in.v.data(), in.len, ctype, cap == 0 ? nullptr : w.out.data(), cap, &t,
                           &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    return w;
}

// Builds a day-to-second interval value; neg sets the sign word to 1. The kind is stored as given,
// so a test can make it disagree with the C type.
wpi_interval_struct ds(int kind, bool neg, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
                       uint32_t frac)
{
    wpi_interval_struct v{};
    v.interval_type = kind;
    v.interval_sign = neg ? 1 : 0;
    v.intval.day_second = {d, h, mi, s, frac};
    return v;
}

// Builds a year-month interval the same way. The "kind follows the structure" case passes kind 7
// under the DAY C type and expects year-to-month text.
wpi_interval_struct ym(int kind, bool neg, uint32_t y, uint32_t m)
{
    wpi_interval_struct v{};
    v.interval_type = kind;
    v.interval_sign = neg ? 1 : 0;
    v.intval.year_month = {y, m};
    return v;
}

TEST(C2dToText, ValuesAndPlacement)
{
    Ctx c;
    struct Case {
        const char *what;
        In in;
        int16_t ctype;
        dtype_info t;
        uint8_t compat;
        int32_t rc;
        std::string text;
    } const cases[] = {
        {"SLONG -5 into CHAR(4)", val(int32_t{-5}), WSQL_C_SLONG, col(0, 4), 0, 70000, "-5  "},
        {"SLONG -5 into VARCHAR(1)", val(int32_t{-5}), WSQL_C_SLONG, col(2, 1), 0,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"SLONG -5 into TEXT", val(int32_t{-5}), WSQL_C_SLONG, col(19), 0, 70000, "-5"},
        {"SLONG 0 into VARCHAR(0)", val(int32_t{0}), WSQL_C_SLONG, col(2, 0), 0, 70000, "0"},
        {"SLONG 7 into VARCHAR(0)", val(int32_t{7}), WSQL_C_SLONG, col(2, 0), 0,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"SLONG min into CHAR(0)", val(int32_t{INT32_MIN}), WSQL_C_SLONG, col(0, 0), 0, 70000,
         "-2147483648"},
        {"ULONG 4e9 into CHAR(10)", val(uint32_t{4000000000u}), WSQL_C_ULONG, col(0, 10), 0, 70000,
         "4000000000"},
        {"ULONG 4e9 into CHAR(9)", val(uint32_t{4000000000u}), WSQL_C_ULONG, col(0, 9), 0,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"UBIGINT max into TEXT", val(UINT64_MAX), WSQL_C_UBIGINT, col(19), 0, 70000,
         "18446744073709551615"},
        {"SBIGINT min into VARCHAR(20)", val(INT64_MIN), WSQL_C_SBIGINT, col(2, 20), 0, 70000,
         "-9223372036854775808"},
        {"UTINYINT 255 into CHAR(1) slot 1", val(uint8_t{255}), WSQL_C_UTINYINT, col(1, 1), 0,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"BIT 9 into VARCHAR(0)", val(uint8_t{9}), WSQL_C_BIT, col(2, 0), 0, 70000, "1"},
        {"BIT 0 into CHAR(3)", val(uint8_t{0}), WSQL_C_BIT, col(0, 3), 0, 70000, "0  "},
        {"BIT of length 0 is 0", {Bytes{1}, 0}, WSQL_C_BIT, col(19), 0, 70000, "0"},
        {"BINARY hex into VARCHAR(4)", bytes({0x0A, 0xFF}), WSQL_C_BINARY, col(2, 4), 1, 70000,
         "0AFF"},
        {"BINARY hex into VARCHAR(3)", bytes({0x0A, 0xFF}), WSQL_C_BINARY, col(2, 3), 1,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"BINARY hex into CHAR(6)", bytes({0x0A, 0xFF}), WSQL_C_BINARY, col(0, 6), 1, 70000,
         "0AFF  "},
        {"BINARY into TEXT never hex", bytes({0x41, 0x42}), WSQL_C_BINARY, col(19), 1, 70000, "AB"},
        {"BINARY raw into VARCHAR(4)", bytes({0x41, 0x42}), WSQL_C_BINARY, col(2, 4), 0, 70000,
         "AB"},
        // Decision: a dropped partial character warns (UTF-8 server side).
        {"BINARY cut character into VARCHAR", bytes({0x41, 0xE4, 0xB8}), WSQL_C_BINARY, col(2, 8),
         0, 70004, "A"},
        {"BINARY cut character into TEXT", bytes({0x41, 0xE4, 0xB8}), WSQL_C_BINARY, col(19), 0,
         70004, "A"},
        {"BINARY whole character", bytes({0xE4, 0xB8, 0xAD}), WSQL_C_BINARY, col(19), 0, 70000,
         "\xE4\xB8\xAD"},
        {"DOUBLE 1.5 into VARCHAR(10)", val(1.5), WSQL_C_DOUBLE, col(2, 10), 0, 70000, "1.5"},
        {"FLOAT 0.25 into CHAR(5)", val(0.25f), WSQL_C_FLOAT, col(0, 5), 0, 70000, "0.25 "},
        {"DATE 1582-10-10 (gap)", val(wpi_date_struct{1582, 10, 10}), WSQL_C_DATE, col(2, 10), 0,
         70000, "1582-10-15"},
        {"DATE 2024-02-29", val(wpi_date_struct{2024, 2, 29}), WSQL_C_DATE, col(19), 0, 70000,
         "2024-02-29"},
        {"DATE 2023-02-29", val(wpi_date_struct{2023, 2, 29}), WSQL_C_DATE, col(19), 0,
         WPI_ERR_DATE_OVERFLOW, ""},
        {"DATE year 10000", val(wpi_date_struct{10000, 1, 1}), WSQL_C_DATE, col(19), 0,
         WPI_ERR_DATE_OVERFLOW, ""},
        {"DATE into VARCHAR(9)", val(wpi_date_struct{2024, 2, 29}), WSQL_C_DATE, col(2, 9), 0,
         WPI_ERR_STRING_TRUNCATED, ""},
        {"TIME 23:59:59", val(wpi_time_struct{23, 59, 59}), WSQL_C_TIME, col(0, 10), 0, 70000,
         "23:59:59  "},
        {"TIME 24:00:00", val(wpi_time_struct{24, 0, 0}), WSQL_C_TIME, col(19), 0,
         WPI_ERR_DATE_OVERFLOW, ""},
        {"TIMESTAMP with 5000 ns", val(wpi_timestamp_struct{2020, 1, 2, 3, 4, 5, 5000}),
         WSQL_C_TIMESTAMP, col(19), 0, 70000, "2020-01-02 03:04:05.000005"},
        {"TIMESTAMP fraction 1e9", val(wpi_timestamp_struct{2020, 1, 2, 3, 4, 5, 1000000000}),
         WSQL_C_TIMESTAMP, col(19), 0, WPI_ERR_DATE_OVERFLOW, ""},
        {"DAY TO SECOND negative", val(ds(10, true, 1, 2, 3, 4, 500000000)),
         WSQL_C_INTERVAL_DAY_TO_SECOND, col(19), 0, 70000,
         "interval -'1 02:03:04.500000' day to second"},
        {"kind follows the structure", val(ym(7, false, 3, 4)), WSQL_C_INTERVAL_DAY, col(19), 0,
         70000, "interval '3-4' year to month"},
        {"interval kind 0", val(ym(0, false, 3, 4)), WSQL_C_INTERVAL_YEAR, col(19), 0,
         WPI_ERR_INVALID_INTERVAL_TYPE, ""},
        {"interval kind 14", val(ym(14, false, 3, 4)), WSQL_C_INTERVAL_YEAR, col(19), 0,
         WPI_ERR_INVALID_INTERVAL_TYPE, ""},
        {"SECOND fraction 1e9", val(ds(6, false, 0, 0, 0, 1, 1000000000)), WSQL_C_INTERVAL_SECOND,
         col(19), 0, WPI_ERR_OUT_OF_RANGE, ""},
    };
    // The compatible mode is set before each case because the BINARY rows depend on it: with 1
    // they expect hex text, with 0 they expect the raw bytes.
    for (auto &k : cases) {
        c.zone.compatible_mode = k.compat;
        W w = put(c, k.in, k.ctype, k.t);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        // Error codes are negative here, and a refused value must report 0 bytes written. The
        // 70004 warning is positive and falls through to the text checks.
        if (k.rc < 0) {
            EXPECT_EQ(w.written, 0) << k.what;
            continue;
        }
        EXPECT_EQ(w.text(), k.text) << k.what;
        // Even with a warning, all input counts as used: the cut character case has 3 input bytes,
        // expects text "A", and still expects 3 used bytes and 3 used characters.
        EXPECT_EQ(w.used_bytes, k.in.len) << k.what;
        EXPECT_EQ(w.used_chars, k.in.len) << k.what;
    }
}

TEST(C2dToText, NumericText)
{
    Ctx c;
    struct Case {
        uint8_t prec;
        int8_t scale;
        uint8_t sign;
        uint64_t mag;
        int32_t rc;
        const char *text;
    } const cases[] = {
        {5, 2, 1, 12345, 70000, "123.45"},
        {5, 2, 0, 5, 70000, "-0.05"},
        {0, 0, 1, 7, 70000, "7"},
        {39, 0, 1, 1, WPI_ERR_INVALID_PRECISION, ""},
        {4, 5, 1, 1, WPI_ERR_INVALID_SCALE, ""},
    };
    // The magnitude goes into the first 8 bytes of val; with scale 2, magnitude 12345 reads as
    // 123.45, and sign 0 turns magnitude 5 into "-0.05".
    for (auto &k : cases) {
        wpi_numeric_struct n{};
        n.precision = k.prec;
        n.scale = k.scale;
        n.sign = k.sign;
        memcpy(n.val, &k.mag, 8);
        W w = put(c, val(n), WSQL_C_NUMERIC, col(2, 10));
        ASSERT_EQ(w.rc, k.rc) << k.text;
        // Only the accepted rows compare text; the precision 39 row and the row with scale 5 over
        // precision 4 are checked by their code alone.
        if (k.rc > 0) {
            EXPECT_EQ(w.text(), k.text);
        }
    }
}

// Every capacity from 0 to the text's length + 2: the result is the whole
// text or WPI_ERR_STRING_TRUNCATED, and nothing is written past the capacity (the buffer is
// exactly that long).
TEST(C2dToText, CapacitiesNeverOverrun)
{
    // need is the length of the expected text: 7 for "-123456", 9 once CHAR(9) pads it, 26 for the
    // timestamp, and 8 for the three bytes as hex "010203" padded in CHAR(8).
    Ctx c;
    struct Case {
        In in;
        int16_t ctype;
        dtype_info t;
        int64_t need;
    } const cases[] = {
        {val(int64_t{-123456}), WSQL_C_SBIGINT, col(19), 7},
        {val(int64_t{-123456}), WSQL_C_SBIGINT, col(0, 9), 9},
        {val(2.5), WSQL_C_DOUBLE, col(2, 20), 3},
        {val(wpi_timestamp_struct{2020, 1, 2, 3, 4, 5, 5000}), WSQL_C_TIMESTAMP, col(19), 26},
        {bytes({1, 2, 3}), WSQL_C_BINARY, col(0, 8), 8},
    };
    for (auto &k : cases) {
        // Only BINARY runs in compatible mode, so its need counts hex digits rather than raw
        // bytes.
        c.zone.compatible_mode = k.ctype == WSQL_C_BINARY ? 1 : 0;
        // The sweep covers every capacity from 0 to need + 2, so the boundary need - 1 versus need
        // is always tried.
        for (int64_t cap = 0; cap <= k.need + 2; ++cap) {
            W w = put(c, k.in, k.ctype, k.t, cap);
            if (cap < k.need) {
                EXPECT_EQ(w.rc, WPI_ERR_STRING_TRUNCATED) << k.ctype << " cap " << cap;
            } else {
                ASSERT_EQ(w.rc, 70000) << k.ctype << " cap " << cap;
                EXPECT_EQ(w.written, k.need);
                // Bytes from need up to the capacity must keep their fill value, which means no
                // terminator or padding is written beyond the text.
                for (int64_t i = k.need; i < cap; ++i)
                    EXPECT_EQ(w.out[static_cast<size_t>(i)], 0xEE);
            }
        }
    }
}

// Integers of every width into VARCHAR columns and buffers at the sizes
// around the longest text (20 bytes: a 64-bit value with its sign): the text
// is the decimal digits whatever the road, a column too short for it is
// refused, and nothing is written past the digits.
TEST(C2dToText, IntegerTextAtTheLongestValues)
{
    Ctx c;
    struct Case {
        In in;
        int16_t ctype;
        std::string text;
    } const cases[] = {
        {val(int64_t{INT64_MIN}), WSQL_C_SBIGINT, "-9223372036854775808"},
        {val(int64_t{INT64_MAX}), WSQL_C_SBIGINT, "9223372036854775807"},
        {val(uint64_t{UINT64_MAX}), WSQL_C_UBIGINT, "18446744073709551615"},
        {val(int64_t{0}), WSQL_C_SBIGINT, "0"},
        {val(int64_t{-1}), WSQL_C_SBIGINT, "-1"},
        {val(int32_t{INT32_MIN}), WSQL_C_SLONG, "-2147483648"},
        {val(int32_t{1000000}), WSQL_C_SLONG, "1000000"},
        {val(int64_t{4294967295}), WSQL_C_SBIGINT, "4294967295"},
        {val(int64_t{4294967296}), WSQL_C_SBIGINT, "4294967296"},
        {val(int64_t{-2147483649}), WSQL_C_SBIGINT, "-2147483649"},
    };
    // Column lengths and capacities of 19, 20 and 21 bracket the 20-character texts of INT64_MIN
    // and UINT64_MAX.
    for (auto &k : cases)
        for (int64_t len : {19, 20, 21, 60})
            for (int64_t cap : {19, 20, 21, 64}) {
                SCOPED_TRACE(k.text + " VARCHAR(" + std::to_string(len) + ") cap " +
                             std::to_string(cap));
                W w = put(c, k.in, k.ctype, col(2, len), cap);
                const int64_t n = static_cast<int64_t>(k.text.size());
                // A text is expected to be refused if it exceeds the capacity or the column
                // length. For example, INT64_MIN (20 characters) fails with a capacity of 19 or
                // with VARCHAR(19), and passes at 20 or 21. "0" is exempt from the length rule,
                // matching the earlier VARCHAR(0) row.
                if (n > cap || (n > len && k.text != "0")) {
                    EXPECT_EQ(w.rc, WPI_ERR_STRING_TRUNCATED);
                    continue;
                }
                ASSERT_EQ(w.rc, 70000);
                EXPECT_EQ(w.text(), k.text);
                // After an accepted text, the bytes past the digits must still hold the fill
                // value.
                for (int64_t i = n; i < cap; ++i)
                    ASSERT_EQ(w.out[static_cast<size_t>(i)], 0xEE) << i;
            }
}

// Numbers written as text and read back through the fetch side give the
// value sent: integers exactly, doubles in the shortest mode to the bit.
TEST(C2dToText, NumbersRoundTripThroughText)
{
    Ctx c;
    // The values include both 64-bit extremes, whose texts are the longest signed integers.
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{42}, INT64_MAX, INT64_MIN}) {
        W w = put(c, val(v), WSQL_C_SBIGINT, col(2, 40));
        ASSERT_EQ(w.rc, 70000);
        Out o = one(c, col(2, 40), text(w.text()), WSQL_C_SBIGINT);
        ASSERT_EQ(o.rc, 70000) << v;
        int64_t back;
        memcpy(&back, o.buf, 8);
        EXPECT_EQ(back, v);
    }
    // Mode 2 is set for the double half only; the integer half above runs in the context's default
    // mode.
    c.zone.num2char_mode = 2;
    uint64_t x = 0x9E3779B97F4A7C15u;
    // A fixed seed and xorshift steps of 13, 7 and 17 give the same 2000 bit patterns on every
    // run, each reused as a double.
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double d;
        memcpy(&d, &x, 8);
        // Infinities and NaNs are skipped, since they have no decimal text that could be read back
        // and compared bit for bit.
        if (!isfinite(d))
            continue;
        W w = put(c, val(d), WSQL_C_DOUBLE, col(2, 40));
        ASSERT_EQ(w.rc, 70000) << d;
        Out o = one(c, col(2, 40), text(w.text()), WSQL_C_DOUBLE);
        ASSERT_EQ(o.rc, 70000) << w.text();
        double back;
        memcpy(&back, o.buf, 8);
        // The comparison is by bytes, so even the sign of zero must come back unchanged.
        EXPECT_EQ(memcmp(&back, &d, 8), 0) << w.text();
    }
}

TEST(C2dToText, FloatTextAsPythonWritesIt)
{
    // Classic mode: 15 significant digits as '%.15g' gives them.
    const double probes[] = {0.1, 1.0 / 3, 123456789012345678.0, 1e-7, 2.5, -1e22, 6.02214076e23};
    // All probes go into one python3 command, so a single process prints one formatted line per
    // argument, in order.
    std::string cmd = "python3 -c \"import sys\nfor a in sys.argv[1:]: print('%.15g' % float(a))\"";
    char arg[64];
    for (double d : probes) {
        // Each argument is written with 17 significant digits, enough for Python to parse back
        // exactly the same double.
        snprintf(arg, sizeof arg, " %.17g", d);
        cmd += arg;
    }
    // The test needs python3 on the path; without it, the reads below fail the test.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Ctx c;
    // Mode 0 is the classic mode that the reference output from Python is formatted to match.
    c.zone.num2char_mode = 0;
    char want[64];
    int rows = 0;
    for (double d : probes) {
        // One token is read per probe, in the same order the arguments were appended.
        ASSERT_EQ(fscanf(p, "%63s", want), 1);
        ++rows;
        W w = put(c, val(d), WSQL_C_DOUBLE, col(19));
        ASSERT_EQ(w.rc, 70000);
        // The same number, whatever exponent spelling the mode uses.
        EXPECT_EQ(strtod(w.text().c_str(), nullptr), strtod(want, nullptr)) << w.text();
    }
    pclose(p);
    // Seven rows confirm that Python printed a result for every probe.
    EXPECT_EQ(rows, 7);
}

} // namespace
} // namespace c2d_chr_test
