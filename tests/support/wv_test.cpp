/*
 * Implements the shared test helpers: a scratch directory under /tmp that removes itself, per-test
 * directories named by process id and a call counter, whole-file reads and writes, a search for a
 * writable directory that a caller's temporary-directory rule accepts, and a scoped environment
 * variable. fresh_dir and dir_outside_tmp report trouble through ADD_FAILURE and still return a
 * path, while TempDir's constructor throws instead.
 */
#include "wv_test.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace wvtest
{

TempDir::TempDir()
{
    char tmpl[] = "/tmp/wvtest.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload swallows removal errors, so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

std::string exe_dir()
{
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink does not terminate its text, so only its n bytes are taken; when it fails dir is
    // ".", which has no slash, and substr(0, npos) then returns "." whole.
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
    return dir.substr(0, dir.rfind('/'));
}

std::string fresh_dir(const std::string &parent, const std::string &stem)
{
    static int serial = 0;
    // The serial is shared by every call, so two calls with the same stem in process 1234 give
    // "stem-1234-0" and then "stem-1234-1".
    std::string dir =
        parent + "/" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    if (mkdir(dir.c_str(), 0755) != 0)
        ADD_FAILURE() << "cannot make " << dir << ": " << strerror(errno);
    return dir;
}

bool remove_tree(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string dir_outside_tmp(int32_t (*is_tmp)(const char *path, int32_t is_file))
{
    std::vector<std::string> candidates;
    std::string dir = exe_dir();
    candidates.push_back(dir);
    candidates.push_back("/dev/shm");
    if (const char *home = getenv("HOME"))
        candidates.push_back(home);
    candidates.push_back("/run");
    for (const std::string &c : candidates) {
        if (access(c.c_str(), W_OK) == 0 && is_tmp(c.c_str(), 0) == 0)
            return c;
    }
    ADD_FAILURE() << "no writable directory outside the temporary directories";
    return dir;
}

} // namespace wvtest

namespace wvtest
{

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
    // old_ stays empty when the variable was unset, so the destructor unsets it again rather than
    // setting it to an empty string.
    if (const char *v = getenv(name))
        old_ = v;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace wvtest
