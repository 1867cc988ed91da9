// Fuzz target of the field decompressors that read stored bytes: binary
// values and bitmap information through zlib, and decimals without their
// leading zero bytes. Input: a selector byte (0 binary, 1 bitmap, 2
// decimal), two bytes of room (little-endian; for a decimal the first byte
// and the precision), then the stored bytes. Promises: nothing written past
// the room, out lengths within it, a bitmap result inside the room or the
// source, and a rebuilt decimal of the record length ending in its source.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/cpr.h"
#include "wv/dta_cpr.h"

namespace
{
const bool g_zlib = [] {
    cpr_dll_init(CPR_LOAD_ZLIB);
    return cpr_zlib_loaded() != 0;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 70000)
        return 0;
    (void)g_zlib;
    const uint8_t which = data[0] % 3;
    const uint32_t room = data[1] | uint32_t{data[2]} << 8;
    const std::vector<uint8_t> src(data + 3, data + size);
    const auto len = static_cast<uint32_t>(src.size());
    std::vector<uint8_t> out(room);
    uint16_t n = 0;

    if (which == 0) {
        const int32_t rc = dta_decompress_binary(src.data(), len, out.data(), room, &n, 1);
        FUZZ_CHECK(rc == CPR_OK || rc == CPR_FAIL || rc == CPR_NOT_LOADED, "result %d", rc);
        FUZZ_CHECK(n <= room && n <= DTA_CPR_ZLIB_OUT_MAX, "out length %u, room %u", n, room);
    } else if (which == 1) {
        const uint8_t *got = dta_decompress_bmj_bitmap_info(src.data(), len, out.data(), room, &n);
        if (got == out.data())
            FUZZ_CHECK(n <= room, "bitmap of %u bytes in %u", n, room);
        else if (got != nullptr)
            FUZZ_CHECK(got == src.data() + 1 && n == len - 1, "body of %u bytes", n);
        else
            FUZZ_CHECK(n == 0, "out length %u with no result", n);
    } else {
        uint8_t rec[DTA_CPR_DEC_PREC_MAX / 2 + 1];
        memset(rec, 0xEE, sizeof rec);
        const auto precision = static_cast<int32_t>(static_cast<int8_t>(data[2]));
        const int32_t rc = dta_decompress_dec(data[1], precision, src.data(), len, rec, &n);
        if (rc == 0) {
            FUZZ_CHECK(n == (precision + 3) / 2 && n > len, "record of %u bytes", n);
            FUZZ_CHECK(rec[0] == data[1], "first byte");
            FUZZ_CHECK(len == 0 || memcmp(rec + n - len, src.data(), len) == 0, "digits moved");
        } else {
            FUZZ_CHECK(rc == DTA_CPR_ERR, "result %d", rc);
        }
    }
    return 0;
}
