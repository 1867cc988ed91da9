// The process-wide set of spare pool memory objects, and the shut-down of all
// pools.
#include "wv/mem.h"
#include "wv/mem2.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"

namespace
{

mem2_gsa_sys_t g_gsa = {};

} // namespace

void mem2_gsa_init(sess_ctx *ctx, uint32_t capacity)
{
    if (capacity == 0 || g_gsa.on)
        return;
    if (capacity > UINT32_MAX / sizeof(void *))
        return;
    auto **objs = static_cast<rt_memobj **>(
        mem_malloc_ex(ctx, capacity * static_cast<uint32_t>(sizeof(void *)), __FILE__, __LINE__));
    if (objs == nullptr)
        return;
    os_mutex2_create(&g_gsa.mutex);
    g_gsa.objs = objs;
    g_gsa.capacity = capacity;
    g_gsa.count = 0;
    g_gsa.on = 1;
}

void mem2_gsa_deinit(sess_ctx *ctx)
{
    if (!g_gsa.on)
        return;
    os_mutex2_enter(&g_gsa.mutex);
    g_gsa.on = 0;
    rt_memobj **objs = g_gsa.objs;
    uint32_t count = g_gsa.count;
    g_gsa.objs = nullptr;
    g_gsa.capacity = 0;
    g_gsa.count = 0;
    os_mutex2_exit(&g_gsa.mutex);
    for (uint32_t i = 0; i < count; i++)
        rt_memobj_destroy(ctx, objs[i]);
    mem_free(ctx, objs);
    os_mutex2_free(&g_gsa.mutex);
}

rt_memobj *mem2_memobj_alloc_from_gsa(sess_ctx *ctx, void *owner)
{
    if (!g_gsa.on)
        return nullptr;
    os_mutex2_enter(&g_gsa.mutex);
    rt_memobj *obj = nullptr;
    if (g_gsa.on && g_gsa.count > 0) {
        obj = g_gsa.objs[--g_gsa.count];
        rt_memobj_set_stmt(ctx, obj, owner);
    }
    os_mutex2_exit(&g_gsa.mutex);
    if (obj != nullptr)
        mem2_pool_set_env(ctx, static_cast<mem2_pool *>(obj->src));
    return obj;
}

int32_t mem2_memobj_free_to_gsa(sess_ctx *ctx, rt_memobj *obj)
{
    // Only an object over a pool of its own can be emptied and kept: heaps do
    // not clear like pools, and a share pool holds other sessions' memory.
    if (!g_gsa.on || obj == nullptr || obj->kind != RT_MEMOBJ_POOL || obj->src == nullptr)
        return 0;
    auto *pool = static_cast<mem2_pool *>(obj->src);
    if (mem2_pool_is_global_share(pool))
        return 0;
    os_mutex2_enter(&g_gsa.mutex);
    if (!g_gsa.on || g_gsa.count >= g_gsa.capacity) {
        os_mutex2_exit(&g_gsa.mutex);
        return 0;
    }
    // The clear discards the object too when it lies in its pool.
    rt_memobj saved = *obj;
    mem2_pool_clear(ctx, pool);
    auto *kept = static_cast<rt_memobj *>(
        mem2_malloc_ex(ctx, pool, sizeof(rt_memobj), 0, __FILE__, __LINE__));
    if (kept == nullptr) {
        // A pool too small to hold its own object again: it cannot be kept,
        // and the caller's object may be gone with the clear, so it ends here.
        os_mutex2_exit(&g_gsa.mutex);
        rt_memobj_destroy(ctx, &saved);
        return 1;
    }
    *kept = saved;
    kept->in_src = 1;
    rt_memobj_set_stmt(ctx, kept, nullptr);
    g_gsa.objs[g_gsa.count++] = kept;
    mem2_pool_reset_env(ctx, pool);
    os_mutex2_exit(&g_gsa.mutex);
    return 1;
}

mem2_gsa_sys_t *mem2_gsa_sys_get(void)
{
    return &g_gsa;
}

int32_t mem_pools_free(sess_ctx *ctx)
{
    mem2_gsa_deinit(ctx);
    if (mem2_hook_pools_clean_t clean = g_mem2_hook.pools_clean; clean != nullptr)
        clean();
    mem2_share_bak_pools_destroy(ctx);
    return 1;
}
