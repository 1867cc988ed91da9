// The services of the cluster and tool configuration files that the parameter
// module calls. Until those modules exist the table answers as an
// unconfigured system (no RAFT destinations, no archive, no companion files);
// tests fill it with doubles.
#pragma once

#include <stdint.h>

#include "wv/wv_base.h"

struct ini_ext_table {
    // RAFT archive destinations configured.
    uint32_t (*arch_raft_cnt)(void);
    // Archive destinations of a kind that needs the mail system.
    uint32_t (*arch_remote_cnt)(void);
};

extern ini_ext_table ini_ext;
