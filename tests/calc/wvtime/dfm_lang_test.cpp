// Date language tables against Python's codecs, the name and field readers,
// day-of-year and seconds-of-day reconciliation, default formats and MySQL
// pattern conversion.
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wv/calc_var.h"
#include "wv/mem_heap.h"
#include "wv/wvtime_fmt.h"
#include "wv_test.h"

namespace dfm_lang_test
{
namespace
{

// Lowercase hex, two characters per byte, high nibble first. For example, the bytes 0x0a 0xff give
// "0aff".
std::string hex(const char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The byte is cast to unsigned char before the shift, so bytes of 0x80 and above do not
        // give a negative index.
        s += d[static_cast<unsigned char>(p[i]) >> 4];
        s += d[static_cast<unsigned char>(p[i]) & 15];
    }
    return s;
}

// An exact-size copy, so that the address sanitizer sees a read past it.
struct Exact {
    // Only s.size() bytes are copied and n holds that count; the extra byte past them is left
    // unwritten.
    explicit Exact(const std::string &s)
        : n(static_cast<int32_t>(s.size())), p(new char[s.size() + 1])
    {
        memcpy(p.get(), s.data(), s.size());
    }
    // The number of bytes copied, passed to the readers as the text length.
    int32_t n;
    // Owns the copy, which is freed when the Exact goes out of scope.
    std::unique_ptr<char[]> p;
};

// Fixture that only saves and restores global_calc_var and sets up the date strings. Tests that
// compile formats create and free their own heap.
class DfmLang : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_ = global_calc_var;
        wvtime_init_date_str();
    }
    void TearDown() override { global_calc_var = saved_; }
    calc_var saved_{};
};

// Runs the oracle script and compares each line "codec field index hex" with the matching slot of
// a native table. The four codecs map to selectors 0, 1, 2 and 1000. Each codec has 26 lines (12
// months, 7 days, and am, pm, bc, ad and the three suffixes), which gives 4 * 26 lines.
TEST_F(DfmLang, NativeTablesMatchPythonCodecs)
{
    const std::string cmd =
        std::string("python3 ") + wvtest::source_dir() + "/tests/calc/wvtime/dfm_names_oracle.py";
    // The script is run through the shell from the source tree, so this test needs python3 on the
    // PATH.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    const std::map<std::string, const dtfmt_chars *> tables = {
        {"gb18030", wvtime_get_global_dtfmt_chars(0)},
        {"utf-8", wvtime_get_global_dtfmt_chars(1)},
        {"euc_kr", wvtime_get_global_dtfmt_chars(2)},
        {"big5", wvtime_get_global_dtfmt_chars(1000)}};
    char codec[16], field[8], want[64];
    int index = 0, lines = 0;
    // The width limits keep each field within its buffer. The loop stops at the first line that
    // does not give four fields.
    while (fscanf(p, "%15s %7s %d %63s", codec, field, &index, want) == 4) {
        ++lines;
        SCOPED_TRACE(std::string(codec) + " " + field + " " + std::to_string(index));
        // map::at throws on a codec name that is not in the map, so an unexpected line fails the
        // test instead of being skipped.
        const dtfmt_chars *t = tables.at(codec);
        const std::string f = field;
        const char *slot = nullptr;
        size_t size = 0;
        int32_t len = -1;
        // The suffix slots have no length field, so len stays -1 for them and the length check
        // below is skipped.
        if (f == "month") {
            slot = t->month[index], size = sizeof t->month[0], len = t->month_len[index];
        } else if (f == "day") {
            slot = t->day[index], size = sizeof t->day[0], len = t->day_len;
        } else if (f == "am") {
            slot = t->am, size = sizeof t->am, len = t->am_pm_len;
        } else if (f == "pm") {
            slot = t->pm, size = sizeof t->pm, len = t->am_pm_len;
        } else if (f == "bc") {
            slot = t->bc, size = sizeof t->bc, len = t->bc_len;
        } else if (f == "ad") {
            slot = t->ad, size = sizeof t->ad, len = t->ad_len;
        } else if (f == "ys") {
            slot = t->year_suffix, size = sizeof t->year_suffix;
        } else if (f == "ms") {
            slot = t->month_suffix, size = sizeof t->month_suffix;
        } else {
            slot = t->day_suffix, size = sizeof t->day_suffix;
        }
        // want is hex text, so it holds two characters per byte.
        const size_t n = strlen(want) / 2;
        // Requires n < size, so every slot keeps at least one zero byte after its text.
        ASSERT_LT(n, size);
        EXPECT_EQ(hex(slot, n), want);
        // The rest of the slot is zero.
        for (size_t i = n; i < size; ++i)
            EXPECT_EQ(slot[i], 0) << i;
        if (len >= 0) {
            EXPECT_EQ(static_cast<size_t>(len), n);
        }
    }
    pclose(p);
    // If the script fails or prints fewer lines, the count is short and this check fails.
    EXPECT_EQ(lines, 4 * 26);
}

// Selectors 0 and 1 pick their own tables and 1000 picks the big5 table. Every other value tried,
// including 2, negatives, 999 and 1001, gives table 2.
TEST_F(DfmLang, SelectorsOutsideTheTablesReadKorean)
{
    EXPECT_EQ(wvtime_get_global_dtfmt_chars(0), &global_dtfmt_chars[0]);
    EXPECT_EQ(wvtime_get_global_dtfmt_chars(1), &global_dtfmt_chars[1]);
    EXPECT_EQ(wvtime_get_global_dtfmt_chars(1000), &global_dtfmt_big5_chars);
    for (int32_t sel : {2, 3, 7, -1, 999, 1001})
        EXPECT_EQ(wvtime_get_global_dtfmt_chars(sel), &global_dtfmt_chars[2]) << sel;
    // Month number 12 reads slot 11, so the month lookups count from 1.
    EXPECT_STREQ(wvtime_dfm_get_month(0, 7, 12), global_dtfmt_chars[2].month[11]);
}

// Overwriting the tables with 0x5A and running the init again must give back the same bytes, so
// the init writes every byte of the native tables, padding included.
TEST_F(DfmLang, InitWritesTheSameBytesAgain)
{
    // A snapshot taken after SetUp has already run the init once.
    std::vector<char> before(sizeof global_dtfmt_chars);
    memcpy(before.data(), global_dtfmt_chars, before.size());
    memset(global_dtfmt_chars, 0x5A, sizeof global_dtfmt_chars);
    memset(&global_dtfmt_en_chars, 0x5A, sizeof global_dtfmt_en_chars);
    wvtime_init_date_str();
    EXPECT_EQ(memcmp(before.data(), global_dtfmt_chars, before.size()), 0);
    EXPECT_STREQ(global_dtfmt_en_chars.month[8], "SEPTEMBER");
    EXPECT_EQ(global_dtfmt_en_chars.day_len[3], 9);
}

// The lookups take an English flag, a selector and a number or letter. In the native tables, mon
// and dy return the same text as month and day. Years 0 and below get the BC text, and year 1 gets
// AD.
TEST_F(DfmLang, Lookups)
{
    EXPECT_STREQ(wvtime_dfm_get_mon(1, 0, 1), "JAN");
    EXPECT_STREQ(wvtime_dfm_get_month(1, 0, 9), "SEPTEMBER");
    EXPECT_STREQ(wvtime_dfm_get_mon(0, 0, 1), wvtime_dfm_get_month(0, 0, 1));
    EXPECT_STREQ(wvtime_dfm_get_mon(0, 0, 1), "1\xd4\xc2");
    EXPECT_STREQ(wvtime_dfm_get_day(1, 0, 4), "WEDNESDAY");
    EXPECT_STREQ(wvtime_dfm_get_dy(1, 0, 7), "SAT");
    EXPECT_STREQ(wvtime_dfm_get_dy(0, 1, 1), wvtime_dfm_get_day(0, 1, 1));
    EXPECT_STREQ(wvtime_dfm_get_am_pm(1, 0, 'A'), "AM");
    EXPECT_STREQ(wvtime_dfm_get_am_pm(1, 0, 'P'), "PM");
    EXPECT_STREQ(wvtime_dfm_get_am_pm(0, 1, 'A'), "\xe4\xb8\x8a\xe5\x8d\x88");
    for (int32_t y : {0, -1, -4712})
        EXPECT_STREQ(wvtime_dfm_get_ad_bc(1, 0, y), "BC") << y;
    EXPECT_STREQ(wvtime_dfm_get_ad_bc(1, 0, 1), "AD");
    EXPECT_STREQ(wvtime_dfm_get_ad_bc(0, 2, 0), global_dtfmt_chars[2].bc);
    EXPECT_EQ(wvtime_dfm_get_day_len(1, 0), 9);
    EXPECT_EQ(wvtime_dfm_get_day_len(0, 1), 9);
    EXPECT_EQ(wvtime_dfm_get_day_len(0, 0), 6);
    EXPECT_EQ(wvtime_dfm_get_am_pm_len(1, 1), 2);
    EXPECT_EQ(wvtime_dfm_get_am_pm_len(0, 1), 6);
    EXPECT_EQ(wvtime_dfm_get_ad_bc_len(0, 1), 9);
    EXPECT_EQ(wvtime_dfm_get_ad_bc_len(1, 1), 2);
}

// Each recogniser returns the name number, or 0 when nothing matches, and reports the bytes used.
// English months match by full name or by the first three letters in any letter case, so "SEPT"
// uses only 3 bytes and "mayday" reads May with 3 bytes. "JU" matches nothing.
TEST_F(DfmLang, NameRecognisers)
{
    enum Kind { kMonth, kDay, kDy };
    struct Case {
        Kind kind;
        int32_t english, sel;
        std::string text;
        int32_t no, used;
    } cases[] = {
        {kMonth, 1, 0, "JUNE", 6, 4},
        {kMonth, 1, 0, "Jun", 6, 3},
        {kMonth, 1, 0, "JU", 0, 0},
        {kMonth, 1, 0, "SEPT", 9, 3},
        {kMonth, 1, 0, "september", 9, 9},
        {kMonth, 1, 0, "mayday", 5, 3},
        {kMonth, 1, 0, "augx", 8, 3},
        {kMonth, 1, 0, "April", 4, 5},
        {kMonth, 1, 0, "Z", 0, 0},
        {kMonth, 1, 0, "", 0, 0},
        {kMonth, 1, 0, "1", 0, 0},
        {kMonth, 0, 0, "10\xd4\xc2", 10, 4},
        {kMonth, 0, 0, "1\xd4\xc2", 1, 3},
        {kMonth, 0, 0, "1", 0, 0},
        {kMonth, 0, 0, "JAN", 0, 0},
        {kMonth, 0, 1, "12\xe6\x9c\x88", 12, 5},
        {kMonth, 0, 2, "3\xbf\xf9", 3, 3},
        {kMonth, 0, 0, "0\xd4\xc2", 0, 0},
        {kMonth, 2, 0, "JAN", 0, 0}, // only English flag 1 reads English names
        {kDay, 1, 0, "wednesday", 4, 9},
        {kDay, 1, 0, "SUNDA", 0, 0},
        {kDay, 1, 0, "Saturday!", 7, 8},
        {kDay, 0, 0, "\xd0\xc7\xc6\xda\xc1\xf9", 7, 6},
        {kDay, 0, 0, "\xd0\xc7\xc6\xda\xc1", 0, 0},
        {kDy, 1, 0, "wed", 4, 3},
        {kDy, 1, 0, "we", 0, 0},
        {kDy, 1, 0, "FRIDAY", 6, 3},
        {kDy, 0, 1, "\xe6\x98\x9f\xe6\x9c\x9f\xe6\x97\xa5", 1, 9},
    };
    // The Exact copy makes a read past t.n visible to the address sanitizer.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Exact t(c.text);
        // used starts at -1, so the test also sees that a failed match writes 0 into it.
        int32_t used = -1;
        int32_t no =
            c.kind == kMonth ? wvtime_dfm_get_month_no(c.english, c.sel, t.p.get(), t.n, &used)
            : c.kind == kDay ? wvtime_dfm_get_day_no(c.english, c.sel, t.p.get(), t.n, &used)
                             : wvtime_dfm_get_dy_no(c.english, c.sel, t.p.get(), t.n, &used);
        EXPECT_EQ(no, c.no);
        EXPECT_EQ(used, c.used);
    }
    // The digit reader takes at most two digits. "099" gives 9 from the first two characters, and
    // a leading non-digit gives 0 digits.
    struct Dig {
        std::string text;
        int32_t value, digits;
    } digs[] = {{"12", 12, 2}, {"1x", 1, 1}, {"7", 7, 1}, {"x1", 0, 0}, {"", 0, 0}, {"099", 9, 2}};
    for (const Dig &d : digs) {
        Exact t(d.text);
        int32_t digits = -1;
        EXPECT_EQ(wvtime_dfm_get_month_no_by_digital(t.p.get(), t.n, &digits), d.value) << d.text;
        EXPECT_EQ(digits, d.digits) << d.text;
    }
}

// On success pos gives the end of what was read; on failure pos stays 0. A run of more than four
// digits gives its first four ("12345" gives 1234), a 74-digit run is still read, and a 75-digit
// run fails with -6132.
TEST_F(DfmLang, YearReaders)
{
    const int32_t now = wvtime_now(0).year;
    const int32_t c = now / 100;
    struct Case {
        bool rrrr;
        std::string text;
        int32_t year_before, fx;
        int32_t rc, year, end;
    } cases[] = {
        // RRRR: two digits by the RR rule against the year held before.
        {true, "05", now, 0, 0, c * 100 + 5, 2},
        {true, "95", 2025, 0, 0, (c - 1) * 100 + 95, 2},
        {true, "30", 1960, 0, 0, (c + 1) * 100 + 30, 2},
        {true, "5", now, 0, 0, c * 100 + 5, 1},
        {true, "0005", now, 0, 0, 5, 4},
        {true, "12345", now, 0, 0, 1234, 4},
        {true, "005", now, 0, 0, c * 100 + 5, 3},
        {true, "123", now, 0, 0, 123, 3},
        {true, "x1", now, 0, -6130, 0, 0},
        {true, "", now, 0, -6130, 0, 0},
        {true, std::string(75, '1'), now, 0, -6132, 0, 0},
        {true, std::string(74, '1'), now, 0, 0, 1111, 4},
        // YYYY: four digits as written, after a BC indicator negated.
        {false, "2024", 0, 0, 0, 2024, 4},
        {false, "0044", -1, 0, 0, -44, 4},
        {false, "20240", 0, 0, 0, 2024, 4},
        {false, "44", 0, 1, -6130, 0, 0},
        {false, "", 0, 0, -6132, 0, 0},
        {false, "-44", 0, 0, -6132, 0, 0},
        {false, std::string(75, '2'), 0, 0, -6132, 0, 0},
        {false, "0000", 0, 0, -6132, 0, 0}, // year 0 fails the mode's completion
    };
    // The trace names the reader and the text, so a failing row can be found.
    for (const Case &k : cases) {
        SCOPED_TRACE((k.rrrr ? "RRRR " : "YYYY ") + k.text);
        Exact t(k.text);
        dfm_date_fields f{};
        // The year held before the call: for RRRR it is the year the two-digit rule compares
        // against, and for YYYY a value of -1 negates the result.
        f.year = k.year_before;
        int32_t pos = 0;
        int32_t rc = k.rrrr ? wvtime_dfm_get_rrrr_no(t.p.get(), t.n, &pos, &f)
                            : wvtime_dfm_get_yyyy_no(t.p.get(), t.n, &pos, &f, k.fx);
        EXPECT_EQ(rc, k.rc);
        if (rc == 0) {
            EXPECT_EQ(f.year, k.year);
            EXPECT_EQ(pos, k.end);
        } else {
            EXPECT_EQ(pos, 0);
        }
    }
}

// Fewer than four digits take their leading digits from the current year. For 2025, "7" gives
// 2027, "07" gives 2007 and "007" gives 2007. Results outside -4712..9999 fail with -6132.
TEST_F(DfmLang, YearCompletion)
{
    const int32_t now = wvtime_now(0).year;
    struct Case {
        const char *digits;
        int32_t rr, rc, year;
    } cases[] = {
        {"7", 0, 0, now / 10 * 10 + 7},
        {"07", 0, 0, now / 100 * 100 + 7},
        {"007", 0, 0, now / 1000 * 1000 + 7},
        {"2007", 0, 0, 2007},
        {"02007", 0, 0, 2007},
        {"-44", 0, 0, -44},
        {"-4712", 0, 0, -4712},
        {"-4713", 0, -6132, 0},
        {"10000", 0, -6132, 0},
        {"", 0, -6132, 0},
        {"-", 0, -6132, 0},
        {"99999999999999999999", 0, -6132, 0}, // saturates, never wraps into range
        {"000007", 0, 0, 1234},                // more than five digits: year kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digits);
        std::string d = c.digits;
        int32_t n = static_cast<int32_t>(d.size());
        dfm_date_fields f{};
        // The year is preset to 1234 so a call that leaves it alone can be seen; the six-digit row
        // expects exactly that.
        f.year = 1234;
        // n is passed by pointer, so the function may change the count of digits the caller sees.
        EXPECT_EQ(dfm_year_convert(d.data(), &n, &f, c.rr), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(f.year, c.year);
        }
    }
    struct Zero {
        const char *in, *out;
    } zeros[] = {{"0005", "5"}, {"0050", "50"}, {"05", "5"},
                 {"5", "5"},    {"0000", "0"},  {"1234", "1234"}};
    // Leading zeros are removed in place and n is shortened, keeping at least one digit: "0050"
    // becomes "50" and "0000" becomes "0".
    for (const Zero &z : zeros) {
        std::string d = z.in;
        int32_t n = static_cast<int32_t>(d.size());
        dfm_year_convert_for_begin_with_zero(d.data(), &n);
        EXPECT_EQ(d.substr(0, n), z.out) << z.in;
    }
}

// With fx 1, a one-digit field followed by a separator fails with -6130, while fx 0 reads the
// single digit and stops before the separator. Month names are accepted only with English flag 1.
// Each successful read also sets the matching _given flag.
TEST_F(DfmLang, MonthAndDayReaders)
{
    struct Case {
        bool month;
        int32_t english, fx;
        std::string text;
        int32_t rc, value, end;
    } cases[] = {
        {true, 1, 0, "12", 0, 12, 2},
        {true, 1, 0, "1-", 0, 1, 1},
        {true, 1, 1, "1-", -6130, 0, 0},
        {true, 1, 0, "13", -6118, 0, 0},
        {true, 1, 0, "00", -6118, 0, 0},
        {true, 1, 0, "Feb", 0, 2, 3},
        {true, 0, 0, "Feb", -6118, 0, 0},
        {true, 1, 0, "", -6118, 0, 0},
        {false, 1, 0, "31", 0, 31, 2},
        {false, 1, 0, "7/", 0, 7, 1},
        {false, 1, 1, "7/", -6130, 0, 0},
        {false, 1, 0, "32", -6118, 0, 0},
        {false, 1, 0, "x5", -6118, 0, 0},
        // Nothing left: refused, nothing read past the end.
        {false, 1, 0, "", -6118, 0, 0},
        {false, 1, 0, "0", -6118, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.month ? "MM " : "DD ") + c.text);
        Exact t(c.text);
        dfm_date_fields f{};
        int32_t pos = 0;
        int32_t rc = c.month ? wvtime_dfm_get_mm_no(c.english, 0, t.p.get(), t.n, &pos, &f, c.fx)
                             : wvtime_dfm_get_dd_no(t.p.get(), t.n, &pos, &f, c.fx);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(c.month ? f.month : f.day, c.value);
            EXPECT_EQ(c.month ? f.month_given : f.day_given, 1);
            EXPECT_EQ(pos, c.end);
        }
    }
}

// Day 60 is Feb 29 in 2024 and Mar 1 in 2023. Day 0 and day 366 of a common year fail with -6174.
// The month and day are packed as m * 100 + d, so Feb 29 gives 229.
TEST_F(DfmLang, DayOfYear)
{
    int32_t m = 0, d = 0;
    EXPECT_EQ(wvtime_info_from_day_of_year(60, 2024, &m, &d), 0);
    EXPECT_EQ(m * 100 + d, 229);
    EXPECT_EQ(wvtime_info_from_day_of_year(60, 2023, &m, &d), 0);
    EXPECT_EQ(m * 100 + d, 301);
    EXPECT_EQ(wvtime_info_from_day_of_year(366, 2024, &m, &d), 0);
    EXPECT_EQ(m * 100 + d, 1231);
    EXPECT_EQ(wvtime_info_from_day_of_year(1, 2023, &m, &d), 0);
    EXPECT_EQ(m * 100 + d, 101);
    EXPECT_EQ(wvtime_info_from_day_of_year(366, 2023, &m, &d), -6174);
    EXPECT_EQ(wvtime_info_from_day_of_year(0, 2023, &m, &d), -6174);
    // Every day of a leap and a common year round-trips through the months.
    for (int32_t y : {2023, 2024}) {
        // doy counts through every day of the year in order, so each day number is checked against
        // its month and day.
        int32_t doy = 0;
        for (int32_t mm = 1; mm <= 12; ++mm)
            for (int32_t dd = 1; dd <= wvtime_month_end_day(y, mm); ++dd) {
                ++doy;
                ASSERT_EQ(wvtime_info_from_day_of_year(doy, y, &m, &d), 0);
                ASSERT_EQ(m * 100 + d, mm * 100 + dd) << y << " " << doy;
            }
    }

    // Day 60 of 2023 is Mar 1. A given month or day must agree with it, otherwise the check
    // returns -6131, and fields not given are filled from it. A given Feb 30 is refused with -6134
    // before any comparison.
    struct Case {
        int32_t month_given, day_given, month, day, doy;
        int32_t rc, want_month, want_day;
    } cases[] = {
        {1, 1, 3, 1, 60, 0, 3, 1},      {1, 1, 3, 1, 61, -6131, 0, 0},
        {1, 0, 3, 0, 60, 0, 3, 1},      {1, 0, 2, 0, 60, -6131, 0, 0},
        {0, 1, 0, 1, 60, 0, 3, 1},      {0, 1, 0, 2, 60, -6131, 0, 0},
        {0, 0, 0, 0, 365, 0, 12, 31},   {0, 0, 0, 0, 366, -6174, 0, 0},
        {1, 1, 2, 30, 60, -6134, 0, 0},
    };
    for (const Case &c : cases) {
        dfm_date_fields f{};
        // A common year, so day 365 is Dec 31 and day 366 is out of range.
        f.year = 2023;
        f.month_given = c.month_given;
        f.day_given = c.day_given;
        f.month = c.month;
        f.day = c.day;
        f.day_of_year = c.doy;
        EXPECT_EQ(dfm_day_of_year_check(&f), c.rc) << c.doy;
        if (c.rc == 0) {
            EXPECT_EQ(f.month, c.want_month);
            EXPECT_EQ(f.day, c.want_day);
        }
    }
}

// 3661 seconds is 1:01:01. Given hour, minute or second fields must agree with it, or the check
// returns -6131; fields not given are filled in. 86399 splits into 23:59:59, packed as 235959.
TEST_F(DfmLang, SecondsOfTheDay)
{
    int32_t h, m, s;
    wvtime_dfm_get_hour_info_by_secs_elapse(86399, &h, &m, &s);
    EXPECT_EQ(h * 10000 + m * 100 + s, 235959);
    struct Case {
        int32_t hg, mg, sg, hour, minute, second, secs;
        int32_t rc, want_h, want_m, want_s;
    } cases[] = {
        {1, 0, 0, 1, 0, 0, 3661, 0, 1, 1, 1},     {1, 0, 0, 2, 0, 0, 3661, -6131, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 3661, 0, 1, 1, 1},     {1, 1, 1, 1, 1, 1, 3661, 0, 1, 1, 1},
        {1, 1, 1, 1, 1, 2, 3661, -6131, 0, 0, 0}, {0, 0, 1, 0, 0, 2, 3661, -6131, 0, 0, 0},
    };
    for (const Case &c : cases) {
        dfm_date_fields f{};
        f.hour_given = c.hg, f.minute_given = c.mg, f.second_given = c.sg;
        f.hour = c.hour, f.minute = c.minute, f.second = c.second, f.secs_of_day = c.secs;
        EXPECT_EQ(dfm_secs_elapse_from_mid_night_check(&f), c.rc);
        if (c.rc == 0) {
            // After a successful check, the seconds computed back from the fields equal
            // secs_of_day.
            EXPECT_EQ(wvtime_dfm_get_secs_elapse_from_mid_night(&f), c.secs);
        }
    }
}

// With char_code 1 and empty texts, the start-up compiles formats 0 to 4 for both English flags.
// Index 5 gives nullptr. The native copies carry native_sel 1.
TEST_F(DfmLang, DefaultFormats)
{
    global_calc_var.char_code = 1;
    EXPECT_EQ(wvtime_fmts_init(nullptr, "", "", "", "", "", nullptr), 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(wvtime_fmt_get(i, 0), nullptr) << i;
        ASSERT_NE(wvtime_fmt_get(i, 1), nullptr) << i;
        EXPECT_EQ(wvtime_fmt_get(i, 0)->english, 0);
        EXPECT_EQ(wvtime_fmt_get(i, 0)->native_sel, 1);
        EXPECT_EQ(wvtime_fmt_get(i, 1)->english, 1);
    }
    EXPECT_EQ(wvtime_fmt_get(0, 1)->node_count, 3);
    EXPECT_EQ(wvtime_fmt_get(3, 1)->node_count, 10);
    // Format 1's fourth node has the code DFM_FF_UNSET.
    EXPECT_EQ(wvtime_fmt_get(1, 1)->first->next->next->next->code, DFM_FF_UNSET);
    EXPECT_EQ(wvtime_fmt_get(5, 0), nullptr);

    // A second start-up frees the first heap (the leak checker of the
    // sanitizer tree sees it otherwise); a bad first text fails, the rest compile.
    const char radix = ',';
    // The first text "Q" fails with -6127 and leaves format 0 empty for both flags, while formats
    // 2 and 4 are still built.
    EXPECT_EQ(wvtime_fmts_init(nullptr, "Q", "", "HH24:MI:SSXFF", "", "", &radix), -6127);
    EXPECT_EQ(wvtime_fmt_get(0, 0), nullptr);
    EXPECT_EQ(wvtime_fmt_get(0, 1), nullptr);
    ASSERT_NE(wvtime_fmt_get(2, 1), nullptr);
    // The ',' passed as the last argument shows up as the text of the node just before the last
    // one in format 2.
    EXPECT_STREQ(wvtime_fmt_get(2, 1)->last->prev->text, ",");
    ASSERT_NE(wvtime_fmt_get(4, 0), nullptr);
    // After deinit every format is gone and the heap pointer is null. Calling deinit a second time
    // must return without fault.
    wvtime_fmts_deinit(nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wvtime_fmt_get(i, 1), nullptr);
    EXPECT_EQ(global_ora_dfms.heap, nullptr);
    wvtime_fmts_deinit(nullptr);
}

// The buffer holds 13 * len / 2 + 14 bytes and is filled with 'x', so a missing terminator would
// show in the compare. "%%" gives "%", an unknown "%Q" gives "Q", and a lone trailing "%" is
// dropped.
TEST_F(DfmLang, MysqlPatterns)
{
    struct Case {
        const char *pattern, *want;
    } cases[] = {
        {"%Y-%m-%d %H:%i:%s", "YYYY-MM-DD HH24:MI:SS"},
        {"%r", "hh12:mi:ss AM"},
        {"100%%", "100%"},
        {"%Q", "Q"},
        {"abc%", "abc"},
        {"", ""},
        {"%a%b%c%D%d%e%f%h%I%j%k%l%M%p%S%T%U%u%V%v%W%w%X%x%y",
         "DYMONMM2DD4DDDD3FFHH12HH12DDDHHKHHLMONTHAMSShh24:mi:ssW1W2W3W4DAYD2Y2Y3YY"},
    };
    for (const Case &c : cases) {
        // 13 * len / 2 + 14 bytes, filled with 'x'.
        std::vector<char> out(13 * strlen(c.pattern) / 2 + 14, 'x');
        EXPECT_EQ(wvtime_convert_fmt(c.pattern, out.data()), 0);
        EXPECT_STREQ(out.data(), c.want) << c.pattern;
    }
    // With a null pattern, the output is set to the empty string.
    char out[4] = "xyz";
    EXPECT_EQ(wvtime_convert_fmt(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    // Every conversion compiles in MySQL mode.
    mem_heap *heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__, 0);
    char fmt[400];
    // The three patterns cover every conversion between them. Each result must compile in
    // DFM_MODE_MYSQL with precision 6 into one heap, which is freed afterwards.
    for (const char *pattern : {"%a %b %c %D %e %f %k %l %U %u %V %v %w %X %x",
                                "%d %H %i %j %M %p %S %W %Y %y %r", "%T %h %m %s"}) {
        wvtime_convert_fmt(pattern, fmt);
        dfm *f = nullptr;
        EXPECT_EQ(parse_date_fmt_with_len_low(nullptr, fmt, static_cast<uint32_t>(strlen(fmt)),
                                              heap, 6, '.', DFM_MODE_MYSQL, &f),
                  0)
            << fmt;
    }
    mem_heap_free(nullptr, heap);
}

// MariaDB's DATE_FORMAT(d, p) beside TO_CHAR(d, wvtime_convert_fmt(p)) in
// MySQL mode for random values from 1583 (committed table of
// tools/fixtures/mariadb_date_format.sh), names without letter case. One
// listed difference: an unknown "%Q" becomes "Q", which the format model
// reads as the quarter, where MariaDB prints the letter.
TEST_F(DfmLang, MysqlPatternsAgreeWithMariadb)
{
    const std::string path =
        std::string(wvtest::source_dir()) + "/tests/calc/wvtime/fixtures/mariadb_date_format.tsv";
    FILE *p = fopen(path.c_str(), "r");
    ASSERT_NE(p, nullptr) << path;
    mem_heap *heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 8192, nullptr, __FILE__, __LINE__, 0);
    char line[512];
    int rows = 0;
    while (fgets(line, sizeof line, p) != nullptr) {
        if (line[0] == '#')
            continue;
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        // b is searched for after a, so the third field starts after the second tab.
        const size_t a = l.find('\t'), b = l.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << l;
        const std::string value = l.substr(0, a), pattern = l.substr(a + 1, b - a - 1);
        std::string want = l.substr(b + 1);
        if (pattern.find("%Q") != std::string::npos)
            continue;
        int y, m, d, h, mi, s, us;
        // The value has microseconds, scaled by 1000 into nanoseconds below. Zone 1000 means no
        // zone.
        ASSERT_EQ(sscanf(value.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &m, &d, &h, &mi, &s, &us), 7);
        wvtime v{};
        ASSERT_EQ(wvtime_encode(&v, y, m, d, h, mi, s, us * 1000, 1000), 0);
        char fmt[256];
        ASSERT_EQ(wvtime_convert_fmt(pattern.c_str(), fmt), 0);
        dfm *f = nullptr;
        ASSERT_EQ(parse_date_fmt_with_len_low(nullptr, fmt, static_cast<uint32_t>(strlen(fmt)),
                                              heap, 6, '.', DFM_MODE_MYSQL, &f),
                  0)
            << fmt;
        char out[256];
        // The value is written with the converted format through the same writer as TO_CHAR.
        ASSERT_EQ(dfm_char_get(&v, f, out), 0) << fmt;
        std::string got = out;
        for (auto *t : {&got, &want})
            for (char &c : *t)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(got, want) << value << " " << pattern << " -> " << fmt;
        ++rows;
    }
    fclose(p);
    mem_heap_free(nullptr, heap);
    // The row count makes a truncated or missing fixture fail, not pass quietly.
    EXPECT_EQ(rows, 400);
}

} // namespace
} // namespace dfm_lang_test
