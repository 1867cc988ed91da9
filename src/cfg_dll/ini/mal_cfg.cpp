// The mail-system sites of wvmal.ini. Lock order: the parameter lock may be
// held while the mail lock is taken, never the reverse; so validation under
// the mail lock (additions) never stores a parameter.
#include "wv/mal_cfg.h"

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>

#include "cfg_dll/ini/ini_internal.h"
#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/ini/ini_value_text.h"
#include "wv/comm.h"
#include "wv/elog.h"
#include "wv/ini_other.h"

namespace
{

// Holds the single mail-site table read from wvmal.ini, together with its global settings and the
// mutex that guards it. g_sys is the one table every exported function reads or changes. Loading
// goes from mal_cfg_sys_init through the reader callbacks (mal_cfg_create, then mal_cfg_add_value
// and store_value for each key) to validate, which checks the sites against each other and against
// wv.ini parameters. At run time the same table is extended or shrunk by mal_cfg_sys_add_low and
// mal_cfg_sys_del, which validate and rewrite the file while holding the mail lock. A small state
// word gates those changes: mal_cfg_try_config claims it and mal_cfg_reset_config releases it.
mal_cfg_sys_t g_sys;
// Set once the mutex in g_sys.lock exists. Functions that may run before that point test it so
// that they skip the enter and exit calls.
bool g_lock_made = false;

void say(const char *fmt, ...) WV_PRINTF(1, 2);

// Standard error and the event log at ERROR.
void say(const char *fmt, ...)
{
    // A message longer than 1023 characters is cut to fit this buffer.
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    ini_reader_report(ELOG_ERROR, text);
}

// A validation failure: reported, and formatted into msg without the newline.
int32_t vfail(char *msg, int32_t code, const char *fmt, ...) WV_PRINTF(3, 4);

// The event log receives the text with its newline. The caller's msg gets at most MAL_CFG_MSG_LEN
// bytes and loses only one trailing newline. The code passed in is returned unchanged, so callers
// can write return vfail(...).
int32_t vfail(char *msg, int32_t code, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    ini_reader_report(ELOG_ERROR, text);
    if (msg != nullptr) {
        size_t n = strlen(text);
        if (n > 0 && text[n - 1] == '\n') {
            text[n - 1] = '\0';
        }
        snprintf(msg, MAL_CFG_MSG_LEN, "%s", text);
    }
    return code;
}

void to_upper(char *s)
{
    // Only ASCII a to z are changed; other bytes are left as they are.
    for (; *s != '\0'; ++s) {
        if (*s >= 'a' && *s <= 'z') {
            *s = char(*s - 'a' + 'A');
        }
    }
}

// An address with its IPv6 brackets removed; false when it does not fit.
bool copy_host(char *dst, size_t cap, const char *src)
{
    // Example: "[fe80::1]" is stored as "fe80::1". Only one outer pair is removed, so "[[x]]"
    // becomes "[x]". With cap 65, at most 64 characters fit after stripping.
    size_t n = strlen(src);
    if (n >= 2 && src[0] == '[' && src[n - 1] == ']') {
        ++src;
        n -= 2;
    }
    if (n >= cap) {
        return false;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

// Removes spaces only, and only at the two ends; tabs stay. Example: "  ab " becomes "ab".
void trim(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') {
        s[--n] = '\0';
    }
    size_t lead = 0;
    while (s[lead] == ' ') {
        ++lead;
    }
    // The move includes the terminator, hence the +1. On an all-space string n is 0 and lead is 0,
    // so the string stays empty.
    memmove(s, s + lead, n - lead + 1);
}

// Accepted run-time ports are 1024 through 65534. The reader uses the per-key minimum and maximum
// instead.
bool is_port(uint32_t v)
{
    return v >= 1024 && v <= 65534;
}

bool eq(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

// Returns -1 when no site has been recognised as this instance.
int32_t self_seqno_low(const mal_cfg_sys_t *s)
{
    return s->self != nullptr ? s->self->seqno : -1;
}

// Most defaults are fixed numbers. The thread flag, buffer size, pool size and leak check come
// from the current wv.ini parameters.
void set_globals_default(mal_cfg_sys_t *s)
{
    s->check_interval = 30;
    s->conn_fail_interval = 10;
    s->login_timeout = 15;
    s->uthr_flag = int32_t(ini_cur_u32(WVINI_IDX_MAL_UTHR_FLAG));
    s->combin_buf_size = 0;
    s->send_threshold = 2048;
    s->check_timeout = 0;
    s->check_ip[0] = '\0';
    s->sys_buf_size = 0;
    s->buf_size = int32_t(ini_cur_u32(WVINI_IDX_MAIL_BUF_SIZE));
    s->vpool_size = int32_t(ini_cur_u32(WVINI_IDX_MAIL_VPOOL_SIZE));
    s->compress_level = 0;
    s->temp_path[0] = '\0';
    s->leak_check = int32_t(ini_cur_u32(WVINI_IDX_MAL_LEAK_CHECK));
    s->message_check = 0;
    s->msg_encrypt = 0;
    s->use_rdma = 0;
    s->rdma_n_tsk = 10;
}

// Rows listed here belong to a site section. Any other row is a global key, which
// mal_cfg_add_value accepts outside a section.
bool global_key(int32_t row)
{
    switch (row) {
    case 0:  // MAL_INST_NAME
    case 1:  // MAL_HOST
    case 2:  // MAL_PORT
    case 8:  // MAL_INST_HOST
    case 9:  // MAL_INST_PORT
    case 18: // MAL_DW_PORT
    case 19: // MAL_LINK_MAGIC
    case 22: // MAL_INST_DW_PORT
        return false;
    default:
        return true;
    }
}

// The four port rows: store_value accepts 0 for them even below the key's minimum, so a port can
// be left unset.
bool port_key(int32_t row)
{
    return row == 2 || row == 9 || row == 18 || row == 22;
}

// Stores one key's value into the site cur or into the globals, chosen by its row in
// other_ini_alter_array. Numeric kinds (kind 0) are parsed and range-checked first, and v stays 0
// for text kinds. Returns 0, or -803 or -801 after reporting.
int32_t store_value(mal_cfg_sys_t *s, mal_cfg *cur, int32_t row, const char *key, const char *value,
                    const char *path)
{
    const other_ini_info *info = &other_ini_alter_array[row];
    uint32_t v = 0;
    if (info->kind == 0) {
        char num[129];
        snprintf(num, sizeof num, "%s", value);
        if (!ini_is_integer(num)) {
            say("Value of [%s] is invalid in [%s]!\n", key, path);
            return -803;
        }
        // Base 0: 0x is hexadecimal, a leading 0 octal. A number beyond 32
        // bits is refused rather than cut to its low bits.
        errno = 0;
        unsigned long long wide = strtoull(num, nullptr, 0);
        if (errno != 0 || wide > 0xFFFFFFFFull) {
            say("Value of [%s] is invalid in [%s]!\n", key, path);
            return -803;
        }
        v = uint32_t(wide);
        // The comparison is done in 64 bits so that a full 32-bit value is compared against the
        // signed limits without wrapping.
        bool in_range = int64_t(v) >= info->min && int64_t(v) <= info->max;
        if (!in_range && !(port_key(row) && v == 0)) {
            say("Value of [%s] is invalid in [%s]!\n", key, path);
            return -803;
        }
    }
    switch (row) {
    case 0: {
        // The instance-name lookup is case-insensitive, and finding cur itself is allowed, so
        // repeating the key in the same section only overwrites it.
        mal_cfg *other = mal_cfg_sys_find_inst(s, value);
        if (other != nullptr && other != cur) {
            say("MAL_INST_NAME:[%s] is duplicated in [%s]!\n", value, path);
            return -801;
        }
        snprintf(cur->inst_name, sizeof cur->inst_name, "%s", value);
        to_upper(cur->inst_name);
        // Recognition of this instance happens as soon as the name is stored, so s->self points
        // into the array during the read.
        if (mal_cfg_is_self(cur)) {
            s->self = cur;
        }
        break;
    }
    case 1:
    case 8:
        // The site's fields hold 64 characters: a longer address is refused,
        // never cut.
        if (!copy_host(row == 1 ? cur->mal_host : cur->inst_host, 65, value)) {
            say("Value of [%s] is invalid in [%s]!\n", key, path);
            return -803;
        }
        break;
    case 24:
        if (!copy_host(s->check_ip, sizeof s->check_ip, value)) {
            say("Value of [%s] is invalid in [%s]!\n", key, path);
            return -803;
        }
        break;
    case 15:
        snprintf(s->temp_path, sizeof s->temp_path, "%s", value);
        break;
    case 2:
        cur->mal_port = uint16_t(v);
        break;
    case 9:
        cur->inst_port = uint16_t(v);
        break;
    case 18:
        cur->dw_port = uint16_t(v);
        break;
    case 19:
        cur->link_magic = uint16_t(v);
        break;
    case 22:
        cur->inst_dw_port = uint16_t(v);
        break;
    case 3:
        // An interval of 1 or 2 is raised to 3. Example: 2 stores 3, while 0 and 5 are kept.
        s->check_interval = int32_t(v == 1 || v == 2 ? 3 : v);
        break;
    case 4:
        // While RDMA is on, combining is off (0). Otherwise a size from 1 to 127 is raised to 128;
        // for example, 100 stores 128.
        s->combin_buf_size = s->use_rdma != 0 ? 0 : int32_t(v >= 1 && v <= 127 ? 128 : v);
        break;
    case 5:
        s->send_threshold = int32_t(v);
        break;
    case 6:
        s->conn_fail_interval = int32_t(v);
        break;
    case 7:
        s->compress_level = uint8_t(v);
        break;
    case 10:
        s->login_timeout = int32_t(v);
        break;
    case 11:
        s->uthr_flag = int32_t(v);
        break;
    case 12:
        s->buf_size = int32_t(v);
        break;
    case 13:
        s->vpool_size = int32_t(v);
        break;
    case 14:
        s->sys_buf_size = int32_t(v);
        break;
    case 16:
        s->leak_check = int32_t(v);
        break;
    case 17:
        s->message_check = uint8_t(v);
        break;
    case 20:
        s->use_rdma = int32_t(v);
        // Zeroing here as well as in row 4 makes the result independent of key order: MAL_USE_RDMA
        // may come before or after MAL_COMBIN_BUF_SIZE.
        if (v != 0) {
            s->combin_buf_size = 0;
        }
        break;
    case 21:
        s->rdma_n_tsk = int32_t(v);
        break;
    case 23:
        s->check_timeout = int32_t(v);
        break;
    case 25:
        s->msg_encrypt = int32_t(v);
        break;
    default:
        break;
    }
    return 0;
}

// The reader's callbacks of kind 1.
int32_t reader_create(sess_ctx *, void *dest, const char *name, void **obj, void **obj2,
                      const char *path)
{
    // dest is the table being filled, passed through from the reader. obj receives the new site
    // for the section's later keys, and obj2 is unused.
    mal_cfg *cur = nullptr;
    int32_t rc = mal_cfg_create(name, &cur, static_cast<mal_cfg_sys_t *>(dest), path);
    *obj = cur;
    *obj2 = nullptr;
    return rc;
}

// obj is the current section's site, or null for keys before any section, which mal_cfg_add_value
// limits to global keys.
int32_t reader_add(sess_ctx *, void *dest, void *obj, void *, const char *key, const char *value,
                   const char *path)
{
    return mal_cfg_add_value(static_cast<mal_cfg_sys_t *>(dest), static_cast<mal_cfg *>(obj), key,
                             value, path);
}

// Installs the callbacks the generic reader uses for OTHER_INI_MAL. This is called again before
// each load so that they are in place when the file is read.
void register_reader()
{
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_MAL);
    cb->create = reader_create;
    cb->add = reader_add;
}

// The reader is registered on every call, but the mutex is created only when g_lock_made is false.
void make_lock()
{
    register_reader();
    if (!g_lock_made) {
        os_mutex2_create(&g_sys.lock);
        g_lock_made = true;
    }
}

// Every site's ports, in the order the address check takes them.
struct PortSet {
    // Ordered as the labels array in validate, so index a names the field in the error text.
    uint16_t p[4];
};
PortSet ports_of(const mal_cfg &c)
{
    return PortSet{{c.mal_port, c.inst_port, c.dw_port, c.inst_dw_port}};
}

// Checks the whole table and fills in derived values: inst_host from mal_host, self's inst_dw_port
// from dw_port, seqno, magic_flag, sys_buf_size and temp_path. The result is 0 or the first error,
// with msg set by vfail. self_check 1 also checks this instance's site against wv.ini. load_path
// is false when the caller holds the mail lock; the dw_port parameter is stored only when it is
// true.
int32_t validate(sess_ctx *sess, mal_cfg_sys_t *s, int32_t self_check, const char *file, char *msg,
                 bool load_path)
{
    uint32_t mal_ini = ini_cur_u32(WVINI_IDX_MAL_INI);
    // An empty table is an error only when the MAL_INI parameter is set or the caller asked for
    // the self check.
    if (s->count == 0) {
        if (mal_ini != 0 || self_check == 1) {
            return vfail(msg, -9501, "no mal configured in %s\n", file);
        }
        return 0;
    }
    for (uint32_t k = 0; k < s->count; ++k) {
        const mal_cfg &c = s->sites[k];
        for (const char *h : {c.mal_host, c.inst_host}) {
            // Every non-empty address of every site is checked, both the mail and the instance
            // address.
            if (h[0] != '\0' && comm_is_special_local_ip(h) != 0) {
                return vfail(msg, -2158, "can't use special ip address: %s\n", h);
            }
        }
    }
    uint32_t port_num = ini_cur_u32(WVINI_IDX_PORT_NUM);
    uint32_t dw_port = ini_cur_u32(WVINI_IDX_DW_PORT);
    if (self_check == 1) {
        mal_cfg *me = s->self;
        const char *inst = global_ini_info.p.instance_name;
        if (me == nullptr) {
            return vfail(msg, -9501, "self instance(%s) not found in %s\n", inst, file);
        }
        if (me->mal_port == 0 || me->mal_host[0] == '\0') {
            return vfail(msg, -9501,
                         "self instance(%s) not configured MAL_HOST or MAL_PORT in %s\n", inst,
                         file);
        }
        if (me->inst_host[0] != '\0') {
            // This comparison applies only when the instance address is configured; otherwise the
            // instance port is not compared with port_num.
            if (me->inst_port != port_num) {
                return vfail(msg, -803,
                             "%s mal_inst_port[%d] in %s not equal with port_num[%d] in wv.ini or "
                             "WCR_EP_PORT in wvwcr_cfg.ini\n",
                             me->name, me->inst_port, file, int32_t(port_num));
            }
            const char *listen = global_ini_info.p.listen_ip;
            if (listen[0] != '\0' && !eq(me->inst_host, listen)) {
                return vfail(msg, -803,
                             "%s mal_inst_host[%s] in %s not equal with listen_ip[%s] in wv.ini\n",
                             me->name, me->inst_host, file, listen);
            }
        }
        if (me->inst_dw_port != 0 && dw_port != 0 && me->inst_dw_port != dw_port) {
            return vfail(msg, -803,
                         "%s mal_inst_dw_port[%d] in %s not equal with dw_port[%d] in wv.ini\n",
                         me->name, me->inst_dw_port, file, int32_t(dw_port));
        }
        // Only an information message: the port is still accepted when arch_flag is 0.
        if ((me->inst_dw_port != 0 || dw_port != 0) && ini_cur_u32(WVINI_IDX_ARCH_INI) == 0) {
            char text[512];
            snprintf(text, sizeof text,
                     "MAL_INST_DW_PORT has been configured in self mal %s, but arch_flag = 0\n",
                     me->name);
            ini_reader_report(ELOG_INFO, text);
        }
        if (me->inst_dw_port != 0 && dw_port == 0 && ini_cur_u32(WVINI_IDX_ARCH_INI) != 0 &&
            mal_ini != 0) {
            // Only while loading: the mail lock is not held there, so the
            // parameter lock may be taken.
            if (load_path) {
                ini_set_value(WVINI_IDX_DW_PORT, me->inst_dw_port);
                dw_port = me->inst_dw_port;
            }
        } else if (me->inst_dw_port == 0 && dw_port != 0) {
            // The reverse direction: the self site takes wv.ini's dw_port when it set none of its
            // own.
            me->inst_dw_port = uint16_t(dw_port);
        }
    }
    for (uint32_t k = 0; k < s->count; ++k) {
        mal_cfg &c = s->sites[k];
        // A site with a mail address and an instance port but no instance address uses its mail
        // address for both. The whole 65-byte field is copied, terminator included.
        if (c.mal_port != 0 && c.mal_host[0] != '\0' && c.inst_port != 0 &&
            c.inst_host[0] == '\0') {
            memcpy(c.inst_host, c.mal_host, sizeof c.inst_host);
        }
    }
    static const char *const labels[4] = {"mal_port", "inst_port", "dw_port", "inst_dw_port"};
    uint16_t magic0 = 0;
    for (uint32_t k = 0; k < s->count; ++k) {
        mal_cfg &c = s->sites[k];
        // Sequence numbers are renumbered to array positions on every check, so they stay dense
        // after additions and deletions.
        c.seqno = uint16_t(k);
        int32_t rc = mal_cfg_check_has_same_port(sess, &c, file);
        if (rc < 0) {
            if (msg != nullptr) {
                snprintf(msg, MAL_CFG_MSG_LEN, "repeat port value in %s", c.name);
            }
            return rc;
        }
        // magic_flag is set when any site's link magic differs from the first site's. It is never
        // cleared here; mal_cfg_sys_init resets it.
        if (k == 0) {
            magic0 = c.link_magic;
        } else if (c.link_magic != magic0) {
            s->magic_flag = 1;
        }
        if (c.inst_name[0] == '\0') {
            return vfail(msg, -803, "MAL_INST_NAME not configured in %s\n", c.name);
        }
        // The mail port is compared with wv.ini's port_num only for the site whose instance name
        // matches this instance.
        if (eq(c.inst_name, global_ini_info.p.instance_name) && c.mal_port == port_num) {
            return vfail(msg, -803,
                         "%s mal_port[%d] in %s cannot be same with instance port_num[%d] in "
                         "wv.ini\n",
                         c.name, c.mal_port, file, int32_t(port_num));
        }
        for (uint32_t j = k + 1; j < s->count; ++j) {
            const mal_cfg &d = s->sites[j];
            if (eq(c.name, d.name)) {
                return vfail(msg, -803, "has same mal name %s in %s\n", c.name, file);
            }
            if (eq(c.inst_name, d.inst_name)) {
                return vfail(msg, -803, "has same mal_inst_name %s in %s\n", c.inst_name, file);
            }
            // Name clashes are checked for every pair. Address and port clashes are checked only
            // when c has both a mail address and a mail port.
            if (c.mal_port == 0 || c.mal_host[0] == '\0') {
                continue;
            }
            // Two sites share a machine when any address of one equals an address of the other,
            // ignoring case. Only then are their ports compared.
            bool shared =
                eq(c.mal_host, d.mal_host) ||
                (c.inst_host[0] != '\0' && eq(c.inst_host, d.mal_host)) ||
                (d.inst_host[0] != '\0' && eq(c.mal_host, d.inst_host)) ||
                (c.inst_port != 0 && c.inst_host[0] != '\0' && eq(c.inst_host, d.inst_host));
            if (!shared) {
                continue;
            }
            PortSet mine = ports_of(c), theirs = ports_of(d);
            // Each non-zero port of c is compared with all four ports of d. Example: c's dw_port
            // 6000 against d's inst_port 6000 fails. A zero in d cannot match, because zeros in c
            // are skipped.
            for (int a = 0; a < 4; ++a) {
                if (mine.p[a] == 0) {
                    continue;
                }
                for (int b = 0; b < 4; ++b) {
                    if (mine.p[a] == theirs.p[b]) {
                        return vfail(msg, -803,
                                     "mal_name '%s' and mal_name '%s' have same ip and %s:%d in "
                                     "mal_name '%s' is same to port %d in mal_name '%s' in %s!\n",
                                     c.name, d.name, labels[a], mine.p[a], c.name, theirs.p[b],
                                     d.name, file);
                    }
                }
            }
        }
    }
    bool any_magic = false;
    // If any site sets a link magic, every site must have an instance address.
    for (uint32_t k = 0; k < s->count; ++k) {
        any_magic = any_magic || s->sites[k].link_magic != 0;
    }
    if (any_magic) {
        for (uint32_t k = 0; k < s->count; ++k) {
            if (s->sites[k].inst_host[0] == '\0') {
                return vfail(msg, -803,
                             "%s mal_inst_host not configured when mal_link_magic set in %s\n",
                             s->sites[k].name, file);
            }
        }
    }
    // A system buffer size of 0 is left at 0. A non-zero one below buf_size is raised to it; for
    // example, 10 with buf_size 50 stores 50.
    if (s->sys_buf_size != 0 && s->sys_buf_size < s->buf_size) {
        s->sys_buf_size = s->buf_size;
    }
    if (s->temp_path[0] != '\0') {
        struct stat st;
        // When the path is missing or is not a directory, creating it is tried once. If that fails
        // the path is dropped rather than reported, and later readers see an empty temp path.
        if (stat(s->temp_path, &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (mkdir(s->temp_path, 0750) != 0) {
                s->temp_path[0] = '\0';
            }
        }
    }
    return 0;
}

// Site data stays in the array; only the count and the self pointer are reset, so look-ups see no
// sites.
void clear_low(mal_cfg_sys_t *s)
{
    s->count = 0;
    s->self = nullptr;
}

// An address in the form copy_host gives back unchanged: it takes one pair
// of brackets off, so a stored address that still has a pair round it gets
// another.
std::string host_text(const char *host)
{
    // Example: a stored "[a]" is written as "[[a]]", which copy_host reads back as "[a]". A plain
    // "fe80::1" is written unchanged and reads back unchanged.
    size_t n = strlen(host);
    std::string h = n >= 2 && host[0] == '[' && host[n - 1] == ']' ? "[" + std::string(host) + "]"
                                                                   : std::string(host);
    return ini_value_text(h.c_str());
}

// One site's lines. Texts go through the quoting the reader undoes, so that
// a value such as a lone quote reads back as written; an empty text would
// read back as an invalid value, so its line is left out.
std::string site_text(const mal_cfg &c)
{
    std::string t;
    char line[512];
    auto add = [&](const char *fmt, auto... v) {
        // Each formatted line is limited to 511 characters by the buffer.
        snprintf(line, sizeof line, fmt, v...);
        t += line;
    };
    auto add_text = [&](const char *fmt, const char *v) {
        if (v[0] != '\0') {
            add(fmt, ini_value_text(v).c_str());
        }
    };
    // Port and magic lines are written even when zero. store_value accepts 0 for the four port
    // rows on reading.
    add("\n[%s]\n", c.name);
    add_text("    MAL_INST_NAME    = %s\n", c.inst_name);
    if (c.mal_host[0] != '\0') {
        add("    MAL_HOST         = %s\n", host_text(c.mal_host).c_str());
    }
    add("    MAL_PORT         = %d\n", c.mal_port);
    // The reader takes an instance port without an instance address (no
    // mail host lent it one): its line is written too, or the port would be
    // lost on the next read.
    if (c.inst_host[0] != '\0' || c.inst_port != 0) {
        if (c.inst_host[0] != '\0') {
            add("    MAL_INST_HOST    = %s\n", host_text(c.inst_host).c_str());
        }
        add("    MAL_INST_PORT    = %d\n", c.inst_port);
    }
    add("    MAL_DW_PORT      = %d\n", c.dw_port);
    add("    MAL_LINK_MAGIC   = %d\n", c.link_magic);
    add("    MAL_INST_DW_PORT = %d\n", c.inst_dw_port);
    return t;
}

std::string file_text(const mal_cfg_sys_t *s, bool globals)
{
    // The header is written as comment lines; the globals and the sites follow.
    std::string t = "#Wolvek Database Mail Configuration file\n#this is comments\n";
    char line[512];
    auto add = [&](const char *fmt, auto... v) {
        snprintf(line, sizeof line, fmt, v...);
        t += line;
    };
    // A global taken from a wv.ini default may lie outside its key's range
    // (MAL_VPOOL_SIZE 0, say); the reader would refuse the line, and without
    // it the same default comes back, so such a line is left out.
    auto add_int = [&](const char *fmt, int32_t row, int32_t v) {
        const other_ini_info *k = &other_ini_alter_array[row];
        if (int64_t(v) >= k->min && int64_t(v) <= k->max) {
            add(fmt, v);
        }
    };
    if (globals) {
        // Each global is written with its key's row, so add_int checks it against that row's
        // range.
        add_int("MAL_CHECK_INTERVAL     = %d\n", 3, s->check_interval);
        add_int("MAL_COMBIN_BUF_SIZE    = %d\n", 4, s->combin_buf_size);
        add_int("MAL_SEND_THRESHOLD = %d\n", 5, s->send_threshold);
        add_int("MAL_CONN_FAIL_INTERVAL = %d\n", 6, s->conn_fail_interval);
        add_int("MAL_LOGIN_TIMEOUT      = %d\n", 10, s->login_timeout);
        add_int("MAL_BUF_SIZE           = %d\n", 12, s->buf_size);
        add_int("MAL_SYS_BUF_SIZE       = %d\n", 14, s->sys_buf_size);
        add_int("MAL_VPOOL_SIZE         = %d\n", 13, s->vpool_size);
        add_int("MAL_COMPRESS_LEVEL     = %d\n", 7, int32_t(s->compress_level));
        // An empty text reads back as an invalid value: left out.
        if (s->temp_path[0] != '\0') {
            add("MAL_TEMP_PATH          = %s\n", ini_value_text(s->temp_path).c_str());
        }
        // The other global keys, so that a rewrite keeps them.
        add_int("MAL_UTHR_FLAG          = %d\n", 11, s->uthr_flag);
        add_int("MAL_LEAK_CHECK         = %d\n", 16, s->leak_check);
        add_int("MAL_MESSAGE_CHECK      = %d\n", 17, int32_t(s->message_check));
        add_int("MAL_USE_RDMA           = %d\n", 20, s->use_rdma);
        add_int("MAL_RDMA_N_TSK         = %d\n", 21, s->rdma_n_tsk);
        add_int("MAL_CHECK_TIMEOUT      = %d\n", 23, s->check_timeout);
        if (s->check_ip[0] != '\0') {
            add("MAL_CHECK_IP           = %s\n", host_text(s->check_ip).c_str());
        }
        add_int("MAL_MSG_ENCRYPT        = %d\n", 25, s->msg_encrypt);
    }
    // Sites are written in array order, so a reread gives them the same sequence numbers.
    for (uint32_t k = 0; k < s->count; ++k) {
        t += site_text(s->sites[k]);
    }
    return t;
}

std::string file_path(const char *dir)
{
    // With no directory, the config_path from wv.ini is used.
    return std::string(dir != nullptr ? dir : global_ini_info.p.config_path) + "/wvmal.ini";
}

} // namespace

void ini_mal_pre_init_step()
{
    mal_cfg_sys_pre_init();
}

int32_t ini_mal_init_step(sess_ctx *sess)
{
    // A load with the default file and the self check on. Since msg is null, any validation
    // failure is returned as -994.
    return mal_cfg_sys_init(sess, nullptr, 1, nullptr);
}

extern "C" {

void mal_cfg_sys_enter(void)
{
    os_mutex2_enter(&g_sys.lock);
}

void mal_cfg_sys_exit(void)
{
    os_mutex2_exit(&g_sys.lock);
}

mal_cfg_sys_t *mal_cfg_sys_get(void)
{
    // Returns the live table; the caller must take the mail lock to read it consistently.
    return &g_sys;
}

void mal_cfg_sys_pre_init(void)
{
    // The lock is made once: a load that destroyed and made it again would
    // pull it from under a thread that holds it or waits for it.
    const bool held = g_lock_made;
    if (held) {
        mal_cfg_sys_enter();
    }
    const size_t from = offsetof(mal_cfg_sys_t, state);
    // Only the fields from state to the end of the structure are zeroed. Anything placed before
    // state, the lock among it, is left as it is.
    memset(reinterpret_cast<char *>(&g_sys) + from, 0, sizeof g_sys - from);
    if (held) {
        mal_cfg_sys_exit();
    } else {
        // The mutex bytes are zeroed before creation only on the first load, when no lock exists
        // yet.
        memset(&g_sys.lock, 0, sizeof g_sys.lock);
        make_lock();
    }
}

void mal_cfg_sys_init_ex(sess_ctx *sess)
{
    mal_cfg_sys_pre_init();
    mal_cfg_sys_set_def_ini(sess);
}

// The session is unused; only the global defaults are reset, and the sites are left as they are.
void mal_cfg_sys_set_def_ini(sess_ctx *sess)
{
    (void)sess;
    set_globals_default(&g_sys);
}

// Reloads the table from path, or from the default wvmal.ini, and then validates it. Every failure
// leaves the table empty. Without msg, any validation error is returned as -994; with msg, its own
// code is returned.
int32_t mal_cfg_sys_init(sess_ctx *sess, const char *path, int32_t self_check, char *msg)
{
    if (!g_lock_made) {
        make_lock();
    }
    register_reader();
    clear_low(&g_sys);
    // The whole site array is zeroed before reading, so fields of earlier sites do not survive
    // into the new load.
    memset(g_sys.sites, 0, sizeof g_sys.sites);
    set_globals_default(&g_sys);
    g_sys.magic_flag = 0;
    std::string file;
    if (path != nullptr) {
        if (strlen(path) > 256) {
            return -994;
        }
        file = path;
    } else {
        file = file_path(nullptr);
    }
    struct stat st;
    // A missing file is not read unless MAL_INI requires it. Validation then sees zero sites and
    // fails only if MAL_INI or self_check asks for a site.
    bool read = ini_cur_u32(WVINI_IDX_MAL_INI) != 0 || stat(file.c_str(), &st) == 0;
    if (read && ini_read_other_info_for_posix_low(sess, file.c_str(), OTHER_INI_MAL, nullptr) < 0) {
        clear_low(&g_sys);
        return -994;
    }
    int32_t rc = validate(sess, &g_sys, self_check, file.c_str(), msg, true);
    if (rc < 0) {
        clear_low(&g_sys);
        say("Read %s error.\n", file.c_str());
        return msg == nullptr ? -994 : rc;
    }
    return 0;
}

void mal_cfg_sys_clear(void)
{
    clear_low(&g_sys);
}

// The table is cleared under the lock, and then the mutex is freed. g_lock_made goes false, so the
// next pre-init or init creates a new one.
void mal_cfg_sys_destroy(void)
{
    if (!g_lock_made) {
        clear_low(&g_sys);
        return;
    }
    mal_cfg_sys_enter();
    clear_low(&g_sys);
    mal_cfg_sys_exit();
    os_mutex2_free(&g_sys.lock);
    g_lock_made = false;
}

// Runs with load_path true, so the dw_port parameter may be stored; the caller must not hold the
// mail lock.
int32_t mal_cfg_sys_validate(sess_ctx *sess, int32_t self_check, const char *file_name, char *msg)
{
    return validate(sess, &g_sys, self_check, file_name, msg, true);
}

int32_t mal_cfg_create(const char *name, mal_cfg **current, mal_cfg_sys_t *dest, const char *path)
{
    // Names must be 1 to 128 characters. The duplicate check is case-insensitive, and names are
    // stored upper-cased.
    if (name == nullptr || name[0] == '\0' || strlen(name) > 128) {
        say("[subname] is error in %s.\n", path);
        return -840;
    }
    // The lock is taken only for the global table, and only once the lock exists. A reader filling
    // a given dest does no locking.
    bool lock = dest == nullptr && g_lock_made;
    mal_cfg_sys_t *s = dest != nullptr ? dest : &g_sys;
    if (lock) {
        mal_cfg_sys_enter();
    }
    int32_t rc = 0;
    if (mal_cfg_sys_find_mal(s, name) != nullptr) {
        say("[%s] is duplicated in %s.\n", name, path);
        rc = -801;
    } else if (s->count >= MAL_CFG_MAX_SITES) {
        // The site array ends here: a further section is refused.
        say("[%s] is one site too many in %s.\n", name, path);
        rc = -860;
    } else {
        mal_cfg *site = &s->sites[s->count];
        mal_cfg_init(site, name);
        // The position in the array becomes the sequence number; validate renumbers the same way.
        site->seqno = s->count;
        s->count++;
        *current = site;
    }
    if (lock) {
        mal_cfg_sys_exit();
    }
    return rc;
}

int32_t mal_cfg_add_value(mal_cfg_sys_t *dest, mal_cfg *current, const char *key, const char *value,
                          const char *path)
{
    int32_t row = ini_get_other_ini_array_index(key);
    // A key outside any section must be a known global key; otherwise the section header is taken
    // to be missing or malformed.
    if (current == nullptr && (row < 0 || row > 25 || !global_key(row))) {
        say("Invalid [mal_name] or the file contains unrecognized characters in [%s]!\n", path);
        return -104;
    }
    size_t len = value != nullptr ? strlen(value) : 0;
    // The value length is checked before the key is known. An empty value, or one over 128
    // characters, is -803 even for an unknown key, which otherwise gives -802.
    if (len == 0 || len > 128) {
        say("Value of [%s] is invalid in [%s]!\n", key, path);
        return -803;
    }
    if (row < 0 || row > 25) {
        say("Value of [%s] is invalid in [%s]!\n", key, path);
        return -802;
    }
    bool lock = dest == nullptr && g_lock_made;
    mal_cfg_sys_t *s = dest != nullptr ? dest : &g_sys;
    if (lock) {
        mal_cfg_sys_enter();
    }
    int32_t rc = store_value(s, current, row, key, value, path);
    if (lock) {
        mal_cfg_sys_exit();
    }
    return rc;
}

// ---- Look-ups -------------------------------------------------------------------------

mal_cfg *mal_cfg_get_by_seqno(uint32_t n)
{
    // The pointer is returned after the lock is released, so it points into the live array.
    mal_cfg_sys_enter();
    mal_cfg *c = n < g_sys.count ? &g_sys.sites[n] : nullptr;
    mal_cfg_sys_exit();
    return c;
}

void mal_cfg_get_info_by_seqno(uint32_t n, uint16_t *port, char *host, char *inst_host,
                               uint16_t *link_magic)
{
    *port = 0;
    *link_magic = 0;
    host[0] = '\0';
    inst_host[0] = '\0';
    mal_cfg_sys_enter();
    if (n < g_sys.count && g_sys.sites[n].mal_port != 0 && g_sys.sites[n].mal_host[0] != '\0') {
        const mal_cfg &c = g_sys.sites[n];
        *port = c.mal_port;
        *link_magic = c.link_magic;
        memcpy(host, c.mal_host, 65);
        memcpy(inst_host, c.inst_host, 65);
    }
    mal_cfg_sys_exit();
}

mal_cfg *mal_cfg_get_by_inst_name(const char *name)
{
    mal_cfg_sys_enter();
    mal_cfg *c = mal_cfg_sys_find_inst(&g_sys, name);
    mal_cfg_sys_exit();
    return c;
}

int32_t mal_cfg_get_seqno_by_inst_name(const char *name)
{
    // This searches the global table directly, without entering the mail lock, as
    // mal_cfg_get_by_inst_name does.
    mal_cfg *c = mal_cfg_sys_find_inst(&g_sys, name);
    return c != nullptr ? c->seqno : -1;
}

const char *mal_cfg_get_inst_name_by_site(uint32_t n)
{
    return n < g_sys.count ? g_sys.sites[n].inst_name : nullptr;
}

// Searches the global table without locking; mal_cfg_get_by_host_name and the add paths call it
// under the lock. The address match ignores case, and the port must be equal.
mal_cfg *mal_cfg_sys_find_host_port(const char *host, uint16_t port)
{
    if (host == nullptr) {
        return nullptr;
    }
    for (uint32_t k = 0; k < g_sys.count; ++k) {
        if (eq(g_sys.sites[k].mal_host, host) && g_sys.sites[k].mal_port == port) {
            return &g_sys.sites[k];
        }
    }
    return nullptr;
}

mal_cfg *mal_cfg_get_by_host_name(const char *host, uint16_t port)
{
    mal_cfg_sys_enter();
    mal_cfg *c = mal_cfg_sys_find_host_port(host, port);
    mal_cfg_sys_exit();
    return c;
}

int32_t mal_cfg_get_seqno_by_mal_info(const char *host, uint16_t port)
{
    mal_cfg *c = mal_cfg_sys_find_host_port(host, port);
    return c != nullptr ? c->seqno : -1;
}

mal_cfg *mal_cfg_sys_find_inst_host_port(const char *inst_host, uint16_t inst_port)
{
    // An empty instance address with port 0 matches nothing, so sites with no instance address are
    // not returned for an empty query.
    if (inst_host == nullptr || (inst_host[0] == '\0' && inst_port == 0)) {
        return nullptr;
    }
    for (uint32_t k = 0; k < g_sys.count; ++k) {
        if (eq(g_sys.sites[k].inst_host, inst_host) && g_sys.sites[k].inst_port == inst_port) {
            return &g_sys.sites[k];
        }
    }
    return nullptr;
}

int32_t mal_cfg_get_seqno_by_inst_info(const char *inst_host, uint16_t inst_port)
{
    mal_cfg_sys_enter();
    mal_cfg *c = mal_cfg_sys_find_inst_host_port(inst_host, inst_port);
    int32_t n = c != nullptr ? c->seqno : -1;
    mal_cfg_sys_exit();
    return n;
}

mal_cfg *mal_cfg_sys_find_mal(mal_cfg_sys_t *sys, const char *name)
{
    // A null table means the global one. The name match ignores case.
    mal_cfg_sys_t *s = sys != nullptr ? sys : &g_sys;
    if (name == nullptr) {
        return nullptr;
    }
    for (uint32_t k = 0; k < s->count; ++k) {
        if (eq(s->sites[k].name, name)) {
            return &s->sites[k];
        }
    }
    return nullptr;
}

mal_cfg *mal_cfg_sys_find_inst(mal_cfg_sys_t *sys, const char *inst_name)
{
    mal_cfg_sys_t *s = sys != nullptr ? sys : &g_sys;
    if (inst_name == nullptr) {
        return nullptr;
    }
    for (uint32_t k = 0; k < s->count; ++k) {
        if (eq(s->sites[k].inst_name, inst_name)) {
            return &s->sites[k];
        }
    }
    return nullptr;
}

// Returns the index of site in the first count entries of sites, or -1 when it is absent.
int32_t mal_cfg_find_pos_by_site(uint32_t count, const uint16_t *sites, uint16_t site)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (sites[i] == site) {
            return int32_t(i);
        }
    }
    return -1;
}

// capacity must cover every configured site, even when some are skipped; otherwise -523 is
// returned with count 0. Mode 1 leaves out sites without a mail address or port, and include_self
// 0 leaves out this instance's site.
int32_t mal_cfg_get_site_arr(int32_t mode, int32_t include_self, uint32_t capacity, uint32_t *count,
                             uint16_t *sites)
{
    *count = 0;
    if (capacity < g_sys.count) {
        return -523;
    }
    for (uint32_t k = 0; k < g_sys.count; ++k) {
        const mal_cfg &c = g_sys.sites[k];
        if (!include_self && &c == g_sys.self) {
            continue;
        }
        if (mode == 1 && (c.mal_host[0] == '\0' || c.mal_port == 0)) {
            continue;
        }
        sites[(*count)++] = c.seqno;
    }
    return 0;
}

int32_t mal_cfg_on_one_site(uint32_t first, uint32_t second)
{
    // An index out of range counts as a different machine. Otherwise two sites are on one machine
    // when their mail addresses match, ignoring case.
    if (first >= g_sys.count || second >= g_sys.count) {
        return 0;
    }
    return eq(g_sys.sites[first].mal_host, g_sys.sites[second].mal_host) ? 1 : 0;
}

int32_t mal_cfg_cmp(const mal_cfg *a, const mal_cfg *b)
{
    // Text fields are compared ignoring case, and the sequence number must also match. The result
    // is 1 only when every listed field is equal.
    return eq(a->name, b->name) && eq(a->mal_host, b->mal_host) && eq(a->inst_name, b->inst_name) &&
                   eq(a->inst_host, b->inst_host) && a->mal_port == b->mal_port &&
                   a->inst_port == b->inst_port && a->inst_dw_port == b->inst_dw_port &&
                   a->dw_port == b->dw_port && a->seqno == b->seqno &&
                   a->link_magic == b->link_magic
               ? 1
               : 0;
}

int32_t mal_cfg_is_self(const mal_cfg *site)
{
    if (site == nullptr) {
        return 0;
    }
    const char *inst = global_ini_info.p.instance_name;
    // With no instance name in wv.ini, the site named "monitor" counts as this instance.
    return eq(site->inst_name, inst[0] != '\0' ? inst : "monitor") ? 1 : 0;
}

mal_cfg *mal_cfg_get_self(void)
{
    return g_sys.self;
}

int32_t mal_cfg_get_self_seqno(void)
{
    return self_seqno_low(&g_sys);
}

const char *mal_cfg_get_self_inst_name(void)
{
    return g_sys.self != nullptr ? g_sys.self->inst_name : nullptr;
}

uint16_t mal_cfg_inst_dw_port_get(void)
{
    return g_sys.self != nullptr ? g_sys.self->inst_dw_port : 0;
}

uint32_t mal_cfg_get_n_site(void)
{
    return g_sys.count;
}

int32_t mal_cfg_has_same_port_in_cfg(uint16_t port, const mal_cfg *site)
{
    return port == site->mal_port || port == site->inst_port || port == site->dw_port ||
                   port == site->inst_dw_port
               ? 1
               : 0;
}

// Checks that one site's own ports do not collide, and for this instance's site, that they do not
// collide with wv.ini's dw_port. Messages go to standard error only, and the first collision
// returns -803. Zero ports are skipped, except that the site's own dw_port and inst_dw_port may
// both be 0 without error only because inst_dw_port is tested for non-zero.
int32_t mal_cfg_check_has_same_port(sess_ctx *sess, const mal_cfg *c, const char *file)
{
    (void)sess;
    bool self = mal_cfg_is_self(c) != 0;
    uint32_t dw = ini_cur_u32(WVINI_IDX_DW_PORT);
    auto bad = [](const char *fmt, auto... v) {
        fprintf(stderr, fmt, v...);
        return -803;
    };
    if (c->mal_port != 0) {
        if (c->mal_port == c->inst_port) {
            return bad("%s mal_port[%d] cannot be equal with mal_inst_port[%d] in %s!\n", c->name,
                       c->mal_port, c->inst_port, file);
        }
        if (c->mal_port == c->inst_dw_port) {
            return bad("%s mal_port[%d] cannot be equal with mal_inst_dw_port[%d] in %s!\n",
                       c->name, c->mal_port, c->inst_dw_port, file);
        }
        if (self && c->mal_port == dw) {
            return bad("%s mal_port[%d] in %s cannot be equal with dw_port[%d] in wv.ini!\n",
                       c->name, c->mal_port, file, int32_t(dw));
        }
        if (c->mal_port == c->dw_port) {
            return bad("%s mal_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n", c->name,
                       c->mal_port, c->dw_port, file);
        }
    }
    if (c->inst_port != 0) {
        if (c->inst_port == c->inst_dw_port) {
            return bad("%s mal_inst_port[%d] cannot be equal with mal_inst_dw_port[%d] in %s!\n",
                       c->name, c->inst_port, c->inst_dw_port, file);
        }
        if (self && c->inst_port == dw) {
            return bad("%s mal_inst_port[%d] in %s cannot be equal with dw_port[%d] in wv.ini!\n",
                       c->name, c->inst_port, file, int32_t(dw));
        }
        if (c->inst_port == c->dw_port) {
            return bad("%s mal_inst_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n",
                       c->name, c->inst_port, c->dw_port, file);
        }
    }
    if (c->inst_dw_port != 0 && c->inst_dw_port == c->dw_port) {
        return bad("%s mal_inst_dw_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n", c->name,
                   c->inst_dw_port, c->dw_port, file);
    }
    if (self && c->dw_port != 0 && c->dw_port == dw) {
        return bad("%s mal_dw_port[%d] in %s cannot be equal with dw_port[%d] in wv.ini!\n",
                   c->name, c->dw_port, file, int32_t(dw));
    }
    return 0;
}

int32_t mal_cfg_mal_check_name(char *name)
{
    // Trims the caller's buffer in place. A name with a bracket would break a section header, so
    // it is refused, as is a name that is empty after trimming.
    trim(name);
    return name[0] != '\0' && strchr(name, '[') == nullptr && strchr(name, ']') == nullptr ? 1 : 0;
}

void mal_cfg_init(mal_cfg *site, const char *name)
{
    // Every field starts at zero, including ports, magic and sequence number, and the name is
    // stored upper-cased.
    memset(site, 0, sizeof *site);
    snprintf(site->name, sizeof site->name, "%s", name);
    to_upper(site->name);
}

// ---- Global settings --------------------------------------------------------------------

int32_t mal_cfg_get_check_interval(void)
{
    // The plain getters below read the globals without taking the mail lock.
    return g_sys.check_interval;
}
int32_t mal_cfg_get_conn_fail_interval(void)
{
    return g_sys.conn_fail_interval;
}
int32_t mal_cfg_get_login_timeout(void)
{
    return g_sys.login_timeout;
}
int32_t mal_cfg_get_uthr_flag(void)
{
    return g_sys.uthr_flag;
}
int32_t mal_cfg_get_combin_buf_size(void)
{
    return g_sys.combin_buf_size;
}
int32_t mal_cfg_get_send_threshold(void)
{
    return g_sys.send_threshold;
}
int32_t mal_cfg_get_check_timeout(void)
{
    return g_sys.check_timeout;
}
int32_t mal_cfg_get_sys_buf_size(void)
{
    return g_sys.sys_buf_size;
}
int32_t mal_cfg_get_buf_size(void)
{
    return g_sys.buf_size;
}
int32_t mal_cfg_get_vpool_size(void)
{
    return g_sys.vpool_size;
}
uint8_t mal_cfg_get_compress_level(void)
{
    return g_sys.compress_level;
}
uint8_t mal_cfg_get_message_check(void)
{
    return g_sys.message_check;
}
int32_t mal_cfg_get_mal_msg_encrypt(void)
{
    return g_sys.msg_encrypt;
}
int32_t mal_cfg_use_rdma(void)
{
    return g_sys.use_rdma;
}
int32_t mal_cfg_rdma_n_tsk(void)
{
    return g_sys.rdma_n_tsk;
}
int32_t mal_cfg_get_leak_check(void)
{
    return g_sys.leak_check;
}
int32_t mal_cfg_get_print_flag(void)
{
    return g_sys.print_flag;
}
int32_t mal_cfg_sys_get_magic_flag(void)
{
    return g_sys.magic_flag;
}
const char *mal_cfg_get_tmp_path(void)
{
    return g_sys.temp_path;
}
void mal_cfg_get_check_ip(char *out)
{
    // Copies the whole check_ip field, terminator included; out must be at least that size.
    memcpy(out, g_sys.check_ip, sizeof g_sys.check_ip);
}
void mal_cfg_set_leak_check(int32_t v)
{
    g_sys.leak_check = v;
}
void mal_cfg_set_print_flag(int32_t v)
{
    g_sys.print_flag = v;
}
void mal_cfg_set_rdma_flag(int32_t v)
{
    g_sys.use_rdma = v;
}
void mal_cfg_set_rdma_n_tsk(int32_t v)
{
    g_sys.rdma_n_tsk = v;
}

void mal_cfg_sys_info_get(int32_t *check_interval, int32_t *conn_fail_interval,
                          uint8_t *compress_level, int32_t *buf_size, int32_t *sys_buf_size,
                          int32_t *vpool_size, int32_t *combin_buf_size, int32_t *send_threshold,
                          char *temp_path, int32_t *check_timeout, char *check_ip,
                          int32_t *send_threshold2, int32_t *leak_check, int32_t *login_timeout,
                          int32_t *combin_buf_size2, uint8_t *message_check, int32_t *msg_encrypt,
                          int32_t *use_rdma)
{
    // The getters' values are read in one pass under the lock, so they come from a single state of
    // the table. send_threshold and combin_buf_size are each written to two outputs.
    mal_cfg_sys_enter();
    *check_interval = g_sys.check_interval;
    *conn_fail_interval = g_sys.conn_fail_interval;
    *compress_level = g_sys.compress_level;
    *buf_size = g_sys.buf_size;
    *sys_buf_size = g_sys.sys_buf_size;
    *vpool_size = g_sys.vpool_size;
    *combin_buf_size = g_sys.combin_buf_size;
    *send_threshold = g_sys.send_threshold;
    memcpy(temp_path, g_sys.temp_path, sizeof g_sys.temp_path);
    *check_timeout = g_sys.check_timeout;
    memcpy(check_ip, g_sys.check_ip, sizeof g_sys.check_ip);
    *send_threshold2 = g_sys.send_threshold;
    *leak_check = g_sys.leak_check;
    *login_timeout = g_sys.login_timeout;
    *combin_buf_size2 = g_sys.combin_buf_size;
    *message_check = g_sys.message_check;
    *msg_encrypt = g_sys.msg_encrypt;
    *use_rdma = g_sys.use_rdma;
    mal_cfg_sys_exit();
}

// ---- Run-time changes ---------------------------------------------------------------------

int32_t mal_cfg_try_config(int32_t state)
{
    // Claims run-time configuration for state. When another claim is active, -861 is returned and
    // the state is left unchanged.
    mal_cfg_sys_enter();
    int32_t rc = g_sys.state != 0 ? -861 : 0;
    if (rc == 0) {
        g_sys.state = state;
    }
    mal_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_reset_config(int32_t state)
{
    // A release when nothing is claimed succeeds. A release for a state other than the one claimed
    // returns -9564 and keeps the claim.
    mal_cfg_sys_enter();
    int32_t rc = 0;
    if (g_sys.state != 0) {
        if (g_sys.state != state) {
            rc = -9564;
        } else {
            g_sys.state = 0;
        }
    }
    mal_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_in_config(void)
{
    mal_cfg_sys_enter();
    // Only state 1, the value mal_cfg_sys_add passes, counts as being in configuration here.
    int32_t r = g_sys.state == 1 ? 1 : 0;
    mal_cfg_sys_exit();
    return r;
}

int32_t mal_cfg_in_config_low(int32_t state)
{
    // Reads the state without the lock, for callers that already hold it.
    return g_sys.state == state ? 1 : 0;
}

// Adds one site at run time. The inputs are checked in order and reported in msg; then the site is
// appended, the whole table is validated, and the file is rewritten, all under the mail lock. On
// any failure the table is restored. validate runs with load_path false, so no parameter is stored
// while the mail lock is held.
int32_t mal_cfg_sys_add_low(sess_ctx *sess, const char *name_in, const char *inst_in,
                            const char *host_in, uint32_t port, const char *inst_host_in,
                            uint32_t inst_port, const char *dir, uint32_t dw_port,
                            uint32_t link_magic, uint32_t inst_dw_port, char *msg, int32_t state)
{
    auto put = [&](const char *fmt, auto... v) {
        if (msg != nullptr) {
            snprintf(msg, MAL_CFG_MSG_LEN, fmt, v...);
        }
    };
    // Copies and trims. It returns false only when a non-null source did not fit; for example, a
    // 300-character name cannot fit the 300-byte buffer.
    auto copy_trim = [](char *dst, size_t cap, const char *src) {
        snprintf(dst, cap, "%s", src != nullptr ? src : "");
        trim(dst);
        return src == nullptr || strlen(src) < cap;
    };
    char name[300], inst[300], host[300], inst_host[300];
    bool fit = copy_trim(name, sizeof name, name_in) && copy_trim(inst, sizeof inst, inst_in) &&
               copy_trim(host, sizeof host, host_in) &&
               copy_trim(inst_host, sizeof inst_host, inst_host_in);
    mal_cfg_sys_enter();
    int32_t rc = 0;
    if (g_sys.state != state) {
        put("%s", "Mal not in config status");
        rc = -862;
    } else if (!fit || name[0] == '\0' || strlen(name) > 128) {
        put("%s", "MAL_NAME IS INVALID");
        rc = -803;
    } else if (inst[0] == '\0' || strlen(inst) > 128) {
        put("%s", "INST_NAME IS INVALID");
        rc = -803;
    } else if (host[0] == '\0' || strlen(host) > 64) {
        put("%s", "MAL_HOST IS INVALID");
        rc = -803;
    } else if (!is_port(port)) {
        put("MAL_PORT:%d IS INVALID", int32_t(port));
        rc = -803;
    } else if (dw_port != 0 && !is_port(dw_port)) {
        put("DW_PORT:%d IS INVALID", int32_t(dw_port));
        rc = -803;
    } else if (inst_dw_port != 0 && !is_port(inst_dw_port)) {
        put("INST_DW_PORT:%d IS INVALID", int32_t(inst_dw_port));
        rc = -803;
    } else if ((inst_host[0] != '\0') != (inst_port != 0) || strlen(inst_host) > 64 ||
               (inst_port != 0 && !is_port(inst_port))) {
        put("%s", "INST_HOST OR INST_PORT IS INVALID");
        rc = -803;
    } else if (link_magic > 65534) {
        put("%s", "LINK_MAGIC IS INVALID");
        rc = -803;
    } else if (g_sys.count >= MAL_CFG_MAX_SITES) {
        put("%s", "TOO MUCH MAL CONFIGURATION");
        rc = -860;
    } else if (!mal_cfg_mal_check_name(name)) {
        put("%s", "MAL_NAME IS INVALID");
        fputs("Invalid [mal_name], format error!\n", stderr);
        rc = -803;
    }
    if (rc < 0) {
        mal_cfg_sys_exit();
        return rc;
    }
    uint16_t old_count = g_sys.count;
    // self is saved so that a failed validation, or MAL_INI 0, puts back the site recognised
    // before this addition.
    mal_cfg *saved_self = g_sys.self;
    mal_cfg *c = &g_sys.sites[old_count];
    mal_cfg_init(c, name);
    c->seqno = old_count;
    snprintf(c->inst_name, sizeof c->inst_name, "%s", inst);
    to_upper(c->inst_name);
    copy_host(c->mal_host, sizeof c->mal_host, host);
    c->mal_port = uint16_t(port);
    if (inst_host[0] != '\0') {
        copy_host(c->inst_host, sizeof c->inst_host, inst_host);
        c->inst_port = uint16_t(inst_port);
    }
    c->dw_port = uint16_t(dw_port);
    c->link_magic = uint16_t(link_magic);
    c->inst_dw_port = uint16_t(inst_dw_port);
    g_sys.count++;
    bool self = mal_cfg_is_self(c) != 0;
    uint32_t mal_ini = ini_cur_u32(WVINI_IDX_MAL_INI);
    // With MAL_INI set, this instance's site must come from the file, so adding it at run time is
    // refused and the new slot is zeroed again.
    if (self && mal_ini == 1) {
        fputs("self instance has been configured\n", stderr);
        elog_st_report(197, 1, inst);
        memset(c, 0, sizeof *c);
        g_sys.count = old_count;
        put("SELF INST_NAME:%s HAS BEEN CONFIGURED", inst);
        mal_cfg_sys_exit();
        return -803;
    }
    if (self) {
        g_sys.self = c;
    }
    rc = validate(sess, &g_sys, self ? 1 : 0, "new mal configurations", msg, false);
    // With MAL_INI 0, a new self site is used only for the validation; the earlier self is
    // restored even on success.
    if (mal_ini == 0) {
        g_sys.self = saved_self;
    }
    if (rc < 0) {
        memset(c, 0, sizeof *c);
        g_sys.count = old_count;
        g_sys.self = saved_self;
        mal_cfg_sys_exit();
        return rc;
    }
    // The file is written with the globals while the lock is still held, so the file matches the
    // table at this point.
    rc = mal_cfg_write_to_file(dir);
    mal_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_sys_add(sess_ctx *sess, const char *name, const char *inst_name, const char *host,
                        uint32_t port, const char *inst_host, uint32_t inst_port, const char *dir,
                        uint32_t dw_port, uint32_t link_magic, uint32_t inst_dw_port, char *msg)
{
    return mal_cfg_sys_add_low(sess, name, inst_name, host, port, inst_host, inst_port, dir,
                               dw_port, link_magic, inst_dw_port, msg, 1);
}

// A direct addition with no state check, no validation and no file write. Each kind of duplicate
// has its own code: -863 for the name, -864 for the instance name, -865 for the address and port.
int32_t mal_cfg_sys_add_ex(const char *name, const char *inst_name, const char *host, uint32_t port)
{
    size_t nl = name != nullptr ? strlen(name) : 0,
           il = inst_name != nullptr ? strlen(inst_name) : 0,
           hl = host != nullptr ? strlen(host) : 0;
    if (nl == 0 || nl > 128 || il == 0 || il > 128 || hl == 0 || hl > 64) {
        return -803;
    }
    mal_cfg_sys_enter();
    int32_t rc = 0;
    if (g_sys.count >= MAL_CFG_MAX_SITES) {
        rc = -860;
    } else if (mal_cfg_sys_find_mal(&g_sys, name) != nullptr) {
        rc = -863;
    } else if (mal_cfg_sys_find_inst(&g_sys, inst_name) != nullptr) {
        rc = -864;
    } else if (mal_cfg_sys_find_host_port(host, uint16_t(port)) != nullptr) {
        rc = -865;
    } else {
        mal_cfg *c = &g_sys.sites[g_sys.count];
        mal_cfg_init(c, name);
        snprintf(c->inst_name, sizeof c->inst_name, "%s", inst_name);
        snprintf(c->mal_host, sizeof c->mal_host, "%s", host);
        c->mal_port = uint16_t(port);
        c->seqno = g_sys.count;
        g_sys.count++;
        if (mal_cfg_is_self(c)) {
            g_sys.self = c;
        }
    }
    mal_cfg_sys_exit();
    return rc;
}

// Removes the site named name when its instance name matches inst_name (case-insensitive), then
// rewrites the file. -867 means no such site, and -868 means a different instance.
int32_t mal_cfg_sys_del(const char *name, const char *inst_name, const char *dir)
{
    if (name == nullptr || inst_name == nullptr) {
        return -803;
    }
    mal_cfg_sys_enter();
    mal_cfg *c = mal_cfg_sys_find_mal(&g_sys, name);
    if (c == nullptr) {
        mal_cfg_sys_exit();
        return -867;
    }
    // The named site goes, and only when its instance is the one named.
    if (!eq(c->inst_name, inst_name)) {
        mal_cfg_sys_exit();
        return -868;
    }
    uint32_t k = uint32_t(c - g_sys.sites);
    // The position of self is recorded before the move, because the pointer would then point at a
    // different site.
    uint32_t self_k = g_sys.self != nullptr ? uint32_t(g_sys.self - g_sys.sites) : UINT32_MAX;
    // Later sites shift down one place, and the freed last slot is zeroed. Example: with four
    // sites, deleting index 1 moves 2 and 3 to 1 and 2.
    memmove(&g_sys.sites[k], &g_sys.sites[k + 1], (g_sys.count - k - 1) * sizeof(mal_cfg));
    g_sys.count--;
    memset(&g_sys.sites[g_sys.count], 0, sizeof(mal_cfg));
    for (uint32_t i = 0; i < g_sys.count; ++i) {
        g_sys.sites[i].seqno = uint16_t(i);
    }
    // If self was the deleted site it is cleared. If it came after that site it moves down with
    // the others; in the example above, self at 3 becomes 2.
    if (self_k == k) {
        g_sys.self = nullptr;
    } else if (self_k != UINT32_MAX && self_k > k) {
        g_sys.self = &g_sys.sites[self_k - 1];
    }
    int32_t rc = mal_cfg_write_to_file(dir);
    mal_cfg_sys_exit();
    return rc;
}

int32_t mal_cfg_write_to_file(const char *dir)
{
    // The globals are included, and the file goes to dir's wvmal.ini, or to the default directory
    // when dir is null.
    std::string text = file_text(&g_sys, true);
    return ini_file_replace(file_path(dir).c_str(), text.data(), text.size());
}

int32_t mal_cfg_to_buf(char *text, uint32_t capacity, const mal_cfg *site)
{
    if (text == nullptr || site == nullptr) {
        return -6108;
    }
    // The site's lines are appended after the text already in the buffer, whose length is measured
    // within capacity.
    size_t used = strnlen(text, capacity);
    std::string lines = site_text(*site);
    // Room for the lines and the terminator, or nothing is appended.
    if (used >= capacity || lines.size() >= capacity - used) {
        return -6108;
    }
    memcpy(text + used, lines.c_str(), lines.size() + 1);
    // Returns the new total length of the text.
    return int32_t(used + lines.size());
}

int32_t mal_cfg_write_to_file_with_name(const char *path)
{
    // Only the sites are written, without the global keys, to the exact path given.
    std::string text = file_text(&g_sys, false);
    return ini_file_replace(path, text.data(), text.size());
}

} // extern "C"
