/*
 * The allocation front of every module and the block layer beneath it.
 *
 * mem_malloc_ex, mem_realloc_ex, mem_free and mem_strdup carry the caller's
 * source file and line. When a host program has created the process-wide
 * share pools (wv/mem2.h), every request is served by one of them; without a
 * host every request becomes one os_malloc block that carries the same
 * 56-byte block header as a pool block, so that one free serves both:
 *
 *   block start            header (mem2_blk, 56 bytes)
 *   block start + 56       inner start: the prefix (mem2_prefix, 16 bytes)
 *   block start + 72       the caller's R(n) bytes (R: rounded up to 8)
 *   block start + 72+R(n)  trailing guard word (4 bytes)
 *
 * so a request of n bytes costs one os_malloc block of R(n) + 76 bytes and
 * the pointer handed out lies 72 bytes past its start.
 *
 * Block checks: guard words around the inner bytes (head word in the header,
 * trailing word behind the inner bytes), a checksum over the slack at the end
 * of pool blocks, and in the strictest mode an inaccessible page right behind
 * the caller's bytes. Damage found when a block is freed is written to the
 * dump file MEM2_DUMP_FILE (created afresh with mode 0600, never through a
 * link: it holds raw heap memory) and halts the process.
 *
 * Allocation functions return null on failure and log nothing but the
 * out-of-memory lines; an impossible size (one whose arithmetic would
 * overflow) fails the same way.
 */
#ifndef WV_MEM_H
#define WV_MEM_H

#include "wv_base.h"

WV_BEGIN_DECLS

struct mem2_pool;

/* Bytes of the block header, the prefix and the trailing guard word. */
#define MEM2_BLK_HEADER_SIZE 56
#define MEM2_PREFIX_SIZE 16
#define MEM2_TRAIL_SIZE 4
/* The operating-system block of a request of R(n) bytes is R(n) + this. */
#define MEM2_OS_BLOCK_EXTRA (MEM2_BLK_HEADER_SIZE + MEM2_PREFIX_SIZE + MEM2_TRAIL_SIZE)
/* Header `size` of an operating-system block: inner length + this. */
#define MEM2_OS_SIZE_EXTRA (MEM2_BLK_HEADER_SIZE + MEM2_TRAIL_SIZE)
/* Longest request a pool serves. */
#define MEM2_POOL_MAX_LEN 0xFFFFFBFEULL
/* Where damaged blocks are written before the halt. */
#define MEM2_DUMP_FILE "/tmp/wvmemmagic.dmp"

/* Halt texts of damaged blocks. */
#define MEM2_HALT_PREFIX "memory block header is corrupted!"
#define MEM2_HALT_MAGIC "mem2 magic check failed! system halt!"
#define MEM2_HALT_XCODE "mem2_free extra magic check failed!"

/* `kind` of a block header. */
#define MEM2_BLK_ORDINARY 0
#define MEM2_BLK_BORROWED 1

/* The header in front of every allocation of the block layer. */
typedef struct mem2_blk {
    uint64_t size; /* the whole block, header included */
    uint8_t kind;  /* MEM2_BLK_ORDINARY or MEM2_BLK_BORROWED */
    uint8_t pad[7];
    uint64_t mr_key;        /* registered memory region; 0 none */
    void *leak_rec;         /* record of the host's leak registry; null none */
    struct mem2_pool *pool; /* owning pool; null: an operating-system block */
    uint32_t magic;         /* head guard word; 0: no guard words */
    uint32_t leak_id;       /* identity copied from the leak record */
    uint64_t len;           /* inner length asked of the block layer */
} mem2_blk;

WV_STATIC_ASSERT(offsetof(mem2_blk, size) == 0, "mem2_blk.size");
WV_STATIC_ASSERT(offsetof(mem2_blk, kind) == 8, "mem2_blk.kind");
WV_STATIC_ASSERT(offsetof(mem2_blk, mr_key) == 16, "mem2_blk.mr_key");
WV_STATIC_ASSERT(offsetof(mem2_blk, leak_rec) == 24, "mem2_blk.leak_rec");
WV_STATIC_ASSERT(offsetof(mem2_blk, pool) == 32, "mem2_blk.pool");
WV_STATIC_ASSERT(offsetof(mem2_blk, magic) == 40, "mem2_blk.magic");
WV_STATIC_ASSERT(offsetof(mem2_blk, leak_id) == 44, "mem2_blk.leak_id");
WV_STATIC_ASSERT(offsetof(mem2_blk, len) == 48, "mem2_blk.len");
WV_STATIC_ASSERT(sizeof(mem2_blk) == MEM2_BLK_HEADER_SIZE, "mem2_blk size");

/* The 16 bytes right in front of every pointer that mem2_malloc_ex returns. */
typedef struct mem2_prefix {
    uint64_t len_copy; /* the header's len, compared at free time */
    void *data;        /* the inner start: header + 56 */
} mem2_prefix;

WV_STATIC_ASSERT(offsetof(mem2_prefix, data) == 8, "mem2_prefix.data");
WV_STATIC_ASSERT(sizeof(mem2_prefix) == MEM2_PREFIX_SIZE, "mem2_prefix size");

/* ---- Host callbacks of the front ------------------------------------------ */

/* 1: a memory status value of the host; the arguments are the host's. */
typedef int32_t (*mem_hook_status_get_t)(void *a, void *b);
/* 2: registers [addr, addr + size) as one region for remote direct memory
   access and stores its key in *key. */
typedef int32_t (*mem_hook_mr_reg_t)(void *addr, uint64_t size, uint64_t *key);
/* 3: releases a registered region. */
typedef void (*mem_hook_mr_unreg_t)(uint64_t key);

typedef struct mem_hook_t {
    mem_hook_status_get_t status_get;
    mem_hook_mr_reg_t mr_reg;
    mem_hook_mr_unreg_t mr_unreg;
} mem_hook_t;

WV_STATIC_ASSERT(sizeof(mem_hook_t) == 3 * sizeof(void *), "mem_hook_t size");

WV_EXPORT extern mem_hook_t global_mem_hook;

WV_EXPORT void mem_dll_hook_init(mem_hook_status_get_t status_get, mem_hook_mr_reg_t mr_reg,
                                 mem_hook_mr_unreg_t mr_unreg);
/* status_get(a, b), or -1 without the callback. */
WV_EXPORT int32_t mem_sys_get_status_low(void *a, void *b);

/* ---- Check settings (all zero until mem2_sess_max_mem_set) ---------------- */

/* Check level; 3 or more with a known page size: guard pages on every block. */
WV_EXPORT extern uint32_t g_mem2_magic_check;
/* System page size; 0 keeps guard pages off. */
WV_EXPORT extern uint32_t g_mem2_page_size;
/* Size of the host's buffer pages. */
WV_EXPORT extern uint32_t g_buf_page_size;
/* Non-zero: clearing a pool also gives back its ordinary extensions. */
WV_EXPORT extern uint32_t g_mem2_pool_clear_flag;

/* a and b are not read. */
WV_EXPORT void mem2_sess_max_mem_set(uint64_t a, uint64_t b, uint32_t level, uint32_t buf_page_size,
                                     uint32_t clear_flag);

/* ---- The front ------------------------------------------------------------- */

WV_EXPORT void *mem_malloc_ex(sess_ctx *ctx, uint32_t len, const char *file, uint32_t line);
/* A null old is a plain allocation. Otherwise the smaller of the two lengths
   is copied into a new block and the old block freed; when the new block
   cannot be had, null is returned and old stays valid and the caller's. */
WV_EXPORT void *mem_realloc_ex(sess_ctx *ctx, void *old, uint32_t new_len, uint32_t old_len,
                               const char *file, uint32_t line);
/* Any block of the block layer, from any pool or the operating system; null
   is ignored. */
WV_EXPORT void mem_free(sess_ctx *ctx, void *p);
/* Null when the allocation fails. */
WV_EXPORT char *mem_strdup(sess_ctx *ctx, const char *s, const char *file, uint32_t line);

/*
 * Figures over all pools of the pool list (under its lock): total initial
 * sizes plus extended bytes, bytes in use, the bytes of os_mem_alloced (when
 * os_reserved is given) and the bytes by which pools grew within their
 * targets. Returns 0.
 */
WV_EXPORT int32_t mem_pool_size(sess_ctx *ctx, uint64_t *total, uint64_t *reserved,
                                uint64_t *os_reserved, uint64_t *extended);

/* Entry points kept for the host; fixed results and no other effect. */
WV_EXPORT int32_t mem_pool_free(void);             /* 1 */
WV_EXPORT int32_t mem_pool_mon_collect_node(void); /* 100 */
WV_EXPORT int32_t mem_pool_create(void);           /* 1 */
WV_EXPORT void *mem_pools_get(void);               /* null */
WV_EXPORT int32_t mem_pools_create(void);          /* 1 */
WV_EXPORT int32_t mem_is_overflow(void);           /* 0 */
WV_EXPORT int32_t mem_pool_enable_mem_mon(void);   /* 0 */
WV_EXPORT int32_t mem_pool_in_mon(void);           /* 0 */
WV_EXPORT int32_t mem_pool_exist(void);            /* 0 */
WV_EXPORT void mem_pool_print_info(void);          /* nothing */

WV_END_DECLS

#endif /* WV_MEM_H */
