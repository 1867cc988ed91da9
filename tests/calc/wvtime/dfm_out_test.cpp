// Format model output: element rules, fill mode, eras, zones, the October
// 1582 gap, the fraction separator of mode 3, damaged values and the longest
// output.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"
#include "wv_test.h"

namespace dfm_out_test
{
namespace
{

// Builds a value through the encoder that does no range check, so tests can hold damaged fields
// such as month 13 or hour 24. The zone is given in minutes, so 330 writes +05:30 and -779 writes
// -12:59. With the default zone of 1000, TZH and TZM fail with -6127.
wvtime make(int32_t y, int32_t m, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
            int32_t ns = 0, int32_t zone = 1000)
{
    // The value starts zeroed, so any bytes the encoder leaves alone are equal between two values.
    // The memcmp in AgreesWithPostgresql depends on this.
    wvtime v{};
    wvtime_encode_without_check(&v, y, m, d, h, mi, s, ns, static_cast<int16_t>(zone));
    return v;
}

// Each test runs with compatible_mode 0, hh_is_hh24 0, freshly prepared date strings and its own
// heap. Any setting a test changes is undone in TearDown.
class DfmOut : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The whole global is saved because tests such as FractionPrecisionAndModeThree change
        // compatible_mode, and later tests must not see that change.
        saved_ = global_calc_var;
        global_calc_var.compatible_mode = 0;
        global_calc_var.hh_is_hh24 = 0;
        wvtime_init_date_str();
        // Compiled formats are taken from this 8192-byte heap, so a dfm pointer is only good until
        // TearDown frees it.
        heap_ =
            mem_heap_create_low(nullptr, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
    }
    void TearDown() override
    {
        mem_heap_free(nullptr, heap_);
        // The global is restored only after the heap is freed. This leaves the next test in the
        // state it had before this one ran.
        global_calc_var = saved_;
    }
    // Writes with a plain-mode compile, into an area of exactly the longest
    // output plus the terminator.
    std::string write(const wvtime &v, const char *fmt, int32_t *rc_out = nullptr,
                      int32_t language = 1, int32_t sel = 0, bool adjust = true, uint16_t prec = 9)
    {
        dfm *f = nullptr;
        // The compile step uses the same language, sel and precision as the sizing call below,
        // with '.' as the separator and mode 0. This keeps the reserved length in line with what
        // the compiled format can write.
        int32_t rc =
            parse_date_fmt_lang_with_len_low(nullptr, fmt, static_cast<uint32_t>(strlen(fmt)),
                                             heap_, language, sel, prec, '.', 0, &f);
        EXPECT_EQ(rc, 0) << fmt;
        // A failed compile returns a marker string instead of writing anything, so the caller's
        // string comparison also fails and shows the format.
        if (rc != 0)
            return "<compile>";
        int32_t len = -1;
        // The buffer is sized from dfm_char_get_len for the same arguments, plus one byte for the
        // terminator. An element that wrote more than its reserved length would run past the end
        // of the buffer.
        EXPECT_EQ(dfm_char_get_len(nullptr, language, sel, prec, '.', fmt, &len), 0);
        std::vector<char> out(static_cast<size_t>(len) + 1 + (len > 60000 ? 0 : 0));
        // With adjust, dates inside the October 1582 gap are moved forward. For example,
        // 1582-10-10 is written as 1582-10-15. The variant without adjust writes the fields as
        // stored.
        rc = adjust ? dfm_char_get(&v, f, out.data())
                    : dfm_char_get_without_adjust(&v, f, out.data());
        // When the caller asks for the code, a failure is expected and the text becomes "<code>",
        // for example "<-6132>". Otherwise any non-zero code is a test failure.
        if (rc_out != nullptr)
            *rc_out = rc;
        else
            EXPECT_EQ(rc, 0) << fmt;
        if (rc != 0)
            return "<" + std::to_string(rc) + ">";
        // The output must also fit the computed length, not just the buffer that was allocated
        // from it.
        EXPECT_LE(strlen(out.data()), static_cast<size_t>(len)) << fmt;
        return out.data();
    }
    calc_var saved_{};
    mem_heap *heap_ = nullptr;
};

TEST_F(DfmOut, Elements)
{
    // Worked values for t: SSSSS is 14*3600+7*60+9 = 50829, and DDD is 31+29+5 = 65 because 2024
    // is a leap year. For -44, CC writes 01. A positive SYYYY or SCC takes a leading space where a
    // negative one takes '-'.
    const wvtime t = make(2024, 3, 5, 14, 7, 9, 123456789);
    const wvtime neg = make(-44, 3, 15);
    struct Case {
        const wvtime v;
        const char *fmt, *want;
    } cases[] = {
        {t, "YYYY-MM-DD HH24:MI:SS.FF3", "2024-03-05 14:07:09.123"},
        {t, "FMYYYY-MM-DD HH:MI:SS PM", "2024-3-5 2:7:9 PM"},
        {t, "YYYY-FMMM-DD", "2024-3-5"},
        {make(2024, 1, 1, 0, 0, 0, 5000), "FF6", "000005"},
        {make(2024, 1, 1), "FF9", "000000000"},
        {make(2024, 1, 1, 0, 0, 0, 999999999), "FF1", "9"},
        {neg, "YYYY", "0044"},
        {neg, "SYYYY", "-0044"},
        {neg, "FMSYYYY", "-44"},
        {neg, "Y,YYY", "0,044"},
        {neg, "BC", "BC"},
        {neg, "A.D.", "BC"},
        {neg, "SCC", "-01"},
        {neg, "CC", "01"},
        {neg, "SYEAR", "-FORTY-FOUR"},
        {neg, "YEAR", "FORTY-FOUR"},
        {neg, "RR YY YYY Y RRRR", "44 44 044 4 0044"},
        {t, "SYYYY", " 2024"},
        {t, "SCC CC", " 21 21"},
        {make(9950, 1, 1), "CC", "100"},
        {make(9950, 1, 1), "SCC", " 100"},
        {make(950, 1, 1), "SCC", " 10"},
        {t, "AD", "AD"},
        {t, "Y,YYY", "2,024"},
        {t, "YEAR", "TWENTY TWENTY-FOUR"},
        {t, "MONTH MON Month", "MARCH MAR MARCH"},
        {t, "FMMONTH-MON", "MARCH-MAR"},
        {t, "DAY DY D D2", "TUESDAY TUE 3 2"},
        {t, "DDD WW W Q", "065 10 1 1"},
        {t, "SSSSS", "50829"},
        {t, "J", "2460375"},
        {t, "IW IYYY IYY IY I", "10 2024 024 24 4"},
        {make(2021, 1, 1), "IW IYYY", "53 2020"},
        {t, "DS", "2024-03-05"},
        {t, "FMDS", "2024-3-5"},
        {t, "\"at\" HH24 \"o'clock\"", "at 14 o'clock"},
        {t, "*", "*"},
        {t, "JSP", "TWO MILLION FOUR HUNDRED SIXTY THOUSAND THREE HUNDRED SEVENTY-FIVE"},
        {t, "Jsp", "Two Million Four Hundred Sixty Thousand Three Hundred Seventy-Five"},
        {make(2024, 1, 1, 0), "HH HH24 HHK HHL AM", "12 00 0 12 AM"},
        {make(2024, 1, 1, 12), "AM P.M.", "PM PM"},
        {make(2024, 1, 1, 11), "pm", "AM"},
        {make(2024, 1, 1, 0, 0, 0, 0, -30), "TZH:TZM", "-00:30"},
        {make(2024, 1, 1, 0, 0, 0, 0, 330), "TZH:TZM", "+05:30"},
        {make(2024, 1, 1, 0, 0, 0, 0, -779), "TZH:TZM FMTZH:TZM", "-12:59 -12:59"},
        {make(2024, 1, 1, 0, 0, 0, 0, 840), "FMTZH:TZM", "+14:0"},
        {t, "W1 W2 W3 W4 Y2 Y3 MM2 DD3 DD4", "09 10 09 10 2024 2024 3 5 5th"},
    };
    for (const Case &c : cases) {
        // Only formats holding W1, HHK or D2 are compiled in DFM_MODE_MYSQL. These are the last
        // case and the two cases built around HHK and D2, and they are written into a fixed
        // 200-byte buffer instead of through write.
        const bool mysql = strstr(c.fmt, "W1") != nullptr || strstr(c.fmt, "HHK") != nullptr ||
                           strstr(c.fmt, "D2") != nullptr;
        if (mysql) {
            dfm *f = nullptr;
            ASSERT_EQ(parse_date_fmt_with_len_low(nullptr, c.fmt,
                                                  static_cast<uint32_t>(strlen(c.fmt)), heap_, 9,
                                                  '.', DFM_MODE_MYSQL, &f),
                      0);
            char out[200];
            ASSERT_EQ(dfm_char_get(&c.v, f, out), 0);
            EXPECT_STREQ(out, c.want) << c.fmt;
            continue;
        }
        EXPECT_EQ(write(c.v, c.fmt), c.want) << c.fmt;
    }
}

// DDTH keeps the two-digit zero padding and DD4 drops it. Both use "th" for 11 to 13, and use st,
// nd and rd only after a final 1, 2 or 3 outside that range.
TEST_F(DfmOut, Ordinals)
{
    struct Case {
        int32_t day;
        const char *ddth, *dd4;
    } cases[] = {{1, "01st", "1st"},   {2, "02nd", "2nd"},   {3, "03rd", "3rd"},
                 {4, "04th", "4th"},   {11, "11th", "11th"}, {12, "12th", "12th"},
                 {13, "13th", "13th"}, {21, "21st", "21st"}, {22, "22nd", "22nd"},
                 {23, "23rd", "23rd"}, {31, "31st", "31st"}};
    for (const Case &c : cases) {
        const wvtime v = make(2024, 1, c.day);
        EXPECT_EQ(write(v, "DDTH"), c.ddth);
        dfm *f = nullptr;
        // DD4 exists only in MySQL mode, so it is compiled directly here rather than through
        // write.
        ASSERT_EQ(parse_date_fmt_with_len_low(nullptr, "DD4", 3, heap_, 9, '.', DFM_MODE_MYSQL, &f),
                  0);
        char out[16];
        ASSERT_EQ(dfm_char_get(&v, f, out), 0);
        EXPECT_STREQ(out, c.dd4);
    }
}

TEST_F(DfmOut, NativeNames)
{
    // The expected outputs are raw multibyte strings, compared byte for byte. Each language and
    // sel pair passed to write selects which set of names and suffixes is used.
    const wvtime t = make(2024, 3, 5, 14);
    // DL: native suffixes, the day name by the English flag.
    EXPECT_EQ(write(t, "DL", nullptr, 1, 0), "2024\xc4\xea"
                                             "3\xd4\xc2"
                                             "5\xc8\xd5 TUESDAY");
    EXPECT_EQ(write(t, "DL", nullptr, 0, 1), "2024\xe5\xb9\xb4"
                                             "3\xe6\x9c\x88"
                                             "5\xe6\x97\xa5 \xe6\x98\x9f\xe6\x9c\x9f\xe4\xba\x8c");
    EXPECT_EQ(write(t, "MON AM", nullptr, 0, 0), "3\xd4\xc2 \xcf\xc2\xce\xe7");
    EXPECT_EQ(write(t, "MONTH DY", nullptr, 2, 2), "3\xbf\xf9 \xc8\xad\xbf\xe4\xc0\xcf");
    EXPECT_EQ(write(make(-5, 1, 1), "AD", nullptr, 0, 1000), "\xa4\xbd\xa4\xb8\xab"
                                                             "e");
}

TEST_F(DfmOut, Failures)
{
    int32_t rc = 0;
    // Year 0 cannot be written under a year and era format, so it fails with -6132.
    EXPECT_EQ(write(make(0, 1, 1), "YYYY BC", &rc), "<-6132>");
    EXPECT_EQ(rc, -6132);
    // TZH and TZM both fail with -6127 on a value built with the default zone.
    EXPECT_EQ(write(make(2024, 1, 1), "TZH", &rc), "<-6127>");
    EXPECT_EQ(write(make(2024, 1, 1), "TZM", &rc), "<-6127>");

    // Damaged values fail with their field's code before anything is written.
    dfm *f = nullptr;
    // The single format touches month and day names, the year in words, DL and J, so each damaged
    // field is reached by at least one element.
    ASSERT_EQ(parse_date_fmt_with_len_low(nullptr, "MONTH DAY YEAR DL J", 19, heap_, 9, '.', 0, &f),
              0);
    struct Bad {
        wvtime v;
        int32_t rc;
    } bad[] = {{make(2024, 13, 1), -6133},
               {make(2024, 0, 1), -6133},
               {make(2024, 2, 30), -6134},
               {make(10000, 1, 1), -6132},
               {make(-4713, 1, 1), -6132},
               {make(2024, 1, 1, 24), -6135},
               {make(2024, 1, 1, 0, 60), -6136},
               {make(2024, 1, 1, 0, 0, 60), -6137},
               {make(2024, 1, 1, 0, 0, 0, 1000000000), -6138},
               {make(2024, 1, 1, 0, 0, 0, 0, 841), -6112},
               {make(2024, 1, 1, 0, 0, 0, 0, -780), -6112}};
    for (const Bad &b : bad) {
        char out[64];
        // The buffer is filled with 'x' first, so an unchanged first byte proves the check failed
        // before any output was written.
        memset(out, 'x', sizeof out);
        EXPECT_EQ(dfm_char_get(&b.v, f, out), b.rc);
        EXPECT_EQ(out[0], 'x');
    }
}

TEST_F(DfmOut, FractionPrecisionAndModeThree)
{
    const wvtime zero = make(2024, 3, 5, 14, 7, 9, 0);
    const wvtime ms = make(2024, 3, 5, 14, 7, 9, 1000000);
    // In mode 3 a zero fraction is dropped together with its '.', while a non-zero one keeps its
    // three digits. Mode 0 always writes ".000".
    global_calc_var.compatible_mode = 3;
    EXPECT_EQ(write(zero, "HH24:MI:SS.FF3"), "14:07:09");
    EXPECT_EQ(write(ms, "HH24:MI:SS.FF3"), "14:07:09.001");
    global_calc_var.compatible_mode = 0;
    EXPECT_EQ(write(zero, "HH24:MI:SS.FF3"), "14:07:09.000");
    // FF without digits and no precision set writes all nine digits.
    dfm *f = nullptr;
    // With DFM_PREC_UNSET, a bare FF compiles to DFM_FF_UNSET. The precision can then be changed
    // on the compiled format with dfm_set_msec.
    ASSERT_EQ(parse_date_fmt_low(nullptr, "SS.FF", heap_, DFM_PREC_UNSET, '.', &f), 0);
    ASSERT_EQ(f->last->code, DFM_FF_UNSET);
    char out[32];
    ASSERT_EQ(dfm_char_get(&ms, f, out), 0);
    EXPECT_STREQ(out, "09.001000000");
    // Precision 2 cuts 1000000 ns to its first two digits, "00".
    dfm_set_msec(f, 2);
    ASSERT_EQ(dfm_char_get(&ms, f, out), 0);
    EXPECT_STREQ(out, "09.00");
    // Precisions outside the range this test accepts (-1, 10 and 4096) fall back to all nine
    // digits.
    for (int16_t p : {int16_t{-1}, int16_t{10}, int16_t{4096}}) {
        dfm_set_msec(f, p);
        ASSERT_EQ(dfm_char_get(&ms, f, out), 0);
        EXPECT_STREQ(out, "09.001000000") << p;
    }
    // Precision 0 writes the separator with no digits after it.
    dfm_set_msec(f, 0);
    ASSERT_EQ(dfm_char_get(&ms, f, out), 0);
    EXPECT_STREQ(out, "09.");
}

TEST_F(DfmOut, CalendarGap)
{
    const wvtime gap = make(1582, 10, 10);
    EXPECT_EQ(write(gap, "YYYY-MM-DD"), "1582-10-15");
    EXPECT_EQ(write(gap, "YYYY-MM-DD", nullptr, 1, 0, false), "1582-10-10");
    // Computed elements count a gap date as the 15th either way.
    EXPECT_EQ(write(gap, "DAY DDD", nullptr, 1, 0, false), write(make(1582, 10, 15), "DAY DDD"));
}

TEST_F(DfmOut, LongestOutput)
{
    struct Case {
        const char *fmt;
        int32_t len;
    } cases[] = {{"YYYY-MM-DD", 10}, {"DAY", 10},     {"YEAR", 35}, {"JSP", 78},
                 {"FF", 9},          {"\"ab\"DD", 4}, {"DL", 25}};
    for (const Case &c : cases) {
        int32_t len = -1;
        EXPECT_EQ(dfm_char_get_len(nullptr, 1, 0, 9, '.', c.fmt, &len), 0) << c.fmt;
        EXPECT_EQ(len, c.len) << c.fmt;
    }
    int32_t len = -1;
    // With the precision unset, FF reserves 65535 characters.
    EXPECT_EQ(dfm_char_get_len(nullptr, 1, 0, DFM_PREC_UNSET, '.', "FF", &len), 0);
    EXPECT_EQ(len, 65535);
    // DL reserves 28 characters under sel 1 against 25 under sel 0.
    EXPECT_EQ(dfm_char_get_len(nullptr, 1, 1, 9, '.', "DL", &len), 0);
    EXPECT_EQ(len, 28);
    // An unknown element fails the sizing call with -6127.
    EXPECT_EQ(dfm_char_get_len(nullptr, 1, 0, 9, '.', "E", &len), -6127);
    // A MySQL-mode format is sized by its nodes: every pseudo-element counts.
    dfm *f = nullptr;
    const char *mysql = "W1W2W3W4D2MM2DD3HHKHHLDD4Y2Y3";
    ASSERT_EQ(parse_date_fmt_with_len_low(nullptr, mysql, static_cast<uint32_t>(strlen(mysql)),
                                          heap_, 9, '.', DFM_MODE_MYSQL, &f),
              0);
    len = 0;
    // The length is summed node by node, with each call adding its element's maximum into len. The
    // expected total is 8+1+8+12 = 29.
    for (const dfm_node *n = f->first; n != nullptr; n = n->next)
        dfm_get_len_by_dfm_elem(1, 0, 9, n, &len);
    EXPECT_EQ(len, 2 * 4 + 1 + 2 * 4 + 4 * 3);
    // The value has two-digit fields everywhere and is written into exactly len+1 bytes.
    const wvtime v = make(2024, 12, 28, 23, 59, 59);
    std::vector<char> out(static_cast<size_t>(len) + 1);
    ASSERT_EQ(dfm_char_get(&v, f, out.data()), 0);
    EXPECT_LE(strlen(out.data()), static_cast<size_t>(len));
}

TEST_F(DfmOut, ToCharEntryPoints)
{
    const wvtime t = make(2024, 3, 5, 14, 7, 9, 123456789);
    char out[128];
    // A bare FF with precision 4 writes four digits, "1234".
    EXPECT_EQ(date_to_char(nullptr, 1, 0, &t, "YYYY-MM-DD HH24:MI:SS.FF", 4, out), 0);
    EXPECT_STREQ(out, "2024-03-05 14:07:09.1234");
    // With ',' as the separator, X writes that ',' again after the literal comma. This gives
    // "09,,12".
    EXPECT_EQ(date_to_char_with_nls(nullptr, 1, 0, &t, "SS,XFF2", 9, ',', 0, out), 0);
    EXPECT_STREQ(out, "09,,12");
    // A null format writes an empty string and still returns 0.
    EXPECT_EQ(date_to_char(nullptr, 1, 0, &t, nullptr, 9, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(date_to_char(nullptr, 1, 0, &t, "TZH", 9, out), -6127);
    EXPECT_EQ(date_to_char(nullptr, 1, 0, &t, "E", 9, out), -6127);
}

// PostgreSQL's to_char of random timestamps from 1583 on (committed table of
// tools/fixtures/pg_to_char.sh). Known differences stay out of the table:
// PostgreSQL's proleptic J, its signed CC and BC years; it lacks SYYYY, SCC,
// RR, RRRR, DS, DL, FF7-FF9 and JSP. Names are compared under its FM (the
// library never pads names), its "th" in lower case, its meridian as AM/PM
// (the library writes no dotted or lower-case form) and SSSSS under FM (the
// library pads it to five digits).
TEST_F(DfmOut, AgreesWithPostgresql)
{
    // Each row has the value, the format, PostgreSQL's output and an optional fourth field with
    // the value PostgreSQL reads back from that output. These are separated by tabs.
    const std::string path =
        std::string(wvtest::source_dir()) + "/tests/calc/wvtime/fixtures/pg_to_char.tsv";
    FILE *p = fopen(path.c_str(), "r");
    ASSERT_NE(p, nullptr) << path;
    char line[512];
    int rows = 0;
    while (fgets(line, sizeof line, p) != nullptr) {
        // Lines starting with '#' are comments and do not count toward the 400 rows.
        if (line[0] == '#')
            continue;
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        const size_t a = l.find('\t'), b = l.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << l;
        const size_t c = l.find('\t', b + 1);
        ASSERT_NE(c, std::string::npos) << l;
        const std::string value = l.substr(0, a), fmt = l.substr(a + 1, b - a - 1),
                          want = l.substr(b + 1, c - b - 1), pg_read = l.substr(c + 1);
        int y, m, d, h, mi, s, us;
        // The value must have all seven fields, including the fraction. The fraction is in
        // microseconds, so it is multiplied by 1000 into nanoseconds.
        ASSERT_EQ(sscanf(value.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &m, &d, &h, &mi, &s, &us), 7);
        const wvtime v = make(y, m, d, h, mi, s, us * 1000);
        EXPECT_EQ(write(v, fmt.c_str()), want) << value << " " << fmt;
        if (!pg_read.empty()) {
            // PostgreSQL's text reads to the value its to_timestamp gives.
            int py, pm, pd, ph, pmi, ps, pus;
            ASSERT_EQ(sscanf(pg_read.c_str(), "%d-%d-%d %d:%d:%d.%d", &py, &pm, &pd, &ph, &pmi, &ps,
                             &pus),
                      7);
            const wvtime pg = make(py, pm, pd, ph, pmi, ps, pus * 1000);
            dfm *f = nullptr;
            // The read-back compiles the format with precision 6 and compares the result byte for
            // byte with PostgreSQL's value.
            ASSERT_EQ(parse_date_fmt_low(nullptr, fmt.c_str(), heap_, 6, '.', &f), 0);
            wvtime back{};
            ASSERT_EQ(char_to_date_simple_with_alen(want.data(), static_cast<uint32_t>(want.size()),
                                                    f, 26, &back, 0),
                      0);
            EXPECT_EQ(memcmp(&back, &pg, sizeof pg), 0) << want;
        }
        ++rows;
    }
    fclose(p);
    // The row count guards against a truncated or partly skipped table.
    EXPECT_EQ(rows, 400);
}

} // namespace
} // namespace dfm_out_test
