// Fuzz target of the parameter file reader: the text is read as a parameter
// file into the file record (no path checks) and into a record of the
// layout's size, then compared as an optimizer parameter file.
// Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "wv/elog.h"
#include "wv/ini.h"

namespace
{

std::string scratch_file(const char *ext)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/wv_ini_fuzz_" +
           std::to_string(getpid()) + ext;
}

bool write_all(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static bool made = false;
    if (!made) {
        ini_mutex_create();
        made = true;
    }
    std::string path = scratch_file(".ini");
    if (!write_all(path, data, size)) {
        return 0;
    }
    wvini_info *file = ini_global_temp_ini_info_get();
    int32_t rc = ini_read_info_for_posix(nullptr, path.c_str(), file, 1, 0);
    FUZZ_CHECK(rc <= 0, "reader returned %d", rc);
    ini_set_infile_value();
    // Every text of the file record ends within its slot.
    for (uint32_t i = 0; i < ini_get_para_num(); ++i) {
        if (ini_para_is_string(i)) {
            const char *t = ini_get_tmp_ini_str_value(nullptr, i);
            FUZZ_CHECK(t != nullptr, "no text for row %u", i);
        }
    }
    static ini_diff_entry table[WVINI_ROW_COUNT];
    rc = ini_read_info_for_diff_ini_low(nullptr, path.c_str(), table);
    FUZZ_CHECK(rc == 0 || rc == -7119, "comparison reader returned %d", rc);
    for (uint32_t i = 0; i < WVINI_ROW_COUNT; ++i) {
        FUZZ_CHECK(table[i].state >= 0 && table[i].state <= 2 && strlen(table[i].text) < 16,
                   "entry %u", i);
    }
    ini_load_htab_destroy(file);
    ini_clear_trash();
    elog_wverr_clear();
    unlink(path.c_str());
    return 0;
}
