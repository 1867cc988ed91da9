// Scratch files of the fuzz targets that read what they are given from a
// file: one folder per process under TMPDIR (or /tmp), made once, and the
// bytes written whole to a file in it.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace fuzz
{

// The process's folder, named after the target.
inline std::string scratch_dir(const char *tag)
{
    const char *tmp = getenv("TMPDIR");
    std::string d = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/wv_" + tag +
                    "_fuzz_" + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    return d;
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
