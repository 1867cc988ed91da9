// The group monitor's file wvgrpmon.ini: the record, its sections and keys,
// the value forms, and the rendering as text.
#include "wv/gmon_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/mon/mon_internal.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/ini_other.h"

namespace
{

using namespace wv::mon;

// The single record that init fills, gmon_cfg_sys_get hands out, gmon_cfg_grp_free unlinks from,
// and gmon_cfg_sys_write_to_rec renders.
gmon_cfg_sys_t g_gmon_cfg_sys;

// Trimmed values longer than 256 characters are refused; read_num's copy buffer is sized to match.
constexpr size_t kValueMax = 256;

// The memset also clears the group and instance list heads, so the lists must be freed first, as
// gmon_cfg_sys_init does. gmon_cfg_sys_write_to_rec leaves out log_interval, log_file_size and
// restart_interval while they hold these defaults.
void set_defaults(gmon_cfg_sys_t *sys)
{
    memset(sys, 0, sizeof *sys);
    sys->restart_interval = 60;
    sys->dw_confirm = 1;
    sys->log_interval = 1;
    sys->log_file_size = 64;
}

bool in_list(const char *key, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (strcasecmp(key, n) == 0) {
            return true;
        }
    }
    return false;
}

// Keys allowed inside a group section; they are the only keys accepted when group_only is set.
bool is_group_key(const char *key)
{
    return in_list(key, {"MON_INST_OGUID", "MON_DW_IP", "MON_LOG_PATH", "MON_MID", "MON_RAFT_PORT",
                         "MON_STARTUP_CMD", "MON_RAFT_PRIORITY"});
}

// Keys applied to the whole record, whichever section they appear in.
bool is_global_key(const char *key)
{
    return in_list(key, {"GMON_PORT", "GMON_LOG_PATH", "GMON_STARTUP_CMD", "GMON_RESTART_INTERVAL",
                         "GMON_LOG_FLAG", "MON_DW_CONFIRM", "MON_MESSAGE_CHECK", "MON_LOG_INTERVAL",
                         "MON_LOG_FILE_SIZE", "MON_LOG_SPACE_LIMIT", "MON_LOG_FLAG", "MON_INST_NUM",
                         "MON_HB_INTERVAL", "MON_BRO_INTERVAL", "MON_VOTE_INTERVAL", "MON_ID",
                         "MON_NAME", "MON_TAKEOVER_SHUTDOWN", "MON_WALLET_LOCATION"});
}

// Leading zeros are skipped; "0x" reads hexadecimal, anything else decimal.
// Taken digit by digit after its zero, "0x10" would silently read as 0.
// False for no number or one past 32 bits.
bool read_num(const char *text, uint32_t *out)
{
    // ini_is_integer takes a writable string, so it is given a bounded copy.
    char copy[kValueMax + 1];
    snprintf(copy, sizeof copy, "%s", text);
    if (ini_is_integer(copy) == 0) {
        return false;
    }
    const char *p = copy;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        base = 16;
    } else {
        // Leading zeros are dropped but the last digit is kept, so "000" reads as "0" and "007" as
        // "7".
        while (p[0] == '0' && p[1] != '\0') {
            ++p;
        }
    }
    char *end = nullptr;
    unsigned long long v = strtoull(p, &end, base);
    // A value is refused if there are no digits, anything follows them, more than 10 digits
    // remain, or it exceeds 32 bits. For example, "4294967296" is refused and "0x" alone leaves
    // end at p.
    if (end == p || *end != '\0' || strlen(p) > 10 || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

// Only spaces and tabs are stripped, from both ends.
std::string trimmed(const char *v)
{
    const char *b = v;
    while (*b == ' ' || *b == '\t') {
        ++b;
    }
    const char *e = b + strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) {
        --e;
    }
    return std::string(b, size_t(e - b));
}

bool same_addr(const char *h1, uint16_t p1, const char *h2, uint16_t p2)
{
    return p1 == p2 && strcasecmp(h1, h2) == 0;
}

int32_t add_dw_ip(gmon_cfg_sys_t *sys, gmon_grp *g, const char *value, Sink &out)
{
    // A group holds at most GMON_MAX_DW entries; the next one is reported and refused.
    if (g->dw_num >= GMON_MAX_DW) {
        out.err("cannot configure more than %d MON_DW_IP!\n", GMON_MAX_DW);
        return kBadValue;
    }
    // Stripping the priority wrapper only shortens the text, so the value's length plus one is
    // enough room.
    std::string addrs(strlen(value) + 1, '\0');
    gmon_dw_entry e;
    memset(&e, 0, sizeof e);
    char parts[16][GMON_PATH_MAX + 1];
    int32_t count = -1;
    // count stays -1 when the priority wrapper is malformed, which the range check below then
    // refuses.
    if (gmon_cfg_get_takeover_priority(value, addrs.data(), &e.takeover_prio) == 0) {
        count = gmon_cfg_get_ip_port_str(addrs.c_str(), parts);
    }
    // An entry has room for four addresses: more are refused, not dropped.
    if (count <= 0 || count > GMON_DW_ADDR_MAX) {
        out.err("Invalid MON_DW_IP value: %s!\n", value);
        return kBadValue;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint16_t port = 0;
        if (gmon_cfg_split_ip_port(parts[i], e.hosts[i], &port, &e.is_ipv6[i]) != 0) {
            out.err("Invalid MON_DW_IP value: %s!\n", parts[i]);
            return kBadValue;
        }
        // An address is a duplicate if it appears in any linked group or in this group, including
        // a group created unlinked at runtime. It is also a duplicate if it matches an earlier
        // address of this same entry.
        bool seen = gmon_check_ip_port_exist(sys, e.hosts[i], port) != 0 ||
                    gmon_check_grp_ip_port_exist(g, e.hosts[i], port) != 0;
        for (int32_t j = 0; j < i && !seen; ++j) {
            seen = same_addr(e.hosts[j], e.ports[j], e.hosts[i], port);
        }
        if (seen) {
            out.err("Configured same ip:port[%s:%d]!\n", e.hosts[i], int(port));
            return kBadValue;
        }
        // ports[i] is set only after the checks, so the inner loop compares against accepted
        // earlier addresses only.
        e.ports[i] = port;
    }
    // The entry is appended only after every address passes, so a failure leaves the group
    // unchanged.
    e.addr_num = uint32_t(count);
    g->dw[g->dw_num++] = e;
    return 0;
}

int32_t add_group_key(gmon_cfg_sys_t *sys, gmon_grp *g, const char *key, const char *value,
                      uint32_t v, Sink &out)
{
    if (strcasecmp(key, "MON_INST_OGUID") == 0) {
        // v is unsigned 32-bit, so this upper bound keeps the value within the signed 32-bit
        // range.
        if (v > 2147483647u) {
            out.err("MON_INST_OGUID must between 0 and 2147483647!\n");
            return kBadValue;
        }
        g->inst_oguid = v;
    } else if (strcasecmp(key, "MON_MID") == 0) {
        if (v < 1 || v > 2147483647u) {
            out.err("MON_MID must between %d and %d!\n", 1, 2147483647);
            return kBadValue;
        }
        g->mid = v;
    } else if (strcasecmp(key, "MON_LOG_PATH") == 0) {
        char path[GMON_PATH_MAX + 1];
        // The path is checked into a local buffer, then copied with snprintf, which cuts it to the
        // field's size.
        if (!path_value(value, path)) {
            out.err("MON_LOG_PATH is invalid!\n");
            return kBadValue;
        }
        snprintf(g->log_path, sizeof g->log_path, "%s", path);
    } else if (strcasecmp(key, "MON_STARTUP_CMD") == 0) {
        if (value[0] == '\0') {
            out.err("MON_STARTUP_CMD value is invalid, can not set null\n");
            return kBadValue;
        }
        snprintf(g->startup_cmd, sizeof g->startup_cmd, "%s", value);
    } else if (strcasecmp(key, "MON_RAFT_PORT") == 0) {
        uint16_t ports[GMON_RAFT_MAX], n = 0;
        // Parsing into locals leaves the group's list untouched on failure. On success the list
        // replaces any earlier one rather than extending it.
        if (gmon_cfg_split_port_str(value, ports, &n) != 0) {
            out.err("Invalid MON_RAFT_PORT value: %s!\n", value);
            return kBadValue;
        }
        memcpy(g->raft_ports, ports, sizeof ports);
        g->raft_port_num = n;
    } else if (strcasecmp(key, "MON_RAFT_PRIORITY") == 0) {
        int32_t prios[GMON_RAFT_MAX];
        uint16_t n = 0;
        if (gmon_cfg_split_priority_str(value, prios, &n) != 0) {
            out.err("Invalid MON_RAFT_PRIORITY value: %s!\n", value);
            return kBadValue;
        }
        memcpy(g->raft_prios, prios, sizeof prios);
        g->raft_prio_num = n;
    } else if (strcasecmp(key, "MON_DW_IP") == 0) {
        // Unlike the other keys, which overwrite their field, each MON_DW_IP line appends one
        // entry.
        return add_dw_ip(sys, g, value, out);
    } else {
        // This is reached by a key that key_row knows but that is neither a group nor a global
        // key, such as an instance key.
        return kBadKey;
    }
    return 0;
}

int32_t add_global_key(gmon_cfg_sys_t *sys, const char *key, const char *value, uint32_t v,
                       Sink &out)
{
    // Each row holds a key whose integer must lie in [lo, hi]. A null msg falls back to a generic
    // message built from the key and bounds; for example, MON_ID = 10 gives "MON_ID is
    // invalid(must between 1~9)!".
    struct Range {
        const char *key;
        uint32_t *field;
        uint32_t lo, hi;
        const char *msg;
    };
    const Range plain[] = {
        {"GMON_LOG_FLAG", &sys->gmon_log_flag, 0, 1, "GMON_LOG_FLAG must be 0 or 1!\n"},
        {"MON_DW_CONFIRM", &sys->dw_confirm, 0, 1, "MON_DW_CONFIRM must be 1 or 0!\n"},
        {"MON_MESSAGE_CHECK", &sys->message_check, 0, 1, "MON_MESSAGE_CHECK must be 0 or 1!\n"},
        {"MON_LOG_FILE_SIZE", &sys->log_file_size, 16, 2048,
         "MON_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n"},
        {"MON_LOG_FLAG", &sys->log_flag, 0, 1, "MON_LOG_FLAG must be 0 or 1!"},
        {"MON_TAKEOVER_SHUTDOWN", &sys->takeover_shutdown, 0, 86400,
         "MON_TAKEOVER_SHUTDOWN is invalid(must between 0~86400)!\n"},
        {"GMON_RESTART_INTERVAL", &sys->restart_interval, 3, 86400,
         "GMON_RESTART_INTERVAL value is invalid(must be 3~86400)!\n"},
        {"MON_VOTE_INTERVAL", &sys->vote_interval, 10, 3600000, nullptr},
        {"MON_ID", &sys->mon_id, 1, 9, nullptr},
    };
    for (const Range &r : plain) {
        if (strcasecmp(key, r.key) == 0) {
            if (v < r.lo || v > r.hi) {
                if (r.msg != nullptr) {
                    out.err("%s", r.msg);
                } else {
                    out.err("%s is invalid(must between %d~%d)!\n", r.key, int(r.lo), int(r.hi));
                }
                return kBadValue;
            }
            *r.field = v;
            return 0;
        }
    }
    if (strcasecmp(key, "GMON_PORT") == 0) {
        if (v < 1024 || v > 65534) {
            out.err("GMON_PORT is invalid(must between %d~%d)!\n", 1024, 65534);
            return kBadValue;
        }
        sys->gmon_port = uint16_t(v);
    } else if (strcasecmp(key, "GMON_LOG_PATH") == 0) {
        if (!path_value(value, sys->gmon_log_path)) {
            out.err("GMON_LOG_PATH is invalid!\n");
            return kBadValue;
        }
    } else if (strcasecmp(key, "GMON_STARTUP_CMD") == 0) {
        if (value[0] == '\0') {
            out.err("GMON_STARTUP_CMD value is invalid, can not set null\n");
            return kBadValue;
        }
        snprintf(sys->gmon_startup_cmd, sizeof sys->gmon_startup_cmd, "%s", value);
    } else if (strcasecmp(key, "MON_LOG_INTERVAL") == 0) {
        if (v > 1 && (v < 5 || v > 3600)) {
            out.err("MON_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n");
            return kBadValue;
        }
        sys->log_interval = v;
    } else if (strcasecmp(key, "MON_LOG_SPACE_LIMIT") == 0) {
        if (v != 0 && (v < 256 || v > 4096)) {
            out.err("MON_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n");
            return kBadValue;
        }
        sys->log_space_limit = v;
    } else if (strcasecmp(key, "MON_INST_NUM") == 0) {
        if (v < 1 || v > 5) {
            out.err("MON_INST_NUM is invalid(must between %d~%d)!\n", 1, 5);
            return kBadValue;
        }
        // Together with the range check, only 1, 3 and 5 pass.
        if (v % 2 == 0) {
            out.err("MON_INST_NUM must be odd!\n");
            return kBadValue;
        }
        sys->mon_inst_num = uint16_t(v);
    } else if (strcasecmp(key, "MON_HB_INTERVAL") == 0 ||
               strcasecmp(key, "MON_BRO_INTERVAL") == 0) {
        // Both keys share the range 5 to 600, and hb picks both the message name and the field
        // written.
        bool hb = strcasecmp(key, "MON_HB_INTERVAL") == 0;
        if (v < 5 || v > 600) {
            out.err("%s is invalid(must between %d~%d)!\n",
                    hb ? "MON_HB_INTERVAL" : "MON_BRO_INTERVAL", 5, 600);
            return kBadValue;
        }
        (hb ? sys->hb_interval : sys->bro_interval) = uint16_t(v);
    } else if (strcasecmp(key, "MON_NAME") == 0) {
        if (value[0] == '\0' || strlen(value) > GMON_NAME_MAX) {
            out.err("MON_NAME is invalid!\n");
            return kBadValue;
        }
        snprintf(sys->mon_name, sizeof sys->mon_name, "%s", value);
    } else { // MON_WALLET_LOCATION
        if (!path_value(value, sys->wallet_location)) {
            out.err("MON_WALLET_LOCATION is invalid!\n");
            return kBadValue;
        }
    }
    return 0;
}

// Reader callback for a new group section. runtime is 0, so the group is linked into dest and
// messages use the default sink.
int32_t cb_create(sess_ctx *, void *dest, const char *name, void **object, void **,
                  const char *path)
{
    gmon_grp *g = nullptr;
    int32_t rc =
        gmon_cfg_grp_create(static_cast<gmon_cfg_sys_t *>(dest), name, &g, path, nullptr, 0, 0);
    *object = g;
    return rc;
}

// Reader callback for a new instance section. Instances are always linked into dest.
int32_t cb_create2(sess_ctx *, void *dest, const char *name, void **object, const char *path)
{
    gmon_inst *i = nullptr;
    int32_t rc = gmon_cfg_inst_create(static_cast<gmon_cfg_sys_t *>(dest), name, &i, path);
    *object = i;
    return rc;
}

// object is the current group, or null outside one; group_only is 0, so both group and global keys
// are accepted.
int32_t cb_add(sess_ctx *, void *dest, void *object, void *, const char *key, const char *value,
               const char *)
{
    return gmon_cfg_grp_add_value(static_cast<gmon_cfg_sys_t *>(dest),
                                  static_cast<gmon_grp *>(object), key, value, nullptr, 0, 0);
}

int32_t cb_add2(sess_ctx *, void *dest, void *object, const char *key, const char *value,
                const char *)
{
    return gmon_cfg_inst_add_value(static_cast<gmon_cfg_sys_t *>(dest),
                                   static_cast<gmon_inst *>(object), key, value);
}

// Installs all four section and key callbacks for the grpmon file kind during static
// initialization.
const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_GRPMON);
    cb->create = cb_create;
    cb->create2 = cb_create2;
    cb->add = cb_add;
    cb->add2 = cb_add2;
    return true;
}();

bool name_ok(const char *name)
{
    return name != nullptr && name[0] != '\0' && strlen(name) <= GMON_NAME_MAX;
}

// The text of a file, grown as needed.
struct Text {
    std::string s;
    void row(const char *key, long long v)
    {
        const other_ini_info *info = ini_get_other_ini_info_by_index(key_row(key, nullptr));
        char line[600];
        // The integer overload narrows to int before formatting.
        snprintf(line, sizeof line, info->fmt, int(v));
        s += line;
    }
    void row(const char *key, const char *v)
    {
        const other_ini_info *info = ini_get_other_ini_info_by_index(key_row(key, nullptr));
        char line[600];
        snprintf(line, sizeof line, info->fmt, v);
        s += line;
    }
};

// Rebuilds the MON_DW_IP text that add_dw_ip parsed. A priority below 8 is wrapped as "(p," … ")",
// while the default 8 is left bare. For example, prio 3 with hosts A:5236 and IPv6 B:5237 gives
// "(3,A:5236/[B]:5237)".
std::string entry_text(const gmon_dw_entry &e)
{
    std::string t;
    if (e.takeover_prio < 8) {
        t += "(" + std::to_string(e.takeover_prio) + ",";
    }
    for (uint32_t a = 0; a < e.addr_num && a < GMON_DW_ADDR_MAX; ++a) {
        if (a > 0) {
            t += "/";
        }
        // strnlen bounds the read even if a host field lacks its terminator.
        std::string h(e.hosts[a], strnlen(e.hosts[a], GMON_HOST_MAX + 1));
        t += (e.is_ipv6[a] ? "[" + h + "]" : h) + ":" + std::to_string(e.ports[a]);
    }
    if (e.takeover_prio < 8) {
        t += ")";
    }
    return t;
}

} // namespace

extern "C" {

int32_t gmon_cfg_sys_init(sess_ctx *sess, const char *path)
{
    (void)g_registered;
    if (path == nullptr || path[0] == '\0') {
        return EC_GMON_NO_PATH;
    }
    // Frees lists from any earlier load before set_defaults zeroes their heads.
    gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    set_defaults(&g_gmon_cfg_sys);
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_GRPMON, &g_gmon_cfg_sys);
    if (rc >= 0) {
        rc = gmon_cfg_sys_validate(&g_gmon_cfg_sys, nullptr, 0, nullptr, 0);
    }
    // A read or validation failure frees both lists, so no partial group or instance lists
    // survive. Scalar fields already read stay set.
    if (rc < 0) {
        gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
        return rc;
    }
    return 0;
}

gmon_cfg_sys_t *gmon_cfg_sys_get(void)
{
    // Returns the address of the shared record, not a copy.
    return &g_gmon_cfg_sys;
}

uint32_t gmon_cfg_get_self_id(void)
{
    return g_gmon_cfg_sys.mon_id;
}

// Nodes were allocated with calloc by the create functions and are released with free. Counts and
// tail pointers are reset, while scalar fields are left as they are.
void gmon_cfg_sys_destroy(gmon_cfg_sys_t *sys)
{
    if (sys == nullptr) {
        return;
    }
    while (sys->grp_first != nullptr) {
        gmon_grp *g = sys->grp_first;
        sys->grp_first = g->next;
        free(g);
    }
    sys->grp_last = nullptr;
    sys->grp_num = 0;
    while (sys->inst_first != nullptr) {
        gmon_inst *i = sys->inst_first;
        sys->inst_first = i->next;
        free(i);
    }
    sys->inst_last = nullptr;
    sys->inst_num = 0;
}

// Only a group found in the shared list is unlinked and uncounted. A runtime-created group, never
// linked, is just freed.
void gmon_cfg_grp_free(gmon_grp *grp)
{
    if (grp == nullptr) {
        return;
    }
    gmon_cfg_sys_t *sys = &g_gmon_cfg_sys;
    bool linked = false;
    for (gmon_grp *g = sys->grp_first; g != nullptr && !linked; g = g->next) {
        linked = g == grp;
    }
    if (linked) {
        (grp->prev != nullptr ? grp->prev->next : sys->grp_first) = grp->next;
        (grp->next != nullptr ? grp->next->prev : sys->grp_last) = grp->prev;
        --sys->grp_num;
    }
    free(grp);
}

// Reports whether a name, once trimmed, matches the reserved words "state" or "global" in any
// case; null gives 0.
int32_t gmon_cfg_include_key_str(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    std::string n = trimmed(name);
    return strcasecmp(n.c_str(), "state") == 0 || strcasecmp(n.c_str(), "global") == 0 ? 1 : 0;
}

// Groups are searched before instances, so one name cannot be used by both kinds. The result is
// untyped and may point to either kind.
void *gmon_cfg_find_by_name(gmon_cfg_sys_t *sys, const char *name)
{
    if (sys == nullptr || name == nullptr) {
        return nullptr;
    }
    for (gmon_grp *g = sys->grp_first; g != nullptr; g = g->next) {
        if (strcasecmp(g->name, name) == 0) {
            return g;
        }
    }
    for (gmon_inst *i = sys->inst_first; i != nullptr; i = i->next) {
        if (strcasecmp(i->name, name) == 0) {
            return i;
        }
    }
    return nullptr;
}

int32_t gmon_cfg_grp_create(gmon_cfg_sys_t *sys, const char *name, gmon_grp **out, const char *path,
                            char *err, uint32_t err_size, int32_t runtime)
{
    *out = nullptr;
    Sink s;
    // With runtime set, messages go to the caller's err buffer and the new group is not linked,
    // leaving the caller to free it.
    if (runtime != 0) {
        s.buf = err;
        s.size = err_size;
    }
    if (!name_ok(name)) {
        s.err("Invalid [group_name], empty or length more than 16!\n");
        return kBadValue;
    }
    if (gmon_cfg_include_key_str(name) != 0) {
        s.err("Invalid group name[%s], cannot use same string which was used in wvgrpmon "
              "command.\n",
              name);
        return kBadValue;
    }
    if (gmon_cfg_find_by_name(sys, name) != nullptr) {
        s.err("subname [%s] is duplicated in %s.\n", name, path != nullptr ? path : "");
        // Duplicate names, matched across both groups and instances, return kDup rather than
        // kBadValue.
        return kDup;
    }
    auto *g = static_cast<gmon_grp *>(calloc(1, sizeof(gmon_grp)));
    if (g == nullptr) {
        return kNoMemory;
    }
    // name_ok has bounded the length to GMON_NAME_MAX, which this copy relies on.
    memcpy(g->name, name, strlen(name) + 1);
    if (runtime == 0) {
        g->prev = sys->grp_last;
        (sys->grp_last != nullptr ? sys->grp_last->next : sys->grp_first) = g;
        sys->grp_last = g;
        ++sys->grp_num;
    }
    *out = g;
    return 0;
}

int32_t gmon_cfg_grp_add_value(gmon_cfg_sys_t *sys, gmon_grp *grp, const char *key,
                               const char *value_in, char *err, uint32_t err_size,
                               int32_t group_only)
{
    if (sys == nullptr || key == nullptr || value_in == nullptr) {
        return kBadKey;
    }
    Sink s;
    if (group_only != 0) {
        s.buf = err;
        s.size = err_size;
    }
    // The checks run in this order: trim, length, key known, integer parse, group-only filter,
    // then a section check. A key outside every section must be global.
    std::string value = trimmed(value_in);
    if (value.size() > kValueMax) {
        s.err("Value is overlength.\n");
        return kBadValue;
    }
    int32_t kind = 1;
    if (key_row(key, &kind) < 0) {
        s.err("Invalid configuration para.\n");
        return kBadKey;
    }
    uint32_t v = 0;
    if (kind == 0 && !read_num(value.c_str(), &v)) {
        s.err("This configuration para should be integer.\n");
        return kBadValue;
    }
    if (group_only != 0 && !is_group_key(key)) {
        s.err("Only allow configure group info!\n");
        return kBadValue;
    }
    if (grp == nullptr && !is_global_key(key)) {
        s.err("Invalid [group_name] or the file contains unrecognized characters!\n");
        return kBadValue;
    }
    // A global key is applied to the record even inside a group section; for example, MON_ID under
    // [g1] sets the record's mon_id.
    if (is_global_key(key)) {
        return add_global_key(sys, key, value.c_str(), v, s);
    }
    return add_group_key(sys, grp, key, value.c_str(), v, s);
}

int32_t gmon_cfg_inst_create(gmon_cfg_sys_t *sys, const char *name, gmon_inst **out,
                             const char *path)
{
    *out = nullptr;
    if (!name_ok(name)) {
        tell("Invalid [inst_name], empty or length more than 16!\n");
        return kBadValue;
    }
    if (gmon_cfg_find_by_name(sys, name) != nullptr) {
        tell("subname [%s] is duplicated in %s.\n", name, path != nullptr ? path : "");
        return kDup;
    }
    auto *i = static_cast<gmon_inst *>(calloc(1, sizeof(gmon_inst)));
    if (i == nullptr) {
        return kNoMemory;
    }
    memcpy(i->name, name, strlen(name) + 1);
    // The vote priority defaults to 1, which gmon_cfg_sys_write_to_rec then leaves out.
    i->vote_priority = 1;
    i->prev = sys->inst_last;
    (sys->inst_last != nullptr ? sys->inst_last->next : sys->inst_first) = i;
    sys->inst_last = i;
    ++sys->inst_num;
    *out = i;
    return 0;
}

int32_t gmon_cfg_inst_add_value(gmon_cfg_sys_t *sys, gmon_inst *inst, const char *key,
                                const char *value_in)
{
    if (sys == nullptr || inst == nullptr || key == nullptr || value_in == nullptr) {
        return kBadKey;
    }
    std::string value = trimmed(value_in);
    if (value.size() > kValueMax) {
        return kBadValue;
    }
    int32_t kind = 1;
    if (key_row(key, &kind) < 0) {
        return kBadKey;
    }
    uint32_t v = 0;
    if (kind == 0 && !read_num(value.c_str(), &v)) {
        return kBadValue;
    }
    // Out-of-range ID or priority values are reported; a bad key, length or number is refused
    // silently.
    if (strcasecmp(key, "MON_INST_ID") == 0) {
        if (v < 1 || v > 9) {
            say("MON_INST_ID must between %d and %d!\n", 1, 9);
            return kBadValue;
        }
        inst->inst_id = int32_t(v);
    } else if (strcasecmp(key, "MON_HOST") == 0) {
        if (value.size() > GMON_HOST_MAX) {
            return kBadValue;
        }
        memcpy(inst->host, value.c_str(), value.size() + 1);
    } else if (strcasecmp(key, "MON_VOTE_PRIORITY") == 0) {
        if (v < 1 || v > 9) {
            say("MON_VOTE_PRIORITY must between %d and %d!\n", 1, 9);
            return kBadValue;
        }
        inst->vote_priority = int32_t(v);
    } else if (strcasecmp(key, "GMON_INST_PORT") == 0) {
        if (v < 1024 || v > 65534) {
            say("GMON_INST_PORT is invalid(must between %d~%d)!\n", 1024, 65534);
            return kBadValue;
        }
        inst->port = uint16_t(v);
    } else {
        return kBadKey;
    }
    return 0;
}

// Accepts "(p,addrs)" with one digit p from 1 to 8, or bare addrs with priority 8. Any comma
// selects the first form, and "(3,)" is refused by the length test. For example, "(3,A:1/B:2)"
// gives priority 3 and "A:1/B:2", which is the n - 4 characters after "(3,".
int32_t gmon_cfg_get_takeover_priority(const char *text, char *out_text, int32_t *priority)
{
    if (text == nullptr || out_text == nullptr || priority == nullptr) {
        return kBadValue;
    }
    std::string t = trimmed(text);
    size_t n = t.size();
    if (t.find(',') != std::string::npos) {
        if (n <= 4 || t[0] != '(' || t[2] != ',' || t[n - 1] != ')' || t[1] < '1' || t[1] > '8') {
            return kBadValue;
        }
        *priority = t[1] - '0';
        memcpy(out_text, t.c_str() + 3, n - 4);
        out_text[n - 4] = '\0';
        return 0;
    }
    // Bare text must not begin with '(' or end with ')', so a half wrapper is refused.
    if (n < 2 || t[0] == '(' || t[n - 1] == ')') {
        return kBadValue;
    }
    *priority = 8;
    memcpy(out_text, t.c_str(), n + 1);
    return 0;
}

// Splits on '/' into at most 16 pieces, each up to GMON_PATH_MAX characters; empty pieces are
// kept. Null or empty text gives 0, and a 17th piece or an overlong one gives kBadValue.
int32_t gmon_cfg_get_ip_port_str(const char *text, char (*parts)[GMON_PATH_MAX + 1])
{
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    int32_t count = 0;
    const char *p = text;
    while (true) {
        const char *slash = strchr(p, '/');
        size_t n = slash != nullptr ? size_t(slash - p) : strlen(p);
        if (count >= 16 || n > GMON_PATH_MAX) {
            return kBadValue;
        }
        memcpy(parts[count], p, n);
        parts[count][n] = '\0';
        ++count;
        if (slash == nullptr) {
            return count;
        }
        p = slash + 1;
    }
}

int32_t gmon_cfg_split_ip_port(const char *text, char *host, uint16_t *port, int32_t *is_ipv6)
{
    char h[GMON_HOST_MAX + 1];
    uint16_t p = 0;
    // Split into a local buffer so that host, port and is_ipv6 are written only when the whole
    // check passes.
    if (text == nullptr || split_addr(text, h, &p) != 0) {
        return kBadValue;
    }
    bool bracketed = text[0] == '[';
    // Only literal addresses: a bracketed one passed its IPv6 check in the
    // split; a bare one must be IPv4 ("localhost" is not taken).
    if (!bracketed && ip_validate(h) == 0) {
        return kBadValue;
    }
    memcpy(host, h, strlen(h) + 1);
    *port = p;
    if (is_ipv6 != nullptr) {
        *is_ipv6 = bracketed ? 1 : 0;
    }
    return 0;
}

// Splits on ':' into at most GMON_RAFT_MAX items. Each item is trimmed, must have 1 to 10
// characters, must read as a number and must lie in [lo, hi]. For example, "5236 : 5237" gives
// {5236, 5237}, while "5236::5237" fails on the empty item. count is written only on success.
static int32_t split_list(const char *text, uint32_t lo, uint32_t hi, uint32_t *vals,
                          uint16_t *count)
{
    if (text == nullptr || text[0] == '\0') {
        return kBadValue;
    }
    uint16_t n = 0;
    const char *p = text;
    while (true) {
        const char *colon = strchr(p, ':');
        std::string item =
            trimmed(std::string(p, colon != nullptr ? size_t(colon - p) : strlen(p)).c_str());
        uint32_t v = 0;
        if (n >= GMON_RAFT_MAX || item.empty() || item.size() > 10 || !read_num(item.c_str(), &v) ||
            v < lo || v > hi) {
            return kBadValue;
        }
        vals[n++] = v;
        if (colon == nullptr) {
            break;
        }
        p = colon + 1;
    }
    *count = n;
    return 0;
}

int32_t gmon_cfg_split_port_str(const char *text, uint16_t *ports, uint16_t *count)
{
    uint32_t vals[GMON_RAFT_MAX];
    uint16_t n = 0;
    int32_t rc = split_list(text, 1024, 65534, vals, &n);
    if (rc != 0) {
        return rc;
    }
    for (uint16_t i = 0; i < n; ++i) {
        ports[i] = uint16_t(vals[i]);
    }
    *count = n;
    return 0;
}

int32_t gmon_cfg_split_priority_str(const char *text, int32_t *prios, uint16_t *count)
{
    uint32_t vals[GMON_RAFT_MAX];
    uint16_t n = 0;
    int32_t rc = split_list(text, 1, 9, vals, &n);
    if (rc != 0) {
        return rc;
    }
    for (uint16_t i = 0; i < n; ++i) {
        prios[i] = int32_t(vals[i]);
    }
    *count = n;
    return 0;
}

int32_t gmon_check_grp_ip_port_exist(gmon_grp *grp, const char *host, uint16_t port)
{
    if (grp == nullptr) {
        return 0;
    }
    // Both loops are also capped by the array sizes, so an oversized count cannot read past the
    // entries.
    for (uint32_t d = 0; d < grp->dw_num && d < GMON_MAX_DW; ++d) {
        const gmon_dw_entry &e = grp->dw[d];
        for (uint32_t a = 0; a < e.addr_num && a < GMON_DW_ADDR_MAX; ++a) {
            if (same_addr(e.hosts[a], e.ports[a], host, port)) {
                return 1;
            }
        }
    }
    return 0;
}

// Walks linked groups only; sys must not be null.
int32_t gmon_check_ip_port_exist(gmon_cfg_sys_t *sys, const char *host, uint16_t port)
{
    for (gmon_grp *g = sys->grp_first; g != nullptr; g = g->next) {
        if (gmon_check_grp_ip_port_exist(g, host, port) != 0) {
            return 1;
        }
    }
    return 0;
}

// Renders the shared record as file text: global rows, then each group in list order, then each
// instance, each under a [name] header. Most rows are left out while they hold zero or their
// default; MON_DW_CONFIRM, MON_NAME and MON_INST_OGUID are always written.
int32_t gmon_cfg_sys_write_to_rec(char *buf, uint32_t size)
{
    const gmon_cfg_sys_t &c = g_gmon_cfg_sys;
    Text t;
    t.s = "#grpmon configuration file\n\n";
    t.row("MON_DW_CONFIRM", c.dw_confirm);
    if (c.log_interval != 1) {
        t.row("MON_LOG_INTERVAL", c.log_interval);
    }
    if (c.log_file_size != 64) {
        t.row("MON_LOG_FILE_SIZE", c.log_file_size);
    }
    const struct {
        const char *key;
        uint32_t v;
    } if_set[] = {{"MON_LOG_SPACE_LIMIT", c.log_space_limit},
                  {"MON_LOG_FLAG", c.log_flag},
                  {"MON_INST_NUM", c.mon_inst_num},
                  {"MON_HB_INTERVAL", c.hb_interval},
                  {"MON_BRO_INTERVAL", c.bro_interval},
                  {"MON_VOTE_INTERVAL", c.vote_interval},
                  {"MON_ID", c.mon_id}};
    for (const auto &r : if_set) {
        if (r.v != 0) {
            t.row(r.key, r.v);
        }
    }
    t.row("MON_NAME", c.mon_name);
    if (c.takeover_shutdown != 0) {
        t.row("MON_TAKEOVER_SHUTDOWN", c.takeover_shutdown);
    }
    if (c.message_check != 0) {
        t.row("MON_MESSAGE_CHECK", c.message_check);
    }
    if (c.wallet_location[0] != '\0') {
        t.row("MON_WALLET_LOCATION", c.wallet_location);
    }
    if (c.gmon_port != 0) {
        t.row("GMON_PORT", c.gmon_port);
    }
    if (c.gmon_log_path[0] != '\0') {
        t.row("GMON_LOG_PATH", c.gmon_log_path);
    }
    if (c.gmon_startup_cmd[0] != '\0') {
        t.row("GMON_STARTUP_CMD", c.gmon_startup_cmd);
    }
    if (c.restart_interval != 60) {
        t.row("GMON_RESTART_INTERVAL", c.restart_interval);
    }
    if (c.gmon_log_flag != 0) {
        t.row("GMON_LOG_FLAG", c.gmon_log_flag);
    }
    for (const gmon_grp *g = c.grp_first; g != nullptr; g = g->next) {
        t.s += "\n[" + std::string(g->name) + "]\n";
        if (g->log_path[0] != '\0') {
            t.row("MON_LOG_PATH", g->log_path);
        }
        if (g->mid != 0) {
            t.row("MON_MID", g->mid);
        }
        t.row("MON_INST_OGUID", g->inst_oguid);
        for (uint32_t d = 0; d < g->dw_num && d < GMON_MAX_DW; ++d) {
            t.row("MON_DW_IP", entry_text(g->dw[d]).c_str());
        }
        if (g->raft_port_num > 0) {
            // Ports and priorities are rejoined with ':', the form split_list reads back.
            std::string list;
            for (uint16_t k = 0; k < g->raft_port_num && k < GMON_RAFT_MAX; ++k) {
                list += (k > 0 ? ":" : "") + std::to_string(g->raft_ports[k]);
            }
            t.row("MON_RAFT_PORT", list.c_str());
        }
        if (g->raft_prio_num > 0) {
            std::string list;
            for (uint16_t k = 0; k < g->raft_prio_num && k < GMON_RAFT_MAX; ++k) {
                list += (k > 0 ? ":" : "") + std::to_string(g->raft_prios[k]);
            }
            t.row("MON_RAFT_PRIORITY", list.c_str());
        }
        if (g->startup_cmd[0] != '\0') {
            t.row("MON_STARTUP_CMD", g->startup_cmd);
        }
    }
    for (const gmon_inst *i = c.inst_first; i != nullptr; i = i->next) {
        t.s += "\n[" + std::string(i->name) + "]\n";
        if (i->host[0] != '\0') {
            t.row("MON_HOST", i->host);
        }
        if (i->inst_id != 0) {
            t.row("MON_INST_ID", i->inst_id);
        }
        if (i->vote_priority != 1) {
            t.row("MON_VOTE_PRIORITY", i->vote_priority);
        }
        if (i->port != 0) {
            t.row("GMON_INST_PORT", i->port);
        }
    }
    // The text and its terminator must fit, so 100 characters need a size of at least 101.
    // Otherwise a non-null buffer is emptied and EC_GMON_TEXT_SMALL is returned.
    if (buf == nullptr || t.s.size() >= size) {
        if (buf != nullptr && size > 0) {
            buf[0] = '\0';
        }
        return EC_GMON_TEXT_SMALL;
    }
    memcpy(buf, t.s.c_str(), t.s.size() + 1);
    return 0;
}

} // extern "C"
