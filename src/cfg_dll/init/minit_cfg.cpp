// The multi-instance initialisation file: read, standbys linked, checked.
#include "wv/minit_cfg.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "wv/aq_print.h"
#include "wv/ini_other.h"
#include "wv/os_file.h"
#include "wv/os_mem.h"
#include "wv/utl_path.h"

namespace
{

// Error codes this file returns. minit_cfg_sys_init treats any result below zero as failure.
constexpr int32_t kInvalidIni = -104;
constexpr int32_t kNoMemory = -503;
constexpr int32_t kDuplicate = -801;
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kBadOption = -840;
constexpr int32_t kTooMany = -860;

// Holds the one parsed configuration: database-wide values plus the doubly linked instance list
// from inst_first to inst_last. minit_cfg_create and minit_cfg_sys_destroy keep inst_count equal
// to the list length.
minit_cfg_sys_t g_sys;

// -1 marks a database value as not given in the file, while the archive values start from real
// defaults. The memset also clears the list pointers, so any list must be freed before this runs.
void set_defaults()
{
    memset(&g_sys, 0, sizeof g_sys);
    g_sys.extent_size = -1;
    g_sys.page_size = -1;
    g_sys.log_size = -1;
    g_sys.case_sensitive = -1;
    g_sys.unicode_flag = -1;
    g_sys.page_check = -1;
    g_sys.arch_file_size = 128;
    g_sys.arch_space_limit = 0;
    g_sys.arch_hang_flag = 1;
}

// Goes through unsigned char because toupper on a negative char value is undefined.
void upper(char *s)
{
    for (; *s != '\0'; ++s) {
        *s = char(toupper(static_cast<unsigned char>(*s)));
    }
}

// Case-insensitive equality, used alike for keys, names, modes and paths.
bool is(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

// Copies a text that fits its field; false (nothing copied) when it does not.
bool copy_in(char *dst, size_t cap, const char *value)
{
    // strnlen stops at cap, so a value of cap or more characters gives len == cap and is refused.
    // With cap 16, a 15-character value copies 16 bytes including its terminator.
    size_t len = strnlen(value, cap);
    if (len >= cap) {
        return false;
    }
    memcpy(dst, value, len + 1);
    return true;
}

void cut_trailing_separator(char *path)
{
    size_t len = strlen(path);
    // Stops at one character so a lone "/" survives; "/data//" becomes "/data".
    while (len > 1 && (path[len - 1] == '/' || path[len - 1] == '\\')) {
        path[--len] = '\0';
    }
}

// An unsigned 32-bit number with the base of its prefix, the whole text.
bool to_u32(const char *text, uint32_t *out)
{
    errno = 0;
    char *end = nullptr;
    // Base 0 follows the prefix: "0x10" gives 16 and "010" gives 8. "08" stops at the 8, so *end
    // is not the terminator and the whole-text test fails.
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

// Returns 0 for a database key that was stored and a negative code for a bad value. Any other key
// gives 1, so minit_cfg_add_value passes it on to inst_value. These keys land in g_sys whatever
// instance section is open.
int32_t db_value(const char *key, const char *value, uint32_t num)
{
    if (is(key, "EXTENT_SIZE")) {
        // minit_cfg_add_value has already checked the key's table range; these sizes are further
        // limited to a fixed set.
        if (num != 16 && num != 32) {
            return kBadValue;
        }
        g_sys.extent_size = int32_t(num);
    } else if (is(key, "PAGE_SIZE")) {
        if (num != 4 && num != 8 && num != 16 && num != 32) {
            return kBadValue;
        }
        g_sys.page_size = int32_t(num);
    } else if (is(key, "LOG_SIZE")) {
        g_sys.log_size = int32_t(num);
    } else if (is(key, "CASE_SENSITIVE")) {
        g_sys.case_sensitive = int32_t(num);
    } else if (is(key, "UNICODE_FLAG")) {
        g_sys.unicode_flag = int32_t(num);
    } else if (is(key, "DB_NAME")) {
        return copy_in(g_sys.db_name, sizeof g_sys.db_name, value) ? 0 : kBadValue;
    } else if (is(key, "TIME_ZONE")) {
        return copy_in(g_sys.time_zone, sizeof g_sys.time_zone, value) ? 0 : kBadValue;
    } else if (is(key, "PAGE_CHECK")) {
        g_sys.page_check = int32_t(num);
    } else if (is(key, "ARCH_FILE_SIZE")) {
        g_sys.arch_file_size = int32_t(num);
    } else if (is(key, "ARCH_SPACE_LIMIT")) {
        g_sys.arch_space_limit = int32_t(num);
    } else if (is(key, "ARCH_HANG_FLAG")) {
        g_sys.arch_hang_flag = int32_t(num);
    } else {
        return 1; // not a database key
    }
    return 0;
}

// Copying to a bounded buffer first refuses an over-long path before anything reaches field.
// Trailing separators are cut before validation, so "/data/" and "/data" store the same text.
int32_t path_value(char *field, const char *value, bool db)
{
    char path[MINIT_PATH_MAX + 1];
    if (value[0] == '\0' || !copy_in(path, sizeof path, value)) {
        return kBadValue;
    }
    cut_trailing_separator(path);
    bool ok = is_valid_pathname(path, 0) != 0;
    // Only database paths starting with "/" get the extra absolute-path check.
    if (ok && db && path[0] == '/') {
        ok = is_valid_absolute_path(path) != 0;
    }
    if (!ok) {
        aq_fprintf_inner(stderr, db ? "db path value error\n" : "arch path value error\n");
        return kBadValue;
    }
    memcpy(field, path, strlen(path) + 1);
    return 0;
}

// A null inst means an instance key arrived before any section created an instance. A key that
// neither this nor db_value handles yields kBadKey.
int32_t inst_value(minit_cfg *inst, const char *key, const char *value, uint32_t num)
{
    if (inst == nullptr) {
        return kInvalidIni;
    }
    if (is(key, "INST_HOST_ADDR")) {
        return value[0] != '\0' && copy_in(inst->host, sizeof inst->host, value) ? 0 : kBadValue;
    }
    if (is(key, "INST_LSNR_PORT")) {
        inst->lsnr_port = int32_t(num);
        return 0;
    }
    if (is(key, "MAL_LSNR_PORT")) {
        inst->mal_port = int32_t(num);
        return 0;
    }
    if (is(key, "MPP_SEQNO")) {
        inst->mpp_seqno = int16_t(num);
        return 0;
    }
    if (is(key, "DB_PATH")) {
        return path_value(inst->db_path, value, true);
    }
    if (is(key, "ARCH_PATH")) {
        return path_value(inst->arch_path, value, false);
    }
    if (is(key, "SYS_MODE")) {
        if (value[0] == '\0') {
            return kBadValue;
        }
        if (is(value, "NORMAL")) {
            inst->mode = MINIT_MODE_NORMAL;
        } else if (is(value, "PRIMARY")) {
            inst->mode = MINIT_MODE_PRIMARY;
        } else if (is(value, "STANDBY")) {
            inst->mode = MINIT_MODE_STANDBY;
        } else {
            // An unknown mode is reported with the instance name and answered with kInvalidIni
            // rather than kBadValue.
            aq_fprintf_inner(stderr, "%s sys mode invalid\n", inst->name);
            return kInvalidIni;
        }
        return 0;
    }
    if (is(key, "PRIMARY_INST")) {
        if (!copy_in(inst->primary, sizeof inst->primary, value)) {
            return kInvalidIni;
        }
        // Uppercased like instance names, though minit_cfg_find_by_name ignores case anyway.
        upper(inst->primary);
        return 0;
    }
    return kBadKey;
}

bool is_monitor(const minit_cfg *c)
{
    return is(c->name, "MONITOR");
}

// Adapter for the generic reader: the new instance is written through object, and the reader hands
// that pointer back to cb_add for the section's keys.
int32_t cb_create(sess_ctx *, void *, const char *name, void **object, void **, const char *)
{
    return minit_cfg_create(name, reinterpret_cast<minit_cfg **>(object));
}

int32_t cb_add(sess_ctx *, void *, void *object, void *, const char *key, const char *value,
               const char *)
{
    return minit_cfg_add_value(static_cast<minit_cfg *>(object), key, value);
}

// Runs during static initialisation of this file and installs both callbacks in the reader's table
// for this file kind.
const bool g_registered = [] {
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_MINIT);
    cb->create = cb_create;
    cb->add = cb_add;
    return true;
}();

} // namespace

extern "C" {

int32_t minit_cfg_sys_init(sess_ctx *sess, const char *path)
{
    (void)g_registered;
    // The old list is freed before set_defaults clears g_sys; in the other order the pointers
    // would be lost and every instance leaked.
    minit_cfg_sys_destroy();
    set_defaults();
    // Calls cb_create for each section and cb_add for each key. Linking standbys needs every
    // instance present, so it runs only after the whole file, and validation runs after linking.
    int32_t rc = ini_read_other_info_for_posix_low(sess, path, OTHER_INI_MINIT, &g_sys);
    if (rc >= 0) {
        rc = minit_resolve_lst_stdbys();
    }
    if (rc >= 0) {
        rc = minit_cfg_sys_validate();
    }
    // On failure the instance list is freed, while database values read so far stay in g_sys.
    if (rc < 0) {
        minit_cfg_sys_destroy();
        return rc;
    }
    return 0;
}

void minit_cfg_sys_destroy(void)
{
    // Saves next before each free. Database values are left untouched.
    minit_cfg *c = g_sys.inst_first;
    while (c != nullptr) {
        minit_cfg *next = c->next;
        os_free(c);
        c = next;
    }
    g_sys.inst_first = g_sys.inst_last = nullptr;
    g_sys.inst_count = 0;
}

minit_cfg_sys_t *minit_cfg_sys_get(void)
{
    return &g_sys;
}

minit_cfg *minit_cfg_find_by_name(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (minit_cfg *c = g_sys.inst_first; c != nullptr; c = c->next) {
        if (is(c->name, name)) {
            return c;
        }
    }
    return nullptr;
}

int32_t minit_cfg_create(const char *name, minit_cfg **current)
{
    // Capping the scan at MINIT_NAME_MAX + 1 makes a longer name give len above the limit without
    // reading past it.
    size_t len = name != nullptr ? strnlen(name, MINIT_NAME_MAX + 1) : 0;
    if (len == 0 || len > MINIT_NAME_MAX) {
        return kBadOption;
    }
    // Names must be unique regardless of case, since the lookup uses strcasecmp.
    if (minit_cfg_find_by_name(name) != nullptr) {
        return kDuplicate;
    }
    auto *c = static_cast<minit_cfg *>(os_malloc(sizeof(minit_cfg)));
    if (c == nullptr) {
        return kNoMemory;
    }
    memset(c, 0, sizeof *c);
    memcpy(c->name, name, len + 1);
    upper(c->name);
    // -1 marks port and sequence number as unset; mal_port stays 0 from the memset.
    c->lsnr_port = -1;
    c->mpp_seqno = -1;
    c->prev = g_sys.inst_last;
    (g_sys.inst_last != nullptr ? g_sys.inst_last->next : g_sys.inst_first) = c;
    g_sys.inst_last = c;
    if (current != nullptr) {
        *current = c;
    }
    // When the count exceeds MINIT_MAX_INSTS, the instance is already linked and counted, so
    // minit_cfg_sys_destroy frees it with the rest.
    if (++g_sys.inst_count > MINIT_MAX_INSTS) {
        return kTooMany;
    }
    return 0;
}

int32_t minit_cfg_add_value(minit_cfg *current, const char *key, const char *value)
{
    if (key == nullptr || value == nullptr) {
        return kBadKey;
    }
    // Values of 256 characters or more are refused before the copy into the 256-byte text buffer.
    if (strnlen(value, 256) >= 256) {
        return kBadValue;
    }
    int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0) {
        return kBadKey;
    }
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    uint32_t num = 0;
    // kind 0 marks a numeric key: the text must be an integer that fits 32 bits and lies within
    // the key's min and max. Other kinds pass with num left 0.
    if (info->kind == 0) {
        char text[256];
        memcpy(text, value, strlen(value) + 1);
        if (!ini_is_integer(text) || !to_u32(text, &num)) {
            return kBadValue;
        }
        // ARCH_SPACE_LIMIT of 0 is let through even when info->min is above zero.
        bool zero_limit = is(info->name, "ARCH_SPACE_LIMIT") && num == 0;
        if (!zero_limit && (int64_t(num) < info->min || int64_t(num) > info->max)) {
            return kBadValue;
        }
    }
    int32_t rc = db_value(info->name, value, num);
    if (rc <= 0) {
        return rc;
    }
    return inst_value(current, info->name, value, num);
}

// Checks instance roles and links each standby onto its primary's standby list; an instance named
// MONITOR must be in normal mode and is otherwise skipped. Example: MONITOR normal, A primary with
// MPP_SEQNO 0 and B standby with PRIMARY_INST A give A one standby, B, and set ps_flag.
int32_t minit_resolve_lst_stdbys(void)
{
    bool ps_seen = false;
    bool monitor = false;
    for (minit_cfg *c = g_sys.inst_first; c != nullptr; c = c->next) {
        if (is_monitor(c)) {
            monitor = true;
            if (c->mode != MINIT_MODE_NORMAL) {
                aq_fprintf_inner(stderr, "monitor inst %s mode is not normal\n", c->name);
                return kInvalidIni;
            }
            continue;
        }
        if (c->mode == MINIT_MODE_PRIMARY) {
            ps_seen = true;
            if (c->mpp_seqno == -1) {
                aq_fprintf_inner(stderr, "%s primary inst does not configured mpp seqno\n",
                                 c->name);
                return kInvalidIni;
            }
        } else if (c->mode == MINIT_MODE_STANDBY) {
            ps_seen = true;
            if (c->primary[0] == '\0') {
                aq_fprintf_inner(stderr, "standby %s does not configured primary inst\n", c->name);
                return kInvalidIni;
            }
            if (is(c->primary, "MONITOR") || is(c->primary, c->name)) {
                aq_fprintf_inner(stderr, "%s's primary inst is monitor or self.\n", c->name);
                return kInvalidIni;
            }
            minit_cfg *p = minit_cfg_find_by_name(c->primary);
            if (p == nullptr) {
                aq_fprintf_inner(stderr, "can't find primary inst of %s\n", c->name);
                return kInvalidIni;
            }
            if (p->mode != MINIT_MODE_PRIMARY) {
                aq_fprintf_inner(stderr, "%s inst not in primary mode\n", p->name);
                return kInvalidIni;
            }
            if (p->stdby_count >= MINIT_MAX_STANDBYS) {
                aq_fprintf_inner(stderr, "%s inst has too many standby\n", p->name);
                return kInvalidIni;
            }
            c->stdby_prev = p->stdby_last;
            c->stdby_next = nullptr;
            (p->stdby_last != nullptr ? p->stdby_last->stdby_next : p->stdby_first) = c;
            p->stdby_last = c;
            ++p->stdby_count;
        } else if (ps_seen) {
            aq_fprintf_inner(stderr, "%s is normal mode, mpp system is primary&standby mode.\n",
                             c->name);
            return kInvalidIni;
        }
    }
    if (ps_seen) {
        if (!monitor) {
            aq_fprintf_inner(stderr, "mpp system does not configured monitor\n");
            return kInvalidIni;
        }
        g_sys.ps_flag = 1;
    }
    // With primaries and standbys in use, every primary needs at least one standby. This is
    // checked after the loop because standbys may be listed after their primary.
    if (g_sys.ps_flag == 1) {
        for (minit_cfg *c = g_sys.inst_first; c != nullptr; c = c->next) {
            if (c->mode == MINIT_MODE_PRIMARY && c->stdby_count == 0) {
                aq_fprintf_inner(stderr, "primary %s does not configured standby\n", c->name);
                return kInvalidIni;
            }
        }
    }
    return 0;
}

// Compares every ordered pair of distinct instances, so each pair is seen twice. Instances with
// the same host text (compared with case) may share no port, db path or non-empty arch path; a set
// mpp_seqno must be unique on every host.
int32_t minit_cfg_sys_validate(void)
{
    if (g_sys.inst_first == nullptr) {
        aq_fprintf_inner(stderr, "ERROR: minit_cfg_sys contains 0 inst\n");
        return kBadValue;
    }
    for (minit_cfg *a = g_sys.inst_first; a != nullptr; a = a->next) {
        // The defaults differ (-1 and 0), so an instance with neither port given passes here.
        if (a->lsnr_port == a->mal_port) {
            aq_fprintf_inner(stderr, "ERROR: lsnr port is same with mal port\n");
            return kBadValue;
        }
        for (minit_cfg *b = g_sys.inst_first; b != nullptr; b = b->next) {
            // Names are unique, so equal names mean a and b are the same instance.
            if (is(a->name, b->name)) {
                continue;
            }
            if (strcmp(a->host, b->host) == 0) {
                if (a->lsnr_port == b->lsnr_port || a->lsnr_port == b->mal_port ||
                    a->mal_port == b->lsnr_port || a->mal_port == b->mal_port) {
                    aq_fprintf_inner(stderr, "ERROR: port is same on same host\n");
                    return kBadValue;
                }
                if (is(a->db_path, b->db_path)) {
                    aq_fprintf_inner(stderr, "ERROR: db path is same on same host\n");
                    return kBadValue;
                }
                if (a->arch_path[0] != '\0' && is(a->arch_path, b->arch_path)) {
                    aq_fprintf_inner(stderr, "ERROR: arch path is same on same host\n");
                    return kBadValue;
                }
            }
            if (a->mpp_seqno != -1 && a->mpp_seqno == b->mpp_seqno) {
                aq_fprintf_inner(stderr, "ERROR: mpp_seqno is same between instance %s and %s\n",
                                 b->name, a->name);
                return kBadValue;
            }
        }
    }
    return 0;
}

// Returns g_sys so the caller can use the updated structure directly.
minit_cfg_sys_t *minit_cfg_set_tz(int32_t tz)
{
    g_sys.tz = tz;
    return &g_sys;
}

} // extern "C"
