/*
 * Growing hash tables over the buckets of wv/hash.h (16-byte buckets whose
 * first word heads a chain of the caller's nodes).
 *
 * dhash: a table of segments. It starts with one segment of a power-of-two
 * number of buckets (at least 65,536) and grows by appending a segment as
 * large as the whole table so far, so the bucket count doubles and no
 * existing bucket moves. Segment i covers the global bucket indexes
 * bound[i] to bound[i + 1] - 1. Each segment also has an array of bucket
 * pointers, one per bucket: creation and dhash_reset point entry j at bucket
 * j of the same segment, an extension leaves the new segment's entries null.
 * How keys map to global indexes, what a null entry stands for and how nodes
 * move into a new segment are the callers' affair.
 *
 * dhash2: growth by rebuilding. A table twice as large is made in a fresh
 * memory source kept in one of the caller's two slots; the caller moves its
 * nodes there; the old source is then destroyed whole. The slot marker says
 * where the newest source is: 1 slot B, 2 slot A.
 *
 * No locks: callers serialise every use, extension and clean-up included.
 */
#ifndef WV_DHASH_H
#define WV_DHASH_H

#include "hash.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct mem_heap;

#define DHASH_MAX_SEG 64
#define DHASH_MIN_CELLS 100000u /* the first segment holds the power of two below */

/* Memory kinds of a dhash. */
#define DHASH_MEM_GENERAL 0
#define DHASH_MEM_HEAP 1
#define DHASH_MEM_MEMOBJ 2

/* Kinds of a dhash2 source (any other value: general allocation). */
#define DHASH2_KIND_MEMOBJ 2
#define DHASH2_KIND_HEAP 3
/* Slot markers. */
#define DHASH2_NEW_IN_B 1
#define DHASH2_NEW_IN_A 2
/* The fresh sources' first block. */
#define DHASH2_SRC_LEN 1024

/* Refusal of an extension (memory shortage gives EC_OUT_OF_MEMORY). */
#define DHASH_REFUSED (-1)

typedef struct dhash {
    uint32_t n_cells;                  /* total buckets N, a power of two */
    uint16_t level;                    /* log2 N */
    uint16_t last;                     /* index of the last segment */
    uint32_t bound[DHASH_MAX_SEG + 1]; /* first global index of each segment */
    uint32_t pad0;
    hash_cell **ptrs[DHASH_MAX_SEG]; /* bucket-pointer arrays */
    hash_cell *cells[DHASH_MAX_SEG]; /* bucket arrays */
    uint16_t kind;                   /* DHASH_MEM_* */
    uint16_t pad1[3];
    struct mem_heap *heap;    /* kind 1 */
    struct rt_memobj *memobj; /* kind 2 */
    uint16_t budget;          /* times the table may double (k) */
    uint16_t pad2[3];
    uint32_t *aux;   /* 2^(2k - 1) + 1 values; null when k is 0 */
    uint32_t val[2]; /* zero at creation; the callers' */
} dhash;

WV_STATIC_ASSERT(offsetof(dhash, level) == 4, "dhash.level");
WV_STATIC_ASSERT(offsetof(dhash, last) == 6, "dhash.last");
WV_STATIC_ASSERT(offsetof(dhash, bound) == 8, "dhash.bound");
WV_STATIC_ASSERT(offsetof(dhash, ptrs) == 272, "dhash.ptrs");
WV_STATIC_ASSERT(offsetof(dhash, cells) == 784, "dhash.cells");
WV_STATIC_ASSERT(offsetof(dhash, kind) == 1296, "dhash.kind");
WV_STATIC_ASSERT(offsetof(dhash, heap) == 1304, "dhash.heap");
WV_STATIC_ASSERT(offsetof(dhash, memobj) == 1312, "dhash.memobj");
WV_STATIC_ASSERT(offsetof(dhash, budget) == 1320, "dhash.budget");
WV_STATIC_ASSERT(offsetof(dhash, aux) == 1328, "dhash.aux");
WV_STATIC_ASSERT(offsetof(dhash, val) == 1336, "dhash.val");
WV_STATIC_ASSERT(sizeof(dhash) == 1344, "dhash size");

/* ---- dhash ---------------------------------------------------------------------- */

/* The table for n expected entries that may double up to max; null when an
   allocation fails or a size cannot be had. */
WV_EXPORT dhash *dhash_create(sess_ctx *ctx, uint32_t n, uint32_t max);
WV_EXPORT dhash *dhash_create_in_heap(sess_ctx *ctx, struct mem_heap *heap, uint32_t n,
                                      uint32_t max);
WV_EXPORT dhash *dhash_create_in_memobj(sess_ctx *ctx, struct rt_memobj *obj, uint32_t n,
                                        uint32_t max);
/* Empties every bucket of every segment and points every entry at its own
   bucket. */
WV_EXPORT void dhash_reset(dhash *table);
/* Appends one segment: 0, EC_OUT_OF_MEMORY (the table unchanged), or
   DHASH_REFUSED (64 segments, 2N beyond 32 bits, or a heap table at its
   budget). */
WV_EXPORT int32_t dhash_extend_low(sess_ctx *ctx, dhash *table);
WV_EXPORT int32_t dhash_extend_low_for_normal(sess_ctx *ctx, dhash *table);
WV_EXPORT int32_t dhash_extend_low_for_heap(sess_ctx *ctx, dhash *table, struct mem_heap *heap);
WV_EXPORT int32_t dhash_extend_low_for_memobj(sess_ctx *ctx, dhash *table, struct rt_memobj *obj);
/* Frees a general-memory table: segments, auxiliary array, header. Null
   ignored. A heap table goes with its heap. */
WV_EXPORT void dhash_table_free(sess_ctx *ctx, dhash *table);
/* The same through the memory object's free function. */
WV_EXPORT void dhash_table_free_by_memobj(sess_ctx *ctx, dhash *table, struct rt_memobj *obj);

/* ---- dhash2 --------------------------------------------------------------------- */

/*
 * The new table for 2 x count expected entries, or null. Kinds 2 and 3 make
 * a fresh source (a fast-heap memory object, a region heap) in the free slot:
 * slot B with marker 1 when slot A holds a source, else slot A with marker 2;
 * when the slot to be used is still taken (the last clean-up was not made),
 * nothing is made and null is returned. Other kinds allocate the table from
 * mem_malloc_ex and leave the slots alone.
 */
WV_EXPORT hash_table *dhash2_extend_low(sess_ctx *ctx, int32_t count, void **slot_a, void **slot_b,
                                        uint16_t kind, uint16_t *marker);
WV_EXPORT hash_table *dhash2_extend_in_memobj(sess_ctx *ctx, int32_t count, void **slot_a,
                                              void **slot_b, uint16_t *marker);
WV_EXPORT hash_table *dhash2_extend_in_heap(sess_ctx *ctx, int32_t count, void **slot_a,
                                            void **slot_b, uint16_t *marker);
WV_EXPORT hash_table *dhash2_extend_in_mem(sess_ctx *ctx, int32_t count);

/* Destroys the old source once the nodes have moved: slot A's with marker 1,
   else slot B's; the slot is emptied. Kind 2 rt_memobj_destroy, 3
   mem_heap_free, other os_free. */
WV_EXPORT void dhash2_clean_old_after_rehash(sess_ctx *ctx, void **slot_a, void **slot_b,
                                             uint16_t marker, uint16_t kind);
WV_EXPORT void dhash2_clean_old_after_rehash_for_memobj(sess_ctx *ctx, void **slot_a, void **slot_b,
                                                        uint16_t marker);
WV_EXPORT void dhash2_clean_old_after_rehash_for_heap(sess_ctx *ctx, void **slot_a, void **slot_b,
                                                      uint16_t marker);
WV_EXPORT void dhash2_clean_old_after_rehash_for_normal(sess_ctx *ctx, void **slot_a, void **slot_b,
                                                        uint16_t marker);

WV_END_DECLS

#endif /* WV_DHASH_H */
