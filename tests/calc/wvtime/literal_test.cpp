// The literal reader: Python's fromisoformat on generated texts, the
// default text read back, cases and decisions by table, and every prefix
// of valid texts (run under the sanitizers in that tree).
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

#include "clock_guard.h"
#include "tz_guard.h"
#include "wv/calc_var.h"
#include "wv/wvtime_ivl.h"
#include "wv/wvtime_literal.h"
#include "wv_test.h"

namespace literal_test
{
namespace
{

wvtime mk(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
          int32_t ns = 0, int32_t zone = WVTIME_NO_ZONE)
{
    wvtime v{};
    wvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, zone);
    return v;
}

struct Settings {
    calc_var saved = global_calc_var;
    ~Settings() { global_calc_var = saved; }
};

std::string show(const wvtime &v)
{
    char b[96];
    snprintf(b, sizeof b, "%d-%d-%d %d:%d:%d.%d z%d", v.year, v.month, v.day, v.hour, v.minute,
             v.second, wvtime_get_msec(&v), v.zone);
    return b;
}

struct Read {
    int32_t ok, flags, prec, state;
    wvtime v;
};

Read read(const std::string &text, int32_t flags_in = 0)
{
    Read r{};
    r.flags = flags_in;
    r.state = -1;
    r.ok = wvtime_from_char_ex_new2(text.data(), static_cast<int32_t>(text.size()), &r.v, &r.flags,
                                    &r.prec, &r.state);
    return r;
}

TEST(LiteralPython, FromIsoformatTextsReadTheSame)
{
    Settings s;
    global_calc_var.datetime9_mode = 1;
    const std::string cmd = std::string("python3 ") + wvtest::source_dir() +
                            "/tests/calc/wvtime/literal_oracle.py 20000 4";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    int rows = 0;
    while (fgets(line, sizeof line, p) != nullptr) {
        char *bar = strchr(line, '|');
        ASSERT_NE(bar, nullptr);
        *bar = '\0';
        int32_t f[8];
        ASSERT_EQ(sscanf(bar + 1, "%d %d %d %d %d %d %d %d", &f[0], &f[1], &f[2], &f[3], &f[4],
                         &f[5], &f[6], &f[7]),
                  8);
        const Read r = read(line);
        ASSERT_EQ(r.ok, 1) << line;
        const wvtime want = mk(f[0], f[1], f[2], f[3], f[4], f[5], f[6] * 1000, f[7]);
        ASSERT_EQ(memcmp(&r.v, &want, sizeof want), 0) << line << " read " << show(r.v);
        ASSERT_EQ((r.flags & 8) != 0, f[7] != 1000) << line;
        ++rows;
    }
    pclose(p);
    ASSERT_EQ(rows, 20000) << "python3 oracle did not run";
}

TEST(LiteralDefaultText, EveryTypeReadsBackEqual)
{
    Settings s;
    global_calc_var.datetime9_mode = 1;
    std::mt19937 rng(5);
    const int32_t types[] = {WVTIME_TYPE_DATE,        WVTIME_TYPE_TIME,
                             WVTIME_TYPE_DATETIME,    WVTIME_TYPE_TIME_TZ,
                             WVTIME_TYPE_DATETIME_TZ, WVTIME_TYPE_DATETIME9,
                             WVTIME_TYPE_DATETIME9_TZ};
    for (int i = 0; i < 20000; ++i) {
        const int32_t y = std::uniform_int_distribution<int32_t>(-4712, 9999)(rng);
        const int32_t mo = std::uniform_int_distribution<int32_t>(1, 12)(rng);
        const int32_t d =
            std::uniform_int_distribution<int32_t>(1, wvtime_month_end_day(y, mo))(rng);
        if (y == 0 || wvtime_cmp_with_glgl(y, mo, d) == 0)
            continue;
        const int32_t type = types[i % 7];
        const bool zoned = type == WVTIME_TYPE_TIME_TZ || type == WVTIME_TYPE_DATETIME_TZ ||
                           type == WVTIME_TYPE_DATETIME9_TZ;
        const int32_t zone = zoned ? std::uniform_int_distribution<int32_t>(-779, 840)(rng) : 1000;
        const int32_t ns = type == WVTIME_TYPE_DATETIME9 || type == WVTIME_TYPE_DATETIME9_TZ
                               ? std::uniform_int_distribution<int32_t>(0, 999999999)(rng)
                               : std::uniform_int_distribution<int32_t>(0, 999999)(rng) * 1000;
        wvtime v = mk(y, mo, d, std::uniform_int_distribution<int32_t>(0, 23)(rng),
                      std::uniform_int_distribution<int32_t>(0, 59)(rng),
                      std::uniform_int_distribution<int32_t>(0, 59)(rng), ns, zone);
        wvtime_reset(&v, type);
        char buf[WVTIME_TEXT_MAX + 1];
        ASSERT_EQ(wvtime_to_char(&v, type, -1, buf), 0);
        wvtime back{};
        int32_t prec = 0;
        ASSERT_EQ(wvtime_from_char_ex3(buf, static_cast<int32_t>(strlen(buf)), type, &back, &prec),
                  0)
            << buf;
        ASSERT_EQ(memcmp(&back, &v, sizeof v), 0) << buf << " read " << show(back);
    }
}

TEST(LiteralDefaultText, SmallYearsReadBackInEveryMode)
{
    // Modes 3 and 4 take a year of one or two digits for one of this
    // century; the default text must not be read so.
    Settings s;
    global_calc_var.datetime9_mode = 1;
    for (int32_t mode = 0; mode <= 7; ++mode) {
        global_calc_var.compatible_mode = mode;
        for (int32_t y : {1, 5, 9, 10, 49, 50, 69, 70, 99, 100, 123, 999, 1000, 2024, -5, -99}) {
            // Mode 3 reads no signed year at all.
            if (mode == 3 && y < 0)
                continue;
            for (int32_t type : {WVTIME_TYPE_DATE, WVTIME_TYPE_DATETIME}) {
                wvtime v = mk(y, 3, 15, 10, 20, 30);
                wvtime_reset(&v, type);
                char buf[WVTIME_TEXT_MAX + 1];
                ASSERT_EQ(wvtime_to_char(&v, type, -1, buf), 0);
                wvtime back{};
                int32_t prec = 0;
                ASSERT_EQ(wvtime_from_char_ex3(buf, static_cast<int32_t>(strlen(buf)), type, &back,
                                               &prec),
                          0)
                    << "mode " << mode << ": " << buf;
                EXPECT_EQ(memcmp(&back, &v, sizeof v), 0)
                    << "mode " << mode << ": " << buf << " read " << show(back);
            }
        }
    }
}

TEST(Literal, AcceptedTextsOfThePart)
{
    Settings s;
    global_calc_var.datetime9_mode = 1;
    struct Case {
        const char *text;
        wvtime want;
        int32_t flags, state, prec;
    } cases[] = {
        {"2024-01-15", mk(2024, 1, 15), 0, 4, 0},
        {"2024-01-15 10:30:45", mk(2024, 1, 15, 10, 30, 45), 0, 7, 0},
        {"2024-01-15 10:30:45.123456789", mk(2024, 1, 15, 10, 30, 45, 123456789), 0, 8, 9},
        {"2024-01-15 10:30:45 +08:00", mk(2024, 1, 15, 10, 30, 45, 0, 480), 8, 10, 0},
        {"2024-01-15 10:30:45-05:30", mk(2024, 1, 15, 10, 30, 45, 0, -330), 8, 10, 0},
        {"20240115", mk(2024, 1, 15), 0, 4, 0},
        {"20240115103045", mk(2024, 1, 15, 10, 30, 45), 0, 7, 0},
        {"2024/1/5 1:2:3", mk(2024, 1, 5, 1, 2, 3), 0, 7, 0},
        {"2024.01.15", mk(2024, 1, 15), 0, 4, 0},
        {"2024 01 12", mk(2024, 1, 12), 0, 4, 0},
        {"  2024-01-15  ", mk(2024, 1, 15), 0, 4, 0},
        {"2024-01-15T10:30:45Z", mk(2024, 1, 15, 10, 30, 45, 0, 0), 8, 7, 0},
        {"2024-01-15T10:30:45 z", mk(2024, 1, 15, 10, 30, 45, 0, 0), 8, 7, 0},
        {"DATE '2024-01-15'", mk(2024, 1, 15), 2, 4, 0},
        {"TIMESTAMP '2024-01-15 10:30:45'", mk(2024, 1, 15, 10, 30, 45), 0, 7, 0},
        {"datetime'2024-01-15 1:2:3'", mk(2024, 1, 15, 1, 2, 3), 0, 7, 0},
        {"TIME '10:30:45'", mk(1900, 1, 1, 10, 30, 45), 1, 7, 0},
        {"10:30:45", mk(1900, 1, 1, 10, 30, 45), 1, 7, 0},
        {"2024-01-15 10:30:45 +08", mk(2024, 1, 15, 10, 30, 45, 0, 480), 8, 9, 0},
        {"2024-01-15 10:30:45 +0800", mk(2024, 1, 15, 10, 30, 45, 0, 480), 8, 10, 0},
        {"2024-01-15 10:30:45 +8:5", mk(2024, 1, 15, 10, 30, 45, 0, 485), 8, 10, 0},
        {"2024-01-15 10:30:45 +08:59", mk(2024, 1, 15, 10, 30, 45, 0, 539), 8, 10, 0},
        {"1582-10-10", mk(1582, 10, 15), 0, 4, 0},
        {"-0044-03-15", mk(-44, 3, 15), 0, 4, 0},
        {"-20210112", mk(-2021, 1, 12), 0, 4, 0},
        {"-4712-01-01", mk(-4712, 1, 1), 0, 4, 0},
        // Decisions: a trailing separator leaves the last field absent.
        {"2024-01-15 10:30:45.", mk(2024, 1, 15, 10, 30, 45), 0, 7, 0},
        {"2024-01-15 10:30:45 +", mk(2024, 1, 15, 10, 30, 45), 0, 8, 0},
        {"2024-01-15 10:30:", mk(2024, 1, 15, 10, 30), 0, 6, 0},
        {"2024-01-15 10:30:45 +08:", mk(2024, 1, 15, 10, 30, 45, 0, 480), 8, 9, 0},
    };
    for (const Case &c : cases) {
        const Read r = read(c.text);
        ASSERT_EQ(r.ok, 1) << c.text;
        EXPECT_EQ(memcmp(&r.v, &c.want, sizeof c.want), 0) << c.text << " read " << show(r.v);
        EXPECT_EQ(r.flags, c.flags) << c.text;
        EXPECT_EQ(r.state, c.state) << c.text;
        EXPECT_EQ(r.prec, c.prec) << c.text;
    }
    // Six fraction digits kept when datetime9_mode is 0.
    global_calc_var.datetime9_mode = 0;
    const Read r = read("2024-01-15 10:30:45.123456789");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(wvtime_get_msec(&r.v), 123456000);
    EXPECT_EQ(r.prec, 6);
}

TEST(Literal, RefusedTexts)
{
    const char *const refused[] = {
        "2024",
        "2024-01",
        "2024-01-15T10",
        "2024-01-15 10:30:45.1234567891",
        "2024-01-15 10:30:45.12345678089 +08:00", // past 32 bits if summed whole
        "2024-01-15 10:30:45 +15:00",
        "2024-01-15 10:30:45 +08:61",
        // An hour has 59 minutes at most: "+08:60" is no way to write +09:00.
        "2024-01-15 10:30:45 +08:60",
        "2024-01-15 10:30:45 -00:60",
        "2024-01-15 10:30:45+0860",
        "2024-01-15x",
        "2024-01-15--10:30",
        "2024-01-15 10:30:45 +08:00Z",
        "2024-13-01",
        "0-01-02",
        "123:45",
        "2024-02-30",
        "24:00:00",
        "2024-01-15 10:60",
        "DATE",
        "DATE 2024-01-15",
        "DATE '2024-01-15",
        "DATEX '2024-01-15'",
        "abc",
        "2024-01-15 10:30:45 08:00",
        "T10:30",
        ".5",
        "-",
        "2024-01-15 10:30:45 +08:00 1",
        "2024-01-15 10:30:45 +08:00:00",
        "2024-01-15 -10:30",
        "2024-01-",
        "2024-",
        "2024-01-15 10:30:45 +08:001",
        // Decision: digits after the zone minutes are refused.
        "2024-01-15 10:30:45 +08:00 2024",
        "2024-01-15TT10:30",
        "10:30:45 +08:00 +01:00",
        "1:2:3:4:5:6:7:8:9:10",
    };
    for (const char *t : refused)
        EXPECT_EQ(read(t).ok, 0) << t;
    EXPECT_EQ(read(std::string(128, '1')).ok, 0);
    EXPECT_EQ(read(std::string(200, ' ') + "2024-01-15" + std::string(200, ' ')).ok, 1);
    wvtime v{};
    int32_t flags = 0, prec = 0;
    EXPECT_EQ(wvtime_from_char_ex_new2(nullptr, 5, &v, &flags, &prec, nullptr), 0);
    EXPECT_EQ(wvtime_from_char_ex_new2("2024-01-15", -1, &v, &flags, &prec, nullptr), 0);
}

TEST(Literal, EmptyTextsAndEntries)
{
    Settings s;
    for (const char *t : {"", "   ", "DATE ''", "TIME '  '"}) {
        const Read r = read(t);
        ASSERT_EQ(r.ok, 1) << t;
        EXPECT_EQ(r.flags, 4);
        EXPECT_EQ(wvtime_is_empty(&r.v), 1);
        wvtime v{};
        EXPECT_EQ(wvtime_from_char_ex2(t, static_cast<int32_t>(strlen(t)), WVTIME_TYPE_DATETIME, &v,
                                       nullptr),
                  WVTIME_EMPTY_TEXT);
    }
    wvtime v{};
    EXPECT_EQ(wvtime_from_char_ex(nullptr, 0, &v), WVTIME_EMPTY_TEXT);
    EXPECT_EQ(wvtime_from_char_ex("x", 1, &v), EC_INVALID_DATETIME);
    EXPECT_EQ(wvtime_from_char_ex("2024-01-15", 10, &v), 0);
    global_calc_var.compatible_mode = 3;
    EXPECT_EQ(wvtime_from_char_ex2_with_adjust("", 0, WVTIME_TYPE_DATETIME_TZ, &v, nullptr), 0);
    wvtime want = mk(1900, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0);
    EXPECT_EQ(wvtime_from_char_ex2_with_adjust("", 0, WVTIME_TYPE_TIME_TZ, &v, nullptr),
              WVTIME_EMPTY_TEXT);
    global_calc_var.compatible_mode = 0;

    // Target kinds: DATE refuses time-only text; TIME refuses a DATE
    // literal (decision: the literal keeps its mark).
    EXPECT_EQ(wvtime_from_char_ex2("10:30", 5, WVTIME_TYPE_DATE, &v, nullptr), EC_INVALID_DATETIME);
    const char *dl = "DATE '2024-01-15'";
    EXPECT_EQ(
        wvtime_from_char_ex2(dl, static_cast<int32_t>(strlen(dl)), WVTIME_TYPE_TIME, &v, nullptr),
        EC_INVALID_DATETIME);
    EXPECT_EQ(
        wvtime_from_char_ex2(dl, static_cast<int32_t>(strlen(dl)), WVTIME_TYPE_DATE, &v, nullptr),
        0);
    EXPECT_EQ(wvtime_from_char_ex2("2024-01-15 10:30", 16, WVTIME_TYPE_DATETIME_TZ, &v, nullptr),
              0);
    EXPECT_EQ(v.zone, 480);
    EXPECT_EQ(wvtime_from_char_ex2("2024-01-15 10:30", 16, WVTIME_TYPE_DATE, &v, nullptr), 0);
    want = mk(2024, 1, 15);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0);
    EXPECT_EQ(wvtime_from_char_ex3("2024-01-15 10:30", 16, WVTIME_TYPE_DATETIME_TZ, &v, nullptr),
              0);
    EXPECT_EQ(v.zone, 1000);
    EXPECT_EQ(wvtime_from_char_ex2("10:30:05 +01:00", 15, WVTIME_TYPE_TIME_TZ, &v, nullptr), 0);
    want = mk(1900, 1, 1, 10, 30, 5, 0, 60);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0) << show(v);

    EXPECT_EQ(wvtime_from_char_with_tz("2024-01-15", 10, 60, &v), 1);
    EXPECT_EQ(v.zone, 60);
    EXPECT_EQ(wvtime_from_char_with_tz("2024-01-15", 10, 900, &v), 0);
    EXPECT_EQ(wvtime_from_char_with_tz2("2024-01-15", 10, 900, &v), EC_TIME_ZONE_RANGE);
    EXPECT_EQ(wvtime_from_char_with_tz2("2024-01-15 1:00:00 -01:00", 25, 60, &v), 0);
    EXPECT_EQ(v.zone, -60);
    EXPECT_EQ(wvtime_from_char_with_tz2("", 0, 60, &v), WVTIME_EMPTY_TEXT);
}

TEST(Literal, CompatibilityModes)
{
    Settings s;
    global_calc_var.compatible_mode = 3;
    struct Case {
        const char *text;
        int32_t ok, y, mo, d;
    } mode3[] = {
        {"210112", 1, 2021, 1, 12},   {"2021", 1, 2021, 1, 1},   {"50-01-02", 1, 1950, 1, 2},
        {"49-01-02", 1, 2049, 1, 2},  {"21", 0, 0, 0, 0},        {"-2021-01-12", 0, 0, 0, 0},
        {"20210112", 1, 2021, 1, 12}, {"202101121", 0, 0, 0, 0}, {"2021-01", 0, 0, 0, 0},
    };
    for (const Case &c : mode3) {
        const Read r = read(c.text);
        ASSERT_EQ(r.ok, c.ok) << c.text;
        if (c.ok) {
            const wvtime want = mk(c.y, c.mo, c.d);
            EXPECT_EQ(memcmp(&r.v, &want, sizeof want), 0) << c.text << " read " << show(r.v);
        }
    }
    // Time-only text in mode 3 reports no time-only mark.
    EXPECT_EQ(read("10:30").flags, 0);
    global_calc_var.compatible_mode = 4;
    Read r = read("70-01-02");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.v.year, 1970);
    r = read("69-01-02");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.v.year, 2069);
    EXPECT_EQ(read("2024-01-15 123:45").ok, 0); // three digits before the colon
    global_calc_var.compatible_mode = 0;
    r = read("69-01-02");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.v.year, 69);
}

TEST(LiteralSteps, ColonRule)
{
    Settings s;
    struct Case {
        const char *buf;
        int32_t mode, ok, flags;
    } const cases[] = {
        {"10:30", 0, 1, 1},
        {"1:2:3", 0, 1, 1},
        {":30", 0, 1, 1},
        {"2024-01-15 10:30", 0, 1, 0},
        {"2024-01-15 123:45", 0, 1, 0},
        {"2024-01-15 123:45", 4, 0, 0},
        {"2024-01-15 x23:45", 4, 1, 0},
        {"123:45", 4, 0, 0},
    };
    for (const Case &c : cases) {
        global_calc_var.compatible_mode = c.mode;
        int32_t flags = 0;
        const int32_t colon = static_cast<int32_t>(strchr(c.buf, ':') - c.buf);
        EXPECT_EQ(wvtime_check_hour_valid_by_colon(c.buf, colon, &flags), c.ok) << c.buf;
        EXPECT_EQ(flags, c.flags) << c.buf;
    }
}

TEST(LiteralSteps, SeparatorRuns)
{
    struct Case {
        const char *buf;
        int32_t pos, state;
        char dec;
        int32_t t_in;
        int32_t ok, pos_out, t_out;
        char zsign_out;
    } const cases[] = {
        {"2024-01", 4, 2, '.', 0, 1, 5, 0, 0},
        {"2024 / 01", 4, 2, '.', 0, 1, 7, 0, 0},
        {"2024-/01", 4, 2, '.', 0, 0, 4, 0, 0}, // two characters besides blanks
        {"15T10", 2, 4, '.', 0, 1, 3, 1, 0},
        {"15 t 10", 2, 4, '.', 0, 1, 5, 1, 0},
        {"15T10", 2, 5, '.', 0, 0, 2, 0, 0}, // T only before the hour
        {"15T10", 2, 4, '.', 1, 0, 2, 1, 0}, // and only once
        {"15-10", 2, 4, '.', 0, 0, 2, 0, 0}, // no minus before the hour
        {"15x10", 2, 4, '.', 0, 0, 2, 0, 0},
        {"15 x10", 2, 4, '.', 0, 0, 2, 0, 0}, // a letter after a blank too
        {"15\r\n10", 2, 4, '.', 0, 1, 4, 0, 0},
        {"45.5", 2, 7, '.', 0, 1, 3, 0, 0},
        {"45,5", 2, 7, ',', 0, 1, 3, 0, 0},
        {"45,5", 2, 7, '.', 0, 0, 2, 0, 0},
        {"45+08", 2, 7, '.', 0, 0, 2, 0, 0}, // no zone before the fraction
        {"45 +08", 2, 8, '.', 0, 1, 4, 0, '+'},
        {"45-08", 2, 8, '.', 0, 1, 3, 0, '-'},
        {"08:30", 2, 9, '.', 0, 1, 3, 0, 0},
        {"08:30", 2, 8, '.', 0, 0, 2, 0, 0}, // ':' only before the zone minutes
        {"08/30", 2, 9, '.', 0, 0, 2, 0, 0},
        {"00-5", 2, 10, '.', 0, 0, 2, 0, 0}, // nothing after the zone minutes
        {"+2024", 0, 1, '.', 0, 1, 1, 0, 0}, // the text's first character
        {"-10:30", 0, 4, '.', 0, 0, 0, 0, 0},
        {"/2024", 0, 1, '.', 0, 0, 0, 0, 0},
        {"2024-", 4, 2, '.', 0, 1, 5, 0, 0}, // the run ends at the text's end
    };
    for (const Case &c : cases) {
        int32_t pos = c.pos, t = c.t_in;
        char zsign = 0;
        const int32_t ok = wvtime_from_char_jump_separator(
            c.buf, static_cast<int32_t>(strlen(c.buf)), &pos, c.dec, c.state, &t, &zsign);
        EXPECT_EQ(ok, c.ok) << c.buf << " at " << c.pos;
        if (ok) {
            EXPECT_EQ(pos, c.pos_out) << c.buf;
            EXPECT_EQ(t, c.t_out) << c.buf;
            EXPECT_EQ(zsign, c.zsign_out) << c.buf;
        }
    }
    int32_t pos = 9, t = 0;
    char zsign = 0;
    EXPECT_EQ(wvtime_from_char_jump_separator("2024", 4, &pos, '.', 2, &t, &zsign), 0);
    // The whole reader refuses what a run refuses.
    EXPECT_EQ(read("2024-01-15 x10:30").ok, 0);
}

TEST(LiteralSteps, FieldReader)
{
    Settings s;
    global_calc_var.datetime9_mode = 1;
    struct Case {
        const char *buf; // the run, then what follows it in the work buffer
        int32_t count, state, final;
        char zsign;
        int32_t mode;
        int32_t ok, state_out;
        wvtime want;
        int32_t prec, zone, flags;
    } const cases[] = {
        {"20240115", 8, 1, 1, 0, 0, 1, 4, mk(2024, 1, 15), 0, 0, 0},
        {"20240115103045", 14, 1, 1, 0, 0, 1, 7, mk(2024, 1, 15, 10, 30, 45), 0, 0, 0},
        {"2024-01", 4, 1, 0, 0, 0, 1, 2, mk(2024, 0, 0), 0, 0, 0},
        {"2024", 4, 1, 1, 0, 0, 0, 2, mk(2024, 0, 0), 0, 0, 0}, // a lone year
        {"2024", 4, 1, 1, 0, 3, 1, 2, mk(2024, 1, 1), 0, 0, 0}, // mode 3: 1 January
        {"210112", 6, 1, 1, 0, 3, 1, 4, mk(2021, 1, 12), 0, 0, 0},
        {"202", 3, 1, 0, 0, 3, 0, 1, mk(0, 0, 0), 0, 0, 0}, // mode 3: 2, 4, 6 or 8 digits
        {"0", 1, 1, 0, 0, 0, 0, 1, mk(0, 0, 0), 0, 0, 0},   // year 0
        {"13", 2, 2, 0, 0, 0, 0, 2, mk(0, 0, 0), 0, 0, 0},  // month 13
        {"45 +08", 2, 6, 0, 0, 0, 1, 8, mk(0, 0, 0, 0, 0, 45), 0, 0, 0},
        {"45.5", 2, 6, 0, 0, 0, 1, 7, mk(0, 0, 0, 0, 0, 45), 0, 0, 0},
        {"45", 2, 6, 1, 0, 0, 1, 7, mk(0, 0, 0, 0, 0, 45), 0, 0, 0},
        {"5", 1, 7, 1, 0, 0, 1, 8, mk(0, 0, 0, 0, 0, 0, 500000000), 9, 0, 0},
        {"123456789", 9, 7, 1, 0, 0, 1, 8, mk(0, 0, 0, 0, 0, 0, 123456789), 9, 0, 0},
        {"1234567891", 10, 7, 1, 0, 0, 0, 7, mk(0, 0, 0), 0, 0, 0},
        {"0830", 4, 8, 1, '-', 0, 1, 10, mk(0, 0, 0, 0, 0, 0, 0, -510), 0, -510, 8},
        {"14", 2, 8, 1, '+', 0, 1, 9, mk(0, 0, 0, 0, 0, 0, 0, 840), 0, 840, 8},
        {"15", 2, 8, 1, '+', 0, 0, 8, mk(0, 0, 0), 0, 0, 0}, // zone hours above 14
        {"08", 2, 8, 1, 0, 0, 0, 8, mk(0, 0, 0), 0, 0, 0},   // no sign
        {"-2021-01", 5, 10, 0, 0, 0, 1, 2, mk(-2021, 0, 0), 0, 0, 0},
        {"-44", 3, 10, 0, 0, 0, 1, 2, mk(-44, 0, 0), 0, 0, 0},
        {"5", 1, 10, 1, 0, 0, 0, 10, mk(0, 0, 0), 0, 0, 0}, // after the zone minutes
        {"", 0, 8, 1, 0, 0, 1, 8, mk(0, 0, 0), 0, 0, 0},    // an absent zone
        {"", 0, 3, 1, 0, 0, 0, 3, mk(0, 0, 0), 0, 0, 0},    // a date without its day
    };
    for (const Case &c : cases) {
        global_calc_var.compatible_mode = c.mode;
        wvtime v = mk(0, 0, 0);
        int32_t state = c.state, prec = 0, zone = 0, flags = 0;
        const int32_t ok = wvtime_from_char_ex_new2_low(c.buf, &v, c.count, &state, &prec, c.zsign,
                                                        '.', &zone, &flags, c.final);
        EXPECT_EQ(ok, c.ok) << c.buf << " from " << c.state;
        if (!ok)
            continue;
        EXPECT_EQ(state, c.state_out) << c.buf;
        EXPECT_EQ(memcmp(&v, &c.want, sizeof v), 0) << c.buf << " read " << show(v);
        EXPECT_EQ(prec, c.prec) << c.buf;
        EXPECT_EQ(zone, c.zone) << c.buf;
        EXPECT_EQ(flags, c.flags) << c.buf;
    }
    // A day inside the calendar gap of 1582 takes the 15th.
    global_calc_var.compatible_mode = 0;
    wvtime v = mk(1582, 10, 0);
    int32_t state = 3, prec = 0, zone = 0, flags = 0;
    ASSERT_EQ(wvtime_from_char_ex_new2_low("10", &v, 2, &state, &prec, 0, '.', &zone, &flags, 1),
              1);
    EXPECT_EQ(v.day, 15);
}

TEST(Literal, ChangeTypeByText)
{
    Settings s;
    struct Case {
        const char *text;
        int32_t type_in, d9, type_out, prec;
    } cases[] = {
        {"2024-01-15 10:30:45.5 +08:00", 16, 1, 27, 9},
        {"2024-01-15 10:30:45.5 +08:00", 16, 0, 23, 6},
        {"2024-01-15 10:30:45.5", 23, 0, 16, 6},
        {"2024-01-15 10:30:45.123456789", 16, 0, 16, 6},
        {"10:30:45 +01:00", 15, 0, 22, 6},
        {"10:30:45", 22, 0, 15, 6},
        {"2024-01-15", 14, 0, 14, 0},
    };
    for (const Case &c : cases) {
        global_calc_var.datetime9_mode = c.d9;
        int32_t type = c.type_in, prec = -1;
        wvtime v{};
        ASSERT_EQ(wvtime_from_char_with_chg_dtype(c.text, static_cast<int32_t>(strlen(c.text)),
                                                  &type, &v, &prec),
                  0)
            << c.text;
        EXPECT_EQ(type, c.type_out) << c.text;
        EXPECT_EQ(prec, c.prec) << c.text;
    }
    global_calc_var.datetime9_mode = 1;
    wvtime v{};
    const char *t = "2024-01-15 10:30:45.123456789 +02:00";
    ASSERT_EQ(wvtime_ltz_from_char(t, static_cast<int32_t>(strlen(t)), &v, 3, 480), 0);
    EXPECT_EQ(v.hour, 16);
    EXPECT_EQ(wvtime_get_msec(&v), 123000000);
    EXPECT_EQ(v.zone, 120);
}

TEST(Literal, TheWorkersAnswerAsTheirEntries)
{
    // The two workers are exported beside their entries: adjust 0 is the
    // plain entry, 1 the _with_adjust one, in every compatibility mode.
    const char *texts[] = {"", "2024-01-15 10:30:00.1234567 +05:00", "10:30", "DATE '2024-01-15'",
                           "x"};
    const int32_t types[] = {WVTIME_TYPE_DATE, WVTIME_TYPE_TIME, WVTIME_TYPE_DATETIME,
                             WVTIME_TYPE_DATETIME_TZ, WVTIME_TYPE_TIME_TZ};
    for (int32_t mode : {0, 3}) {
        global_calc_var.compatible_mode = mode;
        for (const char *t : texts) {
            const auto n = static_cast<int32_t>(strlen(t));
            for (int32_t type : types) {
                SCOPED_TRACE(std::string(t) + " " + std::to_string(type) + " mode " +
                             std::to_string(mode));
                wvtime a{}, b{};
                int32_t pa = -1, pb = -1;
                EXPECT_EQ(wvtime_from_char_ex2_low(t, n, type, &a, &pa, 0),
                          wvtime_from_char_ex2(t, n, type, &b, &pb));
                EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
                EXPECT_EQ(pa, pb);
                a = b = wvtime{};
                EXPECT_EQ(wvtime_from_char_ex2_low(t, n, type, &a, &pa, 1),
                          wvtime_from_char_ex2_with_adjust(t, n, type, &b, &pb));
                EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
                for (int32_t adjust : {0, 1}) {
                    int32_t ta = type, tb = type;
                    a = b = wvtime{};
                    const int32_t ra =
                        wvtime_from_char_with_chg_dtype_low(t, n, &ta, &a, &pa, adjust);
                    const int32_t rb =
                        adjust == 0
                            ? wvtime_from_char_with_chg_dtype(t, n, &tb, &b, &pb)
                            : wvtime_from_char_with_chg_dtype_with_adjust(t, n, &tb, &b, &pb);
                    EXPECT_EQ(ra, rb);
                    EXPECT_EQ(ta, tb);
                    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
                }
            }
        }
    }
    global_calc_var.compatible_mode = 0;
}

TEST(Literal, EveryPrefixOfValidTextsIsSafe)
{
    // Each prefix either reads or is refused; the sanitizer tree checks that
    // no prefix reads outside its bytes (the copies have no terminator).
    const char *const texts[] = {"2024-01-15T10:30:45.123456789+08:00",
                                 "TIMESTAMP '2024-01-15 10:30:45.5 -05:30'", "-20210112 10:30:45Z",
                                 "DATE '2024-01-15'"};
    for (const char *t : texts) {
        const size_t n = strlen(t);
        for (size_t k = 0; k <= n; ++k) {
            std::string copy(t, k);
            char *heap = new char[k == 0 ? 1 : k];
            memcpy(heap, copy.data(), k);
            wvtime v{};
            int32_t flags = 0, prec = 0, state = 0;
            const int32_t ok =
                wvtime_from_char_ex_new2(heap, static_cast<int32_t>(k), &v, &flags, &prec, &state);
            EXPECT_TRUE(ok == 0 || ok == 1);
            delete[] heap;
        }
    }
}

TEST(Literal, UsualLayoutReadsAsTheFullReader)
{
    // The usual layout is read at fixed places; a doubled blank between the
    // date and the time sends the same text through the full reader. Every
    // output must agree, accepted or refused, near each field's limits.
    Settings s;
    const char *const texts[] = {
        "2024-01-15 10:30:45.123456 +08:00",
        "2024-01-15 10:30:45",
        "2024-01-15 10:30:45.1",
        "2024-01-15 10:30:45 -05:30",
        "2024-01-15 10:30:45.123456789 +14:00",
        "2024-01-15 10:30:45.1234567891",
        "2024-02-29 23:59:59.999999 -12:59",
        "2023-02-29 00:00:00",
        "1900-02-29 00:00:00",
        "2024-01-15 10:30:45 -13:00",
        "2024-01-15 10:30:45 +14:01",
        "2024-01-15 10:30:45 +12:60",
        "2024-01-15 10:30:45 -12:60",
        "2024-01-15 10:30:45 +15:00",
        "2024-13-01 00:00:00",
        "2024-00-10 00:00:00",
        "2024-04-31 00:00:00",
        "2024-01-00 00:00:00",
        "2024-01-15 24:00:00",
        "2024-01-15 23:60:00",
        "2024-01-15 23:59:60",
        "1582-10-10 12:00:00",
        "1582-10-15 12:00:00",
        "0000-01-01 00:00:00",
        "9999-12-31 23:59:59.999999999 +00:00",
        "2024-01-15 10:30:45.",
        "2024-01-15 10:30:45 08:00",
        "2024-01-15 10:30:45 +0800",
    };
    for (int32_t mode : {0, 1, 2, 3, 4, 7})
        for (int32_t d9 : {0, 1})
            for (const char *t : texts) {
                global_calc_var.compatible_mode = mode;
                global_calc_var.datetime9_mode = d9;
                std::string full = t;
                full.insert(10, " ");
                const Read a = read(t), b = read(full);
                SCOPED_TRACE(std::string(t) + " mode " + std::to_string(mode) + " d9 " +
                             std::to_string(d9));
                ASSERT_EQ(a.ok, b.ok);
                EXPECT_EQ(a.flags, b.flags);
                EXPECT_EQ(a.prec, b.prec);
                EXPECT_EQ(a.state, b.state);
                if (a.ok == 1) {
                    EXPECT_EQ(memcmp(&a.v, &b.v, sizeof a.v), 0) << show(a.v) << " / " << show(b.v);
                }
            }
}

TEST(Literal, TimeOnlyTextTakesTodayInModes2And4)
{
    Settings s;
    for (int32_t m : {2, 4}) {
        global_calc_var.compatible_mode = m;
        // 2024-07-04 23:30 UTC: already 5 July in Tokyo, the local date.
        TzGuard tz("Asia/Tokyo");
        ClockGuard clock(INT64_C(1720135800) * 1000000);
        const Read r = read("10:30:45");
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.v.year, 2024);
        EXPECT_EQ(r.v.month, 7);
        EXPECT_EQ(r.v.day, 5);
        EXPECT_EQ(r.v.hour, 10);
        wvtime v{};
        // The unadjusted reset keeps 1900-01-01.
        ASSERT_EQ(wvtime_from_char_ex2("10:30:45", 8, WVTIME_TYPE_TIME, &v, nullptr), 0);
        EXPECT_EQ(v.year, 1900);
    }
}

} // namespace
} // namespace literal_test
