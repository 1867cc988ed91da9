// Key schedules over the library's single-block primitives, their
// process-wide least-recently-used cache, and the own ECB, CBC, CFB and OFB
// loops with PKCS#7 padding.
#include <string.h>

#include "crypto/cyt_internal.h"
#include "wv/hash.h"
#include "wv/mem_heap.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"

namespace wv::cyt
{

// Clears n bytes with explicit_bzero, so the compiler may not drop the writes as dead stores; a
// null pointer is ignored, and n may be zero.
void wipe(void *p, size_t n)
{
    // Kept even though the memory is not read again.
    if (p != nullptr)
        explicit_bzero(p, n);
}

namespace
{

constexpr uint32_t kFnvPrime = 16777619u;
// Passed to hash_create_in_memobj as the expected number of cache entries, which sets the table's
// bucket count.
constexpr uint32_t kCacheExpected = 10000;
// These three sizes go in this order to the pool that holds every cache entry and the hash table.
constexpr uint64_t kPoolSize = 0x10000;
constexpr uint64_t kPoolExtend = 0x10000;
constexpr uint64_t kPoolTarget = 0xA00000;
// The last argument of the DES single-block call picks the direction; the triple-DES paths mix
// both values.
constexpr int kDesEncrypt = 1;
constexpr int kDesDecrypt = 0;

// One cached key schedule. It sits at the same time on a bucket chain through next and on the
// recency list through more_recent and less_recent, and the two must always be unlinked together.
struct CacheEntry {
    int32_t id;
    uint8_t key[CYT_KEY_MAX];
    // The key_hash of key, kept so lookups compare it before calling memcmp and so chain_unlink
    // can find the bucket again.
    uint32_t hash;
    uint16_t key_len;
    // The expanded schedule, copied whole (CYT_KEY_SCH_SIZE bytes) on every hit and every insert.
    uint8_t key_sch[CYT_KEY_SCH_SIZE];
    int32_t direction;
    int32_t rc4_full; // part of the key: RC4 expands a different key under each setting
    // Next entry in the same hash bucket; new entries go to the head of the chain.
    CacheEntry *next;
    CacheEntry *more_recent;
    CacheEntry *less_recent;
};

// The process-wide cache. mutex guards the table, the list and count in cache_get, cache_insert
// and cyt_cache_count.
struct Cache {
    hash_table *table;
    int32_t count;
    // Head of the recency list: the entry hit or inserted last. Moving from it along less_recent
    // reaches lru.
    CacheEntry *mru;
    // Tail of the recency list, the first entry reused when the pool has no room.
    CacheEntry *lru;
    os_mutex2 mutex;
    rt_memobj *memobj;
};

// Static storage for the one cache; g_cache points at it only while it is fully set up.
Cache g_cache_rec;
Cache *g_cache = nullptr;

Cache *cache()
{
    // The acquire load pairs with the release store in cyt_cache_init, so a reader that sees the
    // pointer also sees the table, pool and mutex already built.
    return __atomic_load_n(&g_cache, __ATOMIC_ACQUIRE);
}

uint32_t key_hash(const uint8_t *key, uint32_t len)
{
    // The empty key hashes to 0, and so does any key whose loop result happens to be 0.
    if (len == 0)
        return 0;
    // A two-byte key is used directly as its little-endian value: bytes 0x34, 0x12 give 0x1234.
    if (len == 2)
        return static_cast<uint32_t>(key[0]) | (static_cast<uint32_t>(key[1]) << 8);
    // For every other length each byte is XORed in and then multiplied by the FNV prime, starting
    // from 0 rather than an offset basis.
    uint32_t h = 0;
    for (uint32_t i = 0; i < len; i++) {
        h ^= key[i];
        h *= kFnvPrime;
    }
    return h;
}

hash_cell &bucket(Cache *c, uint32_t hash)
{
    // Mixes the hash with WV_HASH_XOR before taking the remainder by the table size, so the index
    // always falls inside arr.
    return c->table->arr[(hash ^ WV_HASH_XOR) % c->table->size];
}

bool matches(const CacheEntry *e, uint32_t id, const uint8_t *key, uint32_t key_len,
             int32_t direction, int32_t rc4_full)
{
    // The length is compared before memcmp, so memcmp never reads past the shorter key.
    return e->key_len == key_len && static_cast<uint32_t>(e->id) == id &&
           e->direction == direction && e->rc4_full == rc4_full &&
           memcmp(e->key, key, key_len) == 0;
}

// Walks one bucket chain and returns the first entry that equals on all five fields, or null. The
// caller must hold the mutex.
CacheEntry *find_locked(Cache *c, uint32_t id, const uint8_t *key, uint32_t key_len,
                        int32_t direction, int32_t rc4_full)
{
    uint32_t h = key_hash(key, key_len);
    for (auto *e = static_cast<CacheEntry *>(bucket(c, h).head); e != nullptr; e = e->next)
        if (e->hash == h && matches(e, id, key, key_len, direction, rc4_full))
            return e;
    return nullptr;
}

void lru_unlink(Cache *c, CacheEntry *e)
{
    // An entry with no more recent neighbour is the head, so mru moves on to the next entry.
    if (e->more_recent != nullptr)
        e->more_recent->less_recent = e->less_recent;
    else
        c->mru = e->less_recent;
    if (e->less_recent != nullptr)
        e->less_recent->more_recent = e->more_recent;
    else
        c->lru = e->more_recent;
    // Clearing the links lets lru_push_front treat the entry as new.
    e->more_recent = e->less_recent = nullptr;
}

// Makes e the most recent entry. An empty list also gets e as its tail, so mru and lru are either
// both null or both set.
void lru_push_front(Cache *c, CacheEntry *e)
{
    e->more_recent = nullptr;
    e->less_recent = c->mru;
    if (c->mru != nullptr)
        c->mru->more_recent = e;
    c->mru = e;
    if (c->lru == nullptr)
        c->lru = e;
}

void chain_unlink(Cache *c, CacheEntry *e)
{
    hash_cell &cell = bucket(c, e->hash);
    // Walking a pointer to the link itself lets the chain head be removed without a special case.
    auto **link = reinterpret_cast<CacheEntry **>(&cell.head);
    while (*link != nullptr && *link != e)
        link = &(*link)->next;
    // If e is not on the chain, nothing is changed.
    if (*link == e)
        *link = e->next;
    e->next = nullptr;
}

// Keys longer than the cache holds are never cached: their first 256 bytes
// would stand for keys that differ further on.
bool cacheable(uint32_t key_len)
{
    return key_len <= CYT_KEY_MAX;
}

// Copies a cached schedule into key_sch and returns true on a hit. A hit also moves the entry to
// the front of the recency list, which keeps it from being reused soon.
bool cache_get(uint32_t id, const uint8_t *key, uint32_t key_len, int32_t direction,
               int32_t rc4_full, uint8_t *key_sch)
{
    Cache *c = cache();
    // Fails without locking when there is no cache, no output buffer, a missing key of non-zero
    // length, or a key too long to cache.
    if (c == nullptr || key_sch == nullptr || (key == nullptr && key_len != 0) ||
        !cacheable(key_len))
        return false;
    os_mutex2_enter(&c->mutex);
    CacheEntry *e = find_locked(c, id, key, key_len, direction, rc4_full);
    if (e != nullptr) {
        // The copy is made under the lock, so a concurrent insert that reuses this entry cannot
        // change the bytes halfway through.
        memcpy(key_sch, e->key_sch, CYT_KEY_SCH_SIZE);
        lru_unlink(c, e);
        lru_push_front(c, e);
    }
    os_mutex2_exit(&c->mutex);
    return e != nullptr;
}

// Adds a schedule unless an equal entry is already there, so the same key inserted twice takes one
// entry.
void cache_insert(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                  const uint8_t *key_sch, int32_t direction, int32_t rc4_full)
{
    Cache *c = cache();
    if (c == nullptr || key_sch == nullptr || (key == nullptr && key_len != 0) ||
        !cacheable(key_len))
        return;
    os_mutex2_enter(&c->mutex);
    if (find_locked(c, id, key, key_len, direction, rc4_full) == nullptr) {
        CacheEntry *e = nullptr;
        uint64_t need = 0;
        // When the pool reports no room for another entry and the list is not empty, the least
        // recently used entry is taken off both structures and reused instead of growing the pool.
        if (rt_memobj_has_enough_space(env, c->memobj, sizeof(CacheEntry), &need) == 0 &&
            c->lru != nullptr) {
            e = c->lru;
            chain_unlink(c, e);
            lru_unlink(c, e);
            c->count--;
        } else {
            e = static_cast<CacheEntry *>(
                rt_memobj_alloc(env, c->memobj, sizeof(CacheEntry), __FILE__, __LINE__));
        }
        if (e != nullptr) {
            // The reused or new entry is zeroed first, so no bytes of an earlier key stay past
            // key_len.
            memset(e, 0, sizeof(*e));
            e->id = static_cast<int32_t>(id);
            e->key_len = static_cast<uint16_t>(key_len);
            if (key_len != 0)
                memcpy(e->key, key, key_len);
            memcpy(e->key_sch, key_sch, CYT_KEY_SCH_SIZE);
            e->direction = direction;
            e->rc4_full = rc4_full;
            e->hash = key_hash(key, key_len);
            hash_cell &cell = bucket(c, e->hash);
            e->next = static_cast<CacheEntry *>(cell.head);
            cell.head = e;
            lru_push_front(c, e);
            // If the allocation failed, count is unchanged and the schedule is simply not cached.
            c->count++;
        }
    }
    os_mutex2_exit(&c->mutex);
}

void *sch(const uint8_t *key_sch, size_t index)
{
    // Schedule index for DES: schedules for up to three keys sit back to back, kDesSchSize bytes
    // apart.
    return const_cast<uint8_t *>(key_sch) + index * kDesSchSize;
}

// Block size of the algorithm bits, or 0 when the own path cannot run it.
uint32_t block_of(uint32_t alg)
{
    return static_cast<uint32_t>(cyt_get_block_size(alg));
}

// Needs both the DES and the AES single-block functions, whatever the algorithm, along with a
// known block size and non-null buffers.
bool usable(uint32_t alg, const void *src, const void *dst, const void *key_sch)
{
    return block_of(alg) != 0 && src != nullptr && dst != nullptr && key_sch != nullptr &&
           has(kDES_ecb_encrypt) && has(kAES_ecb_encrypt);
}

// XORs b bytes of a into dst, in place.
void xor_block(uint8_t *dst, const uint8_t *a, uint32_t b)
{
    for (uint32_t i = 0; i < b; i++)
        dst[i] ^= a[i];
}

// Writes the padded last block behind the whole blocks.
uint32_t pad_tail(const uint8_t *src, uint32_t len, uint32_t b, uint8_t *last)
{
    // With b = 16 and len = 20: rest = 4, p = 12, so the last block is the 4 trailing bytes
    // followed by twelve bytes of 12. With len = 32, rest = 0 and p = 16 makes a whole block of
    // padding.
    uint32_t rest = len % b;
    uint32_t p = b - rest;
    memcpy(last, src + (len - rest), rest);
    memset(last + rest, static_cast<int>(p), p);
    return p;
}

// The padding length of a decrypted text, or 0 when the padding is not
// sound: 1 to b bytes, each holding the count. Every byte is checked, not
// the last one alone: a wrong key or a damaged text then fails here instead
// of passing as a plain text of some arbitrary length.
uint32_t pad_len(const uint8_t *plain, uint32_t n, uint32_t b)
{
    // Called only with n a non-zero multiple of b, so plain[n - 1] is always inside the buffer.
    uint32_t l = plain[n - 1];
    if (l == 0 || l > b || l > n)
        return 0;
    for (uint32_t i = n - l; i < n; i++)
        if (plain[i] != l)
            return 0;
    return l;
}

// Shared by ECB and CBC: cbc chains each block with the previous cipher block, starting from iv.
bool padded_encrypt(bool cbc, uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                    uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    if (!usable(alg, src, dst, key_sch) || out_len == nullptr || (cbc && iv == nullptr))
        return false;
    uint32_t b = block_of(alg);
    // The output is the whole blocks plus one padded block: len = 20 and b = 16 give 32. The
    // 64-bit sum catches lengths whose padded size would not fit out_len.
    uint64_t total = uint64_t{len} - len % b + b;
    if (total > UINT32_MAX)
        return false;
    uint8_t last[16];
    uint32_t p = pad_tail(src, len, b, last);
    uint32_t whole = len - len % b;
    const uint8_t *prev = iv;
    uint8_t block[16];
    // The <= bound runs one extra pass at off == whole, which encrypts the padded last block.
    for (uint32_t off = 0; off <= whole; off += b) {
        memcpy(block, off < whole ? src + off : last, b);
        if (cbc)
            xor_block(block, prev, b);
        cyt_encrypt_single_block(alg, block, dst + off, key_sch);
        // CBC chains on the cipher text just written to dst.
        prev = dst + off;
    }
    wipe(last, sizeof(last));
    wipe(block, sizeof(block));
    *out_len = len + p;
    return true;
}

bool nopad_encrypt(bool cbc, uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                   uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    if (!usable(alg, src, dst, key_sch) || out_len == nullptr || (cbc && iv == nullptr))
        return false;
    uint32_t b = block_of(alg);
    // Without padding the input must already be whole blocks. Zero length passes and writes
    // nothing.
    if (len % b != 0)
        return false;
    const uint8_t *prev = iv;
    uint8_t block[16];
    for (uint32_t off = 0; off < len; off += b) {
        memcpy(block, src + off, b);
        if (cbc)
            xor_block(block, prev, b);
        cyt_encrypt_single_block(alg, block, dst + off, key_sch);
        prev = dst + off;
    }
    wipe(block, sizeof(block));
    *out_len = len;
    return true;
}

// Decrypts whole blocks; source and destination may be one buffer.
bool blocks_decrypt(bool cbc, uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                    const uint8_t *key_sch, const uint8_t *iv)
{
    uint32_t b = block_of(alg);
    uint8_t prev[16];
    uint8_t cur[16];
    // prev holds the previous cipher block, starting from the IV.
    if (cbc)
        memcpy(prev, iv, b);
    for (uint32_t off = 0; off < len; off += b) {
        // The cipher block is saved before decrypting, because dst may be src and the block is
        // still needed as the next chaining value.
        memcpy(cur, src + off, b);
        cyt_decrypt_single_block(alg, cur, dst + off, key_sch);
        if (cbc) {
            xor_block(dst + off, prev, b);
            memcpy(prev, cur, b);
        }
    }
    wipe(prev, sizeof(prev));
    wipe(cur, sizeof(cur));
    return true;
}

bool any_decrypt(bool cbc, bool padded, uint32_t alg, const uint8_t *src, uint32_t len,
                 uint8_t *dst, uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    if (!usable(alg, src, dst, key_sch) || out_len == nullptr || (cbc && iv == nullptr))
        return false;
    uint32_t b = block_of(alg);
    // Empty input is accepted only by CBC without padding. Padded decryption needs at least one
    // block to hold the padding, and ECB without padding refuses it too.
    bool zero_ok = cbc && !padded;
    if (len % b != 0 || (len == 0 && !zero_ok))
        return false;
    blocks_decrypt(cbc, alg, src, len, dst, key_sch, iv);
    if (!padded) {
        *out_len = len;
        return true;
    }
    // out_len is set even when the padding fails, in which case it equals len and the call returns
    // false.
    uint32_t l = pad_len(dst, len, b);
    *out_len = len - l;
    return l != 0;
}

// Full-block feedback: the register is encrypted whenever its position
// wraps; CFB feeds the cipher bytes back, OFB never does.
bool stream_mode(bool cfb, bool decrypt, uint32_t alg, const uint8_t *src, uint32_t len,
                 uint8_t *dst, const uint8_t *key_sch, const uint8_t *iv)
{
    // No length check: CFB and OFB handle any byte count, including zero.
    if (!usable(alg, src, dst, key_sch) || iv == nullptr)
        return false;
    uint32_t b = block_of(alg);
    uint8_t reg[16];
    memcpy(reg, iv, b);
    uint32_t pos = 0;
    for (uint32_t i = 0; i < len; i++) {
        // A new keystream block is made at the start and after every b bytes: with b = 16 and len
        // = 20, the register is encrypted before bytes 0 and 16.
        if (pos == 0)
            cyt_encrypt_single_block(alg, reg, reg, key_sch);
        uint8_t in = src[i];
        uint8_t out = static_cast<uint8_t>(in ^ reg[pos]);
        dst[i] = out;
        // CFB always feeds back the cipher byte. On encryption that is the output; on decryption
        // it is the input.
        if (cfb)
            reg[pos] = decrypt ? in : out;
        pos = (pos + 1) % b;
    }
    wipe(reg, sizeof(reg));
    return true;
}

} // namespace

// The schedule of a key under the flag, from the cache or expanded anew.
int32_t gen_key_set(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                    uint8_t *key_sch, int32_t direction, int32_t rc4_full)
{
    // Returns 0 without touching the cache for a missing output buffer, an over-long key, or a
    // null key with non-zero length.
    if (key_sch == nullptr || key_len > CYT_KEY_MAX || (key == nullptr && key_len != 0))
        return 0;
    // rc4_full only counts for RC4. Every other cipher caches under flag 0, so its entry is found
    // whatever value the caller passes.
    int32_t flag = id == CYT_ID_RC4 && rc4_full != 0 ? 1 : 0;
    // A cache hit has already filled key_sch and needs no expansion.
    if (cache_get(id, key, key_len, direction, flag, key_sch))
        return 1;
    // The schedules read the cipher's key size: a shorter key is read as
    // zero-padded, never past its end.
    uint8_t k[CYT_KEY_MAX] = {};
    if (key_len != 0)
        memcpy(k, key, key_len);
    // The id holds both the algorithm and the mode; the mode only matters for picking the AES key
    // direction.
    uint32_t alg = id & CYT_ALG_MASK;
    uint32_t mode = id & CYT_MODE_MASK;
    auto des_key = fn<des_set_key_fn>(kDES_set_key_unchecked);
    int ok = 1;
    // The schedule is cleared first, so unused bytes are zero both when it is expanded and when it
    // is cached.
    memset(key_sch, 0, CYT_KEY_SCH_SIZE);
    if (alg == CYT_ALG_DES || alg == CYT_ALG_DESEDE || alg == CYT_ALG_DESEDE3) {
        if (des_key == nullptr)
            ok = 0;
        else if (alg == CYT_ALG_DES) {
            des_key(k, sch(key_sch, 0));
        } else {
            des_key(k, sch(key_sch, 0));
            des_key(k + 8, sch(key_sch, 1));
            // Two-key triple DES uses the first key again as the third, copying its schedule into
            // slot 2.
            if (alg == CYT_ALG_DESEDE)
                memcpy(sch(key_sch, 2), sch(key_sch, 0), kDesSchSize);
            else
                des_key(k + 16, sch(key_sch, 2));
        }
    } else if (alg == CYT_ALG_AES128 || alg == CYT_ALG_AES192 || alg == CYT_ALG_AES256) {
        // CFB and OFB only ever call the encrypt direction (see stream_mode), so they need the
        // encrypt schedule even when decrypting.
        bool enc = direction == 1 || mode == CYT_MODE_CFB || mode == CYT_MODE_OFB;
        auto set = fn<aes_set_key_fn>(enc ? kAES_set_encrypt_key : kAES_set_decrypt_key);
        // The key length in bits comes from the id, not from key_len; the buffer k is zero-padded,
        // so a short key is never read past.
        ok = set != nullptr && set(k, 8 * cyt_get_key_size(id), key_sch) == 0 ? 1 : 0;
    } else if (id == CYT_ID_RC4) {
        auto set = fn<rc4_set_key_fn>(kRC4_set_key);
        if (set == nullptr)
            ok = 0;
        else if (flag != 0)
            set(key_sch, static_cast<int>(key_len), k);
        else
            set(key_sch, 16, k); // the first 16 bytes, zero-padded
    } else {
        ok = 0;
    }
    // The padded copy of the key is cleared on every path.
    wipe(k, sizeof(k));
    // A failed expansion clears the schedule and is never cached.
    if (ok == 0) {
        wipe(key_sch, CYT_KEY_SCH_SIZE);
        return 0;
    }
    // The cache is keyed by the caller's key and length, not the padded copy.
    cache_insert(env, id, key, key_len, key_sch, direction, flag);
    return 1;
}

} // namespace wv::cyt

using namespace wv::cyt;

extern "C" {

void cyt_cache_init(sess_ctx *env)
{
    // Does nothing when the cache already exists, so a second call keeps the first cache.
    if (env == nullptr || cache() != nullptr)
        return;
    Cache &c = g_cache_rec;
    // The record is cleared before each build, so a failure below leaves no stale pointers.
    memset(&c, 0, sizeof(c));
    c.memobj = rt_memobj_mem2_pool_create_low(env, nullptr, "CYT_CACHE", kPoolSize, kPoolExtend,
                                              kPoolTarget, 0, 0, nullptr, __FILE__, __LINE__);
    if (c.memobj == nullptr)
        return;
    c.table = hash_create_in_memobj(env, c.memobj, kCacheExpected);
    if (c.table == nullptr) {
        rt_memobj_destroy(env, c.memobj);
        c.memobj = nullptr;
        return;
    }
    os_mutex2_create(&c.mutex);
    // Published last with a release store, so no reader sees the cache before it is complete.
    __atomic_store_n(&g_cache, &c, __ATOMIC_RELEASE);
}

// Unpublishes first, so new lookups stop before entries and the pool are freed.
void cyt_cache_deinit(sess_ctx *env)
{
    Cache *c = cache();
    if (c == nullptr)
        return;
    __atomic_store_n(&g_cache, nullptr, __ATOMIC_RELEASE);
    // Walks the recency list, which holds every cached entry, wiping each one before freeing it so
    // no key or schedule bytes stay in the pool.
    for (CacheEntry *e = c->mru; e != nullptr;) {
        CacheEntry *next = e->less_recent;
        wipe(e, sizeof(*e));
        rt_memobj_free(env, c->memobj, e);
        e = next;
    }
    hash_table_free_by_memobj(env, c->table, c->memobj);
    os_mutex2_free(&c->mutex);
    rt_memobj_destroy(env, c->memobj);
    memset(c, 0, sizeof(*c));
}

// Looks up an entry with rc4_full 0; an RC4 schedule cached with the full-length setting is not
// found here.
int32_t cyt_cache_get_keyset(uint32_t id, const uint8_t *key, uint32_t key_len, int32_t direction,
                             uint8_t *key_sch)
{
    return cache_get(id, key, key_len, direction, 0, key_sch) ? 1 : 0;
}

void cyt_cache_insert_keyset(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                             const uint8_t *key_sch, int32_t direction)
{
    cache_insert(env, id, key, key_len, key_sch, direction, 0);
}

// Finds the entry whose stored schedule equals key_sch byte for byte, for the given id and
// direction, walking from the most recent.
void *cyt_search_key_set(const uint8_t *key_sch, uint32_t id, int32_t direction)
{
    Cache *c = cache();
    if (c == nullptr || key_sch == nullptr)
        return nullptr;
    for (CacheEntry *e = c->mru; e != nullptr; e = e->less_recent)
        if (static_cast<uint32_t>(e->id) == id && e->direction == direction &&
            memcmp(e->key_sch, key_sch, CYT_KEY_SCH_SIZE) == 0)
            return e;
    return nullptr;
}

// The count read under the mutex is a snapshot; other threads may change it right after.
uint32_t cyt_cache_count(void)
{
    Cache *c = cache();
    if (c == nullptr)
        return 0;
    os_mutex2_enter(&c->mutex);
    uint32_t n = static_cast<uint32_t>(c->count);
    os_mutex2_exit(&c->mutex);
    return n;
}

// Takes the cache mutex for callers that use the cache without the locked helpers; it does nothing
// when there is no cache.
void cyt_enter(void)
{
    if (Cache *c = cache(); c != nullptr)
        os_mutex2_enter(&c->mutex);
}

void cyt_leave(void)
{
    if (Cache *c = cache(); c != nullptr)
        os_mutex2_exit(&c->mutex);
}

int32_t cyt_gen_key_set(sess_ctx *env, uint32_t id, const uint8_t *key, uint32_t key_len,
                        uint8_t *key_sch, int32_t direction, int32_t rc4_full)
{
    return gen_key_set(env, id, key, key_len, key_sch, direction, rc4_full);
}

// Runs one block forward. An algorithm with no case here, or a missing primitive, leaves out
// unwritten.
void cyt_encrypt_single_block(uint32_t alg, const uint8_t *in, uint8_t *out, const uint8_t *key_sch)
{
    auto des = fn<des_ecb_fn>(kDES_ecb_encrypt);
    auto aes = fn<aes_ecb_fn>(kAES_ecb_encrypt);
    switch (alg) {
    case CYT_ALG_DES:
        if (des != nullptr)
            des(in, out, sch(key_sch, 0), kDesEncrypt);
        break;
    case CYT_ALG_DESEDE:
    case CYT_ALG_DESEDE3:
        if (des != nullptr) {
            uint8_t t[8];
            // Triple DES encrypts with key 1, decrypts with key 2 and encrypts with key 3, through
            // the temporary t.
            des(in, t, sch(key_sch, 0), kDesEncrypt);
            des(t, t, sch(key_sch, 1), kDesDecrypt);
            des(t, out, sch(key_sch, 2), kDesEncrypt);
        }
        break;
    case CYT_ALG_AES128:
    case CYT_ALG_AES192:
    case CYT_ALG_AES256:
        if (aes != nullptr)
            aes(in, out, key_sch, 1);
        break;
    default:
        break;
    }
}

// Runs one block backward. The AES schedule must have been built for decryption, which gen_key_set
// does only for direction values other than 1 outside CFB and OFB.
void cyt_decrypt_single_block(uint32_t alg, const uint8_t *in, uint8_t *out, const uint8_t *key_sch)
{
    auto des = fn<des_ecb_fn>(kDES_ecb_encrypt);
    auto aes = fn<aes_ecb_fn>(kAES_ecb_encrypt);
    switch (alg) {
    case CYT_ALG_DES:
        if (des != nullptr)
            des(in, out, sch(key_sch, 0), kDesDecrypt);
        break;
    case CYT_ALG_DESEDE:
    case CYT_ALG_DESEDE3:
        if (des != nullptr) {
            uint8_t t[8];
            // The inverse runs the three steps in reverse order: decrypt with key 3, encrypt with
            // key 2, decrypt with key 1.
            des(in, t, sch(key_sch, 2), kDesDecrypt);
            des(t, t, sch(key_sch, 1), kDesEncrypt);
            des(t, out, sch(key_sch, 0), kDesDecrypt);
        }
        break;
    case CYT_ALG_AES128:
    case CYT_ALG_AES192:
    case CYT_ALG_AES256:
        if (aes != nullptr)
            aes(in, out, key_sch, 0);
        break;
    default:
        break;
    }
}

// Allocates one schedule buffer of CYT_KEY_SCH_SIZE bytes from the heap; returns null without a
// heap.
void *cyt_malloc_key_sch(sess_ctx *env, mem_heap *heap)
{
    if (heap == nullptr)
        return nullptr;
    return mem_heap_alloc_low(env, heap, CYT_KEY_SCH_SIZE, 0, __FILE__, __LINE__);
}

// Each mode entry point maps the helper's bool to 1 or 0.
int32_t cyt_ecb_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *out_len, const uint8_t *key_sch)
{
    return padded_encrypt(false, alg, src, len, dst, out_len, key_sch, nullptr) ? 1 : 0;
}

int32_t cyt_ecb_encrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                              uint32_t *out_len, const uint8_t *key_sch)
{
    return nopad_encrypt(false, alg, src, len, dst, out_len, key_sch, nullptr) ? 1 : 0;
}

int32_t cyt_ecb_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *out_len, const uint8_t *key_sch)
{
    return any_decrypt(false, true, alg, src, len, dst, out_len, key_sch, nullptr) ? 1 : 0;
}

int32_t cyt_ecb_decrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                              uint32_t *out_len, const uint8_t *key_sch)
{
    return any_decrypt(false, false, alg, src, len, dst, out_len, key_sch, nullptr) ? 1 : 0;
}

int32_t cyt_cbc_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    return padded_encrypt(true, alg, src, len, dst, out_len, key_sch, iv) ? 1 : 0;
}

int32_t cyt_cbc_encrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                              uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    return nopad_encrypt(true, alg, src, len, dst, out_len, key_sch, iv) ? 1 : 0;
}

int32_t cyt_cbc_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    return any_decrypt(true, true, alg, src, len, dst, out_len, key_sch, iv) ? 1 : 0;
}

int32_t cyt_cbc_decrypt_nopad(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                              uint32_t *out_len, const uint8_t *key_sch, const uint8_t *iv)
{
    return any_decrypt(true, false, alg, src, len, dst, out_len, key_sch, iv) ? 1 : 0;
}

int32_t cyt_cfb_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        const uint8_t *key_sch, const uint8_t *iv)
{
    return stream_mode(true, false, alg, src, len, dst, key_sch, iv) ? 1 : 0;
}

int32_t cyt_cfb_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        const uint8_t *key_sch, const uint8_t *iv)
{
    return stream_mode(true, true, alg, src, len, dst, key_sch, iv) ? 1 : 0;
}

int32_t cyt_ofb_encrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        const uint8_t *key_sch, const uint8_t *iv)
{
    return stream_mode(false, false, alg, src, len, dst, key_sch, iv) ? 1 : 0;
}

int32_t cyt_ofb_decrypt(uint32_t alg, const uint8_t *src, uint32_t len, uint8_t *dst,
                        const uint8_t *key_sch, const uint8_t *iv)
{
    return stream_mode(false, true, alg, src, len, dst, key_sch, iv) ? 1 : 0;
}

} // extern "C"
