// Fuzz target of the number-text parsers that the fetch road calls on text
// from the server. Input: a byte choosing the decimal character ('.' or ','),
// the text. The fast path must agree with a model built on std::from_chars
// wherever the text is a plain integer with an optional fraction, and every
// form must keep its promises on any text.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <charconv>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wv/str2int.h"

namespace
{

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Blanks, [sign] digits [dec digits]: (code, value) by from_chars on the
// integer part and the first fraction digit; false when the text has
// another shape.
bool model(const std::string &t, char dec, int32_t *rc, int64_t *v)
{
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        neg = t[i++] == '-';
    size_t d0 = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    size_t d1 = i;
    size_t f0 = d1, f1 = d1;
    if (i < t.size() && t[i] == dec) {
        f0 = ++i;
        while (i < t.size() && is_digit(t[i]))
            ++i;
        f1 = i;
    }
    if (i != t.size() || d1 == d0)
        return false;
    std::string digits = (neg ? "-" : "") + t.substr(d0, d1 - d0);
    int64_t x = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    if (r.ec == std::errc::result_out_of_range) {
        *rc = -6102;
        *v = 0;
        return true;
    }
    if (f1 > f0 && t[f0] >= '5') {
        if (x == (neg ? INT64_MIN : INT64_MAX)) {
            *rc = -6102;
            *v = 0;
            return true;
        }
        x += neg ? -1 : 1;
    }
    *rc = 0;
    *v = x;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    char dec = (data[0] & 1) != 0 ? ',' : '.';
    // An exact-size copy, so that a read past the text is caught.
    std::vector<char> buf(data + 1, data + size);
    const char *p = buf.empty() ? "" : buf.data();
    auto n = static_cast<uint32_t>(buf.size());
    std::string t(p, n);

    int64_t v = 7;
    int32_t rc = str2int64_low(p, n, dec, &v);
    FUZZ_CHECK(rc == 0 || rc == 100 || rc == -6128 || rc == -6102, "fast path code %d", rc);
    FUZZ_CHECK(rc == 0 || v == 0, "a failure left a value");
    int32_t mrc = 0;
    int64_t mv = 0;
    if (model(t, dec, &mrc, &mv)) {
        FUZZ_CHECK(rc == mrc, "fast path %d, model %d", rc, mrc);
        FUZZ_CHECK(v == mv, "fast path %lld, model %lld", static_cast<long long>(v),
                   static_cast<long long>(mv));
    }

    int64_t w = 7;
    int32_t rc2 = str2int64_with_nls(p, n, dec, &w);
    FUZZ_CHECK(rc2 <= 0, "full form gave %d", rc2);
    if (rc != 100)
        FUZZ_CHECK(rc2 == rc && w == v, "the full form strays from the fast path");
    (void)str2int64_with_blank(p, n, dec, &w);

    char sign = '?';
    int32_t rc3 = str2int64_directly(p, n, dec, &w, &sign);
    FUZZ_CHECK(sign == '+' || sign == '-', "sign character %d", sign);
    if (rc3 == 0 || rc3 == 114)
        FUZZ_CHECK(w == 0 || (w < 0) == (sign == '-'), "value and sign disagree");
    else
        FUZZ_CHECK(w == 0, "a failure left a value");
    if (rc == 0 && rc3 != 114 && rc3 == 0)
        FUZZ_CHECK(w == v, "truncating and rounding forms disagree on an integer");

    double x = 0;
    int32_t rc4 = nstr_to_digit(p, n, &x);
    FUZZ_CHECK(rc4 == 0 || rc4 == 109 || rc4 == -6128 || rc4 == -6102, "to digit %d", rc4);
    FUZZ_CHECK(rc4 == 0 ? isfinite(x) : x == 0, "to digit value");
    return 0;
}
