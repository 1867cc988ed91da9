#include "cfg_dll/ini/ini_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace wv::ini
{
int g_replace_fail_step = 0;
int g_replace_fail_errno = EIO;
} // namespace wv::ini

namespace
{
constexpr mode_t kNewFileMode = 0640;

bool injected(int step)
{
    if (wv::ini::g_replace_fail_step != step)
        return false;
    errno = wv::ini::g_replace_fail_errno;
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t len)
{
    if (injected(2))
        return false;
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

std::string dir_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// A rename is durable only once the directory entry is on disk.
bool sync_dir(const std::string &dir)
{
    if (injected(5))
        return false;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a directory
    close(fd);
    return ok;
}
} // namespace

int32_t ini_file_replace(const char *path, const void *data, size_t len, ini_replace_check_fn check,
                         void *check_arg)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && len > 0))
        return INI_REPLACE_NO_TEMP;
    const char *base = strrchr(path, '/');
    base = base == nullptr ? path : base + 1;
    if (*base == '\0')
        return INI_REPLACE_NO_TEMP;

    mode_t mode = kNewFileMode;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;

    std::string dir = dir_of(path);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = injected(1) ? -1 : mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return INI_REPLACE_NO_TEMP;

    int32_t code = 0;
    if (fchmod(fd, mode) != 0 || !write_all(fd, static_cast<const uint8_t *>(data), len))
        code = INI_REPLACE_IO_FAIL;
    else if (injected(3) || fsync(fd) != 0)
        code = INI_REPLACE_IO_FAIL;
    else if (check != nullptr)
        code = check(fd, tmp.c_str(), check_arg);
    if (close(fd) != 0 && code == 0)
        code = INI_REPLACE_IO_FAIL;
    if (code == 0 && (injected(4) || rename(tmp.c_str(), path) != 0))
        code = INI_REPLACE_IO_FAIL;
    if (code != 0) {
        unlink(tmp.c_str());
        return code;
    }
    // The new file is in place; a failed directory sync means it may not
    // survive a crash, which the caller must hear about.
    return sync_dir(dir) ? 0 : INI_REPLACE_IO_FAIL;
}
