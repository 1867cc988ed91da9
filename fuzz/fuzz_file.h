// Scratch files of the fuzz targets that read what they are given from a
// file, or that need a disk or a configuration folder: one folder per process
// and tag, <TMPDIR or /tmp>/wv_<tag>_fuzz_<pid> (the disk targets' under
// /dev/shm, a memory file system), made on first use and removed with
// everything in it when the process exits. libFuzzer ends by exit() after
// -max_total_time and -runs, the replay main by returning from main: both run
// the removal. Every target that writes a file goes through here, so that no
// run leaves anything behind. (A crash or a time-out ends the process by
// _Exit and keeps the folder, beside the crash's input.)
#pragma once

#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace fuzz
{

namespace detail
{

inline int remove_one(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// The folder and all it holds; nothing when it is not there.
inline void remove_tree(const std::string &dir)
{
    nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

// The folders made, by tag. Never freed: the exit handler reads it after the
// static objects of the targets may be gone.
inline std::map<std::string, std::string> &folders()
{
    static auto *m = new std::map<std::string, std::string>;
    return *m;
}

inline pid_t &owner()
{
    static pid_t pid = 0;
    return pid;
}

// At exit, in the process that made them only (a forked child that exits
// leaves its parent's folders alone).
inline void remove_all()
{
    if (getpid() != owner())
        return;
    for (const auto &[tag, dir] : folders())
        remove_tree(dir);
}

} // namespace detail

// Where the scratch folders go: TMPDIR, else /tmp.
inline std::string temp_root()
{
    const char *tmp = getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// The memory file system, where the disk targets lay their disks.
inline std::string memory_root()
{
    return "/dev/shm";
}

// The process's folder for the tag under root, made empty on the first call
// (a folder left by an earlier process of the same id goes) and removed at
// exit.
inline const std::string &scratch_dir(const char *tag, const std::string &root = temp_root())
{
    auto &all = detail::folders();
    auto it = all.find(tag);
    if (it != all.end())
        return it->second;
    if (all.empty()) {
        detail::owner() = getpid();
        atexit(detail::remove_all);
    }
    std::string d = root + "/wv_" + tag + "_fuzz_" + std::to_string(getpid());
    detail::remove_tree(d);
    mkdir(d.c_str(), 0700);
    return all.emplace(tag, d).first->second;
}

// A file's path in the process's folder for the tag.
inline std::string scratch_file(const char *tag, const char *name)
{
    return scratch_dir(tag) + "/" + name;
}

// False when the file cannot be written; the target then skips the input.
inline bool write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

} // namespace fuzz
