// A value's outcome never depends on the form the server chose: random
// values of every storage class, converted one at a time and as one batch
// column, into every C type both paths serve, in several contexts and
// element sizes; codes, element bytes, indicators, octet and written lengths
// must agree (consumed lengths follow each path's own rule).
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <random>

#include "dtype_support.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/dtype_chr.h"
#include "wv/wv_codepage.h"

namespace dtype_same_test
{
namespace
{

using namespace dtest;

// One value in both forms.
struct Sample {
    Bytes rec;       // the message's record form
    std::string str; // string sources: stored bytes
    // The trailing blanks a CHAR batch cell counts; zero for every other source.
    uint32_t blanks = 0;
    uint8_t cell[32] = {}; // fixed sources: the batch cell
};

// step is the batch stride: sizeof(colstr) marks a string source added with add_str, and any other
// value marks a raw cell of that many bytes. make draws one sample from the shared generator.
struct Source {
    const char *name;
    dtype_info type;
    int16_t step;
    std::function<Sample(std::mt19937_64 &)> make;
};

// Half the draws take an edge value and half a raw 64-bit number. Anything outside [lo, hi]
// becomes lo + g() % (hi - lo), which lies in [lo, hi - 1]. For TINYINT's -128..127 the edge 128
// is replaced. With the full int64_t range nothing is out of range, so the replacement never runs.
int64_t pick_int(std::mt19937_64 &g, int64_t lo, int64_t hi)
{
    static const int64_t edges[] = {0,
                                    1,
                                    -1,
                                    127,
                                    128,
                                    -128,
                                    -129,
                                    255,
                                    256,
                                    32767,
                                    32768,
                                    -32768,
                                    -32769,
                                    65535,
                                    65536,
                                    2147483647,
                                    -2147483648LL,
                                    4294967295LL,
                                    4294967296LL,
                                    INT64_MAX,
                                    INT64_MIN};
    int64_t v;
    if (g() % 2 == 0)
        v = edges[g() % std::size(edges)];
    else
        v = static_cast<int64_t>(g());
    if (v < lo || v > hi)
        v = lo + static_cast<int64_t>(g() % static_cast<uint64_t>(hi - lo));
    return v;
}

// Half the draws take an edge: signed zeros, halves, integer-type limits, values past float range,
// NaN and infinities. The rest scale a three-decimal mantissa below 1000 by 2 to a power from -20
// to 59, with random sign. For example, 1500 and power 3 give 1.5 × 8 = 12.
double pick_double(std::mt19937_64 &g)
{
    static const double edges[] = {0.0,
                                   -0.0,
                                   0.5,
                                   -0.5,
                                   127.9,
                                   -0.9,
                                   32767.5,
                                   2147483647.0,
                                   2147483648.0,
                                   9223372036854775808.0,
                                   18446744073709551616.0,
                                   1e-40,
                                   3.5e38,
                                   -3.5e38,
                                   1e300,
                                   NAN,
                                   INFINITY,
                                   -INFINITY};
    if (g() % 2 == 0)
        return edges[g() % std::size(edges)];
    double m =
        std::ldexp(static_cast<double>(g() % 1000000) / 1000.0, static_cast<int>(g() % 80) - 20);
    return g() % 2 ? -m : m;
}

std::string pick_text(std::mt19937_64 &g)
{
    static const char *texts[] = {"0",     " 42 ",       "-7",
                                  "12.5",  "-2.5",       "abc",
                                  "1e39",  "1,5",        "99999999999999999999",
                                  "\t3\t", "0x10",       "1.5e3",
                                  "65535", "-0",         "+12",
                                  "1.5.5", "4294967295", "-9223372036854775808"};
    // Plain, padded, signed and fractional numbers are mixed with forms such as "abc", "1,5",
    // "0x10" and "1.5.5", so both paths meet the same refusals.
    return texts[g() % std::size(texts)];
}

// rec takes the value at T's width. The cell takes either v's own bytes or, with as_int32,
// batch_v_int as four bytes. BIT, TINYINT and SMALLINT use the four-byte cell with a step of 4.
template <typename T> Sample fixed(T v, int32_t batch_v_int = 0, bool as_int32 = false)
{
    Sample s;
    s.rec = le<T>(v);
    if (as_int32)
        memcpy(s.cell, &batch_v_int, 4);
    else
        memcpy(s.cell, &v, sizeof v);
    return s;
}

// Each Source's step must match the cell layout its make fills, since the test adds cells step
// bytes apart.
std::vector<Source> sources()
{
    std::vector<Source> v;
    v.push_back({"BIT", col(3, 1), 4, [](std::mt19937_64 &g) {
                     // BIT draws 1 two times in three.
                     uint8_t b = g() % 3 == 0 ? 0 : 1;
                     return fixed<uint8_t>(b, b, true);
                 }});
    v.push_back({"TINYINT", col(5, 1), 4, [](std::mt19937_64 &g) {
                     int8_t b = static_cast<int8_t>(pick_int(g, -128, 127));
                     return fixed<int8_t>(b, b, true);
                 }});
    v.push_back({"SMALLINT", col(6, 2), 4, [](std::mt19937_64 &g) {
                     int16_t b = static_cast<int16_t>(pick_int(g, -32768, 32767));
                     return fixed<int16_t>(b, b, true);
                 }});
    v.push_back({"INT", col(7, 4), 4, [](std::mt19937_64 &g) {
                     return fixed<int32_t>(static_cast<int32_t>(pick_int(g, INT32_MIN, INT32_MAX)));
                 }});
    v.push_back({"BIGINT", col(8, 8), 8, [](std::mt19937_64 &g) {
                     return fixed<int64_t>(pick_int(g, INT64_MIN, INT64_MAX));
                 }});
    v.push_back({"REAL", col(10, 4), 4, [](std::mt19937_64 &g) {
                     return fixed<float>(static_cast<float>(pick_double(g)));
                 }});
    v.push_back({"DOUBLE", col(11, 8), 8,
                 [](std::mt19937_64 &g) { return fixed<double>(pick_double(g)); }});
    // The cell is the xdec decoded from the record, so both forms hold one value; the step is
    // sizeof(xdec).
    v.push_back({"DEC", col(9, 38, 6), static_cast<int16_t>(sizeof(xdec)), [](std::mt19937_64 &g) {
                     static const char *t[] = {"0",
                                               "0.5",
                                               "-0.5",
                                               "2.5",
                                               "32767.5",
                                               "-32768.5",
                                               "0.4",
                                               "1E-50",
                                               "123456789012345678901234",
                                               "18446744073709551615",
                                               "-1",
                                               "255.49"};
                     Sample s;
                     const char *x = t[g() % std::size(t)];
                     s.rec = dec(x);
                     xdec d;
                     xdec_move_from_nrec(&d, s.rec.data(), static_cast<uint16_t>(s.rec.size()));
                     memcpy(s.cell, &d, sizeof d);
                     return s;
                 }});
    // t 0 makes CHAR and 2 VARCHAR, both declared 24. pick_text's longest entry has 20 characters,
    // so 24 - size never wraps the unsigned blank count.
    for (int32_t t : {0, 2}) {
        v.push_back({t == 0 ? "CHAR" : "VARCHAR", col(t, 24), static_cast<int16_t>(sizeof(colstr)),
                     [t](std::mt19937_64 &g) {
                         Sample s;
                         s.str = pick_text(g);
                         if (t == 0) {
                             // The batch keeps trailing blanks as a count;
                             // one value carries the declared length.
                             s.blanks = 24 - static_cast<uint32_t>(s.str.size());
                         }
                         s.rec = text(s.str);
                         return s;
                     }});
    }
    for (int q : {Q_YEAR, Q_MONTH, Q_YM}) {
        v.push_back({"INTERVAL YM", col(20, 12, ivl_scale(q)), 12, [q](std::mt19937_64 &g) {
                         int32_t n = static_cast<int32_t>(pick_int(g, -999999, 999999));
                         Sample s;
                         // For Q_YM the month takes 0 to 11 with n's sign, so both fields agree in
                         // sign. Single-field qualifiers put n in their own field.
                         if (q == Q_YM)
                             s.rec = ivym(n,
                                          n < 0 ? -static_cast<int32_t>(g() % 12)
                                                : static_cast<int32_t>(g() % 12),
                                          q);
                         else
                             s.rec = q == Q_YEAR ? ivym(n, 0, q) : ivym(0, n, q);
                         interval_ym y;
                         wv_interval_ym_read_from_rec(s.rec.data(), &y);
                         memcpy(s.cell, &y, sizeof y);
                         return s;
                     }});
    }
    for (int q : {Q_DAY, Q_HOUR, Q_MINUTE, Q_SECOND}) {
        v.push_back({"INTERVAL DT", col(21, 24, ivl_scale(q)), 24, [q](std::mt19937_64 &g) {
                         int32_t n = static_cast<int32_t>(pick_int(g, -99999, 99999));
                         // A 250000 fraction appears only for Q_SECOND, half the time, with n's
                         // sign; n of zero takes the positive one.
                         int32_t frac = q == Q_SECOND && g() % 2 ? (n < 0 ? -1 : 1) * 250000 : 0;
                         Sample s;
                         s.rec = ivdt(q == Q_DAY ? n : 0, q == Q_HOUR ? n : 0,
                                      q == Q_MINUTE ? n : 0, q == Q_SECOND ? n : 0, frac, q);
                         interval_dt d;
                         wv_interval_dt_read_from_rec(s.rec.data(), &d);
                         memcpy(s.cell, &d, sizeof d);
                         return s;
                     }});
    }
    // Date/time columns: days around 29 February and midnight, so that the
    // zones of the contexts move LOCAL TIME ZONE values across both.
    struct DtCol {
        const char *name;
        dtype_info type;
    };
    for (const DtCol &dc :
         {DtCol{"DATE", col(14, 3)}, DtCol{"TIME", col(15, 5)}, DtCol{"TIMESTAMP", col(16, 8, 6)},
          DtCol{"TIMESTAMP LTZ", col(16, 8, 0x1000 | 6)},
          DtCol{"TIMESTAMP(9) LTZ", col(26, 9, 0x1000 | 9)},
          DtCol{"TIMESTAMP TZ", col(23, 10, 6)}}) {
        // Captured by value so each make passes its own type code to dt_rec and wvtime_from_rec4.
        dtype_info t = dc.type;
        v.push_back({dc.name, t, static_cast<int16_t>(sizeof(wvtime)), [t](std::mt19937_64 &g) {
                         static const int days[][3] = {{2024, 2, 28}, {2024, 2, 29},
                                                       {2024, 3, 1},  {2023, 12, 31},
                                                       {1, 1, 1},     {9999, 12, 31}};
                         const int *d = days[g() % std::size(days)];
                         // Hour 23 on half the draws puts values near midnight for the zone
                         // offsets of contexts 5 and 7.
                         int h = g() % 2 ? 23 : static_cast<int>(g() % 24);
                         int mi = static_cast<int>(g() % 60);
                         // Whole microseconds expressed in nanoseconds, always a multiple of 1000.
                         int ns = static_cast<int>(g() % 1000000) * 1000;
                         // Only type 23 draws a random zone, from -600 to 599.
                         int zone = t.type == 23 ? static_cast<int>(g() % 1200) - 600 : 1000;
                         Sample s;
                         s.rec = dt_rec(t.type, d[0], d[1], d[2], h, mi, 59, ns, zone);
                         wvtime w = wvtime_from_rec4(s.rec.data(), t.type, 0, 0);
                         memcpy(s.cell, &w, sizeof w);
                         return s;
                     }});
    }
    for (int32_t t : {0, 2}) {
        v.push_back({t == 0 ? "CHAR date" : "VARCHAR date", col(t, 32),
                     static_cast<int16_t>(sizeof(colstr)), [t](std::mt19937_64 &g) {
                         // Valid dates are paired with impossible ones: 2023-02-29 and month 13.
                         // Other orders are matched by context 6's DD/MM/YYYY and YYYY MM DD
                         // formats, and month-name forms by context 8. The longest text has 29
                         // characters, so 32 - size stays positive.
                         static const char *texts[] = {
                             "2024-02-29", "2024-02-29 23:59:59.5", "2024-01-02 03:04:05.123456",
                             " 2024-01-01 ", "2023-02-29", "2024-13-01", "abc", "29/02/2024",
                             "2024 02 29 01:02:03", "-4712-01-01", "9999-12-31 23:59:59.999999999",
                             // Month names of GB18030 and UTF-8.
                             "2024 2\xd4\xc2 29", "29 12\xd4\xc2 2023 23:59:58",
                             "2024 13\xd4\xc2 01", "2024 2\xe6\x9c\x88 29"};
                         Sample s;
                         s.str = texts[g() % std::size(texts)];
                         if (t == 0)
                             s.blanks = 32 - static_cast<uint32_t>(s.str.size());
                         s.rec = text(s.str);
                         // The CHAR record is blank-padded to the declared 32 bytes, matching the
                         // blank count given to the batch.
                         if (t == 0)
                             s.rec.resize(32, ' ');
                         return s;
                     }});
    }
    // Composite day-time qualifiers, leading fields up to the 32-bit edge of
    // the seconds; the lower fields within their ranges.
    for (int q : {4, 5, 6, 8, 9, 11}) {
        v.push_back(
            {"INTERVAL DT composite", col(21, 24, ivl_scale(q)), 24, [q](std::mt19937_64 &g) {
                 // The leads straddle the 32-bit edge. As days, 49710 × 86400 = 4,294,944,000
                 // seconds stays below 2^32, while 49711 gives 4,295,030,400, above it. 2147483647
                 // is the int32_t maximum.
                 static const int32_t leads[] = {0, 1, 49710, 49711, 2147483647, 99};
                 int32_t lead = leads[g() % std::size(leads)];
                 int32_t sg = g() % 3 == 0 ? -1 : 1;
                 int32_t f[5] = {0, 0, 0, 0, 0};
                 // first and last index f from 0, days, to 3, seconds. q up to 6 leads with days,
                 // 8 and 9 with hours, 11 with minutes. q 4 ends at hours, 5 and 8 at minutes, the
                 // rest at seconds. For q 8 the hour takes lead and the minute 0 to 59. Only when
                 // seconds end the range is f[4] drawn, and sg signs every field.
                 int first = q <= 6 ? 0 : q <= 9 ? 1 : 2;
                 int last = (q == 4) ? 1 : (q == 5 || q == 8) ? 2 : 3;
                 static const int32_t lim[4] = {0, 24, 60, 60};
                 f[first] = lead;
                 for (int u = first + 1; u <= last; ++u)
                     f[u] = static_cast<int32_t>(g() % static_cast<uint64_t>(lim[u]));
                 if (last == 3)
                     f[4] = static_cast<int32_t>(g() % 1000000);
                 Sample s;
                 s.rec = ivdt(sg * f[0], sg * f[1], sg * f[2], sg * f[3], sg * f[4], q);
                 interval_dt d;
                 wv_interval_dt_read_from_rec(s.rec.data(), &d);
                 memcpy(s.cell, &d, sizeof d);
                 return s;
             }});
    }
    v.push_back(
        {"BINARY", col(17, 10), static_cast<int16_t>(sizeof(colstr)), [](std::mt19937_64 &g) {
             Sample s;
             // Up to 10 bytes. Only bytes before the last two are forced to zero, on half the
             // draws, so zeros sit inside the value.
             size_t n = g() % 11;
             for (size_t i = 0; i < n; ++i)
                 s.str.push_back(static_cast<char>(i + 2 < n && g() % 2 ? 0 : g() % 256));
             s.rec = text(s.str);
             return s;
         }});
    return v;
}

// Each source fills one 40-row batch column. It is converted under nine contexts into C types 0 to
// 30 at each element size, and every row is compared with the per-value call. A second pass takes
// NCHAR elements of each value's exact size.
TEST(SameOutcome, OneValueAndBatchAgree)
{
    std::mt19937_64 g(20261214);
    int read_by_name = 0; // GB18030 month names read in both paths
    wpi_dtfmt date_fmt, ts_fmt, name_date_fmt, name_ts_fmt;
    for (wpi_dtfmt *f : {&date_fmt, &ts_fmt, &name_date_fmt, &name_ts_fmt})
        wpi_init_dtfmt(f);
    // The four formats are parsed once with '.' and copied into the slots of contexts 6 and 8;
    // deinit at the end releases them.
    ASSERT_EQ(wpi_parse_dtfmt("DD/MM/YYYY", &date_fmt, '.'), 70000);
    ASSERT_EQ(wpi_parse_dtfmt("YYYY MM DD HH24:MI:SS", &ts_fmt, '.'), 70000);
    ASSERT_EQ(wpi_parse_dtfmt("YYYY MONTH DD", &name_date_fmt, '.'), 70000);
    ASSERT_EQ(wpi_parse_dtfmt("DD MON YYYY HH24:MI:SS", &name_ts_fmt, '.'), 70000);
    const int16_t ctypes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    // Size 0 binds no buffer; those rows are compared with a direct call passing a null buffer.
    const int64_t elem_sizes[] = {0, 1, 2, 4, 5, 6, 8, 12, 15, 16, 25, 27, 28, 64};
    for (const Source &src : sources()) {
        const uint32_t n = 40;
        std::vector<Sample> samples;
        BatchCol b(src.step);
        for (uint32_t r = 0; r < n; ++r) {
            // Rows 5, 18 and 31 are null, flagged 0 for the odd rows and 8 for row 18. An empty
            // Sample keeps samples indexed by row.
            if (r % 13 == 5) {
                samples.emplace_back();
                b.add_null(r % 2 ? 0 : 8);
                continue;
            }
            samples.push_back(src.make(g));
            if (src.step == static_cast<int16_t>(sizeof(colstr)))
                b.add_str(samples.back().str, samples.back().blanks);
            else
                b.add_raw(samples.back().cell);
        }
        // The finished column is built once and read by every context, C type and element size.
        bdta3_col *bc = b.done();
        // Contexts: plain, "," as the decimal character, no terminator, UTF-16
        // output, a client that takes cut texts, no whole-character cut.
        for (int dec_char = 0; dec_char < 9; ++dec_char) {
            Ctx c;
            if (dec_char == 1)
                memcpy(c.zone.num_chars, ",.", 3);
            if (dec_char == 2)
                c.zone.nul_term = 0;
            if (dec_char == 3)
                c.zone.local_code = 12;
            if (dec_char == 4)
                c.zone.client_compat = 7;
            if (dec_char == 5) {
                c.zone.chr_trunc = 0;
                c.zone.client_tz = 480;
                c.zone.server_tz = -60;
            }
            if (dec_char == 6) {
                // Compiled DATE and TIMESTAMP formats.
                c.zone.slots[WPI_DTFMT_SLOT_DATE].used = 1;
                c.zone.slots[WPI_DTFMT_SLOT_DATE].format = *date_fmt.format;
                c.zone.slots[WPI_DTFMT_SLOT_TIMESTAMP].used = 1;
                c.zone.slots[WPI_DTFMT_SLOT_TIMESTAMP].format = *ts_fmt.format;
            }
            if (dec_char == 7) {
                // The widest zones apart, the other way across midnight.
                c.zone.client_tz = -779;
                c.zone.server_tz = 840;
                // Text into BINARY as hexadecimal digits.
                c.zone.compatible_mode = 1;
            }
            if (dec_char == 8) {
                // Formats with month names, in the native language, of a
                // GB18030 server with a UTF-8 client.
                c.cnvt.svr_code = PG_GB18030;
                c.cnvt.lang_id2 = 0;
                c.zone.slots[WPI_DTFMT_SLOT_DATE].used = 1;
                c.zone.slots[WPI_DTFMT_SLOT_DATE].format = *name_date_fmt.format;
                c.zone.slots[WPI_DTFMT_SLOT_TIMESTAMP].used = 1;
                c.zone.slots[WPI_DTFMT_SLOT_TIMESTAMP].format = *name_ts_fmt.format;
            }
            for (int16_t ct : ctypes) {
                for (int64_t e : elem_sizes) {
                    Fill f(n, e);
                    int32_t call = f.run(c, src.type, bc, ct, 0, n);
                    for (uint32_t r = 0; r < n; ++r) {
                        SCOPED_TRACE(::testing::Message()
                                     << src.name << " row " << r << " C type " << ct << " element "
                                     << e << " dec " << dec_char);
                        // Null rows are checked only for indicator -1, and only when the call
                        // returned 70000.
                        if (b.flags[r] == 0 || b.flags[r] == 8) {
                            if (call == 70000) {
                                EXPECT_EQ(f.ind[r], -1);
                            }
                            continue;
                        }
                        Out o = one(c, src.type, samples[r].rec, ct, e == 0 ? 64 : e);
                        // With e 0 the one() result is overwritten by a direct wpi_dtype2ctype
                        // call with a null buffer of length 0, as the unbound batch sees.
                        if (e == 0) {
                            // No bound buffer: the per-value call without one.
                            int32_t cons;
                            int64_t wr, full;
                            o.rc = wpi_dtype2ctype(&src.type, samples[r].rec.data(),
                                                   static_cast<uint32_t>(samples[r].rec.size()), ct,
                                                   nullptr, 0, &c.zone, 1, &cons, &wr, &full);
                            o.written = wr;
                            o.full = full;
                        }
                        if (call < 0) {
                            // A call-level refusal is the per-value refusal
                            // of every row.
                            EXPECT_EQ(o.rc, call);
                            continue;
                        }
                        std::vector<int32_t> codes = f.codes(r);
                        // A per-value refusal must appear as the row's single code with indicator
                        // -7.
                        if (o.rc < 0) {
                            EXPECT_EQ(codes, std::vector<int32_t>{o.rc});
                            EXPECT_EQ(f.ind[r], -7);
                            continue;
                        }
                        EXPECT_EQ(codes, o.rc == 70000 ? std::vector<int32_t>{}
                                                       : std::vector<int32_t>{o.rc});
                        // Counts GB18030 month-name texts accepted into DATE or TIMESTAMP under
                        // context 8, for the check after the loops.
                        if (dec_char == 8 && (ct == WSQL_C_DATE || ct == WSQL_C_TIMESTAMP) &&
                            samples[r].str.find("\xd4\xc2") != std::string::npos)
                            ++read_by_name;
                        EXPECT_EQ(f.ind[r], 0);
                        // The octet length is the full length the value needs, while both written
                        // counters hold the bytes actually written, which may be fewer.
                        EXPECT_EQ(f.oct[r], o.full);
                        EXPECT_EQ(f.wr[r], o.written);
                        EXPECT_EQ(f.ret[r], o.written);
                        // Element bytes are compared only when a buffer is bound.
                        if (e != 0) {
                            EXPECT_EQ(memcmp(f.elem(r), o.buf, o.written), 0);
                        }
                    }
                }
            }
            // Text elements of each value's exact size, and one byte short:
            // one row per call.
            const int64_t term = c.zone.local_code == 12 ? 2 : c.zone.nul_term;
            for (uint32_t r = 0; r < n; ++r) {
                if (b.flags[r] == 0 || b.flags[r] == 8)
                    continue;
                // A 64-byte NCHAR conversion measures each value's full length. Null rows and
                // refused values are skipped.
                Out ample = one(c, src.type, samples[r].rec, WSQL_C_NCHAR, 64);
                if (ample.rc < 0)
                    continue;
                // The exact fit and one byte less: full 10 with a one-byte terminator gives 11 and
                // 10. Sizes outside 1 to 64 are skipped.
                for (int64_t e : {ample.full + term, ample.full + term - 1}) {
                    if (e <= 0 || e > 64)
                        continue;
                    SCOPED_TRACE(::testing::Message() << src.name << " row " << r << " exact " << e
                                                      << " context " << dec_char);
                    Fill f(1, e);
                    // The batch starts at row r with a count of one, so element 0 holds that row.
                    ASSERT_EQ(f.run(c, src.type, bc, WSQL_C_NCHAR, r, 1), 70000);
                    Out o = one(c, src.type, samples[r].rec, WSQL_C_NCHAR, e);
                    std::vector<int32_t> codes = f.codes(0);
                    if (o.rc < 0) {
                        EXPECT_EQ(codes, std::vector<int32_t>{o.rc});
                        continue;
                    }
                    EXPECT_EQ(codes,
                              o.rc == 70000 ? std::vector<int32_t>{} : std::vector<int32_t>{o.rc});
                    EXPECT_EQ(f.oct[0], o.full);
                    EXPECT_EQ(f.wr[0], o.written);
                    EXPECT_EQ(memcmp(f.elem(0), o.buf, o.written), 0);
                    // Nothing past the element.
                    EXPECT_EQ(f.elems[e], 0xEE);
                }
            }
        }
    }
    // More than four such rows shows the month-name reading was actually reached, not skipped in
    // every row.
    EXPECT_GT(read_by_name, 4);
    for (wpi_dtfmt *f : {&date_fmt, &ts_fmt, &name_date_fmt, &name_ts_fmt})
        wpi_deinit_dtfmt(f);
}

} // namespace
} // namespace dtype_same_test
