// Fuzz target of the registry disk readers: the block decoders, the copy
// checks of both sides and the single-disk registry library, over disks in
// a scratch folder in the memory file system (/dev/shm), each made of the
// input's pieces.
// Input: byte 0 picks the copy count and the comparison; the rest is cut into
// 512-byte pieces laid at the places the readers look (copy header, group
// header, directory, image header and group blocks, an endpoint block).
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "fuzz_mem.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/wcr.h"

namespace
{

void no_sleep(uint32_t) {}

// Two sparse disks (32 and 16 MiB) in the scratch folder, made once; the
// folder goes at exit. The library's 12 MiB block of each opening, cleared
// and filled from the disk, is the same block from one input to the next
// (fuzz_mem.h): a fresh one per input faulted in page by page.
struct Disks {
    std::string dir, copy, old;
    int fd_copy = -1, fd_old = -1;
    Disks()
    {
        wv::wcr::set_clock(no_sleep, nullptr);
        fuzz::mem::install();
        dir = fuzz::scratch_dir("wcr", fuzz::memory_root());
        copy = dir + "/copy";
        old = dir + "/old";
        fd_copy = open(copy.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        fd_old = open(old.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        FUZZ_CHECK(fd_copy >= 0 && fd_old >= 0, "cannot make the disks in %s", dir.c_str());
        FUZZ_CHECK(ftruncate(fd_copy, 32 << 20) == 0 && ftruncate(fd_old, 16 << 20) == 0,
                   "cannot size the disks");
    }
    ~Disks()
    {
        close(fd_copy);
        close(fd_old);
    }
};

// Places the pieces, remembering them so the next input starts from zeros.
struct Layout {
    int fd;
    std::vector<std::pair<uint64_t, size_t>> put;
    void place(uint64_t off, const uint8_t *p, size_t n)
    {
        if (n == 0)
            return;
        FUZZ_CHECK(pwrite(fd, p, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n), "pwrite");
        put.emplace_back(off, n);
    }
    void clear()
    {
        static const std::vector<uint8_t> zeros(65536);
        for (auto &[off, n] : put)
            FUZZ_CHECK(pwrite(fd, zeros.data(), n, static_cast<off_t>(off)) ==
                           static_cast<ssize_t>(n),
                       "clear");
        put.clear();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Disks disks;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t *p = data + 1;
    size_t left = size - 1;
    auto take = [&](size_t n, size_t &got) {
        const uint8_t *at = p;
        got = left < n ? left : n;
        p += got;
        left -= got;
        return at;
    };

    // Block decoders over the raw input (any length).
    wv::wcr::CopyHdr c;
    wv::wcr::GroupHdr g;
    wv::wcr::DirEntry e;
    wv::wcr::XDesc x;
    wv::wcr::OldHdr o;
    std::vector<uint8_t> raw(data, data + size);
    FUZZ_CHECK(!wv::wcr::decode_copy_hdr(raw.data(), size, c) || size >= 512, "short copy header");
    (void)wv::wcr::decode_group_hdr(raw.data(), size, g);
    (void)wv::wcr::decode_dir_entry(raw.data(), size, e);
    FUZZ_CHECK(!wv::wcr::decode_xdesc(raw.data(), size, x) || size >= 32, "short descriptor");
    (void)wv::wcr::decode_old_hdr(raw.data(), size, o);
    uint64_t off = 0;
    FUZZ_CHECK(!wv::wcr::xdesc_offset(mode, static_cast<uint32_t>(size), off) || size >= 512,
               "descriptor offset of a tiny unit");

    // A mirrored copy: copy header, group header, directory entry 8 and the
    // descriptor sector of its first extent, each from the input.
    Layout copy{disks.fd_copy, {}};
    size_t n;
    const uint8_t *s;
    s = take(512, n);
    copy.place(0, s, n);
    s = take(512, n);
    copy.place(0x100000, s, n);
    s = take(512, n);
    copy.place(0x200000 + 7 * 512, s, n);
    s = take(512, n);
    copy.place(0x300000, s, n);
    os_file_handle hs[3] = {disks.fd_copy, disks.fd_copy, disks.fd_copy};
    uint32_t count = 1 + mode % 3;
    int64_t offsets[5];
    uint16_t idx[5];
    uint32_t cfg = 0, ver = (mode & 0x40) ? 4100 : 0, unit = 0, src = 0;
    int32_t rc = wcr3_wcrv_check_and_get(count, hs, offsets, idx, &cfg, &ver, &unit,
                                         (mode & 0x80) ? 1 : 0, &src);
    FUZZ_CHECK(rc <= 0 || rc == 100, "unexpected result %d", rc);
    FUZZ_CHECK(rc != 0 || unit >= 512, "image found with unit %u", unit);
    rc = vtdsk3_wcrv_check_and_get(count, hs, offsets, idx, &cfg, &ver, &unit);
    FUZZ_CHECK(rc <= 0, "unexpected voting result %d", rc);
    copy.clear();

    // An old-layout registry disk: sealed header, image header and group
    // blocks and one endpoint block from the input.
    Layout old{disks.fd_old, {}};
    uint8_t hdr[512] = {};
    wv::store_le<uint16_t>(hdr, 126);
    wv::store_le<uint32_t>(hdr + 8, 4099);
    wv::store_le<uint32_t>(hdr + 12, 0x68658377);
    wv::store_le<uint32_t>(hdr + 508, wv::wcr::storage_checksum(hdr, 508));
    old.place(0, hdr, sizeof hdr);
    std::vector<uint8_t> img(4096);
    s = take(4096, n);
    memcpy(img.data(), s, n);
    if (mode & 0x20) // a sound header half the time, so the queries run
    {
        wv::store_le<uint32_t>(img.data(), 0x57764852);
        wv::store_le<uint16_t>(img.data() + 4, 260);
        wv::store_le<uint16_t>(img.data() + 6, img[6] % 6);
        wv::store_le<uint32_t>(img.data() + 4092, wv::wcr::storage_checksum(img.data(), 4092));
    }
    old.place(0x800000, img.data(), img.size());
    for (int k = 1; k <= 4 && left > 0; k++) {
        s = take(4096, n);
        old.place(0x800000 + 0x1000ull * k, s, n);
    }
    s = take(4096, n);
    old.place(0x800000 + 0x301000, s, n);
    char msg[WCR_MSG_MIN];
    uint32_t len = sizeof msg;
    uint32_t disk_ver = 0;
    if (wcr_sys_init(nullptr, disks.old.c_str(), &disk_ver, msg, &len) == 0) {
        for (uint16_t gi = 0; gi < 6; gi++) {
            wcr_grp_info info;
            if (wcr_dll_get_grp_info(gi, &info) == 0) {
                FUZZ_CHECK(info.n_ep <= 16 && info.err_n_ep <= 16, "counts past the lists");
            }
        }
        for (uint16_t type = 2; type <= 4; type++) {
            (void)wcr_dll_get_n_group(type);
            wcr_ep_info ep;
            (void)wcr_dll_get_ep_info_by_type(type, 0, &ep);
            (void)wcr_dll_get_ep_info_by_name(type, "EP01", &ep);
            int16_t a, b, i;
            (void)wcr_dll_get_group_seq_by_type(type, "EP01", &a, &b, &i);
        }
        uint8_t k = 0, list[16], map[16];
        (void)wcr_dll_group_get_ok_ep_arr(0, &k, list, map);
        (void)wcr_sys_destroy(nullptr);
    } else {
        FUZZ_CHECK(len < sizeof msg, "message past its room");
    }
    old.clear();
    return 0;
}
