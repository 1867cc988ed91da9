// A memory object over malloc that counts the blocks it has out, so that a
// target can promise every block given back, and refuses requests above
// 1 GiB (no valid input asks for one).
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include "wv/rt_memobj.h"

namespace fuzz::memobj
{

inline int64_t g_live = 0;

inline void *count_alloc(sess_ctx *, void *, uint64_t len, const char *, uint32_t)
{
    if (len > (1ull << 30))
        return nullptr;
    void *p = malloc(len > 0 ? len : 1);
    if (p != nullptr)
        g_live++;
    return p;
}

inline int32_t count_free(sess_ctx *, void *, void *p)
{
    g_live--;
    free(p);
    return 0;
}

// A fresh counting memory object; the count starts again at 0.
inline rt_memobj counting()
{
    rt_memobj mo{};
    mo.alloc = count_alloc;
    mo.free = count_free;
    mo.kind = RT_MEMOBJ_POOL;
    g_live = 0;
    return mo;
}

} // namespace fuzz::memobj
