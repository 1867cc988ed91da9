// Memory objects: one record of functions over a region heap, a pool or both,
// filled from the kind table so that every allocation is one indirect call.
#include <setjmp.h>
#include <string.h>

#include "base/align.h"
#include "pub/heap/heap_alloc.h"
#include "wv/elog.h"
#include "wv/mem2.h"
#include "wv/rt_memobj.h"
#include "wv/wv_ecode.h"

namespace
{

// Adapts the heap's overflow test to the untyped source argument that the kind table's is_overflow
// slot takes.
int32_t heap_overflow(void *src)
{
    return mem_heap_mem_overflow(static_cast<mem_heap *>(src));
}

// A pool object with no pool yet reports no overflow; the dual kind uses this test on its pool
// part as well.
int32_t pool_overflow(void *src)
{
    return src != nullptr ? mem2_pool_is_overflow(static_cast<mem2_pool *>(src)) : 0;
}

// Guards every index into global_rt_memobj_fun_arr: a negative kind or one at or past
// RT_MEMOBJ_KIND_COUNT is rejected before the table is read.
bool kind_ok(int32_t kind)
{
    return kind >= 0 && kind < RT_MEMOBJ_KIND_COUNT;
}

// True for the two heap kinds only; pool and dual objects give false, so heap-only queries answer
// nothing for them.
bool heap_kind(const rt_memobj *obj)
{
    return obj->kind == RT_MEMOBJ_HEAP || obj->kind == RT_MEMOBJ_HEAP_FAST;
}

mem_heap *heap_of(const rt_memobj *obj)
{
    return static_cast<mem_heap *>(obj->src);
}

mem2_pool *pool_of(const rt_memobj *obj)
{
    return static_cast<mem2_pool *>(obj->src);
}

// Functions and kind; src and the dual parts are the caller's to set.
void fill(rt_memobj *obj, int32_t kind)
{
    // Reads the table without a bounds check, so callers must have passed the kind through kind_ok
    // first. in_src is reset here, and callers that put the object inside its own source set it to
    // 1 afterwards.
    const rt_memobj_fun &f = global_rt_memobj_fun_arr[kind];
    obj->alloc = f.alloc;
    obj->free = f.free;
    obj->is_overflow = f.is_overflow;
    obj->kind = kind;
    obj->in_src = 0;
}

// A dual object's source is the object itself, so the dual table functions receive it and read
// dual_heap and dual_pool from it; those parts are left as the caller set them. Every other kind
// has both dual parts cleared.
int32_t init(rt_memobj *obj, int32_t kind, void *src, bool share_default)
{
    if (obj == nullptr || !kind_ok(kind))
        return EC_INVALID_PARAM_VALUE;
    fill(obj, kind);
    if (kind == RT_MEMOBJ_DUAL) {
        obj->src = obj;
        return EC_SUCCESS;
    }
    obj->dual_heap = nullptr;
    obj->dual_pool = nullptr;
    // Only rt_memobj_init asks for this default, so a pool object built there without a pool
    // allocates from the process-wide share pool.
    if (kind == RT_MEMOBJ_POOL && src == nullptr && share_default)
        src = mem2_share_pool_get();
    obj->src = src;
    return EC_SUCCESS;
}

// Kind 1 over a new heap; the object is the heap's first piece.
rt_memobj *heap_object(sess_ctx *ctx, mem_heap *heap, int32_t kind)
{
    // A null heap means its creation failed, and the failure is passed on as a null object.
    if (heap == nullptr)
        return nullptr;
    // The object becomes the heap's first piece. When that allocation fails the heap is freed
    // here, so the caller never gets an orphaned heap back.
    auto *obj = static_cast<rt_memobj *>(
        wv::heap::alloc(ctx, heap, sizeof(rt_memobj), __FILE__, __LINE__, false));
    if (obj == nullptr) {
        mem_heap_free(ctx, heap);
        return nullptr;
    }
    // in_src set to 1 tells heap_clear to keep this object by freeing only the memory above
    // mark_behind.
    init(obj, kind, heap, false);
    obj->in_src = 1;
    return obj;
}

// The mark right behind an object that is the first piece of its heap: a
// clear releases everything after it and keeps the object.
void *mark_behind(const rt_memobj *obj)
{
    // With guards on, each piece carries MEM_HEAP_GUARD_EXTRA more bytes and the mark is found 8
    // bytes before the rounded end of that larger piece. Without guards it lies at the rounded
    // end: an object of, say, 100 bytes rounds to 104, so the mark is obj + 104.
    mem_heap *heap = heap_of(obj);
    auto *p = reinterpret_cast<uint8_t *>(const_cast<rt_memobj *>(obj));
    if (heap->magic_on)
        return p - 8 + wv::round8(sizeof(rt_memobj) + MEM_HEAP_GUARD_EXTRA);
    return p + wv::round8(sizeof(rt_memobj));
}

void heap_clear(sess_ctx *ctx, const rt_memobj *obj)
{
    mem_heap *heap = heap_of(obj);
    if (heap == nullptr)
        return;
    // An object inside its heap survives a clear because only the memory above it is released; an
    // object held outside the heap lets the whole heap be emptied.
    if (obj->in_src)
        mem_heap_free_heap_top(ctx, heap, mark_behind(obj));
    else
        mem_heap_empty(ctx, heap);
}

// A pool's clear gives back the object's own memory too. The clear lays the
// initial region out as the creation did, and the object was the creation's
// first allocation, so allocating it first again puts it back where its
// users have it. Anywhere else its users would write into free memory.
void pool_clear_keep(sess_ctx *ctx, rt_memobj *obj)
{
    // The object lies in its pool's memory, so a copy is taken before the clear can release it.
    mem2_pool *pool = pool_of(obj);
    rt_memobj saved;
    memcpy(&saved, obj, sizeof saved);
    mem2_pool_clear(ctx, pool);
    void *again = mem2_malloc_ex(ctx, pool, sizeof(rt_memobj), 0, __FILE__, __LINE__);
    // Callers hold the object's address, so a different address after the re-allocation cannot be
    // repaired and the system halts.
    if (again != obj)
        wv_sys_halt(RT_MEMOBJ_HALT_MOVED, -1);
    memcpy(obj, &saved, sizeof saved);
}

// Records the new owner even when no hook is installed. The hook is charged with the pool's size,
// leaving out org_size when the initial buffer came from the caller: a total of 64K with a 16K
// caller buffer charges 48K. A non-null owner is charged plus that amount; a null owner gives
// minus that amount back to the previous owner.
void pool_set_owner(mem2_pool *pool, void *owner)
{
    if (pool == nullptr)
        return;
    void *old = pool->owner;
    pool->owner = owner;
    uint64_t amount = pool->total_size - (pool->caller_mem ? pool->org_size : 0);
    mem2_hook_stmt_mem_t f = g_mem2_hook.stmt_mem;
    if (f == nullptr || amount == 0)
        return;
    if (owner != nullptr)
        f(owner, static_cast<int64_t>(amount));
    else if (old != nullptr)
        f(old, -static_cast<int64_t>(amount));
}

// A missing pool counts as zero bytes.
uint64_t pool_peak(mem2_pool *pool)
{
    return pool != nullptr ? pool->peak_size : 0;
}

uint64_t pool_reserved(mem2_pool *pool)
{
    return pool != nullptr ? pool->reserved : 0;
}

// The heap's used bytes, the pool's figure, or both for a dual object.
uint64_t size_used(const rt_memobj *obj, uint64_t (*pool_figure)(mem2_pool *))
{
    if (obj == nullptr)
        return 0;
    switch (obj->kind) {
    case RT_MEMOBJ_POOL:
        return pool_figure(pool_of(obj));
    case RT_MEMOBJ_DUAL:
        return mem_heap_get_used(obj->dual_heap) + pool_figure(obj->dual_pool);
    default:
        return mem_heap_get_used(heap_of(obj));
    }
}

} // namespace

// Indexed by kind, so the row order must follow the kind constants. The heap rows have no free
// function: their pieces go back only through a clear or a destroy of the heap.
const rt_memobj_fun global_rt_memobj_fun_arr[RT_MEMOBJ_KIND_COUNT] = {
    {rt_mem_heap_alloc, nullptr, heap_overflow},
    {rt_mem_heap_alloc_fast, nullptr, heap_overflow},
    {rt_mem2_pool_new, rt_mem2_pool_ref_dec, pool_overflow},
    {rt_memobj_dual_alloc, rt_memobj_dual_free, rt_memobj_dual_is_overflow},
};

/* ---- Functions of the kind table ------------------------------------------------------ */

void *rt_mem_heap_alloc(sess_ctx *ctx, void *heap, uint64_t len, const char *file, uint32_t line)
{
    // The heap takes a 32-bit length, so any longer request fails instead of being truncated.
    if (len > UINT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(ctx, static_cast<mem_heap *>(heap), static_cast<uint32_t>(len), 0,
                              file, line);
}

// Unlike rt_mem_heap_alloc, this variant drops the caller's file and line and records its own
// location.
void *rt_mem_heap_alloc_fast(sess_ctx *ctx, void *heap, uint64_t len, const char *, uint32_t)
{
    if (len > UINT32_MAX)
        return nullptr;
    return mem_heap_alloc_low(ctx, static_cast<mem_heap *>(heap), static_cast<uint32_t>(len), 0,
                              __FILE__, __LINE__);
}

void *rt_mem2_pool_new(sess_ctx *ctx, void *pool, uint64_t len, const char *file, uint32_t line)
{
    return mem2_malloc_ex(ctx, static_cast<mem2_pool *>(pool), len, 0, file, line);
}

// The source argument is ignored and the pointer goes straight to mem2_free; the result is always
// 0.
int32_t rt_mem2_pool_ref_dec(sess_ctx *ctx, void *, void *p)
{
    mem2_free(ctx, p);
    return 0;
}

// In page mode the pool is tried first and the heap takes whatever the pool refuses. Otherwise
// requests up to RT_MEMOBJ_DUAL_HEAP_MAX go to the heap first and everything else goes to the
// pool.
void *rt_memobj_dual_alloc(sess_ctx *ctx, void *vobj, uint64_t len, const char *file, uint32_t line)
{
    auto *obj = static_cast<rt_memobj *>(vobj);
    if (obj == nullptr)
        return nullptr;
    mem_heap *heap = obj->dual_heap;
    mem2_pool *pool = obj->dual_pool;
    if (heap != nullptr && heap->page_mode != MEM_HEAP_PAGE_NONE) {
        if (void *p = mem2_malloc_ex(ctx, pool, len, 0, file, line); p != nullptr)
            return p;
        return len <= UINT32_MAX
                   ? mem_heap_alloc_low(ctx, heap, static_cast<uint32_t>(len), 0, file, line)
                   : nullptr;
    }
    if (heap != nullptr && len <= RT_MEMOBJ_DUAL_HEAP_MAX) {
        // The heap part must not jump away before the pool part was tried.
        void *p = wv::heap::alloc(ctx, heap, static_cast<uint32_t>(len), file, line, false);
        if (p != nullptr)
            return p;
    }
    void *p = mem2_malloc_ex(ctx, pool, len, 0, file, line);
    // When the pool fails and the heap has a recovery point, control jumps there with
    // EC_OUT_OF_MEMORY and this call never returns; without a recovery point the null is returned.
    if (p == nullptr && heap != nullptr && heap->recovery != nullptr)
        longjmp(*static_cast<jmp_buf *>(heap->recovery), EC_OUT_OF_MEMORY);
    return p;
}

// Pieces inside the heap part are left alone, since they go back with the heap. Any other pointer,
// or any pointer at all when there is no object, is given to mem2_free. The result is always 0.
int32_t rt_memobj_dual_free(sess_ctx *ctx, void *vobj, void *p)
{
    auto *obj = static_cast<rt_memobj *>(vobj);
    if (p == nullptr)
        return 0;
    if (obj != nullptr && mem_heap_is_in_heap(obj->dual_heap, p))
        return 0;
    mem2_free(ctx, p);
    return 0;
}

// Only the pool part is tested, so heap use alone never counts as overflow.
int32_t rt_memobj_dual_is_overflow(void *vobj)
{
    auto *obj = static_cast<rt_memobj *>(vobj);
    return obj != nullptr ? pool_overflow(obj->dual_pool) : 0;
}

/* ---- Set-up of a caller's object --------------------------------------------------------- */

int32_t rt_memobj_init(rt_memobj *obj, int32_t kind, void *src)
{
    // The only set-up path with the share-pool default: a pool object given no source allocates
    // from the share pool.
    return init(obj, kind, src, true);
}

// No share-pool default. For a dual object dual_heap must already be set, because init leaves the
// dual parts untouched, and that heap is then marked fixed.
int32_t rt_memobj_init_for_vm(rt_memobj *obj, int32_t kind, void *src)
{
    int32_t rc = init(obj, kind, src, false);
    if (rc == EC_SUCCESS && kind == RT_MEMOBJ_DUAL && obj->dual_heap != nullptr)
        obj->dual_heap->fixed = 1;
    return rc;
}

// The parts are stored first because init's dual branch reads nothing and only makes the object
// its own source.
int32_t rt_memobj_dual_init(rt_memobj *obj, mem_heap *heap, mem2_pool *pool)
{
    if (obj == nullptr)
        return EC_INVALID_PARAM_VALUE;
    obj->dual_heap = heap;
    obj->dual_pool = pool;
    return init(obj, RT_MEMOBJ_DUAL, obj, false);
}

/* ---- Objects living in their source --------------------------------------------------------- */

rt_memobj *rt_memobj_create_ex(sess_ctx *ctx, int32_t kind, void *src, const char *, uint32_t)
{
    // The object is allocated from its own source through the kind's table function. For the dual
    // kind src is an existing dual object, so the new one copies that object's heap and pool parts
    // and init then makes the new object its own source.
    if (src == nullptr || !kind_ok(kind))
        return nullptr;
    auto *obj = static_cast<rt_memobj *>(
        global_rt_memobj_fun_arr[kind].alloc(ctx, src, sizeof(rt_memobj), __FILE__, __LINE__));
    if (obj == nullptr)
        return nullptr;
    if (kind == RT_MEMOBJ_DUAL) {
        const auto *dual = static_cast<const rt_memobj *>(src);
        obj->dual_heap = dual->dual_heap;
        obj->dual_pool = dual->dual_pool;
    }
    init(obj, kind, src, false);
    return obj;
}

rt_memobj *rt_memobj_heap_create_ex(sess_ctx *ctx, rt_memobj *memobj, uint32_t len,
                                    const char *file, uint32_t line)
{
    // The heap is made over the caller's memobj, and heap_object turns a failed creation into a
    // null result.
    mem_heap *heap = mem_heap_create_low(ctx, nullptr, memobj, len, nullptr, file, line, 1);
    return heap_object(ctx, heap, RT_MEMOBJ_HEAP);
}

rt_memobj *rt_memobj_heap_create_fast_ex(sess_ctx *ctx, void *owner, uint32_t len, void *buf,
                                         uint32_t zero_fill, const char *file, uint32_t line)
{
    mem_heap *heap = mem_heap_create_low2(ctx, owner, nullptr, len, buf, file, line, zero_fill, 0);
    return heap_object(ctx, heap, RT_MEMOBJ_HEAP_FAST);
}

rt_memobj *rt_memobj_heap_create_fast_from_memp_ex(sess_ctx *ctx, rt_memobj *memobj, uint32_t len,
                                                   void *buf, uint32_t zero_fill, const char *file,
                                                   uint32_t line, uint32_t reg)
{
    mem_heap *heap =
        mem_heap_create_low2(ctx, nullptr, memobj, len, buf, file, line, zero_fill, reg);
    return heap_object(ctx, heap, RT_MEMOBJ_HEAP_FAST);
}

rt_memobj *rt_memobj_mem2_pool_create_hard_target_low(sess_ctx *ctx, void *owner, const char *name,
                                                      uint64_t size, uint64_t extend_size,
                                                      uint64_t size_target, uint32_t shared,
                                                      int32_t mr, void *buf, int32_t hard_target,
                                                      const char *file, int32_t line)
{
    // The object must be the pool's first allocation: pool_clear_keep depends on getting this
    // exact address back after a clear. If that allocation fails, the pool is destroyed so nothing
    // is left behind.
    mem2_pool *pool = mem2_pool_create_low(ctx, owner, name, size, extend_size, size_target, shared,
                                           mr, hard_target, buf, file, line);
    if (pool == nullptr)
        return nullptr;
    auto *obj = static_cast<rt_memobj *>(
        mem2_malloc_ex(ctx, pool, sizeof(rt_memobj), 0, __FILE__, __LINE__));
    if (obj == nullptr) {
        mem2_pool_destroy(ctx, pool);
        return nullptr;
    }
    init(obj, RT_MEMOBJ_POOL, pool, false);
    obj->in_src = 1;
    return obj;
}

rt_memobj *rt_memobj_mem2_pool_create_low(sess_ctx *ctx, void *owner, const char *name,
                                          uint64_t size, uint64_t extend_size, uint64_t size_target,
                                          uint32_t shared, int32_t mr, void *buf, const char *file,
                                          int32_t line)
{
    return rt_memobj_mem2_pool_create_hard_target_low(ctx, owner, name, size, extend_size,
                                                      size_target, shared, mr, buf, 0, file, line);
}

rt_memobj *rt_memobj_vpool_create_ex(sess_ctx *ctx, void *owner, uint32_t size, const char *file,
                                     uint32_t line, uint32_t shared)
{
    // The size serves as both the initial size and the extension size.
    return rt_memobj_mem2_pool_create_low(ctx, owner, RT_MEMOBJ_VPOOL_NAME, size, size,
                                          RT_MEMOBJ_VPOOL_TARGET, shared, 0, nullptr, file,
                                          static_cast<int32_t>(line));
}

/* ---- Use ---------------------------------------------------------------------------------------
 */

char *rt_memobj_strdup(sess_ctx *ctx, rt_memobj *obj, const char *s)
{
    // Allocates the length plus one through the object's own table function and copies the
    // terminator with the text. A null object or null string gives null.
    if (obj == nullptr || s == nullptr)
        return nullptr;
    size_t n = strlen(s);
    auto *d = static_cast<char *>(obj->alloc(ctx, obj->src, n + 1, __FILE__, __LINE__));
    if (d != nullptr)
        memcpy(d, s, n + 1);
    return d;
}

// Only pool objects are checked; every other kind always reports room. The result is 1 when the
// pool is not full for len.
int32_t rt_memobj_has_enough_space(sess_ctx *ctx, rt_memobj *obj, uint64_t len, uint64_t *need)
{
    if (obj == nullptr)
        return 0;
    if (obj->kind != RT_MEMOBJ_POOL)
        return 1;
    return mem2_pool_is_full(ctx, pool_of(obj), len, need) ? 0 : 1;
}

void *rt_memobj_get_heap_top(rt_memobj *obj)
{
    // Dual and pool objects have no single heap top and give null.
    if (obj == nullptr || !heap_kind(obj))
        return nullptr;
    return mem_heap_get_heap_top(heap_of(obj));
}

int32_t rt_memobj_is_zero_init(rt_memobj *obj)
{
    if (obj == nullptr || !heap_kind(obj) || obj->src == nullptr)
        return 0;
    return heap_of(obj)->zero_fill;
}

// Judged by the alloc function rather than by kind, so this gives 1 for exactly the objects filled
// from the two heap rows of the table.
int32_t rt_mem_is_heap(rt_memobj *obj)
{
    if (obj == nullptr)
        return 0;
    return obj->alloc == rt_mem_heap_alloc || obj->alloc == rt_mem_heap_alloc_fast ? 1 : 0;
}

mem_heap *rt_mem_get_heap(rt_memobj *obj)
{
    return rt_mem_is_heap(obj) ? heap_of(obj) : nullptr;
}

// Pool parts report their peak size here; rt_memobj_current_size_used reports their reserved size
// instead.
uint64_t rt_memobj_size_used(rt_memobj *obj)
{
    return size_used(obj, pool_peak);
}

uint64_t rt_memobj_current_size_used(rt_memobj *obj)
{
    return size_used(obj, pool_reserved);
}

void rt_memobj_set_stmt(sess_ctx *ctx, rt_memobj *obj, void *owner)
{
    if (obj == nullptr)
        return;
    switch (obj->kind) {
    case RT_MEMOBJ_POOL:
        pool_set_owner(pool_of(obj), owner);
        break;
    // Both parts of a dual object are moved to the new owner.
    case RT_MEMOBJ_DUAL:
        mem_heap_set_stmt(ctx, obj->dual_heap, owner);
        pool_set_owner(obj->dual_pool, owner);
        break;
    default:
        mem_heap_set_stmt(ctx, heap_of(obj), owner);
        break;
    }
}

// A null object, or a pool object with no pool, counts as valid (1). A dual object is valid only
// when both its parts report 1.
int32_t rt_memobj_validate(sess_ctx *ctx, rt_memobj *obj)
{
    if (obj == nullptr)
        return 1;
    switch (obj->kind) {
    case RT_MEMOBJ_POOL:
        return pool_of(obj) != nullptr ? mem2_pool_validate(ctx, pool_of(obj)) : 1;
    case RT_MEMOBJ_DUAL: {
        int32_t heap_ok = mem_heap_validate(ctx, obj->dual_heap);
        int32_t pool_ok = obj->dual_pool != nullptr ? mem2_pool_validate(ctx, obj->dual_pool) : 1;
        return heap_ok == 1 && pool_ok == 1 ? 1 : 0;
    }
    default:
        return mem_heap_validate(ctx, heap_of(obj));
    }
}

void rt_memobj_heap_show(rt_memobj *obj)
{
    if (obj == nullptr)
        return;
    // A dual object shows its heap part; other objects show the heap that rt_mem_get_heap finds
    // for them.
    mem_heap_info_show(obj->kind == RT_MEMOBJ_DUAL ? obj->dual_heap : rt_mem_get_heap(obj));
}

void rt_memobj_clear(sess_ctx *ctx, rt_memobj *obj)
{
    if (obj == nullptr)
        return;
    switch (obj->kind) {
    case RT_MEMOBJ_POOL:
        if (pool_of(obj) == nullptr)
            break;
        // An object living in its pool is cleared through pool_clear_keep, which puts it back at
        // the same address.
        if (obj->in_src)
            pool_clear_keep(ctx, obj);
        else
            mem2_pool_clear(ctx, pool_of(obj));
        break;
    // Both parts of a dual object are emptied completely, with nothing kept.
    case RT_MEMOBJ_DUAL:
        if (obj->dual_pool != nullptr)
            mem2_pool_clear(ctx, obj->dual_pool);
        if (obj->dual_heap != nullptr)
            mem_heap_empty(ctx, obj->dual_heap);
        break;
    default:
        heap_clear(ctx, obj);
        break;
    }
}

void rt_memobj_destroy(sess_ctx *ctx, rt_memobj *obj)
{
    if (obj == nullptr)
        return;
    switch (obj->kind) {
    // The share pool is never destroyed, because other objects still use it. Objects that live in
    // their source go with it, so the pointer must not be used after this call.
    case RT_MEMOBJ_POOL: {
        mem2_pool *pool = pool_of(obj);
        if (pool != nullptr && !mem2_pool_is_global_share(pool))
            mem2_pool_destroy(ctx, pool);
        break;
    }
    case RT_MEMOBJ_DUAL: {
        // Read both parts before either goes: the object may lie in one.
        mem_heap *heap = obj->dual_heap;
        mem2_pool *pool = obj->dual_pool;
        mem_heap_free(ctx, heap);
        if (pool != nullptr && !mem2_pool_is_global_share(pool))
            mem2_pool_destroy(ctx, pool);
        break;
    }
    default:
        mem_heap_free(ctx, heap_of(obj));
        break;
    }
}

// Always 0.
int32_t rt_memobj_is_public(rt_memobj *)
{
    return 0;
}

// Always returns null and creates nothing.
rt_memobj *rt_memobj_create_for_heap_top_low(sess_ctx *, rt_memobj *)
{
    return nullptr;
}
