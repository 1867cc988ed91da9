// A clean MPP configuration for each test: the parameters it reads point at a
// directory outside the system's temporary ones, the mail-system sites come from a small
// wvmal.ini, and the configuration starts empty.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cfg_dll/ini/ini_replace.h"
#include "wv/aq_print.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/mal_cfg.h"
#include "wv/mpp_cfg.h"
#include "wv_test.h"

namespace mpptest
{

// A directory the readers accept: they refuse the system's temporary
// directories for some files, wherever the tree lies.
inline std::string make_dir()
{
    static int serial = 0;
    std::string dir = wvtest::dir_outside_tmp(ini_path_is_os_tmpdir) + "/mpp-fixture-" +
                      std::to_string(getpid()) + "-" + std::to_string(serial++);
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline void write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline std::string read_text(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

// A wvmal.ini site.
inline std::string mal_site(const std::string &name, const std::string &inst,
                            const std::string &host, int port, const std::string &more = "")
{
    return "[" + name + "]\nMAL_INST_NAME = " + inst + "\nMAL_HOST = " + host +
           "\nMAL_PORT = " + std::to_string(port) + "\n" + more;
}

class MppTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ini_mutex_create();
        dir_ = make_dir();
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
        ini_set_str_value(WVINI_IDX_SYSTEM_PATH, dir_.c_str());
        ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "DB1");
        ini_set_value(WVINI_IDX_MAX_EP_SITES, 1024);
        ini_set_value(WVINI_IDX_MAIL_VPOOL_SIZE, 100);
        ini_set_value(WVINI_IDX_MAIL_BUF_SIZE, 10);
        aq_enable_print();
        mal_cfg_sys_init_ex(nullptr);
        load_mal(mal_site("M1", "DB1", "10.0.0.1", 5001) + mal_site("M2", "DB2", "10.0.0.2", 5002) +
                 mal_site("M3", "DB3", "10.0.0.3", 5003) + mal_site("M4", "DB4", "10.0.0.4", 5004));
        mpp_cfg_sys_mutex_create();
        empty();
    }
    void TearDown() override
    {
        wv::ini::g_replace_fail_step = 0;
        mal_cfg_sys_destroy();
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void load_mal(const std::string &text)
    {
        write_text(file("wvmal.ini"), text);
        char msg[MAL_CFG_MSG_LEN] = {};
        ASSERT_EQ(mal_cfg_sys_init(nullptr, file("wvmal.ini").c_str(), 0, msg), 0) << msg;
    }

    // An empty configuration, as loading starts it.
    static void empty()
    {
        mpp_cfg_sys_t *s = mpp_cfg_sys_get();
        memset(s, 0, sizeof *s);
        for (uint32_t i = 0; i < MPP_CFG_MAX_SITES; ++i) {
            s->sites[i].seqno = MPP_CFG_FREE_SEQNO;
            s->seqno_list[i] = MPP_CFG_FREE_SEQNO;
            s->err_list[i] = MPP_CFG_FREE_SEQNO;
        }
    }

    // Sites in configuration order, each at the index of its number, a map
    // dealt round-robin over them and an old map equal to it; mal sites
    // looked up.
    static void configure(const std::vector<std::pair<std::string, uint16_t>> &sites)
    {
        empty();
        mpp_cfg_sys_t *s = mpp_cfg_sys_get();
        std::vector<uint16_t> nums;
        for (size_t i = 0; i < sites.size(); ++i) {
            const auto &[inst, k] = sites[i];
            mpp_cfg &c = s->sites[k];
            mpp_cfg_init(&c, ("S" + inst.substr(2)).c_str());
            snprintf(c.inst_name, sizeof c.inst_name, "%s", inst.c_str());
            c.seqno = k;
            c.mal_site = mal_cfg_get_by_inst_name(inst.c_str());
            s->seqno_list[i] = k;
            nums.push_back(k);
            if (inst == "DB1")
                s->self = &c;
        }
        s->n_site = uint16_t(sites.size());
        uint16_t tmp[MPP_CFG_MAP_SLOTS];
        mpp_cfg_hash_map_init(uint32_t(nums.size()), nums.data(), MPP_CFG_MAP_SLOTS, tmp,
                              s->hash_map);
        memcpy(s->old_hash_map, s->hash_map, sizeof s->hash_map);
    }

    std::string file(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace mpptest
