// Format model input: both roads, the element rules, the final checks, the
// entry points and the round trip with the writer.
#include <string.h>

#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"

namespace dfm_in_test
{
namespace
{

// Fixture for the format-model input tests. It saves global_calc_var, then clears compatible_mode,
// hh_is_hh24 and datetime_fast_restricts, so every test starts from the same flags. Formats
// compiled by fmt() are allocated in heap_ and are freed with it in TearDown, so no dfm pointer
// may be kept past the test.
class DfmIn : public ::testing::Test
{
  protected:
    // The copy of global_calc_var is taken before any flag is changed, so TearDown restores the
    // settings that were in force before this test, not the cleared ones.
    void SetUp() override
    {
        saved_ = global_calc_var;
        global_calc_var.compatible_mode = 0;
        global_calc_var.hh_is_hh24 = 0;
        global_calc_var.datetime_fast_restricts = 0;
        // The date strings are set up before the heap exists and before any format is compiled or
        // read.
        wvtime_init_date_str();
        // The initial block is 8192 bytes; every format compiled during one test goes into this
        // heap.
        heap_ =
            mem_heap_create_low(nullptr, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
    }
    // The heap is freed first, then the flags are restored. This also undoes changes made inside
    // tests, such as compatible_mode = 3 or datetime_fast_restricts = 1.
    void TearDown() override
    {
        mem_heap_free(nullptr, heap_);
        global_calc_var = saved_;
    }
    // Compiles text into heap_ with length strlen(text), the given mode and precision, and '.' as
    // the character argument. The default mode 1 and precision 9 are what read() and most cases
    // use.
    const dfm *fmt(const char *text, int16_t mode = 1, uint16_t prec = 9)
    {
        dfm *f = nullptr;
        // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
        // returning void. On failure the test goes on, and f may still be nullptr, which read()
        // turns into "<fmt>".
        EXPECT_EQ(parse_date_fmt_with_len_low(nullptr, text, static_cast<uint32_t>(strlen(text)),
                                              heap_, prec, '.', mode, &f),
                  0)
            << text;
        return f;
    }
    // Reads an exact-size copy; the value as "Y-M-D h:m:s.f" or "<rc>".
    std::string read(const char *f, const std::string &text, uint16_t type = 26, int16_t mode = 1)
    {
        // A format that fails to compile is reported as "<fmt>", so a table case can tell a
        // compile failure apart from a read error.
        const dfm *d = fmt(f, mode);
        if (d == nullptr)
            return "<fmt>";
        // Only text.size() bytes are copied and that length is passed to the reader, so the reader
        // has to stop by the length rather than at a NUL.
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        memcpy(exact.get(), text.data(), text.size());
        wvtime v{};
        // The result is either the shown value or the nonzero return code in angle brackets, e.g.
        // rc -6130 gives "<-6130>", so error codes can be compared as strings.
        int32_t rc = char_to_date_simple_with_alen(exact.get(), static_cast<uint32_t>(text.size()),
                                                   d, type, &v, 0);
        if (rc != 0)
            return "<" + std::to_string(rc) + ">";
        return show(v);
    }
    // Decodes v into its fields. The year has no padding, so a negative year prints as
    // "-44-03-01". Nanoseconds get nine digits. The zone is appended only when it is not 1000,
    // e.g. zone 60 adds " 60".
    static std::string show(const wvtime &v)
    {
        int32_t y, m, d, h, mi, s, ns;
        int16_t z;
        wvtime_decode(&v, &y, &m, &d, &h, &mi, &s, &ns, &z);
        char buf[80];
        snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%09d", y, m, d, h, mi, s, ns);
        std::string r = buf;
        if (z != 1000)
            r += " " + std::to_string(z);
        return r;
    }
    // Settings from before the test, written back in TearDown.
    calc_var saved_{};
    // Owns every format made by fmt(); it is created in SetUp and freed in TearDown.
    mem_heap *heap_ = nullptr;
};

// Each case compiles the format, reads the text with type 26 and mode 1, and compares the shown
// value or "<rc>". The RR, YY and Y cases depend on the current year: for a year of 2025, c is 20,
// RR "49" gives 2049 because 25 < 50, YY "5" gives 2005, and Y "7" gives 2020 + 7 = 2027.
TEST_F(DfmIn, ElementsAndChecks)
{
    // The current year is read once, so the expected values and the reader see the same year
    // unless the test runs across a new year.
    const int32_t now = wvtime_now(0).year;
    // The century digits of the current year, e.g. 2025 / 100 = 20.
    const int32_t c = now / 100;
    auto yr = [](int32_t y) { return std::to_string(y); };
    struct Case {
        const char *fmt;
        std::string text, want;
    } cases[] = {
        {"YYYY-MM-DD", "2020-1-5", "2020-01-05 00:00:00.000000000"},
        {"FXYYYY-MM-DD", "2020-1-5", "2020-01-05 00:00:00.000000000"},
        {"FXYYYY-MM-DD HH24", "2020-1-5 10", "<-6130>"},
        {"FXYYYY-MM-DD HH24", "2020/01/05 10", "<-6130>"},
        {"YYYY-MM-DD", "2020/01/05", "2020-01-05 00:00:00.000000000"},
        {"YYYY-MM-DD", "2020--01-05", "<-6130>"},
        {"YYYY-MM-DD HH24:MI:SS", "2020-01-05", "2020-01-05 00:00:00.000000000"},
        {"YYYY-MM-DD", "2020-01-05   ", "2020-01-05 00:00:00.000000000"},
        {"YYYY-MM-DD", "2020-01-05 x", "<-6118>"},
        {"YYYY-MM-DD", "2020-01-05 ;", "<-6130>"},
        {"YYYY-MM-DD", "2020-01-05 10:11:12", "2020-01-05 00:00:00.000000000"},
        {"YYYY-MM-DD HH:MI AM", "2020-01-05 12:30 AM", "2020-01-05 00:30:00.000000000"},
        {"AM YYYY-MM-DD HH:MI", "AM 2020-01-05 12:30", "2020-01-05 00:30:00.000000000"},
        {"A.M. YYYY-MM-DD HH:MI", "A.M. 2020-01-05 12:30", "2020-01-05 00:30:00.000000000"},
        {"YYYY-MM-DD HH:MI AM", "2020-01-05 12:30 PM", "2020-01-05 12:30:00.000000000"},
        {"YYYY-MM-DD HH:MI PM", "2020-01-05 01:30 PM", "2020-01-05 13:30:00.000000000"},
        {"PM YYYY-MM-DD HH:MI", "PM 2020-01-05 01:30", "2020-01-05 13:30:00.000000000"},
        {"YYYY-MM-DD HH:MI PM", "2020-01-05 13:30 PM", "<-6168>"},
        {"YYYY-MM-DD BC", "0044-03-01 BC", "-44-03-01 00:00:00.000000000"},
        {"BC YYYY-MM-DD", "BC 0044-03-01", "-44-03-01 00:00:00.000000000"},
        {"RR-MM-DD", "49-01-01",
         yr((now % 100 >= 50 ? c + 1 : c) * 100 + 49) + "-01-01 00:00:00.000000000"},
        {"RRRR-MM-DD", "0049-01-01", "49-01-01 00:00:00.000000000"},
        {"YY-MM-DD", "5-01-01", yr(c * 100 + 5) + "-01-01 00:00:00.000000000"},
        {"Y-MM-DD", "7-01-01", yr(now / 10 * 10 + 7) + "-01-01 00:00:00.000000000"},
        {"YYYYMM-DD", "202001-05", "2020-01-05 00:00:00.000000000"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", "2020-01-05 01:02:03.123456",
         "2020-01-05 01:02:03.123000000"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", "2020-01-05 01:02:03.1234567890", "<-6138>"},
        {"YYYY DDD", "2024 032", "2024-02-01 00:00:00.000000000"},
        {"YYYY DDD", "2023 366", "<-6174>"},
        {"YYYY DDD MM", "2024 032 03", "<-6131>"},
        {"YYYY-MM-DD D", "2024-01-01 2", "2024-01-01 00:00:00.000000000"},
        {"YYYY-MM-DD D", "2024-01-01 3", "<-6131>"},
        {"YYYY-MM-DD DAY", "2024-01-01 monday", "2024-01-01 00:00:00.000000000"},
        {"YYYY-MM-DD DY", "2024-01-01 Tue", "<-6131>"},
        {"YYYY-MM-DD SSSSS", "2024-01-01 3661", "2024-01-01 01:01:01.000000000"},
        {"YYYY-MM-DD SSSSS HH24", "2024-01-01 3661 02", "<-6131>"},
        {"J", "2451545", "2000-01-01 00:00:00.000000000"},
        {"J", "x", "<-6128>"},
        {"YYYY-MM-DD", "1582-10-10", "1582-10-15 00:00:00.000000000"},
        {"YYYY-MONTH-DD", "2024-february-29", "2024-02-29 00:00:00.000000000"},
        {"YYYY-MON-DD", "2024-Feb-30", "<-6131>"},
        {"DD-MON-YYYY HH24:MI:SS", "05-MAR-2024 25:00:00", "<-6118>"},
        {"Y,YYY-MM-DD", "2,024-03-05", "2024-03-05 00:00:00.000000000"},
        {"Y,YYY-MM-DD", "20,245-03-05", "<-6118>"},
        {"SYYYY-MM-DD", "-0044-03-01", "-44-03-01 00:00:00.000000000"},
        {"SYYYY-MM-DD", "x", "<-6130>"},
        // FM reads nothing: the sign goes to the element after it.
        {"FMSYYYY-MM-DD", "-44-3-1", "-44-03-01 00:00:00.000000000"},
        // A hyphen that is the literal is no sign; a second one is.
        {"DD-MM-SYYYY HH24", "09-05-1202 10", "1202-05-09 10:00:00.000000000"},
        {"DD-MM-SYYYY HH24", "09-05--1202 10", "-1202-05-09 10:00:00.000000000"},
        {"FMDD-MM-SYYYY HH24", "9-5-1202 10", "1202-05-09 10:00:00.000000000"},
        {"DS", "2024-3-5", "2024-03-05 00:00:00.000000000"},
        {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 10:61:00", "<-6136>"}, // fast road, then the encoder
        {"YYYY-MM-DD\"T\"HH24:MI:SS", "2024-03-05T10:61:00", "<-6118>"},
        {"YYYY-MM-DD HH24:MI:SS", "2024-03-05 10:00:61", "<-6137>"},
        {"MM-DD-YYYY", "03-05-" + std::string(75, '2'), "<-6132>"},
        // A digit run that leaves the int32 range fails with its field's code.
        {"YYYY-MM-DD SSSSS", "2024-03-05 4294967296", "<-6118>"},
    };
    // The failure message names both the format and the text, so a failing row can be found in the
    // table.
    for (const Case &k : cases)
        EXPECT_EQ(read(k.fmt, k.text), k.want) << k.fmt << " [" << k.text << "]";
    // These three reads use mode 0. A W digit of 8 is refused, a WW digit run beyond int32 is
    // refused, and a WW of 53 is accepted without moving the date.
    EXPECT_EQ(read("YYYY-MM-DD W", "2024-01-01 8", 26, 0), "<-6118>");
    EXPECT_EQ(read("YYYY-MM-DD WW", "2024-03-05 4294967297", 26, 0), "<-6118>");
    EXPECT_EQ(read("YYYY-MM-DD WW", "2024-03-05 53", 26, 0), "2024-03-05 00:00:00.000000000");
    // With datetime_fast_restricts set, the trailing time that a plain YYYY-MM-DD case above
    // ignores is refused instead. TearDown restores the flag.
    global_calc_var.datetime_fast_restricts = 1;
    EXPECT_EQ(read("YYYY-MM-DD", "2020-01-05 10:11:12"), "<-6118>");
}

// DS and DL texts that stop before the whole date has been read are refused with -6118. A complete
// DL text followed by a day name is checked against the date, so one wrong day name gives -6131.
TEST_F(DfmIn, TextEndingInsideDsOrDlIsRefused)
{
    // Each text stops after the year, after the month, or after the separator that follows the
    // month.
    for (const char *t : {"2024-3", "2024-3-", "2024"})
        EXPECT_EQ(read("DS", t), "<-6118>") << t;
    EXPECT_EQ(read("DL", "2024\xc4\xea"
                         "3\xd4\xc2"),
              "<-6118>");
    EXPECT_EQ(read("DL", "2024\xc4\xea"
                         "3\xd4\xc2"
                         "5\xc8\xd5 TUESDAY"),
              "2024-03-05 00:00:00.000000000");
    EXPECT_EQ(read("DL", "2024\xc4\xea"
                         "3\xd4\xc2"
                         "5\xc8\xd5 MONDAY"),
              "<-6131>");
    // The text stops right after the day digits, without the bytes that follow them in the
    // complete text above.
    EXPECT_EQ(read("DL", "2024\xc4\xea"
                         "3\xd4\xc2"
                         "5"),
              "<-6118>");
}

// Covers three things: the type codes the readers refuse, time-only formats that get their date
// from the current month, and how the zone is taken from the text or from the default argument.
TEST_F(DfmIn, TypesZonesAndDefaults)
{
    // Only DATE, TIME, DATETIME and DATETIME(9): other codes are refused
    // and nothing is written.
    const dfm *f = fmt("YYYY-MM-DD");
    // Codes 0, 17, 22 and 23 all give -6803, from both the length variant and the NUL-terminated
    // one.
    for (uint16_t type : {uint16_t{0}, uint16_t{17}, uint16_t{22}, uint16_t{23}}) {
        wvtime v{};
        // Filling v with 0x5A makes any write visible. A year still equal to 0x5A5A shows the
        // refused call left v alone.
        memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(char_to_date_simple_with_alen("2024-01-01", 10, f, type, &v, 0), -6803);
        EXPECT_EQ(v.year, 0x5A5A);
        EXPECT_EQ(char_to_date_simple("2024-01-01", f, type, &v), -6803);
    }
    // Type 14 keeps the date and drops the time that was read: 10:11 comes back as midnight.
    EXPECT_EQ(read("YYYY-MM-DD HH24:MI", "2024-03-05 10:11", 14), "2024-03-05 00:00:00.000000000");
    const wvtime now = wvtime_now(0);
    char today[16];
    snprintf(today, sizeof today, "%d-%02d-", now.year, now.month);
    // An empty text with a time-only format gives day 01 of the current year and month, at
    // midnight.
    EXPECT_EQ(read("HH24:MI", "", 26), std::string(today) + "01 00:00:00.000000000");
    // Formats of plain numeric elements take the current date only when the
    // text leaves the year or the month unread; what it reads stays its own.
    struct Lazy {
        // The format to compile and the text to read for one row.
        const char *format, *text;
        int32_t year, month; // 0: the current one
        // The day the row expects; the year and month fields above use 0 for the current one.
        int32_t day;
    } lazy[] = {{"DD\"T\"MM", "05T03", 0, 3, 5},
                {"YYYY\"T\"DD", "2020T05", 2020, 0, 5},
                {"YYYY\"T\"MM\"T\"DD", "2020", 2020, 0, 1},
                {"YYYY\"T\"MM\"T\"DD", "2020T02", 2020, 2, 1},
                {"YYYY\"T\"MM\"T\"DD HH24", "2020T02T29 07", 2020, 2, 29}};
    // Only the first ten characters, the date part, are compared. For example, "05T03" read with
    // DD"T"MM gives the current year, month 03 and day 05.
    for (const Lazy &c : lazy) {
        char want[48];
        // A zero year or month in the row is replaced by the current one before the string is
        // built.
        snprintf(want, sizeof want, "%d-%02d-%02d", c.year ? c.year : now.year,
                 c.month ? c.month : now.month, c.day);
        EXPECT_EQ(read(c.format, c.text, 26).substr(0, 10), want) << c.format << " " << c.text;
    }
    // With compatible_mode 3, the same empty text gives 1900-01-01 instead of the current month.
    // The mode is set back to 0 straight away, so the zone cases below run with the default.
    global_calc_var.compatible_mode = 3;
    EXPECT_EQ(read("HH24:MI", "", 26), "1900-01-01 00:00:00.000000000");
    global_calc_var.compatible_mode = 0;

    // One zoned format serves every row below.
    const dfm *z = fmt("YYYY-MM-DD TZH:TZM");
    struct Case {
        // The text that is read with the zoned format.
        const char *text;
        // The type code for the read. Rows use 23 and 16.
        uint16_t type;
        // The zone passed as the last argument of the reader.
        int16_t dflt;
        // The zone the row expects on the result, in minutes.
        int32_t zone;
    } cases[] = {{"2024-01-01 +05:30", 23, 0, 330},
                 {"2024-01-01 -05:30", 23, 0, -330},
                 {"2024-01-01 +05:30", 16, 60, 60},
                 {"2024-01-01", 23, 120, 120}};
    // With type 23 the zone comes from the text, so +05:30 gives 330. Without zone text the last
    // argument is used, so 120 gives 120. With type 16 the last argument (60) is used even though
    // the text has +05:30.
    for (const Case &c : cases) {
        wvtime v{};
        ASSERT_EQ(char_to_datetime_tz_simple_with_alen(
                      c.text, static_cast<uint32_t>(strlen(c.text)), z, c.type, &v, c.dflt),
                  0)
            << c.text;
        EXPECT_EQ(v.zone, c.zone) << c.text;
    }
    wvtime v{};
    // A zone text of +15:00 is refused with -6112, while +05:30 above is accepted.
    EXPECT_EQ(char_to_datetime_tz_simple_with_alen("2024-01-01 +15:00", 17, z, 23, &v, 0), -6112);
}

// A text that spells a numeric format exactly is read in one pass; every
// other text goes to the element readers. A leading FM reads nothing but
// keeps the one-pass reading away, so the two must agree on each text, and
// the spelled ones also give their own fields.
TEST_F(DfmIn, OnePassReadingAgreesWithTheElementReaders)
{
    // The leading FM compiles into its own first node. The FM copy of each format below depends on
    // this.
    ASSERT_EQ(fmt("FMYYYY")->first->code, DFM_FM);
    struct Case {
        const char *format, *text, *want; // want: nullptr when only compared
    } cases[] = {
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.123456",
         "2024-03-05 10:11:12.123456000"},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.1234567",
         "2024-03-05 10:11:12.123456000"},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF3", "2024-03-05T10:11:12.9", "2024-03-05 10:11:12.900000000"},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF9", "2024-02-29T23:59:59.123456789",
         "2024-02-29 23:59:59.123456789"},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.1234567890", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05t10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "0099-03-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "0000-03-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-13-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2023-02-29T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-00T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T24:00:00.0", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T23:60:00.0", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T23:59:60.0", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-3-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "20240-03-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024--03-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024/03/05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05 T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T 10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.5 ", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", " 2024-03-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "+2024-03-05T10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T-10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T+10:11:12.5", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.5x", nullptr},
        {"YYYY-MM-DD\"T\"HH24:MI:SS.FF6", "2024-03-05T10:11:12.-5", nullptr},
        {"DD\"T\"MM\"T\"YYYY", "31T12T1999", "1999-12-31 00:00:00.000000000"},
        {"DD\"T\"MM\"T\"YYYY", "31T11T1999", nullptr},
        {"DD\"T\"MM\"T\"YYYY", "31T12T-1999", nullptr},
        {"YYYYMMDDHH24MISS", "20240305101112", "2024-03-05 10:11:12.000000000"},
        {"YYYYMMDDHH24MISS", "2024030510111", nullptr},
        {"YYYYMMDDHH24MISS", "202403051011123", nullptr},
        {"YYYY.MM.DD HH24", "2024.03.05 10", nullptr},
        {"YYYY-MM-DD\" at \"HH24", "2024-03-05 at 10", nullptr},
        {"DD/MM/YYYY-HH24", "05/03/2024-10", "2024-03-05 10:00:00.000000000"},
        {"DD/MM/YYYY-HH24", "05/03/2024--10", nullptr},
    };
    // Each text is read twice: once with the format and once with the same format behind an FM
    // prefix. The two strings must match exactly, including the error code when the read fails.
    for (const Case &c : cases) {
        const std::string one = read(c.format, c.text);
        EXPECT_EQ(one, read((std::string("FM") + c.format).c_str(), c.text))
            << c.format << " " << c.text;
        // Rows with a want also fix the value. For the others, only the agreement between the two
        // readings is checked.
        if (c.want != nullptr) {
            EXPECT_EQ(one, c.want) << c.format << " " << c.text;
        }
    }
}

// The zoned read returns the result of the zone shift. When the shift fails, that failure is the
// return code and v is not written.
TEST_F(DfmIn, LocalZoneShiftFailureIsTheResult)
{
    const dfm *f = fmt("YYYY-MM-DD HH24:MI TZH:TZM");
    wvtime v{};
    // 10:00 read with +01:00 comes back as 11:00 and shows zone 60.
    ASSERT_EQ(wvtime_ltz_from_char_with_fmt("2024-01-01 10:00 +01:00", 23, f, &v, 6, 120), 0);
    EXPECT_EQ(show(v), "2024-01-01 11:00:00.000000000 60");
    // Moving the last instant forward leaves the range: the shift's error.
    memset(&v, 0x5A, sizeof v);
    EXPECT_LT(wvtime_ltz_from_char_with_fmt("9999-12-31 23:30 -12:00", 23, f, &v, 6, 840), 0);
    EXPECT_EQ(v.year, 0x5A5A);
}

// The NUL-terminated reader with type 14. Note that 1582-10-10 is kept as written here, while
// read() with type 26 in ElementsAndChecks gives 1582-10-15 for the same text.
TEST_F(DfmIn, NulTerminatedVariant)
{
    wvtime v{};
    const dfm *f = fmt("YYYY-MM-DD");
    ASSERT_EQ(char_to_date_simple("1582-10-10", f, 14, &v), 0);
    EXPECT_EQ(show(v), "1582-10-10 00:00:00.000000000");
    // A letter right after the day gives -6134 here, while the DD MONTH YYYY text below with " x"
    // at the end gives -6118.
    EXPECT_EQ(char_to_date_simple("2023-01-15x", f, 14, &v), -6134);
    const dfm *g = fmt("DD MONTH YYYY");
    // A leading " - " and trailing spaces around the text are accepted.
    ASSERT_EQ(char_to_date_simple(" - 05 march 2024  ", g, 14, &v), 0);
    EXPECT_EQ(show(v), "2024-03-05 00:00:00.000000000");
    EXPECT_EQ(char_to_date_simple("05 march 2024 x", g, 14, &v), -6118);
    const dfm *s = fmt("SYYYY MM DD");
    // A leading space before the signed year is accepted, and the minus sign makes the year -44.
    ASSERT_EQ(char_to_date_simple(" -0044 03 01", s, 14, &v), 0);
    EXPECT_EQ(show(v), "-44-03-01 00:00:00.000000000");
}

// These entry points compile the format text and read the value in one call, with both lengths
// passed explicitly.
TEST_F(DfmIn, CompilingEntryPoints)
{
    wvtime v{};
    EXPECT_EQ(
        char_to_date_with_alen(nullptr, 1, 0, "05-MAR-2024", 11, "DD-MON-YYYY", 11, 14, '.', &v, 0),
        0);
    EXPECT_EQ(show(v), "2024-03-05 00:00:00.000000000");
    // The format "Q" makes the call fail with -6127, the same code the default-format start-up in
    // dfm_lang_test returns for "Q".
    EXPECT_EQ(char_to_date_with_alen(nullptr, 1, 0, "05-MAR-2024", 11, "Q", 1, 14, '.', &v, 0),
              -6127);
    EXPECT_EQ(char_to_date(nullptr, "2024-03-05 10", 13, "YYYY-MM-DD HH24", 16, &v, 0), 0);
    EXPECT_EQ(show(v), "2024-03-05 10:00:00.000000000");
    // Type 23 with the zoned format reads -03:00 as -180 minutes.
    EXPECT_EQ(char_to_datetime_tz_with_alen(nullptr, 1, 0, "2024-03-05 -03:00", 17,
                                            "YYYY-MM-DD TZH:TZM", 18, 23, '.', &v, 0),
              0);
    EXPECT_EQ(v.zone, -180);
}

// TO_DATE(TO_CHAR(x, f), f) == x for random standard-mode formats that fix
// the whole value and random valid values over -4712..9999 (year 0 aside).
TEST_F(DfmIn, RoundTripWithTheWriter)
{
    // A fixed seed makes the 3000 formats and values the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(18);
    // Returns rng() % n, a number in 0..n-1.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char *years[] = {"YYYY", "SYYYY"};
    const char *months[] = {"MM", "MON", "MONTH"};
    const char *days[] = {"DD", "DDD"};
    const char *seps[] = {"-", "/", " ", ":", "."};
    int checked = 0;
    // Each pass builds a random format and value, writes the value with dfm_char_get, reads it
    // back, and requires the shown values to be equal.
    for (int i = 0; i < 3000; ++i) {
        const bool syear = pick(2) == 1;
        // DDD is picked with chance 1/3, FM with 1/4, language 0 with 1/3 (otherwise 1), and sel
        // is 0, 1 or 2.
        const bool ddd = pick(3) == 0;
        const bool h12 = pick(2) == 1;
        const bool zoned = pick(2) == 1;
        const bool fm = pick(4) == 0;
        const int lang = pick(3) == 0 ? 0 : 1;
        const int sel = pick(3);
        std::string f = fm ? "FM" : "";
        const std::string year = syear ? years[1] : years[0];
        // The day-first layout with the year last is used only when DDD was not picked, and then
        // with chance 1/3.
        if (!ddd && pick(3) == 0) {
            // The year last: a separator before a signed year is no sign.
            f += days[0];
            f += seps[pick(5)];
            f += months[pick(3)];
            f += seps[pick(5)];
            f += year;
        } else {
            f += year;
            f += seps[pick(5)];
            if (!ddd) {
                f += months[pick(3)];
                f += seps[pick(5)];
                f += days[0];
            } else {
                f += days[1];
            }
        }
        f += " ";
        f += h12 ? "HH12" : "HH24";
        f += ":MI:SS.FF9";
        if (h12)
            f += " AM";
        // BC is added only with the unsigned YYYY, because SYYYY already writes the sign of the
        // year.
        if (!syear)
            f += " BC";
        if (zoned)
            f += " TZH:TZM";
        // Formats longer than DFM_MAX_TEXT are skipped instead of compiled, and they do not count
        // toward checked.
        if (f.size() > DFM_MAX_TEXT)
            continue;
        // The year falls in -4712..9999. Year 0 is replaced by 1, so year 1 is drawn twice as
        // often.
        int32_t y = pick(14712) - 4712;
        if (y == 0)
            y = 1;
        const int32_t m = pick(12) + 1;
        // The day is drawn within the month's real length, e.g. 1..29 for February 2024.
        const int32_t d = pick(wvtime_month_end_day(y, m)) + 1;
        // Dates from 1582-10-05 to 1582-10-14 are skipped. ElementsAndChecks shows 1582-10-10
        // reads back as 10-15, so these dates would not round-trip.
        if (y == 1582 && m == 10 && d >= 5 && d <= 14)
            continue;
        wvtime v{};
        // Zoned values get a zone from -779 to 840 minutes. Unzoned values get 1000, which show()
        // leaves out.
        const int16_t zone = zoned ? static_cast<int16_t>(pick(1620) - 779) : int16_t{1000};
        // The nanoseconds use all nine digits, matching the FF9 element in every format.
        ASSERT_EQ(wvtime_encode(&v, y, m, d, pick(24), pick(60), pick(60),
                                static_cast<int32_t>(rng() % 1000000000u), zone),
                  0);
        dfm *c = nullptr;
        // The format is compiled with the drawn language and selector, and with precision 9, the
        // same as FF9.
        ASSERT_EQ(parse_date_fmt_lang_with_len_low(nullptr, f.c_str(),
                                                   static_cast<uint32_t>(f.size()), heap_, lang,
                                                   sel, 9, '.', 1, &c),
                  0)
            << f;
        char text[256];
        ASSERT_EQ(dfm_char_get(&v, c, text), 0) << f;
        wvtime back{};
        // Zoned formats are read back with the zone reader and type 27, the others with the date
        // reader and type 26.
        const int32_t rc = zoned ? char_to_datetime_tz_simple_with_alen(
                                       text, static_cast<uint32_t>(strlen(text)), c, 27, &back, 0)
                                 : char_to_date_simple_with_alen(
                                       text, static_cast<uint32_t>(strlen(text)), c, 26, &back, 0);
        ASSERT_EQ(rc, 0) << f << " [" << text << "]";
        // The comparison goes through show(), so the zone is compared too whenever it is not 1000.
        ASSERT_EQ(show(back), show(v)) << f << " [" << text << "]";
        ++checked;
    }
    // At least 2000 of the 3000 passes must survive both kinds of skip, so the check cannot pass
    // by skipping nearly everything.
    EXPECT_GT(checked, 2000);
}

} // namespace
} // namespace dfm_in_test
