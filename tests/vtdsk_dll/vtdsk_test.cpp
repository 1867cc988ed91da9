// Voting disk, version 1, over sparse test disks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>
#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../pub/elog/elog_fixture.h"
#include "vote_fixture.h"
#include "wv/aq_print.h"
#include "wv/vtdsk.h"
#include "wv_child_log.h"

namespace
{

using disk::FakeClock;

// Fixture for one voting disk at vote.asm in the scratch directory. It turns on log capture
// through enable() and installs the fake clock, so every wait the library makes is recorded rather
// than slept.
class Vote : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
        FakeClock::install();
        path_ = dir_.file("vote.asm");
    }
    // Teardown closes the disk and clears the remembered disk version before removing I/O faults
    // and the fake clock. Without that reset, the next test's open could inherit the layout of
    // this one.
    void TearDown() override
    {
        vtd_sys_close();
        (void)vtd_set_disk_version_ex(0);
        iofault::reset();
        FakeClock::uninstall();
        ElogFixture::TearDown();
    }
    // Keeps the shape in spec_ so that vote::block(spec_, ...) later points at the same offsets
    // the disk was written with, including the 1 MiB shift of version 4100.
    void make(const vote::DiskShape &s = vote::DiskShape())
    {
        spec_ = s;
        ASSERT_TRUE(vote::write_disk(path_, s));
    }
    // Closes, forgets the disk version, and opens again. Each open therefore reads the layout of
    // the disk now in the file, not of the one opened before. check is passed straight to
    // vtd_sys_open; GroupCounts passes 0 to open disks whose stored group count is out of range.
    int32_t reopen(int32_t check = 1)
    {
        vtd_sys_close();
        (void)vtd_set_disk_version_ex(0);
        return vtd_sys_open(path_.c_str(), check);
    }
    // Searches the whole captured log, so a match may come from any earlier call in the same test.
    bool logged(const std::string &text) const
    {
        return read_log().find(text) != std::string::npos;
    }

    std::string path_;
    vote::DiskShape spec_;
};

// Table of header variants, each built by changing one or two fields of the default shape. Each
// case is checked for both the return code of a checked open and the exact text on stderr; sound
// cases must print nothing.
TEST_F(Vote, HeaderCheckTable)
{
    struct Case {
        const char *name;
        void (*set)(vote::DiskShape &);
        int32_t code;
        const char *text;
    };
    // In the no-header and below-4098 cases the signature is also broken, yet the open is expected
    // to succeed. The lower-case signature passes too. A version-3 voting header still fails on a
    // bad signature but is not checksummed.
    const Case cases[] = {
        {"sound disk", [](vote::DiskShape &) {}, 0, ""},
        {"no storage-manager header",
         [](vote::DiskShape &s) {
             s.version = 0;
             s.sig = "XXXXX";
         },
         0, ""},
        {"disk version below 4098",
         [](vote::DiskShape &s) {
             s.version = 4097;
             s.sig = "XXXXX";
         },
         0, ""},
        {"disk checksum", [](vote::DiskShape &s) { s.disk_sealed = false; }, -13217,
         "Check vote disk checksum failed\n"},
        {"disk checksum 0 is not tested", [](vote::DiskShape &s) { s.disk_sum_zero = true; }, 0,
         ""},
        {"registry kind", [](vote::DiskShape &s) { s.kind = 126; }, -13217,
         "Check vote disk group_id:[126] failed, expected id:[125].\n"},
        {"group count 0", [](vote::DiskShape &s) { s.n_group = 0; }, -13217,
         "Vote disk check n_group:[0] failed, please check and try again.\n"},
        {"lower-case signature", [](vote::DiskShape &s) { s.sig = "vtdsk"; }, 0, ""},
        {"signature", [](vote::DiskShape &s) { s.sig = "VTDSX"; }, -13217,
         "Vote disk check sig failed, please check and try again.\n"},
        {"signature of another version",
         [](vote::DiskShape &s) {
             s.sig = "NOPE!";
             s.vtd_version = 3;
         },
         -13217, "Vote disk check sig failed, please check and try again.\n"},
        {"other version skips the checksum",
         [](vote::DiskShape &s) {
             s.vtd_version = 3;
             s.vtd_sealed = false;
         },
         0, ""},
        {"voting header checksum", [](vote::DiskShape &s) { s.vtd_sealed = false; }, -13217,
         "Vote disk check checksum failed, please check and try again.\n"},
        {"version 4100 reads 1 MiB further", [](vote::DiskShape &s) { s.version = 4100; }, 0, ""},
    };
    // Turns on printing so the failure messages reach stderr, where CaptureStderr can compare them
    // word for word.
    aq_enable_print();
    for (const Case &c : cases) {
        vote::DiskShape s;
        c.set(s);
        make(s);
        testing::internal::CaptureStderr();
        int32_t rc = reopen();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.code) << c.name;
        EXPECT_EQ(err, c.text) << c.name;
    }
}

// -14006 is a missing file. -14007 is a second open while one is open. A vtd_close after
// vtd_sys_close still returns 0.
TEST_F(Vote, OpenRefusals)
{
    EXPECT_EQ(vtd_sys_open(dir_.file("none").c_str(), 1), -14006);
    make();
    ASSERT_EQ(vtd_sys_open(path_.c_str(), 1), 0);
    EXPECT_EQ(vtd_sys_open(path_.c_str(), 1), -14007);
    vtd_sys_close();
    EXPECT_EQ(vtd_close(), 0);
    // Another voting disk beside is refused; a registry disk beside is not.
    ASSERT_TRUE(disk::write_old_registry(dir_.file("reg.asm"), 4099, disk::usual_image()));
    // A registry disk written beside vote.asm in the same directory does not block the open.
    EXPECT_EQ(reopen(), 0);
    vtd_sys_close();
    ASSERT_TRUE(vote::write_disk(dir_.file("vote2.asm"), vote::DiskShape()));
    // With vote2.asm beside it, the same disk that opened at 330 is now refused with -11055.
    EXPECT_EQ(vtd_sys_open(path_.c_str(), 1), -11055);
    // Nothing open: every transfer says so.
    uint8_t b[512];
    // The open at 333 failed, so nothing is open and both transfers return -14001.
    EXPECT_EQ(vtd_read_buf(0, b, 512), -14001);
    EXPECT_EQ(vtd_write_buf(0, b, 512), -14001);
}

// The same path is rewritten with the default shape after a shifted, three-group disk was opened.
// Reading 2 groups shows the second open took its offsets from the unshifted header.
TEST_F(Vote, EachOpenTakesItsOwnDisksLayout)
{
    // A disk of the first layout opened after one shifted by 1 MiB is read
    // where its own areas lie.
    vote::DiskShape shifted;
    shifted.version = 4100;
    shifted.n_group = 3;
    shifted.types = {2, 3, 4};
    make(shifted);
    ASSERT_EQ(vtd_sys_open(path_.c_str(), 1), 0);
    vtd_sys_close();
    make();
    ASSERT_EQ(vtd_sys_open(path_.c_str(), 1), 0);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(Vote, GroupCounts)
{
    make();
    ASSERT_EQ(reopen(), 0);
    // Intercepts writes to this disk so that path_calls can count them. A count of 0 after the two
    // refused sets shows that the range 1..20 is checked before anything is written.
    iofault::on_path(path_, iofault::Op::write, INT_MAX, 0);
    EXPECT_EQ(vtd_n_group_set(0), -14008);
    EXPECT_EQ(vtd_n_group_set(21), -14008);
    EXPECT_EQ(iofault::path_calls(path_, iofault::Op::write), 0);
    ASSERT_EQ(vtd_n_group_set(20), 0);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 20);
    // A null output pointer is accepted and still returns 0.
    EXPECT_EQ(vtd_n_group_get(nullptr), 0);
    // Setting the count leaves a header that passes its check at once: a
    // process that dies before vtd_hdr_set_checksum leaves a usable disk.
    EXPECT_EQ(vtd_hdr_check_checksum(), 0);
    EXPECT_EQ(reopen(), 0);
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 20);
    std::vector<uint8_t> hdr = disk::read_at(path_, vote::kArea, 1024);
    EXPECT_EQ(memcmp(hdr.data(), "VTDSK", 5), 0);
    EXPECT_EQ(wv::load_le32(hdr.data() + 5), 257u);
    ASSERT_EQ(vtd_n_group_set(7), 0);
    // Snapshot of the header just after a set. Checksumming it again must leave the same bytes, so
    // the set already stored a valid checksum.
    const std::vector<uint8_t> by_set = disk::read_at(path_, vote::kArea, 1024);
    ASSERT_EQ(vtd_hdr_set_checksum(), 0);
    EXPECT_EQ(disk::read_at(path_, vote::kArea, 1024), by_set);
    ASSERT_EQ(vtd_n_group_set(20), 0);
    // The last endpoint of the last group ends inside the voting area.
    ASSERT_EQ(vtd_blk_timestamp_flush(19, 15, 0x1919, 1, 1), 0);
    uint64_t ts = 0;
    ASSERT_EQ(vtd_blk_timestamp_read(19, 15, &ts), 0);
    EXPECT_EQ(ts, 0x1919u);
    // The timestamp is an 8-byte little-endian value 512 bytes into the endpoint's block.
    std::vector<uint8_t> raw = disk::read_at(path_, vote::block(spec_, 19, 15) + 512, 8);
    EXPECT_EQ(wv::load_le64(raw.data()), 0x1919u);
    EXPECT_LE(vote::block(spec_, 19, 15) + 8192, vote::kArea + 2704384);

    // A stored count outside 1..20 is refused and not cached.
    for (uint16_t bad : {0, 21}) {
        vote::DiskShape s;
        s.n_group = bad;
        make(s);
        // Opened with check 0 so that a header with count 0 or 21 still opens. Each get must then
        // refuse it.
        ASSERT_EQ(reopen(0), 0);
        EXPECT_EQ(vtd_n_group_get(&n), -14008) << bad;
        uint8_t fixed[2] = {2, 0};
        // After the stored count is patched behind the library's back, the next get returns 2.
        // This shows the count is read from the disk again, not from a cached earlier value.
        ASSERT_TRUE(disk::patch(path_, vote::kArea + 17, fixed, 2));
        ASSERT_EQ(vtd_n_group_get(&n), 0);
        EXPECT_EQ(n, 2);
    }
}

// Probing the disks beside the one asked about only reads them: they are
// often another node's, and a close after a write open tells watchers of
// the file that it was written.
TEST_F(Vote, ProbesOpenNeighbouringDisksReadOnly)
{
    // The watch covers only other.asm. Any close of it after a write open would appear as
    // IN_CLOSE_WRITE.
    make();
    const std::string other = dir_.file("other.asm");
    ASSERT_TRUE(vote::write_disk(other, vote::DiskShape()));
    int in = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, other.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
    // Type 2 from vote.asm finds the other voting disk beside it. other.asm counts as a voting
    // disk for type 2 and not for type 1.
    EXPECT_EQ(vtd_check_wcr_vtd_is_multi(path_.c_str(), 2), 1);
    EXPECT_EQ(vtd_file_is_wcr_vote(other.c_str(), 2), 1);
    EXPECT_EQ(vtd_file_is_wcr_vote(other.c_str(), 1), 0);
    alignas(inotify_event) char events[4096];
    uint32_t nowrite = 0, write_close = 0;
    // The descriptor is non-blocking, so read returns -1 once the queue is drained and the loop
    // ends.
    for (;;) {
        ssize_t n = read(in, events, sizeof events);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            nowrite += (e->mask & IN_CLOSE_NOWRITE) != 0;
            write_close += (e->mask & IN_CLOSE_WRITE) != 0;
            // Each record is the fixed inotify_event header followed by len bytes of name, so the
            // next record starts after both.
            at += static_cast<ssize_t>(sizeof *e + e->len);
        }
    }
    close(in);
    // Equal events in a row reach the reader as one.
    EXPECT_GE(nowrite, 1u);
    EXPECT_EQ(write_close, 0u);
}

// With the default two groups and 16 endpoint blocks per group, group index 2 and above gives
// -14008 and endpoint 16 and above gives -14009. The same codes apply to reads, flushes, group
// status and group info.
TEST_F(Vote, CallerIndexesAreChecked)
{
    make();
    ASSERT_EQ(reopen(), 0);
    uint64_t v = 0;
    EXPECT_EQ(vtd_blk_timestamp_read(2, 0, &v), -14008);
    EXPECT_EQ(vtd_blk_timestamp_read(0, 16, &v), -14009);
    EXPECT_EQ(vtd_blk_timestamp_flush(0, 200, 1, 1, 1), -14009);
    EXPECT_EQ(vtd_blk_mal_link_lost_flush(0, 0, 16, 1), -14009);
    EXPECT_EQ(vtd_group_stas_flush(5, 1, 1), -14008);
    vtd_group_info gi;
    EXPECT_EQ(vtd_group_info_get(3, &gi), -14008);
}

TEST_F(Vote, EndpointSectorsRoundTrip)
{
    make();
    ASSERT_EQ(reopen(), 0);
    ASSERT_EQ(vtd_blk_timestamp_flush(1, 2, 77, 4, 169), 0);
    uint64_t ts = 0;
    ASSERT_EQ(vtd_blk_timestamp_read(1, 2, &ts), 0);
    EXPECT_EQ(ts, 77u);
    uint8_t payload[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, p2[16] = {};
    ASSERT_EQ(vtd_blk_req_cmd_flush(1, 99, 2, 34, 5, 6, 7, payload), 0);
    uint64_t seq = 0, arg = 0;
    int16_t code = 0;
    uint8_t b18 = 0, b19 = 0;
    ASSERT_EQ(vtd_blk_req_cmd_read(1, 2, &seq, &code, &arg, &b18, &b19, p2), 0);
    EXPECT_EQ(seq, 99u);
    EXPECT_EQ(code, 34);
    EXPECT_EQ(arg, 5u);
    EXPECT_EQ(b19, 7);
    EXPECT_EQ(memcmp(payload, p2, 16), 0);
    // The request sector lies 1 KiB into the endpoint's block, little-endian.
    std::vector<uint8_t> raw = disk::read_at(path_, vote::block(spec_, 1, 2) + 1024, 20);
    EXPECT_EQ(wv::load_le16(raw.data() + 8), 34);
    ASSERT_EQ(vtd_blk_res_cmd_flush(1, 2, -1, 2, -3, 4), 0);
    int16_t r0 = 0, r2 = 0;
    int32_t r4 = 0;
    uint64_t r8 = 0;
    ASSERT_EQ(vtd_blk_res_cmd_read(1, 2, &r0, &r2, &r4, &r8), 0);
    EXPECT_EQ(r0, -1);
    EXPECT_EQ(r4, -3);
    EXPECT_EQ(r8, 4u);
    uint8_t byte = 9;
    // A crash-over value of 2 is stored but reads back as 0.
    ASSERT_EQ(vtd_blk_crash_over_flush(1, 2, 2), 0);
    ASSERT_EQ(vtd_blk_crash_over_read(1, 2, &byte), 0);
    EXPECT_EQ(byte, 0) << "only 1 reads as set";
    ASSERT_EQ(vtd_blk_master_ep_flush(1, 2, 5), 0);
    ASSERT_EQ(vtd_blk_master_ep_read(1, 2, &byte), 0);
    EXPECT_EQ(byte, 5);
    ASSERT_EQ(vtd_blk_work_sta_flush(1, 2, 0, 3), 0);

    // Link-lost flags: a never-written sector (first flag 255) is cleared
    // first; index 255 clears all and still stores the mark.
    std::vector<uint8_t> ff(16, 255);
    // Fills the 16 link-lost flags, 2560 bytes into block (1,2), with 255, as on a sector never
    // written.
    ASSERT_TRUE(disk::patch(path_, vote::block(spec_, 1, 2) + 2560, ff.data(), ff.size()));
    // Sets flag 3 with mark 7. Because the first flag was 255, the others are cleared first, so
    // flag 4 reads 0 rather than 255.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(1, 2, 3, 7), 0);
    vtd_blk_info blk;
    ASSERT_EQ(vtd_blk_info_get(1, 2, &blk), 0);
    EXPECT_EQ(blk.link_lost[3], 1);
    EXPECT_EQ(blk.link_lost[4], 0);
    EXPECT_EQ(blk.link_lost_mark, 7);
    EXPECT_EQ(blk.master_ep, 5);
    EXPECT_EQ(blk.work_sta, 3);
    // The name comes from the fixture's "EP" + group + endpoint, here group 1, endpoint 2.
    EXPECT_STREQ(blk.name, "EP12");
    uint8_t two = 2;
    ASSERT_TRUE(disk::patch(path_, vote::block(spec_, 1, 2) + 2560 + 5, &two, 1));
    ASSERT_EQ(vtd_blk_info_get(1, 2, &blk), 0);
    EXPECT_EQ(blk.link_lost[5], 0) << "flags above 1 read as 0";
    // Index 255 is the clear-all case. It also stores mark 9, so flag 3 from before is gone.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(1, 2, 255, 9), 0);
    ASSERT_EQ(vtd_blk_info_get(1, 2, &blk), 0);
    EXPECT_EQ(blk.link_lost[3], 0);
    EXPECT_EQ(blk.link_lost_mark, 9);
}

// Threads setting different link-lost flags of one endpoint: every flag stays.
TEST_F(Vote, LinkLostUpdatesOfManyThreads)
{
    make();
    ASSERT_EQ(reopen(), 0);
    // Clears all flags first so that every flag below can only be 1 if its own thread set it.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(0, 0, 255, 0), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Sixteen threads each set a different flag of endpoint (0,0). If two updates of the same
    // 16-byte sector overlapped, one thread's flag would be lost and read back as 0.
    for (uint8_t i = 0; i < 16; i++)
        threads.emplace_back([i, &failures] {
            if (vtd_blk_mal_link_lost_flush(0, 0, i, 3) != 0)
                failures++;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    vtd_blk_info blk;
    ASSERT_EQ(vtd_blk_info_get(0, 0, &blk), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(blk.link_lost[i], 1) << i;
    EXPECT_EQ(blk.link_lost_mark, 3);
}

TEST_F(Vote, Registration)
{
    make();
    ASSERT_EQ(reopen(), 0);
    uint64_t guid = 0;
    // The fixture stored guid 1001 for endpoint 1, so a result that is neither 0 nor 1001 shows a
    // new guid was made. The same value is expected as the timestamp.
    ASSERT_EQ(vtd_blk_info_init(0, 1, &guid, 1, 2, 11), 0);
    EXPECT_NE(guid, 0u);
    EXPECT_NE(guid, 1001u);
    vtd_blk_info blk;
    ASSERT_EQ(vtd_blk_info_get(0, 1, &blk), 0);
    EXPECT_EQ(blk.guid, guid);
    EXPECT_EQ(blk.timestamp, guid);
    EXPECT_EQ(blk.crash_over, 1);
    EXPECT_EQ(blk.tag, 11);
    EXPECT_EQ(blk.pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(blk.link_lost_mark, 1);
    uint64_t seq = 0;
    // Null pointers are accepted for outputs the caller does not want; registration leaves the
    // request sequence at all ones.
    ASSERT_EQ(vtd_blk_req_cmd_read(0, 1, &seq, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(seq, ~0ull);
    int32_t r4 = 0;
    ASSERT_EQ(vtd_blk_res_cmd_read(0, 1, nullptr, nullptr, &r4, nullptr), 0);
    EXPECT_EQ(r4, 100);
    // A plain registration makes no waits.
    EXPECT_TRUE(FakeClock::sleeps().empty());

    // Over a SYSHALT status it waits 2 s first; the voting status stays.
    ASSERT_EQ(vtd_blk_timestamp_flush(1, 0, 5, 6, VTD_STATUS_SYSHALT), 0);
    // Registering over an endpoint whose stored status is SYSHALT makes exactly one 2000 ms wait.
    // It keeps that status rather than overwriting it.
    ASSERT_EQ(vtd_blk_info_init(1, 0, &guid, 1, 4, 0), 0);
    EXPECT_EQ(FakeClock::sleeps(), std::vector<uint32_t>{2000});
    ASSERT_EQ(vtd_blk_info_get(1, 0, &blk), 0);
    EXPECT_EQ(blk.vtd_status, static_cast<uint32_t>(VTD_STATUS_SYSHALT));
    EXPECT_EQ(blk.crash_over, 0) << "database endpoints start without crash-over";

    // A block of another endpoint: refused, nothing written.
    uint8_t other = 9;
    // Byte 0 of each block holds its endpoint number in the fixture. Writing 9 there makes block
    // (0,3) look like another endpoint's, which must be refused with no write and guid set to all
    // ones.
    ASSERT_TRUE(disk::patch(path_, vote::block(spec_, 0, 3), &other, 1));
    iofault::on_path(path_, iofault::Op::write, INT_MAX, 0);
    EXPECT_EQ(vtd_blk_info_init(0, 3, &guid, 1, 2, 0), -14009);
    EXPECT_EQ(guid, ~0ull);
    EXPECT_EQ(iofault::path_calls(path_, iofault::Op::write), 0);
}

TEST_F(Vote, GroupRecords)
{
    make();
    ASSERT_EQ(reopen(), 0);
    vtd_group_info gi;
    // Group type 2 and 3 endpoints come from the fixture's basic information for group 0.
    ASSERT_EQ(vtd_group_init(0, &gi, 1), 0);
    EXPECT_EQ(gi.group_type, 2);
    EXPECT_EQ(gi.n_ep, 3);
    EXPECT_EQ(gi.status0, 0) << "cluster-service groups start at 0";
    EXPECT_EQ(gi.blks[15].ep_status, 6u);
    gi.status1 = 4;
    gi.eps_u3 = 42;
    ASSERT_EQ(vtd_group_hdr_flush(&gi), 0);
    vtd_group_info back;
    ASSERT_EQ(vtd_group_info_get(0, &back), 0);
    EXPECT_EQ(back.status1, 4);
    EXPECT_EQ(back.eps_u3, 42u);
    // The all-ones and 255 values are expected from initialisation, since only status1 and eps_u3
    // were changed before the flush.
    EXPECT_EQ(back.eps_u11, ~0ull);
    EXPECT_EQ(back.eps_b0, 255);
    EXPECT_STREQ(back.blks[2].name, "EP02");
    // Guid 1002 is the fixture's 1000 + endpoint number for endpoint 2.
    EXPECT_EQ(back.blks[2].guid, 1002u);
    uint8_t s0 = 9, s1 = 9;
    ASSERT_EQ(vtd_group_stas_read(0, &s0, &s1), 0);
    EXPECT_EQ(s1, 4);

    // Basic information outside its ranges.
    ASSERT_EQ(vtd_group_binfo_flush(1, 7, 3), 0);
    EXPECT_EQ(vtd_group_binfo_read(1, &back, nullptr), -14009);
    EXPECT_TRUE(logged("Group 1 check group_type failed"));
    ASSERT_EQ(vtd_group_binfo_flush(1, 4, 17), 0);
    uint8_t count = 0;
    EXPECT_EQ(vtd_group_binfo_read(1, nullptr, &count), -14009);
    EXPECT_TRUE(logged("Group 1 check seqno failed"));
}

// With disk version 4100 every attempt reads the same shifted offset; six
// failures back off 1..32 ms and the seventh attempt succeeds.
TEST_F(Vote, SixFailedReadsThenSuccess)
{
    // On a 4100 disk the faulted offset already includes the 1 MiB shift that block() adds through
    // shift().
    vote::DiskShape s;
    s.version = 4100;
    make(s);
    ASSERT_EQ(reopen(), 0);
    uint64_t at = vote::block(s, 1, 2) + 512;
    iofault::on_path(path_, iofault::Op::read, 1, -1, 5, -1, static_cast<long>(at));
    // The hook runs after each recorded sleep. Clearing the faults at the sixth sleep lets the
    // seventh read succeed, and the waits double from 1 ms to 32 ms.
    FakeClock::on_sleep() = [](uint32_t) {
        if (FakeClock::sleeps().size() == 6)
            iofault::clear_paths();
    };
    uint64_t ts = 5;
    ASSERT_EQ(vtd_blk_timestamp_flush(1, 2, 1234, 1, 1), 0);
    ASSERT_EQ(vtd_blk_timestamp_read(1, 2, &ts), 0);
    EXPECT_EQ(ts, 1234u);
    EXPECT_EQ(FakeClock::sleeps(), (std::vector<uint32_t>{1, 2, 4, 8, 16, 32}));
}

// A child counts as halted only if a signal other than SIGKILL ended it or it exited non-zero.
// Every _exit(0) in the children below therefore fails the expectation.
bool ended(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST_F(Vote, SevenFailedTransfersHalt)
{
    make();
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            if (reopen() != 0)
                _exit(0);
            iofault::on_path(path_, iofault::Op::read, 1, -1);
            uint64_t ts = 0;
            (void)vtd_blk_timestamp_read(0, 0, &ts);
            _exit(0);
        },
        ended, "");
    // ChildLog holds what the child logged, so the message can be checked in the parent after it
    // ended.
    EXPECT_NE(log.text().find("[!!!WSC INFO!!!]failed to read voting disk, suggest to check "
                              "shared storage."),
              std::string::npos)
        << log.text();
    EXPECT_EXIT(
        {
            log.enable();
            if (reopen() != 0)
                _exit(0);
            iofault::on_path(path_, iofault::Op::write, 1, -1);
            (void)vtd_blk_timestamp_flush(0, 0, 1, 1, 1);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("[!!!WSC INFO!!!]failed to write voting disk"), std::string::npos);
}

TEST_F(Vote, GroupInitHaltsOnABadGroup)
{
    make();
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            if (reopen() != 0)
                _exit(0);
            vtd_group_info gi;
            (void)vtd_group_init(2, &gi, 0);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("vtd_group_init check group seq failed, please check and retry"),
              std::string::npos)
        << log.text();
    ASSERT_EQ(reopen(), 0);
    // Type 9 is stored in group 1 by the parent's open. The next child is forked with that disk
    // already open and does not reopen.
    ASSERT_EQ(vtd_group_binfo_flush(1, 9, 3), 0);
    EXPECT_EXIT(
        {
            log.enable();
            vtd_group_info gi;
            (void)vtd_group_init(1, &gi, 1);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("vtd_group_init check group info failed, please check and retry"),
              std::string::npos);
    // Without the check the record keeps what was read.
    vtd_group_info gi;
    // With check 0 the same bad record comes back as read, with type 9 kept.
    ASSERT_EQ(vtd_group_init(1, &gi, 0), 0);
    EXPECT_EQ(gi.group_type, 9);
    EXPECT_EQ(gi.status0, 1);
}

// The heartbeat is moved by a child process at a chosen wait of the check.
int g_move_at = 0;
std::string g_disk;
uint64_t g_hb_offset = 0;

// Runs on each fake sleep; sleeps() already holds the current wait, so its size is 1 on the first.
// On the chosen wait it forks a child that writes a new heartbeat into the disk file and waits for
// it. A move_at of 0 never matches, so the heartbeat stays still.
void move_heartbeat(uint32_t)
{
    if (static_cast<int>(FakeClock::sleeps().size()) != g_move_at)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        uint64_t v = 0xABCDEF;
        _exit(disk::patch(g_disk, g_hb_offset, &v, sizeof v) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST_F(Vote, SelfStartSeesAMovingHeartbeat)
{
    make();
    ASSERT_EQ(reopen(), 0);
    g_disk = path_;
    g_hb_offset = vote::block(spec_, 0, 1) + 512;
    struct {
        int move_at;
        int32_t started;
        size_t waits;
    } cases[] = {{1, 1, 1}, {3, 1, 3}, {5, 0, 5}, {0, 0, 5}};
    for (const auto &c : cases) {
        // Rewrites timestamp 1 before each case, undoing the 0xABCDEF written by the previous
        // case's child.
        ASSERT_EQ(vtd_blk_timestamp_flush(0, 1, 1, 1, 1), 0);
        FakeClock::sleeps().clear();
        g_move_at = c.move_at;
        FakeClock::on_sleep() = move_heartbeat;
        int32_t err = 0;
        EXPECT_EQ(vtd_check_self_started(1, 0, &err), c.started) << c.move_at;
        EXPECT_EQ(FakeClock::sleeps().size(), c.waits) << c.move_at;
        EXPECT_EQ(err, 0);
    }
    // Checks the waits of the last case only, since sleeps() is cleared per case: one of 1000 ms,
    // then four of 500 ms.
    EXPECT_EQ(FakeClock::sleeps(), (std::vector<uint32_t>{1000, 500, 500, 500, 500}));
    int32_t err = 0;
    // Group 9 is out of range: the function returns 0 and reports -14008 through err.
    EXPECT_EQ(vtd_check_self_started(1, 9, &err), 0);
    EXPECT_EQ(err, -14008);
}

TEST_F(Vote, ClusterServiceActivity)
{
    make();
    ASSERT_EQ(reopen(), 0);
    ASSERT_EQ(vtd_blk_timestamp_flush(0, 0, 10, 1, 1), 0);
    uint64_t prev = 0, cur = 0;
    uint16_t count = 3;
    // The first call sees the timestamp change from 0 to 10 and resets the count from 3 to 0.
    EXPECT_EQ(vtd_check_css_active(0, 0, &prev, &cur, 1, &count, 12), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vtd_check_css_active(0, 0, &prev, &cur, 0, &count, 12), 1);
    EXPECT_EQ(count, 0) << "not counting";
    // Twelve calls with an unchanged timestamp still return 1 and log the warning. The thirteenth
    // exceeds the timeout of 12 and returns 0.
    for (int i = 1; i <= 12; i++)
        EXPECT_EQ(vtd_check_css_active(0, 0, &prev, &cur, 1, &count, 12), 1) << i;
    EXPECT_TRUE(logged("Local CSS has not been detected for about 10 seconds, new timestamp:10, "
                       "instance may halt after 2 seconds"));
    EXPECT_EQ(vtd_check_css_active(0, 0, &prev, &cur, 1, &count, 12), 0);
    EXPECT_TRUE(logged("check css is not active, err_cnt(13) > timeout(12), halt now!"));
    // A new timestamp makes the service active again and resets the count.
    ASSERT_EQ(vtd_blk_timestamp_flush(0, 0, 11, 1, 1), 0);
    EXPECT_EQ(vtd_check_css_active(0, 0, &prev, &cur, 1, &count, 12), 1);
    EXPECT_EQ(count, 0);
}

TEST(VoteGuid, NeverZeroNorTheOldValue)
{
    uint64_t v = 0;
    // Each output becomes the next input, so 200 chained values are checked against their
    // predecessor and against 0.
    for (int i = 0; i < 200; i++) {
        uint64_t old = v;
        vtd_guid_ts_gen(old, &v);
        EXPECT_NE(v, 0u);
        EXPECT_NE(v, old);
    }
}

TEST(VoteNames, Table)
{
    char buf[VTD_CMD_STR_SIZE];
    struct {
        int16_t code;
        const char *v1, *v3;
    } cmds[] = {{0, "NONE", "NONE"},
                {8, "SUSPEND EP WORKER THREAD", "SUSPEND EP WORKER THREAD"},
                {18, "UNKNOW CMD", "PRE SUSPEND"},
                {19, "UNKNOW CMD", "UNKNOW CMD"},
                {34, "MOD_WCRV", "MOD_WCRV"},
                {36, "UNKNOW CMD", "SELF_LINK_CHECK"},
                {42, "SET MASTER CSS", "SET MASTER CSS"},
                {43, "UNKNOW CMD", "UNKNOW CMD"},
                {-1, "UNKNOW CMD", "UNKNOW CMD"}};
    for (const auto &c : cmds) {
        EXPECT_STREQ(vtd_cmd_str_get(c.code, buf), c.v1) << c.code;
        EXPECT_STREQ(vtd3_cmd_str_get(c.code, buf), c.v3) << c.code;
    }
    EXPECT_STREQ(vtd_ep_status_to_str(0x104), "OPEN");
    EXPECT_STREQ(vtd_ep_status_to_str(0), "INVALID EP STATUS");
    EXPECT_STREQ(vtd3_ep_status_to_str(7), "CRASH_RECV");
    EXPECT_STREQ(vtd_status_str_get(162), "UNKNOWN");
    EXPECT_STREQ(vtd_status_str_get(172 + 0x100), "SYSHALT");
    EXPECT_STREQ(vtd3_status_str_get(177), "WRITE_ERR");
    EXPECT_STREQ(vtd_type_str_get(3), "ASM");
    EXPECT_STREQ(vtd_type_str_get(5), "UNKNOWN");
    EXPECT_STREQ(vtd3_wcrv_status_to_str(3), "FAILED");
    EXPECT_STREQ(vtd3_wcrv_status_to_str(0), "UNKNOWN");
    EXPECT_STREQ(vtd3_mwcrv_type_str_get(0x101), "DEL_WCRV");
    EXPECT_STREQ(vtd3_mwcrv_type_str_get(2), "UNKNOWN");
}

} // namespace
