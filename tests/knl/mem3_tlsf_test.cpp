// The free-block index: size classes at their boundaries, splitting, merging
// and whole regions.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "knl/mem3_tlsf.h"
#include "mem2_test_util.h"

namespace mem3_tlsf_test
{
namespace
{

TEST(Mem3Tlsf, MappingAtClassBoundaries)
{
    // Below 256, fl is 0 and sl is size / 8. Above, fl = floor(log2 size) - 7 and sl = (size >>
    // (floor(log2 size) - 5)) - 32; e.g. 528 gives fl 2 and sl 33 - 32 = 1.
    struct Case {
        uint64_t size;
        uint32_t fl, sl;
    } cases[] = {
        {0, 0, 0},
        {8, 0, 1},
        {40, 0, 5},
        {248, 0, 31},
        {255, 0, 31},
        {256, 1, 0},
        {263, 1, 0},
        {264, 1, 1},
        {504, 1, 31},
        {511, 1, 31},
        {512, 2, 0},
        {527, 2, 0},
        {528, 2, 1},
        {65535, 8, 31},
        {65536, 9, 0},
        {1ULL << 31, 24, 0},
        {(1ULL << 32) - 1, 24, 31},
    };
    for (const Case &c : cases) {
        // Preset to 99, so a mapping that left the outputs unset cannot pass.
        uint32_t fl = 99, sl = 99;
        mem3_mapping_insert(c.size, &fl, &sl);
        EXPECT_EQ(fl, c.fl) << c.size;
        EXPECT_EQ(sl, c.sl) << c.size;
    }
}

TEST(Mem3Tlsf, SearchSizeRoundsUpToTheNextClass)
{
    // Above 255 the search adds 2^(floor(log2 size) - 5) - 1 before mapping; e.g. 4096 + 127. For
    // a size close to 2^32 the sum reaches 2^32, whose first level does not exist, so the search
    // finds nothing.
    struct Case {
        uint64_t size, search;
        bool found;
    } cases[] = {
        {40, 40, true},
        {248, 248, true},
        {255, 255, true},
        {256, 263, true}, // 2^(8-5) - 1 added
        {257, 264, true},
        {4096, 4096 + 127, true},
        {(1ULL << 31) + 1, (1ULL << 31) + (1ULL << 26), true},
        {(1ULL << 32) - (1ULL << 26), (1ULL << 32) - 1, true},
        {(1ULL << 32) - (1ULL << 26) + 1, (1ULL << 32), false}, // no first level 25
    };
    for (const Case &c : cases) {
        EXPECT_EQ(wv::mem3::search_size(c.size), c.search) << c.size;
        uint32_t fl = 0, sl = 0;
        EXPECT_EQ(wv::mem3::mapping_search(c.size, fl, sl), c.found) << c.size;
        if (c.found && c.size % 8 == 0) {
            // Every block of the list found is at least the size asked for.
            uint64_t list_min = fl == 0 ? uint64_t{sl} * 8 : (uint64_t{32 + sl} << (fl + 7 - 5));
            EXPECT_GE(list_min, c.size) << c.size;
        }
    }
}

// An index over a buffer of its own.
class TlsfRegion : public ::testing::Test
{
  protected:
    void make(uint64_t size)
    {
        // The size is rounded up to a multiple of 8, as aligned_alloc needs for an alignment of 8.
        // reset frees the previous case's buffer, so a test can call make once per case.
        mem_.reset(static_cast<uint8_t *>(aligned_alloc(8, (size + 7) & ~uint64_t{7})));
        size_ = size;
        // The 7 is the key that every free block carries; the checks below read it back through
        // mem3_tlsf_block_size.
        ctl_ = mem3_tlsf_create(nullptr, mem_.get(), size, &used_, 7, 0);
        ASSERT_NE(ctl_, nullptr);
    }
    struct Free {
        void operator()(uint8_t *p) const { free(p); }
    };
    std::unique_ptr<uint8_t, Free> mem_;
    uint64_t size_ = 0;
    uint64_t used_ = 0;
    mem3_tlsf *ctl_ = nullptr;
};

TEST_F(TlsfRegion, CreateLaysOutOneFreeBlockAndSentinel)
{
    struct Case {
        uint64_t size, used, first;
    } cases[] = {
        {65536, 6504, (65536 - 6504 - 48) & ~7ULL},
        {6504 + 161, 6504, 161 - 48 - 1}, // a rest of 161 bytes is still a region
        {6504 + 160, 6504 + 160, 0},      // 160 bytes or less: all reserved
        {6504, 6504, 0},
    };
    for (const Case &c : cases) {
        make(c.size);
        EXPECT_EQ(used_, c.used) << c.size;
        void *region = mem3_tlsf_init_eblk_get(ctl_);
        EXPECT_EQ(region, mem_.get() + 6504);
        if (c.first == 0) {
            EXPECT_EQ(ctl_->fl_bitmap, 0u) << c.size;
            continue;
        }
        EXPECT_EQ(mem3_tlsf_is_eblk_free(region, 'e'), 1) << c.size;
        EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(region, 'e'), 0);
        uint64_t key = 0;
        EXPECT_EQ(mem3_tlsf_block_size(static_cast<uint8_t *>(region) + 24, &key), c.first);
        EXPECT_EQ(key, 7u);
    }
    uint64_t used = 0;
    // A buffer smaller than the control area gives no index.
    EXPECT_EQ(mem3_tlsf_create(nullptr, mem_.get(), 6503, &used, 0, 0), nullptr);
}

TEST_F(TlsfRegion, SplitMergeAndWholeRegion)
{
    make(65536);
    uint8_t *region = static_cast<uint8_t *>(mem3_tlsf_init_eblk_get(ctl_));
    uint64_t whole = mem3_tlsf_block_size(region + 24, nullptr);
    // Blocks are carved from the region's start in order, each with 24 bytes of header, so b lies
    // at a + 64 + 24.
    void *a = mem3_tlsf_malloc(nullptr, ctl_, 64, nullptr, nullptr);
    void *b = mem3_tlsf_malloc(nullptr, ctl_, 128, nullptr, nullptr);
    void *c = mem3_tlsf_malloc(nullptr, ctl_, 64, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, region + 24); // the first block starts 8 bytes before its region
    EXPECT_EQ(static_cast<uint8_t *>(b), static_cast<uint8_t *>(a) + 64 + 24);
    EXPECT_EQ(static_cast<uint8_t *>(c), static_cast<uint8_t *>(b) + 128 + 24);
    EXPECT_EQ(mem3_tlsf_block_size(b, nullptr), 128u);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(region, 'e'), 0);
    // Freeing b alone merges nothing; freeing a merges a with b; freeing c
    // merges all three with the rest of the region.
    EXPECT_EQ(mem3_tlsf_free(nullptr, ctl_, b), b);
    EXPECT_EQ(mem3_tlsf_free(nullptr, ctl_, a), a);
    EXPECT_EQ(mem3_tlsf_block_size(a, nullptr), 64u + 24 + 128);
    // Freeing c merges it with the free a + b block before it and the free rest after it, so the
    // block keeps a's address and grows back to the whole region.
    EXPECT_EQ(mem3_tlsf_free(nullptr, ctl_, c), a);
    EXPECT_EQ(mem3_tlsf_block_size(a, nullptr), whole);
    EXPECT_EQ(mem3_tlsf_is_eblk(a), 1);
    EXPECT_EQ(mem3_tlsf_extra_eblk_get(a), region);
    // Removing a region is possible only while it is one whole free block; the index then holds no
    // free list at all.
    EXPECT_EQ(mem3_tlsf_remove_eblk(nullptr, ctl_, region), 0);
    EXPECT_EQ(ctl_->fl_bitmap, 0u);
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, ctl_, 64, nullptr, nullptr), nullptr);
}

TEST_F(TlsfRegion, SmallRestIsNotSplitOff)
{
    // 48 bytes of overhead leave a free block of exactly 200.
    make(6504 + 48 + 200); // one free block of 200 bytes
    void *a = mem3_tlsf_malloc(nullptr, ctl_, 112, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // 200 < 112 + 96: the whole block is handed out.
    EXPECT_EQ(mem3_tlsf_block_size(a, nullptr), 200u);
    // The whole block was handed out, so nothing is left even for 40 bytes.
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, ctl_, 40, nullptr, nullptr), nullptr);
    mem3_tlsf_free(nullptr, ctl_, a);
    void *b = mem3_tlsf_malloc(nullptr, ctl_, 104, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mem3_tlsf_block_size(b, nullptr), 104u); // 200 >= 104 + 96: split
    void *rest = mem3_tlsf_malloc(nullptr, ctl_, 72, nullptr, nullptr);
    ASSERT_NE(rest, nullptr);
    // The rest after the split pays its own 24-byte header: 200 - 104 - 24 = 72.
    EXPECT_EQ(mem3_tlsf_block_size(rest, nullptr), 200u - 104 - 24);
}

TEST_F(TlsfRegion, ExtraRegionIsMarkedInItsSpan)
{
    // The control area alone leaves no free block, so the extra region is the only one.
    make(6504);
    std::vector<uint8_t> ext(4096 + 8);
    uint8_t *region = ext.data() + 8;
    EXPECT_EQ(mem3_tlsf_add_eblk(nullptr, ctl_, region, 4096, 1, 9), 0);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(region, 'e'), 1);
    // A search rounds up to the next class, so a block is found only for a
    // request some way below the region's free size.
    EXPECT_EQ(mem3_tlsf_malloc(nullptr, ctl_, 4096 - 48, nullptr, nullptr), nullptr);
    void *a = mem3_tlsf_malloc(nullptr, ctl_, 3904, nullptr, nullptr);
    ASSERT_EQ(a, region + 24);
    EXPECT_EQ(mem3_tlsf_is_eblk_extra_share(a, 'p'), 1);
    // While part of the region is allocated, the block is not its whole region, and removal below
    // fails with -1.
    EXPECT_EQ(mem3_tlsf_is_eblk(a), 0);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(region, 'e'), 0);
    EXPECT_EQ(mem3_tlsf_remove_eblk(nullptr, ctl_, region), -1);
    EXPECT_EQ(mem3_tlsf_free(nullptr, ctl_, a), a);
    EXPECT_EQ(mem3_tlsf_is_eblk(a), 1);
    EXPECT_EQ(mem3_tlsf_is_eblk_free(a, 'p'), 1);
    // Once a is freed, the region is one whole free block again and can be removed.
    EXPECT_EQ(mem3_tlsf_remove_eblk(nullptr, ctl_, region), 0);
    EXPECT_EQ(ctl_->fl_bitmap, 0u);
}

} // namespace
} // namespace mem3_tlsf_test
