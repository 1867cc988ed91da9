// What the small-file fuzz targets share: a scratch directory that is also
// CONFIG_PATH, and the input written as a file there.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "wv/ini.h"
#include "wv/ini_idx.h"

inline const std::string &misc_fuzz_dir()
{
    static std::string dir;
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        dir = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/wv_misc_fuzz_" +
              std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, dir.c_str());
    }
    return dir;
}

// The input as the file name in the scratch directory; its path, empty when
// it cannot be written.
inline std::string misc_fuzz_file(const char *name, const uint8_t *data, size_t size)
{
    std::string path = misc_fuzz_dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return "";
    }
    fwrite(data, 1, size, f);
    fclose(f);
    return path;
}
