// Binary values as big-endian integers and hexadecimal text, and base64.
#include <string.h>

#include "base/codec.h"
#include "wv/nbin.h"
#include "wv/num_text.h"

namespace
{

// The codes are returned as they stand; kEmpty is positive, so a caller testing only for a
// negative result reads an empty input as success.
constexpr int32_t kOverflow = -6102;
constexpr int32_t kTooLong = -6124;
constexpr int32_t kInvalidHex = -6147;
constexpr int32_t kInvalidParam = -6803;
constexpr int32_t kEmpty = 109;
// Upper bound on the hex digits nbin_from_char_ex takes after the prefix; a longer text fails
// before anything is written to the record.
constexpr uint32_t kMaxHexChars = 65534;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Either letter case is accepted; anything else gives -1, which convert_hex passes through
// unchanged.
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

// Reads the digits of a text that holds an odd count with its first digit
// alone, the rest in pairs; false at the first bad digit.
bool hex_to_bytes(const uint8_t *t, size_t m, uint8_t *out, size_t *count)
{
    size_t o = 0, i = 0;
    // For "1AB" (m = 3) this step writes 0x01 from the lone '1', and the loop then writes 0xAB, so
    // count ends at 2.
    if (m % 2 == 1) {
        const int v = hex_value(t[0]);
        if (v < 0)
            return false;
        out[o++] = static_cast<uint8_t>(v);
        i = 1;
    }
    // i + 1 < m keeps both reads inside the text; with m = 0 nothing is written and the call
    // succeeds with count 0.
    for (; i + 1 < m; i += 2) {
        const int hi = hex_value(t[i]);
        const int lo = hex_value(t[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[o++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    *count = o;
    return true;
}

// Three bytes to four characters through a table of the 4096 character
// pairs of 12 bits each.
struct Base64Pairs {
    char c[2 * 4096];
    // Built at compile time: entry i holds the characters for the upper and lower six bits of i,
    // so one 12-bit index yields two output characters.
    constexpr Base64Pairs() : c()
    {
        constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 4096; i++) {
            c[2 * i] = a[i >> 6];
            c[2 * i + 1] = a[i & 63];
        }
    }
};
constexpr Base64Pairs kB64Pairs;

} // namespace

extern "C" {

const char base64_charset[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any length n is taken, but only the last width bytes may be nonzero: bytes 00 00 01 02 with
// width 2 give 0x0102 = 258, while 00 01 01 02 fails with kOverflow. n = 0 gives 0.
WV_EXPORT int32_t nbin_to_int_by_ntype_len(const uint8_t *bytes, uint32_t n, uint32_t width,
                                           uint64_t *out)
{
    if (width < 1 || width > 8)
        return kInvalidParam;
    wv::ByteReader in(bytes, n);
    if (n > width) {
        const uint8_t *front = in.bytes(n - width);
        for (uint32_t i = 0; i < n - width; i++)
            if (front[i] != 0)
                return kOverflow;
    }
    uint64_t v = 0;
    // Leading zero bytes fold in as zeros, so v is the big-endian value of the last width bytes
    // and fits in 64 bits.
    while (in.left() > 0)
        v = v << 8 | in.u8();
    *out = v;
    return 0;
}

WV_EXPORT int32_t nbin_to_lint64(const uint8_t *bytes, uint32_t n, uint64_t *out)
{
    return nbin_to_int_by_ntype_len(bytes, n, 8, out);
}

// Writes exactly two uppercase characters and no terminator, e.g. 0x3C gives '3' then 'C'.
WV_EXPORT void convert_str(uint8_t byte, char *out)
{
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 15];
}

WV_EXPORT int16_t convert_hex(char c)
{
    return static_cast<int16_t>(hex_value(static_cast<uint8_t>(c)));
}

// out needs 2 * n + 1 bytes, plus 2 with a prefix; bytes 0A FF with a prefix give "0x0AFF". With n
// = 0 only the prefix and terminator are written, and the result is always 0.
WV_EXPORT int32_t nbin_to_char_ex(const uint8_t *bytes, uint32_t n, char *out, int32_t prefix)
{
    char *p = out;
    if (prefix != 0) {
        *p++ = '0';
        *p++ = 'x';
    }
    for (uint32_t i = 0; i < n; i++, p += 2)
        convert_str(bytes[i], p);
    *p = '\0';
    return 0;
}

WV_EXPORT int32_t nbin_to_char(const uint8_t *bytes, uint32_t n, char *out)
{
    return nbin_to_char_ex(bytes, n, out, 1);
}

WV_EXPORT int32_t nbin_to_char_without_ox(const uint8_t *bytes, uint32_t n, char *out)
{
    return nbin_to_char_ex(bytes, n, out, 0);
}

// record gets a native-order 4-byte count followed by the bytes. The first two characters are
// skipped unchecked when prefix is set, so "0x1AB" with m = 5 decodes "1AB" to 01 AB and stores a
// count of 2.
WV_EXPORT int32_t nbin_from_char_ex(const char *text, uint32_t m, uint8_t *record, int32_t prefix)
{
    wv::ByteReader in(reinterpret_cast<const uint8_t *>(text), text != nullptr ? m : 0);
    if (prefix != 0) {
        if (in.left() < 2)
            return kTooLong; // what is left after the prefix counts from below zero
        in.skip(2);
    }
    size_t rest = in.left();
    if (rest == 0) {
        const uint32_t zero = 0;
        memcpy(record, &zero, sizeof zero);
        return kEmpty;
    }
    if (rest > kMaxHexChars)
        return kTooLong;
    const uint8_t *digits = in.bytes(rest);
    rest = strnlen(reinterpret_cast<const char *>(digits), rest); // the text ends at a NUL
    // If a NUL comes first, rest becomes 0 and hex_to_bytes succeeds on nothing, so the call
    // returns 0 with a zero count rather than kEmpty.
    size_t count = 0;
    if (!hex_to_bytes(digits, rest, record + sizeof(uint32_t), &count))
        return kInvalidHex;
    const uint32_t len = static_cast<uint32_t>(count);
    memcpy(record, &len, sizeof len);
    return 0;
}

// A null text has length 0 and so fails the prefix test with kTooLong.
WV_EXPORT int32_t nbin_from_char(const char *text, uint8_t *record)
{
    const size_t m = text != nullptr ? strlen(text) : 0;
    if (m > UINT32_MAX)
        return kTooLong;
    return nbin_from_char_ex(text, static_cast<uint32_t>(m), record, 1);
}

// Unlike nbin_from_char_ex, no length header is written: the byte count goes to count, which stays
// 0 on failure. A prefix shorter than two characters is skipped whole and then yields kEmpty.
WV_EXPORT int32_t nbin_from_char_ex2(const char *text, uint32_t m, int32_t prefix, uint8_t *out,
                                     uint32_t ignored, uint32_t *count)
{
    (void)ignored;
    *count = 0;
    wv::ByteReader in(reinterpret_cast<const uint8_t *>(text), text != nullptr ? m : 0);
    if (prefix != 0)
        in.skip(in.left() < 2 ? in.left() : 2);
    const size_t rest = in.left();
    if (rest == 0)
        return kEmpty;
    size_t n = 0;
    if (!hex_to_bytes(in.bytes(rest), rest, out, &n))
        return kInvalidHex;
    *count = static_cast<uint32_t>(n);
    return 0;
}

WV_EXPORT uint32_t base64_encode(const uint8_t *bytes, uint32_t n, char *out, uint32_t room)
{
    // Four characters per started group of three bytes, computed in 64 bits so that n near
    // UINT32_MAX cannot wrap; room must also hold the NUL. n = 4 needs room 9. n = 0 writes only
    // the NUL and returns 0.
    const uint64_t need = (static_cast<uint64_t>(n) + 2) / 3 * 4;
    if (static_cast<uint64_t>(room) < need + 1)
        return 0;
    const uint8_t *p = bytes;
    const uint8_t *end = bytes + n / 3 * 3;
    char *o = out;
    for (; p != end; p += 3, o += 4) {
        // 4D 61 6E gives v = 0x4D616E and pair indices 0x4D6 and 0x16E, which produce "TW" and
        // "Fu".
        const uint32_t v =
            static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        memcpy(o, kB64Pairs.c + 2 * (v >> 12), 2);
        memcpy(o + 2, kB64Pairs.c + 2 * (v & 0xFFF), 2);
    }
    const uint32_t left = n % 3;
    if (left != 0) {
        // One leftover byte yields two characters and "=="; two leftover bytes yield three
        // characters and "=".
        const uint32_t v =
            static_cast<uint32_t>(p[0]) << 16 | (left == 2 ? static_cast<uint32_t>(p[1]) << 8 : 0);
        o[0] = base64_charset[v >> 18];
        o[1] = base64_charset[(v >> 12) & 63];
        o[2] = left == 2 ? base64_charset[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    *o = '\0';
    return static_cast<uint32_t>(need);
}

} // extern "C"
