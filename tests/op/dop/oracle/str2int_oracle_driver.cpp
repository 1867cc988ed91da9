// Reads "<form> <decimal character as hex> <text as hex>" lines and prints
// "<code> <value>" for each: the forms are l (the fast path), s (with the
// caller's decimal character), b (blanks and tabs around), d (truncating;
// the value and its sign character), t (text to double, printed exactly).
#include <stdio.h>
#include <string.h>

#include <string>

#include "wv/str2int.h"

namespace
{

std::string unhex(const char *h)
{
    std::string s;
    for (size_t i = 0; h[i] != '\0' && h[i + 1] != '\0'; i += 2) {
        unsigned v = 0;
        sscanf(h + i, "%2x", &v);
        s.push_back(static_cast<char>(v));
    }
    return s;
}

} // namespace

int main()
{
    static char line[1 << 20];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        char form[4] = {};
        char dec_hex[4] = {};
        static char text_hex[1 << 20];
        text_hex[0] = '\0';
        if (sscanf(line, "%3s %3s %s", form, dec_hex, text_hex) < 2)
            continue;
        if (strcmp(text_hex, "-") == 0)
            text_hex[0] = '\0';
        std::string t = unhex(text_hex);
        char dec = static_cast<char>(strtol(dec_hex, nullptr, 16));
        auto n = static_cast<uint32_t>(t.size());
        // A copy of exactly the text's bytes: nothing may be read past it.
        std::string exact(t);
        const char *p = exact.data();
        int64_t v = 0;
        int32_t rc = 0;
        switch (form[0]) {
        case 'l':
            rc = str2int64_low(p, n, dec, &v);
            printf("%d %lld\n", rc, static_cast<long long>(v));
            break;
        case 's':
            rc = str2int64_with_nls(p, n, dec, &v);
            printf("%d %lld\n", rc, static_cast<long long>(v));
            break;
        case 'b':
            rc = str2int64_with_blank(p, n, dec, &v);
            printf("%d %lld\n", rc, static_cast<long long>(v));
            break;
        case 'd': {
            char sign = '?';
            rc = str2int64_directly(p, n, dec, &v, &sign);
            printf("%d %lld %c\n", rc, static_cast<long long>(v), sign);
            break;
        }
        case 't': {
            double x = -1;
            rc = nstr_to_digit(p, n, &x);
            printf("%d %a\n", rc, x);
            break;
        }
        default:
            printf("? 0\n");
        }
    }
    return 0;
}
