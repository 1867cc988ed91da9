// Typed sectors of the version-3 voting area on three copies, and the
// version-1 forwarding of the same entry points.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../vtdsk_dll/vote_fixture.h"
#include "engine_fixture.h"
#include "wv_child_log.h"

namespace
{

using eng::Copies;
using eng::ended;
using eng::sector;
using eng::StepClock;

// Group g's region starts after a 4096-byte leading area and spans 0x11000 bytes, which is one
// 4096-byte group header plus 16 blocks of 4096 bytes. For example, region(1) = 4096 + 0x11000 =
// 0x12000.
constexpr uint64_t region(uint16_t g)
{
    return 4096 + 0x11000ull * g;
}
// Block e of group g follows the group's 4096-byte header. For example, block(1, 5) = 0x12000 +
// 0x1000 + 5 × 0x1000 = 0x18000. The tests below write whole 512-byte sectors at this offset and
// at +512 and +1024 within it.
constexpr uint64_t block(uint16_t g, uint16_t e)
{
    return region(g) + 4096 + 4096ull * e;
}

// Each test runs against three copies under a stepped clock. The clock is installed before the
// copies exist, so sleeps taken while they run are counted by StepClock::slept().
class Layout : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        StepClock::install();
        c_ = std::make_unique<Copies>(3);
    }
    void TearDown() override
    {
        // The copies are destroyed first, while the fault rules and the stepped clock are still in
        // place, and only then are the rules cleared and the clock removed.
        c_.reset();
        iofault::reset();
        StepClock::uninstall();
    }
    // A formatted area: header with n groups, group headers, blocks.
    void format(uint16_t n = 2, uint32_t no_halt = 0)
    {
        // Tests that reopen the copies later call start(1000, ...) with the same first argument.
        // no_halt is passed through as given.
        c_->start(1000, no_halt);
        // The header count, its checksum and the other info are written before any group header,
        // in the order these setters are called here.
        ASSERT_EQ(vtd3_n_group_set(n), 0);
        ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
        ASSERT_EQ(vtd3_other_info_init(), 0);
        for (uint16_t g = 0; g < n; g++) {
            vtd_group_info gi{};
            gi.group_seq = g;
            // Group 0 gets type 2 and every later group gets type 4. The tests read type 4 back
            // from group 1 and rely on type 4 for the crash_over value of a block in group 1.
            gi.group_type = static_cast<int16_t>(g == 0 ? 2 : 4);
            gi.n_ep = 3;
            gi.eps_b0 = 1;
            gi.eps_b1 = 2;
            gi.eps_b2 = 3;
            // Distinct values in each eps field let the round-trip test tell the fields apart
            // after reading them back.
            gi.eps_u3 = 0x1111;
            gi.eps_u11 = 0x2222;
            gi.eps_u19 = 0x3333;
            gi.status0 = 7;
            gi.status1 = 8;
            ASSERT_EQ(vtd3_group_hdr_flush(&gi), 0);
            // Every block is written, as a formatter does: a sector never
            // written fails its checksum on every copy, and a checked read
            // of it fails.
            for (uint16_t e = 0; e < 16; e++) {
                vtd_blk_info b{};
                // Both sequence numbers equal the block's index within its group.
                b.ep_seqno = b.ep_seqno2 = static_cast<uint8_t>(e);
                // The name is "EP", then the group, then the block. For example, group 1 block 2
                // gives "EP12", which the round-trip test expects in blks[2].
                snprintf(b.name, sizeof b.name, "EP%u%u", g, e);
                // The registration test expects master_ep to still read 255 after it registers a
                // block.
                b.master_ep = 255;
                ASSERT_EQ(vtd3_blk_info_flush(g, e, &b), 0);
            }
        }
        // Waiting until every copy is idle ensures all formatting writes are on disk before a test
        // reads the copies directly or overwrites sectors with put().
        for (size_t i = 0; i < 3; i++)
            ASSERT_TRUE(Copies::wait_idle(i));
    }
    // Gives sector off of the three copies the versions given (sealed,
    // kind as given, payload from base) so that they disagree.
    void disagree(uint64_t off, uint32_t kind, std::vector<uint8_t> base = {})
    {
        // Copy i gets version 1000 + 100 × i at byte 0, which is 1000, 1100 and 1200, with kind at
        // byte 504 and a seal over the first 508 bytes. Copy 2 is therefore always the newest.
        // Callers stop the copies before this and restart them afterwards.
        for (size_t i = 0; i < 3; i++) {
            // Each copy starts from the same payload, so the copies differ only in the version
            // field.
            std::vector<uint8_t> s = base.empty() ? std::vector<uint8_t>(512) : base;
            wv::store_le<uint64_t>(s.data(), 1000 + 100 * i);
            wv::store_le<uint32_t>(s.data() + 504, kind);
            disk::seal(s.data(), 508);
            ASSERT_TRUE(c_->put(i, off, s));
        }
    }
    std::unique_ptr<Copies> c_;
};

TEST_F(Layout, HeaderAndCounts)
{
    c_->start();
    // Zero is refused, and so are counts above three, all with -14008. Three is accepted just
    // below.
    for (uint16_t bad : {0, 4, 21})
        EXPECT_EQ(vtd3_n_group_set(bad), -14008) << bad;
    ASSERT_EQ(vtd3_n_group_set(3), 0);
    ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0);
    for (size_t i = 0; i < 3; i++) {
        ASSERT_TRUE(Copies::wait_idle(i));
        // Each copy's header carries "VTDSK" at byte 8, a little-endian version 258 at byte 13 and
        // the group count at byte 25.
        std::vector<uint8_t> h = c_->get(i, 0, 4096);
        EXPECT_EQ(memcmp(h.data() + 8, "VTDSK", 5), 0);
        EXPECT_EQ(wv::load_le32(h.data() + 13), 258u);
        EXPECT_EQ(wv::load_le16(h.data() + 25), 3u);
        EXPECT_EQ(wv::load_le64(h.data() + 512), 0u) << "initialisation writes carry version 0";
    }
    // Each case writes the same sealed header to all three copies, so the check sees agreeing
    // copies and judges only the content. Version 259 and a lowercase signature both pass. A wrong
    // signature or a zero count gives -13217.
    struct Case {
        const char *sig;
        uint32_t version;
        uint16_t n;
        int32_t want;
    } cases[] = {
        {"VTDSK", 259, 2, 0},
        {"vtdsk", 258, 2, 0},
        {"VTDSX", 258, 2, -13217},
        {"VTDSK", 258, 0, -13217},
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> s(512);
        memcpy(s.data() + 8, k.sig, 5);
        wv::store_le<uint32_t>(s.data() + 13, k.version);
        wv::store_le<uint16_t>(s.data() + 25, k.n);
        disk::seal(s.data(), 508);
        for (size_t i = 0; i < 3; i++)
            ASSERT_TRUE(c_->put(i, 0, s));
        EXPECT_EQ(vtd3_hdr_check_checksum(), k.want) << k.sig << " " << k.version << " " << k.n;
    }
    // A count above three is refused and not cached: the next read sees a
    // corrected header.
    c_->stop();
    // This header holds nothing but a count of 4 at byte 25. The getter reports -14008 for the
    // count rather than a signature error.
    std::vector<uint8_t> s(512);
    wv::store_le<uint16_t>(s.data() + 25, 4);
    disk::seal(s.data(), 508);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(c_->put(i, 0, s));
    c_->start();
    uint16_t n = 0;
    EXPECT_EQ(vtd3_n_group_get(&n), -14008);
    // Setting 1 after the refused read and then reading 1 back shows the refused value of 4 was
    // not kept.
    ASSERT_EQ(vtd3_n_group_set(1), 0);
    ASSERT_EQ(vtd3_n_group_get(&n), 0);
    EXPECT_EQ(n, 1);
}

TEST_F(Layout, GroupsRoundTripAndIndexesAreChecked)
{
    format();
    vtd_group_info gi{};
    // The caller's n_ep is checked on input. With 17 the call fails with -14009 because a group
    // has only 16 blocks.
    gi.n_ep = 3;
    ASSERT_EQ(vtd3_group_info_get(1, &gi), 0);
    EXPECT_EQ(gi.group_seq, 1);
    EXPECT_EQ(gi.eps_b0, 1);
    EXPECT_EQ(gi.eps_b2, 3);
    EXPECT_EQ(gi.eps_u3, 0x1111u);
    EXPECT_EQ(gi.eps_u11, 0x2222u);
    EXPECT_EQ(gi.eps_u19, 0x3333u);
    EXPECT_EQ(gi.status0, 7);
    EXPECT_STREQ(gi.blks[2].name, "EP12");
    uint8_t count = 0;
    vtd_group_info t{};
    // The last argument asks for a checked read. Group 1 was formatted with type 4 and three
    // endpoints.
    ASSERT_EQ(vtd3_group_binfo_read(1, &t, &count, 1), 0);
    EXPECT_EQ(t.group_type, 4);
    EXPECT_EQ(count, 3);

    ASSERT_EQ(vtd3_group_stas_flush(0, 5, 6), 0);
    uint8_t s0 = 0, s1 = 0;
    ASSERT_EQ(vtd3_group_stas_read(0, &s0, &s1), 0);
    EXPECT_EQ(s0, 5);
    EXPECT_EQ(s1, 6);
    uint8_t pay[16], back[16] = {}, b8 = 0, b9 = 0, b10 = 0;
    for (int i = 0; i < 16; i++)
        pay[i] = static_cast<uint8_t>(i + 1);
    uint64_t u = 0;
    // The values go in as 9, 8, the 16-byte payload, 7 and 0xABCDEF, and come out through the
    // out-parameters in the same order.
    ASSERT_EQ(vtd3_group_eps_flush(0, 9, 8, pay, 7, 0xABCDEF), 0);
    ASSERT_EQ(vtd3_group_eps_read(0, &b8, &b9, back, &b10, &u), 0);
    EXPECT_EQ(b8, 9);
    EXPECT_EQ(b9, 8);
    EXPECT_EQ(b10, 7);
    EXPECT_EQ(u, 0xABCDEFu);
    EXPECT_EQ(memcmp(pay, back, 16), 0);

    vtd_blk_info b{};
    uint8_t v = 0;
    // Group indexes at or past the formatted count of 2 give -14008. Block indexes at or past 16
    // give -14009, in every call shown.
    EXPECT_EQ(vtd3_group_stas_read(2, &s0, &s1), -14008);
    EXPECT_EQ(vtd3_blk_info_get(2, 0, &b), -14008);
    EXPECT_EQ(vtd3_blk_info_get(0, 16, &b), -14009);
    EXPECT_EQ(vtd3_blk_crash_over_read(0, 16, &v), -14009);
    EXPECT_EQ(vtd3_blk_mal_link_lost_flush(0, 0, 16, 1), -14009);
    gi.n_ep = 17;
    EXPECT_EQ(vtd3_group_info_get(0, &gi), -14009) << "a count that would run past the group";

    // A bad type read without check: -14009 at once.
    ASSERT_EQ(vtd3_group_binfo_flush(0, 9, 3), 0);
    EXPECT_EQ(vtd3_group_binfo_read(0, &t, &count, 0), -14009);
}

TEST_F(Layout, GroupInfoRereadAndInconsistentCopies)
{
    format();
    // Group 0 is rewritten with type 2 and count 2. The next read returns n_ep 2 even though the
    // caller passed 1, and it fills the second block's name.
    ASSERT_EQ(vtd3_group_binfo_flush(0, 2, 2), 0);
    vtd_group_info gi{};
    gi.n_ep = 1;
    // reread starts at 1, so the 0 that follows shows the call writes it.
    int32_t reread = 1;
    ASSERT_EQ(vtd3_group_info_get_ex(0, &gi, &reread), 0);
    EXPECT_EQ(reread, 0);
    EXPECT_EQ(gi.n_ep, 2);
    EXPECT_STREQ(gi.blks[1].name, "EP01");
    c_->stop();
    // All three copies of group 0's header sector now disagree. The read then returns 100 and
    // leaves the caller's structure as it was.
    disagree(region(0), 0);
    c_->start(1000, 0);
    strcpy(gi.blks[0].name, "untouched");
    EXPECT_EQ(vtd3_group_info_get_ex(0, &gi, &reread), 100);
    EXPECT_STREQ(gi.blks[0].name, "untouched");
}

TEST_F(Layout, GroupInitHalts)
{
    // The children start engines of their own: the parent's workers do not
    // live on in a forked child.
    format();
    // Group 1 now has count 0, which the unchecked read reports as -14009.
    ASSERT_EQ(vtd3_group_binfo_flush(1, 2, 0), 0);
    uint8_t count = 0;
    vtd_group_info t;
    EXPECT_EQ(vtd3_group_binfo_read(1, &t, &count, 0), -14009);
    c_->stop();
    wvtest::ChildLog log;
    // Group 2 does not exist in a two-group area. The child's log must carry the group-sequence
    // message once the child has ended.
    EXPECT_EXIT(
        {
            log.enable();
            c_->start();
            vtd_group_info gi;
            (void)vtd3_group_init(2, &gi, 1);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("vtd3_group_init check group seq failed, please check and retry"),
              std::string::npos)
        << log.text();
    // This time the read is checked (last argument 1) on the group whose count is 0. Both the
    // group-info message and the per-group seqno message are expected in the log.
    EXPECT_EXIT(
        {
            log.enable();
            c_->start();
            vtd_group_info gi;
            uint8_t n = 0;
            (void)vtd3_group_binfo_read(1, &gi, &n, 1);
            _exit(0);
        },
        ended, "");
    std::string text = log.text();
    EXPECT_NE(text.find("vtd_group_init check group info failed, please check and retry"),
              std::string::npos);
    EXPECT_NE(text.find("Group 1 check seqno failed"), std::string::npos);
    // The parent starts its own engine again after the children have ended. group_init resets
    // status0 to 0, although format wrote 7, and block 5 reads ep_status 6.
    c_->start();
    vtd_group_info gi;
    ASSERT_EQ(vtd3_group_init(0, &gi, 1), 0);
    EXPECT_EQ(gi.n_ep, 3);
    EXPECT_EQ(gi.status0, 0) << "a cluster-service group starts at status 0";
    EXPECT_EQ(gi.blks[5].ep_status, 6u);
}

TEST_F(Layout, HeartbeatOwnership)
{
    format();
    uint64_t v = 0, read = 0;
    // The path is 299 'p' characters followed by a NUL. Only 256 of them are stored, as
    // strlen(b.path) shows.
    char path[300];
    memset(path, 'p', sizeof path);
    path[299] = '\0';
    // With 0 as the third argument, the version actually written comes back in v, and the
    // unchecked read returns the same value.
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 4, 5, path, &v), 0);
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 1, &read, 0), 0);
    EXPECT_EQ(read, v);
    vtd_blk_info b{};
    ASSERT_EQ(vtd3_blk_info_get(0, 1, &b), 0);
    EXPECT_EQ(strlen(b.path), 256u);
    EXPECT_EQ(b.ep_status, 4u);
    // The check returns 1 only while the sector still carries v together with the statuses 4 and
    // 5. A mismatch is retried three times with two 200 ms sleeps between tries, so the test
    // expects 2 × 200 = 400.
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, v, 4, 5), 1);
    uint32_t slept = StepClock::slept();
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, v, 4, 6), 0);
    EXPECT_EQ(StepClock::slept() - slept, 400u) << "three tries 200 ms apart";
    uint64_t theirs = 0;
    // A second heartbeat write receives a higher version. After it, the earlier v is no longer the
    // owner's.
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 4, 5, nullptr, &theirs), 0);
    EXPECT_GT(theirs, v);
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, v, 4, 5), 0);
    // Copies that disagree cannot tell: never "still mine".
    c_->stop();
    // The payload holds the statuses 4 and 5 at bytes 8 and 12, so only the version differs
    // between copies. The versions are 1000, 1100 and 1200.
    std::vector<uint8_t> s(512);
    wv::store_le<uint32_t>(s.data() + 8, 4);
    wv::store_le<uint32_t>(s.data() + 12, 5);
    disagree(block(0, 2) + 512, 0, s);
    c_->start(1000, 1);
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 2, &read, 1), 0);
    // The check still returns 0, even with the newest version and the matching statuses.
    EXPECT_EQ(read, 1200u) << "unchecked: the newest copy";
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 2, 1200, 4, 5), 0);
}

TEST_F(Layout, RegistrationOnANeverAgreedBlock)
{
    format();
    c_->stop();
    // Both the block's first sector and its heartbeat sector disagree on every copy.
    disagree(block(1, 5), 0);
    disagree(block(1, 5) + 512, 0);
    c_->start(1000, 0);
    uint64_t guid = 0;
    uint32_t slept = StepClock::slept();
    // Registration sleeps 2000 ms on the stepped clock before it writes the block. The guid it
    // returns is not ~0.
    ASSERT_EQ(vtd3_blk_info_init(1, 5, &guid, 3, 4, 0x0A0B, "NEWEP"), 0);
    EXPECT_EQ(StepClock::slept() - slept, 2000u) << "waits for a halting owner";
    EXPECT_NE(guid, ~0ull);
    vtd_blk_info b{};
    ASSERT_EQ(vtd3_blk_info_get(1, 5, &b), 0);
    EXPECT_STREQ(b.name, "NEWEP");
    EXPECT_EQ(b.ep_seqno, 5);
    EXPECT_EQ(b.guid, guid);
    // 172 is the value registration is expected to write for vtd_status.
    EXPECT_EQ(b.vtd_status, 172u);
    EXPECT_EQ(b.ep_status, 3u);
    EXPECT_EQ(b.crash_over, 0) << "type 4";
    EXPECT_EQ(b.master_ep, 255);
    EXPECT_EQ(b.pid, static_cast<uint32_t>(getpid()));
    // The creation stamp: the tag in its bytes 8..9, the pid's low byte in 12.
    EXPECT_EQ(wv::load_le16(b.create_time + 8), 0x0A0Bu);
    EXPECT_EQ(b.create_time[12], static_cast<uint8_t>(getpid()));
    EXPECT_GE(wv::load_le16(b.create_time), 2020u) << "the year of the local time";
    // Registered again under another name: refused, nothing written.
    std::vector<uint8_t> before = c_->get(0, block(1, 5), 4096);
    // The guid is set to ~0 on refusal.
    EXPECT_EQ(vtd3_blk_info_init(1, 5, &guid, 3, 4, 0, "OTHER"), -14009);
    EXPECT_EQ(guid, ~0ull);
    EXPECT_EQ(c_->get(0, block(1, 5), 4096), before);
    // Once its heartbeat carries a running status, the same owner registers
    // again without waiting.
    ASSERT_EQ(vtd3_blk_timestamp_flush(1, 5, 0, 3, 1, nullptr, nullptr), 0);
    slept = StepClock::slept();
    // With the same name and the running status 1 in the heartbeat, no sleep is taken.
    ASSERT_EQ(vtd3_blk_info_init(1, 5, &guid, 3, 2, 0, "NEWEP"), 0);
    EXPECT_EQ(StepClock::slept() - slept, 0u);
}

TEST_F(Layout, CommandSectorsAndFlags)
{
    format();
    uint8_t pay[16];
    memset(pay, 0x5C, sizeof pay);
    // A 300-character text is stored as its first 256 characters. txt has room for 256 characters
    // plus the NUL.
    std::string text(300, 't');
    // Note the argument order: the flush takes group, sequence and then block (0, 77, 2), while
    // the read takes group and block (0, 2).
    ASSERT_EQ(vtd3_blk_req_cmd_flush(0, 77, 2, 34, 0xFEED, 3, 4, pay, text.c_str()), 0);
    uint64_t seq = 0, arg = 0;
    int16_t code = 0;
    uint8_t b26 = 0, b27 = 0, back[16] = {};
    char txt[257];
    ASSERT_EQ(vtd3_blk_req_cmd_read(0, 2, &seq, &code, &arg, &b26, &b27, back, txt), 0);
    EXPECT_EQ(seq, 77u);
    EXPECT_EQ(code, 34);
    EXPECT_EQ(arg, 0xFEEDu);
    EXPECT_EQ(b26, 3);
    EXPECT_EQ(b27, 4);
    EXPECT_EQ(memcmp(back, pay, 16), 0);
    EXPECT_EQ(std::string(txt), text.substr(0, 256));

    int16_t r8 = 0, r10 = 0;
    int32_t r12 = 0;
    uint64_t r16 = 0;
    ASSERT_EQ(vtd3_blk_res_cmd_read(0, 2, &r8, &r10, &r12, &r16), 0);
    EXPECT_EQ(r12, 100) << "as the block was written";
    // The result fields are written as -1, 2, -3 and 4, and read back in the same order.
    ASSERT_EQ(vtd3_blk_res_cmd_flush(0, 2, -1, 2, -3, 4), 0);
    ASSERT_EQ(vtd3_blk_res_cmd_read(0, 2, &r8, &r10, &r12, &r16), 0);
    EXPECT_EQ(r8, -1);
    EXPECT_EQ(r12, -3);
    EXPECT_EQ(r16, 4u);

    uint8_t v = 0;
    ASSERT_EQ(vtd3_blk_crash_over_flush(0, 2, 7), 0);
    ASSERT_EQ(vtd3_blk_crash_over_read(0, 2, &v), 0);
    EXPECT_EQ(v, 0) << "only 1 means set";
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 2, 9), 0);
    ASSERT_EQ(vtd3_blk_master_ep_read(0, 2, &v), 0);
    EXPECT_EQ(v, 9);
    // Block 2's work_sta is set to 1, which the next blk_info_get shows.
    ASSERT_EQ(vtd3_blk_work_sta_flush(0, 2, 0, 1), 0);

    // Each call sets link_lost at the given index and replaces link_lost_mark, so after two calls
    // both entries are set and the mark is 8.
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(0, 2, 3, 7), 0);
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(0, 2, 15, 8), 0);
    vtd_blk_info b{};
    ASSERT_EQ(vtd3_blk_info_get(0, 2, &b), 0);
    EXPECT_EQ(b.link_lost[3], 1);
    EXPECT_EQ(b.link_lost[15], 1);
    EXPECT_EQ(b.link_lost_mark, 8);
    EXPECT_EQ(b.work_sta, 1);
    // Index 255 is accepted, although 16 is refused. After it, entry 3 reads 0 and the mark
    // becomes 2.
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(0, 2, 255, 2), 0);
    ASSERT_EQ(vtd3_blk_info_get(0, 2, &b), 0);
    EXPECT_EQ(b.link_lost[3], 0);
    EXPECT_EQ(b.link_lost_mark, 2);

    // Copies that disagree on the request: 100 and the newest copy's fields.
    c_->stop();
    // Every copy carries sequence 5 at byte 8 and kind 17 in the request sector, at +1024 in block
    // 1.
    std::vector<uint8_t> s(512);
    wv::store_le<uint64_t>(s.data() + 8, 5);
    disagree(block(0, 1) + 1024, 17, s);
    c_->start(1000, 0);
    // Null pointers are passed for the fields that are not wanted.
    ASSERT_EQ(vtd3_blk_req_cmd_read(0, 1, &seq, &code, nullptr, nullptr, nullptr, nullptr, txt),
              100);
    EXPECT_EQ(seq, 5u);
}

TEST_F(Layout, FailureVersions)
{
    // The area has three groups, and no_halt is set to 1.
    format(3, 1);
    for (uint16_t i = 0; i < 3; i++) {
        // Freshly formatted groups read 0 for both failure versions.
        EXPECT_EQ(vtd3_grp_fail_ver_get(i), 0u);
        ASSERT_EQ(vtd3_grp_fail_ver_set(i, 10 + i), 0);
        ASSERT_EQ(vtd3_grp_pre_fail_ver_set(i, 20 + i), 0);
    }
    for (uint16_t i = 0; i < 3; i++) {
        EXPECT_EQ(vtd3_grp_fail_ver_get(i), 10u + i);
        EXPECT_EQ(vtd3_grp_pre_fail_ver_get(i), 20u + i);
    }
    // An out-of-range group index reads as 0xFFFFFFFF and is refused with -14008 on set.
    EXPECT_EQ(vtd3_grp_fail_ver_get(20), 0xFFFFFFFFu);
    EXPECT_EQ(vtd3_grp_fail_ver_set(20, 1), -14008);
    // After a failed read: the getter says so, the setter writes nothing.
    for (size_t i = 0; i < 3; i++) {
        ASSERT_TRUE(Copies::wait_idle(i));
        iofault::on_path(c_->path(i), iofault::Op::read, 1, -1);
    }
    // The 512 bytes at 0x34000 on copy 0 are compared before and after the refused set.
    std::vector<uint8_t> before = c_->get(0, 0x34000, 512);
    EXPECT_EQ(vtd3_grp_fail_ver_get(1), 0xFFFFFFFFu);
    EXPECT_EQ(vtd3_grp_fail_ver_set(1, 99), -14000);
    EXPECT_EQ(c_->get(0, 0x34000, 512), before);
}

TEST(LayoutV1, EntryPointsForwardOnAnOldDisk)
{
    // Each disk version gets its own temporary directory and a fresh open.
    for (uint32_t version : {4099u, 4100u}) {
        wvtest::TempDir dir;
        std::string path = dir.file("vote");
        vote::DiskShape shape;
        shape.version = version;
        ASSERT_TRUE(vote::write_disk(path, shape));
        ASSERT_EQ(vtd_sys_open(path.c_str(), 1), 0);
        // Setting version 4100 makes the vtd3_ calls forward, so each result below must equal what
        // the version-1 call returns directly.
        vtd3_sys_get()->version = 4100;
        uint16_t n3 = 0, n1 = 0;
        ASSERT_EQ(vtd3_n_group_get(&n3), 0);
        ASSERT_EQ(vtd_n_group_get(&n1), 0);
        EXPECT_EQ(n3, n1);
        EXPECT_EQ(vtd3_hdr_check_checksum(), vtd_hdr_check_checksum());
        uint64_t v = 0, r1 = 0, r3 = 0;
        // On version 1 the version passed in (4242) is the one written and returned, and the path
        // argument is not kept.
        ASSERT_EQ(vtd3_blk_timestamp_flush(1, 2, 4242, 1, 2, "ignored", &v), 0);
        EXPECT_EQ(v, 4242u);
        ASSERT_EQ(vtd3_blk_timestamp_read(1, 2, &r3, 1), 0);
        ASSERT_EQ(vtd_blk_timestamp_read(1, 2, &r1), 0);
        EXPECT_EQ(r3, 4242u);
        EXPECT_EQ(r1, r3);
        EXPECT_EQ(vtd3_blk_timestamp_check(1, 2, 1, 9, 9), 1) << "always 1 on version 1";
        vtd_blk_info b3{}, b1{};
        ASSERT_EQ(vtd3_blk_info_get(1, 1, &b3), 0);
        ASSERT_EQ(vtd_blk_info_get(1, 1, &b1), 0);
        EXPECT_EQ(memcmp(&b3, &b1, sizeof b1), 0);
        EXPECT_EQ(vtd3_blk_info_get(1, 16, &b3), vtd_blk_info_get(1, 16, &b1));
        EXPECT_EQ(vtd3_n_group_set(21), vtd_n_group_set(21));
        char txt[257] = "x";
        // The command text is dropped. The read then clears txt, which held "x", to an empty
        // string.
        ASSERT_EQ(vtd3_blk_req_cmd_flush(1, 9, 2, 3, 4, 5, 6, nullptr, "dropped"), 0);
        uint64_t seq = 0;
        ASSERT_EQ(
            vtd3_blk_req_cmd_read(1, 2, &seq, nullptr, nullptr, nullptr, nullptr, nullptr, txt), 0);
        EXPECT_EQ(seq, 9u);
        EXPECT_STREQ(txt, "");
        vtd_sys_close();
        // The version is put back to 0, so the next iteration and the next test start from a
        // cleared state.
        vtd3_sys_get()->version = 0;
    }
}

} // namespace
