// The registry on mirrored copies while the voting-disk engine runs in the
// same process: block reads and writes go through the engine's workers and
// keep the same majority rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../vtdsk3_dll/engine_fixture.h"
#include "../wcr_dll/disk_fixture.h"
#include "wv/vtdsk3.h"
#include "wv/wcr3.h"
#include "wv_test.h"

namespace
{

// The registry image begins at this offset in every copy: the header at +0, then group g at
// +0x1000 × (g + 1).
constexpr uint64_t kImageAt = 0x800000;

class OnEngine : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        eng::StepClock::install();
        dir = tmp.file("d");
        mkdir(dir.c_str(), 0700);
        // Every copy lists all three slot paths but gets its own index, so the three files form
        // one set of three copies.
        std::vector<std::string> slots = {path(0), path(1), path(2)};
        disk::Image im = disk::usual_image();
        for (int i = 0; i < 3; i++) {
            disk::CopySpec s;
            s.index = static_cast<uint16_t>(i);
            s.copy_count = 3;
            s.slots = slots;
            ASSERT_TRUE(disk::write_copy(path(i), s));
            // Only the header and the group blocks are written; no endpoint blocks are laid out.
            put(i, 0, disk::header_block(im));
            for (size_t g = 0; g < im.groups.size(); g++)
                put(i, 0x1000 * (g + 1), disk::group_block(im.groups[g]));
        }
        char msg[WCR3_ERR_BUF_MAX];
        uint32_t len = sizeof msg;
        // The registry is opened before the voting-disk engine, and the teardown closes them in
        // reverse order.
        ASSERT_EQ(wcr3_sys_init(nullptr, dir.c_str(), 0, 0, msg, &len), 0) << msg;
        ASSERT_EQ(vtd3_sys_open(dir.c_str(), 0, -1, -1, 1, 0), 0);
        ASSERT_NE(vtd3_sys_inited(), 0u);
    }
    void TearDown() override
    {
        vtd3_sys_close();
        wcr3_sys_destroy(nullptr);
        iofault::reset();
        eng::StepClock::uninstall();
    }
    std::string path(int i) const { return dir + "/c" + std::to_string(i) + ".asm"; }
    void put(int i, uint64_t off, const std::vector<uint8_t> &v)
    {
        ASSERT_TRUE(disk::patch(path(i), kImageAt + off, v.data(), v.size()));
    }
    // The write counter sits at byte 176 of group 0's block. Resealing keeps the checksum valid,
    // and the torn case flips byte 100 after sealing so the checksum no longer matches.
    void set_counter(int i, uint64_t counter, bool torn = false)
    {
        std::vector<uint8_t> b = disk::read_at(path(i), kImageAt + 0x1000, 4096);
        ASSERT_EQ(b.size(), 4096u);
        wv::store_le<uint64_t>(b.data() + 176, counter);
        disk::seal(b.data(), 4092);
        if (torn)
            b[100] ^= 0x55;
        put(i, 0x1000, b);
    }
    uint64_t counter_on(int i)
    {
        std::vector<uint8_t> b = disk::read_at(path(i), kImageAt + 0x1000, 4096);
        // ~0 marks a short read, so it can never equal a real counter.
        return b.size() == 4096 ? wv::load_le64(b.data() + 176) : ~0ull;
    }

    wvtest::TempDir tmp;
    std::string dir;
};

TEST_F(OnEngine, ReadsAndWritesGoThroughTheWorkers)
{
    // Each case lists the counters of copies 0..2, whether copy 0 is torn, the command flag, the
    // expected result and the counter taken. For {7,8,9} with flag 1 nothing agrees, so the result
    // is 0 and the newest, 9, is taken. For {9,7,8} with copy 0 torn, 9 does not count, so 8 is
    // taken.
    struct {
        uint64_t c[3];
        bool torn0;
        uint32_t cmd;
        int32_t result;
        uint64_t taken;
    } cases[] = {
        {{7, 7, 9}, false, 0, 1, 7},
        {{7, 8, 9}, false, 1, 0, 9},
        {{9, 7, 7}, true, 0, 1, 7},
        {{9, 7, 8}, true, 1, 0, 8},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 3; i++)
            set_counter(i, c.c[i], i == 0 && c.torn0);
        wcr3_sys_set_cmd_flag(c.cmd);
        std::vector<uint8_t> b(4096);
        wcr3_sys_enter();
        int32_t r = wcr3_load_from_disk(b.data(), 0x1000, 4096, 1);
        wcr3_sys_exit();
        EXPECT_EQ(r, c.result) << c.c[0] << c.c[1] << c.c[2];
        EXPECT_EQ(wv::load_le64(b.data() + 176), c.taken) << c.c[0] << c.c[1] << c.c[2];
    }
    // The flag is reset and all counters set to 7 so that the edit below starts from an agreeing
    // majority.
    wcr3_sys_set_cmd_flag(0);
    set_counter(0, 7);
    set_counter(1, 7);
    set_counter(2, 7);
    // An edit re-reads the group through the engine and writes it to all
    // three copies.
    ASSERT_EQ(wcr3_dll_group_append_err_ep(0, 1), 0);
    // The edit raises the counter from 7 to 8 on each copy, which shows that all three were
    // written.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(counter_on(i), 8u) << i;
    wcr_grp_info info;
    ASSERT_EQ(wcr3_dll_get_grp_info_ex(0, &info, 1), 0);
    EXPECT_EQ(info.err_n_ep, 1);
    EXPECT_EQ(info.write_counter, 8u);
}

} // namespace
