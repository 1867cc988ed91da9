// The name of the comparator a key field was given, for the layout tests and
// diagnosis prints: the installed functions are wrappers of the key shape,
// so their identity is told by name.
#pragma once

#include "wv/tuple4.h"

namespace wv::tuple4k
{

// "" for null; "?" for a function that is none of the key comparators.
const char *cmp_name(tuple4_key_cmp_fn fn);

} // namespace wv::tuple4k
