// Hexadecimal text of binary values.
#include <string.h>

#include "wv/num_text.h"

namespace
{

constexpr int32_t kInvalidHex = -6147;

// -1 for a byte that is no hexadecimal digit.
int hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" {

// Reads pairs of hex digits into bytes, high digit first; a zero len takes the length from the
// NUL, and a null text gives zero bytes. On a bad digit it returns kInvalidHex, leaving the
// earlier bytes written and out_len unset.
WV_EXPORT int32_t nbin_from_char_low_with_len(const char *text, uint32_t len, uint8_t *out,
                                              uint32_t *out_len)
{
    size_t m = len;
    if (m == 0)
        m = text != nullptr ? strlen(text) : 0;
    // An odd last digit is ignored: "ABC" yields one byte, 0xAB.
    const size_t pairs = m / 2;
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    for (size_t i = 0; i < pairs; i++) {
        const int hi = hex_value(p[2 * i]);
        const int lo = hex_value(p[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return kInvalidHex;
        // For example, "3f" gives 3 << 4 | 15 = 0x3F.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint32_t>(pairs);
    return 0;
}

WV_EXPORT int32_t nbin_from_char_low(const char *text, uint8_t *out, uint32_t *out_len)
{
    return nbin_from_char_low_with_len(text, 0, out, out_len);
}

} // extern "C"
