// The common reader of the other configuration files: it knows their syntax
// and their kinds, not what any key means. Section headers and key lines go
// to the callbacks of the module that owns the kind.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "base/check.h"
#include "cfg_dll/ini/ini_ext.h"
#include "cfg_dll/ini/ini_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/ini_other.h"
#include "wv/mal_cfg.h"
#include "wv/os_mem.h"
#include "wv/wverr.h"

namespace
{

// Room for one line, one key or one value; the reader allocates three of these back to back, and
// Reader::pending uses the same size.
constexpr uint32_t kLine = 4096;
// Thirty slots for kinds 0 through 29; ini_other_callbacks and the reader both turn away any kind
// outside that range.
constexpr int32_t kKinds = 30;

// One callback set per kind, filled in by the owning module through ini_other_callbacks. A slot
// that is never filled stays zero-initialized, so each of its callbacks is null and the handlers
// that need one return -803.
other_ini_callbacks g_callbacks[kKinds];

void report(int32_t level, const char *fmt, ...) WV_PRINTF(2, 3);

// Formats into a 1024-byte buffer, so longer messages are cut, then hands the text to
// ini_reader_report at the given level.
void report(int32_t level, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    ini_reader_report(level, text);
}

// Kinds whose key lines count even before the first section header. For every other kind, a key
// line ahead of the first header is skipped by the reader.
bool takes_global_keys(int32_t kind)
{
    return (kind >= 1 && kind <= 3) || kind == 9 || kind == 10 || (kind >= 18 && kind <= 29);
}

// What a section header does in a kind.
enum class Section { Create, Pending, Ignored, Refused };

// Example: kind 6 creates an object at each header, kind 18 holds the header back, kind 4 accepts
// it and creates nothing, and kind 7 or any unlisted kind fails the read with -803.
Section section_action(int32_t kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 9:
    case 10:
    case 19:
    case 20:
    case 23:
    case 24:
    case 29:
        return Section::Create;
    case 18:
    case 26:
        return Section::Pending;
    case 4:
    case 5:
    case 27:
        return Section::Ignored;
    default:
        return Section::Refused;
    }
}

bool keys_ignored(int32_t kind)
{
    return kind == 0 || kind == 4 || kind == 5 || kind == 7 || kind == 8 ||
           (kind >= 11 && kind <= 17) || kind > 29 || kind < 0;
}

// The match ignores case, so "mon_host" matches "MON_HOST".
bool in_list(const char *key, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (strcasecmp(key, n) == 0) {
            return true;
        }
    }
    return false;
}

// The state of one read.
struct Reader {
    sess_ctx *sess;
    const char *path;
    int32_t kind;
    void *dest;
    // Never null: the reader points it at an empty set for kinds outside the table.
    const other_ini_callbacks *cb;
    // Set by every accepted header, even an ignored one, so later key lines are no longer treated
    // as global.
    bool in_section = false;
    // The objects returned by create for the current section, passed back to add with each key.
    // For monitor kinds, object holds the group or instance made from the pending header.
    void *object = nullptr;
    void *object2 = nullptr;
    // Monitor files: the header waiting for its first key, and what the
    // current object is (0 none, 1 group, 2 instance).
    char pending[kLine] = {};
    // True from a monitor header until its first group or instance key creates the object.
    bool has_pending = false;
    int current = 0;
};

// Returns 0 or the callback's non-negative result on success, and a negative code to stop the
// read. Ignored and pending headers leave object and object2 as they were.
int32_t on_section(Reader &r, const char *name)
{
    switch (section_action(r.kind)) {
    case Section::Ignored:
        r.in_section = true;
        return 0;
    case Section::Refused:
        return -803;
    case Section::Pending:
        snprintf(r.pending, sizeof r.pending, "%s", name);
        r.has_pending = true;
        r.in_section = true;
        return 0;
    case Section::Create:
        break;
    }
    // A create kind with no create callback fails here, so keys are never handed on with an object
    // that could not be made.
    if (r.cb->create == nullptr) {
        return -803;
    }
    void *obj = nullptr, *obj2 = nullptr;
    int32_t rc = r.cb->create(r.sess, r.dest, name, &obj, &obj2, r.path);
    if (rc < 0) {
        return rc;
    }
    r.object = obj;
    r.object2 = obj2;
    r.in_section = true;
    return rc;
}

// Kinds 18 and 26: the first key after a header decides whether the
// section is a group or an instance.
int32_t on_monitor_key(Reader &r, const char *key, const char *value)
{
    bool group_key, inst_key;
    if (r.kind == 18) {
        group_key = in_list(key, {"MON_INST_OGUID", "MON_DW_IP"});
        inst_key = in_list(key, {"MON_INST_ID", "MON_HOST", "MON_PORT", "MON_VOTE_PRIORITY"});
    } else {
        group_key = in_list(key, {"MON_INST_OGUID", "MON_DW_IP", "MON_LOG_PATH", "MON_MID",
                                  "MON_RAFT_PORT", "MON_STARTUP_CMD", "MON_RAFT_PRIORITY"});
        inst_key = in_list(key, {"MON_INST_ID", "MON_HOST", "MON_VOTE_PRIORITY", "GMON_INST_PORT"});
    }
    // Example, kind 18: after "[g1]", MON_DW_IP is a group key, so create makes group g1 and
    // current becomes 1. A later MON_HOST with nothing pending wants 2, which differs from 1, so
    // the read fails with -802.
    if (group_key || inst_key) {
        int want = group_key ? 1 : 2;
        if (r.has_pending) {
            // For monitor kinds, the second output of create is discarded.
            void *obj = nullptr, *unused = nullptr;
            int32_t rc;
            if (want == 1) {
                if (r.cb->create == nullptr) {
                    return -803;
                }
                rc = r.cb->create(r.sess, r.dest, r.pending, &obj, &unused, r.path);
            } else {
                if (r.cb->create2 == nullptr) {
                    return -803;
                }
                rc = r.cb->create2(r.sess, r.dest, r.pending, &obj, r.path);
            }
            if (rc < 0) {
                return rc;
            }
            r.object = obj;
            r.current = want;
            r.has_pending = false;
        } else if (r.current != want) {
            // Kind 26 passes over such a key; kind 18 refuses it.
            return r.kind == 18 ? -802 : 0;
        }
    }
    // Once an instance is current, each key that is not a group key goes to add2 with that
    // instance.
    if (r.current == 2 && !group_key) {
        if (r.cb->add2 == nullptr) {
            return -803;
        }
        return r.cb->add2(r.sess, r.dest, r.object, key, value, r.path);
    }
    // A key that is neither a group key nor an instance key leaves a pending header pending. It
    // goes to the object made before that header: through add2 for an instance, through add for a
    // group, or as a global key if there is none.
    if (r.cb->add == nullptr) {
        return -803;
    }
    // Other keys go to the current group (none yet: a global key).
    return r.cb->add(r.sess, r.dest, r.current == 1 ? r.object : nullptr, nullptr, key, value,
                     r.path);
}

int32_t on_key(Reader &r, const char *key, const char *value)
{
    // Monitor kinds go through on_monitor_key. Every other kind passes object and object2 as the
    // last header left them; both are null before any header.
    if (r.kind == 18 || r.kind == 26) {
        return on_monitor_key(r, key, value);
    }
    if (r.cb->add == nullptr) {
        return -803;
    }
    return r.cb->add(r.sess, r.dest, r.object, r.object2, key, value, r.path);
}

// Only spaces and tabs count as blanks.
const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

// True at the end of the text, or at a '#' or ';' that starts a comment, after any blanks.
bool ends_word(const char *p)
{
    p = skip_blanks(p);
    return *p == '\0' || *p == '#' || *p == ';';
}

// One word at p: copied to out (128 bytes); p moved past it. -803 for a
// word of 128 characters or more.
int32_t take_word(const char *&p, char *out)
{
    // Leading blanks are skipped and the word ends only at a blank or the end of the text. A '#'
    // inside a word is kept: "abc#x" gives "abc#x".
    p = skip_blanks(p);
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ' && p[n] != '\t') {
        if (n == 127) {
            return -803;
        }
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
    p += n;
    return 0;
}

} // namespace

extern "C" {

// Returns the slot itself so the owner can fill it in place; returns null for kinds outside 0..29.
other_ini_callbacks *ini_other_callbacks(int32_t kind)
{
    return kind >= 0 && kind < kKinds ? &g_callbacks[kind] : nullptr;
}

int32_t ini_decode_subname(const char *line, char *name)
{
    // Cleared first, so every return of 0 leaves name empty.
    name[0] = '\0';
    if (line == nullptr || line[0] != '[') {
        return 0;
    }
    const char *close = nullptr;
    // A second '[' before the ']' means the line is not a header: "[a[b]" returns 0.
    for (const char *p = line + 1; *p != '\0'; ++p) {
        if (*p == '[') {
            return 0;
        }
        if (*p == ']') {
            close = p;
            break;
        }
    }
    // Only blanks or a comment may follow the ']': "[sec] ; x" gives "sec", while "[sec]x" returns
    // 0.
    if (close == nullptr || !ends_word(close + 1)) {
        return 0;
    }
    size_t len = size_t(close - line - 1);
    // Names of 1 to 128 characters are copied, so name needs 129 bytes. "[]" or a longer name
    // still returns 1 with name empty, which the reader reports as an invalid header.
    if (len >= 1 && len <= 128) {
        memcpy(name, line + 1, len);
        name[len] = '\0';
    }
    return 1;
}

// Trailing spaces are cut from the caller's text in place, and they stay cut even when 0 is
// returned.
int32_t ini_is_integer(char *text)
{
    if (text == nullptr) {
        return 0;
    }
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == ' ') {
        text[--len] = '\0';
    }
    if (len == 0) {
        return 0;
    }
    const char *p = text;
    // After a "0x" prefix, the rest is still checked against 0-9 only: "0x10" passes, "0x1f"
    // returns 0, and "0x" alone returns 0.
    if (len > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    } else if (len == 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        return 0;
    }
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
    }
    return 1;
}

int32_t ini_integer_u32(char *text, uint32_t *out)
{
    if (ini_is_integer(text) == 0) {
        return 0;
    }
    errno = 0;
    char *end = nullptr;
    // Base 0 reads a leading 0 as octal, so "010" gives 8. "09" passes ini_is_integer, but
    // strtoull stops at the '9', so *end is not '\0' and 0 is returned.
    unsigned long long v = strtoull(text, &end, 0);
    // Values above 4294967295 are refused rather than cut to 32 bits; out is written only on
    // success.
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) {
        return 0;
    }
    *out = uint32_t(v);
    return 1;
}

// The text always goes to stderr, and also to the error log with one trailing newline removed when
// log is non-zero. Messages are cut at 1023 characters.
void ini_cfg_say(int32_t log, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    aq_fprintf_inner(stderr, "%s", text);
    if (log != 0) {
        size_t n = strlen(text);
        if (n > 0 && text[n - 1] == '\n') {
            text[n - 1] = '\0';
        }
        elog_report_ex(ELOG_ERROR, "%s", text);
    }
}

int32_t ini_get_other_ini_array_index(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    // Linear search that ignores case, where the first matching row wins; null, empty or unknown
    // names give -1.
    for (int32_t i = 0; i < OTHER_INI_ROW_COUNT; ++i) {
        if (strcasecmp(name, other_ini_alter_array[i].name) == 0) {
            return i;
        }
    }
    return -1;
}

const other_ini_info *ini_get_other_ini_info_by_index(int32_t index)
{
    // The index must come from a successful ini_get_other_ini_array_index call; passing its -1
    // trips the assertion.
    WV_ASSERT(index >= 0 && index < OTHER_INI_ROW_COUNT);
    return &other_ini_alter_array[index];
}

// Exactly one word, followed only by blanks or a comment: "abc # x" gives "abc". "a b" and a
// 128-character word fail with -803, and empty or null text gives an empty word and 0.
int32_t ini_decode_line_to_str(sess_ctx *sess, const char *text, char *word)
{
    const char *p = text != nullptr ? text : "";
    if (take_word(p, word) < 0 || !ends_word(p)) {
        wverr_stk_push(sess, -803, __func__, 5);
        return -803;
    }
    return 0;
}

int32_t ini_decode_line_to_str_array(sess_ctx *sess, const char *text, uint32_t count,
                                     char (*words)[128])
{
    const char *p = text != nullptr ? text : "";
    // Example with count 5: "a b c d e" fills all five slots. "a b c" stops at the fourth slot,
    // leaves words[3] empty and returns 0. "a b" fails with -803 unless LLOG_INI is 2. Slots after
    // the first empty one are left untouched.
    for (uint32_t i = 0; i < count; ++i) {
        if (ends_word(p)) {
            words[i][0] = '\0';
            // Fewer words than asked: three, or any number under LLOG_INI 2.
            if (i == 3 || ini_cur_u32(WVINI_IDX_LLOG_INI) == 2) {
                return 0;
            }
            wverr_stk_push(sess, -803, __func__, 5);
            return -803;
        }
        if (take_word(p, words[i]) < 0) {
            wverr_stk_push(sess, -803, __func__, 5);
            return -803;
        }
    }
    // Text left over after count words fails the line.
    if (!ends_word(p)) {
        wverr_stk_push(sess, -803, __func__, 5);
        return -803;
    }
    return 0;
}

int32_t ini_get_mask_num(int32_t mode)
{
    // Mode 1 gives 31; every other mode, 0 included, gives 13.
    return mode == 1 ? 31 : 13;
}

uint32_t ini_get_sql_log_mask(void)
{
    // The trace mask counts only while SVR_LOG is non-zero in the values in force; otherwise the
    // result is 0.
    return ini_cur_u32(WVINI_IDX_SVR_LOG) != 0 ? global_ini_info.d.sql_trace_mask : 0;
}

char *ini_get_svr_log_name(void)
{
    return global_ini_info.p.svr_log_name;
}

} // extern "C"

namespace
{

// The values cleared; grown texts and the lists beside them go back first,
// so nothing is lost to the clearing.
void clear_values()
{
    ini_set_default_value_low(&global_ini_info, 0);
    ini_load_htab_destroy(&global_ini_info);
    ini_file_name_convert_lst_destroy(&global_ini_info.d.file_name_convert);
    memset(&global_ini_info, 0, sizeof global_ini_info);
}

} // namespace

extern "C" {

void ini_destroy_only_ini(void)
{
    // Values are cleared under the parameter lock and trash is cleared after leaving it.
    // ini_mutex_free comes after ini_leave, so the lock is not freed while this thread holds it.
    ini_enter();
    clear_values();
    ini_leave();
    ini_clear_trash();
    ini_mutex_free();
}

void ini_destroy(void)
{
    ini_enter();
    clear_values();
    // ini_ext.timer_destroy and arch_destroy also run inside the lock here; ini_destroy_only_ini
    // does not call them.
    ini_ext.timer_destroy();
    ini_ext.arch_destroy();
    // The parameter lock may be held while the mail lock is taken.
    mal_cfg_sys_destroy();
    ini_leave();
    ini_clear_trash();
    ini_mutex_free();
}

} // extern "C"

namespace wv::ini
{
// Called by release with each buffer after it is wiped and before it is freed; while null, no call
// is made.
void (*g_reader_release_hook)(const void *p, size_t n) = nullptr;
} // namespace wv::ini

namespace
{
void release(void *p, size_t n)
{
    // The hook runs after this wipe and before os_free, so it sees the zeroed bytes through a
    // pointer that is still valid.
    explicit_bzero(p, n);
    if (wv::ini::g_reader_release_hook != nullptr)
        wv::ini::g_reader_release_hook(p, n);
    os_free(p);
}
} // namespace

extern "C" {

int32_t ini_read_other_info_for_posix_low(sess_ctx *sess, const char *path, int32_t kind,
                                          void *dest)
{
    static const char fn[] = "ini_read_other_info_for_posix_low";
    // "rb" reads the bytes as stored, with no newline translation.
    FILE *f = path != nullptr ? fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        report(ELOG_ERROR, "Can not open ini file %s!\n", path != nullptr ? path : "");
        wverr_stk_push(sess, -140, fn, 5);
        return -140;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        size = ftell(f);
    }
    // Offsets are 32-bit: a file of 2 GB or more is not read.
    if (size < 0 || size >= 0x7FFFFFFFL) {
        fclose(f);
        report(ELOG_ERROR, "Read ini file(%s) error in line %d, code(%d)\n", path, 0, -104);
        wverr_stk_push(sess, -104, fn, 5);
        return -104;
    }
    // One byte beyond the file size, for the terminator written after the data.
    char *buf = static_cast<char *>(os_malloc(uint64_t(size) + 1));
    // A single block split into line, key and value regions of kLine bytes each.
    char *line = static_cast<char *>(os_malloc(3 * kLine));
    if (buf == nullptr || line == nullptr) {
        os_free(buf);
        os_free(line);
        fclose(f);
        report(ELOG_ERROR, "Read ini file(%s) error in line %d, code(%d)\n", path, 0, -503);
        wverr_stk_push(sess, -503, fn, 5);
        return -503;
    }
    rewind(f);
    // fread may return fewer bytes than size; only those got bytes are parsed, and the terminator
    // goes right after them.
    size_t got = fread(buf, 1, size_t(size), f);
    fclose(f);
    buf[got] = '\0';
    char *key = line + kLine;
    char *value = key + kLine;
    char name[129];

    static const other_ini_callbacks none{};
    // Kinds outside the table get an empty callback set, so headers are refused and keys are
    // skipped, with no null cb to check.
    Reader r{sess, path, kind, dest, (kind >= 0 && kind < kKinds) ? &g_callbacks[kind] : &none};
    int32_t result = 0;
    int32_t line_no = 0;
    uint32_t pos = 0;
    // got is below 0x7FFFFFFF here, so it fits in 32 bits.
    uint32_t total = static_cast<uint32_t>(got);
    while (pos < total) {
        uint32_t next = pos;
        // Copies the line starting at pos into line, with room for kLine-1 characters, and reports
        // in next where the following line begins.
        ini_read_line(buf, pos, line, kLine - 1, &next, total);
        pos = next;
        // Every line is counted, blank ones included, so error reports name the line as it stands
        // in the file.
        ++line_no;
        if (ini_is_empty_line(line)) {
            continue;
        }
        if (ini_decode_subname(line, name)) {
            if (name[0] == '\0') {
                // Kinds 18, 19 and 26 get the group wording; the check is the same empty name
                // either way.
                bool groups = kind == 18 || kind == 19 || kind == 26;
                report(0, groups ? "Invalid [group_name], empty or length more than 16!\n"
                                 : "Invalid [subname], empty or length more than 128!\n");
                result = -803;
                break;
            }
            result = on_section(r, name);
            if (result < 0) {
                break;
            }
            continue;
        }
        // Key lines are skipped in kinds that ignore keys, and before the first header in kinds
        // without global keys.
        if (keys_ignored(kind) || (!r.in_section && !takes_global_keys(kind))) {
            continue;
        }
        // Kind 6 splits its lines with ini_decode_line_ex. A line that does not split is skipped,
        // not treated as an error.
        bool split = kind == 6 ? ini_decode_line_ex(line, key, value) != 0
                               : ini_decode_line(line, key, value) != 0;
        if (!split) {
            continue;
        }
        result = on_key(r, key, value);
        if (result < 0) {
            break;
        }
    }
    // The file text and the line, key and value copies may hold a secret
    // (the RADIUS file's shared secret, say): wiped before they are freed.
    release(buf, got + 1);
    // The whole 3 * kLine block is wiped, so the key and value regions are wiped too.
    release(line, 3 * kLine);
    if (result < 0) {
        // The line number is that of the line that stopped the read. The open, size and memory
        // failures above report 0 instead.
        report(ELOG_ERROR, "Read ini file(%s) error in line %d, code(%d)\n", path, line_no, result);
        wverr_stk_push(sess, result, fn, 5);
    }
    return result;
}

int32_t ini_read_other_info_for_posix(sess_ctx *sess, const char *path, int32_t kind)
{
    // No destination: the callbacks receive a null dest.
    return ini_read_other_info_for_posix_low(sess, path, kind, nullptr);
}

} // extern "C"
