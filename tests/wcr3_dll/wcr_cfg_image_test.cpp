// The registry image written from a configuration onto three mirrored
// copies and read back through both readers; a copy failing mid-write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../wcr_dll/disk_fixture.h"
#include "wv/os_file.h"
#include "wv/wcr.h"
#include "wv/wcr_cfg.h"
#include "wv_test.h"

namespace
{

const std::string kCfg = "WCR_N_GRP = 2\nWCR_OGUID = 77\nWCR_VTD_PATH = /dev/vtd\n"
                         "[GRP]\nWCR_GRP_TYPE = CSS\nWCR_GRP_NAME = GRP_CSS\nWCR_GRP_N_EP = 2\n"
                         "[GRP_CSS]\nWCR_EP_NAME = CSS0\n[GRP_CSS]\nWCR_EP_NAME = CSS1\n"
                         "[GRP]\nWCR_GRP_TYPE = ASM\nWCR_GRP_NAME = GRP_ASM\nWCR_GRP_N_EP = 2\n"
                         "[GRP_ASM]\nWCR_EP_NAME = ASM0\nWCR_EP_HOST = 10.0.1.5\n"
                         "WCR_EP_PORT = 5000\nWCR_EP_SHM_KEY = 9\nWCR_EP_SHM_SIZE = 100\n"
                         "[GRP_ASM]\nWCR_EP_NAME = ASM1\nWCR_EP_HOST = 10.0.1.6\n"
                         "WCR_EP_PORT = 5000\nWCR_EP_SHM_KEY = 9\nWCR_EP_SHM_SIZE = 100\n";

constexpr uint64_t kImage = uint64_t(disk::kRegExtent) << 20;

class WcrImage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            paths_.push_back(dir_.file("c" + std::to_string(i) + ".asm"));
        }
        for (int i = 0; i < 3; ++i) {
            disk::CopySpec s;
            s.index = uint16_t(i);
            s.copy_count = 3;
            s.slots = paths_;
            ASSERT_TRUE(disk::write_copy(paths_[i], s));
        }
        // A password blob and a stale header on the first copy only.
        std::vector<uint8_t> blob(48, 0xB7);
        ASSERT_TRUE(disk::patch(paths_[0], kImage + 274, blob.data(), blob.size()));
        std::string p = dir_.file("wvwcr_cfg.ini");
        ASSERT_TRUE(wvtest::write_file(p, kCfg));
        ASSERT_EQ(wcr_cfg_sys_init_from_ctl(nullptr, p.c_str(), 0x3001), 0);
    }
    void TearDown() override
    {
        iofault::reset();
        wcr_cfg_sys_destroy();
    }

    int32_t write_all()
    {
        const char *p[3] = {paths_[0].c_str(), paths_[1].c_str(), paths_[2].c_str()};
        return wcr_ctl_write_to_file(3, p, wcr_cfg_sys_get());
    }

    // The copy check over all three copies, comparing their images.
    int32_t compare()
    {
        os_file_handle h[3];
        for (int i = 0; i < 3; ++i) {
            h[i] = os_file_open_real(paths_[i].c_str(), 4, 0, __FILE__, __LINE__);
        }
        int64_t off[3] = {};
        uint32_t version = 0;
        int32_t rc =
            wcr3_wcrv_check_and_get(3, h, off, nullptr, nullptr, &version, nullptr, 1, nullptr);
        for (int i = 0; i < 3; ++i) {
            os_file_close(h[i]);
        }
        return rc;
    }

    std::vector<uint8_t> image(int i) { return disk::read_at(paths_[i], kImage, 0x401000); }

    wvtest::TempDir dir_;
    std::vector<std::string> paths_;
};

TEST_F(WcrImage, ThreeCopiesReadBackEqual)
{
    ASSERT_EQ(write_all(), 0);
    std::vector<uint8_t> first = image(0);
    EXPECT_EQ(first, image(1));
    EXPECT_EQ(first, image(2));
    EXPECT_GE(compare(), 0);
    // The blob of the first copy is on every copy now.
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 274, first.begin() + 322),
              std::vector<uint8_t>(48, 0xB7));
    // The database area holds 16 zero slots.
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 0x301000, first.begin() + 0x401000),
              std::vector<uint8_t>(0x100000, 0));

    // Through the one-copy reader.
    wcr_cfg_sys_destroy();
    ASSERT_EQ(wcr_cfg_sys_init_from_wcr(paths_[1].c_str(), 0x3001), 0);
    wcr_cfg_sys_t *s = wcr_cfg_sys_get();
    EXPECT_EQ(s->oguid, 77);
    EXPECT_STREQ(s->path, "/dev/vtd");
    ASSERT_EQ(s->n_grp_obj, 2u);
    wcr_cfg_grp *asmg = wcr_grp_find_by_type(3, 0);
    ASSERT_NE(asmg, nullptr);
    EXPECT_EQ(asmg->seqno, 1);
    EXPECT_EQ(asmg->wr_cnt, 1u);
    ASSERT_EQ(asmg->ep_lst.count, 2u);
    EXPECT_STREQ(asmg->ep_lst.tail->host, "10.0.1.6");
    EXPECT_EQ(asmg->ep_lst.tail->wr_cnt, 1u);
    // Mirrored copies: every endpoint's load path is the registry path.
    EXPECT_STREQ(asmg->ep_lst.head->asm_load_path, "/dev/vtd");

    // Through the mirrored-copy reader.
    os_file_handle h = os_file_open_real(paths_[2].c_str(), 4, 0, __FILE__, __LINE__);
    wcr_cfg_sys_t other;
    uint64_t at = 0;
    ASSERT_EQ(wcr_cfg_init_from_wcrv(h, 1u << 20, &other, &at), 0);
    os_file_close(h);
    EXPECT_EQ(at, kImage);
    ASSERT_EQ(other.n_grp_obj, 2u);
    EXPECT_STREQ(other.head->name, "GRP_CSS");
    EXPECT_STREQ(other.head->ep_lst.tail->name, "CSS1");
    EXPECT_EQ(other.tail->ep_lst.head->shm_size, 100u);
    wcr_cfg_sys_destroy_low(&other);

    // A second write raises every counter once more; the blob stays.
    ASSERT_EQ(write_all(), 0);
    wcr_cfg_sys_destroy();
    ASSERT_EQ(wcr_cfg_sys_init_from_wcr(paths_[0].c_str(), 0x3001), 0);
    EXPECT_EQ(wcr_grp_find_by_type(2, 0)->wr_cnt, 2u);
    EXPECT_EQ(wcr_grp_find_by_type(2, 0)->ep_lst.head->wr_cnt, 2u);
    uint8_t blob[48];
    char msg[WCR_MSG_MIN];
    uint32_t len = 0;
    ASSERT_EQ(wcr_ctl_read_enc_passwd(paths_[2].c_str(), int64_t(kImage), blob, msg, &len), 0);
    EXPECT_EQ(std::vector<uint8_t>(blob, blob + 48), std::vector<uint8_t>(48, 0xB7));
}

TEST_F(WcrImage, CopyFailingMidWriteIsTheOnlyMixedOne)
{
    ASSERT_EQ(write_all(), 0);
    std::vector<uint8_t> before = image(0);
    // Copy 1's writes (the file layer retries) fail after part of each
    // reached the disk.
    iofault::on_path(paths_[1], iofault::Op::write,
                     iofault::path_calls(paths_[1], iofault::Op::write) + 1, -1, 5, 0x200000);
    EXPECT_EQ(write_all(), -4602);
    iofault::clear_paths();
    // Copy 0 is whole and new, copy 2 whole and old, copy 1 mixed: refused.
    EXPECT_NE(image(0), before);
    EXPECT_EQ(image(2), before);
    EXPECT_NE(image(1), image(0));
    EXPECT_NE(image(1), image(2));
    EXPECT_LT(compare(), 0);
    ASSERT_EQ(write_all(), 0);
    EXPECT_EQ(image(0), image(1));
    EXPECT_EQ(image(0), image(2));
    EXPECT_GE(compare(), 0);
}

TEST_F(WcrImage, RefusedInputs)
{
    std::vector<uint8_t> before = image(0);
    std::string missing = dir_.file("missing.asm");
    const char *p[3] = {paths_[0].c_str(), missing.c_str(), paths_[2].c_str()};
    EXPECT_EQ(wcr_ctl_write_to_file(3, p, wcr_cfg_sys_get()), -2191);
    EXPECT_EQ(image(0), before); // nothing written

    char msg[WCR_MSG_MIN];
    uint32_t len = 0;
    uint8_t blob[48] = {};
    EXPECT_EQ(wcr_ctl_read_enc_passwd(missing.c_str(), 0, blob, msg, &len), -2191);
    EXPECT_EQ(std::string(msg, len), "Invalid file path[" + missing + "]");
    EXPECT_EQ(wcr_ctl_write_enc_passwd(missing.c_str(), 0, blob, msg, &len), -2191);

    // A group block failing its checksum is refused by the readers.
    ASSERT_EQ(write_all(), 0);
    uint8_t x = 0x5A;
    ASSERT_TRUE(disk::patch(paths_[0], kImage + 0x1000 + 40, &x, 1));
    wcr_cfg_sys_destroy();
    os_file_handle h = os_file_open_real(paths_[0].c_str(), 4, 0, __FILE__, __LINE__);
    wcr_cfg_sys_t other;
    EXPECT_EQ(wcr_cfg_init_from_wcrv(h, 1u << 20, &other, nullptr), -13210);
    EXPECT_EQ(other.head, nullptr);
    os_file_close(h);
}

TEST_F(WcrImage, PasswordBlobRoundTrip)
{
    ASSERT_EQ(write_all(), 0);
    uint8_t blob[48];
    for (int i = 0; i < 48; ++i) {
        blob[i] = uint8_t(i * 5);
    }
    char msg[WCR_MSG_MIN];
    uint32_t len = 0;
    ASSERT_EQ(wcr_ctl_write_enc_passwd(paths_[0].c_str(), int64_t(kImage), blob, msg, &len), 0);
    uint8_t back[48] = {};
    ASSERT_EQ(wcr_ctl_read_enc_passwd(paths_[0].c_str(), int64_t(kImage), back, msg, &len), 0);
    EXPECT_EQ(memcmp(blob, back, 48), 0);
    // The header stays sealed: the image still reads back.
    wcr_cfg_sys_destroy();
    EXPECT_EQ(wcr_cfg_sys_init_from_wcr(paths_[0].c_str(), 0x3001), 0);
}

TEST_F(WcrImage, OneCopyWriterLeavesAreasWithoutGroup)
{
    // Mark the database area; the one-copy writer has no database group to
    // put there, so the mark stays, while the other areas are written.
    std::vector<uint8_t> mark(0x100000, 0xD5);
    ASSERT_TRUE(disk::patch(paths_[0], kImage + 0x301000, mark.data(), mark.size()));
    os_file_handle h = os_file_open_real(paths_[0].c_str(), 4, 0, __FILE__, __LINE__);
    ASSERT_EQ(wcr_ctl_write_to_file_low(h, int64_t(kImage), wcr_cfg_sys_get()), 0);
    os_file_close(h);
    std::vector<uint8_t> img = image(0);
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + 0x301000, img.end()), mark);
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + 274, img.begin() + 322),
              std::vector<uint8_t>(48, 0xB7));
    wcr_cfg_sys_t other;
    h = os_file_open_real(paths_[0].c_str(), 4, 0, __FILE__, __LINE__);
    ASSERT_EQ(wcr_cfg_init_from_wcrv(h, 1u << 20, &other, nullptr), 0);
    os_file_close(h);
    EXPECT_STREQ(other.tail->ep_lst.tail->name, "ASM1");
    EXPECT_EQ(other.tail->wr_cnt, 1u);
    wcr_cfg_sys_destroy_low(&other);
}

} // namespace
