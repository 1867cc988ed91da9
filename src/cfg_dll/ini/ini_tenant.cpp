// The tenant cache: each tenant's own file and current values of the
// parameters, one entry per tenant. The cache's mutex guards the entries,
// each entry's mutex its nodes; the two are never held together.
#include <stdio.h>
#include <string.h>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/hash.h"
#include "wv/ini_sess.h"
#include "wv/mem2.h"
#include "wv/os_mutex.h"

// A tenant id is kept in 16 bits, and every lookup truncates the id the same way, so ids that
// differ only above bit 15 share one entry.
struct ini_tenant_entry {
    uint16_t tenant_id;
    os_mutex2 mutex;
    // Set once the mutex exists, so that ini_tenant_mutex_free frees it at most once.
    bool mutex_made;
    // [0] file values (kind 1), [1] current values (kind 2).
    struct {
        // Each list keeps its nodes in insertion order, while the table chains the same nodes by
        // parameter index.
        uint32_t count;
        ini_tenant_node *head;
        ini_tenant_node *tail;
        hash_table *table;
    } nodes[2];
    // Chain within a bucket of the cache table; prev and next link the cache's insertion-ordered
    // list.
    ini_tenant_entry *hash_next;
    ini_tenant_entry *prev;
    ini_tenant_entry *next;
    // Text nodes replaced or removed while the entry lives: a getter may
    // still be reading their text, so they go back to the pool with the
    // entry.
    ini_tenant_node *retired;
};

namespace
{

// The single global cache starts zeroed as a static. Every call that touches entries first tests
// inited.
struct tenant_cache {
    bool inited;
    mem2_pool *pool;
    os_mutex2 mutex;
    uint32_t count;
    ini_tenant_entry *head;
    ini_tenant_entry *tail;
    hash_table *table;
};

tenant_cache cache;

// The low 16 bits of the key are combined with a fixed constant and reduced modulo the table size.
// The same formula places tenant ids in the cache table and parameter indexes in the node tables.
uint32_t bucket_of(const hash_table *t, uint32_t key)
{
    return ((key & 0xffffu) ^ 0x62946a4fu) % t->size;
}

// Kind 1 maps to slot 0; every other value, including unknown ones, maps to the current-values
// slot.
int kind_slot(int32_t kind)
{
    return kind == 1 ? 0 : 1;
}

// Memory comes from the cache's pool and is zero-filled, so a new entry starts with empty lists
// and no retired nodes.
void *pool_alloc(sess_ctx *sess, size_t n)
{
    void *p = mem2_malloc_ex(sess, cache.pool, n, 0, __FILE__, __LINE__);
    if (p != nullptr) {
        memset(p, 0, n);
    }
    return p;
}

// Type 0 copies an integer, type 1 a double, and any other type copies text. A null value leaves
// the node as it was, which is zero for a fresh node.
void set_node_value(ini_tenant_node *node, const void *value)
{
    if (value == nullptr) {
        return;
    }
    switch (node->type) {
    case 0:
        memcpy(&node->int_value, value, sizeof node->int_value);
        break;
    case 1:
        memcpy(&node->dbl_value, value, sizeof node->dbl_value);
        break;
    default:
        // The caller checked the length; the text is terminated in place.
        strncpy(node->text, static_cast<const char *>(value), sizeof node->text - 1);
        node->text[sizeof node->text - 1] = '\0';
        break;
    }
}

bool text_fits(uint16_t type, const void *value)
{
    // Only type 2 with a non-null value is measured. The scan stops at 258, so a text of 257
    // characters passes and one of 258 or more fails.
    return type != 2 || value == nullptr || strnlen(static_cast<const char *>(value), 258) <= 257;
}

} // namespace

// The getters' view of a tenant's value: integers and doubles are copied out
// under the entry's lock into the calling thread's buffer; a text node is
// never changed once it is in the tables, so its text may be read after the
// lock is released.
const void *ini_tenant_value(sess_ctx *sess, uint32_t index, int32_t kind)
{
    // Each thread has its own copy, so the pointer returned for a number stays valid until the
    // same thread calls again.
    thread_local union {
        uint32_t u32;
        double dbl;
    } copy;
    // A session without a tenant entry, or a missing node, gives null.
    ini_tenant_entry *entry = sess != nullptr ? sess->tenant_ini : nullptr;
    if (entry == nullptr) {
        return nullptr;
    }
    const void *out = nullptr;
    ini_tenant_enter(entry);
    ini_tenant_node *node = ini_find_tenant_ini_node_low(sess, index, kind, entry);
    if (node != nullptr) {
        switch (node->type) {
        case 0:
            copy.u32 = static_cast<uint32_t>(node->int_value);
            out = &copy.u32;
            break;
        case 1:
            copy.dbl = node->dbl_value;
            out = &copy.dbl;
            break;
        default:
            out = node->text;
            break;
        }
    }
    ini_tenant_leave(entry);
    return out;
}

extern "C" {

// Runs once. If the table cannot be made, the pool is destroyed and inited stays false, so a later
// call can try again.
int32_t ini_tenant_sys_init(sess_ctx *sess)
{
    if (cache.inited) {
        return 0;
    }
    memset(&cache, 0, sizeof cache);
    cache.pool = mem2_pool_create_low(sess, nullptr, "INI_TENANT CACHE", 1048576, 1048576, 0, 1, 0,
                                      0, nullptr, __FILE__, __LINE__);
    if (cache.pool == nullptr) {
        fputs("INI_TENANT cache pool init failure\n", stderr);
        return -503;
    }
    cache.table = wv_hash_create(sess, 4096, __FILE__, __LINE__);
    if (cache.table == nullptr) {
        mem2_pool_destroy(sess, cache.pool);
        cache.pool = nullptr;
        return -503;
    }
    os_mutex2_create(&cache.mutex);
    cache.inited = true;
    return 0;
}

// inited is cleared first, so the cache lookups return null from then on. Each ini_tenant_ini_free
// unlinks the head, which is what moves the loop forward.
void ini_tenant_sys_deinit(sess_ctx *sess)
{
    if (!cache.inited) {
        return;
    }
    cache.inited = false;
    while (cache.head != nullptr) {
        ini_tenant_ini_free(sess, cache.head);
    }
    wv_hash_table_free(sess, cache.table);
    os_mutex2_free(&cache.mutex);
    mem2_pool_destroy(sess, cache.pool);
    memset(&cache, 0, sizeof cache);
}

int32_t ini_tenant_sys_get(void)
{
    return cache.inited ? 1 : 0;
}

void ini_tenant_sys_enter(void)
{
    os_mutex2_enter(&cache.mutex);
}

void ini_tenant_sys_leave(void)
{
    os_mutex2_exit(&cache.mutex);
}

uint32_t ini_tenant_count(void)
{
    ini_tenant_sys_enter();
    uint32_t n = cache.count;
    ini_tenant_sys_leave();
    return n;
}

int32_t ini_tenant_mutex_create(ini_tenant_entry *entry)
{
    // A failure to make it halts the process inside the OS layer.
    os_mutex2_create(&entry->mutex);
    entry->mutex_made = true;
    return 0;
}

void ini_tenant_mutex_free(ini_tenant_entry *entry)
{
    if (entry->mutex_made) {
        os_mutex2_free(&entry->mutex);
        entry->mutex_made = false;
    }
}

void ini_tenant_enter(ini_tenant_entry *entry)
{
    os_mutex2_enter(&entry->mutex);
}

void ini_tenant_leave(ini_tenant_entry *entry)
{
    os_mutex2_exit(&entry->mutex);
}

uint16_t ini_tenant_id(const ini_tenant_entry *entry)
{
    return entry->tenant_id;
}

// The caller holds the cache mutex. A missing tenant, or an uninitialised cache, gives null.
ini_tenant_entry *ini_find_tenant_ini_low(uint32_t tenant_id)
{
    if (!cache.inited) {
        return nullptr;
    }
    uint16_t id = static_cast<uint16_t>(tenant_id);
    auto *e = static_cast<ini_tenant_entry *>(cache.table->arr[bucket_of(cache.table, id)].head);
    for (; e != nullptr; e = e->hash_next) {
        if (e->tenant_id == id) {
            return e;
        }
    }
    return nullptr;
}

ini_tenant_entry *ini_find_tenant_ini(uint32_t tenant_id)
{
    if (!cache.inited) {
        return nullptr;
    }
    ini_tenant_sys_enter();
    ini_tenant_entry *e = ini_find_tenant_ini_low(tenant_id);
    ini_tenant_sys_leave();
    return e;
}

// Both node tables are sized to the parameter count. On any failure, the tables made so far and
// the entry go back, and null is returned. The entry is not added to the cache here.
ini_tenant_entry *ini_tenant_ini_allc(sess_ctx *sess, uint32_t tenant_id)
{
    auto *e = static_cast<ini_tenant_entry *>(pool_alloc(sess, sizeof(ini_tenant_entry)));
    if (e == nullptr) {
        return nullptr;
    }
    e->tenant_id = static_cast<uint16_t>(tenant_id);
    for (auto &n : e->nodes) {
        n.table = wv_hash_create(sess, ini_get_wvini_count(), __FILE__, __LINE__);
    }
    if (e->nodes[0].table == nullptr || e->nodes[1].table == nullptr ||
        ini_tenant_mutex_create(e) != 0) {
        for (auto &n : e->nodes) {
            if (n.table != nullptr) {
                wv_hash_table_free(sess, n.table);
            }
        }
        mem2_free(sess, e);
        return nullptr;
    }
    return e;
}

// The caller holds the cache mutex.
void ini_tenant_ini_add(ini_tenant_entry *entry)
{
    // The entry is appended at the tail of the list and pushed onto the front of its bucket chain.
    entry->prev = cache.tail;
    entry->next = nullptr;
    if (cache.tail != nullptr) {
        cache.tail->next = entry;
    } else {
        cache.head = entry;
    }
    cache.tail = entry;
    hash_cell &cell = cache.table->arr[bucket_of(cache.table, entry->tenant_id)];
    entry->hash_next = static_cast<ini_tenant_entry *>(cell.head);
    cell.head = entry;
    cache.count++;
}

// out_code is 0 when the entry is found or created, and -503 when allocation fails. With the cache
// uninitialised, null is returned with code 0.
ini_tenant_entry *ini_find_tenant_ini_with_alloc(sess_ctx *sess, uint32_t tenant_id,
                                                 int32_t *out_code)
{
    if (out_code != nullptr) {
        *out_code = 0;
    }
    if (!cache.inited) {
        return nullptr;
    }
    // One hold for the look-up and the insertion: two sessions attaching the
    // same tenant at once make one entry.
    ini_tenant_sys_enter();
    ini_tenant_entry *e = ini_find_tenant_ini_low(tenant_id);
    if (e == nullptr) {
        e = ini_tenant_ini_allc(sess, tenant_id);
        if (e != nullptr) {
            ini_tenant_ini_add(e);
        } else if (out_code != nullptr) {
            *out_code = -503;
        }
    }
    ini_tenant_sys_leave();
    return e;
}

void ini_tenant_ini_remove(ini_tenant_entry *entry)
{
    // Unlinks the entry from the list and from its bucket chain under the cache mutex, then clears
    // its links so no stale pointer remains.
    ini_tenant_sys_enter();
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else if (cache.head == entry) {
        cache.head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else if (cache.tail == entry) {
        cache.tail = entry->prev;
    }
    hash_cell &cell = cache.table->arr[bucket_of(cache.table, entry->tenant_id)];
    auto **link = reinterpret_cast<ini_tenant_entry **>(&cell.head);
    while (*link != nullptr && *link != entry) {
        link = &(*link)->hash_next;
    }
    if (*link == entry) {
        *link = entry->hash_next;
    }
    entry->prev = entry->next = entry->hash_next = nullptr;
    cache.count--;
    ini_tenant_sys_leave();
}

void ini_tenant_ini_free(sess_ctx *sess, ini_tenant_entry *entry)
{
    // The entry is unlinked under the cache mutex alone, and its own mutex is taken only
    // afterwards, so the two locks are never held together.
    ini_tenant_ini_remove(entry);
    ini_tenant_enter(entry);
    for (auto &n : entry->nodes) {
        wv_hash_table_free(sess, n.table);
        n.table = nullptr;
        while (n.head != nullptr) {
            ini_tenant_node *next = n.head->next;
            ini_tenant_ini_node_free_low(sess, n.head);
            n.head = next;
        }
        n.tail = nullptr;
        n.count = 0;
    }
    // Retired text nodes are returned only now, when no getter can still reach the entry through
    // the cache.
    while (entry->retired != nullptr) {
        ini_tenant_node *next = entry->retired->next;
        ini_tenant_ini_node_free_low(sess, entry->retired);
        entry->retired = next;
    }
    ini_tenant_leave(entry);
    // The mutex is freed after it is released, and the entry memory goes back to the pool last.
    ini_tenant_mutex_free(entry);
    mem2_free(sess, entry);
}

// The caller holds the entry mutex. Only the low 16 bits of the index are compared, and a node
// must also carry the entry's tenant id to match.
ini_tenant_node *ini_find_tenant_ini_node_low(sess_ctx *sess, uint32_t index, int32_t kind,
                                              ini_tenant_entry *entry)
{
    (void)sess;
    auto &list = entry->nodes[kind_slot(kind)];
    if (list.table == nullptr) {
        return nullptr;
    }
    uint32_t key = index & 0xffffu;
    auto *n = static_cast<ini_tenant_node *>(list.table->arr[bucket_of(list.table, key)].head);
    for (; n != nullptr; n = n->hash_next) {
        if (n->index == key && n->tenant_id == entry->tenant_id) {
            return n;
        }
    }
    return nullptr;
}

ini_tenant_node *ini_find_tenant_ini_node(sess_ctx *sess, uint32_t index, int32_t kind,
                                          ini_tenant_entry *entry)
{
    ini_tenant_enter(entry);
    ini_tenant_node *n = ini_find_tenant_ini_node_low(sess, index, kind, entry);
    ini_tenant_leave(entry);
    return n;
}

// Returns null when the cache is not initialised, the text is too long, or allocation fails. The
// node comes back unlinked.
ini_tenant_node *ini_tenant_ini_node_allc(sess_ctx *sess, uint32_t index, uint16_t type,
                                          uint16_t kind, const void *value, uint16_t tenant_id)
{
    if (!cache.inited || !text_fits(type, value)) {
        return nullptr;
    }
    auto *n = static_cast<ini_tenant_node *>(pool_alloc(sess, sizeof(ini_tenant_node)));
    if (n == nullptr) {
        return nullptr;
    }
    n->index = index;
    n->type = type;
    n->kind = kind;
    n->tenant_id = tenant_id;
    set_node_value(n, value);
    return n;
}

// The copy is detached from all lists and tables, and the caller owns it in pool memory.
ini_tenant_node *ini_tenant_ini_node_cpy_with_allc(sess_ctx *sess, const ini_tenant_node *node)
{
    if (!cache.inited) {
        return nullptr;
    }
    auto *n = static_cast<ini_tenant_node *>(pool_alloc(sess, sizeof(ini_tenant_node)));
    if (n != nullptr) {
        memcpy(n, node, sizeof *n);
        n->hash_next = n->prev = n->next = nullptr;
    }
    return n;
}

// The caller holds the entry mutex. The list is chosen from node->kind, so the kind must be set
// before the call.
void ini_tenant_ini_node_add_low(ini_tenant_entry *entry, ini_tenant_node *node)
{
    auto &list = entry->nodes[kind_slot(node->kind)];
    node->prev = list.tail;
    node->next = nullptr;
    if (list.tail != nullptr) {
        list.tail->next = node;
    } else {
        list.head = node;
    }
    list.tail = node;
    list.count++;
    hash_cell &cell = list.table->arr[bucket_of(list.table, node->index)];
    node->hash_next = static_cast<ini_tenant_node *>(cell.head);
    cell.head = node;
}

// Text nodes always go to the retired list, whatever free_it says. Other nodes are freed when
// free_it is set; otherwise they are detached with next cleared.
void ini_tenant_ini_node_remove_low(sess_ctx *sess, ini_tenant_entry *entry, ini_tenant_node *node,
                                    int32_t free_it)
{
    auto &list = entry->nodes[kind_slot(node->kind)];
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        list.head = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        list.tail = node->prev;
    }
    list.count--;
    hash_cell &cell = list.table->arr[bucket_of(list.table, node->index)];
    auto **link = reinterpret_cast<ini_tenant_node **>(&cell.head);
    while (*link != nullptr && *link != node) {
        link = &(*link)->hash_next;
    }
    if (*link == node) {
        *link = node->hash_next;
    }
    node->hash_next = node->prev = nullptr;
    if (node->type == 2) {
        // A getter may hold the text; it stays until the entry goes.
        node->next = entry->retired;
        entry->retired = node;
    } else if (free_it) {
        ini_tenant_ini_node_free_low(sess, node);
    } else {
        node->next = nullptr;
    }
}

void ini_tenant_ini_node_free_low(sess_ctx *sess, ini_tenant_node *node)
{
    if (node != nullptr) {
        mem2_free(sess, node);
    }
}

void ini_tenant_ini_node_free(sess_ctx *sess, ini_tenant_entry *entry, ini_tenant_node *node)
{
    (void)entry;
    ini_tenant_ini_node_free_low(sess, node);
}

// Number nodes are updated in place, and their type may switch between 0 and 1. Text on either
// side makes a new node that replaces the old one; if that allocation fails, the old node stays.
// Returns a copy the caller must free, or null on a too-long text or a failed allocation.
ini_tenant_node *ini_tenant_mod_ini_mem(sess_ctx *sess, uint32_t index, uint16_t type,
                                        uint16_t kind, const void *value, ini_tenant_entry *entry)
{
    if (!text_fits(type, value)) {
        return nullptr;
    }
    ini_tenant_enter(entry);
    ini_tenant_node *node = ini_find_tenant_ini_node_low(sess, index, kind, entry);
    if (node != nullptr && node->type != 2 && type != 2) {
        node->type = type;
        set_node_value(node, value);
    } else {
        // A text is never changed in place (see ini_tenant_value): a new node
        // replaces the old one.
        ini_tenant_node *fresh =
            ini_tenant_ini_node_allc(sess, index, type, kind, value, entry->tenant_id);
        if (fresh != nullptr) {
            if (node != nullptr) {
                ini_tenant_ini_node_remove_low(sess, entry, node, 1);
            }
            ini_tenant_ini_node_add_low(entry, fresh);
        }
        node = fresh;
    }
    ini_tenant_node *copy =
        node != nullptr ? ini_tenant_ini_node_cpy_with_allc(sess, node) : nullptr;
    ini_tenant_leave(entry);
    return copy;
}

// Returns a copy of the removed node, or null when the tenant has no node for that index and kind.
ini_tenant_node *ini_tenant_clear_ini_mem(sess_ctx *sess, uint32_t index, int32_t kind,
                                          ini_tenant_entry *entry)
{
    ini_tenant_enter(entry);
    ini_tenant_node *copy = nullptr;
    ini_tenant_node *node = ini_find_tenant_ini_node_low(sess, index, kind, entry);
    if (node != nullptr) {
        copy = ini_tenant_ini_node_cpy_with_allc(sess, node);
        ini_tenant_ini_node_remove_low(sess, entry, node, 1);
    }
    ini_tenant_leave(entry);
    return copy;
}

} // extern "C"
