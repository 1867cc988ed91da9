// Text operations on file paths and the current working directory.
#include "wv/utl_path.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pub/utl/utl_internal.h"
#include "wv/utl_str.h"
#include "wv/wv_ecode.h"

namespace
{

using wv::kPathMax;

// Both slash kinds count as separators here, whatever system the path is meant for.
bool is_sep(char c)
{
    return c == '/' || c == '\\';
}

// Position of the later of the last '/' and the last '\' within [p, p+len), or -1.
long last_sep(const char *p, size_t len)
{
    // The test i-- > 0 walks from len - 1 down to 0 without the unsigned index wrapping.
    for (size_t i = len; i-- > 0;) {
        if (is_sep(p[i]))
            return static_cast<long>(i);
    }
    return -1;
}

long last_of(const char *p, size_t len, char c)
{
    for (size_t i = len; i-- > 0;) {
        if (p[i] == c)
            return static_cast<long>(i);
    }
    return -1;
}

// memmove allows dst and src to overlap. dst needs n + 1 bytes.
void copy_range(char *dst, const char *src, size_t n)
{
    memmove(dst, src, n);
    dst[n] = '\0';
}

// These are device names refused as a final component.
constexpr const char *kReservedNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
static_assert(sizeof kReservedNames / sizeof kReservedNames[0] == 22);

// Only the stem before the first dot is compared, case-insensitively, so "aux.log.1" and "Lpt1"
// both match, but "console" does not.
bool is_reserved_stem(const char *comp, size_t len)
{
    const char *dot = static_cast<const char *>(memchr(comp, '.', len));
    size_t stem = dot == nullptr ? len : static_cast<size_t>(dot - comp);
    for (const char *name : kReservedNames) {
        if (strlen(name) == stem && strncasecmp(comp, name, stem) == 0)
            return true;
    }
    return false;
}

// A finished component that is not the last: no blank at either end, and a
// leading '.' only as "." or "..".
bool inner_component_ok(const char *comp, size_t len)
{
    // len must be at least 1. The caller never passes an empty component, because two separators
    // in a row are refused before this is reached.
    if (comp[0] == ' ' || comp[len - 1] == ' ')
        return false;
    if (comp[0] == '.')
        return len == 1 || (len == 2 && comp[1] == '.');
    return true;
}

// Appending "..": the work buffer loses its last component.
bool climb(char *work, size_t &len, char sep)
{
    // A root-only buffer such as "/" cannot climb, and neither can one with no separator. Climbing
    // "/a" leaves "/", and climbing "x/y" leaves "x".
    if (work[0] == sep && len <= 1)
        return false;
    long s = last_of(work, len, sep);
    if (s < 0)
        return false;
    len = s == 0 ? 1 : static_cast<size_t>(s);
    work[len] = '\0';
    return true;
}

bool starts_with_storage(const char *path)
{
    // A leading '$' or '+' marks a storage name. The validators pass such names without looking at
    // their components.
    return path[0] == '$' || path[0] == '+';
}

// The length of a path of 1 to 256 characters; 0 for null, empty or longer.
size_t path_length(const char *path)
{
    if (path == nullptr)
        return 0;
    // strnlen is bounded at 257 so an over-long text is recognised without scanning to its end.
    size_t len = strnlen(path, kPathMax + 1);
    return len > kPathMax ? 0 : len;
}

} // namespace

namespace wv
{

int32_t path_list_decode(const char *begin, const char *end, char sep, uint32_t max, int32_t exact,
                         uint32_t *count_out, char *entries)
{
    if (count_out != nullptr)
        *count_out = 0;
    while (begin < end && is_space4(*begin))
        begin++;
    while (end > begin && is_space4(end[-1]))
        end--;
    uint32_t count = 0;
    const char *p = begin;
    while (p < end) {
        // Text remains but all max slots are used, so the list has too many entries.
        if (count == max)
            return EC_PARAM_VALUE_MISMATCH;
        // An empty item between two separators still takes a slot, as an empty entry.
        const char *e = static_cast<const char *>(memchr(p, sep, static_cast<size_t>(end - p)));
        const char *item_end = e == nullptr ? end : e;
        size_t n = static_cast<size_t>(item_end - p);
        if (n > kPathMax)
            return EC_INVALID_PROC_PARAM;
        // Entry i starts at byte i * 257, so entries must hold max * 257 bytes.
        copy_range(entries + static_cast<size_t>(count) * (kPathMax + 1), p, n);
        count++;
        if (e == nullptr)
            break;
        // A separator after the last slot is one entry too many, whatever follows.
        if (count == max)
            return EC_PARAM_VALUE_MISMATCH;
        p = e + 1;
        // Only blanks after a separator are skipped. Blanks before it stay at the end of the
        // previous entry.
        while (p < end && *p == ' ')
            p++;
    }
    // With exact set, fewer than max entries is also a mismatch. Example: "a,b" with max 3 fails.
    if (exact && count != max)
        return EC_PARAM_VALUE_MISMATCH;
    // The count is reported only on success; on any error it stays 0.
    if (count_out != nullptr)
        *count_out = count;
    return EC_SUCCESS;
}

} // namespace wv

extern "C" {

// One trailing separator is dropped, but a lone "/" or "\" is kept.
void cut_path_end_dir(char *path)
{
    if (path == nullptr)
        return;
    size_t len = strlen(path);
    if (len >= 2 && is_sep(path[len - 1]))
        path[len - 1] = '\0';
}

int32_t path_is_root_dir(const char *path)
{
    return path != nullptr && strcmp(path, "/") == 0;
}

int32_t add_path_end_dir(char *path)
{
    // An empty path names no directory; making it "/" would turn names
    // relative to the working directory into names under the root.
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (strcmp(path, "/") == 0)
        return 1;
    // A slash may be written at position len and a NUL at len + 1, so the longest accepted text is
    // 255 characters in a 257-byte buffer.
    size_t len = strnlen(path, kPathMax);
    if (len > kPathMax - 1)
        return 0;
    if (path[len - 1] != '/') {
        path[len] = '/';
        path[len + 1] = '\0';
    }
    return 1;
}

int32_t is_root_dir(const char *path)
{
    if (path == nullptr)
        return 0;
    // Three spellings count as a root: "/", "+" and "$/".
    return strcmp(path, "/") == 0 || strcmp(path, "+") == 0 || strcmp(path, "$/") == 0;
}

int32_t is_absolute_dir(const char *path)
{
    return path != nullptr && (path[0] == '$' || path[0] == '+' || path[0] == '/');
}

int32_t utl_is_absolute_unix_dir(const char *path)
{
    return path != nullptr && path[0] == '/';
}

int32_t utl_is_absolute_win_dir(const char *path)
{
    // A drive letter must be followed by a backslash or the end. "C:\x" and "C:" pass; "C:x" and
    // "C:/x" do not.
    return path != nullptr && wv::is_alpha(path[0]) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '\0');
}

int32_t utl_is_absolute_dir_ex(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    return starts_with_storage(path) || utl_is_absolute_win_dir(path) ||
           utl_is_absolute_unix_dir(path);
}

int32_t utl_cut_path_root(const char *path, char *out)
{
    if (path == nullptr) {
        out[0] = '\0';
        return 0;
    }
    // Only the one leading '/', '$' or '+' is removed. A null path gives an empty out and 0.
    const char *from = is_absolute_dir(path) ? path + 1 : path;
    copy_range(out, from, strlen(from));
    return 1;
}

int32_t get_current_dir(char *buf, uint32_t size)
{
    // The result always ends in '/'. Appending one needs room for a character and the NUL, and the
    // call fails when that room is missing or getcwd fails.
    if (buf == nullptr || size == 0 || getcwd(buf, size) == nullptr)
        return 0;
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '/')
        return 1;
    if (len + 2 > size)
        return 0;
    buf[len] = '/';
    buf[len + 1] = '\0';
    return 1;
}

int32_t get_current_exec_dir(char *buf, int32_t size)
{
    if (size <= 0)
        return 0;
    return get_current_dir(buf, static_cast<uint32_t>(size));
}

// Keeps everything before the last separator: "a/b/c.txt" gives "a/b". With no separator, a
// storage path keeps its prefix character and any other path gets the working directory.
int32_t utl_cut_path_filename(const char *path, char *dir_out)
{
    dir_out[0] = '\0';
    if (path == nullptr)
        return 0;
    size_t len = strlen(path);
    long s = last_sep(path, len);
    if (s >= 0) {
        copy_range(dir_out, path, static_cast<size_t>(s));
        return 1;
    }
    if (starts_with_storage(path)) {
        copy_range(dir_out, path, 1);
        return 1;
    }
    char cwd[kPathMax + 1];
    if (!get_current_dir(cwd, sizeof cwd - 1))
        return 0;
    size_t n = strlen(cwd);
    // n - 1 drops the slash get_current_dir appended, so in the root directory dir_out becomes
    // empty.
    copy_range(dir_out, cwd, n - 1);
    return 1;
}

int32_t utl_cut_path(const char *path, char *name_out)
{
    name_out[0] = '\0';
    if (path == nullptr)
        return 0;
    size_t len = strlen(path);
    long s = last_sep(path, len);
    // The name is what follows the last separator. Without one, a storage path loses its prefix
    // character ("$x" gives "x"), and any other path is copied whole.
    const char *from = s >= 0 ? path + s + 1 : (starts_with_storage(path) ? path + 1 : path);
    copy_range(name_out, from, strlen(from));
    return 1;
}

int32_t utl_path_get_dir(const char *path, char *dst, uint32_t dst_len)
{
    if (path == nullptr)
        path = "";
    size_t len = strlen(path);
    // Only '/' counts here, unlike last_sep. "a/b" gives "a" and "abc" gives "abc". dst_len is
    // compared with the copied length, not counting the NUL.
    long s = last_of(path, len, '/');
    size_t n = s >= 0 ? static_cast<size_t>(s) : len;
    // A path without '/' is a whole path of at most 256 characters; a longer
    // one is refused rather than cut.
    if (n > dst_len || (s < 0 && n > kPathMax))
        return EC_STR_TRUNCATED;
    copy_range(dst, path, n);
    return EC_SUCCESS;
}

int32_t split_file_path_with_valid_check(const char *path, char *dir_out, char *name_out,
                                         int32_t check)
{
    dir_out[0] = '\0';
    name_out[0] = '\0';
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (check == 1 && !is_valid_pathname_raw(path, 1))
        return 0;
    size_t len = strlen(path);
    long d = -1;
    for (size_t i = len; i-- > 0;) {
        // A ':' splits like a separator, so drive and storage prefixes end up in dir_out.
        if (is_sep(path[i]) || path[i] == ':') {
            d = static_cast<long>(i);
            break;
        }
    }
    if (d < 0) {
        // With no separator at all, a '+' path goes whole into dir_out and any other path into
        // name_out.
        copy_range(path[0] == '+' ? dir_out : name_out, path, len);
        return 1;
    }
    // Only a leading '/' yields the root directory. A leading '\' or ':' leaves the whole path as
    // a name.
    if (d == 0) {
        if (path[0] == '/') {
            copy_range(dir_out, "/", 1);
            copy_range(name_out, path + 1, len - 1);
        } else {
            copy_range(name_out, path, len);
        }
        return 1;
    }
    size_t du = static_cast<size_t>(d);
    // A colon stays with the directory. "C:\a" gives "C:\" and "a"; "C:a" gives "C:" and "a".
    bool keep_sep = path[du] == ':' || path[du - 1] == ':';
    copy_range(dir_out, path, keep_sep ? du + 1 : du);
    copy_range(name_out, path + du + 1, len - du - 1);
    return 1;
}

int32_t split_file_path(const char *path, char *dir_out, char *name_out)
{
    return split_file_path_with_valid_check(path, dir_out, name_out, 1);
}

// Up to count trailing components are cut, stopping early at a root or when no separator remains.
// Example: "/a/b/c" with count 2 becomes "/a".
void utl_get_parent_dir(const char *src, int32_t count, char *dst)
{
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    size_t len = strlen(src);
    copy_range(dst, src, len);
    for (int32_t i = 0; i < count; i++) {
        if (is_root_dir(dst))
            return;
        long s = last_sep(dst, len);
        if (s < 0)
            return;
        len = static_cast<size_t>(s);
        dst[len] = '\0';
    }
}

int32_t is_id_char(uint8_t c)
{
    // Bytes of 0x80 and above are accepted so multi-byte text passes. Control bytes, DEL and the
    // listed punctuation are refused.
    if (c >= 0x80)
        return 1;
    if (c < 0x20 || c > 0x7E)
        return 0;
    return strchr("<>?|:\"*'/\\", c) == nullptr;
}

int32_t is_valid_raw_pathname(const char *path, int32_t check_last, char sep)
{
    if (path == nullptr)
        return 0;
    // An empty path is valid only when the final component is not being checked.
    if (path[0] == '\0')
        return check_last != 1;
    // The component now being read is [comp, i); comp == i right after a separator.
    size_t len = strlen(path);
    size_t comp = 0;
    bool after_sep = false;
    if (path[0] == sep) {
        after_sep = true;
        comp = 1;
    } else if (!is_id_char(static_cast<uint8_t>(path[0]))) {
        return 0;
    }
    for (size_t i = 1; i < len; i++) {
        char c = path[i];
        // The only non-name character allowed is the separator, and never directly after another
        // one.
        if (!is_id_char(static_cast<uint8_t>(c))) {
            if (c != sep || after_sep)
                return 0;
            // Each inner component is limited to 256 characters and to the blank and dot rules of
            // inner_component_ok.
            if (i - comp > kPathMax || !inner_component_ok(path + comp, i - comp))
                return 0;
            after_sep = true;
            comp = i + 1;
            continue;
        }
        if (after_sep && c == ' ')
            return 0;
        after_sep = false;
    }
    if (check_last != 1)
        return 1;
    if (after_sep)
        return 0;
    const char *last = path + comp;
    size_t n = len - comp;
    // The final component may not start or end with a blank, may not end with '.', and may not be
    // a device name.
    if (n > kPathMax || last[0] == ' ' || last[n - 1] == ' ' || last[n - 1] == '.')
        return 0;
    return !is_reserved_stem(last, n);
}

int32_t is_valid_pathname_raw(const char *path, int32_t check_last)
{
    if (path_length(path) == 0)
        return 0;
    if (starts_with_storage(path))
        return 1;
    // A ';' anywhere refuses the path, except for storage names, which returned above.
    if (strchr(path, ';') != nullptr)
        return 0;
    return is_valid_raw_pathname(path, check_last, '/');
}

int32_t utl_is_valid_unix_pathname(const char *path, int32_t check_last)
{
    if (path_length(path) == 0)
        return 0;
    return is_valid_raw_pathname(path, check_last, '/');
}

int32_t utl_is_valid_win_pathname(const char *path, int32_t check_last)
{
    size_t len = path_length(path);
    if (len == 0)
        return 0;
    // With a ':' present, only a leading "X:" drive is allowed. The rest is then checked with '\'
    // as separator.
    if (strchr(path, ':') == nullptr)
        return is_valid_raw_pathname(path, check_last, '\\');
    if (len < 2 || !wv::is_alpha(path[0]) || path[1] != ':')
        return 0;
    return is_valid_raw_pathname(path + 2, check_last, '\\');
}

int32_t is_valid_absolute_path(const char *path)
{
    // Returns 0 for a one-character path or one whose tail after the first character is only '.'
    // and '/', such as "/./.." or "$/". Null or empty gives 1.
    if (path == nullptr || path[0] == '\0')
        return 1;
    if (path[1] == '\0')
        return 0;
    for (const char *p = path + 1; *p != '\0'; p++) {
        if (*p != '.' && *p != '/')
            return 1;
    }
    return 0;
}

int32_t utl_path_has_parent_ref(const char *path)
{
    if (path == nullptr)
        return 0;
    size_t len = strlen(path);
    // ".." alone climbs as surely as "a/.." does.
    if (len == 2)
        return path[0] == '.' && path[1] == '.';
    if (len < 2)
        return 0;
    // Matches "a/../b", "../x" and "a/..", but not "a..b" or "...".
    return strstr(path, "/../") != nullptr || strncmp(path, "../", 3) == 0 ||
           strcmp(path + len - 3, "/..") == 0;
}

int32_t utl_is_sub_dir(const char *dir, uint32_t dir_len, const char *path, uint32_t path_len)
{
    if (dir == nullptr || path == nullptr || dir_len == 0 || dir_len > kPathMax - 1 ||
        path_len > kPathMax)
        return 0;
    char d[kPathMax + 1];
    // dir_len is at most 255, so the appended '/' still fits in the 257-byte buffer.
    memcpy(d, dir, dir_len);
    size_t dl = dir_len;
    if (d[dl - 1] != '/')
        d[dl++] = '/';
    // The directory must stand at the start of the path: a match elsewhere
    // would call /x/etc/passwd a file under /etc.
    if (path_len <= dl || memcmp(path, d, dl) != 0)
        return 0;
    // The path must go on past the directory with at least one letter, digit or '_', so "/etc/"
    // followed only by dots does not count.
    for (size_t i = dl; i < path_len && path[i] != '\0'; i++) {
        if (wv::is_alnum(path[i]) || path[i] == '_')
            return 1;
    }
    return 0;
}

int32_t utl_fil_path_append(const char *base, const char *rel, char *out)
{
    return utl_fil_path_append_low(base, rel, '/', out);
}

int32_t utl_fil_path_append_low(const char *base, const char *rel, char sep, char *out)
{
    if (base == nullptr || rel == nullptr)
        return EC_INVALID_FILE_NAME;
    char work[kPathMax + 1];
    // Reading up to 258 lets an over-long base still exceed 256 after one trailing separator is
    // dropped, so it is refused.
    size_t wl = strnlen(base, kPathMax + 2);
    if (wl >= 2 && is_sep(base[wl - 1]))
        wl--;
    if (wl > kPathMax)
        return EC_INVALID_FILE_NAME;
    copy_range(work, base, wl);
    for (;;) {
        // Each leading "./" is skipped and each "../" climbs one component. Example: base "/a/b"
        // with "../c" gives "/a/c".
        if (rel[0] == '.' && rel[1] == sep) {
            rel += 2;
        } else if (rel[0] == '.' && rel[1] == '.' && rel[2] == sep) {
            if (!climb(work, wl, sep))
                return EC_INVALID_FILE_NAME;
            rel += 3;
        } else {
            break;
        }
    }
    size_t rl = strlen(rel);
    // A rel that starts with the separator replaces the base entirely.
    if (rel[0] == sep) {
        if (rl > kPathMax)
            return EC_INVALID_FILE_NAME;
        copy_range(out, rel, rl);
        return EC_SUCCESS;
    }
    // The + 1 reserves room for a separator that may be added.
    if (wl + 1 + rl > kPathMax)
        return EC_INVALID_FILE_NAME;
    // An empty base adds nothing: a separator would make the name absolute.
    bool add_sep = wl > 0 && work[wl - 1] != '/';
    memmove(out, work, wl);
    if (add_sep)
        out[wl++] = sep;
    copy_range(out + wl, rel, rl);
    return EC_SUCCESS;
}

// Repeated slashes collapse, "." is dropped, and ".." removes the last kept component or is
// ignored at the top. A non-empty result always starts with '/'. Example: "a//b/./../c" becomes
// "/a/c", and "/" becomes "" with length 0.
int32_t utl_get_simplified_path(char *path)
{
    if (path == nullptr)
        return -1;
    // Built aside and copied back only when it fits, so a refused path is
    // left as the caller gave it.
    char result[kPathMax + 1];
    size_t rl = 0;
    const char *p = path;
    while (*p != '\0') {
        while (*p == '/')
            p++;
        const char *b = p;
        while (*p != '\0' && *p != '/')
            p++;
        size_t n = static_cast<size_t>(p - b);
        if (n == 0 || (n == 1 && b[0] == '.'))
            continue;
        if (n == 2 && b[0] == '.' && b[1] == '.') {
            long s = last_of(result, rl, '/');
            if (s >= 0)
                rl = static_cast<size_t>(s);
            continue;
        }
        if (rl + 1 + n > kPathMax)
            return -1;
        result[rl++] = '/';
        memcpy(result + rl, b, n);
        rl += n;
    }
    copy_range(path, result, rl);
    return static_cast<int32_t>(rl);
}

// Storage paths keep their first character unchanged. "X:\" or "X:/" drive paths use '\', all
// others '/'. Runs of separators become one and a trailing one is removed. Example: "a\\b//c/"
// becomes "a/b/c".
int32_t utl_file_path_dirchar_covert(char *path)
{
    size_t len = path_length(path);
    if (len == 0)
        return 0;
    size_t start = 0;
    char sep = '/';
    if (starts_with_storage(path))
        start = 1;
    else if (len > 2 && wv::is_alpha(path[0]) && path[1] == ':' && is_sep(path[2]))
        sep = '\\';
    size_t w = start;
    for (size_t r = start; r < len; r++) {
        if (!is_sep(path[r])) {
            path[w++] = path[r];
        } else if (w == start || path[w - 1] != sep) {
            path[w++] = sep;
        }
    }
    path[w] = '\0';
    cut_path_end_dir(path);
    return 1;
}

int32_t utl_path_arg_decode(char *list, char sep, uint32_t max, int32_t exact, uint32_t *count_out,
                            char *entries)
{
    if (count_out != nullptr)
        *count_out = 0;
    if (list == nullptr)
        return EC_SUCCESS;
    char *text = list;
    // Trimming writes a NUL into the caller's list and may move text forward, so the list is
    // modified in place.
    utl_trim_lr_space(&text);
    return wv::path_list_decode(text, text + strlen(text), sep, max, exact, count_out, entries);
}

int32_t utl_judge_file_postfix_name(const char *name, const char *suffix)
{
    if (name == nullptr || suffix == nullptr)
        return 0;
    size_t ln = strlen(name), ls = strlen(suffix);
    // The suffix comparison is case-sensitive.
    return ls <= ln && memcmp(name + ln - ls, suffix, ls) == 0;
}

int64_t utl_get_file_size(const char *path)
{
    struct stat st;
    // Returns -1 both for a null path and for a failed stat.
    if (path == nullptr || stat(path, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

} // extern "C"
