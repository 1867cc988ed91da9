// Fuzz target of wvthrd.ini: the text is read through the common reader;
// an accepted file binds every kind inside the machine's cores, and each
// bound kind hands out cores of its range only.
// Input: the text of a file.
#include <unistd.h>

#include "fuzz_check.h"
#include "misc_fuzz.h"
#include "wv/elog.h"
#include "wv/thd_cpu_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    std::string path = misc_fuzz_file("wvthrd.ini", data, size);
    if (path.empty()) {
        return 0;
    }
    ini_set_value(WVINI_IDX_WVTHRD_INI, 1);
    if (wvthd_cpu_cfg_sys_init(nullptr, path.c_str()) == 0) {
        const wvthd_cpu_cfg_sys_t *sys = wvthd_cpu_cfg_sys_get();
        for (const auto &name : wvthd_name_map) {
            const thd_cpu_bind *b = wvthd_cpu_cfg_find_hash_node(name);
            FUZZ_CHECK(b != nullptr, "%s lost", name);
            if (b->first_core == WVTHD_UNBOUND) {
                continue;
            }
            FUZZ_CHECK(b->first_core <= b->last_core && b->last_core < sys->cpu_num,
                       "%s bound to %u..%u of %u", name, b->first_core, b->last_core, sys->cpu_num);
            for (int i = 0; i < 3; ++i) {
                int32_t core = wvthd_cpu_cfg_find_seq_next(nullptr, name);
                FUZZ_CHECK(core >= b->first_core && core <= b->last_core, "%s gave %d", name, core);
            }
        }
    }
    wvthd_cpu_cfg_sys_destory(nullptr);
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
