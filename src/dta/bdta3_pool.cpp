// The column-data pool of an operator that builds many batches of one
// shape, the registration record that remembers every column data made for
// it, and shell column data (accessors and null flags over the caller's
// cells).
#include <string.h>

#include "dta/bdta3_internal.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"
#include "wv/wverr.h"

using namespace wv::dta;

namespace
{

// Bytes in a mebibyte; it turns size_mb into bytes and is the floor below which the halving retry
// in bdta3_coldata_pool_create stops.
constexpr uint64_t kMiB = 1024ull * 1024ull;
// Byte size used when bdta3_coldata_pool_create is given 0 MB. It is under kMiB, so a failed
// default pool gets no smaller retry.
constexpr uint64_t kDefaultPool = 8192;
// bdta3_coldata_dealloc_low keeps a column data for reuse only while the caller's memory object
// reports room for this many bytes; otherwise it frees it.
constexpr uint64_t kRoomToKeep = 1024;

// The kept list of a class; -1 for a column data of none of them.
int kept_index(Cls c)
{
    // Each storage class has its own kept list in the pool. Cls::none falls through to -1, and
    // dealloc_low frees such data instead of keeping it.
    switch (c) {
    case Cls::i4:
        return BDTA3_POOL_INT;
    case Cls::i8:
        return BDTA3_POOL_INT64;
    case Cls::str:
        return BDTA3_POOL_STR;
    case Cls::dec:
        return BDTA3_POOL_DEC;
    case Cls::f4:
        return BDTA3_POOL_FLOAT;
    case Cls::f8:
        return BDTA3_POOL_DOUBLE;
    case Cls::datetime:
        return BDTA3_POOL_DATETIME;
    case Cls::ivym:
        return BDTA3_POOL_IVYM;
    case Cls::ivdt:
        return BDTA3_POOL_IVDT;
    case Cls::bt_p:
        return BDTA3_POOL_BT_P;
    case Cls::mvcc:
        return BDTA3_POOL_MVCC;
    case Cls::rowid:
        return BDTA3_POOL_ROWID;
    case Cls::none:
        break;
    }
    return -1;
}

// The value array, the null flags and the record, each when present.
void free_data(sess_ctx *ctx, rt_memobj *mo, coldata *d)
{
    // A null record is a no-op, so failure paths can pass slot->data whether or not creation got
    // that far.
    if (d == nullptr)
        return;
    mo_free(ctx, mo, d->raw_values);
    mo_free(ctx, mo, d->null_flags);
    mo_free(ctx, mo, d);
}

// The pool record is allocated inside the memory object it creates, so destroying that object
// frees the record and everything taken from it. If the record's allocation fails, the new object
// is destroyed rather than leaked.
bdta3_coldata_pool *make_pool(sess_ctx *ctx, void *owner, int32_t no_mutex, uint64_t size)
{
    rt_memobj *mo = rt_memobj_mem2_pool_create_low(ctx, owner, BDTA3_COLDATA_POOL_NAME, size, size,
                                                   0, 0, 0, nullptr, __FILE__, __LINE__);
    if (mo == nullptr)
        return nullptr;
    auto *pool =
        static_cast<bdta3_coldata_pool *>(WV_DTA_ALLOC(ctx, mo, sizeof(bdta3_coldata_pool)));
    if (pool == nullptr) {
        rt_memobj_destroy(ctx, mo);
        return nullptr;
    }
    // Zeroing leaves every kept list and the spare list empty, with counts, sized and has_mutex at
    // 0, before the memory object and the optional mutex are set.
    memset(pool, 0, sizeof *pool);
    pool->memobj = mo;
    if (no_mutex == 0) {
        pool->has_mutex = 1;
        os_mutex2_create(&pool->mutex);
    }
    return pool;
}

} // namespace

/* ---- The pool ------------------------------------------------------------------- */

WV_EXPORT bdta3_coldata_pool *bdta3_coldata_pool_create(sess_ctx *ctx, int32_t no_mutex,
                                                        uint32_t size_mb)
{
    // In 64 bits: 4,096 MB is 4 GB, not a wrapped 0.
    uint64_t size = static_cast<uint64_t>(size_mb) * kMiB;
    // sized is 1 only for a pool the caller gave an explicit size; the default size leaves it 0.
    const uint32_t sized = size != 0 ? 1 : 0;
    if (size == 0)
        size = kDefaultPool;
    // Halves on each failure. Example: size_mb 16 tries 16, 8, 4, 2 and 1 MiB, then returns null
    // once a 1 MiB pool fails.
    for (;;) {
        bdta3_coldata_pool *pool = make_pool(ctx, nullptr, no_mutex, size);
        if (pool != nullptr) {
            pool->sized = sized;
            return pool;
        }
        if (size <= kMiB)
            return nullptr;
        size /= 2;
    }
}

// Takes an exact byte size and an owner, with no default and no retry; sized stays 0 from the
// zeroing in make_pool.
WV_EXPORT bdta3_coldata_pool *bdta3_coldata_pool_create_low(sess_ctx *ctx, void *owner,
                                                            int32_t no_mutex, uint32_t size_bytes)
{
    return make_pool(ctx, owner, no_mutex, size_bytes);
}

WV_EXPORT void bdta3_coldata_pool_free(sess_ctx *ctx, bdta3_coldata_pool *pool)
{
    if (pool == nullptr)
        return;
    // has_mutex is cleared before the mutex is freed, so the record never claims a mutex that is
    // gone.
    if (pool->has_mutex != 0) {
        pool->has_mutex = 0;
        os_mutex2_free(&pool->mutex);
    }
    // The record lies in the memory object it names.
    rt_memobj *mo = pool->memobj;
    // This one call frees the record, every node and every kept column data allocated from
    // pool->memobj.
    rt_memobj_destroy(ctx, mo);
}

/* ---- Registration ------------------------------------------------------------------ */

WV_EXPORT int32_t bdta3_coldata_alloc(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                      uint16_t type, uint32_t capacity)
{
    return bdta3_col_data_create_low(ctx, memobj, slot, type, capacity);
}

WV_EXPORT int32_t bdta3_col_data_create(sess_ctx *ctx, rt_memobj *memobj, bdta3_reginfo *reg,
                                        bdta3_col *slot, uint16_t type, uint32_t capacity)
{
    int32_t rc = bdta3_coldata_alloc(ctx, memobj, slot, type, capacity);
    // A failed creation gives nothing back to the caller: the partly built data is freed and the
    // slot is cleared before the error is pushed.
    if (rc < 0) {
        // What the creation built would stay in the memory object unowned.
        free_data(ctx, memobj, slot->data);
        slot->data = nullptr;
        push(ctx, rc, "bdta3_col_data_create");
        return rc;
    }
    // The first BDTA3_REG_SLOTS column data go into the fixed array. Later ones are appended to a
    // doubly linked list whose nodes come from memobj.
    if (reg->count < BDTA3_REG_SLOTS) {
        reg->slots[reg->count++] = slot->data;
        return 0;
    }
    auto *node = static_cast<coldata_node *>(WV_DTA_ALLOC(ctx, memobj, sizeof(coldata_node)));
    // If no node can be allocated, the result is still 0 and the column data stays in the slot
    // with no registration entry.
    if (node == nullptr)
        return 0;
    node->data = slot->data;
    node->zero = 0;
    node->prev = reg->extra_tail;
    node->next = nullptr;
    if (reg->extra_tail != nullptr)
        reg->extra_tail->next = node;
    else
        reg->extra_head = node;
    reg->extra_tail = node;
    reg->n_extra++;
    return 0;
}

WV_EXPORT int32_t bdta3_col_data_recreate(sess_ctx *ctx, rt_memobj *memobj, bdta3_reginfo *reg,
                                          bdta3_col *slot, uint16_t type, uint32_t capacity)
{
    // Keeps the whole slot, not just the data pointer, so a failed creation can restore it
    // exactly.
    const bdta3_col old = *slot;
    int32_t rc = bdta3_col_data_create_low(ctx, memobj, slot, type, capacity);
    if (rc < 0) {
        // The slot as it was: the old column data is still registered and
        // in use.
        free_data(ctx, memobj, slot->data);
        *slot = old;
        push(ctx, rc, "bdta3_col_data_recreate");
        return rc;
    }
    // The registration entry is swapped in place so that bdta3_reginfo_free releases the new data.
    // The old data is not freed here.
    slot->data->recreated = 1;
    for (uint16_t i = 0; i < reg->count; i++) {
        if (reg->slots[i] == old.data) {
            reg->slots[i] = slot->data;
            return 0;
        }
    }
    for (coldata_node *n = reg->extra_head; n != nullptr; n = n->next) {
        if (n->data == old.data) {
            n->data = slot->data;
            return 0;
        }
    }
    // The old data was in neither the array nor the list. The new data stays in the slot, marked
    // recreated, and no error is pushed.
    return -1;
}

/* ---- Giving back ---------------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_coldata_dealloc_low(sess_ctx *ctx, bdta3_coldata_pool *pool,
                                            rt_memobj *memobj, coldata *data, uint32_t rows)
{
    if (data == nullptr)
        return 0;
    const Cls c = class_of_data(data);
    // String data gives up its string storage first, using the caller's row count and memory
    // object.
    if (c == Cls::str)
        bdta3_coldata_str_free(ctx, memobj, data, rows);
    const int k = kept_index(c);
    if (k >= 0 && rt_memobj_has_enough_space(ctx, memobj, kRoomToKeep, nullptr) != 0) {
        // A spare node is reused before a new one is allocated from the pool.
        coldata_node *node = pool->spare_head;
        if (node != nullptr) {
            pool->spare_head = node->next;
            if (pool->spare_head != nullptr)
                pool->spare_head->prev = nullptr;
            else
                pool->spare_tail = nullptr;
            pool->n_spare--;
        } else {
            node =
                static_cast<coldata_node *>(WV_DTA_ALLOC(ctx, pool->memobj, sizeof(coldata_node)));
            // When no node can be had, the data is neither kept nor freed.
            if (node == nullptr)
                return 0;
        }
        // Pushes at the head, so the most recently given back column data of a class is first in
        // its list.
        bdta3_coldata_list &list = pool->kept[k];
        node->data = data;
        node->zero = 0;
        node->prev = nullptr;
        node->next = list.head;
        if (list.head != nullptr)
            list.head->prev = node;
        else
            list.tail = node;
        list.head = node;
        list.count++;
        return 0;
    }
    // Unkept data is freed to the pool's memory object, while the string storage above was freed
    // to the caller's memobj.
    free_data(ctx, pool->memobj, data);
    return 0;
}

WV_EXPORT int32_t bdta3_coldata_dealloc(void *owner, coldata *data)
{
    // owner must point to a bdta3_owner; its ctx and memobj are used for the free.
    const auto *o = static_cast<const bdta3_owner *>(owner);
    free_data(o->ctx, o->memobj, data);
    return 0;
}

namespace
{

// String data is released with a row count of 0 before its arrays and record are freed.
void release_registered(const bdta3_owner *o, coldata *d)
{
    if (d == nullptr)
        return;
    if (class_of_data(d) == Cls::str)
        bdta3_coldata_str_free(o->ctx, o->memobj, d, 0);
    free_data(o->ctx, o->memobj, d);
}

} // namespace

WV_EXPORT void bdta3_reginfo_free(void *owner, bdta3_reginfo *reg)
{
    if (reg == nullptr)
        return;
    const auto *o = static_cast<const bdta3_owner *>(owner);
    for (uint16_t i = 0; i < reg->count; i++)
        release_registered(o, reg->slots[i]);
    // Drains the list from the head, freeing each node, and then frees the record itself.
    while (coldata_node *n = reg->extra_head) {
        release_registered(o, n->data);
        reg->extra_head = n->next;
        if (reg->extra_head != nullptr)
            reg->extra_head->prev = nullptr;
        else
            reg->extra_tail = nullptr;
        reg->n_extra--;
        mo_free(o->ctx, o->memobj, n);
    }
    mo_free(o->ctx, o->memobj, reg);
}

/* ---- Shell column data --------------------------------------------------------------------- */

WV_EXPORT int32_t bdta3_col_data_shell_create(sess_ctx *ctx, rt_memobj *memobj, bdta3_col *slot,
                                              uint16_t type, uint32_t capacity)
{
    static const char *const kName = "bdta3_col_data_shell_create";
    auto *d = static_cast<coldata *>(WV_DTA_ALLOC(ctx, memobj, sizeof(coldata)));
    slot->data = d;
    slot->all_not_null = 0;
    slot->row_sel = nullptr;
    slot->attached = 0;
    if (d == nullptr) {
        push(ctx, kOutOfMemory, kName);
        return kOutOfMemory;
    }
    memset(d, 0, sizeof *d);
    d->capacity = capacity;
    // At least 1 byte, so a capacity of 0 still gets a non-null flag array. The memset below then
    // clears 0 bytes.
    d->null_flags = static_cast<uint8_t *>(WV_DTA_ALLOC(ctx, memobj, capacity > 0 ? capacity : 1));
    if (d->null_flags == nullptr) {
        free_data(ctx, memobj, d);
        slot->data = nullptr;
        push(ctx, kOutOfMemory, kName);
        return kOutOfMemory;
    }
    memset(d->null_flags, 0, capacity);
    const Cls c = class_of(type);
    install_members(d, c);
    uint64_t bytes = 0;
    // String and ROWID cells take 16 bytes and types 24 and 25 take 30 bytes, plus 8 bytes of
    // slack for the alignment below. Example: a string shell of capacity 100 needs 16*100+8 = 1608
    // bytes.
    if (c == Cls::str || c == Cls::rowid)
        bytes = 16ull * capacity + 8u;
    else if (type == 24 || type == 25)
        bytes = 30ull * capacity + 8u;
    if (bytes == 0)
        return 0;
    // Cell offsets are 32-bit.
    if (bytes <= BDTA3_MAX_ALLOC_BYTES)
        d->raw_values = WV_DTA_ALLOC(ctx, memobj, bytes);
    if (d->raw_values == nullptr) {
        free_data(ctx, memobj, d);
        slot->data = nullptr;
        push(ctx, kOutOfMemory, kName);
        return kOutOfMemory;
    }
    // Rounds up to a multiple of 8. Example: raw 0x1003 becomes 0x1008, and the 8 spare bytes keep
    // the cells inside the allocation.
    d->values = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(d->raw_values) + 7u) &
                                            ~static_cast<uintptr_t>(7));
    if (c == Cls::str) {
        // No local string space: every string takes its own allocation.
        d->str_start = d->str_used = d->str_end = 16u * capacity;
    }
    return 0;
}
