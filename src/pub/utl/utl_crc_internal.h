// The computations behind the CRC entry points, reachable one by one so that
// tests and benchmarks can hold them against each other.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace wv::crc
{

enum class Crc32cPath {
    soft,             // slice tables
    instruction,      // SSE4.2 CRC-32C instruction, long blocks joined by tables
    instruction_clmul // the same, any block joined by carry-less multiply
};

// The path that the fast entry points take on this processor.
Crc32cPath crc32c_path();

// The instruction path of the given kind; callable only for a kind that the
// processor supports (crc32c_path() or a kind below it other than soft). Same
// arguments and results as the exported utl_calc_crc32c_fast* functions.
uint32_t crc32c_hw(Crc32cPath path, const void *bytes, uint32_t len);
uint32_t crc32c_hw_ex(Crc32cPath path, const void *bytes, uint32_t len, uint32_t off,
                      int32_t leave_out);
uint32_t crc32c_hw_bEndian(Crc32cPath path, const void *bytes, uint32_t len);
uint32_t crc32c_hw_ex_bEndian(Crc32cPath path, const void *bytes, uint32_t len, uint32_t off,
                              int32_t leave_out);

// CRC-32 by folding 128-bit blocks with the carry-less multiply, on vectors of
// the given width. Each path below the widest is kept for processors that
// stop there.
enum class Crc32Path {
    soft,    // slice tables
    fold128, // PCLMULQDQ on 16-byte registers (with SSE4.1)
    fold256, // VPCLMULQDQ on 32-byte registers (with AVX2)
    fold512  // VPCLMULQDQ on 64-byte registers (with AVX-512F)
};

// The path that utl_calc_crc32, utl_calc_crc32_with_crc and utl_calc_crc32_ex
// take on this processor: the widest one it supports.
Crc32Path crc32_path();

// Whether this processor (and its operating system) can run the path.
bool crc32_path_supported(Crc32Path path);

// The entry points above along the given path, which the processor must
// support; the same arguments and results.
uint32_t crc32_on(Crc32Path path, const void *bytes, uint32_t len);
uint32_t crc32_on_with_crc(Crc32Path path, const void *bytes, uint32_t len, uint32_t reg);
uint32_t crc32_on_ex(Crc32Path path, const void *bytes, uint32_t len, uint32_t off);

// Polynomial arithmetic in the reflected form of the CRC register: bit 31
// stands for x^0 and bit 0 for x^31.
constexpr uint32_t mult_mod_p(uint32_t poly, uint32_t a, uint32_t b)
{
    uint32_t p = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m)
            p ^= b;
        b = (b & 1) ? (b >> 1) ^ poly : b >> 1;
    }
    return p;
}

// x^n modulo the polynomial.
constexpr uint32_t x_pow_mod_p(uint32_t poly, uint64_t n)
{
    uint32_t sq = 1u << 30; // x^1
    uint32_t p = 1u << 31;
    for (; n != 0; n >>= 1) {
        if (n & 1)
            p = mult_mod_p(poly, sq, p);
        sq = mult_mod_p(poly, sq, sq);
    }
    return p;
}

// The folding computation itself: a raw register in and out (no inversions),
// for at least kFoldMinBytes bytes; shorter buffers go through the tables.
constexpr size_t kFoldMinBytes = 16;
uint32_t crc32_fold(Crc32Path path, uint32_t reg, const uint8_t *p, size_t len);

} // namespace wv::crc
