// The path registries of the control file and the temporary control file,
// shared by the sources of this module.
#pragma once

#include <stdint.h>

#include "wv/ctl.h"

int32_t ctl_reg_exist(const ctl_sys *reg, const char *path);
void ctl_reg_add(ctl_sys *reg, const char *path, int32_t force);
void ctl_reg_drop(ctl_sys *reg, ctl_path_node *n);
// Pruning never deletes a path either registry holds.
bool ctl_reg_registered_anywhere(const char *path);
ctl_sys *ctl_reg_temp(void);
void ctl_reg_temp_init(void);
void ctl_reg_temp_destroy(void);
// The code of the halts of get and flush: -1 while the storage-manager
// client is connected, else 0.
int32_t ctl_reg_halt_code(void);
// Points the parameter store's control-file entries at this module.
void ctl_internal_register_with_ini(void);
