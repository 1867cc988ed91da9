// The process-wide set of spare pool memory objects, and the shut-down of all
// pools.
#include "knl/mem2_internal.h"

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
    // Objects are kept only through mem2_memobj_free_to_gsa, which comes with
    // the memory objects; until then the set is always empty.
    g_gsa.on = 0;
    mem_free(ctx, g_gsa.objs);
    g_gsa.objs = nullptr;
    g_gsa.capacity = 0;
    g_gsa.count = 0;
    os_mutex2_free(&g_gsa.mutex);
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
