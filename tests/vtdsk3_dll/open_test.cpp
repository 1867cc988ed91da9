// Opening the version-3 voting disk from the storage manager's disks, adding
// and removing copies while it runs, their states and paths, and closing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../vtdsk_dll/vote_fixture.h"
#include "engine_fixture.h"
#include "wv_child_log.h"

namespace
{

using eng::ended;
using eng::StepClock;

// Copies of one copy set written as sparse 32 MiB ".asm" disks.
class Disks
{
  public:
    // The three subdirectories live in the temporary directory and go away with it.
    Disks()
    {
        mkdir(dir_.file("a").c_str(), 0755);
        mkdir(dir_.file("b").c_str(), 0755);
        mkdir(dir_.file("spare").c_str(), 0755);
    }
    std::string dir(const std::string &d) const { return dir_.file(d); }
    // For example, path("a", 2) gives "<tmp>/a/c2.asm".
    std::string path(const std::string &d, int i) const
    {
        return dir_.file(d + "/c" + std::to_string(i) + ".asm");
    }
    // Writes copy i of a set whose path table names paths.
    bool write(const std::string &at, uint16_t i, const std::vector<std::string> &paths,
               uint32_t set_version = 1, uint16_t count = 0)
    {
        disk::CopySpec s;
        s.index = i;
        // A nonzero count overrides the number of table entries. The "disagree on the count" and
        // hole cases use this.
        s.copy_count = count != 0 ? count : static_cast<uint16_t>(paths.size());
        s.set_version = set_version;
        s.slots = paths;
        return disk::write_copy(at, s);
    }
    // n copies in directory d (or split between a and b).
    std::vector<std::string> set(int n, bool split = false, uint32_t set_version = 1)
    {
        std::vector<std::string> p;
        for (int i = 0; i < n; i++)
            p.push_back(path(split && i == n - 1 ? "b" : "a", i));
        for (int i = 0; i < n; i++)
            EXPECT_TRUE(write(p[i], static_cast<uint16_t>(i), p, set_version));
        return p;
    }

  private:
    wvtest::TempDir dir_;
};

class Open : public ::testing::Test
{
  protected:
    void SetUp() override { StepClock::install(); }
    void TearDown() override
    {
        iofault::reset();
        vtd3_sys_close();
        StepClock::uninstall();
    }
    // Rows for five paths are enough, since a sixth copy is refused. The call returns how many
    // rows it filled.
    static std::vector<std::string> live_paths()
    {
        char buf[5][VTD3_PATH_SIZE];
        int32_t n = vtd3_get_wcrv_path(&buf[0][0]);
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; i++)
            out.emplace_back(buf[i]);
        return out;
    }
    // A formatted voting area with one group of three endpoints.
    static void format()
    {
        ASSERT_EQ(vtd3_n_group_set(1), 0);
        ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
        vtd_group_info gi{};
        gi.group_type = 2;
        gi.n_ep = 3;
        ASSERT_EQ(vtd3_group_hdr_flush(&gi), 0);
        for (uint16_t e = 0; e < 16; e++) {
            vtd_blk_info b{};
            b.ep_seqno = b.ep_seqno2 = static_cast<uint8_t>(e);
            ASSERT_EQ(vtd3_blk_info_flush(0, e, &b), 0);
        }
    }
    Disks d_;
};

TEST_F(Open, PlainPathOpensVersionOne)
{
    std::string p = d_.dir("vote");
    vote::DiskShape shape;
    ASSERT_TRUE(vote::write_disk(p, shape));
    // A path to a plain file, not a directory, opens the version-1 disk without starting the
    // engine. The default shape has two groups.
    ASSERT_EQ(vtd3_sys_open(p.c_str(), 1, -1, -1, 0, 0), 0);
    EXPECT_EQ(vtd3_sys_get_version(), 4100u);
    EXPECT_EQ(vtd3_sys_inited(), 0u) << "no engine for one disk";
    uint16_t n = 0;
    ASSERT_EQ(vtd3_n_group_get(&n), 0);
    EXPECT_EQ(n, 2);
}

struct OpenCase {
    const char *name;
    // Builds the disks and returns the list to open.
    std::string (*make)(Disks &);
    int32_t rc;
    std::vector<uint8_t> states; // by copy index, on success
};

// Each case builds its own disks in a fresh directory. A failed open must leave nothing
// initialised. A state of 1 marks a copy found and 3 marks one not found, by copy index.
TEST_F(Open, FindsTheCopies)
{
    const OpenCase cases[] = {
        {"one directory",
         [](Disks &d) {
             d.set(3);
             return d.dir("a");
         },
         0,
         {1, 1, 1}},
        {"two directories, trailing slash",
         [](Disks &d) {
             d.set(3, true);
             return d.dir("a") + "/," + d.dir("b");
         },
         0,
         {1, 1, 1}},
        {"two of three present",
         [](Disks &d) {
             std::vector<std::string> p = d.set(3);
             unlink(p[2].c_str());
             return d.dir("a");
         },
         0,
         {1, 1, 3}},
        {"one of three",
         [](Disks &d) {
             std::vector<std::string> p = d.set(3);
             unlink(p[1].c_str());
             unlink(p[2].c_str());
             return d.dir("a");
         },
         -11061,
         {}},
        {"a moved disk is not its copy",
         [](Disks &d) {
             std::vector<std::string> p = d.set(3);
             // Renaming copy 1 to c7 takes it out of its own table entry, so the disk is not used
             // for copy 1 and that copy reads state 3.
             rename(p[1].c_str(), d.path("a", 7).c_str());
             return d.dir("a");
         },
         0,
         {1, 3, 1}},
        {"the copies disagree on the count",
         [](Disks &d) {
             std::vector<std::string> p = d.set(3);
             EXPECT_TRUE(d.write(p[1], 1, p, 1, 2));
             return d.dir("a");
         },
         -11090,
         {}},
        {"one directory listed twice",
         [](Disks &d) {
             d.set(3);
             return d.dir("a") + "," + d.dir("a");
         },
         -11090,
         {}},
        {"not a directory in a list",
         [](Disks &d) {
             d.set(3);
             return d.dir("a") + "," + d.dir("none");
         },
         -11002,
         {}},
        {"a storage-manager path",
         [](Disks &d) {
             d.set(3);
             return d.dir("a") + ",+DATA";
         },
         -11002,
         {}},
        {"no copy at all", [](Disks &d) { return d.dir("b") + "/"; }, -4601, {}},
    };
    for (const OpenCase &c : cases) {
        Disks d;
        std::string list = c.make(d);
        ASSERT_EQ(vtd3_sys_open(list.c_str(), 0, -1, -1, 1, 0), c.rc) << c.name;
        if (c.rc != 0) {
            EXPECT_EQ(vtd3_sys_inited(), 0u) << c.name;
            continue;
        }
        uint8_t st[5];
        // With -1, the call fills every state and returns VTD3_WCRV_UNUSED. With an index, it
        // returns that copy's state.
        EXPECT_EQ(vtd3_get_wcrv_stat(st, -1), VTD3_WCRV_UNUSED);
        for (size_t i = 0; i < c.states.size(); i++)
            EXPECT_EQ(st[i], c.states[i]) << c.name << " copy " << i;
        EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 0), VTD3_WCRV_OK) << c.name;
        EXPECT_EQ(vtd3_sys_get()->slots[0].base, 16ull << 20) << c.name;
        EXPECT_EQ(vtd3_sys_get_version(), 0x3001u);
        // Opening again while the set is open is refused with -14007.
        EXPECT_EQ(vtd3_sys_open(list.c_str(), 0, -1, -1, 1, 0), -14007);
        // Reads and writes work on the copies found.
        std::vector<uint8_t> out(512, 0x3C), in(512);
        ASSERT_EQ(vtd3_write_buf(0x40000, out.data(), 512, 0, nullptr), 0) << c.name;
        ASSERT_EQ(vtd3_read_buf(0x40000, in.data(), 512), 0) << c.name;
        EXPECT_EQ(in[8], 0x3C);
        vtd3_sys_close();
        EXPECT_EQ(vtd3_sys_inited(), 0u);
    }
}

TEST_F(Open, MissingMiddleCopyMovesLaterOnesDown)
{
    // Copy 1 is not configured: the path table has a hole there.
    std::vector<std::string> p = {d_.path("a", 0), "", d_.path("a", 2)};
    // Both disks declare a count of 2 over a three-entry table with an empty middle entry.
    ASSERT_TRUE(d_.write(p[0], 0, p, 1, 2));
    ASSERT_TRUE(d_.write(p[2], 2, p, 1, 2));
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    EXPECT_EQ(live_paths(), (std::vector<std::string>{p[0], p[2]}));
    EXPECT_EQ(vtd3_sys_get()->slots[1].copy_index, 2) << "position 1 holds copy 2";
}

TEST_F(Open, NewerCopySetWinsAndOlderDisksAreReported)
{
    // The older disk lies in the second directory, so that it is met after
    // the newer set.
    std::vector<std::string> p = d_.set(3, false, 2);
    std::vector<std::string> old = {d_.path("b", 9)};
    ASSERT_TRUE(d_.write(old[0], 0, old, 1, 1));
    // A damaged disk beside them is reported and passed over.
    const std::string junk = d_.dir("b") + "/junk.asm";
    wvtest::write_file(junk, std::string(4096, 'j'));
    wvtest::ChildLog log;
    // The open runs in a child, so its log can be read. Exit code 3 means it opened with all three
    // copies. The log must report the older disk as obsolete and the junk disk as an error, and
    // load copy 0 of the newer set.
    EXPECT_EXIT(
        {
            log.enable();
            std::string list = d_.dir("a") + "," + d_.dir("b");
            int32_t rc = vtd3_sys_open(list.c_str(), 0, -1, -1, 1, 0);
            _exit(rc == 0 && vtd3_sys_get()->n_copy == 3 ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");
    std::string text = log.text();
    EXPECT_NE(text.find("VTD sys find obsolete disk " + old[0] + "."), std::string::npos) << text;
    EXPECT_NE(text.find("VTD sys load disk " + p[0] + " with id 0. Group info updated: magic "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[EID:110]Error -"), std::string::npos) << text;
    EXPECT_NE(text.find(" occurred when VTD sys load disk " + junk + "."), std::string::npos)
        << text;
    // The parent reopens only the newer set, whose set version of 2 is the expected counter.
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    EXPECT_EQ(vtd3_sys_get()->set_counter, 2u);
    EXPECT_EQ(live_paths(), p);
}

TEST_F(Open, OwnEndpointMovesItsVersionsPastItsHeartbeat)
{
    d_.set(3);
    std::string list = d_.dir("a");
    ASSERT_EQ(vtd3_sys_open(list.c_str(), 0, -1, -1, 1, 0), 0);
    format();
    uint64_t v = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 1, 1, nullptr, &v), 0);
    vtd3_sys_close();
    // The reopen passes 0 and 1. Block 1 of group 0's heartbeat is the one that moves to v +
    // 10000, and its ep_status becomes 0xFFFFFFFF.
    ASSERT_EQ(vtd3_sys_open(list.c_str(), 1, 0, 1, 1, 0), 0);
    uint64_t now = 0;
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 1, &now, 0), 0);
    EXPECT_EQ(now, v + 10000);
    vtd_blk_info b{};
    ASSERT_EQ(vtd3_blk_info_get(0, 1, &b), 0);
    EXPECT_EQ(b.ep_status, 0xFFFFFFFFu);
    uint64_t next = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 2, 0, 1, 1, nullptr, &next), 0);
    EXPECT_EQ(next, v + 10001) << "every later write is newer";
}

TEST_F(Open, HeaderCheckOnAnUnformattedArea)
{
    d_.set(3);
    // The final argument of 1 checks the header. On unformatted copies this gives -14000, yet the
    // engine stays up, and TearDown closes it.
    EXPECT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 1, -1, -1, 1, 1), -14000);
    EXPECT_EQ(vtd3_sys_inited(), 1u) << "a failed header check leaves the engine running";
}

TEST_F(Open, AddAndRemoveCopies)
{
    // A set of two; a third copy of the next set waits in another directory.
    std::vector<std::string> p = {d_.path("a", 0), d_.path("a", 1)};
    for (uint16_t i = 0; i < 2; i++)
        ASSERT_TRUE(d_.write(p[i], i, p));
    std::vector<std::string> next = p;
    next.push_back(d_.path("spare", 2));
    ASSERT_TRUE(d_.write(next[2], 2, next, 2));
    std::vector<std::string> dup = {d_.path("spare", 0), d_.path("spare", 1)};
    ASSERT_TRUE(d_.write(dup[1], 1, dup, 2));
    // The cases run in order and their effects carry over: the third copy is added before slot 0
    // is removed. Every failed case also resets both counts to 0, although the test sets them to 9
    // first.
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);

    struct Case {
        const char *name;
        int32_t type;
        std::string path;
        int32_t rc;
        uint16_t before, after;
    } cases[] = {
        {"null path", 0, "", -4546, 0, 0},
        {"present", 0, p[0], -11055, 0, 0},
        {"a live copy's index", 0, dup[1], -11055, 0, 0},
        {"too long", 0, std::string(300, 'x'), -6108, 0, 0},
        {"not a copy", 1, d_.path("spare", 8), -11013, 0, 0},
        {"add the third", 0, next[2], 0, 2, 3},
        {"remove slot 0", 1, p[0], 0, 3, 2},
    };
    for (const Case &c : cases) {
        uint16_t b = 9, a = 9;
        EXPECT_EQ(vtd3_sys_mod_disk(c.type, c.path.empty() ? nullptr : c.path.c_str(), &b, &a),
                  c.rc)
            << c.name;
        EXPECT_EQ(b, c.before) << c.name;
        EXPECT_EQ(a, c.after) << c.name;
    }
    // Removing slot 0 moves the last slot into it, so the added copy is now listed first.
    EXPECT_EQ(live_paths(), (std::vector<std::string>{next[2], p[1]})) << "slot 2 moved to 0";
    EXPECT_EQ(vtd3_wcrv_is_exist(p[0].c_str()), 0);
    EXPECT_EQ(vtd3_wcrv_is_exist(next[2].c_str()), 1);
    EXPECT_EQ(vtd3_sys_get()->set_counter, 3u);
    std::vector<uint8_t> out(512, 0x11), in(512);
    ASSERT_EQ(vtd3_write_buf(0x40000, out.data(), 512, 0, nullptr), 0);
    ASSERT_EQ(vtd3_read_buf(0x40000, in.data(), 512), 0);
    EXPECT_EQ(in[8], 0x11);
}

TEST_F(Open, SixthCopyIsRefused)
{
    std::vector<std::string> p;
    for (int i = 0; i < 5; i++)
        p.push_back(d_.path("a", i));
    for (uint16_t i = 0; i < 5; i++)
        ASSERT_TRUE(d_.write(p[i], i, p));
    std::vector<std::string> six = {d_.path("spare", 0)};
    // The sixth disk belongs to set version 9. It is still refused, with the same -11055 as a
    // duplicate, and the count stays at 5.
    ASSERT_TRUE(d_.write(six[0], 0, six, 9));
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    uint16_t b = 9, a = 9;
    EXPECT_EQ(vtd3_sys_mod_disk(0, six[0].c_str(), &b, &a), -11055);
    EXPECT_EQ(vtd3_sys_get()->n_copy, 5);
}

TEST_F(Open, RemovalWaitsForInFlightIo)
{
    std::vector<std::string> p = d_.set(3);
    StepClock::install(100);
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    std::vector<uint8_t> out(512, 0x22), in(512);
    // The write lands and every copy goes idle before the stall is set, so only the next read of
    // copy 1 hangs.
    ASSERT_EQ(vtd3_write_buf(0x40000, out.data(), 512, 0, nullptr), 0);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(eng::Copies::wait_idle(i));
    iofault::stall_path(p[1], iofault::Op::read);
    // The read still returns 0 while copy 1's read is held on its device.
    ASSERT_EQ(vtd3_read_buf(0x40000, in.data(), 512), 0);
    iofault::wait_stalled(p[1], iofault::Op::read);
    std::atomic<bool> done{false};
    std::thread remover([&] {
        uint16_t b = 0, a = 0;
        EXPECT_EQ(vtd3_sys_mod_disk(1, p[1].c_str(), &b, &a), 0);
        done = true;
    });
    // The count is polled under copies_lock until the removal has taken the copy out of the set.
    for (;;) {
        vtd3_sys *s = vtd3_sys_get();
        os_mutex2_enter(&s->copies_lock);
        uint16_t n = s->n_copy;
        os_mutex2_exit(&s->copies_lock);
        if (n == 2)
            break;
        std::this_thread::yield();
    }
    // The copy is out of the set, but its read is still held on the device:
    // the removal cannot have returned.
    EXPECT_FALSE(done.load());
    // One request is still counted in flight on slot 2 while the stall holds, and that slot
    // becomes UNUSED only after release.
    EXPECT_EQ(eng::Copies::slot(2).n_in_flight, 1);
    iofault::release_stall(p[1], iofault::Op::read);
    remover.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(eng::Copies::slot(2).state, VTD3_WCRV_UNUSED);
    EXPECT_EQ(live_paths(), (std::vector<std::string>{p[0], p[2]}));
}

TEST_F(Open, CloseHandleMarksTheCopyFailed)
{
    d_.set(3);
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    // Copy 1 is idle, so its handle is closed at once and the copy is marked failed.
    EXPECT_EQ(vtd3_sys_close_handle(1), 0);
    EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 1), VTD3_WCRV_FAILED);
    EXPECT_EQ(eng::Copies::slot(1).handle, -1) << "idle: closed at once";
    std::vector<uint8_t> buf(512, 1);
    ASSERT_EQ(vtd3_write_buf(0x40000, buf.data(), 512, 0, nullptr), 0);
    // A write with 0 goes on over the two remaining copies. With 1 it fails with -14003 while a
    // copy is failed.
    EXPECT_EQ(vtd3_write_buf(0x40000, buf.data(), 512, 1, nullptr), -14003);
}

} // namespace

namespace
{

// ---- Two processes on the same copies ------------------------------------------------------

class TwoProcesses : public Open
{
};

TEST_F(TwoProcesses, ASecondOwnerOfTheEndpointTakesTheHeartbeat)
{
    d_.set(3);
    std::string list = d_.dir("a");
    // The child is forked before this process starts its engine, and waits
    // for the word to open.
    int go[2], back[2];
    // go carries the parent's word to open, and back carries the child's 'y' or 'n'.
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(back), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = 0;
        if (read(go[0], &c, 1) != 1)
            _exit(2);
        // The child opens with the same 0 and 1 as the parent, then closes at once.
        int32_t rc = vtd3_sys_open(list.c_str(), 1, 0, 1, 1, 0);
        vtd3_sys_close();
        c = rc == 0 ? 'y' : 'n';
        _exit(write(back[1], &c, 1) == 1 ? 0 : 3);
    }
    // Whatever fails below, the child is let go and reaped.
    struct Reap {
        int fd;
        pid_t pid;
        // Closing go's write end gives a child still blocked in read an end-of-file, so it exits
        // with 2 and waitpid cannot hang. The child is reaped even when an ASSERT returns early.
        ~Reap()
        {
            if (fd >= 0)
                close(fd);
            int st = 0;
            waitpid(pid, &st, 0);
        }
    } reap{go[1], pid};
    ASSERT_EQ(vtd3_sys_open(list.c_str(), 0, -1, -1, 1, 0), 0);
    format();
    vtd3_sys_close();
    ASSERT_EQ(vtd3_sys_open(list.c_str(), 1, 0, 1, 1, 0), 0);
    uint64_t mine = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 5, 6, nullptr, &mine), 0);
    // Before the child opens, the parent's stamp is still its own.
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, mine, 5, 6), 1);
    char c = 0;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(read(back[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // After the child's open has succeeded, the parent's stamp no longer checks as its own.
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, mine, 5, 6), 0);
    // go[1] is left to Reap, which closes it and waits for the child.
    for (int fd : {go[0], back[0], back[1]})
        close(fd);
}

TEST_F(TwoProcesses, OnlyTheProcessThatReachesAMajorityGoesOn)
{
    std::vector<std::string> p = d_.set(3);
    std::string list = d_.dir("a");
    ASSERT_EQ(vtd3_sys_open(list.c_str(), 0, -1, -1, 1, 0), 0);
    format();
    vtd3_sys_close();
    // The child reaches one copy of three: its first write (the heartbeat
    // stamp of its open) halts it.
    wvtest::ChildLog log;
    EXPECT_EXIT(
        {
            log.enable();
            iofault::on_path(p[1], iofault::Op::write, 1, -1);
            iofault::on_path(p[2], iofault::Op::write, 1, -1);
            (void)vtd3_sys_open(list.c_str(), 1, 0, 2, 1, 0);
            _exit(0);
        },
        ended, "");
    EXPECT_NE(log.text().find("[!!!WSC INFO!!!]vtd write buf fail."), std::string::npos)
        << log.text();
    // This process reaches two and goes on.
    iofault::on_path(p[2], iofault::Op::write, 1, -1);
    ASSERT_EQ(vtd3_sys_open(list.c_str(), 1, 0, 1, 1, 0), 0);
    uint64_t v = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 1, 1, nullptr, &v), 0);
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, v, 1, 1), 1);
}

} // namespace

namespace
{

TEST_F(Open, ReattachmentOfAStalledCopy)
{
    std::vector<std::string> p = d_.set(3);
    StepClock::install(100);
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    std::vector<uint8_t> out(512, 0x44), in(512);
    ASSERT_EQ(vtd3_write_buf(0x40000, out.data(), 512, 0, nullptr), 0);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(eng::Copies::wait_idle(i));
    // Nothing busy, nothing failed: a pass only counts.
    EXPECT_EQ(wcr3_wcrv_disk_auto_open(nullptr), 0);
    EXPECT_EQ(vtd3_sys_get()->copy_counters[1], 1u);

    iofault::stall_path(p[1], iofault::Op::read);
    ASSERT_EQ(vtd3_read_buf(0x40000, in.data(), 512), 0) << "requests still return";
    iofault::wait_stalled(p[1], iofault::Op::read);
    // Within the read time-out and the margin the copy stays in service.
    EXPECT_EQ(wcr3_wcrv_disk_auto_open(nullptr), 0);
    EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 1), VTD3_WCRV_OK);
    // Past them it is marked failed, and not reopened while its I/O hangs.
    StepClock::t() += 1000 + 60000;
    EXPECT_EQ(wcr3_wcrv_disk_auto_open(nullptr), 0);
    EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 1), VTD3_WCRV_FAILED);
    // A write with 0 succeeds on the two copies still in service.
    ASSERT_EQ(vtd3_write_buf(0x40000, out.data(), 512, 0, nullptr), 0) << "two copies go on";
    // Released: the old handle closes once the copy is idle ...
    iofault::release_stall(p[1], iofault::Op::read);
    ASSERT_TRUE(eng::Copies::wait_idle(1));
    EXPECT_EQ(eng::Copies::slot(1).handle, -1);
    // ... and the next pass reattaches it.
    char paths[5][VTD3_PATH_SIZE] = {};
    // The pass returns how many copies it reattached and writes each one's path into the rows
    // given.
    EXPECT_EQ(wcr3_wcrv_disk_auto_open(&paths[0][0]), 1);
    EXPECT_EQ(std::string(paths[0]), p[1]);
    EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 1), VTD3_WCRV_OK);
    ASSERT_EQ(vtd3_write_buf(0x40000, out.data(), 512, 1, nullptr), 0) << "every copy again";
}

TEST_F(Open, ReattachmentTakesADiskOnlyForItsOwnCopy)
{
    std::vector<std::string> p = d_.set(3);
    ASSERT_EQ(vtd3_sys_open(d_.dir("a").c_str(), 0, -1, -1, 1, 0), 0);
    // Copy 2 is failed so that the next pass tries to reattach it.
    ASSERT_EQ(vtd3_sys_close_handle(2), 0);
    // The path of copy 2 now holds copy 0's disk (its table naming this
    // path for copy 0): it is not copy 2 and must not vote for it.
    std::vector<std::string> moved = {p[2], p[1], ""};
    // The disk at copy 2's path now claims to be copy 0, with a table that names p[2] for copy 0,
    // so the pass leaves copy 2 failed.
    ASSERT_TRUE(d_.write(p[2], 0, moved, 1, 3));
    EXPECT_EQ(wcr3_wcrv_disk_auto_open(nullptr), 0);
    EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 2), VTD3_WCRV_FAILED);
    // Its own disk back: taken.
    ASSERT_TRUE(d_.write(p[2], 2, p));
    EXPECT_EQ(wcr3_wcrv_disk_auto_open(nullptr), 1);
    EXPECT_EQ(vtd3_get_wcrv_stat(nullptr, 2), VTD3_WCRV_OK);
}

} // namespace
