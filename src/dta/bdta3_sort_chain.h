// The bucket sort's key of a numeric cell: its chain of buckets, level 0
// above the levels below it, as one wide unsigned number. The bucket sort
// orders rows by these numbers (stably), so any other step that must agree
// with it (the driver's check for rows already in order) reads the same.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wv/ntype_code.h"
#include "wv/wvtime.h"

namespace wv::dta::chain
{

template <typename T> inline T load(const void *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// A cell's bucket chain: level 0 in bits 64.. of (hi, lo), later levels in
// the bytes below, most significant first.
struct Chain {
    uint64_t hi;
    uint64_t lo;
};

inline Chain chain_int32(int32_t v)
{
    if (v >= 0)
        return {0, (uint64_t(129 + (uint32_t(v) >> 24)) << 24) | (uint32_t(v) & 0xFFFFFF)};
    uint32_t m = 0u - uint32_t(v);
    return {0, (uint64_t(128 - (m >> 24)) << 24) | (~m & 0xFFFFFF)};
}

inline Chain chain_int64(int64_t v)
{
    const uint64_t low56 = (uint64_t(1) << 56) - 1;
    if (v >= 0)
        return {129 + (uint64_t(v) >> 56), uint64_t(v) & low56};
    uint64_t m = 0 - uint64_t(v);
    return {128 - (m >> 56), ~m & low56};
}

inline bool float_nan_neg(uint32_t w)
{
    return (w & 0x80000000u) != 0 && (w & 0x7F800000u) == 0x7F800000u && (w & 0x7FFFFF) != 0;
}

inline Chain chain_float(uint32_t w)
{
    if ((w & 0x80000000u) == 0)
        return {0, (uint64_t(128 + (w >> 24)) << 24) | (w & 0xFFFFFF)};
    if (float_nan_neg(w))
        return {0, (uint64_t(255) << 24) | (w & 0xFFFFFF)};
    return {0, (uint64_t(127 - ((w & 0x7FFFFFFFu) >> 24)) << 24) | (~w & 0xFFFFFF)};
}

// The NaN test reads the high word only.
inline bool double_nan_neg(uint32_t h)
{
    return (h & 0x80000000u) != 0 && (h & 0x7FF00000u) == 0x7FF00000u && (h & 0xFFFFF) != 0;
}

inline Chain chain_double(uint64_t bits)
{
    const uint64_t low56 = (uint64_t(1) << 56) - 1;
    uint32_t h = uint32_t(bits >> 32);
    if ((h & 0x80000000u) == 0)
        return {128 + (h >> 24), bits & low56};
    if (double_nan_neg(h))
        return {255, bits & low56};
    return {127 - ((h & 0x7FFFFFFFu) >> 24), ~bits & low56};
}

inline constexpr int16_t kDatetimeRange[11] = {58, 255, 12, 31, 24, 60, 60, 255, 255, 255, 255};

// False for a cell outside the ranges the walk visits.
inline bool chain_datetime(const void *cell, Chain *c)
{
    // The fields straight from the cell's fixed layout: copied whole into a
    // wvtime first, the 13 bytes went through the stack and every field load
    // waited on stores it could not be forwarded from.
    const uint8_t *p = static_cast<const uint8_t *>(cell);
    const uint16_t year = load<uint16_t>(p + offsetof(wvtime, year));
    const uint8_t month = p[offsetof(wvtime, month)], day = p[offsetof(wvtime, day)];
    const uint8_t hour = p[offsetof(wvtime, hour)], minute = p[offsetof(wvtime, minute)];
    const uint8_t second = p[offsetof(wvtime, second)];
    int32_t b0 = int32_t(int8_t(year >> 8)) + 19;
    if (b0 < 0 || b0 > kDatetimeRange[0] || month > 12 || day > 31 || hour > 24 || minute > 60 ||
        second > 60)
        return false;
    // The fraction as wvtime_get_msec gives it: low three bytes, then the high one.
    const uint8_t *frac = p + offsetof(wvtime, frac_low);
    const uint32_t ns = uint32_t(frac[0]) | uint32_t(frac[1]) << 8 | uint32_t(frac[2]) << 16 |
                        uint32_t(p[offsetof(wvtime, frac_high)]) << 24;
    c->hi = (uint64_t(b0) << 16) | (uint64_t(year & 0xFF) << 8) | month;
    c->lo = (uint64_t(day) << 56) | (uint64_t(hour) << 48) | (uint64_t(minute) << 40) |
            (uint64_t(second) << 32) | ns;
    return true;
}

// Calls f with the type's chain reader, (cell, out hi, out lo) giving false
// for a cell outside the ranges the bucket walk visits, and returns f's
// result. Integer, REAL, DOUBLE and TIMESTAMP types only.
template <typename F> auto with_chain_of(uint16_t type, F f)
{
    auto of = [](Chain c, uint64_t &h, uint64_t &l) {
        h = c.hi;
        l = c.lo;
        return true;
    };
    switch (type) {
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
        return f([&](const void *c, uint64_t &h, uint64_t &l) {
            return of(chain_int32(load<int32_t>(c)), h, l);
        });
    case NTYPE_BIGINT:
        return f([&](const void *c, uint64_t &h, uint64_t &l) {
            return of(chain_int64(load<int64_t>(c)), h, l);
        });
    case NTYPE_REAL:
        return f([&](const void *c, uint64_t &h, uint64_t &l) {
            return of(chain_float(load<uint32_t>(c)), h, l);
        });
    case NTYPE_DOUBLE:
        return f([&](const void *c, uint64_t &h, uint64_t &l) {
            return of(chain_double(load<uint64_t>(c)), h, l);
        });
    default:
        return f([&](const void *c, uint64_t &h, uint64_t &l) {
            Chain x;
            return chain_datetime(c, &x) && of(x, h, l);
        });
    }
}

} // namespace wv::dta::chain
