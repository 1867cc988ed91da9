// Directories, path and file tests of the file layer, for local paths and
// the two storage clients.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "os/file/os_file_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/utl_path.h"
#include "wv/utl_sys.h"

namespace wv::osfile
{
namespace
{

// Longest path, without the terminator, that these helpers build; names buffers must hold one byte
// more.
constexpr size_t kMaxPath = UTL_PATH_MAX_LEN;

// Picks whether a listing returns directories or regular files.
enum class Want { dirs, files };

// Counts the joining '/': a directory of 10 characters and a name of 5 give 16. Entries over
// kMaxPath are skipped, never truncated.
bool too_long(const char *dir, const char *name)
{
    return strlen(dir) + strlen(name) + 1 > kMaxPath;
}

std::string join(const char *dir, const char *name)
{
    std::string full(dir);
    full += '/';
    full += name;
    return full;
}

// The name must be strictly longer than the suffix, so a file named exactly ".log" does not match
// ".log". The comparison ignores case.
bool ends_with_nocase(const char *name, const char *suffix)
{
    size_t n = strlen(name), s = strlen(suffix);
    if (n <= s)
        return false;
    return strcasecmp(name + n - s, suffix) == 0;
}

// Copies an entry name into the caller's buffer.
void put_name(char *out, const char *name, size_t max)
{
    // Copies at most max bytes and then writes the terminator, so out must hold max + 1 bytes.
    size_t n = strnlen(name, max);
    memcpy(out, name, n);
    out[n] = '\0';
}

/* ---- Local listing ---- */

// Reads the stream up to the next entry wanted; true with name_out filled.
bool local_next(DIR *dir, const char *path, const char *suffix, Want want, char *name_out)
{
    // stat follows links, so a link to a directory lists as a directory. Directories whose names
    // start with '.' are skipped, which covers "." and ".." too. Entries whose stat fails are
    // passed over silently.
    while (struct dirent *e = readdir(dir)) {
        if (too_long(path, e->d_name))
            continue;
        struct stat st;
        if (stat(join(path, e->d_name).c_str(), &st) != 0)
            continue;
        if (want == Want::dirs) {
            if (!S_ISDIR(st.st_mode) || e->d_name[0] == '.')
                continue;
        } else {
            if (!S_ISREG(st.st_mode))
                continue;
            // A null or empty suffix lets every regular file through.
            if (suffix != nullptr && suffix[0] != '\0' && !ends_with_nocase(e->d_name, suffix))
                continue;
        }
        put_name(name_out, e->d_name, kMaxPath);
        return true;
    }
    return false;
}

// The stream is returned only once a first entry was found; otherwise it is closed here. A null
// result therefore means both "nothing found" and "could not open", and a non-null handle is the
// caller's to give to os_dir_close.
void *local_first(const char *path, const char *suffix, Want want, char *name_out)
{
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return nullptr;
    if (local_next(dir, path, suffix, want, name_out))
        return dir;
    closedir(dir);
    return nullptr;
}

/* ---- Storage-manager listing ---- */

struct AsmEntry {
    // Raw storage-manager directory entry, read through the OS_ASM_DIRENT offsets.
    alignas(8) unsigned char bytes[OS_ASM_DIRENT_SIZE];
    int kind() const { return bytes[OS_ASM_DIRENT_KIND_OFF]; }
    // The name is bounded by the bytes left in the entry after the name offset, less one for the
    // terminator.
    void name_to(char *out) const
    {
        put_name(out, reinterpret_cast<const char *>(bytes) + OS_ASM_DIRENT_NAME_OFF,
                 OS_ASM_DIRENT_SIZE - OS_ASM_DIRENT_NAME_OFF - 1);
    }
};

// An empty suffix becomes null, so the client applies no filter at all.
const char *asm_suffix(const char *suffix)
{
    return suffix != nullptr && suffix[0] != '\0' ? suffix : nullptr;
}

// Moves on with the storage manager's next calls until an entry of the kind
// wanted is present: 1 found, 0 none left, a negative client code on failure.
int32_t asm_seek(void *dir, const char *path, const char *suffix, AsmEntry &ent, int32_t &present,
                 int wanted_kind, bool first_present, AsmErr &e)
{
    // Lets the entry from dir_get_first be judged before any next call is made. Kind 2 is asked
    // for directories and kind 1 for files.
    if (first_present && present && ent.kind() == wanted_kind)
        return 1;
    while (present) {
        // Each call overwrites both ent and present, and a cleared present ends the loop with 0.
        int32_t r = g_asm.dir_get_next(asm_conn(), dir, path, asm_suffix(suffix), ent.bytes,
                                       &present, e.eb, &e.el);
        if (r < 0)
            return r;
        if (present && ent.kind() == wanted_kind)
            return 1;
    }
    return 0;
}

void *asm_first(const char *path, const char *suffix, Want want, char *name_out)
{
    if (asm_conn() == nullptr)
        return nullptr;
    const bool dirs = want == Want::dirs;
    AsmEntry ent{};
    AsmErr e;
    void *dir = nullptr;
    int32_t present = 0;
    // Directory listings give the client no suffix.
    int32_t r = g_asm.dir_get_first(asm_conn(), path, dirs ? nullptr : asm_suffix(suffix), &dir,
                                    ent.bytes, &present, e.eb, &e.el);
    // Only a directory listing logs a failure of the first call; a file listing just returns null.
    if (r < 0) {
        if (dirs)
            elog_report_ex(ELOG_ERROR,
                           "os_dir_get_first_sub_dir_asm->os_asm_dir_get_first: [path: %s]: "
                           "[CODE:%d] %s",
                           path, r, e.text());
        return nullptr;
    }
    // The suffix is dropped for directories here as well, so the client never filters subdirectory
    // names.
    r = asm_seek(dir, path, dirs ? nullptr : suffix, ent, present, dirs ? 2 : 1, true, e);
    if (r == 1) {
        ent.name_to(name_out);
        return dir;
    }
    if (r < 0)
        elog_report_ex(ELOG_ERROR,
                       dirs ? "os_dir_get_first_sub_dir_asm->os_asm_dir_get_next: [path: %s]: "
                              "[CODE:%d] %s"
                            : "os_dir_get_first_file_asm->os_asm_dir_get_next: [path: %s]: "
                              "[CODE:%d] %s",
                       path, r, e.text());
    // The handle is the client's and would leak without its close.
    AsmErr ce;
    g_asm.dir_close(asm_conn(), dir, ce.eb, &ce.el);
    return nullptr;
}

// present starts at 1, so the search always begins with a next call: the entry returned last time
// is never judged again.
int32_t asm_next(void *dir, const char *path, const char *suffix, Want want, char *name_out,
                 int32_t *code_out)
{
    if (asm_conn() == nullptr)
        return 0;
    const bool dirs = want == Want::dirs;
    AsmEntry ent{};
    AsmErr e;
    int32_t present = 1;
    int32_t r = asm_seek(dir, path, dirs ? nullptr : suffix, ent, present, dirs ? 2 : 1, false, e);
    if (r == 1) {
        ent.name_to(name_out);
        return 1;
    }
    if (r < 0) {
        elog_report_ex(ELOG_ERROR,
                       dirs ? "os_dir_get_next_sub_dir_asm->os_asm_dir_get_next: [path: %s]: "
                              "[CODE:%d] %s"
                            : "os_dir_get_next_file_asm->os_asm_dir_get_next: [path: %s]: "
                              "[CODE:%d] %s",
                       path, r, e.text());
        if (code_out != nullptr)
            *code_out = r;
    }
    return 0;
}

/* ---- Distributed-storage listing ---- */

const char *wfs_suffix(const char *suffix)
{
    return asm_suffix(suffix);
}

// The client writes the first name straight into name_out and returns an integer handle, with -1
// meaning nothing to list. The handle travels to the caller disguised as a pointer.
void *wfs_first(const char *path, const char *suffix, Want want, char *name_out)
{
    if (os_wfs_conn_is_null())
        return nullptr;
    const bool dirs = want == Want::dirs;
    int64_t dir = -1;
    int32_t r = g_wfs.dir_get_first(wfs_conn(), wfs_path(path), dirs ? nullptr : wfs_suffix(suffix),
                                    dirs ? 1 : 0, name_out, &dir);
    if (r < 0) {
        if (dirs)
            elog_report_ex(ELOG_ERROR,
                           "os_dir_get_first_sub_dir_wfs->os_wfs_dir_get_first: [path: %s]: "
                           "[CODE:%d]",
                           path, r);
        return nullptr;
    }
    if (dir == -1)
        return nullptr;
    return reinterpret_cast<void *>(static_cast<intptr_t>(dir));
}

int32_t wfs_next(void *dir, const char *path, const char *suffix, Want want, char *name_out,
                 int32_t *code_out)
{
    if (os_wfs_conn_is_null())
        return 0;
    const bool dirs = want == Want::dirs;
    int32_t r = g_wfs.dir_get_next(
        wfs_conn(), static_cast<int64_t>(reinterpret_cast<intptr_t>(dir)), wfs_path(path),
        dirs ? nullptr : wfs_suffix(suffix), dirs ? 1 : 0, name_out);
    if (r < 0) {
        elog_report_ex(ELOG_ERROR,
                       dirs ? "os_dir_get_next_sub_dir_wfs->os_wfs_dir_get_next: [path: %s]: "
                              "[CODE:%d]"
                            : "os_dir_get_next_file_wfs->os_wfs_dir_get_next: [path: %s]: "
                              "[CODE:%d]",
                       path, r);
        if (code_out != nullptr)
            *code_out = r;
        return 0;
    }
    // A positive code means an entry was returned and 0 means the listing ended.
    return r > 0 ? 1 : 0;
}

// Storage-manager paths are tested before distributed-storage paths, and anything else is treated
// as a local path.
void *list_first(const char *path, const char *suffix, Want want, char *name_out)
{
    if (path_is_asm(path))
        return asm_first(path, suffix, want, name_out);
    if (path_is_wfs(path))
        return wfs_first(path, suffix, want, name_out);
    return local_first(path, suffix, want, name_out);
}

int32_t list_next(void *dir, const char *path, const char *suffix, Want want, char *name_out,
                  int32_t *code_out)
{
    // Cleared first, so a caller reading the code after any 0 result sees 0 unless a client call
    // failed.
    if (code_out != nullptr)
        *code_out = 0;
    // A null handle ends the listing at once.
    if (dir == nullptr)
        return 0;
    if (path_is_asm(path))
        return asm_next(dir, path, suffix, want, name_out, code_out);
    if (path_is_wfs(path))
        return wfs_next(dir, path, suffix, want, name_out, code_out);
    return local_next(static_cast<DIR *>(dir), path, suffix, want, name_out) ? 1 : 0;
}

/* ---- Creation ---- */

int32_t mkdir_one(const char *path, int32_t log)
{
    // 0770: database directories are not for other users whatever the umask.
    if (mkdir(path, 0770) == 0)
        return 1;
    // errno is saved at once, before the calls below can change it.
    int err = errno;
    // An existing path counts as created only if it is a directory.
    if (err == EEXIST)
        return os_dir_is_exist(path);
    if (log == 1)
        elog_report_ex(ELOG_ERROR, "os_dir_create_low failed! path: %s, code: %d, desc: %s", path,
                       err, strerror(err));
    return 0;
}

int32_t local_create(const char *path, int32_t log)
{
    std::string prefix;
    // Starts at index 1 so that a leading '/' is never treated as a component to create.
    for (size_t i = 1; path[i] != '\0'; i++) {
        if (path[i] != '/')
            continue;
        // The prefix up to this slash: in "/a/b/c", i = 2 gives "/a" and i = 4 gives "/a/b".
        prefix.assign(path, i);
        if (os_dir_is_exist(prefix.c_str()))
            continue;
        cut_path_end_dir(prefix.data());
        if (!mkdir_one(prefix.c_str(), log))
            return 0;
    }
    // Creates the last component. With a trailing slash it already exists, and mkdir_one's EEXIST
    // branch accepts it.
    return mkdir_one(path, log);
}

/* ---- Recursive deletion; links are removed themselves, never followed ---- */

int32_t remove_entry(const char *full, const struct stat &st)
{
    // A link is removed itself, and a link that has already vanished still counts as removed.
    if (S_ISLNK(st.st_mode))
        return unlink(full) == 0 || errno == ENOENT ? 1 : 0;
    return os_file_delete(full);
}

// lstat keeps the walk from following links into other trees. The first failure stops the walk and
// returns 0, leaving whatever was not yet removed in place.
int32_t local_delete_tree(const char *path)
{
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return 0;
    int32_t ok = 1;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (too_long(path, e->d_name))
            continue;
        std::string full = join(path, e->d_name);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) {
            aq_printf_inner("err:%d\n", errno);
            ok = 0;
            break;
        }
        if (S_ISDIR(st.st_mode) ? !local_delete_tree(full.c_str())
                                : !remove_entry(full.c_str(), st)) {
            ok = 0;
            break;
        }
    }
    closedir(dir);
    if (!ok)
        return 0;
    // The directory is removed last, once every entry has been handled.
    rmdir(path);
    return 1;
}

// Unlike ends_with_nocase this test is case-sensitive, accepts a string equal to the suffix, and
// lets an empty suffix match everything.
bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && memcmp(s.data() + s.size() - n, suffix, n) == 0;
}

// Only non-directory entries are removed; directories stay, emptied of their matching files. An
// empty suffix removes every non-directory entry in the tree.
int32_t delete_with_suffix(const char *path, const char *suffix)
{
    // Sub-directories first, then the directory's own entries.
    for (int pass = 0; pass < 2; pass++) {
        // Each pass reopens the directory, so the second pass reads it fresh after the first
        // pass's recursion.
        DIR *dir = opendir(path);
        if (dir == nullptr)
            return 0;
        int32_t ok = 1;
        while (struct dirent *e = readdir(dir)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            if (too_long(path, e->d_name))
                continue;
            std::string full = join(path, e->d_name);
            struct stat st;
            if (lstat(full.c_str(), &st) != 0) {
                aq_printf_inner("err:%d\n", errno);
                ok = 0;
                break;
            }
            if (pass == 0) {
                if (S_ISDIR(st.st_mode) && !delete_with_suffix(full.c_str(), suffix)) {
                    ok = 0;
                    break;
                }
            } else if (!S_ISDIR(st.st_mode) && ends_with(full, suffix) &&
                       !remove_entry(full.c_str(), st)) {
                ok = 0;
                break;
            }
        }
        closedir(dir);
        if (!ok)
            return 0;
    }
    return 1;
}

// Copies the storage manager's text into the caller's buffer of *el bytes,
// terminator included.
void give_err_text(char *eb, int32_t *el, const char *text)
{
    // *el is the buffer's size on the way in and the copied length on the way out: with *el = 8
    // and the text "timeout error", 7 characters and a terminator are written and *el becomes 7.
    if (eb == nullptr || el == nullptr || *el <= 0)
        return;
    size_t room = static_cast<size_t>(*el);
    size_t n = strnlen(text, room - 1);
    memcpy(eb, text, n);
    eb[n] = '\0';
    *el = static_cast<int32_t>(n);
}

} // namespace
} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

void *os_dir_get_first_sub_dir(const char *path, char *name_out)
{
    // A subdirectory listing never applies a suffix.
    return list_first(path, nullptr, Want::dirs, name_out);
}

int32_t os_dir_get_next_sub_dir(void *dir, const char *path, char *name_out, int32_t *code_out)
{
    return list_next(dir, path, nullptr, Want::dirs, name_out, code_out);
}

void *os_dir_get_first_file(const char *path, const char *suffix, char *name_out)
{
    return list_first(path, suffix, Want::files, name_out);
}

int32_t os_dir_get_next_file(void *dir, const char *path, const char *suffix, char *name_out)
{
    // Like os_dir_get_next_file_with_code, but without reporting a client failure code.
    return list_next(dir, path, suffix, Want::files, name_out, nullptr);
}

int32_t os_dir_get_next_file_with_code(void *dir, const char *path, const char *suffix,
                                       char *name_out, int32_t *code_out)
{
    return list_next(dir, path, suffix, Want::files, name_out, code_out);
}

// Works for handles from all three listing kinds. Each client is asked whether the handle is its
// own, storage manager first, and anything left over is closed as a local directory stream.
void os_dir_close(void *dir)
{
    if (dir == nullptr)
        return;
    if (g_asm.dhandle_check != nullptr && g_asm.dhandle_check(dir)) {
        g_asm.dir_close(asm_conn(), dir, nullptr, nullptr);
        return;
    }
    int64_t wdir = static_cast<int64_t>(reinterpret_cast<intptr_t>(dir));
    if (g_wfs.dhandle_check != nullptr && g_wfs.dhandle_check(wdir)) {
        g_wfs.dir_close(wfs_conn(), wdir);
        return;
    }
    closedir(static_cast<DIR *>(dir));
}

// A storage path counts as a directory when its attribute kind byte is 2. A missing client
// connection reads as "not a directory".
int32_t os_dir_is_exist(const char *path)
{
    if (path == nullptr)
        return 0;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return 0;
        alignas(8) unsigned char attr[OS_ASM_ATTR_SIZE] = {};
        AsmErr e;
        if (g_asm.file_attributes_get(asm_conn(), path, attr, e.eb, &e.el) < 0)
            return 0;
        return attr[OS_ASM_ATTR_KIND_OFF] == 2 ? 1 : 0;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return 0;
        alignas(8) unsigned char attr[OS_WFS_ATTR_SIZE] = {};
        if (g_wfs.file_attributes_get(wfs_conn(), wfs_path(path), attr) < 0)
            return 0;
        return attr[OS_WFS_ATTR_KIND_OFF] == 2 ? 1 : 0;
    }
    struct stat st;
    // stat follows links, so a link to a directory counts as one.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t os_path_is_dir(const char *path)
{
    return os_dir_is_exist(path);
}

// Only local paths have their missing parents created and honour the log flag; failures from
// either client are always logged.
int32_t os_dir_create_low2(const char *path, int32_t log)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t r = g_asm.dir_create(asm_conn(), 1, path, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_dir_create_low2->os_asm_dir_create: [path: %s]: [CODE:%d] %s", path,
                           r, e.text());
            return 0;
        }
        return 1;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t r = g_wfs.dir_create(wfs_conn(), wfs_path(path));
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_dir_create_low2->os_wfs_dir_create: [path: %s]: [CODE:%d]", path, r);
            return 0;
        }
        return 1;
    }
    return local_create(path, log);
}

int32_t os_dir_create(const char *path)
{
    return os_dir_create_low2(path, 1);
}
int32_t os_dir_create_without_log(const char *path)
{
    return os_dir_create_low2(path, 0);
}

// An existing directory gives 1 only if it is empty. An existing path that is not a directory ends
// in mkdir_one's EEXIST branch and gives 0.
int32_t os_dir_create_ex(const char *path)
{
    if (os_dir_is_exist(path))
        return os_dir_is_empty(path);
    return os_dir_create(path);
}

// The two trailing parameters are ignored. A missing directory gives 0 before any client is
// called.
int32_t os_dir_delete_ex(const char *path, const char *, int32_t)
{
    if (!os_dir_is_exist(path))
        return 0;
    if (path_is_asm(path)) {
        AsmErr e;
        int32_t r = g_asm.dir_delete(asm_conn(), path, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_dir_delete->os_asm_dir_delete error.path:%s, [CODE:%d] %s", path, r,
                           e.text());
            return 0;
        }
        return 1;
    }
    if (path_is_wfs(path)) {
        // Distributed storage removes the whole tree in one recursive delete call.
        int32_t r = g_wfs.file_delete(wfs_conn(), "-r", wfs_path(path));
        if (r < 0) {
            elog_report_ex(ELOG_ERROR, "os_dir_delete->os_wfs_dir_delete error.path:%s, [CODE:%d]",
                           path, r);
            return 0;
        }
        return 1;
    }
    return local_delete_tree(path);
}

// A storage-manager listing that cannot start, and a local directory that cannot be opened, both
// count as empty (1). A distributed-storage error counts as not empty (0).
int32_t os_dir_is_empty(const char *path)
{
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmEntry ent{};
        AsmErr e;
        void *dir = nullptr;
        int32_t present = 0;
        int32_t r =
            g_asm.dir_get_first(asm_conn(), path, nullptr, &dir, ent.bytes, &present, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_INFO,
                           "os_dir_is_empty_asm->os_asm_dir_get_first: [path: %s]: [code:%d] %s",
                           path, r, e.text());
            return 1;
        }
        AsmErr ce;
        g_asm.dir_close(asm_conn(), dir, ce.eb, &ce.el);
        // Only whether the first call found an entry matters, and the handle is closed before the
        // answer is given.
        return present ? 0 : 1;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return 0;
        int32_t empty = 0;
        int32_t r = g_wfs.dir_is_empty(wfs_conn(), wfs_path(path), &empty);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_dir_is_empty_wfs->wfs_dir_is_empty: [path: %s]: [CODE:%d]", path, r);
            return 0;
        }
        return empty;
    }
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return 1;
    int32_t empty = 1;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = 0;
            break;
        }
    }
    closedir(dir);
    return empty;
}

// Storage paths always count as accessible. Mode bit 1 asks for read and bit 2 for write; with
// neither bit set the answer is 1 without touching the path.
int32_t os_dir_is_accessible(const char *path, int32_t mode)
{
    if (path_is_asm(path) || path_is_wfs(path))
        return 1;
    int how = 0;
    if (mode & 1)
        how |= R_OK;
    if (mode & 2)
        how |= W_OK;
    if (how == 0)
        return 1;
    return access(path, how) == 0 ? 1 : 0;
}

// Gives 1 when the space free to unprivileged users, f_bavail times f_bsize, is below needed.
// Storage paths, raw files and a failed statvfs all report no overflow.
int32_t os_dir_check_overflow(const char *path, int64_t needed)
{
    if (path_is_asm(path) || path_is_wfs(path))
        return 0;
    if (os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_ERROR, "os_file_check_overflow error! file: %s is raw", path);
        return 0;
    }
    struct statvfs vfs;
    if (statvfs(path, &vfs) != 0)
        return 0;
    return static_cast<int64_t>(vfs.f_bavail * vfs.f_bsize) < needed ? 1 : 0;
}

// A local path of any type counts. A dangling link gives 0, because stat follows links.
int32_t os_file_is_exist(const char *path)
{
    if (path == nullptr)
        return 0;
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        return g_asm.file_is_exist(asm_conn(), path, e.eb, &e.el) == 1 ? 1 : 0;
    }
    if (path_is_wfs(path)) {
        if (os_wfs_conn_is_null())
            return 0;
        return g_wfs.file_is_exist(wfs_conn(), wfs_path(path)) == 1 ? 1 : 0;
    }
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}

int32_t os_file_handle_is_exist(os_file_handle fd)
{
    if (fd == -1)
        return 0;
    struct stat st;
    // A file that was unlinked while still open has no links left and reports 0.
    return fstat(fd, &st) == 0 && st.st_nlink >= 1 ? 1 : 0;
}

// Storage paths always count as valid; local paths need a regular file or a character or block
// device.
int32_t os_file_is_valid(const char *path)
{
    if (path_is_asm(path) || path_is_wfs(path))
        return 1;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? 1 : 0;
}

int32_t os_file_check_overflow(const char *path, int64_t, int64_t needed)
{
    // The second argument is ignored, and flag 1 is always passed on.
    return os_file_check_overflow_with_error(path, 1, needed, nullptr, nullptr);
}

int32_t os_file_check_overflow_with_error(const char *path, int32_t flag, int64_t needed, char *eb,
                                          int32_t *el)
{
    // The whole caller buffer is zeroed first, so it reads as empty on every path that gives no
    // text.
    if (eb != nullptr && el != nullptr && *el > 0)
        memset(eb, 0, static_cast<size_t>(*el));
    if (path_is_asm(path)) {
        if (asm_conn() == nullptr)
            return 0;
        AsmErr e;
        int32_t answer = 0;
        int32_t r = g_asm.file_check_overflow(asm_conn(), path, static_cast<uint8_t>(flag), needed,
                                              &answer, e.eb, &e.el);
        if (r < 0) {
            elog_report_ex(ELOG_ERROR,
                           "os_file_check_overflow->os_asm_file_check_overflow error. path:%s, "
                           "[CODE:%d] %s",
                           path, r, e.text());
            give_err_text(eb, el, e.text());
            // The client may not have written the answer word: no overflow known.
            return 0;
        }
        return answer;
    }
    if (path_is_wfs(path))
        return 0;
    if (os_file_type_via_path(path) == OS_FILE_TYPE_RAW) {
        elog_report_ex(ELOG_ERROR, "os_file_check_overflow error! file: %s is raw", path);
        return 0;
    }
    // Free space is measured on the file's directory, and an empty directory part falls back to
    // "/".
    char dir[UTL_PATH_BUF_SIZE];
    if (path == nullptr || strlen(path) > kMaxPath || !utl_cut_path_filename(path, dir))
        return 0;
    struct statvfs vfs;
    if (statvfs(dir[0] != '\0' ? dir : "/", &vfs) != 0)
        return 0;
    // An all-ones block count, or zero blocks with a zero file-system id, is treated as unknown
    // and reported as no overflow.
    if (vfs.f_bavail == static_cast<fsblkcnt_t>(-1) || (vfs.f_bavail == 0 && vfs.f_fsid == 0))
        return 0;
    return needed > static_cast<int64_t>(vfs.f_bavail * vfs.f_bsize) ? 1 : 0;
}

// A name that exists as given is copied unchanged. Otherwise it is looked up under the home
// directory's bin: a home of "/opt/wv" gives "/opt/wv/bin/<name>". out must hold kMaxPath + 1
// bytes.
int32_t wv_get_valid_file_name(const char *name, char *out)
{
    if (name == nullptr || out == nullptr || strlen(name) > kMaxPath)
        return 0;
    if (os_file_is_exist(name)) {
        strcpy(out, name);
        return 1;
    }
    char home[UTL_PATH_BUF_SIZE];
    if (!get_env_wvhome(home))
        return 0;
    // Adds the separator only when the home directory does not already end in '/', avoiding a
    // doubled slash.
    const char *sep = home[strlen(home) - 1] == '/' ? "" : "/";
    std::string built = std::string(home) + sep + "bin/" + name;
    if (built.size() > kMaxPath || !os_file_is_exist(built.c_str()))
        return 0;
    memcpy(out, built.c_str(), built.size() + 1);
    return 1;
}

int32_t os_file_get_page_size(void)
{
    // The same constant for every file.
    return 4096;
}

int32_t os_file_delete_with_suffix(const char *directory, const char *suffix)
{
    if (directory == nullptr)
        return 0;
    // A null suffix becomes "", which matches every file in the tree.
    return delete_with_suffix(directory, suffix != nullptr ? suffix : "");
}

} // extern "C"
