// Test disks of the registry and voting-disk tests: a copy-set formatter
// that writes sparse 32 MiB ".asm" copies (one fault switch per refusal of
// the copy checks), old-layout registry and voting disks, a CRC-16/ARC
// oracle written bit by bit, and a clock that records waits instead of
// sleeping.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/codec.h"
#include "wcr_dll/wcr_layout.h"

namespace disk
{

using wv::store_le;

// CRC-16/ARC bit by bit over the bytes from last to first, with bit 31 set:
// the storage checksum computed independently of the library.
inline uint32_t oracle(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = n; i-- > 0;) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return 0x80000000u | crc;
}
inline void seal(uint8_t *p, size_t n)
{
    store_le<uint32_t>(p + n, oracle(p, n));
}

// A sparse file of the given size with blocks written at offsets.
class File
{
  public:
    File(const std::string &path, uint64_t size) : path_(path)
    {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~File()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0 && ok_; }
    void put(uint64_t off, const void *p, size_t n)
    {
        if (fd_ < 0 || pwrite(fd_, p, n, static_cast<off_t>(off)) != static_cast<ssize_t>(n))
            ok_ = false;
    }
    void put(uint64_t off, const std::vector<uint8_t> &v) { put(off, v.data(), v.size()); }

  private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = true;
};

// Overwrites bytes of an existing file in place.
inline bool patch(const std::string &path, uint64_t off, const void *p, size_t n)
{
    int fd = open(path.c_str(), O_RDWR);
    bool ok = fd >= 0 && pwrite(fd, p, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
    if (fd >= 0)
        close(fd);
    return ok;
}

inline std::vector<uint8_t> read_at(const std::string &path, uint64_t off, size_t n)
{
    std::vector<uint8_t> v(n);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, v.data(), n, static_cast<off_t>(off)) != static_cast<ssize_t>(n))
        v.clear();
    if (fd >= 0)
        close(fd);
    return v;
}

// ---- Registry image ------------------------------------------------------------------

struct Ep {
    Ep(uint16_t sl, uint16_t sq, std::string nm, std::string h = "10.0.0.1")
        : slot(sl), seqno(sq), name(std::move(nm)), host(std::move(h))
    {
    }
    uint16_t slot;
    uint16_t seqno;
    std::string name;
    std::string host = "10.0.0.1";
    uint16_t port = 5236;
    std::string vip;
    uint16_t check_port = 0;
    uint32_t shm_key = 0x1234;
    uint32_t shm_size = 64;
};
struct Group {
    Group(uint16_t t, std::string nm, std::vector<uint8_t> e, std::vector<uint8_t> f, uint32_t d,
          std::vector<Ep> blocks)
        : type(t), name(std::move(nm)), eps(std::move(e)), errs(std::move(f)), dskchk(d),
          ep_blocks(std::move(blocks))
    {
    }
    uint16_t type;
    std::string name;
    std::vector<uint8_t> eps;  // endpoint list
    std::vector<uint8_t> errs; // failed list
    uint32_t dskchk = 60;
    std::vector<Ep> ep_blocks; // blocks of this group's type area
    bool zero_checksum = false;
};
struct Image {
    uint16_t version = 260;
    uint32_t sig = 0x57764852;
    std::string vtd_path = "/shared/vote";
    int64_t oguid = 4567;
    uint16_t mode = 1;
    std::vector<Group> groups;
    int32_t n_group_override = -1;
    uint8_t passwd_fill = 0x5A;
};

inline std::vector<uint8_t> header_block(const Image &im)
{
    std::vector<uint8_t> h(4096);
    store_le<uint32_t>(h.data(), im.sig);
    store_le<uint16_t>(h.data() + 4, im.version);
    uint16_t n = im.n_group_override >= 0 ? static_cast<uint16_t>(im.n_group_override)
                                          : static_cast<uint16_t>(im.groups.size());
    store_le<uint16_t>(h.data() + 6, n);
    memcpy(h.data() + 8, im.vtd_path.data(), im.vtd_path.size());
    h[264] = 0xAB;
    h[265] = 0xCD;
    store_le<int64_t>(h.data() + 266, im.oguid);
    memset(h.data() + 274, im.passwd_fill, 48);
    store_le<uint16_t>(h.data() + 322, im.mode);
    seal(h.data(), 4092);
    return h;
}

inline std::vector<uint8_t> group_block(const Group &g)
{
    std::vector<uint8_t> b(4096);
    store_le<uint16_t>(b.data(), g.type);
    memcpy(b.data() + 2, g.name.data(), g.name.size());
    b[130] = static_cast<uint8_t>(g.eps.size());
    for (size_t i = 0; i < g.eps.size() && i < 16; i++)
        b[131 + i] = g.eps[i];
    b[147] = static_cast<uint8_t>(g.errs.size());
    for (size_t i = 0; i < g.errs.size() && i < 16; i++)
        b[148 + i] = g.errs[i];
    store_le<uint32_t>(b.data() + 164, g.dskchk);
    store_le<uint64_t>(b.data() + 176, 3);
    if (!g.zero_checksum)
        seal(b.data(), 4092);
    return b;
}

inline std::vector<uint8_t> ep_block(const Ep &e, uint16_t group_no)
{
    std::vector<uint8_t> b(65536);
    store_le<uint16_t>(b.data(), group_no);
    store_le<uint16_t>(b.data() + 2, e.seqno);
    memcpy(b.data() + 4, e.name.data(), e.name.size());
    memcpy(b.data() + 512, e.host.data(), e.host.size());
    store_le<uint16_t>(b.data() + 640, e.port);
    memcpy(b.data() + 644, e.vip.data(), e.vip.size());
    store_le<uint16_t>(b.data() + 772, e.check_port);
    store_le<uint64_t>(b.data() + 774, 9);
    store_le<uint32_t>(b.data() + 1024, e.shm_key);
    store_le<uint32_t>(b.data() + 1028, e.shm_size);
    memcpy(b.data() + 1536, "+DATA/asm", 9);
    memcpy(b.data() + 1792, "/bak", 4);
    seal(b.data(), 65532);
    return b;
}

inline uint32_t ep_area(uint16_t type)
{
    return type == 2 ? 0x101000 : type == 3 ? 0x201000 : 0x301000;
}

// Writes the image at byte `at` of an open file.
inline void put_image(File &f, uint64_t at, const Image &im)
{
    f.put(at, header_block(im));
    for (size_t g = 0; g < im.groups.size(); g++) {
        const Group &gr = im.groups[g];
        f.put(at + 0x1000 * (g + 1), group_block(gr));
        for (const Ep &e : gr.ep_blocks)
            f.put(at + ep_area(gr.type) + 0x10000ull * e.slot,
                  ep_block(e, static_cast<uint16_t>(g)));
    }
}

// A cluster of the three usual groups.
inline Image usual_image()
{
    Image im;
    Group css{2, "GRP_CSS", {0, 1}, {}, 60, {{0, 0, "CSS0"}, {1, 1, "CSS1"}}};
    Group asm_{3, "GRP_ASM", {0, 1}, {}, 60, {{0, 0, "ASM0"}, {1, 1, "ASM1"}}};
    Group db{4,         "GRP_DB",
             {0, 1, 2}, {},
             120,       {{0, 0, "EP01"}, {1, 1, "EP02", "[fe80::1]"}, {2, 7, "EP03", "[notipv6]"}}};
    im.groups = {css, asm_, db};
    return im;
}

// ---- Old single-disk layout ------------------------------------------------------------

inline std::vector<uint8_t> old_header(uint16_t kind, uint32_t version, bool sealed = true,
                                       uint32_t magic = 0x68658377)
{
    std::vector<uint8_t> h(512);
    store_le<uint16_t>(h.data(), kind);
    store_le<uint32_t>(h.data() + 8, version);
    store_le<uint32_t>(h.data() + 12, magic);
    if (sealed)
        seal(h.data(), 508);
    return h;
}

// An old-layout registry disk: header at 0 (repeated at 1 MiB for 4100) and
// the image at 8 MiB plus the version's base.
inline bool write_old_registry(const std::string &path, uint32_t version, const Image &im,
                               uint16_t kind = 126, bool repeat = true)
{
    File f(path, 16ull << 20);
    uint64_t base = version == 4100 ? 0x100000 : 0;
    f.put(0, old_header(kind, version));
    if (version == 4100 && repeat)
        f.put(0x100000, old_header(kind, version));
    put_image(f, base + 0x800000, im);
    return f.ok();
}

// ---- Mirrored copies --------------------------------------------------------------------

enum class Fault {
    none,
    copy_checksum,
    copy_magic,
    copy_index_ffff,
    copy_index_5,
    copy_kind,
    copy_state,
    unit_mib_2,
    unit_mib_0,
    group_checksum,
    group_type,
    group_id,
    group_unit,
    set_version,
    limit_word,
    dir_all_bad,
    xdesc_checksum,
    xdesc_owner,
    xdesc_start_flag,
};

struct CopySpec {
    uint16_t index = 0;
    uint16_t copy_count = 1;
    uint32_t group_id = 7;
    uint32_t set_version = 1;
    Fault fault = Fault::none;
    char image = 'A';               // fills the image's first bytes
    std::vector<std::string> slots; // path slots 0..4
};

constexpr uint32_t kRegExtent = 8;   // first unit of the registry file
constexpr uint32_t kVoteExtent = 16; // first unit of the voting area
constexpr uint32_t kDirUnit = 2;

inline std::vector<uint8_t> dir_entry(uint16_t k, uint32_t extent)
{
    std::vector<uint8_t> e(512);
    store_le<uint16_t>(e.data(), k);
    store_le<uint32_t>(e.data() + 265, extent);
    seal(e.data(), 508);
    return e;
}

inline void put_xdesc(uint8_t *d, uint16_t owner, bool start_flag, bool bad_sum)
{
    memset(d, 0, 32);
    memset(d, 0x11, 24);
    store_le<uint16_t>(d + 24, owner);
    d[26] = start_flag ? 1 : 0;
    uint16_t sum = static_cast<uint16_t>((oracle(d, 30) & 0xFFFF) + 0x1111);
    store_le<uint16_t>(d + 30, bad_sum ? static_cast<uint16_t>(sum + 1) : sum);
}

// Writes one 32 MiB sparse copy with 1 MiB units.
inline bool write_copy(const std::string &path, const CopySpec &s)
{
    File f(path, 32ull << 20);
    const uint32_t unit = 0x100000;
    // Sector 0: copy header; the descriptors of units 8 and 16 share the
    // unit's first sectors (units 0..32767 keep theirs in unit 0).
    std::vector<uint8_t> s0(1024);
    uint16_t unit_mib = s.fault == Fault::unit_mib_2 ? 2 : s.fault == Fault::unit_mib_0 ? 0 : 1;
    store_le<uint16_t>(s0.data(), unit_mib);
    uint16_t idx = s.fault == Fault::copy_index_ffff ? 0xFFFF
                   : s.fault == Fault::copy_index_5  ? 5
                                                     : s.index;
    store_le<uint16_t>(s0.data() + 2, idx);
    store_le<uint32_t>(s0.data() + 8, 0x3001);
    store_le<uint32_t>(s0.data() + 12, s.fault == Fault::copy_magic ? 0x68658377 : 0x21352811);
    store_le<uint16_t>(s0.data() + 16, s.fault == Fault::copy_kind ? 125 : 126);
    store_le<uint32_t>(s0.data() + 18, s.group_id);
    store_le<uint16_t>(s0.data() + 110, s.fault == Fault::copy_state ? 2 : 1);
    put_xdesc(s0.data() + kRegExtent * 32, s.fault == Fault::xdesc_owner ? 13 : 8,
              s.fault == Fault::xdesc_start_flag, s.fault == Fault::xdesc_checksum);
    put_xdesc(s0.data() + kVoteExtent * 32, 13, false, false);
    seal(s0.data(), 252);
    if (s.fault == Fault::copy_checksum)
        s0[252] ^= 1;
    f.put(0, s0);
    // Unit 1: group header and path slots (written at 1 MiB whatever the
    // fault, as a storage manager with 1 MiB units would).
    std::vector<uint8_t> g(512 + 1024 + 5 * 512);
    store_le<uint16_t>(g.data(), 126);
    store_le<uint32_t>(g.data() + 2, s.fault == Fault::group_id ? s.group_id + 1 : s.group_id);
    store_le<uint32_t>(g.data() + 6,
                       s.fault == Fault::set_version ? s.set_version + 1 : s.set_version);
    store_le<uint16_t>(g.data() + 10, s.fault == Fault::group_type ? 3 : 2);
    store_le<uint16_t>(g.data() + 44, s.fault == Fault::group_unit ? 2 : unit_mib);
    store_le<uint16_t>(g.data() + 52, s.copy_count);
    store_le<uint16_t>(g.data() + 56, s.fault == Fault::limit_word ? 5 : 0);
    store_le<uint32_t>(g.data() + 58, kDirUnit);
    seal(g.data(), 508);
    if (s.fault == Fault::group_checksum)
        g[508] ^= 1;
    for (size_t i = 0; i < s.slots.size() && i < 5; i++)
        memcpy(g.data() + 1024 + 512 * i, s.slots[i].data(), s.slots[i].size());
    f.put(unit, g);
    // Unit 2: directory entries 8 and 13 (or only bad ones).
    for (uint16_t k = 8; k <= 17; k++) {
        std::vector<uint8_t> e = dir_entry(k, k < 13 ? kRegExtent : kVoteExtent);
        if (s.fault == Fault::dir_all_bad)
            e[508] ^= 1;
        f.put(static_cast<uint64_t>(kDirUnit) * unit + (k - 1) * 512ull, e);
    }
    // The image: its first bytes say which one it is.
    std::vector<uint8_t> img(4096, static_cast<uint8_t>(s.image));
    f.put(static_cast<uint64_t>(kRegExtent) * unit, img);
    return f.ok();
}

// ---- Clock ------------------------------------------------------------------------------

// Records every wait; ticks advance by 1000 ms a call.
struct FakeClock {
    static std::vector<uint32_t> &sleeps()
    {
        static std::vector<uint32_t> v;
        return v;
    }
    static void (*&on_sleep())(uint32_t)
    {
        static void (*f)(uint32_t) = nullptr;
        return f;
    }
    static void sleep(uint32_t ms)
    {
        sleeps().push_back(ms);
        if (on_sleep() != nullptr)
            on_sleep()(ms);
    }
    static uint32_t tick()
    {
        static uint32_t t = 123456;
        return t += 1000;
    }
    static void install()
    {
        sleeps().clear();
        on_sleep() = nullptr;
        wv::wcr::set_clock(sleep, tick);
    }
    static void uninstall() { wv::wcr::set_clock(nullptr, nullptr); }
};

} // namespace disk
