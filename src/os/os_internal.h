// Operating-system layer internals shared between its source files and tests.
#pragma once

#include "wv/os_hook.h"

extern "C" {
// The control-group CPU figure over three named files; the exported entry
// passes the cgroup v1 paths.
int32_t cpu_get_in_containered_low(const char *cpuset_path, const char *period_path,
                                   const char *quota_path);
}
