// Application date, time and timestamp structures into the server's
// date/time records, read back through the fetch side.
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "dtype_support.h"
#include "wpi/conv/ctype2dtype.h"
#include "wv_test.h"

namespace c2d_dt_test
{
namespace
{

using namespace dtest;

// Holds one conversion's result. out is the whole 32-byte destination, so a test can see bytes
// past the record, and bytes() trims it to the written count that is read back.
struct W {
    int32_t rc;
    Bytes out;
    int64_t written = 0, used_chars = 0, used_bytes = 0;
    Bytes bytes() const { return Bytes(out.begin(), out.begin() + written); }
};

// len defaults to the size of the structure. The BINARY case passes 12 to send fewer bytes than
// the structure holds. The destination is filled with 0xEE and offered at its full 32 bytes.
template <typename T>
W put(Ctx &c, const T &v, int16_t ctype, const dtype_info &t, int64_t len = sizeof(T))
{
    W w;
    w.out.assign(32, 0xEE);
    w.rc = wpi_ctype2dtype(&v, len, ctype, w.out.data(), 32, &t, &c.zone, &w.written, &w.used_chars,
                           &w.used_bytes);
    return w;
}

// The record read back as text.
std::string back(Ctx &c, const dtype_info &t, const W &w)
{
    // Fetches the record as NCHAR text through the same zone, so zone-typed records show the
    // session's offset in the text.
    Out o = one(c, t, w.bytes(), WSQL_C_NCHAR);
    EXPECT_EQ(o.rc, 70000);
    return std::string(reinterpret_cast<char *>(o.buf), static_cast<size_t>(o.written));
}

// Each row is converted when the array is built, so every conversion runs before the first
// assertion. All rows share one context and its zone.
TEST(C2dDateTime, StructuresIntoRecords)
{
    Ctx c;
    using D = wpi_date_struct;
    using T = wpi_time_struct;
    using S = wpi_timestamp_struct;
    struct Case {
        const char *what;
        W w;
        dtype_info t;
        int32_t rc;
        const char *text;
    };
    // ts0, ts6 and ts9 differ only in the last argument, which sets the fractional digits shown on
    // read-back (none, 6 and 9).
    const dtype_info date = col(14, 3), time = col(15, 5, 0), ts6 = col(16, 8, 6),
                     ts0 = col(16, 8, 0), ts9 = col(26, 9, 9), ttz = col(22, 7, 0),
                     tstz = col(23, 10, 3);
    // 480 is the session zone, in minutes. It is the one that zone targets take when the input has
    // none: 480 reads back as +08:00.
    c.zone.client_tz = 480;
    // A TIME sent into a TIMESTAMP takes the date 1900-01-01. A DATE sent into a TIMESTAMP takes
    // midnight. A fraction of 999999600 ns rounded to 6 digits carries into the seconds, so 30
    // becomes 31. An hour of 99 does not stop a TIMESTAMP going into DATE, and a day of 99 does
    // not stop it going into TIME.
    const Case cases[] = {
        {"DATE 2024-02-29", put(c, D{2024, 2, 29}, WSQL_C_DATE, date), date, 70000, "2024-02-29"},
        {"DATE 2023-02-29", put(c, D{2023, 2, 29}, WSQL_C_DATE, date), date, WPI_ERR_DATE_OVERFLOW,
         ""},
        {"DATE month 0 is no clock", put(c, D{0, 0, 0}, WSQL_C_DATE, date), date,
         WPI_ERR_DATE_OVERFLOW, ""},
        {"DATE year 10000", put(c, D{10000, 1, 1}, WSQL_C_DATE, date), date, WPI_ERR_DATE_OVERFLOW,
         ""},
        {"DATE into TIMESTAMP", put(c, D{2020, 1, 2}, WSQL_C_DATE, ts0), ts0, 70000,
         "2020-01-02 00:00:00"},
        {"TIME 24:00:00", put(c, T{24, 0, 0}, WSQL_C_TIME, time), time, WPI_ERR_DATE_OVERFLOW, ""},
        {"TIME 23:59:59", put(c, T{23, 59, 59}, WSQL_C_TIME, time), time, 70000, "23:59:59"},
        {"TIME into TIMESTAMP", put(c, T{1, 2, 3}, WSQL_C_TIME, ts0), ts0, 70000,
         "1900-01-01 01:02:03"},
        {"TIMESTAMP fraction 1e9",
         put(c, S{2020, 1, 2, 3, 4, 5, 1000000000}, WSQL_C_TIMESTAMP, ts6), ts6,
         WPI_ERR_DATE_OVERFLOW, ""},
        {"TIMESTAMP rounded to 6 digits",
         put(c, S{2020, 1, 2, 10, 20, 30, 999999600}, WSQL_C_TIMESTAMP, ts6), ts6, 70000,
         "2020-01-02 10:20:31.000000"},
        {"TIMESTAMP(9) keeps nanoseconds",
         put(c, S{2020, 1, 2, 10, 20, 30, 123456789}, WSQL_C_TIMESTAMP, ts9), ts9, 70000,
         "2020-01-02 10:20:30.123456789"},
        {"TIMESTAMP with bad hour into DATE",
         put(c, S{2020, 1, 2, 99, 0, 0, 0}, WSQL_C_TIMESTAMP, date), date, 70000, "2020-01-02"},
        {"TIMESTAMP with bad day into TIME",
         put(c, S{2020, 1, 99, 4, 5, 6, 0}, WSQL_C_TIMESTAMP, time), time, 70000, "04:05:06"},
        {"BINARY of a TIMESTAMP", put(c, S{2020, 1, 2, 3, 4, 5, 0}, WSQL_C_BINARY, ts0), ts0, 70000,
         "2020-01-02 03:04:05"},
        {"BINARY of 12 bytes", put(c, S{2020, 1, 2, 3, 4, 5, 0}, WSQL_C_BINARY, ts0, 12), ts0,
         WPI_ERR_OUT_OF_RANGE, ""},
        {"DEFAULT into DATE", put(c, D{1999, 12, 31}, WSQL_C_DEFAULT, date), date, 70000,
         "1999-12-31"},
        {"TIME into TIME WITH TIME ZONE", put(c, T{1, 2, 3}, WSQL_C_TIME, ttz), ttz, 70000,
         "01:02:03 +08:00"},
        {"TIME into TIMESTAMP WITH TIME ZONE", put(c, T{1, 2, 3}, WSQL_C_TIME, tstz), tstz, 70000,
         "1900-01-01 01:02:03.000 +08:00"},
    };
    // ASSERT stops the test at the first wrong return code.
    for (auto &k : cases) {
        ASSERT_EQ(k.w.rc, k.rc) << k.what;
        // Refused rows have nothing to read back, so their empty text is never compared.
        if (k.rc < 0)
            continue;
        EXPECT_EQ(back(c, k.t, k.w), k.text) << k.what;
    }
}

// Every date that the Python script prints is checked against this conversion. The check covers
// both whether the date is accepted and the text it reads back as.
TEST(C2dDateTime, CalendarAsPythonKnowsIt)
{
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/c2d_dates.py";
    // The oracle's stdout is read as whitespace-separated lines of year, month, day and an accept
    // flag.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Ctx c;
    int y, m, d, ok, rows = 0;
    const dtype_info date = col(14, 3);
    // Reading stops at the first line that does not yield four integers, including end of output.
    while (fscanf(p, "%d %d %d %d", &y, &m, &d, &ok) == 4) {
        ++rows;
        // The numbers are narrowed to the structure's field types, year signed 16-bit and month
        // and day unsigned 16-bit.
        wpi_date_struct v{static_cast<int16_t>(y), static_cast<uint16_t>(m),
                          static_cast<uint16_t>(d)};
        W w = put(c, v, WSQL_C_DATE, date);
        if (!ok) {
            EXPECT_EQ(w.rc, WPI_ERR_DATE_OVERFLOW) << y << "-" << m << "-" << d;
            continue;
        }
        ASSERT_EQ(w.rc, 70000) << y << "-" << m << "-" << d;
        char want[16];
        // Zero-padded to four year digits to match the fetched DATE text, for example 0005-01-09.
        snprintf(want, sizeof want, "%04d-%02d-%02d", y, m, d);
        EXPECT_EQ(back(c, date, w), want);
    }
    pclose(p);
    // If python3 or the script is missing, no line parses and the loop checks nothing. The row
    // count is what makes that case fail.
    EXPECT_GT(rows, 3000) << "python3 oracle did not run";
}

} // namespace
} // namespace c2d_dt_test
