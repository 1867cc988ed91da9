// Old-layout voting disks for the voting-disk tests.
#pragma once

#include <string>
#include <vector>

#include "../wcr_dll/disk_fixture.h"

namespace vote
{

constexpr uint64_t kArea = 0x800000;

struct DiskShape {
    uint32_t version = 4099; // 0: no storage-manager header at all
    uint16_t kind = 125;
    bool disk_sealed = true;
    bool disk_sum_zero = false;
    std::string sig = "VTDSK";
    uint32_t vtd_version = 257;
    uint16_t n_group = 2;
    bool vtd_sealed = true;
    std::vector<uint16_t> types = {2, 4};
    uint8_t eps_per_group = 3;
};

inline uint64_t shift(const DiskShape &s)
{
    return s.version == 4100 ? 0x100000 : 0;
}
inline uint64_t region(const DiskShape &s, uint16_t g)
{
    return shift(s) + kArea + 1024 + 0x21000ull * g;
}
inline uint64_t block(const DiskShape &s, uint16_t g, uint16_t e)
{
    return region(s, g) + 4096 + 8192ull * e;
}

// A voting disk of 16 MiB (sparse): disk header (repeated at 1 MiB for 4100,
// where every read of the library lands 1 MiB further), voting header, and
// for each group its basic information and endpoint numbers.
inline bool write_disk(const std::string &path, const DiskShape &s)
{
    disk::File f(path, 16ull << 20);
    if (s.version != 0) {
        std::vector<uint8_t> h = disk::old_header(s.kind, s.version);
        if (!s.disk_sealed)
            h[508] ^= 1;
        if (s.disk_sum_zero)
            wv::store_le<uint32_t>(h.data() + 508, 0);
        f.put(0, h);
        if (s.version == 4100)
            f.put(0x100000, h);
    }
    std::vector<uint8_t> v(1024);
    memcpy(v.data(), s.sig.data(), s.sig.size() < 5 ? s.sig.size() : 5);
    wv::store_le<uint32_t>(v.data() + 5, s.vtd_version);
    wv::store_le<uint16_t>(v.data() + 17, s.n_group);
    if (s.vtd_sealed)
        disk::seal(v.data(), 1020);
    f.put(shift(s) + kArea, v);
    for (uint16_t g = 0; g < s.types.size(); g++) {
        std::vector<uint8_t> b(512);
        wv::store_le<uint16_t>(b.data(), s.types[g]);
        wv::store_le<uint16_t>(b.data() + 2, s.eps_per_group);
        f.put(region(s, g) + 1024, b);
        for (uint16_t e = 0; e < 16; e++) {
            std::vector<uint8_t> info(512);
            info[0] = static_cast<uint8_t>(e);
            info[1] = static_cast<uint8_t>(e);
            std::string name = "EP" + std::to_string(g) + std::to_string(e);
            memcpy(info.data() + 2, name.data(), name.size());
            wv::store_le<uint64_t>(info.data() + 130, 1000 + e);
            f.put(block(s, g, e), info);
        }
    }
    return f.ok();
}

} // namespace vote
