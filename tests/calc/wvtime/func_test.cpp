// The SQL date functions: EXTRACT and LAST_DAY against PostgreSQL's extract
// and date_trunc (the committed table of tools/fixtures/pg_extract.sh), names
// against Python's strftime, MONTHS_BETWEEN and weeks between against a
// Python model of their definitions, file times against os.stat and
// time.localtime around both changes of daylight saving time, and SCNs
// through the module's clock seam.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "calc/wvtime/wvtime_internal.h"
#include "clock_guard.h"
#include "fake_storage.h"
#include "tz_guard.h"
#include "wv/calc_var.h"
#include "wv/wvtime_fmt.h"
#include "wv/wvtime_func.h"
#include "wv/wvtime_literal.h"
#include "wv/wvtime_week.h"
#include "wv/xdec.h"
#include "wv_test.h"

namespace func_test
{
namespace
{

// Builds a wvtime through the checked encoder: midnight and no zone unless given, with the
// fraction in nanoseconds. A refusal is recorded as a test failure that names the fields, and the
// value is still returned.
wvtime make(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
            int32_t ns = 0, int32_t zone = WVTIME_NO_ZONE)
{
    // Zero-initialised, so a value the encoder refuses still has defined fields when it is
    // returned.
    wvtime v{};
    EXPECT_EQ(wvtime_encode(&v, y, mo, d, h, mi, s, ns, zone), 0)
        << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s;
    return v;
}

// Prints every field, including the nine-digit fraction and the zone. Comparing two of these
// strings therefore catches a difference in any part of the value, and a failure message shows
// both whole values.
std::string text_of(const wvtime &v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%09u z%d", v.year, v.month, v.day,
             v.hour, v.minute, v.second, wvt::frac_of(&v), v.zone);
    return buf;
}

// Sets the process-wide compatibility mode for one scope and puts back the previous mode when the
// scope ends. Without it, a test's mode would leak into the tests that run after it.
struct ModeGuard {
    // The member initialiser runs before the constructor body, so saved holds the mode as it was
    // before the body overwrites it.
    int32_t saved = global_calc_var.compatible_mode;
    explicit ModeGuard(int32_t mode) { global_calc_var.compatible_mode = mode; }
    ~ModeGuard() { global_calc_var.compatible_mode = saved; }
};

// Starts the Python oracle script from the source tree with the given arguments and returns a read
// pipe, which the caller must close with pclose. popen succeeds even when python3 cannot be
// started, so the callers check how many rows they read, not only this pointer.
FILE *python(const std::string &args)
{
    const std::string cmd = std::string("python3 ") + wvtest::source_dir() +
                            "/tests/calc/wvtime/func_oracle.py " + args;
    return popen(cmd.c_str(), "r");
}

// Renders an xdec for failure messages. It uses the length the converter reports instead of
// looking for a terminator in buf.
std::string xdec_text(const xdec &x)
{
    char buf[XDEC_TEXT_MAX];
    uint32_t n = 0;
    EXPECT_EQ(xdec_to_char(&x, buf, sizeof buf, &n), 0);
    return std::string(buf, n);
}

// ---- EXTRACT ----------------------------------------------------------------

TEST(DateFunctions, ExtractAgainstPostgres)
{
    const std::string path =
        std::string(wvtest::source_dir()) + "/tests/calc/wvtime/fixtures/pg_extract.tsv";
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    // Mode 4 is needed because mode 0 refuses the week unit, and mode 2 refuses the microsecond
    // unit (see ExtractUnitsByKindAndMode).
    ModeGuard mysql(4);
    char line[256];
    int rows = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        // Lines that start with '#' are header rows in the fixture.
        if (line[0] == '#')
            continue;
        int y, mo, d, h, mi, s, us, py, pmo, pd, ph, pmi, pus, pweek;
        long long pmicro = 0;
        double psec = 0;
        int ly, lmo, ld, lh, lmi, ls, lus;
        // Each row holds 22 fields. First comes the input timestamp in microseconds, then year,
        // month, day, hour, minute, seconds as a double, the microsecond column and the week. Last
        // comes the LAST_DAY timestamp. A row that does not parse stops the test and shows the
        // line.
        ASSERT_EQ(sscanf(line,
                         "%d-%d-%d %d:%d:%d.%d\t%d\t%d\t%d\t%d\t%d\t%lf\t%lld\t%d\t%d-%d-%d "
                         "%d:%d:%d.%d",
                         &y, &mo, &d, &h, &mi, &s, &us, &py, &pmo, &pd, &ph, &pmi, &psec, &pmicro,
                         &pweek, &ly, &lmo, &ld, &lh, &lmi, &ls, &lus),
                  22)
            << line;
        // The microsecond column counts the whole seconds too. For example, 30.123456 s is
        // 30123456, and the remainder 123456 is the part the microsecond unit is compared with.
        pus = static_cast<int>(pmicro % 1000000);
        // The fixture has microseconds and make takes nanoseconds, hence the factor 1000. Every
        // row gets the same zone, 480.
        const wvtime v = make(y, mo, d, h, mi, s, us * 1000, 480);
        const struct {
            int32_t unit;
            int want;
        } units[] = {{WVTIME_UNIT_YEAR, py},    {WVTIME_UNIT_MONTH, pmo},
                     {WVTIME_UNIT_DAY, pd},     {WVTIME_UNIT_HOUR, ph},
                     {WVTIME_UNIT_MINUTE, pmi}, {WVTIME_UNIT_MICROSECOND, pus},
                     {WVTIME_UNIT_WEEK, pweek}};
        for (const auto &u : units) {
            // A fresh copy for each unit, because the extractors take a non-const value and may
            // rewrite it, as a TIME does in mode 4.
            wvtime w = v;
            int32_t got = -1;
            // PostgreSQL's week is the ISO week: week mode 3.
            ASSERT_EQ(wvtime_parse_extract_datetime(u.unit, &w, 3, &got), 0) << line;
            EXPECT_EQ(got, u.want) << "unit " << u.unit << ": " << line;
        }
        // The seconds come back as a double that includes the fraction, and they are compared with
        // the fixture's seconds column.
        double sec = 0;
        ASSERT_EQ(wvtime_parse_extract_msec(WVTIME_UNIT_SECOND, &v, &sec), 0);
        EXPECT_DOUBLE_EQ(sec, psec) << line;

        // LAST_DAY keeps the time of day and the zone, so the expected value is the fixture's last
        // day at the input's own time, in zone 480.
        wvtime last{};
        ASSERT_EQ(wvtime_parse_last_day(&v, &last), 0) << line;
        EXPECT_EQ(text_of(last), text_of(make(ly, lmo, ld, lh, lmi, ls, lus * 1000, 480))) << line;
        EXPECT_EQ(wvtime_is_month_end_day(&last), 1) << line;
        // The input counts as a month end only when its day already equals the last day the
        // fixture gives for its month.
        EXPECT_EQ(wvtime_is_month_end_day(&v), d == ld ? 1 : 0) << line;
        wvtime in_place = v;
        // The in-place setter must agree with LAST_DAY, which writes to a separate output.
        ASSERT_EQ(wvtime_set_month_end_day(&in_place), 0);
        EXPECT_EQ(text_of(in_place), text_of(last)) << line;
        ++rows;
    }
    fclose(f);
    // A missing or truncated fixture would otherwise pass with few rows or none.
    EXPECT_GT(rows, 1900);
}

TEST(DateFunctions, ExtractUnitsByKindAndMode)
{
    // The fraction has nine digits, so the microsecond unit shows whether extra digits are
    // truncated: 123456789 ns gives 123456.
    const wvtime v = make(2024, 3, 5, 10, 20, 30, 123456789);
    struct Case {
        int32_t mode;
        // The datetime, date and time extractors share one signature, so one table drives all
        // three. Each case names its own extractor.
        int32_t (*fn)(int32_t, wvtime *, int32_t, int32_t *);
        int32_t unit;
        int32_t rc;
        int32_t want;
    };
    const Case cases[] = {
        {4, wvtime_parse_extract_datetime, WVTIME_UNIT_WEEK, 0, 10},
        {0, wvtime_parse_extract_datetime, WVTIME_UNIT_WEEK, EC_INVALID_PARAM_VALUE, 0},
        {4, wvtime_parse_extract_datetime, WVTIME_UNIT_MICROSECOND, 0, 123456},
        {2, wvtime_parse_extract_datetime, WVTIME_UNIT_MICROSECOND, EC_INVALID_PARAM_VALUE, 0},
        {0, wvtime_parse_extract_datetime, WVTIME_UNIT_SECOND, EC_INVALID_PARAM_VALUE, 0},
        {0, wvtime_parse_extract_datetime, WVTIME_UNIT_QUARTER, EC_INVALID_PARAM_VALUE, 0},
        {0, wvtime_parse_extract_date, WVTIME_UNIT_YEAR, 0, 2024},
        {0, wvtime_parse_extract_date, WVTIME_UNIT_MONTH, 0, 3},
        {0, wvtime_parse_extract_date, WVTIME_UNIT_DAY, 0, 5},
        {4, wvtime_parse_extract_date, WVTIME_UNIT_WEEK, 0, 10},
        {0, wvtime_parse_extract_date, WVTIME_UNIT_WEEK, EC_INVALID_PARAM_VALUE, 0},
        {0, wvtime_parse_extract_date, WVTIME_UNIT_HOUR, EC_INVALID_PARAM_VALUE, 0},
        {0, wvtime_parse_extract_time, WVTIME_UNIT_HOUR, 0, 10},
        {0, wvtime_parse_extract_time, WVTIME_UNIT_MINUTE, 0, 20},
        {0, wvtime_parse_extract_time, WVTIME_UNIT_YEAR, EC_INVALID_PARAM_VALUE, 0},
        {0, wvtime_parse_extract_time, WVTIME_UNIT_WEEK, EC_INVALID_PARAM_VALUE, 0},
        {4, wvtime_parse_extract_time, WVTIME_UNIT_MICROSECOND, EC_INVALID_PARAM_VALUE, 0},
    };
    for (const Case &c : cases) {
        // Declared inside the loop, so each case's mode is restored before the next case sets its
        // own.
        ModeGuard mode(c.mode);
        wvtime w = v;
        int32_t out = -1;
        EXPECT_EQ(c.fn(c.unit, &w, 3, &out), c.rc) << "mode " << c.mode << " unit " << c.unit;
        if (c.rc == 0) {
            EXPECT_EQ(out, c.want) << "mode " << c.mode << " unit " << c.unit;
        } else {
            // Out starts at -1, so a refused extraction that still wrote a value shows here.
            EXPECT_EQ(out, -1) << "output written on failure";
        }
    }
    double sec = 0;
    EXPECT_EQ(wvtime_parse_extract_msec(WVTIME_UNIT_SECOND, &v, &sec), 0);
    // Unlike the microsecond unit, seconds through extract_msec keep all nine fraction digits: 30
    // s plus 123456789 ns.
    EXPECT_DOUBLE_EQ(sec, 30.123456789);
    // The double-valued extractor accepts only the second unit.
    EXPECT_EQ(wvtime_parse_extract_msec(WVTIME_UNIT_MINUTE, &v, &sec), EC_INVALID_PARAM_VALUE);
}

// In the MySQL mode the week of a TIME is that of today: the value becomes
// today's date without zone.
TEST(DateFunctions, ExtractWeekOfATimeTakesToday)
{
    ModeGuard mysql(4);
    TzGuard tz("UTC");
    ClockGuard clock(1709634030LL * 1000000); // 2024-03-05 10:20:30 UTC
    wvtime v = make(1990, 1, 1, 8, 0, 0, 0, 480);
    int32_t week = -1;
    // The call writes today's date into v itself, so v is a non-const copy.
    ASSERT_EQ(wvtime_parse_extract_time(WVTIME_UNIT_WEEK, &v, 3, &week), 0);
    EXPECT_EQ(week, 10);
    EXPECT_EQ(v.year, 2024);
    EXPECT_EQ(v.month, 3);
    EXPECT_EQ(v.day, 5);
    EXPECT_EQ(v.hour, 8);
    EXPECT_EQ(v.zone, WVTIME_NO_ZONE);
}

TEST(DateFunctions, ExtractFromText)
{
    ModeGuard mysql(4);
    // Each text is parsed first and the unit is then extracted. Empty text has its own code,
    // separate from an invalid date.
    const struct {
        const char *text;
        int32_t unit;
        int32_t rc;
        int32_t want;
    } cases[] = {
        {"2024-03-05 10:20:30.123456789", WVTIME_UNIT_MICROSECOND, 0, 123456},
        {"2024-03-05 10:20:30", WVTIME_UNIT_WEEK, 0, 10},
        {"2024-03-05", WVTIME_UNIT_DAY, 0, 5},
        {"", WVTIME_UNIT_DAY, WVTIME_EMPTY_TEXT, 0},
        {"2024-13-05", WVTIME_UNIT_DAY, EC_INVALID_DATETIME, 0},
        {"yesterday", WVTIME_UNIT_DAY, EC_INVALID_DATETIME, 0},
        {"2024-03-05", WVTIME_UNIT_SECOND, EC_INVALID_PARAM_VALUE, 0},
    };
    for (const auto &c : cases) {
        int32_t out = -1;
        // The length is passed explicitly, so the empty string is length 0 and is not detected by
        // a terminator.
        EXPECT_EQ(
            wvtime_parse_extract_str(c.unit, c.text, static_cast<int32_t>(strlen(c.text)), 3, &out),
            c.rc)
            << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(out, c.want) << c.text;
        }
    }
}

TEST(DateFunctions, ExtractFromIntervals)
{
    // The third field is the type word, zero here. Year and month are read back as stored, signs
    // included.
    const interval_ym ym{-3, -7, 0};
    // The fields are days, hours, minutes, seconds, fraction and type word. They are read back as
    // stored, with no normalisation of the mixed signs.
    const interval_dt dt{12, -5, 30, 59, 250001, 0};
    const struct {
        int32_t unit;
        int32_t rc_ym, want_ym, rc_dt, want_dt;
    } cases[] = {
        {WVTIME_UNIT_YEAR, 0, -3, EC_INVALID_PARAM_VALUE, 0},
        {WVTIME_UNIT_MONTH, 0, -7, EC_INVALID_PARAM_VALUE, 0},
        {WVTIME_UNIT_DAY, EC_INVALID_PARAM_VALUE, 0, 0, 12},
        {WVTIME_UNIT_HOUR, EC_INVALID_PARAM_VALUE, 0, 0, -5},
        {WVTIME_UNIT_MINUTE, EC_INVALID_PARAM_VALUE, 0, 0, 30},
        {WVTIME_UNIT_SECOND, EC_INVALID_PARAM_VALUE, 0, 0, 59},
        {WVTIME_UNIT_MILLISECOND, EC_INVALID_PARAM_VALUE, 0, 0, 250001},
        {WVTIME_UNIT_WEEK, EC_INVALID_PARAM_VALUE, 0, EC_INVALID_PARAM_VALUE, 0},
    };
    for (const auto &c : cases) {
        // out is shared by both calls in an iteration, so each expected value is checked right
        // after its own call.
        int32_t out = 0;
        EXPECT_EQ(wvtime_parse_extract_iv_ym(c.unit, &ym, &out), c.rc_ym) << c.unit;
        if (c.rc_ym == 0) {
            EXPECT_EQ(out, c.want_ym) << c.unit;
        }
        EXPECT_EQ(wvtime_parse_extract_iv_dt(c.unit, &dt, &out), c.rc_dt) << c.unit;
        if (c.rc_dt == 0) {
            EXPECT_EQ(out, c.want_dt) << c.unit;
        }
    }
    // Whole seconds plus the fraction in millionths: 59 + 250001/1000000 = 59.250001.
    double s = 0;
    EXPECT_EQ(wvtime_parse_extract_ivdt_msec(WVTIME_UNIT_SECOND, &dt, &s), 0);
    EXPECT_DOUBLE_EQ(s, 59.250001);
    EXPECT_EQ(wvtime_parse_extract_ivdt_msec(WVTIME_UNIT_DAY, &dt, &s), EC_INVALID_PARAM_VALUE);
}

// ---- Names and texts ---------------------------------------------------------

// Day and month names against strftime, and the weekday numbers of the
// three kinds against the same days.
TEST(DateFunctions, NamesAndWeekdaysAgainstPython)
{
    // The oracle writes one row per date: year, month, day, day name and month name.
    FILE *p = python("names");
    ASSERT_NE(p, nullptr);
    static const char *const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    int y, mo, d;
    char day[16], month[16];
    int rows = 0;
    // %15s keeps each name within its 16-byte buffer. The loop ends at the first row that does not
    // give five fields.
    while (fscanf(p, "%d %d %d %15s %15s", &y, &mo, &d, day, month) == 5) {
        // The time is set to one second before midnight, so the names and weekdays must come from
        // the date alone.
        wvtime v = make(y, mo, d, 23, 59, 59);
        char buf[WVTIME_NAME_TEXT_MAX];
        int32_t len = -1;
        wvtime_parse_dayname(&v, buf, &len);
        ASSERT_STREQ(buf, day) << y << "-" << mo << "-" << d;
        ASSERT_EQ(len, static_cast<int32_t>(strlen(day)));
        wvtime_parse_monthname(&v, buf, &len);
        ASSERT_STREQ(buf, month) << y << "-" << mo << "-" << d;
        ASSERT_EQ(len, static_cast<int32_t>(strlen(month)));

        // Finds the Sunday-based index of the oracle's day name, 0 for Sunday through 6 for
        // Saturday. The expected number for each kind is derived from this index.
        int32_t sunday0 = 0;
        while (strcmp(kDays[sunday0], day) != 0)
            ++sunday0;
        int32_t k0 = -1, k1 = -1, k2 = -1, special = -1;
        ASSERT_EQ(wvtime_weekday_in(&v, 0, &k0), 0);
        ASSERT_EQ(wvtime_weekday_in(&v, 1, &k1), 0);
        ASSERT_EQ(wvtime_weekday_in(&v, 2, &k2), 0);
        ASSERT_EQ(wvtime_weekday_in_for_glgl_special(&v, &special), 0);
        ASSERT_EQ(k0, sunday0) << y << "-" << mo << "-" << d;
        ASSERT_EQ(k1, sunday0 + 1);
        // Kind 0 counts Sunday as 0, kind 1 counts Sunday as 1, and kind 2 counts Monday as 0.
        // Sunday therefore becomes (0 + 6) % 7 = 6 under kind 2.
        ASSERT_EQ(k2, (sunday0 + 6) % 7);
        ASSERT_EQ(special, sunday0);
        ++rows;
    }
    pclose(p);
    // Fewer rows means the interpreter or script did not run, since the pipe itself opens either
    // way.
    ASSERT_GT(rows, 3000) << "python3 oracle did not run";
}

TEST(DateFunctions, NamesEdges)
{
    char buf[WVTIME_NAME_TEXT_MAX];
    int32_t len = -1;
    // 2024-01-07 is a Sunday, and the length returned excludes the terminator.
    wvtime v = make(2024, 1, 7);
    wvtime_parse_dayname(&v, buf, &len);
    EXPECT_STREQ(buf, "Sunday");
    EXPECT_EQ(len, 6);
    v = make(2024, 9, 1);
    wvtime_parse_monthname(&v, buf, &len);
    EXPECT_STREQ(buf, "September");
    EXPECT_EQ(len, 9);
    // A gap date is moved in the caller's value: 1582-10-15 was a Friday.
    v = make(1582, 10, 7);
    wvtime_parse_dayname(&v, buf, &len);
    EXPECT_STREQ(buf, "Friday");
    EXPECT_EQ(v.day, 15);
    // Julian dates: 1582-10-04 was a Thursday, 0001-01-01 a Saturday.
    v = make(1582, 10, 4);
    wvtime_parse_dayname(&v, buf, &len);
    EXPECT_STREQ(buf, "Thursday");
    v = make(1, 1, 1);
    wvtime_parse_dayname(&v, buf, &len);
    EXPECT_STREQ(buf, "Saturday");
    // A month outside 1-12 leaves no stale text behind.
    wvtime bad{};
    // encode_without_check stores month 13 unvalidated, so the name function sees a month outside
    // 1-12.
    wvtime_encode_without_check(&bad, 2024, 13, 1, 0, 0, 0, 0, WVTIME_NO_ZONE);
    strcpy(buf, "stale");
    len = 99;
    wvtime_parse_monthname(&bad, buf, &len);
    // Both the text and the length must be reset, because buf and len were loaded with other
    // values first.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(len, 0);
}

TEST(DateFunctions, FixedTexts)
{
    // The cases cover a padded short year, the earliest year and the largest, and the negative
    // year keeps its sign.
    const struct {
        int32_t y, mo, d;
        const char *want;
    } dates[] = {{2024, 3, 5, "2024-03-05"},
                 {5, 1, 9, "0005-01-09"},
                 {-4712, 1, 1, "-4712-01-01"},
                 {9999, 12, 31, "9999-12-31"}};
    for (const auto &c : dates) {
        const wvtime v = make(c.y, c.mo, c.d);
        char buf[WVTIME_DATE_TEXT_MAX];
        int32_t len = -1;
        // The return value and the length written through the pointer must both equal the text
        // length.
        EXPECT_EQ(wvtime_parse_date_to_char(&v, buf, &len), static_cast<int32_t>(strlen(c.want)));
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(len, static_cast<int32_t>(strlen(c.want)));
    }
    // Fields no check has seen still fit, and the length is what was written.
    wvtime odd{};
    wvtime_encode_without_check(&odd, -32768, 255, 255, 0, 0, 0, 0, WVTIME_NO_ZONE);
    // WVTIME_DATE_TEXT_MAX must hold these 14 characters and the terminator.
    char obuf[WVTIME_DATE_TEXT_MAX];
    int32_t olen = -1;
    EXPECT_EQ(wvtime_parse_date_to_char(&odd, obuf, &olen), 14);
    EXPECT_STREQ(obuf, "-32768-255-255");
    EXPECT_EQ(olen, 14);

    // All the clock and epoch texts below are local to New York.
    TzGuard tz("America/New_York");
    char buf[WVTIME_NOW_TEXT_MAX];
    {
        // 2024-07-04 16:05:09.007 UTC, 12:05:09 in New York (EDT).
        ClockGuard clock(1720109109007000LL + 999);
        // The clock runs in microseconds. The 999 extra microseconds are dropped, not rounded:
        // 1720109109007999 us gives .007, not .008. This text puts the milliseconds after a colon.
        EXPECT_EQ(time_now_to_str(buf), 23);
        EXPECT_STREQ(buf, "2024-07-04 12:05:09:007");
        EXPECT_EQ(time_now_to_str_sec(buf), 19);
        EXPECT_STREQ(buf, "2024-07-04 12:05:09");
    }
    // Epoch second 0 is 1969-12-31 19:00 in New York, five hours behind UTC in winter.
    EXPECT_EQ(wvtime_ltime_to_char(0, buf), 19);
    EXPECT_STREQ(buf, "1969-12-31 19:00:00");
    // The year is not padded.
    EXPECT_EQ(wvtime_ltime_to_char(-61000000000LL, buf), 17);
    EXPECT_STREQ(buf, "36-12-26 06:37:18");
    // The seconds are 10000-01-01 05:00 UTC plus the 366 days of the leap year 10000. That is
    // local midnight of 10001-01-01, a five-digit year in 20 characters.
    EXPECT_EQ(wvtime_ltime_to_char(253402318800LL + 86400LL * 366, buf), 20);
    EXPECT_STREQ(buf, "10001-01-01 00:00:00");
}

// ---- Month ends, months and weeks ------------------------------------------

TEST(DateFunctions, LastDayEdges)
{
    wvtime out{};
    // LAST_DAY keeps the time and the zone and changes only the day, to 29 in the leap year 2024.
    const wvtime v = make(2024, 2, 10, 10, 20, 30, 0, 480);
    ASSERT_EQ(wvtime_parse_last_day(&v, &out), 0);
    EXPECT_EQ(text_of(out), text_of(make(2024, 2, 29, 10, 20, 30, 0, 480)));
    // 2023 is not a leap year, so February ends on the 28th.
    wvtime w = make(2023, 2, 10);
    ASSERT_EQ(wvtime_set_month_end_day(&w), 0);
    EXPECT_EQ(text_of(w), text_of(make(2023, 2, 28)));
    // Julian leap years before the gap: 1500 had a February 29.
    w = make(1500, 2, 3);
    ASSERT_EQ(wvtime_parse_last_day(&w, &out), 0);
    EXPECT_EQ(out.day, 29);
    EXPECT_EQ(wvtime_is_month_end_day(&out), 1);
    // Compatibility mode 4 has no leap day in Julian century years: the
    // month ends on the 28th, which MONTHS_BETWEEN then counts as an end.
    ModeGuard mysql(4);
    // w is the same 1500-02-03 as before, so only the mode differs between the two results.
    ASSERT_EQ(wvtime_parse_last_day(&w, &out), 0);
    EXPECT_EQ(out.day, 28);
    const wvtime jan_end = make(1500, 1, 31);
    xdec got{}, one{};
    // 1500-02-28 and 1500-01-31 are both month ends, so the result is a whole month.
    ASSERT_EQ(wvtime_parse_months_between(&out, &jan_end, &got), 0);
    ASSERT_EQ(xdec_from_char(&one, "1", 1), 0);
    EXPECT_EQ(xdec_cmp(&got, &one), 0) << xdec_text(got);
}

TEST(DateFunctions, MonthsBetweenEdges)
{
    // When both dates are month ends, or share a day of month, the result is whole. Otherwise the
    // leftover days count as days over 31. For example, 03-15 against 02-14 is one month and one
    // day, 1 + 1/31, cut at fifteen significant digits.
    const struct {
        wvtime a, b;
        const char *want;
    } cases[] = {
        {make(2024, 3, 31), make(2024, 2, 29), "1"},
        {make(2024, 3, 15, 23, 59), make(2024, 2, 14, 0, 0, 0, 0, 0), "1.03225806451613"},
        {make(2024, 2, 29), make(2024, 3, 30), "-1.03225806451613"},
        {make(2024, 4, 30), make(2024, 3, 31), "1"},
        {make(2024, 4, 30), make(2024, 3, 30), "1"},
        {make(2024, 3, 30), make(2024, 4, 30), "-1"},
        {make(2024, 1, 1), make(2024, 1, 1), "0"},
        {make(9999, 12, 31), make(-4712, 1, 1), "176543.967741935"},
    };
    // Each expected text is parsed into an xdec and compared by value.
    for (const auto &c : cases) {
        xdec got{}, want{};
        ASSERT_EQ(wvtime_parse_months_between(&c.a, &c.b, &got), 0) << c.want;
        ASSERT_EQ(xdec_from_char(&want, c.want, static_cast<uint32_t>(strlen(c.want))), 0);
        EXPECT_EQ(xdec_cmp(&got, &want), 0) << xdec_text(got) << " want " << c.want;
    }
}

TEST(DateFunctions, MonthsBetweenAgainstPythonModel)
{
    FILE *p = python("months");
    ASSERT_NE(p, nullptr);
    int y1, m1, d1, y2, m2, d2;
    char text[64];
    int rows = 0;
    while (fscanf(p, "%d %d %d %d %d %d %63s", &y1, &m1, &d1, &y2, &m2, &d2, text) == 7) {
        // The oracle gives only dates, yet equality is exact. The result for these pairs must
        // therefore not depend on a's 01:02:03 with no zone or on b's 22:00 in zone 60.
        const wvtime a = make(y1, m1, d1, 1, 2, 3), b = make(y2, m2, d2, 22, 0, 0, 0, 60);
        xdec got{}, want{};
        // The comparison is exact, with no tolerance, so every digit the model prints must match.
        ASSERT_EQ(wvtime_parse_months_between(&a, &b, &got), 0);
        ASSERT_EQ(xdec_from_char(&want, text, static_cast<uint32_t>(strlen(text))), 0) << text;
        ASSERT_EQ(xdec_cmp(&got, &want), 0)
            << y1 << "-" << m1 << "-" << d1 << " / " << y2 << "-" << m2 << "-" << d2 << ": "
            << xdec_text(got) << " want " << text;
        ++rows;
    }
    pclose(p);
    ASSERT_GT(rows, 3500) << "python3 oracle did not run";
}

TEST(DateFunctions, WeekdayKinds)
{
    const struct {
        int32_t kind, want;
    } cases[] = {{0, 1}, {1, 2}, {2, 0}, {7, 1}, {-1, 1}};
    // Kinds outside 0-2, such as 7 and -1, are expected to answer like kind 0.
    for (const auto &c : cases) {
        wvtime v = make(2024, 1, 1); // a Monday
        int32_t out = -1;
        // A fresh Monday for each case, because the function takes a non-const value.
        ASSERT_EQ(wvtime_weekday_in(&v, c.kind, &out), 0);
        EXPECT_EQ(out, c.want) << "kind " << c.kind;
    }
    // Far from the reference date on both sides.
    wvtime v = make(-4712, 3, 1);
    // The same call at both ends of the range checks that the weekday does not depend on how far
    // the date is from the reference date.
    int32_t out = -1;
    ASSERT_EQ(wvtime_weekday_in(&v, 0, &out), 0);
    EXPECT_EQ(out, 5); // Julian day 60, a Friday
    v = make(9999, 12, 31);
    ASSERT_EQ(wvtime_weekday_in(&v, 2, &out), 0);
    EXPECT_EQ(out, 4); // a Friday
}

TEST(DateFunctions, WeeksBetweenEdges)
{
    const struct {
        wvtime a, b;
        int32_t want;
    } cases[] = {
        {make(2020, 1, 15), make(2020, 1, 1), 2},
        {make(2020, 1, 19), make(2020, 1, 18), 1},
        {make(2020, 1, 18), make(2020, 1, 19), -1},
        {make(2020, 1, 25), make(2020, 1, 19), 0},
        {make(2020, 1, 19, 23), make(2020, 1, 19), 0},
        // Across the gap: Thursday 1582-10-04 and Friday 1582-10-15 are
        // one day apart in the same week.
        {make(1582, 10, 15), make(1582, 10, 4), 0},
        {make(1582, 10, 17), make(1582, 10, 4), 1},
    };
    // Weeks begin on Sunday and the result counts week starts crossed. Saturday 2020-01-18 and
    // Sunday 2020-01-19 are one week apart, while Sunday the 19th and Saturday the 25th are in the
    // same week. The sign follows the order of the arguments, and the hour does not count.
    for (const auto &c : cases) {
        // Non-const copies, because the function takes pointers it may write through, for example
        // to move a gap date.
        wvtime a = c.a, b = c.b;
        int32_t out = 99;
        ASSERT_EQ(wvtime_parse_weeks_between(&a, &b, &out), 0);
        EXPECT_EQ(out, c.want) << text_of(c.a) << " / " << text_of(c.b);
    }
}

TEST(DateFunctions, WeeksBetweenAgainstPythonModel)
{
    FILE *p = python("weeks");
    ASSERT_NE(p, nullptr);
    int y1, m1, d1, y2, m2, d2, want;
    int rows = 0;
    while (fscanf(p, "%d %d %d %d %d %d %d", &y1, &m1, &d1, &y2, &m2, &d2, &want) == 7) {
        // b is at noon, so the oracle's whole-date answer must also hold when the two values have
        // different times of day.
        wvtime a = make(y1, m1, d1), b = make(y2, m2, d2, 12);
        int32_t out = 99;
        ASSERT_EQ(wvtime_parse_weeks_between(&a, &b, &out), 0);
        ASSERT_EQ(out, want) << y1 << "-" << m1 << "-" << d1 << " / " << y2 << "-" << m2 << "-"
                             << d2;
        ++rows;
    }
    pclose(p);
    ASSERT_GT(rows, 3500) << "python3 oracle did not run";
}

TEST(DateFunctions, ToUtc)
{
    const struct {
        wvtime in;
        int32_t rc;
        wvtime want;
    } cases[] = {
        {make(2020, 1, 1, 1, 0, 0, 0, 480), 0, make(2019, 12, 31, 17, 0, 0, 0, 0)},
        {make(2020, 12, 31, 20, 30, 5, 7, -779), 0, make(2021, 1, 1, 9, 29, 5, 7, 0)},
        {make(2024, 2, 29, 0, 0, 0, 0, 840), 0, make(2024, 2, 28, 10, 0, 0, 0, 0)},
        {make(2024, 2, 29, 0, 0, 0, 0, 0), 0, make(2024, 2, 29, 0, 0, 0, 0, 0)},
        // No zone: no instant to move (the zone word 1000 is not minutes).
        {make(2020, 1, 1, 1), EC_INVALID_PARAM_VALUE, make(2020, 1, 1, 1)},
        {make(9999, 12, 31, 23, 0, 0, 0, -300), EC_DATETIME_OVERFLOW,
         make(9999, 12, 31, 23, 0, 0, 0, -300)},
    };
    // The zone is in minutes and is subtracted: 01:00 at +480 is 17:00 the day before. 20:30:05 at
    // -779 moves forward 12 h 59 min into the next year. The result carries zone 0.
    for (const auto &c : cases) {
        wvtime v = c.in;
        EXPECT_EQ(wvtime_to_utc(&v), c.rc) << text_of(c.in);
        // The whole value is compared, so a refused conversion must leave the input unchanged. For
        // example, 9999-12-31 23:00 at -300 would become 10000-01-01 04:00.
        EXPECT_EQ(text_of(v), text_of(c.want)) << text_of(c.in);
    }
}

TEST(DateFunctions, ConvertWeekday)
{
    const struct {
        const char *text;
        int32_t want;
    } cases[] = {
        {"Tues", 2},
        {"TUESDAY", 2},
        {"tuesday", 2},
        {"TUE", 8},
        {"Thurs", 4},
        {"THU", 8},
        {"sun", 0},
        {"Saturday", 6},
        {"wed", 3},
        {"7", 6},
        {"7x", 6},
        {"01", 0},
        {"0", 8},
        {"8", 8},
        {" +3z", 2},
        {"-1", 8},
        {"", 8},
        {"Sundays", 8},
        {"99999999999999999999", 8},
        {"3 ", 2},
        {"Fri", 5},
        {"MONDAY", 1},
    };
    // With selector 0, names match in any letter case, and some abbreviations are accepted and
    // others are not. Numbers 1-7 map to 0-6 with Sunday as 1. Leading spaces, a plus sign and
    // trailing characters are tolerated ("7x" gives 6). Zero, eight, negative numbers, overlong
    // digits and unmatched text all give 8.
    for (const auto &c : cases)
        EXPECT_EQ(wvtime_convert_weekday(0, c.text), c.want) << '"' << c.text << '"';
    // A null text gets the same answer, 8, as an unmatched one.
    EXPECT_EQ(wvtime_convert_weekday(0, nullptr), 8);
    // The native names of each table.
    for (int32_t sel : {0, 1, 2, 1000}) {
        // Each selector has its own name table, and each table's own day names must come back as
        // their index 0-6.
        const dtfmt_chars *t = wvtime_get_global_dtfmt_chars(sel);
        for (int32_t d = 0; d < 7; d++) {
            // The day entries are fixed-width fields, so strnlen bounded by the field size finds
            // the length without relying on a terminator.
            std::string name(t->day[d], strnlen(t->day[d], sizeof t->day[d]));
            EXPECT_EQ(wvtime_convert_weekday(sel, name.c_str()), d) << "selector " << sel;
        }
    }
}

// ---- Files -----------------------------------------------------------------

class FileTimes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp makes a private directory, so parallel runs do not share the file. The file
        // inside is created empty.
        char tmpl[] = "/tmp/wvfunc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/f";
        FILE *f = fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    void TearDown() override
    {
        // The file goes first because rmdir removes only an empty directory.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

// Around both changes of 2024 in New York: the last second of standard
// time and the first of summer time in March, both passes through 01:30 in
// November (touch reads the ambiguous one its own way; the oracle reads the
// file after it).
TEST_F(FileTimes, AgainstPythonAroundDaylightSavingChanges)
{
    TzGuard tz("America/New_York");
    // Without the zone data the C library would answer in UTC and the test
    // would pass without a change of daylight saving time in it.
    const time_t july = 1720109109;
    // Probing a July instant checks that the zone data loaded: New York must be four hours behind
    // UTC in summer.
    struct tm probe {
    };
    ASSERT_NE(localtime_r(&july, &probe), nullptr);
    ASSERT_EQ(probe.tm_gmtoff, -4 * 3600) << "no zone data for America/New_York (tzdata)";
    // The stamps mix local-time texts and @-prefixed epoch seconds. They include dates before 1970
    // and the epoch itself.
    const char *stamps[] = {
        "2024-03-10 01:59:59", "2024-03-10 03:00:00", "@1710053999", "@1710054000",
        "2024-11-03 00:59:59", "2024-11-03 01:30:00", "@1730611800", "@1730615400",
        "2024-11-03 02:00:00", "1969-07-20 20:17:40", "@0"};
    int checked = 0;
    for (const char *stamp : stamps) {
        // touch gives the file the stamp's time, and the oracle then reads the file's times back.
        const std::string cmd = std::string("touch -d '") + stamp + "' " + path_;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        FILE *p = python("filetime " + path_);
        ASSERT_NE(p, nullptr);
        int t[2][6];
        // n adds up the fields read. It reaches 12 only if the oracle printed two full rows of six
        // fields.
        int n = 0;
        for (int i = 0; i < 2; i++)
            n += fscanf(p, "%d %d %d %d %d %d", &t[i][0], &t[i][1], &t[i][2], &t[i][3], &t[i][4],
                        &t[i][5]);
        pclose(p);
        ASSERT_EQ(n, 12) << "python3 oracle did not run";
        // Row 0 of the oracle is compared with which 0 and row 1 with which 1. Each is a local
        // wall time without a zone.
        for (int which = 0; which < 2; which++) {
            wvtime v{};
            ASSERT_EQ(wvtime_get_file_create_time(path_.c_str(), &v, which), 0) << stamp;
            EXPECT_EQ(text_of(v), text_of(make(t[which][0], t[which][1], t[which][2], t[which][3],
                                               t[which][4], t[which][5])))
                << stamp << " which " << which;
            ++checked;
        }
    }
    // 11 stamps with two times each gives 22.
    EXPECT_EQ(checked, 22);
}

TEST_F(FileTimes, Refusals)
{
    // Every refusal below must leave this value as it was.
    wvtime v = make(2000, 1, 1);
    const wvtime before = v;
    // A missing file and an unknown selector get different codes, as does a null path.
    EXPECT_EQ(wvtime_get_file_create_time((dir_ + "/missing").c_str(), &v, 1), EC_FILE_NOT_EXIST);
    EXPECT_EQ(wvtime_get_file_create_time(path_.c_str(), &v, 2), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(wvtime_get_file_create_time(nullptr, &v, 0), EC_INVALID_PARAM_VALUE);
    EXPECT_EQ(text_of(v), text_of(before));
}

// A storage-manager path takes the two times the storage manager reports
// (the stand-in reports the modification time and one second after it).
TEST_F(FileTimes, StorageManagerPath)
{
    // In UTC, the expected local time equals the time set on the file.
    TzGuard tz("UTC");
    // After install, a path that starts with '+' is resolved by the fake storage layer under dir_.
    // The plain file created under its root is the one it reports on.
    fake::install(dir_);
    const std::string local = fake::asm_root() + "/g";
    ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
    FILE *f = fopen((local + "/f").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The same second is used for both the access and modification times.
    const struct timespec ts[2] = {{1709634030, 0}, {1709634030, 0}}; // 2024-03-05 10:20:30
    ASSERT_EQ(utimensat(AT_FDCWD, (local + "/f").c_str(), ts, 0), 0);
    wvtime v{};
    // Selector 0 reports the set time and selector 1 reports one second later.
    EXPECT_EQ(wvtime_get_file_create_time("+g/f", &v, 0), 0);
    EXPECT_EQ(text_of(v), text_of(make(2024, 3, 5, 10, 20, 30)));
    EXPECT_EQ(wvtime_get_file_create_time("+g/f", &v, 1), 0);
    EXPECT_EQ(text_of(v), text_of(make(2024, 3, 5, 10, 20, 31)));
    EXPECT_EQ(wvtime_get_file_create_time("+g/missing", &v, 0), EC_FILE_NOT_EXIST);
    // When the attribute query fails, the error is reported the same way as a missing file.
    fake::fail("asm:file_attributes_get", -1);
    EXPECT_EQ(wvtime_get_file_create_time("+g/f", &v, 0), EC_FILE_NOT_EXIST);
    fake::uninstall();
    unlink((local + "/f").c_str());
    // These removals empty dir_, so that TearDown's rmdir can succeed.
    std::filesystem::remove_all(dir_ + "/asm");
    std::filesystem::remove_all(dir_ + "/wfs");
}

// A modification time in year 10001 has a local text the value cannot
// hold: an error, and the caller's value as it was. Needs a file system
// that keeps such times (tmpfs does; ext4 stops in 2446).
TEST(FileTimesFar, YearPast9999IsRefused)
{
    TzGuard tz("UTC");
    // mkstemp under /dev/shm gives a file on a memory file system. When it fails the test is
    // skipped, not failed.
    char tmpl[] = "/dev/shm/wvfunc.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/shm";
    const time_t far = 253402300800LL + 86400LL * 400; // 10001-02-04
    const struct timespec ts[2] = {{far, 0}, {far, 0}};
    // futimens sets both the access and modification times to the far time, and it also makes the
    // status-change time now.
    ASSERT_EQ(futimens(fd, ts), 0);
    struct stat st {
    };
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    // The time is read back to find a file system that clamps it. In that case the test is
    // skipped.
    if (st.st_mtime != far) {
        unlink(tmpl);
        GTEST_SKIP() << "the file system does not keep a time in year 10001";
    }
    wvtime v = make(2000, 1, 1);
    const wvtime before = v;
    // Selector 1 reads the year-10001 modification time and must fail without writing to v.
    EXPECT_EQ(wvtime_get_file_create_time(tmpl, &v, 1), EC_INVALID_DATETIME);
    EXPECT_EQ(text_of(v), text_of(before));
    // The status change is now, which reads back.
    EXPECT_EQ(wvtime_get_file_create_time(tmpl, &v, 0), 0);
    // Only a lower bound is checked, because the real clock gives the status-change time.
    EXPECT_GE(v.year, 2024);
    unlink(tmpl);
}

// ---- SCNs ------------------------------------------------------------------

TEST(Scn, LayoutAndDecode)
{
    // The layout subtracts this base second from the floored Unix second, shifts the result left
    // 10 bits and puts the 0-999 milliseconds in the low 10 bits. For example, base + 12345 ms
    // becomes (12 << 10) | 345.
    const int64_t base_ms = 1531872000LL * 1000;
    const struct {
        int64_t ms;
        int64_t seconds;
        int32_t milli;
    } cases[] = {
        {base_ms + 12345, 1531872012, 345},
        {base_ms, 1531872000, 0},
        {base_ms - 1, 1531871999, 999},
        // Before 1970 the milliseconds are still 0..999 of a floored second.
        {-1, -1, 999},
        {-1000, -1, 0},
        {-1001, -2, 999},
        {0, 0, 0},
        {253402300799999LL, 253402300799LL, 999},
    };
    for (const auto &c : cases) {
        // Division floors toward minus infinity: -1 ms is second -1 with 999 ms, and -1001 ms is
        // second -2 with 999 ms.
        const int64_t scn = wvtime_get_orascn_by_unix_msec(c.ms);
        EXPECT_EQ(scn & 0x3FF, c.milli) << c.ms;
        EXPECT_EQ(scn >> 10, c.seconds - 1531872000) << c.ms;
        int64_t s = 0;
        int32_t m = -1;
        // The decoder adds the base back and must recover the same second and millisecond.
        wvtime_orascn_decode(scn, &s, &m);
        EXPECT_EQ(s, c.seconds) << c.ms;
        EXPECT_EQ(m, c.milli) << c.ms;
    }
    // The ends of the range: the milliseconds come out whole (the seconds
    // wrap in the high bits there, as the header says; found by fuzzing).
    for (const auto &[ms, milli] :
         {std::pair<int64_t, int32_t>{INT64_MIN, 192}, {INT64_MAX, 807}}) {
        const int64_t scn = wvtime_get_orascn_by_unix_msec(ms);
        int64_t s = 0;
        int32_t m = -1;
        wvtime_orascn_decode(scn, &s, &m);
        // The millisecond is the floored remainder of the extreme input. For INT64_MIN, -...808
        // gives 1000 - 808 = 192, and for INT64_MAX it gives 807.
        EXPECT_EQ(m, milli) << ms;
    }
    // Ordered as the times are, on both sides of 1970.
    int64_t prev = wvtime_get_orascn_by_unix_msec(-5000);
    // The step is 7 ms across zero. Because the milliseconds stay in 0-999, (second << 10) | milli
    // grows whenever the time does.
    for (int64_t ms = -4999; ms <= 5000; ms += 7) {
        const int64_t scn = wvtime_get_orascn_by_unix_msec(ms);
        ASSERT_GT(scn, prev) << ms;
        prev = scn;
    }
}

// A clock that moves 1.3 ms at each reading, across a second boundary: each
// SCN is the reading's own, so they strictly increase; seconds and
// milliseconds of two readings would step back at the boundary.
int64_t g_tick_usec = 0;
// Each call moves the clock 1300 us forward and returns the new reading, so the test can see
// exactly what the SCN code read.
int64_t stepping_clock()
{
    g_tick_usec += 1300;
    return g_tick_usec;
}

TEST(Scn, StrictlyIncreasesAcrossASecondBoundary)
{
    // g_wall_usec is the module's wall-clock function pointer. It is saved here so it can be put
    // back.
    int64_t (*saved)(void) = wvt::g_wall_usec;
    // 0.99 s into second 1700000000, so the 40 readings of 1.3 ms each cross into the next second.
    g_tick_usec = 1700000000LL * 1000000 + 990000;
    wvt::g_wall_usec = stepping_clock;
    std::vector<int64_t> scns;
    std::vector<int64_t> expect;
    for (int i = 0; i < 40; i++) {
        scns.push_back(wvtime_get_orascn());
        // g_tick_usec now holds the reading that wvtime_get_orascn just took, so this is the SCN
        // that reading alone should give.
        expect.push_back(wvtime_get_orascn_by_unix_msec(g_tick_usec / 1000));
    }
    // The real clock is restored before any check, so a failure cannot leave the stepping clock in
    // place.
    wvt::g_wall_usec = saved;
    for (size_t i = 0; i < scns.size(); i++) {
        EXPECT_EQ(scns[i], expect[i]) << i;
        if (i > 0) {
            EXPECT_GT(scns[i], scns[i - 1]) << i;
        }
    }
    int64_t s = 0;
    int32_t m = 0;
    wvtime_orascn_decode(scns.back(), &s, &m);
    // The last reading is 0.990 s + 40 × 1.3 ms = 1.042 s past 1700000000, so the decoded second
    // is 1700000001.
    EXPECT_EQ(s, 1700000001);
}

TEST(Scn, CurrentTimeIsNow)
{
    ClockGuard clock(1531872012345678LL);
    const int64_t scn = wvtime_get_orascn();
    // 1531872012345678 us is 12 s past the base and 345 ms. The 678 us are dropped.
    EXPECT_EQ(scn, (12LL << 10) | 345);
}

TEST(DateFunctions, FormatRecordPredicate)
{
    // The record is 84 bytes. The first 76 are filled with 0xFF, the 4-byte word is copied in host
    // byte order at offset 76, and the last 4 bytes stay zero.
    unsigned char rec[84] = {};
    const struct {
        int32_t word;
        int32_t want;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {-1, 0}, {0x101, 0}};
    for (const auto &c : cases) {
        memset(rec, 0xFF, 76);
        memcpy(rec + 76, &c.word, 4);
        // Only the words 1 and 2 give 1. Since 0x101 gives 0, the whole word is compared, not only
        // its low byte.
        EXPECT_EQ(wvtime_dt_fmt_is_for_xdec_and_date(rec), c.want) << c.word;
    }
}

} // namespace
} // namespace func_test
