// The monitor's file wvmonitor.ini: groups and voting instances, the
// monitor-wide keys, the MON_DW_IP lines, the validation, and the same text
// loaded from a message.
#include "wv/mon_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "cfg_dll/mon/mon_internal.h"
#include "wv/dw_cfg.h"
#include "wv/ini.h"
#include "wv/ini_other.h"

namespace
{

using namespace wv::mon;

// This is the longest value common_checks accepts. Integer values are copied into a buffer of this
// size plus one before read_u32.
constexpr size_t kValueMax = 256;

// The whole record is zeroed, lists and counts included, before the two defaults are set. Callers
// therefore free the lists first, as both init functions do with dwmon_cfg_sys_destroy.
void set_defaults(dwmon_cfg_sys *sys)
{
    memset(sys, 0, sizeof *sys);
    sys->log_interval = 1;
    sys->log_file_size = 64;
}

// Matching is case-insensitive, so "mon_id" matches "MON_ID".
bool in_list(const char *key, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (strcasecmp(key, n) == 0) {
            return true;
        }
    }
    return false;
}

// Wide keys are accepted whether or not a group is current, because dwmon_cfg_grp_add_value routes
// them to add_wide.
bool is_wide_key(const char *key)
{
    return in_list(key,
                   {"MON_DW_CONFIRM", "MON_LOG_PATH", "MON_LOG_INTERVAL", "MON_LOG_FILE_SIZE",
                    "MON_LOG_SPACE_LIMIT", "MON_LOG_FLAG", "MON_TAKEOVER_SHUTDOWN",
                    "MON_HB_INTERVAL", "MON_BRO_INTERVAL", "MON_VOTE_INTERVAL", "MON_INST_NUM",
                    "MON_ID", "MON_MID", "MON_MESSAGE_CHECK", "MON_WALLET_LOCATION", "MON_NAME"});
}

// In read_msg, a section's first group key makes the section a group.
bool is_group_key(const char *key)
{
    return in_list(key, {"MON_INST_OGUID", "MON_DW_IP"});
}

// In read_msg, a section's first instance key makes the section an instance.
bool is_inst_key(const char *key)
{
    return in_list(key, {"MON_INST_ID", "MON_HOST", "MON_PORT", "MON_VOTE_PRIORITY"});
}

// The common steps of both add-value functions: length, known key, number.
// 1 when the caller goes on (num set for an integer key), else the code.
int32_t common_checks(const char *key, const char *value, uint32_t *num, bool *is_int)
{
    if (strlen(value) > kValueMax) {
        return kBadValue;
    }
    // kind 0 marks an integer key. It starts at 1, so a lookup that leaves it unchanged treats the
    // value as text.
    int32_t kind = 1;
    if (key_row(key, &kind) < 0) {
        return kBadKey;
    }
    *is_int = kind == 0;
    if (*is_int) {
        // The copy always fits whole, since the length was checked above.
        char text[kValueMax + 1];
        snprintf(text, sizeof text, "%s", value);
        if (!read_u32(text, num)) {
            return kBadValue;
        }
    }
    return 1;
}

// The ports are compared first, and hosts match case-insensitively, so "H1":5000 equals "h1":5000.
bool same_addr(const char *h1, uint16_t p1, const char *h2, uint16_t p2)
{
    return p1 == p2 && strcasecmp(h1, h2) == 0;
}

// A MON_DW_IP value is an optional "(p,...)" priority wrapper around a '/'-separated list of
// host:port items. Example: "(2,h1:5000/h2:5000)" gives priority 2 and two addresses. An address
// that any group already holds, or that appears earlier in the same value, is rejected.
int32_t add_dw_ip(dwmon_cfg_sys *sys, dwmon_grp_cfg *g, const char *value)
{
    // The buffer has the value's length plus one byte, which covers the longest text
    // dwmon_cfg_get_takeover_priority can copy out.
    std::string addrs(strlen(value) + 1, '\0');
    int32_t priority = 0;
    if (dwmon_cfg_get_takeover_priority(value, addrs.data(), &priority) != 0) {
        say("Invalid MON_DW_IP value: %s!\n", value);
        return kBadValue;
    }
    // Room is tested after the priority parse, so a malformed value is reported as invalid, not as
    // over the limit.
    if (g->dw_ip_num >= DWMON_MAX_DW_IP) {
        say("Group(%s) can configure at most %d MON_DW_IP!\n", g->name, DWMON_MAX_DW_IP);
        return kBadValue;
    }
    char parts[DWMON_MAX_ADDR][DWMON_PATH_MAX + 1];
    int32_t count = 0;
    if (dwmon_cfg_get_ip_port_str(addrs.c_str(), &count, parts) != 0) {
        say("Invalid MON_DW_IP value: %s!\n", value);
        return kBadValue;
    }
    dwmon_dw_ip line;
    memset(&line, 0, sizeof line);
    for (int32_t i = 0; i < count; ++i) {
        char *host = line.hosts[i];
        uint16_t port = 0;
        if (dwmon_cfg_split_ip_port(parts[i], host, &port) != 0) {
            say("Invalid MON_DW_IP value: %s!\n", parts[i]);
            return kBadValue;
        }
        // The existing lines of every group are scanned first. The line being built is not stored
        // yet, so its earlier addresses are checked by the inner loop.
        bool seen = dwmon_check_ip_port_exist(sys, host, port) != 0;
        for (int32_t j = 0; j < i && !seen; ++j) {
            seen = same_addr(line.hosts[j], line.ports[j], host, port);
        }
        if (seen) {
            say("Configured same ip:port[%s:%d]!\n", host, int(port));
            return kBadValue;
        }
        line.ports[i] = port;
    }
    line.addr_num = count;
    line.priority = priority;
    // The line is stored only when all its addresses passed, so a failure leaves the group
    // unchanged.
    g->dw_ips[g->dw_ip_num++] = line;
    return 0;
}

// v is the integer from common_checks and stays 0 for text keys. Keys with a plain inclusive range
// come from the table. The others have their own rules. The result is 0 or kBadValue.
int32_t add_wide(dwmon_cfg_sys *sys, const char *key, const char *value, uint32_t v)
{
    struct Range {
        const char *key;
        int32_t *field;
        uint32_t lo, hi;
        const char *msg;
    };
    const Range plain[] = {
        {"MON_DW_CONFIRM", &sys->dw_confirm, 0, 1, "MON_DW_CONFIRM must be 0 or 1!\n"},
        {"MON_LOG_FILE_SIZE", &sys->log_file_size, 16, 2048,
         "MON_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n"},
        {"MON_LOG_FLAG", &sys->log_flag, 0, 1, "MON_LOG_FLAG must be 0 or 1!\n"},
        {"MON_TAKEOVER_SHUTDOWN", &sys->takeover_shutdown, 0, 86400,
         "MON_TAKEOVER_SHUTDOWN is invalid(must between 0~86400)!\n"},
        {"MON_MESSAGE_CHECK", &sys->message_check, 0, 1, "MON_MESSAGE_CHECK must be 0 or 1!\n"},
    };
    for (const Range &r : plain) {
        if (strcasecmp(key, r.key) == 0) {
            if (v < r.lo || v > r.hi) {
                say("%s", r.msg);
                return kBadValue;
            }
            *r.field = int32_t(v);
            return 0;
        }
    }
    if (strcasecmp(key, "MON_LOG_INTERVAL") == 0) {
        // The accepted values are 0, 1 and 5 to 3600. For example, 3 is rejected and 5 is
        // accepted.
        if (v > 1 && (v < 5 || v > 3600)) {
            say("MON_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n");
            return kBadValue;
        }
        sys->log_interval = int32_t(v);
    } else if (strcasecmp(key, "MON_LOG_SPACE_LIMIT") == 0) {
        // 0 is accepted, as is anything from 256 to 4096, so 100 is rejected.
        if (v != 0 && (v < 256 || v > 4096)) {
            say("MON_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n");
            return kBadValue;
        }
        sys->log_space_limit = int32_t(v);
    } else if (strcasecmp(key, "MON_HB_INTERVAL") == 0 ||
               strcasecmp(key, "MON_BRO_INTERVAL") == 0) {
        // Both keys share the range 5 to 600. The conditional below picks the field to set.
        if (v < 5 || v > 600) {
            say("%s is invalid(must between %d~%d)!\n",
                strcasecmp(key, "MON_HB_INTERVAL") == 0 ? "MON_HB_INTERVAL" : "MON_BRO_INTERVAL", 5,
                600);
            return kBadValue;
        }
        (strcasecmp(key, "MON_HB_INTERVAL") == 0 ? sys->hb_interval : sys->bro_interval) =
            uint16_t(v);
    } else if (strcasecmp(key, "MON_VOTE_INTERVAL") == 0) {
        if (v < 10 || v > 3600000) {
            say("MON_VOTE_INTERVAL is invalid(must between %d~%d)!\n", 10, 3600000);
            return kBadValue;
        }
        sys->vote_interval = v;
    } else if (strcasecmp(key, "MON_INST_NUM") == 0) {
        // Only 1, 3 or 5 pass. MON_INST_NUM is stored in inst_num, while inst_count counts
        // instance sections.
        if (v < 1 || v > 5) {
            say("MON_INST_NUM is invalid(must between %d~%d)!\n", 1, 5);
            return kBadValue;
        }
        if (v % 2 == 0) {
            say("MON_INST_NUM must be odd!\n");
            return kBadValue;
        }
        sys->inst_num = uint16_t(v);
    } else if (strcasecmp(key, "MON_ID") == 0) {
        if (v < 1 || v > 9) {
            say("MON_ID is invalid(must between %d~%d)!\n", 1, 9);
            return kBadValue;
        }
        sys->mon_id = int32_t(v);
    } else if (strcasecmp(key, "MON_MID") == 0) {
        // The upper bound keeps the value positive once it is stored as int32_t.
        if (v < 1 || v > 2147483647u) {
            say("MON_MID must between %d and %d!\n", 1, 2147483647);
            return kBadValue;
        }
        sys->mon_mid = int32_t(v);
    } else if (strcasecmp(key, "MON_LOG_PATH") == 0) {
        if (!path_value(value, sys->log_path)) {
            say("MON_LOG_PATH is invalid!\n");
            return kBadValue;
        }
    } else if (strcasecmp(key, "MON_WALLET_LOCATION") == 0) {
        if (!path_value(value, sys->wallet_location)) {
            say("MON_WALLET_LOCATION is invalid!\n");
            return kBadValue;
        }
    } else { // MON_NAME
        // A name longer than DWMON_NAME_MAX is rejected. An accepted one is copied whole.
        if (strlen(value) > DWMON_NAME_MAX) {
            say("MON_NAME is invalid!\n");
            return kBadValue;
        }
        snprintf(sys->mon_name, sizeof sys->mon_name, "%s", value);
    }
    return 0;
}

// This callback adapts the ini reader to group creation. dest is the dwmon_cfg_sys record, and
// *object receives the new group, or null when creation fails.
int32_t cb_create(sess_ctx *, void *dest, const char *name, void **object, void **,
                  const char *path)
{
    dwmon_grp_cfg *g = nullptr;
    int32_t rc = dwmon_cfg_grp_create(static_cast<dwmon_cfg_sys *>(dest), name, &g, path);
    *object = g;
    return rc;
}

// Same as cb_create, for an instance section.
int32_t cb_create2(sess_ctx *, void *dest, const char *name, void **object, const char *path)
{
    dwmon_inst_cfg *i = nullptr;
    int32_t rc = dwmon_cfg_inst_create(static_cast<dwmon_cfg_sys *>(dest), name, &i, path);
    *object = i;
    return rc;
}

// The pair is applied to the group that cb_create produced for the current section.
int32_t cb_add(sess_ctx *, void *dest, void *object, void *, const char *key, const char *value,
               const char *)
{
    return dwmon_cfg_grp_add_value(static_cast<dwmon_cfg_sys *>(dest),
                                   static_cast<dwmon_grp_cfg *>(object), key, value);
}

int32_t cb_add2(sess_ctx *, void *dest, void *object, const char *key, const char *value,
                const char *)
{
    return dwmon_cfg_inst_add_value(static_cast<dwmon_cfg_sys *>(dest),
                                    static_cast<dwmon_inst_cfg *>(object), key, value);
}

// At static initialisation, the four callbacks are installed into the OTHER_INI_MONITOR slot.
// dwmon_cfg_sys_init refers to the flag so that this initialiser is kept.
const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_MONITOR);
    cb->create = cb_create;
    cb->create2 = cb_create2;
    cb->add = cb_add;
    cb->add2 = cb_add2;
    return true;
}();

bool name_ok(const char *name)
{
    return name != nullptr && name[0] != '\0' && strlen(name) <= DWMON_NAME_MAX;
}

// The message's lines, as the reader hands the file's to the callbacks.
int32_t read_msg(dwmon_cfg_sys *sys, const char *text, uint32_t len, uint32_t *line_no)
{
    // The three 4096-byte buffers are on the heap; lines are read with a 4095-character cap.
    auto line = std::make_unique<char[]>(4096);
    auto key = std::make_unique<char[]>(4096);
    auto value = std::make_unique<char[]>(4096);
    // pending holds a section's name until its first group or instance key decides the section's
    // kind. Only then is the record created.
    char pending[DWMON_NAME_MAX + 1] = {};
    bool has_pending = false;
    int current = 0; // 0 none, 1 group, 2 instance
    dwmon_grp_cfg *grp = nullptr;
    dwmon_inst_cfg *inst = nullptr;
    uint32_t pos = 0;
    while (pos < len) {
        uint32_t next = pos;
        ini_read_line(text, pos, line.get(), 4095, &next, len);
        // A read that does not advance jumps pos to len, so the loop always ends.
        pos = next > pos ? next : len;
        ++*line_no;
        if (ini_is_empty_line(line.get()) != 0) {
            continue;
        }
        char name[129];
        // A section header is only remembered here. An invalid name stops the load.
        if (ini_decode_subname(line.get(), name) != 0) {
            if (!name_ok(name)) {
                say("Invalid [group_name], empty or length more than 16!\n");
                return kBadValue;
            }
            memcpy(pending, name, strlen(name) + 1);
            has_pending = true;
            continue;
        }
        if (ini_decode_line(line.get(), key.get(), value.get()) == 0) {
            say("Invalid config para.\n");
            return kBadValue;
        }
        const char *k = key.get(), *v = value.get();
        int32_t rc;
        // The first group or instance key after a header creates a record of that kind. Later keys
        // of the other kind in the same section are skipped silently. Example: "[g1]" followed by
        // MON_INST_OGUID=1 creates group g1, and a MON_HOST inside g1 is then ignored.
        if (is_group_key(k) || is_inst_key(k)) {
            int want = is_group_key(k) ? 1 : 2;
            if (has_pending) {
                rc = want == 1 ? dwmon_cfg_grp_create(sys, pending, &grp, nullptr)
                               : dwmon_cfg_inst_create(sys, pending, &inst, nullptr);
                if (rc < 0) {
                    return rc;
                }
                has_pending = false;
                current = want;
            } else if (current != want) {
                continue;
            }
            rc = want == 1 ? dwmon_cfg_grp_add_value(sys, grp, k, v)
                           : dwmon_cfg_inst_add_value(sys, inst, k, v);
        } else {
            // Other keys go to the current group, which may be null. Wide keys are still accepted
            // in that case, and one right after a header leaves the header pending.
            rc = dwmon_cfg_grp_add_value(sys, grp, k, v);
        }
        if (rc < 0) {
            return rc;
        }
    }
    return 0;
}

} // namespace

extern "C" {

// A load needs a nonempty path. The ini reader drives the registered callbacks, the result is
// validated, and on any negative code the lists are freed so that no partial record remains. sys
// must already hold valid or zeroed lists, since they are freed before clearing.
int32_t dwmon_cfg_sys_init(sess_ctx *sess, dwmon_cfg_sys *sys, const char *path)
{
    (void)g_registered;
    if (sys == nullptr || path == nullptr || path[0] == '\0') {
        return EC_DWMON_NO_PATH;
    }
    // A record loaded before gives its lists back before it is cleared.
    dwmon_cfg_sys_destroy(sys);
    set_defaults(sys);
    // Any code of 0 or more counts as success here.
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_MONITOR, sys);
    if (rc >= 0) {
        rc = dwmon_cfg_sys_validate(sys);
    }
    if (rc < 0) {
        dwmon_cfg_sys_destroy(sys);
        return rc;
    }
    return 0;
}

// This loads the same way as dwmon_cfg_sys_init, from text in memory. A null text loads nothing,
// so validation then fails on a group count of 0. The failing line number is reported.
int32_t dwmon_cfg_sys_init_by_msg(void *, dwmon_cfg_sys *sys, const char *text, uint32_t len)
{
    if (sys == nullptr) {
        return kBadValue;
    }
    dwmon_cfg_sys_destroy(sys);
    set_defaults(sys);
    uint32_t line_no = 0;
    int32_t rc = text != nullptr ? read_msg(sys, text, len, &line_no) : 0;
    if (rc >= 0) {
        rc = dwmon_cfg_sys_validate(sys);
    }
    if (rc < 0) {
        dwmon_cfg_sys_destroy(sys);
        say("Read ini msg error in line %u, code(%d)\n", line_no, rc);
        return rc;
    }
    return 0;
}

// Every group and instance is freed, and the list heads, tails and counts are reset. Other fields
// are left as they are, which is why set_defaults follows in both init functions.
void dwmon_cfg_sys_destroy(dwmon_cfg_sys *sys)
{
    if (sys == nullptr) {
        return;
    }
    while (sys->grp_first != nullptr) {
        dwmon_grp_cfg *g = sys->grp_first;
        sys->grp_first = g->next;
        free(g);
        --sys->grp_count;
    }
    sys->grp_last = nullptr;
    while (sys->inst_first != nullptr) {
        dwmon_inst_cfg *i = sys->inst_first;
        sys->inst_first = i->next;
        free(i);
        --sys->inst_count;
    }
    sys->inst_last = nullptr;
}

// Groups and instances share one namespace, and groups are searched first. The result is untyped,
// so callers only test it for null.
void *dwmon_cfg_find_by_name(dwmon_cfg_sys *sys, const char *name)
{
    if (sys == nullptr || name == nullptr) {
        return nullptr;
    }
    for (dwmon_grp_cfg *g = sys->grp_first; g != nullptr; g = g->next) {
        if (strcasecmp(g->name, name) == 0) {
            return g;
        }
    }
    for (dwmon_inst_cfg *i = sys->inst_first; i != nullptr; i = i->next) {
        if (strcasecmp(i->name, name) == 0) {
            return i;
        }
    }
    return nullptr;
}

// The name must be valid, must not be one of the strings wvmonitor uses as command words, and must
// be unique among groups and instances. A duplicate returns kDup. The new group is zeroed by
// calloc and appended. file only shapes the duplicate message.
int32_t dwmon_cfg_grp_create(dwmon_cfg_sys *sys, const char *name, dwmon_grp_cfg **out,
                             const char *file)
{
    *out = nullptr;
    if (!name_ok(name)) {
        tell("Invalid [group_name], empty or length more than 16!\n");
        return kBadValue;
    }
    char copy[DWMON_NAME_MAX + 1];
    snprintf(copy, sizeof copy, "%s", name);
    if (dw2_check_include_key_str(copy) != 0) {
        tell("Invalid group name[%s], cannot use same string which was used in wvmonitor "
             "command.\n",
             name);
        return kBadValue;
    }
    if (dwmon_cfg_find_by_name(sys, name) != nullptr) {
        if (file != nullptr) {
            tell("subname [%s] is duplicated in %s.\n", name, file);
        } else {
            tell("subname [%s] is duplicated. Check wvgrpmon.ini\n", name);
        }
        return kDup;
    }
    auto *g = static_cast<dwmon_grp_cfg *>(calloc(1, sizeof(dwmon_grp_cfg)));
    if (g == nullptr) {
        return kNoMemory;
    }
    memcpy(g->name, name, strlen(name) + 1);
    g->prev = sys->grp_last;
    (sys->grp_last != nullptr ? sys->grp_last->next : sys->grp_first) = g;
    sys->grp_last = g;
    ++sys->grp_count;
    *out = g;
    return 0;
}

// This follows the same rules as group creation, except for the command-word test. vote_priority
// defaults to 1.
int32_t dwmon_cfg_inst_create(dwmon_cfg_sys *sys, const char *name, dwmon_inst_cfg **out,
                              const char *file)
{
    *out = nullptr;
    if (!name_ok(name)) {
        tell("Invalid [inst_name], empty or length more than 16!\n");
        return kBadValue;
    }
    if (dwmon_cfg_find_by_name(sys, name) != nullptr) {
        tell("subname [%s] is duplicated in %s.\n", name, file != nullptr ? file : "");
        return kDup;
    }
    auto *i = static_cast<dwmon_inst_cfg *>(calloc(1, sizeof(dwmon_inst_cfg)));
    if (i == nullptr) {
        return kNoMemory;
    }
    memcpy(i->name, name, strlen(name) + 1);
    i->vote_priority = 1;
    i->prev = sys->inst_last;
    (sys->inst_last != nullptr ? sys->inst_last->next : sys->inst_first) = i;
    sys->inst_last = i;
    ++sys->inst_count;
    *out = i;
    return 0;
}

// Wide keys go to add_wide even with a null grp; MON_INST_OGUID and MON_DW_IP need a group. A key
// that common_checks knows but that belongs to neither, such as an instance key, returns kBadKey.
int32_t dwmon_cfg_grp_add_value(dwmon_cfg_sys *sys, dwmon_grp_cfg *grp, const char *key,
                                const char *value)
{
    if (sys == nullptr || key == nullptr || value == nullptr) {
        return kBadKey;
    }
    bool wide = is_wide_key(key);
    if (!wide && grp == nullptr) {
        say("Invalid [group_name] or the file contains unrecognized characters!\n");
        return kBadValue;
    }
    uint32_t v = 0;
    bool is_int = false;
    int32_t rc = common_checks(key, value, &v, &is_int);
    if (rc != 1) {
        return rc;
    }
    if (wide) {
        return add_wide(sys, key, value, v);
    }
    if (strcasecmp(key, "MON_INST_OGUID") == 0) {
        if (v > 2147483647u) {
            say("MON_INST_OGUID must between 0 and 2147483647!\n");
            return kBadValue;
        }
        grp->inst_oguid = int32_t(v);
        return 0;
    }
    if (strcasecmp(key, "MON_DW_IP") == 0) {
        return add_dw_ip(sys, grp, value);
    }
    return kBadKey;
}

// All four keys are checked against their ranges. Any other key returns kBadKey without changing
// the instance.
int32_t dwmon_cfg_inst_add_value(dwmon_cfg_sys *sys, dwmon_inst_cfg *inst, const char *key,
                                 const char *value)
{
    if (sys == nullptr || inst == nullptr || key == nullptr || value == nullptr) {
        return kBadKey;
    }
    uint32_t v = 0;
    bool is_int = false;
    int32_t rc = common_checks(key, value, &v, &is_int);
    if (rc != 1) {
        return rc;
    }
    if (strcasecmp(key, "MON_INST_ID") == 0) {
        if (v < 1 || v > 9) {
            say("MON_INST_ID must between %d and %d!\n", 1, 9);
            return kBadValue;
        }
        inst->inst_id = int32_t(v);
    } else if (strcasecmp(key, "MON_HOST") == 0) {
        if (strlen(value) > DWMON_HOST_MAX) {
            say("Invalid MON_HOST in [%s]!\n", inst->name);
            return kBadValue;
        }
        // The length was bounded above, so the copy and its terminator fit in the DWMON_HOST_MAX
        // field.
        memcpy(inst->host, value, strlen(value) + 1);
    } else if (strcasecmp(key, "MON_PORT") == 0) {
        if (v < 1024 || v > 65534) {
            say("MON_PORT is invalid(must between %d~%d)!\n", 1024, 65534);
            return kBadValue;
        }
        inst->port = uint16_t(v);
    } else if (strcasecmp(key, "MON_VOTE_PRIORITY") == 0) {
        if (v < 1 || v > 9) {
            say("MON_VOTE_PRIORITY must between %d and %d!\n", 1, 9);
            return kBadValue;
        }
        inst->vote_priority = int32_t(v);
    } else {
        return kBadKey;
    }
    return 0;
}

// The text is first trimmed of blanks. Any comma requires the form "(d,rest)" with d from 1 to 8,
// and rest becomes the output. Example: "(3,h1:5000)" has 11 characters and gives priority 3 and
// "h1:5000" (11 - 4 = 7 characters). Without a comma, text that starts with '(' or ends with ')'
// is rejected. Otherwise the whole text is copied with DWMON_DEFAULT_PRIORITY.
int32_t dwmon_cfg_get_takeover_priority(const char *text, char *out_text, int32_t *priority)
{
    if (text == nullptr || out_text == nullptr || priority == nullptr) {
        return kBadValue;
    }
    const char *b = text;
    while (*b == ' ' || *b == '\t') {
        ++b;
    }
    const char *e = b + strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) {
        --e;
    }
    size_t n = size_t(e - b);
    if (memchr(b, ',', n) != nullptr) {
        // n <= 4 rejects "(3,)", which has no inner text.
        if (n <= 4 || b[0] != '(' || b[2] != ',' || e[-1] != ')' || b[1] < '1' || b[1] > '8') {
            return kBadValue;
        }
        *priority = b[1] - '0';
        memcpy(out_text, b + 3, n - 4);
        out_text[n - 4] = '\0';
        return 0;
    }
    if (n <= 1 || b[0] == '(' || e[-1] == ')') {
        return kBadValue;
    }
    *priority = DWMON_DEFAULT_PRIORITY;
    memcpy(out_text, b, n);
    out_text[n] = '\0';
    return 0;
}

// The text is split on '/' into at most DWMON_MAX_ADDR parts, each at most DWMON_PATH_MAX
// characters. Empty segments are kept as empty parts, so "a//b" gives three parts. Empty text
// gives no parts and returns 0.
int32_t dwmon_cfg_get_ip_port_str(const char *text, int32_t *count,
                                  char (*parts)[DWMON_PATH_MAX + 1])
{
    *count = 0;
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    const char *p = text;
    while (true) {
        const char *slash = strchr(p, '/');
        size_t n = slash != nullptr ? size_t(slash - p) : strlen(p);
        if (*count >= DWMON_MAX_ADDR || n > DWMON_PATH_MAX) {
            return kBadValue;
        }
        memcpy(parts[*count], p, n);
        parts[*count][n] = '\0';
        ++*count;
        if (slash == nullptr) {
            return 0;
        }
        p = slash + 1;
    }
}

int32_t dwmon_cfg_split_ip_port(const char *text, char *host, uint16_t *port)
{
    return split_addr(text, host, port);
}

// The result is 1 at the first address stored in any group that matches host and port.
int32_t dwmon_check_ip_port_exist(dwmon_cfg_sys *sys, const char *host, uint16_t port)
{
    for (dwmon_grp_cfg *g = sys->grp_first; g != nullptr; g = g->next) {
        for (int32_t l = 0; l < g->dw_ip_num; ++l) {
            const dwmon_dw_ip &line = g->dw_ips[l];
            for (int32_t a = 0; a < line.addr_num; ++a) {
                if (same_addr(line.hosts[a], line.ports[a], host, port)) {
                    return 1;
                }
            }
        }
    }
    return 0;
}

// Groups are checked for their count, names, MON_DW_IP counts and distinct OGUIDs. Instances are
// checked for their names, hosts, ports, unique ids and unique host:port pairs. MON_ID must name
// an instance when any exist; with none, a default "MON0" is added. With MON_INST_NUM of 2 or
// more, the instance count must match and confirm mode, vote, broadcast, name and heartbeat must
// all be set.
int32_t dwmon_cfg_sys_validate(dwmon_cfg_sys *sys)
{
    if (sys->grp_count == 0) {
        say_out("Group num cannot be less than 1 in wvmonitor.ini!\n");
        return kBadValue;
    }
    if (sys->grp_count > DWMON_MAX_GROUPS) {
        say_out("Group num cannot be more than %d in wvmonitor.ini!\n", DWMON_MAX_GROUPS);
        return kBadValue;
    }
    for (dwmon_grp_cfg *g = sys->grp_first; g != nullptr; g = g->next) {
        if (!name_ok(g->name)) {
            say_out("Invalid group_name(%s), length must between 1 and %d!\n", g->name,
                    DWMON_NAME_MAX);
            return kBadValue;
        }
        if (g->dw_ip_num == 0) {
            say_out("Group(%s) must configure at least one MON_DW_IP!\n", g->name);
            return kBadValue;
        }
        if (g->dw_ip_num > DWMON_MAX_DW_IP) {
            say_out("Group(%s) can configure at most %d MON_DW_IP!\n", g->name, DWMON_MAX_DW_IP);
            return kBadValue;
        }
        for (dwmon_grp_cfg *o = g->next; o != nullptr; o = o->next) {
            if (o->inst_oguid == g->inst_oguid) {
                say("Can not configure same INST_OGUID value in different group!.\n");
                return kBadValue;
            }
        }
    }
    bool self = false;
    for (dwmon_inst_cfg *i = sys->inst_first; i != nullptr; i = i->next) {
        if (!name_ok(i->name)) {
            say_out("Invalid inst_name(%s), length must between 1 and %d!\n", i->name,
                    DWMON_NAME_MAX);
            return kBadValue;
        }
        size_t hl = strnlen(i->host, sizeof i->host);
        if (hl == 0 || hl > DWMON_HOST_MAX) {
            say_out("Invalid MON_HOST in [%s]!\n", i->name);
            return kBadValue;
        }
        if (i->port < 1024) {
            say_out("Invalid MON_PORT in [%s]!\n", i->name);
            return kBadValue;
        }
        for (dwmon_inst_cfg *o = i->next; o != nullptr; o = o->next) {
            if (o->inst_id == i->inst_id) {
                say("Can not configure same MON_INST_ID value in different inst!.\n");
                return kBadValue;
            }
            if (same_addr(o->host, o->port, i->host, i->port)) {
                say("Can not configure same MON_HOST and MON_PORT value in different inst!.\n");
                return kBadValue;
            }
        }
        // An inst_id of 0 is allowed only when MON_INST_NUM is below 2.
        if (sys->inst_num >= 2 && i->inst_id == 0) {
            say_out("Invalid MON_INST_ID in [%s]!\n", i->name);
            return kBadValue;
        }
        // With MON_ID left at 0, only an instance with id 0 can match.
        self = self || i->inst_id == sys->mon_id;
    }
    int32_t n_inst = sys->inst_count;
    if (n_inst > 0) {
        if (!self) {
            say("Invalid MON_ID(%d). No such inst!.\n", sys->mon_id);
            return kBadValue;
        }
        // Example: MON_INST_NUM 3 with two instances passes this test but fails the count check
        // below; four instances fail here.
        if (sys->inst_num < n_inst) {
            say("Invalid MON_INST_NUM(%d). There are more instances!.\n", int(sys->inst_num));
            return kBadValue;
        }
    } else {
        dwmon_inst_cfg *i = nullptr;
        // MON0 is created with id 0 and an empty host, making inst_count 1. The intervals are
        // overwritten whatever the file set, so a file without instances ends with vote 300 and
        // bro 100. n_inst stays 0 for the count check below.
        int32_t rc = dwmon_cfg_inst_create(sys, "MON0", &i, nullptr);
        if (rc < 0) {
            return rc;
        }
        sys->bro_interval = 100;
        sys->vote_interval = 300;
        n_inst = 0;
    }
    if (sys->inst_num >= 2) {
        if (n_inst < sys->inst_num) {
            say("MON_INST_NUM(%d) is larger than 1, but total instance number(%d) is less than "
                "it!.\n",
                int(sys->inst_num), n_inst);
            return kBadValue;
        }
        if (sys->dw_confirm != 1) {
            say("Invalid MON_DW_CONFIRM(%d). Current monitor must be in CONFIRM mode if "
                "MON_INST_NUM > 1.\n",
                sys->dw_confirm);
            return kBadValue;
        }
        if (sys->vote_interval == 0) {
            say("Invalid MON_VOTE_INTERVAL(%u). MON_VOTE_INTERVAL must configurated if "
                "MON_INST_NUM > 1.\n",
                sys->vote_interval);
            return kBadValue;
        }
    }
    // The broadcast interval is capped by the vote interval; for example, bro 100 with vote 60
    // gives 60.
    if (sys->bro_interval > sys->vote_interval) {
        sys->bro_interval = uint16_t(sys->vote_interval);
    }
    // A lone monitor stops here. Broadcast, name and heartbeat are required only with MON_INST_NUM
    // of 2 or more.
    if (sys->inst_num <= 1) {
        return 0;
    }
    if (sys->bro_interval == 0) {
        say("Invalid MON_BRO_INTERVAL(%d). MON_BRO_INTERVAL must configurated if MON_INST_NUM > "
            "1.\n",
            int(sys->bro_interval));
        return kBadValue;
    }
    if (sys->mon_name[0] == '\0') {
        say("Invalid MON_NAME. MON_NAME must configurated if MON_INST_NUM > 1.\n");
        return kBadValue;
    }
    if (sys->hb_interval == 0) {
        say("Invalid MON_HB_INTERVAL. MON_HB_INTERVAL must configurated if MON_INST_NUM > 1.\n");
        return kBadValue;
    }
    return 0;
}

} // extern "C"
