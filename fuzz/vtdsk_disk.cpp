// Fuzz target of the voting-disk readers: the header check, the group count
// and the group and endpoint decoders, over a disk in a scratch folder in the
// memory file system (/dev/shm) made of the input's pieces.
// Input: the storage-manager header (512 bytes), the voting header (1,024
// bytes), then group 0's header sectors and endpoint blocks.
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
#include "wcr_dll/wcr_layout.h"
#include "wv/vtdsk.h"

namespace
{

void no_sleep(uint32_t) {}

struct Disk {
    std::string dir, path;
    int fd = -1;
    Disk()
    {
        wv::wcr::set_clock(no_sleep, nullptr);
        dir = fuzz::scratch_dir("vtd", fuzz::memory_root());
        path = dir + "/vote";
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        FUZZ_CHECK(fd >= 0 && ftruncate(fd, 16 << 20) == 0, "cannot make %s", path.c_str());
    }
    ~Disk() { close(fd); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Disk disk;
    // The whole input at the places the readers look, zeros elsewhere.
    std::vector<uint8_t> head(512), vtd(1024), group(4096 + 16 * 8192);
    size_t at = 0;
    for (std::vector<uint8_t> *v : {&head, &vtd, &group}) {
        size_t n = size - at < v->size() ? size - at : v->size();
        memcpy(v->data(), data + at, n);
        at += n;
    }
    FUZZ_CHECK(pwrite(disk.fd, head.data(), head.size(), 0) == 512, "pwrite");
    FUZZ_CHECK(pwrite(disk.fd, vtd.data(), vtd.size(), 0x800000) == 1024, "pwrite");
    FUZZ_CHECK(pwrite(disk.fd, group.data(), group.size(), 0x800000 + 1024) ==
                   static_cast<ssize_t>(group.size()),
               "pwrite");
    (void)vtd_set_disk_version_ex(0);
    int32_t rc = vtd_sys_open(disk.path.c_str(), 1);
    FUZZ_CHECK(rc == 0 || rc == -13217, "open gave %d", rc);
    // The 4100 shift would read past the input's places: keep the offsets.
    (void)vtd_set_disk_version_ex(0);
    uint16_t n = 0;
    if (vtd_n_group_get(&n) == 0) {
        FUZZ_CHECK(n >= 1 && n <= 20, "group count %u", n);
        vtd_group_info gi;
        if (vtd_group_info_get(0, &gi) == 0) {
            FUZZ_CHECK(gi.n_ep >= 1 && gi.n_ep <= 16, "endpoint count %u", gi.n_ep);
            for (int e = 0; e < gi.n_ep; e++) {
                FUZZ_CHECK(gi.blks[e].name[128] == '\0', "unterminated name");
                for (uint8_t f : gi.blks[e].link_lost)
                    FUZZ_CHECK(f <= 1, "link-lost flag %u", f);
            }
        }
        vtd_blk_info blk;
        (void)vtd_blk_info_get(0, static_cast<uint16_t>(size > 0 ? data[0] % 16 : 0), &blk);
        uint8_t b;
        (void)vtd_blk_crash_over_read(0, 0, &b);
        uint64_t seq, arg;
        int16_t code;
        uint8_t b18, b19, pl[16];
        (void)vtd_blk_req_cmd_read(0, 1, &seq, &code, &arg, &b18, &b19, pl);
    }
    vtd_sys_close();
    return 0;
}
