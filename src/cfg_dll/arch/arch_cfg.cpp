// The archive configuration in memory: the process's record and its lock,
// reading wvarch.ini through the common reader, counts, names and look-ups.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "cfg_dll/arch/arch_internal.h"
#include "cfg_dll/ini/ini_ext.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"
#include "wv/ini_other.h"
#include "wv/os_atomic.h"
#include "wv/os_file.h"
#include "wv/os_mem.h"

// Keeps the process's one archive configuration in g_arch: a doubly linked list of section
// records, the global values and the mutex that guards them. arch_cfg_sys_init_env must run first.
// It clears g_arch, creates the lock, and registers the reader callbacks and ini_ext hooks.
// arch_cfg_sys_init_with_check then has the common reader parse wvarch.ini, which calls
// reader_create for each section and reader_add for each key line, and afterwards validates the
// result. Records are allocated with os_malloc, owned by the list, and released with os_free when
// unlinked, reset or destroyed. Entry points that get no sys pointer take g_arch.lock themselves;
// the _without_enter look-ups take no lock.
arch_cfg_sys_t g_arch;

namespace
{

// Records whether g_arch.lock exists, so that a repeated set-up frees the old list and mutex
// first, and destroy frees the mutex only once.
bool g_lock_made = false;

// The default arch_out_hook. The where argument is a bit mask, so one message can go to stderr and
// to the event log at once.
void default_out(int32_t where, int32_t level, const char *text)
{
    if (where & ARCH_OUT)
        aq_fprintf_inner(stderr, "%s", text);
    if (where & ARCH_LOG) {
        // The log line carries no line end of its own.
        size_t n = strlen(text);
        // Trailing newlines and spaces are trimmed for the log only: "bad value \n" is logged as
        // "bad value", while stderr gets the text unchanged.
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' '))
            --n;
        elog_report_ex(level, "%.*s", int(n), text);
    }
}

// The 19 keys of the global block.
bool is_global_key(const char *key)
{
    static const char *const names[] = {
        "ARCH_WAIT_APPLY",   "ARCH_RESERVE_TIME",  "ARCH_LOCAL_SHARE",   "ARCH_LOCAL_SHARE_CHECK",
        "XMAL_HB_INTERVAL",  "RAFT_HB_INTERVAL",   "RAFT_VOTE_INTERVAL", "XMAL_IP",
        "XMAL_PORT",         "RAFT_SELF_ID",       "RAFT_LEARNER",       "ARCH_ASM_MIRROR",
        "ARCH_ASM_STRIPING", "RAFT_PKG_INTERVAL",  "SELF_CENTER_ID",     "ARCH_SEND_POLICY",
        "SELF_DISTRICT_ID",  "SELF_VOTE_PRIORITY", "SELF_CENTER_COMMIT"};
    // Compared without case, so "arch_wait_apply" also counts as a global key and may appear
    // before any section.
    for (const char *n : names)
        if (strcasecmp(key, n) == 0)
            return true;
    return false;
}

bool is_arch_row(int32_t row)
{
    // These are the archive rows of the shared other-ini table: 26 to 65, plus 282 and 283 (ASM
    // mirror and striping). Any other known key is refused with -802.
    return (row >= 26 && row <= 65) || row == 282 || row == 283;
}

// One trailing separator removed, unless the path is that separator alone.
void cut_separator(char *s)
{
    // Every trailing separator goes, and blanks before it (the reader cuts
    // trailing blanks from every value): what is stored is written and read
    // back as it is.
    size_t n = strlen(s);
    // Trimming starts only when the last character is a separator. Examples: "/arch//" becomes
    // "/arch", "/a /" becomes "/a", and "//" becomes "/". "/a " keeps its blank.
    if (n > 1 && (s[n - 1] == '/' || s[n - 1] == '\\')) {
        while (n > 1 &&
               (s[n - 1] == '/' || s[n - 1] == '\\' || s[n - 1] == ' ' || s[n - 1] == '\t'))
            s[--n] = '\0';
    }
}

void trim_blanks(char *s)
{
    // Trailing blanks are cut first, so n is the trimmed length before the leading blanks are
    // counted.
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = '\0';
    size_t lead = 0;
    while (s[lead] == ' ' || s[lead] == '\t')
        ++lead;
    // Moves n-lead+1 bytes, so the terminator moves too: "  u@h " becomes "u@h". An all-blank
    // value ends with n=0 and lead=0, and only the terminator is moved.
    memmove(s, s + lead, n - lead + 1);
}

int32_t store_dest(sess_ctx *sess, arch_cfg_sys_t *sys, arch_cfg *r, char *value)
{
    int32_t rc;
    // What ARCH_DEST means depends on the type already set. LOCAL stores a directory in dest,
    // REMOTE stores an upper-cased instance name in timer_name, and SUBSCRIBE stores the trimmed
    // login text in dest. Every other type hands the whole value to arch_cfg_inst_dests_validate
    // and returns its result.
    switch (r->arch_type) {
    case ARCH_TYPE_NONE: {
        // The value may be a subscriber's login: its password is not shown.
        char shown[300];
        // An '@' selects the subscriber display form. Either way the shown text is cut to 299
        // characters.
        if (strchr(value, '@') != nullptr)
            arch_cfg_subscribe_display(value, shown, sizeof shown);
        else
            snprintf(shown, sizeof shown, "%s", value);
        arch_report("ARCH_DEST %s can not config before ARCH_TYPE\n", shown);
        return -802;
    }
    case ARCH_TYPE_LOCAL:
        // Checked as it is stored: /a/ and /a are one directory.
        cut_separator(value);
        if ((rc = arch_cfg_check_dest_validate(sys, value, r->arch_type)) < 0)
            return rc;
        arch_copy(r->dest, sizeof r->dest, value);
        return 0;
    case ARCH_TYPE_REMOTE:
        if ((rc = arch_cfg_check_dest_validate(sys, value, r->arch_type)) < 0)
            return rc;
        arch_copy(r->timer_name, sizeof r->timer_name, value);
        // Stored upper-case. Look-ups compare with arch_eq, which ignores case in any case.
        arch_upper(r->timer_name);
        return 0;
    case ARCH_TYPE_SUBSCRIBE:
        trim_blanks(value);
        if ((rc = arch_cfg_check_subscb_dest(sess, value)) < 0)
            return rc;
        arch_copy(r->dest, sizeof r->dest, value);
        return 0;
    default:
        return arch_cfg_inst_dests_validate(sys, r, value);
    }
}

int32_t store_int(arch_cfg_sys_t *sys, arch_cfg *r, int32_t row, uint32_t v)
{
    // v has already passed the table's range check in add_value_locked. The casts narrow it to
    // each field's width, for example a port stored as uint16_t. Rows not listed return -802.
    switch (row) {
    case 29:
        r->file_size = v;
        break;
    case 30:
        r->space_limit = v;
        break;
    case 31:
        r->hang_flag = uint16_t(v);
        break;
    case 32:
        sys->wait_apply = v;
        break;
    case 33:
        sys->reserve_time = v;
        break;
    case 35:
        r->flush_buf_size = v;
        break;
    case 36:
        sys->xmal_hb_interval = v;
        break;
    case 37:
        sys->raft_hb_interval = v;
        break;
    case 38:
        sys->raft_vote_interval = v;
        break;
    case 40:
        r->dest_port = uint16_t(v);
        break;
    case 42:
        sys->xmal_port = uint16_t(v);
        break;
    case 43:
        sys->local_share = v;
        break;
    case 44:
        sys->local_share_check = v;
        break;
    case 45:
        r->send_delay = v;
        break;
    case 46:
        sys->raft_self_id = v;
        break;
    case 47:
        r->dest_id = uint16_t(v);
        break;
    case 48:
        // raft_learner is written atomically because arch_cfg_sys_get_info reads it with
        // arch_atomic_read.
        arch_atomic_write(&sys->raft_learner, v);
        break;
    case 49:
        r->wait_apply = v;
        break;
    case 50:
        r->recover_time = v;
        break;
    case 51:
        sys->raft_pkg_interval = v;
        break;
    case 52:
        sys->self_center_id = uint16_t(v);
        break;
    case 53:
        r->center_id = uint16_t(v);
        break;
    case 54:
        r->failover = v;
        break;
    case 55:
        r->subscribe_mode = v;
        break;
    case 56:
        r->threshold_per_second = v;
        break;
    case 58:
        r->standby_apply = v;
        break;
    case 59:
        sys->send_policy = v;
        break;
    case 60:
        sys->self_district_id = int32_t(v);
        break;
    case 61:
        r->district_id = int32_t(v);
        break;
    case 62:
        sys->self_center_commit = int32_t(v);
        break;
    case 63:
        r->center_commit = int32_t(v);
        break;
    case 64:
        sys->self_vote_priority = int32_t(v);
        break;
    case 65:
        r->vote_priority = int32_t(v);
        break;
    case 282:
        sys->asm_mirror = uint8_t(v);
        break;
    case 283:
        // For example 24 is refused with -803, while 0 and 128 are stored.
        if (v != 0 && v != 8 && v != 16 && v != 32 && v != 64 && v != 128 && v != 256) {
            arch_say(ARCH_OUT, ELOG_ERROR,
                     "ARCH_ASM_STRIPING value is invalid(must be 0/8/16/32/64/128/256\n");
            return -803;
        }
        sys->asm_striping = uint16_t(v);
        break;
    default:
        return -802;
    }
    return 0;
}

// Runs with the lock held, or on a sys the caller owns. The key's row comes from the shared table;
// integer rows (kind 0) are parsed and range-checked before the archive-row test. As a result, a
// key outside the archive rows with a bad integer yields -803 rather than -802.
int32_t add_value_locked(sess_ctx *sess, arch_cfg_sys_t *sys, arch_cfg *r, const char *key,
                         char *value)
{
    int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0)
        return -802;
    const other_ini_info *info = ini_get_other_ini_info_by_index(row);
    uint32_t v = 0;
    if (info->kind == 0) {
        if (ini_integer_u32(value, &v) == 0)
            return -803;
        // Rows 30, 36 and 38 (space_limit, xmal_hb_interval, raft_vote_interval) accept 0 even
        // when 0 lies outside the table's min..max.
        bool zero_ok = row == 30 || row == 36 || row == 38;
        if (!(zero_ok && v == 0) && (int64_t(v) < info->min || int64_t(v) > info->max)) {
            arch_report("arch_cfg %s value %s is invalid\n", key, value);
            return -803;
        }
    }
    if (!is_arch_row(row))
        return -802;
    // Global keys may stand inside a section; the rest need one (step 1).
    switch (row) {
    case 26: {
        uint16_t t = arch_cfg_get_arch_type_by_name(value);
        // An unknown type name is refused with -802. Repeating the same type in a section is
        // accepted.
        if (t == ARCH_TYPE_NONE)
            return -802;
        // Values already stored mean what the first type gave them (the
        // same fields hold a directory, an instance or a login text): a
        // section does not change its type halfway.
        if (r->arch_type != ARCH_TYPE_NONE && r->arch_type != t) {
            arch_report("ARCH_TYPE %s conflicts with the type %s given before in [%s]\n", value,
                        arch_cfg_get_arch_name_by_type(r->arch_type), r->name);
            return -802;
        }
        r->arch_type = t;
        if (t == ARCH_TYPE_RAFT)
            arch_atomic_write(&sys->raft_cnt, arch_atomic_read(&sys->raft_cnt) + 1);
        return 0;
    }
    case 27:
        return store_dest(sess, sys, r, value);
    case 28:
        if (r->arch_type == ARCH_TYPE_NONE) {
            arch_report("ARCH_TIMER_NAME %s can not config before ARCH_TYPE\n", value);
            return -802;
        }
        // An ASYNC section refuses an empty timer name with its own code, -823.
        if (r->arch_type == ARCH_TYPE_ASYNC && value[0] == '\0')
            return -823;
        // A REMOTE destination keeps its other node's instance in this
        // field: it is checked and stored as that instance, so that the file
        // reads back the same.
        if (r->arch_type == ARCH_TYPE_REMOTE)
            return store_dest(sess, sys, r, value);
        arch_copy(r->timer_name, sizeof r->timer_name, value);
        return 0;
    case 34: {
        if (r->arch_type == ARCH_TYPE_NONE) {
            arch_report("ARCH_INCOMING_PATH %s can not config before ARCH_TYPE\n", value);
            return -802;
        }
        // Elsewhere the field holds instance names or a login text, which
        // a directory would overwrite.
        if (r->arch_type != ARCH_TYPE_REMOTE && r->arch_type != ARCH_TYPE_LOCAL) {
            arch_report("ARCH_INCOMING_PATH %s is for a REMOTE archive, not [%s]\n", value,
                        r->name);
            return -802;
        }
        cut_separator(value);
        int32_t rc = arch_cfg_check_dest_validate(sys, value, r->arch_type);
        if (rc < 0)
            return rc;
        arch_copy(r->dest, sizeof r->dest, value);
        return 0;
    }
    case 39:
        // On overflow arch_copy also empties dest_ip, so a rejected address leaves no earlier
        // value behind.
        if (!arch_copy(r->dest_ip, sizeof r->dest_ip, value)) {
            arch_say(ARCH_OUT, ELOG_ERROR,
                     "ARCH_DEST_IP value is too long, must be smaller than %d!\n", ARCH_IP_LEN);
            return -803;
        }
        return 0;
    case 41:
        if (!arch_copy(sys->xmal_ip, sizeof sys->xmal_ip, value)) {
            arch_say(ARCH_OUT, ELOG_ERROR, "XMAL_IP value is too long, must be smaller than %d!\n",
                     ARCH_IP_LEN);
            return -803;
        }
        return 0;
    case 57:
        if (!arch_copy(r->recv_path, sizeof r->recv_path, value)) {
            arch_say(ARCH_OUT, ELOG_ERROR, "ARCH_RECV_PATH is too long!\n");
            return -803;
        }
        return 0;
    default:
        return store_int(sys, r, row, v);
    }
}

// The common reader's callbacks of kind 2.
int32_t reader_create(sess_ctx *, void *dest, const char *name, void **object, void **,
                      const char *)
{
    arch_cfg *r = nullptr;
    int32_t rc = arch_cfg_create(static_cast<arch_cfg_sys_t *>(dest), name, &r);
    if (rc >= 0)
        *object = r;
    return rc;
}

// A null object means a key line before any section. arch_cfg_add_value accepts that only for the
// global keys and answers -104 otherwise.
int32_t reader_add(sess_ctx *sess, void *dest, void *object, void *, const char *key,
                   const char *value, const char *)
{
    // The reader's value buffer is the callback's to change.
    return arch_cfg_add_value(sess, static_cast<arch_cfg_sys_t *>(dest),
                              static_cast<arch_cfg *>(object), key, const_cast<char *>(value));
}

uint32_t ext_raft_cnt(void)
{
    return arch_cfg_get_raft_cnt();
}

uint32_t ext_remote_cnt(void)
{
    return arch_cfg_get_remote_cnt();
}

// Re-reads the default file with a fresh set-up and both checks on. The int argument is ignored.
int32_t ext_arch_init(sess_ctx *sess, int32_t)
{
    return arch_cfg_sys_init(sess, nullptr, 1, 1);
}

// Takes no lock itself. Each next pointer is saved before its record is freed, and the list ends
// empty with count 0.
void free_all(arch_cfg_sys_t *sys)
{
    arch_cfg *r = sys->first;
    while (r != nullptr) {
        arch_cfg *next = r->next;
        arch_cfg_destroy(r);
        os_free(r);
        r = next;
    }
    sys->first = sys->last = nullptr;
    sys->count = 0;
}

// The field that names a record depends on its type. For example, a SYNC record whose inst_names
// are {"I1","I2"} matches "i2". The loop stops at ARCH_MAX_INST even if inst_count is larger.
bool names_record(const arch_cfg *r, const char *text)
{
    switch (r->arch_type) {
    case ARCH_TYPE_LOCAL:
    case ARCH_TYPE_RAFT:
    case ARCH_TYPE_LEARNER:
        return arch_eq(r->dest, text);
    case ARCH_TYPE_REMOTE:
        return arch_eq(r->timer_name, text);
    case ARCH_TYPE_REALTIME:
    case ARCH_TYPE_SYNC:
    case ARCH_TYPE_ASYNC:
    case ARCH_TYPE_TIMELY:
        for (uint32_t i = 0; i < r->inst_count && i < ARCH_MAX_INST; ++i)
            if (arch_eq(r->inst_names[i], text))
                return true;
        return false;
    default:
        return false;
    }
}

} // namespace

// Every message of arch_say and arch_report passes through this pointer, so replacing it redirects
// all of them.
void (*arch_out_hook)(int32_t where, int32_t level, const char *text) = default_out;

void arch_say(int32_t where, int32_t level, const char *fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    // Messages longer than 2047 characters are cut by vsnprintf.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    arch_out_hook(where, level, text);
}

void arch_report(const char *fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Reports always go to both outputs at error level.
    arch_out_hook(ARCH_BOTH, ELOG_ERROR, text);
}

uint32_t arch_par(uint32_t index)
{
    return ini_get_value2(nullptr, index);
}

const char *arch_self_inst(void)
{
    // Returns "" instead of null when no instance name is set, so callers can compare the result
    // directly.
    const char *s = ini_get_instance_name();
    return s != nullptr ? s : "";
}

uint32_t arch_self_port(void)
{
    return ini_get_instance_port();
}

bool arch_eq(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

void arch_upper(char *s)
{
    for (; *s != '\0'; ++s)
        if (*s >= 'a' && *s <= 'z')
            *s = char(*s - 'a' + 'A');
}

// Returns false and leaves dst empty when src plus its terminator exceeds cap. For example, a
// 16-character source fails with cap 16. A null src stores "" and returns true.
bool arch_copy(char *dst, size_t cap, const char *src)
{
    size_t n = src != nullptr ? strlen(src) : 0;
    if (n >= cap) {
        dst[0] = '\0';
        return false;
    }
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

// Appends at the tail in constant time; count follows the number of linked records.
void arch_list_append(arch_cfg_sys_t *sys, arch_cfg *r)
{
    r->next = nullptr;
    r->prev = sys->last;
    if (sys->last != nullptr)
        sys->last->next = r;
    else
        sys->first = r;
    sys->last = r;
    ++sys->count;
}

// r must be linked in sys. arch_cfg_destroy_for_wrs makes sure of this with arch_list_has first.
void arch_list_unlink(arch_cfg_sys_t *sys, arch_cfg *r)
{
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        sys->first = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        sys->last = r->prev;
    r->prev = r->next = nullptr;
    --sys->count;
}

bool arch_list_has(const arch_cfg_sys_t *sys, const arch_cfg *r)
{
    for (const arch_cfg *p = sys->first; p != nullptr; p = p->next)
        if (p == r)
            return true;
    return false;
}

// Walks the list without taking the lock. The arch_cfg_get_*_cnt wrappers call it the same way.
uint32_t arch_count(const arch_cfg_sys_t *sys, uint16_t type)
{
    uint32_t n = 0;
    for (const arch_cfg *p = sys->first; p != nullptr; p = p->next)
        if (p->arch_type == type)
            ++n;
    return n;
}

// Returns null when allocation fails; otherwise the record carries arch_init's defaults.
arch_cfg *arch_new_record(const char *name)
{
    arch_cfg *r = static_cast<arch_cfg *>(os_malloc(sizeof(arch_cfg)));
    if (r != nullptr)
        arch_init(r, name);
    return r;
}

uint32_t arch_atomic_read(const uint32_t *v)
{
    return __atomic_load_n(v, __ATOMIC_SEQ_CST);
}

void arch_atomic_write(uint32_t *v, uint32_t value)
{
    __atomic_store_n(v, value, __ATOMIC_SEQ_CST);
}

extern "C" {

void arch_init(arch_cfg *r, const char *name)
{
    // Zeroing first means every field not set below starts at 0. A null name gives an empty name,
    // and a long one is cut to the field's size.
    memset(r, 0, sizeof *r);
    snprintf(r->name, sizeof r->name, "%s", name != nullptr ? name : "");
    r->inst_count = 1;
    r->file_size = 1024;
    r->hang_flag = 1;
    r->flush_buf_size = 2;
    r->state_flag = 1;
    r->dest_id = 65535;
    r->center_id = 65535;
    r->recover_time = 60;
    r->wait_apply = 255;
    r->failover = 255;
    r->district_id = -1;
    r->vote_priority = -1;
    r->center_commit = -1;
}

void arch_cfg_sys_enter(void)
{
    os_mutex2_enter(&g_arch.lock);
}

void arch_cfg_sys_exit(void)
{
    os_mutex2_exit(&g_arch.lock);
}

// Returns with g_arch.lock held. Each call must be matched by arch_cfg_sys_release.
arch_cfg_sys_t *arch_cfg_sys_get(void)
{
    arch_cfg_sys_enter();
    return &g_arch;
}

void arch_cfg_sys_release(void)
{
    arch_cfg_sys_exit();
}

void arch_cfg_sys_init_env(void)
{
    if (g_lock_made) {
        // A second set-up without a destroy: the old records go first.
        free_all(&g_arch);
        os_mutex2_free(&g_arch.lock);
    }
    // All fields, including the list pointers and loaded, are cleared before the new mutex is
    // created.
    memset(&g_arch, 0, sizeof g_arch);
    os_mutex2_create(&g_arch.lock);
    os_mutex2_set_level(&g_arch.lock, uint16_t(-51));
    g_lock_made = true;
    g_arch.wait_apply = 255;
    g_arch.xmal_hb_interval = 0xFFFFFFFFu;
    g_arch.raft_vote_interval = 0xFFFFFFFFu;
    g_arch.raft_self_id = 65535;
    g_arch.self_center_id = 65535;
    g_arch.reserve_time = 0xFFFFFFFFu;
    g_arch.local_share = 255;
    g_arch.local_share_check = 255;
    g_arch.asm_mirror = 255;
    g_arch.asm_striping = 65535;
    g_arch.self_district_id = -1;
    g_arch.self_vote_priority = -1;
    g_arch.self_center_commit = -1;

    // The reader callbacks and ini_ext hooks are installed only after g_arch is ready, so a later
    // read fills this record.
    other_ini_callbacks *cb = ini_other_callbacks(OTHER_INI_ARCH);
    cb->create = reader_create;
    cb->add = reader_add;
    ini_ext.arch_raft_cnt = ext_raft_cnt;
    ini_ext.arch_remote_cnt = ext_remote_cnt;
    ini_ext.arch_init = ext_arch_init;
    ini_ext.arch_destroy = arch_cfg_sys_destroy;
}

int32_t arch_cfg_sys_init(sess_ctx *sess, const char *path, int32_t check_a, int32_t check_b)
{
    return arch_cfg_sys_init_with_check(sess, path, check_a, 1, check_b, 1);
}

int32_t arch_cfg_sys_init_with_check(sess_ctx *sess, const char *path, int32_t check_a,
                                     int32_t validate, int32_t check_b, int32_t fresh)
{
    // With fresh set, all earlier records are dropped. Without it, the file's sections are added
    // to the existing list.
    if (fresh != 0)
        arch_cfg_sys_init_env();
    // A zero value for the WVINI_IDX_ARCH_INI parameter skips reading altogether and reports
    // success.
    if (arch_par(WVINI_IDX_ARCH_INI) == 0)
        return 0;
    char own[1024];
    if (path == nullptr || path[0] == '\0') {
        arch_cfg_get_file_path(own, sizeof own);
        path = own;
        struct stat st;
        // A missing default file is created empty, so the reader finds a file with no sections.
        // -140 is returned if it cannot be created.
        if (stat(path, &st) != 0) {
            os_file_handle h = os_file_create_normal(path);
            if (h == OS_FILE_INVALID_HANDLE)
                return -140;
            os_file_close(h);
        }
    }
    int32_t rc = ini_read_other_info_for_posix(sess, path, OTHER_INI_ARCH);
    if (rc < 0) {
        if (fresh != 0)
            arch_cfg_sys_destroy();
        return rc;
    }
    // A re-read without a fresh set-up may not bring RAFT sections. Their information is deleted
    // and -2073 is returned, while loaded stays as it was.
    if (fresh == 0 && arch_atomic_read(&g_arch.raft_cnt) != 0) {
        arch_delete_raft_info();
        return -2073;
    }
    g_arch.loaded = 1;
    if (validate == 0)
        return 0;
    // With a nonzero WVINI_IDX_NETSVR_SHM_KEY parameter, validation runs only when validate is 2.
    // arch_cfg_sys_init passes 1, so it skips validation in that case.
    if (arch_par(WVINI_IDX_NETSVR_SHM_KEY) != 0 && validate != 2)
        return 0;
    rc = arch_cfg_sys_validate(sess, check_a, check_b);
    if (rc >= 0)
        return rc;
    // On a failed check, a fresh set-up is torn down completely; otherwise only the records are
    // dropped and the lock is kept.
    if (fresh != 0)
        arch_cfg_sys_destroy();
    else
        arch_cfg_sys_reset();
    arch_say(ARCH_OUT, ELOG_ERROR, "Validate wvarch.ini error, code=%d\n", rc);
    return rc;
}

void arch_cfg_sys_destroy(void)
{
    // The mutex is freed before the list is emptied, and this function takes no lock.
    if (g_lock_made) {
        os_mutex2_free(&g_arch.lock);
        g_lock_made = false;
    }
    g_arch.loaded = 0;
    arch_atomic_write(&g_arch.raft_cnt, 0);
    free_all(&g_arch);
}

// Unlike destroy, this keeps the mutex and empties the list while holding it.
void arch_cfg_sys_reset(void)
{
    arch_cfg_sys_enter();
    arch_atomic_write(&g_arch.raft_cnt, 0);
    g_arch.loaded = 0;
    free_all(&g_arch);
    arch_cfg_sys_exit();
}

int32_t arch_cfg_destroy(arch_cfg *)
{
    // A record owns nothing beyond its own memory, which callers free with os_free.
    return 0;
}

void arch_cfg_destroy_for_wrs(arch_cfg *record)
{
    if (record == nullptr)
        return;
    arch_cfg_sys_enter();
    // Only a record of the list is unlinked; a stray pointer is left alone.
    bool listed = arch_list_has(&g_arch, record);
    if (listed)
        arch_list_unlink(&g_arch, record);
    arch_cfg_sys_exit();
    if (listed) {
        arch_cfg_destroy(record);
        os_free(record);
    }
}

void arch_cfg_sys_destroy_one_ep(uint16_t ep_seqno)
{
    arch_cfg_sys_enter();
    // Only the first record with this ep_seqno is removed.
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next) {
        if (r->ep_seqno == ep_seqno) {
            arch_list_unlink(&g_arch, r);
            arch_cfg_destroy(r);
            os_free(r);
            break;
        }
    }
    arch_cfg_sys_exit();
}

int32_t arch_cfg_create(arch_cfg_sys_t *sys, const char *name, arch_cfg **out_record)
{
    // A null name, or one containing STANDBY_ARCHIVE, is refused with -803 before any lock is
    // taken.
    if (name == nullptr || strstr(name, "STANDBY_ARCHIVE") != nullptr) {
        aq_fprintf_inner(stdout, "Invalid archive name, cannot include 'STANDBY_ARCHIVE'!\n");
        return -803;
    }
    bool own = sys == nullptr;
    if (own) {
        sys = &g_arch;
        arch_cfg_sys_enter();
    }
    int32_t rc = 0;
    for (arch_cfg *r = sys->first; r != nullptr; r = r->next) {
        // Names compare without case: [Arch1] after [ARCH1] gives -801 with *out_record set to
        // null. On -503, *out_record is left unchanged.
        if (arch_eq(r->name, name)) {
            *out_record = nullptr;
            rc = -801;
            break;
        }
    }
    if (rc == 0) {
        arch_cfg *r = arch_new_record(name);
        if (r == nullptr) {
            rc = -503;
        } else {
            *out_record = r;
            arch_list_append(sys, r);
        }
    }
    if (own)
        arch_cfg_sys_exit();
    return rc;
}

int32_t arch_cfg_add_value(sess_ctx *sess, arch_cfg_sys_t *sys, arch_cfg *record, const char *key,
                           char *value)
{
    if (key == nullptr || value == nullptr)
        return -802;
    // Only global keys may arrive without a section record.
    if (record == nullptr && !is_global_key(key)) {
        arch_say(ARCH_OUT, ELOG_ERROR,
                 "Invalid [arch_name] or the file contains unrecognized characters!\n");
        return -104;
    }
    // The limit depends on the type known so far. A 200-character value is accepted after
    // ARCH_TYPE=LOCAL but refused with -803 if it comes before ARCH_TYPE, where the limit is 128.
    bool wide = record != nullptr &&
                (record->arch_type == ARCH_TYPE_LOCAL || record->arch_type == ARCH_TYPE_REMOTE);
    if (strlen(value) > (wide ? 256u : 128u))
        return -803;
    bool own = sys == nullptr;
    if (own) {
        sys = &g_arch;
        arch_cfg_sys_enter();
    }
    int32_t rc = add_value_locked(sess, sys, record, key, value);
    if (own)
        arch_cfg_sys_exit();
    return rc;
}

uint32_t arch_cfg_get_cnt_by_type(uint16_t type)
{
    return arch_count(&g_arch, type);
}

uint32_t arch_cfg_get_local_cnt(void)
{
    return arch_count(&g_arch, ARCH_TYPE_LOCAL);
}

uint32_t arch_cfg_get_realtime_cnt(void)
{
    return arch_count(&g_arch, ARCH_TYPE_REALTIME);
}

uint32_t arch_cfg_get_sync_cnt(void)
{
    return arch_count(&g_arch, ARCH_TYPE_SYNC);
}

uint32_t arch_cfg_get_async_cnt(void)
{
    return arch_count(&g_arch, ARCH_TYPE_ASYNC);
}

uint32_t arch_cfg_get_timely_cnt(void)
{
    return arch_count(&g_arch, ARCH_TYPE_TIMELY);
}

uint32_t arch_cfg_get_remote_cnt(void)
{
    return arch_count(&g_arch, ARCH_TYPE_REMOTE);
}

uint32_t arch_cfg_get_raft_cnt(void)
{
    // Returns the counter kept when ARCH_TYPE lines are added, not a walk of the list.
    return arch_atomic_read(&g_arch.raft_cnt);
}

int32_t arch_cfg_has_local_or_sync(void)
{
    arch_cfg_sys_enter();
    int32_t r = 0;
    // Returns 1 if at least one LOCAL or SYNC record exists.
    for (const arch_cfg *p = g_arch.first; p != nullptr; p = p->next)
        if (p->arch_type == ARCH_TYPE_LOCAL || p->arch_type == ARCH_TYPE_SYNC)
            r = 1;
    arch_cfg_sys_exit();
    return r;
}

uint32_t arch_cfg_get_wait_apply(void)
{
    // Reads the global field without the lock.
    return g_arch.wait_apply;
}

uint32_t arch_cfg_get_send_policy(void)
{
    return g_arch.send_policy;
}

void arch_cfg_get_asm_mirror_striping(uint8_t *mirror, uint16_t *striping)
{
    *mirror = g_arch.asm_mirror;
    *striping = g_arch.asm_striping;
}

void arch_cfg_sys_get_info(uint8_t *active, uint16_t *count, int32_t *wait_apply,
                           uint16_t *cfg_changing, uint8_t *raft_self_id, char *xmal_ip,
                           uint16_t *xmal_port, int32_t *xmal_hb_interval,
                           int32_t *raft_hb_interval, int32_t *raft_vote_interval,
                           uint16_t *raft_cnt, int32_t *reserve_time, int32_t *local_share,
                           int32_t *local_share_check, int32_t *raft_learner, uint8_t *asm_mirror,
                           uint16_t *asm_striping, uint16_t *self_center_id,
                           int32_t *self_district_id, int32_t *self_vote_priority,
                           int32_t *self_center_commit)
{
    arch_cfg_sys_enter();
    // When g_arch is not active, only *active is written and every other output is left untouched.
    if (g_arch.active == 0) {
        *active = 0;
        arch_cfg_sys_exit();
        return;
    }
    *active = 1;
    *count = uint16_t(g_arch.count);
    *wait_apply = int32_t(g_arch.wait_apply);
    *cfg_changing = g_arch.cfg_changing;
    *raft_self_id = uint8_t(g_arch.raft_self_id);
    // Copies the address with its terminator, so xmal_ip must have room for the stored string.
    memcpy(xmal_ip, g_arch.xmal_ip, strlen(g_arch.xmal_ip) + 1);
    *xmal_port = g_arch.xmal_port;
    *xmal_hb_interval = int32_t(g_arch.xmal_hb_interval);
    *raft_hb_interval = int32_t(g_arch.raft_hb_interval);
    *raft_vote_interval = int32_t(g_arch.raft_vote_interval);
    *raft_cnt = uint16_t(arch_atomic_read(&g_arch.raft_cnt));
    *reserve_time = int32_t(g_arch.reserve_time);
    *local_share = int32_t(g_arch.local_share);
    *local_share_check = int32_t(g_arch.local_share_check);
    *raft_learner = int32_t(arch_atomic_read(&g_arch.raft_learner));
    *asm_mirror = g_arch.asm_mirror;
    *asm_striping = g_arch.asm_striping;
    *self_center_id = g_arch.self_center_id;
    *self_district_id = g_arch.self_district_id;
    *self_vote_priority = g_arch.self_vote_priority;
    *self_center_commit = g_arch.self_center_commit;
    arch_cfg_sys_exit();
}

int32_t arch_cfg_get_arch_arr_by_type(uint16_t type, uint16_t *out_count, char (*names)[129])
{
    arch_cfg_sys_enter();
    // Checked whole first, so a refusal leaves the caller's slots untouched.
    for (const arch_cfg *p = g_arch.first; p != nullptr; p = p->next) {
        // A dest longer than 128 characters would overflow a 129-byte slot. One such record
        // refuses the whole call with -6124.
        if (p->arch_type == type && strlen(p->dest) > 128) {
            arch_cfg_sys_exit();
            *out_count = 0;
            return -6124;
        }
    }
    uint16_t n = 0;
    for (const arch_cfg *p = g_arch.first; p != nullptr; p = p->next)
        if (p->arch_type == type)
            memcpy(names[n++], p->dest, strlen(p->dest) + 1);
    *out_count = n;
    arch_cfg_sys_exit();
    return 0;
}

uint16_t arch_cfg_get_arch_type_by_name(const char *text)
{
    static const char *const names[] = {"LOCAL",  "REALTIME", "SYNC",    "ASYNC",    "TIMELY",
                                        "REMOTE", "RAFT",     "LEARNER", "SUBSCRIBE"};
    if (text == nullptr)
        return 0;
    // "MARCH" is accepted as another name for REALTIME.
    if (strcasecmp(text, "MARCH") == 0)
        return ARCH_TYPE_REALTIME;
    for (uint16_t i = 0; i < 9; ++i)
        if (strcasecmp(text, names[i]) == 0)
            return uint16_t(i + 1);
    return 0;
}

const char *arch_cfg_get_arch_name_by_type(uint16_t type)
{
    static const char *const names[] = {"NONE",   "LOCAL",  "REALTIME", "SYNC",    "ASYNC",
                                        "TIMELY", "REMOTE", "RAFT",     "LEARNER", "SUBSCRIBE"};
    // Any type above 9 prints as "NONE".
    return type <= 9 ? names[type] : "NONE";
}

const char *arch_get_name_by_status(uint32_t status)
{
    // Only the low byte decides, so 0x102 reads as "ASYNC_SEND".
    switch (status & 0xFF) {
    case 0:
        return "VALID";
    case 1:
        return "INVALID";
    case 2:
        return "ASYNC_SEND";
    default:
        return "UNKNOWN";
    }
}

const char *arch_cfg_get_stat_str(uint32_t status)
{
    return arch_get_name_by_status(status);
}

arch_cfg *arch_cfg_find_by_dest_low_without_enter(arch_cfg_sys_t *sys, const char *text)
{
    // A null sys means g_arch. The caller must already hold the lock.
    if (text == nullptr)
        return nullptr;
    if (sys == nullptr)
        sys = &g_arch;
    for (arch_cfg *r = sys->first; r != nullptr; r = r->next)
        if (names_record(r, text))
            return r;
    return nullptr;
}

arch_cfg *arch_cfg_find_by_dest_low(const char *text)
{
    arch_cfg_sys_enter();
    arch_cfg *r = arch_cfg_find_by_dest_low_without_enter(&g_arch, text);
    arch_cfg_sys_exit();
    return r;
}

arch_cfg *arch_cfg_find_by_dest(const char *text, int32_t subscribe)
{
    // With subscribe equal to 1, text is ignored and the first SUBSCRIBE record is returned.
    if (subscribe == 1)
        return arch_cfg_find_subscribe();
    if (text == nullptr)
        return nullptr;
    arch_cfg *r = arch_cfg_find_by_dest_low(text);
    if (r != nullptr)
        return r;
    const char *cursor = text;
    char piece[129];
    // A list of more names than a destination holds names nothing.
    for (int i = 0; i < ARCH_MAX_INST && cursor != nullptr; ++i) {
        if (arch_cfg_calc_next_inst_dest(&cursor, piece) < 0)
            return nullptr;
        if ((r = arch_cfg_find_by_dest_low(piece)) != nullptr)
            return r;
    }
    return nullptr;
}

arch_cfg *arch_cfg_find_subscribe_without_enter(void)
{
    // Returns the first SUBSCRIBE record in list order. The caller holds the lock.
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if (r->arch_type == ARCH_TYPE_SUBSCRIBE)
            return r;
    return nullptr;
}

arch_cfg *arch_cfg_find_subscribe(void)
{
    arch_cfg_sys_enter();
    arch_cfg *r = arch_cfg_find_subscribe_without_enter();
    arch_cfg_sys_exit();
    return r;
}

arch_cfg *arch_cfg_find_remote_by_inst_name(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // A REMOTE record keeps its instance name in timer_name. This search takes no lock.
    for (arch_cfg *r = g_arch.first; r != nullptr; r = r->next)
        if (r->arch_type == ARCH_TYPE_REMOTE && arch_eq(r->timer_name, name))
            return r;
    return nullptr;
}

} // extern "C"
