// The request buffer: segment rules, chain reuse, the sticky mark, header
// fields and the command names.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "alloc_fault.h"
#include "base/codec.h"
#include "wpi/core/msgbuf.h"
#include "stmt_ids.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi_err.h"
#include "wv/wpi_mem_track.h"

namespace msgbuf_test
{
namespace
{

// A buffer on the heap (it is 64 KB), freed with its chain.
struct Buf {
    std::unique_ptr<msgbuf> b{new msgbuf};
    Buf() { msgbuf_init(b.get(), MSGBUF_KIND_OTHER); }
    ~Buf() { msgbuf_free_tail(b.get()); }
    msgbuf *operator->() { return b.get(); }
    msgbuf *get() { return b.get(); }
    std::vector<uint8_t> sent()
    {
        std::vector<uint8_t> out(b->written);
        msgbuf_copy_out(b.get(), out.data());
        return out;
    }
};

int seg_count(const msgbuf *b)
{
    int n = 0;
    for (const msgbuf_seg *s = &b->first_seg; s != nullptr; s = s->next) {
        n++;
    }
    return n;
}

TEST(Msgbuf, ResetLeavesOnlyTheHeader)
{
    Buf b;
    memset(b->send_inline, 0xAB, MSG_HDR_LEN);
    msgbuf_write_4bytes(b.get(), 7);
    b->svr_sel = 1;
    b->generation = 9;
    msgbuf_reset(b.get());
    msgbuf_set_ncmd(b.get(), CMD_COMMIT);
    msgbuf_set_nlen(b.get());
    std::vector<uint8_t> s = b.sent();
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(wv::load_le16(&s[4]), 8);
    EXPECT_EQ(wv::load_le32(&s[6]), 0u);
    for (size_t i = 0; i < 64; i++) {
        if (i != 4) {
            EXPECT_EQ(s[i], 0) << i;
        }
    }
    EXPECT_EQ(b->svr_sel, -1);
    EXPECT_EQ(b->generation, 0u);
}

TEST(Msgbuf, FixedValuesAreLittleEndianAndNeverSplit)
{
    Buf b;
    msgbuf_write_1byte(b.get(), 0x11);
    msgbuf_write_2bytes(b.get(), 0x2233);
    msgbuf_write_4bytes(b.get(), 0x44556677);
    msgbuf_write_8bytes(b.get(), 0x8899AABBCCDDEEFFull);
    msgbuf_write_lob_len(b.get(), 0x100000002ull, 1);
    msgbuf_write_lob_len(b.get(), 0x100000002ull, 0);
    std::vector<uint8_t> s = b.sent();
    const uint8_t want[] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xFF, 0xEE,
                            0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 2,    0,    0,
                            0,    1,    0,    0,    0,    2,    0,    0,    0};
    ASSERT_EQ(s.size(), 64 + sizeof want);
    EXPECT_EQ(0, memcmp(&s[64], want, sizeof want));

    // 2 bytes left in the first segment: a 4-byte value lands whole in the
    // next, and the gap is not sent.
    Buf c;
    std::vector<uint8_t> fill(MSGBUF_INLINE_SIZE - 64 - 2, 0x5A);
    msgbuf_write(c.get(), fill.data(), static_cast<uint32_t>(fill.size()));
    msgbuf_write_4bytes(c.get(), 0xDEADBEEF);
    EXPECT_EQ(c->written, MSGBUF_INLINE_SIZE - 2u + 4u);
    EXPECT_EQ(c->first_seg.used, MSGBUF_INLINE_SIZE - 2u);
    ASSERT_NE(c->first_seg.next, nullptr);
    EXPECT_EQ(c->first_seg.next->used, 4u);
    std::vector<uint8_t> s2 = c.sent();
    EXPECT_EQ(wv::load_le32(&s2[MSGBUF_INLINE_SIZE - 2]), 0xDEADBEEFu);
    EXPECT_TRUE(msgbuf_has_chained_data(c.get()));
}

TEST(Msgbuf, ByteRunsSpanSegments)
{
    struct Case {
        uint32_t n;
        uint32_t capacity;
        int segs;
    } cases[] = {
        {0, MSGBUF_INLINE_SIZE, 1},
        {MSGBUF_INLINE_SIZE - 64, MSGBUF_INLINE_SIZE, 1}, // exactly full: no new segment
        {MSGBUF_INLINE_SIZE - 63, MSGBUF_INLINE_SIZE + MSGBUF_SEG_SIZE, 2},
        {40000, MSGBUF_INLINE_SIZE + MSGBUF_SEG_SIZE, 2},
        {200000, MSGBUF_INLINE_SIZE + 3 * MSGBUF_SEG_SIZE, 4},
    };
    for (const Case &c : cases) {
        Buf b;
        std::vector<uint8_t> run(c.n);
        for (uint32_t i = 0; i < c.n; i++) {
            run[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        }
        msgbuf_write(b.get(), run.data(), c.n);
        EXPECT_EQ(b->written, 64 + c.n) << c.n;
        EXPECT_EQ(b->capacity, c.capacity) << c.n;
        EXPECT_EQ(seg_count(b.get()), c.segs) << c.n;
        std::vector<uint8_t> s = b.sent();
        EXPECT_TRUE(std::equal(run.begin(), run.end(), s.begin() + 64)) << c.n;
        msgbuf_set_nlen(b.get());
        EXPECT_EQ(wv::load_le32(&b->send_inline[6]), c.n);
    }
}

TEST(Msgbuf, ChainIsKeptAndReused)
{
    Buf b;
    std::vector<uint8_t> run(150000, 1);
    msgbuf_write(b.get(), run.data(), static_cast<uint32_t>(run.size()));
    ASSERT_EQ(seg_count(b.get()), 3);
    msgbuf_reset(b.get());
    EXPECT_EQ(b->capacity, MSGBUF_INLINE_SIZE + 2u * MSGBUF_SEG_SIZE);
    EXPECT_FALSE(msgbuf_has_chained_data(b.get()));
    // The second request allocates nothing: every allocation would fail.
    allocfault::Scope none(0, true);
    std::vector<uint8_t> run2(150000, 2);
    msgbuf_write(b.get(), run2.data(), static_cast<uint32_t>(run2.size()));
    msgbuf_write_8bytes(b.get(), 5);
    EXPECT_EQ(b->fault, 0);
    EXPECT_EQ(allocfault::seen(), 0);
    std::vector<uint8_t> s = b.sent();
    EXPECT_EQ(s.size(), 64u + 150008u);
    EXPECT_EQ(s[64], 2);
    EXPECT_EQ(s[s.size() - 8], 5);
}

TEST(Msgbuf, FailedSegmentMarksTheBufferUntilReset)
{
    Buf b;
    std::vector<uint8_t> run(MSGBUF_INLINE_SIZE, 3);
    {
        allocfault::Scope fail(0);
        msgbuf_write(b.get(), run.data(), static_cast<uint32_t>(run.size()));
    }
    EXPECT_EQ(b->fault, WPI_ERR_OUT_OF_MEMORY);
    uint32_t w = b->written;
    // Later writes do nothing, although allocation works again.
    msgbuf_write_4bytes(b.get(), 1);
    msgbuf_write(b.get(), run.data(), 10);
    EXPECT_EQ(b->written, w);
    msgbuf_reset(b.get());
    EXPECT_EQ(b->fault, 0);
    msgbuf_write(b.get(), run.data(), static_cast<uint32_t>(run.size()));
    EXPECT_EQ(b->fault, 0);
    EXPECT_EQ(b->written, 64u + MSGBUF_INLINE_SIZE);

    // A fixed value that needs a segment that cannot be had.
    Buf c;
    std::vector<uint8_t> fill(MSGBUF_INLINE_SIZE - 64 - 1, 0);
    msgbuf_write(c.get(), fill.data(), static_cast<uint32_t>(fill.size()));
    {
        allocfault::Scope fail(0);
        msgbuf_write_2bytes(c.get(), 9);
    }
    EXPECT_EQ(c->fault, WPI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(c->written, MSGBUF_INLINE_SIZE - 1u);
}

TEST(Msgbuf, TooLongMarksWithoutWriting)
{
    // Counting up to the limit for real would take half a gigabyte; the
    // count is what the check reads.
    Buf b;
    b->written = MSGBUF_MAX_WRITTEN - 4;
    b->first_seg.used = 64;
    msgbuf_write_4bytes(b.get(), 1); // lands exactly on the limit
    EXPECT_EQ(b->fault, 0);
    EXPECT_EQ(b->written, MSGBUF_MAX_WRITTEN);
    msgbuf_write_1byte(b.get(), 1);
    EXPECT_EQ(b->fault, WPI_ERR_MSG_TOO_LONG);
    EXPECT_EQ(b->written, MSGBUF_MAX_WRITTEN);

    Buf c;
    c->written = MSGBUF_MAX_WRITTEN - 2;
    uint8_t three[3] = {1, 2, 3};
    msgbuf_write(c.get(), three, 3);
    EXPECT_EQ(c->fault, WPI_ERR_MSG_TOO_LONG);
    EXPECT_EQ(c->first_seg.used, 64u);
}

TEST(Msgbuf, HeapReplyIsFreedOnReset)
{
    Buf b;
    auto *heap = static_cast<uint8_t *>(di_malloc(&wpi_mem_mgmt, 100000, __FILE__, __LINE__));
    ASSERT_NE(heap, nullptr);
    msgbuf_set_heap_reply(b.get(), heap, 100000);
    EXPECT_EQ(b->reply, heap);
    msgbuf_reset(b.get());
    EXPECT_EQ(b->reply, b->recv_inline);
    EXPECT_EQ(b->reply_len, 0u);
    // free_tail frees a heap reply too (the sanitizer tree sees a leak).
    auto *heap2 = static_cast<uint8_t *>(di_malloc(&wpi_mem_mgmt, 10, __FILE__, __LINE__));
    msgbuf_set_heap_reply(b.get(), heap2, 10);
}

// The kept receive area: made once for the largest reply asked for, kept
// through resets and smaller asks, never taken for a heap reply, freed with
// the tail (the sanitizer tree sees a leak otherwise).
TEST(Msgbuf, ReceiveAreaIsKeptAcrossReplies)
{
    Buf b;
    uint32_t cap = 0;
    EXPECT_EQ(msgbuf_recv_room(b.get(), &cap), b->recv_inline);
    EXPECT_EQ(cap, MSGBUF_INLINE_SIZE);

    ASSERT_TRUE(msgbuf_reserve_reply(b.get(), 40000));
    uint8_t *area = msgbuf_recv_room(b.get(), &cap);
    ASSERT_EQ(area, b->recv_area);
    // Room for the reply and the header's room the transport leaves.
    EXPECT_GE(cap, 40000u + MSG_HDR_LEN);
    {
        allocfault::Scope none(0, true);
        EXPECT_TRUE(msgbuf_reserve_reply(b.get(), 40000));
        EXPECT_TRUE(msgbuf_reserve_reply(b.get(), 100));
        EXPECT_EQ(allocfault::seen(), 0);
    }
    EXPECT_EQ(b->recv_area, area);

    // A reply held in the area stays through a reset; a heap reply set over
    // it is freed by the reset, the area is not.
    b->reply = area;
    b->reply_len = 80;
    msgbuf_reset(b.get());
    EXPECT_EQ(b->recv_area, area);
    auto *heap = static_cast<uint8_t *>(di_malloc(&wpi_mem_mgmt, 100000, __FILE__, __LINE__));
    ASSERT_NE(heap, nullptr);
    msgbuf_set_heap_reply(b.get(), heap, 100000);
    msgbuf_reset(b.get());
    EXPECT_EQ(b->reply, b->recv_inline);
    EXPECT_EQ(b->recv_area, area);

    // Above the limit nothing changes; a larger ask that fits replaces the
    // area, and one whose memory fails leaves the inline room.
    EXPECT_FALSE(msgbuf_reserve_reply(b.get(), MSGBUF_RECV_KEEP + 1));
    EXPECT_EQ(b->recv_area, area);
    ASSERT_TRUE(msgbuf_reserve_reply(b.get(), MSGBUF_RECV_KEEP));
    EXPECT_GE(b->recv_cap, MSGBUF_RECV_KEEP + MSG_HDR_LEN);
    b->reply = b->recv_area;
    {
        Buf c;
        allocfault::Scope fail(0);
        EXPECT_FALSE(msgbuf_reserve_reply(c.get(), 40000));
        EXPECT_EQ(c->recv_area, nullptr);
        EXPECT_EQ(msgbuf_recv_room(c.get(), &cap), c->recv_inline);
        EXPECT_EQ(cap, MSGBUF_INLINE_SIZE);
    }
    // The tail takes the area, and a reply that was in it goes back inline.
    msgbuf_free_tail(b.get());
    EXPECT_EQ(b->recv_area, nullptr);
    EXPECT_EQ(b->recv_cap, 0u);
    EXPECT_EQ(b->reply, b->recv_inline);
}

TEST(Msgbuf, SwitchServer)
{
    auto st_owner = wvpeer::stmt_ids(17, 23, 0);
    wpi_stmt &st = *st_owner;
    struct Case {
        int32_t from;
        bool with_stmt;
        int32_t to;
        int32_t hdr_id;
    } cases[] = {
        {-1, false, 0, 0x01020304}, {0, false, 1, 0x01020304}, {1, false, 0, 0x01020304},
        {-1, true, 0, 17},          {0, true, 1, 23},          {1, true, 0, 17},
    };
    for (const Case &c : cases) {
        Buf b;
        wv::store_le32(b->send_inline, 0x01020304);
        msgbuf_set_stmt(b.get(), c.with_stmt ? &st : nullptr);
        b->svr_sel = c.from;
        EXPECT_EQ(msgbuf_switch_comm_svr(b.get()), c.from);
        EXPECT_EQ(b->svr_sel, c.to);
        EXPECT_EQ(static_cast<int32_t>(wv::load_le32(b->send_inline)), c.hdr_id);
    }
}

TEST(Msgbuf, SimpleRequestIsHeaderOnly)
{
    Buf b;
    msgbuf_write_8bytes(b.get(), 1);
    auto st_owner = wvpeer::stmt_ids(5, 6, 0);
    wpi_stmt &st = *st_owner;
    wpi_req_nsimple(b.get(), CMD_STMT_FREE, &st);
    EXPECT_EQ(b->written, 64u);
    EXPECT_EQ(b->stmt, &st);
    EXPECT_EQ(wv::load_le16(&b->send_inline[4]), CMD_STMT_FREE);
    EXPECT_EQ(wv::load_le32(&b->send_inline[6]), 0u);
}

} // namespace
} // namespace msgbuf_test
