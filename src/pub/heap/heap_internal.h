// Internals of the region heaps shared by their source files, the memory
// objects and the tests.
#pragma once

#include "base/align.h"
#include "pub/heap/heap_alloc.h"
#include "wv/mem_heap.h"

namespace wv::heap
{

constexpr uint32_t kStart = MEM_HEAP_BLK_START;

// Added to bits 8-23 of a piece's address to make its guard word; distinct
// from the block layer's constant, never 0.
constexpr uint32_t kGuardBase = 0x48E50000u;

inline uint8_t *bytes(mem_heap *blk)
{
    return reinterpret_cast<uint8_t *>(blk);
}

inline uint32_t guard_of(const void *piece)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(piece) >> 8) & 0xFFFF) + kGuardBase;
}

// The registry record (tests look into it).
mem_heap_lst_t &lst();
// Records a new heap in its bucket when the registry is on.
void reg(mem_heap *heap, const char *file, uint32_t line);

} // namespace wv::heap
