// The version-3 entry points: path-list validation and the single-disk
// branch that hands every call to the single-disk library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../pub/elog/elog_fixture.h"
#include "../wcr_dll/disk_fixture.h"
#include "wv/wcr3.h"

namespace
{

class Wcr3 : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        disk::FakeClock::install();
        for (const char *d : {"a", "b", "B2", "c", "C"})
            mkdir(dir_.file(d).c_str(), 0700);
    }
    void TearDown() override
    {
        wcr3_sys_destroy(nullptr);
        disk::FakeClock::uninstall();
        ElogFixture::TearDown();
    }
};

TEST_F(Wcr3, PathListValidation)
{
    std::string a = dir_.file("a"), b = dir_.file("b");
    struct {
        std::string list;
        int32_t valid;
    } cases[] = {
        {"", 1},
        {dir_.file("disk.img"), 1}, // one path that is no directory
        {a, 1},
        {a + "/", 1},
        {a + "," + b, 1},
        {a + "," + dir_.file("B2"), 1},
        {a + "," + a + "/", 0},
        {dir_.file("c") + "," + dir_.file("C"), 0}, // equal but for case
        {a + ",", 1},                               // a trailing comma ends the list
        {a + "," + dir_.file("missing"), 0},
        {a + "," + a + "," + a + "," + a + "," + a + "," + a + "," + a + "," + a + "," + b, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wcr3_check_multipath_validate(c.list.c_str()), c.valid) << c.list;
    EXPECT_EQ(wcr3_check_multipath_validate(nullptr), 1);
}

TEST_F(Wcr3, SingleDiskBranch)
{
    EXPECT_EQ(wcr3_sys_get_ver(), 0u);
    EXPECT_EQ(wcr3_sys_get_wcr_offset(), -1);
    std::string p = dir_.file("a/reg.asm");
    ASSERT_TRUE(disk::write_old_registry(p, 4100, disk::usual_image()));
    char msg[300];
    uint32_t len = sizeof msg;
    ASSERT_EQ(wcr3_sys_init(nullptr, p.c_str(), 4, 0, msg, &len), 0);
    EXPECT_STREQ(msg, "");
    EXPECT_EQ(wcr3_sys_get_ver(), 4100u);
    EXPECT_EQ(wcr3_sys_get_wcr_offset(), 0x800000);
    EXPECT_EQ(wcr3_get_wcr_mode(), 1);
    EXPECT_EQ(wcr3_set_wcr_mode(0), 0);
    EXPECT_EQ(wcr_get_wcr_mode(), 0);
    EXPECT_EQ(wcr3_sys_init(nullptr, "", 0, 0, msg, &len), 0) << "open: nothing changes";
    wcr3_sys_destroy(nullptr);
    EXPECT_EQ(wcr3_sys_get_ver(), 0u);
    wcr3_sys_destroy(nullptr);

    len = sizeof msg;
    EXPECT_EQ(wcr3_sys_init(nullptr, "", 0, 0, msg, &len), -13307);
    EXPECT_STREQ(msg, "wcr file path is empty\n");
    EXPECT_EQ(len, strlen(msg));
    // The single-disk library's failures come back as they are.
    len = sizeof msg;
    std::string missing = dir_.file("b/none");
    EXPECT_EQ(wcr3_sys_init(nullptr, missing.c_str(), 0, 0, msg, &len), -4546);
    EXPECT_EQ(std::string(msg), "Invalid file path[" + missing + "]\n");
    // A directory without copies: the scan finds nothing.
    len = sizeof msg;
    EXPECT_EQ(wcr3_sys_init(nullptr, dir_.file("a").c_str(), 0, 0, msg, &len), -4601);
    EXPECT_STREQ(msg, "wcr get disk from load dir failed\n");
    EXPECT_EQ(wcr3_sys_get_ver(), 0u);
    // A message never runs past the room given.
    char small[8];
    len = sizeof small;
    EXPECT_EQ(wcr3_sys_init(nullptr, missing.c_str(), 0, 0, small, &len), -4546);
    EXPECT_EQ(len, 7u);
    EXPECT_STREQ(small, "Invalid");
}

} // namespace
