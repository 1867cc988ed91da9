// Priority queue, hashes, random values, time helpers and row-id bits.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cmath>

#include "base/codec.h"
#include "wv/utl_crc.h"
#include "wv/utl_misc.h"
#include "wv/utl_sys.h"
#include "wv/wv_ecode.h"

namespace
{

// Heap positions are 1-based. Position i lives at byte offset (i - 1) * cell_len of the caller's
// array. Example: with cell_len 16, position 3 starts at byte 32.
inline uint8_t *cell(const utl_pq *q, uint32_t i)
{
    return static_cast<uint8_t *>(q->cells) + static_cast<size_t>(i - 1) * q->cell_len;
}

// The sign is taken straight from the caller's compare. Every sift keeps a record that compares
// smaller nearer position 1, so position 1 always holds the minimum.
inline int32_t cmp(const utl_pq *q, uint32_t i, uint32_t j)
{
    return q->compare(cell(q, i), cell(q, j));
}

// Exchange through a fixed buffer: the queue never allocates.
void swap_cells(const utl_pq *q, uint32_t i, uint32_t j)
{
    if (i == j)
        return;
    uint8_t tmp[UTL_PQ_MAX_CELL_LEN];
    size_t n = static_cast<size_t>(q->cell_len);
    memcpy(tmp, cell(q, i), n);
    memcpy(cell(q, i), cell(q, j), n);
    memcpy(cell(q, j), tmp, n);
}

void sift_up(const utl_pq *q, uint32_t i)
{
    // The parent of position i is i / 2. The record climbs while its parent compares greater.
    // Example: starting at 5 it is compared with 2, then with 1.
    while (i > 1 && cmp(q, i / 2, i) > 0) {
        swap_cells(q, i / 2, i);
        i /= 2;
    }
}

void sift_down(const utl_pq *q, uint32_t i)
{
    uint32_t n = static_cast<uint32_t>(q->count);
    for (;;) {
        // The child index is computed in 64 bits so that 2 * i cannot wrap for a position near
        // 2^32 and slip past the count check.
        uint64_t first = 2ull * i;
        if (first > n)
            return;
        uint32_t child = static_cast<uint32_t>(first);
        // The smaller of the two children is the one moved up, so after the swap it is no greater
        // than its sibling.
        if (child + 1 <= n && cmp(q, child, child + 1) > 0)
            child++;
        if (cmp(q, i, child) <= 0)
            return;
        swap_cells(q, i, child);
        i = child;
    }
}

// This checks against count, the live heap. The percolate calls use it so they never compare cells
// beyond the filled part.
bool in_heap(const utl_pq *q, uint32_t i)
{
    return q != nullptr && i >= 1 && i <= static_cast<uint32_t>(q->count);
}

// This checks against capacity, so nth_cell and swap reach every slot, filled or not. After
// utl_pq_sort the sorted records all lie beyond count.
bool in_array(const utl_pq *q, int64_t i)
{
    return q != nullptr && i >= 1 && i <= q->capacity;
}

// The caller must already know that count < capacity. The record is copied into the new last slot
// and then sifted up.
void append(utl_pq *q, const void *record)
{
    q->count++;
    memcpy(cell(q, static_cast<uint32_t>(q->count)), record, static_cast<size_t>(q->cell_len));
    sift_up(q, static_cast<uint32_t>(q->count));
}

// This is 2^31 - 1. It is the modulus of both seed updates and the divisor that maps utl_rand's
// result into [0, 1).
constexpr uint32_t kRandMod = 2147483647u;

// The generator's state is read and written without a lock, as its callers
// expect of it; the atomics only keep each word whole.
std::atomic<int32_t> g_seed1{-1};
// A value of -1 in either seed means the generator is unseeded. The next utl_rand then derives
// both seeds from the current time.
std::atomic<int32_t> g_seed2{-1};

// The counter starts at 1, so the first utl_global_ts_inc returns 2.
std::atomic<int32_t> global_timestamp{1};

// x truncated toward zero, kept to its low 32 bits; values no integer type
// holds (NaN, infinities, beyond 2^63) give 0.
unsigned int seed_of(double x)
{
    // The range is checked before the casts because converting a double outside int64_t's range to
    // that type is undefined behaviour.
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
        return 0;
    return static_cast<unsigned int>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

uint32_t low32_of_scaled(double v)
{
    // A value in [0, 1] is scaled by 1e16 and only its low 32 bits are kept, giving one
    // 8-hex-digit word of a GUID.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v * 1e16)));
}

} // namespace

extern "C" {

// Fields are stored before they are checked, so a refused call leaves q holding the given values
// but with capacity 0, which makes enqueue do nothing. The cells are borrowed: they must hold
// capacity * cell_len bytes and outlive q.
int32_t utl_pq_init(utl_pq *q, int32_t capacity, int32_t cell_len, utl_pq_compare_t compare,
                    void *cells)
{
    if (q == nullptr)
        return EC_INVALID_PROC_PARAM;
    q->count = 0;
    q->capacity = capacity;
    q->cell_len = cell_len;
    q->compare = compare;
    q->cells = cells;
    if (capacity < 0 || cell_len <= 0 || cell_len > UTL_PQ_MAX_CELL_LEN || compare == nullptr ||
        (cells == nullptr && capacity > 0)) {
        q->capacity = 0;
        return EC_INVALID_PROC_PARAM;
    }
    return EC_SUCCESS;
}

// The queue keeps the capacity greatest records seen so far. Once it is full, a new record enters
// only if it compares greater than the minimum at position 1, which it evicts. Returns the count
// afterwards, or 0 for a null queue.
int32_t utl_pq_enqueue(utl_pq *q, const void *record)
{
    if (q == nullptr)
        return 0;
    if (record == nullptr || q->capacity <= 0)
        return q->count;
    if (q->count < q->capacity) {
        append(q, record);
    } else if (q->compare(record, cell(q, 1)) > 0) {
        utl_pq_dequeue_min(q);
        append(q, record);
    }
    return q->count;
}

// The minimum is swapped into the last live slot, count shrinks, and the new top is sifted down.
// The removed record stays in the array just past count.
void utl_pq_dequeue_min(utl_pq *q)
{
    if (q == nullptr || q->count <= 0)
        return;
    if (q->count == 1) {
        q->count = 0;
        return;
    }
    swap_cells(q, 1, static_cast<uint32_t>(q->count));
    q->count--;
    sift_down(q, 1);
}

// This is an in-place heap sort. Each dequeue parks the current minimum just past the shrinking
// live region. Afterwards count is 0 and positions 1 to the old count run from greatest to
// smallest.
void utl_pq_sort(utl_pq *q)
{
    if (q == nullptr)
        return;
    for (int32_t n = q->count; n > 0; n--)
        utl_pq_dequeue_min(q);
}

void *utl_pq_nth_cell(utl_pq *q, uint32_t i)
{
    return in_array(q, i) ? cell(q, i) : nullptr;
}

// The two cells are exchanged without re-sifting, so the caller restores heap order with the
// percolate calls.
void utl_pq_swap(utl_pq *q, int32_t i, int32_t j)
{
    if (in_array(q, i) && in_array(q, j))
        swap_cells(q, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
}

void utl_pq_precolate_up(utl_pq *q, uint32_t i)
{
    if (in_heap(q, i))
        sift_up(q, i);
}

void utl_pq_precolate_down(utl_pq *q, uint32_t i)
{
    if (in_heap(q, i))
        sift_down(q, i);
}

// Only the first 10000 bytes are hashed. Bytes are sign-extended, so a byte of 0x80 or more adds a
// large value modulo 2^32, and i % 131 mixes in each byte's position. Null or empty text gives 0.
uint32_t utl_hash_get_bkdr_fold(const char *text, uint32_t len)
{
    uint32_t n = len < 10000 ? len : 10000;
    if (text == nullptr || n == 0)
        return 0;
    uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[0])));
    for (uint32_t i = 1; i < n; i++)
        h = h * 65599u + static_cast<uint32_t>(static_cast<signed char>(text[i])) + i % 131;
    return h;
}

// This is MurmurHash64A. Blocks are read through load_le64, so the result does not depend on the
// host's byte order. Null data or a negative len hashes no bytes, but len is still mixed into the
// starting value.
uint64_t utl_murmurhash64a(const void *data, int32_t len, uint32_t seed)
{
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    uint64_t h = seed ^ (static_cast<uint64_t>(static_cast<int64_t>(len)) * m);
    size_t n = (data == nullptr || len < 0) ? 0 : static_cast<size_t>(len);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t k = wv::load_le64(p);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    // The 1 to 7 tail bytes are placed at bit 8 * i, the same layout as a little-endian read, and
    // one multiply seals them.
    if (n > 0) {
        for (size_t i = 0; i < n; i++)
            h ^= static_cast<uint64_t>(p[i]) << (8 * i);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// Twelve 5-bit digits cover bits 0 to 59, and the last digit takes only the top 4 bits, so it is
// one of the first 16 letters. out needs 14 bytes.
char *utl_murmurhash_to_base32(uint64_t h, char *out)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    if (out == nullptr)
        return nullptr;
    for (int i = 0; i < 12; i++)
        out[i] = alphabet[(h >> (5 * i)) & 31];
    out[12] = alphabet[(h >> 60) & 15];
    out[13] = '\0';
    return out;
}

uint32_t utl_calc_hash_fold(uint32_t a, uint64_t b, uint32_t c, uint64_t d)
{
    // a & 7 and c & 7 each pick one of 8 table rows, and value % 255 + 1 picks a column from 1 to
    // 255. The sum wraps modulo 2^32.
    return crc32_arr[a & 7][b % 255 + 1] + crc32c_arr[c & 7][d % 255 + 1];
}

uint32_t utl_get_int64_fold(uint64_t v)
{
    return static_cast<uint32_t>(v);
}

double utl_rand(void)
{
    int32_t s1 = g_seed1.load(std::memory_order_relaxed);
    int32_t s2 = g_seed2.load(std::memory_order_relaxed);
    uint32_t n1, n2;
    if (s1 == -1 || s2 == -1) {
        uint32_t t = static_cast<uint32_t>(time(nullptr));
        n1 = (3u * (t % kRandMod) + 1234567u) % kRandMod;
        n2 = (n1 + 1234600u) % kRandMod;
    } else {
        n1 = (3u * static_cast<uint32_t>(s1) + static_cast<uint32_t>(s2)) % kRandMod;
        n2 = (n1 + static_cast<uint32_t>(s2) + 33u) % kRandMod;
    }
    g_seed1.store(static_cast<int32_t>(n1), std::memory_order_relaxed);
    g_seed2.store(static_cast<int32_t>(n2), std::memory_order_relaxed);
    // n1 is below kRandMod, so the result lies in [0, 1).
    return static_cast<double>(n1) / kRandMod;
}

double utl_rand_seed(double x)
{
    // The C library generator is reseeded on every call, so equal x always yield the same value.
    srand(seed_of(x));
    return static_cast<double>(rand()) / 2147483647.0;
}

int32_t utl_guid_create(char *out)
{
    if (out == nullptr)
        return 0;
    // The tick count is cut to 32 bits. The four words mix it with the shared utl_rand state and
    // reseeded library values. out needs 33 bytes, and the call returns the 32 characters written.
    double t = static_cast<double>(static_cast<uint32_t>(wv_get_tick_count()));
    double a = utl_rand_seed(t);
    double b = utl_rand_seed(utl_rand() + t);
    double c = utl_rand();
    double d = utl_rand_seed(c);
    snprintf(out, 33, "%08X%08X%08X%08X", low32_of_scaled(a), low32_of_scaled(b),
             low32_of_scaled(c), low32_of_scaled(d));
    return 32;
}

int32_t utl_global_ts_inc(void)
{
    // fetch_add returns the previous value, so adding 1 gives the value now stored.
    return global_timestamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t utl_get_global_ts(void)
{
    return global_timestamp.load(std::memory_order_relaxed);
}

uint32_t utl_get_site_magic(void)
{
    return static_cast<uint32_t>(time(nullptr));
}

// The result is in minutes, positive east of UTC. Example: on a UTC+8 host the UTC fields read
// back eight hours early, so the offset is 28800 s, giving 480. An hour is added when the time
// read back falls in daylight saving time.
int32_t utl_get_local_tz(void)
{
    time_t now = time(nullptr);
    struct tm utc;
    if (gmtime_r(&now, &utc) == nullptr)
        return 0;
    // The UTC fields read back as local time: the difference is the offset.
    time_t t2 = mktime(&utc);
    if (t2 == static_cast<time_t>(-1))
        return 0;
    int64_t offset = static_cast<int64_t>(now) - static_cast<int64_t>(t2);
    struct tm local;
    if (localtime_r(&t2, &local) != nullptr && local.tm_isdst > 0)
        offset += 3600;
    return static_cast<int32_t>(offset / 60);
}

// Returns user plus system CPU time in microseconds. The character 't' selects the calling thread
// and any other character the whole process. A failed getrusage gives 0.
int64_t utl_cpu_time_get(char who)
{
    struct rusage ru;
    if (getrusage(who == 't' ? RUSAGE_THREAD : RUSAGE_SELF, &ru) != 0)
        return 0;
    return (static_cast<int64_t>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000 +
           ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// Returns the bits needed to number nodes 0 to nodes - 1. Example: for 5 nodes, clz(4) is 29, so
// the result is 3. The nodes < 2 test also keeps __builtin_clz away from 0, where it is undefined.
uint32_t utl_rowid_get_n_bits_for_epno_org(uint32_t nodes, int32_t mpp, int32_t wpc)
{
    if ((mpp == 0 && wpc == 0) || nodes < 2)
        return 0;
    return 32 - static_cast<uint32_t>(__builtin_clz(nodes - 1));
}

// The field has 20 bits when wpc is set, else 16, less the node bits. Example: wpc with 5 nodes
// leaves 17 bits, so the result is 131071. With neither mpp nor wpc set, the fixed value 0xFFFE is
// returned.
uint32_t utl_rowid_get_max_hpno_org(int32_t nodes, int32_t mpp, int32_t wpc)
{
    if (mpp == 0 && wpc == 0)
        return 0xFFFE;
    uint32_t k = wpc != 0 ? 20 : 16;
    uint32_t b =
        utl_rowid_get_n_bits_for_epno_org(nodes < 0 ? 0 : static_cast<uint32_t>(nodes), mpp, wpc);
    return b >= k ? 0 : (1u << (k - b)) - 1;
}

uint32_t utl_rowid_get_max_epno_org(uint32_t bits, int32_t mpp, int32_t wpc)
{
    if (mpp == 0 && wpc == 0)
        return 0;
    // Shifting 1u by 32 would be undefined, so 32 or more bits yields all ones directly.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

uint32_t utl_rowid_get_n_bits_for_real_org(uint32_t, int32_t, int32_t wpc)
{
    // The result depends only on wpc.
    return wpc != 0 ? 44 : 48;
}

} // extern "C"
