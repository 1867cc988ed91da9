// Runs a test under a chosen local time zone and restores the process's.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

class TzGuard
{
  public:
    explicit TzGuard(const char *tz)
    {
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzGuard()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};
