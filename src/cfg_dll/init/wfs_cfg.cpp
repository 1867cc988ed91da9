// The distributed-storage client file and its message.
#include "wv/wfs_cfg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/codec.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"

namespace
{

// Error codes of this file; only wfs_cfg_sys_unpack uses kBadMessage.
constexpr int32_t kInvalidIni = -104;
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kBadMessage = -6006;
constexpr size_t kPathMax = 256;

// Parsed client settings: shared values plus parallel arrays hosts and ports indexed by node, with
// node_count of them in use.
wfs_cfg_sys_t g_sys;
// The node keys go to: the last section's node, or node 0 before any.
int32_t g_current = -1;

// Sends the same text to stderr and to the error log.
void report(const char *text)
{
    aq_fprintf_inner(stderr, "%s", text);
    elog_report_ex(ELOG_ERROR, "%s", text);
}

// The eight accepted keys. A key that the reader's table knows but this list lacks is refused with
// kBadKey.
bool is_wfs_key(const char *key)
{
    static const char *const keys[] = {
        "WFS_HOST",        "WFS_PORT",         "WFS_COPY_NUM",        "WFS_TRACE",
        "WFS_HB_INTERVAL", "WFS_SWITCH_TIMES", "WFS_SWITCH_INTERVAL", "WFS_READ_COPY_NUM"};
    for (const char *k : keys) {
        if (strcasecmp(key, k) == 0) {
            return true;
        }
    }
    return false;
}

bool to_u32(const char *text, uint32_t *out)
{
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

// Keys before any section go to node 0, and node_count becomes 1 so that node counts. Example:
// WFS_HOST before the first section, then one section, gives nodes 0 and 1, since wfs_node_create
// then sets g_current to 1.
int32_t node_index(wfs_cfg_sys_t *sys)
{
    if (g_current < 0) {
        g_current = 0;
        if (sys->node_count == 0) {
            sys->node_count = 1;
        }
    }
    return g_current;
}

int32_t cb_create(sess_ctx *, void *dest, const char *name, void **, void **, const char *)
{
    return wfs_node_create(static_cast<wfs_cfg_sys_t *>(dest), name);
}

int32_t cb_add(sess_ctx *, void *dest, void *, void *, const char *key, const char *value,
               const char *)
{
    return wfs_cfg_add_value(static_cast<wfs_cfg_sys_t *>(dest), key, value);
}

const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_WFS);
    cb->create = cb_create;
    cb->add = cb_add;
    return true;
}();

bool in(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

} // namespace

extern "C" {

int32_t wfs_cfg_sys_init(sess_ctx *sess, const char *path)
{
    (void)g_registered;
    // Defaults that file keys may overwrite; g_current -1 means no node has been chosen yet.
    g_sys.copy_num = 3;
    g_sys.hb_interval = 60;
    g_sys.switch_times = 5;
    g_sys.switch_interval = 2000;
    g_sys.read_copy_num = 1;
    g_current = -1;
    std::string file;
    if (path != nullptr) {
        // A path longer than kPathMax clears g_sys and fails before any read.
        if (strnlen(path, kPathMax + 1) > kPathMax) {
            memset(&g_sys, 0, sizeof g_sys);
            return kBadValue;
        }
        file = path;
    } else {
        const char *dir = ini_get_str_value(sess, WVINI_IDX_CONFIG_PATH);
        // With no path given, the file is wvwfs.ini in the configured directory; a null directory
        // gives "/wvwfs.ini".
        file = std::string(dir != nullptr ? dir : "") + "/wvwfs.ini";
    }
    int32_t rc = ini_read_other_info_for_posix_low(sess, file.c_str(), OTHER_INI_WFS, &g_sys);
    if (rc < 0) {
        memset(&g_sys, 0, sizeof g_sys);
        return rc;
    }
    // A node its section opened but never addressed could not be reached,
    // nor carried by the message: refused here rather than at first use.
    for (uint16_t i = 0; i < g_sys.node_count; ++i) {
        if (g_sys.hosts[i][0] == '\0' || g_sys.ports[i] == 0) {
            report(g_sys.hosts[i][0] == '\0' ? "Invalid WFS_HOST value!\n"
                                             : "Invalid WFS_PORT value!\n");
            memset(&g_sys, 0, sizeof g_sys);
            return kBadValue;
        }
    }
    // A file with no node at all still yields one node, LOCALHOST on port 3333.
    if (g_sys.node_count == 0) {
        g_sys.node_count = 1;
        snprintf(g_sys.hosts[0], sizeof g_sys.hosts[0], "LOCALHOST");
        g_sys.ports[0] = 3333;
    }
    return 0;
}

void wfs_cfg_sys_deinit(void)
{
    memset(&g_sys, 0, sizeof g_sys);
    g_current = -1;
}

wfs_cfg_sys_t *wfs_cfg_sys_get(void)
{
    return &g_sys;
}

// Each section opens a new node: g_current takes the old count and the count grows by one. The
// name is only length-checked, never stored.
int32_t wfs_node_create(wfs_cfg_sys_t *sys, const char *name)
{
    size_t len = name != nullptr ? strnlen(name, 129) : 0;
    if (len == 0 || len > 128) {
        report("Invalid [wrs_name], empty or length more than 128!\n");
        return kBadValue;
    }
    if (sys == nullptr) {
        return kInvalidIni;
    }
    if (sys->node_count >= WFS_MAX_NODES) {
        char text[96];
        snprintf(text, sizeof text, "Too many RS configured, should not be more than %d\n",
                 WFS_MAX_NODES);
        report(text);
        return kBadValue;
    }
    g_current = sys->node_count++;
    return 0;
}

int32_t wfs_cfg_add_value(wfs_cfg_sys_t *sys, const char *key, const char *value)
{
    if (key == nullptr || value == nullptr) {
        return kBadKey;
    }
    if (sys == nullptr) {
        if (!is_wfs_key(key)) {
            aq_fprintf_inner(stderr,
                             "Invalid [cfg_name] or the file contains unrecognized characters!\n");
            return kInvalidIni;
        }
        return kInvalidIni;
    }
    // Scanning stops at WFS_VALUE_MAX + 1, so an over-long value reads as longer than the limit
    // without scanning further.
    size_t vlen = strnlen(value, WFS_VALUE_MAX + 1);
    if (vlen == 0 || vlen > WFS_VALUE_MAX) {
        return kBadValue;
    }
    int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0) {
        aq_fprintf_inner(stderr, "Invalid para:[%s]\n", key);
        return kBadKey;
    }
    if (!is_wfs_key(key)) {
        return kBadKey;
    }
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    if (strcasecmp(info->name, "WFS_HOST") == 0) {
        if (vlen > WFS_HOST_MAX) {
            aq_fprintf_inner(stderr, "Invalid WFS_HOST value!\n");
            return kBadValue;
        }
        // The host goes to the current node, or to node 0 before any section.
        memcpy(sys->hosts[node_index(sys)], value, vlen + 1);
        return 0;
    }
    char text[WFS_VALUE_MAX + 1];
    memcpy(text, value, vlen + 1);
    uint32_t num = 0;
    // A number must be an integer, fit 32 bits and lie within the key's table range.
    bool ok = ini_is_integer(text) && to_u32(text, &num) && int64_t(num) >= info->min &&
              int64_t(num) <= info->max;
    if (strcasecmp(info->name, "WFS_READ_COPY_NUM") == 0) {
        // Unlike the other keys, an invalid read copy count is not refused: it becomes 10.
        sys->read_copy_num = ok ? int32_t(num) : 10;
        return 0;
    }
    if (!ok) {
        aq_fprintf_inner(stderr, "Invalid %s value!\n", info->name);
        return kBadValue;
    }
    if (strcasecmp(info->name, "WFS_PORT") == 0) {
        sys->ports[node_index(sys)] = uint16_t(num);
    } else if (strcasecmp(info->name, "WFS_COPY_NUM") == 0) {
        sys->copy_num = int16_t(num);
    } else if (strcasecmp(info->name, "WFS_TRACE") == 0) {
        sys->trace = int32_t(num);
    } else if (strcasecmp(info->name, "WFS_HB_INTERVAL") == 0) {
        sys->hb_interval = int32_t(num);
    } else if (strcasecmp(info->name, "WFS_SWITCH_TIMES") == 0) {
        sys->switch_times = int32_t(num);
    } else {
        // Only WFS_SWITCH_INTERVAL can reach here, since is_wfs_key limits the names and the
        // others are handled above.
        sys->switch_interval = int32_t(num);
    }
    return 0;
}

// Writes little-endian. copy_num is a u16; trace, hb_interval, switch_times and switch_interval
// are u32 each; node_count and read_copy_num are u16. Each node then adds its host bytes, a zero
// byte and its port as u16. The header is 22 bytes; one node "h1" on 5000 adds 5, 27 in all.
uint32_t wfs_cfg_sys_pack(uint8_t *buffer)
{
    if (buffer == nullptr || g_sys.node_count == 0 || g_sys.node_count > WFS_MAX_NODES) {
        return 0;
    }
    wv::ByteWriter w(buffer, WFS_MSG_MAX);
    w.u16le(uint16_t(g_sys.copy_num));
    w.u32le(uint32_t(g_sys.trace));
    w.u32le(uint32_t(g_sys.hb_interval));
    w.u32le(uint32_t(g_sys.switch_times));
    w.u32le(uint32_t(g_sys.switch_interval));
    w.u16le(g_sys.node_count);
    w.u16le(uint16_t(g_sys.read_copy_num));
    for (uint16_t i = 0; i < g_sys.node_count; ++i) {
        size_t len = strnlen(g_sys.hosts[i], WFS_HOST_MAX);
        w.bytes(g_sys.hosts[i], len);
        w.u8(0);
        w.u16le(g_sys.ports[i]);
    }
    // The writer's ok flag turns a message that would pass WFS_MSG_MAX into 0, so a result of 0
    // means nothing usable was written.
    return w.ok() ? uint32_t(w.pos()) : 0;
}

int32_t wfs_cfg_sys_unpack(const uint8_t *buffer, uint32_t len)
{
    if (buffer == nullptr) {
        return kBadMessage;
    }
    wv::ByteReader r(buffer, len);
    // Decodes into a local copy so g_sys changes only when the whole message passes every check.
    wfs_cfg_sys_t s{};
    s.copy_num = int16_t(r.u16le());
    s.trace = int32_t(r.u32le());
    s.hb_interval = int32_t(r.u32le());
    s.switch_times = int32_t(r.u32le());
    s.switch_interval = int32_t(r.u32le());
    s.node_count = r.u16le();
    s.read_copy_num = r.u16le();
    if (!r.ok() || s.node_count == 0 || s.node_count > WFS_MAX_NODES) {
        return kBadMessage;
    }
    for (uint16_t i = 0; i < s.node_count; ++i) {
        size_t n = 0;
        // A zero-length read returns the current position as the start of the host text without
        // advancing.
        const uint8_t *host = r.bytes(0);
        // Reads one byte at a time up to the zero terminator; n counts the text bytes before it.
        while (r.ok() && !r.at_end() && n <= WFS_HOST_MAX) {
            const uint8_t *c = r.bytes(1);
            if (*c == 0) {
                break;
            }
            ++n;
        }
        // Ended inside the message, within 64 bytes, not empty.
        if (!r.ok() || n == 0 || n > WFS_HOST_MAX || buffer[r.pos() - 1] != 0) {
            return kBadMessage;
        }
        memcpy(s.hosts[i], host, n);
        s.hosts[i][n] = '\0';
        s.ports[i] = r.u16le();
        if (!r.ok() || !in(s.ports[i], 1024, 65534)) {
            return kBadMessage;
        }
    }
    // The message must end exactly after the last port, and the shared values must lie in these
    // ranges.
    if (!r.at_end() || !in(uint16_t(s.copy_num), 1, 65534) || !in(s.trace, 0, 1) ||
        !in(s.switch_times, 1, 100000) || !in(s.switch_interval, 10, 100000) ||
        !in(s.read_copy_num, 1, 10)) {
        return kBadMessage;
    }
    g_sys = s;
    return 0;
}

} // extern "C"
