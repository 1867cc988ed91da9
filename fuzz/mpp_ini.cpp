// Fuzz target of wvmpp.ini: the text is read through the common reader and
// validated; an accepted configuration is ordered, written and read back to
// the same sites.
// Input: the text of a file.
#include "mpp_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string &dir = mppfuzz::setup();
    std::string path = dir + "/wvmpp.ini";
    mppfuzz::write_file(path, data, size);
    int32_t rc = mpp_cfg_read_from_ini(nullptr, path.c_str());
    mpp_cfg_sys_t *s = mpp_cfg_sys_get();
    mppfuzz::check_record(s);
    if (rc == 0 && mpp_cfg_sys_validate() == 0) {
        mpp_cfg_sys_adjust();
        for (uint32_t i = 0; i < s->n_site; ++i)
            FUZZ_CHECK(s->sites[s->seqno_list[i]].seqno == s->seqno_list[i], "order of %u", i);
        uint16_t n = s->n_site;
        if (mpp_cfg_write_to_file() == 0) {
            rc = mpp_cfg_read_from_ini(nullptr, path.c_str());
            FUZZ_CHECK(rc == 0 && s->n_site == n, "re-read %d, %u of %u sites", rc,
                       unsigned(s->n_site), unsigned(n));
        }
    }
    unlink(path.c_str());
    return 0;
}
