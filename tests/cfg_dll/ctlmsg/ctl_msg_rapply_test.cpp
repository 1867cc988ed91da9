// Redo-apply statistics and progress: the record laid by hand, the newest
// sample of the ring, a channel without statistics, progress without pairs.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ctl_msg_test_util.h"
#include "wv/ctl_msg.h"

using ctltest::Bytes;

namespace
{

// One value per ring slot, distinct across arrays and slots, so each read shows which array and
// slot it came from.
const int32_t kResI32[5] = {100, 101, 102, 103, 104};
const uint64_t kResU64[5] = {200, 201, 202, 203, 204};
const uint64_t kWait[5] = {300, 301, 302, 303, 304};
const int32_t kApplyI32[5] = {400, 401, 402, 403, 404};
const uint64_t kApplyU64[5] = {500, 501, 502, 503, 504};

// Builds a zeroed channel whose ring holds n samples at position pos. Every field gets its own
// value, some of them negative, so swapped or sign-lost fields show.
std::unique_ptr<rapply_stat> channel(int32_t n, int32_t pos)
{
    auto st = std::make_unique<rapply_stat>();
    memset(st.get(), 0, sizeof *st);
    st->n = n;
    st->pos = pos;
    strcpy(st->name, "channel_1");
    st->flag = 1;
    st->s1 = 11, st->s2 = 12, st->s3 = 13, st->s4 = 14, st->s5 = 15, st->s6 = -16;
    st->r1 = 21, st->r2 = 22, st->r3 = 23, st->r4 = 24, st->r5 = 25, st->r6 = 26;
    st->a1 = 31, st->a2 = 32, st->a3 = 33, st->a4 = 34, st->a5 = -35, st->a6 = 36, st->a7 = 37;
    st->a8 = -38;
    st->w1 = 41, st->w2 = 42, st->w3 = 43;
    st->res_i32 = kResI32, st->res_u64 = kResU64, st->wait_u64 = kWait;
    st->apply_i32 = kApplyI32, st->apply_u64 = kApplyU64;
    // Three list entries make the record 245 + 8 * 3 = 269 bytes.
    st->k = 3;
    st->list[0] = 0x1111, st->list[1] = 0x2222, st->list[2] = 0x3333;
    st->t1 = 0xAAAA, st->t2 = 0xBBBB;
    return st;
}

// The record's order is not the struct's. It starts with the n given, carries the ring values of
// slot 1 for pos 2, and lays s6 before s5.
TEST(CtlMsgRapply, StatisticsRecordHandLaid)
{
    auto st = channel(5, 2);
    std::vector<uint8_t> buf(512, 0xCD);
    ASSERT_EQ(nmsg_apply_stat_fill(buf.data(), st.get()), 269);
    EXPECT_EQ(nmsg_udp_apply_stat_calc(3), 269);
    Bytes w;
    // Bytes 4..163 are the statistics, 160 bytes in all: ten u64, two i32, three u64, two i32 and
    // five u64.
    w.i32(5).u64(21).u64(22).u64(31).u64(32).u64(23).u64(41).u64(33).u64(24).u64(42).u64(34);
    w.i32(-35).i32(101).u64(201).u64(301).u64(501).i32(401).i32(-38);
    w.u64(25).u64(26).u64(43).u64(37).u64(36);
    // The name goes in a fixed 16-byte field and the flag in one byte.
    w.fixed("channel_1", 16).u8(1).u64(11).u64(12).u64(13).u64(14).i32(-16).u64(15);
    w.i32(3).u64(0x1111).u64(0x2222).u64(0x3333);
    ASSERT_EQ(w.size(), 253u); // T1 lies at 253
    w.u64(0xAAAA).u64(0xBBBB);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 269), w.b);
}

// The newest sample is one slot before pos, wrapping: pos 2 reads slot 1, and pos 0 and pos n both
// read slot 4. A pos past n, a negative pos or an empty ring gives no sample, and every output is
// then 0.
TEST(CtlMsgRapply, NewestSampleOfTheRing)
{
    struct Case {
        int32_t n, pos;
        int slot; // -1: no sample
    } cases[] = {{5, 2, 1}, {5, 0, 4}, {5, 5, 4}, {1, 0, 0}, {5, 6, -1}, {5, -1, -1}, {0, 0, -1}};
    for (const Case &c : cases) {
        auto st = channel(c.n, c.pos);
        int32_t ri = -1, ai = -1;
        // The outputs start nonzero, so a 0 shows the getter wrote it.
        uint64_t ru = 9, wu = 9, au = 9;
        rapply_stat_res_time_get(st.get(), nullptr, nullptr, nullptr, nullptr, &ri, &ru, nullptr,
                                 nullptr);
        rapply_stat_wait_time_get(st.get(), nullptr, nullptr, &wu, nullptr);
        rapply_stat_apply_time_get(st.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &ai, &au,
                                   nullptr, nullptr, nullptr);
        // For slot -1 the cast gives a huge index, but the conditionals use s only when the slot
        // is 0 or more.
        const size_t s = static_cast<size_t>(c.slot);
        EXPECT_EQ(ri, c.slot < 0 ? 0 : kResI32[s]) << c.n << "/" << c.pos;
        EXPECT_EQ(ru, c.slot < 0 ? 0 : kResU64[s]) << c.n << "/" << c.pos;
        EXPECT_EQ(wu, c.slot < 0 ? 0 : kWait[s]) << c.n << "/" << c.pos;
        EXPECT_EQ(ai, c.slot < 0 ? 0 : kApplyI32[s]) << c.n << "/" << c.pos;
        EXPECT_EQ(au, c.slot < 0 ? 0 : kApplyU64[s]) << c.n << "/" << c.pos;
    }
    // Absent arrays give 0.
    auto st = channel(5, 2);
    // Missing arrays give 0 even though the ring position is valid.
    st->res_i32 = nullptr;
    st->wait_u64 = nullptr;
    int32_t ri = -1;
    uint64_t wu = 9;
    rapply_stat_res_time_get(st.get(), nullptr, nullptr, nullptr, nullptr, &ri, nullptr, nullptr,
                             nullptr);
    rapply_stat_wait_time_get(st.get(), nullptr, nullptr, &wu, nullptr);
    EXPECT_EQ(ri, 0);
    EXPECT_EQ(wu, 0u);
}

// With n = 0 the record keeps its 269 bytes and its identity fields, and all 160 statistics bytes
// are zero.
TEST(CtlMsgRapply, ChannelWithoutStatisticsSendsZerosAndItsIdentity)
{
    auto st = channel(0, 3);
    std::vector<uint8_t> buf(512, 0xCD);
    ASSERT_EQ(nmsg_apply_stat_fill(buf.data(), st.get()), 269);
    nmsg_apply_stat_rec r;
    ASSERT_EQ(nmsg_udp_apply_stat_get(buf.data(), 269, &r), 269);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 4, buf.begin() + 164),
              std::vector<uint8_t>(160, 0));
    EXPECT_STREQ(r.name, "channel_1");
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.s1, 11u);
    EXPECT_EQ(r.s5, 15u);
    EXPECT_EQ(r.s6, -16);
    EXPECT_EQ(r.k, 3);
    EXPECT_EQ(r.list[2], 0x3333u);
    EXPECT_EQ(r.t2, 0xBBBBu);
    // A list above its room is refused on both sides.
    st->k = 321;
    EXPECT_EQ(nmsg_apply_stat_fill(buf.data(), st.get()), -6124);
    r.k = 321;
    EXPECT_EQ(nmsg_udp_apply_stat_fill(buf.data(), &r), -6124);
    r.k = 320;
    std::vector<uint8_t> big(4096, 0);
    // 245 fixed bytes plus 8 per entry make 2805 bytes for 320 entries.
    ASSERT_EQ(nmsg_udp_apply_stat_fill(big.data(), &r), 245 + 8 * 320);
    const uint32_t k321 = 321;
    // Offset 225 holds the entry count (253 - 4 - 3 * 8), so a received count of 321 is refused
    // when reading too.
    memcpy(big.data() + 225, &k321, 4);
    EXPECT_EQ(nmsg_udp_apply_stat_get(big.data(), static_cast<uint32_t>(big.size()), &r), -6006);
}

TEST(CtlMsgRapply, ProgressRecordsWithoutPairs)
{
    uint8_t buf[64];
    memset(buf, 0xCD, sizeof buf);
    // With no pairs only the two i32 and the zero count are laid, 10 bytes; the 3 and 4 are not
    // written.
    ASSERT_EQ(nmsg_rlog_apply_info_fill(buf, 1, 2, 0, 3, 4, nullptr, nullptr), 10);
    EXPECT_EQ(nmsg_rlog_apply_info_calc(0), 10);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), Bytes().i32(1).i32(2).i16(0).b);
    int32_t v3 = 77;
    int16_t m = 9, v4 = 88;
    // The parse writes the count but leaves v3 and v4 at 77 and 88, since no pairs follow.
    EXPECT_EQ(
        nmsg_rlog_apply_info_parse(buf, 10, nullptr, nullptr, &m, &v3, &v4, nullptr, nullptr, 0),
        10);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(v3, 77);
    EXPECT_EQ(v4, 88);
    // Without pairs the primary form is its two-byte count alone.
    ASSERT_EQ(nmsg_primary_rlog_apply_info_fill(buf, 0, 1, 2, nullptr, nullptr), 2);
    EXPECT_EQ(nmsg_primary_rlog_apply_info_calc(0), 2);
    // The receiver takes the count's low byte: more than 255 pairs would be
    // read as another count.
    const uint64_t p[1] = {0};
    EXPECT_EQ(nmsg_rlog_apply_info_fill(buf, 1, 2, 256, 3, 4, p, p), -6124);
    EXPECT_EQ(nmsg_primary_rlog_apply_info_fill(buf, 256, 1, 2, p, p), -6124);
    // A count whose high byte is set is read by its low byte.
    Bytes w;
    // 0x0101 reads as a count of 1 and 0x0206 as 6, and the whole is 2 + 4 + 2 + 8 + 8 = 24 bytes.
    w.i16(0x0101).i32(5).i16(0x0206).u64(7).u64(8);
    uint64_t f[1], s[1];
    int16_t v2;
    EXPECT_EQ(nmsg_primary_rlog_apply_info_parse(w.b.data(), static_cast<uint32_t>(w.size()), &m,
                                                 nullptr, &v2, f, s, 1),
              24);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(v2, 6);
    EXPECT_EQ(f[0], 7u);
    EXPECT_EQ(s[0], 8u);
}

} // namespace
