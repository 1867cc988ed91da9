// Block arithmetic of the free-block index shared with the pools.
#pragma once

#include "wv/mem2.h"

namespace wv::mem3
{

inline uint64_t size_of(const mem3_tlsf_blk *b)
{
    return b->size & ~uint64_t{7};
}

// The block that follows a block of the given data size.
inline mem3_tlsf_blk *block_at(mem3_tlsf_blk *b, uint64_t size)
{
    return reinterpret_cast<mem3_tlsf_blk *>(reinterpret_cast<uint8_t *>(b) + MEM3_TLSF_BLK_HEAD +
                                             size);
}

inline mem3_tlsf_blk *next_of(mem3_tlsf_blk *b)
{
    return block_at(b, size_of(b));
}

// The size a search starts from, so that every block of the list found is
// large enough: s below 256 as it is, else s + 2^(msb(s) - 5) - 1.
uint64_t search_size(uint64_t s);
// The list of the search size; false when it lies beyond the last first
// level (sizes of 2^32 and more).
bool mapping_search(uint64_t s, uint32_t &fl, uint32_t &sl);

} // namespace wv::mem3
