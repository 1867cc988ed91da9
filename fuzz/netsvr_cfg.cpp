// Fuzz target of wvnetsvr.ini: the text is read through the common reader
// and validated with one of three self names; an accepted configuration
// packs to its computed length, merges its own message without a change,
// and written back reads back to the same message.
// Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/elog.h"
#include "wv/netsvr_cfg.h"

namespace
{

std::vector<uint8_t> pack()
{
    std::vector<uint8_t> out(netsvr_cfg_sys_len_calc());
    uint32_t off = 0;
    FUZZ_CHECK(netsvr_cfg_sys_pack(out.data(), &off) == 0, "pack");
    FUZZ_CHECK(off == out.size(), "packed %u of %zu", off, out.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz::scratch_dir("netsvr");
    }
    std::string path = dir + "/wvnetsvr.ini";
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    static const char *const selves[] = {"SVR1", "CFG", "U1"};
    const char *self = selves[size % 3];
    netsvr_cfg_sys_destroy(nullptr);
    int32_t rc = netsvr_cfg_sys_init(nullptr, self, path.c_str());
    if (rc == 0) {
        std::vector<uint8_t> msg = pack();
        int32_t changed = -1;
        rc = netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed);
        FUZZ_CHECK(rc == 0 && changed == 0, "own message: %d, changed %d", rc, changed);
        FUZZ_CHECK(pack() == msg, "own message changed the configuration");
        if (netsvr_cfg_sys_write_to_file(nullptr, nullptr) == 0) {
            netsvr_cfg_sys_destroy(nullptr);
            rc = netsvr_cfg_sys_init(nullptr, self, path.c_str());
            FUZZ_CHECK(rc == 0, "re-read %d", rc);
            FUZZ_CHECK(pack() == msg, "re-read differs");
        }
    }
    netsvr_cfg_sys_destroy(nullptr);
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
