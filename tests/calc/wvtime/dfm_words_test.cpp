// Years and Julian days in words and digits; Julian days against ICU's
// calendar (Julian up to 1582-10-04, Gregorian from 1582-10-15).
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "oracle.h"
#include "wv/wvtime.h"
#include "wv/wvtime_fmt.h"

namespace dfm_words_test
{
namespace
{

// The buffer is filled with 'x' and writing starts at offset 3. This checks that pos moves by
// exactly the returned count and that a terminator lands at pos. Only the written span is
// returned.
std::string year_words(int32_t year, int32_t is_signed)
{
    char buf[80];
    memset(buf, 'x', sizeof buf);
    int32_t pos = 3;
    const int32_t n = wvtime_syear_to_str(year, buf, &pos, is_signed);
    EXPECT_EQ(pos, 3 + n);
    EXPECT_EQ(buf[pos], 0);
    return std::string(buf + 3, static_cast<size_t>(n));
}

TEST(DfmWords, Years)
{
    struct Case {
        int32_t year, is_signed;
        const char *want;
    } cases[] = {
        {2024, 0, "TWENTY TWENTY-FOUR"},
        {1905, 0, "ONE THOUSAND NINE HUNDRED FIVE"},
        {44, 0, "FORTY-FOUR"},
        {1900, 0, "ONE THOUSAND NINE HUNDRED "},
        {2000, 0, "TWO THOUSAND "},
        {2005, 0, "TWO THOUSAND FIVE"},
        {1944, 0, "NINETEEN FORTY-FOUR"},
        {-44, 1, "-FORTY-FOUR"},
        {-44, 0, "-FORTY-FOUR"},
        {2024, 1, " TWENTY TWENTY-FOUR"},
        {0, 1, " "},
        {0, 0, ""},
        {20, 0, "TWENTY"},
        {100, 0, "ONE HUNDRED "},
        {1010, 0, "TEN TEN"},
        {9999, 0, "NINETY-NINE NINETY-NINE"},
        {-4712, 1, "-FORTY-SEVEN TWELVE"},
        {3000, 0, "THREE THOUSAND "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(year_words(c.year, c.is_signed), c.want) << c.year;

    char buf[64];
    // year_num_to_str spells a two-digit number and gives "" for 0. The _ex variant reads its
    // argument as hundreds, so 21 gives TWO THOUSAND ONE HUNDRED. The _hundred variant spells up
    // to three digits.
    EXPECT_STREQ(wvtime_year_num_to_str(0, buf), "");
    EXPECT_STREQ(wvtime_year_num_to_str(21, buf), "TWENTY-ONE");
    EXPECT_STREQ(wvtime_year_num_to_str(90, buf), "NINETY");
    EXPECT_STREQ(wvtime_year_num_to_str_ex(21, buf), "TWO THOUSAND ONE HUNDRED");
    EXPECT_STREQ(wvtime_year_num_to_str_ex(20, buf), "TWO THOUSAND");
    EXPECT_STREQ(wvtime_year_num_to_str_ex(9, buf), "NINE HUNDRED");
    EXPECT_STREQ(wvtime_year_num_to_str_hundred(100, buf), "ONE HUNDRED ");
    EXPECT_STREQ(wvtime_year_num_to_str_hundred(777, buf), "SEVEN HUNDRED SEVENTY-SEVEN");
    EXPECT_STREQ(wvtime_year_num_to_str_hundred(0, buf), "");
}

TEST(DfmWords, JulianDayInWordsAndDigits)
{
    struct Case {
        int32_t y, m, d, code;
        const char *want;
    } cases[] = {
        {2000, 1, 1, 77, "TWO MILLION FOUR HUNDRED FIFTY-ONE THOUSAND FIVE HUNDRED FORTY-FIVE"},
        {2000, 1, 1, 76, "Two Million Four Hundred Fifty-One Thousand Five Hundred Forty-Five"},
        {2000, 1, 1, 75, "two million four hundred fifty-one thousand five hundred forty-five"},
        // 2000123: the thousands are zero.
        {1763, 12, 31, 77, ""},
        {1582, 10, 10, 77, ""}, // inside the gap: 0, no words
        {-4712, 1, 1, 77, "ONE"},
    };
    for (const Case &c : cases) {
        char buf[100];
        memset(buf, 'x', sizeof buf);
        int32_t pos = 2;
        // Writing starts at offset 2, so the spelling is the span from 2 up to the final pos.
        ASSERT_EQ(wvtime_jsp_to_str(c.y, c.m, c.d, c.code, buf, &pos), 0);
        std::string got(buf + 2, static_cast<size_t>(pos - 2));
        // The 1763 row's expected text is not used. Instead, 2000123 is read back to a date and
        // that date is spelled, which must drop the zero thousands without writing "THOUSAND".
        if (c.y == 1763) {
            // Find the date whose number is 2000123 by the reader itself.
            dfm_date_fields f{};
            int32_t at = 0;
            ASSERT_EQ(dfm_dt_set_JDI("2000123", 7, &at, 0, &f), 0);
            pos = 0;
            ASSERT_EQ(wvtime_jsp_to_str(f.year, f.month, f.day, 77, buf, &pos), 0);
            EXPECT_EQ(std::string(buf, static_cast<size_t>(pos)),
                      "TWO MILLION ONE HUNDRED TWENTY-THREE");
            continue;
        }
        EXPECT_EQ(got, c.want) << c.y << "-" << c.m << "-" << c.d << " " << c.code;
    }
    // The longest spelled number fits the 78 characters the writers reserve.
    char big[100];
    int32_t pos = 0;
    int32_t longest = 0;
    // Stepping the month by 11 visits only January and December of each year from 5000 to 9999,
    // looking for the longest spelling.
    for (int32_t y = 5000; y <= 9999; y += 1)
        for (int32_t m = 1; m <= 12; m += 11) {
            pos = 0;
            wvtime_jsp_to_str(y, m, 1, 77, big, &pos);
            longest = std::max(longest, pos);
        }
    EXPECT_LE(longest, 78);

    char digits[16];
    // The number is written as seven zero-padded digits and the count 7 is returned. A gap date
    // has number 0, and -4712-01-01 has number 1.
    EXPECT_EQ(dfm_dt2JDI(digits, 2000, 1, 1), 7);
    EXPECT_STREQ(digits, "2451545");
    EXPECT_EQ(dfm_dt2JDI(digits, 1582, 10, 10), 7);
    EXPECT_STREQ(digits, "0000000");
    EXPECT_EQ(dfm_dt2JDI(digits, -4712, 1, 1), 7);
    EXPECT_STREQ(digits, "0000001");
    // The Julian 4 October and the Gregorian 15 October are consecutive numbers, so the skipped
    // days get no number of their own.
    EXPECT_EQ(wvtime_calc_JDI(1582, 10, 4), 2299160);
    EXPECT_EQ(wvtime_calc_JDI(1582, 10, 15), 2299161);
}

TEST(DfmWords, ReadingJulianDays)
{
    // The reader takes at most seven digits, so "24515450" stops at 7. Shorter text is accepted
    // too, so "245" gives -4712-09-02. Zero and numbers above 5373484 fail with -6112, and text
    // with no digit fails with -6128.
    struct Case {
        const char *text;
        int32_t rc, y, m, d, end;
    } cases[] = {
        {"2451545", 0, 2000, 1, 1, 7},  {"2299161", 0, 1582, 10, 15, 7},
        {"2299160", 0, 1582, 10, 4, 7}, {"24515450", 0, 2000, 1, 1, 7},
        {"1", 0, -4712, 1, 1, 1},       {"5373484", 0, 9999, 12, 31, 7},
        {"5373485", -6112, 0, 0, 0, 0}, {"0", -6112, 0, 0, 0, 0},
        {"x", -6128, 0, 0, 0, 0},       {"", -6128, 0, 0, 0, 0},
        {"245", 0, -4712, 9, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t n = static_cast<int32_t>(strlen(c.text));
        // Only the n characters are copied and no terminator is written, so the reader has to stop
        // at n.
        std::unique_ptr<char[]> exact(new char[n + 1]);
        memcpy(exact.get(), c.text, n);
        dfm_date_fields f{};
        int32_t pos = 0;
        EXPECT_EQ(dfm_dt_set_JDI(exact.get(), n, &pos, 0, &f), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, c.y * 10000 + c.m * 100 + c.d);
            EXPECT_EQ(pos, c.end);
        } else {
            // On failure the read position must stay at 0.
            EXPECT_EQ(pos, 0);
        }
    }
}

TEST(DfmWords, JulianDaysAgreeWithIcu)
{
    oracle::Icu icu;
    ASSERT_TRUE(icu.ok());
    // Every day from -4712 to 9999 in steps that visit every month day.
    const int32_t first = wvtime_calc_n_days_from_zero(-4712, 1, 1);
    const int32_t last = wvtime_calc_n_days_from_zero(9999, 12, 31);
    int64_t checked = 0;
    // The first 800 days are checked one by one, and after that the loop steps by 29 days.
    for (int32_t n = first; n <= last; n += (n - first < 800 ? 1 : 29)) {
        int32_t y, m, d;
        ASSERT_EQ(wvtime_get_date_by_ndays_from_zero(n, &y, &m, &d), 0);
        const int32_t j = wvtime_calc_JDI(y, m, d);
        // Dates inside the gap have number 0 and are not compared with ICU.
        if (wvtime_cmp_with_glgl(y, m, d) == 0) {
            EXPECT_EQ(j, 0);
            continue;
        }
        ++checked;
        const int64_t want = icu.julian_day(y, m, d);
        // ICU's -4712 has a 29 February; this calendar's does not.
        const int64_t shift = (y == -4712 && m <= 2) ? 1 : 0;
        ASSERT_EQ(j, want + shift) << y << "-" << m << "-" << d;
        char text[16];
        // The number is also round-tripped through its seven-digit text, and the date read back
        // must match.
        const int32_t len = dfm_dt2JDI(text, y, m, d);
        dfm_date_fields f{};
        int32_t pos = 0;
        ASSERT_EQ(dfm_dt_set_JDI(text, len, &pos, 0, &f), 0);
        ASSERT_EQ(f.year * 10000 + f.month * 100 + f.day, y * 10000 + m * 100 + d) << text;
        // The reverse lookup through ICU is skipped where the two calendars are offset by the
        // shifted day.
        if (shift == 0) {
            const oracle::Ymd back = icu.date_of(j);
            ASSERT_TRUE(back == (oracle::Ymd{f.year, f.month, f.day})) << j;
        }
    }
    EXPECT_GT(checked, 100000);
}

TEST(DfmWords, Itoa)
{
    char buf[16];
    // The return value is the number of characters written, including the '-' sign. INT32_MIN is
    // written in full.
    EXPECT_EQ(wvtime_itoa(buf, -305), 4);
    EXPECT_STREQ(buf, "-305");
    EXPECT_EQ(wvtime_itoa(buf, 0), 1);
    EXPECT_STREQ(buf, "0");
    EXPECT_EQ(wvtime_itoa(buf, INT32_MIN), 11);
    EXPECT_STREQ(buf, "-2147483648");
    EXPECT_EQ(wvtime_itoa(buf, INT32_MAX), 10);
    EXPECT_STREQ(buf, "2147483647");
}

} // namespace
} // namespace dfm_words_test
