// The CRC-32C computations behind the fast entry points, reachable one by one
// so that tests and benchmarks can hold them against each other.
#pragma once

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

} // namespace wv::crc
