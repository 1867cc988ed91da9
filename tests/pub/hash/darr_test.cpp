// Block arrays at block boundaries (appends, cuts that keep blocks, walks
// with skips and forward steps) and bitmap runs against a bit-by-bit model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "container_test_util.h"
#include "wv/darr.h"
#include "wv/mem_heap.h"

namespace
{

using ctest::all_bytes;
using ctest::FakeSource;

// Copies v into a new slot at the end of the array and returns that slot's address; the result is
// null when the append fails, as FailuresLeaveTheArrayAsItWas expects.
uint32_t *push(darr2 *a, uint32_t v)
{
    return static_cast<uint32_t *>(darr2_push_ex(nullptr, a, &v, __FILE__, __LINE__));
}

// Collects every item an iterator yields, in order. A non-null skip drops each item for which it
// returns nonzero, and forward moves the iterator that many items ahead before the first
// darr2_next; with items 0..9, forward 3 yields 3..9, and a forward at or past the total yields
// nothing.
std::vector<uint32_t> walk(darr2 *a, darr2_skip_fun_t skip = nullptr, uint32_t forward = 0)
{
    darr2_itr it;
    darr2_itr_init(nullptr, &it, a);
    darr2_itr_init_fun(&it, skip);
    // A step of 0 is not passed on, so the walk then starts at the first item.
    if (forward != 0)
        darr2_forward(&it, forward);
    std::vector<uint32_t> out;
    while (void *p = darr2_next(&it))
        out.push_back(*static_cast<uint32_t *>(p));
    return out;
}

// Four 4-byte items per block: the header is one allocation and each block another, so five pushes
// need two blocks and three allocations in all. Each block is 32 bytes, with its items starting 16
// bytes in, which is why items[0] sits at first + 16.
TEST(Darr, CutKeepsBlocksForReuse)
{
    FakeSource src;
    darr2 *a = darr2_create_ex(nullptr, src.obj(), 4, 4, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->memobj, src.obj());
    EXPECT_EQ(a->cur, nullptr);
    EXPECT_EQ(src.allocs(), 1);
    uint32_t *items[5];
    for (uint32_t i = 0; i < 5; ++i)
        items[i] = push(a, i);
    EXPECT_EQ(a->n_blk, 2u);
    EXPECT_EQ(src.allocs(), 3);
    EXPECT_EQ(src.size_of(a->first), 16u + 16);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(items[0]), reinterpret_cast<uint8_t *>(a->first) + 16);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(items[4]), reinterpret_cast<uint8_t *>(a->last) + 16);

    // A trim keeps both blocks: the total drops to 2 and the next three pushes land at the
    // addresses of items 2..4 without a new allocation.
    darr2_trim(nullptr, a, 2);
    EXPECT_EQ(a->total, 2u);
    EXPECT_EQ(push(a, 12), items[2]);
    EXPECT_EQ(push(a, 13), items[3]);
    EXPECT_EQ(push(a, 14), items[4]); // the second block again
    EXPECT_EQ(src.allocs(), 3);
    EXPECT_EQ(a->n_blk, 2u);
    EXPECT_EQ(walk(a), (std::vector<uint32_t>{0, 1, 12, 13, 14}));

    // A count at or above the total leaves the array alone, so trimming to 5 and then 9 both keep
    // 5 items.
    darr2_trim(nullptr, a, 5); // not below the total
    darr2_trim(nullptr, a, 9);
    EXPECT_EQ(a->total, 5u);
    // Four is exactly one full block, so cur moves to the second block with nothing taken, and the
    // next push reuses items[4].
    darr2_trim(nullptr, a, 4); // at the start of the second block
    EXPECT_EQ(a->cur, a->last);
    EXPECT_EQ(a->taken, 0u);
    EXPECT_EQ(push(a, 24), items[4]);
    // Trimming to 0 empties the array, and the next push goes back to the first slot of the first
    // block.
    darr2_trim(nullptr, a, 0);
    EXPECT_EQ(walk(a), std::vector<uint32_t>{});
    EXPECT_EQ(push(a, 30), items[0]);

    // darr2_clear gives back every block but keeps the header and per_blk, so pushing works again
    // afterwards; darr2_free then returns the header too and accepts null.
    darr2_clear(nullptr, a);
    EXPECT_EQ(a->n_blk, 0u);
    EXPECT_EQ(a->first, nullptr);
    EXPECT_EQ(a->total, 0u);
    EXPECT_EQ(src.live(), 1u); // the header
    EXPECT_EQ(a->per_blk, 4u);
    push(a, 1);
    darr2_free(nullptr, a);
    EXPECT_EQ(src.live(), 0u);
    darr2_free(nullptr, nullptr);
}

// The last argument 1 turns on clearing: with 8-byte items and four per block, a fresh block reads
// as zero although FakeSource fills every block with its marker byte.
TEST(Darr, ClearFlagZeroesRestartedBlocks)
{
    FakeSource src; // blocks come dirty
    darr2 *a = darr2_create_ex(nullptr, src.obj(), 4, 8, 1, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    void *first = darr2_extend_ex(nullptr, a, __FILE__, __LINE__);
    EXPECT_TRUE(all_bytes(first, 32, 0));
    // Six more extends fill items 1..3 of the first block and items 0..2 of a second block, each
    // marked 0x5A.
    for (uint32_t i = 0; i < 6; ++i)
        memset(darr2_extend_ex(nullptr, a, __FILE__, __LINE__), 0x5A, 8);
    memset(first, 0x5A, 8);
    // Trimming to 2 zeroes items 2 and 3 of the first block (bytes 16..31) at once, while item 1
    // (bytes 8..15) keeps its 0x5A.
    darr2_trim(nullptr, a, 2);
    // Items 2 and 3 of the first block read as zeroes at once; the kept
    // second block when an append reaches it.
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(first) + 16, 16, 0));
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(first) + 8, 8, 0x5A));
    darr2_extend_ex(nullptr, a, __FILE__, __LINE__);
    darr2_extend_ex(nullptr, a, __FILE__, __LINE__);
    // The third extend after the trim passes the end of the first block and reaches the kept
    // second block, whose 32 item bytes are zero by then.
    void *again = darr2_extend_ex(nullptr, a, __FILE__, __LINE__);
    EXPECT_EQ(again, reinterpret_cast<uint8_t *>(a->last) + 16);
    EXPECT_TRUE(all_bytes(again, 32, 0));
    darr2_free(nullptr, a);
}

TEST(Darr, WalksSkipsAndForwardSteps)
{
    // A null memory object means general memory; three items per block spread ten items over four
    // blocks, so the forward steps of 3, 7 and 9 land on block starts and the end of the last
    // block.
    darr2 *a = darr2_create_ex(nullptr, nullptr, 3, 4, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(walk(a), std::vector<uint32_t>{});
    for (uint32_t i = 0; i < 10; ++i)
        push(a, i);
    EXPECT_EQ(walk(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The skip function returns a value's low bit, so every odd item is dropped.
    auto odd_skipped = [](void *p) -> int32_t { return *static_cast<uint32_t *>(p) % 2; };
    EXPECT_EQ(walk(a, odd_skipped), (std::vector<uint32_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(walk(a, [](void *) -> int32_t { return 1; }), std::vector<uint32_t>{});
    EXPECT_EQ(walk(a, nullptr, 3), (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(walk(a, nullptr, 7), (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(walk(a, nullptr, 9), (std::vector<uint32_t>{9}));
    EXPECT_EQ(walk(a, nullptr, 10), std::vector<uint32_t>{});
    EXPECT_EQ(walk(a, nullptr, 40), std::vector<uint32_t>{});

    // Items appended after the walk began are not walked.
    darr2_itr it;
    // The walk is bounded by the total at the moment the iterator is set up, so the eleventh item
    // pushed after that is not visited and n stays 10.
    darr2_itr_init(nullptr, &it, a);
    push(a, 10);
    uint32_t n = 0;
    while (darr2_next(&it) != nullptr)
        ++n;
    EXPECT_EQ(n, 10u);
    darr2_free(nullptr, a);
}

TEST(Darr, ItemCallback)
{
    darr2 *a = darr2_create_ex(nullptr, nullptr, 2, 4, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    static std::vector<void *> seen;
    seen.clear();
    int marker = 0;
    // The callback runs on each new item, and the third argument is kept in item_val.
    darr2_init_fun(
        a, [](void *item) { seen.push_back(item); }, &marker);
    EXPECT_EQ(a->item_val, &marker);
    void *p0 = darr2_extend_ex(nullptr, a, __FILE__, __LINE__);
    // The callback sees the slot before push copies the value in, yet p1 still reads 5 afterwards.
    void *p1 = push(a, 5);
    void *p2 = darr2_extend_ex(nullptr, a, __FILE__, __LINE__);
    EXPECT_EQ(seen, (std::vector<void *>{p0, p1, p2}));
    EXPECT_EQ(*static_cast<uint32_t *>(p1), 5u); // the copy follows the callback
    darr2_free(nullptr, a);
}

TEST(Darr, FailuresLeaveTheArrayAsItWas)
{
    FakeSource src;
    darr2 *a = darr2_create_ex(nullptr, src.obj(), 2, 4, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    push(a, 1);
    push(a, 2);
    // From here every allocation fails; with two items per block, the third push needs a new block
    // and fails, and the header bytes must stay identical.
    src.fail_from(1);
    darr2 before = *a;
    EXPECT_EQ(push(a, 3), nullptr);
    EXPECT_EQ(memcmp(&before, a, sizeof before), 0);
    darr2_free(nullptr, a);

    // The source is still failing, so creation fails at its very first allocation.
    EXPECT_EQ(darr2_create_ex(nullptr, src.obj(), 2, 4, 0, __FILE__, __LINE__), nullptr);
    // No items per block, or blocks no general allocation serves.
    EXPECT_EQ(darr2_create_ex(nullptr, nullptr, 0, 4, 0, __FILE__, __LINE__), nullptr);
    // 65536 items of 65536 bytes would be 2^32 bytes of items per block.
    EXPECT_EQ(darr2_create_ex(nullptr, nullptr, 65536, 65536, 0, __FILE__, __LINE__), nullptr);

    // A region-heap object: the heap's pieces go with the heap.
    rt_memobj *heap_obj = rt_memobj_heap_create_ex(nullptr, nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(heap_obj, nullptr);
    a = darr2_create_ex(nullptr, heap_obj, 2, 4, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    for (uint32_t i = 0; i < 9; ++i)
        push(a, i);
    EXPECT_EQ(walk(a).size(), 9u);
    darr2_free(nullptr, a);
    rt_memobj_destroy(nullptr, heap_obj);
    // After both the array and its heap object are gone, darr_validate is expected to report 1.
    EXPECT_EQ(darr_validate(), 1);
}

TEST(Darr, RandomUseAgainstAVector)
{
    std::mt19937 rng(11);
    for (uint32_t per : {1u, 2u, 7u, 64u}) {
        SCOPED_TRACE(per);
        // Per-block counts of 1, 2, 7 and 64; odd counts also turn on clearing (per % 2).
        darr2 *a = darr2_create_ex(nullptr, nullptr, per, 4, per % 2, __FILE__, __LINE__);
        ASSERT_NE(a, nullptr);
        std::vector<uint32_t> shadow;
        std::vector<uint32_t *> where;
        for (int step = 0; step < 3000; ++step) {
            // Ops 0..6 push (70%), 7..8 trim (20%) while items exist, and the rest compare walks
            // against the shadow.
            uint32_t op = rng() % 10;
            if (op < 7) {
                uint32_t v = rng();
                uint32_t *p = push(a, v);
                ASSERT_NE(p, nullptr);
                shadow.push_back(v);
                where.push_back(p);
            } else if (op < 9 && !shadow.empty()) {
                // n ranges over 0..size, so a trim to the current size can come up; the shadow
                // shrinks only when n is smaller, matching darr2_trim's no-op for counts at or
                // above the total.
                uint32_t n = rng() % static_cast<uint32_t>(shadow.size() + 1);
                darr2_trim(nullptr, a, n);
                if (n < shadow.size()) {
                    shadow.resize(n);
                    where.resize(n);
                }
            } else {
                ASSERT_EQ(walk(a), shadow);
                // fwd is 0..3 whole blocks of items; the expected tail is empty once fwd reaches
                // the shadow's size.
                uint32_t fwd = (rng() % 4) * per;
                std::vector<uint32_t> tail;
                if (fwd < shadow.size())
                    tail.assign(shadow.begin() + fwd, shadow.end());
                ASSERT_EQ(walk(a, nullptr, fwd), tail);
            }
            ASSERT_EQ(a->total, shadow.size());
        }
        // Items never moved.
        for (size_t i = 0; i < where.size(); ++i)
            ASSERT_EQ(*where[i], shadow[i]);
        darr2_free(nullptr, a);
    }
}

// ---- Bitmaps --------------------------------------------------------------------

bool bit_at(const std::vector<uint8_t> &m, uint32_t base, uint64_t p)
{
    // Positions are counted from base, low bit first within each byte; with base 1000, position
    // 1012 is bit 4 of byte 1.
    uint64_t r = p - base;
    return (m[r / 8] >> (r % 8)) & 1;
}

// The run search as its definition says it, one position after another.
uint32_t forward_model(const std::vector<uint8_t> &m, uint32_t from, uint32_t n, uint32_t to,
                       bool value, uint32_t base)
{
    // A start below base is raised to base; the 64-bit sums keep from + n from wrapping near 2^32.
    if (from < base)
        from = base;
    if (n == 0 || uint64_t{from} + n > to)
        return BITMAP_NOT_FOUND;
    for (uint64_t p = from; p + n <= to; ++p) {
        bool ok = true;
        for (uint64_t q = p; q < p + n && ok; ++q)
            ok = bit_at(m, base, q) == value;
        if (ok)
            return static_cast<uint32_t>(p);
    }
    return BITMAP_NOT_FOUND;
}

// Read from the expected bytes, the arguments are map, value, byte index, bit within that byte and
// count: the first call clears bits 6..15, the second sets bits 3 and 4 of byte 1, a nonzero value
// such as 7 sets bits, and a count of 0 changes nothing.
TEST(Bitmap, SetAndClear)
{
    std::vector<uint8_t> m = {0xFF, 0xFF, 0xFF};
    bitmap_set_val(m.data(), 0, 0, 6, 10);
    EXPECT_EQ(m, (std::vector<uint8_t>{0x3F, 0x00, 0xFF}));
    bitmap_set_val(m.data(), 1, 1, 3, 2);
    EXPECT_EQ(m, (std::vector<uint8_t>{0x3F, 0x18, 0xFF}));
    bitmap_set_val(m.data(), 7, 0, 0, 24);
    EXPECT_EQ(m, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    bitmap_set_val(m.data(), 0, 2, 7, 1);
    bitmap_set_val(m.data(), 0, 2, 0, 0);
    EXPECT_EQ(m, (std::vector<uint8_t>{0xFF, 0xFF, 0x7F}));
}

TEST(Bitmap, Cases)
{
    // Positions 0..11 hold 1 and 12..15 hold 0; the arguments are map, from, run length, end,
    // value, take and base.
    std::vector<uint8_t> m = {0xFF, 0x0F};
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 4, 16, 0, 0, 0), 12u);
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 5, 16, 0, 0, 0), BITMAP_NOT_FOUND);
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 12, 16, 1, 0, 0), 0u);
    // Nine ones from position 3 cover 3..11; ten would need position 12, which holds 0.
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 3, 9, 16, 1, 0, 0), 3u);
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 3, 10, 16, 1, 0, 0), BITMAP_NOT_FOUND);
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 14, 3, 16, 0, 0, 0), BITMAP_NOT_FOUND);
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 0, 16, 0, 0, 0), BITMAP_NOT_FOUND);
    // Positions counted from a base.
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 1000, 4, 1016, 0, 0, 1000), 1012u);
    // A start of 0 below the base of 1000 is raised to 1000, giving the same answer as the line
    // above.
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 4, 1016, 0, 0, 1000), 1012u);
    // Taking the run flips it.
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 3, 16, 0, 1, 0), 12u);
    EXPECT_EQ(m, (std::vector<uint8_t>{0xFF, 0x7F}));
    EXPECT_EQ(bitmap_get_next_val_forward(m.data(), 0, 2, 16, 0, 0, 0), BITMAP_NOT_FOUND);

    // Next fit: only positions 0 and 1 hold 0.
    std::vector<uint8_t> c = {0xFC, 0xFF};
    // Cycle arguments are map, lo, hi, start, run length, value, take and base. Starting at 14 the
    // first pass finds nothing, and the second pass, from lo up to 14, finds 0.
    EXPECT_EQ(bitmap_get_next_val_cycle(c.data(), 0, 16, 14, 2, 0, 0, 0), 0u);
    // A start of 40 is clamped to hi - 1 = 15, so the second pass again finds position 0.
    EXPECT_EQ(bitmap_get_next_val_cycle(c.data(), 0, 16, 40, 2, 0, 0, 0), 0u);
    // Starting at 1, the first pass meets a 1 at position 2, and the second pass covers only
    // position 0, too short for two.
    EXPECT_EQ(bitmap_get_next_val_cycle(c.data(), 0, 16, 1, 2, 0, 0, 0), BITMAP_NOT_FOUND);
    EXPECT_EQ(bitmap_get_next_val_cycle(c.data(), 0, 1, 0, 2, 0, 0, 0), BITMAP_NOT_FOUND);
    // A run across the start position is found by neither pass.
    std::vector<uint8_t> x = {0x00, 0xF0};
    // Positions 0..11 hold 0 and 12..15 hold 1, with lo 4.
    EXPECT_EQ(bitmap_get_next_val_cycle(x.data(), 4, 16, 6, 4, 0, 0, 0), 6u);
    EXPECT_EQ(bitmap_get_next_val_cycle(x.data(), 4, 16, 7, 4, 0, 0, 0), 7u);
    // From 10 only positions 10 and 11 are zero ahead, so the second pass over 4..9 returns 4.
    EXPECT_EQ(bitmap_get_next_val_cycle(x.data(), 4, 16, 10, 4, 0, 0, 0), 4u);
    // The second pass holds only six positions (4..9), too few for seven, although 4..11 are all
    // zero.
    EXPECT_EQ(bitmap_get_next_val_cycle(x.data(), 4, 16, 10, 7, 0, 0, 0), BITMAP_NOT_FOUND);
    // Taking the run 6..11 sets bits 6 and 7 of byte 0 (0xC0) and bits 0..3 of byte 1 (0xFF).
    EXPECT_EQ(bitmap_get_next_val_cycle(x.data(), 4, 16, 6, 6, 0, 1, 0), 6u);
    EXPECT_EQ(x, (std::vector<uint8_t>{0xC0, 0xFF}));
}

TEST(Bitmap, RandomSearchesAgainstTheModel)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        size_t bytes = 1 + rng() % 24;
        std::vector<uint8_t> m(bytes);
        // Whole bytes of one value mixed with mixed bytes, so that the
        // search's byte steps meet runs that begin and end inside bytes.
        uint32_t zeros = rng() % 4;
        for (auto &b : m) {
            uint32_t r = rng() % 8;
            // Each byte is 0x00 with chance zeros/8, 0xFF with chance 2/8, and random otherwise.
            b = r < zeros ? 0x00 : (r >= 6 ? 0xFF : static_cast<uint8_t>(rng()));
        }
        uint32_t base = (rng() % 2) * 64;
        uint32_t bits = static_cast<uint32_t>(bytes * 8);
        uint32_t lo = base + rng() % bits;
        // hi may fall below lo; the model then returns not found, since from + n exceeds to.
        uint32_t hi = base + rng() % (bits + 1);
        uint32_t n = 1 + rng() % 20;
        bool value = rng() % 2;
        std::vector<uint8_t> before = m;
        uint32_t want = forward_model(m, lo, n, hi, value, base);
        // The search runs with take set, so a found run must now read as the opposite value.
        ASSERT_EQ(bitmap_get_next_val_forward(m.data(), lo, n, hi, value, 1, base), want)
            << "round " << round;
        if (want != BITMAP_NOT_FOUND) {
            for (uint32_t q = want; q < want + n; ++q)
                ASSERT_NE(bit_at(m, base, q), value);
        }
        // The map is restored so the cycle search sees the bytes it had before the take.
        m = before;
        if (hi < lo)
            std::swap(hi, lo);
        // The start may lie up to 8 positions past the map; s is its clamp into [lo, hi - 1].
        uint32_t from = base + rng() % (bits + 8);
        uint32_t s = from < lo ? lo : (from >= hi ? hi - 1 : from);
        uint32_t cyc = BITMAP_NOT_FOUND;
        // The expected cycle result: a first pass from s to hi, then a pass from lo to s, each
        // only where a run of n fits.
        if (uint64_t{lo} + n <= hi) {
            cyc = uint64_t{s} + n <= hi ? forward_model(m, s, n, hi, value, base) : cyc;
            if (cyc == BITMAP_NOT_FOUND && uint64_t{lo} + n <= s)
                cyc = forward_model(m, lo, n, s, value, base);
        }
        ASSERT_EQ(bitmap_get_next_val_cycle(m.data(), lo, hi, from, n, value, 0, base), cyc)
            << "round " << round;
    }
}

} // namespace
