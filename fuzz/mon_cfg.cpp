// Fuzz target of the monitor's configuration: the text is loaded as
// wvmonitor.ini through the common reader and as the text of a message; an
// accepted configuration keeps its lists, counts and lines within the
// record, and every failure leaves no group and no instance.
// Input: the text of a file or message.
#include <string.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "misc_fuzz.h"
#include "wv/elog.h"
#include "wv/mon_cfg.h"

namespace
{

void check(dwmon_cfg_sys *sys, int32_t rc)
{
    if (rc != 0) {
        FUZZ_CHECK(sys->grp_first == nullptr && sys->inst_first == nullptr, "lists left");
        return;
    }
    int32_t n = 0;
    for (dwmon_grp_cfg *g = sys->grp_first; g != nullptr; g = g->next, ++n) {
        FUZZ_CHECK(strlen(g->name) >= 1 && strlen(g->name) <= DWMON_NAME_MAX, "group name");
        FUZZ_CHECK(g->dw_ip_num >= 1 && g->dw_ip_num <= DWMON_MAX_DW_IP, "%d lines", g->dw_ip_num);
        for (int32_t l = 0; l < g->dw_ip_num; ++l) {
            FUZZ_CHECK(g->dw_ips[l].addr_num <= DWMON_MAX_ADDR, "addresses");
            FUZZ_CHECK(g->dw_ips[l].priority >= 1 && g->dw_ips[l].priority <= 8, "priority");
        }
    }
    FUZZ_CHECK(n == sys->grp_count && n <= DWMON_MAX_GROUPS, "groups %d of %d", n, sys->grp_count);
    n = 0;
    for (dwmon_inst_cfg *i = sys->inst_first; i != nullptr; i = i->next, ++n) {
        FUZZ_CHECK(strlen(i->host) <= DWMON_HOST_MAX, "host");
    }
    FUZZ_CHECK(n == sys->inst_count && n >= 1, "instances %d of %d", n, sys->inst_count);
    dwmon_cfg_sys_destroy(sys);
    FUZZ_CHECK(sys->grp_count == 0 && sys->inst_count == 0, "destroy left counts");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    std::string path = misc_fuzz_file("wvmonitor.ini", data, size);
    if (path.empty()) {
        return 0;
    }
    dwmon_cfg_sys sys{};
    check(&sys, dwmon_cfg_sys_init(nullptr, &sys, path.c_str()));
    check(&sys, dwmon_cfg_sys_init_by_msg(nullptr, &sys, reinterpret_cast<const char *>(data),
                                          uint32_t(size)));
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
