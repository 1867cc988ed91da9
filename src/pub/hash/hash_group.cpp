// Grouped hash tables: buckets valid only under a set used-flag of their
// group, so that a large table holding few keys is emptied by clearing its
// flags and walked at the cost of its flags.
#include <string.h>

#include "base/codec.h"
#include "pub/hash/hash_internal.h"
#include "wv/hash.h"

namespace wv::hash
{
hash_table *create_in_memobj(sess_ctx *ctx, rt_memobj *obj, uint32_t size, bool clear);
}

using namespace wv::hash;

namespace
{

// The first set flag at or after from, below end; HASH_NO_FLAG when none.
// Whole words of clear flags are passed over at once.
uint32_t find_set(const uint8_t *flags, uint32_t from, uint32_t end)
{
    uint32_t i = from;
    while (i < end && (i & 7) != 0) {
        if (flags[i] != 0)
            return i;
        ++i;
    }
    while (end - i >= 8) {
        if (wv::load_ne<uint64_t>(flags + i) != 0)
            break;
        i += 8;
    }
    for (; i < end; ++i)
        if (flags[i] != 0)
            return i;
    return HASH_NO_FLAG;
}

// The bucket after the last one of group g (the last group ends at the
// table's last bucket).
uint32_t group_end(const hash_table *t, uint32_t g)
{
    uint64_t end = (static_cast<uint64_t>(g) + 1) << t->grp_shift;
    return end < t->size ? static_cast<uint32_t>(end) : t->size;
}

// The first non-empty bucket in [i, end), stored as the cursor and head; the
// cursor is left on the last bucket looked at when there is none.
void *scan(hash_table *t, uint32_t i, uint32_t end)
{
    for (; i < end; ++i) {
        t->itr_idx = i;
        if (void *h = t->arr[i].head; h != nullptr) {
            t->itr_head = h;
            return h;
        }
    }
    return nullptr;
}

void *walk_end(hash_table *t)
{
    t->itr_head = nullptr;
    return nullptr;
}

// Walks the set groups from group g on, from bucket i of the first of them.
void *walk_from(hash_table *t, uint32_t g, uint32_t i)
{
    while (g != HASH_NO_FLAG) {
        if (void *h = scan(t, i, group_end(t, g)); h != nullptr)
            return h;
        g = hash_cell_get_valid_nth_ctl(t, g + 1);
        if (g == HASH_NO_FLAG)
            break;
        i = g << t->grp_shift;
    }
    return walk_end(t);
}

hash_table *create_grouped(sess_ctx *ctx, rt_memobj *obj, uint32_t size, uint32_t grp)
{
    // The bytes of a group and the number of flags must fit the header's
    // 32-bit fields.
    if (obj == nullptr || size == 0 || grp >= (1u << 28))
        return nullptr;
    auto shift = static_cast<uint16_t>(31 - __builtin_clz(grp));
    uint64_t flags64 = (uint64_t{size} >> shift) + 1;
    if (flags64 > UINT32_MAX)
        return nullptr;
    auto n_flags = static_cast<uint32_t>(flags64);
    hash_table *t = create_in_memobj(ctx, obj, size, false);
    if (t == nullptr)
        return nullptr;
    auto *flags = static_cast<uint8_t *>(memobj_alloc(ctx, obj, n_flags, __FILE__, __LINE__));
    if (flags == nullptr) {
        memobj_release(ctx, obj, t);
        return nullptr;
    }
    if (rt_memobj_is_zero_init(obj) == 0)
        memset(flags, 0, n_flags);
    t->itr_idx = 0;
    t->itr_head = nullptr;
    t->flags = flags;
    t->n_flags = n_flags;
    t->grp_cells = 1u << shift;
    t->grp_shift = shift;
    t->grp_bytes = HASH_CELL_SIZE << shift;
    return t;
}

} // namespace

extern "C" {

hash_table *hash_create_in_memobj_v2(sess_ctx *ctx, rt_memobj *obj, uint32_t n, uint32_t grp)
{
    if (grp == 0)
        return hash_create_in_memobj(ctx, obj, n);
    uint32_t size = wv_hash_find_prime(n);
    if (size == 0)
        return nullptr;
    return create_grouped(ctx, obj, size, grp);
}

hash_table *hash_create_in_memobj_v2_without_prime(sess_ctx *ctx, rt_memobj *obj, uint32_t size,
                                                   uint32_t grp)
{
    if (grp == 0)
        return hash_create_in_memobj_ex(ctx, obj, size, 0);
    return create_grouped(ctx, obj, size, grp);
}

uint32_t hash_cell_get_valid_nth_ctl(hash_table *table, uint32_t from)
{
    if (table == nullptr || table->flags == nullptr || from >= table->n_flags)
        return HASH_NO_FLAG;
    return find_set(table->flags, from, table->n_flags);
}

uint32_t hash_cell_flag_get_first_nth(hash_table *table)
{
    return hash_cell_get_valid_nth_ctl(table, 0);
}

void hash_get_flag_used_cells(hash_table *table, uint32_t *n_flags, uint32_t *n_used)
{
    if (table == nullptr)
        return;
    uint32_t used = 0;
    if (table->flags != nullptr)
        for (uint32_t i = 0; i < table->n_flags; ++i)
            used += table->flags[i] != 0 ? 1 : 0;
    if (n_flags != nullptr)
        *n_flags = table->n_flags;
    if (n_used != nullptr)
        *n_used = used;
}

void *hash_get_first_cell_v2(hash_table *table)
{
    if (table == nullptr)
        return nullptr;
    uint32_t g = hash_cell_flag_get_first_nth(table);
    if (g == HASH_NO_FLAG)
        return walk_end(table);
    return walk_from(table, g, g << table->grp_shift);
}

void *hash_get_next_cell_v2(hash_table *table)
{
    if (table == nullptr || table->grp_cells == 0)
        return nullptr;
    uint64_t i = static_cast<uint64_t>(table->itr_idx) + 1;
    if (i >= table->size)
        return walk_end(table);
    uint32_t g = static_cast<uint32_t>(i >> table->grp_shift);
    if (g >= table->n_flags || table->flags[g] == 0) {
        g = hash_cell_get_valid_nth_ctl(table, g + 1);
        if (g == HASH_NO_FLAG)
            return walk_end(table);
        i = static_cast<uint64_t>(g) << table->grp_shift;
        if (i >= table->size)
            return walk_end(table);
    }
    return walk_from(table, g, static_cast<uint32_t>(i));
}

} // extern "C"
