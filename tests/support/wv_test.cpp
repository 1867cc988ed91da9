#include "wv_test.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wvtest
{

TempDir::TempDir()
{
    char tmpl[] = "/tmp/wvtest.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace wvtest

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace wvtest
{

void expect_exported(std::initializer_list<const char *> names)
{
    void *h = dlopen(shared_library_path(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char *n : names)
        EXPECT_NE(dlsym(h, n), nullptr) << n << " is not exported";
    dlclose(h);
}

} // namespace wvtest

namespace wvtest
{

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
    if (const char *v = getenv(name))
        old_ = v;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace wvtest
