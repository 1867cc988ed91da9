// The registry library on one old-layout disk: opening, queries, the group
// re-reads, edits that write only their block, index refusals, and the
// halts of failed disk transfers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>
#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../pub/elog/elog_fixture.h"
#include "disk_fixture.h"
#include "wv/aq_print.h"
#include "wv/wcr.h"
#include "wv_child_log.h"

namespace
{

using disk::FakeClock;

// The image offset for version 4099 disks, where write_old_registry uses base 0. Version 4100
// images sit 1 MiB further on, so tests that use this constant write version 4099.
constexpr uint64_t kImage = 0x800000;

class Registry : public elogtest::ElogFixture
{
  protected:
    // The fake clock makes retry waits get recorded instead of slept, so tests can count them and
    // still run quickly.
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
        FakeClock::install();
        path_ = dir_.file("reg.asm");
    }
    void TearDown() override
    {
        (void)wcr_sys_destroy(nullptr);
        iofault::reset();
        FakeClock::uninstall();
        ElogFixture::TearDown();
    }
    void write(const disk::Image &im, uint32_t version = 4099)
    {
        ASSERT_TRUE(disk::write_old_registry(path_, version, im));
    }
    int32_t open_disk(std::string *msg = nullptr)
    {
        // On failure the library sets `len` to the length of its message, and `msg` takes exactly
        // that many bytes. On success `msg` is left empty whatever the buffer holds.
        char buf[512] = "x";
        uint32_t len = sizeof buf;
        uint32_t ver = 0;
        int32_t rc = wcr_sys_init(nullptr, path_.c_str(), &ver, buf, &len);
        if (msg != nullptr)
            *msg = std::string(buf, rc == 0 ? 0 : len);
        version_ = ver;
        return rc;
    }
    // Count every write to the disk without failing any.
    void count_writes() { iofault::on_path(path_, iofault::Op::write, INT_MAX, 0); }

    std::string path_;
    uint32_t version_ = 0;
};

TEST_F(Registry, OpensBothOldVersions)
{
    for (uint32_t v : {4099u, 4100u}) {
        write(disk::usual_image(), v);
        ASSERT_EQ(open_disk(), 0) << v;
        EXPECT_EQ(version_, v);
        // For 4100 the image starts after the header repeated at 1 MiB, so the disk offset is
        // 0x100000; for 4099 it is 0.
        EXPECT_EQ(wcr_get_disk_offset(), v == 4100 ? 0x100000u : 0u);
        wcr_grp_info g;
        // Group index 2 is the third group of usual_image, GRP_DB.
        ASSERT_EQ(wcr_dll_get_grp_info(2, &g), 0);
        EXPECT_STREQ(g.group_name, "GRP_DB");
        EXPECT_EQ(wcr_get_wcr_mode(), 1);
        EXPECT_EQ(wcr_dll_get_version(), 260);
        EXPECT_EQ(wcr_sys_destroy(nullptr), 0);
    }
    // A second open while open changes nothing; destroy when closed is a no-op.
    ASSERT_EQ(open_disk(), 0);
    EXPECT_EQ(open_disk(), 0);
    EXPECT_EQ(wcr_sys_destroy(nullptr), 0);
    EXPECT_EQ(wcr_sys_destroy(nullptr), 0);
}

TEST_F(Registry, RefusalsAtOpen)
{
    struct Case {
        const char *name;
        uint32_t version;
        uint16_t kind;
        void (*spoil)(disk::Image &);
        // Byte 100 lies inside the checksummed part of either header: of the disk header at 0 for
        // "hdr", or of the image header at kImage for any other text.
        const char *file_patch; // "hdr" spoils the disk header's checksum
        int32_t code;
        const char *message;
    };
    const Case cases[] = {
        {"version 4098", 4098, 126, nullptr, nullptr, -13218,
         "version mismatched, disk_version:(0x1002)"},
        {"voting kind", 4099, 125, nullptr, nullptr, -13217,
         "group_id:[125] failed, expected id:[126]"},
        {"disk header checksum", 4099, 126, nullptr, "hdr", -13217, "checksum failed"},
        {"image signature", 4099, 126, [](disk::Image &im) { im.sig = 0x11111111; }, nullptr,
         -13306, "Decode WCR disk failed"},
        {"image version 261", 4099, 126, [](disk::Image &im) { im.version = 261; }, nullptr, -11033,
         "server version:0x104, wcr version:0x105"},
        {"257 groups", 4099, 126, [](disk::Image &im) { im.n_group_override = 257; }, nullptr,
         -13306, "Decode WCR disk failed"},
        {"image header checksum", 4099, 126, nullptr, "img", -13217,
         "WCR disk check checksum failed"},
    };
    for (const Case &c : cases) {
        disk::Image im = disk::usual_image();
        if (c.spoil != nullptr)
            c.spoil(im);
        ASSERT_TRUE(disk::write_old_registry(path_, c.version, im, c.kind));
        if (c.file_patch != nullptr) {
            uint8_t x = 0x77;
            ASSERT_TRUE(
                disk::patch(path_, std::string(c.file_patch) == "hdr" ? 100 : kImage + 100, &x, 1));
        }
        std::string msg;
        EXPECT_EQ(open_disk(&msg), c.code) << c.name;
        // Messages are matched as substrings, so text before or after the expected phrase is
        // allowed.
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.name << ": " << msg;
    }
    std::string msg;
    // A path whose directory does not exist gives -4546 and this exact message, newline included.
    path_ = dir_.file("none/missing");
    EXPECT_EQ(open_disk(&msg), -4546);
    EXPECT_EQ(msg, "Invalid file path[" + path_ + "]\n");
    path_ = "";
    // An empty path gives its own code, -13307.
    EXPECT_EQ(open_disk(&msg), -13307);
}

// The header checksum is required from version 259 on, a stored 0 included;
// before 260 there is no mode field.
TEST_F(Registry, HeaderVersions)
{
    struct {
        uint16_t version;
        bool zero_sum;
        int32_t code;
        // The mode expected after opening: 1 from the image for version 260, and 0 for 259, which
        // has no mode field.
        uint16_t mode;
    } cases[] = {{260, true, -13217, 0},
                 {259, true, -13217, 0},
                 {259, false, 0, 0},
                 {258, true, 0, 0},
                 {260, false, 0, 1}};
    for (const auto &c : cases) {
        disk::Image im = disk::usual_image();
        im.version = c.version;
        // Rewriting the whole disk for each case keeps one case's zeroed checksum from carrying
        // into the next.
        write(im);
        if (c.zero_sum) {
            uint32_t zero = 0;
            // Zeroes the image header's stored checksum, which sits in the last four of its 4096
            // bytes.
            ASSERT_TRUE(disk::patch(path_, kImage + 4092, &zero, 4));
        }
        EXPECT_EQ(open_disk(), c.code) << c.version << " " << c.zero_sum;
        if (c.code == 0) {
            EXPECT_EQ(wcr_get_wcr_mode(), c.mode) << c.version;
            wcr_hdr_info h;
            EXPECT_EQ(wcr_dll_get_hdr_info(&h), 0);
            EXPECT_EQ(h.wcr_mode, c.mode);
            // After the set, the mode read back is the new value, 5.
            EXPECT_EQ(wcr_set_wcr_mode(5), 0);
            EXPECT_EQ(wcr_get_wcr_mode(), 5);
            (void)wcr_sys_destroy(nullptr);
        }
    }
}

TEST_F(Registry, SecondRegistryDiskBesideIsRefused)
{
    write(disk::usual_image());
    ASSERT_TRUE(disk::write_old_registry(dir_.file("vote.asm"), 4099, disk::usual_image(), 125));
    // A disk of the voting kind (125) in the same directory does not count against the registry
    // disk.
    EXPECT_EQ(open_disk(), 0) << "a voting disk beside is fine";
    (void)wcr_sys_destroy(nullptr);
    ASSERT_TRUE(disk::write_old_registry(dir_.file("other.asm"), 4099, disk::usual_image()));
    std::string msg;
    // Another registry-kind disk in the same directory makes the open fail with this code.
    EXPECT_EQ(open_disk(&msg), -11055);
    EXPECT_EQ(msg, "Too many wcr disks\n");
    // 19 is the message length including the newline, so the length the library returns counts no
    // terminator.
    EXPECT_EQ(msg.size(), 19u);
}

TEST_F(Registry, RepeatedHeaderUnreadableStillOpens)
{
    write(disk::usual_image(), 4100);
    // The fault is aimed at the 512-byte read of the repeated header at 1 MiB; open still succeeds
    // from the header at 0.
    iofault::on_path(path_, iofault::Op::read, 1, -1, 5, -1, 0x100000, 512);
    ASSERT_EQ(open_disk(), 0);
    EXPECT_EQ(version_, 4100u);
    wcr_grp_info g;
    ASSERT_EQ(wcr_dll_get_grp_info(0, &g), 0);
    EXPECT_STREQ(g.group_name, "GRP_CSS");
    // A readable repeat must itself be sound.
    (void)wcr_sys_destroy(nullptr);
    iofault::reset();
    uint8_t x = 0x77;
    ASSERT_TRUE(disk::patch(path_, 0x100000 + 100, &x, 1));
    // Once the repeat can be read, damage to it fails the checksum check, so the repeat is not
    // simply ignored.
    EXPECT_EQ(open_disk(), -13217);
}

TEST_F(Registry, Queries)
{
    write(disk::usual_image());
    ASSERT_EQ(open_disk(), 0);
    wcr_hdr_info h;
    ASSERT_EQ(wcr_dll_get_hdr_info(&h), 0);
    EXPECT_EQ(h.sig, 0x57764852u);
    EXPECT_EQ(h.n_group, 3);
    EXPECT_STREQ(h.vtd_path, "/shared/vote");
    EXPECT_EQ(h.wcr_path, path_);
    EXPECT_EQ(h.oguid, 4567);
    // The password field is 48 bytes filled with passwd_fill; its last byte is checked.
    EXPECT_EQ(h.enc_passwd[47], 0x5A);
    // 256 bytes for the path plus one for the terminator.
    char vtd[257];
    ASSERT_EQ(wcr_dll_get_vtd_path(vtd), 0);
    EXPECT_STREQ(vtd, "/shared/vote");

    EXPECT_EQ(wcr_dll_get_n_group(4), 1);
    EXPECT_EQ(wcr_dll_get_n_group(9), 0);
    EXPECT_EQ(wcr_dll_find_group_seqno(4, 2), 2);
    EXPECT_EQ(wcr_dll_find_group_seqno(9, 0), -1);
    int16_t slot = -5, seq = -5, idx = -5;
    // For endpoint "ep02" of type 4: slot 1, seqno 1, and group index 2 (GRP_DB).
    ASSERT_EQ(wcr_dll_get_group_seq_by_type(4, "ep02", &slot, &seq, &idx), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(idx, 2);
    // Output pointers that are not needed may be null; type 3 is group index 1.
    ASSERT_EQ(wcr_dll_get_group_seq_by_type(3, nullptr, nullptr, nullptr, &idx), 0);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(wcr_dll_get_group_seq_by_type(4, "nope", nullptr, nullptr, &idx), -13203);
    // An unknown name also sets the index output to -1.
    EXPECT_EQ(idx, -1);
    uint8_t gi = 0;
    ASSERT_EQ(wcr_dll_get_group_seq_by_name("grp_asm", &gi), 0);
    EXPECT_EQ(gi, 1);
    EXPECT_EQ(wcr_dll_get_group_seq_by_name("none", &gi), -13211);

    struct {
        uint16_t slot;
        const char *name;
        const char *host;
        uint16_t seqno;
    } eps[] = {{0, "EP01", "10.0.0.1", 0}, {1, "EP02", "fe80::1", 1}, {2, "EP03", "[notipv6]", 7}};
    for (const auto &e : eps) {
        wcr_ep_info info;
        ASSERT_EQ(wcr_dll_get_ep_info_by_type(4, e.slot, &info), 0);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_STREQ(info.host, e.host);
        EXPECT_EQ(info.ep_seqno, e.seqno);
        EXPECT_EQ(info.lsnr_port, 5236);
        EXPECT_STREQ(info.asm_load_path, "+DATA/asm");
        EXPECT_STREQ(info.bak_path, "/bak");
    }
    wcr_ep_info info;
    ASSERT_EQ(wcr_dll_get_ep_info_by_name(4, "ep03", &info), 0);
    EXPECT_EQ(info.slot, 2);
    EXPECT_EQ(wcr_dll_get_ep_info_by_name(4, "none", &info), -13209);
    EXPECT_EQ(wcr_dll_get_ep_info_by_name(9, "ep01", &info), -13209);
    // The argument is a group index: index 2 is GRP_DB with a dskchk of 120, and index 3 is beyond
    // the three groups, which gives 0.
    EXPECT_EQ(wcr_dll_get_disk_err_cnt(2), 120u);
    EXPECT_EQ(wcr_dll_get_disk_err_cnt(3), 0u);
}

TEST_F(Registry, BadGroupBlockIsReadSixTimes)
{
    disk::Image im = disk::usual_image();
    // A stored checksum of 0 is accepted for a group block, so group 1 still reads.
    im.groups[1].zero_checksum = true; // never checksummed: accepted
    write(im);
    ASSERT_EQ(open_disk(), 0);
    wcr_grp_info g;
    EXPECT_EQ(wcr_dll_get_grp_info(1, &g), 0);
    struct {
        const char *name;
        uint32_t at;
        uint8_t value;
    } damages[] = {
        {"checksum", 100, 0x77},
        {"endpoint count 17", 130, 17},
        {"listed endpoint 16", 131, 16},
        {"failed count 17", 147, 17},
    };
    for (const auto &d : damages) {
        // Each damage starts from a freshly written disk; the registry stays open, so the query
        // below reads the changed block from disk.
        write(im);
        // Damages group 0's block at kImage + 0x1000. Offsets 130, 131 and 147 are its endpoint
        // count, first listed endpoint and failed count.
        ASSERT_TRUE(disk::patch(path_, kImage + 0x1000 + d.at, &d.value, 1));
        if (d.at != 100) {
            // Reseal, so that only the count or entry is wrong.
            std::vector<uint8_t> b = disk::read_at(path_, kImage + 0x1000, 4096);
            disk::seal(b.data(), 4092);
            ASSERT_TRUE(disk::patch(path_, kImage + 0x1000, b.data(), b.size()));
        }
        // Clearing the waits, and re-arming the read counter on the next line, means only this
        // query's reads and waits are counted.
        FakeClock::sleeps().clear();
        iofault::on_path(path_, iofault::Op::read, INT_MAX, 0);
        EXPECT_EQ(wcr_dll_get_grp_info(0, &g), -13217) << d.name;
        EXPECT_EQ(iofault::path_calls(path_, iofault::Op::read), 6) << d.name;
        // Six reads with a 1000 ms wait between each pair, which gives five waits.
        EXPECT_EQ(FakeClock::sleeps(), std::vector<uint32_t>(5, 1000)) << d.name;
    }
    // An endpoint block is read once.
    uint8_t x = 0x77;
    // The first endpoint block of type 4 starts at 0x301000 in the image.
    ASSERT_TRUE(disk::patch(path_, kImage + 0x301000 + 100, &x, 1));
    iofault::on_path(path_, iofault::Op::read, INT_MAX, 0);
    wcr_ep_info info;
    EXPECT_EQ(wcr_dll_get_ep_info_by_type(4, 0, &info), -13217);
    EXPECT_EQ(iofault::path_calls(path_, iofault::Op::read), 1);
}

TEST_F(Registry, FailedEndpointEditsWriteOnlyTheirBlock)
{
    write(disk::usual_image());
    ASSERT_EQ(open_disk(), 0);
    count_writes();
    ASSERT_EQ(wcr_dll_group_append_err_ep(2, 1), 0);
    ASSERT_EQ(wcr_dll_group_append_err_ep(2, 2), 0);
    auto log = iofault::path_log(path_, iofault::Op::write);
    ASSERT_EQ(log.size(), 2u);
    // The first mark rewrites only GRP_DB's 4096-byte block, which is the third group block at
    // kImage + 0x3000.
    EXPECT_EQ(log[0], std::make_pair(static_cast<long>(kImage + 0x3000), size_t{4096}));
    uint8_t n = 0, list[16], map[16];
    ASSERT_EQ(wcr_dll_group_get_err_ep_arr(2, &n, list, map), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(map[2], 2);
    uint8_t n_ep = 0, ok_n = 0, ok[16], arr[16];
    ASSERT_EQ(wcr_dll_group_get_ok_ep_arr_ex(2, &n_ep, &ok_n, ok, arr, map), 0);
    EXPECT_EQ(n_ep, 3);
    ASSERT_EQ(ok_n, 1);
    EXPECT_EQ(ok[0], 0);
    // map[2] is 2, so endpoint seqno 2 maps back to 2; a seqno of 16 is out of range and gives
    // 0xFF.
    EXPECT_EQ(wcr_dll_get_wcr_seqno_by_ep_seqno(2, map), 2);
    EXPECT_EQ(wcr_dll_get_ep_seqno_by_wcr_seqno(1, arr), 1);
    EXPECT_EQ(wcr_dll_get_wcr_seqno_by_ep_seqno(16, map), 0xFF);

    // Already marked, or not marked: nothing is written.
    count_writes();
    EXPECT_EQ(wcr_dll_group_append_err_ep(2, 1), 0);
    EXPECT_EQ(wcr_dll_group_remove_err_ep(2, 0), 0);
    EXPECT_EQ(iofault::path_calls(path_, iofault::Op::write), 0);

    ASSERT_EQ(wcr_dll_group_remove_err_ep(2, 1), 0);
    ASSERT_EQ(wcr_dll_group_get_err_ep_arr(2, &n, list, map), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], 2);
    // The block on disk is whole and sealed; other blocks are as written.
    std::vector<uint8_t> b = disk::read_at(path_, kImage + 0x3000, 4096);
    // The checksum written by the library matches the independent CRC oracle over the first 4092
    // bytes.
    EXPECT_EQ(wv::load_le32(b.data() + 4092), disk::oracle(b.data(), 4092));
    EXPECT_EQ(wv::load_le64(b.data() + 176), 0u) << "a rebuilt block carries write counter 0";
    EXPECT_EQ(disk::read_at(path_, kImage + 0x2000, 4096),
              disk::group_block(disk::usual_image().groups[1]));

    ASSERT_EQ(wcr_dll_group_err_ep_clear(2), 0);
    b = disk::read_at(path_, kImage + 0x3000, 4096);
    EXPECT_EQ(b[147], 0);
    // After clearing, the count is 0 and all sixteen list slots from 148 to 163 hold 0xFF.
    EXPECT_EQ(b[148], 0xFF);
    EXPECT_EQ(b[163], 0xFF);
    ASSERT_EQ(wcr_dll_group_get_err_ep_arr(2, &n, list, map), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(Registry, CallerIndexesAreChecked)
{
    disk::Image im = disk::usual_image();
    im.groups[0].eps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    im.groups[0].errs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    write(im);
    ASSERT_EQ(open_disk(), 0);
    wcr_grp_info g;
    wcr_ep_info e;
    // There are three groups, so indexes 3 and 0xFFFF are refused as bad groups.
    EXPECT_EQ(wcr_dll_get_grp_info(3, &g), -13203);
    EXPECT_EQ(wcr_dll_get_grp_info(0xFFFF, &g), -13203);
    EXPECT_EQ(wcr_dll_get_ep_info_by_type(5, 0, &e), -13203);
    EXPECT_EQ(wcr_dll_get_ep_info_by_type(1, 0, &e), -13203);
    EXPECT_EQ(wcr_dll_get_ep_info_by_type(4, 16, &e), -13209);
    // GRP_DB lists endpoints 0..2, so endpoint 3 is refused, and so is 200 on the next line.
    EXPECT_EQ(wcr_dll_group_append_err_ep(2, 3), -13209);
    EXPECT_EQ(wcr_dll_group_remove_err_ep(2, 200), -13209);
    EXPECT_EQ(wcr_dll_group_append_err_ep(3, 0), -13203);
    // Fifteen marked: the sixteenth fits, then the list is full.
    EXPECT_EQ(wcr_dll_group_append_err_ep(0, 15), 0);
    ASSERT_EQ(wcr_dll_get_grp_info(0, &g), 0);
    EXPECT_EQ(g.err_n_ep, 16);
    ASSERT_EQ(wcr_dll_get_grp_info(2, &g), 0);
    g.n_ep = 17;
    EXPECT_EQ(wcr_dll_set_grp_info(2, &g), -13209);
    g.n_ep = 1;
    g.ep_arr[0] = 16;
    EXPECT_EQ(wcr_dll_set_grp_info(2, &g), -13209);
}

// Threads marking different endpoints of one group: every mark stays.
TEST_F(Registry, ThreadsEditingOneGroupKeepEveryEdit)
{
    disk::Image im = disk::usual_image();
    // Sixteen listed endpoints make positions 0..7 valid for the eight threads.
    im.groups[2].eps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    write(im);
    ASSERT_EQ(open_disk(), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Each thread marks, unmarks and re-marks only its own position three times. A lost update
    // between threads would leave the final list with fewer than eight entries.
    for (uint8_t pos = 0; pos < 8; pos++)
        threads.emplace_back([pos, &failures] {
            for (int round = 0; round < 3; round++)
                if (wcr_dll_group_append_err_ep(2, pos) != 0 ||
                    wcr_dll_group_remove_err_ep(2, pos) != 0 ||
                    wcr_dll_group_append_err_ep(2, pos) != 0)
                    failures++;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    uint8_t n = 0, list[16], map[16];
    ASSERT_EQ(wcr_dll_group_get_err_ep_arr(2, &n, list, map), 0);
    EXPECT_EQ(n, 8);
    std::vector<uint8_t> marked(list, list + n);
    // Threads finish in any order, so the list is sorted before it is compared.
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Two processes, each with the whole image read at start-up, mark failed
// endpoints of two different groups: both edits stay.
TEST_F(Registry, TwoProcessesEditTwoGroups)
{
    write(disk::usual_image());
    // Each child has a pipe to report to the parent and a pipe to wait on the parent's go.
    int a_ready[2], a_go[2], b_ready[2], b_go[2];
    ASSERT_EQ(pipe(a_ready), 0);
    ASSERT_EQ(pipe(a_go), 0);
    ASSERT_EQ(pipe(b_ready), 0);
    ASSERT_EQ(pipe(b_go), 0);
    auto child = [&](int ready, int go, uint16_t group) {
        // The parent gets the pid back. The child runs the rest and ends with _exit, so it never
        // returns into the test.
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        uint32_t v = 0;
        // The child opens the registry with no message buffer, so both children have read the
        // whole image before either edits.
        char c = wcr_sys_init(nullptr, path_.c_str(), &v, nullptr, nullptr) == 0 ? 'r' : 'x';
        if (::write(ready, &c, 1) != 1 || read(go, &c, 1) != 1)
            _exit(3);
        int32_t rc = wcr_dll_group_append_err_ep(group, 1);
        c = rc == 0 ? 'd' : 'x';
        _exit(::write(ready, &c, 1) == 1 && rc == 0 ? 0 : 4);
    };
    char c = 0;
    // Child A reports its open before B is forked, and A finishes its edit before B is told to go,
    // so B edits from an image read before A's change.
    pid_t a = child(a_ready[1], a_go[0], 0);
    ASSERT_EQ(read(a_ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'r');
    pid_t b = child(b_ready[1], b_go[0], 1);
    ASSERT_EQ(read(b_ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'r');
    ASSERT_EQ(::write(a_go[1], "g", 1), 1);
    ASSERT_EQ(read(a_ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'd');
    ASSERT_EQ(::write(b_go[1], "g", 1), 1);
    ASSERT_EQ(read(b_ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'd');
    int status = 0;
    ASSERT_EQ(waitpid(a, &status, 0), a);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(waitpid(b, &status, 0), b);
    EXPECT_EQ(status, 0);
    for (int fd :
         {a_ready[0], a_ready[1], a_go[0], a_go[1], b_ready[0], b_ready[1], b_go[0], b_go[1]})
        close(fd);
    // A fresh open in the parent reads both groups back from disk; each must hold the one mark its
    // child made.
    ASSERT_EQ(open_disk(), 0);
    for (uint16_t g : {0, 1}) {
        uint8_t n = 0, list[16], map[16];
        ASSERT_EQ(wcr_dll_group_get_err_ep_arr(g, &n, list, map), 0);
        EXPECT_EQ(n, 1) << "group " << g;
    }
}

// A child counts as halted if a signal other than SIGKILL killed it or it exited with a non-zero
// status. Reaching _exit(0) after the call, or failing to open, fails the check.
bool ended(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST_F(Registry, FailedTransfersHalt)
{
    write(disk::usual_image());
    wvtest::ChildLog log;
    // A torn, failing flush.
    EXPECT_EXIT(
        {
            log.enable();
            aq_enable_print();
            if (open_disk() != 0)
                _exit(0);
            iofault::on_path(path_, iofault::Op::write, 1, -1, 5, 512);
            (void)wcr_dll_group_append_err_ep(2, 0);
            _exit(0);
        },
        ended, "flush offset 12288, length 4096 fail");
    // The child's log must also carry the shared-storage hint.
    EXPECT_NE(
        log.text().find("[!!!WSC INFO!!!]flush wcr file fail, suggest to check shared storage."),
        std::string::npos)
        << log.text();
    // A block that cannot be read.
    EXPECT_EXIT(
        {
            aq_enable_print();
            if (open_disk() != 0)
                _exit(0);
            iofault::on_path(path_, iofault::Op::read, 1, -1);
            wcr_grp_info g;
            (void)wcr_dll_get_grp_info(0, &g);
            _exit(0);
        },
        ended, "wcr_load_from_disk offset 8392704, length 4096 fail");
}

} // namespace
