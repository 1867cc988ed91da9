// The registry on mirrored copies: open codes, majority reads of a block
// (write counters, torn blocks, unreadable copies), writes of the edited
// block, reopening a lost copy, copy changes, equal answers on mirrored
// copies and on old-layout disks, and two processes editing two groups.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../pub/elog/elog_fixture.h"
#include "../wcr_dll/disk_fixture.h"
#include "wv/aq_print.h"
#include "wv/wcr3.h"
#include "wv_child_log.h"

namespace
{

constexpr uint64_t kMirrorImageAt = 0x800000; // unit 8 of the test copies

bool ended(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// Writes the registry image's blocks into an existing copy.
void put_image(const std::string &path, const disk::Image &im)
{
    auto put = [&](uint64_t off, const std::vector<uint8_t> &v) {
        ASSERT_TRUE(disk::patch(path, kMirrorImageAt + off, v.data(), v.size()));
    };
    put(0, disk::header_block(im));
    for (size_t g = 0; g < im.groups.size(); g++) {
        const disk::Group &gr = im.groups[g];
        put(0x1000 * (g + 1), disk::group_block(gr));
        for (const disk::Ep &e : gr.ep_blocks)
            put(disk::ep_area(gr.type) + 0x10000ull * e.slot,
                disk::ep_block(e, static_cast<uint16_t>(g)));
    }
}

uint64_t group_counter(const std::string &path, uint16_t g)
{
    std::vector<uint8_t> b = disk::read_at(path, kMirrorImageAt + 0x1000ull * (g + 1), 4096);
    return b.size() == 4096 ? wv::load_le64(b.data() + 176) : ~0ull;
}

class Mirror : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        enable();
        disk::FakeClock::install();
        dir = dir_.file("d");
        mkdir(dir.c_str(), 0700);
    }
    void TearDown() override
    {
        wcr3_sys_destroy(nullptr);
        (void)wcr_sys_destroy(nullptr);
        iofault::reset();
        disk::FakeClock::uninstall();
        ElogFixture::TearDown();
    }
    std::string path(int i) const { return dir + "/c" + std::to_string(i) + ".asm"; }
    // Copies 0..n-1 of a set of `count` copies, each holding image im.
    void make_set(int n, uint16_t count, const disk::Image &im = disk::usual_image(),
                  uint32_t set_version = 1)
    {
        std::vector<std::string> slots;
        for (int i = 0; i < count; i++)
            slots.push_back(path(i));
        for (int i = 0; i < n; i++) {
            disk::CopySpec s;
            s.index = static_cast<uint16_t>(i);
            s.copy_count = count;
            s.set_version = set_version;
            s.slots = slots;
            ASSERT_TRUE(disk::write_copy(path(i), s));
            put_image(path(i), im);
        }
    }
    int32_t open(uint16_t type = 0)
    {
        msg[0] = '\0';
        len = sizeof msg;
        return wcr3_sys_init(nullptr, dir.c_str(), type, 0, msg, &len);
    }
    // Sets the write counter of group g on copy i; a torn block keeps a
    // checksum that no longer matches.
    void set_counter(int i, uint16_t g, uint64_t counter, bool torn = false)
    {
        std::vector<uint8_t> b = disk::read_at(path(i), kMirrorImageAt + 0x1000ull * (g + 1), 4096);
        ASSERT_EQ(b.size(), 4096u);
        wv::store_le<uint64_t>(b.data() + 176, counter);
        disk::seal(b.data(), 4092);
        if (torn)
            b[100] ^= 0x55;
        ASSERT_TRUE(disk::patch(path(i), kMirrorImageAt + 0x1000ull * (g + 1), b.data(), b.size()));
    }
    // One load of group g's block: the result and the counter it took.
    std::pair<int32_t, uint64_t> load_group(uint16_t g)
    {
        std::vector<uint8_t> b(4096);
        wcr3_sys_enter();
        int32_t r = wcr3_load_from_disk(b.data(), 0x1000u * (g + 1), 4096, 1);
        wcr3_sys_exit();
        return {r, wv::load_le64(b.data() + 176)};
    }
    // One attempt of the same load through buffers of the caller.
    std::pair<int32_t, uint64_t> load_group_once(uint16_t g)
    {
        std::vector<uint8_t> b(4096);
        std::unique_ptr<uint8_t, decltype(&free)> mem(
            static_cast<uint8_t *>(aligned_alloc(512, 5 * 0x10200)), &free);
        uint8_t *bufs[5];
        for (int p = 0; p < 5; p++)
            bufs[p] = mem.get() + p * 0x10200;
        wcr3_sys_enter();
        int32_t r = wcr3_load_from_disk_low(b.data(), 0x1000u * (g + 1), 4096, 1, bufs);
        wcr3_sys_exit();
        return {r, wv::load_le64(b.data() + 176)};
    }

    bool logged(const std::string &text) const
    {
        return read_log().find(text) != std::string::npos;
    }

    std::string dir;
    char msg[WCR3_ERR_BUF_MAX];
    uint32_t len = 0;
};

TEST_F(Mirror, OpenAndClose)
{
    make_set(3, 3);
    ASSERT_EQ(open(4), 0) << msg;
    EXPECT_EQ(wcr3_sys_get_ver(), 0x3001u);
    EXPECT_EQ(wcr3_sys_get_wcr_offset(), static_cast<int64_t>(kMirrorImageAt));
    EXPECT_EQ(wcr3_get_wcr_mode(), 1);
    EXPECT_EQ(wcr3_set_wcr_mode(0), 0);
    EXPECT_EQ(wcr3_get_wcr_mode(), 0);
    uint16_t n = 0;
    char paths[WCR3_MAX_COPIES][WCR_PATH_SIZE] = {};
    EXPECT_EQ(wcr3_dll_get_disk_path(&n, &paths[0][0]), 0);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::string(paths[i]), path(i));
    wcr_hdr_info h;
    ASSERT_EQ(wcr3_dll_get_hdr_info(&h), 0);
    EXPECT_EQ(std::string(h.wcr_path), path(0));
    EXPECT_EQ(h.n_group, 3);
    EXPECT_EQ(open(), 0) << "open: nothing changes";
    wcr3_sys_destroy(nullptr);
    EXPECT_EQ(wcr3_sys_get_ver(), 0u);
    EXPECT_EQ(wcr3_sys_get_wcr_offset(), -1);
    wcr3_sys_destroy(nullptr);
    // A trailing slash and a comma list name the same copies.
    std::string list = dir + "/," + dir_.file("b");
    mkdir(dir_.file("b").c_str(), 0700);
    msg[0] = '\0';
    len = sizeof msg;
    EXPECT_EQ(wcr3_sys_init(nullptr, list.c_str(), 0, 0, msg, &len), 0) << msg;
}

TEST_F(Mirror, OpenCodes)
{
    struct Case {
        const char *what;
        int present;
        uint16_t type;
        void (*change)(disk::Image &);
        int32_t code;
        const char *text;
    } cases[] = {
        {"1 of 3 present", 1, 0, nullptr, -11061, "wcr get disk from load dir failed\n"},
        {"no group of the type", 3, 3,
         [](disk::Image &im) { im.groups.erase(im.groups.begin() + 1); }, -13203,
         "WCR get group seq from type 3 fail."},
        {"header version 261", 3, 0, [](disk::Image &im) { im.version = 261; }, -11033,
         "WCR version mismatched, server version:0x104, wcr version:0x105 please check and try "
         "again"},
        {"bad signature", 3, 0, [](disk::Image &im) { im.sig = 1; }, -13306,
         "Decode WCR disk failed"},
        {"group count past the slots", 3, 0, [](disk::Image &im) { im.n_group_override = 300; },
         -13306, "Decode WCR disk failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        disk::Image im = disk::usual_image();
        if (c.change != nullptr)
            c.change(im);
        for (int i = 0; i < 3; i++)
            unlink(path(i).c_str());
        make_set(c.present, 3, im);
        EXPECT_EQ(open(c.type), c.code);
        EXPECT_EQ(std::string(msg), c.text);
        EXPECT_EQ(len, strlen(msg));
        EXPECT_EQ(wcr3_sys_get_ver(), 0u);
    }
    EXPECT_TRUE(logged("wcr3 load disks load 1 fail 2 copy 3."));
    // Two disks that both claim copy 1 of the same set: neither is trusted.
    for (int i = 0; i < 3; i++)
        unlink(path(i).c_str());
    make_set(3, 3);
    disk::CopySpec s;
    s.index = 1;
    s.copy_count = 3;
    s.slots = {path(0), dir + "/dup.asm", path(2)};
    ASSERT_TRUE(disk::write_copy(dir + "/dup.asm", s));
    EXPECT_EQ(open(), -11055);
    // Copies of an older disk group beside the set are ignored.
    unlink((dir + "/dup.asm").c_str());
    s.group_id = 3;
    s.slots = {path(0), dir + "/old.asm", path(2)};
    ASSERT_TRUE(disk::write_copy(dir + "/old.asm", s));
    EXPECT_EQ(open(), 0) << msg;
}

// The open's directory scan, called by a host on its own: with a handle
// table the copies come back open, without it only their paths.
TEST_F(Mirror, DirectoryScanAndCandidateTest)
{
    make_set(2, 3, disk::usual_image(), 4);
    os_file_handle handles[WCR3_MAX_COPIES];
    char paths[WCR3_MAX_COPIES][WCR_PATH_SIZE];
    memset(paths, 'x', sizeof paths);
    uint32_t open_count = 0, version = 0;
    uint16_t copies = 0;
    ASSERT_EQ(
        wcr3_dll_load_disks(dir.c_str(), handles, &paths[0][0], &open_count, &copies, &version), 0);
    EXPECT_EQ(open_count, 2u);
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(version, 4u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::string(paths[i]), path(i)) << i;
    EXPECT_NE(handles[0], -1);
    EXPECT_NE(handles[1], -1);
    for (int i = 2; i < WCR3_MAX_COPIES; i++)
        EXPECT_EQ(handles[i], -1) << i;
    for (int i = 3; i < WCR3_MAX_COPIES; i++)
        EXPECT_STREQ(paths[i], "") << i;
    for (os_file_handle h : handles)
        if (h != -1)
            os_file_close(h);

    // Without handles: the copy that is not there drops out of the paths.
    memset(paths, 'x', sizeof paths);
    ASSERT_EQ(
        wcr3_dll_load_disks(dir.c_str(), nullptr, &paths[0][0], &open_count, &copies, &version), 0);
    EXPECT_EQ(open_count, 2u);
    EXPECT_EQ(std::string(paths[0]), path(0));
    EXPECT_EQ(std::string(paths[1]), path(1));
    for (int i = 2; i < WCR3_MAX_COPIES; i++)
        EXPECT_STREQ(paths[i], "") << i;
    unlink(path(1).c_str());
    EXPECT_EQ(
        wcr3_dll_load_disks(dir.c_str(), nullptr, &paths[0][0], &open_count, &copies, &version),
        -11061);
    EXPECT_EQ(wcr3_dll_load_disks(dir_.file("none").c_str(), handles, &paths[0][0], &open_count,
                                  &copies, &version),
              -11002);

    // One candidate at a time: taken at its copy index; a second disk
    // claiming that copy is a conflict that closes what was held.
    uint32_t best_id = 0, best_version = 0;
    uint16_t count = 0;
    for (os_file_handle &h : handles)
        h = -1;
    memset(paths, 0, sizeof paths);
    ASSERT_EQ(
        wcr3_dll_load_disk(path(0).c_str(), &best_id, &best_version, &count, handles, &paths[0][0]),
        0);
    EXPECT_NE(handles[0], -1);
    EXPECT_NE(best_id, 0u);
    EXPECT_EQ(best_version, 4u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(paths[2]), path(2));
    disk::CopySpec dup;
    dup.index = 0;
    dup.copy_count = 3;
    dup.set_version = 4;
    dup.slots = {dir + "/dup.asm", path(1), path(2)};
    ASSERT_TRUE(disk::write_copy(dir + "/dup.asm", dup));
    EXPECT_EQ(wcr3_dll_load_disk((dir + "/dup.asm").c_str(), &best_id, &best_version, &count,
                                 handles, &paths[0][0]),
              -11055);
    for (os_file_handle h : handles)
        EXPECT_EQ(h, -1);
}

TEST_F(Mirror, MajorityOfWriteCounters)
{
    make_set(3, 3);
    ASSERT_EQ(open(), 0) << msg;
    struct {
        uint64_t c[3];
        bool torn0;
        uint32_t cmd;
        int32_t result;
        uint64_t taken;
    } cases[] = {
        {{7, 7, 9}, false, 0, 1, 7},
        {{9, 7, 7}, false, 0, 1, 7},
        {{7, 8, 9}, false, 1, 0, 9},
        // A torn block counts as read but has no counter: it neither wins
        // the vote nor passes as newest.
        {{9, 7, 7}, true, 0, 1, 7},
        {{9, 7, 8}, true, 1, 0, 8},
        {{7, 7, 7}, true, 0, 1, 7},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 3; i++)
            set_counter(i, 0, c.c[i], i == 0 && c.torn0);
        wcr3_sys_set_cmd_flag(c.cmd);
        auto r = load_group(0);
        EXPECT_EQ(r.first, c.result) << c.c[0] << c.c[1] << c.c[2] << " torn " << c.torn0;
        EXPECT_EQ(r.second, c.taken) << c.c[0] << c.c[1] << c.c[2] << " torn " << c.torn0;
        // One attempt through the caller's buffers votes alike; without
        // a majority it takes the newest and reports it, whatever the flag.
        wcr3_sys_set_cmd_flag(0);
        EXPECT_EQ(load_group_once(0), r) << c.c[0] << c.c[1] << c.c[2] << " torn " << c.torn0;
    }
    wcr3_sys_set_cmd_flag(0);
    // Without the command flag a disagreement that outlasts the time-out
    // halts; the retries pause 10 ms doubling to 500 ms, never spinning.
    for (int i = 0; i < 3; i++)
        set_counter(i, 0, 7 + static_cast<uint64_t>(i));
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            (void)load_group(0);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("wcr_load_from_disk timeout."), std::string::npos) << log.text();
    disk::FakeClock::sleeps().clear();
    set_counter(2, 0, 7);
    EXPECT_EQ(load_group(0).first, 1);
    EXPECT_TRUE(disk::FakeClock::sleeps().empty());
}

// The load time-out is the own group's disk-check count in seconds when it
// lies in 5..600, else 60 s. The clock moves 1 s a reading, so a time-out
// of t seconds allows t - 1 pauses before the halt.
TEST_F(Mirror, LoadTimeOutFollowsTheOwnGroup)
{
    struct {
        uint32_t dskchk;
        int pauses;
    } cases[] = {{5, 4}, {120, 119}, {600, 599}, {0, 59}, {4, 59}, {601, 59}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dskchk);
        disk::Image im = disk::usual_image();
        im.groups[2].dskchk = c.dskchk;
        make_set(3, 3, im);
        ASSERT_EQ(open(4), 0) << msg;
        set_counter(0, 0, 7);
        set_counter(1, 0, 8);
        set_counter(2, 0, 9);
        disk::FakeClock::on_sleep() = [](uint32_t ms) {
            fprintf(stderr, "[pause %zu: %u ms]", disk::FakeClock::sleeps().size(), ms);
        };
        // The pauses double from 10 ms to 500 ms; the last one allowed is
        // followed by the halt, not by another pause.
        std::string want = "\\[pause 1: 10 ms\\]\\[pause 2: 20 ms\\].*\\[pause " +
                           std::to_string(c.pauses) + ": (80|500) ms\\]([^[]|$)";
        EXPECT_EXIT(
            {
                (void)load_group(0);
                _exit(0);
            },
            ended, want);
        disk::FakeClock::on_sleep() = nullptr;
        wcr3_sys_destroy(nullptr);
    }
}

TEST_F(Mirror, ThreeOfFiveUnreadable)
{
    make_set(5, 5);
    ASSERT_EQ(open(), 0) << msg;
    for (int i = 0; i < 3; i++)
        iofault::on_path(path(i), iofault::Op::read, 1, -1);
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            (void)load_group(1);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("wcr_load_from_disk fail."), std::string::npos) << log.text();
    // With the command flag the two readable copies are used, but two of
    // five are no majority.
    wcr3_sys_set_cmd_flag(1);
    auto r = load_group(1);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, 3u);
    EXPECT_TRUE(logged("wcr_load_from_disk handle"));
}

TEST_F(Mirror, FailedFlushWriteIsReopenedNextTime)
{
    make_set(3, 3);
    ASSERT_EQ(open(), 0) << msg;
    wcr_grp_info info;
    ASSERT_EQ(wcr3_dll_get_grp_info(2, &info), 0);
    EXPECT_EQ(info.write_counter, 3u);
    // Every write of copy 1 fails (the file layer retries one failure).
    iofault::on_path(path(1), iofault::Op::write, 1, -1);
    iofault::on_path(path(0), iofault::Op::write, INT_MAX, 0);
    info.disk_check_err_count = 77;
    ASSERT_EQ(wcr3_dll_set_grp_info(2, &info), 0);
    EXPECT_EQ(info.write_counter, 4u);
    EXPECT_EQ(group_counter(path(0), 2), 4u);
    EXPECT_EQ(group_counter(path(1), 2), 3u);
    EXPECT_EQ(group_counter(path(2), 2), 4u);
    EXPECT_TRUE(logged("wcr_flush_to_disk handle"));
    // Only the edited block was written.
    std::vector<std::pair<long, size_t>> w = iofault::path_log(path(0), iofault::Op::write);
    ASSERT_FALSE(w.empty());
    for (const auto &c : w)
        EXPECT_EQ(c, (std::pair<long, size_t>{static_cast<long>(kMirrorImageAt + 0x3000), 4096}));
    iofault::clear_paths();
    ASSERT_EQ(wcr3_dll_set_grp_info(2, &info), 0);
    EXPECT_EQ(group_counter(path(1), 2), 5u);
    ASSERT_EQ(wcr3_dll_get_grp_info_ex(2, &info, 1), 0);
    EXPECT_EQ(info.disk_check_err_count, 77u);
    // Two failed writes of three lose the majority: the process halts.
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            iofault::on_path(path(0), iofault::Op::write, 1, -1);
            iofault::on_path(path(2), iofault::Op::write, 1, -1);
            (void)wcr3_dll_group_err_ep_clear(0);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("flush wcr file fail."), std::string::npos) << log.text();
}

TEST_F(Mirror, ReopenTakesOnlyTheSameCopy)
{
    make_set(3, 3);
    ASSERT_EQ(open(), 0) << msg;
    os_file_handle h = wcr3_sys_reopen_disk(path(0).c_str());
    EXPECT_NE(h, -1);
    if (h != -1)
        os_file_close(h);
    EXPECT_EQ(wcr3_sys_reopen_disk((dir + "/none.asm").c_str()), -1);
    // Copy 1's path now names a disk that says it is copy 2: one disk, one
    // vote, so it is not taken for position 1 nor written.
    EXPECT_EQ(wcr3_sys_close_handle(1), 0);
    disk::CopySpec s;
    s.index = 2;
    s.copy_count = 3;
    s.slots = {path(0), path(1), path(2)};
    ASSERT_TRUE(disk::write_copy(path(1), s));
    put_image(path(1), disk::usual_image());
    EXPECT_EQ(wcr3_sys_reopen_disk(path(1).c_str()), -1);
    EXPECT_EQ(wcr3_dll_group_append_err_ep(2, 0), 0);
    EXPECT_EQ(group_counter(path(0), 2), 4u);
    EXPECT_EQ(group_counter(path(1), 2), 3u);
    // A copy of another copy-set version is refused too.
    s.index = 1;
    s.set_version = 2;
    ASSERT_TRUE(disk::write_copy(path(1), s));
    EXPECT_EQ(wcr3_sys_reopen_disk(path(1).c_str()), -1);
}

TEST_F(Mirror, AddAndRemoveCopies)
{
    make_set(3, 3);
    ASSERT_EQ(open(), 0) << msg;
    uint16_t before = 9, after = 9;
    EXPECT_EQ(wcr3_sys_mod_disk(1, (dir + "/none.asm").c_str(), &before, &after), -11013);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(wcr3_sys_mod_disk(1, path(1).c_str(), &before, &after), 0);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 2);
    uint16_t n = 0;
    char paths[WCR3_MAX_COPIES][WCR_PATH_SIZE] = {};
    EXPECT_EQ(wcr3_dll_get_disk_path(&n, &paths[0][0]), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(paths[0]), path(0));
    EXPECT_EQ(std::string(paths[1]), path(2));
    struct {
        const char *what;
        std::string path;
        int32_t code;
    } adds[] = {
        {"null path", "", -4546},
        {"missing", dir + "/none.asm", -4546},
        {"copy index 0 is live", path(0), -11055},
        {"older copy-set version", path(1), -11055},
        {"too long", std::string(300, 'x'), -6108},
    };
    for (const auto &a : adds)
        EXPECT_EQ(wcr3_sys_mod_disk(0, a.path.c_str(), &before, &after), a.code) << a.what;
    EXPECT_EQ(wcr3_sys_mod_disk(0, nullptr, &before, &after), -4546);
    // The removed copy, rewritten for the new copy-set version, comes back.
    disk::CopySpec s;
    s.index = 1;
    s.copy_count = 3;
    s.set_version = 2;
    s.slots = {path(0), path(1), path(2)};
    ASSERT_TRUE(disk::write_copy(path(1), s));
    put_image(path(1), disk::usual_image());
    EXPECT_EQ(wcr3_sys_mod_disk(0, path(1).c_str(), &before, &after), 0);
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 3);
}

TEST_F(Mirror, GroupEditsAndQueries)
{
    disk::Image im = disk::usual_image();
    im.groups[2].errs = {1};
    make_set(3, 3, im);
    ASSERT_EQ(open(4), 0) << msg;
    uint8_t n_ep = 0, n_ok = 0, ok[16] = {}, eps[16] = {}, map[16] = {};
    ASSERT_EQ(wcr3_dll_group_get_ok_ep_arr_ex(2, &n_ep, &n_ok, ok, eps, map, 1), 0);
    EXPECT_EQ(n_ep, 3);
    ASSERT_EQ(n_ok, 2);
    EXPECT_EQ(ok[0], 0);
    EXPECT_EQ(ok[1], 2);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(map[i], i < 3 ? i : 0xFF) << i;
    // Appending an endpoint already failed writes nothing.
    iofault::on_path(path(0), iofault::Op::write, INT_MAX, 0);
    EXPECT_EQ(wcr3_dll_group_append_err_ep(2, 1), 0);
    EXPECT_EQ(iofault::path_calls(path(0), iofault::Op::write), 0);
    EXPECT_EQ(wcr3_dll_group_append_err_ep(2, 3), -13209) << "position past the list";
    EXPECT_EQ(wcr3_dll_group_err_ep_clear(2), 0);
    wcr_grp_info info;
    ASSERT_EQ(wcr3_dll_get_grp_info(2, &info), 0);
    EXPECT_EQ(info.err_n_ep, 0);
    EXPECT_EQ(info.write_counter, 4u);
    for (uint8_t b : info.err_ep_arr)
        EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(wcr3_dll_get_grp_info(9, &info), -13203);
    // A wrong group checksum is tried six times, a second apart.
    std::vector<uint8_t> b = disk::read_at(path(0), kMirrorImageAt + 0x1000, 4096);
    b[4092] ^= 1;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(disk::patch(path(i), kMirrorImageAt + 0x1000, b.data(), b.size()));
    disk::FakeClock::sleeps().clear();
    wcr3_sys_set_cmd_flag(1);
    EXPECT_EQ(wcr3_dll_get_grp_info_ex(0, &info, 1), -13217);
    EXPECT_EQ(disk::FakeClock::sleeps(), std::vector<uint32_t>(5, 1000));
    // An endpoint block with a wrong checksum fails at once.
    std::vector<uint8_t> e = disk::read_at(path(0), kMirrorImageAt + 0x301000, 65536);
    e[65532] ^= 1;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(disk::patch(path(i), kMirrorImageAt + 0x301000, e.data(), e.size()));
    wcr_ep_info ep;
    EXPECT_EQ(wcr3_dll_get_ep_info_by_type_ex(4, 0, &ep, 1), -13217);
    EXPECT_EQ(wcr3_dll_get_ep_info_by_type(5, 0, &ep), -13203);
    EXPECT_EQ(wcr3_dll_get_ep_info_by_type(4, 16, &ep), -13209);
}

// The same image on mirrored copies and on old-layout disks gives equal
// records and codes, through the version-3 calls and the single-disk ones.
TEST_F(Mirror, SameResultsOnEveryLayout)
{
    disk::Image im = disk::usual_image();
    im.groups[2].errs = {2};
    make_set(3, 3, im);
    for (uint32_t version : {4099u, 4100u}) {
        SCOPED_TRACE(version);
        std::string old = dir_.file("old" + std::to_string(version) + ".img");
        ASSERT_TRUE(disk::write_old_registry(old, version, im));
        uint32_t v = 0;
        ASSERT_EQ(wcr_sys_init(nullptr, old.c_str(), &v, nullptr, nullptr), 0);
        ASSERT_EQ(open(), 0) << msg;
        auto grp_eq = [](const wcr_grp_info &a, const wcr_grp_info &b) {
            return a.group_type == b.group_type && strcmp(a.group_name, b.group_name) == 0 &&
                   a.group_index == b.group_index && a.n_ep == b.n_ep &&
                   memcmp(a.ep_arr, b.ep_arr, 16) == 0 && memcmp(a.ep_map, b.ep_map, 16) == 0 &&
                   a.err_n_ep == b.err_n_ep && memcmp(a.err_ep_arr, b.err_ep_arr, 16) == 0 &&
                   a.disk_check_err_count == b.disk_check_err_count;
        };
        auto ep_eq = [](const wcr_ep_info &a, const wcr_ep_info &b) {
            return a.slot == b.slot && a.ep_seqno == b.ep_seqno && strcmp(a.name, b.name) == 0 &&
                   strcmp(a.host, b.host) == 0 && a.lsnr_port == b.lsnr_port &&
                   a.shm_key == b.shm_key && a.shm_size == b.shm_size &&
                   strcmp(a.asm_load_path, b.asm_load_path) == 0 &&
                   strcmp(a.bak_path, b.bak_path) == 0 && strcmp(a.vip, b.vip) == 0 &&
                   a.check_port == b.check_port;
        };
        for (uint16_t g : {0, 1, 2, 3, 300}) {
            wcr_grp_info a{}, b{};
            int32_t ra = wcr_dll_get_grp_info(g, &a), rb = wcr3_dll_get_grp_info(g, &b);
            EXPECT_EQ(ra, rb) << g;
            if (ra == 0) {
                EXPECT_TRUE(grp_eq(a, b)) << g;
            }
            uint8_t na = 0, nb = 0, la[16] = {}, lb[16] = {}, ma[16] = {}, mb[16] = {};
            EXPECT_EQ(wcr_dll_group_get_ok_ep_arr(g, &na, la, ma),
                      wcr3_dll_group_get_ok_ep_arr(g, &nb, lb, mb));
            EXPECT_EQ(na, nb);
            EXPECT_EQ(memcmp(la, lb, 16), 0);
            EXPECT_EQ(memcmp(ma, mb, 16), 0);
            EXPECT_EQ(wcr_dll_group_get_err_ep_arr(g, &na, la, ma),
                      wcr3_dll_group_get_err_ep_arr(g, &nb, lb, mb));
            EXPECT_EQ(na, nb);
            EXPECT_EQ(wcr_dll_get_disk_err_cnt(g), wcr3_dll_get_disk_err_cnt(g));
        }
        for (uint16_t t : {0, 2, 3, 4, 5}) {
            EXPECT_EQ(wcr_dll_get_n_group(t), wcr3_dll_get_n_group(t)) << t;
            for (uint16_t e : {0, 1, 2, 7, 15, 16}) {
                wcr_ep_info a{}, b{};
                int32_t ra = wcr_dll_get_ep_info_by_type(t, e, &a);
                EXPECT_EQ(ra, wcr3_dll_get_ep_info_by_type(t, e, &b)) << t << "/" << e;
                if (ra == 0) {
                    EXPECT_TRUE(ep_eq(a, b)) << t << "/" << e;
                }
                EXPECT_EQ(wcr_dll_find_group_seqno(t, e), wcr3_dll_find_group_seqno(t, e));
            }
            for (const char *name : {"EP02", "ep03", "none"}) {
                wcr_ep_info a{}, b{};
                int32_t ra = wcr_dll_get_ep_info_by_name(t, name, &a);
                EXPECT_EQ(ra, wcr3_dll_get_ep_info_by_name(t, name, &b)) << name;
                if (ra == 0) {
                    EXPECT_TRUE(ep_eq(a, b)) << name;
                }
                int16_t ia = 0, ib = 0, sa = 0, sb = 0, ga = 0, gb = 0;
                EXPECT_EQ(wcr_dll_get_group_seq_by_type(t, name, &ia, &sa, &ga),
                          wcr3_dll_get_group_seq_by_type(t, name, &ib, &sb, &gb));
                EXPECT_EQ(ga, gb);
            }
        }
        for (const char *name : {"grp_db", "GRP_CSS", "none"}) {
            uint8_t a = 0, b = 0;
            EXPECT_EQ(wcr_dll_get_group_seq_by_name(name, &a),
                      wcr3_dll_get_group_seq_by_name(name, &b));
            EXPECT_EQ(a, b);
        }
        wcr_hdr_info a{}, b{};
        EXPECT_EQ(wcr_dll_get_hdr_info(&a), wcr3_dll_get_hdr_info(&b));
        EXPECT_EQ(a.sig, b.sig);
        EXPECT_EQ(a.ver, b.ver);
        EXPECT_EQ(a.n_group, b.n_group);
        EXPECT_EQ(a.oguid, b.oguid);
        EXPECT_EQ(a.wcr_mode, b.wcr_mode);
        EXPECT_STREQ(a.vtd_path, b.vtd_path);
        EXPECT_EQ(memcmp(a.enc_passwd, b.enc_passwd, 48), 0);
        EXPECT_EQ(wcr_dll_get_version(), wcr3_dll_get_version());
        // Edits too: the same failed lists come back.
        EXPECT_EQ(wcr_dll_group_append_err_ep(2, 0), wcr3_dll_group_append_err_ep(2, 0));
        EXPECT_EQ(wcr_dll_group_remove_err_ep(2, 2), wcr3_dll_group_remove_err_ep(2, 2));
        uint8_t na = 0, nb = 0, la[16] = {}, lb[16] = {}, ma[16] = {}, mb[16] = {};
        EXPECT_EQ(wcr_dll_group_get_err_ep_arr(2, &na, la, ma), 0);
        EXPECT_EQ(wcr3_dll_group_get_err_ep_arr(2, &nb, lb, mb), 0);
        EXPECT_EQ(na, nb);
        EXPECT_EQ(memcmp(la, lb, na), 0);
        EXPECT_EQ(wcr_dll_group_err_ep_clear(2), wcr3_dll_group_err_ep_clear(2));
        (void)wcr_sys_destroy(nullptr);
        wcr3_sys_destroy(nullptr);
        // Below storage version 0x3001 the version-3 calls are the
        // single-disk library's.
        ASSERT_EQ(wcr3_sys_init(nullptr, old.c_str(), 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(wcr3_sys_get_ver(), version);
        wcr_grp_info x{}, y{};
        EXPECT_EQ(wcr3_dll_get_grp_info(2, &x), wcr_dll_get_grp_info(2, &y));
        EXPECT_TRUE(grp_eq(x, y));
        wcr3_sys_destroy(nullptr);
        make_set(3, 3, im); // undo this round's edits
    }
}

// Two processes edit two groups of the same copies: both edits stay.
TEST_F(Mirror, TwoProcessesEditTwoGroups)
{
    make_set(3, 3);
    ASSERT_EQ(open(), 0) << msg;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Its own library: the parent's was copied by the fork.
        wcr3_sys_destroy(nullptr);
        char m[WCR3_ERR_BUF_MAX];
        uint32_t l = sizeof m;
        int rc = wcr3_sys_init(nullptr, dir.c_str(), 0, 0, m, &l);
        if (rc == 0)
            rc = wcr3_dll_group_append_err_ep(2, 1);
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's image still holds group 2 as it was; its edit of group 0
    // must not put that back.
    EXPECT_EQ(wcr3_dll_group_append_err_ep(0, 0), 0);
    wcr3_sys_destroy(nullptr);
    ASSERT_EQ(open(), 0) << msg;
    uint8_t n = 0, list[16] = {}, map[16] = {};
    ASSERT_EQ(wcr3_dll_group_get_err_ep_arr(2, &n, list, map), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], 1);
    ASSERT_EQ(wcr3_dll_group_get_err_ep_arr(0, &n, list, map), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], 0);
}

} // namespace
