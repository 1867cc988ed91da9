// One filled message or sub-record of every codec, with its get, the check
// that the get gives back what was filled, and where its counts and lengths
// lie: shared by the round-trip, cut and raised-count tables.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace ctltest
{

struct Field {
    size_t off;
    int width; // 1, 2 or 4
};

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    // The get over len bytes: its result, non-negative on success.
    std::function<int32_t(const uint8_t *, uint32_t)> get;
    // The get over the whole bytes, checking every value read back.
    std::function<void(const uint8_t *, uint32_t)> check;
    // Count and length fields: raised, the get must refuse.
    std::vector<Field> counts;
    // Bytes the get reads (the rest it never looks at); 0 means all.
    size_t need = 0;
};

std::vector<Case> all_cases();

} // namespace ctltest
