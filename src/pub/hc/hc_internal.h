// What the two halves of the hash support share.
#pragma once

#include <stdint.h>

#include "wv/hc.h"

namespace wv::hc
{

constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kInternal = -543;

// The event-log line of an impossible argument, then -543.
int32_t internal_error(const char *fn, int line);

bool carries_keys(uint16_t kind);

// A key column of a key entry: the computed-key batch's column for a
// flagged entry, else the side batch's; null when it does not exist.
const bdta3_col *key_col(const hc_join_op *op, const bdta3 *side, const hc_key_entry &e);

} // namespace wv::hc
