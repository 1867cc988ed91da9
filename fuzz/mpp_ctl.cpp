// Fuzz target of wvmpp.ctl: the bytes are loaded with validation (mode 0) or
// without (mode 2, odd sizes); a loaded configuration is written and loads
// again to the same sites and maps.
// Input: the bytes of a file.
#include "mpp_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 17))
        return 0;
    const std::string &dir = mppfuzz::setup();
    std::string path = dir + "/wvmpp.ctl";
    mppfuzz::write_file(path, data, size);
    uint16_t mode = (size & 1) != 0 ? 2 : 0;
    int32_t rc = mpp_cfg_sys_init(path.c_str(), 1, mode);
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    mppfuzz::check_record(s);
    if (rc == 0) {
        FUZZ_CHECK(s->loaded == 1, "loaded");
        for (uint32_t k = 0; k < MPP_CFG_MAP_SLOTS; k += 97)
            (void)mpp_cfg_get_ep_seqno_by_hash_fold(k, k & 1);
        uint16_t n = s->n_site;
        uint16_t map[MPP_CFG_MAP_SLOTS];
        memcpy(map, s->hash_map, sizeof map);
        std::string again = dir + "/again.ctl";
        rc = mpp_ctl_write_to_file(again.c_str(), s);
        if (rc == 0) {
            rc = mpp_cfg_sys_init(again.c_str(), 1, 2);
            FUZZ_CHECK(rc == 0 && s->n_site == n, "re-read %d, %u of %u sites", rc,
                       unsigned(s->n_site), unsigned(n));
            FUZZ_CHECK(memcmp(map, s->hash_map, sizeof map) == 0, "map changed");
        }
        unlink(again.c_str());
    }
    unlink(path.c_str());
    return 0;
}
