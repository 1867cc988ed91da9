// Helpers of the operating-system layer's tests: the event log of a halting
// child, saving and restoring the layer's process-wide records, and a wait
// for work done on another thread.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "os/os_internal.h"
#include "wv/elog.h"
#include "wv_child_log.h"
#include "wv_test.h"

#if defined(__SANITIZE_THREAD__)
#define OS_TEST_TSAN 1
#else
#define OS_TEST_TSAN 0
#endif

namespace ostest
{

using wvtest::ChildLog;

// Restores the layer's settings, callback table and memory records.
class OsStateGuard
{
  public:
    OsStateGuard()
        : var_(global_os_var), hook_(global_os_hook), mem_(global_os_mem_info),
          sys_(wv::os::g_mem_sys), create_(wv::os::g_thread_create), huge_mb_(os_mem_hugepage_size)
    {
    }
    ~OsStateGuard()
    {
        global_os_var = var_;
        global_os_hook = hook_;
        global_os_mem_info = mem_;
        wv::os::g_mem_sys = sys_;
        wv::os::g_thread_create = create_;
        os_mem_hugepage_size = huge_mb_;
    }

  private:
    global_os_var_t var_;
    global_os_hook_t hook_;
    os_mem_info_t mem_;
    wv::os::MemSys sys_;
    wv::os::ThreadCreateFn create_;
    uint32_t huge_mb_;
};

// The operating-system heap refuses requests above a size while set.
class BigAllocsFail
{
  public:
    explicit BigAllocsFail(size_t limit) : saved_(wv::os::g_mem_sys)
    {
        limit_ = limit;
        wv::os::g_mem_sys.alloc = [](size_t n) -> void * {
            return n > limit_ ? nullptr : malloc(n);
        };
    }
    ~BigAllocsFail() { wv::os::g_mem_sys = saved_; }

  private:
    static inline size_t limit_ = 0;
    wv::os::MemSys saved_;
};

// Waits until the flag is set, at most 10 s.
inline bool wait_for(const std::atomic<bool> &flag)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ostest
