// Fuzz target of wvwatcher.ini: the text is read through the common reader
// and validated without the instance's files; every group's texts end
// within their fields, the count stays within its bound, and an accepted
// file rewritten by an on-line change reads back to as many groups.
// Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/dw_cfg.h"
#include "wv/ini.h"

namespace
{

void check_groups()
{
    const dw2_cfg_sys_t *s = dw2_cfg_sys_get();
    uint32_t n = 0;
    for (const dw2_group_cfg *g = s->first; g != nullptr; g = g->next, ++n) {
        FUZZ_CHECK(memchr(g->name, 0, sizeof g->name) != nullptr, "name");
        FUZZ_CHECK(memchr(g->inst_ini, 0, sizeof g->inst_ini) != nullptr, "INST_INI");
        FUZZ_CHECK(memchr(g->startup_cmd, 0, sizeof g->startup_cmd) != nullptr, "command");
        FUZZ_CHECK(memchr(g->wcs_startup_cmd, 0, sizeof g->wcs_startup_cmd) != nullptr, "wcs");
    }
    FUZZ_CHECK(n == s->n_group && n <= DW2_MAX_GROUPS, "%u groups, count %u", n, s->n_group);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static std::string dir;
    if (dir.empty()) {
        ini_mutex_create();
        dir = fuzz::scratch_dir("dw");
    }
    std::string path = dir + "/wvwatcher.ini";
    if (!fuzz::write_file(path, data, size))
        return 0;
    int32_t rc = dw2_cfg_sys_init(nullptr, path.c_str(), 0);
    check_groups();
    if (rc == 0) {
        uint32_t n = dw2_cfg_sys_get()->n_group;
        char msg[DW2_MSG_LEN];
        rc = dw2_cfg_alter(path.c_str(), dw2_cfg_sys_get()->first->name, "INST_ERROR_TIME", "30",
                           msg);
        FUZZ_CHECK(rc == 0, "change refused: %d %s", rc, msg);
        rc = dw2_cfg_sys_init(nullptr, path.c_str(), 0);
        FUZZ_CHECK(rc == 0 && dw2_cfg_sys_get()->n_group == n, "re-read %d, %u of %u groups", rc,
                   dw2_cfg_sys_get()->n_group, n);
        FUZZ_CHECK(dw2_cfg_sys_get()->first->inst_error_time == 30, "changed value lost");
    }
    dw2_cfg_sys_destroy();
    unlink(path.c_str());
    return 0;
}
