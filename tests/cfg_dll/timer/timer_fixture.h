// The host's date/time slots backed by the library's own date/time values,
// and a configuration directory in the build tree for each test.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cfg_dll/ini/ini_replace.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/timer_cfg.h"
#include "wv/wvtime.h"
#include "wv/wvtime_cmp.h"
#include "wv_test.h"

namespace timer_test
{

// "Y-M-D H:M:S", "Y-M-D" or "H:M:S" (a time of day falls on 2000-01-01).
inline int32_t parse(const char *text, uint32_t len, void *out)
{
    // The text is copied into a std::string because it comes with a length and may not end in a
    // NUL. The three forms are tried in order, and the comma expressions reset the fields before
    // each fallback so a partial earlier match does not leak. For "12:30:00", the first two forms
    // read y=12 and then stop at ':'. The third form then starts again from 2000-01-01 and reads
    // the time.
    std::string s(text, len);
    int y = 2000, mo = 1, d = 1, h = 0, mi = 0, se = 0, end = 0;
    if (sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%n", &y, &mo, &d, &h, &mi, &se, &end) == 6 ||
        (h = mi = se = 0, sscanf(s.c_str(), "%d-%d-%d%n", &y, &mo, &d, &end) == 3) ||
        (y = 2000, mo = 1, d = 1, sscanf(s.c_str(), "%d:%d:%d%n", &h, &mi, &se, &end) == 3)) {
        // %n records how many characters the matched form used, so trailing text is refused with
        // 1. For "2024-03-05 10:00" the six-field form gets only five fields. The date form then
        // matches with end=10, which is not 16, so the result is 1 and the time form is never
        // tried.
        if (size_t(end) != s.size()) {
            return 1;
        }
        // The fraction is always 0 and no zone is set. Any nonzero result from wvtime_encode
        // becomes 1, so callers see only 0 or 1.
        return wvtime_encode(static_cast<wvtime *>(out), y, mo, d, h, mi, se, 0, WVTIME_NO_ZONE) !=
               0;
    }
    // Reached when none of the three forms matched.
    return 1;
}

// The stored form is a plain wvtime, copied byte for byte.
inline void unpack(const void *stored, void *value)
{
    memcpy(value, stored, sizeof(wvtime));
}

// The third argument is ignored, and snprintf writes at most 64 bytes including the terminator.
// The fraction and zone are not printed.
inline void to_str(const void *value, char *text, int32_t)
{
    const auto *v = static_cast<const wvtime *>(value);
    snprintf(text, 64, "%04d-%02d-%02d %02d:%02d:%02d", wvtime_get_year(v), wvtime_get_month(v),
             wvtime_get_day(v), wvtime_get_hour(v), wvtime_get_min(v), wvtime_get_sec(v));
}

inline int32_t cmp(const void *a, const void *b)
{
    return wvtime_cmp(static_cast<const wvtime *>(a), static_cast<const wvtime *>(b));
}

// The fields are checked by encoding them again into a scratch value, so the result is 1 exactly
// when wvtime_encode refuses them. The second argument is unused.
inline int32_t check(const void *date, const void *)
{
    const auto *v = static_cast<const wvtime *>(date);
    wvtime scratch;
    return wvtime_encode(&scratch, wvtime_get_year(v), wvtime_get_month(v), wvtime_get_day(v),
                         wvtime_get_hour(v), wvtime_get_min(v), wvtime_get_sec(v), 0,
                         WVTIME_NO_ZONE) != 0;
}

// The once-timer's check of this host: the end at least the span after the
// start.
inline int32_t once_check(const void *start, const void *end, double days)
{
    // Only the sign of days and the order of the two values decide the result. With days 0.5, a
    // start of 2000-01-01 00:00:00 and an end one second later give 0.
    return days > 0 && cmp(start, end) < 0 ? 0 : EC_TIMER_END_DATE;
}

inline int32_t repeat_check(sess_ctx *, void *timer, const char *, const void *, const void *)
{
    // Only the timer's repeat_interval is read. Any value not beginning with "FREQ=" gives -1, and
    // the other arguments are ignored.
    return strncmp(static_cast<ntimer_cfg *>(timer)->repeat_interval, "FREQ=", 5) == 0 ? 0 : -1;
}

inline void install_hooks(bool with_repeat_check)
{
    // The hook table is reset to a value-initialised one first, so a slot set by an earlier test
    // cannot survive into this one.
    global_cfg_hook = global_cfg_hook_t{};
    global_cfg_hook.dt_to_str = to_str;
    global_cfg_hook.dt_unpack = unpack;
    global_cfg_hook.dt_parse = parse;
    global_cfg_hook.dt_cmp = cmp;
    global_cfg_hook.dt_check = check;
    global_cfg_hook.dt_cmp_tolerance = once_check;
    // With false, host_timer_check stays null.
    global_cfg_hook.host_timer_check = with_repeat_check ? repeat_check : nullptr;
}

inline wvtime at(const char *text)
{
    wvtime v{};
    // A parse failure is a non-fatal expectation, so the test goes on with the zero-initialised
    // value.
    EXPECT_EQ(parse(text, uint32_t(strlen(text)), &v), 0) << text;
    return v;
}

// A fresh configuration directory as CONFIG_PATH, the hooks in place and the
// timers unloaded before and after.
class TimerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The directory is made and published as CONFIG_PATH before any timer state is touched.
        // Timers left by an earlier test are then destroyed and cleared with these hooks in place.
        dir_ = wvtest::fresh_dir(wvtest::dir_outside_tmp(ini_path_is_os_tmpdir), "timer-fixture");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir_.c_str());
        install_hooks(true);
        ntimer_cfg_sys_destroy();
        ntimer_cfg_clear();
    }
    void TearDown() override
    {
        ntimer_cfg_sys_destroy();
        ntimer_cfg_clear();
        // An injected replace failure is reset here so that it cannot carry into the next test.
        wv::ini::g_replace_fail_step = 0;
        EXPECT_TRUE(wvtest::remove_tree(dir_)) << dir_;
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, "");
    }
    std::string file() const { return dir_ + "/wvtimer.ini"; }
    int32_t load(const std::string &text, int32_t validate = 1)
    {
        wvtest::write_file(file(), text);
        // No path is passed. The test relies on the loader finding the file just written under
        // CONFIG_PATH, and validate defaults to 1.
        return ntimer_cfg_sys_init(nullptr, validate);
    }

    std::string dir_;
};

} // namespace timer_test
