// Chained hash tables: the text fold, the prime bucket counts, and the plain
// tables in general, operating-system, region-heap, memory-object and
// caller's memory.
#include "wv/hash.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/codec.h"
#include "pub/hash/hash_internal.h"
#include "wv/os_mem.h"

using namespace wv::hash;

namespace
{

constexpr uint32_t kHeader = HASH_HEADER_SIZE;

#if defined(__SSE2__)

// The fold is a plain sum, so it is taken 16 bytes at a time: lower-case
// letters lose 32 in place (they are 0x61 to 0x7A, nothing borrows), the
// bytes are flipped to their signed value + 128 and summed by psadbw. A zero
// byte adds 128 like that, and the 128 of every lane is taken off at the
// end, so the lanes a short text leaves empty are simply zero and no byte
// outside the text is ever read.
inline __m128i fold_lanes(__m128i v)
{
    const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x80 - 'a')),
                                         _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    v = _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32)));
    return _mm_sad_epu8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))),
                        _mm_setzero_si128());
}

using wv::load_le32;
using wv::load_le64;

// Up to 8 bytes zero-extended, from loads that stay inside them: two
// overlapping loads ORed at their own offsets give each byte once, as the
// overlapping bytes are the same.
inline uint64_t load_upto8(const uint8_t *p, size_t len)
{
    if (len >= 4)
        return load_le32(p) | static_cast<uint64_t>(load_le32(p + len - 4)) << (8 * (len - 4));
    if (len == 0)
        return 0;
    return p[0] | static_cast<uint64_t>(p[len / 2]) << (8 * (len / 2)) |
           static_cast<uint64_t>(p[len - 1]) << (8 * (len - 1));
}

// Keeps the last k of 16 lanes: 16 bytes from kTail + k.
constexpr uint8_t kTail[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

uint32_t fold_bytes(const uint8_t *p, size_t len)
{
    __m128i v;
    if (len < 16) {
        uint64_t lo;
        uint64_t hi = 0;
        if (len >= 8) {
            lo = load_le64(p);
            // The last 8 bytes without the ones lo holds already (all of them
            // when len is 8).
            hi = load_le64(p + len - 8) >> (8 * (15 - len)) >> 8;
        } else {
            lo = load_upto8(p, len);
        }
        v = fold_lanes(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
        return static_cast<uint32_t>(_mm_cvtsi128_si64(v) + _mm_extract_epi16(v, 4) - 16 * 128);
    }
    __m128i acc = _mm_setzero_si128();
    const size_t vectors = (len + 15) / 16;
    const uint8_t *end = p + len;
    for (; end - p >= 32; p += 32) {
        acc = _mm_add_epi64(acc, fold_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
        acc = _mm_add_epi64(acc,
                            fold_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16))));
    }
    if (end - p >= 16) {
        acc = _mm_add_epi64(acc, fold_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
        p += 16;
    }
    if (p < end) {
        // The last 16 bytes of the text, less those already summed.
        const size_t rest = static_cast<size_t>(end - p);
        v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTail + rest)));
        acc = _mm_add_epi64(acc, fold_lanes(v));
    }
    const uint64_t sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
                         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
    return static_cast<uint32_t>(sum - 16 * 128 * static_cast<uint64_t>(vectors));
}

#else

// Adds one byte as a signed 8-bit value; ASCII lower-case letters count as
// their upper-case forms.
inline uint32_t fold_byte(uint32_t sum, uint8_t c)
{
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    if (static_cast<uint8_t>(c - 'a') < 26)
        sum -= 32;
    return sum;
}

uint32_t fold_bytes(const uint8_t *p, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < len; ++i)
        sum = fold_byte(sum, p[i]);
    return sum;
}

#endif

bool is_prime(uint32_t x)
{
    if (x < 2)
        return false;
    if (x < 4)
        return true;
    if (x % 2 == 0)
        return false;
    for (uint32_t d = 3; static_cast<uint64_t>(d) * d <= x; d += 2)
        if (x % d == 0)
            return false;
    return true;
}

// The bucket count before the prime search: steps that keep the size away
// from powers of two. n must not exceed WV_HASH_MAX_ENTRIES.
uint32_t prime_start(uint32_t n)
{
    uint32_t x = n + 100;
    uint32_t p = 2;
    while (p < x)
        p <<= 1;
    double half = static_cast<double>(p / 2);
    if (half * 1.05 > x)
        x = static_cast<uint32_t>(x * 1.0412321);
    if (x > p * 0.95)
        x = static_cast<uint32_t>(x * 1.1131347);
    if (x > p - 20)
        x += 30;
    return static_cast<uint32_t>(x * 1.0132677);
}

uint32_t next_prime(uint32_t x)
{
    while (!is_prime(x))
        ++x;
    return x;
}

// The largest prime not above x; 0 when there is none.
uint32_t prev_prime(uint32_t x)
{
    while (x >= 2 && !is_prime(x))
        --x;
    return x >= 2 ? x : 0;
}

// Bytes of a one-block table of size buckets: (size + 5) x 16.
constexpr uint64_t block_bytes(uint32_t size)
{
    return (static_cast<uint64_t>(size) + 5) * HASH_CELL_SIZE;
}

hash_cell *cells_behind(void *table)
{
    return reinterpret_cast<hash_cell *>(static_cast<uint8_t *>(table) + kHeader);
}

// The fields every creator writes.
void set_core(hash_table *t, uint32_t size, hash_cell *arr)
{
    t->size = size;
    t->arr = arr;
    t->count = 0;
    t->count64 = 0;
}

// A fresh header: no walk, no groups.
void set_fresh(hash_table *t, uint32_t size, hash_cell *arr)
{
    memset(t, 0, sizeof *t);
    set_core(t, size, arr);
}

void clear_heads(hash_table *t)
{
    for (uint32_t i = 0; i < t->size; ++i)
        t->arr[i].head = nullptr;
}

uint32_t size_for(uint32_t n, int32_t use_prime)
{
    return use_prime != 0 ? wv_hash_find_prime(n) : n;
}

} // namespace

namespace wv::hash
{

// A plain table in one block of the memory object; used by the grouped
// creators too. Null for a size of 0.
hash_table *create_in_memobj(sess_ctx *ctx, rt_memobj *obj, uint32_t size, bool clear)
{
    if (obj == nullptr || size == 0)
        return nullptr;
    uint64_t bytes = block_bytes(size);
    auto *t = static_cast<hash_table *>(memobj_alloc(ctx, obj, bytes, __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    if (clear && rt_memobj_is_zero_init(obj) == 0)
        memset(t, 0, bytes);
    set_core(t, size, cells_behind(t));
    return t;
}

} // namespace wv::hash

extern "C" {

/* ---- Folds and sizes ----------------------------------------------------------- */

uint32_t wv_hash_get_fold(const char *key)
{
    if (key == nullptr)
        return 0;
    return fold_bytes(reinterpret_cast<const uint8_t *>(key), strlen(key));
}

uint32_t hash_get_fold_ex(const void *bytes, uint32_t len)
{
    if (bytes == nullptr)
        return 0;
    return fold_bytes(static_cast<const uint8_t *>(bytes), len);
}

uint32_t wv_hash_find_prime(uint32_t n)
{
    if (n > WV_HASH_MAX_ENTRIES)
        return 0;
    return next_prime(prime_start(n));
}

uint64_t hash_space_calc(uint32_t n, uint32_t *size)
{
    uint32_t s = wv_hash_find_prime(n);
    if (size != nullptr)
        *size = s;
    return s == 0 ? 0 : block_bytes(s);
}

/* ---- Creation ------------------------------------------------------------------ */

hash_table *hash_create_low(sess_ctx *ctx, uint32_t n, int32_t from_general, const char *file,
                            uint32_t line)
{
    uint32_t size = wv_hash_find_prime(n);
    if (size == 0)
        return nullptr;
    uint64_t bytes = block_bytes(size);
    void *p = nullptr;
    if (from_general != 0)
        p = general_alloc(ctx, bytes, file, line);
    else
        p = os_malloc(bytes);
    if (p == nullptr)
        return nullptr;
    auto *t = static_cast<hash_table *>(p);
    set_fresh(t, size, cells_behind(t));
    wv_hash_reset(t);
    return t;
}

hash_table *wv_hash_create(sess_ctx *ctx, uint32_t n, const char *file, uint32_t line)
{
    return hash_create_low(ctx, n, 1, file, line);
}

hash_table *hash_create_from_os(uint32_t n)
{
    return hash_create_low(nullptr, n, 0, __FILE__, __LINE__);
}

hash_table *hash_create_ex(uint32_t n, void *space)
{
    uint32_t size = wv_hash_find_prime(n);
    if (space == nullptr || size == 0)
        return nullptr;
    auto *t = static_cast<hash_table *>(space);
    set_core(t, size, cells_behind(t));
    clear_heads(t);
    return t;
}

hash_table *hash_create_in_heap_without_prime(sess_ctx *ctx, mem_heap *heap, uint32_t size)
{
    if (heap == nullptr || size == 0)
        return nullptr;
    auto *t = static_cast<hash_table *>(heap_alloc(ctx, heap, kHeader, __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    auto *arr = static_cast<hash_cell *>(
        heap_alloc(ctx, heap, mul_add(size, HASH_CELL_SIZE, 0), __FILE__, __LINE__));
    if (arr == nullptr)
        return nullptr;
    // The header is a fresh piece: a stale walk or group field would mislead
    // the grouped functions, so it starts clean; the buckets are the caller's
    // to reset.
    set_fresh(t, size, arr);
    return t;
}

hash_table *hash_create_in_heap(sess_ctx *ctx, mem_heap *heap, uint32_t n)
{
    uint32_t size = wv_hash_find_prime(n);
    if (size == 0)
        return nullptr;
    return hash_create_in_heap_without_prime(ctx, heap, size);
}

hash_table *hash_create_in_memobj_ex(sess_ctx *ctx, rt_memobj *obj, uint32_t n, int32_t use_prime)
{
    return create_in_memobj(ctx, obj, size_for(n, use_prime), true);
}

hash_table *hash_create_in_memobj(sess_ctx *ctx, rt_memobj *obj, uint32_t n)
{
    return hash_create_in_memobj_ex(ctx, obj, n, 1);
}

hash_table *hash_create_in_memobj_after_dhash(sess_ctx *ctx, rt_memobj *obj, uint32_t size)
{
    return hash_create_in_memobj_ex(ctx, obj, size, 0);
}

hash_table *hash_create_with_space_without_reset(void *space, uint32_t size)
{
    if (space == nullptr || size == 0)
        return nullptr;
    auto *t = static_cast<hash_table *>(space);
    set_core(t, size, cells_behind(t));
    return t;
}

hash_table *hash_create_with_space(void *space, uint32_t size)
{
    hash_table *t = hash_create_with_space_without_reset(space, size);
    if (t != nullptr)
        wv_hash_reset(t);
    return t;
}

hash_table *hash_create_with_space2(void *space, uint32_t n, uint32_t bytes)
{
    if (space == nullptr || n == 0)
        return nullptr;
    // A table for k entries has at least k + 100 buckets, so counts above
    // this one cannot fit; and since the prime search keeps the order of
    // its starting points, k fits exactly when its starting point is not
    // above the largest prime that fits.
    uint64_t cells = bytes / HASH_CELL_SIZE;
    if (cells < 5 + 101)
        return nullptr;
    uint32_t largest = prev_prime(static_cast<uint32_t>(cells - 5));
    uint64_t k = n;
    if (k > cells - 105)
        k = cells - 105;
    if (k > WV_HASH_MAX_ENTRIES)
        k = WV_HASH_MAX_ENTRIES;
    for (; k >= 1; --k) {
        uint32_t kk = static_cast<uint32_t>(k);
        if (prime_start(kk) <= largest)
            return hash_create_with_space(space, wv_hash_find_prime(kk));
    }
    return nullptr;
}

/* ---- Clearing and release ---------------------------------------------------------- */

void wv_hash_reset(hash_table *table)
{
    if (table != nullptr && table->arr != nullptr)
        memset(table->arr, 0, static_cast<size_t>(table->size) * HASH_CELL_SIZE);
}

void hash_reset_arrary_flag(hash_table *table)
{
    if (table != nullptr && table->flags != nullptr)
        memset(table->flags, 0, table->n_flags);
}

void hash_reset_v2(hash_table *table)
{
    if (table == nullptr)
        return;
    if (table->grp_cells != 0)
        hash_reset_arrary_flag(table);
    else
        wv_hash_reset(table);
}

void hash_table_free_low(sess_ctx *ctx, hash_table *table, int32_t from_general)
{
    if (table == nullptr)
        return;
    if (from_general != 0)
        mem_free(ctx, table);
    else
        os_free(table);
}

void wv_hash_table_free(sess_ctx *ctx, hash_table *table)
{
    hash_table_free_low(ctx, table, 1);
}

void hash_table_free_from_os(hash_table *table)
{
    hash_table_free_low(nullptr, table, 0);
}

void hash_table_free_by_memobj(sess_ctx *ctx, hash_table *table, rt_memobj *obj)
{
    if (table == nullptr)
        return;
    // The flags of a grouped table are a block of their own: they go back
    // with the table instead of staying in a long-lived pool.
    if (table->grp_cells != 0)
        memobj_release(ctx, obj, table->flags);
    memobj_release(ctx, obj, table);
}

} // extern "C"
