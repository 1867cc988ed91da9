// Field accessors of the registry blocks, read over blocks laid out by the
// test formatter (an independent writer of the layout).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../wcr_dll/disk_fixture.h"
#include "wv/wcr3.h"

namespace
{

// Reads a header, a group and an endpoint block laid out by the formatter through the getters,
// then builds a group block with the setters alone and compares it byte for byte with the
// formatter's block.
TEST(Wcr3Block, HeaderGroupAndEndpointFields)
{
    disk::Image im = disk::usual_image();
    im.version = 259; // the mode field is read as stored, whatever the version
    std::vector<uint8_t> h = disk::header_block(im);
    EXPECT_EQ(wcr3_ctl_hdr_get_sig(h.data()), 0x57764852u);
    EXPECT_EQ(wcr3_ctl_hdr_get_ver(h.data()), 259);
    EXPECT_EQ(wcr3_ctl_hdr_get_n_group(h.data()), 3);
    // The header checksum covers the first 4092 bytes of the 4096-byte block, and the independent
    // oracle has to agree with what the getter reads.
    EXPECT_EQ(wcr3_ctl_hdr_get_checksum(h.data()), disk::oracle(h.data(), 4092));
    EXPECT_EQ(wcr3_ctl_hdr_get_oguid(h.data()), 4567);
    EXPECT_EQ(wcr3_ctl_hdr_get_wcr_mode(h.data()), 1);
    char path[256];
    wcr3_hdr_get_vtd_path(h.data(), path);
    EXPECT_STREQ(path, "/shared/vote");

    // Only the group at index 2 of the usual image is decoded here. Its type, timestamp and
    // disk-check count come from that image.
    std::vector<uint8_t> g = disk::group_block(im.groups[2]);
    EXPECT_EQ(wcr3_grp_get_group_type(g.data()), 4);
    EXPECT_EQ(wcr3_grp_get_timestamp(g.data()), 3u);
    EXPECT_EQ(wcr3_grp_get_disk_check_err_count(g.data()), 120u);
    EXPECT_EQ(wcr3_grp_get_checksum(g.data()), disk::oracle(g.data(), 4092));
    // Setters land where the formatter puts the fields.
    std::vector<uint8_t> w(4096);
    // The failed list holds 2 and 0xFF while its count is set to 0, so the setter has to store all
    // 16 bytes whatever the count says.
    const uint8_t eps[16] = {0, 1, 2}, errs[16] = {2, 0xFF};
    wcr3_grp_set_group_type(w.data(), 4);
    wcr3_grp_set_grp_name(w.data(), "GRP_DB");
    wcr3_grp_set_n_ep(w.data(), 3);
    wcr3_grp_set_ep_arr(w.data(), eps);
    wcr3_grp_set_err_n_ep(w.data(), 0);
    wcr3_grp_set_err_ep_arr(w.data(), errs);
    wcr3_grp_set_disk_check_err_count(w.data(), 120);
    wcr3_grp_set_timestamp(w.data(), 3);
    // This group has an empty failed list, so the formatter leaves at offset 148 none of the bytes
    // the setter wrote; the next line adds them.
    disk::Group same{4, "GRP_DB", {0, 1, 2}, {}, 120, {}};
    std::vector<uint8_t> want = disk::group_block(same);
    memcpy(want.data() + 148, errs, 16); // the failed list beyond its count
    // The checksum is set last because it covers bytes 0..4091. A field set after it would leave
    // the stored value stale.
    wcr3_grp_set_checksum(w.data(), disk::oracle(w.data(), 4092));
    // The copy into offset 148 changed bytes that the checksum covers, so the expected block's
    // checksum is computed again.
    want[4092] = want[4093] = want[4094] = want[4095] = 0;
    wv::store_le<uint32_t>(want.data() + 4092, disk::oracle(want.data(), 4092));
    // Equality of all 4096 bytes shows that each setter writes only its own field.
    EXPECT_EQ(w, want);
    char name[128];
    wcr3_grp_get_grp_name(w.data(), name);
    EXPECT_STREQ(name, "GRP_DB");
    uint8_t list[16];
    wcr3_grp_get_ep_arr(w.data(), list);
    EXPECT_EQ(memcmp(list, eps, 16), 0);
    wcr3_grp_get_err_ep_arr(w.data(), list);
    EXPECT_EQ(memcmp(list, errs, 16), 0);
    EXPECT_EQ(wcr3_grp_get_n_ep(w.data()), 3);
    EXPECT_EQ(wcr3_grp_get_err_n_ep(w.data()), 0);

    // Endpoint blocks are 65536 bytes with the checksum over the first 65532. Fields not set here,
    // such as the listener port and the shared-memory key, come from the formatter.
    disk::Ep e{1, 7, "EP02", "[fe80::1]"};
    e.vip = "10.1.1.1";
    e.check_port = 6000;
    std::vector<uint8_t> b = disk::ep_block(e, 2);
    EXPECT_EQ(wcr3_ep_get_ep_seqno(b.data()), 7);
    EXPECT_EQ(wcr3_ep_get_ep_lsnr_port(b.data()), 5236);
    EXPECT_EQ(wcr3_ep_get_ep_check_port(b.data()), 6000);
    EXPECT_EQ(wcr3_ep_get_timestamp(b.data()), 9u);
    EXPECT_EQ(wcr3_ep_get_ep_shm_key(b.data()), 0x1234u);
    EXPECT_EQ(wcr3_ep_get_ep_shm_size(b.data()), 64u);
    EXPECT_EQ(wcr3_ep_get_ep_checksum(b.data()), disk::oracle(b.data(), 65532));
    char text[256];
    wcr3_ep_get_ep_name(b.data(), text);
    EXPECT_STREQ(text, "EP02");
    wcr3_ep_get_ep_hostname(b.data(), text);
    EXPECT_STREQ(text, "[fe80::1]");
    wcr3_ep_get_ep_vip(b.data(), text);
    EXPECT_STREQ(text, "10.1.1.1");
    wcr3_ep_get_asm_load_path(b.data(), text);
    EXPECT_STREQ(text, "+DATA/asm");
    wcr3_ep_get_wcr_bak_path(b.data(), text);
    EXPECT_STREQ(text, "/bak");
}

} // namespace
