// The RADIUS client file wvradius.ini and the backup auxiliary process's
// file wvap.ini: two small key files without sections.
#include "wv/radius_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfg_dll/misc/misc_internal.h"
#include "wv/aq_print.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/os_file.h"
#include "wv/wvap_cfg.h"

namespace
{

using namespace wv::misc;

// Both records are filled by the reader's add callbacks; for RADIUS, the loaded flag decides
// whether the getters answer.
radius_sys_t g_radius_sys;
wvap_cfg_sys_t g_wvap_cfg_sys;

struct radius_item {
    int32_t type;
    const char *key;
};

// Key texts, matched without regard to case, with the item each one sets.
const radius_item g_radius_item_arr[] = {
    {RADIUS_ITEM_SERVER, "RADIUS_SERVER"},
    {RADIUS_ITEM_PORT, "RADIUS_PORT"},
    {RADIUS_ITEM_SECRET, "RADIUS_SECRET"},
};

// Rows of the shared key table that belong to wvap.ini.
constexpr int32_t kApFirstRow = 284;
// Rows 284 to 287 set, in order, ap_port, ap_log_flag, ap_log_size and ap_log_switch_mode in
// wvap_cfg_add_value.
constexpr int32_t kApLastRow = 287;

void wipe(void *p, size_t n)
{
    // Not left to the optimiser: the secret must not outlive its use.
    explicit_bzero(p, n);
}

// Only plain decimal digits are taken: no sign, blank or base prefix. The overflow check runs
// after each digit. "1812" gives 1812, while "1812 " and "3000000000" are refused.
bool read_port(const char *v, int32_t *out)
{
    int64_t n = 0;
    if (*v == '\0') {
        return false;
    }
    for (; *v != '\0'; ++v) {
        if (*v < '0' || *v > '9') {
            return false;
        }
        n = n * 10 + (*v - '0');
        if (n > INT32_MAX) {
            return false;
        }
    }
    *out = int32_t(n);
    return true;
}

// Ignores the dest, so RADIUS values always go to g_radius_sys.
int32_t radius_add(sess_ctx *, void *, void *, void *, const char *key, const char *value,
                   const char *)
{
    return radius_cfg_add_value(key, value);
}

int32_t wvap_add(sess_ctx *, void *dest, void *, void *, const char *key, const char *value,
                 const char *)
{
    return wvap_cfg_add_value(static_cast<wvap_cfg_sys_t *>(dest), key, value);
}

// Neither kind gets a create callback; only key lines are handled.
const bool g_registered = [] {
    ini_other_callbacks(OTHER_INI_RADIUS)->add = radius_add;
    ini_other_callbacks(OTHER_INI_AP)->add = wvap_add;
    return true;
}();

} // namespace

extern "C" {

// Wipes the record first. A missing wvradius.ini returns 0 with loaded still 0, so the getters
// then answer EC_RADIUS_NOT_LOADED.
int32_t radius_cfg_sys_init(sess_ctx *sess)
{
    (void)g_registered;
    wipe(&g_radius_sys, sizeof g_radius_sys);
    std::string path = file_path(nullptr, "wvradius.ini");
    if (os_file_is_exist(path.c_str()) == 0) {
        return 0;
    }
    int32_t rc = ini_read_other_info_for_posix_low(sess, path.c_str(), OTHER_INI_RADIUS, nullptr);
    // Only a read the reader accepts marks the record loaded.
    if (rc >= 0) {
        g_radius_sys.loaded = 1;
    } else {
        // What a refused file left stays unused; the secret goes at once.
        wipe(&g_radius_sys, sizeof g_radius_sys);
    }
    return rc;
}

// Each key may repeat, and the last one wins. Server and secret must fit their fields with the
// terminator.
int32_t radius_cfg_add_value(const char *key, const char *value)
{
    if (key == nullptr || value == nullptr) {
        return -802;
    }
    for (const radius_item &it : g_radius_item_arr) {
        if (strcasecmp(key, it.key) != 0) {
            continue;
        }
        size_t len = strlen(value);
        // The only row left is RADIUS_SECRET.
        switch (it.type) {
        case RADIUS_ITEM_SERVER:
            if (len >= sizeof g_radius_sys.radius_server) {
                return kBadValue;
            }
            memcpy(g_radius_sys.radius_server, value, len + 1);
            return 0;
        case RADIUS_ITEM_PORT:
            return read_port(value, &g_radius_sys.radius_port) ? 0 : kBadValue;
        default:
            if (len >= sizeof g_radius_sys.radius_secret) {
                return kBadValue;
            }
            // Wiped whole before the copy, so a shorter new secret leaves no tail of the old one.
            wipe(g_radius_sys.radius_secret, sizeof g_radius_sys.radius_secret);
            memcpy(g_radius_sys.radius_secret, value, len + 1);
            return 0;
        }
    }
    return kBadKey;
}

int32_t radius_cfg_get_value(int32_t type, void *dest, uint32_t dest_len)
{
    if (g_radius_sys.loaded == 0) {
        return EC_RADIUS_NOT_LOADED;
    }
    const char *text = nullptr;
    if (type == RADIUS_ITEM_SERVER) {
        text = g_radius_sys.radius_server;
    } else if (type == RADIUS_ITEM_SECRET) {
        text = g_radius_sys.radius_secret;
    } else if (type == RADIUS_ITEM_PORT) {
        if (dest == nullptr || dest_len < sizeof(int32_t)) {
            return EC_RADIUS_BUF_SMALL;
        }
        memcpy(dest, &g_radius_sys.radius_port, sizeof(int32_t));
        return 0;
    } else {
        return kBadKey;
    }
    size_t len = strlen(text);
    if (dest == nullptr || dest_len <= len) {
        return EC_RADIUS_BUF_SMALL;
    }
    memcpy(dest, text, len + 1);
    return 0;
}

// The port argument is the default, and the file may override it. An empty path means no file is
// read. A given path must fit, exist and contain "wvap.ini" in any case, e.g. "/etc/WVAP.INI". It
// is stored before the last two checks.
int32_t wvap_cfg_init(sess_ctx *sess, const char *path, uint32_t port)
{
    (void)g_registered;
    memset(&g_wvap_cfg_sys, 0, sizeof g_wvap_cfg_sys);
    g_wvap_cfg_sys.ap_port = port;
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    if (strlen(path) >= sizeof g_wvap_cfg_sys.wvap_ini) {
        aq_printf_inner("Invalid wvap_ini file path.\n");
        return -103;
    }
    memcpy(g_wvap_cfg_sys.wvap_ini, path, strlen(path) + 1);
    if (os_file_is_exist(path) == 0) {
        aq_printf_inner("Invalid parameter WVAP_INI, wvap_ini file path not exist.\n");
        return -802;
    }
    if (strcasestr(path, "wvap.ini") == nullptr) {
        aq_printf_inner("Invalid wvap_ini file path.\n");
        return -103;
    }
    // The reader fills g_wvap_cfg_sys through its dest.
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_AP, &g_wvap_cfg_sys);
    if (rc < 0) {
        say("wvap_ini read error! code:%d\n", rc);
        return rc;
    }
    return 0;
}

// The key's row in the shared table picks the field, and the value must lie within that row's min
// and max. For the third row, ap_log_size, a 0 is also taken when it falls outside that range.
int32_t wvap_cfg_add_value(wvap_cfg_sys_t *sys, const char *key, const char *value)
{
    if (sys == nullptr) {
        sys = &g_wvap_cfg_sys;
    }
    int32_t row = ini_get_other_ini_array_index(key);
    if (row < kApFirstRow || row > kApLastRow || value == nullptr) {
        return kBadKey;
    }
    char num[4096];
    if (strlen(value) >= sizeof num) {
        return kBadValue;
    }
    // Copied because read_u32 trims the text in place.
    strcpy(num, value);
    uint32_t v = 0;
    if (!read_u32(num, &v)) {
        return kBadValue;
    }
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    bool log_size_off = row == kApFirstRow + 2 && v == 0;
    if (!log_size_off && (int64_t(v) < info->min || int64_t(v) > info->max)) {
        return kBadValue;
    }
    // Indexed by row - kApFirstRow; the order must follow the rows.
    uint32_t *fields[] = {&sys->ap_port, &sys->ap_log_flag, &sys->ap_log_size,
                          &sys->ap_log_switch_mode};
    *fields[row - kApFirstRow] = v;
    return 0;
}

// The getters return live fields without a lock.
wvap_cfg_sys_t *wvap_cfg_get_sys(void)
{
    return &g_wvap_cfg_sys;
}

uint32_t wvap_cfg_get_port_num(void)
{
    return g_wvap_cfg_sys.ap_port;
}

uint32_t wvap_cfg_get_log_flag(void)
{
    return g_wvap_cfg_sys.ap_log_flag;
}

const char *wvap_cfg_get_wvap_ini(void)
{
    return g_wvap_cfg_sys.wvap_ini;
}

} // extern "C"
