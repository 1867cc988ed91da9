// The allocation front without a host: one operating-system block per
// request with the block header, the prefix and the trailing guard word. The
// common case is made and freed in line; these tests hold it to the bytes and
// the checks of the full path, and to the full path whenever a setting asks
// for more than a plain block.
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mem2_test_util.h"
#include "wv/mem.h"

namespace mem_front_test
{
namespace
{

mem2_blk *header_of(void *p)
{
    return reinterpret_cast<mem2_blk *>(static_cast<uint8_t *>(p) - 72);
}

TEST(MemFront, OsBlockLayoutBySize)
{
    struct Case {
        uint32_t n;
        uint64_t rounded;
    } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {100, 104}, {4095, 4096}, {65536, 65536}};
    for (const Case &c : cases) {
        void *p = mem_malloc_ex(nullptr, c.n, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr) << c.n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.n;
        mem2_blk *blk = header_of(p);
        EXPECT_EQ(mem2_blk_get(p), blk) << c.n;
        EXPECT_EQ(blk->size, c.rounded + 76) << c.n;
        EXPECT_EQ(blk->len, c.rounded + 16) << c.n;
        EXPECT_EQ(blk->pool, nullptr);
        EXPECT_EQ(blk->kind, MEM2_BLK_ORDINARY);
        EXPECT_EQ(blk->leak_rec, nullptr);
        EXPECT_EQ(blk->mr_key, 0u);
        const mem2_prefix *pre =
            reinterpret_cast<const mem2_prefix *>(static_cast<uint8_t *>(p) - MEM2_PREFIX_SIZE);
        EXPECT_EQ(pre->len_copy, blk->len);
        EXPECT_EQ(pre->data, reinterpret_cast<uint8_t *>(blk) + 56);
        // Head and trailing guard words agree; the trailing one follows the
        // caller's rounded bytes.
        EXPECT_NE(blk->magic, 0u);
        EXPECT_EQ(wv::load_le32(static_cast<uint8_t *>(p) + c.rounded), blk->magic) << c.n;
        memset(p, 0x5A, c.rounded);
        mem_free(nullptr, p);
    }
}

TEST(MemFront, NullAndStrdup)
{
    mem_free(nullptr, nullptr);
    EXPECT_EQ(mem2_free(nullptr, nullptr), 0);
    char *s = mem_strdup(nullptr, "wolvek", __FILE__, __LINE__);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "wolvek");
    EXPECT_EQ(header_of(s)->len, 8u + 16u);
    mem_free(nullptr, s);
    char *e = mem_strdup(nullptr, "", __FILE__, __LINE__);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    mem_free(nullptr, e);
}

TEST(MemFront, ReallocCopiesTheSmallerLength)
{
    struct Case {
        uint32_t old_len, new_len;
    } cases[] = {{16, 64}, {64, 16}, {40, 40}, {1000, 1}};
    for (const Case &c : cases) {
        auto *old = static_cast<uint8_t *>(mem_malloc_ex(nullptr, c.old_len, __FILE__, __LINE__));
        ASSERT_NE(old, nullptr);
        for (uint32_t i = 0; i < c.old_len; i++)
            old[i] = static_cast<uint8_t>(i * 7 + 1);
        auto *p = static_cast<uint8_t *>(
            mem_realloc_ex(nullptr, old, c.new_len, c.old_len, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        uint32_t keep = c.old_len < c.new_len ? c.old_len : c.new_len;
        for (uint32_t i = 0; i < keep; i++)
            ASSERT_EQ(p[i], static_cast<uint8_t>(i * 7 + 1)) << c.old_len << "->" << c.new_len;
        mem_free(nullptr, p);
    }
    void *fresh = mem_realloc_ex(nullptr, nullptr, 24, 0, __FILE__, __LINE__);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(header_of(fresh)->len, 24u + 16u);
    mem_free(nullptr, fresh);
}

// The system heap refuses: the old block stays valid and unchanged.
TEST(MemFront, FailedReallocKeepsTheOldBlock)
{
    ostest::OsStateGuard os_guard;
    auto *old = static_cast<uint8_t *>(mem_malloc_ex(nullptr, 32, __FILE__, __LINE__));
    ASSERT_NE(old, nullptr);
    memset(old, 0x11, 32);
    const wv::os::MemSys saved = wv::os::g_mem_sys;
    wv::os::g_mem_sys.alloc = [](size_t) -> void * { return nullptr; };
    EXPECT_EQ(mem_realloc_ex(nullptr, old, 64, 32, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mem_malloc_ex(nullptr, 8, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mem_strdup(nullptr, "x", __FILE__, __LINE__), nullptr);
    wv::os::g_mem_sys = saved;
    for (int i = 0; i < 32; i++)
        ASSERT_EQ(old[i], 0x11);
    mem_free(nullptr, old);
}

// The operating-system header's tag of a front block.
uint8_t os_tag(void *p)
{
    return reinterpret_cast<uint8_t *>(header_of(p))[-OS_MEM_HEADER_SIZE];
}

// A system heap of one block at a fixed place, filled with a pattern before
// each request, so that two blocks made alike leave the same bytes.
struct FixedHeap {
    alignas(16) static inline uint8_t bytes[8192];
    static inline void *released = nullptr;
    static void *alloc(size_t n) { return n <= sizeof bytes ? bytes : nullptr; }
    static void release(void *p) { released = p; }
    static void refill()
    {
        memset(bytes, 0xC5, sizeof bytes);
        released = nullptr;
    }
};

uint32_t g_no_huge_pages = 0;

// Settings that send a request of the front through its full path while the
// block stays a plain one.
struct FullRoute {
    const char *what;
    void (*on)();
    uint64_t counted; // allocations the request adds to its size class
};
const FullRoute kFullRoutes[] = {
    {"memory statistics", [] { global_os_var.mem_stat = 1; }, 1},
    {"huge-page threshold of no pages", [] { global_os_mem_info.threshold = &g_no_huge_pages; }, 0},
};

struct Entry {
    const char *what;
    void *(*alloc)(uint32_t n);
    void (*release)(void *p);
};
const Entry kEntries[] = {
    {"mem_malloc_ex", [](uint32_t n) { return mem_malloc_ex(nullptr, n, "f.c", 7); },
     [](void *p) { mem_free(nullptr, p); }},
    {"mem2_malloc_ex", [](uint32_t n) { return mem2_malloc_ex(nullptr, nullptr, n, 0, "f.c", 7); },
     [](void *p) { mem2_free(nullptr, p); }},
};

TEST(MemFront, InlineBlockHasTheFullPathsBytes)
{
    ostest::OsStateGuard os_guard;
    wv::os::g_mem_sys.alloc = FixedHeap::alloc;
    wv::os::g_mem_sys.release = FixedHeap::release;
    for (const Entry &e : kEntries) {
        for (const FullRoute &r : kFullRoutes) {
            for (uint32_t n : {0u, 1u, 8u, 64u, 100u, 1000u, 4095u}) {
                const uint32_t cls = wv::os::mem_size_class(wv::round8(n) + MEM2_OS_BLOCK_EXTRA);
                FixedHeap::refill();
                void *fast = e.alloc(n);
                ASSERT_EQ(fast, FixedHeap::bytes + OS_MEM_HEADER_SIZE + 72) << e.what << " " << n;
                std::vector<uint8_t> inline_bytes(FixedHeap::bytes,
                                                  FixedHeap::bytes + sizeof FixedHeap::bytes);
                e.release(fast);
                EXPECT_EQ(FixedHeap::released, FixedHeap::bytes) << e.what << " " << n;

                FixedHeap::refill();
                const uint64_t counted = global_os_mem_info.n_alloc[cls];
                r.on();
                void *full = e.alloc(n);
                std::vector<uint8_t> full_bytes(FixedHeap::bytes,
                                                FixedHeap::bytes + sizeof FixedHeap::bytes);
                const uint64_t counted_after = global_os_mem_info.n_alloc[cls];
                e.release(full);
                global_os_var.mem_stat = 0;
                global_os_mem_info.threshold = nullptr;

                EXPECT_EQ(full, fast) << e.what << ", " << r.what << " " << n;
                EXPECT_EQ(FixedHeap::released, FixedHeap::bytes) << r.what << " " << n;
                EXPECT_TRUE(inline_bytes == full_bytes) << e.what << ", " << r.what << " " << n;
                EXPECT_EQ(counted_after, counted + r.counted) << e.what << ", " << r.what;
            }
        }
    }
}

// A huge-page block as ordinary anonymous memory: this machine may have no
// huge pages configured.
void *anon_map(size_t len)
{
    return mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// A host's leak registry that counts what it is asked.
struct LeakCounts {
    mem2_leak_rec_head rec{};
    int regs = 0, unregs = 0;
};
LeakCounts g_leaks;
void *count_leak_reg(void *, mem2_pool *, const char *, uint16_t, void *, uint64_t, uint64_t,
                     int32_t)
{
    g_leaks.regs++;
    return &g_leaks.rec;
}
int32_t count_leak_unreg(void *, void *rec, uint64_t, uint64_t, int32_t)
{
    EXPECT_EQ(rec, &g_leaks.rec);
    g_leaks.unregs++;
    return 0;
}
void *leak_registry(sess_ctx *, void *)
{
    return &g_leaks;
}

// Settings switched on while blocks made in line are alive: the next request
// takes the full path and gets the block they ask for; the blocks made before
// are freed as the plain blocks they are.
TEST(MemFront, SettingsSwitchedOnLaterTakeTheFullPath)
{
    ostest::OsStateGuard os_guard;
    mem2test::Mem2StateGuard mem2_guard;
    wv::os::g_mem_sys.map_huge = anon_map;
    os_mem_hugepage_size = 2;
    static uint32_t units = 1; // 2 MB
    struct Switch {
        const char *what;
        void (*on)();
        uint32_t n;
        uint8_t tag;
        int64_t reserved; // what the new block holds while alive
        uint64_t counted; // allocations it adds to its size class
    } switches[] = {
        {"memory checking", [] { global_os_var.mem_check = 1; }, 64, OS_MEM_TAG_CHECKED, 148, 0},
        {"clearing on release", [] { global_os_var.clear_on_release = 1; }, 64, OS_MEM_TAG_CHECKED,
         148, 0},
        {"statistics", [] { global_os_var.mem_stat = 1; }, 64, OS_MEM_TAG_PLAIN, 0, 1},
        {"huge pages, small request", [] { global_os_mem_info.threshold = &units; }, 64,
         OS_MEM_TAG_PLAIN, 0, 0},
        {"huge pages, large request", [] { global_os_mem_info.threshold = &units; }, 2u << 20,
         OS_MEM_TAG_HUGE, 4 << 20, 0},
    };
    for (const Switch &s : switches) {
        global_os_var.mem_check = global_os_var.clear_on_release = global_os_var.mem_stat = 0;
        global_os_mem_info = {};
        auto *fast = static_cast<uint8_t *>(mem_malloc_ex(nullptr, 64, __FILE__, __LINE__));
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(os_tag(fast), OS_MEM_TAG_PLAIN);
        memset(fast, 0x3C, 64);
        s.on();
        const uint32_t cls = wv::os::mem_size_class(wv::round8(s.n) + MEM2_OS_BLOCK_EXTRA);
        auto *p = static_cast<uint8_t *>(mem_malloc_ex(nullptr, s.n, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr) << s.what;
        EXPECT_EQ(os_tag(p), s.tag) << s.what;
        EXPECT_EQ(header_of(p)->pool, nullptr) << s.what;
        EXPECT_EQ(header_of(p)->len, wv::round8(s.n) + 16) << s.what;
        EXPECT_EQ(global_os_mem_info.reserved, s.reserved) << s.what;
        EXPECT_EQ(global_os_mem_info.n_alloc[cls], s.counted) << s.what;
        memset(p, 0x5A, s.n);
        mem_free(nullptr, fast);
        EXPECT_EQ(global_os_mem_info.reserved, s.reserved) << s.what;
        mem_free(nullptr, p);
        EXPECT_EQ(global_os_mem_info.reserved, 0) << s.what;
    }
    global_os_var.mem_check = global_os_var.clear_on_release = global_os_var.mem_stat = 0;
    global_os_mem_info = {};

    // A host's share pool serves the front from then on, and its leak
    // registry takes the operating-system blocks of the block layer; the
    // blocks made in line before go back to the operating system all the
    // same, unregistered.
    void *fast = mem_malloc_ex(nullptr, 64, __FILE__, __LINE__);
    void *fast_layer = mem2_malloc_ex(nullptr, nullptr, 64, 0, __FILE__, __LINE__);
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(fast_layer, nullptr);
    g_leaks = LeakCounts{};
    mem2_dll_hook_init(count_leak_reg, count_leak_unreg, leak_registry, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, 0, nullptr);
    mem2_pool *share = mem2_share_pool_create_2(nullptr, 1, 0, 1, 0, 1);
    ASSERT_NE(share, nullptr);
    void *p = mem_malloc_ex(nullptr, 64, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(header_of(p)->pool, share);
    void *os = mem2_malloc_ex(nullptr, nullptr, 64, 0, __FILE__, __LINE__);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(header_of(os)->pool, nullptr);
    EXPECT_EQ(header_of(os)->leak_rec, &g_leaks.rec);
    const int regs = g_leaks.regs;
    mem_free(nullptr, fast);
    mem2_free(nullptr, fast_layer);
    EXPECT_EQ(g_leaks.unregs, 0);
    mem2_free(nullptr, os);
    EXPECT_EQ(g_leaks.unregs, 1);
    mem_free(nullptr, p);
    EXPECT_EQ(g_leaks.regs, regs);
    mem2_share_bak_pools_destroy(nullptr);
    void *after = mem_malloc_ex(nullptr, 64, __FILE__, __LINE__);
    EXPECT_EQ(header_of(after)->pool, nullptr);
    mem_free(nullptr, after);

    // Guard pages: the caller's bytes end at a protected page.
    mem2_sess_max_mem_set(0, 0, 3, 0, 0);
    auto *g = static_cast<uint8_t *>(mem_malloc_ex(nullptr, 64, __FILE__, __LINE__));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g + 64) % g_mem2_page_size, 0u);
    mem_free(nullptr, g);
}

// Damage found by the free of a block made in line: the same halt, text and
// dump as the full path's.
struct Damage {
    const char *what;
    void (*damage)(uint8_t *p, mem2_blk *blk);
    const char *text;
    bool dumped;
};
const Damage kDamages[] = {
    {"head word", [](uint8_t *, mem2_blk *b) { b->magic ^= 0x10000; }, MEM2_HALT_MAGIC, true},
    {"trailing word", [](uint8_t *p, mem2_blk *) { p[40] ^= 0x01; }, MEM2_HALT_MAGIC, true},
    {"trailing word, last byte", [](uint8_t *p, mem2_blk *) { p[43] ^= 0x80; }, MEM2_HALT_MAGIC,
     true},
    {"length beyond the block",
     [](uint8_t *p, mem2_blk *b) {
         b->len = 1 << 20;
         wv::store_le64(p - 16, b->len);
     },
     MEM2_HALT_MAGIC, true},
    {"prefix length", [](uint8_t *p, mem2_blk *) { p[-16] ^= 1; }, MEM2_HALT_PREFIX, false},
    {"prefix address", [](uint8_t *p, mem2_blk *) { memset(p - 8, 0, 8); }, MEM2_HALT_PREFIX,
     false},
};

TEST(MemFrontDeath, DamageFoundByTheInlineFree)
{
    mem2test::Mem2StateGuard guard;
    wvtest::TempDir dir;
    for (const Damage &d : kDamages) {
        for (const Entry &e : kEntries) {
            mem2test::ChildLog log;
            std::string dump = dir.file(std::string("dump-") + std::to_string(&d - kDamages));
            auto *p = static_cast<uint8_t *>(e.alloc(40));
            ASSERT_NE(p, nullptr);
            mem2_blk *blk = header_of(p);
            const uint64_t size = blk->size;
            EXPECT_EXIT(
                {
                    log.enable();
                    wv::mem2::g_dump_path = dump.c_str();
                    d.damage(p, blk);
                    e.release(p);
                },
                ::testing::KilledBySignal(SIGFPE), "")
                << d.what << ", " << e.what;
            EXPECT_TRUE(log.has("FATAL", d.text)) << d.what << "\n" << log.text();
            if (d.dumped) {
                std::string bytes = wvtest::read_file(dump);
                ASSERT_EQ(bytes.size(), size) << d.what;
                EXPECT_EQ(wv::load_le64(bytes.data()), size) << d.what;
                unlink(dump.c_str());
            } else {
                EXPECT_EQ(mem2test::file_mode(dump), -1) << d.what;
            }
            e.release(p);
        }
    }
}

} // namespace
} // namespace mem_front_test
