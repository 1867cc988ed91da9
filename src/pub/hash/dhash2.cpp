// Growth by rebuilding: the new table lives in a fresh source in one of the
// caller's two slots, the old source is destroyed whole after the move, so
// at most two sources live at a time and they take turns between the slots.
#include <stdint.h>

#include "wv/dhash.h"
#include "wv/mem_heap.h"
#include "wv/os_mem.h"
#include "wv/rt_memobj.h"

namespace
{

// Entries for the new table: twice the caller's count; UINT32_MAX (which no
// table serves) for a negative count.
uint32_t doubled(int32_t count)
{
    if (count < 0)
        return UINT32_MAX;
    return static_cast<uint32_t>(count) * 2;
}

// The slot the new source goes to and the marker that says so; null when
// that slot still holds a source (its clean-up was not made and filling it
// would lose that source).
void **free_slot(void **slot_a, void **slot_b, uint16_t *marker_out)
{
    if (slot_a == nullptr || slot_b == nullptr)
        return nullptr;
    void **slot = *slot_a != nullptr ? slot_b : slot_a;
    if (*slot != nullptr)
        return nullptr;
    *marker_out = *slot_a != nullptr ? DHASH2_NEW_IN_B : DHASH2_NEW_IN_A;
    return slot;
}

// Destroys the old source for a marker (slot A's when the newest is in slot
// B, else slot B's) and empties its slot; an empty slot is left alone.
template <typename Destroy>
void clean_old(void **slot_a, void **slot_b, uint16_t marker, Destroy destroy)
{
    void **slot = marker == DHASH2_NEW_IN_B ? slot_a : slot_b;
    if (slot == nullptr || *slot == nullptr)
        return;
    destroy(*slot);
    *slot = nullptr;
}

template <typename MakeSrc, typename MakeTable, typename Destroy>
hash_table *extend_in(void **slot_a, void **slot_b, uint16_t *marker, MakeSrc make_src,
                      MakeTable make_table, Destroy destroy)
{
    uint16_t m = 0;
    void **slot = free_slot(slot_a, slot_b, &m);
    if (slot == nullptr)
        return nullptr;
    auto *src = make_src();
    if (src == nullptr)
        return nullptr;
    *slot = src;
    if (marker != nullptr)
        *marker = m;
    hash_table *t = make_table(src);
    if (t == nullptr) {
        destroy(src);
        *slot = nullptr;
        return nullptr;
    }
    wv_hash_reset(t);
    return t;
}

} // namespace

extern "C" {

hash_table *dhash2_extend_in_memobj(sess_ctx *ctx, int32_t count, void **slot_a, void **slot_b,
                                    uint16_t *marker)
{
    uint32_t n = doubled(count);
    return extend_in(
        slot_a, slot_b, marker,
        [&] {
            return rt_memobj_heap_create_fast_ex(ctx, nullptr, DHASH2_SRC_LEN, nullptr, 1, __FILE__,
                                                 __LINE__);
        },
        [&](rt_memobj *obj) { return hash_create_in_memobj(ctx, obj, n); },
        [&](rt_memobj *obj) { rt_memobj_destroy(ctx, obj); });
}

hash_table *dhash2_extend_in_heap(sess_ctx *ctx, int32_t count, void **slot_a, void **slot_b,
                                  uint16_t *marker)
{
    uint32_t n = doubled(count);
    return extend_in(
        slot_a, slot_b, marker,
        [&] {
            return mem_heap_create_low(ctx, nullptr, nullptr, DHASH2_SRC_LEN, nullptr, __FILE__,
                                       __LINE__, 1);
        },
        [&](mem_heap *heap) { return hash_create_in_heap(ctx, heap, n); },
        [&](mem_heap *heap) { mem_heap_free(ctx, heap); });
}

hash_table *dhash2_extend_in_mem(sess_ctx *ctx, int32_t count)
{
    return wv_hash_create(ctx, doubled(count), __FILE__, __LINE__);
}

hash_table *dhash2_extend_low(sess_ctx *ctx, int32_t count, void **slot_a, void **slot_b,
                              uint16_t kind, uint16_t *marker)
{
    switch (kind) {
    case DHASH2_KIND_MEMOBJ:
        return dhash2_extend_in_memobj(ctx, count, slot_a, slot_b, marker);
    case DHASH2_KIND_HEAP:
        return dhash2_extend_in_heap(ctx, count, slot_a, slot_b, marker);
    default:
        return dhash2_extend_in_mem(ctx, count);
    }
}

void dhash2_clean_old_after_rehash_for_memobj(sess_ctx *ctx, void **slot_a, void **slot_b,
                                              uint16_t marker)
{
    clean_old(slot_a, slot_b, marker,
              [&](void *src) { rt_memobj_destroy(ctx, static_cast<rt_memobj *>(src)); });
}

void dhash2_clean_old_after_rehash_for_heap(sess_ctx *ctx, void **slot_a, void **slot_b,
                                            uint16_t marker)
{
    clean_old(slot_a, slot_b, marker,
              [&](void *src) { mem_heap_free(ctx, static_cast<mem_heap *>(src)); });
}

void dhash2_clean_old_after_rehash_for_normal(sess_ctx *, void **slot_a, void **slot_b,
                                              uint16_t marker)
{
    clean_old(slot_a, slot_b, marker, [](void *src) { os_free(src); });
}

void dhash2_clean_old_after_rehash(sess_ctx *ctx, void **slot_a, void **slot_b, uint16_t marker,
                                   uint16_t kind)
{
    switch (kind) {
    case DHASH2_KIND_MEMOBJ:
        dhash2_clean_old_after_rehash_for_memobj(ctx, slot_a, slot_b, marker);
        break;
    case DHASH2_KIND_HEAP:
        dhash2_clean_old_after_rehash_for_heap(ctx, slot_a, slot_b, marker);
        break;
    default:
        dhash2_clean_old_after_rehash_for_normal(ctx, slot_a, slot_b, marker);
        break;
    }
}

} // extern "C"
