// The registry library's process-wide state on mirrored copies, shared by
// the open, the copy I/O and the queries.
#pragma once

#include <stdint.h>

#include "wv/os_file.h"
#include "wv/os_mutex.h"
#include "wv/rt_memobj.h"
#include "wcr_dll/wcr_query.h"
#include "wv/wcr3.h"

namespace wv::wcr3
{

struct State {
    os_mutex2 lock;
    bool lock_made;
    rt_memobj *mo;
    uint32_t version; // 0x3001, or the old disk's 4099 / 4100
    uint8_t *image;   // 4 KiB-aligned, 0x401000 bytes
    uint16_t n_copy;
    uint32_t set_version;
    char path[WCR3_MAX_COPIES][WCR_PATH_SIZE];
    os_file_handle handle[WCR3_MAX_COPIES];
    uint64_t offset[WCR3_MAX_COPIES];
    uint16_t copy_index[WCR3_MAX_COPIES];
    uint16_t n_group;
    uint16_t own_group;
    uint16_t own_ep;
    uint32_t unit;
    uint32_t cmd_flag;
    uint32_t load_timeout_ms;
    uint32_t open;
    uint16_t mode;
};
extern State g;

inline bool old_layout()
{
    return g.version <= 0x3000;
}

constexpr int32_t kChecksum = -13217;
using wv::wcr::kBadEp;
using wv::wcr::kBadGroup;
constexpr uint32_t kLoadTimeoutMs = 60000;

} // namespace wv::wcr3
