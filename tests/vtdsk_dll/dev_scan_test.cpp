// The "/dev" branch of the disks-beside scans, over block nodes of loop
// devices in a scratch directory under /dev. Needs root and free loop
// devices; skipped, with the reason, where they are not available.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../pub/elog/elog_fixture.h"
#include "vote_fixture.h"
#include "wv/vtdsk.h"
#include "wv/wcr.h"

namespace
{

// Attaches a file to a free loop device; its path, or "" when that fails.
std::string attach(const std::string &file)
{
    std::string cmd = "losetup -f --show '" + file + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "";
    char buf[128] = "";
    if (fgets(buf, sizeof buf, p) == nullptr)
        buf[0] = '\0';
    pclose(p);
    std::string dev = buf;
    while (!dev.empty() && (dev.back() == '\n' || dev.back() == ' '))
        dev.pop_back();
    return dev;
}

class DevScan : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        disk::FakeClock::install();
        if (geteuid() != 0)
            GTEST_SKIP() << "block nodes under /dev need root";
        if (access("/dev/loop-control", W_OK) != 0 || system("command -v losetup >/dev/null") != 0)
            GTEST_SKIP() << "no loop devices or no losetup here";
        char tmpl[] = "/dev/wvtest.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            GTEST_SKIP() << "cannot make a scratch directory under /dev";
        scratch_ = tmpl;
        ASSERT_TRUE(disk::write_old_registry(dir_.file("reg.img"), 4099, disk::usual_image()));
        ASSERT_TRUE(vote::write_disk(dir_.file("vote.img"), vote::DiskShape()));
        for (const char *name : {"reg", "vote"}) {
            std::string dev = attach(dir_.file(std::string(name) + ".img"));
            if (dev.empty())
                GTEST_SKIP() << "no free loop device";
            loops_.push_back(dev);
            struct stat st;
            ASSERT_EQ(stat(dev.c_str(), &st), 0);
            std::string node = scratch_ + "/" + name;
            ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev), 0);
            nodes_.push_back(node);
        }
    }
    void TearDown() override
    {
        (void)wcr_sys_destroy(nullptr);
        vtd_sys_close();
        for (const std::string &n : nodes_)
            unlink(n.c_str());
        if (!scratch_.empty())
            rmdir(scratch_.c_str());
        for (const std::string &l : loops_)
            EXPECT_EQ(system(("losetup -d '" + l + "'").c_str()), 0);
        disk::FakeClock::uninstall();
        ElogFixture::TearDown();
    }

    std::string scratch_;
    std::vector<std::string> loops_, nodes_;
};

TEST_F(DevScan, RawDevicesBesideAreFound)
{
    const std::string reg = nodes_[0], vote_node = nodes_[1];
    EXPECT_EQ(wcr_file_is_wcr_vote(reg.c_str(), 1), 1);
    EXPECT_EQ(vtd_file_is_wcr_vote(vote_node.c_str(), 2), 1);
    // Only the voting disk lies beside the registry disk, and the other way.
    EXPECT_EQ(wcr_check_wcr_vtd_is_multi(nullptr, reg.c_str(), 1), 0);
    EXPECT_EQ(wcr_check_wcr_vtd_is_multi(nullptr, reg.c_str(), 2), 1);
    EXPECT_EQ(vtd_check_wcr_vtd_is_multi(vote_node.c_str(), 2), 0);
    EXPECT_EQ(vtd_check_wcr_vtd_is_multi(vote_node.c_str(), 1), 1);
    // Both open through their block nodes (direct I/O on aligned buffers).
    uint32_t ver = 0;
    ASSERT_EQ(wcr_sys_init(nullptr, reg.c_str(), &ver, nullptr, nullptr), 0);
    wcr_grp_info g;
    ASSERT_EQ(wcr_dll_get_grp_info(2, &g), 0);
    EXPECT_STREQ(g.group_name, "GRP_DB");
    ASSERT_EQ(wcr_dll_group_append_err_ep(2, 0), 0);
    ASSERT_EQ(vtd_sys_open(vote_node.c_str(), 1), 0);
    ASSERT_EQ(vtd_blk_timestamp_flush(1, 1, 99, 1, 1), 0);
    uint64_t ts = 0;
    ASSERT_EQ(vtd_blk_timestamp_read(1, 1, &ts), 0);
    EXPECT_EQ(ts, 99u);
}

} // namespace
