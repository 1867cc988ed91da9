// What the small-file fuzz targets share: a scratch directory that is also
// CONFIG_PATH, and the input written as a file there.
#pragma once

#include <stdint.h>

#include <string>

#include "fuzz_file.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"

inline const std::string &misc_fuzz_dir()
{
    static const std::string &dir = []() -> const std::string & {
        const std::string &d = fuzz::scratch_dir("misc");
        ini_set_str_value(WVINI_IDX_CONFIG_PATH, d.c_str());
        return d;
    }();
    return dir;
}

// The input as the file name in the scratch directory; its path, empty when
// it cannot be written.
inline std::string misc_fuzz_file(const char *name, const uint8_t *data, size_t size)
{
    std::string path = misc_fuzz_dir() + "/" + name;
    return fuzz::write_file(path, data, size) ? path : "";
}
