// The allocation front without a host: one operating-system block per
// request with the block header, the prefix and the trailing guard word.
#include <string.h>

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

} // namespace
} // namespace mem_front_test
