#include <string.h>

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pub/mbs/mbs_internal.h"
#include "wv/calc_var.h"
#include "wv/mbs.h"
#include "wv/os_mem.h"
#include "wv/utl_str.h"

using namespace wv::mbs;

namespace wv::mbs
{
Set g_plain_set = GB;
Set g_bounded_set = GB;
bool g_init_ran = false;
bool g_init_ex_ran = false;
bool g_refuse_alloc = false;

void *block_alloc(uint64_t n)
{
    return g_refuse_alloc ? nullptr : os_malloc(n);
}

void block_free(void *p)
{
    os_free(p);
}

namespace
{
inline bool in(uint8_t c, uint8_t lo, uint8_t hi)
{
    return c >= lo && c <= hi;
}

void fold_gb2(bool up, uint8_t *c)
{
    const uint8_t d = c[1];
    if (up) {
        switch (c[0]) {
        case 0xA2:
            if (in(d, 0xA1, 0xAA))
                c[1] = static_cast<uint8_t>(d + 0x50);
            break;
        case 0xA3:
            if (in(d, 0xE1, 0xFA))
                c[1] = static_cast<uint8_t>(d - 0x20);
            break;
        case 0xA6:
            if (in(d, 0xC1, 0xD8))
                c[1] = static_cast<uint8_t>(d - 0x20);
            break;
        case 0xA7:
            if (in(d, 0xD1, 0xF1))
                c[1] = static_cast<uint8_t>(d - 0x30);
            break;
        default:
            break;
        }
    } else {
        switch (c[0]) {
        case 0xA2:
            if (in(d, 0xF1, 0xFA))
                c[1] = static_cast<uint8_t>(d - 0x50);
            break;
        case 0xA3:
            if (in(d, 0xC1, 0xDA))
                c[1] = static_cast<uint8_t>(d + 0x20);
            break;
        case 0xA6:
            if (in(d, 0xA1, 0xB8))
                c[1] = static_cast<uint8_t>(d + 0x20);
            break;
        case 0xA7:
            if (in(d, 0xA1, 0xC1))
                c[1] = static_cast<uint8_t>(d + 0x30);
            break;
        default:
            break;
        }
    }
}

void fold_u8_2(bool up, uint8_t *c)
{
    const uint8_t d = c[1];
    if (up) {
        switch (c[0]) {
        case 0xCE:
            if (in(d, 0xB1, 0xBF))
                c[1] = static_cast<uint8_t>(d - 0x20);
            break;
        case 0xCF:
            // Final small sigma has the capital sigma of the other small
            // sigma: CE A2 is no letter.
            if (d == 0x82) {
                c[0] = 0xCE;
                c[1] = 0xA3;
            } else if (in(d, 0x80, 0x89)) {
                c[0] = 0xCE;
                c[1] = static_cast<uint8_t>(d + 0x20);
            }
            break;
        case 0xD0:
            if (in(d, 0xB0, 0xBF))
                c[1] = static_cast<uint8_t>(d - 0x20);
            break;
        case 0xD1:
            if (in(d, 0x80, 0x8F)) {
                c[0] = 0xD0;
                c[1] = static_cast<uint8_t>(d + 0x20);
            } else if (d == 0x91) {
                c[0] = 0xD0;
                c[1] = 0x81;
            }
            break;
        default:
            break;
        }
    } else {
        switch (c[0]) {
        case 0xCE:
            if (in(d, 0x91, 0x9F)) {
                c[1] = static_cast<uint8_t>(d + 0x20);
            } else if (in(d, 0xA0, 0xA9) && d != 0xA2) {
                c[0] = 0xCF;
                c[1] = static_cast<uint8_t>(d - 0x20);
            }
            break;
        case 0xD0:
            if (in(d, 0x90, 0x9F)) {
                c[1] = static_cast<uint8_t>(d + 0x20);
            } else if (in(d, 0xA0, 0xAF)) {
                c[0] = 0xD1;
                c[1] = static_cast<uint8_t>(d - 0x20);
            } else if (d == 0x81) {
                c[0] = 0xD1;
                c[1] = 0x91;
            }
            break;
        default:
            break;
        }
    }
}

void fold_u8_3(bool up, uint8_t *c)
{
    if (c[0] == 0xEF) {
        if (up && c[1] == 0xBD && in(c[2], 0x81, 0x9A)) {
            c[1] = 0xBC;
            c[2] = static_cast<uint8_t>(c[2] + 0x20);
        } else if (!up && c[1] == 0xBC && in(c[2], 0xA1, 0xBA)) {
            c[1] = 0xBD;
            c[2] = static_cast<uint8_t>(c[2] - 0x20);
        }
    } else if (c[0] == 0xE2 && c[1] == 0x85) {
        if (up && in(c[2], 0xB0, 0xB9))
            c[2] = static_cast<uint8_t>(c[2] - 0x10);
        else if (!up && in(c[2], 0xA0, 0xA9))
            c[2] = static_cast<uint8_t>(c[2] + 0x10);
    }
}
} // namespace

void fold_char(Set s, bool ext, bool up, uint8_t *c, int32_t l)
{
    if (l == 1) {
        const uint8_t lo = up ? 'a' : 'A';
        if (static_cast<unsigned>(c[0] - lo) < 26u)
            c[0] ^= 0x20;
        return;
    }
    if (!ext)
        return;
    if (s == GB) {
        if (l == 2 && mbs_ul_mark_gb18030[c[0]])
            fold_gb2(up, c);
    } else if (s == U8) {
        if (l == 2 && (up ? mbs_upper_mark_utf8 : mbs_lower_mark_utf8)[c[0]])
            fold_u8_2(up, c);
        else if (l == 3)
            fold_u8_3(up, c);
    }
}
} // namespace wv::mbs

namespace
{
inline const uint8_t *U(const char *p)
{
    return reinterpret_cast<const uint8_t *>(p);
}
inline uint8_t *U(char *p)
{
    return reinterpret_cast<uint8_t *>(p);
}
inline char *C(const uint8_t *p)
{
    return reinterpret_cast<char *>(const_cast<uint8_t *>(p));
}

// Runs f<S>() for the set s.
#define WV_MBS_DISPATCH(s, f, ...)                                                                 \
    ((s) == GB ? f<GB>(__VA_ARGS__) : (s) == U8 ? f<U8>(__VA_ARGS__) : f<KR>(__VA_ARGS__))

#if defined(__SSE2__)
// Counts UTF-8 characters of a 16-byte block at a character start when the
// block reads the same whichever way it is walked: every byte that a lead
// byte's length claims is a continuation byte. Gives the bytes taken (up to
// the start of a character that runs past the block), 0 when the block
// must be walked one character at a time.
inline uint32_t utf8_block(const uint8_t *p, uint32_t *count)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
    if (high == 0) {
        *count += 16;
        return 16;
    }
    auto above = [&](int b) {
        return static_cast<uint32_t>(
                   _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(b))))) &
               high;
    };
    const uint32_t cont = high & ~above(-65); // 0x80-0xBF
    const uint32_t f8 = above(-9);            // 0xF8-0xFF: one byte
    const uint32_t lead = high & ~cont & ~f8; // 0xC0-0xF7
    const uint32_t l3 = above(-33) & ~f8;     // 0xE0-0xF7
    const uint32_t l4 = above(-17) & ~f8;     // 0xF0-0xF7
    const uint32_t need = (lead << 1) | (l3 << 2) | (l4 << 3);
    const uint32_t starts = ~cont & 0xFFFF;
    uint32_t k = 16;
    if ((need >> 16) != 0)
        k = 31 - static_cast<uint32_t>(__builtin_clz(starts));
    const uint32_t check = k == 16 ? 0xFFFFu : (2u << k) - 1;
    if (k == 0 || (need & ~cont & check) != 0)
        return 0;
    *count += static_cast<uint32_t>(__builtin_popcount(((1u << k) - 1) & ~(cont & need)));
    return k;
}
#endif

template <Set S> uint32_t strlen_end(const uint8_t *p, uint32_t len, uint32_t *tail)
{
    if (tail != nullptr)
        *tail = 0;
    uint32_t pos = 0, count = 0;
    while (pos < len) {
#if defined(__SSE2__)
        if constexpr (S == U8) {
            uint32_t k;
            while (len - pos >= 16 && (k = utf8_block(p + pos, &count)) != 0)
                pos += k;
            if (pos == len)
                break;
        }
#endif
        // Runs of ASCII are one character a byte in every set.
        while (len - pos >= 8) {
            uint64_t w;
            memcpy(&w, p + pos, 8);
            if (w & 0x8080808080808080ull)
                break;
            pos += 8;
            count += 8;
        }
        if (pos == len)
            break;
        const int32_t l = blen<S>(p + pos, len - pos);
        if (l < 0) {
            if (tail != nullptr)
                *tail = len - pos;
            return count;
        }
        pos += static_cast<uint32_t>(l);
        ++count;
    }
    return count;
}

// Starts of the characters in the first len bytes (a character cut by the
// end included), walked with plain lengths kept inside the bound.
template <Set S, class F> uint32_t each_start(const uint8_t *p, uint32_t len, F &&f)
{
    uint32_t pos = 0, count = 0;
    while (pos < len) {
        f(pos);
        ++count;
        const int32_t l = blen<S>(p + pos, len - pos);
        if (l < 0)
            break;
        pos += static_cast<uint32_t>(l);
    }
    return count;
}

template <Set S> uint32_t last_start(const uint8_t *p, uint32_t len)
{
    uint32_t last = 0;
    each_start<S>(p, len, [&](uint32_t s) { last = s; });
    return last;
}

template <Set S> uint32_t cposition(const uint8_t *p, uint32_t len, int32_t *starts)
{
    return each_start<S>(p, len, [&](uint32_t s) { *starts++ = static_cast<int32_t>(s + 1); });
}

// One walk step by bounded length of set S: the length, or what is left
// when the character is cut by the end.
template <Set S> inline uint32_t step_to_end(const uint8_t *p, uint32_t left)
{
    const int32_t l = blen<S>(p, left);
    return l < 0 ? left : static_cast<uint32_t>(l);
}

template <Set S> void case_map(uint8_t *p, uint32_t n, uint32_t *done, bool up)
{
    const bool ext = ext_letters();
    const Set cs = case_set();
    const uint8_t lo = up ? 'a' : 'A';
    uint32_t pos = 0;
    while (pos < n) {
        const uint8_t c = p[pos];
        if (c < 0x80) {
            if (static_cast<unsigned>(c - lo) < 26u)
                p[pos] = static_cast<uint8_t>(c ^ 0x20);
            ++pos;
            continue;
        }
        const int32_t l = blen<S>(p + pos, n - pos);
        if (l < 0)
            break;
        if (l > 1 && ext)
            fold_char(cs, true, up, p + pos, l);
        pos += static_cast<uint32_t>(l);
    }
    if (done != nullptr)
        *done = pos;
}

// 8 ASCII bytes to lower case; the high bits are known clear.
inline uint64_t lower8(uint64_t w)
{
    const uint64_t heptets = w & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t ge_a = heptets + 0x3F3F3F3F3F3F3F3Full; // bit 7 set from 'A'
    const uint64_t gt_z = heptets + 0x2525252525252525ull; // bit 7 set above 'Z'
    const uint64_t upper = ge_a & ~gt_z & 0x8080808080808080ull;
    return w | (upper >> 2);
}

#if defined(__x86_64__)
template <bool Up> struct Fold32 {
    __m256i add, lim, bit;
    __attribute__((target("avx2"), always_inline)) Fold32()
        : add(_mm256_set1_epi8(static_cast<char>(0x80 - (Up ? 'a' : 'A')))),
          lim(_mm256_set1_epi8(static_cast<char>(-128 + 26))), bit(_mm256_set1_epi8(0x20))
    {
    }
    // 32 ASCII bytes folded to one letter case: one add puts the letters at
    // the bottom of the signed range.
    __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i x) const
    {
        const __m256i l = _mm256_and_si256(_mm256_cmpgt_epi8(lim, _mm256_add_epi8(x, add)), bit);
        return Up ? _mm256_andnot_si256(l, x) : _mm256_or_si256(x, l);
    }
    // Whether 32 bytes at both places are ASCII and fold alike.
    __attribute__((target("avx2"), always_inline)) bool same(const uint8_t *a,
                                                             const uint8_t *b) const
    {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
        const __m256i eq = _mm256_cmpeq_epi8((*this)(va), (*this)(vb));
        // An equal fold with the high bit clear in both: eq and not (a or b).
        return _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_or_si256(va, vb), eq)) == -1;
    }
};

// Bytes from i on where both texts hold ASCII that folds alike, in whole
// blocks of 32 (the last part block read as the 32 bytes that end the
// range, every byte before it being ASCII already); the rest is left to the
// loops below.
template <bool Up>
__attribute__((target("avx2"), always_inline)) inline uint32_t
ascii_fold_prefix_avx2(const uint8_t *a, const uint8_t *b, uint32_t i, uint32_t n)
{
    const Fold32<Up> f;
    while (n - i >= 64 && f.same(a + i, b + i) && f.same(a + i + 32, b + i + 32))
        i += 64;
    while (n - i >= 32 && f.same(a + i, b + i))
        i += 32;
    if (i < n && n >= 32 && i + 32 > n && f.same(a + n - 32, b + n - 32))
        return n;
    return i;
}

__attribute__((target("avx2"))) uint32_t
ascii_fold_prefix_avx2_rt(const uint8_t *a, const uint8_t *b, uint32_t i, uint32_t n, bool up)
{
    return up ? ascii_fold_prefix_avx2<true>(a, b, i, n)
              : ascii_fold_prefix_avx2<false>(a, b, i, n);
}

// Asked on first use rather than by a load-time resolver or a constructor:
// a resolver in an executable that links the module statically runs before
// the processor model is filled in, and another module's constructor may
// compare texts before this file's constructors ran.
bool has_avx2()
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

uint32_t ascii_fold_prefix(const uint8_t *a, const uint8_t *b, uint32_t i, uint32_t n, bool up)
{
    return has_avx2() ? ascii_fold_prefix_avx2_rt(a, b, i, n, up) : i;
}
#endif

#if defined(__SSE2__)
// 16 ASCII bytes folded to one letter case ('A'-'Z' up by 0x20, or 'a'-'z'
// down): one add puts the letters at the bottom of the signed range.
inline __m128i fold16(__m128i x, bool up)
{
    const __m128i shifted =
        _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - (up ? 'a' : 'A'))));
    const __m128i letter = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    const __m128i bit = _mm_and_si128(letter, _mm_set1_epi8(0x20));
    return up ? _mm_andnot_si128(bit, x) : _mm_or_si128(x, bit);
}
#endif

// One order for the case-blind comparison: each text folded by its own
// characters, compared as bytes; runs where both texts are ASCII at the same
// place go eight bytes at a time. Switching to upper-cased copies at the
// first case-bearing multibyte character would make the sign, and for the
// Roman numerals equality, depend on what came before: sorts and indexes
// need one order.
template <Set S> int32_t fold_cmp(const uint8_t *a, const uint8_t *b, uint32_t n, bool up)
{
    const bool ext = ext_letters();
    const Set cs = case_set();
    const uint8_t lo = up ? 'a' : 'A';
    uint32_t i = 0;
    while (i < n) {
        // Both texts are at a character start at i here.
#if defined(__x86_64__)
        if (n - i >= 32)
            i = ascii_fold_prefix(a, b, i, n, up);
#endif
#if defined(__SSE2__)
        while (n - i >= 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
            if (_mm_movemask_epi8(_mm_or_si128(va, vb)) != 0)
                break;
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(fold16(va, up), fold16(vb, up))) != 0xFFFF)
                break;
            i += 16;
        }
#endif
        while (n - i >= 8) {
            uint64_t wa, wb;
            memcpy(&wa, a + i, 8);
            memcpy(&wb, b + i, 8);
            if ((wa | wb) & 0x8080808080808080ull)
                break;
            if (wa != wb && (up || lower8(wa) != lower8(wb)))
                break;
            i += 8;
        }
        while (i < n && (a[i] | b[i]) < 0x80) {
            const uint8_t ca = a[i], cb = b[i];
            const uint8_t fa =
                (static_cast<unsigned>(ca - lo) < 26u) ? static_cast<uint8_t>(ca ^ 0x20) : ca;
            const uint8_t fb =
                (static_cast<unsigned>(cb - lo) < 26u) ? static_cast<uint8_t>(cb ^ 0x20) : cb;
            if (fa != fb)
                return static_cast<int32_t>(fa) - static_cast<int32_t>(fb);
            ++i;
            if ((i & 15) == 0)
                break;
        }
        if (i >= n)
            return 0;
        if ((a[i] | b[i]) < 0x80)
            continue;
        // A multibyte character in either text: the two may now walk by
        // characters of different lengths, so each is read by its own until
        // both stand at a character start again with ASCII ahead.
        FoldReader ra(S, cs, ext, up, a + i, n - i);
        FoldReader rb(S, cs, ext, up, b + i, n - i);
        do {
            const uint8_t x = ra.next(), y = rb.next();
            ++i;
            if (x != y)
                return static_cast<int32_t>(x) - static_cast<int32_t>(y);
        } while (i < n && !(ra.at_boundary() && rb.at_boundary() && !ra.in_tail() &&
                            !rb.in_tail() && (a[i] | b[i]) < 0x80));
    }
    return 0;
}

} // namespace

// The slots, GB18030 until the host's start-up.
wv_mb_char_len_fn wv_mb_char_len_f = wv_gb18030_char_len;
wv_mb_char_len_ex_fn wv_mb_char_len_f_ex = wv_gb18030_char_len_ex;
wv_mbstrlen_end_fn wv_mbstrlen_end_f = wv_gb18030_mbstrlen_end;
wv_mbstrlen_ex_fn wv_mbstrlen_ex_f = wv_gb18030_mbstrlen_ex;
char_get_alen_reverse_fn char_get_alen_reverse_f = char_none_unicode_get_alen_reverse;
char_get_alen_reverse2_fn char_get_alen_reverse2_f = char_none_unicode_get_alen_reverse2;
char_get_alen_reverse2_fn char_get_alen_reverse3_f = char_none_unicode_get_alen_reverse3;
wv_mbsncmp_fn wv_mbsncmp_fun = wv_mbs_memcmp;

// The case tables hold their content from load on (constant data, before
// any constructor runs), so that the routines are right before the host's
// start-up too; wv_mbs_ncs_map_init writes the same content again.
#define WV_MBS_R4(f, i) f(i), f(i + 1), f(i + 2), f(i + 3)
#define WV_MBS_R16(f, i)                                                                           \
    WV_MBS_R4(f, i), WV_MBS_R4(f, i + 4), WV_MBS_R4(f, i + 8), WV_MBS_R4(f, i + 12)
#define WV_MBS_R64(f, i)                                                                           \
    WV_MBS_R16(f, i), WV_MBS_R16(f, i + 16), WV_MBS_R16(f, i + 32), WV_MBS_R16(f, i + 48)
#define WV_MBS_R256(f) WV_MBS_R64(f, 0), WV_MBS_R64(f, 64), WV_MBS_R64(f, 128), WV_MBS_R64(f, 192)
#define WV_MBS_NCS(i) static_cast<uint8_t>((i) >= 'A' && (i) <= 'Z' ? (i) + 0x20 : (i))
#define WV_MBS_GB(i) static_cast<uint8_t>((i) == 0xA2 || (i) == 0xA3 || (i) == 0xA6 || (i) == 0xA7)
#define WV_MBS_U8UP(i) static_cast<uint8_t>((i) >= 0xCE && (i) <= 0xD1)
#define WV_MBS_U8LOW(i) static_cast<uint8_t>((i) == 0xCE || (i) == 0xD0)
uint8_t mbs_ncs_map[256] = {WV_MBS_R256(WV_MBS_NCS)};
uint8_t mbs_ul_mark_gb18030[256] = {WV_MBS_R256(WV_MBS_GB)};
uint8_t mbs_upper_mark_utf8[256] = {WV_MBS_R256(WV_MBS_U8UP)};
uint8_t mbs_lower_mark_utf8[256] = {WV_MBS_R256(WV_MBS_U8LOW)};
#undef WV_MBS_R4
#undef WV_MBS_R16
#undef WV_MBS_R64
#undef WV_MBS_R256
#undef WV_MBS_NCS
#undef WV_MBS_GB
#undef WV_MBS_U8UP
#undef WV_MBS_U8LOW

extern "C" {

WV_EXPORT int32_t wv_mbs_memcmp(const char *a, const char *b, uint32_t n)
{
    return memcmp(a, b, n);
}

WV_EXPORT void wv_mbs_ncs_map_init(void)
{
    for (int i = 0; i < 256; ++i) {
        mbs_ncs_map[i] = static_cast<uint8_t>((i >= 'A' && i <= 'Z') ? i + 0x20 : i);
        mbs_ul_mark_gb18030[i] = (i == 0xA2 || i == 0xA3 || i == 0xA6 || i == 0xA7) ? 1 : 0;
        mbs_upper_mark_utf8[i] = (i >= 0xCE && i <= 0xD1) ? 1 : 0;
        mbs_lower_mark_utf8[i] = (i == 0xCE || i == 0xD0) ? 1 : 0;
    }
}

WV_EXPORT void wv_init_mb_char_fun(void)
{
    const Set s = set_of(global_calc_var.char_code);
    g_plain_set = s;
    switch (s) {
    case GB:
        wv_mb_char_len_f = wv_gb18030_char_len;
        wv_mbstrlen_end_f = wv_gb18030_mbstrlen_end;
        wv_mbstrlen_ex_f = wv_gb18030_mbstrlen_ex;
        break;
    case U8:
        wv_mb_char_len_f = wv_utf8_char_len;
        wv_mbstrlen_end_f = wv_utf8_mbstrlen_end;
        wv_mbstrlen_ex_f = wv_utf8_mbstrlen_ex;
        break;
    default:
        wv_mb_char_len_f = wv_korean_char_len;
        wv_mbstrlen_end_f = wv_korean_mbstrlen_end;
        wv_mbstrlen_ex_f = wv_korean_mbstrlen_ex;
        break;
    }
    if (s == U8) {
        char_get_alen_reverse_f = char_utf8_get_alen_reverse;
        char_get_alen_reverse2_f = char_utf8_get_alen_reverse2;
        char_get_alen_reverse3_f = char_utf8_get_alen_reverse3;
    } else {
        char_get_alen_reverse_f = char_none_unicode_get_alen_reverse;
        char_get_alen_reverse2_f = char_none_unicode_get_alen_reverse2;
        char_get_alen_reverse3_f = char_none_unicode_get_alen_reverse3;
    }
    if (global_calc_var.case_sensitive != 0)
        wv_mbsncmp_fun = wv_mbs_memcmp;
    else if (s == GB || global_calc_var.ext_case_letters != 0)
        wv_mbsncmp_fun = wv_mbsncmp_ncs;
    else
        wv_mbsncmp_fun = wv_strncmp_ncs;
    wv_mbs_ncs_map_init();
    g_init_ran = true;
}

WV_EXPORT void wv_init_mb_char_fun_ex(void)
{
    const Set s = set_of(global_calc_var.char_code);
    g_bounded_set = s;
    wv_mb_char_len_f_ex = s == GB   ? wv_gb18030_char_len_ex
                          : s == U8 ? wv_utf8_char_len_ex
                                    : wv_korean_char_len_ex;
    g_init_ex_ran = true;
}

/* ---- Lengths per set ---- */

WV_EXPORT int32_t wv_gb18030_char_len(const char *pos)
{
    return plen<GB>(U(pos));
}
WV_EXPORT int32_t wv_utf8_char_len(const char *pos)
{
    return plen<U8>(U(pos));
}
WV_EXPORT int32_t wv_korean_char_len(const char *pos)
{
    return plen<KR>(U(pos));
}
WV_EXPORT int32_t wv_gb18030_char_len_ex(const char *pos, uint32_t left)
{
    return blen<GB>(U(pos), left);
}
WV_EXPORT int32_t wv_utf8_char_len_ex(const char *pos, uint32_t left)
{
    return blen<U8>(U(pos), left);
}
WV_EXPORT int32_t wv_korean_char_len_ex(const char *pos, uint32_t left)
{
    return blen<KR>(U(pos), left);
}
WV_EXPORT uint32_t wv_gb18030_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail)
{
    return strlen_end<GB>(U(text), len, tail);
}
WV_EXPORT uint32_t wv_utf8_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail)
{
    return strlen_end<U8>(U(text), len, tail);
}
WV_EXPORT uint32_t wv_korean_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail)
{
    return strlen_end<KR>(U(text), len, tail);
}
WV_EXPORT uint32_t wv_gb18030_mbstrlen_ex(const char *text, uint32_t len)
{
    return strlen_end<GB>(U(text), len, nullptr);
}
WV_EXPORT uint32_t wv_utf8_mbstrlen_ex(const char *text, uint32_t len)
{
    return strlen_end<U8>(U(text), len, nullptr);
}
WV_EXPORT uint32_t wv_korean_mbstrlen_ex(const char *text, uint32_t len)
{
    return strlen_end<KR>(U(text), len, nullptr);
}

/* ---- Front doors ---- */

WV_EXPORT int32_t wv_mb_char_get_len(const char *pos)
{
    return wv_mb_char_len_f(pos);
}
WV_EXPORT int32_t nlike_get_movelen(const char *pos)
{
    return wv_mb_char_len_f(pos);
}
WV_EXPORT int32_t wv_mb_char_get_len_ex(const char *pos, uint32_t left)
{
    return wv_mb_char_len_f_ex(pos, left);
}
WV_EXPORT uint32_t wv_mbstrlen_end(const char *text, uint32_t len, uint32_t *tail)
{
    return wv_mbstrlen_end_f(text, len, tail);
}
WV_EXPORT uint32_t wv_mbstrlen_ex(const char *text, uint32_t len)
{
    return wv_mbstrlen_ex_f(text, len);
}
WV_EXPORT int32_t char_get_alen_reverse(const char *text, uint32_t p)
{
    return char_get_alen_reverse_f(text, p);
}
WV_EXPORT int32_t char_get_alen_reverse2(const char *text, uint32_t p, const int32_t *starts,
                                         uint32_t count)
{
    return char_get_alen_reverse2_f(text, p, starts, count);
}
WV_EXPORT int32_t char_get_alen_reverse3(const char *text, uint32_t p, const int32_t *starts,
                                         uint32_t count)
{
    return char_get_alen_reverse3_f(text, p, starts, count);
}
WV_EXPORT int32_t wv_mbsncmp_f(const char *a, const char *b, uint32_t n)
{
    return wv_mbsncmp_fun(a, b, n);
}

/* ---- From the end ---- */

WV_EXPORT int32_t char_utf8_get_alen_reverse(const char *text, uint32_t p)
{
    if (p <= 1)
        return static_cast<int32_t>(p);
    const uint8_t *t = U(text);
    // Back over continuation bytes, at most five of them, never before the
    // start of the text.
    const uint32_t limit = std::min<uint32_t>(p, 6);
    uint32_t k = 1;
    while (k < limit && (t[p - k] & 0xC0) == 0x80)
        ++k;
    return static_cast<int32_t>(k);
}
WV_EXPORT int32_t char_utf8_get_alen_reverse2(const char *text, uint32_t p, const int32_t *,
                                              uint32_t)
{
    return char_utf8_get_alen_reverse(text, p);
}
WV_EXPORT int32_t char_utf8_get_alen_reverse3(const char *text, uint32_t p, const int32_t *,
                                              uint32_t)
{
    return char_utf8_get_alen_reverse(text, p);
}
WV_EXPORT int32_t char_none_unicode_get_alen_reverse(const char *text, uint32_t p)
{
    if (p <= 1)
        return static_cast<int32_t>(p);
    // The last character start inside p, found walking forward: no list of
    // starts is kept, so nothing is allocated for long texts.
    const uint32_t last = WV_MBS_DISPATCH(g_plain_set, last_start, U(text), p);
    return static_cast<int32_t>(p - last);
}
WV_EXPORT int32_t char_none_unicode_get_alen_reverse2(const char *text, uint32_t p,
                                                      const int32_t *starts, uint32_t count)
{
    if (p <= 1)
        return static_cast<int32_t>(p);
    if (count == 0 || starts == nullptr)
        return char_none_unicode_get_alen_reverse(text, p);
    return static_cast<int32_t>(p + 1) - starts[count - 1];
}
WV_EXPORT int32_t char_none_unicode_get_alen_reverse3(const char *text, uint32_t p,
                                                      const int32_t *starts, uint32_t count)
{
    return char_none_unicode_get_alen_reverse2(text, p, starts, count);
}

/* ---- Counting ---- */

WV_EXPORT uint32_t wv_mbstrlen(const char *text)
{
    const uint8_t *t = U(text);
    const Set s = g_plain_set;
    uint32_t count = 0;
    for (;;) {
        const int32_t l = nul_len(s, t);
        if (l < 0)
            return count;
        t += l;
        ++count;
    }
}

WV_EXPORT uint32_t wv_mbsnccnt(const char *text, uint32_t n)
{
    const uint8_t *t = U(text);
    const Set s = g_plain_set;
    uint32_t count = 0, pos = 0;
    while (pos < n) {
        const int32_t l = nul_len(s, t + pos);
        if (l < 0)
            break;
        pos += static_cast<uint32_t>(l);
        ++count;
    }
    return count;
}

WV_EXPORT uint32_t wv_mbstrlen_cposition_ex(const char *text, uint32_t len, int32_t *starts,
                                            uint32_t *count)
{
    const uint32_t c = WV_MBS_DISPATCH(g_plain_set, cposition, U(text), len, starts);
    if (count != nullptr)
        *count = c;
    return c;
}

WV_EXPORT uint32_t wv_mbstrlen_cposition_ex2(const char *text, uint32_t len, int32_t *starts,
                                             uint32_t *count)
{
    return wv_mbstrlen_cposition_ex(text, len, starts, count);
}

WV_EXPORT int32_t wv_mbget_valid_chars(const char *text, uint32_t len, uint32_t *chars,
                                       uint32_t *bytes)
{
    uint32_t c = 0, pos = 0;
    int32_t rc = 0;
    if (text == nullptr || len == 0) {
        len = 0;
    } else if (!g_init_ex_ran) {
        // Before start-up every byte counts as a character.
        c = pos = len;
    } else {
        const Set s = g_bounded_set;
        while (pos < len) {
            const int32_t l = blen_set(s, U(text) + pos, len - pos);
            if (l < 0) {
                rc = -6819;
                break;
            }
            pos += static_cast<uint32_t>(l);
            ++c;
        }
    }
    if (chars != nullptr)
        *chars = c;
    if (bytes != nullptr)
        *bytes = pos;
    return rc;
}

WV_EXPORT int32_t wv_translate_from_str_has_mb(const char *text, uint32_t len)
{
    const Set s = g_bounded_set;
    for (uint32_t i = 0; i < len; ++i) {
        const int32_t l = blen_set(s, U(text) + i, len - i);
        if (l != 1)
            return 1;
    }
    return 0;
}

/* ---- Walking ---- */

WV_EXPORT char *wv_mbsinc(const char *pos)
{
    const uint8_t *t = U(pos);
    const int32_t l = nul_len(g_plain_set, t);
    if (l > 0)
        return C(t + l);
    // At the NUL, or a character cut by it: stop at the NUL.
    while (*t != 0)
        ++t;
    return C(t);
}

WV_EXPORT char *wv_mbsinc_ex(const char *pos, uint32_t left)
{
    const int32_t l = blen_set(g_plain_set, U(pos), left);
    if (l < 0 || static_cast<uint32_t>(l) >= left)
        return nullptr;
    return C(U(pos) + l);
}

WV_EXPORT char *wv_mbsninc(const char *text, uint32_t k)
{
    if (text == nullptr)
        return nullptr;
    const uint8_t *t = U(text);
    const Set s = g_plain_set;
    for (uint32_t i = 0; i < k; ++i) {
        const int32_t l = nul_len(s, t);
        if (l < 0) {
            while (*t != 0)
                ++t;
            break;
        }
        t += l;
    }
    return C(t);
}

namespace
{
// Up to k steps over characters of the first n bytes, a character cut by
// the end ending the walk at n. Gives the steps made and the bytes covered.
uint32_t walk_chars(const uint8_t *t, uint32_t n, uint32_t k, uint32_t *used)
{
    const Set s = g_plain_set;
    uint32_t pos = 0, steps = 0;
    while (steps < k && pos < n) {
        const int32_t l = blen_set(s, t + pos, n - pos);
        pos = l < 0 ? n : pos + static_cast<uint32_t>(l);
        ++steps;
    }
    *used = pos;
    return steps;
}
} // namespace

WV_EXPORT char *wv_mbsninc_ex(const char *text, uint32_t n, int32_t k, uint32_t *left)
{
    if (text == nullptr)
        return nullptr;
    if (k < 1) {
        if (left != nullptr)
            *left = n;
        return C(U(text));
    }
    uint32_t used = 0;
    const uint32_t steps = walk_chars(U(text), n, static_cast<uint32_t>(k), &used);
    if (steps == static_cast<uint32_t>(k)) {
        if (left != nullptr)
            *left = n - used;
        return C(U(text) + used);
    }
    if (left != nullptr)
        *left = 0;
    // One step short is allowed: the walk stands at the end of the text.
    return steps + 1 == static_cast<uint32_t>(k) ? C(U(text) + used) : nullptr;
}

WV_EXPORT char *wv_mbsninc_count_ex(const char *text, uint32_t n, int32_t skip, int32_t take,
                                    uint32_t *taken)
{
    if (text == nullptr)
        return nullptr;
    if (skip < 0 || take < 0) {
        if (taken != nullptr)
            *taken = 0;
        return nullptr;
    }
    uint32_t used = 0;
    const uint32_t steps = walk_chars(U(text), n, static_cast<uint32_t>(skip), &used);
    if (steps + 1 < static_cast<uint32_t>(skip)) {
        if (taken != nullptr)
            *taken = 0;
        return nullptr;
    }
    const uint8_t *start = U(text) + used;
    uint32_t covered = 0;
    if (take > 0) {
        const uint32_t tsteps = walk_chars(start, n - used, static_cast<uint32_t>(take), &covered);
        if (tsteps + 1 < static_cast<uint32_t>(take)) {
            if (taken != nullptr)
                *taken = 0;
            return nullptr;
        }
    }
    if (taken != nullptr)
        *taken = covered;
    return C(start);
}

WV_EXPORT int32_t wv_mbget_byte_offset(const char *text, uint32_t n, uint32_t k)
{
    const Set s = g_bounded_set;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < k; ++i) {
        const int32_t l = blen_set(s, U(text) + pos, n - pos);
        if (l < 0)
            return -1;
        pos += static_cast<uint32_t>(l);
    }
    return static_cast<int32_t>(pos);
}

WV_EXPORT uint32_t wv_mbget_bytelen(const char *text, uint32_t n, int32_t k)
{
    if (k < 1)
        return 0;
    const Set s = g_plain_set;
    uint32_t pos = 0;
    for (int32_t i = 0; i < k; ++i) {
        const int32_t l = blen_set(s, U(text) + pos, n - pos);
        if (l < 0)
            return 0;
        pos += static_cast<uint32_t>(l);
    }
    return pos;
}

/* ---- Copies ---- */

WV_EXPORT char *wv_mbscpy(char *dst, const char *src)
{
    memmove(dst, src, strlen(src) + 1);
    return dst;
}

WV_EXPORT char *wv_mbsncpy(char *dst, const char *src, uint32_t n)
{
    const Set s = g_plain_set;
    uint32_t pos = 0;
    while (pos < n) {
        const int32_t l = nul_len(s, U(src) + pos);
        if (l < 0)
            break;
        memcpy(dst + pos, src + pos, static_cast<size_t>(l));
        pos += static_cast<uint32_t>(l);
    }
    dst[pos] = 0;
    return dst;
}

WV_EXPORT int32_t wv_mbcpy_chars(const char *src, uint32_t src_len, uint32_t k, char *dst,
                                 uint32_t dst_size, uint32_t *bytes, uint32_t *chars)
{
    uint32_t pos = 0, c = 0;
    int32_t rc = 0;
    if (k == 0) {
        rc = 1;
    } else if (src_len != 0 && dst_size != 0) {
        const Set s = g_plain_set;
        for (;;) {
            const int32_t l = blen_set(s, U(src) + pos, src_len - pos);
            // A character cut by the end of the source is not taken.
            if (l < 0 || static_cast<uint32_t>(l) > dst_size - pos)
                break;
            pos += static_cast<uint32_t>(l);
            ++c;
            if (pos >= src_len || c >= k) {
                rc = c == k ? 1 : 0;
                break;
            }
            if (pos == dst_size)
                break;
        }
        if (dst != nullptr && pos != 0)
            memcpy(dst, src, pos);
    }
    if (bytes != nullptr)
        *bytes = pos;
    if (chars != nullptr)
        *chars = c;
    return rc;
}

WV_EXPORT uint32_t wv_mbsubstr_end(const char *src, uint32_t src_len, uint32_t skip, uint32_t take,
                                   char *buf, uint32_t *written, int32_t *cut)
{
    *written = 0;
    *cut = 0;
    if (src_len == 0)
        return 0;
    const Set s = g_plain_set;
    const uint8_t *t = U(src);
    uint32_t pos = 0;
    for (uint32_t i = 0; i < skip; ++i) {
        if (pos >= src_len)
            return 0;
        const int32_t l = blen_set(s, t + pos, src_len - pos);
        if (l < 0) {
            *cut = 1;
            return 0;
        }
        pos += static_cast<uint32_t>(l);
    }
    if (pos >= src_len || take == 0)
        return 0;
    uint32_t count = 0, out = 0;
    while (pos < src_len && count < take) {
        const int32_t l = blen_set(s, t + pos, src_len - pos);
        if (l < 0) {
            *cut = 1;
            break;
        }
        memcpy(buf + out, t + pos, static_cast<size_t>(l));
        out += static_cast<uint32_t>(l);
        pos += static_cast<uint32_t>(l);
        ++count;
    }
    *written = out;
    return count;
}

WV_EXPORT uint32_t wv_mbgetstr_end(const char *src, uint32_t src_len, uint32_t k, char *dst,
                                   uint32_t *bytes, uint32_t *left_over)
{
    *bytes = 0;
    *left_over = 0;
    if (src_len == 0 || k == 0)
        return 0;
    const Set s = g_plain_set;
    uint32_t pos = 0, count = 0;
    while (pos < src_len && count < k) {
        const int32_t l = blen_set(s, U(src) + pos, src_len - pos);
        if (l < 0) {
            *left_over = src_len - pos;
            break;
        }
        memcpy(dst + pos, src + pos, static_cast<size_t>(l));
        pos += static_cast<uint32_t>(l);
        ++count;
    }
    *bytes = pos;
    return count;
}

/* ---- Comparisons ---- */

WV_EXPORT int32_t wv_mbsncmp(const char *a, const char *b, uint32_t k)
{
    const Set s = g_plain_set;
    const uint8_t *x = U(a), *y = U(b);
    for (uint32_t i = 0; i < k; ++i) {
        const int32_t l = plen_set(s, x);
        for (int32_t j = 0; j < l; ++j)
            if (x[j] != y[j])
                return static_cast<int32_t>(x[j]) - static_cast<int32_t>(y[j]);
        x += l;
        y += l;
    }
    return 0;
}

WV_EXPORT int32_t wv_mbsncmp_ex(const char *a, int32_t len_a, const char *b, int32_t len_b,
                                uint32_t k)
{
    if (k == 0 || len_a <= 0 || len_b <= 0)
        return 0;
    const Set s = g_plain_set;
    const uint8_t *x = U(a), *y = U(b);
    int64_t la = len_a, lb = len_b;
    for (uint32_t i = 0; i < k; ++i) {
        int32_t l = blen_set(s, x, static_cast<uint64_t>(la));
        if (l < 0)
            l = static_cast<int32_t>(la);
        // The bytes of the character that both texts hold are compared.
        const int64_t common = std::min<int64_t>(l, std::min(la, lb));
        for (int64_t j = 0; j < common; ++j)
            if (x[j] != y[j])
                return static_cast<int32_t>(x[j]) - static_cast<int32_t>(y[j]);
        la -= l;
        lb -= l;
        if (la <= 0 || lb <= 0)
            return 0;
        x += l;
        y += l;
    }
    return 0;
}

WV_EXPORT int32_t wv_memrcmp(const char *a, const char *b, uint32_t n, uint32_t len_a)
{
    if (n > len_a)
        n = len_a;
    return memcmp(b, a + (len_a - n), n);
}

} // extern "C"

namespace
{
int32_t ncs_default(const char *a, const char *b, uint32_t n)
{
    return WV_MBS_DISPATCH(g_bounded_set, fold_cmp, U(a), U(b), n, false);
}

#if defined(__x86_64__)
// Texts that are ASCII throughout and equal but for letter case are the
// common case: answered before anything else is looked at.
__attribute__((target("avx2"))) int32_t ncs_avx2(const char *a, const char *b, uint32_t n)
{
    if (n >= 32 && ascii_fold_prefix_avx2<false>(U(a), U(b), 0, n) == n)
        return 0;
    return ncs_default(a, b, n);
}

int32_t ncs_choose(const char *a, const char *b, uint32_t n);

// The processor's variant, chosen at the first call (the pointer starts at
// the chooser, so it is right before any constructor has run); every later
// call goes straight to it.
std::atomic<wv_mbsncmp_fn> g_ncs{ncs_choose};

int32_t ncs_choose(const char *a, const char *b, uint32_t n)
{
    const wv_mbsncmp_fn f = has_avx2() ? ncs_avx2 : ncs_default;
    g_ncs.store(f, std::memory_order_relaxed);
    return f(a, b, n);
}
#endif
} // namespace

extern "C" {

WV_EXPORT int32_t wv_mbsncmp_ncs(const char *a, const char *b, uint32_t n)
{
#if defined(__x86_64__)
    return g_ncs.load(std::memory_order_relaxed)(a, b, n);
#else
    return ncs_default(a, b, n);
#endif
}

WV_EXPORT int32_t wv_mbsncmp_ncs_ex(const char *a, const char *b, uint32_t n)
{
    // Compares what upper-cased copies would hold, folding as it reads:
    // no copy, so nothing to allocate for long texts.
    return WV_MBS_DISPATCH(g_bounded_set, fold_cmp, U(a), U(b), n, true);
}

WV_EXPORT int32_t wv_mbsncmp_with_flag_f(const char *a, const char *b, uint32_t n, uint16_t flags)
{
    if (flags & WV_MBS_CMP_FLAG_CS)
        return memcmp(a, b, n);
    if (flags & WV_MBS_CMP_FLAG_NCS) {
        if (global_calc_var.char_code == 0 || global_calc_var.ext_case_letters != 0)
            return wv_mbsncmp_ncs(a, b, n);
        return wv_strncmp_ncs(a, b, n);
    }
    return wv_mbsncmp_f(a, b, n);
}

/* ---- Case ---- */

WV_EXPORT int32_t wv_is_mbsupper_charactor(const char *pos, uint32_t len)
{
    const uint8_t *c = U(pos);
    if (len == 1)
        return ((c[0] >= '0' && c[0] <= '9') || (c[0] >= 'a' && c[0] <= 'z')) ? 1 : 0;
    if ((len != 2 && len != 3) || global_calc_var.ext_case_letters == 0)
        return 0;
    const Set s = case_set();
    if (s == KR || (s == GB && len != 2))
        return 0;
    // A lower-case form is one that upper-casing changes.
    uint8_t t[3];
    memcpy(t, c, len);
    fold_char(s, true, true, t, static_cast<int32_t>(len));
    return memcmp(t, c, len) != 0 ? 1 : 0;
}

WV_EXPORT void wv_mbsupper_low(char *text, uint32_t n, uint32_t *done)
{
    WV_MBS_DISPATCH(g_bounded_set, case_map, U(text), n, done, true);
}
WV_EXPORT char *wv_mbsupr(char *text)
{
    if (text != nullptr)
        wv_mbsupper_low(text, static_cast<uint32_t>(strlen(text)), nullptr);
    return text;
}
WV_EXPORT void wv_mbsupper_ex(char *text, uint32_t n)
{
    wv_mbsupper_low(text, n, nullptr);
}
WV_EXPORT void wv_mbslower_low(char *text, uint32_t n, uint32_t *done)
{
    WV_MBS_DISPATCH(g_bounded_set, case_map, U(text), n, done, false);
}
WV_EXPORT char *wv_mbslwr(char *text)
{
    if (text != nullptr)
        wv_mbslower_low(text, static_cast<uint32_t>(strlen(text)), nullptr);
    return text;
}
WV_EXPORT void wv_mbslower_ex(char *text, uint32_t n)
{
    wv_mbslower_low(text, n, nullptr);
}

/* ---- Reversal ---- */

namespace
{
// Reverses each character's bytes and then the whole text, so the
// characters come out in reverse order with their bytes in order. A
// character cut by the end is kept as one unit.
void reverse_chars(uint8_t *t, uint32_t n)
{
    const Set s = g_plain_set;
    uint32_t pos = 0;
    while (pos < n) {
        int32_t l = blen_set(s, t + pos, n - pos);
        if (l < 0)
            l = static_cast<int32_t>(n - pos);
        if (l > 1)
            std::reverse(t + pos, t + pos + l);
        pos += static_cast<uint32_t>(l);
    }
    std::reverse(t, t + n);
}
} // namespace

WV_EXPORT char *wv_mbsrev(char *text)
{
    reverse_chars(U(text), static_cast<uint32_t>(strlen(text)));
    return text;
}

WV_EXPORT char *wv_mbsrev_ex(char *text, uint32_t n)
{
    if (n == 0)
        return text;
    // The whole text is checked first, so a refusal leaves it untouched.
    uint32_t tail = 0;
    WV_MBS_DISPATCH(g_plain_set, strlen_end, U(text), n, &tail);
    if (tail != 0)
        return nullptr;
    reverse_chars(U(text), n);
    return text;
}

WV_EXPORT int32_t wv_mbsrev_with_compatible_mode(char *text, uint32_t n)
{
    if (global_calc_var.compatible_mode == 2 && global_calc_var.rev_by_char == 0) {
        std::reverse(text, text + n);
        return 0;
    }
    return wv_mbsrev_ex(text, n) == nullptr ? -6108 : 0;
}

} // extern "C"
