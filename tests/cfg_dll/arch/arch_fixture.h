// A clean archive configuration per test: the parameter store reset, the
// configuration directory a fresh folder in the build tree (archive paths
// refuse the temporary directories), every printed or logged line captured.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "../ini/ini_fixture.h"
#include "cfg_dll/arch/arch_internal.h"
#include "cfg_dll/ini/ini_replace.h"
#include "wv/arch_cfg.h"
#include "wv/ini_idx.h"
#include "wv/mal_cfg.h"
#include "wv/timer_cfg.h"

namespace arch_seam
{
// SetUp sets this to 0 for every test.
extern uint32_t g_probe_pause_ms;
}

// One captured line: the where and level values handed to arch_out_hook, and a copy of the text.
struct ArchLine {
    int32_t where;
    int32_t level;
    std::string text;
};

inline std::vector<ArchLine> &arch_said()
{
    // A single function-local list shared by every test; SetUp clears it, so it holds only the
    // current test's lines.
    static std::vector<ArchLine> lines;
    return lines;
}

inline void arch_capture(int32_t where, int32_t level, const char *text)
{
    // The text is copied into a std::string, so the caller's buffer need not outlive the call.
    arch_said().push_back({where, level, text});
}

class ArchTest : public IniStore
{
  protected:
    // The output hook is swapped in before the parameters are set, and mal_cfg_sys_init_ex and
    // arch_cfg_sys_init_env run only after every parameter is in place, so their lines are
    // captured as well.
    void SetUp() override
    {
        IniStore::SetUp();
        arch_said().clear();
        saved_ = arch_out_hook;
        arch_out_hook = arch_capture;
        arch_seam::g_probe_pause_ms = 0;
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.path().c_str());
        ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "SELF");
        ini_set_str_value(WVINI_IDX_LOG_FILE_POSTFIX_NAME, "log");
        set(WVINI_IDX_PORT_NUM, 5236);
        set(WVINI_IDX_ARCH_INI, 1);
        set(WVINI_IDX_MAIL_VPOOL_SIZE, 100);
        set(WVINI_IDX_MAIL_BUF_SIZE, 10);
        mal_cfg_sys_init_ex(nullptr);
        arch_cfg_sys_init_env();
    }
    void TearDown() override
    {
        // The failure step is reset, so a failure armed by one test cannot reach the next; the
        // hook is restored before IniStore tears down.
        wv::ini::g_replace_fail_step = 0;
        arch_cfg_sys_destroy();
        mal_cfg_sys_destroy();
        ntimer_cfg_sys_destroy();
        arch_out_hook = saved_;
        IniStore::TearDown();
    }

    std::string path() const { return dir_.file("wvarch.ini"); }
    // A directory for archives, made inside the fixture folder.
    std::string arch_dir(const std::string &name) const { return dir_.file(name); }

    // ASSERT_TRUE inside a helper ends only the helper, not the calling test, which goes on with
    // the file unwritten.
    void write(const std::string &text) const { ASSERT_TRUE(wvtest::write_file(path(), text)); }
    std::string file() const { return wvtest::read_file(path()); }

    // Reading alone (no cross-check).
    int32_t read(const std::string &text)
    {
        write(text);
        return arch_cfg_sys_init_with_check(nullptr, path().c_str(), 1, 0, 1, 1);
    }
    // Reading and the cross-check.
    int32_t load(const std::string &text)
    {
        write(text);
        return arch_cfg_sys_init(nullptr, path().c_str(), 1, 1);
    }

    // Mail-system sites named by instance; each with its instance address.
    void mal_sites(const std::vector<std::string> &insts, bool with_inst_addr = true)
    {
        set(WVINI_IDX_MAL_INI, 1);
        std::string text;
        // Ports count up from 6000, one per address: two sites with instance addresses get 6000
        // and 6001, then 6002 and 6003.
        int port = 6000;
        for (const std::string &i : insts) {
            text += "[MAL_" + i + "]\nMAL_INST_NAME = " + i +
                    "\nMAL_HOST = 10.0.0.77\nMAL_PORT = " + std::to_string(port++) + "\n";
            if (with_inst_addr)
                text +=
                    "MAL_INST_HOST = 10.0.0.78\nMAL_INST_PORT = " + std::to_string(port++) + "\n";
        }
        const std::string mp = dir_.file("wvmal.ini");
        ASSERT_TRUE(wvtest::write_file(mp, text));
        // msg starts empty, so the failure message printed holds only what mal_cfg_sys_init wrote.
        char msg[MAL_CFG_MSG_LEN] = {};
        ASSERT_EQ(mal_cfg_sys_init(nullptr, mp.c_str(), 0, msg), 0) << msg;
    }

    // Timers of wvtimer.ini by name, read without their own checks.
    void timers(const std::vector<std::string> &names)
    {
        std::string text;
        for (const std::string &n : names)
            text += "[" + n + "]\nTYPE = 1\n";
        ASSERT_TRUE(wvtest::write_file(dir_.file("wvtimer.ini"), text));
        // The previous timer set is destroyed first, so the new file replaces it instead of adding
        // to it.
        ntimer_cfg_sys_destroy();
        ASSERT_EQ(ntimer_cfg_sys_init(nullptr, 0), 0);
    }

    static bool said(const std::string &part)
    {
        // The match is a substring search over every captured line.
        for (const ArchLine &l : arch_said())
            if (l.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Index 0 is the first record of g_arch; an index past the end gives null.
    static arch_cfg *nth(uint32_t i)
    {
        arch_cfg *r = g_arch.first;
        while (r != nullptr && i-- > 0)
            r = r->next;
        return r;
    }

    // A LOCAL section whose directory lies in the fixture folder.
    std::string local_section(const std::string &name, const std::string &dir) const
    {
        return "[" + name + "]\nARCH_TYPE = LOCAL\nARCH_DEST = " + arch_dir(dir) + "\n";
    }

    BuildDir dir_;
    void (*saved_)(int32_t, int32_t, const char *) = nullptr;
};
