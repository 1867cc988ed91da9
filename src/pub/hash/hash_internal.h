// Helpers shared by the hash tables, the growing tables and the block
// arrays: the memory sources they allocate from, with every size checked
// before it reaches an allocator.
#pragma once

#include <stdint.h>

#include "base/check.h"
#include "wv/mem.h"
#include "wv/mem_heap.h"
#include "wv/rt_memobj.h"

namespace wv::hash
{

// Sizes that do not fit a source's length type are refused before the
// source is asked, so that they fail like an exhausted source.
constexpr uint64_t kMaxGeneral = UINT32_MAX; // mem_malloc_ex and region heaps

// a * b + c, or UINT64_MAX when it overflows.
constexpr uint64_t mul_add(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t m = 0;
    if (__builtin_mul_overflow(a, b, &m) || m > UINT64_MAX - c)
        return UINT64_MAX;
    return m + c;
}

WV_MUST_USE inline void *general_alloc(sess_ctx *ctx, uint64_t len, const char *file, uint32_t line)
{
    if (len > kMaxGeneral)
        return nullptr;
    return mem_malloc_ex(ctx, static_cast<uint32_t>(len), file, line);
}

WV_MUST_USE inline void *heap_alloc(sess_ctx *ctx, mem_heap *heap, uint64_t len, const char *file,
                                    uint32_t line)
{
    if (len > kMaxGeneral)
        return nullptr;
    return mem_heap_alloc_low(ctx, heap, static_cast<uint32_t>(len), 0, file, line);
}

// A memory object gives its length type (64 bits) but not every source takes
// all of it; the object's own function refuses what its source cannot serve.
WV_MUST_USE inline void *memobj_alloc(sess_ctx *ctx, rt_memobj *obj, uint64_t len, const char *file,
                                      uint32_t line)
{
    if (len == UINT64_MAX)
        return nullptr;
    return rt_memobj_alloc(ctx, obj, len, file, line);
}

// Gives a block back to the memory object that handed it out. Heap objects
// have no free function: their pieces go with the heap. A pool object
// without a pool hands out operating-system blocks, which its free function
// takes back as well.
inline void memobj_release(sess_ctx *ctx, rt_memobj *obj, void *p)
{
    if (obj != nullptr)
        rt_memobj_free(ctx, obj, p);
}

// From a memory object, or from mem_malloc_ex without one.
WV_MUST_USE inline void *src_alloc(sess_ctx *ctx, rt_memobj *obj, uint64_t len, const char *file,
                                   uint32_t line)
{
    return obj != nullptr ? memobj_alloc(ctx, obj, len, file, line)
                          : general_alloc(ctx, len, file, line);
}

inline void src_release(sess_ctx *ctx, rt_memobj *obj, void *p)
{
    if (obj != nullptr)
        memobj_release(ctx, obj, p);
    else
        mem_free(ctx, p);
}

} // namespace wv::hash
