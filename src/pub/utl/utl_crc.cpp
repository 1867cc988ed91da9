// CRC-32 and CRC-32C. The table computation is slicing by 8; CRC-32C also has
// an instruction path for processors with SSE4.2, and CRC-32 one that folds
// with the carry-less multiply (utl_crc_fold.cpp), each picked at run time so
// that the library runs on any x86-64 and needs no special flags elsewhere.
#include <string.h>

#include <array>
#include <type_traits>

#include "base/codec.h"
#include "pub/utl/utl_crc_internal.h"
#include "wv/utl_crc.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#include <wmmintrin.h>
#define WV_CRC_HAVE_HW 1
#else
#define WV_CRC_HAVE_HW 0
#endif

namespace
{

constexpr uint32_t kPolyCrc32 = 0xEDB88320u;
constexpr uint32_t kPolyCrc32c = 0x82F63B78u;

constexpr uint32_t byte_entry(uint32_t poly, uint32_t b)
{
    uint32_t r = b;
    for (int k = 0; k < 8; k++)
        r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
    return r;
}

// Entry i of the eight slice rows laid out row after row: row k holds the
// CRC of a byte followed by k zero bytes.
constexpr uint32_t slice_entry(uint32_t poly, uint32_t i)
{
    uint32_t r = byte_entry(poly, i & 0xFF);
    for (uint32_t k = 0; k < (i >> 8); k++)
        r = (r >> 8) ^ byte_entry(poly, r & 0xFF);
    return r;
}

} // namespace

// The tables are exported C arrays, so they are spelled out element by element
// through these expansions and still computed by the compiler.
#define WV_CRC_E4(p, i)                                                                            \
    slice_entry(p, (i)), slice_entry(p, (i) + 1), slice_entry(p, (i) + 2), slice_entry(p, (i) + 3)
#define WV_CRC_E16(p, i)                                                                           \
    WV_CRC_E4(p, (i)), WV_CRC_E4(p, (i) + 4), WV_CRC_E4(p, (i) + 8), WV_CRC_E4(p, (i) + 12)
#define WV_CRC_E64(p, i)                                                                           \
    WV_CRC_E16(p, (i)), WV_CRC_E16(p, (i) + 16), WV_CRC_E16(p, (i) + 32), WV_CRC_E16(p, (i) + 48)
#define WV_CRC_E256(p, i)                                                                          \
    WV_CRC_E64(p, (i)), WV_CRC_E64(p, (i) + 64), WV_CRC_E64(p, (i) + 128), WV_CRC_E64(p, (i) + 192)
#define WV_CRC_TABLE(p)                                                                            \
    {WV_CRC_E256(p, 0)}, {WV_CRC_E256(p, 256)}, {WV_CRC_E256(p, 512)}, {WV_CRC_E256(p, 768)},      \
        {WV_CRC_E256(p, 1024)}, {WV_CRC_E256(p, 1280)}, {WV_CRC_E256(p, 1536)},                    \
    {                                                                                              \
        WV_CRC_E256(p, 1792)                                                                       \
    }

extern "C" {
constinit const uint32_t crc32_arr[8][256] = {WV_CRC_TABLE(kPolyCrc32)};
constinit const uint32_t crc32c_arr[8][256] = {WV_CRC_TABLE(kPolyCrc32c)};
}

namespace
{

using wv::load_le16;
using wv::load_le32;
using wv::load_le64;

// An 8-byte block as two 4-byte units, each with its bytes reversed.
inline uint64_t swap_units(uint64_t w)
{
    uint64_t s = __builtin_bswap64(w);
    return (s >> 32) | (s << 32);
}

// Shifting a raw register over n zero bytes multiplies it by x^(8n) modulo
// the polynomial. Independent streams over adjacent blocks are joined with
// such shifts, which these tables turn into four lookups for one fixed block
// length.
using wv::crc::mult_mod_p;
using wv::crc::x_pow_mod_p;

using ShiftTable = std::array<std::array<uint32_t, 256>, 4>;

constexpr ShiftTable make_shift_table(uint32_t poly, uint64_t bytes)
{
    ShiftTable t{};
    uint32_t op = x_pow_mod_p(poly, 8 * bytes);
    for (int k = 0; k < 4; k++)
        for (uint32_t i = 0; i < 256; i++)
            t[k][i] = mult_mod_p(poly, op, i << (8 * k));
    return t;
}

inline uint32_t shift_by_table(const ShiftTable &t, uint32_t c)
{
    return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
}

// Table computation over one polynomial's slice rows. Registers are raw:
// the callers invert before and after. One slicing step waits on the one
// before it, so longer buffers run three steps at a time on three adjacent
// blocks and join the three registers.
template <const uint32_t (&T)[8][256], uint32_t Poly> struct Soft {
    static constexpr size_t kBlockLong = 2048;
    static constexpr size_t kBlockShort = 256;
    static constexpr ShiftTable kShiftLong = make_shift_table(Poly, kBlockLong);
    static constexpr ShiftTable kShiftShort = make_shift_table(Poly, kBlockShort);

    static uint32_t byte(uint32_t r, uint8_t b) { return (r >> 8) ^ T[0][(r ^ b) & 0xFF]; }

    static uint32_t step8(uint32_t r, uint64_t w)
    {
        uint32_t lo = r ^ static_cast<uint32_t>(w);
        uint32_t hi = static_cast<uint32_t>(w >> 32);
        return T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^
               T[3][hi & 0xFF] ^ T[2][(hi >> 8) & 0xFF] ^ T[1][(hi >> 16) & 0xFF] ^ T[0][hi >> 24];
    }

    template <bool BE> static uint64_t word(const uint8_t *p)
    {
        uint64_t w = load_le64(p);
        return BE ? swap_units(w) : w;
    }

    template <bool BE>
    static uint32_t three(uint32_t r0, const uint8_t *p, size_t block, const ShiftTable &t)
    {
        uint32_t r1 = 0, r2 = 0;
        for (const uint8_t *end = p + block; p < end; p += 8) {
            r0 = step8(r0, word<BE>(p));
            r1 = step8(r1, word<BE>(p + block));
            r2 = step8(r2, word<BE>(p + 2 * block));
        }
        return shift_by_table(t, shift_by_table(t, r0) ^ r1) ^ r2;
    }

    template <bool BE> static uint32_t run(uint32_t r, const uint8_t *p, size_t n)
    {
        for (; n >= 3 * kBlockLong; p += 3 * kBlockLong, n -= 3 * kBlockLong)
            r = three<BE>(r, p, kBlockLong, kShiftLong);
        for (; n >= 3 * kBlockShort; p += 3 * kBlockShort, n -= 3 * kBlockShort)
            r = three<BE>(r, p, kBlockShort, kShiftShort);
        for (; n >= 8; p += 8, n -= 8)
            r = step8(r, word<BE>(p));
        if constexpr (BE) {
            if (n >= 4) {
                r = byte(byte(byte(byte(r, p[3]), p[2]), p[1]), p[0]);
                p += 4;
                n -= 4;
            }
            if (n >= 2) {
                r = byte(byte(r, p[1]), p[0]);
                p += 2;
                n -= 2;
            }
        }
        for (; n > 0; n--)
            r = byte(r, *p++);
        return r;
    }

    static uint32_t zeros(uint32_t r, size_t n)
    {
        for (; n > 0; n--)
            r = byte(r, 0);
        return r;
    }
};

using Crc32 = Soft<crc32_arr, kPolyCrc32>;
using Crc32c = Soft<crc32c_arr, kPolyCrc32c>;

inline const uint8_t *as_bytes(const void *bytes, uint32_t &len)
{
    if (bytes == nullptr)
        len = 0;
    return static_cast<const uint8_t *>(bytes);
}

template <typename Run> inline uint32_t whole(const void *bytes, uint32_t len, Run run)
{
    const uint8_t *p = as_bytes(bytes, len);
    return ~run(0xFFFFFFFFu, p, len);
}

// The bytes before the field, the field as zeros or nothing, then the bytes
// after it as a sequence of its own. Offsets the caller got wrong never lead
// outside the buffer: the field is cut at its end.
template <typename Run, typename Zeros>
inline uint32_t with_field(const void *bytes, uint32_t len, uint32_t off, bool leave_out, Run run,
                           Zeros zeros)
{
    const uint8_t *p = as_bytes(bytes, len);
    if (off >= len)
        return ~run(0xFFFFFFFFu, p, len);
    uint32_t field = len - off < 4 ? len - off : 4;
    uint32_t r = run(0xFFFFFFFFu, p, off);
    if (!leave_out)
        r = zeros(r, field);
    uint32_t after = off + field;
    return ~run(r, p + after, len - after);
}

constexpr auto crc32_le = [](uint32_t r, const uint8_t *p, size_t n) {
    return Crc32::run<false>(r, p, n);
};
constexpr auto crc32_be = [](uint32_t r, const uint8_t *p, size_t n) {
    return Crc32::run<true>(r, p, n);
};
constexpr auto crc32_zeros = [](uint32_t r, size_t n) { return Crc32::zeros(r, n); };
constexpr auto crc32c_le = [](uint32_t r, const uint8_t *p, size_t n) {
    return Crc32c::run<false>(r, p, n);
};
constexpr auto crc32c_be = [](uint32_t r, const uint8_t *p, size_t n) {
    return Crc32c::run<true>(r, p, n);
};
constexpr auto crc32c_zeros = [](uint32_t r, size_t n) { return Crc32c::zeros(r, n); };

#if WV_CRC_HAVE_HW

// The instruction path joins its three streams by the tables above for its
// fixed long block, or by a carry-less multiply with x^(8n-33), whose product
// the CRC-32C instruction itself reduces, for a block of any length.
//
// The long block keeps the joins rare; a buffer shorter than three of them
// (or its rest) goes through one pass of three streams of the largest
// multiple of 8 that fits when it is long enough to pay for the join.
constexpr size_t kBlockLong = 4096;
constexpr size_t kMinStreamsPass = 3 * 48;
constexpr ShiftTable kShiftLong = make_shift_table(kPolyCrc32c, kBlockLong);

// kMulConst[m]: x^(64m - 33), the multiplier that shifts over 8m bytes.
constexpr size_t kMulWords = 2 * kBlockLong / 8;
using MulTable = std::array<uint32_t, kMulWords + 1>;

constexpr MulTable make_mul_table()
{
    MulTable t{};
    uint32_t x64 = x_pow_mod_p(kPolyCrc32c, 64);
    uint32_t k = x_pow_mod_p(kPolyCrc32c, 31);
    for (size_t m = 1; m <= kMulWords; m++) {
        t[m] = k;
        k = mult_mod_p(kPolyCrc32c, x64, k);
    }
    return t;
}

constexpr MulTable kMulConst = make_mul_table();

#define WV_SSE42 __attribute__((target("sse4.2")))
#define WV_SSE42_CLMUL __attribute__((target("sse4.2,pclmul")))

struct JoinByTable {
    static WV_SSE42 uint64_t join(uint64_t c0, uint64_t c1, uint64_t c2, size_t)
    {
        uint32_t c = shift_by_table(kShiftLong, static_cast<uint32_t>(c0));
        c = shift_by_table(kShiftLong, c ^ static_cast<uint32_t>(c1));
        return c ^ c2;
    }
};

struct JoinByClmul {
    static WV_SSE42_CLMUL uint64_t shift(uint64_t c, uint32_t k)
    {
        __m128i p = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(c)),
                                         _mm_cvtsi32_si128(static_cast<int32_t>(k)), 0);
        return _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(p)));
    }

    static WV_SSE42_CLMUL uint64_t join(uint64_t c0, uint64_t c1, uint64_t c2, size_t block)
    {
        size_t m = block / 8;
        return shift(c0, kMulConst[2 * m]) ^ shift(c1, kMulConst[m]) ^ c2;
    }
};

template <bool BE> WV_SSE42 inline uint64_t hw_word(const uint8_t *p)
{
    uint64_t w = load_le64(p);
    return BE ? swap_units(w) : w;
}

// Three streams over three adjacent blocks of block bytes (a multiple of 8).
template <bool BE, typename Join>
WV_SSE42 inline uint64_t hw_three(uint64_t c0, const uint8_t *p, size_t block)
{
    uint64_t c1 = 0, c2 = 0;
    const uint8_t *end = p + block;
    do {
        c0 = _mm_crc32_u64(c0, hw_word<BE>(p));
        c1 = _mm_crc32_u64(c1, hw_word<BE>(p + block));
        c2 = _mm_crc32_u64(c2, hw_word<BE>(p + 2 * block));
        p += 8;
    } while (p < end);
    return Join::join(c0, c1, c2, block);
}

// Processors with the CRC-32C instruction but no carry-less multiply join
// only long blocks. Only the join by multiply is compiled for that
// instruction, so nothing else can use it on a processor without it.
template <bool BE, bool Clmul> WV_SSE42 uint32_t hw_run(uint32_t r, const uint8_t *p, size_t n)
{
    using Join = std::conditional_t<Clmul, JoinByClmul, JoinByTable>;
    uint64_t c = r;
    for (; n >= 3 * kBlockLong; p += 3 * kBlockLong, n -= 3 * kBlockLong)
        c = hw_three<BE, Join>(c, p, kBlockLong);
    if (Clmul && n >= kMinStreamsPass) {
        size_t block = n / 24 * 8;
        c = hw_three<BE, Join>(c, p, block);
        p += 3 * block;
        n -= 3 * block;
    }
    for (; n >= 8; p += 8, n -= 8)
        c = _mm_crc32_u64(c, hw_word<BE>(p));
    uint32_t c32 = static_cast<uint32_t>(c);
    if (n >= 4) {
        uint32_t v = load_le32(p);
        c32 = _mm_crc32_u32(c32, BE ? __builtin_bswap32(v) : v);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        uint16_t v = load_le16(p);
        c32 = _mm_crc32_u16(c32, BE ? __builtin_bswap16(v) : v);
        p += 2;
        n -= 2;
    }
    if (n > 0)
        c32 = _mm_crc32_u8(c32, *p);
    return c32;
}

WV_SSE42 uint32_t hw_zeros(uint32_t r, size_t n)
{
    if (n == 4)
        return _mm_crc32_u32(r, 0);
    for (; n > 0; n--)
        r = _mm_crc32_u8(r, 0);
    return r;
}

#else

template <bool BE, bool Clmul> uint32_t hw_run(uint32_t r, const uint8_t *p, size_t n)
{
    return Crc32c::run<BE>(r, p, n);
}

uint32_t hw_zeros(uint32_t r, size_t n)
{
    return Crc32c::zeros(r, n);
}

#endif

template <bool BE, bool Clmul> struct Hw {
    static uint32_t run(uint32_t r, const uint8_t *p, size_t n)
    {
        return hw_run<BE, Clmul>(r, p, n);
    }
};

using wv::crc::Crc32cPath;

Crc32cPath detect_path()
{
#if WV_CRC_HAVE_HW
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.2"))
        return Crc32cPath::soft;
    return __builtin_cpu_supports("pclmul") ? Crc32cPath::instruction_clmul
                                            : Crc32cPath::instruction;
#else
    return Crc32cPath::soft;
#endif
}

// Decided while the library loads. A call made before that (from another
// load-time initialiser) finds the zero value, the table path, whose results
// are the same.
Crc32cPath g_path = detect_path();

template <bool BE> uint32_t hw_whole(Crc32cPath path, const void *bytes, uint32_t len)
{
    return path == Crc32cPath::instruction_clmul ? whole(bytes, len, Hw<BE, true>::run)
                                                 : whole(bytes, len, Hw<BE, false>::run);
}

template <bool BE>
uint32_t hw_field(Crc32cPath path, const void *bytes, uint32_t len, uint32_t off, int32_t leave_out)
{
    return path == Crc32cPath::instruction_clmul
               ? with_field(bytes, len, off, leave_out != 0, Hw<BE, true>::run, hw_zeros)
               : with_field(bytes, len, off, leave_out != 0, Hw<BE, false>::run, hw_zeros);
}

using wv::crc::Crc32Path;

Crc32Path detect_crc32_path()
{
    for (Crc32Path path : {Crc32Path::fold512, Crc32Path::fold256, Crc32Path::fold128})
        if (wv::crc::crc32_path_supported(path))
            return path;
    return Crc32Path::soft;
}

// As g_path: decided while the library loads, the table path until then.
Crc32Path g_crc32_path = detect_crc32_path();

// Short buffers stay with the tables: folding needs one whole block.
inline uint32_t crc32_run(Crc32Path path, uint32_t r, const uint8_t *p, size_t n)
{
    if (path == Crc32Path::soft || n < wv::crc::kFoldMinBytes)
        return Crc32::run<false>(r, p, n);
    return wv::crc::crc32_fold(path, r, p, n);
}

uint32_t crc32_whole(Crc32Path path, const void *bytes, uint32_t len)
{
    const uint8_t *p = as_bytes(bytes, len);
    return ~crc32_run(path, 0xFFFFFFFFu, p, len);
}

uint32_t crc32_with_crc(Crc32Path path, const void *bytes, uint32_t len, uint32_t reg)
{
    const uint8_t *p = as_bytes(bytes, len);
    return ~crc32_run(path, reg, p, len);
}

uint32_t crc32_field(Crc32Path path, const void *bytes, uint32_t len, uint32_t off)
{
    return with_field(
        bytes, len, off, false,
        [path](uint32_t r, const uint8_t *p, size_t n) { return crc32_run(path, r, p, n); },
        crc32_zeros);
}

} // namespace

namespace wv::crc
{

Crc32cPath crc32c_path()
{
    return g_path;
}

uint32_t crc32c_hw(Crc32cPath path, const void *bytes, uint32_t len)
{
    return hw_whole<false>(path, bytes, len);
}

uint32_t crc32c_hw_ex(Crc32cPath path, const void *bytes, uint32_t len, uint32_t off,
                      int32_t leave_out)
{
    return hw_field<false>(path, bytes, len, off, leave_out);
}

uint32_t crc32c_hw_bEndian(Crc32cPath path, const void *bytes, uint32_t len)
{
    return hw_whole<true>(path, bytes, len);
}

uint32_t crc32c_hw_ex_bEndian(Crc32cPath path, const void *bytes, uint32_t len, uint32_t off,
                              int32_t leave_out)
{
    return hw_field<true>(path, bytes, len, off, leave_out);
}

Crc32Path crc32_path()
{
    return g_crc32_path;
}

uint32_t crc32_on(Crc32Path path, const void *bytes, uint32_t len)
{
    return crc32_whole(path, bytes, len);
}

uint32_t crc32_on_with_crc(Crc32Path path, const void *bytes, uint32_t len, uint32_t reg)
{
    return crc32_with_crc(path, bytes, len, reg);
}

uint32_t crc32_on_ex(Crc32Path path, const void *bytes, uint32_t len, uint32_t off)
{
    return crc32_field(path, bytes, len, off);
}

} // namespace wv::crc

extern "C" {

uint32_t utl_calc_crc32_soft(const void *bytes, uint32_t len)
{
    return whole(bytes, len, crc32_le);
}

uint32_t utl_calc_crc32(const void *bytes, uint32_t len)
{
    return crc32_whole(g_crc32_path, bytes, len);
}

uint32_t utl_calc_crc32_general(const void *bytes, uint32_t len)
{
    return utl_calc_crc32_soft(bytes, len);
}

uint32_t utl_calc_crc32_with_crc(const void *bytes, uint32_t len, uint32_t reg)
{
    return crc32_with_crc(g_crc32_path, bytes, len, reg);
}

uint32_t utl_calc_crc32_soft_ex(const void *bytes, uint32_t len, uint32_t off)
{
    return with_field(bytes, len, off, false, crc32_le, crc32_zeros);
}

uint32_t utl_calc_crc32_ex(const void *bytes, uint32_t len, uint32_t off)
{
    return crc32_field(g_crc32_path, bytes, len, off);
}

uint32_t utl_calc_crc32_soft_bEndian(const void *bytes, uint32_t len)
{
    return whole(bytes, len, crc32_be);
}

uint32_t utl_calc_crc32_bEndian(const void *bytes, uint32_t len)
{
    return utl_calc_crc32_soft_bEndian(bytes, len);
}

uint32_t utl_calc_crc32_soft_ex_bEndian(const void *bytes, uint32_t len, uint32_t off)
{
    return with_field(bytes, len, off, false, crc32_be, crc32_zeros);
}

uint32_t utl_calc_crc32_ex_bEndian(const void *bytes, uint32_t len, uint32_t off)
{
    return utl_calc_crc32_soft_ex_bEndian(bytes, len, off);
}

uint32_t utl_calc_crc32c_soft(const void *bytes, uint32_t len)
{
    return whole(bytes, len, crc32c_le);
}

uint32_t utl_calc_crc32c_soft_ex(const void *bytes, uint32_t len, uint32_t off, int32_t leave_out)
{
    return with_field(bytes, len, off, leave_out != 0, crc32c_le, crc32c_zeros);
}

uint32_t utl_calc_crc32c_soft_bEndian(const void *bytes, uint32_t len)
{
    return whole(bytes, len, crc32c_be);
}

uint32_t utl_calc_crc32c_soft_ex_bEndian(const void *bytes, uint32_t len, uint32_t off,
                                         int32_t leave_out)
{
    return with_field(bytes, len, off, leave_out != 0, crc32c_be, crc32c_zeros);
}

uint32_t utl_calc_crc32c_fast(const void *bytes, uint32_t len)
{
    Crc32cPath path = g_path;
    return path == Crc32cPath::soft ? utl_calc_crc32c_soft(bytes, len)
                                    : hw_whole<false>(path, bytes, len);
}

uint32_t utl_calc_crc32c_fast_ex(const void *bytes, uint32_t len, uint32_t off, int32_t leave_out)
{
    Crc32cPath path = g_path;
    return path == Crc32cPath::soft ? utl_calc_crc32c_soft_ex(bytes, len, off, leave_out)
                                    : hw_field<false>(path, bytes, len, off, leave_out);
}

uint32_t utl_calc_crc32c_fast_bEndian(const void *bytes, uint32_t len)
{
    Crc32cPath path = g_path;
    return path == Crc32cPath::soft ? utl_calc_crc32c_soft_bEndian(bytes, len)
                                    : hw_whole<true>(path, bytes, len);
}

uint32_t utl_calc_crc32c_fast_ex_bEndian(const void *bytes, uint32_t len, uint32_t off,
                                         int32_t leave_out)
{
    Crc32cPath path = g_path;
    return path == Crc32cPath::soft ? utl_calc_crc32c_soft_ex_bEndian(bytes, len, off, leave_out)
                                    : hw_field<true>(path, bytes, len, off, leave_out);
}

} // extern "C"
