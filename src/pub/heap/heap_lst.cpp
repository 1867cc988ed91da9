// The registry of live region heaps: 117 buckets, each under its own mutex,
// with a list of live nodes and a list of spare nodes that saves an
// allocation per heap creation.
#include <string.h>

#include "knl/mem2_layer.h"
#include "pub/heap/heap_internal.h"
#include "base/dlist.h"
#include "wv/mem.h"
#include "wv/mem2.h"

namespace
{

// The registry record. Its on flag gates registration, and its buckets each hold a mutex, a list
// of live nodes and a list of spare nodes.
mem_heap_lst_t g_lst;
// The bucket mutexes exist (created once, by the first init or switch-on).
uint32_t g_made;

constexpr uint32_t kBuckets = MEM_HEAP_LST_BUCKETS;

// The acquire load pairs with the release store in make, so a thread that sees the flag set also
// sees the zeroed buckets and their created mutexes.
bool made()
{
    return __atomic_load_n(&g_made, __ATOMIC_ACQUIRE) != 0;
}

bool is_on()
{
    return __atomic_load_n(&g_lst.on, __ATOMIC_ACQUIRE) != 0;
}

void set_on(int32_t on)
{
    __atomic_store_n(&g_lst.on, on, __ATOMIC_RELEASE);
}

// Only the low 32 bits of the address are hashed. A heap always maps to the same bucket, so reg,
// mem_heap_unreg and mem_heap_in_lst all lock the mutex that guards its node.
uint32_t bucket_of(const void *p)
{
    uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    return (low ^ 0x62946A4Fu) % kBuckets;
}

// Each bucket is zeroed before its mutex is created, and the flag is published only after all
// buckets are done, so a reader never meets a half-made bucket.
void make()
{
    if (made())
        return;
    for (mem_heap_lst_bucket &b : g_lst.bucket) {
        memset(&b, 0, sizeof b);
        os_mutex2_create(&b.mutex);
    }
    __atomic_store_n(&g_made, 1, __ATOMIC_RELEASE);
}

using B = mem_heap_lst_bucket;
using N = mem_heap_node;

void live_append(B &b, N *node)
{
    wv::dlist::append<&B::live_head, &B::live_tail, &B::n_live, &N::prev, &N::next>(&b, node);
}
void live_unlink(B &b, N *node)
{
    wv::dlist::unlink<&B::live_head, &B::live_tail, &B::n_live, &N::prev, &N::next>(&b, node);
}
void spare_append(B &b, N *node)
{
    wv::dlist::append<&B::spare_head, &B::spare_tail, &B::n_spare, &N::prev, &N::next>(&b, node);
}
void spare_unlink(B &b, N *node)
{
    wv::dlist::unlink<&B::spare_head, &B::spare_tail, &B::n_spare, &N::prev, &N::next>(&b, node);
}

// Reads next before freeing the node it belongs to.
void free_chain(mem_heap_node *node)
{
    while (node != nullptr) {
        mem_heap_node *next = node->next;
        mem_free(nullptr, node);
        node = next;
    }
}

// Each output is optional and skipped when null. The node is returned so a caller can keep walking
// from it, and null marks the end of the bucket.
mem_heap_node *fill(mem_heap_node *node, const char **file, uint32_t *line, mem_heap **heap)
{
    if (node == nullptr)
        return nullptr;
    if (file != nullptr)
        *file = node->file;
    if (line != nullptr)
        *line = node->line;
    if (heap != nullptr)
        *heap = node->heap;
    return node;
}

} // namespace

mem_heap_lst_t &wv::heap::lst()
{
    return g_lst;
}

// A spare node is taken under the lock, but any fresh allocation and the filling happen with the
// lock released. The node stays invisible to others until it is appended.
void wv::heap::reg(mem_heap *heap, const char *file, uint32_t line)
{
    if (!is_on() || !made())
        return;
    mem_heap_lst_bucket &b = g_lst.bucket[bucket_of(heap)];
    os_mutex2_enter(&b.mutex);
    mem_heap_node *node = b.spare_tail;
    if (node != nullptr)
        spare_unlink(b, node);
    os_mutex2_exit(&b.mutex);
    if (node == nullptr) {
        node = static_cast<mem_heap_node *>(
            mem_malloc_ex(heap->sess, sizeof(mem_heap_node), __FILE__, __LINE__));
        if (node == nullptr)
            return; // the heap stays unregistered
    }
    // Clears the prev and next left over from the spare list before the node joins the live list.
    memset(node, 0, sizeof *node);
    node->file = file;
    node->line = line;
    node->heap = heap;
    os_mutex2_enter(&b.mutex);
    live_append(b, node);
    // Set under the same lock as the append, so mem_heap_unreg and deinit see the node and the
    // heap's link together.
    heap->reg_node = node;
    os_mutex2_exit(&b.mutex);
}

void mem_heap_unreg(sess_ctx *ctx, mem_heap *heap)
{
    if (heap == nullptr || heap->reg_node == nullptr || !made())
        return;
    mem_heap_node *node = static_cast<mem_heap_node *>(heap->reg_node);
    mem_heap_lst_bucket &b = g_lst.bucket[bucket_of(heap)];
    mem_heap_node *drop = nullptr;
    os_mutex2_enter(&b.mutex);
    live_unlink(b, node);
    heap->reg_node = nullptr;
    node->heap = nullptr;
    // Once the spare list holds MEM_HEAP_LST_SPARE_MAX nodes, the node is freed instead, and only
    // after the mutex is released.
    if (b.n_spare >= MEM_HEAP_LST_SPARE_MAX) {
        drop = node;
    } else {
        spare_append(b, node);
    }
    os_mutex2_exit(&b.mutex);
    if (drop != nullptr)
        mem_free(ctx, drop);
}

void mem_heap_lst_init(void *, uint32_t on)
{
    make();
    // Any value other than 1 creates the mutexes but leaves the on flag as it was.
    if (on == 1)
        set_on(1);
}

void mem_heap_lst_deinit(sess_ctx *)
{
    // Switched off first so that reg stops adding nodes. The made flag is cleared before the
    // buckets are torn down, so the guarded calls return early.
    set_on(0);
    if (!made())
        return;
    __atomic_store_n(&g_made, 0, __ATOMIC_RELEASE);
    for (mem_heap_lst_bucket &b : g_lst.bucket) {
        os_mutex2_enter(&b.mutex);
        // Heaps still registered outlive the registry: they forget their
        // node, so that freeing them later touches no destroyed mutex.
        for (mem_heap_node *n = b.live_head; n != nullptr; n = n->next) {
            if (n->heap != nullptr)
                n->heap->reg_node = nullptr;
        }
        mem_heap_node *live = b.live_head;
        mem_heap_node *spare = b.spare_head;
        b.live_head = b.live_tail = b.spare_head = b.spare_tail = nullptr;
        b.n_live = b.n_spare = 0;
        os_mutex2_exit(&b.mutex);
        // The mutex is freed before the chains. By then the chains are detached from the bucket,
        // so nothing reaches them through it.
        os_mutex2_free(&b.mutex);
        free_chain(live);
        free_chain(spare);
    }
}

void mem_heap_info_reinit(sess_ctx *)
{
    make();
    set_on(1);
}

void mem_heap_info_deinit(sess_ctx *)
{
    set_on(0);
}

int32_t mem_heap_get_inited(void)
{
    return is_on() ? 1 : 0;
}

// With a key, the bucket comes from the key and is reported back through bucket. Without a key,
// *bucket is used and range-checked; for example, *bucket equal to kBuckets gives 0 and takes no
// lock. A result of 1 means the mutex is held until mem_heap_lst_exit is called with the same
// index.
int32_t mem_heap_lst_enter(const void *key, uint32_t *bucket)
{
    if (!made())
        return 0;
    uint32_t idx;
    if (key != nullptr) {
        idx = bucket_of(key);
        if (bucket != nullptr)
            *bucket = idx;
    } else {
        if (bucket == nullptr || *bucket >= kBuckets)
            return 0;
        idx = *bucket;
    }
    os_mutex2_enter(&g_lst.bucket[idx].mutex);
    return 1;
}

void mem_heap_lst_exit(uint32_t bucket)
{
    if (made() && bucket < kBuckets)
        os_mutex2_exit(&g_lst.bucket[bucket].mutex);
}

int32_t mem_heap_in_lst(mem_heap *heap)
{
    if (heap == nullptr || !is_on() || !made())
        return 0;
    mem_heap_lst_bucket &b = g_lst.bucket[bucket_of(heap)];
    int32_t found = 0;
    os_mutex2_enter(&b.mutex);
    // The scan stops at the first live node whose heap matches.
    for (mem_heap_node *n = b.live_head; n != nullptr && !found; n = n->next)
        found = n->heap == heap ? 1 : 0;
    os_mutex2_exit(&b.mutex);
    return found;
}

// Takes no lock itself; the caller holds the bucket through mem_heap_lst_enter for the whole walk.
mem_heap_node *mem_heap_list_get_first(const char **file, uint32_t *line, mem_heap **heap,
                                       uint32_t bucket)
{
    if (!made() || bucket >= kBuckets)
        return nullptr;
    return fill(g_lst.bucket[bucket].live_head, file, line, heap);
}

mem_heap_node *mem_heap_list_get_next(mem_heap_node *node, const char **file, uint32_t *line,
                                      mem_heap **heap)
{
    if (node == nullptr)
        return nullptr;
    return fill(node->next, file, line, heap);
}

void mem_heap_list_check(void)
{
    if (!made())
        return;
    for (mem_heap_lst_bucket &b : g_lst.bucket) {
        os_mutex2_enter(&b.mutex);
        for (mem_heap_node *n = b.live_head; n != nullptr; n = n->next) {
            mem_heap *heap = n->heap;
            if (heap == nullptr || !heap->magic_on)
                continue;
            // Walks each registered heap's chain of blocks through newer. Caller memory, buffer
            // pages, memory-object blocks and guard-page mode are all skipped, and the bucket
            // mutex is held throughout.
            for (mem_heap *blk = heap; blk != nullptr; blk = blk->newer) {
                if (!blk->caller_mem && !blk->buf_page && blk->memobj == nullptr &&
                    !wv::mem2::guard_page_mode())
                    mem2_blk_xcode_check(nullptr, blk);
            }
        }
        os_mutex2_exit(&b.mutex);
    }
}
