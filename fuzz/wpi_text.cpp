// Fuzz target of the call interface's text readers: an application's text as
// decimal into a numeric structure and back, hexadecimal text into bytes and
// back, and the character-aware copies and counts in a code page. The text
// sits in a buffer of exactly its length, so a read past it is caught.
// Input: precision, scale, code-page id, destination size, then the text.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "base/codec.h"
#include "fuzz_check.h"
#include "wpi/core/wpi_pub.h"
#include "wv/wpi_err.h"

namespace
{

void numeric(const char *text, int64_t len, uint8_t prec, int8_t scale)
{
    wpi_numeric_struct n{};
    n.precision = prec;
    n.scale = scale;
    if (wpi_string_to_numeric(text, len, &n) != 70000) {
        return;
    }
    FUZZ_CHECK(n.precision >= 1 && n.precision <= 38, "precision %d", n.precision);
    char out[WPI_NUMERIC_TEXT_SIZE];
    FUZZ_CHECK(wpi_numeric_to_string(&n, out) == 70000, "%s", "accepted value not written");
    FUZZ_CHECK(strlen(out) < sizeof out, "%s", "numeric text too long");
    // The written text reads back to the same structure.
    wpi_numeric_struct back{};
    back.precision = n.precision;
    back.scale = n.scale;
    FUZZ_CHECK(wpi_string_to_numeric(out, WPI_NTS, &back) == 70000, "'%s' refused", out);
    FUZZ_CHECK(back.sign == n.sign || strspn(out, "-0.") == strlen(out), "sign of '%s'", out);
    FUZZ_CHECK(memcmp(back.val, n.val, sizeof n.val) == 0, "magnitude of '%s'", out);
}

void hex(const char *text, int64_t len, int64_t size)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(size) + 1]);
    int64_t written = -1;
    int32_t rc = wpi_char_to_binary(text, len, out.get(), size, &written);
    FUZZ_CHECK(rc == 70000 || rc == 70004 || rc == WPI_ERR_ILLEGAL_CHAR, "result %d", rc);
    FUZZ_CHECK(written >= 0 && written <= size, "written %lld of %lld", (long long)written,
               (long long)size);
    if (rc != 70000) {
        return;
    }
    std::string back(size_t(written) * 2 + 1, '\0');
    int64_t chars = 0;
    FUZZ_CHECK(wpi_binary_to_char(out.get(), written, back.data(), int64_t(back.size()), 1,
                                  &chars) == 70000 ||
                   written == 0,
               "%s", "bytes not written back");
}

void chars(const char *text, int64_t len, int32_t code_page, int64_t size)
{
    std::unique_ptr<char[]> dst(new char[size_t(size) + 1]);
    for (int32_t term : {0, 1}) {
        int32_t rc = 0;
        const char *next = nullptr;
        int64_t copied = 0;
        int64_t n =
            wpi_strcpy_n_chars(dst.get(), size, text, len, 0, code_page, term, &rc, &next, &copied);
        FUZZ_CHECK(n >= 0 && n <= (term ? size - 1 : size) + (size == 0 ? 1 : 0), "copied %lld",
                   (long long)n);
        FUZZ_CHECK(next == text + n, "%s", "next source");
        FUZZ_CHECK(rc == 70000 || rc == 70004 || rc == WPI_ERR_STRING_INCOMPLETE, "result %d", rc);
        int64_t count = 0, bytes = 0;
        wpi_cacl_chars(text, n, code_page, &count, &bytes);
        FUZZ_CHECK(count == copied && bytes == n, "%s", "copy and count disagree");
    }
    int64_t count = 0, bytes = 0;
    int32_t rc = wpi_cacl_chars(text, len, code_page, &count, &bytes);
    FUZZ_CHECK(bytes <= len && (rc == 70000) == (bytes == len), "%s", "count of the whole text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wv::ByteReader r(data, size);
    uint8_t prec = r.u8();
    int8_t scale = r.i8();
    int32_t code_page = r.u8() % 14;
    int64_t dst_size = r.u8() % 64;
    if (r.failed()) {
        return 0;
    }
    size_t len = r.left();
    std::unique_ptr<char[]> text(new char[len]);
    r.copy(text.get(), len);
    numeric(text.get(), int64_t(len), uint8_t(prec % 40), scale);
    hex(text.get(), int64_t(len), dst_size);
    chars(text.get(), int64_t(len), code_page, dst_size);
    return 0;
}
