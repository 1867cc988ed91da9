// Application date, time and timestamp structures into the server's packed
// date/time records. Every field is checked before the record is written;
// nothing is taken from the clock.
#pragma once

#include <string.h>

#include "wpi/conv/ctype_map.h"
#include "wv/wpi_err.h"
#include "wv/wvdt.h"
#include "wv/wvtime.h"
#include "wv/wvtime_ivl.h"

namespace wpi_c2d
{

enum : int { S_DATE = 14, S_TIME = 15, S_TIMESTAMP = 16, S_TIME_TZ = 22, S_TIMESTAMP_TZ = 23 };

// The structure a binary source must hold for a target.
constexpr int64_t dt_bin_size(int s)
{
    return s == S_DATE   ? int64_t(sizeof(wpi_date_struct))
           : s == S_TIME ? int64_t(sizeof(wpi_time_struct))
                         : int64_t(sizeof(wpi_timestamp_struct));
}

// A record of w bytes into the destination, the whole source used.
inline int32_t put_rec(const uint8_t *rec, int32_t w, void *dst, int64_t dst_cap, int64_t src_len,
                       int64_t *written, int64_t *used_chars, int64_t *used_bytes)
{
    if (w > dst_cap)
        return WPI_ERR_BUFFER_LEN;
    memcpy(dst, rec, static_cast<size_t>(w));
    *written = w;
    *used_chars = src_len;
    *used_bytes = src_len;
    return 70000;
}

// The record of v in the column's type, rounded to its precision first when
// asked; fail when the value does not round or write.
inline int32_t put_dt_rec(wvtime v, bool round, const dtype_info *type, int32_t fail, void *dst,
                          int64_t dst_cap, int64_t src_len, int64_t *written, int64_t *used_chars,
                          int64_t *used_bytes)
{
    if (round) {
        wvtime r;
        if (wvtime_round_by_prec(&v, type->scale, &r) != 0)
            return fail;
        v = r;
    }
    uint8_t rec[16];
    const int32_t n = wvtime_write_to_rec4(&v, type->type, rec, 0, 0);
    if (n <= 0)
        return fail;
    return put_rec(rec, n, dst, dst_cap, src_len, written, used_chars, used_bytes);
}

// Structure C (or BINARY holding the structure of the target) into slot S.
template <int C, int S>
int32_t c2d_dt(const void *src, int64_t src_len, void *dst, int64_t dst_cap, const dtype_info *type,
               zone_info *zone, int64_t *written, int64_t *used_chars, int64_t *used_bytes)
{
    int32_t y = 1900, mo = 1, d = 1, h = 0, mi = 0, s = 0, ns = 0;
    bool has_date = false, has_time = false;
    int src_kind = C;
    if constexpr (C == WSQL_C_BINARY) {
        if (src_len != dt_bin_size(S))
            return WPI_ERR_OUT_OF_RANGE;
        src_kind = S == S_DATE ? WSQL_C_DATE : S == S_TIME ? WSQL_C_TIME : WSQL_C_TIMESTAMP;
    }
    if (src_kind == WSQL_C_DATE) {
        wpi_date_struct v;
        memcpy(&v, src, sizeof v);
        y = v.year, mo = v.month, d = v.day;
        has_date = true;
    } else if (src_kind == WSQL_C_TIME) {
        wpi_time_struct v;
        memcpy(&v, src, sizeof v);
        h = v.hour, mi = v.minute, s = v.second;
        has_time = true;
    } else {
        wpi_timestamp_struct v;
        memcpy(&v, src, sizeof v);
        // Only the fields the target keeps are read and checked.
        if (S != S_TIME && S != S_TIME_TZ) {
            y = v.year, mo = v.month, d = v.day;
            has_date = true;
        }
        if (S != S_DATE) {
            h = v.hour, mi = v.minute, s = v.second;
            if (v.fraction > 999999999u)
                return WPI_ERR_DATE_OVERFLOW;
            ns = static_cast<int32_t>(v.fraction);
            has_time = true;
        }
    }
    (void)has_time;
    // A zero month or day would read as today's date: refused here.
    if (has_date && (mo == 0 || d == 0))
        return WPI_ERR_DATE_OVERFLOW;
    int32_t tz = (S == S_TIME_TZ || S == S_TIMESTAMP_TZ) ? zone->client_tz : WVTIME_NO_ZONE;
    wvtime v;
    if (wvtime_encode(&v, y, mo, d, h, mi, s, ns, tz) != 0)
        return WPI_ERR_DATE_OVERFLOW;
    int32_t word = type->scale;
    bool round = false;
    if (src_kind == WSQL_C_TIMESTAMP) {
        if (S == S_TIME || S == S_TIME_TZ)
            round = true;
        else if (S == S_TIMESTAMP || S == S_TIMESTAMP_TZ)
            round = (word & 0xFFF) <= 8;
    }
    return put_dt_rec(v, round, type, WPI_ERR_DATE_OVERFLOW, dst, dst_cap, src_len, written,
                      used_chars, used_bytes);
}

} // namespace wpi_c2d
