// Copy checks of mirrored registry and voting disks, and the old single-disk
// header check.
#include <string.h>

#include "base/codec.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/os_file.h"
#include "wv/wcr.h"

using namespace wv::wcr;

namespace
{

// Result codes returned by the checks below. 0 means a pass, and the old single-disk path returns
// 100.
constexpr int32_t kReadError = -4601;
constexpr int32_t kChecksum = -13217;
constexpr int32_t kVersion = -13218;
constexpr int32_t kField = -11009;
constexpr int32_t kCopyIndex = -11055;
constexpr int32_t kCount = -11061;

// Treats only a return of 1 from os_file_read_by_offset as success.
bool read_at(os_file_handle h, uint64_t off, uint8_t *buf, uint32_t n)
{
    return os_file_read_by_offset(h, static_cast<int64_t>(off), buf, n) == 1;
}

// Reads the whole sector that holds descriptor x into sector, decodes the 32 bytes at the
// descriptor's place in it, and compares the stored checksum with xdesc_checksum. On success
// *desc, if given, points into sector, so it is valid only until that buffer is read into again.
int32_t read_xdesc(const char *who, os_file_handle h, uint32_t x, uint8_t *sector,
                   const uint8_t **desc, uint32_t unit_bytes)
{
    uint64_t off;
    if (!xdesc_offset(x, unit_bytes, off))
        return kField;
    // Rounds down to the sector start because reads are made a whole sector at a time. The mask
    // needs kSector to be a power of two. Example with a 512-byte sector: off 1,300 gives base
    // 1,024, and the descriptor starts 276 bytes into the buffer.
    uint64_t base = off & ~static_cast<uint64_t>(kSector - 1);
    if (!read_at(h, base, sector, kSector))
        return kReadError;
    const uint8_t *d = sector + (off - base);
    XDesc xd;
    // A decode failure is reported with the same code as a checksum mismatch.
    if (!decode_xdesc(d, 32, xd))
        return kChecksum;
    uint16_t calc = xdesc_checksum(d);
    if (calc != xd.checksum) {
        elog_report_ex(ELOG_ERROR, "%s checksum fail calc chksum:%d read chksum:%d.\n", who, calc,
                       xd.checksum);
        return kChecksum;
    }
    if (desc != nullptr)
        *desc = d;
    return 0;
}

// Holds what differs between the registry check and the voting-disk check: the log prefix for
// descriptor checksum failures, the first of the five directory entries searched, and whether the
// registry-only rules apply.
struct Side {
    const char *xdesc_name;
    uint16_t first_entry; // 8 registry, 13 voting area
    // When true, check_set skips the old-layout fallback, the version override and the image vote.
    bool voting;
};

// The per-copy header checks (steps 2.2 to 2.5) shared by both sides; old
// layouts are told apart by the caller. Returns 0 or a code; 1 asks the
// registry side to take the old-layout path.
int32_t check_copy(const Side &side, uint32_t n, uint32_t p, const uint8_t *s0, os_file_handle h,
                   uint8_t *gsec, uint32_t &unit_bytes, uint16_t &unit_mib, uint32_t &set_version,
                   const bool *seen, GroupHdr &g, uint16_t &index_out)
{
    CopyHdr c;
    if (!decode_copy_hdr(s0, kSector, c))
        return kChecksum;
    // The copy header checksum covers the first 252 bytes of sector 0.
    bool sum_ok = checksum_ok(s0, 252);
    if (!side.voting) {
        // On the registry side, a bad checksum with exactly one disk returns 1 so the caller can
        // try the old header. With more disks it is an error.
        if (!sum_ok)
            return n == 1 ? 1 : kChecksum;
        // An old magic is accepted only on a lone disk whose version is one of the two old
        // versions.
        if (c.magic == kOldMagic)
            return (n == 1 && (c.version == kOldVersion1 || c.version == kOldVersion2)) ? 1
                                                                                        : kChecksum;
    } else if (!sum_ok) {
        return kChecksum;
    }
    if (c.version != kStorageVersion3 || c.magic != kCopyMagic)
        return kChecksum;
    // A registry copy with index 0xFFFF gets the copy-index code. This test comes before the range
    // test, which would otherwise report it as a field error.
    if (c.copy_index == 0xFFFF && c.kind == kKindRegistry)
        return kCopyIndex;
    // Indexes 0 to 4 fit the five-slot seen array that the caller keeps.
    if (c.copy_index > 4 || c.kind != kKindRegistry)
        return kField;
    // Two disks that claim the same copy index make the set invalid.
    if (seen[c.copy_index])
        return kCopyIndex;
    if (p == 0) {
        // A unit of 0 MiB would make every later offset 0 and the descriptor
        // position divide by zero.
        if (c.unit_mib == 0)
            return kField;
        unit_mib = c.unit_mib;
        // The first disk fixes the unit size for the set, and every later disk must match it.
        // Example: unit_mib 4 gives 4 << 20 = 4,194,304 bytes.
        unit_bytes = static_cast<uint32_t>(c.unit_mib) << 20;
    } else if (c.unit_mib != unit_mib) {
        return kField;
    }
    if (c.state != 1)
        return kField;
    // The group header is read at byte unit_bytes, the start of the second unit.
    if (!read_at(h, unit_bytes, gsec, kSector))
        return kReadError;
    if (!checksum_ok(gsec, 508) || !decode_group_hdr(gsec, kSector, g))
        return kChecksum;
    // The group header must agree with the copy header on group id and unit size.
    if (g.type != 2 || g.kind != kKindRegistry || g.group_id != c.group_id ||
        g.unit_mib != c.unit_mib)
        return kField;
    // The set version is also taken from the first disk and then required of the rest.
    if (p == 0)
        set_version = g.set_version;
    else if (g.set_version != set_version)
        return kField;
    index_out = c.copy_index;
    return 0;
}

// Step 3: the first directory entry of the side's range that passes gives
// the image (or voting area) offset.
int32_t find_file(const Side &side, os_file_handle h, const GroupHdr &g, uint32_t unit_bytes,
                  uint8_t *sec, uint64_t &offset)
{
    if (g.limit > 4)
        return kField;
    // The directory starts dir_unit units into the disk, and 1-based entry k is read from sector k
    // - 1 of it. Example: on the registry side with 4 MiB units and dir_unit 3, entry 8 is read at
    // 12 MiB plus 7 sectors.
    uint64_t dir = static_cast<uint64_t>(g.dir_unit) * unit_bytes;
    // Tries entries first_entry to first_entry + 4. An entry that fails its own checks is skipped,
    // but a read error or a descriptor checksum failure ends the search.
    for (uint16_t k = side.first_entry; k < side.first_entry + 5; k++) {
        if (!read_at(h, dir + static_cast<uint64_t>(k - 1) * kSector, sec, kSector))
            return kReadError;
        DirEntry e;
        if (!checksum_ok(sec, 508) || !decode_dir_entry(sec, kSector, e) || e.number != k ||
            e.limit > 4)
            continue;
        const uint8_t *d = nullptr;
        // This reuses sec for the descriptor read, which is possible because the entry has already
        // been decoded into e.
        int32_t rc = read_xdesc(side.xdesc_name, h, e.first_extent, sec, &d, unit_bytes);
        if (rc != 0)
            return rc;
        XDesc x;
        if (!decode_xdesc(d, 32, x))
            continue;
        // The descriptor's owner must be one of this side's five entry numbers, and its three
        // flags must be clear.
        if (x.owner < side.first_entry || x.owner > side.first_entry + 4 || x.flag1 != 0 ||
            x.flag2 != 0 || x.flag3 != 0)
            continue;
        // The offset is the byte at which the entry's first extent unit starts.
        offset = static_cast<uint64_t>(e.first_extent) * unit_bytes;
        return 0;
    }
    return kChecksum;
}

// Majority comparison of the copies' images; the position of the winning
// source, or -13217 / -503.
int32_t compare_images(uint32_t n, const os_file_handle *handles, uint64_t offset,
                       const uint16_t *indexes, uint32_t &source)
{
    // One aligned block holds both image buffers. Each buffer is followed by 4 KiB of slack, so b
    // starts kImageSize + 4 KiB after a.
    AlignedBuf block;
    if (!block.reset(2ull * kImageSize + 0x2000, 4096))
        return -503;
    uint8_t *a = block.data();
    uint8_t *b = a + kImageSize + 0x1000;
    // A source wins once more than n / 2 copies, itself included, hold identical images. Example:
    // n = 3 needs agree = 2, and n = 4 needs 3.
    uint32_t majority = n / 2;
    for (uint32_t s = 0; s < n; s++) {
        // The last copy is never tried as a source because no copies are left after it to agree
        // with it.
        if (s == n - 1)
            return kChecksum;
        // An unreadable copy is skipped, both as a source here and as a partner below.
        if (!read_at(handles[s], offset, a, kImageSize))
            continue;
        uint32_t agree = 1;
        for (uint32_t t = s + 1; t < n; t++) {
            if (!read_at(handles[t], offset, b, kImageSize))
                continue;
            if (memcmp(a, b, kImageSize) == 0) {
                if (++agree > majority) {
                    source = s;
                    return 0;
                }
            } else {
                // Each mismatch is logged with the copy indexes of the two disks.
                elog_report_ex(ELOG_WARNING,
                               "wcr metadata check fail src_disk_id:%d dst_disk_id:%d", indexes[s],
                               indexes[t]);
            }
        }
    }
    return kChecksum;
}

// Checks each disk's headers in order. It then takes the file offset from the first disk's
// directory, may vote on the images, and writes the remaining outputs only after all of this
// passes. Offsets are preset to -1 and source_pos to 0, so a failure leaves those values behind.
int32_t check_set(const Side &side, uint32_t n, const os_file_handle *handles, int64_t *offsets,
                  uint16_t *indexes, uint32_t *cfg_version_out, uint32_t *version_inout,
                  uint32_t *unit_out, int32_t compare, uint32_t *source_pos_out)
{
    if (source_pos_out != nullptr)
        *source_pos_out = 0;
    if (n < 1 || n > kMaxCopies || handles == nullptr)
        return kCount;
    if (offsets != nullptr)
        for (uint32_t p = 0; p < n; p++)
            offsets[p] = -1;
    // Four sector buffers: the copy header, the second old header at kMiB, the group header, and
    // the directory and descriptor reads.
    AlignedBuf mem(4 * kSector, kSector);
    if (!mem)
        return -503;
    uint8_t *s0 = mem.data(), *s1 = s0 + kSector, *gsec = s1 + kSector, *sec = gsec + kSector;
    uint32_t unit_bytes = 0, set_version = 0;
    uint16_t unit_mib = 0;
    bool seen[5] = {};
    uint16_t idx[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    GroupHdr g{};
    for (uint32_t p = 0; p < n; p++) {
        os_file_handle h = handles[p];
        if (!read_at(h, 0, s0, kSector))
            return kReadError;
        uint32_t chosen = 0;
        if (!side.voting) {
            // On the registry side, a non-zero *version_inout overrides the version stored at byte
            // 8 of sector 0. For kOldVersion2 the second old header is read now, before the
            // checks.
            chosen = (version_inout != nullptr && *version_inout != 0) ? *version_inout
                                                                       : wv::load_le32(s0 + 8);
            if (chosen == kOldVersion2 && !read_at(h, kMiB, s1, kSector))
                return kReadError;
        }
        uint16_t index = 0xFFFF;
        int32_t rc =
            check_copy(side, n, p, s0, h, gsec, unit_bytes, unit_mib, set_version, seen, g, index);
        if (rc == 1) {
            // Old single-disk layout (only ever with one disk).
            int64_t off = -1;
            uint32_t ver = 0;
            // For kOldVersion2 both old headers must pass, and the second one's offset and version
            // replace the first's. The success code 100 is returned as it is, which tells callers
            // that the disk has the old layout.
            rc = wcr3_old_wcr_check_and_get(s0, &off, &ver);
            if (rc >= 0 && chosen == kOldVersion2)
                rc = wcr3_old_wcr_check_and_get(s1, &off, &ver);
            if (rc < 0)
                return rc;
            if (offsets != nullptr)
                offsets[0] = off;
            if (version_inout != nullptr)
                *version_inout = ver;
            return rc;
        }
        if (rc != 0)
            return rc;
        // Marked only after the disk passes, so a duplicate shows up on a later disk.
        seen[index] = true;
        idx[p] = index;
        if (side.voting && indexes != nullptr)
            indexes[p] = index;
    }
    uint64_t off = 0;
    // Only the first disk's directory is searched, and the offset it gives is reported for every
    // disk.
    int32_t rc = find_file(side, handles[0], g, unit_bytes, sec, off);
    if (rc != 0)
        return rc;
    if (offsets != nullptr)
        for (uint32_t p = 0; p < n; p++)
            offsets[p] = static_cast<int64_t>(off);
    uint32_t source = 0;
    // The image vote runs only on the registry side, only when compare is 1, and only with at
    // least two disks.
    if (!side.voting && compare == 1 && n >= 2) {
        rc = compare_images(n, handles, off, idx, source);
        if (rc != 0)
            return rc;
    }
    if (version_inout != nullptr)
        *version_inout = kStorageVersion3;
    if (unit_out != nullptr)
        *unit_out = unit_bytes;
    if (cfg_version_out != nullptr)
        *cfg_version_out = set_version;
    // The registry side returns a single index, the one belonging to the last disk checked.
    if (!side.voting && indexes != nullptr)
        *indexes = idx[n - 1];
    if (source_pos_out != nullptr && compare == 1)
        *source_pos_out = source;
    return 0;
}

// The log prefixes are the names of the public descriptor readers below.
const Side kRegistrySide{"wcr3_read_xdesc_on_disk", 8, false};
const Side kVotingSide{"vtdsk3_read_xdesc_on_disk", 13, true};

} // namespace

int32_t wcr3_check_chksum(const void *buf, uint32_t n)
{
    // Null gives 0, as does a failed checksum. A match gives 1.
    return buf != nullptr && checksum_ok(static_cast<const uint8_t *>(buf), n) ? 1 : 0;
}

int32_t vtdsk3_check_chksum(const void *buf, uint32_t n)
{
    return wcr3_check_chksum(buf, n);
}

int32_t wcr3_read_xdesc_on_disk(os_file_handle handle, uint32_t unit, uint8_t *sector_buf,
                                const uint8_t **desc, uint32_t unit_bytes)
{
    return read_xdesc(kRegistrySide.xdesc_name, handle, unit, sector_buf, desc, unit_bytes);
}

int32_t vtdsk3_read_xdesc_on_disk(os_file_handle handle, uint32_t unit, uint8_t *sector_buf,
                                  const uint8_t **desc, uint32_t unit_bytes)
{
    return read_xdesc(kVotingSide.xdesc_name, handle, unit, sector_buf, desc, unit_bytes);
}

uint32_t wcr3_get_old_disk_offset(uint32_t disk_version)
{
    // kOldVersion2 disks keep their data kMiB further in, and every other version starts at 0.
    return disk_version == kOldVersion2 ? kMiB : 0;
}

// Checks an old single-disk header. The version is tested before the checksum, so an unknown
// version yields kVersion even on a damaged sector. Success returns 100, with the image offset set
// to kOldImageOffset plus the disk base for that version.
int32_t wcr3_old_wcr_check_and_get(const uint8_t *sector, int64_t *image_offset,
                                   uint32_t *version_out)
{
    OldHdr o;
    if (sector == nullptr || !decode_old_hdr(sector, kSector, o))
        return kChecksum;
    if (o.version != kOldVersion1 && o.version != kOldVersion2)
        return kVersion;
    if (!checksum_ok(sector, 508) || o.kind != kKindRegistry)
        return kChecksum;
    if (version_out != nullptr)
        *version_out = o.version;
    if (image_offset != nullptr)
        *image_offset = kOldImageOffset + wcr3_get_old_disk_offset(o.version);
    return 100;
}

int32_t wcr3_wcrv_check_and_get(uint32_t n, const os_file_handle *handles, int64_t *offsets,
                                uint16_t *copy_index_out, uint32_t *cfg_version_out,
                                uint32_t *version_inout, uint32_t *unit_out, int32_t compare,
                                uint32_t *source_pos_out)
{
    return check_set(kRegistrySide, n, handles, offsets, copy_index_out, cfg_version_out,
                     version_inout, unit_out, compare, source_pos_out);
}

int32_t vtdsk3_wcrv_check_and_get(uint32_t n, const os_file_handle *handles, int64_t *offsets,
                                  uint16_t *copy_indexes_out, uint32_t *cfg_version_out,
                                  uint32_t *version_out, uint32_t *unit_out)
{
    return check_set(kVotingSide, n, handles, offsets, copy_indexes_out, cfg_version_out,
                     version_out, unit_out, 0, nullptr);
}

int32_t wcr3_dll_is_wcrv_asmdisk(const char *path, uint32_t *group_id_out, uint16_t *copy_count_out)
{
    // Paths that begin with '+' are refused before any open.
    if (path == nullptr || path[0] == '+')
        return 0;
    os_file_handle h = os_file_open_real(path, 4, 0, __FILE__, __LINE__);
    if (h == -1)
        return 0;
    int32_t answer = 0;
    AlignedBuf mem(2 * kSector, kSector);
    uint8_t *s0 = mem.data();
    // Only raw devices, or files of at least 0x2000000 bytes (32 MiB), are examined further.
    bool big =
        os_file_type_via_path(path) == OS_FILE_TYPE_RAW || os_file_size_in_bytes(h) >= 0x2000000ull;
    if (s0 != nullptr && big) {
        uint8_t *g = s0 + kSector;
        CopyHdr c;
        if (!read_at(h, 0, s0, kSector)) {
            aq_fprintf_inner(stderr, "read file [%s] error\n", path);
        } else if (decode_copy_hdr(s0, kSector, c)) {
            // group_id_out is filled as soon as the copy header decodes, even if the answer ends
            // up 0.
            if (group_id_out != nullptr)
                *group_id_out = c.group_id;
            if (c.unit_mib != 0) {
                if (!read_at(h, static_cast<uint64_t>(c.unit_mib) << 20, g, kSector)) {
                    aq_fprintf_inner(stderr, "read file [%s] error\n", path);
                } else if (c.kind == kKindRegistry && c.magic == kCopyMagic) {
                    // The copy count is read as a little-endian 16-bit value at byte 52 of the
                    // sector at unit_mib MiB.
                    if (copy_count_out != nullptr)
                        *copy_count_out = wv::load_le16(g + 52);
                    answer = 1;
                }
            }
        }
    }
    os_file_close(h);
    return answer;
}
