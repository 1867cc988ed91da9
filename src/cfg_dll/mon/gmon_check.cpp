// The group monitor's checks: the whole file, one group added at run time,
// the monitor instances with their order, the RAFT ports against the hosts
// and ports in use, and the resolution of start commands.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/mon/mon_internal.h"
#include "wv/gmon_cfg.h"

namespace
{

using namespace wv::mon;

Sink sink_of(char *buf, uint32_t size)
{
    Sink s;
    s.buf = buf;
    s.size = size;
    return s;
}

// The port in use by a lone monitor: its instance's, else GMON_PORT.
uint16_t single_port(gmon_cfg_sys_t *sys)
{
    return sys->inst_num == 1 ? sys->inst_first->port : sys->gmon_port;
}

int32_t check_one_group(gmon_cfg_sys_t *sys, gmon_grp *g, Sink &out)
{
    // The empty-name test comes first, so an empty name fails without calling strlen; a name of
    // exactly GMON_NAME_MAX characters passes.
    if (g->name[0] == '\0' || strlen(g->name) > GMON_NAME_MAX) {
        out.err("Invalid group_name(%s), length must between 1 and %d!\n", g->name, GMON_NAME_MAX);
        return kBadValue;
    }
    if (g->dw_num == 0) {
        out.err("Group(%s) must configure at least one MON_DW_IP!\n", g->name);
        return kBadValue;
    }
    if (g->dw_num > GMON_MAX_DW) {
        out.err("Num of MON_DW_IP in group(%s) invalid, cannot be more than %d!\n", g->name,
                GMON_MAX_DW);
        return kBadValue;
    }
    // n is MON_INST_NUM. A lone monitor (0 or 1) may give at most one RAFT port and one priority.
    // With two or more, every group needs exactly n RAFT ports, either no priorities or exactly n,
    // and a nonzero MON_MID. Example: n = 3 with raft_port_num 2 is rejected; raft_prio_num 0 or 3
    // passes.
    int n = sys->mon_inst_num;
    if (n < 2) {
        if (g->raft_port_num >= 2) {
            out.err("Invalid MON_RAFT_PORT in [%s], MON_INST_NUM is %d!\n", g->name, n);
            return kBadValue;
        }
        if (g->raft_prio_num >= 2) {
            out.err("Invalid MON_RAFT_PRIORITY in [%s], MON_INST_NUM is %d!\n", g->name, n);
            return kBadValue;
        }
    } else {
        if (g->raft_port_num != n) {
            out.err("Invalid MON_RAFT_PORT in [%s], MON_INST_NUM is %d!\n", g->name, n);
            return kBadValue;
        }
        if (g->raft_prio_num != 0 && g->raft_prio_num != n) {
            out.err("Invalid MON_RAFT_PRIORITY in [%s], MON_INST_NUM is %d!\n", g->name, n);
            return kBadValue;
        }
        if (g->mid == 0) {
            out.err("Invalid MON_MID in group[%s]. MON_MID must be configurated if MON_INST_NUM "
                    "> 1!\n",
                    g->name);
            return kBadValue;
        }
    }
    // g is compared with every other group in the list. The pointer test skips g itself, so the
    // check works whether or not g is already linked. The checks reject an equal OGUID, an equal
    // MID, a different RAFT port count, and the same port at the same position.
    for (gmon_grp *o = sys->grp_first; o != nullptr; o = o->next) {
        if (o == g) {
            continue;
        }
        if (o->inst_oguid == g->inst_oguid) {
            out.err("Can not configure same INST_OGUID[%d] value in different group!.\n",
                    int(g->inst_oguid));
            return kBadValue;
        }
        // A MID of 0 means unset, so two lone-monitor groups that both leave MON_MID out do not
        // clash.
        if (g->mid != 0 && o->mid == g->mid) {
            out.err("Can not configure same MON_MID[%u] value in different group!.\n", g->mid);
            return kBadValue;
        }
        if (o->raft_port_num != g->raft_port_num) {
            out.err("Must configure same number of ports with MON_RAFT_PORT in different "
                    "group!.\n");
            return kBadValue;
        }
        // The counts are equal by this point, so g's count also bounds o's ports. Only equal
        // positions are compared: {5000,5001} against {5001,5000} passes here. Cross-position
        // clashes on one host are caught in gmon_cfg_port_check_conflict.
        for (uint16_t k = 0; k < g->raft_port_num && k < GMON_RAFT_MAX; ++k) {
            if (o->raft_ports[k] == g->raft_ports[k]) {
                out.err("MON_RAFT_PORT in [%s] has been conflicted with which in [%s]!.\n", g->name,
                        o->name);
                return kBadValue;
            }
        }
    }
    return 0;
}

} // namespace

extern "C" {

// In mode 0 the whole loaded file is checked: the group count must be between 1 and
// GMON_MAX_GROUPS, and every group must pass check_one_group. In any other mode a single candidate
// group, not yet counted, is checked and reported into msg. A null grp in that mode returns
// kBadValue with no text.
int32_t gmon_cfg_group_validate(gmon_cfg_sys_t *sys, gmon_grp *grp, int32_t mode, char *msg,
                                uint32_t msg_size)
{
    // In mode 0 msg is ignored and the Sink gets a null buffer.
    Sink out = sink_of(mode != 0 ? msg : nullptr, msg_size);
    if (mode == 0) {
        if (sys->grp_num == 0) {
            out.err("Group num cannot be less than 1 in wvgrpmon.ini!\n");
            return kBadValue;
        }
        if (sys->grp_num > GMON_MAX_GROUPS) {
            out.err("Group num cannot be more than %d in wvgrpmon.ini!\n", GMON_MAX_GROUPS);
            return kBadValue;
        }
        // The check stops at the first failing group, so only that group's text is reported.
        for (gmon_grp *g = sys->grp_first; g != nullptr; g = g->next) {
            int32_t rc = check_one_group(sys, g, out);
            if (rc != 0) {
                return rc;
            }
        }
        return 0;
    }
    // The test is >= rather than > because grp is not in grp_num yet. With grp_num equal to the
    // maximum, adding it would exceed the limit.
    if (sys->grp_num >= GMON_MAX_GROUPS) {
        out.err("Group num cannot be more than %d in wvgrpmon.ini!\n", GMON_MAX_GROUPS);
        return kBadValue;
    }
    return grp != nullptr ? check_one_group(sys, grp, out) : kBadValue;
}

// The number of instance records must equal MON_INST_NUM, with one exception: no records and
// MON_INST_NUM 1. Each record and each pair of records is then checked. gmon_port becomes the port
// of the instance whose id is MON_ID. With two or more instances the list is re-sorted by inst_id.
// The sort order is what gmon_cfg_inst_ip_arr_get and the RAFT checks rely on.
int32_t gmon_cfg_inst_validate(gmon_cfg_sys_t *sys)
{
    // Example: MON_INST_NUM 3 with two records fails. MON_INST_NUM 1 with no records passes.
    if (sys->inst_num != sys->mon_inst_num && !(sys->inst_num == 0 && sys->mon_inst_num == 1)) {
        say("Invalid MON_INST_NUM(%d), must equal to the number of instances configured!\n",
            int(sys->mon_inst_num));
        return kBadValue;
    }
    gmon_inst *self = nullptr;
    for (gmon_inst *i = sys->inst_first; i != nullptr; i = i->next) {
        if (i->name[0] == '\0' || strlen(i->name) > GMON_NAME_MAX) {
            say_out("Invalid inst_name(%s), length must between 1 and %d!\n", i->name,
                    GMON_NAME_MAX);
            return kBadValue;
        }
        // strnlen is bounded by the field's size, so the scan never runs past the field even
        // without a terminator.
        size_t hl = strnlen(i->host, sizeof i->host);
        if (hl == 0 || hl > GMON_HOST_MAX) {
            say_out("Invalid MON_HOST in [%s]!\n", i->name);
            return kBadValue;
        }
        if (i->port < 1024) {
            say_out("Invalid GMON_INST_PORT in [%s]!\n", i->name);
            return kBadValue;
        }
        if (i->inst_id == 0) {
            say_out("Invalid MON_INST_ID in [%s]!\n", i->name);
            return kBadValue;
        }
        // Each pair is compared once, looking only forward from i. Host names compare
        // case-insensitively, so "H1" and "h1" on one port clash.
        for (gmon_inst *o = i->next; o != nullptr; o = o->next) {
            if (o->inst_id == i->inst_id) {
                say("Can not configure same MON_INST_ID value in different inst!.\n");
                return kBadValue;
            }
            if (o->port == i->port && strcasecmp(o->host, i->host) == 0) {
                say("Can not configure same MON_HOST and GMON_INST_PORT value in different "
                    "inst!.\n");
                return kBadValue;
            }
        }
        // Ids are unique and nonzero by now, so at most one record can match MON_ID.
        if (uint32_t(i->inst_id) == sys->mon_id) {
            self = i;
        }
    }
    if (sys->inst_first != nullptr) {
        if (self == nullptr) {
            say("Invalid MON_ID(%d). No such inst!.\n", int(sys->mon_id));
            return kBadValue;
        }
        // Whenever instance records exist, gmon_port is overwritten here. single_port and the
        // message at the single-monitor RAFT check then see this instance's port.
        sys->gmon_port = self->port;
    }
    if (sys->mon_inst_num >= 2) {
        // Smallest MON_INST_ID first, so that position k of every RAFT list
        // belongs to the k-th instance.
        gmon_inst *first = nullptr, *last = nullptr;
        // This is a selection sort done by relinking. Each pass unlinks the smallest remaining id
        // from the old list, patching its neighbours or the old head and tail, and appends it to
        // the new list. Example: ids 3,1,2 become 1,2,3. Ties cannot occur because duplicate ids
        // were rejected above.
        while (sys->inst_first != nullptr) {
            gmon_inst *min = sys->inst_first;
            for (gmon_inst *i = min->next; i != nullptr; i = i->next) {
                if (i->inst_id < min->inst_id) {
                    min = i;
                }
            }
            (min->prev != nullptr ? min->prev->next : sys->inst_first) = min->next;
            (min->next != nullptr ? min->next->prev : sys->inst_last) = min->prev;
            // min now becomes the tail of the new list. Its next is cleared so the new list stays
            // terminated.
            min->prev = last;
            min->next = nullptr;
            (last != nullptr ? last->next : first) = min;
            last = min;
        }
        // The old list is empty when the loop ends. sys now takes the sorted list's head and tail.
        sys->inst_first = first;
        sys->inst_last = last;
    }
    return 0;
}

// The instances' ports and hosts are copied into parallel arrays in list order, at most
// GMON_RAFT_MAX of them, and count receives how many were copied. After gmon_cfg_inst_validate has
// sorted the list, entry k is the instance that raft_ports[k] of every group belongs to.
void gmon_cfg_inst_ip_arr_get(gmon_cfg_sys_t *sys, uint32_t *count, uint16_t *ports,
                              char (*hosts)[GMON_HOST_MAX + 1])
{
    uint32_t n = 0;
    for (gmon_inst *i = sys->inst_first; i != nullptr && n < GMON_RAFT_MAX; i = i->next, ++n) {
        ports[n] = i->port;
        memcpy(hosts[n], i->host, sizeof hosts[n]);
    }
    *count = n;
}

// The group's own startup_cmd is used, or the system-wide one when it is empty. The command must
// be 1 to GMON_PATH_MAX characters. A command naming WVMONITOR, and not containing SERVICE, gets
// MON_TYPE, GMON_PORT and OGUID appended and is marked as a monitor command. Any other command is
// stored as given. The result lands in start_cmd.
int32_t gmon_cfg_cmd_str_validate(gmon_grp *grp)
{
    const gmon_cfg_sys_t *sys = gmon_cfg_sys_get();
    const char *cmd = grp->startup_cmd[0] != '\0' ? grp->startup_cmd : sys->gmon_startup_cmd;
    // The bound of GMON_PATH_MAX + 1 lets an over-long command show up as too long without
    // scanning the rest of it.
    size_t n = strnlen(cmd, GMON_PATH_MAX + 1);
    if (n == 0 || n > GMON_PATH_MAX) {
        return kBadValue;
    }
    // The uppercased copy is used only for matching; start_cmd keeps the original case.
    std::string upper(cmd, n);
    for (char &c : upper) {
        c = char(toupper(static_cast<unsigned char>(c)));
    }
    bool monitor = false;
    // A match must end at a blank or at the end of the text; 9 is the length of "WVMONITOR". Its
    // start is not checked. "/opt/wvmonitor -d" and "mywvmonitor" match, while "wvmonitor.sh" does
    // not, since a '.' follows.
    for (size_t at = upper.find("WVMONITOR"); at != std::string::npos;
         at = upper.find("WVMONITOR", at + 1)) {
        size_t after = at + 9;
        if (after == upper.size() || upper[after] == ' ') {
            monitor = true;
            break;
        }
    }
    // SERVICE anywhere keeps the command unchanged. For example, "service wvmonitor start" gets no
    // arguments appended.
    if (upper.find("SERVICE") != std::string::npos || !monitor) {
        memcpy(grp->start_cmd, cmd, n);
        grp->start_cmd[n] = '\0';
        grp->is_monitor_cmd = 0;
        return 0;
    }
    // The buffer is twice the limit, so snprintf's return value is the full length and can be
    // compared with GMON_PATH_MAX below.
    char full[GMON_PATH_MAX * 2];
    // Example: cmd "wvmonitor", gmon_port 6000 and OGUID 7 give "wvmonitor MON_TYPE=1
    // GMON_PORT=6000 OGUID=7".
    int len = snprintf(full, sizeof full, "%.*s MON_TYPE=1 GMON_PORT=%d OGUID=%u", int(n), cmd,
                       int(sys->gmon_port), grp->inst_oguid);
    // The command as resolved must fit its field whole.
    if (len < 0 || size_t(len) > GMON_PATH_MAX) {
        return kBadValue;
    }
    // len + 1 also copies the terminator that snprintf wrote.
    memcpy(grp->start_cmd, full, size_t(len) + 1);
    grp->is_monitor_cmd = 1;
    return 0;
}

// The group's start command is resolved first. The group's RAFT ports are then checked against
// each other, against every other group's RAFT ports, and against the ports the monitor or its
// instances listen on. hosts[k] and ports[k] are instance k's address, taken from
// gmon_cfg_inst_ip_arr_get. n == 0 means no instance records.
int32_t gmon_cfg_port_check_conflict(gmon_cfg_sys_t *sys, gmon_grp *grp, uint32_t n,
                                     const uint16_t *ports, char (*hosts)[GMON_HOST_MAX + 1],
                                     char *msg, uint32_t msg_size)
{
    Sink out = sink_of(msg, msg_size);
    // start_cmd and is_monitor_cmd of grp are set by this call, before any port is checked. Any
    // failure of the command is reported as a missing GMON_STARTUP_CMD.
    if (gmon_cfg_cmd_str_validate(grp) != 0) {
        out.err("Must configure GMON_STARTUP_CMD when MON_STARTUP_CMD is not configured!.\n");
        return kBadValue;
    }
    uint32_t np = grp->raft_port_num < GMON_RAFT_MAX ? grp->raft_port_num : GMON_RAFT_MAX;
    // Position k of a RAFT list belongs to instance k, and positions past n map to "". With no
    // instances, every port therefore sits on the same empty host. Example: n = 0 and raft ports
    // {7000,7000} clash.
    auto host_at = [&](uint32_t k) -> const char * { return k < n ? hosts[k] : ""; };
    for (uint32_t i = 0; i < np; ++i) {
        for (uint32_t j = i + 1; j < np; ++j) {
            if (grp->raft_ports[i] == grp->raft_ports[j] &&
                strcasecmp(host_at(i), host_at(j)) == 0) {
                out.err("Can not configure same GMON_RAFT_PORT(%d) in [%s] when MON_HOST(%s) is "
                        "same too!\n",
                        int(grp->raft_ports[i]), grp->name, host_at(i));
                return kBadValue;
            }
        }
    }
    // Port m of group o is also placed on instance m's host. With n == 0 there is no host
    // information, so any equal port conflicts.
    for (gmon_grp *o = sys->grp_first; o != nullptr; o = o->next) {
        if (o == grp) {
            continue;
        }
        uint32_t no = o->raft_port_num < GMON_RAFT_MAX ? o->raft_port_num : GMON_RAFT_MAX;
        for (uint32_t k = 0; k < np; ++k) {
            for (uint32_t m = 0; m < no; ++m) {
                bool same_host = n == 0 || strcasecmp(host_at(k), host_at(m)) == 0;
                if (same_host && grp->raft_ports[k] == o->raft_ports[m]) {
                    out.err("Can not configure same GMON_RAFT_PORT(%d) in [%s] and [%s] when "
                            "MON_HOST(%s) is same too!\n",
                            int(grp->raft_ports[k]), grp->name, o->name, host_at(k));
                    return kBadValue;
                }
            }
        }
    }
    if (np == 0) {
        return 0;
    }
    // A lone monitor can only have raft_ports[0], since check_one_group allows at most one port.
    // That port must differ from the port the monitor listens on, as chosen by single_port.
    if (sys->mon_inst_num < 2) {
        if (grp->raft_ports[0] == single_port(sys)) {
            out.err("Can not configure same GMON_PORT or GMON_INST_PORT with MON_RAFT_PORT "
                    "value(%d)!\n",
                    int(sys->gmon_port));
            return kBadValue;
        }
        return 0;
    }
    // Example: instance 0 has host "a" and port 7000, and raft_ports[0] is 7000, so the group is
    // rejected. Had instance 0's host been "b" while another instance on "a" used 7000, the group
    // would pass.
    for (uint32_t j = 0; j < np; ++j) {
        for (uint32_t k = 0; k < n; ++k) {
            if (strcasecmp(hosts[k], host_at(j)) == 0 && ports[k] == grp->raft_ports[j]) {
                out.err("Invalid MON_RAFT_PORT in [%s], conflict with GMON_INST_PORT value(%d)!\n",
                        grp->name, int(ports[k]));
                return kBadValue;
            }
        }
    }
    return 0;
}

// In a nonzero mode one runtime group is checked: its group rules, then its ports against the
// current instance arrays. Mode 0 checks the whole file: the monitor-wide keys, every group, and
// the instances. Only after that are the per-group port conflicts checked. The order matters,
// because gmon_cfg_inst_validate sorts the instances and sets gmon_port before the arrays are
// taken.
int32_t gmon_cfg_sys_validate(gmon_cfg_sys_t *sys, gmon_grp *grp, int32_t mode, char *err,
                              uint32_t err_size)
{
    if (mode != 0) {
        int32_t rc = gmon_cfg_group_validate(sys, grp, 1, err, err_size);
        if (rc != 0) {
            return rc;
        }
        uint32_t n = 0;
        uint16_t ports[GMON_RAFT_MAX];
        char hosts[GMON_RAFT_MAX][GMON_HOST_MAX + 1];
        gmon_cfg_inst_ip_arr_get(sys, &n, ports, hosts);
        return gmon_cfg_port_check_conflict(sys, grp, n, ports, hosts, err, err_size);
    }
    // This test runs before gmon_cfg_inst_validate may replace gmon_port with an instance's port,
    // so GMON_PORT must be set even when an instance record exists.
    if (sys->mon_inst_num < 2 && sys->gmon_port == 0) {
        say("Must configure GMON_PORT when MON_INST_NUM <= 1.\n");
        return kBadValue;
    }
    if (sys->mon_inst_num >= 2 && sys->vote_interval == 0) {
        say("Invalid MON_VOTE_INTERVAL(%d). MON_VOTE_INTERVAL must configurated if MON_INST_NUM "
            "> 1.\n",
            0);
        return kBadValue;
    }
    // The broadcast interval is capped by the vote interval; for example, vote 60 with bro 100
    // gives bro 60. For a lone monitor with vote 0, bro becomes 0, which is accepted because the
    // zero check below needs MON_INST_NUM of 2 or more.
    if (sys->vote_interval < sys->bro_interval) {
        sys->bro_interval = uint16_t(sys->vote_interval);
    }
    if (sys->mon_inst_num >= 2 && sys->bro_interval == 0) {
        say("Invalid MON_BRO_INTERVAL(%d). MON_BRO_INTERVAL must configurated if MON_INST_NUM > "
            "1.\n",
            0);
        return kBadValue;
    }
    if (sys->mon_name[0] == '\0') {
        say("MON_NAME must be configured.\n");
        return kBadValue;
    }
    // The instances are checked only when every group passed, and the first nonzero code is
    // returned.
    int32_t rc = gmon_cfg_group_validate(sys, nullptr, 0, nullptr, 0);
    if (rc == 0) {
        rc = gmon_cfg_inst_validate(sys);
    }
    if (rc != 0) {
        return rc;
    }
    uint32_t n = 0;
    uint16_t ports[GMON_RAFT_MAX];
    char hosts[GMON_RAFT_MAX][GMON_HOST_MAX + 1];
    gmon_cfg_inst_ip_arr_get(sys, &n, ports, hosts);
    // Each group's start command is resolved by this call as well. The null buffer leaves messages
    // to the Sink's own reporting.
    for (gmon_grp *g = sys->grp_first; g != nullptr; g = g->next) {
        rc = gmon_cfg_port_check_conflict(sys, g, n, ports, hosts, nullptr, 0);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// One KEY=VALUE pair is read from a line that may hold several pairs separated by blanks. The
// return is -1 when only blanks remain, EC_GMON_BAD_KEY for a missing '=' or a bad key length,
// kBadValue for a bad value, and 0 on success, with *rest set after the value. When another '='
// follows, the last blank before it splits this value from the next key.
int32_t gmon_cfg_parse_key_value_str(const char *text, char *key, char *value, const char **rest)
{
    if (text == nullptr) {
        return -1;
    }
    const char *p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '\0') {
        return -1;
    }
    const char *eq = strchr(p, '=');
    if (eq == nullptr) {
        return EC_GMON_BAD_KEY;
    }
    // Blanks before the '=' are trimmed from the key, so "KEY = v" gives the key "KEY".
    const char *ke = eq;
    while (ke > p && (ke[-1] == ' ' || ke[-1] == '\t')) {
        --ke;
    }
    size_t kl = size_t(ke - p);
    if (kl == 0 || kl > GMON_KEY_MAX) {
        return EC_GMON_BAD_KEY;
    }
    const char *v = eq + 1;
    while (*v == ' ' || *v == '\t') {
        ++v;
    }
    const char *next_eq = strchr(v, '=');
    const char *ve;
    const char *r;
    // With no further '=', the rest of the text is the value: "OGUID=7" gives "7" and rest at the
    // end.
    if (next_eq == nullptr) {
        ve = v + strlen(v);
        r = ve;
        size_t n = size_t(ve - v);
        if (n == 0 || n > GMON_PAIR_VALUE_MAX) {
            return kBadValue;
        }
    } else {
        // Example: "GROUP_NAME=g1 MON_DW_IP=h1:5000". The segment before the next '=' is "g1
        // MON_DW_IP" (12 characters), and its last blank gives the value "g1". rest then points at
        // " MON_DW_IP=h1:5000".
        size_t seg = size_t(next_eq - v);
        // The text between this '=' and the next, made of the value, a blank and the next key,
        // must be 4 to GMON_PAIR_VALUE_MAX characters.
        if (seg <= 3 || seg > GMON_PAIR_VALUE_MAX) {
            return kBadValue;
        }
        const char *blank = nullptr;
        // Taking the last blank keeps blanks inside a value. A value of "a b" stays whole when
        // followed by " K=...".
        for (const char *q = v; q < next_eq; ++q) {
            if (*q == ' ' || *q == '\t') {
                blank = q;
            }
        }
        if (blank == nullptr || blank == v) {
            return kBadValue;
        }
        ve = blank;
        r = blank;
    }
    // Trailing blanks are trimmed from the value. In the split case, "g1   K=" ends the value at
    // "g1".
    while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) {
        --ve;
    }
    // Both lengths were bounded above, so key needs GMON_KEY_MAX + 1 bytes and value needs
    // GMON_PAIR_VALUE_MAX + 1.
    memcpy(key, p, kl);
    key[kl] = '\0';
    memcpy(value, v, size_t(ve - v));
    value[ve - v] = '\0';
    *rest = r;
    return 0;
}

// A group is built at run time from one line of pairs, and the first pair must be GROUP_NAME. The
// group is created, each later pair is applied, and the whole is validated in mode 1. Only then is
// it appended to sys and counted in grp_num. On any failure g is freed, *out stays null, and the
// message goes through done.
int32_t gmon_cfg_add_grp(gmon_grp **out, const char *text, const char *path, char *err,
                         uint32_t err_size, char *name)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    if (err != nullptr && err_size > 0) {
        err[0] = '\0';
    }
    gmon_cfg_sys_t *sys = gmon_cfg_sys_get();
    // Texts are built here and handed over whole: one that the caller's
    // buffer cannot hold is reported as such, never cut.
    char text_buf[1024] = {};
    Sink s = sink_of(text_buf, sizeof text_buf);
    // A nonempty text that has no buffer, or that does not fit in err_size with its terminator,
    // turns rc into EC_GMON_TEXT_SMALL.
    auto done = [&](int32_t rc) {
        size_t n = strlen(text_buf);
        if (n == 0) {
            return rc;
        }
        if (err == nullptr || n >= err_size) {
            return int32_t(EC_GMON_TEXT_SMALL);
        }
        memcpy(err, text_buf, n + 1);
        return rc;
    };
    char key[GMON_KEY_MAX + 1];
    char value[GMON_PAIR_VALUE_MAX + 1];
    const char *rest = nullptr;
    int32_t rc = gmon_cfg_parse_key_value_str(text, key, value, &rest);
    // name receives the first pair's value, whatever its key. A long value is cut to its first 13
    // characters plus "...", further limited to GMON_NAME_MAX by snprintf's size.
    if (rc == 0 && name != nullptr) {
        if (strlen(value) > GMON_NAME_MAX) {
            snprintf(name, GMON_NAME_MAX + 1, "%.13s...", value);
        } else {
            snprintf(name, GMON_NAME_MAX + 1, "%s", value);
        }
    }
    // A line holding only its first pair is rejected.
    if (rc != 0 || *rest == '\0') {
        s.err("Invalid configuration format.\n");
        return done(kBadValue);
    }
    if (strcasecmp(key, "GROUP_NAME") != 0) {
        s.err("The first configuration item should be GROUP_NAME!\n");
        return done(kBadValue);
    }
    gmon_grp *g = nullptr;
    // Messages from the create call land in text_buf, which done forwards.
    rc = gmon_cfg_grp_create(sys, value, &g, path, text_buf, sizeof text_buf, 1);
    if (rc != 0) {
        return done(rc);
    }
    const char *p = rest;
    while (true) {
        rc = gmon_cfg_parse_key_value_str(p, key, value, &rest);
        // -1 means only blanks remain, which is the normal end of the pairs.
        if (rc == -1) {
            break;
        }
        if (rc == 0) {
            rc = gmon_cfg_grp_add_value(sys, g, key, value, text_buf, sizeof text_buf, 1);
        } else {
            // A parser error keeps rc nonzero, so the test below frees g and reports this text.
            s.err("Invalid configuration format.\n");
        }
        if (rc != 0) {
            free(g);
            return done(rc);
        }
        p = rest;
    }
    // g is not linked yet, so the uniqueness checks compare it with the groups already loaded.
    rc = gmon_cfg_sys_validate(sys, g, 1, text_buf, sizeof text_buf);
    if (rc != 0) {
        free(g);
        return done(rc);
    }
    // g is linked only after every check has passed. The earlier grp_num >= GMON_MAX_GROUPS test
    // ensured there was room for it.
    g->prev = sys->grp_last;
    (sys->grp_last != nullptr ? sys->grp_last->next : sys->grp_first) = g;
    sys->grp_last = g;
    ++sys->grp_num;
    if (out != nullptr) {
        *out = g;
    }
    return 0;
}

} // extern "C"
