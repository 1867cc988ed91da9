// Shared files on HDFS through libhdfs, loaded at run time: a share handle
// pairs a read stream with an appending write stream.
#include <stdio.h>

#include "os/file/os_file_internal.h"
#include "wv/aq_print.h"
#include "wv/elog.h"
#include "wv/hash.h"
#include "wv/os_mem.h"
#include "wv/utl_str.h"
#include "wv/utl_sys.h"

namespace wv::osfile
{
namespace
{

// The published libhdfs calls, in the order they are resolved.
struct Hdfs {
    // The library handle comes from wv_dlopen2, and os_file_init_share fills the function pointers
    // through resolve. Resetting to Hdfs{} clears everything at once, both when a symbol is
    // missing and in os_file_destroy_share.
    void *lib;
    void *(*connect)(const char *host, uint16_t port);
    int (*disconnect)(void *fs);
    void *(*open_file)(void *fs, const char *path, int flags, int buffer_size, short replication,
                       int32_t block_size);
    int (*close_file)(void *fs, void *file);
    int (*remove)(void *fs, const char *path, int recursive);
    int32_t (*pread)(void *fs, void *file, int64_t position, void *buffer, int32_t length);
    int (*hflush)(void *fs, void *file);
    int32_t (*write)(void *fs, void *file, const void *buffer, int32_t length);
    int (*available)(void *fs, void *file);
    int (*copy)(void *src_fs, const char *src, void *dst_fs, const char *dst);
    void *(*list_directory)(void *fs, const char *path, int *count);
    void (*free_file_info)(void *info, int count);
    int (*exists)(void *fs, const char *path);
};

// One entry of a directory listing as libhdfs lays it out.
struct HdfsFileInfo {
    // Stored as an int; os_dir_file_info_share narrows it to a single char for its caller.
    int kind; // 'F' file, 'D' directory
    char *name;
    int64_t last_mod;
    int64_t size;
    short replication;
    int64_t block_size;
    char *owner;
    char *group;
    short permissions;
    int64_t last_access;
};

// One open share. handle is its key in the registry. rd is the read stream and wr the write
// stream. reopen is set by a write so the next reading lookup reopens rd. path is kept for that
// reopen and is cut to 260 characters. link chains the nodes that share a bucket.
struct ShareNode {
    uint32_t handle;
    void *rd;
    void *wr;
    int32_t reopen;
    char path[261];
    ShareNode *link;
};

// g_fs is the connection made by os_file_init_share, and null means not started, so most public
// calls test it first. g_next_share is the next handle to hand out.
Hdfs g_hdfs;
void *g_fs;
uint32_t g_next_share;

// A share of -1 cast to uint32_t equals kNone, so lookup turns down -1 at once, and add_node never
// issues this value.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kReadOnly = 0;
constexpr int kWriteOnly = 1;
constexpr int kAppend = 0x401;

hash_table *registry()
{
    return static_cast<hash_table *>(g_sys.hash);
}

// Finds the bucket for a handle by XORing the handle with a fixed constant and taking the result
// modulo the table size. Every caller holds hash_mutex while it uses the returned cell.
hash_cell &bucket(uint32_t handle)
{
    hash_table *t = registry();
    return t->arr[(handle ^ 0x62946A4Fu) % t->size];
}

// Turns the configured size in megabytes into bytes for hdfsOpenFile. For example, 4 gives
// 4194304. Zero, negative values and anything past INT32_MAX (2048 MB gives 2147483648) all yield
// 0.
int buffer_bytes()
{
    int64_t mb = ini_get(WVINI_IDX_HLDR_BUF_SIZE, 0);
    int64_t bytes = mb * 1048576;
    return bytes > 0 && bytes <= INT32_MAX ? static_cast<int>(bytes) : 0;
}

// Registers a node under the next handle; kNone when the registry is missing.
uint32_t add_node(ShareNode *node)
{
    if (registry() == nullptr)
        return kNone;
    os_mutex2_enter(&g_sys.hash_mutex);
    // When the counter reaches kNone it restarts at 0, so handles run from 0 to 0xFFFFFFFE. The
    // new node is pushed at the head of its bucket chain.
    if (g_next_share == kNone)
        g_next_share = 0;
    node->handle = g_next_share++;
    hash_cell &c = bucket(node->handle);
    node->link = static_cast<ShareNode *>(c.head);
    c.head = node;
    os_mutex2_exit(&g_sys.hash_mutex);
    return node->handle;
}

// Finds a node and, when a write asked for it, reopens its read stream.
ShareNode *lookup(uint32_t handle, bool reopen)
{
    if (g_fs == nullptr || registry() == nullptr || handle == kNone)
        return nullptr;
    os_mutex2_enter(&g_sys.hash_mutex);
    ShareNode *n = static_cast<ShareNode *>(bucket(handle).head);
    while (n != nullptr && n->handle != handle)
        n = n->link;
    // Reads pass reopen=true. Once a write has flagged the node, the read stream is closed and
    // opened again under the mutex so pread and available see the flushed data. Clearing the flag
    // lets later reads reuse the stream.
    if (n != nullptr && reopen && n->reopen) {
        if (n->rd != nullptr)
            g_hdfs.close_file(g_fs, n->rd);
        n->rd = g_hdfs.open_file(g_fs, n->path, kReadOnly, buffer_bytes(), 0, 0);
        n->reopen = 0;
    }
    os_mutex2_exit(&g_sys.hash_mutex);
    return n;
}

// Walks the chain through a pointer to each link field, so removing the head and removing a middle
// node take the same path. A node that is absent leaves the chain unchanged. The node is not freed
// here.
void unlink_node(ShareNode *node)
{
    os_mutex2_enter(&g_sys.hash_mutex);
    hash_cell &c = bucket(node->handle);
    ShareNode **at = reinterpret_cast<ShareNode **>(&c.head);
    while (*at != nullptr && *at != node)
        at = &(*at)->link;
    if (*at == node)
        *at = node->link;
    os_mutex2_exit(&g_sys.hash_mutex);
}

// Zeroing the node makes rd, wr, reopen and link start as null or 0. snprintf keeps path
// terminated even when the source is too long.
ShareNode *new_node(const char *path)
{
    auto *n = static_cast<ShareNode *>(os_malloc(sizeof(ShareNode)));
    if (n == nullptr)
        return nullptr;
    memset(n, 0, sizeof *n);
    snprintf(n->path, sizeof n->path, "%s", path);
    return n;
}

// Opens a second connection to the local file system and copies between it and g_fs in the
// direction chosen by from_share. errno is saved before disconnect so the log reports the copy's
// own error. Returns 1 on success, 0 otherwise; flag is only logged.
int32_t dir_copy(const char *source, const char *destination, int32_t flag, bool from_share)
{
    if (g_fs == nullptr || source == nullptr || destination == nullptr)
        return 0;
    const char *who = from_share ? "os_dir_copy_from_share" : "os_dir_copy_to_share";
    void *local = g_hdfs.connect(nullptr, 0);
    if (local == nullptr) {
        int err = errno;
        aq_fprintf_inner(stderr, "Failed to connect to local file system!\n");
        const char *text = utl_strerror(err);
        elog_report_ex(ELOG_ERROR,
                       "%s hdfs_func.hdfsConnect error! source: %s, dest: %s, flag: %d, code: %d, "
                       "desc: %s",
                       who, source, destination, flag, err, text);
        utl_strerror_free(text);
        return 0;
    }
    int r = from_share ? g_hdfs.copy(g_fs, source, local, destination)
                       : g_hdfs.copy(local, source, g_fs, destination);
    int err = errno;
    g_hdfs.disconnect(local);
    if (r != 0) {
        const char *text = utl_strerror(err);
        elog_report_ex(ELOG_ERROR,
                       "%s hdfs_func.hdfsCopy error! source: %s, dest: %s, flag: %d, code: %d, "
                       "desc: %s",
                       who, source, destination, flag, err, text);
        utl_strerror_free(text);
        return 0;
    }
    return 1;
}

template <typename F> bool resolve(F &out, const char *name)
{
    // The symbol is cast to the exact pointer type of out. A null result returns false, which
    // stops the && chain in os_file_init_share at the first missing name.
    out = reinterpret_cast<F>(wv_dlsym(g_hdfs.lib, name));
    return out != nullptr;
}

} // namespace

void share_state_reset()
{
    // Only the handle counter restarts; nodes already in the registry are left untouched.
    g_next_share = 0;
}

} // namespace wv::osfile

using namespace wv::osfile;

extern "C" {

// Returns 1 at once when already connected. The library is loaded only once and stays loaded after
// a failed connect, so a retry only has to connect again.
int32_t os_file_init_share(void)
{
    if (g_fs != nullptr)
        return 1;
    if (g_hdfs.lib == nullptr) {
        void *lib = wv_dlopen2("libhdfs.so");
        if (lib == nullptr) {
            elog_report_dlerror("libhdfs.so");
            return 0;
        }
        g_hdfs.lib = lib;
        bool ok = resolve(g_hdfs.connect, "hdfsConnect") &&
                  resolve(g_hdfs.disconnect, "hdfsDisconnect") &&
                  resolve(g_hdfs.open_file, "hdfsOpenFile") &&
                  resolve(g_hdfs.close_file, "hdfsCloseFile") &&
                  resolve(g_hdfs.remove, "hdfsDelete") && resolve(g_hdfs.pread, "hdfsPread") &&
                  resolve(g_hdfs.hflush, "hdfsHFlush") && resolve(g_hdfs.write, "hdfsWrite") &&
                  resolve(g_hdfs.available, "hdfsAvailable") && resolve(g_hdfs.copy, "hdfsCopy") &&
                  resolve(g_hdfs.list_directory, "hdfsListDirectory") &&
                  resolve(g_hdfs.free_file_info, "hdfsFreeFileInfo") &&
                  resolve(g_hdfs.exists, "hdfsExists");
        if (!ok) {
            // A library without every call is not used at all: no share
            // call may reach an empty entry.
            wv_dlclose(lib);
            g_hdfs = Hdfs{};
            return 0;
        }
    }
    // With hdfsConnect, the host "default" takes the default file system from the libhdfs
    // configuration.
    g_fs = g_hdfs.connect("default", 0);
    if (g_fs == nullptr) {
        aq_fprintf_inner(stderr, "connect hdfs fail.\n");
        return 0;
    }
    return 1;
}

int32_t os_file_check_init_share(void)
{
    return g_fs != nullptr ? 1 : 0;
}

// Clearing g_hdfs here also makes os_dir_free_list_share skip its free afterward, because
// free_file_info becomes null.
void os_file_destroy_share(void)
{
    if (g_fs != nullptr)
        g_hdfs.disconnect(g_fs);
    g_fs = nullptr;
    // The library goes with the connection: a later start-up loads it again.
    if (g_hdfs.lib != nullptr)
        wv_dlclose(g_hdfs.lib);
    g_hdfs = Hdfs{};
}

// Creates the file with a write-only stream and no read stream, so rd stays null until a write
// flags reopen. If the node cannot be allocated, the new file is closed and removed so no stray
// file is left. A kNone handle comes back as -1.
int32_t os_file_create_share(const char *path)
{
    if (g_fs == nullptr || path == nullptr || registry() == nullptr)
        return -1;
    void *wr = g_hdfs.open_file(g_fs, path, kWriteOnly, 0, 0, 0);
    if (wr == nullptr)
        return -1;
    ShareNode *n = new_node(path);
    if (n == nullptr) {
        g_hdfs.close_file(g_fs, wr);
        g_hdfs.remove(g_fs, path, 1);
        return -1;
    }
    n->wr = wr;
    return static_cast<int32_t>(add_node(n));
}

// Opens the existing path twice: once for reading and once with kAppend, both with the configured
// buffer size. errno is saved before each cleanup call so the logged code belongs to the call that
// failed. The session and the flag argument are ignored.
int32_t os_file_open_real_share(sess_ctx *, const char *path, int32_t, const char *file,
                                int32_t line)
{
    if (g_fs == nullptr || path == nullptr || registry() == nullptr)
        return -1;
    const char *src = file != nullptr ? file : "";
    int buf = buffer_bytes();
    void *rd = g_hdfs.open_file(g_fs, path, kReadOnly, buf, 0, 0);
    if (rd == nullptr) {
        int err = errno;
        const char *text = utl_strerror(err);
        elog_report_ex(ELOG_ERROR,
                       "os_file_open_real_share hdfs_func.hdfsOpenFile[1] error! path : %s, "
                       "file_name: %s, file_line: %d, code: %d, desc: %s",
                       path, src, line, err, text);
        utl_strerror_free(text);
        return -1;
    }
    void *wr = g_hdfs.open_file(g_fs, path, kAppend, buf, 0, 0);
    if (wr == nullptr) {
        int err = errno;
        g_hdfs.close_file(g_fs, rd);
        const char *text = utl_strerror(err);
        elog_report_ex(ELOG_ERROR,
                       "os_file_open_real_share hdfs_func.hdfsOpenFile[2] error! path : %s, "
                       "file_name: %s, file_line: %d, code: %d, desc: %s",
                       path, src, line, err, text);
        utl_strerror_free(text);
        return -1;
    }
    ShareNode *n = new_node(path);
    if (n == nullptr) {
        int err = errno;
        g_hdfs.close_file(g_fs, rd);
        g_hdfs.close_file(g_fs, wr);
        const char *text = utl_strerror(err);
        elog_report_ex(ELOG_ERROR,
                       "os_file_open_real_share os_malloc error! path : %s, file_name: %s, "
                       "file_line: %d, code: %d, desc: %s",
                       path, src, line, err, text);
        utl_strerror_free(text);
        return -1;
    }
    n->rd = rd;
    n->wr = wr;
    uint32_t h = add_node(n);
    elog_report_ex(ELOG_INFO, "os_file_open_real_share at (%s: %d) success! path: %s handle: %d",
                   src, line, path, static_cast<int32_t>(h));
    return static_cast<int32_t>(h);
}

int64_t os_file_size_in_bytes_share(sess_ctx *, int32_t share)
{
    ShareNode *n = lookup(static_cast<uint32_t>(share), true);
    if (n == nullptr)
        return -1;
    // The size comes from hdfsAvailable on the read stream, which lookup has just refreshed if a
    // write came before.
    return g_hdfs.available(g_fs, n->rd);
}

int32_t os_file_read_share(sess_ctx *, int32_t share, int64_t offset, void *buffer, int32_t length)
{
    ShareNode *n = lookup(static_cast<uint32_t>(share), true);
    if (n == nullptr)
        return -1;
    return g_hdfs.pread(g_fs, n->rd, offset, buffer, length);
}

// The offset is ignored and the data is appended. Each write is flushed with hflush, and reopen is
// set under the mutex, so the next read opens a stream that sees the new bytes.
int32_t os_file_write_share(int32_t share, int64_t, const void *buffer, int32_t length)
{
    ShareNode *n = lookup(static_cast<uint32_t>(share), false);
    if (n == nullptr)
        return -1;
    elog_report_ex(ELOG_INFO, "os_file_write_share  success! handle: %d", share);
    int32_t written = g_hdfs.write(g_fs, n->wr, buffer, length);
    g_hdfs.hflush(g_fs, n->wr);
    os_mutex2_enter(&g_sys.hash_mutex);
    n->reopen = 1;
    os_mutex2_exit(&g_sys.hash_mutex);
    elog_report_ex(ELOG_INFO,
                   "os_file_write_share  success! hdfs_file: %x length: %d write_size %d",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(n->wr)), length, written);
    return written;
}

int32_t os_file_flush_inner_share(void *hdfs_file)
{
    if (g_fs == nullptr)
        return 0;
    // Maps the libhdfs result, 0 on success, to this file's 1-for-success convention.
    return g_hdfs.hflush(g_fs, hdfs_file) == 0 ? 1 : 0;
}

int32_t os_file_flush_share(int32_t share)
{
    ShareNode *n = lookup(static_cast<uint32_t>(share), false);
    return n != nullptr ? os_file_flush_inner_share(n->wr) : 0;
}

int32_t os_file_close_share(int32_t share)
{
    // Flushes pending writes before closing; -1 is skipped because lookup could not find it
    // anyway.
    if (share != -1)
        os_file_flush_share(share);
    return os_file_close_normal_share(share);
}

int32_t os_file_close_normal_share(int32_t share)
{
    ShareNode *n = lookup(static_cast<uint32_t>(share), false);
    if (n == nullptr)
        return 0;
    elog_report_ex(ELOG_INFO, "os_file_close_normal_share success! handle: %d", share);
    // Both streams are closed, but only the result of the last close decides the return value, so
    // a failing close of rd is hidden when wr closes cleanly.
    int last = 0;
    if (n->rd != nullptr)
        last = g_hdfs.close_file(g_fs, n->rd);
    if (n->wr != nullptr)
        last = g_hdfs.close_file(g_fs, n->wr);
    unlink_node(n);
    os_free(n);
    return last == 0 ? 1 : 0;
}

int32_t os_file_delete_share(const char *path)
{
    if (g_fs == nullptr || path == nullptr)
        return 0;
    // The recursive flag of 1 removes directories too, which lets os_dir_delete_share forward
    // straight here.
    return g_hdfs.remove(g_fs, path, 1) == 0 ? 1 : 0;
}

int32_t os_dir_delete_share(const char *path)
{
    return os_file_delete_share(path);
}

int32_t os_dir_copy_from_share(const char *source, const char *destination, int32_t flag)
{
    return dir_copy(source, destination, flag, true);
}

int32_t os_dir_copy_to_share(const char *source, const char *destination, int32_t flag)
{
    return dir_copy(source, destination, flag, false);
}

void *os_dir_get_list_share(const char *path, int32_t *count_out)
{
    int count = 0;
    // The count is reported as 0 whenever no list comes back. The caller later passes the list and
    // this count to os_dir_free_list_share.
    void *list =
        g_fs != nullptr && path != nullptr ? g_hdfs.list_directory(g_fs, path, &count) : nullptr;
    if (count_out != nullptr)
        *count_out = list != nullptr ? count : 0;
    return list;
}

void os_dir_file_info_share(void *entries, int32_t index, char *name_out, char *kind_out)
{
    if (entries == nullptr || index < 0)
        return;
    // index is not checked against the list's count, so callers must keep it below the count from
    // os_dir_get_list_share. name_out must be large enough for the whole entry name.
    const HdfsFileInfo &e = static_cast<const HdfsFileInfo *>(entries)[index];
    if (name_out != nullptr)
        strcpy(name_out, e.name != nullptr ? e.name : "");
    if (kind_out != nullptr)
        *kind_out = static_cast<char>(e.kind);
}

void os_dir_free_list_share(void *entries, int32_t count)
{
    if (entries != nullptr && g_hdfs.free_file_info != nullptr)
        g_hdfs.free_file_info(entries, count);
}

int32_t os_file_is_exist_share(const char *path)
{
    if (path == nullptr || g_fs == nullptr)
        return 0;
    // hdfsExists returns 0 when the path exists, so 0 is mapped to 1 here.
    return g_hdfs.exists(g_fs, path) == 0 ? 1 : 0;
}

} // extern "C"
