// Application text into the server's date/time, time-zone and interval
// records, read back through the fetch side.
#include <gtest/gtest.h>

#include <string>

#include "dtype_support.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/ctype2dtype.h"
#include "wv/wv_codepage.h"
#include "wv/wvdt.h"

namespace c2d_dtxt_test
{
namespace
{

using namespace dtest;

struct W {
    int32_t rc;
    Bytes out;
    int64_t written = 0, used_chars = 0, used_bytes = 0;
    Bytes bytes() const { return Bytes(out.begin(), out.begin() + written); }
};

W put(Ctx &c, const std::string &s, const dtype_info &t, int16_t ctype = WSQL_C_NCHAR,
      int64_t cap = 32)
{
    W w;
    w.out.assign(32, 0xEE);
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size()), ctype, w.out.data(), cap, &t,
                           &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    return w;
}

std::string back(Ctx &c, const dtype_info &t, const W &w)
{
    Out o = one(c, t, w.bytes(), WSQL_C_NCHAR);
    EXPECT_EQ(o.rc, 70000);
    return std::string(reinterpret_cast<char *>(o.buf), static_cast<size_t>(o.written));
}

// A context with a compiled format in one slot, kept alive with it.
struct FmtCtx {
    Ctx c;
    wpi_dtfmt holder;
    FmtCtx(const char *fmt, int slot)
    {
        wpi_init_dtfmt(&holder);
        EXPECT_EQ(wpi_parse_dtfmt(fmt, &holder, '.'), 70000) << fmt;
        c.zone.slots[slot].used = 1;
        c.zone.slots[slot].format = *holder.format;
    }
    ~FmtCtx() { wpi_deinit_dtfmt(&holder); }
};

// The 8-byte TIMESTAMP record of a whole hour.
Bytes ts_rec(int y, int mo, int d, int h)
{
    wvtime v;
    EXPECT_EQ(wvtime_encode(&v, y, mo, d, h, 0, 0, 0, WVTIME_NO_ZONE), 0);
    Bytes b(16);
    b.resize(static_cast<size_t>(wvtime_write_to_rec4(&v, 16, b.data(), 0, 0)));
    return b;
}

const dtype_info kDate = col(14, 3), kTime0 = col(15, 5, 0), kTime3 = col(15, 5, 3),
                 kTs0 = col(16, 8, 0), kTs6 = col(16, 8, 6), kTs9 = col(26, 9, 9),
                 kTsDate = col(16, 8, 0x2000 | 6), kTimeTz = col(22, 7, 0), kTsTz = col(23, 10, 3);

// Literals and the escape forms into DATE, TIME and TIMESTAMP; text that
// does not read is WPI_ERR_DATE_STRING, text over 1,024 bytes WPI_ERR_INVALID_CONVERT_STRING
// whatever it holds.
TEST(C2dDateText, LiteralsAndEscapes)
{
    Ctx c;
    struct Case {
        const char *what;
        std::string text;
        dtype_info t;
        int32_t rc;
        const char *shown;
    } const cases[] = {
        {"plain date", "2024-05-06", kDate, 70000, "2024-05-06"},
        {"escape d", "{d '2024-05-06'}", kDate, 70000, "2024-05-06"},
        {"escape D", "{D '2024-05-06'}", kDate, 70000, "2024-05-06"},
        {"keyword literal", "DATE '2024-05-06'", kDate, 70000, "2024-05-06"},
        {"unknown escape read unchanged", "{x '2024-05-06'}", kDate, WPI_ERR_DATE_STRING, ""},
        {"escape without blank read unchanged", "{ts'2024-05-06 07:08:09'}", kTs0,
         WPI_ERR_DATE_STRING, ""},
        {"escape ts", "{ts '2024-05-06 07:08:09'}", kTs0, 70000, "2024-05-06 07:08:09"},
        {"escape TS", "{TS '2024-05-06 07:08:09.25'}", kTs6, 70000, "2024-05-06 07:08:09.250000"},
        {"escape t", "{t '07:08:09'}", kTime0, 70000, "07:08:09"},
        {"trailing NULs are no text", std::string("2024-05-06\0\0", 12), kDate, 70000,
         "2024-05-06"},
        {"not a date", "2024-13-06", kDate, WPI_ERR_DATE_STRING, ""},
        {"February 29th of a common year", "2023-02-29", kDate, WPI_ERR_DATE_STRING, ""},
        {"words", "tomorrow", kDate, WPI_ERR_DATE_STRING, ""},
        {"1,025 bytes", std::string(1015, ' ') + "2024-05-06", kDate,
         WPI_ERR_INVALID_CONVERT_STRING, ""},
        {"1,024 bytes read", std::string(1014, ' ') + "2024-05-06", kDate, 70000, "2024-05-06"},
        {"TIME rounds .999999 up at precision 0", "10:20:30.999999", kTime0, 70000, "10:20:31"},
        {"TIME at precision 3", "10:20:30.1234", kTime3, 70000, "10:20:30.123"},
        {"TIMESTAMP(9) keeps nanoseconds", "2020-01-02 10:20:30.123456789", kTs9, 70000,
         "2020-01-02 10:20:30.123456789"},
        {"TIMESTAMP rounded to 6 digits", "2020-01-02 10:20:30.9999996", kTs6, 70000,
         "2020-01-02 10:20:31.000000"},
        {"date into TIMESTAMP", "2020-01-02", kTs0, 70000, "2020-01-02 00:00:00"},
    };
    for (auto &k : cases) {
        W w = put(c, k.text, k.t);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc < 0) {
            EXPECT_EQ(w.out, Bytes(32, 0xEE)) << k.what << ": something was written";
            continue;
        }
        EXPECT_EQ(w.used_bytes, static_cast<int64_t>(k.text.size())) << k.what;
        EXPECT_EQ(back(c, k.t, w), k.shown) << k.what;
    }
}

// A timestamp column holding dates only reads with the DATE format and
// loses its time of day's fraction in the rounding.
TEST(C2dDateText, DateOnlyTimestamp)
{
    FmtCtx f("DD/MM/YYYY", WPI_DTFMT_SLOT_DATE);
    W w = put(f.c, "06/05/2024", kTsDate);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.bytes(), ts_rec(2024, 5, 6, 0));
    // The TIMESTAMP format is not the one read.
    FmtCtx g("DD/MM/YYYY", WPI_DTFMT_SLOT_TIMESTAMP);
    EXPECT_EQ(put(g.c, "06/05/2024", kTsDate).rc, WPI_ERR_DATE_STRING);
}

// Compiled formats read the text when the caller attached them; without
// one the same text is read as a literal.
TEST(C2dDateText, CompiledFormats)
{
    struct Case {
        const char *what;
        const char *fmt;
        int slot;
        const char *text;
        dtype_info t;
        int32_t rc;
        const char *shown;
    } const cases[] = {
        {"DATE format", "DD/MM/YYYY", WPI_DTFMT_SLOT_DATE, "06/05/2024", kDate, 70000,
         "2024-05-06"},
        {"DATE format refuses a literal", "DD/MM/YYYY", WPI_DTFMT_SLOT_DATE, "2024-05-06", kDate,
         WPI_ERR_DATE_STRING, ""},
        {"TIME format", "HH24.MI.SS", WPI_DTFMT_SLOT_TIME, "07.08.09", kTime0, 70000, "07:08:09"},
        {"TIMESTAMP format", "YYYY/MM/DD HH24:MI:SS.FF", WPI_DTFMT_SLOT_TIMESTAMP,
         "2024/05/06 07:08:09.5", kTs6, 70000, "2024-05-06 07:08:09.500000"},
        {"a DATE format does not serve TIMESTAMP", "DD/MM/YYYY", WPI_DTFMT_SLOT_DATE,
         "2024-05-06 07:08:09", kTs0, 70000, "2024-05-06 07:08:09"},
    };
    for (auto &k : cases) {
        FmtCtx f(k.fmt, k.slot);
        W w = put(f.c, k.text, k.t);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        Ctx plain; // read back as a literal, not through the format
        if (k.rc > 0) {
            EXPECT_EQ(back(plain, k.t, w), k.shown) << k.what;
        }
    }
}

// Zone types: no escape forms, failures WPI_ERR_INVALID_CONVERT_STRING, a text without zone takes
// the session's, WSQL_C_DEFAULT reads text.
TEST(C2dDateText, ZoneTargets)
{
    Ctx c;
    c.zone.client_tz = 60;
    struct Case {
        const char *what;
        const char *text;
        dtype_info t;
        int16_t ctype;
        int32_t rc;
        const char *shown;
    } const cases[] = {
        {"TIME with zone", "10:20:30 +02:00", kTimeTz, WSQL_C_NCHAR, 70000, "10:20:30 +02:00"},
        {"TIME without zone takes the session's", "10:20:30", kTimeTz, WSQL_C_NCHAR, 70000,
         "10:20:30 +01:00"},
        {"TIME rounded to precision 0", "10:20:30.7 +02:00", kTimeTz, WSQL_C_NCHAR, 70000,
         "10:20:31 +02:00"},
        {"TIMESTAMP with zone", "2024-05-06 07:08:09.5 -05:00", kTsTz, WSQL_C_NCHAR, 70000,
         "2024-05-06 07:08:09.500 -05:00"},
        {"TIMESTAMP without zone", "2024-05-06 07:08:09", kTsTz, WSQL_C_NCHAR, 70000,
         "2024-05-06 07:08:09.000 +01:00"},
        {"DEFAULT is text", "2024-05-06 07:08:09 +03:00", kTsTz, WSQL_C_DEFAULT, 70000,
         "2024-05-06 07:08:09.000 +03:00"},
        {"no escape forms", "{t '10:20:30'}", kTimeTz, WSQL_C_NCHAR, WPI_ERR_INVALID_CONVERT_STRING,
         ""},
        {"not a time", "25:00:00", kTimeTz, WSQL_C_NCHAR, WPI_ERR_INVALID_CONVERT_STRING, ""},
        {"zone out of range", "10:20:30 +15:00", kTimeTz, WSQL_C_NCHAR,
         WPI_ERR_INVALID_CONVERT_STRING, ""},
    };
    for (auto &k : cases) {
        W w = put(c, k.text, k.t, k.ctype);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc > 0) {
            EXPECT_EQ(back(c, k.t, w), k.shown) << k.what;
        }
    }
}

// WITH LOCAL TIME ZONE: a zoned text is moved to the session's zone before
// the record is written.
TEST(C2dDateText, LocalTimeZone)
{
    Ctx c;
    c.zone.client_tz = 480;
    const dtype_info ltz = col(16, 8, 0x1000 | 0);
    W w = put(c, "2024-01-01 10:00:00 +00:00", ltz);
    ASSERT_EQ(w.rc, 70000);
    EXPECT_EQ(w.bytes(), ts_rec(2024, 1, 1, 18));
    EXPECT_EQ(put(c, "not a timestamp", ltz).rc, WPI_ERR_DATE_STRING);
}

// Interval texts as literals or bare fields, read for the column's interval
// type; a NUL with text after it is refused, not read as the shorter text.
TEST(C2dDateText, Intervals)
{
    Ctx c;
    const dtype_info ym = col(20, 12, ivl_scale(Q_YM)), ds = col(21, 24, ivl_scale(6)),
                     day = col(21, 24, ivl_scale(Q_DAY));
    struct Case {
        const char *what;
        std::string text;
        dtype_info t;
        int32_t rc;
        const char *shown;
    } const cases[] = {
        {"YEAR TO MONTH literal", "INTERVAL '3-4' YEAR TO MONTH", ym, 70000,
         "INTERVAL '3-4' YEAR(9) TO MONTH"},
        {"YEAR TO MONTH field", "-3-4", ym, 70000, "INTERVAL -'3-4' YEAR(9) TO MONTH"},
        {"DAY TO SECOND field", "1 02:03:04.5", ds, 70000,
         "INTERVAL '1 2:3:4.500000' DAY(9) TO SECOND(6)"},
        {"DAY", "INTERVAL '12' DAY", day, 70000, "INTERVAL '12' DAY(9)"},
        {"not an interval", "soon", ds, WPI_ERR_INVALID_CONVERT_STRING, ""},
        {"NUL inside", std::string("1\0 02:03:04", 11), ds, WPI_ERR_INVALID_CONVERT_STRING, ""},
        {"trailing NULs", std::string("12\0\0", 4), day, 70000, "INTERVAL '12' DAY(9)"},
        {"1,025 bytes", std::string(1023, ' ') + "12", day, WPI_ERR_INVALID_CONVERT_STRING, ""},
    };
    for (auto &k : cases) {
        W w = put(c, k.text, k.t);
        ASSERT_EQ(w.rc, k.rc) << k.what;
        if (k.rc < 0)
            continue;
        EXPECT_EQ(w.written, k.t.type == 20 ? 12 : 24) << k.what;
        EXPECT_EQ(back(c, k.t, w), k.shown) << k.what;
    }
}

// UTF-16 text comes into the local code page first; a destination below the
// record refuses it without writing.
TEST(C2dDateText, Utf16AndCapacity)
{
    Ctx c;
    c.zone.local_code = PG_UTF16;
    std::u16string s;
    for (char ch : std::string("{d '2024-05-06'}"))
        s.push_back(static_cast<char16_t>(ch));
    W w;
    w.out.assign(32, 0xEE);
    w.rc = wpi_ctype2dtype(s.data(), static_cast<int64_t>(s.size() * 2), WSQL_C_NCHAR, w.out.data(),
                           32, &kDate, &c.zone, &w.written, &w.used_chars, &w.used_bytes);
    ASSERT_EQ(w.rc, 70000);
    Ctx r;
    EXPECT_EQ(back(r, kDate, w), "2024-05-06");
    Ctx d;
    W small = put(d, "2024-05-06 07:08:09", kTs0, WSQL_C_NCHAR, 7);
    EXPECT_EQ(small.rc, WPI_ERR_BUFFER_LEN);
    EXPECT_EQ(small.out, Bytes(32, 0xEE));
}

// What the application side writes as text (interval structures and date/
// time structures into VARCHAR) reads back through the text cells into the
// record the structure itself gives.
TEST(C2dDateText, TextOfStructuresReadsBack)
{
    Ctx c;
    c.zone.client_tz = 480;
    auto via_text = [&](const void *v, int64_t len, int16_t ctype, const dtype_info &t) {
        const dtype_info vc = col(2, 200);
        char text[256];
        int64_t written = 0, uc = 0, ub = 0;
        int32_t rc =
            wpi_ctype2dtype(v, len, ctype, text, sizeof text, &vc, &c.zone, &written, &uc, &ub);
        EXPECT_EQ(rc, 70000) << "C type " << ctype;
        W direct, read;
        direct.out.assign(32, 0);
        read.out.assign(32, 0);
        direct.rc = wpi_ctype2dtype(v, len, ctype, direct.out.data(), 32, &t, &c.zone,
                                    &direct.written, &uc, &ub);
        read.rc = wpi_ctype2dtype(text, written, WSQL_C_NCHAR, read.out.data(), 32, &t, &c.zone,
                                  &read.written, &uc, &ub);
        EXPECT_EQ(direct.rc, 70000) << "C type " << ctype;
        EXPECT_EQ(read.rc, 70000) << std::string(text, static_cast<size_t>(written));
        EXPECT_EQ(read.bytes(), direct.bytes()) << std::string(text, static_cast<size_t>(written));
    };
    // The 13 interval kinds, each as the column of its own qualifier.
    const int qualifier[] = {0, 2, 3, 7, 10, 12, 1, 4, 5, 6, 8, 9, 11};
    for (int kind = 1; kind <= 13; ++kind)
        for (bool neg : {false, true}) {
            wpi_interval_struct v{};
            v.interval_type = kind;
            v.interval_sign = neg ? 1 : 0;
            if (kind == 1 || kind == 2 || kind == 7)
                v.intval.year_month = {12, kind == 7 ? 11u : 34u};
            else
                v.intval.day_second = {kind == 3 || (kind >= 8 && kind <= 10) ? 5u : 0u, 13, 45, 7,
                                       250000000};
            const int q = qualifier[kind - 1];
            const dtype_info t = col(q <= 2 ? 20 : 21, q <= 2 ? 12 : 24, ivl_scale(q));
            via_text(&v, sizeof v, static_cast<int16_t>(WSQL_C_INTERVAL_YEAR + kind - 1), t);
        }
    const wpi_date_struct d{2024, 2, 29};
    const wpi_time_struct tm{23, 59, 58};
    const wpi_timestamp_struct ts{1999, 12, 31, 23, 59, 59, 123456000};
    via_text(&d, sizeof d, WSQL_C_DATE, kDate);
    via_text(&tm, sizeof tm, WSQL_C_TIME, kTime0);
    via_text(&ts, sizeof ts, WSQL_C_TIMESTAMP, kTs6);
    via_text(&ts, sizeof ts, WSQL_C_TIMESTAMP, kTs9);
}

} // namespace
} // namespace c2d_dtxt_test
