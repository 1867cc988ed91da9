// A module's mutex made on first use and kept for the process, and a guard
// holding a mutex for a scope. The mutex outlives every teardown, so a caller
// racing a module's destroy never enters a freed one.
#pragma once

#include <stdint.h>

#include <mutex>

#include "wv/os_mutex.h"

namespace wv
{

inline os_mutex2 *mutex_made_once(std::once_flag &once, os_mutex2 *m, uint16_t level)
{
    std::call_once(once, [m, level] {
        os_mutex2_create(m);
        os_mutex2_set_level(m, level);
    });
    return m;
}

class MutexGuard
{
  public:
    explicit MutexGuard(os_mutex2 *m) : m_(m) { os_mutex2_enter(m_); }
    ~MutexGuard() { os_mutex2_exit(m_); }
    MutexGuard(const MutexGuard &) = delete;
    MutexGuard &operator=(const MutexGuard &) = delete;

  private:
    os_mutex2 *m_;
};

} // namespace wv
