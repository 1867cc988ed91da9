// Fuzz target of wvcssm.ini: the text is read through the common reader; an
// accepted file holds 1 to 16 distinct addresses within the record.
// Input: the text of a file.
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "misc_fuzz.h"
#include "wv/cssm_cfg.h"
#include "wv/elog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    std::string path = misc_fuzz_file("wvcssm.ini", data, size);
    if (path.empty()) {
        return 0;
    }
    cssm_cfg_sys sys;
    if (cssm_cfg_sys_init(nullptr, &sys, path.c_str()) == 0) {
        FUZZ_CHECK(sys.addr_num >= 1 && sys.addr_num <= CSSM_MAX_ADDR, "%d addresses",
                   sys.addr_num);
        for (int32_t i = 0; i < sys.addr_num; ++i) {
            FUZZ_CHECK(strlen(sys.hosts[i]) >= 1 && strlen(sys.hosts[i]) <= CSSM_HOST_MAX, "host");
            FUZZ_CHECK(sys.ports[i] >= 0 && sys.ports[i] <= 65534, "port %d", sys.ports[i]);
        }
        FUZZ_CHECK(sys.oguid >= 0, "oguid");
    }
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
