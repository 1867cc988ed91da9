// What the MPP fuzz targets share: a scratch directory, the parameters the
// configuration reads, and the promises every configuration record keeps.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/mal_cfg.h"
#include "wv/mpp_cfg.h"

namespace mppfuzz
{

// Set up once: parameters pointing at the scratch directory, two mail sites.
inline const std::string &setup()
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    dir = fuzz::scratch_dir("mpp");
    ini_mutex_create();
    ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir.c_str());
    ini_set_str_value(WVINI_IDX_SYSTEM_PATH, dir.c_str());
    ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "DB1");
    ini_set_value(WVINI_IDX_MAX_EP_SITES, 1024);
    ini_set_value(WVINI_IDX_MAIL_VPOOL_SIZE, 100);
    ini_set_value(WVINI_IDX_MAIL_BUF_SIZE, 10);
    mal_cfg_sys_init_ex(nullptr);
    std::string mal = dir + "/wvmal.ini";
    FILE *f = fopen(mal.c_str(), "wb");
    if (f != nullptr) {
        fputs("[M1]\nMAL_INST_NAME = DB1\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5001\n"
              "[M2]\nMAL_INST_NAME = DB2\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5002\n",
              f);
        fclose(f);
    }
    char msg[MAL_CFG_MSG_LEN];
    mal_cfg_sys_init(nullptr, mal.c_str(), 0, msg);
    unlink(mal.c_str());
    mpp_cfg_sys_mutex_create();
    return dir;
}

inline void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    fwrite(data, 1, size, f);
    fclose(f);
}

// Texts end within their fields; counts stay within the record.
inline void check_record(const mpp_cfg_sys_t *s)
{
    FUZZ_CHECK(s->n_site <= MPP_CFG_MAX_SITES, "n_site %u", unsigned(s->n_site));
    FUZZ_CHECK(s->n_err <= MPP_CFG_MAX_SITES, "n_err %u", unsigned(s->n_err));
    for (const mpp_cfg &c : s->sites) {
        FUZZ_CHECK(memchr(c.service_name, 0, sizeof c.service_name) != nullptr, "service");
        FUZZ_CHECK(memchr(c.inst_name, 0, sizeof c.inst_name) != nullptr, "instance");
    }
}

} // namespace mppfuzz
