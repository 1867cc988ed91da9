// Segmented growing tables: each extension appends a segment as large as
// the table so far, so the bucket count doubles and no bucket moves.
#include "wv/dhash.h"

#include <string.h>

#include "pub/hash/hash_internal.h"
#include "wv/wv_ecode.h"

using namespace wv::hash;

namespace
{

// The memory a table allocates from, by its kind.
struct Src {
    // kind chooses which of heap and memobj is used; the other one stays null.
    uint16_t kind;
    mem_heap *heap;
    rt_memobj *memobj;

    void *alloc(sess_ctx *ctx, uint64_t len) const
    {
        switch (kind) {
        case DHASH_MEM_HEAP:
            return heap_alloc(ctx, heap, len, __FILE__, __LINE__);
        case DHASH_MEM_MEMOBJ:
            return memobj_alloc(ctx, memobj, len, __FILE__, __LINE__);
        default:
            // Any kind other than heap or memory object is served by general memory.
            return general_alloc(ctx, len, __FILE__, __LINE__);
        }
    }

    // Heap pieces go with the heap.
    void release(sess_ctx *ctx, void *p) const
    {
        if (kind == DHASH_MEM_GENERAL)
            mem_free(ctx, p);
        else if (kind == DHASH_MEM_MEMOBJ)
            memobj_release(ctx, memobj, p);
    }
};

uint16_t floor_log2(uint32_t x)
{
    // __builtin_clz is undefined for 0, and callers pass at least 2. Example: floor_log2(1000) is
    // 9.
    return static_cast<uint16_t>(31 - __builtin_clz(x));
}

uint32_t seg_cells(const dhash *t, uint32_t i)
{
    // bound holds each segment's first bucket number, so segment i covers buckets bound[i] up to
    // bound[i + 1].
    return t->bound[i + 1] - t->bound[i];
}

void point_entries(hash_cell **ptrs, hash_cell *cells, uint32_t n)
{
    // Each bucket pointer starts out aimed at its own bucket.
    for (uint32_t j = 0; j < n; ++j)
        ptrs[j] = &cells[j];
}

// The bucket-pointer and bucket arrays of a segment of n buckets; false
// (nothing kept) when either cannot be had.
bool make_segment(sess_ctx *ctx, const Src &src, uint32_t n, hash_cell ***ptrs, hash_cell **cells)
{
    *ptrs = static_cast<hash_cell **>(src.alloc(ctx, mul_add(n, sizeof(hash_cell *), 0)));
    if (*ptrs == nullptr)
        return false;
    *cells = static_cast<hash_cell *>(src.alloc(ctx, mul_add(n, sizeof(hash_cell), 0)));
    // The pointer array is given back so that a failed segment leaves nothing allocated.
    if (*cells == nullptr) {
        src.release(ctx, *ptrs);
        *ptrs = nullptr;
        return false;
    }
    return true;
}

// Segments (each list up to its first empty slot), the auxiliary array and
// the header.
void release_all(sess_ctx *ctx, const Src &src, dhash *t)
{
    // Slots are filled in order from 0, so the first null one ends the list. The header is zeroed
    // before the first segment is made, which lets a half-built table stop here too.
    for (uint32_t i = 0; i < DHASH_MAX_SEG && t->ptrs[i] != nullptr; ++i)
        src.release(ctx, t->ptrs[i]);
    for (uint32_t i = 0; i < DHASH_MAX_SEG && t->cells[i] != nullptr; ++i)
        src.release(ctx, t->cells[i]);
    src.release(ctx, t->aux);
    src.release(ctx, t);
}

dhash *create(sess_ctx *ctx, const Src &src, uint32_t n, uint32_t max)
{
    // For n of at least DHASH_MIN_CELLS the first segment is n rounded down to a power of two.
    // Example: n 1000 gives level 9 and n0 512; max 10000 gives m 13 and budget k 4.
    uint32_t base = n > DHASH_MIN_CELLS ? n : DHASH_MIN_CELLS;
    uint16_t level = floor_log2(base);
    uint32_t n0 = 1u << level;
    uint16_t m = max >= 2 ? floor_log2(max) : 1;
    uint16_t k = m > level ? static_cast<uint16_t>(m - level) : 0;

    auto *t = static_cast<dhash *>(src.alloc(ctx, sizeof(dhash)));
    if (t == nullptr)
        return nullptr;
    memset(t, 0, sizeof *t);
    t->kind = src.kind;
    t->heap = src.heap;
    t->memobj = src.memobj;
    if (!make_segment(ctx, src, n0, &t->ptrs[0], &t->cells[0])) {
        release_all(ctx, src, t);
        return nullptr;
    }
    t->n_cells = n0;
    t->level = level;
    t->bound[1] = n0;
    t->budget = k;
    if (k > 0) {
        // Example: k 4 gives 2^7 + 1 = 129 entries.
        uint64_t count = (uint64_t{1} << (2 * k - 1)) + 1;
        t->aux = static_cast<uint32_t *>(src.alloc(ctx, mul_add(count, sizeof(uint32_t), 0)));
        if (t->aux == nullptr) {
            release_all(ctx, src, t);
            return nullptr;
        }
    }
    dhash_reset(t);
    return t;
}

int32_t extend(sess_ctx *ctx, dhash *t, const Src &src)
{
    // The request is refused when no segment slot is left or when doubling n_cells would pass 32
    // bits.
    if (t == nullptr || t->last + 1 >= DHASH_MAX_SEG || t->n_cells > UINT32_MAX / 2)
        return DHASH_REFUSED;
    uint32_t n = t->n_cells;
    hash_cell **ptrs = nullptr;
    hash_cell *cells = nullptr;
    if (!make_segment(ctx, src, n, &ptrs, &cells))
        return EC_OUT_OF_MEMORY;
    // The new buckets are zeroed and their pointers are null; they are aimed at their buckets only
    // by dhash_reset.
    memset(ptrs, 0, uint64_t{n} * sizeof *ptrs);
    memset(cells, 0, uint64_t{n} * sizeof *cells);
    // Example: a 512-bucket table with last 0 gains segment 1, with bound[1] 512 and bound[2]
    // 1024, and level rises from 9 to 10.
    uint16_t i = static_cast<uint16_t>(t->last + 1);
    t->ptrs[i] = ptrs;
    t->cells[i] = cells;
    t->bound[i] = n;
    t->bound[i + 1] = 2 * n;
    t->n_cells = 2 * n;
    ++t->level;
    t->last = i;
    return 0;
}

} // namespace

extern "C" {

dhash *dhash_create(sess_ctx *ctx, uint32_t n, uint32_t max)
{
    return create(ctx, Src{DHASH_MEM_GENERAL, nullptr, nullptr}, n, max);
}

dhash *dhash_create_in_heap(sess_ctx *ctx, mem_heap *heap, uint32_t n, uint32_t max)
{
    if (heap == nullptr)
        return nullptr;
    return create(ctx, Src{DHASH_MEM_HEAP, heap, nullptr}, n, max);
}

dhash *dhash_create_in_memobj(sess_ctx *ctx, rt_memobj *obj, uint32_t n, uint32_t max)
{
    if (obj == nullptr)
        return nullptr;
    return create(ctx, Src{DHASH_MEM_MEMOBJ, nullptr, obj}, n, max);
}

void dhash_reset(dhash *table)
{
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i <= table->last; ++i) {
        uint32_t n = seg_cells(table, i);
        memset(table->cells[i], 0, uint64_t{n} * sizeof(hash_cell));
        point_entries(table->ptrs[i], table->cells[i], n);
    }
}

int32_t dhash_extend_low_for_normal(sess_ctx *ctx, dhash *table)
{
    return extend(ctx, table, Src{DHASH_MEM_GENERAL, nullptr, nullptr});
}

int32_t dhash_extend_low_for_heap(sess_ctx *ctx, dhash *table, mem_heap *heap)
{
    // Heap tables grow only within the budget they were created with.
    if (table == nullptr || heap == nullptr || table->last >= table->budget)
        return DHASH_REFUSED;
    // last counts the extensions made so far, because segment 0 comes from creation, so a budget
    // of k allows k extensions.
    return extend(ctx, table, Src{DHASH_MEM_HEAP, heap, nullptr});
}

int32_t dhash_extend_low_for_memobj(sess_ctx *ctx, dhash *table, rt_memobj *obj)
{
    if (obj == nullptr)
        return DHASH_REFUSED;
    return extend(ctx, table, Src{DHASH_MEM_MEMOBJ, nullptr, obj});
}

int32_t dhash_extend_low(sess_ctx *ctx, dhash *table)
{
    if (table == nullptr)
        return DHASH_REFUSED;
    // The source is the one recorded at creation.
    switch (table->kind) {
    case DHASH_MEM_HEAP:
        return dhash_extend_low_for_heap(ctx, table, table->heap);
    case DHASH_MEM_MEMOBJ:
        return dhash_extend_low_for_memobj(ctx, table, table->memobj);
    default:
        return dhash_extend_low_for_normal(ctx, table);
    }
}

void dhash_table_free(sess_ctx *ctx, dhash *table)
{
    // Only general memory is freed here; heap and memory-object tables go
    // with their source or through dhash_table_free_by_memobj.
    if (table == nullptr || table->kind != DHASH_MEM_GENERAL)
        return;
    release_all(ctx, Src{DHASH_MEM_GENERAL, nullptr, nullptr}, table);
}

void dhash_table_free_by_memobj(sess_ctx *ctx, dhash *table, rt_memobj *obj)
{
    if (table == nullptr || obj == nullptr)
        return;
    // The table is released with the given object whatever kind it was created with.
    release_all(ctx, Src{DHASH_MEM_MEMOBJ, nullptr, obj}, table);
}

} // extern "C"
