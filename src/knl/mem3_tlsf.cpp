// The free-block index of the pools: two-level segregated fit. A size maps to
// a first level by its highest bit and to one of 32 second levels by the five
// bits below it; bitmaps say which lists hold blocks, so a search is two
// bit scans, and a freed block merges with free neighbours at once.
#include "knl/mem3_tlsf.h"

#include <string.h>

namespace wv::mem3
{

namespace
{

// Keeps each bitmap bit set exactly while its list holds a block: when the removed block was the
// head and nothing followed it, its second-level bit is cleared, and the first-level bit is
// cleared too once no list of that level holds blocks.
inline void unlink_free(mem3_tlsf *ctl, mem3_tlsf_blk *block, uint32_t fl, uint32_t sl)
{
    mem3_tlsf_blk *prev = block->prev_free;
    mem3_tlsf_blk *next = block->next_free;
    if (next != nullptr)
        next->prev_free = prev;
    if (prev != nullptr) {
        prev->next_free = next;
        return;
    }
    // A block with no predecessor is the head, so the head moves to its successor.
    ctl->heads[fl][sl] = next;
    if (next == nullptr) {
        ctl->sl_bitmap[fl] &= ~(1u << sl);
        if (ctl->sl_bitmap[fl] == 0)
            ctl->fl_bitmap &= ~(1u << fl);
    }
}

// Pushes the block at the head of the list its own size maps to and sets both bits; setting the
// block's FREE flag is left to the caller.
inline void insert_free(mem3_tlsf *ctl, mem3_tlsf_blk *b)
{
    uint32_t fl, sl;
    mapping_insert(size_of(b), fl, sl);
    mem3_tlsf_blk *head = ctl->heads[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head != nullptr)
        head->prev_free = b;
    ctl->heads[fl][sl] = b;
    ctl->fl_bitmap |= 1u << fl;
    ctl->sl_bitmap[fl] |= 1u << sl;
}

} // namespace

void remove_free(mem3_tlsf *ctl, mem3_tlsf_blk *b)
{
    uint32_t fl, sl;
    mapping_insert(size_of(b), fl, sl);
    unlink_free(ctl, b, fl, sl);
}

void *tlsf_malloc(mem3_tlsf *ctl, uint64_t size, uint32_t &fl, uint32_t &sl)
{
    // The search size is rounded up so that any block of the list found holds size bytes: 1000
    // becomes 1000 + 2^(9-5) - 1 = 1015, which maps to first level 9 - 7 = 2 and second level
    // (1015 >> 4) & 31 = 31.
    if (!mapping_search(size, fl, sl))
        return nullptr;
    uint32_t f = fl, s = sl;
    // Lists of the same first level, at or above the searched second level, hold blocks no smaller
    // than the search size.
    uint32_t sl_map = ctl->sl_bitmap[f] & (~0u << s);
    if (sl_map == 0) {
        // Otherwise the lowest nonempty higher first level serves, from its smallest nonempty
        // list; the f + 1 < 32 test keeps the shift count of the 32-bit mask below 32.
        uint32_t fl_map = f + 1 < 32 ? ctl->fl_bitmap & (~0u << (f + 1)) : 0;
        if (fl_map == 0)
            return nullptr;
        f = static_cast<uint32_t>(__builtin_ctz(fl_map));
        sl_map = ctl->sl_bitmap[f];
    }
    s = static_cast<uint32_t>(__builtin_ctz(sl_map));
    // The set bit guarantees a head; fl and sl still report the searched list, not the list the
    // block came from.
    mem3_tlsf_blk *b = ctl->heads[f][s];
    unlink_free(ctl, b, f, s);
    return use(ctl, b, size);
}

void *carve_front(mem3_tlsf *ctl, void *region, uint64_t size)
{
    mem3_tlsf_blk *b = first_of_region(region);
    // Requiring the split margin makes use cut the block, so the region's first block becomes a
    // used block of size bytes and the remainder goes back into the index as free.
    if (!is_free(b) || size_of(b) < size + 96)
        return nullptr;
    remove_free(ctl, b);
    return use(ctl, b, size);
}

void *use(mem3_tlsf *ctl, mem3_tlsf_blk *b, uint64_t size)
{
    uint64_t have = size_of(b);
    // The rest becomes a block of its own, with its header right after size data bytes and that
    // header subtracted from its size. The block after it already has PREV_FREE set, since b was
    // free, so only its prev_phys changes.
    if (have >= size + 96) {
        mem3_tlsf_blk *rest = block_at(b, size);
        rest->key = b->key;
        rest->span = b->span;
        rest->size = (have - size - MEM3_TLSF_BLK_HEAD) | MEM3_TLSF_FREE;
        block_at(rest, have - size - MEM3_TLSF_BLK_HEAD)->prev_phys = rest;
        insert_free(ctl, rest);
        b->size = size | (b->size & MEM3_TLSF_PREV_FREE);
    } else {
        // Too small to split: the whole block is handed out, and the next block learns that its
        // predecessor is used.
        b->size &= ~uint64_t{MEM3_TLSF_FREE};
        block_at(b, have)->size &= ~uint64_t{MEM3_TLSF_PREV_FREE};
    }
    return data_of(b);
}

mem3_tlsf_blk *tlsf_free(mem3_tlsf *ctl, mem3_tlsf_blk *b)
{
    uint64_t size = size_of(b);
    // Free neighbours are taken out of their lists and absorbed with their headers: a 64-byte
    // block after a free 128-byte one becomes one block of 128 + 64 + MEM3_TLSF_BLK_HEAD bytes
    // starting at the earlier one.
    if ((b->size & MEM3_TLSF_PREV_FREE) != 0) {
        mem3_tlsf_blk *p = b->prev_phys;
        remove_free(ctl, p);
        size += size_of(p) + MEM3_TLSF_BLK_HEAD;
        b = p;
    }
    mem3_tlsf_blk *n = block_at(b, size);
    if (is_free(n)) {
        remove_free(ctl, n);
        size += size_of(n) + MEM3_TLSF_BLK_HEAD;
        n = block_at(b, size);
    }
    // The block after the merged one gets the back link and PREV_FREE flag that the next merge
    // relies on.
    b->size = size | MEM3_TLSF_FREE | (b->size & MEM3_TLSF_PREV_FREE);
    n->prev_phys = b;
    n->size |= MEM3_TLSF_PREV_FREE;
    insert_free(ctl, b);
    return b;
}

} // namespace wv::mem3

using namespace wv::mem3;

void mem3_mapping_insert(uint64_t size, uint32_t *first, uint32_t *second)
{
    mapping_insert(size, *first, *second);
}

void mem3_remove_free_block(mem3_tlsf *ctl, mem3_tlsf_blk *block, uint32_t first, uint32_t second)
{
    unlink_free(ctl, block, first, second);
}

mem3_tlsf *mem3_tlsf_create(sess_ctx *ctx, void *ctl_mem, uint64_t region_size, uint64_t *used,
                            uint64_t key, int32_t partial)
{
    if (region_size < MEM3_TLSF_CTL_SIZE)
        return nullptr;
    mem3_tlsf *ctl = static_cast<mem3_tlsf *>(ctl_mem);
    if (partial != 0) {
        // A partial reset clears only the lists of levels whose bit is set, since lists of other
        // levels are already empty, and keeps the rest of the control block.
        for (uint32_t bits = ctl->fl_bitmap; bits != 0; bits &= bits - 1)
            memset(ctl->heads[__builtin_ctz(bits)], 0, sizeof ctl->heads[0]);
        ctl->fl_bitmap = 0;
        memset(ctl->sl_bitmap, 0, sizeof ctl->sl_bitmap);
    } else {
        memset(ctl, 0, sizeof *ctl);
    }
    uint8_t *region = static_cast<uint8_t *>(ctl_mem) + MEM3_TLSF_CTL_SIZE;
    uint64_t rest = region_size - MEM3_TLSF_CTL_SIZE;
    // The area after the control block is added as regions of at most MEM3_TLSF_REGION_MAX bytes;
    // a tail of MEM3_TLSF_REST_MIN bytes or less is left out and reported in used together with
    // the control block.
    while (rest > MEM3_TLSF_REST_MIN) {
        uint64_t r = rest < MEM3_TLSF_REGION_MAX ? rest : MEM3_TLSF_REGION_MAX;
        mem3_tlsf_add_eblk(ctx, ctl, region, r, 0, key);
        region += r;
        rest -= r;
    }
    if (used != nullptr)
        *used = MEM3_TLSF_CTL_SIZE + rest;
    return ctl;
}

void *mem3_tlsf_malloc(sess_ctx *, mem3_tlsf *ctl, uint64_t size, uint32_t *first, uint32_t *second)
{
    uint32_t fl = 0, sl = 0;
    void *data = tlsf_malloc(ctl, size, fl, sl);
    if (first != nullptr)
        *first = fl;
    if (second != nullptr)
        *second = sl;
    return data;
}

void *mem3_tlsf_free(sess_ctx *, mem3_tlsf *ctl, void *data)
{
    return data_of(tlsf_free(ctl, blk_of_data(data)));
}

int32_t mem3_tlsf_add_eblk(sess_ctx *, mem3_tlsf *ctl, void *region, uint64_t region_size,
                           int32_t extra, uint64_t key)
{
    if (region_size < MEM3_TLSF_REGION_OVH + 40)
        return -1;
    // The region's single free block, rounded down to a multiple of 8; span records that size, so
    // spans_region later tells whether a block still covers the whole region.
    uint64_t f = (region_size - MEM3_TLSF_REGION_OVH) & ~kFlagMask;
    mem3_tlsf_blk *b = first_of_region(region);
    b->key = key;
    b->span = f | (extra != 0 ? MEM3_TLSF_SPAN_EXTRA : 0);
    b->size = f | MEM3_TLSF_FREE;
    mem3_tlsf_blk *sentinel = next_of(b);
    sentinel->prev_phys = b;
    sentinel->key = key;
    sentinel->span = b->span;
    // The sentinel has size 0 and no FREE flag, so a forward merge never crosses the region's end;
    // its PREV_FREE flag and prev_phys describe the free block before it.
    sentinel->size = MEM3_TLSF_PREV_FREE;
    insert_free(ctl, b);
    return 0;
}

int32_t mem3_tlsf_remove_eblk(sess_ctx *, mem3_tlsf *ctl, void *region)
{
    mem3_tlsf_blk *b = first_of_region(region);
    // Only a region whose first block is free and spans it, that is one with nothing allocated,
    // leaves the index.
    if (!is_free(b) || !spans_region(b))
        return -1;
    remove_free(ctl, b);
    return 0;
}

uint64_t mem3_tlsf_block_size(void *data, uint64_t *key)
{
    mem3_tlsf_blk *b = blk_of_data(data);
    if (key != nullptr)
        *key = b->key;
    return size_of(b);
}

int32_t mem3_tlsf_is_eblk_free(void *p, int32_t mode)
{
    // Mode 'e' takes p as a region start; any other mode takes it as a block's data.
    mem3_tlsf_blk *b = mode == 'e' ? first_of_region(p) : blk_of_data(p);
    return is_free(b) && spans_region(b) ? 1 : 0;
}

int32_t mem3_tlsf_is_eblk_extra_share(void *p, int32_t mode)
{
    mem3_tlsf_blk *b = mode == 'e' ? first_of_region(p) : blk_of_data(p);
    return in_extra_region(b) ? 1 : 0;
}

int32_t mem3_tlsf_is_eblk(void *data)
{
    return spans_region(blk_of_data(data)) ? 1 : 0;
}

void *mem3_tlsf_extra_eblk_get(void *data)
{
    mem3_tlsf_blk *b = blk_of_data(data);
    return spans_region(b) ? region_of_first(b) : nullptr;
}

void *mem3_tlsf_init_eblk_get(mem3_tlsf *ctl)
{
    return reinterpret_cast<uint8_t *>(ctl) + MEM3_TLSF_CTL_SIZE;
}

void mem3_tlsf_destory(void) {}
