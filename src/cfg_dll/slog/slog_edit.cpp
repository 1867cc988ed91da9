// Editing sqllog.ini: the file in a form that keeps every value as written,
// SQLLOG_CONFIG texts merged under strict checks, drops, and the rewrite.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "cfg_dll/ini/ini_replace.h"
#include "cfg_dll/ini/ini_value_text.h"
#include "slog_internal.h"
#include "wv/ini.h"
#include "wv/ini_other.h"
#include "wv/mem.h"
#include "wv/slog_cfg.h"

using namespace wv::slog;

namespace
{

// Reads sqllog.ini into a sqllog_ini form that keeps each value as the text it was written with.
// It can merge a SQLLOG_CONFIG text into that form, drop a mode, and write the form back. decode
// is the one parser. In lenient mode, used for file reads, it skips bad or repeated sections and
// keeps going. In strict mode, used for SQLLOG_CONFIG, it stops at the first bad section, key or
// value and names the mode and key through mode_out and key_out. Modes form a doubly linked list
// (mode_first, mode_last, mode_count), each holding one owned string slot per kRules key, while
// the three global values sit in the form itself.
constexpr int32_t kInvalidValue = -6859;
constexpr int32_t kInvalidItem = -6849;
constexpr int32_t kNoMode = -6844;
constexpr int32_t kTooLong = -6124;
constexpr int32_t kWriteFailed = -4548;

// Rule for one key: name is matched without case, and fmt holds exactly one %s for the value.
// lo..hi is an inclusive range checked only when number is true; for text keys lo and hi are
// unused.
struct KeyRule {
    const char *name;
    const char *fmt; // the written line
    int64_t lo;
    int64_t hi;
    bool number;
};

// Indexed by the SQLLOG_* key number, so the order must match those indices: valid switches on
// SQLLOG_FILE_PATH, SQLLOG_ITEMS and SQLLOG_SQL_TRACE_MASK, and form_text writes keys in this
// order.
const KeyRule kRules[SQLLOG_KEY_COUNT] = {
    {"FILE_PATH", "    FILE_PATH    = %s\n", 0, 0, false},
    {"PART_STOR", "    PART_STOR    = %s\n", 0, 1, true},
    {"SWITCH_MODE", "    SWITCH_MODE    = %s\n", 0, 3, true},
    {"SWITCH_LIMIT", "    SWITCH_LIMIT    = %s\n", 1, 10000000, true},
    {"ASYNC_FLUSH", "    ASYNC_FLUSH    = %s\n", 0, 1, true},
    {"FILE_NUM", "    FILE_NUM    = %s\n", 2, 1024, true},
    {"ITEMS", "    ITEMS    = %s\n", 0, 0, false},
    {"SQL_TRACE_MASK", "    SQL_TRACE_MASK  = %s\n", 0, 0, false},
    {"MIN_EXEC_TIME", "    MIN_EXEC_TIME = %s\n", 0, 2147483647, true},
    {"USER_MODE", "    USER_MODE   = %s\n", 0, 2, true},
    {"USERS", "    USERS = %s\n", 0, 0, false},
    {"EXECTIME_PREC_FLAG", "    EXECTIME_PREC_FLAG = %s\n", 0, 1, true},
};

// Linear, case-insensitive search of kRules; -1 for any name not listed, which slog_add_sqllog_ini
// turns into kInvalidItem.
int32_t key_index(const char *key)
{
    for (int32_t i = 0; i < SQLLOG_KEY_COUNT; ++i) {
        if (strcasecmp(key, kRules[i].name) == 0) {
            return i;
        }
    }
    return -1;
}

// Copies at most SLOG_NAME_MAX characters into the caller's report buffer; a null out is ignored,
// so callers may pass no report buffers at all.
void name_out(char *out, const char *text)
{
    if (out != nullptr) {
        snprintf(out, SLOG_NAME_MAX + 1, "%s", text);
    }
}

// Zero-filled, so all value slots and both links start null; the name is cut to the name field.
// The entry is not linked, and null comes back on allocation failure.
sqllog_mode *new_entry(sess_ctx *sess, const char *name)
{
    auto *e =
        static_cast<sqllog_mode *>(mem_malloc_ex(sess, sizeof(sqllog_mode), __FILE__, __LINE__));
    if (e != nullptr) {
        memset(e, 0, sizeof *e);
        snprintf(e->name, sizeof e->name, "%s", name);
    }
    return e;
}

// On an empty list the ternary assigns mode_last instead of a neighbour's prev, so both ends end
// up at e.
void link_first(sqllog_ini *f, sqllog_mode *e)
{
    e->prev = nullptr;
    e->next = f->mode_first;
    (f->mode_first != nullptr ? f->mode_first->prev : f->mode_last) = e;
    f->mode_first = e;
    ++f->mode_count;
}

// Mirror of link_first: an empty list gets mode_first set as well, keeping head and tail
// consistent.
void link_last(sqllog_ini *f, sqllog_mode *e)
{
    e->next = nullptr;
    e->prev = f->mode_last;
    (f->mode_last != nullptr ? f->mode_last->next : f->mode_first) = e;
    f->mode_last = e;
    ++f->mode_count;
}

// Works at any position and repairs mode_first or mode_last when e was at an end; e is not freed.
void unlink_entry(sqllog_ini *f, sqllog_mode *e)
{
    (e->prev != nullptr ? e->prev->next : f->mode_first) = e->next;
    (e->next != nullptr ? e->next->prev : f->mode_last) = e->prev;
    e->prev = e->next = nullptr;
    --f->mode_count;
}

// First entry whose name matches without case, or null.
sqllog_mode *find_entry(sqllog_ini *f, const char *name)
{
    for (sqllog_mode *e = f->mode_first; e != nullptr; e = e->next) {
        if (strcasecmp(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Names a section may not declare: the empty name and the default and public names, compared
// without case. The default entry is created by decode itself and written without a header.
bool reserved(const char *name)
{
    return name[0] == '\0' || strcasecmp(name, SLOG_DEFAULT_NAME) == 0 ||
           strcasecmp(name, SLOG_PUBLIC_NAME) == 0;
}

// On a read_number failure other than kInvalidValue, the code goes back in *code, so the caller
// returns it instead of a range rejection. Example: SWITCH_MODE "4" reads as 4, above hi 3, so
// false with *code 0.
bool valid(sess_ctx *, int32_t k, const char *value, int32_t *code)
{
    const KeyRule &r = kRules[k];
    *code = 0;
    if (r.number) {
        uint64_t v = 0;
        int32_t rc = read_number(value, &v);
        if (rc < 0) {
            if (rc != kInvalidValue) {
                *code = rc;
            }
            return false;
        }
        // Values above INT64_MAX fail before the signed comparison with lo and hi.
        return v <= uint64_t(INT64_MAX) && int64_t(v) >= r.lo && int64_t(v) <= r.hi;
    }
    size_t len = strlen(value);
    switch (k) {
    case SQLLOG_FILE_PATH:
        // A path must be non-empty and at most SLOG_PATH_MAX characters.
        return len > 0 && len <= SLOG_PATH_MAX;
    case SQLLOG_ITEMS:
        return ini_check_sql_log_mask(value, 0) != 0;
    case SQLLOG_SQL_TRACE_MASK:
        return ini_check_sql_log_mask(value, 1) != 0;
    // Only USERS reaches here, being the one text key left; an empty USERS is accepted.
    default: // USERS
        return len <= SQLLOG_USERS_MAX;
    }
}

// A global value as written: its text, or -6859 (strict) for one out of range.
int32_t global_line(sess_ctx *sess, sqllog_ini *f, int32_t gk, const char *value, bool strict,
                    char *mode_out, char *key_out, const char *key)
{
    // Out-of-range global values are dropped with 0 in lenient mode; strict mode reports
    // SLOG_PUBLIC_NAME as the mode and the key as it was written.
    uint32_t v = 0;
    if (!global_in_range(gk, value, &v)) {
        if (!strict) {
            return 0;
        }
        name_out(mode_out, SLOG_PUBLIC_NAME);
        name_out(key_out, key);
        return kInvalidValue;
    }
    // gk indexes this array, so global_key's indices 0, 1 and 2 must mean total size, buffer size
    // and keep count in that order.
    char **slots[] = {&f->buf_total_size, &f->buf_size, &f->buf_keep_cnt};
    return slog_add_sqllog_ini_inner(sess, slots[gk], value);
}

// Parses text line by line into f, with cur as the mode that receives key lines. A strict merge
// into a non-empty form starts at the head, which a lenient decode always fills with the default
// entry. Otherwise a fresh default entry is linked at the head. Lenient mode ignores unrecognised
// lines and returns the last negative code, stopping only on kNoMemory; strict mode returns the
// first error.
int32_t decode(sess_ctx *sess, sqllog_ini *f, const char *text, uint32_t length, bool strict,
               char *mode_out, char *key_out)
{
    sqllog_mode *cur = nullptr;
    if (strict && f->mode_first != nullptr) {
        cur = f->mode_first;
    } else {
        cur = new_entry(sess, SLOG_DEFAULT_NAME);
        if (cur == nullptr) {
            return kNoMemory;
        }
        link_first(f, cur);
    }
    // True while key lines belong to an ignored section, until the next section header resets it.
    bool skipping = false;
    int32_t last = 0;
    // Sized for the longest line ini_read_line is asked for (kLineMax) plus its terminator.
    std::vector<char> line(kLineMax + 1);
    std::vector<char> key(4096);
    std::vector<char> value(4096);
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t next = pos;
        ini_read_line(text, pos, line.data(), kLineMax, &next, length);
        pos = next;
        if (ini_is_empty_line(line.data())) {
            continue;
        }
        int32_t rc = 0;
        char section[129];
        int32_t gk = -1;
        if (ini_decode_subname(line.data(), section)) {
            if (reserved(section)) {
                if (strict) {
                    return kInvalidItem;
                }
                skipping = true;
                continue;
            }
            sqllog_mode *e = find_entry(f, section);
            // A section already in the list: strict input merges its keys into the existing entry.
            if (e != nullptr) {
                cur = e;
                skipping = !strict; // a repeat in the file adds nothing
                continue;
            }
            // New sections go to the tail so the written file keeps their order.
            e = new_entry(sess, section);
            if (e == nullptr) {
                return kNoMemory;
            }
            link_last(f, e);
            cur = e;
            skipping = false;
            continue;
        }
        // Global keys are tried first with the plain line decoder; every other key line goes
        // through the users-line decoder.
        if (ini_decode_line(line.data(), key.data(), value.data()) &&
            (gk = global_key(key.data())) >= 0) {
            rc = global_line(sess, f, gk, value.data(), strict, mode_out, key_out, key.data());
        } else if (slog_ini_decode_users_line(line.data(), key.data(), value.data()) &&
                   (value[0] != '\0' || strcasecmp(key.data(), "USERS") == 0)) {
            // Only USERS may stand with nothing after its "=": for any other
            // key such a line is no key line at all.
            if (skipping) {
                continue;
            }
            rc = slog_add_sqllog_ini(sess, cur, key.data(), value.data(),
                                     strict ? mode_out : nullptr, strict ? key_out : nullptr);
        } else if (strict) {
            // Strict mode rejects any line that is neither a header nor a key line; lenient mode
            // leaves rc at 0 and ignores it.
            rc = kInvalidItem;
        }
        if (rc < 0) {
            last = rc;
            if (strict || rc == kNoMemory) {
                return rc;
            }
        }
    }
    return last;
}

// Builds the file text from the three global lines when set, then each mode in list order. Every
// mode except the default one gets a [name] header, followed by one line per set value.
std::string form_text(const sqllog_ini *f)
{
    std::string t;
    // Used only for the global lines; mode values are spliced into t directly, so their length is
    // not bounded by this buffer.
    char line[SQLLOG_USERS_MAX + 256];
    if (f->buf_total_size != nullptr) {
        snprintf(line, sizeof line,
                 "BUF_TOTAL_SIZE          = %s         #SQLs Log Buffer Total "
                 "Size(K)(1024~1024000)\n",
                 f->buf_total_size);
        t += line;
    }
    if (f->buf_size != nullptr) {
        snprintf(line, sizeof line,
                 "    BUF_SIZE                = %s          #SQLs Log Buffer Size(K)(50~409600)\n",
                 f->buf_size);
        t += line;
    }
    if (f->buf_keep_cnt != nullptr) {
        snprintf(line, sizeof line,
                 "    BUF_KEEP_CNT            = %s             #SQLs Log buffer keeped "
                 "count(1~100)\n",
                 f->buf_keep_cnt);
        t += line;
    }
    for (const sqllog_mode *e = f->mode_first; e != nullptr; e = e->next) {
        if (strcasecmp(e->name, SLOG_DEFAULT_NAME) != 0) {
            t += "\n[";
            t += e->name;
            t += "]\n";
        }
        for (int32_t k = 0; k < SQLLOG_KEY_COUNT; ++k) {
            if (e->values[k] == nullptr) {
                continue;
            }
            const char *fmt = kRules[k].fmt;
            // at + 2 resumes after the %s. Example: fmt "    PART_STOR    = %s\n" with value 1
            // gives "    PART_STOR    = 1\n".
            const char *at = strstr(fmt, "%s");
            t.append(fmt, size_t(at - fmt));
            t += ini_value_text(e->values[k]);
            t += at + 2;
        }
    }
    return t;
}

// Caller holds the sqllog ini lock. Text over SQLLOG_FILE_TEXT_MAX is refused with kTooLong before
// anything is written.
int32_t write_unlocked(const char *path, const sqllog_ini *f)
{
    std::string text = form_text(f);
    if (text.size() > SQLLOG_FILE_TEXT_MAX) {
        return kTooLong;
    }
    return ini_file_replace(path, text.data(), text.size()) == 0 ? 0 : kWriteFailed;
}

// Reads in 8 KiB chunks. A missing file reports exists false and returns true, so callers treat it
// as an empty configuration. Returns false on a read error or when the size reaches 0x7FFFFFFF,
// keeping it within the uint32_t lengths passed to decode.
bool read_unlocked(const std::string &path, std::string *text, bool *exists)
{
    FILE *fp = fopen(path.c_str(), "rb");
    *exists = fp != nullptr;
    if (fp == nullptr) {
        return true;
    }
    char chunk[8192];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) {
        text->append(chunk, n);
    }
    bool ok = ferror(fp) == 0;
    fclose(fp);
    return ok && text->size() < 0x7FFFFFFFu;
}

// The SQLLOG_CONFIG text as file lines; false when it grows too long.
bool cfg_lines(const char *text, std::string *out)
{
    // Example: "[M1]FILE_NUM=8;USERS=" becomes "\n[M1]\nFILE_NUM=8\nUSERS=". A null text gives an
    // empty result.
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == ';') {
            *out += '\n';
        } else if (*p == '[') {
            *out += "\n[";
        } else if (*p == ']') {
            *out += "]\n";
        } else {
            *out += *p;
        }
        // The limit applies to the expanded text, where brackets add characters, and is checked
        // after each input character.
        if (out->size() > SQLLOG_CFG_TEXT_MAX) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

// The old string is freed only after the copy succeeds, so on kNoMemory the slot keeps its
// previous value. A null value is stored as an empty string.
int32_t slog_add_sqllog_ini_inner(sess_ctx *sess, char **slot, const char *value)
{
    const char *v = value != nullptr ? value : "";
    size_t len = strlen(v);
    auto *copy = static_cast<char *>(mem_malloc_ex(sess, uint32_t(len + 1), __FILE__, __LINE__));
    if (copy == nullptr) {
        return kNoMemory;
    }
    memcpy(copy, v, len + 1);
    if (*slot != nullptr) {
        mem_free(sess, *slot);
    }
    *slot = copy;
    return 0;
}

// Unknown key or null entry gives kInvalidItem, and a reader error code passes through. An invalid
// value gives kInvalidValue with mode and key names only when both buffers are given; otherwise it
// is dropped and 0 returned, so lenient reads go on.
int32_t slog_add_sqllog_ini(sess_ctx *sess, sqllog_mode *entry, const char *key, const char *value,
                            char *mode_out, char *key_out)
{
    if (entry == nullptr || key == nullptr) {
        return kInvalidItem;
    }
    int32_t k = key_index(key);
    if (k < 0) {
        return kInvalidItem;
    }
    const char *v = value != nullptr ? value : "";
    int32_t code = 0;
    if (valid(sess, k, v, &code)) {
        return slog_add_sqllog_ini_inner(sess, &entry->values[k], v);
    }
    if (code != 0) {
        return code;
    }
    if (mode_out != nullptr && key_out != nullptr) {
        name_out(mode_out, entry->name);
        name_out(key_out, kRules[k].name);
        return kInvalidValue;
    }
    return 0;
}

int32_t slog_decode_sqllog_ini_inner(sess_ctx *sess, sqllog_ini *form, const char *text,
                                     uint32_t length, int32_t strict, char *mode_out, char *key_out)
{
    if (form == nullptr) {
        return kInvalidItem;
    }
    // A null text is decoded as an empty text of length 0.
    return decode(sess, form, text != nullptr ? text : "", text != nullptr ? length : 0,
                  strict != 0, mode_out, key_out);
}

// Returns 0 for a missing file, kWriteFailed for an unreadable one and kNoMemory when parsing runs
// out of memory. Otherwise it returns 1, even if lines were dropped. The lock covers the read
// only; parsing runs outside it.
int32_t slog_decode_sqllog_ini(sess_ctx *sess, const char *path, sqllog_ini *form)
{
    std::string text;
    bool exists = false;
    sqllog_ini_enter();
    bool ok = read_unlocked(path, &text, &exists);
    sqllog_ini_exit();
    if (!exists) {
        return 0;
    }
    if (!ok) {
        return kWriteFailed;
    }
    int32_t rc = decode(sess, form, text.data(), uint32_t(text.size()), false, nullptr, nullptr);
    return rc == kNoMemory ? rc : 1;
}

// Strict merge of a SQLLOG_CONFIG text: kInvalidItem when the expanded text is too long, otherwise
// the first error decode meets.
int32_t slog_decode_sqllog_cfg(sess_ctx *sess, sqllog_ini *form, const char *text, char *mode_out,
                               char *key_out)
{
    std::string lines;
    if (!cfg_lines(text, &lines)) {
        return kInvalidItem;
    }
    return slog_decode_sqllog_ini_inner(sess, form, lines.data(), uint32_t(lines.size()), 1,
                                        mode_out, key_out);
}

int32_t slog_write_sqllog_ini(sess_ctx *, const char *path, const sqllog_ini *form)
{
    sqllog_ini_enter();
    int32_t rc = write_unlocked(path, form);
    sqllog_ini_exit();
    return rc;
}

// operation 1 merges text as a SQLLOG_CONFIG; any other value drops the mode named by text, giving
// kNoMode when none matches. The file is rewritten only when every step returned 0. Once
// allocated, the form is freed on every path.
int32_t slog_set_sqllog_ini(sess_ctx *sess, int32_t operation, const char *text, char *mode_out,
                            char *key_out)
{
    std::string path = sqllog_path();
    auto *form =
        static_cast<sqllog_ini *>(mem_malloc_ex(sess, sizeof(sqllog_ini), __FILE__, __LINE__));
    if (form == nullptr) {
        return kNoMemory;
    }
    memset(form, 0, sizeof *form);
    // One hold of the file lock from the read to the write: two editors
    // cannot lose each other's change.
    sqllog_ini_enter();
    std::string file;
    bool exists = false;
    int32_t rc = read_unlocked(path, &file, &exists) ? 0 : kWriteFailed;
    if (rc == 0 && exists) {
        rc = decode(sess, form, file.data(), uint32_t(file.size()), false, nullptr, nullptr);
        // Faults inside the existing file do not block the edit; only kNoMemory does.
        rc = rc == kNoMemory ? rc : 0;
    }
    if (rc == 0 && operation == 1) {
        rc = slog_decode_sqllog_cfg(sess, form, text, mode_out, key_out);
    } else if (rc == 0) {
        sqllog_mode *e = find_entry(form, text != nullptr ? text : "");
        if (e == nullptr) {
            rc = kNoMode;
        } else {
            unlink_entry(form, e);
            slog_sqllog_mode_free(sess, e);
        }
    }
    if (rc == 0) {
        rc = write_unlocked(path.c_str(), form);
    }
    sqllog_ini_exit();
    slog_sqllog_ini_free(sess, form);
    return rc;
}

// Frees each value string, then the entry; the list is not touched, so the caller unlinks first.
void slog_sqllog_mode_free(sess_ctx *sess, sqllog_mode *entry)
{
    if (entry == nullptr) {
        return;
    }
    for (char *&v : entry->values) {
        if (v != nullptr) {
            mem_free(sess, v);
            v = nullptr;
        }
    }
    mem_free(sess, entry);
}

// Frees the three global strings, every mode in the list and the form; null is a no-op.
void slog_sqllog_ini_free(sess_ctx *sess, sqllog_ini *form)
{
    if (form == nullptr) {
        return;
    }
    for (char *p : {form->buf_total_size, form->buf_size, form->buf_keep_cnt}) {
        if (p != nullptr) {
            mem_free(sess, p);
        }
    }
    sqllog_mode *e = form->mode_first;
    while (e != nullptr) {
        sqllog_mode *next = e->next;
        slog_sqllog_mode_free(sess, e);
        e = next;
    }
    mem_free(sess, form);
}

} // extern "C"
