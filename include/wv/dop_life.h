/*
 * Life cycle of typed values (wv/dop_data.h): creation, assignment,
 * duplication, copies, clearing and release; copies of bound values for the
 * bind-data history within a budget; scratch values of an evaluation; fitting
 * a value to a column type; sameness of two values of one type.
 *
 * Nodes come from the memory object passed and go back through it; a node's
 * size is its code's entry of dop_node_size_array (code 53: 32 bytes); other
 * codes have no node (null, or -2004 where a code is returned).
 */
#ifndef WV_DOP_LIFE_H
#define WV_DOP_LIFE_H

#include <stdint.h>

#include "dop_data.h"
#include "ntype.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct mem_heap;
struct tuple4;

/* The host's evaluation node as scratch values read it: item i of its column
   list gets a scratch value in the tuple's slot i when its column number is
   negative and either bit 1 of flags is set or the number is neither 0xfff1
   nor 0xfff2. */
typedef struct dop_calc_item {
    int16_t col;
    uint16_t type;
    const struct dop_calc_item *next;
} dop_calc_item;
typedef struct dop_calc_node {
    uint32_t flags;
    const dop_calc_item *items;
} dop_calc_node;

/* The node size of a code: 0 for a code without a node. */
WV_EXPORT uint32_t dop_node_size(uint16_t code);

/* ---- Life cycle ---- */
WV_EXPORT dop_data *dop_null_data_create(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t code);
WV_EXPORT dop_data *dop_data_copy(sess_ctx *ctx, struct rt_memobj *memobj, uint16_t code,
                                  const dop_data *src);
WV_EXPORT int32_t dop_assign(sess_ctx *ctx, struct rt_memobj *memobj, const dop_data *src,
                             dop_data *dst, const ntype *t);
/* For ARR and CLASS the value is one 8-byte word, for RECORD and SARR count
   words; a null src gives zero words. */
WV_EXPORT int32_t dop_data_duplicate_ex(sess_ctx *ctx, struct rt_memobj *memobj, void *dst,
                                        const void *src, uint16_t code, uint32_t count);
WV_EXPORT int32_t dop_data_duplicate(sess_ctx *ctx, struct rt_memobj *memobj, void *dst,
                                     const void *src, uint16_t code);
WV_EXPORT void dop_data_clear(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *v, const ntype *t);
WV_EXPORT void dop_data_clear_ex(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *v,
                                 uint16_t code);
WV_EXPORT void dop_data_free(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *v, uint16_t code);

/* ---- Bind-data copies: BP_ITEM_MAXSIZE kilobytes per heap, strings cut to
   fit; null with *rc -503 (or the store's code), pushed. Strings of BLOB and
   TEXT are copied as binaries. ---- */
WV_EXPORT dop_data *dop_data_copy_for_bp(sess_ctx *ctx, struct mem_heap *heap, uint16_t code,
                                         const dop_data *src, int32_t *rc);

/* ---- Scratch values of an evaluation ---- */
WV_EXPORT int32_t dop_data_space_create_for_calc(sess_ctx *ctx, struct rt_memobj *memobj,
                                                 struct tuple4 *tuple, const dop_calc_node *node);
WV_EXPORT int32_t dop_data_space_create_for_calc_with_free_flag(
    sess_ctx *ctx, struct rt_memobj *memobj, struct tuple4 *tuple, const dop_calc_node *node,
    uint32_t *count, uint8_t *free_flags);
WV_EXPORT void dop_data_space_free_for_calc_with_free_flag(sess_ctx *ctx, struct rt_memobj *memobj,
                                                           struct tuple4 *tuple, uint32_t count,
                                                           const uint8_t *free_flags);
WV_EXPORT void dop_data_space_free_for_calc(sess_ctx *ctx, struct rt_memobj *memobj,
                                            struct tuple4 *tuple, const dop_calc_node *node);
WV_EXPORT void dop_data_space_clear_for_calc(sess_ctx *ctx, struct rt_memobj *memobj,
                                             struct tuple4 *tuple, const dop_calc_node *node);

/* ---- Fitting to a column ---- */
WV_EXPORT int32_t dop_adjust_value(sess_ctx *ctx, struct rt_memobj *memobj, const ntype *t,
                                   dop_data *v, int32_t *hook_arg);
WV_EXPORT int32_t dop_adjust_clen_value(sess_ctx *ctx, struct rt_memobj *memobj, dop_data *v,
                                        uint32_t nchars, uint32_t incomplete, uint32_t clen);
WV_EXPORT int32_t dop_should_adjust_value_for_fbtr(const ntype *t);

/* ---- Sameness: 1 or 0 ---- */
WV_EXPORT int32_t dop_is_same(sess_ctx *ctx, uint16_t code, const dop_data *a, const dop_data *b);

WV_END_DECLS

#endif /* WV_DOP_LIFE_H */
