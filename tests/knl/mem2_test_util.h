// Helpers of the block layer's and pools' tests: the event log of a halting
// child (shared with the operating-system layer's tests), the settings of the
// block checks restored after each test, and the dump file pointed into a
// temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../os/os_test_util.h"
#include "knl/mem2_internal.h"
#include "wv/mem2.h"

namespace mem2test
{

using ostest::ChildLog;

// Saves and restores the check settings, the callbacks and the dump path.
class Mem2StateGuard
{
  public:
    Mem2StateGuard()
        : magic_(g_mem2_magic_check), page_(g_mem2_page_size), buf_page_(g_buf_page_size),
          clear_(g_mem2_pool_clear_flag), extend_(g_mem2_pool_extend_mode),
          mem_hook_(global_mem_hook), mem2_hook_(g_mem2_hook), dump_(wv::mem2::g_dump_path)
    {
    }
    ~Mem2StateGuard()
    {
        g_mem2_magic_check = magic_;
        g_mem2_page_size = page_;
        g_buf_page_size = buf_page_;
        g_mem2_pool_clear_flag = clear_;
        g_mem2_pool_extend_mode = extend_;
        global_mem_hook = mem_hook_;
        g_mem2_hook = mem2_hook_;
        wv::mem2::g_dump_path = dump_;
    }

  private:
    uint32_t magic_, page_, buf_page_, clear_;
    uint8_t extend_;
    mem_hook_t mem_hook_;
    mem2_hook_t mem2_hook_;
    const char *dump_;
};

// Mode bits of a file, or -1 when it does not exist (links not followed).
inline int file_mode(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

inline bool is_regular(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace mem2test
