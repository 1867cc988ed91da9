// Where a text may be cut: the code pages' character boundaries.
#include "pub/cp/cp_fit.h"

#include "wv/wv_codepage.h"

namespace wv
{

size_t fit_chars(const char *text, size_t len, size_t limit, int32_t cp)
{
    if (len <= limit)
        return len;
    if (pg_check_encoding(cp) == 0)
        return limit;
    size_t pos = 0;
    while (pos < limit) {
        int32_t n = encoding_mblen(cp, text, static_cast<int64_t>(pos), static_cast<int64_t>(len));
        if (n <= 0)
            n = 1;
        if (pos + static_cast<size_t>(n) > limit)
            break;
        pos += static_cast<size_t>(n);
    }
    return pos;
}

} // namespace wv
