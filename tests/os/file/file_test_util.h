// Fixtures of the file-layer tests: an enabled event log in a temporary
// directory, the stand-in storage clients and the layer's settings restored
// after each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../../pub/elog/elog_fixture.h"
#include "fake_storage.h"
#include "wv/os_file.h"
#include "wv/os_hook.h"

namespace filetest
{

class FileFixture : public elogtest::ElogFixture
{
  protected:
    void SetUp() override
    {
        ElogFixture::SetUp();
        saved_var_ = global_os_var;
        saved_hook_ = global_os_hook;
        enable();
        root_ = dir_.file("data");
        mkdir(root_.c_str(), 0700);
        fake::install(dir_.file("store"));
    }
    void TearDown() override
    {
        fake::uninstall();
        global_os_var = saved_var_;
        global_os_hook = saved_hook_;
        ElogFixture::TearDown();
    }
    // True when some line of the log holds text.
    bool logged(const std::string &text) const
    {
        return read_log().find(text) != std::string::npos;
    }
    std::string local(const std::string &name) const { return root_ + "/" + name; }

    std::string root_;
    global_os_var_t saved_var_;
    global_os_hook_t saved_hook_;
};

// The three back-ends that hold directories, as paths the layer is given and
// the places the stand-ins keep them.
enum class Backend { local, asm_, wfs };

inline const char *backend_name(Backend b)
{
    return b == Backend::local ? "local" : b == Backend::asm_ ? "asm" : "wfs";
}

} // namespace filetest
