// The storage checksum against a CRC-16/ARC written bit by bit, and the
// block rules that rest on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "wv/wcr.h"

namespace
{

uint32_t sum(const std::string &s)
{
    return wv::wcr::storage_checksum(s.data(), static_cast<uint32_t>(s.size()));
}

TEST(StorageChecksum, KnownVectorsAndOracle)
{
    EXPECT_EQ(sum("abc"), 0x80009618u);
    // Zeros after the range leave the CRC run from the end unchanged; zeros
    // in front do not.
    EXPECT_EQ(sum(std::string("abc\0\0\0\0", 7)), 0x80009618u);
    EXPECT_NE(sum(std::string("\0abc", 4)), 0x80009618u);
    const std::vector<std::string> texts = {"", "a", "123456789", std::string(4092, 'x'),
                                            std::string("\xff\x00\x80", 3)};
    for (const std::string &t : texts) {
        auto *p = reinterpret_cast<const uint8_t *>(t.data());
        EXPECT_EQ(sum(t), disk::oracle(p, t.size())) << t.size();
    }
    uint8_t d[30] = {'a', 'b', 'c'};
    // The descriptor rule over "abc": low 16 bits plus 0x1111.
    EXPECT_EQ(static_cast<uint16_t>((wv::wcr::storage_checksum(d, 3) & 0xFFFF) + 0x1111), 0xA729);
}

TEST(StorageChecksum, CheckAtOffset)
{
    std::vector<uint8_t> b(512, 0x33);
    disk::seal(b.data(), 508);
    EXPECT_EQ(wcr3_check_chksum(b.data(), 508), 1);
    EXPECT_EQ(vtdsk3_check_chksum(b.data(), 508), 1);
    b[0] ^= 1;
    EXPECT_EQ(wcr3_check_chksum(b.data(), 508), 0);
    EXPECT_EQ(wcr3_check_chksum(nullptr, 508), 0);
}

// An endpoint block sealed over 65,532 bytes passes the 4,092-byte check of
// a version-1 reader while bytes 4,092.. are zero, and fails once one is not.
TEST(StorageChecksum, EndpointBlockRule)
{
    disk::Ep e{0, 0, "EP01"};
    std::vector<uint8_t> b = disk::ep_block(e, 0);
    EXPECT_EQ(wcr_ep_get_ep_checksum(b.data()), wv::wcr::storage_checksum(b.data(), 4092));
    b[30000] = 1;
    disk::seal(b.data(), 65532);
    EXPECT_NE(wcr_ep_get_ep_checksum(b.data()), wv::wcr::storage_checksum(b.data(), 4092));
}

} // namespace
