// Fuzz target of the two text decompressors of stored fields. Input: a
// selector byte (bit 0: the 6-bit form, else the word form), then the
// stored bytes. Promises: the result is 0 or the error code, nothing is
// written past the bound the header gives, the out length never exceeds
// it; the 6-bit compressor reproduces any text that expanded cleanly, and
// the input taken as text survives a 6-bit round trip.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/dta_cpr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    const bool six = (data[0] & 1) != 0;
    const std::vector<uint8_t> src(data + 1, data + size);
    const auto len = static_cast<uint32_t>(src.size());
    const uint32_t bound = six ? DTA_DECPR_6BIT_BOUND(len) : DTA_DECPR_WORDS_BOUND(len);
    // Exactly the bound: the sanitizer sees a byte written past it.
    std::vector<uint8_t> out(bound);
    uint16_t n = 0;
    const int32_t rc = dta_decompress(src.data(), len, out.data(), &n,
                                      six ? DTA_CPR_FORM_6BIT : DTA_CPR_FORM_WORDS);
    FUZZ_CHECK(rc == 0 || rc == DTA_CPR_ERR, "result %d", rc);
    FUZZ_CHECK(n <= bound, "out length %u beyond the bound %u", n, bound);

    if (six && rc == 0) {
        std::vector<uint8_t> again(DTA_CPR_6BIT_BOUND(n) + 1);
        uint16_t m = 0;
        int16_t form = -1;
        dta_compress(out.data(), n, again.data(), &m, &form);
        FUZZ_CHECK(form == DTA_CPR_FORM_6BIT, "form %d", form);
        std::vector<uint8_t> back(DTA_DECPR_6BIT_BOUND(m));
        uint16_t k = 0;
        FUZZ_CHECK(dta_decompress(again.data(), m, back.data(), &k, DTA_CPR_FORM_6BIT) == 0,
                   "own form refused");
        FUZZ_CHECK(k == n && memcmp(back.data(), out.data(), n) == 0, "round trip changed text");
    }

    std::vector<uint8_t> form6(DTA_CPR_6BIT_BOUND(len) + 1);
    uint16_t m = 0;
    int16_t form = -1;
    dta_compress(src.data(), len, form6.data(), &m, &form);
    FUZZ_CHECK(form == DTA_CPR_FORM_6BIT, "form %d", form);
    FUZZ_CHECK(m <= DTA_CPR_6BIT_BOUND(len), "compressed length %u", m);
    std::vector<uint8_t> back(DTA_DECPR_6BIT_BOUND(m));
    uint16_t k = 0;
    FUZZ_CHECK(dta_decompress(form6.data(), m, back.data(), &k, DTA_CPR_FORM_6BIT) == 0,
               "own form refused");
    FUZZ_CHECK(k == len && (len == 0 || memcmp(back.data(), src.data(), len) == 0),
               "round trip changed %u bytes into %u", len, k);
    return 0;
}
