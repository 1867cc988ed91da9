// Fuzz target of the network-server configuration message: a fixed
// configuration merges the bytes; a refused message changes nothing, an
// accepted one leaves a configuration that packs to its computed length
// and takes its own message again without a change.
// Input: the bytes of a message.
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

const char kBase[] = "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 127.0.0.1:6000\n"
                     "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr1\n"
                     "NETSVR_ADDR = 127.0.0.1:6001/localhost:6002\n"
                     "[NETSVR]\nNETSVR_ID = 2\nNETSVR_NAME = svr2\nNETSVR_ADDR = 127.0.0.1:6003\n"
                     "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\nNETUSR_NAME = u1\n"
                     "NETUSR_ADDR = 127.0.0.1:7000\n"
                     "[NETUSR]\nNETSVR_ID = 2\nNETUSR_ID = 11\nNETUSR_NAME = u2\n";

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
    static std::string path;
    if (path.empty()) {
        path = fuzz::scratch_dir("netsvr_msg") + "/wvnetsvr.ini";
        if (!fuzz::write_file(path, kBase, strlen(kBase))) {
            path.clear();
            return 0;
        }
    }
    netsvr_cfg_sys_destroy(nullptr);
    FUZZ_CHECK(netsvr_cfg_sys_init(nullptr, "SVR2", path.c_str()) == 0, "base configuration");
    const std::vector<uint8_t> before = pack();
    int32_t changed = -1;
    int32_t rc = netsvr_cfg_sys_unpack(nullptr, uint32_t(size), data, &changed);
    if (rc == EC_NETSVR_BAD_MSG) {
        FUZZ_CHECK(changed == 0 && pack() == before, "a refused message changed something");
    } else {
        std::vector<uint8_t> msg = pack();
        rc = netsvr_cfg_sys_unpack(nullptr, uint32_t(msg.size()), msg.data(), &changed);
        FUZZ_CHECK(rc == 0 || rc == -803, "own message: %d", rc);
        FUZZ_CHECK(rc != 0 || changed == 0, "own message changed the configuration");
    }
    netsvr_cfg_sys_destroy(nullptr);
    elog_wverr_clear();
    return 0;
}
