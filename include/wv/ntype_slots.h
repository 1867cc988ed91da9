/*
 * Slots of composite values: a RECORD or static array (SARR) kept as one
 * area of 8-byte slots. Each member takes its type's slots (wv/ntype_code.h,
 * ntype_get_length), a string, binary or LOB member the 10 slots of a string
 * cell, an array or object member one slot that refers elsewhere.
 *
 * Limits come from the server parameters VM_STACK_SIZE (kilobytes of the
 * procedure stack) and NTYPE_MAX_OBJ_NUM (objects, and strings, of one
 * composite value).
 */
#ifndef WV_NTYPE_SLOTS_H
#define WV_NTYPE_SLOTS_H

#include <stdint.h>

#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct mem_heap;
struct rt_memobj;

#define NTYPE_SLOT_BYTES 8
#define NTYPE_NSTR_SLOTS 10

/* A member's slot number, in a chain kept in the order members were met. */
typedef struct ntype_pos_node {
    uint32_t slot;
    struct ntype_pos_node *prev;
    struct ntype_pos_node *next;
} ntype_pos_node;

/* Zero-initialise before the first measurement. */
typedef struct ntype_pos_list {
    uint32_t count;
    ntype_pos_node *first;
    ntype_pos_node *last;
} ntype_pos_list;

/* Slots of a value of the type: a RECORD sums its fields (each taken as 16
   bits), a SARR multiplies its element's slots by its count. */
WV_EXPORT uint32_t ntype_get_length2(const ntype *t);

/* Assigns slots from *next_slot on, appending array and object members to
   objects and string-cell members to strings; nodes come from heap. 0, or a
   pushed -503, -3524 (too many objects) or -3530 (too big variables space).
   On failure the lists and *next_slot hold what was found so far. */
WV_EXPORT int32_t ntype_get_obj_off(sess_ctx *ctx, const ntype *t, uint32_t *next_slot,
                                    ntype_pos_list *objects, ntype_pos_list *strings,
                                    struct mem_heap *heap);

/* ---- String cells of an area (area null: nothing happens) ---- */
/* Each listed cell becomes NULL and empty, its data at its inline buffer and
   its memory object memobj (with_memobj nonzero) or null; its implied blank
   count is left. */
WV_EXPORT void ntype_static_comp_init_data(void *ignored, struct rt_memobj *memobj, uint32_t count,
                                           const uint32_t *slots, void *area, int32_t with_memobj);
/* Clears each listed cell with its own memory object, else memobj. */
WV_EXPORT void ntype_static_comp_clear_data_2(sess_ctx *ctx, struct rt_memobj *memobj,
                                              uint32_t count, const uint32_t *slots, void *area);
/* Clears every non-NULL string cell of an area laid out for t. */
WV_EXPORT void ntype_static_comp_clear_data(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *t,
                                            void *area);

WV_END_DECLS

#endif /* WV_NTYPE_SLOTS_H */
