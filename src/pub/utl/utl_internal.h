// Helpers shared by the runtime utilities.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/check.h"
#include "base/chars.h"

namespace wv
{

// Longest path in characters; a path buffer holds one more byte.
constexpr size_t kPathMax = 256;

// Splits the list [begin, end) at sep into slots of kPathMax + 1 bytes, as
// utl_path_arg_decode does, without touching the list itself. Blanks, tabs, CR
// and LF around the whole list are ignored.
WV_MUST_USE int32_t path_list_decode(const char *begin, const char *end, char sep, uint32_t max,
                                     int32_t exact, uint32_t *count_out, char *entries);

} // namespace wv
