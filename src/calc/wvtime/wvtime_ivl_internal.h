// Helpers shared by the interval sources.
#pragma once

#include <stdint.h>

#include "wv/wvtime_ivl.h"

namespace ivl
{

// Kind 0-12 and leading precision 0-9: the only words that index tables.
bool word_ok(int32_t word);
// Total microseconds; 128 bits hold every int32 field set.
__int128 dt_total_us(const interval_dt *v);
// Sign normalisation and carries of a day-time sum by the result's kind;
// false when a field leaves int32.
bool dt_normalise(int64_t f[5], int32_t kind);
void dt_load(const interval_dt *v, int64_t f[5]);
void dt_store(interval_dt *out, const int64_t f[5]);

} // namespace ivl
