// A control file on the storage manager with three mirror copies: a damaged
// copy 0 is passed over for copy 1, and a write goes in place.
#include <dirent.h>
#include <gtest/gtest.h>

#include "../../os/file/fake_storage.h"
#include "ctl_test_util.h"
#include "wv/os_file.h"

namespace ctl_copies_test
{
namespace
{

using namespace ctltest;

// The stand-in keeps one file for every copy: each open asks for the number
// of copies first, so the first attempt finds the file damaged and every
// later one finds it whole, as copy 0 bad and copy 1 good would be.
std::string g_file;
std::string g_good;
int g_asks;

int32_t three_copies(void *, os_file_handle, int16_t *copies, uint8_t *flag, char *, int32_t *)
{
    *copies = 3;
    if (flag != nullptr)
        *flag = 1;
    if (g_good.empty()) // a test without the staged file
        return 0;
    std::string now = g_good;
    if (g_asks++ == 0)
        now[CTL_HEADER_LEN + 100] ^= 0x40;
    wvtest::write_file(g_file, now);
    return 0;
}

class CtlCopies : public CtlFiles
{
  protected:
    void SetUp() override
    {
        CtlFiles::SetUp();
        fake::install(dir_.file("storage"), 0x3001);
        os_asm3_fun_reg(nullptr, three_copies, nullptr, nullptr, nullptr);
        mkdir((fake::asm_root() + "/DATA").c_str(), 0755);
        g_file = fake::asm_root() + "/DATA/wv.ctl";
        g_asks = 0;
        g_good.clear();
    }
    void TearDown() override
    {
        os_asm3_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr);
        fake::uninstall();
        CtlFiles::TearDown();
    }
};

TEST_F(CtlCopies, DamagedFirstCopyIsPassedOver)
{
    InfoPtr info(small_info());
    std::vector<uint8_t> img = image_of(info.get());
    g_good.assign(img.begin(), img.end());
    wvtest::write_file(g_file, g_good);

    ctl_info *out = nullptr;
    ASSERT_EQ(ctl_read_from_file("+DATA/wv.ctl", &out, 0), 0);
    EXPECT_EQ(g_asks, 2);
    EXPECT_EQ(out->n_copy, 3);
    EXPECT_TRUE(same_info(info.get(), out));
    ctl_info_destory_low(out);

    // Every copy damaged: -105 after the third.
    g_asks = 0;
    g_good[CTL_HEADER_LEN + 5] ^= 1;
    EXPECT_EQ(ctl_read_from_file("+DATA/wv.ctl", &out, 0), -105);
    EXPECT_EQ(g_asks, 3);
}

TEST_F(CtlCopies, WriteInPlaceReadsBack)
{
    InfoPtr info(small_info());
    std::vector<uint8_t> img = image_of(info.get());
    g_good.assign(img.begin(), img.end());
    g_asks = 1; // whole from the start
    wvtest::write_file(g_file, g_good);
    info->oguid = 4242;
    ASSERT_EQ(ctl_write_to_file(nullptr, "+DATA/wv.ctl", info.get()), 0);
    std::vector<uint8_t> now = image_of(info.get());
    EXPECT_EQ(wvtest::read_file(g_file), std::string(now.begin(), now.end()));
}

TEST_F(CtlCopies, BackupsOnSharedStorageArePruned)
{
    ini_set_str_value(WVINI_IDX_CTL_BAK_PATH, "+DATA/bak");
    InfoPtr info(small_info());
    const std::string path = dir_.file("wv.ctl");
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(ctl_write_to_file(nullptr, path.c_str(), info.get()), 0);
    // CTL_BAK_NUM 2: pruned to two before each new one.
    int n = 0;
    if (DIR *d = opendir((fake::asm_root() + "/DATA/bak").c_str())) {
        while (dirent *e = readdir(d))
            n += strncmp(e->d_name, "wv_", 3) == 0;
        closedir(d);
    }
    EXPECT_EQ(n, 3);
}

} // namespace
} // namespace ctl_copies_test
