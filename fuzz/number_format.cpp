// Fuzz target of the number format models. Input: a selector byte, then
// the bytes split at the first NUL into a format and a text. Selector 0
// compiles the format and writes a few values under it; 1 reads the text
// under the format (TO_NUMBER), and what reads writes back under the same
// format; 2 applies the text as an NLS parameter string, to a number format
// and as the NLS string of TO_CHAR for other types.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "wv/xdec_fmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0] % 3;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t cut = rest.find('\0');
    const std::string format = rest.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    if (format.size() > 200 || text.size() > 2000)
        return 0;
    const uint32_t flen = static_cast<uint32_t>(format.size());
    char out[NFMT_OUT_MAX];
    if (sel == 0) {
        for (const char *v : {"0", "-1.5", "123456.789", "9.995E-100", "-1E120", "255"}) {
            xdec x;
            if (xdec_from_char(&x, v, static_cast<uint32_t>(strlen(v))) != 0)
                continue;
            memset(out, 0, sizeof out);
            const int32_t rc =
                xdec_to_char_with_fmt(nullptr, &x, out, format.data(), flen, nullptr);
            FUZZ_CHECK(rc <= 0, "code %d", rc);
            if (rc == 0)
                FUZZ_CHECK(strlen(out) < NFMT_OUT_MAX, "text of %zu bytes", strlen(out));
        }
    } else if (sel == 1) {
        xdec x;
        const int32_t rc =
            char_to_dec_with_fmt(nullptr, text.data(), static_cast<uint16_t>(text.size()),
                                 format.data(), static_cast<uint16_t>(flen), &x, nullptr);
        if (rc == 0) {
            const int32_t wrc =
                xdec_to_char_with_fmt(nullptr, &x, out, format.data(), flen, nullptr);
            FUZZ_CHECK(wrc <= 0, "code %d", wrc);
        }
    } else {
        num_to_char_fmt f;
        num_to_char_fmt_init(&f);
        const int32_t rc =
            num_to_char_nls_str_parse(text.data(), static_cast<uint32_t>(text.size()), &f, 1);
        FUZZ_CHECK(rc == 0 || rc == -4038, "code %d", rc);
        FUZZ_CHECK(memchr(f.local_currency, 0, sizeof f.local_currency) != nullptr,
                   "currency unterminated");
        int32_t language = 7;
        char dec = '?';
        const int32_t orc =
            to_char_nls_parse(text.data(), static_cast<uint32_t>(text.size()), 1, &language, &dec);
        FUZZ_CHECK(orc == 0 || orc == -4038, "code %d", orc);
        FUZZ_CHECK(orc == 0 || (language == 7 && dec == '?'), "outputs written on failure");
        FUZZ_CHECK(language == 7 || language == 0 || language == 1, "language %d", language);
    }
    return 0;
}
