// Fuzz target of the parameter messages between cluster nodes: the index
// encoding, the counted texts of the whole-parameter message and both readers
// of the consistency message. A frame whose values would stop the member (a
// value out of range or of another type, or one that differs when checking)
// is only read, never applied: the member's halt is its answer to it.
// Input: one selector byte, then the bytes.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cfg_dll/ini/ini_internal.h"
#include "fuzz_check.h"
#include "wv/ini.h"
#include "wv/ini_sync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool made = false;
    if (!made) {
        ini_mutex_create();
        ini_set_default_value_low(&global_ini_info, 0);
        made = true;
    }
    if (size == 0) {
        return 0;
    }
    uint8_t sel = data[0] % 5;
    // The rest in a block of its own size, so a read past it is seen.
    std::vector<uint8_t> body(data + 1, data + size);
    const uint8_t *p = body.empty() ? nullptr : body.data();
    uint32_t n = uint32_t(body.size());
    switch (sel) {
    case 0:
    case 1: {
        int32_t index = 0;
        uint8_t type = 0;
        int32_t used = ini_index_decode_ex(p, n, &index, sel == 0 ? &type : nullptr, "fuzz");
        FUZZ_CHECK(used == -6006 || (used >= 5 && uint32_t(used) <= n + 1), "used %d of %u", used,
                   n);
        FUZZ_CHECK(used < 0 || index == -1 || uint32_t(index) < WVINI_ROW_COUNT, "index %d", index);
        FUZZ_CHECK(used < 0 || sel == 1 || index == -1 || type <= 2 || type == 0xFF, "type %u",
                   type);
        break;
    }
    case 2: {
        char a[64], b[64], c[64];
        int32_t next = ini_msg_parse_string(p, n, 0, a, b, c, sizeof a);
        FUZZ_CHECK(next == -6006 || (next >= 12 && uint32_t(next) <= n), "next %d of %u", next, n);
        if (next > 0) {
            FUZZ_CHECK(strlen(a) < sizeof a && strlen(b) < sizeof b && strlen(c) < sizeof c,
                       "texts not ended");
        }
        break;
    }
    default: {
        int32_t checking = sel == 4 ? 1 : 0;
        int32_t verdict = ini_wpc_frame_check(p, n, checking);
        FUZZ_CHECK(verdict == -6006 || verdict == 0 || verdict == 1, "verdict %d", verdict);
        if (verdict == -6006) {
            int32_t rc =
                checking ? ini_wpc_decode_and_check(nullptr, p, n) : ini_wpc_decode(nullptr, p, n);
            FUZZ_CHECK(rc == -6006, "malformed frame read as %d", rc);
        } else if (verdict == 0) {
            int32_t rc =
                checking ? ini_wpc_decode_and_check(nullptr, p, n) : ini_wpc_decode(nullptr, p, n);
            FUZZ_CHECK(rc >= 2 && uint32_t(rc) <= n, "consumed %d of %u", rc, n);
        }
        break;
    }
    }
    return 0;
}
