// Fuzz target of the archive list message exchanged between cluster nodes:
// a body is checked against a fixed configuration (a LOCAL and a REMOTE
// destination). Whatever the bytes, the answer is one of the codes of the
// check and the configuration is unchanged.
// Input: one byte of switches (bit 0 with instances, bits 1-2 the number of
// nodes, bits 3-7 the peer count), then the body.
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
#include "wv/arch_cfg.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"

namespace
{

void load_fixed()
{
    const std::string path = fuzz::scratch_file("arch_list", "wvarch.ini");
    static const char text[] =
        "[A]\nARCH_TYPE = LOCAL\nARCH_DEST = /w/a\n[RM]\nARCH_TYPE = REMOTE\n"
        "ARCH_DEST = n2\nARCH_INCOMING_PATH = /w/b\n";
    if (!fuzz::write_file(path, text, sizeof text - 1))
        abort();
    ini_set_ini_info_value(ini_info_get(), WVINI_IDX_ARCH_INI, 1);
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "SELF");
    arch_cfg_sys_init_env();
    int32_t rc = arch_cfg_sys_init_with_check(nullptr, path.c_str(), 1, 0, 1, 1);
    unlink(path.c_str());
    if (rc != 0)
        abort();
}

std::vector<uint8_t> own(int32_t with_inst)
{
    std::vector<uint8_t> b(arch_cfg_info_len_calc(with_inst));
    FUZZ_CHECK(arch_cfg_info_encode(b.data(), 0, uint32_t(b.size()), with_inst) ==
                   int32_t(b.size()),
               "own list");
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static bool ready = false;
    if (!ready) {
        load_fixed();
        ready = true;
    }
    const int32_t with_inst = data[0] & 1;
    ini_set_ini_info_value(ini_info_get(), WVINI_IDX_WSC_NODE, (data[0] >> 1) & 3);
    const std::vector<uint8_t> before = own(1);
    int32_t rc = arch_cfg_info_decode_and_check(nullptr, data + 1, uint32_t(size - 1),
                                                uint32_t(data[0] >> 3), with_inst);
    FUZZ_CHECK(rc == 0 || rc == -974 || rc == -1521 || rc == -6006, "unexpected code %d", rc);
    FUZZ_CHECK(own(1) == before, "the configuration changed");
    elog_wverr_clear();
    return 0;
}
