// The parallel I/O engine of the version-3 voting disk over sparse copy
// files: the per-sector choice of version, majority writes and reads,
// failing and stalled copies, large requests, repair, and the halts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <thread>

#include "engine_fixture.h"
#include "wv_child_log.h"

namespace
{

using eng::Copies;
using eng::ended;
using eng::sector;
using eng::StepClock;

// ---- The choice of version for one sector --------------------------------------------------

struct Choice {
    // Per copy, a case gives a sector version, a sector kind and a read result (non-zero when that
    // copy was read); most and max are the slot indexes the two choice functions should return,
    // with -1 meaning none.
    const char *name;
    std::vector<uint64_t> versions;
    std::vector<uint32_t> kinds;
    std::vector<int32_t> results;
    bool command; // the first request sector carries the copy-change command
    int most;
    int max;
};

class Tasks
{
  public:
    explicit Tasks(const Choice &c)
    {
        // One task per copy, each holding a sealed sector of that copy's version and kind, filled
        // with 0x11.
        for (size_t i = 0; i < c.versions.size(); i++) {
            vtd3_io_tsk *t = vtd3_io_tsk_create();
            std::vector<uint8_t> s = sector(c.versions[i], c.kinds[i], 0x11);
            // Only request-kind sectors of a case marked command get the command word at byte 16;
            // other sectors keep the fill there.
            if (c.command && c.kinds[i] == VTD3_KIND_REQUEST)
                wv::store_le<uint32_t>(s.data() + 16, 34);
            memcpy(t->buf, s.data(), 512);
            t_.push_back(t);
        }
    }
    ~Tasks()
    {
        // Tasks come from vtd3_io_tsk_create and are released here by freeing their done event and
        // deleting them.
        for (vtd3_io_tsk *t : t_) {
            os_event2_free(&t->done);
            delete t;
        }
    }
    vtd3_io_tsk *const *data() const { return t_.data(); }

  private:
    std::vector<vtd3_io_tsk *> t_;
};

TEST(VersionChoice, MajorityNewestAndCommandRules)
{
    // Worked case: in 5,7,7 version 7 holds two of three copies, so most is slot 1, its first
    // holder, and max is slot 1 too. A zero read result drops a copy: in 7,9,9 with slot 1 failed,
    // 7 and 9 each hold one of three, so most is -1 while max is 2. Heartbeat sectors, and
    // requests carrying the command, make most follow the newest rather than the majority.
    const Choice cases[] = {
        {"majority of 5,7,7", {5, 7, 7}, {0, 0, 0}, {1, 1, 1}, false, 1, 1},
        {"no majority of 5,6,7", {5, 6, 7}, {0, 0, 0}, {1, 1, 1}, false, -1, 2},
        {"heartbeat newest over agreeing pair", {4, 4, 9}, {16, 16, 16}, {1, 1, 1}, false, 2, 2},
        {"heartbeat never written: majority", {0, 0, 0}, {16, 16, 16}, {1, 1, 1}, false, 0, 0},
        {"copy-change request newest", {3, 3, 8}, {17, 17, 17}, {1, 1, 1}, true, 2, 2},
        {"other request: majority", {3, 3, 8}, {17, 17, 17}, {1, 1, 1}, false, 0, 2},
        {"failed copies hold nothing", {7, 9, 9}, {0, 0, 0}, {1, 0, 1}, false, -1, 2},
        {"two of three agree, one failed", {7, 7, 9}, {0, 0, 0}, {1, 1, 0}, false, 0, 0},
        {"tie on newest: first in slot order", {9, 9, 2}, {0, 0, 0}, {1, 1, 1}, false, 0, 0},
        {"nothing read", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, false, -1, -1},
        {"five copies, three agree",
         {4, 6, 4, 8, 4},
         {0, 0, 0, 0, 0},
         {1, 1, 1, 1, 1},
         false,
         0,
         3},
        {"kind taken from the first non-zero", {6, 6, 9}, {0, 16, 16}, {1, 1, 1}, false, 2, 2},
    };
    for (const Choice &c : cases) {
        Tasks t(c);
        auto n = static_cast<uint16_t>(c.versions.size());
        // In the last case the kinds are 0,16,16 and the heartbeat rule still applies, so most is
        // the newest, slot 2, not the agreeing 6,6 pair.
        EXPECT_EQ(vtd3_pll_read_get_most_ver_idx(n, t.data(), 0, c.results.data()), c.most)
            << c.name;
        EXPECT_EQ(vtd3_pll_read_get_max_ver_idx(n, t.data(), 0, c.results.data()), c.max) << c.name;
    }
}

TEST(VersionChoice, NamesAndSlots)
{
    EXPECT_STREQ(vtd3_io_type_str_get(VTD3_IO_READ_NO_CHECK), "READ_NO_CHECK");
    EXPECT_STREQ(vtd3_io_type_str_get(VTD3_IO_WRITE_LOW), "WRITE_LOW");
    // A type value with no name, 8 here, maps to "UNKNOWN".
    EXPECT_STREQ(vtd3_io_type_str_get(8), "UNKNOWN");
    vtd3_io_obj a, b;
    vtd3_io_obj_init(&a);
    // A fresh slot reads as empty: no copy index, no handle, the unused state and an all-ones
    // base.
    EXPECT_EQ(a.copy_index, -1);
    EXPECT_EQ(a.handle, -1);
    EXPECT_EQ(a.state, VTD3_WCRV_UNUSED);
    EXPECT_EQ(a.base, ~0ull);
    std::string long_path(300, 'p');
    vtd3_io_obj_info_set(&a, 3, 2, -1, -1, VTD3_WCRV_OK, long_path.c_str(), 4096);
    // A 300-character path is cut to 256 characters in the slot.
    EXPECT_EQ(strlen(a.path), 256u);
    vtd3_io_obj_copy(&a, &b);
    // The copy carries the in-flight count given to info_set, 3, and the base.
    EXPECT_EQ(b.n_in_flight, 3);
    EXPECT_EQ(b.base, 4096u);
    EXPECT_EQ(vtd3_file_write_by_offset(-1, 0, nullptr, 0), 1);
}

// ---- Requests on live copies -----------------------------------------------------------------

class Engine : public ::testing::Test
{
  protected:
    // Every engine test runs on the step clock at 1 ms per reading unless it installs another
    // step.
    void SetUp() override { StepClock::install(); }
    void TearDown() override
    {
        // The copies go first, so their destructor stops the engine while the step clock is still
        // installed.
        c_.reset();
        iofault::reset();
        StepClock::uninstall();
    }
    Copies &make(int n)
    {
        // Assigning c_ builds the new copy files before the old Copies is destroyed, which stops
        // any engine it still runs.
        c_ = std::make_unique<Copies>(n);
        return *c_;
    }
    std::unique_ptr<Copies> c_;
};

TEST_F(Engine, NotInitedRefuses)
{
    uint8_t buf[512] = {};
    EXPECT_EQ(vtd3_sys_inited(), 0u);
    // With no engine started, writes and reads both refuse with -14001.
    EXPECT_EQ(vtd3_write_buf(0, buf, 512, 0, nullptr), -14001);
    EXPECT_EQ(vtd3_read_buf_low(0, buf, 512, 0, 0, nullptr), -14001);
}

TEST_F(Engine, RoundTripOnOneThreeAndFiveCopies)
{
    // Each size starts its own engine, and c.stop() at the end of the loop body stops it before
    // the next make.
    for (int n : {1, 3, 5}) {
        Copies &c = make(n);
        c.start();
        std::vector<uint8_t> out(1024, 0x5A), other(512, 0x5B), in(1024);
        uint64_t v1 = 0, v2 = 0;
        ASSERT_EQ(vtd3_write_buf(4096, out.data(), 1024, 0, &v1), 0);
        ASSERT_EQ(vtd3_write_buf(8192, other.data(), 512, 0, &v2), 0);
        // Each ordinary write takes the next version, so the second write's is one above the
        // first's.
        EXPECT_EQ(v2, v1 + 1);
        uint64_t vers[5] = {};
        // vers has room for five copies, the most this loop starts.
        ASSERT_EQ(vtd3_read_buf_low(4096, in.data(), 1024, 0, 0, vers), 0);
        EXPECT_EQ(in, out) << n;
        // Every sector is stamped and sealed; a write returns once a majority
        // wrote, so the rest are waited for before looking at the files.
        int agreeing = 0;
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(Copies::wait_idle(i));
            // A read stops once a majority agrees: the others report 0.
            EXPECT_TRUE(vers[i] == v1 || vers[i] == 0);
            agreeing += vers[i] == v1 ? 1 : 0;
            std::vector<uint8_t> f = c.get(i, 4096, 1024);
            // Both sectors of the 1024-byte write carry the same version, so the second sector, at
            // byte 512, holds v1 as well.
            EXPECT_EQ(wv::load_le64(f.data() + 512), v1);
            // The seal is the 32-bit value at byte 508 over the sector's first 508 bytes, compared
            // with disk::oracle's value.
            EXPECT_EQ(wv::load_le32(f.data() + 508), disk::oracle(f.data(), 508));
        }
        // More than half agreed: at least 1 of 1, 2 of 3 or 3 of 5.
        EXPECT_GT(agreeing, n / 2);
        ASSERT_EQ(vtd3_read_buf(4096, in.data(), 1024), 0);
        EXPECT_EQ(in, out);
        c.stop();
    }
}

TEST_F(Engine, ReadsChooseVersionPerSector)
{
    Copies &c = make(3);
    // Sector 0: 5/7/7 ordinary; sector 1: heartbeat 9/4/4; sector 2: a
    // copy with the newest version and a bad checksum.
    const uint64_t ord[] = {5, 7, 7}, hb[] = {9, 4, 4}, sum[] = {9, 7, 7};
    for (size_t i = 0; i < 3; i++) {
        // Copy i's ordinary sector is filled with 0x10 + i and its heartbeat sector with 0x20 + i,
        // so a data byte shows which copy a read took.
        ASSERT_TRUE(c.put(i, 0, sector(ord[i], 0, static_cast<uint8_t>(0x10 + i))));
        ASSERT_TRUE(c.put(i, 512, sector(hb[i], 16, static_cast<uint8_t>(0x20 + i))));
    }
    c.start();
    std::vector<uint8_t> in(1024);
    ASSERT_EQ(vtd3_read_buf_low(0, in.data(), 1024, 0, 0, nullptr), 0);
    EXPECT_EQ(wv::load_le64(in.data()), 7u);
    // 0x11 is copy 1's fill: of the agreeing 7,7 pair the first in slot order is taken.
    EXPECT_EQ(in[8], 0x11);
    EXPECT_EQ(wv::load_le64(in.data() + 512), 9u);
    // The heartbeat sector follows the newest, copy 0's version 9, over the agreeing 4,4 pair.
    EXPECT_EQ(in[520], 0x20);
    c.stop();
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(c.put(i, 0, sector(sum[i], 0, static_cast<uint8_t>(0x30 + i), i != 0)));
    c.start();
    uint64_t vers[5] = {};
    ASSERT_EQ(vtd3_read_buf_low(0, in.data(), 512, 0, 0, vers), 0);
    EXPECT_EQ(wv::load_le64(in.data()), 7u);
    EXPECT_EQ(vers[0], 0u) << "the bad copy is failed for this read";
    EXPECT_EQ(vers[1], 7u);
    EXPECT_EQ(Copies::slot(0).state, VTD3_WCRV_OK) << "but not for the next";
    // Unchecked, the newest wins whatever its checksum.
    ASSERT_EQ(vtd3_read_buf_low(0, in.data(), 512, 1, 0, nullptr), 0);
    EXPECT_EQ(wv::load_le64(in.data()), 9u);
}

TEST_F(Engine, InconsistentCopiesGive100WithTheNewest)
{
    Copies &c = make(3);
    const uint64_t v[] = {5, 6, 7};
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(c.put(i, 0, sector(v[i], 0, static_cast<uint8_t>(i))));
    // no_halt is 1, so a read without a majority returns 100 instead of halting.
    c.start(1000, 1);
    std::vector<uint8_t> in(512);
    // 5,6,7 has no majority; the call returns 100 with the newest sector, version 7, in the
    // buffer.
    EXPECT_EQ(vtd3_read_buf_low(0, in.data(), 512, 0, 0, nullptr), 100);
    EXPECT_EQ(wv::load_le64(in.data()), 7u);
    EXPECT_EQ(vtd3_read_buf(0, in.data(), 512), 100) << "no-halt: one attempt";
}

TEST_F(Engine, HaltsOnInconsistencyAfterTheTimeOutAndOnLostMajorities)
{
    wvtest::ChildLog log;
    {
        Copies c(3);
        const uint64_t v[] = {5, 6, 7};
        for (size_t i = 0; i < 3; i++)
            ASSERT_TRUE(c.put(i, 0, sector(v[i], 0, 1)));
        // The engine starts only inside the death-test child, so the parent's Copies has nothing
        // to stop; reaching _exit(0) means no halt, and ended rejects exit code 0.
        EXPECT_EXIT(
            {
                log.enable();
                c.start(1000, 0);
                std::vector<uint8_t> in(512);
                (void)vtd3_read_buf(0, in.data(), 512);
                _exit(0);
            },
            ended, "");
        // With halting on, the same 5,6,7 copies leave the fatal read result 100, the time-out and
        // the consistency message in the child's log.
        EXPECT_TRUE(log.has("FATAL", "vtd3 read off 0 len 512 res 100.")) << log.text();
        EXPECT_NE(log.text().find("vtd3 read timeout."), std::string::npos);
        EXPECT_NE(log.text().find("can't read most consistent copies n_copy:3"), std::string::npos);
    }
    {
        Copies c(3);
        std::vector<uint8_t> buf(512);
        // Writes failing on copies 1 and 2 leave one of three, no majority, so the write halts the
        // child.
        EXPECT_EXIT(
            {
                log.enable();
                c.start(1000, 0);
                iofault::on_path(c.path(1), iofault::Op::write, 1, -1);
                iofault::on_path(c.path(2), iofault::Op::write, 1, -1);
                (void)vtd3_write_buf(0, buf.data(), 512, 0, nullptr);
                _exit(0);
            },
            ended, "");
        EXPECT_NE(log.text().find("[!!!WSC INFO!!!]vtd write buf fail.disk may be not mounted, "
                                  "suggest to check shared storage."),
                  std::string::npos);
        // Reads failing on copies 0 and 2 leave only copy 1, so even an unchecked read halts.
        EXPECT_EXIT(
            {
                log.enable();
                c.start(1000, 0);
                iofault::on_path(c.path(0), iofault::Op::read, 1, -1);
                iofault::on_path(c.path(2), iofault::Op::read, 1, -1);
                (void)vtd3_read_buf_low(0, buf.data(), 512, 1, 0, nullptr);
                _exit(0);
            },
            ended, "");
        EXPECT_NE(log.text().find("vtd3 read buf low fail."), std::string::npos);
    }
}

TEST_F(Engine, NoHaltReadsOfAMinorityAreNeverCurrent)
{
    Copies &c = make(3);
    // Only copy 1 holds version 4; the other copies read as zeros from their sparse files.
    ASSERT_TRUE(c.put(1, 0, sector(4, 0, 9)));
    c.start(1000, 1);
    std::vector<uint8_t> in(512);
    // With copies 0 and 2 failing their reads, only one copy of three answers.
    iofault::on_path(c.path(0), iofault::Op::read, 1, -1);
    iofault::on_path(c.path(2), iofault::Op::read, 1, -1);
    for (int unchecked : {0, 1}) {
        // Checked or unchecked, the lone answer comes back with 100, never 0, though its data is
        // in the buffer.
        EXPECT_EQ(vtd3_read_buf_low(0, in.data(), 512, unchecked, 0, nullptr), 100) << unchecked;
        EXPECT_EQ(wv::load_le64(in.data()), 4u);
    }
    iofault::on_path(c.path(1), iofault::Op::read, 1, -1);
    // With all three failing nothing is read and the result is -14000.
    EXPECT_EQ(vtd3_read_buf_low(0, in.data(), 512, 0, 0, nullptr), -14000);
}

TEST_F(Engine, OneFailingCopyOfThree)
{
    Copies &c = make(3);
    c.start();
    iofault::on_path(c.path(1), iofault::Op::write, 1, -1);
    std::vector<uint8_t> out(512, 0x42), in(512);
    // Two of three writes succeed, a majority, so the write returns 0.
    ASSERT_EQ(vtd3_write_buf(0, out.data(), 512, 0, nullptr), 0);
    ASSERT_TRUE(Copies::wait_idle(1));
    vtd3_io_obj s = Copies::slot(1);
    EXPECT_EQ(s.state, VTD3_WCRV_FAILED);
    EXPECT_EQ(s.handle, -1) << "closed once idle";
    // Reads and writes go on with the other two; the failed slot gets no task.
    int before = iofault::path_calls(c.path(1), iofault::Op::write);
    ASSERT_EQ(vtd3_write_buf(512, out.data(), 512, 0, nullptr), 0);
    ASSERT_EQ(vtd3_read_buf(0, in.data(), 512), 0);
    EXPECT_EQ(in[8], 0x42);
    // The write count on copy 1 has not moved, so its failed slot got no task.
    EXPECT_EQ(iofault::path_calls(c.path(1), iofault::Op::write), before);
    // An initialisation write needs every copy.
    EXPECT_EQ(vtd3_write_buf(1024, out.data(), 512, 1, nullptr), -14003);
}

TEST_F(Engine, InitWritesCarryVersionZeroOnEveryCopy)
{
    Copies &c = make(3);
    c.start();
    std::vector<uint8_t> out(2048, 0x33);
    uint64_t v = 99;
    // The 1 marks an initialisation write: the version reported back is 0, replacing the preset
    // 99.
    ASSERT_EQ(vtd3_write_buf(0, out.data(), 2048, 1, &v), 0);
    EXPECT_EQ(v, 0u);
    for (size_t i = 0; i < 3; i++) {
        // Offset 1536 is the fourth and last sector of the 2048 bytes; it too carries version 0,
        // with the data from byte 8.
        std::vector<uint8_t> f = c.get(i, 1536, 512);
        EXPECT_EQ(wv::load_le64(f.data()), 0u);
        EXPECT_EQ(f[8], 0x33);
    }
}

TEST_F(Engine, RequestsOverTheInlineBuffer)
{
    Copies &c = make(3);
    c.start();
    // 196608 bytes, three times 65536, more than a task's inline buffer holds.
    const uint32_t n = 3 * 65536;
    std::vector<uint8_t> out(n), in(n);
    for (uint32_t i = 0; i < n; i++)
        out[i] = static_cast<uint8_t>(i * 7);
    // The low-level write is given the file offset kBase + 8192 and returns 1 on success; the
    // unchecked read below is given 8192 within the voting area.
    ASSERT_EQ(vtd3_pll_write_exec(VTD3_IO_WRITE_LOW, eng::kBase + 8192, out.data(), n), 1);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(Copies::wait_idle(i));
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(c.get(i, 8192, n), out);
    ASSERT_EQ(vtd3_pll_read_exec(VTD3_IO_READ_NO_CHECK, 8192, in.data(), n, 0, nullptr), 1);
    EXPECT_EQ(in, out);
    // Then an ordinary request reuses the same pooled tasks inline.
    ASSERT_EQ(vtd3_pll_read_exec(VTD3_IO_READ_LOW, eng::kBase + 8192, in.data(), 512, 0, nullptr),
              1);
    // out[1] is 7, the pattern's second byte.
    EXPECT_EQ(in[1], out[1]);
}

TEST_F(Engine, ReadEachCopyLeavesFailuresZero)
{
    Copies &c = make(3);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(c.put(i, 0, std::vector<uint8_t>(512, static_cast<uint8_t>(0xA0 + i))));
    c.start();
    iofault::on_path(c.path(1), iofault::Op::read, 1, -1);
    std::vector<std::vector<uint8_t>> bufs(5, std::vector<uint8_t>(512));
    void *p[5];
    for (int i = 0; i < 5; i++)
        p[i] = bufs[i].data();
    // ok is preset to 7 so that every entry the call writes shows: copies that were read get 1,
    // while the failing copy 1 and the unused fourth entry get 0.
    int32_t ok[5] = {7, 7, 7, 7, 7};
    uint16_t n = 0;
    // Two of the three copies were read, and n reports the three copies in use.
    EXPECT_EQ(vtd3_pll_read_exec_ex(eng::kBase, p, 512, ok, &n), 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ok[0], 1);
    EXPECT_EQ(ok[1], 0);
    EXPECT_EQ(ok[2], 1);
    EXPECT_EQ(ok[3], 0);
    // Each buffer holds its own copy's bytes, 0xA0 + i.
    EXPECT_EQ(bufs[0][0], 0xA0);
    EXPECT_EQ(bufs[2][0], 0xA2);
}

TEST_F(Engine, RepairFromTheNewestSoundCopy)
{
    Copies &c = make(3);
    // Copy 0 is newest at version 9 but unsealed, so copy 2's version 8 is the newest sound one;
    // copy 1's 6 is older.
    ASSERT_TRUE(c.put(0, 0, sector(9, 0, 0x01, false)));
    ASSERT_TRUE(c.put(1, 0, sector(6, 0, 0x02)));
    ASSERT_TRUE(c.put(2, 0, sector(8, 0, 0x03)));
    c.start();
    std::vector<uint8_t> buf(1024, 0xEE);
    ASSERT_EQ(vtd3_pll_recover_exec(0, 1024, buf.data()), 0);
    std::vector<uint8_t> want = sector(8, 0, 0x03);
    for (size_t i = 0; i < 3; i++) {
        ASSERT_TRUE(Copies::wait_idle(i));
        // All three copies, copies 0 and 1 included, now hold copy 2's sector.
        EXPECT_EQ(c.get(i, 0, 512), want) << i;
        EXPECT_EQ(c.get(i, 512, 1)[0], 0xEE) << "the caller's later sectors are written as given";
    }
}

// A repair that finds most copies unsound says so through its numbered
// warning, which the log shows with its number.
TEST_F(Engine, RepairOfMostlyUnsoundCopiesIsLoggedWithItsNumber)
{
    wvtest::ChildLog log;
    Copies c(3);
    // Two of three copies are unsealed; the child exits with 3 if the repair still succeeds from
    // copy 2, and with 1 otherwise.
    ASSERT_TRUE(c.put(0, 0, sector(5, 0, 0x01, false)));
    ASSERT_TRUE(c.put(1, 0, sector(6, 0, 0x02, false)));
    ASSERT_TRUE(c.put(2, 0, sector(7, 0, 0x03)));
    EXPECT_EXIT(
        {
            log.enable();
            c.start();
            std::vector<uint8_t> buf(512, 0xEE);
            _exit(vtd3_pll_recover_exec(0, 512, buf.data()) == 0 ? 3 : 1);
        },
        ::testing::ExitedWithCode(3), "");
    // copy:3, read:3 and check 2 err count the copies, the reads and the two bad seals.
    EXPECT_TRUE(log.has("WARNING", "[EID:50]VTD recover offset:0 len:512, copy:3 read:3, check 2 "
                                   "err."))
        << log.text();
}

TEST_F(Engine, RepairWithoutASoundCopyWritesNothing)
{
    Copies &c = make(3);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(c.put(i, 0, sector(5 + i, 0, static_cast<uint8_t>(i), false)));
    c.start();
    std::vector<uint8_t> buf(512, 0xEE);
    EXPECT_EQ(vtd3_pll_recover_exec(0, 512, buf.data()), -4601);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(c.get(i, 0, 512), sector(5 + i, 0, static_cast<uint8_t>(i), false));
    // Too few copies answering at all.
    iofault::on_path(c.path(0), iofault::Op::read, 1, -1);
    iofault::on_path(c.path(1), iofault::Op::read, 1, -1);
    EXPECT_EQ(vtd3_pll_recover_exec(0, 512, buf.data()), -4601);
}

TEST_F(Engine, InFlightMarkFailsTheCopy)
{
    Copies &c = make(3);
    c.start();
    vtd3_sys *sys = vtd3_sys_get();
    os_mutex2_enter(&sys->copies_lock);
    // A slot at the in-flight maximum gets no task from prepare and is marked failed.
    sys->slots[2].n_in_flight = VTD3_IN_FLIGHT_MAX;
    os_mutex2_exit(&sys->copies_lock);
    vtd3_io_tsk *t[5];
    uint16_t n = 0;
    // prepare hands back one task per slot in t and the number of slots in n; slot 2's entry stays
    // null.
    vtd3_pll_io_prepare(VTD3_IO_READ, 512, &n, t);
    EXPECT_EQ(n, 3);
    EXPECT_NE(t[0], nullptr);
    EXPECT_EQ(t[2], nullptr);
    EXPECT_EQ(Copies::slot(2).state, VTD3_WCRV_FAILED);
    // Handed-out tasks that are never queued: both references dropped.
    os_mutex2_enter(&sys->copies_lock);
    // prepare counted a task in flight on slots 0 and 1; these lines undo that, and slot 2 leaves
    // its artificial maximum.
    sys->slots[0].n_in_flight--;
    sys->slots[1].n_in_flight--;
    sys->slots[2].n_in_flight = 0;
    os_mutex2_exit(&sys->copies_lock);
    for (int i = 0; i < 2; i++) {
        vtd3_io_tsk_free(t[i]);
        vtd3_io_tsk_free(t[i]);
    }
}

TEST_F(Engine, CopyIndexesSelectTheWorkers)
{
    // Slots in an order other than the copy indexes: each copy is still
    // served by the worker of its index and its bookkeeping finds it.
    Copies &c = make(3);
    // Slot 0 holds copy index 4, slot 1 holds index 0 and slot 2 holds index 2.
    c.start(1000, 0, {4, 0, 2});
    std::vector<uint8_t> out(512, 0x61), in(512);
    ASSERT_EQ(vtd3_write_buf(0, out.data(), 512, 0, nullptr), 0);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(Copies::wait_idle(i));
    ASSERT_EQ(vtd3_read_buf(0, in.data(), 512), 0);
    EXPECT_EQ(in[8], 0x61);
    iofault::on_path(c.path(0), iofault::Op::read, 1, -1);
    ASSERT_EQ(vtd3_read_buf(0, in.data(), 512), 0);
    ASSERT_TRUE(Copies::wait_idle(0));
    EXPECT_EQ(Copies::slot(0).state, VTD3_WCRV_FAILED);
    // The failure lands on slot 0, the slot for copy index 4.
    EXPECT_EQ(Copies::slot(0).copy_index, 4);
}

TEST_F(Engine, AStalledCopyDoesNotHoldRequests)
{
    // A 100 ms step shortens the grace after a majority, so reads return without waiting for a
    // stalled copy.
    StepClock::install(100);
    Copies &c = make(3);
    c.start();
    std::vector<uint8_t> out(512, 0x77), in(512);
    ASSERT_EQ(vtd3_write_buf(0, out.data(), 512, 0, nullptr), 0);
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(Copies::wait_idle(i));
    // From here on, copy 2's reads hang until release_stall.
    iofault::stall_path(c.path(2), iofault::Op::read);
    // The read returns once two answered and the grace passed.
    ASSERT_EQ(vtd3_read_buf(0, in.data(), 512), 0);
    EXPECT_EQ(in[8], 0x77);
    iofault::wait_stalled(c.path(2), iofault::Op::read);
    vtd3_sys *sys = vtd3_sys_get();
    EXPECT_NE(__atomic_load_n(&sys->io_start_tick[2], __ATOMIC_ACQUIRE), 0u)
        << "the hung I/O shows in the worker's start tick";
    // The hung read still counts as in flight.
    EXPECT_EQ(Copies::slot(2).n_in_flight, 1);
    // Writes go on too (the stalled worker queues the copy's task behind).
    ASSERT_EQ(vtd3_write_buf(512, out.data(), 512, 0, nullptr), 0);
    // A reattachment installs a fresh handle and marks the copy failed while
    // the old I/O hangs; once released, the old handle closes and the new
    // one takes over.
    os_file_handle fresh = os_file_open_real(c.path(2).c_str(), 0, 0, __FILE__, __LINE__);
    ASSERT_NE(fresh, -1);
    os_mutex2_enter(&sys->copies_lock);
    sys->slots[2].state = VTD3_WCRV_FAILED;
    // wait_handle holds the replacement while the old I/O still runs on the old handle.
    sys->slots[2].wait_handle = fresh;
    os_mutex2_exit(&sys->copies_lock);
    iofault::release_stall(c.path(2), iofault::Op::read);
    ASSERT_TRUE(Copies::wait_idle(2));
    vtd3_io_obj s = Copies::slot(2);
    // After the release the slot is healthy again on the fresh handle, wait_handle is back to -1
    // and the start tick is cleared.
    EXPECT_EQ(s.state, VTD3_WCRV_OK);
    EXPECT_EQ(s.handle, fresh);
    EXPECT_EQ(s.wait_handle, -1);
    EXPECT_EQ(__atomic_load_n(&sys->io_start_tick[2], __ATOMIC_ACQUIRE), 0u);
    ASSERT_EQ(vtd3_read_buf(512, in.data(), 512), 0);
}

TEST_F(Engine, ConcurrentCallersKeepTheirOwnData)
{
    Copies &c = make(3);
    c.start();
    std::vector<std::thread> th;
    std::atomic<int> bad{0};
    for (int k = 0; k < 4; k++) {
        th.emplace_back([k, &bad] {
            std::vector<uint8_t> out(1024, static_cast<uint8_t>(k + 1)), in(1024);
            for (int r = 0; r < 20; r++) {
                // Thread k writes 1024 bytes at 4096 * (k + 1), from 4096 to 16384, so the four
                // ranges never overlap.
                uint64_t off = 4096ull * (k + 1);
                // Bytes 8 and 520 are the first data bytes after each sector's 8-byte version,
                // which the engine stamps; they must hold the thread's own k + 1.
                if (vtd3_write_buf(off, out.data(), 1024, 0, nullptr) != 0 ||
                    vtd3_read_buf(off, in.data(), 1024) != 0 || in[8] != k + 1 || in[520] != k + 1)
                    bad++;
            }
        });
    }
    for (std::thread &t : th)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
