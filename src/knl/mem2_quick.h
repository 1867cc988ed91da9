// Small blocks of a pool: a freed block of at most kQuickMax bytes waits in
// the list of its exact size instead of merging with its neighbours, and the
// next request of that size takes it back. Splitting and merging are what
// the free-block index costs; a pool's small requests come in few sizes and
// repeat, so most of them are met here at the price of a list push and pop.
//
// A waiting block stays used in the index; the pool's figures (reserved,
// requested, n_free) count it free exactly as a merged block. The lists give
// their blocks back to the index, merging them, before the pool grows and
// before free extensions are trimmed; blocks of extra extensions never wait,
// so that an empty extra extension still goes back at once.
//
// The list heads lie in the first block of the initial region, carved when
// the index is laid out and not counted in reserved (they are index, not an
// allocation); a region below kQuickRegionMin leaves the pool without lists.
//
// A shared pool's lists are used without its mutex by one thread, their
// owner: first the one that laid the index out (the pool's creator, usually
// its only user): a mutex costs two atomic operations, several times the
// rest of a small allocation. The owner marks itself busy with a plain store
// to its own thread mark and then reads whether its way was shut; another
// thread, holding the mutex, shuts the way, makes every thread of the
// process pass a full memory barrier (membarrier) and waits until the
// owner's mark is not busy. Either the owner sees the way shut or the other
// thread sees it busy, so they never work on the lists at once.
//
// A thread that keeps taking the mutex of a pool whose way is shut, with no
// other thread taking it in between, becomes the owner (a pool made by one
// thread and then used by another). Each such handover doubles the run that
// the next one needs, so that threads taking turns settle on the mutex. The
// busy flag lies in the thread's own mark, never in the pool: a former owner
// that read its ownership just before it was taken away marks only itself
// busy, and then sees the way shut or the pool owned by another; a flag of
// the pool's own would be cleared by it under the new owner's feet.
//
// Where the kernel lacks membarrier, or under the thread sanitizer (which
// cannot see that barrier), every thread takes the mutex.
#pragma once

#include "knl/mem2_internal.h"
#include "knl/mem3_tlsf.h"

namespace wv::mem2
{

constexpr uint64_t kMinBlock = 40;
// The block of a 1 KiB request with its prefix, header and guard word.
constexpr uint64_t kQuickMax = 1104;
constexpr uint32_t kQuickClasses = (kQuickMax - kMinBlock) / 8 + 1;
constexpr uint64_t kQuickRegionMin = 32768;
// The longest request whose block, without guard word, is kQuickMax bytes.
constexpr uint64_t kQuickPlainLen = kQuickMax - MEM2_BLK_HEADER_SIZE - MEM2_PREFIX_SIZE;
// A waiting block's header: a length that no prefix holds, so that a second
// free of it halts at the prefix check, and leak_rec linking the list. The
// other fields stay as they are: kind ordinary, no region key, no leak
// identity, the pool and the size.
constexpr uint64_t kWaitingLen = UINT64_MAX;

struct QuickLists {
    uintptr_t owner;  // mark of the thread using a shared pool's lists without its mutex; 0 none
    uint32_t revoked; // another thread took the mutex: the owner takes it too
    uint32_t run;     // mutex uses in a row by the thread of mark `last` (under the mutex)
    uintptr_t last;
    uint32_t handover; // the run that makes that thread the owner
    uint32_t pad;
    mem2_blk *heads[kQuickClasses];
};

// A thread's mark: its token as the owner of shared pools' lists, and its
// flag while inside them. Marks live as long as the process; the mark of a
// thread that ended serves the next thread that starts, which takes over
// the pools its lists owned (the ended thread can no longer be inside them).
struct ThreadMark {
    uint32_t busy;
    uint32_t pad;
    ThreadMark *next_free;
};

// The default model: a library loaded at run time cannot have its thread
// storage in the static block that initial-exec asks for.
extern __thread ThreadMark *t_mark;
// The calling thread's mark, made or taken on its first call.
ThreadMark *thread_mark_new();
inline ThreadMark *thread_mark()
{
    ThreadMark *m = t_mark;
    return __builtin_expect(m != nullptr, 1) ? m : thread_mark_new();
}

constexpr uint64_t kQuickSize = wv::round8(sizeof(QuickLists));
// Where the first block of the initial region keeps its data.
constexpr uint64_t kQuickOffset = MEM3_TLSF_CTL_SIZE - 8 + MEM3_TLSF_BLK_DATA;

inline QuickLists *quick_of(const mem2_pool *pool)
{
    if (pool->org_size < kQuickRegionMin)
        return nullptr;
    return reinterpret_cast<QuickLists *>(reinterpret_cast<uint8_t *>(pool->tlsf) + kQuickOffset);
}

inline mem2_blk **quick_head(QuickLists *q, uint64_t size)
{
    return &q->heads[(size - kMinBlock) >> 3];
}

inline mem2_blk *quick_pop(QuickLists *q, uint64_t size)
{
    mem2_blk **head = quick_head(q, size);
    mem2_blk *blk = *head;
    if (blk != nullptr)
        *head = static_cast<mem2_blk *>(blk->leak_rec);
    return blk;
}

inline void quick_push(QuickLists *q, mem2_blk *blk, uint64_t size)
{
    mem2_blk **head = quick_head(q, size);
    blk->len = kWaitingLen;
    blk->leak_rec = *head;
    *head = blk;
}

// This thread, as owners are named.
inline uintptr_t self_token()
{
    return reinterpret_cast<uintptr_t>(thread_mark());
}

// Enters the lists of a shared pool without its mutex; false when this
// thread is not their owner or the way is shut (the caller takes the mutex).
inline bool bias_enter(QuickLists *q)
{
    ThreadMark *mark = thread_mark();
    const auto me = reinterpret_cast<uintptr_t>(mark);
    if (__atomic_load_n(&q->owner, __ATOMIC_RELAXED) != me ||
        __atomic_load_n(&q->revoked, __ATOMIC_RELAXED) != 0)
        return false;
    __atomic_store_n(&mark->busy, 1, __ATOMIC_RELAXED);
    // Only the compiler needs holding here: the membarrier of bias_revoke
    // orders the store above and the loads below on the processor. A
    // handover stores the new owner before it opens the way (release), so a
    // way seen open (acquire) shows who owns it.
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&q->revoked, __ATOMIC_ACQUIRE) == 0 &&
        __atomic_load_n(&q->owner, __ATOMIC_RELAXED) == me)
        return true;
    __atomic_store_n(&mark->busy, 0, __ATOMIC_RELEASE);
    return false;
}

inline void bias_leave(QuickLists *)
{
    __atomic_store_n(&t_mark->busy, 0, __ATOMIC_RELEASE);
}

// Carves the list heads out of a newly laid-out index; the calling thread
// owns the lists.
void quick_init(mem2_pool *pool);
// Every waiting block back into the index; false when none waited. A shared
// pool's caller holds its lock.
bool quick_flush(mem2_pool *pool);

// A pool whose small blocks may take the lists without the full path: one
// with the lists and without hard target, registered memory or leak
// registration (such pools still use the lists through the full path).
inline bool quick_pool(const mem2_pool *pool)
{
    return pool->org_size >= kQuickRegionMin &&
           (pool->hard_target | pool->mr | pool->leak_checked) == 0;
}

// The block size of inner length len (prefix included) in the pool, as the
// full path computes it.
inline uint64_t quick_size(const mem2_pool *pool, uint64_t len)
{
    return wv::round8(len + kHead + (pool->magic_checked != 0 ? kTrail : 0));
}

// A waiting block of size s taken and charged to the pool for inner length
// len; null when none waits. A shared pool's caller holds its lock.
inline mem2_blk *quick_take(mem2_pool *pool, uint64_t s, uint64_t len)
{
    mem2_blk *blk = quick_pop(quick_of(pool), s);
    if (blk == nullptr)
        return nullptr;
    // One update per figure: the free takes them one by one, and a wide load
    // or store over two of them would wait for forwarding at every pair.
    pool->reserved += s;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    pool->requested += len;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    pool->n_alloc++;
    return blk;
}

// The header of a taken block of a quick_pool as the full path writes it;
// the caller writes the checks. The block's kind, pool and size are as they
// were, and a waiting block has no region key (a quick_pool's regions have
// none) and no leak identity.
inline void quick_header(mem2_blk *blk, uint64_t len)
{
    blk->leak_rec = nullptr;
    blk->len = len;
}

// Whether a pool block whose checks passed may wait in a list: of a small
// size, ordinary, without registration or region key, outside extra
// extensions, of a pool with lists. size receives its index size.
inline bool quick_fits(const mem2_blk *blk, uint64_t &size)
{
    const mem3_tlsf_blk *tb = mem3::blk_of_data(const_cast<mem2_blk *>(blk));
    size = mem3::size_of(tb);
    return size <= kQuickMax && blk->kind == MEM2_BLK_ORDINARY && blk->leak_rec == nullptr &&
           blk->mr_key == 0 && !mem3::in_extra_region(tb) && blk->pool->org_size >= kQuickRegionMin;
}

// Puts a fitting block in its list and takes it off the pool's figures. A
// shared pool's caller holds its lock.
inline void quick_give(mem2_blk *blk, uint64_t size)
{
    mem2_pool *pool = blk->pool;
    pool->requested -= blk->len;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    pool->reserved -= blk->size;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    pool->n_free++;
    quick_push(quick_of(pool), blk, size);
}

} // namespace wv::mem2
