// The fold algorithms as templates over a byte source, shared by the
// single-value folds, the batch members and the blank-padding members
// (whose source is a value followed by its implied blanks, never built in
// memory).
#pragma once

#include <stdint.h>
#include <string.h>

#include "wv/bfd.h"

namespace wv::bfd
{

inline uint32_t cf(uint8_t b)
{
    return b >= 0x61 ? uint32_t(b) - 32u : uint32_t(b);
}
inline uint32_t sx(uint8_t b)
{
    return uint32_t(int32_t(int8_t(b)));
}

struct Bytes {
    const uint8_t *p;
    uint8_t operator()(uint64_t i) const { return p[i]; }
};
// A value's bytes, then blanks up to the expansion's length.
struct Padded {
    const uint8_t *p;
    uint64_t len;
    uint8_t operator()(uint64_t i) const { return i < len ? p[i] : uint8_t(0x20); }
};

template <bool Ncs> inline uint32_t val(uint8_t b)
{
    return Ncs ? cf(b) : sx(b);
}

template <bool Ncs, class G> uint32_t sampled(G g, uint64_t n)
{
    const uint64_t step = n / 64;
    const uint64_t extra = ((n % 64) / step) / 2;
    const uint64_t rounds = 32 + extra;
    uint64_t left = n / 2 - 1, right = n / 2;
    uint32_t h = 1, m = 4;
    for (uint64_t r = 0; r < rounds; ++r) {
        h ^= (h << 8) + val<Ncs>(g(left)) * ((h & 63u) + m);
        h ^= (h << 8) + val<Ncs>(g(right)) * ((h & 63u) + m + 3);
        left -= step;
        right += step;
        m += 6;
    }
    return h;
}

// hc_get_varlen_fold_cs_low and _ncs_low over any source.
template <bool Ncs, class G> uint32_t mix(G g, uint64_t n)
{
    if (n == 0)
        return 1;
    if (Ncs && n == 1)
        return cf(g(0));
    if (n == 2)
        return Ncs ? cf(g(0)) + 256u * cf(g(1)) : uint32_t(g(0)) + 256u * uint32_t(g(1));
    if (n > 64)
        return sampled<Ncs>(g, n);
    uint32_t h = 1;
    for (uint32_t i = 0; i < uint32_t(n); ++i)
        h ^= (h << 8) + val<Ncs>(g(i)) * ((h & 63u) + 4u + 3u * i);
    return h;
}

template <bool Ncs, class G> uint32_t fnv_loop(G g, uint64_t n, uint32_t h = 0)
{
    for (uint64_t i = 0; i < n; ++i)
        h = (h ^ (Ncs ? cf(g(i)) : uint32_t(g(i)))) * HC_FNV_PRIME;
    return h;
}

// Four bytes a round: the same products as the byte loop, with fewer
// loop tests; nothing is read past n.
template <bool Ncs>
__attribute__((always_inline)) inline uint32_t fnv_bytes(const uint8_t *p, uint64_t n,
                                                         uint32_t h = 0)
{
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        h = (h ^ (Ncs ? cf(p[i]) : p[i])) * HC_FNV_PRIME;
        h = (h ^ (Ncs ? cf(p[i + 1]) : p[i + 1])) * HC_FNV_PRIME;
        h = (h ^ (Ncs ? cf(p[i + 2]) : p[i + 2])) * HC_FNV_PRIME;
        h = (h ^ (Ncs ? cf(p[i + 3]) : p[i + 3])) * HC_FNV_PRIME;
    }
    for (; i < n; ++i)
        h = (h ^ (Ncs ? cf(p[i]) : p[i])) * HC_FNV_PRIME;
    return h;
}

// Length without trailing bytes b with (b & mask) == 0x20 & mask: blanks
// for mask 0xFF, blanks and zero bytes for 0xDF. Eight bytes a step from
// the end, then byte by byte; nothing before p is read.
template <uint8_t Mask> inline uint32_t strip(const uint8_t *p, uint32_t n)
{
    constexpr uint64_t kMask = 0x0101010101010101ull * Mask;
    constexpr uint64_t kWant = 0x2020202020202020ull & kMask;
    while (n >= 8) {
        uint64_t w;
        memcpy(&w, p + n - 8, 8);
        if ((w & kMask) != kWant)
            break;
        n -= 8;
    }
    while (n > 0 && (p[n - 1] & Mask) == (0x20 & Mask))
        --n;
    return n;
}

// The FNV-1a string fold with its short rules (bfd_varlen_low_*_for_wvhash2).
// Inlined into every member: a value of a few bytes costs little more than
// the call that reaches it.
template <bool Ncs>
__attribute__((always_inline)) inline uint32_t fnv_str(const uint8_t *p, uint32_t n)
{
    if (p == nullptr || n == 0)
        return 0;
    // Three bytes or more ending in a non-blank: no strip and no short
    // rule applies, the whole value goes through the loop.
    if (n >= 3 && p[n - 1] != 0x20) [[likely]]
        return fnv_bytes<Ncs>(p, n);
    if (!Ncs && n == 1)
        return p[0];
    uint32_t t = strip<0xFF>(p, n);
    if (t == 0)
        return 0;
    if (Ncs && t == 1)
        return cf(p[0]);
    if (t == 2)
        return Ncs ? cf(p[0]) + 256u * cf(p[1]) : uint32_t(p[0]) + 256u * uint32_t(p[1]);
    return fnv_bytes<Ncs>(p, t);
}

// A value's FNV-1a string fold: the commonest value (3 to 48 bytes in the
// cell, not ending in a blank) is told by one length test and one byte.
template <bool Ncs> __attribute__((always_inline)) inline uint32_t nstr_fnv(const nstr &s)
{
    const uint32_t n = s.len;
    const auto *b = reinterpret_cast<const uint8_t *>(s.buf);
    if (n - 3u <= NSTR_INLINE_MAX - 3u && b[n - 1] != 0x20) [[likely]]
        return fnv_bytes<Ncs>(b, n);
    return fnv_str<Ncs>(n <= NSTR_INLINE_MAX ? b : reinterpret_cast<const uint8_t *>(s.data), n);
}

// The plain case-sensitive string rules: one byte as itself, then trimmed.
template <uint8_t Mask> inline uint32_t plain_cs_str(const uint8_t *p, uint32_t n)
{
    if (p == nullptr || n == 0)
        return 0;
    if (Mask == 0xFF && n == 1)
        return p[0];
    uint32_t t = strip<Mask>(p, n);
    // Binaries that ignore trailing zero bytes: "a" and "a\0" compare
    // equal, so the one-byte rule looks at what is left after the strip,
    // never at the length before it.
    if (Mask != 0xFF && t == 1)
        return p[0];
    return mix<false>(Bytes{p}, t);
}
inline uint32_t plain_ncs_str(const uint8_t *p, uint32_t n)
{
    if (p == nullptr || n == 0)
        return 0;
    return mix<true>(Bytes{p}, strip<0xFF>(p, n));
}

// A fixed-size image folded by the FNV-1a string rules.
inline uint32_t fnv_image(const uint8_t *img, uint32_t m)
{
    return fnv_str<false>(img, m);
}

// The same for an image whose size is known here: the blank strip and the
// loop unroll over N bytes.
template <uint32_t N> inline uint32_t fnv_n(const uint8_t *img)
{
    uint32_t h = 0;
#pragma GCC unroll 16
    for (uint32_t i = 0; i < N; ++i)
        h = (h ^ img[i]) * HC_FNV_PRIME;
    return h;
}

template <uint32_t N> inline uint32_t fnv_fixed(const uint8_t *img)
{
    static_assert(N >= 3);
    // An image ending in a non-blank has nothing to strip: one straight run
    // of N rounds, no loop tests.
    if (img[N - 1] != 0x20) [[likely]]
        return fnv_n<N>(img);
    uint32_t t = N;
    while (t > 0 && img[t - 1] == 0x20)
        --t;
    if (t == 2)
        return uint32_t(img[0]) + 256u * img[1];
    uint32_t h = 0;
    for (uint32_t i = 0; i < t; ++i)
        h = (h ^ img[i]) * HC_FNV_PRIME;
    return h;
}

// Images of the fixed-size cells.
inline uint32_t le32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Short values live in the cell, as every writer of cells keeps them.
inline const uint8_t *nstr_bytes(const nstr &s)
{
    if (s.len <= NSTR_INLINE_MAX) [[likely]]
        return reinterpret_cast<const uint8_t *>(s.buf);
    return reinterpret_cast<const uint8_t *>(s.data);
}
// Floating values that compare equal fold alike: both zeros as +0.0 and
// every NaN (the compare's NaN equals any NaN) as the quiet NaN.
inline uint64_t double_bits(double v)
{
    uint64_t b;
    memcpy(&b, &v, 8);
    // One test on the bits without the sign: neither zero nor NaN (an
    // infinity stays itself). Done in integers, no float compare.
    const uint64_t a = b << 1;
    if (a - 1 < 0xFFE0000000000000ull) [[likely]]
        return b;
    return a == 0 ? 0 : 0x7FF8000000000000ull;
}
inline uint32_t float_bits(float v)
{
    if (v == 0.0f)
        return 0;
    if (v != v)
        return 0x7FC00000u;
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

uint32_t dec_fold(const uint8_t *stored, uint32_t len);
uint32_t rowid_fnv_image(uint16_t p1, uint32_t p2, uint64_t row, uint8_t img[12]);

} // namespace wv::bfd
