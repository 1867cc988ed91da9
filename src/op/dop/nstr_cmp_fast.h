// The bytewise compare of two strings of one length and one blank count,
// which decides without the general walk; shared by the cell compares and
// the typed comparators so that both give the same answer.
#pragma once

#include <string.h>

#include "base/codec.h"
#include "wv/dop_data.h"
#include "wv/mbs.h"

namespace wv::dop
{

// True with *r set when flags ask for a bytewise compare and a and b have
// the same stored length and blank count; false when the general compare
// must decide.
inline bool nstr_cmp_fast(const nstr *a, const nstr *b, uint16_t flags, int32_t *r)
{
    uint32_t n = a->len;
    if ((flags & WV_MBS_CMP_FLAG_CS) == 0 || n != b->len || a->n_blank != b->n_blank)
        return false;
    if (n - 8 <= 8) {
        uint64_t x = wv::load_be64(a->data);
        uint64_t y = wv::load_be64(b->data);
        if (x == y) {
            x = wv::load_be64(a->data + n - 8);
            y = wv::load_be64(b->data + n - 8);
        }
        *r = x == y ? 0 : (x < y ? -1 : 1);
        return true;
    }
    int c = n == 0 ? 0 : memcmp(a->data, b->data, n);
    *r = (c > 0) - (c < 0);
    return true;
}

} // namespace wv::dop
