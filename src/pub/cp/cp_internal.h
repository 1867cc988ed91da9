// Building blocks of the code-page converters: character lengths, lookups in
// both directions, UTF-8 and UTF-16 encoding and the ASCII fast paths. All
// inline, so each converter is compiled per code page with no call per
// character.
#pragma once

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/codec.h"
#include "pub/cp/cp_tables.h"
#include "wv/wv_codepage.h"

namespace wv::cp
{

inline constexpr int32_t kOutFull = WV_CP_OUT_FULL;
inline constexpr int32_t kCut = EC_CHAR_CUT_OR_MALFORMED;

constexpr bool is_gb(int id)
{
    return id == PG_GBK || id == PG_GB18030;
}
constexpr bool is_single_table(int id)
{
    return id == PG_ISO_8859_9 || id == PG_KOI8R || id == PG_ISO_8859_11;
}

// Replacement of an unmapped character towards Unicode and towards the code page.
constexpr uint32_t uni_repl(int id)
{
    return is_gb(id) ? 0xFF1Fu : 0x3Fu;
}

// ---- ASCII runs -------------------------------------------------------------
//
// The runs are copied sixteen bytes at a time (64 per step while they last);
// each helper stops at the first byte that is not ASCII, at the end of the
// input or when the room is used up, and returns how far it got. Nothing is
// written past that point.

#if defined(__SSE2__)
// 1 when v is all zero bits.
inline bool all_zero128(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}
inline __m128i load128(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store128(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
#endif

// Number of ASCII bytes at the start of the 16 bytes at p (16 when all are).
inline unsigned ascii_run16(const uint8_t *p)
{
#if defined(__SSE2__)
    unsigned m = unsigned(_mm_movemask_epi8(load128(p)));
    return m ? unsigned(__builtin_ctz(m)) : 16u;
#else
    uint64_t a = load_le<uint64_t>(p), b = load_le<uint64_t>(p + 8);
    a &= 0x8080808080808080ull;
    if (a)
        return unsigned(__builtin_ctzll(a)) >> 3;
    b &= 0x8080808080808080ull;
    return b ? 8 + (unsigned(__builtin_ctzll(b)) >> 3) : 16u;
#endif
}

// Copies k (below 16) bytes exactly, without a library call.
inline void copy_below16(uint8_t *d, const uint8_t *s, unsigned k)
{
    if (k & 8) {
        memcpy(d, s, 8);
        d += 8, s += 8;
    }
    if (k & 4) {
        memcpy(d, s, 4);
        d += 4, s += 4;
    }
    if (k & 2) {
        memcpy(d, s, 2);
        d += 2, s += 2;
    }
    if (k & 1)
        *d = *s;
}

// Length of the ASCII run at s, at most n.
inline int64_t ascii_span(const uint8_t *s, int64_t n)
{
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
        __m128i v = _mm_or_si128(_mm_or_si128(load128(s + i), load128(s + i + 16)),
                                 _mm_or_si128(load128(s + i + 32), load128(s + i + 48)));
        if (_mm_movemask_epi8(v))
            break;
    }
#endif
    for (; i + 16 <= n; i += 16) {
        unsigned k = ascii_run16(s + i);
        if (k < 16)
            return i + k;
    }
    while (i < n && s[i] < 0x80)
        i++;
    return i;
}

// Copies the ASCII run at s (at most n bytes, at most room) to d.
inline int64_t ascii_copy(const uint8_t *s, int64_t n, uint8_t *d, int64_t room)
{
    if (room < n)
        n = room;
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
        __m128i a = load128(s + i), b = load128(s + i + 16), c = load128(s + i + 32),
                e = load128(s + i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e))))
            break;
        store128(d + i, a);
        store128(d + i + 16, b);
        store128(d + i + 32, c);
        store128(d + i + 48, e);
    }
#endif
    for (; i + 16 <= n; i += 16) {
        unsigned k = ascii_run16(s + i);
        if (k < 16) {
            copy_below16(d + i, s + i, k);
            return i + k;
        }
        memcpy(d + i, s + i, 16);
    }
    while (i < n && s[i] < 0x80) {
        d[i] = s[i];
        i++;
    }
    return i;
}

// Widens the ASCII run at s (at most n bytes, at most room / 2) into UTF-16
// units at d.
inline int64_t ascii_widen(const uint8_t *s, int64_t n, uint8_t *d, int64_t room)
{
    if (room / 2 < n)
        n = room / 2;
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    for (; i + 64 <= n; i += 64) {
        __m128i a = load128(s + i), b = load128(s + i + 16), c = load128(s + i + 32),
                e = load128(s + i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e))))
            break;
        uint8_t *o = d + 2 * i;
        store128(o, _mm_unpacklo_epi8(a, z));
        store128(o + 16, _mm_unpackhi_epi8(a, z));
        store128(o + 32, _mm_unpacklo_epi8(b, z));
        store128(o + 48, _mm_unpackhi_epi8(b, z));
        store128(o + 64, _mm_unpacklo_epi8(c, z));
        store128(o + 80, _mm_unpackhi_epi8(c, z));
        store128(o + 96, _mm_unpacklo_epi8(e, z));
        store128(o + 112, _mm_unpackhi_epi8(e, z));
    }
    for (; i + 16 <= n; i += 16) {
        __m128i a = load128(s + i);
        if (_mm_movemask_epi8(a))
            break;
        store128(d + 2 * i, _mm_unpacklo_epi8(a, z));
        store128(d + 2 * i + 16, _mm_unpackhi_epi8(a, z));
    }
#endif
    for (; i < n && s[i] < 0x80; i++) {
        uint16_t u = s[i];
        memcpy(d + 2 * i, &u, 2);
    }
    return i;
}

// Narrows the run of units below 0x80 at s (at most n units, at most room)
// into bytes at d; with d null it only measures.
inline int64_t ascii_narrow(const uint8_t *s, int64_t n, uint8_t *d, int64_t room)
{
    if (room < n)
        n = room;
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i hi = _mm_set1_epi16(int16_t(0xFF80));
    for (; i + 32 <= n; i += 32) {
        const uint8_t *p = s + 2 * i;
        __m128i a = load128(p), b = load128(p + 16), c = load128(p + 32), e = load128(p + 48);
        if (!all_zero128(_mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e)), hi)))
            break;
        if (d) {
            store128(d + i, _mm_packus_epi16(a, b));
            store128(d + i + 16, _mm_packus_epi16(c, e));
        }
    }
    for (; i + 16 <= n; i += 16) {
        __m128i a = load128(s + 2 * i), b = load128(s + 2 * i + 16);
        if (!all_zero128(_mm_and_si128(_mm_or_si128(a, b), hi)))
            break;
        if (d)
            store128(d + i, _mm_packus_epi16(a, b));
    }
    for (; i + 8 <= n; i += 8) {
        __m128i a = load128(s + 2 * i);
        if (!all_zero128(_mm_and_si128(a, hi)))
            break;
        if (d)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(a, a));
    }
#endif
    for (; i < n; i++) {
        const uint16_t u = load_ne<uint16_t>(s + 2 * i);
        if (u >= 0x80)
            break;
        if (d)
            d[i] = uint8_t(u);
    }
    return i;
}

// UTF-16 units are in the host's byte order.
inline uint16_t load16(const uint8_t *p)
{
    return load_ne<uint16_t>(p);
}
inline void store16(uint8_t *p, uint16_t u)
{
    store_ne(p, u);
}

// ---- Character lengths ------------------------------------------------------

// Length of the character at s (left >= 1 bytes) by its lead byte. A GB18030
// lead that is the last byte gives 2, a cut character.
template <int ID> inline int mb_len(const uint8_t *s, int64_t left)
{
    uint8_t c = s[0];
    if constexpr (ID == PG_UTF8) {
        if (c < 0x80)
            return 1;
        if ((c & 0xE0) == 0xC0)
            return 2;
        if ((c & 0xF0) == 0xE0)
            return 3;
        if ((c & 0xF8) == 0xF0)
            return 4;
        return 1;
    } else if constexpr (ID == PG_GBK) {
        return (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    } else if constexpr (ID == PG_BIG5) {
        return c >= 0x80 ? 2 : 1;
    } else if constexpr (ID == PG_EUC_JP) {
        return c <= 0x80 ? 1 : c == 0x8F ? 3 : 2;
    } else if constexpr (ID == PG_EUC_KR) {
        return c >= 0x81 ? 2 : 1;
    } else if constexpr (ID == PG_GB18030) {
        if (c < 0x81 || c == 0xFF)
            return 1;
        if (left < 2)
            return 2;
        uint8_t t = s[1];
        return (t < 0x40 || t == 0x7F || t == 0xFF) ? 4 : 2;
    } else if constexpr (ID == PG_UTF16) {
        return 2;
    } else {
        return 1;
    }
}

// ---- Code page to code points ------------------------------------------------

inline uint16_t grid_at(const db_shape &sh, const uint16_t *cells, uint8_t lead, uint8_t trail)
{
    unsigned l = unsigned(lead) - sh.lead_lo, t = unsigned(trail) - sh.trail_lo;
    if (l > unsigned(sh.lead_hi - sh.lead_lo) || t >= sh.width())
        return 0;
    return cells[l * sh.width() + t];
}

// GB18030 four-byte code to code point: the BMP codes by the table runs, the
// supplementary codes by rule; 0 when the bytes are no character.
inline uint32_t gb4_to_cp(const uint8_t *s)
{
    if (s[1] < 0x30 || s[1] > 0x39 || s[2] < 0x81 || s[2] > 0xFE || s[3] < 0x30 || s[3] > 0x39)
        return 0;
    uint32_t tail =
        uint32_t(s[1] - 0x30) * 1260 + uint32_t(s[2] - 0x81) * 10 + uint32_t(s[3] - 0x30);
    if (s[0] >= 0x81 && s[0] <= 0x84) {
        uint32_t lin = uint32_t(s[0] - 0x81) * 12600 + tail;
        if (lin >= gb4_bmp_codes)
            return 0;
        // Last run starting at or before lin.
        uint32_t lo = 0, hi = gb18030_n_run;
        while (hi - lo > 1) {
            uint32_t mid = (lo + hi) / 2;
            if (gb18030_run_lin[mid].lin <= lin)
                lo = mid;
            else
                hi = mid;
        }
        return gb18030_run_lin[lo].cp + (lin - gb18030_run_lin[lo].lin);
    }
    if (s[0] >= 0x90 && s[0] <= 0xE3) {
        uint32_t cp = uint32_t(s[0] - 0x90) * 12600 + tail + 0x10000;
        return cp <= 0x10FFFF ? cp : 0;
    }
    return 0;
}

// Code point (or Big5 pair, flagged) of the character of len bytes at s; 0
// when the code page has no character there. One-byte characters are those
// of 0x80 and above.
template <int ID> inline uint32_t to_cp(const uint8_t *s, int len)
{
    if constexpr (ID == PG_GBK) {
        if (len == 1)
            return gbk_sb[s[0] - 0x80];
        return grid_at(gbk_shape, gbk_db, s[0], s[1]);
    } else if constexpr (ID == PG_GB18030) {
        if (len == 2)
            return grid_at(gb18030_shape, gb18030_db, s[0], s[1]);
        if (len == 4)
            return gb4_to_cp(s);
        return 0;
    } else if constexpr (ID == PG_BIG5) {
        if (len != 2)
            return 0;
        uint32_t v = grid_at(big5_shape, big5_db, s[0], s[1]);
        if (v >= 0xD800 && v < 0xE000)
            return v - 0xD800 < big5_n_extra ? big5_extra[v - 0xD800] : 0;
        return v;
    } else if constexpr (ID == PG_EUC_JP) {
        if (len == 2)
            return grid_at(eucjp_shape, eucjp_db, s[0], s[1]);
        if (len == 3)
            return grid_at(eucjp3_shape, eucjp3_db, s[1], s[2]);
        return 0;
    } else if constexpr (ID == PG_EUC_KR) {
        return len == 2 ? grid_at(euckr_shape, euckr_db, s[0], s[1]) : 0;
    } else if constexpr (ID == PG_ISO_8859_9) {
        return iso8859_9_sb[s[0] - 0x80];
    } else if constexpr (ID == PG_KOI8R) {
        return koi8u_sb[s[0] - 0x80];
    } else if constexpr (ID == PG_ISO_8859_11) {
        return cp874_sb[s[0] - 0x80];
    } else {
        (void)s;
        (void)len;
        return 0; // no table
    }
}

// ---- Code points to the code page ---------------------------------------------

inline uint16_t rev_at(const rev_tab &r, uint32_t cp)
{
    uint32_t p = cp >> 8;
    if (p >= r.n_pages)
        return 0;
    return r.block[uint32_t(r.page[p]) * 256 + (cp & 0xFF)];
}

inline int put_gb4(uint8_t *o, uint32_t lin)
{
    o[0] = uint8_t(0x81 + lin / 12600);
    o[1] = uint8_t(0x30 + lin / 1260 % 10);
    o[2] = uint8_t(0x81 + lin / 10 % 126);
    o[3] = uint8_t(0x30 + lin % 10);
    return 4;
}

// Supplementary code point (U+10000 to U+10FFFF) to its four GB18030 bytes.
inline int put_gb4_supp(uint8_t *o, uint32_t cp)
{
    uint32_t a = cp - 0x10000;
    o[0] = uint8_t(0x90 + a / 12600);
    o[1] = uint8_t(0x30 + a % 12600 / 1260);
    o[2] = uint8_t(0x81 + a % 1260 / 10);
    o[3] = uint8_t(0x30 + a % 10);
    return 4;
}

// Four-byte GB18030 code of a BMP code point that has no two-byte code.
inline int put_gb4_bmp(uint8_t *o, uint32_t cp)
{
    uint32_t lo = 0, hi = gb18030_n_run;
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (gb18030_run_cp[mid].cp <= cp)
            lo = mid;
        else
            hi = mid;
    }
    const gb_run &r = gb18030_run_cp[lo];
    if (cp < r.cp || cp - r.cp >= r.len)
        return 0;
    return put_gb4(o, r.lin + (cp - r.cp));
}

// Bytes of a reverse-table value.
inline int put_rev(uint8_t *o, uint16_t v)
{
    if (v < 0x100) {
        o[0] = uint8_t(v);
        return 1;
    }
    if (v < 0x8000) { // EUC-JP three-byte code
        o[0] = 0x8F;
        o[1] = uint8_t(v >> 8 | 0x80);
        o[2] = uint8_t(v);
        return 3;
    }
    o[0] = uint8_t(v >> 8);
    o[1] = uint8_t(v);
    return 2;
}

// Writes the code page's bytes for a code point (above U+007F) into o and
// returns their number, 0 when the code page has none.
template <int ID> inline int from_cp(uint32_t cp, uint8_t *o)
{
    if constexpr (ID == PG_GB18030) {
        if (cp > 0xFFFF)
            return cp <= 0x10FFFF ? put_gb4_supp(o, cp) : 0;
        if (uint16_t v = rev_at(gb18030_rev, cp))
            return put_rev(o, v);
        if (cp >= 0xD800 && cp < 0xE000)
            return 0;
        return put_gb4_bmp(o, cp);
    } else {
        const rev_tab *r = nullptr;
        if constexpr (ID == PG_GBK)
            r = &gbk_rev;
        else if constexpr (ID == PG_BIG5)
            r = &big5_rev;
        else if constexpr (ID == PG_EUC_JP)
            r = &eucjp_rev;
        else if constexpr (ID == PG_EUC_KR)
            r = &euckr_rev;
        else if constexpr (ID == PG_ISO_8859_9)
            r = &iso8859_9_rev;
        else if constexpr (ID == PG_KOI8R)
            r = &koi8u_rev;
        else if constexpr (ID == PG_ISO_8859_11)
            r = &cp874_rev;
        if (r == nullptr)
            return 0;
        uint16_t v = rev_at(*r, cp);
        return v ? put_rev(o, v) : 0;
    }
}

// Writes the code page's replacement character.
template <int ID> inline int put_local_repl(uint8_t *o)
{
    if constexpr (is_gb(ID)) {
        o[0] = 0xA3;
        o[1] = 0xBF;
        return 2;
    } else {
        o[0] = '?';
        return 1;
    }
}

// ---- UTF-8 and UTF-16 ------------------------------------------------------------

// UTF-8 of a single code point.
inline int put_cp_utf8(uint8_t *d, uint32_t cp)
{
    if (cp < 0x80) {
        d[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        d[0] = uint8_t(0xC0 | cp >> 6);
        d[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        d[0] = uint8_t(0xE0 | cp >> 12);
        d[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        d[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    d[0] = uint8_t(0xF0 | cp >> 18);
    d[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    d[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    d[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

inline int cp_utf8_len(uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// UTF-8 length of a looked-up target (a code point or a flagged Big5 pair).
inline int utf8_len(uint32_t cp)
{
    if (cp & extra_pair_flag) [[unlikely]]
        return cp_utf8_len(cp & 0xFFFF) + cp_utf8_len((cp >> 16) & 0x7FFF);
    return cp_utf8_len(cp);
}

inline int put_utf8(uint8_t *d, uint32_t cp)
{
    if (cp & extra_pair_flag) [[unlikely]] {
        int n = put_cp_utf8(d, cp & 0xFFFF);
        return n + put_cp_utf8(d + n, (cp >> 16) & 0x7FFF);
    }
    return put_cp_utf8(d, cp);
}

// Code point of a well-formed UTF-8 sequence of len (2 to 4) bytes at s, or
// 0xFFFFFFFF when it is not one (bad continuation, overlong form, surrogate,
// beyond U+10FFFF).
inline constexpr uint32_t kBadSeq = 0xFFFFFFFFu;
inline uint32_t utf8_strict(const uint8_t *s, int len)
{
    uint32_t c = s[0];
    if (len == 2) {
        if ((s[1] & 0xC0) != 0x80 || c < 0xC2)
            return kBadSeq;
        return (c & 0x1F) << 6 | (s[1] & 0x3F);
    }
    if (len == 3) {
        if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80)
            return kBadSeq;
        uint32_t cp = (c & 0x0F) << 12 | uint32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))
            return kBadSeq;
        return cp;
    }
    if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80)
        return kBadSeq;
    uint32_t cp =
        (c & 0x07) << 18 | uint32_t(s[1] & 0x3F) << 12 | uint32_t(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF)
        return kBadSeq;
    return cp;
}

// Code point of a four-byte UTF-8 sequence from its value bits alone.
inline uint32_t utf8_bits4(const uint8_t *s)
{
    return uint32_t(s[0] & 0x07) << 18 | uint32_t(s[1] & 0x3F) << 12 | uint32_t(s[2] & 0x3F) << 6 |
           (s[3] & 0x3F);
}

// Bytes (into o) of the code page for the UTF-8 sequence of len bytes at s,
// the replacement when it has none; returns their number.
template <int ID> inline int utf8_seq_to_local(const uint8_t *s, int len, uint8_t *o)
{
    if constexpr (ID == PG_GB18030) {
        if (len == 4) {
            // The four-byte rule reads only the value bits.
            uint32_t cp = utf8_bits4(s);
            if (cp >= 0x10000 && cp <= 0x10FFFF)
                return put_gb4_supp(o, cp);
            return put_local_repl<ID>(o);
        }
    }
    if constexpr (ID == PG_UTF8 || ID == PG_SQL_ASCII) {
        (void)s;
        (void)len;
        return put_local_repl<ID>(o);
    } else {
        uint32_t cp = utf8_strict(s, len);
        if (cp != kBadSeq)
            if (int n = from_cp<ID>(cp, o))
                return n;
        return put_local_repl<ID>(o);
    }
}

// Position of a conversion: source bytes consumed, destination bytes written,
// characters converted.
// The converters keep these in locals while they run (stores through the
// output pointer could alias a reference) and hand them back at the end.
struct Pos {
    int64_t si = 0;
    int64_t di = 0;
    uint64_t nch = 0;
    int32_t end(int64_t s, int64_t d, uint64_t n, int32_t rc)
    {
        si = s, di = d, nch = n;
        return rc;
    }
};

} // namespace wv::cp
