// Where a UTF-8 text's last whole character ends, by the lead-byte rule.
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "wpi/conv/ctype2dtype_txt.h"

namespace wpi_c2d
{

namespace
{

int64_t walk(const uint8_t *s, int64_t n)
{
    int64_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            uint64_t w;
            memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ull) != 0)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        // The length by the top five bits of the lead byte, without a
        // branch that mixed text would mispredict.
        static constexpr uint8_t kLen[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                             1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 1};
        int64_t l = kLen[s[i] >> 3];
        if (i + l > n)
            return i;
        i += l;
    }
    return n;
}

#if defined(__x86_64__)

// The vector forms give the walk's answer without walking, when every
// continuation byte (0x80-0xBF) is one some lead byte claims and every
// claimed byte is a continuation byte: then the walk steps on exactly the
// other bytes, and only the last lead byte can claim past the end. Each
// 64-byte block yields bit masks of the byte classes; a block that breaks the
// agreement hands the text to the walk. The walk is a chain of dependent
// loads, one per character, which made mixed text several times slower than
// copying it.
struct Classes {
    uint64_t cont = 0, l2 = 0, l3 = 0, l4 = 0;
};

// One block's verdict: 0 to go on, 1 when the text ends in this block (the
// answer in *out), -1 when only the walk can tell.
inline int block(const Classes &c, int64_t base, int64_t m, uint64_t *carry, int64_t *last_lead,
                 int64_t *out)
{
    const uint64_t claimed =
        *carry | (c.l2 << 1) | (c.l3 << 1) | (c.l3 << 2) | (c.l4 << 1) | (c.l4 << 2) | (c.l4 << 3);
    *carry =
        (c.l2 >> 63) | (c.l3 >> 63) | (c.l3 >> 62) | (c.l4 >> 63) | (c.l4 >> 62) | (c.l4 >> 61);
    const uint64_t in_text = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
    if (c.cont != (claimed & in_text))
        return -1;
    const uint64_t leads = c.l2 | c.l3 | c.l4;
    if (leads != 0)
        *last_lead = base + 63 - __builtin_clzll(leads);
    if ((claimed & ~in_text) != 0) {
        *out = *last_lead;
        return 1;
    }
    return 0;
}

// The classes of 16 bytes, placed at bit `at` after dropping the first
// `drop` bytes (a load that overlaps the block before).
inline void add16(Classes *c, __m128i v, unsigned drop, unsigned at)
{
    // Signed bytes: 0x80-0xBF are -128..-65, 0xC0-0xDF -64..-33,
    // 0xE0-0xEF -32..-17, 0xF0-0xF7 -16..-9.
    const __m128i gt65 = _mm_cmpgt_epi8(v, _mm_set1_epi8(-65));
    const __m128i gt33 = _mm_cmpgt_epi8(v, _mm_set1_epi8(-33));
    const __m128i gt17 = _mm_cmpgt_epi8(v, _mm_set1_epi8(-17));
    const __m128i lt9 = _mm_cmplt_epi8(v, _mm_set1_epi8(-8));
    auto put = [drop, at](__m128i m) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m)) >> drop) << at;
    };
    c->cont |= put(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
    c->l2 |= put(_mm_andnot_si128(gt33, gt65));
    c->l3 |= put(_mm_andnot_si128(gt17, gt33));
    c->l4 |= put(_mm_and_si128(gt17, lt9));
}

int64_t vec16(const uint8_t *s, int64_t n)
{
    // Shorter than one load: nothing to load without reading past the text.
    if (n < 16)
        return walk(s, n);
    uint64_t carry = 0;
    int64_t last_lead = -1, out = n;
    for (int64_t base = 0; base < n; base += 64) {
        const int64_t m = n - base < 64 ? n - base : 64;
        const uint8_t *p = s + base;
        // Four loads cover the block; one that would run past the text's end
        // ends at it instead, so loads may overlap and set the same bits.
        Classes c;
        for (int64_t k = 0; k < 4; ++k) {
            const int64_t o = 16 * k < m - 16 ? 16 * k : m - 16;
            add16(&c, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + o)),
                  o < 0 ? static_cast<unsigned>(-o) : 0, o < 0 ? 0 : static_cast<unsigned>(o));
        }
        const int r = block(c, base, m, &carry, &last_lead, &out);
        if (r < 0)
            return walk(s, n);
        if (r > 0)
            return out;
    }
    return carry != 0 ? last_lead : n;
}

// Bytes in [lo, lo + width), as a bit mask.
__attribute__((target("avx512f,avx512bw"))) inline uint64_t in_range64(__m512i v, int lo, int width)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(width)));
}

__attribute__((target("avx512f,avx512bw"))) int64_t vec64(const uint8_t *s, int64_t n)
{
    uint64_t carry = 0;
    int64_t last_lead = -1, out = n;
    for (int64_t base = 0; base < n; base += 64) {
        const int64_t m = n - base < 64 ? n - base : 64;
        const uint64_t in_text = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
        // The masked load reads nothing past the text; the bytes it leaves
        // zero stand alone.
        const __m512i v = _mm512_maskz_loadu_epi8(in_text, s + base);
        Classes c;
        c.cont = in_range64(v, 0x80, 0x40);
        c.l2 = in_range64(v, 0xC0, 0x20);
        c.l3 = in_range64(v, 0xE0, 0x10);
        c.l4 = in_range64(v, 0xF0, 0x08);
        const int r = block(c, base, m, &carry, &last_lead, &out);
        if (r < 0)
            return walk(s, n);
        if (r > 0)
            return out;
    }
    return carry != 0 ? last_lead : n;
}

bool has_vec64()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

#endif

} // namespace

int64_t utf8_whole_bytes_form(const char *text, int64_t n, int form)
{
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
#if defined(__x86_64__)
    static const bool wide = has_vec64();
    if (form >= 2 && wide)
        return vec64(s, n);
    if (form >= 1)
        return vec16(s, n);
#else
    (void)form;
#endif
    return walk(s, n);
}

int64_t utf8_whole_bytes(const char *text, int64_t n)
{
    return utf8_whole_bytes_form(text, n, 2);
}

} // namespace wpi_c2d
