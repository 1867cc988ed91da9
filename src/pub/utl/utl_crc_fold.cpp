// CRC-32 by folding with the carry-less multiply.
//
// The buffer is read as 128-bit blocks in the reflected bit order of the CRC:
// the first bit of the first byte is the highest power. A block X followed, D
// bits later, by a block N stands for X * x^D + N, and X * x^D modulo the
// polynomial is two carry-less products of X's 64-bit halves by constants, so
// a running block is carried over the buffer with two multiplies and an XOR
// per block, on as many independent blocks at once as the multiplier can take.
// At the end, the last block times x^32 is reduced to the 32-bit register.
//
// Constants: a 64-bit half H (bit i standing for x^(63-i)) multiplied by a
// 33-bit constant c (bit j standing for x^(32-j)) gives bits k standing for
// x^(95-k): the product H * c lands where, in a 128-bit block, it stands for
// H * c * x^32. To multiply by x^e the constant is therefore x^(e-32) modulo
// the polynomial, held in the reflected 32-bit form shifted left by one.
//
// The code of one vector width is in utl_crc_fold.inc, compiled here once for
// each instruction set under its own target, so that nothing built for a wider
// set can run on a processor that lacks it.
#include <immintrin.h>

#include <array>

#include "pub/utl/utl_crc_internal.h"

namespace
{

using wv::crc::x_pow_mod_p;

constexpr uint32_t kPoly = 0xEDB88320u;

// x^n modulo the polynomial, as a multiplier of the layout above.
constexpr uint64_t k_of(uint64_t n)
{
    return static_cast<uint64_t>(x_pow_mod_p(kPoly, n)) << 1;
}

// The two multipliers that carry a block D bits ahead: its first half stands
// for x^64 more than its second.
struct FoldPair {
    uint64_t lo, hi;
};

constexpr FoldPair fold_by(uint64_t bits)
{
    return {k_of(bits + 32), k_of(bits - 32)};
}

// Every multiplier is a constant of the program: computed by the compiler,
// never on a call.
template <uint64_t Bits> constexpr FoldPair kBy = fold_by(Bits);
constexpr uint64_t kX64 = k_of(64);
constexpr uint64_t kX96 = k_of(96);

constexpr uint32_t reverse_bits(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; i++)
        r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// The polynomial with its x^32 term in the normal order (bit d for x^d).
constexpr uint64_t kPolyNormal = (1ull << 32) | reverse_bits(kPoly);

// A polynomial of degree at most 32 in the normal order, as a 33-bit value
// with bit j standing for x^(32-j).
constexpr uint64_t reflect33(uint64_t v)
{
    uint64_t r = 0;
    for (int d = 0; d <= 32; d++)
        r |= ((v >> d) & 1u) << (32 - d);
    return r;
}

// floor(x^64 / P), the Barrett multiplier of the last step.
constexpr uint64_t barrett_mu()
{
    unsigned __int128 num = static_cast<unsigned __int128>(1) << 64;
    uint64_t q = 0;
    for (int d = 64; d >= 32; d--) {
        if ((num >> d) & 1) {
            num ^= static_cast<unsigned __int128>(kPolyNormal) << (d - 32);
            q |= 1ull << (d - 32);
        }
    }
    return q;
}

constexpr uint64_t kMu = reflect33(barrett_mu());
constexpr uint64_t kPolyR33 = reflect33(kPolyNormal);
static_assert(kPolyR33 == ((static_cast<uint64_t>(kPoly) << 1) | 1));

// Byte shuffles for the last partial block, indexed by its length r (1..15):
// from kShiftDown + r, the 16 bytes move down by r; from kShiftUp + r, they
// move up by 16 - r; from kKeepTail + r, only the last r bytes are kept.
alignas(64) constexpr uint8_t kShiftDown[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
alignas(64) constexpr uint8_t kShiftUp[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};
alignas(64) constexpr uint8_t kKeepTail[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

#if defined(__x86_64__)
// Each width's code is compiled for the instructions it needs, whatever the
// rest of the library is built for; the entry point runs it only where the
// processor has them.
#if defined(__clang__)
#define WV_FOLD_PRAGMA(x) _Pragma(#x)
#define WV_FOLD_TARGET_BEGIN(t)                                                                    \
    WV_FOLD_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define WV_FOLD_TARGET_END _Pragma("clang attribute pop")
#else
#define WV_FOLD_PRAGMA(x) _Pragma(#x)
#define WV_FOLD_TARGET_BEGIN(t) _Pragma("GCC push_options") WV_FOLD_PRAGMA(GCC target(t))
#define WV_FOLD_TARGET_END _Pragma("GCC pop_options")
#endif

namespace
{

WV_FOLD_TARGET_BEGIN("pclmul,sse4.1")
namespace vec16
{
#define WV_FOLD_WIDTH 16
#include "pub/utl/utl_crc_fold.inc"
#undef WV_FOLD_WIDTH
} // namespace vec16
WV_FOLD_TARGET_END

WV_FOLD_TARGET_BEGIN("pclmul,sse4.1,avx2,vpclmulqdq")
namespace vec32
{
#define WV_FOLD_WIDTH 32
#include "pub/utl/utl_crc_fold.inc"
#undef WV_FOLD_WIDTH
} // namespace vec32
WV_FOLD_TARGET_END

WV_FOLD_TARGET_BEGIN("pclmul,sse4.1,avx2,avx512f,vpclmulqdq")
namespace vec64
{
#define WV_FOLD_WIDTH 64
#include "pub/utl/utl_crc_fold.inc"
#undef WV_FOLD_WIDTH
} // namespace vec64
WV_FOLD_TARGET_END

} // namespace
#endif

namespace wv::crc
{

bool crc32_path_supported(Crc32Path path)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    bool vclmul = clmul && __builtin_cpu_supports("vpclmulqdq");
    switch (path) {
    case Crc32Path::soft:
        return true;
    case Crc32Path::fold128:
        return clmul;
    case Crc32Path::fold256:
        return vclmul && __builtin_cpu_supports("avx2");
    case Crc32Path::fold512:
        return vclmul && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return path == Crc32Path::soft;
#endif
}

uint32_t crc32_fold(Crc32Path path, uint32_t reg, const uint8_t *p, size_t len)
{
#if defined(__x86_64__)
    switch (path) {
    case Crc32Path::fold512:
        return vec64::run(reg, p, len);
    case Crc32Path::fold256:
        return vec32::run(reg, p, len);
    case Crc32Path::fold128:
    case Crc32Path::soft:
        break;
    }
    return vec16::run(reg, p, len);
#else
    // No folding path is ever chosen here; a direct call still gets the CRC.
    (void)path;
    for (size_t i = 0; i < len; i++) {
        reg ^= p[i];
        for (int k = 0; k < 8; k++)
            reg = (reg & 1) ? (reg >> 1) ^ kPoly : reg >> 1;
    }
    return reg;
#endif
}

} // namespace wv::crc
