// Integers and interval structures into the server's interval records. The
// day-time family folds, splits and copies fields so that the column's
// leading unit carries the value; every sum is made in 64 bits and tested
// before it is narrowed into the 32-bit fields of the record.
#pragma once

#include <string.h>

#include "wpi/conv/ctype2dtype_num.h"
#include "wv/wpi_err.h"
#include "wv/wvtime_ivl.h"

namespace wpi_c2d
{

// Slot numbers of the two interval targets; the year-month or day-time record is chosen by
// comparing S against S_IVYM.
enum : int { S_IVYM = 20, S_IVDT = 21 };

// Units of the day-time family, largest first, in seconds.
constexpr int64_t kUnitSec[4] = {86400, 3600, 60, 1};

// The fields a day-time interval C type carries: first and last unit.
constexpr int ivl_first_unit(int c)
{
    // Returns an index into kUnitSec: 0 day, 1 hour, 2 minute, 3 second. Types not listed fall to
    // 3.
    switch (c) {
    case WSQL_C_INTERVAL_DAY:
    case WSQL_C_INTERVAL_DAY_TO_HOUR:
    case WSQL_C_INTERVAL_DAY_TO_MINUTE:
    case WSQL_C_INTERVAL_DAY_TO_SECOND:
        return 0;
    case WSQL_C_INTERVAL_HOUR:
    case WSQL_C_INTERVAL_HOUR_TO_MINUTE:
    case WSQL_C_INTERVAL_HOUR_TO_SECOND:
        return 1;
    case WSQL_C_INTERVAL_MINUTE:
    case WSQL_C_INTERVAL_MINUTE_TO_SECOND:
        return 2;
    default:
        return 3;
    }
}

// Types not listed fall to 3, so has_sec in c2d_ivl holds for every type whose last unit is the
// second.
constexpr int ivl_last_unit(int c)
{
    switch (c) {
    case WSQL_C_INTERVAL_DAY:
        return 0;
    case WSQL_C_INTERVAL_HOUR:
    case WSQL_C_INTERVAL_DAY_TO_HOUR:
        return 1;
    case WSQL_C_INTERVAL_MINUTE:
    case WSQL_C_INTERVAL_DAY_TO_MINUTE:
    case WSQL_C_INTERVAL_HOUR_TO_MINUTE:
        return 2;
    default:
        return 3;
    }
}

// Copies a finished record of n bytes and counts the whole source as used. A destination shorter
// than the record gets WPI_ERR_BUFFER_LEN, and nothing is written.
inline int32_t ivl_put(const void *rec_src, size_t n, void *dst, int64_t dst_cap, int64_t src_len,
                       int64_t *written, int64_t *used_chars, int64_t *used_bytes)
{
    if (static_cast<int64_t>(n) > dst_cap)
        return WPI_ERR_BUFFER_LEN;
    memcpy(dst, rec_src, n);
    *written = static_cast<int64_t>(n);
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// C type C into INTERVAL YEAR-MONTH (S 20) or DAY-TIME (S 21).
template <int C, int S>
int32_t c2d_ivl(const void *src, int64_t src_len, void *dst, int64_t dst_cap,
                const dtype_info *type, zone_info *, int64_t *written, int64_t *used_chars,
                int64_t *used_bytes)
{
    // The scale word packs three fields: q in bits 8-15 picks the units, lp in bits 4-7 is the
    // leading precision and fp in bits 0-3 the fractional digits. For example, 0x0C26 gives q 12,
    // lp 2 and fp 6.
    const int32_t word = type->scale;
    const int q = (word >> 8) & 0xFF;
    const int lp = (word >> 4) & 0xF;
    const int fp = word & 0xF;
    if constexpr (c_is_int(C)) {
        // The value is held in 128 bits, so an unsigned 64-bit source is compared against the
        // 32-bit limits below without wrapping.
        __int128 v = read_int<C>(src);
        if constexpr (S == S_IVYM) {
            if (v > INT32_MAX || v < INT32_MIN)
                return WPI_ERR_OUT_OF_RANGE;
            interval_ym r{0, 0, 0};
            // An integer fills one field only: years for q 0, months for q 2. Any other qualifier
            // is refused.
            if (q == 0)
                r.years = static_cast<int32_t>(v);
            else if (q == 2)
                r.months = static_cast<int32_t>(v);
            else
                return WPI_ERR_NO_CONVERSION;
            uint8_t rec[12];
            wv_interval_ym_write_to_rec(&r, rec);
            return ivl_put(rec, sizeof rec, dst, dst_cap, src_len, written, used_chars, used_bytes);
        } else {
            __int128 mag = v < 0 ? -v : v;
            // The magnitude is tested against the limit for the leading precision before the value
            // is narrowed to 32 bits and stored in the field that q names.
            if (mag > wpi_get_intv_max_lead(lp))
                return WPI_ERR_OUT_OF_RANGE;
            interval_dt r{0, 0, 0, 0, 0, 0};
            int32_t f = static_cast<int32_t>(v);
            if (q == 3)
                r.days = f;
            else if (q == 7)
                r.hours = f;
            else if (q == 10)
                r.minutes = f;
            else if (q == 12)
                r.seconds = f;
            else
                return WPI_ERR_NO_CONVERSION;
            uint8_t rec[24];
            wv_interval_dt_write_to_rec(&r, rec);
            return ivl_put(rec, sizeof rec, dst, dst_cap, src_len, written, used_chars, used_bytes);
        }
    } else {
        wpi_interval_struct s;
        memcpy(&s, src, sizeof s);
        // interval_sign 1 marks a negative interval. The structure's fields are magnitudes, and
        // the sign is applied to each of them when the record is built.
        const int64_t sign = s.interval_sign == 1 ? -1 : 1;
        if constexpr (S == S_IVYM) {
            int64_t y = 0, m = 0;
            // Only the fields the C type carries are read; INTERVAL_YEAR, for example, leaves
            // months at 0.
            if (C == WSQL_C_INTERVAL_YEAR || C == WSQL_C_INTERVAL_YEAR_TO_MONTH)
                y = s.intval.year_month.year;
            if (C == WSQL_C_INTERVAL_MONTH || C == WSQL_C_INTERVAL_YEAR_TO_MONTH)
                m = s.intval.year_month.month;
            // A field that would change sign in the record is refused.
            if (y > INT32_MAX || m > INT32_MAX)
                return WPI_ERR_OUT_OF_RANGE;
            interval_ym r{static_cast<int32_t>(sign * y), static_cast<int32_t>(sign * m), word};
            uint8_t rec[12];
            wv_interval_ym_write_to_rec(&r, rec);
            return ivl_put(rec, sizeof rec, dst, dst_cap, src_len, written, used_chars, used_bytes);
        } else {
            // U is the column's leading unit: q up to 6 gives days, up to 9 hours, 10 and 11
            // minutes, and 12 seconds.
            if (q < 3 || q > 12)
                return WPI_ERR_NO_CONVERSION;
            const int U = q <= 6 ? 0 : q <= 9 ? 1 : q <= 11 ? 2 : 3;
            const wpi_day_second_struct &ds = s.intval.day_second;
            const uint32_t f_in[4] = {ds.day, ds.hour, ds.minute, ds.second};
            // first and last are fixed per C type at compile time; source fields outside
            // first..last are never read.
            constexpr int first = ivl_first_unit(C), last = ivl_last_unit(C);
            int64_t out[4] = {0, 0, 0, 0};
            uint32_t ns = 0;
            bool has_sec = last == 3;
            if (has_sec) {
                ns = ds.fraction;
                // A fraction of 10^9 ns or more is refused rather than carried into the seconds.
                if (ns > 999999999u)
                    return WPI_ERR_OUT_OF_RANGE;
            }
            if (first <= U) {
                // Fold the fields of U and larger into U.
                int64_t lead = 0;
                // Example: DAY_TO_HOUR holding 2 days 5 hours, into an hour-led column (U 1),
                // gives 2*24 + 5 = 53 in out[1].
                for (int k = first; k <= last && k <= U; ++k)
                    lead += static_cast<int64_t>(f_in[k]) * (kUnitSec[k] / kUnitSec[U]);
                out[U] = lead;
                // Fields smaller than the leading unit are copied as they are, not normalised.
                for (int k = U + 1; k <= last; ++k)
                    out[k] = f_in[k];
            } else {
                // Split the source's leading field from U down to its unit.
                int64_t rem = f_in[first];
                // Example: HOUR holding 50, into a day-led column (U 0), has per 24, so out[0] is
                // 2 and 2 hours remain for out[1].
                for (int k = U; k < first; ++k) {
                    int64_t per = kUnitSec[k] / kUnitSec[first];
                    out[k] = rem / per;
                    rem %= per;
                }
                out[first] = rem;
                for (int k = first + 1; k <= last; ++k)
                    out[k] = f_in[k];
            }
            int32_t micro = 0;
            if (has_sec) {
                if (q == 6 || q == 9 || q == 11 || q == 12) {
                    // Rounded to the column's fractional digits, as the
                    // interval text reader rounds; a carry goes to the
                    // seconds.
                    uint32_t r = wvtime_trunc_msec(ns, fp);
                    // When rounding reaches a whole second, the fraction wraps below one second
                    // and out[3] gains one; the carry goes no further into the minutes.
                    if (r >= 1000000000u) {
                        r -= 1000000000u;
                        out[3] += 1;
                    }
                    ns = r;
                }
                // The record keeps microseconds, so the last three nanosecond digits are dropped
                // by the division. Qualifiers that skip the rounding above still keep ns/1000.
                micro = static_cast<int32_t>(ns / 1000);
            }
            // The limit is tested after folding, so fields that each fit can still exceed the
            // leading precision once summed.
            if (out[U] > wpi_get_intv_max_lead(lp))
                return WPI_ERR_OUT_OF_RANGE;
            // Every field is non-negative here, so one within INT32_MAX stays in range once
            // signed. For example, 30000 days folded into seconds gives 2,592,000,000, which is
            // refused.
            for (int64_t f : out)
                if (f > INT32_MAX)
                    return WPI_ERR_OUT_OF_RANGE;
            // Every field, the microseconds included, takes the sign, and the scale word goes in
            // unchanged as the record's last member.
            interval_dt r{static_cast<int32_t>(sign * out[0]), static_cast<int32_t>(sign * out[1]),
                          static_cast<int32_t>(sign * out[2]), static_cast<int32_t>(sign * out[3]),
                          static_cast<int32_t>(sign * micro),  word};
            uint8_t rec[24];
            wv_interval_dt_write_to_rec(&r, rec);
            return ivl_put(rec, sizeof rec, dst, dst_cap, src_len, written, used_chars, used_bytes);
        }
    }
}

} // namespace wpi_c2d
