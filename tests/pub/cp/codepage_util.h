// Helpers of the code-page tests: byte strings from hex, calls of any
// converter with exact-size heap buffers (so the sanitizers see any access
// past the input or the capacity), and the converters in one calling shape.
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "wv/wv_codepage.h"

namespace cptest
{

// "B0 A1" or "B0A1" -> bytes; "u:D83D DE00" -> UTF-16 units in host order.
inline std::string bytes(const std::string &hex)
{
    std::string out;
    if (hex.rfind("u:", 0) == 0) {
        size_t i = 2;
        while (i < hex.size()) {
            while (i < hex.size() && hex[i] == ' ')
                i++;
            if (i >= hex.size())
                break;
            uint16_t u = uint16_t(std::stoul(hex.substr(i, 4), nullptr, 16));
            out.append(reinterpret_cast<const char *>(&u), 2);
            i += 4;
        }
        return out;
    }
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += char(std::stoul(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string hex(const std::string &b)
{
    static const char *d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Every converter in one shape: (src, len, id, dst, cap, chars, consumed, written).
using Fn = int32_t (*)(const char *, int64_t, int32_t, char *, int64_t, uint64_t *, int64_t *,
                       int64_t *);

#define CPTEST_NOID(name, fn)                                                                      \
    inline int32_t name(const char *s, int64_t n, int32_t, char *d, int64_t c, uint64_t *a,        \
                        int64_t *b, int64_t *e)                                                    \
    {                                                                                              \
        return fn(s, n, d, c, a, b, e);                                                            \
    }
CPTEST_NOID(gbk2gb, wv_GbkToGb18030)
CPTEST_NOID(gbk2gb_ex, wv_GbkToGb18030_ex)
CPTEST_NOID(gb2gbk, wv_Gb18030ToGbk)
CPTEST_NOID(gb2gbk_ex, wv_Gb18030ToGbk_ex)
CPTEST_NOID(u8u16, utf8_to_utf16)
CPTEST_NOID(u16u8, utf16_to_utf8)
CPTEST_NOID(l1u16, iso8859_1_to_utf16)
CPTEST_NOID(u16l1, utf16_to_iso8859_1)
CPTEST_NOID(tisu16, tis620_to_utf16)
CPTEST_NOID(u16tis, utf16_to_tis620)
#undef CPTEST_NOID

inline int32_t l2u16(const char *s, int64_t n, int32_t id, char *d, int64_t c, uint64_t *a,
                     int64_t *b, int64_t *e)
{
    return wv_LocalToUtf16(s, n, id, d, c, a, b, e);
}
inline int32_t u162l(const char *s, int64_t n, int32_t id, char *d, int64_t c, uint64_t *a,
                     int64_t *b, int64_t *e)
{
    return wv_Utf16ToLocal(s, n, id, d, c, a, b, e);
}

struct Res {
    int32_t rc;
    uint64_t nch;
    int64_t used;
    int64_t written;
    std::string out;
};

// Calls fn with the input in a heap block of exactly its size and an output
// block of exactly cap bytes.
inline Res call(Fn fn, int32_t id, const std::string &in, int64_t cap)
{
    std::unique_ptr<char[]> src(new char[in.size() ? in.size() : 1]);
    memcpy(src.get(), in.data(), in.size());
    std::unique_ptr<char[]> dst(new char[cap > 0 ? size_t(cap) : 1]);
    Res r{0, 12345, 12345, 12345, {}};
    r.rc = fn(src.get(), int64_t(in.size()), id, dst.get(), cap, &r.nch, &r.used, &r.written);
    if (r.written >= 0 && r.written <= cap)
        r.out.assign(dst.get(), size_t(r.written));
    return r;
}

// Converts the whole input with a large buffer; the output, or the result code
// in text form when it is not 0.
inline std::string conv(Fn fn, int32_t id, const std::string &in)
{
    Res r = call(fn, id, in, int64_t(in.size()) * 4 + 16);
    if (r.rc != 0)
        return "rc=" + std::to_string(r.rc);
    return r.out;
}

} // namespace cptest
