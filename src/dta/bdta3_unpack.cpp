// Reading packed items (plain and extended form, compressed or not) into a
// new batch or appended to one. Items come from outside: every length, count
// and code is checked through the byte reader before it is used, and a bad
// item is refused with -6006 without anything of it left behind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define WV_DTA_AVX2 1
#else
#define WV_DTA_AVX2 0
#endif

#include "base/codec.h"
#include "dta/bdta3_internal.h"
#include "dta/bdta3_pack_internal.h"
#include "npar/dl_para.h"
#include "wv/aq_print.h"
#include "wv/cpr.h"
#include "wv/dta_var.h"
#include "wv/elog.h"
#include "wv/ntype_code.h"
#include "wv/wvdt.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::dta;
using wv::ByteReader;

namespace
{

constexpr uint32_t kHead = BDTA3_PACK_HEAD_LEN;
constexpr uint32_t kLocalTypes = 100;
constexpr uint32_t kDecPlainLen = 28;

struct Head {
    int32_t rows;
    uint16_t cols;
    int32_t total;
    int32_t org;
    uint8_t flags;
};

Head read_head(const uint8_t *item)
{
    Head h;
    h.rows = static_cast<int32_t>(wv::load_le32(item));
    h.cols = wv::load_le16(item + 4);
    h.total = static_cast<int32_t>(wv::load_le32(item + 6));
    h.org = static_cast<int32_t>(wv::load_le32(item + 10));
    h.flags = item[14];
    return h;
}

// The header's own rules; the reader relies on nothing else of it.
bool head_ok(const Head &h)
{
    if (h.total < static_cast<int32_t>(kHead))
        return false;
    // Adaptive items are not read here: refused rather than misread.
    if (h.flags > 1)
        return false;
    if (h.rows < 0 || static_cast<uint32_t>(h.rows) > BDTA3_MAX_ROWS)
        return false;
    if (h.flags == 0)
        return h.org == h.total;
    return h.org >= 0 && static_cast<uint32_t>(h.org) <= BDTA3_PACK_MAX_ORG_LEN;
}

// The payload of an item, inflated into a buffer of the memory object when
// compressed; given back by the destructor.
struct Payload {
    sess_ctx *ctx;
    rt_memobj *mo;
    uint8_t *owned = nullptr;
    const uint8_t *p = nullptr;
    uint32_t len = 0;

    Payload(sess_ctx *c, rt_memobj *m) : ctx(c), mo(m) {}
    ~Payload() { mo_free(ctx, mo, owned); }
    Payload(const Payload &) = delete;
    Payload &operator=(const Payload &) = delete;

    // 0, -503 (no buffer), the inflate's code, or -6006 for a stream that
    // does not give exactly the announced length.
    int32_t open(const uint8_t *item, const Head &h)
    {
        const uint8_t *in = item + kHead;
        auto in_len = static_cast<uint32_t>(h.total) - kHead;
        if ((h.flags & 1u) == 0) {
            p = in;
            len = in_len;
            return 0;
        }
        auto want = static_cast<uint32_t>(h.org);
        owned = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, mo, want > 0 ? want : 1));
        if (owned == nullptr)
            return kOutOfMemory;
        uint32_t got = want;
        int32_t rc = cpr_uncompress(owned, &got, in, in_len);
        if (rc < 0)
            return rc;
        if (got != want)
            return kInvalidMessage;
        p = owned;
        len = want;
        return 0;
    }
};

// The type codes: up to 100 on the stack, more from the memory object.
struct Types {
    sess_ctx *ctx;
    rt_memobj *mo;
    uint16_t local[kLocalTypes];
    uint16_t *v = local;

    Types(sess_ctx *c, rt_memobj *m) : ctx(c), mo(m) {}
    ~Types()
    {
        if (v != local)
            mo_free(ctx, mo, v);
    }
    Types(const Types &) = delete;
    Types &operator=(const Types &) = delete;

    int32_t read(ByteReader &r, uint16_t n, int32_t extended)
    {
        if (n > kLocalTypes) {
            v = static_cast<uint16_t *>(WV_DTA_ALLOC(ctx, mo, static_cast<uint64_t>(n) * 2u));
            if (v == nullptr) {
                v = local;
                return kOutOfMemory;
            }
        }
        const uint8_t *b = r.bytes(static_cast<size_t>(n) * 2u);
        if (extended)
            r.skip(static_cast<size_t>(n) * 4u);
        if (!r.ok())
            return kInvalidMessage;
        for (uint16_t i = 0; i < n; i++)
            v[i] = wv::load_le16(b + 2u * i);
        return 0;
    }

    // The adaptive form's one byte per code.
    int32_t read8(ByteReader &r, uint16_t n)
    {
        if (n > kLocalTypes) {
            v = static_cast<uint16_t *>(WV_DTA_ALLOC(ctx, mo, static_cast<uint64_t>(n) * 2u));
            if (v == nullptr) {
                v = local;
                return kOutOfMemory;
            }
        }
        const uint8_t *b = r.bytes(n);
        if (b == nullptr)
            return kInvalidMessage;
        for (uint16_t i = 0; i < n; i++)
            v[i] = b[i];
        return 0;
    }
};

#if WV_DTA_AVX2
// 0 plain code, 1 AVX2, 2 AVX-512 (with its byte forms and its 52-bit
// multiply) as well; checked once (an executable linking the module
// statically may ask before the resolver's constructor ran). WV_DTA_SIMD=0
// or =avx2 caps it, so that every form can be run and compared on one
// machine.
int simd_level()
{
    static const int level = [] {
        __builtin_cpu_init();
        int l = 0;
        if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0)
            l = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                        __builtin_cpu_supports("avx512vbmi") != 0 &&
                        __builtin_cpu_supports("avx512ifma") != 0
                    ? 2
                    : 1;
        const char *cap = getenv("WV_DTA_SIMD");
        if (cap != nullptr && strcmp(cap, "0") == 0)
            l = 0;
        else if (cap != nullptr && strcmp(cap, "avx2") == 0)
            l = std::min(l, 1);
        return l;
    }();
    return level;
}
bool have_avx2()
{
    return simd_level() >= 1;
}
bool have_avx512()
{
    return simd_level() >= 2;
}

// The nonzero null bytes among 32, one bit each.
__attribute__((target("avx2"), always_inline)) inline uint32_t value_mask32(const uint8_t *f)
{
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f));
    return ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_setzero_si256())));
}

// 128 null bytes at a time in two masks counted apart (the counts do not
// wait on each other); *done how many it looked at.
__attribute__((target("avx512f,avx512bw,popcnt"))) uint32_t
value_rows_avx512(const uint8_t *f, uint32_t n, uint32_t *done)
{
    uint32_t a = 0, b = 0, i = 0;
    for (; i + 128 <= n; i += 128) {
        __m512i x = _mm512_loadu_si512(f + i);
        __m512i y = _mm512_loadu_si512(f + i + 64);
        a += static_cast<uint32_t>(__builtin_popcountll(_mm512_test_epi8_mask(x, x)));
        b += static_cast<uint32_t>(__builtin_popcountll(_mm512_test_epi8_mask(y, y)));
    }
    *done = i;
    return a + b;
}

__attribute__((target("avx2,popcnt"))) uint32_t value_rows_avx2(const uint8_t *f, uint32_t n)
{
    uint32_t k = 0, i = 0;
    if (have_avx512())
        k = value_rows_avx512(f, n, &i);
    for (; i + 32 <= n; i += 32)
        k += static_cast<uint32_t>(__builtin_popcount(value_mask32(f + i)));
    for (; i < n; i++)
        k += f[i] != 0 ? 1u : 0u;
    return k;
}
#endif

// Rows of the run that carry a value in the payload: the nonzero null
// bytes, counted eight at a time.
uint32_t value_rows(const bdta3_col *slot, uint32_t first, uint32_t n)
{
    if (slot->all_not_null)
        return n;
    const uint8_t *f = slot->data->null_flags + first;
#if WV_DTA_AVX2
    if (have_avx2())
        return value_rows_avx2(f, n);
#endif
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    uint32_t k = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x = wv::load_le64(f + i);
        uint64_t nonzero = (((x & kLow7) + kLow7) | x) & ~kLow7;
        k += static_cast<uint32_t>(__builtin_popcountll(nonzero));
    }
    for (; i < n; i++)
        k += f[i] != 0 ? 1u : 0u;
    return k;
}

// Visits the rows of the run that take a value, in order.
template <typename F> void each_value_row(const bdta3_col *slot, uint32_t first, uint32_t n, F &&f)
{
    const uint8_t *flags = slot->data->null_flags;
    if (slot->all_not_null) {
        for (uint32_t i = 0; i < n; i++)
            f(first + i);
        return;
    }
    for (uint32_t i = 0; i < n; i++)
        if (flags[first + i] != 0)
            f(first + i);
}

inline uint8_t *cell(const coldata *d, uint32_t row)
{
    return d->values + static_cast<size_t>(row) * static_cast<uint32_t>(d->step);
}

#if WV_DTA_AVX2
// For each pattern of eight null bytes: the index, among the values they
// take, of the value each row gets (a NULL row gets the next one, which its
// cell may hold as well as anything).
struct ExpandTables {
    uint8_t four[256][8]; // 4-byte cells: value index per row
    uint8_t eight[16][8]; // 8-byte cells, four rows: the two halves' indices
};
constexpr ExpandTables make_expand_tables()
{
    ExpandTables t{};
    for (uint32_t m = 0; m < 256; m++) {
        uint8_t at = 0;
        for (uint32_t i = 0; i < 8; i++) {
            t.four[m][i] = at;
            at = static_cast<uint8_t>(at + ((m >> i) & 1u));
        }
    }
    for (uint32_t m = 0; m < 16; m++) {
        uint8_t at = 0;
        for (uint32_t i = 0; i < 4; i++) {
            t.eight[m][2 * i] = static_cast<uint8_t>(2 * at);
            t.eight[m][2 * i + 1] = static_cast<uint8_t>(2 * at + 1);
            at = static_cast<uint8_t>(at + ((m >> i) & 1u));
        }
    }
    return t;
}
alignas(64) constexpr ExpandTables kExpand = make_expand_tables();

__attribute__((target("avx2"), always_inline)) inline __m256i expand_index(const uint8_t *row)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row)));
}

// Spreads the packed values of a run with null bytes over its cells, 32 rows
// at a time while 32 values are left to load (no byte past the checked run
// is read, no cell past the run written). *i and *j say where it stopped.
template <uint32_t W>
__attribute__((target("avx2,popcnt"))) void expand_avx2(uint8_t *c, const uint8_t *src,
                                                        const uint8_t *flags, uint32_t n,
                                                        uint32_t k, uint32_t *pi, uint32_t *pj)
{
    static_assert(W == 4 || W == 8);
    uint32_t i = 0, j = 0;
    for (; i + 32 <= n && j + 32 <= k; i += 32) {
        uint32_t m = value_mask32(flags + i);
        // Each group's first value counted from the block's start, so that
        // the groups do not wait on one another.
        for (uint32_t b = 0; b < 32; b += 8) {
            uint32_t mb = (m >> b) & 0xFFu;
            auto *d = reinterpret_cast<__m256i *>(c + static_cast<size_t>(i + b) * W);
            uint32_t before =
                b == 0 ? 0u : static_cast<uint32_t>(__builtin_popcount(m << (32 - b)));
            const uint8_t *v = src + static_cast<size_t>(j + before) * W;
            if constexpr (W == 4) {
                __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v));
                _mm256_storeu_si256(d,
                                    _mm256_permutevar8x32_epi32(x, expand_index(kExpand.four[mb])));
            } else {
                uint32_t lo = mb & 15u, hi = mb >> 4;
                __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v));
                __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                    v + 8u * static_cast<uint32_t>(__builtin_popcount(lo))));
                _mm256_storeu_si256(
                    d, _mm256_permutevar8x32_epi32(x0, expand_index(kExpand.eight[lo])));
                _mm256_storeu_si256(
                    d + 1, _mm256_permutevar8x32_epi32(x1, expand_index(kExpand.eight[hi])));
            }
        }
        j += static_cast<uint32_t>(__builtin_popcount(m));
    }
    *pi = i;
    *pj = j;
}

// The same with the expanding load, which reads exactly the values the
// rows take: no guard on the values left is needed, and NULL rows get zero.
template <uint32_t W>
__attribute__((target("avx512f,avx2,popcnt"))) void expand_avx512(uint8_t *c, const uint8_t *src,
                                                                  const uint8_t *flags, uint32_t n,
                                                                  uint32_t *pi, uint32_t *pj)
{
    static_assert(W == 4 || W == 8);
    constexpr uint32_t kLane = 64 / W; // rows per register
    uint32_t i = 0, j = 0;
    for (; i + 32 <= n; i += 32) {
        uint32_t m = value_mask32(flags + i);
        for (uint32_t b = 0; b < 32; b += kLane) {
            uint32_t mb = (m >> b) & ((1u << kLane) - 1u);
            const uint8_t *v = src + static_cast<size_t>(j) * W;
            __m512i x;
            if constexpr (W == 4)
                x = _mm512_maskz_expandloadu_epi32(static_cast<__mmask16>(mb), v);
            else
                x = _mm512_maskz_expandloadu_epi64(static_cast<__mmask8>(mb), v);
            _mm512_storeu_si512(c + static_cast<size_t>(i + b) * W, x);
            j += static_cast<uint32_t>(__builtin_popcount(mb));
        }
    }
    *pi = i;
    *pj = j;
}
#endif

// A fixed-width run: one bounds check for the whole run, then plain copies.
// With null bytes the loop stays branch-free: every row's cell is written
// from the current value, and the value moves on only past a row that took
// it (a NULL row's cell carries no meaning). The index is clamped so that no
// byte past the run is read.
// kPacked: the store is a plain copy of the W bytes.
template <uint32_t W, typename Store, bool kPacked = false>
int32_t fixed_run(const bdta3_col *slot, uint32_t first, uint32_t n, ByteReader &r, Store &&store)
{
    uint32_t k = value_rows(slot, first, n);
    const uint8_t *src = r.bytes(static_cast<size_t>(k) * W);
    if (src == nullptr)
        return kInvalidMessage;
    if (k == 0)
        return 0;
    const coldata *d = slot->data;
    const auto step = static_cast<uint32_t>(d->step);
    uint8_t *c = cell(d, first);
    // Stores return nonzero for a value they refuse; the verdict is kept in
    // a local so that the byte stores cannot be taken to change it.
    uint32_t bad = 0;
    if (k == n) {
        for (uint32_t i = 0; i < n; i++)
            bad |= store(c + static_cast<size_t>(i) * step, src + static_cast<size_t>(i) * W);
        return bad != 0 ? kInvalidMessage : 0;
    }
    const uint8_t *flags = d->null_flags + first;
    uint32_t i = 0, j = 0;
#if WV_DTA_AVX2
    if constexpr (kPacked && (W == 4 || W == 8)) {
        if (step == W && have_avx512())
            expand_avx512<W>(c, src, flags, n, &i, &j);
        else if (step == W && have_avx2())
            expand_avx2<W>(c, src, flags, n, k, &i, &j);
    }
#endif
    // Past the last row with a value every row is NULL and takes nothing;
    // before it the value index never passes the run.
    uint32_t end = n;
    while (end > i && flags[end - 1] == 0)
        end--;
    for (; i < end; i++) {
        bad |= store(c + static_cast<size_t>(i) * step, src + static_cast<size_t>(j) * W);
        j += flags[i] != 0 ? 1u : 0u;
    }
    return bad != 0 ? kInvalidMessage : 0;
}

template <uint32_t W>
int32_t copy_run(const bdta3_col *slot, uint32_t first, uint32_t n, ByteReader &r)
{
    const coldata *d = slot->data;
    if (slot->all_not_null && static_cast<uint32_t>(d->step) == W) {
        // Cells as they travel: one block.
        const uint8_t *src = r.bytes(static_cast<size_t>(n) * W);
        if (src == nullptr)
            return kInvalidMessage;
        if (n > 0)
            memcpy(cell(d, first), src, static_cast<size_t>(n) * W);
        return 0;
    }
    auto copy = [](uint8_t *c, const uint8_t *s) {
        memcpy(c, s, W);
        return 0u;
    };
    return fixed_run<W, decltype(copy) &, true>(slot, first, n, r, copy);
}

// The microsecond form, widened in place: the fraction's low three bytes at
// 7-9 and its high byte at 12, the zone at 10. Nonzero for a fraction past
// 999,999 microseconds.
inline uint32_t put_date(uint8_t *c, const uint8_t *s)
{
    uint32_t us = wv::load_le32(s + 6) >> 8;
    uint32_t ns = us * 1000u;
    uint64_t head = (wv::load_le64(s) & 0x00FFFFFFFFFFFFFFull) | static_cast<uint64_t>(ns & 0xFFu)
                                                                     << 56;
    uint32_t mid = ((ns >> 8) & 0xFFFFu) | static_cast<uint32_t>(wv::load_le16(s + 10)) << 16;
    wv::store_le64(c, head);
    wv::store_le32(c + 8, mid);
    c[12] = static_cast<uint8_t>(ns >> 24);
    return us > 999999u ? 1u : 0u;
}

#if WV_DTA_AVX2
// Two packed dates (24 bytes at s, 32 read) widened into the cells at ca and
// cb, one per 128-bit lane: the fraction is taken into the lane's last word,
// checked, multiplied to nanoseconds and shuffled into place. Each store
// is 16 bytes: the 3 past a cell land in the next row's, which is written
// after it or is NULL.
__attribute__((target("avx2"), always_inline)) inline void date_pair(uint8_t *ca, uint8_t *cb,
                                                                     const uint8_t *s, __m256i &bad)
{
    const __m256i split = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
    const __m256i take = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 7, 8, 9, -128, 0, 1,
                                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 7, 8, 9, -128);
    const __m256i limit = _mm256_setr_epi32(INT32_MAX, INT32_MAX, INT32_MAX, 999999, INT32_MAX,
                                            INT32_MAX, INT32_MAX, 999999);
    const __m256i scale = _mm256_setr_epi32(1, 1, 1, 1000, 1, 1, 1, 1000);
    const __m256i place =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 12, 13, 14, 10, 11, 15, -128, -128, -128, 0, 1, 2, 3,
                         4, 5, 6, 12, 13, 14, 10, 11, 15, -128, -128, -128);
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    x = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(x, split), take);
    bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(x, limit));
    x = _mm256_shuffle_epi8(_mm256_mullo_epi32(x, scale), place);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ca), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cb), _mm256_extracti128_si256(x, 1));
}

// For each pattern of four null bytes, the byte permutation that sets the
// value each row takes (the packed values at the register's start) in its
// lane: the 12 bytes, then the fraction's three bytes again.
struct DateTakeTable {
    uint8_t v[16][64];
};
constexpr DateTakeTable make_date_take()
{
    DateTakeTable t{};
    for (uint32_t m = 0; m < 16; m++) {
        uint32_t at = 0;
        for (uint32_t r = 0; r < 4; r++) {
            for (uint32_t b = 0; b < 12; b++)
                t.v[m][16 * r + b] = static_cast<uint8_t>(12 * at + b);
            for (uint32_t b = 0; b < 3; b++)
                t.v[m][16 * r + 12 + b] = static_cast<uint8_t>(12 * at + 7 + b);
            at += (m >> r) & 1u;
        }
    }
    return t;
}
alignas(64) constexpr DateTakeTable kDateTake = make_date_take();
// The packed bytes a pattern of four null bytes takes: 12 per value.
constexpr uint8_t kDateAdvance[16] = {0,  12, 12, 24, 12, 24, 24, 36,
                                      12, 24, 24, 36, 24, 36, 36, 48};

// Four packed dates (in the low 48 bytes of x) set one per lane, their
// fractions kept in hi (the largest per lane, checked once per run),
// multiplied and packed back to four 13-byte cells. kWhole: the store is the
// full 64 bytes, its last 12 landing in the next row's cell, which the
// caller has yet to write; otherwise exactly 52 bytes, nothing past the
// fourth cell written. The whole store is much cheaper than the masked one
// where it splits a cache line.
template <bool kWhole>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void
widen4(__m512i x, uint8_t *to, const __m512i &take, const __m512i &place, const __m512i &scale,
       __m512i *hi)
{
    constexpr __mmask64 kLaneBytes = 0x7FFF7FFF7FFF7FFFull; // the fourth word's top byte zero
    constexpr __mmask64 kCells = (1ull << 52) - 1;
    // The masked forms: the plain ones start from an undefined register.
    const __m512i zero = _mm512_setzero_si512();
    x = _mm512_mask_permutexvar_epi8(zero, kLaneBytes, take, x);
    *hi = _mm512_mask_max_epi32(*hi, 0xFFFF, *hi, x);
    x = _mm512_mask_permutexvar_epi8(zero, kCells, place, _mm512_mullo_epi32(x, scale));
    if constexpr (kWhole)
        _mm512_storeu_si512(to, x);
    else
        _mm512_mask_storeu_epi8(to, kCells, x);
}

// widen4 for four rows that all have their values: the fraction is set in
// each lane's first word, so that the even-word multiply (one uop, where the
// 32-bit one takes two) widens it alone, and the cells take their date and
// zone bytes from x and their nanoseconds from the product. With NULL rows
// the table's permutation feeds the two-source one more slowly than the
// plain form above, so they keep that, and these rows have a loop of their
// own (date_run_avx512_full): sharing one slowed the other.
template <bool kWhole>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void
widen4_full(__m512i x, uint8_t *to, __m512i *hi)
{
    alignas(64) static constexpr uint8_t kTake[64] = {
        7,  8,  9,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 19, 20, 21, 0,  12, 13,
        14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 31, 32, 33, 0,  24, 25, 26, 27, 28, 29, 30, 31,
        32, 33, 34, 35, 43, 44, 45, 0,  36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    // The date's seven bytes and the zone's two from x (0-63), the
    // nanoseconds' four from the product (64-127), their top byte last.
    alignas(64) static constexpr uint8_t kPlace[64] = {
        4,  5,  6,   7,   8,   9,  10, 64,  65, 66, 14, 15, 67, 20, 21, 22, 23, 24, 25, 26, 80, 81,
        82, 30, 31,  83,  36,  37, 38, 39,  40, 41, 42, 96, 97, 98, 46, 47, 99, 52, 53, 54, 55, 56,
        57, 58, 112, 113, 114, 62, 63, 115, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    constexpr __mmask64 kLaneBytes = 0xFFF7FFF7FFF7FFF7ull; // the first word's top byte zero
    constexpr __mmask64 kCells = (1ull << 52) - 1;
    const __m512i zero = _mm512_setzero_si512();
    x = _mm512_mask_permutexvar_epi8(zero, kLaneBytes, _mm512_load_si512(kTake), x);
    *hi = _mm512_mask_max_epi32(*hi, 0xFFFF, *hi, x);
    __m512i ns = _mm512_mask_mul_epu32(zero, 0xFF, x, _mm512_set1_epi64(1000));
    x = _mm512_maskz_permutex2var_epi8(kCells, x, _mm512_load_si512(kPlace), ns);
    if constexpr (kWhole)
        _mm512_storeu_si512(to, x);
    else
        _mm512_mask_storeu_epi8(to, kCells, x);
}

// The four rows from row r of n: the whole store while a row follows them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void
put4(__m512i x, uint8_t *c, uint32_t r, uint32_t n, const __m512i &take, const __m512i &place,
     const __m512i &scale, __m512i *hi)
{
    uint8_t *to = c + static_cast<size_t>(r) * 13u;
    if (r + 4 < n)
        widen4<true>(x, to, take, place, scale, hi);
    else
        widen4<false>(x, to, take, place, scale, hi);
}

// Four dates at a time: the packed values taken by an expanding load (the
// rows' three words each, NULL rows zero, no byte past the run read), or a
// plain one where all four rows have theirs.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx2,popcnt,bmi,bmi2"))) uint32_t
date_run_avx512(uint8_t *c, const uint8_t *src, const uint8_t *flags, uint32_t n, uint32_t k,
                uint32_t *pi, uint32_t *pj)
{
    alignas(64) static constexpr uint8_t kTake[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 7,  8,  9,  0,  12, 13, 14, 15, 16, 17,
        18, 19, 20, 21, 22, 23, 19, 20, 21, 0,  24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
        31, 32, 33, 0,  36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 43, 44, 45, 0};
    alignas(64) static constexpr uint8_t kPlace[64] = {
        0,  1,  2,  3,  4,  5,  6,  12, 13, 14, 10, 11, 15, 16, 17, 18, 19, 20, 21, 22, 28, 29,
        30, 26, 27, 31, 32, 33, 34, 35, 36, 37, 38, 44, 45, 46, 42, 43, 47, 48, 49, 50, 51, 52,
        53, 54, 60, 61, 62, 58, 59, 63, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const __m512i take = _mm512_load_si512(kTake);
    const __m512i place = _mm512_load_si512(kPlace);
    const __m512i limit = _mm512_setr_epi32(
        INT32_MAX, INT32_MAX, INT32_MAX, 999999, INT32_MAX, INT32_MAX, INT32_MAX, 999999, INT32_MAX,
        INT32_MAX, INT32_MAX, 999999, INT32_MAX, INT32_MAX, INT32_MAX, 999999);
    const __m512i scale =
        _mm512_setr_epi32(1, 1, 1, 1000, 1, 1, 1, 1000, 1, 1, 1, 1000, 1, 1, 1, 1000);
    // The fraction words (top byte zero) are never negative, nor are those
    // lanes of hi; the other lanes never exceed INT32_MAX.
    __m512i hi = _mm512_setzero_si512();
    uint32_t i = 0, j = 0;
    for (; i + 32 <= n; i += 32) {
        uint32_t m = flags != nullptr ? value_mask32(flags + i) : 0xFFFFFFFFu;
        // Plain 64-byte loads stay inside the run when six values follow
        // the block's last group; the whole stores while a row follows the
        // block. The common block then runs with running pointers and no
        // per-group test, which is what bounds its speed.
        if (j + 38 <= k && i + 32 < n) {
            const uint8_t *v = src + static_cast<size_t>(j) * 12u;
            uint8_t *to = c + static_cast<size_t>(i) * 13u;
            if (m == 0xFFFFFFFFu) {
#pragma GCC unroll 8
                for (uint32_t b = 0; b < 8; b++)
                    widen4<true>(_mm512_loadu_si512(v + 48u * b), to + 52u * b, take, place, scale,
                                 &hi);
                j += 32;
                continue;
            }
#pragma GCC unroll 8
            for (uint32_t b = 0; b < 8; b++) {
                uint32_t m4 = (m >> (4 * b)) & 15u;
                widen4<true>(_mm512_loadu_si512(v), to + 52u * b,
                             _mm512_load_si512(kDateTake.v[m4]), place, scale, &hi);
                v += kDateAdvance[m4];
            }
            j += static_cast<uint32_t>(__builtin_popcount(m));
            continue;
        }
        if (m == 0xFFFFFFFFu) {
            // Every row has its value: plain loads, nothing to count.
            for (uint32_t b = 0; b < 32; b += 4)
                put4(_mm512_maskz_loadu_epi32(0xFFF, src + static_cast<size_t>(j + b) * 12u), c,
                     i + b, n, take, place, scale, &hi);
            j += 32;
            continue;
        }
        if (j + 38 <= k) {
            // Every group's 64 bytes lie in the run (no byte past it read):
            // plain loads, and the permutation alone sets the values in
            // their rows.
            for (uint32_t b = 0; b < 32; b += 4) {
                uint32_t before =
                    b == 0 ? 0u : static_cast<uint32_t>(__builtin_popcount(m << (32 - b)));
                __m512i x = _mm512_loadu_si512(src + static_cast<size_t>(j + before) * 12u);
                put4(x, c, i + b, n, _mm512_load_si512(kDateTake.v[(m >> b) & 15u]), place, scale,
                     &hi);
            }
            j += static_cast<uint32_t>(__builtin_popcount(m));
            continue;
        }
        for (uint32_t b = 0; b < 32; b += 4) {
            uint32_t m4 = (m >> b) & 15u;
            // Each row's bit spread over its three words.
            auto words = static_cast<__mmask16>(_pdep_u32(m4, 0x249u) * 7u);
            // The group's first value counted from the block's start, so
            // that the groups do not wait on one another.
            uint32_t before =
                b == 0 ? 0u : static_cast<uint32_t>(__builtin_popcount(m << (32 - b)));
            const uint8_t *v = src + static_cast<size_t>(j + before) * 12u;
            // Four values: a plain load, cheaper than the expanding one.
            __m512i x = m4 == 15u ? _mm512_maskz_loadu_epi32(0xFFF, v)
                                  : _mm512_maskz_expandloadu_epi32(words, v);
            put4(x, c, i + b, n, take, place, scale, &hi);
        }
        j += static_cast<uint32_t>(__builtin_popcount(m));
    }
    *pi = i;
    *pj = j;
    return _mm512_cmpgt_epi32_mask(hi, limit) != 0 ? 1u : 0u;
}

// A run without null bytes, four rows at a time while four are left: plain
// 64-byte loads while six values follow a group's four (no byte past the
// run read), the whole stores while a row follows them. *pi: the rows done.
// Nonzero when any fraction is out of range.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint32_t
date_run_avx512_full(uint8_t *c, const uint8_t *src, uint32_t n, uint32_t *pi)
{
    __m512i hi = _mm512_setzero_si512();
    uint32_t i = 0;
    for (; i + 38 <= n; i += 32) {
        const uint8_t *v = src + static_cast<size_t>(i) * 12u;
        uint8_t *to = c + static_cast<size_t>(i) * 13u;
#pragma GCC unroll 8
        for (uint32_t b = 0; b < 8; b++)
            widen4_full<true>(_mm512_loadu_si512(v + 48u * b), to + 52u * b, &hi);
    }
    for (; i + 4 <= n; i += 4) {
        __m512i x = _mm512_maskz_loadu_epi32(0xFFF, src + static_cast<size_t>(i) * 12u);
        uint8_t *to = c + static_cast<size_t>(i) * 13u;
        if (i + 4 < n)
            widen4_full<true>(x, to, &hi);
        else
            widen4_full<false>(x, to, &hi);
    }
    *pi = i;
    // The fraction words (top byte zero) are never negative, nor are those
    // lanes of hi; the other lanes never exceed INT32_MAX.
    const __m512i limit = _mm512_setr_epi32(
        999999, INT32_MAX, INT32_MAX, INT32_MAX, 999999, INT32_MAX, INT32_MAX, INT32_MAX, 999999,
        INT32_MAX, INT32_MAX, INT32_MAX, 999999, INT32_MAX, INT32_MAX, INT32_MAX);
    return _mm512_cmpgt_epi32_mask(hi, limit) != 0 ? 1u : 0u;
}

// A run of dates: k packed values at src for the n rows at c (flags null
// when every row has one). Pairs go through date_pair while a pair's second
// row is not the run's last and 32 bytes are left to read; the rest one by
// one. Nonzero when any fraction is out of range.
__attribute__((target("avx2,popcnt,bmi"))) uint32_t
date_run_avx2(uint8_t *c, const uint8_t *src, const uint8_t *flags, uint32_t n, uint32_t k)
{
    __m256i bad = _mm256_setzero_si256();
    uint32_t bad1 = 0, j = 0, i0 = 0;
    if (have_avx512()) {
        if (flags == nullptr)
            bad1 = date_run_avx512_full(c, src, n, &j);
        else
            bad1 = date_run_avx512(c, src, flags, n, k, &i0, &j);
    }
    if (flags == nullptr) {
        for (; j + 3 <= k && j + 2 < n; j += 2)
            date_pair(c + static_cast<size_t>(j) * 13u, c + static_cast<size_t>(j + 1) * 13u,
                      src + static_cast<size_t>(j) * 12u, bad);
        for (; j < n; j++)
            bad1 |= put_date(c + static_cast<size_t>(j) * 13u, src + static_cast<size_t>(j) * 12u);
        return bad1 | (_mm256_testz_si256(bad, bad) ? 0u : 1u);
    }
    uint8_t at[64];
    for (uint32_t base = i0; base < n; base += 64) {
        uint32_t cnt = std::min(64u, n - base);
        uint64_t m = 0;
        if (cnt == 64)
            m = value_mask32(flags + base) | static_cast<uint64_t>(value_mask32(flags + base + 32))
                                                 << 32;
        else
            for (uint32_t t = 0; t < cnt; t++)
                m |= static_cast<uint64_t>(flags[base + t] != 0 ? 1u : 0u) << t;
        uint32_t q = 0;
        for (; m != 0; m &= m - 1)
            at[q++] = static_cast<uint8_t>(__builtin_ctzll(m));
        uint32_t p = 0;
        for (; p + 2 <= q; p += 2) {
            uint32_t ra = base + at[p], rb = base + at[p + 1];
            if (rb + 1 >= n || j + 3 > k)
                break;
            date_pair(c + static_cast<size_t>(ra) * 13u, c + static_cast<size_t>(rb) * 13u,
                      src + static_cast<size_t>(j) * 12u, bad);
            j += 2;
        }
        for (; p < q; p++, j++)
            bad1 |= put_date(c + static_cast<size_t>(base + at[p]) * 13u,
                             src + static_cast<size_t>(j) * 12u);
    }
    return bad1 | (_mm256_testz_si256(bad, bad) ? 0u : 1u);
}

#endif

int32_t date_run(const bdta3_col *slot, uint32_t first, uint32_t n, ByteReader &r)
{
#if WV_DTA_AVX2
    if (have_avx2()) {
        uint32_t k = value_rows(slot, first, n);
        const uint8_t *src = r.bytes(static_cast<size_t>(k) * 12u);
        if (src == nullptr)
            return kInvalidMessage;
        if (k == 0)
            return 0;
        const coldata *d = slot->data;
        const uint8_t *flags = slot->all_not_null ? nullptr : d->null_flags + first;
        return date_run_avx2(cell(d, first), src, flags, n, k) != 0 ? kInvalidMessage : 0;
    }
#endif
    return fixed_run<12>(slot, first, n, r, put_date);
}

// The decimal of a row: the stored form checked and read; rows that are no
// value (the markers) hold zero.
int32_t put_dec(uint8_t *c, uint8_t flag, const uint8_t *rec, uint32_t len)
{
    xdec v;
    if (len > XDEC_REC_MAX_LEN)
        return kInvalidMessage;
    if (flag == 1 || flag == 2) {
        if (xdec_validate(rec, static_cast<uint16_t>(len)) != 0)
            return kInvalidDecimal;
        xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(len));
    } else {
        xdec_fill_zero(&v);
    }
    memcpy(c, &v, sizeof v);
    return 0;
}

int32_t read_dec(const bdta3_col *slot, uint32_t first, uint32_t n, ByteReader &r, bool extended)
{
    const coldata *d = slot->data;
    int32_t rc = 0;
    if (!extended) {
        uint32_t k = value_rows(slot, first, n);
        const uint8_t *src = r.bytes(static_cast<size_t>(k) * kDecPlainLen);
        if (src == nullptr)
            return kInvalidMessage;
        each_value_row(slot, first, n, [&](uint32_t row) {
            if (rc == 0)
                rc = put_dec(cell(d, row), slot->all_not_null ? 1 : d->null_flags[row], src + 6,
                             src[5]);
            src += kDecPlainLen;
        });
        return rc;
    }
    each_value_row(slot, first, n, [&](uint32_t row) {
        if (rc != 0)
            return;
        int32_t len = r.i32le();
        const uint8_t *rec = len >= 0 ? r.bytes(static_cast<uint32_t>(len)) : nullptr;
        if (!r.ok() || len < 0) {
            rc = kInvalidMessage;
            return;
        }
        rc = put_dec(cell(d, row), slot->all_not_null ? 1 : d->null_flags[row], rec,
                     static_cast<uint32_t>(len));
    });
    return rc;
}

// A string or binary value: blank count, length, bytes.
// A value that is not empty, stored as the assign operations store it (the
// trailing blanks of text counted off), without a call per value: the
// local string space is taken inline while it has room.
inline int32_t put_bytes(sess_ctx *ctx, rt_memobj *mo, coldata *d, uint32_t row, const char *text,
                         uint32_t len, uint32_t blanks, bool binary)
{
    uint32_t keep = len;
    if (!binary) {
        while (keep > 0 && text[keep - 1] == ' ')
            keep--;
        blanks += len - keep;
    }
    colstr *cell = str_cell(d, row);
    if (keep == 0) {
        store_str_cell(cell, 0, blanks, nullptr);
        return 0;
    }
    char *p;
    if (static_cast<uint64_t>(d->str_used) + keep < d->str_end) {
        p = reinterpret_cast<char *>(d->values) + d->str_used;
        d->str_used += keep;
    } else {
        p = static_cast<char *>(bdta3_col_space_alloc(ctx, mo, d, keep));
    }
    store_str_cell(cell, keep, blanks, p);
    if (p == nullptr)
        return kOutOfMemory;
    memcpy(p, text, keep);
    return 0;
}

int32_t read_str(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint32_t first, uint32_t n,
                 ByteReader &r, bool binary, uint32_t *failed_row)
{
    coldata *d = slot->data;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t row = first + i;
        if (!slot->all_not_null && d->null_flags[row] == 0)
            continue;
        *failed_row = row;
        // Blank count and length in one checked read, then the bytes.
        const uint8_t *head = r.bytes(8);
        if (head == nullptr)
            return kInvalidMessage;
        auto blanks = static_cast<int32_t>(wv::load_le32(head));
        auto len = static_cast<int32_t>(wv::load_le32(head + 4));
        if (len < 0 || blanks < 0)
            return kInvalidMessage;
        if (!binary &&
            static_cast<uint64_t>(len) + static_cast<uint32_t>(blanks) > BDTA3_MAX_CHAR_BYTES)
            return kInvalidMessage;
        const uint8_t *b = r.bytes(static_cast<uint32_t>(len));
        if (b == nullptr)
            return kInvalidMessage;
        const auto *text = reinterpret_cast<const char *>(b);
        auto ulen = static_cast<uint32_t>(len);
        int32_t rc;
        // Empty values follow the compatibility mode's rules: the assign
        // operations decide them.
        if (ulen == 0 && (binary || blanks == 0))
            rc = binary ? bdta3_col_assign_bin(ctx, mo, slot, row, text, 0)
                        : bdta3_col_assign_str(ctx, mo, slot, row, text, 0, 0);
        else
            rc = put_bytes(ctx, mo, d, row, text, ulen, binary ? 0u : static_cast<uint32_t>(blanks),
                           binary);
        if (rc < 0) {
            push(ctx, rc, binary ? "bdta3_unpack_col_bin" : "bdta3_unpack_col_str");
            return rc;
        }
    }
    *failed_row = first + n;
    return 0;
}

int32_t read_col(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type, uint32_t first,
                 uint32_t n, ByteReader &r, bool extended, uint32_t *failed_row)
{
    *failed_row = first + n;
    switch (type) {
    case 0:
    case 1:
    case 2:
        return read_str(ctx, mo, slot, first, n, r, false, failed_row);
    case 12:
    case 17:
    case 18:
    case 19:
        return read_str(ctx, mo, slot, first, n, r, true, failed_row);
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
    case 29:
    case 10:
        return copy_run<4>(slot, first, n, r);
    case 8:
    case 11:
        return copy_run<8>(slot, first, n, r);
    case 9:
    case 24:
    case 25:
        return read_dec(slot, first, n, r, extended);
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
        return date_run(slot, first, n, r);
    case 26:
    case 27:
        return copy_run<13>(slot, first, n, r);
    case 20:
        return copy_run<12>(slot, first, n, r);
    case 21:
        if (extended)
            return fixed_run<24>(slot, first, n, r, [](uint8_t *c, const uint8_t *s) {
                interval_dt v;
                wv_interval_dt_read_from_rec(s, &v);
                memcpy(c, &v, sizeof v);
                return 0u;
            });
        return fixed_run<24>(slot, first, n, r, [](uint8_t *c, const uint8_t *s) {
            // Travels as days, fraction, hours, minutes, type, seconds.
            interval_dt v;
            v.days = static_cast<int32_t>(wv::load_le32(s));
            v.fraction = static_cast<int32_t>(wv::load_le32(s + 4));
            v.hours = static_cast<int32_t>(wv::load_le32(s + 8));
            v.minutes = static_cast<int32_t>(wv::load_le32(s + 12));
            v.type = static_cast<int32_t>(wv::load_le32(s + 16));
            v.seconds = static_cast<int32_t>(wv::load_le32(s + 20));
            memcpy(c, &v, sizeof v);
            return 0u;
        });
    case 28:
        return fixed_run<12>(slot, first, n, r, [](uint8_t *c, const uint8_t *s) {
            wvrd rd;
            rd.first = static_cast<int16_t>(wv::load_be16(s));
            rd.second = static_cast<int32_t>(wv::load_be32(s + 2));
            uint64_t row =
                (static_cast<uint64_t>(wv::load_be16(s + 6)) << 32) | wv::load_be32(s + 8);
            rd.row = static_cast<int64_t>(row);
            if (rd.first == -1 && rd.second == -1 && row == 0xFFFFFFFFFFFFull)
                rd.row = -1;
            memcpy(c, &rd, sizeof rd);
            return 0u;
        });
    case 52:
        return copy_run<6>(slot, first, n, r);
    case NTYPE_ARR:
    case NTYPE_RECORD:
    case NTYPE_SARR:
        // Composite values have no form in an item: their bytes cannot be
        // told from the next column's, so the item is refused.
        return DOP_EC_INVALID_TYPE;
    case 53:
        return fixed_run<24>(slot, first, n, r, [](uint8_t *c, const uint8_t *s) {
            // Travels as first, second, third, fifth, fourth.
            memcpy(c, s, 18);
            memcpy(c + 24, s + 18, 2);
            memcpy(c + 20, s + 20, 4);
            return 0u;
        });
    default:
        return 0;
    }
}

// Reads the null part and the values of one column into rows first ..
// first + n - 1. new_col: the column's all-not-null word is the item's.
// Rows of an item arrive in the ordinary form (flag 1 and the value, NULL
// flag 0); a BOOLEAN column filled from messages holds its state in the
// flag instead (0 false, 1 true, 2 NULL), and appended rows take that form.
void bool_rows_to_flag_form(bdta3_col *slot, uint32_t first, uint32_t n)
{
    coldata *d = slot->data;
    for (uint32_t row = first; row < first + n; row++) {
        uint8_t &f = d->null_flags[row];
        uint8_t *cell = d->values + static_cast<size_t>(row) * 4;
        if (f == DOP_FLAG_VALUE) {
            const int32_t v = wv::load_le32(cell) != 0 ? 1 : 0;
            memcpy(cell, &v, 4);
            f = static_cast<uint8_t>(v);
        } else if (DOP_IS_NULL(f)) {
            f = DOP_FLAG_EMPTY;
        }
        if (f != DOP_FLAG_VALUE)
            slot->all_not_null = 0;
    }
}

int32_t read_column(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type, uint32_t first,
                    uint32_t n, ByteReader &r, bool extended, bool new_col, uint32_t *failed_row)
{
    *failed_row = first;
    coldata *d = slot->data;
    int32_t word = r.i32le();
    if (!r.ok()) {
        // The rows' old flags must not make old cells count as this item's.
        memset(d->null_flags + first, 0, n);
        return kInvalidMessage;
    }
    if (new_col)
        slot->all_not_null = word != 0 ? 1 : 0;
    else
        slot->all_not_null = slot->all_not_null && word != 0 ? 1 : 0;
    if (word != 0) {
        memset(d->null_flags + first, 1, n);
    } else if (!r.copy(d->null_flags + first, n)) {
        memset(d->null_flags + first, 0, n);
        return kInvalidMessage;
    }
    // While rows are read the slot's word says whether the payload has a
    // value for every row; it is the item's word until then.
    uint32_t kept = slot->all_not_null;
    slot->all_not_null = word != 0 ? 1 : 0;
    int32_t rc = read_col(ctx, mo, slot, type, first, n, r, extended, failed_row);
    // A mode-2 empty string lowers the word; keep that.
    slot->all_not_null = kept && slot->all_not_null ? 1 : 0;
    if (rc >= 0 && !new_col && type == NTYPE_BOOLEAN && d->bool_in_flag != 0)
        bool_rows_to_flag_form(slot, first, n);
    if (rc < 0 && class_of(type) == Cls::str) {
        // Rows from the failing one on hold no string: they must not be
        // taken for strings when the batch is freed or cleared.
        uint32_t end = first + n;
        for (uint32_t row = *failed_row; row < end; row++)
            d->null_flags[row] = 0;
    }
    return rc;
}

uint64_t col_bytes(uint16_t type, uint32_t cap)
{
    Cls c = class_of(type);
    uint64_t per_row = 1u + (c == Cls::str ? 64u : step_of(c));
    return per_row * cap + sizeof(coldata) + 16u;
}

// A new batch for an item's columns: the arrays are summed before anything
// is asked for, so that a huge capacity costs nothing and every offset fits
// 32 bits. Null with *code set (and pushed but for a failed allocation).
bdta3 *new_batch(sess_ctx *ctx, rt_memobj *memobj, uint16_t cols, const uint16_t *types,
                 uint32_t capacity, uint32_t rows, int32_t *code, const char *name)
{
    uint64_t need = 64u + 10u * static_cast<uint64_t>(cols);
    for (uint16_t i = 0; i < cols; i++)
        need += col_bytes(types[i], capacity);
    if (need > BDTA3_MAX_ALLOC_BYTES) {
        *code = kOutOfMemory;
        push(ctx, *code, name);
        return nullptr;
    }
    bdta3 *b = bdta3_create_without_zero_cols(ctx, memobj, cols, types);
    if (b == nullptr) {
        *code = kOutOfMemory;
        return nullptr;
    }
    b->n_rows = rows;
    return b;
}

} // namespace

/* ---- Header ---------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_unpack_n_rows(const uint8_t *item)
{
    return static_cast<int32_t>(wv::load_le32(item));
}

WV_EXPORT uint32_t bdta3_unpack_len(const uint8_t *item)
{
    return (item[14] & 1u) != 0 ? wv::load_le32(item + 6) : wv::load_le32(item + 10);
}

WV_EXPORT uint32_t bdta3_unpack_org_len(const uint8_t *item)
{
    return wv::load_le32(item + 10) + ((item[14] & 1u) != 0 ? kHead : 0u);
}

/* ---- One column ------------------------------------------------------------ */

WV_EXPORT int32_t bdta3_unpack_col(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch, uint16_t c,
                                   uint32_t first_row, uint32_t n_rows, const uint8_t *payload,
                                   uint32_t payload_len, uint32_t *offset, int32_t extended)
{
    if (*offset > payload_len)
        return kInvalidMessage;
    ByteReader r(payload, payload_len);
    r.skip(*offset);
    bdta3_col *slot = &batch->cols[c];
    if (static_cast<uint64_t>(first_row) + n_rows > slot->data->capacity)
        return kSizeMismatch;
    uint32_t failed = 0;
    int32_t rc =
        read_col(ctx, memobj, slot, batch->types[c], first_row, n_rows, r, extended != 0, &failed);
    if (rc < 0) {
        push(ctx, rc, "bdta3_unpack_col");
        return rc;
    }
    *offset = static_cast<uint32_t>(r.pos());
    return 0;
}

/* ---- A new batch ------------------------------------------------------------- */

WV_EXPORT bdta3 *bdta3_unpack_low(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *item,
                                  uint32_t capacity, int32_t extended, int32_t *code)
{
    static const char *const kName = "bdta3_unpack_low";
    *code = 0;
    Head h = read_head(item);
    if (!head_ok(h)) {
        *code = kInvalidMessage;
        push(ctx, *code, kName);
        return nullptr;
    }
    auto rows = static_cast<uint32_t>(h.rows);
    if (capacity == 0)
        capacity = rows;
    if (capacity < rows || rows == 0)
        return nullptr;

    Payload pl(ctx, memobj);
    int32_t rc = pl.open(item, h);
    if (rc < 0) {
        *code = rc;
        if (rc != kOutOfMemory)
            push(ctx, rc, kName);
        return nullptr;
    }
    ByteReader r(pl.p, pl.len);
    Types types(ctx, memobj);
    rc = types.read(r, h.cols, extended);
    if (rc < 0) {
        *code = rc;
        if (rc != kOutOfMemory)
            push(ctx, rc, kName);
        return nullptr;
    }
    bdta3 *b = new_batch(ctx, memobj, h.cols, types.v, capacity, rows, code, kName);
    if (b == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < h.cols && rc >= 0; i++) {
        rc = bdta3_col_data_create_low(ctx, memobj, &b->cols[i], types.v[i], capacity);
        if (rc < 0)
            break;
        uint32_t failed = 0;
        rc = read_column(ctx, memobj, &b->cols[i], types.v[i], 0, rows, r, extended != 0, true,
                         &failed);
        if (rc < 0)
            push(ctx, rc, "bdta3_unpack_col");
    }
    if (rc < 0) {
        *code = rc;
        push(ctx, rc, kName);
        bdta3_free2(ctx, memobj, b);
        return nullptr;
    }
    return b;
}

/* ---- Appending ----------------------------------------------------------------- */

namespace
{

// Gives back the strings an append stored in rows first .. first + n - 1
// of a string column and the local space they took.
void release_rows(sess_ctx *ctx, rt_memobj *mo, coldata *d, uint32_t first, uint32_t n,
                  uint32_t saved_used)
{
    for (uint32_t row = first; row < first + n; row++) {
        if (d->null_flags[row] == 0)
            continue;
        colstr *c = str_cell(d, row);
        if (!bdta3_str_is_in_local(d, c->data))
            mo_free(ctx, mo, c->data);
        c->data = nullptr;
        c->len = 0;
        d->null_flags[row] = 0;
    }
    d->str_used = saved_used;
}

// The string space each column of a batch held before an append, so that a
// failed append gives back what it stored.
class AppendMark
{
  public:
    AppendMark(sess_ctx *ctx, rt_memobj *mo, bdta3 *batch, uint16_t cols)
        : ctx_(ctx), mo_(mo), batch_(batch), cols_(cols), saved_(stack_)
    {
        if (cols > kLocalTypes)
            saved_ = static_cast<uint32_t *>(
                WV_DTA_ALLOC(ctx, mo, static_cast<uint64_t>(cols) * sizeof(uint32_t)));
        if (saved_ != nullptr)
            for (uint16_t i = 0; i < cols; i++)
                saved_[i] = batch->cols[i].data->str_used;
    }
    ~AppendMark()
    {
        if (saved_ != stack_ && saved_ != nullptr)
            mo_free(ctx_, mo_, saved_);
    }
    AppendMark(const AppendMark &) = delete;
    AppendMark &operator=(const AppendMark &) = delete;
    bool ok() const { return saved_ != nullptr; }
    // Gives back what columns 0 .. done stored in the append's rows.
    void undo(uint16_t done, uint32_t first, uint32_t rows)
    {
        for (uint16_t i = 0; i <= done && i < cols_; i++) {
            coldata *d = batch_->cols[i].data;
            if (class_of(batch_->types[i]) == Cls::str && d->str_end != 0)
                release_rows(ctx_, mo_, d, first, rows, saved_[i]);
        }
    }

  private:
    sess_ctx *ctx_;
    rt_memobj *mo_;
    bdta3 *batch_;
    uint16_t cols_;
    uint32_t stack_[kLocalTypes];
    uint32_t *saved_;
};

} // namespace

WV_EXPORT int32_t bdta3_unpack_with_bdta_low(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch,
                                             const uint8_t *item, uint32_t first_row, uint32_t,
                                             uint32_t capacity, int32_t extended)
{
    static const char *const kName = "bdta3_unpack_with_bdta_low";
    Head h = read_head(item);
    if (h.cols != batch->n_cols) {
        if (wv::dl::ini_get_wpc_mode() != 0) {
            aq_fprintf_inner(stderr, "Server internal error at %s:%u\n", __FILE__, __LINE__);
            aq_fprintf_inner(stderr, "System Halt!\n");
            // Exit status -1 (255), as the cluster tools expect of this halt.
            wv_sys_halt("bdta flds mismatch in mpp", 0);
        }
        push(ctx, kFldsMismatch, kName);
        return kFldsMismatch;
    }
    if (!head_ok(h)) {
        push(ctx, kInvalidMessage, kName);
        return kInvalidMessage;
    }
    auto rows = static_cast<uint32_t>(h.rows);
    uint64_t end = static_cast<uint64_t>(first_row) + rows;
    bool fits = end <= capacity;
    for (uint16_t i = 0; i < batch->n_cols && fits; i++) {
        const coldata *d = batch->cols[i].data;
        fits = d != nullptr && end <= d->capacity;
    }
    if (!fits) {
        push(ctx, kSizeMismatch, kName);
        return kSizeMismatch;
    }
    if (rows == 0)
        return 0;

    Payload pl(ctx, memobj);
    int32_t rc = pl.open(item, h);
    if (rc < 0) {
        if (rc != kOutOfMemory)
            push(ctx, rc, kName);
        return rc;
    }
    ByteReader r(pl.p, pl.len);
    Types types(ctx, memobj);
    rc = types.read(r, h.cols, extended);
    if (rc < 0) {
        if (rc != kOutOfMemory)
            push(ctx, rc, kName);
        return rc;
    }
    auto is_dec = [](uint16_t t) { return t == 9 || t == 24 || t == 25; };
    for (uint16_t i = 0; i < h.cols; i++) {
        uint16_t mine = batch->types[i], theirs = types.v[i];
        if (mine != theirs && !(is_dec(mine) && is_dec(theirs))) {
            push(ctx, kInvalidParam, kName);
            return kInvalidParam;
        }
    }
    for (uint16_t i = 0; i < h.cols; i++)
        if (batch->types[i] != types.v[i])
            batch->types[i] = NTYPE_DEC;

    uint16_t done = 0;
    AppendMark mark(ctx, memobj, batch, h.cols);
    if (!mark.ok())
        return kOutOfMemory;
    for (; done < h.cols; done++) {
        uint32_t failed = 0;
        rc = read_column(ctx, memobj, &batch->cols[done], batch->types[done], first_row, rows, r,
                         extended != 0, false, &failed);
        if (rc < 0) {
            push(ctx, rc, "bdta3_unpack_col");
            break;
        }
    }
    if (rc < 0) {
        mark.undo(done, first_row, rows);
        push(ctx, rc, kName);
        return rc;
    }
    batch->rows_added += rows;
    batch->n_rows += rows;
    return 0;
}

/* ---- Adaptive items ---------------------------------------------------------- */

namespace
{

// The adaptive header: flags 2 or 3, else as the plain one.
bool head_auto_ok(const Head &h)
{
    if (h.total < static_cast<int32_t>(kHead) || (h.flags & ~1u) != 2u)
        return false;
    if (h.rows < 0 || static_cast<uint32_t>(h.rows) > BDTA3_MAX_ROWS)
        return false;
    if ((h.flags & 1u) == 0)
        return h.org == h.total;
    return h.org >= 0 && static_cast<uint32_t>(h.org) <= BDTA3_PACK_MAX_ORG_LEN;
}

// The payload of an adaptive item: a compressed one is inflated into the
// context's buffer, which stays there for the stream's next item (without
// a context, into one of the call). The length was bounded by the header
// check before the buffer grows.
int32_t open_auto(Payload &pl, const uint8_t *item, const Head &h, bdta3_pack_ctx *pc)
{
    if ((h.flags & 1u) == 0 || pc == nullptr)
        return pl.open(item, h);
    auto want = static_cast<uint32_t>(h.org);
    uint32_t need = want > 0 ? want : 1;
    if (pc->work_size < need) {
        mo_free(pl.ctx, pl.mo, pc->work);
        pc->work = static_cast<uint8_t *>(WV_DTA_ALLOC(pl.ctx, pl.mo, need));
        pc->work_size = pc->work != nullptr ? need : 0;
        if (pc->work == nullptr)
            return kOutOfMemory;
    }
    uint32_t got = want;
    int32_t rc =
        cpr_uncompress(pc->work, &got, item + kHead, static_cast<uint32_t>(h.total) - kHead);
    if (rc < 0)
        return rc;
    if (got != want)
        return kInvalidMessage;
    pl.p = pc->work;
    pl.len = want;
    return 0;
}

bool is_i4_code(uint16_t t)
{
    return t == 3 || t == 5 || t == 6 || t == 7 || t == 13 || t == 29;
}

// A column byte the writer can make: bits 5-7 clear, a form up to 3, and
// forms 1-3 only where every row has a value.
bool col_byte_ok(uint8_t b)
{
    uint32_t form = BDTA3_COL_FORM(b);
    return (b & 0xE0u) == 0 && form <= BDTA3_FORM_BASE &&
           (form == BDTA3_FORM_PLAIN || (b & BDTA3_COL_NOT_NULL) != 0);
}

int32_t null_part(ByteReader &r, uint8_t *flags, uint32_t n, uint8_t col_byte)
{
    if ((col_byte & BDTA3_COL_BITMAP) == 0)
        return r.copy(flags, n) ? 0 : kInvalidMessage;
    const uint8_t *bits = r.bytes((static_cast<size_t>(n) + 7u) / 8u);
    if (bits == nullptr)
        return kInvalidMessage;
    for (uint32_t k = 0; k < n; k++)
        flags[k] = static_cast<uint8_t>((bits[k / 8] >> (k % 8)) & 1u);
    return 0;
}

// Constant, sequence or base and offsets of a 4- or 8-byte integer column;
// values wrap as two's complement.
template <uint32_t W>
int32_t int_form(bdta3_col *slot, uint32_t first, uint32_t n, ByteReader &r, uint8_t col_byte)
{
    coldata *d = slot->data;
    if (d == nullptr || static_cast<uint32_t>(d->step) != W)
        return kInternal;
    const uint64_t v = W == 4 ? r.u32le() : r.u64le();
    const uint32_t form = BDTA3_COL_FORM(col_byte);
    const uint8_t *offs = form == BDTA3_FORM_BASE ? r.bytes(static_cast<size_t>(n) * 2u) : nullptr;
    if (!r.ok())
        return kInvalidMessage;
    uint8_t *c = d->values + static_cast<size_t>(first) * W;
    for (uint32_t k = 0; k < n; k++, c += W) {
        uint64_t x = v;
        if (form == BDTA3_FORM_SEQ)
            x = v + k;
        else if (form == BDTA3_FORM_BASE)
            x = v + wv::load_le16(offs + 2u * k);
        if (W == 4)
            wv::store_le32(c, static_cast<uint32_t>(x));
        else
            wv::store_le64(c, x);
    }
    return 0;
}

int32_t str_form(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint32_t first, uint32_t n,
                 ByteReader &r)
{
    if (slot->data == nullptr || slot->data->set != bdta3_set_str)
        return kInternal;
    auto blanks = r.i32le();
    auto len = r.i32le();
    if (!r.ok() || len < 0 || blanks < 0 ||
        static_cast<uint64_t>(len) + static_cast<uint32_t>(blanks) > BDTA3_MAX_CHAR_BYTES)
        return kInvalidMessage;
    const uint8_t *b = r.bytes(static_cast<uint32_t>(len));
    if (b == nullptr)
        return kInvalidMessage;
    return bdta3_col_duplicate_str(ctx, mo, slot, first, n, reinterpret_cast<const char *>(b),
                                   static_cast<uint32_t>(len), static_cast<uint32_t>(blanks));
}

// The special forms by type code: -543 for a code without the form.
int32_t opt_form(sess_ctx *ctx, rt_memobj *mo, uint16_t type, bdta3_col *slot, uint32_t first,
                 uint32_t n, ByteReader &r, uint8_t col_byte)
{
    if (is_i4_code(type))
        return int_form<4>(slot, first, n, r, col_byte);
    if (type == 8)
        return int_form<8>(slot, first, n, r, col_byte);
    if (type <= 2 && BDTA3_COL_FORM(col_byte) == BDTA3_FORM_CONST)
        return str_form(ctx, mo, slot, first, n, r);
    return kInternal;
}

// One column of an adaptive item into rows first .. first + n - 1.
int32_t read_auto_column(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type,
                         uint32_t first, uint32_t n, ByteReader &r, bool new_col)
{
    coldata *d = slot->data;
    uint8_t b = r.u8();
    int32_t rc = r.ok() ? 0 : kInvalidMessage;
    if (rc == 0 && !col_byte_ok(b))
        rc = kInvalidMessage;
    if (rc == 0 && (b & BDTA3_COL_NOT_NULL) == 0)
        rc = null_part(r, d->null_flags + first, n, b);
    if (rc < 0) {
        // The rows' old flags must not make old cells count as this item's.
        memset(d->null_flags + first, 0, n);
        return rc;
    }
    const bool all = (b & BDTA3_COL_NOT_NULL) != 0;
    if (all)
        memset(d->null_flags + first, 1, n);
    uint32_t kept = new_col ? 1u : slot->all_not_null;
    slot->all_not_null = all ? 1 : 0;
    uint32_t failed = first + n;
    if (BDTA3_COL_FORM(b) == BDTA3_FORM_PLAIN) {
        rc = read_col(ctx, mo, slot, type, first, n, r, false, &failed);
    } else {
        rc = opt_form(ctx, mo, type, slot, first, n, r, b);
        failed = first;
    }
    // A mode-2 empty string lowers the word; keep that.
    slot->all_not_null = kept && slot->all_not_null ? 1 : 0;
    if (rc >= 0 && !new_col && type == NTYPE_BOOLEAN && d->bool_in_flag != 0)
        bool_rows_to_flag_form(slot, first, n);
    if (rc < 0 && class_of(type) == Cls::str)
        for (uint32_t row = failed; row < first + n; row++)
            d->null_flags[row] = 0;
    return rc;
}

} // namespace

WV_EXPORT bdta3 *bdta3_unpack_auto_mode(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *item,
                                        uint32_t capacity, int32_t *code, bdta3_pack_ctx *pctx)
{
    static const char *const kName = "bdta3_unpack_auto_mode";
    *code = 0;
    Head h = read_head(item);
    if (!head_auto_ok(h)) {
        *code = kInvalidMessage;
        push(ctx, *code, kName);
        return nullptr;
    }
    auto rows = static_cast<uint32_t>(h.rows);
    if (capacity == 0)
        capacity = rows;
    if (capacity < rows || rows == 0)
        return nullptr;
    Payload pl(ctx, memobj);
    int32_t rc = open_auto(pl, item, h, pctx);
    if (rc < 0) {
        *code = rc;
        if (rc != kOutOfMemory)
            push(ctx, rc, kName);
        return nullptr;
    }
    ByteReader r(pl.p, pl.len);
    Types types(ctx, memobj);
    rc = types.read8(r, h.cols);
    if (rc < 0) {
        *code = rc;
        if (rc != kOutOfMemory)
            push(ctx, rc, kName);
        return nullptr;
    }
    bdta3 *b = new_batch(ctx, memobj, h.cols, types.v, capacity, rows, code, kName);
    if (b == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < h.cols && rc >= 0; i++) {
        rc = bdta3_col_data_create_low(ctx, memobj, &b->cols[i], types.v[i], capacity);
        if (rc >= 0)
            rc = read_auto_column(ctx, memobj, &b->cols[i], types.v[i], 0, rows, r, true);
    }
    if (rc < 0) {
        *code = rc;
        push(ctx, rc, kName);
        bdta3_free2(ctx, memobj, b);
        return nullptr;
    }
    return b;
}

WV_EXPORT int32_t bdta3_unpack_with_bdta_auto_mode(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch,
                                                   const uint8_t *item, uint32_t first_row,
                                                   uint32_t, uint32_t capacity,
                                                   bdta3_pack_ctx *pctx)
{
    static const char *const kName = "bdta3_unpack_with_bdta_auto_mode";
    Head h = read_head(item);
    if (h.cols != batch->n_cols) {
        if (wv::dl::ini_get_wpc_mode() != 0) {
            aq_fprintf_inner(stderr, "Server internal error at %s:%u\n", __FILE__, __LINE__);
            aq_fprintf_inner(stderr, "System Halt!\n");
            wv_sys_halt("bdta flds mismatch in mpp", 0);
        }
        return kFldsMismatch;
    }
    if (!head_auto_ok(h)) {
        push(ctx, kInvalidMessage, kName);
        return kInvalidMessage;
    }
    auto rows = static_cast<uint32_t>(h.rows);
    uint64_t end = static_cast<uint64_t>(first_row) + rows;
    bool fits = end <= capacity;
    for (uint16_t i = 0; i < batch->n_cols && fits; i++) {
        const coldata *d = batch->cols[i].data;
        fits = d != nullptr && end <= d->capacity;
    }
    if (!fits)
        return kSizeMismatch;
    if (rows == 0)
        return 0;
    Payload pl(ctx, memobj);
    int32_t rc = open_auto(pl, item, h, pctx);
    if (rc < 0) {
        push(ctx, rc, kName);
        return rc;
    }
    ByteReader r(pl.p, pl.len);
    Types types(ctx, memobj);
    rc = types.read8(r, h.cols);
    if (rc == kInvalidMessage)
        push(ctx, rc, kName);
    if (rc < 0)
        return rc;
    auto is_dec = [](uint16_t t) { return t == 9 || t == 24 || t == 25; };
    for (uint16_t i = 0; i < h.cols; i++) {
        // The item carries the low byte of each code.
        uint16_t mine = batch->types[i], theirs = types.v[i];
        if ((mine & 0xFFu) != theirs && !(is_dec(mine) && is_dec(theirs)))
            return kInvalidParam;
    }
    for (uint16_t i = 0; i < h.cols; i++)
        if (is_dec(batch->types[i]) && batch->types[i] != types.v[i])
            batch->types[i] = NTYPE_DEC;

    AppendMark mark(ctx, memobj, batch, h.cols);
    if (!mark.ok())
        return kOutOfMemory;
    uint16_t done = 0;
    for (; done < h.cols; done++) {
        rc = read_auto_column(ctx, memobj, &batch->cols[done], batch->types[done], first_row, rows,
                              r, false);
        if (rc < 0)
            break;
    }
    if (rc < 0) {
        mark.undo(done, first_row, rows);
        push(ctx, rc, kName);
        return rc;
    }
    batch->rows_added += rows;
    batch->n_rows += rows;
    return 0;
}

WV_EXPORT bdta3 *bdta3_unpack(sess_ctx *ctx, rt_memobj *memobj, const uint8_t *item,
                              uint32_t capacity, int32_t *code, bdta3_pack_ctx *pctx)
{
    if ((item[14] & 2u) != 0)
        return bdta3_unpack_auto_mode(ctx, memobj, item, capacity, code, pctx);
    return bdta3_unpack_low(ctx, memobj, item, capacity, 0, code);
}

WV_EXPORT int32_t bdta3_unpack_with_bdta(sess_ctx *ctx, rt_memobj *memobj, bdta3 *batch,
                                         const uint8_t *item, uint32_t first_row, uint32_t ignored,
                                         uint32_t capacity, bdta3_pack_ctx *pctx)
{
    if ((item[14] & 2u) != 0)
        return bdta3_unpack_with_bdta_auto_mode(ctx, memobj, batch, item, first_row, ignored,
                                                capacity, pctx);
    return bdta3_unpack_with_bdta_low(ctx, memobj, batch, item, first_row, ignored, capacity, 0);
}

/* ---- Column parts of the adaptive form ------------------------------------------- */

WV_EXPORT int32_t bdta3_unpack_colnull(const uint8_t *payload, uint32_t payload_len,
                                       uint32_t *offset, uint8_t *null_flags, uint32_t n_rows,
                                       uint8_t col_byte)
{
    if (*offset > payload_len)
        return kInvalidMessage;
    ByteReader r(payload, payload_len);
    r.skip(*offset);
    int32_t rc = null_part(r, null_flags, n_rows, col_byte);
    if (rc == 0)
        *offset = static_cast<uint32_t>(r.pos());
    return rc;
}

namespace
{

int32_t opt_entry(sess_ctx *ctx, rt_memobj *mo, uint16_t type, bdta3_col *slot, uint32_t first,
                  uint32_t n, const uint8_t *payload, uint32_t payload_len, uint32_t *offset,
                  uint8_t col_byte)
{
    if (*offset > payload_len || !col_byte_ok(col_byte))
        return kInvalidMessage;
    if (slot->data == nullptr || static_cast<uint64_t>(first) + n > slot->data->capacity)
        return kSizeMismatch;
    ByteReader r(payload, payload_len);
    r.skip(*offset);
    int32_t rc = opt_form(ctx, mo, type, slot, first, n, r, col_byte);
    if (rc == 0)
        *offset = static_cast<uint32_t>(r.pos());
    return rc;
}

} // namespace

WV_EXPORT int32_t bdta3_unpack_col_optimize(sess_ctx *ctx, rt_memobj *memobj, uint16_t type,
                                            bdta3_col *slot, uint32_t first_row, uint32_t n_rows,
                                            const uint8_t *payload, uint32_t payload_len,
                                            uint32_t *offset, uint8_t col_byte)
{
    return opt_entry(ctx, memobj, type, slot, first_row, n_rows, payload, payload_len, offset,
                     col_byte);
}

WV_EXPORT int32_t bdta3_unpack_col_int_optimize(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                                uint32_t first_row, uint32_t n_rows,
                                                const uint8_t *payload, uint32_t payload_len,
                                                uint32_t *offset, uint8_t col_byte)
{
    return opt_entry(ctx, memobj, NTYPE_INT, slot, first_row, n_rows, payload, payload_len, offset,
                     col_byte);
}

WV_EXPORT int32_t bdta3_unpack_col_int64_optimize(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                                  uint32_t first_row, uint32_t n_rows,
                                                  const uint8_t *payload, uint32_t payload_len,
                                                  uint32_t *offset, uint8_t col_byte)
{
    return opt_entry(ctx, memobj, NTYPE_BIGINT, slot, first_row, n_rows, payload, payload_len,
                     offset, col_byte);
}

WV_EXPORT int32_t bdta3_unpack_col_str_optimize(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                                uint32_t first_row, uint32_t n_rows,
                                                const uint8_t *payload, uint32_t payload_len,
                                                uint32_t *offset)
{
    return opt_entry(ctx, memobj, NTYPE_VARCHAR, slot, first_row, n_rows, payload, payload_len,
                     offset, 7);
}

WV_EXPORT int32_t bdta3_col_duplicate_str(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                          uint32_t first_row, uint32_t n_rows, const char *bytes,
                                          uint32_t len, uint32_t n_blank)
{
    coldata *d = slot->data;
    if (n_rows == 0)
        return 0;
    if (len == 0 && n_blank == 0 && global_dta_var.compatible_mode == 2 &&
        d->null_flags[first_row] == 1) {
        // An empty string is NULL in this mode.
        memset(d->null_flags + first_row, 0, n_rows);
        slot->all_not_null = 0;
        return 0;
    }
    uint32_t keep = len;
    while (keep > 0 && bytes[keep - 1] == ' ')
        keep--;
    n_blank += len - keep;
    for (uint32_t row = first_row; row < first_row + n_rows; row++) {
        int32_t rc = put_bytes(ctx, memobj, d, row, bytes, keep, n_blank, true);
        if (rc < 0) {
            // Rows from this one on hold no string.
            memset(d->null_flags + row, 0, first_row + n_rows - row);
            push(ctx, rc, "bdta3_col_duplicate_str");
            return rc;
        }
    }
    return 0;
}

namespace wv::dta
{
int32_t unpack_values(sess_ctx *ctx, rt_memobj *mo, bdta3_col *slot, uint16_t type, uint32_t first,
                      uint32_t n, const uint8_t *payload, uint32_t payload_len, uint32_t *offset,
                      bool extended)
{
    if (*offset > payload_len)
        return kInvalidMessage;
    ByteReader r(payload, payload_len);
    r.skip(*offset);
    uint32_t failed = first;
    int32_t rc = read_col(ctx, mo, slot, type, first, n, r, extended, &failed);
    if (rc < 0) {
        if (class_of(type) == Cls::str)
            // As for a whole item: rows from the failing one on hold no
            // string and must not be taken for strings later.
            for (uint32_t row = failed; row < first + n; row++)
                slot->data->null_flags[row] = 0;
        return rc;
    }
    *offset = static_cast<uint32_t>(r.pos());
    return 0;
}

bool simd_avx2()
{
#if WV_DTA_AVX2
    return have_avx2();
#else
    return false;
#endif
}
bool simd_avx512()
{
#if WV_DTA_AVX2
    return have_avx512();
#else
    return false;
#endif
}
} // namespace wv::dta
