// A watch group completed from its instance's files: the start commands, the
// instance's wv.ini, mail-system sites and archive destinations, the peers
// this watcher links to, and the settings its monitor needs. The library
// prepares commands and peers; it never runs a command or opens a link.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "cfg_dll/watcher/dw_internal.h"
#include "wv/aq_print.h"
#include "wv/dw_cfg.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/mpp_cfg.h"
#include "wv/os_file.h"
#include "wv/os_pipe.h"

using namespace wv::dw;

namespace
{

// Characters a shell would take for something other than a path: the
// appended path must reach the program as one plain argument.
bool path_is_plain(const char *p)
{
    // Each byte is read as unsigned, so bytes above 0x7F pass while the blank, every control
    // character and DEL fail along with the listed shell characters. An empty path passes, but
    // direct_cmd handles an empty path before it calls this.
    for (; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F || strchr("'\"`$;&|<>()\\*?[]{}~!#", c) != nullptr)
            return false;
    }
    return true;
}

// The word in text followed by a blank or by the end.
bool has_program(const char *text, const char *word)
{
    // Only the character after a match is tested, not the one before. In "X /OPT/WVSERVER -D" the
    // word counts, in "WVSERVER.EXE" it does not, and the search resumes one character on so a
    // later match can still succeed.
    size_t n = strlen(word);
    for (const char *p = strstr(text, word); p != nullptr; p = strstr(p + 1, word)) {
        char after = p[n];
        if (after == '\0' || after == ' ' || after == '\t')
            return true;
    }
    return false;
}

// Fills eff and flag from the configured command. An empty given leaves eff as it was with flag 0.
// A command naming SERVICE, or lacking the program word, is copied with flag 0. With the program
// but no path it is copied with flag 1. Otherwise the path is appended after one blank with flag
// 1. Returns 0, or -803 for an unusable path or an overlong result. Example: "wvserver" with path
// "/db/wv.ini" gives "wvserver /db/wv.ini" and flag 1.
int32_t direct_cmd(const char *given, char *eff, int16_t *flag, const char *program,
                   const char *path, const char *key)
{
    *flag = 0;
    if (given[0] == '\0')
        return 0;
    // The test reads an upper-case copy; the command keeps its case.
    char upper[DW2_CMD_LEN + 1];
    size_t i = 0;
    // At most DW2_CMD_LEN characters are converted, so a program word beyond that point is not
    // found.
    for (; given[i] != '\0' && i < DW2_CMD_LEN; ++i) {
        char c = given[i];
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    upper[i] = '\0';
    // The SERVICE test is case-blind through the copy and wins over the program test: such a
    // command is kept unchanged and is not marked direct.
    if (strstr(upper, "SERVICE") != nullptr || !has_program(upper, program)) {
        // The DW2_CMD_LEN + 1 bound cuts a longer given to DW2_CMD_LEN characters.
        snprintf(eff, DW2_CMD_LEN + 1, "%s", given);
        return 0;
    }
    if (path[0] == '\0') {
        *flag = 1;
        snprintf(eff, DW2_CMD_LEN + 1, "%s", given);
        return 0;
    }
    if (!path_is_plain(path)) {
        ini_cfg_say(false,
                    "%s path(%s) cannot be appended to a start command: blank, quote or shell "
                    "character\n",
                    key, path);
        return -803;
    }
    std::string cmd = std::string(given) + " " + path;
    // The size excludes the terminator, so a result of exactly DW2_CMD_LEN characters still fits
    // the DW2_CMD_LEN + 1 bytes copied below.
    if (cmd.size() > DW2_CMD_LEN) {
        ini_cfg_say(false, "start command with %s is longer than %d characters\n", key,
                    DW2_CMD_LEN);
        return -803;
    }
    memcpy(eff, cmd.c_str(), cmd.size() + 1);
    *flag = 1;
    return 0;
}

// Looks the site up by the group's instance name. complete_group replaces that name with the one
// read from wv.ini first. Null when wvmal.ini has no such instance.
const mal_cfg *own_site(const dw2_group_cfg *g)
{
    return mal_cfg_get_by_inst_name(g->inst_name);
}

void copy_host(char *dst, const char *src)
{
    snprintf(dst, DW2_HOST_LEN + 1, "%s", src);
}

// Handed to the event log as its executable-path hook: -1 unless the real path was found,
// otherwise that path cut to ELOG_EXE_PATH_SIZE.
int32_t exe_path(char *out)
{
    char buf[OS_PRCS_NAME_SIZE] = {};
    if (os_prcs_get_real_path(buf) != 1)
        return -1;
    snprintf(out, ELOG_EXE_PATH_SIZE, "%s", buf);
    return 0;
}

// The event log under the watcher's name; the other hooks stay as set.
void setup_log(const dw2_group_cfg *g)
{
    elog_hook_t &h = global_elog_hook;
    // Every hook is passed back from global_elog_hook as it stands, except directory creation and
    // the executable path, which this file supplies.
    elog_dll_hook_init(os_dir_create, h.rfil_count, h.halt_first, h.mutex_create, h.mutex_enter,
                       h.mutex_exit, h.mutex_free, h.thread_name, exe_path, h.reserved9,
                       h.cvt_to_local, h.cvt_from_local, h.halt_last, h.shared_storage,
                       h.halt_second, h.halt_third, h.reserved16);
    char inst[DW2_INST_NAME_LEN + 16];
    // The log instance is "wvwatcher_" plus the group's instance name, so this must run after
    // inst_name was taken from wv.ini.
    snprintf(inst, sizeof inst, "wvwatcher_%s", g->inst_name);
    elog_dll_var_init(global_elog_var.enable, global_elog_var.gdb_flag, "wvwatcher", inst,
                      uint32_t(getpid()), 0);
}

// Reads the instance's wv.ini (and what it switches on); on failure nothing
// stays taken. LOCAL groups need neither archive nor mail sites.
int32_t read_instance(sess_ctx *sess, const dw2_group_cfg *g)
{
    // Dropping the settings of the group before freed the parameter lock:
    // it is made again before the next instance's file is read.
    ini_mutex_create();
    // The system lock stays held on success, and the caller frees it after reading its values.
    // Each failure path below frees it itself.
    mpp_cfg_sys_mutex_create();
    int32_t rc = ini_read_info(sess, g->inst_ini, 0);
    if (rc < 0) {
        mpp_cfg_sys_mutex_free();
        ini_cfg_say(false, "Read wv.ini(%s) failed, code = %d!\n", g->inst_ini, int(rc));
        return -104;
    }
    // A GLOBAL group needs both ARCH_INI and MAL_INI set to a nonzero value. Because the read
    // succeeded, the parsed settings are dropped here as well.
    if (!dw2_type_is_local(g->type) && (ini_get_value2(nullptr, WVINI_IDX_ARCH_INI) == 0 ||
                                        ini_get_value2(nullptr, WVINI_IDX_MAL_INI) == 0)) {
        mpp_cfg_sys_mutex_free();
        ini_destroy();
        ini_cfg_say(false, "wv.ini has not configured arch_ini or mal_ini!\n");
        return -104;
    }
    return 0;
}

// The checks of the instance's sites and destinations common to the
// completion and the printed settings.
int32_t check_global(const dw2_group_cfg *g, const ArchView &arch, uint32_t mpp_ini)
{
    if (dw2_type_is_local(g->type))
        return 0;
    // A GLOBAL group needs at least one mail-system site.
    if (mal_cfg_sys_get()->count == 0) {
        ini_cfg_say(false, "wvmal.ini not configured or MAL_INI in wv.ini not configured\n");
        return -803;
    }
    // Only the value 1 demands a REALTIME destination; other values do not.
    if (mpp_ini == 1 && !arch.has(DestKind::Realtime)) {
        ini_cfg_say(false, "MPP_INI value is 1 in wv.ini, but not configured REALTIME archive in "
                           "wvarch.ini\n");
        return -803;
    }
    return 0;
}

} // namespace

namespace wv::dw
{

// Chooses REALTIME over TIMELY and marks the group's type with it, adding the MPP flag only for
// REALTIME. It then copies each destination of that kind with its members' hosts and ports. A
// member becomes a peer only when its seqno is above the own site's, so the own site is never a
// peer. With own seqno 2 and members of seqno 1 and 3, only the member with 3 is linked to.
// Returns 0 or -803.
int32_t set_tcp_conn_info(const ArchView &arch, dw2_group_cfg *g, uint32_t mpp_flag)
{
    DestKind kind;
    if (arch.has(DestKind::Realtime)) {
        kind = DestKind::Realtime;
        g->type =
            dw2_type_set_mpp(dw2_cfg_set_arch_type(g->type, DW2_ARCH_REALTIME), int32_t(mpp_flag));
    } else if (arch.has(DestKind::Timely)) {
        kind = DestKind::Timely;
        g->type = dw2_cfg_set_arch_type(g->type, DW2_ARCH_TIMELY);
    } else {
        ini_cfg_say(false,
                    "Wvwatcher is GLOBAL type, but has not configured REALTIME or TIMELY archive "
                    "in wvarch.ini\n");
        return -803;
    }
    const mal_cfg *self = own_site(g);
    if (self == nullptr) {
        ini_cfg_say(false, "Self instance(%s) not configured in wvmal.ini\n", g->inst_name);
        return -803;
    }
    uint16_t n_dest = 0, n_peer = 0;
    for (const ArchDest &d : arch.dests) {
        if (d.kind != kind)
            continue;
        // The group's arrays hold 8 destinations of 16 members and 128
        // peers: more is refused, never written past.
        if (n_dest == DW2_MAX_DESTS || d.members.size() > DW2_MAX_MEMBERS) {
            ini_cfg_say(false, "Too many archive destinations or members in wvarch.ini for a watch "
                               "group\n");
            return -803;
        }
        dw2_dest_info &out = g->dests[n_dest];
        // Clearing the slot resets n_member to 0 before members are counted.
        memset(&out, 0, sizeof out);
        for (const std::string &m : d.members) {
            mal_cfg *site = mal_cfg_get_by_inst_name(m.c_str());
            // An over-long member name is refused with the same message as an unknown one.
            if (site == nullptr || m.size() > DW2_GROUP_NAME_LEN) {
                ini_cfg_say(false, "Archive dest(%s) not configured in wvmal.ini\n", m.c_str());
                return -803;
            }
            // The post-increment stays below DW2_MAX_MEMBERS because the member count was checked
            // above.
            uint8_t k = out.n_member++;
            snprintf(out.member_names[k], sizeof out.member_names[k], "%s", m.c_str());
            copy_host(out.mal_hosts[k], site->mal_host);
            copy_host(out.inst_hosts[k], site->inst_host);
            out.dw_ports[k] = site->dw_port;
            if (site->seqno > self->seqno) {
                if (n_peer == DW2_MAX_PEERS) {
                    ini_cfg_say(false, "Too many wvwatchers to connect for a watch group\n");
                    return -803;
                }
                dw2_peer &p = g->peers[n_peer++];
                copy_host(p.host,
                          site->link_magic == self->link_magic ? site->mal_host : site->inst_host);
                p.port = site->dw_port;
            }
        }
        ++n_dest;
    }
    // The counts are stored only here. On an error return, slots already written remain and type
    // is already changed, while n_dest and n_peer keep their earlier values.
    g->n_dest = n_dest;
    g->n_peer = n_peer;
    return 0;
}

// The order matters. The REMOTE check, the LOCAL check and check_global refuse before anything is
// copied. Then the own port and host are copied, the log is set up, and only a GLOBAL group gets
// destinations and peers. Returns 0, -104 or -803.
int32_t complete_from(dw2_group_cfg *g, const ArchView &arch, uint32_t mpp_ini)
{
    bool local = dw2_type_is_local(g->type) != 0;
    const mal_cfg *self = own_site(g);
    // complete_group clears inst_service_ip_check for LOCAL groups, so those always end with an
    // empty service_ip.
    if (g->inst_service_ip_check == 1 && self != nullptr)
        copy_host(g->service_ip, self->inst_host);
    else
        g->service_ip[0] = '\0';
    if (arch.has(DestKind::Remote) && g->wcr_ini[0] == '\0') {
        ini_cfg_say(false,
                    "Local instance is WSC cluster, need configure WCR_INI in wvwatcher.ini!\n");
        return -104;
    }
    if (local && (arch.has(DestKind::Realtime) || arch.has(DestKind::Timely))) {
        ini_cfg_say(false,
                    "Local wvwatcher's DW_TYPE is LOCAL in wvwatcher.ini, cannot configured "
                    "REALTIME or TIMELY archive in wvarch.ini, you need modify one of them!\n");
        return -803;
    }
    int32_t rc = check_global(g, arch, mpp_ini);
    if (rc < 0)
        return rc;
    // When any site is configured, even a LOCAL group must find itself there with a nonzero port.
    // For a GLOBAL group, check_global already ensured at least one site.
    if (mal_cfg_sys_get()->count > 0) {
        if (self == nullptr) {
            ini_cfg_say(false, "wvmal.ini not configured self instance(%s)\n", g->inst_name);
            return -803;
        }
        if (self->dw_port == 0) {
            ini_cfg_say(false, "instance(%s) in wvmal.ini not configured MAL_DW_PORT\n",
                        g->inst_name);
            return -803;
        }
        g->own_dw_port = self->dw_port;
        copy_host(g->own_mal_host, self->mal_host);
    }
    setup_log(g);
    if (local) {
        // Only the peer count is cleared; the dests array is left as it was.
        g->n_peer = 0;
        elog_report_ex(ELOG_INFO,
                       "Wvwatcher(%s) is in LOCAL watch type, not need to connect remote "
                       "wvwatchers.",
                       g->name);
        return 0;
    }
    rc = set_tcp_conn_info(arch, g, mpp_ini);
    if (rc < 0)
        return rc;
    // Having no peers is not an error, for example when every member's seqno is at or below the
    // own site's.
    if (g->n_peer == 0)
        elog_report_ex(ELOG_INFO, "Wvwatcher(%s) do not need to connect remote wvwatchers.",
                       g->name);
    return 0;
}

// Reads wv.ini and copies the instance's ports, name and system path while the system lock is
// held. It then releases the lock, takes the archive view and completes the group. ini_destroy
// runs on every path after a successful read, and positive results become 0.
int32_t complete_group(sess_ctx *sess, dw2_group_cfg *g)
{
    if (g->inst_ini[0] == '\0') {
        ini_cfg_say(false, "INST_INI has not configured in wvwatcher.ini!\n");
        return -104;
    }
    int32_t rc = read_instance(sess, g);
    if (rc < 0)
        return rc;
    g->svr_dw_port = int32_t(ini_get_value2(nullptr, WVINI_IDX_DW_PORT));
    g->svr_port = int32_t(ini_get_value2(nullptr, WVINI_IDX_PORT_NUM));
    // The instance name from wv.ini replaces the configured one; own_site and the log name depend
    // on it.
    snprintf(g->inst_name, sizeof g->inst_name, "%s",
             ini_get_str_value(nullptr, WVINI_IDX_INSTANCE_NAME));
    snprintf(g->system_path, sizeof g->system_path, "%s",
             ini_get_str_value(nullptr, WVINI_IDX_SYSTEM_PATH));
    memcpy(g->system_path2, g->system_path, sizeof g->system_path2);
    uint32_t mpp_ini = ini_get_value2(nullptr, WVINI_IDX_MPP_INI);
    mpp_cfg_sys_mutex_free();
    if (dw2_type_is_local(g->type))
        g->inst_service_ip_check = 0;
    ArchView arch;
    rc = arch_view_take(arch);
    // When the archive view cannot be taken, complete_from is skipped but the settings are still
    // dropped.
    if (rc >= 0)
        rc = complete_from(g, arch, mpp_ini);
    ini_destroy();
    return rc < 0 ? rc : 0;
}

} // namespace wv::dw

extern "C" {

// Auto restart without a start command is reported but returns 0. direct_cmd is then not called,
// so startup_cmd_eff and direct_start are not touched.
int32_t dw2_cfg_cmd_str_validate(dw2_group_cfg *g)
{
    if (g->inst_auto_restart == 1 && g->startup_cmd[0] == '\0') {
        ini_cfg_say(
            false,
            "Group(%s) INST_AUTO_RESTART value is 1, but INST_STARTUP_CMD not configured in "
            "wvwatcher ini file!\n",
            g->name);
        return 0;
    }
    // The server command is made direct with the instance's INST_INI path, and that key names it
    // in any message.
    return direct_cmd(g->startup_cmd, g->startup_cmd_eff, &g->direct_start, "WVSERVER", g->inst_ini,
                      "INST_INI");
}

int32_t dw2_cfg_wcs_cmd_str_validate(dw2_group_cfg *g)
{
    // The WCS command gets the same treatment, with the word WVWCS and the WCS_INI path.
    return direct_cmd(g->wcs_startup_cmd, g->wcs_startup_cmd_eff, &g->wcs_direct_start, "WVWCS",
                      g->wcs_ini, "WCS_INI");
}

// Gives the mail-system host and DW port of the named instance. A port of 0 is refused only for a
// GLOBAL group. host is written only on success and holds up to DW2_HOST_LEN characters.
int32_t dw2_cfg_get_ip_port(const dw2_group_cfg *g, const char *inst_name, char *host,
                            int32_t *port)
{
    mal_cfg *site = inst_name != nullptr ? mal_cfg_get_by_inst_name(inst_name) : nullptr;
    if (site == nullptr) {
        ini_cfg_say(false, "wvmal.ini not configure instance(%s)\n",
                    inst_name != nullptr ? inst_name : "");
        return -803;
    }
    *port = site->dw_port;
    if (*port == 0 && !dw2_type_is_local(g->type)) {
        ini_cfg_say(false, "instance(%s) in wvmal.ini not configure MAL_DW_PORT\n", inst_name);
        return -803;
    }
    copy_host(host, site->mal_host);
    return 0;
}

int32_t dw2_cfg_set_info_by_ini(sess_ctx *sess, dw2_group_cfg *group)
{
    return complete_group(sess, group);
}

// Prints one section per group: the name and OGUID first. When sites exist, a MON_DW_IP line
// follows with the own host:port and then "/host:port" for each REMOTE destination's instance.
// After that comes one MON_DW_IP line per other archive destination, its members joined by '/'.
// For example, an own site on port 5000 and one REMOTE on port 5001 give "hostA:5000/hostB:5001".
int32_t dw2_cfg_group_show_mon_conf(sess_ctx *sess, dw2_group_cfg *g)
{
    if (dw2_type_is_local(g->type))
        aq_printf_inner("Group(%s) wvwatcher type is local, wvmonitor's configuration info may "
                        "be not full\n",
                        g->name);
    aq_printf_inner("[%s]\n", g->name);
    aq_printf_inner("MON_INST_OGUID          = %d\n", int(g->inst_oguid));
    if (g->inst_ini[0] == '\0') {
        ini_cfg_say(false, "INST_INI has not configured in wvwatcher.ini!\n");
        return -104;
    }
    int32_t rc = read_instance(sess, g);
    if (rc < 0)
        return rc;
    uint32_t mpp_ini = ini_get_value2(nullptr, WVINI_IDX_MPP_INI);
    // The name is copied into a string before the lock is released.
    std::string inst = ini_get_str_value(nullptr, WVINI_IDX_INSTANCE_NAME);
    mpp_cfg_sys_mutex_free();
    ArchView arch;
    rc = arch_view_take(arch);
    if (rc >= 0)
        rc = check_global(g, arch, mpp_ini);
    // A LOCAL group passes check_global untested; without any site, only the heading lines are
    // printed.
    if (rc >= 0 && mal_cfg_sys_get()->count > 0) {
        char host[DW2_HOST_LEN + 1];
        int32_t port = 0;
        char item[DW2_HOST_LEN + 16];
        std::string line;
        rc = dw2_cfg_get_ip_port(g, inst.c_str(), host, &port);
        if (rc >= 0) {
            snprintf(item, sizeof item, "%s:%d", host, int(port));
            line = item;
        }
        for (const ArchDest &d : arch.dests) {
            // After a failed lookup, the remaining destinations are skipped and the line is not
            // printed.
            if (rc < 0 || d.kind != DestKind::Remote)
                continue;
            rc = dw2_cfg_get_ip_port(g, d.remote_inst.c_str(), host, &port);
            if (rc >= 0) {
                snprintf(item, sizeof item, "/%s:%d", host, int(port));
                line += item;
            }
        }
        if (rc >= 0)
            aq_printf_inner("MON_DW_IP               = %s\n", line.c_str());
        for (const ArchDest &d : arch.dests) {
            // Destinations of kind REALTIME, TIMELY or Other each get their own line.
            if (rc < 0 || d.kind == DestKind::Local || d.kind == DestKind::Subscribe ||
                d.kind == DestKind::Remote)
                continue;
            line.clear();
            for (const std::string &m : d.members) {
                rc = dw2_cfg_get_ip_port(g, m.c_str(), host, &port);
                if (rc < 0)
                    break;
                snprintf(item, sizeof item, "%s%s:%d", line.empty() ? "" : "/", host, int(port));
                line += item;
            }
            if (rc >= 0)
                aq_printf_inner("MON_DW_IP               = %s\n", line.c_str());
        }
    }
    // The closing blank line follows only a complete section.
    if (rc >= 0)
        aq_printf_inner("\n");
    ini_destroy();
    return rc < 0 ? rc : 0;
}

int32_t dw2_cfg_sys_show_mon_conf(sess_ctx *sess)
{
    int32_t rc = 0;
    for (dw2_group_cfg *g = dw2_cfg_sys_get()->first; g != nullptr; g = g->next)
        rc = dw2_cfg_group_show_mon_conf(sess, g);
    return rc;
}

} // extern "C"
