// Region heaps: block sizing and growth, piece rounding, marks, caller
// buffers, fixed heaps and the recovery jump, impossible sizes.
#include <setjmp.h>

#include <vector>

#include "heap_test_util.h"
#include "wv/wv_ecode.h"

namespace
{

using namespace heaptest;
using wv::heap::bytes;

// Most lengths here are a power of two less 300, the smallest such length at least 300 above the
// request: 129 gives 724 = 1024 - 300, and 10128 gives 16084 = 16384 - 300. Requests up to 128 get
// the 212-byte minimum. From (1 << 30) - 128 on, the length is the request rounded up to 8 plus
// 128, so 0xFFFFFFFF gives 0x100000080. That is past 32 bits, which is why both fields are
// uint64_t.
TEST(HeapSizing, BlockSizeTable)
{
    struct Case {
        uint64_t want, len;
    } cases[] = {
        {0, 212},
        {1, 212},
        {64, 212},
        {84, 212},
        {128, 212},
        {129, 724},
        {172, 724},
        {424, 724},
        {600, 1748},
        {1000, 1748},
        {1448, 1748},
        {3496, 3796},
        {7592, 7892},
        {10128, 16084},
        {(1u << 30) - 136, (uint64_t{2} << 30) - 300},
        {(1u << 30) - 128, 1u << 30},
        {MEM_HEAP_MAX_GROW, (uint64_t{1} << 27) - 300},
        {0xFFFFFFFFu, 0x100000080ull},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mem_heap_calc_block_size(c.want), c.len) << c.want;
}

// Every block added for a piece leaves room for it behind the header.
TEST(HeapSizing, AddedBlocksHoldTheirPiece)
{
    // The request modelled here is the piece plus its 128 header bytes, raised to 424 for small
    // pieces; 424 maps to 724, which still holds a 424-byte piece (552 with the header).
    for (uint64_t s = 8; s < 70000; s += 8) {
        uint64_t want = s > 424 ? s + 128 : 424;
        EXPECT_GE(mem_heap_calc_block_size(want), s + 128) << s;
    }
}

TEST(HeapAlloc, DefaultHeapHasRoomFor84Bytes)
{
    // With no arguments the first block is 212 bytes: 128 of header and 84 of room.
    mem_heap *h = make_heap();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->blk_len, 212u);
    EXPECT_EQ(h->top, 128u);
    EXPECT_EQ(h->blk_start, 128u);
    EXPECT_EQ(h->blk_cnt, 1u);
    // The heap structure is itself the first block, so base and cur point back at h while it has
    // one block.
    EXPECT_EQ(h->base, h);
    EXPECT_EQ(h->cur, h);
    EXPECT_EQ(h->total, 212u);
    // Ten 8-byte pieces take 80 of the 84 bytes, leaving top at 208 and 4 bytes that no piece fits
    // in.
    for (int i = 0; i < 10; i++)
        ASSERT_NE(halloc(h, 8), nullptr);
    EXPECT_EQ(h->blk_cnt, 1u);
    EXPECT_EQ(h->top, 208u);
    // The eleventh piece cannot fit the 4 bytes left, so a second block is added and the piece
    // sits right behind its 128-byte header.
    void *p = halloc(h, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h->blk_cnt, 2u);
    EXPECT_EQ(p, bytes(h->cur) + 128);
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, PieceRounding)
{
    // Lengths round up to a multiple of 8 and zero rounds to 8: 9 takes 16, 100 takes 104, and
    // 1000 stays 1000.
    struct Case {
        uint32_t len, size;
    } cases[] = {{0, 8},   {1, 8},   {7, 8},   {8, 8},     {9, 16},
                 {15, 16}, {16, 16}, {17, 24}, {100, 104}, {1000, 1000}};
    // A 4096-byte block holds all cases (1208 bytes in all), so each piece must start exactly at
    // the previous top.
    mem_heap *h = make_heap(4096);
    ASSERT_NE(h, nullptr);
    for (const Case &c : cases) {
        uint32_t before = h->top;
        auto *p = static_cast<uint8_t *>(halloc(h, c.len));
        ASSERT_EQ(p, bytes(h) + before) << c.len;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(h->top - before, c.size) << c.len;
    }
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, ZeroBytesGiveDistinctPieces)
{
    mem_heap *h = make_heap();
    void *a = halloc(h, 0);
    void *b = halloc(h, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A zero-length piece still takes 8 bytes, so two such pieces are 8 apart.
    EXPECT_EQ(static_cast<uint8_t *>(b) - static_cast<uint8_t *>(a), 8);
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, BlocksDoubleAsTheHeapGrows)
{
    mem_heap *h = make_heap();
    // Records the first block's length, then each new block's length as it becomes current.
    std::vector<uint32_t> lens{h->blk_len};
    while (lens.size() < 6) {
        mem_heap *cur = h->cur;
        ASSERT_NE(halloc(h, 8), nullptr);
        // cur changes only when an 8-byte piece no longer fits and a block is added.
        if (h->cur != cur)
            lens.push_back(h->cur->blk_len);
    }
    // Each block doubles the previous one less 300: 512 - 300, 1024 - 300, up to 16384 - 300,
    // 30456 bytes in all.
    EXPECT_EQ(lens, (std::vector<uint32_t>{212, 724, 1748, 3796, 7892, 16084}));
    EXPECT_EQ(h->blk_cnt, 6u);
    EXPECT_EQ(h->total, 212u + 724 + 1748 + 3796 + 7892 + 16084);
    EXPECT_EQ(mem_heap_get_size2(h), h->total);
    EXPECT_EQ(mem_heap_get_size(h), h->total);
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, LargePieceGetsABlockOfItsOwnSize)
{
    mem_heap *h = make_heap();
    // 10000 bytes plus the 128-byte header ask for 10128, which the table maps to a 16084-byte
    // block.
    auto *p = static_cast<uint8_t *>(halloc(h, 10000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h->cur->blk_len, 16084u);
    // Writing all 10000 bytes touches the whole piece, so a block shorter than the piece would be
    // overrun.
    memset(p, 0x5A, 10000);
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, UsedSizeAndMembership)
{
    mem_heap *h = make_heap();
    auto *a = static_cast<uint8_t *>(halloc(h, 40));
    // 40 bytes bring the first block's top to 168, leaving 44, so 200 bytes need a new block.
    auto *b = static_cast<uint8_t *>(halloc(h, 200)); // second block
    ASSERT_EQ(h->blk_cnt, 2u);
    // Used size sums each block's top, header included: 128 + 40 in the first block and 128 + 200
    // in the second, 496 in all.
    EXPECT_EQ(mem_heap_get_used(h), uint64_t{128 + 40} + (128 + 200));
    // Membership covers the bytes after a block's start and below its top, header bytes included;
    // addresses in no block give 0.
    struct Case {
        const void *p;
        int32_t in;
    } cases[] = {
        {a, 1},
        {a + 39, 1},
        {b, 1},
        {b + 199, 1},
        {b + 200, 0},           // the second block's top
        {bytes(h), 0},          // a block's start is not after it
        {bytes(h) + h->top, 0}, // the first block's top
        {bytes(h) + 1, 1},      // inside the header counts as in the block
        {nullptr, 0},
        {&cases, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mem_heap_is_in_heap(h, c.p), c.in) << c.p;
    EXPECT_EQ(mem_heap_is_in_heap(nullptr, a), 0);
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, Strdup)
{
    mem_heap *h = make_heap();
    char *s = mem_heap_strdup(nullptr, h, "region heap");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "region heap");
    EXPECT_TRUE(mem_heap_is_in_heap(h, s));
    // A null string gives null rather than an empty copy, while an empty string is copied as one.
    EXPECT_EQ(mem_heap_strdup(nullptr, h, nullptr), nullptr);
    EXPECT_STREQ(mem_heap_strdup(nullptr, h, ""), "");
    mem_heap_free(nullptr, h);
}

TEST(HeapAlloc, NullHeap)
{
    // Each call accepts a null heap: allocation and top give null, sizes and released amounts 0,
    // the checks report 1, and freeing null does nothing.
    EXPECT_EQ(halloc(nullptr, 8), nullptr);
    EXPECT_EQ(mem_heap_get_heap_top(nullptr), nullptr);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(mem_heap_empty(nullptr, nullptr), 0u);
    EXPECT_EQ(mem_heap_get_used(nullptr), 0u);
    EXPECT_EQ(mem_heap_get_size(nullptr), 0u);
    EXPECT_EQ(mem_heap_validate(nullptr, nullptr), 1);
    EXPECT_EQ(mem_heap_block_check(nullptr), 1);
    EXPECT_EQ(mem_heap_check(), 1);
    EXPECT_EQ(mem_heap_mem_overflow(nullptr), 0);
    mem_heap_free(nullptr, nullptr);
}

/* ---- Marks ---------------------------------------------------------------------------- */

// Pieces of 64 bytes until the heap has n blocks and one piece more.
void fill_blocks(mem_heap *h, uint32_t n)
{
    // A failed ASSERT in this void helper returns only from it; the calling test keeps running.
    while (h->blk_cnt < n)
        ASSERT_NE(halloc(h, 64), nullptr);
    ASSERT_NE(halloc(h, 64), nullptr);
}

TEST(HeapMarks, ReleaseAcrossThreeBlocks)
{
    mem_heap *h = make_heap();
    // 24 bytes bring top to 152, so the mark is the address 152 bytes into the first block.
    ASSERT_NE(halloc(h, 24), nullptr);
    void *mark = mem_heap_get_heap_top(h);
    EXPECT_EQ(mark, bytes(h) + 152);
    fill_blocks(h, 3);
    ASSERT_EQ(h->blk_cnt, 3u);
    // The release frees both newer blocks whole plus the bytes above the mark in the first block;
    // h->top here is still the first block's top.
    uint64_t expect = uint64_t{h->cur->blk_len} + h->cur->older->blk_len + (h->top - 152);
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, mark), expect);
    // Afterwards the heap is its first block alone, with top at the mark's offset and total back
    // to 212.
    EXPECT_EQ(h->blk_cnt, 1u);
    EXPECT_EQ(h->cur, h);
    EXPECT_EQ(h->newer, nullptr);
    EXPECT_EQ(h->top, 152u);
    EXPECT_EQ(h->total, 212u);
    EXPECT_EQ(mem_heap_get_heap_top(h), mark);
    // The heap goes on growing from the mark.
    EXPECT_EQ(halloc(h, 8), mark);
    mem_heap_free(nullptr, h);
}

TEST(HeapMarks, MarkInsideAnOlderBlock)
{
    mem_heap *h = make_heap();
    fill_blocks(h, 2);
    // The second block and its top are saved before the heap grows to four blocks.
    mem_heap *second = h->cur;
    void *mark = mem_heap_get_heap_top(h);
    uint32_t top = second->top;
    fill_blocks(h, 4);
    // Releasing to a mark in the second block frees the third and fourth and leaves the second
    // current with its top at the mark.
    mem_heap_free_heap_top(nullptr, h, mark);
    EXPECT_EQ(h->blk_cnt, 2u);
    EXPECT_EQ(h->cur, second);
    EXPECT_EQ(second->newer, nullptr);
    EXPECT_EQ(second->top, top);
    EXPECT_EQ(h->total, uint64_t{212} + second->blk_len);
    mem_heap_free(nullptr, h);
}

TEST(HeapMarks, EmptiedNewerBlockIsFreed)
{
    mem_heap *h = make_heap();
    fill_blocks(h, 3);
    mem_heap *second = h->cur->older;
    uint64_t expect = uint64_t{h->cur->blk_len} + second->blk_len;
    // A mark right behind a block's header leaves that block empty, so it is freed too; the first
    // block's top is untouched, so only the two block lengths are returned.
    EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, bytes(second) + MEM_HEAP_BLK_START), expect);
    EXPECT_EQ(h->blk_cnt, 1u);
    EXPECT_EQ(h->cur, h);
    mem_heap_free(nullptr, h);
}

TEST(HeapMarks, CurrentTopAndForeignMarksReleaseNothing)
{
    mem_heap *h = make_heap();
    fill_blocks(h, 2);
    uint32_t cnt = h->blk_cnt, top = h->cur->top;
    int local = 0;
    // None of these marks releases anything: nothing lies above the current top, a stack address
    // and null are in no block, 8 bytes into the first block is inside its header, and 8 past the
    // current top is above every piece.
    void *foreign[] = {mem_heap_get_heap_top(h), &local, bytes(h) + 8,
                       bytes(h->cur) + h->cur->top + 8, nullptr};
    for (void *m : foreign) {
        EXPECT_EQ(mem_heap_free_heap_top(nullptr, h, m), 0u) << m;
        EXPECT_EQ(h->blk_cnt, cnt);
        EXPECT_EQ(h->cur->top, top);
    }
    mem_heap_free(nullptr, h);
}

TEST(HeapMarks, EmptyKeepsTheFirstBlock)
{
    mem_heap *h = make_heap(1000);
    fill_blocks(h, 3);
    // Emptying returns the newer blocks' lengths plus the bytes the first block used above its
    // header.
    uint64_t expect = h->total - h->blk_len + (h->top - 128);
    EXPECT_EQ(mem_heap_empty(nullptr, h), expect);
    EXPECT_EQ(h->blk_cnt, 1u);
    EXPECT_EQ(h->top, 128u);
    EXPECT_EQ(h->total, h->blk_len);
    // Emptying an empty heap releases nothing.
    EXPECT_EQ(mem_heap_empty(nullptr, h), 0u);
    mem_heap_free(nullptr, h);
}

TEST(HeapMarks, ZeroFillClearsBlocksAndReleasedBytes)
{
    // Zero fill is on for this 256-byte heap, so pieces read zero when taken.
    mem_heap *h = make_heap(256, 1);
    auto *a = static_cast<uint8_t *>(halloc(h, 64));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(a[i], 0);
    void *mark = mem_heap_get_heap_top(h);
    auto *b = static_cast<uint8_t *>(halloc(h, 48));
    memset(a, 0xEE, 64);
    memset(b, 0xEE, 48);
    fill_blocks(h, 2);
    // The room above the newest block's top is already zero before any piece is taken from it.
    for (uint32_t i = h->cur->top; i < h->cur->blk_len; i++)
        ASSERT_EQ(bytes(h->cur)[i], 0) << i;
    // Releasing to the mark clears the bytes above it, so the piece taken again at b's address
    // reads zero though b was filled with 0xEE.
    mem_heap_free_heap_top(nullptr, h, mark);
    auto *c = static_cast<uint8_t *>(halloc(h, 48));
    ASSERT_EQ(c, b);
    for (int i = 0; i < 48; i++)
        ASSERT_EQ(c[i], 0);
    EXPECT_EQ(a[0], 0xEE); // before the mark: kept
    mem_heap_free(nullptr, h);
}

/* ---- Caller buffers -------------------------------------------------------------------- */

// Buffers of every length around the header's size and every misalignment:
// too short ones are refused, the others are used within their bounds only
// (the sanitizer sees any byte beyond the buffer) and never freed.
TEST(HeapCallerBuffer, EveryLengthAtTheBoundary)
{
    for (uint32_t len = 1; len <= 400; len++) {
        for (uint32_t mis = 0; mis < 8; mis++) {
            std::vector<uint8_t> store(len + mis, 0xC3);
            uint8_t *buf = store.data() + mis;
            for (uint32_t zero = 0; zero < 2; zero++) {
                mem_heap *h = make_heap(len, zero, buf);
                // The usable length is len - 9 rounded down to 8: 136 gives 120, less than the
                // 128-byte header, while 137 gives exactly 128.
                if (len < 137) {
                    EXPECT_EQ(h, nullptr) << len << "/" << mis;
                    continue;
                }
                ASSERT_NE(h, nullptr) << len << "/" << mis;
                // The heap starts at the buffer's first 8-byte boundary, at most 7 bytes in.
                uintptr_t start = (reinterpret_cast<uintptr_t>(buf) + 7) & ~uintptr_t{7};
                ASSERT_EQ(reinterpret_cast<uintptr_t>(h), start);
                ASSERT_EQ(h->blk_len, (len - 9) & ~7u);
                // With start at most 7 bytes in and blk_len at most len - 9, the block ends at
                // least 2 bytes before the buffer does.
                ASSERT_LE(start + h->blk_len, reinterpret_cast<uintptr_t>(buf) + len);
                EXPECT_EQ(h->caller_mem, 1);
                EXPECT_EQ(h->zero_fill, zero);
                // Zero fill clears the room from the header to blk_len even though the buffer held
                // 0xC3.
                if (zero) {
                    for (uint32_t i = 128; i < h->blk_len; i++)
                        ASSERT_EQ(bytes(h)[i], 0) << len << "/" << mis << " at " << i;
                }
                // Pieces are taken until one spills into a second block; each piece still in the
                // caller's block must lie inside the buffer.
                while (h->blk_cnt == 1) {
                    auto *p = static_cast<uint8_t *>(halloc(h, 8));
                    ASSERT_NE(p, nullptr);
                    memset(p, 0x11, 8);
                    if (h->blk_cnt == 1) {
                        ASSERT_GE(p, buf);
                        ASSERT_LE(p + 8, buf + len);
                    }
                }
                mem_heap_free(nullptr, h);
            }
        }
    }
}

TEST(HeapCallerBuffer, UnboundedBufferZeroesEachPiece)
{
    std::vector<uint8_t> store(4096, 0xFF);
    // Length 0 with a buffer gives an unbounded block, and zero fill is then applied per piece.
    mem_heap *h = make_heap(0, 1, store.data());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->blk_len, MEM_HEAP_UNBOUNDED);
    EXPECT_EQ(h->zero_piece, 1);
    // Nothing beyond the header is cleared at creation; each piece is cleared as it is taken.
    EXPECT_EQ(store[200], 0xFF); // not cleared ahead
    // These round to 2840 bytes, which with the header fit the 4096-byte store, so all stay in the
    // one block.
    uint32_t sizes[] = {1, 8, 13, 100, 700, 2000};
    for (uint32_t n : sizes) {
        auto *p = static_cast<uint8_t *>(halloc(h, n));
        ASSERT_NE(p, nullptr);
        for (uint32_t i = 0; i < n; i++)
            ASSERT_EQ(p[i], 0) << n;
    }
    EXPECT_EQ(h->blk_cnt, 1u);
    mem_heap_free(nullptr, h);
}

TEST(HeapCallerBuffer, EmptyKeepsTheCallersBlock)
{
    std::vector<uint8_t> store(512);
    mem_heap *h = make_heap(512, 0, store.data());
    ASSERT_NE(h, nullptr);
    fill_blocks(h, 3);
    mem_heap_empty(nullptr, h);
    EXPECT_EQ(h->blk_cnt, 1u);
    EXPECT_EQ(h->cur, h);
    EXPECT_EQ(h->top, 128u);
    // The kept block is the caller's buffer itself, not a block from the source.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(h), store.data());
    mem_heap_free(nullptr, h);
}

/* ---- Fixed heaps, recovery and impossible sizes ----------------------------------------- */

TEST(HeapLimits, FixedHeapReturnsNullWhenFull)
{
    mem_heap *h = make_heap();
    // With fixed set no block is added, so a full first block gives null.
    h->fixed = 1;
    int n = 0;
    // Five 16-byte pieces use 80 of the 84 bytes; the sixth fails.
    while (halloc(h, 16) != nullptr)
        n++;
    EXPECT_EQ(n, 5); // 84 bytes of room
    EXPECT_EQ(h->blk_cnt, 1u);
    EXPECT_EQ(halloc(h, 0), nullptr); // 4 bytes left, 8 needed
    mem_heap_free(nullptr, h);
}

TEST(HeapLimits, FixedHeapJumpsToRecovery)
{
    mem_heap *h = make_heap();
    h->fixed = 1;
    jmp_buf jb;
    // pieces is volatile because it changes between setjmp and longjmp; only then is its value
    // defined after the jump.
    volatile int pieces = 0;
    // setjmp returns 0 when called directly and the code passed to longjmp when halloc jumps back.
    int rc = setjmp(jb);
    if (rc == 0) {
        // With recovery set, a full fixed heap jumps with EC_OUT_OF_MEMORY instead of returning
        // null, so the sixth call never returns and pieces stays 5.
        h->recovery = &jb;
        for (;;) {
            halloc(h, 16);
            pieces = pieces + 1;
        }
    }
    EXPECT_EQ(rc, EC_OUT_OF_MEMORY);
    EXPECT_EQ(pieces, 5);
    // Clearing recovery keeps later calls from jumping back into this frame.
    h->recovery = nullptr;
    EXPECT_EQ(h->blk_cnt, 1u);
    mem_heap_free(nullptr, h);
}

TEST(HeapLimits, ExhaustedSourceFailsAndHeapStaysUsable)
{
    rt_memobj none = failing_memobj();
    std::vector<uint8_t> store(256);
    // The caller's 256 bytes give a 240-byte block with 112 bytes of room, and the source for
    // added blocks always fails.
    mem_heap *h = make_heap(256, 0, store.data(), &none);
    ASSERT_NE(h, nullptr);
    // 200 bytes exceed the 112 bytes of room and the source gives no block, so the result is null.
    EXPECT_EQ(halloc(h, 200), nullptr);
    void *p = halloc(h, 64);
    EXPECT_NE(p, nullptr);
    jmp_buf jb;
    int rc = setjmp(jb);
    if (rc == 0) {
        h->recovery = &jb;
        // The same failure jumps once recovery is set.
        halloc(h, 200);
        ADD_FAILURE() << "no jump";
    }
    EXPECT_EQ(rc, EC_OUT_OF_MEMORY);
    h->recovery = nullptr;
    // 48 bytes remain after the 64-byte piece, so an 8-byte piece still fits after the jump.
    EXPECT_NE(halloc(h, 8), nullptr);
    mem_heap_free(nullptr, h);
}

TEST(HeapLimits, ImpossibleSizesFailWithoutJumping)
{
    mem_heap *h = make_heap();
    jmp_buf jb;
    int rc = setjmp(jb);
    // A non-zero return means halloc jumped; the test then fails and cleans up here.
    if (rc != 0) {
        ADD_FAILURE() << "jumped with " << rc;
        h->recovery = nullptr;
        mem_heap_free(nullptr, h);
        return;
    }
    h->recovery = &jb;
    // No block size can meet these, e.g. 0xFFFFFFF9 rounded up to 8 is 2^32, beyond uint32_t; each
    // must return null without jumping even with recovery set.
    uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFBFEu, MEM_HEAP_MAX_TOP - 127};
    for (uint32_t n : sizes)
        EXPECT_EQ(halloc(h, n), nullptr) << n;
    h->recovery = nullptr;
    EXPECT_EQ(h->blk_cnt, 1u);
    mem_heap_free(nullptr, h);
}

TEST(HeapLimits, CreationOfImpossibleLengthsFails)
{
    // Lengths near the 32-bit limit cannot be created.
    EXPECT_EQ(make_heap(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(make_heap(0xFFFFFF80u), nullptr);
    // While limit exists, both the 4 MiB heap and the 8 MiB piece below fail.
    BigAllocsFail limit(1 << 20);
    EXPECT_EQ(make_heap(4u << 20), nullptr);
    // A piece the source cannot serve: null, never a smaller block.
    mem_heap *h = make_heap();
    EXPECT_EQ(halloc(h, 8u << 20), nullptr);
    // One block still: no block was added for the failed piece.
    EXPECT_EQ(h->blk_cnt, 1u);
    mem_heap_free(nullptr, h);
}

} // namespace
