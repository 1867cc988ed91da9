// The payload compares that the batch sorts (over raw cells) and the typed
// comparators (over values) share, so that both order every type alike.
#pragma once

#include <math.h>
#include <string.h>

#include "wv/dop_data.h"
#include "wv/nstr.h"

namespace wv::dta
{

template <typename T> inline T load_as(const void *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline int32_t cmp3(T a, T b)
{
    return (a > b) - (a < b);
}

// NaN after every number and equal to NaN; -0.0 equals 0.0.
template <typename T> inline int32_t cmp_float(T a, T b)
{
    bool na = isnan(a), nb = isnan(b);
    if (na || nb) [[unlikely]]
        return na && nb ? 0 : (na ? 1 : -1);
    return cmp3(a, b);
}

// The host's LOB compare (slot 15), or its JSON compare (slot 25) when json
// is set, of two cells; the slot's result in *result (-1, 0, 1) and 0, or
// a negative code: the host's, or -543 when there is no host record (LOBs)
// or no slot. Nothing is pushed here.
int32_t host_lob_cmp(sess_ctx *ctx, const nstr *a, const nstr *b, bool json, int32_t is_text,
                     int32_t *result);

} // namespace wv::dta
