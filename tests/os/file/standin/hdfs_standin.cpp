// A stand-in of the libhdfs client interface, written from its published C
// signatures, keeping the "shared" file system under the directory named by
// WV_TEST_HDFS_ROOT. hdfsConnect(null, 0) gives the local file system.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace
{

// local selects whether paths pass through unchanged or are placed under the root directory.
struct Fs {
    bool local;
};
// Keeps the open descriptor and the flags it was opened with.
struct File {
    int fd;
    int flags;
};
// Listing entries laid out like the library's own.
struct Info {
    // hdfsListDirectory fills only kind and name; calloc leaves every other field zero.
    int kind;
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

// The two handles hdfsConnect returns; they are static, so hdfsDisconnect has nothing to free.
Fs g_shared{false}, g_local{true};

// Maps a path into the file system of fs: with root "/tmp/r", "dir/f" becomes "/tmp/r/dir/f"; with
// no root set it becomes "/nonexistent/dir/f", so every access fails.
std::string at(void *fs, const char *path)
{
    if (static_cast<Fs *>(fs)->local)
        return path;
    const char *root = getenv("WV_TEST_HDFS_ROOT");
    return std::string(root != nullptr ? root : "/nonexistent") + "/" + path;
}

} // namespace

extern "C" {

// A null host gives the local file system whatever the environment; any other host needs
// WV_TEST_HDFS_ROOT, and the port is ignored.
void *hdfsConnect(const char *host, uint16_t)
{
    if (host == nullptr)
        return &g_local;
    if (getenv("WV_TEST_HDFS_ROOT") == nullptr)
        return nullptr;
    return &g_shared;
}

int hdfsDisconnect(void *)
{
    return 0;
}

// Low two flag bits equal to 1 mean write: create, then append if bit 0x400 is set, else truncate;
// every other mode opens read-only. For example 0x401 gives O_WRONLY|O_CREAT|O_APPEND. Buffer,
// replication and block size are ignored.
void *hdfsOpenFile(void *fs, const char *path, int flags, int, short, int32_t)
{
    int o =
        (flags & 3) == 1 ? O_WRONLY | O_CREAT | ((flags & 0x400) ? O_APPEND : O_TRUNC) : O_RDONLY;
    int fd = open(at(fs, path).c_str(), o, 0600);
    if (fd < 0)
        return nullptr;
    return new File{fd, flags};
}

// The File is freed even when close fails; the result is close's own.
int hdfsCloseFile(void *, void *file)
{
    auto *f = static_cast<File *>(file);
    if (f == nullptr)
        return -1;
    int r = close(f->fd);
    delete f;
    return r;
}

// Recursive delete succeeds only if something was removed without error, so a missing path gives
// -1; otherwise unlink, which refuses directories.
int hdfsDelete(void *fs, const char *path, int recursive)
{
    std::error_code ec;
    if (recursive)
        return std::filesystem::remove_all(at(fs, path), ec) > 0 && !ec ? 0 : -1;
    return unlink(at(fs, path).c_str());
}

// pread leaves the descriptor's offset where it was, so reads at positions do not disturb writes.
int32_t hdfsPread(void *, void *file, int64_t position, void *buffer, int32_t length)
{
    auto *f = static_cast<File *>(file);
    if (f == nullptr) {
        errno = EBADF;
        return -1;
    }
    return static_cast<int32_t>(pread(f->fd, buffer, static_cast<size_t>(length), position));
}

int hdfsHFlush(void *, void *file)
{
    auto *f = static_cast<File *>(file);
    return f != nullptr && fsync(f->fd) == 0 ? 0 : -1;
}

// Writes at the descriptor's current offset, which O_APPEND keeps at the end.
int32_t hdfsWrite(void *, void *file, const void *buffer, int32_t length)
{
    auto *f = static_cast<File *>(file);
    if (f == nullptr)
        return -1;
    return static_cast<int32_t>(write(f->fd, buffer, static_cast<size_t>(length)));
}

// Bytes from the current offset to the end; pread never moves that offset, so for a fresh read
// stream this is the whole size.
int hdfsAvailable(void *, void *file)
{
    auto *f = static_cast<File *>(file);
    struct stat st;
    if (f == nullptr || fstat(f->fd, &st) != 0)
        return -1;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    return static_cast<int>(st.st_size - pos);
}

// Copies whole trees and overwrites existing files; on error the error code is copied into errno.
int hdfsCopy(void *src_fs, const char *src, void *dst_fs, const char *dst)
{
    std::error_code ec;
    std::filesystem::copy(at(src_fs, src), at(dst_fs, dst),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec) {
        errno = ec.value();
        return -1;
    }
    return 0;
}

// Two passes: the first counts entries, the second fills them; calloc of n + 1 entries makes even
// an empty directory return a non-null block. count is written only on success.
void *hdfsListDirectory(void *fs, const char *path, int *count)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(at(fs, path), ec), end;
    if (ec)
        return nullptr;
    int n = 0;
    for (auto i = it; i != end; ++i)
        n++;
    auto *info = static_cast<Info *>(calloc(static_cast<size_t>(n) + 1, sizeof(Info)));
    int k = 0;
    for (std::filesystem::directory_iterator j(at(fs, path), ec); j != end; ++j, ++k) {
        info[k].kind = j->is_directory() ? 'D' : 'F';
        info[k].name = strdup(j->path().filename().c_str());
    }
    *count = n;
    return info;
}

// Frees each name and then the array; free on the zeroed entries is harmless.
void hdfsFreeFileInfo(void *info, int count)
{
    auto *e = static_cast<Info *>(info);
    for (int i = 0; i < count; i++)
        free(e[i].name);
    free(e);
}

// 0 if the path exists, else -1.
int hdfsExists(void *fs, const char *path)
{
    return access(at(fs, path).c_str(), F_OK) == 0 ? 0 : -1;
}

} // extern "C"
