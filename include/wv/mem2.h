/*
 * The pool allocator and the block layer behind the allocation front
 * (wv/mem.h), with the small services built on it: temporary blocks, page
 * blocks, slice arrays, locked stacks and the spare memory objects.
 *
 * A pool (mem2_pool) serves blocks of any size from one initial region and
 * from extension blocks added on demand, through a two-level segregated-fit
 * index of free blocks (mem3_tlsf): allocation and free take constant time,
 * neighbouring free blocks merge at once. Growth beyond a pool's size target
 * is refused, given back early, or served request by request from elsewhere
 * (borrowed from a share pool or the operating system, then the backup pool).
 *
 * Lock order: no two pool mutexes are held at once, nor the pool-list mutex
 * while a pool's mutex is taken. Only pools marked shared take their mutex.
 */
#ifndef WV_MEM2_H
#define WV_MEM2_H

#include "mem.h"
#include "os_mutex.h"
#include "sess_ctx.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* ---- Free-block index ------------------------------------------------------- */

#define MEM3_TLSF_FL_COUNT 25 /* first levels: sizes below 2^32 */
#define MEM3_TLSF_SL_COUNT 32 /* second levels per first level */
#define MEM3_TLSF_SL_SHIFT 5  /* log2 of MEM3_TLSF_SL_COUNT */
#define MEM3_TLSF_SMALL 256   /* sizes below map to first level 0 */
#define MEM3_TLSF_CTL_SIZE 6504
#define MEM3_TLSF_BLK_HEAD 24   /* header bytes each block costs */
#define MEM3_TLSF_BLK_DATA 32   /* data offset from the block start */
#define MEM3_TLSF_REGION_OVH 48 /* a region of r bytes holds a free block of (r - 48) & ~7 */
/* Flags in a block's size word. */
#define MEM3_TLSF_FREE 1u
#define MEM3_TLSF_PREV_FREE 2u
/* Low bits of a region span that mark an extra extension. */
#define MEM3_TLSF_SPAN_EXTRA 3u
/* Regions the initial region is cut into are at most this large. */
#define MEM3_TLSF_REGION_MAX (1ULL << 32)
/* A rest of at most this many bytes stays unused in the initial region. */
#define MEM3_TLSF_REST_MIN 160

/*
 * A block of the index. The block's data begins at offset 32; the next block
 * starts at block + 24 + size, so prev_phys of the next block overlaps the
 * last word of this block's data and is valid only while this block is free.
 * The first block of a region starts 8 bytes before the region.
 */
typedef struct mem3_tlsf_blk {
    struct mem3_tlsf_blk *prev_phys; /* physical predecessor, valid when it is free */
    uint64_t key;                    /* region key (mr_key of its extension or region) */
    uint64_t span;                   /* free size of its whole region; low bits 3: extra */
    uint64_t size;                   /* data bytes, with MEM3_TLSF_FREE and _PREV_FREE */
    struct mem3_tlsf_blk *next_free; /* free blocks only */
    struct mem3_tlsf_blk *prev_free;
} mem3_tlsf_blk;

WV_STATIC_ASSERT(offsetof(mem3_tlsf_blk, size) == 24, "mem3_tlsf_blk.size");
WV_STATIC_ASSERT(offsetof(mem3_tlsf_blk, next_free) == MEM3_TLSF_BLK_DATA, "mem3_tlsf_blk data");
WV_STATIC_ASSERT(sizeof(mem3_tlsf_blk) == 48, "mem3_tlsf_blk size");

/* The index control, at the start of a pool's initial region. */
typedef struct mem3_tlsf {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[MEM3_TLSF_FL_COUNT];
    mem3_tlsf_blk *heads[MEM3_TLSF_FL_COUNT][MEM3_TLSF_SL_COUNT];
} mem3_tlsf;

WV_STATIC_ASSERT(offsetof(mem3_tlsf, sl_bitmap) == 4, "mem3_tlsf.sl_bitmap");
WV_STATIC_ASSERT(offsetof(mem3_tlsf, heads) == 104, "mem3_tlsf.heads");
WV_STATIC_ASSERT(sizeof(mem3_tlsf) == MEM3_TLSF_CTL_SIZE, "mem3_tlsf size");

/* ---- Pool record -------------------------------------------------------------- */

#define MEM2_POOL_STRUCT_SIZE 320
#define MEM2_POOL_NAME_MAX 32
#define MEM2_POOL_MIN_SIZE 65536ULL /* smallest own region and extension size */
/* Protected-page list of guard-page mode: u32 count, then 10,240 page
   addresses and one spare slot. */
#define MEM2_PROTECT_MAX 10240
#define MEM2_PROTECT_LIST_SIZE 81928
#define MEM2_SHARE_POOL_PREFIX "SHARE POOL"
#define MEM2_BAK_POOL_NAME "BACKUP POOL"
/* Wait classes reported for pool and stack mutexes. */
#define MEM2_WAIT_CLASS_POOL 7
#define MEM2_WAIT_CLASS_STACK 21

/* Declared apart from its body: wv/rt_memobj.h names it without including this. */
#ifndef WV_MEM2_POOL_DECLARED
#define WV_MEM2_POOL_DECLARED
typedef struct mem2_pool mem2_pool;
#endif

struct mem2_pool {
    void *buf;            /* start of the initial region */
    void *buf_org;        /* always null */
    uint8_t mr;           /* memory registered for remote access (lazily) */
    uint8_t caller_mem;   /* record and region in the caller's buffer */
    uint8_t leak_checked; /* blocks are registered in a leak registry */
    uint8_t used_backup;  /* a request went to the backup pool */
    uint8_t global_share; /* a process-wide share pool */
    uint8_t hard_target;  /* refuse requests beyond the size target */
    uint8_t pad0[2];
    uint64_t org_size;    /* initial region */
    uint64_t total_size;  /* initial region, extensions and borrowed blocks */
    uint64_t reserved;    /* bytes in use, index control included */
    uint64_t requested;   /* lengths asked for by live allocations */
    uint64_t extend_size; /* least extension size, a power of two */
    uint64_t size_target; /* 0: none */
    uint64_t target_size; /* initial region plus extensions */
    uint32_t n_alloc;
    uint32_t n_free;
    uint32_t n_extend;
    uint32_t n_borrow;
    uint64_t mr_key; /* the pool's own registered region; 0 none */
    void *regsys;    /* the host's leak registry; null none */
    uint32_t extend_list_len;
    uint32_t pad1;
    struct mem2_ext *ext_head; /* extension records, oldest first */
    struct mem2_ext *ext_tail;
    uint64_t peak_size;     /* highest total_size seen */
    mem3_tlsf *tlsf;        /* the free-block index, in the initial region */
    struct mem2_pool *prev; /* process-wide pool list */
    struct mem2_pool *next;
    char name[MEM2_POOL_NAME_MAX + 1];
    uint8_t is_shared;     /* every operation takes the mutex */
    uint8_t magic_checked; /* check level of its blocks */
    uint8_t pad2[5];
    const char *file; /* creator's source position */
    uint32_t line;
    uint32_t pad3;
    void *owner;        /* charged through the statement accounting */
    uint32_t thread_id; /* kernel thread id of the creator */
    uint32_t pad4;
    os_mutex2 mutex;
    sess_mem_acct *sess; /* session record the size is accounted to */
    uint32_t n_protected;
    uint32_t pad5;
    void *protected_pages; /* protected-page list of guard-page mode */
    uint8_t extend_mode;   /* growth beyond the target, given back when empty */
    uint8_t pad6[7];
};

WV_STATIC_ASSERT(offsetof(mem2_pool, mr) == 16, "mem2_pool.mr");
WV_STATIC_ASSERT(offsetof(mem2_pool, hard_target) == 21, "mem2_pool.hard_target");
WV_STATIC_ASSERT(offsetof(mem2_pool, org_size) == 24, "mem2_pool.org_size");
WV_STATIC_ASSERT(offsetof(mem2_pool, target_size) == 72, "mem2_pool.target_size");
WV_STATIC_ASSERT(offsetof(mem2_pool, n_alloc) == 80, "mem2_pool.n_alloc");
WV_STATIC_ASSERT(offsetof(mem2_pool, mr_key) == 96, "mem2_pool.mr_key");
WV_STATIC_ASSERT(offsetof(mem2_pool, extend_list_len) == 112, "mem2_pool.extend_list_len");
WV_STATIC_ASSERT(offsetof(mem2_pool, ext_head) == 120, "mem2_pool.ext_head");
WV_STATIC_ASSERT(offsetof(mem2_pool, peak_size) == 136, "mem2_pool.peak_size");
WV_STATIC_ASSERT(offsetof(mem2_pool, tlsf) == 144, "mem2_pool.tlsf");
WV_STATIC_ASSERT(offsetof(mem2_pool, name) == 168, "mem2_pool.name");
WV_STATIC_ASSERT(offsetof(mem2_pool, is_shared) == 201, "mem2_pool.is_shared");
WV_STATIC_ASSERT(offsetof(mem2_pool, magic_checked) == 202, "mem2_pool.magic_checked");
WV_STATIC_ASSERT(offsetof(mem2_pool, file) == 208, "mem2_pool.file");
WV_STATIC_ASSERT(offsetof(mem2_pool, owner) == 224, "mem2_pool.owner");
WV_STATIC_ASSERT(offsetof(mem2_pool, thread_id) == 232, "mem2_pool.thread_id");
WV_STATIC_ASSERT(offsetof(mem2_pool, mutex) == 240, "mem2_pool.mutex");
WV_STATIC_ASSERT(offsetof(mem2_pool, sess) == 288, "mem2_pool.sess");
WV_STATIC_ASSERT(offsetof(mem2_pool, n_protected) == 296, "mem2_pool.n_protected");
WV_STATIC_ASSERT(offsetof(mem2_pool, protected_pages) == 304, "mem2_pool.protected_pages");
WV_STATIC_ASSERT(offsetof(mem2_pool, extend_mode) == 312, "mem2_pool.extend_mode");
WV_STATIC_ASSERT(sizeof(mem2_pool) == MEM2_POOL_STRUCT_SIZE, "mem2_pool size");

/* `kind` of an extension record. */
#define MEM2_EXT_EXTENSION 0
#define MEM2_EXT_BORROWED 1
#define MEM2_EXT_SIZE 56

/* The first 56 bytes of an extension or borrowed block (the inner data of
   an operating-system block or of a share-pool block). */
typedef struct mem2_ext {
    uint64_t size; /* the region; for a borrowed block the whole area */
    uint8_t kind;  /* MEM2_EXT_EXTENSION or MEM2_EXT_BORROWED */
    uint8_t pad[7];
    uint64_t key; /* region key */
    struct mem2_ext *prev;
    struct mem2_ext *next;
    uint64_t unused[2];
} mem2_ext;

WV_STATIC_ASSERT(offsetof(mem2_ext, kind) == 8, "mem2_ext.kind");
WV_STATIC_ASSERT(offsetof(mem2_ext, key) == 16, "mem2_ext.key");
WV_STATIC_ASSERT(offsetof(mem2_ext, prev) == 24, "mem2_ext.prev");
WV_STATIC_ASSERT(offsetof(mem2_ext, next) == 32, "mem2_ext.next");
WV_STATIC_ASSERT(sizeof(mem2_ext) == MEM2_EXT_SIZE, "mem2_ext size");

/* The process-wide list of pools (present once the share pools are made). */
typedef struct mem2_pool_lst_t {
    int32_t count;
    uint32_t present;
    mem2_pool *head;
    mem2_pool *tail;
    os_mutex2 mutex;
} mem2_pool_lst_t;

WV_STATIC_ASSERT(offsetof(mem2_pool_lst_t, head) == 8, "mem2_pool_lst_t.head");
WV_STATIC_ASSERT(offsetof(mem2_pool_lst_t, mutex) == 24, "mem2_pool_lst_t.mutex");

/* ---- Host callbacks of the pools ------------------------------------------------ */

/*
 * The leak registry's record begins with these fields; the pool copies
 * `generation` into a block's leak_id and hands it back at release.
 */
typedef struct mem2_leak_rec_head {
    void *pool;
    uint16_t fno;
    uint16_t line;
    int32_t generation;
} mem2_leak_rec_head;

WV_STATIC_ASSERT(offsetof(mem2_leak_rec_head, generation) == 12, "leak record generation");

/* 2: (registry, pool, file, line, block header, length, block size, -1). */
typedef void *(*mem2_hook_leak_reg_t)(void *regsys, mem2_pool *pool, const char *file,
                                      uint16_t line, void *blk, uint64_t len, uint64_t size,
                                      int32_t mark);
/* 3: (registry, record, length, block size, identity). */
typedef int32_t (*mem2_hook_leak_unreg_t)(void *regsys, void *rec, uint64_t len, uint64_t size,
                                          int32_t id);
/* 4: the leak registry for a new pool; null: none. */
typedef void *(*mem2_hook_regsys_get_t)(sess_ctx *ctx, void *owner);
/* 5: drops all records of a pool. */
typedef int32_t (*mem2_hook_pool_unreg_t)(void *regsys, mem2_pool *pool);
/* 6: the host's clean-up at mem_pools_free. */
typedef void (*mem2_hook_pools_clean_t)(void);
/* 7: adds to (or with a negative count takes from) an owner's memory. */
typedef void (*mem2_hook_stmt_mem_t)(void *owner, int64_t bytes);
/* 9: a buffer page of g_buf_page_size bytes; mem2_page_alloc passes its own
   six arguments, other callers (ctx, null, g_buf_page_size, 0, 0, 0). The
   two words in front of the page are the page's handle. */
typedef void *(*mem2_hook_buf_page_alloc_t)(sess_ctx *ctx, void *handle, uint32_t len,
                                            uint32_t align, uint64_t x, uint64_t y);
/* 10: gives a page back (the pointer that slot 9 returned). */
typedef void (*mem2_hook_buf_page_free_t)(sess_ctx *ctx, void *page);

typedef struct mem2_hook_t {
    uint32_t hook_word; /* 1: stored only */
    uint32_t pad;
    mem2_hook_leak_reg_t leak_reg;             /* 2 */
    mem2_hook_leak_unreg_t leak_unreg;         /* 3 */
    mem2_hook_regsys_get_t regsys_get;         /* 4 */
    mem2_hook_pool_unreg_t pool_unreg;         /* 5 */
    mem2_hook_pools_clean_t pools_clean;       /* 6 */
    mem2_hook_stmt_mem_t stmt_mem;             /* 7 */
    void *hook_data;                           /* 8: stored only */
    mem2_hook_buf_page_alloc_t buf_page_alloc; /* 9 */
    mem2_hook_buf_page_free_t buf_page_free;   /* 10 */
    void *hook_buf;                            /* 11: stored only */
} mem2_hook_t;

WV_STATIC_ASSERT(sizeof(mem2_hook_t) == 11 * 8, "mem2_hook_t size");

WV_EXPORT extern mem2_hook_t g_mem2_hook;
/* Default extend_mode of new pools. */
WV_EXPORT extern uint8_t g_mem2_pool_extend_mode;

WV_EXPORT void
mem2_dll_hook_init(mem2_hook_leak_reg_t leak_reg, mem2_hook_leak_unreg_t leak_unreg,
                   mem2_hook_regsys_get_t regsys_get, mem2_hook_pool_unreg_t pool_unreg,
                   mem2_hook_pools_clean_t pools_clean, mem2_hook_stmt_mem_t stmt_mem,
                   void *hook_data, mem2_hook_buf_page_alloc_t buf_page_alloc,
                   mem2_hook_buf_page_free_t buf_page_free, uint32_t hook_word, void *hook_buf);

/* ---- Block layer ------------------------------------------------------------------ */

/*
 * The block layer's entry: an inner length of R(len) + 16 (two pages more in
 * guard-page mode) from the pool, or from the operating system with a null
 * pool; the prefix is written and the pointer behind it returned. With a pool
 * a len above MEM2_POOL_MAX_LEN gives null. reserved is not used (pass 0).
 */
WV_EXPORT void *mem2_malloc_ex(sess_ctx *ctx, mem2_pool *pool, uint64_t len, int32_t reserved,
                               const char *file, uint32_t line);
/* Checks and frees a block of mem2_malloc_ex; null is ignored. Returns 0. */
WV_EXPORT int32_t mem2_free(sess_ctx *ctx, void *p);
WV_EXPORT void *mem2_realloc_ex(sess_ctx *ctx, mem2_pool *pool, void *old, uint32_t new_len,
                                uint32_t old_len, const char *file, uint32_t line);
/* Bytes usable at a block; on a block with guard words this switches its
   guard-word check off for good. 0 for null. */
WV_EXPORT uint64_t mem2_avaiable_size(void *p);
/* n below 65,536 as it is; else the next power of two at or above n, less 76. */
WV_EXPORT uint64_t mem2_size_adjusted(uint64_t n);

WV_EXPORT void mem2_pool_set_check(mem2_pool *pool, uint8_t leak_checked, uint8_t magic_checked);
WV_EXPORT uint8_t mem2_pool_leak_checked(mem2_pool *pool);
WV_EXPORT uint8_t mem2_pool_magic_checked(mem2_pool *pool);
/* magic_checked of the first share pool; 0 without one. */
WV_EXPORT uint8_t mem2_share_pool_magic(void);

/* The free-time checks of a block of mem2_malloc_ex without freeing it: null
   when sound, damage halts. The _ex form makes no check in guard-page mode. */
WV_EXPORT void *mem2_magic_check_ex(sess_ctx *ctx, void *p);
WV_EXPORT void *mem2_blk_xcode_check(sess_ctx *ctx, void *p);
/* The header address kept in a block's checksum record (by inner start);
   null when the block has none. */
WV_EXPORT void *mem2_xcode_read(void *inner);
/* 1 when p starts the pool's initial region or the region of one of its
   extensions. */
WV_EXPORT int32_t mem2_check_first_addr(mem2_pool *pool, void *p);
/* Header of the allocation at p (through its prefix), or at an inner start. */
WV_EXPORT mem2_blk *mem2_blk_get(void *p);
WV_EXPORT mem2_blk *mem2_blk_get_ex(void *inner);

/* Entry points kept for the host; fixed results. */
WV_EXPORT int32_t mem2_magic_check(void);                                 /* 0 */
WV_EXPORT int32_t mem2_protect_chk(void *p);                              /* 1 */
WV_EXPORT int32_t mem2_pool_protect_chk(mem2_pool *pool);                 /* 1 */
WV_EXPORT int32_t mem_blk_validate(void *p);                              /* 1 */
WV_EXPORT int32_t mem2_pool_validate(sess_ctx *ctx, mem2_pool *pool);     /* 1 */
WV_EXPORT int32_t mem2_pool_validate_low(sess_ctx *ctx, mem2_pool *pool); /* 1 */
/* Walks the extension list when flag is non-zero; 1. */
WV_EXPORT int32_t mem2_pool_validate_low2(void *ignored, mem2_pool *pool, int32_t flag);

/* Steps of the block checks. */
/* mprotect of one page: PROT_NONE, or read and write again. A failure is
   logged at INFO and otherwise ignored. */
WV_EXPORT void mem2_protect(void *page, uint32_t page_size);
WV_EXPORT void mem2_unprotect(void *page, uint32_t page_size);
/* Records a protected page G in the pool's list and writes its slot index at
   G + 8; 1 when recorded, 0 when the list is full. */
WV_EXPORT int32_t mem2_mp_inc(mem2_pool *pool, void *page);
/* Empties the slot of page G (index at G + 8). */
WV_EXPORT void mem2_mp_dec(mem2_pool *pool, void *page);
/* Every recorded page accessible again; the list emptied. */
WV_EXPORT void mem2_pool_mp_clear(mem2_pool *pool);
/* Guard words (and checksum) of a block at free time; damage dumps and halts. */
WV_EXPORT void mem2_magic_check2(sess_ctx *ctx, mem2_blk *blk);
/* Writes the whole block to MEM2_DUMP_FILE; 1 when written. */
WV_EXPORT int32_t mem2_blk_dump_to_tmp(mem2_blk *blk);

/* ---- Pools ------------------------------------------------------------------------- */

/*
 * Creates a pool of size bytes (at least 65,536 for a pool owning its
 * memory), with extensions of at least extend_size and the given size target
 * (0 none). With buf the record, lists and region lie in the caller's
 * buffer of size bytes; a buffer too small for them gives null. Null also
 * when memory is short.
 */
WV_EXPORT mem2_pool *mem2_pool_create_low(sess_ctx *ctx, void *owner, const char *name,
                                          uint64_t size, uint64_t extend_size, uint64_t size_target,
                                          uint32_t shared, int32_t mr, int32_t hard_target,
                                          void *buf, const char *file, int32_t line);
/* Sizes in MiB; the first share pool, or null. */
WV_EXPORT mem2_pool *mem2_share_pool_create_2(sess_ctx *ctx, uint32_t size_mib, uint32_t ignored,
                                              uint32_t extend_mib, uint32_t target_mib,
                                              uint32_t count);
WV_EXPORT mem2_pool *mem2_share_pool_create(sess_ctx *ctx, uint32_t size_mib, uint32_t ignored,
                                            uint32_t extend_mib, uint32_t target_mib);
WV_EXPORT mem2_pool *mem2_bak_pool_create(sess_ctx *ctx, uint32_t size_mib, uint32_t ignored,
                                          uint32_t extend_mib, uint32_t target_mib);
WV_EXPORT void mem2_share_bak_pools_destroy(sess_ctx *ctx);
WV_EXPORT void mem2_set_pool_extend_mode(int32_t flag);
WV_EXPORT void mem2_set_g_buf_page(uint32_t size);
/* Gives back everything allocated from the pool (made by its only user). */
WV_EXPORT int32_t mem2_pool_clear(sess_ctx *ctx, mem2_pool *pool);
/* Null is ignored. */
WV_EXPORT int32_t mem2_pool_destroy(sess_ctx *ctx, mem2_pool *pool);

/* A block without prefix: the inner start, or null. */
WV_EXPORT void *mem2_malloc_ex2(sess_ctx *ctx, mem2_pool *pool, uint64_t len, const char *file,
                                int32_t line);
/* Frees a block by its inner start after the guard-word check. Returns 0. */
WV_EXPORT int32_t mem2_free_without_protect(sess_ctx *ctx, void *inner);

/* Target and size. */
WV_EXPORT int32_t mem2_pool_is_full(sess_ctx *ctx, mem2_pool *pool, uint64_t len, uint64_t *need);
WV_EXPORT void mem2_target_adjust(sess_ctx *ctx, mem2_pool *pool, uint64_t new_target);
WV_EXPORT void mem2_share_pools_target_adjust(sess_ctx *ctx, uint64_t total);
WV_EXPORT uint64_t mem2_pool_size_get(mem2_pool *pool);
WV_EXPORT uint64_t mem2_pool_reserved_get(mem2_pool *pool);
/* Under the pool's lock: the number and total region size of the extension
   list's records. Returns 0. */
WV_EXPORT int32_t mem2_pool_extended(sess_ctx *ctx, mem2_pool *pool, uint64_t *sum,
                                     uint32_t *count);

/* Session accounting. */
WV_EXPORT void mem2_pool_set_env(sess_ctx *ctx, mem2_pool *pool);
WV_EXPORT void mem2_pool_reset_env(sess_ctx *ctx, mem2_pool *pool);
WV_EXPORT void mem2_pool_adjust_sess_mem_used(mem2_pool *pool, int64_t delta);

/* Queries and small setters. */
/* The share pool of this call (rotating over several); null without a host. */
WV_EXPORT mem2_pool *mem2_share_pool_get(void);
WV_EXPORT int32_t mem2_pool_is_share_pool(mem2_pool *pool);
WV_EXPORT int32_t mem2_pool_is_global_share(mem2_pool *pool);
WV_EXPORT int32_t mem2_pool_is_shared(mem2_pool *pool);
WV_EXPORT void mem2_pool_set_shared(void *ignored, mem2_pool *pool);
WV_EXPORT int32_t mem2_pool_is_overflow(mem2_pool *pool);
WV_EXPORT void mem2_pool_set_regsys(sess_ctx *ctx, mem2_pool *pool, void *regsys);
/* "NULL" for a null pool. */
WV_EXPORT const char *mem2_pool_get_name(mem2_pool *pool);
WV_EXPORT uint32_t mem2_pool_struct_size(void);
WV_EXPORT uint32_t mem2_pool_get_thread_id(void);
WV_EXPORT void mem2_pool_set_thread_id(void);
/* The pool's figures on standard error (console printing). */
WV_EXPORT void mem2_pool_print(mem2_pool *pool);
WV_EXPORT void mem2_pool_lst_enter(void *ignored);
WV_EXPORT void mem2_pool_lst_leave(void *ignored);
WV_EXPORT mem2_pool_lst_t *mem2_pool_lst_get(void);
/* 1 when p lies in the backup pool's initial region. */
WV_EXPORT int32_t mem2_is_from_bak_pool(void *p);
/* For a pointer of mem2_malloc_ex: 3 no pool; else *pool is set and the
   result is 0 (initial region), 2 (extra extension) or 1 (elsewhere). */
WV_EXPORT int32_t mem2_from_flag_get(void *p, mem2_pool **pool);
/* Total RAM in MiB; 0 when unknown. */
WV_EXPORT uint64_t mem2_phy_size_in_M(void);

/* ---- Free-block index ------------------------------------------------------------------ */

/*
 * Lays the index out at ctl over an initial region of region_size bytes
 * (control included): the rest is added as free regions of at most 2^32
 * bytes while more than 160 bytes remain. *used receives the control plus
 * the unusable rest. partial: zero only the control's header and the rows of
 * first levels in use (a clear of an index laid out before).
 */
WV_EXPORT mem3_tlsf *mem3_tlsf_create(sess_ctx *ctx, void *ctl, uint64_t region_size,
                                      uint64_t *used, uint64_t key, int32_t partial);
/* A block of at least size data bytes (size a multiple of 8, at least 40):
   its data, or null. first and second (may be null) receive the list
   searched. */
WV_EXPORT void *mem3_tlsf_malloc(sess_ctx *ctx, mem3_tlsf *ctl, uint64_t size, uint32_t *first,
                                 uint32_t *second);
/* Frees a block by its data and merges it with free neighbours; the merged
   block's data. */
WV_EXPORT void *mem3_tlsf_free(sess_ctx *ctx, mem3_tlsf *ctl, void *data);
/* Adds region_size bytes at region as one free block and a sentinel. */
WV_EXPORT int32_t mem3_tlsf_add_eblk(sess_ctx *ctx, mem3_tlsf *ctl, void *region,
                                     uint64_t region_size, int32_t extra, uint64_t key);
/* Takes a wholly free region out of the index: 0, or -1 when it is not free. */
WV_EXPORT int32_t mem3_tlsf_remove_eblk(sess_ctx *ctx, mem3_tlsf *ctl, void *region);
/* The data size of a block (by its data); *key (may be null) its region key. */
WV_EXPORT uint64_t mem3_tlsf_block_size(void *data, uint64_t *key);
/* mode 'p': p is a block's data; mode 'e': p is a region start. */
WV_EXPORT int32_t mem3_tlsf_is_eblk_free(void *p, int32_t mode);
WV_EXPORT int32_t mem3_tlsf_is_eblk_extra_share(void *p, int32_t mode);
/* 1 when the block (by its data) spans its whole region. */
WV_EXPORT int32_t mem3_tlsf_is_eblk(void *data);
/* The region start when the block spans its region, else null. */
WV_EXPORT void *mem3_tlsf_extra_eblk_get(void *data);
/* ctl + 6,504: where the initial region's blocks begin. */
WV_EXPORT void *mem3_tlsf_init_eblk_get(mem3_tlsf *ctl);
WV_EXPORT void mem3_mapping_insert(uint64_t size, uint32_t *first, uint32_t *second);
WV_EXPORT void mem3_remove_free_block(mem3_tlsf *ctl, mem3_tlsf_blk *block, uint32_t first,
                                      uint32_t second);
WV_EXPORT void mem3_tlsf_destory(void);

/* ---- Shut-down of all pools --------------------------------------------------------------- */

/* Spare memory objects released, the host's clean-up, the backup and share
   pools destroyed. Returns 1. */
WV_EXPORT int32_t mem_pools_free(sess_ctx *ctx);

/* ---- Temporary and page blocks ----------------------------------------------------------- */

/* Tag word in front of a temporary block. */
#define MEM2_TBLK_MALLOC 0
#define MEM2_TBLK_PAGE 1
#define MEM2_TALLOC_HALT "Out of memory at mem2_talloc"

/*
 * At least len bytes, never null: from mem_malloc_ex, else a host buffer
 * page, else the process halts. *usable (may be null) receives the bytes the
 * caller may use.
 */
WV_EXPORT void *mem2_talloc_with_flinfo(sess_ctx *ctx, uint32_t len, uint32_t *usable,
                                        const char *file, uint32_t line);
WV_EXPORT void mem2_tfree(sess_ctx *ctx, void *p);
WV_EXPORT void *mem2_trealloc(sess_ctx *ctx, void *p, uint32_t new_len, uint32_t old_len,
                              uint32_t *usable);

/* The two words mem2_page_alloc fills for mem2_page_free. */
typedef struct mem2_page_handle {
    void *blk;
    uint64_t word;
} mem2_page_handle;

WV_STATIC_ASSERT(sizeof(mem2_page_handle) == 16, "mem2_page_handle size");

/* With align 1 the result is a multiple of len (a power of two). Null when
   memory is short. */
WV_EXPORT void *mem2_page_alloc(sess_ctx *ctx, mem2_page_handle *handle, uint32_t len,
                                uint32_t align, uint64_t x, uint64_t y);
/* scratch: at least 16 bytes the host's page free may use. */
WV_EXPORT void mem2_page_free(sess_ctx *ctx, mem2_page_handle *handle, void *scratch);

/* ---- Slice arrays ------------------------------------------------------------------------ */

#define MEM2_SLICE_HEAD 32

typedef struct mem2_slice {
    uint32_t fill; /* set to 0 at creation and by a clear */
    uint32_t cap;  /* items */
    uint8_t *data; /* slice + 32 */
    struct mem2_slice *older;
    struct mem2_slice *newer;
} mem2_slice;

WV_STATIC_ASSERT(offsetof(mem2_slice, data) == 8, "mem2_slice.data");
WV_STATIC_ASSERT(sizeof(mem2_slice) == MEM2_SLICE_HEAD, "mem2_slice size");

typedef struct mem2_arr {
    uint32_t item_size;
    uint32_t page_items; /* (g_buf_page_size - 56) / item_size */
    uint32_t want_items; /* items per slice asked for */
    uint32_t pad;
    mem2_slice *cur;
    uint32_t pos;
    uint32_t n_slice;
    mem2_slice *first;
    mem2_slice *last;
} mem2_arr;

WV_STATIC_ASSERT(offsetof(mem2_arr, cur) == 16, "mem2_arr.cur");
WV_STATIC_ASSERT(offsetof(mem2_arr, pos) == 24, "mem2_arr.pos");
WV_STATIC_ASSERT(offsetof(mem2_arr, first) == 32, "mem2_arr.first");
WV_STATIC_ASSERT(sizeof(mem2_arr) == 48, "mem2_arr size");

#define MEM2_ARR_EMPTY 100

WV_EXPORT void mem2_arr_init(void *ignored, mem2_arr *arr, uint32_t want_items, uint32_t item_size);
WV_EXPORT mem2_slice *mem2_arr_slice_new(sess_ctx *ctx, mem2_arr *arr);
/* 0, or -1 when the array lost its current slice. */
WV_EXPORT int32_t mem2_arr_push(sess_ctx *ctx, mem2_arr *arr, const void *item);
/* 0, or MEM2_ARR_EMPTY. */
WV_EXPORT int32_t mem2_arr_pop(sess_ctx *ctx, mem2_arr *arr, void *item);
WV_EXPORT void mem2_arr_rewind(mem2_arr *arr);
WV_EXPORT int32_t mem2_arr_is_rewinded(mem2_arr *arr);
/* The new position. */
WV_EXPORT uint32_t mem2_arr_fetch(void *ignored, mem2_arr *arr, void *item);
WV_EXPORT void mem2_arr_cur(void *ignored, mem2_arr *arr, void *item);
WV_EXPORT int32_t mem2_arr_next(mem2_arr *arr);
WV_EXPORT void *mem2_arr_get(mem2_arr *arr, uint32_t index);
WV_EXPORT int32_t mem2_arr_cur_check(mem2_arr *arr, uint32_t index);
WV_EXPORT int32_t mem2_arr_shrink(sess_ctx *ctx, mem2_arr *arr, uint32_t n);
WV_EXPORT mem2_slice *mem2_arr_last_slice(mem2_arr *arr);
WV_EXPORT void mem2_slice_free(sess_ctx *ctx, mem2_arr *arr, mem2_slice *slice);
WV_EXPORT void mem2_arr_clear(sess_ctx *ctx, mem2_arr *arr);
WV_EXPORT void mem2_arr_destroy(sess_ctx *ctx, mem2_arr *arr);
/* Items before the current position; empty: none; full: the next push
   appends a slice (the position is at the last item of the newest slice). */
WV_EXPORT uint32_t mem2_arr_get_size(mem2_arr *arr);
WV_EXPORT int32_t mem2_arr_is_empty(mem2_arr *arr);
WV_EXPORT int32_t mem2_arr_is_full(mem2_arr *arr);

/* ---- Locked stacks ----------------------------------------------------------------------- */

typedef struct mem2_stack {
    uint8_t inited;
    uint8_t pad[7];
    os_mutex2 mutex;
    uint32_t count;
    uint32_t pad1;
    mem2_arr arr; /* 8-byte items */
} mem2_stack;

WV_STATIC_ASSERT(offsetof(mem2_stack, mutex) == 8, "mem2_stack.mutex");
WV_STATIC_ASSERT(offsetof(mem2_stack, count) == 56, "mem2_stack.count");
WV_STATIC_ASSERT(offsetof(mem2_stack, arr) == 64, "mem2_stack.arr");

WV_EXPORT void mem2_stack_init(void *ignored, mem2_stack *stack, uint32_t want_items);
/* ctx must not be null. Returns 0. */
WV_EXPORT int32_t mem2_stack_push(sess_ctx *ctx, mem2_stack *stack, void *ignored, uint64_t value);
WV_EXPORT int32_t mem2_stack_push_low(sess_ctx *ctx, mem2_stack *stack, void *ignored,
                                      uint64_t value);
/* *value is all ones first; 0, or MEM2_ARR_EMPTY. */
WV_EXPORT int32_t mem2_stack_pop(sess_ctx *ctx, mem2_stack *stack, uint64_t *value);
WV_EXPORT uint32_t mem2_stack_get_size(mem2_stack *stack);
WV_EXPORT void mem2_stack_clear(sess_ctx *ctx, mem2_stack *stack);
WV_EXPORT void mem2_stack_destroy(sess_ctx *ctx, mem2_stack *stack);

/* ---- Spare memory objects ---------------------------------------------------------------- */

typedef struct mem2_gsa_sys_t {
    uint32_t on;
    uint32_t pad;
    os_mutex2 mutex;
    uint32_t capacity;
    uint32_t count;
    struct rt_memobj **objs;
} mem2_gsa_sys_t;

WV_STATIC_ASSERT(offsetof(mem2_gsa_sys_t, mutex) == 8, "mem2_gsa_sys_t.mutex");
WV_STATIC_ASSERT(offsetof(mem2_gsa_sys_t, capacity) == 56, "mem2_gsa_sys_t.capacity");
WV_STATIC_ASSERT(offsetof(mem2_gsa_sys_t, objs) == 64, "mem2_gsa_sys_t.objs");

WV_EXPORT void mem2_gsa_init(sess_ctx *ctx, uint32_t capacity);
WV_EXPORT void mem2_gsa_deinit(sess_ctx *ctx);
/* The most recently stored spare object charged to owner, or null. */
WV_EXPORT struct rt_memobj *mem2_memobj_alloc_from_gsa(sess_ctx *ctx, void *owner);
/* Empties the object's pool and keeps the object for reuse: 1 (also when
   the emptied pool cannot hold its object again and is destroyed instead).
   0 when the set is off or full, or the object is not over a pool of its own
   (the caller destroys it). */
WV_EXPORT int32_t mem2_memobj_free_to_gsa(sess_ctx *ctx, struct rt_memobj *obj);
WV_EXPORT mem2_gsa_sys_t *mem2_gsa_sys_get(void);

WV_END_DECLS

#endif /* WV_MEM2_H */
