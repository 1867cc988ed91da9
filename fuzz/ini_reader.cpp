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
#include "fuzz_file.h"
#include "wv/elog.h"
#include "wv/ini.h"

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
    static const std::string path = fuzz::scratch_file("ini", "wv.ini");
    if (!fuzz::write_file(path, data, size)) {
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
