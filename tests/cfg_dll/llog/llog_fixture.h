// A configuration directory per test, a plain host hash table, two mail
// sites and a timer, for the logical-log and replication files.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cfg_dll/ini/ini_replace.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/hash.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/llog_cfg.h"
#include "wv/mal_cfg.h"
#include "wv/timer_cfg.h"
#include "wv_test.h"

namespace llog_test
{

// The host's table: buckets only, as the modules use them.
inline int g_tables_live = 0;
// Ignores its arguments and returns a zeroed table of 1009 empty buckets, counting it in
// g_tables_live.
inline void *hash_make(sess_ctx *, uint32_t, const char *, int32_t)
{
    auto *t = static_cast<hash_table *>(calloc(1, sizeof(hash_table)));
    t->size = 1009;
    t->arr = static_cast<hash_cell *>(calloc(t->size, sizeof(hash_cell)));
    ++g_tables_live;
    return t;
}
// Frees the buckets, then the table. TearDown expects the count back at zero, so every table made
// in a test must be dropped.
inline void hash_drop(sess_ctx *, void *table)
{
    auto *t = static_cast<hash_table *>(table);
    free(t->arr);
    free(t);
    --g_tables_live;
}

class LlogEnv : public ::testing::Test
{
  protected:
    // The configuration path is set before any file is read. The hook is cleared and given the
    // hash functions before llog_sys_cfg_init, which fails with -503 without hash_create. The mail
    // module gets its pool sizes, then loads a file with sites INST1 and INST2. The timer module
    // is destroyed before it loads T1, clearing what an earlier test left.
    void SetUp() override
    {
        aq_enable_print(); // the refusal texts are part of the behaviour
        dir_ = wvtest::fresh_dir(wvtest::dir_outside_tmp(ini_path_is_os_tmpdir), "llog-fixture");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
        ini_set_str_value(WVINI_IDX_SYSTEM_PATH, "/db/sys");
        // At level 1 a row cut short is refused; tests set 2 to accept short rows.
        ini_set_value(WVINI_IDX_LLOG_INI, 1);
        global_cfg_hook = global_cfg_hook_t{};
        global_cfg_hook.hash_create = hash_make;
        global_cfg_hook.hash_free = hash_drop;
        ini_set_value(WVINI_IDX_MAIL_VPOOL_SIZE, 100);
        ini_set_value(WVINI_IDX_MAIL_BUF_SIZE, 10);
        mal_cfg_sys_init_ex(nullptr);
        wvtest::write_file(dir_ + "/wvmal.ini", "[S1]\nMAL_INST_NAME = INST1\nMAL_HOST = 10.0.0.1\n"
                                                "MAL_PORT = 5001\nMAL_INST_HOST = 10.0.0.1\n"
                                                "MAL_INST_PORT = 6001\n"
                                                "[S2]\nMAL_INST_NAME = INST2\nMAL_HOST = 10.0.0.2\n"
                                                "MAL_PORT = 5002\nMAL_INST_HOST = 10.0.0.2\n"
                                                "MAL_INST_PORT = 6002\n");
        ASSERT_EQ(mal_cfg_sys_init(nullptr, (dir_ + "/wvmal.ini").c_str(), 0, nullptr), 0);
        ASSERT_GE(mal_cfg_get_seqno_by_inst_name("INST1"), 0);
        ntimer_cfg_sys_destroy();
        wvtest::write_file(dir_ + "/wvtimer.ini", "[T1]\nTYPE = 2\n");
        ASSERT_EQ(ntimer_cfg_sys_init(nullptr, 0), 0);
        ASSERT_NE(ntimer_cfg_find_by_name("T1"), nullptr);
        ASSERT_EQ(llog_sys_cfg_init(nullptr), 0);
    }
    // Releases things in the reverse order of SetUp. The table count is checked only after the
    // logical-log module has let go of its hashes. The fail step is reset in case a test stopped
    // before resetting it.
    void TearDown() override
    {
        llog_sys_unload_info();
        llog_sys_cfg_deinit(nullptr);
        EXPECT_EQ(g_tables_live, 0);
        ntimer_cfg_sys_destroy();
        mal_cfg_sys_destroy();
        wv::ini::g_replace_fail_step = 0;
        EXPECT_TRUE(wvtest::remove_tree(dir_)) << dir_;
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
        ini_set_value(WVINI_IDX_LLOG_INI, 0);
    }
    std::string llog_file() const { return dir_ + "/wvllog.ini"; }

    std::string dir_;
};

} // namespace llog_test
