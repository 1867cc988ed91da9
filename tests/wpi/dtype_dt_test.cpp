// Server values into the date, time and timestamp structures: each case runs
// one value alone and as a one-row batch column, and both must agree. The
// local-time-zone move is checked against Python's datetime.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "dtype_support.h"
#include "wpi/wire/conn_int.h"
#include "wv/wv_codepage.h"
#include "wv_test.h"

namespace dtype_dt_test
{
namespace
{

using namespace dtest;

// One source value in the forms both paths need: the record for one value alone, and the batch's
// cell or text.
struct Val {
    dtype_info type;
    Bytes rec;
    Bytes cell;      // fixed sources: the batch's unpacked value
    std::string str; // text sources
    uint32_t blanks = 0;
};

// A date/time value of type t; zone goes to dt_rec, 1000 unless given.
Val v_dt(dtype_info t, int y, int mo, int d, int h, int mi, int s, int ns, int zone = 1000)
{
    Val v{t, dt_rec(t.type, y, mo, d, h, mi, s, ns, zone), {}, {}, 0};
    // The batch holds what the record decodes to, unmoved.
    wvtime w = wvtime_from_rec4(v.rec.data(), t.type, 0, 0);
    v.cell.resize(sizeof w);
    memcpy(v.cell.data(), &w, sizeof w);
    return v;
}

// A text source: record and batch both get the text's bytes.
Val v_txt(const std::string &s, int32_t type = 2)
{
    return {col(type, 40000), text(s), {}, s, 0};
}

const dtype_info kDate = col(14, 3), kTime = col(15, 5, 0), kTs = col(16, 8, 6),
                 kTz = col(23, 10, 6), kLtz = col(16, 8, 0x1000 | 6);

struct Res {
    int32_t rc;
    Bytes bytes;
};

// The context of a case: zones and an optional compiled format.
struct Zone {
    int16_t session = 0, db = 0;
    const char *fmt = nullptr;
    int fmt_slot = WPI_DTFMT_SLOT_DATE;
    int32_t svr_code = 1; // the server's code page, where the text's bytes are
    int32_t lang = 0;     // 0 native names, 1 English
    int32_t local_code = 1;
};

// Runs v once alone and once as a one-row batch with the same context, checks that they agree, and
// returns the one-value result.
Res run_both(const Val &v, int16_t ctype, int64_t size, const Zone &z = {})
{
    Ctx c;
    // Zones are minutes, as session and database; local_code goes to cnvt and zone alike.
    c.zone.client_tz = z.session;
    c.zone.server_tz = z.db;
    c.cnvt.svr_code = z.svr_code;
    c.cnvt.lang_id2 = z.lang;
    c.cnvt.local_code = z.local_code;
    c.zone.local_code = z.local_code;
    wpi_dtfmt holder;
    wpi_init_dtfmt(&holder);
    if (z.fmt != nullptr) {
        // The format is parsed with '.' as its third argument, and its compiled format copied into
        // the slot named by fmt_slot and marked used.
        EXPECT_EQ(wpi_parse_dtfmt(z.fmt, &holder, '.'), 70000);
        c.zone.slots[z.fmt_slot].used = 1;
        c.zone.slots[z.fmt_slot].format = *holder.format;
    }
    Out o = one(c, v.type, v.rec, ctype, size);
    // Text when there is text or no cell; v_txt gives no cell, so even an empty text goes this
    // way.
    bool is_text = !v.str.empty() || v.cell.empty();
    // Element width: a text descriptor, or the cell's own size.
    BatchCol b(is_text ? static_cast<int16_t>(sizeof(colstr))
                       : static_cast<int16_t>(v.cell.size()));
    if (is_text)
        b.add_str(v.str, v.blanks);
    else
        b.add_raw(v.cell.data());
    Fill f(1, size);
    // The batch call itself must succeed; the row's outcome is in codes(0).
    EXPECT_EQ(f.run(c, v.type, b.done(), ctype, 0, 1), 70000);
    std::vector<int32_t> codes = f.codes(0);
    // A failure alone must be the batch row's only code.
    if (o.rc < 0) {
        EXPECT_EQ(codes, std::vector<int32_t>{o.rc});
    } else {
        EXPECT_EQ(codes, std::vector<int32_t>{});
        // Success fills the fixed-size structure: written, full, octet and written lengths all
        // equal size, and both paths' bytes match.
        EXPECT_EQ(o.written, size);
        EXPECT_EQ(o.full, size);
        EXPECT_EQ(f.oct[0], size);
        EXPECT_EQ(f.wr[0], size);
        EXPECT_EQ(Bytes(f.elem(0), f.elem(0) + size), Bytes(o.buf, o.buf + size));
    }
    // Released only after both runs have used the copied format.
    wpi_deinit_dtfmt(&holder);
    // The buffer's first size bytes are returned whatever rc was.
    return {o.rc, Bytes(o.buf, o.buf + size)};
}

Bytes date_b(int y, int mo, int d)
{
    wpi_date_struct s{static_cast<int16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d)};
    Bytes b(6);
    // Three 2-byte fields: year, month, day.
    memcpy(b.data(), &s, 6);
    return b;
}
Bytes time_b(int h, int mi, int s)
{
    wpi_time_struct t{static_cast<uint16_t>(h), static_cast<uint16_t>(mi),
                      static_cast<uint16_t>(s)};
    Bytes b(6);
    memcpy(b.data(), &t, 6);
    return b;
}
Bytes ts_b(int y, int mo, int d, int h, int mi, int s, uint32_t ns)
{
    wpi_timestamp_struct t{static_cast<int16_t>(y),
                           static_cast<uint16_t>(mo),
                           static_cast<uint16_t>(d),
                           static_cast<uint16_t>(h),
                           static_cast<uint16_t>(mi),
                           static_cast<uint16_t>(s),
                           ns};
    // Six 2-byte fields then the 4-byte nanoseconds.
    Bytes b(16);
    memcpy(b.data(), &t, 16);
    return b;
}

// A date/time value through the batch cell's plain rows loop (only the
// elements and one indicator array wanted).
Bytes plain_loop(const Val &v, int16_t ctype, int64_t size, const Zone &z)
{
    // Only the zones are set here.
    Ctx c;
    c.zone.client_tz = z.session;
    c.zone.server_tz = z.db;
    BatchCol b(static_cast<int16_t>(v.cell.size()));
    b.add_raw(v.cell.data());
    Fill f(1, size, true);
    // No written-length array, one of the conditions for the plain loop.
    f.fill.written = nullptr;
    EXPECT_EQ(wpi_dtype2ctype_ex(&v.type, b.done(), 0, 1, ctype, &c.zone, nullptr, nullptr, &f.fill,
                                 &f.err),
              70000);
    // The one indicator array gets the structure size.
    EXPECT_EQ(f.ind[0], size);
    return Bytes(f.elem(0), f.elem(0) + size);
}

struct Case {
    const char *what;
    Val v;
    int16_t ctype;
    int32_t rc;
    Bytes want;
    Zone z = {};
};

// Size comes from want, or for failing cases, which have no bytes, from the target: 16 for
// TIMESTAMP, else 6.
void check(const std::vector<Case> &cases)
{
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        int64_t size = k.want.empty() ? (k.ctype == WSQL_C_TIMESTAMP ? 16 : 6)
                                      : static_cast<int64_t>(k.want.size());
        Res r = run_both(k.v, k.ctype, size, k.z);
        // On a wrong code the bytes are printed to show what was written.
        EXPECT_EQ(r.rc, k.rc) << testing::PrintToString(r.bytes);
        if (k.rc >= 0) {
            EXPECT_EQ(r.bytes, k.want);
        }
    }
}

TEST(DateTimeTargets, FromDateTimeColumns)
{
    // A leap day at its last second, with a microsecond fraction.
    Val ts = v_dt(kTs, 2024, 2, 29, 23, 59, 59, 123456000);
    // Worked moves with session 60 and database 0: 23:30 becomes 00:30 the next day, so DATE gives
    // 2024-01-02 and 2024-02-28 gives 2024-02-29. WITH TIME ZONE under -300 and 60 keeps 10:00; a
    // plain TIMESTAMP is not moved; TIME into TIMESTAMP leaves year, month and day 0.
    check({
        {"TIMESTAMP into DATE", ts, WSQL_C_DATE, 70000, date_b(2024, 2, 29)},
        {"TIMESTAMP into TIME drops the fraction", ts, WSQL_C_TIME, 70000, time_b(23, 59, 59)},
        {"TIMESTAMP into TIMESTAMP", ts, WSQL_C_TIMESTAMP, 70000,
         ts_b(2024, 2, 29, 23, 59, 59, 123456000)},
        {"TIMESTAMP into BINARY is its structure", ts, WSQL_C_BINARY, 70000,
         ts_b(2024, 2, 29, 23, 59, 59, 123456000)},
        {"TIMESTAMP default", ts, WSQL_C_DEFAULT, 70000, ts_b(2024, 2, 29, 23, 59, 59, 123456000)},
        {"nine fraction digits", v_dt(col(26, 9, 9), 2024, 2, 29, 1, 2, 3, 123456789),
         WSQL_C_TIMESTAMP, 70000, ts_b(2024, 2, 29, 1, 2, 3, 123456789)},
        {"TIME into TIMESTAMP has no date (decision)", v_dt(kTime, 1900, 1, 1, 12, 30, 0, 0),
         WSQL_C_TIMESTAMP, 70000, ts_b(0, 0, 0, 12, 30, 0, 0)},
        {"TIME into TIME", v_dt(kTime, 1900, 1, 1, 12, 30, 5, 0), WSQL_C_TIME, 70000,
         time_b(12, 30, 5)},
        {"TIME into BINARY", v_dt(kTime, 1900, 1, 1, 12, 30, 5, 0), WSQL_C_BINARY, 70000,
         time_b(12, 30, 5)},
        {"DATE into TIMESTAMP", v_dt(kDate, 2024, 3, 1, 0, 0, 0, 0), WSQL_C_TIMESTAMP, 70000,
         ts_b(2024, 3, 1, 0, 0, 0, 0)},
        {"DATE default", v_dt(kDate, -4712, 1, 1, 0, 0, 0, 0), WSQL_C_DEFAULT, 70000,
         date_b(-4712, 1, 1)},
        {"WITH TIME ZONE keeps its fields, drops the zone", v_dt(kTz, 2024, 1, 1, 10, 0, 0, 0, 480),
         WSQL_C_TIMESTAMP, 70000, ts_b(2024, 1, 1, 10, 0, 0, 0), Zone{-300, 60}},
        {"LOCAL TIME ZONE into DATE moves across midnight (decision)",
         v_dt(kLtz, 2024, 1, 1, 23, 30, 0, 0), WSQL_C_DATE, 70000, date_b(2024, 1, 2), Zone{60, 0}},
        {"LOCAL TIME ZONE into TIME", v_dt(kLtz, 2024, 1, 1, 23, 30, 0, 0), WSQL_C_TIME, 70000,
         time_b(0, 30, 0), Zone{60, 0}},
        {"LOCAL TIME ZONE into BINARY", v_dt(kLtz, 2024, 2, 28, 23, 30, 0, 0), WSQL_C_BINARY, 70000,
         ts_b(2024, 2, 29, 0, 30, 0, 0), Zone{60, 0}},
        {"a plain TIMESTAMP is not moved", v_dt(kTs, 2024, 1, 1, 23, 30, 0, 0), WSQL_C_DATE, 70000,
         date_b(2024, 1, 1), Zone{60, 0}},
    });
}

TEST(DateTimeTargets, FromText)
{
    // A date followed by 40000 blanks still converts.
    std::string long_ok = "2024-05-06" + std::string(40000, ' ');
    // 10 date characters, 32757 blanks and an 'x': 32768 characters, with the only stray character
    // at the end.
    std::string long_bad = "2024-05-06" + std::string(32757, ' ') + "x";
    // A format in a slot replaces the literal rules for its target ("DD/MM/YYYY" reads
    // "29/02/2024" but refuses "2024-02-29"), while TIMESTAMP with only a DATE format still reads
    // the literal. Month names are matched in svr_code's page, so the same name in the other
    // encoding fails.
    check({
        {"a default DATE literal", v_txt("2024-02-29"), WSQL_C_DATE, 70000, date_b(2024, 2, 29)},
        {"a default TIMESTAMP literal", v_txt("2024-01-02 03:04:05.123456"), WSQL_C_TIMESTAMP,
         70000, ts_b(2024, 1, 2, 3, 4, 5, 123456000)},
        {"a default TIME literal", v_txt("13:45:59"), WSQL_C_TIME, 70000, time_b(13, 45, 59)},
        {"month 13", v_txt("2024-13-01"), WSQL_C_DATE, WPI_ERR_DATE_STRING, {}},
        {"abc", v_txt("abc"), WSQL_C_TIMESTAMP, WPI_ERR_DATE_STRING, {}},
        {"29 February of a common year", v_txt("2023-02-29"), WSQL_C_DATE, WPI_ERR_DATE_STRING, {}},
        {"with a DATE format", v_txt("29/02/2024"), WSQL_C_DATE, 70000, date_b(2024, 2, 29),
         Zone{0, 0, "DD/MM/YYYY", WPI_DTFMT_SLOT_DATE}},
        {"the format, not the literal rules",
         v_txt("2024-02-29"),
         WSQL_C_DATE,
         WPI_ERR_DATE_STRING,
         {},
         Zone{0, 0, "DD/MM/YYYY", WPI_DTFMT_SLOT_DATE}},
        {"a TIME format refusing",
         v_txt("25.00.00"),
         WSQL_C_TIME,
         WPI_ERR_DATE_STRING,
         {},
         Zone{0, 0, "HH24.MI.SS", WPI_DTFMT_SLOT_TIME}},
        {"a TIME format", v_txt("12.30.07"), WSQL_C_TIME, 70000, time_b(12, 30, 7),
         Zone{0, 0, "HH24.MI.SS", WPI_DTFMT_SLOT_TIME}},
        {"a TIMESTAMP format", v_txt("2024 02 29 01:02:03"), WSQL_C_TIMESTAMP, 70000,
         ts_b(2024, 2, 29, 1, 2, 3, 0),
         Zone{0, 0, "YYYY MM DD HH24:MI:SS", WPI_DTFMT_SLOT_TIMESTAMP}},
        {"a DATE format leaves TIMESTAMP to the literal", v_txt("2024-02-29 01:02:03"),
         WSQL_C_TIMESTAMP, 70000, ts_b(2024, 2, 29, 1, 2, 3, 0),
         Zone{0, 0, "DD/MM/YYYY", WPI_DTFMT_SLOT_DATE}},
        // Month names in the connection's language, read where the text's
        // bytes are: the server's code page (decision), here GB18030
        // ("2\xd4\xc2" is February) while the client's is UTF-8.
        {"GB18030 month name", v_txt("2024 2\xd4\xc2 29"), WSQL_C_DATE, 70000, date_b(2024, 2, 29),
         Zone{0, 0, "YYYY MONTH DD", WPI_DTFMT_SLOT_DATE, PG_GB18030}},
        {"GB18030 month name into TIMESTAMP", v_txt("29 12\xd4\xc2 2023 23:59:58"),
         WSQL_C_TIMESTAMP, 70000, ts_b(2023, 12, 29, 23, 59, 58, 0),
         Zone{0, 0, "DD MON YYYY HH24:MI:SS", WPI_DTFMT_SLOT_TIMESTAMP, PG_GB18030}},
        {"the UTF-8 name under GB18030",
         v_txt("2024 2\xe6\x9c\x88 29"),
         WSQL_C_DATE,
         WPI_ERR_DATE_STRING,
         {},
         Zone{0, 0, "YYYY MONTH DD", WPI_DTFMT_SLOT_DATE, PG_GB18030}},
        {"the GB18030 name under UTF-8",
         v_txt("2024 2\xd4\xc2 29"),
         WSQL_C_DATE,
         WPI_ERR_DATE_STRING,
         {},
         Zone{0, 0, "YYYY MONTH DD", WPI_DTFMT_SLOT_DATE, PG_UTF8}},
        {"month 13 by name",
         v_txt("2024 13\xd4\xc2 01"),
         WSQL_C_DATE,
         WPI_ERR_DATE_STRING,
         {},
         Zone{0, 0, "YYYY MONTH DD", WPI_DTFMT_SLOT_DATE, PG_GB18030}},
        {"a GB18030 client of a UTF-8 server: the server's names", v_txt("2024 2\xe6\x9c\x88 29"),
         WSQL_C_DATE, 70000, date_b(2024, 2, 29),
         Zone{0, 0, "YYYY MONTH DD", WPI_DTFMT_SLOT_DATE, PG_UTF8, 0, PG_GB18030}},
        {"a GB18030 client of a UTF-8 server: not its own",
         v_txt("2024 2\xd4\xc2 29"),
         WSQL_C_DATE,
         WPI_ERR_DATE_STRING,
         {},
         Zone{0, 0, "YYYY MONTH DD", WPI_DTFMT_SLOT_DATE, PG_UTF8, 0, PG_GB18030}},
        {"past the work area only blanks", v_txt(long_ok), WSQL_C_DATE, 70000, date_b(2024, 5, 6)},
        {"past the work area a character (decision)",
         v_txt(long_bad),
         WSQL_C_DATE,
         WPI_ERR_DATE_STRING,
         {}},
    });
}

TEST(DateTimeTargets, ShortElements)
{
    Ctx c;
    // A leap-day value at its last second, the source for every target.
    Val ts = v_dt(kTs, 2024, 2, 29, 23, 59, 59, 0);
    for (int16_t ct : {WSQL_C_DATE, WSQL_C_TIME, WSQL_C_TIMESTAMP, WSQL_C_BINARY}) {
        SCOPED_TRACE(ct);
        // DATE and TIME structures take 6 bytes, TIMESTAMP and BINARY 16; each run gets one byte
        // less.
        int64_t size = ct == WSQL_C_DATE || ct == WSQL_C_TIME ? 6 : 16;
        // Alone, one byte short fails with WPI_ERR_BUFFER_SHORT.
        EXPECT_EQ(one(c, ts.type, ts.rec, ct, size - 1).rc, WPI_ERR_BUFFER_SHORT);
        BatchCol b(13);
        b.add_raw(ts.cell.data());
        // A NULL second row, whose indicator must be -1 even though row 0 failed.
        b.add_null();
        Fill f(2, size - 1);
        ASSERT_EQ(f.run(c, ts.type, b.done(), ct, 0, 2), 70000);
        EXPECT_EQ(f.codes(0), std::vector<int32_t>{WPI_ERR_BUFFER_SHORT});
        EXPECT_EQ(f.ind[1], -1);
        // The short first element keeps its 0xEE fill: nothing is partly written.
        EXPECT_EQ(f.elems[0], 0xEE);
    }
    // A record of the wrong length is a malformed reply.
    EXPECT_EQ(one(c, kTs, Bytes(7), WSQL_C_DATE).rc, WPI_ERR_INVALID_MSG);
}

TEST(DateTimeTargets, LocalZoneMoveAsPythonDatetime)
{
    // The script lives under the source tree; each line it prints holds 16 integers.
    std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/wpi/oracle/ltz_shift.py";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int a[7], s, d, w[7];
    int rows = 0;
    // Per line: seven input fields ending in microseconds, the session and database zones, then
    // the seven expected fields.
    while (fscanf(p, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &a[0], &a[1], &a[2], &a[3],
                  &a[4], &a[5], &a[6], &s, &d, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5],
                  &w[6]) == 16) {
        ++rows;
        SCOPED_TRACE(::testing::Message() << a[0] << "-" << a[1] << "-" << a[2] << " " << a[3]
                                          << ":" << a[4] << " zones " << s << " " << d);
        // Microseconds times 1000 give the nanoseconds the record and structure hold.
        Val v = v_dt(kLtz, a[0], a[1], a[2], a[3], a[4], a[5], a[6] * 1000);
        Zone z{static_cast<int16_t>(s), static_cast<int16_t>(d)};
        Res r = run_both(v, WSQL_C_TIMESTAMP, 16, z);
        ASSERT_EQ(r.rc, 70000);
        const Bytes ts = ts_b(w[0], w[1], w[2], w[3], w[4], w[5], w[6] * 1000u);
        EXPECT_EQ(r.bytes, ts);
        // The same value through the plain loop for TIMESTAMP, DATE and TIME.
        EXPECT_EQ(plain_loop(v, WSQL_C_TIMESTAMP, 16, z), ts);
        r = run_both(v, WSQL_C_DATE, 6, z);
        EXPECT_EQ(r.bytes, date_b(w[0], w[1], w[2]));
        EXPECT_EQ(plain_loop(v, WSQL_C_DATE, 6, z), date_b(w[0], w[1], w[2]));
        EXPECT_EQ(plain_loop(v, WSQL_C_TIME, 6, z), time_b(w[3], w[4], w[5]));
    }
    pclose(p);
    // A missing python3 gives no rows and fails here, not silently.
    EXPECT_GT(rows, 400) << "python3 oracle did not run";
}

// The loop taken when only the elements and one indicator array are wanted:
// the same bytes as one value at a time, NULL rows marked, rows failed
// before passed over.
TEST(DateTimeTargets, PlainRowsLoop)
{
    for (const dtype_info &t : {kTs, kDate, kTime}) {
        for (int16_t ct : {WSQL_C_TIMESTAMP, WSQL_C_DATE, WSQL_C_TIME, WSQL_C_BINARY}) {
            Ctx c;
            // BINARY of a TIMESTAMP column is its 16-byte structure; DATE, TIME and other BINARY
            // targets take 6.
            const int64_t size =
                ct == WSQL_C_TIMESTAMP || (ct == WSQL_C_BINARY && t.type == 16) ? 16 : 6;
            // Pairs with no conversion are passed over.
            if (one(c, t, v_dt(t, 2024, 2, 29, 1, 2, 3, 0).rec, ct, size).rc ==
                WPI_ERR_NO_CONVERSION)
                continue;
            SCOPED_TRACE(::testing::Message() << t.type << " into " << ct);
            const uint32_t n = 70;
            BatchCol b(sizeof(wvtime));
            std::vector<Val> vals;
            // 70 rows with varied fields; rows with r % 9 == 4 (4, 13, 22, ...) are NULL,
            // add_null's argument switching between 8 and 0.
            for (uint32_t r = 0; r < n; ++r) {
                vals.push_back(v_dt(t, 2000 + static_cast<int>(r), 1 + static_cast<int>(r % 12),
                                    1 + static_cast<int>(r % 28), static_cast<int>(r % 24),
                                    static_cast<int>(r % 60), 7, static_cast<int>(r) * 1000));
                if (r % 9 == 4)
                    b.add_null(r % 2 ? 0 : 8);
                else
                    b.add_raw(vals.back().cell.data());
            }
            Fill f(n, size, true);
            f.fill.written = nullptr;
            // Row 10, not a NULL row, is marked failed before the call; its indicator must stay
            // -7.
            f.flags[10] = 1; // failed before this call
            ASSERT_EQ(wpi_dtype2ctype_ex(&t, b.done(), 0, n, ct, &c.zone, nullptr, nullptr, &f.fill,
                                         &f.err),
                      70000);
            for (uint32_t r = 0; r < n; ++r) {
                if (r == 10) {
                    EXPECT_EQ(f.ind[r], -7);
                    continue;
                }
                if (r % 9 == 4) {
                    EXPECT_EQ(f.ind[r], -1);
                    continue;
                }
                // Every other row must match the value converted alone.
                Out o = one(c, t, vals[r].rec, ct, size);
                ASSERT_EQ(o.rc, 70000);
                EXPECT_EQ(f.ind[r], size);
                EXPECT_EQ(Bytes(f.elem(r), f.elem(r) + size), Bytes(o.buf, o.buf + size)) << r;
            }
        }
    }
}

// Local-zone columns in the plain rows loop, which moves ordinary values
// inline: the bytes and codes of the general loop (the record reread) for
// every row, and of the one-value path for valid values. Rows at month,
// February and year ends, both ends of the inline span and past them, the
// calendar change, the range's ends, damaged fields; shifts up to a day and
// past it, both ways.
TEST(DateTimeTargets, LocalZoneRowsLoop)
{
    struct Row {
        int y, mo, d, h, mi, s, ns;
        // valid false marks a row with a field out of range; only valid rows are compared with the
        // one-value path.
        bool valid = true;
    };
    const Row rows[] = {
        {2024, 1, 31, 23, 30, 0, 0},
        {2024, 2, 1, 0, 10, 0, 999999999},
        {2024, 2, 28, 23, 0, 59, 123456789},
        {2024, 2, 29, 23, 59, 59, 999999000},
        {2024, 3, 1, 0, 0, 0, 0},
        {2023, 2, 28, 23, 0, 0, 1},
        {2023, 3, 1, 0, 30, 0, 0},
        {1900, 2, 28, 22, 0, 0, 0},
        {1900, 3, 1, 1, 0, 0, 0},
        {2000, 2, 29, 12, 0, 0, 0},
        {2100, 2, 28, 23, 59, 0, 0},
        {2024, 4, 30, 23, 0, 0, 0},
        {2024, 5, 1, 0, 0, 0, 0},
        {2024, 12, 31, 23, 30, 0, 500},
        {2025, 1, 1, 0, 10, 0, 0},
        {1600, 12, 31, 23, 0, 0, 0},
        {1601, 1, 1, 0, 0, 0, 0},
        {1601, 1, 1, 23, 59, 59, 0},
        {1582, 10, 15, 0, 30, 0, 0},
        {1582, 10, 4, 23, 30, 0, 0},
        {9998, 12, 31, 23, 59, 0, 0},
        {9999, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 23, 0, 0, 0},
        {1, 1, 1, 0, 0, 0, 0},
        {-4712, 1, 1, 0, 0, 0, 0},
        {2024, 6, 15, 12, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0, 0, false},
        {2024, 4, 31, 0, 0, 0, 0, false},
        {2023, 2, 29, 0, 0, 0, 0, false},
        {2024, 1, 0, 0, 0, 0, 0, false},
        {2024, 1, 1, 24, 0, 0, 0, false},
        {2024, 1, 1, 0, 60, 0, 0, false},
        {2024, 1, 1, 0, 0, 60, 0, false},
        {2024, 1, 1, 0, 0, 0, 1000000000, false},
        // Fields of 128 and more, which a test of the low seven bits alone
        // would pass.
        {2024, 140, 1, 0, 0, 0, 0, false},
        {2024, 1, 129, 0, 0, 0, 0, false},
        {2024, 1, 1, 151, 0, 0, 0, false},
        {2024, 1, 1, 0, 187, 0, 0, false},
        {2024, 1, 1, 0, 0, 128, 0, false},
        {2024, 1, 1, 0, 0, 0, -1, false},
    };
    // Session and database zones.
    const int16_t zones[][2] = {{60, 0},     {0, 60},     {480, -60},  {-779, 840},
                                {840, -779}, {720, -719}, {-719, 720}, {720, -720},
                                {0, 0},      {1, 0},      {0, 1},      {-1, 1439}};
    // The zone pairs reach past a day: -779 and 840 differ by 1619 minutes, more than 1440; 0 and
    // 0 moves nothing. ltz9 repeats the checks with type 26.
    const dtype_info ltz9 = col(26, 9, 0x1000 | 9);
    for (const dtype_info &t : {kLtz, ltz9}) {
        BatchCol b(sizeof(wvtime));
        std::vector<Bytes> recs;
        for (const Row &r : rows) {
            // Fields are set directly, so out-of-range values reach the cell.
            wvtime v{};
            v.year = static_cast<int16_t>(r.y);
            v.month = static_cast<uint8_t>(r.mo);
            v.day = static_cast<uint8_t>(r.d);
            v.hour = static_cast<uint8_t>(r.h);
            v.minute = static_cast<uint8_t>(r.mi);
            v.second = static_cast<uint8_t>(r.s);
            // -1 becomes 0xFFFFFFFF here; the nanoseconds are split into three low bytes and one
            // high byte.
            const uint32_t ns = static_cast<uint32_t>(r.ns);
            v.frac_low[0] = static_cast<uint8_t>(ns);
            v.frac_low[1] = static_cast<uint8_t>(ns >> 8);
            v.frac_low[2] = static_cast<uint8_t>(ns >> 16);
            v.frac_high = static_cast<uint8_t>(ns >> 24);
            v.zone = 1000;
            b.add_raw(&v);
            uint8_t rec[16];
            // The record for the one-value path, written from the same fields; n is its length.
            const int32_t n = wvtime_write_to_rec4(&v, t.type, rec, 0, 0);
            recs.emplace_back(rec, rec + n);
        }
        // A last NULL row; n counts it through b.flags.
        b.add_null();
        const uint32_t n = static_cast<uint32_t>(b.flags.size());
        bdta3_col *bc = b.done();
        for (int16_t ct : {WSQL_C_TIMESTAMP, WSQL_C_DATE, WSQL_C_TIME, WSQL_C_BINARY}) {
            const int64_t size = ct == WSQL_C_DATE || ct == WSQL_C_TIME ? 6 : 16;
            for (const auto &z : zones) {
                Ctx c;
                c.zone.client_tz = z[0];
                c.zone.server_tz = z[1];
                // The plain loop: no written-length array, one indicator array.
                Fill fast(n, size, true);
                fast.fill.written = nullptr;
                ASSERT_EQ(wpi_dtype2ctype_ex(&t, bc, 0, n, ct, &c.zone, nullptr, nullptr,
                                             &fast.fill, &fast.err),
                          70000);
                // The general loop on the same cells, the reference for every row.
                Fill general(n, size);
                ASSERT_EQ(general.run(c, t, bc, ct, 0, n), 70000);
                for (uint32_t r = 0; r < n; ++r) {
                    SCOPED_TRACE(::testing::Message()
                                 << "type " << t.type << " into " << ct << " zones " << z[0] << " "
                                 << z[1] << " row " << r);
                    // Both loops give each row the same codes.
                    EXPECT_EQ(fast.codes(r), general.codes(r));
                    // The shared array has the length where the
                    // indicator is not a null or failed row's.
                    EXPECT_EQ(fast.ind[r], general.ind[r] < 0 ? general.ind[r] : general.oct[r]);
                    EXPECT_EQ(Bytes(fast.elem(r), fast.elem(r) + size),
                              Bytes(general.elem(r), general.elem(r) + size));
                    // The NULL last row and the invalid rows have no one-value result to compare.
                    if (r + 1 == n || !rows[r].valid)
                        continue;
                    Out o = one(c, t, recs[r], ct, size);
                    ASSERT_EQ(o.rc, 70000);
                    EXPECT_EQ(Bytes(fast.elem(r), fast.elem(r) + size), Bytes(o.buf, o.buf + size));
                }
            }
        }
    }
}

} // namespace
} // namespace dtype_dt_test
