// Interval values: validation, result types, sums, casts, products,
// quotients, fraction rounding and date/time values plus or minus an
// interval, with the overflow edges of YEAR(9) and DAY(9).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <cstdlib>
#include <random>

#include "wv/wvtime_ivl.h"

namespace interval_test
{
namespace
{

// Packs an interval type word: the kind times 256, the leading precision times 16, and the
// fraction digits. W(kind 6, 9, 6) is 0x696. The precisions must stay below 16 so the parts do not
// overlap.
constexpr int32_t W(int32_t kind, int32_t lead, int32_t frac)
{
    return kind * 256 + lead * 16 + frac;
}

interval_ym YM(int32_t y, int32_t m, int32_t word)
{
    return {y, m, word};
}

interval_dt DT(int32_t d, int32_t h, int32_t mi, int32_t s, int32_t f, int32_t word)
{
    return {d, h, mi, s, f, word};
}

::testing::AssertionResult SameDt(const interval_dt &a, const interval_dt &b)
{
    // memcmp compares all six int32 fields, the type word included, so two values differing only
    // in the word still fail.
    if (memcmp(&a, &b, sizeof a) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got {" << a.days << "," << a.hours << "," << a.minutes << "," << a.seconds << ","
           << a.fraction << ",0x" << std::hex << a.type << "} want {" << std::dec << b.days << ","
           << b.hours << "," << b.minutes << "," << b.seconds << "," << b.fraction << ",0x"
           << std::hex << b.type << "}";
}

// The widest year-month and day-time words, with leading precision 9 and fraction precision 6.
const int32_t kYM = W(INTERVAL_YEAR_TO_MONTH, 9, 6);
const int32_t kDS = W(INTERVAL_DAY_TO_SECOND, 9, 6);

TEST(IntervalValidate, LeadingFieldAndWords)
{
    const interval_dt d99 = DT(99, 0, 0, 0, 0, W(INTERVAL_DAY, 2, 6));
    const interval_dt d100 = DT(100, 0, 0, 0, 0, W(INTERVAL_DAY, 2, 6));
    // Passed 0xFFFF, the check uses the value's own word: 99 fits DAY(2) and 100 does not.
    EXPECT_EQ(interval_dt_validate(&d99, 0xFFFF), 0);
    EXPECT_EQ(interval_dt_validate(&d100, 0xFFFF), EC_INTERVAL_OVERFLOW);
    // An explicit word replaces the value's own. Three leading digits hold 99 and one does not. An
    // HOUR word does not accept 99 days.
    EXPECT_EQ(interval_dt_validate(&d99, W(INTERVAL_DAY, 3, 6)), 0);
    EXPECT_EQ(interval_dt_validate(&d99, W(INTERVAL_DAY, 1, 6)), EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(interval_dt_validate(&d99, W(INTERVAL_HOUR, 9, 6)), EC_INTERVAL_OVERFLOW);
    // Words that would index past the tables are refused, not read.
    const interval_dt bad_kind = DT(1, 0, 0, 0, 0, W(13, 9, 6));
    // Kind 13 and leading precision 12 are both outside what validation accepts.
    const interval_dt bad_lead = DT(1, 0, 0, 0, 0, W(INTERVAL_DAY, 12, 6));
    EXPECT_EQ(interval_dt_validate(&bad_kind, 0xFFFF), EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(interval_dt_validate(&bad_lead, 0xFFFF), EC_INTERVAL_OVERFLOW);
    // YEAR(9) holds up to nine digits of years, so 999999999 years and 11 months fits and ten
    // digits do not.
    const interval_ym y9 = YM(999999999, 11, kYM), y10 = YM(-1000000000, 0, kYM);
    EXPECT_EQ(interval_ym_validate(&y9, 0xFFFF), 0);
    EXPECT_EQ(interval_ym_validate(&y10, 0xFFFF), EC_INTERVAL_OVERFLOW);
    const interval_ym bad = YM(1, 0, W(40, 9, 6));
    interval_ym out;
    // The cast reads its target word from out.type, so it is set before the call. Here the word
    // has kind 40.
    out.type = W(40, 9, 6);
    EXPECT_EQ(cast_interval_ym(&out, &y9, 1), EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(interval_ym_add(&y9, &bad, &out), EC_INTERVAL_OVERFLOW);
}

TEST(IntervalOpPrec, Table)
{
    int32_t w = 0;
    // The leading precision comes from the first operand (2) and the fraction from the second. The
    // result kind spans both operand kinds.
    ASSERT_EQ(get_interval_op_prec(W(INTERVAL_DAY, 2, 6), W(INTERVAL_HOUR, 5, 6), &w), 0);
    EXPECT_EQ(w, W(INTERVAL_DAY_TO_HOUR, 2, 6));
    ASSERT_EQ(get_interval_op_prec(W(INTERVAL_MINUTE, 3, 2), W(INTERVAL_SECOND, 4, 5), &w), 0);
    EXPECT_EQ(w, W(INTERVAL_MINUTE_TO_SECOND, 3, 5));
    // A kind of 14 has no row in the 13 × 13 map and is refused.
    EXPECT_EQ(get_interval_op_prec(W(14, 2, 6), W(INTERVAL_HOUR, 5, 6), &w), EC_INTERVAL_OVERFLOW);
    // The map must be symmetric, so the operand order never changes the result type.
    for (int a = 0; a < 13; ++a) {
        for (int b = 0; b < 13; ++b) {
            EXPECT_EQ(wvtime_interval_op_map[a][b], wvtime_interval_op_map[b][a]);
        }
    }
    EXPECT_EQ(get_lead_qua(9), 7);
    EXPECT_EQ(get_lead_qua(13), 13);
    int32_t word = W(INTERVAL_DAY, 6, 3) | 0x10000;
    // The flag bit 0x10000 widens the leading precision to 9, keeps the 3 fraction digits and is
    // cleared from the word.
    interval_expand_prec(&word);
    EXPECT_EQ(word, W(INTERVAL_DAY, 9, 3));
}

TEST(IntervalYm, SumsAndDifferences)
{
    struct Case {
        interval_ym a, b;
        int sign;
        int32_t rc, y, m, word;
    } cases[] = {
        {YM(0, 7, kYM), YM(0, 6, kYM), 1, 0, 1, 1, kYM},
        {YM(0, -7, kYM), YM(0, -6, kYM), 1, 0, -1, -1, kYM},
        {YM(0, 7, W(2, 9, 6)), YM(0, 8, W(2, 9, 6)), 1, 0, 0, 15, W(2, 9, 6)},
        {YM(0, 7, W(2, 9, 6)), YM(0, 8, kYM), 1, 0, 1, 3, kYM},
        {YM(1, 0, kYM), YM(0, 1, kYM), -1, 0, 0, 11, kYM},
        {YM(0, 1, kYM), YM(1, 0, kYM), -1, 0, 0, -11, kYM},
        // YEAR(9) sums leave the precision: overflow, not a wrapped value.
        {YM(999999999, 0, kYM), YM(1, 0, kYM), 1, EC_INTERVAL_OVERFLOW, 0, 0, 0},
        {YM(0, INT32_MAX, W(2, 9, 6)), YM(0, 1, W(2, 9, 6)), 1, EC_INTERVAL_OVERFLOW, 0, 0, 0},
    };
    // Whole years and months are carried between the fields: 7 + 6 months is 1 year 1 month. A
    // kind-2 word keeps all 15 months in the month field. Mixing kind 2 with year-to-month gives a
    // year-to-month result, 1 year 3 months.
    for (const Case &c : cases) {
        interval_ym out;
        // sign selects add or subtract. The fields of out are checked only when the call succeeds.
        const int32_t rc =
            c.sign > 0 ? interval_ym_add(&c.a, &c.b, &out) : interval_ym_sub(&c.a, &c.b, &out);
        ASSERT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(out.years, c.y);
            EXPECT_EQ(out.months, c.m);
            EXPECT_EQ(out.type, c.word);
        }
    }
}

TEST(IntervalDt, SumsAndDifferences)
{
    // Second-kind and hour-kind words, each with leading precision 9 and 6 fraction digits.
    const int32_t sec = W(INTERVAL_SECOND, 9, 6), hour = W(INTERVAL_HOUR, 9, 6);
    struct Case {
        interval_dt a, b;
        int sign;
        int32_t rc;
        interval_dt want;
    } cases[] = {
        {DT(1, 0, 0, 0, 0, kDS), DT(0, 0, 0, 1, 0, kDS), -1, 0, DT(0, 23, 59, 59, 0, kDS)},
        {DT(0, 0, 0, 0, 600000, sec), DT(0, 0, 0, 0, 600000, sec), 1, 0,
         DT(0, 0, 0, 1, 200000, sec)},
        {DT(0, 30, 0, 0, 0, hour), DT(0, -1, 0, 0, 0, hour), 1, 0, DT(0, 29, 0, 0, 0, hour)},
        {DT(0, 0, 0, 1, 0, sec), DT(0, 0, 0, 0, 500000, sec), -1, 0, DT(0, 0, 0, 0, 500000, sec)},
        {DT(0, 0, 0, -1, 0, sec), DT(0, 0, 0, 0, -500000, sec), -1, 0,
         DT(0, 0, 0, 0, -500000, sec)},
        {DT(999999999, 0, 0, 0, 0, kDS), DT(0, 24, 0, 0, 0, kDS), 1, 0,
         DT(1000000000, 0, 0, 0, 0, kDS)},
        {DT(999999999, 0, 0, 0, 0, kDS), DT(1, 0, 0, 0, 0, kDS), 1, EC_INTERVAL_OVERFLOW, {}},
        {DT(INT32_MAX, 0, 0, 0, 0, kDS), DT(1, 0, 0, 0, 0, kDS), 1, EC_INTERVAL_OVERFLOW, {}},
    };
    // Fractions carry into seconds, 0.6 + 0.6 = 1.2 s, and 1 day minus 1 s becomes 23:59:59. In
    // the hour kind, 30 − 1 gives 29 hours, with nothing moved into days.
    for (const Case &c : cases) {
        interval_dt out;
        const int32_t rc =
            c.sign > 0 ? interval_dt_add(&c.a, &c.b, &out) : interval_dt_sub(&c.a, &c.b, &out);
        ASSERT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_TRUE(SameDt(out, c.want));
        }
    }
}

TEST(IntervalDt, NormalisationStepsByName)
{
    // The sign step, then the carry step, each by its exported name: mixed
    // signs take the total's, the kinds below days fold the larger fields
    // in, and the carry brings every field under its base.
    struct Case {
        interval_dt in, sign, carried;
    } const cases[] = {
        {DT(1, 0, 0, -1, 0, W(6, 9, 6)), DT(0, 23, 59, 59, 0, W(6, 9, 6)),
         DT(0, 23, 59, 59, 0, W(6, 9, 6))},
        {DT(2, -1, 0, 0, 0, W(7, 9, 6)), DT(0, 47, 0, 0, 0, W(7, 9, 6)),
         DT(0, 47, 0, 0, 0, W(7, 9, 6))},
        {DT(0, 1, -30, 0, 0, W(10, 9, 6)), DT(0, 0, 30, 0, 0, W(10, 9, 6)),
         DT(0, 0, 30, 0, 0, W(10, 9, 6))},
        {DT(0, 0, 0, 1, -400000, W(12, 9, 6)), DT(0, 0, 0, 0, 600000, W(12, 9, 6)),
         DT(0, 0, 0, 0, 600000, W(12, 9, 6))},
        {DT(0, 0, 1, -1, 500000, W(12, 9, 6)), DT(0, 0, 0, 59, 500000, W(12, 9, 6)),
         DT(0, 0, 0, 59, 500000, W(12, 9, 6))},
        {DT(-1, 0, 0, 0, 1, W(6, 9, 6)), DT(0, -23, -59, -59, -999999, W(6, 9, 6)),
         DT(0, -23, -59, -59, -999999, W(6, 9, 6))},
        // One sign already: only the carry moves fields.
        {DT(0, 0, 0, 0, 1200000, W(12, 9, 6)), DT(0, 0, 0, 0, 1200000, W(12, 9, 6)),
         DT(0, 0, 0, 1, 200000, W(12, 9, 6))},
        {DT(0, 30, 0, 0, 0, W(8, 9, 0)), DT(0, 30, 0, 0, 0, W(8, 9, 0)),
         DT(0, 30, 0, 0, 0, W(8, 9, 0))},
        {DT(0, -25, -61, -61, -1000001, W(6, 9, 6)), DT(0, -25, -61, -61, -1000001, W(6, 9, 6)),
         DT(-1, -2, -2, -2, -1, W(6, 9, 6))},
        {DT(0, 0, 61, 0, 0, W(3, 9, 0)), DT(0, 0, 61, 0, 0, W(3, 9, 0)),
         DT(0, 0, 61, 0, 0, W(3, 9, 0))},
    };
    // Each call changes v in place, and each step's result is checked separately. The carry is
    // always applied to the output of the sign step.
    for (const Case &c : cases) {
        interval_dt v = c.in;
        ASSERT_EQ(wvtime_format_time_sign(&v), 0);
        EXPECT_TRUE(SameDt(v, c.sign));
        ASSERT_EQ(wvtime_format_time_ex(&v), 0);
        EXPECT_TRUE(SameDt(v, c.carried));
    }
    // A field that would leave int32 is refused with the value unchanged.
    const interval_dt wide[] = {DT(30000, 0, 0, 0, -1, W(12, 9, 6)),
                                DT(0, 0, 0, INT32_MAX, 1000000, W(12, 9, 6))};
    // In kind 12, 30000 days as seconds would be 2 592 000 000, which is past INT32_MAX, so the
    // sign step refuses.
    interval_dt v = wide[0];
    EXPECT_EQ(wvtime_format_time_sign(&v), EC_INTERVAL_OVERFLOW);
    EXPECT_TRUE(SameDt(v, wide[0]));
    v = wide[1];
    // Carrying a whole second out of the fraction would take INT32_MAX seconds past int32.
    EXPECT_EQ(wvtime_format_time_ex(&v), EC_INTERVAL_OVERFLOW);
    EXPECT_TRUE(SameDt(v, wide[1]));
}

TEST(IntervalDt, NormalisationKeepsTheTotal)
{
    // Over random mixed fields of every day-time kind: the total stays, the
    // fields share one sign, and the fields below the leading one end under
    // their bases.
    std::mt19937 rng(7);
    // The fixed seed 7 makes the 20000 cases the same on every run.
    std::uniform_int_distribution<int32_t> small(-100000, 100000), frac(-5000000, 5000000);
    // The base of each field relative to the one above it: hours per day, minutes per hour,
    // seconds per minute and microseconds per second. Days have no base.
    const int64_t base[5] = {0, 24, 60, 60, 1000000};
    // The index, 0 to 3, of each kind's leading field among days, hours, minutes and seconds. Only
    // the fields after the leading one are bounded by their base.
    const int32_t lead_of[13] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
    for (int i = 0; i < 20000; ++i) {
        // Covers kinds 3 to 12 in turn.
        const int32_t kind = 3 + i % 10;
        interval_dt v =
            DT(small(rng) / 100, small(rng), small(rng), small(rng), frac(rng), W(kind, 9, 6));
        // The kind's unused fields are zeroed before the total is taken, so the total counts only
        // the fields the kind holds.
        interval_set_useless_field_zero(kind, &v.days);
        // The total in microseconds, in int64, because the random fields overflow int32 once
        // scaled.
        auto total = [](const interval_dt &x) {
            return ((int64_t{x.days} * 24 + x.hours) * 60 + x.minutes) * 60 * 1000000 +
                   int64_t{x.seconds} * 1000000 + x.fraction;
        };
        const int64_t t = total(v);
        ASSERT_EQ(wvtime_format_time_sign(&v), 0);
        ASSERT_EQ(wvtime_format_time_ex(&v), 0);
        ASSERT_EQ(total(v), t);
        const int32_t f[5] = {v.days, v.hours, v.minutes, v.seconds, v.fraction};
        for (int k = 0; k < 5; ++k) {
            ASSERT_TRUE(t >= 0 ? f[k] >= 0 : f[k] <= 0) << kind << " field " << k;
            // The leading field may exceed its base, because it holds whatever has been carried up
            // into it.
            if (k > lead_of[kind] && f[k] != 0) {
                ASSERT_LT(std::abs(int64_t{f[k]}), base[k]) << kind << " field " << k;
            }
        }
    }
}

TEST(IntervalCast, Rounding)
{
    struct YmCase {
        interval_ym src;
        int32_t target, round, y, m;
    } ym[] = {
        {YM(1, 6, kYM), W(0, 9, 6), 1, 2, 0},    {YM(1, 5, kYM), W(0, 9, 6), 1, 1, 0},
        {YM(-1, -6, kYM), W(0, 9, 6), 1, -2, 0}, {YM(1, 11, kYM), W(0, 9, 6), 0, 1, 0},
        {YM(2, 3, kYM), W(2, 9, 6), 0, 0, 27},   {YM(0, 27, W(2, 9, 6)), kYM, 0, 2, 3},
    };
    // For the year-only target, rounding on goes half away from zero: 1 year 6 months gives 2
    // years and −1 year −6 months gives −2. Rounding off truncates, so 1 year 11 months gives 1.
    // Cast to months, 2 years 3 months is 27 months.
    for (const YmCase &c : ym) {
        interval_ym out;
        // As with the ym cast, the target word is passed in out.type.
        out.type = c.target;
        ASSERT_EQ(cast_interval_ym(&out, &c.src, c.round), 0);
        EXPECT_EQ(out.years, c.y);
        EXPECT_EQ(out.months, c.m);
    }
    // MONTH cannot hold YEAR(9)'s months.
    const interval_ym big = YM(999999999, 0, kYM);
    interval_ym out;
    // 999999999 years is 11999999988 months, too many digits for a nine-digit month field.
    out.type = W(2, 9, 6);
    EXPECT_EQ(cast_interval_ym(&out, &big, 0), EC_INTERVAL_OVERFLOW);
    // On this failure the output word is cleared to 0.
    EXPECT_EQ(out.type, 0);

    struct DtCase {
        interval_dt src;
        int32_t target, round, rc;
        interval_dt want;
    } dt[] = {
        {DT(0, 12, 0, 0, 0, kDS), W(3, 9, 6), 1, 0, DT(1, 0, 0, 0, 0, W(3, 9, 6))},
        {DT(0, 11, 59, 59, 900000, kDS), W(3, 9, 6), 1, 0, DT(0, 0, 0, 0, 0, W(3, 9, 6))},
        {DT(0, 0, 0, 1, 999999, W(12, 9, 6)), W(12, 9, 2), 1, 0, DT(0, 0, 0, 2, 0, W(12, 9, 2))},
        {DT(0, 0, 0, 1, 999999, W(12, 9, 6)), W(12, 9, 2), 0, 0,
         DT(0, 0, 0, 1, 999999, W(12, 9, 2))},
        {DT(1, 23, 30, 0, 0, W(5, 9, 6)), W(4, 9, 6), 1, 0, DT(2, 0, 0, 0, 0, W(4, 9, 6))},
        {DT(0, 1, 59, 30, 0, kDS), W(8, 9, 6), 1, 0, DT(0, 2, 0, 0, 0, W(8, 9, 6))},
        {DT(0, 0, 0, -29, 0, kDS), W(10, 9, 6), 1, 0, DT(0, 0, 0, 0, 0, W(10, 9, 6))},
        {DT(3, 4, 5, 6, 7, kDS), 0, 0, 0, DT(3, 4, 5, 6, 7, kDS)},
        // A DAY(9) value as SECOND: the total passes int32.
        {DT(999999999, 0, 0, 0, 0, kDS), W(12, 9, 6), 0, EC_INTERVAL_OVERFLOW, {}},
        // Validation after the cast: fields and word stay written.
        {DT(99, 0, 0, 0, 0, kDS), W(3, 1, 6), 0, EC_INTERVAL_OVERFLOW,
         DT(99, 0, 0, 0, 0, W(3, 1, 6))},
        // The rounding carry passes the leading maximum.
        {DT(0, 0, 0, 99, 999999, W(12, 2, 6)), W(12, 2, 0), 1, EC_INTERVAL_LEAD_OVERFLOW, {}},
    };
    // 12 hours rounds up to a day, while 11:59:59.9 rounds down to zero. 1 day 23:30 becomes 2
    // days, 1:59:30 becomes 2 hours, and −29 s becomes 0 minutes. A target word of 0 keeps the
    // source word and its fields.
    for (const DtCase &c : dt) {
        interval_dt o;
        o.type = c.target;
        ASSERT_EQ(cast_interval_dt(&o, &c.src, c.round), c.rc);
        // A failed case with a non-zero expected word must show the written fields. Any other
        // failure must leave only a cleared word.
        if (c.rc == 0 || c.want.type != 0) {
            EXPECT_TRUE(SameDt(o, c.want));
        } else {
            EXPECT_EQ(o.type, 0);
        }
    }
}

TEST(IntervalQuotient, TotalsAndErrors)
{
    int32_t q = 0;
    const interval_ym y3 = YM(3, 0, kYM), m7 = YM(0, 7, W(2, 9, 6)), zero = YM(0, 0, kYM);
    // 3 years is 36 months, and 36 / 7 truncates to 5.
    ASSERT_EQ(interval_ym_division(&y3, &m7, &q), 0);
    EXPECT_EQ(q, 5);
    EXPECT_EQ(interval_ym_division(&y3, &zero, &q), EC_DIVIDE_ZERO);
    // YEAR(9) in months passes 2^31; the total is 64-bit.
    const interval_ym ymax = YM(999999999, 11, kYM), one = YM(0, 1, kYM), y1 = YM(1, 0, kYM);
    // The total in months: 999999999 × 12 + 11 = 11999999999, which is past 2^31, hence the int64
    // result.
    EXPECT_EQ(wvtime_iv_ym_sum(&ymax), 11999999999LL);
    // 11999999999 months divided by 1 month does not fit the int32 quotient.
    EXPECT_EQ(interval_ym_division(&ymax, &one, &q), EC_DATA_OVERFLOW);
    // 11999999999 / 12 is 999999999.9, truncated to 999999999.
    ASSERT_EQ(interval_ym_division(&ymax, &y1, &q), 0);
    EXPECT_EQ(q, 999999999);

    const interval_dt hour = DT(0, 1, 0, 0, 0, W(7, 9, 6)), half = DT(0, 0, 0, 0, 500000, kDS);
    // One hour is 3600 s, and 3600 / 0.5 = 7200.
    ASSERT_EQ(interval_dt_division(&hour, &half, &q), 0);
    EXPECT_EQ(q, 7200);
    // 10.9 / 1.9 is about 5.74, truncated to 5.
    const interval_dt a = DT(0, 0, 0, 10, 900000, kDS), b = DT(0, 0, 0, 1, 900000, kDS);
    ASSERT_EQ(interval_dt_division(&a, &b, &q), 0);
    EXPECT_EQ(q, 5);
    const interval_dt dmax = DT(999999999, 23, 59, 59, 999999, kDS), us = DT(0, 0, 0, 0, 1, kDS),
                      z = DT(0, 0, 0, 0, 0, kDS);
    EXPECT_EQ(interval_dt_division(&dmax, &us, &q), EC_DATA_OVERFLOW);
    EXPECT_EQ(interval_dt_division(&dmax, &z, &q), EC_DIVIDE_ZERO);
    // The total counts whole seconds and leaves the fraction out: 999999999 × 86400 + 86399 =
    // 86399999999999.
    EXPECT_EQ(wvtime_iv_dt_sum(&dmax), 86399999999999LL);
}

TEST(IntervalProduct, ByDouble)
{
    interval_ym o;
    const interval_ym a = YM(1, 6, kYM);
    // 1 year 6 months is 18 months, and 18 × 1.5 = 27 months, which is 2 years 3 months.
    ASSERT_EQ(interval_ym_mul(&a, &o, 1.5), 0);
    EXPECT_EQ(o.years, 2);
    EXPECT_EQ(o.months, 3);
    const interval_ym m7 = YM(0, 7, W(2, 9, 6));
    // 7 × −1.5 = −10.5, truncated toward zero to −10.
    ASSERT_EQ(interval_ym_mul(&m7, &o, -1.5), 0);
    EXPECT_EQ(o.months, -10);
    EXPECT_EQ(interval_ym_div(&a, &o, 0.0), EC_DIVIDE_ZERO);
    // Multiplying by NaN or infinity is reported as an interval overflow.
    EXPECT_EQ(interval_ym_mul(&a, &o, NAN), EC_INTERVAL_OVERFLOW);
    EXPECT_EQ(interval_ym_mul(&a, &o, INFINITY), EC_INTERVAL_OVERFLOW);
    // Exactly 2^63 months is outside the range.
    const interval_ym m1 = YM(0, 1, W(2, 9, 6));
    // 2^63 is one past INT64_MAX, so the product already fails the 64-bit range check.
    EXPECT_EQ(interval_ym_mul(&m1, &o, 9223372036854775808.0), EC_INTERVAL_OVERFLOW);
    // 4e18 months fits int64 but not the month field, so a different code is returned.
    EXPECT_EQ(interval_ym_mul(&m1, &o, 4e18), EC_DATA_OVERFLOW);

    interval_dt d;
    const interval_dt h10 = DT(0, 10, 0, 0, 0, W(7, 9, 6));
    // 10 × 0.25 is 2.5 hours. In this kind the result keeps only the 2 hours.
    ASSERT_EQ(interval_dt_mul(&h10, &d, 0.25), 0);
    EXPECT_TRUE(SameDt(d, DT(0, 2, 0, 0, 0, W(7, 9, 6))));
    const interval_dt ds = DT(1, 2, 3, 4, 500000, kDS);
    // 1 day 02:03:04.5 is 93784.5 s, and × 1.5 gives 140676.75 s, which is 1 day 15:04:36.75.
    ASSERT_EQ(interval_dt_mul(&ds, &d, 1.5), 0);
    EXPECT_TRUE(SameDt(d, DT(1, 15, 4, 36, 750000, kDS)));
    ASSERT_EQ(interval_dt_mul(&ds, &d, -1.0), 0);
    EXPECT_TRUE(SameDt(d, DT(-1, -2, -3, -4, -500000, kDS)));
    const interval_dt d6 = DT(5, 0, 0, 0, 0, W(3, 6, 6));
    // 5 days × 1.5 = 7.5, kept as 7 days, and the word's leading precision widens from 6 to 9.
    ASSERT_EQ(interval_dt_mul(&d6, &d, 1.5), 0);
    EXPECT_TRUE(SameDt(d, DT(7, 0, 0, 0, 0, W(3, 9, 6))));
    EXPECT_EQ(interval_dt_div(&ds, &d, 0.0), EC_DIVIDE_ZERO);
    EXPECT_EQ(interval_dt_mul(&ds, &d, NAN), EC_INTERVAL_OVERFLOW);
    const interval_dt dmax = DT(999999999, 0, 0, 0, 0, kDS);
    EXPECT_EQ(interval_dt_mul(&dmax, &d, 3.0), EC_INTERVAL_OVERFLOW);
    const interval_dt imin = DT(INT32_MIN, 0, 0, 0, 0, kDS);
    // Negating INT32_MIN days has no int32 result.
    EXPECT_EQ(interval_dt_mul(&imin, &d, -1.0), EC_INTERVAL_OVERFLOW);
}

TEST(IntervalPointPart, CarriesTheMonthFraction)
{
    xdec pa, pb, po, half, quarter;
    ASSERT_EQ(xdec_from_char(&half, "0.5", 3), 0);
    ASSERT_EQ(xdec_from_char(&quarter, "0.75", 4), 0);
    // With their fractions, a is 14.5 months and b is 3.75 months.
    const interval_ym a = YM(1, 2, kYM), b = YM(0, 3, kYM);
    interval_ym o;
    // 14.5 + 3.75 = 18.25 months: 1 year 6 months, and 0.25 goes out as the fraction.
    ASSERT_EQ(interval_ym_add_with_pointpart(&a, &half, &b, &quarter, &o, &po), 0);
    EXPECT_EQ(o.years, 1);
    EXPECT_EQ(o.months, 6);
    auto is = [](const xdec &v, const char *want) {
        xdec w;
        return xdec_from_char(&w, want, static_cast<uint32_t>(strlen(want))) == 0 &&
               xdec_cmp(&v, &w) == 0;
    };
    EXPECT_TRUE(is(po, "0.25"));
    // 14.5 − 3.75 = 10.75 months: 10 months with a 0.75 fraction.
    ASSERT_EQ(interval_ym_sub_with_pointpart(&a, &half, &b, &quarter, &o, &po), 0);
    EXPECT_EQ(o.years, 0);
    EXPECT_EQ(o.months, 10);
    EXPECT_TRUE(is(po, "0.75"));
    // 7 months and a half, times 1.5: 11.25 months.
    pa = half;
    const interval_ym m7 = YM(0, 7, W(2, 9, 6));
    // 7.5 × 1.5 = 11.25 months: 11 months with a 0.25 fraction left in pb.
    ASSERT_EQ(interval_ym_mul_with_pointpart(&m7, &pa, &o, &pb, 1.5), 0);
    EXPECT_EQ(o.months, 11);
    EXPECT_TRUE(is(pb, "0.25"));
    EXPECT_EQ(interval_ym_div_with_pointpart(&m7, &pa, &o, &pb, 0.0), EC_DIVIDE_ZERO);
}

TEST(IntervalRound, FractionCarries)
{
    // The fraction is rounded half up to the given number of digits, not truncated. 123456789
    // keeps 123, while 123500000 becomes 124000000.
    EXPECT_EQ(wvtime_trunc_msec(123456789, 3), 123000000u);
    EXPECT_EQ(wvtime_trunc_msec(123500000, 3), 124000000u);
    // Rounding can carry the fraction out to a whole 1000000000, so the caller must carry it into
    // seconds.
    EXPECT_EQ(wvtime_trunc_msec(999500000, 3), 1000000000u);
    EXPECT_EQ(wvtime_trunc_msec(123456789, 9), 123456789u);

    // Each case gives the five fields, the source and target fraction digits, the digit after the
    // last kept one, the leading maximum and the kind.
    struct Case {
        int32_t f[5];
        int32_t src, next, dst, maxlead, kind, rc;
        int32_t want[5];
    } cases[] = {
        {{1, 2, 3, 4, 123456}, 6, 7, 6, 999999999, 6, 0, {1, 2, 3, 4, 123457}},
        {{1, 2, 3, 4, 123456}, 6, 4, 6, 999999999, 6, 0, {1, 2, 3, 4, 123456}},
        {{1, 23, 59, 59, 999999}, 6, 5, 6, 999999999, 6, 0, {2, 0, 0, 0, 0}},
        {{-1, -23, -59, -59, -999999}, 6, 5, 6, 999999999, 6, 0, {-2, 0, 0, 0, 0}},
        {{0, 0, 0, 59, 999999}, 6, 9, 6, 99, 12, 0, {0, 0, 0, 60, 0}},
        {{0, 0, 0, 99, 999999}, 6, 9, 6, 99, 12, EC_INTERVAL_LEAD_OVERFLOW, {0, 0, 0, 99, 999999}},
        {{999999999, 23, 59, 59, 999999},
         6,
         9,
         6,
         999999999,
         6,
         EC_INTERVAL_LEAD_OVERFLOW,
         {999999999, 23, 59, 59, 999999}},
        {{0, 5, 59, 59, 999500}, 6, 0, 3, 999999999, 9, 0, {0, 6, 0, 0, 0}},
        {{0, 0, 0, 0, 5}, 3, 0, 6, 999999999, 6, 0, {0, 0, 0, 0, 5}},
    };
    // 123456 with next digit 7 rounds to 123457, and with 4 it stays. A carry can ripple up to the
    // days: 1 day 23:59:59.999999 becomes 2 days. Negative values are handled symmetrically.
    for (const Case &c : cases) {
        int32_t f[5];
        memcpy(f, c.f, sizeof f);
        // With a leading maximum of 99, 59.999999 s becomes 60 s. 99.999999 s would become 100, so
        // it fails with the fields unchanged.
        ASSERT_EQ(wv_interval_round(&f[0], &f[1], &f[2], &f[3], &f[4], c.src, c.next, c.dst,
                                    c.maxlead, c.kind),
                  c.rc);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(f[i], c.want[i]) << i;
        }
    }
    // Starts from zero, so the third call's result is the amount added alone.
    int32_t f[5] = {0, 0, 0, 0, 0};
    // 2^40 days is past the day range, and INT64_MAX seconds is too.
    EXPECT_EQ(wv_interval_add_by_fmt_inl(&f[0], &f[1], &f[2], &f[3], &f[4], WVTIME_UNIT_DAY,
                                         int64_t(1) << 40, 999999999, 6),
              EC_DAY_RANGE);
    EXPECT_EQ(wv_interval_add_by_fmt_inl(&f[0], &f[1], &f[2], &f[3], &f[4], WVTIME_UNIT_SECOND,
                                         INT64_MAX, 999999999, 6),
              EC_DAY_RANGE);
    // −1 ms comes out as −1 day plus 23 h 59 min 59.999 s: −86400000 + 86399999 = −1 ms. The days
    // borrow while the smaller fields stay positive.
    ASSERT_EQ(wv_interval_add_by_fmt_inl(&f[0], &f[1], &f[2], &f[3], &f[4], WVTIME_UNIT_MILLISECOND,
                                         -1, 999999999, 6),
              0);
    EXPECT_EQ(f[0], -1);
    EXPECT_EQ(f[1], 23);
    EXPECT_EQ(f[3], 59);
    EXPECT_EQ(f[4], 999000);
}

TEST(IntervalFields, UselessZeroAndRecords)
{
    // For each kind 0 to 13, the digits name which of the five fields, counting from 0, get
    // zeroed. An empty string zeroes none.
    const char *zeroed[14] = {"1",    "",    "0", "1234", "234", "34",  "",
                              "0234", "034", "0", "0134", "01",  "012", ""};
    for (int k = 0; k < 14; ++k) {
        int32_t w[5] = {1, 2, 3, 4, 5};
        interval_set_useless_field_zero(k, w);
        for (int i = 0; i < 5; ++i) {
            // A field must be zero exactly when its digit appears in the kind's string.
            EXPECT_EQ(w[i] == 0, strchr(zeroed[k], '0' + i) != nullptr) << k << " " << i;
        }
    }
    const interval_dt v = DT(-1, 2, -3, 4, -5, kDS);
    uint8_t rec[24];
    // The record stores the six int32 fields at 4-byte steps, low byte first. Days −1 gives 0xFF
    // at offset 0, and hours 2 gives 2 at offset 4.
    wv_interval_dt_write_to_rec(&v, rec);
    EXPECT_EQ(rec[0], 0xFF);
    EXPECT_EQ(rec[4], 2);
    // The type word is at offset 20, low byte first: kDS is 0x696.
    EXPECT_EQ(rec[20], 0x96);
    EXPECT_EQ(rec[21], 0x06);
    interval_dt back;
    wv_interval_dt_read_from_rec(rec, &back);
    EXPECT_TRUE(SameDt(back, v));
    const interval_ym y = YM(7, -8, kYM);
    uint8_t r2[12];
    wv_interval_ym_write_to_rec(&y, r2);
    interval_ym yb;
    wv_interval_ym_read_from_rec(r2, &yb);
    EXPECT_EQ(interval_ym_cmp(&y, &yb), 0);
    const interval_ym y2 = YM(7, -7, kYM);
    // −8 months is less than −7 months, so y sorts below y2.
    EXPECT_EQ(interval_ym_cmp(&y, &y2), -1);
    const interval_dt v2 = DT(-1, 2, -3, 4, -4, kDS);
    // The fraction −4 is greater than −5, and all the other fields are equal.
    EXPECT_EQ(interval_dt_cmp(&v2, &v), 1);
}

struct Ymd {
    int32_t y, m, d;
};

TEST(IntervalDate, PlusMinusYearMonth)
{
    struct Case {
        Ymd from;
        int32_t years, months;
        // Selects the function under test by op.
        int op; // 0 add, 1 sub, 2 keep month ends
        int32_t rc;
        Ymd want;
    } cases[] = {
        {{2024, 1, 31}, 0, 1, 0, 0, {2024, 2, 29}},
        {{2023, 1, 31}, 0, 1, 0, 0, {2023, 2, 28}},
        {{2024, 3, 31}, 0, 1, 1, 0, {2024, 2, 29}},
        {{9999, 12, 1}, 0, 1, 0, EC_YEAR_RANGE, {}},
        {{2023, 2, 28}, 0, 1, 2, 0, {2023, 3, 31}},
        {{2024, 2, 28}, 0, 1, 2, 0, {2024, 3, 28}},
        {{2024, 2, 29}, 0, 12, 2, 0, {2025, 2, 28}},
        {{2024, 1, 15}, 0, -13, 0, 0, {2022, 12, 15}},
        {{2024, 1, 15}, 1, -6, 0, 0, {2024, 7, 15}},
        {{2024, 5, 15}, -1, -5, 0, 0, {2022, 12, 15}},
        {{2024, 1, 15}, 999999999, 0, 0, EC_YEAR_RANGE, {}},
    };
    // Adding a month clamps the day to the new month's end (Jan 31 goes to Feb 29 or 28), and
    // subtracting does too. The month-end-keeping function moves a month end to a month end:
    // 2023-02-28 goes to 03-31. A day that is not a month end keeps its day.
    for (const Case &c : cases) {
        wvtime v, out;
        // Each date gets the same time and zone of −330 minutes, so the checks after the switch
        // can show these parts unchanged.
        ASSERT_EQ(wvtime_encode(&v, c.from.y, c.from.m, c.from.d, 10, 30, 45, 123, -330), 0);
        const interval_ym iv = YM(c.years, c.months, kYM);
        // The years and months combine with their signs: 1 year −6 months adds 6 months, and −1
        // year −5 months takes away 17.
        const int32_t rc = c.op == 0   ? datetime_add_interval_ym(&v, &iv, &out)
                           : c.op == 1 ? datetime_sub_interval_ym(&v, &iv, &out)
                                       : wvtime_date_add_iv_ym(&v, &iv, &out);
        ASSERT_EQ(rc, c.rc) << c.from.y << "-" << c.from.m << "-" << c.from.d;
        if (rc == 0) {
            EXPECT_EQ(wvtime_get_year(&out), c.want.y);
            EXPECT_EQ(wvtime_get_month(&out), c.want.m);
            EXPECT_EQ(wvtime_get_day(&out), c.want.d);
            EXPECT_EQ(wvtime_get_hour(&out), 10);
            EXPECT_EQ(wvtime_get_msec(&out), 123);
            EXPECT_EQ(out.zone, -330);
        }
    }
}

TEST(IntervalDate, PlusMinusDayTime)
{
    wvtime v, out;
    ASSERT_EQ(wvtime_encode(&v, 2024, 1, 1, 0, 0, 0, 0, WVTIME_NO_ZONE), 0);
    // One second before 2024-01-01 00:00 borrows back across the year into 2023-12-31 23:59:59.
    const interval_dt s1 = DT(0, 0, 0, 1, 0, kDS);
    ASSERT_EQ(datetime_sub_interval_dt(&v, &s1, &out), 0);
    EXPECT_EQ(wvtime_get_year(&out), 2023);
    EXPECT_EQ(wvtime_get_day(&out), 31);
    EXPECT_EQ(wvtime_get_hour(&out), 23);
    EXPECT_EQ(wvtime_get_sec(&out), 59);
    ASSERT_EQ(wvtime_encode(&v, 1582, 10, 4, 0, 0, 0, 0, WVTIME_NO_ZONE), 0);
    const interval_dt d1 = DT(1, 0, 0, 0, 0, kDS);
    // Output and input are the same object. One day after Julian 1582-10-04 is 1582-10-15.
    ASSERT_EQ(datetime_add_interval_dt(&v, &d1, &v), 0);
    EXPECT_EQ(wvtime_get_day(&v), 15);
    const interval_dt dmax = DT(999999999, 0, 0, 0, 0, kDS);
    EXPECT_EQ(datetime_add_interval_dt(&v, &dmax, &out), EC_DATETIME_OVERFLOW);
    // Huge values in every smaller field must still end in an overflow code, not in a wrapped
    // date.
    const interval_dt wild = DT(0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, kDS);
    EXPECT_EQ(datetime_add_interval_dt(&v, &wild, &out), EC_DATETIME_OVERFLOW);
}

} // namespace
} // namespace interval_test
