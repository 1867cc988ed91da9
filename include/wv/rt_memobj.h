/*
 * Memory objects: allocation and free without knowing the source, a region
 * heap (wv/mem_heap.h), a pool (wv/mem2.h) or both at once.
 *
 * Each object carries its functions, copied at set-up from the kind table
 * global_rt_memobj_fun_arr, so an allocation is one indirect call:
 *
 *   p = obj->alloc(ctx, obj->src, len, __FILE__, __LINE__);
 *   if (obj->free != NULL) obj->free(ctx, obj->src, p);
 *
 * (rt_memobj_alloc and rt_memobj_free below say the same.) Heap kinds have
 * no free function: their pieces go back with the heap. A pool object whose
 * pool is null allocates operating-system blocks of the block layer.
 *
 * An object created inside its own source (the heap-creating and
 * pool-creating functions below) dies with that source through
 * rt_memobj_destroy; objects filled by rt_memobj_init or rt_memobj_dual_init
 * belong to the caller. A process-wide share pool is never destroyed through
 * a memory object.
 *
 * The object's shape (rt_memobj, its kinds and function types) is
 * wv/mem_heap.h's, since the heaps read it.
 *
 * A memory object adds no locking: heap kinds are single-user, pool kinds
 * lock as their pool does (shared pools only).
 */
#ifndef WV_RT_MEMOBJ_H
#define WV_RT_MEMOBJ_H

#include "mem_heap.h"
#include "wv_base.h"

WV_BEGIN_DECLS

/* Longest request the heap part of a dual object takes. */
#define RT_MEMOBJ_DUAL_HEAP_MAX 0xFFFFFFFDULL
/* The call interface's result-batch pool. */
#define RT_MEMOBJ_VPOOL_NAME "RT_MEMOBJ_VPOOL"
#define RT_MEMOBJ_VPOOL_TARGET 0x2000000ULL

/* Halt of a clear that could not keep a pool object that lies in its own
   pool at its address (its users would write into free memory). */
#define RT_MEMOBJ_HALT_MOVED "rt_memobj_clear: memory object lost its place in its pool"

/* One row of the kind table. */
typedef struct rt_memobj_fun {
    rt_memobj_alloc_t alloc;
    rt_memobj_free_t free;
    rt_memobj_is_overflow_t is_overflow;
} rt_memobj_fun;

WV_STATIC_ASSERT(sizeof(rt_memobj_fun) == 24, "rt_memobj_fun size");

WV_EXPORT extern const rt_memobj_fun global_rt_memobj_fun_arr[RT_MEMOBJ_KIND_COUNT];

/* ---- Functions of the kind table -------------------------------------------------- */

/* Kinds 0 and 1: a piece of the heap src (null when len exceeds 32 bits). */
WV_EXPORT void *rt_mem_heap_alloc(sess_ctx *ctx, void *heap, uint64_t len, const char *file,
                                  uint32_t line);
WV_EXPORT void *rt_mem_heap_alloc_fast(sess_ctx *ctx, void *heap, uint64_t len, const char *file,
                                       uint32_t line);
/* Kind 2: mem2_malloc_ex on the pool src; mem2_free. */
WV_EXPORT void *rt_mem2_pool_new(sess_ctx *ctx, void *pool, uint64_t len, const char *file,
                                 uint32_t line);
WV_EXPORT int32_t rt_mem2_pool_ref_dec(sess_ctx *ctx, void *pool, void *p);
/*
 * Kind 3, src the dual object. Allocation: when the heap part lives on host
 * buffer pages, the pool part first, then the heap part; otherwise requests
 * up to RT_MEMOBJ_DUAL_HEAP_MAX bytes try the heap part first, then the pool
 * part, and longer ones go to the pool part. Free: nothing for a piece of the
 * heap part, else mem2_free; 0. Overflow: the pool part's.
 */
WV_EXPORT void *rt_memobj_dual_alloc(sess_ctx *ctx, void *obj, uint64_t len, const char *file,
                                     uint32_t line);
WV_EXPORT int32_t rt_memobj_dual_free(sess_ctx *ctx, void *obj, void *p);
WV_EXPORT int32_t rt_memobj_dual_is_overflow(void *obj);

/* ---- Set-up of a caller's object ------------------------------------------------------ */

/*
 * Fills obj from the kind table. Kinds 0 to 2: src is the heap or pool (kind
 * 2 with a null src takes the current share pool, null without a host) and
 * the dual parts are cleared. Kind 3: src becomes the object and the dual
 * parts stay as set before (rt_memobj_dual_init). 0, or
 * EC_INVALID_PARAM_VALUE for a null obj or an unknown kind.
 */
WV_EXPORT int32_t rt_memobj_init(rt_memobj *obj, int32_t kind, void *src);
/* The same without the share-pool default; for kind 3 the heap part is made
   fixed, so that it never grows and the pool part takes the rest. */
WV_EXPORT int32_t rt_memobj_init_for_vm(rt_memobj *obj, int32_t kind, void *src);
/* Kind 3 over heap and pool; 0, or EC_INVALID_PARAM_VALUE for a null obj. */
WV_EXPORT int32_t rt_memobj_dual_init(rt_memobj *obj, mem_heap *heap, mem2_pool *pool);

/* ---- Objects living in their source ---------------------------------------------------- */

/* An object of the kind allocated from src itself (kind 3: src is a dual
   object whose parts are shared); null for a null src, an unknown kind or
   when the allocation fails. */
WV_EXPORT rt_memobj *rt_memobj_create_ex(sess_ctx *ctx, int32_t kind, void *src, const char *file,
                                         uint32_t line);
/* Kind 0 over a new registered, zero-filling heap whose blocks come from
   memobj (null: mem_malloc_ex); the object lies in the heap. Null on
   failure. */
WV_EXPORT rt_memobj *rt_memobj_heap_create_ex(sess_ctx *ctx, rt_memobj *memobj, uint32_t len,
                                              const char *file, uint32_t line);
/* Kind 1 over a new unregistered heap with blocks from mem_malloc_ex,
   optionally over a caller's buffer of len bytes. Null on failure. */
WV_EXPORT rt_memobj *rt_memobj_heap_create_fast_ex(sess_ctx *ctx, void *owner, uint32_t len,
                                                   void *buf, uint32_t zero_fill, const char *file,
                                                   uint32_t line);
/* Kind 1 over a new heap with blocks from memobj, registered as reg says. */
WV_EXPORT rt_memobj *rt_memobj_heap_create_fast_from_memp_ex(sess_ctx *ctx, rt_memobj *memobj,
                                                             uint32_t len, void *buf,
                                                             uint32_t zero_fill, const char *file,
                                                             uint32_t line, uint32_t reg);
/* Kind 2 over a new pool (mem2_pool_create_low); the object lies in the
   pool. Null when the pool or the object cannot be made. */
WV_EXPORT rt_memobj *rt_memobj_mem2_pool_create_hard_target_low(
    sess_ctx *ctx, void *owner, const char *name, uint64_t size, uint64_t extend_size,
    uint64_t size_target, uint32_t shared, int32_t mr, void *buf, int32_t hard_target,
    const char *file, int32_t line);
WV_EXPORT rt_memobj *rt_memobj_mem2_pool_create_low(sess_ctx *ctx, void *owner, const char *name,
                                                    uint64_t size, uint64_t extend_size,
                                                    uint64_t size_target, uint32_t shared,
                                                    int32_t mr, void *buf, const char *file,
                                                    int32_t line);
/* A pool RT_MEMOBJ_VPOOL_NAME of size bytes, extensions of size bytes and a
   target of RT_MEMOBJ_VPOOL_TARGET. */
WV_EXPORT rt_memobj *rt_memobj_vpool_create_ex(sess_ctx *ctx, void *owner, uint32_t size,
                                               const char *file, uint32_t line, uint32_t shared);

/* ---- Use ----------------------------------------------------------------------------------- */

/* A copy of s from the object; null for a null s or when memory is short. */
WV_EXPORT char *rt_memobj_strdup(sess_ctx *ctx, rt_memobj *obj, const char *s);
/* 1 for kinds other than 2; kind 2: whether the pool can take len more bytes
   within its target (*need as mem2_pool_is_full gives it). */
WV_EXPORT int32_t rt_memobj_has_enough_space(sess_ctx *ctx, rt_memobj *obj, uint64_t len,
                                             uint64_t *need);
/* The heap's mark for kinds 0 and 1, else null. */
WV_EXPORT void *rt_memobj_get_heap_top(rt_memobj *obj);
/* The heap's zero_fill for kinds 0 and 1, else 0. */
WV_EXPORT int32_t rt_memobj_is_zero_init(rt_memobj *obj);
/* 1 when the object allocates from a heap (kinds 0 and 1). */
WV_EXPORT int32_t rt_mem_is_heap(rt_memobj *obj);
/* The heap of such an object, else null. */
WV_EXPORT mem_heap *rt_mem_get_heap(rt_memobj *obj);
/* Kind 2 the pool's peak size, kinds 0 and 1 the heap's used bytes, kind 3
   both; the _current form takes the pool's reserved bytes. */
WV_EXPORT uint64_t rt_memobj_size_used(rt_memobj *obj);
WV_EXPORT uint64_t rt_memobj_current_size_used(rt_memobj *obj);
/* Moves the memory accounting to a new owner (a statement). */
WV_EXPORT void rt_memobj_set_stmt(sess_ctx *ctx, rt_memobj *obj, void *owner);
/* 1 when sound (also for null); damage found stops the process. */
WV_EXPORT int32_t rt_memobj_validate(sess_ctx *ctx, rt_memobj *obj);
WV_EXPORT void rt_memobj_heap_show(rt_memobj *obj);
/* Gives everything back but keeps the source: heaps emptied, pools cleared,
   the pool part of a dual object before its heap part. An object made by a
   heap- or pool-creating function stays usable at its address; one made by
   rt_memobj_create_ex goes back with the rest. */
WV_EXPORT void rt_memobj_clear(sess_ctx *ctx, rt_memobj *obj);
/* Frees the heap or destroys the pool (never a share pool); with it an
   object that lies there. Null is ignored. */
WV_EXPORT void rt_memobj_destroy(sess_ctx *ctx, rt_memobj *obj);
/* Fixed results: 0 and null. */
WV_EXPORT int32_t rt_memobj_is_public(rt_memobj *obj);
WV_EXPORT rt_memobj *rt_memobj_create_for_heap_top_low(sess_ctx *ctx, rt_memobj *obj);

/* The two calls every user makes, spelled out once. */
static inline void *rt_memobj_alloc(sess_ctx *ctx, rt_memobj *obj, uint64_t len, const char *file,
                                    uint32_t line)
{
    return obj->alloc(ctx, obj->src, len, file, line);
}
static inline void rt_memobj_free(sess_ctx *ctx, rt_memobj *obj, void *p)
{
    if (obj->free != NULL && p != NULL)
        obj->free(ctx, obj->src, p);
}

WV_END_DECLS

#endif /* WV_RT_MEMOBJ_H */
