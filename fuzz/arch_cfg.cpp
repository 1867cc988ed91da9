// Fuzz target of wvarch.ini: the text is read through the common reader
// (no cross-check, which would touch directories); an accepted configuration
// is written to text, read back and written again to the same text.
// Input: the text of a file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/arch_cfg.h"
#include "wv/elog.h"
#include "wv/ini.h"
#include "wv/ini_idx.h"

namespace
{

std::string text_of_model()
{
    std::vector<char> text(ARCH_CFG_TEXT_SIZE);
    FUZZ_CHECK(arch_cfg_sys_write_to_rec(text.data(), text.size()) == 0, "write to text");
    return text.data();
}

int32_t read_file(const std::string &path)
{
    arch_cfg_sys_init_env();
    return arch_cfg_sys_init_with_check(nullptr, path.c_str(), 1, 0, 1, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz::scratch_dir("arch");
        ini_set_ini_info_value(ini_info_get(), WVINI_IDX_ARCH_INI, 1);
        ini_set_ini_info_value(ini_info_get(), WVINI_IDX_PORT_NUM, 5236);
        ini_set_str_value(WVINI_IDX_INSTANCE_NAME, "SELF");
    }
    const std::string path = dir + "/in.ini";
    if (!fuzz::write_file(path, data, size))
        return 0;
    if (read_file(path) == 0) {
        const std::string first = text_of_model();
        const std::string again = dir + "/again.ini";
        if (fuzz::write_file(again, first.data(), first.size())) {
            int32_t rc = read_file(again);
            FUZZ_CHECK(rc == 0, "written text read back: %d\n%s", rc, first.c_str());
            FUZZ_CHECK(text_of_model() == first, "text differs after reading back\n%s",
                       first.c_str());
            unlink(again.c_str());
        }
    }
    arch_cfg_sys_destroy();
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
