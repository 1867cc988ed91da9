// wvwatcher.ini: the groups, their keys, validation, the type words, and
// the on-line change of one value with the rewrite of the whole file.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/watcher/dw_internal.h"
#include "wv/aq_print.h"
#include "wv/dw_cfg.h"
#include "wv/elog.h"
#include "wv/ini_other.h"
#include "wv/os_file.h"

namespace wv::dw
{

} // namespace wv::dw

using namespace wv::dw;

namespace
{

// The one parsed configuration that every function here shares. It holds a doubly linked list of
// groups in file order, their count, and the path they were read from. The path is set only after
// a successful init.
dw2_cfg_sys_t g_sys;

// Rows of the key table.
enum Row : int32_t {
    // Each value is the index the key table gives for a key name, so store and alter_slot can
    // switch on what ini_get_other_ini_array_index returns. These numbers must stay in step with
    // that table.
    kDwType = 79,
    kDwMode = 80,
    kInstOguid = 119,
    kInstStartupCmd = 124,
    kInstAutoRestart = 125,
    kDwErrorTime = 126,
    kInstIni = 127,
    kWcrIni = 128,
    kInstErrorTime = 129,
    kInstHostCheck = 130,
    kInstServiceIpCheck = 131,
    kInstRecoverTime = 132,
    kRlogSendThreshold = 133,
    kRlogApplyThreshold = 134,
    kDwReconnect = 135,
    kDwFailoverForce = 136,
    kDwSuspendCheck = 137,
    kWcsStartupCmd = 138,
    kWcsIni = 139,
    kWcsPort = 140,
    kInstRestartCnt = 141,
    kDwLogFlag = 142,
};

// These are group names that would collide with monitor command words. Matching ignores case and
// runs after trailing spaces are cut, so a group cannot take any of these names.
const char *const kReserved[] = {
    "version",
    "global info",
    "database",
    "i",
    "interval",
    "open info",
    "arch send info",
    "apply stat",
    "monitor",
    "state",
    "mpp",
    "all",
    "force",
    "auto restart on",
    "auto restart off",
    "recover time",
    "arch invalid",
};

// Reader callback for a new [group] header. The path is passed on only for the duplicate-name
// message, and the second object is always null. On failure *obj is null, so the later key lines
// reach dw2_group_cfg_add_value with no group and are reported there.
int32_t reader_create(sess_ctx *, void *, const char *name, void **obj, void **obj2,
                      const char *path)
{
    dw2_group_cfg *g = nullptr;
    int32_t rc = dw2_group_cfg_create(name, &g, path);
    *obj = g;
    *obj2 = nullptr;
    return rc;
}

// Reader callback for one key = value line; only the group, the key and the value are used.
int32_t reader_add(sess_ctx *, void *, void *obj, void *, const char *key, const char *value,
                   const char *)
{
    return dw2_group_cfg_add_value(static_cast<dw2_group_cfg *>(obj), key, value);
}

// This must run before the file is read, because the reader finds these two functions through the
// watcher slot of the callback table.
void register_reader()
{
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_WATCHER);
    cb->create = reader_create;
    cb->add = reader_add;
}

// The group comes zeroed from calloc, so only the non-zero defaults are set here. INST_OGUID -1
// means not configured, and a full check fails until the file gives a value.
void set_defaults(dw2_group_cfg *g)
{
    g->inst_oguid = -1;
    g->inst_error_time = 15;
    g->dw_error_time = 15;
    g->inst_recover_time = 60;
    g->dw_reconnect = 1;
    g->dw_failover_force = 1;
    g->dw_suspend_check = 1;
}

// Both ends are inclusive: in_range(3, 3, 1800) and in_range(1800, 3, 1800) are both true.
bool in_range(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v >= lo && v <= hi;
}

// An integer value: the reader's test, zeros only as 0, else base detection;
// false for what is no number or does not fit 32 bits.
bool take_number(const char *value, uint32_t *out)
{
    // The value is copied into a bounded buffer. dw2_group_cfg_add_value limits values to
    // DW2_INST_NAME_LEN characters, so on that path the copy is whole.
    char text[DW2_INST_NAME_LEN + 1];
    snprintf(text, sizeof text, "%s", value);
    if (!ini_is_integer(text))
        return false;
    // A string of zeros only, such as 000, gives 0 directly, without going through strtoull.
    if (strspn(text, "0") == strlen(text)) {
        *out = 0;
        return true;
    }
    errno = 0;
    // Base 0 follows the C prefix rules: 0x starts hexadecimal and a leading 0 starts octal. An
    // ERANGE error, or a value above 0xFFFFFFFF such as 4294967296, makes the value refused.
    unsigned long long v = strtoull(text, nullptr, 0);
    if (errno != 0 || v > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(v);
    return true;
}

// The length must be below cap so the terminator fits. For a cap of N, at most N-1 characters are
// stored; a longer value gives -803 and leaves dst untouched.
int32_t set_text(char *dst, size_t cap, const char *value, const char *too_long)
{
    if (strlen(value) >= cap) {
        ini_cfg_say(false, "%s", too_long);
        return -803;
    }
    snprintf(dst, cap, "%s", value);
    return 0;
}

// Empty command lines are refused with -803, and so are lines longer than DW2_CMD_LEN. Exactly
// DW2_CMD_LEN characters is allowed. The accepted text goes into both given and eff, so the two
// match after a load.
int32_t set_command(char *given, char *eff, const char *key, const char *value)
{
    if (value[0] == '\0') {
        ini_cfg_say(false, "%s value is invalid, can not set null\n", key);
        return -803;
    }
    if (strlen(value) > DW2_CMD_LEN) {
        ini_cfg_say(false, "%s value is invalid(value: %s), length must less than %d\n", key, value,
                    DW2_CMD_LEN);
        return -803;
    }
    snprintf(given, DW2_CMD_LEN + 1, "%s", value);
    snprintf(eff, DW2_CMD_LEN + 1, "%s", value);
    return 0;
}

// Applies one parsed key to the group. v holds the parsed number for numeric keys and 0 otherwise;
// text rows read value instead. An unknown row, a bad DW_TYPE or a bad INST_AUTO_RESTART gives
// -802, and every other refusal gives -803. A refused value leaves its field unchanged.
int32_t store(dw2_group_cfg *g, int32_t row, const char *value, uint32_t v)
{
    switch (row) {
    case kDwType: {
        uint16_t t = dw2_cfg_get_type_by_name(value);
        if (t == DW2_TYPE_UNKNOWN) {
            ini_cfg_say(false, "ERROR: DW_TYPE is invalid, must be LOCAL or GLOBAL!\n");
            return -802;
        }
        // The given and the working type word both receive the same parsed value here.
        g->dw_type_given = t;
        g->type = t;
        return 0;
    }
    case kDwMode: {
        uint16_t m = dw2_cfg_get_dw_mode_by_name(value);
        // 255 is what dw2_cfg_get_dw_mode_by_name returns for any word other than AUTO or MANUAL.
        if (m == 255) {
            ini_cfg_say(false, "ERROR: DW_MODE is invalid, must be AUTO or MANUAL!\n");
            return -803;
        }
        g->dw_mode = m;
        return 0;
    }
    case kInstOguid:
        // The field is stored signed and -1 means not configured, so the accepted range ends at
        // INT32_MAX.
        if (v > 2147483647u) {
            ini_cfg_say(false, "oguid must between 0 and 2147483647!\n");
            return -803;
        }
        g->inst_oguid = int32_t(v);
        return 0;
    case kInstStartupCmd:
        return set_command(g->startup_cmd, g->startup_cmd_eff, "INST_STARTUP_CMD", value);
    case kWcsStartupCmd:
        return set_command(g->wcs_startup_cmd, g->wcs_startup_cmd_eff, "WCS_STARTUP_CMD", value);
    case kInstAutoRestart:
        if (!in_range(v, 0, 1)) {
            ini_cfg_say(false, "INST_AUTO_RESTART is invalid, must be 0 or 1!\n");
            return -802;
        }
        g->inst_auto_restart = int32_t(v);
        return 0;
    case kDwErrorTime:
    case kInstErrorTime:
        // Both error times share the range 3 to 1800, which fits the int16 fields they are stored
        // in.
        if (!in_range(v, 3, 1800)) {
            ini_cfg_say(false, "%s invalid, must between %d and %d!\n",
                        row == kDwErrorTime ? "DW_ERROR_TIME" : "INST_ERROR_TIME", 3, 1800);
            return -803;
        }
        (row == kDwErrorTime ? g->dw_error_time : g->inst_error_time) = int16_t(v);
        return 0;
    case kInstIni:
        return set_text(g->inst_ini, sizeof g->inst_ini, value,
                        "INST_INI invalid, path length over 256!\n");
    case kWcrIni:
        return set_text(g->wcr_ini, sizeof g->wcr_ini, value,
                        "WCR_INI invalid, path length over 256!\n");
    case kWcsIni:
        return set_text(g->wcs_ini, sizeof g->wcs_ini, value,
                        "WCS_INI invalid, path length over 256!\n");
    // The key is accepted but nothing is stored, and block_of never writes it back.
    case kInstHostCheck:
        return 0;
    case kInstServiceIpCheck:
        if (!in_range(v, 0, 1)) {
            ini_cfg_say(false, "ERROR: INST_SERVICE_IP_CHECK is invalid, must be 0 or 1!\n");
            return -803;
        }
        g->inst_service_ip_check = int32_t(v);
        return 0;
    case kInstRecoverTime:
        // Values below 3 are raised rather than refused, so 0 or 1 becomes 3. Only values above
        // 86400 are errors.
        if (v < 3)
            v = 3;
        if (v > 86400) {
            ini_cfg_say(false, "INST_RECOVER_TIME invalid, must between 3 and 86400(s)!\n");
            return -803;
        }
        g->inst_recover_time = int32_t(v);
        return 0;
    case kRlogSendThreshold:
        if (v > 86400) {
            ini_cfg_say(false, "RLOG_SEND_THRESHOLD invalid, must between 0 and 86400!\n");
            return -803;
        }
        g->rlog_send_threshold = int32_t(v);
        return 0;
    case kRlogApplyThreshold:
        if (v > 600000) {
            ini_cfg_say(false, "RLOG_APPLY_THRESHOLD invalid, must between 0 and 600000!\n");
            return -803;
        }
        g->rlog_apply_threshold = int32_t(v);
        return 0;
    case kDwReconnect:
        if (v > 2) {
            ini_cfg_say(false, "DW_RECONNECT invalid, must be 0 or 1 or 2!\n");
            return -803;
        }
        g->dw_reconnect = int32_t(v);
        return 0;
    case kDwFailoverForce:
        if (v > 1) {
            ini_cfg_say(false, "DW_FAILOVER_FORCE invalid, must be 0 or 1!\n");
            return -803;
        }
        g->dw_failover_force = int32_t(v);
        return 0;
    case kDwSuspendCheck:
        if (v > 1) {
            ini_cfg_say(false, "DW_SUSPEND_CHECK invalid, must be 0 or 1!\n");
            return -803;
        }
        g->dw_suspend_check = int32_t(v);
        return 0;
    // Ports 1024 through 65534 inclusive are accepted; 65535 and anything below 1024 are refused.
    case kWcsPort:
        if (!in_range(v, 1024, 65534)) {
            ini_cfg_say(false, "WCS_PORT invalid!\n");
            return -803;
        }
        g->wcs_port = int32_t(v);
        return 0;
    case kInstRestartCnt:
        if (v > 1024) {
            ini_cfg_say(false, "INST_RESTART_CNT value invalid!\n");
            return -803;
        }
        // The cap of 1024 fits the int16 field.
        g->inst_restart_cnt = int16_t(v);
        return 0;
    case kDwLogFlag:
        if (v > 1) {
            ini_cfg_say(false, "DW_LOG_FLAG must be 0 or 1!\n");
            return -803;
        }
        g->dw_log_flag = int32_t(v);
        return 0;
    // This is a key the table knows but this switch does not handle.
    default:
        return -802;
    }
}

// Frees every group, then zeroes g_sys. That clears first, last, the count and the path, so the
// list can be built afresh.
void free_groups()
{
    dw2_group_cfg *g = g_sys.first;
    while (g != nullptr) {
        dw2_group_cfg *next = g->next;
        free(g);
        g = next;
    }
    memset(&g_sys, 0, sizeof g_sys);
}

// The keys the monitor may change, with their place in the group.
int32_t *alter_slot(dw2_group_cfg *g, int32_t row, int16_t **small)
{
    *small = nullptr;
    // Only the keys listed here can be changed on line. The two error times are int16 fields, so
    // they come back through small with a null result. When both results are null, the key cannot
    // be altered.
    switch (row) {
    case kInstAutoRestart:
        return &g->inst_auto_restart;
    case kDwErrorTime:
        *small = &g->dw_error_time;
        return nullptr;
    case kInstErrorTime:
        *small = &g->inst_error_time;
        return nullptr;
    case kInstServiceIpCheck:
        return &g->inst_service_ip_check;
    case kInstRecoverTime:
        return &g->inst_recover_time;
    case kRlogSendThreshold:
        return &g->rlog_send_threshold;
    case kRlogApplyThreshold:
        return &g->rlog_apply_threshold;
    default:
        return nullptr;
    }
}

// The attribute lets the compiler check the format string against its arguments.
void put_msg(char *msg, const char *fmt, ...) WV_PRINTF(2, 3);
void put_msg(char *msg, const char *fmt, ...)
{
    // A null msg means the caller wants no text. Otherwise at most DW2_MSG_LEN bytes are written,
    // including the terminator.
    if (msg == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, DW2_MSG_LEN, fmt, ap);
    va_end(ap);
}

// Renders one group as an ini section, with its keys in a fixed order. This is the text that
// dw2_cfg_alter and dw2_cfg_to_buf write.
std::string block_of(const dw2_group_cfg &g)
{
    std::string s;
    // The buffer has room for a full-length command plus the padded key label; snprintf cuts
    // anything longer.
    char line[DW2_CMD_LEN + 64];
    auto add = [&](const char *fmt, auto v) {
        snprintf(line, sizeof line, fmt, v);
        s += line;
    };
    add("\n[%s]\n", g.name);
    add("    DW_TYPE               = %s\n", dw2_cfg_get_type_name(g.type));
    add("    DW_MODE               = %s\n", dw2_cfg_get_mode_name(g.dw_mode));
    add("    DW_ERROR_TIME         = %d\n", int(g.dw_error_time));
    add("    INST_ERROR_TIME       = %d\n", int(g.inst_error_time));
    add("    INST_RECOVER_TIME     = %d\n", int(g.inst_recover_time));
    add("    INST_INI              = %s\n", g.inst_ini);
    add("    WCR_INI               = %s\n", g.wcr_ini);
    // Not configured (-1) is left out: no number the reader takes means it.
    if (g.inst_oguid >= 0)
        add("    INST_OGUID            = %d\n", int(g.inst_oguid));
    add("    INST_STARTUP_CMD      = %s\n", g.startup_cmd);
    add("    INST_AUTO_RESTART     = %d\n", int(g.inst_auto_restart));
    add("    INST_SERVICE_IP_CHECK = %d\n", int(g.inst_service_ip_check));
    add("    RLOG_SEND_THRESHOLD   = %d\n", int(g.rlog_send_threshold));
    // The extra newline leaves a blank line before DW_RECONNECT.
    add("    RLOG_APPLY_THRESHOLD  = %d\n\n", int(g.rlog_apply_threshold));
    add("    DW_RECONNECT          = %d\n", int(g.dw_reconnect));
    add("    DW_FAILOVER_FORCE     = %d\n", int(g.dw_failover_force));
    add("    DW_SUSPEND_CHECK      = %d\n", int(g.dw_suspend_check));
    add("    INST_RESTART_CNT      = %d\n", int(g.inst_restart_cnt));
    add("    DW_LOG_FLAG           = %d\n", int(g.dw_log_flag));
    // The cluster-service keys, when set, so that a rewrite keeps them.
    if (g.wcs_startup_cmd[0] != '\0')
        add("    WCS_STARTUP_CMD       = %s\n", g.wcs_startup_cmd);
    if (g.wcs_ini[0] != '\0')
        add("    WCS_INI               = %s\n", g.wcs_ini);
    if (g.wcs_port != 0)
        add("    WCS_PORT              = %d\n", int(g.wcs_port));
    return s;
}

} // namespace

extern "C" {

// Returns the same object on every call; its contents change on each init or destroy.
dw2_cfg_sys_t *dw2_cfg_sys_get(void)
{
    return &g_sys;
}

int32_t dw2_cfg_sys_destroy(void)
{
    free_groups();
    return 0;
}

// Clears any earlier load first, so a repeated init never keeps old groups. On any failure the
// partly built list is freed and the path stays empty. The path is recorded only after reading and
// validation both succeed.
int32_t dw2_cfg_sys_init(sess_ctx *sess, const char *path, int32_t full_check)
{
    free_groups();
    register_reader();
    // A null path, or one longer than DW2_PATH_LEN, is refused after the old groups have already
    // been freed.
    if (path == nullptr || strlen(path) > DW2_PATH_LEN)
        return -803;
    int32_t rc = ini_read_other_info_for_posix(sess, path, OTHER_INI_WATCHER);
    if (rc >= 0)
        rc = dw2_cfg_sys_validate(sess, full_check);
    if (rc < 0) {
        free_groups();
        return rc;
    }
    snprintf(g_sys.path, sizeof g_sys.path, "%s", path);
    return 0;
}

// Trims trailing spaces in the caller's buffer, then compares without regard to case. "All  "
// becomes "All" and returns 1. Leading spaces are kept, so " all" returns 0.
int32_t dw2_check_include_key_str(char *name)
{
    size_t n = strlen(name);
    while (n > 0 && name[n - 1] == ' ')
        name[--n] = '\0';
    for (const char *w : kReserved) {
        if (strcasecmp(name, w) == 0)
            return 1;
    }
    return 0;
}

int32_t dw2_group_cfg_create(const char *name, dw2_group_cfg **out, const char *file)
{
    *out = nullptr;
    if (name == nullptr || name[0] == '\0' || strlen(name) > DW2_GROUP_NAME_LEN) {
        ini_cfg_say(true,
                    "Invalid dw group name, cannot be null and length should be less than 16.\n");
        return -803;
    }
    // The reserved-word check trims in place, so it works on a copy and the stored name is left as
    // given.
    char copy[DW2_GROUP_NAME_LEN + 1];
    snprintf(copy, sizeof copy, "%s", name);
    if (dw2_check_include_key_str(copy)) {
        ini_cfg_say(true,
                    "Invalid dw group name[%s], cannot use same string which was used in wvmonitor "
                    "command.\n",
                    name);
        return -803;
    }
    // Names are compared without regard to case, so G1 after g1 counts as a duplicate and gives
    // -801.
    if (dw2_cfg_find_by_name(name) != nullptr) {
        ini_cfg_say(true, "subname [%s] is duplicated in %s.\n", name, file != nullptr ? file : "");
        return -801;
    }
    // All checks run before allocation, so a refused name allocates nothing. A failed calloc gives
    // -503.
    dw2_group_cfg *g = static_cast<dw2_group_cfg *>(calloc(1, sizeof(dw2_group_cfg)));
    if (g == nullptr)
        return -503;
    set_defaults(g);
    snprintf(g->name, sizeof g->name, "%s", name);
    // New groups are appended at the tail, which keeps them in file order; the rewrite in
    // dw2_cfg_alter writes them in this same order.
    g->prev = g_sys.last;
    if (g_sys.last != nullptr)
        g_sys.last->next = g;
    else
        g_sys.first = g;
    g_sys.last = g;
    g_sys.n_group++;
    *out = g;
    return 0;
}

int32_t dw2_group_cfg_add_value(dw2_group_cfg *group, const char *key, const char *value)
{
    if (group == nullptr) {
        ini_cfg_say(false, "Invalid [group_name] or the file contains unrecognized characters!\n");
        return -803;
    }
    // Values longer than DW2_INST_NAME_LEN are refused here, which keeps them within take_number's
    // buffer.
    if (value == nullptr || strlen(value) > DW2_INST_NAME_LEN)
        return -803;
    // A null key is treated like an unknown one and gives -802.
    int32_t row = key != nullptr ? ini_get_other_ini_array_index(key) : -1;
    if (row < 0)
        return -802;
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    uint32_t v = 0;
    // Only keys the table marks as kind 0 are parsed as numbers; other kinds reach store with v
    // still 0.
    if (info->kind == 0 && !take_number(value, &v))
        return -803;
    return store(group, row, value, v);
}

dw2_group_cfg *dw2_cfg_find_by_name(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (dw2_group_cfg *g = g_sys.first; g != nullptr; g = g->next) {
        if (strcasecmp(g->name, name) == 0)
            return g;
    }
    return nullptr;
}

// Having no groups at all is an error. Groups are validated in list order and the first failure is
// returned. Groups with WCR_INI are counted during the walk, so the error fires at the second such
// group.
int32_t dw2_cfg_sys_validate(sess_ctx *sess, int32_t full_check)
{
    if (g_sys.n_group == 0)
        return -803;
    if (g_sys.n_group > DW2_MAX_GROUPS) {
        ini_cfg_say(false, "Too many data watch groups\n");
        return -9422;
    }
    uint32_t with_wcr = 0;
    for (dw2_group_cfg *g = g_sys.first; g != nullptr; g = g->next) {
        int32_t rc = dw2_cfg_group_validate(sess, g, full_check);
        if (rc < 0)
            return rc;
        if (g->wcr_ini[0] != '\0' && ++with_wcr > 1) {
            ini_cfg_say(false,
                        "Can only configure one group in wvwatcher.ini if local instance is WSC "
                        "cluster!\n");
            return -803;
        }
    }
    return 0;
}

// With full_check 0, only the name length is checked. A full check also needs a configured
// INST_OGUID that is unique across groups. It then runs dw2_cfg_cmd_str_validate,
// dw2_cfg_wcs_cmd_str_validate and complete_group in that order, stopping at the first negative
// result, and finally checks the two DW ports.
int32_t dw2_cfg_group_validate(sess_ctx *sess, dw2_group_cfg *group, int32_t full_check)
{
    size_t n = strlen(group->name);
    if (n == 0 || n > DW2_GROUP_NAME_LEN) {
        ini_cfg_say(false, "Invalid group name, length must be less than 16.\n");
        return -803;
    }
    if (full_check == 0)
        return 0;
    if (group->inst_oguid < 0) {
        ini_cfg_say(false, "INST_OGUID not configured in wvwatcher.ini file.\n");
        return -803;
    }
    // Every other group is compared. Unconfigured groups hold -1, which never equals this group's
    // value, already known to be non-negative.
    for (dw2_group_cfg *g = g_sys.first; g != nullptr; g = g->next) {
        if (g != group && g->inst_oguid == group->inst_oguid) {
            ini_cfg_say(false, "Can not configure same INST_OGUID value in different group!.\n");
            return -803;
        }
    }
    int32_t rc = dw2_cfg_cmd_str_validate(group);
    if (rc >= 0)
        rc = dw2_cfg_wcs_cmd_str_validate(group);
    if (rc >= 0)
        rc = complete_group(sess, group);
    if (rc < 0)
        return rc;
    // A LOCAL group needs no own DW port, but any other type does. Every type needs the server
    // port, and the message names the file where that port is expected.
    bool local = dw2_type_is_local(group->type) != 0;
    if (!local && group->own_dw_port == 0) {
        ini_cfg_say(false, "Instance(%s) MAL_DW_PORT has not configured in wvmal.ini\n",
                    group->inst_name);
        return -803;
    }
    if (group->svr_dw_port == 0) {
        if (local)
            ini_cfg_say(false, "Instance(%s) DW_PORT in wv.ini has not configured\n",
                        group->inst_name);
        else
            ini_cfg_say(false, "Instance(%s) MAL_INST_DW_PORT in wvmal.ini has not configured\n",
                        group->inst_name);
        return -803;
    }
    // For a LOCAL group whose own port is 0, this check passes whenever the server port is set.
    if (group->svr_dw_port == group->own_dw_port) {
        ini_cfg_say(false,
                    "Instance(%s) DW_PORT(%d) in wv.ini is same with MAL_DW_PORT in wvmal.ini\n",
                    group->inst_name, int(group->svr_dw_port));
        return -803;
    }
    return 0;
}

// Checks a monitor change without touching any group. The number comes from value_text when it is
// given, and from value_num otherwise. The key must be one that alter_slot accepts, and the value
// must lie within the key table's min and max.
int32_t dw2_cfg_check_alter_for_dwmon(const char *key, const char *value_text, int32_t value_num,
                                      int32_t *key_index, int32_t *value_out, char *msg)
{
    int32_t row = -1;
    // v is 64-bit so that a parsed value up to 4294967295 is compared with the limits without
    // wrapping.
    int64_t v = value_num;
    int32_t rc = 0;
    if (key == nullptr || key[0] == '\0' || strlen(key) >= 128 ||
        (value_text != nullptr && value_text[0] == '\0')) {
        rc = -803;
    } else {
        row = ini_get_other_ini_array_index(key);
        int16_t *small = nullptr;
        // This zeroed group is used only to ask alter_slot whether the row can be changed.
        dw2_group_cfg probe{};
        if (row < 0 || (alter_slot(&probe, row, &small) == nullptr && small == nullptr)) {
            rc = -802;
        } else if (value_text != nullptr) {
            uint32_t u = 0;
            if (!take_number(value_text, &u))
                rc = -803;
            v = u;
        }
        if (rc == 0) {
            const other_ini_info *info = ini_get_other_ini_info_by_index(row);
            // This holds DW_ERROR_TIME to at least 3, whatever minimum the table gives.
            if (v < info->min || v > info->max || (row == kDwErrorTime && v < 3))
                rc = -803;
        }
    }
    if (rc < 0) {
        put_msg(msg, "Invalid parameter name or parameter value, parameter name: %s value:%d.\n",
                key != nullptr ? key : "", int(v));
        return rc;
    }
    *key_index = row;
    *value_out = int32_t(v);
    return 0;
}

// Changes one value in memory and rewrites the file from all groups. The order is: check the key
// and value, find the group, check the file suffix, then set the field. If the write fails, the
// old value is put back, so memory matches what was last written.
int32_t dw2_cfg_alter(const char *path, const char *group_name, const char *key, const char *value,
                      char *msg)
{
    int32_t row = -1, v = 0;
    int32_t rc = dw2_cfg_check_alter_for_dwmon(key, value, 0, &row, &v, msg);
    if (rc < 0)
        return rc;
    dw2_group_cfg *g = dw2_cfg_find_by_name(group_name);
    if (g == nullptr) {
        put_msg(msg, "Group(%s)'s configuration info not found!\n",
                group_name != nullptr ? group_name : "");
        return -803;
    }
    // The suffix first: a file that is refused is never written.
    if (path == nullptr || os_file_check_postfix(path) == 0) {
        put_msg(msg, "Wvwatcher ini file %s should be postfixed with ini\n",
                path != nullptr ? path : "");
        return -2423;
    }
    int16_t *small = nullptr;
    int32_t *wide = alter_slot(g, row, &small);
    // The old value is kept both for the rollback and for the success message, for example "from
    // 15 to 30".
    int32_t old = wide != nullptr ? *wide : *small;
    if (wide != nullptr)
        *wide = v;
    else
        *small = int16_t(v);
    // The file body is rebuilt from every group in list order, each through block_of, not just the
    // group that changed.
    std::string text = "#Wvwatcher Configuration file\n";
    for (dw2_group_cfg *p = g_sys.first; p != nullptr; p = p->next)
        text += block_of(*p);
    rc = ini_file_replace(path, text.data(), text.size());
    if (rc != 0) {
        // INI_REPLACE_NO_TEMP is reported as an open failure with -104; every other nonzero result
        // gives -4548.
        if (rc == INI_REPLACE_NO_TEMP) {
            put_msg(msg, "Open wvwatcher ini file failed, path: %s.\n", path);
            rc = -104;
        } else {
            put_msg(msg, "Write wvwatcher ini file failed, path: %s.\n", path);
            rc = -4548;
        }
        if (wide != nullptr)
            *wide = old;
        else
            *small = int16_t(old);
        return rc;
    }
    put_msg(msg, "Set wvwatcher parameter(%s) from %d to %d success.\n", key, int(old), int(v));
    return 0;
}

// Appends one group at offset *len, and the block plus its terminator must fit. With cap 100 and
// *len 90, a 9-character block is copied with its null and *len becomes 99. A 10-character block
// gives -523 and nothing is written.
int32_t dw2_cfg_to_buf(char *text, size_t cap, size_t *len, const dw2_group_cfg *group)
{
    std::string s = block_of(*group);
    if (*len >= cap || s.size() >= cap - *len)
        return -523;
    memcpy(text + *len, s.c_str(), s.size() + 1);
    *len += s.size();
    return 0;
}

// ---- Type words -------------------------------------------------------------------

uint16_t dw2_cfg_get_type_by_name(const char *text)
{
    // LOCAL gives the local type, and REALTIME, MARCH, GLOBAL and TIMELY all give GLOBAL. A null,
    // empty or other word gives DW2_TYPE_UNKNOWN. Case is ignored.
    if (text == nullptr || text[0] == '\0')
        return DW2_TYPE_UNKNOWN;
    if (strcasecmp(text, "LOCAL") == 0)
        return DW2_TYPE_LOCAL;
    for (const char *w : {"REALTIME", "MARCH", "GLOBAL", "TIMELY"}) {
        if (strcasecmp(text, w) == 0)
            return DW2_TYPE_GLOBAL;
    }
    return DW2_TYPE_UNKNOWN;
}

// AUTO is 1 and MANUAL is 0, matching dw2_cfg_get_mode_name; 255 marks anything else.
uint16_t dw2_cfg_get_dw_mode_by_name(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return 255;
    if (strcasecmp(text, "AUTO") == 0)
        return 1;
    if (strcasecmp(text, "MANUAL") == 0)
        return 0;
    return 255;
}

const char *dw2_cfg_get_mode_name(uint16_t mode)
{
    return mode == 0 ? "MANUAL" : mode == 1 ? "AUTO" : "UNKNOWN";
}

const char *dw2_cfg_get_type_name(uint16_t word)
{
    // Only the low byte holds the base type, so arch-kind and MPP bits above it do not change the
    // name.
    uint16_t low = word & 0xFF;
    return low == DW2_TYPE_GLOBAL ? "GLOBAL" : low == DW2_TYPE_LOCAL ? "LOCAL" : "UNKNOWN";
}

int32_t dw2_type_is_local(uint16_t word)
{
    return (word & 0xFF) == DW2_TYPE_LOCAL ? 1 : 0;
}

int32_t dw2_type_is_global(uint16_t word)
{
    return (word & 0xFF) == DW2_TYPE_GLOBAL ? 1 : 0;
}

int32_t dw2_type_is_unknown(uint16_t word)
{
    return (word & 0xFF) == DW2_TYPE_UNKNOWN ? 1 : 0;
}

// Bits 8 to 11 hold the arch kind, and only the low four bits of kind are used, so kind 0x13 adds
// 0x300. The bits are ORed in, so any kind bits already set in word stay set.
uint16_t dw2_cfg_set_arch_type(uint16_t word, uint16_t kind)
{
    return uint16_t(word | ((kind & 0xF) << 8));
}

static uint16_t arch_kind(uint16_t word)
{
    return (word >> 8) & 0xF;
}

const char *dw2_cfg_get_arch_type_name(uint16_t word)
{
    uint16_t k = arch_kind(word);
    return k == DW2_ARCH_REALTIME ? "REALTIME" : k == DW2_ARCH_TIMELY ? "TIMELY" : "UNKNOWN";
}

uint16_t dw2_type_set_mpp(uint16_t word, int32_t flag)
{
    // A zero flag returns the word unchanged; this call never clears the MPP bit.
    return flag != 0 ? uint16_t(word | DW2_TYPE_MPP) : word;
}

int32_t dw2_type_is_realtime(uint16_t word)
{
    // The word must be both global and of REALTIME kind; a LOCAL word with realtime kind bits
    // returns 0.
    return dw2_type_is_global(word) && arch_kind(word) == DW2_ARCH_REALTIME ? 1 : 0;
}

int32_t dw2_type_is_timely(uint16_t word)
{
    return dw2_type_is_global(word) && arch_kind(word) == DW2_ARCH_TIMELY ? 1 : 0;
}

int32_t dw2_type_is_mpp(uint16_t word)
{
    // The MPP bit counts only on a realtime global word; on any other word it returns 0.
    return dw2_type_is_realtime(word) && (word & DW2_TYPE_MPP) != 0 ? 1 : 0;
}

} // extern "C"
