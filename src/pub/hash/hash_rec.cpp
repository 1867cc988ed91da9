// The other records of the hash module: tables of wide buckets, slot
// tables, conflict flags and the combined record of a table, a block array
// and a spin lock. What their words hold is their callers' affair.
#include <string.h>

#include "pub/hash/hash_internal.h"
#include "wv/hash.h"

using namespace wv::hash;

namespace
{

// A slot table: the header and n slots of slot_size bytes in one block.
template <typename Table>
Table *create_slots(sess_ctx *ctx, rt_memobj *obj, uint32_t n, uint64_t slot_size)
{
    // A slot table is made only from a memory object, so it is always given back through
    // memobj_release with that same object.
    if (obj == nullptr)
        return nullptr;
    // The header and slots come as one block; mul_add yields UINT64_MAX on overflow, which
    // memobj_alloc refuses, so an oversized n fails like an exhausted source. Example: n = 1000
    // eight-byte slots asks for 8000 bytes plus sizeof(Table).
    auto *t = static_cast<Table *>(
        memobj_alloc(ctx, obj, mul_add(n, slot_size, sizeof(Table)), __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    t->size = n;
    t->zero = 0;
    // The slots begin right after the header, so releasing the header releases them too.
    t->slots = reinterpret_cast<decltype(t->slots)>(t + 1);
    return t;
}

} // namespace

extern "C" {

/* ---- Wide buckets ------------------------------------------------------------- */

hash_table2 *wv_hash_create2(sess_ctx *ctx, uint32_t n)
{
    uint32_t size = wv_hash_find_prime(n);
    if (size == 0)
        return nullptr;
    // The header and all size buckets share one general_alloc block; a total above UINT32_MAX is
    // refused there.
    auto *t = static_cast<hash_table2 *>(general_alloc(
        ctx, mul_add(size, sizeof(hash_cell2), sizeof(hash_table2)), __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    t->size = size;
    t->pad0 = 0;
    t->arr = reinterpret_cast<hash_cell2 *>(t + 1);
    // The buckets are cleared by the same function that later empties the table.
    wv_hash_reset2(t);
    return t;
}

void wv_hash_reset2(hash_table2 *table)
{
    if (table != nullptr && table->arr != nullptr)
        memset(table->arr, 0, static_cast<size_t>(table->size) * sizeof(hash_cell2));
}

void wv_hash_table_free2(sess_ctx *ctx, hash_table2 *table)
{
    // Header and buckets are one block, so one mem_free releases both.
    if (table != nullptr)
        mem_free(ctx, table);
}

/* ---- Combined record ------------------------------------------------------------ */

hash_table3 *hash_create3_ex(sess_ctx *ctx, rt_memobj *obj, uint32_t n, uint32_t per_blk,
                             uint32_t item_size, const char *file, uint32_t line)
{
    auto *rec = static_cast<hash_table3 *>(mem_malloc_ex(ctx, sizeof(hash_table3), file, line));
    if (rec == nullptr)
        return nullptr;
    // With the record zeroed, arr is still null when the hash table could not be made, so the
    // single check below covers both failures.
    memset(rec, 0, sizeof *rec);
    rec->table = wv_hash_create(ctx, n, file, line);
    if (rec->table != nullptr)
        rec->arr = darr2_create_ex(ctx, obj, per_blk, item_size, 1, file, line);
    if (rec->arr == nullptr) {
        // The table made before the failed array goes back with the record.
        wv_hash_table_free(ctx, rec->table);
        mem_free(ctx, rec);
        return nullptr;
    }
    // The lock is set up only once both parts exist, so the failure path has no lock to destroy.
    pthread_spin_init(&rec->lock, PTHREAD_PROCESS_PRIVATE);
    return rec;
}

void hash_free3(sess_ctx *ctx, hash_table3 *rec)
{
    if (rec == nullptr)
        return;
    darr2_free(ctx, rec->arr);
    pthread_spin_destroy(&rec->lock);
    wv_hash_table_free(ctx, rec->table);
    mem_free(ctx, rec);
}

/* ---- Conflict flags and slot tables ------------------------------------------------ */

uint8_t *hash_cell_conflict_flag_create(sess_ctx *ctx, rt_memobj *obj, uint32_t n)
{
    if (obj == nullptr)
        return nullptr;
    // One byte more than n is allocated, and every byte of it is set to 0xFF.
    uint64_t bytes = static_cast<uint64_t>(n) + 1;
    auto *f = static_cast<uint8_t *>(memobj_alloc(ctx, obj, bytes, __FILE__, __LINE__));
    if (f != nullptr)
        memset(f, 0xFF, bytes);
    return f;
}

hash_table5 *hash_create_in_memobj_with_hash5(sess_ctx *ctx, rt_memobj *obj, uint32_t n)
{
    // Slots of 8 bytes each.
    return create_slots<hash_table5>(ctx, obj, n, sizeof(uint64_t));
}

hash_table6 *hash_create_in_memobj_with_hash6(sess_ctx *ctx, rt_memobj *obj, uint32_t n)
{
    // Slots of 4 bytes each.
    return create_slots<hash_table6>(ctx, obj, n, sizeof(uint32_t));
}

void hash_free5(sess_ctx *ctx, rt_memobj *obj, hash_table5 *table)
{
    // memobj_release does nothing without a memory object, so obj must be the one the table came
    // from.
    if (table != nullptr)
        memobj_release(ctx, obj, table);
}

void hash_free6(sess_ctx *ctx, rt_memobj *obj, hash_table6 *table)
{
    if (table != nullptr)
        memobj_release(ctx, obj, table);
}

} // extern "C"
