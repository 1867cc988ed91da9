/*
 * Block arrays and bitmaps.
 *
 * darr2: a growable array of fixed-size items kept in a chain of equal
 * blocks, so that an item never moves once handed out. Items are appended,
 * the array is cut back (keeping its blocks for reuse) or emptied, and an
 * iterator walks the items in order, optionally skipping some. Blocks come
 * from a memory object (wv/rt_memobj.h) or, without one, from mem_malloc_ex.
 * A block is a 16-byte header (previous and next block) followed by
 * items-per-block x item-size bytes of items.
 *
 * Bitmap runs: finding (and claiming) a run of n equal bits, forward or with
 * wrap-around (next fit). Bit 0 of a byte is its least significant bit;
 * position p stands for bit (p - base) mod 8 of byte (p - base) / 8.
 *
 * Nothing here locks: callers serialise the use of an array.
 */
#ifndef WV_DARR_H
#define WV_DARR_H

#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;

/* Bytes of a block's header in front of its items. */
#define DARR2_BLK_HEAD 16
/* What the bitmap searches give when no run is found. */
#define BITMAP_NOT_FOUND 0xFFFFFFFFu

/* Called with the address of each new item. */
typedef void (*darr2_item_fun_t)(void *item);
/* Nonzero: the walk skips the item. */
typedef int32_t (*darr2_skip_fun_t)(void *item);

typedef struct darr2_blk {
    struct darr2_blk *prev;
    struct darr2_blk *next;
} darr2_blk;

WV_STATIC_ASSERT(sizeof(darr2_blk) == DARR2_BLK_HEAD, "darr2_blk size");

typedef struct darr2 {
    struct rt_memobj *memobj; /* source of header and blocks; null: mem_malloc_ex */
    uint32_t n_blk;           /* blocks in the chain */
    uint32_t pad0;
    darr2_blk *first;
    darr2_blk *last;
    uint32_t per_blk;   /* items per block */
    uint32_t item_size; /* bytes */
    uint32_t clear;     /* a block's items are zeroed each time it is (re)started */
    uint32_t pad1;
    darr2_blk *cur;            /* the block new items come from; null: none */
    uint8_t *free_item;        /* next free item in cur */
    uint32_t taken;            /* items taken from cur */
    uint32_t total;            /* items in the array */
    darr2_item_fun_t item_fun; /* null: none */
    void *item_val;            /* kept beside item_fun, not used by the array */
} darr2;

WV_STATIC_ASSERT(offsetof(darr2, n_blk) == 8, "darr2.n_blk");
WV_STATIC_ASSERT(offsetof(darr2, first) == 16, "darr2.first");
WV_STATIC_ASSERT(offsetof(darr2, last) == 24, "darr2.last");
WV_STATIC_ASSERT(offsetof(darr2, per_blk) == 32, "darr2.per_blk");
WV_STATIC_ASSERT(offsetof(darr2, item_size) == 36, "darr2.item_size");
WV_STATIC_ASSERT(offsetof(darr2, clear) == 40, "darr2.clear");
WV_STATIC_ASSERT(offsetof(darr2, cur) == 48, "darr2.cur");
WV_STATIC_ASSERT(offsetof(darr2, free_item) == 56, "darr2.free_item");
WV_STATIC_ASSERT(offsetof(darr2, taken) == 64, "darr2.taken");
WV_STATIC_ASSERT(offsetof(darr2, total) == 68, "darr2.total");
WV_STATIC_ASSERT(offsetof(darr2, item_fun) == 72, "darr2.item_fun");
WV_STATIC_ASSERT(offsetof(darr2, item_val) == 80, "darr2.item_val");
WV_STATIC_ASSERT(sizeof(darr2) == 88, "darr2 size");

typedef struct darr2_itr {
    darr2 *arr;
    uint32_t total; /* items in the array when the walk began */
    uint32_t pad0;
    darr2_blk *blk;        /* block being walked */
    uint8_t *item;         /* next item */
    uint32_t idx;          /* index of that item in its block */
    uint32_t count;        /* items passed so far */
    darr2_skip_fun_t skip; /* null: none */
} darr2_itr;

WV_STATIC_ASSERT(offsetof(darr2_itr, total) == 8, "darr2_itr.total");
WV_STATIC_ASSERT(offsetof(darr2_itr, blk) == 16, "darr2_itr.blk");
WV_STATIC_ASSERT(offsetof(darr2_itr, item) == 24, "darr2_itr.item");
WV_STATIC_ASSERT(offsetof(darr2_itr, idx) == 32, "darr2_itr.idx");
WV_STATIC_ASSERT(offsetof(darr2_itr, count) == 36, "darr2_itr.count");
WV_STATIC_ASSERT(offsetof(darr2_itr, skip) == 40, "darr2_itr.skip");
WV_STATIC_ASSERT(sizeof(darr2_itr) == 48, "darr2_itr size");

/* ---- Block array ------------------------------------------------------------ */

/*
 * The header from the memory object (null: mem_malloc_ex), tagged with file
 * and line. Null when the allocation fails, per_blk is 0, or a block of
 * per_blk items of item_size bytes would not fit the source's lengths.
 */
WV_EXPORT darr2 *darr2_create_ex(sess_ctx *ctx, struct rt_memobj *memobj, uint32_t per_blk,
                                 uint32_t item_size, uint32_t clear, const char *file,
                                 uint32_t line);
/* A new item, or null when no block can be had (the array is unchanged; also
   when the array already holds 2^32 - 1 items). */
WV_EXPORT void *darr2_extend_ex(sess_ctx *ctx, darr2 *arr, const char *file, uint32_t line);
/* darr2_extend_ex and a copy of item_size bytes from item into it. */
WV_EXPORT void *darr2_push_ex(sess_ctx *ctx, darr2 *arr, const void *item, const char *file,
                              uint32_t line);
/* Cuts the array back to its first n items, keeping every block; nothing when
   n is not below the total. */
WV_EXPORT void darr2_trim(sess_ctx *ctx, darr2 *arr, uint32_t n);
/* Releases every block; the array is empty and keeps its settings. */
WV_EXPORT void darr2_clear(sess_ctx *ctx, darr2 *arr);
/* Releases every block and the header; null is ignored. */
WV_EXPORT void darr2_free(sess_ctx *ctx, darr2 *arr);
WV_EXPORT void darr2_init_fun(darr2 *arr, darr2_item_fun_t fun, void *val);

/* Sets the iterator before the first item. */
WV_EXPORT void darr2_itr_init(sess_ctx *ctx, darr2_itr *itr, darr2 *arr);
WV_EXPORT void darr2_itr_init_fun(darr2_itr *itr, darr2_skip_fun_t skip);
/* The next item not skipped, or null at the end (items appended after
   darr2_itr_init are not walked). */
WV_EXPORT void *darr2_next(darr2_itr *itr);
/* Skips n items; the iterator must stand at the start of a block (as right
   after darr2_itr_init). */
WV_EXPORT void darr2_forward(darr2_itr *itr, uint32_t n);

/* 1. */
WV_EXPORT int32_t darr_validate(void);

/* ---- Bitmaps ------------------------------------------------------------------ */

/* Sets (value nonzero) or clears n bits from bit `bit` (0 to 7) of byte
   `byte`, upwards and on at bit 0 of the next byte. */
WV_EXPORT void bitmap_set_val(uint8_t *bitmap, int32_t value, uint32_t byte, uint16_t bit,
                              uint32_t n);
/*
 * The lowest position p >= from whose n bits p .. p + n - 1 all equal value
 * (0 or 1) with p + n <= to; BITMAP_NOT_FOUND when from + n > to, n is 0 or
 * there is no such run. Positions below base do not exist. With take the run
 * found is set to the other value.
 */
WV_EXPORT uint32_t bitmap_get_next_val_forward(uint8_t *bitmap, uint32_t from, uint32_t n,
                                               uint32_t to, int32_t value, int32_t take,
                                               uint32_t base);
/*
 * Next fit inside [lo, hi): a run at or after from (from is brought into the
 * region first), else one that ends at or before from. A run across from is
 * found by neither pass. BITMAP_NOT_FOUND when there is none.
 */
WV_EXPORT uint32_t bitmap_get_next_val_cycle(uint8_t *bitmap, uint32_t lo, uint32_t hi,
                                             uint32_t from, uint32_t n, int32_t value, int32_t take,
                                             uint32_t base);

WV_END_DECLS

#endif /* WV_DARR_H */
