// Pieces of the compression wrapper shared by its loader, its one-shot calls
// and its stream layer.
#pragma once

#include "wv/cpr.h"

namespace wv::cpr
{

// The file names one library is opened by: the development name first, then
// the run-time name that an installation without development files has.
struct LibNames {
    const char *plain;
    const char *versioned;
};

// The names cpr_dll_init tries; the tests point them at names that do not
// exist to see a machine without the library.
extern LibNames g_zlib_names;
extern LibNames g_snappy_names;

// The handles are published after the entry points they guard, so a reader
// on another thread that sees a handle also sees the entries.
inline bool zlib_loaded()
{
    return __atomic_load_n(&g_cpr_func.zlib_handle, __ATOMIC_ACQUIRE);
}
inline bool snappy_loaded()
{
    return __atomic_load_n(&g_cpr_func.snappy_handle, __ATOMIC_ACQUIRE);
}

} // namespace wv::cpr
