#include "cfg_dll/ini/ini_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "wv/elog.h"

namespace wv::ini
{
int g_replace_fail_step = 0;
int g_replace_fail_errno = EIO;
std::string g_replace_fail_path;
} // namespace wv::ini

namespace
{
constexpr mode_t kNewFileMode = 0640;

bool injected(int step, const char *path)
{
    if (wv::ini::g_replace_fail_step != step)
        return false;
    if (!wv::ini::g_replace_fail_path.empty() && wv::ini::g_replace_fail_path != path)
        return false;
    errno = wv::ini::g_replace_fail_errno;
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t len, const char *path)
{
    if (injected(2, path))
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
bool sync_dir(const std::string &dir, const char *path)
{
    if (injected(5, path))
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
    int fd = injected(1, path) ? -1 : mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return INI_REPLACE_NO_TEMP;

    int32_t code = 0;
    if (fchmod(fd, mode) != 0 || !write_all(fd, static_cast<const uint8_t *>(data), len, path))
        code = INI_REPLACE_IO_FAIL;
    else if (injected(3, path) || fsync(fd) != 0)
        code = INI_REPLACE_IO_FAIL;
    else if (check != nullptr)
        code = check(fd, tmp.c_str(), check_arg);
    if (close(fd) != 0 && code == 0)
        code = INI_REPLACE_IO_FAIL;
    if (code == 0 && (injected(4, path) || rename(tmp.c_str(), path) != 0))
        code = INI_REPLACE_IO_FAIL;
    if (code != 0) {
        unlink(tmp.c_str());
        return code;
    }
    // The new file is in place, and that is what the result says: a caller
    // told of a failure would take the old file to be there still. That the
    // directory entry may not survive a crash goes to the event log.
    if (!sync_dir(dir, path)) {
        int err = errno;
        elog_report_ex(ELOG_WARNING, "%s replaced, but its directory could not be synced: %s", path,
                       strerror(err));
    }
    return 0;
}
