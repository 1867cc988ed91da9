/*
 * The runtime's chained hash table.
 *
 * The table owns only its bucket array: the nodes are the callers' own
 * records, which carry the chain link in a field of their choosing. Callers
 * push a new node at the head of its bucket and search a chain from the head
 * comparing the full key. Every module finds a key's bucket the same way:
 *
 *   bucket = (fold XOR 0x62946A4F) mod size         (wv_hash_bucket below)
 *
 * with the fold of a text from wv_hash_get_fold or hash_get_fold_ex (the
 * byte sum with ASCII letters folded to upper case) and a prime size from
 * wv_hash_find_prime.
 *
 * Except in a region heap, the header and its buckets lie in one block, the
 * buckets right behind the 72-byte header; hash_space_calc gives the block's
 * size, (size + 5) x 16 bytes.
 *
 * Grouped tables keep a used-flag per group of 2^shift buckets: a bucket is
 * valid only while its group's flag is set. Whoever links the first node into
 * a group whose flag is clear first clears that group's buckets (grp_bytes
 * bytes from bucket g << shift; the last group ends at the table's last
 * bucket) and then sets the flag. Such a table is emptied by clearing its
 * flags (hash_reset_v2) and walked group by group.
 *
 * A size that cannot be had (more expected entries than
 * WV_HASH_MAX_ENTRIES, or a block beyond what the memory source serves) fails
 * like an exhausted source: null.
 *
 * Tables have no lock: callers serialise all access.
 */
#ifndef WV_HASH_H
#define WV_HASH_H

#include <pthread.h>

/* Spin locks are POSIX.1-2001 types, which the C library hides in strict ISO C modes
   unless a feature macro asks for them: stop here with the remedy rather
   than at the first type missing. */
#if defined(__GLIBC__) && (!defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200112L)
#error "wv/hash.h needs POSIX: compile in a gnu mode or with -D_POSIX_C_SOURCE=200809L"
#endif

#include "darr.h"
#include "wv_base.h"

WV_BEGIN_DECLS

struct rt_memobj;
struct mem_heap;

#define WV_HASH_XOR 0x62946A4Fu
/* The most expected entries wv_hash_find_prime serves. */
#define WV_HASH_MAX_ENTRIES 2147483548u
#define HASH_HEADER_SIZE 72
#define HASH_CELL_SIZE 16
/* What the flag searches give when no flag is found. */
#define HASH_NO_FLAG 0xFFFFFFFFu

/* One bucket: the chain head, and a word cleared with the bucket and
   otherwise left to the caller. */
typedef struct hash_cell {
    void *head;
    uint64_t aux;
} hash_cell;

WV_STATIC_ASSERT(sizeof(hash_cell) == HASH_CELL_SIZE, "hash_cell size");

typedef struct hash_table {
    uint32_t size; /* buckets */
    uint32_t pad0;
    hash_cell *arr;
    uint32_t count; /* kept for the callers */
    uint32_t pad1;
    uint64_t count64; /* kept for the callers */
    uint32_t itr_idx; /* bucket last looked at by a walk */
    uint32_t pad2;
    void *itr_head; /* head returned last; null once a walk has ended */
    uint8_t *flags; /* grouped tables: one byte per group, nonzero set */
    uint32_t n_flags;
    uint32_t grp_cells; /* buckets per group; 0: a table without groups */
    uint16_t grp_shift; /* log2 grp_cells */
    uint16_t pad3;
    uint32_t grp_bytes; /* 16 x grp_cells */
} hash_table;

WV_STATIC_ASSERT(offsetof(hash_table, arr) == 8, "hash_table.arr");
WV_STATIC_ASSERT(offsetof(hash_table, count) == 16, "hash_table.count");
WV_STATIC_ASSERT(offsetof(hash_table, count64) == 24, "hash_table.count64");
WV_STATIC_ASSERT(offsetof(hash_table, itr_idx) == 32, "hash_table.itr_idx");
WV_STATIC_ASSERT(offsetof(hash_table, itr_head) == 40, "hash_table.itr_head");
WV_STATIC_ASSERT(offsetof(hash_table, flags) == 48, "hash_table.flags");
WV_STATIC_ASSERT(offsetof(hash_table, n_flags) == 56, "hash_table.n_flags");
WV_STATIC_ASSERT(offsetof(hash_table, grp_cells) == 60, "hash_table.grp_cells");
WV_STATIC_ASSERT(offsetof(hash_table, grp_shift) == 64, "hash_table.grp_shift");
WV_STATIC_ASSERT(offsetof(hash_table, grp_bytes) == 68, "hash_table.grp_bytes");
WV_STATIC_ASSERT(sizeof(hash_table) == HASH_HEADER_SIZE, "hash_table size");

/* Wide buckets: six words each, all zero at creation, the caller's. */
typedef struct hash_cell2 {
    uint64_t w[6];
} hash_cell2;

typedef struct hash_table2 {
    uint32_t size;
    uint32_t pad0;
    hash_cell2 *arr;
} hash_table2;

WV_STATIC_ASSERT(sizeof(hash_cell2) == 48, "hash_cell2 size");
WV_STATIC_ASSERT(offsetof(hash_table2, arr) == 8, "hash_table2.arr");

/* Slot tables of 8-byte and 4-byte slots (not cleared at creation). */
typedef struct hash_table5 {
    uint32_t size;
    uint32_t zero;
    uint64_t *slots;
} hash_table5;

typedef struct hash_table6 {
    uint32_t size;
    uint32_t zero;
    uint32_t *slots;
} hash_table6;

WV_STATIC_ASSERT(offsetof(hash_table5, slots) == 8, "hash_table5.slots");
WV_STATIC_ASSERT(offsetof(hash_table6, slots) == 8, "hash_table6.slots");

/* A table, a block array for its nodes and a spin lock for their users. */
typedef struct hash_table3 {
    hash_table *table;
    uint32_t zero;
    uint32_t pad0;
    darr2 *arr;
    pthread_spinlock_t lock;
    uint32_t pad1;
} hash_table3;

WV_STATIC_ASSERT(offsetof(hash_table3, zero) == 8, "hash_table3.zero");
WV_STATIC_ASSERT(offsetof(hash_table3, arr) == 16, "hash_table3.arr");
WV_STATIC_ASSERT(offsetof(hash_table3, lock) == 24, "hash_table3.lock");
WV_STATIC_ASSERT(sizeof(hash_table3) == 32, "hash_table3 size");

/* The bucket of a fold in a table of size buckets. */
static inline uint32_t wv_hash_bucket(uint32_t fold, uint32_t size)
{
    return (fold ^ WV_HASH_XOR) % size;
}

/* ---- Folds and sizes ----------------------------------------------------------- */

/* Fold of a NUL-terminated text (0 for null). */
WV_EXPORT uint32_t wv_hash_get_fold(const char *key);
/* Fold of len bytes; 0 when len is 0. */
WV_EXPORT uint32_t hash_get_fold_ex(const void *bytes, uint32_t len);
/* Prime bucket count for n expected entries; 0 when n exceeds
   WV_HASH_MAX_ENTRIES. */
WV_EXPORT uint32_t wv_hash_find_prime(uint32_t n);
/* Writes wv_hash_find_prime(n) to *size and returns (size + 5) x 16; 0 (and
   size 0) when n exceeds WV_HASH_MAX_ENTRIES. */
WV_EXPORT uint64_t hash_space_calc(uint32_t n, uint32_t *size);

/* ---- Creation ------------------------------------------------------------------ */

/* One block from mem_malloc_ex tagged with file and line; buckets cleared. */
WV_EXPORT hash_table *wv_hash_create(sess_ctx *ctx, uint32_t n, const char *file, uint32_t line);
/* One block from os_malloc; buckets cleared. */
WV_EXPORT hash_table *hash_create_from_os(uint32_t n);
/* mem_malloc_ex when from_general is nonzero, else os_malloc. */
WV_EXPORT hash_table *hash_create_low(sess_ctx *ctx, uint32_t n, int32_t from_general,
                                      const char *file, uint32_t line);
/* In the caller's space of hash_space_calc(n) bytes; only the chain heads
   are cleared. Returns space (null for a null space or an impossible n). */
WV_EXPORT hash_table *hash_create_ex(uint32_t n, void *space);
/* Header and buckets as two pieces of the heap; buckets not cleared (reset
   the table unless the heap hands out zeroed memory). */
WV_EXPORT hash_table *hash_create_in_heap(sess_ctx *ctx, struct mem_heap *heap, uint32_t n);
WV_EXPORT hash_table *hash_create_in_heap_without_prime(sess_ctx *ctx, struct mem_heap *heap,
                                                        uint32_t size);
/* One block from the memory object, cleared unless the object hands out
   zeroed memory. */
WV_EXPORT hash_table *hash_create_in_memobj(sess_ctx *ctx, struct rt_memobj *obj, uint32_t n);
/* use_prime zero: n is the bucket count itself. */
WV_EXPORT hash_table *hash_create_in_memobj_ex(sess_ctx *ctx, struct rt_memobj *obj, uint32_t n,
                                               int32_t use_prime);
WV_EXPORT hash_table *hash_create_in_memobj_after_dhash(sess_ctx *ctx, struct rt_memobj *obj,
                                                        uint32_t size);
/* Grouped tables: groups of the largest power of two of buckets not above
   grp (grp 0: a plain table); buckets not cleared, flags cleared unless the
   object hands out zeroed memory. */
WV_EXPORT hash_table *hash_create_in_memobj_v2(sess_ctx *ctx, struct rt_memobj *obj, uint32_t n,
                                               uint32_t grp);
WV_EXPORT hash_table *hash_create_in_memobj_v2_without_prime(sess_ctx *ctx, struct rt_memobj *obj,
                                                             uint32_t size, uint32_t grp);
/* In the caller's space of (size + 5) x 16 bytes. */
WV_EXPORT hash_table *hash_create_with_space(void *space, uint32_t size);
/* In bytes of the caller's space, for n expected entries or as many fewer as
   fit (at least 1); buckets cleared. Null when not even one fits. */
WV_EXPORT hash_table *hash_create_with_space2(void *space, uint32_t n, uint32_t bytes);
WV_EXPORT hash_table *hash_create_with_space_without_reset(void *space, uint32_t size);

/* ---- Clearing and release ---------------------------------------------------------- */

WV_EXPORT void wv_hash_reset(hash_table *table);
/* Grouped tables: the flags only; others: every bucket. */
WV_EXPORT void hash_reset_v2(hash_table *table);
WV_EXPORT void hash_reset_arrary_flag(hash_table *table);
/* For wv_hash_create tables; null ignored. */
WV_EXPORT void wv_hash_table_free(sess_ctx *ctx, hash_table *table);
/* For hash_create_from_os tables; null ignored. */
WV_EXPORT void hash_table_free_from_os(hash_table *table);
WV_EXPORT void hash_table_free_low(sess_ctx *ctx, hash_table *table, int32_t from_general);
/* Through the memory object's free function (heap objects have none: the
   table goes with the heap). A grouped table's flags go with it. */
WV_EXPORT void hash_table_free_by_memobj(sess_ctx *ctx, hash_table *table, struct rt_memobj *obj);

/* ---- Walk of a grouped table (chain heads, not nodes) --------------------------------- */

WV_EXPORT void *hash_get_first_cell_v2(hash_table *table);
/* Only after hash_get_first_cell_v2 returned a head. */
WV_EXPORT void *hash_get_next_cell_v2(hash_table *table);
WV_EXPORT uint32_t hash_cell_flag_get_first_nth(hash_table *table);
WV_EXPORT uint32_t hash_cell_get_valid_nth_ctl(hash_table *table, uint32_t from);
/* The number of flags and of set flags; a null table writes nothing. */
WV_EXPORT void hash_get_flag_used_cells(hash_table *table, uint32_t *n_flags, uint32_t *n_used);

/* ---- Other records ----------------------------------------------------------------------- */

WV_EXPORT hash_table2 *wv_hash_create2(sess_ctx *ctx, uint32_t n);
WV_EXPORT void wv_hash_table_free2(sess_ctx *ctx, hash_table2 *table);
WV_EXPORT void wv_hash_reset2(hash_table2 *table);

/* The record from mem_malloc_ex, its table from wv_hash_create and its block
   array (new blocks cleared) from the memory object; null when any part
   cannot be made. */
WV_EXPORT hash_table3 *hash_create3_ex(sess_ctx *ctx, struct rt_memobj *obj, uint32_t n,
                                       uint32_t per_blk, uint32_t item_size, const char *file,
                                       uint32_t line);
WV_EXPORT void hash_free3(sess_ctx *ctx, hash_table3 *rec);

/* n + 1 bytes of 0xFF from the memory object. */
WV_EXPORT uint8_t *hash_cell_conflict_flag_create(sess_ctx *ctx, struct rt_memobj *obj, uint32_t n);
WV_EXPORT hash_table5 *hash_create_in_memobj_with_hash5(sess_ctx *ctx, struct rt_memobj *obj,
                                                        uint32_t n);
WV_EXPORT hash_table6 *hash_create_in_memobj_with_hash6(sess_ctx *ctx, struct rt_memobj *obj,
                                                        uint32_t n);
WV_EXPORT void hash_free5(sess_ctx *ctx, struct rt_memobj *obj, hash_table5 *table);
WV_EXPORT void hash_free6(sess_ctx *ctx, struct rt_memobj *obj, hash_table6 *table);

WV_END_DECLS

#endif /* WV_HASH_H */
