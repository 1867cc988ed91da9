// Memory blocks: plain, checked and huge-page blocks behind os_malloc and
// os_free, their headers and guards, the reservation accounting, size class
// counters, zero-filling, impossible sizes and the huge-page probe.
#include <string.h>
#include <sys/mman.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os_test_util.h"

namespace
{

using ostest::OsStateGuard;
using wv::os::g_mem_sys;
using wv::os::mem_size_class;

constexpr uint64_t kMb = 1024 * 1024;

// Both plain and huge-page blocks keep their tag 8 bytes before the pointer the caller gets.
uint8_t tag_of(void *block)
{
    return static_cast<uint8_t *>(block)[-8];
}

// Reads a header or guard word through memcpy because those words need not be aligned for a direct
// uint64_t load.
uint64_t word_at(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Records what the system calls beneath the allocator are asked.
struct SysLog {
    std::vector<size_t> allocs;
    std::vector<std::pair<void *, size_t>> unmaps;
    int releases = 0;
    bool fail_alloc = false;
    bool fail_map = false;
    // A fill other than zero makes fresh memory nonzero, so any zero bytes the tests find were
    // written by the allocator.
    uint8_t fill = 0;        // pattern given to fresh heap memory
    bool check_zero = false; // a released block must be zero between its guards
    // Starts true and is ANDed with every byte checked, so one nonzero byte in any released block
    // leaves it false.
    bool released_zero = true;
};
SysLog g_sys;

void *log_alloc(size_t len)
{
    g_sys.allocs.push_back(len);
    // Sizes no machine here can give fail like an exhausted heap (without
    // troubling the sanitizers' allocators).
    if (g_sys.fail_alloc || len > (size_t{1} << 40))
        return nullptr;
    void *p = malloc(len);
    if (p != nullptr && g_sys.fill != 0)
        memset(p, g_sys.fill, len);
    return p;
}

// Follows the checked layout: the length word sits at offset 8 and the inner bytes start at offset
// 16. The trailing guard after those bytes is not checked.
void log_release(void *p)
{
    g_sys.releases++;
    if (g_sys.check_zero) {
        // A checked block: own address, length, then the inner bytes.
        const uint8_t *b = static_cast<const uint8_t *>(p);
        uint64_t len = word_at(b + 8);
        for (uint64_t i = 0; i < len; i++)
            g_sys.released_zero &= b[16 + i] == 0;
    }
    free(p);
}

// Huge-page blocks as ordinary anonymous memory: this machine has no huge
// pages configured.
void *plain_map(size_t len)
{
    if (g_sys.fail_map)
        return MAP_FAILED;
    return mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// With check_zero on, the whole mapping is checked, header included.
int log_unmap(void *p, size_t len)
{
    g_sys.unmaps.emplace_back(p, len);
    if (g_sys.check_zero) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < len; i++)
            g_sys.released_zero &= b[i] == 0;
    }
    return munmap(p, len);
}

class MemBlock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test begins with empty logs, the logging hooks, every mode flag off and zeroed
        // counters.
        g_sys = SysLog();
        g_mem_sys = {log_alloc, log_release, plain_map, log_unmap};
        global_os_var.mem_check = 0;
        global_os_var.clear_on_release = 0;
        global_os_var.mem_stat = 0;
        global_os_mem_info = {};
    }
    // Only the pointer is stored, and the tests show it is read again on every allocation, so the
    // pointed-to count must outlive the blocks that use it and can be changed between them.
    void huge_pages(uint32_t *units, uint32_t page_mb = 2)
    {
        os_mem_hugepage_size = page_mb;
        global_os_mem_info.threshold = units;
    }
    OsStateGuard guard_;
};

TEST(MemSizeClass, OfRequestAndOfInnerLength)
{
    // The table fits the smallest k with n + 8 <= 2^k: 24 + 8 = 32 = 2^5 gives class 5, 25 + 8 =
    // 33 gives class 6, and 0 + 8 = 8 gives class 3, the lowest. Sizes too large for a class get
    // the last one.
    struct Case {
        uint64_t n;
        uint32_t cls;
    } cases[] = {
        {0, 3},
        {1, 4},
        {8, 4},
        {9, 5},
        {24, 5},
        {25, 6},
        {1000, 10},
        {uint64_t{1} << 40, 41},
        {UINT64_MAX, OS_MEM_N_CLASS - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mem_size_class(c.n), c.cls) << c.n;
}

TEST_F(MemBlock, PlainBlock)
{
    global_os_var.mem_stat = 1;
    int32_t out = 7;
    auto *p = static_cast<uint8_t *>(os_malloc_ex(100, &out));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN);
    // The heap is asked for the request plus an 8-byte header; tag_of reads the first byte of that
    // header, so 100 bytes become 108.
    EXPECT_EQ(g_sys.allocs, std::vector<size_t>{108});
    memset(p, 0xCD, 100);
    // Plain blocks are counted by size class when mem_stat is on, but freeing one leaves n_free
    // unchanged, as the next checks show.
    EXPECT_EQ(os_mem_reserved_size(), 0); // plain blocks are not accounted
    EXPECT_EQ(global_os_mem_info.n_alloc[mem_size_class(100)], 1u);
    EXPECT_EQ(os_chk_without_free(p), 1);
    os_free(p);
    EXPECT_EQ(g_sys.releases, 1);
    EXPECT_EQ(global_os_mem_info.n_free[mem_size_class(100)], 0u);

    void *z = os_malloc(0);
    ASSERT_NE(z, nullptr);
    os_free(z);
    void *q = os_malloc_ex2(1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(global_os_mem_info.n_alloc[4], 1u); // 1 byte is class 4
    os_free(q);
    os_free(nullptr);
    EXPECT_EQ(os_chk_without_free(nullptr), 1);
}

TEST_F(MemBlock, CheckedBlockLayoutAndAccounting)
{
    global_os_var.mem_check = 1;
    global_os_var.mem_stat = 1;
    auto *p = static_cast<uint8_t *>(os_malloc(13));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_sys.allocs, std::vector<size_t>{13 + 32});
    // Checked layout for 13 bytes: own address and inner length (16 bytes), then the tag, the
    // caller's bytes, and a trailing guard holding the base address. 16 + 21 + 8 = 45 = 13 + 32.
    uint8_t *inner = p - 8;
    uint8_t *base = inner - 16;
    EXPECT_EQ(word_at(base), reinterpret_cast<uintptr_t>(base));
    EXPECT_EQ(word_at(base + 8), 21u); // inner length n + 8
    EXPECT_EQ(inner[0], OS_MEM_TAG_CHECKED);
    EXPECT_EQ(word_at(inner + 21), reinterpret_cast<uintptr_t>(base));
    // A checked block reserves its inner length, n + 8, so 13 bytes account for 21.
    EXPECT_EQ(os_mem_reserved_size(), 21);
    EXPECT_EQ(os_mem_alloced(), 21);
    memset(p, 0xEE, 13); // the caller's bytes reach exactly to the trailing guard
    EXPECT_EQ(os_chk_without_free(p), 1);

    auto *r = static_cast<uint8_t *>(os_malloc(8));
    EXPECT_EQ(os_mem_reserved_size(), 21 + 16);
    EXPECT_EQ(global_os_mem_info.n_alloc[4], 1u); // 8 bytes: class 4
    EXPECT_EQ(global_os_mem_info.n_alloc[5], 1u); // 13 bytes: class 5
    os_free(p);
    os_free(r);
    EXPECT_EQ(os_mem_reserved_size(), 0);
    EXPECT_EQ(global_os_mem_info.n_free[4], 1u);
    EXPECT_EQ(global_os_mem_info.n_free[5], 1u);
    EXPECT_EQ(g_sys.releases, 2);

    // The checked allocator on its own.
    int32_t out = 3;
    auto *i2 = static_cast<uint8_t *>(os_malloc_with_chk(40, &out));
    ASSERT_NE(i2, nullptr);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(os_mem_reserved_size(), 40);
    EXPECT_EQ(word_at(i2 + 40), reinterpret_cast<uintptr_t>(i2 - 16));
    os_free_with_chk(i2);
    EXPECT_EQ(os_mem_reserved_size(), 0);
}

TEST_F(MemBlock, ClearOnReleaseZeroFills)
{
    // clear_on_release alone also makes checked blocks.
    global_os_var.clear_on_release = 1;
    // The fill shows that the 300 bytes are zeroed on allocation, not only on release.
    g_sys.fill = 0xAB;
    g_sys.check_zero = true;
    auto *p = static_cast<uint8_t *>(os_malloc(300));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_CHECKED);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(p[i], 0) << i;
    // 300 requested bytes plus the 8-byte tag header.
    EXPECT_EQ(os_mem_reserved_size(), 308);
    memset(p, 0x77, 300);
    os_free(p);
    EXPECT_TRUE(g_sys.released_zero);
    EXPECT_EQ(os_mem_reserved_size(), 0);

    // Huge-page blocks are zeroed before they are unmapped.
    uint32_t units = 1;
    // clear_on_release is still on, yet a block over the threshold becomes a huge-page block
    // rather than a checked one.
    huge_pages(&units);
    auto *h = static_cast<uint8_t *>(os_malloc(3 * kMb));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tag_of(h), OS_MEM_TAG_HUGE);
    memset(h, 0x55, 3 * kMb);
    os_free(h);
    ASSERT_EQ(g_sys.unmaps.size(), 1u);
    EXPECT_TRUE(g_sys.released_zero);
}

TEST_F(MemBlock, HugePageBlocksAtTheThreshold)
{
    uint32_t units = 1; // 2 MB
    huge_pages(&units);
    struct Case {
        uint64_t n;
        uint64_t map_len; // 0: not a huge-page block
    } cases[] = {
        {2 * kMb - 1, 0},       {2 * kMb, 4 * kMb}, // the header needs 8 more bytes
        {4 * kMb - 8, 4 * kMb}, {4 * kMb - 7, 6 * kMb}, {10 * kMb, 12 * kMb},
    };
    for (const Case &c : cases) {
        g_sys.unmaps.clear();
        auto *p = static_cast<uint8_t *>(os_malloc(c.n));
        ASSERT_NE(p, nullptr) << c.n;
        if (c.map_len == 0) {
            EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN) << c.n;
            os_free(p);
            EXPECT_TRUE(g_sys.unmaps.empty());
            continue;
        }
        EXPECT_EQ(tag_of(p), OS_MEM_TAG_HUGE) << c.n;
        uint64_t len = 0;
        // Header bytes 1 to 7 hold the mapping length with the lowest byte first, so the loop runs
        // from p[-1], the top byte, down to p[-7].
        for (int i = 7; i >= 1; i--)
            len = (len << 8) | p[i - 8];
        EXPECT_EQ(len, c.map_len) << c.n;
        EXPECT_EQ(os_mem_reserved_size(), static_cast<int64_t>(c.map_len)) << c.n;
        // Writing the first and last byte proves the whole request is usable inside the mapping.
        p[0] = 1;
        p[c.n - 1] = 2;
        os_free(p);
        ASSERT_EQ(g_sys.unmaps.size(), 1u);
        // The mapping starts at the header, 8 bytes before the caller's pointer, and is unmapped
        // whole.
        EXPECT_EQ(g_sys.unmaps[0].first, p - 8);
        EXPECT_EQ(g_sys.unmaps[0].second, c.map_len);
        EXPECT_EQ(os_mem_reserved_size(), 0) << c.n;
    }

    // Larger pages round to their own size.
    huge_pages(&units, 4);
    auto *p = static_cast<uint8_t *>(os_malloc(2 * kMb));
    EXPECT_EQ(p[-7], 0); // 4 MB = 0x400000, lowest byte first
    EXPECT_EQ(p[-6], 0);
    EXPECT_EQ(p[-5], 0x40);
    EXPECT_EQ(p[-4], 0);
    os_free(p);
}

TEST_F(MemBlock, ThresholdIsReadOnEveryAllocation)
{
    uint32_t units = 0;
    huge_pages(&units);
    void *p = os_malloc(8 * kMb);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN); // a pointed-to 0 means none
    os_free(p);
    // Changing units without calling huge_pages again takes effect: 3 units of 2 MB make 6 MB the
    // smallest huge block.
    units = 3;
    p = os_malloc(6 * kMb);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_HUGE);
    os_free(p);
    p = os_malloc(6 * kMb - 1);
    EXPECT_NE(tag_of(p), OS_MEM_TAG_HUGE);
    os_free(p);

    // The product is taken in 64 bits: 2048 units are 4 GB, not 0.
    units = 2048;
    // In 32 bits, 2048 × 2 MB = 2^32 would wrap to 0, and even a 1-byte request would become huge.
    p = os_malloc(1);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN);
    os_free(p);
    units = 4096;
    p = os_malloc(kMb);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN);
    os_free(p);

    // A null threshold turns huge-page blocks off entirely.
    huge_pages(nullptr);
    p = os_malloc(8 * kMb);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN);
    os_free(p);
}

TEST_F(MemBlock, FailedMappingFallsBackToTheHeap)
{
    uint32_t units = 1;
    huge_pages(&units);
    // A failed mapping does not fail the request: it falls to the heap path the other flags
    // select. A checked fallback still reserves its inner length, 4 MB + 8.
    g_sys.fail_map = true;
    void *p = os_malloc(4 * kMb);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN);
    os_free(p);
    global_os_var.mem_check = 1;
    p = os_malloc(4 * kMb);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), OS_MEM_TAG_CHECKED);
    EXPECT_EQ(os_mem_reserved_size(), static_cast<int64_t>(4 * kMb + 8));
    os_free(p);
    EXPECT_EQ(os_mem_reserved_size(), 0);
}

TEST_F(MemBlock, ExhaustedHeapGivesNullAndKeepsTheAccount)
{
    g_sys.fail_alloc = true;
    // Each allocator returns null in every mode, and no failed request leaves a reservation
    // behind.
    EXPECT_EQ(os_malloc(64), nullptr);
    global_os_var.mem_check = 1;
    EXPECT_EQ(os_malloc(64), nullptr);
    EXPECT_EQ(os_malloc_with_chk(64, nullptr), nullptr);
    EXPECT_EQ(os_malloc_ex2(64), nullptr);
    EXPECT_EQ(os_mem_reserved_size(), 0);
}

TEST_F(MemBlock, ImpossibleSizesNeverWrapIntoSmallBlocks)
{
    uint32_t units = 1;
    // Each size sits where adding the 8- or 32-byte overhead wraps: UINT64_MAX - 7 + 8 is 0, and
    // INT64_MAX - 7 + 8 passes the signed limit.
    const uint64_t sizes[] = {UINT64_MAX,
                              UINT64_MAX - 7,
                              UINT64_MAX - 31,
                              uint64_t{1} << 63,
                              static_cast<uint64_t>(INT64_MAX),
                              static_cast<uint64_t>(INT64_MAX) - 7,
                              static_cast<uint64_t>(INT64_MAX) - 31};
    struct Mode {
        const char *what;
        int32_t mem_check;
        bool huge;
    } modes[] = {{"plain", 0, false},
                 {"checked", 1, false},
                 {"huge", 0, true},
                 {"huge then checked", 1, true}};
    for (const Mode &m : modes) {
        global_os_var.mem_check = m.mem_check;
        huge_pages(m.huge ? &units : nullptr);
        for (uint64_t n : sizes) {
            g_sys.allocs.clear();
            g_sys.unmaps.clear();
            EXPECT_EQ(os_malloc(n), nullptr) << m.what << " " << n;
            // Any heap request smaller than n would mean the size wrapped into a small block.
            for (size_t len : g_sys.allocs)
                EXPECT_GE(len, n) << m.what << " asked the heap for a wrapped size";
            EXPECT_EQ(os_mem_reserved_size(), 0) << m.what << " " << n;
        }
    }
    for (uint64_t n : sizes)
        EXPECT_EQ(os_malloc_with_chk(n, nullptr), nullptr) << n;
    EXPECT_EQ(os_mem_reserved_size(), 0);
}

TEST_F(MemBlock, ConcurrentBlocksAccountExactly)
{
    global_os_var.mem_check = 1;
    global_os_var.mem_stat = 1;
    // Real malloc and free replace the logging hooks, because the SysLog vectors must not be
    // touched from several threads.
    g_mem_sys = {malloc, free, plain_map, munmap};
    uint32_t units = 1;
    huge_pages(&units);
    constexpr int kThreads = 8;
    constexpr int kRounds = OS_TEST_TSAN ? 2000 : 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t] {
            // Seeding with the thread index makes each run repeat the same sequence.
            std::mt19937 rng(t);
            std::vector<std::pair<uint8_t *, size_t>> live;
            for (int i = 0; i < kRounds; i++) {
                if (live.size() < 16 && (live.empty() || rng() % 2 == 0)) {
                    // Now and then a block large enough for a huge-page mapping.
                    size_t n = rng() % 512 == 0 ? 2 * kMb + rng() % 1000 : 1 + rng() % 5000;
                    auto *p = static_cast<uint8_t *>(os_malloc(n));
                    ASSERT_NE(p, nullptr);
                    p[0] = p[n - 1] = static_cast<uint8_t>(t);
                    live.emplace_back(p, n);
                } else {
                    size_t k = rng() % live.size();
                    EXPECT_EQ(live[k].first[0], static_cast<uint8_t>(t));
                    os_free(live[k].first);
                    // Moving the last block into the freed slot keeps removal constant-time. Order
                    // does not matter.
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            for (auto &b : live)
                os_free(b.first);
        });
    }
    for (std::thread &th : threads)
        th.join();
    // Zero here needs every reserve and release from all threads to be kept exactly.
    EXPECT_EQ(os_mem_reserved_size(), 0);
    uint64_t n_alloc = 0;
    for (int c = 0; c < OS_MEM_N_CLASS; c++) {
        // Huge-page blocks are neither counted as allocated nor as freed.
        EXPECT_EQ(global_os_mem_info.n_alloc[c], global_os_mem_info.n_free[c]) << "class " << c;
        n_alloc += global_os_mem_info.n_alloc[c];
    }
    EXPECT_GT(n_alloc, 0u);
    // Class 0 stays empty because no size maps below class 3.
    EXPECT_EQ(global_os_mem_info.n_alloc[0], 0u);
}

TEST_F(MemBlock, HugePageProbeOnThisMachine)
{
    g_mem_sys = {malloc, free, plain_map, munmap};
    // A page size of 1 lets the test see whether the probe overwrote it.
    os_mem_hugepage_size = 1;
    uint32_t units = 1;
    os_mem_set_hugeage_threshold(&units);
    void *m = mmap(nullptr, 10, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE | MAP_HUGETLB, -1, 0);
    if (m == MAP_FAILED) {
        // No huge pages: the threshold is cleared and no block is huge.
        EXPECT_EQ(global_os_mem_info.threshold, nullptr);
        EXPECT_EQ(os_mem_hugepage_size, 1u);
        void *p = os_malloc(4 * kMb);
        EXPECT_EQ(tag_of(p), OS_MEM_TAG_PLAIN);
        os_free(p);
        return;
    }
    uint64_t page_kb = wv::os::mem_info_key_kb("/proc/meminfo", "Hugepagesize");
    // A huge-page mapping spans a whole page, so it is unmapped with the page size read from
    // /proc/meminfo rather than with 10 bytes.
    munmap(m, page_kb * 1024);
    EXPECT_EQ(global_os_mem_info.threshold, &units);
    // The probe stores the page size in MB, while meminfo reports it in kB.
    EXPECT_EQ(uint64_t{os_mem_hugepage_size} * 1024, page_kb);
}

TEST_F(MemBlock, LimitAndReservations)
{
    // 100 percent: no limit, checking stays as it was.
    global_os_mem_info.limit = 5;
    // 100 percent clears any old limit.
    os_mem_init(100);
    EXPECT_EQ(global_os_mem_info.limit, 0u);
    EXPECT_EQ(global_os_var.mem_check, 0);

    global_os_mem_info.n_alloc[7] = 3;
    global_os_mem_info.n_free[9] = 4;
    // A real limit turns mem_check on and resets the size-class counters. The limit is that
    // percentage of RAM plus swap.
    os_mem_init(50);
    uint64_t total, used, free_bytes, swap_total, swap_free;
    os_mem_info_get(&total, &used, &free_bytes, &swap_total, &swap_free);
    EXPECT_EQ(global_os_mem_info.limit,
              static_cast<uint64_t>((double(total) + double(swap_total)) / 100.0 * 50));
    EXPECT_EQ(global_os_var.mem_check, 1);
    EXPECT_EQ(global_os_mem_info.n_alloc[7], 0u);
    EXPECT_EQ(global_os_mem_info.n_free[9], 0u);

    // With clear_on_release on, blocks are already accounted.
    global_os_var.mem_check = 0;
    global_os_var.clear_on_release = 1;
    os_mem_init(30);
    EXPECT_EQ(global_os_var.mem_check, 0);
    // A negative percentage also leaves no limit.
    os_mem_init(-5);
    EXPECT_EQ(global_os_mem_info.limit, 0u);

    global_os_mem_info.limit = 1000;
    global_os_mem_info.reserved = 0;
    EXPECT_EQ(os_mem_reserve(600), 1);
    EXPECT_EQ(os_mem_reserved_size(), 600);
    // 600 reserved under a limit of 1000: 400 still fits and 401 does not. UINT64_MAX must not
    // wrap into a fitting sum.
    EXPECT_EQ(os_mem_reserve_check(400), 1);
    EXPECT_EQ(os_mem_reserve_check(401), 0);
    EXPECT_EQ(os_mem_reserve_check(UINT64_MAX), 0);
    EXPECT_EQ(os_mem_is_overflow(), 0);
    // os_mem_reserve adds even past the limit, and the overflow shows only through
    // os_mem_is_overflow.
    os_mem_reserve(401);
    EXPECT_EQ(os_mem_is_overflow(), 1);
    os_mem_release(401);
    EXPECT_EQ(os_mem_is_overflow(), 0);
    os_mem_release(600);
    EXPECT_EQ(os_mem_alloced(), 0);
    global_os_mem_info.limit = 0;
    // A limit of 0 means no limit, so any size passes the check and no reservation overflows.
    EXPECT_EQ(os_mem_reserve_check(UINT64_MAX), 1);
    os_mem_reserve(10);
    EXPECT_EQ(os_mem_is_overflow(), 0);

    uint32_t units = 1;
    global_os_mem_info.threshold = &units;
    global_os_var.mem_check = 1;
    os_mem_deinit();
    // The loop reads the structure as 64-bit words, so it relies on its size being a multiple of
    // 8. os_mem_deinit must clear every word, the threshold pointer included.
    const auto *words = reinterpret_cast<const uint64_t *>(&global_os_mem_info);
    for (size_t i = 0; i < sizeof global_os_mem_info / 8; i++)
        ASSERT_EQ(words[i], 0u) << i;
    EXPECT_EQ(global_os_var.mem_check, 0);
    EXPECT_EQ(global_os_var.clear_on_release, 0);

    global_os_mem_info.n_alloc[3] = 1;
    // os_mem_info_ini clears the counters on its own, without touching the limit logic.
    os_mem_info_ini();
    EXPECT_EQ(global_os_mem_info.n_alloc[3], 0u);
    EXPECT_EQ(global_os_mem_info_get(), &global_os_mem_info);
}

} // namespace
