// Fuzz target of the MP site message: a refused message leaves the record
// as it was; an accepted one encodes to a message that decodes to it again.
// Input: the bytes of a message.
#include <string.h>

#include "fuzz_check.h"
#include "wv/mp_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    mp_cfg_sys_t rec;
    memset(&rec, 0x5A, sizeof rec);
    const mp_cfg_sys_t before = rec;
    int32_t rc = mp_cfg_sys_decode(&rec, data, uint32_t(size));
    if (rc != 0) {
        FUZZ_CHECK(rc == EC_MP_BAD_MSG, "code %d", rc);
        FUZZ_CHECK(memcmp(&rec, &before, sizeof rec) == 0, "refused message changed the record");
        return 0;
    }
    FUZZ_CHECK(rec.site_num <= MP_CFG_MAX_SITES, "%u sites", rec.site_num);
    uint8_t msg[MP_CFG_MSG_MAX];
    uint32_t len = mp_cfg_sys_encode(&rec, msg);
    mp_cfg_sys_t back;
    FUZZ_CHECK(mp_cfg_sys_decode(&back, msg, len) == 0, "own message refused");
    FUZZ_CHECK(memcmp(&back, &rec, sizeof rec) == 0, "round trip differs");
    return 0;
}
