/*
 * The allocation registry: live allocations of the pools counted by pool,
 * source file and line, so that a host can list where memory is held and
 * find leaks.
 *
 * Its functions have the shapes of the pool allocator's leak callbacks
 * (wv/mem2.h): a host creates the file-name map and the registry, installs
 *
 *   mem2_dll_hook_init(imon_reg_it, imon_unreg_it, imon_regsys_get,
 *                      imon_unreg_mem_pool, ...)
 *
 * and the pools register every block with it. Nothing in the library creates
 * the registry. Counting follows a 32-bit switch word owned by the host:
 * switching it off empties the registry at the next registration and starts
 * a new generation, so that blocks registered earlier are ignored when freed.
 *
 * A record stands for one pool, file and line with live allocations; its
 * start is the pool allocator's mem2_leak_rec_head, whose generation the pool
 * keeps in the block. Records come from a fixed set made at creation: when
 * none is free, an allocation is not counted (and its release is ignored).
 * File names are kept by number in a map of fixed capacity; names that no
 * longer fit are counted under IMON_FNO_UNKNOWN, listed as IMON_FNAME_UNKNOWN.
 *
 * Every change of the registry and of the map happens under the registry's
 * mutex; the map's own mutex is taken inside it (or alone by a caller of the
 * map), never the other way round.
 */
#ifndef WV_IMON_H
#define WV_IMON_H

#include "hash.h"
#include "mem2.h"
#include "os_mutex.h"
#include "wv_base.h"

WV_BEGIN_DECLS

#define IMON_FNO_UNKNOWN 0xFFFFu
#define IMON_FNAME_UNKNOWN "unknown"
/* by_pool is sized for this many entries. */
#define IMON_POOL_ENTRIES 1000u
#define IMON_REGSYS_HEAD 120

typedef struct imon_fitem {
    const char *fname; /* the caller's text; not copied */
    uint16_t fno;      /* the item's index */
    uint16_t pad[3];
    struct imon_fitem *next; /* chain in the map's table */
} imon_fitem;

WV_STATIC_ASSERT(offsetof(imon_fitem, fno) == 8, "imon_fitem.fno");
WV_STATIC_ASSERT(offsetof(imon_fitem, next) == 16, "imon_fitem.next");
WV_STATIC_ASSERT(sizeof(imon_fitem) == 24, "imon_fitem size");

/* Followed in the same block by the table (header and buckets) and the
   items. */
typedef struct imon_fmap {
    os_mutex2 mutex;
    uint16_t n_fname;
    uint16_t n_max_fname;
    uint32_t pad;
    imon_fitem *items;
    hash_table *table;
} imon_fmap;

WV_STATIC_ASSERT(offsetof(imon_fmap, n_fname) == 48, "imon_fmap.n_fname");
WV_STATIC_ASSERT(offsetof(imon_fmap, n_max_fname) == 50, "imon_fmap.n_max_fname");
WV_STATIC_ASSERT(offsetof(imon_fmap, items) == 56, "imon_fmap.items");
WV_STATIC_ASSERT(offsetof(imon_fmap, table) == 64, "imon_fmap.table");
WV_STATIC_ASSERT(sizeof(imon_fmap) == 72, "imon_fmap size");

typedef struct imon_rec {
    void *pool;
    uint16_t fno;
    uint16_t line;
    int32_t generation; /* generation in which the record was filled */
    int32_t refnum;     /* live allocations counted */
    uint32_t line2;     /* second copy of the line, not read */
    int64_t bytes;      /* sum of their requested lengths */
    int64_t blk_bytes;  /* sum of their block sizes */
    int32_t mark;       /* last argument of the registration */
    uint32_t pad;
    struct imon_rec *free_prev;
    struct imon_rec *free_next;
    struct imon_rec *line_next; /* chain in by_line */
    struct imon_rec *pool_next; /* chain in by_pool */
    struct imon_rec *line_prev; /* back links: a record leaves its chains at once */
    struct imon_rec *pool_prev;
} imon_rec;

WV_STATIC_ASSERT(offsetof(imon_rec, pool) == offsetof(mem2_leak_rec_head, pool), "imon_rec.pool");
WV_STATIC_ASSERT(offsetof(imon_rec, fno) == offsetof(mem2_leak_rec_head, fno), "imon_rec.fno");
WV_STATIC_ASSERT(offsetof(imon_rec, line) == offsetof(mem2_leak_rec_head, line), "imon_rec.line");
WV_STATIC_ASSERT(offsetof(imon_rec, generation) == offsetof(mem2_leak_rec_head, generation),
                 "imon_rec.generation");
WV_STATIC_ASSERT(offsetof(imon_rec, refnum) == 16, "imon_rec.refnum");
WV_STATIC_ASSERT(offsetof(imon_rec, bytes) == 24, "imon_rec.bytes");
WV_STATIC_ASSERT(offsetof(imon_rec, blk_bytes) == 32, "imon_rec.blk_bytes");
WV_STATIC_ASSERT(offsetof(imon_rec, mark) == 40, "imon_rec.mark");
WV_STATIC_ASSERT(offsetof(imon_rec, free_prev) == 48, "imon_rec.free_prev");
WV_STATIC_ASSERT(offsetof(imon_rec, line_next) == 64, "imon_rec.line_next");
WV_STATIC_ASSERT(offsetof(imon_rec, line_prev) == 80, "imon_rec.line_prev");
WV_STATIC_ASSERT(sizeof(imon_rec) == 96, "imon_rec size");

/* A 120-byte header followed in the same block by the records and the two
   tables. */
typedef struct imon_regsys {
    os_mutex2 mutex;
    uint16_t reg_max_num; /* records */
    uint16_t off;         /* 1: registration refused */
    uint32_t pad0;
    int32_t *sw;  /* the host's switch word */
    int32_t seen; /* last value of the switch acted on */
    uint32_t free_len;
    imon_rec *free_head;
    imon_rec *free_tail;
    imon_rec *recs;
    hash_table *by_line; /* live records by line */
    hash_table *by_pool; /* live records by pool address */
    uint64_t reserved;
} imon_regsys;

WV_STATIC_ASSERT(offsetof(imon_regsys, reg_max_num) == 48, "imon_regsys.reg_max_num");
WV_STATIC_ASSERT(offsetof(imon_regsys, off) == 50, "imon_regsys.off");
WV_STATIC_ASSERT(offsetof(imon_regsys, sw) == 56, "imon_regsys.sw");
WV_STATIC_ASSERT(offsetof(imon_regsys, seen) == 64, "imon_regsys.seen");
WV_STATIC_ASSERT(offsetof(imon_regsys, free_len) == 68, "imon_regsys.free_len");
WV_STATIC_ASSERT(offsetof(imon_regsys, free_head) == 72, "imon_regsys.free_head");
WV_STATIC_ASSERT(offsetof(imon_regsys, recs) == 88, "imon_regsys.recs");
WV_STATIC_ASSERT(offsetof(imon_regsys, by_line) == 96, "imon_regsys.by_line");
WV_STATIC_ASSERT(offsetof(imon_regsys, by_pool) == 104, "imon_regsys.by_pool");
WV_STATIC_ASSERT(sizeof(imon_regsys) == IMON_REGSYS_HEAD, "imon_regsys size");

/* The low byte of the last imon_report_flag_set; nothing reads it. */
WV_EXPORT extern uint8_t g_imon_report_flag;

/* ---- File-name map ------------------------------------------------------------ */

/* Creates the process-wide map for n names: 0, or -1 when memory is short.
   A map that exists already is kept (0). */
WV_EXPORT int32_t imon_fmap_init(uint16_t n);
WV_EXPORT void imon_fmap_destroy(void);
WV_EXPORT imon_fmap *imon_fmap_get(void);
/* The number of the name (compared without regard to case), added when new;
   IMON_FNO_UNKNOWN for a null map or name, or when the map is full. */
WV_EXPORT uint16_t imon_fmap_search_and_insert_if_necessary(imon_fmap *fmap, const char *name);
/* The listing of the map on standard output (console printing). */
WV_EXPORT void imon_fmap_print(void);

/* ---- Registry ------------------------------------------------------------------- */

/* Creates the process-wide registry of n records watching *sw (an existing
   one is returned as it is); null when memory is short or sw is null. */
WV_EXPORT imon_regsys *imon_regsys_init(void *ignored, int32_t *sw, uint16_t n);
WV_EXPORT void imon_regsys_destroy(void);
/* The registry (the pools' regsys_get shape). */
WV_EXPORT void *imon_regsys_get(sess_ctx *ignored, void *ignored2);
WV_EXPORT void imon_regsys_enter(imon_regsys *regsys);
WV_EXPORT void imon_regsys_leave(imon_regsys *regsys);

/* The record counting the allocation, or null (the leak_reg shape). */
WV_EXPORT void *imon_reg_it(void *regsys, mem2_pool *pool, const char *file, uint16_t line,
                            void *ignored, uint64_t len, uint64_t size, int32_t mark);
/* Uncounts an allocation of the given generation; 0 (the leak_unreg shape). */
WV_EXPORT int32_t imon_unreg_it(void *regsys, void *rec, uint64_t len, uint64_t size,
                                int32_t generation);
/* Drops every record of the pool; 0 (the pool_unreg shape). */
WV_EXPORT int32_t imon_unreg_mem_pool(void *regsys, mem2_pool *pool);

/* The listing of the live records on standard output (console printing). */
WV_EXPORT void imon_regsys_print(imon_regsys *regsys);
WV_EXPORT void imon_report_flag_set(uint32_t flag);
/* Take and release the registry's lock; 1. */
WV_EXPORT int32_t imon_leak_check(void);
WV_EXPORT int32_t imon_leak_check_low(void);

WV_END_DECLS

#endif /* WV_IMON_H */
