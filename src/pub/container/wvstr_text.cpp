// Small operations on NUL-terminated texts that sit beside the rope strings.
#include <string.h>

#include "wv/wvstr.h"

int32_t wv_substr(const char *text, int32_t pos, int32_t count, char *out)
{
    if (pos == 0 || count < 0 || text == nullptr || out == nullptr)
        return 0;
    // 64 bits: a position counted from the end of a long text must not wrap.
    int64_t len = static_cast<int64_t>(strlen(text));
    int64_t p = pos < 0 ? len + 1 + pos : pos;
    int64_t n = count == 0 ? len : count;
    if (p < 1 || len + 1 - p < n)
        return 0;
    memcpy(out, text + p - 1, static_cast<size_t>(n));
    out[n] = '\0';
    return 1;
}

char *wv_strcpy_1(char *dest, const char *src)
{
    if (dest != nullptr && src != nullptr)
        strcpy(dest, src);
    return dest;
}

int32_t wv_strcat_with_len(char *dest, const char *src, uint32_t cap)
{
    if (dest == nullptr || src == nullptr)
        return 0;
    size_t d = strlen(dest);
    size_t s = strlen(src);
    if (d + s + 2 >= cap)
        return 0;
    memcpy(dest + d, src, s + 1);
    return 1;
}
