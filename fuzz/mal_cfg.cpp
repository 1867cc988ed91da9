// Fuzz target of wvmal.ini: the text is read into the site record through
// the common reader and validated; every site's texts end within their
// fields, the count stays within the array, and a written file reads back
// to the same sites.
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
#include "wv/ini.h"
#include "wv/mal_cfg.h"

namespace
{

void check_sites()
{
    mal_cfg_sys_t *s = mal_cfg_sys_get();
    FUZZ_CHECK(s->count <= MAL_CFG_MAX_SITES, "count %u", unsigned(s->count));
    for (uint32_t i = 0; i < s->count; ++i) {
        const mal_cfg &c = s->sites[i];
        FUZZ_CHECK(strnlen(c.name, sizeof c.name) < sizeof c.name, "name of %u", i);
        FUZZ_CHECK(strnlen(c.mal_host, sizeof c.mal_host) < sizeof c.mal_host, "host of %u", i);
        FUZZ_CHECK(strnlen(c.inst_host, sizeof c.inst_host) < sizeof c.inst_host, "ihost %u", i);
        FUZZ_CHECK(strnlen(c.inst_name, sizeof c.inst_name) < sizeof c.inst_name, "inst %u", i);
    }
    FUZZ_CHECK(strnlen(s->check_ip, sizeof s->check_ip) < sizeof s->check_ip, "check ip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static std::string dir;
    if (dir.empty()) {
        ini_mutex_create();
        mal_cfg_sys_init_ex(nullptr);
        dir = fuzz::scratch_dir("mal");
    }
    std::string path = dir + "/wvmal.ini";
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    char msg[MAL_CFG_MSG_LEN];
    int32_t rc = mal_cfg_sys_init(nullptr, path.c_str(), int32_t(size & 1), msg);
    check_sites();
    if (rc == 0 && mal_cfg_get_n_site() > 0) {
        uint32_t n = mal_cfg_get_n_site();
        std::vector<mal_cfg> before(mal_cfg_sys_get()->sites, mal_cfg_sys_get()->sites + n);
        const std::string ip = mal_cfg_sys_get()->check_ip;
        if (mal_cfg_write_to_file(dir.c_str()) == 0) {
            // What was accepted and written reads back to the same sites.
            rc = mal_cfg_sys_init(nullptr, path.c_str(), 0, msg);
            FUZZ_CHECK(rc == 0 && mal_cfg_get_n_site() == n, "re-read %d, %u of %u sites", rc,
                       mal_cfg_get_n_site(), n);
            for (uint32_t i = 0; i < n; ++i) {
                const mal_cfg &a = before[i];
                const mal_cfg &b = mal_cfg_sys_get()->sites[i];
                FUZZ_CHECK(mal_cfg_cmp(&a, &b) == 1 && strcmp(a.name, b.name) == 0 &&
                               strcmp(a.mal_host, b.mal_host) == 0 &&
                               strcmp(a.inst_name, b.inst_name) == 0 &&
                               strcmp(a.inst_host, b.inst_host) == 0,
                           "site %u reads back otherwise", i);
            }
            FUZZ_CHECK(ip == mal_cfg_sys_get()->check_ip, "check ip reads back otherwise");
        }
    }
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
