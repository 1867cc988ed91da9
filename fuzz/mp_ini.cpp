// Fuzz target of mp.ini: the text is read through the common reader; an
// accepted file goes through its message and back unchanged, and written
// back it reads back to the same record.
// Input: the text of a file.
#include <string.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "misc_fuzz.h"
#include "wv/elog.h"
#include "wv/mp_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    std::string path = misc_fuzz_file("mp.ini", data, size);
    if (path.empty()) {
        return 0;
    }
    int32_t rc = mp_cfg_sys_init(nullptr, path.c_str());
    if (rc == 0) {
        const mp_cfg_sys_t got = *mp_cfg_sys_get();
        uint8_t msg[MP_CFG_MSG_MAX];
        uint32_t len = mp_cfg_sys_encode(&got, msg);
        mp_cfg_sys_t back;
        FUZZ_CHECK(mp_cfg_sys_decode(&back, msg, len) == 0, "own message refused");
        FUZZ_CHECK(back.site_num == got.site_num, "sites %u of %u", back.site_num, got.site_num);
        if (got.reconn_timeout != 0) {
            FUZZ_CHECK(memcmp(&back, &got, sizeof got) == 0, "message changed the record");
        }
        if (mp_cfg_sys_refresh(nullptr, &got, 1) == 0) {
            int32_t again = mp_cfg_sys_init(nullptr, nullptr);
            FUZZ_CHECK(again == 0, "re-read %d", again);
            // A time-out of 0xFFFFFFFF is written as not set.
            mp_cfg_sys_t want = got;
            if (want.reconn_timeout == 0xFFFFFFFFu) {
                want.reconn_timeout = MP_CFG_RECONN_UNSET;
            }
            FUZZ_CHECK(memcmp(mp_cfg_sys_get(), &want, sizeof want) == 0, "re-read differs");
        }
    }
    unlink(path.c_str());
    elog_wverr_clear();
    return 0;
}
