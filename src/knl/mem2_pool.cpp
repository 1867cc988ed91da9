// Pools: a named allocator over one initial region and extension blocks with
// a free-block index, size targets, borrowing from the share pools and the
// backup pool, session and statement accounting, and the process-wide share
// pools, backup pool and pool list.
#include <linux/membarrier.h>
#include <sched.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "knl/mem2_internal.h"
#include "knl/mem2_quick.h"
#include "knl/mem3_tlsf.h"
#include "base/check.h"
#include "base/dlist.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_mem.h"
#include "wv/os_thread.h"

using namespace wv::mem2;
namespace mem3 = wv::mem3;

// Host callbacks filled in by mem2_dll_hook_init. Every use checks its slot for null first, so
// while the struct stays zeroed the pools run without a host: no leak registry, statement charges
// or pool unregistration.
mem2_hook_t g_mem2_hook = {};
// Copied into each pool's extend_mode by pool_init, except for a pool named "VIRTUAL MACHINE",
// which always gets 1. With the mode on, extend may grow the pool past its size target by adding
// "extra" extensions.
uint8_t g_mem2_pool_extend_mode = 0;

namespace wv::mem2
{
// Filled by mem2_share_pool_create_2 and mem2_bak_pool_create, and emptied by
// mem2_share_bak_pools_destroy.
SharePools g_share;
} // namespace wv::mem2

namespace
{

constexpr uint64_t kMib = uint64_t{1} << 20;
// Cap on the doubling of the last extension in extend. A single request larger than this still
// gets a larger extension through the need term there.
constexpr uint64_t kExtendCap = 64 * kMib;
// Widths up to this are rounded up to a power of two, the largest result being 0x8000000 (128
// MiB). Larger widths are used as they are, so the rounding can never produce a width beyond
// kExtMax.
constexpr uint64_t kPow2Limit = 0x7FFFFFF;
// An extension whose width, or whose width plus its record, exceeds this is refused by extend.
constexpr uint64_t kExtMax = 0x7FFFFFFF;

// The list of every pool created while its present flag is set. Its links and count are changed
// only under its mutex.
mem2_pool_lst_t g_pool_lst = {};

// Index of the highest set bit, for example msb(4096) = 12. x must not be 0, since
// __builtin_clzll(0) is undefined.
uint32_t msb(uint64_t x)
{
    return 63u - static_cast<uint32_t>(__builtin_clzll(x));
}

// Smallest power of two that is at least x, never below 2. For example, x = 5 gives msb(4) = 2 and
// then 1 << 3 = 8, and x = 8 gives msb(7) = 2 and so also 8.
uint64_t next_pow2(uint64_t x)
{
    if (x <= 2)
        return 2;
    return uint64_t{1} << (msb(x - 1) + 1);
}

// Pool names are compared without regard to case, so "session" matches "SESSION".
bool name_is(const mem2_pool *pool, const char *name)
{
    return strcasecmp(pool->name, name) == 0;
}

// Bytes of the pool that sessions and owners are charged: a pool in caller
// memory is charged only for what it took beyond the caller's buffer.
uint64_t accounted_size(const mem2_pool *pool)
{
    // Example: a pool made in a 10 MiB caller buffer that later grew to 14 MiB total is charged 4
    // MiB.
    return pool->caller_mem ? pool->total_size - pool->org_size : pool->total_size;
}

// Positive bytes charge the owner's statement and negative bytes credit it. Nothing happens
// without the host hook, for a pool without an owner, or for 0 bytes.
void stmt_account(const mem2_pool *pool, int64_t bytes)
{
    mem2_hook_stmt_mem_t f = g_mem2_hook.stmt_mem;
    if (f != nullptr && pool->owner != nullptr && bytes != 0)
        f(pool->owner, bytes);
}

// Keeps total_size, the session's usage and the peak in step; peak_size only ever rises here.
void total_add(mem2_pool *pool, uint64_t bytes)
{
    pool->total_size += bytes;
    mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(bytes));
    if (pool->total_size > pool->peak_size)
        pool->peak_size = pool->total_size;
}

// The session's usage drops with the total, while peak_size keeps its high-water mark.
void total_sub(mem2_pool *pool, uint64_t bytes)
{
    pool->total_size -= bytes;
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(bytes));
}

// Extensions and borrowed-block records share this one list, and extend_list_len counts both
// kinds.
void ext_append(mem2_pool *pool, mem2_ext *e)
{
    wv::dlist::append<&mem2_pool::ext_head, &mem2_pool::ext_tail, &mem2_pool::extend_list_len,
                      &mem2_ext::prev, &mem2_ext::next>(pool, e);
}

void ext_unlink(mem2_pool *pool, mem2_ext *e)
{
    wv::dlist::unlink<&mem2_pool::ext_head, &mem2_pool::ext_tail, &mem2_pool::extend_list_len,
                      &mem2_ext::prev, &mem2_ext::next>(pool, e);
}

// The usable region of an extension starts right after its MEM2_EXT_SIZE record.
uint8_t *ext_region(mem2_ext *e)
{
    return reinterpret_cast<uint8_t *>(e) + MEM2_EXT_SIZE;
}

// True only for an extension whose region the TLSF layer marked extra, that is, one added beyond
// the size target.
bool ext_is_extra(mem2_ext *e)
{
    return e->kind == MEM2_EXT_EXTENSION &&
           mem3::in_extra_region(mem3::first_of_region(ext_region(e)));
}

// An extension or borrowed block goes back to where it came from; the
// extensions of a destroyed pool may be kept for the next pool.
void ext_free(sess_ctx *ctx, mem2_ext *e, bool destroyed = false)
{
    // Only the pool's own extensions of a destroyed pool go to pool_mem_release, where large ones
    // may be kept for the next pool. Borrowed records, and extensions dropped by a clear or a
    // target change, go back through free_inner.
    if (destroyed && e->kind == MEM2_EXT_EXTENSION)
        pool_mem_release(ctx, e);
    else
        free_inner(ctx, e);
}

// Registers a block at most once: a nonzero mr_key means it is already registered. The host writes
// the key into the header.
void mr_register(mem2_blk *blk)
{
    if (blk->mr_key == 0 && global_mem_hook.mr_reg != nullptr)
        global_mem_hook.mr_reg(blk, blk->size, &blk->mr_key);
}

// The pool's memory is registered the first time it is used after the host
// made registration possible.
void lazy_mr(mem2_pool *pool)
{
    // The range registered runs from the pool record itself to the end of the initial region, so
    // it covers the record, the page list and the region in one key.
    if (pool->mr && pool->mr_key == 0 && global_mem_hook.mr_reg != nullptr) {
        uint8_t *start = reinterpret_cast<uint8_t *>(pool);
        uint8_t *end = static_cast<uint8_t *>(pool->buf) + pool->org_size;
        global_mem_hook.mr_reg(start, static_cast<uint64_t>(end - start), &pool->mr_key);
    }
}

// Reports whether it took the lock so that the caller unlocks exactly when it locked; a private
// pool is never locked here.
bool lock_if_shared(sess_ctx *ctx, mem2_pool *pool)
{
    if (!pool->is_shared)
        return false;
    pool_lock(ctx, pool);
    return true;
}

// The header of a block the pool hands out and its checks.
void *blk_finish(sess_ctx *ctx, mem2_pool *pool, mem2_blk *blk, uint64_t len, const char *file,
                 uint32_t line)
{
    // The leak fields are cleared before the optional registration below, so a block that is not
    // registered carries no stale record from its earlier use.
    blk->leak_rec = nullptr;
    blk->leak_id = 0;
    blk->pool = pool;
    blk->len = len;
    // The pool's check level decides what blk_write_checks writes; with checks off the guard word
    // is 0.
    if (pool->magic_checked != 0)
        blk_write_checks(ctx, blk, pool->magic_checked);
    else
        blk->magic = 0;
    if (pool->leak_checked && pool->regsys != nullptr)
        leak_register(pool->regsys, pool, blk, file, line);
    pool->n_alloc++;
    return inner_of(blk);
}

// Shared by creation (clear false) and by mem2_pool_clear (clear true). A clear keeps the existing
// mutex and asks the TLSF layer to rebuild its index over the same region. Every counter and the
// extension list start over, and the region is charged to the session and statement unless it is
// caller memory.
void pool_init(sess_ctx *ctx, mem2_pool *pool, uint8_t *region, uint64_t size, uint32_t shared,
               uint8_t mr, uint8_t caller_mem, uint8_t hard_target, void *regsys,
               uint64_t extend_size, uint64_t size_target, uint64_t mr_key, bool clear)
{
    pool->buf = region;
    pool->buf_org = nullptr;
    pool->is_shared = shared != 0 ? 1 : 0;
    pool->mr_key = mr ? mr_key : 0;
    // The mutex is made only once: a clear reuses the live mutex, which other threads may be
    // waiting on.
    if (!clear)
        os_mutex2_create(&pool->mutex);
    pool->mr = mr;
    pool->caller_mem = caller_mem;
    pool->hard_target = hard_target;
    pool->used_backup = 0;
    pool->leak_checked = regsys != nullptr ? 1 : 0;
    pool->magic_checked = 0;
    pool->global_share = 0;
    pool->regsys = regsys;
    // Example: an extend_size of 3 MiB becomes 4 MiB, which extend then uses as its smallest
    // width.
    pool->extend_size = next_pow2(extend_size);
    pool->size_target = size_target;
    pool->org_size = pool->total_size = pool->target_size = pool->peak_size = size;
    pool->requested = 0;
    pool->n_protected = 0;
    pool->ext_head = pool->ext_tail = nullptr;
    pool->extend_list_len = 0;
    if (!caller_mem) {
        mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(size));
        stmt_account(pool, static_cast<int64_t>(size));
    }
    uint64_t used = 0;
    // The TLSF control sits at the start of the region, and the bytes it uses count as reserved
    // from the beginning.
    pool->tlsf = mem3_tlsf_create(ctx, region, size, &used, pool->mr_key, clear ? 1 : 0);
    pool->reserved = used;
    // Must follow mem3_tlsf_create, since quick_init carves its lists from the front of the
    // initial free block that the index has just made.
    quick_init(pool);
    pool->extend_mode = name_is(pool, "VIRTUAL MACHINE") ? 1 : g_mem2_pool_extend_mode;
}

// Does nothing until mem2_share_pool_create_2 sets present. Pools made before that are never
// listed, and lst_remove recognises and skips them.
void lst_append(mem2_pool *pool)
{
    if (!g_pool_lst.present)
        return;
    os_mutex2_enter(&g_pool_lst.mutex);
    wv::dlist::append<&mem2_pool_lst_t::head, &mem2_pool_lst_t::tail, &mem2_pool_lst_t::count,
                      &mem2_pool::prev, &mem2_pool::next>(&g_pool_lst, pool);
    os_mutex2_exit(&g_pool_lst.mutex);
}

void lst_remove(mem2_pool *pool)
{
    if (!g_pool_lst.present)
        return;
    os_mutex2_enter(&g_pool_lst.mutex);
    // Unlinks only a pool that is actually on the list: one with a predecessor, or the head. A
    // pool created before the list existed has neither.
    if (pool->prev != nullptr || g_pool_lst.head == pool)
        wv::dlist::unlink<&mem2_pool_lst_t::head, &mem2_pool_lst_t::tail, &mem2_pool_lst_t::count,
                          &mem2_pool::prev, &mem2_pool::next>(&g_pool_lst, pool);
    os_mutex2_exit(&g_pool_lst.mutex);
}

// Adds an extension of at least n bytes of region; false when the target
// forbids it or memory is short. A shared pool's caller holds its lock.
bool extend(sess_ctx *ctx, mem2_pool *pool, uint64_t n, const char *file, int32_t line)
{
    // Takes the width of the newest real extension, skipping borrowed records, or the pool's total
    // size when there is none; the next width is twice that.
    uint64_t last = pool->total_size;
    for (mem2_ext *e = pool->ext_tail; e != nullptr; e = e->prev) {
        if (e->kind == MEM2_EXT_EXTENSION) {
            last = e->size;
            break;
        }
    }
    uint64_t w = pool->extend_size;
    // Example: a last extension of 16 MiB gives 32 MiB; one of 40 MiB gives the 64 MiB cap.
    uint64_t twice = last > kExtendCap / 2 ? kExtendCap : 2 * last;
    if (twice > w)
        w = twice;
    // Beyond n, this leaves room for the request to be rounded up to its TLSF second-level class
    // (the class width minus one) plus a 4096-byte margin, so the new region surely holds a free
    // block the search will accept.
    uint64_t need = n + (uint64_t{1} << (msb(n) - MEM3_TLSF_SL_SHIFT)) - 1 + 4096;
    if (need > w)
        w = need;
    if (w <= kPow2Limit)
        w = next_pow2(w);
    if (w > kExtMax)
        return false;
    uint64_t big_w = w + MEM2_EXT_SIZE;
    bool extra = false;
    // When the extension would push the pool past its size target, only a share pool or a pool in
    // extend mode may grow, and its extension is marked extra. give_back_extra returns such an
    // extension once it is wholly free. Example: with a 64 MiB target, a 60 MiB total and an 8 MiB
    // width, the pool exceeds the target.
    if (pool->size_target != 0 && pool->size_target < big_w + pool->total_size) {
        if (!pool->global_share && !pool->extend_mode)
            return false;
        extra = true;
    }
    if (big_w > kExtMax)
        return false;
    // May return a large block that a destroyed pool left behind of the same length, rather than
    // fresh memory from the operating system.
    void *inner = pool_mem_alloc(ctx, big_w, file, static_cast<uint32_t>(line));
    if (inner == nullptr)
        return false;
    mem2_blk *blk = blk_of_inner(inner);
    if (pool->mr_key != 0)
        mr_register(blk);
    // The caller of a shared pool already holds its lock, so only a private pool is locked here.
    // The lock guards the list and index against a concurrent lock holder.
    bool locked = !pool->is_shared;
    if (locked)
        pool_lock(ctx, pool);
    mem2_ext *e = static_cast<mem2_ext *>(inner);
    // The record is zeroed so that the links and any fields not set below start clear; the region
    // follows the record.
    memset(e, 0, sizeof *e);
    e->size = w;
    e->kind = MEM2_EXT_EXTENSION;
    e->key = blk->mr_key;
    ext_append(pool, e);
    mem3_tlsf_add_eblk(ctx, pool->tlsf, ext_region(e), w, extra ? 1 : 0, e->key);
    total_add(pool, w);
    pool->target_size += w;
    pool->n_extend++;
    if (locked)
        pool_unlock(pool);
    // The statement charge is made after unlocking, so the host hook never runs under the pool
    // mutex.
    stmt_account(pool, static_cast<int64_t>(w));
    return true;
}

// A block of e bytes for one request taken from a share pool or the
// operating system; the pool's header follows the record. Null when none.
void *borrow(sess_ctx *ctx, mem2_pool *pool, uint64_t len, uint64_t e, const char *file,
             int32_t line)
{
    // An ordinary pool borrows from the next share pool in turn. A share pool and the backup pool
    // borrow with a null source, which malloc_ex2 serves from the operating system, so a share
    // pool never borrows from itself.
    mem2_pool *source = nullptr;
    bool own_share = pool->global_share || mem2_pool_is_share_pool(pool);
    if (!own_share && pool != g_share.bak)
        source = mem2_share_pool_get();
    // For a share-pool source this is a full pool_malloc, which may itself extend that share pool
    // or fall back to the backup pool.
    void *inner = malloc_ex2(ctx, source, e + MEM2_EXT_SIZE, file, line);
    if (inner == nullptr)
        return nullptr;
    mem2_blk *src_blk = blk_of_inner(inner);
    if (pool->mr_key != 0)
        mr_register(src_blk);
    // Layout: the record, then a block header of size e in its region. blk->size is e and the
    // record's size is e plus the record, which is what pool_blk_release takes off.
    mem2_ext *rec = static_cast<mem2_ext *>(inner);
    memset(rec, 0, sizeof *rec);
    rec->kind = MEM2_EXT_BORROWED;
    rec->size = e + MEM2_EXT_SIZE;
    rec->key = src_blk->mr_key;
    mem2_blk *blk = reinterpret_cast<mem2_blk *>(ext_region(rec));
    // Only the header is zeroed; the data part is left as it came.
    memset(blk, 0, kHead);
    blk->kind = MEM2_BLK_BORROWED;
    blk->size = e;
    blk->mr_key = rec->key;
    stmt_account(pool, static_cast<int64_t>(e));
    bool locked = lock_if_shared(ctx, pool);
    lazy_mr(pool);
    total_add(pool, e);
    // requested grows by the caller's length, while reserved and total grow by the whole block,
    // header included.
    pool->requested += len;
    pool->reserved += e;
    ext_append(pool, rec);
    pool->n_borrow++;
    // The kind stays MEM2_BLK_BORROWED, so pool_blk_release unlinks and frees the record instead
    // of handing the block to the index.
    void *out = blk_finish(ctx, pool, blk, len, file, static_cast<uint32_t>(line));
    if (locked)
        pool_unlock(pool);
    return out;
}

// Tries in order: the hard target, the small-block lists, the index, the index again after
// flushing the lists, a new extension followed by a retry, a borrowed block, and finally the
// backup pool. For a shared pool the lock covers the search and the extension, which extend counts
// on.
void *pool_malloc(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file, int32_t line)
{
    // A length of 0, or one above MEM2_POOL_MAX_LEN, gives null straight away.
    if (len == 0 || len > MEM2_POOL_MAX_LEN)
        return nullptr;
    for (;;) {
        // Example: with a hard 1 MiB target and 1 MiB minus 10 bytes already requested, a 20-byte
        // request gets null without any search.
        if (pool->hard_target && pool->size_target != 0 &&
            pool->requested + len > pool->size_target)
            return nullptr;
        // e adds the header and, when checks are on, the trailing guard word; s rounds e up to 8
        // and up to kMinBlock. Example: with checks off, a 13-byte request needs 13 + kHead bytes,
        // rounded up to the next multiple of 8.
        uint64_t e = len + kHead + (pool->magic_checked ? kTrail : 0);
        uint64_t s = wv::round8(e);
        if (s < kMinBlock)
            s = kMinBlock;
        bool locked = lock_if_shared(ctx, pool);
        lazy_mr(pool);
        void *data = nullptr;
        // Only small blocks, and only in a pool that has lists, try the lists first.
        QuickLists *q = s <= kQuickMax ? quick_of(pool) : nullptr;
        if (q != nullptr)
            data = quick_pop(q, s);
        uint32_t fl, sl;
        if (data == nullptr)
            data = mem3::tlsf_malloc(pool->tlsf, s, fl, sl);
        if (data == nullptr && quick_flush(pool)) {
            // Merged, the waiting blocks may hold what the index lacked.
            data = mem3::tlsf_malloc(pool->tlsf, s, fl, sl);
        }
        if (data != nullptr) {
            // The index may hand out a larger block than s, so the real size is read back and that
            // is what reserved counts.
            mem3_tlsf_blk *tb = mem3::blk_of_data(data);
            uint64_t key = tb->key;
            uint64_t size = mem3::size_of(tb);
            mem2_blk *blk = static_cast<mem2_blk *>(data);
            blk->kind = MEM2_BLK_ORDINARY;
            blk->size = size;
            // A block in an extension carries its region's key; a block without one falls back to
            // the pool's key.
            blk->mr_key = key != 0 ? key : pool->mr_key;
            pool->reserved += size;
            pool->requested += len;
            void *out = blk_finish(ctx, pool, blk, len, file, static_cast<uint32_t>(line));
            if (locked)
                pool_unlock(pool);
            return out;
        }
        // Asks for 100 bytes more than the block. After a successful extension the loop searches
        // again, and the hard target is checked once more.
        bool grown = extend(ctx, pool, s + 100, file, line);
        if (locked)
            pool_unlock(pool);
        if (grown)
            continue;
        // A pool in caller memory neither borrows nor uses the backup pool: once its extension
        // fails it gives null.
        if (pool->caller_mem)
            return nullptr;
        if (void *out = borrow(ctx, pool, len, e, file, line); out != nullptr)
            return out;
        // The backup pool has no further fallback, so its failure is logged and reported on
        // stderr.
        if (pool == g_share.bak) {
            elog_report_ex(ELOG_ERROR, "mem2_malloc_ex2(%d) out of memory! file: %s line: %d",
                           static_cast<int>(len), file != nullptr ? file : "", line);
            aq_fprintf_inner(stderr, "out of memory, fail to allocate memory from mem pool: %s\n",
                             pool->name);
            return nullptr;
        }
        // Stays set until the next pool_init, and mem2_pool_is_overflow reports it. The block
        // belongs to the backup pool, so freeing it goes there.
        pool->used_backup = 1;
        void *out = malloc_ex2(ctx, g_share.bak, len, file, line);
        if (out != nullptr && pool->mr_key != 0)
            mr_register(blk_of_inner(out));
        return out;
    }
}

// Gives back an extra extension whose region became wholly free (the merged
// block at data); the extension block is returned for the caller to free
// after the lock.
mem2_ext *give_back_extra(mem2_pool *pool, mem3_tlsf_blk *merged)
{
    // Only a merged free block that covers an extension's whole region, and that region marked
    // extra, is given back.
    if (!mem3::spans_region(merged) || !mem3::in_extra_region(merged))
        return nullptr;
    auto *region = static_cast<uint8_t *>(mem3::region_of_first(merged));
    // The extension's record sits just before its region, which is how the region start leads back
    // to the record.
    mem2_ext *e = reinterpret_cast<mem2_ext *>(region - MEM2_EXT_SIZE);
    // Taken out of the free index first, so no later search can hand out part of a region that is
    // about to be freed.
    mem3::remove_free(pool->tlsf, merged);
    total_sub(pool, e->size);
    if (pool->n_extend > 0)
        pool->n_extend--;
    pool->target_size -= e->size;
    ext_unlink(pool, e);
    // Returned unfreed so the caller can release it after dropping the pool lock.
    return e;
}

} // namespace

namespace wv::mem2
{

namespace
{

// A hint to the processor inside a spin loop; on other architectures it does nothing.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls membarrier through syscall directly, with flags and cpu id 0.
long sys_membarrier(int cmd)
{
    return syscall(__NR_membarrier, cmd, 0, 0);
}

#if defined(__SANITIZE_THREAD__)
#define WV_KNL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WV_KNL_TSAN 1
#endif
#endif

// Whether the owner of a shared pool's lists may pass its mutex (see
// mem2_quick.h); asked of the kernel once.
bool bias_available()
{
#if defined(WV_KNL_TSAN)
    // Under the thread sanitizer no thread passes the mutex, so every list access is ordered by
    // the lock alone.
    return false;
#else
    // Evaluated once per process; the C++ static initialisation is itself thread-safe.
    static const bool ok = [] {
        long cmds = sys_membarrier(MEMBARRIER_CMD_QUERY);
        // The private expedited command is used only when the kernel offers it and the process
        // registered for it, since an unregistered process cannot issue it.
        return cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               sys_membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return ok;
#endif
}

// Shuts the owner's way past the mutex, which the caller holds, and waits
// until the owner left the lists.
[[gnu::noinline]] void bias_revoke(QuickLists *q, uintptr_t owner)
{
    // revoked is published before the barrier, so after membarrier returns every thread of the
    // process has passed a full barrier. The owner then either sees the flag or shows itself busy.
    // When the private command fails the global one is tried, and if both fail the process halts.
    __atomic_store_n(&q->revoked, 1, __ATOMIC_SEQ_CST);
    if (sys_membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
        sys_membarrier(MEMBARRIER_CMD_GLOBAL) != 0)
        wv_sys_halt("mem2 pool: membarrier failed", -1);
    // An owner token is the address of that thread's ThreadMark, and busy stays nonzero while it
    // works on the lists past the mutex. The wait spins with pause 64 times and then yields the
    // processor.
    const uint32_t *busy = &reinterpret_cast<ThreadMark *>(owner)->busy;
    for (uint32_t spins = 0; __atomic_load_n(busy, __ATOMIC_ACQUIRE) != 0; spins++) {
        if (spins < 64)
            spin_pause();
        else
            sched_yield();
    }
}

// The run of mutex uses by one thread that makes it the owner, at first and
// at most.
constexpr uint32_t kHandoverFirst = 64;
// Each change of owner doubles the run needed for the next one: 64, 128, 256 and so on, up to
// 2^24.
constexpr uint32_t kHandoverMax = uint32_t{1} << 24;

// A thread whose mark could not be made: it owns no lists, ever.
ThreadMark g_markless = {};

// Marks of ended threads wait on free for reuse and are never returned to the heap. The key's
// destructor puts a thread's mark back at its end.
struct Marks {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    ThreadMark *free = nullptr;
    pthread_key_t key{};
    bool key_made = false;
};
Marks g_marks;
pthread_once_t g_marks_once = PTHREAD_ONCE_INIT;

// At a thread's end: its mark serves the next thread.
void mark_give_back(void *p)
{
    // Clears the thread's pointer, so a later use in this thread makes or takes a fresh mark
    // instead of using one that is back on the free list.
    t_mark = nullptr;
    auto *m = static_cast<ThreadMark *>(p);
    pthread_mutex_lock(&g_marks.lock);
    m->next_free = g_marks.free;
    g_marks.free = m;
    pthread_mutex_unlock(&g_marks.lock);
}

void marks_lock()
{
    pthread_mutex_lock(&g_marks.lock);
}

void marks_unlock()
{
    pthread_mutex_unlock(&g_marks.lock);
}

// If the key cannot be made, every thread is markless. The atfork handlers hold the lock across
// fork, so the child never inherits it taken mid-update; both parent and child release it.
void marks_start()
{
    g_marks.key_made = pthread_key_create(&g_marks.key, mark_give_back) == 0;
    pthread_atfork(marks_lock, marks_unlock, marks_unlock);
}

} // namespace

// Null until thread_mark_new runs in the thread.
__thread ThreadMark *t_mark = nullptr;

// Reuses a mark from the free list, or else makes a zeroed one, and binds it to the thread through
// the key so its destructor returns it. Any failure gives the shared markless mark, which can
// never own lists.
ThreadMark *thread_mark_new()
{
    pthread_once(&g_marks_once, marks_start);
    if (!g_marks.key_made)
        return &g_markless;
    pthread_mutex_lock(&g_marks.lock);
    ThreadMark *m = g_marks.free;
    if (m != nullptr)
        g_marks.free = m->next_free;
    pthread_mutex_unlock(&g_marks.lock);
    if (m == nullptr && (m = static_cast<ThreadMark *>(calloc(1, sizeof *m))) == nullptr)
        return &g_markless;
    // When the binding fails the mark goes straight back to the free list; mark_give_back also
    // clears t_mark.
    if (pthread_setspecific(g_marks.key, m) != 0) {
        mark_give_back(m);
        return &g_markless;
    }
    // A reused mark may keep old values, so busy and its free link are reset here.
    m->busy = 0;
    m->next_free = nullptr;
    t_mark = m;
    return m;
}

// Only pools whose initial region is at least kQuickRegionMin get lists, carved from the front of
// the initial free block, which is where quick_of looks for them. The creating thread starts as
// owner when the barrier is available and it has a real mark; an owner of 0 means every thread
// takes the mutex.
void quick_init(mem2_pool *pool)
{
    if (pool->org_size < kQuickRegionMin)
        return;
    void *mem = mem3::carve_front(pool->tlsf, mem3_tlsf_init_eblk_get(pool->tlsf), kQuickSize);
    WV_ASSERT(mem == quick_of(pool));
    auto *q = static_cast<QuickLists *>(mem);
    memset(q, 0, sizeof *q);
    const uintptr_t me = self_token();
    q->owner = bias_available() && me != reinterpret_cast<uintptr_t>(&g_markless) ? me : 0;
    q->handover = kHandoverFirst;
}

namespace
{

// With the mutex of a shared pool with lists held: another owner's way is
// shut, and a thread that takes the mutex run after run with the way shut
// becomes the owner.
void claim_lists(QuickLists *q)
{
    // The owner is read relaxed: the caller holds the mutex, and every change to the owner is made
    // under it.
    const uintptr_t owner = __atomic_load_n(&q->owner, __ATOMIC_RELAXED);
    if (owner == 0)
        return; // no thread passes the mutex in this process
    const uintptr_t me = self_token();
    // The owner holding the mutex with its way still open needs nothing more. Any other thread
    // first shuts that way and waits for the owner to leave the lists.
    if (__atomic_load_n(&q->revoked, __ATOMIC_RELAXED) == 0) {
        if (owner == me)
            return;
        bias_revoke(q, owner);
    }
    if (me == reinterpret_cast<uintptr_t>(&g_markless))
        return;
    // Counts the consecutive mutex uses by the same thread; a different thread starts the count
    // again.
    if (q->last != me) {
        q->last = me;
        q->run = 0;
    }
    // Example: with handover at 64, the 64th use in a row makes this thread the owner, and the
    // next change of owner then needs 128 uses.
    if (++q->run < q->handover)
        return;
    q->run = 0;
    q->handover = q->handover < kHandoverMax / 2 ? 2 * q->handover : kHandoverMax;
    // The old owner, shut out already, sees the way open only together with
    // the new owner (see bias_enter).
    __atomic_store_n(&q->owner, me, __ATOMIC_RELAXED);
    __atomic_store_n(&q->revoked, 0, __ATOMIC_RELEASE);
}

} // namespace

// With a session the wait is reported through the session's wait events; without one the mutex is
// taken plainly.
void pool_lock(sess_ctx *ctx, mem2_pool *pool)
{
    if (ctx != nullptr)
        os_mutex_enter_sess_wevt(ctx, &pool->mutex, nullptr, MEM2_WAIT_CLASS_POOL,
                                 static_cast<int32_t>(ctx->wevt_on));
    else
        os_mutex2_enter(&pool->mutex);
    // Only a shared pool's owner passes the mutex; a private pool locked by
    // another thread (for an extension, say) needs no barrier.
    if (QuickLists *q = quick_of(pool); q != nullptr && pool->is_shared)
        claim_lists(q);
}

// Returns every waiting block to the index so it can merge with its neighbours, and tells whether
// there was any. A shared pool's caller holds the lock.
bool quick_flush(mem2_pool *pool)
{
    QuickLists *q = quick_of(pool);
    if (q == nullptr)
        return false;
    bool any = false;
    for (mem2_blk *&head : q->heads) {
        while (mem2_blk *blk = head) {
            // A waiting block links to the next one through its leak_rec field.
            head = static_cast<mem2_blk *>(blk->leak_rec);
            mem3::tlsf_free(pool->tlsf, mem3::blk_of_data(blk));
            any = true;
        }
    }
    return any;
}

mem2_pool *bak_pool()
{
    return g_share.bak;
}

// A null pool means an operating-system block.
void *malloc_ex2(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file, int32_t line)
{
    if (pool == nullptr)
        return os_blk_alloc(ctx, len, file, static_cast<uint32_t>(line));
    return pool_malloc(ctx, pool, len, file, line);
}

// Frees borrowed blocks by unlinking their record, and ordinary ones to the small-block lists or
// the index. Any extra extension that becomes wholly free goes back as well. Host hooks and the
// frees of records and extensions run outside the pool lock.
void pool_blk_release(sess_ctx *ctx, mem2_blk *blk)
{
    // A block waiting on the lists carries kWaitingLen, so freeing it a second time halts the
    // process.
    if (blk->len == kWaitingLen)
        wv_sys_halt(MEM2_HALT_PREFIX, -1); // freed before
    mem2_pool *pool = blk->pool;
    if (blk->leak_rec != nullptr && pool->regsys != nullptr)
        leak_release(pool->regsys, blk);
    bool locked = lock_if_shared(ctx, pool);
    lazy_mr(pool);
    // The record sits just before the borrowed header. All the pool's counters are put back before
    // unlocking, and the record then goes back to its source.
    if (blk->kind == MEM2_BLK_BORROWED) {
        mem2_ext *rec =
            reinterpret_cast<mem2_ext *>(reinterpret_cast<uint8_t *>(blk) - MEM2_EXT_SIZE);
        uint64_t size = blk->size;
        ext_unlink(pool, rec);
        total_sub(pool, size);
        pool->reserved -= size;
        pool->n_free++;
        pool->requested -= blk->len;
        if (locked)
            pool_unlock(pool);
        stmt_account(pool, -static_cast<int64_t>(size));
        ext_free(ctx, rec);
        return;
    }
    pool->requested -= blk->len;
    // A block with its own key in a pool without one has that key unregistered. A block without a
    // key in the initial region of a keyed pool takes the pool's key again.
    if (blk->mr_key != 0 && pool->mr_key == 0) {
        if (global_mem_hook.mr_unreg != nullptr) {
            global_mem_hook.mr_unreg(blk->mr_key);
            blk->mr_key = 0;
        }
    } else if (blk->mr_key == 0 && pool->mr_key != 0) {
        uint8_t *p = reinterpret_cast<uint8_t *>(blk);
        uint8_t *buf = static_cast<uint8_t *>(pool->buf);
        if (p >= buf && p < buf + pool->org_size)
            blk->mr_key = pool->mr_key;
    }
    uint64_t size = blk->size;
    uint64_t have;
    // quick_fits decides whether the block waits on the lists and fills in have for quick_push.
    // Its bytes leave reserved now, although the index still counts them as used until a flush.
    if (quick_fits(blk, have)) {
        blk->leak_id = 0; // its registration is over
        quick_push(quick_of(pool), blk, have);
        pool->reserved -= size;
        pool->n_free++;
        if (locked)
            pool_unlock(pool);
        return;
    }
    // tlsf_free returns the block after merging, which give_back_extra then checks.
    mem3_tlsf_blk *merged = mem3::tlsf_free(pool->tlsf, mem3::blk_of_data(blk));
    pool->reserved -= size;
    mem2_ext *gone = give_back_extra(pool, merged);
    pool->n_free++;
    if (locked)
        pool_unlock(pool);
    // The statement credit and the free run after unlocking, and only when an extension was
    // actually given back.
    if (gone != nullptr) {
        stmt_account(pool, -static_cast<int64_t>(gone->size));
        ext_free(ctx, gone);
    }
}

} // namespace wv::mem2

/* ---- Creation and shut-down -------------------------------------------------- */

mem2_pool *mem2_pool_create_low(sess_ctx *ctx, void *owner, const char *name, uint64_t size,
                                uint64_t extend_size, uint64_t size_target, uint32_t shared,
                                int32_t mr, int32_t hard_target, void *buf, const char *file,
                                int32_t line)
{
    // The extension size and, without a caller buffer, the pool size are raised to
    // MEM2_POOL_MIN_SIZE; the size target is never below the size.
    if (extend_size < MEM2_POOL_MIN_SIZE)
        extend_size = MEM2_POOL_MIN_SIZE;
    if (buf == nullptr && size < MEM2_POOL_MIN_SIZE)
        size = MEM2_POOL_MIN_SIZE;
    if (size_target != 0 && size_target < size)
        size_target = size;
    // In guard-page mode a protected page list sits between the pool record and the region.
    uint64_t g = guard_page_mode() ? MEM2_PROTECT_LIST_SIZE : 0;
    uint8_t *base;
    uint8_t *region;
    uint64_t key = 0;
    // With a caller buffer the record sits at its start and the region starts after the record and
    // page list, rounded up to 8. size is reduced by that lead, so the buffer must also hold the
    // TLSF control or creation fails.
    if (buf != nullptr) {
        base = static_cast<uint8_t *>(buf);
        region = reinterpret_cast<uint8_t *>(
            wv::round8(reinterpret_cast<uintptr_t>(base) + MEM2_POOL_STRUCT_SIZE + g));
        uint64_t lead = static_cast<uint64_t>(region - base);
        // The record, the page list and the index must fit the buffer.
        if (size < lead + MEM3_TLSF_CTL_SIZE)
            return nullptr;
        size -= lead;
    } else {
        // Rejects sizes whose sum below could overflow.
        if (size > UINT64_MAX / 2 || extend_size > UINT64_MAX / 2)
            return nullptr;
        // One allocation holds the page list, the region, the record and 16 bytes of slack.
        uint64_t n = g + size + MEM2_POOL_STRUCT_SIZE + 16;
        // In guard-page mode the pool comes from mem2_malloc_ex and is later freed with mem2_free.
        // Otherwise it comes from pool_mem_alloc with a prefix, so base acts like a user pointer
        // and mem2_blk_get and blk_from_user find its header.
        if (g != 0) {
            base = static_cast<uint8_t *>(
                mem2_malloc_ex(ctx, nullptr, n, 0, file, static_cast<uint32_t>(line)));
        } else {
            void *inner =
                pool_mem_alloc(ctx, wv::round8(n) + kPrefix, file, static_cast<uint32_t>(line));
            base = inner != nullptr ? static_cast<uint8_t *>(with_prefix(inner)) : nullptr;
        }
        if (base == nullptr)
            return nullptr;
        mem2_blk *blk = mem2_blk_get(base);
        if (mr == 1)
            mr_register(blk);
        key = blk->mr_key;
        region = base + g + MEM2_POOL_STRUCT_SIZE;
    }
    void *regsys = nullptr;
    if (g_mem2_hook.regsys_get != nullptr)
        regsys = g_mem2_hook.regsys_get(ctx, owner);
    mem2_pool *pool = reinterpret_cast<mem2_pool *>(base);
    // The whole record is zeroed; a name longer than MEM2_POOL_NAME_MAX is cut, and the zeroing
    // leaves the rest of the name zero.
    memset(pool, 0, sizeof *pool);
    if (name != nullptr) {
        size_t n = strnlen(name, MEM2_POOL_NAME_MAX);
        memcpy(pool->name, name, n);
    }
    pool->owner = owner;
    pool->file = file;
    pool->line = static_cast<uint32_t>(line);
    // Only owned pools and the pools named "VIRTUAL MACHINE" or "SESSION" are charged to the
    // creating session.
    if (owner != nullptr || name_is(pool, "VIRTUAL MACHINE") || name_is(pool, "SESSION"))
        pool->sess = ctx != nullptr ? ctx->mem_sess : nullptr;
    if (size_target != 0 && size_target < size)
        size_target = size;
    if (g != 0)
        pool->protected_pages = base + MEM2_POOL_STRUCT_SIZE;
    pool_init(ctx, pool, region, size, shared, mr == 1 ? 1 : 0, buf != nullptr ? 1 : 0,
              hard_target != 0 ? 1 : 0, regsys, extend_size, size_target, key, false);
    // pool_init clears the check levels, and the new pool then takes them from the first share
    // pool when there is one.
    if (mem2_pool *share = g_share.first; share != nullptr) {
        pool->leak_checked = share->leak_checked;
        pool->magic_checked = share->magic_checked;
    }
    pool->thread_id = static_cast<uint32_t>(os_thread_self_id());
    lst_append(pool);
    return pool;
}

// Splits the sizes over at most count pools, lowering the count until each pool gets at least 30
// MiB. Example: 100 MiB over 4 gives 25 MiB, so d becomes 3 and each pool gets 33 MiB. The target
// is split the same way but kept at least the size. The third parameter is unused.
mem2_pool *mem2_share_pool_create_2(sess_ctx *ctx, uint32_t size_mib, uint32_t, uint32_t extend_mib,
                                    uint32_t target_mib, uint32_t count)
{
    uint32_t d = count == 0 ? 1 : count;
    while (d > 1 && size_mib / d < 30)
        d--;
    uint64_t size = uint64_t{size_mib / d} * kMib;
    uint64_t target = uint64_t{target_mib / d} * kMib;
    if (target != 0 && target < size)
        target = size;
    uint64_t ext = uint64_t{extend_mib} * kMib;
    auto **pools = static_cast<mem2_pool **>(os_malloc(sizeof(mem2_pool *) * d));
    if (pools == nullptr)
        return nullptr;
    // The pool list is reset and marked present before the share pools are made, so they are the
    // first pools on it.
    memset(pools, 0, sizeof(mem2_pool *) * d);
    g_share.pools = pools;
    g_share.made = 0;
    g_pool_lst.count = 0;
    g_pool_lst.head = g_pool_lst.tail = nullptr;
    os_mutex2_create(&g_pool_lst.mutex);
    g_pool_lst.present = 1;
    for (uint32_t i = 0; i < d; i++) {
        char name[MEM2_POOL_NAME_MAX + 1];
        snprintf(name, sizeof name, "SHARE POOL %03u", i);
        mem2_pool *p = mem2_pool_create_low(ctx, nullptr, name, size, ext, target, 1, 0, 0, nullptr,
                                            __FILE__, __LINE__);
        // On failure made still records how many pools exist for mem2_share_bak_pools_destroy,
        // while count and first stay unset.
        if (p == nullptr)
            return nullptr;
        // Share pools may grow past their target and never borrow from another share pool.
        p->global_share = 1;
        p->extend_mode = 1;
        pools[i] = p;
        g_share.made = i + 1;
    }
    g_share.count = d;
    g_share.first = pools[0];
    return g_share.first;
}

mem2_pool *mem2_share_pool_create(sess_ctx *ctx, uint32_t size_mib, uint32_t ignored,
                                  uint32_t extend_mib, uint32_t target_mib)
{
    return mem2_share_pool_create_2(ctx, size_mib, ignored, extend_mib, target_mib, 1);
}

// A shared pool in extend mode; becoming g_share.bak makes it the last resort of pool_malloc.
mem2_pool *mem2_bak_pool_create(sess_ctx *ctx, uint32_t size_mib, uint32_t, uint32_t extend_mib,
                                uint32_t target_mib)
{
    mem2_pool *p = mem2_pool_create_low(ctx, nullptr, MEM2_BAK_POOL_NAME, uint64_t{size_mib} * kMib,
                                        uint64_t{extend_mib} * kMib, uint64_t{target_mib} * kMib, 1,
                                        0, 0, nullptr, __FILE__, __LINE__);
    if (p == nullptr) {
        elog_report_ex(ELOG_ERROR, "mem2_bak_pool_create: fail to allocate memory");
        return nullptr;
    }
    p->extend_mode = 1;
    g_share.bak = p;
    return p;
}

// Destroys the backup pool first and then the share pools, newest first, so kept memory from each
// goes through pool_mem_release. Then the pool list is dropped, and last the kept memory is
// drained.
void mem2_share_bak_pools_destroy(sess_ctx *ctx)
{
    mem2_pool_destroy(ctx, g_share.bak);
    g_share.bak = nullptr;
    g_share.first = nullptr;
    g_share.count = 0;
    for (uint32_t i = g_share.made; i > 0; i--)
        mem2_pool_destroy(ctx, g_share.pools[i - 1]);
    g_share.made = 0;
    os_free(g_share.pools);
    g_share.pools = nullptr;
    if (g_pool_lst.present) {
        g_pool_lst.present = 0;
        g_pool_lst.count = 0;
        g_pool_lst.head = g_pool_lst.tail = nullptr;
        os_mutex2_free(&g_pool_lst.mutex);
    }
    // The host's pools are gone: memory kept for new pools goes back too.
    pool_mem_drain();
}

// Plain stores with no locking, made before the pools are used.
void mem2_dll_hook_init(mem2_hook_leak_reg_t leak_reg, mem2_hook_leak_unreg_t leak_unreg,
                        mem2_hook_regsys_get_t regsys_get, mem2_hook_pool_unreg_t pool_unreg,
                        mem2_hook_pools_clean_t pools_clean, mem2_hook_stmt_mem_t stmt_mem,
                        void *hook_data, mem2_hook_buf_page_alloc_t buf_page_alloc,
                        mem2_hook_buf_page_free_t buf_page_free, uint32_t hook_word, void *hook_buf)
{
    g_mem2_hook.hook_word = hook_word;
    g_mem2_hook.leak_reg = leak_reg;
    g_mem2_hook.leak_unreg = leak_unreg;
    g_mem2_hook.regsys_get = regsys_get;
    g_mem2_hook.pool_unreg = pool_unreg;
    g_mem2_hook.pools_clean = pools_clean;
    g_mem2_hook.stmt_mem = stmt_mem;
    g_mem2_hook.hook_data = hook_data;
    g_mem2_hook.buf_page_alloc = buf_page_alloc;
    g_mem2_hook.buf_page_free = buf_page_free;
    g_mem2_hook.hook_buf = hook_buf;
}

void mem2_set_pool_extend_mode(int32_t flag)
{
    g_mem2_pool_extend_mode = flag != 0 ? 1 : 0;
}

void mem2_set_g_buf_page(uint32_t size)
{
    g_buf_page_size = size;
}

// Frees borrowed records and extra extensions, keeping ordinary extensions unless
// g_mem2_pool_clear_flag is set. The region is rebuilt, and the kept extensions are added back
// wholly free. pool_init runs with shared and hard_target 0, so afterwards the pool is private and
// has no hard target.
int32_t mem2_pool_clear(sess_ctx *ctx, mem2_pool *pool)
{
    mem2_pool_mp_clear(pool);
    mem2_ext *kept = nullptr;
    for (mem2_ext *e = pool->ext_head, *next; e != nullptr; e = next) {
        next = e->next;
        // Kept extensions are chained newest first through their next field; pool_init empties the
        // list, so the old links no longer matter.
        if (e->kind == MEM2_EXT_EXTENSION && !g_mem2_pool_clear_flag && !ext_is_extra(e)) {
            e->next = kept;
            kept = e;
            continue;
        }
        ext_free(ctx, e);
    }
    // The whole charge comes off before pool_init charges the region again (unless it is caller
    // memory); total_add then charges each kept extension.
    uint64_t charged = accounted_size(pool);
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(charged));
    stmt_account(pool, -static_cast<int64_t>(charged));
    pool_init(ctx, pool, static_cast<uint8_t *>(pool->buf), pool->org_size, 0, pool->mr,
              pool->caller_mem, 0, pool->regsys, pool->extend_size, pool->size_target, pool->mr_key,
              true);
    if (g_mem2_hook.pool_unreg != nullptr)
        g_mem2_hook.pool_unreg(pool->regsys, pool);
    // Kept extensions come back oldest first, each wholly free.
    mem2_ext *order = nullptr;
    // Reversing restores the original order, oldest first.
    while (kept != nullptr) {
        mem2_ext *e = kept;
        kept = e->next;
        e->next = order;
        order = e;
    }
    while (order != nullptr) {
        mem2_ext *e = order;
        order = e->next;
        ext_append(pool, e);
        // Each region comes back wholly free and not extra, with its old key.
        mem3_tlsf_add_eblk(ctx, pool->tlsf, ext_region(e), e->size, 0, e->key);
        total_add(pool, e->size);
        pool->target_size += e->size;
        // Charged again: the whole size was taken off above and a destroy
        // takes it off once more, so uncharged the statement would go below 0.
        stmt_account(pool, static_cast<int64_t>(e->size));
    }
    // The counters start at 0 even though the kept extensions are still on the list.
    pool->n_extend = 0;
    pool->n_borrow = 0;
    return 0;
}

int32_t mem2_pool_destroy(sess_ctx *ctx, mem2_pool *pool)
{
    if (pool == nullptr)
        return 0;
    // Taken off the list first, so walkers of the list stop seeing the pool before its memory
    // goes.
    lst_remove(pool);
    mem2_pool_mp_clear(pool);
    // Each extension is unlinked before it is freed; the pool's own extensions may be kept for the
    // next pool.
    while (mem2_ext *e = pool->ext_head) {
        ext_unlink(pool, e);
        ext_free(ctx, e, true);
    }
    os_mutex2_free(&pool->mutex);
    if (g_mem2_hook.pool_unreg != nullptr)
        g_mem2_hook.pool_unreg(pool->regsys, pool);
    uint64_t charged = accounted_size(pool);
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(charged));
    // The owner and key are saved because the pool record is freed below.
    void *owner = pool->owner;
    uint64_t key = pool->mr_key;
    bool caller_mem = pool->caller_mem != 0;
    if (!caller_mem) {
        mem2_blk *blk = mem2_blk_get(pool);
        // The pool key is unregistered separately only when it differs from the key of the block
        // that holds the pool.
        if (key != 0 && key != blk->mr_key && global_mem_hook.mr_unreg != nullptr)
            global_mem_hook.mr_unreg(key);
        // Matches how the pool was made: mem2_free in guard-page mode, otherwise pool_mem_release
        // of the inner start found through the prefix.
        if (guard_page_mode())
            mem2_free(ctx, pool);
        else
            pool_mem_release(ctx, inner_of(blk_from_user(pool)));
    } else if (key != 0 && global_mem_hook.mr_unreg != nullptr) {
        global_mem_hook.mr_unreg(key);
    }
    mem2_hook_stmt_mem_t f = g_mem2_hook.stmt_mem;
    if (f != nullptr && owner != nullptr && charged != 0)
        f(owner, -static_cast<int64_t>(charged));
    return 0;
}

/* ---- Allocation ------------------------------------------------------------------ */

void *mem2_malloc_ex2(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file, int32_t line)
{
    // Exported name of the internal allocation path.
    return malloc_ex2(ctx, pool, len, file, line);
}

/* ---- Target and size --------------------------------------------------------------- */

int32_t mem2_pool_is_full(sess_ctx *, mem2_pool *pool, uint64_t len, uint64_t *need)
{
    // need is always set to len, whatever the answer.
    if (need != nullptr)
        *need = len;
    if (pool == nullptr)
        return 1;
    using u128 = unsigned __int128;
    // Computed in 128 bits so that 2 * t and 5 * t cannot overflow. Example with a 64 MiB region:
    // t = 100 MiB, a 130 MiB total and 80 MiB reserved are busy and over (130 > 125 and 80 >= 75),
    // so the pool counts as full.
    u128 t = pool->size_target;
    u128 total = pool->total_size;
    u128 reserved = pool->reserved;
    if (t == 0 || total <= t)
        return 0;
    bool busy = (reserved > pool->org_size / 10 && reserved > kMib) || total >= 2 * t;
    bool over = reserved >= t || (total > 5 * t / 4 && reserved >= 3 * t / 4);
    return busy && over ? 1 : 0;
}

void mem2_target_adjust(sess_ctx *ctx, mem2_pool *pool, uint64_t t)
{
    // A target of 0 switches the target off, with no trimming.
    uint64_t cur = __atomic_load_n(&pool->size_target, __ATOMIC_SEQ_CST);
    if (t == cur)
        return;
    if (t == 0) {
        __atomic_store_n(&pool->size_target, 0, __ATOMIC_SEQ_CST);
        return;
    }
    // A raise is made by atomic addition; if the result is not t, another change came in between
    // and this call stops.
    if (cur == 0 || cur < t) {
        if (__atomic_add_fetch(&pool->size_target, t - cur, __ATOMIC_SEQ_CST) != t)
            return;
    }
    uint64_t target = __atomic_load_n(&pool->size_target, __ATOMIC_SEQ_CST);
    // Trims only when the target lies between the initial size and the current target size.
    if (!(pool->org_size < target && target < pool->target_size))
        return;
    mem2_ext *gone = nullptr;
    bool locked = lock_if_shared(ctx, pool);
    // Waiting blocks are merged first so that more extensions are wholly free.
    quick_flush(pool);
    for (mem2_ext *e = pool->ext_head, *next; e != nullptr && pool->target_size > target;
         e = next) {
        next = e->next;
        // A nonzero result from remove_eblk means the region still has blocks in use, so the
        // extension stays.
        if (e->kind != MEM2_EXT_EXTENSION ||
            mem3_tlsf_remove_eblk(ctx, pool->tlsf, ext_region(e)) != 0)
            continue;
        total_sub(pool, e->size);
        if (pool->n_extend > 0)
            pool->n_extend--;
        pool->target_size -= e->size;
        ext_unlink(pool, e);
        e->next = gone;
        gone = e;
    }
    if (locked)
        pool_unlock(pool);
    // The extensions are freed after unlocking.
    while (gone != nullptr) {
        mem2_ext *e = gone;
        gone = e->next;
        // Taken off the statement as it was charged, or the destroy would take
        // it off a second time.
        stmt_account(pool, -static_cast<int64_t>(e->size));
        ext_free(ctx, e);
    }
}

void mem2_share_pools_target_adjust(sess_ctx *ctx, uint64_t total)
{
    uint32_t n = g_share.count;
    // Each share pool gets an equal part; with no share pools the loop does not run.
    for (uint32_t i = 0; i < n; i++)
        mem2_target_adjust(ctx, g_share.pools[i], total / n);
}

uint64_t mem2_pool_size_get(mem2_pool *pool)
{
    return pool->total_size;
}

uint64_t mem2_pool_reserved_get(mem2_pool *pool)
{
    return pool->reserved;
}

int32_t mem2_pool_extended(sess_ctx *ctx, mem2_pool *pool, uint64_t *sum, uint32_t *count)
{
    // The sum includes borrowed records, and the count is the list length, which includes them
    // too.
    pool_lock(ctx, pool);
    uint64_t total = 0;
    for (mem2_ext *e = pool->ext_head; e != nullptr; e = e->next)
        total += e->size;
    *count = pool->extend_list_len;
    *sum = total;
    pool_unlock(pool);
    return 0;
}

/* ---- Session accounting ------------------------------------------------------------ */

void mem2_pool_set_env(sess_ctx *ctx, mem2_pool *pool)
{
    // Charges the pool to the new session; a null session leaves it uncharged.
    pool->sess = ctx != nullptr ? ctx->mem_sess : nullptr;
    if (pool->sess != nullptr)
        mem2_pool_adjust_sess_mem_used(pool, static_cast<int64_t>(accounted_size(pool)));
}

void mem2_pool_reset_env(sess_ctx *, mem2_pool *pool)
{
    // Takes the charge off the current session before detaching it.
    mem2_pool_adjust_sess_mem_used(pool, -static_cast<int64_t>(accounted_size(pool)));
    pool->sess = nullptr;
}

void mem2_pool_adjust_sess_mem_used(mem2_pool *pool, int64_t delta)
{
    sess_mem_acct *s = pool->sess;
    // Only sessions with a limit are counted. A shared pool adds atomically because several
    // threads may charge the same session.
    if (s == nullptr || s->mem_limit_mib == 0)
        return;
    int64_t used;
    if (pool->is_shared)
        used = __atomic_add_fetch(&s->mem_used, delta, __ATOMIC_SEQ_CST);
    else
        used = (s->mem_used += delta);
    // Example: with a 100 MiB limit, usage of exactly 100 MiB sets over_limit. The flag is never
    // cleared here.
    if (used / static_cast<int64_t>(kMib) >= static_cast<int64_t>(s->mem_limit_mib))
        s->over_limit = 1;
}

/* ---- Queries and small setters ---------------------------------------------------------- */

mem2_pool *mem2_share_pool_get(void)
{
    // With two or more pools, successive calls rotate through them by an atomic counter.
    if (g_share.count < 2)
        return g_share.first;
    uint32_t n = static_cast<uint32_t>(os_interlock_inc(&g_share.rotation));
    return g_share.pools[n % g_share.count];
}

int32_t mem2_pool_is_share_pool(mem2_pool *pool)
{
    // Compares the first 10 characters of the name with MEM2_SHARE_POOL_PREFIX.
    return strncmp(pool->name, MEM2_SHARE_POOL_PREFIX, 10) == 0 ? 1 : 0;
}

int32_t mem2_pool_is_global_share(mem2_pool *pool)
{
    return pool->global_share;
}

int32_t mem2_pool_is_shared(mem2_pool *pool)
{
    return pool->is_shared;
}

void mem2_pool_set_shared(void *, mem2_pool *pool)
{
    pool->is_shared = 1;
}

int32_t mem2_pool_is_overflow(mem2_pool *pool)
{
    return pool->used_backup;
}

void mem2_pool_set_regsys(sess_ctx *ctx, mem2_pool *pool, void *regsys)
{
    pool_lock(ctx, pool);
    pool->regsys = regsys;
    if (regsys == nullptr)
        pool->leak_checked = 0;
    pool_unlock(pool);
}

const char *mem2_pool_get_name(mem2_pool *pool)
{
    // A null pool reads as "NULL".
    return pool == nullptr ? "NULL" : pool->name;
}

uint32_t mem2_pool_struct_size(void)
{
    return MEM2_POOL_STRUCT_SIZE;
}

uint32_t mem2_pool_get_thread_id(void)
{
    // Always 0.
    return 0;
}

void mem2_pool_set_thread_id(void) {}

void mem2_pool_print(mem2_pool *pool)
{
    using ull = unsigned long long;
    aq_fprintf_inner(stderr, "mem2_pool information: (0x%llx\n",
                     static_cast<ull>(reinterpret_cast<uintptr_t>(pool)));
    aq_fprintf_inner(stderr, "buf = 0x%llx, buf_org = 0x%llx\n",
                     static_cast<ull>(reinterpret_cast<uintptr_t>(pool->buf)),
                     static_cast<ull>(reinterpret_cast<uintptr_t>(pool->buf_org)));
    aq_fprintf_inner(stderr, "is_shared = %d, magic_checked = %d, leak_checked = %d\n",
                     pool->is_shared, pool->magic_checked, pool->leak_checked);
    aq_fprintf_inner(stderr, "org_size       = 0x%llx\n", static_cast<ull>(pool->org_size));
    aq_fprintf_inner(stderr, "total_size     = 0x%llx\n", static_cast<ull>(pool->total_size));
    aq_fprintf_inner(stderr, "reserved       = 0x%llx\n", static_cast<ull>(pool->reserved));
    aq_fprintf_inner(stderr, "extend_size    = 0x%llx\n", static_cast<ull>(pool->extend_size));
    aq_fprintf_inner(stderr, "size_target    = 0x%llx\n", static_cast<ull>(pool->size_target));
    aq_fprintf_inner(stderr, "free_list =====> \n");
    aq_fprintf_inner(stderr, "extend_list_len = %d\n", static_cast<int>(pool->extend_list_len));
}

void mem2_pool_lst_enter(void *)
{
    if (g_pool_lst.present)
        os_mutex2_enter(&g_pool_lst.mutex);
}

void mem2_pool_lst_leave(void *)
{
    if (g_pool_lst.present)
        os_mutex2_exit(&g_pool_lst.mutex);
}

mem2_pool_lst_t *mem2_pool_lst_get(void)
{
    return &g_pool_lst;
}

// Only the backup pool's initial region counts, not its extensions.
int32_t mem2_is_from_bak_pool(void *p)
{
    mem2_pool *bak = g_share.bak;
    if (bak == nullptr || p == nullptr)
        return 0;
    uint8_t *q = static_cast<uint8_t *>(p);
    uint8_t *buf = static_cast<uint8_t *>(bak->buf);
    return q >= buf && q < buf + bak->org_size ? 1 : 0;
}

int32_t mem2_from_flag_get(void *p, mem2_pool **out)
{
    // Returns 3 for a block without a pool and 0 for one in the initial region. Otherwise it
    // returns 2 for an ordinary block in an extra extension and 1 for any other block, which
    // includes borrowed ones.
    mem2_blk *blk = mem2_blk_get(p);
    mem2_pool *pool = blk->pool;
    if (pool == nullptr)
        return 3;
    if (out != nullptr)
        *out = pool;
    uint8_t *h = reinterpret_cast<uint8_t *>(blk);
    uint8_t *buf = static_cast<uint8_t *>(pool->buf);
    if (h >= buf && h < buf + pool->org_size)
        return 0;
    if (blk->kind == MEM2_BLK_ORDINARY && mem3::in_extra_region(mem3::blk_of_data(blk)))
        return 2;
    return 1;
}

uint64_t mem2_phy_size_in_M(void)
{
    struct sysinfo si;
    // Physical memory in MiB, or 0 when sysinfo fails.
    if (sysinfo(&si) != 0)
        return 0;
    return (static_cast<uint64_t>(si.totalram) * si.mem_unit) >> 20;
}

int32_t mem2_check_first_addr(mem2_pool *pool, void *p)
{
    // True for the start of the initial region or of any listed region.
    if (p == pool->buf)
        return 1;
    for (mem2_ext *e = pool->ext_head; e != nullptr; e = e->next) {
        if (p == ext_region(e))
            return 1;
    }
    return 0;
}

int32_t mem_pool_size(sess_ctx *, uint64_t *total, uint64_t *reserved, uint64_t *os_reserved,
                      uint64_t *extended)
{
    // Sums under the list lock. A pool over its target without extend mode counts only up to its
    // target. Example: 64 MiB initial, a 128 MiB target and a 200 MiB total add 64 MiB of
    // extension.
    uint64_t t = 0, r = 0, x = 0;
    mem2_pool_lst_enter(nullptr);
    if (os_reserved != nullptr)
        *os_reserved = static_cast<uint64_t>(os_mem_alloced());
    if (g_pool_lst.present) {
        for (mem2_pool *p = g_pool_lst.head; p != nullptr; p = p->next) {
            t += p->org_size;
            r += p->reserved;
            if (p->extend_mode || p->size_target == 0 || p->total_size <= p->size_target)
                x += p->total_size - p->org_size;
            else
                x += p->size_target - p->org_size;
        }
    }
    mem2_pool_lst_leave(nullptr);
    *total = t + x;
    *reserved = r;
    *extended = x;
    return 0;
}
