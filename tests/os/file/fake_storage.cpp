#include "fake_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "wv/os_file.h"
#include "wv/os_hook.h"

namespace fake
{
namespace
{

// Guards the failure and call maps, both listing registries, the flush checksum and the last I/O
// record; wfs_kind, g_async_token and g_disk_a2 are written without it.
std::mutex mu;
std::string g_root;
// Picks the connection-record layout in off(): a value above 0x3000 selects the V3 offsets,
// anything else the V2 ones.
uint32_t g_version;
// Operation name to injected code; fail(op, 0) removes the entry, so there is no way to inject 0
// itself.
std::map<std::string, int32_t> g_fail;
std::map<std::string, int> g_calls;

// One open listing: the directory stream plus the suffix fixed at the first call, which later
// calls keep using.
struct Dir {
    DIR *d;
    std::string suffix;
};
// Live asm listing pointers handed to the layer; close and a_dhandle_check accept only pointers
// found here.
std::set<void *> g_asm_dirs;
// Live wfs listings keyed by integer ids from g_next_wfs_dir; an id is taken only when the first
// call finds an entry.
std::map<int64_t, Dir> g_wfs_dirs;
int64_t g_next_wfs_dir = 0x70000001;
// Kind byte w_get_info writes into the info record; install() puts it back to 4 and set_wfs_kind()
// changes it.
int wfs_kind = 4;

// Counts the call and answers the injected code, 0 when none.
int32_t enter(const std::string &op)
{
    // Counting and lookup happen under one lock, so a concurrent fail() cannot land between them.
    // Callbacks that test c < 0 ignore a positive code, while those returning enter() directly
    // pass it on.
    std::lock_guard<std::mutex> g(mu);
    g_calls[op]++;
    auto it = g_fail.find(op);
    return it == g_fail.end() ? 0 : it->second;
}

void err(char *eb, int32_t *el, const char *text)
{
    if (eb == nullptr || el == nullptr)
        return;
    // Truncates to *el bytes including the terminator, then stores the length kept. For example,
    // with *el = 10 and the long overflow text, 9 characters remain and *el becomes 9.
    snprintf(eb, static_cast<size_t>(*el), "%s", text);
    *el = static_cast<int32_t>(strlen(eb));
}

std::string apath(const char *p)
{
    // Drops the leading character: "+d" becomes <root>/asm/d. The path must hold at least one
    // character.
    return asm_root() + "/" + (p + 1);
}
std::string wpath(const char *p)
{
    // "/x" becomes <root>/wfs/x; the path is taken as is, so it needs its own leading slash.
    return wfs_root() + p;
}

int asm_fd(os_file_handle h)
{
    // Inverse of asm_handle: fd 5 is stored as handle -7, and -(-7) - 2 gives 5 back. Descriptor 0
    // maps to -2, so a valid asm handle is never -1.
    return -h - 2;
}
os_file_handle asm_handle(int fd)
{
    return -fd - 2;
}
int wfs_fd(os_file_handle h)
{
    // Clears only the marker bit that w_file_create and w_file_open set.
    return h & ~OS_FILE_WFS_HANDLE_BIT;
}

bool suffix_ok(const char *name, const std::string &suffix)
{
    size_t n = strlen(name);
    // An empty suffix matches every name. Otherwise the name must be strictly longer than the
    // suffix and end in it, ignoring case. "b.dbf" (5 > 3) matches "dbf"; "DBF" (3, not > 3) does
    // not.
    return suffix.empty() ||
           (n > suffix.size() && strcasecmp(name + n - suffix.size(), suffix.c_str()) == 0);
}

// Next entry of a stand-in listing: 0 none, 1 file, 2 directory.
int next_entry(Dir &d, const std::string &dirpath, std::string &name)
{
    // Reads until an entry passes the filters or the stream ends. Each call continues where the
    // last one stopped, so one Dir serves a whole first/next sequence.
    while (struct dirent *e = readdir(d.d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        // stat follows links, so a link to a directory is reported as a directory. Entries that
        // cannot be stat-ed, such as dangling links, are skipped rather than failing the listing.
        if (stat((dirpath + "/" + e->d_name).c_str(), &st) != 0)
            continue;
        // The suffix filters files only; directories always pass.
        if (!S_ISDIR(st.st_mode) && !suffix_ok(e->d_name, d.suffix))
            continue;
        name = e->d_name;
        return S_ISDIR(st.st_mode) ? 2 : 1;
    }
    return 0;
}

/* ---- storage manager ---- */

size_t off(size_t v2, size_t v3)
{
    // Both layouts are passed at each call site so one connect routine can fill either record.
    return g_version > 0x3000 ? v3 : v2;
}

int32_t a_sys_deinit()
{
    return enter("asm:sys_deinit");
}
int32_t a_sys_init(char *eb, int32_t *el, int32_t)
{
    int32_t c = enter("asm:sys_init");
    if (c < 0)
        err(eb, el, "init failed");
    return c;
}
// Returns a zeroed 4096-byte record that a_connect later fills; a_free_con releases it.
int32_t a_alloc_con(void **conn, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:alloc_con"); c < 0) {
        err(eb, el, "no memory");
        return c;
    }
    *conn = calloc(1, 4096);
    return 0;
}
int32_t a_free_con(void *conn)
{
    enter("asm:free_con");
    free(conn);
    return 0;
}
int32_t a_connect(void *conn, const char *, const char *, const char *host, uint16_t port,
                  int32_t *is_local, char *eb, int32_t *el)
{
    // Writes the port, the host (at most 63 characters plus terminator), a fixed communication
    // port of 7000 and a connected flag of 1, each at the offset for g_version.
    if (int32_t c = enter("asm:connect"); c < 0) {
        err(eb, el, "refused");
        return c;
    }
    char *rec = static_cast<char *>(conn);
    memcpy(rec + off(OS_ASM_CONN_V2_PORT_OFF, OS_ASM_CONN_V3_PORT_OFF), &port, 2);
    snprintf(rec + off(OS_ASM_CONN_V2_HOST_OFF, OS_ASM_CONN_V3_HOST_OFF), 64, "%s", host);
    uint16_t comm = 7000;
    memcpy(rec + off(OS_ASM_CONN_V2_COMM_PORT_OFF, OS_ASM_CONN_V3_COMM_PORT_OFF), &comm, 2);
    int32_t one = 1;
    memcpy(rec + off(OS_ASM_CONN_V2_CONNECTED_OFF, OS_ASM_CONN_V3_CONNECTED_OFF), &one, 4);
    *is_local = 1;
    return 0;
}
int32_t a_file_create(void *, int32_t, const char *path, int64_t size, os_file_handle *h, int32_t,
                      uint16_t, uint8_t, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_create"); c < 0) {
        err(eb, el, "create failed");
        return c;
    }
    // O_EXCL makes creating an existing file fail with -1 and the errno text. ftruncate then gives
    // the new file the requested size.
    int fd = open(apath(path).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        err(eb, el, strerror(errno));
        return -1;
    }
    *h = asm_handle(fd);
    return 0;
}
int32_t a_file_open(void *, const char *path, os_file_handle *h, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_open"); c < 0) {
        err(eb, el, "open failed");
        return c;
    }
    int fd = open(apath(path).c_str(), O_RDWR);
    if (fd < 0) {
        err(eb, el, strerror(errno));
        return -2;
    }
    *h = asm_handle(fd);
    return 0;
}
int32_t a_file_close(void *, os_file_handle h)
{
    if (int32_t c = enter("asm:file_close"); c < 0)
        return c;
    return close(asm_fd(h)) == 0 ? 0 : -1;
}
int32_t a_file_extend(void *, os_file_handle h, int64_t offset, int64_t length, int32_t, char *eb,
                      int32_t *el)
{
    if (int32_t c = enter("asm:file_extend"); c < 0) {
        err(eb, el, "extend failed");
        return c;
    }
    struct stat st;
    fstat(asm_fd(h), &st);
    // Only grows the file: with size 100, offset 50 and length 100, it becomes 150; a range
    // already inside the file changes nothing.
    if (st.st_size < offset + length && ftruncate(asm_fd(h), offset + length) != 0)
        return -1;
    return 0;
}
int32_t a_read(void *, void *, os_file_handle h, int64_t offset, void *buf, uint32_t len, char *eb,
               int32_t *el)
{
    if (int32_t c = enter("asm:read_by_offset"); c < 0) {
        err(eb, el, "read failed");
        return c;
    }
    // Succeeds only on a full-length transfer; a short read, such as one past the end of the file,
    // gives -3.
    return pread(asm_fd(h), buf, len, offset) == static_cast<ssize_t>(len) ? 0 : -3;
}
int32_t a_write(void *, void *, os_file_handle h, int64_t offset, const void *buf, uint32_t len,
                char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:write_by_offset"); c < 0) {
        err(eb, el, "write failed");
        return c;
    }
    return pwrite(asm_fd(h), buf, len, offset) == static_cast<ssize_t>(len) ? 0 : -3;
}
int32_t a_data_init(void *, os_file_handle, int64_t, int64_t, char *eb, int32_t *el)
{
    int32_t c = enter("asm:data_init");
    if (c < 0)
        err(eb, el, "init failed");
    return c;
}
int32_t a_read_normal(void *conn, os_file_handle h, int64_t offset, void *buf, uint32_t len,
                      char *eb, int32_t *el)
{
    // Counts its own operation and then, through a_read, "asm:read_by_offset" too, so a failure
    // injected on either name fails this call.
    if (int32_t c = enter("asm:read_by_offset_normal"); c < 0) {
        err(eb, el, "read failed");
        return c;
    }
    return a_read(nullptr, conn, h, offset, buf, len, eb, el);
}
int32_t a_write_normal(void *conn, os_file_handle h, int64_t offset, const void *buf, uint32_t len,
                       char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:write_by_offset_normal"); c < 0) {
        err(eb, el, "write failed");
        return c;
    }
    return a_write(nullptr, conn, h, offset, buf, len, eb, el);
}
int32_t a_file_delete(void *, const char *path, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_delete"); c < 0) {
        err(eb, el, "delete failed");
        return c;
    }
    return unlink(apath(path).c_str()) == 0 ? 0 : -4;
}
int32_t a_file_trunc(void *, os_file_handle h, int64_t len, int64_t *, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_trunc"); c < 0) {
        err(eb, el, "trunc failed");
        return c;
    }
    return ftruncate(asm_fd(h), len) == 0 ? 0 : -5;
}
int32_t a_check_overflow(void *, const char *, uint8_t, int64_t needed, int32_t *answer, char *eb,
                         int32_t *el)
{
    if (int32_t c = enter("asm:file_check_overflow"); c < 0) {
        // The text is longer than small caller buffers, so the truncation in err() is visible to
        // tests.
        err(eb, el, "space check failed on the storage manager's side, a long text");
        return c;
    }
    *answer = needed > (1 << 20) ? 1 : 0;
    return 0;
}
int32_t a_get_info(void *, os_file_handle h, void *info, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_get_info"); c < 0) {
        err(eb, el, "info failed");
        return c;
    }
    struct stat st;
    if (fstat(asm_fd(h), &st) != 0)
        return -6;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    memcpy(static_cast<char *>(info) + OS_ASM_INFO_SIZE_OFF, &size, 8);
    return 0;
}
int32_t a_dir_delete(void *, const char *path, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:dir_delete"); c < 0) {
        err(eb, el, "dir delete failed");
        return c;
    }
    std::error_code ec;
    // remove_all also removes a missing path without error, so only an I/O failure gives -7.
    std::filesystem::remove_all(apath(path), ec);
    return ec ? -7 : 0;
}
int32_t a_dir_create(void *, int32_t, const char *path, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:dir_create"); c < 0) {
        err(eb, el, "dir create failed");
        return c;
    }
    return mkdir(apath(path).c_str(), 0700) == 0 ? 0 : -8;
}
void fill_entry(void *entry, int kind, const std::string &name)
{
    auto *e = static_cast<unsigned char *>(entry);
    e[OS_ASM_DIRENT_KIND_OFF] = static_cast<unsigned char>(kind);
    // Writes the kind byte (1 file, 2 directory) and at most 255 name characters plus terminator.
    snprintf(reinterpret_cast<char *>(e) + OS_ASM_DIRENT_NAME_OFF, 256, "%s", name.c_str());
}
// An empty or unmatched directory still returns 0 with a registered handle and *present = 0, so
// the caller must close it. Only an injected failure or an unopenable path leaves no handle.
int32_t a_dir_get_first(void *, const char *path, const char *suffix, void **dir, void *entry,
                        int32_t *present, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:dir_get_first"); c < 0) {
        err(eb, el, "list failed");
        return c;
    }
    DIR *d = opendir(apath(path).c_str());
    if (d == nullptr) {
        err(eb, el, "no such directory");
        return -9;
    }
    auto *h = new Dir{d, suffix != nullptr ? suffix : ""};
    {
        std::lock_guard<std::mutex> g(mu);
        g_asm_dirs.insert(h);
    }
    *dir = h;
    std::string name;
    int kind = next_entry(*h, apath(path), name);
    *present = kind != 0;
    if (kind)
        fill_entry(entry, kind, name);
    return 0;
}
int32_t a_dir_get_next(void *, void *dir, const char *path, const char *, void *entry,
                       int32_t *present, char *eb, int32_t *el)
{
    // An injected failure leaves the listing registered, so it still needs a_dir_close.
    if (int32_t c = enter("asm:dir_get_next"); c < 0) {
        err(eb, el, "next failed");
        return c;
    }
    std::string name;
    int kind = next_entry(*static_cast<Dir *>(dir), apath(path), name);
    *present = kind != 0;
    if (kind)
        fill_entry(entry, kind, name);
    return 0;
}
int32_t a_dir_close(void *, void *dir, char *, int32_t *)
{
    // The close is counted even for an unknown handle. The handle is unregistered before it is
    // freed, so closing it twice returns -10 the second time.
    enter("asm:dir_close");
    std::lock_guard<std::mutex> g(mu);
    if (g_asm_dirs.erase(dir) == 0)
        return -10;
    auto *d = static_cast<Dir *>(dir);
    closedir(d->d);
    delete d;
    return 0;
}
int32_t a_dhandle_check(void *dir)
{
    std::lock_guard<std::mutex> g(mu);
    return g_asm_dirs.count(dir) ? 1 : 0;
}
int32_t a_attributes_get(void *, const char *path, void *attr, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_attributes_get"); c < 0) {
        err(eb, el, "attr failed");
        return c;
    }
    struct stat st;
    if (stat(apath(path).c_str(), &st) != 0)
        return -11;
    auto *a = static_cast<unsigned char *>(attr);
    a[OS_ASM_ATTR_KIND_OFF] = S_ISDIR(st.st_mode) ? 2 : 1;
    int64_t t1 = st.st_mtime, t2 = st.st_mtime + 1;
    memcpy(a + OS_ASM_ATTR_TIME1_OFF, &t1, 8);
    memcpy(a + OS_ASM_ATTR_TIME2_OFF, &t2, 8);
    return 0;
}
int32_t a_path_is_asmdisk(void *, const char *path, char *eb, int32_t *el)
{
    // An injected failure answers 0, "not a disk", instead of passing the code on.
    if (int32_t c = enter("asm:path_is_asmdisk"); c < 0) {
        err(eb, el, "not a disk");
        return 0;
    }
    return strncmp(path, "/dev/", 5) == 0 ? 1 : 0;
}
int32_t a_file_is_exist(void *, const char *path, char *, int32_t *)
{
    // The call is counted but an injected code is ignored; the answer always comes from the disk.
    enter("asm:file_is_exist");
    return access(apath(path).c_str(), F_OK) == 0 ? 1 : 0;
}
int32_t a_file_flush(void *, os_file_handle h, char *, int32_t *)
{
    if (int32_t c = enter("asm:file_flush"); c < 0)
        return c;
    // Success here is 1, not 0 as in the other file callbacks.
    return fdatasync(asm_fd(h)) == 0 ? 1 : -12;
}
int32_t a_conn_check(void *, char *, int32_t *)
{
    return enter("asm:conn_check");
}
int32_t a_path_is_valid(const char *path)
{
    return path[0] == '+' ? 1 : 0;
}
// Reports 64 allocation units of 1 << 20 bytes each; the remaining outputs are left untouched.
int32_t a_sys_info(void *, uint32_t *au_size, uint32_t *au_num, void *, void *, void *, void *,
                   int32_t, int32_t, char *, int32_t *)
{
    enter("asm:sys_info");
    *au_size = 1 << 20;
    *au_num = 64;
    return 0;
}
int32_t a_nth_copy_read(void *, void *conn, os_file_handle h, uint8_t, int64_t offset, void *buf,
                        uint32_t len, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:nth_copy_read"); c < 0) {
        err(eb, el, "copy read failed");
        return c;
    }
    // The copy index is ignored; every copy reads the same local file.
    return a_read(nullptr, conn, h, offset, buf, len, eb, el);
}

/* ---- distributed storage ---- */

int32_t w_sys_deinit()
{
    return enter("wfs:sys_deinit");
}
int32_t w_sys_init(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t *sys,
                   int32_t, uint64_t)
{
    if (int32_t c = enter("wfs:sys_init"); c < 0)
        return c;
    *sys = 42;
    return 0;
}
int32_t w_free_con(uint64_t)
{
    return enter("wfs:free_con");
}
int32_t w_connect(uint64_t *conn, uint16_t, const char *, const uint16_t *, int32_t)
{
    if (int32_t c = enter("wfs:connect"); c < 0)
        return c;
    *conn = 0x1234;
    return 0;
}
// Unlike the asm create, the size argument is ignored, so the new file is empty.
int32_t w_file_create(uint64_t, const char *path, int32_t, uint16_t, int32_t, os_file_handle *h)
{
    if (int32_t c = enter("wfs:file_create"); c < 0)
        return c;
    int fd = open(wpath(path).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return -1;
    *h = fd | OS_FILE_WFS_HANDLE_BIT;
    return 0;
}
int32_t w_file_open(uint64_t, const char *path, os_file_handle *h)
{
    if (int32_t c = enter("wfs:file_open"); c < 0)
        return c;
    int fd = open(wpath(path).c_str(), O_RDWR);
    if (fd < 0)
        return -2;
    *h = fd | OS_FILE_WFS_HANDLE_BIT;
    return 0;
}
int32_t w_file_close(uint64_t, os_file_handle h)
{
    if (int32_t c = enter("wfs:file_close"); c < 0)
        return c;
    return close(wfs_fd(h)) == 0 ? 0 : -1;
}
int32_t w_file_extend(uint64_t, os_file_handle h, int64_t end)
{
    if (int32_t c = enter("wfs:file_extend"); c < 0)
        return c;
    struct stat st;
    fstat(wfs_fd(h), &st);
    // Grows to end when the file is shorter; it never shrinks.
    if (st.st_size < end && ftruncate(wfs_fd(h), end) != 0)
        return -1;
    return 0;
}
int32_t w_read(uint64_t, os_file_handle h, int64_t offset, void *buf, uint32_t len, uint16_t)
{
    if (int32_t c = enter("wfs:read_by_offset"); c < 0)
        return c;
    return pread(wfs_fd(h), buf, len, offset) == static_cast<ssize_t>(len) ? 0 : -3;
}
int32_t w_write(uint64_t, os_file_handle h, int64_t offset, uint32_t len, const void *buf, int32_t)
{
    if (int32_t c = enter("wfs:write_by_offset"); c < 0)
        return c;
    return pwrite(wfs_fd(h), buf, len, offset) == static_cast<ssize_t>(len) ? 0 : -3;
}
int32_t w_read_normal(uint64_t conn, os_file_handle h, int64_t offset, void *buf, uint32_t len,
                      uint16_t m)
{
    if (int32_t c = enter("wfs:read_by_offset_normal"); c < 0)
        return c;
    return w_read(conn, h, offset, buf, len, m);
}
int32_t w_write_normal(uint64_t conn, os_file_handle h, int64_t offset, uint32_t len,
                       const void *buf, int32_t one)
{
    if (int32_t c = enter("wfs:write_by_offset_normal"); c < 0)
        return c;
    return w_write(conn, h, offset, len, buf, one);
}
int32_t w_file_delete(uint64_t, const char *option, const char *path)
{
    if (int32_t c = enter("wfs:file_delete"); c < 0)
        return c;
    std::error_code ec;
    // Only the "-r" option removes a whole tree. A plain unlink failure returns -4 directly, and
    // ec stays clear on that path, so a successful unlink gives 0.
    if (option != nullptr && strcmp(option, "-r") == 0)
        std::filesystem::remove_all(wpath(path), ec);
    else if (unlink(wpath(path).c_str()) != 0)
        return -4;
    return ec ? -4 : 0;
}
int32_t w_file_trunc(uint64_t, os_file_handle h, int64_t len)
{
    if (int32_t c = enter("wfs:file_trunc"); c < 0)
        return c;
    return ftruncate(wfs_fd(h), len) == 0 ? 0 : -5;
}
int32_t w_get_info(uint64_t, os_file_handle h, void *info)
{
    if (int32_t c = enter("wfs:file_get_info"); c < 0)
        return c;
    struct stat st;
    if (fstat(wfs_fd(h), &st) != 0)
        return -6;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    memcpy(static_cast<char *>(info) + OS_WFS_INFO_SIZE_OFF, &size, 8);
    static_cast<unsigned char *>(info)[OS_WFS_ATTR_KIND_OFF] = static_cast<unsigned char>(wfs_kind);
    return 0;
}
int32_t w_dir_create(uint64_t, const char *path)
{
    if (int32_t c = enter("wfs:dir_create"); c < 0)
        return c;
    return mkdir(wpath(path).c_str(), 0700) == 0 ? 0 : -8;
}
// One entry of the kind wanted: 1 found, 0 none.
int w_find(Dir &d, const char *path, int32_t want_dirs, char *name_out)
{
    std::string name;
    for (;;) {
        int kind = next_entry(d, wpath(path), name);
        if (kind == 0)
            return 0;
        if ((kind == 2) == (want_dirs != 0)) {
            strcpy(name_out, name.c_str());
            return 1;
        }
    }
}
int32_t w_dir_get_first(uint64_t, const char *path, const char *suffix, int32_t want_dirs,
                        char *name_out, int64_t *dir)
{
    if (int32_t c = enter("wfs:dir_get_first"); c < 0)
        return c;
    DIR *d = opendir(wpath(path).c_str());
    if (d == nullptr)
        return -9;
    Dir rec{d, suffix != nullptr ? suffix : ""};
    // When nothing matches, the stream is closed and 0 is returned with *dir and name_out
    // unwritten. So 0 alone does not tell the caller whether an entry was found.
    if (!w_find(rec, path, want_dirs, name_out)) {
        closedir(d);
        return 0;
    }
    std::lock_guard<std::mutex> g(mu);
    *dir = g_next_wfs_dir++;
    g_wfs_dirs[*dir] = rec;
    return 0;
}
// Returns 1 with a name, 0 at the end, -10 for an unknown id, or an injected code. The end of the
// listing leaves it registered until w_dir_close.
int32_t w_dir_get_next(uint64_t, int64_t dir, const char *path, const char *, int32_t want_dirs,
                       char *name_out)
{
    if (int32_t c = enter("wfs:dir_get_next"); c < 0)
        return c;
    Dir *rec;
    {
        std::lock_guard<std::mutex> g(mu);
        auto it = g_wfs_dirs.find(dir);
        if (it == g_wfs_dirs.end())
            return -10;
        rec = &it->second;
    }
    return w_find(*rec, path, want_dirs, name_out);
}
int32_t w_dir_is_empty(uint64_t, const char *path, int32_t *empty)
{
    if (int32_t c = enter("wfs:dir_is_empty"); c < 0)
        return c;
    std::error_code ec;
    *empty = std::filesystem::is_empty(wpath(path), ec) ? 1 : 0;
    return ec ? -9 : 0;
}
int32_t w_dir_close(uint64_t, int64_t dir)
{
    enter("wfs:dir_close");
    std::lock_guard<std::mutex> g(mu);
    auto it = g_wfs_dirs.find(dir);
    if (it == g_wfs_dirs.end())
        return -10;
    closedir(it->second.d);
    g_wfs_dirs.erase(it);
    return 0;
}
int32_t w_dhandle_check(int64_t dir)
{
    std::lock_guard<std::mutex> g(mu);
    return g_wfs_dirs.count(dir) ? 1 : 0;
}
int32_t w_attributes_get(uint64_t, const char *path, void *attr)
{
    if (int32_t c = enter("wfs:file_attributes_get"); c < 0)
        return c;
    struct stat st;
    if (stat(wpath(path).c_str(), &st) != 0)
        return -11;
    auto *a = static_cast<unsigned char *>(attr);
    a[OS_WFS_ATTR_KIND_OFF] = S_ISDIR(st.st_mode) ? 2 : 1;
    // The second time is mtime + 2, while the asm callback uses mtime + 1, so a test can tell
    // which side filled a record.
    int64_t t1 = st.st_mtime, t2 = st.st_mtime + 2;
    memcpy(a + OS_WFS_ATTR_TIME1_OFF, &t1, 8);
    memcpy(a + OS_WFS_ATTR_TIME2_OFF, &t2, 8);
    return 0;
}
int32_t w_file_is_exist(uint64_t, const char *path)
{
    enter("wfs:file_is_exist");
    return access(wpath(path).c_str(), F_OK) == 0 ? 1 : 0;
}
int32_t w_rename(uint64_t, const char *from, const char *to)
{
    if (int32_t c = enter("wfs:rename"); c < 0)
        return c;
    return rename(wpath(from).c_str(), wpath(to).c_str()) == 0 ? 0 : -20;
}
int32_t a_rename(void *, const char *from, const char *to, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_rename"); c < 0) {
        err(eb, el, "rename failed");
        return c;
    }
    return rename(apath(from).c_str(), apath(to).c_str()) == 0 ? 0 : -20;
}
int32_t a_copy(void *, const char *from, const char *to, int32_t, char *eb, int32_t *el)
{
    if (int32_t c = enter("asm:file_copy"); c < 0) {
        err(eb, el, "copy failed");
        return c;
    }
    std::error_code ec;
    // Overwrites an existing target; any error from the copy gives -21.
    std::filesystem::copy_file(apath(from), apath(to),
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? -21 : 0;
}
// Token handed out by every w_async_read; set_async_token() chooses it and install() resets it to
// 0.
int64_t g_async_token = 0;
uint32_t g_last_checksum = 0;
int32_t w_async_read(uint64_t conn, os_file_handle h, int64_t offset, void *buf, uint32_t len,
                     int64_t *token)
{
    if (int32_t c = enter("wfs:async_read"); c < 0)
        return c;
    *token = g_async_token;
    // The read is done at once through w_read, so w_async_wait has nothing to wait for and only
    // reports its injected code.
    return w_read(conn, h, offset, buf, len, 0xFFFF);
}
int32_t w_async_wait(uint64_t, os_file_handle, int64_t)
{
    return enter("wfs:async_wait");
}
int32_t w_flush(uint64_t, os_file_handle, int64_t, uint64_t, uint32_t checksum)
{
    if (int32_t c = enter("wfs:file_flush"); c < 0)
        return c;
    std::lock_guard<std::mutex> g(mu);
    // Kept so last_flush_checksum() can show what the layer passed.
    g_last_checksum = checksum;
    return 0;
}
AsmIoSeen g_asm_io_seen;

// What a page transfer's context shows of its thread, read during the call:
// the record lives only as long as the thread serving it.
void see_asm_io(void *context)
{
    AsmIoSeen seen;
    seen.context = context;
    auto *ctx = static_cast<sess_ctx *>(context);
    // A null context or thread leaves the default record, so the last call is still recorded.
    if (ctx != nullptr && ctx->thrd != nullptr) {
        const auto *rec = static_cast<const os_io_thrd_rec *>(ctx->thrd);
        seen.kind = rec->base.kind;
        seen.tasks.assign(rec->tasks, rec->tasks + rec->n_tasks);
        seen.check = rec->check;
    }
    std::lock_guard<std::mutex> g(mu);
    g_asm_io_seen = seen;
}

int32_t a_async_read(void *context, void *, os_file_handle h, int32_t, int64_t offset, void *buf,
                     uint32_t len, uint32_t *done, int32_t, int32_t, int32_t *last_errno, char *eb,
                     int32_t *el)
{
    // Recorded before enter(), so a test sees the context even for a call it made fail.
    see_asm_io(context);
    if (int32_t c = enter("asm:async_read"); c < 0) {
        err(eb, el, "async read failed");
        *done = 0;
        *last_errno = EIO;
        return c;
    }
    ssize_t n = pread(asm_fd(h), buf, len, offset);
    *done = n < 0 ? 0 : static_cast<uint32_t>(n);
    return 0;
}
int32_t a_async_write(void *context, void *, os_file_handle h, int32_t, int64_t offset,
                      const void *buf, uint32_t len, uint32_t *done, int32_t, int32_t *last_errno,
                      char *eb, int32_t *el)
{
    see_asm_io(context);
    if (int32_t c = enter("asm:async_write"); c < 0) {
        err(eb, el, "async write failed");
        *done = 0;
        *last_errno = ENOSPC;
        return c;
    }
    ssize_t n = pwrite(asm_fd(h), buf, len, offset);
    *done = n < 0 ? 0 : static_cast<uint32_t>(n);
    return 0;
}
int32_t a_disk_info(void *, const char *, uint64_t *total, uint64_t *free_bytes)
{
    if (int32_t c = enter("asm:disk_info"); c < 0)
        return c;
    *total = 1000;
    *free_bytes = 500;
    // Success is 1 here, with fixed totals of 1000 and 500.
    return 1;
}
uint16_t g_disk_a2;
int32_t a_disk_info20(intptr_t, uint16_t a2, intptr_t, intptr_t, uint16_t, intptr_t, uint16_t,
                      char *, uint16_t, intptr_t, intptr_t, intptr_t a12, intptr_t, intptr_t,
                      intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    if (int32_t c = enter("asm:get_disk_info"); c < 0)
        return c;
    g_disk_a2 = a2;
    *reinterpret_cast<int32_t *>(a12) = 77;
    return 0;
}
int32_t w_path_is_valid(const char *path)
{
    // A wfs path is taken as valid only when it starts with '/'.
    return path[0] == '/' ? 1 : 0;
}
int32_t w_write_log(uint64_t, const void *, uint32_t, int64_t, int64_t, int64_t)
{
    return enter("wfs:file_write_log");
}
int32_t w_rlog_async(uint64_t, void *, int32_t, void *, void *)
{
    return enter("wfs:rlog_async");
}
int32_t w_rlog_wait(uint64_t, void *, void *, void *)
{
    return enter("wfs:rlog_wait");
}
int32_t w_adjust(uint64_t, int64_t *lsn, int64_t *seq)
{
    if (int32_t c = enter("wfs:adjust_ep_lsn"); c < 0)
        return c;
    *lsn = 77;
    *seq = 5;
    return 0;
}

} // namespace

int32_t asm_init(char *eb, int32_t *el, int32_t mode)
{
    // Goes through a_sys_init, so it is counted as "asm:sys_init" and fails with any code injected
    // there.
    return a_sys_init(eb, el, mode);
}

std::string asm_root()
{
    return g_root + "/asm";
}
std::string wfs_root()
{
    return g_root + "/wfs";
}

uint16_t last_disk_info_arg2()
{
    return g_disk_a2;
}

void set_wfs_kind(int kind)
{
    wfs_kind = kind;
}
void set_async_token(int64_t token)
{
    g_async_token = token;
}
uint32_t last_flush_checksum()
{
    std::lock_guard<std::mutex> g(mu);
    return g_last_checksum;
}

AsmIoSeen last_asm_io()
{
    std::lock_guard<std::mutex> g(mu);
    return g_asm_io_seen;
}

void fail(const std::string &op, int32_t code)
{
    std::lock_guard<std::mutex> g(mu);
    // A code of 0 clears the injection rather than storing 0.
    if (code == 0)
        g_fail.erase(op);
    else
        g_fail[op] = code;
}

int calls(const std::string &op)
{
    std::lock_guard<std::mutex> g(mu);
    // operator[] inserts and returns 0 for a name never called.
    return g_calls[op];
}

void install(const std::string &root, uint32_t version)
{
    // g_version is set before the environments start, because off() reads it when a_connect runs.
    g_root = root;
    g_version = version;
    g_fail.clear();
    g_calls.clear();
    wfs_kind = 4;
    g_async_token = 0;
    // The listing registries are not cleared, so handles left open by an earlier test stay valid.
    g_asm_io_seen = AsmIoSeen{};
    // mkdir fails without harm when a directory already exists, so install() can run again on the
    // same root.
    mkdir(g_root.c_str(), 0700);
    mkdir(asm_root().c_str(), 0700);
    mkdir(wfs_root().c_str(), 0700);
    // Each nullptr fills a slot for which no callback is provided.
    os_asm_fun_reg(
        a_sys_deinit, nullptr, a_alloc_con, a_free_con, a_connect, a_file_create, a_file_open,
        a_file_close, a_file_extend, a_read, a_write, a_data_init, a_read_normal, a_write_normal,
        a_async_read, a_async_write, a_file_delete, a_file_trunc, a_check_overflow, a_get_info,
        a_copy, a_rename, a_dir_delete, a_dir_create, a_dir_get_first, a_dir_get_next, a_dir_close,
        a_dhandle_check, a_attributes_get, a_path_is_asmdisk, a_file_is_exist, a_file_flush,
        a_conn_check, a_path_is_valid, a_sys_info, a_disk_info, nullptr, nullptr, nullptr, nullptr,
        nullptr, a_disk_info20, nullptr, nullptr, nullptr, a_nth_copy_read, nullptr, nullptr);
    os_wfs_fun_reg(
        w_sys_deinit, w_sys_init, w_free_con, w_connect, w_file_create, w_file_open, w_file_close,
        w_file_extend, w_read, w_write, w_read_normal, w_write_normal, w_async_read, nullptr,
        w_async_wait, w_file_delete, w_file_trunc, nullptr, w_get_info, nullptr, nullptr,
        w_dir_create, w_dir_get_first, w_dir_get_next, w_dir_is_empty, w_dir_close, w_dhandle_check,
        w_attributes_get, w_file_is_exist, w_flush, nullptr, w_path_is_valid, nullptr, w_rename,
        w_write_log, nullptr, nullptr, nullptr, w_read, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, w_rlog_async, w_rlog_wait, w_adjust);
    // Zeroed so the error text is terminated even when nothing writes to it.
    char eb[OS_ASM_ERR_BUF_SIZE] = {};
    int32_t el = sizeof eb;
    // a_sys_init is passed for both init callbacks, so "asm:sys_init" can be counted more than
    // once here.
    os_asm_env_init("localhost", 5555, 0, 0, version, a_sys_init, a_sys_init, eb, &el);
    char hosts[OS_WFS_HOST_SIZE] = "localhost";
    uint16_t ports[1] = {6000};
    os_wfs_env_init(1, hosts, ports, 2, 0, 0, 0, 0, 0, 0, 0);
}

void uninstall()
{
    // Both environments are shut down, so later storage calls fail. Call counts are kept for
    // calls(); only the injected failures are cleared.
    os_asm_env_deinit();
    os_wfs_env_deinit();
    std::lock_guard<std::mutex> g(mu);
    g_fail.clear();
}

} // namespace fake
