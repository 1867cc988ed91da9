// Block arithmetic of the free-block index, and the index's hot paths for
// the pools (the exported mem3_* entries wrap these).
#pragma once

#include "base/check.h"
#include "wv/mem2.h"

namespace wv::mem3
{

constexpr uint64_t kFlagMask = 7;

inline uint32_t msb(uint64_t x)
{
    return 63u - static_cast<uint32_t>(__builtin_clzll(x));
}

inline uint64_t size_of(const mem3_tlsf_blk *b)
{
    return b->size & ~kFlagMask;
}

inline bool is_free(const mem3_tlsf_blk *b)
{
    return (b->size & MEM3_TLSF_FREE) != 0;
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

inline mem3_tlsf_blk *blk_of_data(void *data)
{
    return reinterpret_cast<mem3_tlsf_blk *>(static_cast<uint8_t *>(data) - MEM3_TLSF_BLK_DATA);
}

inline void *data_of(mem3_tlsf_blk *b)
{
    return reinterpret_cast<uint8_t *>(b) + MEM3_TLSF_BLK_DATA;
}

// The first block of a region starts 8 bytes before it.
inline mem3_tlsf_blk *first_of_region(void *region)
{
    return reinterpret_cast<mem3_tlsf_blk *>(static_cast<uint8_t *>(region) - 8);
}

inline void *region_of_first(mem3_tlsf_blk *b)
{
    return reinterpret_cast<uint8_t *>(b) + 8;
}

inline bool spans_region(const mem3_tlsf_blk *b)
{
    return size_of(b) == (b->span & ~kFlagMask);
}

inline bool in_extra_region(const mem3_tlsf_blk *b)
{
    return (b->span & MEM3_TLSF_SPAN_EXTRA) == MEM3_TLSF_SPAN_EXTRA;
}

inline void mapping_insert(uint64_t size, uint32_t &fl, uint32_t &sl)
{
    if (size < MEM3_TLSF_SMALL) {
        fl = 0;
        sl = static_cast<uint32_t>(size / 8);
        return;
    }
    uint32_t m = msb(size);
    fl = m - 7;
    sl = static_cast<uint32_t>(size >> (m - MEM3_TLSF_SL_SHIFT)) & (MEM3_TLSF_SL_COUNT - 1);
}

// The size a search starts from, so that every block of the list found is
// large enough: s below 256 as it is, else s + 2^(msb(s) - 5) - 1.
inline uint64_t search_size(uint64_t s)
{
    if (s < MEM3_TLSF_SMALL)
        return s;
    return s + (uint64_t{1} << (msb(s) - MEM3_TLSF_SL_SHIFT)) - 1;
}

// The list of the search size; false when it lies beyond the last first
// level (sizes of 2^32 and more).
WV_MUST_USE inline bool mapping_search(uint64_t s, uint32_t &fl, uint32_t &sl)
{
    uint64_t r = search_size(s);
    if (r < s || r >= MEM3_TLSF_REGION_MAX)
        return false;
    mapping_insert(r, fl, sl);
    return true;
}

// A used block of at least size data bytes (a multiple of 8, at least 40),
// or null; the searched list in fl and sl.
WV_MUST_USE void *tlsf_malloc(mem3_tlsf *ctl, uint64_t size, uint32_t &fl, uint32_t &sl);
// Marks a block taken out of its list used, cut to size when the rest makes a
// block of its own (at least 72 bytes of data); its data.
void *use(mem3_tlsf *ctl, mem3_tlsf_blk *b, uint64_t size);
// The first block of a region made used, cut to size, while it is free and
// large enough; its data, else null.
void *carve_front(mem3_tlsf *ctl, void *region, uint64_t size);
// Frees a used block and merges it with free neighbours: the merged block.
mem3_tlsf_blk *tlsf_free(mem3_tlsf *ctl, mem3_tlsf_blk *b);
void remove_free(mem3_tlsf *ctl, mem3_tlsf_blk *b);

} // namespace wv::mem3
