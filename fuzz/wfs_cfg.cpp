// Fuzz target of wvwfs.ini and its message: the input is read as the file
// through the common reader (an accepted one packs into a message that reads
// back to the same record) and as a message (a refused one changes nothing;
// an accepted one packs back to the same bytes).
// Input: the text of a file or the bytes of a message.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "wv/wfs_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    static const std::string path = fuzz::scratch_file("wfs", "wvwfs.ini");
    if (!fuzz::write_file(path, data, size)) {
        return 0;
    }
    wfs_cfg_sys_deinit();
    uint8_t msg[WFS_MSG_MAX];
    if (wfs_cfg_sys_init(nullptr, path.c_str()) == 0) {
        wfs_cfg_sys_t loaded = *wfs_cfg_sys_get();
        uint32_t len = wfs_cfg_sys_pack(msg);
        FUZZ_CHECK(len >= WFS_MSG_HEAD && len <= WFS_MSG_MAX, "length %u", len);
        wfs_cfg_sys_deinit();
        FUZZ_CHECK(wfs_cfg_sys_unpack(msg, len) == 0, "own message refused");
        const wfs_cfg_sys_t *back = wfs_cfg_sys_get();
        FUZZ_CHECK(back->node_count == loaded.node_count && back->copy_num == loaded.copy_num,
                   "message back");
    }
    wfs_cfg_sys_t before = *wfs_cfg_sys_get();
    if (wfs_cfg_sys_unpack(data, uint32_t(size)) == 0) {
        uint32_t len = wfs_cfg_sys_pack(msg);
        FUZZ_CHECK(len == size && memcmp(msg, data, size) == 0, "packs back to other bytes");
    } else {
        FUZZ_CHECK(memcmp(wfs_cfg_sys_get(), &before, sizeof before) == 0, "a refusal changed it");
    }
    return 0;
}
