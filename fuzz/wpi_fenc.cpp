// Fuzz target of the command-80 reply's key text and of master-key names
// sent by the server. Input: the reply (header included); its body is also
// tried as a master-key name.
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "wpi/wire/wpi_fenc.h"
#include "wv/wpi_err.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int32_t cipher = 0;
    uint8_t key[WPI_FENC_WRAPPED_MAX];
    uint32_t len = 0;
    int32_t r = wpi_fenc_read_feck(data, size, &cipher, key, &len);
    FUZZ_CHECK(r == 70000 || r == WPI_ERR_FECK || r == WPI_ERR_INVALID_MSG, "result %d", r);
    FUZZ_CHECK(r == 70000 ? len >= 1 && len <= WPI_FENC_WRAPPED_MAX : len == 0, "length %u", len);

    char rsa[WPI_FENC_PATH_MAX + 1], sm2[WPI_FENC_PATH_MAX + 1];
    r = wpi_fenc_mkey_paths(reinterpret_cast<const char *>(data), size, rsa, sm2);
    FUZZ_CHECK(r == 70000 || r == WPI_ERR_FEMK, "paths %d", r);
    if (r == 70000) {
        FUZZ_CHECK(strlen(rsa) <= WPI_FENC_PATH_MAX && strlen(sm2) <= WPI_FENC_PATH_MAX, "%s", rsa);
        FUZZ_CHECK(memchr(data, '/', size) == nullptr, "%s", rsa);
    }
    return 0;
}
