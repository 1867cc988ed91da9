// Database creation settings: the control file handed to the host's parser,
// cluster nodes, and the derived and checked paths.
#include "wv/init_ctl_cfg.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "init_internal.h"
#include "wv/aq_print.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/os_file.h"
#include "wv/utl_path.h"

namespace
{

// Negative codes handed back unchanged to callers; the generic failures in this file return -1
// instead.
constexpr int32_t kDuplicate = -801;
constexpr int32_t kBadOption = -840;
constexpr int32_t kBadParam = -2206;
constexpr int32_t kBadDbPath = -7039;

// Writes a formatted message into msg, bounded by INIT_MSG_SIZE. A null msg silences every
// message, so callers may pass nullptr and still get the return codes.
void say(char *msg, const char *fmt, ...) WV_PRINTF(2, 3);
void say(char *msg, const char *fmt, ...)
{
    if (msg == nullptr) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, INIT_MSG_SIZE, fmt, ap);
    va_end(ap);
}

// Sets a path field to the joined parts, or says "%s is too long." and
// gives -1 for one beyond 256 characters: nothing is cut.
int32_t set_path(char *field, const std::string &path, char *msg)
{
    if (path.size() > INIT_PATH_MAX) {
        say(msg, "%s is too long.\n", path.c_str());
        return -1;
    }
    memcpy(field, path.c_str(), path.size() + 1);
    return 0;
}

// Gives the record that the host's parser fills through the ctl_nodes hook, or nullptr when that
// hook is not set, which node creation and lookup treat as failure.
init_ctl_cfg *host_record()
{
    return global_cfg_hook.ctl_nodes != nullptr
               ? static_cast<init_ctl_cfg *>(global_cfg_hook.ctl_nodes())
               : nullptr;
}

// The buffer gets two spare bytes beyond the path length and is then cut back to the terminator
// that utl_cut_path_filename writes, so only the directory part is returned.
std::string dir_of(const char *path)
{
    std::string out(strlen(path) + 2, '\0');
    utl_cut_path_filename(path, out.data());
    out.resize(strlen(out.c_str()));
    return out;
}

// An empty file path never counts as inside the huge area. Otherwise the file's directory is
// tested, so "/d/HMAIN/x.DBF" is inside when huge is "/d/HMAIN".
bool in_huge(const char *file, const char *huge)
{
    return file[0] != '\0' && init_path_is_parent(dir_of(file).c_str(), huge) != 0;
}

// Adapter matching the reader's create callback; only the section name is passed on, as a new
// node.
int32_t cb_create(sess_ctx *, void *, const char *name, void **, void **, const char *)
{
    return init_ctl_node_create(name);
}

// Adapter matching the reader's add callback; only key and value are passed on, to the host line
// handler.
int32_t cb_add(sess_ctx *sess, void *, void *, void *, const char *key, const char *value,
               const char *)
{
    return init_ctl_cfg_add_value(sess, key, value);
}

// Registration runs during static initialization, so the callbacks are in place before any parse
// call reaches the OTHER_INI_INIT_CTL reader.
const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_INIT_CTL);
    cb->create = cb_create;
    cb->add = cb_add;
    return true;
}();

} // namespace

namespace wv::init
{

// Empty SYSTEM and ROLL paths become db_path + sep + NAME.DBF, e.g. "/d/WOLVEK/SYSTEM.DBF", and
// their sizes take defaults 10 and 128. A derived path also replaces any given size, while a given
// path keeps its size unless it is still -1.
int32_t derive_files(init_ctl_cfg *cfg, char *msg)
{
    std::string base = std::string(cfg->db_path) + cfg->sep;
    struct File {
        char *path;
        int32_t *size;
        const char *name;
        int32_t dflt;
    } files[] = {{cfg->system_path, &cfg->system_size, "SYSTEM", 10},
                 {cfg->roll_path, &cfg->roll_size, "ROLL", 128}};
    for (const File &f : files) {
        if (f.path[0] == '\0') {
            if (set_path(f.path, base + f.name + ".DBF", msg) < 0) {
                return -1;
            }
            *f.size = f.dflt;
        } else if (*f.size == -1) {
            *f.size = f.dflt;
        }
    }
    // MAIN is derived only outside the is_wpc_bp_or_bs case.
    if (!is_wpc_bp_or_bs()) {
        if (cfg->main_path[0] == '\0' && set_path(cfg->main_path, base + "MAIN.DBF", msg) < 0) {
            return -1;
        }
        if (cfg->main_size == -1) {
            cfg->main_size = 128;
        }
    }
    // The huge path joins with a literal "/" rather than sep.
    if (cfg->huge_path[0] == '\0' &&
        set_path(cfg->huge_path, std::string(cfg->db_path) + "/HMAIN", msg) < 0) {
        return -1;
    }
    return 0;
}

// Builds two log names as db_path/db_name + node digit + index + "." + postfix, e.g. node 0,
// WOLVEK, postfix "log" gives "/d/WOLVEK/WOLVEK01.log" and ".../WOLVEK02.log". A null postfix
// counts as empty.
int32_t derive_log_names(init_ctl_cfg *cfg, int32_t node, char *msg)
{
    init_node &n = cfg->nodes[node];
    const char *postfix = ini_get_str_value(nullptr, WVINI_IDX_LOG_FILE_POSTFIX_NAME);
    postfix = postfix != nullptr ? postfix : "";
    if (strlen(cfg->db_path) + 4 + strlen(cfg->db_name) + strlen(postfix) > INIT_PATH_MAX) {
        say(msg, "%s%s%s01.%s is too long, more than 256.\n", cfg->db_path, "/", cfg->db_name,
            postfix);
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        char name[64];
        // %01d sets no upper width, so node 12 gives "121.".
        snprintf(name, sizeof name, "%01d%01d.", node, i + 1);
        if (set_path(n.log_path[i], std::string(cfg->db_path) + "/" + cfg->db_name + name + postfix,
                     msg) < 0) {
            return -1;
        }
    }
    // A count of 2 marks both names as set for the directory step that follows.
    n.log_count = 2;
    return 0;
}

} // namespace wv::init

using namespace wv::init;

extern "C" {

// Sizes start at -1 so derive_files can tell "not given" from a value, and append_name starts on
// so validation appends db_name to db_path.
void init_ctl_cfg_init(init_ctl_cfg *cfg)
{
    memset(cfg, 0, sizeof *cfg);
    cfg->main_size = cfg->roll_size = cfg->system_size = -1;
    cfg->wcr_seqno = INIT_SEQNO_UNSET;
    cfg->append_name = 1;
    static const int32_t host[9] = {-1, 1, 0, 4096, 8000, 32, 64, 1, 1};
    memcpy(cfg->host_settings, host, sizeof host);
}

// node_count starts at -1 so the first node section created lands at index 0. strnlen stops at
// INIT_PATH_MAX + 1, so an overlong path is rejected without scanning it all; reader errors are
// returned as they are.
int32_t init_ctl_cfg_parse(sess_ctx *sess, init_ctl_cfg *cfg, const char *path, char *msg)
{
    (void)g_registered;
    if (msg != nullptr) {
        msg[0] = '\0';
    }
    cfg->node_count = -1;
    cfg->ctl_flag = 1;
    if (path == nullptr || strnlen(path, INIT_PATH_MAX + 1) > INIT_PATH_MAX) {
        say(msg, "invalid control file.\n");
        return kBadParam;
    }
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_INIT_CTL, cfg);
    if (rc < 0) {
        say(msg, "invalid control file.\n");
        return rc;
    }
    return 0;
}

// Rejects null input, a key and value longer than INIT_LINE_MAX together, or a missing ctl_line
// hook; otherwise joins them as "key=value" and returns the hook's result.
int32_t init_ctl_cfg_add_value(sess_ctx *sess, const char *key, const char *value)
{
    if (key == nullptr || value == nullptr) {
        return kBadParam;
    }
    size_t klen = strlen(key);
    size_t vlen = strlen(value);
    if (klen + vlen > INIT_LINE_MAX) {
        return kBadParam;
    }
    if (global_cfg_hook.ctl_line == nullptr) {
        return kBadParam;
    }
    std::string line = std::string(key) + "=" + value;
    return global_cfg_hook.ctl_line(sess, line.c_str());
}

// Names must be 1 to INIT_NAME_MAX characters and are stored uppercased. A name matching an
// existing node in any case gives kDuplicate. Since node_count is the last used index, the limit
// check allows INIT_CTL_MAX_NODES nodes: at node_count = INIT_CTL_MAX_NODES - 1 the next create is
// refused.
int32_t init_ctl_node_create(const char *name)
{
    size_t len = name != nullptr ? strnlen(name, INIT_NAME_MAX + 1) : 0;
    if (len == 0 || len > INIT_NAME_MAX) {
        return kBadOption;
    }
    init_ctl_cfg *cfg = host_record();
    if (cfg == nullptr) {
        return kBadParam;
    }
    if (init_ctl_node_find_by_name(name) != nullptr) {
        return kDuplicate;
    }
    if (cfg->node_count + 1 >= INIT_CTL_MAX_NODES) {
        aq_printf_inner("EP count of WSC can not exceed %d with current release.\n",
                        INIT_CTL_MAX_NODES);
        return kBadParam;
    }
    ++cfg->node_count;
    init_node &n = cfg->nodes[cfg->node_count];
    // Zeroing first leaves the name terminated after the character copy below.
    memset(&n, 0, sizeof n);
    for (size_t i = 0; i < len; ++i) {
        n.inst_name[i] = char(toupper(static_cast<unsigned char>(name[i])));
    }
    n.seqno = INIT_SEQNO_UNSET;
    return 0;
}

// Linear, case-insensitive scan of indices 0 to node_count, capped at INIT_MAX_NODES.
init_node *init_ctl_node_find_by_name(const char *name)
{
    init_ctl_cfg *cfg = host_record();
    if (cfg == nullptr || name == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i <= cfg->node_count && i < INIT_MAX_NODES; ++i) {
        if (strcasecmp(cfg->nodes[i].inst_name, name) == 0) {
            return &cfg->nodes[i];
        }
    }
    return nullptr;
}

// Prefix match on a component boundary: "/a/b" has parent "/a/b" and is parent of "/a/b/c", but
// "/a/bc" is not under "/a/b".
int32_t init_path_is_parent(const char *dir, const char *parent)
{
    size_t plen = strlen(parent);
    size_t dlen = strlen(dir);
    if (dlen < plen || strncmp(dir, parent, plen) != 0) {
        return 0;
    }
    return dir[plen] == '\0' || dir[plen] == '/' ? 1 : 0;
}

// True only for the bare word HELP in any case; text with '=' is a setting.
int32_t init_para_str_is_help(const char *text)
{
    return text != nullptr && strchr(text, '=') == nullptr && strcasecmp(text, "HELP") == 0 ? 1 : 0;
}

// Creates the directory holding path, which is why callers append "/a" to make the named directory
// itself. Paths starting with '+', paths whose type is 1 or 4, and existing or empty directories
// are left alone.
int32_t init_cfg_create_parent_dir(const char *path, char *msg)
{
    if (path[0] == '+') {
        return 0;
    }
    os_file_type t = os_file_type_via_path(path);
    if (t == 1 || t == 4) {
        return 0;
    }
    std::string dir = dir_of(path);
    if (dir.empty() || os_dir_is_exist(dir.c_str())) {
        return 0;
    }
    // A failed create counts as an error only if the directory is still missing afterwards.
    if (os_dir_create(dir.c_str()) == 0 && !os_dir_is_exist(dir.c_str())) {
        say(msg, "create dir '%s' failed\n", dir.c_str());
        return -1;
    }
    return 0;
}

// Defaults the control file to db_path + sep + "wv.ctl" with count 1, then makes sure its
// directory exists.
int32_t init_cfg_ctl_path_validate(init_ctl_cfg *cfg, char *msg)
{
    if (is_wpc_sp()) {
        return 0;
    }
    if (cfg->ctl_count == 0 || cfg->ctl_path[0] == '\0') {
        if (set_path(cfg->ctl_path, std::string(cfg->db_path) + cfg->sep + "wv.ctl", msg) < 0) {
            return -1;
        }
        cfg->ctl_count = 1;
    }
    return init_cfg_create_parent_dir(cfg->ctl_path, msg);
}

// Exactly one log file is refused, none derives the two defaults, and only the first two paths get
// their directories created.
int32_t init_cfg_inst_log_path_validate(init_ctl_cfg *cfg, int32_t node, char *msg)
{
    if (is_wpc_sp()) {
        return 0;
    }
    init_node &n = cfg->nodes[node];
    if (n.log_count == 1) {
        say(msg, "the log file number must be equal to or more than 2.\n");
        return -1;
    }
    if (n.log_count == 0 && derive_log_names(cfg, node, msg) < 0) {
        return -1;
    }
    uint32_t count = n.log_count < 2 ? n.log_count : 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (init_cfg_create_parent_dir(n.log_path[i], msg) < 0) {
            return -1;
        }
    }
    return 0;
}

// Fills node defaults: name, seqno 0 for node 0 only, port, config and temp paths from db_path,
// and ini and sqllog files under config. Directories are created only for node 0.
int32_t init_cfg_inst_path_validate_low(init_ctl_cfg *cfg, int32_t node, char *msg)
{
    init_node &n = cfg->nodes[node];
    if (n.inst_name[0] == '\0') {
        snprintf(n.inst_name, sizeof n.inst_name, "WVSERVER");
    }
    if (node == 0 && n.seqno == INIT_SEQNO_UNSET) {
        n.seqno = 0;
    }
    if (n.port == 0) {
        n.port = 5236;
    }
    if (n.config_path[0] == '\0' && set_path(n.config_path, cfg->db_path, msg) < 0) {
        return -1;
    }
    if (n.ini_path[0] == '\0' &&
        set_path(n.ini_path, std::string(n.config_path) + "/wv.ini", msg) < 0) {
        return -1;
    }
    if (n.temp_path[0] == '\0' && set_path(n.temp_path, cfg->db_path, msg) < 0) {
        return -1;
    }
    // Runs after the temp default is set, so a defaulted temp path under huge is also refused.
    if (init_path_is_parent(n.temp_path, cfg->huge_path)) {
        say(msg, "Invalid TEMP_DBF_PATH, cannot set dbf path in huge path\n");
        return kBadDbPath;
    }
    if (n.sqllog_path[0] == '\0' &&
        set_path(n.sqllog_path, std::string(n.config_path) + "/sqllog.ini", msg) < 0) {
        return -1;
    }
    if (node == 0 &&
        init_cfg_create_parent_dir((std::string(n.temp_path) + "/a").c_str(), msg) < 0) {
        return -1;
    }
    if (is_wpc_sp()) {
        return 0;
    }
    // The given bak path is tested, or db_path when none is given, since the default bak lies
    // under it.
    if (n.bak_path[0] != '\0' ? os_file_path_is_wfs(n.bak_path) != 0
                              : os_file_path_is_wfs(cfg->db_path) != 0) {
        say(msg, "cannot set bak path in WVFS\n");
        return kBadDbPath;
    }
    if (n.bak_path[0] == '\0' &&
        set_path(n.bak_path, std::string(cfg->db_path) + "/bak", msg) < 0) {
        return -1;
    }
    if (node == 0 &&
        init_cfg_create_parent_dir((std::string(n.bak_path) + "/a").c_str(), msg) < 0) {
        return -1;
    }
    return 0;
}

// A file without node sections still validates nodes[0] from defaults, as node_count -1 becomes 0.
// Logs are checked before paths, stopping at the first failing node.
int32_t init_cfg_inst_path_validate(init_ctl_cfg *cfg, char *msg)
{
    if (cfg->node_count == -1) {
        cfg->node_count = 0;
    }
    for (int32_t i = 0; i <= cfg->node_count && i < INIT_MAX_NODES; ++i) {
        int32_t rc = init_cfg_inst_log_path_validate(cfg, i, msg);
        if (rc == 0) {
            rc = init_cfg_inst_path_validate_low(cfg, i, msg);
        }
        if (rc < 0) {
            return rc;
        }
    }
    return 0;
}

// Applies only with more than one node. It runs after defaults are filled, so name, port, ini and
// config are already set and the mal fields decide in practice.
int32_t init_cfg_validate_for_rac(init_ctl_cfg *cfg, char *msg)
{
    if (cfg->node_count <= 0) {
        return 0;
    }
    for (int32_t i = 0; i <= cfg->node_count && i < INIT_MAX_NODES; ++i) {
        const init_node &n = cfg->nodes[i];
        if (n.inst_name[0] == '\0' || n.port == 0 || n.ini_path[0] == '\0' ||
            n.config_path[0] == '\0' || n.mal_host[0] == '\0' || n.mal_port == 0) {
            say(msg, "inst_name, wvini_path, port, mal_host or mal_port error!\n");
            return -1;
        }
    }
    return 0;
}

// Order matters: db_path is resolved and extended before files are derived, huge_path exists
// before the huge checks, and the control file, nodes and cluster checks come last.
int32_t init_ctl_cfg_validate(sess_ctx *, init_ctl_cfg *cfg, char *msg)
{
    if (cfg->node_count >= INIT_MAX_NODES) {
        say(msg, "invalid control file.\n");
        return -1;
    }
    if (cfg->db_path[0] == '\0') {
        char cwd[INIT_PATH_MAX + 2];
        if (!get_current_dir(cwd, sizeof cwd)) {
            say(msg, "invalid system_path.\n");
            return -1;
        }
        size_t len = strlen(cwd);
        // Trailing slashes are stripped but a root "/" stays, since len must exceed 1.
        while (len > 1 && cwd[len - 1] == '/') {
            cwd[--len] = '\0';
        }
        if (set_path(cfg->db_path, cwd, msg) < 0) {
            return -1;
        }
        snprintf(cfg->sep, sizeof cfg->sep, "/");
    } else if (os_file_path_is_wfs(cfg->db_path)) {
        say(msg, "not support set system path in WVFS.\n");
        return -1;
    }
    bool has_path = cfg->wcr_path[0] != '\0';
    bool has_seqno = cfg->wcr_seqno != INIT_SEQNO_UNSET;
    // With several nodes both WCR settings are required; with one node both or neither must be
    // given.
    if (cfg->node_count > 0 ? !(has_path && has_seqno) : has_path != has_seqno) {
        aq_fprintf_inner(stderr, "WCR_PATH or WCR_SEQNO is invalid!\n");
        say(msg, "WCR_PATH or WCR_SEQNO is invalid!\n");
        return -1;
    }
    if (cfg->db_name[0] == '\0') {
        snprintf(cfg->db_name, sizeof cfg->db_name, "WOLVEK");
    }
    if (cfg->append_name == 1) {
        if (strlen(cfg->db_path) + 1 + strlen(cfg->db_name) > INIT_PATH_MAX) {
            say(msg, "init database path %s is too long, more than 256.\n", cfg->db_path);
            return -1;
        }
        // E.g. "/d" with "WOLVEK" becomes "/d/WOLVEK"; the length was checked just above.
        std::string joined = std::string(cfg->db_path) + "/" + cfg->db_name;
        memcpy(cfg->db_path, joined.c_str(), joined.size() + 1);
    }
    if (strlen(cfg->db_path) + 18 > INIT_PATH_MAX) {
        say(msg, "%s is too long.\n", cfg->db_path);
        return -1;
    }
    if (init_cfg_create_parent_dir((std::string(cfg->db_path) + "/a").c_str(), msg) < 0) {
        return -1;
    }
    if (derive_files(cfg, msg) < 0) {
        return -1;
    }
    struct Check {
        const char *path;
        const char *text;
    } checks[] = {
        {cfg->main_path, "Invalid MAIN_DBF_PATH, cannot set dbf in huge path\n"},
        {cfg->system_path, "Invalid SYSTEM_DBF_PATH, cannot set dbf path in huge path\n"},
        {cfg->roll_path, "Invalid ROLL_DBF_PATH, cannot set dbf path in huge path\n"},
    };
    for (const Check &c : checks) {
        if (in_huge(c.path, cfg->huge_path)) {
            say(msg, "%s", c.text);
            return kBadDbPath;
        }
    }
    int32_t rc = init_cfg_ctl_path_validate(cfg, msg);
    if (rc == 0) {
        rc = init_cfg_inst_path_validate(cfg, msg);
    }
    if (rc == 0) {
        rc = init_cfg_validate_for_rac(cfg, msg);
    }
    return rc;
}

} // extern "C"
