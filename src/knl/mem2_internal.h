// Internals of the block layer and the pools shared by their source files and
// tests.
#pragma once

#include <string.h>

#include "base/align.h"
#include "base/check.h"
#include "base/codec.h"
#include "knl/mem2_layer.h"
#include "wv/mem2.h"

namespace wv::mem2
{

constexpr uint64_t kHead = MEM2_BLK_HEADER_SIZE;
constexpr uint64_t kPrefix = MEM2_PREFIX_SIZE;
constexpr uint64_t kTrail = MEM2_TRAIL_SIZE;
constexpr uint64_t kOsExtra = MEM2_OS_SIZE_EXTRA;

// Added to bits 8-23 of a header's address to make its guard word; never 0
// whatever the address.
constexpr uint32_t kMagicBase = 0x3E7A0000u;
// Start value of the checksum accumulator.
constexpr uint64_t kXcodeSeed = 0x5A3C96u;
constexpr uint64_t kXcodeRecord = 24;
constexpr uint8_t kXcodePad = 0x23;
constexpr uint8_t kXcodeFill = 0xAB;

inline uint8_t *inner_of(mem2_blk *blk)
{
    return reinterpret_cast<uint8_t *>(blk) + kHead;
}
inline mem2_blk *blk_of_inner(void *inner)
{
    return reinterpret_cast<mem2_blk *>(static_cast<uint8_t *>(inner) - kHead);
}
inline mem2_prefix *prefix_of(void *p)
{
    return reinterpret_cast<mem2_prefix *>(static_cast<uint8_t *>(p) - kPrefix);
}

// Writes the prefix of a block without guard page at its inner start, len
// being the header's; the pointer for the caller.
inline void *with_prefix(void *inner, uint64_t len)
{
    mem2_prefix *pre = static_cast<mem2_prefix *>(inner);
    pre->len_copy = len;
    pre->data = inner;
    return static_cast<uint8_t *>(inner) + kPrefix;
}
inline void *with_prefix(void *inner)
{
    return with_prefix(inner, blk_of_inner(inner)->len);
}

// The guard word of a header at its address.
inline uint32_t magic_of(const mem2_blk *blk)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(blk) >> 8) & 0xFFFF) + kMagicBase;
}

// The head and trailing guard words of a block whose len is set.
inline void write_guards(mem2_blk *blk)
{
    uint32_t m = magic_of(blk);
    blk->magic = m;
    wv::store_le32(inner_of(blk) + blk->len, m);
}

// Whether the guard words of a block that has them agree. A length that puts
// the trailing word outside the block is damage too.
inline bool guards_sound(mem2_blk *blk)
{
    return blk->size >= kHead + kTrail && blk->len <= blk->size - kHead - kTrail &&
           blk->magic == wv::load_le32(inner_of(blk) + blk->len);
}

// Guard words (level 1 or more) and checksum area (level 2 or more) of a new
// block whose len is set; the checksum record names ctx.
void blk_write_checks(sess_ctx *ctx, mem2_blk *blk, uint32_t level);

// The check of a block's prefix against its header (halts when damaged).
mem2_blk *blk_from_user(void *p);

// An operating-system block of inner length len with guard words: the inner
// start, or null with the out-of-memory lines.
WV_MUST_USE void *os_blk_alloc(sess_ctx *ctx, uint64_t len, const char *file, uint32_t line);
// Gives an operating-system block back (after its checks).
void os_blk_release(mem2_blk *blk);

// The operating-system block of a pool's own memory or of an extension: large
// memory a destroyed pool left of the same length when there is some, else
// os_blk_alloc.
void *pool_mem_alloc(sess_ctx *ctx, uint64_t len, const char *file, uint32_t line);
// Gives back such a block of a destroyed pool by its inner start, after the
// free-time checks; large blocks are kept for pool_mem_alloc while there is
// room.
void pool_mem_release(sess_ctx *ctx, void *inner);
// Frees every kept block; how many there were.
uint32_t pool_mem_drain();

// The leak registry of the first share pool when the host can register in
// it, else null.
void *share_regsys();
// Registers a block in a registry through the host; fills leak_rec/leak_id.
void leak_register(void *regsys, mem2_pool *pool, mem2_blk *blk, const char *file, uint32_t line);
void leak_release(void *regsys, mem2_blk *blk);

// Pool lock of a shared pool: with a session through the wait-reporting
// enter (wait class 7), else a plain enter. A thread other than the owner of
// the pool's small-block lists also shuts the owner's way past the mutex.
void pool_lock(sess_ctx *ctx, mem2_pool *pool);
inline void pool_unlock(mem2_pool *pool)
{
    os_mutex2_exit(&pool->mutex);
}

// mem2_malloc_ex2 and mem2_free_without_protect inside the library.
WV_MUST_USE void *malloc_ex2(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file,
                             int32_t line);
void free_inner(sess_ctx *ctx, void *inner);

// Frees a pool block (after its checks); the pool is blk->pool.
void pool_blk_release(sess_ctx *ctx, mem2_blk *blk);

// A temporary block of any length: never null (the process halts instead).
WV_MUST_USE void *talloc(sess_ctx *ctx, uint64_t len, uint32_t *usable, const char *file,
                         uint32_t line);

// The dump file written before a damage halt; tests point it elsewhere.
extern const char *g_dump_path;

// The process-wide share pools and the backup pool; all empty without a
// host.
struct SharePools {
    mem2_pool **pools = nullptr;
    uint32_t count = 0; // pools in service
    uint32_t made = 0;  // pools created into the array
    int32_t rotation = 0;
    mem2_pool *first = nullptr;
    mem2_pool *bak = nullptr;
};
extern SharePools g_share;

// The first share pool (null without a host).
inline mem2_pool *first_share_pool()
{
    return g_share.first;
}

} // namespace wv::mem2
