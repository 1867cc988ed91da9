// The cluster-service monitor's file wvcssm.ini.
#include "wv/cssm_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "cfg_dll/mon/mon_internal.h"
#include "wv/ini_other.h"

namespace
{

using namespace wv::mon;

// Values longer than 128 characters are refused before any copy. read_dec's buffer is kValueMax +
// 1, so an accepted value is never cut short by snprintf.
constexpr size_t kValueMax = 128;
// Rows of the shared key table that belong to this file.
constexpr int32_t kFirstRow = 247;
constexpr int32_t kLastRow = 253;

// Plain decimal, held to 63 bits.
bool read_dec(char *text, uint64_t *out)
{
    // Every character must be a digit, so signs, spaces and hex forms are refused even where
    // ini_is_integer would pass them.
    if (ini_is_integer(text) == 0 || strspn(text, "0123456789") != strlen(text)) {
        return false;
    }
    uint64_t v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        uint64_t d = uint64_t(*p - '0');
        // This keeps v * 10 + d within INT64_MAX. With v = 922337203685477580, d = 7 gives exactly
        // INT64_MAX and is taken, while d = 8 makes the bound 922337203685477579, which is below
        // v, so it is refused.
        if (v > (uint64_t(INT64_MAX) - d) / 10) {
            return false;
        }
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// Adapts the reader's add callback: dest is the cssm_cfg_sys that cssm_cfg_sys_init passed to the
// reader.
int32_t cb_add(sess_ctx *, void *dest, void *, void *, const char *key, const char *value,
               const char *)
{
    return cssm_cfg_sys_add_value(static_cast<cssm_cfg_sys *>(dest), key, value);
}

// Runs during static initialization. cssm_cfg_sys_init names g_registered, so this object is
// referenced.
const bool g_registered = [] {
    // Section lines stay refused: the kind has no create callback.
    ini_other_callbacks(OTHER_INI_CSSM)->add = cb_add;
    return true;
}();

} // namespace

extern "C" {

int32_t cssm_cfg_sys_init(sess_ctx *sess, cssm_cfg_sys *sys, const char *path)
{
    (void)g_registered;
    if (sys == nullptr || path == nullptr || path[0] == '\0') {
        return -7039;
    }
    // Every field is zeroed, including addr_num, before the two non-zero defaults are set. Later
    // lines in the file overwrite them.
    memset(sys, 0, sizeof *sys);
    sys->log_interval = 1;
    sys->log_file_size = 64;
    // The reader calls cb_add for each key line. A negative rc skips validation and is returned as
    // is.
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_CSSM, sys);
    if (rc < 0) {
        return rc;
    }
    // The address count and duplicate checks need the whole file, so they run only after every
    // line is read.
    return cssm_cfg_sys_validate(sys);
}

int32_t cssm_cfg_sys_add_value(cssm_cfg_sys *sys, const char *key, const char *value)
{
    if (sys == nullptr || key == nullptr || value == nullptr) {
        return kBadKey;
    }
    if (strlen(value) > kValueMax) {
        return kBadValue;
    }
    int32_t kind = 1;
    // kind is preset to 1, so the value is parsed as a number only when key_row reports kind 0.
    // Otherwise v stays 0.
    int32_t row = key_row(key, &kind);
    if (row < 0) {
        say("Invalid para_name:[%s] or the file contains unrecognized characters!\n", key);
        return kBadKey;
    }
    if (row < kFirstRow || row > kLastRow) {
        return kBadKey;
    }
    uint64_t v = 0;
    if (kind == 0) {
        char text[kValueMax + 1];
        snprintf(text, sizeof text, "%s", value);
        if (!read_dec(text, &v)) {
            if (strcasecmp(key, "CSSM_OGUID") == 0) {
                say("Invalid CSSM_OGUID value!\n");
            }
            return kBadValue;
        }
    }
    // read_dec held v to INT64_MAX, so the signed cast keeps its value.
    if (strcasecmp(key, "CSSM_OGUID") == 0) {
        sys->oguid = int64_t(v);
        return 0;
    }
    if (strcasecmp(key, "CSSM_CSS_IP") == 0) {
        // A 17th address has no room: refused here, not left to the check.
        if (sys->addr_num >= CSSM_MAX_ADDR) {
            return kBadValue;
        }
        uint16_t port = 0;
        // split_addr writes into the next free slot. addr_num grows only after success, so a
        // refused address is overwritten by the next one.
        if (split_addr(value, sys->hosts[sys->addr_num], &port) != 0) {
            return kBadValue;
        }
        sys->ports[sys->addr_num++] = port;
        return 0;
    }
    if (strcasecmp(key, "CSSM_LOG_PATH") == 0) {
        if (!path_value(value, sys->log_path)) {
            say("CSSM_LOG_PATH is invalid!\n");
            return kBadValue;
        }
        return 0;
    }
    if (strcasecmp(key, "CSSM_LOG_INTERVAL") == 0) {
        // 0 and 1 pass, 2 to 4 are refused, and 5 to 3600 pass; for example, 4 fails and 5 is
        // stored.
        if (v > 1 && (v < 5 || v > 3600)) {
            say("CSSM_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n");
            return kBadValue;
        }
        sys->log_interval = int32_t(v);
        return 0;
    }
    if (strcasecmp(key, "CSSM_LOG_FILE_SIZE") == 0) {
        if (v < 16 || v > 2048) {
            say("CSSM_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n");
            return kBadValue;
        }
        sys->log_file_size = int32_t(v);
        return 0;
    }
    if (strcasecmp(key, "CSSM_LOG_SPACE_LIMIT") == 0) {
        if (v != 0 && (v < 256 || v > 4096)) {
            say("CSSM_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n");
            return kBadValue;
        }
        sys->log_space_limit = int32_t(v);
        return 0;
    }
    // CSSM_MESSAGE_CHECK
    if (v > 1) {
        say("CSSM_MESSAGE_CHECK value is invalid(must be 0 or 1)!\n");
        return kBadValue;
    }
    sys->message_check = int32_t(v);
    return 0;
}

int32_t cssm_cfg_split_ip_port(const char *text, char *host, uint16_t *port)
{
    return split_addr(text, host, port);
}

int32_t cssm_cfg_sys_validate(cssm_cfg_sys *sys)
{
    // At least one address is required; the upper bound repeats the cap enforced while adding.
    if (sys->addr_num < 1 || sys->addr_num > CSSM_MAX_ADDR) {
        say_out("the number of CSSM_IP must between 1 and 16 in wvcssm.ini!\n");
        return kBadValue;
    }
    // Each pair is compared once. Hosts are compared without regard to case and ports exactly, so
    // one host on two ports is allowed.
    for (int32_t i = 0; i < sys->addr_num; ++i) {
        for (int32_t j = i + 1; j < sys->addr_num; ++j) {
            if (sys->ports[i] == sys->ports[j] && strcasecmp(sys->hosts[i], sys->hosts[j]) == 0) {
                say("Has same CSSM_IP value wvcssm.ini!\n");
                return kBadValue;
            }
        }
    }
    return 0;
}

} // extern "C"
