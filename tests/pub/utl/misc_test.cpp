/*
 * Checks the utility library's bounded priority queue, its hash functions, the random and GUID
 * helpers, the shared counter, the clock and time-zone helpers and the row-id bit arithmetic. The
 * queue tests give utl_pq a caller-owned cell array and a compare function, then drive init,
 * enqueue, dequeue and sort, reading cells back through utl_pq_nth_cell, whose cell numbers start
 * at 1. Enqueue keeps the capacity greatest records with the smallest at cell 1, and sort leaves
 * them greatest first while setting count to 0. The hash tests hold results against fixed values,
 * against libstdc++'s own byte hash and against the CRC slice tables.
 */
#include <gtest/gtest.h>

#include <bits/functional_hash.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "wv/utl_crc.h"
#include "wv/utl_misc.h"
#include "wv/wv_ecode.h"

namespace
{

// ---- priority queue ----

int32_t int_compare(const void *a, const void *b)
{
    int32_t x, y;
    // Copying the first four bytes reads each key without assuming the cell is aligned for
    // int32_t.
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    // Comparing rather than subtracting keeps the result right at the extremes, where x - y would
    // overflow for keys such as INT32_MIN and 1.
    return x < y ? -1 : x > y ? 1 : 0;
}

// A record ranked by its key alone, with a tag that tells equal keys apart.
struct Rec {
    // The key sits at offset 0, so rec_compare can hand whole records to int_compare.
    int32_t key;
    // tag is never compared; it shows which of two equal-keyed records the queue kept.
    int32_t tag;
    // The padding makes each cell 24 bytes, so the queue must move whole records rather than just
    // the key.
    char pad[16];
};

int32_t rec_compare(const void *a, const void *b)
{
    return int_compare(a, b);
}

// Reads the int32 stored in cell i, counted from 1 as utl_pq_nth_cell counts.
int32_t int_at(utl_pq *q, uint32_t i)
{
    int32_t v;
    memcpy(&v, utl_pq_nth_cell(q, i), 4);
    return v;
}

// Checks the min-heap rule: each cell i from 2 to count compares no less than its parent i / 2,
// e.g. cells 4 and 5 against cell 2. A fatal assertion here only leaves this helper, so callers
// wrap it in ASSERT_NO_FATAL_FAILURE.
void expect_heap_order(utl_pq *q)
{
    for (int32_t i = 2; i <= q->count; i++)
        ASSERT_LE(q->compare(utl_pq_nth_cell(q, i / 2), utl_pq_nth_cell(q, i)), 0) << "cell " << i;
}

TEST(PriorityQueue, KeepsTheGreatestAndSortsThemDescending)
{
    int32_t cells[3];
    utl_pq q;
    ASSERT_EQ(utl_pq_init(&q, 3, 4, int_compare, cells), EC_SUCCESS);
    EXPECT_EQ(q.count, 0);
    // Trace with capacity 3: 5, 1 and 9 fill the queue; 7 beats the smallest kept key 1 and
    // replaces it; 3 is below the new smallest, 5, and is dropped. The count stays 3 once full.
    int32_t expect_count[] = {1, 2, 3, 3, 3};
    int32_t in[] = {5, 1, 9, 7, 3};
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(utl_pq_enqueue(&q, &in[k]), expect_count[k]);
    std::vector<int32_t> kept(cells, cells + 3);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<int32_t>{5, 7, 9}));
    // Cell 1 is the heap root and holds the smallest of the kept keys.
    EXPECT_EQ(int_at(&q, 1), 5);
    // Sort reorders the cells in place, greatest first, and leaves the queue empty.
    utl_pq_sort(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 3), (std::vector<int32_t>{9, 7, 5}));
}

TEST(PriorityQueue, FullQueueDropsARecordEqualToItsSmallest)
{
    Rec cells[2];
    utl_pq q;
    ASSERT_EQ(utl_pq_init(&q, 2, sizeof(Rec), rec_compare, cells), EC_SUCCESS);
    Rec a{4, 1, {}}, b{8, 2, {}}, same{4, 3, {}}, above{5, 4, {}};
    utl_pq_enqueue(&q, &a);
    utl_pq_enqueue(&q, &b);
    // A newcomer equal to the smallest kept key is dropped, so the root is still the first record
    // with key 4.
    EXPECT_EQ(utl_pq_enqueue(&q, &same), 2);
    EXPECT_EQ(static_cast<Rec *>(utl_pq_nth_cell(&q, 1))->tag, 1);
    // Key 5 beats the root's 4 and replaces it; the heap then has 5 at the root (tag 4) and 8
    // below it (tag 2).
    EXPECT_EQ(utl_pq_enqueue(&q, &above), 2);
    EXPECT_EQ(static_cast<Rec *>(utl_pq_nth_cell(&q, 1))->tag, 4);
    EXPECT_EQ(static_cast<Rec *>(utl_pq_nth_cell(&q, 2))->tag, 2);
}

TEST(PriorityQueue, DequeueOfOneAndOfNone)
{
    int32_t cells[4] = {};
    utl_pq q;
    utl_pq_init(&q, 4, 4, int_compare, cells);
    // Dequeue on an empty queue leaves count at 0.
    utl_pq_dequeue_min(&q);
    EXPECT_EQ(q.count, 0);
    int32_t v = 42;
    utl_pq_enqueue(&q, &v);
    // Dequeuing the only record empties the queue; sort on an empty queue then changes nothing.
    utl_pq_dequeue_min(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(cells[0], 42); // the removed record stays in place
    utl_pq_sort(&q);
    EXPECT_EQ(q.count, 0);
}

// Random streams against a sorted reference: the queue keeps the capacity
// greatest keys and sorts them from the greatest down; many equal keys.
TEST(PriorityQueue, MatchesSortedReferenceOnRandomInput)
{
    std::mt19937 rng(31);
    for (int trial = 0; trial < 400; trial++) {
        // Capacities 0 to 39, streams of 0 to 149 records and key ranges of 1 to 60 values, so
        // small ranges produce many duplicate keys and capacity 0 is covered.
        int32_t cap = static_cast<int32_t>(rng() % 40);
        int n = static_cast<int>(rng() % 150);
        int32_t range = 1 + static_cast<int32_t>(rng() % 60);
        // One spare cell keeps cells.data() pointing at storage even when cap is 0.
        std::vector<Rec> cells(static_cast<size_t>(cap) + 1);
        utl_pq q;
        ASSERT_EQ(utl_pq_init(&q, cap, sizeof(Rec), rec_compare, cells.data()), EC_SUCCESS);
        std::vector<int32_t> all;
        for (int k = 0; k < n; k++) {
            // The tag is the insertion index, keeping records with equal keys distinguishable.
            Rec r{static_cast<int32_t>(rng() % static_cast<uint32_t>(range)), k, {}};
            all.push_back(r.key);
            // Enqueue returns the count after the call: it grows by one per record until it
            // reaches cap.
            ASSERT_EQ(utl_pq_enqueue(&q, &r), std::min<int32_t>(cap, k + 1));
            ASSERT_NO_FATAL_FAILURE(expect_heap_order(&q));
        }
        // The reference is every key sorted greatest first and cut to cap, which is what the queue
        // must hold after sort.
        std::sort(all.begin(), all.end(), std::greater<>());
        all.resize(std::min<size_t>(all.size(), static_cast<size_t>(cap)));
        // count is saved first because sort sets it to 0.
        int32_t count = q.count;
        utl_pq_sort(&q);
        ASSERT_EQ(q.count, 0);
        std::vector<int32_t> got;
        // Only keys are compared, since among equal keys the queue may keep or order different
        // tags.
        for (int32_t i = 1; i <= count; i++)
            got.push_back(static_cast<Rec *>(utl_pq_nth_cell(&q, static_cast<uint32_t>(i)))->key);
        ASSERT_EQ(got, all) << "trial " << trial;
    }
}

TEST(PriorityQueue, LargestCellLength)
{
    struct Big {
        int32_t key;
        // Key plus body fill UTL_PQ_MAX_CELL_LEN, the largest cell length the refusal test leaves
        // legal.
        char body[UTL_PQ_MAX_CELL_LEN - 4];
    };
    std::vector<Big> cells(3);
    utl_pq q;
    ASSERT_EQ(utl_pq_init(&q, 3, sizeof(Big), int_compare, cells.data()), EC_SUCCESS);
    // One heap-allocated record is reused for every key, so the cells must hold their own copies
    // for the checks below to pass.
    auto big = std::make_unique<Big>();
    for (int32_t k : {3, 8, 1, 6, 2}) {
        big->key = k;
        // The body is filled with a byte tied to the key, so checking its first and last bytes
        // shows the whole cell moved with its key.
        memset(big->body, 'a' + k, sizeof big->body);
        utl_pq_enqueue(&q, big.get());
    }
    utl_pq_sort(&q);
    // Of 3, 8, 1, 6, 2 with capacity 3, 1 is pushed out by 6 and 2 never enters, leaving 8, 6, 3
    // after sort.
    int32_t want[] = {8, 6, 3};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(cells[i].key, want[i]);
        EXPECT_EQ(cells[i].body[0], 'a' + want[i]);
        EXPECT_EQ(cells[i].body[sizeof big->body - 1], 'a' + want[i]);
    }
}

TEST(PriorityQueue, RefusesArgumentsItCannotServe)
{
    int32_t cells[4];
    utl_pq q;
    struct {
        int32_t capacity, cell_len;
        utl_pq_compare_t compare;
        void *cells;
    } bad[] = {
        {4, 0, int_compare, cells},
        {4, -4, int_compare, cells},
        {1, UTL_PQ_MAX_CELL_LEN + 1, int_compare, cells},
        {-1, 4, int_compare, cells},
        {4, 4, nullptr, cells},
        {4, 4, int_compare, nullptr},
    };
    // Zero, negative and oversized cell lengths, a negative capacity, a null compare and null
    // cells with nonzero capacity are each refused.
    for (const auto &b : bad) {
        EXPECT_EQ(utl_pq_init(&q, b.capacity, b.cell_len, b.compare, b.cells),
                  EC_INVALID_PROC_PARAM);
        int32_t v = 1;
        EXPECT_EQ(utl_pq_enqueue(&q, &v), 0); // such a queue drops everything
        // A refused init also leaves cell lookups returning null.
        EXPECT_EQ(utl_pq_nth_cell(&q, 1), nullptr);
    }
    EXPECT_EQ(utl_pq_init(nullptr, 4, 4, int_compare, cells), EC_INVALID_PROC_PARAM);
    EXPECT_EQ(utl_pq_enqueue(nullptr, cells), 0);

    // Capacity 0 is a legal queue that keeps nothing.
    ASSERT_EQ(utl_pq_init(&q, 0, 4, int_compare, nullptr), EC_SUCCESS);
    // With capacity 0, null cells pass init, unlike the capacity-4 case in bad[].
    int32_t v = 7;
    EXPECT_EQ(utl_pq_enqueue(&q, &v), 0);
}

TEST(PriorityQueue, CellNumbersOutsideTheArrayAreIgnored)
{
    int32_t cells[4] = {10, 20, 30, 40};
    utl_pq q;
    utl_pq_init(&q, 4, 4, int_compare, cells);
    // Cell numbers run from 1 to capacity; 0 and capacity + 1 give null.
    EXPECT_EQ(utl_pq_nth_cell(&q, 0), nullptr);
    EXPECT_EQ(utl_pq_nth_cell(&q, 5), nullptr);
    // Lookup is bounded by capacity, not count: cell 4 is returned while the queue is still empty.
    EXPECT_EQ(utl_pq_nth_cell(&q, 4), &cells[3]);
    // Swaps naming any cell outside 1..capacity, here 0, 5 or -1, change nothing.
    utl_pq_swap(&q, 0, 1);
    utl_pq_swap(&q, 1, 5);
    utl_pq_swap(&q, -1, 2);
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 4), (std::vector<int32_t>{10, 20, 30, 40}));
    // Swapping cells 1 and 4 exchanges 10 and 40.
    utl_pq_swap(&q, 1, 4);
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 4), (std::vector<int32_t>{40, 20, 30, 10}));
    // Sifting works within the heap only (count is 0 here).
    utl_pq_precolate_up(&q, 4);
    utl_pq_precolate_down(&q, 1);
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 4), (std::vector<int32_t>{40, 20, 30, 10}));
    // Setting count by hand makes all four cells part of the heap for the sift checks.
    q.count = 4;
    utl_pq_precolate_up(&q, 4); // 10 rises above 20 and 40
    // Cell 4's parent is cell 2 and its parent cell 1, so 10 swaps twice: 40,10,30,20 and then
    // 10,40,30,20.
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 4), (std::vector<int32_t>{10, 40, 30, 20}));
    utl_pq_precolate_down(&q, 2); // 40 sinks below 20
    // With count 4, cell 2's children are cells 4 and 5 and only cell 4 is in the heap, so one
    // swap settles it.
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 4), (std::vector<int32_t>{10, 20, 30, 40}));
}

// ---- hashes ----

TEST(Hash, BkdrFold)
{
    // The expected 0xFFFFFF80 is the byte 0x80 read as a signed char and widened to 32 bits.
    EXPECT_EQ(utl_hash_get_bkdr_fold("\x80", 1), 0xFFFFFF80u);
    EXPECT_EQ(utl_hash_get_bkdr_fold("ab", 2), 0x611842u);
    EXPECT_EQ(utl_hash_get_bkdr_fold("\x80\x80", 2), 0xFF7FE001u);
    EXPECT_EQ(utl_hash_get_bkdr_fold("Asia/Shanghai", 13), 0x0DFDB2B6u);
    // A zero length or a null pointer gives 0.
    EXPECT_EQ(utl_hash_get_bkdr_fold("abc", 0), 0u);
    EXPECT_EQ(utl_hash_get_bkdr_fold(nullptr, 5), 0u);
    std::string longer(10500, 'x');
    for (size_t i = 0; i < longer.size(); i++)
        longer[i] = static_cast<char>('a' + i % 26);
    uint32_t first = utl_hash_get_bkdr_fold(longer.data(), 10000);
    // Results for 10000, 10001 and 10500 bytes match while 9999 differs, so only the first 10000
    // bytes count.
    EXPECT_EQ(utl_hash_get_bkdr_fold(longer.data(), 10001), first);
    EXPECT_EQ(utl_hash_get_bkdr_fold(longer.data(), 10500), first);
    EXPECT_NE(utl_hash_get_bkdr_fold(longer.data(), 9999), first);
}

// MurmurHash64A is also what libstdc++ hashes byte strings with, an
// independent implementation to hold ours against.
TEST(Hash, Murmur64AEqualsLibstdcxx)
{
    // Both the empty input and null with length 0 hash to 0 under seed 0.
    EXPECT_EQ(utl_murmurhash64a("", 0, 0), 0u);
    EXPECT_EQ(utl_murmurhash64a(nullptr, 0, 0), 0u);
    std::mt19937 rng(11);
    std::vector<uint8_t> buf(80);
    for (auto &c : buf)
        c = static_cast<uint8_t>(rng());
    // Lengths 0 to 72 cover every tail length of 0 to 7 bytes over zero to nine 8-byte blocks;
    // offsets 0, 3 and 6 make the reads unaligned.
    for (int32_t len = 0; len <= 72; len++) {
        // Seeds include 0, 5381, the all-ones value and one random draw.
        for (uint32_t seed : {0u, 5381u, 0xFFFFFFFFu, static_cast<uint32_t>(rng())}) {
            for (size_t align = 0; align < 8; align += 3) {
                ASSERT_EQ(utl_murmurhash64a(buf.data() + align, len, seed),
                          std::_Hash_bytes(buf.data() + align, static_cast<size_t>(len), seed))
                    << "length " << len << " seed " << seed;
            }
        }
    }
    std::string s = "select * from t where id = 42";
    // 0xc70f6907 is the seed libstdc++'s std::hash<std::string> passes to _Hash_bytes, so this
    // repeats the check through the public hash.
    EXPECT_EQ(utl_murmurhash64a(s.data(), static_cast<int32_t>(s.size()), 0xc70f6907u),
              std::hash<std::string>{}(s));
    // A negative length reads nothing.
    EXPECT_EQ(utl_murmurhash64a(buf.data(), -3, 9), utl_murmurhash64a(nullptr, -3, 9));
}

TEST(Hash, Base32OfMurmur)
{
    // Room for 13 characters and a NUL; the '#' fill shows the terminator is written.
    char out[14];
    memset(out, '#', sizeof out);
    EXPECT_EQ(utl_murmurhash_to_base32(0, out), out);
    // Digit 0 is 'a', so a zero hash is thirteen 'a's.
    EXPECT_STREQ(out, "aaaaaaaaaaaaa");
    // Twelve 5-bit digits cover 60 bits and a thirteenth takes the last 4; all ones gives digit
    // 31, '7', twelve times and 15, 'p', last.
    utl_murmurhash_to_base32(~0ull, out);
    EXPECT_STREQ(out, "777777777777p"); // the last character takes 4 bits
    // Digits run from the low bits up: bit 0 gives 'b' first, bits 55 to 59 set to 31 give '7' as
    // the twelfth character, and bit 60 gives 'b' last.
    utl_murmurhash_to_base32(1ull | (31ull << 55) | (1ull << 60), out);
    EXPECT_STREQ(out, "baaaaaaaaaa7b");
    // 26 in the second digit shows the alphabet continues after 'z' with '2'.
    utl_murmurhash_to_base32(26ull << 5, out);
    EXPECT_STREQ(out, "a2aaaaaaaaaaa");
}

TEST(Hash, FoldsFromSliceTables)
{
    // The three cases agree with taking each row from an argument mod 8 and each column from an
    // argument mod 255 plus 1: 9 gives row 1, 256 column 2, 2 row 2 and 0 column 1.
    EXPECT_EQ(utl_calc_hash_fold(9, 256, 2, 0), crc32_arr[1][2] + crc32c_arr[2][1]);
    EXPECT_EQ(utl_calc_hash_fold(7, 254, 15, 255), crc32_arr[7][255] + crc32c_arr[7][1]);
    EXPECT_EQ(utl_calc_hash_fold(0xFFFFFFFF, ~0ull, 8, 509),
              crc32_arr[7][(~0ull) % 255 + 1] + crc32c_arr[0][255]);
    // Here the fold keeps the low 32 bits rather than mixing in the high half.
    EXPECT_EQ(utl_get_int64_fold(0x123456789ABCDEF0ull), 0x9ABCDEF0u);
}

// ---- random values, counter, time ----

TEST(Random, FollowsItsRecurrence)
{
    // M is 2^31 - 1; every draw must lie in [0, 1).
    constexpr double M = 2147483647.0;
    // The three draws must be consecutive, since each advances the generator's hidden state.
    double r1 = utl_rand(), r2 = utl_rand(), r3 = utl_rand();
    for (double r : {r1, r2, r3}) {
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
    // seed1 = r * M. The sums wrap at 32 bits before the reduction, so the
    // hidden second seed after the first draw is one of a few candidates.
    const uint64_t mod = 2147483647ull;
    uint32_t a = static_cast<uint32_t>(std::llround(r1 * M));
    uint32_t b = static_cast<uint32_t>(std::llround(r2 * M));
    uint32_t c = static_cast<uint32_t>(std::llround(r3 * M));
    bool matched = false;
    // The wrapped 32-bit sum 3a + s2 is b plus some multiple of M below 2^32; each such candidate
    // yields one s2, which must itself be below M and reproduce b before the next step is checked
    // against c.
    for (uint64_t x = b; x <= 0xFFFFFFFFull; x += mod) {
        uint32_t s2 = static_cast<uint32_t>(x) - 3u * a;
        if (s2 >= mod || (3u * a + s2) % mod != b)
            continue;
        // Next second seed: the old one plus the new first seed plus 33, reduced mod M.
        uint32_t s2n = static_cast<uint32_t>((b + s2 + 33u) % mod);
        matched |= (3u * b + s2n) % mod == c;
    }
    EXPECT_TRUE(matched) << r1 << " " << r2 << " " << r3;
}

TEST(Random, SeedsTheSystemGenerator)
{
    srand(12345);
    double want = rand() / 2147483647.0;
    // The fraction is dropped: 12345.9 seeds as 12345.
    EXPECT_EQ(utl_rand_seed(12345.9), want);
    srand(0);
    double zero = rand() / 2147483647.0;
    // NaN and 1e300 both seed with 0.
    EXPECT_EQ(utl_rand_seed(std::nan("")), zero);
    EXPECT_EQ(utl_rand_seed(1e300), zero);
    srand(4000000000u);
    want = rand() / 2147483647.0;
    // Values above INT32_MAX but within uint32 are kept, so 4000000000.5 seeds as 4000000000.
    EXPECT_EQ(utl_rand_seed(4000000000.5), want);
}

TEST(Random, GuidText)
{
    char out[40];
    memset(out, '#', sizeof out);
    // Returns 32, the number of upper-case hex digits written.
    EXPECT_EQ(utl_guid_create(out), 32);
    EXPECT_EQ(strlen(out), 32u);
    for (int i = 0; i < 32; i++)
        EXPECT_TRUE(strchr("0123456789ABCDEF", out[i]) != nullptr) << out;
    // out[33] keeping '#' shows exactly 33 bytes, the digits and a NUL, are written.
    EXPECT_EQ(out[33], '#');
}

TEST(Counter, CountsEveryIncrementAcrossThreads)
{
    // The counter is process-wide and starts at 1 or more; an increment returns the new value.
    int32_t start = utl_get_global_ts();
    EXPECT_GE(start, 1);
    EXPECT_EQ(utl_global_ts_inc(), start + 1);
    EXPECT_EQ(utl_get_global_ts(), start + 1);
    std::vector<std::thread> threads;
    // Four threads making 10000 increments each must add exactly 40000, so no increment may be
    // lost to a race; nothing else may touch the counter meanwhile.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 10000; i++)
                utl_global_ts_inc();
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(utl_get_global_ts(), start + 1 + 40000);
}

TEST(Time, SiteMagicIsTheClock)
{
    // Bracketing the call between two readings of time() pins it to the current second.
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    uint32_t magic = utl_get_site_magic();
    EXPECT_GE(magic, before);
    EXPECT_LE(magic, static_cast<uint32_t>(time(nullptr)));
}

// Fixed zones given by TZ; the offset is truncated toward zero in minutes.
TEST(Time, LocalZoneOffset)
{
    const char *old = getenv("TZ");
    // getenv's result is copied because setenv may replace the string it points to.
    std::string saved = old != nullptr ? old : "";
    struct {
        const char *tz;
        int32_t minutes;
    } cases[] = {{"CST-8", 480},    {"UTC0", 0},       {"EST5", -300},
                 {"IST-5:30", 330}, {"NPT-5:45", 345}, {"HST10", -600}};
    for (const auto &c : cases) {
        setenv("TZ", c.tz, 1);
        // tzset makes the C library reread TZ before the offset is asked for.
        tzset();
        EXPECT_EQ(utl_get_local_tz(), c.minutes) << c.tz;
    }
    // The old TZ, or its absence, is restored so later tests see the original zone.
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Time, CpuTime)
{
    // volatile keeps the busy loop from being optimized out, so it really burns CPU time.
    volatile uint64_t sink = 0;
    int64_t t0 = utl_cpu_time_get('t');
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        for (int i = 0; i < 100000; i++)
            sink = sink + static_cast<uint64_t>(i);
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 30000000L);
    int64_t t1 = utl_cpu_time_get('t');
    int64_t p = utl_cpu_time_get('p');
    EXPECT_GT(t1, t0);
    // The 'p' reading taken afterwards is at least the later 't' reading.
    EXPECT_GE(p, t1);
}

// ---- row-id bits ----

TEST(RowId, BitsByMode)
{
    // The rows give epno bits as the bits needed to number the nodes when mpp or wpc is set, e.g.
    // 5 gives 3, 1025 gives 11, 1 or 0 gives 0, and 0 when both are 0.
    struct {
        uint32_t nodes;
        int32_t mpp, wpc;
        uint32_t ep_bits, max_hp, real_bits;
    } cases[] = {
        {5, 1, 0, 3, 8191, 48},      {5, 0, 1, 3, 131071, 44}, {1, 1, 0, 0, 65535, 48},
        {1024, 0, 0, 0, 0xFFFE, 48}, {1024, 1, 0, 10, 63, 48}, {1025, 7, 0, 11, 31, 48},
        {2, 1, 1, 1, 524287, 44},    {65536, 1, 0, 16, 0, 48}, {65537, 1, 0, 17, 0, 48},
        {0, 1, 0, 0, 65535, 48},
    };
    // Real bits are 44 when wpc is set and 48 otherwise; max hpno fits 2^(64 - real - epno) - 1,
    // e.g. 64 - 48 - 3 = 13 bits gives 8191 and 64 - 44 - 1 = 19 gives 524287, reaching 0 once
    // epno bits reach 16. With both modes off it is 0xFFFE.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes, mpp " << c.mpp << ", wpc " << c.wpc);
        EXPECT_EQ(utl_rowid_get_n_bits_for_epno_org(c.nodes, c.mpp, c.wpc), c.ep_bits);
        EXPECT_EQ(utl_rowid_get_max_hpno_org(static_cast<int32_t>(c.nodes), c.mpp, c.wpc),
                  c.max_hp);
        EXPECT_EQ(utl_rowid_get_n_bits_for_real_org(c.nodes, c.mpp, c.wpc), c.real_bits);
    }
    // A negative node count gives the same 65535 as one node.
    EXPECT_EQ(utl_rowid_get_max_hpno_org(-5, 1, 0), 65535u);
    EXPECT_EQ(utl_rowid_get_n_bits_for_epno_org(0xFFFFFFFFu, 1, 0), 32u);
    // Here the first argument acts as a bit count: 3 gives 7, 0 gives 0, and 32 or more saturate
    // at all ones; with both modes off it gives 0.
    EXPECT_EQ(utl_rowid_get_max_epno_org(3, 1, 0), 7u);
    EXPECT_EQ(utl_rowid_get_max_epno_org(3, 0, 1), 7u);
    EXPECT_EQ(utl_rowid_get_max_epno_org(3, 0, 0), 0u);
    EXPECT_EQ(utl_rowid_get_max_epno_org(0, 1, 0), 0u);
    EXPECT_EQ(utl_rowid_get_max_epno_org(32, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(utl_rowid_get_max_epno_org(40, 1, 0), 0xFFFFFFFFu);
}

} // namespace
