// Fixed text of packed values, the time word and the conversion styles.
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <string>

#include "tz_guard.h"
#include "wv/calc_var.h"
#include "wv/wvdt_text.h"
#include "wv_test.h"

namespace fixed_text_test
{
namespace
{

// Trailing zeros of the fraction are dropped, and a zero fraction drops the dot too. 120000 µs
// prints .12 and 1 µs prints .000001. The nano form takes nanoseconds, so 5 prints .000000005, and
// the year keeps its sign.
TEST(FixedText, PackedValuesPrintTheirFields)
{
    struct Case {
        int32_t y, mo, d, h, mi, s, f;
        bool nano;
        const char *want;
    } cases[] = {
        {2001, 2, 3, 4, 5, 6, 120000, false, "2001-02-03 04:05:06.12"},
        {2001, 2, 3, 4, 5, 6, 0, false, "2001-02-03 04:05:06"},
        {2001, 2, 3, 4, 5, 6, 1, false, "2001-02-03 04:05:06.000001"},
        {2001, 2, 3, 4, 5, 6, 5, true, "2001-02-03 04:05:06.000000005"},
        {2001, 2, 3, 4, 5, 6, 999999999, true, "2001-02-03 04:05:06.999999999"},
        {-4712, 1, 1, 23, 59, 59, 500000, false, "-4712-01-01 23:59:59.5"},
        {9999, 12, 31, 0, 0, 0, 100000000, true, "9999-12-31 00:00:00.1"},
    };
    for (const Case &c : cases) {
        // Sized for the larger DATETIME(9) form so one buffer serves both encoders.
        uint8_t dt[WVDT_DATETIME9_LEN] = {};
        char buf[WVDT_TEXT_MAX];
        if (c.nano) {
            wvdt2_encode(dt, c.y, c.mo, c.d, c.h, c.mi, c.s, c.f);
            // The to_char functions return 1 after writing text and 0 when they refuse the value.
            ASSERT_EQ(wvdt2_to_char(dt, buf), 1);
        } else {
            wvdt_encode(dt, c.y, c.mo, c.d, c.h, c.mi, c.s, c.f);
            ASSERT_EQ(wvdt_to_char(dt, buf), 1);
        }
        EXPECT_STREQ(buf, c.want);
    }
    uint8_t date[WVDT_DATE_LEN];
    char buf[WVDT_TEXT_MAX];
    ASSERT_EQ(wvdt_date_encode(date, -4712, 1, 1), 0);
    ASSERT_EQ(wv_date_to_char(date, buf), 1);
    EXPECT_STREQ(buf, "-4712-01-01");
    uint8_t time[WVDT_TIME_LEN] = {};
    wv_time_set_hour(time, 7);
    wv_time_set_min(time, 8);
    wv_time_set_sec(time, 9);
    // 250000 µs prints as .25, with the same trimming as datetimes.
    wv_time_set_msec(time, 250000);
    ASSERT_EQ(wv_time_to_char(time, buf), 1);
    EXPECT_STREQ(buf, "07:08:09.25");
}

// Month 13, hour 24, an oversized fraction and 31 February are each refused.
TEST(FixedText, DamagedValuesWriteNothing)
{
    char buf[WVDT_TEXT_MAX];
    memset(buf, 'x', sizeof buf);
    uint8_t date[WVDT_DATE_LEN] = {};
    wv_date_set_year(date, 2001);
    wv_date_set_month(date, 13);
    wv_date_set_day(date, 1);
    EXPECT_EQ(wv_date_to_char(date, buf), 0);
    uint8_t time[WVDT_TIME_LEN] = {};
    wv_time_set_hour(time, 24);
    EXPECT_EQ(wv_time_to_char(time, buf), 0);
    // Decision: a damaged DATETIME(9) would print 33 bytes (a year of five
    // digits, a ten-digit fraction); it is refused like the others.
    uint8_t dt[WVDT_DATETIME9_LEN] = {};
    wvdt2_encode(dt, 2001, 2, 3, 4, 5, 6, 0);
    wvdt_set_msec_low(dt, 0x3FFFFFFF, 1);
    EXPECT_EQ(wvdt2_to_char(dt, buf), 0);
    uint8_t dt6[WVDT_DATETIME_LEN] = {};
    wvdt_encode(dt6, 2001, 2, 31, 4, 5, 6, 0);
    EXPECT_EQ(wvdt_to_char(dt6, buf), 0);
    // The buffer is still all 'x', so a refused call writes nothing, not even a terminator.
    for (char c : buf)
        EXPECT_EQ(c, 'x');
}

TEST(FixedText, FromCharPacksTheLiteral)
{
    uint8_t dt[WVDT_DATETIME_LEN] = {};
    // 0 means the literal was packed, and printing it back gives the same text.
    ASSERT_EQ(wvdt_from_char("2024-01-15 10:30:45.5", dt), 0);
    char buf[WVDT_TEXT_MAX];
    ASSERT_EQ(wvdt_to_char(dt, buf), 1);
    EXPECT_STREQ(buf, "2024-01-15 10:30:45.5");
    uint8_t keep[WVDT_DATETIME_LEN];
    memset(keep, 0xAB, sizeof keep);
    // A bad literal returns EC_INVALID_DATETIME and leaves every 0xAB byte of the target in place.
    EXPECT_EQ(wvdt_from_char("2024-13-01", keep), EC_INVALID_DATETIME);
    for (uint8_t b : keep)
        EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(wvdt_from_char("", dt), 109);
}

TEST(FixedText, SmallYearsReadBackInEveryMode)
{
    // Modes 3 and 4 read a year of one or two digits as one of this
    // century: the text of year 5 must not come back as 2005.
    const int32_t saved = global_calc_var.compatible_mode;
    for (int32_t mode = 0; mode <= 7; ++mode) {
        global_calc_var.compatible_mode = mode;
        for (int32_t y : {1, 5, 49, 50, 70, 99, 100, 999, 2024, -5}) {
            if (mode == 3 && y < 0)
                continue; // mode 3 reads no signed year at all
            uint8_t dt[WVDT_DATETIME_LEN] = {}, back[WVDT_DATETIME_LEN] = {};
            wvdt_encode(dt, y, 3, 15, 10, 20, 30, 0);
            char buf[WVDT_TEXT_MAX];
            ASSERT_EQ(wvdt_to_char(dt, buf), 1);
            ASSERT_EQ(wvdt_from_char(buf, back), 0) << "mode " << mode << ": " << buf;
            // The whole packed value must match byte for byte, not only the year.
            EXPECT_EQ(memcmp(dt, back, sizeof dt), 0) << "mode " << mode << ": " << buf;
            uint8_t date[WVDT_DATE_LEN];
            ASSERT_EQ(wvdt_date_encode(date, y, 3, 15), 0);
            ASSERT_EQ(wv_date_to_char(date, buf), 1);
            ASSERT_EQ(wvdt_from_char(buf, back), 0) << "mode " << mode << ": " << buf;
            EXPECT_EQ(wvdt_get_year(back), y) << "mode " << mode << ": " << buf;
        }
    }
    // In mode 3, year 5 prints padded to four digits, 0005.
    global_calc_var.compatible_mode = 3;
    uint8_t date[WVDT_DATE_LEN];
    char buf[WVDT_TEXT_MAX];
    ASSERT_EQ(wvdt_date_encode(date, 5, 3, 15), 0);
    ASSERT_EQ(wv_date_to_char(date, buf), 1);
    EXPECT_STREQ(buf, "0005-03-15");
    global_calc_var.compatible_mode = saved;
}

TEST(TimeWord, SplitAndClock)
{
    struct timeval before {
    }, after{};
    gettimeofday(&before, nullptr);
    // The word must fall between two gettimeofday readings taken around it, so it reads the
    // current wall clock.
    const uint64_t word = wv_get_time_with_micro();
    gettimeofday(&after, nullptr);
    uint64_t s = 0;
    uint32_t us = 0;
    wv_time_with_micro_split(word, &s, &us);
    const int64_t t = static_cast<int64_t>(s) * 1000000 + us;
    EXPECT_GE(t, int64_t{before.tv_sec} * 1000000 + before.tv_usec);
    EXPECT_LE(t, int64_t{after.tv_sec} * 1000000 + after.tv_usec);
    EXPECT_LT(us, 1000000u);
    const int32_t ms = wv_get_millisec();
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 999);
    // Seconds sit above bit 20 and microseconds in the low 20 bits, which hold up to 1048575 and
    // so cover 999999.
    wv_time_with_micro_split((uint64_t{12345} << 20) | 999999, &s, &us);
    EXPECT_EQ(s, 12345u);
    EXPECT_EQ(us, 999999u);
}

TEST(TimeWord, CharToTimeRoundTripsInLocalTime)
{
    // TzGuard sets the process time zone for its scope, so each round trip runs in that zone's
    // local time.
    for (const char *tz : {"America/New_York", "UTC", "Asia/Kolkata"}) {
        TzGuard guard(tz);
        for (const char *text : {"2024-01-15 10:30:45.25", "2024-07-15 10:30:45.000001",
                                 "2001-01-01 00:00:00.5", "2038-01-19 03:14:08"}) {
            uint64_t word = 0;
            ASSERT_EQ(char_to_time(text, &word), 0) << tz << " " << text;
            char buf[WVDT_TEXT_MAX];
            ASSERT_EQ(time_to_char(word, buf), 1);
            EXPECT_STREQ(buf, text) << tz;
            // wvtime_cvt_rrec_time must give back the local fields of the text with no zone,
            // compared byte for byte.
            const wvtime v = wvtime_cvt_rrec_time(word);
            wvtime want{};
            int32_t y, mo, d, h, mi, s, f;
            sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
            f = 0;
            const char *dot = strchr(text, '.');
            if (dot != nullptr) {
                std::string frac(dot + 1);
                // The fraction digits are right-padded to nine to give nanoseconds, so ".25"
                // becomes 250000000.
                frac.resize(9, '0');
                f = atoi(frac.c_str());
            }
            wvtime_encode_without_check(&want, y, mo, d, h, mi, s, f, WVTIME_NO_ZONE);
            EXPECT_EQ(memcmp(&v, &want, sizeof v), 0) << tz << " " << text;
        }
    }
    TzGuard guard("America/New_York");
    uint64_t jan = 0, jul = 0;
    ASSERT_EQ(char_to_time("2024-01-15 12:00:00", &jan), 0);
    ASSERT_EQ(char_to_time("2024-07-15 12:00:00", &jul), 0);
    // Standard time is UTC-5 and summer time UTC-4.
    EXPECT_EQ((jan >> 20) % 86400, 17u * 3600);
    EXPECT_EQ((jul >> 20) % 86400, 16u * 3600);
    uint64_t word = 77;
    // On failure word keeps its preset 77.
    EXPECT_EQ(char_to_time("nonsense", &word), EC_INVALID_DATETIME);
    EXPECT_EQ(word, 77u);
}

TEST(ConversionStyles, TextsBySelector)
{
    struct Case {
        int32_t style, selector;
        const char *want;
    } cases[] = {
        {120, 0, "yyyy-mm-dd hh24:mi:ss"},
        {120, 3, "yyyy-mm-dd hh24:mi:ss TZH:TZM"},
        {0, 1, "mon dd yyyy hh:mi AM"},
        {100, 3, "mon dd yyyy hh:mi AM TZH:TZM"},
        {1, 3, "mm/dd/yy"},
        {112, 0, "yyyymmdd"},
        {126, 0, "yyyy-mm-dd\"T\"hh24:mi:ss.fftzh:tzm"},
        {126, 3, "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"tzh:tzm\""},
        {127, 3, "yyyy-mm-dd\"T\"hh24:mi:ss.ff\"Z\""},
        {131, 3, "dd/mm/yyyy hh:mi:ss.ms AM TZH:TZM"},
    };
    // Each style and selector maps to a fixed format string. In these cases selector 3 adds a zone
    // part for styles 120, 100 and 131.
    for (const Case &c : cases) {
        const char *got = wvdt_fmt_str_by_style(c.style, c.selector);
        ASSERT_NE(got, nullptr) << c.style;
        EXPECT_STREQ(got, c.want) << c.style;
    }
    // Unlisted style numbers, including negative and large ones, return nullptr.
    for (int32_t none : {15, 19, 26, 99, 115, 119, 122, 125, 128, 129, 132, -1, 1000})
        EXPECT_EQ(wvdt_fmt_str_by_style(none, 0), nullptr) << none;
}

} // namespace
} // namespace fixed_text_test
