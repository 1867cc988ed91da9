// Runs a test with the module's wall clock stopped at a chosen instant and
// restores the system clock afterwards.
#pragma once

#include <stdint.h>

#include "calc/wvtime/wvtime_internal.h"

class ClockGuard
{
  public:
    // Microseconds since 1970-01-01 00:00 UTC.
    explicit ClockGuard(int64_t usec) : saved_(wvt::g_wall_usec)
    {
        now_ = usec;
        wvt::g_wall_usec = [] { return now_; };
    }
    ~ClockGuard() { wvt::g_wall_usec = saved_; }
    ClockGuard(const ClockGuard &) = delete;
    ClockGuard &operator=(const ClockGuard &) = delete;

  private:
    static inline int64_t now_ = 0;
    int64_t (*saved_)(void);
};
