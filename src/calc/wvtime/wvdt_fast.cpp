// Fast codecs between `wvtime` and the packed forms, the dispatch by type
// code and the 12-byte microsecond form. These run once per value in every
// fetch, bind and row access: fixed shifts and masks, no loops, no checks.
#include <string.h>

#include "base/codec.h"
#include "calc/wvtime/wvtime_internal.h"
#include "wv/wvdt.h"

using namespace wvt;

namespace
{

// Every field is cut to its width, so that a value out of range spoils only
// its own field, as with the field codec.
inline void put_date(const wvtime *v, uint8_t *out)
{
    const uint32_t year = static_cast<uint16_t>(v->year) & 0x7FFFu;
    const uint32_t month = v->month & 0xFu;
    const uint32_t day = v->day & 0x1Fu;
    out[0] = static_cast<uint8_t>(year);
    out[1] = static_cast<uint8_t>(year >> 8 | (month & 1u) << 7);
    out[2] = static_cast<uint8_t>(month >> 1 | day << 3);
}

template <bool Nano> inline void put_time(const wvtime *v, uint8_t *out)
{
    const uint32_t hour = v->hour & 0x1Fu;
    const uint32_t minute = v->minute & 0x3Fu;
    const uint32_t second = v->second & 0x3Fu;
    const uint32_t f = Nano ? frac_of(v) & 0x3FFFFFFFu : (frac_of(v) / 1000) & 0xFFFFFu;
    out[0] = static_cast<uint8_t>(hour | minute << 5);
    out[1] = static_cast<uint8_t>(minute >> 3 | second << 3);
    out[2] = static_cast<uint8_t>(second >> 5 | f << 1);
    out[3] = static_cast<uint8_t>(f >> 7);
    out[4] = static_cast<uint8_t>(f >> 15);
    if (Nano)
        out[5] = static_cast<uint8_t>(f >> 23);
}

inline void get_date(const uint8_t *p, wvtime *out)
{
    const uint32_t stored = p[0] | (p[1] & 0x7Fu) << 8;
    out->year = static_cast<int16_t>(stored <= 9999 ? stored : stored - 32768);
    out->month = static_cast<uint8_t>(p[1] >> 7 | (p[2] & 7u) << 1);
    out->day = static_cast<uint8_t>(p[2] >> 3);
}

template <bool Nano> inline void get_time(const uint8_t *p, wvtime *out)
{
    out->hour = static_cast<uint8_t>(p[0] & 0x1Fu);
    out->minute = static_cast<uint8_t>(p[0] >> 5 | (p[1] & 7u) << 3);
    out->second = static_cast<uint8_t>(p[1] >> 3 | (p[2] & 1u) << 5);
    const uint32_t low = static_cast<uint32_t>(p[2]) >> 1 | static_cast<uint32_t>(p[3]) << 7;
    const uint32_t f =
        Nano ? low | static_cast<uint32_t>(p[4]) << 15 | (static_cast<uint32_t>(p[5]) & 0x7Fu) << 23
             : (low | (static_cast<uint32_t>(p[4]) & 0x1Fu) << 15) * 1000u;
    set_frac(out, f);
}

inline void no_date(wvtime *out)
{
    out->year = 1900;
    out->month = 1;
    out->day = 1;
}

inline void no_time(wvtime *out)
{
    out->hour = out->minute = out->second = 0;
    set_frac(out, 0);
}

inline void put_zone(int16_t zone, uint8_t *out)
{
    wv::store_le16(out, static_cast<uint16_t>(zone));
}

inline int16_t get_zone(const uint8_t *p)
{
    return static_cast<int16_t>(wv::load_le16(p));
}

} // namespace

extern "C" {

WV_EXPORT void wvdt_date_encode_fast(const wvtime *v, uint8_t *out)
{
    put_date(v, out);
}

WV_EXPORT void wvdt_time_encode_fast(const wvtime *v, uint8_t *out)
{
    put_time<false>(v, out);
}

WV_EXPORT void wvdt_encode_fast_low(const wvtime *v, int32_t type, uint8_t *out)
{
    put_date(v, out);
    if (type == WVDT_TYPE_DATETIME9)
        put_time<true>(v, out + 3);
    else
        put_time<false>(v, out + 3);
}

WV_EXPORT void wvdt_tz_encode_fast_low(const wvtime *v, int32_t type, uint8_t *out)
{
    const bool nano = type == WVDT_TYPE_DATETIME9_TZ;
    wvdt_encode_fast_low(v, nano ? WVDT_TYPE_DATETIME9 : WVDT_TYPE_DATETIME, out);
    put_zone(v->zone, out + (nano ? WVDT_DATETIME9_LEN : WVDT_DATETIME_LEN));
}

WV_EXPORT void wvdt_encode_fast(const wvtime *v, uint8_t *out)
{
    wvdt_encode_fast_low(v, WVDT_TYPE_DATETIME, out);
}

WV_EXPORT void wvdt2_encode_fast(const wvtime *v, uint8_t *out)
{
    wvdt_encode_fast_low(v, WVDT_TYPE_DATETIME9, out);
}

WV_EXPORT void wvdt_time_tz_encode_fast(const wvtime *v, uint8_t *out)
{
    put_time<false>(v, out);
    put_zone(v->zone, out + WVDT_TIME_LEN);
}

WV_EXPORT void wvdt_tz_encode_fast(const wvtime *v, uint8_t *out)
{
    wvdt_tz_encode_fast_low(v, WVDT_TYPE_DATETIME_TZ, out);
}

WV_EXPORT void wvdt2_tz_encode_fast(const wvtime *v, uint8_t *out)
{
    wvdt_tz_encode_fast_low(v, WVDT_TYPE_DATETIME9_TZ, out);
}

WV_EXPORT void wv_date_decode_fast(const uint8_t *p, wvtime *out)
{
    get_date(p, out);
    no_time(out);
    out->zone = WVTIME_NO_ZONE;
}

WV_EXPORT void wv_time_decode_fast(const uint8_t *p, wvtime *out)
{
    no_date(out);
    get_time<false>(p, out);
    out->zone = WVTIME_NO_ZONE;
}

WV_EXPORT void wv_time_tz_decode_fast(const uint8_t *p, wvtime *out)
{
    no_date(out);
    get_time<false>(p, out);
    out->zone = get_zone(p + WVDT_TIME_LEN);
}

WV_EXPORT void wvdt_decode_fast_low(const uint8_t *p, int32_t nano, wvtime *out)
{
    get_date(p, out);
    if (nano != 0)
        get_time<true>(p + 3, out);
    else
        get_time<false>(p + 3, out);
    out->zone = WVTIME_NO_ZONE;
}

WV_EXPORT void wvdt_decode_fast(const uint8_t *p, wvtime *out)
{
    wvdt_decode_fast_low(p, 0, out);
}

WV_EXPORT void wvdt2_decode_fast(const uint8_t *p, wvtime *out)
{
    wvdt_decode_fast_low(p, 1, out);
}

WV_EXPORT void wvdt_tz_decode_fast(const uint8_t *p, wvtime *out)
{
    wvdt_decode_fast_low(p, 0, out);
    out->zone = get_zone(p + WVDT_DATETIME_LEN);
}

WV_EXPORT void wvdt2_tz_decode_fast(const uint8_t *p, wvtime *out)
{
    wvdt_decode_fast_low(p, 1, out);
    out->zone = get_zone(p + WVDT_DATETIME9_LEN);
}

WV_EXPORT int32_t wvtime_write_to_rec4(const wvtime *v, int32_t type, uint8_t *out, int32_t ltz,
                                       int32_t minutes)
{
    switch (type) {
    case WVDT_TYPE_DATE:
        put_date(v, out);
        return WVDT_DATE_LEN;
    case WVDT_TYPE_TIME:
        put_time<false>(v, out);
        return WVDT_TIME_LEN;
    case WVDT_TYPE_TIME_TZ:
        wvdt_time_tz_encode_fast(v, out);
        return WVDT_TIME_LEN + 2;
    case WVDT_TYPE_DATETIME_TZ:
        wvdt_tz_encode_fast_low(v, type, out);
        return WVDT_DATETIME_LEN + 2;
    case WVDT_TYPE_DATETIME9_TZ:
        wvdt_tz_encode_fast_low(v, type, out);
        return WVDT_DATETIME9_LEN + 2;
    case WVDT_TYPE_DATETIME:
    case WVDT_TYPE_DATETIME9: {
        const int16_t shift = static_cast<int16_t>(minutes);
        wvtime shifted;
        if (ltz != 0 && shift != 0) {
            // A value the shift takes out of range is refused, never stored
            // unshifted: the reader would shift it back into a wrong time.
            if (wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE, shift, &shifted) != 0)
                return 0;
            v = &shifted;
        }
        wvdt_encode_fast_low(v, type, out);
        return type == WVDT_TYPE_DATETIME ? WVDT_DATETIME_LEN : WVDT_DATETIME9_LEN;
    }
    default:
        return 0;
    }
}

WV_EXPORT wvtime wvtime_from_rec4(const uint8_t *p, int32_t type, int32_t ltz, int32_t minutes)
{
    wvtime v{};
    switch (type) {
    case WVDT_TYPE_DATE:
        wv_date_decode_fast(p, &v);
        break;
    case WVDT_TYPE_TIME:
        wv_time_decode_fast(p, &v);
        break;
    case WVDT_TYPE_TIME_TZ:
        wv_time_tz_decode_fast(p, &v);
        break;
    case WVDT_TYPE_DATETIME_TZ:
        wvdt_tz_decode_fast(p, &v);
        break;
    case WVDT_TYPE_DATETIME9_TZ:
        wvdt2_tz_decode_fast(p, &v);
        break;
    case WVDT_TYPE_DATETIME:
    case WVDT_TYPE_DATETIME9: {
        wvdt_decode_fast_low(p, type == WVDT_TYPE_DATETIME9, &v);
        const int16_t shift = static_cast<int16_t>(minutes);
        wvtime shifted;
        if (ltz != 0 && shift != 0 &&
            wvtime_add_by_fmt(&v, WVTIME_UNIT_MINUTE, shift, &shifted) == 0)
            v = shifted;
        break;
    }
    default:
        break;
    }
    return v;
}

WV_EXPORT int32_t wvtime_to_org_fmt(const wvtime *v, uint8_t *out)
{
    // Year to second share the layout of the unpacked value.
    memcpy(out, v, 7);
    const uint32_t us = frac_of(v) / 1000;
    out[7] = static_cast<uint8_t>(us);
    out[8] = static_cast<uint8_t>(us >> 8);
    out[9] = static_cast<uint8_t>(us >> 16);
    put_zone(v->zone, out + 10);
    return WVTIME_ORG_FMT_LEN;
}

WV_EXPORT int32_t wvtime_from_org_fmt(const uint8_t *in, wvtime *out)
{
    const uint32_t us =
        in[7] | static_cast<uint32_t>(in[8]) << 8 | static_cast<uint32_t>(in[9]) << 16;
    if (us > 999999)
        return EC_INVALID_DATE;
    memcpy(out, in, 7);
    set_frac(out, us * 1000);
    out->zone = get_zone(in + 10);
    return WVTIME_ORG_FMT_LEN;
}

WV_EXPORT void wvtime_org_construct(uint8_t *out, int32_t year, int32_t month, int32_t day,
                                    int32_t hour, int32_t minute, int32_t second,
                                    int32_t microseconds, int32_t zone)
{
    wv::store_le16(out, static_cast<uint16_t>(year));
    out[2] = static_cast<uint8_t>(month);
    out[3] = static_cast<uint8_t>(day);
    out[4] = static_cast<uint8_t>(hour);
    out[5] = static_cast<uint8_t>(minute);
    out[6] = static_cast<uint8_t>(second);
    out[7] = static_cast<uint8_t>(microseconds);
    out[8] = static_cast<uint8_t>(microseconds >> 8);
    out[9] = static_cast<uint8_t>(microseconds >> 16);
    put_zone(static_cast<int16_t>(zone), out + 10);
}

WV_EXPORT void wvtime_org_deconstruct(const uint8_t *in, int32_t *year, int32_t *month,
                                      int32_t *day, int32_t *hour, int32_t *minute, int32_t *second,
                                      int32_t *microseconds, int16_t *zone)
{
    *year = static_cast<int16_t>(wv::load_le16(in));
    *month = in[2];
    *day = in[3];
    *hour = in[4];
    *minute = in[5];
    *second = in[6];
    *microseconds = in[7] | in[8] << 8 | in[9] << 16;
    *zone = get_zone(in + 10);
}

WV_EXPORT wvdt wvtime_to_wvdt(const wvtime *v)
{
    wvdt dt;
    wvdt_encode(dt.bytes, v->year, v->month, v->day, v->hour, v->minute, v->second,
                static_cast<int32_t>(frac_of(v) / 1000));
    return dt;
}

} // extern "C"
