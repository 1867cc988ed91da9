// The MP site file mp.ini: its sites read through the common reader, the
// look-ups, the replacement with its write-back, and the message.
#include "wv/mp_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/codec.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/ini/ini_value_text.h"
#include "cfg_dll/misc/misc_internal.h"
#include "wv/aq_print.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_other.h"

namespace
{

using namespace wv::misc;

// The module's own MP record; any call or reader callback given a null record falls back to it,
// and mp_cfg_sys_init clears and refills it.
mp_cfg_sys_t g_mp;

// Longest value text add_in takes (256); its local buffers are one byte longer for the terminator.
constexpr size_t kValueMax = 256;

// A null record means the module's own g_mp.
mp_cfg_sys_t *sys_or_own(mp_cfg_sys_t *sys)
{
    return sys != nullptr ? sys : &g_mp;
}

// Appends a named site after three checks: the name is not empty and not over MP_CFG_NAME_MAX,
// there is room, and mp_cfg_find_by_name gives nothing. Each refusal is logged with the file path.
int32_t create_in(mp_cfg_sys_t *sys, const char *name, const char *path)
{
    // A null path is shown as an empty text in the messages.
    if (path == nullptr) {
        path = "";
    }
    if (name == nullptr || name[0] == '\0' || strlen(name) > MP_CFG_NAME_MAX) {
        tell(ELOG_ERROR, "[subname] is error in %s.\n", path);
        return EC_MP_BAD_NAME;
    }
    if (sys->site_num >= MP_CFG_MAX_SITES) {
        tell(ELOG_ERROR, "Too many mp config in %s.\n", path);
        return EC_MP_TOO_MANY;
    }
    if (mp_cfg_find_by_name(sys, name) != nullptr) {
        tell(ELOG_ERROR, "[%s] is duplicated in %s.\n", name, path);
        // -801 marks a duplicated section name.
        return -801;
    }
    // The count grows first, and the slot is then cleared, so nothing from an earlier use of the
    // slot stays.
    mp_site *s = &sys->sites[sys->site_num++];
    mp_cfg_inst_init(s);
    snprintf(s->name, sizeof s->name, "%s", name);
    return 0;
}

// Key lines go to the last site created. With no site yet, slot 0 is cleared and counted, and
// becomes the unnamed site that holds keys met before any section.
mp_site *current_in(mp_cfg_sys_t *sys)
{
    if (sys->site_num == 0) {
        mp_cfg_inst_init(&sys->sites[0]);
        sys->site_num = 1;
    }
    return &sys->sites[sys->site_num - 1];
}

// Takes three keys, in any letter case: MP_HOST and MP_PORT go to the current site, and
// MP_RECONN_TIMEOUT goes to the whole record; any other key gives kBadKey.
int32_t add_in(mp_cfg_sys_t *sys, const char *key, const char *value)
{
    if (key == nullptr || value == nullptr) {
        return kBadKey;
    }
    bool host = strcasecmp(key, "MP_HOST") == 0;
    bool port = strcasecmp(key, "MP_PORT") == 0;
    bool timeout = strcasecmp(key, "MP_RECONN_TIMEOUT") == 0;
    if (!host && !port && !timeout) {
        return kBadKey;
    }
    size_t len = strlen(value);
    // At most 256 characters, so the copies below fit their kValueMax + 1 byte buffers.
    if (len > kValueMax) {
        return kBadValue;
    }
    if (host) {
        char h[kValueMax + 1];
        // A valid bracketed IPv6 address loses its brackets, e.g. "[::1]" becomes "::1"; any other
        // text is copied as it is.
        mp_cfg_ipv6_format(value, uint32_t(len), h);
        // The length is checked after the brackets are stripped, so a bracketed address one or two
        // characters over the limit still fits.
        if (strlen(h) > MP_CFG_HOST_MAX) {
            return kBadValue;
        }
        // Cleared whole, so that a second MP_HOST leaves nothing of the first.
        mp_site *site = current_in(sys);
        memset(site->host, 0, sizeof site->host);
        memcpy(site->host, h, strlen(h));
        return 0;
    }
    char num[kValueMax + 1];
    // Copied because read_u32 trims trailing blanks in place and the value given is const.
    memcpy(num, value, len + 1);
    uint32_t v = 0;
    bool is_num = read_u32(num, &v);
    if (port) {
        if (!is_num) {
            return kBadValue;
        }
        // Only 1024 to 65534 is taken: "80" gives EC_MP_BAD_PORT, while "0x1F90" reads as 8080 and
        // is stored.
        if (v < 1024 || v > 65534) {
            return EC_MP_BAD_PORT;
        }
        current_in(sys)->port = uint16_t(v);
        return 0;
    }
    if (!is_num) {
        return kBadValue;
    }
    // A timeout of 0 is stored as 1.
    sys->reconn_timeout = v == 0 ? 1 : v;
    return 0;
}

// Builds the whole mp.ini text from a record: the timeout line first, then each site in slot
// order.
std::string file_text(const mp_cfg_sys_t &sys)
{
    std::string text;
    char line[kValueMax + 64];
    // The timeout is not written for the values 0xFFFFFFFE and 0xFFFFFFFF, so the file leaves the
    // key out for them.
    if (sys.reconn_timeout != 0xFFFFFFFEu && sys.reconn_timeout != 0xFFFFFFFFu) {
        snprintf(line, sizeof line, "MP_RECONN_TIMEOUT       = %u\n", sys.reconn_timeout);
        text += line;
    }
    for (uint32_t i = 0; i < sys.site_num; ++i) {
        const mp_site &s = sys.sites[i];
        // The unnamed first site is the one of keys before any section, and
        // is written so; keys not set are left out, so the file reads back.
        if (i > 0 || s.name[0] != '\0') {
            // strnlen bounds the name in case the field holds no terminator.
            text += "\n[" + std::string(s.name, strnlen(s.name, sizeof s.name)) + "]\n";
        }
        // Always written (an empty one quoted): an unnamed site exists in the
        // file only through its keys.
        std::string host(s.host, strnlen(s.host, sizeof s.host));
        // An empty host is written quoted: an unquoted empty value reads as
        // no line at all.
        text += "MP_HOST                 = " +
                (host.empty() ? std::string("''") : ini_value_text(host.c_str())) + "\n";
        // A port of 0 is not written, so the key stays absent.
        if (s.port != 0) {
            snprintf(line, sizeof line, "MP_PORT                 = %d\n", int(s.port));
            text += line;
        }
    }
    return text;
}

// Reader callback for a section line. On success it hands back the new site as the object, and
// null otherwise.
int32_t cb_create(sess_ctx *, void *dest, const char *name, void **object, void **,
                  const char *path)
{
    mp_cfg_sys_t *sys = sys_or_own(static_cast<mp_cfg_sys_t *>(dest));
    int32_t rc = create_in(sys, name, path);
    *object = rc >= 0 ? &sys->sites[sys->site_num - 1] : nullptr;
    return rc;
}

// Reader callback for a key line; the record is the reader's dest, or g_mp.
int32_t cb_add(sess_ctx *, void *dest, void *, void *, const char *key, const char *value,
               const char *)
{
    return add_in(sys_or_own(static_cast<mp_cfg_sys_t *>(dest)), key, value);
}

// Hook kept in ini_ext that reloads mp.ini from the default path.
int32_t store_mp_init(sess_ctx *sess)
{
    return mp_cfg_sys_init(sess, nullptr);
}

// Registered when the library is loaded, so that the parameter load reads
// mp.ini without knowing this module.
const bool g_registered = [] {
    // Only create and add are set for the MP kind; the reader routes mp.ini lines through them.
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_MP);
    cb->create = cb_create;
    cb->add = cb_add;
    ini_ext.mp_init = store_mp_init;
    return true;
}();

} // namespace

extern "C" {

// Resets g_mp and sets the timeout to MP_CFG_RECONN_UNSET, so that a file without the key keeps
// that value. It then reads the file with g_mp as the reader's dest and returns the reader's
// result.
int32_t mp_cfg_sys_init(sess_ctx *sess, const char *path)
{
    (void)g_registered;
    // Cleared before the path check, so a refused path leaves an empty record.
    memset(&g_mp, 0, sizeof g_mp);
    g_mp.reconn_timeout = MP_CFG_RECONN_UNSET;
    std::string file = file_path(path, "mp.ini");
    if (file.empty()) {
        return kBadValue;
    }
    return ini_read_other_info_for_posix_low(sess, file.c_str(), OTHER_INI_MP, &g_mp);
}

// Returns the live record without taking the lock; mp_cfg_sys_get2 gives a consistent copy.
mp_cfg_sys_t *mp_cfg_sys_get(void)
{
    return &g_mp;
}

// Copies under ini_enter/ini_leave, the lock that mp_cfg_sys_refresh holds while it replaces g_mp.
// A null destination is simply ignored.
int32_t mp_cfg_sys_get2(void *, mp_cfg_sys_t *dst)
{
    if (dst == nullptr) {
        return 0;
    }
    ini_enter();
    *dst = g_mp;
    ini_leave();
    return 0;
}

mp_site *mp_cfg_get(uint32_t index)
{
    return index < g_mp.site_num && index < MP_CFG_MAX_SITES ? &g_mp.sites[index] : nullptr;
}

// Can create the unnamed slot 0 when no site exists yet.
mp_site *mp_cfg_get_curr_inst(void)
{
    return current_in(&g_mp);
}

uint32_t mp_cfg_get_reconn_timeout(void)
{
    return g_mp.reconn_timeout;
}

// Scans the used slots, capped at the array size. Names are compared over the whole field without
// regard to case, and a name over MP_CFG_NAME_MAX never matches. The scan stops at the first
// unnamed slot, and returns that slot only when empty_slot is nonzero.
mp_site *mp_cfg_find_by_name_ex(mp_cfg_sys_t *sys, const char *name, int32_t empty_slot)
{
    sys = sys_or_own(sys);
    if (name == nullptr) {
        return nullptr;
    }
    uint32_t n = sys->site_num < MP_CFG_MAX_SITES ? sys->site_num : MP_CFG_MAX_SITES;
    for (uint32_t i = 0; i < n; ++i) {
        mp_site *s = &sys->sites[i];
        if (s->name[0] == '\0') {
            return empty_slot != 0 ? s : nullptr;
        }
        if (strncasecmp(s->name, name, sizeof s->name) == 0 && strlen(name) <= MP_CFG_NAME_MAX) {
            return s;
        }
    }
    return nullptr;
}

mp_site *mp_cfg_find_by_name(mp_cfg_sys_t *sys, const char *name)
{
    return mp_cfg_find_by_name_ex(sys, name, 1);
}

void mp_cfg_inst_init(mp_site *site)
{
    if (site != nullptr) {
        memset(site, 0, sizeof *site);
    }
}

int32_t mp_cfg_inst_create(const char *name, const char *path)
{
    return create_in(&g_mp, name, path);
}

int32_t mp_cfg_add_value(const char *key, const char *value)
{
    return add_in(&g_mp, key, value);
}

// Adds a complete site in one call, with no duplicate check; a bad name or host gives kBadValue.
int32_t mp_cfg_inst_create2(mp_cfg_sys_t *sys, const char *name, const char *host, uint16_t port)
{
    sys = sys_or_own(sys);
    if (name == nullptr || host == nullptr || name[0] == '\0' || strlen(name) > MP_CFG_NAME_MAX ||
        strlen(host) > MP_CFG_HOST_MAX) {
        return kBadValue;
    }
    if (sys->site_num >= MP_CFG_MAX_SITES) {
        return EC_MP_TOO_MANY;
    }
    mp_site *s = &sys->sites[sys->site_num++];
    mp_cfg_inst_init(s);
    snprintf(s->name, sizeof s->name, "%s", name);
    snprintf(s->host, sizeof s->host, "%s", host);
    s->port = port;
    return 0;
}

// Returns 1 when brackets were stripped and 0 otherwise. dst needs room for len + 1 bytes.
// Example: "[fe80::1]" gives "fe80::1" and 1, while "[host]" fails validation and is copied with
// its brackets.
int32_t mp_cfg_ipv6_format(const char *text, uint32_t len, char *dst)
{
    if (dst == nullptr) {
        return 0;
    }
    if (text == nullptr) {
        dst[0] = '\0';
        return 0;
    }
    // len is cut to the real text length, so reading never passes the terminator.
    len = uint32_t(strnlen(text, len));
    if (len >= 2 && text[0] == '[' && text[len - 1] == ']') {
        std::string inner(text + 1, len - 2);
        if (ipv6_validate(inner.c_str()) != 0) {
            memcpy(dst, inner.data(), inner.size());
            dst[inner.size()] = '\0';
            return 1;
        }
    }
    memcpy(dst, text, len);
    dst[len] = '\0';
    return 0;
}

// Replaces g_mp with the caller's record under the lock and, when write is nonzero, rewrites
// mp.ini from it. The new record stays in force even when the write fails.
int32_t mp_cfg_sys_refresh(void *, const mp_cfg_sys_t *sys, int32_t write)
{
    // Checked before anything changes.
    if (sys == nullptr || sys->site_num > MP_CFG_MAX_SITES) {
        return kBadValue;
    }
    // Only the first site may go without a name: a later one could not be
    // told from the site before it in the file.
    for (uint32_t i = 1; i < sys->site_num; ++i) {
        if (sys->sites[i].name[0] == '\0') {
            return kBadValue;
        }
    }
    elog_report_ex(ELOG_INFO, "mp_cfg_sys_refresh refresh mp.ini");
    aq_printf_inner("mp_cfg_sys_refresh refresh mp.ini\n");
    ini_enter();
    g_mp = *sys;
    // The texts are kept terminated whatever the caller's record held.
    for (mp_site &s : g_mp.sites) {
        s.name[MP_CFG_NAME_MAX] = '\0';
        s.host[MP_CFG_HOST_MAX] = '\0';
    }
    int32_t rc = 0;
    if (write != 0) {
        std::string text = file_text(g_mp);
        std::string path = file_path(nullptr, "mp.ini");
        // The whole text goes to ini_file_replace. INI_REPLACE_NO_TEMP maps to EC_MP_WRITE_OPEN,
        // and any other failure to EC_MP_WRITE_FAIL.
        rc = ini_file_replace(path.c_str(), text.data(), text.size());
        if (rc != 0) {
            rc = rc == INI_REPLACE_NO_TEMP ? EC_MP_WRITE_OPEN : EC_MP_WRITE_FAIL;
        }
    }
    ini_leave();
    return rc;
}

// Little-endian layout: a u32 timeout and a u16 site count, then for each site a u16 length with
// the name, a u16 length with the host, and a u16 port. One site "a" with host "h" takes
// 4+2+2+1+2+1+2 = 14 bytes. A null buf only returns the size, so a caller can size its buffer
// first.
uint32_t mp_cfg_sys_encode(const mp_cfg_sys_t *sys, uint8_t *buf)
{
    if (sys == nullptr) {
        sys = &g_mp;
    }
    // Built whole, then copied: at most MP_CFG_MSG_MAX bytes by construction.
    std::string out;
    auto put16 = [&out](uint16_t v) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    };
    uint16_t n = sys->site_num < MP_CFG_MAX_SITES ? sys->site_num : MP_CFG_MAX_SITES;
    for (int shift = 0; shift < 32; shift += 8) {
        out += char((sys->reconn_timeout >> shift) & 0xFF);
    }
    put16(n);
    for (uint16_t i = 0; i < n; ++i) {
        const mp_site &s = sys->sites[i];
        // Lengths are capped at the field maxima, so a field without a terminator stays bounded.
        size_t nl = strnlen(s.name, MP_CFG_NAME_MAX);
        size_t hl = strnlen(s.host, MP_CFG_HOST_MAX);
        put16(uint16_t(nl));
        out.append(s.name, nl);
        put16(uint16_t(hl));
        out.append(s.host, hl);
        put16(s.port);
    }
    if (buf != nullptr) {
        memcpy(buf, out.data(), out.size());
    }
    return uint32_t(out.size());
}

// Parses into a local record and copies it to sys only when the whole message is valid and used
// up, so a bad message leaves sys unchanged. A timeout of 0 becomes 1, as in add_in.
int32_t mp_cfg_sys_decode(mp_cfg_sys_t *sys, const uint8_t *msg, uint32_t len)
{
    if (sys == nullptr) {
        sys = &g_mp;
    }
    wv::ByteReader r(msg, len);
    mp_cfg_sys_t got;
    memset(&got, 0, sizeof got);
    got.reconn_timeout = r.u32le();
    if (got.reconn_timeout == 0) {
        got.reconn_timeout = 1;
    }
    got.site_num = r.u16le();
    // Too many sites fails the reader, and the loop is never entered.
    if (got.site_num > MP_CFG_MAX_SITES) {
        r.fail();
    }
    for (uint16_t i = 0; r.ok() && i < got.site_num; ++i) {
        mp_site &s = got.sites[i];
        std::string_view name = r.text16le();
        std::string_view host = r.text16le();
        s.port = r.u16le();
        // A zero byte inside would shorten the text without a trace; a cut
        // message leaves nothing to copy.
        if (!r.ok() || name.size() > MP_CFG_NAME_MAX || host.size() > MP_CFG_HOST_MAX ||
            name.find('\0') != std::string_view::npos ||
            host.find('\0') != std::string_view::npos) {
            r.fail();
            break;
        }
        memcpy(s.name, name.data(), name.size());
        memcpy(s.host, host.data(), host.size());
    }
    // Trailing bytes also refuse the message.
    if (!r.ok() || !r.at_end()) {
        return EC_MP_BAD_MSG;
    }
    *sys = got;
    return 0;
}

} // extern "C"
