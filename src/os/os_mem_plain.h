// Plain blocks of os_malloc / os_free in line, for the allocation front
// above this layer: most of the library's requests end as plain blocks, and
// the calls and the setting checks around a heap call cost as much as the
// heap call itself. Blocks made here are exactly those of os_malloc_ex, and
// os_free releases them; a caller takes the in-line way only while
// plain_only() holds and leaves every other case to os_malloc_ex.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/codec.h"
#include "wv/os_hook.h"
#include "wv/os_mem.h"

namespace wv::os
{

// The system calls beneath os_malloc and os_free. Tests replace them to map
// huge-page blocks as ordinary anonymous memory on a machine without huge
// pages, to fail an allocation, or to look at a block just before release.
struct MemSys {
    void *(*alloc)(size_t len);
    void (*release)(void *p);
    void *(*map_huge)(size_t len); // MAP_FAILED on failure
    int (*unmap)(void *p, size_t len);
};
extern MemSys g_mem_sys;

// Whether os_malloc_ex makes every request a plain block and counts none:
// no huge-page threshold, no checked blocks (memory checking or clearing on
// release) and no statistics. Read per request, as os_malloc_ex reads them,
// since a host may switch any of them while the process runs.
inline bool plain_only()
{
    // One test for the four settings: none is expected on.
    const auto *threshold = __atomic_load_n(&global_os_mem_info.threshold, __ATOMIC_RELAXED);
    const auto flags = static_cast<uint32_t>(
        global_os_var.mem_check | global_os_var.clear_on_release | global_os_var.mem_stat);
    return (reinterpret_cast<uintptr_t>(threshold) | flags) == 0;
}

// The plain block of os_malloc_ex(n), for an n at most INT64_MAX - 8: the
// block, or null when the heap refuses.
inline void *plain_alloc(uint64_t n)
{
    auto *b = static_cast<uint8_t *>(g_mem_sys.alloc(n + OS_MEM_HEADER_SIZE));
    if (b == nullptr)
        return nullptr;
    wv::store_le64(b, OS_MEM_TAG_PLAIN);
    return b + OS_MEM_HEADER_SIZE;
}

// os_free of a block that is not null: a plain one in line, the other kinds
// through os_free.
inline void plain_free(void *block)
{
    uint8_t *h = static_cast<uint8_t *>(block) - OS_MEM_HEADER_SIZE;
    if (__builtin_expect(h[0] == OS_MEM_TAG_PLAIN, 1))
        g_mem_sys.release(h);
    else
        os_free(block);
}

} // namespace wv::os
