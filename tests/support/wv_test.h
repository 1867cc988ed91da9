// Small helpers shared by the test programs.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace wvtest
{

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // Full path of a name inside the directory.
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The folder of the running test program.
std::string exe_dir();

// Makes a fresh directory "<parent>/<stem>-<pid>-<serial>" for one test and
// returns its path; fails the running test when it cannot.
std::string fresh_dir(const std::string &parent, const std::string &stem);
// Removes a directory with its contents; false when something stays.
bool remove_tree(const std::string &path);

// Writes text to a file, replacing it; returns false on failure.
bool write_file(const std::string &path, const std::string &text);
// Reads a whole file; an unreadable file gives an empty string.
std::string read_file(const std::string &path);

// A writable directory that a rule refusing the system's temporary
// directories accepts: the test program's own folder when the rule takes it,
// else, when the tree itself lies in such a directory (a clone under /tmp),
// the first of /dev/shm, $HOME and /run that it takes. `is_tmp` answers
// non-zero for a refused directory, as the configuration readers' rule does.
// Fails the running test when there is none.
std::string dir_outside_tmp(int32_t (*is_tmp)(const char *path, int32_t is_file));

} // namespace wvtest

namespace wvtest
{
// The root of the source tree and the built shared library, as configured.
const char *source_dir();
const char *shared_library_path();
} // namespace wvtest

namespace wvtest
{
// Sets (or, with a null value, unsets) an environment variable for the
// lifetime of the object and restores the old value afterwards.
class ScopedEnv
{
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};
} // namespace wvtest
