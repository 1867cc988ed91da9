// The monotonic clock every time-out and interval of the library is measured on.
#pragma once

#include <stdint.h>
#include <time.h>

namespace wv
{

timespec mono_now();
int64_t mono_ms();
int64_t mono_ns();

// The point ms milliseconds after from, normalised.
timespec timespec_after(timespec from, uint32_t ms);

} // namespace wv
