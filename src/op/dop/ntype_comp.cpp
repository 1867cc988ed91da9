// String cells of composite-value areas: set up and cleared in place. These
// stand on the cell operations, so they live with them, above the type
// algebra that measures the areas.
#include <string.h>

#include "wv/dop_data.h"
#include "wv/mem_heap.h"
#include "wv/nstr.h"
#include "wv/ntype_slots.h"

namespace
{

// Bytes of the caller's frame that hold the measuring heap's first block.
constexpr uint32_t kHeapBuf = 1024;

nstr *cell_at(void *area, uint32_t slot)
{
    return reinterpret_cast<nstr *>(static_cast<char *>(area) + uint64_t{slot} * NTYPE_SLOT_BYTES);
}

} // namespace

static_assert(sizeof(nstr) == NTYPE_NSTR_SLOTS * NTYPE_SLOT_BYTES, "a string cell is 10 slots");

WV_EXPORT void ntype_static_comp_init_data(void * /*ignored*/, rt_memobj *memobj, uint32_t count,
                                           const uint32_t *slots, void *area, int32_t with_memobj)
{
    if (area == nullptr)
        return;
    for (uint32_t i = 0; i < count; i++) {
        nstr *c = cell_at(area, slots[i]);
        c->flag = DOP_FLAG_NULL;
        c->len = 0;
        c->data = c->buf;
        c->memobj = with_memobj != 0 ? memobj : nullptr;
    }
}

WV_EXPORT void ntype_static_comp_clear_data_2(sess_ctx *ctx, rt_memobj *memobj, uint32_t count,
                                              const uint32_t *slots, void *area)
{
    if (area == nullptr)
        return;
    for (uint32_t i = 0; i < count; i++) {
        nstr *c = cell_at(area, slots[i]);
        nstr_clear(ctx, c->memobj != nullptr ? c->memobj : memobj, c);
    }
}

WV_EXPORT void ntype_static_comp_clear_data(sess_ctx *ctx, rt_memobj *memobj, const ntype *t,
                                            void *area)
{
    if (area == nullptr)
        return;
    alignas(8) char buf[kHeapBuf];
    mem_heap *heap =
        mem_heap_create_low(ctx, nullptr, memobj, kHeapBuf, buf, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return;
    ntype_pos_list objects{}, strings{};
    uint32_t next = 0;
    // A failed measurement leaves the cells found so far, which are cleared.
    (void)ntype_get_obj_off(ctx, t, &next, &objects, &strings, heap);
    for (const ntype_pos_node *n = strings.first; n != nullptr; n = n->next) {
        nstr *c = cell_at(area, n->slot);
        if (!DOP_IS_NULL(c->flag))
            nstr_clear(ctx, memobj, c);
    }
    mem_heap_free(ctx, heap);
}
