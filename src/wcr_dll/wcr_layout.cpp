/*
 * Decodes the fixed headers of registry and voting disks through bounds-checked readers, computes
 * their checksums and descriptor offsets, and sends every wait and tick through swappable function
 * pointers. Each decoder places a ByteReader at a field's offset with at() and succeeds only when
 * every reader stayed in range. The path helpers find disks beside a given path: parent_dir strips
 * the last component, other_disk_beside lists candidates in that directory and hands each to a
 * probe, and probe_old_disk is the probe that checks a candidate's first 1024 bytes for the old
 * header's kind and magic.
 */
#include "wcr_dll/wcr_layout.h"

#include <time.h>

#include "base/codec.h"
#include "wv/os_file.h"
#include "wv/os_mem.h"
#include "wv/os_thread.h"
#include "wv/utl_sys.h"

namespace wv::wcr
{
namespace
{

// A reader over bytes [off, n) of a block: an offset past the end gives a
// reader that fails on its first read.
ByteReader at(const uint8_t *p, size_t n, size_t off)
{
    return off <= n ? ByteReader(p + off, n - off) : ByteReader(nullptr, 0);
}

void real_sleep(uint32_t ms)
{
    os_thread_sleep_low(ms);
}
uint32_t real_tick()
{
    return static_cast<uint32_t>(wv_get_tick_count());
}

// Process-wide hooks read by sleep_ms and tick_ms; set_clock replaces them, and they start on the
// real clock.
SleepFn g_sleep = real_sleep;
TickFn g_tick = real_tick;

} // namespace

uint32_t storage_checksum(const void *buf, uint32_t n)
{
    return os_file_gen_checksum(buf, n, 4);
}

bool checksum_ok(const uint8_t *buf, uint32_t n)
{
    // Needs n + 4 readable bytes, because the stored value is the little-endian u32 just after the
    // checked range: bytes 508 to 511 when n is 508.
    return load_le32(buf + n) == storage_checksum(buf, n);
}

bool decode_copy_hdr(const uint8_t *p, size_t n, CopyHdr &o)
{
    if (n < kSector)
        return false;
    // Fields are read in runs from four offsets: 0 and 2, then 8 through 21, then 110, then the
    // checksum at 252.
    ByteReader a = at(p, n, 0);
    o.unit_mib = a.u16le();
    o.copy_index = a.u16le();
    ByteReader b = at(p, n, 8);
    o.version = b.u32le();
    o.magic = b.u32le();
    o.kind = b.u16le();
    o.group_id = b.u32le();
    ByteReader c = at(p, n, 110);
    o.state = c.u16le();
    ByteReader d = at(p, n, 252);
    o.checksum = d.u32le();
    return a.ok() && b.ok() && c.ok() && d.ok();
}

bool decode_group_hdr(const uint8_t *p, size_t n, GroupHdr &o)
{
    if (n < kSector)
        return false;
    ByteReader a = at(p, n, 0);
    o.kind = a.u16le();
    o.group_id = a.u32le();
    o.set_version = a.u32le();
    o.type = a.u16le();
    // The bytes between the runs (12 to 43, 46 to 51, 54 and 55, 62 to 507) are not decoded here.
    ByteReader b = at(p, n, 44);
    o.unit_mib = b.u16le();
    ByteReader c = at(p, n, 52);
    o.copy_count = c.u16le();
    ByteReader d = at(p, n, 56);
    o.limit = d.u16le();
    o.dir_unit = d.u32le();
    ByteReader e = at(p, n, 508);
    o.checksum = e.u32le();
    return a.ok() && b.ok() && c.ok() && d.ok() && e.ok();
}

bool decode_dir_entry(const uint8_t *p, size_t n, DirEntry &o)
{
    if (n < kSector)
        return false;
    ByteReader a = at(p, n, 0);
    o.number = a.u16le();
    ByteReader b = at(p, n, 263);
    o.limit = b.u16le();
    o.first_extent = b.u32le();
    ByteReader c = at(p, n, 508);
    o.checksum = c.u32le();
    return a.ok() && b.ok() && c.ok();
}

bool decode_xdesc(const uint8_t *p, size_t n, XDesc &o)
{
    // There is no sector check: the descriptor's fields span bytes 24 to 31, so a buffer under 32
    // bytes fails through the reader; byte 29 is skipped, and the checksum at 30 follows exactly
    // the 30 bytes that xdesc_checksum covers.
    ByteReader r = at(p, n, 24);
    o.owner = r.u16le();
    o.flag1 = r.u8();
    o.flag2 = r.u8();
    o.flag3 = r.u8();
    r.skip(1);
    o.checksum = r.u16le();
    return r.ok();
}

bool decode_old_hdr(const uint8_t *p, size_t n, OldHdr &o)
{
    if (n < kSector)
        return false;
    ByteReader a = at(p, n, 0);
    o.kind = a.u16le();
    ByteReader b = at(p, n, 8);
    o.version = b.u32le();
    o.magic = b.u32le();
    ByteReader c = at(p, n, 508);
    o.checksum = c.u32le();
    return a.ok() && b.ok() && c.ok();
}

uint16_t xdesc_checksum(const uint8_t *desc)
{
    // The sum is cut to 16 bits, so a low half of 0xF000 gives 0x0111.
    return static_cast<uint16_t>((storage_checksum(desc, 30) & 0xFFFF) + 0x1111);
}

bool xdesc_offset(uint32_t x, uint32_t unit_bytes, uint64_t &offset)
{
    // A unit smaller than one sector would put descriptors of several runs in
    // one sector and, at 0 bytes, divide by zero.
    if (unit_bytes < kSector)
        return false;
    // A unit holds d descriptors of 32 bytes, and the descriptors of units first to first + d - 1
    // all sit in unit first. Example: unit_bytes 512 gives d 16, and x 20 gives first 16 and
    // offset 16 * 512 + 4 * 32 = 8320.
    uint32_t d = unit_bytes / 32;
    uint64_t first = static_cast<uint64_t>(x - x % d);
    offset = first * unit_bytes + static_cast<uint64_t>(x % d) * 32;
    return true;
}

void sleep_ms(uint32_t ms)
{
    g_sleep(ms);
}

uint32_t tick_ms()
{
    return g_tick();
}

void set_clock(SleepFn sleep, TickFn tick)
{
    g_sleep = sleep != nullptr ? sleep : real_sleep;
    g_tick = tick != nullptr ? tick : real_tick;
}

AlignedBuf::~AlignedBuf()
{
    os_free(raw_);
}

bool AlignedBuf::reset(uint64_t n, uint32_t align)
{
    os_free(raw_);
    raw_ = os_malloc(n + align);
    if (raw_ == nullptr) {
        data_ = nullptr;
        return false;
    }
    // Rounds raw_ up to the next multiple of align, which must be a power of two; the extra align
    // bytes allocated leave n bytes after the rounded address. Example: raw 0x1003 with align 512
    // gives 0x1200.
    uintptr_t a =
        (reinterpret_cast<uintptr_t>(raw_) + align - 1) & ~static_cast<uintptr_t>(align - 1);
    data_ = reinterpret_cast<uint8_t *>(a);
    return true;
}

} // namespace wv::wcr

#include <string.h>

#include <array>
#include <vector>

#include "wv/utl_path.h"
#include "wv/utl_str.h"

namespace wv::wcr
{

bool parent_dir(const char *path, char *out)
{
    if (path == nullptr)
        return false;
    // Reading at most 257 characters rejects a path longer than 256 without scanning past that
    // point, and the n + 1 bytes copied with the terminator fit in out.
    size_t n = strnlen(path, 257);
    if (n > 256)
        return false;
    memcpy(out, path, n + 1);
    char *a = strrchr(out, '/');
    char *b = strrchr(out, '\\');
    // The later of the two separators wins, so either slash style splits the path; /dev/sdb gives
    // /dev.
    char *sep = a > b ? a : b;
    if (sep == nullptr || is_root_dir(path))
        return false;
    *sep = '\0';
    return true;
}

bool other_disk_beside(const char *path, uint16_t kind, ProbeFn probe)
{
    char dir[257];
    if (!parent_dir(path, dir) || dir[0] == '\0')
        return false;
    char full[257];
    auto offer = [&](const char *name) {
        int32_t len = wv_snprintf(full, sizeof full, "%s%c%s", dir, '/', name);
        // A name that does not fit is not the disk asked about nor one to test.
        if (static_cast<size_t>(len) != strlen(dir) + 1 + strlen(name))
            return false;
        // The path itself is never offered, and only a probe answer of exactly 1 counts.
        return strcmp(full, path) != 0 && probe(full, kind) == 1;
    };
    // Only the first four characters are compared, so any directory whose name starts with /dev
    // takes the raw-device route.
    if (strncmp(dir, "/dev", 4) == 0) {
        uint32_t found = 0;
        std::vector<std::array<char, 257>> names(24);
        auto rows = [&] { return reinterpret_cast<char(*)[257]>(names.data()); };
        // The first listing holds 24 names; when the call reports more, the rows grow to that
        // count and the listing is repeated, with its count clamped to the rows it was given.
        if (os_dir_get_raw_dev(dir, rows(), 24, &found) == 0 && found > 24) {
            names.assign(found, {});
            uint32_t room = found;
            if (os_dir_get_raw_dev(dir, rows(), room, &found) == 0)
                found = found < room ? found : room;
        }
        uint32_t n = found < names.size() ? found : static_cast<uint32_t>(names.size());
        for (uint32_t i = 0; i < n; i++)
            if (offer(names[i].data()))
                return true;
        return false;
    }
    char name[1024];
    void *d = os_dir_get_first_file(dir, ".asm", name);
    if (d == nullptr)
        return false;
    bool hit = false;
    do {
        if (offer(name)) {
            hit = true;
            break;
        }
    } while (os_dir_get_next_file(d, dir, ".asm", name) == 1);
    // The directory handle is closed on both the hit and the exhausted path, which is why the loop
    // breaks instead of returning.
    os_dir_close(d);
    return hit;
}

int32_t probe_old_disk(const char *path, uint16_t kind)
{
    // A null path, or one starting with '+', answers 0 without opening anything.
    if (path == nullptr || path[0] == '+')
        return 0;
    // Only read: the disks probed are often another node's, or in use.
    os_file_handle h = os_file_open_readonly_real(path, 4, __FILE__, __LINE__);
    if (h == -1)
        return 0;
    int32_t answer = 0;
    AlignedBuf buf(1024, kSector);
    // A raw device is read without the size check, while a regular file must hold the 1024 bytes
    // read.
    bool ok =
        buf && (os_file_type_via_id(h) == OS_FILE_TYPE_RAW || os_file_size_in_bytes(h) >= 1024);
    if (ok && os_file_read_by_offset(h, 0, buf.data(), 1024) == 1) {
        uint16_t k = load_le16(buf.data());
        // Kind 1 wants a registry disk, 2 a voting disk and any other value either; the answer is
        // 1 only when the magic at offset 12 also matches.
        bool kind_ok = kind == 1   ? k == kKindRegistry
                       : kind == 2 ? k == kKindVoting
                                   : (k == kKindRegistry || k == kKindVoting);
        answer = load_le32(buf.data() + 12) == kOldMagic && kind_ok ? 1 : 0;
    }
    os_file_close(h);
    return answer;
}

} // namespace wv::wcr
