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
#include "wv_test.h"

#if defined(__SANITIZE_THREAD__)
#define OS_TEST_TSAN 1
#else
#define OS_TEST_TSAN 0
#endif

namespace ostest
{

// The event log of a child that halts: the child enables the log through the
// host set-up calls with the log path in a temporary directory; the parent
// reads the lines afterwards.
class ChildLog
{
  public:
    ChildLog()
    {
        mkdir(dir_.file("bin").c_str(), 0755);
        mkdir(dir_.file("log").c_str(), 0755);
        exe_ = dir_.file("bin/prog");
    }

    // Runs in the child, before the statement that halts.
    void enable() const
    {
        exe_path() = exe_;
        elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &ChildLog::exe_hook, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
        elog_dll_var_init(1, 0, "prog", "INST", 42, 0);
    }

    // Every line of the log files the child wrote.
    std::string text() const
    {
        std::string all;
        DIR *d = opendir(dir_.file("log").c_str());
        if (d == nullptr)
            return all;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                all += wvtest::read_file(dir_.file("log/" + name));
        }
        closedir(d);
        return all;
    }

    // Whether a line of the level ends with the message after the header.
    bool has(const char *level, const std::string &message) const
    {
        std::string want_level = std::string("[") + level + "]";
        std::string t = text();
        size_t start = 0;
        while (start < t.size()) {
            size_t nl = t.find('\n', start);
            std::string line = t.substr(start, nl == std::string::npos ? nl : nl - start);
            size_t body = line.find("  ");
            if (line.find(want_level) != std::string::npos && body != std::string::npos &&
                line.substr(body + 2) == message)
                return true;
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        return false;
    }

  private:
    static std::string &exe_path()
    {
        static std::string path;
        return path;
    }
    static int32_t exe_hook(char *path)
    {
        const std::string &p = exe_path();
        if (p.size() >= ELOG_EXE_PATH_SIZE)
            return 0;
        memcpy(path, p.c_str(), p.size() + 1);
        return 1;
    }

    wvtest::TempDir dir_;
    std::string exe_;
};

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
