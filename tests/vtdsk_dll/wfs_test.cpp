// Registry and voting disks on the distributed storage: transfers go in the
// pieces the two libraries promise (registry reads of at most 32,767 bytes,
// voting-disk writes of 512-byte sectors).
#include <gtest/gtest.h>

#include <string>

#include "../os/file/file_test_util.h"
#include "vote_fixture.h"
#include "wv/vtdsk.h"
#include "wv/wcr.h"

namespace
{

class OnWfs : public filetest::FileFixture
{
  protected:
    void SetUp() override
    {
        FileFixture::SetUp();
        disk::FakeClock::install();
    }
    void TearDown() override
    {
        (void)wcr_sys_destroy(nullptr);
        vtd_sys_close();
        disk::FakeClock::uninstall();
        FileFixture::TearDown();
    }
};

TEST_F(OnWfs, RegistryReadsInPieces)
{
    ASSERT_TRUE(disk::write_old_registry(fake::wfs_root() + "/reg.img", 4099, disk::usual_image()));
    uint32_t ver = 0;
    ASSERT_EQ(wcr_sys_init(nullptr, "$/reg.img", &ver, nullptr, nullptr), 0);
    // Header sector, 0xC01000 bytes in pieces of 32,767, the image header.
    EXPECT_EQ(fake::calls("wfs:read_by_offset"), 1 + (0xC01000 + 32766) / 32767 + 1);
    int before = fake::calls("wfs:read_by_offset");
    wcr_ep_info e;
    ASSERT_EQ(wcr_dll_get_ep_info_by_type(4, 2, &e), 0);
    EXPECT_STREQ(e.name, "EP03");
    EXPECT_EQ(fake::calls("wfs:read_by_offset") - before, 3);
    ASSERT_EQ(wcr_dll_group_append_err_ep(2, 0), 0);
    ASSERT_EQ(wcr_sys_destroy(nullptr), 0);
    ASSERT_EQ(wcr_sys_init(nullptr, "$/reg.img", &ver, nullptr, nullptr), 0);
    uint8_t n = 0, list[16], map[16];
    ASSERT_EQ(wcr_dll_group_get_err_ep_arr(2, &n, list, map), 0);
    EXPECT_EQ(n, 1);
}

TEST_F(OnWfs, VotingWritesInSectors)
{
    ASSERT_TRUE(vote::write_disk(fake::wfs_root() + "/vote.img", vote::DiskShape()));
    ASSERT_EQ(vtd_sys_open("$/vote.img", 1), 0);
    int before = fake::calls("wfs:write_by_offset");
    vtd_blk_info blk{};
    blk.ep_seqno = 1;
    ASSERT_EQ(vtd_blk_info_flush(0, 1, &blk), 0);
    EXPECT_EQ(fake::calls("wfs:write_by_offset") - before, 8192 / 512);
    vtd_blk_info back;
    ASSERT_EQ(vtd_blk_info_get(0, 1, &back), 0);
    EXPECT_EQ(back.link_lost_mark, 1);
}

} // namespace
