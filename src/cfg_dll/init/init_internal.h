// The derivation steps of the creation settings that make no directory, for
// the validation and its tests.
#pragma once

#include <stdint.h>

#include "wv/init_ctl_cfg.h"

namespace wv::init
{

// The data-file defaults of the validation (system, roll, main, huge).
int32_t derive_files(init_ctl_cfg *cfg, char *msg);
// The two log names of a node with none given; -1 when one is too long.
int32_t derive_log_names(init_ctl_cfg *cfg, int32_t node, char *msg);

} // namespace wv::init
