// Fuzz target of the registry on mirrored copies: the directory scan and
// open over copies whose headers come from the input, and the majority
// read of a group block whose write counters and checksums per copy come
// from the input. The read's choice must hold a majority of sound blocks,
// or be the newest sound block when none has one.
// Input: byte 0 picks the overridden copy and which sectors are replaced;
// then 9 bytes per copy (counter, block state); then a copy header sector
// and a disk-group header sector.
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/wcr3.h"

namespace
{

void no_sleep(uint32_t) {}
uint32_t tick = 0;
uint32_t fake_tick()
{
    return tick += 1;
}

struct Dir {
    std::string dir;
    Dir()
    {
        wv::wcr::set_clock(no_sleep, fake_tick);
        dir = fuzz::scratch_dir("wcr3", fuzz::memory_root());
    }
    std::string path(int i) const { return dir + "/c" + std::to_string(i) + ".asm"; }
};

void put_image(const std::string &path, const disk::Image &im)
{
    auto put = [&](uint64_t off, const std::vector<uint8_t> &v) {
        FUZZ_CHECK(disk::patch(path, 0x800000 + off, v.data(), v.size()), "patch");
    };
    put(0, disk::header_block(im));
    for (size_t g = 0; g < im.groups.size(); g++)
        put(0x1000 * (g + 1), disk::group_block(im.groups[g]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Dir d;
    if (size < 1 + 27)
        return 0;
    const uint8_t mode = data[0];
    const int target = mode % 3;
    disk::Image im = disk::usual_image();
    for (int i = 0; i < 3; i++) {
        disk::CopySpec s;
        s.index = static_cast<uint16_t>(i);
        s.copy_count = 3;
        s.slots = {d.path(0), d.path(1), d.path(2)};
        FUZZ_CHECK(disk::write_copy(d.path(i), s), "write copy");
        put_image(d.path(i), im);
    }
    const uint8_t *rest = data + 28;
    size_t left = size - 28;
    bool changed = false;
    if ((mode & 4) != 0 && left >= 512) {
        FUZZ_CHECK(disk::patch(d.path(target), 0, rest, 512), "patch");
        rest += 512;
        left -= 512;
        changed = true;
    }
    if ((mode & 8) != 0 && left >= 512) {
        FUZZ_CHECK(disk::patch(d.path(target), 0x100000, rest, 512), "patch");
        changed = true;
    }
    char msg[WCR3_ERR_BUF_MAX];
    uint32_t len = sizeof msg;
    int32_t rc = wcr3_sys_init(nullptr, d.dir.c_str(), 0, 0, msg, &len);
    FUZZ_CHECK(len < sizeof msg, "message past its room");
    if (rc != 0)
        return 0;
    FUZZ_CHECK(wcr3_sys_get_ver() == 0x3001, "version %u", wcr3_sys_get_ver());
    // Group 0's block on every copy: counter and state from the input.
    uint64_t counter[3];
    bool sound[3];
    for (int i = 0; i < 3; i++) {
        const uint8_t *p = data + 1 + 9 * i;
        std::vector<uint8_t> b = disk::read_at(d.path(i), 0x801000, 4096);
        FUZZ_CHECK(b.size() == 4096, "read");
        counter[i] = wv::load_le64(p);
        uint8_t state = p[8] % 4;
        wv::store_le<uint64_t>(b.data() + 176, counter[i]);
        disk::seal(b.data(), 4092);
        if (state == 1)
            b[200] ^= 1; // torn: the checksum no longer matches
        if (state == 2)
            wv::store_le<uint32_t>(b.data() + 4092, 0); // never sealed
        sound[i] = state != 1;
        FUZZ_CHECK(disk::patch(d.path(i), 0x801000, b.data(), b.size()), "patch");
    }
    wcr3_sys_set_cmd_flag(1);
    std::vector<uint8_t> out(4096);
    wcr3_sys_enter();
    int32_t r = wcr3_load_from_disk(out.data(), 0x1000, 4096, 1);
    wcr3_sys_exit();
    if (!changed) {
        uint64_t got = wv::load_le64(out.data() + 176);
        int holders = 0, best = -1;
        bool majority = false;
        for (int i = 0; i < 3; i++) {
            if (!sound[i])
                continue;
            int same = 0;
            for (int j = 0; j < 3; j++)
                same += sound[j] && counter[j] == counter[i];
            majority = majority || same >= 2;
            if (counter[i] == got)
                holders++;
            if (best < 0 || counter[i] > counter[best])
                best = i;
        }
        if (r == 1) {
            FUZZ_CHECK(holders >= 2, "majority result held by %d sound copies", holders);
        } else {
            FUZZ_CHECK(!majority, "a majority was missed");
            FUZZ_CHECK(best < 0 || got == counter[best], "not the newest sound block");
        }
    }
    wcr_grp_info info;
    if (wcr3_dll_get_grp_info_ex(0, &info, 1) == 0)
        FUZZ_CHECK(info.n_ep <= 16 && info.err_n_ep <= 16, "counts past the lists");
    wcr3_sys_destroy(nullptr);
    return 0;
}
