// Writing a run of a batch's rows as one packed item (plain or extended
// form, compressed or not), and the length bounds senders size buffers by.
//
// Every buffer writer first measures the exact item it is about to write and
// refuses, with nothing written, a buffer that cannot hold it or a run over
// the item's row limit; the value writers below then copy without a check of
// their own.
#include <string.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define WV_DTA_PACK_AVX2 1
#else
#define WV_DTA_PACK_AVX2 0
#endif

#include "base/check.h"
#include "base/codec.h"
#include "dta/bdta3_internal.h"
#include "dta/bdta3_pack_internal.h"
#include "npar/dl_para.h"
#include "wv/cpr.h"
#include "wv/dta_var.h"
#include "wv/wvdt.h"
#include "wv/wvtime.h"
#include "wv/wverr.h"
#include "wv/wvrd.h"
#include "wv/wvtime_ivl.h"
#include "wv/xdec.h"

using namespace wv::dta;

namespace
{

constexpr uint32_t kHead = BDTA3_PACK_HEAD_LEN;

// The item's k-th row of a column: through the list, then the selector.
struct Rows {
    const bdta3_col *slot;
    const uint32_t *list;
    uint32_t first;
    uint32_t n;

    uint32_t at(uint32_t k) const
    {
        uint32_t r = list != nullptr ? list[first + k] : first + k;
        return map_row(slot, r);
    }
};

// The run is well within the column: every physical row below its capacity.
bool rows_fit(const Rows &rs)
{
    const coldata *d = rs.slot->data;
    if (d == nullptr)
        return true;
    if (rs.list == nullptr && rs.slot->row_sel == nullptr)
        return static_cast<uint64_t>(rs.first) + rs.n <= d->capacity;
    for (uint32_t k = 0; k < rs.n; k++)
        if (rs.at(k) >= d->capacity)
            return false;
    return true;
}

// A BOOLEAN column filled from message values holds its state in the flag
// (0 false, 1 true, 2 NULL); it travels in the ordinary form, flag 1 and
// the value for false and true, NULL for 2, so that false is not lost.
inline bool bool_form(const bdta3_col *slot)
{
    return slot->data != nullptr && slot->data->bool_in_flag != 0;
}
inline uint8_t ordinary_flag(uint8_t f)
{
    return f == 2 ? 0 : (f <= 1 ? 1 : f);
}

inline bool carries(const Rows &rs, uint32_t phys)
{
    if (bool_form(rs.slot))
        return rs.slot->data->null_flags[phys] != 2;
    return rs.slot->all_not_null != 0 || rs.slot->data->null_flags[phys] != 0;
}

template <typename F> void each_value(const Rows &rs, F &&f)
{
    for (uint32_t k = 0; k < rs.n; k++) {
        uint32_t p = rs.at(k);
        if (carries(rs, p))
            f(p);
    }
}

// The rows of the run that carry a value.
#if WV_DTA_PACK_AVX2
// The nonzero bytes of f[0 .. n), 32 at a time; *done how many it looked at.
__attribute__((target("avx2,popcnt"))) uint64_t nonzero_avx2(const uint8_t *f, uint32_t n,
                                                             uint32_t *done)
{
    const __m256i zero = _mm256_setzero_si256();
    uint64_t k = 0;
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + i));
        k += 32u - static_cast<uint32_t>(__builtin_popcount(
                       static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, zero)))));
    }
    *done = i;
    return k;
}

// The same, 128 at a time in two masks counted apart, so that the counts do
// not wait on each other (a packer counts each run twice: measuring, then
// bounding its whole stores).
__attribute__((target("avx512f,avx512bw,popcnt"))) uint64_t
nonzero_avx512(const uint8_t *f, uint32_t n, uint32_t *done)
{
    uint64_t a = 0, b = 0;
    uint32_t i = 0;
    for (; i + 128 <= n; i += 128) {
        __m512i x = _mm512_loadu_si512(f + i);
        __m512i y = _mm512_loadu_si512(f + i + 64);
        a += static_cast<uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(x, x)));
        b += static_cast<uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(y, y)));
    }
    *done = i;
    return a + b;
}
#endif

uint64_t carrying(const Rows &rs)
{
    if (bool_form(rs.slot)) {
        uint64_t k = 0;
        for (uint32_t i = 0; i < rs.n; i++)
            k += carries(rs, rs.at(i)) ? 1u : 0u;
        return k;
    }
    if (rs.slot->all_not_null != 0)
        return rs.n;
    uint64_t k = 0;
    if (rs.list == nullptr && rs.slot->row_sel == nullptr) {
        // Eight flags a word: the top bit of each non-zero byte, counted.
        const uint8_t *fl = rs.slot->data->null_flags + rs.first;
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        uint32_t i = 0;
#if WV_DTA_PACK_AVX2
        if (simd_avx512())
            k = nonzero_avx512(fl, rs.n, &i);
        if (simd_avx2()) {
            uint32_t done = 0;
            k += nonzero_avx2(fl + i, rs.n - i, &done);
            i += done;
        }
#endif
        for (; i + 8 <= rs.n; i += 8) {
            uint64_t x = wv::load_le64(fl + i);
            // The top bits moved to the bytes' lowest and summed by a
            // multiply (no population-count instruction is assumed).
            uint64_t top = ((((x & kLow7) + kLow7) | x) & ~kLow7) >> 7;
            k += (top * 0x0101010101010101ull) >> 56;
        }
        for (; i < rs.n; i++)
            k += fl[i] != 0 ? 1u : 0u;
        return k;
    }
    each_value(rs, [&](uint32_t) { k++; });
    return k;
}

inline const uint8_t *cell(const coldata *d, uint32_t row)
{
    return d->values + static_cast<size_t>(row) * static_cast<uint32_t>(d->step);
}

uint32_t dec_len(const uint8_t *c)
{
    return std::min<uint32_t>(reinterpret_cast<const xdec *>(c)->len, XDEC_REC_MAX_LEN);
}

enum class W : uint8_t {
    none,
    str,
    w4,
    w8,
    dec,
    dec_ext,
    time12,
    time13,
    ivym,
    ivdt,
    ivdt_ext,
    rowid,
    ptr,
    mvcc
};

W writer_of(uint16_t type, bool extended)
{
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 12:
    case 17:
    case 18:
    case 19:
        return W::str;
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
    case 29:
    case 10:
        return W::w4;
    case 8:
    case 11:
        return W::w8;
    case 9:
    case 24:
    case 25:
        return extended ? W::dec_ext : W::dec;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
        return W::time12;
    case 20:
        return W::ivym;
    case 21:
        return extended ? W::ivdt_ext : W::ivdt;
    case 26:
    case 27:
        return W::time13;
    case 28:
        return W::rowid;
    case 52:
        return W::ptr;
    case 53:
        return W::mvcc;
    default:
        return W::none;
    }
}

uint32_t fixed_width(W w, int32_t rowid_mode)
{
    switch (w) {
    case W::w4:
        return 4;
    case W::w8:
        return 8;
    case W::dec:
        return 28;
    case W::time12:
    case W::ivym:
        return 12;
    case W::time13:
        return 13;
    case W::ivdt:
    case W::ivdt_ext:
    case W::mvcc:
        return 24;
    case W::rowid:
        return rowid_mode == 1 ? 12 : 8;
    case W::ptr:
        return 6;
    default:
        return 0;
    }
}

// The exact value bytes a column writer produces for the run.
uint64_t value_bytes(const Rows &rs, W w, int32_t rowid_mode)
{
    if (w == W::none || rs.slot->data == nullptr)
        return 0;
    const coldata *d = rs.slot->data;
    uint64_t sum = 0;
    if (w == W::str) {
        each_value(rs, [&](uint32_t p) { sum += 8u + str_cell(d, p)->len; });
        return sum;
    }
    if (w == W::dec_ext) {
        each_value(rs, [&](uint32_t p) { sum += 4u + dec_len(cell(d, p)); });
        return sum;
    }
    return carrying(rs) * fixed_width(w, rowid_mode);
}

} // namespace

int32_t wv::dta::rowid_mode_of(sess_ctx *ctx, bool extended)
{
    if (!extended)
        return 1;
    // An empty slot means the full form: a host that never said otherwise
    // gets what every reader can take.
    dta_rowid_full_fn f = global_dta_hook.rowid_full;
    return f != nullptr ? (f(ctx, nullptr, nullptr) == 1 ? 1 : 0) : 1;
}

namespace
{

bool marker_check_on()
{
    return wv::dl::para_get(nullptr, wv::dl::PARA_CAST_VARCHAR_MODE) == 1 &&
           wv::dl::para_get(nullptr, wv::dl::PARA_CAST_DIGIT_MODE) == 1;
}

bool has_minmax(const Rows &rs)
{
    const coldata *d = rs.slot->data;
    if (d == nullptr)
        return false;
    for (uint32_t k = 0; k < rs.n; k++) {
        uint8_t f = d->null_flags[rs.at(k)];
        if (f == 5 || f == 6)
            return true;
    }
    return false;
}

uint32_t all_not_null_word(const Rows &rs, bool keep)
{
    const bdta3_col *slot = rs.slot;
    if (bool_form(slot))
        return carrying(rs) == rs.n ? 1 : 0;
    if (keep || slot->all_not_null != 1)
        return slot->all_not_null;
    const coldata *d = slot->data;
    if (d == nullptr || (d->set != bdta3_set_int && d->set != bdta3_set_int64))
        return 1;
    return marker_check_on() && has_minmax(rs) ? 0 : 1;
}

#if WV_DTA_PACK_AVX2
// For each pattern of eight null bytes (bit k set: row k carries a value),
// the lane order that puts the carried 4-byte values first.
struct Compress4 {
    alignas(32) uint32_t idx[256][8];
};
constexpr Compress4 make_compress4()
{
    Compress4 t{};
    for (uint32_t m = 0; m < 256; m++) {
        uint32_t j = 0;
        for (uint32_t k = 0; k < 8; k++)
            if ((m >> k) & 1u)
                t.idx[m][j++] = k;
        for (; j < 8; j++)
            t.idx[m][j] = 0;
    }
    return t;
}
alignas(64) constexpr Compress4 kCompress4 = make_compress4();

// The same for four 8-byte values (two lanes each).
struct Compress8 {
    alignas(32) uint32_t idx[16][8];
};
constexpr Compress8 make_compress8()
{
    Compress8 t{};
    for (uint32_t m = 0; m < 16; m++) {
        uint32_t j = 0;
        for (uint32_t k = 0; k < 4; k++)
            if ((m >> k) & 1u) {
                t.idx[m][j++] = 2 * k;
                t.idx[m][j++] = 2 * k + 1;
            }
        for (; j < 8; j++)
            t.idx[m][j] = 0;
    }
    return t;
}
alignas(64) constexpr Compress8 kCompress8 = make_compress8();

// The carried values of a run with null bytes, packed together: eight rows
// (4-byte values) or four (8-byte values) a step, each step a whole 32-byte
// store of which the rows' values are the first bytes. Steps are taken
// while at least a whole store's worth of values is still to come, so no
// byte lands past the column's values; *k and *o say where it stopped.
template <uint32_t N>
__attribute__((target("avx2,popcnt"))) void compress_avx2(const uint8_t *cells, const uint8_t *fl,
                                                          uint32_t n, uint64_t left, uint32_t *k,
                                                          uint8_t **o)
{
    constexpr uint32_t kRows = N == 4 ? 8 : 4;
    const __m256i zero = _mm256_setzero_si256();
    uint32_t i = *k;
    uint8_t *out = *o;
    while (i + 32 <= n && left >= 32u / N + 32u) {
        // 32 flags at once: one mask, then its steps.
        __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(fl + i));
        uint32_t m = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(f, zero)));
        for (uint32_t s = 0; s < 32; s += kRows) {
            uint32_t bits = (m >> s) & ((1u << kRows) - 1u);
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cells + (i + s) * N));
            const uint32_t *tab = N == 4 ? kCompress4.idx[bits] : kCompress8.idx[bits];
            __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i *>(tab));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                                _mm256_permutevar8x32_epi32(v, idx));
            out += static_cast<size_t>(__builtin_popcount(bits)) * N;
        }
        left -= static_cast<uint32_t>(__builtin_popcount(m));
        i += 32;
    }
    *k = i;
    *o = out;
}

// The same with AVX-512: 64 flags a mask, 16 (or 8) rows a compress, each a
// whole 64-byte store, taken while a whole store's worth of values is still
// to come.
template <uint32_t N>
__attribute__((target("avx512f,avx512bw,popcnt"))) void
compress_avx512(const uint8_t *cells, const uint8_t *fl, uint32_t n, uint64_t left, uint32_t *k,
                uint8_t **o)
{
    constexpr uint32_t kRows = N == 4 ? 16 : 8;
    uint32_t i = *k;
    uint8_t *out = *o;
    while (i + 64 <= n && left >= 64u / N + 64u) {
        __m512i f = _mm512_loadu_si512(fl + i);
        uint64_t m = _mm512_test_epi8_mask(f, f);
        for (uint32_t s = 0; s < 64; s += kRows) {
            const void *src = cells + static_cast<size_t>(i + s) * N;
            __m512i v = _mm512_loadu_si512(src);
            uint32_t bits = static_cast<uint32_t>(m >> s) & ((1u << kRows) - 1u);
            __m512i c = N == 4 ? _mm512_maskz_compress_epi32(static_cast<__mmask16>(bits), v)
                               : _mm512_maskz_compress_epi64(static_cast<__mmask8>(bits), v);
            _mm512_storeu_si512(out, c);
            out += static_cast<size_t>(__builtin_popcount(bits)) * N;
        }
        left -= static_cast<uint64_t>(__builtin_popcountll(m));
        i += 64;
    }
    *k = i;
    *o = out;
}

// Dates to the microsecond form, four cells at a time. The cells' bytes are
// set one per 128-bit lane: year to second at 0-6, the zone's low byte at
// 7, the nanoseconds as a word at 8-11 with zeros at 12-14, the zone's high
// byte at 15; the word is divided by 1,000 with one 52-bit multiply-high
// (exact for every 32-bit value: (n * 4503599627371) >> 52, the error below
// 2^-20 where the fraction of n / 1,000 stays under 0.999), which takes two
// operations less than a 32-bit multiply and a shift and moves the loop
// off the vector ports that bound it. The rows that carry a value are
// packed together as 12 bytes each by a two-source permute; loads and
// stores are masked to the bytes of the rows.
struct DateOut {
    alignas(64) uint8_t idx[16][64];
};
constexpr DateOut make_date_out()
{
    DateOut t{};
    for (uint32_t m = 0; m < 16; m++) {
        uint32_t i = 0;
        for (uint32_t j = 0; j < 4; j++) {
            if (((m >> j) & 1u) == 0)
                continue;
            for (uint32_t b = 0; b < 12; b++) {
                uint32_t src = b < 7     ? 16 * j + b
                               : b < 10  ? 64 + 16 * j + 8 + (b - 7)
                               : b == 10 ? 16 * j + 7
                                         : 16 * j + 15;
                t.idx[m][12 * i + b] = static_cast<uint8_t>(src);
            }
            i++;
        }
    }
    return t;
}
alignas(64) constexpr DateOut kDateOut = make_date_out();
// The bytes a pattern of four null bytes writes: 12 per value.
constexpr uint8_t kDateBytes[16] = {0, 12, 12, 24, 12, 24, 24, 36, 12, 24, 24, 36, 24, 36, 36, 48};

struct DateIn {
    alignas(64) uint8_t idx[64];
    uint64_t kept; // the lane bytes taken from the cells; 12-14 are zero
};
constexpr DateIn make_date_in()
{
    DateIn t{};
    const uint8_t from[16] = {0, 1, 2, 3, 4, 5, 6, 10, 7, 8, 9, 12, 0, 0, 0, 11};
    for (uint32_t j = 0; j < 4; j++)
        for (uint32_t b = 0; b < 16; b++) {
            t.idx[16 * j + b] = static_cast<uint8_t>(13 * j + from[b]);
            if (b < 12 || b == 15)
                t.kept |= 1ull << (16 * j + b);
        }
    return t;
}
alignas(64) constexpr DateIn kDateIn = make_date_in();

// The lanes and the cells of the loop for runs without NULL rows, which
// keeps the 32-bit multiply and a shift ((n * 274877907) >> 38, exact for
// every 32-bit value): there the 52-bit one measured slower. The lane: year
// to second at 0-6, the nanoseconds at 8-11, the zone at 12-13.
struct DateWhole {
    alignas(64) uint8_t in[64];
    alignas(64) uint8_t out[64];
};
constexpr DateWhole make_date_whole()
{
    DateWhole t{};
    const uint8_t from[16] = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 12, 10, 11, 0, 0};
    for (uint32_t j = 0; j < 4; j++) {
        for (uint32_t b = 0; b < 16; b++)
            t.in[16 * j + b] = static_cast<uint8_t>(13 * j + from[b]);
        for (uint32_t b = 0; b < 12; b++)
            t.out[12 * j + b] = static_cast<uint8_t>(b < 7    ? 16 * j + b
                                                     : b < 10 ? 64 + 16 * j + 8 + (b - 7)
                                                              : 16 * j + 12 + (b - 10));
    }
    return t;
}
alignas(64) constexpr DateWhole kDateWhole = make_date_whole();

// flags null: every row carries a value. (GCC 12 takes the intrinsics'
// undefined operands for uninitialised ones.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512ifma,popcnt"))) void
dates_avx512(const uint8_t *cells, const uint8_t *flags, uint32_t n, uint32_t *k, uint8_t **o)
{
    const __m512i in = _mm512_load_si512(kDateIn.idx);
    const __mmask64 kept = kDateIn.kept;
    const __m512i magic = _mm512_set1_epi64(4503599627371ll);
    const __m512i zero = _mm512_setzero_si512();
    uint32_t i = *k;
    uint8_t *out = *o;
    // The values from row i on: what bounds the whole loads and stores.
    uint64_t left = n - i;
    if (flags == nullptr) {
        // Every row a value: eight a step, whole loads and stores while a
        // fifth cell and six values follow the step's last four.
        const __m512i all = _mm512_load_si512(kDateWhole.out);
        const __m512i win = _mm512_load_si512(kDateWhole.in);
        const __m512i magic32 = _mm512_set1_epi64(274877907);
        for (; i + 13 <= n; i += 8) {
            const uint8_t *src = cells + static_cast<size_t>(i) * 13u;
            __m512i a = _mm512_permutexvar_epi8(win, _mm512_loadu_si512(src));
            __m512i b = _mm512_permutexvar_epi8(win, _mm512_loadu_si512(src + 52));
            __m512i ya = _mm512_srli_epi64(_mm512_mul_epu32(a, magic32), 38);
            __m512i yb = _mm512_srli_epi64(_mm512_mul_epu32(b, magic32), 38);
            _mm512_storeu_si512(out, _mm512_permutex2var_epi8(a, all, ya));
            _mm512_storeu_si512(out + 48, _mm512_permutex2var_epi8(b, all, yb));
            out += 96;
            left -= 8;
        }
    }
    if (flags != nullptr) {
        // 64 flags a mask, four rows a step, whole loads and stores while
        // the run and 70 of its values go on past the step's start. The
        // last such start is found from the run's end, which costs a few
        // masks where counting the whole run's values first cost a pass
        // over its null bytes.
        uint32_t last = 0;
        bool some = false;
        {
            uint32_t p = n;
            uint64_t cnt = 0;
            while (p >= 64) {
                __m512i f = _mm512_loadu_si512(flags + p - 64);
                auto c64 = static_cast<uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(f, f)));
                if (cnt + c64 >= 70)
                    break;
                cnt += c64;
                p -= 64;
            }
            while (p > 0 && cnt < 70)
                cnt += flags[--p] != 0 ? 1u : 0u;
            if (cnt >= 70) {
                last = p;
                some = true;
            }
        }
        for (; some && i <= last && i + 65 <= n; i += 64) {
            const uint64_t mask =
                _mm512_test_epi8_mask(_mm512_loadu_si512(flags + i), _mm512_loadu_si512(flags + i));
            // Unrolled whole, so that every step's shift is a constant; the
            // place runs on by one add a step (a short chain), where a
            // count of the mask's lower bits per step cost more than the
            // permutes.
            const uint8_t *src = cells + static_cast<size_t>(i) * 13u;
#pragma GCC unroll 16
            for (uint32_t st = 0; st < 64; st += 4) {
                const uint32_t m = static_cast<uint32_t>(mask >> st) & 15u;
                __m512i x =
                    _mm512_maskz_permutexvar_epi8(kept, in, _mm512_loadu_si512(src + 13u * st));
                __m512i y = _mm512_madd52hi_epu64(zero, x, magic);
                __m512i idx = _mm512_load_si512(kDateOut.idx[m]);
                _mm512_storeu_si512(out, _mm512_permutex2var_epi8(x, idx, y));
                out += kDateBytes[m];
            }
        }
        left = 0;
        uint32_t p = i;
        for (; p + 64 <= n; p += 64) {
            __m512i f = _mm512_loadu_si512(flags + p);
            left += static_cast<uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(f, f)));
        }
        for (; p < n; p++)
            left += flags[p] != 0 ? 1u : 0u;
    }
    for (; i + 4 <= n; i += 4) {
        uint32_t m = 15;
        if (flags != nullptr) {
            uint32_t f;
            memcpy(&f, flags + i, 4);
            // A nonzero byte per row: its lowest bit of four.
            m = 0;
            for (uint32_t j = 0; j < 4; j++)
                m |= ((f >> (8 * j)) & 0xFFu) != 0 ? 1u << j : 0u;
            if (m == 0)
                continue;
        }
        // Whole loads while a fifth cell follows, whole stores while six
        // values are still to come (the next step writes over the rest).
        const uint8_t *src = cells + static_cast<size_t>(i) * 13u;
        __m512i c =
            i + 5 <= n ? _mm512_loadu_si512(src) : _mm512_maskz_loadu_epi8((1ull << 52) - 1, src);
        __m512i x = _mm512_maskz_permutexvar_epi8(kept, in, c);
        __m512i y = _mm512_madd52hi_epu64(zero, x, magic);
        __m512i idx = _mm512_load_si512(kDateOut.idx[m]);
        __m512i r = _mm512_permutex2var_epi8(x, idx, y);
        const uint32_t taken = static_cast<uint32_t>(__builtin_popcount(m));
        const uint32_t bytes = 12u * taken;
        if (left >= 6)
            _mm512_storeu_si512(out, r);
        else
            _mm512_mask_storeu_epi8(out, (1ull << bytes) - 1, r);
        left -= taken;
        out += bytes;
    }
    *k = i;
    *o = out;
}
#pragma GCC diagnostic pop
#endif

/* ---- Value writers ---- */

// Plain: the wire value is the cell's first N bytes as they are, so that a
// run of cells N bytes apart goes in one copy.
template <uint32_t N, bool Plain = false, typename F>
void put_values(uint8_t *buf, uint32_t *off, const Rows &rs, F &&f)
{
    const coldata *d = rs.slot->data;
    uint8_t *o = buf + *off;
    if (rs.list == nullptr && rs.slot->row_sel == nullptr) {
        // The common run: rows in order, no indirection per row.
        const auto step = static_cast<uint32_t>(d->step);
        const uint8_t *c = cell(d, rs.first);
        if (rs.slot->all_not_null != 0) {
            if (Plain && step == N) {
                memcpy(o, c, static_cast<size_t>(rs.n) * N);
                o += static_cast<size_t>(rs.n) * N;
            } else {
                for (uint32_t k = 0; k < rs.n; k++, o += N)
                    f(o, c + static_cast<size_t>(k) * step);
            }
        } else {
            // Branch-free: every row's value is written where the next one
            // goes, and the place moves on only past a row that carries
            // one. Up to the last such row a NULL row's bytes are written
            // over later, so nothing lands past the measured end.
            const uint8_t *fl = d->null_flags + rs.first;
            uint32_t end = rs.n;
            while (end > 0 && fl[end - 1] == 0)
                end--;
            uint32_t k = 0;
#if WV_DTA_PACK_AVX2
            if constexpr (Plain && (N == 4 || N == 8)) {
                if (step == N && simd_avx512()) {
                    uint64_t left = carrying(rs);
                    uint8_t *o0 = o;
                    compress_avx512<N>(c, fl, end, left, &k, &o);
                    left -= static_cast<uint64_t>(o - o0) / N;
                    compress_avx2<N>(c, fl, end, left, &k, &o);
                } else if (step == N && simd_avx2()) {
                    compress_avx2<N>(c, fl, end, carrying(rs), &k, &o);
                }
            }
#endif
            for (; k < end; k++) {
                f(o, c + static_cast<size_t>(k) * step);
                o += fl[k] != 0 ? N : 0u;
            }
        }
        *off = static_cast<uint32_t>(o - buf);
        return;
    }
    each_value(rs, [&](uint32_t p) {
        f(o, cell(d, p));
        o += N;
    });
    *off = static_cast<uint32_t>(o - buf);
}

void put_str(uint8_t *buf, uint32_t *off, const Rows &rs)
{
    const coldata *d = rs.slot->data;
    uint8_t *o = buf + *off;
    each_value(rs, [&](uint32_t p) {
        const colstr *c = str_cell(d, p);
        wv::store_le32(o, c->n_blank);
        wv::store_le32(o + 4, c->len);
        if (c->len > 0)
            memcpy(o + 8, c->data, c->len);
        o += 8u + c->len;
    });
    *off = static_cast<uint32_t>(o - buf);
}

void put_dec_ext(uint8_t *buf, uint32_t *off, const Rows &rs)
{
    const coldata *d = rs.slot->data;
    uint8_t *o = buf + *off;
    each_value(rs, [&](uint32_t p) {
        const uint8_t *c = cell(d, p);
        uint32_t len = dec_len(c);
        wv::store_le32(o, len);
        memcpy(o + 4, reinterpret_cast<const xdec *>(c)->value, len);
        o += 4u + len;
    });
    *off = static_cast<uint32_t>(o - buf);
}

int32_t put_rowids(sess_ctx *ctx, uint8_t *buf, uint32_t *off, const Rows &rs, int32_t mode)
{
    const coldata *d = rs.slot->data;
    int32_t rc = 0;
    for (uint32_t k = 0; k < rs.n && rc >= 0; k++) {
        uint32_t p = rs.at(k);
        if (carries(rs, p))
            rc = bdta3_pack_coldata_rowid_single(ctx, cell(d, p), buf, off, mode);
    }
    return rc < 0 ? rc : 0;
}

} // namespace

namespace wv::dta
{

int32_t pack_values(sess_ctx *ctx, uint8_t *buf, uint32_t *off, const bdta3_col *slot,
                    uint16_t type, const uint32_t *list, uint32_t first, uint32_t n, bool extended,
                    int32_t rowid_mode)
{
    if (has_no_item_form(type))
        return kNoItemForm;
    W w = writer_of(type, extended);
    if (w == W::none || slot->data == nullptr || n == 0)
        return 0;
    Rows rs{slot, list, first, n};
    switch (w) {
    case W::str:
        put_str(buf, off, rs);
        return 0;
    case W::w4:
        if (bool_form(slot)) {
            // The state as the value, for the rows that are not NULL.
            uint8_t *o = buf + *off;
            each_value(rs, [&](uint32_t p) {
                uint8_t f = slot->data->null_flags[p];
                if (f <= 1)
                    wv::store_le32(o, f);
                else
                    memcpy(o, cell(slot->data, p), 4);
                o += 4;
            });
            *off = static_cast<uint32_t>(o - buf);
            return 0;
        }
        put_values<4, true>(buf, off, rs, [](uint8_t *o, const uint8_t *c) { memcpy(o, c, 4); });
        return 0;
    case W::w8:
        put_values<8, true>(buf, off, rs, [](uint8_t *o, const uint8_t *c) { memcpy(o, c, 8); });
        return 0;
    case W::dec:
        // The working value's head and 22 stored bytes; the spare byte and
        // the last one stay home.
        put_values<28>(buf, off, rs, [](uint8_t *o, const uint8_t *c) {
            memcpy(o, c, 3);
            memcpy(o + 3, c + 4, 25);
        });
        return 0;
    case W::dec_ext:
        put_dec_ext(buf, off, rs);
        return 0;
    case W::time12:
#if WV_DTA_PACK_AVX2
        if (rs.list == nullptr && slot->row_sel == nullptr && slot->data->step == 13 &&
            simd_avx512()) {
            const coldata *d = slot->data;
            uint32_t k = 0;
            uint8_t *o = buf + *off;
            const uint8_t *fl = slot->all_not_null != 0 ? nullptr : d->null_flags + first;
            dates_avx512(d->values + static_cast<size_t>(first) * 13u, fl, n, &k, &o);
            *off = static_cast<uint32_t>(o - buf);
            if (k == n)
                return 0;
            // The last rows as the plain form writes them.
            rs = Rows{slot, nullptr, first + k, n - k};
        }
#endif
        // The microsecond form, as wvtime_to_org_fmt writes it, inline:
        // year to second as they are, the nanoseconds cut to microseconds,
        // the zone.
        put_values<12>(buf, off, rs, [](uint8_t *o, const uint8_t *c) {
            wvtime v;
            memcpy(&v, c, sizeof v);
            uint32_t us = static_cast<uint32_t>(wvtime_get_msec(&v)) / 1000u;
            memcpy(o, c, 7);
            o[7] = static_cast<uint8_t>(us);
            o[8] = static_cast<uint8_t>(us >> 8);
            o[9] = static_cast<uint8_t>(us >> 16);
            o[10] = c[10];
            o[11] = c[11];
        });
        return 0;
    case W::time13:
        put_values<13, true>(buf, off, rs, [](uint8_t *o, const uint8_t *c) { memcpy(o, c, 13); });
        return 0;
    case W::ivym:
        put_values<12, true>(buf, off, rs, [](uint8_t *o, const uint8_t *c) { memcpy(o, c, 12); });
        return 0;
    case W::ivdt:
        put_values<24>(buf, off, rs, [](uint8_t *o, const uint8_t *c) {
            interval_dt v;
            memcpy(&v, c, sizeof v);
            int32_t order[6] = {v.days, v.fraction, v.hours, v.minutes, v.type, v.seconds};
            for (int i = 0; i < 6; i++)
                wv::store_le32(o + 4 * i, static_cast<uint32_t>(order[i]));
        });
        return 0;
    case W::ivdt_ext:
        put_values<24>(buf, off, rs, [](uint8_t *o, const uint8_t *c) {
            interval_dt v;
            memcpy(&v, c, sizeof v);
            wv_interval_dt_write_to_rec(&v, o);
        });
        return 0;
    case W::rowid:
        return put_rowids(ctx, buf, off, rs, rowid_mode);
    case W::ptr:
        put_values<6, true>(buf, off, rs, [](uint8_t *o, const uint8_t *c) { memcpy(o, c, 6); });
        return 0;
    case W::mvcc:
        // First, second, third, then fifth before fourth.
        put_values<24>(buf, off, rs, [](uint8_t *o, const uint8_t *c) {
            memcpy(o, c, 18);
            memcpy(o + 18, c + 24, 2);
            memcpy(o + 20, c + 20, 4);
        });
        return 0;
    case W::none:
        break;
    }
    return 0;
}

uint64_t values_len(const bdta3_col *slot, uint16_t type, const uint32_t *list, uint32_t first,
                    uint32_t n, bool extended, int32_t rowid_mode, bool *bad)
{
    Rows rs{slot, list, first, n};
    if (!rows_fit(rs)) {
        *bad = true;
        return 0;
    }
    return value_bytes(rs, writer_of(type, extended), rowid_mode);
}

uint64_t column_len(const bdta3_col *slot, uint16_t type, const uint32_t *list, uint32_t first,
                    uint32_t n, bool extended, bool keep, int32_t rowid_mode, bool *bad)
{
    Rows rs{slot, list, first, n};
    if (!rows_fit(rs)) {
        *bad = true;
        return 0;
    }
    uint32_t word = all_not_null_word(rs, keep);
    return 4u + (word == 0 ? n : 0u) + value_bytes(rs, writer_of(type, extended), rowid_mode);
}

} // namespace wv::dta

namespace
{

struct Job {
    sess_ctx *ctx;
    const bdta3 *b;
    uint32_t first;
    uint32_t n;
    const uint32_t *list;
    bool extended;
    bool keep;
    bool dec_as_9;
    int32_t rowid_mode;
};

uint16_t code_on_wire(const Job &j, uint16_t t)
{
    if (j.dec_as_9 && (t == 24 || t == 25))
        return 9;
    if (j.extended && t == 28 && j.rowid_mode != 1)
        return 8;
    return t;
}

// The exact payload (from the type codes on); -838 for a run the item
// cannot take, -6119 for a column it has no form for.
int32_t measure(const Job &j, uint64_t *len)
{
    if (j.n > BDTA3_PACK_MAX_ITEM_ROWS)
        return kInvalidParam;
    uint64_t sum = 2ull * j.b->n_cols + (j.extended ? 4ull * j.b->n_cols : 0u);
    for (uint16_t c = 0; c < j.b->n_cols; c++) {
        if (has_no_item_form(j.b->types[c]))
            return kNoItemForm;
        bool bad = false;
        sum += column_len(&j.b->cols[c], j.b->types[c], j.list, j.first, j.n, j.extended, j.keep,
                          j.rowid_mode, &bad);
        if (bad)
            return kInvalidParam;
    }
    *len = sum;
    return 0;
}

// Writes the payload at buf + *off; base is where offsets are counted from
// in the item's reading (the write offset itself). 0 or a column's code.
int32_t write_payload(const Job &j, uint8_t *buf, uint32_t *off, const char *name)
{
    const bdta3 *b = j.b;
    for (uint16_t c = 0; c < b->n_cols; c++) {
        wv::store_le16(buf + *off, code_on_wire(j, b->types[c]));
        *off += 2;
    }
    uint32_t off_at = *off;
    if (j.extended)
        *off += 4u * b->n_cols;
    for (uint16_t c = 0; c < b->n_cols; c++) {
        const bdta3_col *slot = &b->cols[c];
        if (j.extended)
            wv::store_le32(buf + off_at + 4u * c, *off);
        Rows rs{slot, j.list, j.first, j.n};
        uint32_t word = all_not_null_word(rs, j.keep);
        wv::store_le32(buf + *off, word);
        *off += 4;
        if (word == 0) {
            uint8_t *o = buf + *off;
            const coldata *d = slot->data;
            if (d == nullptr)
                memset(o, 0, j.n);
            else if (bool_form(slot))
                for (uint32_t k = 0; k < j.n; k++)
                    o[k] = ordinary_flag(d->null_flags[rs.at(k)]);
            else if (j.list == nullptr && slot->row_sel == nullptr)
                memcpy(o, d->null_flags + j.first, j.n);
            else
                for (uint32_t k = 0; k < j.n; k++)
                    o[k] = d->null_flags[rs.at(k)];
            *off += j.n;
        }
        int32_t rc = pack_values(j.ctx, buf, off, slot, b->types[c], j.list, j.first, j.n,
                                 j.extended, j.rowid_mode);
        if (rc < 0) {
            push(j.ctx, rc, "bdta3_pack_coldata");
            push(j.ctx, rc, name);
            return rc;
        }
    }
    return 0;
}

void put_head(uint8_t *item, uint32_t rows, uint16_t cols, uint32_t total, uint32_t org,
              uint8_t flags)
{
    wv::store_le32(item, rows);
    wv::store_le16(item + 4, cols);
    wv::store_le32(item + 6, total);
    wv::store_le32(item + 10, org);
    item[14] = flags;
}

// Compresses payload[0 .. len) into the item at byte 15 with room bytes, or
// copies it there when that fails. The item's length.
uint32_t finish_compressed(uint8_t *item, uint32_t room, const uint8_t *payload, uint32_t len,
                           uint32_t rows, uint16_t cols, uint8_t flags)
{
    uint32_t zlen = room;
    if (cpr_compress(item + kHead, &zlen, payload, len) == 0) {
        put_head(item, rows, cols, zlen + kHead, len, flags);
        return zlen + kHead;
    }
    memmove(item + kHead, payload, len);
    put_head(item, rows, cols, len + kHead, len + kHead, 0);
    return len + kHead;
}

// The shared body of the buffer writers. work: a work buffer of at least
// *inout bytes, or null to write uncompressed. Returns 0, -838 (nothing
// written) or a column's code.
int32_t write_item(const Job &j, uint8_t *item, uint32_t *inout, uint32_t header_rows,
                   uint8_t *work, uint8_t flags, const char *name)
{
    uint64_t payload = 0;
    int32_t rc = measure(j, &payload);
    if (rc == 0 && (*inout < kHead || payload > *inout - kHead))
        rc = kInvalidParam;
    if (rc < 0) {
        push(j.ctx, rc, name);
        return rc;
    }
    uint16_t cols = j.b->n_cols;
    if (work == nullptr) {
        uint32_t off = kHead;
        put_head(item, header_rows, cols, 0, 0, 0);
        rc = write_payload(j, item, &off, name);
        if (rc < 0)
            return rc;
        WV_ASSERT(off == kHead + payload);
        wv::store_le32(item + 6, off);
        wv::store_le32(item + 10, off);
        *inout = off;
        return 0;
    }
    uint32_t off = 0;
    rc = write_payload(j, work, &off, name);
    if (rc < 0)
        return rc;
    WV_ASSERT(off == payload);
    *inout = finish_compressed(item, *inout - kHead, work, off, header_rows, cols, flags);
    return 0;
}

Job job(sess_ctx *ctx, const bdta3 *b, uint32_t first, uint32_t n, const uint32_t *list,
        bool extended, bool keep, bool dec_as_9)
{
    return Job{ctx, b, first, n, list, extended, keep, dec_as_9, rowid_mode_of(ctx, extended)};
}

} // namespace

/* ---- Writers ----------------------------------------------------------------- */

WV_EXPORT uint8_t *bdta3_package_with_space_low(sess_ctx *ctx, rt_memobj *memobj,
                                                const bdta3 *batch, uint32_t first_row,
                                                uint32_t n_rows, uint8_t *item, uint32_t *inout_len,
                                                int32_t mode, const uint32_t *rows,
                                                int32_t extended, int32_t *code)
{
    if (code != nullptr)
        *code = 0;
    Job j = job(ctx, batch, first_row, n_rows, rows, extended != 0, extended != 0, true);
    uint8_t *work = nullptr;
    // A work buffer that cannot be had means an uncompressed item.
    if ((mode & 1) != 0)
        work = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, *inout_len > 0 ? *inout_len : 1));
    int32_t rc = write_item(j, item, inout_len, n_rows, work, 1, "bdta3_package_with_space_low");
    mo_free(ctx, memobj, work);
    if (rc < 0 && code != nullptr)
        *code = rc;
    return item;
}

WV_EXPORT uint8_t *bdta3_package_with_space(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch,
                                            uint32_t first_row, uint32_t n_rows, uint8_t *item,
                                            uint32_t *inout_len, int32_t mode, const uint32_t *rows)
{
    return bdta3_package_with_space_low(ctx, memobj, batch, first_row, n_rows, item, inout_len,
                                        mode, rows, 0, nullptr);
}

WV_EXPORT int32_t bdta3_package_with_buf_ex(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch,
                                            uint32_t first_row, uint32_t n_rows, uint8_t *item,
                                            uint32_t *inout_len, int32_t mode, const uint32_t *rows)
{
    static const char *const kName = "bdta3_package_with_buf_ex";
    Job j = job(ctx, batch, first_row, n_rows, rows, false, false, false);
    uint8_t *work = nullptr;
    if (mode == 1) {
        work = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, *inout_len > 0 ? *inout_len : 1));
        if (work == nullptr) {
            push(ctx, kOutOfMemory, kName);
            return kOutOfMemory;
        }
    }
    int32_t rc = write_item(j, item, inout_len, n_rows, work, static_cast<uint8_t>(mode), kName);
    mo_free(ctx, memobj, work);
    return rc;
}

WV_EXPORT int32_t bdta3_package_with_buf(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch,
                                         uint32_t first_row, uint32_t n_rows, uint8_t *item,
                                         uint32_t *inout_len, uint32_t header_rows, int32_t mode,
                                         bdta3_pack_ctx *pctx)
{
    static const char *const kName = "bdta3_package_with_buf";
    if (mode == 2 && pctx != nullptr)
        return bdta3_package_with_buf_auto_mode(ctx, memobj, batch, first_row, n_rows, item,
                                                inout_len, pctx);
    Job j = job(ctx, batch, first_row, n_rows, nullptr, false, false, false);
    uint8_t *work = nullptr;
    bool temporary = false;
    if ((mode & 1) != 0) {
        uint32_t want = *inout_len > 0 ? *inout_len : 1;
        if (pctx == nullptr) {
            work = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, want));
            temporary = true;
        } else {
            // The stream's buffer, kept from call to call.
            if (pctx->work_size < want) {
                mo_free(ctx, memobj, pctx->work);
                pctx->work = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, want));
                pctx->work_size = pctx->work != nullptr ? want : 0;
            }
            work = pctx->work;
        }
        if (work == nullptr) {
            push(ctx, kOutOfMemory, kName);
            return kOutOfMemory;
        }
    }
    int32_t rc = write_item(j, item, inout_len, header_rows, work, 1, kName);
    if (temporary)
        mo_free(ctx, memobj, work);
    return rc;
}

WV_EXPORT uint8_t *bdta3_package(sess_ctx *ctx, rt_memobj *memobj, const bdta3 *batch,
                                 uint32_t *out_len, uint32_t first_row, uint32_t n_rows,
                                 int32_t compress)
{
    Job j = job(ctx, batch, first_row, n_rows, nullptr, false, false, true);
    uint64_t payload = 0;
    if (int32_t rc = measure(j, &payload); rc < 0) {
        push(ctx, rc, "bdta3_package");
        return nullptr;
    }
    // The bound of the run with a header's room to spare, as senders expect
    // of this entry's allocation.
    uint64_t bound = static_cast<uint64_t>(kHead) + payload + kHead;
    if (bound > UINT32_MAX / 2)
        return nullptr;
    auto b = static_cast<uint32_t>(bound);
    auto *item = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, compress ? 2ull * b : b));
    if (item == nullptr)
        return nullptr;
    uint32_t len = b;
    if (!compress) {
        write_item(j, item, &len, n_rows, nullptr, 0, "bdta3_package");
    } else {
        // The payload in the upper half, compressed into the lower one.
        uint32_t off = 0;
        write_payload(j, item + b, &off, "bdta3_package");
        len = finish_compressed(item, b - kHead, item + b, off, n_rows, batch->n_cols, 1);
    }
    if (out_len != nullptr)
        *out_len = len;
    return item;
}

/* ---- Column writers ---------------------------------------------------------- */

WV_EXPORT int32_t bdta3_pack_coldata(sess_ctx *ctx, uint8_t *buf, uint32_t buf_size,
                                     uint32_t *offset, const bdta3 *batch, const uint32_t *rows,
                                     uint16_t c, uint32_t first_row, uint32_t n_rows,
                                     int32_t extended)
{
    static const char *const kName = "bdta3_pack_coldata";
    if (has_no_item_form(batch->types[c])) {
        push(ctx, kNoItemForm, kName);
        return kNoItemForm;
    }
    const bdta3_col *slot = &batch->cols[c];
    Rows rs{slot, rows, first_row, n_rows};
    int32_t mode = rowid_mode_of(ctx, extended != 0);
    if (!rows_fit(rs) || *offset > buf_size ||
        value_bytes(rs, writer_of(batch->types[c], extended != 0), mode) > buf_size - *offset) {
        push(ctx, kInvalidParam, kName);
        return kInvalidParam;
    }
    int32_t rc = pack_values(ctx, buf, offset, slot, batch->types[c], rows, first_row, n_rows,
                             extended != 0, mode);
    if (rc < 0)
        push(ctx, rc, kName);
    return rc;
}

WV_EXPORT int32_t bdta3_pack_coldata_rowid_single(sess_ctx *ctx, const void *cell, uint8_t *buf,
                                                  uint32_t *offset, int32_t mode)
{
    wvrd rd;
    memcpy(&rd, cell, sizeof rd);
    uint8_t *o = buf + *offset;
    if (mode == 1) {
        auto row = static_cast<uint64_t>(rd.row);
        wv::store_be16(o, static_cast<uint16_t>(rd.first));
        wv::store_be32(o + 2, static_cast<uint32_t>(rd.second));
        wv::store_be16(o + 6, static_cast<uint16_t>(row >> 32));
        wv::store_be32(o + 8, static_cast<uint32_t>(row));
        *offset += 12;
        return 0;
    }
    dta_rowid_encode8_fn enc = global_dta_hook.rowid_encode8;
    if (enc == nullptr)
        return kInternal;
    uint8_t v[8];
    int32_t rc = enc(ctx, cell, v, sizeof v);
    if (rc < 0)
        return rc;
    memcpy(o, v, 8);
    *offset += 8;
    return 0;
}

WV_EXPORT uint32_t bdta3_pack_coldata_get_is_all_not_null(sess_ctx *, const bdta3_col *slot,
                                                          uint32_t first_row, uint32_t n_rows,
                                                          int32_t keep)
{
    return all_not_null_word(Rows{slot, nullptr, first_row, n_rows}, keep != 0);
}

WV_EXPORT int32_t bdta3_col_has_minmax(const bdta3_col *slot, uint32_t first_row, uint32_t n_rows)
{
    return has_minmax(Rows{slot, nullptr, first_row, n_rows}) ? 1 : 0;
}

/* ---- Length bounds ----------------------------------------------------------- */

namespace
{

uint32_t saturate(uint64_t v)
{
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The value bytes of a bound: per-row widths by code, and the variable
// codes summed over the rows that carry a value. site: the plain form's
// older table.
uint64_t bound_values(const Rows &rs, uint16_t t, bool extended, int32_t rowid_mode, bool site)
{
    uint64_t n = rs.n;
    switch (t) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 10:
    case 13:
    case 29:
        return 4 * n;
    case 8:
    case 11:
        return 8 * n;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
        return (site ? 13 : 12) * n;
    case 20:
        return 12 * n;
    case 21:
    case 53:
        return 24 * n;
    case 26:
    case 27:
        return 13 * n;
    case 28:
        return (site || rowid_mode == 1 ? 12 : 8) * n;
    case 52:
        return 6 * n;
    case 9:
    case 24:
    case 25:
        if (!extended || site)
            return 28 * n;
        if (rs.slot->data == nullptr)
            return 0;
        {
            uint64_t sum = 0;
            each_value(rs, [&](uint32_t p) { sum += 4u + dec_len(cell(rs.slot->data, p)); });
            return sum;
        }
    default:
        break;
    }
    if (rs.slot->data == nullptr)
        return 0;
    if (class_of(t) != Cls::str)
        return 8 * carrying(rs);
    uint64_t sum = 0;
    each_value(rs, [&](uint32_t p) { sum += 8u + str_cell(rs.slot->data, p)->len; });
    return sum;
}

uint64_t bound(const bdta3 *b, uint32_t first, uint32_t n, const uint32_t *list, bool extended,
               int32_t rowid_mode, bool site)
{
    uint64_t start = kHead + 2ull * b->n_cols + (extended ? 4ull * b->n_cols : 0u);
    if (n == 0)
        return start + 4ull * b->n_cols;
    for (uint16_t c = 0; c < b->n_cols; c++) {
        Rows rs{&b->cols[c], list, first, n};
        start += 4u + n + bound_values(rs, b->types[c], extended, rowid_mode, site);
    }
    return start;
}

} // namespace

WV_EXPORT uint32_t bdta3_get_byte_len_low_ex(const bdta3 *batch, uint32_t first_row,
                                             uint32_t n_rows, const uint32_t *rows,
                                             int32_t extended, int32_t rowid_mode)
{
    return saturate(bound(batch, first_row, n_rows, rows, extended != 0, rowid_mode, false));
}

WV_EXPORT uint32_t bdta3_get_byte_len_low(const bdta3 *batch, uint32_t first_row, uint32_t n_rows,
                                          const uint32_t *rows)
{
    return bdta3_get_byte_len_low_ex(batch, first_row, n_rows, rows, 0, 1);
}

WV_EXPORT uint32_t bdta3_get_byte_len(const bdta3 *batch)
{
    return batch != nullptr ? bdta3_get_byte_len_low(batch, 0, batch->n_rows, nullptr) : 0;
}

WV_EXPORT uint32_t bdta3_get_byte_len_with_site_ex(const bdta3 *batch, uint32_t first_row,
                                                   uint32_t n_rows, const uint32_t *rows)
{
    if (n_rows == 0)
        return 0;
    return saturate(bound(batch, first_row, n_rows, rows, false, 1, true));
}

WV_EXPORT uint32_t bdta3_get_byte_len_with_site(const bdta3 *batch, uint32_t first_row,
                                                uint32_t n_rows, uint32_t *out_rows)
{
    if (out_rows != nullptr)
        *out_rows = n_rows;
    return bdta3_get_byte_len_with_site_ex(batch, first_row, n_rows, nullptr);
}
