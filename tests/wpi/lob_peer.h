// The LOB values the tests hand the test peer: the in-row and out-of-row
// column forms, and reproducible data to fill them with.
#pragma once

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace lobpeer
{

using Bytes = std::vector<uint8_t>;

// n little-endian bytes of v.
inline void put(Bytes &b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The out-of-row form of level 9 and above, no table information used:
// kind 2, id, 32-bit length, page address, table and column, row id,
// 64-bit length.
inline Bytes outrow(uint64_t id, uint32_t len)
{
    Bytes b;
    put(b, 2, 1);
    put(b, id, 8);
    put(b, len, 4);
    put(b, 0xFFFF, 2);
    put(b, 0xFFFF, 2);
    put(b, 0xFFFFFFFF, 4);
    put(b, 1001, 4);
    put(b, 2, 2);
    b.resize(b.size() + 12, 0);
    put(b, len, 8);
    return b;
}

// In row: the 13-byte head, then the data.
inline Bytes inrow(const std::string &data)
{
    Bytes b;
    put(b, 1, 1);
    put(b, 0, 8);
    put(b, data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// n bytes that are the same on every run for one seed.
inline Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto &c : b)
        c = static_cast<uint8_t>(rng());
    return b;
}

inline std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

} // namespace lobpeer
