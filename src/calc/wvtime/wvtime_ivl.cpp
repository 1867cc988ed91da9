// Interval values: validation, result types, comparison, totals, sums,
// casts, products by a number, fraction rounding, and date/time values plus
// or minus an interval.
//
// Fields are int32 in the records, but every intermediate is widened (64 or
// 128 bits) and narrowed only after a range test: stored values are not
// trusted to be normalised, and a sum of two valid YEAR(9) values already
// passes 2^31 as months.
#include <math.h>
#include <string.h>

#include "base/codec.h"
#include "wv/wvtime_ivl.h"
#include "wvtime_internal.h"
#include "wvtime_ivl_internal.h"

using wvt::floor_div;
using wvt::floor_mod;

extern "C" {

// Entry n, for n from 1 to 9, is 10^n - 1, the largest magnitude a leading field of precision n
// may hold; entry 0 holds 1. cast_interval_dt passes the target's entry as the maxlead of
// wv_interval_round.
const int32_t max_lead[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};

// Indexed by the kinds of the two operands, a first and b second, and read by get_interval_op_prec
// as the kind of their sum or difference. Both indices are below 13 there only because word_ok has
// passed both words first.
const int32_t wvtime_interval_op_map[13][13] = {
    {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 0, 3, 4, 5, 6, 4, 5, 6, 5, 6, 6},
    {0, 0, 0, 4, 4, 5, 6, 4, 5, 6, 5, 6, 6},    {0, 0, 0, 5, 5, 5, 6, 5, 5, 6, 5, 6, 6},
    {0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},    {0, 0, 0, 4, 4, 5, 6, 7, 8, 9, 8, 9, 9},
    {0, 0, 0, 5, 5, 5, 6, 8, 8, 9, 8, 9, 9},    {0, 0, 0, 6, 6, 6, 6, 9, 9, 9, 9, 9, 9},
    {0, 0, 0, 5, 5, 5, 6, 8, 8, 9, 10, 11, 11}, {0, 0, 0, 6, 6, 6, 6, 9, 9, 9, 11, 11, 11},
    {0, 0, 0, 6, 6, 6, 6, 9, 9, 9, 11, 11, 12}};

} // extern "C"

namespace ivl
{

namespace
{

// 10^0 to 10^9. Validation uses 10^lead as an exclusive bound on a leading field, and rounding
// uses 10^(9 - digits) as the nanosecond step to keep.
constexpr int64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                100000, 1000000, 10000000, 100000000, 1000000000};

// The leading field of a day-time value by its leading kind.
int64_t dt_lead_field(const interval_dt *v, int32_t kind)
{
    // The switch is on get_lead_qua of the kind, not on the kind itself. So one case serves every
    // kind whose table entry names that field. A kind out of range gets 13 and reads 0.
    switch (get_lead_qua(kind)) {
    case INTERVAL_DAY:
        return v->days;
    case INTERVAL_HOUR:
        return v->hours;
    case INTERVAL_MINUTE:
        return v->minutes;
    case INTERVAL_SECOND:
        return v->seconds;
    default:
        return 0;
    }
}

// Step 1-2 of validation: the word to check against, or -1 when the given
// word may not stand for the value's own.
int32_t checked_word(int32_t own, int32_t word)
{
    // 0xFFFF asks for a check against the value's own word.
    if (word == 0xFFFF)
        return own;
    // Another word is accepted only if it has the same kind and no smaller lead or fraction
    // precision. For example, an own lead of 2 may be checked under lead 5 but not under lead 1,
    // which gives -1.
    if (word != own) {
        if (INTERVAL_KIND(word) != INTERVAL_KIND(own) || INTERVAL_LEAD(word) < INTERVAL_LEAD(own) ||
            INTERVAL_FRAC(word) < INTERVAL_FRAC(own))
            return -1;
    }
    return word;
}

} // namespace

// These bounds keep kPow10[lead] and max_lead[lead] inside their arrays and keep kind indices
// inside the 13-entry tables. The fraction precision is not tested.
bool word_ok(int32_t word)
{
    return INTERVAL_KIND(word) <= INTERVAL_SECOND && INTERVAL_LEAD(word) <= 9;
}

// This needs 128 bits: 2^31 days are about 1.86e20 microseconds, past the int64 limit of about
// 9.2e18.
__int128 dt_total_us(const interval_dt *v)
{
    return (static_cast<__int128>(v->days) * 86400 + static_cast<__int128>(v->hours) * 3600 +
            static_cast<__int128>(v->minutes) * 60 + v->seconds) *
               1000000 +
           v->fraction;
}

// Step 3 of the day-time sum on 64-bit fields: fields of mixed signs are
// recomputed from their total; false when one leaves int64.
static bool dt_sign(int64_t f[5], int32_t kind)
{
    // Zero counts with both signs, so a value whose nonzero fields all share one sign skips the
    // recomputation.
    const bool all_pos = f[0] >= 0 && f[1] >= 0 && f[2] >= 0 && f[3] >= 0 && f[4] >= 0;
    const bool all_neg = f[0] <= 0 && f[1] <= 0 && f[2] <= 0 && f[3] <= 0 && f[4] <= 0;
    if (!all_pos && !all_neg) {
        // t is the total in whole seconds, including the whole seconds held in the microsecond
        // field; fr keeps the sub-second remainder with f[4]'s own sign.
        __int128 t = static_cast<__int128>(f[0]) * 86400 + static_cast<__int128>(f[1]) * 3600 +
                     static_cast<__int128>(f[2]) * 60 + f[3] + f[4] / 1000000;
        int64_t fr = f[4] % 1000000;
        // This makes the remainder take t's sign. For example, t = 5 with fr = -200000 becomes t =
        // 4 with fr = 800000.
        if (t > 0 && fr < 0) {
            t -= 1;
            fr += 1000000;
        } else if (t < 0 && fr > 0) {
            t += 1;
            fr -= 1000000;
        }
        // Truncating division gives every field t's sign. For example, t = -90061 splits into -1
        // day, -1 hour, -1 minute and -1 second.
        __int128 d = t / 86400, h = (t % 86400) / 3600, m = (t % 3600) / 60, s = t % 60;
        // Kinds that have no day field fold the days, and for minute or second kinds also the
        // hours, into their leading field. Day kinds keep the four-way split.
        switch (kind) {
        case INTERVAL_HOUR:
        case INTERVAL_HOUR_TO_MINUTE:
        case INTERVAL_HOUR_TO_SECOND:
            h += d * 24;
            d = 0;
            break;
        case INTERVAL_MINUTE:
        case INTERVAL_MINUTE_TO_SECOND:
            m += h * 60 + d * 1440;
            d = h = 0;
            break;
        case INTERVAL_SECOND:
            s = t;
            d = h = m = 0;
            break;
        default:
            break;
        }
        // Only the int64 range is tested here; dt_normalise and wvtime_format_time_sign then
        // require int32 through dt_fit.
        const __int128 lim = INT64_MAX;
        if (d > lim || d < -lim || h > lim || h < -lim || m > lim || m < -lim || s > lim ||
            s < -lim)
            return false;
        f[0] = static_cast<int64_t>(d);
        f[1] = static_cast<int64_t>(h);
        f[2] = static_cast<int64_t>(m);
        f[3] = static_cast<int64_t>(s);
        f[4] = fr;
    }
    return true;
}

static bool dt_fit(const int64_t f[5])
{
    for (int i = 0; i < 5; ++i)
        if (f[i] > INT32_MAX || f[i] < INT32_MIN)
            return false;
    return true;
}

// Step 4: the upward carry by the kind, each field truncated toward zero
// (the fields share one sign here). Int32 fields carried stay far inside
// int64.
static void dt_carry(int64_t f[5], int32_t kind)
{
    // The division truncates, which is correct only because every field already has one sign.
    // Mixed signs would leave pairs such as 1 hour and -30 minutes unchanged.
    auto carry = [&](int from, int to, int64_t base) {
        f[to] += f[from] / base;
        f[from] %= base;
    };
    // Carries run from the lowest field upward, so a carry can lift the next field past its base
    // before that field is carried. For example, in DAY_TO_SECOND, 3600 seconds become 60 minutes
    // and then 1 hour.
    switch (kind) {
    case INTERVAL_DAY_TO_HOUR:
        carry(1, 0, 24);
        break;
    case INTERVAL_DAY_TO_MINUTE:
        carry(2, 1, 60);
        carry(1, 0, 24);
        break;
    case INTERVAL_DAY_TO_SECOND:
        carry(4, 3, 1000000);
        carry(3, 2, 60);
        carry(2, 1, 60);
        carry(1, 0, 24);
        break;
    case INTERVAL_HOUR_TO_MINUTE:
        carry(2, 1, 60);
        break;
    case INTERVAL_HOUR_TO_SECOND:
        carry(4, 3, 1000000);
        carry(3, 2, 60);
        carry(2, 1, 60);
        break;
    case INTERVAL_MINUTE_TO_SECOND:
        carry(4, 3, 1000000);
        carry(3, 2, 60);
        break;
    case INTERVAL_SECOND:
        carry(4, 3, 1000000);
        break;
    default:
        break;
    }
}

// Steps 3 and 4 of the day-time sum; false when a field leaves int32.
bool dt_normalise(int64_t f[5], int32_t kind)
{
    // The sign step must come first, because dt_carry assumes one sign. For example,
    // HOUR_TO_MINUTE {0, 1, -30, 0, 0} gives a total of 1800 seconds and ends as 0 hours and 30
    // minutes.
    if (!dt_sign(f, kind))
        return false;
    dt_carry(f, kind);
    return dt_fit(f);
}

// The narrowing is unchecked; each caller in this file stores only after fits32 or dt_fit has
// passed.
void dt_store(interval_dt *out, const int64_t f[5])
{
    out->days = static_cast<int32_t>(f[0]);
    out->hours = static_cast<int32_t>(f[1]);
    out->minutes = static_cast<int32_t>(f[2]);
    out->seconds = static_cast<int32_t>(f[3]);
    out->fraction = static_cast<int32_t>(f[4]);
}

void dt_load(const interval_dt *v, int64_t f[5])
{
    f[0] = v->days;
    f[1] = v->hours;
    f[2] = v->minutes;
    f[3] = v->seconds;
    f[4] = v->fraction;
}

} // namespace ivl

using namespace ivl;

namespace
{

bool fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Sign agreement and carry of a year-month sum (steps 4 and 5).
void ym_settle(interval_ym *out, bool carry)
{
    // Months are folded into years only when years are nonzero and the signs differ. For example,
    // 1 year and -3 months make a total of 9, which becomes 0 years and 9 months. With zero years
    // the months alone carry the sign.
    int64_t y = out->years, m = out->months;
    if (y != 0 && ((y > 0 && m < 0) || (y < 0 && m > 0))) {
        const int64_t t = y * 12 + m;
        y = t / 12;
        m = t % 12;
    }
    // Truncation keeps the sign of the months. For example, 14 months become 1 year and 2 months,
    // and -14 become -1 year and -2 months.
    if (carry && (m > 11 || m < -11)) {
        y += m / 12;
        m %= 12;
    }
    out->years = static_cast<int32_t>(y);
    out->months = static_cast<int32_t>(m);
}

// The order is: result word from the operand words, widened sum, validation against the word with
// its lead raised, then the settle. sign is +1 for a sum and -1 for a difference.
int32_t ym_add_sub(const interval_ym *a, const interval_ym *b, interval_ym *out, int64_t sign)
{
    wvdt_clear_interval_ym_info(out);
    int32_t w;
    if (get_interval_op_prec(a->type, b->type, &w) != 0)
        return EC_INTERVAL_OVERFLOW;
    out->type = w;
    // Fields are summed one by one in 64 bits. For example, INT32_MAX + 1 would wrap in int32, and
    // -1 times INT32_MIN fits only in int64.
    const int64_t y = static_cast<int64_t>(a->years) + sign * b->years;
    const int64_t m = static_cast<int64_t>(a->months) + sign * b->months;
    if (!fits32(y) || !fits32(m))
        return EC_INTERVAL_OVERFLOW;
    out->years = static_cast<int32_t>(y);
    out->months = static_cast<int32_t>(m);
    // Both words passed word_ok, so the lead was at most 9 and is 9 after this. The check below
    // therefore bounds the raw leading field by 10^9, not by the operands' precision.
    interval_expand_prec(&out->type);
    if (interval_ym_validate(out, out->type) != 0)
        return EC_INTERVAL_OVERFLOW;
    // Months stay months when both operands count months alone.
    const bool carry =
        !(INTERVAL_KIND(a->type) == INTERVAL_MONTH && INTERVAL_KIND(b->type) == INTERVAL_MONTH);
    // The validated years (below 10^9) plus a carry of at most 2^31 / 12
    // stay inside int32.
    ym_settle(out, carry);
    return 0;
}

// Validation sees the raw field sums, and normalisation follows. For example, HOUR_TO_MINUTE 1:50
// plus 0:20 is stored as 1 hour 70 minutes, checked, and then carried to 2 hours 10 minutes.
int32_t dt_add_sub(const interval_dt *a, const interval_dt *b, interval_dt *out, int64_t sign)
{
    wvdt_clear_interval_dt_info(out);
    int32_t w;
    if (get_interval_op_prec(a->type, b->type, &w) != 0)
        return EC_INTERVAL_OVERFLOW;
    out->type = w;
    int64_t fa[5], fb[5], f[5];
    dt_load(a, fa);
    dt_load(b, fb);
    // Each field sum must fit int32 on its own before it is stored, because interval_dt_validate
    // reads the int32 record.
    for (int i = 0; i < 5; ++i) {
        f[i] = fa[i] + sign * fb[i];
        if (!fits32(f[i]))
            return EC_INTERVAL_OVERFLOW;
    }
    dt_store(out, f);
    interval_expand_prec(&out->type);
    if (interval_dt_validate(out, out->type) != 0)
        return EC_INTERVAL_OVERFLOW;
    if (!dt_normalise(f, INTERVAL_KIND(out->type)))
        return EC_INTERVAL_OVERFLOW;
    dt_store(out, f);
    return 0;
}

// The fields of a day-time cast in 64 bits (step 2); false when a total
// marked to fit int32 does not.
bool dt_cast_fields(int32_t tkind, int64_t H, int64_t M, int64_t S, int64_t F, bool round,
                    int64_t f[5])
{
    f[0] = f[1] = f[2] = f[3] = f[4] = 0;
    // Rounds half away from zero: the result is ±1 only when the leftover passes half the unit.
    // With half set to 29, a leftover of 30 seconds rounds a minute up and 29 does not.
    auto step = [](int64_t v, int64_t half) -> int64_t {
        return v > half ? 1 : (v < -half ? -1 : 0);
    };
    // H is the total hours, M the total minutes, S the seconds within the last minute and F the
    // fraction. Each case takes its fields from these, and a truncated field keeps the sign of the
    // total.
    switch (tkind) {
    case INTERVAL_DAY: {
        // For example, M = 2160 (a day and a half) gives f[0] = 1; the leftover 720 passes 719, so
        // rounding makes 2 days.
        f[0] = M / 1440;
        if (round)
            f[0] += step(M - f[0] * 1440, 719);
        break;
    }
    case INTERVAL_DAY_TO_HOUR:
        f[1] = (M / 60) % 24;
        f[0] = M / 1440;
        if (round) {
            f[1] += step(M % 60, 29);
            // A rounded hour can reach ±24, which moves into the day field.
            if (f[1] == 24 || f[1] == -24) {
                f[0] += f[1] / 24;
                f[1] = 0;
            }
        }
        break;
    case INTERVAL_DAY_TO_MINUTE:
    case INTERVAL_DAY_TO_SECOND:
        f[2] = M % 60;
        f[1] = (M / 60) % 24;
        f[0] = M / 1440;
        // DAY_TO_SECOND keeps seconds and fraction exactly; cast_interval_dt rounds its fraction
        // afterwards with wv_interval_round.
        if (tkind == INTERVAL_DAY_TO_SECOND) {
            f[3] = S;
            f[4] = F;
        } else if (round) {
            f[2] += step(S, 29);
            if (f[2] == 60 || f[2] == -60) {
                f[1] += f[2] / 60;
                f[2] = 0;
            }
            if (f[1] == 24 || f[1] == -24) {
                f[0] += f[1] / 24;
                f[1] = 0;
            }
        }
        break;
    case INTERVAL_HOUR:
        // H becomes the leading hours field, so it must fit int32. For example, 10^8 days are
        // 2.4e9 hours.
        if (!fits32(H))
            return false;
        f[1] = H;
        if (round)
            f[1] += step(M % 60, 29);
        break;
    case INTERVAL_HOUR_TO_MINUTE:
        if (!fits32(H))
            return false;
        f[1] = H;
        f[2] = M % 60;
        if (round) {
            f[2] += step(S, 29);
            if (f[2] == 60 || f[2] == -60) {
                f[1] += f[2] / 60;
                f[2] = 0;
            }
        }
        break;
    case INTERVAL_HOUR_TO_SECOND:
        if (!fits32(H))
            return false;
        f[1] = M / 60;
        f[2] = M % 60;
        f[3] = S;
        f[4] = F;
        break;
    case INTERVAL_MINUTE:
        if (!fits32(M))
            return false;
        f[2] = M;
        if (round)
            f[2] += step(S, 29);
        break;
    case INTERVAL_MINUTE_TO_SECOND:
        if (!fits32(M))
            return false;
        f[2] = M;
        f[3] = S;
        f[4] = F;
        break;
    case INTERVAL_SECOND:
        // The leading seconds field absorbs every whole minute.
        f[3] = M * 60 + S;
        if (!fits32(f[3]))
            return false;
        f[4] = F;
        break;
    default:
        break;
    }
    // This also covers the fields not tested above, such as days from M / 1440 and fields that
    // rounding raised by one.
    for (int i = 0; i < 5; ++i)
        if (!fits32(f[i]))
            return false;
    return true;
}

int64_t ym_total(const interval_ym *v)
{
    // The product needs 64 bits: a year count near 10^9 times 12 passes 2^31.
    return static_cast<int64_t>(v->years) * 12 + v->months;
}

// 2^63 is exact as a double. With strict bounds, a value in range converts to int64 after
// truncation without overflow.
constexpr double kTwo63 = 9223372036854775808.0;

bool double_in_range(double v)
{
    return isfinite(v) && v < kTwo63 && v > -kTwo63;
}

// Steps 3 and 4 of the year-month product once P has passed its range test.
int32_t ym_from_product(const interval_ym *a, interval_ym *out, double p)
{
    // The conversion truncates toward zero. For example, 27.9 months become 27.
    const int64_t n = static_cast<int64_t>(p);
    interval_ym tmp;
    // A count beyond int32 is split into years and months so that the record can hold it; 3e9
    // months become 250000000 years and 0 months. cast_interval_ym then moves it to the operand's
    // kind, with the lead raised to 9 and no rounding.
    if (fits32(n)) {
        tmp = {0, static_cast<int32_t>(n), INTERVAL_NTYPE(INTERVAL_MONTH, 9, 0)};
    } else {
        const int64_t q = n / 12;
        if (!fits32(q))
            return EC_DATA_OVERFLOW;
        tmp = {static_cast<int32_t>(q), static_cast<int32_t>(n % 12),
               INTERVAL_NTYPE(INTERVAL_YEAR_TO_MONTH, 9, 0)};
    }
    out->type = a->type;
    interval_expand_prec(&out->type);
    return cast_interval_ym(out, &tmp, 0);
}

// Floor carry of one 128-bit field into the next: the field ends in
// 0..base-1.
__int128 floor_carry(__int128 *field, int64_t base)
{
    // The remainder is brought into 0..base-1 and the quotient floored. For example, -5 with base
    // 60 leaves 55 and returns -1.
    __int128 q = *field / base;
    __int128 r = *field % base;
    if (r < 0) {
        r += base;
        --q;
    }
    *field = r;
    return q;
}

__int128 abs128(__int128 v)
{
    return v < 0 ? -v : v;
}

// keep_end moves a month's last day to the target month's last day. For example, 2023-02-28 plus
// one month gives 2023-03-31 with keep_end and 2023-03-28 without it. Other days are clamped:
// 2024-01-31 plus one month gives 2024-02-29.
int32_t date_add_months(const wvtime *v, int64_t dy, int64_t dm, bool keep_end, wvtime *out)
{
    int32_t y0, m0, d0, h, mi, s, ns;
    int16_t zone;
    wvtime_decode(v, &y0, &m0, &d0, &h, &mi, &s, &ns, &zone);
    int64_t y = y0 + dy, m = m0 + dm;
    // y and a 1-based m are brought to one sign first. For example, 2024 with m = 1 - 3 = -2 gives
    // the total 24286, which is 2023 with m = 10, that is October.
    if (y != 0 && ((y > 0 && m < 0) || (y < 0 && m > 0))) {
        const int64_t t = y * 12 + m;
        y = t / 12;
        m = t % 12;
    }
    // This carries the month into 1..12 with the header's rule that month 0 is the previous
    // December. For example, m = -2 with y = 0 gives year -1 and month 10, and m = -12 lands in
    // December two years back.
    if (m < 0) {
        y -= (-m) / 12 + 1;
        m = m % 12 + 12;
    } else {
        y += m / 12;
        m %= 12;
        if (m == 0) {
            m = 12;
            --y;
        }
    }
    if (y < WVTIME_MIN_YEAR || y > WVTIME_MAX_YEAR)
        return EC_YEAR_RANGE;
    const int32_t yy = static_cast<int32_t>(y), mm = static_cast<int32_t>(m);
    const int32_t end = wvtime_month_end_day(yy, mm);
    int32_t d = d0;
    // A damaged month has no month end to compare against, so the day-keeping applies only to
    // months 1 to 12.
    if (keep_end && m0 >= 1 && m0 <= 12 && d0 == wvtime_month_end_day(y0, m0))
        d = end;
    else if (d > end)
        d = end;
    return wvtime_encode(out, yy, mm, d, h, mi, s, ns, zone);
}

// The interval's microseconds become nanoseconds. Each clock field then takes a floored carry from
// the field below, so it ends in its own range. The whole days go to wvtime_date_add. For example,
// 23:30 plus 1 hour gives hour 24, which becomes hour 0 and one day.
int32_t date_add_dt(const wvtime *v, const interval_dt *iv, int64_t sign, wvtime *out)
{
    int32_t y, m, d, h, mi, s, ns;
    int16_t zone;
    wvtime_decode(v, &y, &m, &d, &h, &mi, &s, &ns, &zone);
    int64_t n64 = ns + sign * static_cast<int64_t>(iv->fraction) * 1000;
    int64_t s64 = s + sign * iv->seconds + floor_div(n64, 1000000000);
    n64 = floor_mod(n64, 1000000000);
    int64_t m64 = mi + sign * iv->minutes + floor_div(s64, 60);
    s64 = floor_mod(s64, 60);
    int64_t h64 = h + sign * iv->hours + floor_div(m64, 60);
    m64 = floor_mod(m64, 60);
    const int64_t c = floor_div(h64, 24);
    h64 = floor_mod(h64, 24);
    const int64_t count = c + sign * iv->days;
    // This test also keeps the narrowing of count to int32 below exact.
    if (count > wvt::kMaxDayCount || count < -wvt::kMaxDayCount)
        return EC_DATETIME_OVERFLOW;
    // With no whole days to move, the decoded date goes back to wvtime_encode unchanged.
    if (count != 0) {
        const int32_t rc = wvtime_date_add(&y, &m, &d, static_cast<int32_t>(count));
        if (rc != 0)
            return rc;
    }
    return wvtime_encode(out, y, m, d, static_cast<int32_t>(h64), static_cast<int32_t>(m64),
                         static_cast<int32_t>(s64), static_cast<int32_t>(n64), zone);
}

} // namespace

extern "C" {

WV_EXPORT int32_t get_lead_qua(int32_t kind)
{
    // 13 lies outside every table entry, so callers that compare lead kinds never match it.
    if (kind < 0 || kind > INTERVAL_SECOND)
        return 13;
    static const int32_t lead[13] = {0, 0, 2, 3, 3, 3, 3, 7, 7, 7, 10, 10, 12};
    return lead[kind];
}

WV_EXPORT int32_t interval_ym_validate(const interval_ym *v, int32_t word)
{
    // The word is resolved first, and the leading field is then checked against an exclusive bound
    // of 10^lead. With lead 2, years of 99 pass and 100 fail. YEAR_TO_MONTH checks years only.
    const int32_t w = checked_word(v->type, word);
    if (w < 0 || !word_ok(w))
        return EC_INTERVAL_OVERFLOW;
    const int64_t lim = kPow10[INTERVAL_LEAD(w)];
    int64_t field;
    switch (INTERVAL_KIND(w)) {
    case INTERVAL_YEAR:
    case INTERVAL_YEAR_TO_MONTH:
        field = v->years;
        break;
    case INTERVAL_MONTH:
        field = v->months;
        break;
    default:
        return 0;
    }
    return (field < lim && field > -lim) ? 0 : EC_INTERVAL_OVERFLOW;
}

WV_EXPORT int32_t interval_dt_validate(const interval_dt *v, int32_t word)
{
    const int32_t w = checked_word(v->type, word);
    if (w < 0 || !word_ok(w))
        return EC_INTERVAL_OVERFLOW;
    const int32_t kind = INTERVAL_KIND(w);
    // Year-month kinds pass unchecked here; only the leading field of a day-time kind is bounded.
    if (kind < INTERVAL_DAY)
        return 0;
    const int64_t lim = kPow10[INTERVAL_LEAD(w)];
    const int64_t field = dt_lead_field(v, kind);
    return (field < lim && field > -lim) ? 0 : EC_INTERVAL_OVERFLOW;
}

WV_EXPORT int32_t get_interval_op_prec(int32_t a, int32_t b, int32_t *out)
{
    if (!word_ok(a) || !word_ok(b))
        return EC_INTERVAL_OVERFLOW;
    const int32_t ka = INTERVAL_KIND(a), kb = INTERVAL_KIND(b);
    const int32_t kind = wvtime_interval_op_map[ka][kb];
    // The fraction precision is the larger of the two. For the lead, operands whose kinds share a
    // leading kind take the larger lead; for example, leads 2 and 5 give 5. Otherwise the result
    // takes the lead of the operand whose leading kind matches the result's.
    const int32_t frac = INTERVAL_FRAC(a) > INTERVAL_FRAC(b) ? INTERVAL_FRAC(a) : INTERVAL_FRAC(b);
    int32_t lead;
    if (get_lead_qua(ka) == get_lead_qua(kb))
        lead = INTERVAL_LEAD(a) > INTERVAL_LEAD(b) ? INTERVAL_LEAD(a) : INTERVAL_LEAD(b);
    else
        lead = get_lead_qua(ka) == get_lead_qua(kind) ? INTERVAL_LEAD(a) : INTERVAL_LEAD(b);
    *out = INTERVAL_NTYPE(kind, lead, frac);
    return 0;
}

WV_EXPORT void interval_expand_prec(int32_t *word)
{
    int32_t lead = INTERVAL_LEAD(*word);
    // Leads 0 to 8 become 9, and a larger lead is kept.
    if (lead <= 8)
        lead = 9;
    *word = INTERVAL_NTYPE(INTERVAL_KIND(*word), lead, INTERVAL_FRAC(*word));
}

WV_EXPORT int32_t interval_ym_cmp(const interval_ym *a, const interval_ym *b)
{
    // The comparison is field by field, with no totals computed. The stored fields decide, so 1
    // year 0 months counts as greater than 0 years 13 months.
    if (a->years != b->years)
        return a->years < b->years ? -1 : 1;
    if (a->months != b->months)
        return a->months < b->months ? -1 : 1;
    return 0;
}

WV_EXPORT int32_t interval_dt_cmp(const interval_dt *a, const interval_dt *b)
{
    const int32_t fa[5] = {a->days, a->hours, a->minutes, a->seconds, a->fraction};
    const int32_t fb[5] = {b->days, b->hours, b->minutes, b->seconds, b->fraction};
    for (int i = 0; i < 5; ++i)
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

WV_EXPORT int64_t wvtime_iv_ym_sum(const interval_ym *v)
{
    return ym_total(v);
}

WV_EXPORT int64_t wvtime_iv_dt_sum(const interval_dt *v)
{
    // The fraction adds only its whole seconds, truncated toward zero. 2^31 days are about 1.86e14
    // seconds, so int64 holds the total.
    return static_cast<int64_t>(v->days) * 86400 + static_cast<int64_t>(v->hours) * 3600 +
           static_cast<int64_t>(v->minutes) * 60 + v->seconds + v->fraction / 1000000;
}

WV_EXPORT int32_t interval_ym_division(const interval_ym *a, const interval_ym *b, int32_t *q)
{
    const int64_t tb = ym_total(b);
    if (tb == 0)
        return EC_DIVIDE_ZERO;
    // The quotient of the total months truncates toward zero. For example, 25 months divided by 12
    // months gives 2.
    const int64_t r = ym_total(a) / tb;
    if (!fits32(r))
        return EC_DATA_OVERFLOW;
    *q = static_cast<int32_t>(r);
    return 0;
}

WV_EXPORT int32_t interval_dt_division(const interval_dt *a, const interval_dt *b, int32_t *q)
{
    const __int128 tb = dt_total_us(b);
    if (tb == 0)
        return EC_DIVIDE_ZERO;
    // Both totals are in microseconds and 128 bits, so no field can overflow before the division.
    const __int128 r = dt_total_us(a) / tb;
    if (r > INT32_MAX || r < INT32_MIN)
        return EC_DATA_OVERFLOW;
    *q = static_cast<int32_t>(r);
    return 0;
}

WV_EXPORT void wvdt_clear_interval_ym_info(interval_ym *v)
{
    memset(v, 0, sizeof *v);
}

WV_EXPORT void wvdt_clear_interval_dt_info(interval_dt *v)
{
    memset(v, 0, sizeof *v);
}

WV_EXPORT int32_t interval_ym_add(const interval_ym *a, const interval_ym *b, interval_ym *out)
{
    return ym_add_sub(a, b, out, 1);
}

WV_EXPORT int32_t interval_ym_sub(const interval_ym *a, const interval_ym *b, interval_ym *out)
{
    return ym_add_sub(a, b, out, -1);
}

WV_EXPORT int32_t interval_dt_add(const interval_dt *a, const interval_dt *b, interval_dt *out)
{
    return dt_add_sub(a, b, out, 1);
}

WV_EXPORT int32_t interval_dt_sub(const interval_dt *a, const interval_dt *b, interval_dt *out)
{
    return dt_add_sub(a, b, out, -1);
}

WV_EXPORT int32_t wvtime_format_time_sign(interval_dt *v)
{
    int64_t f[5];
    dt_load(v, f);
    if (!dt_sign(f, INTERVAL_KIND(v->type)) || !dt_fit(f))
        return EC_INTERVAL_OVERFLOW;
    dt_store(v, f);
    return 0;
}

WV_EXPORT int32_t wvtime_format_time_ex(interval_dt *v)
{
    int64_t f[5];
    dt_load(v, f);
    dt_carry(f, INTERVAL_KIND(v->type));
    if (!dt_fit(f))
        return EC_INTERVAL_OVERFLOW;
    dt_store(v, f);
    return 0;
}

WV_EXPORT int32_t cast_interval_ym(interval_ym *out, const interval_ym *src, int32_t round)
{
    // The target word is read from out->type before the clear, so out must arrive holding it. The
    // total is also taken before the clear, which lets src and out be the same record.
    const int32_t target = out->type;
    const int64_t total = ym_total(src);
    wvdt_clear_interval_ym_info(out);
    if (!word_ok(target))
        return EC_INTERVAL_OVERFLOW;
    int64_t y = 0, m = 0;
    switch (INTERVAL_KIND(target)) {
    case INTERVAL_YEAR_TO_MONTH:
        y = total / 12;
        m = total % 12;
        break;
    case INTERVAL_MONTH:
        if (!fits32(total))
            return EC_INTERVAL_OVERFLOW;
        m = total;
        break;
    case INTERVAL_YEAR:
        y = total / 12;
        // Rounding is half away from zero. For example, 18 months leave 6, which passes 5 and
        // gives 2 years; 17 months give 1 year.
        if (round) {
            const int64_t r = total % 12;
            y += r > 5 ? 1 : (r < -5 ? -1 : 0);
        }
        break;
    default:
        break;
    }
    out->years = static_cast<int32_t>(y); // |total| < 2^35: years fit
    out->months = static_cast<int32_t>(m);
    out->type = INTERVAL_NTYPE(INTERVAL_KIND(target), INTERVAL_LEAD(target), INTERVAL_FRAC(target));
    return interval_ym_validate(out, out->type);
}

WV_EXPORT int32_t cast_interval_dt(interval_dt *out, const interval_dt *src, int32_t round)
{
    // A target of kind 0 takes the source's word. src is read after out is cleared, so the two
    // must be different records.
    int32_t target = out->type;
    if (INTERVAL_KIND(target) == 0)
        target = src->type;
    wvdt_clear_interval_dt_info(out);
    if (!word_ok(target))
        return EC_INTERVAL_OVERFLOW;
    const int32_t skind = INTERVAL_KIND(src->type), tkind = INTERVAL_KIND(target);
    const int32_t tword = INTERVAL_NTYPE(tkind, INTERVAL_LEAD(target), INTERVAL_FRAC(target));
    // When either side is not a day-time kind, the result holds only the target word and zero
    // fields.
    if (skind < INTERVAL_DAY || skind > INTERVAL_SECOND || tkind < INTERVAL_DAY) {
        out->type = tword;
        return 0;
    }
    // For example, 1 day 2 hours 30 minutes gives H = 26 and M = 1590. Seconds and fraction enter
    // only from kinds that carry seconds.
    const int64_t H = static_cast<int64_t>(src->days) * 24 + src->hours + src->minutes / 60;
    int64_t M = H * 60 + src->minutes % 60;
    int64_t S = 0, F = 0;
    if (skind == INTERVAL_DAY_TO_SECOND || skind == INTERVAL_HOUR_TO_SECOND ||
        skind == INTERVAL_MINUTE_TO_SECOND || skind == INTERVAL_SECOND) {
        M += src->seconds / 60;
        S = src->seconds % 60;
        F = src->fraction;
    }
    int64_t f[5];
    if (!dt_cast_fields(tkind, H, M, S, F, round != 0, f))
        return EC_INTERVAL_OVERFLOW;
    dt_store(out, f);
    // The fraction is rounded from the source's fraction digits to the target's. Any carry is
    // bounded by the target lead's entry in max_lead.
    if (round && (tkind == INTERVAL_DAY_TO_SECOND || tkind == INTERVAL_HOUR_TO_SECOND ||
                  tkind == INTERVAL_MINUTE_TO_SECOND || tkind == INTERVAL_SECOND)) {
        const int32_t rc =
            wv_interval_round(&out->days, &out->hours, &out->minutes, &out->seconds, &out->fraction,
                              INTERVAL_FRAC(src->type), 0, INTERVAL_FRAC(target),
                              max_lead[INTERVAL_LEAD(target)], tkind);
        if (rc != 0)
            return rc;
    }
    out->type = tword;
    return interval_dt_validate(out, out->type);
}

WV_EXPORT int32_t interval_ym_mul(const interval_ym *a, interval_ym *out, double x)
{
    // The product is taken in months as a double. For example, 1 year 6 months times 1.5 gives 18
    // + 9 = 27 months, which YEAR_TO_MONTH stores as 2 years 3 months.
    const double p = a->years * x * 12 + a->months * x;
    if (!isfinite(x) || !double_in_range(p))
        return EC_INTERVAL_OVERFLOW;
    return ym_from_product(a, out, p);
}

WV_EXPORT int32_t interval_ym_div(const interval_ym *a, interval_ym *out, double x)
{
    if (x == 0)
        return EC_DIVIDE_ZERO;
    // The division is a product by 1 / x, so it inherits that reciprocal's rounding.
    return interval_ym_mul(a, out, 1.0 / x);
}

WV_EXPORT int32_t interval_dt_mul(const interval_dt *a, interval_dt *out, double x)
{
    // The copy includes the type word as it stands, without the lead expansion of the general
    // path.
    if (x == 1.0) {
        *out = *a;
        return 0;
    }
    // Negation stays in integers, with no doubles involved. Each negated field must fit int32, so
    // an INT32_MIN field fails.
    if (x == -1.0) {
        int64_t f[5];
        dt_load(a, f);
        for (int i = 0; i < 5; ++i) {
            f[i] = -f[i];
            if (!fits32(f[i]))
                return EC_INTERVAL_OVERFLOW;
        }
        if (!dt_normalise(f, INTERVAL_KIND(a->type)))
            return EC_INTERVAL_OVERFLOW;
        dt_store(out, f);
        out->type = a->type;
        return 0;
    }
    if (!isfinite(x))
        return EC_INTERVAL_OVERFLOW;
    // Each field is multiplied on its own. The fractional part of each product is then pushed down
    // into the next field. For example, 1 day times 1.5 gives D = 1 and h1 = 12, that is 1 day 12
    // hours.
    const double d = a->days * x, h = a->hours * x, m = a->minutes * x, s = a->seconds * x,
                 fr = a->fraction * x;
    if (!double_in_range(d) || !double_in_range(h) || !double_in_range(m) || !double_in_range(s) ||
        !double_in_range(fr))
        return EC_INTERVAL_OVERFLOW;
    const double D = trunc(d);
    const double h1 = (d - D) * 24 + h;
    const double H = trunc(h1);
    const double m1 = (h1 - H) * 60 + m;
    const double Mi = trunc(m1);
    const double s1 = (m1 - Mi) * 60 + s;
    const double Ss = trunc(s1);
    const double f1 = (s1 - Ss) * 1000000 + fr;
    const double Ff = trunc(f1);
    if (!double_in_range(h1) || !double_in_range(m1) || !double_in_range(s1) ||
        !double_in_range(f1))
        return EC_INTERVAL_OVERFLOW;
    __int128 fd = static_cast<int64_t>(D), fh = static_cast<int64_t>(H),
             fm = static_cast<int64_t>(Mi), fs = static_cast<int64_t>(Ss),
             ff = static_cast<int64_t>(Ff);
    // Whole units carry upward by truncating division. After these steps every field but days is
    // within its base, so only days need the int32 test.
    if (abs128(ff) > 999999) {
        fs += ff / 1000000;
        ff %= 1000000;
    }
    if (abs128(fs) > 59) {
        fm += fs / 60;
        fs %= 60;
    }
    if (abs128(fm) > 59) {
        fh += fm / 60;
        fm %= 60;
    }
    if (abs128(fh) > 23) {
        fd += fh / 24;
        fh %= 24;
    }
    if (fd > INT32_MAX || fd < INT32_MIN)
        return EC_INTERVAL_OVERFLOW;
    // This full-precision DAY_TO_SECOND value is cast without rounding to the operand's kind with
    // the lead raised to 9. The cast drops the fields that kind lacks.
    const interval_dt tmp = {
        static_cast<int32_t>(fd), static_cast<int32_t>(fh),
        static_cast<int32_t>(fm), static_cast<int32_t>(fs),
        static_cast<int32_t>(ff), INTERVAL_NTYPE(INTERVAL_DAY_TO_SECOND, 9, 6)};
    out->type = a->type;
    interval_expand_prec(&out->type);
    const int32_t rc = cast_interval_dt(out, &tmp, 0);
    if (rc != 0)
        return rc;
    // Fields multiplied separately may disagree in sign; this normalisation settles them.
    int64_t f[5];
    dt_load(out, f);
    if (!dt_normalise(f, INTERVAL_KIND(out->type)))
        return EC_INTERVAL_OVERFLOW;
    dt_store(out, f);
    return 0;
}

WV_EXPORT int32_t interval_dt_div(const interval_dt *a, interval_dt *out, double x)
{
    if (x == 0)
        return EC_DIVIDE_ZERO;
    return interval_dt_mul(a, out, 1.0 / x);
}

WV_EXPORT int32_t interval_ym_add_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 const interval_ym *b, const xdec *pb,
                                                 interval_ym *out, xdec *po)
{
    wvdt_clear_interval_ym_info(out);
    int32_t w;
    if (get_interval_op_prec(a->type, b->type, &w) != 0)
        return EC_INTERVAL_OVERFLOW;
    out->type = w;
    xdec sum, one;
    int32_t rc = xdec_add(pa, pb, &sum);
    if (rc != 0)
        return rc;
    xdec_fill_one(&one);
    // pa and pb are fractional months. When their sum reaches one, a month carries. For example,
    // 0.6 + 0.7 add a month and leave 0.3 in po.
    int64_t m = static_cast<int64_t>(a->months) + b->months;
    if (xdec_cmp(&sum, &one) >= 0) {
        m += 1;
        rc = xdec_sub(&sum, &one, &sum);
        if (rc != 0)
            return rc;
    }
    const int64_t y = static_cast<int64_t>(a->years) + b->years;
    if (!fits32(y) || !fits32(m))
        return EC_INTERVAL_OVERFLOW;
    out->years = static_cast<int32_t>(y);
    out->months = static_cast<int32_t>(m);
    *po = sum;
    interval_expand_prec(&out->type);
    if (interval_ym_validate(out, out->type) != 0)
        return EC_INTERVAL_OVERFLOW;
    ym_settle(out, !(INTERVAL_KIND(a->type) == INTERVAL_MONTH &&
                     INTERVAL_KIND(b->type) == INTERVAL_MONTH));
    return 0;
}

WV_EXPORT int32_t interval_ym_sub_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 const interval_ym *b, const xdec *pb,
                                                 interval_ym *out, xdec *po)
{
    wvdt_clear_interval_ym_info(out);
    int32_t w;
    if (get_interval_op_prec(a->type, b->type, &w) != 0)
        return EC_INTERVAL_OVERFLOW;
    out->type = w;
    xdec diff;
    int64_t m = static_cast<int64_t>(a->months) - b->months;
    int32_t rc;
    // When pa is below pb a month is borrowed. For example, 0.2 - 0.5 becomes 1.2 - 0.5 = 0.7,
    // with one month less.
    if (xdec_cmp(pa, pb) < 0) {
        xdec one, t;
        xdec_fill_one(&one);
        rc = xdec_add(pa, &one, &t);
        if (rc == 0)
            rc = xdec_sub(&t, pb, &diff);
        m -= 1;
    } else {
        rc = xdec_sub(pa, pb, &diff);
    }
    if (rc != 0)
        return rc;
    const int64_t y = static_cast<int64_t>(a->years) - b->years;
    if (!fits32(y) || !fits32(m))
        return EC_INTERVAL_OVERFLOW;
    out->years = static_cast<int32_t>(y);
    out->months = static_cast<int32_t>(m);
    *po = diff;
    interval_expand_prec(&out->type);
    if (interval_ym_validate(out, out->type) != 0)
        return EC_INTERVAL_OVERFLOW;
    ym_settle(out, !(INTERVAL_KIND(a->type) == INTERVAL_MONTH &&
                     INTERVAL_KIND(b->type) == INTERVAL_MONTH));
    return 0;
}

WV_EXPORT int32_t interval_ym_mul_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 interval_ym *out, xdec *po, double x)
{
    int32_t code = 0;
    const double v = xdec_get_double(pa, &code, 1);
    if (code != 0)
        return code;
    // The fractional months join the product. For example, 1 month with 0.5 times 3 gives 4.5: po
    // gets 0.5 and the result gets 4 months.
    const double p = a->years * x * 12 + a->months * x + x * v;
    if (!isfinite(x) || !double_in_range(p))
        return EC_INTERVAL_OVERFLOW;
    xdec frac;
    xdec_fill_zero(&frac);
    // This fraction keeps p's sign. po is written before ym_from_product, which may still fail.
    const double fp = p - trunc(p);
    if (fp != 0) {
        code = xdec_from_double(&frac, fp);
        if (code != 0)
            return code;
    }
    *po = frac;
    return ym_from_product(a, out, p);
}

WV_EXPORT int32_t interval_ym_div_with_pointpart(const interval_ym *a, const xdec *pa,
                                                 interval_ym *out, xdec *po, double x)
{
    if (x == 0)
        return EC_DIVIDE_ZERO;
    return interval_ym_mul_with_pointpart(a, pa, out, po, 1.0 / x);
}

WV_EXPORT uint32_t wvtime_trunc_msec(uint32_t ns, int32_t digits)
{
    if (digits >= 9)
        return ns;
    if (digits < 0)
        digits = 0;
    // This rounds half up at the given digit count. For example, 999999999 ns at 6 digits leaves
    // 999, which is at least 500, so the result is 1000000000.
    const uint64_t p = static_cast<uint64_t>(kPow10[9 - digits]);
    const uint64_t r = ns % p;
    uint64_t res = ns - r;
    if (r >= 5 * (p / 10))
        res += p;
    // A carry past 2^32 - 1 only arises from fractions that are no fractions
    // (above 10^9); keep the value's own then.
    return res > UINT32_MAX ? ns : static_cast<uint32_t>(res);
}

WV_EXPORT int32_t wv_interval_round(int32_t *days, int32_t *hours, int32_t *minutes,
                                    int32_t *seconds, int32_t *fraction, int32_t src, int32_t next,
                                    int32_t dst, int32_t maxlead, int32_t kind)
{
    // src and dst are fraction digit counts, and next is the digit after the last one kept. A
    // target with more digits than the source has nothing to round.
    if (dst > src)
        return 0;
    const bool neg = *fraction < 0;
    const int64_t m = neg ? -static_cast<int64_t>(*fraction) : *fraction;
    int64_t r;
    if (dst < src) {
        // The magnitude in nanoseconds rounded to dst digits, in 64 bits so
        // that an unnormalised fraction cannot wrap.
        const int32_t d = dst < 0 ? 0 : dst;
        const int64_t ns = m * 1000;
        if (d >= 9) {
            r = m;
        } else {
            const int64_t p = kPow10[9 - d];
            const int64_t rem = ns % p;
            // For example, 123456 µs at 3 digits leave 456000 ns, below half, so the result is
            // 123000. 999600 µs leave 600000 ns, which rounds to 1000000 µs and carries a second.
            r = (ns - rem + (rem >= 5 * (p / 10) ? p : 0)) / 1000;
        }
    } else {
        // Digit counts that are equal round only at six digits or more, where a next digit of 5 or
        // more adds one microsecond.
        if (dst <= 5 || next <= 4)
            return 0;
        r = m + 1;
    }
    if (r <= 999999) {
        *fraction = static_cast<int32_t>(neg ? -r : r);
        return 0;
    }
    // The carry is added to magnitudes as whole seconds with a zero fraction. The kept
    // microseconds and the sign are restored after that.
    int32_t d = *days, h = *hours, mi = *minutes, s = *seconds, f = 0;
    const int64_t carry = r / 1000000;
    const int32_t keep = static_cast<int32_t>(r % 1000000);
    if (neg) {
        // The carry works on magnitudes; INT32_MIN has none in int32.
        if (d == INT32_MIN || h == INT32_MIN || mi == INT32_MIN || s == INT32_MIN)
            return EC_INTERVAL_LEAD_OVERFLOW;
        d = -d;
        h = -h;
        mi = -mi;
        s = -s;
    }
    const int32_t rc =
        wv_interval_add_by_fmt_inl(&d, &h, &mi, &s, &f, WVTIME_UNIT_SECOND, carry, maxlead, kind);
    if (rc != 0)
        return rc;
    f = keep;
    if (neg) {
        d = -d;
        h = -h;
        mi = -mi;
        s = -s;
        f = -f;
    }
    *days = d;
    *hours = h;
    *minutes = mi;
    *seconds = s;
    *fraction = f;
    return 0;
}

WV_EXPORT int32_t wv_interval_add_by_fmt_inl(int32_t *days, int32_t *hours, int32_t *minutes,
                                             int32_t *seconds, int32_t *fraction, int32_t unit,
                                             int64_t amount, int32_t maxlead, int32_t kind)
{
    // 128-bit fields let the carries below run without overflow. The int32 test of every field
    // comes at the end.
    __int128 d = *days, h = *hours, mi = *minutes, s = *seconds, f = *fraction;
    __int128 a = amount;
    const __int128 lim = maxlead < 0 ? 0 : maxlead;
    if (amount == 0 || unit < WVTIME_UNIT_DAY || unit > WVTIME_UNIT_MILLISECOND)
        return 0;
    bool done = false;
    // Whole milliseconds of the fraction join the amount and floor-carry into seconds. The
    // remainder becomes the fraction in steps of 1000, so units below a millisecond are not kept.
    if (unit == WVTIME_UNIT_MILLISECOND) {
        __int128 t = a + f / 1000;
        a = floor_carry(&t, 1000);
        f = t * 1000;
        unit = WVTIME_UNIT_SECOND;
        done = a == 0;
    }
    // Each unit adds its amount, then either stops at the kind's leading field, tested against
    // lim, or floor-carries upward. For example, in HOUR_TO_SECOND, 50 seconds plus 20 give 10
    // seconds and one more minute.
    if (!done && unit == WVTIME_UNIT_SECOND) {
        s += a;
        if (kind == INTERVAL_SECOND) {
            if (abs128(s) > lim)
                return EC_INTERVAL_LEAD_OVERFLOW;
            done = true;
        } else {
            a = floor_carry(&s, 60);
            unit = WVTIME_UNIT_MINUTE;
            done = a == 0;
        }
    }
    if (!done && unit == WVTIME_UNIT_MINUTE) {
        mi += a;
        if (kind == INTERVAL_MINUTE || kind == INTERVAL_MINUTE_TO_SECOND) {
            if (abs128(mi) > lim)
                return EC_INTERVAL_LEAD_OVERFLOW;
            done = true;
        } else {
            a = floor_carry(&mi, 60);
            unit = WVTIME_UNIT_HOUR;
            done = a == 0;
        }
    }
    if (!done && unit == WVTIME_UNIT_HOUR) {
        h += a;
        if (kind >= INTERVAL_HOUR && kind <= INTERVAL_HOUR_TO_SECOND) {
            if (abs128(h) > lim)
                return EC_INTERVAL_LEAD_OVERFLOW;
            done = true;
        } else {
            a = floor_carry(&h, 24);
            unit = WVTIME_UNIT_DAY;
            done = a == 0;
        }
    }
    if (!done && unit == WVTIME_UNIT_DAY) {
        // The day amount is bounded before the add; the day total is then bounded by lim.
        if (a > INT32_MAX || a < INT32_MIN)
            return EC_DAY_RANGE;
        d += a;
        if (abs128(d) > lim)
            return EC_INTERVAL_LEAD_OVERFLOW;
    }
    // Fields the chain did not test may still hold what the caller gave.
    const __int128 fields[5] = {d, h, mi, s, f};
    for (const __int128 v : fields)
        if (v > INT32_MAX || v < INT32_MIN)
            return EC_INTERVAL_LEAD_OVERFLOW;
    *days = static_cast<int32_t>(d);
    *hours = static_cast<int32_t>(h);
    *minutes = static_cast<int32_t>(mi);
    *seconds = static_cast<int32_t>(s);
    *fraction = static_cast<int32_t>(f);
    return 0;
}

// Each entry is a bit mask over the five words at w, and word i is zeroed where bit i is set. A
// kind out of range leaves all five.
WV_EXPORT void interval_set_useless_field_zero(int32_t kind, int32_t *w)
{
    // Bit i set: word i is not carried by the kind.
    static const uint8_t mask[13] = {0x02, 0x00, 0x01, 0x1E, 0x1C, 0x18, 0x00,
                                     0x1D, 0x19, 0x01, 0x1B, 0x03, 0x07};
    if (kind < 0 || kind > INTERVAL_SECOND)
        return;
    for (int i = 0; i < 5; ++i)
        if (mask[kind] & (1u << i))
            w[i] = 0;
}

WV_EXPORT void wv_interval_ym_read_from_rec(const uint8_t *rec, interval_ym *v)
{
    // The record is three little-endian 32-bit words at offsets 0, 4 and 8: years, months and
    // type.
    v->years = static_cast<int32_t>(wv::load_le32(rec));
    v->months = static_cast<int32_t>(wv::load_le32(rec + 4));
    v->type = static_cast<int32_t>(wv::load_le32(rec + 8));
}

WV_EXPORT void wv_interval_ym_write_to_rec(const interval_ym *v, uint8_t *rec)
{
    wv::store_le32(rec, static_cast<uint32_t>(v->years));
    wv::store_le32(rec + 4, static_cast<uint32_t>(v->months));
    wv::store_le32(rec + 8, static_cast<uint32_t>(v->type));
}

WV_EXPORT void wv_interval_dt_read_from_rec(const uint8_t *rec, interval_dt *v)
{
    // The record is six little-endian 32-bit words: the five fields in order, then the type at
    // offset 20.
    int32_t *w[6] = {&v->days, &v->hours, &v->minutes, &v->seconds, &v->fraction, &v->type};
    for (int i = 0; i < 6; ++i)
        *w[i] = static_cast<int32_t>(wv::load_le32(rec + 4 * i));
}

WV_EXPORT void wv_interval_dt_write_to_rec(const interval_dt *v, uint8_t *rec)
{
    const int32_t w[6] = {v->days, v->hours, v->minutes, v->seconds, v->fraction, v->type};
    for (int i = 0; i < 6; ++i)
        wv::store_le32(rec + 4 * i, static_cast<uint32_t>(w[i]));
}

WV_EXPORT int32_t datetime_add_interval_ym(const wvtime *v, const interval_ym *iv, wvtime *out)
{
    // A day past the target month's end is clamped, without keeping a month's last day.
    return date_add_months(v, iv->years, iv->months, false, out);
}

WV_EXPORT int32_t datetime_sub_interval_ym(const wvtime *v, const interval_ym *iv, wvtime *out)
{
    // The negation is done in 64 bits so that INT32_MIN fields negate exactly.
    return date_add_months(v, -static_cast<int64_t>(iv->years), -static_cast<int64_t>(iv->months),
                           false, out);
}

WV_EXPORT int32_t wvtime_date_add_iv_ym(const wvtime *v, const interval_ym *iv, wvtime *out)
{
    // The same month arithmetic as datetime_add_interval_ym, except that a month's last day stays
    // the target month's last day.
    return date_add_months(v, iv->years, iv->months, true, out);
}

WV_EXPORT int32_t datetime_add_interval_dt(const wvtime *v, const interval_dt *iv, wvtime *out)
{
    return date_add_dt(v, iv, 1, out);
}

WV_EXPORT int32_t datetime_sub_interval_dt(const wvtime *v, const interval_dt *iv, wvtime *out)
{
    return date_add_dt(v, iv, -1, out);
}

} // extern "C"
