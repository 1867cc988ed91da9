// The timers of wvtimer.ini. The module only judges whether a schedule is
// well formed; every date/time operation is the host's (hook slots), so the
// module never depends on one calendar.
#include "wv/timer_cfg.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_replace.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "os/mutex_guard.h"
#include "wv/ini_other.h"
#include "wv/mem.h"
#include "wv/os_mem.h"

namespace
{

// Holds the timers of wvtimer.ini in one process-wide list, g_sys, guarded by a mutex created
// once. Loading goes through the common other-ini reader, which calls cb_create per section and
// cb_add per key line. Those calls reach ntimer_cfg_create and ntimer_cfg_add_value, which fill
// the list without writing the file. ntimer_cfg_add_timer, drop, open and close change the list
// under the lock and then rewrite the whole file from it. ntimer_cfg_validate checks a schedule by
// its type, and ntimer_build_timer_msg_for_wsc serialises the list into a byte message.
constexpr int32_t kInvalidIni = -104;
constexpr int32_t kCannotAccess = -140;
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kNoMemory = -503;
constexpr int32_t kWriteFailed = -4548;
// The message carries the count in 16 bits.
constexpr uint32_t kMaxTimers = 0xFFFF;
// Parsed into all four times of a new timer by ntimer_cfg_init; with an empty parse slot those
// times stay zero-filled.
constexpr const char kDefaultTime[] = "2000-1-1 00:00:00";

// List head, tail, count, loaded flag and lock, shared by every function in this file.
ntimer_cfg_sys_t g_sys;
std::once_flag g_lock_once;

// The lock lives for the process: a destroy racing a host's drop must not
// leave the drop on a freed mutex.
os_mutex2 *lock()
{
    // g_lock_once makes creation of g_sys.lock happen on the first call only; later calls get the
    // same mutex.
    return wv::mutex_made_once(g_lock_once, &g_sys.lock, uint16_t(-51));
}

// Holds the module lock for the rest of the enclosing block.
struct Guard : wv::MutexGuard {
    Guard() : wv::MutexGuard(lock()) {}
};

// ---- Host date/time slots; an empty slot counts as a failed operation ----

bool dt_parse(const char *text, uint32_t len, wvtime *out)
{
    return global_cfg_hook.dt_parse != nullptr && global_cfg_hook.dt_parse(text, len, out) == 0;
}

bool dt_valid(const wvtime &v)
{
    // The check slot receives the value as both of its arguments; any nonzero return counts as
    // invalid.
    return global_cfg_hook.dt_check != nullptr && global_cfg_hook.dt_check(&v, &v) == 0;
}

bool dt_later(const wvtime &a, const wvtime &b)
{
    // Strictly later: equal times give false, so a start equal to its end passes the order checks.
    return global_cfg_hook.dt_cmp != nullptr && global_cfg_hook.dt_cmp(&a, &b) > 0;
}

// The value as "date time" (into cap bytes); empty when the host cannot say.
void dt_text(const wvtime &v, char *text, size_t cap)
{
    // Starts empty so callers find no blank when a slot is missing. The host unpacks into a
    // 16-byte aligned intermediate before printing, and the last byte is then forced to 0.
    text[0] = '\0';
    if (global_cfg_hook.dt_unpack == nullptr || global_cfg_hook.dt_to_str == nullptr) {
        return;
    }
    alignas(16) uint8_t mid[16] = {};
    global_cfg_hook.dt_unpack(&v, mid);
    global_cfg_hook.dt_to_str(mid, text, 0);
    text[cap - 1] = '\0';
}

// ---- List ----

void append(ntimer_cfg *t)
{
    t->prev = g_sys.last;
    t->next = nullptr;
    if (g_sys.last != nullptr) {
        g_sys.last->next = t;
    } else {
        g_sys.first = t;
    }
    g_sys.last = t;
    ++g_sys.count;
}

void unlink(ntimer_cfg *t)
{
    (t->prev != nullptr ? t->prev->next : g_sys.first) = t->next;
    (t->next != nullptr ? t->next->prev : g_sys.last) = t->prev;
    t->prev = t->next = nullptr;
    --g_sys.count;
}

// Frees every timer and resets the list to empty; the loaded flag is left to unload.
void free_all()
{
    ntimer_cfg *t = g_sys.first;
    while (t != nullptr) {
        ntimer_cfg *next = t->next;
        ntimer_cfg_destroy(t);
        t = next;
    }
    g_sys.first = g_sys.last = nullptr;
    g_sys.count = 0;
}

void unload()
{
    free_all();
    g_sys.loaded = 0;
}

// With CONFIG_PATH unset or empty the bare relative name is used.
std::string file_path()
{
    const char *dir = ini_get_str_value(nullptr, WVINI_IDX_CONFIG_PATH);
    if (dir == nullptr || dir[0] == '\0') {
        return "wvtimer.ini";
    }
    return std::string(dir) + "/wvtimer.ini";
}

ntimer_cfg *find_low(const char *name)
{
    for (ntimer_cfg *t = g_sys.first; t != nullptr; t = t->next) {
        if (strcasecmp(t->name, name) == 0) {
            return t;
        }
    }
    return nullptr;
}

// Looks key up in the shared other-ini table. Kind 0 rows are integers, read from a copy cut to
// NTIMER_NAME_MAX characters and checked against the row's min..max. The row's own name then picks
// the field, so a key the table knows but this chain lacks still gives kBadKey. Time texts are
// parsed into a temporary and stored only on success, so a bad text leaves the field unchanged.
int32_t add_value_low(ntimer_cfg *t, const char *key, const char *value)
{
    int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0) {
        return kBadKey;
    }
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    uint32_t num = 0;
    if (info->kind == 0) {
        char text[NTIMER_NAME_MAX + 1];
        snprintf(text, sizeof text, "%s", value);
        if (!ini_integer_u32(text, &num) || int64_t(num) < info->min || int64_t(num) > info->max) {
            return kBadValue;
        }
    }
    wvtime *when = nullptr;
    const char *name = info->name;
    if (strcasecmp(name, "TYPE") == 0) {
        t->type = uint16_t(num);
    } else if (strcasecmp(name, "FREQ_MONTH_WEEK_INTERVAL") == 0) {
        t->month_week_interval = int16_t(num);
    } else if (strcasecmp(name, "FREQ_SUB_INTERVAL") == 0) {
        t->sub_interval = int16_t(num);
    } else if (strcasecmp(name, "FREQ_MINUTE_INTERVAL") == 0) {
        t->minute_interval = int16_t(num);
    } else if (strcasecmp(name, "REPEAT_INTERVAL") == 0) {
        snprintf(t->repeat_interval, sizeof t->repeat_interval, "%s", value);
    } else if (strcasecmp(name, "START_TIME") == 0) {
        when = &t->start_time;
    } else if (strcasecmp(name, "END_TIME") == 0) {
        when = &t->end_time;
    } else if (strcasecmp(name, "DURING_START_DATE") == 0) {
        when = &t->during_start_date;
    } else if (strcasecmp(name, "DURING_END_DATE") == 0) {
        when = &t->during_end_date;
    } else if (strcasecmp(name, "NO_END_DATE_FLAG") == 0) {
        t->no_end_date_flag = int32_t(num);
    } else if (strcasecmp(name, "DESCRIBE") == 0) {
        snprintf(t->describe, sizeof t->describe, "%s", value);
    } else if (strcasecmp(name, "IS_VALID") == 0) {
        t->is_valid = int32_t(num);
    } else {
        return kBadKey;
    }
    if (when != nullptr) {
        wvtime v{};
        if (!dt_parse(value, uint32_t(strlen(value)), &v)) {
            return kBadValue;
        }
        *when = v;
    }
    return 0;
}

int32_t check_intervals(const ntimer_cfg *t)
{
    // Casting to uint16_t turns the -1 unset marker into 65535, which fails every upper bound.
    // Example: type 2 with month_week_interval -1 reads as 65535 and returns EC_TIMER_MW_IVL.
    uint16_t mw = uint16_t(t->month_week_interval);
    uint16_t sub = uint16_t(t->sub_interval);
    uint16_t minute = uint16_t(t->minute_interval);
    if (t->type == 1) {
        if (sub > 127) {
            return EC_TIMER_DAY_IVL;
        }
        if (minute > 1440) {
            return EC_TIMER_PARAM;
        }
        return 0;
    }
    if (mw < 1 || mw > 100) {
        return EC_TIMER_MW_IVL;
    }
    if (sub > 127) {
        return EC_TIMER_DAY_IVL;
    }
    if (minute > 1440) {
        return EC_TIMER_PARAM;
    }
    // Types 3 and 5 and above also need a nonzero sub interval.
    if ((t->type == 3 || t->type >= 5) && sub == 0) {
        return EC_TIMER_PARAM;
    }
    return 0;
}

// One line by the key's write line of the shared table.
void put_line(std::string &out, const char *key, const char *text)
{
    const other_ini_info *row = ini_get_other_ini_info_by_index(ini_get_other_ini_array_index(key));
    int n = snprintf(nullptr, 0, row->fmt, text);
    std::string line(size_t(n) + 1, '\0');
    snprintf(line.data(), line.size(), row->fmt, text);
    line.resize(size_t(n));
    out += line;
}

// Integer form; the line is cut at 255 characters.
void put_line(std::string &out, const char *key, int32_t value)
{
    const other_ini_info *row = ini_get_other_ini_info_by_index(ini_get_other_ini_array_index(key));
    char line[256];
    snprintf(line, sizeof line, row->fmt, value);
    out += line;
}

// The time of day of a value: the text from its first blank on (the blank
// kept), or the fallback.
std::string time_part(const wvtime &v, const char *fallback)
{
    char text[512];
    dt_text(v, text, sizeof text);
    // Example: host text "2000-01-01 08:30:00" gives " 08:30:00"; when the host slots are missing
    // there is no blank and the fallback is used.
    const char *blank = strchr(text, ' ');
    return blank != nullptr ? std::string(blank) : std::string(fallback);
}

// The full host text when it has a blank, that is date and time, else the fallback.
std::string whole_or(const wvtime &v, const char *fallback)
{
    char text[512];
    dt_text(v, text, sizeof text);
    return strchr(text, ' ') != nullptr ? std::string(text) : std::string(fallback);
}

// Writes a fixed header, then one section per timer with every key except interval fields still at
// -1. START_TIME and END_TIME carry only the time of day. With no_end_date_flag set,
// DURING_END_DATE is the fixed far date whatever the field holds.
std::string file_text()
{
    std::string out = "#Wolvek Database Timer Configuration file\n#this is comments\n\n";
    for (const ntimer_cfg *t = g_sys.first; t != nullptr; t = t->next) {
        out += '[';
        out += t->name;
        out += "]\n";
        put_line(out, "TYPE", t->type);
        if (t->month_week_interval != -1) {
            put_line(out, "FREQ_MONTH_WEEK_INTERVAL", t->month_week_interval);
        }
        if (t->sub_interval != -1) {
            put_line(out, "FREQ_SUB_INTERVAL", t->sub_interval);
        }
        if (t->minute_interval != -1) {
            put_line(out, "FREQ_MINUTE_INTERVAL", t->minute_interval);
        }
        put_line(out, "REPEAT_INTERVAL", t->repeat_interval);
        put_line(out, "START_TIME", time_part(t->start_time, "00:00:00").c_str());
        put_line(out, "END_TIME", time_part(t->end_time, "23:59:59").c_str());
        put_line(out, "DURING_START_DATE",
                 whole_or(t->during_start_date, "2000-01-01 00:00:00").c_str());
        put_line(out, "DURING_END_DATE",
                 t->no_end_date_flag != 0
                     ? "9999-12-31 23:59:59"
                     : whole_or(t->during_end_date, "9999-12-31 23:59:59").c_str());
        put_line(out, "NO_END_DATE_FLAG", t->no_end_date_flag);
        put_line(out, "DESCRIBE", t->describe);
        put_line(out, "IS_VALID", t->is_valid);
        out += '\n';
    }
    return out;
}

// Returns already, without writing, when the flag is already at to; otherwise sets it and rewrites
// the file while still holding the lock.
int32_t set_valid(const char *name, int32_t to, int32_t already)
{
    Guard g;
    ntimer_cfg *t = name != nullptr ? find_low(name) : nullptr;
    if (t == nullptr) {
        return EC_TIMER_NOT_EXIST;
    }
    if (t->is_valid == to) {
        return already;
    }
    t->is_valid = to;
    return ntimer_cfg_sys_write_to_file();
}

bool fits(const char *text, size_t max)
{
    // strnlen reads at most max + 1 bytes, so an overlong text is not scanned past that; null
    // passes.
    return text == nullptr || strnlen(text, max + 1) <= max;
}

// A text the file can carry and give back: a line end would start a line
// of its own in the written file, and a "#" would end the value there.
bool line_safe(const char *text)
{
    return text == nullptr || strpbrk(text, "\r\n#") == nullptr;
}

// A timer name the file can carry as its section line.
bool name_safe(const char *name)
{
    // Brackets would break the [name] header and line ends would split it.
    return strpbrk(name, "\r\n[]") == nullptr;
}

// ---- The common reader's kind 6 and the parameter store's steps ----

int32_t cb_create(sess_ctx *, void *, const char *name, void **object, void **, const char *)
{
    // The pointer is stored even on failure, where it is null, so the reader's following cb_add
    // calls reach ntimer_cfg_add_value with null and get kInvalidIni.
    ntimer_cfg *t = nullptr;
    int32_t rc = ntimer_cfg_create(name, &t);
    *object = t;
    return rc;
}

int32_t cb_add(sess_ctx *, void *, void *object, void *, const char *key, const char *value,
               const char *)
{
    return ntimer_cfg_add_value(static_cast<ntimer_cfg *>(object), key, value);
}

int32_t store_timer_init(sess_ctx *sess, int32_t validate)
{
    return ntimer_cfg_sys_init(sess, validate);
}

void store_timer_destroy()
{
    ntimer_cfg_sys_destroy();
}

// Registered when the library is loaded, so that the parameter store's load
// and teardown reach the timers without knowing this module.
const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_TIMER);
    cb->create = cb_create;
    cb->add = cb_add;
    ini_ext.timer_init = store_timer_init;
    ini_ext.timer_destroy = store_timer_destroy;
    ini_ext.timer_check = ntimer_cfg_sys_check;
    return true;
}();

} // namespace

extern "C" {

// A no-op once loaded. The file is opened only to test access, creating an empty one when missing,
// and then the common reader fills the list. With validate 1 each timer is validated. Any read or
// validation failure empties the list and leaves loaded at 0, so a later call tries again.
int32_t ntimer_cfg_sys_init(sess_ctx *sess, int32_t validate)
{
    (void)g_registered;
    if (g_sys.loaded != 0) {
        return 0;
    }
    // Makes the mutex exist before any loading.
    lock();
    g_sys.count = 0;
    g_sys.first = g_sys.last = nullptr;
    std::string path = file_path();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Only a file that is not there is made; an unreadable one is left alone.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    }
    if (fd < 0) {
        aq_fprintf_inner(stderr, "Can not open ini file %s!\n", path.c_str());
        elog_report_ex(ELOG_ERROR, "Can not open ini file %s!", path.c_str());
        return kCannotAccess;
    }
    close(fd);
    int32_t rc = ini_read_other_info_for_posix(sess, path.c_str(), OTHER_INI_TIMER);
    if (rc < 0) {
        unload();
        return rc;
    }
    if (validate == 1) {
        for (ntimer_cfg *t = g_sys.first; t != nullptr; t = t->next) {
            rc = ntimer_cfg_validate(sess, t);
            if (rc < 0) {
                unload();
                return rc;
            }
        }
    }
    g_sys.loaded = 1;
    return 0;
}

// Validates every loaded timer; the first failure unloads the whole list.
int32_t ntimer_cfg_sys_check(sess_ctx *sess)
{
    for (ntimer_cfg *t = g_sys.first; t != nullptr; t = t->next) {
        int32_t rc = ntimer_cfg_validate(sess, t);
        if (rc < 0) {
            unload();
            return rc;
        }
    }
    return 0;
}

int32_t ntimer_cfg_sys_destroy(void)
{
    if (g_sys.loaded != 0) {
        unload();
    }
    return 0;
}

ntimer_cfg_sys_t *ntimer_cfg_sys_get(void)
{
    return &g_sys;
}

void ntimer_cfg_sys_enter(void)
{
    os_mutex2_enter(lock());
}

void ntimer_cfg_sys_exit(void)
{
    os_mutex2_exit(lock());
}

// Returns the list with the lock held; timer_cfg_sys_close releases it, so the two calls must
// pair.
ntimer_cfg_sys_t *ntimer_cfg_sys_open(void)
{
    os_mutex2_enter(lock());
    return &g_sys;
}

void timer_cfg_sys_close(void)
{
    os_mutex2_exit(lock());
}

// Name checks run before the lock. A duplicate name, compared without case, gives EC_TIMER_EXIST,
// and a full list gives kBadValue. The file is not written.
int32_t ntimer_cfg_create(const char *name, ntimer_cfg **timer)
{
    *timer = nullptr;
    if (name == nullptr || name[0] == '\0' || !fits(name, NTIMER_NAME_MAX) || !name_safe(name)) {
        return kBadValue;
    }
    Guard g;
    if (find_low(name) != nullptr) {
        return EC_TIMER_EXIST;
    }
    if (g_sys.count >= kMaxTimers) {
        return kBadValue;
    }
    auto *t = static_cast<ntimer_cfg *>(os_malloc(sizeof(ntimer_cfg)));
    if (t == nullptr) {
        return kNoMemory;
    }
    ntimer_cfg_init(t, name);
    append(t);
    *timer = t;
    return 0;
}

int32_t ntimer_cfg_add_value(ntimer_cfg *timer, const char *key, const char *value)
{
    // A null timer is what cb_create leaves after a failed section, hence the message about the
    // section name.
    if (timer == nullptr) {
        aq_fprintf_inner(stderr,
                         "Invalid [timer_name] or the file contains unrecognized characters!\n");
        return kInvalidIni;
    }
    if (key == nullptr || value == nullptr) {
        return kBadValue;
    }
    // The schedule text has a field of its own size; so what is written
    // reads back.
    size_t max = strcasecmp(key, "REPEAT_INTERVAL") == 0 ? NTIMER_REPEAT_MAX : 128;
    if (!fits(value, max) || !line_safe(value)) {
        return kBadValue;
    }
    Guard g;
    return add_value_low(timer, key, value);
}

// Type 1, with the three intervals at -1 meaning unset, so file_text leaves them out; all four
// times come from kDefaultTime.
void ntimer_cfg_init(ntimer_cfg *timer, const char *name)
{
    memset(timer, 0, sizeof *timer);
    snprintf(timer->name, sizeof timer->name, "%s", name != nullptr ? name : "");
    timer->type = 1;
    timer->month_week_interval = -1;
    timer->sub_interval = -1;
    timer->minute_interval = -1;
    uint32_t len = uint32_t(sizeof kDefaultTime - 1);
    for (wvtime *v : {&timer->start_time, &timer->end_time, &timer->during_start_date,
                      &timer->during_end_date}) {
        dt_parse(kDefaultTime, len, v);
    }
}

// Frees memory only; the timer must already be out of the list.
int32_t ntimer_cfg_destroy(ntimer_cfg *timer)
{
    os_free(timer);
    return 0;
}

ntimer_cfg *ntimer_cfg_find_by_name(const char *name)
{
    return name != nullptr ? find_low(name) : nullptr;
}

// Start time and start date are checked for every type. Type 10 passes when the host check slot is
// empty. Otherwise it fails with EC_TIMER_REPEAT on an empty repeat text or a negative host
// result. Types 1..9 go through check_intervals and the flag check, then their own checker, with
// 5..9 sharing the month-week one.
int32_t ntimer_cfg_validate(sess_ctx *sess, ntimer_cfg *timer)
{
    if (timer == nullptr) {
        return EC_TIMER_PARAM;
    }
    if (!dt_valid(timer->start_time)) {
        return EC_TIMER_START_TIME;
    }
    if (!dt_valid(timer->during_start_date)) {
        return EC_TIMER_START_DATE;
    }
    if (timer->type == 10) {
        if (global_cfg_hook.host_timer_check == nullptr) {
            return 0;
        }
        if (timer->repeat_interval[0] == '\0' ||
            global_cfg_hook.host_timer_check(sess, timer, timer->name, &timer->during_start_date,
                                             &timer->start_time) < 0) {
            return EC_TIMER_REPEAT;
        }
        return 0;
    }
    if (timer->type < 1 || timer->type > 9) {
        return EC_TIMER_TYPE;
    }
    int32_t rc = check_intervals(timer);
    if (rc < 0) {
        return rc;
    }
    if (timer->no_end_date_flag > 1 || timer->no_end_date_flag < 0) {
        return EC_TIMER_PARAM;
    }
    switch (timer->type) {
    case 1:
        return ntimer_cfg_check_exec_once(timer);
    case 2:
        return ntimer_cfg_check_exec_daily(timer);
    case 3:
        return ntimer_cfg_check_exec_week(timer);
    case 4:
        return ntimer_cfg_check_exec_month_nthday(timer);
    default:
        return ntimer_cfg_check_exec_month_week(timer);
    }
}

// Checks the end date unless no_end_date_flag is set, then clears the flag. An end time whose text
// has no blank is reparsed from "23:59:59". The result is the host's tolerance comparison of the
// two dates with tolerance 1.0 / 1440, or EC_TIMER_END_DATE when that slot is empty.
int32_t ntimer_cfg_check_exec_once(ntimer_cfg *timer)
{
    if (timer->no_end_date_flag == 0) {
        if (!dt_valid(timer->during_end_date)) {
            return EC_TIMER_END_DATE;
        }
        if (dt_later(timer->during_start_date, timer->during_end_date)) {
            return EC_TIMER_START_DATE;
        }
    }
    // A once-timer has an end: its flag is dropped.
    timer->no_end_date_flag = 0;
    char text[256];
    dt_text(timer->end_time, text, sizeof text);
    if (strchr(text, ' ') == nullptr && !dt_parse("23:59:59", 8, &timer->end_time)) {
        return EC_TIMER_END_DATE;
    }
    if (global_cfg_hook.dt_cmp_tolerance == nullptr) {
        return EC_TIMER_END_DATE;
    }
    return global_cfg_hook.dt_cmp_tolerance(&timer->during_start_date, &timer->during_end_date,
                                            1.0 / 1440);
}

int32_t ntimer_cfg_check_exec_once_one_day(ntimer_cfg *timer)
{
    // A minute interval of 0 skips every remaining check.
    if (timer->minute_interval == 0) {
        return 0;
    }
    if (!dt_valid(timer->end_time)) {
        return EC_TIMER_END_TIME;
    }
    if (dt_later(timer->start_time, timer->end_time)) {
        return EC_TIMER_START_TIME;
    }
    // With no end date, the date range is not checked.
    if (timer->no_end_date_flag != 0) {
        return 0;
    }
    if (!dt_valid(timer->during_end_date)) {
        return EC_TIMER_END_DATE;
    }
    if (dt_later(timer->during_start_date, timer->during_end_date)) {
        return EC_TIMER_START_DATE;
    }
    return 0;
}

int32_t ntimer_cfg_check_exec_daily(ntimer_cfg *timer)
{
    // Daily timers need a positive day interval.
    if (timer->month_week_interval <= 0) {
        return EC_TIMER_PARAM;
    }
    return ntimer_cfg_check_exec_once_one_day(timer);
}

int32_t ntimer_cfg_check_exec_week(ntimer_cfg *timer)
{
    if (timer->month_week_interval < 1 || timer->month_week_interval > 100 ||
        timer->sub_interval <= 0) {
        return EC_TIMER_PARAM;
    }
    return ntimer_cfg_check_exec_once_one_day(timer);
}

int32_t ntimer_cfg_check_exec_month_nthday(ntimer_cfg *timer)
{
    if (timer->month_week_interval < 1 || timer->month_week_interval > 100 ||
        timer->sub_interval < 1 || timer->sub_interval > 31) {
        return EC_TIMER_PARAM;
    }
    return ntimer_cfg_check_exec_once_one_day(timer);
}

int32_t ntimer_cfg_check_exec_month_week(ntimer_cfg *timer)
{
    // No lower bound on month_week_interval here; check_intervals already required 1..100 for
    // these types.
    if (timer->month_week_interval > 100 || timer->sub_interval < 1 || timer->sub_interval > 7) {
        return EC_TIMER_PARAM;
    }
    return ntimer_cfg_check_exec_once_one_day(timer);
}

// Rewrites the whole file from the list; callers hold the lock. INI_REPLACE_NO_TEMP maps to
// kCannotAccess and any other failure to kWriteFailed.
int32_t ntimer_cfg_sys_write_to_file(void)
{
    std::string text = file_text();
    std::string path = file_path();
    int32_t rc = ini_file_replace(path.c_str(), text.data(), text.size());
    if (rc == 0) {
        return 0;
    }
    return rc == INI_REPLACE_NO_TEMP ? kCannotAccess : kWriteFailed;
}

// Builds and validates the timer before taking the lock. Under the lock it rejects a duplicate
// name or a full list, then appends and rewrites the file. *timer is set before the write, so it
// stays set, and the timer stays listed, even when the write fails.
int32_t ntimer_cfg_add_timer(sess_ctx *sess, ntimer_cfg **timer, const char *name, uint16_t type,
                             int16_t month_week_interval, int16_t sub_interval,
                             int16_t minute_interval, const char *repeat_interval,
                             wvtime start_time, wvtime end_time, wvtime during_start_date,
                             wvtime during_end_date, int32_t no_end_date_flag, const char *describe,
                             int32_t is_valid)
{
    if (timer != nullptr) {
        *timer = nullptr;
    }
    if (name == nullptr || name[0] == '\0' || !fits(name, NTIMER_NAME_MAX) || !name_safe(name) ||
        !fits(repeat_interval, NTIMER_REPEAT_MAX) || !fits(describe, NTIMER_DESCRIBE_MAX) ||
        !line_safe(repeat_interval) || !line_safe(describe)) {
        return kBadValue;
    }
    auto *t = static_cast<ntimer_cfg *>(os_malloc(sizeof(ntimer_cfg)));
    if (t == nullptr) {
        return kNoMemory;
    }
    memset(t, 0, sizeof *t);
    snprintf(t->name, sizeof t->name, "%s", name);
    t->type = type;
    t->month_week_interval = month_week_interval;
    t->sub_interval = sub_interval;
    t->minute_interval = minute_interval;
    snprintf(t->repeat_interval, sizeof t->repeat_interval, "%s",
             repeat_interval != nullptr ? repeat_interval : "");
    t->start_time = start_time;
    t->end_time = end_time;
    t->during_start_date = during_start_date;
    t->during_end_date = during_end_date;
    t->no_end_date_flag = no_end_date_flag;
    snprintf(t->describe, sizeof t->describe, "%s", describe != nullptr ? describe : "");
    t->is_valid = is_valid;
    int32_t rc = ntimer_cfg_validate(sess, t);
    if (rc < 0) {
        ntimer_cfg_destroy(t);
        return rc;
    }
    Guard g;
    if (find_low(name) != nullptr) {
        ntimer_cfg_destroy(t);
        return EC_TIMER_EXIST;
    }
    if (g_sys.count >= kMaxTimers) {
        ntimer_cfg_destroy(t);
        return kBadValue;
    }
    append(t);
    if (timer != nullptr) {
        *timer = t;
    }
    return ntimer_cfg_sys_write_to_file();
}

int32_t ntimer_cfg_drop(const char *name)
{
    Guard g;
    ntimer_cfg *t = name != nullptr ? find_low(name) : nullptr;
    if (t == nullptr) {
        return EC_TIMER_NOT_EXIST;
    }
    // The timer is gone from memory even if the rewrite below fails.
    unlink(t);
    ntimer_cfg_destroy(t);
    return ntimer_cfg_sys_write_to_file();
}

int32_t ntimer_cfg_open_timer_cfg(const char *name)
{
    return set_valid(name, 1, EC_TIMER_OPENED);
}

int32_t ntimer_cfg_close_timer_cfg(const char *name)
{
    return set_valid(name, 0, EC_TIMER_CLOSED);
}

// Empties the list without touching the file or the loaded flag.
int32_t ntimer_cfg_clear(void)
{
    Guard g;
    free_all();
    return 0;
}

uint32_t ntimer_calc_timer_for_wsc(const ntimer_cfg_sys_t *sys)
{
    // 2 bytes for the 16-bit count, plus for each timer its three text lengths and
    // NTIMER_MSG_ENTRY_FIXED for the rest of its entry.
    uint32_t len = 2;
    for (const ntimer_cfg *t = sys->first; t != nullptr; t = t->next) {
        len += uint32_t(strlen(t->name) + strlen(t->describe) + strlen(t->repeat_interval)) +
               NTIMER_MSG_ENTRY_FIXED;
    }
    return len;
}

// Serialises under the lock: the count, then per timer its name, type, the sub, month/week and
// minute intervals as 32-bit values, and 12 bytes of each of the four times. Each entry ends with
// the two flags as single bytes, then describe and repeat text. Returns the length, with the
// buffer, allocated for sess, in *msg.
int32_t ntimer_build_timer_msg_for_wsc(sess_ctx *sess, uint8_t **msg)
{
    Guard g;
    uint32_t len = ntimer_calc_timer_for_wsc(&g_sys);
    auto *buf = static_cast<uint8_t *>(mem_malloc_ex(sess, len, __FILE__, __LINE__));
    if (buf == nullptr) {
        os_mutex2_exit(&g_sys.lock);
        wv_sys_halt("ntimer_build_timer_msg_for_wsc, alloc msg failed!", 0);
    }
    wv::ByteWriter w(buf, len);
    w.u16le(uint16_t(g_sys.count));
    auto text = [&w](const char *s) { w.text16le(s); };
    for (const ntimer_cfg *t = g_sys.first; t != nullptr; t = t->next) {
        text(t->name);
        w.u16le(t->type);
        w.i32le(t->sub_interval);
        w.i32le(t->month_week_interval);
        w.i32le(t->minute_interval);
        for (const wvtime *v :
             {&t->start_time, &t->end_time, &t->during_start_date, &t->during_end_date}) {
            w.bytes(v, 12);
        }
        w.u8(uint8_t(t->no_end_date_flag));
        w.u8(uint8_t(t->is_valid));
        text(t->describe);
        text(t->repeat_interval);
    }
    *msg = buf;
    return int32_t(len);
}

} // extern "C"
