// Region heaps with guard words: the piece layout, and damaged guard words
// or lengths stopping the process with their text.
#include <signal.h>

#include "heap_test_util.h"

namespace
{

using namespace heaptest;
using wv::heap::bytes;
using wv::heap::guard_of;

// A regular expression matched against the dying child's stderr, where the file path and line
// number vary.
constexpr char kStopText[] = "Server MAGIC check error at file :.*heap\\.cpp line:[0-9]+\n"
                             "System Halt!";

// memcpy reads 4 bytes at any alignment; the trailer at p + n is misaligned whenever n is not a
// multiple of 4.
uint32_t word(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

TEST(HeapGuard, OnlyFromCheckLevelTwo)
{
    // Guard words are on only while a share pool with check level 2 or more exists.
    for (uint8_t level : {0, 1, 2, 3}) {
        SharePool share(level);
        mem_heap *h = make_heap();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->magic_on, level >= 2 ? 1 : 0) << int(level);
        mem_heap_free(nullptr, h);
    }
    mem_heap *h = make_heap(); // no share pool
    EXPECT_EQ(h->magic_on, 0);
    mem_heap_free(nullptr, h);
}

TEST(HeapGuard, PieceLayoutAndRounding)
{
    SharePool share(2);
    // Each piece is a guard word, a 4-byte length, the bytes and a trailing guard word, rounded up
    // to 8: 5 bytes take 8 + 5 + 4 = 17, so 24; a zero-length piece is stored as 1 byte and takes
    // 16.
    struct Case {
        uint32_t len, size;
    } cases[] = {{0, 16}, {1, 16}, {4, 16}, {5, 24}, {12, 24}, {13, 32}, {100, 112}};
    mem_heap *h = make_heap(4096);
    ASSERT_EQ(h->magic_on, 1);
    for (const Case &c : cases) {
        uint32_t before = h->top;
        auto *p = static_cast<uint8_t *>(halloc(h, c.len));
        // The piece starts 8 bytes after the old top, behind its guard word and length.
        ASSERT_EQ(p, bytes(h) + before + 8) << c.len;
        uint32_t n = c.len == 0 ? 1 : c.len;
        EXPECT_EQ(word(p - 8), guard_of(p - 8));
        EXPECT_EQ(word(p - 4), n);
        EXPECT_EQ(word(p + n), guard_of(p - 8));
        EXPECT_EQ(h->top - before, c.size) << c.len;
        // prev_top keeps where the newest piece starts.
        EXPECT_EQ(h->prev_top, before);
        memset(p, 0x77, n);
    }
    EXPECT_EQ(mem_heap_validate(nullptr, h), 1);
    EXPECT_EQ(mem_heap_block_check(h), 1);
    // Marks, new blocks and release keep the guard words sound.
    void *mark = mem_heap_get_heap_top(h);
    for (int i = 0; i < 200; i++)
        ASSERT_NE(halloc(h, 50), nullptr);
    EXPECT_GT(h->blk_cnt, 1u);
    mem_heap_free_heap_top(nullptr, h, mark);
    // After the release no piece lies at or above the top, so prev_top and top coincide.
    EXPECT_EQ(h->prev_top, h->top);
    EXPECT_NE(halloc(h, 9), nullptr);
    EXPECT_EQ(mem_heap_validate(nullptr, h), 1);
    // The 12 guard bytes take this request to MEM_HEAP_MAX_TOP + 1, so it fails.
    EXPECT_EQ(halloc(h, MEM_HEAP_MAX_TOP - 11), nullptr);
    mem_heap_free(nullptr, h);
}

class HeapGuardDeath : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test gets four 20-byte pieces, 8 + 20 + 4 rounded to 32 bytes each, in one
        // 1024-byte heap.
        share_ = std::make_unique<SharePool>(2);
        h_ = make_heap(1024);
        ASSERT_NE(h_, nullptr);
        ASSERT_EQ(h_->magic_on, 1);
        for (auto *&p : p_)
            p = static_cast<uint8_t *>(halloc(h_, 20));
    }
    void TearDown() override
    {
        // Death tests damage the heap only in their child process, so the parent's heap is still
        // sound when released here.
        if (h_ != nullptr)
            mem_heap_free(nullptr, h_);
        // The share pool is dropped only after the heap is freed.
        share_.reset();
    }
    std::unique_ptr<SharePool> share_;
    mem_heap *h_ = nullptr;
    uint8_t *p_[4] = {};
};

TEST_F(HeapGuardDeath, DamagedTrailerStopsTheNextAllocation)
{
    // Byte 20 of the last piece is the first byte of its trailer; the next allocation finds it
    // changed and halts.
    EXPECT_EXIT(
        {
            p_[3][20] ^= 1;
            halloc(h_, 8);
        },
        ::testing::KilledBySignal(SIGABRT), kStopText);
}

TEST_F(HeapGuardDeath, DamagedLeaderStopsTheRelease)
{
    // Offset -8 is the first piece's leading guard word, checked during the release.
    EXPECT_EXIT(
        {
            p_[0][-8] ^= 0x10;
            mem_heap_free(nullptr, h_);
        },
        ::testing::KilledBySignal(SIGABRT), kStopText);
}

TEST_F(HeapGuardDeath, DamageFoundByValidate)
{
    // Byte 21 is the second trailer byte of the second piece.
    EXPECT_EXIT(
        {
            p_[1][21] ^= 0x80;
            mem_heap_validate(nullptr, h_);
        },
        ::testing::KilledBySignal(SIGABRT), kStopText);
}

TEST_F(HeapGuardDeath, DamageBehindAMarkStopsTheReleaseToIt)
{
    // Without damage, the release to the start of the third piece returns and _exit(0) reports it.
    EXPECT_EXIT(
        {
            mem_heap_free_heap_top(nullptr, h_, p_[2] - 8);
            _exit(0); // sound so far
        },
        ::testing::ExitedWithCode(0), "");
    // Zeroing the fourth piece's leading guard word, above the mark, makes the same release halt.
    EXPECT_EXIT(
        {
            p_[3][-8] = 0;
            mem_heap_free_heap_top(nullptr, h_, p_[2] - 8);
        },
        ::testing::KilledBySignal(SIGABRT), kStopText);
}

// A damaged length must stop the walk, not lead it outside the block.
TEST_F(HeapGuardDeath, DamagedLengthStops)
{
    // Three bad lengths, each in its own child: one far past the block, one too long for what is
    // left of it, and 21, one more than stored, which puts the trailer check a byte off.
    for (uint32_t len : {0xFFFFFFF0u, 1000u, 21u}) {
        EXPECT_EXIT(
            {
                memcpy(p_[1] - 4, &len, 4);
                mem_heap_block_check(h_);
            },
            ::testing::KilledBySignal(SIGABRT), kStopText)
            << len;
    }
}

// The registry's check looks at the block-layer guard words of the blocks a
// heap with guard words took from the allocation front.
TEST_F(HeapGuardDeath, RegistryCheckFindsDamagedBlocks)
{
    // Turns the registry on; the last make_heap argument asks for registration.
    mem_heap_lst_init(nullptr, 1);
    mem_heap *h = make_heap(0, 0, nullptr, nullptr, nullptr, 1);
    ASSERT_TRUE(mem_heap_in_lst(h));
    mem_heap_list_check(); // sound
    ChildLog log;
    wvtest::TempDir dump;
    std::string dump_path = dump.file("heap.dmp");
    // The log and dump path are set only inside the child, so the parent's settings stay
    // unchanged.
    EXPECT_EXIT(
        {
            log.enable();
            wv::mem2::g_dump_path = dump_path.c_str();
            mem2_blk_get(h)->magic ^= 1;
            mem_heap_list_check();
        },
        ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(log.has("FATAL", MEM2_HALT_MAGIC)) << log.text();
    mem_heap_free(nullptr, h);
    mem_heap_lst_deinit(nullptr);
}

} // namespace
