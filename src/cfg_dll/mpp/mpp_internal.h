// What the sources of the MPP configuration share: the one process-wide
// record, the console-and-log report, and small name helpers.
#pragma once

#include <stdint.h>

#include <string>

#include "wv/ini_other.h"
#include "wv/mpp_cfg.h"
#include "wv/wv_base.h"

namespace wv::mpp
{

extern mpp_cfg_sys_t g_sys;

// Standard error and, with log, the event log at ERROR.

bool same_name(const char *a, const char *b);
void upper_copy(char *dst, const char *src, size_t cap);
// The records in use of cfg, in index order.
uint32_t sites_in_use(const mpp_cfg_sys_t *cfg);
// The process's own instance name (INSTANCE_NAME), never null.
const char *own_instance(void);
// Points the parameter store and the common reader at this module.
void register_with_ini(void);
// Working sites of cfg in configuration order (status 0), at most 1024.
uint32_t working_sites(const mpp_cfg_sys_t *cfg, uint16_t *out);
// Writes wvmpp.ctl; replaced tells whether the file now holds what was
// written (also after a failure past the rename), else it holds the old one.
int32_t ctl_write(const char *path, const mpp_cfg_sys_t *cfg, bool *replaced);
// The same for the process's configuration into dir (null: the default).
int32_t ctl_flush(const char *dir, bool *replaced);

} // namespace wv::mpp
