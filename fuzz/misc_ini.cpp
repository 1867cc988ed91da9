// Fuzz target of the RADIUS client file and the backup-process file: the
// same text read as wvradius.ini and as wvap.ini through the common reader;
// what is accepted stays within its fields and ranges.
// Input: the text of a file.
#include <string.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "misc_fuzz.h"
#include "wv/elog.h"
#include "wv/radius_cfg.h"
#include "wv/wvap_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    std::string radius = misc_fuzz_file("wvradius.ini", data, size);
    std::string ap = misc_fuzz_file("wvap.ini", data, size);
    if (radius.empty() || ap.empty()) {
        return 0;
    }
    if (radius_cfg_sys_init(nullptr) == 0) {
        char buf[RADIUS_SECRET_SIZE];
        FUZZ_CHECK(radius_cfg_get_value(RADIUS_ITEM_SERVER, buf, sizeof buf) == 0, "server");
        FUZZ_CHECK(strlen(buf) < RADIUS_SERVER_SIZE, "server too long");
        FUZZ_CHECK(radius_cfg_get_value(RADIUS_ITEM_SECRET, buf, sizeof buf) == 0, "secret");
    }
    if (wvap_cfg_init(nullptr, ap.c_str(), 5000) == 0) {
        const wvap_cfg_sys_t *s = wvap_cfg_get_sys();
        FUZZ_CHECK(s->ap_port >= 1024 && s->ap_port <= 65534, "port %u", s->ap_port);
        FUZZ_CHECK(s->ap_log_flag <= 1 && s->ap_log_switch_mode <= 2, "flags");
        FUZZ_CHECK(s->ap_log_size == 0 || (s->ap_log_size >= 64 && s->ap_log_size <= 2048),
                   "size %u", s->ap_log_size);
    }
    unlink(radius.c_str());
    unlink(ap.c_str());
    elog_wverr_clear();
    return 0;
}
