// WEEK(d, 0..7), %X/%x and TIMESTAMPDIFF against the committed tables that
// tools/fixtures/mariadb_week.sh writes from a MariaDB server (no server
// runs here). Dates from 1582-10-15 on, where the results must agree.
#include <stdio.h>

#include <string>

#include "wv/wvtime_diff.h"
#include "wv/wvtime_week.h"
#include "wv_test.h"

namespace mariadb_fixture_test
{
namespace
{

// Builds the path under the source tree's fixtures directory and opens it for reading; the handle
// is null when the file is absent, which each test stops on with ASSERT_NE before any read.
FILE *fixture(const char *name)
{
    const std::string path =
        std::string(wvtest::source_dir()) + "/tests/calc/wvtime/fixtures/" + name;
    return fopen(path.c_str(), "r");
}

TEST(MariadbFixture, WeekModesAndWeekYears)
{
    FILE *f = fixture("mariadb_week.txt");
    ASSERT_NE(f, nullptr);
    int32_t y, mo, d, w[8], X, x;
    int rows = 0;
    // A row is a date, the eight WEEK results for modes 0 to 7, then the %X and %x week-years; the
    // loop ends at the first row that does not yield all 13 fields, so a truncated file shows only
    // in the row count.
    while (fscanf(f, "%d-%d-%d %d %d %d %d %d %d %d %d %d %d", &y, &mo, &d, &w[0], &w[1], &w[2],
                  &w[3], &w[4], &w[5], &w[6], &w[7], &X, &x) == 13) {
        wvtime v{};
        // The time is midnight with no zone, since the week results depend on the date alone.
        wvtime_encode_without_check(&v, y, mo, d, 0, 0, 0, 0, WVTIME_NO_ZONE);
        for (int32_t m = 0; m < 8; ++m)
            ASSERT_EQ(wvtime_get_week_mysql(&v, m), w[m])
                << y << "-" << mo << "-" << d << " mode " << m;
        // Passing 1 gives the %X column and passing 0 gives the %x column.
        ASSERT_EQ(wvtime_week_X(&v, 1), X) << y << "-" << mo << "-" << d;
        ASSERT_EQ(wvtime_week_X(&v, 0), x) << y << "-" << mo << "-" << d;
        ++rows;
    }
    fclose(f);
    // A lower bound, so a fixture that stops parsing early fails here.
    EXPECT_GT(rows, 4000);
}

TEST(MariadbFixture, TimestampdiffIsTheWholeUnitCount)
{
    FILE *f = fixture("mariadb_diff.txt");
    ASSERT_NE(f, nullptr);
    int32_t a[7], b[7];
    long long want[9];
    const int32_t units[9] = {WVTIME_UNIT_YEAR,   WVTIME_UNIT_QUARTER, WVTIME_UNIT_MONTH,
                              WVTIME_UNIT_WEEK,   WVTIME_UNIT_DAY,     WVTIME_UNIT_HOUR,
                              WVTIME_UNIT_MINUTE, WVTIME_UNIT_SECOND,  WVTIME_UNIT_MICROSECOND};
    int rows = 0;
    // A row holds two timestamps with fractions, then nine whole counts in the order of units
    // above.
    while (fscanf(f,
                  "%d-%d-%d %d:%d:%d.%d %d-%d-%d %d:%d:%d.%d %lld %lld %lld %lld %lld %lld %lld "
                  "%lld %lld",
                  &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &want[0], &want[1], &want[2], &want[3], &want[4], &want[5],
                  &want[6], &want[7], &want[8]) == 23) {
        wvtime va{}, vb{};
        // The fraction is read as an integer and multiplied by 1000 before the encoder takes it.
        wvtime_encode_without_check(&va, a[0], a[1], a[2], a[3], a[4], a[5], a[6] * 1000,
                                    WVTIME_NO_ZONE);
        wvtime_encode_without_check(&vb, b[0], b[1], b[2], b[3], b[4], b[5], b[6] * 1000,
                                    WVTIME_NO_ZONE);
        for (int k = 0; k < 9; ++k) {
            int64_t n = 0;
            // A nonzero return fails the row before its count is compared.
            ASSERT_EQ(wvtime_parse_bigdatediff(units[k], &va, &vb, &n), 0);
            ASSERT_EQ(n, want[k]) << "row " << rows << " unit " << units[k];
        }
        ++rows;
    }
    fclose(f);
    EXPECT_EQ(rows, 1500);
}

} // namespace
} // namespace mariadb_fixture_test
