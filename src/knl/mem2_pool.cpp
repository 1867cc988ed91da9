// Pools: process-wide share and backup pools, and the pool path of the block
// layer.
#include "knl/mem2_internal.h"
#include "wv/os_mutex.h"

using namespace wv::mem2;

mem2_hook_t g_mem2_hook = {};
uint8_t g_mem2_pool_extend_mode = 0;

namespace
{

struct SharePools {
    mem2_pool **pools = nullptr;
    uint32_t count = 0;
    int32_t rotation = 0;
    mem2_pool *first = nullptr;
    mem2_pool *bak = nullptr;
};
SharePools g_share;

} // namespace

namespace wv::mem2
{

mem2_pool *first_share_pool()
{
    return g_share.first;
}

mem2_pool *bak_pool()
{
    return g_share.bak;
}

void pool_lock(sess_ctx *ctx, mem2_pool *pool)
{
    if (ctx != nullptr)
        os_mutex_enter_sess_wevt(ctx, &pool->mutex, nullptr, MEM2_WAIT_CLASS_POOL,
                                 static_cast<int32_t>(ctx->wevt_on));
    else
        os_mutex2_enter(&pool->mutex);
}

void pool_unlock(mem2_pool *pool)
{
    os_mutex2_exit(&pool->mutex);
}

void pool_blk_release(sess_ctx *, mem2_blk *)
{
    // Pools are not made yet in this step.
}

} // namespace wv::mem2

mem2_pool *mem2_share_pool_get(void)
{
    if (g_share.count < 2)
        return g_share.first;
    uint32_t n = static_cast<uint32_t>(os_interlock_inc(&g_share.rotation));
    return g_share.pools[n % g_share.count];
}

void *mem2_malloc_ex2(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file, int32_t line)
{
    if (pool == nullptr)
        return os_blk_alloc(ctx, len, file, static_cast<uint32_t>(line));
    return nullptr;
}
