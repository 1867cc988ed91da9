// The adaptive writer between servers: a stream's first packages are
// compressed and every column examined; integer and string columns that
// allow it travel as a constant, a sequence or a base with 16-bit offsets,
// and compression stays on only while it paid in the learning packages.
//
// As the other buffer writers, it decides every column and measures the
// exact item before it writes a byte: a run the item cannot take or an
// in/out length that cannot hold it gives -838 with nothing written and the
// context as it was.
#include <math.h>
#include <string.h>

#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
// The macro only gates whether the AVX2 and AVX-512 helpers are compiled; at run time simd_avx2()
// and simd_avx512() still choose whether they run.
#define WV_DTA_AUTO_AVX2 1
#else
#define WV_DTA_AUTO_AVX2 0
#endif

#include "base/check.h"
#include "base/codec.h"
#include "dta/bdta3_internal.h"
#include "dta/bdta3_pack_internal.h"
#include "wv/cpr.h"

using namespace wv::dta;

namespace
{

// Length of the item head that put_head fills: rows, column count, total length, original length
// and a flag byte. The payload starts after it.
constexpr uint32_t kHead = BDTA3_PACK_HEAD_LEN;
// Runs shorter than this never take a special form; decide gives them the plain byte with no null
// part.
constexpr uint32_t kMinExamined = 200;
// Largest hi - lo that the base form allows. Each offset v - lo is stored in 16 bits, so for
// example lo = 100 and hi = 65633 still fits.
constexpr int64_t kMaxSpan = 65533;
// Column plans for up to this many columns live on the stack in Plans; wider batches allocate.
constexpr uint32_t kLocalPlans = 100;
// kByteNulls has one flag byte per row, kByteBitmap one bit per row, and kByteAll sets NOT_NULL so
// no null part is written (see null_part_len).
constexpr uint8_t kByteNulls = 0;
constexpr uint8_t kByteBitmap = BDTA3_COL_BITMAP;
constexpr uint8_t kByteAll = BDTA3_COL_NOT_NULL | BDTA3_COL_BITMAP;

// The form goes into bits 2 and up, always together with kByteAll, so a special form is only used
// for a column with no null part.
inline uint8_t with_form(uint32_t form)
{
    return static_cast<uint8_t>(kByteAll | (form << 2));
}

// The type codes whose cells are read as 4-byte integers.
bool is_i4_code(uint16_t t)
{
    return t == 3 || t == 5 || t == 6 || t == 7 || t == 13 || t == 29;
}

// The codes whose columns can take a special form, by their column data
// (the cells are read as the class stores them).
enum class Kind : uint8_t { none, i4, i8, str };

// Both the type code and the column's setter must agree; any other pairing gives Kind::none and
// the column stays plain.
Kind kind_of(uint16_t type, const coldata *d)
{
    if (d == nullptr)
        return Kind::none;
    if (is_i4_code(type) && d->set == bdta3_set_int)
        return Kind::i4;
    if (type == 8 && d->set == bdta3_set_int64)
        return Kind::i8;
    if (type <= 2 && d->set == bdta3_set_str)
        return Kind::str;
    return Kind::none;
}

// phys is the physical row, already passed through map_row. 4-byte cells are sign-extended to
// int64.
inline int64_t int_at(const coldata *d, Kind k, uint32_t phys)
{
    if (k == Kind::i4)
        return static_cast<int32_t>(wv::load_le32(d->values + static_cast<size_t>(phys) * 4u));
    return static_cast<int64_t>(wv::load_le64(d->values + static_cast<size_t>(phys) * 8u));
}

// byte is the column byte written for the column; base is read only by the base form.
struct Plan {
    uint8_t byte;
    int64_t base;
};

#if WV_DTA_AUTO_AVX2
// The 32-byte blocks of flags that are all 1, from the start: where the
// first other one begins (a multiple of 32, at most n).
__attribute__((target("avx2"))) uint32_t ones_prefix_avx2(const uint8_t *f, uint32_t n)
{
    const __m256i ones = _mm256_set1_epi8(1);
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + k));
        // The mask is all ones only when each of the 32 bytes equals 1.
        if (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, ones))) != ~0u)
            break;
    }
    return k;
}

// Folds the high 128 bits onto the low, then swaps 64-bit halves (0x4E), then adjacent lanes
// (0xB1), leaving the minimum of all 8 lanes in lane 0.
__attribute__((target("avx2"))) inline int32_t hmin(__m256i v)
{
    __m128i x = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_min_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_min_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}
__attribute__((target("avx2"))) inline int32_t hmax(__m256i v)
{
    __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

// scan_ints of a run of int32 cells in order, 16 at a time in two sets of
// accumulators (few enough to stay in registers); the blocks as there.
// *done: the values it covered (a multiple of 16).
__attribute__((target("avx2"))) bool scan_i32_avx2(const uint8_t *p, uint32_t n, int32_t v0,
                                                   int32_t *lo, int32_t *hi, uint32_t *diff,
                                                   uint32_t *done)
{
    const __m256i first = _mm256_set1_epi32(v0);
    __m256i lo0 = first, lo1 = first, hi0 = first, hi1 = first;
    __m256i d0 = _mm256_setzero_si256();
    // Lane j expects v0 + k + j in the first vector, v0 + k + 8 + j in the
    // second.
    __m256i want = _mm256_add_epi32(first, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8), sixteen = _mm256_set1_epi32(16);
    const auto *v = reinterpret_cast<const __m256i *>(p);
    uint32_t k = 0;
    bool wide = false;
    while (k + 16 <= n && !wide) {
        // The span is checked once per 256 values. The last block is cut to a multiple of 16: for
        // n = 300, the blocks end at 256 and then 288, *done is 288, and 12 values are left for
        // the scalar loop.
        const uint32_t e = k + 256 <= n ? k + 256 : n & ~15u;
        for (; k < e; k += 16) {
            __m256i a = _mm256_loadu_si256(v + k / 8), b = _mm256_loadu_si256(v + k / 8 + 1);
            lo0 = _mm256_min_epi32(lo0, a);
            lo1 = _mm256_min_epi32(lo1, b);
            hi0 = _mm256_max_epi32(hi0, a);
            hi1 = _mm256_max_epi32(hi1, b);
            // The XOR is zero exactly where a lane equals its expected value; the OR keeps any
            // mismatch.
            __m256i x = _mm256_xor_si256(a, want);
            __m256i y = _mm256_xor_si256(b, _mm256_add_epi32(want, eight));
            d0 = _mm256_or_si256(d0, _mm256_or_si256(x, y));
            want = _mm256_add_epi32(want, sixteen);
        }
        // The subtraction is done in int64 so that hi = INT32_MAX and lo = INT32_MIN cannot
        // overflow.
        wide = static_cast<int64_t>(hmax(_mm256_max_epi32(hi0, hi1))) -
                   hmin(_mm256_min_epi32(lo0, lo1)) >
               kMaxSpan;
    }
    *lo = hmin(_mm256_min_epi32(lo0, lo1));
    *hi = hmax(_mm256_max_epi32(hi0, hi1));
    *diff = _mm256_testz_si256(d0, d0) ? 0u : 1u;
    *done = k;
    return wide;
}

// The same with AVX-512: 32 values a step in two sets of accumulators.
// (GCC 12 takes the intrinsics' undefined operands for uninitialised ones.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) bool scan_i32_avx512(const uint8_t *p, uint32_t n, int32_t v0,
                                                        int32_t *lo, int32_t *hi, uint32_t *diff,
                                                        uint32_t *done)
{
    const __m512i first = _mm512_set1_epi32(v0);
    __m512i lo0 = first, lo1 = first, hi0 = first, hi1 = first;
    __m512i d0 = _mm512_setzero_si512();
    __m512i want = _mm512_add_epi32(
        first, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i n16 = _mm512_set1_epi32(16), n32 = _mm512_set1_epi32(32);
    uint32_t k = 0;
    bool wide = false;
    while (k + 32 <= n && !wide) {
        // Same blocking as the AVX2 version, with the tail rounded down to a multiple of 32.
        const uint32_t e = k + 256 <= n ? k + 256 : n & ~31u;
        for (; k < e; k += 32) {
            // Unaligned loads of 64 bytes each; p is in bytes, so value k lies at 4k.
            __m512i a = _mm512_loadu_si512(p + 4u * k), b = _mm512_loadu_si512(p + 4u * k + 64);
            lo0 = _mm512_min_epi32(lo0, a);
            lo1 = _mm512_min_epi32(lo1, b);
            hi0 = _mm512_max_epi32(hi0, a);
            hi1 = _mm512_max_epi32(hi1, b);
            d0 = _mm512_or_si512(d0,
                                 _mm512_or_si512(_mm512_xor_si512(a, want),
                                                 _mm512_xor_si512(b, _mm512_add_epi32(want, n16))));
            want = _mm512_add_epi32(want, n32);
        }
        wide = static_cast<int64_t>(_mm512_reduce_max_epi32(_mm512_max_epi32(hi0, hi1))) -
                   _mm512_reduce_min_epi32(_mm512_min_epi32(lo0, lo1)) >
               kMaxSpan;
    }
    *lo = _mm512_reduce_min_epi32(_mm512_min_epi32(lo0, lo1));
    *hi = _mm512_reduce_max_epi32(_mm512_max_epi32(hi0, hi1));
    *diff = _mm512_test_epi32_mask(d0, d0) == 0 ? 0u : 1u;
    *done = k;
    return wide;
}
#pragma GCC diagnostic pop

// The flags that are all 1 from the start, 64 at a time.
__attribute__((target("avx512f,avx512bw"))) uint32_t ones_prefix_avx512(const uint8_t *f,
                                                                        uint32_t n)
{
    const __m512i ones = _mm512_set1_epi8(1);
    uint32_t k = 0;
    for (; k + 64 <= n; k += 64)
        if (_mm512_cmpneq_epi8_mask(_mm512_loadu_si512(f + k), ones) != 0)
            break;
    return k;
}
#endif

// The run's null flags as the item tells them: 2 for a flag other than 0
// and 1, else 1 for a NULL row, else 0.
int flags_kind(const bdta3_col *slot, uint32_t first, uint32_t n)
{
    const uint8_t *fl = slot->data->null_flags;
    const bool all = slot->all_not_null != 0;
    bool some_null = false;
    uint32_t k = 0;
    if (slot->row_sel == nullptr) {
        // Eight flags a word: any bit above bit 0 is a flag above 1, a zero
        // byte a NULL row.
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        const uint8_t *f = fl + first;
#if WV_DTA_AUTO_AVX2
        // The AVX-512 prefix and then the AVX2 prefix each stop at a block that has another value,
        // so k always lands on whole blocks of ones and the word loop rechecks from there.
        if (simd_avx512())
            k = ones_prefix_avx512(f, n);
        if (simd_avx2())
            k += ones_prefix_avx2(f + k, n - k);
#endif
        for (; k + 8 <= n; k += 8) {
            uint64_t x;
            memcpy(&x, f + k, 8);
            if (x == kOnes)
                continue;
            // Any bit other than bit 0 means some byte is above 1.
            if ((x & ~kOnes) != 0)
                return 2;
            // Bytes are 0 or 1 here. Subtracting 0x01 per byte borrows through a zero byte and
            // sets its high bit, and ~x keeps only bytes that were below 0x80. The result is
            // nonzero exactly when some byte is 0.
            some_null |= ((x - kOnes) & ~x & kHigh) != 0;
        }
    }
    // The tail of the fast path, or the whole run when a selector is present.
    for (; k < n; k++) {
        uint8_t f = fl[map_row(slot, first + k)];
        if (f > 1)
            return 2;
        some_null |= f == 0;
    }
    // A column that says every row holds a value writes every row's value.
    return some_null && !all ? 1 : 0;
}

// Minimum, maximum and whether the run is v0, v0 + 1, ...; stops with
// too_wide once the span passes the largest offset. A span only grows, so
// checking it once a block gives the same answer as once a row.
struct Scan {
    int64_t lo, hi, v0;
    bool seq;
    bool too_wide;
};

// T is int32_t or int64_t. Callers pass n of at least kMinExamined, so at(0) is always a real row.
template <typename T> Scan scan_ints(const bdta3_col *slot, uint32_t first, uint32_t n)
{
    using U = std::make_unsigned_t<T>;
    const uint8_t *base = slot->data->values;
    auto at = [&](uint32_t k) {
        T v;
        memcpy(&v, base + static_cast<size_t>(map_row(slot, first + k)) * sizeof(T), sizeof(T));
        return v;
    };
    const T v0 = at(0);
    T lo = v0, hi = v0;
    // Wrapped differences: a run that wraps past the type's end spans more
    // than any offset, so the wrap never decides.
    U diff = 0;
    uint32_t from = 0;
#if WV_DTA_AUTO_AVX2
    if constexpr (sizeof(T) == 4) {
        // The vector scans read the cells directly, so they run only without a selector.
        if (slot->row_sel == nullptr && simd_avx2()) {
            int32_t l = 0, h = 0;
            uint32_t df = 0;
            const uint8_t *p = base + static_cast<size_t>(first) * 4u;
            // A span that is too wide ends the scan at once, with seq false.
            if (simd_avx512() ? scan_i32_avx512(p, n, v0, &l, &h, &df, &from)
                              : scan_i32_avx2(p, n, v0, &l, &h, &df, &from))
                return {l, h, v0, false, true};
            // These seed the scalar loop, which goes on from `from` with the same lo, hi and diff.
            lo = l;
            hi = h;
            diff = df;
        }
    }
#endif
    constexpr uint32_t kBlock = 256;
    for (uint32_t b = from; b < n; b += kBlock) {
        const uint32_t e = n - b < kBlock ? n : b + kBlock;
        if (slot->row_sel == nullptr) {
            const uint8_t *p = base + static_cast<size_t>(first) * sizeof(T);
            for (uint32_t k = b; k < e; k++) {
                T v;
                memcpy(&v, p + static_cast<size_t>(k) * sizeof(T), sizeof(T));
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
                // k counts from the start of the run, as the lanes of `want` do in the vector
                // scans.
                diff |= static_cast<U>(static_cast<U>(v) - static_cast<U>(v0) - static_cast<U>(k));
            }
        } else {
            for (uint32_t k = b; k < e; k++) {
                T v = at(k);
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
                diff |= static_cast<U>(static_cast<U>(v) - static_cast<U>(v0) - static_cast<U>(k));
            }
        }
        // __int128 keeps hi - lo exact for any pair of int64 values.
        if (static_cast<__int128>(hi) - lo > kMaxSpan)
            return {lo, hi, v0, false, true};
    }
    // A constant run is also diff != 0 unless n is 1; decide checks hi == lo before seq.
    return {lo, hi, v0, diff == 0, false};
}

// The column byte of an examined column (and the base of form 3).
Plan decide(const bdta3_col *slot, uint16_t type, uint32_t first, uint32_t n)
{
    const coldata *d = slot->data;
    if (d == nullptr)
        return {kByteNulls, 0};
    // With the state in the flag, only flag 2 means NULL, so one such row needs a bitmap;
    // otherwise no null part is written.
    if (d->bool_in_flag != 0) {
        // A BOOLEAN state in the flag: NULL is 2, the values plain.
        for (uint32_t k = 0; k < n; k++)
            if (d->null_flags[map_row(slot, first + k)] == 2)
                return {kByteBitmap, 0};
        return {kByteAll, 0};
    }
    int fk = flags_kind(slot, first, n);
    // Flags above 1 are kept byte for byte in the per-row null part; plain NULLs only need the
    // bitmap.
    if (fk == 2)
        return {kByteNulls, 0};
    if (fk == 1)
        return {kByteBitmap, 0};
    Kind kind = kind_of(type, d);
    // Only NOT-NULL runs of examined length and a known kind reach the form checks.
    if (n < kMinExamined || kind == Kind::none)
        return {kByteAll, 0};
    if (kind == Kind::str) {
        // Strings have just the constant form: every cell must match the first in length, blank
        // count and bytes.
        const colstr *c0 = str_cell(d, map_row(slot, first));
        for (uint32_t k = 1; k < n; k++) {
            const colstr *c = str_cell(d, map_row(slot, first + k));
            if (c->len != c0->len || c->n_blank != c0->n_blank ||
                (c->len > 0 && memcmp(c->data, c0->data, c->len) != 0))
                return {kByteAll, 0};
        }
        return {with_form(BDTA3_FORM_CONST), 0};
    }
    Scan sc =
        kind == Kind::i4 ? scan_ints<int32_t>(slot, first, n) : scan_ints<int64_t>(slot, first, n);
    if (sc.too_wide)
        return {kByteAll, 0};
    // The constant form is tested before the sequence form, so a single repeated value never
    // becomes a sequence.
    if (sc.hi == sc.lo)
        return {with_form(BDTA3_FORM_CONST), 0};
    if (sc.seq)
        return {with_form(BDTA3_FORM_SEQ), 0};
    // The base is the minimum, so each offset v - lo lies between 0 and kMaxSpan.
    return {with_form(BDTA3_FORM_BASE), sc.lo};
}

// A bitmap takes ceil(n/8) bytes (13 rows give 2), per-row flags take n bytes, and NOT_NULL takes
// none.
uint64_t null_part_len(uint8_t byte, uint32_t n)
{
    if ((byte & BDTA3_COL_NOT_NULL) != 0)
        return 0;
    return (byte & BDTA3_COL_BITMAP) != 0 ? (static_cast<uint64_t>(n) + 7u) / 8u : n;
}

// Strings take 8 header bytes plus the cell bytes. Integer constant and sequence forms hold one
// value, and the base form adds 2 bytes a row: a 4-byte base form over 200 rows is 4 + 400 = 404.
uint64_t form_len(const bdta3_col *slot, uint16_t type, uint32_t first, uint32_t n, uint8_t byte)
{
    uint32_t form = BDTA3_COL_FORM(byte);
    Kind kind = kind_of(type, slot->data);
    if (form == BDTA3_FORM_PLAIN || kind == Kind::none)
        return 0;
    if (kind == Kind::str)
        return 8u + str_cell(slot->data, map_row(slot, first))->len;
    uint64_t w = kind == Kind::i4 ? 4u : 8u;
    return form == BDTA3_FORM_BASE ? w + 2ull * n : w;
}

// The null part; ones: a column that says every row holds a value.
void put_nulls(uint8_t *buf, uint32_t *off, const uint16_t *sel, const coldata *d, uint32_t first,
               uint32_t n, uint8_t byte, bool ones)
{
    if ((byte & BDTA3_COL_NOT_NULL) != 0)
        return;
    uint8_t *o = buf + *off;
    auto flag = [&](uint32_t k) {
        uint32_t r = first + k;
        uint8_t f = d->null_flags[sel != nullptr ? sel[r] : r];
        if (d->bool_in_flag != 0)
            return f == 2 ? uint8_t{0} : uint8_t{1};
        // With ones, a 0 flag is written as 1 because the column says every row holds a value;
        // other flags go out unchanged.
        return f == 0 && ones ? uint8_t{1} : f;
    };
    if ((byte & BDTA3_COL_BITMAP) != 0) {
        uint32_t nb = (n + 7u) / 8u;
        // The bitmap starts all set, and bit k%8 of byte k/8 (least significant bit first) is
        // cleared for each row whose flag is 0.
        memset(o, 0xFF, nb);
        for (uint32_t k = 0; k < n; k++)
            if (flag(k) == 0)
                o[k / 8] = static_cast<uint8_t>(o[k / 8] & ~(1u << (k % 8)));
        *off += nb;
        return;
    }
    // Without a selector, ones or a state in the flag, the flags are copied as they are.
    if (sel == nullptr && !ones && d->bool_in_flag == 0)
        memcpy(o, d->null_flags + first, n);
    else
        for (uint32_t k = 0; k < n; k++)
            o[k] = flag(k);
    *off += n;
}

// The constant and sequence forms write only the first value, since the reader rebuilds the rest
// from it. The base form writes the base and then one 16-bit offset per row.
void put_int_form(uint8_t *buf, uint32_t *off, const bdta3_col *slot, Kind kind, uint32_t first,
                  uint32_t n, int64_t base, uint8_t byte)
{
    const coldata *d = slot->data;
    uint8_t *o = buf + *off;
    const uint32_t w = kind == Kind::i4 ? 4u : 8u;
    auto put = [&](int64_t v) {
        if (w == 4)
            wv::store_le32(o, static_cast<uint32_t>(v));
        else
            wv::store_le64(o, static_cast<uint64_t>(v));
        o += w;
    };
    if (BDTA3_COL_FORM(byte) != BDTA3_FORM_BASE) {
        put(int_at(d, kind, map_row(slot, first)));
    } else {
        put(base);
        for (uint32_t k = 0; k < n; k++, o += 2) {
            auto v = static_cast<uint64_t>(int_at(d, kind, map_row(slot, first + k)));
            // The difference is taken modulo 2^64 and cut to 16 bits; within kMaxSpan it is
            // exactly v - base.
            wv::store_le16(o, static_cast<uint16_t>(v - static_cast<uint64_t>(base)));
        }
    }
    *off = static_cast<uint32_t>(o - buf);
}

// Writes nothing for the plain form; the caller writes plain values with pack_values.
void put_form(uint8_t *buf, uint32_t *off, const bdta3_col *slot, uint16_t type, uint32_t first,
              uint32_t n, int64_t base, uint8_t byte)
{
    Kind kind = kind_of(type, slot->data);
    if (BDTA3_COL_FORM(byte) == BDTA3_FORM_PLAIN || kind == Kind::none)
        return;
    if (kind != Kind::str) {
        put_int_form(buf, off, slot, kind, first, n, base, byte);
        return;
    }
    const colstr *c = str_cell(slot->data, map_row(slot, first));
    uint8_t *o = buf + *off;
    // Layout: blank count, length, then the bytes, matching form_len's 8 + len.
    wv::store_le32(o, c->n_blank);
    wv::store_le32(o + 4, c->len);
    if (c->len > 0)
        memcpy(o + 8, c->data, c->len);
    *off += 8u + c->len;
}

// The column plans: up to 100 on the stack, more from the memory object.
struct Plans {
    sess_ctx *ctx;
    rt_memobj *mo;
    Plan local[kLocalPlans];
    Plan *v = local;

    Plans(sess_ctx *c, rt_memobj *m) : ctx(c), mo(m) {}
    ~Plans()
    {
        if (v != local)
            mo_free(ctx, mo, v);
    }
    Plans(const Plans &) = delete;
    Plans &operator=(const Plans &) = delete;

    bool reserve(uint16_t n)
    {
        if (n <= kLocalPlans)
            return true;
        v = static_cast<Plan *>(WV_DTA_ALLOC(ctx, mo, static_cast<uint64_t>(n) * sizeof(Plan)));
        if (v == nullptr) {
            // On failure v goes back to the stack array, so the destructor frees nothing.
            v = local;
            return false;
        }
        return true;
    }
};

// The bitmap made to cover n columns, the bits it had kept.
bool cover(sess_ctx *ctx, rt_memobj *mo, bdta3_pack_ctx *pc, uint16_t n)
{
    if (pc->col_bitmap != nullptr && pc->bitmap_cols >= n)
        return true;
    uint32_t want = (static_cast<uint32_t>(n) + 7u) / 8u;
    auto *bm = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, mo, want > 0 ? want : 1));
    if (bm == nullptr)
        return false;
    memset(bm, 0, want > 0 ? want : 1);
    if (pc->col_bitmap != nullptr) {
        memcpy(bm, pc->col_bitmap, (pc->bitmap_cols + 7u) / 8u);
        mo_free(ctx, mo, pc->col_bitmap);
    }
    pc->col_bitmap = bm;
    pc->bitmap_cols = n;
    return true;
}

// Little-endian layout: rows at 0, columns at 4, total length at 6, original length at 10, flags
// at 14.
void put_head(uint8_t *item, uint32_t rows, uint16_t cols, uint32_t total, uint32_t org,
              uint8_t flags)
{
    wv::store_le32(item, rows);
    wv::store_le16(item + 4, cols);
    wv::store_le32(item + 6, total);
    wv::store_le32(item + 10, org);
    item[14] = flags;
}

// The running average of the compressed share, in whole percent from 1 to
// 100.
uint8_t next_average(uint8_t old, uint32_t zlen, uint32_t payload)
{
    double r = 100.0 * (static_cast<double>(zlen) + kHead) / payload;
    double avg = old == 0 ? trunc(r) : trunc((old + r) / 2.0);
    if (avg < 1.0)
        return 1;
    if (avg > 100.0)
        return 100;
    return static_cast<uint8_t>(avg);
}

} // namespace

WV_EXPORT int32_t bdta3_package_with_buf_auto_mode(sess_ctx *ctx, rt_memobj *memobj,
                                                   const bdta3 *batch, uint32_t first_row,
                                                   uint32_t n_rows, uint8_t *item,
                                                   uint32_t *inout_len, bdta3_pack_ctx *pc)
{
    static const char *const kName = "bdta3_package_with_buf_auto_mode";
    const uint16_t cols = batch->n_cols;
    // Checked before anything is measured, so the context stays as it was.
    if (n_rows > BDTA3_PACK_MAX_ITEM_ROWS) {
        push(ctx, kInvalidParam, kName);
        return kInvalidParam;
    }
    // The learning cycle on a copy: committed only with the item.
    const uint16_t count = static_cast<uint16_t>(pc->n_packages + 1u);
    const uint8_t p = static_cast<uint8_t>(count);
    uint8_t avg = pc->avg_ratio, flags = pc->flags;
    bool reset = false;
    if (count != 1) {
        if (p == 1) {
            avg = 0;
            flags = 0;
            reset = true;
        } else if (p == 4 && avg >= 1 && avg <= 26) {
            flags |= 1u;
        }
    }
    const bool compress = p <= 3 || (flags & 1u) != 0;
    // After learning, only columns whose bit was set in a learning package are examined again; the
    // rest get the per-row flag byte with plain values.
    auto examined = [&](uint16_t j) {
        if (p <= 3)
            return true;
        if (reset || pc->col_bitmap == nullptr || j >= pc->bitmap_cols)
            return false;
        return (pc->col_bitmap[j / 8] & (1u << (j % 8))) != 0;
    };

    Plans plans(ctx, memobj);
    if (!plans.reserve(cols)) {
        push(ctx, kOutOfMemory, kName);
        return kOutOfMemory;
    }
    // Starts with one type byte per column.
    uint64_t payload = cols;
    for (uint16_t j = 0; j < cols; j++) {
        // Each failure before the commit below returns with nothing written and pc unchanged.
        if (has_no_item_form(batch->types[j])) {
            push(ctx, kNoItemForm, kName);
            return kNoItemForm;
        }
        const bdta3_col *slot = &batch->cols[j];
        bool bad = false;
        // Measures the plain values even when a form is chosen, because values_len also validates
        // the column.
        uint64_t plain =
            values_len(slot, batch->types[j], nullptr, first_row, n_rows, false, 1, &bad);
        if (bad) {
            push(ctx, kInvalidParam, kName);
            return kInvalidParam;
        }
        Plan pl =
            examined(j) ? decide(slot, batch->types[j], first_row, n_rows) : Plan{kByteNulls, 0};
        plans.v[j] = pl;
        // Each column takes its byte, its null part, and either its plain values or its form.
        payload += 1u + null_part_len(pl.byte, n_rows);
        payload += BDTA3_COL_FORM(pl.byte) == BDTA3_FORM_PLAIN
                       ? plain
                       : form_len(slot, batch->types[j], first_row, n_rows, pl.byte);
    }
    // The room for the payload after the head is checked; the raw copy on a compression failure
    // needs no more than this.
    if (*inout_len < kHead || payload > *inout_len - kHead) {
        push(ctx, kInvalidParam, kName);
        return kInvalidParam;
    }
    // Grown before the commit so that setting bits at 628 cannot fail.
    if (!cover(ctx, memobj, pc, cols)) {
        push(ctx, kOutOfMemory, kName);
        return kOutOfMemory;
    }
    uint8_t *buf = item;
    uint32_t off = kHead;
    if (compress) {
        // The work buffer grows to the caller's length and is kept in pc for later calls. The
        // payload is built there and compressed into item.
        if (pc->work_size < *inout_len) {
            mo_free(ctx, memobj, pc->work);
            pc->work = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, *inout_len));
            pc->work_size = pc->work != nullptr ? *inout_len : 0;
            if (pc->work == nullptr) {
                push(ctx, kOutOfMemory, kName);
                return kOutOfMemory;
            }
        }
        buf = pc->work;
        off = 0;
    }
    // Commit point: from here on no step returns an error.
    pc->n_packages = count;
    pc->avg_ratio = avg;
    pc->flags = flags;
    if (reset)
        memset(pc->col_bitmap, 0, (pc->bitmap_cols + 7u) / 8u);

    const uint32_t start = off;
    // Each type byte is the low 8 bits of the type code.
    for (uint16_t j = 0; j < cols; j++)
        buf[off++] = static_cast<uint8_t>(batch->types[j]);
    for (uint16_t j = 0; j < cols; j++) {
        const bdta3_col *slot = &batch->cols[j];
        const uint16_t type = batch->types[j];
        const Plan pl = plans.v[j];
        buf[off++] = pl.byte;
        if (slot->data != nullptr)
            put_nulls(buf, &off, slot->row_sel, slot->data, first_row, n_rows, pl.byte,
                      slot->all_not_null != 0);
        else
            // No column data: no row has a value.
            for (uint64_t k = null_part_len(pl.byte, n_rows); k > 0; k--)
                buf[off++] = 0;
        if (BDTA3_COL_FORM(pl.byte) != BDTA3_FORM_PLAIN) {
            put_form(buf, &off, slot, type, first_row, n_rows, pl.base, pl.byte);
            // Marks the column so that it is examined again after learning.
            pc->col_bitmap[j / 8] = static_cast<uint8_t>(pc->col_bitmap[j / 8] | (1u << (j % 8)));
        } else {
            // Rows through the selector only, the plain encodings, ROWIDs
            // in their full form: nothing here can fail.
            pack_values(ctx, buf, &off, slot, type, nullptr, first_row, n_rows, false, 1);
        }
    }
    const uint32_t len = off - start;
    // The written length must equal the measured one, or the room check above would not hold.
    WV_ASSERT(len == payload);
    if (!compress) {
        // Uncompressed head: off already includes the head, so total and original lengths are both
        // the full item length, and the flag is 2.
        put_head(item, n_rows, cols, off, off, 2);
        *inout_len = off;
        return 0;
    }
    // Passed in as the room after the head and set by cpr_compress to the compressed length.
    uint32_t zlen = *inout_len - kHead;
    // If compression fails, the raw payload is stored with flag 2 and the average is not updated.
    if (cpr_compress(item + kHead, &zlen, buf, len) != 0) {
        memcpy(item + kHead, buf, len);
        put_head(item, n_rows, cols, len + kHead, len + kHead, 2);
        *inout_len = len + kHead;
        return 0;
    }
    // Compressed head: the total includes the head, the original length is the payload alone, and
    // the flag is 3.
    put_head(item, n_rows, cols, zlen + kHead, len, 3);
    *inout_len = zlen + kHead;
    // Only successful compressions feed the average that decides compression at p == 4.
    if (len > 0)
        pc->avg_ratio = next_average(pc->avg_ratio, zlen, len);
    return 0;
}

/* ---- Column parts ------------------------------------------------------------ */

WV_EXPORT int32_t bdta3_pack_colnull(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                     const uint16_t *row_sel, const coldata *data,
                                     uint32_t first_row, uint32_t n_rows, uint8_t col_byte)
{
    // Measures the null part from the column byte before writing; the flags go out with ones
    // false, so 0 flags stay 0.
    uint64_t need = null_part_len(col_byte, n_rows);
    if (*offset > buf_size || need > buf_size - *offset)
        return kInvalidParam;
    put_nulls(buf, offset, row_sel, data, first_row, n_rows, col_byte, false);
    return 0;
}

WV_EXPORT int32_t bdta3_pack_coldata_optimize(uint8_t *buf, uint32_t buf_size, uint16_t type,
                                              uint32_t *offset, const bdta3_col *slot,
                                              uint32_t first_row, uint32_t n_rows, int64_t base,
                                              uint8_t col_byte)
{
    // A run of no rows writes nothing and skips validation.
    if (has_no_item_form(type))
        return kNoItemForm;
    if (n_rows == 0)
        return 0;
    bool bad = false;
    values_len(slot, type, nullptr, first_row, n_rows, false, 1, &bad);
    if (bad)
        return kInvalidParam;
    // A plain column byte gives a length of 0, and put_form writes nothing.
    uint64_t need = form_len(slot, type, first_row, n_rows, col_byte);
    if (*offset > buf_size || need > buf_size - *offset)
        return kInvalidParam;
    put_form(buf, offset, slot, type, first_row, n_rows, base, col_byte);
    return 0;
}

WV_EXPORT int32_t bdat3_pack_coldata_int_optimize(uint8_t *buf, uint32_t buf_size, uint32_t *offset,
                                                  const bdta3_col *slot, uint32_t first_row,
                                                  uint32_t n_rows, int64_t base, uint8_t col_byte)
{
    // Type code 7 is one of the 4-byte codes, so the column takes the i4 path when its setter is
    // bdta3_set_int.
    return bdta3_pack_coldata_optimize(buf, buf_size, 7, offset, slot, first_row, n_rows, base,
                                       col_byte);
}

WV_EXPORT int32_t bdat3_pack_coldata_int64_optimize(uint8_t *buf, uint32_t buf_size,
                                                    uint32_t *offset, const bdta3_col *slot,
                                                    uint32_t first_row, uint32_t n_rows,
                                                    int64_t base, uint8_t col_byte)
{
    // Type code 8 takes the i8 path when the column's setter is bdta3_set_int64.
    return bdta3_pack_coldata_optimize(buf, buf_size, 8, offset, slot, first_row, n_rows, base,
                                       col_byte);
}
