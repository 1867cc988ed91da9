// Region heaps: blocks chained behind the heap's own first block, pieces
// handed out by a bump of the newest block's top, release to a mark or whole.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>

#include "base/codec.h"
#include "knl/mem2_layer.h"
#include "pub/heap/heap_internal.h"
#include "wv/aq_print.h"
#include "wv/mem.h"
#include "wv/mem2.h"
#include "wv/wv_ecode.h"

using namespace wv::heap;

namespace
{

constexpr uint64_t kGuard = MEM_HEAP_GUARD_EXTRA;

void charge(mem_heap *heap, int64_t bytes)
{
    mem2_hook_stmt_mem_t f = g_mem2_hook.stmt_mem;
    if (f != nullptr && heap->owner != nullptr && bytes != 0)
        f(heap->owner, bytes);
}

// The header of a new block; with zero_fill the whole block is cleared.
void blk_init(mem_heap *blk, uint32_t blk_len, rt_memobj *memobj, uint8_t zero_fill,
              uint8_t magic_on, bool clear_all)
{
    // With clear_all the whole block is zeroed, so a zero-fill heap starts with cleared pieces;
    // otherwise only the header is cleared and the piece area keeps whatever the allocator left
    // there.
    memset(blk, 0, clear_all ? blk_len : sizeof *blk);
    blk->blk_len = blk_len;
    // top, prev_top and blk_start all start at kStart, so pieces begin right after the header and
    // a fresh block reads as empty: top equals blk_start.
    blk->top = kStart;
    blk->prev_top = kStart;
    blk->blk_start = kStart;
    blk->memobj = memobj;
    blk->zero_fill = zero_fill;
    blk->magic_on = magic_on;
}

// Whether the host can give a buffer page and it would hold a piece of s.
bool page_fits(uint64_t s)
{
    return g_mem2_hook.buf_page_alloc != nullptr &&
           static_cast<uint64_t>(g_buf_page_size) >= s + MEM_HEAP_PAGE_RESERVE;
}

// The block length is the page size minus slack, so the last slack bytes of the page are never
// handed out. memobj stays null and buf_page is set, so release gives the page back to the host
// rather than to a pool or mem_free.
mem_heap *page_block(sess_ctx *ctx, uint32_t slack, uint8_t zero_fill, uint8_t magic_on)
{
    void *p = g_mem2_hook.buf_page_alloc(ctx, nullptr, g_buf_page_size, 0, 0, 0);
    if (p == nullptr)
        return nullptr;
    mem_heap *blk = static_cast<mem_heap *>(p);
    blk_init(blk, g_buf_page_size - slack, nullptr, zero_fill, magic_on, zero_fill != 0);
    blk->buf_page = 1;
    return blk;
}

// Marks a block that a pool (or the pool part of a dual object) gave: in an
// extra extension, or from the backup pool.
void pool_flags(rt_memobj *memobj, mem_heap *blk)
{
    // A block that lies inside the dual object's own heap did not come from its pool, so its flags
    // keep the zeroes blk_init left.
    if (memobj->kind == RT_MEMOBJ_DUAL) {
        if (mem_heap_is_in_heap(memobj->dual_heap, blk))
            return;
    } else if (memobj->kind != RT_MEMOBJ_POOL) {
        return;
    }
    mem2_pool *from = nullptr;
    int32_t where = mem2_from_flag_get(blk, &from);
    // Only a source tag of 2 counts as an extra extension; overflow is set only when the pool
    // reported is the backup pool.
    blk->extra_share = where == 2 ? 1 : 0;
    blk->overflow = from != nullptr && from == wv::mem2::bak_pool() ? 1 : 0;
}

mem_heap *new_block(sess_ctx *ctx, rt_memobj *memobj, uint64_t want, uint8_t zero_fill,
                    uint8_t magic_on, const char *file, uint32_t line)
{
    // blk_len is 32 bits, so any rounded size above UINT32_MAX is refused here rather than
    // truncated.
    uint64_t len = mem_heap_calc_block_size(want);
    if (len > UINT32_MAX)
        return nullptr;
    uint64_t ask = len;
    // In guard page mode two extra pages are requested, but blk_len stays len, so pieces never
    // reach those pages.
    if (wv::mem2::guard_page_mode())
        ask += 2 * static_cast<uint64_t>(g_mem2_page_size);
    void *p;
    if (memobj != nullptr)
        p = memobj->alloc(ctx, memobj->src, ask, file, line);
    else
        p = ask <= UINT32_MAX ? mem_malloc_ex(ctx, static_cast<uint32_t>(ask), file, line)
                              : nullptr;
    if (p == nullptr)
        return nullptr;
    mem_heap *blk = static_cast<mem_heap *>(p);
    blk_init(blk, static_cast<uint32_t>(len), memobj, zero_fill, magic_on, zero_fill != 0);
    if (memobj != nullptr)
        pool_flags(memobj, blk);
    return blk;
}

// Gives a block's memory back to where it came from. A block of a memory
// object goes back through the object's free function whenever it has one
// (heap kinds have none: the block is reclaimed with their heap).
void release(sess_ctx *ctx, mem_heap *blk)
{
    // A host page goes back only through the host hook; with no free hook the page is simply not
    // returned.
    if (blk->buf_page) {
        if (g_mem2_hook.buf_page_free != nullptr)
            g_mem2_hook.buf_page_free(ctx, blk);
        return;
    }
    rt_memobj *m = blk->memobj;
    if (m == nullptr)
        mem_free(ctx, blk);
    else if (m->free != nullptr)
        m->free(ctx, m->src, blk);
}

// Never returns, so the magic checks need no error path: any damaged guard ends the process after
// the message is flushed.
[[noreturn]] void magic_damaged(int line)
{
    fprintf(stderr, MEM_HEAP_HALT_MAGIC, __FILE__, line);
    fputs(MEM_HEAP_HALT_TEXT, stderr);
    fflush(stderr);
    abort();
}

void check_blocks(mem_heap *heap)
{
    if (heap == nullptr || !heap->magic_on)
        return;
    // Walks from the first block through newer links and checks each block's used range, from
    // blk_start to top.
    for (mem_heap *b = heap; b != nullptr; b = b->newer)
        mem_heap_check_magic(bytes(b) + b->blk_start, bytes(b) + b->top);
}

// The most recent piece before a new one is placed: that of the newest block,
// or of the next older one when the newest is still empty.
void check_recent(mem_heap *heap)
{
    mem_heap *b = heap->cur;
    if (b->top == b->blk_start && b->older != nullptr)
        b = b->older;
    // Only the range prev_top..top is checked, which is the last piece placed in that block, so
    // each allocation costs one piece check instead of a walk of the heap.
    mem_heap_check_magic(bytes(b) + b->prev_top, bytes(b) + b->top);
}

} // namespace

/* ---- Steps ------------------------------------------------------------------------ */

uint64_t mem_heap_calc_block_size(uint64_t len)
{
    // Huge lengths map to UINT64_MAX, so the round and bit_ceil below cannot overflow, and
    // new_block then refuses the result as larger than UINT32_MAX.
    if (len > UINT64_MAX / 2)
        return UINT64_MAX;
    uint64_t r = wv::round8(len);
    uint64_t t = r + kStart;
    // From 1 GiB on, the exact need is returned with no power-of-two rounding.
    if (t >= (uint64_t{1} << 30))
        return t;
    // p is the power of two at or above r plus the header. For example, r = 1000 with p = 2048
    // gives 1748. r = 1900 with the same p gives 3796, since 2048 is not more than 2328 and the
    // size doubles instead.
    uint64_t p = std::bit_ceil(t);
    if (p > r + 428)
        return p - 300;
    if (p <= 300)
        return 212;
    return 2 * p - 300;
}

// Makes a block with the heap's source and settings but does not link or count it; the caller must
// do that.
mem_heap *mem_heap_block_create_low(sess_ctx *ctx, mem_heap *heap, uint64_t len, const char *file,
                                    uint32_t line)
{
    if (heap == nullptr)
        return nullptr;
    return new_block(ctx, heap->memobj, len, heap->zero_fill, heap->magic_on, file, line);
}

mem_heap *mem_heap_add_block_low(sess_ctx *ctx, mem_heap *heap, uint64_t piece_size,
                                 const char *file, uint32_t line)
{
    if (heap == nullptr)
        return nullptr;
    mem_heap *cur = heap->cur;
    // Growth doubles the newest block's length up to MAX_GROW; a piece larger than that gets a
    // block of its own size plus the header.
    uint64_t want = std::min<uint64_t>(2 * static_cast<uint64_t>(cur->blk_len), MEM_HEAP_MAX_GROW);
    if (piece_size > want)
        want = piece_size + kStart;
    bool page_ok = page_fits(piece_size);
    bool page_tried = false;
    mem_heap *blk = nullptr;
    // PAGE_FIRST tries a host page before the memory object; the other modes, unless NONE, try a
    // page only once the normal block has failed.
    if (heap->page_mode == MEM_HEAP_PAGE_FIRST && page_ok) {
        blk = page_block(ctx, MEM_HEAP_PAGE_SLACK, heap->zero_fill, heap->magic_on);
        page_tried = true;
    }
    if (blk == nullptr)
        blk = new_block(ctx, heap->memobj, want, heap->zero_fill, heap->magic_on, file, line);
    if (blk == nullptr && heap->page_mode != MEM_HEAP_PAGE_NONE && page_ok && !page_tried)
        blk = page_block(ctx, MEM_HEAP_PAGE_SLACK, heap->zero_fill, heap->magic_on);
    if (blk == nullptr)
        return nullptr;
    // A page, or a block sized for growth, may still be too small for the piece after its header;
    // such a block is handed back at once instead of being linked.
    if (blk->blk_len < blk->blk_start || blk->blk_len - blk->blk_start < piece_size) {
        release(ctx, blk);
        return nullptr;
    }
    // The new block becomes the newest one. Its length is added to the totals and charged, and its
    // pool flags are ORed into the heap's flags.
    blk->older = cur;
    cur->newer = blk;
    heap->cur = blk;
    heap->blk_cnt++;
    heap->total += blk->blk_len;
    heap->overflow |= blk->overflow;
    heap->extra_share |= blk->extra_share;
    charge(heap, blk->blk_len);
    return blk;
}

void mem_heap_block_free(sess_ctx *ctx, mem_heap *heap, mem_heap *blk)
{
    // The first block is the heap itself and is never freed here; only mem_heap_free releases it.
    if (heap == nullptr || blk == nullptr || blk == heap)
        return;
    if (blk->older != nullptr)
        blk->older->newer = blk->newer;
    if (blk->newer != nullptr)
        blk->newer->older = blk->older;
    else
        heap->cur = blk->older;
    heap->blk_cnt--;
    heap->total -= blk->blk_len;
    if (heap->magic_on)
        mem_heap_check_magic(bytes(blk) + blk->blk_start, bytes(blk) + blk->top);
    // The charge is taken back before the memory is released, while blk_len can still be read.
    charge(heap, -static_cast<int64_t>(blk->blk_len));
    release(ctx, blk);
}

// Pieces lie back to back: a guard word computed from the piece address, the caller length n, the
// n bytes, then the same guard again. Each step is round8(n + kGuard). A short tail, a wrong guard
// or a length running past the end aborts.
void mem_heap_check_magic(const void *from, const void *to)
{
    const uint8_t *p = static_cast<const uint8_t *>(from);
    const uint8_t *end = static_cast<const uint8_t *>(to);
    while (p < end) {
        if (static_cast<uint64_t>(end - p) < kGuard)
            magic_damaged(__LINE__);
        uint32_t guard = wv::load_le32(p);
        if (guard != guard_of(p))
            magic_damaged(__LINE__);
        uint32_t n = wv::load_le32(p + 4);
        uint64_t size = wv::round8(n + kGuard);
        if (size > static_cast<uint64_t>(end - p))
            magic_damaged(__LINE__);
        if (wv::load_le32(p + 8 + n) != guard)
            magic_damaged(__LINE__);
        p += size;
    }
}

/* ---- Creation and release ---------------------------------------------------------- */

mem_heap *mem_heap_create_low2(sess_ctx *ctx, void *owner, rt_memobj *memobj, uint32_t len,
                               void *buf, const char *file, uint32_t line, uint32_t zero_fill,
                               uint32_t reg)
{
    // Guard words are on only when the shared pool's magic setting is above 1.
    uint8_t magic = mem2_share_pool_magic() > 1 ? 1 : 0;
    uint8_t zf = zero_fill != 0 ? 1 : 0;
    mem_heap *heap;
    if (buf != nullptr) {
        // A length of zero means the caller buffer has no known end, so the block is never bounded
        // by blk_len.
        uint32_t blk_len = MEM_HEAP_UNBOUNDED;
        if (len != 0) {
            // Up to 7 bytes go to the alignment; a buffer without room for the
            // header is refused rather than letting the length wrap.
            if (len < kStart + 9)
                return nullptr;
            // For example, len = 1000 gives 991 & ~7 = 984 bytes of block length.
            blk_len = (len - 9) & ~7u;
        }
        // The header sits at the buffer address rounded up to 8.
        heap = reinterpret_cast<mem_heap *>(wv::round8(reinterpret_cast<uintptr_t>(buf)));
        blk_init(heap, blk_len, memobj, zf, magic, zf != 0 && len != 0);
        // caller_mem keeps the first block from being charged or released; mem_heap_set_stmt also
        // leaves its length out.
        heap->caller_mem = 1;
        // An unbounded buffer cannot be cleared ahead; its pieces are.
        heap->zero_piece = zf != 0 && len == 0 ? 1 : 0;
    } else {
        uint32_t want = len != 0 ? len : MEM_HEAP_DEFAULT_LEN;
        heap = new_block(ctx, memobj, want, zf, magic, file, line);
        // When the memory object or malloc fails, one host page is tried if a piece of the wanted
        // size fits in it.
        if (heap == nullptr) {
            if (!page_fits(want))
                return nullptr;
            heap = page_block(ctx, MEM_HEAP_PAGE_FIRST_SLACK, zf, magic);
            if (heap == nullptr)
                return nullptr;
            // The page mode is recorded so that mem_heap_add_block_low can consult it when it
            // chooses whether to try a page for later blocks.
            heap->page_mode = MEM_HEAP_PAGE_FALLBACK;
            // Still the source of the blocks to come; a page goes back to
            // the host whatever the field says.
            heap->memobj = memobj;
        }
    }
    // The heap is its own first and newest block. A null recovery makes allocation failures return
    // null instead of jumping.
    heap->blk_cnt = 1;
    heap->base = heap;
    heap->cur = heap;
    heap->total = heap->blk_len;
    heap->owner = owner;
    heap->sess = ctx;
    heap->recovery = nullptr;
    if (!heap->caller_mem)
        charge(heap, heap->blk_len);
    if (reg != 0)
        wv::heap::reg(heap, file, line);
    return heap;
}

mem_heap *mem_heap_create_low(sess_ctx *ctx, void *owner, rt_memobj *memobj, uint32_t len,
                              void *buf, const char *file, uint32_t line, uint32_t zero_fill)
{
    // Always registers the heap.
    return mem_heap_create_low2(ctx, owner, memobj, len, buf, file, line, zero_fill, 1);
}

void mem_heap_free(sess_ctx *ctx, mem_heap *heap)
{
    if (heap == nullptr)
        return;
    // Unregistering comes first, while every block is still in place.
    if (heap->reg_node != nullptr)
        mem_heap_unreg(ctx, heap);
    // Newer blocks are freed newest first until only the heap's own block remains; that block is
    // checked last and released only if the heap allocated it.
    while (heap->cur != heap)
        mem_heap_block_free(ctx, heap, heap->cur);
    if (heap->magic_on)
        mem_heap_check_magic(bytes(heap) + heap->blk_start, bytes(heap) + heap->top);
    if (heap->caller_mem)
        return;
    charge(heap, -static_cast<int64_t>(heap->blk_len));
    release(ctx, heap);
}

/* ---- Allocation ------------------------------------------------------------------------ */

void *wv::heap::alloc(sess_ctx *ctx, mem_heap *heap, uint32_t len, const char *file, uint32_t line,
                      bool may_jump)
{
    if (heap == nullptr)
        return nullptr;
    // A zero length is treated as 1, so every call gets a distinct piece.
    uint64_t n = len != 0 ? len : 1;
    uint64_t size;
    if (heap->magic_on) {
        if (n + kGuard > MEM_HEAP_MAX_TOP)
            return nullptr;
        size = wv::round8(n + kGuard);
        check_recent(heap);
    } else {
        size = wv::round8(n);
    }
    mem_heap *cur = heap->cur;
    // Offsets must stay under MAX_TOP; past it the call fails even if a new block could be added.
    if (cur->top + size > MEM_HEAP_MAX_TOP)
        return nullptr;
    if (cur->top + size > cur->blk_len) {
        // A fixed heap never grows; a full block fails the call.
        cur = heap->fixed ? nullptr : mem_heap_add_block_low(ctx, heap, size, file, line);
        if (cur == nullptr) {
            // With recovery set and may_jump true, the failure unwinds to the saved jmp_buf with
            // EC_OUT_OF_MEMORY and does not return.
            if (may_jump && heap->recovery != nullptr)
                longjmp(*static_cast<jmp_buf *>(heap->recovery), EC_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    uint8_t *piece = bytes(cur) + cur->top;
    uint32_t old_top = cur->top;
    cur->top = old_top + static_cast<uint32_t>(size);
    if (!heap->magic_on) {
        // Without guards the whole rounded size is cleared; with guards only the n caller bytes
        // are.
        if (heap->zero_piece)
            memset(piece, 0, size);
        return piece;
    }
    uint32_t guard = guard_of(piece);
    wv::store_le32(piece, guard);
    wv::store_le32(piece + 4, static_cast<uint32_t>(n));
    if (heap->zero_piece)
        memset(piece + 8, 0, n);
    wv::store_le32(piece + 8 + n, guard);
    // prev_top marks the start of this piece, so check_recent checks it before the next
    // allocation.
    cur->prev_top = old_top;
    return piece + 8;
}

void *mem_heap_alloc_low(sess_ctx *ctx, mem_heap *heap, uint32_t len, uint32_t, const char *file,
                         uint32_t line)
{
    // The common case is a bound test and an add; guard words, zeroing,
    // growth and failures take the general path.
    if (heap != nullptr) [[likely]] {
        mem_heap *cur = heap->cur;
        // The length is rounded up to 8, with zero counted as 1. For example, len 0 takes 8 bytes
        // and len 13 takes 16.
        uint64_t end = cur->top + wv::round8(len + (len == 0));
        // Guarded or zeroing heaps always take the general path, as does any piece that does not
        // fit in the current block.
        if (!(heap->magic_on | heap->zero_piece) && end <= cur->blk_len && end <= MEM_HEAP_MAX_TOP)
            [[likely]] {
            void *p = bytes(cur) + cur->top;
            cur->top = static_cast<uint32_t>(end);
            return p;
        }
    }
    return wv::heap::alloc(ctx, heap, len, file, line, true);
}

char *mem_heap_strdup(sess_ctx *ctx, mem_heap *heap, const char *s)
{
    if (s == nullptr || heap == nullptr)
        return nullptr;
    size_t n = strlen(s);
    // n + 1 must fit the 32-bit length, so a string of UINT32_MAX bytes or more is refused. The
    // copy includes the terminator.
    if (n >= UINT32_MAX)
        return nullptr;
    char *d = static_cast<char *>(
        mem_heap_alloc_low(ctx, heap, static_cast<uint32_t>(n + 1), 0, __FILE__, __LINE__));
    if (d != nullptr)
        memcpy(d, s, n + 1);
    return d;
}

/* ---- Marks ----------------------------------------------------------------------------- */

void *mem_heap_get_heap_top(mem_heap *heap)
{
    if (heap == nullptr)
        return nullptr;
    // The mark is the top of the newest block; pass it later to mem_heap_free_heap_top to drop
    // everything allocated since.
    return bytes(heap->cur) + heap->cur->top;
}

uint64_t mem_heap_free_heap_top(sess_ctx *ctx, mem_heap *heap, void *mark)
{
    if (heap == nullptr || mark == nullptr)
        return 0;
    uint8_t *m = static_cast<uint8_t *>(mark);
    // A mark that equals the current top releases nothing.
    if (m == bytes(heap->cur) + heap->cur->top)
        return 0;
    // A mark that lies in no block would otherwise free the whole chain,
    // the heap itself included.
    uintptr_t at = reinterpret_cast<uintptr_t>(m);
    mem_heap *b = heap->cur;
    // Blocks are searched from newest to oldest for one whose used range, blk_start through top,
    // holds the mark.
    while (b != nullptr) {
        uintptr_t start = reinterpret_cast<uintptr_t>(b);
        if (at >= start + b->blk_start && at <= start + b->top)
            break;
        b = b->older;
    }
    if (b == nullptr)
        return 0;
    uint64_t released = 0;
    while (heap->cur != b) {
        released += heap->cur->blk_len;
        mem_heap_block_free(ctx, heap, heap->cur);
    }
    uint32_t off = static_cast<uint32_t>(m - bytes(b));
    uint32_t old_top = b->top;
    // A mark at the start of any block but the first frees that block whole, since nothing before
    // the mark lives in it.
    if (b != heap && off == b->blk_start) {
        released += b->blk_len;
        mem_heap_block_free(ctx, heap, b);
        return released;
    }
    if (heap->magic_on) {
        mem_heap_check_magic(m, bytes(b) + old_top);
        // prev_top is set to the new top, so check_recent then sees an empty range in this block.
        b->prev_top = off;
    }
    b->top = off;
    // The released bytes are cleared so a zero-fill heap keeps handing out zeroed memory.
    if (heap->zero_fill)
        memset(m, 0, old_top - off);
    // Freed blocks count their full length and the trimmed block its dropped bytes. For example,
    // one freed block of 4096 plus a top cut from 600 to 200 returns 4496.
    return released + (old_top - off);
}

uint64_t mem_heap_empty(sess_ctx *ctx, mem_heap *heap)
{
    if (heap == nullptr)
        return 0;
    // A mark at the first block's start frees every other block and leaves the first one empty.
    return mem_heap_free_heap_top(ctx, heap, bytes(heap) + heap->blk_start);
}

/* ---- Queries and accounting --------------------------------------------------------------- */

void mem_heap_set_stmt(sess_ctx *, mem_heap *heap, void *owner)
{
    if (heap == nullptr)
        return;
    void *old = heap->owner;
    uint64_t amount = heap->total - (heap->caller_mem ? heap->blk_len : 0);
    mem2_hook_stmt_mem_t f = g_mem2_hook.stmt_mem;
    // Charges move only when an owner appears or disappears; a change between two non-null owners
    // moves no charge.
    if (f != nullptr && amount != 0) {
        if (owner != nullptr && old == nullptr)
            f(owner, static_cast<int64_t>(amount));
        else if (owner == nullptr && old != nullptr)
            f(old, -static_cast<int64_t>(amount));
    }
    heap->owner = owner;
}

int32_t mem_heap_mem_overflow(mem_heap *heap)
{
    return heap != nullptr ? heap->overflow : 0;
}

int32_t mem_heap_is_in_heap(mem_heap *heap, const void *p)
{
    if (heap == nullptr || p == nullptr)
        return 0;
    // Any pointer may be asked about: compared as addresses.
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    for (mem_heap *b = heap; b != nullptr; b = b->newer) {
        uintptr_t start = reinterpret_cast<uintptr_t>(b);
        // The block's header address itself does not count; only addresses above it and below the
        // block's top are in the heap.
        if (q > start && q < start + b->top)
            return 1;
    }
    return 0;
}

uint32_t mem_heap_get_size(mem_heap *heap)
{
    uint64_t total = mem_heap_get_size2(heap);
    // Clamped to UINT32_MAX instead of wrapping.
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

uint64_t mem_heap_get_size2(mem_heap *heap)
{
    return heap != nullptr ? heap->total : 0;
}

uint64_t mem_heap_get_used(mem_heap *heap)
{
    uint64_t used = 0;
    for (mem_heap *b = heap; b != nullptr; b = b->newer)
        used += b->top;
    return used;
}

// Always returns 1; a damaged guard aborts inside check_blocks rather than returning.
int32_t mem_heap_validate(sess_ctx *, mem_heap *heap)
{
    check_blocks(heap);
    return 1;
}

int32_t mem_heap_block_check(mem_heap *heap)
{
    check_blocks(heap);
    return 1;
}

void mem_heap_info_show(mem_heap *heap)
{
    if (heap == nullptr)
        return;
    uint64_t size = 0, used = 0, free_bytes = 0;
    int n = 0;
    for (mem_heap *b = heap; b != nullptr; b = b->newer) {
        aq_printf_inner("mem_blk info<%d>: blk_len = %d, blk_start = %d, blk_free = %d\n", ++n,
                        static_cast<int>(b->blk_len), static_cast<int>(b->blk_start),
                        static_cast<int>(b->top));
        size += b->blk_len;
        used += b->top;
        // The sizes are cast to int for printing, so very large heaps print truncated values.
        free_bytes += b->blk_len - b->top;
    }
    aq_printf_inner("heap_size = %d, blk_cnt = %d, heap_free = %d; heap_used = %d\n",
                    static_cast<int>(size), static_cast<int>(heap->blk_cnt),
                    static_cast<int>(free_bytes), static_cast<int>(used));
}

int32_t mem_heap_check(void)
{
    // Always returns 1; no check is done.
    return 1;
}
