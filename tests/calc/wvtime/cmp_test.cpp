// Comparisons, hash folds, the gap-corrected day difference and the region
// table, against Python's aware datetimes and the tz database.
#include <stdio.h>

#include <string>
#include <vector>

#include "wv/calc_var.h"
#include "wv/hash.h"
#include "wv/wvtime_cmp.h"
#include "wv_test.h"

namespace cmp_test
{
namespace
{

// Builds a value without range checks, so tests can use gap dates, year -4712 and out-of-range
// fields; every field not given is zero and the zone defaults to WVTIME_NO_ZONE.
wvtime mk(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
          int32_t ns = 0, int32_t zone = WVTIME_NO_ZONE)
{
    wvtime v{};
    wvtime_encode_without_check(&v, y, mo, d, h, mi, s, ns, zone);
    return v;
}

// Runs a shell command and returns all of its standard output. Non-empty input is written to a
// temp file named by the process id, fed to the command through a shell redirect, and removed
// after the command ends. If popen fails the result is empty, and the callers catch that by
// counting rows.
std::string run(const std::string &cmd, const std::string &input = "")
{
    std::string out;
    std::string full = cmd;
    std::string tmp;
    if (!input.empty()) {
        tmp = "/tmp/wv_cmp_test_" + std::to_string(getpid()) + ".in";
        FILE *f = fopen(tmp.c_str(), "w");
        fwrite(input.data(), 1, input.size(), f);
        fclose(f);
        full += " < " + tmp;
    }
    FILE *p = popen(full.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    // Reads until fread returns 0, so output longer than the 4096-byte buffer is appended chunk by
    // chunk.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    if (!tmp.empty())
        remove(tmp.c_str());
    return out;
}

// The oracle script is found through the source tree, not the working directory, and takes a mode
// word such as pairs or regions.
std::string oracle_cmd()
{
    return std::string("python3 ") + wvtest::source_dir() + "/tests/calc/wvtime/zone_oracle.py";
}

TEST(DatetimeTzCompare, OrdersLikePythonInstantsAndFoldsEqualInstantsEqual)
{
    // Each output row holds two sets of eight fields (year, month, day, hour, minute, second,
    // nanoseconds, zone) followed by the sign Python expects for the comparison.
    const std::string text = run(oracle_cmd() + " pairs 20000 17");
    // fmemopen lets fscanf parse the captured text in place; the stream is opened for reading
    // only.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    int32_t a[8], b[8], want;
    int rows = 0;
    int equal = 0;
    // Parsing stops at the first row that lacks 17 integers, so short or empty output ends the
    // loop and then fails the row count below.
    while (fscanf(f, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &a[0], &a[1], &a[2],
                  &a[3], &a[4], &a[5], &a[6], &a[7], &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                  &b[6], &b[7], &want) == 17) {
        const wvtime va = mk(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        const wvtime vb = mk(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
        ASSERT_EQ(wvtime_datetime_tz_cmp(&va, &vb), want) << rows;
        // Swapping the operands must negate the result, which checks antisymmetry on every row.
        ASSERT_EQ(wvtime_datetime_tz_cmp(&vb, &va), -want) << rows;
        if (want == 0) {
            ++equal;
            // Pairs that Python treats as the same instant must hash alike under both fold
            // functions, even when their wall times and zones differ.
            ASSERT_EQ(wvtime_datetime_tz_get_hash_fold(&va), wvtime_datetime_tz_get_hash_fold(&vb));
            ASSERT_EQ(wvtime_datetime_tz_get_hash_fold_fnv1a(&va),
                      wvtime_datetime_tz_get_hash_fold_fnv1a(&vb));
        }
        ++rows;
    }
    fclose(f);
    // An oracle that did not start yields no rows, so this count tells a missing python3 apart
    // from a real mismatch.
    ASSERT_EQ(rows, 20000) << "python3 oracle did not run";
    // Requiring this many equal pairs makes sure the hash assertions above run often.
    EXPECT_GT(equal, 5000);
}

TEST(TimeTzCompare, UtcTimeOfDayOrdersAndFolds)
{
    // Every pair of (minute of day, zone) on a coarse grid: the order of the
    // UTC minutes of day decides, and equal ones fold equal.
    const int32_t zones[] = {-779, -720, -300, 0, 1, 330, 480, 840, WVTIME_NO_ZONE};
    for (int32_t m1 = 0; m1 < 1440; m1 += 37) {
        for (int32_t z1 : zones) {
            for (int32_t m2 = 0; m2 < 1440; m2 += 41) {
                for (int32_t z2 : zones) {
                    // The dates on a and b differ, which shows that only the time of day counts.
                    // Seconds and fraction are the same on both sides, so only the minutes and the
                    // zones can break ties.
                    const wvtime a = mk(2000, 1, 1, m1 / 60, m1 % 60, 7, 5000, z1);
                    const wvtime b = mk(1999, 5, 3, m2 / 60, m2 % 60, 7, 5000, z2);
                    if (z1 == z2) {
                        // With equal zones the default 60 is passed, and the local minutes alone
                        // decide.
                        ASSERT_EQ(wvtime_time_tz_cmp(&a, &b, 60), (m1 > m2) - (m1 < m2));
                        continue;
                    }
                    // Expected UTC minute of day: the zone offset is subtracted, a zone of 1000
                    // counts as 480, and the double modulo wraps negative results into 0..1439.
                    // For m1 = 0 and z1 = 330, (-330 % 1440 + 1440) % 1440 = 1110, which is 18:30
                    // UTC.
                    const int32_t u1 = ((m1 - (z1 == 1000 ? 480 : z1)) % 1440 + 1440) % 1440;
                    const int32_t u2 = ((m2 - (z2 == 1000 ? 480 : z2)) % 1440 + 1440) % 1440;
                    // With WVTIME_NO_ZONE as the default, a missing zone falls back to the same
                    // 480 minutes used in the expectation.
                    ASSERT_EQ(wvtime_time_tz_cmp(&a, &b, WVTIME_NO_ZONE), (u1 > u2) - (u1 < u2));
                    if (u1 == u2) {
                        ASSERT_EQ(wvtime_time_tz_get_hash_fold(&a),
                                  wvtime_time_tz_get_hash_fold(&b));
                        ASSERT_EQ(wvtime_time_tz_get_hash_fold_fnv1a(&a),
                                  wvtime_time_tz_get_hash_fold_fnv1a(&b));
                    }
                }
            }
        }
    }
}

TEST(TimeTzCompare, CasesOfThePart)
{
    // 20:00 at -05:00 is 01:00 UTC, the same time of day as b, although it falls on the next UTC
    // day.
    const wvtime a = mk(2000, 1, 1, 20, 0, 0, 0, -300);
    const wvtime b = mk(2000, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(wvtime_time_tz_cmp(&a, &b, WVTIME_NO_ZONE), 0);
    EXPECT_EQ(wvtime_time_tz_get_hash_fold(&a), wvtime_time_tz_get_hash_fold(&b));
    const wvtime c = mk(2000, 1, 1, 7, 0, 0, 0, 480);
    const wvtime d = mk(2000, 1, 1, 9, 0, 0, 0, 480);
    EXPECT_EQ(wvtime_time_tz_cmp(&c, &d, WVTIME_NO_ZONE), -1);
    // A missing zone takes the default zone given, not +08:00.
    const wvtime e = mk(2000, 1, 1, 10, 0, 0, 0, WVTIME_NO_ZONE);
    const wvtime f = mk(2000, 1, 1, 9, 0, 0, 0, 0);
    // With default 60, e's 10:00 becomes 09:00 UTC and ties with f.
    EXPECT_EQ(wvtime_time_tz_cmp(&e, &f, 60), 0);
    EXPECT_EQ(wvtime_time_tz_cmp(&e, &f, WVTIME_NO_ZONE), -1); // 02:00 UTC
    // Seconds then the fraction break a tie of UTC minutes.
    const wvtime g = mk(2000, 1, 1, 20, 0, 1, 0, -300);
    // Both values are 01:00:01 UTC, so h's extra 1 ns decides the order.
    const wvtime h = mk(2000, 1, 1, 1, 0, 1, 1, 0);
    EXPECT_EQ(wvtime_time_tz_cmp(&g, &h, WVTIME_NO_ZONE), -1);
}

TEST(DatetimeTzCompare, CasesOfThePart)
{
    // A missing zone is read as +08:00 here, so 08:00 without a zone is 00:00 UTC.
    const wvtime a = mk(2001, 1, 1, 8, 0);
    const wvtime b = mk(2001, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(wvtime_datetime_tz_cmp(&a, &b), 0);
    EXPECT_EQ(wvtime_datetime_tz_get_hash_fold(&a), wvtime_datetime_tz_get_hash_fold(&b));
    // c is 2001-01-02 10:00 UTC (00:00 minus 14 h) and d is 2001-01-02 12:58 UTC (23:59 plus
    // 12:59). The later calendar date is therefore the earlier instant.
    const wvtime c = mk(2001, 1, 3, 0, 0, 0, 0, 840);
    const wvtime d = mk(2001, 1, 1, 23, 59, 0, 0, -779);
    EXPECT_EQ(wvtime_datetime_tz_cmp(&c, &d), -1);
    // Equal zones compare as written (here: no zone on either side).
    const wvtime e = mk(-4712, 1, 1);
    const wvtime f = mk(9999, 12, 31, 23, 59, 59, 999999999);
    EXPECT_EQ(wvtime_datetime_tz_cmp(&e, &f), -1);
}

// wvtime_cmp compares every field, while the date and time forms compare only their own half. The
// zone never counts, as the third case with 60 and -60 shows.
TEST(PlainCompare, FieldsInOrderZoneIgnored)
{
    struct Case {
        wvtime a, b;
        int32_t cmp, date, time;
    } cases[] = {
        {mk(-1, 12, 31), mk(1, 1, 1), -1, -1, 0},
        {mk(2000, 2, 1, 23), mk(2000, 1, 31, 0), 1, 1, 1},
        {mk(2000, 1, 1, 1, 1, 1, 5, 60), mk(2000, 1, 1, 1, 1, 1, 5, -60), 0, 0, 0},
        {mk(2000, 1, 1, 1, 1, 1, 5), mk(2000, 1, 1, 1, 1, 1, 6), -1, 0, -1},
        // The fraction's high byte counts.
        {mk(2000, 1, 1, 0, 0, 0, 1 << 24), mk(2000, 1, 1, 0, 0, 0, (1 << 24) - 1), 1, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(wvtime_cmp(&c.a, &c.b), c.cmp);
        EXPECT_EQ(wvtime_date_cmp(&c.a, &c.b), c.date);
        EXPECT_EQ(wvtime_time_cmp(&c.a, &c.b), c.time);
    }
}

// wvtime_compare starts at the given unit (2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction)
// and goes down from there. It returns 1 when a's field is smaller and -1 when it is larger, which
// is the reverse of the other comparators. Units outside 2..7 give 0 in these cases.
TEST(PlainCompare, CompareFromUnitReverseSense)
{
    const wvtime a = mk(2010, 3, 5, 10, 20, 30, 400);
    struct Case {
        wvtime b;
        int32_t unit, want;
    } cases[] = {
        {mk(1990, 4, 6), 2, 1},                  // month smaller; year never compared
        {mk(3000, 3, 6), 3, 1},                  // the 5th against the 6th
        {mk(2010, 1, 6), 3, 1},                  // months are skipped from unit 3
        {mk(2010, 3, 4, 23), 3, -1},             // day larger
        {mk(2010, 3, 5, 10, 20, 30, 400), 2, 0}, // equal
        {mk(1, 1, 1, 10, 20, 30, 401), 7, 1},    // fraction only
        {mk(1, 1, 1, 10, 20, 31, 0), 6, 1},      // second
        {mk(1, 1, 1, 10, 19, 59, 0), 5, -1},     // minute
        {mk(1, 12, 31, 9, 0, 0, 0), 4, -1},      // hour
        {mk(1, 12, 31), 0, 0},
        {mk(1, 12, 31), 1, 0},
        {mk(1, 12, 31), 8, 0},
        {mk(1, 12, 31), -3, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wvtime_compare(&a, &c.b, c.unit), c.want) << c.unit;
}

// Day difference a minus b, with the ten dropped days of October 1582 taken out: 10-01 to 10-17 is
// 16 counted days less 10, which gives -6. A date inside the gap is counted as it stands, so 10-10
// to 10-15 is -5 and 10-04 to 10-10 is -6.
TEST(PlainCompare, DayDifferenceTakesOutTheGap)
{
    struct Case {
        wvtime a, b;
        int32_t want;
    } cases[] = {
        {mk(1582, 10, 4), mk(1582, 10, 15), -1},
        {mk(1582, 10, 15), mk(1582, 10, 4), 1},
        {mk(1582, 10, 1), mk(1582, 10, 17), -6},
        {mk(1500, 1, 1), mk(1600, 1, 1), -36515}, // Julian days 2268933 to 2305448
        // A gap date is neither side and is not moved.
        {mk(1582, 10, 10), mk(1582, 10, 15), -5},
        {mk(1582, 10, 4), mk(1582, 10, 10), -6},
        {mk(2024, 3, 1), mk(2024, 2, 28), 2},
        {mk(-4712, 1, 1), mk(-4712, 1, 1), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wvtime_diff_day_without_glgl_adjust(&c.a, &c.b), c.want)
            << c.a.year << "-" << int(c.a.month) << "-" << int(c.a.day);
}

// Adapts wv_hash_create to the hook's signature, which passes the line as int32_t.
void *host_create(sess_ctx *ctx, uint32_t n, const char *file, int32_t line)
{
    return wv_hash_create(ctx, n, file, static_cast<uint32_t>(line));
}
void host_free(sess_ctx *ctx, void *t)
{
    wv_hash_table_free(ctx, static_cast<hash_table *>(t));
}
// A create callback that always fails, standing for a host that cannot provide a table.
void *host_create_none(sess_ctx *, uint32_t, const char *, int32_t)
{
    return nullptr;
}

// Saves the hooks on entry. On exit it first releases the zone index, while the test's callbacks
// are still installed, and then restores the saved hooks.
struct HookGuard {
    calc_hook saved = global_calc_hook;
    ~HookGuard()
    {
        wvtime_time_zone_deinit(nullptr);
        global_calc_hook = saved;
    }
};

// Rows the tz database no longer has, or whose offset was not in force at
// any time in 2000-2024: the table is a snapshot and keeps them.
const char *const kNotInTz[] = {"US/Pacific-New missing",  "Canada/East-Saskatchewan missing",
                                "Antarctica/Vostok stale", "Asia/Kashgar stale",
                                "Asia/Urumqi stale",       "Pacific/Fakaofo stale"};

// Sends every table row to the oracle as "name offset". The oracle answers one line per row,
// ending in " ok" when Python's tz database agrees. Every other line must match the listed
// exceptions exactly and in table order.
TEST(ZoneRegions, EveryRowIsATzRegionWithItsOffsetInForceExceptTheListed)
{
    std::string rows;
    for (const wvtime_time_zone_row &r : global_time_zone)
        rows += std::string(r.name) + " " + r.offset + "\n";
    const std::string got = run(oracle_cmd() + " regions", rows);
    std::vector<std::string> odd;
    size_t seen = 0;
    size_t pos = 0;
    while (pos < got.size()) {
        const size_t nl = got.find('\n', pos);
        const std::string line = got.substr(pos, nl - pos);
        // A last line without a newline still counts: find returns npos, substr takes the rest,
        // and pos jumps to the end.
        pos = nl == std::string::npos ? got.size() : nl + 1;
        ++seen;
        if (line.size() < 3 || line.compare(line.size() - 3, 3, " ok") != 0)
            odd.push_back(line);
    }
    // Getting one answer per row also proves that the oracle ran.
    ASSERT_EQ(seen, static_cast<size_t>(WVTIME_TIME_ZONE_ROWS)) << "python3 oracle did not run";
    EXPECT_EQ(odd, std::vector<std::string>(std::begin(kNotInTz), std::end(kNotInTz)));
}

TEST(ZoneRegions, LookupSameWithAndWithoutIndex)
{
    HookGuard guard;
    struct Case {
        const char *name;
        int32_t found;
        const char *offset;
    } cases[] = {
        {"asia/shanghai", 1, "+08:00"},
        {"PRC", 1, "+08:00"},
        {"utc", 1, "+00:00"},
        {"Etc/GMT+5", 1, "-05:00"},
        {"Canada/Newfoundland", 1, "-02:30"}, // like America/St_Johns
        {"Factory", 1, "+00:00"},
        {"GB", 1, "+00:00"},
        {"gb-eire", 1, "+00:00"},
        {"GMT", 1, "+00:00"},
        {"Factory GB", 0, ""},
        {"GB-Eire GMT", 0, ""},
        {"Asia/Shanghai ", 0, ""},
        {"Asia/Shangha", 0, ""},
        {"", 0, ""},
        {"Asia/\xc5hanghai", 0, ""},
    };
    const std::string longname(400, 'A');
    // Pass 0 looks names up before any index exists, pass 1 after building the index through the
    // host's hash table, and pass 2 after tearing it down. Every pass must give the same answers.
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1) {
            calc_dll_hook_init(nullptr, nullptr, host_create, host_free);
            wvtime_time_zone_init(nullptr);
            ASSERT_EQ(global_time_zone_info.ready, 1);
            ASSERT_EQ(global_time_zone_info.count, WVTIME_TIME_ZONE_ROWS);
        }
        if (pass == 2) {
            wvtime_time_zone_deinit(nullptr);
            ASSERT_EQ(global_time_zone_info.ready, 0);
            ASSERT_EQ(global_time_zone_info.count, 0);
            ASSERT_EQ(global_time_zone_info.table, nullptr);
        }
        for (const Case &c : cases) {
            // Prefilled so that a failed lookup can be seen to leave the buffer untouched; eight
            // bytes hold a "+08:00" text and its terminator.
            char out[8] = "xxxxxxx";
            ASSERT_EQ(wvtime_time_zone_is_valid(c.name, out), c.found) << pass << c.name;
            if (c.found)
                EXPECT_STREQ(out, c.offset);
            else
                EXPECT_STREQ(out, "xxxxxxx");
        }
        char out[8];
        // A 400-letter name matches no row.
        EXPECT_EQ(wvtime_time_zone_is_valid(longname.c_str(), out), 0);
        // Every row is found by its own name in any letter case.
        for (const wvtime_time_zone_row &r : global_time_zone) {
            // Lower-cased copies check that matching ignores letter case for every row, not only
            // for the sampled names.
            std::string lower = r.name;
            for (char &ch : lower)
                ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            ASSERT_EQ(wvtime_time_zone_is_valid(lower.c_str(), out), 1) << pass << r.name;
            ASSERT_STREQ(out, r.offset);
        }
    }
}

TEST(ZoneRegions, IndexStaysNotReadyWithoutHostTableOrCallbacks)
{
    HookGuard guard;
    // With no callbacks no index is built, and with a create callback that returns null the index
    // also stays not ready.
    calc_dll_hook_init(nullptr, nullptr, nullptr, nullptr);
    wvtime_time_zone_init(nullptr);
    EXPECT_EQ(global_time_zone_info.ready, 0);
    calc_dll_hook_init(nullptr, nullptr, host_create_none, host_free);
    wvtime_time_zone_init(nullptr);
    EXPECT_EQ(global_time_zone_info.ready, 0);
    char out[8];
    // Lookups still answer from the table when no index is ready.
    EXPECT_EQ(wvtime_time_zone_is_valid("Europe/Paris", out), 1);
    EXPECT_STREQ(out, "+02:00");
    // Built twice: the second build replaces the first without leaking it
    // (the sanitizer tree would report the lost nodes).
    calc_dll_hook_init(nullptr, nullptr, host_create, host_free);
    // Built twice in a row: the second build replaces the first, and the count still equals the
    // row total.
    wvtime_time_zone_init(nullptr);
    wvtime_time_zone_init(nullptr);
    EXPECT_EQ(global_time_zone_info.ready, 1);
    EXPECT_EQ(global_time_zone_info.count, WVTIME_TIME_ZONE_ROWS);
}

} // namespace
} // namespace cmp_test
