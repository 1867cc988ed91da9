// The index over the time-zone region table: one node per row, in a host
// hash table keyed by the fold of the upper-cased name. Built and torn down
// by the host outside concurrent use; lookups scan the table while it is
// not ready.
#include <string.h>

#include "wv/calc_var.h"
#include "wv/hash.h"
#include "wv/mem2.h"
#include "wv/utl_misc.h"
#include "wv/utl_str.h"
#include "wv/wvtime_cmp.h"

wvtime_time_zone_index global_time_zone_info = {0, 0, nullptr, nullptr, nullptr};

namespace
{

constexpr uint32_t kBuckets = 1000;
constexpr uint32_t kBucketSalt = 0x62946A4Fu;
// The longest region name has 32 characters; a name that does not fit the
// key buffer cannot be one.
constexpr size_t kKeyBuffer = 152;

// The upper-cased key of a name and its fold; false when it cannot be a
// region name by its length.
bool fold_of(const char *name, uint32_t *fold)
{
    const size_t len = strnlen(name, kKeyBuffer);
    if (len >= kKeyBuffer)
        return false;
    char key[kKeyBuffer];
    memcpy(key, name, len + 1);
    wv_strupr(key);
    *fold = utl_hash_get_bkdr_fold(key, static_cast<uint32_t>(len));
    return true;
}

// ASCII letters only, whatever the process locale says.
bool ascii_equal_nocase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        const unsigned char ua = (ca >= 'a' && ca <= 'z') ? ca - 32 : ca;
        const unsigned char ub = (cb >= 'a' && cb <= 'z') ? cb - 32 : cb;
        if (ua != ub)
            return false;
        if (ca == 0)
            return true;
    }
}

hash_cell *bucket_of(uint32_t fold)
{
    auto *table = static_cast<hash_table *>(global_time_zone_info.table);
    return &table->arr[(fold ^ kBucketSalt) % table->size];
}

} // namespace

WV_EXPORT void wvtime_time_zone_deinit_low(sess_ctx *session)
{
    wvtime_time_zone_index &ix = global_time_zone_info;
    ix.ready = 0;
    while (ix.first != nullptr) {
        wvtime_time_zone_node *node = ix.first;
        ix.first = node->next;
        if (ix.first != nullptr)
            ix.first->prev = nullptr;
        --ix.count;
        mem2_tfree(session, node);
    }
    ix.last = nullptr;
    if (ix.table != nullptr && global_calc_hook.hash_free_fn != nullptr)
        global_calc_hook.hash_free_fn(session, ix.table);
    ix.table = nullptr;
}

WV_EXPORT void wvtime_time_zone_deinit(sess_ctx *session)
{
    if (global_time_zone_info.ready == 1)
        wvtime_time_zone_deinit_low(session);
}

WV_EXPORT void wvtime_time_zone_init(sess_ctx *session)
{
    wvtime_time_zone_index &ix = global_time_zone_info;
    // A second build would leak the first one's nodes and table.
    if (ix.ready == 1)
        wvtime_time_zone_deinit_low(session);
    ix.ready = 0;
    // Without the host's callbacks there is no table to hang the nodes on
    // (nor a way to give it back): lookups keep scanning.
    if (global_calc_hook.hash_create_fn == nullptr || global_calc_hook.hash_free_fn == nullptr)
        return;
    ix.table = global_calc_hook.hash_create_fn(session, kBuckets, __FILE__, __LINE__);
    if (ix.table == nullptr)
        return;
    if (static_cast<hash_table *>(ix.table)->size == 0) {
        wvtime_time_zone_deinit_low(session);
        return;
    }
    for (const wvtime_time_zone_row &row : global_time_zone) {
        uint32_t fold = 0;
        fold_of(row.name, &fold);
        auto *node = static_cast<wvtime_time_zone_node *>(mem2_talloc_with_flinfo(
            session, sizeof(wvtime_time_zone_node), nullptr, __FILE__, __LINE__));
        if (node == nullptr) {
            wvtime_time_zone_deinit_low(session);
            return;
        }
        node->row = &row;
        node->fold = fold;
        node->pad = 0;
        node->next = nullptr;
        node->prev = ix.last;
        if (ix.last != nullptr)
            ix.last->next = node;
        else
            ix.first = node;
        ix.last = node;
        ++ix.count;
        hash_cell *cell = bucket_of(fold);
        node->bucket_next = static_cast<wvtime_time_zone_node *>(cell->head);
        cell->head = node;
    }
    ix.ready = 1;
}

WV_EXPORT int32_t wvtime_time_zone_is_valid(const char *name, char *out)
{
    if (name == nullptr)
        return 0;
    const wvtime_time_zone_row *hit = nullptr;
    if (global_time_zone_info.ready == 1) {
        uint32_t fold = 0;
        if (!fold_of(name, &fold))
            return 0;
        for (auto *n = static_cast<wvtime_time_zone_node *>(bucket_of(fold)->head); n != nullptr;
             n = n->bucket_next) {
            if (n->fold == fold && ascii_equal_nocase(n->row->name, name)) {
                hit = n->row;
                break;
            }
        }
    } else {
        if (strnlen(name, kKeyBuffer) >= kKeyBuffer)
            return 0;
        for (const wvtime_time_zone_row &row : global_time_zone) {
            if (ascii_equal_nocase(row.name, name)) {
                hit = &row;
                break;
            }
        }
    }
    if (hit == nullptr)
        return 0;
    memcpy(out, hit->offset, 7);
    return 1;
}
