// On-disk structures of registry and voting disks shared by the registry and
// voting-disk libraries: the copy header, disk-group header, directory entry
// and extent descriptor of mirrored copies, the old single-disk header, and
// the one clock-and-sleep seam through which both libraries wait.
//
// Disks are outside input: every decoder here reads through wv::ByteReader
// and reports a short buffer as a failure, never reading past it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/check.h"

namespace wv::wcr
{

constexpr uint32_t kSector = 512;
constexpr uint32_t kMiB = 0x100000;
constexpr uint32_t kStorageVersion3 = 0x3001;
constexpr uint32_t kCopyMagic = 0x21352811;
constexpr uint32_t kOldMagic = 0x68658377;
constexpr uint16_t kKindRegistry = 126;
constexpr uint16_t kKindVoting = 125;
constexpr uint32_t kOldVersion1 = 4099;
constexpr uint32_t kOldVersion2 = 4100;
constexpr uint32_t kImageSize = 0x401000;
constexpr uint32_t kOldImageOffset = 0x800000;
constexpr uint32_t kMaxCopies = 5;
constexpr uint32_t kPathSlotOffset = 1024;
constexpr uint32_t kPathSlotSize = 512;

// Storage checksum of n bytes (kind 4 of the file layer).
uint32_t storage_checksum(const void *buf, uint32_t n);
// 1 when the u32 stored at byte n equals the storage checksum of bytes 0..n-1.
bool checksum_ok(const uint8_t *buf, uint32_t n);

struct CopyHdr {
    uint16_t unit_mib;
    uint16_t copy_index;
    uint32_t version;
    uint32_t magic;
    uint16_t kind;
    uint32_t group_id;
    uint16_t state;
    uint32_t checksum;
};
struct GroupHdr {
    uint16_t kind;
    uint32_t group_id;
    uint32_t set_version;
    uint16_t type;
    uint16_t unit_mib;
    uint16_t copy_count;
    uint16_t limit;
    uint32_t dir_unit;
    uint32_t checksum;
};
struct DirEntry {
    uint16_t number;
    uint16_t limit;
    uint32_t first_extent;
    uint32_t checksum;
};
struct XDesc {
    uint16_t owner;
    uint8_t flag1, flag2, flag3;
    uint16_t checksum;
};
struct OldHdr {
    uint16_t kind;
    uint32_t version;
    uint32_t magic;
    uint32_t checksum;
};

// Each decoder needs a whole 512-byte sector (the descriptor its 32 bytes).
WV_MUST_USE bool decode_copy_hdr(const uint8_t *p, size_t n, CopyHdr &out);
WV_MUST_USE bool decode_group_hdr(const uint8_t *p, size_t n, GroupHdr &out);
WV_MUST_USE bool decode_dir_entry(const uint8_t *p, size_t n, DirEntry &out);
WV_MUST_USE bool decode_xdesc(const uint8_t *p, size_t n, XDesc &out);
WV_MUST_USE bool decode_old_hdr(const uint8_t *p, size_t n, OldHdr &out);
// The descriptor's own checksum: low 16 bits of the storage checksum of its
// first 30 bytes, plus 0x1111.
uint16_t xdesc_checksum(const uint8_t *desc);
// Byte offset of the descriptor of unit x; false when unit_bytes cannot hold
// a whole number of descriptors.
WV_MUST_USE bool xdesc_offset(uint32_t x, uint32_t unit_bytes, uint64_t &offset);

// The clock-and-sleep seam: every fixed wait and every tick of the two
// libraries goes through these, so tests can shorten or count them.
void sleep_ms(uint32_t ms);
uint32_t tick_ms();
using SleepFn = void (*)(uint32_t ms);
using TickFn = uint32_t (*)();
// Null restores the real clock. Returns nothing; not thread-safe (set before use).
void set_clock(SleepFn sleep, TickFn tick);

// A 512-aligned heap buffer of the file layer's allocator.
class AlignedBuf
{
  public:
    AlignedBuf() = default;
    explicit AlignedBuf(uint64_t n, uint32_t align = 4096) { reset(n, align); }
    ~AlignedBuf();
    AlignedBuf(const AlignedBuf &) = delete;
    AlignedBuf &operator=(const AlignedBuf &) = delete;
    bool reset(uint64_t n, uint32_t align = 4096);
    uint8_t *data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    void *raw_ = nullptr;
    uint8_t *data_ = nullptr;
};

} // namespace wv::wcr

namespace wv::wcr
{
// The directory part of path in out (257 bytes); false without a separator
// or for a root path.
bool parent_dir(const char *path, char *out);
// Whether another disk of the kind lies beside path: raw devices of a
// directory under /dev, else the directory's ".asm" files; probe answers for
// one candidate path.
using ProbeFn = int32_t (*)(const char *path, uint16_t kind);
bool other_disk_beside(const char *path, uint16_t kind, ProbeFn probe);
// The old-header probe both libraries share: 1 when path carries a disk
// header of the kind (1 registry, 2 voting, other: either).
int32_t probe_old_disk(const char *path, uint16_t kind);
} // namespace wv::wcr
