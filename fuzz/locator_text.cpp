// Fuzz target of the BFILE and LOB locator texts: every check and split over
// one counted text, and both locator forms over its terminated copy.
// Input: the text.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "fuzz_check.h"
#include "wv/utl_bfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The BFILE calls read exactly the counted bytes: a block of that size.
    std::unique_ptr<char[]> counted(new char[size > 0 ? size : 1]);
    if (size > 0)
        memcpy(counted.get(), data, size);
    const uint32_t len32 = static_cast<uint32_t>(size);

    // The length is in-out: the call may shorten it, but never past the counted size.
    uint32_t len = len32;
    // Starts outside 0 and 1, so the check proves the call set it; the id below starts at -1 for
    // the same reason.
    int32_t empty = -1;
    int32_t ok = utl_is_valid_bfile_str(counted.get(), &len, &empty);
    FUZZ_CHECK(len <= len32 && (ok == 0 || ok == 1) && (empty == 0 || empty == 1),
               "valid %d, len %u of %u, empty %d", ok, len, len32, empty);

    // One byte past the 128 and 256 limits the check enforces, leaving room for the terminator.
    char dir[129], file[257];
    int32_t id = -1;
    utl_get_bfile_info(counted.get(), len32, dir, file, &id);
    FUZZ_CHECK(strlen(dir) <= 128 && strlen(file) <= 256 && id >= 0, "dir %zu, file %zu, id %d",
               strlen(dir), strlen(file), id);

    // The truncating calls take a 16-bit length, so only sizes that fit are tried; the length is
    // reset between them because each call may change it.
    if (size <= UINT16_MAX) {
        uint16_t l16 = static_cast<uint16_t>(size);
        utl_trunc_bfile_id(counted.get(), &l16);
        FUZZ_CHECK(l16 <= size, "cut to %u of %zu", l16, size);
        l16 = static_cast<uint16_t>(size);
        int32_t r = utl_trunc_bfile_id_ex(counted.get(), &l16);
        FUZZ_CHECK((r == 0 || r == EC_INVALID_BFILE_DATA) && l16 <= size, "result %d, len %u", r,
                   l16);
    }

    // The terminated copy stops at the first NUL within the counted block; strnlen never reads
    // past size.
    std::string text(reinterpret_cast<const char *>(data), strnlen(counted.get(), size));
    char name[257];
    uint64_t off = 0;
    int64_t length = 0;
    // The colon and dotted forms must each return success or one of four format, path, offset or
    // length codes, and success must leave a name of 1 to 256 bytes.
    int32_t r = utl_lob_get_info(text.c_str(), name, &off, &length);
    FUZZ_CHECK(r == 0 || r == EC_LOB_FORMAT || r == EC_LOB_PATH || r == EC_LOB_OFFSET ||
                   r == EC_LOB_LEN,
               "colon form %d", r);
    if (r == 0)
        FUZZ_CHECK(strlen(name) >= 1 && strlen(name) <= 256, "name of %zu", strlen(name));
    r = utl_lob_get_info_db2(text.data(), name, &off, &length);
    FUZZ_CHECK(r == 0 || r == EC_LOB_FORMAT || r == EC_LOB_PATH || r == EC_LOB_OFFSET ||
                   r == EC_LOB_LEN,
               "dotted form %d", r);
    if (r == 0)
        FUZZ_CHECK(strlen(name) >= 1 && strlen(name) <= 256, "name of %zu", strlen(name));
    return 0;
}
