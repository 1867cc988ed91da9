// The result-set cache's store. Two chained tables of 500 buckets find the
// entries by the key of their texts (prepare) and by that key plus the
// parameter folds (execute); a recency list orders them for eviction. The
// keys only choose a bucket: a match compares the identity, the texts and
// the parameters whole.
#include "wpi/core/rs_cache.h"

#include <string.h>

#include <initializer_list>

#include "wpi/core/desc.h"
#include "wpi/core/wpi_pub.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/hash.h"
#include "wv/os_mutex.h"
#include "wv/utl_sys.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"

namespace
{

constexpr uint32_t kBucketMix = 0x62946A4Fu;
constexpr uint64_t kMegabyte = 1048576u;
constexpr int16_t kParamOutput = 4;
constexpr int32_t kUtf16Code = 12;

// A data-at-execution length: the value comes later, so it cannot key
// anything.
bool at_exec(int64_t len)
{
    // -2 and every length at or below -100 count as data at execution; -1 (NULL) and 0 do not.
    return len == -2 || len <= -100;
}

void heap_free(void *p)
{
    di_free(&wpi_mem_mgmt, p);
}

wpi_sql_info_node *&key_head(wpi_rs_cache_info *c, int32_t key)
{
    // The key table always has WPI_RS_BUCKETS buckets, while the entry table has n_buckets2, which
    // grow_entries changes, so the same key can land in different buckets of the two tables.
    return c->hash1[wpi_rs_bucket(key, WPI_RS_BUCKETS)];
}

wpi_cr_node *&entry_head(wpi_rs_cache_info *c, int32_t key)
{
    return c->hash2[wpi_rs_bucket(key, c->n_buckets2)];
}

// Both chains are doubly linked, so that unlinking never walks one: all
// entries of one SQL text share a bucket of the key table.
template <class N> void chain_push(N *&head, N *n)
{
    // The pushed node becomes the head and its old chain links are overwritten, so it must not
    // still be on a chain of the same table.
    n->chain_prev = nullptr;
    n->chain = head;
    if (head != nullptr)
        head->chain_prev = n;
    head = n;
}

template <class N> void chain_unlink(N *&head, N *n)
{
    (n->chain_prev != nullptr ? n->chain_prev->chain : head) = n->chain;
    if (n->chain != nullptr)
        n->chain->chain_prev = n->chain_prev;
    n->chain = n->chain_prev = nullptr;
}

// The entry table grows with the entries, so that a look-up among many
// entries of one text walks a short chain. A table that cannot grow keeps
// its size: only the walks get longer.
void grow_entries(wpi_rs_cache_info *c)
{
    // With n_buckets2 at 500, the table grows once more than 1000 entries are cached, and it grows
    // to 1001 buckets; above 2^26 buckets it never grows.
    if (static_cast<uint64_t>(c->n_cached) <= 2ull * c->n_buckets2 || c->n_buckets2 > (1u << 26))
        return;
    const uint32_t n = c->n_buckets2 * 2 + 1;
    auto *t = static_cast<wpi_cr_node **>(
        di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(sizeof(void *)) * n, __FILE__, __LINE__));
    if (t == nullptr)
        return;
    memset(t, 0, sizeof(void *) * n);
    // Every stored entry is on the recency list, so this walk rehashes all of them. chain_push
    // rewrites each node's links, so the old chains are abandoned rather than unlinked.
    for (wpi_cr_node *e = c->first; e != nullptr; e = e->lru_next)
        chain_push(t[wpi_rs_bucket(e->key, n)], e);
    di_free(&wpi_mem_mgmt, c->hash2);
    c->hash2 = t;
    c->n_buckets2 = n;
}

wpi_cr_node *&lru_head(wpi_rs_cache_info *c)
{
    return c->first;
}

wpi_cr_node *&lru_tail(wpi_rs_cache_info *c)
{
    return c->last;
}

// Holds the cache mutex for one scope. Copying is deleted so that one guard never exits twice.
class Guard
{
  public:
    explicit Guard(wpi_rs_cache_info *c) : m_(&c->mutex) { os_mutex2_enter(m_); }
    ~Guard() { os_mutex2_exit(m_); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

  private:
    os_mutex2 *m_;
};

// Who asked, as a connection's primary block holds it or as a node keeps it.
struct Who {
    const char *user;
    const char *host;
    uint16_t port;
};

// The Who points into the arrays of id, so it is valid only while id lives.
Who who_of(const wpi_rs_ident &id)
{
    return {id.user, id.host, id.port};
}

bool same_texts(const wpi_sql_info_node *n, const Who &who, const char *name, const char *schema,
                const char *sql)
{
    // The port is tested first because it is the cheapest. A node without SQL text never matches.
    return n->ident.port == who.port && strcmp(n->ident.user, who.user) == 0 &&
           strcmp(n->ident.host, who.host) == 0 && strcmp(n->name, name) == 0 &&
           strcmp(n->schema, schema) == 0 && n->sql != nullptr && strcmp(n->sql, sql) == 0;
}

void lru_unlink(wpi_rs_cache_info *c, wpi_cr_node *n)
{
    (n->lru_prev != nullptr ? n->lru_prev->lru_next : lru_head(c)) = n->lru_next;
    (n->lru_next != nullptr ? n->lru_next->lru_prev : lru_tail(c)) = n->lru_prev;
    n->lru_prev = n->lru_next = nullptr;
}

void lru_push_head(wpi_rs_cache_info *c, wpi_cr_node *n)
{
    n->lru_prev = nullptr;
    n->lru_next = lru_head(c);
    (lru_head(c) != nullptr ? lru_head(c)->lru_prev : lru_tail(c)) = n;
    lru_head(c) = n;
}

void lru_touch(wpi_rs_cache_info *c, wpi_cr_node *n)
{
    // A node already at the head stays where it is. Each hit moves its node to the head, so the
    // tail is always the least recently used entry.
    if (lru_head(c) != n) {
        lru_unlink(c, n);
        lru_push_head(c, n);
    }
}

// Nodes unlinked under the mutex wait here, chained through lru_next, to be
// freed once it is released.
struct Doomed {
    wpi_cr_node *first = nullptr;
    void add(wpi_cr_node *n)
    {
        n->lru_next = first;
        first = n;
    }
    // Each Doomed is declared before its Guard, so it is destroyed after the Guard and frees nodes
    // with the mutex already released.
    ~Doomed()
    {
        while (first != nullptr) {
            wpi_cr_node *next = first->lru_next;
            wpi_free_cr_node(first);
            first = next;
        }
    }
};

// Row 0 of parameter i (from 1) as the application bound it.
struct Bound {
    const ad_rec *ad;
    const ipd_rec *ipd;
    void *data;
    int64_t len;
};

bool bound_value(const wpi_stmt *stmt, uint16_t i, Bound *out)
{
    // Only row 0 is read, shifted by the bind offset when one is set. The result is false when
    // either record of parameter i is missing.
    const wpi_desc *apd = stmt->cur_apd;
    out->ad = wpi_ad_rec(apd, i);
    out->ipd = wpi_ipd_rec(&stmt->ipd, i);
    if (out->ad == nullptr || out->ipd == nullptr)
        return false;
    const int64_t off = apd->bind_offset != nullptr ? *apd->bind_offset : 0;
    wpi_get_nth_row_ad_data(out->ad, apd->bind_type, apd->ind_bind_type, 0, off, &out->data,
                            &out->len);
    return true;
}

} // namespace

void wpi_rs_ident_of_con(const wpi_con *con, wpi_rs_ident *out)
{
    // The output is zeroed first, so a missing connection or primary block gives an empty user and
    // host and port 0.
    memset(out, 0, sizeof *out);
    if (con == nullptr || con->svr == nullptr)
        return;
    const wpi_key_info &k = con->svr->key;
    static_assert(sizeof out->user >= sizeof k.user && sizeof out->host >= sizeof k.server);
    // Whole arrays are copied and then the last byte is forced to NUL, so even an unterminated
    // source gives terminated strings.
    memcpy(out->user, k.user, sizeof k.user);
    memcpy(out->host, k.server, sizeof k.server);
    out->user[sizeof out->user - 1] = '\0';
    out->host[sizeof out->host - 1] = '\0';
    out->port = k.port;
}

int32_t wpi_rs_text_key(const char *name, const char *schema, const char *sql)
{
    // Addition is commutative, so texts swapped between name, schema and sql give the same key.
    // This is why a match still compares the texts whole.
    return static_cast<int32_t>(wv_hash_get_fold(name) + wv_hash_get_fold(schema) +
                                wv_hash_get_fold(sql));
}

uint32_t wpi_rs_bucket(int32_t key, uint32_t n)
{
    // The mix is applied before the modulo. Only the modulo depends on n, so one key falls in
    // different buckets of tables of different sizes.
    return (static_cast<uint32_t>(key) ^ kBucketMix) % n;
}

uint64_t wpi_rs_cache_limit(const wpi_rs_cache_info *cache)
{
    // A capacity of 8 gives 8 * 1048576 = 8388608 bytes. A capacity of zero or below gives 0,
    // under which only entries of length 0 can be stored.
    return cache->capacity > 0 ? static_cast<uint64_t>(cache->capacity) * kMegabyte : 0;
}

// ---- Nodes -----------------------------------------------------------------------------------

void wpi_free_sql_info_node(wpi_sql_info_node *node)
{
    if (node == nullptr)
        return;
    // The loop stops at once when params is null, even if n_params is nonzero.
    for (uint16_t i = 0; node->params != nullptr && i < node->n_params; ++i)
        heap_free(node->params[i].data);
    heap_free(node->params);
    for (wpi_desc *d : {node->ipd, node->ird}) {
        if (d != nullptr) {
            wpi_deinit_desc(d);
            heap_free(d);
        }
    }
    heap_free(node->sql);
    heap_free(node);
}

void wpi_free_cr_node(wpi_cr_node *node)
{
    if (node == nullptr)
        return;
    wpi_free_sql_info_node(node->info);
    heap_free(node->data);
    heap_free(node->offsets);
    heap_free(node);
}

bool wpi_cr_params_is_same(const wpi_sql_info_node *a, const wpi_sql_info_node *b)
{
    if (a->n_params != b->n_params)
        return false;
    for (uint16_t i = 0; i < a->n_params; ++i) {
        const wpi_cr_param &x = a->params[i];
        const wpi_cr_param &y = b->params[i];
        // Two NULLs match whatever their types are.
        if (x.len == -1 && y.len == -1)
            continue;
        // After the equality test, x.len < 0 means both values carry the same negative marker, and
        // such a marker never counts as a match.
        if (x.ctype != y.ctype || x.len != y.len || x.len < 0)
            return false;
        if (x.len > 0 && memcmp(x.data, y.data, static_cast<size_t>(x.len)) != 0)
            return false;
    }
    return true;
}

bool wpi_cr_bind_params_is_same(const wpi_sql_info_node *info, const wpi_stmt *stmt)
{
    // If more parameters are stored than the statement has bound records, they cannot match.
    if (info->n_params > wpi_get_desc_count(stmt->cur_apd))
        return false;
    for (uint16_t i = 0; i < info->n_params; ++i) {
        Bound v;
        if (!bound_value(stmt, static_cast<uint16_t>(i + 1), &v))
            return false;
        const int32_t ctype = v.ad->dtype.concise_type;
        const bool fixed = wpi_ctype_is_fix_len(ctype) != 0;
        int64_t len = v.len;
        if (at_exec(len))
            return false;
        // Null data is accepted only as NULL (-1), or as length 0 for a variable-length C type.
        if (v.data == nullptr && (fixed ? len != -1 : len != -1 && len != 0))
            return false;
        // With local code kUtf16Code, an odd byte length loses its last byte before the
        // comparison: 7 bytes compare as 6.
        if (ctype == WSQL_C_NCHAR && v.ad->zone.local_code == kUtf16Code && len > 0 && len % 2 != 0)
            len -= 1;
        const wpi_cr_param &p = info->params[i];
        if (p.len == -1 && len == -1)
            continue;
        if (p.len == -1 || len == -1)
            return false;
        // A fixed-length type compares its type's full length, whatever length was bound.
        if (fixed && len >= 0)
            len = wpi_get_fix_ctype_len(ctype);
        // A length marker the node could not have copied (a NUL-terminated
        // text among them) never matches.
        if (len < 0 || p.ctype != ctype || p.sql_type != v.ipd->dtype_fields.concise_type ||
            p.len != len)
            return false;
        if (len > 0 && (v.data == nullptr || memcmp(p.data, v.data, static_cast<size_t>(len)) != 0))
            return false;
    }
    return true;
}

// ---- Store -----------------------------------------------------------------------------------

wpi_sql_info_node *wpi_chk_sql_exists(wpi_rs_cache_info *cache, const wpi_rs_ident *ident,
                                      const char *name, const char *schema, const char *sql)
{
    const int32_t key = wpi_rs_text_key(name, schema, sql);
    Guard g(cache);
    const Who who = who_of(*ident);
    for (wpi_sql_info_node *n = key_head(cache, key); n != nullptr; n = n->chain) {
        // Only an info node whose entry exists and is still valid counts. The hit takes a
        // reference on that entry but leaves its place in the recency list unchanged.
        if (n->key == key && n->cr != nullptr && n->cr->invalid == 0 &&
            same_texts(n, who, name, schema, sql)) {
            n->cr->refs++;
            return n;
        }
    }
    return nullptr;
}

wpi_cr_node *wpi_chk_cr_node_exists_with_param(wpi_stmt *stmt, uint16_t n_params,
                                               wpi_rs_cache_info *cache, const char *name,
                                               const char *schema, int32_t *check)
{
    *check = 0;
    if (stmt->cur_apd == nullptr || wpi_get_desc_count(stmt->cur_apd) < n_params)
        return nullptr;
    uint32_t folds = 0;
    for (uint16_t i = 1; i <= n_params; ++i) {
        Bound v;
        // A missing record, an unbound parameter or a parameter with direction kParamOutput rules
        // out a look-up.
        if (!bound_value(stmt, i, &v) || v.ad->bound == 0 || v.ipd->direction == kParamOutput)
            return nullptr;
        // A data-at-execution value adds nothing to the fold, but wpi_cr_bind_params_is_same
        // rejects it for every candidate, so the look-up misses.
        if (at_exec(v.len))
            continue;
        const int32_t ctype = v.ad->dtype.concise_type;
        const uint32_t types =
            static_cast<uint32_t>(ctype) + static_cast<uint32_t>(v.ipd->dtype_fields.concise_type);
        // Each value adds its C and SQL type codes plus the fold of its bytes. NULL, or an empty
        // variable-length value, adds only the types.
        if (v.data != nullptr) {
            folds += types + wpi_get_param_val_fold(ctype, v.data, v.len);
        } else if (v.len == -1 || (wpi_ctype_is_fix_len(ctype) == 0 && v.len == 0)) {
            folds += types;
        }
    }
    const char *sql = stmt->sql != nullptr ? stmt->sql : "";
    const int32_t text_key = wpi_rs_text_key(name, schema, sql);
    // The addition wraps in 32 bits: a text key of -1 plus folds of 3 gives key 2.
    const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(text_key) + folds);
    static const char kNone[] = "";
    const con_svr_info *blk = stmt->con != nullptr ? stmt->con->svr : nullptr;
    // Without a connection or primary block, the identity is empty strings and port 0, the same
    // result wpi_rs_ident_of_con gives.
    const Who who =
        blk != nullptr ? Who{blk->key.user, blk->key.server, blk->key.port} : Who{kNone, kNone, 0};
    Guard g(cache);
    for (wpi_cr_node *n = entry_head(cache, key); n != nullptr; n = n->chain) {
        // The cheap tests of key, validity and count run before the text and value comparisons.
        if (n->key != key || n->invalid != 0 || n->info->n_params != n_params ||
            !same_texts(n->info, who, name, schema, sql) ||
            !wpi_cr_bind_params_is_same(n->info, stmt))
            continue;
        n->refs++;
        lru_touch(cache, n);
        // A refresh_freq of 0 turns checking off. Otherwise the first hit more than refresh_freq
        // ticks after last_check gets *check 1 and resets last_check, so later hits in the same
        // period get 0.
        if (cache->refresh_freq != 0) {
            const uint64_t now = wv_get_tick_count();
            if (now - n->last_check > static_cast<uint64_t>(cache->refresh_freq)) {
                n->last_check = now;
                *check = 1;
            }
        }
        return n;
    }
    return nullptr;
}

int32_t wpi_add_cr_node(wpi_rs_cache_info *cache, wpi_cr_node *node)
{
    Doomed doomed;
    const uint64_t limit = wpi_rs_cache_limit(cache);
    // The node is too large for the cache at all, so the Doomed frees it on return, with no mutex
    // taken.
    if (node->len > limit) {
        doomed.add(node);
        return 0;
    }
    const wpi_sql_info_node *info = node->info;
    Guard g(cache);
    const Who who = who_of(info->ident);
    // Only the first valid entry with the same texts and parameters is considered.
    for (wpi_cr_node *o = entry_head(cache, node->key); o != nullptr; o = o->chain) {
        if (o->key != node->key || o->invalid != 0 ||
            !same_texts(o->info, who, info->name, info->schema, info->sql) ||
            !wpi_cr_params_is_same(o->info, info))
            continue;
        // When the rows are identical, the stored entry is refreshed and kept, and the new node is
        // dropped.
        if (o->rows == node->rows && o->len == node->len &&
            (node->len == 0 || memcmp(o->data, node->data, node->len) == 0)) {
            lru_touch(cache, o);
            o->last_check = wv_get_tick_count();
            doomed.add(node);
            return 0;
        }
        // Different rows replace the old entry. An entry still in use is only marked invalid, so
        // its holders can keep reading it and the last release frees it. An unused entry is
        // removed now.
        if (o->refs > 0) {
            o->invalid = 1;
        } else {
            wpi_rm_cr_node_from_hash(cache, o);
            doomed.add(o);
        }
        break;
    }
    // Eviction starts at the least recently used end and skips entries in use. If only entries in
    // use remain and the node still does not fit, the node is refused.
    for (wpi_cr_node *v = lru_tail(cache); cache->bytes_used + node->len > limit;) {
        while (v != nullptr && v->refs > 0)
            v = v->lru_prev;
        if (v == nullptr) {
            doomed.add(node);
            return 0;
        }
        wpi_cr_node *prev = v->lru_prev;
        wpi_rm_cr_node_from_hash(cache, v);
        doomed.add(v);
        v = prev;
    }
    // The info node goes into the key table under its text key, and the cr node into the entry
    // table under the text key plus the folds.
    node->info->cr = node;
    chain_push(key_head(cache, node->info->key), node->info);
    node->last_check = wv_get_tick_count();
    chain_push(entry_head(cache, node->key), node);
    lru_push_head(cache, node);
    cache->n_cached++;
    cache->bytes_used += node->len;
    grow_entries(cache);
    return 0;
}

void wpi_dec_cr_ref(wpi_rs_cache_info *cache, wpi_cr_node *node, int32_t stale)
{
    Doomed doomed;
    Guard g(cache);
    // A release without a reference would free a node another holder
    // reads: the count never goes below 0.
    if (node->refs > 0)
        node->refs--;
    // The last release frees an entry that is invalid or stale. A stale release while others still
    // hold the entry only marks it invalid, so the last holder frees it.
    if (node->refs == 0 && (node->invalid != 0 || stale != 0)) {
        wpi_rm_cr_node_from_hash(cache, node);
        doomed.add(node);
    } else if (stale != 0) {
        node->invalid = 1;
    }
}

wpi_cr_node *wpi_rm_cr_node_from_hash(wpi_rs_cache_info *cache, wpi_cr_node *node)
{
    chain_unlink(key_head(cache, node->info->key), node->info);
    chain_unlink(entry_head(cache, node->key), node);
    // The successor is read first because lru_unlink clears the links.
    wpi_cr_node *next = node->lru_next;
    lru_unlink(cache, node);
    cache->n_cached--;
    cache->bytes_used -= node->len;
    return next;
}

void wpi_rs_cache_clear(wpi_rs_cache_info *cache)
{
    Doomed doomed;
    Guard g(cache);
    // Every node is removed and freed, whatever its reference count.
    for (wpi_cr_node *n = lru_head(cache); n != nullptr;) {
        wpi_cr_node *next = wpi_rm_cr_node_from_hash(cache, n);
        doomed.add(n);
        n = next;
    }
}

wpi_rs_cache_info *wpi_mdl_get_enable_rs_cache(const wpi_con *con)
{
    if (con == nullptr || con->fe_mode == 1)
        return nullptr;
    // The look-up of the keyword tables: a service of the connection's own
    // file has its own cache or only the process-wide one.
    if (con->own_svc_node == nullptr)
        return wpi_mdl_find_rs_cache(con->svc.name);
    return con->own_rs != nullptr ? con->own_rs : wpi_mdl_find_rs_cache(nullptr);
}
