// Fast codecs between `wvtime` and the packed forms, the dispatch by type
// code and the 12-byte microsecond form. These run once per value in every
// fetch, bind and row access: fixed shifts and masks, no loops, no checks.
#include <string.h>

#include "base/codec.h"
#include "calc/wvtime/wvdt_near.h"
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

// The decoders build the 13 bytes of the value as two little-endian words
// (bytes 0-7 and 8-12) in registers and store them at once: a value
// returned by value then leaves in registers too, instead of being put
// together byte by byte on the stack.
struct Words {
    uint64_t lo; // year, month, day, hour, minute, second, fraction bits 0-7
    uint64_t hi; // fraction bits 8-23, zone, fraction bits 24-31
};

inline uint64_t date_word(const uint8_t *p)
{
    const uint32_t stored = p[0] | (p[1] & 0x7Fu) << 8;
    const uint32_t year = stored <= 9999 ? stored : stored - 32768;
    const uint32_t month = p[1] >> 7 | (p[2] & 7u) << 1;
    const uint32_t day = p[2] >> 3;
    return (year & 0xFFFFu) | month << 16 | static_cast<uint64_t>(day) << 24;
}

constexpr uint64_t kNoDateWord = 1900 | 1u << 16 | 1u << 24; // 1900-01-01

template <bool Nano> inline Words time_words(const uint8_t *p)
{
    const uint64_t hour = p[0] & 0x1Fu;
    const uint64_t minute = p[0] >> 5 | (p[1] & 7u) << 3;
    const uint64_t second = p[1] >> 3 | (p[2] & 1u) << 5;
    const uint32_t low = static_cast<uint32_t>(p[2]) >> 1 | static_cast<uint32_t>(p[3]) << 7;
    const uint64_t f =
        Nano ? low | static_cast<uint32_t>(p[4]) << 15 | (static_cast<uint32_t>(p[5]) & 0x7Fu) << 23
             : (low | (static_cast<uint32_t>(p[4]) & 0x1Fu) << 15) * 1000u;
    return {hour << 32 | minute << 40 | second << 48 | (f & 0xFF) << 56,
            (f >> 8 & 0xFFFF) | (f >> 24) << 32};
}

inline Words value_words(uint64_t date, Words time, int16_t zone)
{
    return {date | time.lo, time.hi | static_cast<uint64_t>(static_cast<uint16_t>(zone)) << 16};
}

inline void store(Words w, wvtime *out)
{
    memcpy(out, &w.lo, 8);
    memcpy(reinterpret_cast<uint8_t *>(out) + 8, &w.hi, 5);
}

} // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The value is returned in RAX (bytes 0-7) and RDX (bytes 8-12), which is
// what the two words are. GCC builds a 13-byte return value through
// overlapping stack stores and byte loads, which costs three times the
// decoding itself; a call to this two-instruction body, made as a jump,
// hands the words over as they are.
asm(R"(
    .text
    .p2align 4
    .type wvt_value_of_words, @function
    .hidden wvt_value_of_words
wvt_value_of_words:
    movq %rdi, %rax
    movq %rsi, %rdx
    ret
    .size wvt_value_of_words, .-wvt_value_of_words
)");
extern "C" wvtime wvt_value_of_words(uint64_t lo, uint64_t hi);

namespace
{
inline wvtime value_of(Words w)
{
    return wvt_value_of_words(w.lo, w.hi);
}
} // namespace
#else
namespace
{
inline wvtime value_of(Words w)
{
    wvtime v;
    store(w, &v);
    return v;
}
} // namespace
#endif

namespace
{

inline void put_zone(int16_t zone, uint8_t *out)
{
    wv::store_le16(out, static_cast<uint16_t>(zone));
}

inline int16_t get_zone(const uint8_t *p)
{
    return static_cast<int16_t>(wv::load_le16(p));
}

// Whole forms. The exported codecs and the dispatch share these bodies
// inline: a call from one exported routine to another cannot be inlined
// (the dynamic linker may put another definition in its place).
template <bool Nano> inline void put_dt(const wvtime *v, uint8_t *out)
{
    put_date(v, out);
    put_time<Nano>(v, out + 3);
}

template <bool Nano> inline void put_dt_tz(const wvtime *v, uint8_t *out)
{
    put_dt<Nano>(v, out);
    put_zone(v->zone, out + (Nano ? WVDT_DATETIME9_LEN : WVDT_DATETIME_LEN));
}

inline void put_time_tz(const wvtime *v, uint8_t *out)
{
    put_time<false>(v, out);
    put_zone(v->zone, out + WVDT_TIME_LEN);
}

inline Words date_only(const uint8_t *p)
{
    return {date_word(p), static_cast<uint64_t>(WVTIME_NO_ZONE) << 16};
}

inline Words time_only(const uint8_t *p, int16_t zone)
{
    return value_words(kNoDateWord, time_words<false>(p), zone);
}

template <bool Nano> inline Words datetime(const uint8_t *p, int16_t zone)
{
    return value_words(date_word(p), time_words<Nano>(p + 3), zone);
}

// The local-zone move of a stored value runs once per row of a result: the
// short way of wvdt_near.h for an ordinary value and a shift of less than a
// day. Anything else (far years, the calendar change of 1582, damaged
// fields) answers false and takes the general path.
wvdt_near::Fields fields_of(const wvtime *v)
{
    return {v->year, v->month, v->day, v->hour, v->minute, v->second, frac_of(v)};
}

bool ordinary(const wvtime *v)
{
    uint64_t lo;
    memcpy(&lo, v, 8);
    return wvdt_near::ordinary_word(lo, frac_of(v));
}

bool shift_minutes_near(wvtime *v, int32_t shift)
{
    if (shift <= -1440 || shift >= 1440 || !ordinary(v))
        return false;
    wvdt_near::Fields f = fields_of(v);
    wvdt_near::shift(f, wvdt_near::Shift(shift));
    v->year = static_cast<int16_t>(f.year);
    v->month = static_cast<uint8_t>(f.month);
    v->day = static_cast<uint8_t>(f.day);
    v->hour = static_cast<uint8_t>(f.hour);
    v->minute = static_cast<uint8_t>(f.minute);
    return true;
}

// DATETIME and DATETIME(9), shifted by the local-zone minutes when asked.
template <bool Nano>
inline int32_t write_dt(const wvtime *v, uint8_t *out, int32_t ltz, int32_t minutes)
{
    const int16_t shift = static_cast<int16_t>(minutes);
    if (ltz != 0 && shift != 0) {
        // A value the shift takes out of range is refused, never stored
        // unshifted: the reader would shift it back into a wrong time.
        wvtime shifted = *v;
        if (!shift_minutes_near(&shifted, shift) &&
            wvtime_add_by_fmt(v, WVTIME_UNIT_MINUTE, shift, &shifted) != 0)
            return 0;
        put_dt<Nano>(&shifted, out);
    } else {
        put_dt<Nano>(v, out);
    }
    return Nano ? WVDT_DATETIME9_LEN : WVDT_DATETIME_LEN;
}

template <bool Nano>
inline void read_dt(const uint8_t *p, int32_t ltz, int32_t minutes, wvtime *out)
{
    store(datetime<Nano>(p, WVTIME_NO_ZONE), out);
    const int16_t shift = static_cast<int16_t>(minutes);
    if (ltz == 0 || shift == 0)
        return;
    wvtime shifted = *out;
    if (shift_minutes_near(&shifted, shift) ||
        wvtime_add_by_fmt(out, WVTIME_UNIT_MINUTE, shift, &shifted) == 0)
        *out = shifted;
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
    if (type == WVDT_TYPE_DATETIME9)
        put_dt<true>(v, out);
    else
        put_dt<false>(v, out);
}

WV_EXPORT void wvdt_tz_encode_fast_low(const wvtime *v, int32_t type, uint8_t *out)
{
    if (type == WVDT_TYPE_DATETIME9_TZ)
        put_dt_tz<true>(v, out);
    else
        put_dt_tz<false>(v, out);
}

WV_EXPORT void wvdt_encode_fast(const wvtime *v, uint8_t *out)
{
    put_dt<false>(v, out);
}

WV_EXPORT void wvdt2_encode_fast(const wvtime *v, uint8_t *out)
{
    put_dt<true>(v, out);
}

WV_EXPORT void wvdt_time_tz_encode_fast(const wvtime *v, uint8_t *out)
{
    put_time_tz(v, out);
}

WV_EXPORT void wvdt_tz_encode_fast(const wvtime *v, uint8_t *out)
{
    put_dt_tz<false>(v, out);
}

WV_EXPORT void wvdt2_tz_encode_fast(const wvtime *v, uint8_t *out)
{
    put_dt_tz<true>(v, out);
}

WV_EXPORT void wv_date_decode_fast(const uint8_t *p, wvtime *out)
{
    store(date_only(p), out);
}

WV_EXPORT void wv_time_decode_fast(const uint8_t *p, wvtime *out)
{
    store(time_only(p, WVTIME_NO_ZONE), out);
}

WV_EXPORT void wv_time_tz_decode_fast(const uint8_t *p, wvtime *out)
{
    store(time_only(p, get_zone(p + WVDT_TIME_LEN)), out);
}

WV_EXPORT void wvdt_decode_fast_low(const uint8_t *p, int32_t nano, wvtime *out)
{
    if (nano != 0)
        store(datetime<true>(p, WVTIME_NO_ZONE), out);
    else
        store(datetime<false>(p, WVTIME_NO_ZONE), out);
}

WV_EXPORT void wvdt_decode_fast(const uint8_t *p, wvtime *out)
{
    store(datetime<false>(p, WVTIME_NO_ZONE), out);
}

WV_EXPORT void wvdt2_decode_fast(const uint8_t *p, wvtime *out)
{
    store(datetime<true>(p, WVTIME_NO_ZONE), out);
}

WV_EXPORT void wvdt_tz_decode_fast(const uint8_t *p, wvtime *out)
{
    store(datetime<false>(p, get_zone(p + WVDT_DATETIME_LEN)), out);
}

WV_EXPORT void wvdt2_tz_decode_fast(const uint8_t *p, wvtime *out)
{
    store(datetime<true>(p, get_zone(p + WVDT_DATETIME9_LEN)), out);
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
    case WVDT_TYPE_DATETIME:
        return write_dt<false>(v, out, ltz, minutes);
    case WVDT_TYPE_DATETIME9:
        return write_dt<true>(v, out, ltz, minutes);
    case WVDT_TYPE_TIME_TZ:
        put_time_tz(v, out);
        return WVDT_TIME_LEN + 2;
    case WVDT_TYPE_DATETIME_TZ:
        put_dt_tz<false>(v, out);
        return WVDT_DATETIME_LEN + 2;
    case WVDT_TYPE_DATETIME9_TZ:
        put_dt_tz<true>(v, out);
        return WVDT_DATETIME9_LEN + 2;
    default:
        return 0;
    }
}

WV_EXPORT wvtime wvtime_from_rec4(const uint8_t *p, int32_t type, int32_t ltz, int32_t minutes)
{
    Words w{0, 0};
    switch (type) {
    case WVDT_TYPE_DATE:
        w = date_only(p);
        break;
    case WVDT_TYPE_TIME:
        w = time_only(p, WVTIME_NO_ZONE);
        break;
    case WVDT_TYPE_DATETIME:
    case WVDT_TYPE_DATETIME9:
        if (ltz != 0 && static_cast<int16_t>(minutes) != 0) {
            wvtime v;
            if (type == WVDT_TYPE_DATETIME)
                read_dt<false>(p, ltz, minutes, &v);
            else
                read_dt<true>(p, ltz, minutes, &v);
            return v;
        }
        w = type == WVDT_TYPE_DATETIME ? datetime<false>(p, WVTIME_NO_ZONE)
                                       : datetime<true>(p, WVTIME_NO_ZONE);
        break;
    case WVDT_TYPE_TIME_TZ:
        w = time_only(p, get_zone(p + WVDT_TIME_LEN));
        break;
    case WVDT_TYPE_DATETIME_TZ:
        w = datetime<false>(p, get_zone(p + WVDT_DATETIME_LEN));
        break;
    case WVDT_TYPE_DATETIME9_TZ:
        w = datetime<true>(p, get_zone(p + WVDT_DATETIME9_LEN));
        break;
    default:
        break;
    }
    return value_of(w);
}

WV_EXPORT int32_t wvtime_ltz_reread(const wvtime *v, int32_t type, int32_t minutes, wvtime *out)
{
    const bool nano = type == WVDT_TYPE_DATETIME9;
    // A value whose fields the record holds as they are comes back with no
    // zone and, without nanoseconds, its fraction cut to microseconds; only
    // the shift is left to do.
    if ((type == WVDT_TYPE_DATETIME || nano) && ordinary(v)) {
        wvtime r = *v;
        r.zone = WVTIME_NO_ZONE;
        if (!nano)
            set_frac(&r, frac_of(v) / 1000 * 1000);
        const int16_t shift = static_cast<int16_t>(minutes);
        if (shift == 0 || shift_minutes_near(&r, shift)) {
            *out = r;
            return 0;
        }
    }
    uint8_t rec[16];
    if (wvtime_write_to_rec4(v, type, rec, 0, 0) != (nano ? WVDT_DATETIME9_LEN : WVDT_DATETIME_LEN))
        return -1;
    *out = wvtime_from_rec4(rec, type, 1, minutes);
    return 0;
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
