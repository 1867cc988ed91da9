// Fuzz target of the text rendering of bind-data forms. Byte 0 picks the
// type code (modulo 116: the bind-data history's codes and some beyond),
// the rest is the form. Promises: a code of 0 or below, a text within its
// bound and ending in a NUL, and nothing written past the bound.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_check.h"
#include "wv/dop_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    const uint16_t code = data[0] % 116;
    std::vector<uint8_t> form(data + 1, data + size);
    const uint8_t none = 0;
    const uint8_t *src = form.empty() ? &none : form.data();
    const uint32_t max = DOP_BP_TEXT_MAX(form.size());
    std::vector<char> text(max + 8, '#');
    uint32_t text_len = 7, blank = 7;
    int32_t rc =
        dop_data_unpack_for_bp(nullptr, nullptr, src, code, static_cast<uint32_t>(form.size()),
                               text.data(), &text_len, &blank);
    FUZZ_CHECK(rc <= 0, "code %d", rc);
    FUZZ_CHECK(text_len < max, "text %u, bound %u", text_len, max);
    FUZZ_CHECK(text[text_len] == '\0', "text not ended");
    for (size_t i = max; i < text.size(); ++i)
        FUZZ_CHECK(text[i] == '#', "written past the bound at %zu", i);
    return 0;
}
