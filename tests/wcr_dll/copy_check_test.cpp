// Copy checks of mirrored registry and voting disks over sparse test copies,
// and the old single-disk layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../os/file/io_fault.h"
#include "../pub/elog/elog_fixture.h"
#include "disk_fixture.h"
#include "wv/os_file.h"
#include "wv/wcr.h"

namespace
{

using disk::CopySpec;
using disk::Fault;

// The elog fixture lets logged() search the log text. handles_ holds the open copies in copy
// order, and check() passes them to wcr3_wcrv_check_and_get, storing its outputs in the members
// below.
class CopyCheck : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        // The base fixture is set up before logging is enabled. TearDown runs in reverse: faults
        // are reset, handles closed, then the base torn down.
        ElogFixture::SetUp();
        enable();
    }
    void TearDown() override
    {
        iofault::reset();
        close_all();
        ElogFixture::TearDown();
    }
    std::string path(int i) const { return dir_.file("c" + std::to_string(i) + ".asm"); }
    // Writes copies 0..n-1 of one disk group; faults[i] and images[i] per copy.
    void make(size_t n, const std::vector<Fault> &faults = {}, const std::string &images = "")
    {
        // Closes the previous set first, so each make starts a fresh set of n copies. Missing
        // faults default to none and missing images to 'A', so make(3, {}, "ABA") writes images A,
        // B, A.
        close_all();
        for (size_t i = 0; i < n; i++) {
            CopySpec s;
            s.index = static_cast<uint16_t>(i);
            s.copy_count = static_cast<uint16_t>(n);
            s.fault = i < faults.size() ? faults[i] : Fault::none;
            s.image = i < images.size() ? images[i] : 'A';
            ASSERT_TRUE(disk::write_copy(path(static_cast<int>(i)), s));
            // Opened in index order, so handle i is copy i.
            open_one(path(static_cast<int>(i)));
        }
    }
    void close_all()
    {
        for (os_file_handle h : handles_)
            os_file_close(h);
        handles_.clear();
    }
    void open_one(const std::string &p)
    {
        os_file_handle h = os_file_open_real(p.c_str(), 4, 0, __FILE__, __LINE__);
        ASSERT_NE(h, -1);
        handles_.push_back(h);
    }
    // offsets_ is sized 5 whatever the handle count. version_ is reset so a stale value cannot
    // pass. source_ starts at 99 so a test can tell whether the call wrote it.
    int32_t check(int32_t compare = 1)
    {
        offsets_.assign(5, 0);
        version_ = 0;
        return wcr3_wcrv_check_and_get(static_cast<uint32_t>(handles_.size()), handles_.data(),
                                       offsets_.data(), &index_, &cfg_, &version_, &unit_, compare,
                                       &source_);
    }
    bool logged(const std::string &text) const
    {
        return read_log().find(text) != std::string::npos;
    }

    std::vector<os_file_handle> handles_;
    std::vector<int64_t> offsets_;
    uint16_t index_ = 0;
    uint32_t cfg_ = 0, version_ = 0, unit_ = 0, source_ = 99;
};

// For n = 1..3 every copy's image lies at 8 MiB, and index_ ends as n - 1, the index of the last
// copy.
TEST_F(CopyCheck, GoodSetsReportWhereTheImageLies)
{
    for (size_t n = 1; n <= 3; n++) {
        make(n);
        ASSERT_EQ(check(), 0) << n;
        EXPECT_EQ(offsets_[0], 8 << 20);
        EXPECT_EQ(offsets_[n - 1], 8 << 20);
        EXPECT_EQ(version_, 0x3001u);
        EXPECT_EQ(unit_, 1u << 20);
        EXPECT_EQ(cfg_, 1u);
        EXPECT_EQ(index_, n - 1);
        EXPECT_EQ(source_, 0u);
    }
}

// One copy in a set of copies carries the fault, and code is the refusal expected for it.
struct FaultCase {
    const char *name;
    size_t copies;
    size_t at; // the copy that carries the fault
    Fault fault;
    int32_t code;
};

// Each case rebuilds the set with just one faulted copy. A bad copy header gives -13217 among two
// copies but -13218 when it is the only copy.
TEST_F(CopyCheck, EachRefusalWithItsCode)
{
    const FaultCase cases[] = {
        {"copy checksum among two", 2, 1, Fault::copy_checksum, -13217},
        {"lone copy checksum takes the old path", 1, 0, Fault::copy_checksum, -13218},
        {"old magic among two", 2, 1, Fault::copy_magic, -13217},
        {"copy index 0xFFFF", 2, 1, Fault::copy_index_ffff, -11055},
        {"copy index 5", 2, 1, Fault::copy_index_5, -11009},
        {"kind 125", 2, 0, Fault::copy_kind, -11009},
        {"copy state 2", 2, 1, Fault::copy_state, -11009},
        {"unit size differs", 2, 1, Fault::unit_mib_2, -11009},
        {"unit size 0", 1, 0, Fault::unit_mib_0, -11009},
        {"group checksum", 2, 1, Fault::group_checksum, -13217},
        {"group header type", 2, 0, Fault::group_type, -11009},
        {"group id differs from copy header", 2, 1, Fault::group_id, -11009},
        {"group unit size", 2, 1, Fault::group_unit, -11009},
        {"copy-set version differs", 2, 1, Fault::set_version, -11009},
        {"limit word of the last copy", 2, 1, Fault::limit_word, -11009},
        {"no directory entry passes", 2, 0, Fault::dir_all_bad, -13217},
        {"descriptor checksum", 1, 0, Fault::xdesc_checksum, -13217},
        {"descriptor of another file", 1, 0, Fault::xdesc_owner, -13217},
        {"descriptor not a first unit", 1, 0, Fault::xdesc_start_flag, -13217},
    };
    for (const FaultCase &c : cases) {
        std::vector<Fault> faults(c.copies, Fault::none);
        faults[c.at] = c.fault;
        make(c.copies, faults);
        EXPECT_EQ(check(), c.code) << c.name;
    }
    // The descriptor cases leave the reader's checksum message, with its computed value, in the
    // log.
    EXPECT_TRUE(logged("wcr3_read_xdesc_on_disk checksum fail calc chksum:"));
}

TEST_F(CopyCheck, CountsAndRepeatedIndexes)
{
    make(1);
    // A count of 0 is refused with -11061 before any handle is read.
    EXPECT_EQ(wcr3_wcrv_check_and_get(0, handles_.data(), nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 0, nullptr),
              -11061);
    // Six copies are refused with the same -11061, while counts 1 to 5 pass in these tests.
    os_file_handle six[6] = {handles_[0], handles_[0], handles_[0],
                             handles_[0], handles_[0], handles_[0]};
    EXPECT_EQ(
        wcr3_wcrv_check_and_get(6, six, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
        -11061);
    // The same copy twice claims its index twice.
    open_one(path(0));
    // Copy 0 opened twice gives the same -11055 as a copy index of 0xFFFF.
    EXPECT_EQ(check(), -11055);
}

TEST_F(CopyCheck, ReadFailureStopsAtOnce)
{
    make(2);
    // The first read on copy 1 fails, and the check returns -4601.
    iofault::on_path(path(1), iofault::Op::read, 1, -1);
    EXPECT_EQ(check(), -4601);
}

TEST_F(CopyCheck, MajorityComparison)
{
    // With compare on, source_ names the copy whose image is taken: "BAA" gives 1, the first copy
    // of the majority A. Ties ("AABB", "AB") are refused with -13217, and "ABCAA" passes with A
    // holding three of five.
    struct {
        const char *images;
        int32_t code;
        uint32_t source;
    } cases[] = {
        {"ABA", 0, 0},     {"BAA", 0, 1},   {"AABB", -13217, 0},
        {"AB", -13217, 0}, {"AAAAA", 0, 0}, {"ABCAA", 0, 0},
    };
    for (const auto &c : cases) {
        size_t n = strlen(c.images);
        make(n, {}, c.images);
        EXPECT_EQ(check(), c.code) << c.images;
        if (c.code == 0) {
            EXPECT_EQ(source_, c.source) << c.images;
        }
    }
    // The log names the first pair of copies found to differ.
    EXPECT_TRUE(logged("wcr metadata check fail src_disk_id:0 dst_disk_id:1"));
    // One copy, compare asked: no comparison.
    make(1, {}, "B");
    // A single copy is not compared even with compare set to 1, so source_ stays 0.
    EXPECT_EQ(check(1), 0);
    EXPECT_EQ(source_, 0u);
}

// The voting twin fills one index per copy, so idx[i] becomes i. The preset 9s show it overwrote
// them, and its offset is 16 MiB rather than 8.
TEST_F(CopyCheck, VotingTwinReportsEveryIndex)
{
    make(3);
    uint16_t idx[5] = {9, 9, 9, 9, 9};
    int64_t off[5] = {};
    uint32_t ver = 0, unit = 0, cfg = 0;
    ASSERT_EQ(vtdsk3_wcrv_check_and_get(3, handles_.data(), off, idx, &cfg, &ver, &unit), 0);
    EXPECT_EQ(off[0], 16 << 20);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[2], 2);
    EXPECT_EQ(ver, 0x3001u);
    // A lone bad copy header is refused outright: no old-layout path.
    make(1, {Fault::copy_checksum});
    // Unlike wcr3_wcrv_check_and_get, which returns -13218 for a lone bad header, the twin returns
    // -13217.
    EXPECT_EQ(vtdsk3_wcrv_check_and_get(1, handles_.data(), off, idx, &cfg, &ver, &unit), -13217);
}

// Old layouts return 100 rather than 0. Version 4099 places the image at 8 MiB and 4100 at 9 MiB.
TEST_F(CopyCheck, OldLayoutDisks)
{
    disk::Image im = disk::usual_image();
    struct {
        uint32_t version;
        int64_t offset;
    } cases[] = {{4099, 8 << 20}, {4100, 9 << 20}};
    for (const auto &c : cases) {
        std::string p = dir_.file("old" + std::to_string(c.version));
        ASSERT_TRUE(disk::write_old_registry(p, c.version, im));
        close_all();
        open_one(p);
        EXPECT_EQ(check(), 100);
        EXPECT_EQ(version_, c.version);
        EXPECT_EQ(offsets_[0], c.offset);
    }
    // The same old disk beside a copy fails.
    make(1);
    open_one(dir_.file("old4099"));
    EXPECT_EQ(check(), -13217);
    // Its repeat at 1 MiB unreadable: a read error.
    close_all();
    open_one(dir_.file("old4100"));
    // The second read on the 4100 disk fails, giving -4601 and not a refusal code.
    iofault::on_path(dir_.file("old4100"), iofault::Op::read, 2, -1);
    EXPECT_EQ(check(), -4601);
    iofault::clear_paths();
    // A disk version the old path does not know.
    std::string p = dir_.file("old4098");
    ASSERT_TRUE(disk::write_old_registry(p, 4098, im));
    close_all();
    open_one(p);
    // Version 4098 is refused with -13218, the code for a layout the old path does not handle.
    EXPECT_EQ(check(), -13218);
}

TEST_F(CopyCheck, OldHeaderSector)
{
    int64_t off = 0;
    uint32_t ver = 0;
    // Fed a header sector with 126 and 4100, the old check reports 100, offset 9 MiB and version
    // 4100. With 125 or a false third argument it returns -13217.
    EXPECT_EQ(wcr3_old_wcr_check_and_get(disk::old_header(126, 4100).data(), &off, &ver), 100);
    EXPECT_EQ(off, 9 << 20);
    EXPECT_EQ(ver, 4100u);
    EXPECT_EQ(wcr3_old_wcr_check_and_get(disk::old_header(125, 4099).data(), &off, &ver), -13217);
    EXPECT_EQ(wcr3_old_wcr_check_and_get(disk::old_header(126, 4099, false).data(), &off, &ver),
              -13217);
    EXPECT_EQ(wcr3_old_wcr_check_and_get(disk::old_header(126, 0x3001).data(), &off, &ver), -13218);
    // The extra 1 MiB for 4100 matches the 9 MiB versus 8 MiB offsets seen in OldLayoutDisks.
    EXPECT_EQ(wcr3_get_old_disk_offset(4100), 0x100000u);
    EXPECT_EQ(wcr3_get_old_disk_offset(4099), 0u);
}

TEST_F(CopyCheck, DescriptorReads)
{
    make(1);
    // sec is a 512-byte aligned sector buffer the reader fills, and d is set to the descriptor it
    // finds.
    alignas(512) uint8_t sec[512];
    const uint8_t *d = nullptr;
    EXPECT_EQ(wcr3_read_xdesc_on_disk(handles_[0], disk::kRegExtent, sec, &d, 1 << 20), 0);
    ASSERT_NE(d, nullptr);
    // The little-endian 16-bit field at byte 24 reads 8 for the registry extent and 13 for the
    // voting extent.
    EXPECT_EQ(wv::load_le16(d + 24), 8);
    EXPECT_EQ(vtdsk3_read_xdesc_on_disk(handles_[0], disk::kVoteExtent, sec, &d, 1 << 20), 0);
    EXPECT_EQ(wv::load_le16(d + 24), 13);
    // A unit size of 0 would divide by zero; a descriptor past the file end
    // is a read error.
    EXPECT_EQ(wcr3_read_xdesc_on_disk(handles_[0], 8, sec, &d, 0), -11009);
    EXPECT_EQ(wcr3_read_xdesc_on_disk(handles_[0], 40000, sec, &d, 1 << 20), -4601);
}

TEST_F(CopyCheck, QuickProbe)
{
    // The probe works on a path rather than a handle, and returns 1 with group id 7 and copy count
    // 2 for a good copy.
    make(2);
    uint32_t gid = 0;
    uint16_t count = 0;
    EXPECT_EQ(wcr3_dll_is_wcrv_asmdisk(path(0).c_str(), &gid, &count), 1);
    EXPECT_EQ(gid, 7u);
    EXPECT_EQ(count, 2);
    // Every failing probe below returns 0 rather than a negative code: a name that is not a file,
    // a 1 MiB file, a zero unit size, and a missing file.
    EXPECT_EQ(wcr3_dll_is_wcrv_asmdisk("+DATA/x.asm", &gid, &count), 0);
    std::string small = dir_.file("small.asm");
    {
        // The inner scope closes the 1 MiB file before it is probed.
        disk::File f(small, 1 << 20);
        ASSERT_TRUE(f.ok());
    }
    EXPECT_EQ(wcr3_dll_is_wcrv_asmdisk(small.c_str(), &gid, &count), 0);
    CopySpec s;
    // A default spec writes copy 0 of one, with a unit size of 0.
    s.fault = Fault::unit_mib_0;
    ASSERT_TRUE(disk::write_copy(dir_.file("zero.asm"), s));
    EXPECT_EQ(wcr3_dll_is_wcrv_asmdisk(dir_.file("zero.asm").c_str(), &gid, &count), 0);
    EXPECT_EQ(wcr3_dll_is_wcrv_asmdisk(dir_.file("missing.asm").c_str(), &gid, &count), 0);
}

} // namespace
