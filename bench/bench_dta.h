// What the column-batch benchmarks share: a memory object on plain malloc
// (the batches' own allocations are part of what they measure) and a
// little-endian writer for the items they build.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "wv/rt_memobj.h"

namespace wvbench
{

inline void *dta_alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    return malloc(len > 0 ? len : 1);
}

inline int32_t dta_free(sess_ctx *, void *, void *p)
{
    free(p);
    return 0;
}

inline rt_memobj *dta_memobj()
{
    static rt_memobj obj = [] {
        rt_memobj o{};
        o.alloc = dta_alloc;
        o.free = dta_free;
        o.kind = RT_MEMOBJ_POOL;
        return o;
    }();
    return &obj;
}

inline void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace wvbench
