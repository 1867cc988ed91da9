// Fuzz target of wvtimer.ini: the text is read through the common reader
// (validated or not, by the input's length), every timer's texts end within
// their fields, the message is as long as computed and walks back to its
// count, and an accepted file written back reads back to as many timers.
// Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/codec.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/mem.h"
#include "wv/timer_cfg.h"
#include "wv/wvtime.h"
#include "wv/wvtime_cmp.h"

namespace
{

// Accepts "Y-M-D h:m:s", "Y-M-D" or "h:m:s", with 2000-01-01 and 00:00:00 filling the missing
// part. The comma resets undo fields that a failed earlier scan partly wrote. For "12:30:00", the
// first two scans stop at ':', the third reads 3 fields with end 8 equal to the length, and the
// result encodes 2000-01-01 12:30:00. It returns 0 on success and 1 when text is left over or the
// encode fails.
int32_t parse(const char *text, uint32_t len, void *out)
{
    std::string s(text, len);
    int y = 2000, mo = 1, d = 1, h = 0, mi = 0, se = 0, end = 0;
    if (sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%n", &y, &mo, &d, &h, &mi, &se, &end) != 6 &&
        (h = mi = se = 0, sscanf(s.c_str(), "%d-%d-%d%n", &y, &mo, &d, &end) != 3) &&
        (y = 2000, mo = 1, d = 1, sscanf(s.c_str(), "%d:%d:%d%n", &h, &mi, &se, &end) != 3)) {
        return 1;
    }
    return size_t(end) != s.size() ||
           wvtime_encode(static_cast<wvtime *>(out), y, mo, d, h, mi, se, 0, WVTIME_NO_ZONE) != 0;
}

// The stored form is taken to be the wvtime bytes themselves.
void unpack(const void *stored, void *value)
{
    memcpy(value, stored, sizeof(wvtime));
}

// Writes at most 64 bytes, in zero-padded year-month-day hour:minute:second form.
void to_str(const void *value, char *text, int32_t)
{
    const auto *v = static_cast<const wvtime *>(value);
    snprintf(text, 64, "%04d-%02d-%02d %02d:%02d:%02d", wvtime_get_year(v), wvtime_get_month(v),
             wvtime_get_day(v), wvtime_get_hour(v), wvtime_get_min(v), wvtime_get_sec(v));
}

int32_t cmp(const void *a, const void *b)
{
    return wvtime_cmp(static_cast<const wvtime *>(a), static_cast<const wvtime *>(b));
}

// A date is valid when its own fields encode again; the result is nonzero when the encode fails.
int32_t check(const void *date, const void *)
{
    const auto *v = static_cast<const wvtime *>(date);
    wvtime t;
    return wvtime_encode(&t, wvtime_get_year(v), wvtime_get_month(v), wvtime_get_day(v),
                         wvtime_get_hour(v), wvtime_get_min(v), wvtime_get_sec(v), 0,
                         WVTIME_NO_ZONE) != 0;
}

// Gives 0 only when a is strictly earlier than b; an equal or later a gives -830.
int32_t once(const void *a, const void *b, double)
{
    return cmp(a, b) < 0 ? 0 : -830;
}

// Returns the list length so the caller can compare it with the count after a re-read.
uint32_t check_timers()
{
    const ntimer_cfg_sys_t *s = ntimer_cfg_sys_get();
    uint32_t n = 0;
    for (const ntimer_cfg *t = s->first; t != nullptr; t = t->next, ++n) {
        FUZZ_CHECK(strnlen(t->name, sizeof t->name) < sizeof t->name, "name of %u", n);
        FUZZ_CHECK(t->name[0] != '\0', "empty name of %u", n);
        FUZZ_CHECK(strnlen(t->describe, sizeof t->describe) < sizeof t->describe, "describe %u", n);
        FUZZ_CHECK(strnlen(t->repeat_interval, sizeof t->repeat_interval) <
                       sizeof t->repeat_interval,
                   "repeat %u", n);
        FUZZ_CHECK(t->type >= 1 && t->type <= 10, "type %u of %u", unsigned(t->type), n);
    }
    FUZZ_CHECK(n == s->count, "count %u, list %u", s->count, n);
    return n;
}

// The built message must be exactly as long as the calculated size. It starts with a 16-bit count,
// and each timer has three text16le texts around 64 fixed bytes (2+12+48+2). The reader must stay
// in bounds and end exactly at the last byte.
void check_message(uint32_t n)
{
    uint8_t *msg = nullptr;
    int32_t len = ntimer_build_timer_msg_for_wsc(nullptr, &msg);
    FUZZ_CHECK(uint32_t(len) == ntimer_calc_timer_for_wsc(ntimer_cfg_sys_get()), "length %d", len);
    wv::ByteReader r(msg, size_t(len));
    FUZZ_CHECK(r.u16le() == n, "message count");
    for (uint32_t i = 0; i < n; ++i) {
        r.text16le();
        r.skip(2 + 12 + 48 + 2);
        r.text16le();
        r.text16le();
    }
    FUZZ_CHECK(r.ok() && r.at_end(), "message walk");
    mem_free(nullptr, msg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    // The date hooks and config path are set on the first input only.
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz::scratch_dir("timer");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir.c_str());
        global_cfg_hook.dt_to_str = to_str;
        global_cfg_hook.dt_unpack = unpack;
        global_cfg_hook.dt_parse = parse;
        global_cfg_hook.dt_cmp = cmp;
        global_cfg_hook.dt_check = check;
        global_cfg_hook.dt_cmp_tolerance = once;
    }
    std::string path = dir + "/wvtimer.ini";
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    // Destroying first drops the previous input's timers before this file is read.
    ntimer_cfg_sys_destroy();
    // An odd length passes 1 and an even one 0, e.g. 7 bytes gives 1 and 8 gives 0.
    int32_t rc = ntimer_cfg_sys_init(nullptr, int32_t(size & 1));
    uint32_t n = check_timers();
    if (rc == 0) {
        check_message(n);
        // Only a non-empty accepted set is written back. The file is then re-read unvalidated and
        // must give as many timers.
        if (n > 0 && ntimer_cfg_sys_write_to_file() == 0) {
            ntimer_cfg_sys_destroy();
            rc = ntimer_cfg_sys_init(nullptr, 0);
            FUZZ_CHECK(rc == 0 && check_timers() == n, "re-read %d of %u timers", rc, n);
        }
    }
    // Removing the file and clearing the error log keep one input's leftovers out of the next.
    ntimer_cfg_sys_destroy();
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
