/*
 * Region heaps: pieces handed out by moving a top offset forward inside a
 * chain of blocks, given back only in bulk: everything after a mark
 * (mem_heap_free_heap_top), everything but the first block (mem_heap_empty)
 * or the whole heap (mem_heap_free).
 *
 * Every block begins with a 128-byte header (mem_heap); pieces start at
 * offset 128. The first block is the heap itself, and its header also holds
 * the heap-level fields (marked H); other blocks leave them zero. Blocks come
 * from a memory object (wv/rt_memobj.h), from mem_malloc_ex when there is
 * none, from a caller's buffer for the first block, or from a host buffer
 * page as the last resort. Block lengths double with every block added, up to
 * 64 MiB, so a heap of n bytes has about log2(n) blocks.
 *
 * A piece of n bytes occupies n rounded up to 8 (0 counts as 1), so pieces
 * are 8-aligned. When the first share pool checks at level 2 or more, every
 * piece carries guard words instead:
 *
 *   piece + 0       u32 guard word (bits 8-23 of the piece's address plus a
 *                   fixed constant of this module)
 *   piece + 4       u32 n
 *   piece + 8       the n bytes handed out
 *   piece + 8 + n   u32 guard word again
 *
 * occupying n + 12 rounded up to 8. Damaged guard words print
 * MEM_HEAP_HALT_MAGIC and MEM_HEAP_HALT_TEXT on standard error and abort the
 * process.
 *
 * Out of memory: null, or, when the caller has set `recovery` to a jmp_buf,
 * a longjmp there with EC_OUT_OF_MEMORY (-503); the heap stays usable. A size
 * whose arithmetic would overflow the 32-bit offsets fails with null and
 * never jumps.
 *
 * A heap is not thread-safe: one thread (or one session under its own lock)
 * uses it at a time. The registry of live heaps (off until a host switches it
 * on) has one mutex per bucket; no two bucket mutexes are held at once.
 */
#ifndef WV_MEM_HEAP_H
#define WV_MEM_HEAP_H

#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* Header of every block; the first piece starts behind it. */
#define MEM_HEAP_HEADER_SIZE 128
#define MEM_HEAP_BLK_START 128
/* A piece may not end beyond this offset of its block. */
#define MEM_HEAP_MAX_TOP 0xFFFFFBFEu
/* blk_len of a caller's buffer given with length 0 (the caller vouches for
   the space). */
#define MEM_HEAP_UNBOUNDED 0xFFFFFFF0u
/* Length asked for when a heap is created with length 0 and no buffer. */
#define MEM_HEAP_DEFAULT_LEN 64u
/* Growth of the wanted length per added block stops here (64 MiB). */
#define MEM_HEAP_MAX_GROW 0x4000000u
/* Bytes of guard words and length a piece with guard words carries. */
#define MEM_HEAP_GUARD_EXTRA 12u
/* A buffer page serves pieces of at most g_buf_page_size - this. */
#define MEM_HEAP_PAGE_RESERVE 144u
/* blk_len of a buffer page: the page size less this (first block, later
   blocks). */
#define MEM_HEAP_PAGE_FIRST_SLACK 24u
#define MEM_HEAP_PAGE_SLACK 16u

/* `page_mode`. */
#define MEM_HEAP_PAGE_NONE 0     /* no buffer pages */
#define MEM_HEAP_PAGE_FALLBACK 1 /* a page when the normal source fails */
#define MEM_HEAP_PAGE_FIRST 2    /* pages first for pieces that fit */

/* Texts of the guard-word stop (source path and line of the check). */
#define MEM_HEAP_HALT_MAGIC "Server MAGIC check error at file :%s line:%d\n"
#define MEM_HEAP_HALT_TEXT "System Halt!\n"

/* Registry of live heaps. */
#define MEM_HEAP_LST_BUCKETS 117
#define MEM_HEAP_LST_SPARE_MAX 1000 /* spare nodes kept per bucket */
#define MEM_HEAP_NODE_SIZE 40

typedef struct mem_heap mem_heap;

struct mem_heap {
    uint32_t blk_cnt; /* H: blocks in the chain */
    uint32_t pad0;
    mem_heap *base;           /* H: oldest block, the heap itself */
    mem_heap *cur;            /* H: newest block, serving allocations */
    mem_heap *older;          /* next older block; null in the first */
    mem_heap *newer;          /* next newer block; null in the newest */
    uint32_t blk_len;         /* offset at which the block ends */
    uint32_t top;             /* offset of the first free byte */
    uint32_t prev_top;        /* offset of the most recent piece */
    uint32_t blk_start;       /* offset of the first piece, 128 */
    uint8_t caller_mem;       /* in the caller's buffer; never freed here */
    uint8_t page_mode;        /* H: MEM_HEAP_PAGE_* */
    uint8_t magic_on;         /* pieces carry guard words */
    uint8_t overflow;         /* from the backup pool (H: some block is) */
    uint8_t extra_share;      /* in an extra extension of its pool (H: some block is) */
    uint8_t zero_fill;        /* new blocks zeroed; released space zeroed */
    uint8_t fixed;            /* H: never adds blocks */
    uint8_t buf_page;         /* the block is a host buffer page */
    struct rt_memobj *memobj; /* source of new blocks; null: mem_malloc_ex */
    void *owner;              /* H: charged through the statement accounting */
    void *reg_node;           /* H: node in the registry; null: not registered */
    uint64_t total;           /* H: sum of blk_len of all blocks */
    sess_ctx *sess;           /* H: session context given at creation */
    void *recovery;           /* H: jmp_buf * set by the caller; null none */
    /* H: each piece is zeroed as it is handed out; set for a zero-filling
       heap over an unbounded caller buffer, which cannot be zeroed ahead. */
    uint8_t zero_piece;
    uint8_t pad1[15];
};

WV_STATIC_ASSERT(offsetof(mem_heap, blk_cnt) == 0, "mem_heap.blk_cnt");
WV_STATIC_ASSERT(offsetof(mem_heap, base) == 8, "mem_heap.base");
WV_STATIC_ASSERT(offsetof(mem_heap, cur) == 16, "mem_heap.cur");
WV_STATIC_ASSERT(offsetof(mem_heap, older) == 24, "mem_heap.older");
WV_STATIC_ASSERT(offsetof(mem_heap, newer) == 32, "mem_heap.newer");
WV_STATIC_ASSERT(offsetof(mem_heap, blk_len) == 40, "mem_heap.blk_len");
WV_STATIC_ASSERT(offsetof(mem_heap, top) == 44, "mem_heap.top");
WV_STATIC_ASSERT(offsetof(mem_heap, prev_top) == 48, "mem_heap.prev_top");
WV_STATIC_ASSERT(offsetof(mem_heap, blk_start) == 52, "mem_heap.blk_start");
WV_STATIC_ASSERT(offsetof(mem_heap, caller_mem) == 56, "mem_heap.caller_mem");
WV_STATIC_ASSERT(offsetof(mem_heap, page_mode) == 57, "mem_heap.page_mode");
WV_STATIC_ASSERT(offsetof(mem_heap, magic_on) == 58, "mem_heap.magic_on");
WV_STATIC_ASSERT(offsetof(mem_heap, overflow) == 59, "mem_heap.overflow");
WV_STATIC_ASSERT(offsetof(mem_heap, extra_share) == 60, "mem_heap.extra_share");
WV_STATIC_ASSERT(offsetof(mem_heap, zero_fill) == 61, "mem_heap.zero_fill");
WV_STATIC_ASSERT(offsetof(mem_heap, fixed) == 62, "mem_heap.fixed");
WV_STATIC_ASSERT(offsetof(mem_heap, buf_page) == 63, "mem_heap.buf_page");
WV_STATIC_ASSERT(offsetof(mem_heap, memobj) == 64, "mem_heap.memobj");
WV_STATIC_ASSERT(offsetof(mem_heap, owner) == 72, "mem_heap.owner");
WV_STATIC_ASSERT(offsetof(mem_heap, reg_node) == 80, "mem_heap.reg_node");
WV_STATIC_ASSERT(offsetof(mem_heap, total) == 88, "mem_heap.total");
WV_STATIC_ASSERT(offsetof(mem_heap, sess) == 96, "mem_heap.sess");
WV_STATIC_ASSERT(offsetof(mem_heap, recovery) == 104, "mem_heap.recovery");
WV_STATIC_ASSERT(offsetof(mem_heap, zero_piece) == 112, "mem_heap.zero_piece");
WV_STATIC_ASSERT(sizeof(mem_heap) == MEM_HEAP_HEADER_SIZE, "mem_heap size");

/* A memory object, the source a heap draws its blocks from: the heap reads
   its shape, so the shape is declared here; its functions are
   wv/rt_memobj.h's. It only points to its pool; the pool itself is
   wv/mem2.h's, which a user that works on pools includes. */
#ifndef WV_MEM2_POOL_DECLARED
#define WV_MEM2_POOL_DECLARED
typedef struct mem2_pool mem2_pool;
#endif

/* `kind`. */
#define RT_MEMOBJ_HEAP 0      /* region heap, the caller's file and line */
#define RT_MEMOBJ_HEAP_FAST 1 /* region heap, this module's file and line */
#define RT_MEMOBJ_POOL 2      /* pool (null: operating-system blocks) */
#define RT_MEMOBJ_DUAL 3      /* a heap part and a pool part */
#define RT_MEMOBJ_KIND_COUNT 4

#define RT_MEMOBJ_SIZE 56

/* (ctx, src, len, file, line): len bytes or null. */
typedef void *(*rt_memobj_alloc_t)(sess_ctx *ctx, void *src, uint64_t len, const char *file,
                                   uint32_t line);
/* (ctx, src, p): 0. */
typedef int32_t (*rt_memobj_free_t)(sess_ctx *ctx, void *src, void *p);
/* (src): non-zero when the source had to use the backup pool. */
typedef int32_t (*rt_memobj_is_overflow_t)(void *src);

typedef struct rt_memobj {
    mem_heap *dual_heap;  /* kind 3: the heap part */
    mem2_pool *dual_pool; /* kind 3: the pool part */
    rt_memobj_alloc_t alloc;
    rt_memobj_free_t free; /* null for heap kinds */
    rt_memobj_is_overflow_t is_overflow;
    void *src; /* heap or pool; kind 3: the object itself */
    int32_t kind;
    /* 1: the object lies in its own source (made by one of the creating
       functions of wv/rt_memobj.h); a clear keeps it and a destroy ends with
       its source. */
    uint32_t in_src;
} rt_memobj;

WV_STATIC_ASSERT(offsetof(rt_memobj, dual_heap) == 0, "rt_memobj.dual_heap");
WV_STATIC_ASSERT(offsetof(rt_memobj, dual_pool) == 8, "rt_memobj.dual_pool");
WV_STATIC_ASSERT(offsetof(rt_memobj, alloc) == 16, "rt_memobj.alloc");
WV_STATIC_ASSERT(offsetof(rt_memobj, free) == 24, "rt_memobj.free");
WV_STATIC_ASSERT(offsetof(rt_memobj, is_overflow) == 32, "rt_memobj.is_overflow");
WV_STATIC_ASSERT(offsetof(rt_memobj, src) == 40, "rt_memobj.src");
WV_STATIC_ASSERT(offsetof(rt_memobj, kind) == 48, "rt_memobj.kind");
WV_STATIC_ASSERT(offsetof(rt_memobj, in_src) == 52, "rt_memobj.in_src");
WV_STATIC_ASSERT(sizeof(rt_memobj) == RT_MEMOBJ_SIZE, "rt_memobj size");

/* A heap's node in the registry. */
typedef struct mem_heap_node {
    const char *file; /* creator's source position */
    uint32_t line;
    uint32_t pad;
    mem_heap *heap;
    struct mem_heap_node *prev; /* towards older nodes */
    struct mem_heap_node *next; /* towards newer nodes */
} mem_heap_node;

WV_STATIC_ASSERT(offsetof(mem_heap_node, line) == 8, "mem_heap_node.line");
WV_STATIC_ASSERT(offsetof(mem_heap_node, heap) == 16, "mem_heap_node.heap");
WV_STATIC_ASSERT(offsetof(mem_heap_node, prev) == 24, "mem_heap_node.prev");
WV_STATIC_ASSERT(offsetof(mem_heap_node, next) == 32, "mem_heap_node.next");
WV_STATIC_ASSERT(sizeof(mem_heap_node) == MEM_HEAP_NODE_SIZE, "mem_heap_node size");

/* One bucket: bucket of a heap = (low 32 bits of its address XOR
   0x62946A4F) mod 117. Live nodes are appended at the tail. */
typedef struct mem_heap_lst_bucket {
    os_mutex2 mutex;
    int32_t n_live;
    uint32_t pad0;
    mem_heap_node *live_head;
    mem_heap_node *live_tail;
    int32_t n_spare;
    uint32_t pad1;
    mem_heap_node *spare_head;
    mem_heap_node *spare_tail;
} mem_heap_lst_bucket;

WV_STATIC_ASSERT(offsetof(mem_heap_lst_bucket, n_live) == 48, "mem_heap_lst_bucket.n_live");
WV_STATIC_ASSERT(offsetof(mem_heap_lst_bucket, live_head) == 56, "mem_heap_lst_bucket.live_head");
WV_STATIC_ASSERT(offsetof(mem_heap_lst_bucket, n_spare) == 72, "mem_heap_lst_bucket.n_spare");
WV_STATIC_ASSERT(offsetof(mem_heap_lst_bucket, spare_head) == 80, "mem_heap_lst_bucket.spare");
WV_STATIC_ASSERT(sizeof(mem_heap_lst_bucket) == 96, "mem_heap_lst_bucket size");

/* The process-wide registry record. */
typedef struct mem_heap_lst_t {
    mem_heap_lst_bucket bucket[MEM_HEAP_LST_BUCKETS];
    int32_t on; /* registry switch; 0 at load */
} mem_heap_lst_t;

WV_STATIC_ASSERT(offsetof(mem_heap_lst_t, on) == 96 * MEM_HEAP_LST_BUCKETS, "mem_heap_lst_t.on");

/* ---- Creation and release --------------------------------------------------- */

/*
 * Creates a heap whose first block is sized for len bytes (0: 64). With buf
 * the first block lies in the caller's buffer of len bytes (started at the
 * next multiple of 8; len 0: unbounded, the caller vouches for the space) and
 * is never freed by the heap; a buffer too small for the header gives null.
 * Without buf, the first block comes from memobj (null: mem_malloc_ex), else
 * from a host buffer page; owner (may be null) is charged its length. With
 * reg and the registry on, the heap is recorded in the registry under file
 * and line. Null when no block can be had.
 */
WV_EXPORT mem_heap *mem_heap_create_low2(sess_ctx *ctx, void *owner, struct rt_memobj *memobj,
                                         uint32_t len, void *buf, const char *file, uint32_t line,
                                         uint32_t zero_fill, uint32_t reg);
/* mem_heap_create_low2 with reg 1. */
WV_EXPORT mem_heap *mem_heap_create_low(sess_ctx *ctx, void *owner, struct rt_memobj *memobj,
                                        uint32_t len, void *buf, const char *file, uint32_t line,
                                        uint32_t zero_fill);
/* Unregisters the heap and frees every block (the first one unless it is the
   caller's buffer). Null is ignored. */
WV_EXPORT void mem_heap_free(sess_ctx *ctx, mem_heap *heap);

/* ---- Allocation ------------------------------------------------------------------- */

/* A piece of len bytes (0 counts as 1), 8-aligned. Null when memory is short
   (or the jump to `recovery`) or len is impossible (always null). */
WV_EXPORT void *mem_heap_alloc_low(sess_ctx *ctx, mem_heap *heap, uint32_t len, uint32_t ignored,
                                   const char *file, uint32_t line);
/* A copy of s in the heap; null for a null s or when memory is short. */
WV_EXPORT char *mem_heap_strdup(sess_ctx *ctx, mem_heap *heap, const char *s);

/* ---- Marks ---------------------------------------------------------------------------- */

/* The current mark: the newest block's address plus its top. */
WV_EXPORT void *mem_heap_get_heap_top(mem_heap *heap);
/*
 * Releases everything allocated after mark (a value of mem_heap_get_heap_top
 * of this heap, or heap + MEM_HEAP_BLK_START): newer blocks are freed whole,
 * the block holding the mark is cut back (and freed too when it is not the
 * first block and becomes empty). Returns the bytes released: the lengths of
 * freed blocks plus the bytes cut from the surviving block. A mark that lies
 * in no block of the heap releases nothing and gives 0.
 */
WV_EXPORT uint64_t mem_heap_free_heap_top(sess_ctx *ctx, mem_heap *heap, void *mark);
/* Everything but the first block is freed and the first block is reset. */
WV_EXPORT uint64_t mem_heap_empty(sess_ctx *ctx, mem_heap *heap);

/* ---- Queries and accounting ------------------------------------------------------------ */

/*
 * Sets the owner charged through the host's statement accounting callback:
 * a new owner where there was none is charged the heap's size (the first
 * block left out when it is the caller's buffer); a null owner credits the
 * previous one the same amount; otherwise only the field changes.
 */
WV_EXPORT void mem_heap_set_stmt(sess_ctx *ctx, mem_heap *heap, void *owner);
WV_EXPORT int32_t mem_heap_mem_overflow(mem_heap *heap);
/* 1 when p lies after the start of some block and below that block's top. */
WV_EXPORT int32_t mem_heap_is_in_heap(mem_heap *heap, const void *p);
/* Sum of blk_len (32 bits, saturated; 64 bits). */
WV_EXPORT uint32_t mem_heap_get_size(mem_heap *heap);
WV_EXPORT uint64_t mem_heap_get_size2(mem_heap *heap);
/* Sum of top over the blocks. */
WV_EXPORT uint64_t mem_heap_get_used(mem_heap *heap);
/* With guard words, every piece of every block is checked (damage stops the
   process). Both return 1, also for null. */
WV_EXPORT int32_t mem_heap_validate(sess_ctx *ctx, mem_heap *heap);
WV_EXPORT int32_t mem_heap_block_check(mem_heap *heap);
/* One line per block and a summary on standard output (console printing). */
WV_EXPORT void mem_heap_info_show(mem_heap *heap);
/* 1. */
WV_EXPORT int32_t mem_heap_check(void);

/* ---- Steps of the heap, for hosts and tests ------------------------------------------- */

/* Block length for a wanted length: R = len rounded up to 8, t = R + 128;
   t at or above 2^30 as it is; else from the power of two P at or above t:
   P - 300 when P > R + 428, 212 when P <= 300, else 2P - 300. */
WV_EXPORT uint64_t mem_heap_calc_block_size(uint64_t len);
/* A new, unlinked block sized for len from the heap's source, with the heap's
   zero_fill and magic_on; null when the source fails or the size is
   impossible. */
WV_EXPORT mem_heap *mem_heap_block_create_low(sess_ctx *ctx, mem_heap *heap, uint64_t len,
                                              const char *file, uint32_t line);
/* Adds a block able to hold a piece of piece_size bytes and makes it the
   newest; null when none can be had (no recovery jump here). */
WV_EXPORT mem_heap *mem_heap_add_block_low(sess_ctx *ctx, mem_heap *heap, uint64_t piece_size,
                                           const char *file, uint32_t line);
/* Unlinks and frees a block of the heap other than the first. */
WV_EXPORT void mem_heap_block_free(sess_ctx *ctx, mem_heap *heap, mem_heap *blk);
/* Checks the guard words of the pieces in [from, to); damage stops the
   process. */
WV_EXPORT void mem_heap_check_magic(const void *from, const void *to);

/* ---- Registry of live heaps ------------------------------------------------------------ */

/* Creates the bucket mutexes and empties the lists (once; later calls only
   switch), and switches the registry on when on is 1. */
WV_EXPORT void mem_heap_lst_init(void *ignored, uint32_t on);
/* Switches the registry off, forgets every node (registered heaps stay valid
   and become unregistered), frees the spare nodes and the mutexes. */
WV_EXPORT void mem_heap_lst_deinit(sess_ctx *ctx);
/* Switch on (creating the registry when needed) and off. */
WV_EXPORT void mem_heap_info_reinit(sess_ctx *ctx);
WV_EXPORT void mem_heap_info_deinit(sess_ctx *ctx);
WV_EXPORT int32_t mem_heap_get_inited(void);
/* Locks the bucket of a non-null key, storing its number in *bucket, or
   bucket *bucket for a null key: 1 when locked, 0 when the registry does not
   exist or the number is out of range. */
WV_EXPORT int32_t mem_heap_lst_enter(const void *key, uint32_t *bucket);
WV_EXPORT void mem_heap_lst_exit(uint32_t bucket);
/* 1 when the registry is on and the heap is recorded in it. */
WV_EXPORT int32_t mem_heap_in_lst(mem_heap *heap);
/* Walk of a bucket under its lock (taken by mem_heap_lst_enter), from the
   oldest node: the node whose fields were stored, or null at the end (the
   outputs may be null). */
WV_EXPORT mem_heap_node *mem_heap_list_get_first(const char **file, uint32_t *line, mem_heap **heap,
                                                 uint32_t bucket);
WV_EXPORT mem_heap_node *mem_heap_list_get_next(mem_heap_node *node, const char **file,
                                                uint32_t *line, mem_heap **heap);
/* Checks the block-layer guard words of every block that a registered heap
   with guard words took directly from mem_malloc_ex (guard pages off). */
WV_EXPORT void mem_heap_list_check(void);
/* Removes the heap's node (kept as a spare while the bucket has fewer than
   1,000). */
WV_EXPORT void mem_heap_unreg(sess_ctx *ctx, mem_heap *heap);

WV_END_DECLS

#endif /* WV_MEM_HEAP_H */
