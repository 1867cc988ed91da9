// Rounding of sizes shared by the allocators.
#pragma once

#include <stdint.h>

namespace wv
{

constexpr uint64_t round8(uint64_t n)
{
    return (n + 7) & ~uint64_t{7};
}

} // namespace wv
