/*
 * Reads CLOCK_MONOTONIC and gives it as a timespec, as whole milliseconds or nanoseconds, or moved
 * forward by a count of milliseconds.
 */
#include "base/clock.h"

namespace wv
{

timespec mono_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

int64_t mono_ms()
{
    timespec ts = mono_now();
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t mono_ns()
{
    timespec ts = mono_now();
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

timespec timespec_after(timespec from, uint32_t ms)
{
    from.tv_sec += static_cast<time_t>(ms / 1000);
    from.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Both parts are under a second, so one carry suffices: 900 ms held plus 300 ms added makes
    // 1.2e9 ns, kept as one more second and 200000000.
    if (from.tv_nsec >= 1000000000L) {
        from.tv_sec += 1;
        from.tv_nsec -= 1000000000L;
    }
    return from;
}

} // namespace wv
