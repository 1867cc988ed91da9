// Helpers of the service-name file tests: a record freed on scope exit,
// fixture files in a temporary directory, and a text form of a whole record
// by which two readings are compared.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

#include "wpi/conf/conf_internal.h"
#include "wv/wv_svc_conf.h"
#include "wv_test.h"

namespace svcconf
{

// A record that is initialised on construction and destroyed on scope exit.
struct Conf {
    conf_global_conf c;
    Conf() { conf_init_global_conf(&c); }
    ~Conf() { conf_destroy_global_conf(&c); }
    Conf(const Conf &) = delete;
    Conf &operator=(const Conf &) = delete;
    conf_global_conf *operator->() { return &c; }
    const conf_svc_node *svc(const char *name) const
    {
        return conf_get_svc_node(&c.services, name);
    }
};

// Sets or clears an environment variable for one scope.
using EnvVar = wvtest::ScopedEnv;

// Points the reader's system directory at dir for one scope.
class SysDir
{
  public:
    explicit SysDir(std::string dir) : dir_(std::move(dir)), saved_(wv::conf::g_sys_dir)
    {
        wv::conf::g_sys_dir = dir_.c_str();
    }
    ~SysDir() { wv::conf::g_sys_dir = saved_; }
    SysDir(const SysDir &) = delete;
    SysDir &operator=(const SysDir &) = delete;

  private:
    std::string dir_;
    const char *saved_;
};

// Reads text as the file's content with the options (the file lies in
// memory); returns what the reader returned.
int32_t read_text(Conf &conf, const std::string &text, uint32_t options = CONF_OPT_WPI);

// Every field, list and service of a record as text, one item a line.
std::string dump(const conf_global_conf &c);
std::string dump_svc(const conf_svc_conf &s);

} // namespace svcconf
