// Unix seconds, day counts and digit-written dates against Python's
// calendar.timegm, timedelta and toordinal.
#include <stdio.h>
#include <string.h>

#include <string>

#include "wv/wvtime_unix.h"
#include "wv_test.h"

namespace unix_test
{
namespace
{

// Builds an expected record with the unchecked encoder. A byte comparison then lines up with
// values produced the same way. Omitted time fields mean midnight, no fraction and no zone.
wvtime mk(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
          int32_t ns = 0, int32_t zone = WVTIME_NO_ZONE)
{
    wvtime v{};
    wvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, zone);
    return v;
}

// A parse failure is recorded as a non-fatal test failure, and the zero-initialised value is still
// returned, so the caller goes on comparing.
xdec dec(const char *text)
{
    xdec v{};
    EXPECT_EQ(xdec_from_char(&v, text, static_cast<uint32_t>(strlen(text))), 0) << text;
    return v;
}

TEST(UnixPython, TimestampsDaysAndFromUnixTime)
{
    // The oracle's rows are counted at the end, and 40000 must arrive, so a run that prints
    // nothing fails there instead of passing silently.
    const std::string cmd = std::string("python3 ") + wvtest::source_dir() +
                            "/tests/calc/wvtime/unix_oracle.py 20000 9";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // %1s skips whitespace and reads one letter plus its terminator, so two bytes suffice; the
    // loop stops at end of output.
    char kind[2];
    int rows = 0;
    while (fscanf(p, "%1s", kind) == 1) {
        // 'T' rows give a broken-down time in microseconds with its expected seconds and day
        // count; every other letter is a seconds-to-date row.
        if (kind[0] == 'T') {
            int32_t y, mo, d, h, mi, s, us;
            long long secs, days;
            ASSERT_EQ(fscanf(p, "%d %d %d %d %d %d %d %lld %lld", &y, &mo, &d, &h, &mi, &s, &us,
                             &secs, &days),
                      9);
            // The oracle speaks microseconds, the record nanoseconds.
            const wvtime v = mk(y, mo, d, h, mi, s, us * 1000);
            int64_t got = 0;
            ASSERT_EQ(wvtime_unix_timestamp(&v, &got, 0), 0);
            // Seconds are counted from the start of the second: whole
            // seconds elapsed when the value lies after 1970, boundaries
            // otherwise, as the second count of DATEDIFF gives them.
            ASSERT_EQ(got, secs) << y << "-" << mo << "-" << d;
            // With the rounding flag set, the expected count is one higher from half a second up:
            // 00:00:01.5 gives 2 where the unrounded call gives 1.
            ASSERT_EQ(wvtime_unix_timestamp(&v, &got, 1), 0);
            ASSERT_EQ(got, secs + (us > 499999 ? 1 : 0)) << y << "-" << mo << "-" << d;
            ASSERT_EQ(wvtime_to_days(&v, &got), 0);
            ASSERT_EQ(got, days);
        } else {
            long long s;
            int32_t y, mo, d, h, mi, sec;
            ASSERT_EQ(fscanf(p, "%lld %d %d %d %d %d %d", &s, &y, &mo, &d, &h, &mi, &sec), 7);
            wvtime v{};
            // Zone offset 0, and the seconds narrowed to 32 bits, are the inputs; the expected
            // record below also carries zone 0.
            ASSERT_EQ(wvtime_from_unix_time(0, static_cast<int32_t>(s), &v), 0);
            const wvtime want = mk(y, mo, d, h, mi, sec, 0, 0);
            // memcmp checks every byte of the record, the zone included, not just the date fields.
            ASSERT_EQ(memcmp(&v, &want, sizeof v), 0) << s;
        }
        ++rows;
    }
    pclose(p);
    ASSERT_EQ(rows, 40000) << "python3 oracle did not run";
}

TEST(UnixDigits, DatesAndTimesWrittenInDigits)
{
    struct Case {
        int64_t n;
        int32_t rc;
        int32_t y, mo, d, h, mi, s;
    } cases[] = {
        {690101, 0, 2069, 1, 1, 0, 0, 0},
        {700101, 0, 1970, 1, 1, 0, 0, 0},
        {991231, 0, 1999, 12, 31, 0, 0, 0},
        {1000101, 0, 100, 1, 1, 0, 0, 0},
        {20240229, 0, 2024, 2, 29, 0, 0, 0},
        {20230229, EC_DAY_RANGE, 0, 0, 0, 0, 0, 0},
        {20241301, EC_MONTH_RANGE, 0, 0, 0, 0, 0, 0},
        {20240115103045, 0, 2024, 1, 15, 10, 30, 45},
        {20240115243045, EC_HOUR_RANGE, 0, 0, 0, 0, 0, 0},
        {20240115106045, EC_MINUTE_RANGE, 0, 0, 0, 0, 0, 0},
        {20240115103060, EC_SECOND_RANGE, 0, 0, 0, 0, 0, 0},
        {99991231235959, 0, 9999, 12, 31, 23, 59, 59},
        {100000000000000, EC_INVALID_ARG_VALUE, 0, 0, 0, 0, 0, 0},
        // Decision: negative numbers are refused; narrowed to 32 bits they
        // could wrap into a valid date.
        {-1, EC_INVALID_ARG_VALUE, 0, 0, 0, 0, 0, 0},
        {-4274967296LL + 20240115, EC_INVALID_ARG_VALUE, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The output starts filled with unrelated non-zero fields, so a success must overwrite
        // each of them, zone and fraction included.
        wvtime v = mk(1, 2, 3, 4, 5, 6, 7, 8);
        // Six digits are read as YYMMDD with 70 as the century pivot (690101 is 2069, 700101 is
        // 1970). Seven or more digits carry the full year (1000101 is year 100), and fourteen add
        // hours, minutes and seconds.
        EXPECT_EQ(wvtime_unix_timestamp_low(c.n, &v), c.rc) << c.n;
        if (c.rc == 0) {
            const wvtime want = mk(c.y, c.mo, c.d, c.h, c.mi, c.s, 0, 0);
            EXPECT_EQ(memcmp(&v, &want, sizeof v), 0) << c.n;
        }
    }
}

TEST(UnixFrom, ZonesAndDecimalSeconds)
{
    wvtime v{};
    // 86400 seconds is exactly one day past the epoch.
    ASSERT_EQ(wvtime_from_unix_time(0, 86400, &v), 0);
    wvtime want = mk(1970, 1, 2, 0, 0, 0, 0, 0);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0);
    // The first argument is a zone in minutes: 480 moves the same instant to 08:00, and -60 below
    // moves 0 back to 23:00 of the day before.
    ASSERT_EQ(wvtime_from_unix_time(480, 86400, &v), 0);
    want = mk(1970, 1, 2, 8, 0, 0, 0, 0);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0);
    ASSERT_EQ(wvtime_from_unix_time(-60, 0, &v), 0);
    want = mk(1969, 12, 31, 23, 0, 0, 0, 0);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0);

    struct Case {
        const char *secs;
        int32_t rc;
        int32_t y, mo, d, h, mi, s, ns;
    } cases[] = {
        {"1.5", 0, 1970, 1, 1, 0, 0, 1, 500000000},
        // Decision: seconds floored, the fraction counted forward.
        {"-1.5", 0, 1969, 12, 31, 23, 59, 58, 500000000},
        {"-0.0000001", 0, 1970, 1, 1, 0, 0, 0, 0},
        {"-0.25", 0, 1969, 12, 31, 23, 59, 59, 750000000},
        {"0.1234565", 0, 1970, 1, 1, 0, 0, 0, 123457000},
        {"0.9999996", 0, 1970, 1, 1, 0, 0, 1, 0},
        {"2147483647.5", 0, 2038, 1, 19, 3, 14, 7, 500000000},
        {"-2147483648", 0, 1901, 12, 13, 20, 45, 52, 0},
        {"2147483648", EC_DATA_LOSE, 0, 0, 0, 0, 0, 0, 0},
        {"-2147483648.5", EC_DATA_LOSE, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const xdec x = dec(c.secs);
        // The output is pre-filled and copied so that a failing conversion can be shown to leave
        // every byte as it was.
        wvtime out = mk(1, 1, 1);
        const wvtime before = out;
        // Fractions are rounded to microseconds: 0.1234565 keeps 123457000 ns and 0.9999996
        // becomes a whole second. 2147483648 is one past the int32 range, hence EC_DATA_LOSE.
        EXPECT_EQ(wvtime_from_unix_time_dec_to_dt(&x, 0, &out), c.rc) << c.secs;
        if (c.rc == 0) {
            want = mk(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, 0);
            EXPECT_EQ(memcmp(&out, &want, sizeof out), 0)
                << c.secs << " " << out.year << "-" << int(out.month) << "-" << int(out.day) << " "
                << int(out.hour) << ":" << int(out.minute) << ":" << int(out.second);
        } else {
            EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
        }
    }
}

TEST(UnixTimestamp, DecimalWithFraction)
{
    struct Case {
        wvtime v;
        const char *want;
    } cases[] = {
        {mk(1970, 1, 1, 0, 0, 1, 500000000), "1.5"},
        {mk(1970, 1, 1, 0, 0, 1, 1234567), "1.001235"},
        {mk(1970, 1, 1, 0, 0, 1, 0), "1"},
        {mk(1969, 12, 31, 23, 59, 59, 500000000), "-0.5"},
    };
    for (const Case &c : cases) {
        int64_t s = 0;
        ASSERT_EQ(wvtime_unix_timestamp(&c.v, &s, 0), 0);
        xdec out{};
        // The decimal joins the whole seconds just computed with the nanosecond field rounded to
        // six places: 1 s and 1234567 ns give 1.001235, and a zero fraction gives a plain 1.
        ASSERT_EQ(wvtime_unix_timestamp_num_to_dec(&c.v, s, &out), 0);
        const xdec want = dec(c.want);
        EXPECT_EQ(xdec_cmp(&out, &want), 0) << c.want;
    }
    wvtime b{};
    // The epoch's first instant is built carrying the zone passed in, here -300 minutes.
    EXPECT_EQ(wvtime_unix_build_begin_dt(&b, -300), 0);
    const wvtime want = mk(1970, 1, 1, 0, 0, 0, 0, -300);
    EXPECT_EQ(memcmp(&b, &want, sizeof b), 0);
}

} // namespace
} // namespace unix_test
