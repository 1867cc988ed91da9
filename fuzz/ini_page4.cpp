// Fuzz target of the system information page: the page's fields filled into
// the host's record, its checksum checked and the settings written back
// into a copy in memory (no file).
// Input: the bytes of page 4 (cut or padded to 4,096 bytes).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/cfg_hook.h"
#include "wv/ini.h"

namespace
{

int32_t svr(sess_ctx *, const uint8_t *page, uint8_t *key, void *, void *, uint32_t *len)
{
    *len = page[100] % 140; // sometimes longer than the record holds
    memset(key, 1, *len < 128 ? *len : 128);
    return page[101] & 1;
}
int32_t db(sess_ctx *, const uint8_t *page, const uint8_t *, uint32_t, const uint8_t *, uint32_t,
           uint8_t *key, uint32_t *len)
{
    *len = 16;
    memset(key, 2, 16);
    return page[102] & 1;
}
int32_t sub(sess_ctx *, const uint8_t *page, const uint8_t *, uint32_t, uint8_t *key, uint32_t *len)
{
    *len = 8;
    memset(key, 3, 8);
    return page[103] & 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool made = false;
    if (!made) {
        ini_mutex_create();
        global_cfg_hook.svr_key_decrypt = svr;
        global_cfg_hook.db_key_decrypt = db;
        global_cfg_hook.block_key_decrypt = sub;
        global_cfg_hook.rlog_key_decrypt = sub;
        global_cfg_hook.hmac_key_decrypt = sub;
        made = true;
    }
    std::vector<uint8_t> page(4096, 0);
    memcpy(page.data(), data, size < 4096 ? size : 4096);
    static ini_sysinfo_rec rec;
    int32_t rc = ini_fill_sysinfo2(nullptr, &rec, page.data());
    FUZZ_CHECK(rc == 0 || rc == -128, "fill returned %d", rc);
    if (rc == 0) {
        FUZZ_CHECK(rec.name_len < 256 && strlen(rec.name) <= rec.name_len, "name of %u",
                   rec.name_len);
        FUZZ_CHECK(rec.svr_key_len <= 128 && rec.hmac_key_len <= 64, "key lengths");
        FUZZ_CHECK(rec.page_tail_size != 0, "tail size 0");
    }
    ini_check_code(page.data(), 4096);
    ini_pre_check_db_first_startup(nullptr, page.data(), 0x70000);
    return 0;
}
