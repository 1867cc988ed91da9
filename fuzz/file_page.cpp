// Fuzz target of the file layer's decoders of device and page bytes: the
// header page of a raw device, the words of a page image that a page flush
// hands on, and the page and buffer checksums over any length.
// Input: the bytes of one page (any length).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "os/file/os_file_internal.h"
#include "wv/os_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's length, so that a read past it is seen.
    std::vector<uint8_t> page(data, data + size);
    const uint8_t *p = size > 0 ? page.data() : nullptr;

    for (int32_t page_size : {0, 4096, 8192, 32768}) {
        uint64_t bytes = wv::osfile::raw_header_size(p, size, page_size);
        FUZZ_CHECK(page_size > 0 || bytes == 0, "size without a page size");
        FUZZ_CHECK(size >= 144 || bytes == 0, "size from a short header");
        FUZZ_CHECK(page_size == 0 || bytes % static_cast<uint64_t>(page_size) == 0,
                   "size not whole pages");
    }
    bool empty = true;
    uint64_t word = wv::osfile::page_flush_word(p, size, &empty);
    FUZZ_CHECK(size >= 36 || word == 0, "word past the image");
    FUZZ_CHECK(size >= 8 || !empty, "empty form of a short image");

    const uint32_t len = static_cast<uint32_t>(size);
    for (uint16_t kind : {0, 1, 255}) {
        uint32_t a = os_file_gen_page_checksum(p, kind, len);
        uint32_t b = os_file_gen_page_checksum_bEndian(p, kind, len);
        FUZZ_CHECK(len >= 36 || (a == 0 && b == 0), "checksum of a short page");
    }
    uint32_t w = os_file_gen_page_checksum_for_wfs(p, 0, len);
    FUZZ_CHECK(len >= 44 || w == 0, "distributed checksum of a short page");
    uint32_t simple = os_file_calc_checksum_simple(p, len, 0);
    FUZZ_CHECK((simple & 0x80000000u) == 0, "simple checksum above 31 bits");
    uint32_t strict = os_file_calc_checksum_strict(p, len);
    FUZZ_CHECK((strict & 0x7FFF0000u) == 0 && (strict & 0x80000000u), "strict checksum form");
    return 0;
}
